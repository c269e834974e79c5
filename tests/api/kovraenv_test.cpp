// The library's load hook: the default environment and the BLAS threads.
#include "api/kovraenv.h"

#include <gtest/gtest.h>

namespace kovraenv_test_cpp {

// Loading the library makes the default environment (the BLAS it sets to one
// thread is opened on first use: tests/math/blasload_test.cpp).
TEST(KovraenvLoad, MakesTheDefaultEnvironment) { EXPECT_NE(kovraenv_getdefaultenv(), nullptr); }

}  // namespace kovraenv_test_cpp
