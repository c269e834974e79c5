// Message table: sorted insertion, replacement, lookups, growth of a full
// table, independent copies, and allocation failures that leave it intact.
#include "cpub/msghandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace msghandler_test_cpp {

// A registry-mode context; a non-negative limit caps the number of allocations.
sysenv *makesys(int64_t limit = -1) {
  return sysenv_create(1, 10, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A copy of the first count codes, so a snapshot taken before an insertion still shows the old
// state afterwards.
std::vector<int32_t> codes(const msghandler *t) {
  return std::vector<int32_t>(t->codes, t->codes + t->count);
}

std::string text(const msghandler *t, int32_t code) {
  // Starts as a non-null junk address, so a missed lookup passes only if it sets the pointer to
  // null itself. The address is never read.
  const char *s = reinterpret_cast<const char *>(1);
  int32_t found = msghandler_lookup(t, code, &s);
  if (!found) {
    EXPECT_EQ(s, nullptr);
    return "<none>";
  }
  // Converting to std::string copies the characters, so the result outlives a later replacement or
  // release of the table's text.
  return s;
}

TEST(Msghandler, KeepsCodesSortedAndReplacesTexts) {
  sysenv *sys = makesys();
  msghandler *t = msghandler_create("here", 7, sys, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(text(t, 0), "<none>");
  ASSERT_EQ(msghandler_insert(t, 5, "five"), 1);
  ASSERT_EQ(msghandler_insert(t, 1, "one"), 1);
  ASSERT_EQ(msghandler_insert(t, 3, "three"), 1);
  EXPECT_EQ(codes(t), (std::vector<int32_t>{1, 3, 5}));
  ASSERT_EQ(msghandler_insert(t, 3, "THREE"), 1);
  EXPECT_EQ(codes(t), (std::vector<int32_t>{1, 3, 5}));

  const struct {
    int32_t code;
    const char *want;
  } cases[] = {{1, "one"}, {3, "THREE"}, {5, "five"}, {0, "<none>"},
               {2, "<none>"}, {6, "<none>"}, {INT32_MIN, "<none>"}, {INT32_MAX, "<none>"}};
  // The misses fall before the first code, between two codes and after the last. The two int32_t
  // extremes would also expose an ordering done by subtraction, which overflows there.
  for (const auto &c : cases) EXPECT_EQ(text(t, c.code), c.want) << c.code;

  msghandler_free(&t);
  EXPECT_EQ(t, nullptr);
  msghandler_free(&t);  // NULL is ignored
  EXPECT_EQ(sysenv_destroy(&sys), 0);  // no leaked text
}

TEST(Msghandler, FullTablesGrow) {
  sysenv *sys = makesys();
  // Capacity 0 matters on its own: growth by doubling alone would stay at 0.
  for (int32_t capacity : {0, 1, 3}) {
    msghandler *t = msghandler_create("here", 1, sys, capacity);
    ASSERT_NE(t, nullptr) << capacity;
    EXPECT_EQ(text(t, 4), "<none>");
    // 200 codes in a scrambled order, far past the first capacity.
    std::vector<int32_t> want;
    for (int32_t i = 0; i < 200; ++i) {
      // 73 and 200 share no factor, so the 200 products give each remainder once: codes -100 to 99
      // without duplicates, starting -100, -27, 46, -81.
      int32_t code = (i * 73) % 200 - 100;
      // The std::string dies at the end of this statement, so the lookups below succeed only if
      // the table took its own copy.
      ASSERT_EQ(msghandler_insert(t, code, std::to_string(code).c_str()), 1);
      want.push_back(code);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(codes(t), want);
    EXPECT_GE(t->capacity, t->count);
    for (int32_t code : want) EXPECT_EQ(text(t, code), std::to_string(code));
    msghandler_free(&t);
  }
  EXPECT_EQ(sysenv_destroy(&sys), 0);
}

TEST(Msghandler, CopiesOwnTheirTexts) {
  sysenv *sys = makesys();
  msghandler *s = msghandler_create("here", 1, sys, 2);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(msghandler_insert(s, 20, "twenty"), 1);
  ASSERT_EQ(msghandler_insert(s, 10, "ten"), 1);
  ASSERT_EQ(msghandler_insert(s, 30, "thirty"), 1);  // grown
  msghandler *c = msghandler_copy(s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(codes(c), codes(s));
  for (int32_t i = 0; i < s->count; ++i) EXPECT_NE(c->texts[i], s->texts[i]);

  // The source is changed and then freed before the copy is read, so a text shared between the two
  // would show up as "changed" or as freed memory.
  ASSERT_EQ(msghandler_insert(s, 10, "changed"), 1);
  msghandler_free(&s);
  EXPECT_EQ(text(c, 10), "ten");
  EXPECT_EQ(text(c, 20), "twenty");
  EXPECT_EQ(text(c, 30), "thirty");
  EXPECT_EQ(text(c, 15), "<none>");
  msghandler_free(&c);
  EXPECT_EQ(sysenv_destroy(&sys), 0);
}

// Every allocation in turn fails: each operation either succeeds or reports
// the failure and leaves the table as it was, and nothing leaks.
TEST(Msghandler, AllocationFailuresLeaveTheTableIntact) {
  bool sawfailure = false, sawsuccess = false;
  // Each round allows one more allocation, which moves the failure one step further along, until a
  // round completes the copy as well.
  for (int64_t limit = 0; limit < 40 && !sawsuccess; ++limit) {
    sysenv *sys = makesys(limit);
    if (!sys) continue;  // the context itself did not fit
    msghandler *t = msghandler_create("here", 1, sys, 2);
    if (t) {
      bool ok = true;
      // With capacity 2, the codes 2 and 1 fill the table, 3 makes it grow, the second 2 replaces
      // a text, and 0 goes in front of all the others.
      for (int32_t code : {2, 1, 3, 2, 0}) {
        std::vector<int32_t> before = codes(t);
        std::string old = text(t, code);
        if (!msghandler_insert(t, code, "x")) {
          EXPECT_EQ(codes(t), before);
          EXPECT_EQ(text(t, code), old);
          ok = false;
          break;
        }
      }
      if (ok) {
        msghandler *c = msghandler_copy(t);
        if (c) {
          EXPECT_EQ(codes(c), (std::vector<int32_t>{0, 1, 2, 3}));
          sawsuccess = true;
          msghandler_free(&c);
        }
      }
      // Also reached after a failed insertion or copy, so the leak check below covers what those
      // left behind.
      msghandler_free(&t);
    }
    if (!sawsuccess) sawfailure = true;
    EXPECT_EQ(sysenv_destroy(&sys), 0) << "limit " << limit;
  }
  // Both flags are needed: without a failure the checks inside the loop prove nothing, and without
  // a success the limit of 40 was too low to reach the end.
  EXPECT_TRUE(sawfailure);
  EXPECT_TRUE(sawsuccess);
}

}  // namespace msghandler_test_cpp
