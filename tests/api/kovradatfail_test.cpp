// Task data, names and solutions under an allocation limit: every call is run
// with each of its allocations failing in turn. A failing call answers
// KVR_RES_ERR_SPACE and leaves the task exactly as it was; the task's memory
// manager (debug level 10) and AddressSanitizer find any leak at deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "cpub/memman.h"
#include "cpub/sysenv.h"

namespace kovradatfail_test {

// Everything a host can observe of a task's problem data and solutions.
std::string describe(kvrtask_t t) {
  // The result is one string, so that two states can be compared with a single EXPECT_EQ and a
  // difference is printed in full.
  std::ostringstream o;
  const taskdata &d = t->data;
  o << d.numcon << ' ' << d.numvar << ' ' << d.numcone << ' ' << d.numbarvar << ' ' << d.maxnumcon
    << ' ' << d.maxnumvar << ' ' << d.maxnumcone << ' ' << d.maxnumbarvar << ' ' << d.numintvar
    << '|';
  for (int32_t i = 0; i < d.numcon; ++i)
    o << d.bkc[i] << ',' << d.blc[i] << ',' << d.buc[i] << ',' << d.concost[i] << ';';
  for (int32_t j = 0; j < d.numvar; ++j)
    o << d.bkx[j] << ',' << d.blx[j] << ',' << d.bux[j] << ',' << d.c[j] << ',' << d.vartype[j]
      << ';';
  for (int32_t j = 0; j < d.numbarvar; ++j) o << d.barvardim[j] << '@' << d.barvaroffset[j] << ';';
  // A, the quadratic terms and the cones as the getters show them; the
  // stores' layouts and orientations are free to change.
  int64_t nnz = 0, cap = 0;
  KVR_getnumanz64(t, &nnz);
  KVR_getmaxnumanz64(t, &cap);
  // One element more than needed keeps data() from being null when there are no entries.
  std::vector<int32_t> ti(nnz + 1), tj(nnz + 1);
  std::vector<double> tv(nnz + 1);
  KVR_getatrip(t, nnz, ti.data(), tj.data(), tv.data());
  std::vector<std::tuple<int32_t, int32_t, double>> trip;
  for (int64_t k = 0; k < nnz; ++k) trip.emplace_back(ti[k], tj[k], tv[k]);
  // The store may hand out its entries in another order after a failed call that rebuilt part of
  // it. Sorting makes equal matrices give equal text.
  std::sort(trip.begin(), trip.end());
  o << "|A " << cap << ' ' << d.atrunctol;
  for (auto &[i, j, v] : trip) o << ' ' << i << ',' << j << ',' << v;
  // Describes one set of quadratic terms: -1 stands for the objective and k >= 0 for constraint k,
  // so that one loop below covers both.
  auto quad = [&](int32_t k) {
    int64_t n = 0;
    if (k < 0) KVR_getnumqobjnz64(t, &n); else KVR_getnumqconknz64(t, k, &n);
    std::vector<int32_t> qi(n + 1), qj(n + 1);
    std::vector<double> qv(n + 1);
    if (k < 0) KVR_getqobj64(t, n, &n, qi.data(), qj.data(), qv.data());
    else KVR_getqconk64(t, k, n, &n, qi.data(), qj.data(), qv.data());
    std::vector<std::tuple<int32_t, int32_t, double>> q;
    for (int64_t s = 0; s < n; ++s) q.emplace_back(qi[s], qj[s], qv[s]);
    std::sort(q.begin(), q.end());
    o << ';';
    for (auto &[i, j, v] : q) o << i << ',' << j << ',' << v << ' ';
  };
  o << "|Q " << d.maxnumqnz;
  for (int32_t k = -1; k < d.numcon; ++k) quad(k);
  o << "|cones";
  for (int32_t k = 0; k < d.numcone; ++k) {
    int32_t ct = 0, n = 0;
    double par = 0;
    // A cone cannot have more members than there are variables, since conemark ties a variable to
    // one cone.
    std::vector<int32_t> mem(d.numvar + 1);
    KVR_getcone(t, k, &ct, &par, &n, mem.data());
    o << ' ' << ct << ',' << par << ':';
    for (int32_t s = 0; s < n; ++s) o << mem[s] << ',';
  }
  // The mark array can be null, and then prints like an array without marks.
  for (int32_t j = 0; j < d.numvar; ++j) o << ' ' << (d.conemark ? d.conemark[j] : 0);
  o << "|obj " << d.cfix << ' ' << d.objsense;
  // The task name can be null, and sending a null pointer to a stream is undefined behaviour. The
  // replacement also keeps a missing name apart from an empty one.
  o << "|names " << (kovranam_gettaskname(t) ? kovranam_gettaskname(t) : "(none)") << '/'
    << kovranam_getobjname(t);
  for (int32_t k = 0; k < KOVRANAM_CLASSES; ++k)
    for (int64_t i = 0; i < kovranam_count(t, k); ++i) o << ',' << kovranam_getname(t, k, i);
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    const solblock &s = t->sols;
    o << "|sol" << w << ' ' << s.defined[w] << ' ' << s.prosta[w] << ' ' << s.solsta[w];
    // Without a defined solution only its flag and the two statuses are compared, since its arrays
    // hold nothing a host could ask for.
    if (!s.defined[w]) continue;
    // Generic because the arrays hold keys as well as doubles. An absent array prints only the
    // colon, so a call that creates one with contents, or drops it, changes the text.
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
  // An empty function tests as false, which is how exercise() knows that there is nothing to
  // prepare.
  std::function<KVRrescode_enum(kvrtask_t)> prepare = nullptr;  // run without a limit
};

class AllocationLimit : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenvdebug(&env, -1, ""), KVR_RES_OK); }
  void TearDown() override { EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK); }

  // A task with constraints, variables, matrix variables, names and two
  // solutions, every item holding values of its own.
  kvrtask_t build() {
    // The function returns a value, so the ASSERT macros cannot be used here; EXPECT records the
    // failure and goes on.
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    // Errors are expected by the dozen in these runs, so their texts are dropped.
    KVR_putresponsefunc(t, [](void *, KVRrescode_enum, const char *) { return 0; }, nullptr);
    const int32_t dims[] = {2, 1};
    EXPECT_EQ(KVR_appendcons(t, 3), KVR_RES_OK);
    EXPECT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
    EXPECT_EQ(KVR_appendbarvars(t, 2, dims), KVR_RES_OK);
    // One cone is appended further down and fits into this capacity, so a later appendcone has to
    // grow the cone arrays.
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
    // A gets the entries (0,1) = 1.5, (2,0) = -2 and (1,0) = 4. The quadratic terms (0,0) and
    // (1,0) are used both for the objective and for constraint 2, and the cone holds variable 1.
    const int32_t ai[] = {0, 2, 1}, aj[] = {1, 0, 0}, qi[] = {0, 1}, qj[] = {0, 0}, mem[] = {1};
    const double av[] = {1.5, -2.0, 4.0}, qv[] = {2.0, 0.5};
    EXPECT_EQ(KVR_putaijlist(t, 3, ai, aj, av), KVR_RES_OK);
    EXPECT_EQ(KVR_putcj(t, 1, 3.0), KVR_RES_OK);
    EXPECT_EQ(KVR_putcfix(t, 2.5), KVR_RES_OK);
    EXPECT_EQ(KVR_putvartype(t, 0, KVR_VAR_TYPE_INT), KVR_RES_OK);
    EXPECT_EQ(KVR_putqobj(t, 2, qi, qj, qv), KVR_RES_OK);
    EXPECT_EQ(KVR_putqconk(t, 2, 2, qi, qj, qv), KVR_RES_OK);
    EXPECT_EQ(KVR_appendcone(t, KVR_CT_QUAD, 0.0, 1, mem), KVR_RES_OK);
    // Three values are enough for every use below: there are 3 constraints and 2 variables, and
    // the matrix variable of dimension 2 has 3 packed numbers.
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
    // A new task for each k keeps the runs independent: the call meets the same state and asks for
    // its memory in the same order, so k moves the failure one allocation further.
    for (int64_t k = 0;; ++k) {
      kvrtask_t t = build();
      if (s.prepare) {
        EXPECT_EQ(s.prepare(t), KVR_RES_OK) << s.name;
      }
      std::string before = describe(t);
      memman *mm = t->sys->memman;
      // The limit is an absolute number of allocations, so it starts from those already made. With
      // a serial of 100 and k = 2 the limit is 102: the call gets two blocks and the third request
      // fails.
      mm->maxallocs = static_cast<int64_t>(mm->table->serial) + k;
      KVRrescode_enum r = s.call(t);
      // The limit must be lifted before describe() and the deletion, or a request of theirs could
      // fail and be blamed on the call.
      mm->maxallocs = -1;
      bool failed = r == KVR_RES_ERR_SPACE;
      // Only running out of space counts as a failing run. Any other code ends the loop, and the
      // check below then demands that it is KVR_RES_OK.
      if (failed && keepsstate) {
        EXPECT_EQ(describe(t), before) << s.name << " at " << k;
      }
      EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK) << s.name << " at " << k;
      if (!failed) {
        EXPECT_EQ(r, KVR_RES_OK) << s.name;
        // The runs 0 to k - 1 failed before this one succeeded, so k is their number. A call that
        // allocates nothing succeeds at once and gives 0.
        return static_cast<int32_t>(k);
      }
      // Ends the loop for a call that reports a lack of space whatever it is given; without this
      // the test would never stop.
      if (k > 200) {
        ADD_FAILURE() << s.name << " never succeeds";
        return -1;
      }
    }
  }
  kvrenv_t env = nullptr;
};

TEST_F(AllocationLimit, FailingCallsLeaveTheTaskAsItWas) {
  // Six values because the matrix variable of dimension 3 that one preparation appends has 3 * 4 /
  // 2 = 6 packed numbers.
  const double v[] = {9, 8, 7, 6, 5, 4};
  const int32_t keys[] = {KVR_SK_FIX, KVR_SK_BAS, KVR_SK_BAS};
  const int32_t dims[] = {3, 2};
  // Far longer than the names build() gives, so that storing it is likely to need new memory.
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
         // Looking a name up first means that the put then works on a task whose variable names
         // have already been searched, a state the plain putconname scenario does not have.
         return KVR_getvarnameindex(t, "x", &asgn, nullptr);
       }},
      {"putbarvarname", [&](kvrtask_t t) { return KVR_putbarvarname(t, 0, longname.c_str()); }},
      {"putobjname", [&](kvrtask_t t) { return KVR_putobjname(t, longname.c_str()); }},
      {"puttaskname", [&](kvrtask_t t) { return KVR_puttaskname(t, longname.c_str()); }},
      {"removecons", [](kvrtask_t t) {
         // The indices are given in descending order, so the removal must not depend on a sorted
         // list.
         const int32_t gone[] = {2, 0};
         return KVR_removecons(t, 2, gone);
       }},
      {"removecons last", [](kvrtask_t t) {
         const int32_t last = 2;
         return KVR_removecons(t, 1, &last);
       }},
      {"removevars", [](kvrtask_t t) {
         const int32_t first = 0;
         return KVR_removevars(t, 1, &first);
       }},
      {"removevars last", [](kvrtask_t t) {
         // build() makes two variables; the preparation appends a third, so that index 2 exists
         // and is the last.
         const int32_t last = 2;
         return KVR_removevars(t, 1, &last);
       }, [](kvrtask_t t) { return KVR_appendvars(t, 1); }},
      {"removebarvars", [](kvrtask_t t) {
         const int32_t first = 0;
         return KVR_removebarvars(t, 1, &first);
       }},
      {"removecones", [](kvrtask_t t) {
         const int32_t first = 0;
         return KVR_removecones(t, 1, &first);
       }},
      {"getconnameindex",
       [](kvrtask_t t) {
         int32_t asgn = 0, index = 0;
         return KVR_getconnameindex(t, "row1", &asgn, &index);
       }},
      {"putsolution",
       [&](kvrtask_t t) {
         // build() fills only the ITR and BAS solutions. Writing to ITG therefore starts from an
         // undefined solution, which a failed call must leave undefined.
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
  // Guards against passing for the wrong reason: if the limit had no effect, each call would
  // succeed at k = 0 and nothing would have been tested.
  EXPECT_GT(failing, 40);  // the limit did bite
}

// The puts of the constraint matrix, bounds, objective, types, quadratic
// terms, cones and bulk input. Items appended in a preparation give the
// calls room to grow the stores.
TEST_F(AllocationLimit, ProblemDataPutsFailCleanly) {
  // 40 constraints and 40 variables more, each with a few entries.
  auto grow = [](kvrtask_t t) {
    KVRrescode_enum r = KVR_appendcons(t, 40);
    if (r == KVR_RES_OK) r = KVR_appendvars(t, 40);
    // With the items from build() there are 43 constraints and 42 variables. Each row gets one
    // entry on the diagonal, and row 42 wraps around to column 0. The loop stops at the first
    // error, which is then returned.
    for (int32_t i = 0; i < 43 && r == KVR_RES_OK; ++i) r = KVR_putaij(t, i, i % 42, 1.0 + i);
    return r;
  };
  std::vector<int32_t> sub(120), rows(60), cols(60);
  std::vector<double> val(120);
  std::vector<int64_t> b64(41), e64(41);
  std::vector<int32_t> b32(41), e32(41);
  // 7 and 40 have no common factor, so any 40 consecutive values differ: 0, 7, 14, 21 and so on.
  // Rows of 3 and of 30 entries cut from this array thus hold no index twice.
  for (int32_t k = 0; k < 120; ++k) sub[k] = (k * 7) % 40, val[k] = 0.5 + k;
  // Slice k covers the entries 3k up to but not including 3k + 3. Forty slices use exactly the 120
  // entries of sub and val.
  for (int32_t k = 0; k <= 40; ++k) b64[k] = b32[k] = 3 * k, e64[k] = e32[k] = 3 * k + 3;
  // The first 40 rows differ, and so do the first 40 columns, as the row and column lists need.
  // Rows repeat from k = 43 on, but with a column shifted by 5, so the 60 positions are distinct.
  for (int32_t k = 0; k < 60; ++k) rows[k] = k % 43, cols[k] = (k * 5) % 42;
  // Column-wise data of a problem of 30 constraints and 40 variables.
  std::vector<int32_t> bk(40, KVR_BK_RA), order(40);
  std::vector<double> lo(40, -1.0), up(40, 2.0), c(40, 0.25);
  // The numbers 0 to 39 serve as an index list and, from an offset, as cone members.
  // putvartypelist also uses them as types: variable 0 gets type 0 and variable 1 type 1.
  std::iota(order.begin(), order.end(), 0);
  std::vector<int32_t> asub(120);
  // 11 and 30 have no common factor, so the three entries of a column name different rows, all
  // below 30.
  for (int32_t k = 0; k < 120; ++k) asub[k] = (k * 11) % 30;
  // Each qi is at least its qj, so the terms lie in the lower triangle. qk names the constraint of
  // each term for putqcon: constraint 5 gets two, 0 and 1 get one each.
  const int32_t qi[] = {3, 4, 4, 9}, qj[] = {1, 0, 4, 2}, qk[] = {0, 5, 5, 1};
  const double qv[] = {1.0, -2.0, 3.0, 4.0};
  const int32_t cts[] = {KVR_CT_QUAD, KVR_CT_RQUAD, KVR_CT_ZERO};
  const double pars[] = {0.0, 0.0, 0.0};
  // From variable 20 on, the sizes 3, 4 and 2 take variables 20 to 28, clear of variable 1, which
  // is in the cone from build().
  const int32_t nums[] = {3, 4, 2};
  const Scenario scenarios[] = {
      {"putaij", [](kvrtask_t t) { return KVR_putaij(t, 40, 41, 7.0); }, grow},
      {"putaijlist", [&](kvrtask_t t) { return KVR_putaijlist(t, 60, rows.data(), cols.data(), val.data()); }, grow},
      {"putaijlist64", [&](kvrtask_t t) { return KVR_putaijlist64(t, 60, rows.data(), cols.data(), val.data()); }, grow},
      {"putarow", [&](kvrtask_t t) { return KVR_putarow(t, 5, 30, sub.data() + 30, val.data()); }, grow},
      {"putacol", [&](kvrtask_t t) { return KVR_putacol(t, 5, 30, sub.data() + 30, val.data()); }, grow},
      {"putarowslice", [&](kvrtask_t t) { return KVR_putarowslice(t, 2, 42, b32.data(), e32.data(), sub.data(), val.data()); }, grow},
      {"putarowslice64", [&](kvrtask_t t) { return KVR_putarowslice64(t, 2, 42, b64.data(), e64.data(), sub.data(), val.data()); }, grow},
      {"putacolslice", [&](kvrtask_t t) { return KVR_putacolslice(t, 1, 41, b32.data(), e32.data(), sub.data(), val.data()); }, grow},
      {"putacolslice64", [&](kvrtask_t t) { return KVR_putacolslice64(t, 1, 41, b64.data(), e64.data(), sub.data(), val.data()); }, grow},
      {"putarowlist", [&](kvrtask_t t) { return KVR_putarowlist(t, 40, rows.data(), b32.data(), e32.data(), sub.data(), val.data()); }, grow},
      {"putarowlist64", [&](kvrtask_t t) { return KVR_putarowlist64(t, 40, rows.data(), b64.data(), e64.data(), sub.data(), val.data()); }, grow},
      {"putacollist", [&](kvrtask_t t) { return KVR_putacollist(t, 40, cols.data(), b32.data(), e32.data(), sub.data(), val.data()); }, grow},
      {"putacollist64", [&](kvrtask_t t) { return KVR_putacollist64(t, 40, cols.data(), b64.data(), e64.data(), sub.data(), val.data()); }, grow},
      {"putmaxnumanz", [](kvrtask_t t) { return KVR_putmaxnumanz(t, 500); }, grow},
      {"putatruncatetol", [](kvrtask_t t) { return KVR_putatruncatetol(t, 10.0); }, grow},
      {"commitchanges", [](kvrtask_t t) { return KVR_commitchanges(t); }, grow},
      {"putconboundslice", [&](kvrtask_t t) { return KVR_putconboundslice(t, 0, 40, bk.data(), lo.data(), up.data()); }, grow},
      {"putvarboundlist", [&](kvrtask_t t) { return KVR_putvarboundlist(t, 40, order.data(), bk.data(), lo.data(), up.data()); }, grow},
      {"chgvarbound", [](kvrtask_t t) { return KVR_chgvarbound(t, 1, 1, 1, -4.0); }},
      {"putcslice", [&](kvrtask_t t) { return KVR_putcslice(t, 0, 40, c.data()); }, grow},
      {"putobjsense", [](kvrtask_t t) { return KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE); }},
      {"putvartypelist", [&](kvrtask_t t) { return KVR_putvartypelist(t, 2, order.data(), order.data()); }},
      {"putqobj", [&](kvrtask_t t) { return KVR_putqobj(t, 4, qi, qj, qv); }, grow},
      {"putqobjij", [](kvrtask_t t) { return KVR_putqobjij(t, 7, 3, 1.0); }, grow},
      {"putqconk", [&](kvrtask_t t) { return KVR_putqconk(t, 7, 4, qi, qj, qv); }, grow},
      {"putqcon", [&](kvrtask_t t) { return KVR_putqcon(t, 4, qk, qi, qj, qv); }, grow},
      {"putmaxnumqnz", [](kvrtask_t t) { return KVR_putmaxnumqnz(t, 50); }},
      {"appendcone", [&](kvrtask_t t) { return KVR_appendcone(t, KVR_CT_RQUAD, 0.0, 3, order.data() + 5); }, grow},
      {"appendconeseq", [](kvrtask_t t) { return KVR_appendconeseq(t, KVR_CT_PPOW, 0.3, 4, 10); }, grow},
      {"appendconesseq", [&](kvrtask_t t) { return KVR_appendconesseq(t, 3, cts, pars, nums, 20); }, grow},
      {"putcone", [&](kvrtask_t t) { return KVR_putcone(t, 0, KVR_CT_QUAD, 0.0, 6, order.data() + 2); }, grow},
      {"inputdata",
       [&](kvrtask_t t) {
         // The capacities are 0 for the 30 constraints and 50 for the 40 variables. One is below
         // its count, and the call must still succeed, unlike putmaxnumcon with too small a value.
         return KVR_inputdata(t, 0, 50, 30, 40, c.data(), 1.0, b32.data(), e32.data(),
                              asub.data(), val.data(), bk.data(), lo.data(), up.data(), bk.data(),
                              lo.data(), up.data());
       }},
      {"inputdata64",
       [&](kvrtask_t t) {
         // The other way round: room for 35 constraints and 0 for the 40 variables. The cost
         // vector is null here and must be accepted.
         return KVR_inputdata64(t, 35, 0, 30, 40, nullptr, 1.0, b64.data(), e64.data(),
                                asub.data(), val.data(), bk.data(), lo.data(), up.data(),
                                bk.data(), lo.data(), up.data());
       }},
  };
  int32_t failing = 0;
  for (const Scenario &s : scenarios) failing += exercise(s);
  EXPECT_GT(failing, 60);
}

// A resize builds the new, empty problem beside the old one: a failed resize
// leaves the task as it was. Deleting a task with data and all its stores
// frees everything.
TEST_F(AllocationLimit, ResizingIsAllOrNothingAndDeletingNeverLeaks) {
  EXPECT_GT(exercise({"resizetask",
                      [](kvrtask_t t) {
                        KVRrescode_enum r = KVR_resizetask(t, 30, 30, 4, 10, 10);
                        // The sizes are checked only in the run that succeeds; after a failed one
                        // exercise() compares the whole description instead.
                        if (r == KVR_RES_OK) {
                          EXPECT_EQ(t->data.numcon + t->data.numvar + t->data.numbarvar, 0);
                          EXPECT_EQ(t->data.maxnumcon + t->data.maxnumvar, 60);
                        }
                        return r;
                      }}),
            3);
  kvrtask_t t = build();
  int32_t asgn = 0;
  // Deletes a task whose names have been looked up, so that anything the lookup built is there to
  // be freed. The index is not wanted, and its pointer may be null.
  ASSERT_EQ(KVR_getconnameindex(t, "row1", &asgn, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  // The deletion goes through the caller's variable and sets it to null, so that the handle cannot
  // be used again.
  EXPECT_EQ(t, nullptr);
}

}  // namespace kovradatfail_test
