// A linear task solved through its dual form, where dense columns go to the
// low-rank part of the factorization with appended columns: the run is the
// same, bit for bit, on one thread and on four.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdint>
#include <string>

namespace kovraoptthreads_test {

struct Outcome {
  KVRrescode_enum r = KVR_RES_ERR_UNKNOWN;
  int32_t iterations = -1;
  double pobj = 0.0, dobj = 0.0;
};

Outcome solve(kvrenv_t env, const std::string &name, int32_t threads) {
  Outcome o;
  kvrtask_t task = nullptr;
  EXPECT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  const std::string file = std::string(KOVRA_TEST_DATA) + "/netlib/" + name + ".mps.gz";
  EXPECT_EQ(KVR_readdata(task, file.c_str()), KVR_RES_OK);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_DUAL);
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads);
  o.r = KVR_optimize(task);
  KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &o.iterations);
  KVR_getprimalobj(task, KVR_SOL_ITR, &o.pobj);
  KVR_getdualobj(task, KVR_SOL_ITR, &o.dobj);
  KVR_deletetask(&task);
  return o;
}

TEST(DualForm, SameRunOnOneAndFourThreads) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  for (const char *name : {"etamacro", "bandm"}) {
    SCOPED_TRACE(name);
    const Outcome one = solve(env, name, 1), four = solve(env, name, 4);
    EXPECT_EQ(one.r, four.r);
    EXPECT_EQ(one.iterations, four.iterations);
    EXPECT_EQ(one.pobj, four.pobj);
    EXPECT_EQ(one.dobj, four.dobj);
  }
  KVR_deleteenv(&env);
}

}  // namespace kovraoptthreads_test
