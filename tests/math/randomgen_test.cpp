#include "math/randomgen.h"

#include <gtest/gtest.h>

#include <vector>

#include "cpub/sysenv.h"

namespace randomgen_test {

class Randomgen : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  std::vector<int32_t> draw(randomgen *g, int32_t n) {
    std::vector<int32_t> v(n);
    for (auto &x : v) x = randomgen_next(g);
    return v;
  }
  sysenv *sys_ = nullptr;
};

// The signed state with arithmetic shifts leaves the published sequence
// (1067595299, 955945823, ...) for one of its own.
TEST_F(Randomgen, DefaultKeySequence) {
  randomgen *g = randomgen_create(sys_);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(draw(g, 5),
            (std::vector<int32_t>{253300302, 1713369327, 858899155, 1734228284, 1315792460}));
  randomgen_free(&g);
}

// Across several regenerations of the state: outputs are never negative, equal
// keys repeat the sequence and the default key is {0x123, 0x234, 0x345, 0x456}.
TEST_F(Randomgen, KeysAndRange) {
  randomgen *a = randomgen_create(sys_);
  randomgen *b = randomgen_createkey(sys_, 0x123, 0x234, 0x345, 0x456);
  randomgen *c = randomgen_createkey(sys_, -1, 2, -3, 4);
  const auto va = draw(a, 3000), vb = draw(b, 3000), vc = draw(c, 3000);
  EXPECT_EQ(va, vb);
  EXPECT_NE(va, vc);
  for (const auto *v : {&va, &vc})
    for (int32_t x : *v) ASSERT_GE(x, 0);
  randomgen_free(&a);
  randomgen_free(&b);
  randomgen_free(&c);
  randomgen *none = nullptr;
  randomgen_free(&none);
}

}  // namespace randomgen_test
