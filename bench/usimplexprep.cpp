// The classic simplex's preparation kernels on the netlib matrices:
//
// match: usimplex_crashmatch (the crash's maximum transversal over all rows
//   and columns) against SuiteSparse BTF's btf_maxtrans on the same
//   column-wise pattern, interleaved in one run, the least CPU time of the
//   repeated runs counting. The transversal sizes must agree (both are
//   maximum); the orders of ours are reset before each run, inside the time.
// scale: usimplex_scalefactors plus usimplex_scale of the problem (factors
//   chosen and applied), in ns per nonzero, with the spread max|a| / min|a|
//   of the matrix before and after; unscaling between runs is not timed.
//
// Usage: bench_usimplexprep [--netlib=DIR] [--problems=a,b] [--time=SECONDS]
// The problems come from --netlib, $KOVRA_NETLIB or the shared data folder.
#include <btf.h>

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
#include "lubasis.h"
#include "math/mathenv.h"
#include "netlibfiles.h"
#include "simplex/simplex.h"
#include "simplex/usimplexcrash.h"
#include "simplex/usimplexscale.h"

namespace {

// Each problem goes through the public interface into plain column arrays, and from there into the
// library's internal matrix store and its transpose. BTF works on the plain arrays and our kernels
// on the store, so both sides see the same pattern. Matching is measured first; scaling then runs
// on the same store, with every round undone before the next. Per-problem figures are collected
// for the closing means and median, and a difference in matching size decides the exit code.
struct Problem {
  std::string name;
  int32_t m = 0, n = 0;
  std::vector<int64_t> ends;
  // The same column layout in two forms: ap has n + 1 offsets from a leading 0 for BTF, ends has
  // only the n end offsets for spmat_loadends. Columns of 2 and 3 entries give ap 0, 2, 5 and ends
  // 2, 5.
  std::vector<int32_t> ap, sub, bkc, bkx;
  std::vector<double> val, cc, c, blc, buc, blx, bux;
};

bool read(const std::string &path, const std::string &name, Problem &p) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return false;
  // From here failures only clear ok, so that the cleanup at the end still runs.
  bool ok = KVR_maketask(env, 0, 0, &task) == KVR_RES_OK;
  if (ok) KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  ok = ok && KVR_readdata(task, path.c_str()) == KVR_RES_OK;
  if (ok) {
    p.name = name;
    KVR_getnumcon(task, &p.m);
    KVR_getnumvar(task, &p.n);
    // No costs on rows are read, so cc stays zero; it exists because the scaling calls take it
    // beside c.
    p.bkc.resize(p.m), p.blc.resize(p.m), p.buc.resize(p.m), p.cc.assign(p.m, 0.0);
    p.bkx.resize(p.n), p.blx.resize(p.n), p.bux.resize(p.n), p.c.resize(p.n);
    KVR_getconboundslice(task, 0, p.m, p.bkc.data(), p.blc.data(), p.buc.data());
    KVR_getvarboundslice(task, 0, p.n, p.bkx.data(), p.blx.data(), p.bux.data());
    KVR_getc(task, p.c.data());
    p.ap.push_back(0);
    for (int32_t j = 0; j < p.n; ++j) {
      for (const auto &[i, v] : lubasis::column(task, j)) p.sub.push_back(i), p.val.push_back(v);
      p.ends.push_back(static_cast<int64_t>(p.sub.size()));
      // BTF's int interface needs 32-bit offsets, so the nonzero count must fit in int32_t.
      p.ap.push_back(static_cast<int32_t>(p.sub.size()));
    }
  }
  // The task goes before the environment it lives in; it is still null when its creation failed.
  if (task) KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return ok;
}

// The library's context and the problem's two stores.
struct Ours {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  spmat *A = nullptr, *At = nullptr;
  explicit Ours(const Problem &p) {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    A = spmat_create(sys, menv, std::max(p.n, 1), std::max(p.m, 1));
    // The extra entry keeps the requested size above zero for a matrix without nonzeros.
    spmat_allocpool("bench", __LINE__, A, static_cast<int64_t>(p.sub.size()) + 1);
    spmat_setnvec(A, p.n);
    spmat_setvlen(A, p.m);
    spmat_loadends(A, p.ends.data(), p.sub.data(), p.val.data());
    // The transpose is taken from A, so A must be loaded by now; scaling and unscaling get both
    // stores.
    spmat_transpose(A, nullptr, 0, 0, &At);
  }
  // The matrices are released before the environments they were created with.
  ~Ours() {
    spmat_free(&A);
    spmat_free(&At);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
};

// Stored zeros are skipped, and lo == 0.0 means that no nonzero has been seen yet. Values -4, 0
// and 0.5 give 4 / 0.5 = 8; a matrix without nonzeros gives 0.
double spread(const spmat *a) {
  double hi = 0.0, lo = 0.0;
  for (int32_t j = 0; j < spmat_getnvec(a); ++j)
    for (int64_t t = a->ptrb[j]; t < a->ptre[j]; ++t) {
      const double v = std::fabs(a->val[t]);
      if (v == 0.0) continue;
      hi = std::max(hi, v);
      lo = lo == 0.0 ? v : std::min(lo, v);
    }
  return lo > 0.0 ? hi / lo : 0.0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir;
  std::vector<std::string> only;
  double budget = 0.05;
  for (int32_t i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--netlib=", 0) == 0) dir = a.substr(9);
    else if (a.rfind("--problems=", 0) == 0) only = netlibfiles::items(a.substr(11));
    else if (a.rfind("--time=", 0) == 0) budget = std::atof(a.c_str() + 7);
  }
  if (dir.empty()) dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_usimplexprep: no netlib folder (set KOVRA_NETLIB)\n");
    return 1;
  }
  std::printf("%-10s %7s %7s %8s | %6s %6s | %10s %10s %6s | %9s %10s %10s\n", "problem", "m", "n",
              "nnz", "ours", "btf", "ours us", "btf us", "ratio", "scale ns", "spread", "scaled");
  std::vector<double> ratios, tours, tbtf, nsper;
  int32_t disagree = 0, count = 0;
  for (const std::string &name : netlibfiles::names(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    Problem p;
    // Unreadable and empty problems are passed over silently and do not enter the count.
    if (!read(dir + "/" + name + ".mps.gz", name, p) || p.n == 0 || p.m == 0) continue;
    Ours o(p);
    const int32_t m = p.m, n = p.n;
    // The integer workspace has 5m + n + 2 entries: for m = 3 and n = 5 that is 22.
    std::vector<int32_t> rowperm(m), rowpos(m), cand(n), iwork(m + n + 4 * m + 2);
    std::vector<int32_t> match(m), work(5 * n);
    int32_t kours = 0, kbtf = 0;
    // Both lambdas return their own elapsed time and leave the matching size of their latest run
    // in kours or kbtf.
    auto ours = [&] {
      const double t0 = interleave::seconds();
      for (int32_t i = 0; i < m; ++i) rowperm[i] = rowpos[i] = i;
      for (int32_t j = 0; j < n; ++j) cand[j] = j;
      kours = usimplex_crashmatch(o.sys, o.A, m, rowperm.data(), rowpos.data(), n, cand.data(),
                                  static_cast<int64_t>(iwork.size()), iwork.data());
      return interleave::seconds() - t0;
    };
    auto btf = [&] {
      double w = 0.0;
      const double t0 = interleave::seconds();
      // A work limit of 0.0 means no limit for BTF; with a limit the search could stop short of a
      // maximum matching and the sizes would not be comparable.
      kbtf = btf_maxtrans(m, n, p.ap.data(), p.sub.data(), 0.0, &w, match.data(), work.data());
      return interleave::seconds() - t0;
    };
    const std::vector<double> t = interleave::interleaved(budget, ours, btf);
    if (kours != kbtf) ++disagree;
    // Scaling: choose and apply, then undo untimed.
    simplex_param param;
    simplex_defaultparam(&param);
    simplex_info info{};
    simplex_resetinfo(o.sys, &info);
    // Costs and bounds are copied because the scaling calls work on them in place.
    std::vector<double> r(m), s(n), dw(3 * m + 2 * n), blc = p.blc, buc = p.buc, blx = p.blx,
                                                      bux = p.bux, c = p.c, cc = p.cc;
    std::vector<int32_t> iw(m);
    // Zero vectors fill the remaining row and column arguments. Several arguments share one array,
    // so a write through one shows in the others.
    std::vector<double> zm(m), zn(n);
    const double before = spread(o.A);
    double after = before, best = 1e30;
    // The number of rounds is fixed, independent of the time budget, and the fastest one counts.
    for (int32_t rep = 0; rep < 5; ++rep) {
      int32_t scaled = 0;
      double omega = 1.0, cfix = 0.0;
      const double t0 = interleave::seconds();
      usimplex_scalefactors(o.sys, &param, m, n, cc.data(), c.data(), o.A, o.At, p.bkc.data(),
                            blc.data(), buc.data(), p.bkx.data(), blx.data(), bux.data(), &scaled,
                            &omega, r.data(), s.data(), m, iw.data(), 3 * m + 2 * n, dw.data());
      // Applies the scaled flag, omega, r and s that usimplex_scalefactors has just set, so the
      // two calls must stay in this order.
      usimplex_scale(o.sys, &param, &info, m, n, omega, &cfix, cc.data(), c.data(), o.A, o.At,
                     p.bkc.data(), blc.data(), buc.data(), p.bkx.data(), blx.data(), bux.data(),
                     zm.data(), zn.data(), zm.data(), zm.data(), zm.data(), zn.data(), zn.data(),
                     scaled, 0, r.data(), s.data());
      best = std::min(best, interleave::seconds() - t0);
      after = spread(o.A);
      // Takes the same factors back out; without this the next round would choose factors for data
      // already scaled.
      usimplex_unscale(o.sys, &param, &info, m, n, omega, &cfix, cc.data(), c.data(), o.A, o.At,
                       p.bkc.data(), blc.data(), buc.data(), p.bkx.data(), blx.data(), bux.data(),
                       zm.data(), zn.data(), zm.data(), zm.data(), zm.data(), zn.data(), zn.data(),
                       scaled, r.data(), s.data());
    }
    const double nnz = static_cast<double>(p.sub.size());
    std::printf("%-10s %7d %7d %8.0f | %6d %6d | %10.2f %10.2f %6.3f | %9.2f %10.3g %10.3g%s\n",
                name.c_str(), m, n, nnz, kours, kbtf, 1e6 * t[0], 1e6 * t[1], t[0] / t[1],
                1e9 * best / nnz, before, after, kours == kbtf ? "" : "  (sizes differ)");
    std::fflush(stdout);
    ratios.push_back(t[0] / t[1]);
    tours.push_back(t[0]);
    tbtf.push_back(t[1]);
    nsper.push_back(1e9 * best / nnz);
    ++count;
  }
  double g = 0.0;
  // Averaging logarithms makes opposite ratios cancel: 0.5 and 2 sum to 0, giving a mean of 1.
  for (double x : ratios) g += std::log(x);
  std::printf("\n%d problems, transversal sizes differ on %d\n", count, disagree);
  std::printf("match: geometric mean of ratios ours/btf %.3f; shifted geometric means (10 us) "
              "ours %.2f us, btf %.2f us\n",
              count ? std::exp(g / count) : 0.0, 1e6 * interleave::sgm(tours, 1e-5),
              1e6 * interleave::sgm(tbtf, 1e-5));
  std::printf("scale: median %.2f ns per nonzero\n", [&] {
    std::vector<double> v = nsper;
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values, index 2 of 4.
    return v.empty() ? 0.0 : v[v.size() / 2];
  }());
  // Exit code 2 marks differing sizes, apart from 1 for a missing folder.
  return disagree == 0 ? 0 : 2;
}
