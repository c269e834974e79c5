// Removals: a task with items removed equals, getter by getter, a task built
// directly without them, also after random sequences of removals and appends;
// bad lists are refused before anything changes.
#include "api/kovraremove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraremove_test {

// The tests build one task with everything and remove items from it, build another with only the
// survivors, and compare the two as text. For that to work, the builders derive each datum from an
// item's original identity and not from its present index.
class Remove : public conictask::TaskFixture {
 protected:
  // Matrix variables a (order 2), b (order 3) and c (order 2), those of
  // keep[] only, each with barC, a barA entry, a barF entry, a name and
  // interior values. The matrices are the same in every build.
  static void buildbar(kvrtask_t t, const bool keep[3]) {
    const int32_t order[] = {2, 3, 2};
    const char *names[] = {"a", "b", "c"};
    ASSERT_EQ(KVR_appendcons(t, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(t, 2), KVR_RES_OK);
    // One lower triangle entry per matrix: (1, 0) for a, (2, 1) for b and (0, 0) for c, each
    // within its order.
    const int32_t i[] = {1, 2, 0}, j[] = {0, 1, 0};
    const double v[] = {1.0, 2.0, 3.0};
    for (int32_t m = 0; m < 3; ++m)
      ASSERT_EQ(KVR_appendsparsesymmat(t, order[m], 1, i + m, j + m, v + m, nullptr), KVR_RES_OK);
    // Index of each kept variable in this build: with b left out, a is 0 and c is 1. The slot of a
    // variable that is left out stays unset, so the later loops test keep[] before they read it.
    int32_t var[3], n = 0;
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      var[m] = n++;
      ASSERT_EQ(KVR_appendbarvars(t, 1, order + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putbarvarname(t, var[m], names[m]), KVR_RES_OK);
    }
    const double w[] = {1.0, 2.0, 3.0};
    // b and c share constraint 1, and a and b share AFE 0, so removing b has to take out one entry
    // of a row and leave its neighbour.
    const int32_t con[] = {0, 1, 1}, afe[] = {0, 0, 1};
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      // The matrix index is the original m, not var[m], because the three matrices are appended
      // even when their variable is left out.
      const int64_t mat = m;
      ASSERT_EQ(KVR_putbarcj(t, var[m], 1, &mat, w + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putbaraij(t, con[m], var[m], 1, &mat, w + m), KVR_RES_OK);
      ASSERT_EQ(KVR_putafebarfentry(t, afe[m], var[m], 1, &mat, w + m), KVR_RES_OK);
    }
    for (int32_t m = 0; m < 3; ++m) {
      if (!keep[m]) continue;
      // Six values fill the lower triangle of order 3; the order 2 variables need three. The tens
      // digit tells which variable a value belongs to, so a block that was shifted wrongly shows
      // up in the text.
      const double x[] = {10.0 * m + 1, 10.0 * m + 2, 10.0 * m + 3, 10.0 * m + 4,
                          10.0 * m + 5, 10.0 * m + 6};
      ASSERT_EQ(KVR_putbarxj(t, KVR_SOL_ITR, var[m], x), KVR_RES_OK);
    }
  }
  // The snapshot text followed by each matrix variable's name and interior values; equal strings
  // stand for equal tasks.
  static std::string describe(kvrtask_t t) {
    std::string s = conictask::snapshot(t);
    int32_t n = 0;
    KVR_getnumbarvar(t, &n);
    for (int32_t j = 0; j < n; ++j) {
      char name[16];
      int64_t len = 0;
      // Large enough for order 3, the largest that buildbar() appends.
      std::vector<double> x(6);
      KVR_getbarvarname(t, j, sizeof name, name);
      KVR_getlenbarvarj(t, j, &len);
      KVR_getbarxj(t, KVR_SOL_ITR, j, x.data());
      s += std::string(" ") + name;
      for (int64_t k = 0; k < len; ++k) s += ' ' + std::to_string(x[k]);
    }
    return s;
  }
};

// Constraints c0..c2 and variables x0..x3, those of keepcon[] and keepvar[]
// only, with every kind of per-item data a removal must renumber: A, bounds,
// objective, types, quadratic terms, F columns, barA rows, names and the
// interior solution.
void buildlin(kvrtask_t t, const bool keepcon[3], const bool keepvar[4]) {
  // Below, a and b are positions in this build, while i = con[a] and j = var[b] are the original
  // indices from which the values are computed.
  std::vector<int32_t> con, var;  // original index of each item built
  for (int32_t i = 0; i < 3; ++i)
    if (keepcon[i]) con.push_back(i);
  for (int32_t j = 0; j < 4; ++j)
    if (keepvar[j]) var.push_back(j);
  const int32_t nc = static_cast<int32_t>(con.size()), nv = static_cast<int32_t>(var.size());
  ASSERT_EQ(KVR_appendcons(t, nc), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(t, nv), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(t, 2), KVR_RES_OK);
  const int32_t dim = 2, si = 1, sj = 0;
  const double sv = 1.0;
  int64_t mat = -1;
  ASSERT_EQ(KVR_appendsparsesymmat(t, dim, 1, &si, &sj, &sv, &mat), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(t, 1, &dim), KVR_RES_OK);
  std::vector<int32_t> skc(nc), skx(nv);
  std::vector<double> xc(nc), y(nc), xx(nv);
  for (int32_t a = 0; a < nc; ++a) {
    const int32_t i = con[a];
    ASSERT_EQ(KVR_putconname(t, a, ("c" + std::to_string(i)).c_str()), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(t, a, KVR_BK_LO, i, 0.0), KVR_RES_OK);
    // The barA weight is i + 1, so each constraint's row can be told from the others.
    const double w = i + 1.0;
    ASSERT_EQ(KVR_putbaraij(t, a, 0, 1, &mat, &w), KVR_RES_OK);
    skc[a] = i % 2 ? KVR_SK_LOW : KVR_SK_BAS;
    xc[a] = 200 + i;
    y[a] = 300 + i;
    for (int32_t b = 0; b < nv; ++b)
      if ((i + var[b]) % 2 == 0) {
        // The value encodes both original indices: c2 with x2 gives 10 * 2 + 2 + 1 = 23, wherever
        // the two end up.
        ASSERT_EQ(KVR_putaij(t, a, b, 10 * i + var[b] + 1), KVR_RES_OK);
      }
  }
  std::vector<int32_t> qi, qj;
  std::vector<double> qv;
  for (int32_t b = 0; b < nv; ++b) {
    const int32_t j = var[b];
    ASSERT_EQ(KVR_putvarname(t, b, ("x" + std::to_string(j)).c_str()), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(t, b, j + 0.5), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarbound(t, b, KVR_BK_RA, -j, j + 1.0), KVR_RES_OK);
    if (j == 2) {
      ASSERT_EQ(KVR_putvartype(t, b, KVR_VAR_TYPE_INT), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_putafefentry(t, 0, b, j + 1.0), KVR_RES_OK);
    // x1 has no entry in the second row of F, so the two rows differ in length and pattern.
    if (j != 1) {
      ASSERT_EQ(KVR_putafefentry(t, 1, b, -j - 2.0), KVR_RES_OK);
    }
    // A diagonal term for each variable kept, with the value j + 1.
    qi.push_back(b), qj.push_back(b), qv.push_back(j + 1.0);
    // (x3, x1) off the diagonal, kept only while both are.
    if (j == 3 && keepvar[1]) qi.push_back(b), qj.push_back(keepvar[0] ? 1 : 0), qv.push_back(-1.0);
    skx[b] = j % 2 ? KVR_SK_UPR : KVR_SK_SUPBAS;
    xx[b] = 100 + j;
  }
  ASSERT_EQ(KVR_putqobj(t, static_cast<int32_t>(qi.size()), qi.data(), qj.data(), qv.data()),
            KVR_RES_OK);
  // Constraint c1 has the term (x2, x0).
  if (keepcon[1] && keepvar[0] && keepvar[2]) {
    // Positions after the gaps close: c1 moves to 0 when c0 is gone, and x2 moves to 1 when x1 is
    // gone. If c1, x0 or x2 is missing the term is not built at all, just as a removal must drop
    // it.
    const int32_t k = keepcon[0] ? 1 : 0, i2 = keepvar[1] ? 2 : 1, i0 = 0;  // x0 is kept
    const double v = 1.5;
    ASSERT_EQ(KVR_putqconk(t, k, 1, &i2, &i0, &v), KVR_RES_OK);
  }
  ASSERT_EQ(KVR_putsolution(t, KVR_SOL_ITR, skc.data(), skx.data(), nullptr, xc.data(), xx.data(),
                            y.data(), nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
}

// Each case removes its list from a full task and compares the result with a task that never had
// those items.
TEST_F(Remove, ConsAndVarsLeaveWhatADirectBuildHas) {
  struct Case {
    bool var;
    std::vector<int32_t> gone;
  };
  // Some lists are given in descending order, and {0, 1, 2} leaves no constraint at all.
  const Case cases[] = {{false, {0}}, {false, {1}}, {false, {2}}, {false, {2, 0}},
                        {false, {0, 1, 2}}, {true, {0}}, {true, {1}}, {true, {2}},
                        {true, {3}}, {true, {3, 0}}, {true, {1, 2}},
                        // whole tails, cut off without renumbering
                        {false, {1, 2}}, {true, {2, 3}}, {true, {1, 2, 3}}};
  for (const Case &c : cases) {
    bool keepcon[] = {true, true, true}, keepvar[] = {true, true, true, true};
    const bool allcon[] = {true, true, true}, allvar[] = {true, true, true, true};
    // Clears the flags of the removed items in whichever array the case is about; the other kind
    // is kept whole.
    for (int32_t g : c.gone) (c.var ? keepvar : keepcon)[g] = false;
    kvrtask_t full = nullptr, direct = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &full), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &direct), KVR_RES_OK);
    buildlin(full, allcon, allvar);
    buildlin(direct, keepcon, keepvar);
    const int32_t num = static_cast<int32_t>(c.gone.size());
    ASSERT_EQ((c.var ? KVR_removevars : KVR_removecons)(full, num, c.gone.data()), KVR_RES_OK);
    EXPECT_EQ(conictask::describelinear(full), conictask::describelinear(direct)) << c.var << ' ' << c.gone[0];
    // The freed slots take new items as a fresh task would.
    ASSERT_EQ((c.var ? KVR_appendvars : KVR_appendcons)(full, 1), KVR_RES_OK);
    // The same append on both sides: bounds, terms or names left behind in a freed slot would make
    // the new item differ.
    ASSERT_EQ((c.var ? KVR_appendvars : KVR_appendcons)(direct, 1), KVR_RES_OK);
    EXPECT_EQ(conictask::describelinear(full), conictask::describelinear(direct)) << c.var << ' ' << c.gone[0];
    ASSERT_EQ(KVR_deletetask(&full), KVR_RES_OK);
    ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
  }
}

// Which members may go depends on the cone type: the first of a quadratic cone, the first two of a
// rotated one, and the members of the exponential and power cones here are refused.
TEST_F(Remove, ConeMembersThatShapeTheirConeStay) {
  ASSERT_EQ(KVR_appendvars(task, 11), KVR_RES_OK);
  const int32_t quad[] = {0, 1, 2}, rquad[] = {3, 4, 5}, pexp[] = {6, 7, 8}, ppow[] = {9, 10};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, quad), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_RQUAD, 0.0, 3, rquad), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_PEXP, 0.0, 3, pexp), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_PPOW, 0.5, 2, ppow), KVR_RES_OK);
  for (int32_t j : {0, 3, 4, 6, 7, 8, 9, 10}) {
    // Drops the reports of the previous round, so the message checked after the loop comes from
    // the last variable, 10.
    rep.clear();
    EXPECT_EQ(KVR_removevars(task, 1, &j), KVR_RES_ERR_REMOVE_CONE_VARIABLE) << j;
  }
  // Cones count from 0, so the power cone appended fourth is cone 3. The empty quotes are the
  // names, which were never set.
  EXPECT_TRUE(rep.said("variable 10 ('') cannot be removed because it would make cone 3 ('')"));
  // A member beyond the head goes; the cone is one member shorter.
  const int32_t two[] = {5, 2};
  ASSERT_EQ(KVR_removevars(task, 2, two), KVR_RES_OK);
  int32_t ct = -1, num = -1, mem[9];
  double par = 0;
  ASSERT_EQ(KVR_getcone(task, 0, &ct, &par, &num, mem), KVR_RES_OK);
  EXPECT_EQ(std::vector<int32_t>(mem, mem + num), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(KVR_getcone(task, 1, &ct, &par, &num, mem), KVR_RES_OK);
  // x3 and x4 move down by one, because only x2 was removed below them.
  EXPECT_EQ(std::vector<int32_t>(mem, mem + num), (std::vector<int32_t>{2, 3}));
  ASSERT_EQ(KVR_getcone(task, 2, &ct, &par, &num, mem), KVR_RES_OK);
  // The exponential cone keeps its three members, but they move down by two: 6, 7, 8 become 4, 5,
  // 6.
  EXPECT_EQ(std::vector<int32_t>(mem, mem + num), (std::vector<int32_t>{4, 5, 6}));
  // A zero cone gives up any member, down to none.
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  // Eleven variables less two leave indices 0 to 8, so the one just appended is 9.
  const int32_t last = 9;
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_ZERO, 0.0, 1, &last), KVR_RES_OK);
  ASSERT_EQ(KVR_removevars(task, 1, &last), KVR_RES_OK);
  ASSERT_EQ(KVR_getcone(task, 4, &ct, &par, &num, mem), KVR_RES_OK);
  // The cone itself stays in the list with no members, and cone 4 can still be asked for.
  EXPECT_EQ(num, 0);
}

// Removes each matrix variable in turn, and then two together.
TEST_F(Remove, BarvarsLeaveWhatADirectBuildHas) {
  for (int32_t gone = 0; gone < 3; ++gone) {
    kvrtask_t full = nullptr, direct = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &full), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &direct), KVR_RES_OK);
    const bool all[] = {true, true, true};
    bool some[] = {true, true, true};
    some[gone] = false;
    buildbar(full, all);
    buildbar(direct, some);
    ASSERT_EQ(KVR_removebarvars(full, 1, &gone), KVR_RES_OK);
    EXPECT_EQ(describe(full), describe(direct)) << gone;
    // The offset of position 1 depends on the order of the variable before it: with a gone that is
    // b, of order 3, and no longer a, of order 2.
    EXPECT_EQ(kovradat_getbarvaroffset(full, 1), kovradat_getbarvaroffset(direct, 1));
    ASSERT_EQ(KVR_deletetask(&full), KVR_RES_OK);
    ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
  }

  // Two at once, given out of order: a alone is left.
  const bool all[] = {true, true, true}, onlya[] = {true, false, false};
  buildbar(task, all);
  kvrtask_t direct = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &direct), KVR_RES_OK);
  buildbar(direct, onlya);
  const int32_t two[] = {2, 1};
  // Set by hand so that the effect of the removal on the status can be seen.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  ASSERT_EQ(KVR_removebarvars(task, 2, two), KVR_RES_OK);
  EXPECT_EQ(kovrasol_getsolsta(task, KVR_SOL_ITR), KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(describe(task), describe(direct));
  ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
}

TEST_F(Remove, BadListsChangeNothing) {
  const bool all[] = {true, true, true};
  buildbar(task, all);
  std::string before = describe(task);
  // Every bad entry of a semidefinite list is reported.
  const int32_t bad[] = {-1, 1, 3}, twice[] = {0, 2, 0};
  // Both -1 and 3 are reported, in list order, and the call returns the code of the last one.
  EXPECT_EQ(KVR_removebarvars(task, 3, bad), KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL,
                                                     KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE}));
  EXPECT_TRUE(rep.said("'sub[2]' is too large(<3)"));
  EXPECT_EQ(KVR_removebarvars(task, 3, twice), KVR_RES_ERR_NON_UNIQUE_ARRAY);
  // An empty list is accepted, and its pointer may then be null.
  EXPECT_EQ(KVR_removebarvars(task, 0, nullptr), KVR_RES_OK);
  // One comparison at the end covers the refused calls and the empty one together.
  EXPECT_EQ(describe(task), before);
}

TEST_F(Remove, BadConAndVarListsChangeNothing) {
  const bool allcon[] = {true, true, true}, allvar[] = {true, true, true, true};
  buildlin(task, allcon, allvar);
  const std::string before = conictask::describelinear(task);
  // The lists serve both kinds: 4 is out of range for three constraints as well as for four
  // variables, and neg and twice are bad for either.
  const int32_t four[] = {0, 1, 2, 0}, neg[] = {1, -1}, high[] = {0, 4}, twice[] = {1, 2, 1};
  // Four items cannot be removed from three constraints. The list also repeats 0, but the code
  // returned is the one for its length.
  EXPECT_EQ(KVR_removecons(task, 4, four), KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE);
  EXPECT_EQ(KVR_removecons(task, 2, neg), KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL);
  EXPECT_TRUE(rep.said("'subset[1]' is too small(>=0)"));
  EXPECT_EQ(KVR_removecons(task, 2, high), KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE);
  EXPECT_EQ(KVR_removecons(task, 3, twice), KVR_RES_ERR_NON_UNIQUE_ARRAY);
  EXPECT_EQ(KVR_removevars(task, 5, four), KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE);
  EXPECT_EQ(KVR_removevars(task, 2, neg), KVR_RES_ERR_INDEX_ARR_IS_TOO_SMALL);
  EXPECT_EQ(KVR_removevars(task, 2, high), KVR_RES_ERR_INDEX_ARR_IS_TOO_LARGE);
  EXPECT_EQ(KVR_removevars(task, 3, twice), KVR_RES_ERR_NON_UNIQUE_ARRAY);
  EXPECT_EQ(KVR_removecons(task, 0, nullptr), KVR_RES_OK);
  EXPECT_EQ(conictask::describelinear(task), before);
}

// ---------------------------------------------------------------- random sequences

// Items carry ids that never change; every datum is a function of the ids it
// joins, so a task after any removals and appends must equal one built
// directly from the ids left.
struct Ids {
  // The position in a list is the item's index in the task, and the element there is its id. A
  // list has to be updated together with the task, or the put functions below write to the wrong
  // items.
  std::vector<int32_t> con, var, bar;
  // One counter for the three kinds, so an id is never shared, not even between a constraint and a
  // variable.
  int32_t next = 0;
};

constexpr int32_t kAfes = 3;
// Has to agree with matrixof(): even ids get order 2 and matrix 0, odd ids order 3 and matrix 1.
int32_t orderof(int32_t id) { return 2 + id % 2; }
int64_t matrixof(int32_t id) { return id % 2; }  // matrix 0 has order 2, matrix 1 order 3

// A fixed pattern over the ids: constraint 2 with variable 6 has an entry, since 3 * 2 + 5 * 6 =
// 36 divides by 4; constraint 1 with variable 0 has none.
bool hasa(int32_t ci, int32_t vj) { return (3 * ci + 5 * vj) % 4 == 0; }
bool hasbara(int32_t ci, int32_t bj) { return (ci + bj) % 2 == 0; }

// A non-fatal check in a function of its own: gtest's ASSERT macros need a function returning
// void, and this is also called from builders that return a task.
void ok(KVRrescode_enum r) { EXPECT_EQ(r, KVR_RES_OK); }

// Constraint i's own data; with cross also its entries with every variable
// and semidefinite variable.
void putcon(kvrtask_t t, const Ids &l, int32_t i, bool cross) {
  // From here on i addresses the item in the task, and id determines its data.
  const int32_t id = l.con[i];
  ok(KVR_putconname(t, i, ("c" + std::to_string(id)).c_str()));
  ok(KVR_putconbound(t, i, KVR_BK_LO, id, 0.0));
  // Without cross the condition fails at once and the loop is skipped. The value must match the
  // one in putvar(), since either function may create the entry: ids 2 and 6 give 2 + 0.5 * 6 + 1
  // = 6 from both sides.
  for (size_t p = 0; cross && p < l.var.size(); ++p)
    if (hasa(id, l.var[p])) ok(KVR_putaij(t, i, static_cast<int32_t>(p), id + 0.5 * l.var[p] + 1));
  for (size_t q = 0; cross && q < l.bar.size(); ++q) {
    if (!hasbara(id, l.bar[q])) continue;
    const int64_t m = matrixof(l.bar[q]);
    // The same sum as in putbar(), for the same reason.
    const double w = id + 1.0 + l.bar[q];
    ok(KVR_putbaraij(t, i, static_cast<int32_t>(q), 1, &m, &w));
  }
}

void putvar(kvrtask_t t, const Ids &l, int32_t p, bool cross) {
  const int32_t id = l.var[p];
  ok(KVR_putvarname(t, p, ("x" + std::to_string(id)).c_str()));
  ok(KVR_putcj(t, p, id + 0.25));
  ok(KVR_putvarbound(t, p, KVR_BK_RA, -id, id + 1.0));
  // Ids 1, 5, 9 and so on are integer, so removals also have to keep the count of integer
  // variables right.
  ok(KVR_putvartype(t, p, id % 4 == 1 ? KVR_VAR_TYPE_INT : KVR_VAR_TYPE_CONT));
  // The half in the value keeps it away from zero for any row and id.
  for (int32_t a = 0; a < kAfes; ++a)
    if ((a + id) % 2 == 0) ok(KVR_putafefentry(t, a, p, a - id - 0.5));
  // The pairs include the variable with itself, which gives a diagonal term when the id is a
  // multiple of 3.
  for (size_t r = 0; r < l.var.size(); ++r) {
    const int32_t q = static_cast<int32_t>(r);
    // Larger position first, because the upper triangle is refused. The product is symmetric, so a
    // direct build, which meets each pair from both ends, writes the same value twice: ids 2 and 4
    // give 9. The added 1 matters for id 0, as a zero value would delete the entry.
    if ((id + l.var[r]) % 3 == 0) ok(KVR_putqobjij(t, std::max(p, q), std::min(p, q), id * l.var[r] + 1.0));
  }
  // Used when a variable joins a task that already has constraints; a direct build leaves these
  // entries to putcon().
  for (size_t i = 0; cross && i < l.con.size(); ++i)
    if (hasa(l.con[i], id)) ok(KVR_putaij(t, static_cast<int32_t>(i), p, l.con[i] + 0.5 * id + 1));
}

void putbar(kvrtask_t t, const Ids &l, int32_t q, bool cross) {
  const int32_t id = l.bar[q];
  const int64_t m = matrixof(id);
  const double w = id + 0.5;
  ok(KVR_putbarvarname(t, q, ("X" + std::to_string(id)).c_str()));
  ok(KVR_putbarcj(t, q, 1, &m, &w));
  // barF follows the id alone, so it is written with or without cross.
  for (int32_t a = 0; a < kAfes; ++a)
    if ((a + id) % 3 == 0) ok(KVR_putafebarfentry(t, a, q, 1, &m, &w));
  for (size_t i = 0; cross && i < l.con.size(); ++i) {
    if (!hasbara(l.con[i], id)) continue;
    const double wa = l.con[i] + 1.0 + id;
    ok(KVR_putbaraij(t, static_cast<int32_t>(i), q, 1, &m, &wa));
  }
}

void appendbar(kvrtask_t t, int32_t id) {
  const int32_t d = orderof(id);
  ok(KVR_appendbarvars(t, 1, &d));
}

// An empty task with the AFEs and the two matrices every build shares.
kvrtask_t emptybuild(kvrenv_t env) {
  kvrtask_t t = nullptr;
  ok(KVR_makeemptytask(env, &t));
  ok(KVR_appendafes(t, kAfes));
  // Matrix 0 has the entry (1, 0); matrix 1 has (2, 0) and the diagonal (1, 1). The indices that
  // matrixof() returns rest on the order of the two appends below.
  const int32_t i2[] = {1}, j2[] = {0}, i3[] = {2, 1}, j3[] = {0, 1};
  const double v2[] = {1.0}, v3[] = {2.0, -1.0};
  ok(KVR_appendsparsesymmat(t, 2, 1, i2, j2, v2, nullptr));
  ok(KVR_appendsparsesymmat(t, 3, 2, i3, j3, v3, nullptr));
  return t;
}

kvrtask_t directbuild(kvrenv_t env, const Ids &l) {
  kvrtask_t t = emptybuild(env);
  // The items are appended before any data is put, since putvar() and putcon() write entries that
  // refer to other items.
  ok(KVR_appendcons(t, static_cast<int32_t>(l.con.size())));
  ok(KVR_appendvars(t, static_cast<int32_t>(l.var.size())));
  for (int32_t id : l.bar) appendbar(t, id);
  // No cross entries here or for the matrix variables: the constraints come last with cross set
  // and write A and barA, each entry once.
  for (size_t p = 0; p < l.var.size(); ++p) putvar(t, l, static_cast<int32_t>(p), false);
  for (size_t q = 0; q < l.bar.size(); ++q) putbar(t, l, static_cast<int32_t>(q), false);
  for (size_t i = 0; i < l.con.size(); ++i) putcon(t, l, static_cast<int32_t>(i), true);
  return t;
}

// The getters' answers with every store's entries in a canonical order.
std::string canonical(kvrtask_t t) {
  // Removals and appends may leave a store in another order than a direct build does, so entries
  // are gathered as strings and sorted before they are written out.
  std::ostringstream o;
  std::vector<std::string> lines;
  // Writes the gathered entries under a heading and empties the list, so it has to be called once
  // after each store or entries would run into the next one.
  auto flush = [&o, &lines](const char *what) {
    std::sort(lines.begin(), lines.end());
    o << what << ':';
    for (const std::string &x : lines) o << ' ' << x;
    o << '\n';
    lines.clear();
  };
  // Text with six decimals. The order it sorts in has no numeric meaning, but it is the same for
  // both tasks.
  auto at = [](std::initializer_list<double> v) {
    std::string x;
    for (double d : v) x += std::to_string(d) + ',';
    return x;
  };
  int32_t nc = 0, nv = 0, nb = 0;
  KVR_getnumcon(t, &nc);
  KVR_getnumvar(t, &nv);
  KVR_getnumbarvar(t, &nb);
  int32_t nint = -1;
  KVR_getnumintvar(t, &nint);
  o << nc << ' ' << nv << ' ' << nb << " int " << nint << '\n';
  char name[32];
  for (int32_t i = 0; i < nc; ++i) {
    int32_t bk = -1;
    double lo = 0, up = 0;
    KVR_getconname(t, i, sizeof name, name);
    KVR_getconbound(t, i, &bk, &lo, &up);
    o << name << ' ' << bk << ' ' << lo << ' ' << up << '\n';
  }
  // A column has at most one entry per constraint, so nc elements are enough; the extra one keeps
  // data() usable when there are none.
  std::vector<int32_t> sub(nc + 1);
  std::vector<double> val(nc + 1);
  for (int32_t j = 0; j < nv; ++j) {
    int32_t bk = -1, type = -1, nz = 0;
    double lo = 0, up = 0, c = 0;
    KVR_getvarname(t, j, sizeof name, name);
    KVR_getvarbound(t, j, &bk, &lo, &up);
    KVR_getcj(t, j, &c);
    KVR_getvartype(t, j, &type);
    KVR_getacol(t, j, &nz, sub.data(), val.data());
    o << name << ' ' << bk << ' ' << lo << ' ' << up << ' ' << c << ' ' << type;
    for (int32_t k = 0; k < nz; ++k) lines.push_back(at({double(sub[k]), val[k]}));
    flush(" col");
  }
  for (int32_t j = 0; j < nb; ++j) {
    int32_t d = 0;
    KVR_getbarvarname(t, j, sizeof name, name);
    KVR_getdimbarvarj(t, j, &d);
    o << name << ' ' << d << '\n';
  }
  int64_t n = 0;
  KVR_getnumqobjnz64(t, &n);
  std::vector<int32_t> i32(n + 1), j32(n + 1), k32, l32;
  std::vector<double> v(n + 1);
  // n goes in by value as the room and comes back as the number of terms written.
  KVR_getqobj64(t, n, &n, i32.data(), j32.data(), v.data());
  for (int64_t k = 0; k < n; ++k) lines.push_back(at({double(i32[k]), double(j32[k]), v[k]}));
  flush("qobj");
  KVR_getafefnumnz(t, &n);
  std::vector<int64_t> a64(n + 1);
  i32.assign(n + 1, 0), v.assign(n + 1, 0);
  KVR_getafeftrip(t, a64.data(), i32.data(), v.data());
  for (int64_t k = 0; k < n; ++k) lines.push_back(at({double(a64[k]), double(i32[k]), v[k]}));
  flush("F");
  // Resizes and zeroes the work arrays for the next store, so nothing read from the one before can
  // reappear.
  auto sized = [&](int64_t m) {
    a64.assign(m + 1, 0), i32.assign(m + 1, 0), j32.assign(m + 1, 0), k32.assign(m + 1, 0);
    l32.assign(m + 1, 0), v.assign(m + 1, 0);
  };
  // The three semidefinite stores follow one pattern: ask for the count, size the arrays, fetch
  // the triplets, then gather one string for each.
  KVR_getnumbarcblocktriplets(t, &n);
  sized(n);
  KVR_getbarcblocktriplet(t, n, &n, j32.data(), k32.data(), l32.data(), v.data());
  for (int64_t k = 0; k < n; ++k)
    lines.push_back(at({double(j32[k]), double(k32[k]), double(l32[k]), v[k]}));
  flush("barC");
  KVR_getnumbarablocktriplets(t, &n);
  sized(n);
  KVR_getbarablocktriplet(t, n, &n, i32.data(), j32.data(), k32.data(), l32.data(), v.data());
  for (int64_t k = 0; k < n; ++k)
    lines.push_back(at({double(i32[k]), double(j32[k]), double(k32[k]), double(l32[k]), v[k]}));
  flush("barA");
  KVR_getafebarfnumblocktriplets(t, &n);
  sized(n);
  KVR_getafebarfblocktriplet(t, n, &n, a64.data(), j32.data(), k32.data(), l32.data(), v.data());
  for (int64_t k = 0; k < n; ++k)
    lines.push_back(at({double(a64[k]), double(j32[k]), double(k32[k]), double(l32[k]), v[k]}));
  flush("barF");
  return o.str();
}

TEST_F(Remove, RandomRemovalsAndAppendsKeepTheTaskAsBuiltDirectly) {
  // The seed fixes the draws, so a failure reported with its seed and step can be replayed.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    // Between 0 and n - 1, and 0 when n is not positive, which avoids a remainder by zero.
    auto pick = [&rng](int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(rng() % n); };
    Ids l;
    kvrtask_t full = emptybuild(env);
    int32_t removed = 0;
    for (int32_t step = 0; step < 60; ++step) {
      const int32_t what = pick(3), op = pick(5);
      // A reference, so the changes made through ids below land in l, which the builders read.
      std::vector<int32_t> &ids = what == 0 ? l.con : what == 1 ? l.var : l.bar;
      // Operations 0 to 2 append, 3 removes up to three items and 4 removes the last one. With
      // fewer than two items of the kind the step appends whatever was drawn.
      if (op < 3 || ids.size() < 2) {
        const int32_t id = l.next++;
        // Comes before the put calls, which look up the new item's id in the list.
        ids.push_back(id);
        const int32_t at = static_cast<int32_t>(ids.size()) - 1;
        // Cross entries are wanted here, because the new item joins those already present.
        if (what == 0) ok(KVR_appendcons(full, 1)), putcon(full, l, at, true);
        if (what == 1) ok(KVR_appendvars(full, 1)), putvar(full, l, at, true);
        if (what == 2) appendbar(full, id), putbar(full, l, at, true);
      } else {
        // A few positions in random order, now and then the last alone.
        const int32_t n = static_cast<int32_t>(ids.size());
        std::vector<int32_t> gone(n);
        std::iota(gone.begin(), gone.end(), 0);
        std::shuffle(gone.begin(), gone.end(), rng);
        // At most min(n, 3) positions, never more than exist. They are the front of a permutation
        // and hence distinct, so the list cannot be refused for repeats.
        gone.resize(op == 3 ? 1 + pick(std::min(n, 3)) : 1);
        if (op == 4) gone[0] = n - 1;
        auto remove = what == 0 ? KVR_removecons : what == 1 ? KVR_removevars : KVR_removebarvars;
        ASSERT_EQ(remove(full, static_cast<int32_t>(gone.size()), gone.data()), KVR_RES_OK);
        std::vector<bool> drop(n, false);
        for (int32_t g : gone) drop[g] = true;
        std::vector<int32_t> left;
        // The survivors keep their relative order, which is the renumbering the removal is
        // expected to apply in the task.
        for (int32_t k = 0; k < n; ++k)
          if (!drop[k]) left.push_back(ids[k]);
        ids.swap(left);
        // Counts the removal calls, not the items removed.
        removed += 1;
      }
      // Rebuilt and compared after each step, so a mismatch is found at the operation that caused
      // it.
      kvrtask_t direct = directbuild(env, l);
      ASSERT_EQ(canonical(full), canonical(direct)) << "seed " << seed << " step " << step;
      ASSERT_EQ(KVR_deletetask(&direct), KVR_RES_OK);
    }
    // Guards against a sequence that was nearly all appends and would have tested little.
    EXPECT_GT(removed, 10);
    ASSERT_EQ(KVR_deletetask(&full), KVR_RES_OK);
  }
}

}  // namespace kovraremove_test
