// PTF files against MPS files, and the name maps under them.
//
// 1. The same LP tasks written with KVR_writedata and read back with
//    KVR_readdata as .ptf and as .mps: netlib's four largest problems by
//    nonzeros and a generated LP of 10^6 rows, 10^6 columns and 10^7
//    nonzeros. Both files are our writers'.
// 2. 10^7 inserts of distinct names and 10^7 lookups of them in a scattered
//    order, in the reader's (name, id) map and the writer's name map, against
//    std::unordered_map<std::string, int64_t>.
// 3. KVR_readptfstring of 200,000 variables, each defined and referenced
//    once, with names built to share one hash under the format's old fixed
//    hash (djb2), against 200,000 random names of the same length.
//
// Runs are interleaved at random and repeated (three times unless
// --benchmark_repetitions says otherwise); each is timed by the CPU time of
// its own thread, and the table after them gives the least of each, with
// MB/s and ns per nonzero of the files and the ratios against the goals
// (PTF/MPS <= 1 for reads and writes, maps/std <= 1, colliding/random <= 2).
//
// The files go to $KOVRA_BENCH_DIR (default /tmp). The netlib files come from
// $KOVRA_NETLIB, else the shared data folder beside the project;
// --no-generated leaves the generated LP out, --keep keeps the files.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kovra.h>

#include "api/kovrapp/namemap.h"
#include "cpub/sysenv.h"
#include "netlibfiles.h"
#include "taskfiles.h"

namespace {

const char *const kNetlib[] = {"maros-r7", "fit2d", "pilot87", "wood1p"};
const char *const kGenerated = "generated";
const char *const kFormats[] = {".ptf", ".mps"};

using taskfiles::benchdir;
using taskfiles::filesize;
using taskfiles::namedor;
using taskfiles::newtask;
using taskfiles::number;
using taskfiles::threadseconds;
using taskfiles::timedreads;
using taskfiles::timedwrites;

std::string path(const std::string &name, const char *format) {
  return benchdir() + "/kovra_ptfbench_" + name + format;
}

// ---------------------------------------------------------------- the files

struct Problem {
  int64_t nnz = 0;
  bool ok = false;
  kvrtask_t task = nullptr;  // kept for the write runs
};

Problem &problem(const std::string &name) {
  static std::map<std::string, std::unique_ptr<Problem>> cache;
  auto &p = cache[name];
  if (p) return *p;
  p = std::make_unique<Problem>();
  kvrtask_t t = taskfiles::load(name, netlibfiles::dir());
  if (!t) return *p;
  KVR_getnumanz64(t, &p->nnz);
  p->ok = KVR_writedata(t, path(name, ".mps").c_str()) == KVR_RES_OK;
  p->ok = p->ok && KVR_writedata(t, path(name, ".ptf").c_str()) == KVR_RES_OK;
  p->task = t;
  // The text must read back as the same problem.
  kvrtask_t back = newtask();
  int64_t nnz = 0;
  p->ok = p->ok && KVR_readdata(back, path(name, ".ptf").c_str()) == KVR_RES_OK &&
          KVR_getnumanz64(back, &nnz) == KVR_RES_OK && nnz == p->nnz;
  KVR_deletetask(&back);
  return *p;
}



void BM_Read(benchmark::State &state, std::string name, int format) {
  Problem &p = problem(name);
  if (!p.ok) return state.SkipWithError("problem not found or not written (set KOVRA_NETLIB)");
  const std::string file = path(name, kFormats[format]);
  timedreads(state, [&](kvrtask_t t) { return KVR_readdata(t, file.c_str()); });
  state.counters["nnz"] = static_cast<double>(p.nnz);
  state.counters["bytes"] = static_cast<double>(filesize(file));
}

// KVR_writedata of the task to a file of its own.
void BM_Write(benchmark::State &state, std::string name, int format) {
  Problem &p = problem(name);
  if (!p.ok) return state.SkipWithError("problem not found or not written (set KOVRA_NETLIB)");
  const std::string file = path(name + "_w", kFormats[format]);
  timedwrites(state, p.task, file);
  state.counters["nnz"] = static_cast<double>(p.nnz);
  state.counters["bytes"] = static_cast<double>(filesize(file));
}

// ---------------------------------------------------------------- name maps

constexpr int64_t kNames = 10000000;

// Name k: "v" and k in decimal; lookups visit k in a scattered order.
inline size_t nameof(int64_t k, char *buf) {
  buf[0] = 'v';
  return static_cast<size_t>(std::to_chars(buf + 1, buf + 24, k).ptr - buf);
}
inline int64_t scattered(int64_t k) { return (k * 7919 + 12345) % kNames; }

void BM_Maps(benchmark::State &state, int kind) {
  sysenv *sys = sysenv_create(0, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  char buf[32];
  int64_t sum = 0;
  for (auto _ : state) {
    const double start = threadseconds();
    if (kind == 0) {
      KVR::ptf::nameidmap<long> m(sys, -1);
      for (int64_t k = 0; k < kNames; ++k) m.value_at(m.add({buf, nameof(k, buf)}, "")) = k;
      for (int64_t k = 0; k < kNames; ++k)
        sum += m.value_at(m.index_of({buf, nameof(scattered(k), buf)}, "").index);
    } else if (kind == 1) {
      KVR::ptf::namemap<long> m(sys, 0);
      for (int64_t k = 0; k < kNames; ++k) m.value_at(m.add({buf, nameof(k, buf)})) = k;
      for (int64_t k = 0; k < kNames; ++k)
        sum += m.value_at(m.find({buf, nameof(scattered(k), buf)}).index);
    } else {
      std::unordered_map<std::string, int64_t> m;
      for (int64_t k = 0; k < kNames; ++k) m.try_emplace(std::string(buf, nameof(k, buf)), k);
      for (int64_t k = 0; k < kNames; ++k)
        sum += m.find(std::string(buf, nameof(scattered(k), buf)))->second;
    }
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(threadseconds() - start);
  }
  sysenv_destroy(&sys);
  state.counters["nnz"] = static_cast<double>(2 * kNames);
  state.counters["bytes"] = 0;
}

// ---------------------------------------------------------------- colliding names

constexpr int kVariables = 200000;

// 18 blocks of "az" or "bY" (which leave djb2 unchanged) or of two random letters.
std::string namestext(bool colliding) {
  std::vector<std::string> names;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto letter = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<char>((state % 2 ? 'a' : 'A') + state / 2 % 26);
  };
  for (int k = 0; k < kVariables; ++k) {
    std::string n;
    for (int bit = 0; bit < 18; ++bit) {
      if (colliding) {
        n += (k >> bit) & 1 ? "bY" : "az";
      } else {
        n += letter();
        n += letter();
      }
    }
    names.push_back(n);
  }
  std::string text = "Task\nObjective\n    Minimize";
  for (const std::string &n : names) text += "\n        + " + n;
  text += "\nVariables\n";
  for (const std::string &n : names) text += "    " + n + " [0;+inf]\n";
  return text;
}

void BM_Names(benchmark::State &state, bool colliding) {
  const std::string text = namestext(colliding);
  timedreads(state, [&](kvrtask_t t) { return KVR_readptfstring(t, text.c_str()); });
  state.counters["nnz"] = kVariables;
  state.counters["bytes"] = static_cast<double>(text.size());
}

// ---------------------------------------------------------------- the table

class Table : public taskfiles::BestTimes {
 public:
  double seconds(const std::string &run) const {
    auto it = best.find(run);
    return it == best.end() ? 0 : it->second.seconds;
  }
  void print(const std::vector<std::string> &problems) const {
    std::printf("\nleast thread CPU time of each run\n%-22s %10s %10s %10s %10s\n", "read", "MB/s",
                "ns/nz", "ms", "ptf/mps");
    for (const std::string &name : problems) {
      for (const char *op : {"read", "write"})
      for (const char *f : kFormats) {
        auto it = best.find(std::string(op) + "/" + name + "/" + (f + 1));
        if (it == best.end()) continue;
        const Best &l = it->second;
        std::printf("%-22s %10.1f %10.2f %10.2f", (std::string(op) + " " + name + f).c_str(), l.bytes / l.seconds / 1e6,
                    l.seconds / l.nnz * 1e9, l.seconds * 1e3);
        const double mps = seconds(std::string(op) + "/" + name + "/mps");
        if (f[1] == 'p' && mps > 0) std::printf(" %10.3f", l.seconds / mps);
        std::printf("\n");
      }
    }
    const double stdmap = seconds("maps/std::unordered_map");
    for (const char *m : {"maps/nameidmap", "maps/namemap", "maps/std::unordered_map"})
      if (seconds(m) > 0)
        std::printf("%-24s %8.1f ns per insert or lookup   vs std: %.3f\n", m,
                    seconds(m) / (2.0 * kNames) * 1e9, stdmap > 0 ? seconds(m) / stdmap : 0.0);
    const double random = seconds("names/random");
    if (random > 0)
      std::printf("names/colliding %8.1f ms, names/random %8.1f ms: colliding/random %.3f\n",
                  seconds("names/colliding") * 1e3, random * 1e3,
                  seconds("names/colliding") / random);
  }
};

}  // namespace

int main(int argc, char **argv) {
  bool keep = false, withgenerated = true;
  int kept = 0;
  for (int k = 0; k < argc; ++k) {
    if (std::strcmp(argv[k], "--keep") == 0)
      keep = true;
    else
      argv[kept++] = argv[k];
  }
  std::vector<char *> args = taskfiles::arguments(kept, argv, &withgenerated);
  int n = static_cast<int>(args.size());

  std::vector<std::string> problems(std::begin(kNetlib), std::end(kNetlib));
  if (withgenerated) problems.push_back(kGenerated);
  for (const std::string &name : problems)
    for (int f = 0; f < 2; ++f)
      benchmark::RegisterBenchmark(("read/" + name + "/" + (kFormats[f] + 1)).c_str(), BM_Read,
                                   name, f)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(name == kGenerated ? 0.01 : 0.5);
  for (const std::string &name : problems)
    for (int f = 0; f < 2; ++f)
      benchmark::RegisterBenchmark(("write/" + name + "/" + (kFormats[f] + 1)).c_str(), BM_Write,
                                   name, f)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(name == kGenerated ? 0.01 : 0.5);
  const char *maps[] = {"maps/nameidmap", "maps/namemap", "maps/std::unordered_map"};
  for (int k = 0; k < 3; ++k)
    benchmark::RegisterBenchmark(maps[k], BM_Maps, k)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.01);
  for (bool colliding : {true, false})
    benchmark::RegisterBenchmark(colliding ? "names/colliding" : "names/random", BM_Names, colliding)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
  benchmark::Initialize(&n, args.data());
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print(problems);
  for (const std::string &name : problems)
    for (const char *f : kFormats)
      if (!keep) std::remove(path(name, f).c_str()), std::remove(path(name + "_w", f).c_str());
  benchmark::Shutdown();
  return 0;
}
