// Evaluation of stored solutions: objective values, per-item violations,
// cone and domain measures, the solution summary, norms and the information
// items, on small hand-made tasks with hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasol.h"

namespace kovrasoleval_test {

using V = std::vector<double>;
// This is 1/sqrt(2). A point (t, u) outside the quadratic cone, with |t| < |u|, lies (|u| -
// t)/sqrt(2) from it, so (1, 3, 4) gives (5 - 1) * kR.
const double kR = 0.7071067811865475;

// Each test gets its own environment and an empty task, so solutions, statuses and information
// items never carry over between tests. The helpers use ASSERT macros, and those return only from
// the function they stand in: a failure inside lp() or lpsolution() marks the test as failed, but
// the test body runs on.
class Eval : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  // The task is deleted before the environment it was made from. The check on the task is an
  // EXPECT, so the environment is still released when that deletion reports an error.
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // min x0 + 2 x1 + 0.5 s.t. x0 + x1 >= 1, x0 - x1 <= 2, x0 >= 0, 0 <= x1 <= 3.
  void lp() {
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    // Row i holds the coefficients of constraint i, so the -1 belongs to x1 in the second
    // constraint.
    const double a[2][2] = {{1, 1}, {1, -1}};
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 2; ++j) ASSERT_EQ(KVR_putaij(task, i, j, a[i][j]), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(task, 1, 2.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putcfix(task, 0.5), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_LO, 1.0, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_UP, -1e30, 2.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0.0, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_RA, 0.0, 3.0), KVR_RES_OK);
  }
  // A x = (0.5, 1.5); the stored xc misses the second by 0.1; x1 lies 0.5
  // below its bound; c - A'y = (0.5, 0.5).
  void lpsolution(int32_t w) {
    // The point is deliberately neither feasible nor optimal, so that most measures come out
    // nonzero and distinct. For constraint 1, slc - suc = 0.3 - 0.5 = -0.2 while y is -0.5, which
    // leaves a residual of 0.3; for constraint 0, 1 - 0 equals y. Changing a number here moves the
    // expected values in each test that calls this helper.
    const double xc[] = {0.5, 1.4}, xx[] = {1, -0.5}, y[] = {1, -0.5}, slc[] = {1, 0.3};
    const double suc[] = {0, 0.5}, slx[] = {0.5, 0.25}, sux[] = {0, 0}, snx[] = {0, 0};
    ASSERT_EQ(KVR_putsolution(task, w, nullptr, nullptr, nullptr, xc, xx, y, slc, suc, slx, sux,
                              snx),
              KVR_RES_OK);
  }
  // Collects the summary in the getter's argument order. Entry 0 is the primal objective; 1 to 7
  // are the primal violations of constraints, variables, matrix variables, cones, affine conic
  // constraints, disjunctions and integrality. Entry 8 is the dual objective, and 9, 10, 12 and 13
  // are the dual violations of constraints, variables, cones and affine conic constraints. The -7
  // prefill makes an entry that was not written stand out, as no violation can be negative.
  V info(int32_t w, KVRrescode_enum expect = KVR_RES_OK) {
    V v(14, -7.0);
    EXPECT_EQ(KVR_getsolutioninfonew(task, w, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                     &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]),
              expect);
    return v;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

void expectnear(const V &got, const V &want, double tol = 1e-14) {
  // Guards the loop below, which indexes want by the size of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k;
}

TEST_F(Eval, LinearSolutionObjectivesAndViolations) {
  lp();
  lpsolution(KVR_SOL_ITR);
  double pobj = 0, dobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  // c'x + cfix with x = (1, -0.5): 1 * 1 + 2 * (-0.5) + 0.5.
  EXPECT_DOUBLE_EQ(pobj, 1 - 1 + 0.5);
  // cfix + slc0 * 1 - suc1 * 2. The 0.3 in slc1 belongs to an infinite bound and adds nothing to
  // the objective; it shows up as a dual violation instead.
  EXPECT_DOUBLE_EQ(dobj, 0.5 + 1 * 1 - 0.5 * 2);
  // The indices are given in reverse on purpose: results follow the order of this list, so viol[0]
  // belongs to item 1 and viol[1] to item 0. A getter that ignored the list would return the pairs
  // swapped.
  const int32_t both[] = {1, 0};
  V viol(2);
  // Constraint 0 lies 0.5 below its bound, constraint 1's xc misses A x by 0.1.
  ASSERT_EQ(KVR_getpviolcon(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {0.1, 0.5});
  ASSERT_EQ(KVR_getpviolvar(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {0.5, 0});
  // The free lower side of constraint 1 has slc 0.3: residual and sign both 0.3.
  ASSERT_EQ(KVR_getdviolcon(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {0.3, 0});
  // Residuals rc - slx + sux = (0, 0.25).
  ASSERT_EQ(KVR_getdviolvar(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {0.25, 0});
  // Each violation in the summary is the largest over its items: max(0.1, 0.5) for the
  // constraints, 0.3 for their duals and 0.25 for the variables' duals. Kinds of items the task
  // does not have report 0.
  expectnear(info(KVR_SOL_ITR), {0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0.5, 0.3, 0.25, 0, 0, 0});

  // Under maximization the bound duals' signs flip: slc0 = 1 on a lower side
  // now violates by 1, slx (0.5, 0.25) by themselves.
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  lpsolution(KVR_SOL_BAS);
  ASSERT_EQ(KVR_getdviolcon(task, KVR_SOL_BAS, 2, both, viol.data()), KVR_RES_OK);
  // Constraint 1 has three candidates, the residual 0.3, slc 0.3 and suc 0.5 with the wrong sign,
  // and the largest one counts.
  expectnear(viol, {0.5, 1});
  ASSERT_EQ(KVR_getdviolvar(task, KVR_SOL_BAS, 2, both, viol.data()), KVR_RES_OK);
  // For x1 the residual and the wrongly signed slx are both 0.25; x0 has no residual, only slx
  // 0.5.
  expectnear(viol, {0.25, 0.5});
  // The basic solution has no conic measures.
  expectnear(info(KVR_SOL_BAS), {0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0.5, 1, 0.5, 0, 0, 0});
}

TEST_F(Eval, CertificatesDropTheConstantTerms) {
  lp();
  lpsolution(KVR_SOL_ITR);
  // The status is set after the values are stored. It is the status alone that switches the
  // evaluation to certificate rules, as the numbers are the same as in the previous test.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_PRIM_INFEAS_CER);
  double pobj = 0, dobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(pobj, 0.0);  // c'x = 0, no cfix
  EXPECT_DOUBLE_EQ(dobj, 0.0);  // every bound is 0
  // Against zero bounds: constraint 0 (LO) holds 0.5 >= 0, constraint 1 (UP)
  // 1.4 > 0 violates by 1.4.
  const int32_t both[] = {0, 1};
  V viol(2);
  ASSERT_EQ(KVR_getpviolcon(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  // Constraint 1 also has the 0.1 gap between xc and A x, but the larger 1.4 is reported.
  expectnear(viol, {0, 1.4});
}

TEST_F(Eval, RefusalsAndSolutionTypes) {
  lp();
  const int32_t one[] = {0};
  double v = -7;
  // Has to come before any lpsolution() call, because it relies on the interior solution not being
  // there yet.
  EXPECT_EQ(KVR_getpviolcon(task, KVR_SOL_ITR, 1, one, &v), KVR_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(KVR_getprimalobj(task, 3, &v), KVR_RES_ERR_INVALID_WHICHSOL);
  // Both solutions are stored first, so the refusals below come from the kind of solution or from
  // the arguments and not from an undefined solution.
  lpsolution(KVR_SOL_ITG);
  lpsolution(KVR_SOL_BAS);
  EXPECT_EQ(KVR_getdviolcon(task, KVR_SOL_ITG, 1, one, &v), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  EXPECT_EQ(KVR_getdualobj(task, KVR_SOL_ITG, &v), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  const int32_t bad[] = {5};
  EXPECT_EQ(KVR_getpviolcon(task, KVR_SOL_BAS, 1, bad, &v), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_getpviolvar(task, KVR_SOL_BAS, 1, nullptr, &v), KVR_RES_ERR_NULL_POINTER);
  // Matrix variables: the basic solution has none; the primal getter leaves viol.
  ASSERT_EQ(KVR_appendbarvars(task, 1, std::vector<int32_t>{2}.data()), KVR_RES_OK);
  // The solution is stored again after the task has changed, so the next calls work on a defined
  // one.
  lpsolution(KVR_SOL_BAS);
  v = -7;
  EXPECT_EQ(KVR_getpviolbarvar(task, KVR_SOL_BAS, 1, one, &v), KVR_RES_OK);
  // The call succeeds yet leaves the -7 in place, so a caller cannot rely on the output being set
  // in this case. The dual getter on the same solution returns an error code instead.
  EXPECT_EQ(v, -7);
  EXPECT_EQ(KVR_getdviolbarvar(task, KVR_SOL_BAS, 1, one, &v),
            KVR_RES_ERR_NO_BARS_FOR_SOLUTION);
  // A quadratic objective together with a cone is refused by every evaluation.
  ASSERT_EQ(KVR_putqobjij(task, 0, 0, 1.0), KVR_RES_OK);
  const int32_t mem[] = {0, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, mem), KVR_RES_OK);
  lpsolution(KVR_SOL_BAS);
  EXPECT_EQ(KVR_getprimalobj(task, KVR_SOL_BAS, &v), KVR_RES_ERR_MIXED_CONIC_AND_NL);
  EXPECT_EQ(KVR_getpviolcon(task, KVR_SOL_BAS, 1, one, &v), KVR_RES_ERR_MIXED_CONIC_AND_NL);
}

// x^2 in the objective and x^2 + x in the constraint, at x = 3, y = 2.
TEST_F(Eval, QuadraticTerms) {
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  // Quadratic terms enter as 1/2 x'Qx, so a coefficient of 2 stands for x^2. The same holds for
  // the constraint's Q below.
  ASSERT_EQ(KVR_putqobjij(task, 0, 0, 2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcfix(task, 1.0), KVR_RES_OK);
  const int32_t zero[] = {0};
  const double two[] = {2.0};
  ASSERT_EQ(KVR_putqconk(task, 0, 1, zero, zero, two), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 0, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_UP, -1e30, 10.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  const double xc[] = {12}, xx[] = {3}, y[] = {2}, slc[] = {0}, suc[] = {0.5}, z[] = {0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, xc, xx, y, slc, suc, z,
                            z, z),
            KVR_RES_OK);
  double pobj = 0, dobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(pobj, 9 + 1);
  // 1 - 9 - suc buc + 1/2 y x'Qx = 1 - 9 - 5 + 18.
  ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(dobj, 1 - 9 - 5 + 18);
  // A violation is never negative, so -1 would reveal an output that was not written.
  double viol = -1;
  // Activity 9 + 3 = 12 matches xc but exceeds the upper bound 10.
  ASSERT_EQ(KVR_getpviolcon(task, KVR_SOL_ITR, 1, zero, &viol), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(viol, 2.0);
  // Reduced cost c + Q0 x - A'y - y Q1 x = 6 - 2 - 12 = -8 on a free variable.
  ASSERT_EQ(KVR_getdviolvar(task, KVR_SOL_ITR, 1, zero, &viol), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(viol, 8.0);
}

TEST_F(Eval, ConesIntegersAndMatrixVariables) {
  ASSERT_EQ(KVR_appendvars(task, 7), KVR_RES_OK);
  // Free variables cannot violate a bound, which keeps the measures down to cones, integrality and
  // matrix values.
  for (int32_t j = 0; j < 7; ++j)
    ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  const int32_t q[] = {0, 1, 2}, e[] = {3, 4, 5};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, q), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_PEXP, 0.0, 3, e), KVR_RES_OK);
  ASSERT_EQ(KVR_putvartype(task, 6, KVR_VAR_TYPE_INT), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(task, 1, std::vector<int32_t>{2}.data()), KVR_RES_OK);
  // xx: quadratic part (1, 3, 4), exponential part on the cone, 2.3 integral.
  const double xx[] = {1, 3, 4, 1, 1, 0, 2.3}, snx[] = {5, 3, 4, -1, 1, 0, 0};
  // Both solutions get the same vector, so differences between their summaries further down come
  // from the rules for each kind of solution and from the matrix values, which only the interior
  // one receives.
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_ITG})
    ASSERT_EQ(KVR_putsolution(task, w, nullptr, nullptr, nullptr, nullptr, xx, nullptr, nullptr,
                              nullptr, nullptr, nullptr, snx),
              KVR_RES_OK);
  // Matrix values are the packed lower triangle, column by column, with the off-diagonal entry
  // unscaled: {1, 2, 1} is the element (0,0), then (1,0), then (1,1).
  const double barx[] = {1, 2, 1}, bars[] = {1, 0, 1};  // [[1, 2], [2, 1]] and I
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars), KVR_RES_OK);
  const int32_t both[] = {1, 0};
  V viol(2);
  ASSERT_EQ(KVR_getpviolcones(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  // Cone 1 comes first and gives 0, since (1, 1, 0) is on its boundary: 1 = 1 * exp(0/1). Cone 0
  // gives (5 - 1)/sqrt(2). The tolerance is wider than the default of expectnear.
  expectnear(viol, {0, 4 * kR}, 1e-12);
  // Dual: snx (5, 3, 4) lies in the quadratic cone; (-1, 1, 0) projects onto
  // (0, 1, 0) in the dual exponential cone (its polar part (-1, 0, 0) is in -K).
  ASSERT_EQ(KVR_getdviolcones(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {1, 0}, 1e-12);
  EXPECT_EQ(KVR_getdviolcones(task, KVR_SOL_ITG, 2, both, viol.data()),
            KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  const int32_t zero[] = {0};
  double v = -1;
  ASSERT_EQ(KVR_getpviolbarvar(task, KVR_SOL_ITR, 1, zero, &v), KVR_RES_OK);
  EXPECT_NEAR(v, 1.0, 1e-12);  // eigenvalues -1 and 3
  // bars is PSD, but with no semidefinite coefficients the dual residual is bars itself.
  ASSERT_EQ(KVR_getdviolbarvar(task, KVR_SOL_ITR, 1, zero, &v), KVR_RES_OK);
  EXPECT_NEAR(v, 1.0, 1e-12);
  const V itr = info(KVR_SOL_ITR), itg = info(KVR_SOL_ITG);
  EXPECT_NEAR(itr[3], 1.0, 1e-12);
  EXPECT_NEAR(itr[4], 4 * kR, 1e-12);
  EXPECT_NEAR(itr[12], 1.0, 1e-12);
  EXPECT_EQ(itr[7], 0.0);  // integrality only for the integer solution
  // 2.3 is 0.3 away from the nearest integer.
  EXPECT_NEAR(itg[7], 0.3, 1e-12);
  EXPECT_EQ(itg[3], 0.0);  // the integer solution has no matrix values
  EXPECT_NEAR(itg[4], 4 * kR, 1e-12);
}

TEST_F(Eval, NormsAndInformationItems) {
  lp();
  lpsolution(KVR_SOL_BAS);
  lpsolution(KVR_SOL_ITG);
  double n[7];
  ASSERT_EQ(KVR_getdualsolutionnorms(task, KVR_SOL_ITG, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                                     &n[6]),
            KVR_RES_OK);
  // The integer solution has no dual part, yet here the call succeeds with zeros, unlike the dual
  // objective and dual violation getters, which refuse it. The array starts uninitialised, so all
  // seven outputs have to be written.
  for (double x : n) EXPECT_EQ(x, 0.0);
  ASSERT_EQ(KVR_getdualsolutionnorms(task, KVR_SOL_BAS, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                                     &n[6]),
            KVR_RES_OK);
  // These are largest absolute values, for y, slc, suc, slx, sux and snx in turn and last for the
  // matrix duals: y = (1, -0.5) gives 1, not the Euclidean length.
  expectnear(V(n, n + 7), {1, 1, 0.5, 0.5, 0, 0, 0});
  ASSERT_EQ(KVR_getprimalsolutionnorms(task, KVR_SOL_BAS, &n[0], &n[1], &n[2]), KVR_RES_OK);
  expectnear(V(n, n + 3), {1.4, 1, 0});

  // The information items read below are filled by this call, so it has to come first.
  ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_BAS), KVR_RES_OK);
  auto dinf = [&](KVRdinfitem_enum item) {
    double x = -7;
    EXPECT_EQ(KVR_getdouinf(task, item, &x), KVR_RES_OK);
    return x;
  };
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_BAS_PRIMAL_OBJ), 0.5);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_BAS_DVIOLCON), 0.3);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_BAS_NRM_XC), 1.4);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_BAS_NRM_SLC), 1.0);
  // The integer update writes its own items and leaves the basic ones alone.
  const double xx[] = {2, 4};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_ITG), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_ITG_NRM_XX), 4.0);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_ITG_PRIMAL_OBJ), 2 + 8 + 0.5);
  // x1 = 4 exceeds its upper bound 3 by 1.
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_ITG_PVIOLVAR), 1.0);
  EXPECT_DOUBLE_EQ(dinf(KVR_DINF_SOL_BAS_NRM_XC), 1.4);
  int32_t sta = -1;
  ASSERT_EQ(KVR_getintinf(task, KVR_IINF_SOL_ITG_SOLSTA, &sta), KVR_RES_OK);
  // Storing values alone does not give the solution a status.
  EXPECT_EQ(sta, KVR_SOL_STA_UNKNOWN);
}

// NaN values stored in a solution are measured as NaN or refused with a
// code; the process never ends and the summary is not written.
TEST_F(Eval, NanValuesGiveACode) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  const int32_t e[] = {0, 1, 2};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_PEXP, 0.0, 3, e), KVR_RES_OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double xx[] = {nan, 1, 1};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  double v = 0;
  const int32_t zero[] = {0};
  // The projection onto the exponential cone cannot handle a NaN, and this surfaces as a return
  // code.
  EXPECT_EQ(KVR_getpviolcones(task, KVR_SOL_ITG, 1, zero, &v), KVR_RES_ERR_INTERNAL);
  EXPECT_EQ(KVR_updatesolutioninfo(task, KVR_SOL_ITG), KVR_RES_ERR_INTERNAL);
  double pviolvar = 0;
  EXPECT_EQ(KVR_getsolutioninfo(task, KVR_SOL_ITG, nullptr, nullptr, &pviolvar, nullptr, &v,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_INTERNAL);
  // v was 0 at the start and was handed to both refused cone evaluations, so the -1 is a value
  // from a failing path and not a distance.
  EXPECT_EQ(v, -1.0);
  // A NaN in a bound-free variable: its violation measure is NaN, never 0.
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_LO, 0.0, 1e30), KVR_RES_OK);
  // The cone output is null this time. The cone measure is then not needed, and the call succeeds
  // although the same NaN still sits in the cone.
  ASSERT_EQ(KVR_getsolutioninfo(task, KVR_SOL_ITG, nullptr, nullptr, &pviolvar, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  // NaN compares unequal to everything, itself included, so only isnan can check it. For the same
  // reason a maximum built on plain comparisons could lose the NaN and report 0.
  EXPECT_TRUE(std::isnan(pviolvar));
}

// The measures of the domain types, including the dual sign.
TEST_F(Eval, DomainMeasures) {
  // One row per measurement: v is multiplied by the sign s and measured against the domain if
  // primal is 1, or against its dual if primal is 0. With R+, s = -1 and v = (1, -2) the tested
  // point is (-1, 2), which misses by 1. The dual of {0} is the whole line and the reverse, hence
  // 0 and 5 for (5, -2). Linear domains report the worst entry, cones a distance: (-6, 3, 4)
  // projects onto the origin, so its whole length sqrt(61) counts.
  struct Case {
    int32_t type, primal;
    V v;
    double s, want;
  } cases[] = {
      {KVR_DOMAIN_RPLUS, 1, {1, -2}, 1, 2},
      {KVR_DOMAIN_RPLUS, 0, {1, -2}, -1, 1},
      {KVR_DOMAIN_RMINUS, 0, {1, -2}, -1, 2},
      {KVR_DOMAIN_RZERO, 0, {5, -2}, 1, 0},
      {KVR_DOMAIN_RZERO, 1, {5, -2}, 1, 5},
      {KVR_DOMAIN_R, 1, {5, -2}, 1, 0},
      {KVR_DOMAIN_R, 0, {5, -2}, -1, 5},
      {KVR_DOMAIN_QUADRATIC_CONE, 1, {1, 3, 4}, 1, 4 * kR},
      {KVR_DOMAIN_QUADRATIC_CONE, 1, {-6, 3, 4}, 1, std::sqrt(61.0)},
      {KVR_DOMAIN_QUADRATIC_CONE, 0, {5, 3, 4}, 1, 0},
      {KVR_DOMAIN_RQUADRATIC_CONE, 1, {1, 1, 1}, 1, 0},
      {KVR_DOMAIN_PRIMAL_EXP_CONE, 1, {-1, -1, -1}, 1, std::sqrt(2.0)},
      {KVR_DOMAIN_DUAL_EXP_CONE, 0, {-1, -1, -1}, 1, std::sqrt(2.0)},
      {KVR_DOMAIN_PRIMAL_POWER_CONE, 1, {0, 0, 1}, 1, std::sqrt(6.0) / 3},
      {KVR_DOMAIN_PRIMAL_GEO_MEAN_CONE, 1, {0, 0, 1}, 1, std::sqrt(6.0) / 3},
      {KVR_DOMAIN_DUAL_POWER_CONE, 0, {0, 0, 1}, 1, std::sqrt(6.0) / 3},
      {KVR_DOMAIN_SVEC_PSD_CONE, 1, {1, std::sqrt(2.0) * 3, 1}, 1, 2},
      {KVR_DOMAIN_SVEC_PSD_CONE, 1, {1, std::sqrt(2.0) * 0.5, 1}, 1, 0},
  };
  // With equal weights the point (0, 0, 1) projects onto (1/3, 1/3, 1/3), at distance sqrt(1/9 +
  // 1/9 + 4/9) = sqrt(6)/3. A dual cone type measured with primal 0 is the primal cone again,
  // which is why the dual power row expects the same value. In the vectorised semidefinite rows
  // the off-diagonal entry carries a factor sqrt(2): the first is [[1, 3], [3, 1]] with
  // eigenvalues -2 and 4.
  const double alpha[] = {3, 3};  // normalised to (1/2, 1/2)
  for (const Case &c : cases) {
    double out = -1;
    ASSERT_EQ(kovrasol_typeviol(task, c.type, c.primal, static_cast<int64_t>(c.v.size()),
                                c.v.data(), 2, alpha, c.s, &out),
              KVR_RES_OK)
        << c.type;
    EXPECT_NEAR(out, c.want, 1e-12) << "type " << c.type << " primal " << c.primal;
  }
  double out = 0;
  // An unknown type ends in an error code; alpha merely supplies two readable values here.
  EXPECT_EQ(kovrasol_typeviol(task, 99, 1, 2, alpha, 0, nullptr, 1, &out), KVR_RES_ERR_INTERNAL);
}

// x = (1, 3, 4); ACC 0: (x0 + 1, x1, x2) - (2, 0, 0) in a quadratic cone,
// ACC 1: x0 + 1 in R+; doty = (1, 3, 4) and (0.5).
TEST_F(Eval, AffineConicConstraints) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  for (int32_t j = 0; j < 3; ++j)
    ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 3), KVR_RES_OK);
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(KVR_putafefentry(task, j, j, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putafeg(task, 0, 1.0), KVR_RES_OK);
  int64_t quad = -1, plus = -1;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &quad), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &plus), KVR_RES_OK);
  // The second constraint reads only the first entry, so both constraints share affine expression
  // 0. Its contributions therefore have to add up wherever the dual values are carried back to the
  // variables.
  const int64_t afes[] = {0, 1, 2};
  const double b0[] = {2, 0, 0}, b1[] = {0};
  ASSERT_EQ(KVR_appendacc(task, quad, 3, afes, b0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendacc(task, plus, 1, afes, b1), KVR_RES_OK);
  const double xx[] = {1, 3, 4}, z[] = {0, 0, 0};
  // The dual values of all affine conic constraints are laid end to end in the order of appending:
  // three for the first, then one for the second. The activities from KVR_evaluateaccs use the
  // same layout.
  const double doty[] = {1, 3, 4, 0.5};
  ASSERT_EQ(KVR_putsolutionnew(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                               nullptr, nullptr, z, z, z, doty),
            KVR_RES_OK);
  V act(4);
  ASSERT_EQ(KVR_evaluateaccs(task, KVR_SOL_ITR, act.data()), KVR_RES_OK);
  expectnear(act, {0, 3, 4, 2});
  const int64_t both[] = {1, 0};
  V viol(2);
  ASSERT_EQ(KVR_getpviolacc(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  // The activity (0, 3, 4) lies 5/sqrt(2) outside the cone, while 2 is in R+.
  expectnear(viol, {0, 5 * kR});
  ASSERT_EQ(KVR_getdviolacc(task, KVR_SOL_ITR, 2, both, viol.data()), KVR_RES_OK);
  expectnear(viol, {0, 4 * kR});
  // doty'(b - g) = 1 (2 - 1) + 0.5 (0 - 1).
  double dobj = 0;
  ASSERT_EQ(KVR_getdualobj(task, KVR_SOL_ITR, &dobj), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(dobj, 0.5);
  // Reduced costs -F'doty = -(1.5, 3, 4) on free variables.
  const int32_t vars[] = {0, 1, 2};
  V dv(3);
  ASSERT_EQ(KVR_getdviolvar(task, KVR_SOL_ITR, 3, vars, dv.data()), KVR_RES_OK);
  // The first entry is 1 + 0.5, because expression 0 is used by both constraints.
  expectnear(dv, {1.5, 3, 4});
  const V itr = info(KVR_SOL_ITR);
  EXPECT_NEAR(itr[5], 5 * kR, 1e-14);
  EXPECT_NEAR(itr[13], 4 * kR, 1e-14);
  // A certificate drops g and b.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_DUAL_INFEAS_CER);
  ASSERT_EQ(KVR_evaluateacc(task, KVR_SOL_ITR, 0, act.data()), KVR_RES_OK);
  // Evaluating one constraint writes only its own three values from the start of the buffer, so
  // the fourth is left out of the comparison.
  expectnear(V(act.begin(), act.begin() + 3), {1, 3, 4});
  // Only the interior solution is measured here.
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  EXPECT_EQ(KVR_getpviolacc(task, KVR_SOL_ITG, 2, both, viol.data()),
            KVR_RES_ERR_UNALLOWED_WHICHSOL);
  const int64_t bad[] = {2};
  EXPECT_EQ(KVR_getpviolacc(task, KVR_SOL_ITR, 1, bad, viol.data()), KVR_RES_ERR_ACC_INVALID_INDEX);
  // The summary does measure affine conic constraints for the integer solution, even though the
  // per-item getter refuses it.
  EXPECT_NEAR(info(KVR_SOL_ITG)[5], 5 * kR, 1e-14);
}

// x = (1, 2): terms over x0 - b in {0} and x1 - b in R+.
TEST_F(Eval, DisjunctiveConstraints) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefentry(task, 0, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefentry(task, 1, 1, 1.0), KVR_RES_OK);
  int64_t zero = -1, plus = -1;
  ASSERT_EQ(KVR_appendrzerodomain(task, 1, &zero), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &plus), KVR_RES_OK);
  ASSERT_EQ(KVR_appenddjcs(task, 5), KVR_RES_OK);
  // The last argument pair of KVR_putdjc splits the domains into terms: one makes two terms of a
  // single domain, two makes one term of both, and e1 an empty term followed by a single one.
  // Within a term the worst violation counts, since all of it must hold; across terms the smallest
  // counts, since one is enough.
  const int64_t doms[] = {zero, plus}, afes[] = {0, 1}, one[] = {1, 1}, two[] = {2}, e1[] = {0, 1};
  const double b0[] = {1, 5}, b1[] = {3, 5}, b2[] = {3, 0};
  ASSERT_EQ(KVR_putdjc(task, 0, 2, doms, 2, afes, b0, 2, one), KVR_RES_OK);  // min(0, 3)
  ASSERT_EQ(KVR_putdjc(task, 1, 2, doms, 2, afes, b1, 2, one), KVR_RES_OK);  // min(2, 3)
  ASSERT_EQ(KVR_putdjc(task, 2, 2, doms, 2, afes, b2, 1, two), KVR_RES_OK);  // max(2, 0)
  // No terms at all: the minimum over nothing is infinity.
  ASSERT_EQ(KVR_putdjc(task, 3, 0, nullptr, 0, nullptr, nullptr, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_putdjc(task, 4, 1, doms, 1, afes, b1, 2, e1), KVR_RES_OK);  // empty first term
  const double xx[] = {1, 2};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_ITG})
    ASSERT_EQ(KVR_putsolution(task, w, nullptr, nullptr, nullptr, nullptr, xx, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              KVR_RES_OK);
  const int64_t all[] = {0, 1, 2, 3, 4};
  V viol(5);
  ASSERT_EQ(KVR_getpvioldjc(task, KVR_SOL_ITR, 5, all, viol.data()), KVR_RES_OK);
  // The last disjunction gives 0 because its empty term holds trivially, although the other term
  // misses by 2. Entry 3 is compared by equality below, as the difference of two infinities is
  // NaN.
  expectnear(V{viol[0], viol[1], viol[2], viol[4]}, {0, 2, 2, 0});
  EXPECT_EQ(viol[3], std::numeric_limits<double>::infinity());  // no term can hold
  EXPECT_EQ(info(KVR_SOL_ITG)[6], std::numeric_limits<double>::infinity());
}

// One 2 x 2 matrix variable, barC = I, barA = 2 I, barX = [[1, 0.5], [0.5, 2]].
TEST_F(Eval, SemidefiniteCoefficients) {
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(task, 1, std::vector<int32_t>{2}.data()), KVR_RES_OK);
  const int32_t sub[] = {0, 1};
  const double ones[] = {1, 1};
  int64_t eye = -1;
  // The identity is given by its two diagonal entries and stored once; the objective uses it with
  // weight 1 and the constraint with weight 2.
  ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 2, sub, sub, ones, &eye), KVR_RES_OK);
  const double w1[] = {1.0}, w2[] = {2.0};
  ASSERT_EQ(KVR_putbarcj(task, 0, 1, &eye, w1), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, &eye, w2), KVR_RES_OK);
  // With no finite bound on the constraint, its violation can come only from xc differing from the
  // activity.
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  const double xc[] = {5}, y[] = {0.25}, z[] = {0};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, xc, nullptr, y, z, z,
                            nullptr, nullptr, nullptr),
            KVR_RES_OK);
  const double barx[] = {1, 0.5, 2}, bars[] = {0.5, 0, 0.5};
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars), KVR_RES_OK);
  double pobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(pobj, 3.0);  // trace barX
  const int32_t zero[] = {0};
  double v = -1;
  // The activity 2 trace barX = 6 against the stored 5.
  ASSERT_EQ(KVR_getpviolcon(task, KVR_SOL_ITR, 1, zero, &v), KVR_RES_OK);
  EXPECT_DOUBLE_EQ(v, 1.0);
  // barC - y barA = 0.5 I = bars: no residual, bars PSD.
  ASSERT_EQ(KVR_getdviolbarvar(task, KVR_SOL_ITR, 1, zero, &v), KVR_RES_OK);
  EXPECT_NEAR(v, 0.0, 1e-14);
  const double y2[] = {0.5};
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, xc, nullptr, y2, z, z,
                            nullptr, nullptr, nullptr),
            KVR_RES_OK);
  // KVR_putsolution takes no matrix values, so bars is stored again to be in place for the
  // measurement.
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars), KVR_RES_OK);
  ASSERT_EQ(KVR_getdviolbarvar(task, KVR_SOL_ITR, 1, zero, &v), KVR_RES_OK);
  EXPECT_NEAR(v, 0.5, 1e-14);  // residual 0 - bars
}

}  // namespace kovrasoleval_test
