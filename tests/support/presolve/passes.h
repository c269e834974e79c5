// The detection passes of presolve on a working problem: A by rows beside
// the context's columns, a stack buffer of the size the driver reserves, a
// kept solution, and one call per pass. The passes run on the work record
// as it stands; queueall() puts every row on the work set as the check loop
// does before its turns.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_PASSES_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_PASSES_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/checkcon.h"
#include "prslv/checkdbl.h"
#include "prslv/checkpro.h"
#include "prslv/dupcon.h"
#include "prslv/dupvar.h"
#include "prslv/linblk.h"
#include "prslv/prlog.h"

namespace prtest {

struct Passes {
  Passes(Env &env, const Lp &lp) : w(env, lp), ks(lp.m, lp.n) {
    EXPECT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &arow), 1);
    int64_t lindep = 0;
    linblk_worksize(w.ctx, &lindep);
    const int64_t bytes =
        std::max({checkpro_worksize(w.ctx), checkpro_worksize2(w.ctx), dupvar_worksize(w.ctx),
                  lindep, checkdbl_worksize(w.ctx)});
    stk = stkbuf_create(env.sys, 100, uint64_t(bytes), 8, 100, 0, 0, 0, 0);
  }
  ~Passes() {
    stkbuf_destroy(&stk);
    spmat_free(&arow);
  }
  Passes(const Passes &) = delete;
  Passes &operator=(const Passes &) = delete;

  // The driver's first batches: free rows and fixed variables leave, then
  // the activity bounds are counted afresh.
  int32_t batches() {
    // The batches count every entry.
    std::fill(w.connz.begin(), w.connz.end(), 0);
    for (int32_t j = 0; j < w.lp.n; ++j) {
      w.varnz[j] = int32_t(w.acol->ptre[j] - w.acol->ptrb[j]);
      for (int64_t p = w.acol->ptrb[j]; p < w.acol->ptre[j]; ++p) w.connz[w.acol->sub[p]] += 1;
    }
    std::vector<int32_t> list;
    for (int32_t i = 0; i < w.lp.m; ++i)
      if (w.lp.bkc[i] == KVR_BK_FR) list.push_back(i);
    int32_t r = prlog_removefreecons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow,
                                     int32_t(list.size()), list.data());
    list.clear();
    for (int32_t j = 0; j < w.lp.n; ++j)
      if (w.lp.bkx[j] == KVR_BK_FX) list.push_back(j);
    if (r == 0)
      r = prlog_removefixedvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, int32_t(list.size()),
                                list.data());
    const Recount fresh = recount(w.ctx);
    std::copy(fresh.ncilax.begin(), fresh.ncilax.end(), w.ncilax.begin());
    std::copy(fresh.nciuax.begin(), fresh.nciuax.end(), w.nciuax.begin());
    std::copy(fresh.lax.begin(), fresh.lax.end(), w.lax.begin());
    std::copy(fresh.uax.begin(), fresh.uax.end(), w.uax.begin());
    return r;
  }
  void queueall() {
    for (int32_t i = w.lp.m - 1; i >= 0; --i)
      if (w.lp.bkc[i] != KVR_BK_FR) prslv_queuecon(&w.queue, i);
  }
  int32_t checkcons() {
    return checkcon_checkcons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk);
  }
  int32_t colsingletons(int32_t i) {
    return checkcon_colsingletons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, i, stk);
  }
  int32_t singletonvars() {
    return checkpro_singletonvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk);
  }
  int32_t emptyvars() { return checkpro_emptyvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work); }
  int32_t checkproblem(void *handle = nullptr, prslv_progressfn fn = nullptr) {
    return checkpro_checkproblem(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk, handle,
                                 fn);
  }
  int32_t checkinitial(void *handle = nullptr, prslv_progressfn fn = nullptr) {
    return checkpro_checkinitial(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, &arow, stk, handle,
                                 fn);
  }
  int32_t doubletonvars() {
    return checkpro_doubletonvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk);
  }
  int32_t dupvars(int32_t *ncls = nullptr, int32_t *head = nullptr, int32_t *next = nullptr) {
    return dupvar_check(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, ncls, head, next, stk);
  }
  int32_t lindep(void *handle = nullptr, prslv_progressfn fn = nullptr) {
    return linblk_check(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk, handle, fn);
  }
  int32_t dupcons() { return dupcon_check(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow, stk); }
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (int64_t r = 0; r < w.ctx->stknum; ++r) k.push_back(std::abs(w.ctx->stktypes[r]));
    return k;
  }

  Working w;
  KeptSol ks;
  spmat *arow = nullptr;  // A by rows, every entry
  stkbuf *stk = nullptr;
};

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_PASSES_H
