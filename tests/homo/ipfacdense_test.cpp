// The dense (low-rank) part of the factor object: blocks and their kinds,
// duplicates, the dotA pattern, the numeric block data and the low-rank
// factor, against dense references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spm32.h"

namespace ipfacdense_test {

using Col = std::vector<std::pair<int32_t, double>>;
using Cols = std::vector<Col>;
using Mat = std::vector<double>;  // column-major

struct Problem {
  int32_t m = 0;
  Cols a;               // plain columns: (row, value)
  Cols groups, us, vs;  // over plain columns: (column, coefficient)
  std::vector<int32_t> densecol, densegroup, denseterm, active;
  std::vector<int32_t> perm;  // position -> row; empty: identity
  std::vector<int32_t> dupmap;
};

Problem problem(int32_t m, Cols a) {
  Problem p;
  p.m = m;
  p.a = std::move(a);
  return p;
}

// Dense Cholesky and solves of an order-n SPD matrix (column-major).
Mat cholesky(Mat a, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < j; ++k)
      for (int32_t i = j; i < n; ++i) a[i + j * n] -= a[i + k * n] * a[j + k * n];
    const double p = std::sqrt(a[j + j * n]);
    for (int32_t i = j; i < n; ++i) a[i + j * n] /= p;
    for (int32_t i = 0; i < j; ++i) a[i + j * n] = 0.0;
  }
  return a;
}
void lsolve(const Mat &l, int32_t n, double *x) {
  for (int32_t j = 0; j < n; ++j) {
    x[j] /= l[j + j * n];
    for (int32_t i = j + 1; i < n; ++i) x[i] -= l[i + j * n] * x[j];
  }
}
void ltsolve(const Mat &l, int32_t n, double *x) {
  for (int32_t j = n - 1; j >= 0; --j) {
    for (int32_t i = j + 1; i < n; ++i) x[j] -= l[i + j * n] * x[i];
    x[j] /= l[j + j * n];
  }
}
// X = A^-1 B for an SPD A (n x n) and k columns of B.
Mat spdsolve(const Mat &a, int32_t n, Mat b, int32_t k) {
  const Mat l = cholesky(a, n);
  for (int32_t c = 0; c < k; ++c) {
    lsolve(l, n, b.data() + c * n);
    ltsolve(l, n, b.data() + c * n);
  }
  return b;
}

double relerr(const Mat &x, const Mat &y) {
  double d = 0.0, s = 1e-300;
  for (size_t i = 0; i < x.size(); ++i) {
    d = std::max(d, std::fabs(x[i] - y[i]));
    s = std::max(s, std::fabs(y[i]));
  }
  return d / s;
}

class DenseTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 1);
    menv = mathenv_create(sys, buf);
    pool = cotton_create(sys, 4);
  }
  void TearDown() override {
    release();
    cotton_destroy(&pool);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf2);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  void release() {
    ipfac_free(&f);
    spmat_free(&col);
    spm32_free(&grp);
    spm32_free(&tu);
    spm32_free(&tv);
  }
  spm32 *matrix(int32_t nrow, const Cols &cols) {
    if (cols.empty()) return nullptr;
    int64_t nnz = 0;
    for (const Col &c : cols) nnz += static_cast<int64_t>(c.size());
    spm32 *a = spm32_create(sys, menv, static_cast<int32_t>(cols.size()), nrow,
                            std::max<int64_t>(nnz, 1));
    int64_t p = 0;
    for (size_t j = 0; j < cols.size(); ++j) {
      a->ptr[j] = p;
      a->nzs[j] = static_cast<int32_t>(cols[j].size());
      for (const auto &[r, v] : cols[j]) a->sub[p] = r, a->val[p++] = v;
    }
    return a;
  }
  bool isdense(int32_t j) const { return !pr.densecol.empty() && pr.densecol[j] != 0; }
  bool isactive(int32_t j) const { return pr.active.empty() || pr.active[j] != 0; }

  // The factor object, A by columns, the groups and terms, and the sparse
  // Cholesky analysed on the pattern of the active non-dense columns; then
  // the dense-part set-up. Returns its status.
  int32_t build(const Problem &p, int32_t threads = 1) {
    release();
    pr = p;
    m = p.m;
    n = static_cast<int32_t>(p.a.size());
    const auto ng = static_cast<int32_t>(p.groups.size());
    const auto nt = static_cast<int32_t>(p.us.size());
    f = ipfac_create(sys, pool, buf, buf2, menv, threads, m, n, 0, ng, nt, 0);
    f->perm = sysenv_callocn<int32_t>(sys, "t", __LINE__, std::max(m, 1));
    f->iperm = sysenv_callocn<int32_t>(sys, "t", __LINE__, std::max(m, 1));
    for (int32_t q = 0; q < m; ++q) f->perm[q] = p.perm.empty() ? q : p.perm[q];
    for (int32_t q = 0; q < m; ++q) f->iperm[f->perm[q]] = q;
    std::vector<int64_t> ends;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (const Col &c : p.a) {
      for (const auto &[r, v] : c) sub.push_back(r), val.push_back(v);
      ends.push_back(static_cast<int64_t>(sub.size()));
    }
    col = spmat_create(sys, menv, std::max(n, 1), std::max(m, 1));
    col->nvec = n;
    col->vlen = m;
    EXPECT_TRUE(spmat_allocpool("t", __LINE__, col, std::max<int64_t>(1, sub.size())));
    spmat_loadends(col, ends.data(), sub.data(), val.data());
    grp = matrix(n, p.groups);
    tu = matrix(n, p.us);
    tv = matrix(n, p.vs);

    // Pattern of the sparse part in position order.
    std::vector<std::set<int32_t>> adj(m);
    for (int32_t j = 0; j < n; ++j) {
      if (isdense(j) || !isactive(j)) continue;
      for (const auto &[r1, v1] : p.a[j])
        for (const auto &[r2, v2] : p.a[j])
          if (r1 != r2) adj[f->iperm[r1]].insert(f->iperm[r2]);
    }
    std::vector<int32_t> cnt(m), idx;
    std::vector<int64_t> start(m);
    for (int32_t q = 0; q < m; ++q) {
      start[q] = static_cast<int64_t>(idx.size());
      idx.insert(idx.end(), adj[q].begin(), adj[q].end());
      cnt[q] = static_cast<int32_t>(idx.size() - start[q]);
    }
    idx.push_back(0);
    int32_t failed = 0;
    f->chol = spchol_create(sys, pool, buf, buf2, menv, threads, m, 0, nullptr, &failed);
    const size_t um = static_cast<size_t>(std::max(m, 1));
    std::vector<int32_t> perm(um), width(um), rows(um), toend(um), taskpanel(um + 1),
        taskparent(um), work(11 * um + idx.size());
    std::vector<int64_t> work64(2 * um);
    for (int32_t q = 0; q < m; ++q) perm[q] = q;
    int32_t npanels = 0, ntask = 0;
    EXPECT_EQ(f->chol->ops.order(f->chol, pool, 1, 0, m, nullptr, cnt.data(), start.data(),
                                 idx.data(), perm.data(), &npanels, width.data(), rows.data(),
                                 toend.data(), &ntask, taskpanel.data(), taskparent.data(), 0,
                                 static_cast<int64_t>(work.size()), work.data(), 0,
                                 static_cast<int64_t>(work64.size()), work64.data()),
              0);
    // The ordering may postorder the given order: the factor order is the
    // composition, and the analysis takes the pattern in it.
    std::vector<int32_t> given(f->perm, f->perm + m), newpos(um);
    for (int32_t q = 0; q < m; ++q) f->perm[q] = given[perm[q]];
    for (int32_t q = 0; q < m; ++q) f->iperm[f->perm[q]] = q, newpos[perm[q]] = q;
    std::vector<int32_t> lcnt(m, 0), lidx;
    std::vector<int64_t> lstart(m);
    std::vector<std::vector<int32_t>> lower(m);
    for (int32_t q = 0; q < m; ++q)
      for (int32_t r : adj[q])
        if (newpos[r] > newpos[q]) lower[newpos[q]].push_back(newpos[r]);
    for (int32_t q = 0; q < m; ++q) {
      lstart[q] = static_cast<int64_t>(lidx.size());
      lidx.insert(lidx.end(), lower[q].begin(), lower[q].end());
      lcnt[q] = static_cast<int32_t>(lower[q].size());
    }
    lidx.push_back(0);
    EXPECT_EQ(f->chol->ops.analyze(f->chol, m, lcnt.data(), lstart.data(), lidx.data(), npanels,
                                   width.data(), rows.data(), toend.data(), ntask,
                                   taskpanel.data(), taskparent.data()),
              0);
    auto data = [](const std::vector<int32_t> &v) { return v.empty() ? nullptr : v.data(); };
    return ipfacnextgen2_densesetupdup(f, data(p.active), grp, tu, tv, col, nullptr,
                                       data(p.densecol), data(p.densegroup), data(p.denseterm),
                                       data(p.dupmap));
  }

  // M_s = sum over active non-dense columns of d_j a_j a_j' + I, by position.
  Mat sparsepart(const std::vector<double> &d) const {
    Mat ms(static_cast<size_t>(m) * m, 0.0);
    for (int32_t q = 0; q < m; ++q) ms[q + q * m] = 1.0;
    for (int32_t j = 0; j < n; ++j) {
      if (isdense(j) || !isactive(j)) continue;
      for (const auto &[r1, v1] : pr.a[j])
        for (const auto &[r2, v2] : pr.a[j])
          ms[f->iperm[r1] + f->iperm[r2] * m] += d[j] * v1 * v2;
    }
    return ms;
  }
  // Column j of A (or the combination of columns c) by position.
  Mat combo(const Col &c) const {
    Mat x(m, 0.0);
    for (const auto &[j, coef] : c)
      for (const auto &[r, v] : pr.a[j]) x[f->iperm[r]] += coef * v;
    return x;
  }

  // Factors the sparse part, then the block data and the low-rank part.
  // appended: dotA comes out of the factorization with U as appended
  // right-hand sides, as a factorization driver does it.
  int32_t numeric(const std::vector<double> &d, const std::vector<double> &w,
                  bool lowrank = true, bool appended = false) {
    const Mat ms = sparsepart(d);
    std::vector<int32_t> cnt(m), row;
    std::vector<int64_t> start(m);
    std::vector<double> val;
    for (int32_t j = 0; j < m; ++j) {
      start[j] = static_cast<int64_t>(row.size());
      for (int32_t i = 0; i <= j; ++i)
        if (ms[i + j * m] != 0.0) row.push_back(i), val.push_back(ms[i + j * m]);
      cnt[j] = static_cast<int32_t>(row.size() - start[j]);
    }
    EXPECT_EQ(f->chol->ops.loadmatrix(f->chol, 0, cnt.data(), start.data(), row.data(), val.data()),
              0);
    const int32_t r = ipfacnextgen2_densedata(f, d.data(), grp, w.empty() ? nullptr : w.data(),
                                              tu, tv);
    ipfac_densepart *dp = f->densepart;
    if (appended && r == 0) {
      ipfacnextgen2_denseloadu(f, col);
      workcount work;
      workcount_copy(&work, &f->flops[32]);  // the forward solve's work, from the set-up
      EXPECT_EQ(f->chol->ops.factorsolve(f->chol, pool, nullptr, nullptr, 0, 0, dp->numdensevars,
                                         dp->dotacount, dp->dotastart, dp->dotasub, dp->dotaval,
                                         &work, dp->dotagrpstart, dp->dotagrpdesc, 1, 0, 0, 0,
                                         nullptr, 0),
                0);
      dp->dotaloaded = 1;
    } else {
      EXPECT_EQ(f->chol->ops.factor(f->chol, pool, nullptr, nullptr), 0);
    }
    if (r != 0 || !lowrank) return r;
    return ipfacnextgen2_denselowrank(f, col);
  }

  std::vector<int32_t> kinds() const {
    const ipfac_densepart *dp = f->densepart;
    return {dp->blockkind, dp->blockkind + dp->numblocks};
  }
  const double *blockvals(int32_t b) const {
    return f->densepart->blockvals + f->densepart->blockvalstart[b];
  }

  // (I + S K S)^-1 r through the factor of the dense rows.
  Mat schursolve(Mat r) const {
    spchol *s = f->densepart->schur;
    EXPECT_EQ(s->ops.solvel(s, pool, 1, r.data()), 0);
    EXPECT_EQ(s->ops.solvelt(s, pool, 1, r.data()), 0);
    return r;
  }
  // The border Schur complement rebuilt from its quasi-definite factor.
  Mat borderfromfactor() const {
    const ipfac_densepart *dp = f->densepart;
    const int32_t J = dp->borderdim, p = dp->numnonpos;
    Mat z(static_cast<size_t>(J) * J, 0.0);
    for (int32_t i = 0; i < J; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        double s = 0.0;
        for (int32_t k = 0; k <= j; ++k)
          s += (k < p ? 1.0 : -1.0) * dp->border[i + k * J] * dp->border[j + k * J];
        z[i + j * J] = z[j + i * J] = s;
      }
    return z;
  }

  sysenv *sys = nullptr;
  bufenv *buf = nullptr, *buf2 = nullptr;
  mathenv *menv = nullptr;
  cottont *pool = nullptr;
  Problem pr;
  int32_t m = 0, n = 0;
  spmat *col = nullptr;
  spm32 *grp = nullptr, *tu = nullptr, *tv = nullptr;
  ipfac *f = nullptr;
};

// Six rows; columns 0..5 sparse pairs, 6.. as each case needs.
Cols basecols() {
  return {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, -1.0}}, {{2, 3.0}, {3, 1.0}},
          {{3, 1.0}, {4, 0.5}}, {{4, 2.0}, {5, 1.0}}, {{5, 1.0}, {0, -2.0}}};
}
Col fullcol(int32_t m, double base) {
  Col c;
  for (int32_t i = 0; i < m; ++i) c.push_back({i, base + 0.25 * i});
  return c;
}

struct KindCase {
  const char *name;
  Problem p;
  std::vector<int32_t> kinds;
  int32_t densedim, borderdim, numdecoupled;
};

std::vector<KindCase> kindcases() {
  std::vector<KindCase> cases;
  const int32_t m = 6;
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    cases.push_back({"lone dense column", p, {6}, 1, 0, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.a.push_back(fullcol(m, -2.0));
    p.densecol.assign(8, 0);
    p.densecol[6] = p.densecol[7] = 1;
    p.groups = {{{6, 1.0}, {7, 0.5}, {0, 2.0}}};
    p.densegroup = {1};
    cases.push_back({"group beside dense columns", p, {2}, 2, 1, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back({});
    p.a.push_back({});
    p.groups = {{{6, 1.0}, {7, 2.0}}};
    p.densegroup = {1};
    cases.push_back({"group without entries", p, {1}, 0, 0, 1});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.us = {{{6, 1.0}, {1, 0.5}}};
    p.vs = {{{6, 2.0}}};
    p.denseterm = {1};
    cases.push_back({"term", p, {3}, 1, 2, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.groups = {{{6, 1.0}, {0, 1.0}}, {{6, -1.0}, {3, 2.0}}};
    p.densegroup = {1, 1};
    cases.push_back({"two groups", p, {5}, 1, 2, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back({{0, 1.0}, {2, 1.0}});
    p.a.push_back({{1, 1.0}, {3, 2.0}});
    p.active = {1, 1, 1, 1, 1, 1, 0, 0};
    p.groups = {{{6, 1.0}, {7, 0.5}}, {{6, -1.0}, {7, 2.0}}};
    p.densegroup = {1, 1};
    cases.push_back({"inactive columns", p, {7}, 2, 0, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.a.push_back(fullcol(m, -1.0));
    p.a.push_back(fullcol(m, 2.0));
    p.densecol.assign(9, 0);
    p.densecol[6] = p.densecol[7] = p.densecol[8] = 1;
    p.groups = {{{7, 1.0}, {8, 1.0}}};
    p.densegroup = {1};
    cases.push_back({"two blocks", p, {6, 2}, 3, 1, 0});
  }
  return cases;
}

TEST_F(DenseTest, KindsAndClassesPerBlockShape) {
  for (const KindCase &c : kindcases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build(c.p), 0);
    ASSERT_NE(f->densepart, nullptr);
    const ipfac_densepart *dp = f->densepart;
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(dp->densedim, c.densedim);
    EXPECT_EQ(dp->borderdim, c.borderdim);
    EXPECT_EQ(dp->numdecoupled, c.numdecoupled);
    EXPECT_EQ(dp->numdensevars, c.densedim + c.borderdim);
    EXPECT_EQ(dp->numdup + dp->densedim + dp->borderdim + dp->numdecoupled, dp->densesize);
  }
}

TEST_F(DenseTest, BlockListsOfGroupAndTerm) {
  // Group of two dense columns and a sparse one: the dense columns hold
  // themselves; the group index holds the sparse member, then the dense ones.
  const std::vector<KindCase> cases = kindcases();
  ASSERT_EQ(build(cases[1].p), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(std::vector<int32_t>(dp->blockcols, dp->blockcols + 3), (std::vector<int32_t>{6, 7, 0}));
  EXPECT_EQ(std::vector<int32_t>(dp->idxsource, dp->idxsource + 3),
            (std::vector<int32_t>{6, 7, n + 0}));
  EXPECT_EQ(dp->idxcnt[4], 1);
  EXPECT_EQ(dp->idxcnt[5], 2);
  EXPECT_EQ(std::vector<int32_t>(dp->idxcols + dp->idxstart[2], dp->idxcols + dp->idxstart[3]),
            (std::vector<int32_t>{0, 6, 7}));
  EXPECT_EQ(dp->blockvalstart[1], 3 + 2);

  // Term: the last two indices are its U side and its V side.
  ASSERT_EQ(build(cases[3].p), 0);
  dp = f->densepart;
  EXPECT_EQ(dp->idxsource[1], n + 0);
  EXPECT_EQ(dp->idxsource[2], n + 1);
  EXPECT_EQ(dp->blockvalstart[1], dp->blockncols[0] + 9);
}

TEST_F(DenseTest, NoDenseSourceMakesNoRecord) {
  Problem p = problem(6, basecols());
  ASSERT_EQ(build(p), 0);
  EXPECT_EQ(f->densepart, nullptr);
}

TEST_F(DenseTest, SetupStatistics) {
  // A row touched only by the dense column counts as singular.
  Problem p = problem(7, basecols());
  p.a.push_back(fullcol(7, 1.0));
  p.densecol.assign(7, 0);
  p.densecol[6] = 1;
  ASSERT_EQ(build(p), 0);
  EXPECT_EQ(f->istat[12], 1);  // "Schur# singular"
  EXPECT_EQ(f->istat[13], 1);
  EXPECT_EQ(f->istat[14], 1);
  EXPECT_EQ(f->densepart->notbuilt, 1);
  EXPECT_EQ(f->densepart->chunkwidth, 64);
}

// Columns 6 and 7 dense with a_7 = 3 a_6; column 8 has 6's pattern but is
// not proportional. The duplicate analysis puts all three in 6's class.
Problem dupproblem() {
  const int32_t m = 6;
  Problem p = problem(m, basecols());
  Col c6 = fullcol(m, 1.0), c7 = c6, c8 = c6;
  for (auto &e : c7) e.second *= 3.0;
  for (size_t i = 0; i < c8.size(); ++i) c8[i].second *= i == 3 ? 2.0 : 3.0;
  p.a.push_back(c6);
  p.a.push_back(c7);
  p.a.push_back(c8);
  p.densecol.assign(9, 0);
  p.densecol[6] = p.densecol[7] = p.densecol[8] = 1;
  p.dupmap.assign(9, 9);
  p.dupmap[6] = p.dupmap[7] = p.dupmap[8] = 6;
  p.perm = {3, 0, 5, 1, 4, 2};
  return p;
}

TEST_F(DenseTest, DuplicatesFoldOnlyWhenProportional) {
  ASSERT_EQ(build(dupproblem()), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(kinds(), (std::vector<int32_t>{6, 6, 6}));
  EXPECT_EQ(dp->numdup, 1);
  EXPECT_EQ(dp->densedim, 2);
  EXPECT_EQ(dp->blockndup[1], 1);
  EXPECT_EQ(dp->blockcols[1], 7);
  EXPECT_EQ(dp->duptarget[0], dp->numdup + 0);  // column 6 is dense row 0
  EXPECT_DOUBLE_EQ(dp->dupscale[0], 3.0);
  EXPECT_EQ(dp->idxcnt[2 * 1], 0);  // the duplicate holds no column
  EXPECT_EQ(f->istat[15], 1);

  // With d = 1 on the pair: t = 3 and both scales become sqrt(10).
  std::vector<double> d(9, 1.0);
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_DOUBLE_EQ(dp->dupt[0], 3.0);
  EXPECT_NEAR(dp->densescale[0], std::sqrt(10.0), 1e-14);
  EXPECT_NEAR(dp->densescale[1], std::sqrt(10.0), 1e-14);
}

TEST_F(DenseTest, KindSixStoresTheRootOfItsScaling) {
  ASSERT_EQ(build(kindcases()[0].p), 0);
  std::vector<double> d(7, 1.0);
  d[6] = 4.0;
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_DOUBLE_EQ(blockvals(0)[0], 2.0);
}

// dotA = L^-1 U: every nonzero of the dense product lies in the predicted
// pattern, with the same value.
void checkdota(DenseTest *t, const ipfac_densepart *dp, const Mat &ms, int32_t m,
               const std::vector<Mat> &u) {
  const Mat l = cholesky(ms, m);
  for (int32_t v = 0; v < dp->numdensevars; ++v) {
    Mat x = u[v];
    lsolve(l, m, x.data());
    for (int32_t p = 0; p < m; ++p) {
      double got = 0.0;
      bool found = false;
      for (int64_t e = dp->dotastart[p]; e < dp->dotastart[p] + dp->dotacount[p]; ++e)
        if (dp->dotasub[e] == v) got = dp->dotaval[e], found = true;
      if (std::fabs(x[p]) > 1e-12) {
        EXPECT_TRUE(found) << "v " << v << " p " << p;
      }
      EXPECT_NEAR(got, x[p], 1e-9 * (1.0 + std::fabs(x[p])));
    }
  }
  (void)t;
}

// A random problem with dense columns (one duplicate), groups beside dense
// columns with weights of both signs, and a decoupled group.
Problem randomproblem(uint32_t seed, int32_t m) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> uni(0.5, 1.5);
  Problem p = problem(m, {});
  for (int32_t j = 0; j < 2 * m; ++j) {
    Col c;
    std::set<int32_t> rows{j % m, (j * 7 + 3) % m};
    for (int32_t r : rows) c.push_back({r, uni(gen) * (r % 2 ? -1.0 : 1.0)});
    p.a.push_back(c);
  }
  const int32_t nd = 5, first = 2 * m;
  for (int32_t k = 0; k < nd; ++k) {
    Col c;
    for (int32_t i = 0; i < m; ++i)
      if ((i + k) % 4 != 0) c.push_back({i, uni(gen) - 1.0});
    p.a.push_back(c);
  }
  Col dup = p.a[first];
  for (auto &e : dup) e.second *= -2.0;
  p.a.push_back(dup);
  p.a.push_back({});  // member of the decoupled group
  const auto n = static_cast<int32_t>(p.a.size());
  p.densecol.assign(n, 0);
  for (int32_t k = 0; k <= nd; ++k) p.densecol[first + k] = 1;
  p.dupmap.assign(n, n);
  p.dupmap[first + nd] = first;
  // Groups beside columns first+1, +2 and first+3, +4, one sparse member
  // each; a decoupled group.
  p.groups = {{{first + 1, 1.0}, {first + 2, -0.5}, {3, 0.8}},
              {{first + 3, 0.6}, {first + 4, 1.2}, {5, -1.0}},
              {{n - 1, 1.0}}};
  p.densegroup = {1, 1, 1};
  std::vector<int32_t> perm(m);
  for (int32_t i = 0; i < m; ++i) perm[i] = (i * 5 + 2) % m;
  p.perm = perm;
  return p;
}

TEST_F(DenseTest, LowRankFactorAgainstDenseReference) {
  const int32_t m = 23;
  const Problem p = randomproblem(7, m);
  for (const auto &[threads, appended] : {std::pair{1, false}, {4, false}, {4, true}}) {
    SCOPED_TRACE(threads);
    SCOPED_TRACE(appended);
    ASSERT_EQ(build(p, threads), 0);
    const ipfac_densepart *dp = f->densepart;
    EXPECT_EQ(kinds(), (std::vector<int32_t>{6, 2, 2, 6, 1}));
    std::vector<double> d(n);
    for (int32_t j = 0; j < n; ++j) d[j] = 0.5 + 0.1 * (j % 7);
    const std::vector<double> w{0.7, -0.1, 2.0};
    ASSERT_EQ(numeric(d, w, true, appended), 0);
    const Mat ms = sparsepart(d);
    const int32_t I = dp->densedim, J = dp->borderdim;
    ASSERT_EQ(I, 5);
    ASSERT_EQ(J, 2);

    // U per variable from the index lists.
    std::vector<Mat> u(dp->numdensevars);
    for (int32_t v = 0; v < dp->numdensevars; ++v) {
      const int32_t s = dp->varidx[v];
      Col c;
      for (int32_t k = 0; k < dp->idxcnt[2 * s]; ++k)
        c.push_back({dp->idxcols[dp->idxstart[s] + k], dp->idxval[dp->idxstart[s] + k]});
      u[v] = combo(c);
    }
    checkdota(this, dp, ms, m, u);

    // Dense rows: I + S A_D' M_s^-1 A_D S, with the duplicate folded into
    // its representative's scale.
    const int32_t first = 2 * m;
    std::vector<double> s2(I);
    for (int32_t r = 0; r < I; ++r) s2[r] = d[first + r];
    s2[0] += 4.0 * d[first + 5];
    Mat ad(static_cast<size_t>(m) * I);
    for (int32_t r = 0; r < I; ++r) {
      const Mat c = combo({{first + r, 1.0}});
      std::copy(c.begin(), c.end(), ad.begin() + r * m);
    }
    const Mat minvad = spdsolve(ms, m, ad, I);
    Mat sref(static_cast<size_t>(I) * I);
    for (int32_t i = 0; i < I; ++i)
      for (int32_t j = 0; j < I; ++j) {
        double k = 0.0;
        for (int32_t q = 0; q < m; ++q) k += ad[q + i * m] * minvad[q + j * m];
        sref[i + j * I] = (i == j ? 1.0 : 0.0) + std::sqrt(s2[i] * s2[j]) * k;
      }
    Mat rhs(I);
    for (int32_t i = 0; i < I; ++i) rhs[i] = 1.0 + i;
    EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, I, rhs, 1)), 1e-9);

    // Border: -(W^-1 + G' M1^-1 G), M1 = M_s + A_D S^2 A_D', G the full
    // group columns; in the border order of the factor.
    Mat m1 = ms;
    for (int32_t r = 0; r < I; ++r)
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) m1[i + j * m] += s2[r] * ad[i + r * m] * ad[j + r * m];
    Mat g(static_cast<size_t>(m) * J);
    for (int32_t k = 0; k < J; ++k) {
      const Mat c = combo(p.groups[k]);
      std::copy(c.begin(), c.end(), g.begin() + k * m);
    }
    const Mat m1g = spdsolve(m1, m, g, J);
    Mat zref(static_cast<size_t>(J) * J);
    for (int32_t a = 0; a < J; ++a)
      for (int32_t b = 0; b < J; ++b) {
        double s = a == b ? 1.0 / w[a] : 0.0;
        for (int32_t q = 0; q < m; ++q) s += g[q + a * m] * m1g[q + b * m];
        const int32_t pa = dp->denseinv[I + a] - I, pb = dp->denseinv[I + b] - I;
        zref[pa + pb * J] = -s;
      }
    EXPECT_EQ(dp->numnonpos, 1);  // the negative weight leads
    EXPECT_LT(relerr(borderfromfactor(), zref), 1e-9);
  }
}

TEST_F(DenseTest, SameFactorAtOneAndFourThreads) {
  const Problem p = randomproblem(11, 40);
  std::vector<std::vector<double>> border, coupling;
  for (int32_t threads : {1, 4}) {
    ASSERT_EQ(build(p, threads), 0);
    std::vector<double> d(n, 0.8), w{1.5, -0.1, 1.0};
    ASSERT_EQ(numeric(d, w), 0);
    const ipfac_densepart *dp = f->densepart;
    border.emplace_back(dp->border, dp->border + dp->borderdim * dp->borderdim);
    coupling.emplace_back(dp->coupling, dp->coupling + dp->densedim * dp->borderdim);
  }
  EXPECT_LT(relerr(border[1], border[0]), 1e-12);
  EXPECT_LT(relerr(coupling[1], coupling[0]), 1e-12);
}

TEST_F(DenseTest, ManyDenseColumnsSpanSeveralPanels) {
  // 70 dense columns at 4 threads: the factor of the dense rows has panels
  // of 64 columns.
  const int32_t m = 30, nd = 70;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Problem p = problem(m, basecols());
  for (int32_t k = 0; k < nd; ++k) {
    Col c;
    for (int32_t i = 0; i < m; ++i)
      if ((i * 3 + k) % 5 != 0) c.push_back({i, uni(gen)});
    p.a.push_back(c);
  }
  p.densecol.assign(6 + nd, 0);
  std::fill(p.densecol.begin() + 6, p.densecol.end(), 1);
  ASSERT_EQ(build(p, 4), 0);
  ASSERT_EQ(f->densepart->densedim, nd);
  std::vector<double> d(6 + nd);
  for (size_t j = 0; j < d.size(); ++j) d[j] = 0.5 + 0.01 * static_cast<double>(j);
  ASSERT_EQ(numeric(d, {}), 0);
  const Mat ms = sparsepart(d);
  Mat u(static_cast<size_t>(m) * nd);
  for (int32_t k = 0; k < nd; ++k) {
    const Mat col = combo({{6 + k, std::sqrt(d[6 + k])}});
    std::copy(col.begin(), col.end(), u.begin() + k * m);
  }
  const Mat msu = spdsolve(ms, m, u, nd);
  Mat sref(static_cast<size_t>(nd) * nd);
  for (int32_t i = 0; i < nd; ++i)
    for (int32_t j = 0; j < nd; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int32_t r = 0; r < m; ++r) s += u[r + i * m] * msu[r + j * m];
      sref[i + j * nd] = s;
    }
  Mat rhs(nd);
  for (int32_t i = 0; i < nd; ++i) rhs[i] = std::cos(i);
  EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, nd, rhs, 1)), 1e-9);
}

TEST_F(DenseTest, TwoGroupsFactorTheirTransformedBorder) {
  // Kind 5: the border holds T Z T' with T = [1 0; -l 1] on the block's pair.
  Problem p = problem(6, basecols());
  p.a.push_back(fullcol(6, 1.0));
  p.densecol.assign(7, 0);
  p.densecol[6] = 1;
  p.groups = {{{6, 1.0}, {0, 1.0}}, {{6, -1.0}, {3, 2.0}}};
  p.densegroup = {1, 1};
  ASSERT_EQ(build(p), 0);
  std::vector<double> d{1.0, 0.5, 2.0, 1.5, 1.0, 0.7, 1.3};
  const std::vector<double> w{0.8, 1.7};
  ASSERT_EQ(numeric(d, w), 0);
  const ipfac_densepart *dp = f->densepart;
  ASSERT_EQ(kinds(), (std::vector<int32_t>{5}));
  // The capacitance pivots: a = x'D^-1x + 1/w1 over both group members.
  const double a = 1.0 / d[6] + 1.0 / d[0] + 1.0 / w[0];
  const double c = -1.0 / d[6];
  const double b = 1.0 / d[6] + 4.0 / d[3] + 1.0 / w[1];
  const double *val = blockvals(0);
  EXPECT_NEAR(val[3], -a, 1e-14);
  EXPECT_NEAR(val[4], c / a, 1e-14);
  EXPECT_NEAR(val[5], c * c / a - b, 1e-14);
  EXPECT_NEAR(val[6], -b / (a * b - c * c), 1e-14);
  EXPECT_NEAR(val[9], 1.0 / d[0], 1e-14);

  const int32_t m = 6, I = 1, J = 2;
  const Mat ms = sparsepart(d);
  const Mat a6 = combo({{6, 1.0}});
  Mat m1 = ms;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j) m1[i + j * m] += d[6] * a6[i] * a6[j];
  Mat g(static_cast<size_t>(m) * J);
  for (int32_t k = 0; k < J; ++k) {
    const Mat col = combo(p.groups[k]);
    std::copy(col.begin(), col.end(), g.begin() + k * m);
  }
  const Mat m1g = spdsolve(m1, m, g, J);
  Mat z(4);
  for (int32_t i = 0; i < J; ++i)
    for (int32_t j = 0; j < J; ++j) {
      double s = i == j ? 1.0 / w[i] : 0.0;
      for (int32_t q = 0; q < m; ++q) s += g[q + i * m] * m1g[q + j * m];
      z[i + j * J] = -s;
    }
  const double l = val[4];
  // T Z T' on (group 0, group 1), then into the factor's border order.
  const double z11 = z[0], z21 = z[1] - l * z[0], z22 = z[3] - 2 * l * z[1] + l * l * z[0];
  Mat zref(4);
  const int32_t p0 = dp->denseinv[I] - I, p1 = dp->denseinv[I + 1] - I;
  zref[p0 + p0 * J] = z11;
  zref[p1 + p1 * J] = z22;
  zref[p0 + p1 * J] = zref[p1 + p0 * J] = z21;
  EXPECT_LT(relerr(borderfromfactor(), zref), 1e-9);
}

TEST_F(DenseTest, InactiveBlockTransformsItsRows) {
  // Kind 7 beside a lone dense column: the dense rows become
  // I + U' M_s^-1 U with U = [s a_8, the groups' columns].
  Problem p = kindcases()[5].p;
  p.a.push_back(fullcol(6, 0.5));
  p.active.push_back(1);
  p.densecol.assign(9, 0);
  p.densecol[8] = 1;
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{6, 7}));
  std::vector<double> d(9, 1.0);
  d[8] = 2.0;
  ASSERT_EQ(numeric(d, {1.0, 1.0}), 0);
  const Mat ms = sparsepart(d);
  const int32_t m = 6, q = 3;
  Mat u(static_cast<size_t>(m) * q);
  for (int32_t k = 0; k < q; ++k) {
    const Mat col = k == 0 ? combo({{8, std::sqrt(2.0)}}) : combo(p.groups[k - 1]);
    std::copy(col.begin(), col.end(), u.begin() + k * m);
  }
  const Mat msu = spdsolve(ms, m, u, q);
  Mat sref(q * q);
  for (int32_t i = 0; i < q; ++i)
    for (int32_t j = 0; j < q; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int32_t r = 0; r < m; ++r) s += u[r + i * m] * msu[r + j * m];
      sref[i + j * q] = s;
    }
  const Mat rhs{1.0, -2.0, 0.5};
  EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, q, rhs, 1)), 1e-9);
}

TEST_F(DenseTest, TermBlockData) {
  // u = e_p, delta = 1: x = e_p, no y, a = 1/d_p + 1/2, c = 0, b = 1.
  Problem p = problem(6, basecols());
  p.us = {{{2, 1.0}}};
  p.vs = {{{2, 1.0}}};
  p.denseterm = {1};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{3}));
  std::vector<double> d(6, 1.0);
  d[2] = 4.0;
  ASSERT_EQ(numeric(d, {}), 0);
  const double a = 0.25 + 0.5, b = 1.0;
  const double *val = blockvals(0);
  const std::vector<double> want{-a, 0.0, -b, -1.0 / a, 0.0, -1.0 / b, 0.25, 0.0, 0.0};
  for (int32_t k = 0; k < 9; ++k) EXPECT_NEAR(val[1 + k], want[k], 1e-15) << k;

  // u = 0: the term's own numbers.
  p.us = {{{2, 0.0}}};
  p.vs = {{{2, 2.0}}};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(numeric(d, {}), 0);
  const std::vector<double> zero{2.0, 0.0, 2.0, 0.5, 0.0, 0.5, 0.0, 0.0, 0.0};
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(blockvals(0)[1 + k], zero[k]) << k;
}

TEST_F(DenseTest, BorderOrderPutsNonPositiveDiagonalsFirst) {
  // Three groups of one sparse member each (d = 1, coefficient 1): border
  // diagonals 1/w + 1 = 2, -1 and 0.5.
  Problem p = problem(6, basecols());
  p.groups = {{{0, 1.0}}, {{2, 1.0}}, {{4, 1.0}}};
  p.densegroup = {1, 1, 1};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{2, 2, 2}));
  ASSERT_EQ(numeric(std::vector<double>(6, 1.0), {1.0, -0.5, -2.0}, false), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(std::vector<int32_t>(dp->denseperm, dp->denseperm + 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(dp->numnonpos, 1);
  EXPECT_NEAR(dp->borderdiag[1], -1.0, 1e-15);
}

TEST_F(DenseTest, ZeroOrNonFinitePivotsAndWeightsFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<KindCase> cases = kindcases();
  // Kinds 1 and 2: the group weight.
  for (const int32_t k : {1, 2})
    for (const double w : {0.0, nan, inf}) {
      ASSERT_EQ(build(cases[k].p), 0);
      EXPECT_EQ(numeric(std::vector<double>(n, 1.0), {w}), 3) << k << " " << w;
    }
  // Kind 5: a weight, a vanishing pivot a (x'D^-1 x = 2, w1 = -0.5), an
  // overflowing b a - c^2, and a negative scaling.
  const Problem p5 = cases[4].p;
  struct Case5 {
    std::vector<double> d, w;
  };
  const std::vector<double> ones(7, 1.0);
  std::vector<double> neg = ones;
  neg[3] = -1.0;
  for (const Case5 &c : std::vector<Case5>{{ones, {nan, 1.0}},
                                           {ones, {1.0, 0.0}},
                                           {ones, {-0.5, 1.0}},
                                           {ones, {1.0, 1e-320}},
                                           {neg, {1.0, 1.0}}}) {
    ASSERT_EQ(build(p5), 0);
    EXPECT_EQ(numeric(c.d, c.w), 3);
  }
  // Kind 3: a zero pivot a (1/d_p + 1/(2 delta u_p) = 0) and a zero delta.
  Problem p3 = problem(6, basecols());
  p3.us = {{{2, 1.0}}};
  p3.vs = {{{2, -0.5}}};
  p3.denseterm = {1};
  ASSERT_EQ(build(p3), 0);
  EXPECT_EQ(numeric(std::vector<double>(6, 1.0), {}), 3);
  p3.us = {{{2, 0.0}}};
  p3.vs = {{{2, 0.0}}};
  ASSERT_EQ(build(p3), 0);
  EXPECT_EQ(numeric(std::vector<double>(6, 1.0), {}), 3);
}

}  // namespace ipfacdense_test
