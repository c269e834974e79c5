// Test support for basis identification: linear problems in the LP flow's
// form (every row an equality, no row keys) built around a known optimal
// face, with a strictly interior point of that face as the interior
// solution, and one run of the driver over them.
#ifndef KOVRA_TESTS_BASIC_BITEST_H
#define KOVRA_TESTS_BASIC_BITEST_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "basic/purif.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lpstdform.h"
#include "lu/ludat.h"
#include "math/mathenv.h"

namespace bitest {

inline void tostderr(void *, const char *text) { std::fputs(text, stderr); }
inline void fataltostderr(void *, const char *path, int32_t line, const char *text, int32_t) {
  std::fprintf(stderr, "%s(%d): %s\n", path, line, text);
}

// With limited set, allocations go through the memory manager's registry,
// and setting sys->memman->maxallocs to 0 makes every later one fail.
inline sysenv *makesys(bool limited = false) {
  sysenv *sys = sysenv_create(1, limited ? 1 : 0, limited ? INT64_MAX / 2 : -1, 1, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
  if (sys) {
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
    sysenv_setfatalhandler(sys, nullptr, fataltostderr);
  }
  return sys;
}

// minimize c'x + cf subject to A x = b and the column bounds; the interior
// solution (keys, x, y and bound duals) as the interior point leaves it.
struct Problem {
  int32_t m = 0;
  std::vector<lpstdform::Col> cols;
  std::vector<double> c, b;
  std::vector<int32_t> bkx;
  std::vector<double> blx, bux;
  double cf = 0.0;
  std::vector<int32_t> iskx;
  std::vector<double> x, y, slx, sux;
  int32_t n() const { return static_cast<int32_t>(cols.size()); }
  double dot(int32_t j, const std::vector<double> &v) const {
    double s = 0.0;
    for (const auto &[i, a] : cols[j]) s += a * v[i];
    return s;
  }
};

// An optimal face: p columns strictly inside their bounds at x* (the first
// m of them with a dominant entry on their own row, so that they span), the
// others at a bound with a reduced cost of the right sign. Some columns are
// boxed, a few free, some of the bounded ones sit at their upper bound.
inline Problem face(int32_t m, int32_t p, int32_t nz, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_int_distribution<int32_t> row(0, m - 1);
  Problem lp;
  lp.m = m;
  const int32_t n = p + nz;
  for (int32_t j = 0; j < n; ++j) {
    lpstdform::Col col;
    if (j < m) col.push_back({j, 4.0 + u01(gen)});
    const int32_t extra = 1 + j % 3;
    for (int32_t t = 0; t < extra; ++t) {
      const int32_t i = row(gen);
      if (std::none_of(col.begin(), col.end(), [i](const auto &e) { return e.first == i; }))
        col.push_back({i, u01(gen) - 0.5});
    }
    lp.cols.push_back(col);
  }
  lp.y.resize(m);
  for (double &v : lp.y) v = 2.0 * u01(gen) - 1.0;
  lp.x.assign(n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const bool inside = j < p;
    const int32_t kind = j % 5;  // 0, 1 LO; 2 RA; 3 RA at its upper bound (Z) / RA (P); 4 FR in P, LO in Z
    double l = 0.0, ub = 0.0, d = 0.0;
    int32_t bk = KVR_BK_LO, sk = KVR_SK_LOW;
    if (inside) {
      sk = KVR_SK_SUPBAS;
      if (kind == 4 && j >= m) {
        bk = KVR_BK_FR;
        lp.x[j] = 2.0 * u01(gen) - 1.0;
      } else {
        l = -1.0 + (j % 2);
        lp.x[j] = l + 0.5 + u01(gen);
        if (kind == 2 || kind == 3) bk = KVR_BK_RA, ub = lp.x[j] + 0.5 + u01(gen);
      }
    } else {
      l = (j % 2) ? 0.0 : -2.0;
      d = 0.5 + u01(gen);
      lp.x[j] = l;
      if (kind == 2) bk = KVR_BK_RA, ub = l + 1.0 + u01(gen);
      if (kind == 3) {
        bk = KVR_BK_RA;
        ub = l + 1.0 + u01(gen);
        lp.x[j] = ub;
        sk = KVR_SK_UPR;
        d = -d;
      }
    }
    lp.bkx.push_back(bk);
    lp.blx.push_back(bk == KVR_BK_FR ? 0.0 : l);
    lp.bux.push_back(bk == KVR_BK_RA ? ub : 0.0);
    lp.iskx.push_back(sk);
    lp.c.push_back(0.0);
    lp.slx.push_back(std::max(d, 0.0));
    lp.sux.push_back(std::max(-d, 0.0));
  }
  for (int32_t j = 0; j < n; ++j) lp.c[j] = lp.dot(j, lp.y) + lp.slx[j] - lp.sux[j];
  lp.b.assign(m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[i, a] : lp.cols[j]) lp.b[i] += a * lp.x[j];
  return lp;
}

inline double objective(const Problem &lp, const std::vector<double> &x) {
  double s = lp.cf;
  for (int32_t j = 0; j < lp.n(); ++j) s += lp.c[j] * x[j];
  return s;
}

// One run of the driver and what it returns.
struct Solve {
  sysenv *sys;
  const Problem &lp;
  purif_param param{};
  purif_context ctx{};
  std::vector<int32_t> events;
  int32_t stopat = -1, answer = 0;
  std::function<void(int32_t)> onevent;
  purif_info info{};
  std::vector<purif_bas> basis;
  std::vector<int32_t> oskx;
  std::vector<double> xx, xb, y;
  bool givework = true;
  int32_t junk = 0;  // what the given int workspace holds on entry
  int64_t isize = -1, dsize = -1;  // -1: purif_worksize
  spmat *acol = nullptr, *arow = nullptr;
  mathenv *menv = nullptr;
  lu *o = nullptr;

  Solve(sysenv *s, const Problem &p) : sys(s), lp(p) {
    purif_defaultparam(&param);
    param.logfreq = 0;
    param.cleanoptimizer = 0;
    param.tolx = param.tols = 1e-9;
  }
  ~Solve() {
    spmat_free(&acol);
    spmat_free(&arow);
    ludat_free(&o);
    mathenv_destroy(&menv);
  }
  static int32_t cb(void *data, int32_t code, purif_info *) {
    auto *r = static_cast<Solve *>(data);
    r->events.push_back(code);
    if (r->onevent) r->onevent(code);
    return code == r->stopat ? r->answer : 0;
  }
  void go() {
    const int32_t m = lp.m, n = lp.n();
    lpstdform::Lp s;
    s.m = m;
    s.cols = lp.cols;
    menv = mathenv_create(sys, nullptr);
    ASSERT_TRUE(menv);
    acol = lpstdform::store(sys, menv, s, false);
    arow = lpstdform::store(sys, menv, s, true);
    ASSERT_TRUE(acol && arow);
    ASSERT_EQ(ludat_create(sys, m, m, &o), 0);
    basis.assign(m, {});
    oskx.assign(n, 0);
    xx.assign(n, 0.0);
    xb.assign(m, 0.0);
    y.assign(m, 0.0);
    std::vector<int32_t> bkc(m, KVR_BK_FX);
    int64_t wi = 0, wd = 0;
    purif_worksize(m, n, &wi, &wd);
    if (isize >= 0) wi = isize;
    if (dsize >= 0) wd = dsize;
    std::vector<int32_t> iw(static_cast<size_t>(std::max<int64_t>(wi, 1)), junk);
    std::vector<double> dw(static_cast<size_t>(std::max<int64_t>(wd, 1)));
    purif_identifybasis(sys, &ctx, &param, 1, lp.cf, m, n, lp.c.data(), arow, acol, bkc.data(),
                        lp.b.data(), lp.b.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(),
                        nullptr, lp.iskx.data(), nullptr, lp.x.data(), lp.y.data(), nullptr,
                        nullptr, lp.slx.data(), lp.sux.data(), basis.data(), nullptr, oskx.data(),
                        nullptr, xx.data(), xb.data(), y.data(), &o, &info, this, cb, wi,
                        givework ? iw.data() : nullptr, wd, givework ? dw.data() : nullptr);
  }

  // The basic solution is primal and dual feasible and optimal to tol.
  void checkoptimal(double tol) const {
    const int32_t m = lp.m, n = lp.n();
    int32_t nbas = 0;
    for (int32_t j = 0; j < n; ++j) nbas += oskx[j] == KVR_SK_BAS;
    int32_t nart = 0;
    for (const purif_bas &b : basis) nart += b.vt == PURIF_VT_ART;
    EXPECT_EQ(nbas + nart, m);
    std::vector<double> r(lp.b);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, a] : lp.cols[j]) r[i] -= a * xx[j];
    for (double v : r) EXPECT_NEAR(v, 0.0, tol);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t bk = lp.bkx[j], sk = oskx[j];
      const double d = lp.c[j] - lp.dot(j, y);
      if (bk != KVR_BK_FR) {
        EXPECT_GE(xx[j], lp.blx[j] - tol) << j;
      }
      if (bk == KVR_BK_RA) {
        EXPECT_LE(xx[j], lp.bux[j] + tol) << j;
      }
      if (sk == KVR_SK_BAS) {
        EXPECT_NEAR(d, 0.0, tol) << j;
      } else if (sk == KVR_SK_LOW) {
        EXPECT_NEAR(xx[j], lp.blx[j], tol) << j;
        EXPECT_GE(d, -tol) << j;
      } else if (sk == KVR_SK_UPR) {
        EXPECT_NEAR(xx[j], lp.bux[j], tol) << j;
        EXPECT_LE(d, tol) << j;
      }
      if (sk == KVR_SK_SUPBAS) {
        EXPECT_EQ(bk, KVR_BK_FR) << j;
        EXPECT_NEAR(d, 0.0, tol) << j;
      }
      EXPECT_NE(sk, KVR_SK_UNK) << j;
    }
    EXPECT_NEAR(objective(lp, xx), objective(lp, lp.x), tol * (1.0 + std::fabs(objective(lp, lp.x))));
  }
};

}  // namespace bitest

#endif  // KOVRA_TESTS_BASIC_BITEST_H
