// Small normal-equation problems for the factor object's set-up and
// numeric tests: A with values, column groups with weights, two-sided
// terms and semidefinite rows, the stores the factor object reads, and a
// dense reference of M = A D A' + groups + terms + semidefinite part.
#ifndef KOVRA_TESTS_HOMO_IPFACPROBLEM_H
#define KOVRA_TESTS_HOMO_IPFACPROBLEM_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spm32.h"

namespace ipfacproblem {

using Col = std::vector<std::pair<int32_t, double>>;  // (index, value), indices increasing

// One block of a semidefinite row: constraint row and lower-triangle entries.
struct Block {
  // Row of M that this block feeds. Within one BarRow the generated blocks have distinct values
  // here, while different BarRows may share one.
  int32_t con;
  // Parallel to v, with r[e] >= c[e]. Each position appears once, because reference() assigns
  // entries instead of summing them.
  std::vector<int32_t> r, c;
  std::vector<double> v;
};
// One semidefinite variable of order dim, with the coefficient blocks of the constraints that
// touch it.
struct BarRow {
  int32_t dim;
  std::vector<Block> blocks;
};

struct Problem {
  int32_t m = 0;
  std::vector<Col> cols;                 // plain columns of A
  // Indices are positions in cols, not constraint rows. us[t] and vs[t] together form one term, so
  // both lists need the same length.
  std::vector<Col> groups, us, vs;       // over plain columns
  std::vector<BarRow> bars;
};

// Random sparse column of k distinct rows with values in [0.5, 2], random sign.
inline Col randcol(std::mt19937 &rng, int32_t m, int32_t k) {
  // Shuffling all m rows and keeping a prefix gives distinct rows without rejection; k >= m yields
  // a full column, which is how dense columns are made.
  std::vector<int32_t> rows(m);
  for (int32_t i = 0; i < m; ++i) rows[i] = i;
  std::shuffle(rows.begin(), rows.end(), rng);
  rows.resize(std::min(k, m));
  // The shuffle lost the increasing order that Col promises.
  std::sort(rows.begin(), rows.end());
  std::uniform_real_distribution<double> u(0.5, 2.0);
  Col c;
  for (int32_t r : rows) c.push_back({r, (rng() & 1 ? 1.0 : -1.0) * u(rng)});
  return c;
}

// A random symmetric block of about e lower entries in an order-d matrix.
inline Block randblock(std::mt19937 &rng, int32_t con, int32_t d, int32_t e) {
  Block b{con, {}, {}, {}};
  std::vector<std::pair<int32_t, int32_t>> all;
  // There are d(d+1)/2 candidate positions, so a larger e is cut to that number: order 3 gives at
  // most 6 entries.
  for (int32_t c = 0; c < d; ++c)
    for (int32_t r = c; r < d; ++r) all.push_back({r, c});
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::min<size_t>(all.size(), static_cast<size_t>(e)));
  // Restores column-major order of the lower triangle: by column first, then by row.
  std::sort(all.begin(), all.end(), [](auto x, auto y) { return x.second != y.second ? x.second < y.second : x.first < y.first; });
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto [r, c] : all) b.r.push_back(r), b.c.push_back(c), b.v.push_back(u(rng));
  return b;
}

// Fixture that owns the environments, the stores and the factor object. A test calls load(), then
// setup(), and only then the numeric operations; load() may be repeated within one test.
class Env : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 1);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
    // Library messages collect in log, so that a failed assertion can print them. load() does not
    // clear it, so text from earlier problems stays.
    sysenv_setmsgcallback(sys, 0, &log, [](void *u, const char *t) { *static_cast<std::string *>(u) += t; });
  }
  void TearDown() override {
    // The stores and the factor were created from sys and menv, so they must go before these do;
    // the rest follows in reverse order of creation.
    release();
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf2);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // Also runs before the first load, when every pointer is still null. load() assigns grp, tu, tv
  // and bar only if the problem has such data, so it counts on these calls to reset them to null.
  void release() {
    ipfac_free(&f);
    spmat_free(&col);
    spmat_free(&row);
    spm32_free(&grp);
    spm32_free(&tu);
    spm32_free(&tv);
    kosm_free(&bar);
  }

  spmat *store(int32_t vlen, const std::vector<Col> &vecs) {
    // ends[k] is the running entry count after vector k: lengths 2, 0, 3 give 2, 2, 5, so an empty
    // vector repeats the previous end.
    std::vector<int64_t> ends;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (const Col &c : vecs) {
      for (auto [i, v] : c) sub.push_back(i), val.push_back(v);
      ends.push_back(static_cast<int64_t>(sub.size()));
    }
    const auto n = static_cast<int32_t>(vecs.size());
    // Creation gets sizes of at least 1; the true counts, possibly zero, are set right after.
    spmat *sp = spmat_create(sys, menv, std::max(n, 1), std::max(vlen, 1));
    sp->nvec = n;
    sp->vlen = vlen;
    EXPECT_TRUE(spmat_allocpool("t", __LINE__, sp, std::max<int64_t>(1, static_cast<int64_t>(sub.size()))));
    // Gives the loader valid arrays when there are no entries. The ends are all zero then, so the
    // dummy belongs to no vector.
    if (sub.empty()) sub.push_back(0), val.push_back(0.0);
    spmat_loadends(sp, ends.data(), sub.data(), val.data());
    return sp;
  }
  spm32 *matrix(int32_t nrow, const std::vector<Col> &cols) {
    int64_t nnz = 0;
    for (const Col &c : cols) nnz += static_cast<int64_t>(c.size());
    spm32 *a = spm32_create(sys, menv, static_cast<int32_t>(cols.size()), nrow, std::max<int64_t>(nnz, 1));
    int64_t p = 0;
    for (size_t j = 0; j < cols.size(); ++j) {
      // Start and length per column: lengths 3 and 2 give ptr 0, 3 and nzs 3, 2.
      a->ptr[j] = p;
      a->nzs[j] = static_cast<int32_t>(cols[j].size());
      // The comma sequences the two writes, so index and value land at the same p before it
      // advances.
      for (auto [r, v] : cols[j]) a->sub[p] = r, a->val[p++] = v;
    }
    return a;
  }

  // The stores and a factor object for P (not yet set up).
  void load(const Problem &p, int32_t threads = 1) {
    release();
    // Kept because reference() works from these plain lists, independently of the stores under
    // test.
    P = p;
    const int32_t n = static_cast<int32_t>(p.cols.size());
    col = store(p.m, p.cols);
    // Transposes A. Columns are visited in increasing j, so each row comes out sorted without
    // another pass.
    std::vector<Col> rows(p.m);
    for (int32_t j = 0; j < n; ++j)
      for (auto [i, v] : p.cols[j]) rows[i].push_back({j, v});
    row = store(n, rows);
    if (!p.groups.empty()) grp = matrix(n, p.groups);
    if (!p.us.empty()) tu = matrix(n, p.us), tv = matrix(n, p.vs);
    if (!p.bars.empty()) {
      // Total blocks and entries over all semidefinite rows, needed as capacities before anything
      // is appended.
      int64_t nb = 0, nnz = 0;
      for (const BarRow &b : p.bars)
        for (const Block &k : b.blocks) ++nb, nnz += static_cast<int64_t>(k.v.size());
      bar = kosm_create(sys, menv, p.m, static_cast<int32_t>(p.bars.size()), nb, std::max<int64_t>(nnz, 1), 0, 0);
      kosm_addcols(bar, p.m);
      for (const BarRow &b : p.bars) {
        kosm_beginrow(bar, b.dim);
        for (const Block &k : b.blocks)
          kosm_appendblock(bar, k.con, static_cast<int64_t>(k.v.size()), k.r.data(), k.c.data(), k.v.data());
        kosm_endrow(bar);
      }
    }
    // Only dimensions are passed here; the stores themselves reach the factor object through
    // setup().
    f = ipfac_create(sys, pool, buf, buf2, menv, threads, p.m, n, static_cast<int32_t>(p.bars.size()),
                     static_cast<int32_t>(p.groups.size()), static_cast<int32_t>(p.us.size()), 0);
    ASSERT_NE(f, nullptr);
  }
  int32_t setup(int32_t *permout = nullptr) {
    // Stores absent from the problem are passed as null. Returns the status, 0 on success.
    return f->ops.setup(f, nullptr, nullptr, nullptr, grp, tu, tv, col, row, bar, nullptr, permout);
  }

  // Lower triangle of the matrix held in the sparse Cholesky's storage, in
  // factor positions, as a dense m x m array (row-major; upper part zero).
  std::vector<double> stored() const {
    const int32_t m = f->m;
    std::vector<double> M(static_cast<size_t>(m) * m, 0.0);
    int32_t np = 0;
    int32_t *width, *rows, *subs;
    int64_t *substart, *valstart;
    double *values;
    spchol_getfactor(f->chol, nullptr, &np, &width, &rows, nullptr, &substart, &subs, &valstart, &values);
    for (int32_t p = 0; p < np; ++p) {
      // The panel's row list starts with its own columns, so s[c] is the position of column c and
      // s[r] that of row r.
      const int32_t *s = subs + substart[p];
      // Values lie row by row within a panel: at width 2, row 3 and column 1 sit at offset 3 * 2 +
      // 1 = 7. Starting r at c skips the upper part of the diagonal block.
      for (int32_t c = 0; c < width[p]; ++c)
        for (int32_t r = c; r < rows[p]; ++r)
          M[static_cast<size_t>(s[r]) * m + s[c]] = values[valstart[p] + static_cast<int64_t>(r) * width[p] + c];
    }
    return M;
  }

  // Dense reference of M over the original rows for scaling d, group
  // weights gw and semidefinite scalings W (full d x d per row, row-major).
  std::vector<double> reference(const std::vector<double> &d, const std::vector<double> &gw,
                                const std::vector<std::vector<double>> &W) const {
    const int32_t m = P.m;
    std::vector<double> M(static_cast<size_t>(m) * m, 0.0);
    // Maps a combination of plain columns to constraint space, so that plain columns, groups and
    // terms can all be added as outer products.
    auto dense = [&](const Col &x) {  // A x for x over plain columns
      std::vector<double> y(m, 0.0);
      for (auto [j, v] : x)
        for (auto [i, a] : P.cols[j]) y[i] += v * a;
      return y;
    };
    auto outer = [&](const std::vector<double> &a, const std::vector<double> &b, double s) {
      for (int32_t i = 0; i < m; ++i)
        for (int32_t k = 0; k < m; ++k) M[static_cast<size_t>(i) * m + k] += s * a[i] * b[k];
    };
    // A plain column is treated as a group of one with weight d[j].
    for (size_t j = 0; j < P.cols.size(); ++j) outer(dense({{static_cast<int32_t>(j), 1.0}}), dense({{static_cast<int32_t>(j), 1.0}}), d[j]);
    for (size_t g = 0; g < P.groups.size(); ++g) {
      const auto y = dense(P.groups[g]);
      outer(y, y, gw[g]);
    }
    for (size_t t = 0; t < P.us.size(); ++t) {
      const auto u = dense(P.us[t]), v = dense(P.vs[t]);
      // Both orders are added to keep M symmetric; terms carry no weight of their own.
      outer(u, v, 1.0);
      outer(v, u, 1.0);
    }
    for (size_t j = 0; j < P.bars.size(); ++j) {
      const int32_t n = P.bars[j].dim;
      const auto &w = W[j];
      // Mirrors the lower entries. Plain assignment keeps a diagonal entry, written twice, from
      // being doubled.
      auto full = [&](const Block &b) {
        std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
        for (size_t e = 0; e < b.v.size(); ++e) {
          A[static_cast<size_t>(b.r[e]) * n + b.c[e]] = b.v[e];
          A[static_cast<size_t>(b.c[e]) * n + b.r[e]] = b.v[e];
        }
        return A;
      };
      auto mul = [&](const std::vector<double> &X, const std::vector<double> &Y) {
        std::vector<double> Z(static_cast<size_t>(n) * n, 0.0);
        for (int32_t i = 0; i < n; ++i)
          for (int32_t k = 0; k < n; ++k)
            for (int32_t l = 0; l < n; ++l) Z[static_cast<size_t>(i) * n + l] += X[static_cast<size_t>(i) * n + k] * Y[static_cast<size_t>(k) * n + l];
        return Z;
      };
      for (const Block &bi : P.bars[j].blocks) {
        // F = W A_i W; its entrywise product with A_k, summed, is the contribution to M at (k, i).
        const auto F = mul(mul(w, full(bi)), w);
        for (const Block &bk : P.bars[j].blocks) {
          const auto Ak = full(bk);
          double s = 0.0;
          for (size_t e = 0; e < Ak.size(); ++e) s += Ak[e] * F[e];
          // The loops visit every ordered pair of blocks, which fills both triangles. Adding
          // matters since several semidefinite rows can touch the same pair of constraints.
          M[static_cast<size_t>(bk.con) * m + bi.con] += s;
        }
      }
    }
    return M;
  }

  sysenv *sys = nullptr;
  bufenv *buf = nullptr, *buf2 = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
  std::string log;
  Problem P;
  spmat *col = nullptr, *row = nullptr;
  spm32 *grp = nullptr, *tu = nullptr, *tv = nullptr;
  kosm *bar = nullptr;
  ipfac *f = nullptr;
};

// The three shapes: linear, groups and terms over a cone-like column set,
// and semidefinite rows.
inline Problem lpshape(uint32_t seed, int32_t m = 60, int32_t n = 150) {
  std::mt19937 rng(seed);
  Problem p;
  p.m = m;
  // One to four entries per column. n must be at least 5, as columns 3 and 4 are replaced below.
  for (int32_t j = 0; j < n; ++j) p.cols.push_back(randcol(rng, m, 1 + static_cast<int32_t>(rng() % 4)));
  // A proportional duplicate of column 3, and one with the pattern of
  // column 4 but values in another ratio.
  p.cols[3] = randcol(rng, m, 3);
  p.cols[4] = randcol(rng, m, 3);
  Col dup = p.cols[3];
  for (auto &e : dup) e.second *= -2.5;
  p.cols.push_back(dup);
  Col near = p.cols[4];
  for (auto &e : near) e.second *= 3.0;
  // The last entry is now 4.5 times the original and the others 3 times, so the pattern matches
  // but the columns are not proportional. The result has n + 2 columns.
  near.back().second *= 1.5;
  p.cols.push_back(near);
  return p;
}

inline Problem socpshape(uint32_t seed) {
  std::mt19937 rng(seed);
  Problem p = lpshape(seed, 50, 100);
  const auto n = static_cast<int32_t>(p.cols.size());
  std::uniform_real_distribution<double> u(0.5, 2.0);
  for (int32_t g = 0; g < 8; ++g) {
    // Groups take three consecutive columns and skip the fourth: 10 to 12, then 14 to 16, up to 38
    // to 40, so no two overlap.
    Col c;
    for (int32_t j = 4 * g + 10; j < 4 * g + 13; ++j) c.push_back({j, u(rng)});
    p.groups.push_back(c);
  }
  for (int32_t t = 0; t < 4; ++t) {
    p.us.push_back({{static_cast<int32_t>(rng() % n), u(rng)}});
    // Drawn below n - 1 so that a + 1 is still a valid column.
    const int32_t a = static_cast<int32_t>(rng() % (n - 1));
    p.vs.push_back({{a, u(rng)}, {a + 1, -u(rng)}});
  }
  return p;
}

inline Problem sdpshape(uint32_t seed) {
  std::mt19937 rng(seed);
  Problem p = lpshape(seed, 40, 60);
  const int32_t dims[3] = {3, 5, 8};
  for (int32_t d : dims) {
    BarRow b{d, {}};
    std::vector<int32_t> cons(p.m);
    for (int32_t i = 0; i < p.m; ++i) cons[i] = i;
    // A prefix of the shuffled constraints gives seven distinct ones per semidefinite row, drawn
    // afresh for each order.
    std::shuffle(cons.begin(), cons.end(), rng);
    for (int32_t k = 0; k < 7; ++k) {
      // Three single-entry blocks, then four with 1 to 2d entries. For order 3 that can reach all
      // 6 positions, for order 8 at most 16 of 36, so very sparse and fuller blocks both occur.
      const int32_t e = k < 3 ? 1 : 1 + static_cast<int32_t>(rng() % (d * 2));
      b.blocks.push_back(randblock(rng, cons[k], d, e));
    }
    p.bars.push_back(b);
  }
  return p;
}

}  // namespace ipfacproblem

#endif  // KOVRA_TESTS_HOMO_IPFACPROBLEM_H
