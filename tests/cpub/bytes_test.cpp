/*
 * Checks the byte-mask helpers: testing for any or all nonzero bytes, setting and clearing by
 * index list, swapping, and a mask clear that picks between the list and the whole.
 */
#include "cpub/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace bytes_test_cpp {

TEST(Bytes, TestAnyAndAll) {
  const uint8_t none[] = {0, 0, 0}, some[] = {0, 5, 0}, all[] = {1, 2, 3};
  struct Case {
    int32_t n, anyflag;
    const uint8_t *bytes;
    int32_t want;
  };
  // An empty or negative count gives 0 for "any" and 1 for "all", whatever the bytes hold.
  const Case cases[] = {{3, 1, none, 0}, {3, 1, some, 1}, {3, 1, all, 1}, {0, 1, all, 0},
                        {-1, 1, all, 0}, {3, 0, none, 0}, {3, 0, some, 0}, {3, 0, all, 1},
                        {0, 0, none, 1}, {1, 0, some, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(bytes_test(c.n, c.anyflag, c.bytes), c.want) << c.n << " any=" << c.anyflag;
}

TEST(Bytes, SetClearAndSwap) {
  std::vector<uint8_t> b(8, 0);
  const int32_t idx[] = {6, 1};
  bytes_setlisted(2, 9, b.data(), idx);
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 9, 0, 0, 0, 0, 9, 0}));
  // Without a list the count means the first n bytes, here 0 to 2.
  bytes_setlisted(3, 4, b.data(), nullptr);
  EXPECT_EQ(b, (std::vector<uint8_t>{4, 4, 4, 0, 0, 0, 9, 0}));
  // Only idx[0] = 6 is cleared; the swap then moves the 4 at index 0 to the end.
  bytes_clearlisted(1, b.data(), idx);
  bytes_swap(b.data(), 0, 7);
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 4, 4, 0, 0, 0, 0, 4}));
}

TEST(Bytes, ClearMaskChoosesListOrWhole) {
  const int32_t one[] = {3};
  // Size 10 is below the threshold: everything is cleared despite the list.
  std::vector<uint8_t> small(10, 1);
  bytes_clearmask(10, small.data(), 1, one);
  EXPECT_EQ(bytes_test(10, 1, small.data()), 0);
  // A short list on a large mask clears only the listed bytes.
  std::vector<uint8_t> large(20, 1);
  bytes_clearmask(20, large.data(), 1, one);
  EXPECT_EQ(large[3], 0);
  // Bytes 0 to 2 and 4 to 19 must all still be set, each test adding 1.
  EXPECT_EQ(bytes_test(3, 0, large.data()) + bytes_test(16, 0, large.data() + 4), 2);
  // A long list (count not below size / 2) clears everything.
  const int32_t many[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Refilled first, since the previous step left a zero at index 3.
  bytes_setlisted(20, 1, large.data(), nullptr);
  bytes_clearmask(20, large.data(), 10, many);
  EXPECT_EQ(bytes_test(20, 1, large.data()), 0);
  // No list: everything.
  bytes_setlisted(20, 1, large.data(), nullptr);
  bytes_clearmask(20, large.data(), 1, nullptr);
  EXPECT_EQ(bytes_test(20, 1, large.data()), 0);
}

}  // namespace bytes_test_cpp
