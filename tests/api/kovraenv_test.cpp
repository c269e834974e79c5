// The library's load hook: the default environment and the BLAS threads.
#include "api/kovraenv.h"

#include <gtest/gtest.h>

extern "C" int openblas_get_num_threads() __attribute__((weak));

namespace kovraenv_test_cpp {

// Loading the library (its default environment's dense kernels) keeps OpenBLAS
// on one thread: parallel work runs on the library's own pools.
TEST(KovraenvLoad, OpenblasRunsOneThread) {
  if (!openblas_get_num_threads) GTEST_SKIP() << "no OpenBLAS in this process";
  EXPECT_EQ(openblas_get_num_threads(), 1);
  EXPECT_NE(kovraenv_getdefaultenv(), nullptr);
}

}  // namespace kovraenv_test_cpp
