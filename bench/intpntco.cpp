// Per-iteration kernels of the conic interior point: quadratic cone scaling
// products on 10^6 cones of dimension 3 (against a plain loop over stored
// 3 x 3 matrices), exponential cone scaling pairs on 10^5 cones, and the
// semidefinite congruence and block update on many order-3 blocks and on
// blocks of order 100 to 500 at 1, 2, 4 and 8 threads (the congruence against
// two OpenBLAS dgemm calls per block). Items are cones or blocks.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "homo/intpnt.h"
#include "homo/intpntco.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"

namespace {

// Each benchmark builds its problem data from fixed seeds, fills an intpntco_work with the layout
// the kernel reads, and then times repeated kernel calls. The environment, thread pools,
// parameters and statistics sit in one Kit that lasts for the whole process; makework hands out a
// fresh workspace pointing into it. Where a reference exists, a benchmark argument selects it, so
// that both sides run on problems of the same size. The semidefinite benchmarks also need a Blocks
// object, which owns the index arrays the workspace points to.
struct Kit {
  sysenv *sys;
  bufenv *buf;
  mathenv *env;
  cottont *pools[9];
  intpnt_param param;
  intpnt_stats stats;
};

// Built on the first call and shared from then on. pools is indexed by thread count, hence nine
// slots with only 1, 2, 4 and 8 filled; the others stay null.
Kit &kit() {
  static Kit k = [] {
    Kit r{};
    r.sys = sysenv_create(1, 0, -1, 8, nullptr, nullptr, nullptr, nullptr, nullptr);
    r.buf = bufenv_create(r.sys, 64, 0);
    r.env = mathenv_create(r.sys, r.buf);  // OpenBLAS held at one thread
    for (int t : {1, 2, 4, 8}) r.pools[t] = cotton_create(r.sys, t);
    return r;
  }();
  return k;
}

// threads must be 1, 2, 4 or 8, as it picks the pool. All other fields start at zero, so a caller
// sets only the counts and arrays its kernel needs. The copy returned stays valid because its
// pointers lead into the static Kit.
intpntco_work makework(int32_t threads) {
  Kit &k = kit();
  intpntco_work w{};
  w.sys = k.sys;
  w.menv = k.env;
  w.pool = k.pools[threads];
  w.numthreads = threads;
  w.param = &k.param;
  w.stats = &k.stats;
  return w;
}

// The same seed gives the same vector in every run, so timings compare like with like; callers use
// different seeds to get unrelated data.
std::vector<double> randvec(size_t n, unsigned seed, double lo = -1.0, double hi = 1.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(n);
  for (auto &x : v) x = d(gen);
  return v;
}

// ---- Quadratic cones: 10^6 cones of dimension 3 ----

void BM_QConeScale(benchmark::State &state) {
  const int32_t nc = 1000000;
  const bool inverse = state.range(0) != 0, reference = state.range(1) != 0;
  std::vector<uint32_t> starts(nc + 1);
  for (int32_t k = 0; k <= nc; ++k) starts[k] = 3 * static_cast<uint32_t>(k);
  std::vector<double> wbar = randvec(3 * static_cast<size_t>(nc), 1);
  for (int32_t k = 0; k < nc; ++k) {
    double *w = &wbar[3 * static_cast<size_t>(k)];
    // Makes w0^2 - w1^2 - w2^2 = 1, which the reference matrices below depend on. For example w1 =
    // 0.75 and w2 = 0 give w0 = 1.25.
    w[0] = std::sqrt(1.0 + w[1] * w[1] + w[2] * w[2]);
  }
  const std::vector<double> eta = randvec(nc, 2, 0.5, 2.0);
  std::vector<double> z = randvec(3 * static_cast<size_t>(nc), 3);
  intpntco_work w = makework(1);
  w.numcone = nc;
  w.conecounts[1] = nc;
  w.conesplit[1] = nc;
  w.qscalehist[0][0][3] = nc;
  w.conestart = starts.data();
  // The reference: the scaling matrices stored as 3 x 3 blocks.
  std::vector<double> mats;
  if (reference) {
    mats.resize(9 * static_cast<size_t>(nc));
    for (int32_t k = 0; k < nc; ++k) {
      const double *wb = &wbar[3 * static_cast<size_t>(k)];
      double *M = &mats[9 * static_cast<size_t>(k)];
      // Because of that normalisation the inverse needs only 1/eta and a changed sign in the first
      // row and column. With w = (1.25, 0.75, 0) and eta 1 the leading 2 x 2 part is [1.25 0.75;
      // 0.75 1.25], as 1 + 0.5625 / 2.25 = 1.25; its inverse is [1.25 -0.75; -0.75 1.25].
      const double r = inverse ? 1.0 / eta[k] : eta[k], sg = inverse ? -1.0 : 1.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          M[3 * i + j] = r * (i == 0 && j == 0 ? wb[0]
                              : i == 0 || j == 0 ? sg * wb[i + j]
                                                 : (i == j) + wb[i] * wb[j] / (1.0 + wb[0]));
    }
  }
  for (auto _ : state) {
    if (reference) {
      for (int32_t k = 0; k < nc; ++k) {
        const double *M = &mats[9 * static_cast<size_t>(k)];
        double *v = &z[3 * static_cast<size_t>(k)];
        // The product overwrites v, so the old entries are copied out first.
        const double a = v[0], b = v[1], c = v[2];
        v[0] = M[0] * a + M[1] * b + M[2] * c;
        v[1] = M[3] * a + M[4] * b + M[5] * c;
        v[2] = M[6] * a + M[7] * b + M[8] * c;
      }
    } else {
      intpntco_qconescale(&w, eta.data(), wbar.data(), z.data(), inverse);
    }
    // Makes the compiler treat the results as observed, so that it cannot drop the stores.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * nc);
  state.SetLabel(reference ? "stored 3x3" : "ours");
}
BENCHMARK(BM_QConeScale)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"inverse", "ref"})
    ->Unit(benchmark::kMillisecond);

// ---- Exponential cones: 10^5 scaling pairs and their products ----

void BM_ExpScaling(benchmark::State &state) {
  const int32_t nc = 100000;
  std::vector<double> x(3 * static_cast<size_t>(nc)), s(x.size()), M(9 * static_cast<size_t>(nc)),
      MI(M.size());
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int32_t k = 0; k < nc; ++k) {
    double *xk = &x[3 * static_cast<size_t>(k)], *sk = &s[3 * static_cast<size_t>(k)];
    xk[1] = 0.3 + 2 * u(gen), xk[2] = 2 * u(gen) - 1;
    // The boundary of the cone is x0 = x1 exp(x2 / x1) with x1 > 0. The factor lies between 1.05
    // and 4.05, so each point is strictly inside: x1 = 1 and x2 = 0 give an x0 of at least 1.05
    // against a bound of 1.
    xk[0] = xk[1] * std::exp(xk[2] / xk[1]) * (1.05 + 3 * u(gen));
    sk[2] = -(0.3 + 2 * u(gen)), sk[1] = 2 * u(gen) - 1;
    // The same for the dual cone, whose boundary is s0 = -s2 exp(s1 / s2 - 1) with s2 < 0; hence
    // the negative s2 above.
    sk[0] = -sk[2] * std::exp(sk[1] / sk[2] - 1) * (1.05 + 3 * u(gen));
  }
  intpntco_3dscratch scr{};
  int64_t failed = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < nc; ++k) {
      double value = 0.0;
      // Any nonzero return counts as a failure. The total is looked at only after the loop, and a
      // single failure marks the whole run as an error.
      failed += intpntco_expscaling(&x[3 * static_cast<size_t>(k)], &s[3 * static_cast<size_t>(k)],
                                    &M[9 * static_cast<size_t>(k)], &MI[9 * static_cast<size_t>(k)],
                                    &scr, &value) != 0;
    }
    benchmark::ClobberMemory();
  }
  if (failed) state.SkipWithError("a scaling failed");
  state.SetItemsProcessed(state.iterations() * nc);
}
BENCHMARK(BM_ExpScaling)->Unit(benchmark::kMillisecond);

void BM_3dConeScale(benchmark::State &state) {
  const int32_t nc = 100000;
  std::vector<uint32_t> starts(nc + 1);
  for (int32_t k = 0; k <= nc; ++k) starts[k] = 3 * static_cast<uint32_t>(k);
  intpntco_work w = makework(1);
  w.numcone = nc;
  w.conecounts[3] = nc;
  w.conestart = starts.data();
  const std::vector<double> M = randvec(9 * static_cast<size_t>(nc), 5);
  std::vector<double> v = randvec(3 * static_cast<size_t>(nc), 6);
  for (auto _ : state) {
    intpntco_3dconescale(&w, M.data(), v.data(), 1);
    intpntco_3dconescale(&w, M.data(), v.data(), 0);
    benchmark::ClobberMemory();
  }
  // Twice the cone count, as every iteration makes two passes over the cones, one for each value
  // of the last argument.
  state.SetItemsProcessed(state.iterations() * 2 * nc);
}
BENCHMARK(BM_3dConeScale)->Unit(benchmark::kMillisecond);

// ---- Semidefinite blocks ----

struct Blocks {
  std::vector<uint32_t> dim;
  std::vector<int64_t> vec, pack, full, eig;
  std::vector<double> eigwork;
  // The start arrays have nb + 1 entries, the last being the total length, which callers use to
  // size their data. The workspace keeps raw pointers into these vectors, so this object must
  // outlive its use and must not be laid out again or copied in its place. At order 3 a packed
  // block holds 6 numbers and a full one 9.
  void layout(intpntco_work &w, int32_t nb, uint32_t n) {
    dim.assign(nb, n);
    vec.resize(nb + 1), pack.resize(nb + 1), full.resize(nb + 1), eig.resize(nb + 1);
    intpntco_sdpstarts(nb, dim.data(), vec.data(), pack.data(), full.data(), eig.data());
    eigwork.assign(static_cast<size_t>(eig[nb]), 0.0);
    w.numsdpblock = nb;
    w.sdpdim = dim.data();
    w.sdpvecstart = vec.data();
    w.sdppackstart = pack.data();
    w.sdpfullstart = full.data();
    w.sdpeigstart = eig.data();
    w.sdpeigwork = eigwork.data();
    w.sdpvarlen = pack[nb];
  }
};

// Many blocks of order 3 (range 0 = 0) or four blocks of order range 0; the
// reference forms R X and (R X) R' with two dgemm calls per block.
void BM_SdpScale(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const bool reference = state.range(2) != 0;
  const int32_t nb = n == 3 ? 100000 : 4;
  intpntco_work w = makework(threads);
  Blocks b;
  b.layout(w, nb, n);
  const std::vector<double> R = randvec(static_cast<size_t>(b.full[nb]), 7);
  std::vector<double> x = randvec(static_cast<size_t>(b.pack[nb]), 8);
  std::vector<double> slice(2 * static_cast<size_t>(b.full[nb]) + 16);
  std::vector<double> X, T, Y;
  if (reference) {
    X = randvec(static_cast<size_t>(b.full[nb]), 9);
    T.resize(X.size()), Y.resize(X.size());
    // The workspace's thread count does not reach OpenBLAS, so the reference sets its own here. It
    // goes back to 1 after the loop, because the setting is global and the later runs expect a
    // single BLAS thread.
    mathenvcpu_setblasthreads(threads);
  }
  for (auto _ : state) {
    if (reference) {
      for (int32_t k = 0; k < nb; ++k) {
        const int64_t o = b.full[k];
        const int m = static_cast<int>(n);
        // Forms T = R X, and the second call Y = T R'. With beta 0 the old contents of T and Y do
        // not enter the result.
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, m, m, 1.0, &R[o], m, &X[o], m,
                    0.0, &T[o], m);
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, m, m, 1.0, &T[o], m, &R[o], m, 0.0,
                    &Y[o], m);
      }
    } else {
      // Passed by address, so it is set to 0 again for every call.
      int64_t pos = 0;
      intpntco_sdpscale(&w, R.data(), x.data(), x.data(), 0, &pos, slice.data());
    }
    benchmark::ClobberMemory();
  }
  if (reference) mathenvcpu_setblasthreads(1);
  state.SetItemsProcessed(state.iterations() * nb);
  state.SetLabel(reference ? "openblas dgemm x2" : "ours");
}
// Wall time decides, since CPU time of the main thread would miss the work done by the other
// threads.
BENCHMARK(BM_SdpScale)
    ->ArgsProduct({{3, 100, 250, 500}, {1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"order", "threads", "ref"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Step-mode block update (alpha 0: the point stays where the start put it).
void BM_BlockUpdate(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto threads = static_cast<int32_t>(state.range(1));
  const int32_t nb = n == 3 ? 20000 : 4;
  intpntco_work w = makework(threads);
  Blocks b;
  b.layout(w, nb, n);
  const size_t L = static_cast<size_t>(b.full[nb]), P = static_cast<size_t>(b.pack[nb]);
  std::vector<double> Wf(L), Wi(L), T1(L), T2(L), T3(L), WW(P), lam(b.vec[nb]);
  std::vector<double> Xp(P, 0.0), Sp(P, 0.0), dX(P, 0.0), dS(P, 0.0);
  // X = S = diagonally dominant.
  const std::vector<double> r1 = randvec(P, 10, -0.1, 0.1), r2 = randvec(P, 11, -0.1, 0.1);
  // Fills the packed lower triangles column by column; at order 3 the diagonal sits at offsets 0,
  // 3 and 5. Off-diagonal entries are at most 0.1 in size, so both matrices are positive definite:
  // at order 100 the diagonal of X is 11, while the rest of a row adds up to at most 9.9.
  for (int32_t k = 0; k < nb; ++k) {
    int64_t q = b.pack[k];
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t i = j; i < n; ++i, ++q) {
        Xp[q] = i == j ? 1.0 + n * 0.1 : r1[q];
        Sp[q] = i == j ? 2.0 + n * 0.1 : r2[q];
      }
  }
  // Filled by position, so the order must follow the fields of intpntco_blockrec. The directions
  // dX and dS are zero as well as the step.
  intpntco_blockrec rec{&w, w.menv, 0.0, dX.data(), dS.data(), lam.data(), Xp.data(),
                        Sp.data(), Wf.data(), Wi.data(), WW.data(), T1.data(), T2.data(),
                        T3.data(), 1, &w.parstatus};
  // One untimed pass with fromxs set prepares the blocks from X and S. The timed passes need its
  // results, so it has to come before the flag is cleared.
  cotton_for32(w.pool, threads > 1, 0, nb, 1, intpntco_parbody_block, &rec);
  rec.fromxs = 0;
  for (auto _ : state) {
    cotton_for32(w.pool, threads > 1, 0, nb, 1, intpntco_parbody_block, &rec);
    benchmark::ClobberMemory();
  }
  // All blocks report into this one status through the pointer in rec, so it is read after the
  // loop, once no pass is running.
  if (w.parstatus != 0) state.SkipWithError("the update failed");
  state.SetItemsProcessed(state.iterations() * nb);
}
BENCHMARK(BM_BlockUpdate)
    ->ArgsProduct({{3, 100, 250, 500}, {1, 2, 4, 8}})
    ->ArgNames({"order", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
