// Whole conic tasks: built through every put form, read back through every
// getter, cloned and changed.
#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraclone_test {

// Takes a task through conictask::build and compares text made from its getters: first against
// fixed fragments, then between a source and its clone. buildwhole puts linear, quadratic, cone
// and solution data on top of the conic task, and describewhole turns the getters' answers into
// one string, so two tasks are equal here when their strings are equal. The source's string is
// taken before cloning and compared again after the clone is changed and after it is deleted. The
// last test covers the empty task and the refused targets.
class Whole : public conictask::TaskFixture {};

TEST_F(Whole, AConicTaskReadsBack) {
  conictask::build(task);
  std::string s = conictask::snapshot(task);
  EXPECT_EQ(s.find("failed"), std::string::npos) << s;
  // Each piece is searched for on its own, so the order of the table does not matter, but
  // neighbouring literals without a comma form one piece. The views follow from each other: the
  // ACCs have domains 4, 12, 2 and 0 of sizes 3, 3, 1 and 2, which makes nine rows. Row 2 of these
  // uses AFE 1, so its g is 0.25, and row 7 uses AFE 4, so its g is -3.
  const char *expected[] = {
      // barC_0 = 2 M0 + 3 M1 merged by position, barC_1 = 2 M2; barA_10 was put
      // twice and its latest entry counts.
      "barc triplets 5\n i: 0 0 0 0 0\n j: 0 0 0 1 1\n k: 0 1 1 2 1\n l: 0 0 1 0 1\n"
      " v: 2 2.5 4 -2 8\n",
      "bara positions: 2 1\n entry 2 at 1,0\n  sub: 0 1\n  w: 2 3\n",
      "bara triplets 5\n i: 1 1 1 0 0\n",
      // F, g and barF.
      "ftrip i: 0 0 3 5\nftrip j: 2 0 1 2\nftrip v: 1.5 -2 7 -1\n",
      "g: 0 0.25 0 0 -3 0\n",
      "afe 1 fnz 0\n fj:\n fv:\n barvar: 1 0\n ptr: 0 1\n cnt: 1 2\n mat: 2 0 1\n w: 3 2 3\n",
      "barf a: 1 1 1 4 4 4 1 1\nbarf j: 0 0 0 0 0 0 1 1\n",
      "barf v: 2 2.5 4 2 1 4 -3 12\n",
      // One domain of every type.
      "domain 0 type 0 n 2\ndomain 1 type 1 n 1\ndomain 2 type 2 n 1\ndomain 3 type 3 n 1\n"
      "domain 4 type 4 n 3\ndomain 5 type 5 n 3\ndomain 6 type 6 n 3\ndomain 7 type 7 n 3\n"
      "domain 8 type 8 n 3 alpha: 2 6\n\ndomain 9 type 9 n 3 alpha: 2 6\n\n"
      "domain 10 type 10 n 3\ndomain 11 type 11 n 3\ndomain 12 type 12 n 3\n",
      // ACCs and the views over their nine rows.
      "accs d: 4 12 2 0\naccs a: 0 1 1 3 4 5 5 4 2\naccs b: 0.5 0 -1 0 0 0 0 0 0\n"
      "acc g: 0 0.25 0.25 0 -3 0 0 -3 0\n",
      "accf r: 0 0 3 5 6\naccf c: 2 0 1 2 2\naccf v: 1.5 -2 7 -1 -1\n",
      "accbarf r: 1 1 1 1 1 2 2 2 2 2 4 4 4 7 7 7\n",
      "accbarf v: 2 2.5 4 -3 12 2 2.5 4 -3 12 2 1 4 2 1 4\n",
      // DJCs: 0 empty, 1 defined.
      "djc 0\n d:\n a:\n b:\n terms:\ndjc 1\n d: 2 3 1\n a: 0 0 3\n b: 1 -1 0\n terms: 1 2\n",
      "djcs n: 0 2\n",
      "domain name qcone\n",
      "acc name psd\n",
      "djc name empty\n",
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run names every missing piece.
  for (const char *piece : expected) EXPECT_NE(s.find(piece), std::string::npos) << piece;
}

// The conic task with linear, quadratic and cone data, names, a changed
// parameter and all three solutions on top.
void buildwhole(kvrtask_t t) {
  // This has to come first: the two variables appended below are added to those of the conic task,
  // and later calls use indices 3 and 4.
  conictask::build(t);
  // ASSERT_EQ returns from the lambda only, so a failing put is recorded while the puts after it
  // still run.
  auto ok = [](KVRrescode_enum r) { ASSERT_EQ(r, KVR_RES_OK); };
  ok(KVR_appendvars(t, 2));
  ok(KVR_putaij(t, 0, 1, 2.5));
  ok(KVR_putaij(t, 1, 4, -1.0));
  ok(KVR_putcj(t, 3, 7.0));
  ok(KVR_putcfix(t, 1.25));
  ok(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE));
  ok(KVR_putconbound(t, 1, KVR_BK_RA, -1.0, 2.0));
  ok(KVR_putvarbound(t, 4, KVR_BK_LO, 0.5, 0.0));
  ok(KVR_putvartype(t, 2, KVR_VAR_TYPE_INT));
  const int32_t qi[] = {0, 3}, qj[] = {0, 1};
  const double qv[] = {2.0, -0.5};
  ok(KVR_putqobj(t, 2, qi, qj, qv));
  // The objective gets both entries, (0,0) = 2 and (3,1) = -0.5. Shifting the three arrays by one
  // gives constraint 1 only the second.
  ok(KVR_putqconk(t, 1, 1, qi + 1, qj + 1, qv + 1));
  // The members are listed in descending order, so a clone that sorted them would read back
  // differently. Membership also matters later: variable 4 cannot be removed while it is in this
  // cone.
  const int32_t cone[] = {4, 3};
  ok(KVR_appendcone(t, KVR_CT_QUAD, 0.0, 2, cone));
  ok(KVR_putconename(t, 0, "q"));
  ok(KVR_putvarname(t, 4, "x4"));
  ok(KVR_putconname(t, 1, "c1"));
  ok(KVR_puttaskname(t, "whole"));
  ok(KVR_putintparam(t, KVR_IPAR_NUM_THREADS, 3));
  const double xx[] = {1, 2, 3, 4, 5}, xc[] = {6, 7}, y[] = {8, 9};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
    ok(KVR_putsolution(t, w, nullptr, nullptr, nullptr, xc, xx, y, nullptr, nullptr, nullptr,
                       nullptr, nullptr));
  // Six values are the packed lower triangle of a matrix of order 3, and three are the rows of ACC
  // 0. Only the interior solution gets them.
  const double barx[] = {1, 2, 3, 4, 5, 6}, doty[] = {0.5, 1.5, 2.5};
  ok(KVR_putbarxj(t, KVR_SOL_ITR, 1, barx));
  ok(KVR_putaccdoty(t, KVR_SOL_ITR, 0, doty));
}

// Everything the getters show, the three solutions and the capacities included.
std::string describewhole(kvrtask_t t) {
  std::ostringstream o;
  o << conictask::describelinear(t);
  int32_t n = 0, nv = 0;
  KVR_getnumvar(t, &nv);
  for (auto get : {KVR_getmaxnumcon, KVR_getmaxnumvar, KVR_getmaxnumcone, KVR_getmaxnumbarvar,
                   KVR_getmaxnumanz, KVR_getmaxnumqnz, KVR_getnumcone}) {
    get(t, &n);
    o << n << ' ';
  }
  double cfix = 0;
  KVR_getcfix(t, &cfix);
  KVR_getobjsense(t, &n);
  o << "cfix " << cfix << " sense " << n;
  KVR_getintparam(t, KVR_IPAR_NUM_THREADS, &n);
  o << " threads " << n << '\n';
  // The comma expression reads the cone count into n before every comparison, because n is shared
  // with the other getters above.
  for (int32_t k = 0, num = 0; KVR_getnumcone(t, &n), k < n; ++k) {
    int32_t ct = -1, mem[8];
    double par = 0;
    char name[16];
    KVR_getcone(t, k, &ct, &par, &num, mem);
    KVR_getconename(t, k, sizeof name, name);
    o << "cone " << name << ' ' << ct;
    for (int32_t q = 0; q < num; ++q) o << ' ' << mem[q];
    o << '\n';
  }
  char name[16];
  KVR_gettaskname(t, sizeof name, name);
  o << "task " << name << '\n';
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    int32_t def = 0;
    // The extra element keeps data() a valid pointer when the task has no variables. Elements
    // start at zero, so a getter that writes nothing prints the same zeros for both tasks.
    std::vector<double> xx(nv + 1), bar(6), doty(3);
    KVR_solutiondef(t, w, &def);
    KVR_getxx(t, w, xx.data());
    o << "sol " << w << " def " << def;
    for (int32_t j = 0; j < nv; ++j) o << ' ' << xx[j];
    // Bar and doty values are printed only if their getter succeeds, which lets the same function
    // describe a task that has neither.
    if (KVR_getbarxj(t, w, 1, bar.data()) == KVR_RES_OK)
      for (double v : bar) o << ' ' << v;
    if (KVR_getaccdoty(t, w, 0, doty.data()) == KVR_RES_OK)
      for (double v : doty) o << ' ' << v;
    o << '\n';
  }
  return o.str();
}

TEST_F(Whole, ACloneAnswersAsTheSourceAndStandsApart) {
  buildwhole(task);
  const std::string source = describewhole(task);
  EXPECT_EQ(source.find("failed"), std::string::npos) << source;
  kvrtask_t clone = nullptr;
  ASSERT_EQ(KVR_clonetask(task, &clone), KVR_RES_OK);
  EXPECT_EQ(describewhole(clone), source);
  // Values are copied, statuses are not.
  int32_t sta = -1;
  ASSERT_EQ(KVR_getsolsta(clone, KVR_SOL_BAS, &sta), KVR_RES_OK);
  EXPECT_EQ(sta, KVR_SOL_STA_UNKNOWN);

  // Changes to the clone leave the source as it was.
  const int32_t ci = 1, cj = 0;
  const double cv = 3.0;
  const int32_t one = 1, four = 4;
  ASSERT_EQ(KVR_appendsparsesymmat(clone, 2, 1, &ci, &cj, &cv, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefentry(clone, 0, 0, 9.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(clone, 0, 0, 9.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putconname(clone, 0, "other"), KVR_RES_OK);
  // Variable 4 is a member of the cone {4, 3} and is refused; variable 1 is in no cone and goes.
  // The refusal must not stop the removals that follow.
  ASSERT_EQ(KVR_removevars(clone, 1, &four), KVR_RES_ERR_REMOVE_CONE_VARIABLE);
  ASSERT_EQ(KVR_removevars(clone, 1, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_removebarvars(clone, 1, &cj), KVR_RES_OK);
  // The temporary vector lives until the end of the full expression, so its pointer is valid
  // during the call.
  ASSERT_EQ(KVR_putxx(clone, KVR_SOL_ITG, std::vector<double>(5, 0.0).data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(clone, KVR_IPAR_NUM_THREADS, 1), KVR_RES_OK);
  EXPECT_EQ(describewhole(task), source);
  // Shows that the changes are visible in the text at all; without it the comparison above could
  // pass for lack of any difference.
  EXPECT_NE(describewhole(clone), source);
  ASSERT_EQ(KVR_deletetask(&clone), KVR_RES_OK);
  // Repeated after the deletion, since storage shared by the two tasks would be released with the
  // clone.
  EXPECT_EQ(describewhole(task), source);
}

TEST_F(Whole, CloningAnEmptyTaskAndIntoItself) {
  // Only capacities are set, with no rows or entries behind them, so the clone has to take them
  // over as such.
  ASSERT_EQ(KVR_putmaxnumcon(task, 7), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumanz(task, 40), KVR_RES_OK);
  kvrtask_t clone = nullptr;
  ASSERT_EQ(KVR_clonetask(task, &clone), KVR_RES_OK);
  EXPECT_EQ(describewhole(clone), describewhole(task));
  ASSERT_EQ(KVR_deletetask(&clone), KVR_RES_OK);

  // A copy of the handle makes target and source the same task. The call must refuse and leave the
  // handle as it was.
  kvrtask_t same = task;
  EXPECT_EQ(KVR_clonetask(task, &same), KVR_RES_ERR_IDENTICAL_TASKS);
  EXPECT_EQ(same, task);
  EXPECT_EQ(KVR_clonetask(nullptr, &clone), KVR_RES_ERR_NULL_TASK);
}

}  // namespace kovraclone_test
