// Append-only symmetric matrix store: layout, round trip, growth and the
// damaged-store code.
#include "cpub/aossm.h"

#include <vector>

#include "cpub/bsto.h"
#include "semidefenv.h"

namespace aossm_test_cpp {

// Destroys the store before the base class tears down, because the store was created from sys.
// Destruction must also reset the pointer to null.
class Aossm : public SemidefEnv {
 protected:
  void TearDown() override {
    aossm_destroy(&a);
    EXPECT_EQ(a, nullptr);
    SemidefEnv::TearDown();
  }
  aossm *a = nullptr;
};

TEST_F(Aossm, AppendStoresTheRecordAndReadsItBack) {
  a = aossm_create(sys);
  ASSERT_NE(a, nullptr);
  // The byte store is not created until something is appended.
  EXPECT_EQ(a->store, nullptr);
  const int32_t rows[] = {1, 2}, cols[] = {0, 2};
  const double vals[] = {0.5, -4.0};
  int64_t first = -1, second = -1;
  // An empty record may pass null arrays. It still takes 16 * 0 + 8 = 8 bytes, which is why the
  // second record starts at offset 8.
  ASSERT_EQ(aossm_append(a, 7, 0, nullptr, nullptr, nullptr, &first), 0);
  ASSERT_EQ(aossm_append(a, 9, 2, rows, cols, vals, &second), 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(a->offsets[1], 8);
  EXPECT_EQ(bsto_size(a->store), 8u + 40u);  // n = 2 takes 16 n + 8 bytes
  EXPECT_EQ(aossm_gettag(a, 1), 9);
  EXPECT_EQ(aossm_getlength(a, 0), 0);
  int64_t n = -1;
  int32_t r[2], c[2];
  double v[2];
  aossm_get(a, 1, &n, r, c, v);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::vector<int32_t>(r, r + 2), std::vector<int32_t>(rows, rows + 2));
  EXPECT_EQ(std::vector<int32_t>(c, c + 2), std::vector<int32_t>(cols, cols + 2));
  EXPECT_EQ(std::vector<double>(v, v + 2), std::vector<double>(vals, vals + 2));
  capture();
  // With two records, index 2 is one past the end. The exit happens in a child process, so the
  // store here survives for TearDown.
  EXPECT_EXIT(aossm_gettag(a, 2), testing::ExitedWithCode(255), "Assertion failed at src/cpub/aossm");
}

TEST_F(Aossm, GrowthAndTheDamagedStore) {
  a = aossm_create(sys);
  const int32_t i = 0;
  const double v = 1.0;
  int64_t index = -1;
  // Makes 513 appends, one more than 512, and capacity ends at 1024. Each tag equals its index, so
  // a lookup after growth shows that records kept their place.
  for (int k = 0; k <= 512; ++k) ASSERT_EQ(aossm_append(a, k, 1, &i, &i, &v, &index), 0);
  EXPECT_EQ(index, 512);
  EXPECT_EQ(aossm_capacity(a), 1024);
  EXPECT_EQ(aossm_gettag(a, 300), 300);
  // A count above the capacity cannot arise from appending; growth must report it with code 2. The
  // true count is put back afterwards so that teardown sees a consistent store.
  a->count = a->capacity + 1;
  EXPECT_EQ(aossm_grow(a, 4096), 2);
  a->count = 513;
}

}  // namespace aossm_test_cpp
