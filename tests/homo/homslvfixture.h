// Shared fixture of the LP interior-point tests: an environment, the caller's
// arrays of a standard form, runs of the driver with a recording hook, and
// the check that the caller's problem data come back bit for bit.
#ifndef KOVRA_TESTS_HOMO_HOMSLVFIXTURE_H
#define KOVRA_TESTS_HOMO_HOMSLVFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/homoptlp.h"
#include "homo/homslv.h"
#include "lpstdform.h"
#include "math/mathenv.h"

namespace homslvfixture {

using lpstdform::Col;
using lpstdform::Lp;

// An LP with every column >= 0.
inline Lp plain(int32_t m, std::vector<Col> cols, std::vector<double> c, std::vector<double> b) {
  Lp lp;
  lp.m = m;
  lp.cols = std::move(cols);
  lp.c = std::move(c);
  lp.b = std::move(b);
  lpstdform::setkinds(lp, std::vector<int32_t>(lp.cols.size(), 0),
                      std::vector<double>(lp.cols.size(), 0.0));
  return lp;
}

// Everything a store holds, for bit-for-bit comparisons.
struct StoreImage {
  int32_t nvec = 0, vlen = 0;
  int64_t ffree = 0;
  std::vector<int64_t> ptrb, ptre;
  std::vector<int32_t> sub;
  std::vector<double> val;
  bool operator==(const StoreImage &o) const {
    return nvec == o.nvec && vlen == o.vlen && ffree == o.ffree && ptrb == o.ptrb &&
           ptre == o.ptre && sub == o.sub && val == o.val;
  }
};

inline StoreImage image(const spmat *a) {
  StoreImage s;
  s.nvec = a->nvec;
  s.vlen = a->vlen;
  s.ffree = a->ffree;
  s.ptrb.assign(a->ptrb, a->ptrb + a->nvec);
  s.ptre.assign(a->ptre, a->ptre + a->nvec);
  s.sub.assign(a->sub, a->sub + a->ffree);
  s.val.assign(a->val, a->val + a->ffree);
  return s;
}

// What the hook saw, and when it stops the run.
struct Hook {
  std::vector<int32_t> codes;
  std::vector<double> pobj;      // per iteration
  int32_t stopat = -1;           // answer `answer` to the iteration event with this index
  int32_t answer = 0;
  int32_t iterations() const {
    return static_cast<int32_t>(std::count(codes.begin(), codes.end(), 1));
  }
};

inline int32_t hookfn(void *h, int32_t code, homslv_result *res) {
  auto *hk = static_cast<Hook *>(h);
  hk->codes.push_back(code);
  if (code != 1) return 0;
  hk->pobj.push_back(res->pobj);
  return hk->iterations() - 1 == hk->stopat ? hk->answer : 0;
}

// The caller's side of one run: the problem's arrays and the solution's.
struct Caller {
  spmat *acol = nullptr, *arow = nullptr;
  std::vector<int32_t> varidx, skx, skz, work;
  std::vector<double> c, b, bu, x, z, y, xu, yu, zu;
  homslv_result res{};
  StoreImage colimage, rowimage;
  Lp lp;

  Caller(sysenv *sys, mathenv *menv, const Lp &p) : lp(p) {
    acol = lpstdform::store(sys, menv, lp, false);
    arow = lpstdform::store(sys, menv, lp, true);
    varidx = lp.varidx;
    c = lp.c;
    b = lp.b;
    bu = lp.bu;
    const size_t n = lp.cols.size(), m = lp.m, nu = lp.nbup;
    skx.assign(n, -1);
    skz.assign(nu, -1);
    x.assign(n, NAN);
    z.assign(n, NAN);
    y.assign(m, NAN);
    xu.assign(nu, NAN);
    yu.assign(nu, NAN);
    zu.assign(nu, NAN);
    work.assign(std::max<size_t>(m, 1), 0);
    colimage = image(acol);
    rowimage = image(arow);
  }
  ~Caller() {
    spmat_free(&acol);
    spmat_free(&arow);
  }
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;

  homslv_problem problem() {
    return {lp.cfix, lp.m,      lp.n(),    lp.nblo,   lp.nbup,   lp.nfr,    varidx.data(),
            c.data(), acol,     arow,      b.data(),  bu.data(), skx.data(), skz.data(),
            x.data(), xu.data(), y.data(), yu.data(), z.data(),  zu.data()};
  }
  // The problem data bit for bit as the caller gave them.
  bool unchanged() const {
    return varidx == lp.varidx && c == lp.c && b == lp.b && bu == lp.bu &&
           image(acol) == colimage && image(arow) == rowimage;
  }
  double objective() const {
    double v = lp.cfix;
    for (size_t j = 0; j < x.size(); ++j) v += c[j] * x[j];
    return v;
  }
  // Largest |A x - b| over the rows, and the smallest x.
  double primalresidual() const {
    std::vector<double> r(lp.b.begin(), lp.b.end());
    for (int32_t j = 0; j < lp.n(); ++j)
      for (const auto &[i, a] : lp.cols[j]) r[i] -= a * x[j];
    double v = 0.0;
    for (double e : r) v = std::max(v, std::fabs(e));
    return v;
  }
  // A'y per column.
  std::vector<double> aty() const {
    std::vector<double> v(lp.n(), 0.0);
    for (int32_t j = 0; j < lp.n(); ++j)
      for (const auto &[i, a] : lp.cols[j]) v[j] += a * y[i];
    return v;
  }
};

class HomslvTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 1);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
  }
  void TearDown() override {
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf2);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }

  static homslv_param defaults() {
    homslv_param p;
    homoptlp_defaultparam(&p);
    return p;
  }
  // The defaults with regularization levels and stall recovery on, as the
  // LP flow runs the method unless told otherwise.
  static homslv_param flowparam() {
    homslv_param p = defaults();
    p.stallregu = 1;
    return p;
  }

  void solve(Caller &cl, const homslv_param &p, Hook *hook = nullptr) {
    const homslv_problem pb = cl.problem();
    homslv_solve(sys, buf, buf2, pool, menv, &p, pb.cfix, pb.m, pb.n, pb.nblo, pb.nbup, pb.nfr,
                 pb.varidx, pb.c, pb.acol, pb.arow, pb.b, pb.bu, pb.skx, pb.skz, pb.x, pb.xu,
                 pb.y, pb.yu, pb.z, pb.zu, &cl.res, cl.work.data(), hook,
                 hook ? hookfn : nullptr);
  }

  sysenv *sys = nullptr;
  bufenv *buf = nullptr, *buf2 = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
};

}  // namespace homslvfixture

#endif  // KOVRA_TESTS_HOMO_HOMSLVFIXTURE_H
