// Test support for the sparse LU: sparse matrices by columns, feeding them to
// an LU object by each input path, and a check that multiplies L and U out of
// the pools and compares them with the input.
#ifndef KOVRA_TESTS_LU_LUTEST_H
#define KOVRA_TESTS_LU_LUTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"

namespace lutest {

struct Entry {
  int32_t row;
  double value;
};

// A sparse matrix by columns.
struct Matrix {
  std::string name;
  int32_t nrow = 0, ncol = 0;
  std::vector<std::vector<Entry>> cols;
  int64_t nnz() const {
    int64_t s = 0;
    for (const auto &c : cols) s += static_cast<int64_t>(c.size());
    return s;
  }
  double maxabs() const {
    double m = 0.0;
    for (const auto &c : cols)
      for (const Entry &e : c) m = std::max(m, std::fabs(e.value));
    return m;
  }
};

inline Matrix identity(int32_t n) {
  Matrix a{"identity", n, n, std::vector<std::vector<Entry>>(n)};
  for (int32_t j = 0; j < n; ++j) a.cols[j].push_back({j, 1.0});
  return a;
}

inline Matrix permuteddiagonal(int32_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<int32_t> p(n);
  for (int32_t k = 0; k < n; ++k) p[k] = k;
  std::shuffle(p.begin(), p.end(), gen);
  Matrix a{"permuted diagonal", n, n, std::vector<std::vector<Entry>>(n)};
  for (int32_t j = 0; j < n; ++j) a.cols[j].push_back({p[j], 1.0 + j % 7});
  return a;
}

inline Matrix lowertriangular(int32_t n) {
  Matrix a{"lower triangular", n, n, std::vector<std::vector<Entry>>(n)};
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i)
      if (i == j || (i * 7 + j * 3) % 5 == 0) a.cols[j].push_back({i, i == j ? 2.0 : -0.5});
  return a;
}

// About per off-diagonal entries per column at random places, values in
// [-1, 1], and with dominant set a diagonal that dominates its column by more
// than the inverse of the default relative pivot tolerance (so that threshold
// pivoting keeps the growth small).
inline Matrix randomsparse(int32_t n, int32_t per, uint32_t seed, bool dominant) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> row(0, n - 1);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Matrix a{"random sparse", n, n, std::vector<std::vector<Entry>>(n)};
  std::vector<int32_t> seen(n, -1);
  for (int32_t j = 0; j < n; ++j) {
    if (dominant) {
      a.cols[j].push_back({j, 0.0});
      seen[j] = j;
    }
    for (int32_t t = 0; t < per; ++t) {
      const int32_t i = row(gen);
      if (seen[i] == j) continue;
      seen[i] = j;
      a.cols[j].push_back({i, val(gen)});
    }
    if (dominant) a.cols[j][0].value = 100.0 * (1.0 + static_cast<double>(a.cols[j].size()));
    std::shuffle(a.cols[j].begin(), a.cols[j].end(), gen);
  }
  return a;
}

// The random matrix with a few rows that have an entry in every other
// column: long rows in many pivot columns, which the elimination updates
// column by column.
inline Matrix denserows(int32_t n, uint32_t seed, bool dominant) {
  Matrix m = randomsparse(n, 3, seed, false);
  m.name = "dense rows";
  for (int32_t j = 0; j < n; ++j) {
    auto &c = m.cols[j];
    for (int32_t i = 0; i < 3; ++i)
      if (j % 2 == i % 2 && std::none_of(c.begin(), c.end(), [i](const Entry &e) { return e.row == i; }))
        c.push_back({i, 0.5 + 0.1 * i});
    if (dominant) {
      auto d = std::find_if(c.begin(), c.end(), [j](const Entry &e) { return e.row == j; });
      const double v = 100.0 * (1.0 + static_cast<double>(c.size()));
      if (d == c.end())
        c.push_back({j, v});
      else
        d->value = v;
    }
  }
  return m;
}

// The random matrix with column b a copy of column a: rank n - 1.
inline Matrix equalcolumns(int32_t n, uint32_t seed) {
  Matrix m = randomsparse(n, 4, seed, true);
  m.name = "two equal columns";
  m.cols[n / 2] = m.cols[n / 3];
  return m;
}

// The random matrix with one column whose entries are all at or below droptol.
inline Matrix tinycolumn(int32_t n, uint32_t seed, double droptol) {
  Matrix m = randomsparse(n, 4, seed, true);
  m.name = "column at droptol";
  for (Entry &e : m.cols[n / 2]) e.value = (e.row % 2 ? -droptol : droptol * 0.5);
  return m;
}

enum class Input { Col, Entry, Mapped, Hooks };

inline const char *inputname(Input in) {
  switch (in) {
    case Input::Col: return "addcol";
    case Input::Entry: return "addentry";
    case Input::Mapped: return "addcolmapped";
    case Input::Hooks: return "hooks";
  }
  return "";
}

struct HookData {
  const Matrix *a;
  int32_t countcalls = 0, fillcalls = 0;
};

inline void hookcounts(void *data, int32_t *counts) {
  auto *h = static_cast<HookData *>(data);
  h->countcalls++;
  for (int32_t j = 0; j < h->a->ncol; ++j) counts[j] = static_cast<int32_t>(h->a->cols[j].size());
}

inline void hookfill(void *data, const int32_t *starts, int32_t *rows, double *values) {
  auto *h = static_cast<HookData *>(data);
  h->fillcalls++;
  for (int32_t j = 0; j < h->a->ncol; ++j) {
    int32_t p = starts[j];
    for (const Entry &e : h->a->cols[j]) {
      rows[p] = e.row;
      values[p] = e.value;
      ++p;
    }
  }
}

// Gives the matrix to the object after lufac_begininput; 0 or the first code.
// The mapped path goes through a shuffled index space with one extra entry
// per column mapped past the limit (skipped).
inline int32_t feed(lu *o, const Matrix &a, Input in, HookData *hooks) {
  lufac_begininput(o);
  switch (in) {
    case Input::Col:
      for (int32_t j = 0; j < a.ncol; ++j) {
        std::vector<double> v;
        std::vector<int32_t> r;
        for (const Entry &e : a.cols[j]) v.push_back(e.value), r.push_back(e.row);
        const int32_t c = lufac_addcol(o, j, static_cast<int32_t>(v.size()), v.data(), r.data());
        if (c != 0) return c;
      }
      return 0;
    case Input::Entry:
      // Row-major order, so that the triplets reach the pool out of column order.
      for (int32_t i = a.nrow - 1; i >= 0; --i)
        for (int32_t j = 0; j < a.ncol; ++j)
          for (const Entry &e : a.cols[j])
            if (e.row == i) {
              const int32_t c = lufac_addentry(o, e.row, j, e.value);
              if (c != 0) return c;
            }
      return 0;
    case Input::Mapped: {
      const int32_t m = a.nrow;
      std::vector<int32_t> map(m + 1), inv(m);
      for (int32_t t = 0; t < m; ++t) map[t] = t;
      std::mt19937 gen(5);
      std::shuffle(map.begin(), map.begin() + m, gen);
      map[m] = m + 2;  // beyond the limit: skipped
      for (int32_t t = 0; t < m; ++t) inv[map[t]] = t;
      for (int32_t j = 0; j < a.ncol; ++j) {
        std::vector<double> v;
        std::vector<int32_t> idx;
        for (const Entry &e : a.cols[j]) v.push_back(e.value), idx.push_back(inv[e.row]);
        v.push_back(5.0);
        idx.push_back(m);
        const int32_t c = lufac_addcolmapped(o, j, static_cast<int32_t>(v.size()), v.data(),
                                             idx.data(), m + 1, map.data());
        if (c != 0) return c;
      }
      return 0;
    }
    case Input::Hooks:
      hooks->a = &a;
      lufac_sethooks(o, hooks, hookcounts, hookfill);
      return 0;
  }
  return 0;
}

struct Work {
  std::vector<int32_t> iw;
  std::vector<double> dw;
  Work(int32_t nrow, int32_t ncol) {
    int32_t is = 0, ds = 0;
    lufac_worksize(nrow, ncol, &is, &ds);
    iw.assign(static_cast<size_t>(is), -7);
    dw.assign(static_cast<size_t>(ds), -7.0);
  }
  int32_t factor(lu *o) {
    return lufac_factor(o, static_cast<int64_t>(iw.size()), iw.data(),
                        static_cast<int64_t>(dw.size()), dw.data());
  }
};

// Feeds and factors, growing the pools by the suggested capacity on 12 and 21
// as callers do. Returns the last code.
inline int32_t factorize(lu *o, const Matrix &a, Input in, int32_t capacity = 0) {
  EXPECT_EQ(ludat_setncol(o, a.ncol), 0);
  EXPECT_EQ(ludat_setnrow(o, a.nrow), 0);
  if (capacity <= 0) capacity = static_cast<int32_t>(2 * a.nnz() + 10);
  if (ludat_getstoragesize(o) < capacity) {
    EXPECT_EQ(ludat_resizestorage(o, capacity), 0);
  }
  Work w(a.nrow, a.ncol);
  HookData hooks;
  for (int32_t round = 0; round < 20; ++round) {
    int32_t r = feed(o, a, in, &hooks);
    if (r == 0) r = w.factor(o);
    if (in == Input::Hooks) lufac_sethooks(o, nullptr, nullptr, nullptr);
    if (r != 12 && r != 21) return r;
    int32_t c = 0;
    ludat_suggestcapacity(o, &c);
    EXPECT_EQ(ludat_resizestorage(o, c), 0);
  }
  return -1;
}

// Multiplies L and U out of the pools of a ready factor and compares the
// product with a (whose columns marked in `replaced` are taken as the unit
// column of the given row times diag), to tol relative to the largest entry of
// a, or with growth set of a or U, whichever is larger. Also checks that both copies of U and of
// L hold the same entries and that the pivot order makes both triangular.
inline void checkfactor(const lu *o, const Matrix &a, const std::vector<int32_t> *replaced = nullptr,
                        double diag = 1.0, double tol = 1e-12, bool growth = false) {
  ASSERT_EQ(o->factormode, LU_READY);
  const int32_t n = o->nrow;
  ASSERT_EQ(n, o->ncol);
  std::vector<int32_t> pos(n, -1);
  for (int32_t k = 0; k < n; ++k) pos[o->lseq[k]] = k;
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(o->lseqpos[o->lseq[k]], k);
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_GE(o->q[i], 0);
    ASSERT_LT(o->q[i], n);
    ASSERT_EQ(o->invq[o->q[i]], i);
  }
  // U by rows against U by columns, and the triangular order of U.
  int64_t nu = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> ucol(n);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t e = o->ufirr[r]; e < o->ufirr[r] + o->uuser[r]; ++e) {
      const int32_t c = o->subj[e];
      ASSERT_GT(pos[o->invq[c]], pos[r]) << "U entry below the diagonal at row " << r;
      const int32_t f = o->posc[e];
      ASSERT_EQ(o->posr[f], e);
      ASSERT_EQ(o->subi[f], r);
      ASSERT_EQ(o->valc[f], o->valr[e]);
      ASSERT_GE(f, o->ufirc[c]);
      ASSERT_LT(f, o->ufirc[c] + o->uusec[c]);
      ++nu;
    }
  int64_t nuc = 0;
  for (int32_t c = 0; c < n; ++c) nuc += o->uusec[c];
  EXPECT_EQ(nu, nuc);
  EXPECT_EQ(nu, o->nzu);
  // L by columns against L by rows.
  int64_t nl = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> lrow(n), lrow2(n);
  for (int32_t p = 0; p < n; ++p)
    for (int32_t f = o->lfirc[p]; f < o->lfirc[p] + o->lusec[p]; ++f) {
      const int32_t r = o->subi[f];
      ASSERT_GT(pos[r], pos[p]) << "L entry above the diagonal in column " << p;
      lrow[r].push_back({p, o->valc[f]});
      ++nl;
    }
  EXPECT_EQ(nl, o->nzl);
  EXPECT_EQ(nl, o->lnz);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t e = o->lfirr[r]; e < o->lfirr[r] + o->luser[r]; ++e)
      lrow2[r].push_back({o->subj[e], o->valr[e]});
  for (int32_t r = 0; r < n; ++r) {
    std::sort(lrow[r].begin(), lrow[r].end());
    std::sort(lrow2[r].begin(), lrow2[r].end());
    ASSERT_EQ(lrow[r], lrow2[r]) << "L row " << r;
  }
  // Row i of L U: U row i minus the multiples of the U rows of its L entries.
  std::vector<double> want(static_cast<size_t>(n) * n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (replaced && (*replaced)[j] != n) {
      want[static_cast<size_t>((*replaced)[j]) * n + j] = diag;
      continue;
    }
    for (const Entry &e : a.cols[j])
      if (std::fabs(e.value) > o->droptol) want[static_cast<size_t>(e.row) * n + j] += e.value;
  }
  double scale = 0.0;
  for (double v : want) scale = std::max(scale, std::fabs(v));
  if (growth)
    for (int32_t r = 0; r < n; ++r) {
      scale = std::max(scale, std::fabs(o->udiag[r]));
      for (int32_t e = o->ufirr[r]; e < o->ufirr[r] + o->uuser[r]; ++e)
        scale = std::max(scale, std::fabs(o->valr[e]));
    }
  std::vector<double> got(n);
  double err = 0.0;
  auto addurow = [&](int32_t r, double f) {
    got[o->q[r]] += f * o->udiag[r];
    for (int32_t e = o->ufirr[r]; e < o->ufirr[r] + o->uuser[r]; ++e)
      got[o->subj[e]] += f * o->valr[e];
  };
  for (int32_t i = 0; i < n; ++i) {
    std::fill(got.begin(), got.end(), 0.0);
    addurow(i, 1.0);
    for (const auto &[p, v] : lrow[i]) addurow(p, -v);
    for (int32_t j = 0; j < n; ++j)
      err = std::max(err, std::fabs(got[j] - want[static_cast<size_t>(i) * n + j]));
  }
  EXPECT_LE(err, tol * scale) << a.name;
}

// Dense row-major copy of a square matrix (entries at or below droptol
// left out, as the factorization drops them).
inline std::vector<double> dense(const Matrix &a, double droptol = 1e-13) {
  const size_t n = static_cast<size_t>(a.nrow);
  std::vector<double> d(n * n, 0.0);
  for (int32_t j = 0; j < a.ncol; ++j)
    for (const Entry &e : a.cols[j])
      if (std::fabs(e.value) > droptol) d[static_cast<size_t>(e.row) * n + j] += e.value;
  return d;
}

// Solves A x = b (A^T x = b when transposed) by Gaussian elimination with
// partial pivoting; a row-major.
inline std::vector<double> densesolve(std::vector<double> a, int32_t n, std::vector<double> b,
                                      bool transposed) {
  const size_t m = static_cast<size_t>(n);
  if (transposed)
    for (size_t i = 0; i < m; ++i)
      for (size_t j = 0; j < i; ++j) std::swap(a[i * m + j], a[j * m + i]);
  for (size_t k = 0; k < m; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < m; ++i)
      if (std::fabs(a[i * m + k]) > std::fabs(a[p * m + k])) p = i;
    if (p != k) {
      for (size_t j = 0; j < m; ++j) std::swap(a[k * m + j], a[p * m + j]);
      std::swap(b[k], b[p]);
    }
    for (size_t i = k + 1; i < m; ++i) {
      const double f = a[i * m + k] / a[k * m + k];
      if (f == 0.0) continue;
      for (size_t j = k; j < m; ++j) a[i * m + j] -= f * a[k * m + j];
      b[i] -= f * b[k];
    }
  }
  for (size_t k = m; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < m; ++j) s -= a[k * m + j] * b[j];
    b[k] = s / a[k * m + k];
  }
  return b;
}

// Largest difference relative to the largest entry of the reference (or to
// floor when that is larger).
inline double relerr(const std::vector<double> &x, const std::vector<double> &ref,
                     double floor = 0.0) {
  double d = 0.0, s = floor;
  for (size_t i = 0; i < ref.size(); ++i) {
    d = std::max(d, std::fabs(x[i] - ref[i]));
    s = std::max(s, std::fabs(ref[i]));
  }
  return s > 0.0 ? d / s : d;
}

// Workspaces for the solves and updates of an n x n factor, markers and
// double scratch zero.
struct Space {
  int32_t n;
  std::vector<int32_t> iw, mark, topo, list;
  std::vector<double> dw;
  explicit Space(int32_t dim)
      : n(dim), iw(4 * static_cast<size_t>(dim) + 1, -3), mark(3 * static_cast<size_t>(dim) + 1, 0),
        topo(static_cast<size_t>(dim) + 1, -3), list(static_cast<size_t>(dim) + 1, -3),
        dw(2 * static_cast<size_t>(dim) + 1, 0.0) {}
  bool clean() const {
    return std::all_of(mark.begin(), mark.end(), [](int32_t v) { return v == 0; }) &&
           std::all_of(dw.begin(), dw.end(), [](double v) { return v == 0.0; });
  }
};

// Replaces column k of a ready factor by col, given untransformed to
// luupd_replacecol, or first through lufslv_ftransparse and then to
// luupd_replacecolftran as the simplex codes do. The code of the replacement.
inline int32_t replace(lu *o, Space &sp, int32_t k, const std::vector<Entry> &col, bool ftran);

inline void tostderr(void *, const char *text) { std::fputs(text, stderr); }
inline void fataltostderr(void *, const char *path, int32_t line, const char *text, int32_t) {
  std::fprintf(stderr, "%s(%d): %s\n", path, line, text);
}

// A system context that prints messages and fatal errors to stderr.
inline sysenv *makesys(int32_t debuglevel = 0, int64_t alloclimit = -1) {
  sysenv *sys = sysenv_create(1, debuglevel, alloclimit, 1, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
  if (sys) {
    sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
    sysenv_setfatalhandler(sys, nullptr, fataltostderr);
  }
  return sys;
}

inline int32_t replace(lu *o, Space &sp, int32_t k, const std::vector<Entry> &col, bool ftran) {
  const int32_t n = sp.n;
  std::vector<double> v(n, 0.0);
  std::vector<int32_t> list(n + 1);
  int32_t nz = 0;
  for (const Entry &e : col) {
    v[e.row] = e.value;
    list[nz++] = e.row;
  }
  const int32_t li = static_cast<int32_t>(sp.iw.size()), lm = static_cast<int32_t>(sp.mark.size()),
                ld = static_cast<int32_t>(sp.dw.size());
  if (!ftran)
    return luupd_replacecol(o, k, k, nz, v.data(), list.data(), li, sp.iw.data(), lm,
                            sp.mark.data(), ld, sp.dw.data());
  for (int32_t t = 0; t < nz; ++t) sp.mark[list[t]] = 1;
  lufslv_ftransparse(o, &nz, v.data(), list.data(), sp.mark.data(), li, sp.iw.data(), ld,
                     sp.dw.data());
  for (int32_t t = 0; t < nz; ++t) sp.mark[list[t]] = 0;
  return luupd_replacecolftran(o, k, k, nz, v.data(), list.data(), li, sp.iw.data(), lm,
                               sp.mark.data(), ld, sp.dw.data());
}

}  // namespace lutest

#endif  // KOVRA_TESTS_LU_LUTEST_H
