// The block congruences with sparse data: sparse blocks (scaled residuals
// and right-hand sides), products needed only on the data's pattern, and
// the objective taken from its scaled form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "homo/intpntco.h"
#include "homotest.h"
#include "math/kosm.h"

namespace intpntcokern_test {

using homotest::Mat;
using homotest::congruence;
using homotest::matmul;
using homotest::packed;
using homotest::transposed;
using homotest::unpacked;

class Kern : public homotest::Env {
 protected:
  std::vector<double> scaled(const std::vector<double> &x, const std::vector<double> &R,
                             int32_t transpose, int32_t threads) {
    work.numthreads = threads;
    std::vector<double> y = x, slice(2 * fullstart.back() + 8);
    int64_t pos = 0;
    intpntco_sdpscale(&work, R.data(), y.data(), y.data(), transpose, &pos, slice.data());
    EXPECT_EQ(pos, 0);
    return y;
  }
  // Block k of a packed vector: the given number of random off-diagonal
  // entries, and the diagonal when asked.
  void sparseblock(std::vector<double> *x, size_t k, int64_t offdiag, bool diag,
                   std::mt19937 *rng) {
    const int n = static_cast<int>(sdpdim[k]);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, n - 1);
    Mat X(static_cast<size_t>(n) * n, 0.0);
    if (diag)
      for (int i = 0; i < n; ++i) X[i + n * i] = u(*rng);
    for (int64_t placed = 0; placed < offdiag;) {
      const int i = pick(*rng), j = pick(*rng);
      if (i <= j || X[i + n * j] != 0.0) continue;
      X[i + n * j] = X[j + n * i] = u(*rng);
      ++placed;
    }
    const std::vector<double> p = packed(n, X);
    std::copy(p.begin(), p.end(), x->begin() + packstart[k]);
  }
};

TEST_F(Kern, SparseBlocksGiveTheDenseProductAtAnyThreadCount) {
  // Orders around the serial/threaded switch (64) and the base order of the
  // lower-triangle product (32); order 3 has its own closed form; order 300
  // lists its non-zeros by column tiles on the threads.
  sdplayout({9, 40, 3, 100, 130, 300});
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> R(fullstart.back());
  for (double &v : R) v = u(rng);
  // Per block: off-diagonal count and diagonal. The first row holds the
  // largest counts the sparse path takes (n^2/40 with the diagonal: 40, 250
  // and 422 for the orders 40, 100 and 130), block 3 like A'y - tau C of a
  // max-cut relaxation (a diagonal plus a few edges); the second row one
  // entry above the limit for order 40 (the dense path) and single entries.
  const struct {
    int64_t offdiag;
    bool diag;
  } cases[][6] = {
      {{0, true}, {0, true}, {1, true}, {150, true}, {292, true}, {1950, true}},
      {{1, false}, {1, true}, {0, false}, {1, false}, {0, true}, {7, false}},
      {{0, false}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}},  // zero blocks
  };
  for (const auto &row : cases)
    for (int32_t transpose = 0; transpose < 2; ++transpose) {
      std::vector<double> x(packstart.back(), 0.0);
      for (size_t k = 0; k < sdpdim.size(); ++k)
        sparseblock(&x, k, row[k].offdiag, row[k].diag, &rng);
      const std::vector<double> y = scaled(x, R, transpose, 1);
      for (size_t k = 0; k < sdpdim.size(); ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        const Mat X = unpacked(n, x.data() + packstart[k]);
        const Mat Rk(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
        const std::vector<double> p = packed(n, congruence(n, Rk, X, transpose != 0));
        double err = 0.0;
        for (size_t i = 0; i < p.size(); ++i)
          err = std::max(err, std::fabs(y[packstart[k] + i] - p[i]));
        EXPECT_LT(err, 1e-12 * n) << "transpose " << transpose << " block " << k;
      }
      EXPECT_EQ(scaled(x, R, transpose, 4), y);  // bit for bit
    }
  EXPECT_EQ(work.parstatus, 0);
}

TEST_F(Kern, OneValueOffASparsePatternGivesTheDenseProduct) {
  // A'y with an all-ones row besides sparse ones: one value c on every
  // place but the diagonal and a few others. Order 20 is below the shifted
  // route (the dense product), 300 lists by column tiles on 4 threads; the
  // last row moves entry (1, 0), which the route takes for c, off the bulk.
  sdplayout({20, 40, 130, 300});
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> R(fullstart.back());
  for (double &v : R) v = u(rng);
  for (const bool moved : {false, true})
    for (int32_t transpose = 0; transpose < 2; ++transpose) {
      std::vector<double> x(packstart.back(), 0.0);
      for (size_t k = 0; k < sdpdim.size(); ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        sparseblock(&x, k, n / 4, true, &rng);
        for (int j = 0; j < n; ++j)
          for (int i = j + 1; i < n; ++i)
            x[packstart[k] + static_cast<int64_t>(j) * n - static_cast<int64_t>(j) * (j - 1) / 2 +
              (i - j)] += 0.37;
        if (moved) x[packstart[k] + 1] = -2.0;
      }
      const std::vector<double> y = scaled(x, R, transpose, 1);
      for (size_t k = 0; k < sdpdim.size(); ++k) {
        const int n = static_cast<int>(sdpdim[k]);
        const Mat X = unpacked(n, x.data() + packstart[k]);
        const Mat Rk(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
        const std::vector<double> p = packed(n, congruence(n, Rk, X, transpose != 0));
        double err = 0.0, big = 0.0;
        for (size_t i = 0; i < p.size(); ++i) {
          err = std::max(err, std::fabs(y[packstart[k] + i] - p[i]));
          big = std::max(big, std::fabs(p[i]));
        }
        EXPECT_LT(err, 1e-13 * n * big) << "transpose " << transpose << " block " << k;
      }
      EXPECT_EQ(scaled(x, R, transpose, 4), y);  // bit for bit
    }
  EXPECT_EQ(work.parstatus, 0);
}

TEST_F(Kern, NanInASparseBlockReachesItsResult) {
  sdplayout({100});
  std::vector<double> R(fullstart.back(), 0.0), x(packstart.back(), 0.0);
  for (int i = 0; i < 100; ++i) R[i + 100 * i] = 1.0;
  x[5] = std::nan("");  // entry (5, 0)
  for (int32_t transpose = 0; transpose < 2; ++transpose) {
    const std::vector<double> y = scaled(x, R, transpose, 1);
    EXPECT_TRUE(std::isnan(y[5])) << transpose;
  }
}

// Data blocks by semidefinite block: each a list of (row, column) entries of
// the lower triangle (values 1), one kosm column per entry, or all in column
// 0 (an objective).
kosm *pattern(sysenv *sys, mathenv *menv, const std::vector<uint32_t> &dims,
              const std::vector<std::vector<std::pair<int, int>>> &entries, bool onecol = false) {
  int64_t cols = 1;
  for (const auto &e : entries)
    if (!onecol) cols = std::max<int64_t>(cols, static_cast<int64_t>(e.size()));
  int64_t nnz = 0;
  for (const auto &e : entries) nnz += static_cast<int64_t>(e.size());
  kosm *a = kosm_create(sys, menv, static_cast<int32_t>(std::max<int64_t>(cols, 1)),
                        static_cast<int32_t>(dims.size()), std::max<int64_t>(nnz, 1),
                        std::max<int64_t>(nnz, 1), 0, 0);
  kosm_addcols(a, static_cast<int32_t>(std::max<int64_t>(cols, 1)));
  for (size_t k = 0; k < dims.size(); ++k) {
    kosm_beginrow(a, static_cast<int32_t>(dims[k]));
    if (onecol) {
      std::vector<int32_t> si, sj;
      for (const auto &[i, j] : entries[k]) si.push_back(i), sj.push_back(j);
      const std::vector<double> v(si.size(), 1.0);
      if (!si.empty())
        kosm_appendblock(a, 0, static_cast<int64_t>(si.size()), si.data(), sj.data(), v.data());
    }
    for (size_t q = 0; q < entries[k].size() && !onecol; ++q) {
      const int32_t i = entries[k][q].first, j = entries[k][q].second;
      const double v = 1.0;
      kosm_appendblock(a, static_cast<int32_t>(q), 1, &i, &j, &v);
    }
    kosm_endrow(a);
  }
  return a;
}

std::vector<std::pair<int, int>> diagonal(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, i);
  return e;
}

std::vector<std::pair<int, int>> lowerall(int n) {
  std::vector<std::pair<int, int>> e;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) e.emplace_back(i, j);
  return e;
}

int64_t packedpos(int n, int i, int j) {
  return static_cast<int64_t>(j) * n - static_cast<int64_t>(j) * (j - 1) / 2 + (i - j);
}

class Pattern : public Kern {
 protected:
  void TearDown() override {
    kosm_free(&a);
    kosm_free(&c);
    Kern::TearDown();
  }
  std::vector<double> scaledon(const std::vector<double> &x, const std::vector<double> &R,
                               bool leavec, std::vector<uint8_t> *cexact, int32_t threads) {
    work.numthreads = threads;
    // Scratch of NaNs: the product reads nothing of it that it did not write.
    std::vector<double> y = x,
                        slice(4 * fullstart.back() + sdpdim.size() + 64,
                              std::numeric_limits<double>::quiet_NaN());
    cexact->assign(sdpdim.size(), 7);
    int64_t pos = 0;
    intpntco_sdpscaleon(&work, R.data(), y.data(), y.data(), a, c, leavec ? cexact->data() : nullptr,
                        &pos, slice.data());
    EXPECT_EQ(pos, 0);
    return y;
  }
  // Block k of R X R' (transpose 0) or R' X R, packed.
  std::vector<double> reference(const std::vector<double> &x, const std::vector<double> &R,
                                size_t k, int32_t transpose) {
    const int n = static_cast<int>(sdpdim[k]);
    const Mat X = unpacked(n, x.data() + packstart[k]);
    const Mat Rk(R.begin() + fullstart[k], R.begin() + fullstart[k] + n * n);
    return packed(n, congruence(n, Rk, X, transpose != 0));
  }
  kosm *a = nullptr, *c = nullptr;
};

TEST_F(Pattern, ProductOnTheDataPatternMatchesTheDenseOne) {
  // Blocks: 20 with a diagonal and a few entries (patterned), 40 with full
  // data (the full product), 3 and 6 (closed form, small: full), 100 with
  // a diagonal and a dense objective (C left out when allowed), 130 at the
  // pattern limit (4n = 520 entries: 130 diagonal + 390 others), 300 with a
  // diagonal, scattered entries and a sparse objective (its list is made by
  // column tiles on the threads).
  const std::vector<uint32_t> dims{20, 40, 3, 6, 100, 130, 300};
  sdplayout(dims);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 129);
  std::vector<std::vector<std::pair<int, int>>> ea(dims.size()), ec(dims.size());
  ea[0] = diagonal(20);
  ea[0].emplace_back(5, 2);
  ea[0].emplace_back(18, 0);
  ea[1] = lowerall(40);
  ea[2] = diagonal(3);
  ea[3] = diagonal(6);
  ea[4] = diagonal(100);
  ec[4] = lowerall(100);
  ea[5] = diagonal(130);
  std::vector<char> seen(130 * 130, 0);
  while (ea[5].size() < 520) {
    const int i = pick(rng), j = pick(rng);
    if (i <= j || seen[i + 130 * j]) continue;
    seen[i + 130 * j] = 1;
    ea[5].emplace_back(i, j);
  }
  ec[0].emplace_back(3, 1);  // a sparse objective: kept with a's entries
  ea[6] = diagonal(300);
  for (const auto &e : {std::pair{17, 0}, {299, 5}, {40, 39}, {200, 16}, {281, 280}})
    ea[6].push_back(e);
  ec[6] = {{299, 0}, {31, 15}, {150, 150}};
  a = pattern(sys, menv, dims, ea);
  c = pattern(sys, menv, dims, ec, true);
  std::vector<double> R(fullstart.back()), x(packstart.back());
  for (double &v : R) v = u(rng);
  for (double &v : x) v = u(rng);
  for (const bool leavec : {false, true}) {
    std::vector<uint8_t> cexact, cexact4;
    const std::vector<double> y = scaledon(x, R, leavec, &cexact, 1);
    for (size_t k = 0; k < dims.size(); ++k) {
      const int n = static_cast<int>(dims[k]);
      const std::vector<double> ref = reference(x, R, k, 0);
      // Positions that must be exact: all for the full blocks, else a's and
      // (unless left out) c's.
      const bool full = k == 1 || n <= 8 || (k == 4 && !leavec);
      std::vector<char> need(ref.size(), full ? 1 : 0);
      for (const auto &[i, j] : ea[k]) need[packedpos(n, i, j)] = 1;
      if (!(leavec && k == 4))
        for (const auto &[i, j] : ec[k]) need[packedpos(n, i, j)] = 1;
      double err = 0.0;
      for (size_t q = 0; q < ref.size(); ++q) {
        const double v = y[packstart[k] + q];
        if (need[q])
          err = std::max(err, std::fabs(v - ref[q]));
        else
          EXPECT_EQ(v, 0.0) << "block " << k << " position " << q;
      }
      EXPECT_LT(err, 1e-12 * n) << "block " << k << " leavec " << leavec;
      if (leavec) {
        EXPECT_EQ(cexact[k], k == 4 ? 0 : 1) << "block " << k;
      }
    }
    EXPECT_EQ(scaledon(x, R, leavec, &cexact4, 4), y);  // bit for bit
    EXPECT_EQ(scaledon(x, R, leavec, &cexact4, 4), y);
  }
  EXPECT_EQ(work.parstatus, 0);
}

TEST_F(Pattern, AllOnesRowBesideSparseRowsKeepsEveryConstraintsProduct) {
  // Per block the diagonal entries as rows of their own and one row with a
  // single value s off the diagonal: 11' (s = 1, graph partition), 11' - I
  // plus one diagonal entry (qap's), and that row's block alone. Order 40
  // takes the pattern with the one-value row apart, order 20 the full
  // product; the sparse objective stays exact. Every constraint's product
  // with y must be the dense one's.
  const std::vector<uint32_t> dims{40, 20, 50, 36};
  sdplayout(dims);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  struct Row {
    double s, diag;  // off-diagonal value; diagonal value (0: none but entry 0)
    bool diagrows;   // the diagonal's own rows
  };
  const Row rows[] = {{1.0, 1.0, true}, {1.0, 1.0, true}, {0.5, 0.0, true}, {-2.0, 3.0, false}};
  const int32_t cols = 1 + 50;
  a = kosm_create(sys, menv, cols, 4, 4 * cols, 8 * 1275, 0, 0);
  kosm_addcols(a, cols);
  for (size_t k = 0; k < dims.size(); ++k) {
    const int n = static_cast<int>(dims[k]);
    kosm_beginrow(a, n);
    std::vector<int32_t> si, sj;
    std::vector<double> v;
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i) {
        const double d = i == j ? (rows[k].diag != 0.0 ? rows[k].diag : (i == 0 ? 4.0 : 0.0))
                                : rows[k].s;
        if (d == 0.0) continue;
        si.push_back(i), sj.push_back(j), v.push_back(d);
      }
    kosm_appendblock(a, 0, static_cast<int64_t>(si.size()), si.data(), sj.data(), v.data());
    for (int i = 0; i < n && rows[k].diagrows; ++i) {
      const double d = 1.0 + i;
      kosm_appendblock(a, 1 + i, 1, &i, &i, &d);
    }
    kosm_endrow(a);
  }
  std::vector<std::vector<std::pair<int, int>>> ec(dims.size());
  ec[0] = {{7, 3}, {30, 29}};
  c = pattern(sys, menv, dims, ec, true);
  std::vector<double> R(fullstart.back()), x(packstart.back());
  for (double &v : R) v = u(rng);
  for (double &v : x) v = u(rng);
  std::vector<uint8_t> cexact;
  const std::vector<double> y = scaledon(x, R, false, &cexact, 1);
  std::vector<double> full(packstart.back());
  for (size_t k = 0; k < dims.size(); ++k) {
    const std::vector<double> ref = reference(x, R, k, 0);
    std::copy(ref.begin(), ref.end(), full.begin() + packstart[k]);
  }
  std::vector<double> got(cols), want(cols), gotc(1), wantc(1);
  kosm_multrans(a, got.data(), y.data(), 0.0, 1.0);
  kosm_multrans(a, want.data(), full.data(), 0.0, 1.0);
  kosm_multrans(c, gotc.data(), y.data(), 0.0, 1.0);
  kosm_multrans(c, wantc.data(), full.data(), 0.0, 1.0);
  double big = 0.0;
  for (double v : full) big = std::max(big, std::fabs(v));
  for (int32_t j = 0; j < cols; ++j)
    EXPECT_NEAR(got[j], want[j], 1e-12 * big * 1275) << "constraint " << j;
  EXPECT_NEAR(gotc[0], wantc[0], 1e-12 * big);
  // The one-value row's places but the diagonal and its correction are left
  // out on the patterned block: zeros there.
  int64_t zeros = 0;
  for (int64_t q = 0; q < packedpos(40, 39, 39) + 1; ++q) zeros += y[q] == 0.0;
  EXPECT_GT(zeros, 700);
  EXPECT_EQ(scaledon(x, R, false, &cexact, 4), y);  // bit for bit
  EXPECT_EQ(work.parstatus, 0);
}

TEST_F(Pattern, NanInTheInputReachesThePattern) {
  sdplayout({100});
  a = pattern(sys, menv, sdpdim, {diagonal(100)});
  std::vector<double> R(fullstart.back(), 0.0), x(packstart.back(), 0.0);
  for (int i = 0; i < 100; ++i) R[i + 100 * i] = 1.0;
  x[packedpos(100, 7, 5)] = std::nan("");
  std::vector<uint8_t> cexact;
  const std::vector<double> y = scaledon(x, R, false, &cexact, 1);
  // R = I: the NaN sits off the diagonal but enters every entry of the product.
  EXPECT_TRUE(std::isnan(y[packedpos(100, 5, 5)]));
  EXPECT_TRUE(std::isnan(y[packedpos(100, 7, 7)]));
}

TEST_F(Pattern, ObjectiveFromItsScaledFormMatchesTheDenseProduct) {
  // R'(X + t C)R with X a diagonal: block 100 has a dense C (taken from
  // R'CR), block 60 a sparse one (kept in the sparse product), block 40 a
  // dense X (the full product with C).
  const std::vector<uint32_t> dims{100, 60, 40};
  sdplayout(dims);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  c = pattern(sys, menv, dims, {lowerall(100), diagonal(60), lowerall(40)}, true);
  work.sdpc = c;
  std::vector<double> R(fullstart.back()), x(packstart.back(), 0.0);
  for (double &v : R) v = u(rng);
  for (size_t k = 0; k < dims.size(); ++k) {
    const int n = static_cast<int>(dims[k]);
    for (int i = 0; i < n; ++i) x[packstart[k] + packedpos(n, i, i)] = u(rng);
  }
  for (int64_t q = packstart[2]; q < packstart[3]; ++q) x[q] = u(rng);
  // The objective's data with t, and its scaled form (the reference's).
  const double t = -0.75, one = 1.0;
  std::vector<double> cx(packstart.back(), 0.0);
  kosm_mul(c, cx.data(), &one, 0.0, 1.0);
  std::vector<double> xc = x, cs(packstart.back());
  for (size_t q = 0; q < xc.size(); ++q) xc[q] += t * cx[q];
  for (size_t k = 0; k < dims.size(); ++k) {
    const std::vector<double> p = reference(cx, R, k, 1);
    std::copy(p.begin(), p.end(), cs.begin() + packstart[k]);
  }
  auto run = [&](int32_t threads) {
    work.numthreads = threads;
    std::vector<double> y = x, slice(2 * fullstart.back() + 2 * packstart.back() + 256);
    int64_t pos = 0;
    intpntco_sdpscaleplusc(&work, R.data(), y.data(), &t, 1.0, cs.data(), y.data(), &pos,
                           slice.data());
    EXPECT_EQ(pos, 0);
    return y;
  };
  const std::vector<double> y = run(1);
  for (size_t k = 0; k < dims.size(); ++k) {
    const std::vector<double> ref = reference(xc, R, k, 1);
    double err = 0.0;
    for (size_t q = 0; q < ref.size(); ++q)
      err = std::max(err, std::fabs(y[packstart[k] + q] - ref[q]));
    EXPECT_LT(err, 1e-12 * dims[k]) << "block " << k;
  }
  EXPECT_EQ(run(4), y);
  EXPECT_EQ(work.parstatus, 0);
}

// The long vector loops in pieces: the cut depends on the length alone, every
// place is visited once, and the reductions give the plain loops' bits.
class Pieces : public homotest::Env {};

TEST_F(Pieces, CoverEveryPlaceOnceWithTheSameCutAtAnyThreadCount) {
  const int64_t L = INTPNTCO_PIECELEN;
  for (const int64_t len : {int64_t{0}, int64_t{1}, L, L + 1, 5 * L + 7, 64 * L + 1, 200 * L + 3}) {
    std::vector<std::vector<int64_t>> cuts;
    for (const int32_t threads : {1, 4}) {
      work.numthreads = threads;
      std::vector<int64_t> cut(2 * INTPNTCO_MAXPIECES, -1);
      std::vector<uint8_t> seen(static_cast<size_t>(len), 0);
      intpntco_bypieces(&work, len, [&](int32_t p, int64_t lo, int64_t hi) {
        cut[2 * p] = lo;
        cut[2 * p + 1] = hi;
        for (int64_t i = lo; i < hi; ++i) ++seen[i];
      });
      EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](uint8_t c) { return c == 1; }))
          << "len " << len;
      if (len > 0) {
        const int32_t np = intpntco_numpieces(len);
        EXPECT_LE(np, INTPNTCO_MAXPIECES);
        EXPECT_EQ(np, len <= L ? 1 : std::min<int64_t>(INTPNTCO_MAXPIECES, (len + L - 1) / L));
        EXPECT_EQ(cut[0], 0);
        EXPECT_EQ(cut[2 * np - 1], len);
        for (int32_t p = 1; p < np; ++p) EXPECT_EQ(cut[2 * p], cut[2 * p - 1]);
      }
      cuts.push_back(cut);
    }
    EXPECT_EQ(cuts[0], cuts[1]) << "len " << len;
  }
}

TEST_F(Pieces, MaximaMatchThePlainLoopsBitForBit) {
  const int64_t len = 3 * INTPNTCO_PIECELEN + 5;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  std::vector<double> base(len);
  for (double &v : base) v = u(rng);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN places: none, one in a later piece, the first, every one.
  const std::vector<std::vector<int64_t>> nans = {{}, {2 * INTPNTCO_PIECELEN + 3}, {0}, {-1}};
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const auto &where : nans) {
    std::vector<double> x = base;
    for (int64_t q : where) {
      if (q < 0)
        std::fill(x.begin(), x.end(), nan);
      else
        x[q] = nan;
    }
    // The plain loops: a NaN makes the norm NaN; fmax lets numbers win.
    double inf = 0.0, fm = 0.25;
    for (double v : x) {
      if (!(std::fabs(v) <= inf)) inf = std::fabs(v);
      if (std::isnan(inf)) break;
    }
    double fn = nan;
    for (double v : x) {
      fm = std::fmax(fm, std::fabs(v));
      fn = std::fmax(fn, std::fabs(v));
    }
    for (const int32_t threads : {1, 4}) {
      work.numthreads = threads;
      EXPECT_TRUE(same(intpntco_parinfnorm(&work, len, x.data()), inf)) << threads;
      EXPECT_TRUE(same(intpntco_parabsfmax(&work, len, x.data(), 0.25), fm)) << threads;
      EXPECT_TRUE(same(intpntco_parabsfmax(&work, len, x.data(), nan), fn)) << threads;
    }
  }
  work.numthreads = 4;
  EXPECT_EQ(intpntco_parinfnorm(&work, 0, nullptr), 0.0);
  EXPECT_EQ(intpntco_parabsfmax(&work, 0, nullptr, 1.5), 1.5);
}

TEST_F(Pieces, PackedColumnsVisitEveryEntryOnceAtItsPlace) {
  // Orders of one piece, of two (181: 16471 places) and of many.
  for (const int64_t n : {int64_t{1}, int64_t{2}, int64_t{181}, int64_t{700}}) {
    const int64_t len = n * (n + 1) / 2;
    for (const int32_t threads : {1, 4}) {
      work.numthreads = threads;
      std::vector<int64_t> at(static_cast<size_t>(len), -1);
      intpntco_bypackedcols(&work, n, [&](int64_t j, int64_t i0, int64_t i1, int64_t q) {
        for (int64_t i = i0; i < i1; ++i, ++q) at[q] = at[q] == -1 ? i + n * j : -2;
      });
      int64_t q = 0;
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = j; i < n; ++i, ++q) ASSERT_EQ(at[q], i + n * j) << n << " " << threads;
    }
  }
}

// The long inner products: on one thread the plain running sums of the
// packed ones, bit for bit, and the four interleaved sums of the long flat
// one (a short one the plain sum); on more, blocks longer than a piece sum
// by pieces, the same bits at two threads and four, and the same value to
// rounding.
TEST_F(Pieces, InnerProductsByPiecesAboveOneThread) {
  // Orders of one piece, of two (181) and of many, with small blocks between.
  sdplayout({3, 181, 5, 700});
  const int64_t len = work.sdpvarlen;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(len), b(len);
  for (double &v : a) v = u(rng);
  for (double &v : b) v = u(rng);
  double plain = 0.0, packed = 0.0, packedabs = 0.0;
  for (int64_t i = 0; i < len; ++i) plain += a[i] * b[i];
  double four[4] = {0.0, 0.0, 0.0, 0.0};
  for (int64_t i = 0; i < len; ++i) four[i < len - len % 4 ? i % 4 : 0] += a[i] * b[i];
  const double interleaved = (four[0] + four[1]) + (four[2] + four[3]);
  for (int32_t k = 0; k < work.numsdpblock; ++k)
    for (int64_t j = 0, q = packstart[k]; j < sdpdim[k]; ++j)
      for (int64_t i = j; i < sdpdim[k]; ++i, ++q) {
        packed += (i == j ? 1.0 : 2.0) * a[q] * b[q];
        packedabs += std::fabs((i == j ? 1.0 : 2.0) * a[q] * b[q]);
      }
  // The last block alone, from its own running sum.
  double last = 0.0;
  for (int64_t j = 0, q = packstart[3]; j < 700; ++j)
    for (int64_t i = j; i < 700; ++i, ++q) last += (i == j ? 1.0 : 2.0) * a[q] * b[q];
  const double *a3 = a.data() + packstart[3], *b3 = b.data() + packstart[3];
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  work.numthreads = 1;
  EXPECT_TRUE(same(intpntco_pardot(&work, len, a.data(), b.data()), interleaved));
  EXPECT_NEAR(interleaved, plain, 1e-12 * packedabs);
  double shortplain = 0.0;
  for (int64_t i = 0; i < 101; ++i) shortplain += a[i] * b[i];
  EXPECT_TRUE(same(intpntco_pardot(&work, 101, a.data(), b.data()), shortplain));
  EXPECT_TRUE(same(intpntco_packeddot(&work, a.data(), b.data()), packed));
  EXPECT_TRUE(same(intpntco_packedblockdot(&work, 700, a3, b3), last));
  std::vector<double> dots, packeds, blocks;
  for (const int32_t threads : {2, 4}) {
    work.numthreads = threads;
    dots.push_back(intpntco_pardot(&work, len, a.data(), b.data()));
    packeds.push_back(intpntco_packeddot(&work, a.data(), b.data()));
    blocks.push_back(intpntco_packedblockdot(&work, 700, a3, b3));
    EXPECT_NEAR(dots.back(), plain, 1e-12 * packedabs);
    EXPECT_NEAR(packeds.back(), packed, 1e-12 * packedabs);
    EXPECT_NEAR(blocks.back(), last, 1e-12 * packedabs);
  }
  EXPECT_TRUE(same(dots[0], dots[1]));
  EXPECT_TRUE(same(packeds[0], packeds[1]));
  EXPECT_TRUE(same(blocks[0], blocks[1]));
  // The pieces of the packed sum count each diagonal once: a diagonal of
  // ones against itself gives the order.
  std::vector<double> e(len, 0.0);
  for (int32_t k = 0; k < work.numsdpblock; ++k)
    for (int64_t j = 0; j < sdpdim[k]; ++j) e[packstart[k] + j * sdpdim[k] - j * (j - 1) / 2] = 1.0;
  EXPECT_EQ(intpntco_packeddot(&work, e.data(), e.data()), 3.0 + 181.0 + 5.0 + 700.0);
}

}  // namespace intpntcokern_test
