// A small LP solved by the interior point with a basic solution never opens
// the BLAS library: its dense work is all on the plain forms. Opening it
// costs a process several milliseconds, more than such a solve takes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdlib>
#include <string>

namespace optslvblas_test {

#ifndef KOVRA_BLAS_SONAME
#define KOVRA_BLAS_SONAME "libopenblas.so.0"
#endif

bool blasloaded() {
  void *h = dlopen(KOVRA_BLAS_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// 0 when the solve is optimal and the BLAS is still not in the process.
int solve(const std::string &file, int32_t threads) {
  if (blasloaded()) return 3;
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK || KVR_makeemptytask(env, &task) != KVR_RES_OK)
    return 4;
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, threads);
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT);
  KVR_putintparam(task, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS);
  int32_t solsta = 0;
  const bool ok = KVR_readdata(task, file.c_str()) == KVR_RES_OK &&
                  KVR_optimize(task) == KVR_RES_OK &&
                  KVR_getsolsta(task, KVR_SOL_BAS, &solsta) == KVR_RES_OK &&
                  solsta == KVR_SOL_STA_OPTIMAL;
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  if (!ok) return 2;
  return blasloaded() ? 1 : 0;
}

// Each in a fresh process, where nothing else has opened the library.
TEST(OptslvBlasTest, SmallLpNeverOpensTheBlas) {
  for (const char *name : {"afiro", "sc105", "adlittle"})
    for (const int32_t threads : {1, 4}) {
      const std::string file = std::string(KOVRA_TEST_DATA) + "/netlib/" + name + ".mps.gz";
      EXPECT_EXIT(std::exit(solve(file, threads)), testing::ExitedWithCode(0), "")
          << name << " t" << threads;
    }
}

}  // namespace optslvblas_test
