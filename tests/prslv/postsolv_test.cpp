#include "prslv/postsolv.h"

#include <gtest/gtest.h>

#include <vector>

#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/working.h"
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
  for (int32_t k : {22, 25, 38, 39, 41, 42, 48, 62}) {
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
  EXPECT_DEATH(s.basis(w, solsta), "Unknown rtype: 62");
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

}  // namespace postsolv_test
