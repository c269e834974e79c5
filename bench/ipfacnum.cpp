// Forming and factoring the normal equations M = A W A' once per
// interior-point iteration, with a fresh positive scaling W each time.
//
// Ours: the factor object, set up once, then its numeric factorization per
// iteration (it forms M into the sparse factor, hat and semidefinite parts,
// and factors it). The reference: the same planned product (spaat) forming
// A W A' into a column-compressed lower triangle, factored by CHOLMOD
// (analysed once, numeric factorization per iteration); for semidefinite
// problems a plain Schur complement code forms the dense M, sum over blocks
// of <A_i, W A_k W> (closed forms for sparse pairs, W A_k W by dgemm for
// dense A_k, in parallel over k), factored by CHOLMOD the same way.
//
// Problems: the largest netlib LPs with a unit (slack) column per row, so
// that M is positive definite for every W; the SDPLIB problems with the most
// constraints. W: log-uniform in [1e-3, 1e3] per column; per semidefinite
// block B B'/n + I with B uniform in [-1, 1]. Four scalings are drawn
// before the runs and used in turn. Both sides run at one thread and at all
// threads: ours on its thread pool with OpenBLAS held at one thread, the
// reference's product on the same pool and CHOLMOD with OpenBLAS and OpenMP
// at the case's thread count. After the runs a table gives per problem and
// thread count the mean seconds per iteration (form, factor, total) of both,
// the ratio ours / reference and the speed-up from one to all threads.
//
// Usage: bench_ipfacnum [benchmark flags] [--iters=N] [--lp=a,b] [--sdp=a,b] [--gen=k1,k2]
// [--dense]. --gen adds generated LPs of 3000 rows with k dense columns;
// --dense turns our dense-column detection on and adds a table of the dense
// low-rank part's cost and the share of K = dotA' dotA in the factorization.
// KOVRA_NETLIB and KOVRA_SDPLIB override the problem folders (default
// ../shared/data/netlib and ../shared/data/sdplib).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <cholmod.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/spaat.h"
#include "math/spchol.h"
#include "netlibfiles.h"
#include "sdpa.h"

namespace {

int32_t allthreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

// The thread counts of the loaded OpenBLAS and OpenMP runtime.
typedef void (*setthreadsfn)(int);
setthreadsfn lookup(const char *name) {
  return reinterpret_cast<setthreadsfn>(dlsym(RTLD_DEFAULT, name));
}
void ourblas(int n) {
  static setthreadsfn f = lookup("openblas_set_num_threads");
  if (f) f(n);
}
void cholmodblas(int n) {
  static setthreadsfn omp = lookup("omp_set_num_threads");
  ourblas(n);
  if (omp) omp(n);
}

// Processor seconds of the whole process: at one thread the work itself,
// little disturbed by other load on the machine.
double cputime() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr int32_t kScalings = 4;

// A normal-equation problem: plain columns of A (rows increasing) and, for
// the semidefinite problems, per block its constraint matrices.
struct Problem {
  std::string name;
  bool sdp = false;
  int32_t m = 0;
  std::vector<int32_t> nzs;
  std::vector<int64_t> ptr;
  std::vector<int32_t> sub;
  std::vector<double> val;
  struct Con {  // A_k of one block: lower entries (r >= c)
    int32_t con;
    std::vector<int32_t> r, c;
    std::vector<double> v;
  };
  struct Block {
    int32_t dim;
    std::vector<Con> cons;  // by increasing constraint
  };
  std::vector<Block> blocks;
  std::vector<std::vector<double>> d;      // kScalings column scalings
  std::vector<std::vector<double>> barw;   // kScalings packed block scalings (all blocks)
  std::vector<std::vector<double>> wfull;  // kScalings full block scalings (all blocks)
  int32_t ncols() const { return static_cast<int32_t>(nzs.size()); }
};

void addcol(Problem *p, std::vector<std::pair<int32_t, double>> col) {
  std::sort(col.begin(), col.end());
  p->ptr.push_back(static_cast<int64_t>(p->sub.size()));
  p->nzs.push_back(static_cast<int32_t>(col.size()));
  for (auto [r, v] : col) p->sub.push_back(r), p->val.push_back(v);
}

// A from a fixed-MPS file (rows other than the objective), then a unit column per row.
bool readmps(const std::string &path, Problem *p) {
  gzFile z = gzopen(path.c_str(), "rb");
  if (!z) return false;
  char line[1024];
  std::map<std::string, int32_t> rows;
  std::string section, lastcol;
  std::vector<std::pair<int32_t, double>> col;
  while (gzgets(z, line, sizeof line)) {
    if (line[0] == '*') continue;
    char a[256] = "", b[256] = "", c[256] = "", d[256] = "", e[256] = "";
    const int k = std::sscanf(line, "%255s %255s %255s %255s %255s", a, b, c, d, e);
    if (k < 1) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      section = a;
      continue;
    }
    if (section == "ROWS" && k >= 2) {
      if (std::strcmp(a, "N") != 0) rows[b] = p->m++;
    } else if (section == "COLUMNS" && k >= 3) {
      if (std::strcmp(b, "'MARKER'") == 0) continue;
      if (lastcol != a) {
        if (!lastcol.empty()) addcol(p, col);
        col.clear();
        lastcol = a;
      }
      const std::pair<const char *, const char *> pairs[2] = {{b, c}, {k >= 5 ? d : nullptr, e}};
      for (auto [r, v] : pairs) {
        if (!r) continue;
        auto it = rows.find(r);
        const double x = std::strtod(v, nullptr);
        if (it != rows.end() && x != 0.0) col.push_back({it->second, x});
      }
    }
  }
  if (!lastcol.empty()) addcol(p, col);
  gzclose(z);
  for (int32_t i = 0; i < p->m; ++i) addcol(p, {{i, 1.0}});
  return p->m > 0;
}

// An SDPA problem: the entries of diagonal blocks become plain columns, each
// other block a semidefinite block.
void fromsdpa(const sdpa::Problem &s, Problem *p) {
  p->name = s.name;
  p->sdp = true;
  p->m = s.m;
  std::vector<int32_t> first(s.blocks.size(), -1), barof(s.blocks.size(), -1);
  int32_t ncol = 0;
  for (size_t k = 0; k < s.blocks.size(); ++k) {
    if (s.blocks[k] < 0) {
      first[k] = ncol;
      ncol -= s.blocks[k];
    } else {
      barof[k] = static_cast<int32_t>(p->blocks.size());
      p->blocks.push_back({s.blocks[k], {}});
    }
  }
  std::vector<std::vector<std::pair<int32_t, double>>> cols(static_cast<size_t>(ncol));
  for (const sdpa::Entry &e : s.entries) {
    if (e.mat == 0) continue;
    if (s.blocks[static_cast<size_t>(e.blk)] < 0) {
      cols[static_cast<size_t>(first[static_cast<size_t>(e.blk)] + e.r)].push_back({e.mat - 1, e.v});
      continue;
    }
    auto &cons = p->blocks[static_cast<size_t>(barof[static_cast<size_t>(e.blk)])].cons;
    if (cons.empty() || cons.back().con != e.mat - 1) cons.push_back({e.mat - 1, {}, {}, {}});
    cons.back().r.push_back(e.r), cons.back().c.push_back(e.c), cons.back().v.push_back(e.v);
  }
  for (auto &c : cols) addcol(p, c);
  // Entries come sorted by constraint, then block, so each block's list is
  // by increasing constraint already.
}

// A sparse LP of m rows (three entries per column, 3m columns) with ndense
// columns that hold each row with probability 0.6, and a unit column per row.
Problem generated(int32_t m, int32_t ndense) {
  Problem p;
  p.name = "gen" + std::to_string(ndense);
  p.m = m;
  std::mt19937 rng(7 + ndense);
  std::uniform_real_distribution<double> v(-1.0, 1.0), u(0.0, 1.0);
  for (int32_t j = 0; j < 3 * m; ++j) {
    std::vector<std::pair<int32_t, double>> col;
    for (int32_t e = 0; e < 3; ++e) col.push_back({static_cast<int32_t>(rng() % m), v(rng)});
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              col.end());
    addcol(&p, col);
  }
  for (int32_t d = 0; d < ndense; ++d) {
    std::vector<std::pair<int32_t, double>> col;
    for (int32_t i = 0; i < m; ++i)
      if (u(rng) < 0.6) col.push_back({i, v(rng)});
    addcol(&p, col);
  }
  for (int32_t i = 0; i < m; ++i) addcol(&p, {{i, 1.0}});
  return p;
}

void drawscalings(Problem *p) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> e(-3.0, 3.0), u(-1.0, 1.0);
  for (int32_t s = 0; s < kScalings; ++s) {
    std::vector<double> d(static_cast<size_t>(std::max(p->ncols(), 1)));
    for (double &x : d) x = std::pow(10.0, e(rng));
    p->d.push_back(d);
    std::vector<double> packed, full;
    for (const Problem::Block &b : p->blocks) {
      const int32_t n = b.dim;
      std::vector<double> B(static_cast<size_t>(n) * n), W(static_cast<size_t>(n) * n, 0.0);
      for (double &x : B) x = u(rng);
      for (int32_t i = 0; i < n; ++i) W[static_cast<size_t>(i) * n + i] = 1.0;
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, n, 1.0 / n, B.data(), n, 1.0,
                  W.data(), n);
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = c; r < n; ++r) {
          W[static_cast<size_t>(r) * n + c] = W[static_cast<size_t>(c) * n + r];
          packed.push_back(W[static_cast<size_t>(c) * n + r]);
        }
      full.insert(full.end(), W.begin(), W.end());
    }
    p->barw.push_back(std::move(packed));
    p->wfull.push_back(std::move(full));
  }
}

struct Env {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  bufenv *buf = bufenv_create(sys, 64, 0);
  bufenv *buf2 = bufenv_create(sys, 64, 1);
  mathenv *menv = mathenv_create(sys, buf);
  std::map<int32_t, cottont *> pools;
  Env() {
    sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *) {});
  }
  cottont *pool(int32_t t) {
    if (!pools[t]) pools[t] = cotton_create(sys, t);
    return pools[t];
  }
};

Env &env() {
  static Env e;
  return e;
}

// Mean seconds per iteration of one side at one thread count.
struct Timing {
  bool ran = false;
  double form = 0, factor = 0, total = 0;
  double cpu = 0;  // processor seconds per iteration
  double lnz = 0;
  double check = NAN;  // the reference's own check of its M, at one thread
  double logdet = NAN;  // of the last factored M (ours: without a dense part only)
  double dense = 0, kprod = 0;  // ours: the dense low-rank part and its K = dotA' dotA
  int32_t ndense = 0;           // ours: dense variables kept out of M
  std::string error;
};
bool densedetect = false;
std::map<std::string, std::map<std::string, std::map<int32_t, Timing>>> results;

spmat *colstore(Env &e, const Problem &p) {
  const int32_t n = p.ncols();
  std::vector<int64_t> ends(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) ends[static_cast<size_t>(j)] = p.ptr[static_cast<size_t>(j)] + p.nzs[static_cast<size_t>(j)];
  spmat *sp = spmat_create(e.sys, e.menv, std::max(n, 1), std::max(p.m, 1));
  sp->nvec = n;
  sp->vlen = p.m;
  std::vector<int32_t> sub(p.sub);
  std::vector<double> val(p.val);
  if (sub.empty()) sub.push_back(0), val.push_back(0.0);
  spmat_allocpool("bench", __LINE__, sp, static_cast<int64_t>(sub.size()));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
  return sp;
}

spmat *rowstore(Env &e, const Problem &p) {
  const int32_t n = p.ncols();
  std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(p.m));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t q = 0; q < p.nzs[static_cast<size_t>(j)]; ++q) {
      const int64_t k = p.ptr[static_cast<size_t>(j)] + q;
      rows[static_cast<size_t>(p.sub[static_cast<size_t>(k)])].push_back({j, p.val[static_cast<size_t>(k)]});
    }
  std::vector<int64_t> ends;
  std::vector<int32_t> sub;
  std::vector<double> val;
  for (const auto &r : rows) {
    for (auto [j, v] : r) sub.push_back(j), val.push_back(v);
    ends.push_back(static_cast<int64_t>(sub.size()));
  }
  if (sub.empty()) sub.push_back(0), val.push_back(0.0);
  spmat *sp = spmat_create(e.sys, e.menv, std::max(p.m, 1), std::max(n, 1));
  sp->nvec = p.m;
  sp->vlen = n;
  spmat_allocpool("bench", __LINE__, sp, static_cast<int64_t>(sub.size()));
  spmat_loadends(sp, ends.data(), sub.data(), val.data());
  return sp;
}

kosm *barstore(Env &e, const Problem &p) {
  if (p.blocks.empty()) return nullptr;
  int64_t nb = 0, nnz = 0;
  for (const auto &b : p.blocks)
    for (const auto &c : b.cons) ++nb, nnz += static_cast<int64_t>(c.v.size());
  kosm *k = kosm_create(e.sys, e.menv, p.m, static_cast<int32_t>(p.blocks.size()),
                        std::max<int64_t>(nb, 1), std::max<int64_t>(nnz, 1), 0, 0);
  kosm_addcols(k, p.m);
  for (const auto &b : p.blocks) {
    kosm_beginrow(k, b.dim);
    for (const auto &c : b.cons)
      kosm_appendblock(k, c.con, static_cast<int64_t>(c.v.size()), c.r.data(), c.c.data(), c.v.data());
    kosm_endrow(k);
  }
  return k;
}

// Ours: set-up once (not timed), then numfactor per iteration.
void runours(benchmark::State &state, const Problem *p, int32_t threads) {
  Env &e = env();
  ourblas(1);
  Timing &t = results[p->name]["ours"][threads];
  spmat *col = colstore(e, *p), *row = rowstore(e, *p);
  kosm *bar = barstore(e, *p);
  ipfac *f = ipfac_create(e.sys, e.pool(threads), e.buf, e.buf2, e.menv, threads, p->m, p->ncols(),
                          static_cast<int32_t>(p->blocks.size()), 0, 0, 0);
  auto done = [&] {
    ipfac_free(&f);
    kosm_free(&bar);
    spmat_free(&col);
    spmat_free(&row);
  };
  if (!f) {
    state.SkipWithError("out of memory");
    return done();
  }
  ipfac_putiparam(f, IPFAC_IPAR_TIMING, 1);
  if (densedetect) ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, 1);
  if (f->ops.setup(f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, col, row, bar, nullptr,
                   nullptr) != 0) {
    t.error = "set-up failed";
    state.SkipWithError(t.error.c_str());
    return done();
  }
  if (!f->ops.numfactor) {
    t.error = "no numeric factorization in this build";
    state.SkipWithError(t.error.c_str());
    return done();
  }
  const double schur0 = f->time[3], sparse0 = f->time[26], dense0 = f->time[30];
  const double kprod0 = f->time[35];
  int32_t k = 0, rc = 0;
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const int32_t s = k++ % kScalings;
    const double c0 = cputime();
    const auto t0 = std::chrono::steady_clock::now();
    rc |= f->ops.numfactor(f, p->d[static_cast<size_t>(s)].data(), nullptr, nullptr, nullptr,
                           nullptr, 0.0, p->barw[static_cast<size_t>(s)].data(), col, nullptr, bar,
                           0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    const double sec = seconds(t0);
    cpu += cputime() - c0;
    total += sec;
    state.SetIterationTime(sec);
  }
  if (rc != 0) {
    t.error = "numfactor failed";
    state.SkipWithError(t.error.c_str());
    return done();
  }
  t.ran = true;
  t.total = total / k;
  t.cpu = cpu / k;
  t.form = (f->time[3] - schur0) / k;
  t.factor = (f->time[26] - sparse0 + f->time[30] - dense0) / k;
  t.dense = (f->time[30] - dense0) / k;
  t.kprod = (f->time[35] - kprod0) / k;
  t.ndense = f->densepart ? f->densepart->numdensevars : 0;
  t.lnz = static_cast<double>(f->lstat[5]);
  state.counters["Lnz"] = t.lnz;
  if (!f->densepart) {
    int32_t np = 0, *width = nullptr;
    int64_t *valstart = nullptr;
    double *values = nullptr;
    spchol_getfactor(f->chol, nullptr, &np, &width, nullptr, nullptr, nullptr, nullptr, &valstart,
                     &values);
    t.logdet = 0;
    for (int32_t q = 0; q < np; ++q)
      for (int32_t c = 0; c < width[q]; ++c)
        t.logdet += 2.0 * std::log(values[valstart[q] + static_cast<int64_t>(c) * width[q] + c]);
  }
  done();
}

// The reference's product: A W A' into a column-compressed lower triangle
// (natural order) through the spaat plan's commands.
struct Lower {
  int32_t n = 0;
  std::vector<int32_t> colptr, rowidx;  // int32 for CHOLMOD's int interface
  double *x = nullptr;                  // CHOLMOD's value array
  std::vector<int32_t> lo;              // block bounds of the plan
  const Problem *p = nullptr;
  std::vector<double> val;  // sqrt(w) a, per entry of A

  // Pairs of column c from entry pos on whose smaller row lies below hi.
  void column(int32_t c, int32_t pos, int32_t hi) {
    const int64_t base = p->ptr[static_cast<size_t>(c)];
    const int32_t *s = p->sub.data() + base;
    const double *v = val.data() + base;
    const int32_t nz = p->nzs[static_cast<size_t>(c)];
    for (int32_t i = pos; i < nz && s[i] < hi; ++i) {
      const int32_t *b = rowidx.data() + colptr[static_cast<size_t>(s[i])];
      const int32_t *end = rowidx.data() + colptr[static_cast<size_t>(s[i]) + 1];
      double *xs = x + colptr[static_cast<size_t>(s[i])];
      const int32_t *q = b;
      for (int32_t t = i; t < nz; ++t) {
        q = std::lower_bound(q, end, s[t]);
        xs[q - b] += v[t] * v[i];
      }
    }
  }
};

int32_t blockfn(void *user, cottont *, int32_t, int32_t b, int32_t, const int32_t *region, void *,
                const int32_t *nzs, const int64_t *, const int32_t *, const double *, int32_t,
                int32_t, const int32_t *, void *, void *, void *, void *, void *, void *, void *,
                void *) {
  Lower &L = *static_cast<Lower *>(user);
  const int32_t hi = L.lo[static_cast<size_t>(b) + 1];
  int32_t q = 1;
  for (int32_t k = 0; k < region[0]; ++k) {
    const int32_t type = region[q];
    if (type == SPAAT_CMD_SINGLE) {
      for (int32_t t = 0; t < region[q + 1]; ++t)
        L.column(region[q + 2 + 2 * t], region[q + 3 + 2 * t], hi);
      q += 2 + 2 * region[q + 1];
    } else if (type == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < region[q + 1]; ++t) {
        const int32_t c = region[q + 3 + t];
        L.column(c, nzs[c] - region[q + 2], hi);
      }
      q += 3 + region[q + 1];
    } else {  // groups of dense groups
      const int32_t g = region[q + 1];
      q += 2;
      for (int32_t s = 0; s < g; ++s) {
        for (int32_t t = 0; t < region[q]; ++t) {
          const int32_t c = region[q + 2 + t];
          L.column(c, nzs[c] - region[q + 1], hi);
        }
        q += 2 + region[q];
      }
    }
  }
  return 0;
}

int32_t pushfn(void *user, cottont *, int32_t, int32_t, int32_t npush, const int64_t *pushoff,
               const int32_t *cmd, const uint32_t *, const int32_t *nzs, const int64_t *,
               const int32_t *, const double *) {
  Lower &L = *static_cast<Lower *>(user);
  for (int32_t k = 0; k < npush; ++k) {
    const int32_t *c = cmd + pushoff[k];
    if (c[0] == SPAAT_CMD_DENSEGROUP) {
      for (int32_t t = 0; t < c[1]; ++t) L.column(c[3 + t], nzs[c[3 + t]] - c[2], L.n);
    } else if (c[0] == SPAAT_CMD_PUSHGROUPS) {
      const int32_t *g = c + 2;
      for (int32_t s = 0; s < c[1]; ++s, g += 2 + 2 * g[0])
        for (int32_t t = 0; t < g[0]; ++t) L.column(g[2 + 2 * t], g[3 + 2 * t], L.n);
    } else if (c[0] == SPAAT_CMD_GLOBALDENSE) {
      for (int32_t t = 0; t < c[1]; ++t) L.column(c[3 + c[2] + 2 * t], 0, L.n);
    }
  }
  return 0;
}

// The lower triangle's pattern of A A', column by column through A's rows.
void lowerpattern(const Problem &p, Lower *L) {
  const int32_t m = p.m, n = p.ncols();
  std::vector<int64_t> rstart(static_cast<size_t>(m) + 1, 0);
  for (int32_t r : p.sub) ++rstart[static_cast<size_t>(r) + 1];
  for (int32_t r = 0; r < m; ++r) rstart[static_cast<size_t>(r) + 1] += rstart[static_cast<size_t>(r)];
  std::vector<int32_t> rcols(p.sub.size());
  std::vector<int64_t> fill(rstart.begin(), rstart.end() - 1);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t q = 0; q < p.nzs[static_cast<size_t>(j)]; ++q)
      rcols[static_cast<size_t>(fill[static_cast<size_t>(p.sub[static_cast<size_t>(p.ptr[static_cast<size_t>(j)] + q)])]++)] = j;
  std::vector<int32_t> mark(static_cast<size_t>(m), -1);
  L->n = m;
  L->colptr.assign(1, 0);
  for (int32_t s = 0; s < m; ++s) {
    const size_t first = L->rowidx.size();
    if (mark[static_cast<size_t>(s)] != s) mark[static_cast<size_t>(s)] = s, L->rowidx.push_back(s);
    for (int64_t q = rstart[static_cast<size_t>(s)]; q < rstart[static_cast<size_t>(s) + 1]; ++q) {
      const int32_t j = rcols[static_cast<size_t>(q)];
      for (int32_t t = 0; t < p.nzs[static_cast<size_t>(j)]; ++t) {
        const int32_t r = p.sub[static_cast<size_t>(p.ptr[static_cast<size_t>(j)] + t)];
        if (r >= s && mark[static_cast<size_t>(r)] != s) mark[static_cast<size_t>(r)] = s, L->rowidx.push_back(r);
      }
    }
    std::sort(L->rowidx.begin() + static_cast<int64_t>(first), L->rowidx.end());
    L->colptr.push_back(static_cast<int32_t>(L->rowidx.size()));
  }
}

// The reference's semidefinite Schur complement into the compressed lower
// triangle.
struct SdpRef {
  const Problem *p = nullptr;
  const double *W = nullptr;  // the current block's full scaling
  int32_t blk = 0;
  double *x = nullptr;
  std::vector<int32_t> colptr;
  std::vector<int64_t> prefix;  // per block: entries of its constraints before k
  int32_t m = 0;

  const int32_t *rowidx = nullptr;
  double &at(int32_t r, int32_t c) {  // r >= c; a full column is indexed directly
    const int32_t b = colptr[static_cast<size_t>(c)], e = colptr[static_cast<size_t>(c) + 1];
    if (e - b == m - c) return x[b + (r - c)];
    return x[std::lower_bound(rowidx + b, rowidx + e, r) - rowidx];
  }
  void setblock(int32_t j, const double *w) {
    blk = j;
    W = w;
    prefix.assign(1, 0);
    for (const auto &con : p->blocks[static_cast<size_t>(j)].cons)
      prefix.push_back(prefix.back() + static_cast<int64_t>(con.v.size()));
  }
  // Whether row k of the block is cheaper through F = W A_k W than through
  // the closed forms of its entry pairs.
  bool dense(int32_t k) const {
    const Problem::Block &b = p->blocks[static_cast<size_t>(blk)];
    const double nk = static_cast<double>(b.cons[static_cast<size_t>(k)].v.size());
    const double n = b.dim;
    return 4.0 * nk * static_cast<double>(prefix[static_cast<size_t>(k) + 1]) > 2.0 * n * n * n;
  }
  // Row k of the block against every earlier row i <= k: out[i] = <A_i, W A_k W>.
  void rowvalues(int32_t k, bool viaF, double *out) const {
    const Problem::Block &b = p->blocks[static_cast<size_t>(blk)];
    const int32_t n = b.dim;
    const Problem::Con &A = b.cons[static_cast<size_t>(k)];
    auto Wat = [&](int32_t r, int32_t c) { return W[static_cast<size_t>(r) * n + c]; };
    if (!viaF) {
      // <E, W E' W> of two symmetric unit pairs (r, c) and (pr, pc), each
      // off-diagonal one standing for both of its triangles.
      for (int32_t i = 0; i <= k; ++i) {
        const Problem::Con &B = b.cons[static_cast<size_t>(i)];
        double s = 0;
        for (size_t a = 0; a < A.v.size(); ++a) {
          const int32_t r = A.r[a], c = A.c[a];
          const double fa = (r != c ? 2.0 : 1.0) * A.v[a];
          for (size_t q = 0; q < B.v.size(); ++q) {
            const int32_t pr = B.r[q], pc = B.c[q];
            const double f = Wat(pr, r) * Wat(pc, c) + Wat(pr, c) * Wat(pc, r);
            s += fa * (pr != pc ? 2.0 : 1.0) * B.v[q] * f;
          }
        }
        out[i] = 0.5 * s;
      }
      return;
    }
    // F = W A_k W by one sparse-times-dense pass and a dgemm.
    thread_local std::vector<double> T, F;
    T.assign(static_cast<size_t>(n) * n, 0.0);
    F.resize(static_cast<size_t>(n) * n);
    for (size_t a = 0; a < A.v.size(); ++a) {  // T = A_k W, row by row
      const int32_t r = A.r[a], c = A.c[a];
      cblas_daxpy(n, A.v[a], W + static_cast<size_t>(c) * n, 1, T.data() + static_cast<size_t>(r) * n, 1);
      if (r != c)
        cblas_daxpy(n, A.v[a], W + static_cast<size_t>(r) * n, 1, T.data() + static_cast<size_t>(c) * n, 1);
    }
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, W, n, T.data(), n, 0.0,
                F.data(), n);
    for (int32_t i = 0; i <= k; ++i) {
      const Problem::Con &B = b.cons[static_cast<size_t>(i)];
      double s = 0;
      for (size_t q = 0; q < B.v.size(); ++q)
        s += (B.r[q] != B.c[q] ? 2.0 : 1.0) * B.v[q] * F[static_cast<size_t>(B.r[q]) * n + B.c[q]];
      out[i] = s;
    }
  }
  void row(int32_t k) {
    const Problem::Block &b = p->blocks[static_cast<size_t>(blk)];
    thread_local std::vector<double> out;
    out.resize(b.cons.size());
    rowvalues(k, dense(k), out.data());
    const int32_t ck = b.cons[static_cast<size_t>(k)].con;
    for (int32_t i = 0; i <= k; ++i) at(ck, b.cons[static_cast<size_t>(i)].con) += out[static_cast<size_t>(i)];
  }
  static void body(int32_t k, void *u) { static_cast<SdpRef *>(u)->row(k); }
};

// Largest difference, relative to the largest entry, between the formed
// lower triangle and sum_j d_j a_j a_j' on up to 256 columns.
double checklp(const Problem &p, const Lower &L) {
  const std::vector<double> &d = p.d[0];
  std::vector<std::vector<int32_t>> rowcols(static_cast<size_t>(p.m));
  for (int32_t j = 0; j < p.ncols(); ++j)
    for (int32_t q = 0; q < p.nzs[static_cast<size_t>(j)]; ++q)
      rowcols[static_cast<size_t>(p.sub[static_cast<size_t>(p.ptr[static_cast<size_t>(j)] + q)])].push_back(j);
  std::vector<double> col(static_cast<size_t>(p.m));
  double diff = 0, big = 0;
  for (int32_t s = 0; s < p.m; s += std::max(1, p.m / 256)) {
    std::fill(col.begin(), col.end(), 0.0);
    for (int32_t j : rowcols[static_cast<size_t>(s)]) {
      const int64_t b = p.ptr[static_cast<size_t>(j)];
      double as = 0;
      for (int32_t q = 0; q < p.nzs[static_cast<size_t>(j)]; ++q)
        if (p.sub[static_cast<size_t>(b + q)] == s) as = p.val[static_cast<size_t>(b + q)];
      for (int32_t q = 0; q < p.nzs[static_cast<size_t>(j)]; ++q)
        col[static_cast<size_t>(p.sub[static_cast<size_t>(b + q)])] += d[static_cast<size_t>(j)] * as * p.val[static_cast<size_t>(b + q)];
    }
    for (int32_t q = L.colptr[static_cast<size_t>(s)]; q < L.colptr[static_cast<size_t>(s) + 1]; ++q) {
      const int32_t r = L.rowidx[static_cast<size_t>(q)];
      diff = std::max(diff, std::fabs(L.x[q] - col[static_cast<size_t>(r)]));
      col[static_cast<size_t>(r)] = 0.0;
    }
    for (int32_t r = s; r < p.m; ++r) diff = std::max(diff, std::fabs(col[static_cast<size_t>(r)]));
    big = std::max(big, std::fabs(L.x[L.colptr[static_cast<size_t>(s)]]));
  }
  return diff / std::max(big, 1e-300);
}

// The two ways of forming a row of a semidefinite block, against each other
// on up to 8 rows per block.
double checksdp(const Problem &p, SdpRef *S) {
  double diff = 0, big = 0;
  size_t off = 0;
  for (size_t blk = 0; blk < p.blocks.size(); ++blk) {
    const auto nc = static_cast<int32_t>(p.blocks[blk].cons.size());
    S->setblock(static_cast<int32_t>(blk), p.wfull[0].data() + off);
    std::vector<double> a(static_cast<size_t>(nc)), b(static_cast<size_t>(nc));
    for (int32_t k = 0; k < nc; k += std::max(1, nc / 8)) {
      S->rowvalues(k, false, a.data());
      S->rowvalues(k, true, b.data());
      for (int32_t i = 0; i <= k; ++i) {
        diff = std::max(diff, std::fabs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]));
        big = std::max(big, std::fabs(b[static_cast<size_t>(i)]));
      }
    }
    off += static_cast<size_t>(p.blocks[blk].dim) * p.blocks[blk].dim;
  }
  return diff / std::max(big, 1e-300);
}

// The reference: form (planned product, or the Schur code) and CHOLMOD.
void runref(benchmark::State &state, const Problem *p, int32_t threads) {
  Env &e = env();
  Timing &t = results[p->name]["ref"][threads];
  cholmod_common c;
  cholmod_start(&c);
  c.supernodal = CHOLMOD_SUPERNODAL;
  Lower L;
  L.p = p;
  SdpRef S;
  spaat *plan = nullptr;
  if (!p->sdp) {
    lowerpattern(*p, &L);
    for (int32_t r = 0; r < p->m; r += 64) L.lo.push_back(r);
    L.lo.push_back(p->m);
    std::vector<int32_t> bs;
    for (size_t b = 0; b + 1 < L.lo.size(); ++b) bs.push_back(L.lo[b + 1] - L.lo[b]);
    plan = spaat_create(e.sys, e.menv, e.buf, nullptr, 0, threads, p->m, p->ncols(), p->nzs.data(),
                        p->ptr.data(), p->sub.data(), 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        static_cast<int32_t>(bs.size()), bs.data(), nullptr, nullptr, nullptr);
    L.val.resize(p->val.size());
  } else {
    // The pattern: every pair of constraints that share a block or a plain column.
    std::vector<std::vector<int32_t>> below(static_cast<size_t>(p->m));
    auto clique = [&](const std::vector<int32_t> &rows) {
      for (size_t a = 0; a < rows.size(); ++a)
        for (size_t b = 0; b <= a; ++b)
          below[static_cast<size_t>(std::min(rows[a], rows[b]))].push_back(std::max(rows[a], rows[b]));
    };
    for (int32_t j = 0; j < p->ncols(); ++j)
      clique(std::vector<int32_t>(p->sub.begin() + p->ptr[static_cast<size_t>(j)],
                                  p->sub.begin() + p->ptr[static_cast<size_t>(j)] + p->nzs[static_cast<size_t>(j)]));
    for (const auto &b : p->blocks) {
      std::vector<int32_t> rows;
      for (const auto &con : b.cons) rows.push_back(con.con);
      clique(rows);
    }
    L.n = p->m;
    L.colptr.assign(1, 0);
    for (int32_t col = 0; col < p->m; ++col) {
      auto &r = below[static_cast<size_t>(col)];
      r.push_back(col);
      std::sort(r.begin(), r.end());
      r.erase(std::unique(r.begin(), r.end()), r.end());
      L.rowidx.insert(L.rowidx.end(), r.begin(), r.end());
      L.colptr.push_back(static_cast<int32_t>(L.rowidx.size()));
      std::vector<int32_t>().swap(r);
    }
    S.rowidx = L.rowidx.data();
    S.p = p;
    S.m = p->m;
    S.colptr = L.colptr;
  }
  const auto nz = static_cast<size_t>(L.colptr.back());
  cholmod_sparse *A = cholmod_allocate_sparse(static_cast<size_t>(p->m), static_cast<size_t>(p->m),
                                              nz, 1, 1, -1, CHOLMOD_REAL, &c);
  std::copy(L.colptr.begin(), L.colptr.end(), static_cast<int32_t *>(A->p));
  std::copy(L.rowidx.begin(), L.rowidx.end(), static_cast<int32_t *>(A->i));
  L.x = static_cast<double *>(A->x);
  S.x = L.x;
  cholmodblas(threads);
  cholmod_factor *F = cholmod_analyze(A, &c);
  cottont *pool = e.pool(threads);
  // Forms M for scaling s into CHOLMOD's values.
  auto formM = [&](int32_t s) {
    const std::vector<double> &d = p->d[static_cast<size_t>(s)];
    std::fill(L.x, L.x + nz, 0.0);
    ourblas(1);
    if (!p->sdp) {
      for (int32_t j = 0; j < p->ncols(); ++j) {
        const double w = std::sqrt(d[static_cast<size_t>(j)]);
        const int64_t b = p->ptr[static_cast<size_t>(j)];
        for (int64_t q = b; q < b + p->nzs[static_cast<size_t>(j)]; ++q)
          L.val[static_cast<size_t>(q)] = w * p->val[static_cast<size_t>(q)];
      }
      return spaat_compute(plan, pool, threads, nullptr, nullptr, p->nzs.data(), p->ptr.data(),
                           p->sub.data(), L.val.data(), nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, &L, blockfn, pushfn, nullptr);
    }
    // Plain columns: rank-one terms.
    for (int32_t j = 0; j < p->ncols(); ++j) {
      const int64_t b = p->ptr[static_cast<size_t>(j)];
      for (int32_t a = 0; a < p->nzs[static_cast<size_t>(j)]; ++a)
        for (int32_t q = 0; q <= a; ++q)
          S.at(p->sub[static_cast<size_t>(b + a)], p->sub[static_cast<size_t>(b + q)]) +=
              d[static_cast<size_t>(j)] * p->val[static_cast<size_t>(b + a)] *
              p->val[static_cast<size_t>(b + q)];
    }
    size_t off = 0;
    for (size_t blk = 0; blk < p->blocks.size(); ++blk) {
      S.setblock(static_cast<int32_t>(blk), p->wfull[static_cast<size_t>(s)].data() + off);
      cotton_for32(pool, threads > 1, 0, static_cast<int32_t>(p->blocks[blk].cons.size()), 1,
                   SdpRef::body, &S);
      off += static_cast<size_t>(p->blocks[blk].dim) * p->blocks[blk].dim;
    }
    return 0;
  };
  int32_t k = 0, rc = F ? 0 : 1;
  if (threads == 1 && rc == 0) {
    rc |= formM(0);
    ourblas(allthreads());
    t.check = p->sdp ? checksdp(*p, &S) : checklp(*p, L);
    ourblas(1);
  }
  double form = 0, factor = 0, cpu = 0;
  for (auto _ : state) {
    const double c0 = cputime();
    const auto t0 = std::chrono::steady_clock::now();
    rc |= formM(k++ % kScalings);
    const double f0 = seconds(t0);
    cholmodblas(threads);
    const auto t1 = std::chrono::steady_clock::now();
    rc |= (!F || !cholmod_factorize(A, F, &c) || c.status != CHOLMOD_OK) ? 1 : 0;
    const double f1 = seconds(t1);
    cpu += cputime() - c0;
    form += f0;
    factor += f1;
    state.SetIterationTime(f0 + f1);
  }
  if (rc != 0) {
    t.error = "reference failed";
    state.SkipWithError(t.error.c_str());
  } else {
    t.ran = true;
    t.form = form / k;
    t.factor = factor / k;
    t.total = t.form + t.factor;
    t.cpu = cpu / k;
    t.lnz = c.lnz;
    state.counters["Lnz"] = c.lnz;
    if (F->is_super) {
      const auto *super = static_cast<const int32_t *>(F->super);
      const auto *pi = static_cast<const int32_t *>(F->pi);
      const auto *px = static_cast<const int32_t *>(F->px);
      const auto *x = static_cast<const double *>(F->x);
      t.logdet = 0;
      for (size_t sn = 0; sn < F->nsuper; ++sn) {
        const int32_t ncol = super[sn + 1] - super[sn], nrow = pi[sn + 1] - pi[sn];
        for (int32_t jj = 0; jj < ncol; ++jj)
          t.logdet += 2.0 * std::log(x[px[sn] + static_cast<int64_t>(jj) * nrow + jj]);
      }
    }
    if (threads == 1) state.counters["check"] = t.check;
  }
  cholmod_free_factor(&F, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  spaat_free(&plan);
  ourblas(1);
}

std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> r;
  std::stringstream ss(s);
  std::string x;
  while (std::getline(ss, x, ',')) r.push_back(x);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  // OpenMP threads that spin while they wait make CHOLMOD many times slower
  // on a machine shared with other work; the runtime reads the policy when
  // it loads, so the program starts over once with it set.
  if (!std::getenv("OMP_WAIT_POLICY")) {
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    execv("/proc/self/exe", argv);
  }
  int32_t iters = 5;
  std::vector<std::string> lps = {netlibfiles::kLargest[0], netlibfiles::kLargest[1],
                                  netlibfiles::kLargest[2], "dfl001"};
  std::vector<std::string> sdps = {"thetaG11", "maxG32", "theta4", "theta3", "qap10"};
  std::vector<std::string> gens;
  std::vector<char *> args;
  for (int32_t i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--iters=", 0) == 0)
      iters = std::max(1, std::atoi(a.c_str() + 8));
    else if (a.rfind("--lp=", 0) == 0)
      lps = split(a.substr(5));
    else if (a.rfind("--sdp=", 0) == 0)
      sdps = split(a.substr(6));
    else if (a.rfind("--gen=", 0) == 0)
      gens = split(a.substr(6));
    else if (a == "--dense")
      densedetect = true;
    else
      args.push_back(argv[i]);
  }
  int32_t nargs = static_cast<int32_t>(args.size());
  benchmark::Initialize(&nargs, args.data());

  static std::vector<Problem> problems;
  const std::string nl = netlibfiles::dir(), sl = sdpa::dir();
  for (const std::string &n : lps) {
    Problem p;
    p.name = n;
    if (!nl.empty() && readmps(nl + "/" + n + ".mps.gz", &p))
      problems.push_back(std::move(p));
    else
      std::fprintf(stderr, "bench_ipfacnum: cannot read netlib problem %s\n", n.c_str());
  }
  for (const std::string &n : sdps) {
    sdpa::Problem s;
    s.name = n;
    std::string why;
    if (sl.empty() || !sdpa::read(sl + "/" + n + ".dat-s.gz", &s, &why)) {
      std::fprintf(stderr, "bench_ipfacnum: cannot read SDPLIB problem %s %s\n", n.c_str(), why.c_str());
      continue;
    }
    Problem p;
    fromsdpa(s, &p);
    problems.push_back(std::move(p));
  }
  for (const std::string &k : gens) problems.push_back(generated(3000, std::atoi(k.c_str())));
  ourblas(allthreads());
  for (Problem &p : problems) drawscalings(&p);
  ourblas(1);

  const int32_t all = allthreads();
  for (const Problem &p : problems)
    for (int32_t t : {1, all}) {
      benchmark::RegisterBenchmark((p.name + "/ours/" + std::to_string(t)).c_str(), runours, &p, t)
          ->Iterations(iters)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((p.name + "/ref/" + std::to_string(t)).c_str(), runref, &p, t)
          ->Iterations(iters)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nM = A W A' per iteration: mean seconds (form / factor / total), ratio ours/ref "
              "of the totals, speed-up 1 -> %d threads; ldet: difference of the log-determinants "
              "of the last M factored (no dense part), relative; cpu: processor seconds per iteration "
              "(at one thread the steadiest measure on a loaded machine)\n", all);
  std::printf("%-9s %5s %4s | %8s %8s %8s %8s %10s | %8s %8s %8s %8s %10s | %6s %6s %8s\n",
              "problem", "m", "thr", "ours frm", "fac", "total", "cpu", "L nz", "ref frm", "fac",
              "total", "cpu", "L nz", "ratio", "cpu", "ldet");
  for (const Problem &p : problems) {
    for (int32_t t : {1, all}) {
      const Timing &a = results[p.name]["ours"][t], &b = results[p.name]["ref"][t];
      if (!a.ran && !b.ran && a.error.empty() && b.error.empty()) continue;
      std::printf("%-9s %5d %4d | %8.4f %8.4f %8.4f %8.4f %10.0f | %8.4f %8.4f %8.4f %8.4f %10.0f | "
                  "%6.2f %6.2f %8.1e%s%s\n",
                  p.name.c_str(), p.m, t, a.form, a.factor, a.total, a.cpu, a.lnz, b.form, b.factor,
                  b.total, b.cpu, b.lnz, a.ran && b.ran ? a.total / b.total : NAN,
                  a.ran && b.ran ? a.cpu / b.cpu : NAN,
                  (a.logdet - b.logdet) / std::max(1.0, std::fabs(b.logdet)),
                  a.error.empty() ? "" : ("  ours: " + a.error).c_str(),
                  b.error.empty() ? "" : ("  ref: " + b.error).c_str());
    }
    const Timing &a1 = results[p.name]["ours"][1], &aa = results[p.name]["ours"][all];
    const Timing &b1 = results[p.name]["ref"][1], &ba = results[p.name]["ref"][all];
    std::printf("%-9s speed-up 1 -> %d threads: ours %.2f, ref %.2f; reference's M checked to %.1e\n",
                p.name.c_str(), all, a1.ran && aa.ran ? a1.total / aa.total : NAN,
                b1.ran && ba.ran ? b1.total / ba.total : NAN, b1.check);
  }
  if (densedetect) {
    std::printf("\nDense low-rank part (ours): mean seconds per iteration of the factorization, "
                "of its dense part and of K = dotA' dotA in it, and K's share of the factorization\n");
    std::printf("%-9s %4s %6s | %8s %8s %8s %6s\n", "problem", "thr", "dense", "factor", "dense",
                "K", "share");
    for (const Problem &p : problems)
      for (int32_t t : {1, all}) {
        const Timing &a = results[p.name]["ours"][t];
        if (!a.ran || a.ndense == 0) continue;
        std::printf("%-9s %4d %6d | %8.4f %8.4f %8.4f %6.3f\n", p.name.c_str(), t, a.ndense,
                    a.factor, a.dense, a.kprod, a.kprod / a.factor);
      }
  }
  return 0;
}
