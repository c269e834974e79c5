// Shared fixture of the dense-part tests: a factor object built by hand
// (the sparse Cholesky of the sparse part analysed and loaded directly, the
// dense-part set-up, numeric block data and low-rank factor) with dense
// reference helpers.
#ifndef KOVRA_TESTS_HOMO_IPFACDENSEFIXTURE_H
#define KOVRA_TESTS_HOMO_IPFACDENSEFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace ipfacdensefixture {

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

inline Problem problem(int32_t m, Cols a) {
  Problem p;
  p.m = m;
  p.a = std::move(a);
  return p;
}

// Dense Cholesky and solves of an order-n SPD matrix (column-major).
inline Mat cholesky(Mat a, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < j; ++k)
      for (int32_t i = j; i < n; ++i) a[i + j * n] -= a[i + k * n] * a[j + k * n];
    const double p = std::sqrt(a[j + j * n]);
    for (int32_t i = j; i < n; ++i) a[i + j * n] /= p;
    for (int32_t i = 0; i < j; ++i) a[i + j * n] = 0.0;
  }
  return a;
}
inline void lsolve(const Mat &l, int32_t n, double *x) {
  for (int32_t j = 0; j < n; ++j) {
    x[j] /= l[j + j * n];
    for (int32_t i = j + 1; i < n; ++i) x[i] -= l[i + j * n] * x[j];
  }
}
inline void ltsolve(const Mat &l, int32_t n, double *x) {
  for (int32_t j = n - 1; j >= 0; --j) {
    for (int32_t i = j + 1; i < n; ++i) x[j] -= l[i + j * n] * x[i];
    x[j] /= l[j + j * n];
  }
}
// X = A^-1 B for an SPD A (n x n) and k columns of B.
inline Mat spdsolve(const Mat &a, int32_t n, Mat b, int32_t k) {
  const Mat l = cholesky(a, n);
  for (int32_t c = 0; c < k; ++c) {
    lsolve(l, n, b.data() + c * n);
    ltsolve(l, n, b.data() + c * n);
  }
  return b;
}

inline double relerr(const Mat &x, const Mat &y) {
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
inline Cols basecols() {
  return {{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, -1.0}}, {{2, 3.0}, {3, 1.0}},
          {{3, 1.0}, {4, 0.5}}, {{4, 2.0}, {5, 1.0}}, {{5, 1.0}, {0, -2.0}}};
}
inline Col fullcol(int32_t m, double base) {
  Col c;
  for (int32_t i = 0; i < m; ++i) c.push_back({i, base + 0.25 * i});
  return c;
}


// A random problem with dense columns (one duplicate), groups beside dense
// columns with weights of both signs, and a decoupled group.
inline Problem randomproblem(uint32_t seed, int32_t m) {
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

}  // namespace ipfacdensefixture

#endif  // KOVRA_TESTS_HOMO_IPFACDENSEFIXTURE_H
