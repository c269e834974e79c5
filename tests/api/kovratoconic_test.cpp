// KVR_toconic: the shapes of quadratic terms and the rows, variables and
// cones each becomes, the refusals (with the task unchanged when found in
// the survey), and solves after the conversion against the quadratic
// task's own optimum.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conictask.h"

namespace kovratoconic_test {

// Passed as the value for a missing bound, together with a bound key that says which side is open.
const double kInf = 1e30;
// Shows up in the expected rows because a cone 2ab >= y^2 with b = 1 needs y = sqrt(2) x to
// express a >= x^2.
const double kR2 = std::sqrt(2.0);

// Adds builders and shape checks to a base fixture that supplies env and task. They are public
// because the case tables hold lambdas that work on a ToConic pointer, and handle gives those
// lambdas the task itself.
class ToConic : public conictask::TaskFixture {
 public:
  kvrtask_t handle() const { return task; }
  // Bounds are set for columns 0 to n - 1, so it is meant for a task that has no variables yet; a
  // second call would change the first columns again instead of the new ones.
  void vars(int32_t n, int32_t bk = KVR_BK_FR, double lo = -kInf) {
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarboundsliceconst(task, 0, n, bk, lo, kInf), KVR_RES_OK);
  }
  // Appends a row whose quadratic part is 1/2 x'Qx, with only the lower triangle given. A diagonal
  // 2.0 therefore means x^2, a diagonal 1.0 means x^2/2, and an entry of -1.0 at (1, 0) means -x1
  // x2, as it stands for both halves.
  void qcon(int32_t bk, double lo, double up, std::vector<int32_t> qi, std::vector<int32_t> qj,
            std::vector<double> qv) {
    int32_t i = 0;
    // The row count before the append is the index of the new row.
    ASSERT_EQ(KVR_getnumcon(task, &i), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, i, bk, lo, up), KVR_RES_OK);
    ASSERT_EQ(KVR_putqconk(task, i, static_cast<int32_t>(qv.size()), qi.data(), qj.data(),
                           qv.data()),
              KVR_RES_OK);
  }
  // Takes any getter of this shape, so one helper serves variables, rows, cones and quadratic
  // entries. The -1 stays if the call fails, which no real count can equal.
  int32_t count(KVRrescode_enum (*fn)(kvrtask_t, int32_t *)) {
    int32_t v = -1;
    EXPECT_EQ(fn(task, &v), KVR_RES_OK);
    return v;
  }
  // Row i as (column, value) pairs in column order.
  std::vector<std::pair<int32_t, double>> arow(int32_t i) {
    int32_t nz = 0;
    EXPECT_EQ(KVR_getarownumnz(task, i, &nz), KVR_RES_OK);
    // The spare element keeps data() a usable pointer for an emptied row, where nz is 0.
    std::vector<int32_t> sub(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    EXPECT_EQ(KVR_getarow(task, i, &nz, sub.data(), val.data()), KVR_RES_OK);
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t k = 0; k < nz; ++k) out.push_back({sub[k], val[k]});
    std::sort(out.begin(), out.end());
    return out;
  }
  // Coefficients may differ by rounding, as they come from square roots, but the right-hand side
  // of a fixed row must match exactly. For other bound keys rhs is ignored.
  void expectrow(int32_t i, std::vector<std::pair<int32_t, double>> want, int32_t bk,
                 double rhs) {
    SCOPED_TRACE("row " + std::to_string(i));
    const auto got = arow(i);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first);
      EXPECT_NEAR(got[k].second, want[k].second, 1e-14);
    }
    int32_t key = -1;
    double lo = 0, up = 0;
    ASSERT_EQ(KVR_getconbound(task, i, &key, &lo, &up), KVR_RES_OK);
    EXPECT_EQ(key, bk);
    if (bk == KVR_BK_FX) {
      EXPECT_EQ(lo, rhs);
    }
  }
  void expectcone(int32_t k, std::vector<int32_t> want) {
    int32_t ct = -1, nummem = 0;
    double par = 0;
    // Four spare slots let a cone with a few more members than expected be read and then fail in
    // the comparison. Members are compared in order, because the first two play the roles of a and
    // b in 2ab >= sum of y^2.
    std::vector<int32_t> mem(want.size() + 4);
    ASSERT_EQ(KVR_getcone(task, k, &ct, &par, &nummem, mem.data()), KVR_RES_OK);
    EXPECT_EQ(ct, KVR_CT_RQUAD);
    mem.resize(static_cast<size_t>(nummem));
    EXPECT_EQ(mem, want);
  }
  // Only the lower bound is compared, and only for fixed and lower-bounded variables; lo has no
  // effect for a free one.
  void expectvar(int32_t j, int32_t bk, double lo = 0.0) {
    int32_t key = -1;
    double l = 0, u = 0;
    ASSERT_EQ(KVR_getvarbound(task, j, &key, &l, &u), KVR_RES_OK);
    EXPECT_EQ(key, bk) << "variable " << j;
    if (bk == KVR_BK_FX || bk == KVR_BK_LO) {
      EXPECT_NEAR(l, lo, 1e-15) << "variable " << j;
    }
  }
};

TEST_F(ToConic, DiagonalObjective) {
  vars(2);
  const int32_t qi[] = {0}, qj[] = {0};
  const double qv[] = {2.0};
  // The entry 2.0 means x1^2. The conversion minimises t0 + x2 instead, with a = t0, b = 1 and y1
  // = sqrt(2) x1, so 2ab >= y1^2 becomes 2 t0 >= 2 x1^2, or t0 >= x1^2.
  ASSERT_EQ(KVR_putqobj(task, 1, qi, qj, qv), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
  // (x1, x2, t0, a, b, y1)
  ASSERT_EQ(count(KVR_getnumvar), 6);
  std::vector<double> c(6);
  ASSERT_EQ(KVR_getc(task, c.data()), KVR_RES_OK);
  EXPECT_EQ(c, (std::vector<double>{0, 1, 1, 0, 0, 0}));
  ASSERT_EQ(count(KVR_getnumcon), 2);
  expectrow(0, {{0, kR2}, {5, -1.0}}, KVR_BK_FX, 0.0);
  expectrow(1, {{2, -1.0}, {3, 1.0}}, KVR_BK_FX, 0.0);
  expectvar(3, KVR_BK_LO, 0.0);
  expectvar(4, KVR_BK_FX, 1.0);
  expectvar(5, KVR_BK_FR);
  ASSERT_EQ(count(KVR_getnumcone), 1);
  expectcone(0, {3, 4, 5});
  EXPECT_EQ(count(KVR_getnumqobjnz), 0);
}

TEST_F(ToConic, DiagonalRowWithoutLinearPart) {
  vars(1);
  // The row reads x1^2/2 <= 4. With y = x1 and a fixed at 4, and b = 1, the cone says 8 >= x1^2,
  // the same condition. No sqrt(2) appears because the entry is 1.0.
  qcon(KVR_BK_UP, -kInf, 4.0, {0}, {0}, {1.0});
  ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
  // (x1, a, b, y); row 0 emptied and free.
  ASSERT_EQ(count(KVR_getnumvar), 4);
  ASSERT_EQ(count(KVR_getnumcon), 3);
  expectrow(0, {}, KVR_BK_FR, 0.0);
  int32_t nq = -1;
  ASSERT_EQ(KVR_getnumqconknz(task, 0, &nq), KVR_RES_OK);
  EXPECT_EQ(nq, 0);
  expectrow(1, {{0, 1.0}, {3, -1.0}}, KVR_BK_FX, 0.0);
  expectrow(2, {{1, 1.0}}, KVR_BK_FX, 4.0);
  expectcone(0, {1, 2, 3});
}

TEST_F(ToConic, ProductOfNonnegativeVariables) {
  // x1 x2 >= 1 as -x1 x2 <= -1.
  vars(2, KVR_BK_LO, 0.0);
  qcon(KVR_BK_UP, -kInf, -1.0, {1}, {0}, {-1.0});
  ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
  // (x1, x2, a, b, z): -a + x2 = 0, -b + x1 = 0, z fixed at sqrt(2).
  ASSERT_EQ(count(KVR_getnumvar), 5);
  ASSERT_EQ(count(KVR_getnumcon), 3);
  expectrow(1, {{1, 1.0}, {2, -1.0}}, KVR_BK_FX, 0.0);
  expectrow(2, {{0, 1.0}, {3, -1.0}}, KVR_BK_FX, 0.0);
  // With z^2 = 2 the cone 2ab >= z^2 becomes ab >= 1, and a and b are copies of x2 and x1.
  expectvar(4, KVR_BK_FX, kR2);
  expectcone(0, {2, 3, 4});
}

TEST_F(ToConic, OneNegativeDiagonalEntry) {
  // x1^2 <= x2^2 over x2 >= 0: the cone 2 (x2)(x2) >= y1^2 + y2^2.
  vars(2);
  // With a = b = sqrt(2) x2 the cone reads 4 x2^2 >= 2 x1^2 + 2 x2^2, which leaves x2^2 >= x1^2.
  // The negative entry contributes its absolute value to y2 and also supplies a and b.
  qcon(KVR_BK_UP, -kInf, 0.0, {0, 1}, {0, 1}, {2.0, -2.0});
  ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
  // (x1, x2, a, b, y1, y2); rows y = sqrt(2) x, then a = b = sqrt(2) x2.
  ASSERT_EQ(count(KVR_getnumvar), 6);
  ASSERT_EQ(count(KVR_getnumcon), 5);
  expectrow(1, {{0, kR2}, {4, -1.0}}, KVR_BK_FX, 0.0);
  expectrow(2, {{1, kR2}, {5, -1.0}}, KVR_BK_FX, 0.0);
  expectrow(3, {{1, -kR2}, {2, 1.0}}, KVR_BK_FX, 0.0);
  expectrow(4, {{1, -kR2}, {3, 1.0}}, KVR_BK_FX, 0.0);
  expectcone(0, {2, 3, 4, 5});
}

// A task that can't be converted. The flag separates refusals found before anything is modified
// from those met halfway, after earlier terms have been converted.
struct Refusal {
  const char *name;
  std::function<void(ToConic *)> build;
  KVRrescode_enum code;
  bool unchanged;  // found in the survey
};

TEST_F(ToConic, Refusals) {
  const std::vector<Refusal> cases = {
      {"two negative diagonal entries",
       [](ToConic *t) { t->qcon(KVR_BK_UP, -kInf, 1.0, {0, 1}, {0, 1}, {-1.0, -1.0}); },
       KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD, false},
      {"one negative entry with a linear part",
       [](ToConic *t) {
         // The same term as in OneNegativeDiagonalEntry, which converts; the linear coefficient on
         // the third variable is what makes it fail.
         t->qcon(KVR_BK_UP, -kInf, 0.0, {0, 1}, {0, 1}, {2.0, -2.0});
         ASSERT_EQ(KVR_putaij(t->handle(), 0, 2, 1.0), KVR_RES_OK);
       },
       KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD, false},
      {"one negative entry with a nonzero bound",
       [](ToConic *t) { t->qcon(KVR_BK_UP, -kInf, 1.0, {0, 1}, {0, 1}, {2.0, -2.0}); },
       KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD, false},
      {"indefinite general term",
       [](ToConic *t) { t->qcon(KVR_BK_UP, -kInf, 1.0, {0, 1, 1}, {0, 1, 0}, {1.0, 1.0, 2.0}); },
       KVR_RES_ERR_TOCONIC_CONSTR_Q_NOT_PSD, false},
      {"ranged row", [](ToConic *t) { t->qcon(KVR_BK_RA, -1.0, 1.0, {0}, {0}, {1.0}); },
       KVR_RES_ERR_TOCONIC_CONSTRAINT_RA, true},
      {"fixed row", [](ToConic *t) { t->qcon(KVR_BK_FX, 1.0, 1.0, {0}, {0}, {1.0}); },
       KVR_RES_ERR_TOCONIC_CONSTRAINT_FX, true},
      {"maximized convex objective",
       [](ToConic *t) {
         ASSERT_EQ(KVR_putobjsense(t->handle(), KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
         const int32_t i[] = {0, 1}, j[] = {0, 1};
         const double v[] = {1.0, 1.0};
         ASSERT_EQ(KVR_putqobj(t->handle(), 2, i, j, v), KVR_RES_OK);
         // Adds the off-diagonal entry, giving Q = [[1, 0.5], [0.5, 1]]. That is positive
         // definite, so maximising it is not a convex problem.
         ASSERT_EQ(KVR_putqobjij(t->handle(), 1, 0, 0.5), KVR_RES_OK);
       },
       KVR_RES_ERR_TOCONIC_OBJECTIVE_NOT_PSD, false},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty task, so the fixture's handle is replaced; the environment is kept.
    ASSERT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    vars(3);
    // A convertible objective before the faulty term.
    if (std::string(c.name).find("objective") == std::string::npos) {
      const int32_t qi[] = {0}, qj[] = {0};
      const double qv[] = {2.0};
      ASSERT_EQ(KVR_putqobj(task, 1, qi, qj, qv), KVR_RES_OK);
    }
    c.build(this);
    // Counted after the build, so the comparison covers what the conversion itself did.
    const int32_t n = count(KVR_getnumvar), m = count(KVR_getnumcon);
    EXPECT_EQ(KVR_toconic(task), c.code);
    if (c.unchanged) {
      // The objective's single entry must still be there and no cone may exist, although the
      // objective on its own could have been converted.
      EXPECT_EQ(count(KVR_getnumvar), n);
      EXPECT_EQ(count(KVR_getnumcon), m);
      EXPECT_EQ(count(KVR_getnumcone), 0);
      EXPECT_EQ(count(KVR_getnumqobjnz), 1);
    } else if (std::string(c.name).find("objective") == std::string::npos) {
      // The objective was converted before the row failed; the row stays.
      EXPECT_EQ(count(KVR_getnumcone), 1);
      EXPECT_EQ(count(KVR_getnumqobjnz), 0);
      int32_t nq = 0;
      ASSERT_EQ(KVR_getnumqconknz(task, 0, &nq), KVR_RES_OK);
      EXPECT_GT(nq, 0);
    }
  }
}

TEST_F(ToConic, WithoutQuadraticTermsNothingChanges) {
  vars(2);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  // A task that is already linear counts as success, not as a refusal.
  ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
  EXPECT_EQ(count(KVR_getnumvar), 2);
  EXPECT_EQ(count(KVR_getnumcone), 0);
}

// ---------------------------------------------------------------- solves

struct Problem {
  const char *name;
  std::function<void(ToConic *)> build;
  // Worked out by hand for the quadratic problem, so it does not depend on the solver.
  double optimum;
};

TEST_F(ToConic, SolvesReproduceTheQuadraticOptimum) {
  // Appends a linear row from dense coefficients that start at column 0.
  auto row = [](ToConic *t, std::vector<double> a, int32_t bk, double lo, double up) {
    int32_t i = 0;
    ASSERT_EQ(KVR_getnumcon(t->handle(), &i), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t->handle(), 1), KVR_RES_OK);
    for (int32_t j = 0; j < static_cast<int32_t>(a.size()); ++j)
      ASSERT_EQ(KVR_putaij(t->handle(), i, j, a[j]), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(t->handle(), i, bk, lo, up), KVR_RES_OK);
  };
  auto qobj = [](ToConic *t, std::vector<int32_t> i, std::vector<int32_t> j,
                 std::vector<double> v) {
    ASSERT_EQ(KVR_putqobj(t->handle(), static_cast<int32_t>(v.size()), i.data(), j.data(), v.data()),
              KVR_RES_OK);
  };
  const std::vector<Problem> problems = {
      {"linear part and row",
       [&](ToConic *t) {
         // Minimises x^2 + y^2 - 2x - 4y. The free minimum is -5 at (1, 2), which breaks x + y <=
         // 2; the nearest point on the line, (0.5, 1.5), costs 0.5 more, hence -4.5.
         qobj(t, {0, 1}, {0, 1}, {2.0, 2.0});
         ASSERT_EQ(KVR_putcj(t->handle(), 0, -2.0), KVR_RES_OK);
         ASSERT_EQ(KVR_putcj(t->handle(), 1, -4.0), KVR_RES_OK);
         row(t, {1, 1}, KVR_BK_UP, -kInf, 2.0);
       },
       -4.5},
      {"norm form",
       [&](ToConic *t) {
         // The point of x + y >= 2 closest to the origin is (1, 1), so x^2 + y^2 = 2.
         qobj(t, {0, 1}, {0, 1}, {2.0, 2.0});
         row(t, {1, 1}, KVR_BK_LO, 2.0, kInf);
       },
       2.0},
      {"maximize concave",
       [&](ToConic *t) {
         // Maximises 2x - x^2, which peaks at x = 1 with the value 1.
         qobj(t, {0}, {0}, {-2.0});
         ASSERT_EQ(KVR_putcj(t->handle(), 0, 2.0), KVR_RES_OK);
         ASSERT_EQ(KVR_putobjsense(t->handle(), KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
       },
       1.0},
      {"quadratic row, maximizing",
       [&](ToConic *t) {
         ASSERT_EQ(KVR_putcj(t->handle(), 0, 1.0), KVR_RES_OK);
         ASSERT_EQ(KVR_putcj(t->handle(), 1, 1.0), KVR_RES_OK);
         ASSERT_EQ(KVR_putobjsense(t->handle(), KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
         // The row is x^2 + y^2 <= 2, and x + y is largest on it at (1, 1). The minimising variant
         // flips the signs of the costs and expects -2.
         t->qcon(KVR_BK_UP, -kInf, 2.0, {0, 1}, {0, 1}, {2.0, 2.0});
       },
       2.0},
      {"quadratic row, minimizing",
       [&](ToConic *t) {
         ASSERT_EQ(KVR_putcj(t->handle(), 0, -1.0), KVR_RES_OK);
         ASSERT_EQ(KVR_putcj(t->handle(), 1, -1.0), KVR_RES_OK);
         t->qcon(KVR_BK_UP, -kInf, 2.0, {0, 1}, {0, 1}, {2.0, 2.0});
       },
       -2.0},
      // min x1^2 + x1 x2 + x2^2 - 3 x1 (a general, factored term): x = (2, -1), -3.
      {"coupled objective",
       [&](ToConic *t) {
         // The coupling is given once, at (1, 0), and counts for both halves of the matrix, which
         // yields the term x1 x2 with factor 1.
         qobj(t, {0, 1, 1}, {0, 1, 0}, {2.0, 2.0, 1.0});
         ASSERT_EQ(KVR_putcj(t->handle(), 0, -3.0), KVR_RES_OK);
       },
       -3.0},
  };
  for (const Problem &p : problems) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    vars(2);
    p.build(this);
    ASSERT_EQ(KVR_toconic(task), KVR_RES_OK);
    EXPECT_EQ(count(KVR_getnumqobjnz), 0);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
    int32_t s = -1;
    ASSERT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    EXPECT_EQ(s, KVR_SOL_STA_OPTIMAL);
    double pobj = 0;
    ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    // The tolerance is relative for large optima and absolute below 1: 4.5e-7 for -4.5, but 1e-7
    // for an optimum of 1.
    EXPECT_NEAR(pobj, p.optimum, 1e-7 * std::max(1.0, std::fabs(p.optimum)));
  }
}

}  // namespace kovratoconic_test
