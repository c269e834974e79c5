// The dense (low-rank) part of the factor object: blocks and their kinds,
// duplicates, the dotA pattern, the numeric block data and the low-rank
// factor, against dense references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spm32.h"
#include "ipfacdensefixture.h"

namespace ipfacdense_test {

using namespace ipfacdensefixture;

struct KindCase {
  const char *name;
  Problem p;
  std::vector<int32_t> kinds;
  int32_t densedim, borderdim, numdecoupled;
};

std::vector<KindCase> kindcases() {
  std::vector<KindCase> cases;
  const int32_t m = 6;
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    cases.push_back({"lone dense column", p, {6}, 1, 0, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.a.push_back(fullcol(m, -2.0));
    p.densecol.assign(8, 0);
    p.densecol[6] = p.densecol[7] = 1;
    p.groups = {{{6, 1.0}, {7, 0.5}, {0, 2.0}}};
    p.densegroup = {1};
    cases.push_back({"group beside dense columns", p, {2}, 2, 1, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back({});
    p.a.push_back({});
    p.groups = {{{6, 1.0}, {7, 2.0}}};
    p.densegroup = {1};
    cases.push_back({"group without entries", p, {1}, 0, 0, 1});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.us = {{{6, 1.0}, {1, 0.5}}};
    p.vs = {{{6, 2.0}}};
    p.denseterm = {1};
    cases.push_back({"term", p, {3}, 1, 2, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.densecol.assign(7, 0);
    p.densecol[6] = 1;
    p.groups = {{{6, 1.0}, {0, 1.0}}, {{6, -1.0}, {3, 2.0}}};
    p.densegroup = {1, 1};
    cases.push_back({"two groups", p, {5}, 1, 2, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back({{0, 1.0}, {2, 1.0}});
    p.a.push_back({{1, 1.0}, {3, 2.0}});
    p.active = {1, 1, 1, 1, 1, 1, 0, 0};
    p.groups = {{{6, 1.0}, {7, 0.5}}, {{6, -1.0}, {7, 2.0}}};
    p.densegroup = {1, 1};
    cases.push_back({"inactive columns", p, {7}, 2, 0, 0});
  }
  {
    Problem p = problem(m, basecols());
    p.a.push_back(fullcol(m, 1.0));
    p.a.push_back(fullcol(m, -1.0));
    p.a.push_back(fullcol(m, 2.0));
    p.densecol.assign(9, 0);
    p.densecol[6] = p.densecol[7] = p.densecol[8] = 1;
    p.groups = {{{7, 1.0}, {8, 1.0}}};
    p.densegroup = {1};
    cases.push_back({"two blocks", p, {6, 2}, 3, 1, 0});
  }
  return cases;
}

TEST_F(DenseTest, KindsAndClassesPerBlockShape) {
  for (const KindCase &c : kindcases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build(c.p), 0);
    ASSERT_NE(f->densepart, nullptr);
    const ipfac_densepart *dp = f->densepart;
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(dp->densedim, c.densedim);
    EXPECT_EQ(dp->borderdim, c.borderdim);
    EXPECT_EQ(dp->numdecoupled, c.numdecoupled);
    EXPECT_EQ(dp->numdensevars, c.densedim + c.borderdim);
    EXPECT_EQ(dp->numdup + dp->densedim + dp->borderdim + dp->numdecoupled, dp->densesize);
  }
}

TEST_F(DenseTest, BlockListsOfGroupAndTerm) {
  // Group of two dense columns and a sparse one: the dense columns hold
  // themselves; the group index holds the sparse member, then the dense ones.
  const std::vector<KindCase> cases = kindcases();
  ASSERT_EQ(build(cases[1].p), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(std::vector<int32_t>(dp->blockcols, dp->blockcols + 3), (std::vector<int32_t>{6, 7, 0}));
  EXPECT_EQ(std::vector<int32_t>(dp->idxsource, dp->idxsource + 3),
            (std::vector<int32_t>{6, 7, n + 0}));
  EXPECT_EQ(dp->idxcnt[4], 1);
  EXPECT_EQ(dp->idxcnt[5], 2);
  EXPECT_EQ(std::vector<int32_t>(dp->idxcols + dp->idxstart[2], dp->idxcols + dp->idxstart[3]),
            (std::vector<int32_t>{0, 6, 7}));
  EXPECT_EQ(dp->blockvalstart[1], 3 + 2);

  // Term: the last two indices are its U side and its V side.
  ASSERT_EQ(build(cases[3].p), 0);
  dp = f->densepart;
  EXPECT_EQ(dp->idxsource[1], n + 0);
  EXPECT_EQ(dp->idxsource[2], n + 1);
  EXPECT_EQ(dp->blockvalstart[1], dp->blockncols[0] + 9);
}

TEST_F(DenseTest, NoDenseSourceMakesNoRecord) {
  Problem p = problem(6, basecols());
  ASSERT_EQ(build(p), 0);
  EXPECT_EQ(f->densepart, nullptr);
}

TEST_F(DenseTest, SetupStatistics) {
  // A row touched only by the dense column counts as singular.
  Problem p = problem(7, basecols());
  p.a.push_back(fullcol(7, 1.0));
  p.densecol.assign(7, 0);
  p.densecol[6] = 1;
  ASSERT_EQ(build(p), 0);
  EXPECT_EQ(f->istat[12], 1);  // "Schur# singular"
  EXPECT_EQ(f->istat[13], 1);
  EXPECT_EQ(f->istat[14], 1);
  EXPECT_EQ(f->densepart->notbuilt, 1);
  EXPECT_EQ(f->densepart->chunkwidth, 64);
}

// Columns 6 and 7 dense with a_7 = 3 a_6; column 8 has 6's pattern but is
// not proportional. The duplicate analysis puts all three in 6's class.
Problem dupproblem() {
  const int32_t m = 6;
  Problem p = problem(m, basecols());
  Col c6 = fullcol(m, 1.0), c7 = c6, c8 = c6;
  for (auto &e : c7) e.second *= 3.0;
  for (size_t i = 0; i < c8.size(); ++i) c8[i].second *= i == 3 ? 2.0 : 3.0;
  p.a.push_back(c6);
  p.a.push_back(c7);
  p.a.push_back(c8);
  p.densecol.assign(9, 0);
  p.densecol[6] = p.densecol[7] = p.densecol[8] = 1;
  p.dupmap.assign(9, 9);
  p.dupmap[6] = p.dupmap[7] = p.dupmap[8] = 6;
  p.perm = {3, 0, 5, 1, 4, 2};
  return p;
}

TEST_F(DenseTest, DuplicatesFoldOnlyWhenProportional) {
  ASSERT_EQ(build(dupproblem()), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(kinds(), (std::vector<int32_t>{6, 6, 6}));
  EXPECT_EQ(dp->numdup, 1);
  EXPECT_EQ(dp->densedim, 2);
  EXPECT_EQ(dp->blockndup[1], 1);
  EXPECT_EQ(dp->blockcols[1], 7);
  EXPECT_EQ(dp->duptarget[0], dp->numdup + 0);  // column 6 is dense row 0
  EXPECT_DOUBLE_EQ(dp->dupscale[0], 3.0);
  EXPECT_EQ(dp->idxcnt[2 * 1], 0);  // the duplicate holds no column
  EXPECT_EQ(f->istat[15], 1);

  // With d = 1 on the pair: t = 3 and both scales become sqrt(10).
  std::vector<double> d(9, 1.0);
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_DOUBLE_EQ(dp->dupt[0], 3.0);
  EXPECT_NEAR(dp->densescale[0], std::sqrt(10.0), 1e-14);
  EXPECT_NEAR(dp->densescale[1], std::sqrt(10.0), 1e-14);
}

TEST_F(DenseTest, KindSixStoresTheRootOfItsScaling) {
  ASSERT_EQ(build(kindcases()[0].p), 0);
  std::vector<double> d(7, 1.0);
  d[6] = 4.0;
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_DOUBLE_EQ(blockvals(0)[0], 2.0);
}

// dotA = L^-1 U: every nonzero of the dense product lies in the predicted
// pattern, with the same value.
void checkdota(DenseTest *t, const ipfac_densepart *dp, const Mat &ms, int32_t m,
               const std::vector<Mat> &u) {
  const Mat l = cholesky(ms, m);
  for (int32_t v = 0; v < dp->numdensevars; ++v) {
    Mat x = u[v];
    lsolve(l, m, x.data());
    for (int32_t p = 0; p < m; ++p) {
      double got = 0.0;
      bool found = false;
      for (int64_t e = dp->dotastart[p]; e < dp->dotastart[p] + dp->dotacount[p]; ++e)
        if (dp->dotasub[e] == v) got = dp->dotaval[e], found = true;
      if (std::fabs(x[p]) > 1e-12) {
        EXPECT_TRUE(found) << "v " << v << " p " << p;
      }
      EXPECT_NEAR(got, x[p], 1e-9 * (1.0 + std::fabs(x[p])));
    }
  }
  (void)t;
}

TEST_F(DenseTest, LowRankFactorAgainstDenseReference) {
  const int32_t m = 23;
  const Problem p = randomproblem(7, m);
  for (const auto &[threads, appended] : {std::pair{1, false}, {4, false}, {4, true}}) {
    SCOPED_TRACE(threads);
    SCOPED_TRACE(appended);
    ASSERT_EQ(build(p, threads), 0);
    const ipfac_densepart *dp = f->densepart;
    EXPECT_EQ(kinds(), (std::vector<int32_t>{6, 2, 2, 6, 1}));
    std::vector<double> d(n);
    for (int32_t j = 0; j < n; ++j) d[j] = 0.5 + 0.1 * (j % 7);
    const std::vector<double> w{0.7, -0.1, 2.0};
    ASSERT_EQ(numeric(d, w, true, appended), 0);
    const Mat ms = sparsepart(d);
    const int32_t I = dp->densedim, J = dp->borderdim;
    ASSERT_EQ(I, 5);
    ASSERT_EQ(J, 2);

    // U per variable from the index lists.
    std::vector<Mat> u(dp->numdensevars);
    for (int32_t v = 0; v < dp->numdensevars; ++v) {
      const int32_t s = dp->varidx[v];
      Col c;
      for (int32_t k = 0; k < dp->idxcnt[2 * s]; ++k)
        c.push_back({dp->idxcols[dp->idxstart[s] + k], dp->idxval[dp->idxstart[s] + k]});
      u[v] = combo(c);
    }
    checkdota(this, dp, ms, m, u);

    // Dense rows: I + S A_D' M_s^-1 A_D S, with the duplicate folded into
    // its representative's scale.
    const int32_t first = 2 * m;
    std::vector<double> s2(I);
    for (int32_t r = 0; r < I; ++r) s2[r] = d[first + r];
    s2[0] += 4.0 * d[first + 5];
    Mat ad(static_cast<size_t>(m) * I);
    for (int32_t r = 0; r < I; ++r) {
      const Mat c = combo({{first + r, 1.0}});
      std::copy(c.begin(), c.end(), ad.begin() + r * m);
    }
    const Mat minvad = spdsolve(ms, m, ad, I);
    Mat sref(static_cast<size_t>(I) * I);
    for (int32_t i = 0; i < I; ++i)
      for (int32_t j = 0; j < I; ++j) {
        double k = 0.0;
        for (int32_t q = 0; q < m; ++q) k += ad[q + i * m] * minvad[q + j * m];
        sref[i + j * I] = (i == j ? 1.0 : 0.0) + std::sqrt(s2[i] * s2[j]) * k;
      }
    Mat rhs(I);
    for (int32_t i = 0; i < I; ++i) rhs[i] = 1.0 + i;
    EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, I, rhs, 1)), 1e-9);

    // Border: -(W^-1 + G' M1^-1 G), M1 = M_s + A_D S^2 A_D', G the full
    // group columns; in the border order of the factor.
    Mat m1 = ms;
    for (int32_t r = 0; r < I; ++r)
      for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < m; ++j) m1[i + j * m] += s2[r] * ad[i + r * m] * ad[j + r * m];
    Mat g(static_cast<size_t>(m) * J);
    for (int32_t k = 0; k < J; ++k) {
      const Mat c = combo(p.groups[k]);
      std::copy(c.begin(), c.end(), g.begin() + k * m);
    }
    const Mat m1g = spdsolve(m1, m, g, J);
    Mat zref(static_cast<size_t>(J) * J);
    for (int32_t a = 0; a < J; ++a)
      for (int32_t b = 0; b < J; ++b) {
        double s = a == b ? 1.0 / w[a] : 0.0;
        for (int32_t q = 0; q < m; ++q) s += g[q + a * m] * m1g[q + b * m];
        const int32_t pa = dp->denseinv[I + a] - I, pb = dp->denseinv[I + b] - I;
        zref[pa + pb * J] = -s;
      }
    EXPECT_EQ(dp->numnonpos, 1);  // the negative weight leads
    EXPECT_LT(relerr(borderfromfactor(), zref), 1e-9);
  }
}

// Also when dotA comes out of the factorization with appended columns.
TEST_F(DenseTest, SameFactorAtOneAndFourThreads) {
  const Problem p = randomproblem(11, 40);
  for (bool appended : {false, true}) {
    SCOPED_TRACE(appended);
    std::vector<std::vector<double>> border, coupling;
    for (int32_t threads : {1, 4}) {
      ASSERT_EQ(build(p, threads), 0);
      std::vector<double> d(n, 0.8), w{1.5, -0.1, 1.0};
      ASSERT_EQ(numeric(d, w, true, appended), 0);
      const ipfac_densepart *dp = f->densepart;
      border.emplace_back(dp->border, dp->border + dp->borderdim * dp->borderdim);
      coupling.emplace_back(dp->coupling, dp->coupling + dp->densedim * dp->borderdim);
    }
    EXPECT_EQ(border[1], border[0]);
    EXPECT_EQ(coupling[1], coupling[0]);
  }
}

TEST_F(DenseTest, ManyDenseColumnsSpanSeveralPanels) {
  // 70 dense columns: the factor of the dense rows has panels of 64 columns
  // at every thread count, and the same bits at one and four threads.
  const int32_t m = 30, nd = 70;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Problem p = problem(m, basecols());
  for (int32_t k = 0; k < nd; ++k) {
    Col c;
    for (int32_t i = 0; i < m; ++i)
      if ((i * 3 + k) % 5 != 0) c.push_back({i, uni(gen)});
    p.a.push_back(c);
  }
  p.densecol.assign(6 + nd, 0);
  std::fill(p.densecol.begin() + 6, p.densecol.end(), 1);
  std::vector<double> d(6 + nd);
  for (size_t j = 0; j < d.size(); ++j) d[j] = 0.5 + 0.01 * static_cast<double>(j);
  Mat rhs(nd);
  for (int32_t i = 0; i < nd; ++i) rhs[i] = std::cos(i);
  ASSERT_EQ(build(p, 1), 0);
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_GE(f->densepart->schur->npanels, 2);
  // K through the panels, its set-up, the loading of the dense rows and the
  // final stage each count once per factorization.
  for (int32_t timer : {30, 35, 43, 44, 45, 46, 48}) EXPECT_EQ(f->ncalls[timer], 1) << timer;
  const Mat onethread = schursolve(rhs);
  ASSERT_EQ(build(p, 4), 0);
  ASSERT_EQ(f->densepart->densedim, nd);
  ASSERT_EQ(numeric(d, {}), 0);
  EXPECT_EQ(schursolve(rhs), onethread);
  const Mat ms = sparsepart(d);
  Mat u(static_cast<size_t>(m) * nd);
  for (int32_t k = 0; k < nd; ++k) {
    const Mat col = combo({{6 + k, std::sqrt(d[6 + k])}});
    std::copy(col.begin(), col.end(), u.begin() + k * m);
  }
  const Mat msu = spdsolve(ms, m, u, nd);
  Mat sref(static_cast<size_t>(nd) * nd);
  for (int32_t i = 0; i < nd; ++i)
    for (int32_t j = 0; j < nd; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int32_t r = 0; r < m; ++r) s += u[r + i * m] * msu[r + j * m];
      sref[i + j * nd] = s;
    }
  EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, nd, rhs, 1)), 1e-9);
}

TEST_F(DenseTest, TwoGroupsFactorTheirTransformedBorder) {
  // Kind 5: the border holds T Z T' with T = [1 0; -l 1] on the block's pair.
  Problem p = problem(6, basecols());
  p.a.push_back(fullcol(6, 1.0));
  p.densecol.assign(7, 0);
  p.densecol[6] = 1;
  p.groups = {{{6, 1.0}, {0, 1.0}}, {{6, -1.0}, {3, 2.0}}};
  p.densegroup = {1, 1};
  ASSERT_EQ(build(p), 0);
  std::vector<double> d{1.0, 0.5, 2.0, 1.5, 1.0, 0.7, 1.3};
  const std::vector<double> w{0.8, 1.7};
  ASSERT_EQ(numeric(d, w), 0);
  const ipfac_densepart *dp = f->densepart;
  ASSERT_EQ(kinds(), (std::vector<int32_t>{5}));
  // The capacitance pivots: a = x'D^-1x + 1/w1 over both group members.
  const double a = 1.0 / d[6] + 1.0 / d[0] + 1.0 / w[0];
  const double c = -1.0 / d[6];
  const double b = 1.0 / d[6] + 4.0 / d[3] + 1.0 / w[1];
  const double *val = blockvals(0);
  EXPECT_NEAR(val[3], -a, 1e-14);
  EXPECT_NEAR(val[4], c / a, 1e-14);
  EXPECT_NEAR(val[5], c * c / a - b, 1e-14);
  EXPECT_NEAR(val[6], -b / (a * b - c * c), 1e-14);
  EXPECT_NEAR(val[9], 1.0 / d[0], 1e-14);

  const int32_t m = 6, I = 1, J = 2;
  const Mat ms = sparsepart(d);
  const Mat a6 = combo({{6, 1.0}});
  Mat m1 = ms;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j) m1[i + j * m] += d[6] * a6[i] * a6[j];
  Mat g(static_cast<size_t>(m) * J);
  for (int32_t k = 0; k < J; ++k) {
    const Mat col = combo(p.groups[k]);
    std::copy(col.begin(), col.end(), g.begin() + k * m);
  }
  const Mat m1g = spdsolve(m1, m, g, J);
  Mat z(4);
  for (int32_t i = 0; i < J; ++i)
    for (int32_t j = 0; j < J; ++j) {
      double s = i == j ? 1.0 / w[i] : 0.0;
      for (int32_t q = 0; q < m; ++q) s += g[q + i * m] * m1g[q + j * m];
      z[i + j * J] = -s;
    }
  const double l = val[4];
  // T Z T' on (group 0, group 1), then into the factor's border order.
  const double z11 = z[0], z21 = z[1] - l * z[0], z22 = z[3] - 2 * l * z[1] + l * l * z[0];
  Mat zref(4);
  const int32_t p0 = dp->denseinv[I] - I, p1 = dp->denseinv[I + 1] - I;
  zref[p0 + p0 * J] = z11;
  zref[p1 + p1 * J] = z22;
  zref[p0 + p1 * J] = zref[p1 + p0 * J] = z21;
  EXPECT_LT(relerr(borderfromfactor(), zref), 1e-9);
}

TEST_F(DenseTest, InactiveBlockTransformsItsRows) {
  // Kind 7 beside a lone dense column: the dense rows become
  // I + U' M_s^-1 U with U = [s a_8, the groups' columns].
  Problem p = kindcases()[5].p;
  p.a.push_back(fullcol(6, 0.5));
  p.active.push_back(1);
  p.densecol.assign(9, 0);
  p.densecol[8] = 1;
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{6, 7}));
  std::vector<double> d(9, 1.0);
  d[8] = 2.0;
  ASSERT_EQ(numeric(d, {1.0, 1.0}), 0);
  const Mat ms = sparsepart(d);
  const int32_t m = 6, q = 3;
  Mat u(static_cast<size_t>(m) * q);
  for (int32_t k = 0; k < q; ++k) {
    const Mat col = k == 0 ? combo({{8, std::sqrt(2.0)}}) : combo(p.groups[k - 1]);
    std::copy(col.begin(), col.end(), u.begin() + k * m);
  }
  const Mat msu = spdsolve(ms, m, u, q);
  Mat sref(q * q);
  for (int32_t i = 0; i < q; ++i)
    for (int32_t j = 0; j < q; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int32_t r = 0; r < m; ++r) s += u[r + i * m] * msu[r + j * m];
      sref[i + j * q] = s;
    }
  const Mat rhs{1.0, -2.0, 0.5};
  EXPECT_LT(relerr(schursolve(rhs), spdsolve(sref, q, rhs, 1)), 1e-9);
}

TEST_F(DenseTest, TermBlockData) {
  // u = e_p, delta = 1: x = e_p, no y, a = 1/d_p + 1/2, c = 0, b = 1.
  Problem p = problem(6, basecols());
  p.us = {{{2, 1.0}}};
  p.vs = {{{2, 1.0}}};
  p.denseterm = {1};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{3}));
  std::vector<double> d(6, 1.0);
  d[2] = 4.0;
  ASSERT_EQ(numeric(d, {}), 0);
  const double a = 0.25 + 0.5, b = 1.0;
  const double *val = blockvals(0);
  const std::vector<double> want{-a, 0.0, -b, -1.0 / a, 0.0, -1.0 / b, 0.25, 0.0, 0.0};
  for (int32_t k = 0; k < 9; ++k) EXPECT_NEAR(val[1 + k], want[k], 1e-15) << k;

  // u = 0: the term's own numbers.
  p.us = {{{2, 0.0}}};
  p.vs = {{{2, 2.0}}};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(numeric(d, {}), 0);
  const std::vector<double> zero{2.0, 0.0, 2.0, 0.5, 0.0, 0.5, 0.0, 0.0, 0.0};
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(blockvals(0)[1 + k], zero[k]) << k;
}

TEST_F(DenseTest, BorderOrderPutsNonPositiveDiagonalsFirst) {
  // Three groups of one sparse member each (d = 1, coefficient 1): border
  // diagonals 1/w + 1 = 2, -1 and 0.5.
  Problem p = problem(6, basecols());
  p.groups = {{{0, 1.0}}, {{2, 1.0}}, {{4, 1.0}}};
  p.densegroup = {1, 1, 1};
  ASSERT_EQ(build(p), 0);
  ASSERT_EQ(kinds(), (std::vector<int32_t>{2, 2, 2}));
  ASSERT_EQ(numeric(std::vector<double>(6, 1.0), {1.0, -0.5, -2.0}, false), 0);
  const ipfac_densepart *dp = f->densepart;
  EXPECT_EQ(std::vector<int32_t>(dp->denseperm, dp->denseperm + 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(dp->numnonpos, 1);
  EXPECT_NEAR(dp->borderdiag[1], -1.0, 1e-15);
}

TEST_F(DenseTest, ZeroOrNonFinitePivotsAndWeightsFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<KindCase> cases = kindcases();
  // Kinds 1 and 2: the group weight.
  for (const int32_t k : {1, 2})
    for (const double w : {0.0, nan, inf}) {
      ASSERT_EQ(build(cases[k].p), 0);
      EXPECT_EQ(numeric(std::vector<double>(n, 1.0), {w}), 3) << k << " " << w;
    }
  // Kind 5: a weight, a vanishing pivot a (x'D^-1 x = 2, w1 = -0.5), an
  // overflowing b a - c^2, and a negative scaling.
  const Problem p5 = cases[4].p;
  struct Case5 {
    std::vector<double> d, w;
  };
  const std::vector<double> ones(7, 1.0);
  std::vector<double> neg = ones;
  neg[3] = -1.0;
  for (const Case5 &c : std::vector<Case5>{{ones, {nan, 1.0}},
                                           {ones, {1.0, 0.0}},
                                           {ones, {-0.5, 1.0}},
                                           {ones, {1.0, 1e-320}},
                                           {neg, {1.0, 1.0}}}) {
    ASSERT_EQ(build(p5), 0);
    EXPECT_EQ(numeric(c.d, c.w), 3);
  }
  // Kind 3: a zero pivot a (1/d_p + 1/(2 delta u_p) = 0) and a zero delta.
  Problem p3 = problem(6, basecols());
  p3.us = {{{2, 1.0}}};
  p3.vs = {{{2, -0.5}}};
  p3.denseterm = {1};
  ASSERT_EQ(build(p3), 0);
  EXPECT_EQ(numeric(std::vector<double>(6, 1.0), {}), 3);
  p3.us = {{{2, 0.0}}};
  p3.vs = {{{2, 0.0}}};
  ASSERT_EQ(build(p3), 0);
  EXPECT_EQ(numeric(std::vector<double>(6, 1.0), {}), 3);
}

}  // namespace ipfacdense_test
