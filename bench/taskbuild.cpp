// Building a task's constraint matrix through the interface (entry by entry,
// by columns, by rows, in bulk) and reading it back by rows, against
// building the same CSR arrays directly: from the entries as a host lists
// them (in no particular order), and from the columns or rows themselves.
// Reading back alone, row by row and as one slice, against a plain row copy.
// Ten entries per row in random columns, m = n = nnz / 10.
//
// Both sides allocate and touch their arrays afresh in every iteration, from
// one heap: mimalloc, which the library uses and which takes over malloc in
// this process. The heap keeps freed memory, so that an iteration runs on
// pages an earlier one touched ("warm", the default), or gives it back to
// the system at once, so that every iteration first-touches its pages
// (KOVRA_BENCH_COLD=1 in the environment). The library asks for transparent
// huge pages on its blocks of 4 MB and more; the direct side's arrays (and
// the read-back arrays of both) get the same advice. Each benchmark reports
// its minor page faults per iteration ("faults").
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <vector>

#include "kovra.h"

namespace {

struct Problem {
  int32_t m = 0, n = 0;
  int64_t nnz = 0;
  // By rows, each row's columns in random order; the same entries by
  // columns; and as a list of entries in random order.
  std::vector<int64_t> rptr, cptr;
  std::vector<int32_t> rsub, csub, ti, tj;
  std::vector<double> rval, cval, tv;
};

const Problem &problem(int64_t nnz) {
  static Problem p;
  if (p.nnz == nnz) return p;
  p.nnz = nnz;
  p.m = p.n = static_cast<int32_t>(nnz / 10);
  std::mt19937 rng(3);
  p.rptr.assign(p.m + 1, 0);
  p.rsub.resize(nnz);
  p.rval.resize(nnz);
  for (int32_t i = 0; i < p.m; ++i) {
    p.rptr[i + 1] = p.rptr[i] + 10;
    for (int64_t s = p.rptr[i]; s < p.rptr[i + 1]; ++s) {
      int32_t j = 0;
      do {
        j = static_cast<int32_t>(rng() % p.n);
      } while (std::find(p.rsub.begin() + p.rptr[i], p.rsub.begin() + s, j) !=
               p.rsub.begin() + s);
      p.rsub[s] = j;
      p.rval[s] = 1.0 + static_cast<double>(rng() % 1000);
    }
  }
  p.cptr.assign(p.n + 1, 0);
  for (int32_t j : p.rsub) ++p.cptr[j + 1];
  for (int32_t j = 0; j < p.n; ++j) p.cptr[j + 1] += p.cptr[j];
  std::vector<int64_t> at(p.cptr.begin(), p.cptr.end() - 1);
  p.csub.resize(nnz);
  p.cval.resize(nnz);
  for (int32_t i = 0; i < p.m; ++i)
    for (int64_t s = p.rptr[i]; s < p.rptr[i + 1]; ++s) {
      const int64_t q = at[p.rsub[s]]++;
      p.csub[q] = i;
      p.cval[q] = p.rval[s];
    }
  std::vector<int64_t> order(nnz);
  std::iota(order.begin(), order.end(), int64_t{0});
  std::shuffle(order.begin(), order.end(), rng);
  p.ti.resize(nnz);
  p.tj.resize(nnz);
  p.tv.resize(nnz);
  std::vector<int32_t> rowof(nnz);
  for (int32_t i = 0; i < p.m; ++i)
    for (int64_t s = p.rptr[i]; s < p.rptr[i + 1]; ++s) rowof[s] = i;
  for (int64_t k = 0; k < nnz; ++k) {
    p.ti[k] = rowof[order[k]];
    p.tj[k] = p.rsub[order[k]];
    p.tv[k] = p.rval[order[k]];
  }
  return p;
}

long minorfaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Page faults per iteration, counted over the timed part only.
struct Faults {
  long total = 0, at = 0;
  void start() { at = minorfaults(); }
  void stop() { total += minorfaults() - at; }
  void report(benchmark::State &state) const {
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
  }
};

// The heap, warm or cold (see the top of the file).
const bool heapset = [] {
  const char *cold = std::getenv("KOVRA_BENCH_COLD");
  if (cold && *cold && *cold != '0') {
    mi_option_set(mi_option_decommit_delay, 0);
    mi_option_set(mi_option_segment_decommit_delay, 0);
  } else {
    mi_option_disable(mi_option_allow_decommit);
  }
  return true;
}();

// Arrays from malloc with the library's huge-page advice: blocks of 4 MB and
// more ask for transparent huge pages on the whole 2 MB pages inside.
template <class T>
struct HugeAlloc {
  using value_type = T;
  HugeAlloc() = default;
  template <class U>
  HugeAlloc(const HugeAlloc<U> &) {}
  T *allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    void *p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    const uintptr_t page = uintptr_t{1} << 21;
    const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (bytes >= (size_t{4} << 20) && e > b)
      madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { std::free(p); }
  friend bool operator==(const HugeAlloc &, const HugeAlloc &) { return true; }
};
template <class T>
using Array = std::vector<T, HugeAlloc<T>>;

kvrenv_t environment() {
  static kvrenv_t env = [] {
    kvrenv_t e = nullptr;
    KVR_makeenv(&e, nullptr);
    return e;
  }();
  return env;
}

struct Csr {
  Array<int64_t> ptrb, ptre;
  Array<int32_t> sub;
  Array<double> val;
};

// The task's A read back by rows.
void readrows(kvrtask_t task, const Problem &p, Csr *out) {
  out->ptrb.resize(p.m);
  out->ptre.resize(p.m);
  out->sub.resize(p.nnz);
  out->val.resize(p.nnz);
  KVR_getarowslice64(task, 0, p.m, p.nnz, out->ptrb.data(), out->ptre.data(), out->sub.data(),
                     out->val.data());
}

kvrtask_t emptytask(const Problem &p) {
  kvrtask_t task = nullptr;
  KVR_maketask(environment(), p.m, p.n, &task);
  KVR_appendcons(task, p.m);
  KVR_appendvars(task, p.n);
  return task;
}

template <class Build>
void library(benchmark::State &state, Build build) {
  const Problem &p = problem(state.range(0));
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    kvrtask_t task = build(p);
    readrows(task, p, &out);
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
    state.PauseTiming();
    KVR_deletetask(&task);
    state.ResumeTiming();
  }
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TaskEntryByEntry(benchmark::State &state) {
  library(state, [](const Problem &p) {
    kvrtask_t task = emptytask(p);
    for (int64_t k = 0; k < p.nnz; ++k) KVR_putaij(task, p.ti[k], p.tj[k], p.tv[k]);
    return task;
  });
}

void BM_TaskByColumns(benchmark::State &state) {
  library(state, [](const Problem &p) {
    kvrtask_t task = emptytask(p);
    for (int32_t j = 0; j < p.n; ++j)
      KVR_putacol(task, j, static_cast<int32_t>(p.cptr[j + 1] - p.cptr[j]),
                  p.csub.data() + p.cptr[j], p.cval.data() + p.cptr[j]);
    return task;
  });
}

void BM_TaskByRows(benchmark::State &state) {
  library(state, [](const Problem &p) {
    kvrtask_t task = emptytask(p);
    for (int32_t i = 0; i < p.m; ++i)
      KVR_putarow(task, i, static_cast<int32_t>(p.rptr[i + 1] - p.rptr[i]),
                  p.rsub.data() + p.rptr[i], p.rval.data() + p.rptr[i]);
    return task;
  });
}

void BM_TaskInputData(benchmark::State &state) {
  library(state, [](const Problem &p) {
    std::vector<int32_t> bkc(p.m, KVR_BK_FR), bkx(p.n, KVR_BK_LO);
    std::vector<double> zero(std::max(p.m, p.n), 0.0);
    kvrtask_t task = nullptr;
    KVR_maketask(environment(), 0, 0, &task);
    KVR_inputdata64(task, p.m, p.n, p.m, p.n, nullptr, 0.0, p.cptr.data(), p.cptr.data() + 1,
                    p.csub.data(), p.cval.data(), bkc.data(), zero.data(), zero.data(), bkx.data(),
                    zero.data(), zero.data());
    return task;
  });
}

// Reading back alone, from a task whose A already sits in rows: one
// KVR_getarow call per row, or one KVR_getarowslice64 call; against the
// plain row copy (BM_DirectFromRows).
kvrtask_t rowtask(const Problem &p) {
  kvrtask_t task = emptytask(p);
  KVR_putarowslice64(task, 0, p.m, p.rptr.data(), p.rptr.data() + 1, p.rsub.data(),
                     p.rval.data());
  Csr out;
  readrows(task, p, &out);
  return task;
}

void BM_TaskReadRowByRow(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  kvrtask_t task = rowtask(p);
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    out.ptrb.resize(p.m);
    out.ptre.resize(p.m);
    out.sub.resize(p.nnz);
    out.val.resize(p.nnz);
    int64_t at = 0;
    for (int32_t i = 0; i < p.m; ++i) {
      int32_t nz = 0;
      out.ptrb[i] = at;
      KVR_getarow(task, i, &nz, out.sub.data() + at, out.val.data() + at);
      at += nz;
      out.ptre[i] = at;
    }
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
  }
  KVR_deletetask(&task);
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TaskReadRowSlice(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  kvrtask_t task = rowtask(p);
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    readrows(task, p, &out);
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
  }
  KVR_deletetask(&task);
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The fixed part of every build above: making the task with its rows and
// columns, and deleting it.
void BM_TaskEmpty(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  Faults faults;
  for (auto _ : state) {
    faults.start();
    kvrtask_t task = emptytask(p);
    benchmark::DoNotOptimize(task);
    KVR_deletetask(&task);
    faults.stop();
  }
  faults.report(state);
}

// The references: the CSR arrays built straight from the same input.
// The listed entries, bucketed by row.
void BM_DirectFromEntries(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    out.ptrb.assign(p.m, 0);
    out.ptre.assign(p.m, 0);
    out.sub.resize(p.nnz);
    out.val.resize(p.nnz);
    for (int64_t k = 0; k < p.nnz; ++k) ++out.ptre[p.ti[k]];
    int64_t sum = 0;
    for (int32_t i = 0; i < p.m; ++i) {
      out.ptrb[i] = sum;
      sum += out.ptre[i];
      out.ptre[i] = out.ptrb[i];
    }
    for (int64_t k = 0; k < p.nnz; ++k) {
      const int64_t q = out.ptre[p.ti[k]]++;
      out.sub[q] = p.tj[k];
      out.val[q] = p.tv[k];
    }
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
  }
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Columns, transposed into rows.
void BM_DirectFromColumns(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    out.ptrb.assign(p.m, 0);
    out.ptre.assign(p.m, 0);
    out.sub.resize(p.nnz);
    out.val.resize(p.nnz);
    for (int64_t s = 0; s < p.nnz; ++s) ++out.ptre[p.csub[s]];
    int64_t sum = 0;
    for (int32_t i = 0; i < p.m; ++i) {
      out.ptrb[i] = sum;
      sum += out.ptre[i];
      out.ptre[i] = out.ptrb[i];
    }
    for (int32_t j = 0; j < p.n; ++j)
      for (int64_t s = p.cptr[j]; s < p.cptr[j + 1]; ++s) {
        const int64_t q = out.ptre[p.csub[s]]++;
        out.sub[q] = j;
        out.val[q] = p.cval[s];
      }
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
  }
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Rows, copied one after another.
void BM_DirectFromRows(benchmark::State &state) {
  const Problem &p = problem(state.range(0));
  Faults faults;
  for (auto _ : state) {
    faults.start();
    Csr out;
    out.ptrb.resize(p.m);
    out.ptre.resize(p.m);
    out.sub.resize(p.nnz);
    out.val.resize(p.nnz);
    int64_t at = 0;
    for (int32_t i = 0; i < p.m; ++i) {
      out.ptrb[i] = at;
      const int64_t len = p.rptr[i + 1] - p.rptr[i];
      std::copy_n(p.rsub.data() + p.rptr[i], len, out.sub.data() + at);
      std::copy_n(p.rval.data() + p.rptr[i], len, out.val.data() + at);
      at += len;
      out.ptre[i] = at;
    }
    benchmark::DoNotOptimize(out.val.data());
    faults.stop();
  }
  faults.report(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define SIZES RangeMultiplier(10)->Range(100000, 10000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TaskEntryByEntry)->SIZES;
BENCHMARK(BM_DirectFromEntries)->SIZES;
BENCHMARK(BM_TaskByColumns)->SIZES;
BENCHMARK(BM_TaskInputData)->SIZES;
BENCHMARK(BM_DirectFromColumns)->SIZES;
BENCHMARK(BM_TaskByRows)->SIZES;
BENCHMARK(BM_DirectFromRows)->SIZES;
BENCHMARK(BM_TaskReadRowByRow)->SIZES;
BENCHMARK(BM_TaskReadRowSlice)->SIZES;
BENCHMARK(BM_TaskEmpty)->SIZES;

}  // namespace

BENCHMARK_MAIN();
