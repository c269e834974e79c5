#include "simplex/dsimplexratio.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "simplex/usimplexvec.h"
#include "dsimplextest.h"

namespace dsimplexratio_test {

using dsimplextest::Vec;
using simplextest::Env;
using simplextest::Matrix;

// One logical (basic, the leaving variable, upper bound 0) and the listed
// structurals with their pivot-row entries.
struct Cand {
  double a, d;
  int32_t sk = SIMPLEX_SK_LO, bk = SIMPLEX_BK_LO;
  double l = 0.0, u = 0.0, x = 0.0;
};

struct Ratio {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  std::vector<Cand> c;
  int32_t n;
  Matrix A;
  std::vector<int32_t> skc{SIMPLEX_SK_BS}, bkc{SIMPLEX_BK_UP}, skx, bkx, cidx, walk;
  std::vector<double> blc{0.0}, buc{0.0}, xc{0.0}, dc{0.0}, blx, bux, xx, dx, ch, ct, cl;
  dsimplex_ratiotol tol{1e-6, 1e-6, 1e-6, 1e-7, 1.0};
  dsimplex_ratiostate rs{};
  int32_t entering = -1, nflip = -1, top = -1;
  double step = 0.0;
  explicit Ratio(std::vector<Cand> cands, int32_t setbacks = 0)
      : c(std::move(cands)), n(static_cast<int32_t>(c.size())),
        A(env, 1, std::vector<simplextest::Column>(c.size(), simplextest::Column{{0, 1.0}})) {
    info.curkind = 2;
    info.kindcount[2].setbacks = setbacks;
    for (const Cand &e : c) {
      skx.push_back(e.sk), bkx.push_back(e.bk), blx.push_back(e.l), bux.push_back(e.u);
      xx.push_back(e.x), dx.push_back(e.d);
    }
    cidx.resize(n + 1), ch.resize(n + 1), ct.resize(n + 1), cl.resize(n + 1), walk.resize(2 * n + 4);
  }
  // listed: the pivot row keeps the list of its nonzeros; else it is
  // handed over dense.
  void run(int32_t flipon, double prevstep = 0.0, bool listed = false) {
    Vec rho(1), alpha(n);
    std::vector<double> a;
    for (const Cand &e : c) a.push_back(e.a);
    alpha.set(a);
    for (int32_t j = 0; j < n && !listed; ++j)  // entries exactly at the pivot floor stay listed
      if (!alpha.mark[j]) alpha.mark[j] = 1, alpha.idx[alpha->nnz++] = j;
    dsimplex_candlist list{n + 1, cidx.data(), ch.data(), ct.data(), cl.data()};
    const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), xc.data(), dc.data(), nullptr};
    const dsimplex_half cols{skx.data(), bkx.data(), blx.data(), bux.data(), xx.data(), dx.data(), nullptr};
    rs = dsimplex_ratiostate{};
    minratio_slacks(env.sys, &param, &info, 1, n, &tol, &slacks, SIMPLEX_SOL_DFEAS, rho.get(),
                    prevstep, flipon, 0, 0, nullptr, &list, &rs);
    step = prevstep;
    minratio_columns(env.sys, &param, &info, A, 1, n, &tol, &cols, &slacks, SIMPLEX_SOL_DFEAS,
                     rho.get(), alpha.get(), 0, 0, flipon, 0, &list, &rs, walk.data(), &entering,
                     &step, &nflip, &top);
  }
};

TEST(DualRatioTest, HarrisCandidates) {
  {  // a violated reduced cost: h < 0 is taken as 0 and wins with step 0
    Ratio t({{1.0, -1e-6}, {1.0, 1.0}});
    t.run(0);
    EXPECT_EQ(t.entering, 1);
    EXPECT_EQ(t.step, 0.0);
    // The leaving row's weight is |rho|^2 alone: the structurals add nothing.
    EXPECT_EQ(t.rs.sqslack, 0.0);
  }
  {  // |alpha| exactly tolPiv: no candidate, but it counts in the row activity
    Ratio t({{1e-6, 0.5, SIMPLEX_SK_LO, SIMPLEX_BK_LO, 2.0, 0.0, 2.0}});
    t.run(0);
    EXPECT_EQ(t.entering, 1 + t.n);
    EXPECT_EQ(t.rs.r, -2e-6);
  }
  {  // equal Harris ratios: argmin is the first met
    Ratio t({{1.0, 1.0}, {1.0, 1.0}});
    t.run(0);
    EXPECT_EQ(t.rs.argmin, 1);
    EXPECT_EQ(t.rs.nreg, 2);
  }
  // Pivot magnitude tiers: below U = 0.1 (K = 0) or U = 20 (K = 2) a larger
  // pivot replaces the best whatever the scores.
  for (const auto &[K, a1, a2] : {std::tuple{0, 0.05, 0.06}, std::tuple{2, 5.0, 6.0}}) {
    Ratio t({{a1, 0.0}, {a2, 0.0}}, K);
    t.run(0);
    EXPECT_EQ(t.rs.Q, 2) << K;
    EXPECT_EQ(t.rs.R, 1) << K;
    EXPECT_EQ(t.entering, 2) << K;  // acceptable: no flip candidates, B = 0 <= C
  }
}

TEST(DualRatioTest, FlipCandidates) {
  // With previous step 0 the threshold is 1e-5: a ranged candidate at
  // h <= 1e-5 is a flip candidate although the flip slope exceeds delta 0;
  // one beyond it is regular. Bound flipping off: no flip list at all, and
  // the first candidate's Harris ratio drops the second.
  for (int32_t flipon : {1, 0}) {
    Ratio t({{1.0, 5e-6, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 1e-3},
             {1.0, 2e-5, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 1e-3}});
    t.tol.delta = 0.0;
    t.run(flipon);
    EXPECT_EQ(t.rs.nflip, flipon ? 1 : 0);
    EXPECT_EQ(t.rs.nreg, 1);
    if (!flipon) {
      EXPECT_EQ(t.nflip, 0);
    }
  }
  // A flip candidate at t < 1e-7 whose slope change exceeds delta - tolD
  // stops flipping: the next goes to the regular list, C takes E and D is
  // DBL_MAX.
  Ratio t({{1.0, 0.0, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 10.0},
           {1.0, 0.0, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 10.0}});
  t.run(1);
  EXPECT_EQ(t.rs.nflip, 1);
  EXPECT_EQ(t.rs.nreg, 1);
  EXPECT_EQ(t.rs.D, DBL_MAX);
  EXPECT_LE(t.rs.C, t.rs.E);
  EXPECT_NE(t.entering, 1 + t.n);
}

// A dense half's pass visits its nonzeros packed in ascending order: the
// same candidates, sums, draws and choice as the pass over the same entries
// listed, with zeros between them and at both ends.
TEST(DualRatioTest, DensePassesMatchListedOnes) {
  std::vector<Cand> cands(40, Cand{0.0, 1.0});
  const std::vector<std::pair<int32_t, Cand>> nz{
      {1, {2.0, 0.3}},
      {6, {-1.5, -0.2, SIMPLEX_SK_UP, SIMPLEX_BK_UP, 0.0, 4.0, 4.0}},
      {7, {0.5, 1e-4, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 2.0}},
      {19, {4.0, 0.1}},
      {23, {1.0, 5e-5, SIMPLEX_SK_LO, SIMPLEX_BK_RA, -1.0, 1.0, -1.0}},
      {30, {-3.0, 0.6}},  // wrong sign for a lower bound: sums only
      {38, {2.5, 0.1, SIMPLEX_SK_LO, SIMPLEX_BK_RA, 0.0, 3.0}}};
  for (const auto &[j, e] : nz) cands[j] = e;
  for (int32_t flipon : {0, 1}) {
    Ratio dense(cands), listed(cands);
    dense.tol.delta = listed.tol.delta = 1.0;
    dense.run(flipon);
    listed.run(flipon, 0.0, true);
    EXPECT_EQ(dense.entering, listed.entering) << flipon;
    EXPECT_EQ(dense.step, listed.step) << flipon;
    EXPECT_EQ(dense.nflip, listed.nflip) << flipon;
    EXPECT_EQ(dense.rs.r, listed.rs.r) << flipon;
    EXPECT_EQ(dense.rs.C, listed.rs.C) << flipon;
    EXPECT_EQ(dense.rs.Q, listed.rs.Q) << flipon;
    EXPECT_EQ(dense.rs.R, listed.rs.R) << flipon;
    ASSERT_EQ(dense.rs.nreg, listed.rs.nreg) << flipon;
    ASSERT_EQ(dense.rs.nflip, listed.rs.nflip) << flipon;
    EXPECT_GT(dense.rs.nreg + dense.rs.nflip, 3) << flipon;
    for (int32_t p = 0; p < dense.rs.nreg; ++p) EXPECT_EQ(dense.cidx[p], listed.cidx[p]);
    for (int32_t p = dense.n + 1 - dense.rs.nflip; p <= dense.n; ++p)
      EXPECT_EQ(dense.cidx[p], listed.cidx[p]);
  }
  // The logicals' pass, dense rho with its scratch against the list.
  Env env;
  simplex_param param = simplextest::defaultparam();
  const int32_t m = 30;
  std::vector<int32_t> skc(m, SIMPLEX_SK_LO), bkc(m, SIMPLEX_BK_LO);
  std::vector<double> blc(m, 0.0), buc(m, 0.0), xc(m, 0.0), dc(m, 0.5);
  std::vector<double> r(m, 0.0);
  r[0] = -1.0, r[4] = -2.0, r[5] = 0.5, r[17] = -0.25, r[29] = -4.0;
  dc[4] = 1e-3, xc[5] = 3.0;
  const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), xc.data(), dc.data(), nullptr};
  const dsimplex_ratiotol tol{1e-6, 1e-6, 1e-6, 1e-7, 1.0};
  dsimplex_ratiostate out[2];
  std::vector<int32_t> cidx[2];
  for (int32_t pass = 0; pass < 2; ++pass) {
    simplex_info info = simplextest::resetinfo(env.sys);
    info.curkind = 2;
    Vec rho(m);
    rho.set(r);
    std::vector<int32_t> scratch(m, -1);
    if (pass == 0) rho->nnz = m;
    cidx[pass].assign(m + 1, -1);
    std::vector<double> ch(m + 1), ct(m + 1), cl(m + 1);
    dsimplex_candlist list{m + 1, cidx[pass].data(), ch.data(), ct.data(), cl.data()};
    out[pass] = dsimplex_ratiostate{};
    minratio_slacks(env.sys, &param, &info, m, 0, &tol, &slacks, SIMPLEX_SOL_DFEAS, rho.get(), 0.0,
                    1, 0, 0, nullptr, &list, &out[pass], pass == 0 ? scratch.data() : nullptr);
  }
  EXPECT_EQ(out[0].r, out[1].r);
  EXPECT_EQ(out[0].sqslack, out[1].sqslack);
  EXPECT_EQ(out[0].C, out[1].C);
  EXPECT_EQ(out[0].Q, out[1].Q);
  EXPECT_EQ(out[0].nreg, out[1].nreg);
  EXPECT_GE(out[0].nreg, 2);
  EXPECT_EQ(cidx[0], cidx[1]);
}

// The logicals' pass with a work list (the sums, then the candidates that
// sign and key let enter) against the pass that tests each entry in turn:
// every key, both signs, entries at and near the pivot floor and infinite
// ones, dense and listed rho, with flips on and off; and both, given rho's
// nonzeros packed in two pieces (as the pivot row packs them from a random
// row on). Sums, candidates and draws agree bit for bit.
TEST(DualRatioTest, PassThroughAWorkListMatchesThePassPerEntry) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  const int32_t m = 48;
  const dsimplex_ratiotol tol{1e-6, 1e-6, 1e-6, 1e-7, 0.5};
  const int32_t keys[] = {SIMPLEX_SK_BS, SIMPLEX_SK_SB, SIMPLEX_SK_LO, SIMPLEX_SK_UP,
                          SIMPLEX_SK_FX};
  const double mags[] = {0.0, 5e-7, 1e-6, 1.5e-6, 0.01, 0.5, 1.0, 3.0, 40.0, HUGE_VAL};
  std::mt19937 gen(7);
  auto pick = [&](int32_t k) { return static_cast<int32_t>(gen() % static_cast<uint32_t>(k)); };
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  int32_t found = 0;  // candidates over all trials: the fixture must offer some
  for (int32_t trial = 0; trial < 60; ++trial) {
    const bool dense = trial % 2 == 0;
    std::vector<int32_t> skc(m), bkc(m);
    std::vector<double> blc(m), buc(m), xc(m), dc(m), r(m, 0.0);
    for (int32_t i = 0; i < m; ++i) {
      skc[i] = keys[pick(5)];
      bkc[i] = skc[i] == SIMPLEX_SK_FX ? SIMPLEX_BK_FX
               : skc[i] == SIMPLEX_SK_SB ? SIMPLEX_BK_FR
                                         : (pick(2) ? SIMPLEX_BK_RA : SIMPLEX_BK_LO);
      blc[i] = -1.0 * pick(3), buc[i] = blc[i] + 0.25 * pick(5);
      xc[i] = skc[i] == SIMPLEX_SK_UP ? buc[i] : blc[i];
      // Reduced costs of both signs, some just inside the tolerance.
      dc[i] = (pick(4) == 0 ? -1e-7 : 1.0) * (0.1 * pick(10));
      if (skc[i] == SIMPLEX_SK_UP) dc[i] = -dc[i];
      if (dense || pick(4) == 0) r[i] = (pick(2) ? 1.0 : -1.0) * mags[pick(10)];
    }
    const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(),
                               xc.data(), dc.data(), nullptr};
    // The nonzeros from row `from` up, then those below it.
    const int32_t from = (7 * trial) % m;
    std::vector<int32_t> packed;
    for (int32_t t = 0; t < m; ++t)
      if (r[(from + t) % m] != 0.0) packed.push_back((from + t) % m);
    int32_t upper = 0;
    while (upper < static_cast<int32_t>(packed.size()) && packed[upper] >= from) ++upper;
    const dsimplex_nzlist nz{packed.data(), static_cast<int32_t>(packed.size()), upper};
    // Passes: work list, per entry, and each with the packed nonzeros.
    constexpr int32_t kPasses = 4;
    dsimplex_ratiostate out[kPasses];
    std::vector<int32_t> cidx[kPasses];
    std::vector<double> ch[kPasses], ct[kPasses], cl[kPasses];
    int32_t state[kPasses];
    for (int32_t pass = 0; pass < kPasses; ++pass) {
      simplex_info info = simplextest::resetinfo(env.sys);
      info.curkind = 2;
      info.randstate = 100 + trial;
      Vec rho(m);
      rho.set(r);
      if (dense) rho->nnz = m;
      std::vector<int32_t> scratch(m, -1);
      cidx[pass].assign(m + 1, -1);
      ch[pass].assign(m + 1, 0.0), ct[pass].assign(m + 1, 0.0), cl[pass].assign(m + 1, 0.0);
      dsimplex_candlist list{m + 1, cidx[pass].data(), ch[pass].data(), ct[pass].data(),
                             cl[pass].data()};
      out[pass] = dsimplex_ratiostate{};
      minratio_slacks(env.sys, &param, &info, m, 0, &tol, &slacks, SIMPLEX_SOL_DFEAS, rho.get(),
                      0.01 * (trial % 3), trial % 4 != 3, 0, 0, nullptr, &list, &out[pass],
                      pass % 2 == 0 ? scratch.data() : nullptr, pass >= 2 ? &nz : nullptr);
      state[pass] = info.randstate;
    }
    for (int32_t pass = 1; pass < kPasses; ++pass) {
      SCOPED_TRACE(pass);
      const dsimplex_ratiostate &a = out[0], &b = out[pass];
      EXPECT_EQ(bits(a.r), bits(b.r)) << trial;
      EXPECT_EQ(bits(a.sqslack), bits(b.sqslack)) << trial;
      EXPECT_EQ(bits(a.C), bits(b.C)) << trial;
      EXPECT_EQ(bits(a.E), bits(b.E)) << trial;
      EXPECT_EQ(bits(a.D), bits(b.D)) << trial;
      EXPECT_EQ(bits(a.acc), bits(b.acc)) << trial;
      EXPECT_EQ(a.stopped, b.stopped) << trial;
      EXPECT_EQ(a.argmin, b.argmin) << trial;
      EXPECT_EQ(a.Q, b.Q) << trial;
      EXPECT_EQ(a.R, b.R) << trial;
      EXPECT_EQ(state[0], state[pass]) << trial;
      ASSERT_EQ(a.nreg, b.nreg) << trial;
      ASSERT_EQ(a.nflip, b.nflip) << trial;
      EXPECT_EQ(cidx[0], cidx[pass]) << trial;
      for (int32_t p = 0; p <= m; ++p) {
        EXPECT_EQ(bits(ch[0][p]), bits(ch[pass][p])) << trial << " " << p;
        EXPECT_EQ(bits(ct[0][p]), bits(ct[pass][p])) << trial << " " << p;
        EXPECT_EQ(bits(cl[0][p]), bits(cl[pass][p])) << trial << " " << p;
      }
    }
    found += out[0].nreg + out[0].nflip;
  }
  EXPECT_GT(found, 200);
}

// A long step that passes every flip candidate ends at a regular one: the
// passed candidates still flip, else their reduced costs (here 98 times
// the step past the breakpoint) go to the wrong sign.
TEST(DualRatioTest, WalkPastEveryFlipCandidateKeepsItsFlips) {
  // x1 regular (no upper bound) at ratio 3.2e-3; x2 ranged, width 7, at
  // ratio 1.08e-4 with a slope change 686 below the row's 2940.
  Ratio t({{1.0, 3.2e-3}, {98.0, 0.0106, SIMPLEX_SK_LO, SIMPLEX_BK_RA, -30.0, -23.0, -30.0}});
  t.tol.delta = 2940.0;
  t.run(1);
  ASSERT_EQ(t.rs.nflip, 1);
  EXPECT_EQ(t.entering, 1);
  EXPECT_NEAR(t.step, 3.2e-3, 1e-12);
  ASSERT_EQ(t.nflip, 1);
  EXPECT_EQ(t.cidx[t.top], 2);
}

// The chooser: one candidate is taken; of two close small pivots the larger
// (q = 1.6, |alpha_A| < 0.001), of two larger ones the first scored (q =
// 1.75, |alpha_A| >= 0.001). The generator state is one whose draws start
// the visit at the smaller candidate, forward, and keep it as A.
TEST(DualRatioTest, PickRules) {
  Env env;
  simplex_info info{};
  Matrix A(env, 1, {{{0, 1.0}}, {{0, 1.0}}});
  int32_t seed = 1;
  for (;; ++seed) {
    int32_t s = seed;
    const double r1 = usimplex_rand(&s), r2 = usimplex_rand(&s);
    usimplex_rand(&s);
    if (r1 < 0.5 && r2 < 0.5 && usimplex_rand(&s) >= 0.7) break;
  }
  const std::vector<int32_t> idx{1, 2};
  const std::vector<double> t{0.5, 0.5};
  Vec rho(1);
  struct Case {
    double a0, a1;
    int32_t want;
  };
  for (const Case c : {Case{0.0005, 0.0008, 2}, Case{0.002, 0.0035, 1}}) {
    Vec alpha(2);
    alpha.set({c.a0, c.a1});
    info.randstate = seed;
    int32_t entering = -1;
    double step = -1.0;
    minratio_pick(&info, 1, 2, idx.data(), t.data(), 2, 1.0, rho.get(), alpha.get(), A, &entering, &step);
    EXPECT_EQ(entering, c.want) << c.a0;
    EXPECT_EQ(step, 0.5);
  }
  Vec alpha(2);
  alpha.set({1e-5, 0.0});
  int32_t entering = -1;
  double step = -1.0;
  minratio_pick(&info, 1, 2, idx.data(), t.data(), 1, 1.0, rho.get(), alpha.get(), A, &entering, &step);
  EXPECT_EQ(entering, 1);
  minratio_pick(&info, 1, 2, idx.data(), t.data(), 2, 0.1, rho.get(), alpha.get(), A, &entering, &step);
  EXPECT_EQ(entering, 3);  // nothing within the bound
}

// x1 + x2 <= 1 and x1 + x2 >= 3, x >= 0, at the basis (x1, logical 0):
// logical 0 sits at 3 above its bound 1 and its row rho = (-1, 1) admits no
// entering variable; the row is a Farkas ray. A flipped sign, or bounds
// that make the weighted sum 0, are rejected.
TEST(DualRatioTest, CheckRay) {
  Env env;
  Matrix A(env, 2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}});
  std::vector<int32_t> skc{SIMPLEX_SK_BS, SIMPLEX_SK_LO}, bkc{SIMPLEX_BK_UP, SIMPLEX_BK_LO};
  std::vector<int32_t> skx{SIMPLEX_SK_BS, SIMPLEX_SK_LO}, bkx{SIMPLEX_BK_LO, SIMPLEX_BK_LO};
  std::vector<double> blc{0.0, 3.0}, buc{1.0, 0.0}, blx{0.0, 0.0}, bux{0.0, 0.0}, z{0.0, 0.0};
  const std::vector<int32_t> basis{2, 0};
  Vec rho(2), alpha(2);
  rho.set({-1.0, 1.0});
  alpha.set({0.0, 0.0});
  auto check = [&](int32_t sign) {
    const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), z.data(), z.data(), nullptr};
    const dsimplex_half cols{skx.data(), bkx.data(), blx.data(), bux.data(), z.data(), z.data(), nullptr};
    return dsimplex_checkray(2, 2, A, &slacks, &cols, basis.data(), rho.get(), alpha.get(), 1e-6,
                             sign, 1, 0);
  };
  EXPECT_EQ(check(-1), 0);
  EXPECT_EQ(check(1), 2);
  buc[0] = 3.0;  // every sign holds, the sum is 0
  EXPECT_EQ(check(-1), 2);
}

// The leaving check: with the switch, a leaving reduced cost within the
// step and of the right sign cancels the exchange; otherwise the dual step
// gives its new reduced cost.
TEST(DualRatioTest, CheckLeaving) {
  const std::vector<int32_t> basis{1};
  struct Case {
    int32_t solsta, leaonlow, entering, check;
    double dv, step;
    int32_t wantchange;
    double wantstep, wanttheta;
  };
  for (const Case c : {Case{3, 0, 2, 1, 0.5, 1.0, 0, 0.5, 0.0}, Case{3, 0, 2, 0, 0.5, 1.0, 1, 1.0, -0.5},
                       Case{3, 1, 2, 1, 0.5, 1.0, 1, 1.0, 1.5}, Case{3, 0, 3, 1, -0.25, 1.0, 0, 0.25, 0.0},
                       Case{0, 0, 3, 0, -0.25, 1.0, 0, 0.25, 0.0}, Case{0, 0, 2, 0, 0.5, 1.0, 1, 1.0, -0.5}}) {
    const std::vector<double> dc{0.0}, dx{c.dv, 0.0};
    int32_t entering = c.entering, change = -1;
    double step = c.step, theta = 9.0;
    dsimplex_checkleaving(1, 2, c.solsta, dc.data(), dx.data(), basis.data(), 1e-6, c.leaonlow, 0,
                          &entering, &step, &theta, &change, c.check);
    EXPECT_EQ(change, c.wantchange) << c.dv << " " << c.check;
    EXPECT_EQ(step, c.wantstep);
    EXPECT_EQ(theta, c.wanttheta);
    if (!change) {
      EXPECT_EQ(entering, 3);
    }
  }
}

// State 0: the walk passes the breakpoint of x0 (|alpha| 300) and ends in
// the group of x1 (|alpha| 50); with the largest winner pivot G = 300 the
// tier |alpha| < 100, g > 5 rejects x1, and the walk's earlier winner x0 is
// chosen. x2 (fixed, flagged) only adds to the slope.
TEST(DualRatioTest, InfeasibleStateTiers) {
  Env env;
  simplex_param param = simplextest::defaultparam();
  simplex_info info = simplextest::resetinfo(env.sys);
  info.curkind = 2;
  const int32_t m = 1, n = 3;
  Matrix A(env, 1, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  std::vector<int32_t> skc{SIMPLEX_SK_BS}, bkc{SIMPLEX_BK_UP}, dmc{0};
  std::vector<double> blc{0.0}, buc{0.0}, xc{0.0}, dc{0.0};
  std::vector<int32_t> skx{SIMPLEX_SK_LO, SIMPLEX_SK_LO, SIMPLEX_SK_LO};
  std::vector<int32_t> bkx{SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_FX}, dmx{1, 0, 2};
  std::vector<double> blx(3, 0.0), bux(3, 0.0), xx(3, 0.0), dx{-1.0, 0.5, 1.0};
  Vec rho(m), alpha(n);
  alpha.set({-300.0, 50.0, 10.0});
  std::vector<int32_t> cidx(8), walk(16);
  std::vector<double> ch(8), ct(8), cl(8);
  dsimplex_candlist list{8, cidx.data(), ch.data(), ct.data(), cl.data()};
  const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), xc.data(), dc.data(), dmc.data()};
  const dsimplex_half cols{skx.data(), bkx.data(), blx.data(), bux.data(), xx.data(), dx.data(), dmx.data()};
  const dsimplex_ratiotol tol{1e-6, 1e-6, 1e-6, 1e-7, 1.0};
  dsimplex_ratiostate rs{};
  minratio_slacks(env.sys, &param, &info, m, n, &tol, &slacks, SIMPLEX_SOL_UNKNOWN, rho.get(), 0.0,
                  0, 0, 0, nullptr, &list, &rs);
  int32_t entering = -1, nflip = -1, top = -1;
  double step = 0.0;
  minratio_columns(env.sys, &param, &info, A, m, n, &tol, &cols, &slacks, SIMPLEX_SOL_UNKNOWN,
                   rho.get(), alpha.get(), 0, 0, 0, 0, &list, &rs, walk.data(), &entering, &step,
                   &nflip, &top);
  EXPECT_EQ(rs.r, 310.0);  // -(-300) for flag 1, +10 for flag 2
  EXPECT_EQ(rs.nflip, 2);  // the fixed x2 is no breakpoint
  EXPECT_EQ(entering, m + 0);
  EXPECT_DOUBLE_EQ(step, 1.0 / 300.0);
  EXPECT_EQ(nflip, 0);  // passing a breakpoint flips nothing in state 0
}

}  // namespace dsimplexratio_test
