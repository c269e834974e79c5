// spmat transpose and matrix-vector products against plain CSC/CSR loops on
// a random matrix with 10^6 nonzeros (10^5 x 10^5, 10 entries per column).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace {

// Times a sparse matrix library against hand-written loops doing the same work on the same
// numbers. One lazily built fixture holds the matrix twice, as library objects and as plain
// compressed arrays, and the benchmarks share it, so its construction stays outside the timed
// loops. The transposes rewrite their own output in place with identical content, and the products
// overwrite one shared result vector. Each benchmark counts the stored entries as items, so the
// reported rates compare directly.
constexpr int32_t kN = 100000;
constexpr int32_t kPerCol = 10;

struct Fixture {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  spmat *a = nullptr;   // columns as vectors
  spmat *at = nullptr;  // rows as vectors
  // The same matrix as plain compressed columns and rows.
  std::vector<int64_t> cptr, rptr;
  std::vector<int32_t> cidx, ridx;
  std::vector<double> cval, rval;
  std::vector<double> x, y;

  Fixture() {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    std::mt19937 rng(42);
    cptr.assign(kN + 1, 0);
    for (int32_t j = 0; j < kN; ++j) {
      std::vector<int32_t> rows;
      while (static_cast<int32_t>(rows.size()) < kPerCol) {
        const int32_t r = static_cast<int32_t>(rng() % kN);
        bool dup = false;
        // A linear scan is enough here, since at most nine rows are already held. Rejecting
        // repeats gives each column exactly kPerCol distinct rows, so cptr[kN] is exactly 1000000.
        for (int32_t q : rows) dup = dup || q == r;
        if (!dup) rows.push_back(r);
      }
      for (int32_t r : rows) {
        cidx.push_back(r);
        cval.push_back(1.0 + (rng() % 100) / 64.0);
      }
      // Closes column j: its entries occupy cptr[j] up to but not including cptr[j + 1]. Column 0
      // gives 0 to 10, column 1 gives 10 to 20.
      cptr[j + 1] = static_cast<int64_t>(cidx.size());
    }
    a = spmat_create(sys, menv, kN, kN);
    a->nvec = kN;
    a->vlen = kN;
    spmat_allocpool("bench", __LINE__, a, cptr[kN]);
    // Passing cptr from its second element hands over the column ends only: 10, 20, 30 and so on.
    spmat_loadends(a, cptr.data() + 1, cidx.data(), cval.data());
    spmat_transpose(a, nullptr, 0, 0, &at);
    rptr.assign(kN + 1, 0);
    ridx.resize(cidx.size());
    rval.resize(cval.size());
    // Needs cptr, cidx and cval filled and the three row arrays already sized, because it writes
    // by index and never grows them.
    transposeref();
    x.assign(kN, 0.5);
    y.assign(kN, 0.0);
  }
  ~Fixture() {
    // Teardown runs in reverse order of creation, so the matrices go before the environments they
    // were created with.
    spmat_free(&at);
    spmat_free(&a);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  // CSC -> CSR by counting sort.
  void transposeref() {
    std::fill(rptr.begin(), rptr.end(), 0);
    // Counts are stored one place up so that the running sum turns them into row starts. Row
    // counts 2, 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5, where the empty row 1 starts
    // and ends at 2.
    for (int32_t r : cidx) ++rptr[r + 1];
    for (int32_t i = 0; i < kN; ++i) rptr[i + 1] += rptr[i];
    std::vector<int64_t> next(rptr.begin(), rptr.end() - 1);
    for (int32_t j = 0; j < kN; ++j)
      for (int64_t s = cptr[j]; s < cptr[j + 1]; ++s) {
        // next is a separate copy because it advances as rows fill, while rptr must keep the
        // starts. Columns are visited in ascending order, so the column indices within each row
        // come out ascending too.
        const int64_t d = next[cidx[s]]++;
        ridx[d] = j;
        rval[d] = cval[s];
      }
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_SpmatTranspose(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    spmat_transpose(f.a, nullptr, 0, 0, &f.at);
    benchmark::DoNotOptimize(f.at->sub);
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_SpmatTranspose)->Unit(benchmark::kMillisecond);

void BM_RefTranspose(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    f.transposeref();
    benchmark::DoNotOptimize(f.ridx.data());
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_RefTranspose)->Unit(benchmark::kMillisecond);

// A x as dot products over the rows (spmat picks at) against a CSR loop.
void BM_SpmatGemvRows(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    spmat_gemv(0, f.a, f.at, f.x.data(), f.y.data(), 1.0, 0.0);
    benchmark::DoNotOptimize(f.y.data());
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_SpmatGemvRows)->Unit(benchmark::kMicrosecond);

void BM_RefCsrGemv(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    for (int32_t i = 0; i < kN; ++i) {
      double d = 0.0;
      for (int64_t s = f.rptr[i]; s < f.rptr[i + 1]; ++s) d += f.rval[s] * f.x[f.ridx[s]];
      f.y[i] = d;
    }
    benchmark::DoNotOptimize(f.y.data());
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_RefCsrGemv)->Unit(benchmark::kMicrosecond);

// A x by scattering the columns (spmat with a alone) against a CSC loop.
void BM_SpmatGemvColumns(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    spmat_gemv(0, f.a, nullptr, f.x.data(), f.y.data(), 1.0, 0.0);
    benchmark::DoNotOptimize(f.y.data());
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_SpmatGemvColumns)->Unit(benchmark::kMicrosecond);

void BM_RefCscGemv(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    // The scatter below adds into y, so the previous iteration's result must be cleared first, and
    // that cost is part of the timing. The row loop needs no such step because it assigns each
    // y[i] once.
    std::fill(f.y.begin(), f.y.end(), 0.0);
    for (int32_t j = 0; j < kN; ++j) {
      const double c = f.x[j];
      for (int64_t s = f.cptr[j]; s < f.cptr[j + 1]; ++s) f.y[f.cidx[s]] += f.cval[s] * c;
    }
    benchmark::DoNotOptimize(f.y.data());
  }
  state.SetItemsProcessed(state.iterations() * f.cptr[kN]);
}
BENCHMARK(BM_RefCscGemv)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
