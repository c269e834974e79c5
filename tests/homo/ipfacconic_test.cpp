// The conic solve of the factor object against a dense solve of the full
// normal equations, and the chunked products with A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "ipfacdensefixture.h"
#include "math/spchol.h"

namespace ipfacconic_test {

using namespace ipfacdensefixture;

// Scaling double: F with F'F = W, W = D + sum_g w_g g g' + sum_t delta_t
// (u_t e_p' + e_p u_t') over the plain columns; F = L' from W = L L'.
struct Scaling {
  int32_t n = 0;
  Mat f;  // n x n, column-major, upper triangular
  int32_t calls = 0;
};

// flag 0: F v (flag2 1) or F' v (flag2 0); flag 1: F^-1 v or F^-T v.
void scalecb(void *h, int32_t flag, int32_t flag2, int32_t count, double **v) {
  auto *s = static_cast<Scaling *>(h);
  ++s->calls;
  const int32_t n = s->n;
  const Mat &F = s->f;
  for (int32_t c = 0; c < count; ++c) {
    double *x = v[c];
    std::vector<double> r(x, x + n);
    if (flag == 0) {
      for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j) sum += (flag2 ? F[i + j * n] : F[j + i * n]) * r[j];
        x[i] = sum;
      }
    } else if (flag2) {  // upper solve
      for (int32_t i = n - 1; i >= 0; --i) {
        for (int32_t j = i + 1; j < n; ++j) x[i] -= F[i + j * n] * x[j];
        x[i] /= F[i + i * n];
      }
    } else {  // F' is lower
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < i; ++j) x[i] -= F[j + i * n] * x[j];
        x[i] /= F[i + i * n];
      }
    }
  }
}

void barcb(void *, int32_t, int32_t, double **, int64_t *, int64_t, double *) {
  ADD_FAILURE() << "no semidefinite rows";
}

class ConicTest : public DenseTest {
 protected:
  void TearDown() override {
    spmat_free(&row);
    DenseTest::TearDown();
  }

  // A by rows and the products split into nchunks runs of rows and columns.
  void rowsandchunks(int32_t nchunks) {
    spmat_free(&row);
    std::vector<std::vector<std::pair<int32_t, double>>> rows(m);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[r, v] : pr.a[j]) rows[r].push_back({j, v});
    std::vector<int64_t> ends;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (const auto &r : rows) {
      for (const auto &[j, v] : r) sub.push_back(j), val.push_back(v);
      ends.push_back(static_cast<int64_t>(sub.size()));
    }
    row = spmat_create(sys, menv, std::max(m, 1), std::max(n, 1));
    row->nvec = m;
    row->vlen = n;
    ASSERT_TRUE(spmat_allocpool("t", __LINE__, row, std::max<int64_t>(1, sub.size())));
    spmat_loadends(row, ends.data(), sub.data(), val.data());
    f->numchunks = nchunks;
    f->chunkrow = sysenv_callocn<int32_t>(sys, "t", __LINE__, nchunks + 1);
    f->chunkcol = sysenv_callocn<int32_t>(sys, "t", __LINE__, nchunks + 1);
    for (int32_t c = 0; c <= nchunks; ++c) {
      f->chunkrow[c] = static_cast<int32_t>(int64_t{m} * c / nchunks);
      f->chunkcol[c] = static_cast<int32_t>(int64_t{n} * c / nchunks);
    }
  }

  // W of the problem for scaling d and group weights w; false unless W is
  // positive definite (then F'F = W in sc).
  bool scaling(const std::vector<double> &d, const std::vector<double> &w, Scaling &sc) {
    Mat W(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j) W[j + j * n] = d[j];
    for (size_t g = 0; g < pr.groups.size(); ++g)
      for (const auto &[i, a] : pr.groups[g])
        for (const auto &[j, b] : pr.groups[g]) W[i + j * n] += w[g] * a * b;
    for (size_t t = 0; t < pr.us.size(); ++t) {
      const auto [p, delta] = pr.vs[t][0];
      for (const auto &[i, u] : pr.us[t]) {
        W[i + p * n] += delta * u;
        W[p + i * n] += delta * u;
      }
    }
    const Mat l = cholesky(W, n);
    sc.n = n;
    sc.f.assign(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      if (!(l[i + i * n] > 0.0)) return false;
      for (int32_t j = 0; j <= i; ++j) sc.f[j + i * n] = l[i + j * n];
    }
    wfull = W;
    return true;
  }

  // Reference: y = (I + A W A')^-1 (yin + A F' xin), x = F A' y - xin.
  void reference(const Scaling &sc, const Mat &xin, const Mat &yin, Mat &x, Mat &y) const {
    Mat a(static_cast<size_t>(m) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[r, v] : pr.a[j]) a[r + j * m] += v;
    Mat aw(static_cast<size_t>(m) * n, 0.0), M(static_cast<size_t>(m) * m, 0.0);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k) aw[i + j * m] += a[i + k * m] * wfull[k + j * n];
    for (int32_t i = 0; i < m; ++i) {
      M[i + i * m] = 1.0;
      for (int32_t j = 0; j < m; ++j)
        for (int32_t k = 0; k < n; ++k) M[i + j * m] += aw[i + k * m] * a[j + k * m];
    }
    Mat ftx(n, 0.0);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) ftx[i] += sc.f[j + i * n] * xin[j];
    Mat r = yin;
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) r[i] += a[i + j * m] * ftx[j];
    y = spdsolve(M, m, r, 1);
    Mat aty(n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) aty[j] += a[i + j * m] * y[i];
    x.assign(n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) x[i] += sc.f[i + j * n] * aty[j];
      x[i] -= xin[i];
    }
  }

  int32_t solve(Scaling &sc, const Mat &xin, const Mat &yin, Mat &x, Mat &y) {
    x.assign(n, -7.0);
    y.assign(m, -7.0);
    Mat xi = xin, yi = yin;
    double *px = xi.data(), *py = yi.data(), *ox = x.data(), *oy = y.data();
    double *nob = nullptr;
    int64_t pos = 0;
    return ipfac_solveconic(f, f->numthreads, col, row, nullptr, &sc, scalecb, barcb, 1, &px,
                            &nob, &py, &ox, &nob, &oy, &pos, 0, nullptr);
  }

  spmat *row = nullptr;
  Mat wfull;
};

Mat randomvec(std::mt19937 &gen, int32_t len) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Mat v(len);
  for (double &e : v) e = uni(gen);
  return v;
}

struct SolveCase {
  const char *name;
  Problem p;
  std::vector<double> w;
  int32_t threads;
};

std::vector<SolveCase> solvecases() {
  std::vector<SolveCase> cases;
  const int32_t m = 6;
  {
    Problem p = problem(m, basecols());
    p.perm = {4, 1, 5, 0, 3, 2};
    cases.push_back({"no dense part", p, {}, 1});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.a.push_back(fullcol(m, -2.0));
    p.densecol.assign(8, 0);
    p.densecol[6] = p.densecol[7] = 1;
    p.groups = {{{6, 1.0}, {7, 0.5}, {0, 2.0}}};
    p.densegroup = {1};
    cases.push_back({"group beside dense columns", p, {0.6}, 1});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.groups = {{{6, 1.0}, {0, 1.0}}, {{6, -1.0}, {3, 2.0}}};
    p.densegroup = {1, 1};
    cases.push_back({"two groups", p, {0.8, -0.05}, 1});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.us = {{{6, 0.3}}};
    p.vs = {{{6, 0.25}}};
    p.denseterm = {1};
    cases.push_back({"two-sided term on a dense column", p, {}, 1});
  }

  // Dense columns with a duplicate, groups of both signs, a decoupled group.
  cases.push_back({"random, 1 thread", randomproblem(7, 23), {0.7, -0.1, 2.0}, 1});
  cases.push_back({"random, 4 threads", randomproblem(7, 23), {0.7, -0.1, 2.0}, 4});
  cases.push_back({"random, larger", randomproblem(19, 37), {-0.05, 1.5, -0.2}, 4});
  return cases;
}

TEST_F(ConicTest, SolveMatchesDenseNormalEquations) {
  for (const SolveCase &c : solvecases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build(c.p, c.threads), 0);
    rowsandchunks(3);
    std::vector<double> d(n);
    for (int32_t j = 0; j < n; ++j) d[j] = 0.5 + 0.1 * (j % 7);
    Scaling sc;
    ASSERT_TRUE(scaling(d, c.w, sc));
    ASSERT_EQ(numeric(d, c.w), 0);
    std::mt19937 gen(5);
    const Mat xin = randomvec(gen, n), yin = randomvec(gen, m);
    Mat x, y, xr, yr;
    ASSERT_EQ(solve(sc, xin, yin, x, y), 0);
    reference(sc, xin, yin, xr, yr);
    EXPECT_LT(relerr(y, yr), 1e-9);
    EXPECT_LT(relerr(x, xr), 1e-9);
  }
}

TEST_F(ConicTest, NothingToSolveAndCounters) {
  ASSERT_EQ(build(problem(6, basecols())), 0);
  rowsandchunks(1);
  Scaling sc;
  double *nob = nullptr;
  EXPECT_EQ(ipfac_solveconic(f, 1, col, row, nullptr, &sc, scalecb, barcb, 0, &nob, &nob, &nob,
                             &nob, &nob, &nob, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(f->ncalls[2], 1);
  EXPECT_EQ(sc.calls, 0);
  EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX], 0);
}

TEST_F(ConicTest, ChunkedProductsEqualSerial) {
  const Problem p = randomproblem(3, 41);
  std::mt19937 gen(9);
  std::vector<Mat> results;
  for (const auto &[threads, chunks] : {std::pair{1, 1}, {4, 5}, {4, 1}}) {
    ASSERT_EQ(build(p, threads), 0);
    rowsandchunks(chunks);
    gen.seed(9);
    const Mat x1 = randomvec(gen, n), x2 = randomvec(gen, n), xt = randomvec(gen, 2 * m);
    Mat y1 = randomvec(gen, m), y2 = randomvec(gen, m), yt = randomvec(gen, 2 * n);
    const double *xs[2] = {x1.data(), x2.data()};
    double *ys[2] = {y1.data(), y2.data()};
    EXPECT_EQ(ipfac_mulax(f, row, 2, xs, ys, 1.5, -0.5), 0);
    EXPECT_EQ(ipfac_mulaty(f, col, 2, xt.data(), m, yt.data(), n, -1.0, 2.0), 0);
    EXPECT_EQ(f->ncalls[IPFAC_TIMER_AX], 1);
    EXPECT_EQ(f->ncalls[IPFAC_TIMER_ATY], 2);
    Mat all = y1;
    all.insert(all.end(), y2.begin(), y2.end());
    all.insert(all.end(), yt.begin(), yt.end());
    results.push_back(all);
  }
  // Each entry is summed in the same order whatever the split.
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
  // Against a plain product.
  gen.seed(9);
  const Mat x1 = randomvec(gen, n);
  (void)randomvec(gen, n);
  (void)randomvec(gen, 2 * m);
  const Mat y1 = randomvec(gen, m);
  Mat want(m);
  for (int32_t i = 0; i < m; ++i) want[i] = -0.5 * y1[i];
  for (int32_t j = 0; j < n; ++j)
    for (const auto &[r, v] : p.a[j]) want[r] += 1.5 * v * x1[j];
  EXPECT_LT(relerr(Mat(results[0].begin(), results[0].begin() + m), want), 1e-14);
}

TEST_F(ConicTest, IndefiniteBorderFails) {
  // A group weight that makes the border's trailing block indefinite:
  // 1/w + g'M1^-1 g changes sign against its sorted diagonal.
  Problem p = problem(6, basecols());
  p.groups = {{{0, 1.0}, {1, 1.0}}};
  p.densegroup = {1};
  ASSERT_EQ(build(p), 0);
  const std::vector<double> d(6, 1.0);
  // Border diagonal -value[q] = 1/w + g'D^-1 g = 1/w + 2: positive for
  // w = -0.6 (sorted as positive), while the full entry 1/w + g'M1^-1 g is
  // negative, so the trailing Cholesky meets a non-positive pivot.
  EXPECT_EQ(numeric(d, {-0.6}), 3);
}

}  // namespace ipfacconic_test
