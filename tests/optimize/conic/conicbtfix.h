// Helpers of the post-step and back-transformation tests: running the
// back-transformation into vectors, and checking a solution against the
// optimality conditions of a hand-built problem.
#ifndef KOVRA_TESTS_OPTIMIZE_CONIC_CONICBTFIX_H
#define KOVRA_TESTS_OPTIMIZE_CONIC_CONICBTFIX_H

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conicfix.h"
#include "optimize/conic/conicback.h"

namespace conicbtfix {

using conicfix::Problem;

struct Solution {
  int32_t res = -1, prosta = -1, solsta = -1;
  std::vector<int32_t> skc, skx, conestatus;
  std::vector<double> xc, y, slc, suc, xx, slx, sux, barx, bars, conedual;
  std::vector<int64_t> start;
  // Member duals of input cone k.
  std::vector<double> duals(const conicref *ref, int32_t k) const {
    const conic_cone *c = conic_getcone(ref, k);
    return std::vector<double>(conedual.begin() + start[k], conedual.begin() + start[k] + c->dim);
  }
};

inline Solution backtransform(conicref *ref) {
  Solution s;
  const int32_t m = ref->numcon0, n = ref->numvar0;
  s.skc.assign(m + 1, -1);
  s.skx.assign(n + 1, -1);
  for (auto *v : {&s.xc, &s.y, &s.slc, &s.suc}) v->assign(m + 1, -7.0);
  for (auto *v : {&s.xx, &s.slx, &s.sux}) v->assign(n + 1, -7.0);
  s.barx.assign(ref->barsize0 + 1, -7.0);
  s.bars.assign(ref->barsize0 + 1, -7.0);
  s.conestatus.assign(ref->numcone0 + 1, -1);
  int64_t total = 0;
  for (int32_t k = 0; k < ref->numcone0; ++k) {
    s.start.push_back(total);
    total += conic_getcone(ref, k)->dim;
  }
  s.start.push_back(total);
  s.conedual.assign(total + 1, -7.0);
  conic_btout out{s.skc.data(), s.xc.data(),  s.y.data(),    s.slc.data(),        s.suc.data(),
                  s.skx.data(), s.xx.data(),  s.slx.data(),  s.sux.data(),        s.barx.data(),
                  s.bars.data(), s.conestatus.data(), s.conedual.data(), s.start.data()};
  s.res = conic_backtransform(ref, &s.prosta, &s.solsta, &out);
  return s;
}

// Optimality conditions of p at s within tol: rows and bounds hold, the
// members of each cone lie in it and their duals in its dual cone,
// complementarity, and stationarity c - A'y - F's = slx - sux with the bound
// duals nonnegative and zero at inactive bounds.
inline void expectoptimal(const Problem &p, const conicref *ref, const Solution &s, double tol) {
  const size_t n = p.vars.size(), m = p.cons.size();
  std::vector<double> act(m, 0.0), red(n, 0.0);
  for (size_t j = 0; j < n; ++j) red[j] = j < p.cost.size() ? p.cost[j] : 0.0;
  for (size_t i = 0; i < m; ++i)
    for (auto [j, a] : p.arows[i]) {
      act[i] += a * s.xx[j];
      red[j] -= a * s.y[i];
    }
  for (size_t i = 0; i < m; ++i) {
    const conicfix::Bound &b = p.cons[i];
    EXPECT_NEAR(s.xc[i], act[i], tol) << "activity of row " << i;
    if (b.lo) {
      EXPECT_GE(act[i], b.l - tol) << "row " << i;
    }
    if (b.up) {
      EXPECT_LE(act[i], b.u + tol) << "row " << i;
    }
    EXPECT_NEAR(s.y[i], s.slc[i] - s.suc[i], tol) << "row dual " << i;
  }
  for (size_t k = 0; k < p.cones.size(); ++k) {
    const auto &c = p.cones[k];
    std::vector<double> v;
    for (int64_t r : c.members) {
      double val = p.rowconst[r];
      for (auto [j, a] : p.rowterms[r]) val += a * s.xx[j];
      v.push_back(val);
    }
    const std::vector<double> d = s.duals(ref, static_cast<int32_t>(k));
    const uint32_t t = conicfix::acctype(c.ct);
    EXPECT_TRUE(prtest::in_cone(t, v, c.weights, tol)) << "cone " << k;
    EXPECT_TRUE(prtest::in_dualcone(t, d, c.weights, tol)) << "dual of cone " << k;
    EXPECT_NEAR(prtest::complementarity(v, d), 0.0, tol) << "cone " << k;
    for (size_t q = 0; q < c.members.size(); ++q)
      for (auto [j, a] : p.rowterms[c.members[q]]) red[j] -= a * d[q];
  }
  for (size_t j = 0; j < n; ++j) {
    const conicfix::Bound &b = p.vars[j];
    EXPECT_NEAR(red[j], s.slx[j] - s.sux[j], tol) << "reduced cost of variable " << j;
    if (b.fx) continue;
    EXPECT_GE(s.slx[j], -tol);
    EXPECT_GE(s.sux[j], -tol);
    if (b.lo) {
      EXPECT_GE(s.xx[j], b.l - tol) << "variable " << j;
    }
    if (b.up) {
      EXPECT_LE(s.xx[j], b.u + tol) << "variable " << j;
    }
    EXPECT_NEAR(s.slx[j] * (b.lo ? s.xx[j] - b.l : 1.0), 0.0, tol) << "lower of " << j;
    EXPECT_NEAR(s.sux[j] * (b.up ? b.u - s.xx[j] : 1.0), 0.0, tol) << "upper of " << j;
  }
}

}  // namespace conicbtfix

#endif  // KOVRA_TESTS_OPTIMIZE_CONIC_CONICBTFIX_H
