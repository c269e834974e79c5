// Primal pricing: every method returns an eligible index, the same one for
// the same random state; partial pricing with nothing eligible scans all
// indexes; the superbasic fallback; the restricted set's target size.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "simplextest.h"

#include "simplex/psimplexcheck.h"
#include "simplex/psimplexprice.h"
#include "simplex/usimplexcand.h"
#include "simplex/usimplexvec.h"

namespace primalpricetest {

// A random problem in mid-run: random statuses and duals; djx is kept
// consistent with y (phase 2) and djx1 with y1 (phase 1).
struct Pricing {
  simplextest::Env env;
  simplextest::Lp lp;
  int32_t m, n, N;
  simplextest::Matrix A, At;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<int32_t> bkc, bkx, skc, skx, list, mark, setlist, setflags, setstamp, extralist,
      extramarks;
  std::vector<double> blc, buc, blx, bux, y, y1, djx, djx1, score, rw, cw;
  usimplex_candlist pool{};
  int32_t setsize = 0, extracount = 0, sbpos = 0;
  int64_t rowcopynnz = 0;

  Pricing(int32_t rows, int32_t cols, uint32_t seed)
      : lp(simplextest::randomlp(rows, cols, 3, rows / 2, seed)), m(rows), n(cols),
        N(rows + cols), A(env, rows, lp.cols), At(A.transpose()) {
    info.curkind = 1;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    bkc.assign(m, SIMPLEX_BK_RA), blc.assign(m, -1.0), buc.assign(m, 1.0);
    bkx.assign(n, SIMPLEX_BK_RA), blx.assign(n, -1.0), bux.assign(n, 1.0);
    skc.assign(m, SIMPLEX_SK_LO), skx.assign(n, SIMPLEX_SK_LO);
    for (int32_t k : lp.basis) (k < m ? skc[k] : skx[k - m]) = SIMPLEX_SK_BS;
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_BS) continue;
      const int32_t r = static_cast<int32_t>(gen() % 4);
      skx[j] = r == 0 ? SIMPLEX_SK_UP : r == 1 ? SIMPLEX_SK_SB : SIMPLEX_SK_LO;
    }
    y.resize(m), y1.resize(m);
    for (double &v : y) v = u(gen);
    for (double &v : y1) v = u(gen);
    djx.resize(n), djx1.resize(n);
    for (int32_t j = 0; j < n; ++j) {
      djx[j] = lp.cx[j], djx1[j] = 0.0;
      for (const auto &[i, a] : lp.cols[j]) djx[j] -= a * y[i], djx1[j] -= a * y1[i];
    }
    list.assign(N, 0), mark.assign(N, 0), score.assign(N, 0.0);
    usimplex_candinit(0, 0, N, 0, list.data(), mark.data(), score.data(), &pool);
    setlist.assign(n, 0), setflags.assign(n, 0), setstamp.assign(n, 0);
    extralist.assign(n, 0), extramarks.assign(n, 0);
    rw.assign(m, 1.0), cw.assign(n, 1.0);
    for (double &w : cw) w = 1.0 + std::fabs(u(gen));
  }
  double d(int32_t k, int32_t phase) const {
    if (k < m) return phase ? lp.cc[k] + y[k] : y1[k];
    return phase ? djx[k - m] : djx1[k - m];
  }
  int32_t status(int32_t k) const { return k < m ? skc[k] : skx[k - m]; }
  int32_t price(int32_t method, int32_t phase, double tol, int32_t *dir, double *dq,
                int32_t restrictsel = 60, int32_t lastfactor = 0) {
    int32_t q = -1;
    std::vector<double> keyfactor(N, 1.0);
    for (int32_t j = 0; j < n; ++j)
      if (bkx[j] == SIMPLEX_BK_FR) keyfactor[m + j] = 100.0;
    psimplex_price(env.sys, &param, 1, method, 0, &info, tol, &pool, m, n, lp.cc.data(),
                   lp.cx.data(), A, At.a, &rowcopynnz, bkc.data(), blc.data(), buc.data(),
                   bkx.data(), blx.data(), bux.data(), &extracount, extralist.data(),
                   extramarks.data(), phase, skc.data(), skx.data(), y1.data(), djx1.data(),
                   lp.xc.data(), lp.xx.data(), y.data(), djx.data(), nullptr, rw.data(),
                   cw.data(), &q, dq, dir, &sbpos, &restrictsel, &setsize, setlist.data(),
                   setflags.data(), setstamp.data(), lastfactor, keyfactor.data());
    return q;
  }
};

// Eligible by the rule every method shares for a chosen index.
bool eligible(int32_t sk, double d, double tol) {
  switch (sk) {
    case SIMPLEX_SK_LO: return d < -0.5 * tol;
    case SIMPLEX_SK_UP: return d > 0.5 * tol;
    case SIMPLEX_SK_SB: return std::fabs(d) >= 0.5 * tol;
    default: return false;
  }
}

TEST(PrimalPricing, EveryMethodPicksAnEligibleIndexReproducibly) {
  for (int32_t method = 1; method <= 9; ++method) {
    for (int32_t phase : {0, 1}) {
      SCOPED_TRACE("method " + std::to_string(method) + " phase " + std::to_string(phase));
      int32_t first = -1;
      for (int32_t rep = 0; rep < 2; ++rep) {
        Pricing p(40, 120, 5);
        simplex_setseed(&p.info, 99);
        int32_t dir = 0;
        double dq = 0.0;
        const int32_t q = p.price(method, phase, 1e-7, &dir, &dq);
        ASSERT_GE(q, 0);
        ASSERT_LT(q, p.N);
        EXPECT_TRUE(eligible(p.status(q), p.d(q, phase), 1e-7));
        if (method != 1) {
          EXPECT_DOUBLE_EQ(dq, p.d(q, phase));
        }
        EXPECT_EQ(dir, dq > 0 ? (p.status(q) == SIMPLEX_SK_SB ? -2 : -1)
                              : (p.status(q) == SIMPLEX_SK_SB ? 2 : 1));
        if (rep == 1) {
          EXPECT_EQ(q, first);
        }
        first = q;
      }
    }
  }
}

TEST(PrimalPricing, NothingEligible) {
  for (int32_t method : {1, 2, 5, 7}) {
    SCOPED_TRACE(method);
    Pricing p(20, 50, 7);
    // Every nonbasic index at a bound with the right-signed reduced cost.
    for (int32_t j = 0; j < p.n; ++j)
      if (p.skx[j] != SIMPLEX_SK_BS) p.skx[j] = p.djx[j] >= 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
    for (int32_t i = 0; i < p.m; ++i)
      if (p.skc[i] != SIMPLEX_SK_BS)
        p.skc[i] = p.lp.cc[i] + p.y[i] >= 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
    p.pool.spare = 3;
    int32_t dir = 7;
    double dq = 1.0;
    EXPECT_EQ(p.price(method, 1, 1e-9, &dir, &dq), p.N);
    EXPECT_EQ(dq, 0.0);
    EXPECT_EQ(dir, 7);
    EXPECT_EQ(p.pool.count, 0);
    if (method == 1) {
      EXPECT_EQ(p.pool.spare, 3 + p.N);
    }
  }
}

// The superbasic fallback: with nothing eligible a superbasic is moved,
// towards the nearer bound when its reduced cost says nothing; a free one
// resting at zero is passed over.
TEST(PrimalPricing, SuperbasicFallback) {
  Pricing p(20, 50, 8);
  for (int32_t j = 0; j < p.n; ++j)
    if (p.skx[j] != SIMPLEX_SK_BS) p.skx[j] = p.djx[j] >= 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
  for (int32_t i = 0; i < p.m; ++i)
    if (p.skc[i] != SIMPLEX_SK_BS) p.skc[i] = p.lp.cc[i] + p.y[i] >= 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
  int32_t a = -1, b = -1;
  for (int32_t j = 0; j < p.n && b < 0; ++j) {
    if (p.skx[j] == SIMPLEX_SK_BS) continue;
    if (a < 0)
      a = j;
    else
      b = j;
  }
  // a: free at 0 (passed over); b: ranged [-1, 1] at 0.5, d tiny: +2.
  p.skx[a] = SIMPLEX_SK_SB, p.bkx[a] = SIMPLEX_BK_FR, p.lp.xx[a] = 0.0;
  p.skx[b] = SIMPLEX_SK_SB, p.lp.xx[b] = 0.5;
  for (int32_t j : {a, b}) {
    double s = 0.0;
    for (const auto &[i, v] : p.lp.cols[j]) s += v * p.y[i];
    p.lp.cx[j] = s;  // d = 0
    p.djx[j] = 0.0;
  }
  int32_t dir = 0;
  double dq = 1.0;
  EXPECT_EQ(p.price(2, 1, 1e-9, &dir, &dq), p.m + b);
  EXPECT_EQ(dir, 2);
}

TEST(PrimalPricing, RestrictedTarget) {
  // 60 %, rho 1.0, a pool of 600, N = 100,000: min(2,000, 3,000, 10,000)
  // = 2,000, then 0.4 of it.
  EXPECT_EQ(psimplex_restricttarget(600, 20000, 80000, 1.0, 60), 800);
  EXPECT_EQ(psimplex_restricttarget(600, 20000, 80000, 1.0, 45), 2000);
  EXPECT_EQ(psimplex_restricttarget(600, 20000, 80000, 1.0, 30), 4000);
  EXPECT_EQ(psimplex_restricttarget(600, 20000, 80000, 1.0, 90), 1600);
  EXPECT_EQ(psimplex_restricttarget(0, 10, 20, 1.0, 60), 20);
  EXPECT_EQ(psimplex_restricttarget(100000, 20000, 80000, 7.0, 45), 100000);
}

// A rebuild of the restricted set with pivot rows far costlier than the
// btran work resizes the set from its previous size (500 here: all 120
// columns), but only once the btran count, which restarts at each
// refactorization, has run for more than 10 iterations.
TEST(PrimalPricing, RestrictedSetWorkCorrectionWaitsForTheFactor) {
  for (const auto &[lastfactor, large] : {std::pair{5995, false}, std::pair{0, true}}) {
    SCOPED_TRACE(lastfactor);
    Pricing p(40, 120, 5);
    for (int32_t &sk : p.skx)
      if (sk == SIMPLEX_SK_SB) sk = SIMPLEX_SK_LO;  // superbasics are never dropped
    p.info.kindcount[1].iter = 6000;
    p.info.lastrefresh = 6000 - 4999;  // the periodic rebuild is due
    p.info.prevsetsize = 300;
    workcount_addu64(&p.info.pivrownz, 1000000);
    int32_t dir = 0;
    double dq = 0.0;
    const int32_t q = p.price(7, 1, 1e-7, &dir, &dq, 60, lastfactor);
    ASSERT_LT(q, p.N);
    if (large) {
      EXPECT_EQ(p.setsize, p.n);
    } else {
      EXPECT_LT(p.setsize, 40);  // about the target of 20
    }
  }
}

TEST(PrimalPricing, WorkSizes) {
  for (const auto &[m, n] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{100, 1000}}) {
    int64_t i1, i2, d1, d2;
    psimplex_worksize(m, n, &i1, &i2, &d1, &d2);
    EXPECT_EQ(i1, 25 * m + 15 * n + 2);
    EXPECT_EQ(i2, 8 * m + 6 * n);
    EXPECT_EQ(d1, 9 * m + 4 * n);
    EXPECT_EQ(d2, 13 * m + 2 * n);
  }
}

// Removing the zero-score members from their walk's positions leaves the
// list, count and marks exactly as the backward swap-with-last pass does,
// for both directions, every stop and cut, zeros at the ends, and a tail too
// short for the positions.
TEST(PrimalPricing, DropZerosMatchesTheBackwardPass) {
  int32_t state = 7, bad = 0, cases = 0;
  for (int32_t h : {1, 2, 5, 13}) {
    for (int32_t room : {0, 1, 3, 40}) {
      const int32_t n = h + room;
      for (int32_t trial = 0; trial < 12; ++trial) {
        std::vector<int32_t> list(n), mark(n, 0);
        std::vector<double> score(n, 0.0);
        for (int32_t p = 0; p < h; ++p) list[p] = p;
        for (int32_t p = h - 1; p > 0; --p)  // shuffled members
          std::swap(list[p], list[static_cast<int32_t>(usimplex_rand(&state) * (p + 1))]);
        for (int32_t p = 0; p < h; ++p) {
          mark[list[p]] = 1;
          const double r = usimplex_rand(&state);
          score[list[p]] = trial % 4 == 0 ? 0.0 : r < 0.4 ? 0.0 : r;
        }
        std::vector<int32_t> rlist = list, rmark = mark;
        int32_t rcount = h;
        for (int32_t p = rcount - 1; p >= 0; --p) {
          const int32_t k = rlist[p];
          if (score[k] != 0.0) continue;
          rlist[p] = rlist[--rcount];
          rmark[k] = 0;
        }
        for (int32_t cut = 0; cut < h; ++cut) {
          for (bool back : {false, true}) {
            for (int32_t visited = 0; visited <= h; ++visited) {
              std::vector<int32_t> l = list, mk = mark;
              int32_t *const zpos = l.data() + h;
              int32_t nz = 0;
              for (int32_t t = 0; t < visited; ++t) {
                const int32_t pos = back ? (cut - 1 - t + h) % h : (cut + t) % h;
                if (score[l[pos]] != 0.0) continue;
                if (nz < room) zpos[nz] = pos;
                ++nz;
              }
              usimplex_candlist pool{};
              usimplex_candinit(0, 0, n, 0, l.data(), mk.data(), score.data(), &pool);
              pool.count = h;
              psimplex_dropzeros(&pool, cut, back, visited, zpos, nz, room);
              ++cases;
              bad += pool.count != rcount || mk != rmark ||
                     !std::equal(rlist.begin(), rlist.begin() + rcount, l.begin());
            }
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 1000);
  EXPECT_EQ(bad, 0);
}

TEST(PrimalPricingDeathTest, UnknownMethodIsFatal) {
  for (int32_t method : {0, 10}) {
    EXPECT_DEATH(
        {
          Pricing p(5, 10, 1);
          int32_t dir = 0;
          double dq = 0.0;
          p.price(method, 1, 1e-9, &dir, &dq);
        },
        "select_method");
  }
}

}  // namespace primalpricetest
