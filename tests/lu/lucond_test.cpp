#include "lu/lucond.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/lubas.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/lugslv.h"
#include "lutest.h"

namespace lucond_test {

using lutest::Entry;
using lutest::Input;
using lutest::Matrix;

class LuCond : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = lutest::makesys();
    sysenv_setmsgcallback(sys_, 0, &text_, [](void *d, const char *t) {
      *static_cast<std::string *>(d) += t;
    });
  }
  void TearDown() override { sysenv_destroy(&sys_); }
  lu *make(int32_t nrow, int32_t ncol) {
    lu *o = nullptr;
    EXPECT_EQ(ludat_create(sys_, nrow, ncol, &o), 0);
    return o;
  }
  double estimate(lu *o, int32_t *code) {
    const int32_t n = std::max(o->nrow, 1);
    std::vector<double> x(n), w(2 * n);
    double est = 0.0;
    *code = lucond_estimate(o, &est, x.data(), static_cast<int64_t>(w.size()), w.data());
    return est;
  }
  sysenv *sys_ = nullptr;
  std::string text_;
};

// ||B^-1||_1 by a dense inverse: the largest column sum of |B^-1|.
double exactnorm(const Matrix &a) {
  const int32_t n = a.nrow;
  const std::vector<double> d = lutest::dense(a);
  double best = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1.0;
    double s = 0.0;
    for (double v : lutest::densesolve(d, n, e, false)) s += std::fabs(v);
    best = std::max(best, s);
  }
  return best;
}

// The identity gives 1; a rectangular factor 25, no factor 15, a solve past
// the bound 18, each leaving the estimate at -1.
TEST_F(LuCond, CodesAndTheIdentity) {
  int32_t code = -1;
  lu *o = make(10, 10);
  ASSERT_EQ(lutest::factorize(o, lutest::identity(10), Input::Col), 0);
  EXPECT_EQ(estimate(o, &code), 1.0);
  EXPECT_EQ(code, 0);
  ludat_invalidate(o);
  EXPECT_EQ(estimate(o, &code), -1.0);
  EXPECT_EQ(code, 15);
  ASSERT_EQ(ludat_setnrow(o, 0), 0);
  ASSERT_EQ(ludat_setncol(o, 0), 0);
  EXPECT_EQ(estimate(o, &code), -1.0);
  EXPECT_EQ(code, 15);
  ludat_free(&o);

  o = make(3, 4);
  ASSERT_EQ(ludat_setnrow(o, 3), 0);
  ASSERT_EQ(ludat_setncol(o, 4), 0);
  EXPECT_EQ(estimate(o, &code), -1.0);
  EXPECT_EQ(code, 25);
  ludat_free(&o);

  // Upper bidiagonal with -1e13 above the diagonal: B^-1 (1/3, 1/3, 1/3)
  // passes 1e24 in its first component.
  const Matrix big{"growth", 3, 3, {{{0, 1.0}}, {{0, -1e13}, {1, 1.0}}, {{1, -1e13}, {2, 1.0}}}};
  o = make(3, 3);
  ASSERT_EQ(lutest::factorize(o, big, Input::Col), 0);
  EXPECT_EQ(estimate(o, &code), -1.0);
  EXPECT_EQ(code, 18);
  // The bounded solve cut that component and went on with 0.0.
  std::vector<double> b{1.0, 1.0, 1.0}, x(3);
  EXPECT_EQ(lufslv_ftrandensebounded(o, b.data(), x.data(), 1e24), 17);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[2], 1.0);
  EXPECT_EQ(x[1], 1.0 + 1e13);
  ludat_free(&o);
}

// On random 50 x 50 matrices the estimate lies between a third of the exact
// norm and the exact norm.
TEST_F(LuCond, EstimateBracketsTheExactNorm) {
  std::mt19937 gen(2718);
  int32_t tested = 0;
  for (int32_t rep = 0; rep < 100; ++rep) {
    Matrix a = lutest::randomsparse(50, 1 + rep % 8, static_cast<uint32_t>(gen()), false);
    std::uniform_real_distribution<double> val(0.5, 1.5);
    for (int32_t j = 0; j < 50; ++j) {
      bool has = false;
      for (Entry &e : a.cols[j])
        if (e.row == j) has = true;
      if (!has) a.cols[j].push_back({j, val(gen)});
    }
    lu *o = make(50, 50);
    ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
    if (ludat_isfactored(o)) {
      int32_t code = -1;
      const double est = estimate(o, &code), exact = exactnorm(a);
      EXPECT_EQ(code, 0);
      EXPECT_LE(est, exact * (1.0 + 1e-10)) << rep;
      EXPECT_GE(est, exact / 3.0 * (1.0 - 1e-10)) << rep;
      ++tested;
    }
    ludat_free(&o);
  }
  EXPECT_GT(tested, 90);
}

// On a fresh object the table has its header and 53 rows of zeros with the
// time raised to 0.0001.
TEST_F(LuCond, PrintStatsLayout) {
  lu *o = make(5, 5);
  lufac_printstats(o);
  std::istringstream in(text_);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u + LU_NTASKS);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "LU work statistics");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], std::string(22, ' ') + "Total                 ");
  EXPECT_EQ(lines[4], "Task                  count     work          time          work(M)/time");
  EXPECT_EQ(lines[5], "Factor input          0         0.0000e+00    0.0001        0.0         ");
  EXPECT_EQ(lines[5 + 40], std::string(22, ' ') +
                               "0         0.0000e+00    0.0001        0.0         ");
  EXPECT_EQ(lines[5 + 52].substr(0, 22), "Sparse clean uperm    ");
  ludat_free(&o);
}

// The self-check passes on a factor after replacements and stops at a
// broken link; the dumps print both copies of U and of L.
TEST_F(LuCond, CheckAndDumps) {
  // [4 1; 2 3]: a Markowitz pivot with one L entry.
  const Matrix a{"2x2", 2, 2, {{{0, 4.0}, {1, 2.0}}, {{0, 1.0}, {1, 3.0}}}};
  lu *o = make(2, 2);
  ASSERT_EQ(lutest::factorize(o, a, Input::Col), 0);
  lubas_checku(o, "caller", 7);
  EXPECT_EQ(text_,
            "Checking U in LU 'caller': 7. Factormode: 3 stpf: 2 stpb: 0 droplwhilefactor: 0 "
            "dropuwhilefactor: 0\n");
  EXPECT_EQ(lubas_checkrowdup("caller", 8, o, o->lseq[0]), 1);
  text_.clear();
  lubas_printurows(o, 0);
  lubas_printucols(o);
  lubas_printl(o, 1);
  lubas_printl(o, 0);
  lugslv_printrow(o, o->lseq[0]);
  lugslv_printcol(o, o->q[o->lseq[1]]);
  // The first Markowitz candidate is the 1 (row 0, column 1): U row 0 holds
  // 4 at column 0; row 1 becomes -10 at column 0 with the L entry -3.
  EXPECT_EQ(text_,
            "U (rowwise):\n0: 1.000e+00[1] 4.000e+00[0]\n1: -1.000e+01[0]\n"
            "U (colwise):\n0: -1.000e+01[1] 4.000e+00[0]\n1: 1.000e+00[0]\n"
            "L (rowwise): uendc: " +
                std::to_string(o->uendc) + " uendr: " + std::to_string(o->uendr) +
                " lbeg: " + std::to_string(o->lbeg) + "\n0[" + std::to_string(o->lfirr[0]) +
                "]:\n1[" + std::to_string(o->lfirr[1]) + "]: -3.000e+00[0]\ndone\n" +
                "L (colwise):\n0: -3.000e+00[1]\n1:\ndone\n" +
                "A[0,.]: 4.000000e+00[0]\nA[.,0]: 4.000000e+00[0]\n");
  EXPECT_DEATH(lubas_printurows(o, 1), "");
  o->invq[0] = 0;
  EXPECT_DEATH(lubas_checku(o, "caller", 9), "invq error. q\\[1\\]: 0 invq\\[0\\]: 0");
  o->invq[0] = 1;
  o->posr[o->posc[o->ufirr[0]]] = 5;
  EXPECT_DEATH(lubas_checku(o, "caller", 10), "caller\\(10\\) Error in posr or posc.");
  ludat_free(&o);
}

}  // namespace lucond_test
