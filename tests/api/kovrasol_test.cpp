// Solutions of a task: whole-solution round trips of the three types, the
// status maps of data changes, the constraint-bound rule, slices and single
// items with their refusals, semidefinite values, ACC duals, capacity changes
// and the copy for a clone.
#include "api/kovrasol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/kovra.h"

namespace kovrasol_test {

struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

class TaskSolutions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  int32_t solsta(int32_t w) {
    int32_t v = -1;
    EXPECT_EQ(KVR_getsolsta(task, w, &v), KVR_RES_OK);
    return v;
  }
  int32_t prosta(int32_t w) {
    int32_t v = -1;
    EXPECT_EQ(KVR_getprosta(task, w, &v), KVR_RES_OK);
    return v;
  }
  bool defined(int32_t w) {
    int32_t d = -1;
    EXPECT_EQ(KVR_solutiondef(task, w, &d), KVR_RES_OK);
    return d == 1;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(TaskSolutions, WholeSolutionsRoundTripWithTheirTypesItems) {
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_LOW, KVR_SK_UPR}, skx[] = {KVR_SK_BAS, KVR_SK_FIX};
  const double xc[] = {1, 2, 3}, xx[] = {4, 5}, y[] = {6, 7, 8}, slc[] = {9, 10, 11};
  const double suc[] = {12, 13, 14}, slx[] = {15, 16}, sux[] = {17, 18}, snx[] = {19, 20};
  const double seen = -99.0;
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    ASSERT_EQ(KVR_putsolution(task, w, skc, skx, nullptr, xc, xx, y, slc, suc, slx, sux, snx),
              KVR_RES_OK);
    int32_t pro = -1, sol = -1, k[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    std::vector<double> out[9];
    for (auto &v : out) v.assign(3, seen);
    ASSERT_EQ(KVR_getsolution(task, w, &pro, &sol, k[0], k[1], nullptr, out[0].data(),
                              out[1].data(), out[2].data(), out[3].data(), out[4].data(),
                              out[5].data(), out[6].data(), out[7].data()),
              KVR_RES_OK);
    EXPECT_EQ(pro, KVR_PRO_STA_UNKNOWN);
    EXPECT_EQ(sol, KVR_SOL_STA_UNKNOWN);
    EXPECT_EQ(std::vector<int32_t>(k[0], k[0] + 3), std::vector<int32_t>(skc, skc + 3));
    EXPECT_EQ(std::vector<int32_t>(k[1], k[1] + 2), std::vector<int32_t>(skx, skx + 2));
    EXPECT_EQ(out[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(out[1], (std::vector<double>{4, 5, seen}));
    // The integer solution has no duals; only the interior one conic duals.
    bool duals = w != KVR_SOL_ITG;
    EXPECT_EQ(out[2][0], duals ? 6 : seen) << w;
    EXPECT_EQ(out[4][2], duals ? 14 : seen) << w;
    EXPECT_EQ(out[6][1], duals ? 18 : seen) << w;
    EXPECT_EQ(out[7][0], w == KVR_SOL_ITR ? 19 : seen) << w;
  }
  // Missing arrays store zeros.
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  double xcout[3] = {5, 5, 5};
  ASSERT_EQ(KVR_getxc(task, KVR_SOL_ITR, xcout), KVR_RES_OK);
  EXPECT_EQ(xcout[1], 0.0);
  EXPECT_EQ(KVR_putsolution(task, 3, skc, skx, nullptr, xc, xx, y, slc, suc, slx, sux, snx),
            KVR_RES_ERR_INVALID_WHICHSOL);
  EXPECT_EQ(KVR_getsolution(task, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_ERR_INVALID_WHICHSOL);
  ASSERT_EQ(KVR_deletesolution(task, KVR_SOL_ITG), KVR_RES_OK);
  EXPECT_EQ(KVR_getsolution(task, KVR_SOL_ITG, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            KVR_RES_ERR_UNDEF_SOLUTION);
  int32_t isdef = 7;
  EXPECT_EQ(KVR_solutiondef(task, 3, &isdef), KVR_RES_ERR_INVALID_WHICHSOL);
  EXPECT_EQ(isdef, 0);
  EXPECT_EQ(KVR_deletesolution(task, KVR_SOL_ITG), KVR_RES_OK);  // undefined: nothing
}

TEST_F(TaskSolutions, ABasicSolutionCountsItsBasicKeys) {
  const int32_t two[] = {KVR_SK_BAS, KVR_SK_LOW, KVR_SK_LOW}, one[] = {KVR_SK_BAS, KVR_SK_LOW};
  const int32_t four[] = {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_BAS};
  auto put = [&](const int32_t *skc, const int32_t *skx) {
    return KVR_putsolution(task, KVR_SOL_BAS, skc, skx, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  EXPECT_EQ(put(two, nullptr), KVR_RES_OK);  // a warning: the result stays 0
  EXPECT_EQ(rep.codes.back(), KVR_RES_WRN_TOO_FEW_BASIS_VARS);
  EXPECT_EQ(rep.texts.back(),
            "Too few basis variables are specified: 1 are given and 3 are expected.");
  int32_t stored[3];
  ASSERT_EQ(KVR_getskc(task, KVR_SOL_BAS, stored), KVR_RES_OK);  // stored all the same
  EXPECT_EQ(stored[0], KVR_SK_BAS);
  EXPECT_EQ(put(four, one), KVR_RES_OK);
  EXPECT_EQ(rep.texts.back(),
            "Too many basis variables are specified: 4 are given and 3 are expected.");
  size_t before = rep.codes.size();
  const int32_t both[] = {KVR_SK_BAS, KVR_SK_BAS};
  EXPECT_EQ(put(two, both), KVR_RES_OK);
  EXPECT_EQ(put(four, nullptr), KVR_RES_OK);
  EXPECT_EQ(rep.codes.size(), before);
}

// One table over the status maps of data changes. Each row gives a problem
// and a solution status before a change and what they become.
TEST_F(TaskSolutions, StatusMapsOfDataChanges) {
  enum Change { OBJ, PRIMAL, CONS, VARS, ACHANGE, RESET };
  struct Row {
    Change change;
    int32_t pro, sol, newpro, newsol;
  } rows[] = {
      // The objective: an optimum is no longer known, feasibility stays.
      {OBJ, 1, 1, 2, 0}, {OBJ, 2, 2, 2, 2}, {OBJ, 3, 3, 0, 0}, {OBJ, 4, 4, 4, 2},
      {OBJ, 5, 5, 0, 5}, {OBJ, 6, 6, 4, 0}, {OBJ, 7, 7, 0, 0}, {OBJ, 8, 8, 0, 0},
      {OBJ, 0, 9, 0, 2}, {OBJ, 0, 0, 0, 0},
      // Variable bounds: dual feasibility stays, every other solution status goes.
      {PRIMAL, 1, 1, 3, 0}, {PRIMAL, 2, 2, 0, 0}, {PRIMAL, 3, 3, 3, 3}, {PRIMAL, 4, 4, 0, 3},
      {PRIMAL, 5, 5, 5, 0}, {PRIMAL, 6, 6, 5, 0}, {PRIMAL, 7, 7, 0, 0}, {PRIMAL, 8, 9, 0, 0},
      // Constraints appended.
      {CONS, 1, 1, 3, 3}, {CONS, 2, 2, 0, 0}, {CONS, 3, 3, 3, 3}, {CONS, 4, 4, 4, 3},
      {CONS, 5, 5, 0, 5}, {CONS, 6, 6, 4, 0}, {CONS, 7, 9, 0, 0}, {CONS, 8, 8, 0, 0},
      // Variables appended.
      {VARS, 1, 1, 2, 0}, {VARS, 2, 2, 2, 2}, {VARS, 3, 3, 0, 0}, {VARS, 4, 4, 4, 2},
      {VARS, 5, 5, 0, 5}, {VARS, 6, 6, 4, 0}, {VARS, 7, 9, 0, 0}, {VARS, 0, 7, 0, 0},
      // A single entry of A, and the changes that void everything.
      {ACHANGE, 1, 1, 0, 0}, {ACHANGE, 4, 5, 0, 0}, {RESET, 1, 1, 0, 0}, {RESET, 6, 9, 0, 0},
  };
  const int32_t w = KVR_SOL_BAS;
  ASSERT_EQ(KVR_putxx(task, w, std::vector<double>(2, 0.0).data()), KVR_RES_OK);
  for (const Row &r : rows) {
    kovrasol_putprosta(task, w, r.pro);
    kovrasol_putsolsta(task, w, r.sol);
    switch (r.change) {
      case OBJ: kovrasol_objchanged(task); break;
      case PRIMAL: kovrasol_primalchanged(task); break;
      case CONS: ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK); break;
      case VARS: ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK); break;
      case ACHANGE: kovrasol_achanged(task); break;
      case RESET: kovrasol_resetstatus(task); break;
    }
    EXPECT_EQ(prosta(w), r.newpro) << r.change << ": " << r.pro << " " << r.sol;
    EXPECT_EQ(solsta(w), r.newsol) << r.change << ": " << r.pro << " " << r.sol;
  }
  // The maps touch defined solutions only; a reset touches every slot.
  kovrasol_putsolsta(task, KVR_SOL_ITG, 1);
  kovrasol_objchanged(task);
  EXPECT_EQ(task->sols.solsta[KVR_SOL_ITG], 1);
  kovrasol_resetstatus(task);
  EXPECT_EQ(task->sols.solsta[KVR_SOL_ITG], 0);

  // The rule of a changed constraint bound, for constraint 0 with activity x.
  const double inf = 1.0e30;
  struct BoundRow {
    int32_t oldkey;
    double oldlo, oldup;
    int32_t key;
    double lo, up, x;
    int32_t w, pro, sol, newpro, newsol;
  } bounds[] = {
      // Lower bound raised past x: only dual feasibility is left.
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1, inf, 0.5, KVR_SOL_ITR, 1, 1, 3, 3},
      // Raised but still met: the optimum is only primal and dual feasible.
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1, inf, 2.0, KVR_SOL_ITR, 1, 1, 1, 4},
      // Within the tolerance nothing is tightened (step 4 still applies).
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1e-9, inf, -1.0, KVR_SOL_ITR, 1, 1, 1, 4},
      // A free constraint given both sides around x keeps its optimum.
      {KVR_BK_FR, -inf, inf, KVR_BK_RA, 1, 3, 2.0, KVR_SOL_ITR, 1, 1, 1, 1},
      {KVR_BK_FR, -inf, inf, KVR_BK_FX, 2, 2, 2.0, KVR_SOL_ITR, 1, 1, 1, 1},
      {KVR_BK_FR, -inf, inf, KVR_BK_LO, 1, inf, 2.0, KVR_SOL_ITR, 1, 1, 1, 4},
      // The same bounds stored again still drop the optimum.
      {KVR_BK_RA, 1, 3, KVR_BK_RA, 1, 3, 2.0, KVR_SOL_ITR, 1, 1, 1, 4},
      // A side removed: primal feasibility only.
      {KVR_BK_LO, 0, inf, KVR_BK_UP, -inf, 5, 2.0, KVR_SOL_ITR, 1, 1, 2, 2},
      // Upper bound lowered below x.
      {KVR_BK_UP, -inf, 5, KVR_BK_UP, -inf, 1, 2.0, KVR_SOL_ITR, 2, 9, 0, 0},
      // Infeasibility claims weaken; certificates of kind 7 and 8 stay.
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1, inf, 5.0, KVR_SOL_ITR, 5, 5, 0, 0},
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 0, inf, 5.0, KVR_SOL_ITR, 6, 7, 5, 7},
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 0, inf, 5.0, KVR_SOL_ITR, 8, 8, 8, 8},
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 0, inf, 5.0, KVR_SOL_ITR, 4, 9, 0, 2},
      // The basic solution measures with its own tolerance (1e-6 by default).
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1, inf, 1 - 1e-7, KVR_SOL_BAS, 1, 1, 1, 4},
      {KVR_BK_LO, 0, inf, KVR_BK_LO, 1, inf, 1 - 1e-7, KVR_SOL_ITR, 1, 1, 3, 3},
  };
  for (const BoundRow &b : bounds) {
    ASSERT_EQ(KVR_putconsolutioni(task, 0, b.w, KVR_SK_BAS, b.x, 0, 0), KVR_RES_OK);
    kovrasol_putprosta(task, b.w, b.pro);
    kovrasol_putsolsta(task, b.w, b.sol);
    task->data.bkc[0] = b.key;
    task->data.blc[0] = b.lo;
    task->data.buc[0] = b.up;
    kovrasol_conboundchanged(task, 0, b.oldkey, b.oldlo, b.oldup);
    EXPECT_EQ(prosta(b.w), b.newpro) << b.oldkey << "->" << b.key << " x " << b.x;
    EXPECT_EQ(solsta(b.w), b.newsol) << b.oldkey << "->" << b.key << " x " << b.x;
  }
}

TEST_F(TaskSolutions, AppendsGiveNewItemsTheirStartingValues) {
  const double xx[] = {1.5, 2.5}, y[] = {1, 2, 3};
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_BAS};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS})
    ASSERT_EQ(KVR_putsolution(task, w, skc, nullptr, nullptr, nullptr, xx, y, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
              KVR_RES_OK);
  // Far beyond the capacities: the arrays are regrown with their values.
  ASSERT_EQ(KVR_appendcons(task, 20), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 20), KVR_RES_OK);
  std::vector<int32_t> keys(23);
  std::vector<double> yout(23), xout(22);
  ASSERT_EQ(KVR_getskc(task, KVR_SOL_BAS, keys.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_gety(task, KVR_SOL_BAS, yout.data()), KVR_RES_OK);
  EXPECT_EQ(keys[22], KVR_SK_BAS);  // a new constraint is basic in a basic solution
  EXPECT_EQ(yout[2], 3.0);
  EXPECT_EQ(yout[3], 0.0);
  ASSERT_EQ(KVR_getskc(task, KVR_SOL_ITR, keys.data()), KVR_RES_OK);
  EXPECT_EQ(keys[22], KVR_SK_UNK);
  ASSERT_EQ(KVR_getskx(task, KVR_SOL_ITR, keys.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, xout.data()), KVR_RES_OK);
  EXPECT_EQ(keys[21], KVR_SK_FIX);  // a new variable is fixed at its lower bound 0
  EXPECT_EQ(xout[1], 2.5);
  EXPECT_EQ(xout[21], 0.0);
  // Cone keys follow the cone capacity; the basic solution never has them.
  ASSERT_EQ(KVR_putmaxnumcone(task, 4), KVR_RES_OK);
  EXPECT_NE(task->sols.skn[KVR_SOL_ITR], nullptr);
  EXPECT_EQ(task->sols.skn[KVR_SOL_BAS], nullptr);
  EXPECT_EQ(task->sols.snx[KVR_SOL_BAS], nullptr);
}

TEST_F(TaskSolutions, SlicesAndTheirRefusals) {
  const double v[] = {1, 2, 3};
  // An empty primal slice does not define a solution; a dual one is refused
  // for the integer solution first.
  EXPECT_EQ(KVR_putxxslice(task, KVR_SOL_ITR, 1, 1, v), KVR_RES_OK);
  EXPECT_FALSE(defined(KVR_SOL_ITR));
  EXPECT_EQ(KVR_putyslice(task, KVR_SOL_ITG, 1, 1, v), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  EXPECT_EQ(KVR_putsnxslice(task, KVR_SOL_BAS, 0, 1, v), KVR_RES_ERR_NO_SNX_FOR_BAS_SOL);
  EXPECT_EQ(KVR_putxcslice(task, KVR_SOL_ITR, -1, 1, v), KVR_RES_ERR_FIRST);
  EXPECT_EQ(KVR_putxxslice(task, KVR_SOL_ITR, 0, 3, v), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_putxxslice(task, KVR_SOL_ITR, 0, 2, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_FALSE(defined(KVR_SOL_ITR));

  // A bad key is reported once, at its position in the caller's array, and
  // nothing is stored.
  const int32_t keys[] = {KVR_SK_LOW, KVR_SK_UPR, 7};
  rep.codes.clear();
  EXPECT_EQ(KVR_putskcslice(task, KVR_SOL_BAS, 0, 3, keys), KVR_RES_ERR_INV_SKC);
  EXPECT_EQ(rep.texts.back(), "'2' is an invalid status key in skc.");
  EXPECT_EQ(rep.codes.size(), 1u);
  EXPECT_FALSE(defined(KVR_SOL_BAS));
  const int32_t neg[] = {-1};
  EXPECT_EQ(KVR_putskxslice(task, KVR_SOL_BAS, 1, 2, neg), KVR_RES_ERR_INV_SKX);

  ASSERT_EQ(KVR_putslxslice(task, KVR_SOL_BAS, 0, 2, v), KVR_RES_OK);
  ASSERT_EQ(KVR_putsuxslice(task, KVR_SOL_BAS, 1, 2, v + 2), KVR_RES_OK);
  double red[2] = {0, 0};
  EXPECT_EQ(KVR_getreducedcosts(task, KVR_SOL_BAS, 0, 2, red), KVR_RES_OK);
  EXPECT_EQ(red[0], 1.0);
  EXPECT_EQ(red[1], 2.0 - 3.0);
  EXPECT_EQ(KVR_getreducedcosts(task, KVR_SOL_ITG, 0, 2, red), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  EXPECT_EQ(KVR_getreducedcosts(task, KVR_SOL_ITR, 0, 2, red), KVR_RES_ERR_UNDEF_SOLUTION);

  double out[3] = {0, 0, 0};
  EXPECT_EQ(KVR_getsnxslice(task, KVR_SOL_BAS, 0, 1, out), KVR_RES_ERR_NO_SNX_FOR_BAS_SOL);
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITG, v), KVR_RES_OK);
  EXPECT_EQ(KVR_getsnxslice(task, KVR_SOL_ITG, 0, 1, out), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  EXPECT_EQ(KVR_getslxslice(task, KVR_SOL_BAS, 2, 1, out), KVR_RES_OK);  // empty
  EXPECT_EQ(KVR_getsolutionslice(task, KVR_SOL_BAS, KVR_SOL_ITEM_SLX, 0, 2, out), KVR_RES_OK);
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(KVR_getsolutionslice(task, KVR_SOL_BAS, 8, 0, 2, out), KVR_RES_ERR_SOLITEM);
  EXPECT_EQ(KVR_getxxslice(task, KVR_SOL_BAS, 0, 3, out), KVR_RES_ERR_LAST);
  EXPECT_EQ(task->sols.y[KVR_SOL_ITG], nullptr);
  ASSERT_EQ(KVR_putmaxnumcone(task, 2), KVR_RES_OK);
  EXPECT_NE(task->sols.skn[KVR_SOL_ITG], nullptr);
  int32_t skn[1];
  EXPECT_EQ(KVR_getskn(task, KVR_SOL_ITG, skn), KVR_RES_ERR_NO_DUAL_FOR_ITG_SOL);
  EXPECT_EQ(KVR_getskn(task, KVR_SOL_BAS, skn), KVR_RES_ERR_NO_SNX_FOR_BAS_SOL);
}

TEST_F(TaskSolutions, SingleItemsAndTheStatusesAPutLeaves) {
  // The single-item putters define the solution before they check the index.
  EXPECT_EQ(KVR_putconsolutioni(task, 3, KVR_SOL_BAS, KVR_SK_LOW, 1, 2, 3),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_TRUE(defined(KVR_SOL_BAS));
  ASSERT_EQ(KVR_putvarsolutionj(task, 1, KVR_SOL_ITR, KVR_SK_UPR, 4, 5, 6, 7), KVR_RES_OK);
  double snx[2];
  ASSERT_EQ(KVR_getsnx(task, KVR_SOL_ITR, snx), KVR_RES_OK);
  EXPECT_EQ(snx[1], 7.0);

  // The integer solution takes no dual, but is defined by the call.
  EXPECT_EQ(KVR_putsolutionyi(task, 0, KVR_SOL_ITG, 5.0), KVR_RES_OK);
  EXPECT_TRUE(defined(KVR_SOL_ITG));
  EXPECT_EQ(KVR_putsolutionyi(task, -1, 9, 5.0), KVR_RES_ERR_INDEX_IS_TOO_SMALL);

  // Value puts make the solution status unknown; the dual of a constraint and
  // the values of semidefinite variables leave it; no put touches the problem status.
  kovrasol_putprosta(task, KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_putsolutionyi(task, 1, KVR_SOL_BAS, 2.0), KVR_RES_OK);
  EXPECT_EQ(solsta(KVR_SOL_BAS), KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_putskx(task, KVR_SOL_BAS, std::vector<int32_t>(2, KVR_SK_BAS).data()),
            KVR_RES_OK);
  EXPECT_EQ(solsta(KVR_SOL_BAS), KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(prosta(KVR_SOL_BAS), KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
}

// Writers of A skip resetting statuses already unknown: a status stored in
// any way after a reset must still be reset by the next write, on every path
// of the row and column writers (into free room, in place, by the full path).
TEST_F(TaskSolutions, AWritesResetStatusesStoredSinceTheLastReset) {
  static constexpr int32_t w = KVR_SOL_ITR;
  const std::vector<std::pair<const char *, void (*)(kvrtaskt *)>> stores = {
      {"problem status", [](kvrtaskt *t) { kovrasol_putprosta(t, w, KVR_PRO_STA_PRIM_FEAS); }},
      {"solution status", [](kvrtaskt *t) { kovrasol_putsolsta(t, w, KVR_SOL_STA_OPTIMAL); }},
      {"optimizer", [](kvrtaskt *t) {  // defines the solution, then writes directly
         ASSERT_EQ(kovrasol_alloc(t, w), KVR_RES_OK);
         t->sols.prosta[w] = KVR_PRO_STA_PRIM_FEAS;
       }}};
  static const int32_t sub[] = {0, 1}, sub2[] = {1, 0};
  static const double val[] = {1.0, 2.0}, withsmall[] = {1e-15, 3.0};
  using writer = KVRrescode_enum (*)(kvrtask_t);
  struct Case {
    const char *what;
    writer before, write;  // before: sets the statuses unknown and the scene
  };
  const Case writes[] = {
      {"row into free room", [](kvrtask_t t) { return KVR_putarow(t, 2, 1, sub, val); },
       [](kvrtask_t t) { return KVR_putarow(t, 2, 2, sub, val); }},
      {"row in place", [](kvrtask_t t) { return KVR_putarow(t, 0, 2, sub, val); },
       [](kvrtask_t t) { return KVR_putarow(t, 0, 2, sub2, val); }},
      {"row with a small entry", [](kvrtask_t t) { return KVR_putarow(t, 0, 2, sub, val); },
       [](kvrtask_t t) { return KVR_putarow(t, 0, 2, sub, withsmall); }},
      {"column", [](kvrtask_t t) { return KVR_putacol(t, 1, 1, sub, val); },
       [](kvrtask_t t) { return KVR_putacol(t, 1, 2, sub, val); }}};
  for (const auto &[how, store] : stores)
    for (const Case &c : writes) {
      ASSERT_EQ(c.before(task), KVR_RES_OK) << c.what;
      store(task);
      ASSERT_FALSE(kovrasol_getprosta(task, w) == KVR_PRO_STA_UNKNOWN &&
                   kovrasol_getsolsta(task, w) == KVR_SOL_STA_UNKNOWN)
          << how;
      ASSERT_EQ(c.write(task), KVR_RES_OK) << c.what;
      EXPECT_EQ(kovrasol_getprosta(task, w), KVR_PRO_STA_UNKNOWN) << how << ", " << c.what;
      EXPECT_EQ(kovrasol_getsolsta(task, w), KVR_SOL_STA_UNKNOWN) << how << ", " << c.what;
    }
}

TEST_F(TaskSolutions, DeletedSolutionsComeBackWithUnknownStatuses) {
  const int32_t dims[] = {2};
  ASSERT_EQ(KVR_appendbarvars(task, 1, dims), KVR_RES_OK);
  const double block[] = {1, 2, 3};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS}) {
    ASSERT_EQ(KVR_putxx(task, w, block), KVR_RES_OK);
    kovrasol_putprosta(task, w, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    kovrasol_putsolsta(task, w, KVR_SOL_STA_OPTIMAL);
    ASSERT_EQ(KVR_deletesolution(task, w), KVR_RES_OK);
  }
  // Putters that leave a defined solution's status define a deleted one anew,
  // claiming nothing: no all-zero solution is reported optimal.
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, block), KVR_RES_OK);
  EXPECT_EQ(solsta(KVR_SOL_ITR), KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(prosta(KVR_SOL_ITR), KVR_PRO_STA_UNKNOWN);
  ASSERT_EQ(KVR_putsolutionyi(task, 0, KVR_SOL_BAS, 1.0), KVR_RES_OK);
  EXPECT_EQ(solsta(KVR_SOL_BAS), KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(prosta(KVR_SOL_BAS), KVR_PRO_STA_UNKNOWN);
}

TEST_F(TaskSolutions, SemidefiniteValues) {
  const int32_t dims[] = {2, 1};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  const double b0[] = {1, 2, 3}, b1[] = {4};
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, b0), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 1, b1), KVR_RES_OK);
  // A variable appended after the solution was made reads as zeros.
  const int32_t more[] = {2};
  ASSERT_EQ(KVR_appendbarvars(task, 1, more), KVR_RES_OK);
  double out[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(KVR_getbarxslice(task, KVR_SOL_ITR, 0, 3, 7, out), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(out, out + 7), (std::vector<double>{1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(KVR_getbarsj(task, KVR_SOL_ITR, 1, out), KVR_RES_OK);
  EXPECT_EQ(out[0], 4.0);
  // The next definition request regrows the arrays with the old values in front.
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 2, b0), KVR_RES_OK);
  EXPECT_EQ(task->sols.barlen[KVR_SOL_ITR], 7);
  EXPECT_EQ(KVR_getbarxslice(task, KVR_SOL_ITR, 0, 3, 7, out), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(out, out + 7), (std::vector<double>{1, 2, 3, 0, 1, 2, 3}));

  EXPECT_EQ(KVR_getbarxslice(task, KVR_SOL_ITR, 0, 3, 6, out), KVR_RES_ERR_SLICE_SIZE);
  EXPECT_EQ(KVR_getbarsslice(task, KVR_SOL_BAS, 0, 1, 7, out), KVR_RES_ERR_NO_BARS_FOR_SOLUTION);
  EXPECT_EQ(KVR_getbarxj(task, KVR_SOL_ITG, 0, out), KVR_RES_ERR_NO_BARX_FOR_SOLUTION);
  EXPECT_EQ(KVR_getbarxj(task, 3, 0, out), KVR_RES_ERR_WHICHSOL);
  EXPECT_EQ(KVR_getbarxj(task, KVR_SOL_ITR, 3, out), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(rep.texts.back(), "The index value 4 occurring in argument 'last' is too large.");
  // The index comes before the solution type on a put.
  EXPECT_EQ(KVR_putbarxj(task, KVR_SOL_BAS, 3, b0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_putbarxj(task, KVR_SOL_BAS, 0, b0), KVR_RES_ERR_NO_BARX_FOR_SOLUTION);
  EXPECT_FALSE(defined(KVR_SOL_BAS));
}

// The ACC store is filled by hand: two ACCs of dimensions 2 and 1 whose
// segments lie in the pool in the other order.
TEST_F(TaskSolutions, AccDuals) {
  int64_t dimn[] = {2, 1}, domidx[] = {0, 1}, offset[] = {1, 0};
  task->data.domains.numdomain = 2;
  task->data.domains.n = dimn;
  accstore &a = task->data.accs;
  a.numacc = 2;
  a.domidx = domidx;
  a.offset = offset;
  a.poolcap = 3;

  const double y0[] = {1, 2}, y1[] = {3};
  EXPECT_EQ(KVR_putaccdoty(task, KVR_SOL_BAS, 0, y0), KVR_RES_ERR_NO_DOTY);
  EXPECT_FALSE(defined(KVR_SOL_BAS));
  EXPECT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 2, y0), KVR_RES_ERR_ACC_INVALID_INDEX);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, y0), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 1, y1), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(task->sols.doty[0], task->sols.doty[0] + 3),
            (std::vector<double>{3, 1, 2}));
  double packed[3] = {0, 0, 0};
  ASSERT_EQ(KVR_getaccdotys(task, KVR_SOL_ITR, packed), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(packed, packed + 3), (std::vector<double>{1, 2, 3}));
  // A bad index on another solution type reports both and answers the type's code.
  EXPECT_EQ(KVR_getaccdoty(task, KVR_SOL_BAS, 5, packed), KVR_RES_ERR_NO_DOTY);
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_BAS, y0), KVR_RES_OK);
  EXPECT_EQ(KVR_getaccdotys(task, KVR_SOL_BAS, packed), KVR_RES_ERR_NO_DOTY);

  // Whole solutions carry the duals packed; a grown pool takes them packed too.
  const double all[] = {7, 8, 9};
  ASSERT_EQ(KVR_putsolutionnew(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, all),
            KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(task->sols.doty[0], task->sols.doty[0] + 3),
            (std::vector<double>{9, 7, 8}));
  ASSERT_EQ(kovrasol_resizedoty(task, 5), 1);
  EXPECT_EQ(std::vector<double>(task->sols.doty[0], task->sols.doty[0] + 5),
            (std::vector<double>{7, 8, 9, 0, 0}));

  a.numacc = 0;
  a.domidx = a.offset = nullptr;
  a.poolcap = 0;
  task->data.domains.numdomain = 0;
  task->data.domains.n = nullptr;
  EXPECT_EQ(KVR_getaccdotys(task, KVR_SOL_ITR, nullptr), KVR_RES_OK);
}

TEST_F(TaskSolutions, ACloneTakesTheValuesButNotTheStatuses) {
  const double xx[] = {1, 2}, y[] = {3, 4, 5};
  const int32_t dims[] = {1};
  ASSERT_EQ(KVR_appendbarvars(task, 1, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITR, xx), KVR_RES_OK);
  ASSERT_EQ(KVR_puty(task, KVR_SOL_ITR, y), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, xx + 1), KVR_RES_OK);
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);

  kvrtask_t copy = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &copy), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(copy, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(copy, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(copy, 1, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_putxx(copy, KVR_SOL_ITG, xx), KVR_RES_OK);
  ASSERT_EQ(kovrasol_copyall(copy, task), KVR_RES_OK);
  double out[3];
  ASSERT_EQ(KVR_gety(copy, KVR_SOL_ITR, out), KVR_RES_OK);
  EXPECT_EQ(out[2], 5.0);
  ASSERT_EQ(KVR_getbarsj(copy, KVR_SOL_ITR, 0, out), KVR_RES_OK);
  EXPECT_EQ(out[0], 2.0);
  int32_t sol = -1, isdef = 1;
  ASSERT_EQ(KVR_getsolsta(copy, KVR_SOL_ITR, &sol), KVR_RES_OK);
  EXPECT_EQ(sol, KVR_SOL_STA_UNKNOWN);
  ASSERT_EQ(KVR_solutiondef(copy, KVR_SOL_ITG, &isdef), KVR_RES_OK);
  EXPECT_EQ(isdef, 0);  // undefined in the source
  EXPECT_EQ(KVR_deletetask(&copy), KVR_RES_OK);
}

}  // namespace kovrasol_test
