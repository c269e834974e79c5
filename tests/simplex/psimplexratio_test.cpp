// The primal ratio test: the Harris test's tie-break, bound flips of the
// entering variable, a free variable stopping at zero, no usable pivot, and
// the long-step test of phase 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <random>

#include "simplextest.h"

#include "simplex/psimplexratio.h"

namespace primalratiotest {

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

// Basic logicals at positions 0..m-1 and one structural column (unused but
// for the column lengths of structural leaving candidates).
struct Ratio {
  simplextest::Env env;
  int32_t m;
  simplextest::Matrix A;
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc, basis, alphaidx, iw;
  std::vector<double> blc, buc, xb, alpha, cc, dw;
  std::vector<int32_t> bkx{RA};
  std::vector<double> blx{0.0}, bux{1.0}, cx{0.0};
  int32_t outcome = -1, leaving = -1;
  double step = 0.0, dq = 0.0, norm2 = 0.0;

  explicit Ratio(int32_t rows)
      : m(rows), A(env, rows, {{}}), bkc(rows, LO), basis(rows), iw(6 * rows + 2),
        blc(rows, 0.0), buc(rows, 0.0), xb(rows, 0.0), alpha(rows, 0.0), cc(rows, 0.0),
        dw(6 * rows) {
    for (int32_t i = 0; i < m; ++i) basis[i] = i;
  }
  void set(int32_t i, double a) {
    alpha[i] = a;
    alphaidx.push_back(i);
  }
  void run(int32_t bkq, double xq, double lq, double uq, int32_t dir, int32_t mode) {
    psimplex_ratiotest(env.sys, A, &info, m, cc.data(), cx.data(), 1e-9, 1e-9, 1e-7, 1e-9, 0.0,
                       xq, lq, uq, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                       bux.data(), dir, static_cast<int32_t>(alphaidx.size()), alpha.data(),
                       alphaidx.data(), bkq, mode, basis.data(), xb.data(), &outcome, &leaving,
                       &step, &dq, &norm2, static_cast<int64_t>(iw.size()), iw.data(),
                       static_cast<int64_t>(dw.size()), dw.data());
  }
};

TEST(PrimalRatio, EqualRatiosTakeTheLargerPivot) {
  for (int32_t seed = 1; seed <= 40; ++seed) {
    Ratio t(2);
    simplex_setseed(&t.info, seed);
    t.xb = {0.0005, 0.002};  // both reach their lower bound 0 at step 1
    t.set(0, 0.0005);
    t.set(1, 0.002);
    t.run(LO, 0.0, 0.0, 0.0, 1, 2);
    EXPECT_EQ(t.outcome, PSIMPLEX_LEAVELOWER);
    EXPECT_EQ(t.leaving, 1);
    EXPECT_DOUBLE_EQ(t.step, 1.0);
    EXPECT_DOUBLE_EQ(t.norm2, 0.0005 * 0.0005 + 0.002 * 0.002);
  }
}

TEST(PrimalRatio, EnteringBoundsAndNoPivot) {
  struct Case {
    const char *name;
    int32_t bkq;
    double xq, lq, uq;
    int32_t dir;
    bool column;  // alpha has a usable pivot at position 0
    int32_t outcome;
    double step;
  };
  const Case cases[] = {
      {"free at 3 decreasing, empty column", FR, 3.0, 0.0, 0.0, -1, false, PSIMPLEX_TOLOWER, -3.0},
      {"free at -2 increasing, empty column", FR, -2.0, 0.0, 0.0, 1, false, PSIMPLEX_TOUPPER, 2.0},
      {"free at 0 with no limit", FR, 0.0, 0.0, 0.0, 1, false, PSIMPLEX_UNBOUNDED, 0.0},
      {"fixed entering flips at once", FX, 1.0, 1.0, 1.0, 1, true, PSIMPLEX_TOUPPER, 0.0},
      {"boxed, no usable pivot, up", RA, 1.0, -1.0, 4.0, 1, false, PSIMPLEX_TOUPPER, 3.0},
      {"boxed, no usable pivot, down", RA, 1.0, -1.0, 4.0, -1, false, PSIMPLEX_TOLOWER, -2.0},
      {"lower only, increasing, no pivot", LO, 0.0, 0.0, 0.0, 1, false, PSIMPLEX_UNBOUNDED, 0.0},
      {"boxed, the row limits first", RA, 0.0, 0.0, 10.0, 1, true, PSIMPLEX_LEAVELOWER, 2.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t mode : {0, 2}) {
      Ratio t(2);
      t.xb = {2.0, 5.0};
      t.set(1, 1e-9);  // below the pivot tolerance
      if (c.column) t.set(0, c.dir > 0 ? 1.0 : -1.0);
      if (c.column && c.dir < 0) t.bkc[0] = UP, t.buc[0] = 4.0;
      t.dq = -1.0;
      t.run(c.bkq, c.xq, c.lq, c.uq, c.dir, mode);
      EXPECT_EQ(t.outcome, c.outcome) << "mode " << mode;
      EXPECT_DOUBLE_EQ(t.step, c.step) << "mode " << mode;
      if (c.outcome <= PSIMPLEX_UNBOUNDED) {
        EXPECT_EQ(t.leaving, 2);
      }
    }
  }
}

// Phase 1: a basic value below its lower bound rises to it; one above its
// upper bound falls back; the long-step test passes breakpoints while the
// infeasibility still falls.
TEST(PrimalRatio, LongStepInPhaseOne) {
  Ratio t(3);
  t.bkc = {LO, UP, RA};
  t.blc = {0.0, 0.0, -1.0};
  t.buc = {0.0, 0.0, 1.0};
  t.xb = {-1.0, 3.0, 0.0};
  t.set(0, -1.0);  // rises: reaches 0 at step 1
  t.set(1, 1.0);   // falls: reaches 0 at step 3
  t.set(2, 0.01);  // falls slowly: reaches -1 at step 100
  t.dq = -2.0;     // two infeasibilities shrink
  t.run(LO, 0.0, 0.0, 0.0, 1, 0);
  EXPECT_EQ(t.outcome, PSIMPLEX_LEAVEUPPER);
  EXPECT_EQ(t.leaving, 1);
  EXPECT_DOUBLE_EQ(t.step, 3.0);
}

// Random feasible basics of every bound key, constraints and columns mixed:
// the costs end to end and a skipped norm give the same step, leaving row
// and c_B'alpha, bit for bit, in both modes; and the Harris step keeps
// every basic value within its bounds (to the tolerance) and takes the
// leaving one onto the bound it leaves at.
TEST(PrimalRatio, JoinedCostsMatchTheSplitOnes) {
  simplextest::Env env;
  const int32_t m = 12, n = 8;
  const std::vector<simplextest::Column> cols(n, simplextest::Column{{0, 1.0}});
  simplextest::Matrix A(env, m, cols);
  const int32_t keys[] = {LO, UP, RA, FR, FX};
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<int32_t> bkc(m), bkx(n), basis(m), items(m + n), iw(6 * m + 2), alphaidx;
    std::vector<double> blc(m), buc(m), blx(n), bux(n), cc(m), cx(n), xb(m), alpha(m, 0.0),
        dw(6 * m), costs(m + n);
    auto bounds = [&](int32_t *bk, double *lo, double *up) {
      *bk = keys[gen() % 5];
      *lo = u(gen) - 1.0, *up = *bk == FX ? *lo : *lo + 1.0 + u(gen);
    };
    for (int32_t i = 0; i < m; ++i) bounds(&bkc[i], &blc[i], &buc[i]), cc[i] = u(gen);
    for (int32_t j = 0; j < n; ++j) bounds(&bkx[j], &blx[j], &bux[j]), cx[j] = u(gen);
    for (int32_t k = 0; k < m + n; ++k) items[k] = k, costs[k] = k < m ? cc[k] : cx[k - m];
    std::shuffle(items.begin(), items.end(), gen);
    auto key = [&](int32_t k) { return k < m ? bkc[k] : bkx[k - m]; };
    auto lo = [&](int32_t k) { return k < m ? blc[k] : blx[k - m]; };
    auto up = [&](int32_t k) { return k < m ? buc[k] : bux[k - m]; };
    for (int32_t p = 0; p < m; ++p) {
      const int32_t k = basis[p] = items[p];
      const double f = 0.5 * (u(gen) + 1.0);
      switch (key(k)) {
        case LO: xb[p] = lo(k) + f; break;
        case UP: xb[p] = up(k) - f; break;
        case FR: xb[p] = 2.0 * u(gen); break;
        default: xb[p] = lo(k) + f * (up(k) - lo(k)); break;
      }
      if (gen() % 3) alpha[p] = u(gen), alphaidx.push_back(p);
    }
    for (int32_t mode : {0, 2}) {
      struct Out {
        int32_t outcome, leaving;
        double step, dq, cba;
      } out[2];
      for (int32_t joined : {0, 1}) {
        simplex_info info = simplextest::resetinfo(env.sys);
        simplex_setseed(&info, static_cast<int32_t>(seed));
        Out &o = out[joined];
        double norm2 = 0.0;
        o.dq = -0.5;
        o.cba = psimplex_ratiotest(
            env.sys, A, &info, m, cc.data(), cx.data(), 1e-9, 1e-9, 1e-7, 1e-9, 0.3, 0.0, -1.0,
            1.0, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
            seed % 2 ? 1 : -1, static_cast<int32_t>(alphaidx.size()), alpha.data(),
            alphaidx.data(), RA, mode, basis.data(), xb.data(), &o.outcome, &o.leaving, &o.step,
            &o.dq, joined ? nullptr : &norm2, static_cast<int64_t>(iw.size()), iw.data(),
            static_cast<int64_t>(dw.size()), dw.data(), joined ? costs.data() : nullptr);
      }
      SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << mode);
      EXPECT_EQ(out[0].outcome, out[1].outcome);
      EXPECT_EQ(out[0].leaving, out[1].leaving);
      EXPECT_EQ(std::memcmp(&out[0].step, &out[1].step, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&out[0].dq, &out[1].dq, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&out[0].cba, &out[1].cba, sizeof(double)), 0);
      if (mode != 2) continue;
      for (int32_t p : alphaidx) {
        const int32_t k = basis[p];
        const double x = xb[p] - out[1].step * alpha[p];
        if (key(k) != UP && key(k) != FR) {
          EXPECT_GE(x, lo(k) - 2e-9) << "position " << p;
        }
        if (key(k) != LO && key(k) != FR) {
          EXPECT_LE(x, up(k) + 2e-9) << "position " << p;
        }
        if (p != out[1].leaving) continue;
        if (out[1].outcome == PSIMPLEX_LEAVELOWER) {
          EXPECT_NEAR(x, lo(k), 1e-12);
        } else if (out[1].outcome == PSIMPLEX_LEAVEUPPER) {
          EXPECT_NEAR(x, up(k), 1e-12);
        }
      }
    }
  }
}

}  // namespace primalratiotest
