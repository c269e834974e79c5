// The numeric factorization after a real set-up: the conic solve with its
// factor against a dense solve of the full normal equations, the same result
// at one and four threads, failures of indefinite data, the event stops,
// boost counts and timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "homo/ipfacnextgen2.h"
#include "ipfacdensefixture.h"
#include "ipfacproblem.h"
#include "math/kosm.h"
#include "math/spchol.h"

namespace ipfacnum_test {

using ipfacdensefixture::Mat;
using ipfacdensefixture::relerr;
using ipfacproblem::BarRow;
using ipfacproblem::Col;
using ipfacproblem::Problem;

// Test double of the caller's scaling. Plain part: F with F'F = W, W = D +
// sum_g w_g g g' + sum_t (u_t v_t' + v_t u_t') over the plain columns, F = L'
// from W = L L'. Semidefinite part: transpose 0 maps a packed X_j to
// W_j X_j W_j, transpose 1 halves the off-diagonal entries (the block
// products hand them doubled), so that the semidefinite rows enter M as
// <A_ij, W_j A_kj W_j>.
struct Scaler {
  int32_t n = 0;
  Mat f;                                // n x n, column-major, upper triangular
  std::vector<int32_t> dims;            // semidefinite orders
  std::vector<std::vector<double>> bw;  // full W_j, row-major
};

void scalecb(void *h, int32_t flag, int32_t flag2, int32_t count, double **v) {
  const auto *s = static_cast<const Scaler *>(h);
  const int32_t n = s->n;
  const Mat &F = s->f;
  for (int32_t c = 0; c < count; ++c) {
    double *x = v[c];
    const std::vector<double> r(x, x + n);
    if (flag == 0) {  // F x (flag2 1) or F' x
      for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j) sum += (flag2 ? F[i + j * n] : F[j + i * n]) * r[j];
        x[i] = sum;
      }
    } else if (flag2) {  // F^-1 x
      for (int32_t i = n - 1; i >= 0; --i) {
        for (int32_t j = i + 1; j < n; ++j) x[i] -= F[i + j * n] * x[j];
        x[i] /= F[i + i * n];
      }
    } else {  // F^-T x
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < i; ++j) x[i] -= F[j + i * n] * x[j];
        x[i] /= F[i + i * n];
      }
    }
  }
}

void barcb(void *h, int32_t transpose, int32_t count, double **v, int64_t *, int64_t, double *) {
  const auto *s = static_cast<const Scaler *>(h);
  for (int32_t c = 0; c < count; ++c) {
    double *x = v[c];
    for (size_t j = 0; j < s->dims.size(); ++j) {
      const int32_t d = s->dims[j];
      const auto at = [d](int32_t r, int32_t k) {  // packed position, r >= k
        return static_cast<size_t>(k) * d - static_cast<size_t>(k) * (k + 1) / 2 + r;
      };
      if (transpose == 1) {
        for (int32_t k = 0; k < d; ++k)
          for (int32_t r = k + 1; r < d; ++r) x[at(r, k)] *= 0.5;
      } else {
        const std::vector<double> &W = s->bw[j];
        std::vector<double> X(static_cast<size_t>(d) * d), T(X.size(), 0.0);
        for (int32_t k = 0; k < d; ++k)
          for (int32_t r = k; r < d; ++r)
            X[static_cast<size_t>(r) * d + k] = X[static_cast<size_t>(k) * d + r] = x[at(r, k)];
        for (int32_t i = 0; i < d; ++i)
          for (int32_t k = 0; k < d; ++k)
            for (int32_t l = 0; l < d; ++l)
              T[static_cast<size_t>(i) * d + l] +=
                  W[static_cast<size_t>(i) * d + k] * X[static_cast<size_t>(k) * d + l];
        for (int32_t k = 0; k < d; ++k)
          for (int32_t r = k; r < d; ++r) {
            double sum = 0.0;
            for (int32_t l = 0; l < d; ++l)
              sum += T[static_cast<size_t>(r) * d + l] * W[static_cast<size_t>(l) * d + k];
            x[at(r, k)] = sum;
          }
      }
      x += kosm_packedsize(d);
    }
  }
}

// Records the events and answers `answer` at event `stopat`.
struct Recorder {
  std::vector<int32_t> events;
  std::vector<int32_t> hatcalls;  // ncalls of "hat Schur" at each event
  int32_t stopat = -1, answer = 0;
  static void fn(void *h, int32_t event, const workcount *, const int32_t *, const int64_t *,
                 const double *, const int32_t *ncalls, const int64_t *, const int64_t *,
                 int32_t *out) {
    auto *r = static_cast<Recorder *>(h);
    r->events.push_back(event);
    r->hatcalls.push_back(ncalls[4]);
    if (event == r->stopat) *out = r->answer;
  }
};

struct Solution {
  Mat x, bar, y;
};

class NumFactor : public ipfacproblem::Env {
 protected:
  // Loads and sets p up with dense detection on or off.
  void prepare(const Problem &p, int32_t threads, bool detect) {
    load(p, threads);
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, detect ? 1 : 0);
    ASSERT_EQ(setup(), 0) << log;
  }
  int32_t factor(const std::vector<double> &d, const std::vector<double> &gw,
                 const std::vector<double> &barw) {
    return f->ops.numfactor(f, d.data(), grp, gw.empty() ? nullptr : gw.data(), tu, tv, 0.0,
                            barw.empty() ? nullptr : barw.data(), col, nullptr, bar, 0, nullptr,
                            0, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The plain W for d and gw and its factor; false unless W is positive
  // definite.
  bool plainscaling(const std::vector<double> &d, const std::vector<double> &gw, Scaler &sc) {
    const auto n = static_cast<int32_t>(P.cols.size());
    Mat W(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j) W[j + j * n] = d[j];
    for (size_t g = 0; g < P.groups.size(); ++g)
      for (const auto &[i, a] : P.groups[g])
        for (const auto &[j, b] : P.groups[g]) W[i + j * n] += gw[g] * a * b;
    for (size_t t = 0; t < P.us.size(); ++t)
      for (const auto &[i, u] : P.us[t])
        for (const auto &[j, v] : P.vs[t]) {
          W[i + j * n] += u * v;
          W[j + i * n] += u * v;
        }
    const Mat l = ipfacdensefixture::cholesky(W, n);
    sc.n = n;
    sc.f.assign(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      if (!(l[i + i * n] > 0.0)) return false;
      for (int32_t j = 0; j <= i; ++j) sc.f[j + i * n] = l[i + j * n];
    }
    return true;
  }

  // Random positive definite W_j (full and packed).
  std::vector<double> barscaling(uint32_t seed, Scaler &sc) const {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> packed;
    sc.dims.clear();
    sc.bw.clear();
    for (const BarRow &b : P.bars) {
      const int32_t n = b.dim;
      std::vector<double> B(static_cast<size_t>(n) * n), W(static_cast<size_t>(n) * n);
      for (double &x : B) x = u(rng);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < n; ++k) {
          double v = i == k ? 1.0 : 0.0;
          for (int32_t l = 0; l < n; ++l)
            v += B[static_cast<size_t>(i) * n + l] * B[static_cast<size_t>(k) * n + l];
          W[static_cast<size_t>(i) * n + k] = v;
        }
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = c; r < n; ++r) packed.push_back(W[static_cast<size_t>(r) * n + c]);
      sc.dims.push_back(n);
      sc.bw.push_back(W);
    }
    return packed;
  }

  int64_t barlen() const {
    int64_t s = 0;
    for (const BarRow &b : P.bars) s += kosm_packedsize(b.dim);
    return s;
  }

  int32_t solve(Scaler &sc, const Mat &xin, const Mat &barin, const Mat &yin, Solution &out) {
    out.x.assign(P.cols.size(), -7.0);
    out.y.assign(P.m, -7.0);
    out.bar.assign(std::max<int64_t>(barlen(), 1), -7.0);
    Mat xi = xin, bi = barin, yi = yin;
    bi.resize(out.bar.size());
    double *px = xi.data(), *pb = bi.data(), *py = yi.data();
    double *ox = out.x.data(), *ob = out.bar.data(), *oy = out.y.data();
    int64_t pos = 0;
    const int32_t r = f->ops.solveconic(f, f->numthreads, col, row, bar, &sc, scalecb, barcb, 1,
                                        &px, &pb, &py, &ox, &ob, &oy, &pos, 0, nullptr);
    out.bar.resize(barlen());
    return r;
  }

  // The same system solved densely: y = M^-1 (yin + A F' xin + A_bar(W Xin W)),
  // x = F A' y - xin, Xbar = sum_i y_i A_i - Xin, with M formed by brute force.
  Solution reference(const Scaler &sc, const std::vector<double> &d, const std::vector<double> &gw,
                     const Mat &xin, const Mat &barin, const Mat &yin) const {
    const int32_t m = P.m, n = sc.n;
    const std::vector<double> M = Env::reference(d, gw, sc.bw);
    Mat a(static_cast<size_t>(m) * n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, v] : P.cols[j]) a[i + static_cast<size_t>(j) * m] += v;
    Mat ftx(n, 0.0);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) ftx[i] += sc.f[j + i * n] * xin[j];
    Mat r = yin;
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < n; ++j) r[i] += a[i + static_cast<size_t>(j) * m] * ftx[j];
    Solution s;
    if (!P.bars.empty()) {
      Mat t = barin;
      double *pt = t.data();
      barcb(const_cast<Scaler *>(&sc), 0, 1, &pt, nullptr, 0, nullptr);
      kosm_multrans(bar, r.data(), t.data(), 1.0, 1.0);
    }
    s.y = ipfacdensefixture::spdsolve(M, m, r, 1);
    Mat aty(n, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) aty[j] += a[i + static_cast<size_t>(j) * m] * s.y[i];
    s.x.assign(n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) s.x[i] += sc.f[i + j * n] * aty[j];
      s.x[i] -= xin[i];
    }
    if (!P.bars.empty()) {
      s.bar.assign(barlen(), 0.0);
      kosm_mul(bar, s.bar.data(), s.y.data(), 0.0, 1.0);
      double *pb = s.bar.data();
      barcb(const_cast<Scaler *>(&sc), 1, 1, &pb, nullptr, 0, nullptr);
      for (size_t k = 0; k < s.bar.size(); ++k) s.bar[k] -= barin[k];
    }
    return s;
  }
};

Mat randomvec(std::mt19937 &gen, int64_t len) {
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Mat v(len);
  for (double &e : v) e = uni(gen);
  return v;
}

// Scaling d in [1, 2] for every plain column.
std::vector<double> diag(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(1.0, 2.0);
  std::vector<double> d(n);
  for (double &x : d) x = u(rng);
  return d;
}

// A slack column per row and a chain of short columns (so that the sparse
// part alone is positive definite), then full columns D0 .. D(k-1) and
// a proportional duplicate Dk = -3 D(k-1). With `extras`: a group of D1, D2
// and a short column, and two groups over D3 and a short column.
Problem denseshape(uint32_t seed, int32_t m, int32_t k, bool extras) {
  std::mt19937 rng(seed);
  Problem p;
  p.m = m;
  for (int32_t i = 0; i < m; ++i) p.cols.push_back({{i, 0.5}});
  for (int32_t i = 0; i + 2 < m; ++i)
    p.cols.push_back({{i, 1.0}, {i + 1, 0.5}, {i + 2, -1.0 + 0.01 * i}});
  const auto first = static_cast<int32_t>(p.cols.size());
  for (int32_t c = 0; c < k; ++c) p.cols.push_back(ipfacproblem::randcol(rng, m, m));
  Col dup = p.cols.back();
  for (auto &e : dup) e.second *= -3.0;
  p.cols.push_back(dup);
  if (extras) {
    p.groups = {{{first + 1, 1.0}, {first + 2, 0.5}, {0, 1.0}},
                {{first + 3, 0.8}, {4, 1.0}},
                {{first + 3, -0.6}, {7, 0.7}}};
  }
  return p;
}

// The SOCP-like shape with small group weights of both signs and terms small
// enough to keep W positive definite.
Problem coneshape(uint32_t seed) {
  Problem p = ipfacproblem::socpshape(seed);
  for (auto &u : p.us)
    for (auto &e : u) e.second *= 0.2;
  for (auto &v : p.vs)
    for (auto &e : v) e.second *= 0.2;
  return p;
}

std::vector<double> groupweights(size_t k) {
  std::vector<double> w(k);
  for (size_t g = 0; g < k; ++g) w[g] = g % 3 == 1 ? -0.05 : 0.5 + 0.25 * static_cast<double>(g);
  return w;
}

// How the dense columns reach the factor.
enum class Dense { none, separate, appended };

struct Case {
  const char *name;
  Problem p;
  bool detect;
  int32_t facmode;  // iparam[6]
  Dense dense;
};

std::vector<Case> cases() {
  Problem sdp = ipfacproblem::sdpshape(61);
  Problem densesdp = denseshape(62, 240, 5, true);
  densesdp.bars = ipfacproblem::sdpshape(63).bars;
  for (BarRow &b : densesdp.bars)
    for (auto &blk : b.blocks) blk.con += 100;
  return {
      {"linear", ipfacproblem::lpshape(41), false, 0, Dense::none},
      {"linear, second pivot rule", ipfacproblem::lpshape(42), false, 1, Dense::none},
      {"groups and terms", coneshape(43), false, 0, Dense::none},
      {"semidefinite rows", sdp, false, 0, Dense::none},
      {"two dense columns", denseshape(44, 240, 1, false), true, 0, Dense::separate},
      {"dense columns beside groups", denseshape(45, 240, 5, true), true, 0,
       Dense::appended},
      {"dense part and semidefinite rows", densesdp, true, 0, Dense::appended},
  };
}

TEST_F(NumFactor, ConicSolveMatchesDenseNormalEquations) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    prepare(c.p, 1, c.detect);
    ipfac_putiparam(f, IPFAC_IPAR_FACMODE, c.facmode);
    ipfac_putiparam(f, IPFAC_IPAR_TIMING, 1);
    const ipfac_densepart *dp = f->densepart;
    if (c.dense == Dense::none) {
      EXPECT_TRUE(dp == nullptr || dp->numdensevars == 0);
    } else {
      ASSERT_NE(dp, nullptr);
      ASSERT_GT(dp->numdensevars, 0);
      EXPECT_EQ(dp->notbuilt, c.dense == Dense::separate ? 1 : 0);
    }
    const std::vector<double> d = diag(P.cols.size(), 3);
    const std::vector<double> gw = groupweights(P.groups.size());
    Scaler sc;
    ASSERT_TRUE(plainscaling(d, gw, sc));
    const std::vector<double> barw = barscaling(5, sc);
    ASSERT_EQ(factor(d, gw, barw), 0);
    EXPECT_EQ(f->chol->iparam[SPCHOL_IPAR_PIVOT], c.facmode == 1 ? 2 : 1);
    EXPECT_EQ(f->ncalls[1], 1);
    EXPECT_EQ(f->ncalls[3], 1);
    EXPECT_EQ(f->ncalls[4], 1);
    EXPECT_EQ(f->ncalls[16], P.bars.empty() ? 0 : 1);
    EXPECT_EQ(f->ncalls[26], 1);
    EXPECT_EQ(f->ncalls[30], c.dense == Dense::none ? 0 : 1);
    EXPECT_EQ(f->ncalls[32], c.dense == Dense::appended ? 1 : 0);
    EXPECT_EQ(f->ncalls[31], c.dense == Dense::separate ? 1 : 0);
    EXPECT_GE(f->time[1], f->time[26]);

    std::mt19937 gen(9);
    const Mat xin = randomvec(gen, sc.n), barin = randomvec(gen, barlen()),
              yin = randomvec(gen, P.m);
    Solution got;
    ASSERT_EQ(solve(sc, xin, barin, yin, got), 0);
    const Solution want = reference(sc, d, gw, xin, barin, yin);
    EXPECT_LT(relerr(got.y, want.y), 1e-9);
    EXPECT_LT(relerr(got.x, want.x), 1e-9);
    if (!P.bars.empty()) {
      EXPECT_LT(relerr(got.bar, want.bar), 1e-9);
    }
  }
}

TEST_F(NumFactor, DenseBlocksOfEveryLowRankKind) {
  // The shape above gives the set-up the dense block kinds the driver must
  // carry through: single columns (with the duplicate), a group beside dense
  // columns and two groups.
  prepare(denseshape(45, 240, 5, true), 1, true);
  const ipfac_densepart *dp = f->densepart;
  ASSERT_NE(dp, nullptr);
  const std::vector<int32_t> kinds(dp->blockkind, dp->blockkind + dp->numblocks);
  for (int32_t kind : {IPFAC_DENSE_SINGLE, IPFAC_DENSE_GROUP, IPFAC_DENSE_TWOGROUPS}) {
    EXPECT_NE(std::count(kinds.begin(), kinds.end(), kind), 0) << kind;
  }
  EXPECT_GT(dp->numdup, 0);
  EXPECT_GT(dp->borderdim, 0);
}

TEST_F(NumFactor, SameResultAtOneAndFourThreads) {
  Problem p = denseshape(71, 250, 6, true);
  p.bars = ipfacproblem::sdpshape(72).bars;
  std::vector<Solution> runs;
  for (int32_t threads : {1, 4, 4}) {
    prepare(p, threads, true);
    const std::vector<double> d = diag(P.cols.size(), 4);
    const std::vector<double> gw = groupweights(P.groups.size());
    Scaler sc;
    ASSERT_TRUE(plainscaling(d, gw, sc));
    const std::vector<double> barw = barscaling(6, sc);
    ASSERT_EQ(factor(d, gw, barw), 0);
    std::mt19937 gen(13);
    const Mat xin = randomvec(gen, sc.n), barin = randomvec(gen, barlen()),
              yin = randomvec(gen, P.m);
    Solution s;
    ASSERT_EQ(solve(sc, xin, barin, yin, s), 0);
    runs.push_back(s);
  }
  EXPECT_LT(relerr(runs[1].y, runs[0].y), 1e-12);
  EXPECT_LT(relerr(runs[1].x, runs[0].x), 1e-12);
  EXPECT_LT(relerr(runs[1].bar, runs[0].bar), 1e-12);
  // Run to run at a fixed thread count.
  EXPECT_EQ(runs[2].y, runs[1].y);
  EXPECT_EQ(runs[2].x, runs[1].x);
  EXPECT_EQ(runs[2].bar, runs[1].bar);
}

TEST_F(NumFactor, IndefiniteDataFailsWithStatusThree) {
  // A dense group (beside D1, D2) whose weight makes the border indefinite
  // (its diagonal sorts as positive while its Schur complement is not), a
  // zero or non-finite weight, and a sparse matrix with a large negative
  // group: each reports a pivot that is not positive; a factorization with
  // sound data afterwards succeeds and solves.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char *name;
    bool detect;
    double w0;
  } failing[] = {{"indefinite border", true, -0.7},
                 {"zero weight", true, 0.0},
                 {"non-finite weight", true, nan},
                 {"indefinite sparse matrix", false, -50.0}};
  for (const auto &c : failing) {
    SCOPED_TRACE(c.name);
    prepare(denseshape(81, 240, 5, true), 1, c.detect);
    if (c.detect) {
      ASSERT_NE(f->densepart, nullptr);
      ASSERT_NE(f->densegroupout[0], 0);
    }
    const std::vector<double> d = diag(P.cols.size(), 5);
    std::vector<double> gw = groupweights(P.groups.size());
    const std::vector<double> good = gw;
    gw[0] = c.w0;
    EXPECT_EQ(factor(d, gw, {}), 3);
    ASSERT_EQ(factor(d, good, {}), 0);
    Scaler sc;
    ASSERT_TRUE(plainscaling(d, good, sc));
    std::mt19937 gen(3);
    const Mat xin = randomvec(gen, sc.n), yin = randomvec(gen, P.m);
    Solution got;
    ASSERT_EQ(solve(sc, xin, {}, yin, got), 0);
    const Solution want = reference(sc, d, good, xin, {}, yin);
    EXPECT_LT(relerr(got.y, want.y), 1e-9);
  }
}

TEST_F(NumFactor, EventsStopTheFactorization) {
  const Problem p = denseshape(91, 240, 5, true);
  const struct {
    int32_t stopat, answer, want;
  } table[] = {{-1, 0, 0}, {11, 5, 5}, {13, 6, 6}, {11, 1, 1}};
  for (const auto &c : table) {
    SCOPED_TRACE(c.stopat);
    Recorder rec;
    rec.stopat = c.stopat;
    rec.answer = c.answer;
    prepare(p, 1, true);
    ipfac_setcallback(f, &rec, Recorder::fn);
    const std::vector<double> d = diag(P.cols.size(), 6);
    EXPECT_EQ(factor(d, groupweights(P.groups.size()), {}), c.want);
    EXPECT_EQ(rec.events, (std::vector<int32_t>{11, 13}));
    EXPECT_EQ(f->ncalls[1], 1);
    EXPECT_EQ(f->ncalls[3], 1);
    // A stop at the start leaves every numeric phase out.
    const int32_t ran = c.stopat == 11 ? 0 : 1;
    EXPECT_EQ(rec.hatcalls.back(), ran);
    EXPECT_EQ(f->ncalls[26], ran);
    EXPECT_EQ(f->ncalls[30], ran);
  }
  // An answer at the end does not hide a failure.
  Recorder rec;
  rec.stopat = 13;
  rec.answer = 9;
  prepare(p, 1, true);
  ipfac_setcallback(f, &rec, Recorder::fn);
  std::vector<double> gw = groupweights(P.groups.size());
  gw[0] = 0.0;
  EXPECT_EQ(factor(diag(P.cols.size(), 6), gw, {}), 3);
}

TEST_F(NumFactor, BoostsOfTheLastFactorization) {
  // Rows 7, 8 and 9 are empty: their pivots are zero and get boosted, unless
  // the absolute regularization lifts them.
  Problem p;
  p.m = 10;
  std::mt19937 rng(17);
  for (int32_t j = 0; j < 20; ++j) p.cols.push_back(ipfacproblem::randcol(rng, 7, 3));
  prepare(p, 1, false);
  const std::vector<double> d = diag(P.cols.size(), 7);
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ipfac_putiparam(f, IPFAC_IPAR_FACMODE, mode);
    ipfac_putdparam(f, 2, 0.0);
    ASSERT_EQ(factor(d, {}, {}), 0);
    EXPECT_EQ(f->istat[18], 3);
    if (mode == 0) {
      ipfac_putdparam(f, 2, 1.0);
      ASSERT_EQ(factor(d, {}, {}), 0);
      EXPECT_EQ(f->istat[18], 0);
      EXPECT_EQ(f->chol->dparam[SPCHOL_DPAR_ABSFLOOR], 1.0);
    }
  }
}

TEST_F(NumFactor, EmptySystem) {
  Problem p;
  p.m = 0;
  p.cols = {{}, {}};
  prepare(p, 1, true);
  f->chol->iparam[SPCHOL_IPAR_PIVOT] = 2;
  ipfac_putiparam(f, IPFAC_IPAR_FACMODE, 0);
  f->istat[18] = 4;
  Recorder rec;
  ipfac_setcallback(f, &rec, Recorder::fn);
  EXPECT_EQ(factor({1.0, 1.0}, {}, {}), 0);
  EXPECT_EQ(rec.events, (std::vector<int32_t>{11, 13}));
  // The sparse factor is left as it was.
  EXPECT_EQ(f->chol->iparam[SPCHOL_IPAR_PIVOT], 2);
  EXPECT_EQ(f->ncalls[4], 0);
  EXPECT_EQ(f->ncalls[3], 1);
  EXPECT_EQ(f->ncalls[26], 1);
  EXPECT_EQ(f->istat[18], 0);
}

using NumFactorDeathTest = NumFactor;

TEST_F(NumFactorDeathTest, FactorModeOutsideItsRange) {
  prepare(ipfacproblem::lpshape(3), 1, false);
  ipfac_putiparam(f, IPFAC_IPAR_FACMODE, 2);
  const std::vector<double> d = diag(P.cols.size(), 8);
  EXPECT_DEATH(factor(d, {}, {}), "");
}

}  // namespace ipfacnum_test
