#include "math/kosm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "math/mathenv.h"

namespace kosm_test_cpp {

void collect(void *user, const char *text) {
  *static_cast<std::string *>(user) += text;
  std::fputs(text, stderr);
}

struct Entry {
  int32_t r, c;
  double v;
};
// One block of the reference: row (variable), column (linear row), entries as given.
struct RefBlock {
  int32_t row, col;
  std::vector<Entry> e;
};

struct KosmTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    math = mathenv_create(sys, buf);
    ASSERT_NE(math, nullptr);
    sysenv_setmsgcallback(sys, 0, &out, collect);
  }
  void TearDown() override {
    kosm_free(&a);
    mathenv_destroy(&math);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  std::string take() {
    std::string s;
    s.swap(out);
    return s;
  }
  // Builds the matrix of the given rows (orders) and blocks (in row order).
  void build(int32_t numcol, const std::vector<int32_t> &dims, const std::vector<RefBlock> &blocks) {
    int64_t nnz = 0;
    for (auto &b : blocks) nnz += static_cast<int64_t>(b.e.size());
    a = kosm_create(sys, math, numcol + 1, static_cast<int32_t>(dims.size()),
                    static_cast<int64_t>(blocks.size()), nnz, 0, 0);
    ASSERT_NE(a, nullptr);
    kosm_addcols(a, numcol);
    size_t k = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(dims.size()); ++i) {
      kosm_beginrow(a, dims[i]);
      for (; k < blocks.size() && blocks[k].row == i; ++k) {
        std::vector<int32_t> si, sj;
        std::vector<double> v;
        for (auto &e : blocks[k].e) si.push_back(e.r), sj.push_back(e.c), v.push_back(e.v);
        kosm_appendblock(a, blocks[k].col, static_cast<int64_t>(si.size()), si.data(), sj.data(),
                         v.data());
      }
      kosm_endrow(a);
    }
  }
  // The example block of order 2: (0,0) = 1, (1,0) = 3, in column 0.
  void example() { build(1, {2}, {{0, 0, {{0, 0, 1.0}, {1, 0, 3.0}}}}); }
  // Random matrix: several rows, repeated columns within a row, a row without blocks.
  void randombuild(uint32_t seed, std::vector<int32_t> &dims, std::vector<RefBlock> &blocks,
                   int32_t numcol) {
    std::mt19937 rng(seed);
    dims = {3, 0, 5, 1, 4, 2};
    blocks.clear();
    for (int32_t i = 0; i < static_cast<int32_t>(dims.size()); ++i) {
      if (dims[i] == 0 || i == 5) continue;  // row 5: no blocks
      const int32_t nb = 1 + rng() % 4;
      for (int32_t t = 0; t < nb; ++t) {
        RefBlock b{i, static_cast<int32_t>(rng() % numcol), {}};
        for (int32_t c = 0; c < dims[i]; ++c)
          for (int32_t r = c; r < dims[i]; ++r)
            if (rng() % 2) b.e.push_back({r, c, static_cast<int32_t>(rng() % 9) - 4.0 + 0.25});
        blocks.push_back(b);
      }
    }
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *math = nullptr;
  kosm *a = nullptr;
  std::string out;
};

int64_t packed(int32_t dim, int32_t r, int32_t c) {
  return static_cast<int64_t>(c) * dim - static_cast<int64_t>(c) * (c + 1) / 2 + r;
}

TEST_F(KosmTest, ExampleBlockStorageAndProducts) {
  example();
  EXPECT_EQ(a->pos[0], 0);
  EXPECT_EQ(a->pos[1], 1);
  EXPECT_EQ(a->val[0], 1.0);
  EXPECT_EQ(a->val[1], 6.0);
  int32_t rows[2], cols[2];
  double vals[2];
  EXPECT_EQ(kosm_getblockdata(a, 0, 0, rows, cols, vals), 2);
  EXPECT_EQ(rows[0], 0);
  EXPECT_EQ(rows[1], 1);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(cols[1], 0);
  EXPECT_EQ(vals[0], 1.0);
  EXPECT_EQ(vals[1], 3.0);

  double x[3] = {2, 5, 7}, y[1] = {123.0};
  kosm_multrans(a, y, x, 0.0, 1.0);
  EXPECT_EQ(y[0], 32.0);
  EXPECT_EQ(kosm_blockdot(a, math, 0, 0, x), 32.0);

  double z[3] = {NAN, NAN, NAN}, one[1] = {1.0};
  kosm_mul(a, z, one, 0.0, 1.0);
  EXPECT_EQ(z[0], 1.0);
  EXPECT_EQ(z[1], 3.0);
  EXPECT_EQ(z[2], 0.0);

  double u[3] = {NAN, 1, 1};
  kosm_mul(a, u, one, NAN, 1.0);  // a NaN beta counts as 0
  EXPECT_EQ(u[0], 1.0);
  EXPECT_EQ(u[2], 0.0);
  kosm_free(&a);

  build(1, {2}, {});
  double w[3] = {2, 5, 7};
  kosm_mul(a, w, one, 2.0, 1.0);
  EXPECT_EQ(w[0], 4.0);
  EXPECT_EQ(w[1], 10.0);
  EXPECT_EQ(w[2], 14.0);
}

TEST_F(KosmTest, OutOfMemoryGivesNullAndLeavesNothing) {
  sysenv *dsys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(dsys->memman->table, nullptr);
  kosm *made = nullptr;
  for (int64_t k = 0; !made; ++k) {
    uint64_t before, peak, after;
    sysenv_getmemusage(dsys, &before, &peak);
    dsys->memman->maxallocs = static_cast<int64_t>(dsys->memman->table->serial) + k;
    made = kosm_create(dsys, math, 3, 2, 4, 10, 0, 0);
    sysenv_getmemusage(dsys, &after, &peak);
    if (!made) {
      EXPECT_EQ(after, before) << k;
    }
    ASSERT_LT(k, 12);
  }
  dsys->memman->maxallocs = -1;
  kosm_free(&made);
  EXPECT_EQ(made, nullptr);
  kosm_free(&made);
  sysenv_destroy(&dsys);
}

TEST_F(KosmTest, ProductsMatchDenseReferences) {
  const int32_t numcol = 4;
  std::vector<int32_t> dims;
  std::vector<RefBlock> blocks;
  randombuild(11, dims, blocks, numcol);
  build(numcol, dims, blocks);
  EXPECT_EQ(kosm_getmaxrowdim(a), 5);
  EXPECT_EQ(kosm_getnumblocks(a), static_cast<int64_t>(blocks.size()));

  // Packed X of every row, offsets by the packed sizes (rows of order 0 take none).
  std::vector<int64_t> off(dims.size() + 1, 0);
  for (size_t i = 0; i < dims.size(); ++i) off[i + 1] = off[i] + kosm_packedsize(dims[i]);
  std::vector<double> x(off.back());
  for (size_t q = 0; q < x.size(); ++q) x[q] = 0.5 + static_cast<double>(q % 7) - 2.0;

  // y = beta y + alpha <block, X_i> (off-diagonal entries count twice).
  std::vector<double> y = {1, 2, 3, 4}, ref(4);
  const double alpha = 1.5, beta = -0.5;
  for (int32_t j = 0; j < numcol; ++j) ref[j] = beta * y[j];
  for (auto &b : blocks) {
    double d = 0.0;
    for (auto &e : b.e) d += (e.r == e.c ? 1.0 : 2.0) * e.v * x[off[b.row] + packed(dims[b.row], e.r, e.c)];
    ref[b.col] += alpha * d;
  }
  kosm_multrans(a, y.data(), x.data(), beta, alpha);
  for (int32_t j = 0; j < numcol; ++j) EXPECT_NEAR(y[j], ref[j], 1e-12) << j;

  // X_i = beta X_i + alpha sum_j y_j block(i, j).
  const std::vector<double> yy = {0.5, -1.0, 2.0, 3.0};
  std::vector<double> xr(x.size());
  for (size_t q = 0; q < x.size(); ++q) xr[q] = beta * x[q];
  for (auto &b : blocks)
    for (auto &e : b.e) xr[off[b.row] + packed(dims[b.row], e.r, e.c)] += alpha * yy[b.col] * e.v;
  kosm_mul(a, x.data(), yy.data(), beta, alpha);
  for (size_t q = 0; q < x.size(); ++q) EXPECT_NEAR(x[q], xr[q], 1e-12) << q;
}

// Rows with entries on the diagonal only beside rows with off-diagonal
// ones, for the betas the products take: each row's result is exact.
TEST_F(KosmTest, DiagonalRowsBesideFullRows) {
  // Row 0 (order 3): diagonal entries in two columns; row 1 (order 2): one
  // off-diagonal entry; row 2 (order 3): diagonal and off-diagonal.
  build(2, {3, 2, 3},
        {{0, 0, {{0, 0, 1.0}, {2, 2, -2.0}}},
         {0, 1, {{1, 1, 4.0}, {2, 2, 0.5}}},
         {1, 1, {{1, 0, 3.0}}},
         {2, 0, {{0, 0, 1.0}, {2, 1, -1.5}}}});
  const int32_t dims[3] = {3, 2, 3};
  const int64_t off[4] = {0, 6, 9, 15};
  const double yy[2] = {2.0, -1.0}, alpha = 0.5;
  for (const double beta : {0.0, 1.0, -0.5}) {
    std::vector<double> x(15), want(15);
    for (int64_t q = 0; q < 15; ++q) x[q] = 0.25 * static_cast<double>(q) - 1.0;
    for (int64_t q = 0; q < 15; ++q) want[q] = beta * x[q];
    auto add = [&](int32_t row, int32_t r, int32_t c, double v) {
      want[off[row] + packed(dims[row], r, c)] += alpha * v;
    };
    add(0, 0, 0, 2.0 * 1.0), add(0, 2, 2, 2.0 * -2.0);
    add(0, 1, 1, -1.0 * 4.0), add(0, 2, 2, -1.0 * 0.5);
    add(1, 1, 0, -1.0 * 3.0);
    add(2, 0, 0, 2.0 * 1.0), add(2, 2, 1, 2.0 * -1.5);
    kosm_mul(a, x.data(), yy, beta, alpha);
    for (int64_t q = 0; q < 15; ++q) EXPECT_EQ(x[q], want[q]) << "beta " << beta << " at " << q;
  }
}

// The product with the passes over large rows on the pool: the plain
// product's bits, for every beta, beside a small row and a row of order 0.
TEST_F(KosmTest, ProductOnThePoolHasThePlainBits) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Orders 218 (off-diagonal entries; its second piece starts on a
  // diagonal place), 190 (diagonal only), 4 and 0.
  const std::vector<int32_t> dims = {218, 190, 4, 0};
  std::vector<RefBlock> blocks;
  for (int32_t col = 0; col < 3; ++col) {
    RefBlock full{0, col, {}}, diag{1, col, {}}, small{2, col, {}};
    for (int32_t t = 0; t < 300; ++t) {
      const int32_t r = static_cast<int32_t>(rng() % 218), c = static_cast<int32_t>(rng() % 218);
      full.e.push_back({std::max(r, c), std::min(r, c), u(rng)});
      const int32_t d = static_cast<int32_t>(rng() % 190);
      diag.e.push_back({d, d, u(rng)});
    }
    if (col == 0)
      for (int32_t d = 0; d < 218; ++d) full.e.push_back({d, d, u(rng)});
    small.e.push_back({3, col, u(rng)});
    blocks.push_back(full);
    blocks.push_back(diag);
    blocks.push_back(small);
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const RefBlock &x, const RefBlock &y) { return x.row < y.row; });
  build(3, dims, blocks);
  cottont *pool = cotton_create(sys, 4);
  ASSERT_NE(pool, nullptr);
  int64_t len = 0;
  for (int32_t d : dims) len += kosm_packedsize(d);
  std::vector<double> x0(len);
  for (double &v : x0) v = u(rng);
  const double yy[3] = {0.75, -2.0, 1.5};
  for (const double beta : {0.0, 1.0, -0.5, static_cast<double>(NAN)}) {
    std::vector<double> plain = x0, par = x0;
    kosm_mul(a, plain.data(), yy, beta, 1.25);
    kosm_mulpar(a, pool, 4, par.data(), yy, beta, 1.25);
    EXPECT_EQ(std::memcmp(plain.data(), par.data(), sizeof(double) * len), 0) << "beta " << beta;
  }
  cotton_destroy(&pool);
}

// Products with the rows' dense copies against the same matrix with the
// copies set aside (the entry loops): the same bits, also where a call must
// fall back (multipliers or entries that are not finite, negative zeros)
// and after the scalings and a reordering of the blocks.
struct KosmDenseTest : KosmTest {
  // Row 0 (order 6): 13 blocks over most of the places, each in its own
  // shuffled order (so the dots stay on the entries); row 1 (order 5): 9
  // blocks all listing their places backwards (dense dots in that order);
  // row 2 (order 7): one entry per block (no copy); row 3 (order 4): a block
  // holding a place twice (no copy); row 4 (order 3): a place only one
  // block holds, with a zero (a negative zero there must stay as the
  // entries leave it).
  void SetUp() override {
    KosmTest::SetUp();
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    auto block = [&](int32_t row, int32_t col, int32_t dim, int32_t order) {
      RefBlock b{row, col, {}};
      for (int32_t c = 0; c < dim; ++c)
        for (int32_t r = c; r < dim; ++r)
          if (rng() % 5 != 0) b.e.push_back({r, c, u(rng)});
      if (order == 1) std::shuffle(b.e.begin(), b.e.end(), rng);
      if (order == 2) std::reverse(b.e.begin(), b.e.end());
      return b;
    };
    for (int32_t k = 0; k < 13; ++k) blocks.push_back(block(0, (3 * k) % numcol, 6, 1));
    for (int32_t k = 0; k < 9; ++k) blocks.push_back(block(1, (5 * k + 1) % numcol, 5, 2));
    for (int32_t k = 0; k < 11; ++k)
      blocks.push_back({2, k, {{std::max(k % 7, k % 3), std::min(k % 7, k % 3), u(rng)}}});
    for (int32_t k = 0; k < 4; ++k) blocks.push_back(block(3, k, 4, 0));
    blocks.back().e.push_back(blocks.back().e.front());
    for (int32_t k = 0; k < 4; ++k)
      blocks.push_back({4, 2 * k, {{0, 0, u(rng)}, {1, 0, u(rng)}, {2, 0, u(rng)},
                                   {1, 1, u(rng)}, {2, 1, u(rng)}}});
    blocks.push_back({4, 9, {{2, 2, 0.0}}});
    build(numcol, dims, blocks);
    for (int32_t d : dims) len += kosm_packedsize(d);
    x0.resize(len);
    for (double &v : x0) v = u(rng);
    y0.resize(numcol);
    for (double &v : y0) v = u(rng);
  }
  // The products with the dense copies set aside.
  template <class F>
  void sparse(const F &f) {
    std::vector<kosmdense> keep(a->dense, a->dense + a->numrow);
    for (int32_t i = 0; i < a->numrow; ++i) a->dense[i] = kosmdense{};
    f();
    std::copy(keep.begin(), keep.end(), a->dense);
  }
  // Both products, with and without the copies, bit for bit.
  void same(const std::vector<double> &x, const std::vector<double> &y, const char *what) {
    for (const double beta : {0.0, 1.0, -0.75}) {
      std::vector<double> yd = y0, ys = y0, xd = x, xs = x;
      kosm_multrans(a, yd.data(), x.data(), beta, 1.5);
      sparse([&] { kosm_multrans(a, ys.data(), x.data(), beta, 1.5); });
      EXPECT_EQ(std::memcmp(yd.data(), ys.data(), sizeof(double) * numcol), 0)
          << what << ", dots, beta " << beta;
      kosm_mul(a, xd.data(), y.data(), beta, -0.5);
      sparse([&] { kosm_mul(a, xs.data(), y.data(), beta, -0.5); });
      EXPECT_EQ(std::memcmp(xd.data(), xs.data(), sizeof(double) * len), 0)
          << what << ", sums, beta " << beta;
    }
  }
  const int32_t numcol = 17;
  const std::vector<int32_t> dims = {6, 5, 7, 4, 3};
  std::vector<RefBlock> blocks;
  int64_t len = 0;
  std::vector<double> x0, y0;
};

TEST_F(KosmDenseTest, DenseCopiesGiveTheEntriesBits) {
  // Which rows took a copy, and which of them also dense dots.
  EXPECT_GT(a->dense[0].numplace, 0);
  EXPECT_EQ(a->dense[0].byplace, nullptr);
  EXPECT_GT(a->dense[1].numplace, 0);
  EXPECT_NE(a->dense[1].byplace, nullptr);
  EXPECT_EQ(a->dense[2].numplace, 0);
  EXPECT_EQ(a->dense[3].numplace, 0);
  EXPECT_GT(a->dense[4].numplace, 0);
  same(x0, y0, "plain");
  // The products are right, not only alike.
  std::vector<double> y(numcol, 0.0);
  kosm_multrans(a, y.data(), x0.data(), 0.0, 1.0);
  std::vector<double> ref(numcol, 0.0);
  for (auto &b : blocks)
    for (auto &e : b.e) {
      const int64_t off[5] = {0, 21, 36, 64, 74};
      ref[b.col] += (e.r == e.c ? 1.0 : 2.0) * e.v * x0[off[b.row] + packed(dims[b.row], e.r, e.c)];
    }
  for (int32_t j = 0; j < numcol; ++j) EXPECT_NEAR(y[j], ref[j], 1e-12) << j;

  // Calls the copies must leave to the entries.
  std::vector<double> x = x0, yv = y0;
  yv[3] = INFINITY;
  same(x0, yv, "an infinite multiplier");
  yv[3] = NAN;
  same(x0, yv, "a NaN multiplier");
  x[packed(6, 4, 2)] = -0.0;
  x[21 + packed(5, 3, 3)] = -0.0;
  x[74 + packed(3, 2, 2)] = -0.0;
  // Row 4's zero entry times a negative multiplier leaves its -0; a block
  // without the place, with a positive one, must not turn it into +0.
  yv = y0;
  yv[9] = 1.0, yv[0] = -1.0;
  same(x, yv, "negative zeros");
  x[21 + packed(5, 1, 0)] = INFINITY;
  x[packed(6, 5, 5)] = NAN;
  same(x, y0, "entries not finite");
}

TEST_F(KosmDenseTest, ScalingsAndReorderingKeepTheCopiesInStep) {
  const double cs[17] = {2, -1, 0.5, 3, 1, 1, -2, 0.25, 4, 1, 1, 1, 7, -3, 1, 2, 0.5};
  kosm_scalecols(a, cs);
  same(x0, y0, "columns scaled");
  const double rs[6] = {1.5, -0.5, 2.0, 1.0, 3.0, 0.75};
  kosm_scalerow(a, 0, rs);
  kosm_scalerow(a, 1, rs);
  same(x0, y0, "rows scaled");
  kosm_scale(a, -1.25);
  same(x0, y0, "scaled");
  // Columns in reverse order, renumbered: the blocks of each row move.
  std::vector<int64_t> colptr(numcol), starts(a->numblocks), lens(a->numblocks);
  std::vector<int32_t> cnt(numcol, 0), rowof(a->numblocks), order(numcol);
  kosm_colindex(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data());
  for (int32_t k = 0; k < numcol; ++k) order[k] = numcol - 1 - k;
  kosm_reorderblocks(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data(), 1,
                     order.data());
  EXPECT_GT(a->dense[1].numplace, 0);
  same(x0, y0, "blocks reordered");
}

TEST_F(KosmTest, PackedSizesDoNotOverflow) {
  EXPECT_EQ(kosm_packedsize(0), 0);
  EXPECT_EQ(kosm_packedsize(3), 6);
  EXPECT_EQ(kosm_packedsize(46341), 1073767311LL);
  EXPECT_EQ(kosm_packedsize(65536), 2147516416LL);
  // A large order only shifts the packed position arithmetic, never wraps it.
  int32_t r, c;
  kosm_decodepos(70000, packed(70000, 69999, 69998), &r, &c);
  EXPECT_EQ(r, 69999);
  EXPECT_EQ(c, 69998);
}

TEST_F(KosmTest, ScalingsAndStatistics) {
  // Row 0 (order 3): column 0 {(0,0)=-2, (2,1)=4}, column 1 {(1,1)=0.5}; row 1 (order 2): column 0 {(1,0)=-3}.
  build(3, {3, 2}, {{0, 0, {{0, 0, -2.0}, {2, 1, 4.0}}}, {0, 1, {{1, 1, 0.5}}}, {1, 0, {{1, 0, -3.0}}}});
  EXPECT_EQ(kosm_colmaxabs(a, 0), 4.0);
  EXPECT_EQ(kosm_colmaxabs(a, 2), 0.0);
  double mn[3], mx[3];
  kosm_colabsrange(a, mn, mx);
  EXPECT_EQ(mn[0], 2.0);
  EXPECT_EQ(mx[0], 4.0);
  EXPECT_EQ(mn[1], 0.5);
  EXPECT_EQ(mx[1], 0.5);
  EXPECT_EQ(mn[2], -1.0);  // no entries
  EXPECT_EQ(mx[2], 0.0);

  int32_t count = -1, list[3];
  double d[3];
  uint32_t bits[1] = {0};
  kosm_rowdiagmax(a, 0, &count, list, d, bits);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 1);
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[1], 1.0);  // 0.5 stays below the initial 1
  EXPECT_EQ(d[2], 1.0);
  EXPECT_EQ(bits[0], 0u);
  kosm_rowdiagmax(nullptr, 0, &count, list, d, bits);
  EXPECT_EQ(count, 0);

  int32_t work[10];
  EXPECT_EQ(kosm_rowuntouched(a, 1, 2, 10, work), 0);
  EXPECT_EQ(kosm_rowuntouched(nullptr, 1, 2, 10, work), 0);

  const double s[3] = {2.0, 3.0, -1.0};
  kosm_scalerow(a, 0, s);  // (r, c) times s[r] s[c]
  int32_t rows[2], cols[2];
  double vals[2];
  kosm_getblockdata(a, 0, 0, rows, cols, vals);
  EXPECT_EQ(vals[0], -8.0);
  EXPECT_EQ(vals[1], -12.0);
  const double sc[3] = {10.0, 2.0, 7.0};
  kosm_scalecols(a, sc);
  kosm_scale(a, 0.5);
  kosm_getblockdata(a, 1, 0, rows, cols, vals);
  EXPECT_EQ(vals[0], -15.0);
  kosm_getblockdata(a, 0, 1, rows, cols, vals);
  EXPECT_EQ(vals[0], 0.5 * 9.0 * 2.0 * 0.5);
  kosm_scale(nullptr, 2.0);
  kosm_scalecols(nullptr, sc);
}

TEST_F(KosmTest, PatternsAndColumnIndex) {
  // Row 0 (order 3) with blocks in columns 2, 0, 2; row 1 (order 2) with a block in column 0.
  build(3, {3, 2},
        {{0, 2, {{0, 0, 1.0}, {2, 1, 2.0}}},
         {0, 0, {{1, 0, 3.0}}},
         {0, 2, {{2, 1, 4.0}, {2, 2, 5.0}}},
         {1, 0, {{1, 1, 6.0}}}});
  // Overlapping patterns of blocks 0 and 2 of row 0: each position once.
  std::vector<int32_t> counts(6, 0), r(6), c(6);
  int64_t n = 0;
  kosm_markpattern(a, 0, 0, counts.data(), &n, r.data(), c.data());
  kosm_markpattern(a, 0, 2, counts.data(), &n, r.data(), c.data());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(r[2], 2);
  EXPECT_EQ(c[2], 2);
  EXPECT_EQ(counts[packed(3, 2, 1)], 2);
  int64_t n2 = 0;
  kosm_markpattern(a, 0, 1, counts.data(), &n2, nullptr, nullptr);
  EXPECT_EQ(n2, 1);
  for (int32_t k = 0; k < 3; ++k) kosm_unmarkpattern(a, 0, k, counts.data());
  EXPECT_EQ(counts, std::vector<int32_t>(6, 0));

  // Column index, then reorder by the identity: blocks sorted by column within each row.
  std::vector<int64_t> colptr(3), starts(4), lens(4);
  std::vector<int32_t> cnt(3, 0), rowof(4);
  EXPECT_EQ(kosm_colindex(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data()), 1);
  EXPECT_EQ(cnt, (std::vector<int32_t>{2, 0, 2}));
  EXPECT_EQ(rowof, (std::vector<int32_t>{0, 1, 0, 0}));
  const int64_t bs0 = a->blockstart[0], bs2 = a->blockstart[2];
  const int32_t id[3] = {0, 1, 2};
  kosm_reorderblocks(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data(), 0, id);
  EXPECT_EQ(a->blockcol[0], 0);
  EXPECT_EQ(a->blockcol[1], 2);
  EXPECT_EQ(a->blockcol[2], 2);
  EXPECT_EQ(a->blockstart[1], bs0);  // equal columns keep their order
  EXPECT_EQ(a->blockstart[2], bs2);
  EXPECT_EQ(a->rowcount[0], 3);
  // Renumbered by the order (2, 0, 1): column 2 becomes 0, column 0 becomes 1.
  cnt.assign(3, 0);
  kosm_colindex(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data());
  const int32_t ord[3] = {2, 0, 1};
  kosm_reorderblocks(a, colptr.data(), cnt.data(), rowof.data(), starts.data(), lens.data(), 1, ord);
  EXPECT_EQ(a->blockcol[0], 0);
  EXPECT_EQ(a->blockcol[1], 0);
  EXPECT_EQ(a->blockcol[2], 1);
  EXPECT_EQ(a->blockcol[3], 1);

  // Products see the new block lists.
  std::vector<double> x(6 + 3, 1.0), y(3, 0.0);
  kosm_multrans(a, y.data(), x.data(), 0.0, 1.0);
  EXPECT_EQ(y[0], 1.0 + 4.0 + 8.0 + 5.0);
  EXPECT_EQ(y[1], 6.0 + 6.0);
}

TEST_F(KosmTest, BlocksAsCompressedColumns) {
  // Order 2 block {(1,0)=3, (0,0)=1, (1,1)=2}.
  build(1, {2}, {{0, 0, {{1, 0, 3.0}, {0, 0, 1.0}, {1, 1, 2.0}}}});
  int32_t col, dim, count, list[2], counts[2] = {0, 0}, rowidx[3], mark[4] = {0, 0, 0, 0};
  int64_t colptr[2];
  double vals[3];
  const int32_t rev[2] = {1, 0};
  kosm_getblockcolumns(a, 0, 0, rev, &col, &dim, &count, list, colptr, counts, rowidx, vals, 2, 4, mark);
  // (1,0) -> key min(0,1)=0 row 1; (0,0) -> key 1 row 1; (1,1) -> key 0 row 0.
  EXPECT_EQ(dim, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(rowidx[colptr[0]], 1);
  EXPECT_EQ(vals[colptr[0]], 6.0);
  EXPECT_EQ(rowidx[colptr[0] + 1], 0);
  EXPECT_EQ(rowidx[colptr[1]], 1);
  EXPECT_EQ(vals[colptr[1]], 1.0);
  EXPECT_EQ(mark[2] | mark[3], 0);

  int32_t cc[2];
  int64_t cp[2];
  kosm_getblockcsc(a, 0, 0, &col, &dim, cp, cc, rowidx, vals);
  EXPECT_EQ(cc[0], 2);
  EXPECT_EQ(cc[1], 1);
  EXPECT_EQ(rowidx[0], 1);
  EXPECT_EQ(rowidx[1], 0);
  EXPECT_EQ(rowidx[2], 1);
  EXPECT_EQ(vals[2], 2.0);

  kosm_listblockcols(a, 0, 0, &col, &count, list, 0, 2, mark);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
}

std::string dump(sysenv *sys, const kosm *a, int binary, int32_t *ok) {
  std::string text;
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_openwriterfn(
      sys,
      [](void *h, const void *data, uint64_t n) -> uint64_t {
        static_cast<std::string *>(h)->append(static_cast<const char *>(data), n);
        return n;
      },
      &text, binary ? 0 : 1, &f, &status);
  *ok = binary ? kosm_writebinary(a, f) : kosm_writematlab(a, f, "K");
  sysfile_close(&f);
  return text;
}

TEST_F(KosmTest, Dumps) {
  build(2, {2, 3}, {{0, 1, {{0, 0, 1.0}, {1, 1, 2.0}}}, {1, 0, {{2, 0, 3.0}}}});
  kosm_print(a, "K");
  const std::string p = take();
  EXPECT_EQ(p.substr(0, 36), "K numrow: 2 numcol: 2\n[row=1,col=0]\n");  // columns shown as rows
  EXPECT_NE(p.find("[row=0,col=1]\n"), std::string::npos);

  int32_t ok = 0;
  EXPECT_EQ(dump(sys, a, 0, &ok),
            "clear K\n"
            "K.e = cell(2,2);\n"
            "K.e(2,1) = {sparse(...\n"
            "[1,... \n2], ... \n[1,... \n2], ...\n[1.000000e+00,... \n2.000000e+00], ...\n2,2)};\n"
            "K.e(1,2) = {sparse(...\n"
            "[3,1], ... \n[1,3], ...\n[3.000000e+00,3.000000e+00], ...\n3,3)};\n");
  EXPECT_EQ(ok, 1);

  const std::string bin = dump(sys, a, 1, &ok);
  EXPECT_EQ(ok, 1);
  // 4+4+8 + rows (8+4)*2 + blocks (4+8+8)*2 + 8 + entries (8+8)*3 + rowdim 4*2
  ASSERT_EQ(bin.size(), 16u + 24u + 40u + 8u + 48u + 8u);
  int32_t nc, nr;
  int64_t nb, nnz;
  std::memcpy(&nc, bin.data(), 4);
  std::memcpy(&nr, bin.data() + 4, 4);
  std::memcpy(&nb, bin.data() + 8, 8);
  std::memcpy(&nnz, bin.data() + 80, 8);
  EXPECT_EQ(nc, 2);
  EXPECT_EQ(nr, 2);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(nnz, 3);
  double v2;
  std::memcpy(&v2, bin.data() + 88 + 24 + 16, 8);
  EXPECT_EQ(v2, 6.0);  // stored doubled

  // A failing file is reported.
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_openwriterfn(sys, [](void *, const void *, uint64_t) -> uint64_t { return 0; }, nullptr,
                       0, &f, &status);
  std::vector<char> big(SYSFILE_BUFSIZE + 1, 'x');
  sysfile_write(f, big.data(), 1, big.size(), &status);  // fills the buffer, flush refused
  EXPECT_EQ(kosm_writebinary(a, f), 0);
  EXPECT_EQ(kosm_writematlab(a, f, "K"), 0);
  sysfile_close(&f);
}

using KosmDeathTest = KosmTest;

TEST_F(KosmDeathTest, MisuseIsFatal) {
  example();
  const int32_t i0 = 0;
  const double v = 1.0;
  EXPECT_EXIT(kosm_appendblock(a, 0, 1, &i0, &i0, &v), testing::ExitedWithCode(255),
              "Assertion failed at src/math/kosm");  // block capacity
  EXPECT_EXIT(kosm_addcols(a, 2), testing::ExitedWithCode(255), "Assertion failed");
  EXPECT_EXIT(kosm_getblock(a, 0, 1, nullptr, nullptr), testing::ExitedWithCode(255),
              "Assertion failed");
  EXPECT_EXIT(kosm_colmaxabs(a, 1), testing::ExitedWithCode(255), "Assertion failed");
  int32_t work[3];
  EXPECT_EXIT(kosm_rowuntouched(a, 0, 0, 3, work), testing::ExitedWithCode(255),
              "Assertion failed");
  int32_t col, cnt, list[2];
  EXPECT_EXIT(kosm_listblockcols(a, 0, 0, &col, &cnt, list, 2, 3, work),
              testing::ExitedWithCode(255), "Space. demand: 2 supply: 1");
}

}  // namespace kosm_test_cpp
