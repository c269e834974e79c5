// Batch optimization and feasibility repair.
//
// Throughput: 32 tasks (24 netlib LPs and 8 SDPLIB problems) solved by one
// KVR_optimizebatch at 1, 2, 4 and 8 threads (each task on one thread of
// its own), against the same tasks solved one after another by KVR_optimize
// with the task's thread count at 1 and at T; in the same run, repeated
// --rounds times, the least wall time counting.
// Race: the same 32 tasks in race mode at 8 threads; the time from the
// winner's end to the last loser's stop, against one interior-point
// iteration of the slowest loser (its solve time over its iterations from
// the sequential run).
// Repair: KVR_primalrepair of a netlib LP made infeasible (every tenth
// variable's bounds crossed), against one KVR_optimize of the same penalty
// problem built by hand through the C interface. No peer does either.
// The load average is printed before and after.
//
// Usage: bench_batch [benchmark flags] [--threads=1,2,4,8] [--rounds=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <kovra.h>

#include "api/kovra.h"
#include "netlibfiles.h"
#include "sdpa.h"

namespace {

// Runs each solving mode as a manually timed benchmark and gathers the results in file-level
// records, which main prints as ratios once all benchmarks have run. Tasks are built afresh for
// each round outside the timed span, so loading and cleanup do not count. The batch, sequential
// and race runs find a task by its position: LPs in kLps order, then the SDPs that could be read.
// The race divides by per-iteration times left behind by the one-thread sequential run, so that
// run must come first.
const char *const kLps[] = {"adlittle", "afiro",   "agg",      "agg2",     "agg3",    "bandm",
                            "blend",    "boeing2", "bore3d",   "brandy",   "capri",   "e226",
                            "etamacro", "finnis",  "grow7",    "israel",   "kb2",     "lotfi",
                            "recipe",   "sc205",   "scagr25",  "scfxm1",   "scorpion", "ship04s"};
const char *const kSdps[] = {"control1", "control2", "theta1", "hinf2",
                             "truss1",   "truss4",   "hinf1",  "truss3"};
const char *const kRepairLp = "scfxm1";

int32_t rounds = 3;
// Shared by the tasks of all benchmarks: main creates it before any is run and deletes it after
// the last, when each round has deleted its own tasks.
kvrenv_t env = nullptr;
std::string netlibdir;
std::vector<sdpa::Problem> sdps;

// A steady clock, so a change of the system time during a solve cannot distort a difference of two
// readings.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU seconds of the calling thread: the repair runs on it alone (one
// thread), and on a loaded machine this is the steadier measure.
double threadcpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The 32 tasks, each on taskthreads threads, logging off.
std::vector<kvrtask_t> maketasks(int32_t taskthreads) {
  std::vector<kvrtask_t> tasks;
  // Makes a task, sets its parameters and lets fill load the problem. A task that fails to load is
  // deleted and left out, so the vector holds loaded tasks only and may be shorter than the two
  // lists together.
  auto add = [&](const std::function<KVRrescode_enum(kvrtask_t)> &fill) {
    kvrtask_t t = nullptr;
    if (KVR_makeemptytask(env, &t) != KVR_RES_OK) return;
    KVR_putintparam(t, KVR_IPAR_LOG, 0);
    KVR_putintparam(t, KVR_IPAR_NUM_THREADS, taskthreads);
    // Set before fill runs, so that the relaxed format is in force when the MPS file is read.
    KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    if (fill(t) != KVR_RES_OK) {
      KVR_deletetask(&t);
      return;
    }
    tasks.push_back(t);
  };
  for (const char *n : kLps)
    add([&](kvrtask_t t) {
      return KVR_readdata(t, (netlibdir + "/" + n + ".mps.gz").c_str());
    });
  for (const sdpa::Problem &p : sdps) add([&](kvrtask_t t) { return sdpa::load(p, t); });
  return tasks;
}

void deletetasks(std::vector<kvrtask_t> *tasks) {
  // Iterates by reference because KVR_deletetask takes the handle's address; the vector is then
  // cleared so that no deleted handle stays in it.
  for (kvrtask_t &t : *tasks) KVR_deletetask(&t);
  tasks->clear();
}

int32_t optimalcount(const std::vector<kvrtask_t> &tasks) {
  int32_t n = 0;
  for (kvrtask_t t : tasks) {
    int32_t s = 0;
    // A task counts only if its interior solution can be queried and is optimal; a failed query
    // adds nothing.
    if (KVR_getsolsta(t, KVR_SOL_ITR, &s) == KVR_RES_OK && s == KVR_SOL_STA_OPTIMAL) ++n;
  }
  return n;
}

struct Throughput {
  // The times start at infinity so that the first round replaces them through std::min; a mode
  // that was not run stays infinite.
  double batch = HUGE_VAL, seq1 = HUGE_VAL, seqt = HUGE_VAL;
  int32_t optimal = -1, tasks = 0;
};
// Keyed by thread count. runbatch and runseq fill different fields of the same entry, and each
// holds a reference to it, which stays valid because std::map does not move its entries on
// insertion.
std::map<int32_t, Throughput> throughput;
std::map<std::string, double> seqseconds, seqiters;  // per task, from the 1-thread sequential run

void runbatch(benchmark::State &state, int32_t threads) {
  Throughput &o = throughput[threads];
  for (auto _ : state) {
    // One thread per task: the parallelism measured here comes from the batch's own thread count
    // alone.
    std::vector<kvrtask_t> tasks = maketasks(1);
    std::vector<KVRrescode_enum> rc(tasks.size());
    const double t0 = now();
    KVR_optimizebatch(env, 0, -1.0, threads, static_cast<int64_t>(tasks.size()), tasks.data(),
                      nullptr, rc.data());
    const double secs = now() - t0;
    state.SetIterationTime(secs);
    o.batch = std::min(o.batch, secs);
    o.optimal = optimalcount(tasks);
    o.tasks = static_cast<int32_t>(tasks.size());
    deletetasks(&tasks);
  }
}

void runseq(benchmark::State &state, int32_t taskthreads, int32_t threads) {
  Throughput &o = throughput[threads];
  for (auto _ : state) {
    std::vector<kvrtask_t> tasks = maketasks(taskthreads);
    double secs = 0.0;
    for (size_t k = 0; k < tasks.size(); ++k) {
      const double t0 = now();
      KVR_optimize(tasks[k]);
      const double s = now() - t0;
      secs += s;
      // Only the one-thread run feeds the race's yardstick, since the race also gives each task
      // one thread.
      if (taskthreads == 1) {
        int32_t it = 0;
        KVR_getintinf(tasks[k], KVR_IINF_INTPNT_ITER, &it);
        const std::string key = std::to_string(k);
        // Keeps the least time over the rounds. The count test comes first because seqseconds[key]
        // would insert a 0 that no time could beat.
        if (!seqseconds.count(key) || s < seqseconds[key]) seqseconds[key] = s;
        // At least 1, because runrace divides by it; a task that reports no interior-point
        // iterations is then charged its whole solve time as one.
        seqiters[key] = std::max(1, it);
      }
    }
    state.SetIterationTime(secs);
    // With one thread per task the total goes to seq1, otherwise to seqt, so the entry for 1
    // thread never gets a seqt and the report has to use seq1 there.
    double &slot = taskthreads == 1 ? o.seq1 : o.seqt;
    slot = std::min(slot, secs);
    deletetasks(&tasks);
  }
}

// Figures of the round with the smallest latency; ratios alone keeps a value from each round.
struct Race {
  double latency = HUGE_VAL, iteration = NAN;
  int32_t ran = 0, lost = 0;
  std::string winner, last;
  std::vector<double> ratios;  // every round's latency over its loser's iteration
} race;

// Maps a position in the task vector to its problem: 0 is adlittle, 23 is ship04s, and 24 is the
// first SDP that was read. This holds only while maketasks has dropped no LP, since a dropped one
// would shift the later positions.
std::string taskname(size_t k) { return k < 24 ? kLps[k] : sdps[k - 24].name; }

void runrace(benchmark::State &state, int32_t threads) {
  for (auto _ : state) {
    std::vector<kvrtask_t> tasks = maketasks(1);
    std::vector<KVRrescode_enum> rc(tasks.size()), trm(tasks.size());
    const double t0 = now();
    KVR_optimizebatch(env, 1, -1.0, threads, static_cast<int64_t>(tasks.size()), tasks.data(),
                      trm.data(), rc.data());
    state.SetIterationTime(now() - t0);
    // Ends on the tasks' own clock (the optimizer's end time).
    double winend = HUGE_VAL, lastend = -HUGE_VAL, iteration = 0.0;
    int32_t ran = 0, lost = 0;
    size_t winner = 0, last = 0;
    // The winner is the task with the earliest end among those not marked as having lost the race.
    for (size_t k = 0; k < tasks.size(); ++k)
      if (trm[k] != KVR_RES_TRM_LOST_RACE && tasks[k]->log.optend < winend)
        winend = tasks[k]->log.optend, winner = k;
    for (size_t k = 0; k < tasks.size(); ++k) {
      if (trm[k] != KVR_RES_TRM_LOST_RACE) continue;
      ++lost;
      // A loser that was never started has no end time to compare, so it counts in lost but not in
      // ran.
      if (tasks[k]->log.numoptimize == 0) continue;  // never started
      ++ran;
      if (tasks[k]->log.optend > lastend) lastend = tasks[k]->log.optend, last = k;
      const std::string key = std::to_string(k);
      // The yardstick is the largest seconds per iteration among the losers that had started. One
      // that took 3 s over 30 iterations alone gives 0.1 s, so a last stop 0.05 s after the
      // winner's end is a ratio of 0.5.
      if (seqseconds.count(key)) iteration = std::max(iteration, seqseconds[key] / seqiters[key]);
    }
    // With no loser stopped while running, lastend is still minus infinity, so the latency is set
    // to 0 instead of computed.
    const double latency = ran ? lastend - winend : 0.0;
    race.ratios.push_back(iteration > 0 ? latency / iteration : 0.0);
    // The fields are replaced together, so that the names, counts and yardstick printed belong to
    // the same round as the latency.
    if (latency < race.latency) {
      race.latency = latency;
      race.iteration = iteration;
      race.ran = ran;
      race.lost = lost;
      race.winner = taskname(winner);
      race.last = ran ? taskname(last) : "-";
    }
    deletetasks(&tasks);
  }
}

// The repair's test problem: every tenth variable's bounds crossed.
kvrtask_t repairtask() {
  kvrtask_t t = nullptr;
  KVR_makeemptytask(env, &t);
  KVR_putintparam(t, KVR_IPAR_LOG, 0);
  KVR_putintparam(t, KVR_IPAR_NUM_THREADS, 1);
  KVR_readdata(t, (netlibdir + "/" + kRepairLp + ".mps.gz").c_str());
  int32_t n = 0;
  KVR_getnumvar(t, &n);
  // The lower bound 1 lies above the upper bound 0, so no value of the variable satisfies both and
  // any repair must move them by 1 in total. With n = 25 this hits variables 0, 10 and 20.
  for (int32_t j = 0; j < n; j += 10) KVR_putvarbound(t, j, KVR_BK_RA, 1.0, 0.0);
  return t;
}

// The penalty problem of all weights 1, built with the interface's calls.
void penaltybyhand(kvrtask_t t) {
  int32_t m = 0, n = 0;
  KVR_getnumcon(t, &m);
  KVR_getnumvar(t, &n);
  std::vector<int32_t> bk(n);
  std::vector<double> bl(n), bu(n);
  // The bounds are read before anything is changed, because the variables are set free further
  // down and their bounds live on only as constraints.
  KVR_getvarboundslice(t, 0, n, bk.data(), bl.data(), bu.data());
  // New columns follow the n originals in four blocks: m for lower and m for upper constraint
  // violations, then n for lower and n for upper variable bounds. With m = 2 and n = 3 they start
  // at 3, 5, 7 and 10, and the total is 3n + 2m = 13.
  KVR_appendvars(t, 2 * m + 2 * n);
  KVR_appendcons(t, 2 * n);
  std::vector<int32_t> si, sj;
  std::vector<double> sv;
  auto put = [&](int32_t i, int32_t j, double v) {
    si.push_back(i), sj.push_back(j), sv.push_back(v);
  };
  // Each original row i gets +1 on its lower violation, which lifts the activity up to the lower
  // bound, and -1 on its upper one, which brings it down to the upper bound.
  for (int32_t i = 0; i < m; ++i) put(i, n + i, 1.0), put(i, n + m + i, -1.0);
  // Each variable's bounds become two rows: x_j plus its lower violation in row m + j, and x_j
  // minus its upper violation in row m + n + j.
  for (int32_t j = 0; j < n; ++j) {
    put(m + j, j, 1.0), put(m + j, n + 2 * m + j, 1.0);
    put(m + n + j, j, 1.0), put(m + n + j, 2 * n + 2 * m + j, -1.0);
    // Only the keys LO, FX and RA carry a lower bound, and UP, FX and RA an upper one. A side the
    // variable does not have becomes a free row, so it can cause no penalty.
    const bool lo = bk[j] == KVR_BK_LO || bk[j] == KVR_BK_FX || bk[j] == KVR_BK_RA;
    const bool up = bk[j] == KVR_BK_UP || bk[j] == KVR_BK_FX || bk[j] == KVR_BK_RA;
    KVR_putconbound(t, m + j, lo ? KVR_BK_LO : KVR_BK_FR, lo ? bl[j] : 0, 1e30);
    KVR_putconbound(t, m + n + j, up ? KVR_BK_UP : KVR_BK_FR, -1e30, up ? bu[j] : 0);
  }
  KVR_putaijlist64(t, static_cast<int64_t>(si.size()), si.data(), sj.data(), sv.data());
  // From here the bounds act only through the new rows. Left in place, the crossed ones would keep
  // the problem infeasible whatever the violations are.
  KVR_putvarboundsliceconst(t, 0, n, KVR_BK_FR, -1e30, 1e30);
  KVR_putvarboundsliceconst(t, n, 3 * n + 2 * m, KVR_BK_LO, 0, 1e30);
  // The original variables cost 0 and each violation 1, replacing the LP's own objective; with the
  // fixed term at 0 the optimal value is the total violation.
  std::vector<double> c(3 * n + 2 * m, 1.0);
  std::fill_n(c.begin(), n, 0.0);
  KVR_putcslice(t, 0, 3 * n + 2 * m, c.data());
  KVR_putcfix(t, 0);
  KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MINIMIZE);
}

struct Repair {
  double repair = HUGE_VAL, byhand = HUGE_VAL, penalty = NAN, handobj = NAN;
  double repaircpu = HUGE_VAL, byhandcpu = HUGE_VAL;
} repair;

void runrepair(benchmark::State &state) {
  for (auto _ : state) {
    kvrtask_t t = repairtask();
    // Both clocks are read after the task is built, so reading the file and crossing the bounds
    // stay out of the time.
    const double t0 = now(), c0 = threadcpu();
    KVR_primalrepair(t, nullptr, nullptr, nullptr, nullptr);
    const double secs = now() - t0;
    repair.repaircpu = std::min(repair.repaircpu, threadcpu() - c0);
    state.SetIterationTime(secs);
    repair.repair = std::min(repair.repair, secs);
    // Printed beside the optimal value of the hand-built problem, so the two can be compared.
    KVR_getdouinf(t, KVR_DINF_PRIMAL_REPAIR_PENALTY_OBJ, &repair.penalty);
    KVR_deletetask(&t);
  }
}

void runbyhand(benchmark::State &state) {
  for (auto _ : state) {
    kvrtask_t t = repairtask();
    // Building the problem by hand is not timed; only the KVR_optimize call is.
    penaltybyhand(t);
    const double t0 = now(), c0 = threadcpu();
    KVR_optimize(t);
    const double secs = now() - t0;
    repair.byhandcpu = std::min(repair.byhandcpu, threadcpu() - c0);
    state.SetIterationTime(secs);
    repair.byhand = std::min(repair.byhand, secs);
    KVR_getprimalobj(t, KVR_SOL_ITR, &repair.handobj);
    KVR_deletetask(&t);
  }
}

}  // namespace

int main(int argc, char **argv) {
  netlibfiles::quietthreads(argv);
  std::vector<int32_t> threads = {1, 2, 4, 8};
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--threads=", 0) == 0) {
      threads.clear();
      // The given list replaces the default one. An entry below 1, or one that is no number and so
      // gives 0, becomes 1.
      for (const std::string &n : netlibfiles::items(a.substr(10)))
        threads.push_back(std::max(1, std::atoi(n.c_str())));
    } else if (a.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(a.c_str() + 9));
    } else {
      // What is not an option of this program, the program name included, is passed on to the
      // benchmark library.
      args.push_back(argv[i]);
    }
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());
  netlibdir = netlibfiles::dir();
  const std::string sdpdir = sdpa::dir();
  if (netlibdir.empty() || sdpdir.empty()) {
    std::fprintf(stderr, "bench_batch: no netlib or SDPLIB folder (KOVRA_NETLIB, KOVRA_SDPLIB)\n");
    return 0;
  }
  for (const char *n : kSdps) {
    sdpa::Problem p;
    p.name = n;
    std::string why;
    // A problem that cannot be read is left out. taskname takes SDP names from this vector, so
    // they still match the tasks.
    if (sdpa::read(sdpdir + "/" + n + ".dat-s.gz", &p, &why)) sdps.push_back(std::move(p));
  }
  if (KVR_makeenv(&env, nullptr) != KVR_RES_OK) return 1;
  const std::string loadbefore = loadavg();

  // Registers a benchmark with one iteration per round, timed by what the function passes to
  // SetIterationTime. The rounds option must be parsed before this is called.
  auto reg = [](const std::string &name, auto fn, auto... a) {
    benchmark::RegisterBenchmark(name.c_str(), fn, a...)
        ->Iterations(rounds)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  // The one-thread sequential run first: the race reads its iteration times.
  reg("sequential/1", runseq, 1, 1);
  for (int32_t t : threads) {
    reg("batch/" + std::to_string(t), runbatch, t);
    if (t > 1) reg("sequential/" + std::to_string(t), runseq, t, t);
  }
  reg("race/8", runrace, 8);
  reg("repair/primalrepair", runrepair);
  reg("repair/byhand", runbyhand);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double seq1 = throughput[1].seq1;
  std::printf("\nThroughput, %d tasks (least wall seconds of %d rounds)\n", throughput[1].tasks,
              rounds);
  std::printf("%4s %10s %10s %10s %12s %12s %8s\n", "thr", "batch", "seq at 1", "seq at T",
              "seq1/batch", "seqT/batch", "optimal");
  for (int32_t t : threads) {
    const Throughput &o = throughput[t];
    // At 1 thread both sequential columns are the same run.
    const double seqt = t == 1 ? o.seq1 : o.seqt;
    // A ratio above 1 means the batch was faster: 8 s one after another against 2 s in the batch
    // prints 4.00.
    std::printf("%4d %10.3f %10.3f %10.3f %12.2f %12.2f %5d/%d\n", t, o.batch, seq1, seqt,
                seq1 / o.batch, seqt / o.batch, o.optimal, o.tasks);
  }
  std::printf("\nSlowest tasks alone (1 thread):");
  std::vector<std::pair<double, std::string>> slow;
  for (const auto &[k, v] : seqseconds) slow.push_back({v, taskname(std::stoul(k))});
  // Sorting through reverse iterators puts the longest time first; equal times fall back to the
  // name.
  std::sort(slow.rbegin(), slow.rend());
  for (size_t k = 0; k < slow.size() && k < 5; ++k)
    std::printf(" %s %.3f s", slow[k].second.c_str(), slow[k].first);
  std::printf("\n");
  std::printf("\nRace at 8 threads: winner %s, %d lost (%d stopped while running); last stop "
              "(%s) %.4f s after the winner's end; one iteration of the slowest loser %.4f s; "
              "ratio %.2f\n",
              race.winner.c_str(), race.lost, race.ran, race.last.c_str(), race.latency,
              race.iteration,
              race.iteration > 0 ? race.latency / race.iteration : 0.0);
  std::printf("Race ratios of all rounds:");
  for (double r : race.ratios) std::printf(" %.2f", r);
  std::printf("\n");
  std::printf("\nRepair of %s (every tenth variable's bounds crossed): KVR_primalrepair %.3f s, "
              "KVR_optimize of the penalty problem by hand %.3f s, ratio %.2f (CPU %.3f s / "
              "%.3f s, ratio %.2f); penalty %.10g (by hand %.10g)\n",
              kRepairLp, repair.repair, repair.byhand, repair.repair / repair.byhand,
              repair.repaircpu, repair.byhandcpu, repair.repaircpu / repair.byhandcpu,
              repair.penalty, repair.handobj);
  std::printf("\nLoad average before: %s, after: %s (%ld processors)\n", loadbefore.c_str(),
              loadavg().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  // The last use of the environment; the figures printed above are already plain numbers and
  // strings.
  KVR_deleteenv(&env);
  return 0;
}
