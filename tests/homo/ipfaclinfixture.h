// Shared fixture of the linear-model tests: a factor object of the linear
// interior point built by hand on the dense-part fixture, a numeric
// factorization double in the numfactor slot (the sparse part loaded and
// factored directly, the tau columns forward-solved as the appended columns
// of a factorization), a diagonal double of the model's operator, and the
// dense reference of the homogeneous Newton system
//
//   [ -D^-1          A'      -s (wtau - e) ] [dx]   [xin           ]
//   [  A             R       -s ytau       ] [dy] = [yin           ]
//   [ -(wtau + e)'   ytau'   (1 + b^2 s^2)/s ] [T ]   [tauin + extra ]
//
// with s = scaltau, b = betatau, e the sparse vector and R = reg I the
// regularization that the double adds to the normal equations.
#ifndef KOVRA_TESTS_HOMO_IPFACLINFIXTURE_H
#define KOVRA_TESTS_HOMO_IPFACLINFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfaclin.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfactau.h"
#include "ipfacdensefixture.h"
#include "math/spchol.h"

namespace ipfaclinfixture {

using namespace ipfacdensefixture;

// The model's operator for a diagonal scaling d: the (1, 0, *) and (0, 0, 1)
// forms multiply by sqrt(d), the (0, 1, *) forms divide by it.
struct Operator {
  std::vector<double> root;
  int32_t calls = 0;
};

inline void operatorcb(void *h, int32_t, int32_t b, int32_t, double *v) {
  auto *op = static_cast<Operator *>(h);
  ++op->calls;
  for (size_t j = 0; j < op->root.size(); ++j) {
    if (b != 0) v[j] /= op->root[j];
    else v[j] *= op->root[j];
  }
}

// Solution of a general square system by Gaussian elimination with partial
// pivoting (column-major a of order n).
inline Mat lusolve(Mat a, int32_t n, Mat b) {
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i + k * n]) > std::fabs(a[p + k * n])) p = i;
    for (int32_t j = 0; j < n; ++j) std::swap(a[k + j * n], a[p + j * n]);
    std::swap(b[k], b[p]);
    for (int32_t i = k + 1; i < n; ++i) {
      const double l = a[i + k * n] / a[k + k * n];
      for (int32_t j = k; j < n; ++j) a[i + j * n] -= l * a[k + j * n];
      b[i] -= l * b[k];
    }
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t j = k + 1; j < n; ++j) b[k] -= a[k + j * n] * b[j];
    b[k] /= a[k + k * n];
  }
  return b;
}

// The tau inputs of one factorization.
struct TauData {
  double beta = 0.3, scal = 0.8;
  std::vector<double> wtau, ytau;
  std::vector<int32_t> spidx;
  std::vector<double> spval;
};

// A solution of the system: its pieces and the extra x vector.
struct Solution {
  Mat x, y, xextra;
  double tau = 0.0;
};

// The matrix of the system above (order n + m + 1) for the columns of A, the
// dense groups with their weights, the scaling d and the tau data.
inline Mat newtonmatrix(int32_t m, const Cols &a, const Cols &groups,
                        const std::vector<double> &groupw, const std::vector<double> &d,
                        const TauData &td, double r) {
  const auto n = static_cast<int32_t>(a.size());
  const int32_t N = n + m + 1;
  Mat K(static_cast<size_t>(N) * N, 0.0);
  auto at = [&](int32_t i, int32_t j) -> double & { return K[i + static_cast<size_t>(j) * N]; };
  std::vector<double> e(n, 0.0);
  for (size_t k = 0; k < td.spidx.size(); ++k) e[td.spidx[k]] += td.spval[k];
  const double s = td.scal;
  const int32_t T = n + m;
  // W = D + sum of w_g g g' over the groups; its inverse in the x block.
  Mat W(static_cast<size_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) W[j + j * n] = d[j];
  for (size_t g = 0; g < groupw.size(); ++g)
    for (const auto &[i, x] : groups[g])
      for (const auto &[j, y] : groups[g]) W[i + j * n] += groupw[g] * x * y;
  for (int32_t j = 0; j < n && groupw.empty(); ++j) at(j, j) = -1.0 / d[j];
  for (int32_t j = 0; j < n && !groupw.empty(); ++j) {
    Mat unit(n, 0.0);
    unit[j] = 1.0;
    const Mat c = lusolve(W, n, unit);
    for (int32_t i = 0; i < n; ++i) at(i, j) = -c[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    for (const auto &[i, v] : a[j]) {
      at(j, n + i) += v;
      at(n + i, j) += v;
    }
    at(j, T) = -s * (td.wtau[j] - e[j]);
    at(T, j) = -(td.wtau[j] + e[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    at(n + i, n + i) = r;
    at(n + i, T) = -s * td.ytau[i];
    at(T, n + i) = td.ytau[i];
  }
  at(T, T) = (1.0 + td.beta * td.beta * s * s) / s;
  return K;
}

// Dense solution of the system, with its extra x vector -A'y + s tau wtau.
inline Solution newtonsolve(int32_t m, const Cols &a, const Cols &groups,
                            const std::vector<double> &groupw, const std::vector<double> &d,
                            const TauData &td, const Mat &xin, const Mat &yin, double tauin,
                            double extra, double r) {
  const auto n = static_cast<int32_t>(a.size());
  Mat rhs(xin);
  rhs.insert(rhs.end(), yin.begin(), yin.end());
  rhs.push_back(tauin + extra);
  const Mat z = lusolve(newtonmatrix(m, a, groups, groupw, d, td, r), n + m + 1, rhs);
  Solution out;
  out.x.assign(z.begin(), z.begin() + n);
  out.y.assign(z.begin() + n, z.begin() + n + m);
  out.tau = z[n + m];
  out.xextra.assign(n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    out.xextra[j] = td.scal * out.tau * td.wtau[j];
    for (const auto &[i, v] : a[j]) out.xextra[j] -= v * out.y[i];
  }
  return out;
}

// Largest relative error of a solution against a reference.
inline double solutionerror(const Solution &a, const Solution &b) {
  return std::max({relerr(a.x, b.x), relerr(a.y, b.y), relerr(a.xextra, b.xextra),
                   std::fabs(a.tau - b.tau) / std::max(1.0, std::fabs(b.tau))});
}

class LinTest;
inline LinTest *&current() {
  static LinTest *t = nullptr;
  return t;
}

class LinTest : public DenseTest {
 protected:
  void SetUp() override {
    DenseTest::SetUp();
    current() = this;
    sysenv_setmsgcallback(sys, 0, &log, [](void *u, const char *text) {
      *static_cast<std::string *>(u) += text;
    });
  }
  void TearDown() override {
    spmat_free(&row);
    current() = nullptr;
    DenseTest::TearDown();
  }

  // The object of the linear model on problem p: the dense-part build, then
  // A by rows, chunks, the tau stores and the factorization double.
  int32_t buildlp(const Problem &p, int32_t threads = 1, int32_t nchunks = 2) {
    spmat_free(&row);
    const int32_t r = build(p, threads);
    if (r != 0) return r;
    f->islp = 1;
    std::vector<std::vector<std::pair<int32_t, double>>> rows(m);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, v] : pr.a[j]) rows[i].push_back({j, v});
    std::vector<int64_t> ends;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (const auto &rw : rows) {
      for (const auto &[j, v] : rw) sub.push_back(j), val.push_back(v);
      ends.push_back(static_cast<int64_t>(sub.size()));
    }
    row = spmat_create(sys, menv, std::max(m, 1), std::max(n, 1));
    row->nvec = m;
    row->vlen = n;
    EXPECT_TRUE(spmat_allocpool("t", __LINE__, row, std::max<int64_t>(1, sub.size())));
    spmat_loadends(row, ends.data(), sub.data(), val.data());
    f->numchunks = nchunks;
    f->chunkrow = sysenv_callocn<int32_t>(sys, "t", __LINE__, nchunks + 1);
    f->chunkcol = sysenv_callocn<int32_t>(sys, "t", __LINE__, nchunks + 1);
    for (int32_t c = 0; c <= nchunks; ++c) {
      f->chunkrow[c] = static_cast<int32_t>(int64_t{m} * c / nchunks);
      f->chunkcol[c] = static_cast<int32_t>(int64_t{n} * c / nchunks);
    }
    const int64_t ds = ipfac_densesize(f);
    f->taux = sysenv_callocn<double>(sys, "t", __LINE__, 3 * std::max(n, 1));
    f->tauw = sysenv_callocn<double>(sys, "t", __LINE__, 3);
    f->tauy = sysenv_callocn<double>(sys, "t", __LINE__, 3 * std::max(m, 1));
    f->taud = sysenv_callocn<double>(sys, "t", __LINE__, 3 * std::max<int64_t>(ds, 1));
    f->ops.numfactor = numfactordouble;
    return 0;
  }

  // Loads A_s D A_s' + reg I (the active non-dense columns) into the sparse
  // Cholesky, by position.
  void loadsparse(const double *d) {
    Mat ms(static_cast<size_t>(m) * m, 0.0);
    for (int32_t q = 0; q < m; ++q) ms[q + q * m] = reg;
    for (int32_t j = 0; j < n; ++j) {
      if (isdense(j) || !isactive(j)) continue;
      for (const auto &[r1, v1] : pr.a[j])
        for (const auto &[r2, v2] : pr.a[j]) ms[f->iperm[r1] + f->iperm[r2] * m] += d[j] * v1 * v2;
    }
    std::vector<int32_t> cnt(m), rw;
    std::vector<int64_t> start(m);
    std::vector<double> val;
    for (int32_t j = 0; j < m; ++j) {
      start[j] = static_cast<int64_t>(rw.size());
      for (int32_t i = 0; i <= j; ++i)
        if (ms[i + j * m] != 0.0) rw.push_back(i), val.push_back(ms[i + j * m]);
      cnt[j] = static_cast<int32_t>(rw.size() - start[j]);
    }
    EXPECT_EQ(f->chol->ops.loadmatrix(f->chol, 0, cnt.data(), start.data(), rw.data(),
                                      val.data()),
              0);
  }

  // The numeric factorization as a driver runs it, with the tau part.
  static int32_t numfactordouble(ipfac *f, const double *d, const spm32 *groupsA,
                                 const double *groupw, const spm32 *, const spm32 *, double,
                                 const double *, const spmat *colstore, const spmat *rowstore,
                                 kosm *, int32_t withtau, double *tauextra, int32_t taukind,
                                 double *tauc, double *tausec, double *taub, double *tauk,
                                 double *xextra) {
    LinTest *t = current();
    ++t->factorcalls;
    t->loadsparse(d);
    int32_t r = ipfacnextgen2_densedata(f, d, groupsA, groupw, nullptr, nullptr);
    ipfac_taurun run{};
    if (r == 0)
      r = ipfac_tauprepare(f, withtau, colstore, rowstore, tauc, tausec, taub, tauk, &run);
    if (r == 0) r = f->chol->ops.factor(f->chol, t->pool, nullptr, nullptr);
    if (r == 0) {
      const int32_t k = withtau + 2 * f->islp;
      auto *cols = const_cast<double *>(ipfac_taucolumns(f, k));
      for (int32_t c = 0; c < k && r == 0; ++c)
        r = f->chol->ops.solvel(f->chol, t->pool, 1, cols + int64_t{c} * f->m);
    }
    if (r == 0 && f->densepart && f->densepart->numdensevars > 0)
      r = ipfacnextgen2_denselowrank(f, colstore);
    if (r == 0)
      r = ipfac_taufinish(f, &run, colstore, rowstore, nullptr, tauextra, taukind, tauc, tausec,
                          taub, tauk, xextra);
    ipfac_taurelease(f, &run);
    return r;
  }

  std::vector<double> scaling() const {
    std::vector<double> d(n);
    for (int32_t j = 0; j < n; ++j) d[j] = 0.5 + 0.15 * (j % 7);
    return d;
  }

  // Factors through the factor slot with the tau right-hand side (c, b, k,
  // extra); with withtau its solution is left in tausol.
  int32_t factor(const std::vector<double> &d, const TauData &td, Mat c, Mat b, double k,
                 double extra, int32_t withtau = 1) {
    d_ = d;
    td_ = td;
    op.root.assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) op.root[j] = std::sqrt(d[j]);
    tauextra = extra;
    tausol.x = std::move(c);
    tausol.y = std::move(b);
    tausol.tau = k;
    tausol.xextra.assign(n, -5.0);
    auto ptr = [](const auto &v) { return v.empty() ? nullptr : v.data(); };
    return ipfac_factor(f, 1, d_.data(), grp, groupw.empty() ? nullptr : groupw.data(), nullptr,
                        0, 0, &op, operatorcb, nullptr,
                        td_.beta, 0.0, td_.scal, col, row, nullptr, td_.wtau.data(), nullptr,
                        static_cast<int32_t>(td_.spidx.size()), ptr(td_.spidx), ptr(td_.spval),
                        td_.ytau.data(), withtau, &tauextra, 0, tausol.x.data(), nullptr,
                        tausol.y.data(), &tausol.tau, tausol.xextra.data(), nullptr);
  }

  int32_t solve(const Mat &xin, const Mat &yin, double tauin, double extra, Solution &out) {
    out.x = xin;
    out.y = yin;
    out.tau = tauin;
    out.xextra.assign(n, -5.0);
    return ipfac_solve(f, &extra, 0, out.x.data(), nullptr, out.y.data(), &out.tau,
                       out.xextra.data(), nullptr);
  }

  Mat newton(double r) const { return newtonmatrix(m, pr.a, pr.groups, groupw, d_, td_, r); }
  Solution reference(const Mat &xin, const Mat &yin, double tauin, double extra,
                     double r) const {
    return newtonsolve(m, pr.a, pr.groups, groupw, d_, td_, xin, yin, tauin, extra, r);
  }

  static double error(const Solution &a, const Solution &b) { return solutionerror(a, b); }

  TauData taudata(uint32_t seed, bool sparse) const {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    TauData td;
    td.wtau.resize(n);
    td.ytau.resize(m);
    for (double &v : td.wtau) v = uni(gen);
    for (double &v : td.ytau) v = uni(gen);
    if (sparse) {
      td.spidx = {1, n - 1};
      td.spval = {0.4, -0.7};
    }
    return td;
  }
  Mat random(std::mt19937 &gen, int32_t len) const {
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    Mat v(len);
    for (double &e : v) e = uni(gen);
    return v;
  }

  spmat *row = nullptr;
  double reg = 1.0;
  Operator op;
  std::vector<double> d_;
  TauData td_;
  std::vector<double> groupw;  // weights of the dense groups
  double tauextra = 0.0;
  Solution tausol;
  int32_t factorcalls = 0;
  std::string log;
};

// Eight rows: sparse pairs, then (dense) two full columns and a multiple of
// the first, folded into it as a duplicate.
inline Problem lpproblem(bool dense) {
  const int32_t m = 8;
  Problem p = problem(m, {});
  for (int32_t j = 0; j < 12; ++j)
    p.a.push_back({{j % m, 1.0 + 0.1 * j}, {(j * 3 + 1) % m, j % 2 ? -0.5 : 0.75}});
  if (!dense) return p;
  const int32_t first = static_cast<int32_t>(p.a.size());
  p.a.push_back(fullcol(m, 1.0));
  p.a.push_back(fullcol(m, -0.6));
  Col dup = p.a[first];
  for (auto &e : dup) e.second *= -1.5;
  p.a.push_back(dup);
  const auto n = static_cast<int32_t>(p.a.size());
  p.densecol.assign(n, 0);
  p.densecol[first] = p.densecol[first + 1] = p.densecol[first + 2] = 1;
  p.dupmap.assign(n, n);
  p.dupmap[first + 2] = first;
  p.perm = {3, 7, 0, 5, 1, 6, 2, 4};
  return p;
}

// The sparse columns of lpproblem, one dense column and two dense groups
// beside it (weights 0.8 and -0.05), each with one sparse member.
inline Problem groupproblem() {
  Problem p = lpproblem(false);
  const int32_t m = p.m, dense = static_cast<int32_t>(p.a.size());
  p.a.push_back(fullcol(m, 1.0));
  p.densecol.assign(dense + 1, 0);
  p.densecol[dense] = 1;
  p.groups = {{{dense, 1.0}, {0, 1.0}}, {{dense, -1.0}, {3, 2.0}}};
  p.densegroup = {1, 1};
  return p;
}

}  // namespace ipfaclinfixture

#endif  // KOVRA_TESTS_HOMO_IPFACLINFIXTURE_H
