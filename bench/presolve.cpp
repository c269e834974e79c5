// The presolve on the netlib LPs, solved by the conic optimizer through the
// C interface (one thread, solve form primal, so that the problem as posed
// is what is presolved), beside HiGHS and Clp run as processes on the same
// files. Per problem: the rows, columns and nonzeros left after presolve
// (ours from the presolve statistics, HiGHS's "Presolve reductions" line of
// a run of its interior point, Clp's "Presolve ..." line of a run stopped
// after 0 iterations), the presolve times (ours as measured inside the
// optimizer call, in runs at the default timing level that stop when the
// presolve is done; HiGHS's as the CPU seconds of a process that reads an
// uncompressed copy, presolves, writes the presolved model and stops, less
// those of one that reads it and writes it whole with presolve off, so that
// reading and writing cancel and only the presolve is left, if anything
// less the smaller write; each the least of rounds that go on until the two
// least agree to 2%, with a round of ours in each of HiGHS's), our objective with presolve on and off against HiGHS's
// optimum of the same run, and the largest primal or dual violation of our
// solutions with and without presolve. The summary gives geometric means
// of (ours + 1) / (peer + 1) of the three sizes, of the violation ratio
// (floored at 1e-12) and of the presolve-time ratio (floored at 1e-4 s).
// Beside our presolve time: the time of the dominated-variable pass and of
// the relaxation of implied bounds in the check loop (from one more run at
// the presolve's timing level 2, whose clocks cost time of their own), and the time of the two passes that
// find parallel rows and columns ("dup s") with its share of the presolve,
// and that of the eliminator of implied free columns ("elim s"), and the
// dependent equality rows removed ("deps") with the time of their checker
// ("dep s").
//
// With --conic the runs are conic instead: generated problems of every cone
// family (quadratic, rotated, primal exponential, power, geometric mean;
// 10^3 and 10^4 ACCs by default, --conic-sizes=a,b to choose) whose ACCs have
// constant, fixed and boxed members, a third of them all constant but one;
// the same with every fourth ACC tight, with a zero root or entry, a lone
// cost-free entry or fixed heads (quad-tight, rquad-zero, pexp-zero,
// pexp-lone, ppow-fixed), with both roots in no row, free and at a cost, or
// all members of a power cone but one head so (rquad-free, ppow-single); and
// the CBF examples; each solved with presolve on and off in the same
// run (no conic presolver of another library is at hand): rows and columns
// left by presolve, interior-point iterations, presolve and total seconds,
// and the total-time ratio on / off with its geometric mean.
//
// Usage: bench_presolve [benchmark flags] [--problems=a,b,...] [--repeats=N]
//        [--no-solve] [--no-peers] [--conic [--conic-sizes=a,b]]
// With --conic, --problems=a,b names the generated families to run (all by
// default; the CBF examples run whenever no family is named).
// --no-solve times presolve only (the interior point stops at once);
// KOVRA_NETLIB=dir overrides the folder of .mps.gz files, HIGHS=path the
// HiGHS binary (default: highs on the PATH, else ../peers-build/bin/highs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "api/kovrainfo.h"
#include "netlibfiles.h"

namespace {

int32_t repeats = 3;
bool solve = true;

struct Sizes {
  int64_t rows = -1, cols = -1, nnz = -1;
};

struct Ours {
  bool ran = false;
  Sizes before, after;
  double presolvetime = NAN;
  double passtime = NAN;  // the presolve time of the run at timing level 2
  double domvartime = NAN, relaxtime = NAN;  // inside presolvetime
  double duptime = NAN;                       // the parallel row and column passes
  double elimtime = NAN;                      // the eliminator of implied free columns
  double lindeptime = NAN;                    // the dependent-row checker
  int64_t lindeprows = -1;                    // dependent rows it removed
  int32_t solsta[2] = {0, 0};  // presolve on, off
  double obj[2] = {NAN, NAN}, viol[2] = {NAN, NAN};
  int32_t iters[2] = {0, 0};
};

struct Peer {
  bool ran = false;
  Sizes after;
  double optimum = NAN, presolvetime = NAN;
  bool optimal = false;
};

std::map<std::string, Ours> ours;
std::map<std::string, Peer> highs, clp;
std::string highsbin;

// Runs a command and answers its output; *cpu gets the CPU seconds of the
// process (user and system).
std::string run(const std::string &cmd, double *cpu) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  FILE *pipe = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval &t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  if (cpu)
    *cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) -
           secs(before.ru_stime);
  return out;
}

// The least of timing rounds. On a loaded machine one round can be far off;
// the rounds go on until the two least agree to 2%, or maxrounds() are done.
struct Least {
  std::vector<double> v;
  void add(double t) {
    if (std::isfinite(t)) v.push_back(t);
  }
  double least() const { return v.empty() ? NAN : *std::min_element(v.begin(), v.end()); }
  bool steady() const {
    if (v.size() < 2) return false;
    std::vector<double> w = v;
    std::partial_sort(w.begin(), w.begin() + 2, w.end());
    return w[1] <= 1.02 * w[0] + 1e-5;
  }
};
int32_t maxrounds() { return std::max(4 * repeats, 20); }

// Runs a program with its output thrown away and answers the CPU seconds
// (user and system) of that process alone; HUGE_VAL when it cannot run.
double cpuof(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return HUGE_VAL;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status)) return HUGE_VAL;
  auto secs = [](const timeval &t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// "Presolve reductions: rows R(-..); columns C(-..); nonzeros N(-..)" of
// HiGHS, "Presolve R (..) rows, C (..) columns and N (..) elements" of Clp.
bool parsesizes(const std::string &out, bool ishighs, Sizes *s) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    long r, c, z;
    if (ishighs && std::sscanf(line.c_str(), "Presolve reductions: rows %ld(%*d); columns %ld(%*d); "
                               "nonzeros %ld", &r, &c, &z) == 3) {
      *s = {r, c, z};
      return true;
    }
    if (!ishighs &&
        std::sscanf(line.c_str(), "Presolve %ld (%*d) rows, %ld (%*d) columns and %ld", &r, &c,
                    &z) == 3) {
      *s = {r, c, z};
      return true;
    }
  }
  return false;
}

int32_t KVR_CALL stopafterpresolve(kvrtask_t, void *, int32_t caller, const double *,
                                   const int32_t *, const int64_t *) {
  return caller == KVR_CALLBACK_END_PRESOLVE;
}

// One solve through the interface; the task is read afresh each time.
// passes (timing level 2) reads the pass clocks, whose calls cost time of
// their own; the presolve time counts only from runs without them.
void solveonce(const std::string &file, bool presolve, int32_t maxiter, Ours *o, int32_t which,
               bool passes) {
  kvrenv_t env = nullptr;
  KVR_makeenv(&env, nullptr);
  kvrtask_t task = nullptr;
  KVR_maketask(env, 0, 0, &task);
  KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
  if (KVR_readdata(task, file.c_str()) != KVR_RES_OK) {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    return;
  }
  KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_CONIC);
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1);
  KVR_putintparam(task, KVR_IPAR_INTPNT_SOLVE_FORM, KVR_SOLVE_PRIMAL);
  KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, presolve ? KVR_PRESOLVE_MODE_ON : KVR_PRESOLVE_MODE_OFF);
  if (maxiter >= 0) KVR_putintparam(task, KVR_IPAR_INTPNT_MAX_ITERATIONS, maxiter);
  // A timing round stops once the presolve is done: the interior point's
  // setup would otherwise take most of the run.
  if (maxiter == 0) KVR_putcallbackfunc(task, stopafterpresolve, nullptr);
  // The presolve reads its pass clocks from level 2 on.
  if (presolve && passes) KVR_putintparam(task, KVR_IPAR_TIMING_LEVEL, 2);
  KVRrescode_enum trm = KVR_RES_OK;
  KVR_optimizetrm(task, &trm);
  kvrtaskt *t = task;
  if (presolve && !passes) {
    double secs = 0;
    KVR_getdouinf(task, KVR_DINF_PRESOLVE_TIME, &secs);
    if (!(o->presolvetime <= secs)) o->presolvetime = secs;
  }
  if (presolve && passes) {
    KVR_getdouinf(task, KVR_DINF_PRESOLVE_TIME, &o->passtime);
    const double dom = kovrainfo_getdstat(t, KVR_DINF_PRIVATE_PRESOLVE_SUB_DOMVAR_TIME);
    const double relax = kovrainfo_getdstat(t, KVR_DINF_PRIVATE_PRESOLVE_SUB_RELAX_TIME);
    if (!(o->domvartime <= dom)) o->domvartime = dom;
    if (!(o->relaxtime <= relax)) o->relaxtime = relax;
    const double dup = kovrainfo_getdstat(t, KVR_DINF_PRIVATE_PRESOLVE_DUPCON_TIME) +
                       kovrainfo_getdstat(t, KVR_DINF_PRIVATE_PRESOLVE_DUPVAR_TIME);
    if (!(o->duptime <= dup)) o->duptime = dup;
    double elim = 0;
    KVR_getdouinf(task, KVR_DINF_PRESOLVE_ELI_TIME, &elim);
    if (!(o->elimtime <= elim)) o->elimtime = elim;
    double lindep = 0;
    KVR_getdouinf(task, KVR_DINF_PRESOLVE_LINDEP_TIME, &lindep);
    if (!(o->lindeptime <= lindep)) o->lindeptime = lindep;
    const auto is = [t](KVRiinfprivate_enum k) {
      return int64_t(kovrainfo_getistat(t, k));
    };
    o->before = {is(KVR_IINF_PRIVATE_PRESOLVE_NUMCON) - is(KVR_IINF_PRIVATE_PRESOLVE_NUMCFR),
                 is(KVR_IINF_PRIVATE_PRESOLVE_NUMVAR) - is(KVR_IINF_PRIVATE_PRESOLVE_NUMVFX),
                 is(KVR_IINF_PRIVATE_PRESOLVE_NUMNZA)};
    o->after = {is(KVR_IINF_PRIVATE_PRESOLVE_FNUMCON) - is(KVR_IINF_PRIVATE_PRESOLVE_FNUMCFR),
                is(KVR_IINF_PRIVATE_PRESOLVE_FNUMVAR) - is(KVR_IINF_PRIVATE_PRESOLVE_FNUMVFX),
                is(KVR_IINF_PRIVATE_PRESOLVE_FNUMNZA)};
    o->lindeprows = is(KVR_IINF_PRIVATE_PRESOLVE_LINDEP_NUM);
  }
  if (which >= 0) {
    int32_t solsta = 0;
    KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
    double pobj = NAN, pc = 0, pv = 0, pb = 0, pk = 0, pi = 0, dobj = 0, dc = 0, dv = 0, db = 0,
           dk = 0;
    KVR_getsolutioninfo(task, KVR_SOL_ITR, &pobj, &pc, &pv, &pb, &pk, &pi, &dobj, &dc, &dv, &db,
                        &dk);
    int32_t iters = 0;
    KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &iters);
    o->solsta[which] = solsta;
    o->obj[which] = pobj;
    o->viol[which] = std::max({pc, pv, dc, dv});
    o->iters[which] = iters;
  }
  o->ran = true;
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

void runours(benchmark::State &state, const std::string *name, const std::string *file) {
  Ours &o = ours[*name];
  for (auto _ : state) {
    if (solve) {
      solveonce(*file, true, -1, &o, 0, true);
      solveonce(*file, false, -1, &o, 1, false);
    } else {
      solveonce(*file, true, 0, &o, -1, true);
    }
    Least t;
    for (int32_t r = 0; r < maxrounds() && !(r >= repeats && t.steady()); ++r) {
      o.presolvetime = NAN;
      solveonce(*file, true, 0, &o, -1, false);
      t.add(o.presolvetime);
    }
    o.presolvetime = t.least();
    state.SetIterationTime(o.presolvetime);
  }
}

void runhighs(benchmark::State &state, const std::string *name, const std::string *file) {
  Peer &h = highs[*name];
  for (auto _ : state) {
    char tmpl[] = "/tmp/kovra-presolve-XXXXXX";
    if (!mkdtemp(tmpl)) {
      state.SkipWithError("cannot make a temporary folder");
      continue;
    }
    const std::string dir = tmpl, base = "cd '" + dir + "' && '" + highsbin + "' --model_file '" +
                                         *file + "' --presolve on";
    std::ofstream(dir + "/opt") << "threads = 1\n";
    // The interior point to the end: its reductions line and its optimum.
    const std::string out = run(base + " --solver ipm --options_file opt", nullptr);
    h.ran = parsesizes(out, true, &h.after);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      double v;
      char word[64];
      if (std::sscanf(line.c_str(), "Objective value : %lf", &v) == 1 ||
          std::sscanf(line.c_str(), "Objective value     : %lf", &v) == 1)
        h.optimum = v;
      if (std::sscanf(line.c_str(), "Model status : %63s", word) == 1 ||
          std::sscanf(line.c_str(), "Model status        : %63s", word) == 1)
        h.optimal = std::string(word) == "Optimal";
    }
    // The timing rounds read an uncompressed copy, so that what is taken
    // away is as small as it can be.
    const std::string model = dir + "/m.mps";
    run("gzip -dc '" + *file + "' > '" + model + "'", nullptr);
    std::ofstream(dir + "/on") << "threads = 1\nlog_file = " << dir << "/on.log\n"
                               << "write_presolved_model_to_file = true\n"
                               << "write_presolved_model_file = " << dir << "/p.mps\n";
    std::ofstream(dir + "/off") << "threads = 1\nlog_file = " << dir << "/off.log\n"
                                << "write_presolved_model_to_file = true\n"
                                << "write_presolved_model_file = " << dir << "/q.mps\n";
    // Each round runs ours as well, so that both sides see the same load;
    // our least counts over these rounds and our own.
    Least on, off;
    Ours &o = ours[*name];
    for (int32_t r = 0; r < maxrounds() && !(r >= repeats && on.steady() && off.steady()); ++r) {
      on.add(cpuof({highsbin, "--model_file", model, "--presolve", "on", "--options_file",
                    dir + "/on"}));
      off.add(cpuof({highsbin, "--model_file", model, "--presolve", "off", "--options_file",
                     dir + "/off"}));
      if (o.ran) {
        const double least = o.presolvetime;
        o.presolvetime = NAN;
        solveonce(*file, true, 0, &o, -1, false);
        if (std::isfinite(least) && !(o.presolvetime <= least)) o.presolvetime = least;
      }
    }
    const double best = std::max(on.least() - off.least(), 0.0);
    h.presolvetime = best;
    run("rm -rf '" + dir + "'", nullptr);
    state.SetIterationTime(best);
  }
}

void runclp(benchmark::State &state, const std::string *name, const std::string *file) {
  Peer &c = clp[*name];
  for (auto _ : state) {
    double cpu = 0;
    const std::string out =
        run("clp '" + *file + "' -presolve on -maxIterations 0 -dualsimplex", &cpu);
    c.ran = parsesizes(out, false, &c.after);
    state.SetIterationTime(cpu);
  }
}

double relerr(double v, double ref) { return std::fabs(v - ref) / std::max(1.0, std::fabs(ref)); }

// Geometric mean of the logs collected.
struct Geo {
  double sum = 0;
  int n = 0;
  void add(double ratio) {
    if (std::isfinite(ratio) && ratio > 0) sum += std::log(ratio), ++n;
  }
  double mean() const { return n > 0 ? std::exp(sum / n) : NAN; }
};

// ---------------------------------------------------------------- conic runs

struct ConicRun {
  Sizes before, after;
  int32_t solsta[2] = {0, 0}, iters[2] = {0, 0};
  double obj[2] = {NAN, NAN}, total[2] = {HUGE_VAL, HUGE_VAL}, presolve = HUGE_VAL;
};

// A generated problem of k ACCs of one family, built through the interface.
void conicproblem(kvrtask_t task, int32_t family, int64_t k, uint32_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto rnd = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return double(state >> 11) / 9007199254740992.0;
  };
  const double alpha[] = {0.3, 0.7};
  // Families 5 to 11 are 0 to 3 with every fourth ACC made special: a tight
  // quadratic cone, a rotated cone with a root at zero, an exponential cone
  // with x0 in [-1, 0] or with a lone cost-free x0, a power cone with fixed
  // heads, a rotated cone with free roots at a cost, a power cone whose
  // members but x1 are free at a cost.
  const int32_t special = family >= 5 ? family - 5 : -1;
  if (family >= 5) family = special == 4 || special == 6 ? 3 : special == 3 ? 2 : special == 5 ? 1 : special;
  int64_t dom = 0;
  switch (family) {
    case 0: KVR_appendquadraticconedomain(task, 3, &dom); break;
    case 1: KVR_appendrquadraticconedomain(task, 3, &dom); break;
    case 2: KVR_appendprimalexpconedomain(task, &dom); break;
    case 3: KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dom); break;
    default: KVR_appendprimalgeomeanconedomain(task, 3, &dom); break;
  }
  const int32_t m = int32_t(std::max<int64_t>(1, k / 10));
  KVR_appendcons(task, m);
  std::vector<double> act(size_t(m), 0.0);  // the rows' activities at the points
  KVR_appendafes(task, 3 * k);
  int32_t numvar = 0;
  for (int64_t a = 0; a < k; ++a) {
    // A point inside the cone; members are constants, fixed or boxed
    // variables around it.
    double z[3];
    const double h0 = 1 + rnd(), h1 = 1 + rnd();
    switch (family) {
      case 0: z[1] = rnd() - 0.5, z[2] = rnd() - 0.5, z[0] = std::hypot(z[1], z[2]) + 0.5; break;
      case 1: z[0] = h0, z[1] = h1, z[2] = std::sqrt(h0 * h1) * (rnd() - 0.5); break;
      case 2: z[1] = h1, z[2] = rnd() - 0.5, z[0] = h1 * std::exp(z[2] / h1) + 0.5; break;
      case 3: z[0] = h0, z[1] = h1, z[2] = 0.8 * std::pow(h0, 0.3) * std::pow(h1, 0.7) * (rnd() - 0.5); break;
      default: z[0] = h0, z[1] = h1, z[2] = 0.8 * std::sqrt(h0 * h1) * (rnd() - 0.5); break;
    }
    const double kind = rnd();
    const int32_t keep = int32_t(rnd() * 3) % 3;
    // Special members: bounds (lo, up) of a variable, NAN for the usual.
    double slo[3] = {NAN, NAN, NAN}, sup[3] = {NAN, NAN, NAN};
    bool lone[3] = {false, false, false};
    const bool special_acc = special >= 0 && a % 4 == 0;
    if (special_acc) {
      switch (special) {
        case 0:  // (x0 <= 5, 3, 4): the single point (5, 3, 4)
          z[0] = 5, z[1] = 3, z[2] = 4;
          slo[0] = -1e30, sup[0] = 5, slo[1] = sup[1] = 3, slo[2] = sup[2] = 4;
          break;
        case 1:  // root x0 in [-1, 0]: x0 = x2 = 0
          z[0] = 0, z[2] = 0;
          slo[0] = -1, sup[0] = 0, slo[2] = -0.5, sup[2] = 0.5;
          break;
        case 2:  // x0 in [-1, 0]: x0 = x1 = 0, x2 <= 0 (x2 pulled up to 0)
          z[0] = z[1] = 0, z[2] = -0.5;
          slo[0] = -1, sup[0] = 0, slo[1] = -1e30, sup[1] = 1e30, slo[2] = -1, sup[2] = 0.5;
          lone[2] = true;
          break;
        case 3:  // x0 free, in no row, at no cost; x1 kept away from 0
          slo[0] = -1e30, sup[0] = 1e30, lone[0] = true;
          slo[1] = 0.5, sup[1] = z[1] + 1;
          break;
        case 5:  // both roots free, in no row, at a cost: a quadratic cone of their rotation
          slo[0] = slo[1] = -1e30, sup[0] = sup[1] = 1e30, lone[0] = lone[1] = true;
          break;
        case 6:  // x0 and x2 free, in no row, at a cost: x1 carries the cone's cost
          slo[0] = slo[2] = -1e30, sup[0] = sup[2] = 1e30, lone[0] = lone[2] = true;
          slo[1] = 0.5, sup[1] = z[1] + 1;
          break;
        default:  // both heads fixed
          slo[0] = sup[0] = z[0], slo[1] = sup[1] = z[1];
          break;
      }
    }
    for (int32_t t = 0; t < 3; ++t) {
      const int64_t e = 3 * a + t;
      const bool constant = special_acc ? false : kind < 1.0 / 3 ? t != keep : rnd() < 0.2;
      if (constant) {
        KVR_putafeg(task, e, z[t]);
        continue;
      }
      KVR_appendvars(task, 1);
      const int32_t j = numvar++;
      if (!std::isnan(slo[t])) {
        const int32_t bk = slo[t] == sup[t] ? KVR_BK_FX : slo[t] <= -1e30 ? (sup[t] >= 1e30 ? KVR_BK_FR : KVR_BK_UP) : KVR_BK_RA;
        KVR_putvarbound(task, j, bk, slo[t], sup[t]);
      } else if (rnd() < 0.15) {
        KVR_putvarbound(task, j, KVR_BK_FX, z[t], z[t]);
      } else {
        KVR_putvarbound(task, j, KVR_BK_RA, z[t] - 0.5 - rnd(), z[t] + 0.5 + rnd());
      }
      KVR_putafefentry(task, e, j, 1.0);
      if (lone[t]) {
        if (special == 2) KVR_putcj(task, j, -1.0);
        else if (special >= 5) KVR_putcj(task, j, t < 2 ? 1 + rnd() : 0.2 * (rnd() - 0.5));
        continue;
      }
      KVR_putcj(task, j, rnd() - 0.5);
      if (rnd() < 0.5) {
        const int32_t i = int32_t(rnd() * m) % m;
        const double v = rnd();
        KVR_putaij(task, i, j, v);
        act[size_t(i)] += v * z[t];
      }
    }
    KVR_appendaccseq(task, dom, 3, 3 * a, nullptr);
  }
  for (int32_t i = 0; i < m; ++i) KVR_putconbound(task, i, KVR_BK_UP, -1e30, act[size_t(i)] + 0.5);
}

// Quadratic cones (t, v1, v2, v3) whose tails merge: family 0, v1 and v2
// free in one equality row of their own (v3 in a row with t); family 1,
// v1..v3 tied by equalities v_i + b_i x = c_i to a variable x shared by
// every ten ACCs (boxed every other group); family 2, v1..v3 free-standing
// with costs of norm below t's cost, t bounded below by a row.
void tailproblem(kvrtask_t task, int32_t family, int64_t k, uint32_t seed) {
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 7;
  auto rnd = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return double(state >> 11) / 9007199254740992.0;
  };
  int64_t dom = 0;
  KVR_appendquadraticconedomain(task, 4, &dom);
  const int32_t groups = family == 1 ? int32_t((k + 9) / 10) : 0;
  const int32_t nv = int32_t(4 * k) + groups;
  KVR_appendvars(task, nv);
  for (int32_t j = 0; j < nv; ++j) KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30);
  for (int32_t g = 0; g < groups; ++g)
    if (g % 2) KVR_putvarbound(task, int32_t(4 * k) + g, KVR_BK_RA, -1 - rnd(), 1 + rnd());
  KVR_appendafes(task, 4 * k);
  int32_t row = 0;
  auto newrow = [&](int32_t nz, const int32_t *sub, const double *val, int32_t bk, double lo, double up) {
    KVR_appendcons(task, 1);
    KVR_putarow(task, row, nz, sub, val);
    KVR_putconbound(task, row, bk, lo, up);
    ++row;
  };
  for (int64_t a = 0; a < k; ++a) {
    const int32_t t = int32_t(4 * a), v = t + 1;
    KVR_putcj(task, t, 1.0);
    for (int32_t e = 0; e < 4; ++e) KVR_putafefentry(task, 4 * a + e, t + e, 1.0);
    KVR_appendaccseq(task, dom, 4, 4 * a, nullptr);
    if (family == 0) {
      const int32_t sub[] = {v, v + 1};
      const double val[] = {0.5 + rnd(), -0.5 - rnd()}, c = rnd() - 0.5;
      newrow(2, sub, val, KVR_BK_FX, c, c);
      const int32_t sub2[] = {t, v + 2};
      const double val2[] = {1, rnd() - 0.5};
      newrow(2, sub2, val2, KVR_BK_LO, 0.5, 1e30);
    } else if (family == 1) {
      const int32_t x = int32_t(4 * k) + int32_t(a / 10);
      for (int32_t i = 0; i < 3; ++i) {
        const int32_t sub[] = {v + i, x};
        const double val[] = {1, rnd() - 0.5}, c = rnd() - 0.5;
        newrow(2, sub, val, KVR_BK_FX, c, c);
      }
    } else {
      const double c[] = {rnd() - 0.5, rnd() - 0.5, rnd() - 0.5};
      for (int32_t i = 0; i < 3; ++i) KVR_putcj(task, v + i, c[i]);
      const int32_t sub[] = {t};
      const double val[] = {1};
      newrow(1, sub, val, KVR_BK_LO, 0.1 + rnd(), 1e30);
    }
  }
}

void conicsolve(kvrenv_t env, const std::string &file, int32_t family, int64_t k, bool presolve,
                ConicRun *o) {
  kvrtask_t task = nullptr;
  KVR_maketask(env, 0, 0, &task);
  if (file.empty() && family >= 100) tailproblem(task, family - 100, k, uint32_t(k + 17 * family));
  else if (file.empty()) conicproblem(task, family, k, uint32_t(k + 17 * family));
  else if (KVR_readdata(task, file.c_str()) != KVR_RES_OK) {
    KVR_deletetask(&task);
    return;
  }
  KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1);
  KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE, presolve ? KVR_PRESOLVE_MODE_ON : KVR_PRESOLVE_MODE_OFF);
  KVRrescode_enum trm = KVR_RES_OK;
  const auto t0 = std::chrono::steady_clock::now();
  KVR_optimizetrm(task, &trm);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int32_t w = presolve ? 0 : 1;
  o->total[w] = std::min(o->total[w], secs);
  KVR_getsolsta(task, KVR_SOL_ITR, &o->solsta[w]);
  KVR_getprimalobj(task, KVR_SOL_ITR, &o->obj[w]);
  KVR_getintinf(task, KVR_IINF_INTPNT_ITER, &o->iters[w]);
  if (presolve) {
    double ps = 0;
    KVR_getdouinf(task, KVR_DINF_PRESOLVE_TIME, &ps);
    o->presolve = std::min(o->presolve, ps);
    kvrtaskt *t = task;
    const auto is = [t](KVRiinfprivate_enum e) { return int64_t(kovrainfo_getistat(t, e)); };
    o->before = {is(KVR_IINF_PRIVATE_PRESOLVE_NUMCON) - is(KVR_IINF_PRIVATE_PRESOLVE_NUMCFR),
                 is(KVR_IINF_PRIVATE_PRESOLVE_NUMVAR) - is(KVR_IINF_PRIVATE_PRESOLVE_NUMVFX), 0};
    o->after = {is(KVR_IINF_PRIVATE_PRESOLVE_FNUMCON) - is(KVR_IINF_PRIVATE_PRESOLVE_FNUMCFR),
                is(KVR_IINF_PRIVATE_PRESOLVE_FNUMVAR) - is(KVR_IINF_PRIVATE_PRESOLVE_FNUMVFX), 0};
  }
  KVR_deletetask(&task);
}

int conicmain(const std::vector<int64_t> &sizes, const std::vector<std::string> &only) {
  kvrenv_t env = nullptr;
  KVR_makeenv(&env, nullptr);
  static const char *const families[] = {"quad",     "rquad",     "pexp",     "ppow",
                                         "pgm",      "quad-tight", "rquad-zero", "pexp-zero",
                                         "pexp-lone", "ppow-fixed", "rquad-free", "ppow-single"};
  struct Item {
    std::string name, file;
    int32_t family;
    int64_t k;
  };
  std::vector<Item> items;
  for (int32_t f = 0; f < 12; ++f)
    for (int64_t k : sizes)
      if (only.empty() || std::find(only.begin(), only.end(), families[f]) != only.end())
        items.push_back({std::string(families[f]) + "-" + std::to_string(k), "", f, k});
  // Tails that merge (families 100 and up).
  static const char *const tails[] = {"quad-sharedrow", "quad-tied", "quad-tailcosts"};
  for (int32_t f = 0; f < 3; ++f)
    for (int64_t k : sizes)
      if (only.empty() || std::find(only.begin(), only.end(), tails[f]) != only.end())
        items.push_back({std::string(tails[f]) + "-" + std::to_string(k), "", 100 + f, k});
  const char *cbf[] = {"example_cbf_dual",  "example_cbf_primal", "example_soc_sdp",
                       "example_small_cbf", "nolincons_dual",     "nolincons_primal",
                       "nopsdcons",         "example_rank1_dual", "example_rank1_primal"};
  std::string cbfdir = netlibfiles::dir() + "/../cbf";
  if (const char *d = std::getenv("KOVRA_CBF")) cbfdir = d;
  for (const char *c : cbf)
    if (only.empty() && std::ifstream(cbfdir + "/" + c + ".cbf")) items.push_back({c, cbfdir + "/" + c + ".cbf", -1, 0});
  std::printf("\nconic presolve, on | off: rows / columns left, iterations, seconds "
              "(presolve, total), total-time ratio on / off\n");
  std::printf("%-22s %15s %15s %5s %5s %8s %8s %8s %6s %9s %s\n", "problem", "before", "after",
              "it on", "it off", "pre s", "on s", "off s", "ratio", "obj diff", "status on/off");
  Geo geo;
  double worst = 0, worstshare = 0;
  for (const Item &it : items) {
    ConicRun o;
    for (int32_t r = 0; r < repeats; ++r) {
      conicsolve(env, it.file, it.family, it.k, true, &o);
      conicsolve(env, it.file, it.family, it.k, false, &o);
    }
    const double ratio = o.total[0] / o.total[1];
    geo.add(ratio);
    worst = std::max(worst, ratio);
    worstshare = std::max(worstshare, o.presolve / o.total[0]);
    char b[2][40];
    std::snprintf(b[0], 40, "%ld/%ld", long(o.before.rows), long(o.before.cols));
    std::snprintf(b[1], 40, "%ld/%ld", long(o.after.rows), long(o.after.cols));
    std::printf("%-22s %15s %15s %5d %5d %8.4f %8.4f %8.4f %6.3f %9.1e %d/%d\n", it.name.c_str(),
                b[0], b[1], o.iters[0], o.iters[1], o.presolve, o.total[0], o.total[1], ratio,
                relerr(o.obj[0], o.obj[1]), o.solsta[0], o.solsta[1]);
  }
  std::printf("\ntotal time on / off: geometric mean %.3f, largest %.3f; presolve share of the "
              "total at most %.1f%%\n",
              geo.mean(), worst, 100 * worstshare);
  KVR_deleteenv(&env);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<std::string> only;
  bool peers = true;
  std::vector<char *> args;
  bool conic = false;
  std::vector<int64_t> conicsizes{1000, 10000};
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--problems=", 0) == 0) {
      only = netlibfiles::items(a.substr(11));
    } else if (a.rfind("--repeats=", 0) == 0) {
      repeats = std::max(1, std::atoi(a.c_str() + 10));
    } else if (a == "--no-solve") {
      solve = false;
    } else if (a == "--no-peers") {
      peers = false;
    } else if (a == "--conic") {
      conic = true;
    } else if (a.rfind("--conic-sizes=", 0) == 0) {
      conicsizes.clear();
      for (const std::string &v : netlibfiles::items(a.substr(14))) conicsizes.push_back(std::atoll(v.c_str()));
    } else {
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  if (conic) return conicmain(conicsizes, only);
  const std::string dir = netlibfiles::dir();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_presolve: no netlib folder (set KOVRA_NETLIB)\n");
    return 0;
  }
  highsbin = peers ? netlibfiles::highspath() : "";
  const bool withclp = peers && std::system("command -v clp > /dev/null 2>&1") == 0;
  if (peers && highsbin.empty())
    std::fprintf(stderr, "bench_presolve: no HiGHS binary (build it with "
                         "../shared/peers/build-highs.sh ../peers-build or set HIGHS); skipped\n");
  if (peers && !withclp) std::fprintf(stderr, "bench_presolve: no clp on the PATH; skipped\n");
  static std::vector<std::string> names = netlibfiles::names(dir), files;
  if (!only.empty())
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string &n) {
                                 return std::find(only.begin(), only.end(), n) == only.end();
                               }),
                names.end());
  for (const std::string &n : names) files.push_back(dir + "/" + n + ".mps.gz");
  for (size_t k = 0; k < names.size(); ++k) {
    benchmark::RegisterBenchmark((names[k] + "/ours").c_str(), runours, &names[k], &files[k])
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (!highsbin.empty())
      benchmark::RegisterBenchmark((names[k] + "/highs").c_str(), runhighs, &names[k], &files[k])
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (withclp)
      benchmark::RegisterBenchmark((names[k] + "/clp").c_str(), runclp, &names[k], &files[k])
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nnetlib presolve: rows / columns / nonzeros left, presolve seconds; objective "
              "error against HiGHS's optimum and largest violation, presolve on | off\n");
  std::printf("%-9s %17s | %17s %7s %7s %7s %7s %5s %7s %5s %7s | %17s %7s | %17s | %9s %9s "
              "%8s | %9s %9s %8s\n",
              "problem", "before", "ours", "s", "domvar", "relax", "dup s", "dup%", "elim s",
              "deps", "dep s",
              "highs", "s", "clp", "err on", "viol on", "it on", "err off", "viol off", "it off");
  Geo gh[3], gc[3], gviol, gtime;
  int32_t agree = 0, comparable = 0, worse = 0;
  double dupt = 0, prest = 0, elimt = 0;
  std::vector<std::string> faults;
  for (const std::string &n : names) {
    const Ours &o = ours[n];
    const Peer &h = highs[n], &c = clp[n];
    auto sz = [](const Sizes &s) {
      char b[40];
      if (s.rows < 0) return std::string("-");
      std::snprintf(b, sizeof b, "%ld/%ld/%ld", long(s.rows), long(s.cols), long(s.nnz));
      return std::string(b);
    };
    const double ref = h.optimal ? h.optimum : NAN;
    const double eon = o.solsta[0] == KVR_SOL_STA_OPTIMAL ? relerr(o.obj[0], ref) : NAN;
    const double eoff = o.solsta[1] == KVR_SOL_STA_OPTIMAL ? relerr(o.obj[1], ref) : NAN;
    std::printf("%-9s %17s | %17s %7.4f %7.4f %7.4f %7.4f %5.1f %7.4f %5ld %7.4f | %17s %7.4f | "
                "%17s | %9.1e %9.1e %8d | %9.1e %9.1e %8d\n",
                n.c_str(), sz(o.before).c_str(), sz(o.after).c_str(), o.presolvetime,
                o.domvartime, o.relaxtime, o.duptime,
                100 * o.duptime / std::max(o.passtime, 1e-9), o.elimtime,
                long(o.lindeprows), o.lindeptime, sz(h.after).c_str(),
                h.presolvetime, sz(c.after).c_str(), eon, o.viol[0], o.iters[0], eoff, o.viol[1],
                o.iters[1]);
    if (o.duptime >= 0) dupt += o.duptime, prest += o.passtime;
    if (o.elimtime >= 0) elimt += o.elimtime;
    if (o.after.rows >= 0 && h.ran) {
      gh[0].add(double(o.after.rows + 1) / double(h.after.rows + 1));
      gh[1].add(double(o.after.cols + 1) / double(h.after.cols + 1));
      gh[2].add(double(o.after.nnz + 1) / double(h.after.nnz + 1));
      gtime.add(std::max(o.presolvetime, 1e-4) / std::max(h.presolvetime, 1e-4));
    }
    if (o.after.rows >= 0 && c.ran) {
      gc[0].add(double(o.after.rows + 1) / double(c.after.rows + 1));
      gc[1].add(double(o.after.cols + 1) / double(c.after.cols + 1));
      gc[2].add(double(o.after.nnz + 1) / double(c.after.nnz + 1));
    }
    if (!solve) continue;
    gviol.add(std::max(o.viol[0], 1e-12) / std::max(o.viol[1], 1e-12));
    // The acceptance: where presolve off reaches HiGHS's optimum to 1e-8,
    // presolve on must too; elsewhere the same status and an error at most
    // max(1e-8, 10 times that of presolve off).
    if (eoff <= 1e-8) {
      ++comparable;
      if (eon <= 1e-8) ++agree;
      else faults.push_back(n);
    } else if (o.solsta[0] != o.solsta[1] || !(eon <= std::max(1e-8, 10 * eoff) || std::isnan(eoff))) {
      ++worse;
      faults.push_back(n);
    }
  }
  std::printf("\ngeometric means of (ours + 1) / (peer + 1), rows / columns / nonzeros:\n");
  std::printf("  against HiGHS: %.3f / %.3f / %.3f (%d problems)\n", gh[0].mean(), gh[1].mean(),
              gh[2].mean(), gh[0].n);
  std::printf("  against Clp:   %.3f / %.3f / %.3f (%d problems)\n", gc[0].mean(), gc[1].mean(),
              gc[2].mean(), gc[0].n);
  std::printf("presolve time against HiGHS's, geometric mean of the ratios: %.3f\n", gtime.mean());
  // The largest LPs, where the presolve time is more than noise.
  std::string large;
  double worst = 0;
  for (const char *n : {"maros-r7", "fit2d", "pilot87", "wood1p", "fit2p", "dfl001"}) {
    const auto o = ours.find(n);
    const auto h = highs.find(n);
    if (o == ours.end() || h == highs.end() || !(h->second.presolvetime > 0)) continue;
    const double ratio = o->second.presolvetime / h->second.presolvetime;
    worst = std::max(worst, ratio);
    char b[64];
    std::snprintf(b, sizeof b, " %s %.2f", n, ratio);
    large += b;
  }
  if (!large.empty())
    std::printf("presolve time against HiGHS's on the largest LPs:%s; largest %.2f\n", large.c_str(), worst);
  std::printf("parallel row and column passes: %.4f s of %.4f s of presolve (%.1f%%)\n", dupt,
              prest, 100 * dupt / std::max(prest, 1e-9));
  std::printf("eliminator: %.4f s of %.4f s of presolve (%.1f%%)\n", elimt, prest,
              100 * elimt / std::max(prest, 1e-9));
  if (solve) {
    std::printf("violation with presolve over without, geometric mean: %.3f\n", gviol.mean());
    std::printf("optimal to 1e-8 with presolve off: %d; of them with presolve on: %d; others "
                "worse with presolve on: %d\n",
                comparable, agree, worse);
    std::printf("failing the on/off check:");
    for (const std::string &n : faults) std::printf(" %s", n.c_str());
    std::printf("%s\n", faults.empty() ? " none" : "");
  }
  return 0;
}
