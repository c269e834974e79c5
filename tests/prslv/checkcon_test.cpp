#include "prslv/checkcon.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/working.h"

namespace checkcon_test {

using prtest::kInf;
using prtest::Lp;

struct Best {
  std::vector<int32_t> lowsrc, uprsrc;
  std::vector<double> lowbnd, uprbnd;
  int ties = 0;  // candidates equal to the bound already held
};

// From the definition: one row side and the extreme activity of the rest of
// the row bound a variable; candidates in row order, upper side first, a
// later candidate winning ties.
Best bruteforce(const Lp &lp) {
  const int m = lp.m, n = lp.n, none = 2 * (m + n);
  Best b{std::vector<int32_t>(n, none), std::vector<int32_t>(n, none), std::vector<double>(n, 0),
         std::vector<double>(n, 0)};
  auto offer = [&](int j, bool lower, double v, int src) {
    std::vector<int32_t> &s = lower ? b.lowsrc : b.uprsrc;
    std::vector<double> &val = lower ? b.lowbnd : b.uprbnd;
    if (s[j] != none && v == val[j]) b.ties += 1;
    if (s[j] == none || (lower ? v >= val[j] : v <= val[j])) s[j] = src, val[j] = v;
  };
  // The smallest (or largest) contribution of a x_k, or none.
  auto extreme = [&](int k, double a, bool smallest, double *v) {
    const bool usel = (a > 0) == smallest;
    if (usel ? !prtest::haslo(lp.bkx[k]) : !prtest::hasup(lp.bkx[k])) return false;
    *v = a * (usel ? lp.blx[k] : lp.bux[k]);
    return true;
  };
  for (int i = 0; i < m; ++i) {
    if (lp.bkc[i] == KVR_BK_FR) continue;
    for (int side = 0; side < 2; ++side) {  // 0 the upper side, 1 the lower
      if (side == 0 ? !prtest::hasup(lp.bkc[i]) : !prtest::haslo(lp.bkc[i])) continue;
      for (int j = 0; j < n; ++j) {
        const double a = lp.at(i, j);
        if (a == 0 || lp.bkx[j] == KVR_BK_FX) continue;
        double rest = 0, v;
        bool finite = true;
        for (int k = 0; k < n && finite; ++k) {
          if (k == j || lp.at(i, k) == 0 || lp.bkx[k] == KVR_BK_FX) continue;
          finite = extreme(k, lp.at(i, k), side == 0, &v);
          rest += v;
        }
        if (!finite) continue;
        const double bound = ((side == 0 ? lp.buc[i] : lp.blc[i]) - rest) / a;
        // The upper side caps a x_j from above: an upper bound for a > 0.
        offer(j, (a > 0) == (side == 1), bound, side == 0 ? m + i : i);
      }
    }
  }
  return b;
}

TEST(CheckconBestImpliedBounds, EqualsBruteForceTiesIncluded) {
  std::mt19937 rng(3);
  int sourced = 0, ties = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    prtest::Env env;
    Lp lp = prtest::random_lp(rng, 5, 5);
    // Equalities offer both sides.
    if (round % 3 == 0 && prtest::haslo(lp.bkc[0])) lp.row(0, lp.blc[0], lp.blc[0]);
    // A copy of a row ties with it on every bound it implies.
    if (round % 2 == 1 && lp.m > 1) {
      for (int j = 0; j < lp.n; ++j) lp.at(1, j) = lp.at(0, j);
      lp.row(1, lp.blc[0], lp.buc[0]);
    }
    prtest::Working w(env, lp);
    spmat *acolt = nullptr;
    ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
    const int n = lp.n;
    std::vector<int32_t> lowsrc(n), uprsrc(n);
    std::vector<double> lowbnd(n, 0), uprbnd(n, 0);
    checkcon_bestimpliedbounds(w.ctx, acolt, w.rowlinear.data(), w.ncilax.data(), w.nciuax.data(),
                               w.lax.data(), w.uax.data(), lowsrc.data(), uprsrc.data(),
                               lowbnd.data(), uprbnd.data());
    const Best want = bruteforce(lp);
    ties += want.ties;
    EXPECT_EQ(lowsrc, want.lowsrc);
    EXPECT_EQ(uprsrc, want.uprsrc);
    for (int j = 0; j < n; ++j) {
      if (want.lowsrc[j] < 2 * (lp.m + n)) {
        EXPECT_EQ(lowbnd[j], want.lowbnd[j]) << j;
        ++sourced;
      }
      if (want.uprsrc[j] < 2 * (lp.m + n)) {
        EXPECT_EQ(uprbnd[j], want.uprbnd[j]) << j;
      }
    }
    spmat_free(&acolt);
  }
  EXPECT_GT(sourced, 100);
  EXPECT_GT(ties, 20);
}

// A row with semidefinite terms implies nothing; bounds without a source
// are left as they were.
TEST(CheckconBestImpliedBounds, NonlinearRowsAndUntouchedSlots) {
  Lp lp(2, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(1, 0) = 1;
  lp.row(0, 4, kInf), lp.row(1, -kInf, 5);
  lp.col(0, 0, 1), lp.col(1, 0, 10);
  prtest::Env env;
  prtest::Working w(env, lp);
  spmat *acolt = nullptr;
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  w.rowlinear[0] = 0;
  std::vector<int32_t> lowsrc(2), uprsrc(2);
  std::vector<double> lowbnd{-7, -7}, uprbnd{-7, -7};
  checkcon_bestimpliedbounds(w.ctx, acolt, w.rowlinear.data(), w.ncilax.data(), w.nciuax.data(),
                             w.lax.data(), w.uax.data(), lowsrc.data(), uprsrc.data(),
                             lowbnd.data(), uprbnd.data());
  EXPECT_EQ(lowsrc, (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(uprsrc, (std::vector<int32_t>{2 + 1, 8}));  // x0 <= 5 from row 1's upper side
  EXPECT_EQ(uprbnd, (std::vector<double>{5, -7}));
  EXPECT_EQ(lowbnd, (std::vector<double>{-7, -7}));

  int32_t j;
  double a;
  checkcon_findsingleton(w.ctx, acolt, 1, &j, &a);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(a, 1);
  w.lp.col(0, 1, 1);
  EXPECT_DEATH(checkcon_findsingleton(w.ctx, acolt, 1, &j, &a), "Constraint singleton not found i=1");
  spmat_free(&acolt);
}

}  // namespace checkcon_test
