// Convex QPs and QCQPs through KVR_optimize (free optimizer choice: the
// conic interior point on the factored quadratic terms) against CVXOPT's
// coneqp (Debian's /usr/bin/python3 with python3-cvxopt; the quadratic rows
// go in as second-order cones over their Cholesky factors, from LAPACK's
// potrf through cvxopt) and HiGHS's QP
// solver (`highs --model_file f.mps`, QPs only), each peer run as a process
// on the same data, in the same run.
//
// Generated problems, feasible by construction around a point x0 in the box
// [0, 10]^n: QPs of n = 200 .. 5000 variables with n/4 inequality and n/4
// equality rows (four entries each) and Q = D + B'B (B of n/4 rows with three
// entries each); QCQPs of n = 500 with 1 to 20 rows 0.5 x'Q_k x <= r_k (Q_k
// = D_k + B_k'B_k, rank n/10), n/10 linear rows and a small diagonal
// objective term. With --maros the 74 Maros-Meszaros files
// (../shared/data/maros, or KOVRA_MAROS) against HiGHS as well.
//
// Per problem: wall seconds of each side (ours in process, the peers' whole
// process; CVXOPT's coneqp call alone in brackets), iterations, and whether
// the objectives agree to 1e-6 relative.
// The summary gives the shifted geometric means (shift 10 ms) and the ratio
// ours / better peer. Files go to $KOVRA_BENCH_DIR (default /tmp).
//
// Usage: bench_qo [benchmark flags] [--maros] [--no-generated] [--max-n=N]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <kovra.h>

#include "interleave.h"

namespace {

// Stands in for the missing lower bound of KVR_BK_UP rows in fill.
const double kInf = 1e30;

// One matrix entry (row, column, value). Symmetric matrices store each off-diagonal pair once,
// with i > j and the plain value Q_ij rather than its double; linear rows use only j and v and
// leave i at 0.
struct Triplet {
  int32_t i, j;
  double v;
};

// A problem in plain arrays, as the task and the peers receive it.
struct Problem {
  // File paths that main fills in: HiGHS reads mps, the CVXOPT script reads txt. A Maros problem
  // has no txt, and its arrays below stay empty because runours reads the mps file instead.
  std::string name, mps, txt;
  int32_t n = 0;
  std::vector<double> c;
  std::vector<Triplet> q;                     // lower triangle of the objective's Q
  // rows, rowkey and rhs run in parallel, one entry per linear row, as do qrows and qrhs for the
  // quadratic ones.
  std::vector<std::vector<Triplet>> rows;     // linear rows
  std::vector<int32_t> rowkey;                // KVR_BK_UP or KVR_BK_FX
  std::vector<double> rhs;
  std::vector<std::vector<Triplet>> qrows;    // lower triangles of 0.5 x'Q_k x <= r_k
  std::vector<double> qrhs;
  bool generated = true;
};

// Result of one solver on one problem, gathered over the repetitions. A time of 0 means that
// nothing has been timed yet, which is how the minimum gets its first value.
struct Outcome {
  bool ran = false, optimal = false;
  double seconds = 0, obj = 0;
  double solve = 0;  // CVXOPT: the coneqp call alone, without Python's set-up
  int32_t iters = 0;
};
// Keyed by problem name, filled by the run functions and read by main for the table. Inserting
// into a std::map does not move its elements, so the references held by the run functions stay
// valid.
std::map<std::string, Outcome> ours, highs, cvxopt;

std::string benchdir() {
  const char *d = std::getenv("KOVRA_BENCH_DIR");
  return d && *d ? d : "/tmp";
}

// Q = D + B'B over n variables, B of r rows with k entries each: the lower triangle.
std::vector<Triplet> psd(std::mt19937 &g, int32_t n, int32_t r, int32_t k, double dlo) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), d(dlo, 1.0);
  std::uniform_int_distribution<int32_t> col(0, n - 1);
  std::map<std::pair<int32_t, int32_t>, double> m;
  // Each diagonal entry gets at least dlo > 0, so Q is positive definite even though B'B has rank
  // at most r. The Cholesky factorization in the CVXOPT script needs this.
  for (int32_t j = 0; j < n; ++j) m[{j, j}] += d(g);
  for (int32_t t = 0; t < r; ++t) {
    std::vector<std::pair<int32_t, double>> row;
    for (int32_t e = 0; e < k; ++e) row.push_back({col(g), u(g)});
    // Adds the outer product of one row of B, lower triangle only. Entries 0.5 in column 2 and 0.4
    // in column 1 add 0.25 at (2,2), 0.2 at (2,1) and 0.16 at (1,1), and the pair (1,2) is
    // skipped. A column drawn twice still comes out right: 0.5 and 0.3 add 0.25 + 0.15 + 0.15 +
    // 0.09 = 0.8 squared.
    for (auto [a, va] : row)
      for (auto [b, vb] : row)
        if (a >= b) m[{a, b}] += a == b ? va * vb : va * vb;
  }
  std::vector<Triplet> out;
  for (auto &[p, v] : m) out.push_back({p.first, p.second, v});
  return out;
}

// x'Qx from the lower triangle, without the factor 0.5; an off-diagonal entry counts twice for its
// mirror image. With Q = [2 1; 1 3] and x = (1, 2) this is 2 + 2*1*2*1 + 3*4 = 18.
double quad(const std::vector<Triplet> &q, const std::vector<double> &x) {
  double s = 0;
  for (const Triplet &t : q) s += (t.i == t.j ? 1.0 : 2.0) * t.v * x[t.i] * x[t.j];
  return s;
}

// Appends count random rows that x0 satisfies. The right-hand side is derived from the row's value
// at x0, so x0 has to be drawn before this is called.
void linearrows(std::mt19937 &g, Problem &p, int32_t count, int32_t key,
                const std::vector<double> &x0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), slack(0.0, 1.0);
  std::uniform_int_distribution<int32_t> col(0, p.n - 1);
  for (int32_t r = 0; r < count; ++r) {
    std::map<int32_t, double> row;
    // Summing into a map merges a column drawn twice, so a row has at most four entries, with
    // distinct columns in ascending order.
    for (int32_t e = 0; e < 4; ++e) row[col(g)] += u(g);
    std::vector<Triplet> t;
    double ax = 0;
    for (auto [j, v] : row) {
      t.push_back({0, j, v});
      ax += v * x0[j];
    }
    p.rows.push_back(t);
    p.rowkey.push_back(key);
    // An equality row holds exactly at x0, up to rounding; an inequality row gets a slack between
    // 0 and 1. With ax = 3.2 and a slack of 0.4 the row reads a'x <= 3.6.
    p.rhs.push_back(key == KVR_BK_FX ? ax : ax + slack(g));
  }
}

Problem makeqp(int32_t n) {
  // Seeded by the size, so a given n yields the same problem in each run. All draws share this one
  // generator: reordering the steps below changes the problem.
  std::mt19937 g(static_cast<uint32_t>(n));
  std::uniform_real_distribution<double> u(-1.0, 1.0), in(1.0, 9.0);
  Problem p;
  p.name = "qp" + std::to_string(n);
  p.n = n;
  std::vector<double> x0(static_cast<size_t>(n));
  // x0 stays in [1, 9], away from the bounds of the box [0, 10].
  for (double &v : x0) v = in(g);
  for (int32_t j = 0; j < n; ++j) p.c.push_back(u(g));
  p.q = psd(g, n, n / 4, 3, 0.1);
  linearrows(g, p, n / 4, KVR_BK_UP, x0);
  linearrows(g, p, n / 4, KVR_BK_FX, x0);
  return p;
}

Problem makeqcqp(int32_t n, int32_t k) {
  // The seed depends on both arguments, so n = 500 with k = 5 uses 500005 and shares no random
  // stream with k = 1 or k = 20.
  std::mt19937 g(static_cast<uint32_t>(1000 * n + k));
  std::uniform_real_distribution<double> u(-1.0, 1.0), in(1.0, 9.0);
  Problem p;
  p.name = "qcqp" + std::to_string(n) + "x" + std::to_string(k);
  p.n = n;
  std::vector<double> x0(static_cast<size_t>(n));
  for (double &v : x0) v = in(g);
  for (int32_t j = 0; j < n; ++j) {
    p.c.push_back(u(g));
    p.q.push_back({j, j, 0.01});
  }
  linearrows(g, p, n / 10, KVR_BK_UP, x0);
  for (int32_t r = 0; r < k; ++r) {
    p.qrows.push_back(psd(g, n, n / 10, 4, 0.01));
    // x0 meets the row with a margin of 1. As Q_k is positive definite, the right-hand side is at
    // least 1, which keeps the square root of 2r in the CVXOPT script real.
    p.qrhs.push_back(0.5 * quad(p.qrows.back(), x0) + 1.0);
  }
  return p;
}

// Loads the arrays into an empty task: linear rows take the indices 0 to rows.size() - 1 and the
// quadratic rows follow. Both main, for the MPS file, and runours use it, so HiGHS and our solver
// get the same model.
void fill(kvrtask_t t, const Problem &p) {
  const int32_t m = static_cast<int32_t>(p.rows.size() + p.qrows.size());
  KVR_appendvars(t, p.n);
  KVR_appendcons(t, m);
  // The same box is written out as 0.0 and 10.0 in kScript, because the text file does not carry
  // the bounds. Change both together.
  KVR_putvarboundsliceconst(t, 0, p.n, KVR_BK_RA, 0.0, 10.0);
  for (int32_t j = 0; j < p.n; ++j) KVR_putcj(t, j, p.c[j]);
  // Hands over a lower triangle as three parallel arrays; a negative row means the objective.
  auto putq = [&](const std::vector<Triplet> &q, int32_t row) {
    std::vector<int32_t> qi, qj;
    std::vector<double> qv;
    for (const Triplet &e : q) qi.push_back(e.i), qj.push_back(e.j), qv.push_back(e.v);
    const int32_t nz = static_cast<int32_t>(qv.size());
    if (row < 0)
      KVR_putqobj(t, nz, qi.data(), qj.data(), qv.data());
    else
      KVR_putqconk(t, row, nz, qi.data(), qj.data(), qv.data());
  };
  putq(p.q, -1);
  for (size_t r = 0; r < p.rows.size(); ++r) {
    for (const Triplet &e : p.rows[r]) KVR_putaij(t, static_cast<int32_t>(r), e.j, e.v);
    KVR_putconbound(t, static_cast<int32_t>(r), p.rowkey[r],
                    p.rowkey[r] == KVR_BK_FX ? p.rhs[r] : -kInf, p.rhs[r]);
  }
  for (size_t k = 0; k < p.qrows.size(); ++k) {
    const int32_t row = static_cast<int32_t>(p.rows.size() + k);
    putq(p.qrows[k], row);
    KVR_putconbound(t, row, KVR_BK_UP, -kInf, p.qrhs[k]);
  }
}

// The text CVXOPT's script reads: n, then the sections as triplets.
void writetext(const Problem &p) {
  std::ofstream o(p.txt);
  // 17 significant digits let a double survive the trip through decimal text unchanged, so CVXOPT
  // solves the same numbers. Each section starts with its count, since the script reads a plain
  // stream of tokens; the order here must match the order of its reads.
  o.precision(17);
  o << p.n << "\n" << p.c.size() << "\n";
  for (double v : p.c) o << v << "\n";
  o << p.q.size() << "\n";
  for (const Triplet &e : p.q) o << e.i << " " << e.j << " " << e.v << "\n";
  o << p.rows.size() << "\n";
  for (size_t r = 0; r < p.rows.size(); ++r) {
    o << (p.rowkey[r] == KVR_BK_FX ? 1 : 0) << " " << p.rhs[r] << " " << p.rows[r].size();
    for (const Triplet &e : p.rows[r]) o << " " << e.j << " " << e.v;
    o << "\n";
  }
  o << p.qrows.size() << "\n";
  for (size_t k = 0; k < p.qrows.size(); ++k) {
    o << p.qrhs[k] << " " << p.qrows[k].size() << "\n";
    for (const Triplet &e : p.qrows[k]) o << e.i << " " << e.j << " " << e.v << "\n";
  }
}

// Solves the text file's problem with coneqp and prints one RESULT line, which runcvxopt parses.
// With Q = LL', a row 0.5 x'Qx <= r becomes |L'x| <= sqrt(2r), a second-order cone of dimension n
// + 1 whose first row has no entry in G. The box adds 2n linear inequalities. P holds both
// triangles because the objective is recomputed from the product P*x.
const char *kScript = R"(
import sys, time, math
from cvxopt import matrix, spmatrix, solvers, lapack
f = open(sys.argv[1]); it = iter(f.read().split())
nxt = lambda: next(it)
n = int(nxt()); c = [float(nxt()) for _ in range(int(nxt()))]
I, J, V = [], [], []
for _ in range(int(nxt())):
    i, j, v = int(nxt()), int(nxt()), float(nxt())
    I.append(i); J.append(j); V.append(v)
    if i != j: I.append(j); J.append(i); V.append(v)
P = spmatrix(V, I, J, (n, n))
gi, gj, gv, h, ai, aj, av, b = [], [], [], [], [], [], [], []
for _ in range(int(nxt())):
    eq, r, k = int(nxt()), float(nxt()), int(nxt())
    e = [(int(nxt()), float(nxt())) for _ in range(k)]
    if eq:
        for j, v in e: ai.append(len(b)); aj.append(j); av.append(v)
        b.append(r)
    else:
        for j, v in e: gi.append(len(h)); gj.append(j); gv.append(v)
        h.append(r)
for j in range(n):
    gi.append(len(h)); gj.append(j); gv.append(-1.0); h.append(0.0)
    gi.append(len(h)); gj.append(j); gv.append(1.0); h.append(10.0)
nl = len(h); qdims = []
for _ in range(int(nxt())):
    r, k = float(nxt()), int(nxt())
    Q = matrix(0.0, (n, n))
    for _ in range(k):
        i, j, v = int(nxt()), int(nxt()), float(nxt()); Q[i, j] = v; Q[j, i] = v
    lapack.potrf(Q)  # Q = L L', F = L'
    row0 = len(h); h.append(math.sqrt(2.0 * r))
    for a in range(n):
        for j in range(a, n):
            if Q[j, a] != 0.0:
                gi.append(row0 + 1 + a); gj.append(j); gv.append(-Q[j, a])
        h.append(0.0)
    qdims.append(n + 1)
G = spmatrix(gv, gi, gj, (len(h), n))
A = spmatrix(av, ai, aj, (len(b), n)) if b else None
solvers.options['show_progress'] = False
t0 = time.perf_counter()
s = solvers.coneqp(P, matrix(c), G, matrix(h), {'l': nl, 'q': qdims, 's': []}, A,
                   matrix(b) if b else None)
t1 = time.perf_counter()
x = s['x']
obj = 0.5 * (x.T * (P * x))[0] + (matrix(c).T * x)[0] if x is not None else 0.0
print('RESULT', s['status'], s['iterations'], repr(obj), repr(t1 - t0))
)";

// Runs a shell command and returns what it prints. The clock stops after pclose, which waits for
// the process to end, so start-up, file reading and exit all count.
std::string runprocess(const std::string &cmd, double *seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  FILE *pipe = popen(cmd.c_str(), "r");
  std::string out;
  if (pipe) {
    char buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, k);
    pclose(pipe);
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

// Each iteration builds a new task, so no solve starts from the result of an earlier one. Only
// KVR_optimize lies between the clock readings; filling or reading the task is left out.
void runours(benchmark::State &state, const Problem *p) {
  Outcome &o = ours[p->name];
  kvrenv_t env = nullptr;
  KVR_makeenv(&env, nullptr);
  for (auto _ : state) {
    kvrtask_t t = nullptr;
    KVR_makeemptytask(env, &t);
    if (p->generated) {
      fill(t, *p);
    } else {
      // Set before KVR_readdata, as it governs how the file is read.
      KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
      KVR_readdata(t, p->mps.c_str());
    }
    const auto t0 = std::chrono::steady_clock::now();
    const KVRrescode_enum r = KVR_optimize(t);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    int32_t solsta = 0;
    KVR_getsolsta(t, KVR_SOL_ITR, &solsta);
    KVR_getprimalobj(t, KVR_SOL_ITR, &o.obj);
    KVR_getintinf(t, KVR_IINF_INTPNT_ITER, &o.iters);
    o.ran = true;
    // A stalled termination still counts when the solution status is optimal; any other code does
    // not, whatever the status.
    o.optimal = solsta == KVR_SOL_STA_OPTIMAL && (r == KVR_RES_OK || r == KVR_RES_TRM_STALL);
    // Keeps the faster of the repetitions, while the objective and the iteration count are those
    // of the last one.
    o.seconds = o.seconds == 0 ? s : std::min(o.seconds, s);
    KVR_deletetask(&t);
  }
  KVR_deleteenv(&env);
  state.counters["iter"] = o.iters;
}

void runhighs(benchmark::State &state, const Problem *p, const std::string *bin) {
  Outcome &o = highs[p->name];
  for (auto _ : state) {
    double s = 0;
    const std::string out =
        runprocess("cd /tmp && '" + *bin + "' --model_file '" + p->mps + "' 2>&1", &s);
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = o.seconds == 0 ? s : std::min(o.seconds, s);
    // The results are picked out of HiGHS's printed log. A blank in a sscanf format matches any
    // run of white space, so the column alignment does not matter.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      double v;
      char word[64];
      int32_t k;
      if (std::sscanf(line.c_str(), "Objective value : %lf", &v) == 1 ||
          std::sscanf(line.c_str(), "Objective value     : %lf", &v) == 1)
        o.obj = v;
      if (std::sscanf(line.c_str(), "Model status : %63s", word) == 1 ||
          std::sscanf(line.c_str(), "Model status        : %63s", word) == 1)
        o.optimal = std::string(word) == "Optimal";
      if (std::sscanf(line.c_str(), "QP ASM    iterations: %d", &k) == 1) o.iters = k;
    }
  }
}

void runcvxopt(benchmark::State &state, const Problem *p, const std::string *script) {
  Outcome &o = cvxopt[p->name];
  for (auto _ : state) {
    double s = 0;
    const std::string out = runprocess("/usr/bin/python3 '" + *script + "' '" + p->txt + "' 2>&1", &s);
    state.SetIterationTime(s);
    o.ran = true;
    o.seconds = o.seconds == 0 ? s : std::min(o.seconds, s);
    // The output includes stderr, so warnings may come before the RESULT line. Without that line
    // the run still counts as ran and keeps its time, but sets no status or objective.
    const size_t at = out.find("RESULT ");
    if (at == std::string::npos) continue;
    char status[64];
    double obj = 0, inside = 0;
    int32_t iters = 0;
    if (std::sscanf(out.c_str() + at, "RESULT %63s %d %lf %lf", status, &iters, &obj, &inside) ==
        4) {
      o.optimal = std::string(status) == "optimal";
      o.iters = iters;
      o.obj = obj;
      o.solve = o.solve == 0 ? inside : std::min(o.solve, inside);
    }
  }
}

// The tolerance is relative to b's objective but absolute below 1: at 2000 the two may differ by
// 0.002, at 0.01 by 0.000001. Unless both sides are optimal they do not agree.
bool agree(const Outcome &a, const Outcome &b) {
  return a.optimal && b.optimal &&
         std::fabs(a.obj - b.obj) <= 1e-6 * std::max(1.0, std::fabs(b.obj));
}

}  // namespace

int main(int argc, char **argv) {
  bool maros = false, generated = true;
  int32_t maxn = 5000;
  // Takes out this program's own flags and leaves the rest, with the program name first, for
  // benchmark::Initialize.
  std::vector<char *> rest{argv[0]};
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--maros")
      maros = true;
    else if (a == "--no-generated")
      generated = false;
    else if (a.rfind("--max-n=", 0) == 0)
      maxn = std::atoi(a.c_str() + 8);
    else
      rest.push_back(argv[k]);
  }
  int rc = static_cast<int>(rest.size());
  benchmark::Initialize(&rc, rest.data());
  const std::string dir = benchdir();
  const std::string script = dir + "/kovra-qo-cvxopt.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(script) << kScript;
  const bool havecvxopt = std::system("/usr/bin/python3 -c 'import cvxopt' > /dev/null 2>&1") == 0;
  std::string bin;
  // The HIGHS variable wins, then the fixed path, then the PATH. If bin stays empty, no HiGHS runs
  // are registered.
  if (const char *h = std::getenv("HIGHS")) bin = h;
  if (bin.empty() && access("/work/peers-build/bin/highs", X_OK) == 0)
    bin = "/work/peers-build/bin/highs";
  if (bin.empty() && std::system("command -v highs > /dev/null 2>&1") == 0) bin = "highs";

  std::vector<Problem> problems;
  if (generated) {
    // --max-n limits only these QPs; the three QCQPs always have 500 variables.
    for (int32_t n : {200, 500, 1000, 2000, 5000})
      if (n <= maxn) problems.push_back(makeqp(n));
    for (int32_t k : {1, 5, 20}) problems.push_back(makeqcqp(500, k));
  }
  if (maros) {
    std::string md = std::getenv("KOVRA_MAROS") ? std::getenv("KOVRA_MAROS") : "";
    if (md.empty()) md = "../shared/data/maros";
    std::ifstream in(md + "/README.md");
    std::string line;
    while (std::getline(in, line)) {
      // Takes the problem names from the README's table rows. In "| AUG2D.qps.gz" the suffix
      // starts at position 7, so substr(2, 5) gives AUG2D. Other lines are skipped, and so are
      // files that zcat fails to unpack.
      const size_t e = line.find(".qps.gz");
      if (line.rfind("| ", 0) != 0 || e == std::string::npos) continue;
      Problem p;
      p.name = line.substr(2, e - 2);
      p.generated = false;
      // HiGHS reads plain files only.
      p.mps = dir + "/kovra-qo-" + p.name + ".mps";
      if (std::system(("zcat '" + md + "/" + p.name + ".qps.gz' > '" + p.mps + "'").c_str()) == 0)
        problems.push_back(p);
    }
  }
  // Writes the peers' input files ahead of the benchmarks, so this work is in nobody's time.
  for (Problem &p : problems) {
    if (!p.generated) continue;
    p.mps = dir + "/kovra-qo-" + p.name + ".mps";
    p.txt = dir + "/kovra-qo-" + p.name + ".txt";
    kvrenv_t env = nullptr;
    kvrtask_t t = nullptr;
    KVR_makeenv(&env, nullptr);
    KVR_makeemptytask(env, &t);
    fill(t, p);
    KVR_writedata(t, p.mps.c_str());
    KVR_deletetask(&t);
    KVR_deleteenv(&env);
    writetext(p);
  }
  // The benchmarks keep pointers to the elements of problems and to bin and script. The vector
  // must not grow from here on, and all three must outlive RunSpecifiedBenchmarks.
  for (const Problem &p : problems) {
    benchmark::RegisterBenchmark(("qo/ours/" + p.name).c_str(), runours, &p)
        ->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
    // Problems with quadratic rows are not given to HiGHS, and Maros files not to CVXOPT, for
    // which no text file exists.
    if (!bin.empty() && p.qrows.empty())
      benchmark::RegisterBenchmark(("qo/highs/" + p.name).c_str(), runhighs, &p, &bin)
          ->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
    if (havecvxopt && p.generated)
      benchmark::RegisterBenchmark(("qo/cvxopt/" + p.name).c_str(), runcvxopt, &p, &script)
          ->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\n%-16s %9s %5s %9s %9s %5s %9s %7s %s\n", "problem", "ours s", "it", "cvxopt s",
              "(solve)", "it", "highs s", "ratio", "objectives");
  std::vector<double> to, tb;
  for (const Problem &p : problems) {
    // Looking up a solver that did not run creates an empty Outcome, so its columns print as zeros
    // and its ran flag stays false.
    const Outcome &o = ours[p.name], &c = cvxopt[p.name], &h = highs[p.name];
    // The fastest peer that reached optimality; 0 means there is none, and the ratio then prints
    // as NaN.
    double best = 0;
    for (const Outcome *e : {&c, &h})
      if (e->ran && e->optimal && (best == 0 || e->seconds < best)) best = e->seconds;
    std::string verdict;
    if (!o.optimal) verdict = "ours not optimal";
    if (c.ran) verdict += agree(o, c) ? "=cvxopt " : "!=cvxopt ";
    if (h.ran) verdict += agree(o, h) ? "=highs" : "!=highs";
    std::printf("%-16s %9.3f %5d %9.3f %9.3f %5d %9.3f %7.2f %s\n", p.name.c_str(), o.seconds,
                o.iters, c.seconds, c.solve, c.iters, h.seconds, best > 0 ? o.seconds / best : NAN,
                verdict.c_str());
    // Both lists grow together, so the two means cover the same problems: those solved by us and
    // by at least one peer.
    if (best > 0 && o.optimal) {
      to.push_back(o.seconds);
      tb.push_back(best);
    }
  }
  // The times are in seconds, so the shift of 0.01 is the 10 ms of the heading.
  const double a = interleave::sgm(to, 0.01), b = interleave::sgm(tb, 0.01);
  std::printf("shifted geometric means (10 ms): ours %.4f s, better peer %.4f s, ratio %.2f over %zu\n",
              a, b, b > 0 ? a / b : NAN, to.size());
  return 0;
}
