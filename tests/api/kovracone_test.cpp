// Cones of the old interface: type, size and parameter checks, disjointness,
// redefinition, runs of variables, the member pool under many changes, and
// the marks of appended variables.
#include "api/kovracone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovracone_test {

// Exercises the cone calls on a fresh task of eight variables and checks the response code, the
// reported text and the members read back. Reports is the handle given to the task's response
// function, so a test can clear it before a call and look at what that call said. The fixture's
// members() gives a cone's list in stored order, which the tests compare with literal lists or, in
// the random test, with a model kept beside the task. The last test builds small problems of its
// own and optimizes them.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  // Static, because a C callback carries no object: the handle h brings the Reports back. The text
  // is copied into a string and so does not depend on the caller's buffer.
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

// The variables are 0 to 7, so index 8 is the first one outside. The task keeps a pointer to rep,
// which as a member of the fixture is still alive when TearDown deletes the task, and the task
// goes before its environment.
class Cones : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 8), KVR_RES_OK);
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // Members of a cone are distinct, so a buffer of numvar elements holds any list; it is then cut
  // to the length the getter answered.
  std::vector<int32_t> members(int32_t k) {
    int32_t n = -1;
    std::vector<int32_t> m(task->data.numvar);
    EXPECT_EQ(KVR_getcone(task, k, nullptr, nullptr, &n, m.data()), KVR_RES_OK);
    m.resize(n);
    return m;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
};

TEST_F(Cones, TypesSizesAndParameters) {
  const int32_t m[] = {0, 1, 2, 3};
  // Each case uses the first n entries of m. Refused cases must mark nothing, or the power cone
  // over 0, 1, 2 in the last row would meet variables already taken; the zero cone before it has
  // no members. Both ends of the parameter's range, 0 and 1, are refused. NaN has its own row
  // because it compares false with everything and would pass a test of the form "par <= 0 or par
  // >= 1".
  const struct {
    int32_t ct, n;
    double par;
    KVRrescode_enum code;
    const char *text;  // start of the report
  } cases[] = {
      {KVR_CT_RQUAD, 1, 0.0, KVR_RES_ERR_CONE_SIZE, "At least"},
      {KVR_CT_PEXP, 4, 0.0, KVR_RES_ERR_CONE_SIZE, "Exactly"},
      {KVR_CT_QUAD, 0, 0.0, KVR_RES_ERR_CONE_SIZE, "At least"},
      // A power cone of one member reached an internal assertion in optimize.
      {KVR_CT_PPOW, 1, 0.5, KVR_RES_ERR_CONE_SIZE, "At least"},
      {KVR_CT_DPOW, 1, 0.3, KVR_RES_ERR_CONE_SIZE, "At least"},
      {KVR_CT_PPOW, 3, 1.0, KVR_RES_ERR_CONE_PARAMETER, ""},
      {KVR_CT_DPOW, 3, 0.0, KVR_RES_ERR_CONE_PARAMETER, ""},
      {KVR_CT_DPOW, 3, std::nan(""), KVR_RES_ERR_CONE_PARAMETER, ""},
      {7, 3, 0.0, KVR_RES_ERR_CONE_TYPE, ""},
      {KVR_CT_ZERO, 0, 0.0, KVR_RES_OK, ""},
      {KVR_CT_PPOW, 3, 0.5, KVR_RES_OK, ""},
  };
  for (const auto &c : cases) {
    // Cleared for each case, so that the count of one below belongs to this call alone.
    rep.texts.clear();
    EXPECT_EQ(KVR_appendcone(task, c.ct, c.par, c.n, m), c.code) << c.ct << " " << c.n;
    if (c.code == KVR_RES_ERR_CONE_SIZE) {
      ASSERT_EQ(rep.texts.size(), 1u);
      EXPECT_NE(rep.texts[0].find(c.text), std::string::npos) << rep.texts[0];
    }
  }
  int32_t num = -1, ct = -1;
  double par = 0;
  ASSERT_EQ(KVR_getnumcone(task, &num), KVR_RES_OK);
  // Two cases succeed: the empty zero cone gets index 0 and the power cone index 1. Index 2 is
  // therefore the first one too large.
  EXPECT_EQ(num, 2);
  ASSERT_EQ(KVR_getconeinfo(task, 1, &ct, &par, &num), KVR_RES_OK);
  EXPECT_EQ(ct, KVR_CT_PPOW);
  EXPECT_EQ(par, 0.5);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(KVR_getcone(task, 2, nullptr, nullptr, nullptr, nullptr), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_getnumconemem(task, -1, &num), KVR_RES_ERR_CONE_INDEX);
}

TEST_F(Cones, MembersAreDistinctAndInOneConeOnly) {
  // The first list fills cone 0. The second names variable 3 twice, and the third mixes the free
  // variable 5 with 1, which cone 0 already holds.
  const int32_t first[] = {0, 1, 2}, repeat[] = {3, 4, 3}, overlap[] = {5, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, first), KVR_RES_OK);
  EXPECT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, repeat), KVR_RES_ERR_CONE_REP_VAR);
  rep.texts.clear();
  EXPECT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, overlap), KVR_RES_ERR_CONE_OVERLAP_APPEND);
  EXPECT_NE(rep.texts.back().find("(0)"), std::string::npos) << rep.texts.back();
  const int32_t outside[] = {8};
  EXPECT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 1, outside), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  int32_t num = -1;
  ASSERT_EQ(KVR_getnumcone(task, &num), KVR_RES_OK);
  // The three refused appends have added no cone.
  EXPECT_EQ(num, 1);

  // A redefinition may keep any of its own members; the dropped ones are free again.
  const int32_t subset[] = {2, 0};
  ASSERT_EQ(KVR_putcone(task, 0, KVR_CT_RQUAD, 0.0, 2, subset), KVR_RES_OK);
  EXPECT_EQ(members(0), (std::vector<int32_t>{2, 0}));
  const int32_t freed[] = {1, 3};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, freed), KVR_RES_OK);
  // Variable 4 is free but 3 now belongs to cone 1, so the whole redefinition is refused and cone
  // 0 keeps its list {2, 0}.
  const int32_t taken[] = {4, 3};
  EXPECT_EQ(KVR_putcone(task, 0, KVR_CT_QUAD, 0.0, 2, taken), KVR_RES_ERR_CONE_OVERLAP);
  EXPECT_EQ(KVR_putcone(task, 2, KVR_CT_QUAD, 0.0, 2, freed), KVR_RES_ERR_CONE_INDEX);
  EXPECT_EQ(members(0), (std::vector<int32_t>{2, 0}));
}

TEST_F(Cones, RunsOfVariables) {
  // A run of three from 6 would be 6, 7, 8, one past the last variable.
  EXPECT_EQ(KVR_appendconeseq(task, KVR_CT_QUAD, 0.0, 3, 6), KVR_RES_ERR_APPENDING_TOO_BIG_CONE);
  EXPECT_EQ(KVR_appendconeseq(task, KVR_CT_QUAD, 0.0, 3, -1), KVR_RES_ERR_INDEX_IS_TOO_SMALL);
  const int32_t cts[] = {KVR_CT_QUAD, KVR_CT_RQUAD, KVR_CT_QUAD};
  const double pars[] = {0, 0, 0};
  // From variable 0 the runs cover 0 to 2, 3 to 4 and 5 to 8, and 8 does not exist. The call with
  // two runs then succeeds only if the refused one left no variable marked.
  const int32_t nums[] = {3, 2, 4};
  // The third run does not fit: no cone is appended.
  EXPECT_EQ(KVR_appendconesseq(task, 3, cts, pars, nums, 0), KVR_RES_ERR_APPENDING_TOO_BIG_CONE);
  ASSERT_EQ(KVR_appendconesseq(task, 2, cts, pars, nums, 0), KVR_RES_OK);
  EXPECT_EQ(members(0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(members(1), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(KVR_appendconeseq(task, KVR_CT_QUAD, 0.0, 2, 4), KVR_RES_ERR_CONE_OVERLAP_APPEND);
  ASSERT_EQ(KVR_appendconeseq(task, KVR_CT_QUAD, 0.0, 3, 5), KVR_RES_OK);
  EXPECT_EQ(members(2), (std::vector<int32_t>{5, 6, 7}));
}

// Many appends and redefinitions never fail for lack of pool space while
// the cones stay disjoint, and the marks always agree with the member lists.
TEST_F(Cones, ThePoolNeverRunsShort) {
  std::mt19937 rng(7);
  // Entry k is the member list expected of cone k, in order.
  std::vector<std::vector<int32_t>> model;
  for (int32_t step = 0; step < 400; ++step) {
    std::vector<int32_t> freevars;
    for (int32_t j = 0; j < 8; ++j)
      if (std::none_of(model.begin(), model.end(), [j](auto &m) {
            return std::count(m.begin(), m.end(), j) > 0;
          }))
        freevars.push_back(j);
    std::shuffle(freevars.begin(), freevars.end(), rng);
    // With no cones yet all eight variables are free, so the modulo below never divides by zero.
    // The "1 +" gives a length from 1 to the number of free variables, as a quadratic cone needs a
    // member.
    if (model.empty() || (rng() % 3 == 0 && !freevars.empty())) {
      freevars.resize(1 + rng() % freevars.size());
      ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, static_cast<int32_t>(freevars.size()),
                               freevars.data()),
                KVR_RES_OK);
      model.push_back(freevars);
    } else {
      const int32_t k = static_cast<int32_t>(rng() % model.size());
      // The new list is drawn from the cone's own members and free variables, so it can never
      // overlap another cone and must be accepted. With members {2, 5} and 7 picked from the free
      // ones, the pool is {2, 5, 7}, cut after shuffling to a length from 0 to 3. Length 0 is
      // allowed because the type is the zero cone.
      std::vector<int32_t> mem = model[k];
      for (int32_t j : freevars)
        if (rng() % 2) mem.push_back(j);
      std::shuffle(mem.begin(), mem.end(), rng);
      mem.resize(rng() % (mem.size() + 1));
      ASSERT_EQ(KVR_putcone(task, k, KVR_CT_ZERO, 0.0, static_cast<int32_t>(mem.size()),
                            mem.data()),
                KVR_RES_OK);
      model[k] = mem;
    }
    for (size_t k = 0; k < model.size(); ++k) {
      ASSERT_EQ(members(static_cast<int32_t>(k)), model[k]);
      // Marks are the cone index plus one: members of cone 0 carry 1.
      for (int32_t j : model[k]) ASSERT_EQ(kovradat_getconemembership(task)[j], k + 1);
    }
  }
  int32_t counts[KOVRACONE_TYPES];
  kovradat_countconetypes(task, counts);
  EXPECT_EQ(std::accumulate(counts, counts + KOVRACONE_TYPES, 0), static_cast<int32_t>(model.size()));
}

// A variable appended into a slot that once belonged to a cone member (as a
// removal may leave it) is in no cone; appends and redefinitions downgrade
// the solutions.
TEST_F(Cones, AppendedVariablesAreFreeAndChangesDowngrade) {
  ASSERT_EQ(KVR_putsolution(task, KVR_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KVR_RES_OK);
  // The status is set directly, without optimizing, so that the append below has an optimal
  // solution to downgrade.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  const int32_t m[] = {6, 7};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, m), KVR_RES_OK);
  EXPECT_NE(kovrasol_getsolsta(task, KVR_SOL_ITR), KVR_SOL_STA_OPTIMAL);

  // Raising the capacity to 12 gives the mark array a slot 8 while the task still has eight
  // variables.
  ASSERT_EQ(KVR_putmaxnumvar(task, 12), KVR_RES_OK);
  task->data.conemark[8] = 1;  // a stale mark beyond the count
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  const int32_t again[] = {8};
  EXPECT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 1, again), KVR_RES_OK);
}

// A power cone of two members holds no tail: both members are nonnegative,
// whatever the weight. It reached an internal assertion in optimize.
TEST_F(Cones, TwoMemberPowerConesOptimize) {
  // The problem is x0 + 3 x1 with x0 + x1 = 1 and no bounds on either variable. On that line the
  // objective is 1 + 2 x1, which falls without limit unless the cone keeps x1 nonnegative. With it
  // the optimum is x0 = 1, x1 = 0 and the value 1.
  for (int32_t ct : {KVR_CT_PPOW, KVR_CT_DPOW}) {
    SCOPED_TRACE(ct);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    const int32_t j[] = {0, 1};
    const double one[] = {1.0, 1.0};
    ASSERT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(t, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_putvarboundsliceconst(t, 0, 2, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
    ASSERT_EQ(KVR_putarow(t, 0, 2, j, one), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(t, 0, KVR_BK_FX, 1.0, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(t, 0, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putcj(t, 1, 3.0), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcone(t, ct, 0.3, 2, j), KVR_RES_OK);
    ASSERT_EQ(KVR_optimize(t), KVR_RES_OK);
    int32_t solsta = -1;
    double pobj = 0.0;
    ASSERT_EQ(KVR_getsolsta(t, KVR_SOL_ITR, &solsta), KVR_RES_OK);
    ASSERT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &pobj), KVR_RES_OK);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_NEAR(pobj, 1.0, 1e-7);
    KVR_deletetask(&t);
  }
}

}  // namespace kovracone_test
