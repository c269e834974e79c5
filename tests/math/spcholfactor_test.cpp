// Numeric factorization, pivot treatments, push kernels and triangular solves
// of the sparse Cholesky object, against dense references.
#include "math/spcholfactor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "../order/patterns.h"
#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholfactorsuper.h"
#include "math/spcholpull.h"
#include "math/spcholpush.h"

namespace spcholfactor_test {

using ordertest::Pattern;
using Dense = std::vector<std::vector<double>>;

// Messages go to stderr, where EXPECT_DEATH looks for its patterns.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }
// Prints the text of a fatal error; the death tests on nc and wupdate match against it.
void fataltostderr(void *, const char *, int32_t, const char *text, int32_t) {
  std::fprintf(stderr, "%s\n", text);
}

Pattern densepattern(int32_t n) {
  Pattern p(n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  return p;
}

// Cliques of widths 1, 2, 3 and 40 in turn, each joined to a tail of the
// last rows starting at a varying offset, the tail itself a clique: stacked
// block updates with several runs, narrow sources through the ring and wide
// ones straight to the trapezoid update.
Pattern stackedpattern(int32_t nblocks, int32_t tail) {
  // Four blocks take 46 columns, so 48 blocks with a tail of 50 give n = 12 * 46 + 50 = 602.
  const int32_t widths[4] = {1, 2, 3, 40};
  int32_t n = tail;
  for (int32_t b = 0; b < nblocks; ++b) n += widths[b % 4];
  Pattern p(n);
  const int32_t t0 = n - tail;
  for (int32_t i = t0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) p.edge(i, j);
  int32_t at = 0;
  for (int32_t b = 0; b < nblocks; ++b) {
    const int32_t w = widths[b % 4];
    for (int32_t i = at; i < at + w; ++i) {
      for (int32_t j = i + 1; j < at + w; ++j) p.edge(i, j);
      // Joins the block to the tail from offset b % 7 on, so neighbouring blocks reach different
      // sets of tail rows.
      for (int32_t r = t0 + b % 7; r < n; ++r) p.edge(i, r);
    }
    at += w;
  }
  return p;
}

// A with the pattern p: off-diagonal entries in [-1, 1], the diagonal one
// more than the row's absolute sum (diagonally dominant).
Dense spdmatrix(const Pattern &p, std::mt19937 &rng) {
  // Each off-diagonal pair is drawn once, for j < i, and mirrored, which keeps the matrix
  // symmetric. With the dominant positive diagonal that makes it positive definite, so a
  // factorization needs no pivot boost.
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense a(p.n, std::vector<double>(p.n, 0.0));
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j : p.adj[i])
      if (j < i) a[i][j] = a[j][i] = u(rng);
  for (int32_t i = 0; i < p.n; ++i) {
    // Starting at 1 gives a vertex without neighbours the diagonal 1 rather than 0.
    double s = 1.0;
    for (int32_t j : p.adj[i]) s += std::fabs(a[i][j]);
    a[i][i] = s;
  }
  return a;
}

double frob(const Dense &a) {
  double s = 0;
  for (const auto &r : a)
    for (double v : r) s += v * v;
  return std::sqrt(s);
}

// Owns the environment that the objects live in. An spchol made by a test has to be freed before
// TearDown destroys the pools and the environment it was created from.
class SpcholFactor : public testing::Test {
 protected:
  void SetUp() override { init(-1); }
  void TearDown() override { done(); }
  // A negative limit means no limit; 0 or more is handed to the environment as its allocation
  // limit. With a limit any of the creations may fail, so a caller must test the pointers before
  // using them.
  void init(int64_t alloclimit) {
    sys_ = sysenv_create(1, alloclimit >= 0 ? 1 : 0, alloclimit, 4, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
    if (!sys_) return;
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
    sysenv_setfatalhandler(sys_, nullptr, fataltostderr);
    pool_ = bufenv_create(sys_, 64, 0);
    zpool_ = bufenv_create(sys_, 64, 1);
    math_ = mathenv_create(sys_, pool_);
    threads_ = cotton_create(sys_, 4);
  }
  void done() {
    // Makes the teardown harmless when the environment itself could not be created.
    if (!sys_) return;
    // Takes things down before what they were built from: the math environment uses pool_, and
    // everything uses sys_, which goes last.
    cotton_destroy(&threads_);
    mathenv_free(&math_);
    bufenv_destroy(&pool_);
    bufenv_destroy(&zpool_);
    sysenv_destroy(&sys_);
  }

  // An analysed object for the pattern p; a holds A in the factor's order.
  struct Setup {
    // Belongs to the caller, who must free it, also when rc reports a failure.
    spchol *obj = nullptr;
    std::vector<int32_t> perm;
    Dense a;  // permuted
    // Stays -1 if the object could not be created; otherwise the status of the last step that ran,
    // 0 for success.
    int32_t rc = -1;
  };
  Setup setup(const Pattern &p, const Dense &a, int32_t method, int32_t maxwidth,
              int32_t numthreads, int32_t maxnc = 0) {
    Setup s;
    const int32_t n = p.n;
    int32_t failed = -1;
    s.obj = spchol_create(sys_, threads_, pool_, zpool_, math_, numthreads, n, maxnc, nullptr,
                          &failed);
    if (!s.obj) return s;
    const Pattern::Lists l = p.lists(true);
    // At least one element, so that the arrays have storage even for an empty pattern.
    const size_t un = static_cast<size_t>(std::max(n, 1));
    s.perm.assign(un, 0);
    std::vector<int32_t> width(un), rows(un), toend(un), taskpanel(un + 1), taskparent(un);
    // The workspace sizes are passed to order together with the arrays; the integer part grows
    // with the number of pattern entries as well as with n.
    std::vector<int32_t> work(11 * un + l.idx.size());
    std::vector<int64_t> work64(2 * un);
    int32_t npanels = 0, ntask = 0;
    // Ordering works on the original pattern and returns the permutation, panels and tasks. The
    // analysis then takes those with the upper triangle of the permuted pattern, so the two calls
    // cannot be exchanged.
    s.rc = s.obj->ops.order(s.obj, threads_, method, maxwidth, n, nullptr, l.cnt.data(),
                            l.ptr.data(), l.idx.data(), s.perm.data(), &npanels, width.data(),
                            rows.data(), toend.data(), &ntask, taskpanel.data(), taskparent.data(),
                            0, static_cast<int64_t>(work.size()), work.data(), 0,
                            static_cast<int64_t>(work64.size()), work64.data());
    if (s.rc != 0) return s;
    std::vector<int32_t> newpos(un);
    // perm[k] is the original vertex at position k; newpos is its inverse and serves both the
    // pattern and the matrix.
    for (int32_t k = 0; k < n; ++k) newpos[s.perm[k]] = k;
    const Pattern pp = p.permuted(newpos);
    const Pattern::Lists u = pp.lists(false, Pattern::kUpper);
    s.rc = s.obj->ops.analyze(s.obj, n, u.cnt.data(), u.ptr.data(), u.idx.data(), npanels,
                              width.data(), rows.data(), toend.data(), ntask, taskpanel.data(),
                              taskparent.data());
    s.a.assign(n, std::vector<double>(n, 0.0));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) s.a[newpos[i]][newpos[j]] = a[i][j];
    return s;
  }
  // Loads the lower triangle of s.a (column j: the entries (i, j), i <= j,
  // of row j) that lie in the pattern or on the diagonal.
  int32_t load(const Setup &s, const Pattern *pp = nullptr) {
    const int32_t n = static_cast<int32_t>(s.a.size());
    std::vector<int32_t> cnt(n), row;
    std::vector<int64_t> start(n);
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      // Column j is written as the entries of row j up to the diagonal, in ascending order. If row
      // 2 has nonzeros at 0 and 2, column 2 gets rows {0, 2}; exact zeros are left out.
      start[j] = static_cast<int64_t>(row.size());
      for (int32_t i = 0; i <= j; ++i)
        if (s.a[j][i] != 0.0 && (!pp || i == j || pp->adj[j].count(i))) {
          row.push_back(i);
          val.push_back(s.a[j][i]);
        }
      cnt[j] = static_cast<int32_t>(row.size() - start[j]);
    }
    return s.obj->ops.loadmatrix(s.obj, 0, cnt.data(), start.data(), row.data(), val.data());
  }

  sysenv *sys_ = nullptr;
  bufenv *pool_ = nullptr;
  bufenv *zpool_ = nullptr;
  mathenv *math_ = nullptr;
  cottont *threads_ = nullptr;
  int32_t failed_ = 0;
};

// L of the object as a dense lower triangle (rows past n: the right-hand-side rows).
Dense denseL(const spchol *obj, int32_t extra = 0) {
  // A panel is stored by rows, w values per row, with the right-hand-side rows straight after its
  // own. For width 2 and subscripts {3, 4, 7}, slot 2 * 2 + 1 = 5 is L[7][4]. Slots above the
  // diagonal of the leading block are not read.
  const int32_t n = obj->n;
  Dense L(n + extra, std::vector<double>(n, 0.0));
  for (int32_t k = 0; k < obj->npanels; ++k) {
    const int32_t w = obj->width[k], d = obj->rows[k];
    const int32_t *sub = obj->subs + obj->substart[k];
    const double *v = obj->values + obj->valstart[k];
    for (int32_t r = 0; r < d + extra; ++r)
      for (int32_t c = 0; c < w && c <= r; ++c) {
        // Rows past the panel's own go below L: the first extra row is row n.
        const int32_t gr = r < d ? sub[r] : n + (r - d);
        L[gr][sub[0] + c] = v[int64_t{r} * w + c];
      }
  }
  return L;
}

std::vector<double> perturbationsof(const spchol *obj) {
  std::vector<double> p;
  for (int32_t k = 0; k < obj->npanels; ++k) {
    const int32_t w = obj->width[k];
    // The perturbations sit after the panel's rows and its nc carried rows. With width 2, 3 rows
    // and nc = 1 they begin (3 + 1) * 2 = 8 values into the panel.
    const double *v = obj->values + obj->valstart[k] + (int64_t{obj->rows[k]} + obj->nc) * w;
    p.insert(p.end(), v, v + w);
  }
  return p;
}

// ||A + diag(add) - L L^T||_F / ||A||_F.
double residual(const Dense &a, const Dense &L, const std::vector<double> &add) {
  const int32_t n = static_cast<int32_t>(a.size());
  Dense r = a;
  // Works on the lower triangle and mirrors the result, so that the norm covers the full matrix.
  // The inner sum stops at j because L has nothing to the right of its diagonal.
  for (int32_t i = 0; i < n; ++i) {
    if (!add.empty()) r[i][i] += add[i];
    for (int32_t j = 0; j <= i; ++j) {
      double s = 0;
      for (int32_t k = 0; k <= j; ++k) s += L[i][k] * L[j][k];
      r[i][j] -= s;
      if (i != j) r[j][i] = r[i][j];
    }
  }
  return frob(r) / frob(a);
}

// Dense L y = b, and L^T y = b.
std::vector<double> lsolve(const Dense &L, std::vector<double> b) {
  const size_t n = b.size();
  // Forward substitution in place: entries before i already hold the solution when row i uses
  // them. The diagonal of L must be nonzero.
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < i; ++k) b[i] -= L[i][k] * b[k];
    b[i] /= L[i][i];
  }
  return b;
}
std::vector<double> ltsolve(const Dense &L, std::vector<double> b) {
  const size_t n = b.size();
  // Runs from the last row up and reads L by columns, which applies the transpose without forming
  // it. The test with the decrement lets the unsigned index stop after 0.
  for (size_t i = n; i-- > 0;) {
    for (size_t k = i + 1; k < n; ++k) b[i] -= L[k][i] * b[k];
    b[i] /= L[i][i];
  }
  return b;
}

double maxdiff(const std::vector<double> &x, const std::vector<double> &y) {
  // The largest difference relative to the largest entry of y, but with a scale of at least 1.
  // Small references are thus compared absolutely: a difference of 1e-10 gives 1e-10 for entries
  // below 1 and 5e-13 if the largest is 200.
  double m = 0, s = 1;
  for (size_t i = 0; i < x.size(); ++i) {
    m = std::max(m, std::fabs(x[i] - y[i]));
    s = std::max(s, std::fabs(y[i]));
  }
  return m / s;
}

struct Case {
  const char *name;
  Pattern pattern;
  int32_t method;
  int32_t maxwidth;
};

std::vector<Case> casetable() {
  // A fixed seed, so the random patterns are the same on each run.
  std::mt19937 rng(29);
  std::vector<Case> t;
  t.push_back({"diagonal", Pattern(7), 0, 0});
  t.push_back({"dense 40", densepattern(40), 0, 0});
  t.push_back({"dense 60, panels of 8", densepattern(60), 0, 8});
  t.push_back({"dense 300", densepattern(300), 0, 0});
  t.push_back({"arrow", ordertest::star(50), 0, 0});
  t.push_back({"arrow ordered", ordertest::star(50), 3, 0});
  t.push_back({"grid 2-D", ordertest::grid2d(14), 3, 0});
  t.push_back({"grid 2-D natural, panels of 2", ordertest::grid2d(9), 0, 2});
  t.push_back({"grid 3-D", ordertest::grid3d(8), 3, 0});
  t.push_back({"grid 3-D, panels of 4", ordertest::grid3d(7), 3, 4});
  t.push_back({"random", ordertest::randompattern(300, 900, rng), 3, 0});
  t.push_back({"random natural", ordertest::randompattern(120, 200, rng), 0, 6});
  t.push_back({"stacked", stackedpattern(48, 50), 0, 0});
  // A grid in which vertex 0 is joined to all others, which makes its row and column full.
  Pattern dense_rc = ordertest::grid2d(12);
  for (int32_t i = 1; i < dense_rc.n; ++i) dense_rc.edge(0, i);
  t.push_back({"dense row and column", dense_rc, 3, 0});
  return t;
}

TEST_F(SpcholFactor, FactorsAndSolvesLikeTheDenseReference) {
  std::mt19937 rng(7);
  for (const Case &c : casetable()) {
    SCOPED_TRACE(c.name);
    const int32_t n = c.pattern.n;
    const Dense a = spdmatrix(c.pattern, rng);
    // Kept across the thread loop: the run with 1 thread fills it and the run with 8 is compared
    // with it.
    Dense Lref;
    // The factor and the solves are the same bit for bit at 1 and 8 threads.
    std::vector<std::vector<double>> solved, solvedref;
    for (int32_t numthreads : {1, 8}) {
      SCOPED_TRACE(numthreads);
      // Room for three carried right-hand sides, the largest m used below.
      Setup s = setup(c.pattern, a, c.method, c.maxwidth, numthreads, 3);
      ASSERT_EQ(s.rc, 0);
      spchol *obj = s.obj;
      ASSERT_EQ(load(s), 0);
      int32_t count = -1;
      // Filled with -1, so the later check for zeros shows that the factorization wrote each
      // entry.
      std::vector<double> pert(n, -1.0);
      obj->ops.putintparam(obj, SPCHOL_IPAR_TIMING, numthreads == 1 ? 0 : 1);
      ASSERT_EQ(obj->ops.factor(obj, threads_, &count, pert.data()), 0);
      EXPECT_EQ(count, 0);
      // The timing switch is off in the run with 1 thread and on in the other, so after this one
      // factorization the counts are 0 and 1.
      EXPECT_EQ(obj->tinfcount[SPCHOL_T_FACTORLAST], numthreads == 1 ? 0 : 1);
      EXPECT_EQ(obj->tinfcount[SPCHOL_T_FACTORALL], numthreads == 1 ? 0 : 1);
      // With one factorization done, the running total of flops must equal that of the last one.
      EXPECT_EQ(workcount_compare(&obj->biinf[SPCHOL_BI_FACTORFLOPSTOTAL],
                                  &obj->biinf[SPCHOL_BI_FACTORFLOPS]),
                0);
      for (double v : pert) EXPECT_EQ(v, 0.0);
      const Dense L = denseL(obj);
      EXPECT_LT(residual(s.a, L, {}), 1e-14);
      if (numthreads == 1) {
        Lref = L;
      } else {
        EXPECT_TRUE(L == Lref) << "the factor differs between 1 and 8 threads";
      }

      // One right-hand side: forward, backward.
      std::vector<double> b(n);
      for (int32_t i = 0; i < n; ++i) b[i] = std::cos(0.5 + i);
      solved.clear();
      std::vector<double> x = b;
      ASSERT_EQ(obj->ops.solvel(obj, threads_, numthreads, x.data()), 0);
      EXPECT_LT(maxdiff(x, lsolve(L, b)), 1e-12);
      solved.push_back(x);
      // The backward solve starts again from b rather than from the forward result, so a fault in
      // one does not hide in the other.
      x = b;
      ASSERT_EQ(obj->ops.solvelt(obj, threads_, numthreads, x.data()), 0);
      EXPECT_LT(maxdiff(x, ltsolve(L, b)), 1e-12);
      solved.push_back(x);
      if (numthreads == 1) {
        solvedref = solved;
      } else {
        EXPECT_TRUE(solved == solvedref) << "the solves differ between 1 and 8 threads";
      }

      // Several right-hand sides, and the same carried by the factorization.
      for (int32_t m = 1; m <= 3; ++m) {
        // Two rows more than needed, filled with 7.0; the first of them is checked below to catch
        // writes past n.
        const int32_t ldb = n + 2;
        std::vector<double> B(static_cast<size_t>(ldb) * m, 7.0);
        for (int32_t k = 0; k < m; ++k)
          for (int32_t i = 0; i < n; ++i) B[k * ldb + i] = std::sin(1.0 + i + 13.0 * k);
        std::vector<double> Bs = B, W = B;
        ASSERT_EQ(obj->ops.solvelmulti(obj, threads_, numthreads, 1, 0, m, Bs.data(), ldb), 0);
        // The factorization works in the storage of the matrix, so A has to be loaded again before
        // it can run a second time.
        ASSERT_EQ(load(s), 0);
        // Factors with m right-hand sides carried along and returns L^-1 B in W. It has to agree
        // with the separate solve in Bs, so both are held against the same dense reference.
        ASSERT_EQ(obj->ops.factorsolve(obj, threads_, &count, nullptr, 0, 0, 0, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, m, m,
                                       W.data(), ldb),
                  0);
        EXPECT_EQ(obj->nc, m);
        for (int32_t k = 0; k < m; ++k) {
          const std::vector<double> col(B.begin() + k * ldb, B.begin() + k * ldb + n);
          const std::vector<double> ref = lsolve(L, col);
          EXPECT_LT(maxdiff(std::vector<double>(Bs.begin() + k * ldb, Bs.begin() + k * ldb + n),
                            ref),
                    1e-12);
          EXPECT_LT(maxdiff(std::vector<double>(W.begin() + k * ldb, W.begin() + k * ldb + n),
                            ref),
                    1e-12);
          EXPECT_EQ(W[k * ldb + n], 7.0);  // rows past n untouched
        }
        const Dense L2 = denseL(obj);
        // Here a small tolerance is allowed, unlike the bit-for-bit comparison between thread
        // counts.
        for (int32_t i = 0; i < n; ++i) EXPECT_LT(maxdiff(L2[i], L[i]), 1e-13);
      }
      spchol_free(&s.obj);
    }
  }
}

TEST_F(SpcholFactor, SparseRightHandSideFollowsItsReach) {
  std::mt19937 rng(11);
  const Pattern p = ordertest::grid3d(6);
  const Dense a = spdmatrix(p, rng);
  for (int32_t maxwidth : {0, 2}) {
    Setup s = setup(p, a, 3, maxwidth, 1);
    ASSERT_EQ(s.rc, 0);
    ASSERT_EQ(load(s), 0);
    ASSERT_EQ(s.obj->ops.factor(s.obj, threads_, nullptr, nullptr), 0);
    const Dense L = denseL(s.obj);
    const int32_t n = p.n;
    // Allocated once and handed to each reach call in turn; the test does not clear it in between.
    std::vector<uint32_t> bits(static_cast<size_t>(n / 32 + 1), 0);
    for (std::vector<int32_t> starts : {std::vector<int32_t>{n - 1}, std::vector<int32_t>{3},
                                        std::vector<int32_t>{5, 40, 90}}) {
      // The right-hand side is nonzero at the starts alone. Starting at n - 1 is the shortest
      // case, as no row lies below it; the list of three checks several starts at once.
      std::vector<double> b(n, 0.0);
      for (int32_t e : starts) b[e] = 1.0 + e;
      std::vector<int32_t> list(n);
      int32_t cnt = 0;
      int64_t flops = 0;
      s.obj->ops.reach(s.obj, static_cast<int32_t>(starts.size()), starts.data(), &flops, &cnt,
                       list.data(), bits.data());
      // L is lower triangular, so in ascending order a part of the solution is final before
      // anything that depends on it is computed.
      std::sort(list.begin(), list.begin() + cnt);  // an elimination order
      std::vector<double> x = b;
      ASSERT_EQ(s.obj->ops.solvelsparse(s.obj, cnt, list.data(), x.data()), 0);
      EXPECT_LT(maxdiff(x, lsolve(L, b)), 1e-12);
    }
    spchol_free(&s.obj);
  }
}

TEST_F(SpcholFactor, LoadTakesTheLowerTriangleOnly) {
  std::mt19937 rng(3);
  const Pattern p = ordertest::grid2d(5);
  Dense a = spdmatrix(p, rng);
  Setup s = setup(p, a, 0, 0, 1);
  ASSERT_EQ(s.rc, 0);
  // Stale values everywhere first: the load clears them.
  for (int64_t i = 0; i < s.obj->symbolic->valslots; ++i) s.obj->values[i] = 9.0;
  Dense diag = s.a;
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j = 0; j < p.n; ++j)
      if (i != j) diag[i][j] = 0.0;
  // The copy shares the object with s, so loading d changes the storage that denseL(s.obj) reads,
  // and the object is freed once, through s.
  Setup d = s;
  d.a = diag;
  ASSERT_EQ(load(d), 0);
  const Dense L = denseL(s.obj);
  // Exact comparison is right here: a load copies values and does no arithmetic. A stale 9.0 left
  // in the lower triangle would fail.
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j = 0; j <= i; ++j) EXPECT_EQ(L[i][j], i == j ? s.a[i][i] : 0.0);
  spchol_free(&s.obj);
}

TEST_F(SpcholFactor, PivotRules) {
  spchol *obj = spchol_create(sys_, nullptr, pool_, zpool_, math_, 1, 1, 0, nullptr, &failed_);
  ASSERT_NE(obj, nullptr);
  struct One {
    // The pivot's square is tested on the sum a + delta. In the fourth row the sum is -1e-12,
    // still above -2.5e-12, so the square is raised to 2.5e-12 and the record is the distance
    // covered, 3.5e-12.
    double a, delta, tol, floor, scale;
    double pivot, record;
    int32_t status;
    // Rows that leave this out run with no negative band.
    double band = 0.0;
  };
  const double nan = std::nan("");
  const One t1[] = {
      {-1.0, 5.0, 1e-12, 0, 0, 2.0, 0.0, 0},                 // s = 4
      {0.0, 0.0, 1e-12, 0, 0, 1e-4, 1e-8, 0},                // empty column
      {-2.5, 2.5, 1e-12, 0, 0, std::sqrt(2.5e-12), 2.5e-12, 0},
      {-2.5 - 1e-12, 2.5, 1e-12, 0, 0, std::sqrt(2.5e-12), 2.5e-12 + 1e-12, 0},
      {-3.0, 2.5, 1e-12, 0, 0, -1.0, 0.0, 3},                // clearly negative
      {nan, 1.0, 1e-12, 0, 0, -1.0, 0.0, 3},
      {-1.0, 1.0, 1e-12, 0.25, 0, 0.5, 0.0, 0},              // the floor term
      {-1.0, 1.0, 1e-12, 0, 0.25, 0.5, 0.0, 0},              // the scale term
      {0.0, 1e20, 1.0, 0, 0, 1e10, 0.0, 0},                  // t capped at 1
      // The negative band: a pivot a little below -t is boosted like a zero
      // one; below the band, or NaN, it still fails.
      {-2.5 - 1e-10, 2.5, 1e-12, 0, 0, -1.0, 0.0, 3},
      {-2.5 - 1e-10, 2.5, 1e-12, 0, 0, std::sqrt(2.5e-12), 2.5e-12 + 1e-10, 0, 1e-10},
      {-3.0, 2.5, 1e-12, 0, 0, -1.0, 0.0, 3, 1e-10},
      {nan, 1.0, 1e-12, 0, 0, -1.0, 0.0, 3, 1e-10},
  };
  for (const One &c : t1) {
    // All four parameters are set for each row, so nothing carries over from the row before.
    obj->dparam[SPCHOL_DPAR_RELTOL] = c.tol;
    obj->dparam[SPCHOL_DPAR_ABSFLOOR] = c.floor;
    obj->dparam[SPCHOL_DPAR_SCALE] = c.scale;
    obj->dparam[SPCHOL_DPAR_NEGBAND] = c.band;
    int32_t status = 0;
    // Goes in as delta and comes back as the amount added to the pivot.
    double pert = c.delta;
    const double piv = spcholfactorsuper_pivot1(obj, c.a, &pert, &status);
    EXPECT_EQ(status, c.status) << c.a << " " << c.delta;
    // For a failing row the status alone is compared; its pivot and record in the table are
    // placeholders.
    if (c.status == 0) {
      EXPECT_NEAR(piv, c.pivot, 1e-15 * std::max(1.0, c.pivot));
      EXPECT_NEAR(pert, c.record, 1e-15);
    }
  }
  // The second rule takes K as an argument rather than a parameter of the object. In the second
  // row N = -5 + 5 = 0 lies below O = 1e-6 * 0.5 = 5e-7, so the pivot is sqrt(5e-7) and 5e-7 is
  // recorded.
  struct Two {
    double a, delta, k;
    double pivot, record;
    int32_t status;
  };
  const Two t2[] = {
      {-1.0, 5.0, 3.0, 2.0, 0.0, 0},                          // N = 4 >= O
      {-5.0, 5.0, 0.5, std::sqrt(5e-7), 5e-7, 0},             // small pivot, O = 1e-6 K
      {-6.0, 5.0, 0.5, -1.0, 0.0, 3},                         // clearly negative
      {0.0, 0.0, 1e-13, 1.0, 1.0, 0},                         // negligible column
      {-0.5, 0.5, 0.0, 1.0, 1.0, 0},                          // negligible: pivot 1
      {nan, 1.0, 0.0, -1.0, 0.0, 3},
  };
  for (const Two &c : t2) {
    int32_t status = 0;
    double pert = c.delta;
    const double piv = spcholfactorsuper_pivot2(c.a, &pert, c.k, &status);
    EXPECT_EQ(status, c.status) << c.a << " " << c.delta;
    if (c.status == 0) {
      EXPECT_NEAR(piv, c.pivot, 1e-15 * std::max(1.0, c.pivot));
      // Much tighter than for the first rule, since the recorded values are 0, 5e-7 or 1.
      EXPECT_NEAR(pert, c.record, 1e-20);
    }
  }
  spchol_free(&obj);
}

TEST_F(SpcholFactor, SemidefiniteIndefiniteAndTreatments) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  // A dense Gram matrix of rank 8.
  const int32_t ng = 48, rank = 8;
  Pattern p = densepattern(ng);
  std::vector<std::vector<double>> V(ng, std::vector<double>(rank));
  for (auto &r : V)
    for (double &v : r) v = u(rng);
  // V V^T with V of 8 columns is semidefinite of rank 8, so about 40 of the 48 pivots vanish up to
  // rounding.
  Dense gram(ng, std::vector<double>(ng, 0.0));
  for (int32_t i = 0; i < ng; ++i)
    for (int32_t j = 0; j < ng; ++j)
      for (int32_t k = 0; k < rank; ++k) gram[i][j] += V[i][k] * V[j][k];
  Dense indef = spdmatrix(p, rng);
  // A negative diagonal entry rules out positive definiteness whatever the rest holds, so the run
  // must end with status 3.
  indef[30][30] = -1.0;
  // A grid with single-column supernodes, with one column made negative.
  const Pattern grid = ordertest::grid2d(9);
  const Dense gridspd = spdmatrix(grid, rng);
  Dense gridneg = gridspd;
  gridneg[40][40] = -gridneg[40][40];
  struct Run {
    const char *name;
    const Pattern *p;
    const Dense *a;
    // Up to 2 right-hand sides, which is the maximum given to setup below.
    int32_t treatment, maxwidth, numthreads, nc;
    double tol;
    int32_t status;
  };
  const Run runs[] = {
      {"gram, treatment 1", &p, &gram, 1, 0, 1, 0, 1e-8, 0},
      {"gram, treatment 1, panels of 8, threads", &p, &gram, 1, 8, 8, 0, 1e-8, 0},
      {"gram, treatment 2, panels of 8, right-hand sides", &p, &gram, 2, 8, 8, 2, 1e-12, 0},
      {"indefinite, treatment 1", &p, &indef, 1, 8, 8, 0, 1e-12, 3},
      {"indefinite, treatment 2", &p, &indef, 2, 0, 1, 1, 1e-12, 3},
      {"grid, treatment 2, right-hand sides", &grid, &gridspd, 2, 0, 1, 2, 1e-12, 0},
      {"negative grid, treatment 2", &grid, &gridneg, 2, 0, 1, 0, 1e-12, 3},
  };
  for (const Run &r : runs) {
    SCOPED_TRACE(r.name);
    const int32_t n = r.p->n;
    Setup s = setup(*r.p, *r.a, 0, r.maxwidth, r.numthreads, 2);
    ASSERT_EQ(s.rc, 0);
    spchol *obj = s.obj;
    // The treatment and its tolerance must be in place before the factorization, which is what
    // reads them.
    obj->ops.putintparam(obj, SPCHOL_IPAR_PIVOT, r.treatment);
    obj->ops.putdouparam(obj, SPCHOL_DPAR_RELTOL, r.tol);
    ASSERT_EQ(load(s), 0);
    int32_t count = -1;
    std::vector<double> pert(n);
    std::vector<double> W(static_cast<size_t>(n) * 2, 0.5), W0 = W;
    const int32_t st =
        obj->ops.factorsolve(obj, threads_, &count, pert.data(), 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, r.nc, r.nc,
                             W.data(), n);
    EXPECT_EQ(st, r.status);
    if (st != 0) {
      // Among the failing runs this says something for the one that carries a right-hand side: its
      // column must come back as it went in.
      EXPECT_EQ(W, W0);  // not written back
      spchol_free(&s.obj);
      continue;
    }
    if (r.a == &gram) {
      // Allows one fewer than the 40 vanishing pivots, as rounding may leave one above the
      // threshold: 48 - 8 - 1 = 39.
      EXPECT_GE(count, n - rank - 1);
    } else {
      EXPECT_EQ(count, 0);
    }
    // The array handed back and the values kept after each panel's rows must be identical, not
    // just close.
    EXPECT_EQ(pert, perturbationsof(obj));
    const Dense L = denseL(obj);
    // L L^T reproduces A plus the recorded additions, not A itself, so they are passed to the
    // residual.
    EXPECT_LT(residual(s.a, L, pert), 1e-10);
    for (int32_t k = 0; k < r.nc; ++k) {
      const std::vector<double> ref = lsolve(L, std::vector<double>(n, 0.5));
      EXPECT_LT(maxdiff(std::vector<double>(W.begin() + k * n, W.begin() + (k + 1) * n), ref),
                1e-8);
    }
    spchol_free(&s.obj);
  }
}

TEST_F(SpcholFactor, PushKernelsMatchBruteForce) {
  spchol *obj = spchol_create(sys_, nullptr, pool_, zpool_, math_, 1, 10, 0, nullptr, &failed_);
  ASSERT_NE(obj, nullptr);
  const int32_t ld = 12;
  std::vector<double> v = {0.5, -1.0, 2.0, 0.25, 1.5, -0.75};
  // pushcolumn: one column; consecutive targets; scattered targets.
  struct Col {
    // Number of leading entries of pos that act as target columns; all entries of pos are target
    // rows.
    int32_t k;
    std::vector<int32_t> pos;
  };
  for (const Col &c : {Col{1, {2, 4, 7, 9}}, Col{3, {1, 2, 3, 6, 8, 11}},
                       Col{3, {0, 2, 3, 5, 9, 10}}, Col{1, {5}}}) {
    std::vector<double> T(12 * ld, 1.0), ref = T;
    const int32_t m = static_cast<int32_t>(c.pos.size());
    // The target is stored by rows. For k = 1 and positions {2, 4, 7, 9} the entry at row 4,
    // column 2 becomes 1 - (-1.0 * 0.5) = 1.5. The upper part must keep its value, so j stops at
    // i.
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < c.k && j <= i; ++j) ref[c.pos[i] * ld + c.pos[j]] -= v[i] * v[j];
    int32_t flag = 0;
    spchol_pushcolumn(obj, m, c.k, v.data(), c.pos.data(), T.data(), ld, &flag);
    for (size_t i = 0; i < T.size(); ++i) EXPECT_NEAR(T[i], ref[i], 1e-15);
    flag = 4;  // a failed run skips the update
    spchol_pushcolumn(obj, m, c.k, v.data(), c.pos.data(), T.data(), ld, &flag);
    for (size_t i = 0; i < T.size(); ++i) EXPECT_NEAR(T[i], ref[i], 1e-15);
  }
  // pushsyrk: k = 1 by hand, k = 4 by hand, k = 5 by the kernel, both orders.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int32_t k : {1, 4, 5})
    for (int32_t colmajor : {0, 1})
      for (int32_t wupdate : {3, 9}) {
        // By columns A has one padding row, by rows it is packed.
        const int32_t mrows = 9, lda = colmajor ? mrows + 1 : k;
        std::vector<double> A(static_cast<size_t>(lda) * (colmajor ? k : mrows));
        for (double &x : A) x = u(rng);
        // Reads A(i, q) in either storage order, so that one reference loop serves both.
        auto at = [&](int32_t i, int32_t q) { return colmajor ? A[q * lda + i] : A[i * lda + q]; };
        // With wupdate 3 the update is a trapezoid of 9 rows, with 9 the whole lower triangle.
        std::vector<double> T(static_cast<size_t>(mrows) * ld, 0.5), ref = T;
        for (int32_t i = 0; i < mrows; ++i)
          for (int32_t j = 0; j < wupdate && j <= i; ++j)
            for (int32_t q = 0; q < k; ++q) ref[i * ld + j] -= 2.0 * at(i, q) * at(j, q);
        int32_t flag = 0;
        if (colmajor) {
          // Column-major T: transpose the reference.
          std::vector<double> Tc(static_cast<size_t>(ld) * wupdate, 0.5);
          // The factor -2.0 multiplies A A^T, which is then added to the target; the reference
          // subtracts twice the product.
          spchol_pushsyrk(-2.0, obj, threads_, 1, 1, k, mrows, wupdate, A.data(), lda, Tc.data(),
                          ld, &flag);
          for (int32_t i = 0; i < mrows; ++i)
            for (int32_t j = 0; j < wupdate && j <= i; ++j)
              EXPECT_NEAR(Tc[j * ld + i], ref[i * ld + j], 1e-14);
        } else {
          spchol_pushsyrk(-2.0, obj, threads_, 4, 0, k, mrows, wupdate, A.data(), lda, T.data(),
                          ld, &flag);
          // Covers the whole target including the part above the diagonal, which must still be
          // 0.5. The case by columns checks the updated trapezoid.
          for (size_t i = 0; i < T.size(); ++i) EXPECT_NEAR(T[i], ref[i], 1e-14);
        }
        EXPECT_EQ(flag, 0);
      }
  spchol_free(&obj);

  // pushstore: a dense 10 x 10 in panels of 4, 4 and 2; a list over the
  // second and third panels adds the third's rows into the second.
  std::mt19937 r2(2);
  const Pattern p = densepattern(10);
  Setup s = setup(p, spdmatrix(p, r2), 0, 4, 1);
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(s.obj->npanels, 3);
  s.obj->ops.zerofactor(s.obj);
  // The panels hold columns 0 to 3, 4 to 7 and 8 to 9, so rows 4, 6 and 7 belong to the second and
  // 9 to the third.
  const std::vector<int32_t> list = {4, 6, 7, 9};
  std::vector<double> U(4 * 5);
  for (double &x : U) x = u(rng);
  spchol_pushstore(s.obj, 4, list.data(), U.data(), 5);
  const Dense L = denseL(s.obj);
  for (int32_t i = 0; i < 10; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double want = 0;
      const auto a = std::find(list.begin(), list.end(), i), b = std::find(list.begin(), list.end(), j);
      // U is stored by columns with stride 5. L[9][6] pairs list positions 3 and 1 and so comes
      // from U[1 * 5 + 3] = U[8]. The sum starts from zero, which allows an exact comparison.
      if (a != list.end() && b != list.end()) want = U[(b - list.begin()) * 5 + (a - list.begin())];
      EXPECT_EQ(L[i][j], want) << i << " " << j;
    }
  spchol_free(&s.obj);
}

TEST_F(SpcholFactor, OutOfMemoryIsReported) {
  // Every allocation from the n-th on fails: loading, factoring and solving
  // either work or report status 1, and nothing leaks.
  const Pattern p = stackedpattern(8, 20);
  std::mt19937 rng(4);
  const Dense a = spdmatrix(p, rng);
  int32_t failures = 0;
  // Raises the limit by one each time, so the failure moves step by step through the setup, the
  // load, the factorization and the solves.
  for (int64_t limit = 0; limit < 4000; ++limit) {
    // Replaces the environment of the previous round, or the unlimited one from SetUp in the
    // first.
    done();
    init(limit);
    // Failures are expected here by the score, so their messages are kept off stderr.
    if (sys_) sysenv_removemsgcallback(sys_, 0, tostderr);
    if (!sys_ || !pool_ || !zpool_ || !math_ || !threads_) continue;
    Setup s = setup(p, a, 3, 4, 4, 1);
    if (!s.obj || s.rc != 0) {
      // A failed ordering or analysis leaves an object behind, which has to be released before the
      // next round destroys its environment.
      spchol_free(&s.obj);
      continue;
    }
    int32_t rc = load(s);
    if (rc == 0) rc = s.obj->ops.factor(s.obj, threads_, nullptr, nullptr);
    std::vector<double> x(p.n, 1.0);
    // Each step runs only if the one before succeeded, since a solve needs a complete factor.
    if (rc == 0) rc = s.obj->ops.solvel(s.obj, threads_, 1, x.data());
    if (rc == 0) rc = s.obj->ops.solvelmulti(s.obj, threads_, 4, 1, 0, 1, x.data(), p.n);
    spchol_free(&s.obj);
    // The first limit that lets all steps pass ends the search.
    if (rc == 0) break;
    EXPECT_EQ(rc, 1);
    ++failures;
  }
  // Rounds that fail during setup are not counted, so this shows that failures did reach the
  // numeric steps.
  EXPECT_GT(failures, 3);
}

TEST_F(SpcholFactor, RightHandSideRowsGoToGroupOrderAndBack) {
  // One supernode of 4 columns whose right-hand-side list is (5, 1, 3, 0):
  // a row of k entries takes the order of the list's last k entries.
  std::mt19937 rng(8);
  const Pattern p = densepattern(4);
  Setup s = setup(p, spdmatrix(p, rng), 0, 0, 1);
  ASSERT_EQ(s.rc, 0);
  const std::vector<int64_t> grpstart = {0, 0, 0, 0};
  const std::vector<int32_t> grpdesc = {4, 1, 5, 1, 3, 0, 4, 4};
  // Four rows with 4, 3, 1 and 2 entries, their subscripts ascending and their values stored one
  // after another.
  const std::vector<int32_t> bcount = {4, 3, 1, 2};
  const std::vector<int64_t> bstart = {0, 4, 7, 8};
  const std::vector<int32_t> bsub = {0, 1, 3, 5, 0, 1, 3, 0, 0, 3};
  const std::vector<double> b0 = {10, 11, 13, 15, 20, 21, 23, 30, 40, 43};
  std::vector<double> b = b0;
  ASSERT_EQ(spchol_rhstogroup(s.obj, 0, 0, 6, bcount.data(), bstart.data(), bsub.data(), b.data(),
                              grpstart.data(), grpdesc.data()),
            0);
  // Row 0 has subscripts {0, 1, 3, 5} and takes the order 5, 1, 3, 0, so 10, 11, 13, 15 becomes
  // 15, 11, 13, 10. Row 1 takes the last three, 1, 3, 0, giving 21, 23, 20. Row 3 takes 3, 0 and
  // swaps.
  EXPECT_EQ(b, (std::vector<double>{15, 11, 13, 10, 21, 23, 20, 30, 43, 40}));
  ASSERT_EQ(spchol_rhsfromgroup(s.obj, 0, 0, 6, bcount.data(), bstart.data(), bsub.data(),
                                b.data(), grpstart.data(), grpdesc.data()),
            0);
  // The way back is the exact inverse, as values are moved and not computed.
  EXPECT_EQ(b, b0);
  spchol_free(&s.obj);
}

using SpcholFactorDeathTest = SpcholFactor;

TEST_F(SpcholFactorDeathTest, BrokenPreconditionsAreFatal) {
  std::mt19937 rng(6);
  const Pattern p = densepattern(6);
  // Room for one right-hand side, so that asking for two below breaks the limit.
  Setup s = setup(p, spdmatrix(p, rng), 0, 0, 1, 1);
  ASSERT_EQ(s.rc, 0);
  spchol *obj = s.obj;
  // An empty pattern matches any output, so this asks for the process to die and not for a certain
  // message. The statement runs in a child process, which leaves obj usable for the checks that
  // follow.
  EXPECT_DEATH(obj->ops.loadmatrix(obj, 1, nullptr, nullptr, nullptr, nullptr), "");
  std::vector<double> W(12);
  EXPECT_DEATH(obj->ops.factorsolve(obj, threads_, nullptr, nullptr, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 2, 2,
                                    W.data(), 6),
               "nc: 2 maxnc: 1");
  // A is loaded first, so the unknown pivot treatment set next is what stops the factorization.
  ASSERT_EQ(load(s), 0);
  obj->ops.putintparam(obj, SPCHOL_IPAR_PIVOT, 3);
  EXPECT_DEATH(obj->ops.factor(obj, threads_, nullptr, nullptr), "");
  std::vector<double> T(16), A(16);
  int32_t flag = 0;
  // Updating 4 columns of a target stored by rows needs a stride of at least 4; here it is 3.
  EXPECT_DEATH(spchol_pushsyrk(1.0, obj, threads_, 1, 0, 2, 4, 4, A.data(), 2, T.data(), 3, &flag),
               "wupdate: 4 ldtarget: 3");
  spchol_free(&s.obj);
}

}  // namespace spcholfactor_test
