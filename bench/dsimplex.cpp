// The dual simplex against Clp's and HiGHS's dual simplex on the netlib LPs,
// all from the slack basis, unscaled and without presolve. Ours: the problem
// read through the API and solved by dsimplex_optimize with the default
// settings; the time is that call's. Clp: `clp FILE -presolve off -scaling
// off -dualsimplex`; HiGHS: `highs --model_file FILE --solver simplex
// --presolve off` ($KOVRA_HIGHS or highs on the PATH); both as processes on the same unpacked file, their
// printed iterations and times. The three alternate problem by problem, in
// rounds (the least time of each counts).
//
// Usage: bench_dsimplex [--netlib=DIR] [--problems=a,b] [--rounds=N] [--no-peers]
// (--no-peers: ours alone, for timing two builds side by side)
// The default problems are the whole netlib collection (optima.tsv). The
// table gives iterations and seconds of the three and our objective against
// optima.tsv; the summary the shifted geometric means (shift 10 ms) of the
// times over the problems all three solve, and our ratio to the better of
// the two peers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "interleave.h"
#include "lu/ludat.h"
#include "lubasis.h"
#include "math/mathenv.h"
#include "netlibfiles.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexstart.h"
#include "simplex/simplex.h"

namespace {

using Data = lubasis::lpdata;

bool readdata(const std::string &file, Data &d) { return lubasis::readlp(file, d); }

struct Result {
  bool ok = false;
  int32_t iters = 0;
  double secs = 0.0, obj = NAN;
};

Result solveours(const Data &d, int32_t crash, int32_t phaseone) {
  Result res;
  sysenv *sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *buf = bufenv_create(sys, 64, 0);
  mathenv *menv = mathenv_create(sys, buf);
  const int32_t m = d.m, n = d.n;
  spmat *A = spmat_create(sys, menv, std::max(n, 1), std::max(m, 1));
  spmat_allocpool("b", __LINE__, A, static_cast<int64_t>(d.sub.size()) + 1);
  spmat_setnvec(A, n);
  spmat_setvlen(A, m);
  spmat_loadends(A, d.ends.data(), d.sub.data(), d.val.data());
  spmat *At = nullptr;
  spmat_transpose(A, nullptr, 0, 0, &At);
  simplex_param param;
  simplex_defaultparam(&param);
  param.primalphaseone = param.dualphaseone = 0;
  param.lowerobjcut = param.upperobjcut = 0.0;
  param.eliminatormaxfill = 0;
  param.hotstart = 0;
  param.crash[2] = crash;
  param.dualphaseone = phaseone;
  simplex_info info{};
  simplex_resetinfo(sys, &info);
  std::vector<double> cc(m, 0.0), cx = d.cx;
  std::vector<int32_t> skc(m), skx(n), basis(m);
  std::vector<double> xc(m), xx(n), y(m), slc(m), suc(m), slx(n), sux(n), xb(m), wc(m, 1.0),
      wx(n, 1.0);
  lu *o = nullptr;
  ludat_create(sys, m, m, &o);
  int64_t i1, i2, d1, d2;
  dsimplex_worksize(m, n, &i1, &i2, &d1, &d2);
  std::vector<int32_t> iw1(i1), iw2(i2);
  std::vector<double> dw1(d1), dw2(d2);
  int32_t prosta = 0, solsta = 0, selmode = 2;
  dsimplex_data dd{sys, nullptr, &param, &info, 1, 1, 1.0, 0.0, 0, m, n, 0, nullptr, cc.data(),
                   cx.data(), A, At, d.bkc.data(), d.blc.data(), d.buc.data(), d.bkx.data(),
                   d.blx.data(), d.bux.data(), &prosta, &solsta, skc.data(), skx.data(),
                   xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                   sux.data(), basis.data(), xb.data(), &selmode, wc.data(), wx.data(), o,
                   nullptr, nullptr, i1, iw1.data(), i2, iw2.data(), d1, dw1.data(), d2,
                   dw2.data()};
  const double t0 = interleave::seconds();
  dsimplex_optimize(&dd);
  res.secs = interleave::seconds() - t0;
  res.iters = info.kindcount[2].iter;
  res.ok = info.resp == 0 && solsta == SIMPLEX_SOL_OPTIMAL;
  double z = d.cfix;
  for (int32_t j = 0; j < n; ++j) z += d.cx[j] * xx[j];
  res.obj = z;
  ludat_free(&o);
  spmat_free(&At);
  spmat_free(&A);
  mathenv_destroy(&menv);
  bufenv_destroy(&buf);
  sysenv_destroy(&sys);
  return res;
}

std::string run(const std::string &cmd) {
  FILE *pipe = popen(cmd.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char b[4096];
  size_t k;
  while ((k = std::fread(b, 1, sizeof b, pipe)) > 0) out.append(b, k);
  pclose(pipe);
  return out;
}

Result solveclp(const std::string &file) {
  Result res;
  const std::string out = run("clp " + file + " -presolve off -scaling off -dualsimplex 2>&1");
  const size_t at = out.find("Optimal objective ");
  if (at == std::string::npos) return res;
  double obj = 0.0, secs = 0.0;
  int iters = 0;
  if (std::sscanf(out.c_str() + at, "Optimal objective %lf - %d iterations time %lf", &obj,
                  &iters, &secs) == 3)
    res.ok = true, res.obj = obj, res.iters = iters, res.secs = secs;
  return res;
}

// $KOVRA_HIGHS, else highs on the PATH.
std::string highsprogram() {
  const char *h = std::getenv("KOVRA_HIGHS");
  return h ? h : "highs";
}

Result solvehighs(const std::string &file) {
  Result res;
  // From /tmp: HiGHS leaves its log file in the working folder.
  const std::string out = run("cd /tmp && " + highsprogram() + " --model_file " + file +
                              " --solver simplex --presolve off 2>&1");
  if (out.find("Model status        : Optimal") == std::string::npos) return res;
  const size_t a = out.find("Simplex   iterations:"), b = out.find("Objective value     :"),
               c = out.find("HiGHS run time      :");
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return res;
  int iters = 0;
  double obj = 0.0, secs = 0.0;
  if (std::sscanf(out.c_str() + a, "Simplex   iterations: %d", &iters) == 1 &&
      std::sscanf(out.c_str() + b, "Objective value     : %lf", &obj) == 1 &&
      std::sscanf(out.c_str() + c, "HiGHS run time      : %lf", &secs) == 1)
    res.ok = true, res.obj = obj, res.iters = iters, res.secs = secs;
  return res;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = netlibfiles::dir();
  std::vector<std::string> problems;
  int32_t rounds = 1;
  bool nopeers = false;
  // The default settings (crash 90, no phase one) first: they fill the
  // "ours" columns; the others are summed up at the end.
  std::vector<std::pair<int32_t, int32_t>> settings = {{90, 0}, {0, 0}, {90, 1}, {90, 2}, {90, 3}};
  for (int32_t i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--netlib=", 0) == 0) dir = a.substr(9);
    if (a.rfind("--problems=", 0) == 0) problems = netlibfiles::items(a.substr(11));
    if (a == "--no-peers") nopeers = true;
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--settings=", 0) == 0) {
      // crash:phaseone pairs, e.g. 0:0,90:0
      settings.clear();
      for (const std::string &t : netlibfiles::items(a.substr(11))) {
        int c = 0, p = 0;
        if (std::sscanf(t.c_str(), "%d:%d", &c, &p) == 2) settings.push_back({c, p});
      }
    }
  }
  if (settings.empty()) return 1;
  if (dir.empty()) {
    std::fprintf(stderr, "bench_dsimplex: no netlib folder\n");
    return 1;
  }
  const auto optima = netlibfiles::optima(dir);
  if (problems.empty())
    for (const auto &[name, v] : optima) problems.push_back(name);
  const bool haveclp = !nopeers && std::system("command -v clp > /dev/null 2>&1") == 0;
  const bool havehighs =
      !nopeers && std::system(("command -v " + highsprogram() + " > /dev/null 2>&1").c_str()) == 0;
  std::printf("%-10s %8s %8s %8s %9s %9s %9s %s\n", "problem", "it ours", "it clp", "it highs",
              "s ours", "s clp", "s highs", "objective");
  std::vector<double> to, tc, th;
  std::vector<std::vector<double>> ts(settings.size());
  std::vector<int64_t> its(settings.size(), 0);
  int64_t itc = 0, ith = 0;
  // A file of this run's own: two runs at once must not feed each other's
  // problems to the peers.
  char tmpl[] = "/tmp/kovra-dsimplex-XXXXXX.mps";
  const int fd = mkstemps(tmpl, 4);
  if (fd < 0) {
    std::fprintf(stderr, "bench_dsimplex: no temporary file\n");
    return 1;
  }
  close(fd);
  const std::string file = tmpl;
  for (const std::string &name : problems) {
    const std::string gz = dir + "/" + name + ".mps.gz";
    Data d;
    if (!readdata(gz, d)) continue;
    if (std::system(("gzip -dc '" + gz + "' > " + file).c_str()) != 0) continue;
    Result clp, highs;
    std::vector<Result> mine(settings.size());
    for (Result &r : mine) r.secs = 1e30;
    clp.secs = highs.secs = 1e30;
    for (int32_t k = 0; k < rounds; ++k) {
      for (size_t s = 0; s < settings.size(); ++s) {
        const Result a = solveours(d, settings[s].first, settings[s].second);
        if (a.secs < mine[s].secs) mine[s] = a;
      }
      if (haveclp) {
        const Result b = solveclp(file);
        if (b.ok && b.secs < clp.secs) clp = b;
      }
      if (havehighs) {
        const Result c = solvehighs(file);
        if (c.ok && c.secs < highs.secs) highs = c;
      }
    }
    const auto it = optima.find(name);
    const double ref = it == optima.end() ? NAN : it->second;
    const Result &ours = mine[0];
    auto good = [&](const Result &r) {
      return r.ok && std::fabs(r.obj - ref) <= 1e-6 * (1.0 + std::fabs(ref));
    };
    const bool right = good(ours);
    bool allright = nopeers || (clp.ok && highs.ok);
    for (const Result &r : mine) allright = allright && good(r);
    if (allright) {
      to.push_back(ours.secs), tc.push_back(clp.secs), th.push_back(highs.secs);
      for (size_t s = 0; s < settings.size(); ++s)
        ts[s].push_back(mine[s].secs), its[s] += mine[s].iters;
      itc += clp.iters, ith += highs.iters;
    }
    std::printf("%-10s %8d %8d %8d %9.4f %9.4f %9.4f %.10g%s\n", name.c_str(), ours.iters,
                clp.ok ? clp.iters : -1, highs.ok ? highs.iters : -1, ours.secs,
                clp.ok ? clp.secs : NAN, highs.ok ? highs.secs : NAN, ours.obj,
                right ? "" : (ours.ok ? " (wrong)" : " (failed)"));
    std::fflush(stdout);
  }
  unlink(file.c_str());
  if (!to.empty()) {
    if (nopeers) {
      for (size_t s = 0; s < settings.size(); ++s)
        std::printf("crash %2d phase one %d: %.4f s over %zu problems, iterations %lld\n",
                    settings[s].first, settings[s].second, interleave::sgm(ts[s], 0.01),
                    ts[s].size(), static_cast<long long>(its[s]));
      return 0;
    }
    const double go = interleave::sgm(to, 0.01), gc = interleave::sgm(tc, 0.01),
                 gh = interleave::sgm(th, 0.01);
    std::printf("shifted geometric mean of seconds (shift 10 ms) over %zu problems: ours %.4f, "
                "clp %.4f, highs %.4f; ours / better peer %.3f\n",
                to.size(), go, gc, gh, go / std::min(gc, gh));
    const double gp = std::min(gc, gh);
    for (size_t s = 0; s < settings.size(); ++s)
      std::printf("crash %2d phase one %d: %.4f s (/ better peer %.3f), iterations %lld "
                  "(/ clp %.3f, / highs %.3f)\n",
                  settings[s].first, settings[s].second, interleave::sgm(ts[s], 0.01),
                  interleave::sgm(ts[s], 0.01) / gp, static_cast<long long>(its[s]),
                  static_cast<double>(its[s]) / std::max<int64_t>(itc, 1),
                  static_cast<double>(its[s]) / std::max<int64_t>(ith, 1));
  }
  return 0;
}
