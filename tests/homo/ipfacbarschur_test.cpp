// The semidefinite rows' part of M, after the hat part, against a dense
// sum of <A_i, W A_k W>, at one and four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "homo/ipfacbarschur.h"
#include "homo/ipfacschur.h"
#include "ipfacproblem.h"

namespace ipfacbarschur_test {

using namespace ipfacproblem;

// Random symmetric positive definite scalings, full (row-major) and packed.
struct Scaling {
  std::vector<std::vector<double>> full;
  std::vector<double> packed;
};
Scaling scaling(const Problem &p, uint32_t seed, bool identity = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Scaling s;
  for (const BarRow &b : p.bars) {
    const int32_t n = b.dim;
    std::vector<double> B(static_cast<size_t>(n) * n), W(static_cast<size_t>(n) * n, 0.0);
    for (double &x : B) x = u(rng);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < n; ++k) {
        double v = i == k ? 1.0 : 0.0;
        if (!identity)
          for (int32_t l = 0; l < n; ++l) v += B[static_cast<size_t>(i) * n + l] * B[static_cast<size_t>(k) * n + l];
        W[static_cast<size_t>(i) * n + k] = v;
      }
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = c; r < n; ++r) s.packed.push_back(W[static_cast<size_t>(r) * n + c]);
    s.full.push_back(W);
  }
  return s;
}

class BarSchur : public Env {
 protected:
  // M's lower triangle over the original rows after the hat and bar phases.
  std::vector<double> form(const Problem &p, int32_t threads, const Scaling &s) {
    load(p, threads);
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 0);
    ipfac_putiparam(f, IPFAC_IPAR_TIMING, 1);
    EXPECT_EQ(setup(), 0) << log;
    f->chol->ops.zerofactor(f->chol);
    const std::vector<double> d(std::max<size_t>(p.cols.size(), 1), 1.0), gw(1, 1.0);
    EXPECT_EQ(ipfac_hatschur(f, d.data(), grp, gw.data(), tu, tv, col), 0);
    EXPECT_EQ(ipfac_barschur(f, s.packed.data(), bar), 0);
    const auto S = stored();
    const int32_t m = f->m;
    std::vector<double> M(S.size(), 0.0);
    for (int32_t a = 0; a < m; ++a)
      for (int32_t b = 0; b <= a; ++b) {
        const int32_t i = f->perm[a], k = f->perm[b];
        M[static_cast<size_t>(std::max(i, k)) * m + std::min(i, k)] = S[static_cast<size_t>(a) * m + b];
      }
    return M;
  }
  double reldiff(const std::vector<double> &M, const std::vector<double> &R) const {
    const int32_t m = P.m;
    double diff = 0.0, big = 0.0;
    for (int32_t i = 0; i < m; ++i)
      for (int32_t k = 0; k <= i; ++k) {
        const double r = R[static_cast<size_t>(i) * m + k];
        diff = std::max(diff, std::fabs(M[static_cast<size_t>(i) * m + k] - r));
        big = std::max(big, std::fabs(r));
      }
    return diff / std::max(big, 1e-300);
  }
};

// The semidefinite shape plus a large row that the four-thread schedule
// runs as a task of its own, after the others or before them.
Problem bigsdp(uint32_t seed, bool first = false) {
  Problem p = sdpshape(seed);
  std::mt19937 rng(seed + 1);
  BarRow b{30, {}};
  for (int32_t k = 0; k < 25; ++k) b.blocks.push_back(randblock(rng, k + 5, 30, k < 2 ? 1 : 20 + 12 * k));
  p.bars.insert(first ? p.bars.begin() : p.bars.end(), b);
  return p;
}

TEST_F(BarSchur, MatchesTheDenseSumAtOneAndFourThreads) {
  for (const Problem &p : {sdpshape(51), bigsdp(52), bigsdp(52, true)}) {
    const Scaling s = scaling(p, 7);
    const std::vector<double> one = form(p, 1, s);
    const std::vector<double> d(p.cols.size(), 1.0);
    EXPECT_LT(reldiff(one, reference(d, {}, s.full)), 1e-12);
    // The same bits at four threads, however the rows are scheduled.
    const std::vector<double> four = form(p, 4, s);
    EXPECT_EQ(four, one);
    EXPECT_EQ(form(p, 4, s), four);
    EXPECT_EQ(f->pcount[1], 1);
  }
  // The large row runs in the parallel class with four threads.
  const Problem p = bigsdp(53);
  form(p, 4, scaling(p, 8));
  EXPECT_EQ(f->barsched[2] - f->barsched[1], 1);
  EXPECT_EQ(f->barschedrow[f->barsched[1]], 3);
}

TEST_F(BarSchur, SingletonsUnderTheIdentity) {
  // With W = I a diagonal singleton (J, J, 1) adds 1 to its constraint's
  // diagonal, an off-diagonal one (J, K, 1) adds 2; two singletons on the
  // same position couple their constraints.
  Problem p;
  p.m = 3;
  for (int32_t i = 0; i < 3; ++i) p.cols.push_back({{i, 1.0}});
  p.bars.push_back({3, {{0, {1}, {1}, {1.0}}, {1, {2}, {0}, {1.0}}, {2, {1}, {1}, {3.0}}}});
  const Scaling s = scaling(p, 1, true);
  const auto M = form(p, 1, s);
  EXPECT_DOUBLE_EQ(M[0 * 3 + 0], 1.0 + 1.0);
  EXPECT_DOUBLE_EQ(M[1 * 3 + 1], 1.0 + 2.0);
  EXPECT_DOUBLE_EQ(M[2 * 3 + 0], 3.0);
  EXPECT_DOUBLE_EQ(M[1 * 3 + 0], 0.0);
  EXPECT_EQ(f->barnitems[0], 1);
}

TEST_F(BarSchur, RowOfSingletonsOnlyUnderARandomScaling) {
  // Every block of the row a singleton (diagonal and off-diagonal, as in
  // max-cut and theta problems): the closed forms read W from its packed
  // triangle and write the row's result in place.
  Problem p;
  p.m = 6;
  for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0}});
  p.bars.push_back({9, {{0, {0}, {0}, {1.0}},
                        {1, {4}, {4}, {-2.0}},
                        {2, {7}, {3}, {0.5}},
                        {3, {8}, {1}, {1.5}},
                        {4, {5}, {5}, {3.0}},
                        {5, {6}, {2}, {-1.0}}}});
  const Scaling s = scaling(p, 21);
  const std::vector<double> one = form(p, 1, s);
  const std::vector<double> d(p.cols.size(), 1.0);
  EXPECT_LT(reldiff(one, reference(d, {}, s.full)), 1e-13);
  EXPECT_EQ(form(p, 4, s), one);
}

TEST_F(BarSchur, ManySingletonsRunInBandsWithTheSameBits) {
  // Enough singletons in one row for their pairs to be formed in bands on
  // four threads: the dense sum, and one pass's bits.
  Problem p;
  p.m = 400;
  for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0}});
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  BarRow b{20, {}};
  for (int32_t i = 0; i < p.m; ++i) {
    int32_t r = static_cast<int32_t>(rng() % 20), c = static_cast<int32_t>(rng() % 20);
    if (r < c) std::swap(r, c);
    b.blocks.push_back({i, {r}, {c}, {u(rng)}});
  }
  p.bars.push_back(b);
  const Scaling s = scaling(p, 23);
  const std::vector<double> one = form(p, 1, s);
  const std::vector<double> d(p.cols.size(), 1.0);
  EXPECT_LT(reldiff(one, reference(d, {}, s.full)), 1e-12);
  EXPECT_EQ(form(p, 4, s), one);
}

TEST_F(BarSchur, RowOfManySmallBlocksSharedAmongThreads) {
  // A lone row as in theta problems: singletons, then hundreds of blocks of
  // two or three entries (a few dense ones last), whose dots and puts grow
  // along the order. With threads it runs in pieces: the dense sum, and the
  // one-thread bits at every count.
  const int32_t n = 32, nb = 400;
  Problem p;
  p.m = nb;
  for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0}});
  std::mt19937 rng(71);
  BarRow b{n, {}};
  for (int32_t k = 0; k < nb; ++k)
    b.blocks.push_back(randblock(rng, k, n, k < 30 ? 1 : k < nb - 3 ? 2 + k % 2 : 600));
  p.bars.push_back(b);
  const Scaling s = scaling(p, 72);
  const std::vector<double> one = form(p, 1, s);
  const std::vector<double> d(p.cols.size(), 1.0);
  EXPECT_LT(reldiff(one, reference(d, {}, s.full)), 1e-12);
  for (int32_t threads : {2, 4, 7}) EXPECT_EQ(form(p, threads, s), one) << threads;
}

TEST_F(BarSchur, LargeBlockUnderTheIdentity) {
  // A block of order 600 (its triangles too large to be held four at a time)
  // with singleton, sparse and one dense row: under W = I the bar part of M
  // is <A_i, A_k>, the off-diagonal entries counting twice.
  const int32_t n = 600;
  Problem p;
  p.m = 5;
  for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0}});
  BarRow b{n, {}};
  b.blocks.push_back({0, {3}, {3}, {2.0}});
  b.blocks.push_back({1, {7}, {5}, {1.0}});
  b.blocks.push_back({2, {10, 12}, {10, 11}, {1.0, -1.0}});
  b.blocks.push_back({3, {3, 7, 500}, {3, 5, 400}, {1.0, 2.0, 0.5}});
  Block dense{4, {}, {}, {}};
  for (int32_t q = 0; q < 200; ++q)
    for (int32_t r = q; r < n; ++r) {
      dense.r.push_back(r);
      dense.c.push_back(q);
      dense.v.push_back(1.0 + (r + q) % 3);
    }
  b.blocks.push_back(dense);
  p.bars.push_back(b);
  std::vector<std::map<std::pair<int32_t, int32_t>, double>> low(p.m);
  for (const Block &k : b.blocks)
    for (size_t e = 0; e < k.v.size(); ++e) low[k.con][{k.r[e], k.c[e]}] += k.v[e];
  const Scaling s = scaling(p, 1, true);
  const std::vector<double> one = form(p, 1, s);
  for (int32_t i = 0; i < p.m; ++i)
    for (int32_t k = 0; k <= i; ++k) {
      double want = i == k ? 1.0 : 0.0;
      for (const auto &[rc, v] : low[i]) {
        auto it = low[k].find(rc);
        if (it != low[k].end()) want += (rc.first == rc.second ? 1.0 : 2.0) * v * it->second;
      }
      EXPECT_NEAR(one[static_cast<size_t>(i) * p.m + k], want, 1e-12 * std::max(1.0, std::fabs(want)))
          << i << " " << k;
    }
  EXPECT_EQ(form(p, 4, s), one);
}

TEST_F(BarSchur, RowsAddStraightIntoTheFactorAsAPushWould) {
  // Rows formed one after another, and a lone row in either class, add
  // their entries straight to their places in the factor (found by
  // arithmetic in panels whose rows run on, by search in the others): the
  // bits of every row's block formed whole and then pushed in row order.
  std::mt19937 rng(61);
  Problem lone = lpshape(61, 40, 60);
  BarRow b{8, {}};
  for (int32_t k = 0; k < 12; ++k)
    b.blocks.push_back(randblock(rng, 3 * k + 1, 8, k < 4 ? 1 : 2 + 3 * (k % 4)));
  lone.bars.push_back(b);
  for (const Problem &p : {sdpshape(51), bigsdp(52, true), lone}) {
    const Scaling s = scaling(p, 62);
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(threads);
      const std::vector<double> M = form(p, threads, s), direct = stored();
      const std::vector<double> d(p.cols.size(), 1.0);
      EXPECT_LT(reldiff(M, reference(d, {}, s.full)), 1e-12);
      load(p, threads);
      ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 0);
      ASSERT_EQ(setup(), 0) << log;
      f->chol->ops.zerofactor(f->chol);
      const std::vector<double> gw(1, 1.0);
      ASSERT_EQ(ipfac_hatschur(f, d.data(), grp, gw.data(), tu, tv, col), 0);
      const int32_t nr = kosm_getnumrow(bar);
      std::vector<int64_t> woff(static_cast<size_t>(nr) + 1, 0);
      for (int32_t r = 0; r < nr; ++r) woff[r + 1] = woff[r] + kosm_packedsize(kosm_getrowdim(bar, r));
      for (int32_t r = 0; r < nr; ++r) {
        std::vector<double> block(static_cast<size_t>(kosm_packedsize(kosm_getrownumblocks(bar, r))));
        ASSERT_EQ(ipfac_barblock(f, s.packed.data(), woff.data(), bar, r, block.data()), 0);
        ipfac_barpush(f, bar, r, block.data());
      }
      EXPECT_EQ(stored(), direct);
    }
  }
}

TEST_F(BarSchur, BlocksOfOneValueOffTheDiagonalMatchTheDenseSum) {
  // A row with singletons, sparse blocks and dense blocks of one value c on every off-diagonal pair of a set S,
  // c 1_S 1_S' + D: the all-ones block, one on all but two indices with a
  // few other diagonal values, and near misses that must take the general
  // route (11' - I, a pair missing, one value off, a pair given twice in
  // place of another). The dense sum at one and four threads, and the same
  // bits.
  const int32_t n = 36;
  std::mt19937 rng(71);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  BarRow b{n, {}};
  b.blocks.push_back({0, {3}, {3}, {1.0}});
  b.blocks.push_back({1, {7}, {2}, {0.5}});
  b.blocks.push_back({2, {5, 9}, {5, 5}, {1.0, -2.0}});
  // Sparse blocks on more columns than the plainly summed ones: a diagonal
  // and a band below it.
  Block diag{3, {}, {}, {}}, band{4, {}, {}, {}};
  for (int32_t t = 1; t < 35; ++t) diag.r.push_back(t), diag.c.push_back(t), diag.v.push_back(u(rng));
  for (int32_t t = 0; t + 1 < n; ++t) band.r.push_back(t + 1), band.c.push_back(t), band.v.push_back(u(rng));
  b.blocks.push_back(diag);
  b.blocks.push_back(band);
  auto onevalue = [&](int32_t con, double c, const std::vector<bool> &inS, const std::map<int32_t, double> &diagonal) {
    Block k{con, {}, {}, {}};
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i; j < n; ++j) {
        double v = 0.0;
        if (i != j && inS[i] && inS[j]) v = c;
        if (i == j) {
          const auto it = diagonal.find(i);
          v = it != diagonal.end() ? it->second : inS[i] ? c : 0.0;
        }
        if (v != 0.0) k.r.push_back(j), k.c.push_back(i), k.v.push_back(v);
      }
    // Out of order, partly a column back at a time, as loaded data may be.
    std::vector<size_t> at(k.v.size());
    for (size_t e = 0; e < at.size(); ++e) at[e] = e;
    std::reverse(at.begin(), at.begin() + at.size() / 2);
    std::shuffle(at.begin() + at.size() / 2, at.end(), rng);
    Block o{con, {}, {}, {}};
    for (size_t e : at) o.r.push_back(k.r[e]), o.c.push_back(k.c[e]), o.v.push_back(k.v[e]);
    return o;
  };
  const std::vector<bool> all(n, true);
  std::vector<bool> most(n, true);
  most[4] = most[20] = false;
  b.blocks.push_back(onevalue(5, 0.7, all, {}));
  const std::map<int32_t, double> few{{0, 0.25}, {4, 2.0}, {11, -3.0}, {35, 1.5}};
  b.blocks.push_back(onevalue(6, -1.3, most, few));
  std::map<int32_t, double> none;
  for (int32_t t = 0; t < n; ++t) none[t] = 0.0;
  b.blocks.push_back(onevalue(7, 0.5, all, none));
  Block missing = onevalue(8, -1.3, most, few);
  for (size_t e = 0; e < missing.v.size(); ++e)
    if (missing.r[e] == 17 && missing.c[e] == 9) {
      missing.r.erase(missing.r.begin() + e), missing.c.erase(missing.c.begin() + e), missing.v.erase(missing.v.begin() + e);
      break;
    }
  b.blocks.push_back(missing);
  Block off = onevalue(9, -1.3, most, few);
  for (size_t e = 0; e < off.v.size(); ++e)
    if (off.r[e] == 30 && off.c[e] == 12) off.v[e] = -1.25;
  b.blocks.push_back(off);
  Block twice = onevalue(10, 0.7, all, {}), merged = twice;
  for (Block *k : {&twice, &merged})
    for (size_t e = 0; e < k->v.size(); ++e)
      if (k->r[e] == 6 && k->c[e] == 2) {
        if (k == &twice) k->r[e] = 5;
        else k->r.erase(k->r.begin() + e), k->c.erase(k->c.begin() + e), k->v.erase(k->v.begin() + e);
        break;
      }
  for (size_t e = 0; e < merged.v.size(); ++e)
    if (merged.r[e] == 5 && merged.c[e] == 2) merged.v[e] = 1.4;
  b.blocks.push_back(twice);
  Problem p;
  p.m = static_cast<int32_t>(b.blocks.size());
  for (int32_t i = 0; i < p.m; ++i) p.cols.push_back({{i, 1.0}});
  p.bars.push_back(b);
  Problem q = p;
  q.bars[0].blocks.back() = merged;
  const Scaling s = scaling(p, 72);
  const std::vector<double> d(p.cols.size(), 1.0);
  load(q);
  const std::vector<double> want = reference(d, {}, s.full);
  const std::vector<double> one = form(p, 1, s);
  EXPECT_LT(reldiff(one, want), 1e-12);
  EXPECT_EQ(form(p, 4, s), one);
  // The same blocks in two rows: the second row's block is held and pushed
  // when the rows run as tasks.
  p.bars.push_back(b);
  q.bars.push_back(q.bars[0]);
  const Scaling s2 = scaling(p, 73);
  load(q);
  const std::vector<double> want2 = reference(d, {}, s2.full);
  const std::vector<double> two = form(p, 1, s2);
  EXPECT_LT(reldiff(two, want2), 1e-12);
  EXPECT_EQ(form(p, 4, s2), two);
}

}  // namespace ipfacbarschur_test
