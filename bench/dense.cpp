// Parallel dense kernels on cotton (OpenBLAS held at one thread, pieces run
// on our pool) against one OpenBLAS call of the same size with OpenBLAS's own
// threads, at 1 and at all cores: Cholesky, gemm and syrk at orders 500,
// 2000 and 4000. Argument 1: 0 ours, 1 OpenBLAS one thread, 2 OpenBLAS all cores;
// argument 2, when not 0, the threads of ours (Cholesky at the orders of the
// large SDPLIB blocks).
// The symmetric eigen-decomposition (values and vectors) at orders 500, 800
// and 1600 against LAPACK's divide and conquer driver; ours at 1 and 8
// threads (argument 2). The same for the singular values with the right
// vectors at orders 500 and 800.
// The product of two lower triangles A' B at orders 500, 800 and 1600 (the
// scaling of a semidefinite block): the triangle kernel against a full copy
// of A' times B by the triangular multiply; at 1 and 8 threads.
// The triangular multiply and solve, the symmetric rank-k update and the
// lower triangle of a general product of a semidefinite block's scaling and
// congruences (square, orders 500, 800 and 1600): ours at 1 and 8 threads
// (argument 2) against one OpenBLAS call on one thread (for the triangle of
// the product, the full product).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/eig.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/pgemm.h"
#include "math/trtrmm.h"

namespace {

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

struct Kit {
  sysenv *sys;
  bufenv *buf;
  mathenv *env;
  cottont *pool;
};

Kit &kit() {
  static Kit k = [] {
    Kit r{};
    r.sys = sysenv_create(1, 0, -1, allthreads(), nullptr, nullptr, nullptr, nullptr, nullptr);
    r.buf = bufenv_create(r.sys, 64, 0);
    r.env = mathenv_create(r.sys, r.buf);  // sets OpenBLAS to one thread
    r.pool = cotton_create(r.sys, allthreads());
    return r;
  }();
  return k;
}

std::vector<double> randmat(int64_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(static_cast<size_t>(n));
  for (auto &x : v) x = d(gen);
  return v;
}

// Two random n x n operands (seeds sa, sb) and a result of their size.
struct Squares {
  std::vector<double> A, B, C;
};
Squares squares(int32_t n, unsigned sa, unsigned sb) {
  const int64_t nn = int64_t{n} * n;
  return {randmat(nn, sa), randmat(nn, sb), std::vector<double>(static_cast<size_t>(nn))};
}

// The rate of n^3 flops per iteration.
void cuberate(benchmark::State &state, int32_t n) {
  state.counters["GFlops"] = benchmark::Counter(1.0 * n * n * n * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// OpenBLAS's own threads for the reference call, one thread again afterwards.
struct BlasThreads {
  explicit BlasThreads(int64_t mode) {
    if (mode > 0) mathenvcpu_setblasthreads(mode == 2 ? allthreads() : 1);
  }
  ~BlasThreads() { mathenvcpu_setblasthreads(1); }
};

void setlabel(benchmark::State &state) {
  static const char *const names[] = {"cotton", "openblas-1", "openblas-all"};
  state.SetLabel(names[state.range(1)]);
}

void BM_Gemm(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto A = randmat(int64_t{n} * n, 1), B = randmat(int64_t{n} * n, 2);
  std::vector<double> C(static_cast<size_t>(n) * n);
  BlasThreads bt(state.range(1));
  int32_t status = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      k.env->ops.pgemm(k.env, k.pool, allthreads(), MATHENV_COLMAJOR, MATHENV_NOTRANS,
                       MATHENV_NOTRANS, n, n, n, 1.0, A.data(), n, B.data(), n, 0.0, C.data(), n,
                       &status);
    } else {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A.data(), n, B.data(),
                  n, 0.0, C.data(), n);
    }
    benchmark::ClobberMemory();
  }
  state.counters["GFlops"] = benchmark::Counter(2.0 * n * n * n * 1e-9,
                                                benchmark::Counter::kIsIterationInvariantRate);
  setlabel(state);
}

void BM_Syrk(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto A = randmat(int64_t{n} * n, 3);
  std::vector<double> C(static_cast<size_t>(n) * n);
  BlasThreads bt(state.range(1));
  int32_t status = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      k.env->ops.psyrk(k.env, k.pool, allthreads(), MATHENV_COLMAJOR, MATHENV_LOWER,
                       MATHENV_NOTRANS, n, n, 1.0, A.data(), n, 0.0, C.data(), n, &status);
    } else {
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, n, 1.0, A.data(), n, 0.0, C.data(),
                  n);
    }
    benchmark::ClobberMemory();
  }
  cuberate(state, n);
  setlabel(state);
}

void BM_Cholesky(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  // A well-conditioned positive definite matrix R R^T / n + I.
  const auto R = randmat(int64_t{n} * n, 4);
  std::vector<double> S(static_cast<size_t>(n) * n, 0.0), A(S.size());
  cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, n, 1.0 / n, R.data(), n, 0.0, S.data(),
              n);
  for (int64_t i = 0; i < n; ++i) S[i + i * n] += 1.0;
  BlasThreads bt(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), S.data(), S.size() * sizeof(double));
    state.ResumeTiming();
    int32_t status = 0;
    if (state.range(1) == 0) {
      const auto nt = state.range(2) > 0 ? static_cast<int32_t>(state.range(2)) : allthreads();
      k.env->ops.ppotrf(k.env, k.pool, nt, MATHENV_LOWER, n, A.data(), n, &status);
    } else {
      status = LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, 'L', n, A.data(), n);
    }
    if (status != 0) state.SkipWithError("not positive definite");
    benchmark::ClobberMemory();
  }
  state.counters["GFlops"] = benchmark::Counter(n * 1e-9 * n * n / 3.0,
                                                benchmark::Counter::kIsIterationInvariantRate);
  setlabel(state);
}

void orders(benchmark::internal::Benchmark *b) {
  for (int64_t n : {500, 2000, 4000})
    for (int64_t mode : {0, 1, 2}) b->Args({n, mode, 0});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_SymEig(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto R = randmat(int64_t{n} * n, 5);
  std::vector<double> S(static_cast<size_t>(n) * n, 0.0), A(S.size()), Z(S.size()), w(n);
  cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, n, 1.0 / n, R.data(), n, 0.0, S.data(),
              n);
  std::vector<double> work(static_cast<size_t>(std::max<int64_t>(
      eig_symeigwork(n), 1 + 6 * int64_t{n} + 2 * int64_t{n} * n + 3 + 5 * int64_t{n})));
  BlasThreads bt(state.range(1));
  const auto nt = static_cast<int32_t>(state.range(2));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), S.data(), S.size() * sizeof(double));
    state.ResumeTiming();
    int32_t info = 0;
    if (state.range(1) == 0) {
      info = eig_symeig(k.env, n, A.data(), w.data(), Z.data(), work.data(), k.pool, nt, 0.0);
    } else {
      const int64_t lw = 1 + 6 * int64_t{n} + 2 * int64_t{n} * n;
      info = LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', n, A.data(), n, w.data(),
                                 work.data(), static_cast<lapack_int>(lw),
                                 reinterpret_cast<lapack_int *>(work.data() + lw), 3 + 5 * n);
    }
    if (info != 0) state.SkipWithError("the decomposition failed");
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(1) == 0 ? "ours" : state.range(1) == 1 ? "dsyevd-1" : "dsyevd-all");
}

// The singular values and right vectors of a general square matrix (the
// scaling's fallback when the eigenvalues spread too far): ours at 1 and 8
// threads (argument 2) against LAPACK's divide and conquer driver on one
// thread (argument 1 = 1), which also forms the left vectors.
void BM_RightSvd(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto R = randmat(int64_t{n} * n, 7);
  std::vector<double> A(R.size()), VT(R.size()), U(R.size()), s(n);
  const int64_t lw = std::max<int64_t>(eig_rightsvdwork(n), 4 * int64_t{n} * n + 8 * int64_t{n});
  std::vector<double> work(static_cast<size_t>(lw));
  std::vector<lapack_int> iw(8 * static_cast<size_t>(n));
  const auto nt = static_cast<int32_t>(state.range(2));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(A.data(), R.data(), R.size() * sizeof(double));
    state.ResumeTiming();
    int32_t info = 0;
    if (state.range(1) == 0)
      info = eig_rightsvd(k.env, n, A.data(), s.data(), VT.data(), work.data(), k.pool, nt);
    else
      info = LAPACKE_dgesdd_work(LAPACK_COL_MAJOR, 'A', n, n, A.data(), n, s.data(), U.data(), n,
                                 VT.data(), n, work.data(), static_cast<lapack_int>(lw),
                                 iw.data());
    if (info != 0) state.SkipWithError("the decomposition failed");
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(1) == 0 ? "ours" : "dgesdd-1");
}

void eigorders(benchmark::internal::Benchmark *b) {
  for (int64_t n : {500, 800, 1600}) {
    b->Args({n, 0, 1})->Args({n, 0, 8});
    b->Args({n, 1, 1})->Args({n, 2, 1});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_TriTri(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto nt = static_cast<int32_t>(state.range(2));
  auto [A, B, C] = squares(n, 5, 6);
  int32_t status = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      trtrmm_ltl(k.env, k.pool, nt, n, A.data(), n, B.data(), n, C.data(), n);
    } else {
      for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < n; ++i) C[i + j * n] = i <= j ? A[j + i * n] : 0.0;
      k.env->ops.ptrmm(k.env, k.pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                       MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, B.data(), n, C.data(), n,
                       &status);
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(state.range(1) == 0 ? "triangles" : "copy+ptrmm");
}

void tritriorders(benchmark::internal::Benchmark *b) {
  for (int64_t n : {500, 800, 1600})
    for (int64_t nt : {1, 8}) b->Args({n, 0, nt})->Args({n, 1, nt});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Argument 3: 0 the multiply, 1 the solve; side right for both (B L or
// B L^-1 with B n x n), as the block update calls them.
void BM_Triangular(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto nt = static_cast<int32_t>(state.range(2));
  const bool solve = state.range(3) != 0;
  auto L = randmat(int64_t{n} * n, 7);
  for (int64_t i = 0; i < n; ++i) L[i + i * n] = 2.0 + std::abs(L[i + i * n]);
  const auto B0 = randmat(int64_t{n} * n, 8);
  std::vector<double> B(B0.size());
  int32_t status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(B.data(), B0.data(), B.size() * sizeof(double));
    state.ResumeTiming();
    if (state.range(1) == 0 && !solve) {
      k.env->ops.ptrmm(k.env, k.pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                       MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, L.data(), n, B.data(), n,
                       &status);
    } else if (state.range(1) == 0) {
      k.env->ops.ptrsm(k.env, k.pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                       MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, L.data(), n, B.data(), n,
                       &status);
    } else if (!solve) {
      cblas_dtrmm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, n, n, 1.0,
                  L.data(), n, B.data(), n);
    } else {
      cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans, CblasNonUnit, n, n, 1.0,
                  L.data(), n, B.data(), n);
    }
    benchmark::ClobberMemory();
  }
  cuberate(state, n);
  state.SetLabel(std::string(solve ? "trsm " : "trmm ") +
                 (state.range(1) == 0 ? "ours" : "openblas-1"));
}

// Ours at 1 and 8 threads, one OpenBLAS call on one thread; argument 3 as
// BM_Triangular's (BM_Syrk ignores it).
void blockorders(benchmark::internal::Benchmark *b, int64_t kinds) {
  for (int64_t kind = 0; kind < kinds; ++kind)
    for (int64_t n : {500, 800, 1600})
      b->Args({n, 0, 1, kind})->Args({n, 0, 8, kind})->Args({n, 1, 1, kind});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// BM_Syrk at the block orders, ours with argument 2's threads.
void BM_BlockSyrk(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto nt = static_cast<int32_t>(state.range(2));
  const auto A = randmat(int64_t{n} * n, 9);
  std::vector<double> C(static_cast<size_t>(n) * n);
  int32_t status = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      k.env->ops.psyrk(k.env, k.pool, nt, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n, n,
                       1.0, A.data(), n, 0.0, C.data(), n, &status);
    } else {
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, n, 1.0, A.data(), n, 0.0, C.data(),
                  n);
    }
    benchmark::ClobberMemory();
  }
  cuberate(state, n);
  state.SetLabel(state.range(1) == 0 ? "ours" : "openblas-1");
}

// The lower triangle of A B' (the sparse congruence's product): ours at 1 and
// 8 threads against the full product by one OpenBLAS call on one thread
// (twice the flops).
void BM_Gemmt(benchmark::State &state) {
  Kit &k = kit();
  const auto n = static_cast<int32_t>(state.range(0));
  const auto nt = static_cast<int32_t>(state.range(2));
  auto [A, B, C] = squares(n, 10, 11);
  int32_t status = 0;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      pgemm_pgemmt(k.env, k.pool, nt, MATHENV_NOTRANS, MATHENV_TRANS, n, n, 1.0, A.data(), n,
                   B.data(), n, 0.0, C.data(), n, &status);
    } else {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0, A.data(), n, B.data(), n,
                  0.0, C.data(), n);
    }
    benchmark::ClobberMemory();
  }
  cuberate(state, n);
  state.SetLabel(state.range(1) == 0 ? "ours" : "full-openblas-1");
}

}  // namespace

BENCHMARK(BM_Cholesky)->Apply(orders);
// The orders of the semidefinite blocks of the large SDPLIB problems, ours at 1
// and 4 and 8 threads (argument 2) against one OpenBLAS call on one thread.
BENCHMARK(BM_Cholesky)
    ->ArgsProduct({{500, 800, 1600}, {0}, {1, 4, 8}})
    ->Args({500, 1, 1})
    ->Args({800, 1, 1})
    ->Args({1600, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Gemm)->Apply(orders);
BENCHMARK(BM_Syrk)->Apply(orders);
BENCHMARK(BM_SymEig)->Apply(eigorders);
BENCHMARK(BM_RightSvd)
    ->ArgsProduct({{500, 800}, {0}, {1, 8}})
    ->Args({500, 1, 1})
    ->Args({800, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TriTri)->Apply(tritriorders);
BENCHMARK(BM_Triangular)->Apply([](benchmark::internal::Benchmark *b) { blockorders(b, 2); });
BENCHMARK(BM_BlockSyrk)->Apply([](benchmark::internal::Benchmark *b) { blockorders(b, 1); });
BENCHMARK(BM_Gemmt)->Apply([](benchmark::internal::Benchmark *b) { blockorders(b, 1); });

BENCHMARK_MAIN();
