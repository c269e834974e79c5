#include <gtest/gtest.h>

// The library answers NULL when memory runs out, and the tests ask for
// impossible sizes to see it: the sanitizer's allocator must answer NULL too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // Death tests fork and re-run the test: safe with the library's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
