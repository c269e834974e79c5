// Fixture of the sparse Cholesky tests of the assembly, the sparse
// right-hand sides, the parallel solves and the summary: an analysed object
// for a pattern, and the panel storage read back as dense rows.
#ifndef KOVRA_TESTS_MATH_SPCHOLTEST_H
#define KOVRA_TESTS_MATH_SPCHOLTEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../order/patterns.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"

namespace spcholtest {

using ordertest::Pattern;
using Dense = std::vector<std::vector<double>>;

inline void fataltostderr(void *, const char *, int32_t, const char *text, int32_t) {
  std::fprintf(stderr, "%s\n", text);
}

class SpcholTest : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 8, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, this, collect);
    sysenv_setfatalhandler(sys_, nullptr, fataltostderr);
    pool_ = bufenv_create(sys_, 64, 0);
    zpool_ = bufenv_create(sys_, 64, 1);
    math_ = mathenv_create(sys_, pool_);
    threads_ = cotton_create(sys_, 8);
  }
  void TearDown() override {
    for (spchol *&o : objects_) spchol_free(&o);
    cotton_destroy(&threads_);
    mathenv_free(&math_);
    bufenv_destroy(&pool_);
    bufenv_destroy(&zpool_);
    sysenv_destroy(&sys_);
  }
  static void collect(void *self, const char *text) {
    static_cast<SpcholTest *>(self)->printed_ += text;
  }

  // An object analysed for the pattern p; perm[k] is the column of p at
  // factor position k (the identity with method 1). Freed by TearDown.
  spchol *analysed(const Pattern &p, int32_t method, int32_t maxwidth, int32_t numthreads,
                   int32_t maxnc = 0, std::vector<int32_t> *permout = nullptr) {
    const int32_t n = p.n;
    int32_t failed = -1;
    spchol *obj =
        spchol_create(sys_, threads_, pool_, zpool_, math_, numthreads, n, maxnc, nullptr, &failed);
    if (!obj) return nullptr;
    objects_.push_back(obj);
    const Pattern::Lists l = p.lists(true);
    const size_t un = static_cast<size_t>(std::max(n, 1));
    std::vector<int32_t> perm(un), width(un), rows(un), toend(un), taskpanel(un + 1),
        taskparent(un);
    std::vector<int32_t> work(11 * un + l.idx.size());
    std::vector<int64_t> work64(2 * un);
    for (int32_t k = 0; k < n; ++k) perm[k] = k;  // method 1 keeps the given order
    int32_t npanels = 0, ntask = 0;
    if (obj->ops.order(obj, threads_, method, maxwidth, n, nullptr, l.cnt.data(), l.ptr.data(),
                       l.idx.data(), perm.data(), &npanels, width.data(), rows.data(), toend.data(),
                       &ntask, taskpanel.data(), taskparent.data(), 0,
                       static_cast<int64_t>(work.size()), work.data(), 0,
                       static_cast<int64_t>(work64.size()), work64.data()) != 0)
      return nullptr;
    std::vector<int32_t> newpos(un);
    for (int32_t k = 0; k < n; ++k) newpos[perm[k]] = k;
    const Pattern pp = p.permuted(newpos);
    const Pattern::Lists u = pp.lists(false, Pattern::kUpper);
    if (obj->ops.analyze(obj, n, u.cnt.data(), u.ptr.data(), u.idx.data(), npanels, width.data(),
                         rows.data(), toend.data(), ntask, taskpanel.data(),
                         taskparent.data()) != 0)
      return nullptr;
    if (permout) *permout = perm;
    return obj;
  }

  // An object analysed for the pattern p in its own order with a given
  // partition into panels (widths; supernodes of the given panel counts)
  // and tasks (panel ranges, parents).
  spchol *partitioned(const Pattern &p, const std::vector<int32_t> &width,
                      const std::vector<int32_t> &superpanels,
                      const std::vector<int32_t> &taskpanel, const std::vector<int32_t> &taskparent,
                      int32_t numthreads) {
    const int32_t n = p.n;
    int32_t failed = -1;
    spchol *obj =
        spchol_create(sys_, threads_, pool_, zpool_, math_, numthreads, n, 0, nullptr, &failed);
    if (!obj) return nullptr;
    objects_.push_back(obj);
    const int32_t np = static_cast<int32_t>(width.size());
    std::vector<int32_t> rows(np), toend(np);
    int32_t at = 0, q = 0;
    for (int32_t sp : superpanels) {
      // Rows of a supernode's first panel: its columns and the rows below
      // them in column at's structure (a dense pattern here keeps all).
      int32_t d = n - at;
      for (int32_t k = 0; k < sp; ++k, ++q) {
        rows[q] = d;
        toend[q] = sp - k;
        d -= width[q];
        at += width[q];
      }
    }
    const Pattern::Lists u = p.lists(false, Pattern::kUpper);
    if (obj->ops.analyze(obj, n, u.cnt.data(), u.ptr.data(), u.idx.data(), np, width.data(),
                         rows.data(), toend.data(), static_cast<int32_t>(taskparent.size()),
                         taskpanel.data(), taskparent.data()) != 0)
      return nullptr;
    return obj;
  }

  // Loads the lower triangle of the dense a (factor order), entries in L's
  // structure only, and factors.
  int32_t loaddense(spchol *obj, const Dense &a) {
    const int32_t n = obj->n;
    std::vector<int32_t> cnt(n), row;
    std::vector<int64_t> start(n);
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      start[j] = static_cast<int64_t>(row.size());
      for (int32_t i = 0; i <= j; ++i)
        if (a[j][i] != 0.0) {
          row.push_back(i);
          val.push_back(a[j][i]);
        }
      cnt[j] = static_cast<int32_t>(row.size() - start[j]);
    }
    return obj->ops.loadmatrix(obj, 0, cnt.data(), start.data(), row.data(), val.data());
  }

  sysenv *sys_ = nullptr;
  bufenv *pool_ = nullptr;
  bufenv *zpool_ = nullptr;
  mathenv *math_ = nullptr;
  cottont *threads_ = nullptr;
  std::vector<spchol *> objects_;
  std::string printed_;
};

// The L rows of the panels as a dense lower triangle.
inline Dense spcholtest_denseL(const spchol *obj) {
  const int32_t n = obj->n;
  Dense L(n, std::vector<double>(n, 0.0));
  for (int32_t k = 0; k < obj->npanels; ++k) {
    const int32_t w = obj->width[k], d = obj->rows[k];
    const int32_t *sub = obj->subs + obj->substart[k];
    const double *v = obj->values + obj->valstart[k];
    for (int32_t r = 0; r < d; ++r)
      for (int32_t c = 0; c < w && c <= r; ++c) L[sub[r]][sub[0] + c] = v[int64_t{r} * w + c];
  }
  return L;
}

// A symmetric positive definite matrix on the pattern: off-diagonal entries
// in [-1, 1], the diagonal one more than the row's absolute sum.
inline Dense spcholtest_spd(const Pattern &p, uint32_t seed) {
  uint64_t st = seed * 2654435761u + 1;
  auto next = [&st]() {
    st = st * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(st >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  };
  Dense a(p.n, std::vector<double>(p.n, 0.0));
  for (int32_t i = 0; i < p.n; ++i)
    for (int32_t j : p.adj[i])
      if (j < i) a[i][j] = a[j][i] = next();
  for (int32_t i = 0; i < p.n; ++i) {
    double s = 1.0;
    for (int32_t j : p.adj[i]) s += std::fabs(a[i][j]);
    a[i][i] = s;
  }
  return a;
}

inline Dense spcholtest_permuted(const Dense &a, const std::vector<int32_t> &perm) {
  const size_t n = a.size();
  Dense b(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) b[i][j] = a[perm[i]][perm[j]];
  return b;
}

}  // namespace spcholtest

#endif  // KOVRA_TESTS_MATH_SPCHOLTEST_H
