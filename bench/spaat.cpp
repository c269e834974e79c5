// The planned product A A' of a 10^5 x 10^6 random sparse matrix with a band
// of dense columns, at one thread and at all threads, against a plain
// column-by-column outer-product loop. Both accumulate into the same
// column-compressed lower triangle through the same position search, so the
// ratio shows the cost of the plan's organisation and the gain of its chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spaat.h"

namespace {

constexpr int32_t kRows = 100000, kCols = 1000000;
// The dense columns draw their rows from the band 40000 to 43999, 2000 of its 4000 rows each, so
// any two of them are likely to overlap heavily.
constexpr int32_t kDense = 32, kDenseRows = 2000, kBandLo = 40000, kBand = 4000;
// Blocks of 64 rows split the 100000 rows into 1563 blocks, the last of which has 32.
constexpr int32_t kBlock = 64;

int32_t allthreads() {
  // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// Holds the matrix A by columns, the row blocks, and the result L with its fixed pattern. Column j
// of A starts at ptr[j] and has nzs[j] entries; ptr has no closing entry, so the length must come
// from nzs. All benchmarks here share one instance, and each clears L before adding to it.
struct Data {
  sysenv *sys;
  bufenv *buf;
  mathenv *math;
  std::vector<int32_t> nzs, sub;
  std::vector<int64_t> ptr;
  std::vector<double> val;
  std::vector<int32_t> blocksize, lo;
  // Lower triangle of A A': column s holds rows rowidx[colptr[s] .. colptr[s+1]) increasing.
  std::vector<int64_t> colptr;
  std::vector<int32_t> rowidx;
  std::vector<double> L;

  Data() {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    math = mathenv_create(sys, buf);
    // The fixed seed makes repeated runs of the same build work on the same matrix.
    std::mt19937_64 rng(2026);
    std::vector<int32_t> rows;
    std::vector<int32_t> band(kBand);
    for (int32_t i = 0; i < kBand; ++i) band[i] = kBandLo + i;
    for (int32_t j = 0; j < kCols; ++j) {
      rows.clear();
      // 1000000 / 32 = 31250, so columns 0, 31250, ..., 968750 are dense, 32 in all.
      if (j % (kCols / kDense) == 0) {  // a dense column: a random half of the band
        std::shuffle(band.begin(), band.end(), rng);
        rows.assign(band.begin(), band.begin() + kDenseRows);
      } else {
        // The other columns get 1 to 5 distinct rows; a row drawn twice is rejected, and with so
        // few entries a linear search is enough.
        const int32_t k = 1 + static_cast<int32_t>(rng() % 5);
        while (static_cast<int32_t>(rows.size()) < k) {
          const int32_t r = static_cast<int32_t>(rng() % kRows);
          if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
      }
      // column() depends on increasing rows: it stops at the first row not below hi, and it takes
      // the later entry of a pair as the row in the lower triangle.
      std::sort(rows.begin(), rows.end());
      ptr.push_back(static_cast<int64_t>(sub.size()));
      nzs.push_back(static_cast<int32_t>(rows.size()));
      for (int32_t r : rows) {
        sub.push_back(r);
        val.push_back(std::uniform_real_distribution<double>(-1, 1)(rng));
      }
    }
    for (int32_t r = 0; r < kRows; r += kBlock) blocksize.push_back(std::min(kBlock, kRows - r));
    lo.push_back(0);
    // Running sums 0, 64, 128, ..., 100000, so block b covers the rows from lo[b] up to but not
    // including lo[b + 1].
    for (int32_t b : blocksize) lo.push_back(lo.back() + b);

    // Pattern of the lower triangle, column by column through the row lists of A.
    std::vector<int64_t> rstart(kRows + 1, 0);
    // Counting sort of the entries by row: counts are stored one place ahead, so that after the
    // running sum row r occupies rstart[r] to rstart[r + 1]. A separate copy, fill, advances while
    // the column numbers are placed, which leaves rstart intact for the loop below.
    for (int32_t r : sub) ++rstart[r + 1];
    for (int32_t r = 0; r < kRows; ++r) rstart[r + 1] += rstart[r];
    std::vector<int32_t> rcols(sub.size()), fill(rstart.begin(), rstart.end() - 1);
    for (int32_t j = 0; j < kCols; ++j)
      for (int32_t q = 0; q < nzs[j]; ++q) rcols[fill[sub[ptr[j] + q]]++] = j;
    // mark[r] == s means that row r is already listed in column s. As s changes with each column,
    // the marks need no clearing in between.
    std::vector<int32_t> mark(kRows, -1);
    colptr.push_back(0);
    for (int32_t s = 0; s < kRows; ++s) {
      const size_t first = rowidx.size();
      // Column s of the result is the union of the rows >= s over the columns of A that contain
      // row s. A column of A with rows 3, 7 and 9 thus adds 3, 7, 9 to column 3, then 7, 9 to
      // column 7, and 9 to column 9.
      for (int64_t q = rstart[s]; q < rstart[s + 1]; ++q) {
        const int32_t j = rcols[q];
        for (int32_t t = 0; t < nzs[j]; ++t) {
          const int32_t r = sub[ptr[j] + t];
          if (r >= s && mark[r] != s) mark[r] = s, rowidx.push_back(r);
        }
      }
      // at() finds its entry by binary search, which needs the rows of each column in increasing
      // order.
      std::sort(rowidx.begin() + static_cast<int64_t>(first), rowidx.end());
      colptr.push_back(static_cast<int64_t>(rowidx.size()));
    }
    L.assign(rowidx.size(), 0.0);
  }
  // The pair must be in the pattern with r >= s. There is no check for a hit: an absent row would
  // yield the slot of the next larger one.
  double &at(int32_t r, int32_t s) {
    const int32_t *b = rowidx.data() + colptr[s], *e = rowidx.data() + colptr[s + 1];
    return L[static_cast<size_t>(std::lower_bound(b, e, r) - rowidx.data())];
  }
  // Pairs of column c from entry pos on whose smaller row lies below hi.
  void column(int32_t c, int32_t pos, int32_t hi) {
    const int32_t *s = sub.data() + ptr[c];
    const double *v = val.data() + ptr[c];
    // With rows 3, 70, 90, pos = 0 and hi = 64, only i = 0 passes, giving the pairs (3,3), (70,3)
    // and (90,3). The larger row is not bounded by hi; t starts at i to include the diagonal.
    for (int32_t i = pos; i < nzs[c] && s[i] < hi; ++i)
      for (int32_t t = i; t < nzs[c]; ++t) at(s[t], s[i]) += v[t] * v[i];
  }
};

// Built on the first call. The benchmarks call it ahead of their timed loops, so generating the
// matrix is not measured.
Data &data() {
  static Data d;
  return d;
}

// Carries out the command list of block b. region[0] is the number of commands, and q walks over
// them, each branch advancing by exactly the length of its command; a wrong step would misread
// everything after it. The additions to L take no lock, so calls running at the same time must not
// touch the same entries.
int32_t blockfn(void *user, cottont *, int32_t, int32_t b, int32_t, const int32_t *region, void *,
                const int32_t *nzs, const int64_t *, const int32_t *, const double *, int32_t,
                int32_t, const int32_t *, void *, void *, void *, void *, void *, void *, void *,
                void *) {
  Data &D = *static_cast<Data *>(user);
  const int32_t hi = D.lo[b + 1];
  int32_t q = 1;
  for (int32_t k = 0; k < region[0]; ++k) {
    const int32_t type = region[q];
    if (type == SPAAT_CMD_SINGLE) {
      // A single lists (column, start position) pairs after its count: with two pairs the command
      // takes 2 + 2 * 2 = 6 slots.
      for (int32_t t = 0; t < region[q + 1]; ++t) D.column(region[q + 2 + 2 * t], region[q + 3 + 2 * t], hi);
      q += 2 + 2 * region[q + 1];
    } else if (type == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < region[q + 1]; ++t) {
        const int32_t c = region[q + 3 + t];
        // A dense group stores one tail length for all its columns. With 5 entries in the column
        // and a tail of 3, the start is position 2.
        D.column(c, nzs[c] - region[q + 2], hi);
      }
      q += 3 + region[q + 1];
    } else {  // groups of dense groups
      const int32_t g = region[q + 1];
      q += 2;
      // Each inner group has its own count and tail length but no type word, hence the step of 2
      // plus the count.
      for (int32_t s = 0; s < g; ++s) {
        for (int32_t t = 0; t < region[q]; ++t) {
          const int32_t c = region[q + 2 + t];
          D.column(c, nzs[c] - region[q + 1], hi);
        }
        q += 2 + region[q];
      }
    }
  }
  return 0;
}

// Handles the commands found at cmd + pushoff[k]. Unlike blockfn it passes kRows as the bound, so
// the whole triangle from the start position on is added, across all blocks.
int32_t pushfn(void *user, cottont *, int32_t, int32_t, int32_t npush, const int64_t *pushoff,
               const int32_t *cmd, const uint32_t *, const int32_t *nzs, const int64_t *,
               const int32_t *, const double *) {
  Data &D = *static_cast<Data *>(user);
  for (int32_t k = 0; k < npush; ++k) {
    const int32_t *c = cmd + pushoff[k];
    if (c[0] == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < c[1]; ++t) D.column(c[3 + t], nzs[c[3 + t]] - c[2], kRows);
    } else if (c[0] == SPAAT_CMD_PUSHGROUPS) {
      const int32_t *g = c + 2;
      // g moves on by 2 + 2 * g[0], past two header words and g[0] pairs of column and start
      // position.
      for (int32_t s = 0; s < c[1]; ++s, g += 2 + 2 * g[0])
        for (int32_t t = 0; t < g[0]; ++t) D.column(g[2 + 2 * t], g[3 + 2 * t], kRows);
    } else if (c[0] == SPAAT_CMD_GLOBALDENSE) {
      // The pairs begin after a list of c[2] words, which is skipped: with c[2] = 4, the column
      // for t = 1 is at c[9]. Only the column is read from a pair, and it is taken from its first
      // entry.
      for (int32_t t = 0; t < c[1]; ++t) D.column(c[3 + c[2] + 2 * t], 0, kRows);
    }
  }
  return 0;
}

// Passes only the pattern of A; the values come in with spaat_compute. The caller must release the
// plan with spaat_free.
spaat *makeplan(Data &D, int32_t nthreads) {
  return spaat_create(D.sys, D.math, D.buf, nullptr, 0, nthreads, kRows, kCols, D.nzs.data(),
                      D.ptr.data(), D.sub.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      static_cast<int32_t>(D.blocksize.size()), D.blocksize.data(), nullptr,
                      nullptr, nullptr);
}

// The reference: every column's outer product, one column after the other.
void BM_OuterProductReference(benchmark::State &state) {
  // Clearing L is part of the timed loop here and in BM_PlannedProduct, so it weighs equally on
  // both.
  Data &D = data();
  for (auto _ : state) {
    std::fill(D.L.begin(), D.L.end(), 0.0);
    for (int32_t j = 0; j < kCols; ++j) D.column(j, 0, kRows);
    benchmark::DoNotOptimize(D.L.data());
  }
  state.counters["Lnnz"] = static_cast<double>(D.L.size());
}

void BM_PlanCreate(benchmark::State &state) {
  Data &D = data();
  const auto n = static_cast<int32_t>(state.range(0));
  // Times creating and freeing the plan together.
  for (auto _ : state) {
    spaat *p = makeplan(D, n);
    benchmark::DoNotOptimize(p);
    spaat_free(&p);
  }
}

void BM_PlannedProduct(benchmark::State &state) {
  Data &D = data();
  const auto n = static_cast<int32_t>(state.range(0));
  // Plan and thread pool are made once outside the loop with the same thread count, so only
  // clearing L and the product itself are timed.
  spaat *p = makeplan(D, n);
  cottont *pool = cotton_create(D.sys, n);
  for (auto _ : state) {
    std::fill(D.L.begin(), D.L.end(), 0.0);
    // &D reaches blockfn and pushfn as their user pointer, through which they find L.
    spaat_compute(p, pool, n, nullptr, nullptr, D.nzs.data(), D.ptr.data(), D.sub.data(),
                  D.val.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, &D, blockfn, pushfn, nullptr);
    benchmark::DoNotOptimize(D.L.data());
  }
  // The counters read from the plan, so they must be set before spaat_free.
  state.counters["chunks"] = p->nchunks;
  state.counters["npush"] = p->npush;
  state.counters["Gflop"] = workcount_todouble(spaat_getworkcount(p, 1)) * 1e-9;
  cotton_destroy(&pool);
  spaat_free(&p);
}

BENCHMARK(BM_OuterProductReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlanCreate)->Arg(1)->Arg(allthreads())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlannedProduct)->Arg(1)->Arg(allthreads())->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
