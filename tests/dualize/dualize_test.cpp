// The dual of small LPs: formed (compact and standard), solved by the primal
// simplex, mapped back and checked on the primal problem against a
// brute-force optimum; compaction and reordering; certificates.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "../simplex/psimplextest.h"

#include "dualize/dualize.h"

namespace dualizetest {

using psimplextest::Problem;
using simplextest::Column;

constexpr int32_t LO = SIMPLEX_BK_LO, UP = SIMPLEX_BK_UP, FX = SIMPLEX_BK_FX,
                  FR = SIMPLEX_BK_FR, RA = SIMPLEX_BK_RA;

// The primal problem in its own arrays, with its dual formed over them.
struct Dual {
  simplextest::Env env;
  Problem p;
  simplextest::Matrix A, At;
  simplex_param param = simplextest::defaultparam();
  simplex_info info;
  std::vector<int32_t> bkc, skc, bkx, skx;
  std::vector<double> blc, buc, blx, bux, c, cc, rw, xc, xx, y, slc, suc, slx, sux, roww, colw;
  dualizer *d = nullptr;
  // The dual as getdual hands it out.
  int32_t M = 0, N = 0;
  spmat *DA = nullptr, *DAt = nullptr;
  int32_t *dbkc, *dskc, *dbkx, *dskx;
  double *dblc, *dbuc, *dblx, *dbux, *dcc, *dc, *drw, *dxc, *dxx, *dy, *dslc, *dsuc, *dslx,
      *dsux, *droww, *dcolw;
  double dcfix = 0.0;

  Dual(const Problem &prob, int32_t method, int32_t hotstart = 0)
      : p(prob), A(env, prob.m, prob.cols), info(simplextest::resetinfo(env.sys)) {
    At = A.transpose();
    const int32_t m = p.m, n = p.n;
    bkc = p.bkc, blc = p.blc, buc = p.buc, bkx = p.bkx, blx = p.blx, bux = p.bux;
    c = p.cx, cc = p.cc;
    skc.assign(m, 0), skx.assign(n, 0);
    for (auto *v : {&rw, &xc, &y, &slc, &suc, &roww}) v->assign(m, 0.0);
    for (auto *v : {&xx, &slx, &sux, &colw}) v->assign(n, 0.0);
    EXPECT_EQ(dualize_form(env.sys, &param, &d, method, hotstart, m, n, &info, A.a, At.a,
                           bkc.data(), skc.data(), blc.data(), buc.data(), bkx.data(), skx.data(),
                           blx.data(), bux.data(), c.data(), cc.data(), rw.data(), xc.data(),
                           xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                           roww.data(), colw.data(), 0.25),
              0);
  }
  ~Dual() { dualize_free(&d); }

  void getdual(int32_t *prosta, int32_t *solsta) {
    dualize_getdual(env.sys, d, &info, &param, 1, prosta, solsta, &M, &N, &DA, &DAt, &dbkc,
                    &dskc, &dblc, &dbuc, &dbkx, &dskx, &dblx, &dbux, &dcc, &dc, &dcfix, &drw,
                    &dxc, &dxx, &dy, &dslc, &dsuc, &dslx, &dsux, &droww, &dcolw);
  }
  // Solves the dual with the primal simplex, leaves its solution in the
  // dual's arrays and returns the dual objective.
  double solvedual(int32_t *prosta, int32_t *solsta) {
    psimplextest::Entry e(
        psimplextest::fromarrays(M, N, DA, dbkc, dblc, dbuc, dbkx, dblx, dbux, dcc, dc));
    e.optimize();
    EXPECT_EQ(e.info.resp, 0);
    e.copyto(dskc, dxc, dy, dslc, dsuc, dskx, dxx, dslx, dsux);
    *prosta = e.prosta, *solsta = e.solsta;
    info.solvalid = 1;
    return dcfix + e.objective();
  }
  void getprimal(int32_t *prosta, int32_t *solsta) {
    int32_t m2 = -1, n2 = -1;
    spmat *a2 = nullptr;
    // At, keys, bounds, costs, cfix and every solution array: not asked for.
    dualize_getprimal(env.sys, d, &param, &info, 1, prosta, solsta, &m2, &n2, &a2, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(m2, p.m);
    EXPECT_EQ(n2, p.n);
    EXPECT_EQ(a2, A.a);
  }
  double objective() const {
    double z = 0.25;
    for (int32_t i = 0; i < p.m; ++i) z += p.cc[i] * xc[i];
    for (int32_t j = 0; j < p.n; ++j) z += p.cx[j] * xx[j];
    return z;
  }
  int32_t basics() const {
    int32_t b = 0;
    for (int32_t k : skc) b += k == SIMPLEX_SK_BS;
    for (int32_t k : skx) b += k == SIMPLEX_SK_BS;
    return b;
  }
  double kkt() const {
    psimplextest::Solver s(p);
    s.xc = xc, s.xx = xx, s.y = y;
    return psimplextest::kkt(s);
  }
  // Switch, solve the dual, map back: the dual's optimum is -ref and the
  // primal one comes back optimal with m basic keys and the caller's
  // tolerances.
  void expectoptimum(double ref) {
    const double tolx = param.tolx[1], tols = param.tols[1];
    int32_t prosta = 0, solsta = 0;
    getdual(&prosta, &solsta);
    EXPECT_EQ(param.tolx[1], tols);
    const double dualobj = solvedual(&prosta, &solsta);
    ASSERT_EQ(solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(dualobj, -ref, 1e-8 * (1.0 + std::fabs(ref)));
    getprimal(&prosta, &solsta);
    EXPECT_EQ(solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(param.tolx[1], tolx);
    EXPECT_EQ(param.tols[1], tols);
    EXPECT_NEAR(objective(), ref, 1e-8 * (1.0 + std::fabs(ref)));
    EXPECT_LT(kkt(), 1e-8);
    EXPECT_EQ(basics(), p.m);
  }
};

// Every bound key on rows and on columns: a ranged row with equal bounds, a
// free row, a fixed row; free, fixed, upper-bounded, ranged and lower-bounded
// columns.
Problem everykey() {
  Problem p;
  p.m = 5, p.n = 5;
  p.cols = {{{0, 1.0}, {1, 1.0}, {3, 1.0}},
            {{0, 1.0}, {2, 1.0}, {3, -1.0}, {4, 1.0}},
            {{1, 1.0}, {2, -1.0}, {4, 2.0}},
            {{0, 2.0}, {1, -1.0}, {2, 1.0}, {3, 1.0}},
            {{0, -1.0}, {4, 1.0}}};
  p.bkc = {RA, FR, FX, LO, RA}, p.blc = {-2, 0, 1, -5, 1}, p.buc = {3, 0, 1, 0, 1};
  p.bkx = {FR, FX, UP, RA, LO}, p.blx = {0, 0.5, 0, -1, 0}, p.bux = {0, 0.5, 4, 2, 0};
  p.cx = {1, 1, -1, -2, 0.5}, p.cc = {0, 0.5, 0, 0, -0.25};
  return p;
}

TEST(Dualize, DualOptimumMapsBackToThePrimalOptimum) {
  std::vector<std::pair<std::string, Problem>> cases = {{"textbook", psimplextest::textbook()},
                                                        {"everykey", everykey()}};
  for (uint32_t seed = 1; seed <= 6; ++seed)
    cases.push_back({"random" + std::to_string(seed), psimplextest::randomproblem(3, 5, 2, seed)});
  for (const auto &[name, prob] : cases) {
    const double ref = psimplextest::bruteforce(prob) + 0.25;
    ASSERT_LT(ref, 1e300) << name;
    for (int32_t method : {DUALIZE_COMPACT, DUALIZE_STANDARD}) {
      SCOPED_TRACE(name + " method " + std::to_string(method));
      Dual t(prob, method);
      t.expectoptimum(ref);
    }
  }
}

// x + y >= 3, x + y <= 1: the dual is unbounded and its ray is a Farkas
// certificate of the primal.
TEST(Dualize, UnboundedDualGivesAPrimalInfeasibilityCertificate) {
  Problem p;
  p.m = 2, p.n = 2;
  p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
  p.bkc = {LO, UP}, p.blc = {3, 0}, p.buc = {0, 1};
  p.bkx = {RA, RA}, p.blx = {0, 0}, p.bux = {5, 5};
  p.cx = {1, 2}, p.cc = {0, 0};
  for (int32_t method : {DUALIZE_COMPACT, DUALIZE_STANDARD}) {
    SCOPED_TRACE(method);
    Dual t(p, method);
    int32_t prosta = 0, solsta = 0;
    t.getdual(&prosta, &solsta);
    t.solvedual(&prosta, &solsta);
    ASSERT_EQ(solsta, SIMPLEX_SOL_DUALCER);
    t.getprimal(&prosta, &solsta);
    EXPECT_EQ(solsta, SIMPLEX_SOL_PRIMCER);
    EXPECT_EQ(prosta, SIMPLEX_PRO_PINFEAS);
    double value = 0.0;
    EXPECT_LT(psimplextest::farkasviolation(p, t.y, &value), 1e-9);
    EXPECT_GT(value, 1e-9);
  }
}

TEST(Dualize, CompactionAndReordering) {
  // Free rows and free columns only: every row n+i and every column goes.
  Problem f;
  f.m = 2, f.n = 3;
  f.cols = {{{0, 1.0}}, {{0, 2.0}, {1, 1.0}}, {{1, -1.0}}};
  f.bkc = {FR, FR}, f.blc = {0, 0}, f.buc = {0, 0};
  f.bkx = {FR, FR, FR}, f.blx = {0, 0, 0}, f.bux = {0, 0, 0};
  f.cx = {1, 2, 3}, f.cc = {0, 0};
  {
    Dual t(f, DUALIZE_COMPACT);
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    EXPECT_EQ(t.M, 3);
    EXPECT_EQ(t.N, 0);
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(t.dbkc[r], FX);
      EXPECT_EQ(t.dblc[r], f.cx[r]);
    }
  }
  // Nonnegative variables: dual rows UP at c_j, row cost 0; two LO rows:
  // only y survives, at its lower bound -cc_i.
  Problem g;
  g.m = 2, g.n = 3;
  g.cols = {{{0, 1.0}}, {{0, 2.0}, {1, 1.0}}, {{1, -1.0}}};
  g.bkc = {LO, LO}, g.blc = {1, 2}, g.buc = {0, 0};
  g.bkx = {LO, LO, LO}, g.blx = {0, 0, 0}, g.bux = {0, 0, 0};
  g.cx = {1, 2, 3}, g.cc = {0.5, 0};
  {
    int32_t nfixed = -1, rows = 0, cols = 0;
    int64_t dnnz = 0, annz = 0;
    std::vector<int32_t> iw(2);
    simplextest::Env env;
    simplextest::Matrix A(env, g.m, g.cols);
    dualize_getsize(env.sys, 0, g.m, g.n, &nfixed, A.a, g.bkc.data(), g.bkx.data(), &rows, &cols,
                    &dnnz, &annz, 2, iw.data());
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(nfixed, 0);
    EXPECT_EQ(annz, 4);
    Dual t(g, DUALIZE_COMPACT);
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    EXPECT_EQ(t.M, rows);
    EXPECT_EQ(t.N, cols);
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(t.dbkc[j], UP);
      EXPECT_EQ(t.dbuc[j], g.cx[j]);
      EXPECT_EQ(t.dcc[j], 0.0);
    }
    EXPECT_EQ(t.dbkx[0], LO);
    EXPECT_EQ(t.dblx[0], -0.5);
    EXPECT_EQ(t.dc[0], -1.0);
    // Removed rows and columns are numbered behind the kept ones and keyed fixed.
    for (int32_t r = 0; r < t.d->Mfull; ++r) EXPECT_EQ(t.d->rowinv[t.d->rowmap[r]], r);
    for (int32_t r = t.M; r < t.d->Mfull; ++r) EXPECT_EQ(t.dskc[r], SIMPLEX_SK_FX);
    for (int32_t k = t.N; k < t.d->Nfull; ++k) EXPECT_EQ(t.dskx[k], SIMPLEX_SK_FX);
    // The first removed column (slc_0) goes last.
    EXPECT_EQ(t.d->colmap[2], t.d->Nfull - 1);
  }
  // Standard form: identity maps, full sizes.
  {
    Dual t(g, DUALIZE_STANDARD);
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    EXPECT_EQ(t.M, 5);
    EXPECT_EQ(t.N, 12);
    for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(t.d->colmap[k], k);
  }
  // A ranged row with different bounds keeps y, both bound duals and its row.
  Problem r = g;
  r.bkc = {RA, LO}, r.buc = {4, 0};
  {
    Dual t(r, DUALIZE_COMPACT);
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    EXPECT_EQ(t.M, 4);
    EXPECT_EQ(t.N, 4);
    EXPECT_LT(t.d->rowmap[3], t.M);
    for (int32_t k : {0, 2, 4}) EXPECT_LT(t.d->colmap[k], t.N) << k;
  }
}

// A warm start: the primal optimum's keys and values give a dual start that
// the simplex finishes in no iterations, in every mode that builds a start.
TEST(Dualize, StartFromAPrimalOptimumNeedsNoIterations) {
  for (uint32_t seed : {2u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const Problem p = psimplextest::randomproblem(4, 7, 2, seed);
    psimplextest::Entry e(p);
    e.optimize();
    ASSERT_EQ(e.solsta, SIMPLEX_SOL_OPTIMAL);
    Dual t(p, DUALIZE_COMPACT, 5);
    t.skc = e.skc, t.skx = e.skx, t.xc = e.xc, t.xx = e.xx, t.y = e.y;
    t.slc = e.slc, t.suc = e.suc, t.slx = e.slx, t.sux = e.sux;
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    psimplextest::Entry w(psimplextest::fromarrays(t.M, t.N, t.DA, t.dbkc, t.dblc, t.dbuc, t.dbkx,
                                                   t.dblx, t.dbux, t.dcc, t.dc));
    w.param.hotstart = t.d->hotstart;
    w.skc.assign(t.dskc, t.dskc + t.M), w.xc.assign(t.dxc, t.dxc + t.M);
    w.skx.assign(t.dskx, t.dskx + t.N), w.xx.assign(t.dxx, t.dxx + t.N);
    w.y.assign(t.dy, t.dy + t.M);
    w.optimize();
    ASSERT_EQ(w.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_NEAR(t.dcfix + w.objective(), -(e.objective() + 0.25), 1e-8);
    EXPECT_EQ(w.iterations(), 0);
  }
}

TEST(Dualize, StartFromAPrimalOptimum) {
  const Problem p = psimplextest::randomproblem(3, 5, 2, 4);
  psimplextest::Entry e(p);
  e.optimize();
  ASSERT_EQ(e.solsta, SIMPLEX_SOL_OPTIMAL);
  for (int32_t mode : {1, 5, 6, 7}) {
    SCOPED_TRACE(mode);
    Dual t(p, DUALIZE_COMPACT, mode);
    t.skc = e.skc, t.skx = e.skx, t.xc = e.xc, t.xx = e.xx, t.y = e.y;
    t.slc = e.slc, t.suc = e.suc, t.slx = e.slx, t.sux = e.sux;
    int32_t ps = 0, ss = 0;
    t.getdual(&ps, &ss);
    EXPECT_EQ(t.d->hotstart, mode == 5 ? 4 : mode == 7 ? 8 : mode);
    int32_t nb = 0;
    for (int32_t r = 0; r < t.M; ++r) nb += t.dskc[r] == SIMPLEX_SK_BS;
    for (int32_t k = 0; k < t.N; ++k) nb += t.dskx[k] == SIMPLEX_SK_BS;
    if (mode == 1) {
      EXPECT_LE(nb, t.M);
    }
    // The dual start's values satisfy the dual's rows.
    for (int32_t k = 0; k < t.N; ++k) {
      if (t.dskx[k] == SIMPLEX_SK_LO) {
        EXPECT_EQ(t.dxx[k], t.dblx[k]) << k;
      }
    }
  }
}

// Larger problems with every key on rows and columns: the mapped-back dual
// optimum matches the primal simplex's own.
TEST(Dualize, LargerMixedProblemsAgreeWithThePrimalSimplex) {
  int32_t solved = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Problem p = psimplextest::randomproblem(12, 20, 3, seed);
    // Some columns lose the bound their cost does not push against, one is free.
    for (int32_t j = 0; j < p.n; j += 3)
      if (p.bkx[j] == RA) p.bkx[j] = p.cx[j] >= 0 ? LO : UP;
    if (p.bkx[1] == RA && seed % 2) p.bkx[1] = FR, p.cx[1] = 0.0;
    psimplextest::Entry e(p);
    e.optimize();
    if (e.solsta != SIMPLEX_SOL_OPTIMAL) continue;
    ++solved;
    const double ref = e.objective() + 0.25;
    SCOPED_TRACE(seed);
    Dual t(p, DUALIZE_COMPACT);
    t.expectoptimum(ref);
  }
  EXPECT_GE(solved, 5);
}

TEST(Dualize, OutOfMemoryLeavesNothingAllocated) {
  const Problem p = everykey();
  for (int64_t k = 0;; ++k) {
    simplextest::Env env;
    simplextest::Matrix A(env, p.m, p.cols);
    simplex_param param = simplextest::defaultparam();
    simplex_info info = simplextest::resetinfo(env.sys);
    std::vector<int32_t> bkc = p.bkc, bkx = p.bkx, skc(p.m), skx(p.n);
    std::vector<double> blc = p.blc, buc = p.buc, blx = p.blx, bux = p.bux, c = p.cx, cc = p.cc;
    std::vector<double> rows(p.m), cols(p.n);
    dualizer *d = nullptr;
    env.failafter(k);
    const int32_t r = dualize_form(env.sys, &param, &d, DUALIZE_COMPACT, 0, p.m, p.n, &info, A.a,
                                   nullptr, bkc.data(), skc.data(), blc.data(), buc.data(),
                                   bkx.data(), skx.data(), blx.data(), bux.data(), c.data(),
                                   cc.data(), rows.data(), rows.data(), cols.data(), rows.data(),
                                   rows.data(), rows.data(), cols.data(), cols.data(),
                                   rows.data(), cols.data(), 0.0);
    env.failafter(-1);
    if (r == 0) {
      EXPECT_NE(d, nullptr);
      dualize_free(&d);
      EXPECT_GT(k, 3);
      break;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d, nullptr);
  }
}

void formwithmethod(int32_t method) { Dual t(psimplextest::textbook(), method); }
void startwithmode(int32_t mode) {
  Dual t(psimplextest::textbook(), DUALIZE_COMPACT, mode);
  int32_t ps = 0, ss = 0;
  t.getdual(&ps, &ss);
}

TEST(DualizeDeathTest, MisuseIsFatal) {
  EXPECT_DEATH(formwithmethod(2), "dualmethod not implemented : 2");
  EXPECT_DEATH(startwithmode(3), "Hotstart not yet implemented");
}

}  // namespace dualizetest
