// What only the 64-bit twin has: the triplet-slice reader with a flag, the
// column orientation step, and compressed slices with 32-bit offsets beside
// 64-bit indices.
#include "sprmat/sprmat64.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpub/sysenv.h"

namespace sprmat64_test_cpp {

// Fixture around a 3 x 4 matrix of nine entries whose values name their places: (1, 2) holds 13.
// TearDown frees the matrix before it compares the byte count with the one SetUp took, and
// destroys the environment last, since the count is read from it.
class Sprmat64 : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_getmemusage(sys, &baseline, &peak);
    a = sprmat64_create(sys, 3, 4);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(sprmat64_appendrows(a, 3), 0);
    ASSERT_EQ(sprmat64_appendcols(a, 4), 0);
    // Row i holds the columns i .. 3 with value 10 i + j + 1.
    for (int64_t i = 0; i < 3; ++i)
      for (int64_t j = i; j < 4; ++j)
        ASSERT_EQ(sprmat64_putentry(a, i, j, 0.0, static_cast<double>(10 * i + j + 1)), 0);
  }
  void TearDown() override {
    sprmat64_free(&a);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  sprmat64 *a = nullptr;
  uint64_t baseline = 0, peak = 0;
};

TEST_F(Sprmat64, SlicetripFlagSelectsRowsOrColumns) {
  struct Case {
    int32_t flag;
    int64_t first, last;
    std::vector<int64_t> rows, cols;
  } cases[] = {
      {0, 1, 3, {1, 1, 1, 2, 2}, {1, 2, 3, 2, 3}},  // rows 1 and 2
      {1, 2, 4, {0, 1, 2, 0, 1, 2}, {2, 2, 2, 3, 3, 3}},  // columns 2 and 3
      {1, 2, 2, {}, {}},
  };
  for (const Case &c : cases) {
    // Eight slots suffice for the largest case, six entries. surplus goes in as the free room and
    // comes back as what is left: 8 - 5 = 3 for rows 1 and 2.
    int64_t ti[8], tj[8], surplus = 8;
    double tv[8];
    ASSERT_EQ(sprmat64_getslicetrip(a, c.flag, c.first, c.last, 8, &surplus, ti, tj, tv), 0);
    const size_t n = static_cast<size_t>(8 - surplus);
    EXPECT_EQ(std::vector<int64_t>(ti, ti + n), c.rows) << c.flag << " " << c.first;
    EXPECT_EQ(std::vector<int64_t>(tj, tj + n), c.cols) << c.flag << " " << c.first;
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(tv[k], 10.0 * ti[k] + tj[k] + 1);
  }
}

TEST_F(Sprmat64, OrientcolsTransposesOnlyWhenRowsAreStored) {
  ASSERT_EQ(sprmat64_torows(a), 0);
  ASSERT_EQ(a->orient, 0);
  ASSERT_EQ(sprmat64_orientcols(a), 0);
  EXPECT_EQ(a->orient, 1);
  int64_t n = 0;
  sprmat64_gettransposecount(a, &n);
  // With columns already stored, this second call must not transpose again, so the count stays at
  // n.
  ASSERT_EQ(sprmat64_orientcols(a), 0);
  int64_t m = 0;
  sprmat64_gettransposecount(a, &m);
  EXPECT_EQ(m, n);
}

TEST_F(Sprmat64, SliceWith32BitOffsetsAndCountsOf64Bits) {
  ASSERT_EQ(sprmat64_torows(a), 0);  // the way back sorts each column
  // Columns 2 and 3 hold three entries each, so three of the nine free slots remain, and the
  // second column takes slots 3 to 5; pe is one past the end.
  int32_t pb[2], pe[2], surplus = 9;
  int64_t sub[9];
  double val[9];
  ASSERT_EQ(sprmat64_getcolslice(a, 2, 4, 9, &surplus, pb, pe, sub, val), 0);
  EXPECT_EQ(surplus, 3);
  EXPECT_EQ(pb[1], 3);
  EXPECT_EQ(pe[1], 6);
  EXPECT_EQ(std::vector<int64_t>(sub, sub + 6), (std::vector<int64_t>{0, 1, 2, 0, 1, 2}));

  // addrowcounts adds to what is there: row 0 covers columns 0 to 3 and row 2 columns 2 and 3,
  // which gives 1, 1, 2, 2.
  std::vector<int64_t> counts(4, 0);
  ASSERT_EQ(sprmat64_addrowcounts(a, 0, counts.data()), 0);
  ASSERT_EQ(sprmat64_addrowcounts(a, 2, counts.data()), 0);
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 1, 2, 2}));
  int64_t len = -1;
  ASSERT_EQ(sprmat64_getcolnumnz(a, 3, &len), 0);
  EXPECT_EQ(len, 3);
}

}  // namespace sprmat64_test_cpp
