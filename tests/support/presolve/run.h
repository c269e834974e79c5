// Whole presolve runs in tests: storage for the kept solution that the
// driver maintains or writes (general and basic blocks), the reduced problem
// the driver leaves in the context (keys, bounds, costs, constant and the
// packed matrix) as an Lp the brute-force solver takes, and postsolve of a
// solution or basis of that reduced problem back to the problem as posed,
// and the problem data that a walk of the stack turns back.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_RUN_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_RUN_H

#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/lp.h"
#include "presolve/working.h"
#include "prslv/postsolv.h"
#include "prslv/prslv.h"
#include "prslv/prslvstk.h"
#include "prslv/unreduce.h"

namespace prtest {

// A kept solution with both blocks allocated; the flags say which the
// presolve maintains.
struct KeptSol {
  KeptSol(int m, int n, bool general = true, bool basic = true)
      : skc(m), skx(n), bskc(m), bskx(n), xc(m), y(m), slc(m), suc(m), bxc(m), by(m), bslc(m),
        bsuc(m), xx(n), slx(n), sux(n), snx(n), bxx(n), bslx(n), bsux(n) {
    sol.hassol = general;
    sol.skc = skc.data(), sol.skx = skx.data();
    sol.xc = xc.data(), sol.xx = xx.data(), sol.y = y.data();
    sol.slc = slc.data(), sol.suc = suc.data(), sol.slx = slx.data(), sol.sux = sux.data();
    sol.snx = snx.data();
    sol.hasbas = basic;
    sol.bskc = bskc.data(), sol.bskx = bskx.data();
    sol.bxc = bxc.data(), sol.bxx = bxx.data(), sol.by = by.data();
    sol.bslc = bslc.data(), sol.bsuc = bsuc.data(), sol.bslx = bslx.data(), sol.bsux = bsux.data();
  }
  KeptSol(const KeptSol &) = delete;
  KeptSol &operator=(const KeptSol &) = delete;

  LpSol general() const {
    LpSol s;
    s.skc = skc, s.skx = skx, s.xc = xc, s.xx = xx, s.y = y;
    s.slc = slc, s.suc = suc, s.slx = slx, s.sux = sux;
    return s;
  }
  LpSol basic() const {
    LpSol s;
    s.skc = bskc, s.skx = bskx, s.xc = bxc, s.xx = bxx, s.y = by;
    s.slc = bslc, s.suc = bsuc, s.slx = bslx, s.sux = bsux;
    return s;
  }

  prslv_sol sol{};
  std::vector<int32_t> skc, skx, bskc, bskx;
  std::vector<double> xc, y, slc, suc, bxc, by, bslc, bsuc;
  std::vector<double> xx, slx, sux, snx, bxx, bslx, bsux;
};

// The problem in the context as it stands (after presolve: the reduced one).
inline Lp reduced(const prslv_ctx *ctx) {
  const int m = ctx->numcon, n = ctx->numvar;
  Lp lp(m, n);
  lp.cc.assign(ctx->cc, ctx->cc + m);
  lp.cx.assign(ctx->cx, ctx->cx + n);
  lp.cfix = ctx->cfix;
  lp.bkc.assign(ctx->bkc, ctx->bkc + m);
  lp.blc.assign(ctx->blc, ctx->blc + m);
  lp.buc.assign(ctx->buc, ctx->buc + m);
  lp.bkx.assign(ctx->bkx, ctx->bkx + n);
  lp.blx.assign(ctx->blx, ctx->blx + n);
  lp.bux.assign(ctx->bux, ctx->bux + n);
  for (int j = 0; j < n; ++j)
    for (int64_t p = ctx->acol->ptrb[j]; p < ctx->acol->ptre[j]; ++p)
      lp.at(ctx->acol->sub[p], j) += ctx->acol->val[p];
  return lp;
}

// The working problem mid-presolve: as reduced() but without the entries of
// fixed columns and of free rows, whose terms already live in the row
// bounds and the costs.
inline Lp current(const prslv_ctx *ctx) {
  Lp lp = reduced(ctx);
  for (int j = 0; j < lp.n; ++j)
    for (int i = 0; i < lp.m; ++i)
      if (ctx->bkx[j] == KVR_BK_FX || ctx->bkc[i] == KVR_BK_FR) lp.at(i, j) = 0;
  return lp;
}

// Postsolve of a solution (or certificate) of the reduced problem in place.
inline int32_t postsolve(Working &w, LpSol &s, int32_t *solsta, int32_t *prosta) {
  return postsolv_solution(&w.param, w.ctx, &w.stats, prosta, solsta, s.skc.data(), s.skx.data(),
                           nullptr, nullptr, s.xc.data(), s.xx.data(), s.y.data(), nullptr,
                           nullptr, s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data());
}

// Postsolve of a basis in place.
inline int32_t postsolvebasis(Working &w, LpSol &s, int32_t solsta) {
  return postsolv_basis(&w.param, w.ctx, &w.stats, solsta, s.skc.data(), s.skx.data(),
                        s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                        s.slx.data(), s.sux.data());
}

// Walks the reduction stack as the solution postsolve does, on a copy of s,
// and answers the copies of keys, bounds and costs that the undo steps
// turned back: after a whole walk, the problem as posed (cfix aside).
inline Lp restored(Working &w, LpSol s, int32_t solsta) {
  postsolv_frame f{};
  int32_t prosta = 0;
  f.param = &w.param, f.ctx = w.ctx, f.stats = &w.stats;
  f.prosta = &prosta, f.solsta = &solsta;
  f.skc = s.skc.data(), f.skx = s.skx.data(), f.xc = s.xc.data(), f.xx = s.xx.data();
  f.y = s.y.data(), f.slc = s.slc.data(), f.suc = s.suc.data(), f.slx = s.slx.data();
  f.sux = s.sux.data();
  Lp out(w.ctx->numcon, w.ctx->numvar);
  EXPECT_EQ(prslv_postsetup(w.ctx, solsta, &f.pcfix, &f.pcc, &f.pcx, &f.pbkc, &f.pblc, &f.pbuc,
                            &f.pbkx, &f.pblx, &f.pbux, &f.primalscale, &f.dualscale),
            0);
  int32_t rtype, *ints;
  double *dbls;
  while (prslv_pop(w.ctx, &rtype, &ints, &dbls)) {
    const postsolv_kind &kind = postsolv_kinds()[rtype];
    if (kind.flags & POSTSOLV_PASSOVER) continue;
    if (!kind.solution) {
      ADD_FAILURE() << "no undo for kind " << rtype;
      break;
    }
    f.nint = w.ctx->stknint, f.ndbl = w.ctx->stkndbl;
    kind.solution(&f, rtype, ints, dbls);
  }
  const int m = out.m, n = out.n;
  out.bkc.assign(f.pbkc, f.pbkc + m), out.blc.assign(f.pblc, f.pblc + m);
  out.buc.assign(f.pbuc, f.pbuc + m), out.cc.assign(f.pcc, f.pcc + m);
  out.bkx.assign(f.pbkx, f.pbkx + n), out.blx.assign(f.pblx, f.pblx + n);
  out.bux.assign(f.pbux, f.pbux + n), out.cx.assign(f.pcx, f.pcx + n);
  prslv_postrelease(w.ctx, &f.pcc, &f.pcx, &f.pbkc, &f.pblc, &f.pbuc, &f.pbkx, &f.pblx, &f.pbux);
  return out;
}

// The working problem reduced so far (red, by default current(ctx)) solved
// by brute force, its optimal solution and basis postsolved: what is wrong
// with them for the problem as posed (a solution that misses the KKT
// conditions within tol, a basis without m basic keys, a status or an
// optimum that differs), as text. big stands for a missing bound in the
// brute-force solves.
inline std::string roundtrip_faults(Working &w, const Lp &org, double tol = 1e-9,
                                    const Lp *red = nullptr, double big = 1e6) {
  const BruteResult truth = brute_solve(org, big);
  const BruteResult got = brute_solve(red ? *red : current(w.ctx), big);
  if (got.status != truth.status) return "status of the reduced problem differs";
  if (truth.status != LpStatus::Optimal) return "";
  std::string f;
  if (std::fabs(got.obj - truth.obj) > tol * (1 + std::fabs(truth.obj)))
    f += "optimum " + std::to_string(got.obj) + " != " + std::to_string(truth.obj) + "\n";
  LpSol sol = got.sol, basis = got.sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  if (postsolve(w, sol, &solsta, &prosta) != 0) return f + "postsolve failed\n";
  f += joined(kkt_faults(org, sol, tol));
  if (postsolvebasis(w, basis, KVR_SOL_STA_OPTIMAL) != 0) return f + "basis postsolve failed\n";
  int32_t nbasic = 0;
  for (int32_t k : basis.skc) nbasic += k == KVR_SK_BAS;
  for (int32_t k : basis.skx) nbasic += k == KVR_SK_BAS;
  if (nbasic != org.m) f += "basic keys: " + std::to_string(nbasic) + "\n";
  return f;
}

// What is wrong with a postsolved basis as a basic solution of org: a
// basic item with a nonzero dual, or a nonbasic one off the bound its key
// names (a simplex started from it would not find it optimal).
inline std::string basis_faults(const Lp &org, const LpSol &b, double tol = 1e-9) {
  std::string f;
  const std::vector<double> xc = org.activity(b.xx);
  auto check = [&](const char *what, int32_t k, int32_t sk, double x, double lo, double up,
                   double dual) {
    const double s = tol * (1 + std::fabs(x));
    const std::string name = std::string(what) + " " + std::to_string(k);
    if (sk == KVR_SK_BAS && std::fabs(dual) > tol) f += name + ": basic with dual " + std::to_string(dual) + "\n";
    if ((sk == KVR_SK_LOW || sk == KVR_SK_FIX) && std::fabs(x - lo) > s) f += name + ": not at its lower bound\n";
    if (sk == KVR_SK_UPR && std::fabs(x - up) > s) f += name + ": not at its upper bound\n";
  };
  for (int32_t i = 0; i < org.m; ++i)
    check("row", i, b.skc[i], xc[i], org.blc[i], org.buc[i], b.slc[i] - b.suc[i]);
  for (int32_t j = 0; j < org.n; ++j)
    check("column", j, b.skx[j], b.xx[j], org.blx[j], org.bux[j], b.slx[j] - b.sux[j]);
  return f;
}

// roundtrip_faults with the postsolved basis also held to basis_faults.
inline std::string basicroundtrip_faults(Working &w, const Lp &org, double tol = 1e-9) {
  std::string f = roundtrip_faults(w, org, tol);
  const BruteResult got = brute_solve(current(w.ctx));
  if (!f.empty() || got.status != LpStatus::Optimal) return f;
  LpSol basis = got.sol;
  if (postsolvebasis(w, basis, KVR_SOL_STA_OPTIMAL) != 0) return "basis postsolve failed\n";
  return joined(kkt_faults(org, basis, tol)) + basis_faults(org, basis, tol);
}

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_RUN_H
