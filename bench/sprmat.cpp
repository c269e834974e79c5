// Row-and-column store: queued single-entry writes with one commit, against
// building the same matrix as CSR directly; and alternating row and column
// reads, each of which switches the stored orientation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "cpub/sysenv.h"
#include "sprmat/sprmat32.h"

namespace {

// Measures a store that takes queued entry writes and serves both row and column reads. The write
// benchmarks feed identical random triplets to the store and to a hand-written CSR build; the read
// benchmarks load and commit a store before timing, then differ only in the order of their reads.
// Triplets come from a shared cache, while every benchmark run creates and destroys its own
// environment and stores.
constexpr int32_t kDim = 100000;

struct Triplets {
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
};

// Regenerates only when n differs from the cached size, so repeated runs of one size reuse the
// data. The fixed seed makes every rebuild for a given n identical. The result refers to the
// static cache, so a call with another n changes what earlier references see. Positions may
// repeat: 10^7 draws over 10^10 cells give about 5000 coinciding pairs.
const Triplets &triplets(int64_t n) {
  static Triplets t;
  if (static_cast<int64_t>(t.rows.size()) != n) {
    std::mt19937 rng(1);
    t.rows.resize(n);
    t.cols.resize(n);
    t.vals.resize(n);
    for (int64_t k = 0; k < n; ++k) {
      t.rows[k] = static_cast<int32_t>(rng() % kDim);
      t.cols[k] = static_cast<int32_t>(rng() % kDim);
      t.vals[k] = 1.0 + static_cast<double>(rng() % 1000);
    }
  }
  return t;
}

sysenv *makesys() {
  return sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

sprmat32 *makestore(sysenv *sys) {
  sprmat32 *a = sprmat32_create(sys, kDim, kDim);
  sprmat32_appendrows(a, kDim);
  sprmat32_appendcols(a, kDim);
  return a;
}

// n single-entry writes, then one commit.
void BM_PutEntriesThenCommit(benchmark::State &state) {
  const Triplets &t = triplets(state.range(0));
  sysenv *sys = makesys();
  for (auto _ : state) {
    sprmat32 *a = makestore(sys);
    for (int64_t k = 0; k < state.range(0); ++k)
      sprmat32_putentry(a, t.rows[k], t.cols[k], 0.0, t.vals[k]);
    sprmat32_commit(a);
    benchmark::DoNotOptimize(a->ause);
    // Freeing the store is kept out of the measurement; creating it and appending its rows and
    // columns is included.
    state.PauseTiming();
    sprmat32_free(&a);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  sysenv_destroy(&sys);
}

// The same triplets into CSR by a counting sort, duplicates merged (last wins).
void BM_BuildCsrDirectly(benchmark::State &state) {
  const Triplets &t = triplets(state.range(0));
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::vector<int64_t> ptr(kDim + 1, 0);
    for (int64_t k = 0; k < n; ++k) ++ptr[t.rows[k] + 1];
    for (int32_t i = 0; i < kDim; ++i) ptr[i + 1] += ptr[i];
    std::vector<int64_t> cur(ptr.begin(), ptr.end() - 1);
    std::vector<int32_t> sub(n);
    std::vector<double> val(n);
    for (int64_t k = 0; k < n; ++k) {
      // Triplets are placed in input order, so repeats of a position stay in the order they were
      // written. The merge below relies on this for the last value to win.
      const int64_t p = cur[t.rows[k]]++;
      sub[p] = t.cols[k];
      val[p] = t.vals[k];
    }
    // Merge repeated columns within each row, keeping the last written.
    std::vector<int64_t> mark(kDim, -1);
    int64_t out = 0;
    for (int32_t i = 0; i < kDim; ++i) {
      const int64_t b = out;
      for (int64_t p = ptr[i]; p < ptr[i + 1]; ++p) {
        const int32_t j = sub[p];
        // mark[j] is the output slot last used for column j, so a slot at or past b belongs to the
        // current row and older marks need no reset. If row 0 has columns 5, 7, 5, the second 5
        // overwrites slot 0 and out ends at 2; in row 1, b is 2, so the mark 0 for column 5 counts
        // as unseen.
        if (mark[j] >= b) {
          val[mark[j]] = val[p];
        } else {
          mark[j] = out;
          sub[out] = j;
          val[out++] = val[p];
        }
      }
      // Written only after row i has been scanned. ptr[i + 1] still holds the old start for the
      // next row, and out never passes p, so compacting in place overwrites no unread entry.
      ptr[i] = b;
    }
    ptr[kDim] = out;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Alternating row and column reads: every read after a switch transposes.
void BM_AlternatingRowColumnReads(benchmark::State &state) {
  const Triplets &t = triplets(state.range(0));
  sysenv *sys = makesys();
  sprmat32 *a = makestore(sys);
  sprmat32_putentrylist(a, state.range(0), t.rows.data(), t.cols.data(), t.vals.data(), 0.0);
  sprmat32_commit(a);
  // Sized for a completely full row or column, since a length is known only after the read.
  std::vector<int32_t> sub(kDim);
  std::vector<double> val(kDim);
  int32_t k = 0;
  for (auto _ : state) {
    int32_t len = 0;
    sprmat32_getrow(a, k % kDim, &len, sub.data(), val.data());
    sprmat32_getcol(a, k % kDim, &len, sub.data(), val.data());
    benchmark::DoNotOptimize(len);
    ++k;
  }
  state.SetItemsProcessed(state.iterations() * 2);
  sprmat32_free(&a);
  sysenv_destroy(&sys);
}

// The same reads grouped: all rows, then all columns (one switch).
void BM_GroupedRowThenColumnReads(benchmark::State &state) {
  const Triplets &t = triplets(state.range(0));
  sysenv *sys = makesys();
  sprmat32 *a = makestore(sys);
  sprmat32_putentrylist(a, state.range(0), t.rows.data(), t.cols.data(), t.vals.data(), 0.0);
  sprmat32_commit(a);
  std::vector<int32_t> sub(kDim);
  std::vector<double> val(kDim);
  for (auto _ : state) {
    int32_t len = 0;
    // From the second iteration on, this pass follows column reads, so it begins with a change of
    // direction too.
    for (int32_t i = 0; i < kDim; ++i) sprmat32_getrow(a, i, &len, sub.data(), val.data());
    for (int32_t j = 0; j < kDim; ++j) sprmat32_getcol(a, j, &len, sub.data(), val.data());
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kDim);
  sprmat32_free(&a);
  sysenv_destroy(&sys);
}

}  // namespace

BENCHMARK(BM_PutEntriesThenCommit)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCsrDirectly)->Arg(10000000)->Unit(benchmark::kMillisecond);
// The read cases use a tenth of the entries, about 10 per row or column on average.
BENCHMARK(BM_AlternatingRowColumnReads)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedRowThenColumnReads)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
