// JSON task documents against MPS files: the same LP tasks written with
// KVR_writedata and read back with KVR_readdata as .jtask and as .mps, on
// netlib's four largest problems by nonzeros and a generated LP of 10^6 rows,
// 10^6 columns and 10^7 nonzeros; and the document in memory, read with
// KVR_readjsonstring against a RapidJSON DOM parse (kParseFullPrecisionFlag)
// of the same text. The runs are interleaved at random and repeated (three
// times unless --benchmark_repetitions says otherwise); the table after them
// gives MB/s of the document, ns per nonzero and the ratios from the least
// time of each: the file operations against the MPS file's, the string read
// against RapidJSON's parse.
//
// The files go to $KOVRA_BENCH_DIR (default /tmp). The netlib files come from
// $KOVRA_NETLIB (a folder of .mps.gz files), else from the shared data folder
// beside the project; --no-generated leaves the generated LP out.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "netlibfiles.h"
#include "taskfiles.h"

namespace {

const char *const kNetlib[] = {"maros-r7", "fit2d", "pilot87", "wood1p"};
const char *const kGenerated = "generated";
// What is timed: the two files, the document in memory, RapidJSON's parse.
const char *const kFormats[] = {".jtask", ".mps", "string", "rapidjson"};

using taskfiles::benchdir;
using taskfiles::filesize;
using taskfiles::newtask;

std::string path(const std::string &name, const char *ext) {
  return benchdir() + "/kovra_jsontask_" + name + ext;
}

// The tasks, the two files each was written to once and the document's text.
struct Problem {
  kvrtask_t task = nullptr;
  int64_t nnz = 0;
  std::string text;
  bool ok = false;
};

Problem &problem(const std::string &name) {
  static std::map<std::string, std::unique_ptr<Problem>> cache;
  auto &p = cache[name];
  if (p) return *p;
  p = std::make_unique<Problem>();
  p->task = taskfiles::load(name, netlibfiles::dir());
  if (!p->task) return *p;
  KVR_getnumanz64(p->task, &p->nnz);
  p->ok = KVR_writedata(p->task, path(name, ".jtask").c_str()) == KVR_RES_OK &&
          KVR_writedata(p->task, path(name, ".mps").c_str()) == KVR_RES_OK;
  std::ifstream in(path(name, ".jtask"), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  p->text = s.str();
  return *p;
}

void BM_File(benchmark::State &state, std::string name, int format, bool write) {
  Problem &p = problem(name);
  if (!p.ok) return state.SkipWithError("problem not found or not written (set KOVRA_NETLIB)");
  const std::string file = path(name, kFormats[format]);
  for (auto _ : state) {
    if (write) {
      if (KVR_writedata(p.task, file.c_str()) != KVR_RES_OK) state.SkipWithError("write failed");
    } else {
      state.PauseTiming();
      kvrtask_t t = newtask();
      state.ResumeTiming();
      if (KVR_readdata(t, file.c_str()) != KVR_RES_OK) state.SkipWithError("read failed");
      state.PauseTiming();
      KVR_deletetask(&t);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * filesize(file));
  state.counters["nnz"] = static_cast<double>(p.nnz);
  state.counters["bytes"] = static_cast<double>(filesize(file));
}

// The document in memory: KVR_readjsonstring into a fresh task, or a
// RapidJSON DOM parse with full-precision numbers.
void BM_Text(benchmark::State &state, std::string name, bool rapid) {
  Problem &p = problem(name);
  if (!p.ok) return state.SkipWithError("problem not found or not written (set KOVRA_NETLIB)");
  for (auto _ : state) {
    if (rapid) {
      rapidjson::Document doc;
      doc.Parse<rapidjson::kParseFullPrecisionFlag>(p.text.c_str(), p.text.size());
      if (doc.HasParseError()) state.SkipWithError("RapidJSON refused the document");
      benchmark::DoNotOptimize(doc);
      state.PauseTiming();  // freeing the DOM is not part of the parse
      { rapidjson::Document().Swap(doc); }
      state.ResumeTiming();
    } else {
      state.PauseTiming();
      kvrtask_t t = newtask();
      state.ResumeTiming();
      if (KVR_readjsonstring(t, p.text.c_str()) != KVR_RES_OK) state.SkipWithError("read failed");
      state.PauseTiming();
      KVR_deletetask(&t);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.text.size()));
  state.counters["nnz"] = static_cast<double>(p.nnz);
  state.counters["bytes"] = static_cast<double>(p.text.size());
}

// The table of the least times after the runs.
class Table : public taskfiles::BestTimes {
 public:
  void print(const std::vector<std::string> &names) const {
    std::printf("\n%-10s %-5s %-10s %10s %10s %10s %8s\n", "problem", "op", "what", "MB/s",
                "ns/nz", "ms", "ratio");
    for (const std::string &name : names) {
      line(name, "write", ".jtask", ".mps");
      line(name, "write", ".mps", nullptr);
      line(name, "read", ".jtask", ".mps");
      line(name, "read", ".mps", nullptr);
      line(name, "read", "string", "rapidjson");
      line(name, "read", "rapidjson", nullptr);
    }
    std::printf("ratio: .jtask against .mps, string (KVR_readjsonstring) against rapidjson\n");
  }

 private:
  void line(const std::string &name, const char *op, const char *what, const char *against) const {
    const auto it = best.find(name + "/" + op + "/" + what);
    if (it == best.end()) return;
    const Best &b = it->second;
    std::printf("%-10s %-5s %-10s %10.1f %10.2f %10.2f", name.c_str(), op, what,
                b.bytes / b.seconds / 1e6, b.seconds / b.nnz * 1e9, b.seconds * 1e3);
    if (against) {
      const auto ref = best.find(name + "/" + op + "/" + against);
      if (ref != best.end()) std::printf(" %8.3f", b.seconds / ref->second.seconds);
    }
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char **argv) {
  bool withgenerated = true;
  std::vector<char *> args = taskfiles::arguments(argc, argv, &withgenerated);
  int n = static_cast<int>(args.size());

  std::vector<std::string> names(std::begin(kNetlib), std::end(kNetlib));
  if (withgenerated) names.push_back(kGenerated);
  for (const std::string &name : names) {
    const double mintime = name == kGenerated ? 0.01 : 0.5;
    for (const char *op : {"write", "read"})
      for (int f = 0; f < 2; ++f)
        benchmark::RegisterBenchmark((name + "/" + op + "/" + kFormats[f]).c_str(), BM_File, name,
                                     f, std::string(op) == "write")
            ->Unit(benchmark::kMillisecond)
            ->MinTime(mintime);
    for (bool rapid : {false, true})
      benchmark::RegisterBenchmark((name + "/read/" + kFormats[rapid ? 3 : 2]).c_str(), BM_Text,
                                   name, rapid)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(mintime);
  }
  benchmark::Initialize(&n, args.data());
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  table.print(names);
  for (const std::string &name : names)
    for (const char *f : {".jtask", ".mps"}) std::remove(path(name, f).c_str());
  benchmark::Shutdown();
  return 0;
}
