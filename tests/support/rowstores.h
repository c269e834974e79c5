// A sparse matrix kept by rows and by columns in plain vectors, and the two
// stores over them that the linear dependency checker reads (views: nothing
// is allocated through a system context, so allocation-failure sweeps see
// only the checker's own requests). Shared by its tests and its benchmark.
#ifndef KOVRA_TESTS_SUPPORT_ROWSTORES_H
#define KOVRA_TESTS_SUPPORT_ROWSTORES_H

#include <cstdint>
#include <utility>
#include <vector>

#include "cpub/spmat.h"

namespace rowstores {

using Row = std::vector<std::pair<int32_t, double>>;

struct Stores {
  int32_t m = 0, n = 0;
  std::vector<int64_t> rb, re, cb, ce;
  std::vector<int32_t> rs, cs;
  std::vector<double> rv, cv;

  // From row starts (m + 1) with column indices and values.
  void build(int32_t nrow, int32_t ncol, const std::vector<int64_t> &rp, const std::vector<int32_t> &rj,
             const std::vector<double> &val) {
    m = nrow;
    n = ncol;
    rs.assign(rj.begin(), rj.end());
    rv.assign(val.begin(), val.end());
    rb.assign(rp.begin(), rp.end() - 1);
    re.assign(rp.begin() + 1, rp.end());
    cb.assign(n + 1, 0);
    for (int32_t j : rj) cb[j + 1]++;
    for (int32_t j = 0; j < n; ++j) cb[j + 1] += cb[j];
    ce = cb;
    cs.assign(rj.size(), 0);
    cv.assign(rj.size(), 0.0);
    for (int32_t i = 0; i < m; ++i)
      for (int64_t e = rp[i]; e < rp[i + 1]; ++e) {
        const int64_t p = ce[rj[e]]++;
        cs[p] = i;
        cv[p] = val[e];
      }
    // Room for one entry, so that the arrays are never null.
    rs.push_back(0);
    rv.push_back(0.0);
    cs.push_back(0);
    cv.push_back(0.0);
  }
  void build(int32_t nrow, int32_t ncol, const std::vector<Row> &rows) {
    std::vector<int64_t> rp(1, 0);
    std::vector<int32_t> rj;
    std::vector<double> val;
    for (const Row &r : rows) {
      for (auto [j, v] : r) {
        rj.push_back(j);
        val.push_back(v);
      }
      rp.push_back(static_cast<int64_t>(rj.size()));
    }
    build(nrow, ncol, rp, rj, val);
  }
  // The stores by rows (m vectors over n) and by columns (n vectors over m).
  spmat byrows() const { return view(m, n, rb, re, rs, rv); }
  spmat bycols() const { return view(n, m, cb, ce, cs, cv); }

 private:
  static spmat view(int32_t nvec, int32_t vlen, const std::vector<int64_t> &b,
                    const std::vector<int64_t> &e, const std::vector<int32_t> &sub,
                    const std::vector<double> &val) {
    spmat s{};
    s.nvec = s.maxnvec = nvec;
    s.vlen = s.maxvlen = vlen;
    s.ptrb = const_cast<int64_t *>(b.data());
    s.ptre = const_cast<int64_t *>(e.data());
    s.sub = const_cast<int32_t *>(sub.data());
    s.val = const_cast<double *>(val.data());
    return s;
  }
};

}  // namespace rowstores

#endif  // KOVRA_TESTS_SUPPORT_ROWSTORES_H
