#include "optimize/conic/canonical.h"

#include <gtest/gtest.h>

#include <kovra.h>

#include <random>

#include "conicfix.h"

namespace canonical_test {

using namespace conicfix;

const double kRoot2 = 1.4142135623730951;

// The two records of a set-up, freed at the end of a test.
struct Records {
  conicref *ref = nullptr;
  canonical *can = nullptr;
  int32_t res = -1;
  Records(prtest::Env &env, Problem &p) {
    res = conic_setup(env.sys, env.buf, env.menv, p.input(), &ref, &can);
  }
  ~Records() {
    conic_freecanonical(&can);
    conic_free(&ref);
  }
};

std::vector<int32_t> vec(const int32_t *p, int64_t n) { return std::vector<int32_t>(p, p + n); }
std::vector<double> vec(const double *p, int64_t n) { return std::vector<double>(p, p + n); }

// <block, X> per block of row j of a store: (column, value), X packed by columns.
std::vector<std::pair<int32_t, double>> traces(const kosm *a, int32_t j, const std::vector<double> &X) {
  std::vector<std::pair<int32_t, double>> out;
  if (!a || j >= kosm_getnumrow(a)) return out;
  const int32_t d = kosm_getrowdim(a, j);
  for (int32_t q = 0; q < kosm_getrownumblocks(a, j); ++q) {
    int32_t col;
    int64_t n;
    kosm_getblock(a, j, q, &col, &n);
    std::vector<int32_t> r(n), c(n);
    std::vector<double> v(n);
    kosm_getblockdata(a, j, q, r.data(), c.data(), v.data());
    double s = 0;
    for (int64_t t = 0; t < n; ++t) s += (r[t] == c[t] ? 1 : 2) * v[t] * X[c[t] * d - c[t] * (c[t] + 1) / 2 + r[t]];
    out.push_back({col, s});
  }
  return out;
}

// The canonical problem stands for the reformulated one: at random points of
// the reformulated problem (fixed variables at their values) mapped through
// the record's maps, every row of the canonical problem has the residual of
// the constraint it comes from (a member row: 0), the objectives agree, a
// direct member's column holds its row's value and a fixed member its value,
// and each column lies within its bound slots exactly when its variable lies
// within its bounds.
void expectsame(const conicref *ref, const canonical *can, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> U(-3, 3);
  const Slots slots = slotsof(can);
  std::vector<int32_t> used(conic_numslot(can), 0);
  for (int32_t p = 0; p < can->numcol; ++p) {
    if (slots.low[p] >= 0) ++used[slots.low[p]];
    if (slots.up[p] >= 0) ++used[slots.up[p]];
  }
  EXPECT_EQ(used, std::vector<int32_t>(used.size(), 1)) << "every slot once";
  const int32_t base = can->numcone > 0 ? can->conebeg[0] : can->numcol;
  std::vector<int32_t> blockcone(can->numcone), barvar(can->numbar);
  for (int32_t b = 0; can->numcone > 0 && b < ref->numcone; ++b)
    if (can->conemap[b] != ref->numcone) blockcone[can->conemap[b]] = b;
  for (int32_t j = 0; j < ref->numbarvar; ++j)
    if (can->barmap[j] != ref->numbarvar) barvar[can->barmap[j]] = j;
  std::vector<bool> isfixcol(can->numcol, false);
  for (int32_t q = 0; q < can->numconefix; ++q) isfixcol[can->fixcol[q]] = true;

  for (int trial = 0; trial < 20; ++trial) {
    std::vector<double> x(ref->numvar);
    for (int32_t j = 0; j < ref->numvar; ++j) {
      const bool lo = conic_bit(ref->varbits, j, CONIC_LO), up = conic_bit(ref->varbits, j, CONIC_UP);
      const double pick = U(gen);
      x[j] = U(gen);
      if (conic_bit(ref->varbits, j, CONIC_FX)) x[j] = ref->blx[j];
      else if (lo && pick < -1) x[j] = ref->blx[j] + (pick < -2 ? -1e-3 : 1e-3);
      else if (up && pick > 1) x[j] = ref->bux[j] + (pick > 2 ? 1e-3 : -1e-3);
    }
    std::vector<std::vector<double>> X(ref->numbarvar);
    for (int32_t j = 0; j < ref->numbarvar; ++j) {
      X[j].resize(kosm_packedsize(ref->bardim[j]));
      for (double &v : X[j]) v = U(gen);
    }
    // The canonical point.
    std::vector<double> xh(can->numcol, 0.0);
    for (int32_t j = 0; j < ref->numvar; ++j) {
      if (can->linmap[j] != ref->numvar) xh[can->linmap[j]] = can->varsign[j] * x[j];
    }
    for (int32_t k = 0; k < can->numcone; ++k) {
      const int64_t *mem = conic_getmem(ref, blockcone[k]);
      for (int32_t p = can->conebeg[k]; p < can->conebeg[k + 1]; ++p) xh[p] = value(ref, mem[p - can->conebeg[k]], x);
    }
    for (int32_t j = 0; j < ref->numvar; ++j) {
      if (can->numcone == 0 || can->conepos[j] == can->numcol - base) continue;
      EXPECT_NEAR(xh[base + can->conepos[j]], can->memscale[j] * x[j] + can->memshift[j], 1e-12);
    }
    for (int32_t q = 0; q < can->numconefix; ++q) EXPECT_NEAR(can->fixval[q], xh[can->fixcol[q]], 1e-12);
    // Rows.
    std::vector<double> res(can->numrow, 0.0), want(can->numrow, 0.0);
    for (int32_t p = 0; p < can->numcol; ++p)
      for (int64_t q = can->acolbeg[p]; q < can->acolbeg[p] + can->acolnz[p]; ++q)
        res[can->arowidx[q]] += can->aval[q] * xh[p];
    for (int32_t k = 0; k < can->numbar; ++k)
      for (auto [i, v] : traces(can->bara, k, X[barvar[k]])) res[i] += v;
    for (int32_t i = 0; i < can->numrow; ++i) res[i] -= can->b[i];
    std::vector<double> act(ref->numcon, 0.0);
    for (int32_t j = 0; j < ref->numvar0; ++j)
      for (int64_t q = ref->acolbeg[j]; q < ref->acolbeg[j] + ref->acolnz[j]; ++q)
        act[ref->arowidx[q]] += ref->aval[q] * x[j];
    for (int64_t t = 0; t < ref->numaij; ++t) act[ref->aijrow[t]] += ref->aijval[t] * x[ref->aijcol[t]];
    for (int32_t j = 0; j < ref->numbarvar; ++j)
      if (!bitvec_test(ref->barvarbits, j))
        for (auto [i, v] : traces(ref->bara, j, X[j])) act[i] += v;
    for (int32_t i = 0; i < ref->numcon; ++i)
      if (can->rowmap[i] != can->numrow) want[can->rowmap[i]] = act[i] - ref->blc[i];
    for (int32_t i = 0; i < can->numrow; ++i) EXPECT_NEAR(res[i], want[i], 1e-9) << "row " << i;
    // Objectives.
    double objh = can->cfix, obj = ref->cfix;
    for (int32_t p = 0; p < can->numcol; ++p) objh += can->c[p] * xh[p];
    for (int32_t k = 0; k < can->numbar; ++k)
      for (auto [i, v] : traces(can->barc, k, X[barvar[k]])) objh += v;
    for (int32_t j = 0; j < ref->numvar; ++j) obj += ref->cx[j] * x[j];
    for (int32_t i = 0; i < ref->numcon; ++i)
      if (conic_bit(ref->conbits, i, CONIC_FX)) obj += ref->cc[i] * ref->blc[i];
    for (int32_t j = 0; j < ref->numbarvar; ++j)
      if (!bitvec_test(ref->barvarbits, j))
        for (auto [i, v] : traces(ref->barc, j, X[j])) obj += v;
    EXPECT_NEAR(objh, obj, 1e-9);
    // Bounds.
    for (int32_t j = 0; j < ref->numvar; ++j) {
      if (conic_bit(ref->varbits, j, CONIC_FX)) continue;
      const int32_t p = can->linmap[j] != ref->numvar ? can->linmap[j] : base + can->conepos[j];
      ASSERT_LT(p, can->numcol);
      const bool inref = (!conic_bit(ref->varbits, j, CONIC_LO) || x[j] >= ref->blx[j]) &&
                         (!conic_bit(ref->varbits, j, CONIC_UP) || x[j] <= ref->bux[j]);
      const bool incan = (slots.low[p] < 0 || xh[p] >= -can->bnd[slots.low[p]] - 1e-12) &&
                         (slots.up[p] < 0 || xh[p] <= can->bnd[slots.up[p]] + 1e-12);
      EXPECT_EQ(inref, incan) << "variable " << j;
    }
  }
}

// Equality, ranged and free rows, a fixed variable, a free variable outside
// the cones, a variable with an upper bound only, a quadratic cone with direct
// members and a constant member, and a 2 x 2 semidefinite variable.
Problem fixture() {
  Problem p;
  p.var(box(0, 10));   // x0
  p.var(lower(1));     // x1: the cone's head
  p.var(freebound());  // x2: in the cone as 2 x2 + 1
  p.var(fixed(2));     // x3: in the cone as 3 x3 = 6
  p.var(freebound());  // x4: outside the cones
  p.var(upper(4));     // x5
  p.cost = {1, 2, -1, 3, 0.5, 1};
  p.con(fixed(4), {{0, 1.0}, {1, 1.0}, {5, 2.0}});
  p.con(box(1, 3), {{2, 1.0}, {3, 1.0}, {4, 1.0}});
  p.con(freebound(), {{0, 1.0}});
  p.concost = {2, 1, 0};
  p.cfix = 0.25;
  p.cone(CONE_QUAD, {p.unit(1), p.row({{2, 2.0}}, 1), p.row({{3, 3.0}})});
  const int32_t s = p.bar(2);
  p.barobj[s] = {{0, 0, 1}, {1, 1, 1}};
  p.barcon[s] = {{0, {{0, 0, 1}, {1, 0, 1}}}};
  return p;
}

TEST(Canonical, Fixture) {
  prtest::Env env;
  Problem p = fixture();
  Records s(env, p);
  ASSERT_EQ(s.res, 0);
  ASSERT_NE(s.can, nullptr);
  const canonical *can = s.can;
  // Slack x6 of the ranged row, t = x7 over x4, X as x8, x9, x10.
  EXPECT_EQ(kinds(s.ref), (std::vector<int32_t>{0, 6, 43}));
  EXPECT_EQ(can->numrow, 2);
  EXPECT_EQ(vec(can->rowmap, 3), (std::vector<int32_t>{0, 1, 2}));
  // One-bound columns (-x5), two-bound columns (x0, the slack), then the blocks:
  // t >= |x4| (no bounded member, first), the cone (x1, 2 x2 + 1, 6), the
  // rotated cone of the semidefinite variable.
  EXPECT_EQ(can->numlin1, 1);
  EXPECT_EQ(can->numlin2, 2);
  EXPECT_EQ(vec(can->linmap, 11), (std::vector<int32_t>{1, 11, 11, 11, 11, 0, 2, 11, 11, 11, 11}));
  EXPECT_EQ(vec(can->varsign, 6), (std::vector<double>{1, 1, 1, 1, 1, -1}));
  EXPECT_EQ(can->numcone, 3);
  EXPECT_EQ(vec(can->kindnum, 7), (std::vector<int32_t>{0, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(vec(can->kindrownum, 7), (std::vector<int32_t>{0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(vec(can->conemap, 3), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(vec(can->conebeg, 4), (std::vector<int32_t>{3, 5, 8, 11}));
  EXPECT_EQ(can->numcol, 11);
  EXPECT_EQ(vec(can->conepos, 11), (std::vector<int32_t>{8, 2, 3, 8, 1, 8, 8, 0, 5, 6, 7}));
  EXPECT_EQ(vec(can->conelo, 6), (std::vector<int32_t>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(vec(can->conefix, 6), (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
  // Slots: -x5 <= ... (5), x0 in [0, 10], the slack in [1, 3], x1 >= 1.
  EXPECT_EQ(conic_numslot(can), 6);
  EXPECT_EQ(vec(can->colslot, 6), (std::vector<int32_t>{0, 1, 3, 0, 0, 5}));
  EXPECT_EQ(vec(can->coneslot, 3), (std::vector<int32_t>{5, 5, 6}));
  EXPECT_EQ(vec(can->bnd, 6), (std::vector<double>{4, 0, 10, -1, 3, -1}));
  EXPECT_EQ(vec(can->fixcol, 1), std::vector<int32_t>{7});
  EXPECT_EQ(vec(can->fixval, 1), std::vector<double>{6});
  // c: -1 for -x5, x0, the slack's cost 1, t, x4, x1, x2 / 2, the fixed member, X.
  EXPECT_EQ(vec(can->c, 11), (std::vector<double>{-1, 1, 1, 0, 0.5, 2, -0.5, 0, 1, 1, 0}));
  // 0.25 + the equality row's cost 2 x 4 + x3's 3 x 2 + the shift of x2: 1 x 1 / 2.
  EXPECT_EQ(can->cfix, 0.25 + 8 + 6 + 0.5);
  // Row 1: x2 + x3 + x4 - s = 0 reads (2 x2 + 1)/2 + x4 - s = -2 + 1/2.
  EXPECT_EQ(vec(can->b, 2), (std::vector<double>{4, -1.5}));
  EXPECT_EQ(can->nnz, 8);
  EXPECT_EQ(can->numbar, 0);
  EXPECT_EQ(can->barc, nullptr);
  expectsame(s.ref, can, 11);

  // The canonical rows at random original points: the equality row less its
  // right-hand side, the ranged row less its slack.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> U(-2, 2);
  for (int trial = 0; trial < 10; ++trial) {
    double x[6], X00 = U(gen), X10 = U(gen), X11 = U(gen), slack = U(gen), t = U(gen);
    for (double &v : x) v = U(gen);
    x[3] = 2;
    const double xh[11] = {-x[5], x[0], slack, t, x[4], x[1], 2 * x[2] + 1, 6, X00, X11, kRoot2 * X10};
    double row[2] = {-can->b[0], -can->b[1]};
    for (int32_t q = 0; q < 11; ++q)
      for (int64_t e = can->acolbeg[q]; e < can->acolbeg[q] + can->acolnz[q]; ++e)
        row[can->arowidx[e]] += can->aval[e] * xh[q];
    EXPECT_NEAR(row[0], x[0] + x[1] + 2 * x[5] + X00 + 2 * X10 - 4, 1e-12);
    EXPECT_NEAR(row[1], x[2] + x[3] + x[4] - slack, 1e-12);
  }
}

TEST(Canonical, CrossingBoundsAndNoCones) {
  {
    prtest::Env env;
    Problem p = fixture();
    p.vars[0] = box(3, 2);
    Records s(env, p);
    EXPECT_EQ(s.res, 0);
    EXPECT_EQ(s.can, nullptr);
    EXPECT_EQ(s.ref->prosta, KVR_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(s.ref->solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  }
  prtest::Env env;
  Problem p;
  p.var(upper(5));    // -x0 >= -5: one slot holding 5
  p.var(box(2, 7));   // slots -2, 7
  p.var(fixed(1));
  p.var(lower(-1));
  p.con(fixed(3), {{0, 1.0}, {1, 1.0}, {2, 4.0}});
  p.con(upper(8), {{3, 1.0}, {1, -1.0}});
  p.cost = {1, 1, 1, 1};
  Records s(env, p);
  ASSERT_EQ(s.res, 0);
  const canonical *can = s.can;
  EXPECT_EQ(can->numcone, 0);
  EXPECT_EQ(can->conemap, nullptr);
  EXPECT_EQ(can->conebeg, nullptr);
  EXPECT_EQ(vec(can->kindnum, 7), std::vector<int32_t>(7, 0));
  EXPECT_EQ(vec(can->varsign, 5), (std::vector<double>{-1, 1, 1, 1, 1}));
  EXPECT_EQ(can->numlin1, 3);  // x0, x3, the slack
  EXPECT_EQ(can->numlin2, 1);
  EXPECT_EQ(can->numcol, 4);
  EXPECT_EQ(vec(can->linmap, 5), (std::vector<int32_t>{0, 3, 5, 1, 2}));
  EXPECT_EQ(vec(can->bnd, 5), (std::vector<double>{5, 1, 0, -2, 7}));
  EXPECT_EQ(vec(can->b, 2), (std::vector<double>{3 - 4, 8}));
  EXPECT_EQ(can->cfix, 1);
  expectsame(s.ref, can, 12);
}

// The numbers of the transfer: a constraint's cost on its activity, a fixed
// variable's cost and matrix entry, a direct member's scaled cost, entry and
// bound, and a member row with a fixed variable.
TEST(Canonical, Transfer) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));     // x0: in a cone as y = 2 x0 + 1
  p.var(freebound());  // x1
  p.var(fixed(3));     // x2
  p.var(lower(0));     // x3: linear
  p.var(fixed(1));     // x4
  p.var(freebound());  // x5
  p.cost = {4, 0, 2, 0, 0, 0};
  p.con(fixed(6), {{1, 2.0}, {3, 3.0}});  // 2 x1 + 3 x3 = 6 with cost 4
  p.con(fixed(20), {{2, 5.0}, {0, 6.0}, {3, 1.0}});
  p.concost = {4, 0};
  // The head 7 - x3 is bounded above only and becomes a row member, x3 a
  // linear variable; the member x3 + 2 x4 - 5 then is a row member too.
  p.cone(CONE_QUAD, {p.row({{3, -1.0}}, 7), p.unit(5)});
  p.cone(CONE_QUAD, {p.row({{0, 2.0}}, 1), p.unit(1), p.row({{3, 1.0}, {4, 2.0}}, -5)});
  Records s(env, p);
  ASSERT_EQ(s.res, 0);
  const canonical *can = s.can;
  EXPECT_EQ(can->numlin1, 1);
  EXPECT_EQ(can->linmap[3], 0);
  // The second cone, reordered (y, x3 + 2 x4 - 5, x1), is the last one.
  int32_t last = -1;
  for (int32_t b = 0; b < s.ref->numcone; ++b)
    if (can->conemap[b] != s.ref->numcone) last = b;
  EXPECT_EQ(members(s.ref, last)[1], 4);
  const int32_t y = can->conebeg[can->conemap[last]], q = y + 1;
  // Cost: 4 x0 = 2 y - 2; 2 x2 = 6; 4 (2 x1 + 3 x3) = 24.
  EXPECT_EQ(can->c[y], 2);
  EXPECT_EQ(can->cfix, 24 + 6 - 2);
  EXPECT_EQ(can->bnd[can->colslot[y]], -1.0);
  // Row 1: 5 x2 + 6 x0 + x3 = 20 reads 3 y + x3 = 20 - 15 + 3.
  EXPECT_EQ(can->b[1], 8);
  auto column = [&](int32_t c) {
    std::vector<std::pair<int32_t, double>> out;
    for (int64_t e = can->acolbeg[c]; e < can->acolbeg[c] + can->acolnz[c]; ++e)
      out.push_back({can->arowidx[e], can->aval[e]});
    return out;
  };
  EXPECT_EQ(column(y), (std::vector<std::pair<int32_t, double>>{{1, 3.0}}));
  // The member row -x_q + x3 = 5 - 2 is the last row.
  ASSERT_EQ(can->numrow, 4);
  EXPECT_EQ(column(q), (std::vector<std::pair<int32_t, double>>{{3, -1.0}}));
  EXPECT_EQ(column(0), (std::vector<std::pair<int32_t, double>>{{0, 3.0}, {1, 1.0}, {2, -1.0}, {3, 1.0}}));
  EXPECT_EQ(can->b[3], 3);
  EXPECT_EQ(can->b[2], -7);
  expectsame(s.ref, can, 13);
}

// Bound slots of the blocks: a head bounded below (one slot), heads of a
// rotated cone bounded below (two slots in a row), an exponential cone with a
// fixed, a two-bound and a free member (whatever their places), and a tail
// member y = -2 x + 1 with 0 <= x <= 3, whose first slot belongs to x <= 3.
TEST(Canonical, SlotLayout) {
  prtest::Env env;
  Problem p;
  p.var(lower(1));     // x0
  p.var(freebound());  // x1
  p.var(freebound());  // x2
  p.var(lower(1));     // x3
  p.var(lower(1));     // x4
  p.var(freebound());  // x5
  p.var(freebound());  // x6
  p.var(box(1, 2));    // x7
  p.var(fixed(1));     // x8
  p.var(freebound());  // x9
  p.var(box(0, 3));    // x10
  p.cone(CONE_QUAD, {p.unit(0), p.unit(1), p.unit(2)});
  p.cone(CONE_RQUAD, {p.unit(3), p.unit(4), p.unit(5)});
  p.cone(CONE_PEXP, {p.unit(6), p.unit(7), p.row({{8, 1.0}}, -1)});
  p.cone(CONE_QUAD, {p.unit(9), p.row({{10, -2.0}}, 1)});
  Records s(env, p);
  ASSERT_EQ(s.res, 0);
  const canonical *can = s.can;
  EXPECT_EQ(vec(can->conemap, 4), (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(vec(can->conebeg, 5), (std::vector<int32_t>{0, 2, 5, 8, 11}));
  EXPECT_EQ(vec(can->coneslot, 4), (std::vector<int32_t>{0, 2, 3, 5}));
  EXPECT_EQ(vec(can->conelo, 8), (std::vector<int32_t>{0, 0, 1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(vec(can->conebox, 8), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(vec(can->colslot, 11), (std::vector<int32_t>{0, 0, 2, 0, 0, 3, 4, 0, 0, 5, 0}));
  EXPECT_EQ(vec(can->conelist + can->conelistbeg[3], 2), (std::vector<int32_t>{10, 9}));
  EXPECT_EQ(vec(can->fixcol, 1), std::vector<int32_t>{10});
  EXPECT_EQ(vec(can->fixval, 1), std::vector<double>{0});
  EXPECT_EQ(conic_numslot(can), 7);
  EXPECT_EQ(vec(can->bnd, 7), (std::vector<double>{5, 1, -1, -1, -1, -1, 2}));
  expectsame(s.ref, can, 14);
}

// Constraint blocks of the semidefinite variables that stay follow their rows;
// a problem whose semidefinite variables were all replaced has no stores.
TEST(Canonical, SemidefiniteBlocks) {
  {
    prtest::Env env;
    Problem p;
    p.var(lower(0));
    for (int i = 0; i < 8; ++i) p.con(fixed(i), {{0, 1.0}});
    p.cons[3] = freebound();
    const int32_t j = p.bar(3);
    p.barobj[j] = {{2, 1, 1.5}};
    p.barcon[j] = {{7, {{0, 0, 1}}}, {3, {{1, 1, 1}}}, {2, {{2, 0, 4}, {2, 2, 1}}}};
    Records s(env, p);
    ASSERT_EQ(s.res, 0);
    const canonical *can = s.can;
    ASSERT_EQ(can->numbar, 1);
    EXPECT_EQ(vec(can->bardim, 1), std::vector<int32_t>{3});
    ASSERT_EQ(kosm_getrownumblocks(can->bara, 0), 2);
    int32_t col[2];
    int64_t n;
    kosm_getblock(can->bara, 0, 0, &col[0], &n);
    kosm_getblock(can->bara, 0, 1, &col[1], &n);
    // Constraints 2 and 7 have rows 2 and 6; constraint 3 has none.
    EXPECT_EQ(col[0], 2);
    EXPECT_EQ(col[1], 6);
    EXPECT_EQ(kosm_getnumcol(can->bara), can->numrow);
    EXPECT_EQ(kosm_getrownumblocks(can->barc, 0), 1);
    expectsame(s.ref, can, 15);
  }
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  p.con(fixed(1), {{0, 1.0}});
  const int32_t one = p.bar(1), two = p.bar(2);
  p.barcon[one] = {{0, {{0, 0, 1}}}};
  p.barcon[two] = {{0, {{1, 0, 1}}}};
  Records s(env, p);
  ASSERT_EQ(s.res, 0);
  EXPECT_EQ(s.can->numbar, 0);
  EXPECT_EQ(s.can->barc, nullptr);
  EXPECT_EQ(s.can->bara, nullptr);
  expectsame(s.ref, s.can, 16);
}

// Problems that once ended the process in the layout: each now gives a
// canonical problem that stands for the reformulated one.
TEST(Canonical, ShapesTheLayoutMustTake) {
  struct Case {
    const char *name;
    std::function<void(Problem &)> build;
  };
  const Case cases[] = {
      {"one-member cones on rows of two variables",
       [](Problem &p) {
         p.var(freebound());
         p.var(lower(0));
         p.cone(CONE_ZEROVEC, {p.row({{0, 1.0}, {1, 1.0}}, -1)});
         p.cone(CONE_QUAD, {p.row({{0, 1.0}, {1, 1.0}}), p.constant(3), p.constant(4)});
       }},
      {"a head with a negative coefficient and a lower bound",
       [](Problem &p) {
         p.var(lower(0));
         p.var(freebound());
         p.var(freebound());
         p.cone(CONE_QUAD, {p.row({{0, -1.0}}, 5), p.unit(1), p.unit(2)});
         p.cone(CONE_RQUAD, {p.row({{0, -1.0}}, 5), p.unit(1), p.unit(2)});
       }},
      {"an infinity-norm cone with a bounded head and constant members",
       [](Problem &p) {
         p.var(lower(1));
         p.var(box(-1, 1));
         p.var(freebound());
         p.cone(CONE_PINF, {p.unit(0), p.unit(1), p.constant(0.5), p.unit(2)});
         p.cone(CONE_DINF, {p.unit(2), p.constant(1), p.unit(1)});
       }},
      {"rotated cones sharing a head variable",
       [](Problem &p) {
         p.var(lower(0));
         p.var(lower(0));
         p.var(freebound());
         p.var(lower(0));
         p.cone(CONE_RQUAD, {p.unit(0), p.unit(3), p.unit(2)});
         p.cone(CONE_RQUAD, {p.unit(0), p.unit(1), p.unit(2)});
         p.cone(CONE_QUAD, {p.row({{2, 1.0}, {1, 1.0}}), p.row({{1, 1.0}, {3, 1.0}}), p.unit(3)});
       }},
      {"a zero coefficient on a variable used nowhere else",
       [](Problem &p) {
         p.var(lower(1));
         p.var(freebound());
         p.var(freebound());
         p.cone(CONE_QUAD, {p.unit(0), p.row({{1, 1.0}, {2, 0.0}}), p.row({{2, 0.0}}, 2)});
       }},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    prtest::Env env;
    Problem p;
    t.build(p);
    Records s(env, p);
    ASSERT_EQ(s.res, 0);
    ASSERT_NE(s.can, nullptr);
    EXPECT_EQ(s.ref->prosta, 0);
    expectsame(s.ref, s.can, 17);
  }
}

// A certificate of primal infeasibility in the record's result proves it for
// the reformulated problem as the changes left it: member duals in the dual
// cones, every variable's duals in balance (no cost), and a positive dual
// objective. Bound duals on bounds that do not exist count as a residual,
// which must be tiny: a rotated cone with a zero head and a nonzero tail is
// infeasible without a certificate of finite size, and gets one accurate to
// its scale (1e-8).
void expectfarkas(const conicref *ref) {
  ASSERT_TRUE(ref->hasresult);
  std::vector<double> red(ref->numvar, 0.0);
  double obj = 0, stray = 0;
  for (int32_t i = 0; i < ref->numcon; ++i) {
    EXPECT_GE(ref->slc[i], 0);
    EXPECT_GE(ref->suc[i], 0);
    if (conic_bit(ref->conbits, i, CONIC_LO)) obj += ref->blc[i] * ref->slc[i]; else stray += ref->slc[i];
    if (conic_bit(ref->conbits, i, CONIC_UP)) obj -= ref->buc[i] * ref->suc[i]; else stray += ref->suc[i];
    const double y = ref->slc[i] - ref->suc[i];
    for (int32_t j = 0; j < ref->numvar0 && y != 0; ++j)
      for (int64_t q = ref->acolbeg[j]; q < ref->acolbeg[j] + ref->acolnz[j]; ++q)
        if (ref->arowidx[q] == i) red[j] += ref->aval[q] * y;
    for (int64_t t = 0; t < ref->numaij && y != 0; ++t)
      if (ref->aijrow[t] == i) red[ref->aijcol[t]] += ref->aijval[t] * y;
  }
  for (int32_t k = 0; k < ref->numcone; ++k) {
    const conic_cone *c = conic_getcone(ref, k);
    std::vector<double> s(ref->doty + c->first, ref->doty + c->first + c->dim);
    double size = 0;
    for (double v : s) size = std::max(size, std::fabs(v));
    if (size == 0) continue;
    const double b = c->ct == CONE_LOWER || c->ct == CONE_UPPER ? c->val : 0.0;
    if (c->ct == CONE_LOWER) {
      EXPECT_GE(s[0], 0);
    } else if (c->ct == CONE_UPPER) {
      EXPECT_LE(s[0], 0);
    } else if (c->ct == CONE_RQUAD) {
      double r = 0;
      for (int32_t i = 2; i < c->dim; ++i) r += s[i] * s[i];
      const double eps = 1e-12 * size;
      EXPECT_TRUE(s[0] >= -eps && s[1] >= -eps && 2 * (s[0] + eps) * (s[1] + eps) >= r * (1 - 1e-12))
          << "cone " << k;
    } else if (c->ct < CONE_ZEROVEC) {
      // The exponential cone's boundary is steep: a point projected onto it
      // is off by more than rounding in the formula.
      EXPECT_TRUE(prtest::in_dualcone(acctype(c->ct), s, std::vector<double>(c->par, c->par + c->npar),
                                      (c->ct == CONE_PEXP ? 1e-8 : 1e-12) * size))
          << "cone " << k << " type " << c->ct;
    }
    const int64_t *mem = conic_getmem(ref, k);
    for (int32_t i = 0; i < c->dim; ++i) {
      const auto [terms, g] = rowof(ref, mem[i]);
      obj -= (g - b) * s[i];
      for (auto [j, a] : terms) red[j] += a * s[i];
    }
  }
  for (int32_t j = 0; j < ref->numvar; ++j) {
    EXPECT_NEAR(ref->slx[j] - ref->sux[j] + red[j], 0, 1e-9 * (1 + std::fabs(red[j]))) << "variable " << j;
    EXPECT_GE(ref->slx[j], 0);
    EXPECT_GE(ref->sux[j], 0);
    if (conic_bit(ref->varbits, j, CONIC_LO)) obj += ref->blx[j] * ref->slx[j]; else stray += ref->slx[j];
    if (conic_bit(ref->varbits, j, CONIC_UP)) obj -= ref->bux[j] * ref->sux[j]; else stray += ref->sux[j];
  }
  EXPECT_LE(stray, 1e-7);
  EXPECT_GT(obj, 0);
}

// Random problems never end the process: the set-up succeeds; a problem the
// changes proved infeasible has a certificate, and any other a canonical
// problem that stands for the reformulated one.
TEST(Canonical, RandomProblems) {
  std::mt19937 gen(2024);
  int decided = 0, built = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    Problem p = randomproblem(gen);
    prtest::Env env;
    Records s(env, p);
    ASSERT_EQ(s.res, 0);
    if (s.ref->prosta != 0) {
      EXPECT_EQ(s.can, nullptr);
      if (s.ref->prosta == KVR_PRO_STA_PRIM_INFEAS) expectfarkas(s.ref);
      ++decided;
      continue;
    }
    ASSERT_NE(s.can, nullptr);
    expectsame(s.ref, s.can, trial);
    ++built;
  }
  EXPECT_GT(decided, 150);
  EXPECT_GT(built, 250);
}

// Every allocation of the set-up fails in turn: 1, and the two frees leave
// nothing behind (the environment checks).
TEST(Canonical, AllocationFailures) {
  Problem p = fixture();
  p.var(freebound());
  p.cone(CONE_PEXP, {p.row({{6, 1.0}, {4, 1.0}}), p.unit(1), p.constant(-1)});
  p.bar(3);
  p.barcon[1] = {{0, {{2, 1, 1}}}};
  p.barobj[1] = {{0, 0, 1}};
  int failures = 0;
  for (int64_t n = 0; n < 400; ++n) {
    prtest::Env env;
    conicref *ref = nullptr;
    canonical *can = nullptr;
    const int64_t serial = static_cast<int64_t>(env.sys->memman->table->serial);
    env.sys->memman->maxallocs = serial + n;
    const int32_t res = conic_setup(env.sys, env.buf, env.menv, p.input(), &ref, &can);
    env.sys->memman->maxallocs = -1;
    if (res == 0) {
      EXPECT_GT(can->numbar, 0);
    }
    conic_freecanonical(&can);
    conic_free(&ref);
    if (res == 0) break;
    EXPECT_EQ(res, 1);
    ++failures;
  }
  EXPECT_GT(failures, 50);
  EXPECT_LT(failures, 400);
}

TEST(CanonicalDeath, FreeConstraintWithACost) {
  prtest::Env env;
  Problem p;
  p.var(lower(0));
  p.con(freebound(), {{0, 1.0}});
  p.concost = {1};
  conicref *ref = nullptr;
  canonical *can = nullptr;
  EXPECT_DEATH(conic_setup(env.sys, env.buf, env.menv, p.input(), &ref, &can),
               "Assertion failed at src/optimize/conic/canonical");
}

}  // namespace canonical_test
