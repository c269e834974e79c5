#include "prslv/postsolv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/checkcon.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

namespace postsolv_test {

using prtest::kInf;

prtest::Lp smalllp() {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(1, 2) = -1;
  lp.row(0, 1, 4), lp.row(1, -kInf, 0);
  lp.col(0, 0, kInf), lp.col(1, -1, 1), lp.col(2, 2, 2);
  lp.cx = {1, -1, 0.5}, lp.cc = {0.25, 0}, lp.cfix = 3;
  return lp;
}

// The solution arrays of a postsolve, each entry distinct so that any change shows.
struct Sol {
  Sol(int m, int n) : s(m, n) {
    double v = 1;
    for (auto *x : {&s.xc, &s.y, &s.slc, &s.suc, &s.xx, &s.slx, &s.sux})
      for (double &e : *x) e = v++;
  }
  int32_t solution(prtest::Working &w, int32_t *solsta) {
    return postsolv_solution(&w.param, w.ctx, &w.stats, &prosta, solsta, s.skc.data(), s.skx.data(),
                             nullptr, nullptr, s.xc.data(), s.xx.data(), s.y.data(), nullptr,
                             nullptr, s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data());
  }
  int32_t basis(prtest::Working &w, int32_t solsta) {
    return postsolv_basis(&w.param, w.ctx, &w.stats, solsta, s.skc.data(), s.skx.data(),
                          s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                          s.slx.data(), s.sux.data());
  }
  prtest::LpSol s;
  int32_t prosta = 1;
};

void pushrec(prtest::Working &w, int32_t rtype, int64_t nint, int64_t ndbl) {
  int32_t *ints;
  double *dbls;
  ASSERT_EQ(prslv_push(w.ctx, &w.param, &w.stats, rtype, nint, ndbl, 0, 0, &ints, &dbls), 0);
  for (int64_t k = 0; k < nint; ++k) ints[k] = 0;
  for (int64_t k = 0; k < ndbl; ++k) dbls[k] = 0;
  prslv_commit(w.ctx, &w.param, &w.stats, &ints, &dbls);
}

TEST(PostsolvSetup, CopiesAndFactorsForEveryStatus) {
  prtest::Env env;
  prtest::Working w(env, smalllp());
  const double factors[9][2] = {{1, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 1},
                                {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  for (int32_t solsta = 0; solsta <= 8; ++solsta) {
    SCOPED_TRACE(solsta);
    double cfix = 0, ps = -1, ds = -1, *pcc, *pcx, *pblc, *pbuc, *pblx, *pbux;
    int32_t *pbkc, *pbkx;
    ASSERT_EQ(prslv_postsetup(w.ctx, solsta, &cfix, &pcc, &pcx, &pbkc, &pblc, &pbuc, &pbkx, &pblx,
                              &pbux, &ps, &ds),
              0);
    EXPECT_EQ(ps, factors[solsta][0]);
    EXPECT_EQ(ds, factors[solsta][1]);
    EXPECT_EQ(cfix, 3);
    EXPECT_EQ(std::vector<int32_t>(pbkc, pbkc + 2), w.lp.bkc);
    EXPECT_EQ(std::vector<int32_t>(pbkx, pbkx + 3), w.lp.bkx);
    EXPECT_EQ(std::vector<double>(pcc, pcc + 2), w.lp.cc);
    EXPECT_EQ(std::vector<double>(pblc, pblc + 2), w.lp.blc);
    EXPECT_EQ(std::vector<double>(pbuc, pbuc + 2), w.lp.buc);
    EXPECT_EQ(std::vector<double>(pcx, pcx + 3), w.lp.cx);
    EXPECT_EQ(std::vector<double>(pblx, pblx + 3), w.lp.blx);
    EXPECT_EQ(std::vector<double>(pbux, pbux + 3), w.lp.bux);
    prslv_postrelease(w.ctx, &pcc, &pcx, &pbkc, &pblc, &pbuc, &pbkx, &pblx, &pbux);
    EXPECT_EQ(pcc, nullptr);
    EXPECT_EQ(pbkx, nullptr);
  }
  double cfix, ps, ds, *pcc, *pcx, *pblc, *pbuc, *pblx, *pbux;
  int32_t *pbkc, *pbkx;
  for (int32_t bad : {-1, 9})
    EXPECT_DEATH(prslv_postsetup(w.ctx, bad, &cfix, &pcc, &pcx, &pbkc, &pblc, &pbuc, &pbkx, &pblx,
                                 &pbux, &ps, &ds),
                 "prslv_postsetup solsta=" + std::to_string(bad));
}

TEST(PostsolvWalk, EmptyStackLeavesTheSolution) {
  prtest::Env env;
  for (int m : {0, 2}) {
    prtest::Lp lp = m ? smalllp() : prtest::Lp(0, 0);
    prtest::Working w(env, lp);
    Sol s(lp.m, lp.n);
    const prtest::LpSol before = s.s;
    int32_t solsta = 1;
    EXPECT_EQ(s.solution(w, &solsta), 0);
    EXPECT_EQ(s.basis(w, solsta), 0);
    EXPECT_EQ(s.s.xx, before.xx);
    EXPECT_EQ(s.s.slc, before.slc);
    EXPECT_EQ(solsta, 1);
    EXPECT_EQ(w.stats.slotcount[PRSLV_SLOT_POSTSOLVE], 1);
    EXPECT_EQ(w.stats.slotcount[PRSLV_SLOT_BASISPOSTSOLVE], 1);
  }
}

TEST(PostsolvWalk, PassOverAndKindsWithoutUndo) {
  const postsolv_kind *kinds = postsolv_kinds();
  for (int32_t k : {20, 21}) EXPECT_EQ(kinds[k].flags & POSTSOLV_PASSOVER, POSTSOLV_PASSOVER);
  for (int32_t k : {22, 25, 38, 39, 42, 48, 62}) {
    EXPECT_EQ(kinds[k].solution, nullptr);
    EXPECT_EQ(kinds[k].basis, nullptr);
  }
  prtest::Env env;
  prtest::Working w(env, smalllp());
  Sol s(2, 3);
  pushrec(w, 62, 1, 0);
  pushrec(w, 20, 0, 0);
  pushrec(w, 21, 3, 1);
  int32_t solsta = 1;
  const prtest::LpSol before = s.s;
  w.param.loglevel = 2;
  w.param.timinglevel = 0;
  EXPECT_EQ(s.solution(w, &solsta), PRSLV_RES_NOUNDO);
  EXPECT_EQ(s.s.y, before.y);
  EXPECT_NE(env.printed.find("--- END Postsolve [24]"), std::string::npos) << env.printed;
  // The basis postsolve ends with the same code, the basis as it was.
  const prtest::LpSol kept = s.s;
  EXPECT_EQ(s.basis(w, solsta), PRSLV_RES_NOUNDO);
  EXPECT_EQ(s.s.skx, kept.skx);
  // Only passed-over records: nothing to do.
  prtest::Working w2(env, smalllp());
  pushrec(w2, 21, 0, 0);
  EXPECT_EQ(s.solution(w2, &solsta), 0);
  EXPECT_EQ(s.basis(w2, solsta), 0);
}

// A shortage of buffers for the copies ends a postsolve with 1; what was
// obtained is given back (the environment checks that nothing is left).
TEST(PostsolvWalk, NoCopiesIsOutOfSpace) {
  int failures = 0;
  for (int64_t limit = 0; limit < 60; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    prtest::Lp lp = smalllp();
    {
      prtest::Working w(env, lp);
      if (!w.ok) continue;
      Sol s(2, 3);
      int32_t solsta = 1;
      const int32_t r = s.solution(w, &solsta);
      EXPECT_TRUE(r == 0 || r == PRSLV_RES_NOSPACE) << r;
      failures += r != 0;
      EXPECT_EQ(w.stats.slotcount[PRSLV_SLOT_POSTSOLVE], 1);
    }
  }
  EXPECT_GT(failures, 0);
}

// Two cones on the variables of a 2-row, 5-variable problem: a quadratic
// cone on x0, x1, x2 and a rotated quadratic cone on x3, x4.
struct IllPosed {
  explicit IllPosed(prtest::Env &env) : w(env, lp()), s(2, 5) {
    acc = afcoco_create(env.sys, env.menv, 5, 2, 5);
    afcoco_appendrange(acc, AFCOCO_TYPE_QUAD, 3, nullptr, 0);
    afcoco_appendrange(acc, AFCOCO_TYPE_RQUAD, 2, nullptr, 3);
    w.ctx->afcoco = acc;
    for (double &v : doty) v = 9;
  }
  ~IllPosed() { afcoco_free(&acc); }
  static prtest::Lp lp() {
    prtest::Lp p(2, 5);
    p.at(0, 0) = 1, p.at(1, 4) = 1;
    p.row(0, 0, kInf), p.row(1, -1, 1);
    p.col(0, 0, kInf), p.col(1, -kInf, kInf), p.col(2, -kInf, kInf), p.col(3, 0, kInf),
        p.col(4, 2, 2);
    return p;
  }
  prtest::Working w;
  Sol s;
  afcoco *acc = nullptr;
  std::vector<int32_t> statusacc{1, 1};
  std::vector<int64_t> statusacc_p{0, 1}, doty_p{0, 3};
  std::vector<double> doty = std::vector<double>(5);
  int32_t prosta = 1, solsta = 1;
};

TEST(PostsolvIllPosed, PrimalCertificateFromADualRay) {
  prtest::Env env;
  IllPosed t(env);
  const double w[] = {2.0, -3.0};
  t.s.s.slc = {0, 1};  // a lower dual on row 0 makes it LOW; row 1 is RA
  t.s.s.suc = {0, 0};
  postsolv_primalillposed(__LINE__, &t.w.param, t.w.ctx, &t.prosta, &t.solsta, t.w.lp.bkc.data(),
                          t.w.lp.bkx.data(), t.s.s.skc.data(), t.s.s.skx.data(),
                          t.statusacc.data(), t.statusacc_p.data(), t.s.s.xc.data(),
                          t.s.s.xx.data(), t.s.s.y.data(), t.doty.data(), t.doty_p.data(),
                          t.s.s.slc.data(), t.s.s.suc.data(), t.s.s.slx.data(), t.s.s.sux.data(),
                          1, w);
  EXPECT_EQ(t.prosta, PRSLV_PRO_ILLPOSED);
  EXPECT_EQ(t.solsta, KVR_SOL_STA_PRIM_ILLPOSED_CER);
  EXPECT_EQ(t.statusacc, (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(t.doty, (std::vector<double>{0, 0, 0, 2, -3}));
  EXPECT_EQ(t.s.s.slx, (std::vector<double>{0, 0, 0, 0, 3}));
  EXPECT_EQ(t.s.s.sux, (std::vector<double>{0, 0, 0, 2, 0}));
  for (const auto *v : {&t.s.s.xc, &t.s.s.y, &t.s.s.slc, &t.s.s.xx})
    EXPECT_EQ(*v, std::vector<double>(v->size(), 0.0));
  // Keys from bound keys and duals: x3 (LO) has only an upper dual, x4 is FX.
  EXPECT_EQ(t.s.s.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS,
                                             KVR_SK_SUPBAS, KVR_SK_FIX}));
  EXPECT_EQ(t.s.s.skc, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS}));
}

TEST(PostsolvIllPosed, DualCertificateFromAPrimalDirection) {
  prtest::Env env;
  IllPosed t(env);
  const double w[] = {1.0, 0.5, -0.5};
  postsolv_dualillposed(t.w.ctx, &t.prosta, &t.solsta, t.s.s.skc.data(), t.s.s.skx.data(),
                        t.statusacc.data(), t.statusacc_p.data(), t.s.s.xc.data(), t.s.s.xx.data(),
                        t.s.s.y.data(), t.doty.data(), t.doty_p.data(), t.s.s.slc.data(),
                        t.s.s.suc.data(), t.s.s.slx.data(), t.s.s.sux.data(), 0, w);
  EXPECT_EQ(t.prosta, PRSLV_PRO_ILLPOSED);
  EXPECT_EQ(t.solsta, KVR_SOL_STA_DUAL_ILLPOSED_CER);
  EXPECT_EQ(t.statusacc, (std::vector<int32_t>{7, 1}));
  EXPECT_EQ(t.s.s.xx, (std::vector<double>{1.0, 0.5, -0.5, 0, 0}));
  EXPECT_EQ(t.s.s.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS,
                                             KVR_SK_UNK, KVR_SK_UNK}));
  EXPECT_EQ(t.s.s.skc, (std::vector<int32_t>{KVR_SK_UNK, KVR_SK_UNK}));
  EXPECT_EQ(t.doty, std::vector<double>(5, 0.0));
  for (const auto *v : {&t.s.s.xc, &t.s.s.y, &t.s.s.slc, &t.s.s.suc, &t.s.s.slx, &t.s.s.sux})
    EXPECT_EQ(*v, std::vector<double>(v->size(), 0.0));
}

TEST(PostsolvAccStatus, SizesAndStatusChecks) {
  prtest::Env env;
  IllPosed t(env);
  EXPECT_EQ(reduce_accsize(t.w.ctx, 0), 1);
  EXPECT_EQ(reduce_accsize(t.w.ctx, 1), 2);
  // Status values above 10 are fatal, on active ACCs only when asked.
  t.statusacc = {10, 11};
  EXPECT_DEATH(reduce_checkaccstatus(nullptr, 0, t.w.ctx, 1, t.statusacc.data(), t.statusacc_p.data()),
               "accidx: 1 statusacc: 11 t: 0");
  afcoco_deactivate(t.acc, 1);
  reduce_checkaccstatus(nullptr, 0, t.w.ctx, 1, t.statusacc.data(), t.statusacc_p.data());
  EXPECT_DEATH(reduce_checkaccstatus(nullptr, 0, t.w.ctx, 0, t.statusacc.data(), t.statusacc_p.data()),
               "accidx: 1 statusacc: 11 t: 0");
  int32_t solsta = 1;
  EXPECT_EQ(postsolv_solution(&t.w.param, t.w.ctx, &t.w.stats, &t.prosta, &solsta,
                              t.s.s.skc.data(), t.s.s.skx.data(), t.statusacc.data(),
                              t.statusacc_p.data(), t.s.s.xc.data(), t.s.s.xx.data(),
                              t.s.s.y.data(), t.doty.data(), t.doty_p.data(), t.s.s.slc.data(),
                              t.s.s.suc.data(), t.s.s.slx.data(), t.s.s.sux.data()),
            0);
}

TEST(Unreduce, ReleaseRestoresTheProblemAndEmptiesTheStack) {
  prtest::Env env;
  prtest::Working w(env, smalllp());
  const prtest::Lp org = w.lp;
  ASSERT_EQ(prslv_saveorg(w.ctx), 0);
  pushrec(w, 9, 2, 1);
  pushrec(w, 1, 3, 3);
  // Presolve's edits of keys, bounds and costs.
  w.lp.row(0, 1, 1), w.lp.row(1, -kInf, kInf), w.lp.cc = {0, 7};
  w.lp.col(0, 0, 0), w.lp.col(2, -kInf, kInf), w.lp.cx = {0, 0, 9};
  w.ctx->cfix = -4;
  unreduce_release(&w.param, w.ctx);
  EXPECT_EQ(w.ctx->cfix, org.cfix);
  EXPECT_EQ(w.lp.bkc, org.bkc);
  EXPECT_EQ(w.lp.blc, org.blc);
  EXPECT_EQ(w.lp.buc, org.buc);
  EXPECT_EQ(w.lp.cc, org.cc);
  EXPECT_EQ(w.lp.bkx, org.bkx);
  EXPECT_EQ(w.lp.blx, org.blx);
  EXPECT_EQ(w.lp.bux, org.bux);
  EXPECT_EQ(w.lp.cx, org.cx);
  EXPECT_EQ(prslv_numreductions(w.ctx), 0);
  // An empty problem has nothing saved and nothing to put back.
  prtest::Working e(env, prtest::Lp(0, 0));
  ASSERT_EQ(prslv_saveorg(e.ctx), 0);
  EXPECT_EQ(e.ctx->orgval, nullptr);
  unreduce_release(&e.param, e.ctx);
}


// ---- Sequences of reductions on random problems ----
//
// A random problem goes through the initial batches and then through random
// reductions, each applied only where it is justified: empty and singleton
// rows, redundant row sides, empty columns at the bound their cost prefers,
// and rows and variables fixed at a bound that every optimum keeps (the
// problem with that side reversed is strictly better or unbounded, checked
// by brute force). After every step the bookkeeping must match a recount.
// The reduced problem must then have the original's optimum, and its
// solution and basis must postsolve to an optimal solution and a basis of
// the original; a certificate found on the way must prove what it claims.
// With a kept solution (the original's optimum), every step must keep it
// optimal for the problem as it stands.

struct Sequence {
  Sequence(prtest::Env &env, const prtest::Lp &lp, bool keep, std::mt19937 &rng)
      : org(lp), w(env, lp), ks(lp.m, lp.n, true, !keep), keep(keep), rng(rng) {
    EXPECT_EQ(prslv_saveorg(w.ctx), 0);
    EXPECT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &arow), 1);
    if (keep) w.param.updateprimal = w.param.updatedual = w.param.keepprimal = 1;
  }
  ~Sequence() { spmat_free(&arow); }

  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(rng); }
  bool clear() const { return w.stats.prosta == 0; }
  prslv_ctx *ctx() { return w.ctx; }
  void row(int32_t i, int32_t *len, const int32_t **cols, const double **vals) const {
    *len = int32_t(arow->ptre[i] - arow->ptrb[i]);
    *cols = arow->sub + arow->ptrb[i];
    *vals = arow->val + arow->ptrb[i];
  }

  int32_t batches();
  // Applies one reduction: 0 and *done when none applies.
  int32_t step(bool *done);
  void check(const char *what);

  prtest::Lp org;
  prtest::Working w;
  prtest::KeptSol ks;
  bool keep;
  std::mt19937 &rng;
  spmat *arow = nullptr;  // A by rows, every entry
};

void Sequence::check(const char *what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(prtest::joined(w.faults()), "");
  if (keep) {
    EXPECT_EQ(prtest::joined(prtest::kkt_faults(prtest::current(w.ctx), ks.general(), 1e-9)), "");
  }
}

// The driver's order: free rows and fixed variables with counts of every
// entry, the singleton batch at times, then activity bounds from scratch.
int32_t Sequence::batches() {
  const int32_t m = org.m, n = org.n;
  std::fill(w.connz.begin(), w.connz.end(), 0);
  for (int32_t j = 0; j < n; ++j) {
    w.varnz[j] = int32_t(w.acol->ptre[j] - w.acol->ptrb[j]);
    for (int64_t p = w.acol->ptrb[j]; p < w.acol->ptre[j]; ++p) w.connz[w.acol->sub[p]] += 1;
  }
  std::vector<int32_t> list;
  for (int32_t i = 0; i < m; ++i)
    if (org.bkc[i] == KVR_BK_FR) list.push_back(i);
  int32_t r = prlog_removefreecons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, arow,
                                   int32_t(list.size()), list.data());
  if (r) return r;
  list.clear();
  for (int32_t j = 0; j < n; ++j)
    if (org.bkx[j] == KVR_BK_FX) list.push_back(j);
  r = prlog_removefixedvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, int32_t(list.size()),
                            list.data());
  if (r) return r;
  // A crossed variable is left to the first step.
  bool crossed = false;
  for (int32_t j = 0; j < n; ++j) crossed |= org.bkx[j] == KVR_BK_RA && org.blx[j] > org.bux[j];
  if (!crossed && pick(2) == 0) {
    std::vector<int32_t> rows, vars;
    std::vector<double> vals;
    std::vector<bool> taken(n, false);
    for (int32_t i = 0; i < m; ++i) {
      if (org.bkc[i] == KVR_BK_FR || w.connz[i] != 1) continue;
      int32_t j;
      double a;
      checkcon_findsingleton(w.ctx, arow, i, &j, &a);
      if (taken[j]) continue;
      taken[j] = true;
      rows.push_back(i), vars.push_back(j), vals.push_back(a);
    }
    r = prlog_consingletons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, int32_t(rows.size()),
                            rows.data(), vars.data(), vals.data());
    if (r || !clear()) return r;
  }
  const prtest::Recount fresh = prtest::recount(w.ctx);
  std::copy(fresh.ncilax.begin(), fresh.ncilax.end(), w.ncilax.begin());
  std::copy(fresh.nciuax.begin(), fresh.nciuax.end(), w.nciuax.begin());
  std::copy(fresh.lax.begin(), fresh.lax.end(), w.lax.begin());
  std::copy(fresh.uax.begin(), fresh.uax.end(), w.uax.begin());
  return 0;
}

// Whether every optimum (of value best) of the problem as it stands keeps
// a side: the problem with that side reversed is strictly better or
// unbounded.
bool seqbinding(const prtest::Lp &reversed, double best) {
  const prtest::BruteResult r = prtest::brute_solve(reversed);
  return r.status == prtest::LpStatus::Unbounded ||
         (r.status == prtest::LpStatus::Optimal && r.obj < best - 1e-7);
}

int32_t Sequence::step(bool *done) {
  const int32_t m = org.m, n = org.n;
  prslv_ctx *c = w.ctx;
  // Crossed bounds are found before anything else looks at the variable.
  for (int32_t j = 0; j < n; ++j) {
    if (c->bkx[j] == KVR_BK_RA && c->blx[j] > c->bux[j] + w.param.tolx) {
      *done = false;
      return prlog_rangedvarinfeas(&w.param, w.ctx, &ks.sol, &w.stats, j);
    }
  }
  std::vector<std::function<int32_t()>> cands;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = c->bkc[i];
    if (bk == KVR_BK_FR) continue;
    if (w.connz[i] == 0) {
      cands.push_back([this, i] {
        return prlog_emptycon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, w.lax.data(),
                              w.uax.data(), i);
      });
      continue;
    }
    if (w.connz[i] == 1) {
      cands.push_back([this, i] {
        int32_t j;
        double a;
        checkcon_findsingleton(w.ctx, arow, i, &j, &a);
        std::vector<int32_t> rows;
        std::vector<double> vals;
        w.colof(j, &rows, &vals);
        return prlog_singletonrow(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, i, j,
                                  int32_t(rows.size()), rows.data(), vals.data());
      });
    }
    // Sides the activity bounds imply; with a kept solution only strictly,
    // so that the side carries no dual.
    const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
    const bool droplo = lo && w.ncilax[i] == 0 &&
                        (keep ? w.lax[i] > c->blc[i] : w.lax[i] >= c->blc[i]);
    const bool dropup = up && w.nciuax[i] == 0 &&
                        (keep ? w.uax[i] < c->buc[i] : w.uax[i] <= c->buc[i]);
    // A side the row does not have may go too; one side alone only from a
    // ranged row.
    const int32_t dl = droplo || !lo, du = dropup || !up;
    if ((dl && du) || (bk == KVR_BK_RA && (droplo || dropup))) {
      cands.push_back([this, i, dl, du] {
        int32_t len, refused = 0;
        const int32_t *cols;
        const double *vals;
        row(i, &len, &cols, &vals);
        const int32_t r = prlog_removecon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, i, len,
                                          cols, vals, dl, du, &refused);
        EXPECT_EQ(refused, 0);
        return r;
      });
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = c->bkx[j];
    if (bk == KVR_BK_FX || w.varnz[j] != 0) continue;
    // An empty column goes to the bound its cost prefers, or proves the
    // problem unbounded in the direction its cost improves.
    const double cost = c->cx[j];
    const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
    const int32_t atlower = cost > 0 || (cost == 0 && lo) ? 1 : 0;
    if (atlower ? !lo && cost != 0 : !up && cost != 0) {
      cands.push_back([this, j, atlower] {
        std::vector<int32_t> rows;
        std::vector<double> vals;
        w.colof(j, &rows, &vals);
        std::vector<int32_t> none(org.m, org.m + org.n);
        std::vector<double> zero(org.m, 0.0);
        return prlog_vardualinfeas(&w.param, w.ctx, &ks.sol, &w.stats, atlower ? -1.0 : 1.0,
                                   &w.work, j, int32_t(rows.size()), rows.data(), vals.data(),
                                   none.data(), none.data(), zero.data(), zero.data());
      });
      continue;
    }
    if (bk != KVR_BK_FR && !prlog_fixvarallowed(&w.param, c, &ks.sol, j, atlower)) {
      EXPECT_EQ(cost, 0) << "a kept optimum off the bound its cost prefers";
      continue;
    }
    cands.push_back([this, j, atlower] {
      std::vector<int32_t> rows;
      std::vector<double> vals;
      w.colof(j, &rows, &vals);
      return prlog_fixvar(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, j, int32_t(rows.size()),
                          rows.data(), vals.data(), atlower, 0);
    });
  }
  // At times one row or variable side that every optimum keeps.
  if (pick(2) == 0) {
    const prtest::Lp cur = prtest::current(c);
    const prtest::BruteResult now = prtest::brute_solve(cur);
    const int32_t k = pick(m + n), atlower = pick(2);
    if (now.status == prtest::LpStatus::Optimal && k < m && c->bkc[k] != KVR_BK_FR &&
        c->bkc[k] != KVR_BK_FX && w.connz[k] > 0 &&
        (atlower ? prslv_haslower(c->bkc[k]) : prslv_hasupper(c->bkc[k]))) {
      prtest::Lp rev = cur;
      if (atlower) rev.row(k, -kInf, c->blc[k]);
      else rev.row(k, c->buc[k], kInf);
      if (seqbinding(rev, now.obj)) {
        EXPECT_EQ(prlog_fixconallowed(&w.param, c, &ks.sol, &w.work, k, atlower), 1);
        cands.push_back([this, k, atlower] {
          return prlog_fixconatbound(__FILE__, __LINE__, &w.param, w.ctx, &ks.sol, &w.stats,
                                     &w.work, k, atlower);
        });
      }
    }
    const int32_t j = k - m;
    if (now.status == prtest::LpStatus::Optimal && j >= 0 && c->bkx[j] != KVR_BK_FX &&
        w.varnz[j] > 0 && (atlower ? prslv_haslower(c->bkx[j]) : prslv_hasupper(c->bkx[j]))) {
      prtest::Lp rev = cur;
      if (atlower) rev.col(j, -kInf, c->blx[j]);
      else rev.col(j, c->bux[j], kInf);
      if (seqbinding(rev, now.obj)) {
        EXPECT_EQ(prlog_fixvarallowed(&w.param, c, &ks.sol, j, atlower), 1);
        cands.push_back([this, j, atlower] {
          std::vector<int32_t> rows;
          std::vector<double> vals;
          w.colof(j, &rows, &vals);
          return prlog_fixvar(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 12, j,
                              int32_t(rows.size()), rows.data(), vals.data(), atlower, 0);
        });
      }
    }
  }
  *done = cands.empty();
  return cands.empty() ? 0 : cands[pick(int(cands.size()))]();
}

void seqexpectrestored(const prtest::Lp &got, const prtest::Lp &org) {
  EXPECT_EQ(got.bkc, org.bkc);
  EXPECT_EQ(got.blc, org.blc);
  EXPECT_EQ(got.buc, org.buc);
  EXPECT_EQ(got.cc, org.cc);
  EXPECT_EQ(got.bkx, org.bkx);
  EXPECT_EQ(got.blx, org.blx);
  EXPECT_EQ(got.bux, org.bux);
  EXPECT_EQ(got.cx, org.cx);
}

int32_t seqnumbasic(const prtest::LpSol &s) {
  int32_t count = 0;
  for (int32_t k : s.skc) count += k == KVR_SK_BAS;
  for (int32_t k : s.skx) count += k == KVR_SK_BAS;
  return count;
}

TEST(PostsolvSequences, ReducedProblemsPostsolveToOptima) {
  std::mt19937 rng(42);
  std::set<int32_t> kinds;
  int optimal = 0, infeasible = 0, unbounded = 0, kept = 0, crossed = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    prtest::Lp lp = prtest::random_lp(rng, 4, 5);
    if (round % 10 == 9) {  // a ranged variable whose bounds cross
      const int j = std::uniform_int_distribution<int>(0, lp.n - 1)(rng);
      lp.bkx[j] = KVR_BK_RA, lp.blx[j] = 2, lp.bux[j] = 1;
    }
    const prtest::BruteResult truth = prtest::brute_solve(lp);
    const bool keep = round % 3 == 2 && truth.status == prtest::LpStatus::Optimal;
    prtest::Env env;
    Sequence q(env, lp, keep, rng);
    if (keep) {
      const prtest::LpSol &t = truth.sol;
      q.ks.skc = t.skc, q.ks.skx = t.skx, q.ks.xc = t.xc, q.ks.xx = t.xx, q.ks.y = t.y;
      q.ks.slc = t.slc, q.ks.suc = t.suc, q.ks.slx = t.slx, q.ks.sux = t.sux;
      kept += 1;
    }
    ASSERT_EQ(q.batches(), 0);
    if (q.clear()) q.check("batches");
    for (bool done = false; q.clear() && !done && !HasFailure();) {
      ASSERT_EQ(q.step(&done), 0);
      if (q.clear()) q.check("step");
    }
    if (HasFailure()) return;
    for (int64_t r = 0; r < q.ctx()->stknum; ++r) kinds.insert(std::abs(q.ctx()->stktypes[r]));

    const int32_t prosta = q.w.stats.prosta;
    if (prosta == PRSLV_PRO_PRIMINFEAS || prosta == PRSLV_PRO_DUALINFEAS) {
      ASSERT_FALSE(keep);
      const bool primal = prosta == PRSLV_PRO_PRIMINFEAS;
      crossed += round % 10 == 9;
      (primal ? infeasible : unbounded) += 1;
      if (primal) {
        EXPECT_EQ(truth.status, prtest::LpStatus::Infeasible);
      } else {
        EXPECT_NE(truth.status, prtest::LpStatus::Optimal);
      }
      for (prtest::LpSol cert : {q.ks.general(), q.ks.basic()}) {
        int32_t solsta = primal ? KVR_SOL_STA_PRIM_INFEAS_CER : KVR_SOL_STA_DUAL_INFEAS_CER;
        int32_t ps = prosta;
        ASSERT_EQ(prtest::postsolve(q.w, cert, &solsta, &ps), 0);
        if (primal) {
          EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, cert)), "");
        } else {
          EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, cert.xx)), "");
        }
      }
      seqexpectrestored(prtest::restored(q.w, q.ks.general(), KVR_SOL_STA_PRIM_INFEAS_CER), lp);
      continue;
    }
    ASSERT_EQ(prosta, 0);
    const prtest::BruteResult red = prtest::brute_solve(prtest::current(q.ctx()));
    ASSERT_EQ(red.status, truth.status);
    if (red.status != prtest::LpStatus::Optimal) continue;
    optimal += 1;
    EXPECT_NEAR(red.obj, truth.obj, 1e-9);
    prtest::LpSol sol = red.sol, basis = red.sol;
    int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
    ASSERT_EQ(prtest::postsolve(q.w, sol, &solsta, &ps), 0);
    EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-9)), "");
    EXPECT_NEAR(lp.primalobj(sol.xx), truth.obj, 1e-9);
    ASSERT_EQ(prtest::postsolvebasis(q.w, basis, KVR_SOL_STA_OPTIMAL), 0);
    EXPECT_EQ(seqnumbasic(basis), lp.m);
    seqexpectrestored(prtest::restored(q.w, red.sol, KVR_SOL_STA_OPTIMAL), lp);
  }
  // Every reduction of the sequences, and each kind of finding, occurred.
  for (int32_t k : {1, 2, 3, 4, 6, 9, 10, 11, 12, 17, 30, 31, 32})
    EXPECT_EQ(kinds.count(k), 1u) << k;
  EXPECT_GT(optimal, 100);
  EXPECT_GT(infeasible, 20);
  EXPECT_GT(crossed, 50);
  EXPECT_GT(unbounded, 10);
  EXPECT_GT(kept, 50);
}


// The largest bound violation of x and its activity.
double seqviolation(const prtest::Lp &lp, const std::vector<double> &x) {
  const std::vector<double> xc = lp.activity(x);
  double v = 0;
  for (int i = 0; i < lp.m; ++i) {
    if (prtest::haslo(lp.bkc[i])) v = std::max(v, lp.blc[i] - xc[i]);
    if (prtest::hasup(lp.bkc[i])) v = std::max(v, xc[i] - lp.buc[i]);
  }
  for (int j = 0; j < lp.n; ++j) {
    if (prtest::haslo(lp.bkx[j])) v = std::max(v, lp.blx[j] - x[j]);
    if (prtest::hasup(lp.bkx[j])) v = std::max(v, x[j] - lp.bux[j]);
  }
  return v;
}

// A singleton row whose bound crosses its variable's bound by less than tolx
// (in row units) is absorbed: the variable is fixed where the two meet. The
// problem as posed is infeasible by that much, so the postsolved point
// violates its bounds by at most tolx, and the complementarity products and
// the duality gap are that violation times duals of order 1 (up to 1/a).
TEST(PostsolvSingletons, CrossingWithinTheTolerance) {
  struct Case {
    const char *name;
    double a, rowlo, rowup, collo, colup;
    bool batch;  // the initial batch instead of the single reduction
  } cases[] = {
      {"2 x <= 2 - 1e-7 on [1, 3]", 2, -kInf, 2 - 1e-7, 1, 3, false},
      {"2 x <= 2 - 1e-7 on [1, 3], batch", 2, -kInf, 2 - 1e-7, 1, 3, true},
      {"0.01 x <= 0.01 - 5e-7 on x >= 1", 0.01, -kInf, 0.01 - 5e-7, 1, kInf, false},
      {"-x >= -1 + 5e-7 on x >= 1", -1, -1 + 5e-7, kInf, 1, kInf, false},
      {"-x >= -1 + 5e-7 on x >= 1, batch", -1, -1 + 5e-7, kInf, 1, kInf, true},
      {"x = 2 + 4e-7 on [0, 2]", 1, 2 + 4e-7, 2 + 4e-7, 0, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 the singleton on x0; row 1: x0 + x1 >= 2 with x1 in [0, 4];
    // min -x0 + x1 with a cost on row 0.
    prtest::Lp lp(2, 2);
    lp.at(0, 0) = c.a, lp.at(1, 0) = 1, lp.at(1, 1) = 1;
    lp.row(0, c.rowlo, c.rowup), lp.row(1, 2, kInf);
    lp.col(0, c.collo, c.colup), lp.col(1, 0, 4);
    lp.cx = {-1, 1}, lp.cc = {0.5, 0};
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(2, 2);
    if (c.batch) {
      const int32_t row = 0, var = 0;
      ASSERT_EQ(prlog_consingletons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 1, &row, &var,
                                    &c.a),
                0);
    } else {
      std::vector<int32_t> rows;
      std::vector<double> vals;
      w.colof(0, &rows, &vals);
      ASSERT_EQ(prlog_singletonrow(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 0,
                                   int32_t(rows.size()), rows.data(), vals.data()),
                0);
      EXPECT_EQ(prtest::joined(w.faults()), "");
    }
    ASSERT_EQ(w.stats.prosta, 0);
    EXPECT_EQ(w.lp.bkx[0], KVR_BK_FX);
    EXPECT_EQ(w.lp.bkc[0], KVR_BK_FR);
    const prtest::BruteResult red = prtest::brute_solve(prtest::current(w.ctx));
    ASSERT_EQ(red.status, prtest::LpStatus::Optimal);
    prtest::LpSol sol = red.sol, basis = red.sol;
    int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
    ASSERT_EQ(prtest::postsolve(w, sol, &solsta, &ps), 0);
    EXPECT_LE(seqviolation(lp, sol.xx), w.param.tolx);
    EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-6 / std::fabs(c.a) * 4)), "");
    ASSERT_EQ(prtest::postsolvebasis(w, basis, KVR_SOL_STA_OPTIMAL), 0);
    EXPECT_EQ(seqnumbasic(basis), lp.m);
  }
}

}  // namespace postsolv_test
