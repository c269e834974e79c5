// KVR_optimizebatch through the C interface: a batch ends each task as a
// separate KVR_optimizetrm would, leaves the tasks' callbacks, echo and pool
// slots as they were, and stops tasks by its time limit and by a race.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasys.h"

namespace kovraoptbatch_test {

// minimize -x - 2y subject to x + y <= 4, x + 3y <= 6, x, y >= 0: -5 at (3, 1).
void lp(kvrtask_t t) {
  ASSERT_EQ(KVR_appendvars(t, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(t, 2), KVR_RES_OK);
  for (int32_t j = 0; j < 2; ++j) KVR_putvarbound(t, j, KVR_BK_LO, 0, 1e30);
  KVR_putcj(t, 0, -1);
  KVR_putcj(t, 1, -2);
  const double rows[2][2] = {{1, 1}, {1, 3}};
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) KVR_putaij(t, i, j, rows[i][j]);
  KVR_putconbound(t, 0, KVR_BK_UP, -1e30, 4);
  KVR_putconbound(t, 1, KVR_BK_UP, -1e30, 6);
}

// minimize t subject to x + y = 2, (t, x, y) in the quadratic cone: sqrt 2.
void socp(kvrtask_t t) {
  ASSERT_EQ(KVR_appendvars(t, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(t, 1), KVR_RES_OK);
  for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(t, j, KVR_BK_FR, -1e30, 1e30);
  KVR_putcj(t, 0, 1);
  KVR_putaij(t, 0, 1, 1.0);
  KVR_putaij(t, 0, 2, 1.0);
  KVR_putconbound(t, 0, KVR_BK_FX, 2, 2);
  const int32_t mem[] = {0, 1, 2};
  ASSERT_EQ(KVR_appendcone(t, KVR_CT_QUAD, 0.0, 3, mem), KVR_RES_OK);
}

void netlib(kvrtask_t t, const char *name) {
  const std::string file = std::string(KOVRA_TEST_DATA) + "/netlib/" + name + ".mps.gz";
  ASSERT_EQ(KVR_readdata(t, file.c_str()), KVR_RES_OK);
}

int32_t KVR_CALL counting(kvrtask_t, void *handle, int32_t, const double *, const int32_t *,
                          const int64_t *) {
  ++*static_cast<int *>(handle);
  return 0;
}

struct Outcome {
  KVRrescode_enum trm, resp;
  int32_t solsta;
  double pobj;
};

Outcome outcome(kvrtask_t t, KVRrescode_enum trm, KVRrescode_enum resp) {
  Outcome o{trm, resp, -1, NAN};
  int32_t def = 0;
  KVR_solutiondef(t, KVR_SOL_ITR, &def);
  if (def) {
    KVR_getsolsta(t, KVR_SOL_ITR, &o.solsta);
    KVR_getprimalobj(t, KVR_SOL_ITR, &o.pobj);
  }
  return o;
}

int32_t solutiondefined(kvrtask_t t) {
  int32_t def = 0;
  KVR_solutiondef(t, KVR_SOL_ITR, &def);
  return def;
}

class Batch : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK); }
  void TearDown() override {
    for (kvrtask_t &t : tasks) KVR_deletetask(&t);
    EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  }
  kvrtask_t add(void (*build)(kvrtask_t)) {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    KVR_putintparam(t, KVR_IPAR_LOG, 0);
    build(t);
    tasks.push_back(t);
    return t;
  }
  KVRrescode_enum run(int32_t race, double maxtime, int32_t threads) {
    trm.assign(tasks.size(), KVR_RES_ERR_UNKNOWN);
    resp.assign(tasks.size(), KVR_RES_ERR_UNKNOWN);
    return KVR_optimizebatch(env, race, maxtime, threads, static_cast<int64_t>(tasks.size()),
                             tasks.data(), trm.data(), resp.data());
  }
  // Task k was stopped by the batch before it started.
  void expectnotrun(size_t k, KVRrescode_enum code) {
    EXPECT_EQ(trm[k], code) << k;
    EXPECT_EQ(resp[k], KVR_RES_OK) << k;
    EXPECT_EQ(solutiondefined(tasks[k]), 0) << k;
  }
  kvrenv_t env = nullptr;
  std::vector<kvrtask_t> tasks;
  std::vector<KVRrescode_enum> trm, resp;
};

// Four tasks on two threads, conic and linear, against the same tasks solved
// one by one; the tasks' own callbacks stay silent and come back, as do the
// echo (off on one task, on on the others) and the empty pool slot.
TEST_F(Batch, EndsEachTaskAsASeparateRunAndRestoresTheTasks) {
  void (*builders[])(kvrtask_t) = {lp, socp, [](kvrtask_t t) { netlib(t, "afiro"); }, socp};
  std::vector<Outcome> alone;
  for (auto *build : builders) {
    kvrtask_t t = add(build);
    KVRrescode_enum tc = KVR_RES_ERR_UNKNOWN;
    const KVRrescode_enum r = KVR_optimizetrm(t, &tc);
    alone.push_back(outcome(t, tc, r));
    KVR_deletetask(&t);
    tasks.pop_back();
  }
  std::vector<int> calls(4, 0);
  for (int k = 0; k < 4; ++k) {
    add(builders[k]);
    KVR_putcallbackfunc(tasks[k], counting, &calls[k]);
  }
  kovrasys_disableoutput(tasks[2]);

  ASSERT_EQ(run(0, -1.0, 2), KVR_RES_OK);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Outcome o = outcome(tasks[k], trm[k], resp[k]);
    EXPECT_EQ(o.trm, alone[k].trm);
    EXPECT_EQ(o.resp, alone[k].resp);
    EXPECT_EQ(o.solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(o.solsta, alone[k].solsta);
    EXPECT_NEAR(o.pobj, alone[k].pobj, 1e-8 * std::max(1.0, std::fabs(alone[k].pobj)));
    EXPECT_EQ(calls[k], 0);
    KVRcallbackfunc f = nullptr;
    void *h = nullptr;
    KVR_getcallbackfunc(tasks[k], &f, &h);
    EXPECT_EQ(f, counting);
    EXPECT_EQ(h, &calls[k]);
    EXPECT_EQ(kovrasys_getusrdata(tasks[k]), nullptr);
    EXPECT_EQ(kovrasys_outputenabled(tasks[k]), k == 2 ? 0 : 1);
  }
  EXPECT_NEAR(alone[0].pobj, -5.0, 1e-7);
  EXPECT_NEAR(alone[1].pobj, std::sqrt(2.0), 1e-7);
  // The tasks' own callbacks work again outside the batch.
  EXPECT_EQ(KVR_optimize(tasks[0]), KVR_RES_OK);
  EXPECT_GT(calls[0], 0);
}

// In a race the first task to end keeps its own result; the other is
// stopped or never started, with response 0. Which one wins is up to the
// threads: a small LP against a larger one.
TEST_F(Batch, RaceLeavesOneWinnerAndMarksTheOtherLost) {
  add([](kvrtask_t t) { netlib(t, "grow7"); });
  add(lp);
  ASSERT_EQ(run(1, -1.0, 2), KVR_RES_OK);
  int lost = 0;
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(resp[k], KVR_RES_OK) << k;
    if (trm[k] == KVR_RES_TRM_LOST_RACE) {
      ++lost;
      continue;
    }
    EXPECT_EQ(trm[k], KVR_RES_OK) << k;
    int32_t solsta = 0;
    KVR_getsolsta(tasks[k], KVR_SOL_ITR, &solsta);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL) << k;
  }
  EXPECT_EQ(lost, 1);
}

// On one thread the tasks run in index order; in a race the first ends it
// and every later task is marked lost without running.
TEST_F(Batch, OneThreadRunsInOrderAndARaceEndsAfterTheFirst) {
  for (int k = 0; k < 3; ++k) add(k == 1 ? socp : lp);
  ASSERT_EQ(run(0, -1.0, 1), KVR_RES_OK);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(trm[k], KVR_RES_OK);
    EXPECT_EQ(resp[k], KVR_RES_OK);
    if (k > 0) {
      EXPECT_LE(tasks[k - 1]->log.optend, tasks[k]->log.optstart) << k;
    }
  }

  for (kvrtask_t &t : tasks) KVR_deletetask(&t);
  tasks.clear();
  for (int k = 0; k < 3; ++k) add(lp);
  ASSERT_EQ(run(1, -1.0, 1), KVR_RES_OK);
  EXPECT_EQ(trm[0], KVR_RES_OK);
  EXPECT_EQ(solutiondefined(tasks[0]), 1);
  for (size_t k = 1; k < 3; ++k) expectnotrun(k, KVR_RES_TRM_LOST_RACE);
}

// A limit of 0 is reached before any task starts.
TEST_F(Batch, TimeLimitZeroMarksEveryTaskWithoutOptimizing) {
  add(lp);
  add(socp);
  ASSERT_EQ(run(0, 0.0, 2), KVR_RES_OK);
  for (size_t k = 0; k < 2; ++k) expectnotrun(k, KVR_RES_TRM_MAX_TIME);
}

TEST_F(Batch, ArgumentsAndEdgeCases) {
  add(lp);
  add(lp);
  // Zero tasks: nothing is written.
  KVRrescode_enum t0 = KVR_RES_ERR_UNKNOWN, r0 = KVR_RES_ERR_UNKNOWN;
  EXPECT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 0, tasks.data(), &t0, &r0), KVR_RES_OK);
  EXPECT_EQ(t0, KVR_RES_ERR_UNKNOWN);
  EXPECT_EQ(r0, KVR_RES_ERR_UNKNOWN);
  // No termination-code array.
  resp.assign(2, KVR_RES_ERR_UNKNOWN);
  EXPECT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 2, tasks.data(), nullptr, resp.data()),
            KVR_RES_OK);
  EXPECT_EQ(resp, (std::vector<KVRrescode_enum>{KVR_RES_OK, KVR_RES_OK}));
  EXPECT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 2, tasks.data(), nullptr, nullptr),
            KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 2, nullptr, nullptr, resp.data()),
            KVR_RES_ERR_NULL_POINTER);

  // A NULL entry is skipped with its own code.
  kvrtask_t withnull[] = {tasks[0], nullptr, tasks[1]};
  KVRrescode_enum tc[3], rc[3];
  ASSERT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 3, withnull, tc, rc), KVR_RES_OK);
  EXPECT_EQ(rc[0], KVR_RES_OK);
  EXPECT_EQ(rc[1], KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(tc[1], KVR_RES_OK);
  EXPECT_EQ(rc[2], KVR_RES_OK);

  // A task given twice refuses the whole call before anything runs.
  kvrtask_t fresh = add(lp);
  kvrtask_t twice[] = {fresh, tasks[0], fresh};
  std::fill(rc, rc + 3, KVR_RES_ERR_UNKNOWN);
  EXPECT_EQ(KVR_optimizebatch(env, 0, -1.0, 2, 3, twice, tc, rc), KVR_RES_ERR_IDENTICAL_TASKS);
  EXPECT_EQ(rc[0], KVR_RES_ERR_UNKNOWN);
  EXPECT_EQ(solutiondefined(fresh), 0);
}

// The batch allocates from the environment it is given: a debug
// environment with no allocation left cannot check the handles, one with a
// single allocation left cannot make the pool. Both answer
// KVR_RES_ERR_SPACE and no task is touched; with two left the batch runs.
TEST_F(Batch, OutOfMemoryAnswersSpaceAndRunsNothing) {
  add(lp);
  add(lp);
  int64_t made = -1;  // allocations a debug environment takes to be made
  for (int64_t limit = 0; limit < 100000 && made < 0; ++limit) {
    kvrenv_t probe = nullptr;
    if (KVR_makeenvdebug(&probe, limit, "") != KVR_RES_OK) continue;
    made = limit;
    KVR_deleteenv(&probe);
  }
  ASSERT_GE(made, 0);
  for (int64_t left : {0, 1, 2}) {
    SCOPED_TRACE(left);
    kvrenv_t small = nullptr;
    ASSERT_EQ(KVR_makeenvdebug(&small, made + left, ""), KVR_RES_OK);
    KVRrescode_enum rc[2] = {KVR_RES_ERR_UNKNOWN, KVR_RES_ERR_UNKNOWN};
    const KVRrescode_enum r = KVR_optimizebatch(small, 0, -1.0, 2, 2, tasks.data(), nullptr, rc);
    EXPECT_EQ(KVR_deleteenv(&small), KVR_RES_OK);
    if (left < 2) {
      EXPECT_EQ(r, KVR_RES_ERR_SPACE);
      EXPECT_EQ(rc[0], KVR_RES_ERR_UNKNOWN);
      EXPECT_EQ(solutiondefined(tasks[0]), 0);
    } else {
      EXPECT_EQ(r, KVR_RES_OK);
      EXPECT_EQ(rc[0], KVR_RES_OK);
    }
  }
}

}  // namespace kovraoptbatch_test
