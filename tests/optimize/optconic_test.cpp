/*
 * Runs the conic optimizer's helpers and its entry on problems small enough to work out by hand.
 * Inputs are built column by column in a local record that lends raw pointers to the calls under
 * test, so the record has to outlive them. A dual is built from such a problem, filled with
 * hand-set values and mapped back to the primal. The entry runs with a scripted solver hooked in
 * through a global function pointer, which has to be put back afterwards. Printed output is
 * compared as text captured by the environment.
 */
#include "optimize/optconic.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"

namespace optconic_test {

// Builds the three environments in order of dependence, since the buffer and math environments are
// created from the system one, and frees them in reverse.
class BarViol : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    env = mathenv_create(sys, buf);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override {
    mathenv_free(&env);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *env = nullptr;
};

// Blocks [[1, 2], [2, 1]] (eigenvalues -1, 3), diag(1, -2, 1) (the Cholesky
// attempt fails, the eigenvalues decide), the identity of order 3 (settled by
// Cholesky) and [-0.5], packed one after another.
TEST_F(BarViol, SmallestEigenvaluesOfPackedBlocks) {
  // Each block stores one triangle column by column, diagonal first, so order n takes n(n+1)/2
  // values: 3, 6, 6 and 1 here, and the last block starts at offset 15.
  const int32_t dims[] = {2, 3, 3, 1};
  const std::vector<double> packed = {1, 2, 1,  1, 0, 0, -2, 0, 1,  1, 0, 0, 1, 0, 1,  -0.5};
  std::vector<double> viol(4, -1);
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 4, 1.0, nullptr, viol.data()),
            0);
  // The violation is how far the smallest eigenvalue lies below zero: -1 gives 1, -2 gives 2, the
  // identity's 1 gives 0 and -0.5 gives 0.5.
  const double want[] = {1, 2, 0, 0.5};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(viol[k], want[k], 1e-12) << k;
  // Scaled by -1: [[-1, -2], [-2, -1]] has eigenvalues -3 and 1.
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 1, -1.0, nullptr, viol.data()),
            0);
  EXPECT_NEAR(viol[0], 3, 1e-12);
  // A listed block is read at its own place among all blocks.
  const int32_t list[] = {3, 1};
  // Results follow the order of the list, not the block numbers: viol[0] belongs to block 3 and
  // viol[1] to block 1. The count 2 is the length of the list.
  ASSERT_EQ(optconic_barvarviol(sys, buf, env, dims, packed.data(), 2, 1.0, list, viol.data()), 0);
  EXPECT_NEAR(viol[0], 0.5, 1e-12);
  EXPECT_NEAR(viol[1], 2, 1e-12);
}

// A problem in the optimizer's input form, built from dense columns.
struct Problem {
  int32_t m = 0, n = 0;
  std::vector<double> c, blc, buc, blx, bux, val;
  std::vector<int32_t> bkc, bkx, sub;
  std::vector<int64_t> ptrb, ptre;
  // Owned here and freed by the destructor; view() only lends it. It is made from the Env's
  // system, so the Env must be declared before the Problem.
  afcoco *cones = nullptr;
  sysenv *sys = nullptr;
  // Rows start out fixed at 1; a test that needs other keys or bounds overwrites the vectors
  // before it takes a view.
  Problem(prtest::Env &env, int32_t rows) : m(rows), sys(env.sys) {
    bkc.assign(m, KVR_BK_FX);
    blc.assign(m, 1.0);
    buc.assign(m, 1.0);
    cones = afcoco_create(env.sys, env.menv, 64, 16, 64);
  }
  ~Problem() { afcoco_free(&cones); }
  // Appends one column and returns its index. Only a free key changes the default bounds (0 and
  // 1e30), so a ranged variable needs its real bounds written afterwards. The cost is 1 until
  // replaced.
  int32_t var(int32_t bk, std::vector<std::pair<int32_t, double>> col) {
    ptrb.push_back(static_cast<int64_t>(sub.size()));
    for (auto [i, a] : col) {
      sub.push_back(i);
      val.push_back(a);
    }
    ptre.push_back(static_cast<int64_t>(sub.size()));
    bkx.push_back(bk);
    blx.push_back(bk == KVR_BK_FR ? -1e30 : 0.0);
    bux.push_back(1e30);
    c.push_back(1.0);
    return n++;
  }
  // The pointers lead into the vectors and the counts are copied, so a view is taken after the
  // last var() call: a further column could move the storage and would not be counted.
  optconic_problem view() {
    optconic_problem p{};
    p.numcon = m;
    p.numvar = n;
    p.c = c.data();
    p.poolsize = static_cast<int64_t>(sub.size());
    p.ptrb = ptrb.data();
    p.ptre = ptre.data();
    p.sub = sub.data();
    p.val = val.data();
    p.bkc = bkc.data();
    p.blc = blc.data();
    p.buc = buc.data();
    p.bkx = bkx.data();
    p.blx = blx.data();
    p.bux = bux.data();
    p.cones = cones;
    return p;
  }
};

// Few rows against many cone columns: the primal's normal equations are the
// small ones. Many inequality rows over three variables: the dual's.
TEST(ConicForm, QuickTests) {
  prtest::Env env;
  {
    Problem p(env, 1);
    for (int32_t k = 0; k < 2; ++k) {
      std::vector<int64_t> mem;
      // The cone's member list is made of the indices var() returns, so the two cones share no
      // variable: ten columns against a single row.
      for (int32_t s = 0; s < 5; ++s) mem.push_back(p.var(KVR_BK_FR, {{0, 1.0}}));
      afcoco_append(p.cones, AFCOCO_TYPE_QUAD, 5, nullptr, mem.data());
    }
    const optconic_problem v = p.view();
    // The answers use the same numbers as the solveform setting: 1 for the primal, -1 for the
    // dual.
    EXPECT_EQ(optconic_chooseform(env.sys, &v), 1);
  }
  {
    Problem p(env, 20);
    std::vector<std::pair<int32_t, double>> col;
    for (int32_t i = 0; i < 20; ++i) col.push_back({i, 1.0 + i});
    std::fill(p.bkc.begin(), p.bkc.end(), KVR_BK_LO);
    for (int32_t j = 0; j < 3; ++j) p.var(KVR_BK_FR, col);
    const optconic_problem v = p.view();
    EXPECT_EQ(optconic_chooseform(env.sys, &v), -1);
  }
}

// What the entry solves, by the setting and the problem; the begin event's
// answer is ignored and the end event's becomes a successful run's result.
struct EntryRun {
  int32_t code = 0;
  int32_t calls = 0;
  // The solver hook is a plain static function, so it finds the running test through this pointer.
  // It is dereferenced unchecked and must be set before the entry is called.
  static EntryRun *now;
  // Takes the solver's place: it sets both statuses to 1, computes no point and returns the code
  // the test chose.
  static int32_t intpnt(const optconic_env *, canonical *can, intpnt_param *, intpnt_stats *,
                        intpnt_callbackfn, void *) {
    ++now->calls;
    can->prosta = can->solsta = 1;
    return now->code;
  }
  // Events in order of arrival, so that the first and the last can be checked.
  std::vector<int32_t> events;
  int32_t answer = 0;
  static int32_t upstream(void *h, int32_t event, optconic_info *) {
    auto *self = static_cast<EntryRun *>(h);
    self->events.push_back(event);
    return self->answer;
  }
};
EntryRun *EntryRun::now = nullptr;

TEST(ConicForm, EntryChoosesTheForm) {
  prtest::Env env;
  // minimize x subject to x >= 1 (a row), x free.
  Problem p(env, 1);
  p.bkc[0] = KVR_BK_LO;
  p.var(KVR_BK_FR, {{0, 1.0}});
  const optconic_problem v = p.view();
  // One row and one variable, so length 1 is enough for every result array in either form.
  std::vector<int32_t> skc(1), skx(1);
  std::vector<double> xc(1), xx(1), y(1), slc(1), suc(1), slx(1), sux(1);
  optconic_result res{};
  res.skc = skc.data();
  res.skx = skx.data();
  res.xc = xc.data();
  res.xx = xx.data();
  res.y = y.data();
  res.slc = slc.data();
  res.suc = suc.data();
  res.slx = slx.data();
  res.sux = sux.data();
  optconic_env oenv{env.sys, nullptr, env.buf, env.buf2, env.menv, ""};
  EntryRun run;
  EntryRun::now = &run;
  // The hook is global. Up to the line that restores it the test uses only EXPECT checks, which do
  // not return early, so a failure here cannot leave the scripted solver behind for other tests.
  optconic_intpnt = EntryRun::intpnt;
  optconic_param param{};
  optconic_defaultparam(&param);
  optconic_info info{};
  const struct {
    int32_t form, wantdual;
  } cases[] = {{1, 0}, {-1, 1}};
  for (const auto &c : cases) {
    param.solveform = c.form;
    // Cleared on each pass, so a solvedual left by the previous form cannot satisfy the check.
    info = optconic_info{};
    run.events.clear();
    run.answer = 1;
    // The solver returned 0, so the 1 expected here can only be the callback's answer.
    EXPECT_EQ(optconic_optimize(&oenv, &param, &v, 0, &res, nullptr, &info, &run,
                                EntryRun::upstream),
              1)
        << c.form;
    EXPECT_EQ(info.solvedual, c.wantdual);
    EXPECT_EQ(run.events.front(), OPTCONIC_EV_BEGIN);
    EXPECT_EQ(run.events.back(), OPTCONIC_EV_END);
  }
  // A failed run keeps its own code.
  run.code = 8;
  // The callback still answers 1, yet the solver's 8 must come through.
  param.solveform = 1;
  EXPECT_EQ(optconic_optimize(&oenv, &param, &v, 0, &res, nullptr, &info, &run, EntryRun::upstream),
            8);
  optconic_intpnt = optconic_defaultintpnt;
}

// The dual of: row 0 in [1, 3] (x0 + 2 x1), row 1 <= 4 (3 x0), row 2 free
// (x1); x0 >= 0.5, x1 in [-1, 2]; a zero cone over x1.
TEST(ConicDual, BuildAndMapBack) {
  prtest::Env env;
  Problem p(env, 3);
  p.bkc = {KVR_BK_RA, KVR_BK_UP, KVR_BK_FR};
  p.blc = {1, -1e30, -1e30};
  p.buc = {3, 4, 1e30};
  p.var(KVR_BK_LO, {{0, 1.0}, {1, 3.0}});
  p.var(KVR_BK_RA, {{0, 2.0}, {2, 1.0}});
  p.blx = {0.5, -1};
  p.bux = {1e30, 2};
  p.c = {1, 2};
  const int64_t mem[] = {1};
  afcoco_append(p.cones, AFCOCO_TYPE_ZERO, 1, nullptr, mem);
  optconic_problem v = p.view();
  // Problem has no constant term, so it is set on the view itself.
  v.cfix = 5;
  optconic_dual d{};
  ASSERT_EQ(optconic_builddual(env.sys, env.menv, &v, &d), 0);
  const optconic_problem &q = d.prob;
  // One equation per primal variable, with its cost as right-hand side. The eight columns are
  // three rows, a second side for the ranged row, three finite bounds and one cone member.
  ASSERT_EQ(q.numcon, 2);
  ASSERT_EQ(q.numvar, 8);
  // The dual is written as a minimization, so the constant changes sign. Lower sides cost minus
  // their bound and upper sides plus theirs: row 0 in [1, 3] gives -1 and 3.
  EXPECT_EQ(q.cfix, -5);
  for (int32_t j = 0; j < 2; ++j) {
    EXPECT_EQ(q.bkc[j], KVR_BK_FX);
    EXPECT_EQ(q.blc[j], p.c[j]);
  }
  // Per dual variable: cost, key and column.
  const struct {
    double cost;
    int32_t key;
    std::vector<std::pair<int32_t, double>> col;
  } want[] = {{-1, KVR_BK_LO, {{0, 1}, {1, 2}}},   // row 0, lower side
              {4, KVR_BK_LO, {{0, -3}}},            // row 1, upper side
              {0, KVR_BK_FX, {{1, 1}}},             // row 2, free: fixed at 0
              {3, KVR_BK_LO, {{0, -1}, {1, -2}}},   // row 0, upper side
              {-0.5, KVR_BK_LO, {{0, 1}}},          // x0 >= 0.5
              {1, KVR_BK_LO, {{1, 1}}},             // x1 >= -1
              {2, KVR_BK_LO, {{1, -1}}},            // x1 <= 2
              {0, KVR_BK_FR, {{1, 1}}}};            // the cone's dual
  for (int32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(q.c[k], want[k].cost);
    EXPECT_EQ(q.bkx[k], want[k].key);
    std::vector<std::pair<int32_t, double>> col;
    for (int64_t t = q.ptrb[k]; t < q.ptre[k]; ++t) col.push_back({q.sub[t], q.val[t]});
    EXPECT_EQ(col, want[k].col);
  }
  ASSERT_EQ(q.cones->num, 1);
  // The dual of a zero cone is unrestricted, hence a free cone over the last column, number 7.
  EXPECT_EQ(q.cones->type[0], AFCOCO_TYPE_FREE);
  EXPECT_EQ(afcoco_getidx(q.cones, 0)[0], 7);

  // A dual solution and what the primal gets from it.
  const int32_t keys[] = {KVR_SK_LOW, KVR_SK_BAS, KVR_SK_FIX,   KVR_SK_SUPBAS,
                          KVR_SK_LOW, KVR_SK_BAS, KVR_SK_LOW, KVR_SK_SUPBAS};
  // The values need not solve the dual; they are distinct enough to show where each one lands.
  const double x[] = {0.5, 0, 0, 0.25, 0.75, 0, 1.5, -0.3}, y[] = {-2, 1},
               sl[] = {0, 0.1, 0.2, 0, 0, 0, 0, 0}, su[] = {0, 0, 0.05, 0, 0, 0, 0, 0};
  std::copy(keys, keys + 8, d.res.skx);
  std::copy(x, x + 8, d.res.xx);
  std::copy(y, y + 2, d.res.y);
  std::copy(sl, sl + 8, d.res.slx);
  std::copy(su, su + 8, d.res.sux);
  d.res.skn[0] = 3;
  std::vector<int32_t> skc(3), skx(2), skn(1);
  std::vector<double> xc(3), yy(3), slc(3), suc(3), xx(2), slx(2), sux(2), doty(1);
  // Start offsets of the only cone, used for both its key and its dual values.
  const int64_t zero[] = {0, 1};
  optconic_result r{};
  r.skc = skc.data();
  r.skx = skx.data();
  r.skn = skn.data();
  r.sknptr = zero;
  r.xc = xc.data();
  r.y = yy.data();
  r.slc = slc.data();
  r.suc = suc.data();
  r.xx = xx.data();
  r.slx = slx.data();
  r.sux = sux.data();
  r.doty = doty.data();
  r.dotyptr = zero;
  // Primal and dual infeasibility change places, as in 4 to 5 and 5 to 4. The factor s says
  // whether bounds enter the row values: 1 for solutions, 0 for certificates.
  const struct {
    int32_t prosta, solsta, wantprosta, wantsolsta;
    double s;
  } statuses[] = {{1, 1, 1, 1, 1.0}, {4, 5, 5, 6, 0.0}, {5, 2, 4, 3, 1.0}, {7, 8, 7, 7, 0.0}};
  for (const auto &st : statuses) {
    SCOPED_TRACE(st.solsta);
    d.res.prosta = st.prosta;
    d.res.solsta = st.solsta;
    optconic_mapdual(env.sys, &v, &d, &r);
    EXPECT_EQ(r.prosta, st.wantprosta);
    EXPECT_EQ(r.solsta, st.wantsolsta);
    // Row 0 has two columns: the lower is keyed LOW, at its own bound, and the upper SUPBAS, so
    // the row is taken to sit at its upper side.
    EXPECT_EQ(skc, (std::vector<int32_t>{KVR_SK_UPR, KVR_SK_UPR, KVR_SK_SUPBAS}));
    EXPECT_EQ(xc[0], -(1 * -2 + 2 * 1));
    // A one-sided row's activity comes from its bound and the column's slack, not from xx: 4 - 0.1
    // = 3.9, though 3 x0 would be 6. For a certificate the 4 drops out, leaving -0.1.
    EXPECT_DOUBLE_EQ(xc[1], st.s * 4 - 0.1);
    EXPECT_DOUBLE_EQ(xc[2], 0.2 - 0.05);
    EXPECT_EQ(slc, (std::vector<double>{0.5, 0, 0}));
    EXPECT_EQ(suc, (std::vector<double>{0.25, 0, 0}));
    // The row dual is lower minus upper: 0.5 - 0.25 = 0.25.
    EXPECT_EQ(yy, (std::vector<double>{0.25, 0, 0}));
    // The primal point is the negated dual of the two equations: (-2, 1) becomes (2, -1).
    EXPECT_EQ(xx, (std::vector<double>{2, -1}));
    EXPECT_EQ(skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS}));
    EXPECT_EQ(slx, (std::vector<double>{0.75, 0}));
    EXPECT_EQ(sux, (std::vector<double>{0, 1.5}));
    EXPECT_EQ(doty[0], -0.3);
    EXPECT_EQ(skn[0], 8);
  }
  optconic_freedual(&d);
}

// The checker prints only the objective lines at level 0, and a violated
// bound with its line from level 2 on.
TEST(ConicCheck, LinearSolutionLines) {
  prtest::Env env;
  // x0 + x1 = 2 (FX), x0 >= 0, x1 in [0, 1]; the point (3, -1) breaks x1's bound.
  const int64_t ptrb[] = {0, 1}, ptre[] = {1, 2};
  const int32_t sub[] = {0, 0}, bkc[] = {KVR_BK_FX}, bkx[] = {KVR_BK_LO, KVR_BK_RA};
  const double val[] = {1, 1}, c[] = {1, 1}, blc[] = {2}, buc[] = {2}, blx[] = {0, 0},
               bux[] = {1e30, 1}, xc[] = {2}, xx[] = {3, -1}, y[] = {1}, sl[] = {1}, su[] = {0},
               slx[] = {0, 0}, sux[] = {0, 0};
  optconic_checklinear(env.sys, env.buf, env.menv, 0, 1, 1e-6, 1e-6, 1e-6, 1e-6, 1e-3, 0.5, 2,
                       nullptr, c, ptrb, ptre, sub, val, bkc, blc, buc, bkx, blx, bux,
                       KVR_SOL_STA_OPTIMAL, nullptr, nullptr, xc, xx, y, sl, su, slx, sux);
  // The dual objective is a running sum: it starts at the constant 0.5, and the row adds its bound
  // times its dual, 2 * 1, to reach 2.5.
  EXPECT_EQ(env.printed,
            "cfix: 5.000000e-01 dobj: 5.000000e-01\nConstraint dobj: 2.500000e+00\n");
  // Captured text accumulates, so the first call's lines are dropped before the second.
  env.printed.clear();
  optconic_checklinear(env.sys, env.buf, env.menv, 2, 1, 1e-6, 1e-6, 1e-6, 1e-6, 1e-3, 0.5, 2,
                       nullptr, c, ptrb, ptre, sub, val, bkc, blc, buc, bkx, blx, bux,
                       KVR_SOL_STA_OPTIMAL, nullptr, nullptr, xc, xx, y, sl, su, slx, sux);
  EXPECT_NE(env.printed.find("blx     : 1      bk: RA bl: 0.000000e+00"), std::string::npos)
      << env.printed;
  // The objective is 3 - 1 + 0.5 = 2.5, and the largest violation is x1's distance below its
  // bound, 0 - (-1) = 1.
  EXPECT_NE(env.printed.find("primal            2.5000000000e+00    1.00e+00"), std::string::npos)
      << env.printed;
  EXPECT_EQ(env.printed.find("Primal viol"), std::string::npos);
}

}  // namespace optconic_test
