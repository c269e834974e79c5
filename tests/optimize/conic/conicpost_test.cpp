#include "optimize/conic/conicpost.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "conicbtfix.h"
#include "conicfix.h"
#include "optimize/conic/canonical.h"

namespace conicpost_test {

using namespace conicfix;
using namespace conicbtfix;

const double kHalfRoot2 = 0.7071067811865476;

struct Records {
  conicref *ref = nullptr;
  canonical *can = nullptr;
  int32_t res = -1;
  Records(prtest::Env &env, Problem &p) { res = conic_setup(env.sys, env.buf, env.menv, p.input(), &ref, &can); }
  ~Records() {
    conic_freecanonical(&can);
    conic_free(&ref);
  }
};

std::vector<int32_t> ivec(const int32_t *p, int64_t n) { return std::vector<int32_t>(p, p + n); }

// min t + h  s.t.  x1 + x2 >= 1,  x2 <= 5,  t + x2 + f free,
//   t >= ||(x1 + f/2, x2)||,  h >= |1.5 f|,  f = 2.
// Optimum t = sqrt 2, x1 = 0, x2 = 1, h = 3 with y = (1/sqrt 2, 0, 0) and the
// cone duals (1, -1/sqrt 2, -1/sqrt 2) and (1, -1).
Problem tiny() {
  Problem p;
  for (int32_t j = 0; j < 4; ++j) p.var(freebound());
  p.var(fixed(2));
  p.cost = {1, 0, 0, 1, 0};
  p.con(lower(1), {{1, 1.0}, {2, 1.0}});
  p.con(upper(5), {{2, 1.0}});
  p.con(freebound(), {{0, 1.0}, {2, 1.0}, {4, 1.0}});
  p.cone(CONE_QUAD, {p.unit(0), p.row({{1, 1.0}, {4, 0.5}}), p.unit(2)});
  p.cone(CONE_QUAD, {p.unit(3), p.row({{4, 1.5}})});
  return p;
}

// The interior point's optimal solution of tiny()'s canonical problem, whose
// layout the test checks first.
void solve(const conicref *ref, canonical *can, int32_t solsta) {
  // Variables t, x1, x2, h, f, then the slacks of rows 0 and 1.
  ASSERT_EQ(kinds(ref), (std::vector<int32_t>{8, 21, 0}));
  ASSERT_EQ(can->numrow, 2);
  ASSERT_EQ(ivec(can->rowmap, 3), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(ivec(can->linmap, 7), (std::vector<int32_t>{7, 7, 7, 0, 7, 1, 2}));
  ASSERT_EQ(can->numcone, 1);
  ASSERT_EQ(ivec(can->conebeg, 2), (std::vector<int32_t>{3, 6}));
  ASSERT_EQ(ivec(can->conepos, 7), (std::vector<int32_t>{0, 1, 2, 3, 3, 3, 3}));
  ASSERT_EQ(can->memshift[1], 1.0);
  ASSERT_EQ(ivec(can->colslot, 3), (std::vector<int32_t>{0, 1, 2}));
  can->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  can->solsta = solsta;
  const double x[6] = {3, 0, 4, std::sqrt(2.0), 1, 1};
  std::copy(x, x + 6, can->x);
  can->y[0] = kHalfRoot2;
  can->y[1] = 0;
  // Bound duals h >= 3: 1; slack of row 0: y0; slack of row 1: 0.
  const double slotdual[3] = {-1, -kHalfRoot2, 0};
  std::copy(slotdual, slotdual + 3, can->slotdual);
  const int32_t slotsta[3] = {3, 3, KVR_SK_BAS};
  std::copy(slotsta, slotsta + 3, can->slotsta);
  const double s[3] = {1, -kHalfRoot2, -kHalfRoot2};
  std::copy(s, s + 3, can->conedual);
  can->conesta[0] = 8;
}

TEST(ConicPost, TinyProblemEndToEnd) {
  // A feasible, not optimal status keeps the constants as the optimal one does.
  for (int32_t solsta : {KVR_SOL_STA_OPTIMAL, KVR_SOL_STA_PRIM_FEAS}) {
    prtest::Env env;
    Problem p = tiny();
    Records r(env, p);
    ASSERT_EQ(r.res, 0);
    solve(r.ref, r.can, solsta);
    ASSERT_EQ(conic_poststep(r.can, r.ref), 0);
    conicref *ref = r.ref;
    EXPECT_EQ(ref->solsta, solsta);
    // The reformulated problem: the slacks carry the row keys and bound duals,
    // f takes the first cone's dual through its row.
    EXPECT_EQ(ivec(ref->skc, 3), (std::vector<int32_t>{KVR_SK_FIX, KVR_SK_FIX, KVR_SK_SUPBAS}));
    EXPECT_NEAR(ref->xc[2], std::sqrt(2.0) + 1 + 2, 1e-15);
    EXPECT_EQ(ref->xc[0], 1);
    EXPECT_NEAR(ref->slc[0], kHalfRoot2, 1e-15);
    EXPECT_EQ(ivec(ref->skx, 7), (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_LOW,
                                                       KVR_SK_FIX, KVR_SK_LOW, KVR_SK_BAS}));
    EXPECT_EQ(ref->xx[1], 0);
    EXPECT_EQ(ref->xx[6], 4);
    EXPECT_EQ(ref->slx[3], 1);
    EXPECT_NEAR(ref->slx[4], 0.5 * kHalfRoot2, 1e-15);
    EXPECT_EQ(ref->statusconic[0], 8);
    EXPECT_EQ(ref->statusconic[1], 0);

    const Solution s = backtransform(ref);
    ASSERT_EQ(s.res, 0);
    EXPECT_EQ(s.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(s.solsta, solsta);
    expectoptimal(p, ref, s, 1e-12);
    EXPECT_EQ(ivec(s.skc.data(), 3), (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_BAS, KVR_SK_SUPBAS}));
    EXPECT_EQ(ivec(s.skx.data(), 5),
              (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_FIX}));
    EXPECT_EQ(s.duals(ref, 1), (std::vector<double>{1, -1}));
    EXPECT_NEAR(s.slx[4], 1.5 + 0.5 * kHalfRoot2, 1e-15);
    EXPECT_EQ(s.conestatus[0], 8);
    EXPECT_EQ(s.conestatus[1], 8);
  }
}

// -a with a <= 5 outside the cones, b in [0, 4], the cone t >= |1 - 2x| with
// x in [0, 3], f = 2 removed, a free row, and a 3 x 3 semidefinite variable
// in both rows.
Problem layouts() {
  Problem p;
  p.var(upper(5));
  p.var(box(0, 4));
  p.var(box(0, 3));
  p.var(freebound());
  p.var(fixed(2));
  p.cost = {0, 0, 0, 0, 4};
  p.con(fixed(1), {{0, 1.0}, {1, 1.0}, {4, 1.0}});
  p.con(freebound(), {{0, 1.0}, {2, 1.0}});
  p.cone(CONE_QUAD, {p.unit(3), p.row({{2, -2.0}}, 1)});
  const int32_t b = p.bar(3);
  p.barcon[b] = {{0, {{0, 0, 1.0}}}, {1, {{1, 0, 2.0}, {2, 2, 1.0}}}};
  return p;
}

TEST(ConicPost, SlotsSignsScalesAndCertificates) {
  for (int32_t solsta : {KVR_SOL_STA_OPTIMAL, KVR_SOL_STA_PRIM_INFEAS_CER}) {
    prtest::Env env;
    Problem p = layouts();
    Records r(env, p);
    ASSERT_EQ(r.res, 0);
    canonical *can = r.can;
    conicref *ref = r.ref;
    ASSERT_EQ(numrecords(ref), 0u);
    // -a (one bound), b (two), then the block (t, 1 - 2x); x's first slot is x <= 3.
    ASSERT_EQ(ivec(can->linmap, 5), (std::vector<int32_t>{0, 1, 5, 5, 5}));
    ASSERT_EQ(can->varsign[0], -1);
    ASSERT_EQ(ivec(can->conepos, 5), (std::vector<int32_t>{2, 2, 1, 0, 2}));
    ASSERT_EQ(can->memscale[2], -2);
    ASSERT_EQ(ivec(can->colslot, 4), (std::vector<int32_t>{0, 1, 0, 3}));
    ASSERT_EQ(can->numbar, 1);
    can->solsta = solsta;
    const double x[4] = {-5, 4, 5, -5};
    std::copy(x, x + 4, can->x);
    can->y[0] = 1.5;
    const int32_t slotsta[5] = {3, 0, 3, 3, 0};
    const double slotdual[5] = {-0.25, -0.1, -0.2, -0.5, -0.75};
    std::copy(slotsta, slotsta + 5, can->slotsta);
    std::copy(slotdual, slotdual + 5, can->slotdual);
    for (int32_t q = 0; q < 6; ++q) can->barx[q] = q + 1, can->bars[q] = -q;
    ASSERT_EQ(conic_poststep(can, ref), 0);
    const double v = solsta == KVR_SOL_STA_OPTIMAL ? 1 : 0;
    // a <= 5 active: key UPR, a = 5, its dual from the slot.
    EXPECT_EQ(ref->skx[0], KVR_SK_UPR);
    EXPECT_EQ(ref->xx[0], 5);
    EXPECT_EQ(ref->sux[0], 0.25);
    EXPECT_EQ(ref->slx[0], 0);
    // b's upper slot decides whatever the lower one says.
    EXPECT_EQ(ref->skx[1], KVR_SK_UPR);
    EXPECT_EQ(ref->slx[1], 0.1);
    EXPECT_EQ(ref->sux[1], 0.2);
    // 1 - 2x: the first slot is x <= 3, the second x >= 0, each dual times |s|.
    EXPECT_EQ(ref->skx[2], KVR_SK_UPR);
    EXPECT_EQ(ref->sux[2], 1.0);
    EXPECT_EQ(ref->slx[2], 1.5);
    EXPECT_EQ(ref->xx[2], (-5 - v) / -2);
    // f: its value (none in a certificate) and the reduced cost 4 v - 1.5.
    EXPECT_EQ(ref->skx[4], KVR_SK_FIX);
    EXPECT_EQ(ref->xx[4], 2 * v);
    EXPECT_EQ(ref->slx[4] - ref->sux[4], 4 * v - 1.5);
    // Rows: the equality at its bound (0 in a certificate), the free row at a + x.
    EXPECT_EQ(ref->xc[0], v);
    EXPECT_EQ(ref->y[0], 1.5);
    EXPECT_EQ(ref->skc[1], KVR_SK_SUPBAS);
    EXPECT_EQ(ref->y[1], 0);
    // ... plus <A, X> = 2 (2 X10) + X22 of the semidefinite variable.
    EXPECT_EQ(ref->xc[1], 5 + ref->xx[2] + 14);
    EXPECT_EQ(std::vector<double>(ref->barx, ref->barx + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ref->bars[5], -5);
  }
}

// Each allocation of the post-step failing in turn: 1, and a later call
// finishes.
TEST(ConicPost, OutOfMemory) {
  prtest::Env env;
  Problem p = layouts();
  Records r(env, p);
  ASSERT_EQ(r.res, 0);
  int failures = 0;
  for (int64_t n = 0;; ++n) {
    env.sys->memman->maxallocs = static_cast<int64_t>(env.sys->memman->table->serial) + n;
    const int32_t res = conic_poststep(r.can, r.ref);
    env.sys->memman->maxallocs = -1;
    if (res == 0) break;
    ASSERT_EQ(res, 1);
    ASSERT_LT(++failures, 100);
  }
  EXPECT_GT(failures, 5);
  EXPECT_TRUE(r.ref->hasresult);
}

// A dual point of the canonical problem in balance (each column's cost less
// its rows' duals equals its cone dual plus its bound duals) comes back as a
// point in balance for the problem as posed: c - A'y - F's = slx - sux for
// every variable and slc - suc = y + cc for every bounded row. The undo steps
// move each member dual onto the fixed variables of its row exactly once.
void balanced(const conicref *ref, canonical *can, std::mt19937 &gen) {
  std::uniform_real_distribution<double> U(-1, 1);
  const Slots slots = slotsof(can);
  std::vector<double> red(can->numcol);
  for (int32_t i = 0; i < can->numrow; ++i) can->y[i] = U(gen);
  for (int32_t p = 0; p < can->numcol; ++p) {
    red[p] = can->c[p];
    for (int64_t q = can->acolbeg[p]; q < can->acolbeg[p] + can->acolnz[p]; ++q)
      red[p] -= can->aval[q] * can->y[can->arowidx[q]];
  }
  const int32_t base = can->numcone > 0 ? can->conebeg[0] : can->numcol;
  for (int32_t p = base; p < can->numcol; ++p) {
    const bool bounded = slots.low[p] >= 0 || slots.up[p] >= 0;
    can->conedual[p - base] = bounded || std::find(can->fixcol, can->fixcol + can->numconefix, p) !=
                                             can->fixcol + can->numconefix
                                  ? U(gen)
                                  : red[p];
    red[p] -= can->conedual[p - base];
  }
  // What is left of a bounded column goes to the bounds of its variable.
  for (int32_t j = 0; j < ref->numvar; ++j) {
    int32_t p;
    double s;
    if (can->linmap[j] != ref->numvar) {
      p = can->linmap[j];
      s = can->varsign[j];
    } else if (can->numcone > 0 && can->conepos[j] < can->numcol - base) {
      p = base + can->conepos[j];
      s = can->memscale[j];
    } else {
      continue;
    }
    const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
    const double D = s * red[p];
    const double sl = lo && up ? std::max(D, 0.0) : lo ? D : 0.0;
    const double su = lo && up ? std::max(-D, 0.0) : up ? -D : 0.0;
    const int32_t los = s > 0 ? slots.low[p] : slots.up[p], ups = s > 0 ? slots.up[p] : slots.low[p];
    if (lo) can->slotdual[los] = -sl / std::fabs(s);
    if (up) can->slotdual[ups] = -su / std::fabs(s);
    if (!lo && !up) {
      EXPECT_NEAR(red[p], 0.0, 1e-12) << "a free column in balance";
    }
  }
  for (int32_t k = 0; k < can->numcone; ++k) can->conesta[k] = 8;
  can->prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  can->solsta = KVR_SOL_STA_OPTIMAL;
}

// Variables whose balance rests on the duals lying in their cones, which a
// random point does not give: the free variables that went into one cone with
// a new head (its head dual 0 forces the others to 0), and the member whose
// one-member cone's dual the undo of a power cone with constant members
// clips at 0.
std::vector<bool> unchecked(const conicref *ref) {
  std::vector<bool> out(ref->numvar, false);
  auto mark = [&](int64_t r) {
    for (auto [j, a] : rowof(ref, r).first) out[j] = true;
  };
  for (uint64_t i = 0; i < numrecords(ref); ++i) {
    const std::vector<uint8_t> rec = record(ref, i);
    int32_t f[4];
    std::memcpy(f, rec.data(), std::min<size_t>(rec.size(), sizeof f));
    if (f[0] == CHG_FREE_TO_QUADRATIC)
      for (int64_t r : members(ref, f[2])) mark(r);
    if (f[0] == CHG_PRIMAL_POWER_TO_LOWER) mark(members(ref, f[1])[f[2]]);
  }
  return out;
}

void expectbalance(const Problem &p, const conicref *ref, const Solution &s) {
  const size_t n = p.vars.size();
  const std::vector<bool> skip = unchecked(ref);
  std::vector<double> red(n, 0.0), scale(n, 1.0);
  for (size_t j = 0; j < n && j < p.cost.size(); ++j) red[j] = p.cost[j];
  for (size_t i = 0; i < p.cons.size(); ++i) {
    for (auto [j, a] : p.arows[i]) {
      red[j] -= a * s.y[i];
      scale[j] += std::fabs(a * s.y[i]);
    }
    const double cc = i < p.concost.size() ? p.concost[i] : 0.0;
    const conicfix::Bound &b = p.cons[i];
    if (b.lo || b.up) {
      EXPECT_NEAR(s.slc[i] - s.suc[i], s.y[i] + cc, 1e-9) << "row " << i;
    }
  }
  for (size_t k = 0; k < p.cones.size(); ++k) {
    const std::vector<double> d = s.duals(ref, static_cast<int32_t>(k));
    for (size_t q = 0; q < d.size(); ++q) {
      EXPECT_TRUE(std::isfinite(d[q])) << "cone " << k;
      for (auto [j, a] : p.rowterms[p.cones[k].members[q]]) {
        red[j] -= a * d[q];
        scale[j] += std::fabs(a * d[q]);
      }
    }
  }
  for (size_t j = 0; j < n; ++j)
    if (!skip[j]) {
      EXPECT_NEAR(red[j], s.slx[j] - s.sux[j], 1e-9 * scale[j]) << "variable " << j;
    }
}

TEST(ConicPost, RandomProblemsKeepTheDualBalance) {
  std::mt19937 gen(45);
  int built = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    Problem p = randomproblem(gen);
    prtest::Env env;
    Records r(env, p);
    ASSERT_EQ(r.res, 0);
    if (r.ref->prosta != 0) {
      // A certificate of the changes goes back as it is.
      const Solution s = backtransform(r.ref);
      EXPECT_EQ(s.res, 0);
      EXPECT_EQ(s.prosta, r.ref->prosta);
      continue;
    }
    balanced(r.ref, r.can, gen);
    ASSERT_EQ(conic_poststep(r.can, r.ref), 0);
    const Solution s = backtransform(r.ref);
    ASSERT_EQ(s.res, 0);
    expectbalance(p, r.ref, s);
    if (HasFailure()) {
      std::string k;
      for (int32_t v : kinds(r.ref)) k += " " + std::to_string(v);
      ADD_FAILURE() << "records:" << k;
      break;
    }
    ++built;
  }
  EXPECT_GT(built, 150);
}

}  // namespace conicpost_test
