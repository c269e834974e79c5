// Affine expressions: capacity and appends, g, F by rows, columns, lists and
// single entries with their value checks and truncation, and the evaluation
// kernels against a dense reference.
#include "api/kovraafe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraafe_test {

class Afe : public conictask::TaskFixture {
 protected:
  std::vector<double> row(int64_t i, std::vector<int32_t> *cols = nullptr) {
    int32_t n = 0;
    std::vector<int32_t> j(64);
    std::vector<double> v(64);
    EXPECT_EQ(KVR_getafefrow(task, i, &n, j.data(), v.data()), KVR_RES_OK);
    // As a dense row over the variables.
    int32_t numvar = 0;
    KVR_getnumvar(task, &numvar);
    std::vector<double> dense(numvar, 0.0);
    for (int32_t k = 0; k < n; ++k) dense[j[k]] = v[k];
    if (cols) cols->assign(j.begin(), j.begin() + n);
    return dense;
  }
};

TEST_F(Afe, CapacityGrowsByItsRuleAndIsNeverBelowTheCount) {
  std::vector<int64_t> caps;
  for (int64_t num : {3, 1, 10}) {
    ASSERT_EQ(KVR_appendafes(task, num), KVR_RES_OK);
    caps.push_back(task->data.afe.maxnumafe);
  }
  EXPECT_EQ(caps, (std::vector<int64_t>{3, 6, 16}));
  int64_t n = 0;
  KVR_getnumafe(task, &n);
  EXPECT_EQ(n, 14);
  EXPECT_EQ(KVR_appendafes(task, -1), KVR_RES_ERR_NEGATIVE_APPEND);
  EXPECT_TRUE(rep.said("affine expressions"));
  EXPECT_EQ(KVR_putmaxnumafe(task, 13), KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL);
  EXPECT_EQ(KVR_putmaxnumafe(task, 14), KVR_RES_OK);
  EXPECT_EQ(KVR_putmaxnumafe(nullptr, 0), KVR_RES_ERR_NULL_TASK);

  // While a constraint may refer to AFEs the capacity stays; an empty task
  // releases it.
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  ASSERT_EQ(KVR_putmaxnumafe(t, 4), KVR_RES_OK);
  int64_t d = 0;
  ASSERT_EQ(KVR_appendrdomain(t, 0, &d), KVR_RES_OK);
  ASSERT_EQ(KVR_appendacc(t, d, 0, nullptr, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_putmaxnumafe(t, 0), KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL);
  ASSERT_EQ(KVR_resizetask(t, 0, 0, 0, 0, 0), KVR_RES_OK);
  EXPECT_EQ(t->data.afe.maxnumafe, 0);
  EXPECT_EQ(t->data.afe.f, nullptr);
  ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

TEST_F(Afe, GIsCheckedAndSliced) {
  ASSERT_EQ(KVR_appendafes(task, 5), KVR_RES_OK);
  const double g[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(KVR_putafegslice(task, 0, 5, g), KVR_RES_OK);
  double out[3] = {};
  ASSERT_EQ(KVR_getafegslice(task, 2, 5, out), KVR_RES_OK);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(KVR_getafegslice(task, -1, 2, out), KVR_RES_ERR_FIRST);
  EXPECT_EQ(KVR_getafegslice(task, 0, 6, out), KVR_RES_ERR_LAST);
  EXPECT_EQ(KVR_getafegslice(task, 3, 3, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_putafeg(task, 1, HUGE_VAL), KVR_RES_ERR_INVALID_G);
  EXPECT_TRUE(rep.said("position 1"));
  // A list keeps the pairs before the failing one.
  const int64_t idx[] = {0, 7, 2};
  const double v[] = {10, 11, 12};
  EXPECT_EQ(KVR_putafeglist(task, 3, idx, v), KVR_RES_ERR_AFE_INVALID_INDEX);
  double g0 = 0, g2 = 0;
  KVR_getafeg(task, 0, &g0);
  KVR_getafeg(task, 2, &g2);
  EXPECT_EQ(g0, 10);
  EXPECT_EQ(g2, 3);
}

TEST_F(Afe, RowsColumnsAndEntriesOfF) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 5), KVR_RES_OK);
  const int32_t j[] = {3, 0, 1};
  const double v[] = {1.0, 2.0, 1e-13};
  ASSERT_EQ(KVR_putafefrow(task, 0, 3, j, v), KVR_RES_OK);
  EXPECT_EQ(row(0), (std::vector<double>{2.0, 0, 0, 1.0}));  // 1e-13 left out

  // Refused rows keep the old content: NaN, a repeated variable, a huge value.
  const int32_t rep2[] = {2, 0, 2};
  const double vn[] = {5.0, nan, 1.0}, vh[] = {1e30, 1.0, 1.0};
  EXPECT_EQ(KVR_putafefrow(task, 0, 3, j, vn), KVR_RES_ERR_INVALID_FIJ);
  EXPECT_TRUE(rep.said("row 0 and column 0"));
  EXPECT_EQ(KVR_putafefrow(task, 0, 3, rep2, v), KVR_RES_ERR_INDEX_IS_NOT_UNIQUE);
  EXPECT_EQ(KVR_putafefrow(task, 0, 3, j, vh), KVR_RES_ERR_HUGE_FIJ);
  EXPECT_EQ(row(0), (std::vector<double>{2.0, 0, 0, 1.0}));

  // Single entries: a tiny value removes an entry, the last of a position
  // given twice stays, NaN is refused like the other setters.
  ASSERT_EQ(KVR_putafefentry(task, 0, 3, 1e-13), KVR_RES_OK);
  EXPECT_EQ(row(0), (std::vector<double>{2.0, 0, 0, 0}));
  EXPECT_EQ(KVR_putafefentry(task, 0, 1, nan), KVR_RES_ERR_INVALID_FIJ);
  const int64_t ea[] = {1, 1, 2};
  const int32_t ej[] = {2, 2, 0};
  const double ev[] = {4.0, 6.0, 7.0}, evn[] = {4.0, 6.0, -HUGE_VAL};
  EXPECT_EQ(KVR_putafefentrylist(task, 3, ea, ej, evn), KVR_RES_ERR_INVALID_FIJ);
  EXPECT_EQ(row(1), (std::vector<double>(4, 0.0)));
  ASSERT_EQ(KVR_putafefentrylist(task, 3, ea, ej, ev), KVR_RES_OK);
  EXPECT_EQ(row(1), (std::vector<double>{0, 0, 6.0, 0}));

  // A column with an AFE twice names it; the column stays as it was.
  const int64_t ca[] = {4, 1, 4};
  const double cv[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(KVR_putafefcol(task, 2, 3, ca, cv), KVR_RES_ERR_DUPLICATE_FIJ);
  EXPECT_TRUE(rep.said("row 4 and column 2"));
  EXPECT_EQ(row(1)[2], 6.0);
  ASSERT_EQ(KVR_putafefcol(task, 2, 2, ca, cv), KVR_RES_OK);
  EXPECT_EQ(row(1)[2], 2.0);
  EXPECT_EQ(row(4)[2], 1.0);

  // Whole rows from lists with starts out of order; an AFE listed twice is refused.
  const int64_t ra[] = {3, 2}, rs[] = {2, 0}, dup[] = {3, 3};
  const int32_t rn[] = {1, 2}, rj[] = {1, 3, 0};
  const double rv[] = {8.0, 1e-14, 9.0};
  EXPECT_EQ(KVR_putafefrowlist(task, 2, dup, rn, rs, 3, rj, rv), KVR_RES_ERR_INDEX_IS_NOT_UNIQUE);
  ASSERT_EQ(KVR_putafefrowlist(task, 2, ra, rn, rs, 3, rj, rv), KVR_RES_OK);
  EXPECT_EQ(row(3), (std::vector<double>{9.0, 0, 0, 0}));
  EXPECT_EQ(row(2), (std::vector<double>{0, 8.0, 0, 0}));

  int64_t nnz = 0;
  KVR_getafefnumnz(task, &nnz);
  EXPECT_EQ(nnz, 5);
  const int32_t cols[] = {2, 0};
  ASSERT_EQ(KVR_emptyafefcollist(task, 2, cols), KVR_RES_OK);
  KVR_getafefnumnz(task, &nnz);
  EXPECT_EQ(nnz, 1);  // (2, 1)
  const int64_t rows[] = {2};
  ASSERT_EQ(KVR_emptyafefrowlist(task, 1, rows), KVR_RES_OK);
  KVR_getafefnumnz(task, &nnz);
  EXPECT_EQ(nnz, 0);

  // Appended variables are new columns of F.
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefentry(task, 0, 4, 5.0), KVR_RES_OK);
  EXPECT_EQ(row(0)[4], 5.0);
  EXPECT_EQ(KVR_putafefentry(task, 0, 5, 5.0), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

// Evaluation and adjoint of rows with F, g and barF against dense sums.
TEST_F(Afe, EvaluationMatchesADenseReference) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int32_t numvar = 5, dims[] = {2, 3};
  const int64_t numafe = 4;
  ASSERT_EQ(KVR_appendvars(task, numvar), KVR_RES_OK);
  ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, numafe), KVR_RES_OK);
  std::vector<double> f(numafe * numvar, 0.0), g(numafe);
  for (int64_t i = 0; i < numafe; ++i) {
    for (int32_t j = 0; j < numvar; ++j)
      if ((i + j) % 2 == 0) f[i * numvar + j] = u(gen);
    for (int32_t j = 0; j < numvar; ++j)
      if (f[i * numvar + j] != 0.0) {
        ASSERT_EQ(KVR_putafefentry(task, i, j, f[i * numvar + j]), KVR_RES_OK);
      }
    g[i] = u(gen);
    ASSERT_EQ(KVR_putafeg(task, i, g[i]), KVR_RES_OK);
  }
  // Full lower triangles of both orders as matrices 0 (order 2) and 1 (order 3).
  std::vector<std::vector<double>> dense(2);
  for (int32_t m = 0; m < 2; ++m) {
    int32_t d = dims[m];
    std::vector<int32_t> si, sj;
    std::vector<double> sv;
    dense[m].assign(d * d, 0.0);
    for (int32_t c = 0; c < d; ++c)
      for (int32_t r = c; r < d; ++r) {
        double x = u(gen);
        si.push_back(r), sj.push_back(c), sv.push_back(x);
        dense[m][r * d + c] = dense[m][c * d + r] = x;
      }
    ASSERT_EQ(KVR_appendsparsesymmat(task, d, static_cast<int64_t>(sv.size()), si.data(),
                                     sj.data(), sv.data(), nullptr),
              KVR_RES_OK);
  }
  // barF: row 0 has 2 M0 on variable 0 and -1 M1 on variable 1; row 2 has 0.5 M1.
  const int64_t m0[] = {0}, m1[] = {1};
  const double w2[] = {2.0}, wm1[] = {-1.0}, wh[] = {0.5};
  ASSERT_EQ(KVR_putafebarfentry(task, 0, 0, 1, m0, w2), KVR_RES_OK);
  ASSERT_EQ(KVR_putafebarfentry(task, 0, 1, 1, m1, wm1), KVR_RES_OK);
  ASSERT_EQ(KVR_putafebarfentry(task, 2, 1, 1, m1, wh), KVR_RES_OK);
  const double weight[numafe][2] = {{2.0, -1.0}, {0, 0}, {0, 0.5}, {0, 0}};

  std::vector<double> x(numvar), barx(3 + 6);
  for (double &v : x) v = u(gen);
  for (double &v : barx) v = u(gen);
  // <M, X> with X packed by columns of its lower triangle.
  auto inner = [&](int32_t m, const double *packed) {
    int32_t d = dims[m];
    double s = 0.0;
    for (int32_t c = 0, p = 0; c < d; ++c)
      for (int32_t r = c; r < d; ++r, ++p) s += (r == c ? 1.0 : 2.0) * dense[m][r * d + c] * packed[p];
    return s;
  };
  const int64_t afes[] = {2, 0, 3, 0};
  std::vector<double> out(4, 1.0);
  ASSERT_EQ(kovraafe_evalrows(task, 4, afes, x.data(), barx.data(), 2.0, -1.0, 0.5, out.data()),
            KVR_RES_OK);
  for (int32_t k = 0; k < 4; ++k) {
    int64_t i = afes[k];
    double fx = 0.0;
    for (int32_t j = 0; j < numvar; ++j) fx += f[i * numvar + j] * x[j];
    double bar = weight[i][0] * inner(0, barx.data()) + weight[i][1] * inner(1, barx.data() + 3);
    EXPECT_NEAR(out[k], 2.0 * (fx + bar) - g[i] + 0.5, 1e-12) << k;
  }

  // The adjoint: xout += sigma F^T y, bars += sigma sum_k y_k w M.
  const double y[] = {0.3, -0.7, 1.1, 2.0};
  std::vector<double> xo(numvar, 0.0), bo(9, 0.0);
  ASSERT_EQ(kovraafe_addadjoint(task, 4, afes, y, xo.data(), -2.0, bo.data()), KVR_RES_OK);
  for (int32_t j = 0; j < numvar; ++j) {
    double ref = 0.0;
    for (int32_t k = 0; k < 4; ++k) ref += -2.0 * y[k] * f[afes[k] * numvar + j];
    EXPECT_NEAR(xo[j], ref, 1e-12);
  }
  for (int32_t m = 0, at = 0; m < 2; ++m) {
    int32_t d = dims[m];
    for (int32_t c = 0; c < d; ++c)
      for (int32_t r = c; r < d; ++r, ++at) {
        double ref = 0.0;
        for (int32_t k = 0; k < 4; ++k) ref += -2.0 * y[k] * weight[afes[k]][m] * dense[m][r * d + c];
        EXPECT_NEAR(bo[at], ref, 1e-12);
      }
  }
}

}  // namespace kovraafe_test
