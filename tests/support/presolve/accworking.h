// Fixtures of the ACC tests of presolve: a working problem with ACCs over
// its variables (the ACC counts of the work record follow the collection),
// and the postsolve of its reduction stack with the ACC arrays of a solution.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_ACCWORKING_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_ACCWORKING_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdlib>
#include <vector>

#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/working.h"
#include "prslv/checkacc.h"
#include "prslv/postsolv.h"
#include "prslv/prlog.h"

namespace prtest {

// A working problem with ACCs over its variables: the ACC counts of the
// work record follow the collection.
struct AccWorking {
  AccWorking(prtest::Env &env, const prtest::Lp &lp) : w(env, lp) {
    acc = afcoco_create(env.sys, env.menv, lp.n, 4, 16);
    w.ctx->afcoco = acc;
    accnz.assign(lp.n, 0);
    w.work.accnz = accnz.data();
  }
  ~AccWorking() {
    prlog_solaccfree(w.env.sys, w.env.menv, &sol);
    afcoco_free(&acc);
  }
  void add(uint32_t type, const std::vector<int64_t> &idx, const std::vector<double> &alpha = {}) {
    afcoco_par *par = alpha.empty() ? nullptr
                                    : afcoco_newpar(acc, int64_t(alpha.size()), alpha.data());
    ASSERT_EQ(afcoco_grow(acc, 1, int64_t(idx.size())), 1);
    afcoco_append(acc, type, int64_t(idx.size()), par, idx.data());
    for (int64_t j : idx) accnz[j] += 1, w.islinear[j] = 0;
  }
  int32_t check(int64_t k = 0) {
    return checkpro_checkaccidx(&w.param, w.ctx, &sol, &w.stats, &w.work, k);
  }
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (int64_t r = 0; r < w.ctx->stknum; ++r) k.push_back(std::abs(w.ctx->stktypes[r]));
    return k;
  }
  // The kept solution, where certificates land.
  void keep() {
    skc.assign(w.lp.m, 0), skx.assign(w.lp.n, 0);
    xc.assign(w.lp.m, 0), y = slc = suc = xc;
    xx.assign(w.lp.n, 0), slx = sux = xx;
    sol.hassol = 1;
    sol.skc = skc.data(), sol.skx = skx.data(), sol.xc = xc.data(), sol.y = y.data();
    sol.slc = slc.data(), sol.suc = suc.data(), sol.xx = xx.data(), sol.slx = slx.data();
    sol.sux = sux.data();
  }
  prtest::Working w;
  afcoco *acc = nullptr;
  std::vector<int64_t> accnz;
  prslv_sol sol{};
  std::vector<int32_t> skc, skx;
  std::vector<double> xc, y, slc, suc, xx, slx, sux;
};

// Postsolve of one presolved ACC with the ACC arrays of a solution.
struct AccUndo {
  explicit AccUndo(AccWorking &a) : a(a), n(a.w.lp.n), m(a.w.lp.m) {
    skc.assign(m, KVR_SK_BAS), skx.assign(n, KVR_SK_FIX);
    xc.assign(m, 0), y = slc = suc = xc;
    xx.assign(n, 0), slx = sux = xx;
    for (int64_t k = 0; k < a.acc->num; ++k) {
      sp.push_back(int64_t(sp.size()));
      dp.push_back(int64_t(doty.size()));
      doty.resize(doty.size() + size_t(a.acc->n[k]), 0.0);
    }
    status.assign(sp.size(), 0);
  }
  int32_t run() {
    int32_t prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS, solsta = KVR_SOL_STA_OPTIMAL;
    return postsolv_solution(&a.w.param, a.w.ctx, &a.w.stats, &prosta, &solsta, skc.data(),
                             skx.data(), status.data(), sp.data(), xc.data(), xx.data(), y.data(),
                             doty.data(), dp.data(), slc.data(), suc.data(), slx.data(),
                             sux.data());
  }
  AccWorking &a;
  int n, m;
  std::vector<int32_t> skc, skx, status;
  std::vector<double> xc, y, slc, suc, xx, slx, sux, doty;
  std::vector<int64_t> sp, dp;
};

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_ACCWORKING_H
