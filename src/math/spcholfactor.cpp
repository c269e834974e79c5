/*
 * Numeric phase of a sparse Cholesky factorization held in panels: the matrix is copied into panel
 * storage, the panels are factored by tasks on a thread pool, and right-hand sides can ride along
 * as extra panel rows. Each panel is row-major: its factor rows come first, then obj->nc
 * right-hand-side rows, then one perturbation row. So obj->nc must be settled before
 * spchol_factorpanels runs, since it fixes where that last row lies. Values are loaded first, then
 * spchol_factor or spchol_factorsolve builds a job, runs the panels and reads the status left by
 * the tasks. The panels are worked in place, so another factorization needs the values loaded
 * again.
 */
#include "math/spcholfactor.h"

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "ivec/i32vec.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholpull.h"
#include "math/spcholpullrhs.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholfactor";

namespace {

template <typename T>
T *spcholfactor_getbuf(spchol *obj, int64_t n) {
  return static_cast<T *>(
      bufenv_getbuf(kSrc, __LINE__, obj->workpool, static_cast<size_t>(n) * sizeof(T)));
}

// A null pointer is skipped, so an error path can release every buffer without knowing which
// request failed.
template <typename T>
void spcholfactor_release(spchol *obj, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

// The timer of a numeric factorization: tinf "Factor last" and "Factor all".
void spcholfactor_timerstart(spchol *obj, double *t0) {
  if (obj->iparam[SPCHOL_IPAR_TIMING] >= 1)
    sysenv_gettime(obj->sys, t0);
  else
    sysenv_resettimer(obj->sys, t0);
}

void spcholfactor_timerstop(spchol *obj, const double *t0) {
  // With timing off, both the times and their counts in tinf and tinfcount stay as they were.
  if (obj->iparam[SPCHOL_IPAR_TIMING] < 1) return;
  double elapsed = 0;
  sysenv_elapsed(obj->sys, &elapsed, nullptr, t0);
  sysenv_copytime(obj->sys, &obj->tinf[SPCHOL_T_FACTORLAST], &elapsed);
  obj->tinfcount[SPCHOL_T_FACTORLAST] = 1;
  sysenv_addtime(obj->sys, &obj->tinf[SPCHOL_T_FACTORALL], &elapsed);
  ++obj->tinfcount[SPCHOL_T_FACTORALL];
}

// Panel P's own-column entries of one right-hand side k: the row d_P + k.
void spcholfactor_rhs(spchol *obj, bool load, int32_t nc, double *W, int32_t ldw) {
  // Right-hand side k occupies row d + k of the panel, one entry per panel column; load picks the
  // direction, W to panel or back.
  for (int32_t P = 0; P < obj->npanels; ++P) {
    const int32_t w = obj->width[P], d = obj->rows[P];
    const int32_t c = obj->subs[obj->substart[P]];
    double *L = obj->values + obj->valstart[P];
    // In a panel one column wide the nc rows are contiguous, so one copy with stride ldw through W
    // replaces nc copies of length 1.
    if (w == 1) {
      if (load)
        mathenv_copy32(nc, W + c, ldw, L + d, 1);
      else
        mathenv_copy32(nc, L + d, 1, W + c, ldw);
      continue;
    }
    for (int32_t k = 0; k < nc; ++k) {
      double *row = L + int64_t{d + k} * w;
      double *col = W + int64_t{k} * ldw + c;
      if (load)
        mathenv_copy32(w, col, 1, row, 1);
      else
        mathenv_copy32(w, row, 1, col, 1);
    }
  }
}

// The job keeps the address of status, so the caller's variable must outlive the tasks. The group
// fields start at zero and null, which selects the factor-only task unless the caller fills them
// in.
void spcholfactor_fill(spchol *obj, spchol_pulljob *job, cottont *pool, int32_t *status) {
  const spchol_symbolic *sym = obj->symbolic;
  sysenv_assert(obj->sys, kSrc, __LINE__, sym != nullptr && sym->factorthreads > 0);
  *status = 0;
  *job = spchol_pulljob{obj,     pool,    sym->factorthreads, sym->childcounter, 0, nullptr,
                        nullptr, nullptr, nullptr,            nullptr,           nullptr, status};
}

}  // namespace

// Column j supplies row j of the panels: it is scattered into the dense vector v, and each panel
// having j among its rows copies out its own w columns. Returns 1 when a work buffer is missing;
// by then the factor has already been zeroed.
int32_t spchol_loadmatrix(spchol *obj, int32_t rowform, const int32_t *count,
                          const int64_t *start, const int32_t *row, const double *val) {
  const int32_t n = obj->n;
  if (n < 1) return 0;
  sysenv *sys = obj->sys;
  spchol_zerofactor(obj);
  sysenv_assert(sys, kSrc, __LINE__, rowform == 0);
  const int32_t np = obj->npanels;
  int32_t *cursor = spcholfactor_getbuf<int32_t>(obj, np);
  int32_t *head = spcholfactor_getbuf<int32_t>(obj, n);
  int32_t *link = spcholfactor_getbuf<int32_t>(obj, np);
  double *v = spcholfactor_getbuf<double>(obj, n);
  if (!cursor || !head || !link || !v) {
    spcholfactor_release(obj, cursor);
    spcholfactor_release(obj, head);
    spcholfactor_release(obj, link);
    spcholfactor_release(obj, v);
    return 1;
  }
  i32vec_zero(np, cursor);
  i32vec_fill(n, n, head);  // n: the end of a list
  mathenv_zero(n, v, 1);
  const int32_t *subs = obj->subs;
  // head[r] and link chain the panels whose next unread row is r; a panel starts in the list of
  // its first column. With rows 3, 4, 7 it is visited at j = 3, 4 and 7, then dropped.
  for (int32_t P = 0; P < np; ++P) {
    if (obj->rows[P] < 1) continue;
    const int32_t c = subs[obj->substart[P]];
    link[P] = head[c];
    head[c] = P;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (count[j] > 0) mathenv_sctr32(count[j], val + start[j], row + start[j], v);
    int32_t P = head[j];
    head[j] = n;
    while (P != n) {
      // Read before the panel is relinked, because link[P] is overwritten below when P joins the
      // list of its next row.
      const int32_t next = link[P];
      const int32_t w = obj->width[P], d = obj->rows[P];
      const int32_t *sub = subs + obj->substart[P];
      const int32_t c = sub[0];
      sysenv_assert(sys, kSrc, __LINE__, cursor[P] < d && sub[cursor[P]] == j);
      mathenv_copy32(w, v + c, 1, obj->values + obj->valstart[P] + int64_t{cursor[P]} * w, 1);
      // v is cleared only over the columns of visited panels, so each entry of column j must lie
      // in a panel that has row j; otherwise it would carry over into later columns.
      mathenv_zero(w, v + c, 1);
      if (++cursor[P] < d) {
        const int32_t r = sub[cursor[P]];
        link[P] = head[r];
        head[r] = P;
      }
      P = next;
    }
  }
  spcholfactor_release(obj, cursor);
  spcholfactor_release(obj, head);
  spcholfactor_release(obj, link);
  spcholfactor_release(obj, v);
  return 0;
}

// Returns no status: the counts are gathered even if a task failed, so callers must check
// job->status before relying on them.
void spchol_factorpanels(spchol_pulljob *job, int32_t *count, double *perturbations) {
  spchol *obj = job->obj;
  const spchol_symbolic *sym = obj->symbolic;
  sysenv_assert(obj->sys, kSrc, __LINE__, obj->nc <= obj->maxnc);
  const int32_t np = obj->npanels, nc = obj->nc;
  // The assembled diagonal goes to the perturbation row; the pivot step
  // finds it there.
  for (int32_t j = 0; j < np; ++j) {
    const int32_t w = obj->width[j];
    double *L = obj->values + obj->valstart[j];
    // For w = 2, 3 rows and nc = 1 the perturbation row starts at L[8], and the diagonal entries
    // L[0] and L[3] move to L[8] and L[9].
    double *pert = L + (int64_t{obj->rows[j]} + nc) * w;
    for (int32_t c = 0; c < w; ++c) {
      pert[c] = L[int64_t{c} * w + c];
      L[int64_t{c} * w + c] = 0.0;
    }
  }
  // Reset before any task starts, so that a repeated factorization does not begin with the
  // counters left by the previous one.
  sysatomic_setrange(sym->childcounter, 0, np, sym->supernchild);
  cotton_for32(job->pool, sym->nleafgroup > 1 && sym->parallel == 1, 0, sym->nleafgroup, 1,
               job->nb == 0 ? spcholpull_onlyltask : spcholpull_onlylbtask, job);
  if (!count && !perturbations) return;
  int32_t nonzero = 0;
  int32_t at = 0;
  for (int32_t j = 0; j < np; ++j) {
    const int32_t w = obj->width[j];
    const double *pert = obj->values + obj->valstart[j] + (int64_t{obj->rows[j]} + nc) * w;
    for (int32_t c = 0; c < w; ++c) {
      // Entries are written panel after panel, one per column, so the array needs room for the
      // widths of all panels together.
      if (perturbations) perturbations[at++] = pert[c];
      if (pert[c] < 0.0 || pert[c] > 0.0) ++nonzero;
    }
  }
  if (count) *count = nonzero;
}

// Uses whatever obj->nc was last set to. Time and work are added to the totals even when the
// result is nonzero.
int32_t spchol_factor(spchol *obj, cottont *pool, int32_t *count, double *perturbations) {
  double t0 = 0;
  spcholfactor_timerstart(obj, &t0);
  if (count) *count = 0;
  int32_t status = 0;
  spchol_pulljob job;
  spcholfactor_fill(obj, &job, pool, &status);
  spchol_factorpanels(&job, count, perturbations);
  spcholfactor_timerstop(obj, &t0);
  workcount_add(&obj->biinf[SPCHOL_BI_FACTORFLOPSTOTAL], &obj->biinf[SPCHOL_BI_FACTORFLOPS]);
  return spchol_readstatus(&status);
}

int32_t spchol_factorsolve(spchol *obj, cottont *pool, int32_t *count, double *perturbations,
                           int32_t flag, int32_t mode, int32_t nb, const int32_t *bcount,
                           const int64_t *bstart, const int32_t *bsub, double *bval,
                           workcount *bwork, const int64_t *grpstart, const int32_t *grpdesc,
                           int32_t wcolmajor, int32_t wspare, int32_t nc, int32_t nsolve,
                           double *W, int32_t ldw) {
  sysenv *sys = obj->sys;
  double t0 = 0;
  spcholfactor_timerstart(obj, &t0);
  sysenv_assert(sys, kSrc, __LINE__, flag == 0 && mode == 0);
  // Together with the later check nsolve >= nc, this admits only nsolve equal to nc.
  sysenv_assert(sys, kSrc, __LINE__, 0 <= nsolve && nsolve <= nc);
  if (count) *count = 0;
  int32_t r = 0;
  if (nb >= 1) r = spchol_rhstogroup(obj, flag, mode, nb, bcount, bstart, bsub, bval, grpstart,
                                     grpdesc);
  if (nc > 0) {
    sysenv_assert(sys, kSrc, __LINE__, wcolmajor != 0);
    sysenv_assert(sys, kSrc, __LINE__, wspare == 0);
    // The carried rows and the perturbation row behind them must fit the panel storage, so a
    // larger nc stops here before anything is copied.
    if (nc > obj->maxnc) sysenv_fatal(sys, kSrc, __LINE__, "nc: %d maxnc: %d\n", nc, obj->maxnc);
    spcholfactor_rhs(obj, true, nc, W, ldw);
  }
  // Also with nc = 0: the perturbation rows sit right after the rows carried.
  obj->nc = nc;
  // Any failure while loading the groups is reported as 1; obj->nc has already changed by then.
  if (r != 0) return 1;
  int32_t status = 0;
  spchol_pulljob job;
  spcholfactor_fill(obj, &job, pool, &status);
  job.nb = nb;
  job.bcount = bcount;
  job.bstart = bstart;
  job.bsub = bsub;
  job.bval = bval;
  job.grpstart = grpstart;
  job.grpdesc = grpdesc;
  spchol_factorpanels(&job, count, perturbations);
  int32_t result = spchol_readstatus(&status);
  if (result == 0 && nb > 0)
    result = spchol_rhsfromgroup(obj, flag, mode, nb, bcount, bstart, bsub, bval, grpstart,
                                 grpdesc);
  // On failure W is not written back, and neither the time nor the work totals are updated.
  if (result != 0) return result;
  sysenv_assert(sys, kSrc, __LINE__, wcolmajor != 0);
  sysenv_assert(sys, kSrc, __LINE__, wspare == 0 && nc <= obj->maxnc);
  obj->nc = nc;
  spcholfactor_rhs(obj, false, nc, W, ldw);
  sysenv_assert(sys, kSrc, __LINE__, nsolve >= nc);
  spcholfactor_timerstop(obj, &t0);
  workcount *total = &obj->biinf[SPCHOL_BI_FACTORFLOPSTOTAL];
  workcount_add(total, &obj->biinf[SPCHOL_BI_FACTORFLOPS]);
  if (nb > 0) workcount_add(total, bwork);
  if (nc > 0) {
    workcount solve;
    // Multiplied in a copy, so the stored work of a single solve stays intact for later calls.
    workcount_copy(&solve, &obj->biinf[SPCHOL_BI_SOLVEFLOPS]);
    workcount_muli32(&solve, nc);
    workcount_add(total, &solve);
  }
  return 0;
}
