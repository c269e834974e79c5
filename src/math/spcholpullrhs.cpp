/*
 * Carries the sparse right-hand-side rows X through the left-looking sweep, either together with L
 * or on an L that is already factored. A task walks the leaf supernodes of its group; for each it
 * pulls the contributions of earlier supernodes, factors if asked, solves the supernode's own rows
 * and then climbs to the parent if it finished the last child. Pulling must come before factoring,
 * and factoring before the solve, because the solve reads final diagonal blocks. Scratch comes
 * from obj->workpool, and all steps share the status word of the job, which turns later steps into
 * early returns once it is set.
 */
#include "math/spcholpullrhs.h"

#include <algorithm>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholfactorsuper.h"
#include "math/spcholpull.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholpullrhs";

namespace {

// Asks for at least one element, so a null result can be read as lack of space even when n is 0.
// Callers turn null into status 1.
template <typename T>
T *spcholpullrhs_getbuf(spchol *obj, int64_t n) {
  return static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, obj->workpool,
                                        static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

template <typename T>
void spcholpullrhs_release(spchol *obj, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

// Total width of the supernode whose first panel is g.
int32_t spcholpullrhs_width(const spchol *obj, int32_t g) {
  int32_t F = 0;
  for (int32_t P = g; P < g + obj->symbolic->groupsize[g]; ++P) F += obj->width[P];
  return F;
}

// Separates the two storage orders of X rows: such a supernode's row is read through its own bsub
// subscripts, a wider one through its grpdesc column list.
bool spcholpullrhs_singlecolumn(const spchol *obj, int32_t g) {
  return obj->symbolic->groupsize[g] == 1 && obj->width[g] == 1;
}

// The rows of X of one target panel: the column list its rows are ordered
// by (the supernode's list, or the own subscripts of a single column) and
// the position of every subscript in it.
struct spcholpullrhs_target {
  int32_t c, w;
  // Length of LT. A target row with fewer entries than this corresponds to the last positions of
  // the list.
  int32_t RT;
  const int32_t *LT;
  // Only subscripts listed in LT get a value, the rest stay unset. A source subscript missing from
  // LT would therefore index with garbage.
  int32_t *colpos;  // nb entries
};

// X_col -= the contribution of source supernode g through its rows r ..
// r + k - 1, which are the target columns.
void spcholpullrhs_update(const spchol_pulljob &job, const spcholpullrhs_target &t, int32_t g,
                          int32_t r, int32_t k) {
  spchol *obj = job.obj;
  int32_t *status = job.status;
  if (k < 1 || spchol_readstatus(status) != 0) return;
  const int32_t *sub = obj->subs + obj->substart[g];
  const double *Lg = obj->values + obj->valstart[g];
  if (spcholpullrhs_singlecolumn(obj, g)) {
    const int32_t cg = sub[0];
    const int32_t ng = job.bcount[cg];
    if (ng < 1) return;
    const int32_t *sg = job.bsub + job.bstart[cg];
    const double *xg = job.bval + job.bstart[cg];
    for (int32_t q = 0; q < k; ++q) {
      const int32_t col = sub[r + q];
      const double l = Lg[r + q];
      // Shifts the row so that list positions index it directly. With RT = 5 and 3 stored entries,
      // xc starts 2 before the row, and positions 2, 3, 4 land on entries 0, 1, 2. A position
      // below 2 would write in front of the row, so the source pattern must be contained in the
      // target row's pattern.
      double *xc = job.bval + job.bstart[col] + (job.bcount[col] - t.RT);
      for (int32_t e = 0; e < ng; ++e) xc[t.colpos[sg[e]]] -= xg[e] * l;
    }
    return;
  }
  const int64_t p = job.grpstart[g];
  const int32_t Rg = job.grpdesc[p];
  if (Rg < 1) return;
  const int32_t *Lst = job.grpdesc + p + 2;
  // One row for each touched target column, one column for each entry of the source's column list.
  // The product is formed densely here and scattered afterwards, because source and target lists
  // differ.
  double *P = spcholpullrhs_getbuf<double>(obj, int64_t{k} * Rg);
  if (!P) {
    spchol_failstatus(status, 1);
    return;
  }
  spcholpull_rhsproduct(job, g, r, k, P);
  if (spchol_readstatus(status) == 0)
    for (int32_t q = 0; q < k; ++q) {
      const int32_t col = sub[r + q];
      double *xc = job.bval + job.bstart[col] + (job.bcount[col] - t.RT);
      const double *Pq = P + int64_t{q} * Rg;
      for (int32_t e = 0; e < Rg; ++e) xc[t.colpos[Lst[e]]] -= Pq[e];
    }
  spcholpullrhs_release(obj, P);
}

// The number of rows of g from local row r on that are target columns.
int32_t spcholpullrhs_touched(const spchol *obj, int32_t g, int32_t r, int32_t end) {
  // Relies on ascending row subscripts, so the scan stops at the first row at or past end. With
  // rows 4, 7, 8, 12, r = 1 and end = 9 the result is 2, for rows 7 and 8.
  const int32_t *sub = obj->subs + obj->substart[g];
  const int32_t d = obj->rows[g];
  int32_t k = 0;
  while (r + k < d && sub[r + k] < end) ++k;
  return k;
}

// The right-hand-side part of the pull program of panel j.
void spcholpullrhs_pull(const spchol_pulljob &job, int32_t j, bool withl) {
  spchol *obj = job.obj;
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t *prog = sym->pull + sym->pullstart[j];
  if (prog[0] < 1 || job.nb < 1 || spchol_readstatus(job.status) != 0) return;
  spcholpullrhs_target t;
  t.c = obj->subs[obj->substart[j]];
  t.w = obj->width[j];
  // groupsizelast counts a panel's place in its supernode from 1, so j = 7 with place 3 gives
  // first panel 5.
  const int32_t g0 = j - sym->groupsizelast[j] + 1;
  // The width of the whole supernode decides, not that of panel j: a one-column panel inside a
  // wider supernode still has its rows in the order of the shared list.
  if (spcholpullrhs_width(obj, g0) >= 2) {
    t.RT = job.grpdesc[job.grpstart[g0]];
    t.LT = job.grpdesc + job.grpstart[g0] + 2;
  } else {
    t.RT = job.bcount[t.c];
    t.LT = job.bsub + job.bstart[t.c];
  }
  if (t.RT < 1) return;  // the target's rows are empty
  t.colpos = spcholpullrhs_getbuf<int32_t>(obj, job.nb);
  if (!t.colpos) {
    spchol_failstatus(job.status, 1);
    return;
  }
  for (int32_t q = 0; q < t.RT; ++q) t.colpos[t.LT[q]] = q;
  const int32_t end = t.c + t.w;
  const int32_t *p = prog + 1;
  for (int32_t item = 0; item < prog[0] && spchol_readstatus(job.status) == 0; ++item) {
    // Every item starts with its kind. Kind 0 holds a count and then pairs of source panel and
    // first row; kind 2 holds runs, each with a length, a row count and then that many source
    // panels. p must move past exactly these words, or the next item is read from the wrong place.
    const int32_t kind = *p++;
    if (kind == 0) {
      const int32_t cnt = *p++;
      for (int32_t q = 0; q < cnt; ++q, p += 2)
        spcholpullrhs_update(job, t, p[0], p[1], spcholpullrhs_touched(obj, p[0], p[1], end));
    } else if (kind == 2) {
      const int32_t nruns = *p++;
      for (int32_t run = 0; run < nruns; ++run) {
        const int32_t len = *p++, Ri = *p++;
        for (int32_t q = 0; q < len; ++q) {
          const int32_t g = *p++;
          // Runs of kind 2 give the first row as a distance from the end of the source. A source
          // with 10 rows and Ri = 4 starts at local row 6.
          const int32_t r = obj->rows[g] - Ri;
          spcholpullrhs_update(job, t, g, r, spcholpullrhs_touched(obj, g, r, end));
        }
      }
    } else if (obj->width[j] == 1) {
      // A kind other than 0 and 2 ends in this branch or the next; its length is unknown here, so
      // p could not be advanced past it.
      sysenv_assert(obj->sys, kSrc, __LINE__, 0);
    } else {
      sysenv_fatal(obj->sys, kSrc, __LINE__,
                   withl ? "ONLY_L_AND_B Invalid pull" : "ONLY_B Invalid pull");
    }
  }
  spcholpullrhs_release(obj, t.colpos);
}

// The rows of X of supernode G after its columns are final: a forward solve
// by row runs with the diagonal blocks, each run's rows then updating the
// later columns of the supernode.
void spcholpullrhs_groupsolve(const spchol_pulljob &job, int32_t g) {
  spchol *obj = job.obj;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const int32_t F = spcholpullrhs_width(obj, g);
  const int32_t cg = obj->subs[obj->substart[g]];
  const int64_t p = job.grpstart[g];
  const int32_t nruns = job.grpdesc[p + 1];
  if (nruns < 1) return;
  const int32_t *runs = job.grpdesc + p + 2 + job.grpdesc[p];
  // Upper bound for the update block of any run: its entry count times the columns from its start
  // to the supernode's end. For 5 columns and runs of 2 rows with 3 entries and 3 rows with 4
  // entries, this is max(3 * 5, 4 * 3) = 15.
  int64_t wmax = 0;
  for (int32_t i = 0, v = cg; i < nruns; v += runs[2 * i], ++i)
    wmax = std::max(wmax, int64_t{runs[2 * i + 1]} * (cg + F - v));
  double *work = spcholpullrhs_getbuf<double>(obj, wmax);
  if (!work) {
    spchol_failstatus(job.status, 1);
    return;
  }
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  for (int32_t P = g; P < g + obj->symbolic->groupsize[g]; ++P) {
    const int32_t wP = obj->width[P];
    const int32_t cP = obj->subs[obj->substart[P]];
    const double *LP = obj->values + obj->valstart[P];
    for (int32_t i = 0, v = cg; i < nruns && v < cP + wP; v += runs[2 * i], ++i) {
      const int32_t J = runs[2 * i], U = runs[2 * i + 1];
      // The kernels below see the run as one dense row-major block with leading dimension U, so
      // its rows must have equal counts and lie back to back in bval.
      sysenv_assert(sys, kSrc, __LINE__, J > 0 && job.bcount[v] == U);
      sysenv_assert(sys, kSrc, __LINE__,
                    job.bstart[v] + int64_t{J - 1} * U == job.bstart[v + J - 1]);
      // A run may cross panel borders, so only its part inside panel P is solved now. A run over
      // columns 10 to 14 and a panel over 12 to 15 give v1 = 12, v2 = 15, that is, three rows;
      // columns 10 and 11 were handled with the earlier panel.
      const int32_t v1 = std::max(v, cP), v2 = std::min(v + J, cP + wP);
      if (U < 1 || v1 >= v2) continue;
      const int32_t Jc = v2 - v1, W = v1 - cP;
      double *X = job.bval + job.bstart[v1];
      me->ops.ptrsm(me, job.pool, job.nthreads, MATHENV_ROWMAJOR, MATHENV_LEFT, MATHENV_LOWER,
                    MATHENV_NOTRANS, MATHENV_NONUNIT, Jc, U, 1.0, LP + int64_t{W} * wP + W, wP, X,
                    U, &flag);
      // Counts all later columns of the supernode, including those in later panels. Their rows
      // must be updated before the loops reach them, since each triangular solve expects a
      // right-hand side with the earlier columns already removed.
      const int32_t rest = cg + F - v2;
      if (rest <= 0) continue;
      sysenv_assert(sys, kSrc, __LINE__, wmax >= int64_t{rest} * U);
      me->ops.pgemm(me, job.pool, job.nthreads, MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS,
                    rest, U, Jc, 1.0, LP + int64_t{W + Jc} * wP + W, wP, X, U, 0.0, work, U, &flag);
      for (int32_t k = v2; k < cg + F; ++k) {
        sysenv_assert(sys, kSrc, __LINE__, job.bcount[k] >= U);
        // Later rows of the supernode have at least as many entries, and the U entries of this run
        // match their tail. A row with 6 entries and U = 4 is updated from entry 2 on.
        double *xk = job.bval + job.bstart[k] + (job.bcount[k] - U);
        const double *wk = work + int64_t{k - v2} * U;
        for (int32_t e = 0; e < U; ++e) xk[e] -= wk[e];
      }
    }
  }
  spcholpullrhs_release(obj, work);
  if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(job.status, 4);
}

// Lives on the stack of spcholpullrhs_group and is shared read-only by the panel bodies.
struct spcholpullrhs_grouprec {
  const spchol_pulljob *job;
  int32_t h;
  bool factor;
};

void spcholpullrhs_panelbody(int32_t i, void *user) {
  const auto *r = static_cast<const spcholpullrhs_grouprec *>(user);
  if (spchol_readstatus(r->job->status) != 0) return;
  if (r->factor)
    spcholpull_onlylbpanel(*r->job, r->h + i);
  else
    spcholpull_onlybpanel(*r->job, r->h + i);
}

// Pulls into, factors (when factor) and solves the right-hand-side rows of
// the supernode whose first panel is h.
void spcholpullrhs_group(const spchol_pulljob &job, int32_t h, bool factor) {
  spchol *obj = job.obj;
  const spchol_symbolic *sym = obj->symbolic;
  int32_t *status = job.status;
  if (spchol_readstatus(status) != 0) return;
  const int32_t G = sym->groupsize[h];
  if (G == 1 && obj->width[h] == 1) {
    if (sym->pull[sym->pullstart[h]] >= 1) {
      if (factor)
        spcholpull_onlylbpanel(job, h);
      else
        spcholpull_onlybpanel(job, h);
    }
    if (factor && spchol_readstatus(status) == 0) spcholfactorsuper_column(obj, h, status);
    if (job.nb > 0 && spchol_readstatus(status) == 0) {
      const int32_t c = obj->subs[obj->substart[h]];
      if (!factor) sysenv_printf(obj->sys, "bn: %d\n", job.nb);
      // For one column the triangular solve is a division by the diagonal, so this has to follow
      // the column's factoring.
      const double lcc = obj->values[obj->valstart[h]];
      obj->math->ops.scal(job.bcount[c], 1.0 / lcc, job.bval + job.bstart[c], 1);
    }
    return;
  }
  spcholpullrhs_grouprec rec{&job, h, factor};
  // Panels can pull side by side because the X updates of a panel write only the rows of its own
  // columns. Updates between panels of the same supernode are left to the factoring and to
  // spcholpullrhs_groupsolve.
  cotton_for32(job.pool, G > 1 && job.nthreads > 1, 0, G, 1, spcholpullrhs_panelbody, &rec);
  if (spchol_readstatus(status) != 0) return;
  if (factor) {
    const int32_t treatment = obj->iparam[SPCHOL_IPAR_PIVOT];
    sysenv_assert(obj->sys, kSrc, __LINE__, treatment == 1 || treatment == 2);
    // The recursive form also on one thread, as the factorization without
    // right-hand sides: the factor must not depend on the thread count.
    if (treatment == 1 && G > 1) {
      sysenv_assert(obj->sys, kSrc, __LINE__, sym->groupsizelast[h] == 1);
      spcholfactorsuper_group(obj, job.pool, job.nthreads, h, 0, G, status);
    } else {
      spcholfactorsuper_serial(obj, job.pool, job.nthreads, h, status);
    }
  }
  if (job.nb > 0 && spchol_readstatus(status) == 0) spcholpullrhs_groupsolve(job, h);
}

// A task: the leaf supernodes of leaf group t, each followed by the climb
// to its ancestors for as long as this task finished their last child.
void spcholpullrhs_task(int32_t t, void *user, bool factor) {
  const auto &job = *static_cast<const spchol_pulljob *>(user);
  spchol *obj = job.obj;
  const spchol_symbolic *sym = obj->symbolic;
  sysenv_assert(obj->sys, kSrc, __LINE__, job.nthreads > 0);
  const int32_t n = obj->n;
  for (int32_t q = sym->leafgroupstart[t]; q < sym->leafgroupstart[t + 1]; ++q) {
    int32_t h = sym->leafgroup[q];
    for (;;) {
      spcholpullrhs_group(job, h, factor);
      if (spchol_readstatus(job.status) != 0) return;
      h = sym->superparent[h];
      // A root has parent n and is tested first, so the counter array is not indexed with n. With
      // three children, the first two finishers leave the loop here and the third goes on with the
      // parent. The run uses the counters up, so they must be set again before another one.
      if (h == n || sysatomic_decrement(job.childcounter, h) != 0) break;
    }
  }
}

}  // namespace

void spcholpull_rhsproduct(const spchol_pulljob &job, int32_t g, int32_t a, int32_t b, double *P) {
  spchol *obj = job.obj;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  if (spchol_readstatus(job.status) != 0) return;
  const int64_t p = job.grpstart[g];
  const int32_t Rg = job.grpdesc[p];
  const int32_t nruns = job.grpdesc[p + 1];
  const int32_t *runs = job.grpdesc + p + 2 + Rg;
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  // Each panel and row run adds its own product with factor 1.0, so P has to start at zero.
  mathenv_zero(int64_t{Rg} * b, P, 1);
  const int32_t cg = obj->subs[obj->substart[g]];
  int32_t ai = a;
  const int32_t G = obj->symbolic->groupsize[g];
  for (int32_t i = g; i < g + G; ++i) {
    const int32_t wi = obj->width[i];
    const int32_t ci = obj->subs[obj->substart[i]];
    sysenv_assert(sys, kSrc, __LINE__, obj->rows[i] >= b + ai);
    const double *Li = obj->values + obj->valstart[i];
    for (int32_t r = 0, v = cg; r < nruns && v < ci + wi; v += runs[2 * r], ++r) {
      const int32_t J = runs[2 * r], U = runs[2 * r + 1];
      const int32_t v1 = std::max(v, ci), v2 = std::min(v + J, ci + wi);
      if (U < 1 || v1 >= v2) continue;
      sysenv_assert(sys, kSrc, __LINE__, job.bcount[v1] == U);
      // The U entries of a run go into the last U columns of P, matching the tail of the column
      // list. With Rg = 5 and U = 3 these are columns 2 to 4.
      me->ops.pgemm(me, job.pool, job.nthreads, MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS,
                    b, U, v2 - v1, 1.0, Li + int64_t{ai} * wi + (v1 - ci), wi,
                    job.bval + job.bstart[v1], U, 1.0, P + (Rg - U), Rg, &flag);
    }
    // The next panel starts wi rows further down, so the same global row has a smaller local index
    // there: row 6 of a panel of width 2 is row 4 of the next one.
    ai -= wi;
  }
  if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(job.status, 4);
}

// If the L pull sets the status, the right-hand-side pull returns before it touches any row.
void spcholpull_onlylbpanel(const spchol_pulljob &job, int32_t j) {
  spcholpull_onlylpanel(job.obj, job.pool, job.nthreads, j, job.status);
  spcholpullrhs_pull(job, j, true);
}

void spcholpull_onlybpanel(const spchol_pulljob &job, int32_t j) {
  spcholpullrhs_pull(job, j, false);
}

void spcholpull_onlylbtask(int32_t t, void *job) { spcholpullrhs_task(t, job, true); }

void spcholpull_onlybtask(int32_t t, void *job) { spcholpullrhs_task(t, job, false); }
