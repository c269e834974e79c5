// Sorting kernels against std::sort on the same random keys (with repeats:
// keys drawn from [0, n/4)), each carrying a companion array. Every
// iteration restores the unsorted input first, in both columns alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "cpub/sysenv.h"
#include "misc/sort.h"

namespace {

// The static local is built on the first call and then reused, so the sorting benchmarks share one
// environment and a later call costs only the static's guard check. It stays alive until the
// process ends.
sysenv *benchsys() {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return sys;
}

// Keys come from a seeded generator reduced modulo n/4: n = 1000 gives values 0 to 249, each about
// four times on average. A kernel and its std::sort counterpart pass the same seed and so get
// identical input; changing one seed alone would make the pair incomparable.
template <typename K>
std::vector<K> randomkeys(int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  // The lower bound of 1 keeps the modulus nonzero when n is below 4.
  const uint64_t range = static_cast<uint64_t>(std::max<int64_t>(n / 4, 1));
  std::vector<K> keys(n);
  for (K &k : keys) k = static_cast<K>(rng() % range);
  return keys;
}

// Steps by factors of ten from 1000 to 10000000, which registers five runs per benchmark.
void sizes(benchmark::internal::Benchmark *b) {
  for (int64_t n = 1000; n <= 10000000; n *= 10) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

// int32 keys, int32 companion.
void BM_sort_i32(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int32_t>(n, 1);
  std::vector<int32_t> keys(n), comp(n), ws(n);
  for (auto _ : state) {
    // The sort works in place, so without this copy the second iteration would time already sorted
    // keys. The copy falls inside the timed loop, as the refill of the pairs does in the std::sort
    // version. Both vectors have length n, so no allocation takes place here.
    keys = input;
    std::iota(comp.begin(), comp.end(), 0);
    // The length passed just before ws must match the vector's real size, here n elements.
    sort_i32(benchsys(), static_cast<int32_t>(n), keys.data(), comp.data(), 0,
             static_cast<int32_t>(n), ws.data());
    // Makes the result count as used, so the compiler cannot drop the work that produced it.
    benchmark::DoNotOptimize(keys.data());
  }
}

// The counterpart of BM_sort_i32 with key and companion packed into one pair, so that std::sort
// moves them together. Only the key is compared; since std::sort is not stable, the companions of
// equal keys may end up in any order.
void BM_std_i32(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int32_t>(n, 1);
  std::vector<std::pair<int32_t, int32_t>> items(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) items[k] = {input[k], static_cast<int32_t>(k)};
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    benchmark::DoNotOptimize(items.data());
  }
}

// int32 keys, 8-byte companion, stack in an int32 workspace.
void BM_sort_i32_i64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int32_t>(n, 2);
  // Twice n int32 slots hold as many bytes as n int64 values. The call below passes the same 2 * n
  // as the length, so the two must change together.
  std::vector<int32_t> keys(n), ws(2 * n);
  std::vector<int64_t> comp(n);
  for (auto _ : state) {
    keys = input;
    std::iota(comp.begin(), comp.end(), 0);
    sort_i32_i64(benchsys(), n, keys.data(), comp.data(), 0, 2 * n, ws.data());
    benchmark::DoNotOptimize(keys.data());
  }
}

// Uses seed 2 like the kernel above, and widens only the companion: the loop index k is stored as
// it is, without a cast.
void BM_std_i32_i64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int32_t>(n, 2);
  std::vector<std::pair<int32_t, int64_t>> items(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) items[k] = {input[k], k};
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    benchmark::DoNotOptimize(items.data());
  }
}

// int64 keys, 8-byte companion.
void BM_sort_i64_i64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int64_t>(n, 3);
  // The call takes a pointer to stack but no length, so its size of n is fixed here alone.
  std::vector<int64_t> keys(n), comp(n), stack(n);
  for (auto _ : state) {
    keys = input;
    std::iota(comp.begin(), comp.end(), 0);
    sort_i64_i64(benchsys(), n, keys.data(), comp.data(), stack.data());
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_std_i64_i64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto input = randomkeys<int64_t>(n, 3);
  std::vector<std::pair<int64_t, int64_t>> items(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) items[k] = {input[k], k};
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    benchmark::DoNotOptimize(items.data());
  }
}

// double keys, int32 companion.
void BM_sort_f64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto ikeys = randomkeys<int64_t>(n, 4);
  // The keys are drawn as integers and then converted. They stay below 2500000, which a double
  // holds exactly, so the repeats survive and no NaN can upset the ordering by <.
  std::vector<double> input(ikeys.begin(), ikeys.end()), keys(n);
  std::vector<int32_t> comp(n), ws(n);
  for (auto _ : state) {
    keys = input;
    std::iota(comp.begin(), comp.end(), 0);
    sort_f64(benchsys(), static_cast<int32_t>(n), keys.data(), comp.data(), 0,
             static_cast<int32_t>(n), ws.data());
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_std_f64(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto ikeys = randomkeys<int64_t>(n, 4);
  std::vector<std::pair<double, int32_t>> items(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k)
      items[k] = {static_cast<double>(ikeys[k]), static_cast<int32_t>(k)};
    std::sort(items.begin(), items.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    benchmark::DoNotOptimize(items.data());
  }
}

// (row, column) pairs with their permutation: a square matrix with about 8
// entries per row, which takes the row-bucket path.
void BM_sort_triplets(benchmark::State &state) {
  const int64_t n = state.range(0);
  // For n = 1000 this gives 125 rows and columns, hence 8 entries per row on average.
  const int32_t dim = static_cast<int32_t>(std::max<int64_t>(n / 8, 1));
  // Different seeds keep rows and columns from being the same sequence, which would put the
  // entries on the diagonal.
  const auto rowsin = randomkeys<int32_t>(n, 5), colsin = randomkeys<int32_t>(n, 6);
  // With n = 1000 the larger term is n / 4 = 250, so the workspace has 2 * 250 + 5000 = 5500
  // slots.
  std::vector<int32_t> rows(n), cols(n), ws(2 * std::max<int64_t>(dim, n / 4) + 5 * n);
  std::vector<int64_t> perm(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) {
      // Raw keys reach up to n/4 - 1, about twice dim, so the remainder folds them into the valid
      // index range. For n = 1000, key 200 becomes row 75.
      rows[k] = rowsin[k] % dim;
      cols[k] = colsin[k] % dim;
    }
    std::iota(perm.begin(), perm.end(), 0);
    sort_triplets(benchsys(), dim, dim, n, rows.data(), cols.data(), perm.data(), 0,
                  static_cast<int64_t>(ws.size()), ws.data());
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_std_triplets(benchmark::State &state) {
  const int64_t n = state.range(0);
  const int32_t dim = static_cast<int32_t>(std::max<int64_t>(n / 8, 1));
  const auto rowsin = randomkeys<int32_t>(n, 5), colsin = randomkeys<int32_t>(n, 6);
  std::vector<std::tuple<int32_t, int32_t, int64_t>> items(n);
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) items[k] = {rowsin[k] % dim, colsin[k] % dim, k};
    // Orders by row first and by column within a row. The original position is left out of the
    // comparison, so repeated (row, column) pairs come out in no fixed order.
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
      return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                              : std::get<1>(a) < std::get<1>(b);
    });
    benchmark::DoNotOptimize(items.data());
  }
}

// A permutation ordered by int32 keys (the keys stay in place).
void BM_permsplit_i32(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto keys = randomkeys<int32_t>(n, 7);
  // The stack has 66 slots whatever n is, unlike the workspaces above, which grow with n.
  std::vector<int32_t> perm(n), stack(66);
  for (auto _ : state) {
    // The keys are const and need no restoring. The loop hands perm over as the previous iteration
    // left it, so no identity fill is timed on this side.
    sort_permsplit_i32(static_cast<uint32_t>(n), keys.data(), perm.data(), stack.data());
    benchmark::DoNotOptimize(perm.data());
  }
}

void BM_std_perm_i32(benchmark::State &state) {
  const int64_t n = state.range(0);
  const auto keys = randomkeys<int32_t>(n, 7);
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    std::iota(perm.begin(), perm.end(), 0);
    // Compares through the index, so each comparison reads two keys from scattered places while
    // only the 4-byte indices move.
    std::sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    benchmark::DoNotOptimize(perm.data());
  }
}

}  // namespace

// Each kernel is registered right before its std::sort counterpart, which puts the two next to
// each other in the report.
BENCHMARK(BM_sort_i32)->Apply(sizes);
BENCHMARK(BM_std_i32)->Apply(sizes);
BENCHMARK(BM_sort_i32_i64)->Apply(sizes);
BENCHMARK(BM_std_i32_i64)->Apply(sizes);
BENCHMARK(BM_sort_i64_i64)->Apply(sizes);
BENCHMARK(BM_std_i64_i64)->Apply(sizes);
BENCHMARK(BM_sort_f64)->Apply(sizes);
BENCHMARK(BM_std_f64)->Apply(sizes);
BENCHMARK(BM_sort_triplets)->Apply(sizes);
BENCHMARK(BM_std_triplets)->Apply(sizes);
BENCHMARK(BM_permsplit_i32)->Apply(sizes);
BENCHMARK(BM_std_perm_i32)->Apply(sizes);

BENCHMARK_MAIN();
