// The clean-up pass as a warm re-solve against Clp's warm-started dual
// simplex on the netlib LPs. Each problem is solved once from the slack
// basis by our dual simplex; then the right-hand side of 1 % of its rows
// (every hundredth, at least one) moves by 1e-3 relative. Ours:
// simplex_cleanandoptimize with hot start 9 from the old optimal basis,
// values and duals (the time is that call's; the old basis is factored
// before the clock starts). Clp: `clp CHANGED -basisIn OLD -dualsimplex`
// as a process, its printed time; OLD is the old basis in MPS basis form.
// The two alternate problem by problem, in rounds (least time counts).
//
// Usage: bench_simplexclean [--netlib=DIR] [--problems=a,b] [--rounds=N]
// The table gives iterations and seconds of both and whether the outcomes
// agree (the same objective, or both infeasible after the change); the
// summary the geometric mean of the ratios ours / Clp and the
// shifted geometric means of the times (shift 10 ms).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexstart.h"
#include "simplex/simplex.h"
#include "simplex/simplexclean.h"
#include "simplex/simplexcleanopt.h"
#include "simplex/usimplexfac.h"

namespace {

struct Data {
  int32_t m = 0, n = 0;
  std::vector<int64_t> ends;
  std::vector<int32_t> sub, bkc, bkx;
  std::vector<double> val, blc, buc, blx, bux, cx, nblc, nbuc;  // n*: the changed row bounds
  std::vector<std::string> rows, cols;
  double cfix = 0.0;
};

// Reads the problem and writes the changed one to `changed`.
bool readdata(const std::string &file, const std::string &changed, Data &d) {
  return lubasis::withproblem(file, [&](kvrtask_t task) {
    KVR_getnumcon(task, &d.m);
    KVR_getnumvar(task, &d.n);
    d.bkc.resize(d.m), d.blc.resize(d.m), d.buc.resize(d.m);
    d.bkx.resize(d.n), d.blx.resize(d.n), d.bux.resize(d.n), d.cx.resize(d.n);
    char name[1024];
    for (int32_t i = 0; i < d.m; ++i) {
      KVR_getconbound(task, i, &d.bkc[i], &d.blc[i], &d.buc[i]);
      KVR_getconname(task, i, sizeof name, name);
      d.rows.emplace_back(name);
    }
    for (int32_t j = 0; j < d.n; ++j) {
      KVR_getvarbound(task, j, &d.bkx[j], &d.blx[j], &d.bux[j]);
      KVR_getcj(task, j, &d.cx[j]);
      KVR_getvarname(task, j, sizeof name, name);
      d.cols.emplace_back(name);
      for (const auto &[i, v] : lubasis::column(task, j)) d.sub.push_back(i), d.val.push_back(v);
      d.ends.push_back(static_cast<int64_t>(d.sub.size()));
    }
    KVR_getcfix(task, &d.cfix);
    d.nblc = d.blc, d.nbuc = d.buc;
    auto shift = [](double b) { return std::fabs(b) < 1e30 ? b + 1e-3 * std::max(std::fabs(b), 1.0) : b; };
    for (int32_t i = 0; i < d.m; i += 100) {
      d.nblc[i] = shift(d.blc[i]);
      d.nbuc[i] = shift(d.buc[i]);
      KVR_putconbound(task, i, d.bkc[i], d.nblc[i], d.nbuc[i]);
    }
    KVR_putintparam(task, KVR_IPAR_WRITE_GENERIC_NAMES, KVR_OFF);
    return d.m > 0 && KVR_writedata(task, changed.c_str()) == KVR_RES_OK;
  });
}

struct Result {
  bool ok = false;
  bool infeasible = false;  // ended with a certificate of primal infeasibility
  int32_t iters = 0;
  double secs = 1e30, obj = NAN;
  std::string status;  // how a failed run ended
};

// One context with the problem, the old optimum and its basis.
struct Ours {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  spmat *A = nullptr, *At = nullptr;
  int32_t m = 0, n = 0;
  std::vector<int32_t> skc, skx, basis;
  std::vector<double> cc, xc, xx, y, slc, suc, slx, sux;
  bool ok = false;

  explicit Ours(const Data &d) : m(d.m), n(d.n) {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    A = spmat_create(sys, menv, std::max(n, 1), std::max(m, 1));
    spmat_allocpool("b", __LINE__, A, static_cast<int64_t>(d.sub.size()) + 1);
    spmat_setnvec(A, n);
    spmat_setvlen(A, m);
    spmat_loadends(A, d.ends.data(), d.sub.data(), d.val.data());
    spmat_transpose(A, nullptr, 0, 0, &At);
    cc.assign(m, 0.0);
    skc.assign(m, 0), skx.assign(n, 0), basis.assign(m, 0);
    xc.assign(m, 0.0), xx.assign(n, 0.0), y.assign(m, 0.0), slc.assign(m, 0.0);
    suc.assign(m, 0.0), slx.assign(n, 0.0), sux.assign(n, 0.0);
    // The old optimum from the slack basis.
    simplex_param param = defaults();
    simplex_info info{};
    simplex_resetinfo(sys, &info);
    std::vector<double> cx = d.cx, xb(m), wc(m, 1.0), wx(n, 1.0);
    lu *o = nullptr;
    ludat_create(sys, m, m, &o);
    int64_t i1, i2, d1, d2;
    dsimplex_worksize(m, n, &i1, &i2, &d1, &d2);
    std::vector<int32_t> iw1(i1), iw2(i2);
    std::vector<double> dw1(d1), dw2(d2);
    int32_t prosta = 0, solsta = 0, selmode = 2;
    dsimplex_data dd{sys, nullptr, &param, &info, 1, 1, 1.0, 0.0, 0, m, n, 0, nullptr,
                     cc.data(), cx.data(), A, At, d.bkc.data(), d.blc.data(), d.buc.data(),
                     d.bkx.data(), d.blx.data(), d.bux.data(), &prosta, &solsta, skc.data(),
                     skx.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
                     slx.data(), sux.data(), basis.data(), xb.data(), &selmode, wc.data(),
                     wx.data(), o, nullptr, nullptr, i1, iw1.data(), i2, iw2.data(), d1,
                     dw1.data(), d2, dw2.data()};
    dsimplex_optimize(&dd);
    ok = info.resp == 0 && solsta == SIMPLEX_SOL_OPTIMAL;
    ludat_free(&o);
  }
  ~Ours() {
    spmat_free(&At);
    spmat_free(&A);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  static simplex_param defaults() {
    simplex_param p;
    simplex_defaultparam(&p);
    p.primalphaseone = p.dualphaseone = 0;
    p.lowerobjcut = p.upperobjcut = 0.0;
    p.eliminatormaxfill = 0;
    return p;
  }
  // The clean-up from the old optimum on the changed bounds.
  Result resolve(const Data &d) {
    Result res;
    simplex_param param = defaults();
    param.hotstart = 9;
    simplex_info info{};
    simplex_resetinfo(sys, &info);
    std::vector<int32_t> kc = skc, kx = skx;
    std::vector<double> vc = xc, vx = xx, vy = y, lc = slc, uc = suc, lx = slx, ux = sux, xb(m),
                        wc(m, 1.0), wx(n, 1.0), cx = d.cx;
    bsimplex *bs = bsimplex_create(sys, &param, m);
    std::copy(basis.begin(), basis.end(), bsimplex_getbasis(bs));
    lu *o = nullptr;
    ludat_create(sys, m, m, &o);
    usimplex_factor(sys, m, n, A, basis.data(), o, 0, nullptr, 0, nullptr);
    int32_t w[4];
    simplex_worksize(sys, nullptr, m, n, &w[0], &w[1], &w[2], &w[3]);
    std::vector<int32_t> iw1(w[0]), iw2(w[1]);
    std::vector<double> dw1(w[2]), dw2(w[3]);
    int32_t prosta = 0, solsta = 0;
    const double t0 = interleave::seconds();
    simplex_cleanandoptimize(sys, menv, &param, &info, m, n, 1.0, 0.0, nullptr, nullptr,
                             cc.data(), cx.data(), A, At, d.bkc.data(), d.nblc.data(),
                             d.nbuc.data(), d.bkx.data(), d.blx.data(), d.bux.data(),
                             SIMPLEX_SOL_OPTIMAL, &prosta, &solsta, kc.data(), kx.data(),
                             vc.data(), vx.data(), vy.data(), lc.data(), uc.data(), lx.data(),
                             ux.data(), bs, xb.data(), wc.data(), wx.data(), o, nullptr, nullptr,
                             w[0], iw1.data(), w[1], iw2.data(), w[2], dw1.data(), w[3],
                             dw2.data(), 0);
    res.secs = interleave::seconds() - t0;
    res.iters = info.kindcount[1].iter + info.kindcount[2].iter;
    res.infeasible = info.resp == 0 && solsta == SIMPLEX_SOL_PRIMCER;
    res.ok = (info.resp == 0 && solsta == SIMPLEX_SOL_OPTIMAL) || res.infeasible;
    res.status = "resp " + std::to_string(info.resp) + " solsta " + std::to_string(solsta);
    double z = d.cfix;
    for (int32_t j = 0; j < n; ++j) z += d.cx[j] * vx[j];
    res.obj = z;
    ludat_free(&o);
    bsimplex_free(&bs);
    return res;
  }
  // The old basis in MPS basis form: basic columns paired with nonbasic
  // rows (XU / XL by the row's side), nonbasic columns at the upper bound UL.
  bool writebasis(const Data &d, const std::string &file) const {
    std::ofstream out(file);
    out << "NAME\n";
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] != SIMPLEX_SK_BS) rows.push_back(i);
    size_t r = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_BS) {
        if (r >= rows.size()) return false;
        const int32_t i = rows[r++];
        out << (skc[i] == SIMPLEX_SK_UP ? " XU " : " XL ") << d.cols[j] << " " << d.rows[i]
            << "\n";
      } else if (skx[j] == SIMPLEX_SK_UP) {
        out << " UL " << d.cols[j] << "\n";
      }
    }
    out << "ENDATA\n";
    return r == rows.size() && static_cast<bool>(out);
  }
};

Result solveclp(const std::string &file, const std::string &bas) {
  Result res;
  const std::string out = interleave::capture("clp " + file + " -basisIn " + bas + " -dualsimplex 2>&1");
  const size_t inf = out.find("PrimalInfeasible objective ");
  if (inf != std::string::npos) {
    double obj = 0.0, secs = 0.0;
    int iters = 0;
    if (std::sscanf(out.c_str() + inf, "PrimalInfeasible objective %lf - %d iterations time %lf",
                    &obj, &iters, &secs) == 3)
      res.ok = res.infeasible = true, res.iters = iters, res.secs = secs;
    return res;
  }
  const size_t at = out.find("Optimal objective ");
  if (at == std::string::npos) {
    const size_t p = out.find("Problem is ");
    res.status = p == std::string::npos ? "no answer" : out.substr(p, out.find('\n', p) - p);
    return res;
  }
  double obj = 0.0, secs = 0.0;
  int iters = 0;
  if (std::sscanf(out.c_str() + at, "Optimal objective %lf - %d iterations time %lf", &obj,
                  &iters, &secs) == 3)
    res.ok = true, res.obj = obj, res.iters = iters, res.secs = secs;
  return res;
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::string dir = netlibfiles::dir();
  std::vector<std::string> problems;
  int32_t rounds = 3;
  for (int32_t i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--netlib=", 0) == 0) dir = a.substr(9);
    if (a.rfind("--problems=", 0) == 0) problems = netlibfiles::items(a.substr(11));
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
  }
  if (dir.empty()) {
    std::fprintf(stderr, "bench_simplexclean: no netlib folder\n");
    return 1;
  }
  if (problems.empty())
    for (const auto &[name, v] : netlibfiles::optima(dir)) problems.push_back(name);
  const bool haveclp = std::system("command -v clp > /dev/null 2>&1") == 0;
  std::printf("%-10s %8s %8s %9s %9s %8s %s\n", "problem", "it ours", "it clp", "s ours",
              "s clp", "ratio", "objectives");
  std::vector<double> to, tc, ratios;
  const std::string file = "/tmp/kovra-simplexclean-bench.mps",
                    bas = "/tmp/kovra-simplexclean-bench.bas";
  for (const std::string &name : problems) {
    Data d;
    if (!readdata(dir + "/" + name + ".mps.gz", file, d)) continue;
    Ours ours(d);
    if (!ours.ok || !ours.writebasis(d, bas)) {
      std::printf("%-10s (no old optimum)\n", name.c_str());
      continue;
    }
    Result a, b;
    for (int32_t k = 0; k < rounds; ++k) {
      const Result x = ours.resolve(d);
      if (x.secs < a.secs || (!a.ok && k == 0)) a = x;
      if (haveclp) {
        const Result y = solveclp(file, bas);
        if ((y.ok && y.secs < b.secs) || (!b.ok && k == 0)) b = y;
      }
    }
    const bool agree =
        a.ok && b.ok && a.infeasible == b.infeasible &&
        (a.infeasible || std::fabs(a.obj - b.obj) <= 1e-6 * (1.0 + std::fabs(b.obj)));
    // Clp prints its time in milliseconds: a zero counts as one.
    const double clpsecs = b.ok ? std::max(b.secs, 0.001) : NAN;
    if (agree) {
      to.push_back(a.secs), tc.push_back(clpsecs);
      ratios.push_back(std::max(a.secs, 1e-6) / clpsecs);
    }
    std::printf("%-10s %8d %8d %9.4f %9.4f %8.3f %s\n", name.c_str(), a.iters, b.ok ? b.iters : -1,
                a.secs, b.ok ? b.secs : NAN, agree ? ratios.back() : NAN,
                agree ? (a.infeasible ? "agree (infeasible)" : "agree")
                      : (a.ok ? (b.ok ? "differ" : ("clp: " + b.status).c_str())
                              : ("ours: " + a.status + ", clp: " + (b.ok ? "optimal" : b.status)).c_str()));
    std::fflush(stdout);
  }
  if (!ratios.empty()) {
    double lg = 0.0;
    for (double r : ratios) lg += std::log(r);
    std::printf("over %zu problems: geometric mean of ours / clp %.3f; shifted geometric means "
                "(10 ms) ours %.4f s, clp %.4f s\n",
                ratios.size(), std::exp(lg / static_cast<double>(ratios.size())),
                interleave::sgm(to, 0.01), interleave::sgm(tc, 0.01));
  }
  if (!std::getenv("KOVRA_KEEP")) std::remove(file.c_str()), std::remove(bas.c_str());
  return 0;
}
