// Task data, names and solutions under an allocation limit: every call is run
// with each of its allocations failing in turn. A failing call answers
// KVR_RES_ERR_SPACE and leaves the task exactly as it was; the task's memory
// manager (debug level 10) and AddressSanitizer find any leak at deletion.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "cpub/memman.h"
#include "cpub/sysenv.h"

namespace kovradatfail_test {

// Everything a host can observe of a task's problem data and solutions.
std::string describe(kvrtask_t t) {
  std::ostringstream o;
  const taskdata &d = t->data;
  o << d.numcon << ' ' << d.numvar << ' ' << d.numcone << ' ' << d.numbarvar << ' ' << d.maxnumcon
    << ' ' << d.maxnumvar << ' ' << d.maxnumcone << ' ' << d.maxnumbarvar << ' ' << d.numintvar
    << ' ' << d.conefree << '|';
  for (int32_t i = 0; i < d.numcon; ++i)
    o << d.bkc[i] << ',' << d.blc[i] << ',' << d.buc[i] << ',' << d.concost[i] << ';';
  for (int32_t j = 0; j < d.numvar; ++j)
    o << d.bkx[j] << ',' << d.blx[j] << ',' << d.bux[j] << ',' << d.c[j] << ',' << d.vartype[j]
      << ';';
  for (int32_t j = 0; j < d.numbarvar; ++j) o << d.barvardim[j] << '@' << d.barvaroffset[j] << ';';
  o << "|names " << (kovranam_gettaskname(t) ? kovranam_gettaskname(t) : "(none)") << '/'
    << kovranam_getobjname(t);
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0; i < kovranam_count(t, k); ++i) o << ',' << kovranam_getname(t, k, i);
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    const solblock &s = t->sols;
    o << "|sol" << w << ' ' << s.defined[w] << ' ' << s.prosta[w] << ' ' << s.solsta[w];
    if (!s.defined[w]) continue;
    auto dump = [&o](const auto *a, int64_t n) {
      o << ':';
      for (int64_t k = 0; a && k < n; ++k) o << a[k] << ',';
    };
    dump(s.skc[w], d.numcon), dump(s.xc[w], d.numcon), dump(s.y[w], d.numcon);
    dump(s.slc[w], d.numcon), dump(s.suc[w], d.numcon), dump(s.skx[w], d.numvar);
    dump(s.xx[w], d.numvar), dump(s.slx[w], d.numvar), dump(s.sux[w], d.numvar);
    dump(s.snx[w], d.numvar), dump(s.skn[w], d.numcone), dump(s.barx[w], s.barlen[w]);
    dump(s.bars[w], s.barlen[w]);
  }
  return o.str();
}

struct Scenario {
  const char *name;
  std::function<KVRrescode_enum(kvrtask_t)> call;
  std::function<KVRrescode_enum(kvrtask_t)> prepare = nullptr;  // run without a limit
};

class AllocationLimit : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenvdebug(&env, -1, ""), KVR_RES_OK); }
  void TearDown() override { EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK); }

  // A task with constraints, variables, matrix variables, names and two
  // solutions, every item holding values of its own.
  kvrtask_t build() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    KVR_putresponsefunc(t, [](void *, KVRrescode_enum, const char *) { return 0; }, nullptr);
    const int32_t dims[] = {2, 1};
    EXPECT_EQ(KVR_appendcons(t, 3), KVR_RES_OK);
    EXPECT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
    EXPECT_EQ(KVR_appendbarvars(t, 2, dims), KVR_RES_OK);
    EXPECT_EQ(KVR_putmaxnumcone(t, 1), KVR_RES_OK);
    for (int32_t i = 0; i < 3; ++i) {
      t->data.bkc[i] = KVR_BK_RA;
      t->data.blc[i] = -i;
      t->data.buc[i] = i;
    }
    EXPECT_EQ(KVR_putconname(t, 1, "row1"), KVR_RES_OK);
    EXPECT_EQ(KVR_putvarname(t, 0, "x"), KVR_RES_OK);
    EXPECT_EQ(KVR_putbarvarname(t, 1, "X"), KVR_RES_OK);
    EXPECT_EQ(KVR_putobjname(t, "cost"), KVR_RES_OK);
    const double v[] = {1.5, -2.5, 3.5};
    const int32_t keys[] = {KVR_SK_BAS, KVR_SK_LOW, KVR_SK_UPR};
    EXPECT_EQ(KVR_putsolution(t, KVR_SOL_ITR, keys, keys, nullptr, v, v, v, v, v, v, v, v),
              KVR_RES_OK);
    EXPECT_EQ(KVR_putbarxj(t, KVR_SOL_ITR, 0, v), KVR_RES_OK);
    EXPECT_EQ(KVR_putsolution(t, KVR_SOL_BAS, keys, keys, nullptr, v, v, v, v, v, v, v, v),
              KVR_RES_OK);
    kovrasol_putprosta(t, KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    kovrasol_putsolsta(t, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
    return t;
  }

  // Runs the call with its k-th allocation failing, for k = 0, 1, ... until
  // it succeeds; answers the number of failing runs.
  int32_t exercise(const Scenario &s, bool keepsstate = true) {
    for (int64_t k = 0;; ++k) {
      kvrtask_t t = build();
      if (s.prepare) EXPECT_EQ(s.prepare(t), KVR_RES_OK) << s.name;
      std::string before = describe(t);
      memman *mm = t->sys->memman;
      mm->maxallocs = static_cast<int64_t>(mm->table->serial) + k;
      KVRrescode_enum r = s.call(t);
      mm->maxallocs = -1;
      bool failed = r == KVR_RES_ERR_SPACE;
      if (failed && keepsstate) EXPECT_EQ(describe(t), before) << s.name << " at " << k;
      EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK) << s.name << " at " << k;
      if (!failed) {
        EXPECT_EQ(r, KVR_RES_OK) << s.name;
        return static_cast<int32_t>(k);
      }
      if (k > 200) {
        ADD_FAILURE() << s.name << " never succeeds";
        return -1;
      }
    }
  }
  kvrenv_t env = nullptr;
};

TEST_F(AllocationLimit, FailingCallsLeaveTheTaskAsItWas) {
  const double v[] = {9, 8, 7, 6, 5, 4};
  const int32_t keys[] = {KVR_SK_FIX, KVR_SK_BAS, KVR_SK_BAS};
  const int32_t dims[] = {3, 2};
  const std::string longname(300, 'n');
  const Scenario scenarios[] = {
      {"putmaxnumcon", [](kvrtask_t t) { return KVR_putmaxnumcon(t, 40); }},
      {"putmaxnumvar", [](kvrtask_t t) { return KVR_putmaxnumvar(t, 40); }},
      {"putmaxnumcone", [](kvrtask_t t) { return KVR_putmaxnumcone(t, 9); }},
      {"putmaxnumbarvar", [](kvrtask_t t) { return KVR_putmaxnumbarvar(t, 9); }},
      {"appendcons", [](kvrtask_t t) { return KVR_appendcons(t, 30); }},
      {"appendvars", [](kvrtask_t t) { return KVR_appendvars(t, 30); }},
      {"appendbarvars", [&](kvrtask_t t) { return KVR_appendbarvars(t, 2, dims); }},
      {"putconname", [&](kvrtask_t t) { return KVR_putconname(t, 2, longname.c_str()); }},
      {"putvarname indexed", [&](kvrtask_t t) { return KVR_putvarname(t, 1, longname.c_str()); },
       [](kvrtask_t t) {
         int32_t asgn = 0;
         return KVR_getvarnameindex(t, "x", &asgn, nullptr);
       }},
      {"putbarvarname", [&](kvrtask_t t) { return KVR_putbarvarname(t, 0, longname.c_str()); }},
      {"putobjname", [&](kvrtask_t t) { return KVR_putobjname(t, longname.c_str()); }},
      {"puttaskname", [&](kvrtask_t t) { return KVR_puttaskname(t, longname.c_str()); }},
      {"getconnameindex",
       [](kvrtask_t t) {
         int32_t asgn = 0, index = 0;
         return KVR_getconnameindex(t, "row1", &asgn, &index);
       }},
      {"putsolution",
       [&](kvrtask_t t) {
         return KVR_putsolution(t, KVR_SOL_ITG, keys, keys, keys, v, v, v, v, v, v, v, v);
       }},
      {"putxxslice", [&](kvrtask_t t) { return KVR_putxxslice(t, KVR_SOL_ITG, 0, 2, v); }},
      {"putskcslice", [&](kvrtask_t t) { return KVR_putskcslice(t, KVR_SOL_ITG, 1, 3, keys); }},
      {"putsnx", [&](kvrtask_t t) { return KVR_putsnx(t, KVR_SOL_ITR, v); }},
      {"putconsolutioni",
       [](kvrtask_t t) { return KVR_putconsolutioni(t, 1, KVR_SOL_ITG, 1, 2.0, 3.0, 4.0); }},
      {"putvarsolutionj",
       [](kvrtask_t t) { return KVR_putvarsolutionj(t, 1, KVR_SOL_ITG, 1, 2, 3, 4, 5); }},
      {"putsolutionyi", [](kvrtask_t t) { return KVR_putsolutionyi(t, 1, KVR_SOL_ITG, 2.0); }},
      {"putbarxj after an append", [&](kvrtask_t t) { return KVR_putbarxj(t, KVR_SOL_ITR, 2, v); },
       [&](kvrtask_t t) { return KVR_appendbarvars(t, 2, dims); }},
  };
  int32_t failing = 0;
  for (const Scenario &s : scenarios) failing += exercise(s);
  EXPECT_GT(failing, 40);  // the limit did bite
}

// A resize builds the new, empty problem beside the old one: a failed resize
// leaves the task as it was. Deleting a task with data and all its stores
// frees everything.
TEST_F(AllocationLimit, ResizingIsAllOrNothingAndDeletingNeverLeaks) {
  EXPECT_GT(exercise({"resizetask",
                      [](kvrtask_t t) {
                        KVRrescode_enum r = KVR_resizetask(t, 30, 30, 4, 10, 10);
                        if (r == KVR_RES_OK) {
                          EXPECT_EQ(t->data.numcon + t->data.numvar + t->data.numbarvar, 0);
                          EXPECT_EQ(t->data.maxnumcon + t->data.maxnumvar, 60);
                        }
                        return r;
                      }}),
            3);
  kvrtask_t t = build();
  int32_t asgn = 0;
  ASSERT_EQ(KVR_getconnameindex(t, "row1", &asgn, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  EXPECT_EQ(t, nullptr);
}

}  // namespace kovradatfail_test
