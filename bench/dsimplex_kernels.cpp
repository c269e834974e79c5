// The dual simplex's per-iteration kernels on the optimal bases of the
// larger netlib LPs, each written by Clp run as a process (bench/lubases.sh),
// with random leaving rows: the backward solve of the leaving row, the pivot
// row formed row-wise through the row copy (dsimplex_pivotrow) against a
// column-wise sweep of dot products over the nonbasic columns, split by
// whether the row walk stays in list mode or passes 0.4 n columns and turns
// dense, and the ratio test (both passes, bound flipping on) per scanned
// entry. There is no peer at kernel level: the table gives the times and the
// column/row ratio on each side of the switch.
//
// Usage: bench_dsimplex_kernels [benchmark flags] [--bases=DIR] [--netlib=DIR]
//                               [--min-rows=M] [--rows=K]
// DIR of the bases defaults to build/release/bench/lubases beside this
// program's source; problems of at least M rows (default 500) are measured,
// with K random leaving rows each (default 200).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <kovra.h>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "math/mathenv.h"
#include "cpub/bufenv.h"
#include "simplex/dsimplexratio.h"
#include "simplex/dsimplexrow.h"
#include "simplex/simplex.h"
#include "simplex/usimplexfac.h"
#include "lubasis.h"
#include "netlibfiles.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string flag(int argc, char **argv, const char *name, const std::string &dflt) {
  const size_t len = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], name, len) && argv[i][len] == '=') return argv[i] + len + 1;
  return dflt;
}

struct Work {
  std::vector<int32_t> idx, mark;
  std::vector<double> val;
  dsimplex_vec v{};
  explicit Work(int32_t n) : idx(n + 1), mark(n + 1), val(n + 1) {
    v = dsimplex_vec{0, idx.data(), mark.data(), val.data()};
  }
  void clear(int32_t n) {
    if (v.nnz == n || v.nnz > n / 3) {
      std::fill(val.begin(), val.end(), 0.0), std::fill(mark.begin(), mark.end(), 0);
    } else {
      for (int32_t t = 0; t < v.nnz; ++t) val[idx[t]] = 0.0, mark[idx[t]] = 0;
    }
    v.nnz = 0;
  }
};

struct Times {
  double btran = 0, rowsparse = 0, colsparse = 0, rowdense = 0, coldense = 0, ratio = 0;
  int64_t nsparse = 0, ndense = 0, nrows = 0, scanned = 0;
};

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Least time of three runs of f.
template <typename F>
double least(F f) {
  double best = 1e300;
  for (int r = 0; r < 3; ++r) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

bool measure(const std::string &mps, const std::string &bas, int32_t minrows, int32_t rows,
             Times &out, std::string &name, int32_t &mout, int32_t &nout) {
  lubasis::Basis b;
  std::vector<lubasis::Column> cols;
  int32_t n = 0;
  const bool ok = lubasis::withproblem(mps, [&](kvrtask_t task) {
    if (!lubasis::load(task, bas, b)) return false;
    KVR_getnumvar(task, &n);
    for (int32_t j = 0; j < n; ++j) cols.push_back(lubasis::column(task, j));
    return true;
  });
  if (!ok || b.m < minrows) return false;
  const int32_t m = b.m;
  mout = m, nout = n;
  sysenv *sys = sysenv_create(1, 1, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *buf = bufenv_create(sys, 64, 0);
  mathenv *menv = mathenv_create(sys, buf);
  std::vector<int64_t> ends(n);
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (int32_t j = 0; j < n; ++j) {
    for (const auto &[i, v] : cols[j]) sub.push_back(i), val.push_back(v);
    ends[j] = static_cast<int64_t>(sub.size());
  }
  spmat *A = spmat_create(sys, menv, std::max(n, 1), std::max(m, 1));
  spmat_allocpool("bench", __LINE__, A, static_cast<int64_t>(sub.size()) + 1);
  spmat_setnvec(A, n);
  spmat_setvlen(A, m);
  spmat_loadends(A, ends.data(), sub.data(), val.data());
  spmat *At = nullptr;
  spmat_transpose(A, nullptr, 0, 0, &At);
  std::vector<int32_t> basis(m), skx(n, SIMPLEX_SK_LO), fill(m);
  for (int32_t k = 0; k < m; ++k) {
    const int32_t c = b.cols[k];
    basis[k] = c >= 0 ? m + c : -1 - c;
    if (c >= 0) skx[c] = SIMPLEX_SK_BS;
  }
  simplex_param param;
  simplex_defaultparam(&param);
  simplex_info info{};
  simplex_resetinfo(sys, &info);
  info.curkind = 2;
  lu *o = nullptr;
  ludat_create(sys, m, m, &o);
  bool good = usimplex_factor(sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr) == 0;
  if (good) {
    dsimplex_buildrowcopy(sys, &param, &info, m, n, A, At, fill.data(), skx.data());
    std::vector<int32_t> iw(4 * m + 4, 0);
    std::vector<double> dw(2 * m + 2, 0.0);
    dsimplex_luwork lw{static_cast<int64_t>(iw.size()), iw.data(), static_cast<int64_t>(dw.size()), dw.data()};
    std::mt19937 gen(1);
    std::uniform_int_distribution<int32_t> pick(0, m - 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Reduced costs and values of a dual feasible point for the ratio test.
    std::vector<double> dx(n), xx(n, 0.0), blx(n, 0.0), bux(n, 1.0), dc(m, 0.0), xc(m, 0.0);
    std::vector<double> blc(m, -1.0), buc(m, 1.0);
    std::vector<int32_t> bkx(n, SIMPLEX_BK_RA), bkc(m, SIMPLEX_BK_RA), skc(m, SIMPLEX_SK_BS);
    for (int32_t k = 0; k < m; ++k)
      if (basis[k] >= m) skc[k] = SIMPLEX_SK_LO;  // a basic structural leaves a logical out
    for (int32_t k = 0; k < m; ++k)
      if (basis[k] < m) skc[basis[k]] = SIMPLEX_SK_BS;
    for (int32_t j = 0; j < n; ++j) dx[j] = skx[j] == SIMPLEX_SK_BS ? 0.0 : u(gen);
    for (int32_t i = 0; i < m; ++i) dc[i] = skc[i] == SIMPLEX_SK_BS ? 0.0 : u(gen);
    std::vector<int32_t> cidx(m + n + 1), walk(2 * (m + n) + 4);
    std::vector<double> ch(m + n + 1), ct(m + n + 1), cl(m + n + 1);
    Work rhs(m), rho(m), alpha(n);
    std::vector<double> colrow(n);
    for (int32_t t = 0; t < rows; ++t) {
      const int32_t r = pick(gen);
      const double s = u(gen) < 0.5 ? -1.0 : 1.0;
      // The backward solve.
      out.btran += least([&] {
        rho.clear(m);
        rhs.val[r] = s, rhs.idx[0] = r, rhs.v.nnz = 1;
        dsimplex_btranrow(sys, &param, &info, 0, o, &rhs.v, &rho.v, &lw);
      });
      // Row-wise pivot row.
      int32_t count = 0;
      const double trow = least([&] {
        alpha.clear(n);
        dsimplex_pivotrow(sys, &param, &info, m, n, A, At, fill.data(), skx.data(), &rho.v,
                          &alpha.v, 0, nullptr);
        count = alpha.v.nnz;
      });
      // Column-wise: one dot product per nonbasic column.
      const double tcol = least([&] {
        for (int32_t j = 0; j < n; ++j)
          colrow[j] = skx[j] == SIMPLEX_SK_BS ? 0.0 : spmat_dotvec(A, j, rho.val.data());
      });
      benchmark::DoNotOptimize(colrow.data());
      if (count == n) {
        out.rowdense += trow, out.coldense += tcol, ++out.ndense;
      } else {
        out.rowsparse += trow, out.colsparse += tcol, ++out.nsparse;
      }
      // The ratio test over the row (state 3, bound flipping on).
      const dsimplex_half slacks{skc.data(), bkc.data(), blc.data(), buc.data(), xc.data(), dc.data(), nullptr};
      const dsimplex_half colsh{skx.data(), bkx.data(), blx.data(), bux.data(), xx.data(), dx.data(), nullptr};
      const dsimplex_ratiotol tol{1e-6, 1e-6, 1e-7, 1e-7, 0.5};
      dsimplex_candlist list{m + n + 1, cidx.data(), ch.data(), ct.data(), cl.data()};
      out.ratio += least([&] {
        dsimplex_ratiostate rs{};
        minratio_slacks(sys, &param, &info, m, n, &tol, &slacks, SIMPLEX_SOL_DFEAS, &rho.v, 0.0,
                        1, 0, 0, nullptr, &list, &rs);
        int32_t q = 0, nflip = 0, top = 0;
        double step = 0.0;
        minratio_columns(sys, &param, &info, A, m, n, &tol, &colsh, &slacks, SIMPLEX_SOL_DFEAS,
                         &rho.v, &alpha.v, basis[r], s < 0.0, 1, 0, &list, &rs, walk.data(), &q,
                         &step, &nflip, &top);
        benchmark::DoNotOptimize(q);
      });
      out.scanned += rho.v.nnz + (count == n ? n : count);
      ++out.nrows;
      alpha.clear(n);
    }
  }
  name = b.name.empty() ? mps : b.name;
  ludat_free(&o);
  spmat_free(&At);
  spmat_free(&A);
  mathenv_destroy(&menv);
  bufenv_destroy(&buf);
  sysenv_destroy(&sys);
  return good;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::string netlib = flag(argc, argv, "--netlib", "");
  if (netlib.empty()) netlib = netlibfiles::dir();
  const std::string bases = flag(argc, argv, "--bases",
                                 std::string(KOVRA_SOURCE_DIR) + "/build/release/bench/lubases");
  const int32_t minrows = std::atoi(flag(argc, argv, "--min-rows", "500").c_str());
  const int32_t rows = std::atoi(flag(argc, argv, "--rows", "200").c_str());
  std::printf("%-10s %6s %6s %9s %9s %9s %6s %9s %9s %6s %9s\n", "problem", "m", "n",
              "btran us", "row us", "col us", "col/row", "rowD us", "colD us", "colD/rD",
              "ratio ns");
  Times all;
  for (const std::string &stem : netlibfiles::names(netlib)) {
    const std::string p = netlib + "/" + stem + ".mps.gz";
    const std::string bas = bases + "/" + stem + ".bas";
    if (!std::ifstream(bas).good()) continue;
    Times t;
    std::string name;
    int32_t m = 0, n = 0;
    if (!measure(p, bas, minrows, rows, t, name, m, n)) continue;
    auto us = [](double s, int64_t k) { return k ? 1e6 * s / static_cast<double>(k) : 0.0; };
    std::printf("%-10s %6d %6d %9.2f %9.2f %9.2f %6.2f %9.2f %9.2f %6.2f %9.2f\n", stem.c_str(),
                m, n, us(t.btran, t.nrows), us(t.rowsparse, t.nsparse), us(t.colsparse, t.nsparse),
                t.rowsparse > 0 ? t.colsparse / t.rowsparse : 0.0, us(t.rowdense, t.ndense),
                us(t.coldense, t.ndense), t.rowdense > 0 ? t.coldense / t.rowdense : 0.0,
                t.scanned ? 1e9 * t.ratio / static_cast<double>(t.scanned) : 0.0);
    all.btran += t.btran, all.rowsparse += t.rowsparse, all.colsparse += t.colsparse;
    all.rowdense += t.rowdense, all.coldense += t.coldense, all.ratio += t.ratio;
    all.nsparse += t.nsparse, all.ndense += t.ndense, all.nrows += t.nrows, all.scanned += t.scanned;
  }
  std::printf("all: %lld rows (%lld list mode, %lld dense); column-wise / row-wise: %.2f in list "
              "mode, %.2f in dense mode; ratio test %.2f ns per scanned entry\n",
              static_cast<long long>(all.nrows), static_cast<long long>(all.nsparse),
              static_cast<long long>(all.ndense),
              all.rowsparse > 0 ? all.colsparse / all.rowsparse : 0.0,
              all.rowdense > 0 ? all.coldense / all.rowdense : 0.0,
              all.scanned ? 1e9 * all.ratio / static_cast<double>(all.scanned) : 0.0);
  return 0;
}
