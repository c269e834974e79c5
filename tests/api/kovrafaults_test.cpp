// Whole solves of a semidefinite problem with several blocks of different
// orders and the multiple correctors on: the correctors work on every block
// at its own offset, in parallel. A solve must leave the environment's
// memory alone (a second task is made on it afterwards) and give the same
// answer at any thread count.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kovrafaults_test {

// maximize sum_k <C_k, X_k> subject to trace(X_k) = 1, X_k semidefinite, with
// C_k the tridiagonal (2, -1) matrix of order n_k: the optimum is the sum of
// the largest eigenvalues, 2 + 2 cos(pi / (n_k + 1)).
const std::vector<int32_t> kDims = {5, 4, 3};

double optimum() {
  double sum = 0.0;
  for (int32_t n : kDims) sum += 2.0 + 2.0 * std::cos(M_PI / (n + 1));
  return sum;
}

KVRrescode_enum load(kvrtask_t task) {
  const auto nb = static_cast<int32_t>(kDims.size());
  std::vector<int32_t> ci, cj, ck, cl, ai, aj, ak, al;
  std::vector<double> cv, av;
  for (int32_t b = 0; b < nb; ++b)
    for (int32_t i = 0; i < kDims[static_cast<size_t>(b)]; ++i) {
      cj.push_back(b), ck.push_back(i), cl.push_back(i), cv.push_back(2.0);
      if (i > 0) cj.push_back(b), ck.push_back(i), cl.push_back(i - 1), cv.push_back(-1.0);
      ai.push_back(b), aj.push_back(b), ak.push_back(i), al.push_back(i), av.push_back(1.0);
    }
  KVRrescode_enum r = KVR_appendcons(task, nb);
  if (r == KVR_RES_OK) r = KVR_appendbarvars(task, nb, kDims.data());
  for (int32_t i = 0; r == KVR_RES_OK && i < nb; ++i)
    r = KVR_putconbound(task, i, KVR_BK_FX, 1.0, 1.0);
  if (r == KVR_RES_OK) r = KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  if (r == KVR_RES_OK)
    r = KVR_putbarcblocktriplet(task, static_cast<int64_t>(cv.size()), cj.data(), ck.data(),
                                cl.data(), cv.data());
  if (r == KVR_RES_OK)
    r = KVR_putbarablocktriplet(task, static_cast<int64_t>(av.size()), ai.data(), aj.data(),
                                ak.data(), al.data(), av.data());
  if (r == KVR_RES_OK) r = KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC);
  if (r == KVR_RES_OK) r = KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_NUM_COR, 2);
  return r;
}

struct Outcome {
  double pobj = 0.0;
  int32_t iters = -1;
};

// Solves the problem in a new task of env at the given thread count.
Outcome solve(kvrenv_t env, int32_t threads) {
  Outcome o;
  kvrtask_t t = nullptr;
  EXPECT_EQ(KVR_maketask(env, 0, 0, &t), KVR_RES_OK);
  if (!t) return o;
  EXPECT_EQ(load(t), KVR_RES_OK);
  EXPECT_EQ(KVR_putintparam(t, KVR_IPAR_NUM_THREADS, threads), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  EXPECT_EQ(KVR_optimizetrm(t, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_OK);
  int32_t solsta = -1;
  EXPECT_EQ(KVR_getsolsta(t, KVR_SOL_ITR, &solsta), KVR_RES_OK);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(KVR_getprimalobj(t, KVR_SOL_ITR, &o.pobj), KVR_RES_OK);
  EXPECT_EQ(KVR_getintinf(t, KVR_IINF_INTPNT_ITER, &o.iters), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  return o;
}

TEST(SolveWithBlocks, LeavesTheEnvironmentForTheNextTask) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const Outcome o = solve(env, 1);
  EXPECT_NEAR(o.pobj, optimum(), 1e-6);
  // The environment's counters and mutex still serve: a second task is made
  // and deleted, and the environment goes with no task left on it.
  kvrtask_t second = nullptr;
  EXPECT_EQ(KVR_maketask(env, 0, 0, &second), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&second), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  EXPECT_EQ(env, nullptr);
}

TEST(SolveWithBlocks, SameAnswerAtAnyThreadCountAndRunToRun) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const Outcome one = solve(env, 1);
  EXPECT_NEAR(one.pobj, optimum(), 1e-6);
  for (int32_t threads : {2, 4}) {
    SCOPED_TRACE(threads);
    const Outcome first = solve(env, threads);
    EXPECT_EQ(first.iters, one.iters);
    EXPECT_NEAR(first.pobj, one.pobj, 1e-12 * std::fabs(one.pobj));
    for (int run = 0; run < 3; ++run) {
      const Outcome again = solve(env, threads);
      EXPECT_EQ(again.iters, first.iters);
      EXPECT_EQ(again.pobj, first.pobj);
    }
  }
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
}

}  // namespace kovrafaults_test
