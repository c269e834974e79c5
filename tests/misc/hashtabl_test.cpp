/*
 * Tests the name hash table for bucket sizing, lookups, chain order and agreement with an
 * unordered_map. The table links entry numbers, so insert, find and remove are handed the offsets
 * and the text buffer that Names maintains. Those pointers are fetched anew for each call, because
 * a growing vector may move its storage. An entry's name has to stay the same while the entry is
 * in the table, so the tests remove an entry before they rename it and insert it again.
 */
#include "misc/hashtabl.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpub/sysenv.h"

namespace hashtabl_test_cpp {

// Names kept the way the name store keeps them: one text buffer, offsets.
struct Names {
  // Names lie back to back, each closed by a NUL: setting "x1", "" and "x1" gives offsets 0, 3 and
  // 4.
  std::vector<char> text;
  std::vector<int64_t> offsets;
  // Appends a fresh copy and points entry i at it. A rename leaves the old bytes behind in text,
  // so the offsets of other entries stay valid.
  void set(size_t i, const std::string &name) {
    if (offsets.size() <= i) offsets.resize(i + 1);
    offsets[i] = static_cast<int64_t>(text.size());
    text.insert(text.end(), name.begin(), name.end());
    text.push_back('\0');
  }
};

class Hashtabl : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(Hashtabl, BucketCounts) {
  // Each count is the smallest power of two not below 4 * capacity * factor, except that capacity
  // 0 gives 2. For {5, 2}: 4 * 5 * 2 = 40, so 64. The mask relies on the power of two.
  const struct {
    int64_t capacity, factor, nbuckets;
  } cases[] = {{3, 1, 16}, {0, 1, 2}, {1, 1, 4}, {5, 2, 64}, {100000, 1, 524288}};
  for (const auto &c : cases) {
    hashtabl *t = hashtabl_create(sys, c.capacity, c.factor);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nbuckets, c.nbuckets) << c.capacity;
    EXPECT_EQ(t->mask, c.nbuckets - 1);
    int64_t nb, ne, longest, mean;
    hashtabl_stats(t, nullptr, nullptr, &nb, &ne, &longest, &mean);
    EXPECT_EQ(nb, c.nbuckets);
    EXPECT_EQ(ne + longest + mean, 0);
    hashtabl_destroy(&t);
    EXPECT_EQ(t, nullptr);
  }
  // Four times this capacity does not fit in int64_t; creation reports that with null instead of
  // ending the process.
  EXPECT_EQ(hashtabl_create(sys, int64_t{1} << 62, 1), nullptr);
}

TEST_F(Hashtabl, InsertFindAndEdges) {
  Names n;
  n.set(0, "x1");
  n.set(1, "");
  n.set(2, "x1");
  hashtabl *t = hashtabl_create(sys, 3, 1);
  ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 0), 1);
  EXPECT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 2), 0);  // repeated name
  EXPECT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 0), 0);  // already in
  // Names has three offsets here, so the index has to be refused before offsets[3] is read.
  EXPECT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 3), 0);  // i = capacity
  EXPECT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), -1), 0);
  int32_t i = -1;
  ASSERT_EQ(hashtabl_find(t, n.offsets.data(), n.text.data(), "x1", &i), 1);
  EXPECT_EQ(i, 0);
  // The empty string is an ordinary name: not found until entry 1 is inserted.
  EXPECT_EQ(hashtabl_find(t, n.offsets.data(), n.text.data(), "", &i), 0);
  ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 1), 1);
  EXPECT_EQ(hashtabl_find(t, n.offsets.data(), n.text.data(), "", &i), 1);
  EXPECT_EQ(i, 1);

  // Removing entry 2, which shares entry 0's name but was never inserted,
  // must leave entry 0 in place.
  hashtabl_remove(t, n.offsets.data(), n.text.data(), 2);
  EXPECT_EQ(hashtabl_contains(t, n.offsets.data(), n.text.data(), "x1"), 1);
  hashtabl_remove(t, n.offsets.data(), n.text.data(), 0);
  EXPECT_EQ(hashtabl_contains(t, n.offsets.data(), n.text.data(), "x1"), 0);
  hashtabl_remove(t, n.offsets.data(), n.text.data(), 0);  // absent: nothing
  hashtabl_remove(t, n.offsets.data(), n.text.data(), 7);  // out of range: nothing
  EXPECT_EQ(hashtabl_contains(t, n.offsets.data(), n.text.data(), ""), 1);
  hashtabl_destroy(&t);
}

TEST_F(Hashtabl, NewEntriesHeadTheirChain) {
  Names n;
  n.set(0, "a");
  hashtabl *t = hashtabl_create(sys, 3, 1);
  ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 0), 1);
  // Entry 0 is the sole entry, so the bucket holding 0 is its own. The scan has no bound and
  // relies on the insert above having succeeded.
  int64_t b0 = 0;
  while (t->buckets[b0] != 0) ++b0;
  // Find a second name that falls into entry 0's bucket.
  for (int k = 0;; ++k) {
    ASSERT_LT(k, 10000);
    n.set(1, "b" + std::to_string(k));
    ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), 1), 1);
    if (t->buckets[b0] == 1) break;
    // Entry 1 has to leave under its present name before the next pass renames it.
    hashtabl_remove(t, n.offsets.data(), n.text.data(), 1);
  }
  // The chain reads 1, 0, 3, where 3, the capacity, marks the end because no entry can have that
  // number.
  EXPECT_EQ(t->next[1], 0);
  EXPECT_EQ(t->next[0], 3);
  // Unlinking the chain's tail keeps the head.
  hashtabl_remove(t, n.offsets.data(), n.text.data(), 0);
  EXPECT_EQ(t->buckets[b0], 1);
  EXPECT_EQ(t->next[1], 3);
  hashtabl_destroy(&t);
}

// 10^5 names with duplicates, removals and renames against a reference map.
TEST_F(Hashtabl, LargeWorkloadMatchesReference) {
  const int32_t cap = 100000;
  Names n;
  // Entries 70000 to 99999 repeat the names of entries 0 to 29999, so their inserts are refused.
  for (int32_t i = 0; i < cap; ++i) n.set(static_cast<size_t>(i), "v" + std::to_string(i % 70000));
  hashtabl *t = hashtabl_create(sys, cap, 1);
  ASSERT_NE(t, nullptr);
  std::unordered_map<std::string, int32_t> ref;
  // Tells whether entry i itself is in the table; its name may be there under another entry.
  std::vector<char> in(cap, 0);
  auto name = [&](int32_t i) { return std::string(n.text.data() + n.offsets[i]); };
  for (int32_t i = 0; i < cap; ++i) {
    const bool fresh = ref.emplace(name(i), i).second;
    ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), i), fresh ? 1 : 0);
    in[i] = fresh;
  }
  std::mt19937 rng(5);
  for (int step = 0; step < 60000; ++step) {
    const int32_t i = static_cast<int32_t>(rng() % cap);
    if (step % 3 == 0) {  // removal, also of entries that were refused
      hashtabl_remove(t, n.offsets.data(), n.text.data(), i);
      // Entry 70000 starts with the same name as entry 0. Erasing without this test would drop
      // entry 0 from the reference.
      if (in[i]) ref.erase(name(i));
      in[i] = 0;
    } else if (in[i]) {  // rename: out under the old name, in under the new
      hashtabl_remove(t, n.offsets.data(), n.text.data(), i);
      // This has to precede n.set, since name(i) reads the current offset and would then give the
      // new name.
      ref.erase(name(i));
      n.set(static_cast<size_t>(i), "r" + std::to_string(rng() % 200000));
      const bool fresh = ref.emplace(name(i), i).second;
      ASSERT_EQ(hashtabl_insert(t, n.offsets.data(), n.text.data(), i), fresh ? 1 : 0);
      // If another entry already holds the new name, this one stays out for good, as renaming
      // requires in[i].
      in[i] = fresh;
    }
  }
  int32_t found = -1;
  for (int32_t i = 0; i < cap; ++i) {
    const std::string s = name(i);
    auto it = ref.find(s);
    ASSERT_EQ(hashtabl_find(t, n.offsets.data(), n.text.data(), s.c_str(), &found),
              it != ref.end() ? 1 : 0);
    if (it != ref.end()) {
      ASSERT_EQ(found, it->second);
    }
  }
  // Extends a name of the workload by one character, so a match on the prefix would show up.
  EXPECT_EQ(hashtabl_contains(t, n.offsets.data(), n.text.data(), "v69999x"), 0);
  int64_t nb, ne, longest, mean;
  hashtabl_stats(t, n.offsets.data(), n.text.data(), &nb, &ne, &longest, &mean);
  EXPECT_EQ(ne, static_cast<int64_t>(ref.size()));
  EXPECT_GE(mean, 1);
  EXPECT_LT(longest, 16);
  hashtabl_destroy(&t);
}

}  // namespace hashtabl_test_cpp
