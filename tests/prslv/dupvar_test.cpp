#include "prslv/dupvar.h"

#include <gtest/gtest.h>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/working.h"

namespace dupvar_test {

// Ratios are equal within sqrt(tols) tols max(1, |r1|, |r2|): 1e-9 at the
// default tols for ratios up to 1, relatively beyond.
TEST(DupvarSameRatio, RelativeThreshold) {
  prtest::Env env;
  prtest::Working w(env, prtest::Lp(0, 0));
  struct Case {
    double a, b, c, d;
    int32_t same;
  } cases[] = {
      {1, 1, 1 + 5e-10, 1, 1},   {1, 1, 1 + 1.5e-9, 1, 0}, {2, -1, -4, 2, 1},
      {2, -1, 4, 2, 0},          {1e6, 1, 1e6 + 5e-4, 1, 1}, {1e6, 1, 1e6 + 2e-3, 1, 0},
      {0, -1, 1e-10, 1, 1},      {0, -1, 2e-9, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dupvar_sameratio(w.ctx, &w.param, c.a, c.b, c.c, c.d), c.same)
        << c.a << "/" << c.b << " " << c.c << "/" << c.d;
}

}  // namespace dupvar_test
