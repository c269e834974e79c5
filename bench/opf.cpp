// OPF files against MPS files, and the merges of the OPF commit.
//
// 1. The same tasks read with KVR_readdata as .opf and as .mps: netlib's four
//    largest problems by nonzeros, ten Maros-Meszaros QPs and a generated LP
//    of 10^6 rows, 10^6 columns and 10^7 nonzeros. The .mps files are our MPS
//    writer's; the .opf files come from a small generator here (one [con]
//    entry per constraint, a bound statement per variable, the objective's Q
//    as 0.5 ( ... )), there being no OPF writer yet.
// 2. KVR_readopfstring of 10^5 and of 10^6 constraints of two entries over as
//    many variables, with an objective of as many square and product terms:
//    the row and Q merges of the commit should grow linearly (goal: the 10^6
//    read at most 12 times the 10^5 one).
//
// Runs are interleaved at random and repeated (three times unless
// --benchmark_repetitions says otherwise); each is timed by the CPU time of
// its own thread, and the table after them gives the least of each, with
// MB/s and ns per nonzero and the ratios against the goals (OPF/MPS <= 1).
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

std::string path(const std::string &name, const char *format) {
  return benchdir() + "/kovra_opfbench_" + name + format;
}

std::string marosdir() { return netlibfiles::dir() + "/../maros"; }

bool ismaros(const std::string &name) {
  for (const char *m : kMaros)
    if (name == m) return true;
  return false;
}

// ---------------------------------------------------------------- OPF text of a task


// A name as a word when it is one, else in quotes.
void name(std::string &out, const std::string &n) {
  auto start = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  auto rest = [&](char c) { return start(c) || std::isdigit(static_cast<unsigned char>(c)); };
  bool plain = !n.empty() && start(n[0]);
  for (char c : n) plain = plain && rest(c);
  if (plain && n != "inf" && n != "free") {
    out += n;
    return;
  }
  out += '\'';
  for (char c : n) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

void term(std::string &out, bool first, double v) {
  if (v < 0)
    out += first ? "- " : " - ";
  else if (!first)
    out += " + ";
  if (std::abs(v) != 1) number(out, std::abs(v)), out += ' ';
}


// The problem of t (linear rows, the objective with its Q, bounds) as OPF text.
std::string opftext(kvrtask_t t) {
  int32_t m = 0, n = 0, sense = 0;
  KVR_getnumcon(t, &m);
  KVR_getnumvar(t, &n);
  KVR_getobjsense(t, &sense);
  std::vector<std::string> vars(n);
  for (int32_t j = 0; j < n; ++j) name(vars[j], namedor(t, true, j));
  std::string out = "[variables]";
  for (int32_t j = 0; j < n; ++j) out += (j % 8 ? " " : "\n  ") + vars[j];
  out += "\n[/variables]\n[objective ";
  out += sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? "maximize" : "minimize";
  out += "]\n ";
  std::vector<double> c(n);
  KVR_getc(t, c.data());
  bool first = true;
  for (int32_t j = 0; j < n; ++j)
    if (c[j] != 0) term(out, first, c[j]), out += vars[j], first = false;
  double cfix = 0;
  KVR_getcfix(t, &cfix);
  if (cfix != 0) term(out, first, cfix), number(out, std::abs(cfix)), first = false;
  int32_t qnz = 0;
  KVR_getnumqobjnz(t, &qnz);
  if (qnz > 0) {
    std::vector<int32_t> qi(qnz), qj(qnz);
    std::vector<double> qv(qnz);
    int32_t got = 0;
    KVR_getqobj(t, qnz, &got, qi.data(), qj.data(), qv.data());
    out += first ? "0.5 (" : " + 0.5 (";
    for (int32_t k = 0; k < got; ++k) {
      term(out, k == 0, qi[k] == qj[k] ? qv[k] : 2 * qv[k]);
      out += vars[qi[k]];
      if (qi[k] == qj[k])
        out += " ^ 2";
      else
        out += " * " + vars[qj[k]];
    }
    out += " )";
  }
  out += "\n[/objective]\n[constraints]\n";
  std::vector<int32_t> sub(n);
  std::vector<double> val(n);
  for (int32_t i = 0; i < m; ++i) {
    int32_t bk = 0, nz = 0;
    double bl = 0, bu = 0;
    KVR_getconbound(t, i, &bk, &bl, &bu);
    KVR_getarow(t, i, &nz, sub.data(), val.data());
    out += "  [con ";
    name(out, namedor(t, false, i));
    out += "] ";
    if (bk == KVR_BK_RA) number(out, bl), out += " <= ";
    for (int32_t k = 0; k < nz; ++k) term(out, k == 0, val[k]), out += vars[sub[k]];
    if (nz == 0) out += '0';
    if (bk == KVR_BK_LO) out += " >= ", number(out, bl);
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) out += " <= ", number(out, bu);
    if (bk == KVR_BK_FX) out += " = ", number(out, bl);
    out += " [/con]\n";
  }
  out += "[/constraints]\n[bounds]\n";
  for (int32_t j = 0; j < n; ++j) {
    int32_t bk = 0;
    double bl = 0, bu = 0;
    KVR_getvarbound(t, j, &bk, &bl, &bu);
    out += "  ";
    switch (bk) {
      case KVR_BK_LO: out += vars[j] + " >= ", number(out, bl); break;
      case KVR_BK_UP: out += vars[j] + " <= ", number(out, bu); break;
      case KVR_BK_FX: out += vars[j] + " = ", number(out, bl); break;
      case KVR_BK_RA: number(out, bl), out += " <= " + vars[j] + " <= ", number(out, bu); break;
      default: out += vars[j] + " free"; break;
    }
    out += '\n';
  }
  out += "[/bounds]\n";
  return out;
}

// ---------------------------------------------------------------- the files

struct Problem {
  int64_t nnz = 0;
  bool ok = false;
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
  {
    std::ofstream out(path(name, ".opf"), std::ios::binary);
    out << opftext(t);
    p->ok = p->ok && out.good();
  }
  KVR_deletetask(&t);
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
      for (const char *f : kFormats) {
        auto it = best.find("read/" + name + "/" + (f + 1));
        if (it == best.end()) continue;
        const Best &l = it->second;
        std::printf("%-22s %10.1f %10.2f %10.2f", (name + f).c_str(), l.bytes / l.seconds / 1e6,
                    l.seconds / l.nnz * 1e9, l.seconds * 1e3);
        const double mps = seconds("read/" + name + "/mps");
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
      if (!keep) std::remove(path(name, f).c_str());
  benchmark::Shutdown();
  return 0;
}
