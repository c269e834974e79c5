// Whole presolve runs of small problems checked against the brute-force
// referee: the postsolved optimum of the reduced problem passes the KKT
// check of the problem as posed, a certificate proves what it claims, and
// the problem data reads back unchanged.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_WHOLE_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_WHOLE_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

namespace prtest {

inline int32_t presolve(Working &w, KeptSol &ks) {
  return reduce_presolve(&w.param, w.ctx, &ks.sol, &w.stats, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
}

inline std::vector<int32_t> kinds(const prslv_ctx *ctx) {
  std::vector<int32_t> k;
  for (int64_t r = 0; r < ctx->stknum; ++r) k.push_back(std::abs(ctx->stktypes[r]));
  return k;
}

inline bool has(const std::vector<int32_t> &k, int32_t kind) {
  return std::find(k.begin(), k.end(), kind) != k.end();
}

inline std::string describe(const Lp &lp) {
  std::string s;
  auto num = [](double v) {
    return v <= -kInf ? std::string("-inf") : v >= kInf ? std::string("inf") : std::to_string(v);
  };
  for (int i = 0; i < lp.m; ++i) {
    s += "row " + std::to_string(i) + ": [" + num(lp.blc[i]) + ", " + num(lp.buc[i]) +
         "] cc " + num(lp.cc[i]) + " :";
    for (int j = 0; j < lp.n; ++j)
      if (lp.at(i, j) != 0) s += " " + num(lp.at(i, j)) + " x" + std::to_string(j);
    s += "\n";
  }
  for (int j = 0; j < lp.n; ++j)
    s += "x" + std::to_string(j) + " in [" + num(lp.blx[j]) + ", " + num(lp.bux[j]) + "] c " +
         num(lp.cx[j]) + "\n";
  return s;
}

// What is wrong with one presolve run of lp, as text: the reduced problem's
// optimum postsolved must pass the KKT check of lp (to 1e-9) with a basis
// of m basic keys, a certificate must prove what it claims, and the
// problem data must read back unchanged.
inline std::string runfaults(const Lp &lp, void (*setup)(prslv_param *), bool kept,
                      std::vector<int32_t> *seen, double big) {
  const BruteResult truth = brute_solve(lp, big);
  Env env;
  Working w(env, lp);
  setup(&w.param);
  KeptSol ks(lp.m, lp.n);
  if (kept) {
    if (truth.status != LpStatus::Optimal) return "";
    const LpSol &t = truth.sol;
    ks.skc = t.skc, ks.skx = t.skx, ks.xc = t.xc, ks.xx = t.xx, ks.y = t.y;
    ks.slc = t.slc, ks.suc = t.suc, ks.slx = t.slx, ks.sux = t.sux;
  }
  if (presolve(w, ks) != 0) return "presolve failed\n";
  *seen = kinds(w.ctx);
  std::string f;
  const int32_t prosta = w.stats.prosta;
  if (prosta == PRSLV_PRO_PRIMINFEAS || prosta == PRSLV_PRO_DUALINFEAS) {
    if (truth.status == LpStatus::Optimal) return "certificate for a solvable problem\n";
    const bool primal = prosta == PRSLV_PRO_PRIMINFEAS;
    LpSol cert = ks.general();
    int32_t solsta = ks.sol.solsta, ps = ks.sol.prosta;
    if (postsolve(w, cert, &solsta, &ps) != 0) return "postsolve failed\n";
    f += joined(primal ? farkas_faults(lp, cert, 1e-9)
                               : ray_faults(lp, cert.xx, 1e-9));
  } else if (prosta == PRSLV_PRO_PRIMDUALFEAS) {
    if (truth.status != LpStatus::Optimal) return "solved a problem without optimum\n";
    LpSol sol = ks.general();
    int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
    if (postsolve(w, sol, &solsta, &ps) != 0) return "postsolve failed\n";
    f += joined(kkt_faults(lp, sol, 1e-9));
    if (std::fabs(lp.primalobj(sol.xx) - truth.obj) > 1e-9 * (1 + std::fabs(truth.obj)))
      f += "objective differs\n";
  } else if (prosta != 0) {
    return "status " + std::to_string(prosta) + "\n";
  } else {
    if (kept && (w.param.updateprimal || w.param.updatedual) && w.param.keepprimal &&
        w.param.keepdual) {
      f += joined(kkt_faults(reduced(w.ctx), ks.general(), 1e-9));
    }
    f += roundtrip_faults(w, lp, 1e-9, nullptr, big);
  }
  unreduce_release(&w.param, w.ctx);
  if (w.lp.bkc != lp.bkc || w.lp.blc != lp.blc || w.lp.buc != lp.buc || w.lp.bkx != lp.bkx ||
      w.lp.blx != lp.blx || w.lp.bux != lp.bux || w.lp.cx != lp.cx || w.lp.cc != lp.cc)
    f += "problem data changed\n";
  return f;
}

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_WHOLE_H
