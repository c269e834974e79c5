// Task problem data: capacities and their growth by appends, the defaults of
// appended items, packed offsets of matrix variables, emptying a task, and the
// shared index and argument checks.
#include "api/kovradat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "cpub/sossm.h"

namespace kovradat_test {

// Collects what a task reports. codes[i] and texts[i] belong to the same report, so the two
// vectors must grow and be cleared together.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  // A static member has the plain function type a callback needs; the object comes back through
  // the handle that was given to KVR_putresponsefunc. The text is copied into a string, so it need
  // not outlive the call.
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
  void clear() {
    codes.clear();
    texts.clear();
  }
};

class TaskData : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task keeps the address of rep, which is a member of the fixture and so still exists when
    // TearDown deletes the task.
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
  }
  void TearDown() override {
    // The task goes before the environment it was made in. EXPECT instead of ASSERT lets the
    // environment be deleted even when this check fails.
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(TaskData, AppendsGrowCapacitiesByTheirRules) {
  // Constraints and variables double their capacity; one at a time from 0
  // that is 1, 2, 4, 8.
  std::vector<int32_t> maxcon, maxvar;
  // Capacity after each append: 1, then 2, then 4 because three items do not fit into 2, still 4
  // for the fourth item, and 8 for the fifth.
  for (int32_t k = 0; k < 5; ++k) {
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
    int32_t c = 0, v = 0;
    KVR_getmaxnumcon(task, &c);
    KVR_getmaxnumvar(task, &v);
    maxcon.push_back(c);
    maxvar.push_back(v);
  }
  EXPECT_EQ(maxcon, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(maxvar, maxcon);

  // A large append takes exactly what it needs; the next one doubles.
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  int32_t cap = 0, num = 0;
  // From capacity 0 doubling gives 0, which is less than the 3 needed, so the capacity becomes 3.
  ASSERT_EQ(KVR_appendcons(t, 3), KVR_RES_OK);
  KVR_getmaxnumcon(t, &cap);
  EXPECT_EQ(cap, 3);
  // Four items do not fit into 3, and twice 3 is more than 4, so the capacity becomes 6 while the
  // count is 4.
  ASSERT_EQ(KVR_appendcons(t, 1), KVR_RES_OK);
  KVR_getmaxnumcon(t, &cap);
  KVR_getnumcon(t, &num);
  EXPECT_EQ(cap, 6);
  EXPECT_EQ(num, 4);

  // Matrix variables grow from twice their count, not their capacity.
  ASSERT_EQ(KVR_putmaxnumbarvar(t, 10), KVR_RES_OK);
  const int32_t dims[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Ten fit into the capacity of 10 just set. The eleventh does not, and twice the count of 10
  // gives the 20 expected below.
  ASSERT_EQ(KVR_appendbarvars(t, 10, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(t, 1, dims), KVR_RES_OK);
  KVR_getmaxnumbarvar(t, &cap);
  EXPECT_EQ(cap, 20);
  // Brings the capacity down from 20 to the count itself, so that the next append has to grow
  // again: twice 11 is 22.
  ASSERT_EQ(KVR_putmaxnumbarvar(t, 11), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(t, 1, dims), KVR_RES_OK);
  KVR_getmaxnumbarvar(t, &cap);
  EXPECT_EQ(cap, 22);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

TEST_F(TaskData, AppendingNothingOrANegativeCountChangesNothing) {
  const int32_t dim[] = {2};
  EXPECT_EQ(KVR_appendcons(task, 0), KVR_RES_OK);
  EXPECT_EQ(KVR_appendvars(task, 0), KVR_RES_OK);
  // With a count of 0 the array is not needed, so a null pointer is accepted; with a count of 1
  // the same pointer is an error, as MatrixVariablesGetPackedOffsets shows.
  EXPECT_EQ(KVR_appendbarvars(task, 0, nullptr), KVR_RES_OK);
  // The three empty appends are not only accepted but also silent: the response function was not
  // called.
  EXPECT_TRUE(rep.codes.empty());
  EXPECT_EQ(KVR_appendcons(task, -2), KVR_RES_ERR_NEGATIVE_APPEND);
  EXPECT_EQ(rep.texts.back(), "Cannot append -2 of constraints. The number must be nonnegative.");
  EXPECT_EQ(KVR_appendvars(task, -1), KVR_RES_ERR_NEGATIVE_APPEND);
  EXPECT_NE(rep.texts.back().find("of variables"), std::string::npos);
  EXPECT_EQ(KVR_appendbarvars(task, -1, dim), KVR_RES_ERR_NEGATIVE_APPEND);
  EXPECT_NE(rep.texts.back().find("of matrix variables"), std::string::npos);
  // Capacities are not negative, so a sum of 0 means that none of the three moved.
  EXPECT_EQ(task->data.maxnumcon + task->data.maxnumvar + task->data.maxnumbarvar, 0);
  EXPECT_EQ(KVR_appendcons(nullptr, 1), KVR_RES_ERR_NULL_TASK);
}

TEST_F(TaskData, MatrixVariablesGetPackedOffsets) {
  // A symmetric matrix of dimension n is stored as one triangle of n(n+1)/2 numbers. Dimensions 2,
  // 3 and 1 take 3, 6 and 1, which puts the offsets at 0, 3 and 9 and the total at 10.
  const int32_t dims[] = {2, 3, 1};
  ASSERT_EQ(KVR_appendbarvars(task, 3, dims), KVR_RES_OK);
  EXPECT_EQ(kovradat_getbarvaroffset(task, 0), 0);
  EXPECT_EQ(kovradat_getbarvaroffset(task, 1), 3);
  EXPECT_EQ(kovradat_getbarvaroffset(task, 2), 9);
  EXPECT_EQ(kovradat_getbarvarlentot(task), 10);
  // A later append goes on where the earlier ones ended: dimension 4 starts at 10 and takes 4 * 5
  // / 2 = 10 numbers.
  const int32_t more[] = {4};
  ASSERT_EQ(KVR_appendbarvars(task, 1, more), KVR_RES_OK);
  EXPECT_EQ(kovradat_getbarvaroffset(task, 3), 10);
  int32_t dim = 0;
  int64_t len = 0;
  EXPECT_EQ(KVR_getdimbarvarj(task, 3, &dim), KVR_RES_OK);
  EXPECT_EQ(KVR_getlenbarvarj(task, 3, &len), KVR_RES_OK);
  EXPECT_EQ(dim, 4);
  EXPECT_EQ(len, 10);

  // A bad dimension is reported with its value before anything changes; so is
  // a missing array.
  const int32_t bad[] = {2, 0};
  // The valid 2 comes first, so an append that checked and added item by item would leave one
  // variable behind. The count of 4 checked further down rules that out.
  EXPECT_EQ(KVR_appendbarvars(task, 2, bad), KVR_RES_ERR_BAR_VAR_DIM);
  EXPECT_NE(rep.texts.back().find("dimension 0 "), std::string::npos) << rep.texts.back();
  EXPECT_EQ(KVR_appendbarvars(task, 1, nullptr), KVR_RES_ERR_NULL_POINTER);
  // Packed lengths that no 64-bit offset can hold are refused.
  const int32_t huge[] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  // One such matrix takes (2^31 - 1) * 2^30 numbers. Four of them make 2^63 - 2^32, which still
  // fits together with the 10 already there; the fifth passes the largest int64_t, so the check
  // has to cover the running sum and not only the single lengths.
  EXPECT_EQ(KVR_appendbarvars(task, 5, huge), KVR_RES_ERR_OVERFLOW);
  EXPECT_EQ(task->data.numbarvar, 4);

  EXPECT_EQ(KVR_getdimbarvarj(task, -1, &dim), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(KVR_getlenbarvarj(task, 4, &len), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The refused call above was given the same variable; it still holds the 4 read earlier because
  // a getter does not write its output when the index is bad.
  EXPECT_EQ(dim, 4);
}

TEST_F(TaskData, AppendedItemsStartFromFixedDefaults) {
  // Leaves slots 2 and 3 allocated but beyond the count, which the write to d.vartype[2] further
  // down relies on.
  ASSERT_EQ(KVR_putmaxnumvar(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  taskdata &d = task->data;
  for (int32_t j = 0; j < 2; ++j) {
    EXPECT_EQ(d.c[j], 0.0);
    // The defaults differ by kind: a new variable is fixed at 0, while a new constraint is free.
    EXPECT_EQ(d.bkx[j], KVR_BK_FX);
    EXPECT_EQ(d.blx[j], 0.0);
    EXPECT_EQ(d.bux[j], 0.0);
    EXPECT_EQ(d.vartype[j], KVR_VAR_TYPE_CONT);
    EXPECT_EQ(d.bkc[j], KVR_BK_FR);
    EXPECT_EQ(d.concost[j], 0.0);
  }
  // A slot beyond the count that still says integer is counted out again.
  d.vartype[2] = KVR_VAR_TYPE_INT;
  // Set by hand to agree with the slot above. The append resets slot 2 and must lower this counter
  // from 1 to 0; resetting the type alone would leave one integer variable counted that does not
  // exist.
  d.numintvar = 1;
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  EXPECT_EQ(d.vartype[2], KVR_VAR_TYPE_CONT);
  int32_t numint = -1;
  EXPECT_EQ(KVR_getnumintvar(task, &numint), KVR_RES_OK);
  EXPECT_EQ(numint, 0);
}

// A capacity change carries only the live items over and removed items leave
// their fields in the slots: whatever the slot held, an item appended after
// them starts from the defaults.
TEST_F(TaskData, ItemsAppendedAfterRemovalAndACapacityChangeStartFromDefaults) {
  const int32_t gone[] = {1, 2};
  // The three capacities take different paths after one item is left: 1 shrinks to the survivor so
  // that the appends must grow again, 3 keeps the old slots with their contents, and 64 moves the
  // survivor into larger arrays.
  for (int32_t cap : {1, 3, 64}) {
    SCOPED_TRACE(cap);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_maketask(env, 3, 3, &t), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(t, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t, 3), KVR_RES_OK);
    // Gives the fields of all three items values unlike the defaults, so that a field the append
    // forgets to reset is noticed below.
    for (int32_t k = 0; k < 3; ++k) {
      const double one = 1.0;
      ASSERT_EQ(KVR_putcj(t, k, 5.0 + k), KVR_RES_OK);
      ASSERT_EQ(KVR_putvarbound(t, k, KVR_BK_RA, -1.0, 1.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putvartype(t, k, KVR_VAR_TYPE_INT), KVR_RES_OK);
      ASSERT_EQ(KVR_putconbound(t, k, KVR_BK_RA, -2.0, 2.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putqconk(t, k, 1, &k, &k, &one), KVR_RES_OK);
      ASSERT_EQ(KVR_putconname(t, k, ("c" + std::to_string(k)).c_str()), KVR_RES_OK);
      ASSERT_EQ(KVR_putvarname(t, k, ("x" + std::to_string(k)).c_str()), KVR_RES_OK);
      t->data.concost[k] = 7.0;
    }
    // Items 1 and 2 go and item 0 stays where it was, so the two items appended later land in the
    // very slots that were given up.
    ASSERT_EQ(KVR_removecons(t, 2, gone), KVR_RES_OK);
    ASSERT_EQ(KVR_removevars(t, 2, gone), KVR_RES_OK);
    ASSERT_EQ(KVR_putmaxnumcon(t, cap), KVR_RES_OK);
    ASSERT_EQ(KVR_putmaxnumvar(t, cap), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t, 2), KVR_RES_OK);
    for (int32_t k = 1; k < 3; ++k) {
      // The start values differ from the expected results, so a getter that writes nothing is
      // caught as well.
      int32_t bk = -1, type = -1, nz = -1;
      double lo = -1.0, up = -1.0, cj = -1.0;
      EXPECT_EQ(KVR_getcj(t, k, &cj), KVR_RES_OK);
      EXPECT_EQ(cj, 0.0);
      EXPECT_EQ(KVR_getvarbound(t, k, &bk, &lo, &up), KVR_RES_OK);
      EXPECT_EQ(bk, KVR_BK_FX);
      EXPECT_EQ(lo, 0.0);
      EXPECT_EQ(up, 0.0);
      EXPECT_EQ(KVR_getvartype(t, k, &type), KVR_RES_OK);
      EXPECT_EQ(type, KVR_VAR_TYPE_CONT);
      EXPECT_EQ(KVR_getconbound(t, k, &bk, &lo, &up), KVR_RES_OK);
      EXPECT_EQ(bk, KVR_BK_FR);
      EXPECT_EQ(KVR_getnumqconknz(t, k, &nz), KVR_RES_OK);
      EXPECT_EQ(nz, 0);
      EXPECT_EQ(t->data.concost[k], 0.0);
      char name[16] = "?";
      EXPECT_EQ(KVR_getconname(t, k, sizeof name, name), KVR_RES_OK);
      EXPECT_STREQ(name, "");
      EXPECT_EQ(KVR_getvarname(t, k, sizeof name, name), KVR_RES_OK);
      EXPECT_STREQ(name, "");
    }
    // The survivor keeps what it had.
    char name[16] = "?";
    EXPECT_EQ(KVR_getconname(t, 0, sizeof name, name), KVR_RES_OK);
    EXPECT_STREQ(name, "c0");
    EXPECT_EQ(KVR_getvarname(t, 0, sizeof name, name), KVR_RES_OK);
    EXPECT_STREQ(name, "x0");
    double c0 = 0.0;
    int32_t numint = -1;
    EXPECT_EQ(KVR_getcj(t, 0, &c0), KVR_RES_OK);
    EXPECT_EQ(c0, 5.0);
    EXPECT_EQ(KVR_getnumintvar(t, &numint), KVR_RES_OK);
    // Three variables were made integer, two of them were removed and the two new ones are
    // continuous, which leaves variable 0.
    EXPECT_EQ(numint, 1);
    EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  }
}

TEST_F(TaskData, CapacitySettersRefuseCapacitiesBelowTheCount) {
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  const int32_t dims[] = {1, 1};
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  task->data.numcone = 0;
  ASSERT_EQ(KVR_putmaxnumcone(task, 2), KVR_RES_OK);
  task->data.numcone = 2;  // stands for two appended cones
  // Begin equal to end makes both cones empty, so code that walks or moves their members finds
  // none and the member pool needs no contents.
  task->data.conebeg[0] = task->data.coneend[0] = 0;
  task->data.conebeg[1] = task->data.coneend[1] = 0;

  EXPECT_EQ(KVR_putmaxnumcon(task, 2), KVR_RES_ERR_MAXNUMCON);
  EXPECT_EQ(rep.texts.back(),
            "The maximum number of constraints 2 is smaller than the number of constraints 3 in "
            "the task.");
  // A negative capacity has no code of its own here: -1 is simply below the count of 3.
  EXPECT_EQ(KVR_putmaxnumvar(task, -1), KVR_RES_ERR_MAXNUMVAR);
  EXPECT_EQ(KVR_putmaxnumcone(task, 1), KVR_RES_ERR_MAXNUMCONE);
  EXPECT_EQ(KVR_putmaxnumbarvar(task, 1), KVR_RES_ERR_MAXNUMBARVAR);
  EXPECT_EQ(rep.texts.back(),
            "The maximum number of symmetric matrix variables 1 is smaller than the number 2 in "
            "the task.");
  // Appending 3 and 2 items to an empty task took exactly that much, and the refused setters must
  // have left it so.
  EXPECT_EQ(task->data.maxnumcon, 3);
  EXPECT_EQ(task->data.maxnumbarvar, 2);
  // Exactly the count is a valid capacity, and the current one changes nothing.
  EXPECT_EQ(KVR_putmaxnumcon(task, 3), KVR_RES_OK);
  EXPECT_EQ(KVR_putmaxnumcone(task, 2), KVR_RES_OK);
  // Takes the made-up cones back before TearDown deletes the task.
  task->data.numcone = 0;
}

TEST_F(TaskData, GrowingACapacityIsLoggedOnRequest) {
  std::string log;
  // A lambda without captures converts to the function pointer the stream link takes; the string
  // to fill travels in the handle.
  auto sink = [](void *h, const char *s) { *static_cast<std::string *>(h) += s; };
  ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, sink), KVR_RES_OK);
  // Grows from 0 to 4 before the parameter is set, and must not appear in the log: linking a
  // stream is not enough, the parameter has to ask for the message.
  ASSERT_EQ(KVR_putmaxnumvar(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG_EXPAND, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumvar(task, 4), KVR_RES_OK);  // unchanged: silent
  ASSERT_EQ(KVR_putmaxnumvar(task, 2), KVR_RES_OK);  // shrinking: silent
  // An append that has to grow reports it just like a direct setting of the capacity, and names
  // the 5 it took.
  ASSERT_EQ(KVR_appendcons(task, 5), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumbarvar(task, 3), KVR_RES_OK);
  // The log string is local to this test while the task lives until TearDown, so the link must be
  // cut before the string is gone.
  KVR_unlinkfuncfromtaskstream(task, KVR_STREAM_LOG);
  EXPECT_EQ(log,
            "Expanding the maximum number of constraints from 0 to 5.\n"
            "Expanding the maximum number of symmetric matrix variables from 0 to 3.\n");
}

TEST_F(TaskData, ChangingTheVariableCapacityCompactsTheConeMemberPool) {
  ASSERT_EQ(KVR_appendvars(task, 6), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumcone(task, 2), KVR_RES_OK);
  taskdata &d = task->data;
  // The member pool has one place for each variable the capacity allows, and conefree counts the
  // places still free.
  EXPECT_EQ(d.conefree, 6);
  // Two cones with a gap between them in the pool: {4, 1} at 1..2, {5} at 5.
  d.numcone = 2;
  // Ranges are half open: cone 0 owns places 1 and 2, cone 1 owns place 5. conemark is indexed by
  // variable and holds the cone's number plus one, with 0 for a variable in no cone, so variables
  // 4 and 1 get 1 and variable 5 gets 2.
  d.conebeg[0] = 1, d.coneend[0] = 3;
  d.conebeg[1] = 5, d.coneend[1] = 6;
  d.conemembers[1] = 4, d.conemembers[2] = 1, d.conemembers[5] = 5;
  d.conemark[4] = d.conemark[1] = 1, d.conemark[5] = 2;
  // No free place is left behind the last cone although the gaps 0, 3 and 4 are unused. Only
  // moving the members together can win them back.
  d.conefree = 0;
  // The members move to the front in cone order, keeping the order inside each cone, and the
  // ranges become 0..2 and 2..3.
  ASSERT_EQ(KVR_putmaxnumvar(task, 12), KVR_RES_OK);
  EXPECT_EQ(d.conebeg[0], 0);
  EXPECT_EQ(d.coneend[0], 2);
  EXPECT_EQ(d.conebeg[1], 2);
  EXPECT_EQ(d.coneend[1], 3);
  EXPECT_EQ(std::vector<int32_t>(d.conemembers, d.conemembers + 3), (std::vector<int32_t>{4, 1, 5}));
  EXPECT_EQ(std::vector<int32_t>(d.conemark, d.conemark + 6),
            (std::vector<int32_t>{0, 1, 0, 0, 1, 2}));
  // The new pool has 12 places and 3 members, so 9 are free. Adding only the growth of 6 to the
  // old value of 0 would lose the three gaps.
  EXPECT_EQ(d.conefree, 9);

  // Emptying the task clears the marks of every member and drops the cones.
  ASSERT_EQ(KVR_resizetask(task, 0, 0, 0, 0, 0), KVR_RES_OK);
  EXPECT_EQ(d.numcone, 0);
  EXPECT_EQ(d.conemembers, nullptr);
}

TEST_F(TaskData, ZeroCapacitiesReleaseTheArrays) {
  ASSERT_EQ(KVR_putmaxnumvar(task, 5), KVR_RES_OK);
  ASSERT_NE(task->data.c, nullptr);
  // Capacity 0 must also null the pointers and not only free the memory, since other code tells by
  // the pointer whether an array exists.
  ASSERT_EQ(KVR_putmaxnumvar(task, 0), KVR_RES_OK);
  EXPECT_EQ(task->data.c, nullptr);
  EXPECT_EQ(task->data.bkx, nullptr);
  EXPECT_EQ(task->data.vartype, nullptr);
  EXPECT_EQ(task->names.offsets[1], nullptr);
  // Cones from none to some on a task without variables: an empty member pool.
  EXPECT_EQ(KVR_putmaxnumcone(task, 3), KVR_RES_OK);
  // The pool is sized by the variable capacity and not by the cone capacity, so three cones
  // without variables still have no places.
  EXPECT_EQ(task->data.conefree, 0);
  EXPECT_EQ(task->data.conemembers, nullptr);
}

TEST_F(TaskData, ResizingEmptiesTheProblem) {
  ASSERT_EQ(KVR_appendcons(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  const int32_t dims[] = {2};
  ASSERT_EQ(KVR_appendbarvars(task, 1, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_putconname(task, 0, "c0"), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjname(task, "profit"), KVR_RES_OK);
  // The temporary vector lives until the end of the full expression, which is long enough for the
  // call to read its three values.
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITR, std::vector<double>(3, 1.0).data()), KVR_RES_OK);

  // The new sizes differ from the old counts in both directions, 2 below the 4 constraints and 7
  // above the 3 variables: the old problem is dropped, so its counts do not limit the new
  // capacities as they do in the single setters.
  ASSERT_EQ(KVR_resizetask(task, 2, 7, 1, 100, 10), KVR_RES_OK);
  int32_t n[4], cap[3];
  KVR_getnumcon(task, &n[0]);
  KVR_getnumvar(task, &n[1]);
  KVR_getnumcone(task, &n[2]);
  KVR_getnumbarvar(task, &n[3]);
  KVR_getmaxnumcon(task, &cap[0]);
  KVR_getmaxnumvar(task, &cap[1]);
  KVR_getmaxnumcone(task, &cap[2]);
  EXPECT_EQ(n[0] + n[1] + n[2] + n[3], 0);
  EXPECT_EQ(cap[0], 2);
  EXPECT_EQ(cap[1], 7);
  EXPECT_EQ(cap[2], 1);
  // Matrix variables have no argument in the call, and their capacity goes back to 0.
  EXPECT_EQ(task->data.maxnumbarvar, 0);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int32_t isdef = 1;
  KVR_solutiondef(task, KVR_SOL_ITR, &isdef);
  EXPECT_EQ(isdef, 0);
  // The objective name survives an emptying.
  char obj[16];
  EXPECT_EQ(KVR_getobjname(task, sizeof obj, obj), KVR_RES_OK);
  EXPECT_STREQ(obj, "profit");

  EXPECT_EQ(KVR_resizetask(task, 0, 0, 0, -1, 0), KVR_RES_ERR_TOO_SMALL_MAXNUMANZ);
  EXPECT_EQ(KVR_resizetask(task, 0, 0, 0, 0, -1), KVR_RES_ERR_MAXNUMQNZ);
  EXPECT_EQ(KVR_resizetask(nullptr, 0, 0, 0, 0, 0), KVR_RES_ERR_NULL_TASK);
}

TEST_F(TaskData, GettersWriteOnlyForATask) {
  int32_t value = 42;
  EXPECT_EQ(KVR_getnumvar(nullptr, &value), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getmaxnumbarvar(nullptr, &value), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(value, 42);
  // A null output is no error in this getter; only the missing task is.
  EXPECT_EQ(KVR_getnumvar(task, nullptr), KVR_RES_OK);
  kvrtask_t none = nullptr;
  EXPECT_EQ(KVR_deletetask(&none), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(nullptr), KVR_RES_OK);
}

// ---------------------------------------------------------------- checks

class DataChecks : public TaskData {
 protected:
  // Five constraints, five variables and matrix variables of dimensions 2 and 3 are the bounds
  // that the checks below are measured against.
  void SetUp() override {
    TaskData::SetUp();
    ASSERT_EQ(KVR_appendcons(task, 5), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 5), KVR_RES_OK);
    const int32_t dims[] = {2, 3};
    ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
    // The tests compare the complete list of reports, so anything reported during the setup must
    // not count.
    rep.clear();
  }
};

TEST_F(DataChecks, SingleIndicesAndListsAgainstTheCounts) {
  EXPECT_EQ(kovradat_checkvaridx(task, "j", 4), KVR_RES_OK);
  EXPECT_EQ(kovradat_checkvaridx(task, "j", 5), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(kovradat_checkconidx(task, "i", -1), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(kovradat_checkbarvaridx(task, "j", 2), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The task has no cones, so even index 0 is beyond the last one.
  EXPECT_EQ(kovradat_checkconelist(task, 1, std::vector<int32_t>{0}.data(), "k"),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  rep.clear();

  // The constraint list reports every bad entry, the variable list the first.
  const int32_t list[] = {5, -1, 7};
  EXPECT_EQ(kovradat_checkconlist(task, 3, list, "subi"), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_ERR_INDEX_IS_TOO_LARGE,
                                                     KVR_RES_ERR_INDEX_IS_TOO_SMALL,
                                                     KVR_RES_ERR_INDEX_IS_TOO_LARGE}));
  rep.clear();
  EXPECT_EQ(kovradat_checkvarlist(task, 3, list, "subj"), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(rep.codes.size(), 1u);
  EXPECT_EQ(rep.texts[0], "The index value 5 occurring in argument 'subj' is too large.");
  // An empty list is not looked at, so its pointer may be null.
  EXPECT_EQ(kovradat_checkvarlist(task, 0, nullptr, "subj"), KVR_RES_OK);

  // Messages show user indices: with origin 1 a -1 is shown as 0.
  env->indexorigin = 1;
  EXPECT_EQ(kovradat_checkconlist(task, 1, &list[1], "subi"), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(rep.texts.back(), "The index value 0 occurring in argument 'subi' is too small.");
  env->indexorigin = 0;
}

TEST_F(DataChecks, UniqueListsReturnTheirBitSetClean) {
  const int32_t twice[] = {2, 0, 2};
  // The second argument switches the test for repeats on. With 0 the same list passes, since its
  // values are all in range.
  EXPECT_EQ(kovradat_checkvarlistuniq(task, 1, 3, "subj", twice), KVR_RES_ERR_INDEX_IS_NOT_UNIQUE);
  EXPECT_EQ(rep.texts.back(), "The index value 2 occurring in argument 'subj' is not unique.");
  EXPECT_EQ(kovradat_checkvarlistuniq(task, 0, 3, "subj", twice), KVR_RES_OK);
  // 1 and 3 are marked before 9 ends the check, so the early way out has bits to clear as well.
  const int32_t outside[] = {1, 3, 9};
  EXPECT_EQ(kovradat_checkvarlistuniq(task, 1, 3, "subj", outside), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(kovradat_checkbarvarlistuniq(task, 1, 2, "j", std::vector<int32_t>{1, 1}.data()),
            KVR_RES_ERR_INDEX_IS_NOT_UNIQUE);
  // The pool hands the same block out again: every bit is clear.
  KVRrescode_enum r = KVR_RES_OK;
  // Five variables need five bits, so one 32-bit word is enough to get the block that the checks
  // used. A bit left set would make a later check report a repeat that is not there.
  auto *bits = kovrabuf_get2<uint32_t>("t", 1, task, 1, &r);
  ASSERT_EQ(r, KVR_RES_OK);
  EXPECT_EQ(bits[0], 0u);
  kovrabuf_rel2("t", 1, task, &bits);
}

TEST_F(DataChecks, WeightsSymmetricMatricesAndBlockIndices) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(kovradat_checkweights(task, "alpha", 2, std::vector<double>{1.0, nan}.data()),
            KVR_RES_ERR_NAN_IN_DOUBLE_DATA);
  EXPECT_EQ(rep.codes.size(), 1u);
  // The infinity comes before the NaN in this list and its code is the one returned.
  EXPECT_EQ(kovradat_checkweights(task, "weights", 2, std::vector<double>{-inf, nan}.data()),
            KVR_RES_ERR_INF_IN_DOUBLE_DATA);
  EXPECT_NE(rep.texts.back().find("'weights'"), std::string::npos);

  // Matrices 0 (2 x 2) and 1 (3 x 3) in the store; variable 0 has d = 2.
  int64_t id = 0;
  const int32_t sub[] = {0};
  const double val[] = {1.0};
  // The store is empty at first, so the two matrices get the numbers 0 and 1 that the lists below
  // refer to.
  ASSERT_EQ(sossm_append(task->data.symmat, 2, 1, sub, sub, val, &id), 0);
  ASSERT_EQ(sossm_append(task->data.symmat, 3, 1, sub, sub, val, &id), 0);
  rep.clear();
  EXPECT_EQ(kovradat_checksymmatlist(task, 0, "matidx", 1, std::vector<int64_t>{0}.data()),
            KVR_RES_OK);
  // Matrix 0 has the dimension 2 of variable 0 and passes; matrix 1 has dimension 3 and is refused
  // although its index is valid.
  EXPECT_EQ(kovradat_checksymmatlist(task, 0, "matidx", 2, std::vector<int64_t>{0, 1}.data()),
            KVR_RES_ERR_INVALID_SYM_MAT_DIM);
  EXPECT_EQ(rep.texts.back(), "The symmetric matrix 1 has the invalid dimension 3.");
  EXPECT_EQ(kovradat_checksymmatlist(task, 1, "matidx", 1, std::vector<int64_t>{2}.data()),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The term list goes on after a bad term and answers the last code.
  rep.clear();
  // Term 0 has the index -1 and term 1 an infinite weight, while term 2 is good. Both bad terms
  // are reported, and the code of the later one is returned.
  EXPECT_EQ(kovradat_checktermlist(task, 0, 3, std::vector<int64_t>{-1, 0, 0}.data(),
                                   std::vector<double>{1.0, inf, 2.0}.data()),
            KVR_RES_ERR_INF_IN_DOUBLE_DATA);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_ERR_INDEX_IS_TOO_SMALL,
                                                     KVR_RES_ERR_INF_IN_DOUBLE_DATA}));
  EXPECT_NE(rep.texts[0].find("'termidx'"), std::string::npos);

  // Block indices against the dimension of each entry's variable.
  const int32_t barvar[] = {0, 1, 0};
  EXPECT_EQ(kovradat_checkblockindex(task, 3, barvar, "subk", std::vector<int32_t>{1, 2, 1}.data()),
            KVR_RES_OK);
  // The value 2 was accepted for the second entry, whose variable has dimension 3. For the third
  // entry, with variable 0 of dimension 2, the block indices end at 1.
  EXPECT_EQ(kovradat_checkblockindex(task, 3, barvar, "subk", std::vector<int32_t>{1, 2, 2}.data()),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

TEST_F(DataChecks, RowLists) {
  // Row k consists of lengths[k] entries of cols from starts[k] on. In the first case row 0 is {0,
  // 3} and row 1 is {4}. Repeats matter only within a row: in the second case 3 occurs in both
  // rows and passes, in the third the second row is {1, 1} and is refused.
  struct Case {
    std::vector<int32_t> lengths;
    std::vector<int64_t> starts;
    std::vector<int32_t> cols;
    KVRrescode_enum expected;
  } cases[] = {
      {{2, 1}, {1, 0}, {4, 0, 3}, KVR_RES_OK},            // starts out of order are fine
      {{2, 2}, {0, 2}, {0, 3, 3, 1}, KVR_RES_OK},         // descending row, no repeat
      {{2, 2}, {0, 2}, {3, 0, 1, 1}, KVR_RES_ERR_INDEX_IS_NOT_UNIQUE},
      {{2}, {0}, {2, 2}, KVR_RES_ERR_INDEX_IS_NOT_UNIQUE},
      {{1}, {-1}, {0}, KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL},
      {{1}, {2}, {0}, KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE},
      {{-1}, {0}, {0}, KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL},
      {{2}, {0}, {0}, KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE},  // runs past the list
      {{1}, {0}, {5}, KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {{1}, {0}, {-3}, KVR_RES_ERR_INDEX_IS_TOO_SMALL},
  };
  for (const Case &c : cases) {
    int64_t total = static_cast<int64_t>(c.cols.size());
    // The last argument is the number of columns, so the valid entries are 0 to 4. total bounds
    // the ranges: a start of 2, or two entries from 0, does not fit into a list of one.
    EXPECT_EQ(kovradat_checkrowlists(task, static_cast<int64_t>(c.lengths.size()),
                                     c.lengths.data(), "nzrow", c.starts.data(), "ptrrow", total,
                                     c.cols.data(), "idxrow", 5),
              c.expected)
        << testing::PrintToString(c.cols);
  }
  // Reads the report of the last case in the table, so a case added after it would change the text
  // expected here.
  EXPECT_EQ(rep.texts.back(), "The index value -3 occurring in argument 'idxrow' is too small.");
}

}  // namespace kovradat_test
