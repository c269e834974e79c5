// The classic simplex's basis factorization and its basic values and duals
// against KLU, on the optimal bases of the netlib LPs that Clp writes as a
// process (bench/lubases.sh). Per basis, interleaved in one run, the least
// CPU time of the repeated runs counting (small bases timed in batches of
// calls):
//
// values: usimplex_factor of the basis list (the LU kept from run to run,
//   as a simplex keeps it), then one usimplex_computexb and one
//   usimplex_computey from zero values (each a residual over A and one
//   dense solve), against KLU's klu_analyze + klu_factor of the same basis
//   matrix and two klu_solve. Also the storage compactions of our first
//   factorization in a fresh LU (the storage is sized from the basis).
// verify: the basis object factoring the same status keys and matrix again
//   at lu_verify 2 (the stored factor verified and kept), against the same
//   call after the factor was dropped (verification fails at once and the
//   list is refactored and its columns stored).
//
// Usage: bench_usimplex [--bases=DIR] [--netlib=DIR] [--problems=a,b] [--time=SECONDS]
//                       [--breakdown]
// DIR defaults to build/release/bench/lubases beside this program's source;
// the problems come from --netlib, $KOVRA_NETLIB or the shared data folder.
// Each measurement repeats until each side has had about SECONDS (default
// 0.05) and at least three runs. --breakdown also times our factorization,
// our values and KLU's analyze + factor apart. Geometric means of the per-basis ratios and
// shifted geometric means of the times (shift 10 us) follow the tables.
#include <klu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "interleave.h"
#include "lu/ludat.h"
#include "lubasis.h"
#include "math/mathenv.h"
#include "netlibfiles.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexval.h"

namespace {

using interleave::interleaved;
using interleave::percall;
using interleave::repsfor;
using interleave::sgm;

// A problem's matrix, costs and optimal basis: the basis matrix by columns
// for KLU (lubasis), our basis list in the same column order and the keys.
struct Problem {
  std::string name;
  int32_t m = 0, n = 0;
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  std::vector<double> val, c, xx;  // xx: the nonbasic values at their bounds
  lubasis::Basis b;
  std::vector<int32_t> list, skc, skx;
};

bool readproblem(const std::string &mps, const std::string &bas, Problem &p) {
  return lubasis::withproblem(mps, [&](kvrtask_t task) {
    if (!lubasis::load(task, bas, p.b)) return false;
    KVR_getnumcon(task, &p.m);
    KVR_getnumvar(task, &p.n);
    p.c.resize(static_cast<size_t>(p.n) + 1);
    KVR_getc(task, p.c.data());
    for (int32_t j = 0; j < p.n; ++j) {
      for (const auto &[i, v] : lubasis::column(task, j)) p.sub.push_back(i), p.val.push_back(v);
      p.ends.push_back(static_cast<int64_t>(p.sub.size()));
    }
    std::vector<int32_t> bk(static_cast<size_t>(p.n) + 1);
    std::vector<double> bl(static_cast<size_t>(p.n) + 1), bu(static_cast<size_t>(p.n) + 1);
    KVR_getvarboundslice(task, 0, p.n, bk.data(), bl.data(), bu.data());
    p.xx.assign(p.n, 0.0);
    for (int32_t j = 0; j < p.n; ++j)
      p.xx[j] = bk[j] == KVR_BK_UP ? bu[j] : (bk[j] == KVR_BK_FR ? 0.0 : bl[j]);
    p.skc.assign(p.m, SIMPLEX_SK_LO);
    p.skx.assign(p.n, SIMPLEX_SK_LO);
    for (int32_t col : p.b.cols) {
      p.list.push_back(col >= 0 ? p.m + col : -1 - col);
      if (col >= 0)
        p.skx[col] = SIMPLEX_SK_BS;
      else
        p.skc[-1 - col] = SIMPLEX_SK_BS;
    }
    return true;
  });
}

// Our side: the system context, A as the simplex holds it, the LU, the
// values and their work arrays.
struct Ours {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  spmat *A = nullptr;
  lu *o = nullptr;
  const Problem &p;
  simplex_param param;
  simplex_info info;
  std::vector<int32_t> iw;
  std::vector<double> dw, xc, xx, xb, y, cc, work;
  explicit Ours(const Problem &prob) : p(prob) {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    A = spmat_create(sys, menv, std::max(p.n, 1), std::max(p.m, 1));
    spmat_allocpool("bench", __LINE__, A, static_cast<int64_t>(p.sub.size()) + 1);
    spmat_setnvec(A, p.n);
    spmat_setvlen(A, p.m);
    spmat_loadends(A, p.ends.data(), p.sub.data(), p.val.data());
    ludat_create(sys, p.m, p.m, &o);
    simplex_defaultparam(&param);
    simplex_resetinfo(sys, &info);
    int64_t ni = 0, nd = 0;
    usimplex_luworksize(sys, p.m, 0, 0, &ni, &nd);
    iw.resize(static_cast<size_t>(ni));
    dw.resize(static_cast<size_t>(nd));
    const size_t m = static_cast<size_t>(p.m);
    xc.assign(m, 0.0);
    xb.assign(m, 0.0);
    y.assign(m, 0.0);
    cc.assign(m, 0.0);
    work.assign(2 * m, 0.0);
    xx = p.xx;
  }
  ~Ours() {
    ludat_free(&o);
    spmat_free(&A);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  int32_t factor() {
    return usimplex_factor(sys, p.m, p.n, A, p.list.data(), o, static_cast<int64_t>(iw.size()),
                           iw.data(), static_cast<int64_t>(dw.size()), dw.data());
  }
  void values() {
    std::fill(xb.begin(), xb.end(), 0.0);
    std::fill(y.begin(), y.end(), 0.0);
    const int64_t ws = static_cast<int64_t>(work.size());
    usimplex_computexb(sys, &param, 0, &info, p.m, p.n, 0.0, A, nullptr, xc.data(), xx.data(),
                       p.list.data(), xb.data(), o, nullptr, nullptr, ws, work.data());
    usimplex_computey(sys, &param, 0, &info, p.m, p.n, 0.0, cc.data(), p.c.data(), A, nullptr,
                      y.data(), nullptr, nullptr, p.list.data(), o, nullptr, nullptr, ws,
                      work.data());
  }
};

struct Klu {
  klu_common common;
  klu_symbolic *sym = nullptr;
  klu_numeric *num = nullptr;
  const lubasis::Basis &b;
  std::vector<double> rhs, work;
  explicit Klu(const lubasis::Basis &basis) : b(basis), rhs(basis.m + 1), work(basis.m + 1) {
    klu_defaults(&common);
    for (int32_t i = 0; i < b.m; ++i) rhs[i] = 1.0 + std::sin(0.37 * i);
  }
  ~Klu() { release(); }
  void release() {
    if (num) klu_free_numeric(&num, &common);
    if (sym) klu_free_symbolic(&sym, &common);
  }
  bool run() {
    release();
    sym = klu_analyze(b.m, const_cast<int *>(b.ap.data()), const_cast<int *>(b.ai.data()), &common);
    if (!sym) return false;
    num = klu_factor(const_cast<int *>(b.ap.data()), const_cast<int *>(b.ai.data()),
                     const_cast<double *>(b.ax.data()), sym, &common);
    if (!num) return false;
    for (int32_t s = 0; s < 2; ++s) {
      std::copy(rhs.begin(), rhs.begin() + b.m, work.begin());
      klu_solve(sym, num, b.m, 1, work.data(), &common);
    }
    return true;
  }
};

struct Row {
  std::string name;
  int32_t m;
  double ours, klu, verify, refactor;
  int32_t gc;
};

}  // namespace

int main(int argc, char **argv) {
  std::string basesdir, netlib, only;
  double budget = 0.05;
  bool breakdown = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a.rfind("--bases=", 0) == 0)
      basesdir = a.substr(8);
    else if (a.rfind("--netlib=", 0) == 0)
      netlib = a.substr(9);
    else if (a.rfind("--problems=", 0) == 0)
      only = a.substr(11);
    else if (a.rfind("--time=", 0) == 0)
      budget = std::atof(a.c_str() + 7);
    else if (a == "--breakdown")
      breakdown = true;
  }
  if (basesdir.empty()) basesdir = std::string(KOVRA_SOURCE_DIR) + "/build/release/bench/lubases";
  if (netlib.empty()) netlib = netlibfiles::dir();
  const std::vector<std::string> names = lubasis::names(basesdir, only);
  if (names.empty() || netlib.empty()) {
    std::fprintf(stderr, "bench_usimplex: no bases in %s or no netlib folder (bench/lubases.sh)\n",
                 basesdir.c_str());
    return 1;
  }

  std::printf("%-10s %7s %8s | %10s %10s %6s | %10s %10s %6s | %3s\n", "problem", "rows", "nnz(B)",
              "ours us", "klu us", "ratio", "verify us", "refac. us", "ratio", "gc");
  std::vector<Row> rows;
  for (const std::string &name : names) {
    Problem p;
    p.name = name;
    if (!readproblem(netlib + "/" + name + ".mps.gz", basesdir + "/" + name + ".bas", p)) {
      std::fprintf(stderr, "bench_usimplex: %s skipped (problem or basis not read)\n", name.c_str());
      continue;
    }
    Ours ours(p);
    Klu klu(p.b);
    // The first factorization in a fresh LU: its storage comes from the basis.
    const int32_t r = ours.factor();
    const int32_t gc = ludat_getstatsarea(ours.o)->numgcinput;
    if (r != 0 || !klu.run()) {
      std::printf("%-10s %7d   failed (ours %d)\n", name.c_str(), p.m, r);
      continue;
    }
    // Small bases are timed in batches of calls.
    const int32_t reps = repsfor(percall(1, [&] { klu.run(); }));
    const std::vector<double> t = interleaved(
        budget,
        [&] {
          return percall(reps, [&] {
            ours.factor();
            ours.values();
          });
        },
        [&] { return percall(reps, [&] { klu.run(); }); });

    if (breakdown) {
      const std::vector<double> b = interleaved(
          budget, [&] { return percall(reps, [&] { ours.factor(); }); },
          [&] { return percall(reps, [&] { ours.values(); }); },
          [&] {
            return percall(reps, [&] {
              klu.release();
              klu.sym = klu_analyze(p.m, const_cast<int *>(p.b.ap.data()),
                                    const_cast<int *>(p.b.ai.data()), &klu.common);
              klu.num = klu_factor(const_cast<int *>(p.b.ap.data()),
                                   const_cast<int *>(p.b.ai.data()),
                                   const_cast<double *>(p.b.ax.data()), klu.sym, &klu.common);
            });
          });
      std::printf("%-10s   factor %9.1f us  values %9.1f us  klu analyze+factor %9.1f us\n",
                  name.c_str(), 1e6 * b[0], 1e6 * b[1], 1e6 * b[2]);
    }
    // The basis object on the same keys.
    bsimplex *obj = bsimplex_create(ours.sys, &ours.param, p.m);
    std::vector<int32_t> skc = p.skc, skx = p.skx;
    std::vector<int32_t> iw(static_cast<size_t>(p.m) + p.n);
    std::vector<double> dw(static_cast<size_t>(p.m) + 1);
    int32_t bn = 0;
    auto factorbasis = [&] {
      return bsimplex_factorbasis(0, 0, obj, 2, 0, p.m, p.m, p.n, ours.A, skc.data(), skx.data(),
                                  &bn, nullptr, nullptr, static_cast<int64_t>(iw.size()), iw.data(),
                                  static_cast<int64_t>(dw.size()), dw.data());
    };
    const int32_t rb = factorbasis();
    const int32_t before = obj->factor->stats.numfactor;
    const bool kept = rb == 0 && factorbasis() == 0 && obj->factor->stats.numfactor == before &&
                      ludat_isfactored(obj->factor);
    const std::vector<double> v = interleaved(
        budget, [&] { return percall(reps, factorbasis); },
        [&] {
          return percall(reps, [&] {
            ludat_invalidate(obj->factor);
            factorbasis();
          });
        });
    bsimplex_free(&obj);
    Row row{name, p.m, t[0], t[1], v[0], v[1], gc};
    rows.push_back(row);
    std::printf("%-10s %7d %8lld | %10.1f %10.1f %6.3f | %10.1f %10.1f %6.3f | %3d%s\n",
                name.c_str(), p.m, static_cast<long long>(p.b.nnz()), 1e6 * row.ours,
                1e6 * row.klu, row.ours / row.klu, 1e6 * row.verify, 1e6 * row.refactor,
                row.verify / row.refactor, gc, kept ? "" : "  (the object did not keep its factor)");
  }

  std::vector<double> ours, klu, ratio, vratio;
  int32_t compacted = 0;
  double worstv = 0.0;
  std::string worstname;
  for (const Row &r : rows) {
    ours.push_back(r.ours);
    klu.push_back(r.klu);
    ratio.push_back(r.ours / r.klu);
    vratio.push_back(r.verify / r.refactor);
    compacted += r.gc > 0;
    if (r.verify / r.refactor > worstv) worstv = r.verify / r.refactor, worstname = r.name;
  }
  std::printf(
      "\n%zu bases\nfactor + computexb + computey / KLU analyze + factor + 2 solves: geometric mean "
      "of the ratios %.3f; shifted geometric means ours %.1f us, klu %.1f us, ratio %.3f\n",
      rows.size(), sgm(ratio, 0.0), 1e6 * sgm(ours, 1e-5), 1e6 * sgm(klu, 1e-5),
      sgm(ours, 1e-5) / sgm(klu, 1e-5));
  std::printf("bases whose first factorization compacted the storage: %d\n", compacted);
  std::printf("re-verify / refactor: geometric mean %.3f, largest %.3f (%s)\n", sgm(vratio, 0.0),
              worstv, worstname.c_str());
  return 0;
}
