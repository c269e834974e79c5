// OPF files against MPS files, and the merges of the OPF commit.
//
// 1. The same tasks written with KVR_writedata and read back with
//    KVR_readdata as .opf and as .mps: netlib's four largest problems by
//    nonzeros, ten Maros-Meszaros QPs and a generated LP of 10^6 rows, 10^6
//    columns and 10^7 nonzeros. Both files are our writers'.
// 2. KVR_readopfstring of 10^5 and of 10^6 constraints of two entries over as
//    many variables, with an objective of as many square and product terms:
//    the row and Q merges of the commit should grow linearly (goal: the 10^6
//    read at most 12 times the 10^5 one).
//
// Runs are interleaved at random and repeated (three times unless
// --benchmark_repetitions says otherwise); each is timed by the CPU time of
// its own thread, and the table after them gives the least of each, with
// MB/s and ns per nonzero and the ratios against the goals (OPF/MPS <= 1 for
// reads and writes).
//
// The files go to $KOVRA_BENCH_DIR (default /tmp). The netlib files come from
// $KOVRA_NETLIB, else the shared data folder beside the project, the QPs from
// the maros folder beside it; --no-generated leaves the generated LP out,
// --keep keeps the files.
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
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"
#include "taskfiles.h"

namespace {

const char *const kNetlib[] = {"maros-r7", "fit2d", "pilot87", "wood1p"};
const char *const kMaros[] = {"cvxqp2_m", "qfffff80", "qscfxm2", "qship04l", "qetamacr",
                              "mosarqp2", "qseba",    "qgrow15", "dual3",    "qpcstair"};
const char *const kGenerated = "generated";
const char *const kFormats[] = {".opf", ".mps"};

using taskfiles::benchdir;
using taskfiles::filesize;
using taskfiles::namedor;
using taskfiles::newtask;
using taskfiles::number;
using taskfiles::timedreads;
using taskfiles::timedwrites;

std::string path(const std::string &name, const char *format) {
  return benchdir() + "/kovra_opfbench_" + name + format;
}

std::string marosdir() { return netlibfiles::dir() + "/../maros"; }

bool ismaros(const std::string &name) {
  for (const char *m : kMaros)
    if (name == m) return true;
  return false;
}

// ---------------------------------------------------------------- the files

struct Problem {
  int64_t nnz = 0;
  bool ok = false;
  kvrtask_t task = nullptr;  // kept for the write runs
};

kvrtask_t load(const std::string &name) {
  if (!ismaros(name)) return taskfiles::load(name, netlibfiles::dir());
  kvrtask_t t = newtask();
  if (KVR_readdata(t, (marosdir() + "/" + name + ".qps.gz").c_str()) == KVR_RES_OK) return t;
  KVR_deletetask(&t);
  return nullptr;
}

// Nonzeros of A and of the objective's Q.
int64_t nonzeros(kvrtask_t t) {
  int64_t a = 0, q = 0;
  KVR_getnumanz64(t, &a);
  KVR_getnumqobjnz64(t, &q);
  return a + q;
}

Problem &problem(const std::string &name) {
  static std::map<std::string, std::unique_ptr<Problem>> cache;
  auto &p = cache[name];
  if (p) return *p;
  p = std::make_unique<Problem>();
  kvrtask_t t = load(name);
  if (!t) return *p;
  p->nnz = nonzeros(t);
  p->ok = KVR_writedata(t, path(name, ".mps").c_str()) == KVR_RES_OK;
  p->ok = p->ok && KVR_writedata(t, path(name, ".opf").c_str()) == KVR_RES_OK;
  p->task = t;
  // The text must read back as the same problem.
  kvrtask_t back = newtask();
  p->ok = p->ok && KVR_readdata(back, path(name, ".opf").c_str()) == KVR_RES_OK && nonzeros(back) == p->nnz;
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

// ---------------------------------------------------------------- the merges

// n rows x_i + x_{i+1} >= 1 and an objective of n squares and n products.
std::string chaintext(int64_t n) {
  std::string text = "[objective minimize] 0.5 (";
  auto var = [&](int64_t i) {
    text += 'x';
    text += std::to_string(i % n);
  };
  for (int64_t i = 0; i < n; ++i) {
    text += i ? " + " : " ";
    var(i), text += " ^ 2 + ", var(i), text += " * ", var(i + 1);
  }
  text += " ) [/objective]\n[constraints]\n";
  for (int64_t i = 0; i < n; ++i) {
    text += "[con] ";
    var(i), text += " + ", var(i + 1), text += " >= 1 [/con]\n";
  }
  text += "[/constraints]\n";
  return text;
}

void BM_Chain(benchmark::State &state, int64_t n) {
  const std::string text = chaintext(n);
  timedreads(state, [&](kvrtask_t t) { return KVR_readopfstring(t, text.c_str()); });
  state.counters["nnz"] = static_cast<double>(4 * n);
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
    std::printf("\nleast thread CPU time of each run\n%-22s %10s %10s %10s %10s\n", "read", "MB/s", "ns/nz",
                "ms", "opf/mps");
    double sumopf = 0, summps = 0;
    for (const std::string &name : problems) {
      for (const char *op : {"read", "write"})
      for (const char *f : kFormats) {
        auto it = best.find(std::string(op) + "/" + name + "/" + (f + 1));
        if (it == best.end()) continue;
        const Best &l = it->second;
        std::printf("%-22s %10.1f %10.2f %10.2f", (std::string(op) + " " + name + f).c_str(), l.bytes / l.seconds / 1e6,
                    l.seconds / l.nnz * 1e9, l.seconds * 1e3);
        const double mps = seconds(std::string(op) + "/" + name + "/mps");
        if (f[1] == 'o' && mps > 0) {
          std::printf(" %10.3f", l.seconds / mps);
          sumopf += l.seconds, summps += mps;
        }
        std::printf("\n");
      }
    }
    if (summps > 0) std::printf("all files: opf/mps %.3f\n", sumopf / summps);
    const double small = seconds("chain/100000"), large = seconds("chain/1000000");
    if (small > 0 && large > 0)
      std::printf("chain/100000 %8.1f ms, chain/1000000 %8.1f ms: 10^6/10^5 %.2f (goal <= 12)\n", small * 1e3,
                  large * 1e3, large / small);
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
  problems.insert(problems.end(), std::begin(kMaros), std::end(kMaros));
  if (withgenerated) problems.push_back(kGenerated);
  for (const std::string &name : problems)
    for (int f = 0; f < 2; ++f)
      benchmark::RegisterBenchmark(("read/" + name + "/" + (kFormats[f] + 1)).c_str(), BM_Read, name, f)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(name == kGenerated ? 0.01 : 0.3);
  for (const std::string &name : problems)
    for (int f = 0; f < 2; ++f)
      benchmark::RegisterBenchmark(("write/" + name + "/" + (kFormats[f] + 1)).c_str(), BM_Write, name, f)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(name == kGenerated ? 0.01 : 0.3);
  for (int64_t size : {int64_t{100000}, int64_t{1000000}})
    benchmark::RegisterBenchmark(("chain/" + std::to_string(size)).c_str(), BM_Chain, size)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.01);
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
