/*
 * Carries a conic problem to the interior-point optimizer and its answer back to the caller's
 * arrays. optconic_optimize picks the primal or the dual form and then calls optconic_solve
 * directly, or optconic_solvedual, which builds the dual as an ordinary problem, runs it through
 * that same routine and maps the result back. optconic_solve presolves working copies, hands what
 * is left to runoptimizer and postsolves; runoptimizer sets up the canonical form, calls the
 * optimizer and back-transforms. One information record and one callback record accompany the
 * whole run, so progress events report figures that the later steps keep filling in. Scratch
 * memory belongs to objects whose destructors free it, which is what lets the steps return early
 * with an error code.
 */
#include "optimize/optconic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <new>
#include <vector>

#include <kovra.h>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/intpntseam.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "optimize/conic/canonical.h"
#include "optimize/conic/conicback.h"
#include "optimize/conic/conicpost.h"
#include "optimize/conic/conicref.h"
#include "optimize/optdat.h"
#include "cpub/spmat.h"
#include "prslv/postsolv.h"
#include "prslv/prlog.h"
#include "prslv/prslv.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

static const char *const kSrc = "src/optimize/optconic";

// Measures how far each chosen symmetric block, scaled by scale, is from being positive
// semidefinite: viol[i] is minus its smallest eigenvalue, or 0. With a list, viol follows the
// list's positions and not the block numbers. Returns 0, 1 when space runs out, or 12 when the
// eigenvalue routine fails for another reason; blocks not reached after a failure may still hold
// an earlier value in viol only if the size pass was not run, since that pass zeroes it.
int32_t optconic_barvarviol(sysenv *sys, bufenv *buf, mathenv *env, const int32_t *dims,
                            const double *packed, int32_t k, double scale, const int32_t *list,
                            double *viol) {
  if (k < 1) return 0;
  int64_t room = 0;
  for (int32_t i = 0; i < k; ++i) {
    const int32_t d = dims[list ? list[i] : i];
    viol[i] = 0.0;
    // One buffer serves all blocks in turn, so it is sized for the largest order times leading
    // dimension. This pass also zeroes viol, which later lets a block that needs no eigenvalue
    // simply be skipped.
    room = std::max(room, int64_t{d} * mathenv_ld(env, d));
  }
  room += 8 * int64_t{env->alignment};
  auto *work = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(room) * sizeof(double)));
  if (!work) return 1;
  // Offset of block j in packed: the packed lengths of the blocks before it.
  auto offset = [&](int32_t j) {
    // Block j starts after the packed triangles before it: with dims 3, 2, 4, block 2 starts at 6
    // + 3 = 9. The sum is 64-bit because the packed lengths can exceed 32 bits.
    int64_t off = 0;
    for (int32_t b = 0; b < j; ++b) off += int64_t{dims[b]} * (dims[b] + 1) / 2;
    return off;
  };
  int32_t result = 0;
  int64_t next = 0;  // offset of block i without a list
  for (int32_t i = 0; i < k && result == 0; ++i) {
    const int32_t j = list ? list[i] : i;
    const int32_t d = dims[j], ld = mathenv_ld(env, d);
    // A list may name blocks in any order, so its offsets are summed afresh; without one the
    // blocks come in storage order and the running offset is enough.
    const int64_t off = list ? offset(j) : next;
    next += int64_t{d} * (d + 1) / 2;
    if (d < 1) continue;
    sysenv_assert(sys, kSrc, __LINE__, int64_t{d} * ld <= room);
    const double *P = packed + off;
    env->ops.tpunpack(env, MATHENV_NOTRANS, d, scale, P, work, ld);
    int32_t status = MATHENV_OK;
    // A Cholesky factorization that succeeds shows the block to be positive definite, so its
    // violation stays 0 and the costlier eigenvalue is not needed. Blocks of order 1 and 2 go
    // straight to the eigenvalue.
    if (d > 2) {
      env->ops.potrf(env, MATHENV_LOWER, d, work, ld, &status);
      if (status == MATHENV_OK) continue;
      if (status == MATHENV_ERR_SPACE) {
        result = 1;
        break;
      }
      // The failed factorization has overwritten work and set status, so both must be restored
      // before the eigenvalue routine uses them; otherwise it would work on a half-factored
      // matrix.
      status = MATHENV_OK;
      env->ops.tpunpack(env, MATHENV_NOTRANS, d, scale, P, work, ld);
    }
    double lambda = 0.0;
    env->ops.syevmin(env, MATHENV_LOWER, &lambda, d, work, ld, &status);
    if (status != MATHENV_OK) {
      result = status == MATHENV_ERR_SPACE ? 1 : 12;
      break;
    }
    // A smallest eigenvalue of -0.3 gives a violation of 0.3, and one of 0.2 gives 0.
    viol[i] = std::max(0.0, -lambda);
  }
  // Errors above leave the loop with break instead of returning, so that the buffer is released
  // here on those paths too.
  bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&work));
  return result;
}

// ---------------------------------------------------------------- settings

int32_t optconic_defaultparam(optconic_param *p) {
  *p = optconic_param{};
  p->maxiter = 200;
  // The sign selects the form in optconic_optimize: positive solves the primal, negative the dual,
  // and 0 asks optconic_chooseform.
  p->solveform = 1;
  p->tolzero = 1e-13;
  p->offcoltrh = 30;
  p->scaling = 1;
  p->tolnearrel = 1.0;
  p->tolpfeas = p->toldfeas = 1e-10;
  p->tolaux = 1e-10;
  p->tolrelgap = p->tolmured = p->tolinfeas = p->tolpath = 1e-8;
  p->tolstepsize = 1e-10;
  p->tolaux2 = 10.0;
  // intpntsettings turns 0 into start point 1 and any other value into 2.
  p->freestart = 1;
  p->psafe = p->dsafe = 1.0;
  p->tolaux3 = 10.0;
  p->tolaux4 = 0.1;
  p->tolaux5 = 0.25;
  p->steprel = p->steprel2 = 0.9999;
  p->diffstep = 1;
  p->maxnumcor = -1;
  // In intpntsettings the value 1 falls to the default branch, so by default neither side is
  // purified.
  p->purify = 1;
  const double r4[] = {0.1, 100.0, 100.0, 100.0, 1.0};
  std::copy(r4, r4 + 5, p->reserved4);
  p->elimmaxnumtries = p->elimmaxfill = -1;
  p->presolvemaxnumreductions = -1;
  p->presolvetolx = 1e-8;
  p->presolvetolpert = 1e-6;
  p->presolvetols = 1e-8;
  p->presolvetolaij = 1e-12;
  p->presolvetolabslindep = 1e-6;
  p->presolvetolrellindep = 1e-10;
  p->reserved5[0] = 1e-8;
  p->reserved5[1] = 0.01;
  return 0;
}

// Clears the record for a new run. The work counters go through workcount_init instead of a plain
// fill, and the presolve counter must be initialized after the assignment to presolve, which would
// otherwise overwrite it.
void optconic_resetinfo(optconic_info *info) {
  for (auto &w : info->work) workcount_init(&w);
  std::fill(std::begin(info->dstat), std::end(info->dstat), 0.0);
  std::fill(std::begin(info->istat), std::end(info->istat), 0);
  std::fill(std::begin(info->lstat), std::end(info->lstat), 0);
  std::fill(std::begin(info->time), std::end(info->time), 0.0);
  info->presolve = prslv_stats{};
  workcount_init(&info->presolve.work);
  std::fill(std::begin(info->head), std::end(info->head), 0.0);
}

// ---------------------------------------------------------------- callbacks

namespace {

// Copies the interior point's statistics into the run's information record;
// with the dual solved, primal and dual measures trade places.
void copystats(optconic_info *info, intpnt_stats *st) {
  // solvedual must already be set when the first statistics arrive, which is why
  // optconic_solvedual sets it before it starts the solve.
  const bool dual = info->solvedual != 0;
  auto icopy = [&](int32_t to, int32_t from) { info->istat[to] = st->istat[from]; };
  // The two records number their items differently, so each range has its own offset: istat 20
  // comes from 18 and 31 from 29. Targets that no line names, such as 6 and 34, keep their value.
  // optconic_optimize later reads istat[36] to learn whether the optimizer took a step.
  for (int32_t k = 1; k <= 5; ++k) icopy(k, k);
  for (int32_t k = 7; k <= 17; ++k) icopy(k, k);
  icopy(18, 32);
  icopy(19, 35);
  for (int32_t k = 20; k <= 31; ++k) icopy(k, k - 2);
  icopy(33, 31);
  icopy(35, 34);
  for (int32_t k = 36; k <= 38; ++k) icopy(k, k);
  icopy(39, 40);
  icopy(42, dual ? 45 : 44);
  icopy(43, dual ? 44 : 45);
  if (dual) {
    // The dual is built as a minimization with the sign of its objective turned, so its two
    // objective values come back negated and exchanged: -7 and -7.2 in the statistics become 7.2
    // and 7 here. The two measures after them trade places without a change of sign.
    info->dstat[1] = -st->dstat[2];
    info->dstat[2] = -st->dstat[1];
    info->dstat[3] = st->dstat[5];
    info->dstat[4] = st->dstat[4];
  } else {
    info->dstat[1] = st->dstat[1];
    info->dstat[2] = st->dstat[2];
    info->dstat[3] = st->dstat[4];
    info->dstat[4] = st->dstat[5];
  }
  info->dstat[5] = st->dstat[6];
  info->dstat[6] = st->dstat[7];
  info->dstat[7] = st->dstat[3];
  info->lstat[1] = st->lstat[1];
  for (int32_t k = 3; k <= 5; ++k) info->lstat[k] = st->lstat[k - 1];
  for (int32_t k = 10; k <= 19; ++k) info->lstat[k] = st->ticks[k - 9];
  auto wcopy = [&](int32_t to, int32_t from) { workcount_copy(&info->work[to], &st->work[from]); };
  wcopy(1, 1);
  wcopy(2, 2);
  for (int32_t k = 3; k <= 6; ++k) wcopy(k, k + 1);
  wcopy(8, 9);
  wcopy(9, 3);
  for (int32_t k = 10; k <= 14; ++k) wcopy(k, k);
  wcopy(15, 16);
  wcopy(16, 17);
  for (int32_t k = 17; k <= 19; ++k) wcopy(k, k + 2);
  wcopy(21, 15);
  for (int32_t k = 22; k <= 25; ++k) wcopy(k, k);
  // Six entries are replaced from head[0] on, including the time that optconic_solve stored in
  // head[0] when it began.
  std::copy(st->times, st->times + 6, info->head);
  auto tcopy = [&](int32_t to, int32_t from) { info->time[to] = st->time[from]; };
  tcopy(1, 4);
  tcopy(2, 18);
  tcopy(3, 15);
  tcopy(4, 19);
  tcopy(5, 22);
  tcopy(6, 23);
  for (int32_t k = 8; k <= 11; ++k) tcopy(k, k);
  tcopy(13, 25);
  tcopy(14, 26);
  tcopy(15, 28);
  tcopy(16, 27);
  for (int32_t k = 17; k <= 27; ++k) tcopy(k, k + 12);
  tcopy(29, 41);
  tcopy(30, 45);
  tcopy(31, 46);
  tcopy(32, 47);
  tcopy(35, 65);
  tcopy(36, 68);
}

}  // namespace

// The optimizer's event hook. It refreshes the information record before passing the event on, and
// does so even when the caller gave no progress function, so the record stays current either way.
// A null handle or function answers 0.
int32_t optconic_intpntcb(void *handle, int32_t event, intpnt_stats *stats) {
  auto *rec = static_cast<optconic_cbrec *>(handle);
  if (!rec) return 0;
  if (stats) copystats(rec->info, stats);
  return rec->func ? rec->func(rec->handle, event, rec->info) : 0;
}

// Presolve's event hook. The third argument is not needed, because presolve is given
// info->presolve itself to write its statistics into.
int32_t optconic_presolvecb(void *handle, int32_t event, void *) {
  auto *rec = static_cast<optconic_cbrec *>(handle);
  if (!rec || !rec->func) return 0;
  return rec->func(rec->handle, event, rec->info);
}

// ---------------------------------------------------------------- interior point

int32_t optconic_defaultintpnt(const optconic_env *env, canonical *can, intpnt_param *param,
                               intpnt_stats *stats, intpnt_callbackfn cbfunc, void *cbhandle) {
  // Only the pool, the two buffers and the statistics name of the environment are passed on to the
  // optimizer.
  const intpntseam_env se{env->pool, env->buf, env->buf2, env->statname};
  return intpntseam_solve(&se, can, param, stats, cbfunc, cbhandle);
}

// runoptimizer calls the optimizer through this pointer, so assigning another function replaces it
// for every later run in the process. A replacement must answer with the same response codes,
// because runoptimizer decides from them whether there is a solution to map.
optconic_intpntfn optconic_intpnt = optconic_defaultintpnt;

// ---------------------------------------------------------------- entry

int32_t optconic_optimize(const optconic_env *env, const optconic_param *param,
                          const optconic_problem *prob, int32_t, optconic_result *res,
                          optconic_basic *basic, optconic_info *info, void *handle,
                          optconic_progressfn func) {
  sysenv *sys = env->sys;
  // The reset precedes the begin event so that the caller's function sees cleared counters. The
  // answer to that event is not used, unlike the answer to the end event.
  optconic_resetinfo(info);
  if (func) func(handle, OPTCONIC_EV_BEGIN, info);
  sysenv_gettime(sys, &info->starttime);
  optconic_cbrec cbrec{sys, info, handle, func};
  int32_t form = param->solveform;
  int32_t r = 0;
  // A problem with bar variables is forced to the primal form even when the dual was asked for,
  // since optconic_builddual takes none. The automatic choice is made only when there are both
  // rows and variables; an empty problem has nothing to estimate and goes to the primal.
  if (form == 0 || prob->numbarvar != 0) {
    if (prob->numcon > 0 && prob->numvar > 0 && prob->numbarvar <= 0) {
      form = optconic_chooseform(sys, prob);
      // The choice answers 1 or -1, and 0 only when it ran out of space, so 0 is turned into the
      // run's space error.
      if (form == 0) r = 1;
    } else {
      form = 1;
    }
  }
  if (r == 0) {
    if (form < 0)
      r = optconic_solvedual(env, param, prob, res, info, &cbrec);
    else
      r = optconic_solve(env, param, 0, prob, res, basic, info, &cbrec);
  }
  // Where no interior-point step was taken (presolve or the set-up decided
  // the problem), the run's objective items are the optimal solution's.
  if (r == 0 && info->istat[36] == 0 && res->solsta == 1 && prob->numbarvar == 0 && res->xx) {
    // With cfix 2, costs (1, 3) and the point (4, 0) both objective items become 6. The sum uses
    // the caller's own problem and point, so it needs no sign change when the dual was solved.
    double obj = prob->cfix;
    for (int32_t j = 0; j < prob->numvar; ++j) obj += prob->c[j] * res->xx[j];
    info->dstat[1] = info->dstat[2] = obj;
  }
  sysenv_gettime(sys, &info->endtime);
  // The end event is sent for a failed run as well, and an error of the run takes precedence over
  // what the caller's function answers.
  const int32_t answer = func ? func(handle, OPTCONIC_EV_END, info) : 0;
  return r != 0 ? r : answer;
}

// ---------------------------------------------------------------- flow

namespace {

// For bound keys 2 (fixed) and 4 (ranged) both tests are true; for key 3 both are false.
bool haslo(int32_t bk) { return bk == 0 || bk == 2 || bk == 4; }
bool hasup(int32_t bk) { return bk == 1 || bk == 2 || bk == 4; }

// Reformulation cone type of a cone item type (2..13).
uint32_t conetype(sysenv *sys, uint32_t t) {
  // The table is indexed by the item type itself, and its first two entries only fill the places
  // of types that are rejected below. A new type needs an entry here and a higher limit in this
  // test, in runoptimizer and in the two dual-form routines.
  static const uint32_t map[] = {0,         0,         CONE_ZEROVEC, CONE_FREE, CONE_PINF,
                                 CONE_DINF, CONE_QUAD, CONE_RQUAD,   CONE_PEXP, CONE_DEXP,
                                 CONE_PPOW, CONE_DPOW, CONE_PGM,     CONE_DGM};
  if (t < 2 || t > 13) sysenv_fatal(sys, kSrc, __LINE__, "type: %d\n", static_cast<int32_t>(t));
  return map[t];
}

// Status entries of an item: one per member for the zero and free cones, else one.
int64_t statuscount(uint32_t type, int64_t dim) { return type <= 3 ? dim : 1; }

// Owned scratch of one flow run, released on every way out.
struct flowwork {
  // Memory handed out by get stays valid until the object dies, so pointers into it must not
  // outlive it. No constructors or destructors are run on the elements; only plain types belong
  // here.
  sysenv *sys;
  mathenv *math;
  std::vector<void *> blocks;
  std::vector<double *> dbls;
  template <typename T>
  T *get(size_t n, bool zero = true) {
    // One element more than asked for is allocated, so that a request for zero elements still asks
    // for memory and a null answer can be read as out of space. Several callers also rely on the
    // default zero fill, for instance for the first entry of a pointer array.
    void *p = zero ? sysenv_calloc(sys, kSrc, __LINE__, n + 1, sizeof(T))
                   : sysenv_alloc(sys, kSrc, __LINE__, n + 1, sizeof(T));
    if (p) blocks.push_back(p);
    return static_cast<T *>(p);
  }
  ~flowwork() {
    for (void *p : blocks) sysenv_free(sys, kSrc, __LINE__, p);
  }
};

// The interior point's settings from the flow's.
void intpntsettings(const optconic_param *p, int32_t dualind, const char *, intpnt_param *ip) {
  // When the problem being solved is the caller's dual, what the caller calls primal is the
  // optimizer's dual. The feasibility tolerances, the starting values and the purification side
  // are therefore exchanged under dualind, while the other settings pass unchanged.
  intpnt_defaultparam(ip);
  ip->maxiter = p->maxiter;
  ip->loglevel = p->reserved1;
  ip->reserved = p->reserved2;
  ip->numthreads = p->numthreads;
  ip->timinglevel = p->timinglevel;
  // A method outside 1 to 5 is passed as 0.
  ip->ordermethod = p->ordermethod >= 1 && p->ordermethod <= 5 ? p->ordermethod : 0;
  ip->gpnumseeds = p->gpnumseeds;
  ip->tolzero = p->tolzero;
  ip->offcoltrh = p->offcoltrh;
  ip->scaling = p->scaling;
  ip->tolnearrel = p->tolnearrel;
  // With tolpfeas 1e-6 and toldfeas 1e-9, a dual run gives the optimizer 1e-9 for its primal and
  // 1e-6 for its dual side, which bounds the caller's own infeasibilities as asked.
  ip->tolpfeas = dualind ? p->toldfeas : p->tolpfeas;
  ip->toldfeas = dualind ? p->tolpfeas : p->toldfeas;
  ip->tolaux = p->tolaux;
  ip->tolrelgap = p->tolrelgap;
  ip->tolmured = p->tolmured;
  ip->tolinfeas = p->tolinfeas;
  ip->tolpath = p->tolpath;
  ip->tolstepsize = p->tolstepsize;
  ip->tolaux2 = p->tolaux2;
  ip->exploitprimal = static_cast<uint8_t>(p->exploitprimal);
  ip->exploitdual = static_cast<uint8_t>(p->exploitdual);
  ip->startpoint = p->freestart == 0 ? 1 : 2;
  ip->startprimal = dualind ? p->dsafe : p->psafe;
  ip->startdual = dualind ? p->psafe : p->dsafe;
  ip->tolaux3 = p->tolaux3;
  ip->tolrelstep = p->steprel;
  ip->maxnumcor = p->maxnumcor;
  // 1 none, 2 primal, 3 dual, 4 both; the automatic setting (5) purifies both
  // sides, which is never wrong and costs little next to a solve.
  switch (p->purify) {
    // The optimizer's value acts as two bits, 1 for its primal side and 2 for its dual side. A
    // request for the primal therefore becomes 2 in a dual run, and the value 3 for both sides
    // needs no exchange.
    case 2: ip->purify = dualind ? 2 : 1; break;
    case 3: ip->purify = dualind ? 1 : 2; break;
    case 4:
    case 5: ip->purify = 3; break;
    default: ip->purify = 0; break;
  }
}

// Sorts the row indices of each canonical column (with their values).
int32_t sortcolumns(sysenv *sys, canonical *can) {
  // Scratch is sized by the longest column and shared by all of them. If no column has two entries
  // there is nothing to sort and nothing is allocated. Returns 1 when out of space, with the
  // matrix unchanged.
  int32_t maxnz = 0;
  for (int32_t j = 0; j < can->numcol; ++j) maxnz = std::max(maxnz, can->acolnz[j]);
  if (maxnz < 2) return 0;
  auto *perm = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxnz));
  auto *rows = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxnz));
  auto *vals = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(maxnz));
  int32_t r = 0;
  if (!perm || !rows || !vals) {
    r = 1;
  } else {
    for (int32_t j = 0; j < can->numcol; ++j) {
      const int32_t nz = can->acolnz[j];
      int32_t *ri = can->arowidx + can->acolbeg[j];
      double *rv = can->aval + can->acolbeg[j];
      if (std::is_sorted(ri, ri + nz)) continue;
      // Sorting a list of positions keeps each value with its row: rows 5, 2 give the order 1, 0,
      // and both arrays are then gathered by it. The gathering goes through scratch because
      // writing in place would destroy entries still to be read.
      for (int32_t k = 0; k < nz; ++k) perm[k] = k;
      std::sort(perm, perm + nz, [&](int32_t a, int32_t b) { return ri[a] < ri[b]; });
      for (int32_t k = 0; k < nz; ++k) {
        rows[k] = ri[perm[k]];
        vals[k] = rv[perm[k]];
      }
      std::copy(rows, rows + nz, ri);
      std::copy(vals, vals + nz, rv);
    }
  }
  sysenv_free(sys, kSrc, __LINE__, perm);
  sysenv_free(sys, kSrc, __LINE__, rows);
  sysenv_free(sys, kSrc, __LINE__, vals);
  return r;
}

// Clears those result arrays the caller supplied. The statuses and the results per cone item are
// not touched, so callers set the statuses themselves.
void zeroresult(const optconic_problem *prob, optconic_result *res, int64_t barlen) {
  const int32_t m = prob->numcon, n = prob->numvar;
  for (double *v : {res->xc, res->y, res->slc, res->suc})
    if (v) std::fill(v, v + m, 0.0);
  for (double *v : {res->xx, res->slx, res->sux})
    if (v) std::fill(v, v + n, 0.0);
  for (double *v : {res->barx, res->bars})
    if (v) std::fill(v, v + barlen, 0.0);
  if (res->skc) std::fill(res->skc, res->skc + m, 0);
  if (res->skx) std::fill(res->skx, res->skx + n, 0);
}

}  // namespace

namespace {

struct flowwork;

// The problem of a run as presolve left it: the working copies of costs,
// bounds, A and the cone items, and per item of the collection the layout of
// its statuses and member duals, which the run fills.
struct workproblem {
  // The pointers are borrowed from the flow's scratch and presolve objects, which must outlive the
  // optimizer run. Of the arrays here, runoptimizer writes only status and memval.
  int64_t barlen;  // packed length of the bar variables
  int32_t m, n;
  double cfix;
  const double *c;
  const double *cc;  // row costs presolve may leave: the objective is c'x + cc'(Ax) + cfix
  const spmat *acol;
  const int32_t *bkc;
  const double *blc, *buc;
  const int32_t *bkx;
  const double *blx, *bux;
  afcoco *cones;
  int64_t numitem;
  // The entries of item k run from place k up to place k + 1, so both arrays have one more entry
  // than there are items.
  const int64_t *statptr, *memptr;
  int32_t *status;
  double *memval;
};

int32_t runoptimizer(const optconic_env *env, const optconic_param *param, int32_t dualind,
                     const optconic_problem *prob, optconic_result *res, optconic_info *info,
                     optconic_cbrec *cbrec, flowwork *work, const workproblem *wp);

// What a presolve run holds, released on every way out.
struct presolverun {
  sysenv *sys;
  mathenv *math;
  afcoco *cones = nullptr;
  spmat *acol = nullptr;
  prslv_ctx *ctx = nullptr;
  prslv_param param{};
  prslv_sol sol{};
  // The context goes first, because it still points at the matrix, the cone items and the caller's
  // arrays; the objects it refers to are released after it.
  ~presolverun() {
    if (ctx) {
      unreduce_release(&param, ctx);
      prslv_free(&ctx);
    }
    prlog_solaccfree(sys, math, &sol);
    spmat_free(&acol);
    afcoco_free(&cones);
  }
};

// The presolve parameters from the flow's settings.
void presolveparam(const optconic_param *p, prslv_param *pp) {
  // The defaults are loaded first, so a presolve setting for which the flow has no item keeps
  // presolve's own value.
  prslv_defaultparam(pp);
  pp->loglevel = std::max(p->presolveloglevel, 0);
  pp->timinglevel = p->timinglevel;
  pp->presolveuse = p->presolveuse;
  pp->lindepuse = p->lindepuse;
  pp->lindepabsworktrh = p->lindepabsworktrh;
  pp->lindeprelworktrh = p->lindeprelworktrh;
  pp->elimmaxnumtries = p->elimmaxnumtries;
  pp->elimmaxfill = p->elimmaxfill;
  pp->maxnumpass = p->presolvemaxnumpass;
  pp->maxnumreductions = p->presolvemaxnumreductions;
  pp->tolx = p->presolvetolx;
  pp->tolpert = p->presolvetolpert;
  pp->tols = p->presolvetols;
  pp->tolaij = p->presolvetolaij;
  pp->tolabslindep = p->presolvetolabslindep;
  pp->tolrellindep = p->presolvetolrellindep;
}

// A by columns with room for presolve: n + m columns and a pool of t + m +
// t/3 entries (t the input's pool length). NULL when out of space.
spmat *workingmatrix(sysenv *sys, mathenv *math, const optconic_problem *prob, flowwork *w) {
  const int32_t m = prob->numcon, n = prob->numvar;
  const int64_t t = prob->poolsize;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += prob->ptre[j] - prob->ptrb[j];
  // The columns are packed without gaps while copying, and ends[j] is the running entry count:
  // columns with 2, 0 and 3 entries give 2, 2 and 5.
  int64_t *ends = w->get<int64_t>(static_cast<size_t>(n));
  int32_t *sub = w->get<int32_t>(static_cast<size_t>(nnz));
  double *val = w->get<double>(static_cast<size_t>(nnz));
  if (!ends || !sub || !val) return nullptr;
  int64_t q = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = prob->ptrb[j]; p < prob->ptre[j]; ++p, ++q) {
      sub[q] = prob->sub[p];
      val[q] = prob->val[p];
    }
    ends[j] = q;
  }
  // The matrix is created with room for n + m columns and at least one in each direction, then cut
  // back to the n columns in use. The spare ones are there for presolve to fill.
  spmat *a = spmat_create(sys, math, std::max(n + m, 1), std::max(m, 1));
  if (!a) return nullptr;
  // A pool length smaller than the entry count is raised to it. With t and the count both 90 and m
  // = 10, the pool is 90 + 10 + 30 + 1 = 131 entries.
  if (!spmat_allocpool(kSrc, __LINE__, a, std::max<int64_t>(t, nnz) + m + t / 3 + 1)) {
    spmat_free(&a);
    return nullptr;
  }
  spmat_setnvec(a, n);
  spmat_setvlen(a, m);
  spmat_loadends(a, ends, sub, val);
  return a;
}

// Gives the shared hook the signature presolve expects, which has a typed statistics pointer where
// the hook takes an untyped one.
int32_t presolveprogress(void *handle, int32_t event, prslv_stats *stats) {
  return optconic_presolvecb(handle, event, stats);
}

}  // namespace

// Solves prob as it stands and writes its solution to res; dualind says only that prob is itself
// the dual of the caller's problem, so that the settings are exchanged. prob is left unchanged
// because presolve edits copies. Returns 0, 1 when out of space, or the response of presolve, the
// optimizer or postsolve. Of basic, only the two statuses are cleared.
int32_t optconic_solve(const optconic_env *env, const optconic_param *param, int32_t dualind,
                       const optconic_problem *prob, optconic_result *res, optconic_basic *basic,
                       optconic_info *info, optconic_cbrec *cbrec) {
  sysenv *sys = env->sys;
  const int32_t m = prob->numcon, n = prob->numvar;
  sysenv_gettime(sys, &info->head[0]);
  sysenv_assert(sys, kSrc, __LINE__, n == 0 || prob->c != nullptr);
  // intpntsettings would pass these two settings on without exchanging them for a dual run, and
  // the flow accepts them only as 0.
  sysenv_assert(sys, kSrc, __LINE__, param->exploitprimal == 0 && param->exploitdual == 0);
  // Declared before the presolve object and so destroyed after it: the presolve context points
  // into arrays that live here.
  flowwork w{sys, env->math, {}, {}};
  afcoco *cones0 = prob->cones;
  const int64_t numitem0 = cones0 ? cones0->num : 0;
  res->prosta = 0;
  res->solsta = 0;
  if (basic) basic->prosta = basic->solsta = 0;
  int64_t barlen = 0;
  for (int32_t j = 0; j < prob->numbarvar; ++j) barlen += kosm_packedsize(prob->bardim[j]);

  // Working copies that presolve may change: costs, bounds, A (with room to
  // rewrite columns) and the cone items (presolve may switch some off).
  presolverun pre{sys, env->math};
  double *wc = w.get<double>(static_cast<size_t>(n));
  // The row costs rely on the zero fill. The problem handed in has none; only presolve can put
  // values here, and runoptimizer then adds them to the objective.
  double *wcc = w.get<double>(static_cast<size_t>(m));
  int32_t *wbkc = w.get<int32_t>(static_cast<size_t>(m));
  int32_t *wbkx = w.get<int32_t>(static_cast<size_t>(n));
  double *wblc = w.get<double>(static_cast<size_t>(m));
  double *wbuc = w.get<double>(static_cast<size_t>(m));
  double *wblx = w.get<double>(static_cast<size_t>(n));
  double *wbux = w.get<double>(static_cast<size_t>(n));
  if (!wc || !wcc || !wbkc || !wbkx || !wblc || !wbuc || !wblx || !wbux) return 1;
  if (cones0) {
    pre.cones = afcoco_copy(cones0);
    if (!pre.cones) return 1;
  }
  afcoco *cones = pre.cones;
  pre.acol = workingmatrix(sys, env->math, prob, &w);
  if (!pre.acol) return 1;
  spmat *acol = pre.acol;
  // The cost vector may be null when there are no variables.
  if (n > 0) std::copy(prob->c, prob->c + n, wc);
  std::copy(prob->bkc, prob->bkc + m, wbkc);
  std::copy(prob->blc, prob->blc + m, wblc);
  std::copy(prob->buc, prob->buc + m, wbuc);
  std::copy(prob->bkx, prob->bkx + n, wbkx);
  std::copy(prob->blx, prob->blx + n, wblx);
  std::copy(prob->bux, prob->bux + n, wbux);
  double cfix = prob->cfix;

  // Presolve, when asked for and a context can be had.
  int32_t r = 0;
  bool decided = false;
  if (param->presolveuse != 0)
    pre.ctx = prslv_create(sys, env->buf, env->buf2, env->math, m, n);
  // If no context could be created, the run goes on without presolve instead of failing. The later
  // tests of pre.ctx then skip postsolve as well.
  if (pre.ctx) {
    prslv_ctx *ctx = pre.ctx;
    presolveparam(param, &pre.param);
    ctx->numcon = m;
    ctx->numvar = n;
    ctx->numbarvar = prob->numbarvar;
    ctx->barvardim = const_cast<int32_t *>(prob->bardim);
    // The context borrows these arrays, so presolve's changes land in the working copies that
    // runoptimizer reads afterwards. The fixed cost is a plain number and has to be read back from
    // the context instead.
    ctx->cc = wcc;
    ctx->cx = wc;
    ctx->barc = prob->barc;
    ctx->cfix = cfix;
    ctx->acol = acol;
    ctx->bara = prob->bara;
    ctx->bkc = wbkc;
    ctx->blc = wblc;
    ctx->buc = wbuc;
    ctx->bkx = wbkx;
    ctx->blx = wblx;
    ctx->bux = wbux;
    ctx->afcoco = cones;
    // Presolve's solution record points at the caller's result arrays, so when presolve decides
    // the problem its solution is already where it belongs.
    prslv_sol &sol = pre.sol;
    sol.hassol = 1;
    sol.skc = res->skc;
    sol.skx = res->skx;
    sol.xc = res->xc;
    sol.xx = res->xx;
    sol.barx = res->barx;
    sol.y = res->y;
    sol.slc = res->slc;
    sol.suc = res->suc;
    sol.slx = res->slx;
    sol.sux = res->sux;
    sol.bars = res->bars;
    // During presolve the matrix may use m pool entries fewer than it has; the full size comes
    // back right afterwards, before any error is acted on.
    const int64_t full = spmat_getpoolsize(acol);
    if (!spmat_setmaxsze(acol, full - m)) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    r = reduce_presolve(&pre.param, ctx, &sol, &info->presolve, cbrec, presolveprogress, nullptr,
                        nullptr, nullptr, nullptr);
    // Response 36 does not end the run: the flow continues with whatever presolve left.
    if (r == 36) r = 0;
    cfix = ctx->cfix;
    res->prosta = sol.prosta;
    res->solsta = sol.solsta;
    // A problem status from presolve means that it settled the problem, so the optimizer is
    // skipped, though postsolve still runs.
    decided = r == 0 && sol.prosta != 0;
    if (!spmat_setmaxsze(acol, full)) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  }

  // Per item of the (working) collection: status and member layout, from
  // presolve when it decided the problem itself.
  const int64_t numitem = cones ? cones->num : 0;
  int64_t *statptr = nullptr, *memptr = nullptr;
  int32_t *status = nullptr;
  double *memval = nullptr;
  if (decided && numitem > 0) {
    statptr = pre.sol.statusacc_p;
    memptr = pre.sol.doty_p;
    status = pre.sol.statusacc;
    memval = pre.sol.doty;
  } else {
    // The optimizer will need a layout of its own, so anything presolve stored per item is
    // released first.
    if (pre.ctx) prlog_solaccfree(sys, env->math, &pre.sol);
    statptr = w.get<int64_t>(static_cast<size_t>(numitem) + 1);
    memptr = w.get<int64_t>(static_cast<size_t>(numitem) + 1);
    if (!statptr || !memptr) return 1;
    for (int64_t k = 0; k < numitem; ++k) {
      // A free item with 3 members followed by a quadratic one with 4 gives status starts 0, 3, 4
      // and member starts 0, 3, 7. The leading zeros come from the zero fill.
      statptr[k + 1] = statptr[k] + statuscount(cones->type[k], cones->n[k]);
      memptr[k + 1] = memptr[k] + cones->n[k];
    }
    status = w.get<int32_t>(static_cast<size_t>(statptr[numitem]));
    memval = w.get<double>(static_cast<size_t>(memptr[numitem]));
    if (!status || !memval) return 1;
  }
  // A presolve error ends the run before the optimizer or postsolve can work on a half-reduced
  // problem.
  if (r != 0) return r;
  if (!decided) {
    const workproblem wp{barlen, m,    n,     cfix,    wc,      wcc,    acol,
                         wbkc,   wblc, wbuc,  wbkx,    wblx,    wbux,   cones,
                         numitem, statptr, memptr, status, memval};
    r = runoptimizer(env, param, dualind, prob, res, info, cbrec, &w, &wp);
  }
  // Postsolve back to the problem as handed in.
  if (pre.ctx) {
    // For these responses there is a solution to carry back, and postsolve may change both
    // statuses. For any other one the solution status is cleared. An error from the optimizer is
    // kept even if postsolve also fails.
    if (r == 0 || r == 4 || r == 5 || r == 8 || r == 9 || r == 10) {
      const int32_t ps = postsolv_solution(&pre.param, pre.ctx, &info->presolve, &res->prosta,
                                           &res->solsta, res->skc, res->skx, status, statptr,
                                           res->xc, res->xx, res->y, memval, memptr, res->slc,
                                           res->suc, res->slx, res->sux);
      if (r == 0) r = ps;
    } else {
      res->solsta = 0;
    }
  }
  // Per-item results in the caller's layout. The layout presolve kept has
  // no entry past the last item, so the counts come from the items.
  for (int64_t k = 0; k < numitem0; ++k) {
    // Only the items the caller handed in are reported, by index, so the working collection must
    // keep their places. The results move from the run's packed layout to the caller's start
    // pointers, and either output may be left null.
    const int64_t cnt = statuscount(cones->type[k], cones->n[k]);
    for (int64_t s = 0; s < cnt; ++s) {
      const int32_t v = status[statptr[k] + s];
      sysenv_assert(sys, kSrc, __LINE__, v >= 0 && v <= 10);
      if (res->skn) res->skn[res->sknptr[k] + s] = v;
    }
    if (res->doty)
      std::copy(memval + memptr[k], memval + memptr[k] + cones->n[k], res->doty + res->dotyptr[k]);
  }
  return r;
}

namespace {

// Turns the working problem into the optimizer's canonical form, solves it and fills res, status
// and memval with the answer to that working problem. Returns 0, 1 when out of space, or the
// response of the set-up, the optimizer or the back-transformation; several nonzero responses
// still come with a mapped solution.
int32_t runoptimizer(const optconic_env *env, const optconic_param *param, int32_t dualind,
                     const optconic_problem *prob, optconic_result *res, optconic_info *info,
                     optconic_cbrec *cbrec, flowwork *work, const workproblem *wp) {
  sysenv *sys = env->sys;
  const int64_t barlen = wp->barlen;
  const int32_t m = wp->m, n = wp->n;
  const double cfix = wp->cfix;
  const double *wc = wp->c;
  const spmat *acol = wp->acol;
  const int32_t *wbkc = wp->bkc, *wbkx = wp->bkx;
  const double *wblc = wp->blc, *wbuc = wp->buc, *wblx = wp->blx, *wbux = wp->bux;
  afcoco *cones = wp->cones;
  const int64_t numitem = wp->numitem;
  const int64_t *statptr = wp->statptr, *memptr = wp->memptr;
  int32_t *status = wp->status;
  double *memval = wp->memval;
  flowwork &w = *work;
  intpnt_stats stats{};
  intpnt_initstats(&stats);
  // Set-up data: bound bits, column counts, one cone record per active item
  // over one affine row per member (the member with coefficient 1).
  int32_t r = 0;
  // Presolve may have switched items off. They take no part in the set-up, and their places in
  // status and memval keep the zeros they were allocated with.
  int32_t numactive = 0;
  for (int64_t k = 0; k < numitem; ++k)
    if (afcoco_isactive(cones, k)) {
      if (cones->type[k] > 13)
        sysenv_fatal(sys, kSrc, __LINE__, "type: %d\n", static_cast<int32_t>(cones->type[k]));
      ++numactive;
    }
  // This counts the members of inactive items too, so it is an upper bound for the arrays below,
  // which are filled only for active ones.
  const int64_t nummem = memptr[numitem];
  (void)statptr;
  // Each row and variable takes three bits in 32-bit words: 20 rows need 60 bits, and 60 / 32 + 1
  // gives 2 words.
  uint32_t *conbits = w.get<uint32_t>(static_cast<size_t>(3 * int64_t{m} / 32 + 1));
  uint32_t *varbits = w.get<uint32_t>(static_cast<size_t>(3 * int64_t{n} / 32 + 1));
  int32_t *colnz = w.get<int32_t>(static_cast<size_t>(n));
  conic_cone *rec = w.get<conic_cone>(static_cast<size_t>(numactive));
  int64_t *mem = w.get<int64_t>(static_cast<size_t>(nummem));
  int64_t *frowbeg = w.get<int64_t>(static_cast<size_t>(nummem));
  int32_t *frownz = w.get<int32_t>(static_cast<size_t>(nummem));
  int32_t *fcol = w.get<int32_t>(static_cast<size_t>(nummem));
  double *fval = w.get<double>(static_cast<size_t>(nummem));
  double *g = w.get<double>(static_cast<size_t>(nummem));
  int64_t *recstart = w.get<int64_t>(static_cast<size_t>(numactive) + 1);
  int32_t *recstatus = w.get<int32_t>(static_cast<size_t>(numactive));
  double *recdual = w.get<double>(static_cast<size_t>(nummem));
  if (!conbits || !varbits || !colnz || !rec || !mem || !frowbeg || !frownz || !fcol ||
      !fval || !g || !recstart || !recstatus || !recdual)
    r = 1;
  conicref *ref = nullptr;
  canonical *can = nullptr;
  if (r == 0) {
    // The value 11 marks that nothing has set a status yet; if it is still there at the end it
    // becomes 0.
    res->solsta = 11;  // no status produced yet
    for (int32_t i = 0; i < m; ++i) {
      // A fixed row receives all three bits, a ranged one the lower and the upper, and a free one
      // none.
      if (haslo(wbkc[i])) conic_setbit(conbits, i, CONIC_LO);
      if (hasup(wbkc[i])) conic_setbit(conbits, i, CONIC_UP);
      if (wbkc[i] == 2) conic_setbit(conbits, i, CONIC_FX);
    }
    for (int32_t j = 0; j < n; ++j) {
      if (haslo(wbkx[j])) conic_setbit(varbits, j, CONIC_LO);
      if (hasup(wbkx[j])) conic_setbit(varbits, j, CONIC_UP);
      if (wbkx[j] == 2) conic_setbit(varbits, j, CONIC_FX);
      colnz[j] = static_cast<int32_t>(acol->ptre[j] - acol->ptrb[j]);
    }
    int64_t p = 0;
    int32_t q = 0;
    for (int64_t k = 0; k < numitem; ++k) {
      if (!afcoco_isactive(cones, k)) continue;
      const uint32_t t = cones->type[k];
      // q counts active items and p their members. With an inactive item of 3 members followed by
      // active ones of 2 and 4, the records start at 0 and 2, and the closing entry is 6.
      conic_cone &cr = rec[q];
      cr.ct = conetype(sys, t);
      cr.dim = static_cast<int32_t>(cones->n[k]);
      cr.first = p;
      if (t == AFCOCO_TYPE_PPOW || t == AFCOCO_TYPE_DPOW) {
        sysenv_assert(sys, kSrc, __LINE__, cones->par[k] != nullptr);
        cr.npar = static_cast<int32_t>(cones->par[k]->n);
        // The exponents are not copied, so the cone items must stay alive until the set-up objects
        // are freed.
        cr.par = cones->par[k]->val;
      }
      recstart[q] = p;
      const int64_t *idx = afcoco_getidx(cones, k);
      for (int64_t s = 0; s < cones->n[k]; ++s, ++p) {
        // Member p refers to affine row p, which holds one entry 1 in the member's variable and,
        // through the zero fill, a constant of 0. Each cone member is thus simply a variable of
        // the problem.
        mem[p] = p;
        frowbeg[p] = p;
        frownz[p] = 1;
        fcol[p] = static_cast<int32_t>(idx[s]);
        fval[p] = 1.0;
      }
      ++q;
    }
    recstart[numactive] = p;
    conic_input in{};
    in.numcon = m;
    in.numvar = n;
    in.numbarvar = prob->numbarvar;
    in.cfix = cfix;
    in.bardim = prob->bardim;
    in.numcone = numactive;
    in.cc = wp->cc;
    in.cx = wc;
    in.barc = prob->barc;
    in.acolbeg = acol->ptrb;
    in.acolnz = colnz;
    in.arowidx = acol->sub;
    in.aval = acol->val;
    in.bara = prob->bara;
    in.conbits = conbits;
    in.blc = wblc;
    in.buc = wbuc;
    in.varbits = varbits;
    in.blx = wblx;
    in.bux = wbux;
    in.cone = rec;
    in.mem = mem;
    in.numafe = p;
    in.frowbeg = frowbeg;
    in.frownz = frownz;
    in.fcolidx = fcol;
    in.fval = fval;
    in.g = g;
    // The set-up can succeed without producing a canonical problem. The optimizer is then skipped,
    // and ref alone goes to the back-transformation, which supplies the answer.
    r = conic_setup(sys, env->buf, env->math, &in, &ref, &can);
    // Only a finished set-up has a result to carry back.
    const bool setupdone = r == 0;
    if (r == 0 && can) {
      r = sortcolumns(sys, can);
      if (r == 0) {
        intpnt_param ip{};
        intpntsettings(param, dualind, env->statname, &ip);
        // The name ends up in debug file names: only [A-Za-z0-9_-] pass.
        char dumpname[OPTDAT_DUMPNAMELEN];
        optdat_dumpname(env->statname, dumpname);
        // The copy lets the run use the filtered name while the caller's environment keeps its
        // own. Both the copy and the name end with this block.
        optconic_env ienv = *env;
        ienv.statname = dumpname;
        r = optconic_intpnt(&ienv, can, &ip, &stats, optconic_intpntcb, cbrec);
        if (stats.rescode == 0 && r != 0) stats.rescode = r;
        // Events copied statistics along the way; this copy takes the final ones, and is the only
        // one if the optimizer sent no event with statistics.
        copystats(info, &stats);
        if (r == 0 || r == 4 || r == 5 || r == 6 || r == 8 || r == 10) {
          const int32_t ps = conic_poststep(can, ref);
          if (ps != 0) r = ps;
        } else if (r != 1) {
          // A response the flow does not expect: an error of the run, with
          // the solution cleared rather than mapped from an unknown state.
          zeroresult(prob, res, barlen);
          res->prosta = 0;
          res->solsta = 0;
          // With ref null the back-transformation below is skipped and the cleared solution
          // stands. r keeps the response, so the caller still learns of the error.
          conic_freecanonical(&can);
          conic_free(&ref);
          can = nullptr;
          ref = nullptr;
        }
      }
    }
    if (r == 1) {
      // Space can run out in the set-up, in the sorting, in the optimizer or in the step after it,
      // and each of them leads here. The arrays are cleared so that no partial values are
      // returned.
      zeroresult(prob, res, barlen);
      res->solsta = 0;
    } else if (ref && setupdone) {
      conic_btout out{res->skc, res->xc,  res->y,   res->slc,  res->suc,
                      res->skx, res->xx,  res->slx, res->sux,  res->barx,
                      res->bars, recstatus, recdual, recstart};
      const int32_t b = conic_backtransform(ref, &res->prosta, &res->solsta, &out);
      if (b == 0) {
        // j follows the active items, since the set-up knew only those, while k indexes the layout
        // of all items. The single status of an item is spread over its entries, so a free item
        // with 3 members gets it three times.
        int32_t j = 0;
        for (int64_t k = 0; k < numitem; ++k) {
          if (!afcoco_isactive(cones, k)) continue;
          for (int64_t s = statptr[k]; s < statptr[k + 1]; ++s) status[s] = recstatus[j];
          std::copy(recdual + recstart[j], recdual + recstart[j + 1], memval + memptr[k]);
          ++j;
        }
      }
      // An earlier response is kept over one from the back-transformation, except that running out
      // of space there replaces it.
      if (r == 0)
        r = b;
      else if (b == 1)
        r = 1;
    }
    conic_freecanonical(&can);
    conic_free(&ref);
  }
  if (res->solsta == 11) res->solsta = 0;
  return r;
}

}  // namespace


// ---------------------------------------------------------------- form choice

namespace {

// The smallest k with 2^k at least a: 5 and 8 both give 3, and anything below 2 gives 0.
int64_t ceillog2(int64_t a) {
  if (a < 2) return 0;
  int64_t k = 0;
  while ((int64_t{1} << k) < a) ++k;
  return k;
}

}  // namespace

namespace {

// The structural estimate of optconic_chooseform in its steps: rows and
// variables that presolve-like rules would remove, then the counts of what is
// left, then quick tests and an elimination estimate on the bipartite graph of
// rows and columns (cone blocks as one column each).
struct formchoice {
  sysenv *sys;
  const optconic_problem *prob;
  int32_t m, n;
  afcoco *cones;
  int64_t K, numnodes;  // cone items; rows, variables and items
  flowwork w;
  const int64_t *pb, *pe;
  const int32_t *sub;
  // These flags are only ever set, never cleared, so each step can build on the removals before
  // it. The counts are not adjusted along with them and have to be taken again after a removal.
  char *remrow = nullptr, *remvar = nullptr, *incone = nullptr;
  // colcnt holds the n variables first and then one entry for each cone item.
  int64_t *rowcnt = nullptr, *colcnt = nullptr;
  int32_t *dbl = nullptr;  // per row: the two variables of an equality doubleton
  int64_t *listptr = nullptr;
  int32_t *listed = nullptr;  // per item: the members that stay
  // The last cone item that reached each row, so that a row met through several members of one
  // item is counted once.
  int32_t *mark = nullptr;
  int64_t R = 0, C = 0;  // rows and columns left

  formchoice(sysenv *s, const optconic_problem *p)
      : sys(s), prob(p), m(p->numcon), n(p->numvar), cones(p->cones),
        K(cones ? cones->num : 0), numnodes(int64_t{m} + n + K), w{s, nullptr, {}, {}},
        pb(p->ptrb), pe(p->ptre), sub(p->sub) {}

  // The first row of j that is left, or -1.
  int32_t firstrow(int32_t j) const {
    for (int64_t p = pb[j]; p < pe[j]; ++p)
      if (!remrow[sub[p]]) return sub[p];
    return -1;
  }

  // The work arrays and the cone members; false when out of space.
  bool setup() {
    remrow = w.get<char>(static_cast<size_t>(m));
    remvar = w.get<char>(static_cast<size_t>(n));
    incone = w.get<char>(static_cast<size_t>(n));
    rowcnt = w.get<int64_t>(static_cast<size_t>(m));
    colcnt = w.get<int64_t>(static_cast<size_t>(n + K));
    dbl = w.get<int32_t>(2 * static_cast<size_t>(m));
    listptr = w.get<int64_t>(static_cast<size_t>(K) + 1);
    int64_t total = 0;
    for (int64_t k = 0; k < K; ++k) total += cones->n[k];
    listed = w.get<int32_t>(static_cast<size_t>(total));
    mark = w.get<int32_t>(static_cast<size_t>(m));
    if (!remrow || !remvar || !incone || !rowcnt || !colcnt || !dbl || !listptr || !listed || !mark)
      return false;
    for (int64_t k = 0; k < K; ++k) {
      const int64_t *idx = afcoco_getidx(cones, k);
      for (int64_t s = 0; s < cones->n[k]; ++s) incone[idx[s]] = 1;
    }
    return true;
  }

  // Fixed variables and lone columns outside the cones, then rows left with one entry.
  void removefixed() {
    // A fixed variable goes even if it is a cone member, whereas a lone or empty column goes only
    // outside the cones. rowcnt then covers the variables that stay, so a row with one fixed and
    // one other variable has count 1 and is dropped.
    for (int32_t j = 0; j < n; ++j) {
      const int64_t nz = pe[j] - pb[j];
      if (prob->bkx[j] == 2 || (!incone[j] && nz <= 1)) {
        remvar[j] = 1;
        continue;
      }
      colcnt[j] = nz;
      for (int64_t p = pb[j]; p < pe[j]; ++p) ++rowcnt[sub[p]];
    }
    for (int32_t i = 0; i < m; ++i)
      if (rowcnt[i] == 1) remrow[i] = 1;
  }

  // Recount over the rows left.
  void recount() {
    // The counts so far include entries in the rows just dropped, and the doubleton search needs
    // exact ones.
    std::fill(rowcnt, rowcnt + m, 0);
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j]) continue;
      if (colcnt[j] == 0 && !incone[j]) {
        remvar[j] = 1;
        continue;
      }
      colcnt[j] = 0;
      for (int64_t p = pb[j]; p < pe[j]; ++p)
        if (!remrow[sub[p]]) {
          ++colcnt[j];
          ++rowcnt[sub[p]];
        }
    }
  }

  // The two variables of each equality row with two entries.
  void doubletons() {
    // -1 means an empty place. Since rowcnt covers only the variables that stay, a row with count
    // 2 can fill at most its two places, and a third variable would mean that the counts are
    // stale.
    std::fill(dbl, dbl + 2 * static_cast<size_t>(m), -1);
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j]) continue;
      for (int64_t p = pb[j]; p < pe[j]; ++p) {
        const int32_t i = sub[p];
        if (remrow[i] || prob->bkc[i] != 2 || rowcnt[i] != 2) continue;
        if (dbl[2 * i] < 0)
          dbl[2 * i] = j;
        else if (dbl[2 * i + 1] < 0)
          dbl[2 * i + 1] = j;
        else
          sysenv_fatal(sys, kSrc, __LINE__, "i: %d j: %d", i, j);
      }
    }
  }

  // Cone members; a member alone in an equality doubleton hands its place
  // to the other variable of the row.
  void conemembers() {
    int64_t q = 0;
    for (int64_t k = 0; k < K; ++k) {
      listptr[k] = q;
      const int64_t *idx = afcoco_getidx(cones, k);
      for (int64_t s = 0; s < cones->n[k]; ++s) {
        int32_t j = static_cast<int32_t>(idx[s]);
        if (remvar[j]) continue;
        // If cone member x5 occurs only in the row x5 - x9 = 0, that row defines x5 by x9. Row and
        // x5 are then removed and x9 is listed as the member. This is done only if x9 is still
        // there and in no cone, so that it does not come to stand for two members.
        if (colcnt[j] == 1 && pe[j] > pb[j]) {
          const int32_t i = sub[pb[j]];
          const int32_t j2 = dbl[2 * i] == j ? dbl[2 * i + 1] : dbl[2 * i];
          if (!remrow[i] && rowcnt[i] == 2 && prob->bkc[i] == 2 && j2 >= 0 && !remvar[j2] &&
              !incone[j2]) {
            remrow[i] = 1;
            remvar[j] = 1;
            incone[j2] = 1;
            j = j2;
          }
        }
        if (!incone[j])
          sysenv_fatal(sys, kSrc, __LINE__, "k: %d s: %d j: %d\n", static_cast<int32_t>(k),
                       static_cast<int32_t>(s), j);
        // Members that were removed as fixed are left out, so an item's list can be shorter than
        // the item.
        listed[q++] = j;
      }
    }
    listptr[K] = q;
  }

  // Slack columns.
  void slackcolumns() {
    // conemembers has removed rows since the last count, so the columns are counted afresh. A
    // column outside the cones with one entry left then goes if its row is neither fixed nor
    // ranged. rowcnt is brought up to date by finalcounts.
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j]) continue;
      colcnt[j] = 0;
      for (int64_t p = pb[j]; p < pe[j]; ++p)
        if (!remrow[sub[p]]) ++colcnt[j];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j] || incone[j] || colcnt[j] != 1) continue;
      const int32_t i = firstrow(j);
      if (i >= 0 && prob->bkc[i] != 2 && prob->bkc[i] != 4) remvar[j] = 1;
    }
  }

  // Final counts, the cone columns included.
  void finalcounts() {
    std::fill(rowcnt, rowcnt + m, 0);
    for (int32_t j = 0; j < n; ++j) {
      colcnt[j] = 0;
      if (remvar[j]) continue;
      for (int64_t p = pb[j]; p < pe[j]; ++p)
        if (!remrow[sub[p]]) {
          ++colcnt[j];
          ++rowcnt[sub[p]];
        }
    }
    std::fill(mark, mark + m, -1);
    // Each cone item acts as an extra column that covers the rows its members touch. The members
    // keep their own columns, so a row holding two members of one item gets 2 + 1 = 3 from them.
    for (int64_t k = 0; k < K; ++k) {
      colcnt[n + k] = 0;
      for (int64_t s = listptr[k]; s < listptr[k + 1]; ++s) {
        const int32_t j = listed[s];
        for (int64_t p = pb[j]; p < pe[j]; ++p) {
          const int32_t i = sub[p];
          if (remrow[i] || mark[i] == k) continue;
          mark[i] = static_cast<int32_t>(k);
          ++colcnt[n + k];
          ++rowcnt[i];
        }
      }
    }
  }

  // Quick tests: 1 or -1 when they decide, else 0.
  int32_t quicktests() {
    // Also sets R and C, which estimate needs, so it has to run before estimate and only once, as
    // R is counted up.
    int64_t nvar = 0, maxrow = 0, maxcol = 0, q1 = 0, q2 = 0;
    for (int32_t i = 0; i < m; ++i)
      if (!remrow[i]) {
        ++R;
        maxrow = std::max(maxrow, rowcnt[i]);
      }
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j]) continue;
      ++nvar;
      maxcol = std::max(maxcol, colcnt[j]);
      if (colcnt[j] == 1) {
        const int32_t i = firstrow(j);
        if (!incone[j] && i >= 0 && prob->bkc[i] != 2 && prob->bkc[i] != 4) ++q1;
        if (incone[j] && prob->bkx[j] == 3) ++q2;
      }
    }
    for (int64_t k = 0; k < K; ++k) maxcol = std::max(maxcol, colcnt[n + k]);
    C = nvar + K;
    const int64_t N = R + C, L = ceillog2(N), maxall = std::max(maxrow, maxcol);
    const int64_t S = nvar - q1 - q2;
    // The primal wins at once if no column is long and the rows are few. With R = 100 and C = 900,
    // N is 1000 and L is 10, so columns of up to 50 entries pass, and 100 < 900 / 5 = 180. The
    // next test is its mirror image, with the rows' lengths and the variables that are not
    // slack-like.
    if (maxcol * N < 5 * N * L + maxall && R < C / 5) return 1;
    if (maxrow * N < 5 * N * L + maxall && S < R / 5) return -1;
    return 0;
  }

  // Elimination estimate. Nodes 0..m-1 are rows, m.. the columns; 0 when out
  // of space.
  int32_t estimate() {
    // Removes the densest rows and columns first, then compares a fill cost P, summed over the
    // columns, with D, summed over the rows. The smaller cost points to the form: P to the primal
    // (1), D to the dual (-1).
    const int64_t numcolnode = int64_t{n} + K;
    int64_t *rowptr = w.get<int64_t>(static_cast<size_t>(m) + 1);
    int64_t *colptr = w.get<int64_t>(static_cast<size_t>(numcolnode) + 1);
    int64_t Z = 0;
    for (int64_t c = 0; c < numcolnode; ++c) Z += colcnt[c];
    int32_t *rowlist = w.get<int32_t>(static_cast<size_t>(Z));
    int32_t *collist = w.get<int32_t>(static_cast<size_t>(Z));
    const int64_t numnode = int64_t{m} + numcolnode;
    int64_t *deg = w.get<int64_t>(static_cast<size_t>(numnode));
    char *gone = w.get<char>(static_cast<size_t>(numnode));
    int64_t *next = w.get<int64_t>(static_cast<size_t>(numnode));
    // One linked list per degree, chained through next. No degree can exceed the number of nodes,
    // which sizes the array.
    int64_t *head = w.get<int64_t>(static_cast<size_t>(numnodes) + 2);
    int64_t *fill = w.get<int64_t>(static_cast<size_t>(m) + 1);
    if (!rowptr || !colptr || !rowlist || !collist || !deg || !gone || !next || !head || !fill)
      return 0;
    auto alive = [&](int64_t c) { return c >= n || !remvar[c]; };
    for (int32_t i = 0; i < m; ++i) rowptr[i + 1] = rowptr[i] + (remrow[i] ? 0 : rowcnt[i]);
    for (int64_t c = 0; c < numcolnode; ++c) colptr[c + 1] = colptr[c] + (alive(c) ? colcnt[c] : 0);
    std::copy(rowptr, rowptr + m, fill);
    auto addentry = [&](int32_t i, int64_t c, int64_t &pos) {
      collist[pos++] = i;
      rowlist[fill[i]++] = static_cast<int32_t>(c);
    };
    for (int32_t j = 0; j < n; ++j) {
      if (remvar[j]) continue;
      int64_t pos = colptr[j];
      for (int64_t p = pb[j]; p < pe[j]; ++p)
        if (!remrow[sub[p]]) addentry(sub[p], j, pos);
    }
    // This walk must apply the same rule as finalcounts, because the lists were sized by its
    // counts; an extra entry would run into the next list.
    std::fill(mark, mark + m, -1);
    for (int64_t k = 0; k < K; ++k) {
      int64_t pos = colptr[n + k];
      for (int64_t s = listptr[k]; s < listptr[k + 1]; ++s) {
        const int32_t j = listed[s];
        for (int64_t p = pb[j]; p < pe[j]; ++p) {
          const int32_t i = sub[p];
          if (remrow[i] || mark[i] == k) continue;
          mark[i] = static_cast<int32_t>(k);
          addentry(i, n + k, pos);
        }
      }
    }
    std::fill(head, head + numnodes + 2, -1);
    auto push = [&](int64_t v) {
      const int64_t d = deg[v];
      // Nodes without edges go into no bucket, as they cost nothing.
      if (d < 1) return;
      next[v] = head[d];
      head[d] = v;
    };
    for (int32_t i = 0; i < m; ++i) {
      if (remrow[i]) {
        gone[i] = 1;
        continue;
      }
      deg[i] = rowcnt[i];
      push(i);
    }
    for (int64_t c = 0; c < numcolnode; ++c) {
      if (!alive(c)) {
        gone[m + c] = 1;
        continue;
      }
      deg[m + c] = colcnt[c];
      push(m + c);
    }
    int64_t Rp = R, Cp = C, P = 0, D = 0;
    // Degrees only fall, so one pass from the highest to 2 is enough: a node whose degree has
    // dropped since it was filed is moved to a lower bucket that the loop has yet to reach.
    for (int64_t d = numnodes; d >= 2; --d) {
      bool stop = false;
      while (head[d] >= 0) {
        const int64_t v = head[d];
        head[d] = next[v];
        if (gone[v]) continue;
        if (deg[v] != d) {
          push(v);
          continue;
        }
        const int64_t RC = Rp + Cp;
        // Stops at the first degree that no longer counts as dense. With 1000 nodes left and Z =
        // 4000 the limit is 50000 + 8000, so a node of degree 57 stops the loop and one of degree
        // 58 is still removed.
        if (d * RC < 5 * RC * ceillog2(RC) + 2 * Z) {
          next[v] = head[d];  // back in its bucket for the count below
          head[d] = v;
          stop = true;
          break;
        }
        gone[v] = 1;
        // Z loses only the edges still present, while the cost takes the node's full count from
        // before any removal.
        Z -= d;
        if (v >= m) {
          --Cp;
          P += colcnt[v - m];
          for (int64_t p = colptr[v - m]; p < colptr[v - m + 1]; ++p)
            if (!gone[collist[p]]) --deg[collist[p]];
        } else {
          --Rp;
          D += rowcnt[v];
          for (int64_t p = rowptr[v]; p < rowptr[v + 1]; ++p)
            if (!gone[m + rowlist[p]]) --deg[m + rowlist[p]];
        }
      }
      if (stop) break;
    }
    int64_t maxc = 0, maxr = 0;
    for (int64_t v = 0; v < numnode; ++v) {
      if (gone[v] || deg[v] < 1) continue;
      const int64_t g = deg[v];
      const int64_t c = v >= m ? colcnt[v - m] : rowcnt[v];
      // g is what is left of the node's full count c. With g = 3 and c = 5 the cost is 3 pairs
      // among the remaining edges plus 2 * 3 between removed and remaining ones, 9 in all.
      const int64_t cost = g * (g - 1) / 2 + (c - g) * g;
      if (v >= m) {
        P += cost;
        maxc = std::max(maxc, g);
      } else {
        D += cost;
        maxr = std::max(maxr, g);
      }
    }
    // The numbers of rows and columns removed as dense.
    const int64_t rr = R - Rp, cr = C - Cp;
    if (maxc <= 0) return 1;
    if (maxr <= 0) return -1;
    // When only isolated row-column pairs are left, the fill costs say little and the dense counts
    // decide: 2 rows against 5 columns gives the primal, equal numbers the dual.
    if (maxc == 1 && maxr == 1) return rr < cr && cr < 1000 * rr ? 1 : -1;
    if (P <= D && cr <= rr) return 1;
    if (P >= D && cr >= rr) return -1;
    // Reached only when the costs and the dense counts point to different forms. If P is below D
    // the answer is the primal; if P is larger, the primal still wins up to one and a half times
    // D, so 140 against 100 gives 1 and 160 gives -1.
    return 2 * P <= 3 * D ? 1 : -1;
  }

};

}  // namespace

// The order of the steps matters, since each reads the flags and counts the previous one left.
// Returns 1 for the primal, -1 for the dual and 0 when out of space.
int32_t optconic_chooseform(sysenv *sys, const optconic_problem *prob) {
  formchoice fc(sys, prob);
  if (!fc.setup()) return 0;
  fc.removefixed();
  fc.recount();
  fc.doubletons();
  fc.conemembers();
  fc.slackcolumns();
  fc.finalcounts();
  if (const int32_t quick = fc.quicktests()) return quick;
  return fc.estimate();
}

// ---------------------------------------------------------------- dual form

namespace {

// The item type whose cone is dual to t; the quadratic cones are their own duals. A type with no
// case ends in the assertion.
uint32_t dualtype(sysenv *sys, uint32_t t) {
  switch (t) {
    case AFCOCO_TYPE_ZERO: return AFCOCO_TYPE_FREE;
    case AFCOCO_TYPE_INFNORM: return AFCOCO_TYPE_ONENORM;
    case AFCOCO_TYPE_ONENORM: return AFCOCO_TYPE_INFNORM;
    case AFCOCO_TYPE_QUAD: return AFCOCO_TYPE_QUAD;
    case AFCOCO_TYPE_RQUAD: return AFCOCO_TYPE_RQUAD;
    case AFCOCO_TYPE_PEXP: return AFCOCO_TYPE_DEXP;
    case AFCOCO_TYPE_DEXP: return AFCOCO_TYPE_PEXP;
    case AFCOCO_TYPE_PPOW: return AFCOCO_TYPE_DPOW;
    case AFCOCO_TYPE_DPOW: return AFCOCO_TYPE_PPOW;
    case AFCOCO_TYPE_PGM: return AFCOCO_TYPE_DGM;
    case AFCOCO_TYPE_DGM: return AFCOCO_TYPE_PGM;
    default: break;
  }
  if (t > 13) sysenv_printf(sys, "acc type: %d\n", static_cast<int32_t>(t));
  sysenv_assert(sys, kSrc, __LINE__, 0);
  return 0;
}

}  // namespace

// Builds the dual as a minimization with one equality row per variable of prob. Its columns come
// in a fixed order: one for each constraint, the second halves of fixed and ranged constraints,
// the bound duals variable by variable, then the cone duals. optconic_mapdual walks the same
// order, so the two must change together. Returns 0, or 1 when out of space or with too many
// columns; the caller calls optconic_freedual in either case.
int32_t optconic_builddual(sysenv *sys, mathenv *math, const optconic_problem *prob,
                           optconic_dual *dual) {
  *dual = optconic_dual{};
  sysenv_assert(sys, kSrc, __LINE__, prob->numbarvar == 0);
  const int32_t m = prob->numcon, n = prob->numvar;
  afcoco *cones = prob->cones;
  const int64_t K = cones ? cones->num : 0;
  auto *owned = new (std::nothrow) flowwork{sys, math, {}, {}};
  if (!owned) return 1;
  // Stored at once, so that optconic_freedual can release everything after any failure below.
  dual->owned = owned;
  flowwork &w = *owned;
  // 1: row counts, dual sizes.
  int32_t *rowcnt = w.get<int32_t>(static_cast<size_t>(m));
  if (!rowcnt) return 1;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = prob->ptrb[j]; p < prob->ptre[j]; ++p) ++rowcnt[prob->sub[p]];
  // A fixed constraint or variable has a free dual; it is built as the
  // difference of two nonnegative ones, as for a ranged item with equal
  // bounds. A free dual would join the cone of the free variables, whose head
  // has no cost and so no bound on the optimal face: its scaling grows
  // without end and the normal equations lose the accuracy that the last
  // iterations need (the primal residual of the dual then stops falling).
  auto split = [](int32_t bk) { return bk == KVR_BK_RA || bk == KVR_BK_FX; };
  int64_t au = 0, nnz = 0, conemem = 0;
  for (int32_t i = 0; i < m; ++i) {
    // The sizes counted here must agree with the columns built later: a ranged row with 3 entries
    // gives 2 columns and 6 entries, a free variable none. The assertion after the last column
    // checks the column count.
    const int32_t copies = split(prob->bkc[i]) ? 2 : 1;
    au += copies;
    nnz += int64_t{copies} * rowcnt[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = split(prob->bkx[j]) ? 2 : prob->bkx[j] == KVR_BK_FR ? 0 : 1;
    au += k;
    nnz += k;
  }
  int64_t numskn = 0;
  for (int64_t k = 0; k < K; ++k) {
    dualtype(sys, cones->type[k]);
    conemem += cones->n[k];
    numskn += statuscount(dualtype(sys, cones->type[k]), cones->n[k]);
  }
  au += conemem;
  nnz += conemem;
  // Variables are indexed with 32 bits, so a larger dual is refused with the same answer as a lack
  // of space.
  if (au > INT32_MAX) return 1;
  const int32_t nd = static_cast<int32_t>(au);
  // 2: arrays of the dual and its results.
  int64_t *ptrb = w.get<int64_t>(static_cast<size_t>(nd));
  int64_t *ptre = w.get<int64_t>(static_cast<size_t>(nd));
  int32_t *sub = w.get<int32_t>(static_cast<size_t>(nnz));
  double *val = w.get<double>(static_cast<size_t>(nnz));
  double *cd = w.get<double>(static_cast<size_t>(nd));
  int32_t *bkx = w.get<int32_t>(static_cast<size_t>(nd));
  double *blx = w.get<double>(static_cast<size_t>(nd));
  double *bux = w.get<double>(static_cast<size_t>(nd));
  int32_t *bkc = w.get<int32_t>(static_cast<size_t>(n));
  double *blc = w.get<double>(static_cast<size_t>(n));
  double *buc = w.get<double>(static_cast<size_t>(n));
  int32_t *dskc = w.get<int32_t>(static_cast<size_t>(n));
  int32_t *dskx = w.get<int32_t>(static_cast<size_t>(nd));
  int32_t *dskn = w.get<int32_t>(static_cast<size_t>(numskn));
  int64_t *dsknptr = w.get<int64_t>(static_cast<size_t>(K) + 1);
  int64_t *ddotyptr = w.get<int64_t>(static_cast<size_t>(K) + 1);
  double *dxc = w.get<double>(static_cast<size_t>(n));
  double *dy = w.get<double>(static_cast<size_t>(n));
  double *dslc = w.get<double>(static_cast<size_t>(n));
  double *dsuc = w.get<double>(static_cast<size_t>(n));
  double *dxx = w.get<double>(static_cast<size_t>(nd));
  double *dslx = w.get<double>(static_cast<size_t>(nd));
  double *dsux = w.get<double>(static_cast<size_t>(nd));
  double *ddoty = w.get<double>(static_cast<size_t>(conemem));
  afcoco *dcones = afcoco_create(sys, math, nd, K, conemem);
  // Stored before the null test for the same reason as owned: the cone items are not part of that
  // scratch and are freed on their own.
  dual->prob.cones = dcones;
  if (!ptrb || !ptre || !sub || !val || !cd || !bkx || !blx || !bux || !bkc || !blc || !buc ||
      !dskc || !dskx || !dskn || !dsknptr || !ddotyptr || !dxc || !dy || !dslc || !dsuc || !dxx ||
      !dslx || !dsux || !ddoty || !dcones)
    return 1;
  // 3: the constraint-dual columns are the rows of A.
  int64_t pos = 0;
  for (int32_t i = 0; i < m; ++i) {
    // ptre starts equal to ptrb and serves as the fill position of each row; after the loop below
    // it stands at the row's end. Since the variables are visited in ascending order, so are the
    // indices within each row.
    ptrb[i] = ptre[i] = pos;
    pos += rowcnt[i];
  }
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = prob->ptrb[j]; p < prob->ptre[j]; ++p) {
      const int32_t i = prob->sub[p];
      sub[ptre[i]] = j;
      val[ptre[i]++] = prob->val[p];
    }
  // 4: the dual variables in order.
  int32_t k = 0;
  // Sets cost and bounds at k without moving on. The matrix column is set separately, by unitcol
  // or by the loops over rows, and that is where k advances.
  auto setvar = [&](double cost, int32_t key) {
    cd[k] = cost;
    bkx[k] = key;
    blx[k] = bux[k] = 0.0;
  };
  for (int32_t i = 0; i < m; ++i, ++k) {
    const double l = prob->blc[i], u = prob->buc[i];
    switch (prob->bkc[i]) {
      case KVR_BK_LO:
      case KVR_BK_RA:
      // A multiplier of a lower bound earns l per unit in the dual's maximum, which becomes cost
      // -l in a minimization. An upper bound gives cost u instead, and its column is negated so
      // that the multiplier can be nonnegative too.
      case KVR_BK_FX: setvar(-l, KVR_BK_LO); break;
      case KVR_BK_UP:
        setvar(u, KVR_BK_LO);
        for (int64_t p = ptrb[k]; p < ptre[k]; ++p) val[p] = -val[p];
        break;
      // A free constraint has no multiplier, but it keeps a column fixed at 0 so that column i
      // still belongs to constraint i.
      default: setvar(0.0, KVR_BK_FX); break;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (!split(prob->bkc[i])) continue;
    // The second half has the negated column and cost u. For a constraint fixed at b the halves
    // cost -b and b, so values 5 and 2 together cost -3b, as a single free multiplier of 3 would.
    setvar(prob->buc[i], KVR_BK_LO);
    ptrb[k] = pos;
    for (int64_t p = ptrb[i]; p < ptre[i]; ++p, ++pos) {
      sub[pos] = sub[p];
      val[pos] = -val[p];
    }
    ptre[k++] = pos;
  }
  auto unitcol = [&](int32_t j, double a) {
    ptrb[k] = pos;
    sub[pos] = j;
    val[pos++] = a;
    ptre[k++] = pos;
  };
  for (int32_t j = 0; j < n; ++j) {
    const double l = prob->blx[j], u = prob->bux[j];
    switch (prob->bkx[j]) {
      case KVR_BK_LO: setvar(-l, KVR_BK_LO); unitcol(j, 1.0); break;
      case KVR_BK_RA:
      case KVR_BK_FX:
        setvar(-l, KVR_BK_LO);
        unitcol(j, 1.0);
        setvar(u, KVR_BK_LO);
        unitcol(j, -1.0);
        break;
      case KVR_BK_UP: setvar(u, KVR_BK_LO); unitcol(j, -1.0); break;
      default: break;
    }
  }
  // 5: the cone duals, one dual item per item.
  int64_t sknpos = 0, dotypos = 0;
  for (int64_t c = 0; c < K; ++c) {
    const uint32_t t = dualtype(sys, cones->type[c]);
    afcoco_par *par = nullptr;
    if (cones->par[c]) {
      par = afcoco_newpar(dcones, cones->par[c]->n, cones->par[c]->val);
      if (!par) return 1;
    }
    // The dual item takes the consecutive dual variables from k on, so the loop below must create
    // exactly its members next, with no other column in between.
    afcoco_appendrange(dcones, static_cast<int32_t>(t), cones->n[c], par, k);
    dsknptr[c] = sknpos;
    ddotyptr[c] = dotypos;
    sknpos += statuscount(t, cones->n[c]);
    dotypos += cones->n[c];
    const int64_t *idx = afcoco_getidx(const_cast<afcoco *>(cones), c);
    for (int64_t s = 0; s < cones->n[c]; ++s) {
      // The cone item alone restricts these variables; they have no bounds and no cost, and each
      // enters only the row of its member.
      setvar(0.0, KVR_BK_FR);
      unitcol(static_cast<int32_t>(idx[s]), 1.0);
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, k == nd);
  // 6: the dual rows are fixed at c.
  for (int32_t j = 0; j < n; ++j) {
    // Each variable's row says that the multipliers acting on it add up to its cost.
    bkc[j] = KVR_BK_FX;
    blc[j] = buc[j] = prob->c[j];
  }
  optconic_problem &d = dual->prob;
  d.numcon = n;
  d.numvar = nd;
  d.cfix = -prob->cfix;
  d.c = cd;
  d.poolsize = nnz;
  d.ptrb = ptrb;
  d.ptre = ptre;
  d.sub = sub;
  d.val = val;
  d.bkc = bkc;
  d.blc = blc;
  d.buc = buc;
  d.bkx = bkx;
  d.blx = blx;
  d.bux = bux;
  d.cones = dcones;
  optconic_result &dr = dual->res;
  dr.skc = dskc;
  dr.skx = dskx;
  dr.skn = dskn;
  dr.sknptr = dsknptr;
  dr.xc = dxc;
  dr.xx = dxx;
  dr.y = dy;
  dr.doty = ddoty;
  dr.dotyptr = ddotyptr;
  dr.slc = dslc;
  dr.suc = dsuc;
  dr.slx = dslx;
  dr.sux = dsux;
  return 0;
}

void optconic_freedual(optconic_dual *dual) {
  // The cone items are freed first, while the scratch is still there. Resetting the record
  // afterwards drops the pointers into the freed arrays, and the routine also takes a record that
  // was only partly built.
  if (dual->prob.cones) afcoco_free(&dual->prob.cones);
  delete static_cast<flowwork *>(dual->owned);
  *dual = optconic_dual{};
}

// Reads a solution of the dual back as one of prob. The multipliers of the dual's rows give the
// variables with their sign turned, the dual's variables give the multipliers, and a dual variable
// away from its bound marks an active primal bound. k walks the columns in the order
// optconic_builddual made them. Result arrays that are null are skipped.
void optconic_mapdual(sysenv *sys, const optconic_problem *prob, const optconic_dual *dual,
                      optconic_result *res) {
  const int32_t m = prob->numcon, n = prob->numvar;
  const afcoco *cones = prob->cones;
  const int64_t K = cones ? cones->num : 0;
  const optconic_result &dr = dual->res;
  const int64_t *ptrb = dual->prob.ptrb, *ptre = dual->prob.ptre;
  const int32_t *sub = dual->prob.sub, *dskx = dr.skx, *dskn = dr.skn;
  const int64_t *dsknptr = dr.sknptr;
  const double *val = dual->prob.val, *cd = dual->prob.c, *dy = dr.y, *dxx = dr.xx,
               *dslx = dr.slx, *dsux = dr.sux;
  switch (dr.prosta) {
    case KVR_PRO_STA_PRIM_INFEAS: res->prosta = KVR_PRO_STA_DUAL_INFEAS; break;
    case KVR_PRO_STA_DUAL_INFEAS: res->prosta = KVR_PRO_STA_PRIM_INFEAS; break;
    default: res->prosta = dr.prosta; break;
  }
  // Exchanges the primal and the dual member of each pair, 2 with 3, 5 with 6 and 7 with 8, and
  // leaves 0, 1 and 4 as they are. Values outside the table pass through.
  static const int32_t swapsol[] = {0, 1, 3, 2, 4, 6, 5, 8, 7};
  res->solsta = dr.solsta >= 0 && dr.solsta <= 8 ? swapsol[dr.solsta] : dr.solsta;
  // For a certificate (5 to 8) the costs do not enter the activities, so s removes them.
  const double s = dr.solsta >= 5 && dr.solsta <= 8 ? 0.0 : 1.0;
  auto islow = [&](int32_t kk) { return dskx[kk] == KVR_SK_LOW; };
  int32_t k = 0;
  for (int32_t i = 0; i < m; ++i, ++k) {
    int32_t key = 0;
    double xc = 0.0, sl = 0.0, su = 0.0;
    switch (prob->bkc[i]) {
      case KVR_BK_LO:
      case KVR_BK_RA:
      case KVR_BK_FX: {
        key = prob->bkc[i] == KVR_BK_FX ? KVR_SK_FIX : islow(k) ? KVR_SK_SUPBAS : KVR_SK_LOW;
        double dot = 0.0;
        for (int64_t p = ptrb[k]; p < ptre[k]; ++p) dot += val[p] * dy[sub[p]];
        // The point is minus the dual's row multipliers, and so is the activity: for the row 2 x1
        // + x2 and multipliers (-1, -3) the product is -5 and xc is 5.
        xc = -dot;
        sl = dxx[k];
        break;
      }
      case KVR_BK_UP:
        key = islow(k) ? KVR_SK_SUPBAS : KVR_SK_UPR;
        // Here the column was negated, so the activity is recovered from the distance to the
        // bound: u = 10 with a reduced cost of 4 gives 6.
        xc = s * cd[k] - dslx[k];
        su = dxx[k];
        break;
      default:
        key = KVR_SK_SUPBAS;
        xc = dslx[k] - s * cd[k] - dsux[k];
        break;
    }
    if (res->skc) res->skc[i] = key;
    if (res->xc) res->xc[i] = xc;
    if (res->slc) res->slc[i] = sl;
    if (res->suc) res->suc[i] = su;
    if (res->y) res->y[i] = sl - su;
  }
  // The second halves follow the m constraint columns in row order, and k moves only for fixed and
  // ranged constraints, just as when they were built.
  for (int32_t i = 0; i < m; ++i) {
    if (prob->bkc[i] == KVR_BK_FX) {
      // The two halves of the free dual: y, and its positive and negative parts.
      const double y = dxx[i] - dxx[k++];
      if (res->slc) res->slc[i] = std::max(y, 0.0);
      if (res->suc) res->suc[i] = std::max(-y, 0.0);
      if (res->y) res->y[i] = y;
      continue;
    }
    if (prob->bkc[i] != KVR_BK_RA) continue;
    if (res->skc) res->skc[i] = islow(k) ? KVR_SK_SUPBAS : KVR_SK_UPR;
    if (res->suc) res->suc[i] = dxx[k];
    if (res->y && res->slc) res->y[i] = res->slc[i] - dxx[k];
    ++k;
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t key = 0;
    double sl = 0.0, su = 0.0;
    switch (prob->bkx[j]) {
      case KVR_BK_LO:
      case KVR_BK_RA:
        key = islow(k) ? KVR_SK_SUPBAS : KVR_SK_LOW;
        sl = dxx[k++];
        if (prob->bkx[j] == KVR_BK_RA) {
          key = islow(k) ? KVR_SK_SUPBAS : KVR_SK_UPR;
          su = dxx[k++];
        }
        break;
      case KVR_BK_UP:
        key = islow(k) ? KVR_SK_SUPBAS : KVR_SK_UPR;
        su = dxx[k++];
        break;
      case KVR_BK_FX: {
        key = KVR_SK_FIX;
        // The two halves are netted into one multiplier and then split by sign: halves 1 and 3
        // give -2, thus 0 on the lower and 2 on the upper side.
        const double y = dxx[k] - dxx[k + 1];
        sl = std::max(y, 0.0);
        su = std::max(-y, 0.0);
        k += 2;
        break;
      }
      // A free variable has no bound column, so k stays where it is.
      default: key = KVR_SK_SUPBAS; break;
    }
    if (res->xx) res->xx[j] = -dy[j];
    if (res->skx) res->skx[j] = key;
    if (res->slx) res->slx[j] = sl;
    if (res->sux) res->sux[j] = su;
  }
  for (int64_t c = 0; c < K; ++c) {
    const uint32_t t = cones->type[c];
    if (res->doty)
      std::copy(dxx + k, dxx + k + cones->n[c], res->doty + res->dotyptr[c]);
    // k moves on before the test for skn, so the next item's duals are found even when no statuses
    // are wanted.
    k += static_cast<int32_t>(cones->n[c]);
    if (!res->skn) continue;
    int32_t *out = res->skn + res->sknptr[c];
    if (t == AFCOCO_TYPE_ZERO) {
      std::fill(out, out + cones->n[c], 8);
    } else if (t == AFCOCO_TYPE_FREE) {
      std::fill(out, out + cones->n[c], 7);
    } else if (t >= 4 && t <= 13) {
      // The item's status was given from the dual's side, so 7 and 8 change places, while 9 and 10
      // keep their value and anything else becomes 0.
      const int32_t dk = dskn[dsknptr[c]];
      out[0] = dk == 7 ? 8 : dk == 8 ? 7 : dk == 9 || dk == 10 ? dk : 0;
    } else {
      sysenv_printf(sys, "acc type: %d\n", static_cast<int32_t>(t));
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
  }
}

int32_t optconic_solvedual(const optconic_env *env, const optconic_param *param,
                           const optconic_problem *prob, optconic_result *res,
                           optconic_info *info, optconic_cbrec *cbrec) {
  optconic_dual dual{};
  if (optconic_builddual(env->sys, env->math, prob, &dual) != 0) {
    optconic_freedual(&dual);
    return 1;
  }
  // Set before the solve because copystats reads it at each event to put the figures the caller's
  // way round.
  info->solvedual = 1;
  const int32_t r = optconic_solve(env, param, 1, &dual.prob, &dual.res, nullptr, info, cbrec);
  // The mapping runs whatever the response, so res also receives what an unfinished run produced.
  // It must come before the dual is freed, whose arrays it reads.
  optconic_mapdual(env->sys, prob, &dual, res);
  optconic_freedual(&dual);
  return r;
}

// ---------------------------------------------------------------- checker

void optconic_checklinear(sysenv *sys, bufenv *buf, mathenv *, int32_t loglevel, int32_t m,
                          double tolp, double toleq, double told, double toldeq, double tolc,
                          double cfix, int32_t n, const double *cc, const double *c,
                          const int64_t *ptrb, const int64_t *ptre, const int32_t *sub,
                          const double *val, const int32_t *bkc, const double *blc,
                          const double *buc, const int32_t *bkx, const double *blx,
                          const double *bux, int32_t solsta, const int32_t *skc,
                          const int32_t *skx, const double *xc, const double *xx,
                          const double *y, const double *slc, const double *suc,
                          const double *slx, const double *sux) {
  // Recomputes residuals, bound violations and objectives of a linear solution from the data and
  // prints them; nothing is returned or changed. Solution arrays that are null are read as zero or
  // their part is left out. Without buffer space it returns without printing.
  const int64_t big = std::max(m, n);
  auto *r = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(big + 1) * sizeof(double)));
  auto *g = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(n + 1) * sizeof(double)));
  auto *cnt = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(n + 1) * sizeof(int32_t)));
  auto release = [&] {
    bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&r));
    bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&g));
    bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&cnt));
  };
  if (!r || !g || !cnt) {
    release();
    return;
  }
  for (int32_t j = 0; j < n; ++j) cnt[j] = static_cast<int32_t>(ptre[j] - ptrb[j]);
  // For solution statuses 5 to 8 the answer is a certificate, so bounds and costs count as zero: a
  // finite lower bound of 3 then requires only x >= 0.
  const double tau = solsta >= 5 && solsta <= 8 ? 0.0 : 1.0;
  const bool primal = solsta == 0 || solsta == 1 || solsta == 2 || solsta == 6 || solsta == 8 ||
                      solsta == 9;
  const bool dualprint = solsta == 0 || solsta == 1 || solsta == 3 || solsta == 4 ||
                         solsta == 5 || solsta == 7;
  // Complementarity is examined only for solution status 1, where tau is 1, so some of the
  // products below can leave tau out.
  const bool compl9 = solsta == 1 && loglevel >= 9;
  // r = A xx - xc.
  std::fill(r, r + m, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = ptrb[j]; p < ptre[j]; ++p) r[sub[p]] += val[p] * (xx ? xx[j] : 0.0);
  double pobj = tau * cfix, eqp = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    r[i] -= xc ? xc[i] : 0.0;
    eqp = std::max(eqp, std::fabs(r[i]));
    if (cc && xc) pobj += cc[i] * xc[i];
  }
  for (int32_t j = 0; j < n; ++j) pobj += c[j] * (xx ? xx[j] : 0.0);
  if (loglevel >= 6)
    sysenv_printf(sys, "Primal check. pfeas: %d chkprimal: %d solsta: %d (unk=%d)\n",
                  solsta == 0 || solsta == 1 || solsta == 2 || solsta == 9 ? 1 : 0, primal ? 1 : 0,
                  solsta, 0);
  double bi = 0.0;
  auto at = [](const double *v, int32_t i) { return v ? v[i] : 0.0; };
  if (primal) {
    for (int32_t i = 0; i < m; ++i) {
      const double x = at(xc, i);
      bool flag = std::fabs(r[i]) > toleq;
      double vl = 0.0, vu = 0.0;
      // Positive when the bound is violated: a bound of 2 and x = 1.5 give 0.5. A satisfied bound
      // gives a negative number, which the running maximum from 0 ignores.
      if (haslo(bkc[i])) vl = tau * blc[i] - x;
      if (hasup(bkc[i])) vu = x - tau * buc[i];
      bi = std::max({bi, vl, vu});
      flag = flag || vl > tolp || vu > tolp;
      if (flag && loglevel >= 2) {
        sysenv_printf(sys, "Primal viol i: %d  in eq: %e in lb: %e in ub: %e tau: %e\n", i, r[i],
                      std::max(vl, 0.0), std::max(vu, 0.0), tau);
        optdat_printbound(sys, "xc", i, bkc[i], x, blc[i], buc[i]);
        if (loglevel >= 11) {
          // The matrix is stored by columns, so listing one row takes a pass over all entries;
          // this is done only at log level 11 and above.
          double sum = 0.0;
          for (int32_t k = 0; k < n; ++k)
            for (int64_t p = ptrb[k]; p < ptre[k]; ++p)
              if (sub[p] == i) {
                sum += val[p] * at(xx, k);
                sysenv_printf(sys, "a[%-5d,%-5d]: %-12.4e  xx: %-12.4e sum: %-12.4e\n", i, k,
                              val[p], at(xx, k), sum);
              }
        }
      }
      if (compl9) {
        const double sl = at(slc, i), su = at(suc, i);
        auto lines = [&] {
          optdat_printbound(sys, "xc", i, bkc[i], x, blc[i], buc[i]);
          optdat_printstatus(sys, "sc", i, skc ? skc[i] : 0, sl, su);
        };
        if (skc && skc[i] == KVR_SK_BAS && (std::fabs(sl) > told || std::fabs(su) > told)) {
          lines();
          sysenv_printf(sys, "Is violating basis complementarity\n");
        }
        if (haslo(bkc[i]) && slc) {
          // The product of the distance to the bound and its multiplier vanishes at an optimum: a
          // distance of 0.5 with a multiplier of 0.2 gives 0.1, which is reported if it is above
          // tolc.
          const double p = (x - blc[i]) * sl;
          if (std::fabs(p) > tolc) {
            sysenv_printf(sys, "Is violating LO complementarity %e\n", p);
            lines();
          }
        }
        if (hasup(bkc[i]) && suc) {
          const double p = (buc[i] - x) * su;
          if (std::fabs(p) > tolc) {
            sysenv_printf(sys, "Is violating complementarity UP %e\n", p);
            lines();
          }
        }
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      const double x = at(xx, j);
      double vl = 0.0, vu = 0.0;
      if (haslo(bkx[j])) vl = tau * blx[j] - x;
      if (hasup(bkx[j])) vu = x - tau * bux[j];
      bi = std::max({bi, vl, vu});
      if (vl > tolp && loglevel >= 2) {
        optdat_printbound(sys, "blx", j, bkx[j], x, tau * blx[j], tau * bux[j]);
        optdat_printstatus(sys, "blx", j, skx ? skx[j] : 0, at(slx, j), at(sux, j));
      }
      if (vu > tolp && loglevel >= 2)
        optdat_printbound(sys, "bux", j, bkx[j], x, tau * blx[j], tau * bux[j]);
      if (compl9) {
        const double pl = haslo(bkx[j]) && slx ? (x - tau * blx[j]) * slx[j] : 0.0;
        const double pu = hasup(bkx[j]) && sux ? (tau * bux[j] - x) * sux[j] : 0.0;
        if (std::fabs(pl) > tolc || std::fabs(pu) > tolc) {
          optdat_printbound(sys, "xx", j, bkx[j], x, blx[j], bux[j]);
          optdat_printstatus(sys, "sx", j, skx ? skx[j] : 0, at(slx, j), at(sux, j));
          sysenv_printf(sys, "Is violating complementarity\n");
        }
      }
    }
  }
  sysenv_printf(sys, "cfix: %e dobj: %e\n", cfix, tau * cfix);
  double dobj = tau * cfix, maxbd = 0.0, maxedc = 0.0, maxedx = 0.0;
  std::fill(g, g + n, 0.0);
  auto bounddual = [](int32_t bk, double sl, double su) {
    // A multiplier of a bound that exists must not be negative, so -0.2 counts as 0.2 and 0.2 as
    // nothing. One of a bound that does not exist must vanish, so there its size counts whatever
    // the sign.
    return std::max({haslo(bk) ? -sl : std::fabs(sl), hasup(bk) ? -su : std::fabs(su), 0.0});
  };
  // If a multiplier array of the constraints is missing, their part of the dual check is skipped
  // and g stays 0 in the variables' part.
  if (m == 0 || (y && slc && suc)) {
    if (loglevel >= 6)
      sysenv_printf(sys, "Dual check. dfeas: %d toldfeas: %e\n", dualprint ? 1 : 0, toldeq);
    for (int32_t j = 0; j < n && y; ++j)
      for (int64_t p = ptrb[j]; p < ptre[j]; ++p) g[j] += val[p] * y[sub[p]];
    for (int32_t i = 0; i < m; ++i) {
      const double bd = bounddual(bkc[i], slc[i], suc[i]);
      const double cci = cc ? cc[i] : 0.0;
      // The dual equation of a constraint: y must equal slc - suc, less the row cost if there is
      // one.
      const double ed = std::fabs(tau * cci + y[i] - slc[i] + suc[i]);
      if (dualprint && loglevel >= 2 && (ed > toldeq || bd > told)) {
        optdat_printbound(sys, "con", i, bkc[i], at(xc, i), tau * blc[i], tau * buc[i]);
        optdat_printstatus(sys, "sc", i, skc ? skc[i] : 0, slc[i], suc[i]);
        sysenv_printf(sys, "dual con viol[%d]=%.2e", i, ed);
        sysenv_printf(sys, " cc=%.2e tau*cci: %.2e y=%.2e\n", cci, tau * cci, y[i]);
      }
      // The dual objective adds each lower bound times its multiplier and subtracts each upper
      // one; bounds that do not exist are left out, as their stored numbers mean nothing.
      if (haslo(bkc[i])) dobj += slc[i] * blc[i];
      if (hasup(bkc[i])) dobj -= suc[i] * buc[i];
      maxbd = std::max(maxbd, bd);
      maxedc = std::max(maxedc, ed);
    }
    sysenv_printf(sys, "Constraint dobj: %e\n", dobj);
  }
  if (n > 0) {
    for (int32_t j = 0; j < n; ++j) {
      if (haslo(bkx[j])) dobj += at(slx, j) * blx[j];
      if (hasup(bkx[j])) dobj -= at(sux, j) * bux[j];
    }
    for (int32_t j = 0; j < n; ++j) {
      const double sl = at(slx, j), su = at(sux, j);
      // The dual equation of a variable: its cost less A'y must equal slx - sux. For a certificate
      // the cost drops out through tau.
      const double ed = std::fabs(tau * c[j] - g[j] - sl + su);
      const double bd = bounddual(bkx[j], sl, su);
      if (dualprint && loglevel >= 2 && (bd > told || ed > toldeq)) {
        sysenv_printf(sys, "%d: DUAL chk cx=%-18.12e a'y=%-18.12e eqviol: %.1e bndviol=%-10.1e\n",
                      6600, tau * c[j], g[j], ed, bd);
        optdat_printbound(sys, "xx", j, bkx[j], at(xx, j), blx[j], bux[j]);
        optdat_printstatus(sys, "sx", j, skx ? skx[j] : 0, sl, su);
        if (loglevel >= 10)
          for (int64_t p = ptrb[j]; p < ptre[j]; ++p)
            sysenv_printf(sys, "i: %d aij: %e y: %e\n", sub[p], val[p], at(y, sub[p]));
      }
      maxbd = std::max(maxbd, bd);
      maxedx = std::max(maxedx, ed);
    }
  }
  if (loglevel != 0) {
    // The table has columns for other problem kinds as well; this linear check prints 0 in SD, ACC
    // and EQI SD VAR.
    sysenv_printf(sys, "%-16s  %-18s  %-12s  %-12s  %-12s  %-12s  %-12s  %-12s\n", "Problem", "OBJ",
                  "BI", "SD", "ACC", "EQI CON", "EQI VAR", "EQI SD VAR");
    if (primal)
      sysenv_printf(sys, "%-16s  %-18.10e  %-12.2e  %-12.2e  %-12.2e  %-12.2e\n", "primal", pobj,
                    bi, 0.0, 0.0, eqp);
    sysenv_printf(sys, "%-16s  %-18.10e  %-12.2e  %-12.2e  %-12.2e  %-12.2e  %-12.2e  %-12.2e\n",
                  "dual", dobj, maxbd, 0.0, 0.0, maxedc, maxedx, 0.0);
    auto norm = [&](const char *name, const double *v, int32_t len) {
      if (!v) return;
      double mx = 0.0;
      for (int32_t i = 0; i < len; ++i) mx = std::max(mx, std::fabs(v[i]));
      sysenv_printf(sys, "%-16s: %12.6e\n", name, mx);
    };
    norm("||xc||_inf", xc, m);
    norm("||xx||_inf", xx, n);
    norm("||y||_inf", y, m);
    norm("||slx||_inf", slx, n);
    norm("||sux||_inf", sux, n);
    int32_t nbas = 0, nsup = 0, nunk = 0;
    auto count = [&](const int32_t *sk, const int32_t *bk, int32_t len) {
      if (!sk) return;
      for (int32_t i = 0; i < len; ++i) {
        nbas += sk[i] == KVR_SK_BAS;
        // A superbasic key is normal for a free item, so only items with a bound are counted.
        nsup += sk[i] == KVR_SK_SUPBAS && bk[i] != KVR_BK_FR;
        nunk += sk[i] == KVR_SK_UNK;
      }
    };
    count(skc, bkc, m);
    count(skx, bkx, n);
    sysenv_printf(sys, "%-10s: %-6d  %-10s: %-6d  %-10s: %-6d  %-10s: %-6d\n", "Num. con.", m,
                  "Num. bas.", nbas, "Num. sup. bas.", nsup, "Num. unk.", nunk);
  }
  release();
}
