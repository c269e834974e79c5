// Name maps: indexes in insertion order, unnamed entries, doubling at the
// capacity with every index kept, reserve, copies, and names built to
// collide under a fixed hash spread over the table.
#include "api/kovrapp/namemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace namemap_test {

using KVR::ptf::namemap;
using KVR::ptf::nameidmap;

class NameMap : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(0, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(NameMap, KeysAndUnnamedEntries) {
  nameidmap<long> m(sys, -1);
  EXPECT_EQ(m.add("x", ""), 0);
  m.value_at(0) = 7;
  EXPECT_EQ(m.add("x", ""), 0);  // present: its index, its value kept
  EXPECT_EQ(m.value_at(0), 7);
  EXPECT_EQ(m.add("", "x"), 1);  // x and @x differ
  EXPECT_EQ(m.add("X", ""), 2);  // so do cases
  EXPECT_EQ(m.add("x", "2"), 3);
  EXPECT_EQ(m.add("\xc3\xa9t\xc3\xa9", ""), 4);
  // Short names are told apart by their length, also behind a zero byte.
  EXPECT_EQ(m.add(std::string_view("x\0", 2), ""), 5);
  EXPECT_EQ(m.index_of(std::string_view("x\0", 2), "").index, 5);
  EXPECT_EQ(m.index_of("\xc3\xa9t\xc3\xa9", "").index, 4);
  // Empty keys: a new entry each time, never found.
  EXPECT_EQ(m.add("", ""), 6);
  EXPECT_EQ(m.add("", ""), 7);
  EXPECT_FALSE(m.index_of("", "").flag);
  EXPECT_EQ(m.size(), 8);
  EXPECT_EQ(m.keyed(), 6);
  std::string_view n, i;
  m.key_at(3, &n, &i);
  EXPECT_EQ(n, "x");
  EXPECT_EQ(i, "2");
  EXPECT_EQ(m.longest_name(), 5);

  nameidmap<long> u(sys, -1);
  EXPECT_EQ(u.add_unnamed(3), 0);
  EXPECT_EQ(u.add("x", ""), 3);
  const auto f = u.index_of("x", "");
  EXPECT_TRUE(f.flag);
  EXPECT_EQ(f.index, 3);
  for (int64_t k = 0; k < 3; ++k) EXPECT_EQ(u.value_at(k), 0);
  EXPECT_EQ(u.value_at(3), -1);

  namemap<long> s(sys, 0);
  EXPECT_EQ(s.add("a"), 0);
  EXPECT_EQ(s.add(""), 1);
  EXPECT_EQ(s.add(""), 2);
  EXPECT_EQ(s.add("a"), 0);
  EXPECT_FALSE(s.find("").flag);
  EXPECT_EQ(s.find("a").index, 0);
  EXPECT_EQ(s.name_at(0).data()[1], '\0');
  ++s.value_at(0);
  EXPECT_EQ(s.value_at(0), 1);
}

TEST_F(NameMap, DoublingKeepsEveryIndex) {
  nameidmap<long> m(sys, -1);
  namemap<long> s(sys, 0);
  EXPECT_EQ(m.log2buckets(), 7);
  EXPECT_EQ(m.capacity(), 1280);
  for (int k = 0; k < 1281; ++k) {
    EXPECT_EQ(m.add("n" + std::to_string(k), k % 3 ? "" : "i"), k);
    EXPECT_EQ(s.add("n" + std::to_string(k)), k);
    if (k == 1279) {
      EXPECT_EQ(m.log2buckets(), 7);
    }
    if (k == 127) {
      EXPECT_EQ(s.log2buckets(), 7);
    }
    if (k == 128) {
      EXPECT_EQ(s.log2buckets(), 8);
    }
  }
  EXPECT_EQ(m.log2buckets(), 8);
  for (int k = 0; k < 1281; ++k) {
    EXPECT_EQ(m.index_of("n" + std::to_string(k), k % 3 ? "" : "i").index, k);
    EXPECT_EQ(s.find("n" + std::to_string(k)).index, k);
  }
  // A copy is independent of its original.
  nameidmap<long> c(m);
  EXPECT_EQ(c.add("new", ""), 1281);
  EXPECT_FALSE(m.index_of("new", "").flag);
  EXPECT_EQ(c.index_of("n5", "").index, 5);
}

TEST_F(NameMap, ReserveSizesTheTableOnce) {
  namemap<long> s(sys, 0);
  s.reserve(100, 0);
  s.reserve(100, 50);  // fewer buckets than it has
  EXPECT_EQ(s.log2buckets(), 7);
  s.add("kept");
  s.reserve(5000, 1000);
  EXPECT_EQ(s.log2buckets(), 10);
  EXPECT_EQ(s.find("kept").index, 0);
  for (int k = 1; k < 1000; ++k) s.add("v" + std::to_string(k));
  EXPECT_EQ(s.log2buckets(), 10);
}

// Two-letter blocks (c, d) and (c + 1, d - 33) leave h = (h + byte) * 33
// unchanged, so every word of such blocks has one hash under it.
TEST_F(NameMap, NamesThatCollideUnderAFixedHashSpreadOut) {
  std::vector<std::string> names;
  for (int k = 0; names.size() < 200000; ++k) {
    std::string n;
    for (int bit = 0; bit < 18; ++bit) n += (k >> bit) & 1 ? "bY" : "az";
    names.push_back(n);
  }
  auto djb2 = [](const std::string &t) {
    uint32_t h = 5381;
    for (char c : t) h = (h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))) * 33;
    return h;
  };
  for (const std::string &n : {names[1], names[77777], names.back()}) ASSERT_EQ(djb2(n), djb2(names[0]));
  // Fixed seeds keep the run the same every time: with a drawn seed the
  // longest probe run of 200,000 keys varies from run to run.
  for (uint64_t seed : {1u, 2u, 3u}) {
    nameidmap<long> m(sys, -1, seed);
    namemap<long> s(sys, 0, seed);
    for (size_t k = 0; k < names.size(); ++k) {
      ASSERT_EQ(m.add(names[k], ""), static_cast<int64_t>(k));
      ASSERT_EQ(s.add(names[k]), static_cast<int64_t>(k));
    }
    EXPECT_LE(m.longest_chain(), 32) << "seed " << seed;
    EXPECT_LE(s.longest_chain(), 32) << "seed " << seed;
    EXPECT_EQ(m.index_of(names[123456], "").index, 123456);
  }
}

}  // namespace namemap_test
