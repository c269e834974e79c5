/*
 * Tests copying, measuring and freeing zero-terminated int32_t strings, plus the table of memory
 * kind names. Copies are allocated through the sysenv, and the caller releases them with
 * strenv_free, which also clears the pointer.
 */
#include "cpub/strenv.h"

#include <gtest/gtest.h>

#include "cpub/sysenv.h"

namespace strenv_test_cpp {

class Strenv : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(Strenv, DuplicatesCodePointStrings) {
  int32_t *s = nullptr;
  // A null source gives an allocated empty string, not a null pointer, so the result can be
  // indexed and must be freed.
  strenv_dup(sys, &s, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(strenv_wcslen(s), 0u);
  strenv_free(sys, &s);
  EXPECT_EQ(s, nullptr);

  strenv_dupfromchar(sys, &s, "abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(strenv_wcslen(s), 3u);
  int32_t *t = nullptr;
  strenv_dup(sys, &t, s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 'a');
  EXPECT_EQ(t[2], 'c');
  EXPECT_EQ(t[3], 0);
  strenv_free(sys, &s);
  strenv_free(sys, &t);
  strenv_dupfromchar(sys, &s, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 0);
  strenv_free(sys, &s);
  // A null string counts as length 0.
  EXPECT_EQ(strenv_wcslen(nullptr), 0u);
}

TEST(Memkind, Names) {
  EXPECT_STREQ(memkind_name(1), "MEMRANDOM");
  EXPECT_STREQ(memkind_name(2), "MEMSTRIDED");
  EXPECT_STREQ(memkind_name(3), "UNKNOWN");
  EXPECT_STREQ(memkind_name(4), "EXCLUDED");
  EXPECT_STREQ(memkind_name(0), "??");
  EXPECT_STREQ(memkind_name(5), "??");
}

}  // namespace strenv_test_cpp
