#include "homo/steplen.h"

#include <gtest/gtest.h>

#include <vector>

namespace steplen_test {

TEST(Steplen, OrthantRatioTest) {
  const struct {
    std::vector<double> x, dx;
    double cap, step;
  } cases[] = {
      {{}, {}, 0.8, 0.8},                       // empty
      {{1, 2}, {0, 3}, 1.0, 1.0},               // dx >= 0: the cap
      {{1, 2}, {-2, -1}, 1.0, 0.5},             // the blocking entry
      {{1, 2}, {-2, -1}, 0.25, 0.25},           // the cap below it
      {{3, 0, 1}, {-1, -1, 5}, 1.0, 0.0},       // at the boundary, moving out
  };
  for (const auto &c : cases) {
    double alpha = c.cap;
    EXPECT_EQ(steplen_orthant(nullptr, nullptr, 1, static_cast<int64_t>(c.x.size()), c.x.data(),
                              c.dx.data(), &alpha),
              1);
    EXPECT_EQ(alpha, c.step);
  }
}

}  // namespace steplen_test
