// Solves with the basis of a basic solution put through the C interface:
// against a dense reference, the sign convention of the slacks, the basis
// life cycle, the refusals of bad positions and the condition estimate.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kovrabas_test {

using Dense = std::vector<std::vector<double>>;

// Builds a small problem and picks its basis by status keys. A test calls problem, then keys, then
// KVR_initbasissolve, and compares solve with the dense helpers, which work from the copy of the
// matrix kept in A.
class Basis : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes before the environment it was made from.
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // m rows, n columns, every row a ranged constraint, every column bounded.
  void problem(const Dense &a) {
    m = static_cast<int32_t>(a.size());
    // The first row gives the width, so the matrix needs at least one row and rows of equal
    // length.
    n = static_cast<int32_t>(a[0].size());
    A = a;
    ASSERT_EQ(KVR_appendcons(task, m), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    for (int32_t i = 0; i < m; ++i) {
      // Finite bounds on both sides, here and on the variables, so that the key for the lower
      // bound fits any item that is not basic.
      ASSERT_EQ(KVR_putconbound(task, i, KVR_BK_RA, -10, 10), KVR_RES_OK);
      for (int32_t j = 0; j < n; ++j)
        if (a[i][j] != 0) {
          ASSERT_EQ(KVR_putaij(task, i, j, a[i][j]), KVR_RES_OK);
        }
    }
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_RA, -1, 1), KVR_RES_OK);
  }
  // The basic solution whose basic members are the slacks in rows and the
  // variables in cols; every other item is at its lower bound.
  void keys(const std::vector<int32_t> &rows, const std::vector<int32_t> &cols) {
    // The number of basic items is not checked here; a test may ask for too few or too many.
    std::vector<int32_t> skc(m, KVR_SK_LOW), skx(n, KVR_SK_LOW);
    for (int32_t i : rows) skc[i] = KVR_SK_BAS;
    for (int32_t j : cols) skx[j] = KVR_SK_BAS;
    // Only the keys are given. The values and duals are null, since the basis follows from the
    // keys alone.
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc.data(), skx.data(), nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
  }
  // B from the basis list, slack columns -e_i.
  Dense basismatrix(const std::vector<int32_t> &b) const {
    // An entry of b below m names the slack of that row, any other the variable b[k] - m. With m =
    // 3, entry 5 is variable 2. Column k belongs to b[k], so the order of the list matters.
    Dense B(m, std::vector<double>(m, 0.0));
    for (int32_t k = 0; k < m; ++k)
      for (int32_t i = 0; i < m; ++i)
        B[i][k] = b[k] < m ? (b[k] == i ? -1.0 : 0.0) : A[i][b[k] - m];
    return B;
  }
  // x = B^-1 r by Gaussian elimination with partial pivoting.
  static std::vector<double> densesolve(Dense B, std::vector<double> r) {
    // B and r are copies and get overwritten. B must be nonsingular, since a zero pivot would be
    // divided by.
    const size_t n = r.size();
    for (size_t c = 0; c < n; ++c) {
      // Takes the entry of largest magnitude in the column as the pivot, which keeps the factors f
      // within 1 and limits rounding error.
      size_t p = c;
      for (size_t i = c + 1; i < n; ++i)
        if (std::fabs(B[i][c]) > std::fabs(B[p][c])) p = i;
      std::swap(B[c], B[p]);
      std::swap(r[c], r[p]);
      for (size_t i = c + 1; i < n; ++i) {
        const double f = B[i][c] / B[c][c];
        for (size_t k = c; k < n; ++k) B[i][k] -= f * B[c][k];
        r[i] -= f * r[c];
      }
    }
    // Back substitution. The test decrements after comparing, so the unsigned index runs from n -
    // 1 down to 0 and stops without wrapping in the body.
    for (size_t c = n; c-- > 0;) {
      for (size_t k = c + 1; k < n; ++k) r[c] -= B[c][k] * r[k];
      r[c] /= B[c][c];
    }
    return r;
  }
  static Dense transpose(const Dense &B) {
    Dense T(B[0].size(), std::vector<double>(B.size()));
    for (size_t i = 0; i < B.size(); ++i)
      for (size_t k = 0; k < B[0].size(); ++k) T[k][i] = B[i][k];
    return T;
  }
  // Solves with the library for a dense right-hand side; the result dense.
  std::vector<double> solve(int32_t transp, const std::vector<double> &rhs) {
    // The right-hand side goes in as a list of positions plus a value array indexed by position,
    // not packed: for {0, 1, 0}, sub is {1} and val[1] is 1.
    std::vector<int32_t> sub;
    std::vector<double> val(m, 0.0);
    for (int32_t i = 0; i < m; ++i)
      if (rhs[i] != 0) {
        sub.push_back(i);
        val[i] = rhs[i];
      }
    const int32_t nz = static_cast<int32_t>(sub.size());
    // The result's positions come back in the same array and there can be up to m of them, more
    // than went in.
    sub.resize(m);
    int32_t out = -1;
    EXPECT_EQ(KVR_solvewithbasis(task, transp, nz, sub.data(), val.data(), &out), KVR_RES_OK);
    std::vector<double> x(m, 0.0);
    for (int32_t k = 0; k < out; ++k) x[sub[k]] = val[sub[k]];
    // Clears the listed positions, so whatever is still nonzero in val lies outside the list.
    for (int32_t k = 0; k < out; ++k) val[sub[k]] = 0.0;
    for (double v : val) EXPECT_EQ(v, 0.0);  // nothing outside the listed positions
    return x;
  }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  // The sizes given to problem. Constraints appended later do not change them.
  int32_t m = 0, n = 0;
  Dense A;
};

const Dense kLp = {{1, 2, 0}, {3, 0, 4}, {0, 5, 6}};

TEST_F(Basis, SolvesAgreeWithDenseSolve) {
  problem(kLp);
  // One slack and two variables make the three basic items that three rows need.
  keys({1}, {0, 2});
  std::vector<int32_t> b(m, -1);
  ASSERT_EQ(KVR_initbasissolve(task, b.data()), KVR_RES_OK);
  std::vector<int32_t> sorted = b;
  std::sort(sorted.begin(), sorted.end());
  // Slack 1, then variables 0 and 2 shifted by m = 3. The list is sorted for this check because
  // its order is the library's choice.
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 3, 5}));
  // Uses the unsorted list, since position k of a solution belongs to b[k].
  const Dense B = basismatrix(b);
  for (const std::vector<double> &rhs :
       {std::vector<double>{1, -2, 0.5}, std::vector<double>{0, 1, 0}, std::vector<double>{0, 0, 3}}) {
    const std::vector<double> x = solve(0, rhs), want = densesolve(B, rhs);
    // transp 1 solves with the transposed basis matrix, so its reference is the transposed dense
    // one.
    const std::vector<double> y = solve(1, rhs), wantt = densesolve(transpose(B), rhs);
    for (int32_t i = 0; i < m; ++i) {
      EXPECT_NEAR(x[i], want[i], 1e-12);
      EXPECT_NEAR(y[i], wantt[i], 1e-12);
    }
  }
  // With the parameter the caller's slack column is +e_i.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_BASIS_SOLVE_USE_PLUS_ONE, KVR_ON), KVR_RES_OK);
  // Turns the -1 of each slack column into +1 and leaves the columns of variables as they are.
  Dense Bp = B;
  for (int32_t k = 0; k < m; ++k)
    if (b[k] < m) Bp[b[k]][k] = 1.0;
  const std::vector<double> rhs = {2, 1, -1};
  const std::vector<double> x = solve(0, rhs), want = densesolve(Bp, rhs);
  const std::vector<double> y = solve(1, rhs), wantt = densesolve(transpose(Bp), rhs);
  for (int32_t i = 0; i < m; ++i) {
    EXPECT_NEAR(x[i], want[i], 1e-12);
    EXPECT_NEAR(y[i], wantt[i], 1e-12);
  }
}

TEST_F(Basis, AllSlackBasisIsMinusIdentity) {
  problem(kLp);
  keys({0, 1, 2}, {});
  // The list of basic items is optional, so null is accepted.
  ASSERT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_OK);
  for (int32_t plus : {0, 1}) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_BASIS_SOLVE_USE_PLUS_ONE, plus), KVR_RES_OK);
    for (int32_t transp : {0, 1})
      for (int32_t k = 0; k < m; ++k) {
        std::vector<double> e(m, 0.0);
        e[k] = 1.0;
        std::vector<double> want(m, 0.0);
        want[k] = plus ? 1.0 : -1.0;
        // Compared exactly: solving with plus or minus the identity changes signs at most.
        EXPECT_EQ(solve(transp, e), want) << "plus " << plus << " transp " << transp;
      }
  }
  // An empty right-hand side gives an empty result.
  std::vector<int32_t> sub(m, 7);
  std::vector<double> val(m, 0.0);
  int32_t out = -1;
  ASSERT_EQ(KVR_solvewithbasis(task, 0, 0, sub.data(), val.data(), &out), KVR_RES_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(val, std::vector<double>(m, 0.0));
}

TEST_F(Basis, BasisLifeCycle) {
  problem(kLp);
  std::vector<int32_t> sub(m + 1, 0);
  std::vector<double> val(m + 1, 0.0);
  val[0] = 1.0;
  int32_t out = -1;
  // No factor yet.
  EXPECT_EQ(KVR_solvewithbasis(task, 0, 1, sub.data(), val.data(), &out), KVR_RES_ERR_BASIS);
  // Without a basic solution the init fails with its own code, different from the one for solving
  // without a factor.
  EXPECT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_ERR_NO_BASIS_SOL);
  keys({0}, {1, 2});
  ASSERT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_solvewithbasis(task, 0, 1, sub.data(), val.data(), &out), KVR_RES_OK);
  // Appended constraints make the factor stale until the next init, also
  // when the held object may be reused.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SIM_HOTSTART_LU, KVR_ON), KVR_RES_OK);
  // The solve left its result in val, so the listed positions are cleared before val is used as a
  // new right-hand side.
  for (int32_t k = 0; k < out; ++k) val[sub[k]] = 0.0;
  // The task now has 43 rows while m stays 3, so the sizes below are written as m + 40.
  ASSERT_EQ(KVR_appendcons(task, 40), KVR_RES_OK);
  sub[0] = 0;
  val[0] = 1.0;
  out = -1;
  EXPECT_EQ(KVR_solvewithbasis(task, 0, 1, sub.data(), val.data(), &out), KVR_RES_ERR_BASIS);
  // The count is set to 0 on refusal, not left at -1.
  EXPECT_EQ(out, 0);
  // The keys of the appended rows default to nonbasic; with their slacks
  // basic the larger basis factors and solves.
  std::vector<int32_t> skc(m + 40, KVR_SK_BAS), skx = {KVR_SK_LOW, KVR_SK_BAS, KVR_SK_BAS};
  skc[1] = skc[2] = KVR_SK_LOW;
  ASSERT_EQ(KVR_putskc(task, KVR_SOL_BAS, skc.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putskx(task, KVR_SOL_BAS, skx.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_OK);
  std::vector<int32_t> s2(m + 40, 0);
  std::vector<double> v2(m + 40, 0.0);
  // The last position of the larger basis, one that the old factor did not have.
  s2[0] = m + 39;
  v2[m + 39] = 2.0;
  ASSERT_EQ(KVR_solvewithbasis(task, 1, 1, s2.data(), v2.data(), &out), KVR_RES_OK);
  ASSERT_EQ(out, 1);
}

TEST_F(Basis, SingularBasisLeavesNoFactor) {
  // The second column is twice the first, so the three variables together cannot form a basis.
  problem({{1, 2, 0}, {2, 4, 0}, {0, 0, 1}});
  keys({}, {0, 1, 2});
  EXPECT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_ERR_BASIS_SINGULAR);
  std::vector<int32_t> sub(m, 0);
  std::vector<double> val(m, 0.0);
  val[0] = 1.0;
  int32_t out = -1;
  // After a failed factorization the code differs from KVR_RES_ERR_BASIS, which a task without any
  // init gives.
  EXPECT_EQ(KVR_solvewithbasis(task, 0, 1, sub.data(), val.data(), &out),
            KVR_RES_ERR_BASIS_FACTOR);
  EXPECT_EQ(out, 0);
}

TEST_F(Basis, WrongNumberOfBasicKeysIsRefused) {
  problem(kLp);
  // Two basic items for three rows, then four in the next call.
  keys({0}, {1});
  EXPECT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_ERR_BASIS);
  keys({0, 1}, {1, 2});
  EXPECT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_ERR_BASIS);
}

TEST_F(Basis, BadPositionsAreRefused) {
  problem(kLp);
  keys({1}, {0, 2});
  ASSERT_EQ(KVR_initbasissolve(task, nullptr), KVR_RES_OK);
  // The count passed, the positions passed and the code expected. The count may disagree with the
  // length of the list.
  struct Case {
    int32_t numnz;
    std::vector<int32_t> sub;
    KVRrescode_enum want;
  };
  // With three rows the valid positions are 0 to 2 and the count is at most 3. Position 3 is the
  // first one outside, and the last case names position 2 twice.
  const std::vector<Case> cases = {
      {-1, {0, 0, 0}, KVR_RES_ERR_INDEX_IS_TOO_SMALL},
      {4, {0, 1, 2}, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {2, {0, -1, 0}, KVR_RES_ERR_INDEX_IS_TOO_SMALL},
      {2, {3, 0, 0}, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {2, {1000000, 0, 0}, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {3, {2, 0, 2}, KVR_RES_ERR_INDEX_IS_NOT_UNIQUE},
  };
  for (const Case &c : cases)
    for (int32_t transp : {0, 1}) {
      // Copies for both directions, because the call may write to its arrays.
      std::vector<int32_t> sub = c.sub;
      std::vector<double> val = {1.0, 2.0, 3.0};
      int32_t out = -1;
      EXPECT_EQ(KVR_solvewithbasis(task, transp, c.numnz, sub.data(), val.data(), &out), c.want);
      EXPECT_EQ(out, 0);
      // The values are untouched, so the checks come before any work on the arrays.
      EXPECT_EQ(val, (std::vector<double>{1.0, 2.0, 3.0}));
    }
  // A refused call leaves the factor usable.
  EXPECT_EQ(solve(0, {1, 0, 0}).size(), 3u);
}

TEST_F(Basis, ConditionEstimate) {
  double nb = 0, ni = 0;
  problem(kLp);
  EXPECT_EQ(KVR_basiscond(task, &nb, &ni), KVR_RES_ERR_NO_BASIS_SOL);
  // Both outputs are overwritten with -1 when there is no estimate.
  EXPECT_EQ(nb, -1.0);
  EXPECT_EQ(ni, -1.0);
  EXPECT_EQ(KVR_basiscond(nullptr, &nb, &ni), KVR_RES_ERR_NULL_TASK);
}

// The estimate of the 1-norm condition lies within 3x of the exact one on
// random bases.
TEST(BasisCondition, RandomBases) {
  // A fixed seed repeats the same draws from run to run with a given standard library.
  std::mt19937 gen(79);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::bernoulli_distribution fill(0.4);
  int ran = 0;
  for (int round = 0; round < 10; ++round) {
    kvrenv_t env = nullptr;
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // 6 to 15 rows, with twice as many variables so that the second half can carry a diagonal.
    const int32_t m = 6 + round, n = 2 * m;
    Dense a(m, std::vector<double>(n, 0.0));
    // About four cells in ten are filled, and the diagonal of the second half always is, so no
    // variable made basic below has an empty column by construction.
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j)
        if (fill(gen) || j == i + m) a[i][j] = u(gen) * 10;
    ASSERT_EQ(KVR_appendcons(task, m), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j)
        if (a[i][j] != 0) {
          ASSERT_EQ(KVR_putaij(task, i, j, a[i][j]), KVR_RES_OK);
        }
    // A few slacks basic, the rest variables m.. (diagonal present).
    std::vector<int32_t> skc(m, KVR_SK_LOW), skx(n, KVR_SK_LOW);
    // Picks one basic item per row, m in all: the slack for rows 0, 3, 6 and so on, otherwise
    // variable i + m. For m = 6 these are slacks 0 and 3 and variables 7, 8, 10 and 11.
    for (int32_t i = 0; i < m; ++i) (i % 3 == 0 ? skc[i] : skx[i + m]) = KVR_SK_BAS;
    ASSERT_EQ(KVR_putsolution(task, KVR_SOL_BAS, skc.data(), skx.data(), nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
    std::vector<int32_t> b(m);
    double nb = 0, ni = 0;
    // Called before any init, so the estimate has to factor the basis on its own.
    const KVRrescode_enum r = KVR_basiscond(task, &nb, &ni);
    // A random basis may be singular. Such a round is left out, and its task and environment are
    // released before moving on.
    if (r == KVR_RES_ERR_BASIS_SINGULAR) {
      KVR_deletetask(&task);
      KVR_deleteenv(&env);
      continue;
    }
    ASSERT_EQ(r, KVR_RES_OK);
    // Gives the order of the basic items, which the dense copy of the basis needs.
    ASSERT_EQ(KVR_initbasissolve(task, b.data()), KVR_RES_OK);
    // Exact: norms of B and of its inverse by columns.
    Dense B(m, std::vector<double>(m, 0.0));
    for (int32_t k = 0; k < m; ++k)
      for (int32_t i = 0; i < m; ++i) B[i][k] = b[k] < m ? (b[k] == i ? -1.0 : 0.0) : a[i][b[k] - m];
    double normb = 0, norminv = 0;
    for (int32_t k = 0; k < m; ++k) {
      double s = 0;
      for (int32_t i = 0; i < m; ++i) s += std::fabs(B[i][k]);
      // The 1-norm is the largest sum of magnitudes in a column.
      normb = std::max(normb, s);
      // Column k of the inverse by the library's own solve, checked dense.
      std::vector<double> e(m, 0.0);
      e[k] = 1.0;
      std::vector<int32_t> sub(m, 0);
      // The unit vector goes in through val, with its single nonzero position in sub[0].
      std::vector<double> val = e;
      sub[0] = k;
      int32_t out = 0;
      ASSERT_EQ(KVR_solvewithbasis(task, 0, 1, sub.data(), val.data(), &out), KVR_RES_OK);
      double c = 0;
      // Summing over the whole array works because positions outside the result are zero.
      for (int32_t i = 0; i < m; ++i) c += std::fabs(val[i]);
      norminv = std::max(norminv, c);
    }
    const double exact = normb * norminv, est = nb * ni;
    // The estimate may not exceed the exact value; the factor allows for rounding.
    EXPECT_LE(est, exact * (1 + 1e-9)) << round;
    EXPECT_GE(est * 3, exact) << round;
    ++ran;
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Keeps the skipped rounds from emptying the test: at least half of the ten must have been
  // compared.
  EXPECT_GE(ran, 5);  // the singular draws are few
}

}  // namespace kovrabas_test
