// Rotations of free norm entries and the bounds moved onto a shared
// variable: the records on the hand-derived numbers, the bookkeeping of the
// working problem afterwards, and the undo, which must carry any point of
// the reduced problem back with the same objective, norms, row activities
// and reduced costs (the rotations are exact linear maps), or, for the
// moved bounds, turn an optimal basic solution of the reduced problem into
// one of the problem as posed.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/checkpro.h"
#include "prslv/postsolv.h"
#include "prslv/prlog.h"
#include "prslv/prlogaccnrm.h"
#include "prslv/prslvstk.h"
#include "prslv/unreduce.h"

namespace prlogaccnrm_test {

using prtest::kInf;

const double kR2 = 1.4142135623730951;

// A working problem with one ACC over the listed variables.
struct Rotated {
  Rotated(prtest::Env &env, const prtest::Lp &lp, uint32_t type, const std::vector<int64_t> &idx)
      : org(lp), w(env, lp), type(type), idx(idx) {
    acc = afcoco_create(env.sys, env.menv, lp.n, 4, 16);
    w.ctx->afcoco = acc;
    accnz.assign(lp.n, 0);
    w.work.accnz = accnz.data();
    EXPECT_EQ(afcoco_grow(acc, 1, int64_t(idx.size())), 1);
    afcoco_append(acc, type, int64_t(idx.size()), nullptr, idx.data());
    for (int64_t j : idx) accnz[j] += 1, w.islinear[j] = 0;
  }
  ~Rotated() { afcoco_free(&acc); }
  int32_t dupvars(int32_t p0, const std::vector<int32_t> &pos, const std::vector<double> &m, double *out) {
    return prlog_accdupvars(&w.param, w.ctx, nullptr, &w.stats, &w.work, 0, p0, int32_t(pos.size()),
                            pos.data(), m.data(), out);
  }
  int32_t doubleton(int32_t j, const std::vector<int32_t> &rows, const std::vector<int32_t> &pos,
                    const std::vector<double> &a, const std::vector<double> &b, double *out) {
    return prlog_accnrm2doubleton(&w.param, w.ctx, nullptr, &w.stats, &w.work, 0, j, int32_t(rows.size()),
                                  rows.data(), pos.data(), a.data(), b.data(), out);
  }
  // Column j of A as the pass leaves it: scaled by f, or set in row i.
  void scalecol(int32_t j, double f) {
    for (int64_t p = w.acol->ptrb[j]; p < w.acol->ptre[j]; ++p) w.acol->val[p] *= f;
  }
  // The entry (i, j) becomes v, or leaves column j when v is 0.
  void setentry(int32_t i, int32_t j, double v) {
    int64_t q = w.acol->ptrb[j];
    for (int64_t p = q; p < w.acol->ptre[j]; ++p) {
      if (w.acol->sub[p] == i && v == 0) continue;
      w.acol->sub[q] = w.acol->sub[p];
      w.acol->val[q++] = w.acol->sub[p] == i ? v : w.acol->val[p];
    }
    w.acol->ptre[j] = q;
  }

  // Any point of the reduced problem (x, y given; the ACC dual closes the
  // members' reduced costs, bound duals the others'), postsolved: what
  // differs from the same quantities of the problem as posed.
  std::string undo_faults(const std::vector<double> &x, const std::vector<double> &y,
                          double tol = 1e-12) {
    const prtest::Lp red = prtest::current(w.ctx);
    const int m = red.m, n = red.n;
    prtest::LpSol s(m, n);
    s.xx = x, s.y = y, s.xc = red.activity(x);
    std::vector<double> doty(idx.size(), 0.0);
    auto reduced = [&](const prtest::Lp &lp, const prtest::LpSol &v, int j) {
      double r = lp.cx[j];
      for (int i = 0; i < lp.m; ++i) r -= lp.at(i, j) * v.y[i];
      return r;
    };
    for (int j = 0; j < n; ++j) {
      const double r = reduced(red, s, j);
      s.skx[j] = KVR_SK_SUPBAS;
      bool member = false;
      for (size_t t = 0; t < idx.size(); ++t)
        if (idx[t] == j) doty[t] = r, member = true;
      if (!member) (r > 0 ? s.slx[j] : s.sux[j]) = std::fabs(r);
    }
    for (int i = 0; i < m; ++i) {
      const double t = y[i] + red.cc[i];
      s.slc[i] = std::max(t, 0.0), s.suc[i] = std::max(-t, 0.0);
    }
    auto norm = [&](const std::vector<double> &v, bool dual) {
      double q = 0;
      for (size_t t = 1; t < idx.size(); ++t) {
        const double e = dual ? v[t] : v[size_t(idx[t])];
        q += e * e;
      }
      return std::sqrt(q);
    };
    const double obj = red.primalobj(x), tail = norm(x, false), dtail = norm(doty, true);
    // The walk of the solution postsolve, keeping the copies of the problem
    // data it turns back.
    std::vector<int64_t> sp{0}, dp{0};
    std::vector<int32_t> status{0};
    int32_t prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS, solsta = KVR_SOL_STA_OPTIMAL;
    postsolv_frame fr{};
    fr.param = &w.param, fr.ctx = w.ctx, fr.stats = &w.stats, fr.prosta = &prosta, fr.solsta = &solsta;
    fr.skc = s.skc.data(), fr.skx = s.skx.data(), fr.statusacc = status.data(), fr.statusacc_p = sp.data();
    fr.xc = s.xc.data(), fr.xx = s.xx.data(), fr.y = s.y.data(), fr.doty = doty.data(), fr.doty_p = dp.data();
    fr.slc = s.slc.data(), fr.suc = s.suc.data(), fr.slx = s.slx.data(), fr.sux = s.sux.data();
    if (prslv_postsetup(w.ctx, solsta, &fr.pcfix, &fr.pcc, &fr.pcx, &fr.pbkc, &fr.pblc, &fr.pbuc,
                        &fr.pbkx, &fr.pblx, &fr.pbux, &fr.primalscale, &fr.dualscale) != 0)
      return "no postsolve copies";
    std::string f;
    int32_t rtype, *ints;
    double *dbls;
    prslv_startpop(w.ctx);
    while (prslv_pop(w.ctx, &rtype, &ints, &dbls)) {
      fr.nint = w.ctx->stknint, fr.ndbl = w.ctx->stkndbl;
      if (postsolv_kinds()[rtype].solution(&fr, rtype, ints, dbls) != 0) f += "undo failed\n";
    }
    for (int i = 0; i < m; ++i)
      if (fr.pbkc[i] != org.bkc[i] || std::fabs(fr.pblc[i] - org.blc[i]) > 1e-12 * (1 + std::fabs(org.blc[i])) ||
          std::fabs(fr.pbuc[i] - org.buc[i]) > 1e-12 * (1 + std::fabs(org.buc[i])) ||
          std::fabs(fr.pcc[i] - org.cc[i]) > 1e-12)
        f += "row " + std::to_string(i) + " not restored\n";
    for (int j = 0; j < n; ++j)
      if (fr.pbkx[j] != org.bkx[j] || std::fabs(fr.pcx[j] - org.cx[j]) > 1e-12)
        f += "column " + std::to_string(j) + " not restored\n";
    prslv_postrelease(w.ctx, &fr.pcc, &fr.pcx, &fr.pbkc, &fr.pblc, &fr.pbuc, &fr.pbkx, &fr.pblx, &fr.pbux);
    auto near = [&](const char *what, double a, double b) {
      if (std::fabs(a - b) > tol * (1 + std::fabs(b)))
        f += std::string(what) + " " + std::to_string(a) + " != " + std::to_string(b) + "\n";
    };
    near("objective", org.primalobj(s.xx), obj);
    near("tail norm", norm(s.xx, false), tail);
    near("dual tail norm", norm(doty, true), dtail);
    const std::vector<double> xc = org.activity(s.xx);
    for (int i = 0; i < m; ++i) {
      near("activity", s.xc[i], xc[i]);
      near("row dual", s.slc[i] - s.suc[i], s.y[i] + org.cc[i]);
    }
    for (int j = 0; j < n; ++j) {
      double d = s.slx[j] - s.sux[j];
      for (size_t t = 0; t < idx.size(); ++t)
        if (idx[t] == j) d += doty[t];
      near("reduced cost", reduced(org, s, j), d);
    }
    return f;
  }

  prtest::Lp org;
  prtest::Working w;
  uint32_t type;
  std::vector<int64_t> idx;
  afcoco *acc = nullptr;
  std::vector<int64_t> accnz;
};

// ---------------------------------------------------------------- parallel entries

// Costs 2 and 4 with m = 1: (c, s) = (1, 1)/sqrt 2; the cost of the merged
// pair goes to 3 sqrt 2 and sqrt 2, and the column of v0 grows by sqrt 2.
TEST(PrlogAccDupVars, MergesAPairByOneRotation) {
  prtest::Env env;
  prtest::Lp lp(1, 3);
  lp.row(0, 2, 2);
  lp.at(0, 1) = lp.at(0, 2) = 1;
  lp.cx = {1, 2, 4};
  lp.cc[0] = 0.5;
  Rotated r(env, lp, AFCOCO_TYPE_QUAD, {0, 1, 2});
  double out = 0;
  ASSERT_EQ(r.dupvars(1, {2}, {1}, &out), 0);
  EXPECT_NEAR(out, kR2, 1e-15);
  EXPECT_NEAR(r.w.lp.cx[1], 4.242640687119285, 1e-14);
  EXPECT_NEAR(r.w.lp.cx[2], 1.414213562373095, 1e-14);
  EXPECT_EQ(r.w.varnz[2], 0);
  EXPECT_EQ(r.w.connz[0], 1);
  EXPECT_EQ(r.w.stats.numaccdupvars, 1);
  // The pass's part: v1 leaves the row, v0's entry scales.
  r.setentry(0, 2, 0);
  r.scalecol(1, out);
  EXPECT_EQ(prtest::joined(r.w.faults()), "");
  // (t, u) = (3, 0.5) back: v0 = (t - u)/sqrt 2, v1 = (t + u)/sqrt 2.
  EXPECT_EQ(r.undo_faults({5, 3, 0.5}, {0.25}), "");
}

// Two merges with m = (2, 2): the second multiplier is 2/sqrt 5, as the
// first merge scaled v0's column by sqrt 5; empty columns merge by cost.
TEST(PrlogAccDupVars, LaterMultipliersFollowTheScaledColumn) {
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows ? "in a row" : "empty columns");
    prtest::Env env;
    prtest::Lp lp(1, 4);
    lp.row(0, 1, 3);
    if (rows) lp.at(0, 1) = 1, lp.at(0, 2) = lp.at(0, 3) = 2;
    lp.cx = {1, 1, 2, 2};
    Rotated r(env, lp, AFCOCO_TYPE_QUAD, {0, 1, 2, 3});
    double out = 0;
    ASSERT_EQ(r.dupvars(1, {2, 3}, {2, 2}, &out), 0);
    EXPECT_NEAR(out, 3, 1e-14);  // sqrt 5 * sqrt(1 + 4/5)
    int32_t rtype, *ints;
    double *dbls;
    prslv_startpop(r.w.ctx);
    ASSERT_EQ(prslv_pop(r.w.ctx, &rtype, &ints, &dbls), 1);
    EXPECT_EQ(rtype, 73);
    EXPECT_NEAR(dbls[3], 2, 1e-15);
    EXPECT_NEAR(dbls[4], 2 / std::sqrt(5.0), 1e-15);
    // Costs proportional to the column: all of it goes to v0.
    EXPECT_NEAR(r.w.lp.cx[1], 3, 1e-14);
    EXPECT_NEAR(r.w.lp.cx[2], 0, 1e-14);
    EXPECT_NEAR(r.w.lp.cx[3], 0, 1e-14);
    if (rows) {
      r.setentry(0, 2, 0), r.setentry(0, 3, 0);
      r.scalecol(1, out);
    }
    EXPECT_EQ(prtest::joined(r.w.faults()), "");
    EXPECT_EQ(r.undo_faults({4, 1, -0.5, 0.25}, {0.75}), "");
  }
}

// ---------------------------------------------------------------- entries in doubleton rows

// z0 + x = 3, z1 + x = 1 (a = b = 1): one rotation (c, s) = (1, -1)/sqrt 2
// leaves z'1 = -sqrt 2 alone in row 1 and z'0 + sqrt 2 x = 2 sqrt 2.
TEST(PrlogAccNrm2Doubleton, OneRotationOfTwoEntries) {
  prtest::Env env;
  prtest::Lp lp(2, 4);
  lp.row(0, 3, 3), lp.row(1, 1, 1);
  lp.at(0, 1) = lp.at(0, 3) = 1;
  lp.at(1, 2) = lp.at(1, 3) = 1;
  lp.col(3, -5, 7);
  lp.cx = {1, 0.5, -1, 2};
  lp.cc = {0.5, -2};  // a row cost on every row of the group
  Rotated r(env, lp, AFCOCO_TYPE_QUAD, {0, 1, 2});
  double out = 0;
  ASSERT_EQ(r.doubleton(3, {0, 1}, {1, 2}, {1, 1}, {1, 1}, &out), 0);
  EXPECT_NEAR(out, kR2, 1e-15);
  EXPECT_NEAR(r.w.lp.blc[1], -kR2, 1e-15);
  EXPECT_EQ(r.w.lp.buc[1], r.w.lp.blc[1]);
  EXPECT_NEAR(r.w.lp.blc[0], 2 * kR2, 1e-14);
  EXPECT_EQ(r.w.connz[1], 1);
  EXPECT_EQ(r.w.varnz[3], 1);
  EXPECT_EQ(r.w.stats.numaccnrm2doubleton, 1);
  prslv_startpop(r.w.ctx);
  int32_t rtype, *ints;
  double *dbls;
  ASSERT_EQ(prslv_pop(r.w.ctx, &rtype, &ints, &dbls), 1);
  EXPECT_EQ(rtype, 74);
  EXPECT_EQ(dbls[4], 1);  // H before the rotation
  r.setentry(0, 3, out), r.setentry(1, 3, 0);
  EXPECT_EQ(prtest::joined(r.w.faults()), "");
  EXPECT_EQ(r.undo_faults({2, 0.5, -kR2, 1.5}, {0.3, -0.7}), "");
}

// Three entries with other scales (a = (2, -1, 4)), and a combined
// coefficient that vanishes (x_j leaves row r0 as well).
TEST(PrlogAccNrm2Doubleton, ScaledRowsAndAVanishingCoefficient) {
  struct Case {
    const char *name;
    std::vector<double> a, b;
    bool gone;
  } cases[] = {
      {"three rows", {2, -1, 4}, {1, 3, -2}, false},
      {"tiny b", {1, 1, 1}, {1e-10, 1e-10, 1e-10}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(3, 5);
    for (int t = 0; t < 3; ++t) {
      lp.row(t, 1 + t, 1 + t);
      lp.at(t, 1 + t) = c.a[size_t(t)], lp.at(t, 4) = c.b[size_t(t)];
      lp.cc[t] = 0.5 * (t + 1);
    }
    lp.cx = {1, 0.25, -1, 3, 0.5};
    Rotated r(env, lp, AFCOCO_TYPE_QUAD, {0, 1, 2, 3});
    r.w.param.tolaij = 1e-9;
    double out = 0;
    ASSERT_EQ(r.doubleton(4, {0, 1, 2}, {1, 2, 3}, c.a, c.b, &out), 0);
    const double h = std::sqrt(0.25 + 9 + 0.25);
    if (c.gone) {
      EXPECT_EQ(out, 0);
      EXPECT_EQ(r.w.varnz[4], 0);
    } else {
      EXPECT_NEAR(std::fabs(out), h, 1e-14);
    }
    for (int t = 0; t < 3; ++t) r.setentry(t, 1 + t, 1), r.setentry(t, 4, t == 0 ? out : 0);
    EXPECT_EQ(prtest::joined(r.w.faults()), "");
    // Without x_j the rows lose terms of 1e-10.
    EXPECT_EQ(r.undo_faults({2, 1, -0.5, 0.75, 1.25}, {0.3, -0.7, 0.2}, c.gone ? 1e-9 : 1e-12), "");
  }
}

// ---------------------------------------------------------------- bounds onto a shared variable

// j = x0 in equality rows with one other variable each.
struct Shared {
  Shared(prtest::Env &env, const prtest::Lp &lp) : org(lp), w(env, lp) {
    acc = prslv_access{env.sys, w.work.connz, w.work.varnz, w.ctx->bkc, w.ctx->bkx, w.acol, nullptr};
  }
  int32_t run(const std::vector<int32_t> &rows, const std::vector<int32_t> &others,
              prslv_sol *sol = nullptr) {
    std::vector<double> av, aj;
    for (size_t t = 0; t < rows.size(); ++t) av.push_back(org.at(rows[t], others[t])), aj.push_back(org.at(rows[t], 0));
    prslv_sol none{};
    return prlog_normdoubletons(&w.param, w.ctx, sol ? sol : &none, &w.stats, &w.work, 0,
                                int32_t(rows.size()), rows.data(), others.data(), av.data(),
                                aj.data(), &acc, checkpro_getrowcol);
  }
  prtest::Lp org;
  prtest::Working w;
  prslv_access acc{};
};

// The solution postsolve of an optimal basic solution of the reduced
// problem (brute force), against the problem as posed.
std::string solution_faults(Shared &s) {
  const prtest::BruteResult truth = prtest::brute_solve(s.org), got = prtest::brute_solve(prtest::current(s.w.ctx));
  if (got.status != truth.status) return "status differs";
  if (truth.status != prtest::LpStatus::Optimal) return "";
  prtest::LpSol sol = got.sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  if (prtest::postsolve(s.w, sol, &solsta, &prosta) != 0) return "postsolve failed";
  return prtest::joined(prtest::kkt_faults(s.org, sol, 1e-9));
}

// j in [0, 10] with x_j + x_p = 4 (p in [0, 3]) and x_j - x_q = 1 (q in
// [0, 2]): j becomes [1, 3] from row 0 (lower) and row 1 (upper); p and q
// become free. A row bound equal to j's own leaves the own one.
TEST(PrlogNormDoubletons, BoundsMoveOntoTheSharedVariable) {
  struct Case {
    const char *name;
    double jlo, jup;
    int32_t key;
    double lo, up;
    int32_t I, J;
  } cases[] = {
      {"both from rows", 0, 10, KVR_BK_RA, 1, 3, 0, 1},
      {"own lower equal", 1, 10, KVR_BK_RA, 1, 3, 2, 1},
      {"free j", -kInf, kInf, KVR_BK_RA, 1, 3, 0, 1},
      {"own bounds tighter", 2, 2.5, KVR_BK_RA, 2, 2.5, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(2, 3);
    lp.row(0, 4, 4), lp.row(1, 1, 1);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1;
    lp.at(1, 0) = 1, lp.at(1, 2) = -1;
    lp.col(0, c.jlo, c.jup), lp.col(1, 0, 3), lp.col(2, 0, 2);
    lp.cx = {1, -1, 2};
    Shared s(env, lp);
    ASSERT_EQ(s.run({0, 1}, {1, 2}), 0);
    EXPECT_EQ(s.w.lp.bkx[0], c.key);
    EXPECT_EQ(s.w.lp.blx[0], c.lo);
    EXPECT_EQ(s.w.lp.bux[0], c.up);
    EXPECT_EQ(s.w.lp.bkx[1], KVR_BK_FR);
    EXPECT_EQ(s.w.lp.bkx[2], KVR_BK_FR);
    prslv_startpop(s.w.ctx);
    int32_t rtype, *ints;
    double *dbls;
    ASSERT_EQ(prslv_pop(s.w.ctx, &rtype, &ints, &dbls), 1);
    EXPECT_EQ(rtype, 40);
    EXPECT_EQ(ints[1], c.I);
    EXPECT_EQ(ints[2], c.J);
    EXPECT_EQ(prtest::joined(s.w.faults()), "");
    // Both signs of the cost of j put it at either end.
    for (double cj : {1.0, -1.0, 0.0}) {
      SCOPED_TRACE(cj);
      Shared t(env, [&] { prtest::Lp l = lp; l.cx[0] = cj; return l; }());
      ASSERT_EQ(t.run({0, 1}, {1, 2}), 0);
      EXPECT_EQ(solution_faults(t), "");
    }
  }
}

// Crossing bounds from the rows (j >= 5 and j <= 4.5, and variants with
// other signs and one side from j's own bound): primal infeasible, no
// record, and a certificate that holds.
TEST(PrlogNormDoubletons, CrossingBoundsGiveACertificate) {
  struct Case {
    const char *name;
    double a0, b0, r0, a1, b1, r1;  // row t: a_t x_j + b_t x_{t+1} = r_t
    double jlo, jup;
  } cases[] = {
      // p in [0, 1]: x_j + x_p = 6 gives j >= 5; q in [0, 1]: 2 x_j + x_q = 9 gives j <= 4.5.
      {"lower and upper from rows", 1, 1, 6, 2, 1, 9, -kInf, kInf},
      {"other signs", -2, 1, -10, 2, -3, 12, -kInf, kInf},
      {"row lower against own upper", 1, 1, 6, 1, 1, 5, -kInf, 4},
      {"own lower against row upper", 1, 1, 5.5, 2, 1, 9, 5, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(2, 3);
    lp.row(0, c.r0, c.r0), lp.row(1, c.r1, c.r1);
    lp.at(0, 0) = c.a0, lp.at(0, 1) = c.b0;
    lp.at(1, 0) = c.a1, lp.at(1, 2) = c.b1;
    lp.col(0, c.jlo, c.jup), lp.col(1, 0, 1), lp.col(2, 0, 1);
    Shared s(env, lp);
    s.w.param.loglevel = 2;
    prtest::LpSol cert(2, 3);
    prslv_sol sol{};
    sol.hassol = 1;
    sol.skc = cert.skc.data(), sol.skx = cert.skx.data(), sol.xc = cert.xc.data(), sol.xx = cert.xx.data();
    sol.y = cert.y.data(), sol.slc = cert.slc.data(), sol.suc = cert.suc.data();
    sol.slx = cert.slx.data(), sol.sux = cert.sux.data();
    ASSERT_EQ(s.run({0, 1}, {1, 2}, &sol), 0);
    EXPECT_EQ(s.w.stats.prosta, PRSLV_PRO_PRIMINFEAS);
    EXPECT_EQ(s.w.ctx->stknum, 0);
    EXPECT_EQ(sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(s.org, cert)), "");
    EXPECT_NE(env.printed.find("Problem is primal infeasible. var: 0"), std::string::npos);
  }
}

// j at LOW with its lower bound from row r (same sign, M = 2, N = 1) and
// slx = 3: y[r] += 3, j superbasic, v at its upper bound with sux = 6.
TEST(PostsolvNormDoubletons, LowerBoundDualMovesToTheRow) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.row(0, 8, 8);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2;
  lp.col(0, 0, kInf), lp.col(1, -kInf, 3);
  Shared s(env, lp);
  ASSERT_EQ(s.run({0}, {1}), 0);
  ASSERT_EQ(s.w.lp.blx[0], 2);
  prtest::LpSol sol(1, 2);
  sol.xx = {2, 3};
  sol.xc = {8};
  sol.skx = {KVR_SK_LOW, KVR_SK_SUPBAS};
  sol.slx[0] = 3;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  ASSERT_EQ(prtest::postsolve(s.w, sol, &solsta, &prosta), 0);
  EXPECT_EQ(sol.y[0], 3);
  EXPECT_EQ(sol.slx[0], 0);
  EXPECT_EQ(sol.skx[0], KVR_SK_SUPBAS);
  EXPECT_EQ(sol.skx[1], KVR_SK_UPR);
  EXPECT_EQ(sol.sux[1], 6);
}

// Random doubleton stars around j (every key on the others, both signs of
// the coefficients): the reduced problem keeps the optimum and its basic
// solutions postsolve to optimal ones, a basic j among them.
TEST(PrlogNormDoubletons, RandomStarsRoundTrip) {
  std::mt19937 rng(87);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, 1, 2, 0.5};
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int k = pick(1, 3);
    prtest::Lp lp(k, k + 1);
    for (int t = 0; t < k; ++t) {
      lp.at(t, 0) = coefs[pick(0, 4)], lp.at(t, 1 + t) = coefs[pick(0, 4)];
      lp.row(t, pick(-4, 4), 0), lp.buc[t] = lp.blc[t];
      lp.bkc[t] = KVR_BK_FX;
    }
    for (int j = 0; j <= k; ++j) {
      const double l = pick(-3, 1);
      switch (pick(0, 3)) {
        case 0: lp.col(j, l, kInf); break;
        case 1: lp.col(j, -kInf, l + 2); break;
        case 2: lp.col(j, l, l + pick(1, 4)); break;
        default: lp.col(j, -kInf, kInf); break;
      }
      lp.cx[j] = pick(-2, 2);
    }
    prtest::Env env;
    Shared s(env, lp);
    std::vector<int32_t> rows, others;
    for (int t = 0; t < k; ++t) rows.push_back(t), others.push_back(1 + t);
    ASSERT_EQ(s.run(rows, others), 0);
    if (s.w.stats.prosta) {
      EXPECT_NE(prtest::brute_solve(lp).status, prtest::LpStatus::Optimal);
      continue;
    }
    EXPECT_EQ(prtest::joined(s.w.faults()), "");
    EXPECT_EQ(solution_faults(s), "");
  }
}

}  // namespace prlogaccnrm_test
