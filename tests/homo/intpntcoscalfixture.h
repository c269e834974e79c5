// Helpers of the normal-equation scaling tests: the column patterns of the
// scaling (as the set-up lays them out from a cone layout), the dense
// matrix they and the diagonal stand for, and a dense quadratic-cone W.
#ifndef KOVRA_TESTS_HOMO_INTPNTCOSCALFIXTURE_H
#define KOVRA_TESTS_HOMO_INTPNTCOSCALFIXTURE_H

#include <algorithm>
#include <vector>

#include "homo/intpntco.h"
#include "math/spm32.h"

namespace intpntcoscalfixture {

// Column stores built from lists of row lists.
inline spm32 *columns(sysenv *sys, mathenv *menv, int32_t nrow,
                      const std::vector<std::vector<int32_t>> &cols) {
  int64_t nnz = 0;
  for (const auto &c : cols) nnz += static_cast<int64_t>(c.size());
  spm32 *m = spm32_create(sys, menv, static_cast<int32_t>(cols.size()), nrow, nnz + 1);
  int64_t p = 0;
  for (size_t j = 0; j < cols.size(); ++j) {
    m->ptr[j] = p;
    m->nzs[j] = static_cast<int32_t>(cols[j].size());
    for (int32_t r : cols[j]) m->sub[p] = r, m->val[p++] = 0.0;
  }
  return m;
}

// The patterns of lrv, lrv2 and lrw2 for the cone layout of work.
struct Patterns {
  std::vector<std::vector<int32_t>> lrv, lrv2, lrw2;
};
inline Patterns patterns(const intpntco_work &w) {
  Patterns p;
  if (w.numcone < 1) return p;
  const uint32_t *cs = w.conestart;
  const int32_t Q = w.conecounts[1], R = w.conecounts[2];
  const int32_t T = w.conecounts[3] + w.conecounts[4];
  auto range = [](int32_t a, int32_t b) {
    std::vector<int32_t> v;
    for (int32_t j = a; j < b; ++j) v.push_back(j);
    return v;
  };
  for (int32_t k = 0; k < Q + R + T; ++k) {
    const int32_t s = static_cast<int32_t>(cs[k]), e = static_cast<int32_t>(cs[k + 1]);
    const int32_t ee = e - w.conefixflags[2 * k + 1];
    if (k < w.conesplit[1]) {
      p.lrv.push_back(range(s, e));
      p.lrv.push_back({s});
    } else if (k < Q) {
      if (w.conefixflags[2 * k]) {
        p.lrv.push_back(range(s + 1, ee));
      } else {
        p.lrv.push_back(range(s, ee));
        p.lrv.push_back(range(s, ee));
      }
    } else if (k < Q + w.conesplit[2]) {
      p.lrv.push_back(range(s, e));
      p.lrv.push_back({s, s + 1});
    } else if (k < Q + R) {
      const bool other = w.conefixflags[2 * k + 1] || w.conenlo[2 * k] || w.conenlo[2 * k + 1] ||
                         w.conenra[2 * k] || w.conenra[2 * k + 1];
      if (w.conefixflags[2 * k] && !other) {
        p.lrv2.push_back(range(s + 1, e));
        p.lrw2.push_back({s + 1});
      } else {
        const int32_t from = w.conefixflags[2 * k] ? s + 1 : s;
        p.lrv.push_back(range(from, ee));
        p.lrv.push_back(range(from, ee));
      }
    } else {
      bool el[3] = {false, false, false};
      for (int32_t q = 0; q < w.conefixflags[2 * k]; ++q)
        el[w.conefxpos[w.conefxposstart[k] + q] - s] = true;
      for (int32_t m = 0; m < 3; ++m) {
        if (el[m]) {
          p.lrv.push_back({s + m});
          continue;
        }
        std::vector<int32_t> rows;
        for (int32_t c = 0; c < 3; ++c)
          if (!el[c]) rows.push_back(s + c);
        p.lrv.push_back(rows);
      }
    }
  }
  return p;
}

// Owns the three stores and the weights; installs them in a scaling record.
struct Stores {
  spm32 *lrv = nullptr, *lrv2 = nullptr, *lrw2 = nullptr;
  std::vector<double> lrw;
  void make(sysenv *sys, mathenv *menv, const intpntco_work &w, intpntco_scaling *sc) {
    const Patterns p = patterns(w);
    lrv = columns(sys, menv, w.numvar, p.lrv);
    lrv2 = columns(sys, menv, w.numvar, p.lrv2);
    lrw2 = columns(sys, menv, w.numvar, p.lrw2);
    lrw.assign(p.lrv.size() + 1, 0.0);
    sc->lrv = lrv;
    sc->lrv2 = lrv2;
    sc->lrw2 = lrw2;
    sc->lrw = lrw.data();
  }
  void free() {
    spm32_free(&lrv);
    spm32_free(&lrv2);
    spm32_free(&lrw2);
  }
};

// hdiag + sum lrw g g' + sum (u v' + v u') as a dense n x n matrix (by columns).
inline std::vector<double> densescaling(int32_t n, const double *hdiag, const spm32 *lrv,
                                        const double *lrw, const spm32 *lrv2, const spm32 *lrw2) {
  std::vector<double> H(static_cast<size_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) H[j + static_cast<size_t>(n) * j] = hdiag[j];
  auto dense = [&](const spm32 *m, int32_t c) {
    std::vector<double> v(n, 0.0);
    for (int32_t q = 0; q < m->nzs[c]; ++q) v[m->sub[m->ptr[c] + q]] = m->val[m->ptr[c] + q];
    return v;
  };
  for (int32_t c = 0; lrv && c < lrv->ncol; ++c) {
    const auto g = dense(lrv, c);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) H[i + static_cast<size_t>(n) * j] += lrw[c] * g[i] * g[j];
  }
  for (int32_t c = 0; lrv2 && c < lrv2->ncol; ++c) {
    const auto u = dense(lrv2, c), v = dense(lrw2, c);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        H[i + static_cast<size_t>(n) * j] += u[i] * v[j] + v[i] * u[j];
  }
  return H;
}

// Dense W (n x n, by columns) of a quadratic (rotated: turned lead pair)
// cone with scaling point wbar and factor eta.
inline std::vector<double> densew(const double *wbar, int32_t n, double eta, bool rotated) {
  std::vector<double> W(static_cast<size_t>(n) * n);
  const double h = 0.7071067811865475;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1.0;
    auto turn = [&]() {
      const double a = e[0], b = e[1];
      e[0] = (a + b) * h, e[1] = (a - b) * h;
    };
    if (rotated) turn();
    intpntco_qconescaleone(wbar, e.data(), n, 0, eta);
    if (rotated) turn();
    for (int32_t i = 0; i < n; ++i) W[i + static_cast<size_t>(n) * j] = e[i];
  }
  return W;
}

}  // namespace intpntcoscalfixture

#endif  // KOVRA_TESTS_HOMO_INTPNTCOSCALFIXTURE_H
