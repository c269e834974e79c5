// The primal simplex loop against Clp's primal simplex on the netlib LPs.
// Ours: the problem read through the API, scaled by the simplex's own
// scaling, started from the slack basis (factored through the LU-response
// handler) and run through psimplex_iterate, presolve off; the time is the
// thread's CPU time of that call. Clp: `clp FILE -presolve off
// -primalsimplex` as a process on the same (unpacked) file, its printed
// iterations and time. The two alternate problem by problem, in rounds
// (the least time of each counts).
//
// Usage: bench_psimplex [--netlib=DIR] [--problems=a,b] [--rounds=N] [--random] [--entry]
//                       [--tols=T] [--no-peers]
// --tols sets our dual feasibility tolerance (default 1e-6, on the scaled
// problem): objectives to 1e-8 need about 1e-9 on the badly scaled ones.
// --entry runs the whole primal entry (psimplex_optimize, from nothing, on
// the problem compressed and scaled) against Clp's and HiGHS's primal
// simplex on every netlib LP, medians of three, then sifting off and on on
// the widest problems. There all three are wall times: ours of the
// compression, scaling and solve in this process, the peers' the solve
// time they print (HiGHS prints wall time), so that load on the machine
// weighs on all three alike. With --no-peers the entry runs alone (medians of
// its rounds), for comparing two builds side by side.
// --random instead solves random feasible LPs up to 500 x 2000 (boxed
// columns, rows of every kind) written to an MPS file, and compares our
// optimum with Clp's (from its solution file) to 1e-9 relative.
// The default problems are the netlib LPs up to about 3,000 nonzeros and a
// set of medium ones. The table gives iterations and seconds of both, the
// time per iteration and its ratio (ours / Clp), and our objective against
// netlib/optima.tsv; the summary the geometric mean of the per-iteration
// ratios over the problems both solve.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
#include "simplex/psimplex.h"
#include "simplex/psimplexcheck.h"
#include "simplex/psimplexopt.h"
#include "simplex/simplex.h"
#include "simplex/simplexcomp.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexscale.h"

namespace {

const char *const kDefault[] = {
    "afiro",   "sc50b",    "sc50a",    "sc105",   "kb2",      "adlittle", "stocfor1", "blend",
    "sc205",   "scagr7",   "share2b",  "recipe",  "vtpbase",  "lotfi",    "share1b",  "boeing2",
    "bore3d",  "scorpion", "capri",    "scagr25", "sctap1",   "brandy",   "israel",   "etamacro",
    "agg",     "scfxm1",   "grow7",    "bandm",   "finnis",   "e226",     "agg2",     "agg3",
    "degen2",  "scsd6",    "ship04s",  "ship04l", "sctap2",   "scfxm2",   "grow15",   "25fv47",
    "ship08s", "bnl1",     "czprob",   "scsd8",   "ship12s",  "scfxm3",   "stocfor2", "sctap3"};

using Data = lubasis::lpdata;

// The unpacked problems, options and solutions live in a folder of this
// process: two runs at once (ours, or another checkout's) must not read
// each other's files.
std::string gtmpdir;
std::string tmpfile(const char *name) {
  if (gtmpdir.empty()) {
    char tmpl[] = "/tmp/kovra-psimplex-XXXXXX";
    gtmpdir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  return gtmpdir + "/" + name;
}
struct TmpCleanup {
  ~TmpCleanup() {
    if (gtmpdir.size() > 5) std::system(("rm -rf '" + gtmpdir + "'").c_str());
  }
} gtmpcleanup;

bool readdata(const std::string &file, Data &d) { return lubasis::readlp(file, d); }

struct Result {
  bool ok = false;
  int32_t iters = 0, infiters = 0;  // all iterations, those of the first phase
  double secs = 0.0, obj = NAN;
};

using dvec = std::vector<double>;
using ivec = std::vector<int32_t>;

// The simplex's own scaling of the problem in place.
void scaleproblem(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                  int32_t n, spmat *A, spmat *At, int32_t *scaled, double *omega, double *cfix,
                  dvec &cc, dvec &cx, ivec &bkc, dvec &blc, dvec &buc, ivec &bkx, dvec &blx,
                  dvec &bux, dvec &xc, dvec &xx, dvec &y, dvec &slc, dvec &suc, dvec &slx,
                  dvec &sux, dvec &r, dvec &s) {
  std::vector<int32_t> iw(m + 1);
  std::vector<double> dw(3 * static_cast<size_t>(m) + 2 * n + 1);
  usimplex_scalefactors(sys, param, m, n, cc.data(), cx.data(), A, At, bkc.data(), blc.data(),
                        buc.data(), bkx.data(), blx.data(), bux.data(), scaled, omega, r.data(),
                        s.data(), static_cast<int64_t>(iw.size()), iw.data(),
                        static_cast<int64_t>(dw.size()), dw.data());
  usimplex_scale(sys, param, info, m, n, *omega, cfix, cc.data(), cx.data(), A, At, bkc.data(),
                 blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(), xc.data(), xx.data(),
                 y.data(), slc.data(), suc.data(), slx.data(), sux.data(), *scaled, 0, r.data(),
                 s.data());
}

// The environments, the matrix by columns and by rows, and the simplex
// settings of one solve.
// Dual feasibility tolerance of our solves (--tols); 0 keeps the default.
double gtols = 0.0;
// --no-peers: the entry alone (no Clp, no HiGHS), for side-by-side runs of two builds.
bool gnopeers = false;

struct Setup {
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  spmat *A = nullptr, *At = nullptr;
  simplex_param param;
  simplex_info info{};
  explicit Setup(const Data &d) {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    A = spmat_create(sys, menv, std::max(d.n, 1), std::max(d.m, 1));
    spmat_allocpool("b", __LINE__, A, static_cast<int64_t>(d.sub.size()) + 1);
    spmat_setnvec(A, d.n);
    spmat_setvlen(A, d.m);
    spmat_loadends(A, d.ends.data(), d.sub.data(), d.val.data());
    spmat_transpose(A, nullptr, 0, 0, &At);
    simplex_defaultparam(&param);
    param.primalphaseone = param.dualphaseone = 0;
    param.lowerobjcut = param.upperobjcut = 0.0;
    param.eliminatormaxfill = 0;
    if (gtols > 0.0) std::fill(std::begin(param.tols), std::end(param.tols), gtols);
    simplex_resetinfo(sys, &info);
    info.curkind = 1;
  }
  ~Setup() {
    spmat_free(&At);
    spmat_free(&A);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  Setup(const Setup &) = delete;
  Setup &operator=(const Setup &) = delete;
};

// One scaled solve from the slack basis.
Result solveours(const Data &d) {
  Result res;
  Setup st(d);
  sysenv *sys = st.sys;
  spmat *A = st.A, *At = st.At;
  simplex_param &param = st.param;
  const int32_t m = d.m, n = d.n;
  simplex_info &info = st.info;
  std::vector<int32_t> bkc = d.bkc, bkx = d.bkx;
  std::vector<double> blc = d.blc, buc = d.buc, blx = d.blx, bux = d.bux, cx = d.cx;
  std::vector<double> cc(m, 0.0), r(m, 1.0), s(n, 1.0);
  std::vector<double> xc(m, 0.0), xx(n, 0.0), y(m, 0.0), slc(m), suc(m), slx(n), sux(n);
  double omega = 1.0, cfix = d.cfix;
  int32_t scaled = 0;
  scaleproblem(sys, &param, &info, m, n, A, At, &scaled, &omega, &cfix, cc, cx, bkc, blc, buc,
               bkx, blx, bux, xc, xx, y, slc, suc, slx, sux, r, s);
  std::vector<int32_t> skc(m, SIMPLEX_SK_BS), skx(n), basis(m);
  std::vector<double> xb(m), rw(m), cw(n), farkas(m);
  for (int32_t j = 0; j < n; ++j) {
    switch (bkx[j]) {
      case SIMPLEX_BK_FX: skx[j] = SIMPLEX_SK_FX, xx[j] = blx[j]; break;
      case SIMPLEX_BK_LO:
      case SIMPLEX_BK_RA: skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j]; break;
      case SIMPLEX_BK_UP: skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j]; break;
      default: skx[j] = SIMPLEX_SK_SB, xx[j] = 0.0; break;
    }
    for (int64_t k = A->ptrb[j]; k < A->ptre[j]; ++k) xc[A->sub[k]] += A->val[k] * xx[j];
  }
  for (int32_t i = 0; i < m; ++i) basis[i] = i, xb[i] = xc[i];
  lu *o = nullptr;
  ludat_create(sys, m, m, &o);
  int64_t i1, i2, d1, d2;
  psimplex_worksize(m, n, &i1, &i2, &d1, &d2);
  std::vector<int32_t> iw1(i1), iw2(i2), leaving(m), iwork(4 * static_cast<size_t>(m) + 64);
  std::vector<double> dw1(d1), dw2(d2), fixacc(m);
  int32_t repaired = 0, nart = 0, fixedleft = 0, prosta = 0, solsta = 0;
  const double t0 = interleave::seconds();
  usimplex_handlelresp(sys, &param, 1, &info, m, n, A, At, bkc.data(), cc.data(), blc.data(),
                       buc.data(), bkx.data(), cx.data(), blx.data(), bux.data(), skc.data(),
                       skx.data(), xc.data(), xx.data(), y.data(), basis.data(), xb.data(), 1, 0,
                       o, 14, &repaired, 1, &nart, leaving.data(), &fixedleft, fixacc.data(),
                       static_cast<int64_t>(iwork.size()), iwork.data(), 0, nullptr);
  psimplex_iterate(sys, &param, &info, m, n, r.data(), omega, 0.0, s.data(), cc.data(), cx.data(),
                   A, At, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                   &prosta, &solsta, skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                   farkas.data(), slc.data(), suc.data(), slx.data(), sux.data(), basis.data(),
                   xb.data(), -1, -1, rw.data(), cw.data(), o, nullptr, nullptr, nullptr, i1,
                   iw1.data(), i2, iw2.data(), d1, dw1.data(), d2, dw2.data());
  res.secs = interleave::seconds() - t0;
  res.iters = info.kindcount[1].iter;
  res.ok = info.resp == 0 && solsta == SIMPLEX_SOL_OPTIMAL;
  usimplex_unscale(sys, &param, &info, m, n, omega, &cfix, cc.data(), cx.data(), A, At,
                   bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                   xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                   scaled, r.data(), s.data());
  double z = d.cfix;
  for (int32_t j = 0; j < n; ++j) z += d.cx[j] * xx[j];
  res.obj = z;
  ludat_free(&o);
  return res;
}

Result solveclp(const std::string &gz) {
  Result res;
  const std::string file = tmpfile("bench.mps");
  if (std::system(("gzip -dc '" + gz + "' > " + file).c_str()) != 0) return res;
  FILE *pipe = popen(("clp " + file + " -presolve off -primalsimplex 2>&1").c_str(), "r");
  if (!pipe) return res;
  std::string out;
  char b[4096];
  size_t k;
  while ((k = std::fread(b, 1, sizeof b, pipe)) > 0) out.append(b, k);
  pclose(pipe);
  const size_t at = out.find("Optimal objective ");
  if (at == std::string::npos) return res;
  double obj = 0.0, secs = 0.0;
  int iters = 0;
  if (std::sscanf(out.c_str() + at, "Optimal objective %lf - %d iterations time %lf", &obj,
                  &iters, &secs) == 3) {
    res.ok = true, res.obj = obj, res.iters = iters, res.secs = secs;
  }
  return res;
}

// The whole primal entry from nothing on the problem compressed (fixed
// columns and free rows out) and scaled; restrictsel switches sifting.
Result solveentry(const Data &d, int32_t restrictsel) {
  Result res;
  Setup st(d);
  sysenv *sys = st.sys;
  spmat *A = st.A, *At = st.At;
  simplex_param &param = st.param;
  const int32_t m = d.m, n = d.n;
  param.primalrestrictsel = restrictsel;
  param.hotstart = 0;
  simplex_info &info = st.info;
  std::vector<int32_t> bkc = d.bkc, bkx = d.bkx, skc(m, 0), skx(n, 0), basis(m, m + n);
  std::vector<double> blc = d.blc, buc = d.buc, blx = d.blx, bux = d.bux, cx = d.cx;
  std::vector<double> cc(m, 0.0), r(m, 1.0), s(n, 1.0);
  std::vector<double> xc(m, 0.0), xx(n, 0.0), y(m, 0.0), slc(m), suc(m), slx(n), sux(n);
  std::vector<double> xb(m), rw(m, 1.0), cw(n, 1.0);
  double cfix = d.cfix, omega = 1.0;
  int32_t cm = m, cn = n, scaled = 0, prosta = 0, solsta = 0;
  simplex_comp *rec = nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  simplex_compress(sys, &param, nullptr, &cm, &cn, nullptr, 1, 1, cc.data(), cx.data(), &cfix, A,
                   At, nullptr, nullptr, bkc.data(), blc.data(), buc.data(), bkx.data(),
                   blx.data(), bux.data(), skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                   slc.data(), suc.data(), slx.data(), sux.data(), &rec);
  scaleproblem(sys, &param, &info, cm, cn, A, At, &scaled, &omega, &cfix, cc, cx, bkc, blc, buc,
               bkx, blx, bux, xc, xx, y, slc, suc, slx, sux, r, s);
  lu *o = nullptr;
  ludat_create(sys, std::max(cm, 1), std::max(cm, 1), &o);
  int64_t i1, i2, d1, d2;
  psimplex_worksize(cm, cn, &i1, &i2, &d1, &d2);
  std::vector<int32_t> iw1(i1), iw2(i2);
  std::vector<double> dw1(d1), dw2(d2);
  if (cm > 0)
    psimplex_optimize(sys, st.menv, &param, &info, 1, 0, omega, 0.0, 0, cm, cn, r.data(), s.data(),
                      cc.data(), cx.data(), A, At, bkc.data(), blc.data(), buc.data(), bkx.data(),
                      blx.data(), bux.data(), &prosta, &solsta, skc.data(), skx.data(), xc.data(),
                      xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                      basis.data(), xb.data(), rw.data(), cw.data(), o, nullptr, nullptr, i1,
                      iw1.data(), i2, iw2.data(), d1, dw1.data(), d2, dw2.data());
  res.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  res.iters = info.kindcount[1].iter + info.kindcount[2].iter;
  res.infiters = info.kindcount[1].infiter + info.kindcount[2].infiter;
  res.ok = info.resp == 0 && solsta == SIMPLEX_SOL_OPTIMAL;
  usimplex_unscale(sys, &param, &info, cm, cn, omega, &cfix, cc.data(), cx.data(), A, At,
                   bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                   xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(), sux.data(),
                   scaled, r.data(), s.data());
  simplex_uncompress(sys, nullptr, &info, 1, 0, 0, cn, cc.data(), cx.data(), &cfix, A, At,
                     nullptr, nullptr, bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
                     bux.data(), 0, solsta, skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                     slc.data(), suc.data(), slx.data(), sux.data(), nullptr, nullptr, &cm, &cn,
                     &rec);
  double z = d.cfix;
  for (int32_t j = 0; j < n; ++j) z += d.cx[j] * xx[j];
  res.obj = z;
  ludat_free(&o);
  return res;
}

std::string capture(const std::string &cmd) {
  std::string out;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char b[4096];
  size_t k;
  while ((k = std::fread(b, 1, sizeof b, pipe)) > 0) out.append(b, k);
  pclose(pipe);
  return out;
}

// HiGHS's primal simplex, presolve off, on the unpacked file; its printed
// run time.
Result solvehighs(const std::string &bin, const std::string &file) {
  Result res;
  const std::string opts = tmpfile("highs.opt");
  if (FILE *f = std::fopen(opts.c_str(), "w")) {
    std::fputs("simplex_strategy = 4\n", f);
    std::fclose(f);
  }
  const std::string out = capture("cd '" + gtmpdir + "' && '" + bin + "' --model_file " + file +
                                  " --presolve off --options_file " + opts + " 2>&1");
  bool optimal = false;
  size_t at = 0;
  while (at < out.size()) {
    const size_t nl = out.find('\n', at);
    const std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? out.size() : nl + 1;
    int k = 0;
    double v = 0.0;
    char word[64];
    if (std::sscanf(line.c_str(), "Simplex   iterations: %d", &k) == 1) res.iters = k;
    if (std::sscanf(line.c_str(), "Objective value     : %lf", &v) == 1) res.obj = v;
    if (std::sscanf(line.c_str(), "HiGHS run time      : %lf", &v) == 1) res.secs = v;
    if (std::sscanf(line.c_str(), "Model status        : %63s", word) == 1)
      optimal = std::string(word) == "Optimal";
  }
  res.ok = optimal;
  return res;
}

double median3(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

// The entry against Clp's and HiGHS's primal simplex, problem by problem,
// each solver three times in turn; the medians count. Then sifting on and
// off on the widest problems.
int entrymode(const std::string &dir, std::vector<std::string> problems, int32_t rounds) {
  const std::string highs = netlibfiles::highspath();
  if (highs.empty()) std::fprintf(stderr, "bench_psimplex: no highs; its column stays empty\n");
  const auto optima = netlibfiles::optima(dir);
  const std::string file = tmpfile("entry.mps");
  std::printf("%-10s %7s %7s %7s %7s %9s %9s %9s %s\n", "problem", "it ours", "ph1", "it clp",
              "it hgs", "s ours", "s clp", "s highs", "objective");
  std::vector<double> tours, tclp, thighs;
  std::vector<std::pair<double, std::string>> widest;
  int32_t solved = 0, total = 0;
  int64_t itours = 0, itclp = 0, ithighs = 0;
  for (const std::string &name : problems) {
    const std::string gz = dir + "/" + name + ".mps.gz";
    Data d;
    if (!readdata(gz, d)) continue;
    ++total;
    widest.emplace_back(static_cast<double>(d.n) / std::max(d.m, 1), name);
    if (std::system(("gzip -dc '" + gz + "' > " + file).c_str()) != 0) continue;
    std::vector<double> so, sc, sh;
    Result ours, clp, hgs;
    for (int32_t k = 0; k < rounds; ++k) {
      ours = solveentry(d, 50);
      so.push_back(ours.secs);
      if (gnopeers) continue;
      clp = solveclp(gz);
      if (clp.ok) sc.push_back(clp.secs);
      if (!highs.empty()) {
        hgs = solvehighs(highs, file);
        if (hgs.ok) sh.push_back(hgs.secs);
      }
    }
    const auto it = optima.find(name);
    const double ref = it == optima.end() ? NAN : it->second;
    const bool right = ours.ok && std::fabs(ours.obj - ref) <= 1e-8 * std::max(1.0, std::fabs(ref));
    solved += right;
    const double mo = median3(so), mc = median3(sc), mh = median3(sh);
    if (right && gnopeers) tours.push_back(mo), itours += ours.iters;
    if (right && clp.ok && hgs.ok) {
      tours.push_back(mo), tclp.push_back(mc), thighs.push_back(mh);
      itours += ours.iters, itclp += clp.iters, ithighs += hgs.iters;
    }
    std::printf("%-10s %7d %7d %7d %7d %9.4f %9.4f %9.4f %.10g%s\n", name.c_str(), ours.iters,
                ours.infiters, clp.ok ? clp.iters : -1, hgs.ok ? hgs.iters : -1, mo, clp.ok ? mc : NAN,
                hgs.ok ? mh : NAN, ours.obj,
                right ? "" : (ours.ok ? " (wrong)" : " (failed)"));
    std::fflush(stdout);
  }
  std::printf("solved to 1e-8 of the known optimum: %d of %d\n", solved, total);
  if (gnopeers) {
    if (!tours.empty())
      std::printf("shifted geometric mean (10 ms) over %zu problems solved: ours %.4f s; "
                  "iterations %lld\n",
                  tours.size(), interleave::sgm(tours, 0.01), static_cast<long long>(itours));
    return 0;
  }
  if (!tours.empty()) {
    const double go = interleave::sgm(tours, 0.01), gc = interleave::sgm(tclp, 0.01),
                 gh = interleave::sgm(thighs, 0.01);
    std::printf("shifted geometric mean (10 ms) over %zu problems all three solve: ours %.4f s, "
                "clp %.4f s, highs %.4f s; ours / better peer %.3f\n",
                tours.size(), go, gc, gh, go / std::min(gc, gh));
    std::printf("iterations over those problems: ours %lld, clp %lld, highs %lld\n",
                static_cast<long long>(itours), static_cast<long long>(itclp),
                static_cast<long long>(ithighs));
  }
  std::sort(widest.rbegin(), widest.rend());
  std::printf("\n%-10s %8s %8s %8s %9s %9s\n", "sifting", "n/m", "it off", "it on", "s off",
              "s on");
  for (size_t w = 0; w < std::min<size_t>(5, widest.size()); ++w) {
    Data d;
    if (!readdata(dir + "/" + widest[w].second + ".mps.gz", d)) continue;
    std::vector<double> soff, son;
    Result off, on;
    for (int32_t k = 0; k < rounds; ++k) {
      off = solveentry(d, 0), soff.push_back(off.secs);
      on = solveentry(d, 50), son.push_back(on.secs);
    }
    std::printf("%-10s %8.1f %8d %8d %9.4f %9.4f%s\n", widest[w].second.c_str(), widest[w].first,
                off.iters, on.iters, median3(soff), median3(son),
                std::fabs(off.obj - on.obj) <= 1e-8 * std::max(1.0, std::fabs(off.obj))
                    ? ""
                    : " (objectives differ)");
  }
  return 0;
}

// A random feasible, bounded LP as an MPS file: boxed columns around a
// random point, rows of every key around that point's activities.
bool writerandom(int32_t m, int32_t n, uint32_t seed, const std::string &file) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return false;
  bool ok = KVR_makeemptytask(env, &task) == KVR_RES_OK;
  ok = ok && KVR_appendcons(task, m) == KVR_RES_OK && KVR_appendvars(task, n) == KVR_RES_OK;
  uint32_t state = seed * 2654435761u + 1;
  auto rnd = [&]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;  // [0, 1)
  };
  std::vector<double> x0(n), act(m, 0.0);
  for (int32_t j = 0; ok && j < n; ++j) {
    x0[j] = 4.0 * rnd() - 2.0;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (int32_t t = 0; t < 4; ++t) {
      const int32_t i = static_cast<int32_t>(rnd() * m);
      if (std::find(sub.begin(), sub.end(), i) != sub.end()) continue;
      sub.push_back(i), val.push_back(2.0 * rnd() - 1.0);
      act[i] += val.back() * x0[j];
    }
    ok = KVR_putacol(task, j, static_cast<int32_t>(sub.size()), sub.data(), val.data()) ==
             KVR_RES_OK &&
         KVR_putcj(task, j, 10.0 * rnd() - 5.0) == KVR_RES_OK &&
         KVR_putvarbound(task, j, KVR_BK_RA, x0[j] - 1.0 - rnd(), x0[j] + 1.0 + rnd()) ==
             KVR_RES_OK;
  }
  for (int32_t i = 0; ok && i < m; ++i) {
    const int32_t k = static_cast<int32_t>(rnd() * 5);
    const double lo = act[i] - rnd(), up = act[i] + rnd();
    const int32_t bk = k == 0 ? KVR_BK_LO : k == 1 ? KVR_BK_UP : k == 2 ? KVR_BK_FX
                                                  : k == 3 ? KVR_BK_RA : KVR_BK_FR;
    ok = KVR_putconbound(task, i, bk, bk == KVR_BK_FX ? act[i] : lo,
                         bk == KVR_BK_FX ? act[i] : up) == KVR_RES_OK;
  }
  ok = ok && KVR_writedata(task, file.c_str()) == KVR_RES_OK;
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return ok;
}

// Clp's primal optimum of an MPS file, as c'x from its solution file.
bool clpoptimum(const std::string &file, const Data &d, double *obj) {
  const std::string sol = tmpfile("bench.sol");
  std::remove(sol.c_str());
  if (std::system(("clp " + file + " -presolve off -primalsimplex -solution " + sol +
                   " > /dev/null 2>&1").c_str()) != 0)
    return false;
  FILE *f = std::fopen(sol.c_str(), "r");
  if (!f) return false;
  char line[512];
  bool optimal = std::fgets(line, sizeof line, f) && std::strstr(line, "Optimal");
  double z = d.cfix;
  int32_t count = 0;
  while (optimal && std::fgets(line, sizeof line, f)) {
    int idx = 0;
    char name[256];
    double v = 0.0;
    if (std::sscanf(line, "%d %255s %lf", &idx, name, &v) == 3 && idx >= 0 && idx < d.n)
      z += d.cx[idx] * v, ++count;
  }
  std::fclose(f);
  *obj = z;
  return optimal && count > 0;
}

int randommode() {
  struct Size {
    int32_t m, n;
  };
  const std::string file = tmpfile("random.mps");
  std::printf("%-12s %4s %8s %10s %20s %20s %9s\n", "size", "seed", "iters", "seconds",
              "ours", "clp", "rel.diff");
  for (const Size sz : {Size{100, 400}, Size{300, 1200}, Size{500, 2000}}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      Data d;
      if (!writerandom(sz.m, sz.n, seed, file) || !readdata(file, d)) return 1;
      const Result ours = solveours(d);
      double ref = NAN;
      const bool have = clpoptimum(file, d, &ref);
      const double diff = std::fabs(ours.obj - ref) / (1.0 + std::fabs(ref));
      std::printf("%4dx%-7d %4u %8d %10.4f %20.12g %20.12g %9.2e%s\n", sz.m, sz.n, seed,
                  ours.iters, ours.secs, ours.obj, ref, diff,
                  ours.ok && have ? (diff <= 1e-9 ? "" : " (differs)") : " (failed)");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = netlibfiles::dir();
  std::vector<std::string> problems(std::begin(kDefault), std::end(kDefault));
  int32_t rounds = 3;
  bool random = false, entry = false;
  for (int32_t i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--netlib=", 0) == 0) dir = a.substr(9);
    if (a.rfind("--problems=", 0) == 0) problems = netlibfiles::items(a.substr(11));
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a == "--random") random = true;
    if (a == "--entry") entry = true;
    if (a == "--no-peers") gnopeers = true;
    if (a.rfind("--tols=", 0) == 0) gtols = std::atof(a.c_str() + 7);
  }
  if (dir.empty()) {
    std::fprintf(stderr, "bench_psimplex: no netlib folder\n");
    return 1;
  }
  if (std::system("command -v clp > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_psimplex: no clp on the PATH\n");
    return 1;
  }
  if (random) return randommode();
  if (entry) {
    bool listed = false;
    for (int32_t i = 1; i < argc; ++i) listed = listed || std::strncmp(argv[i], "--problems=", 11) == 0;
    return entrymode(dir, listed ? problems : netlibfiles::names(dir), rounds);
  }
  const auto optima = netlibfiles::optima(dir);
  std::printf("%-10s %8s %8s %10s %10s %10s %10s %7s %s\n", "problem", "it ours", "it clp",
              "s ours", "s clp", "us/it ours", "us/it clp", "ratio", "objective");
  std::vector<double> ratios;
  for (const std::string &name : problems) {
    const std::string gz = dir + "/" + name + ".mps.gz";
    Data d;
    if (!readdata(gz, d)) continue;
    Result ours, clp;
    ours.secs = clp.secs = 1e30;
    for (int32_t k = 0; k < rounds; ++k) {
      const Result a = solveours(d);
      if (a.secs < ours.secs) ours = a;
      const Result b = solveclp(gz);
      if (b.ok && b.secs < clp.secs) clp = b;
    }
    const auto it = optima.find(name);
    const double ref = it == optima.end() ? NAN : it->second;
    const bool right = ours.ok && std::fabs(ours.obj - ref) <= 1e-6 * (1.0 + std::fabs(ref));
    const double po = ours.iters ? 1e6 * ours.secs / ours.iters : 0.0;
    const double pc = clp.ok && clp.iters ? 1e6 * clp.secs / clp.iters : 0.0;
    // Clp prints its time to the millisecond: problems it solves in under
    // 10 ms carry no usable per-iteration time.
    const bool timed = right && clp.ok && clp.secs >= 0.01 && pc > 0.0;
    if (timed) ratios.push_back(po / pc);
    std::printf("%-10s %8d %8d %10.4f %10.4f %10.2f %10.2f %7s %.10g%s\n", name.c_str(),
                ours.iters, clp.ok ? clp.iters : -1, ours.secs, clp.ok ? clp.secs : NAN, po, pc,
                timed ? std::to_string(po / pc).substr(0, 5).c_str() : "-", ours.obj,
                right ? "" : (ours.ok ? " (wrong)" : " (failed)"));
    std::fflush(stdout);
  }
  double g = 0.0;
  for (double r : ratios) g += std::log(r);
  if (!ratios.empty())
    std::printf("geometric mean of time per iteration, ours / clp, over %zu problems: %.3f\n",
                ratios.size(), std::exp(g / static_cast<double>(ratios.size())));
  return 0;
}
