// Test support of the LP flow: the flow's problem record and solution record
// over a small dense problem (prtest::Lp), and images of a matrix store for
// bit-for-bit comparisons.
#ifndef KOVRA_TESTS_OPTIMIZE_OPTLP_H
#define KOVRA_TESTS_OPTIMIZE_OPTLP_H

#include <gtest/gtest.h>

#include <vector>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "optimize/optdat.h"
#include "optimize/opttask.h"
#include "presolve/env.h"
#include "presolve/lp.h"

namespace optlp {

// The problem record of lp: its own arrays, A by columns with room for one
// slack column per row and a third more entries (as the flow leaves it), and
// A by rows when rows is set.
struct Task {
  Task(prtest::Env &env, const prtest::Lp &lp, bool rows = true) : sys(env.sys) {
    const int32_t m = lp.m, n = lp.n;
    t = opttask_create(env.sys, 0, m, n);
    zeroed = bufenv_create(env.sys, 64, 1);
    t->buf = env.buf;
    t->buf2 = zeroed;  // the second pool hands out zeroed buffers
    t->menv = env.menv;
    t->cfix = lp.cfix;
    for (int32_t j = 0; j < n; ++j) {
      t->c[j] = lp.cx[j];
      t->bkx[j] = lp.bkx[j];
      t->blx[j] = lp.blx[j];
      t->bux[j] = lp.bux[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      t->cc[i] = lp.cc[i];
      t->bkc[i] = lp.bkc[i];
      t->blc[i] = lp.blc[i];
      t->buc[i] = lp.buc[i];
    }
    int64_t nnz = 0;
    for (double a : lp.a) nnz += a != 0.0;
    spmat *a = spmat_create(env.sys, env.menv, n + m, m);
    spmat_allocpool(__FILE__, __LINE__, a, nnz + m + nnz / 3 + 1);
    spmat_setnvec(a, n);
    spmat_setvlen(a, m);
    for (int32_t j = 0; j < n; ++j) {
      int32_t len = 0;
      for (int32_t i = 0; i < m; ++i) len += lp.at(i, j) != 0.0;
      spmat_resizevec(a, j, len);
      int64_t p = a->ptrb[j];
      for (int32_t i = 0; i < m; ++i)
        if (lp.at(i, j) != 0.0) a->sub[p] = i, a->val[p++] = lp.at(i, j);
    }
    t->acol = a;
    if (rows) spmat_transpose(a, nullptr, 0, 0, &t->arow);
  }
  ~Task() {
    opttask_free(&t);
    bufenv_destroy(&zeroed);
  }
  Task(const Task &) = delete;
  Task &operator=(const Task &) = delete;
  sysenv *sys;
  bufenv *zeroed = nullptr;
  opttask *t = nullptr;
};

// A solution record over arrays of its own.
struct Sol {
  Sol(int32_t m, int32_t n) : s(m, n) {
    r.numcon = r.maxnumcon = m;
    r.numvar = r.maxnumvar = n;
    r.skc = s.skc.data();
    r.skx = s.skx.data();
    r.xc = s.xc.data();
    r.xx = s.xx.data();
    r.y = s.y.data();
    r.slc = s.slc.data();
    r.suc = s.suc.data();
    r.slx = s.slx.data();
    r.sux = s.sux.data();
  }
  prtest::LpSol s;
  optsol r{};
};

// Everything the store holds of its vectors, in vector order.
struct Image {
  int32_t nvec = 0, vlen = 0;
  int64_t maxsze = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> vecs;
  bool operator==(const Image &o) const {
    return nvec == o.nvec && vlen == o.vlen && maxsze == o.maxsze && vecs == o.vecs;
  }
};

inline Image image(const spmat *a) {
  Image im;
  im.nvec = a->nvec;
  im.vlen = a->vlen;
  im.maxsze = a->maxsze;
  for (int32_t i = 0; i < a->nvec; ++i) {
    std::vector<std::pair<int32_t, double>> v;
    for (int64_t p = a->ptrb[i]; p < a->ptre[i]; ++p) v.push_back({a->sub[p], a->val[p]});
    std::sort(v.begin(), v.end());
    im.vecs.push_back(v);
  }
  return im;
}

}  // namespace optlp

#endif  // KOVRA_TESTS_OPTIMIZE_OPTLP_H
