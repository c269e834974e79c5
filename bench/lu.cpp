// Simplex bases with our sparse LU against KLU and UMFPACK, on the optimal
// bases of the netlib LPs, each written by Clp run as a process
// (bench/lubases.sh). A basic structural is its column of A; a basic row i is
// the column -e_i. Three sections, each interleaving our side and the
// references in the same run, the least time (CPU time of the calling
// thread) of the repeated runs counting:
//
// factor: one factorization by our LU, by KLU (klu_analyze + klu_factor) and
//   by UMFPACK (symbolic + numeric); times and nnz(L+U) (each diagonal once;
//   for KLU with its off-diagonal blocks).
// solves: one factorization followed by the solves of 50 simplex iterations,
//   each a sparse forward solve of a nonbasic column of A, a sparse backward
//   solve of a unit vector and a dense forward solve, against KLU's analyze
//   and factor followed by klu_solve, klu_tsolve and klu_solve.
// replay: 100 column replacements (nonbasic columns entering at the basis
//   position of their largest transformed entry, whose pivot passes our
//   stability test), per pivot the two sparse solves and the dense solve of
//   an iteration plus the replacement (and a new factorization when the LU
//   asks for one), against KLU's solves plus a new analyze and factor of the
//   changed basis (its pattern changes, so klu_refactor does not apply).
//
// Usage: bench_lu [benchmark flags] [--bases=DIR] [--netlib=DIR] [--problems=a,b]
//                 [--min-rows=M] [--time=SECONDS] [--sections=factor,solves,replay]
// DIR of the bases defaults to build/release/bench/lubases beside this
// program's source (bench/lubases.sh writes it there); the problems come from
// --netlib, $KOVRA_NETLIB or the shared data folder. Each measurement repeats
// until each side has had about SECONDS (default 0.05) and at least three
// runs. Shifted geometric means (time shift 10 us, fill shift 10) are given
// over the bases of at least M rows (default 500; the replay also over those
// of at least 1000) and over all. With --benchmark_filter the factorizations
// also run as Google benchmarks (lu/ours/NAME, lu/klu/NAME, lu/umfpack/NAME).
// KOVRA_BENCH_LUSTATS=1 prints our work statistics per basis.
#include <benchmark/benchmark.h>
#include <klu.h>
#include <umfpack.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lubslv.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "interleave.h"
#include "lubasis.h"

namespace {

using interleave::interleaved;
using interleave::seconds;
using interleave::sgm;
using lubasis::Basis;
using lubasis::Column;

std::string dirwith(const std::string &given, const char *env, const char *sub, const char *probe) {
  if (!given.empty()) return given;
  if (env && std::getenv(env)) return std::getenv(env);
  for (const char *up : {"/../shared/data/", "/../../shared/data/"}) {
    std::string d = std::string(KOVRA_SOURCE_DIR) + up + sub;
    if (std::ifstream(d + "/" + probe).good()) return d;
  }
  return "";
}

// Our factorization, set up once per basis as a simplex keeps it, with the
// workspaces of its solves and replacements.
struct Ours {
  sysenv *sys = nullptr;
  lu *o = nullptr;
  const Basis *b = nullptr;
  int32_t m = 0;
  std::vector<int32_t> iw;
  std::vector<double> dw;
  // Solve scratch: row-space and column-space values, patterns, markers.
  std::vector<double> rv, cv, xv, spikev, bd;
  std::vector<int32_t> ridx, cidx, oidx, spikeidx, mark, topo, uiw, umark;
  std::vector<double> udw;
  int32_t nspike = 0;
  explicit Ours(const Basis &basis) : b(&basis), m(basis.m) {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ludat_create(sys, m, m, &o);
    ludat_setnrow(o, m);
    ludat_setncol(o, m);
    ludat_resizestorage(o, static_cast<int32_t>(std::max<int64_t>(4 * b->nnz(), 5 * m + 1)));
    int32_t is = 0, ds = 0;
    lufac_worksize(m, m, &is, &ds);
    iw.resize(is);
    dw.resize(ds);
    const size_t n = static_cast<size_t>(m) + 1;
    rv.assign(n, 0.0);
    cv.assign(n, 0.0);
    xv.assign(n, 0.0);
    spikev.assign(n, 0.0);
    bd.assign(n, 0.0);
    ridx.assign(n, 0);
    cidx.assign(n, 0);
    oidx.assign(n, 0);
    spikeidx.assign(n, 0);
    mark.assign(2 * n, 0);
    topo.assign(2 * n, 0);
    int32_t ui = 0, um = 0, ud = 0;
    luupd_worksize(m, m, &ui, &um, &ud);
    uiw.assign(static_cast<size_t>(ui), 0);
    umark.assign(static_cast<size_t>(um), 0);
    udw.assign(static_cast<size_t>(ud), 0.0);
  }
  ~Ours() {
    ludat_free(&o);
    sysenv_destroy(&sys);
  }
  int32_t factor() { return factor(*b); }
  int32_t factor(const Basis &basis) {
    for (int32_t round = 0;; ++round) {
      lufac_begininput(o);
      for (int32_t j = 0; j < m; ++j)
        lufac_addcol(o, j, basis.ap[j + 1] - basis.ap[j], basis.ax.data() + basis.ap[j],
                     basis.ai.data() + basis.ap[j]);
      const int32_t r = lufac_factor(o, static_cast<int64_t>(iw.size()), iw.data(),
                                     static_cast<int64_t>(dw.size()), dw.data());
      if (r != 12 || round > 10) return r;
      int32_t c = 0;
      ludat_suggestcapacity(o, &c);
      ludat_resizestorage(o, c);
    }
  }
  int64_t fill() const { return static_cast<int64_t>(o->nzl) + o->nzu + o->nrow; }
  int32_t rank() const { return o->rank; }

  // B x = a for a column of A, by the two halves with the spike kept for a
  // replacement; the result is left in xv on oidx. Returns its count.
  int32_t ftrancolumn(const Column &a) {
    int32_t nz = 0;
    for (const auto &[i, v] : a) {
      rv[i] = v;
      ridx[nz++] = i;
      mark[i] = 1;
    }
    lufslv_ftransparse(o, &nz, rv.data(), ridx.data(), mark.data(), 2 * static_cast<int64_t>(m),
                       topo.data(), m, udw.data());
    nspike = nz;
    for (int32_t t = 0; t < nz; ++t) {
      const int32_t i = ridx[t];
      mark[i] = 0;
      spikeidx[t] = i;
      spikev[i] = rv[i];
    }
    int32_t nout = 0;
    lufslv_ftransparse2(o, nz, rv.data(), ridx.data(), &nout, xv.data(), 0.0, 1e-16, oidx.data(),
                        m, topo.data(), m, mark.data());
    return nout;
  }
  void clearftran(int32_t nout) {
    for (int32_t t = 0; t < nout; ++t) xv[oidx[t]] = 0.0;
  }
  void clearspike() {
    for (int32_t t = 0; t < nspike; ++t) spikev[spikeidx[t]] = 0.0;
    nspike = 0;
  }
  // B^T y = e_k; the result is cleared again.
  void btranunit(int32_t k) {
    cv[k] = 1.0;
    cidx[0] = k;
    int32_t nout = 0;
    lubslv_btransparse(o, 1, cv.data(), cidx.data(), &nout, rv.data(), 1e-18, 1e-18, oidx.data(),
                       mark.data(), 2 * static_cast<int64_t>(m), topo.data(), m, udw.data());
    for (int32_t t = 0; t < nout; ++t) {
      rv[oidx[t]] = 0.0;
      mark[oidx[t]] = 0;
    }
  }
  void ftrandense(const std::vector<double> &rhs) {
    std::copy(rhs.begin(), rhs.begin() + m, bd.begin());
    lufslv_ftrandense(o, bd.data(), xv.data());
  }
  // Replaces basis position k by the column whose spike ftrancolumn left.
  int32_t replace(int32_t k) {
    const int32_t r = luupd_replacecolftran(o, k, k, nspike, spikev.data(), spikeidx.data(),
                                            static_cast<int64_t>(uiw.size()), uiw.data(),
                                            static_cast<int32_t>(umark.size()), umark.data(),
                                            static_cast<int32_t>(udw.size()), udw.data());
    nspike = 0;
    return r;
  }
};

struct Klu {
  klu_common common;
  klu_symbolic *sym = nullptr;
  klu_numeric *num = nullptr;
  const Basis *b;
  std::vector<double> work;
  explicit Klu(const Basis &basis) : b(&basis), work(static_cast<size_t>(basis.m) + 1) {
    klu_defaults(&common);
  }
  ~Klu() { release(); }
  void release() {
    if (num) klu_free_numeric(&num, &common);
    if (sym) klu_free_symbolic(&sym, &common);
  }
  bool factor() { return factor(*b); }
  bool factor(const Basis &basis) {
    release();
    b = &basis;
    sym = klu_analyze(b->m, const_cast<int *>(b->ap.data()), const_cast<int *>(b->ai.data()),
                      &common);
    if (!sym) return false;
    num = klu_factor(const_cast<int *>(b->ap.data()), const_cast<int *>(b->ai.data()),
                     const_cast<double *>(b->ax.data()), sym, &common);
    return num != nullptr;
  }
  int64_t fill() const {
    return num ? static_cast<int64_t>(num->lnz) + num->unz - b->m + num->nzoff : 0;
  }
  // The three solves of an iteration on dense vectors.
  void iteration(const Column &a, int32_t k, const std::vector<double> &rhs) {
    const int32_t m = b->m;
    std::fill(work.begin(), work.begin() + m, 0.0);
    for (const auto &[i, v] : a) work[i] = v;
    klu_solve(sym, num, m, 1, work.data(), &common);
    std::fill(work.begin(), work.begin() + m, 0.0);
    work[k] = 1.0;
    klu_tsolve(sym, num, m, 1, work.data(), &common);
    std::copy(rhs.begin(), rhs.begin() + m, work.begin());
    klu_solve(sym, num, m, 1, work.data(), &common);
  }
};

struct Umf {
  void *sym = nullptr, *num = nullptr;
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  const Basis *b;
  explicit Umf(const Basis &basis) : b(&basis) { umfpack_di_defaults(control); }
  ~Umf() { release(); }
  void release() {
    if (num) umfpack_di_free_numeric(&num);
    if (sym) umfpack_di_free_symbolic(&sym);
  }
  bool factor() {
    if (umfpack_di_symbolic(b->m, b->m, b->ap.data(), b->ai.data(), b->ax.data(), &sym, control,
                            info) != UMFPACK_OK)
      return false;
    return umfpack_di_numeric(b->ap.data(), b->ai.data(), b->ax.data(), sym, &num, control,
                              info) == UMFPACK_OK;
  }
  int64_t fill() const {
    int lnz = 0, unz = 0, nr = 0, nc = 0, nzud = 0;
    if (!num || umfpack_di_get_lunz(&lnz, &unz, &nr, &nc, &nzud, num) != UMFPACK_OK) return 0;
    return static_cast<int64_t>(lnz) + unz - b->m;
  }
};

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// A problem's basis with the nonbasic columns of A and a dense right-hand side.
struct Problem {
  Basis b;
  std::vector<Column> nonbasic;
  std::vector<double> rhs;
};

// ---------------------------------------------------------------- factor

struct FactorRow {
  std::string name;
  int32_t m = 0;
  int64_t nnz = 0;
  double t[3] = {1e30, 1e30, 1e30};
  int64_t fill[3] = {0, 0, 0};
};

void printlustats(lu *o) {
  for (int32_t t = 0; t < LU_NTASKS; ++t) {
    workcount w;
    double sec = 0;
    ludat_getworkcount(o, t, 0, &w);
    ludat_gettasktime(o, t, 0, &sec);
    const uint64_t cnt = ludat_gettaskcount(o, t, 0);
    char name[32];
    ludat_gettaskname(o, t, name);
    if (cnt > 0)
      std::printf("    %-22s %8llu %12.0f %10.1f us\n", name, static_cast<unsigned long long>(cnt),
                  workcount_todouble(&w), 1e6 * sec);
  }
}

void factorsection(const std::vector<Problem> &problems, int32_t minrows, double budget) {
  std::printf("Factorization\n%-10s %7s %8s | %10s %10s %10s | %8s %8s %8s | %6s %6s\n", "problem",
              "rows", "nnz(B)", "ours us", "klu us", "umf us", "ours", "klu", "umf", "t/klu",
              "f/klu");
  std::vector<FactorRow> rows;
  for (const Problem &p : problems) {
    const Basis &b = p.b;
    FactorRow r;
    r.name = b.name;
    r.m = b.m;
    r.nnz = b.nnz();
    Ours ours(b);
    bool ok = true;
    const std::vector<double> t = interleaved(
        budget,
        [&] {
          const double t0 = seconds();
          ok = ours.factor() == 0 && ok;
          const double t1 = seconds();
          r.fill[0] = ours.fill();
          return t1 - t0;
        },
        [&] {
          Klu k(b);
          const double t0 = seconds();
          ok = k.factor() && ok;
          const double t1 = seconds();
          r.fill[1] = k.fill();
          return t1 - t0;
        },
        [&] {
          Umf u(b);
          const double t0 = seconds();
          ok = u.factor() && ok;
          const double t1 = seconds();
          r.fill[2] = u.fill();
          return t1 - t0;
        });
    std::copy(t.begin(), t.end(), r.t);
    if (std::getenv("KOVRA_BENCH_LUSTATS")) {
      ludat_settiming(ours.o, 1);
      ours.factor();
      printlustats(ours.o);
      ludat_settiming(ours.o, 0);
    }
    if (!ok) {
      std::printf("%-10s %7d %8lld   failed (ours rank %d of %d)\n", b.name.c_str(), b.m,
                  static_cast<long long>(r.nnz), ours.rank(), b.m);
      continue;
    }
    std::printf("%-10s %7d %8lld | %10.1f %10.1f %10.1f | %8lld %8lld %8lld | %6.3f %6.3f\n",
                b.name.c_str(), b.m, static_cast<long long>(r.nnz), 1e6 * r.t[0], 1e6 * r.t[1],
                1e6 * r.t[2], static_cast<long long>(r.fill[0]),
                static_cast<long long>(r.fill[1]), static_cast<long long>(r.fill[2]),
                r.t[0] / r.t[1], static_cast<double>(r.fill[0]) / static_cast<double>(r.fill[1]));
    rows.push_back(r);
  }
  std::printf("\nshifted geometric means\n");
  for (int32_t lim : {minrows, 0}) {
    std::vector<double> t[3], f[3];
    for (const FactorRow &r : rows) {
      if (r.m < lim) continue;
      for (int k = 0; k < 3; ++k) {
        t[k].push_back(r.t[k]);
        f[k].push_back(static_cast<double>(r.fill[k]));
      }
    }
    if (t[0].empty()) continue;
    const double g[3] = {sgm(t[0], 1e-5), sgm(t[1], 1e-5), sgm(t[2], 1e-5)};
    const double h[3] = {sgm(f[0], 10), sgm(f[1], 10), sgm(f[2], 10)};
    std::printf(
        "bases of >= %-4d rows  %3zu bases  time us: ours %9.1f  klu %9.1f  umfpack %9.1f  ratio "
        "ours/klu %.3f ours/umfpack %.3f\n%-26s            nnz(L+U): ours %9.0f  klu %9.0f  "
        "umfpack %9.0f  ratio ours/klu %.3f ours/umfpack %.3f\n",
        lim, t[0].size(), 1e6 * g[0], 1e6 * g[1], 1e6 * g[2], g[0] / g[1], g[0] / g[2], "", h[0],
        h[1], h[2], h[0] / h[1], h[0] / h[2]);
  }
}

// ---------------------------------------------------------------- solves

// The entering column and the unit vector of iteration t.
const Column &columnof(const Problem &p, int32_t t) {
  return p.nonbasic[(static_cast<size_t>(t) * 7919u) % p.nonbasic.size()];
}
int32_t unitof(const Problem &p, int32_t t) {
  return static_cast<int32_t>((static_cast<int64_t>(t) * 104729) % p.b.m);
}

struct PairRow {
  std::string name;
  int32_t m = 0;
  double ours = 0.0, klu = 0.0;
  int32_t refactors = 0;
};

void summarize(const std::vector<PairRow> &rows, std::initializer_list<int32_t> limits,
               const char *unit, double scale) {
  for (int32_t lim : limits) {
    std::vector<double> a, k;
    for (const PairRow &r : rows)
      if (r.m >= lim) {
        a.push_back(r.ours);
        k.push_back(r.klu);
      }
    if (a.empty()) continue;
    const double ga = sgm(a, 1e-5), gk = sgm(k, 1e-5);
    std::printf("bases of >= %-4d rows  %3zu bases  %s: ours %9.1f  klu %9.1f  ratio ours/klu %.3f\n",
                lim, a.size(), unit, scale * ga, scale * gk, ga / gk);
  }
}

void solvessection(const std::vector<Problem> &problems, int32_t minrows, double budget) {
  const int32_t iters = 50;
  std::printf("\nFactorization and the solves of %d iterations\n%-10s %7s | %10s %10s | %10s %10s | %6s %6s\n",
              iters, "problem", "rows", "ours us", "klu us", "solves us", "klu s. us", "ratio",
              "solves");
  std::vector<PairRow> rows, solverows;
  for (const Problem &p : problems) {
    if (p.nonbasic.empty()) continue;
    Ours ours(p.b);
    Klu klu(p.b);
    if (ours.factor() != 0 || ours.rank() != p.b.m || !klu.factor()) continue;
    double sours = 1e30, sklu = 1e30;
    const std::vector<double> t = interleaved(
        budget,
        [&] {
          const double t0 = seconds();
          ours.factor();
          const double t1 = seconds();
          for (int32_t it = 0; it < iters; ++it) {
            ours.clearftran(ours.ftrancolumn(columnof(p, it)));
            ours.clearspike();
            ours.btranunit(unitof(p, it));
            ours.ftrandense(p.rhs);
          }
          const double t2 = seconds();
          sours = std::min(sours, t2 - t1);
          return t2 - t0;
        },
        [&] {
          const double t0 = seconds();
          klu.factor();
          const double t1 = seconds();
          for (int32_t it = 0; it < iters; ++it) klu.iteration(columnof(p, it), unitof(p, it), p.rhs);
          const double t2 = seconds();
          sklu = std::min(sklu, t2 - t1);
          return t2 - t0;
        });
    PairRow r{p.b.name, p.b.m, t[0], t[1], 0};
    rows.push_back(r);
    solverows.push_back({p.b.name, p.b.m, sours, sklu, 0});
    std::printf("%-10s %7d | %10.1f %10.1f | %10.1f %10.1f | %6.3f %6.3f\n", p.b.name.c_str(),
                p.b.m, 1e6 * t[0], 1e6 * t[1], 1e6 * sours, 1e6 * sklu, t[0] / t[1], sours / sklu);
  }
  std::printf("\nshifted geometric means, factorization and solves\n");
  summarize(rows, {minrows, 0}, "time us", 1e6);
  std::printf("shifted geometric means, the solves alone\n");
  summarize(solverows, {minrows, 0}, "time us", 1e6);
}

// ---------------------------------------------------------------- replay

// The bases of a replay: positions and entering columns of each pivot, and
// every basis on the way (for KLU and for our refactorizations).
struct Replay {
  std::vector<int32_t> pos;
  std::vector<Column> col;
  std::vector<Basis> bases;  // bases[t] before pivot t; bases[npivots] the last
};

Basis withcolumn(const Basis &b, int32_t k, const Column &a) {
  Basis n;
  n.name = b.name;
  n.m = b.m;
  n.ap.assign(1, 0);
  for (int32_t j = 0; j < b.m; ++j) {
    if (j == k) {
      for (const auto &[i, v] : a) n.ai.push_back(i), n.ax.push_back(v);
    } else {
      for (int32_t q = b.ap[j]; q < b.ap[j + 1]; ++q) n.ai.push_back(b.ai[q]), n.ax.push_back(b.ax[q]);
    }
    n.ap.push_back(static_cast<int32_t>(n.ai.size()));
  }
  return n;
}

// Chooses the pivots with our LU: candidate columns in turn (the nonbasic
// columns of A, and the columns that leave), each entering at the position
// of its largest transformed entry when the replacement passes. False when
// fewer than npivots are found.
bool record(const Problem &p, int32_t npivots, Replay &rp) {
  Ours ours(p.b);
  if (ours.factor() != 0 || ours.rank() != p.b.m) return false;
  rp.bases.assign(1, p.b);
  std::vector<Column> cand = p.nonbasic;
  for (size_t c = 0, tries = 0; static_cast<int32_t>(rp.pos.size()) < npivots && tries < 20000;
       ++tries, c = (c + 7919) % cand.size()) {
    const Column a = cand[c];
    const int32_t nout = ours.ftrancolumn(a);
    int32_t k = -1;
    double best = 0.0;
    for (int32_t t = 0; t < nout; ++t)
      if (std::fabs(ours.xv[ours.oidx[t]]) > best) {
        best = std::fabs(ours.xv[ours.oidx[t]]);
        k = ours.oidx[t];
      }
    ours.clearftran(nout);
    if (k < 0 || best < 1e-7) {
      ours.clearspike();
      continue;
    }
    const int32_t code = ours.replace(k);
    if (code == 13) continue;
    const Basis &last = rp.bases.back();
    Column leaving;
    for (int32_t q = last.ap[k]; q < last.ap[k + 1]; ++q) leaving.push_back({last.ai[q], last.ax[q]});
    cand[c] = leaving;
    rp.pos.push_back(k);
    rp.col.push_back(a);
    rp.bases.push_back(withcolumn(last, k, a));
    if (code != 0 && ours.factor(rp.bases.back()) != 0) return false;
  }
  return static_cast<int32_t>(rp.pos.size()) == npivots;
}

void replaysection(const std::vector<Problem> &problems, int32_t minrows, double budget) {
  const int32_t npivots = 100;
  std::printf("\nReplay of %d column replacements, per pivot\n%-10s %7s | %10s %10s | %6s %9s\n",
              npivots, "problem", "rows", "ours us", "klu us", "ratio", "refactors");
  std::vector<PairRow> rows;
  for (const Problem &p : problems) {
    if (p.nonbasic.empty()) continue;
    Replay rp;
    if (!record(p, npivots, rp)) {
      std::printf("%-10s %7d   fewer than %d pivots found\n", p.b.name.c_str(), p.b.m, npivots);
      continue;
    }
    Ours ours(p.b);
    Klu klu(p.b);
    int32_t refactors = 0;
    const std::vector<double> t = interleaved(
        budget,
        [&] {
          ours.factor(rp.bases[0]);
          refactors = 0;
          double spent = 0.0;
          for (int32_t s = 0; s < npivots; ++s) {
            const double t0 = seconds();
            ours.clearftran(ours.ftrancolumn(rp.col[s]));
            ours.btranunit(rp.pos[s]);
            ours.ftrandense(p.rhs);
            const int32_t code = ours.replace(rp.pos[s]);
            if (code != 0) {
              ours.factor(rp.bases[s + 1]);
              ++refactors;
            }
            spent += seconds() - t0;
          }
          return spent;
        },
        [&] {
          klu.factor(rp.bases[0]);
          double spent = 0.0;
          for (int32_t s = 0; s < npivots; ++s) {
            const double t0 = seconds();
            klu.iteration(rp.col[s], rp.pos[s], p.rhs);
            klu.factor(rp.bases[s + 1]);
            spent += seconds() - t0;
          }
          return spent;
        });
    PairRow r{p.b.name, p.b.m, t[0] / npivots, t[1] / npivots, refactors};
    rows.push_back(r);
    std::printf("%-10s %7d | %10.1f %10.1f | %6.3f %9d\n", p.b.name.c_str(), p.b.m, 1e6 * r.ours,
                1e6 * r.klu, r.ours / r.klu, refactors);
  }
  std::printf("\nshifted geometric means, per pivot\n");
  summarize(rows, {1000, minrows, 0}, "time us", 1e6);
}

}  // namespace

int main(int argc, char **argv) {
  std::string basesdir, netlib, only, sections = "factor,solves,replay";
  int32_t minrows = 500;
  double budget = 0.05;
  std::vector<char *> args{argv[0]};
  bool gbench = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--bases=", 0) == 0)
      basesdir = a.substr(8);
    else if (a.rfind("--netlib=", 0) == 0)
      netlib = a.substr(9);
    else if (a.rfind("--problems=", 0) == 0)
      only = a.substr(11);
    else if (a.rfind("--min-rows=", 0) == 0)
      minrows = std::atoi(a.c_str() + 11);
    else if (a.rfind("--time=", 0) == 0)
      budget = std::atof(a.c_str() + 7);
    else if (a.rfind("--sections=", 0) == 0)
      sections = a.substr(11);
    else {
      gbench |= a.rfind("--benchmark_filter=", 0) == 0;
      args.push_back(argv[k]);
    }
  }
  if (basesdir.empty()) basesdir = std::string(KOVRA_SOURCE_DIR) + "/build/release/bench/lubases";
  netlib = dirwith(netlib, "KOVRA_NETLIB", "netlib", "afiro.mps.gz");
  if (netlib.empty()) {
    std::fprintf(stderr, "bench_lu: netlib folder not found (--netlib or KOVRA_NETLIB)\n");
    return 1;
  }
  const std::vector<std::string> names = lubasis::names(basesdir, only);
  if (names.empty()) {
    std::fprintf(stderr, "bench_lu: no bases in %s (run bench/lubases.sh)\n", basesdir.c_str());
    return 1;
  }

  std::vector<Problem> problems;
  for (const std::string &name : names) {
    Problem p;
    p.b.name = name;
    if (!lubasis::read(netlib + "/" + name + ".mps.gz", basesdir + "/" + name + ".bas", p.b,
                       &p.nonbasic)) {
      std::fprintf(stderr, "bench_lu: %s skipped (problem or basis not read)\n", name.c_str());
      continue;
    }
    p.b.name = name;
    p.rhs.resize(static_cast<size_t>(p.b.m));
    for (int32_t i = 0; i < p.b.m; ++i) p.rhs[i] = 1.0 + std::sin(0.37 * i);
    problems.push_back(std::move(p));
  }

  const std::vector<std::string> want = split(sections);
  auto on = [&](const char *s) { return std::find(want.begin(), want.end(), s) != want.end(); };
  if (on("factor")) factorsection(problems, minrows, budget);
  if (on("solves")) solvessection(problems, minrows, budget);
  if (on("replay")) replaysection(problems, minrows, budget);

  if (gbench) {
    for (const Problem &p : problems) {
      const Basis &b = p.b;
      benchmark::RegisterBenchmark(("lu/ours/" + b.name).c_str(), [&b](benchmark::State &st) {
        Ours ours(b);
        for (auto _ : st) benchmark::DoNotOptimize(ours.factor());
      });
      benchmark::RegisterBenchmark(("lu/klu/" + b.name).c_str(), [&b](benchmark::State &st) {
        for (auto _ : st) {
          Klu k(b);
          benchmark::DoNotOptimize(k.factor());
        }
      });
      benchmark::RegisterBenchmark(("lu/umfpack/" + b.name).c_str(), [&b](benchmark::State &st) {
        for (auto _ : st) {
          Umf u(b);
          benchmark::DoNotOptimize(u.factor());
        }
      });
    }
    int nargs = static_cast<int>(args.size());
    benchmark::Initialize(&nargs, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  return 0;
}
