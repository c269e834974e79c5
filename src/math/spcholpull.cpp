/*
 * Carries out the pull programs of the symbolic step: finished supernodes are subtracted from a
 * target supernode, which is then factored. A task starts at its leaf supernodes and climbs the
 * supernode tree, pulling and factoring at each stop, and the last child to finish takes the
 * parent along. Targets of one column work on a dense image of that column, while wider ones
 * gather their updates in a block or apply them directly. A shared status word stops the work
 * after a failure. Two further routines reorder a block of right-hand sides between two column
 * orders.
 */
#include "math/spcholpull.h"

#include <algorithm>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholfactorsuper.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholpull";

namespace {

// Narrow source panels are gathered into a ring of columns and applied in
// chunks by one rank-k call; wider ones go to the trapezoid update directly.
enum { kRingCols = 512, kFlushCols = 256, kDirectWidth = 32 };

template <typename T>
T *spcholpull_getbuf(spchol *obj, int64_t n) {
  // n counts elements of T, not bytes. The callers here test the result for null and turn that
  // into status 1 or a return of 1.
  return static_cast<T *>(
      bufenv_getbuf(kSrc, __LINE__, obj->workpool, static_cast<size_t>(n) * sizeof(T)));
}

template <typename T>
void spcholpull_release(spchol *obj, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

// The lower trapezoid (n x l) of C += A A^T with A n x k, under a private
// flag whose failure becomes status 4.
void spcholpull_syrktrap(spchol *obj, cottont *pool, int32_t nthreads, int32_t order, int32_t n,
                         int32_t k, int32_t l, const double *A, int32_t lda, double *C,
                         int32_t ldc, int32_t *status) {
  mathenv *me = obj->math;
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  // One kernel at every thread count: it cuts the update the same way for
  // all of them.
  me->ops.psyrktrap(me, pool, nthreads, order, MATHENV_LOWER, MATHENV_NOTRANS, n, k, l, 1.0, A,
                    lda, 1.0, C, ldc, &flag);
  if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(status, 4);
}

// Pull into a target of width 1: the updates go into a dense image of its
// column, including its right-hand-side rows.
void spcholpull_column(spchol *obj, int32_t j, const int32_t *prog, int32_t *status) {
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const int32_t n = obj->n, nc = obj->nc;
  const int32_t d = obj->rows[j];
  const int32_t total = d + nc;
  const int32_t *sub = obj->subs + obj->substart[j];
  const int32_t c = sub[0];
  double *col = obj->values + obj->valstart[j];
  double *x = spcholpull_getbuf<double>(obj, 2 * (int64_t{n} + nc));
  if (!x) {
    spchol_failstatus(status, 1);
    return;
  }
  // One buffer in two halves: x is indexed by global subscript, acc by position in a source's
  // remaining rows.
  double *acc = x + n + nc;
  // Subscripts rise strictly, so a matching last one proves there is no gap: c = 7 and total = 4
  // with last subscript 10 means 7, 8, 9, 10, and a block copy can replace the scatter. Entries of
  // x outside the target's subscripts are neither loaded nor stored back.
  const bool consecutive = sub[total - 1] == c + total - 1;
  if (consecutive)
    mathenv_copy32(total, col, 1, x + c, 1);
  else
    mathenv_sctr32(total, col, sub, x);
  const int32_t nitems = prog[0];
  const int32_t *p = prog + 1;
  for (int32_t item = 0; item < nitems && spchol_readstatus(status) == 0; ++item) {
    const int32_t kind = *p++;
    if (kind == 0) {
      const int32_t cnt = *p++;
      for (int32_t q = 0; q < cnt; ++q) {
        const int32_t src = *p++, r = *p++;
        // r is the position of this column's row in the source, so the first value from there is
        // the multiplier for the rest. With 5 rows, r = 2 and nc = 1, S is 4.
        const int32_t S = obj->rows[src] - r + nc;
        if (S <= 0) continue;
        const double *Ls = obj->values + obj->valstart[src] + r;
        const int32_t *ss = obj->subs + obj->substart[src] + r;
        const double v = Ls[0];
        for (int32_t t = 0; t < S; ++t) x[ss[t]] -= Ls[t] * v;
      }
    } else {
      sysenv_assert(sys, kSrc, __LINE__, kind == 2);
      const int32_t nruns = *p++;
      // Reads ahead into the first run without consuming it. That run has the longest tail, so its
      // row count sizes acc and its first supernode supplies the subscripts for all runs.
      const int32_t R0 = p[1];
      const int32_t F = p[2];
      const int32_t I = nc + R0;
      mathenv_zero(I, acc, 1);
      for (int32_t run = 0; run < nruns; ++run) {
        const int32_t len = *p++, Ri = *p++;
        const int32_t m = nc + Ri;
        for (int32_t q = 0; q < len; ++q) {
          const int32_t g = *p++;
          for (int32_t P = g; P < g + obj->symbolic->groupsize[g]; ++P) {
            const int32_t wP = obj->width[P];
            const double *A = obj->values + obj->valstart[P] + int64_t{obj->rows[P] - Ri} * wP;
            // The first wP values of A are the panel's row in the target column, so multiplying A
            // by them gives the panel's update. A shorter tail lands R0 - Ri entries further down.
            me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, m, wP, 1.0, A, wP, A, 1, 1.0,
                         acc + (R0 - Ri), 1);
          }
        }
      }
      const int32_t *sF = obj->subs + obj->substart[F] + (obj->rows[F] - R0);
      for (int32_t k = 0; k < I; ++k) x[sF[k]] -= acc[k];
    }
  }
  if (consecutive)
    mathenv_copy32(total, x + c, 1, col, 1);
  else
    mathenv_gthr32(total, x, col, sub);
  spcholpull_release(obj, x);
}

// Work of a pull into a wider target.
struct spcholpull_wide {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;
  int32_t j, w, d, c;
  double *T;
  int32_t *position;  // position of each global row in the target
  // Scratch for the current item, overwritten by later ones.
  int32_t *rel;
  int32_t *status;
};

// One block update: the stacked sources of all runs accumulated in a dense
// block W over the reference panel's last rows, then subtracted into T.
const int32_t *spcholpull_block(spcholpull_wide &t, const int32_t *p) {
  spchol *obj = t.obj;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const int32_t nc = obj->nc;
  const int32_t *groupsize = obj->symbolic->groupsize;
  const int32_t nruns = *p++;
  const int32_t c0 = p[0], R0 = p[1], F = p[2];
  const int32_t I = nc + R0;
  const int32_t *sF = obj->subs + obj->substart[F] + (obj->rows[F] - R0);
  // o counts the reference rows that are columns of the target: with target columns 10 to 13 and
  // rows 10, 12, 13, 20 it is 3, and W needs no more columns than that.
  int32_t o = 0;
  while (o < R0 && sF[o] < t.c + t.w) ++o;
  sysenv_assert(sys, kSrc, __LINE__, o >= 1);
  for (int32_t k = 0; k < I; ++k) t.rel[k] = t.position[sF[k]];
  const int32_t ld = mathenv_ld(me, o);
  double *W = spcholpull_getbuf<double>(obj, int64_t{I} * ld);
  if (!W) {
    spchol_failstatus(t.status, 1);
    // Skip the item's words.
    for (int32_t run = 0; run < nruns; ++run) p += 2 + p[0];
    return p;
  }
  mathenv_zero(int64_t{I} * ld, W, 1);
  // A lone source needs no stacking, so its panels go straight into W without the ring.
  if (nruns == 1 && c0 == 1) {
    const int32_t g = p[2];
    for (int32_t P = g; P < g + groupsize[g]; ++P) {
      const int32_t wP = obj->width[P];
      const double *A = obj->values + obj->valstart[P] + int64_t{obj->rows[P] - R0} * wP;
      spchol_pushsyrk(1.0, obj, t.pool, t.nthreads, 0, wP, I, o, A, wP, W, ld, t.status);
    }
    p += 3;
  } else {
    for (int32_t run = 0; run < nruns; ++run) {
      const int32_t len = *p++, Ri = *p++;
      const int32_t *groups = p;
      p += len;
      // The run's words are consumed before this test, so p still ends at the next item after a
      // failure.
      if (spchol_readstatus(t.status) != 0) continue;
      // The run's tail is the reference tail without its first diff rows. R0 = 9, Ri = 7 and o = 5
      // give diff 2 and cols 3, so the run adds into W from row 2, column 2.
      const int32_t diff = R0 - Ri, m = nc + Ri, cols = o - diff;
      sysenv_assert(sys, kSrc, __LINE__, cols >= 1 && m >= cols);
      const int32_t ldr = mathenv_ld(me, m);
      double *ring = spcholpull_getbuf<double>(obj, int64_t{kRingCols} * ldr);
      double *out = spcholpull_getbuf<double>(obj, int64_t{ldr} * cols);
      if (!ring || !out) {
        spchol_failstatus(t.status, 1);
        spcholpull_release(obj, ring);
        spcholpull_release(obj, out);
        continue;
      }
      double *Wd = W + int64_t{diff} * ld + diff;
      int64_t added = 0, flushed = 0;
      int32_t flushes = 0;
      // flushed is a multiple of 256 until the closing call, so a chunk starts at ring column 0 or
      // 256 and does not wrap. out is cleared at the first flush, so a run of wide panels alone
      // leaves it untouched.
      auto flush = [&](int32_t k) {
        if (flushes == 0) mathenv_zero(int64_t{ldr} * cols, out, 1);
        if (spchol_readstatus(t.status) == 0)
          spcholpull_syrktrap(obj, t.pool, t.nthreads, MATHENV_COLMAJOR, m, k, cols,
                              ring + (flushed % kRingCols) * ldr, ldr, out, ldr, t.status);
        flushed += k;
        ++flushes;
      };
      for (int32_t q = 0; q < len; ++q) {
        const int32_t g = groups[q];
        for (int32_t P = g; P < g + groupsize[g]; ++P) {
          const int32_t wP = obj->width[P];
          const double *A = obj->values + obj->valstart[P] + int64_t{obj->rows[P] - Ri} * wP;
          if (wP >= kDirectWidth) {
            spchol_pushsyrk(1.0, obj, t.pool, t.nthreads, 0, wP, m, cols, A, wP, Wd, ld,
                            t.status);
            continue;
          }
          for (int32_t col = 0; col < wP; ++col)
            mathenv_copy32(m, A + col, wP, ring + ((added + col) % kRingCols) * ldr, 1);
          added += wP;
          // One flush per panel is enough: with 250 columns waiting, a panel of 20 makes 270, of
          // which 256 are applied and 14 wait. Fewer than 256 columns wait before a panel of under
          // 32 arrives, so the ring of 512 is not overrun.
          if (added >= flushed + kFlushCols) flush(kFlushCols);
        }
      }
      if (added > flushed) flush(static_cast<int32_t>(added - flushed));
      // out is stored by columns and W by rows, so the sum is converted as it is added.
      if (flushes > 0 && spchol_readstatus(t.status) == 0) {
        int32_t flag = 0;
        mathenv_clearflag(me, nullptr, &flag);
        me->ops.trapadd(me, m, cols, MATHENV_COLMAJOR, MATHENV_ROWMAJOR, 1.0, out, ldr, Wd, ld,
                        &flag);
        if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(t.status, 4);
      }
      spcholpull_release(obj, ring);
      spcholpull_release(obj, out);
    }
  }
  // W holds a positive sum, hence the factor -1. Its columns are the first o of its rows, so rel
  // gives both the row and the column positions in T.
  if (spchol_readstatus(t.status) == 0) {
    int32_t flag = 0;
    mathenv_clearflag(me, nullptr, &flag);
    me->ops.scattersub(me, I, o, MATHENV_ROWMAJOR, -1.0, MATHENV_ROWMAJOR, t.rel, W, ld, t.T, t.w,
                       &flag);
    if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(t.status, 4);
  }
  spcholpull_release(obj, W);
  return p;
}

// A list of single-column sources.
const int32_t *spcholpull_columns(spcholpull_wide &t, const int32_t *p) {
  spchol *obj = t.obj;
  const int32_t nc = obj->nc;
  const int32_t w = t.w;
  const int32_t *subj = obj->subs + obj->substart[t.j];
  const int32_t cnt = *p++;
  for (int32_t q = 0; q < cnt; ++q) {
    const int32_t src = *p++, r = *p++;
    if (spchol_readstatus(t.status) != 0) continue;
    const int32_t dp = obj->rows[src];
    const int32_t *sp = obj->subs + obj->substart[src];
    const double *v = obj->values + obj->valstart[src] + r;
    // The target's rows begin with its own columns, so i0 is both the row and the column where the
    // source starts.
    const int32_t i0 = sp[r] - t.c, e = dp - r;
    // Both lists rise strictly and the source's rows are among the target's, so equal last
    // subscripts leave no room for a gap. Source rows 11, 12, 13, 20 in a target with rows 10, 11,
    // 12, 13, 20, 25 and nc = 0 give i0 = 1 and e = 4, and both end at 20.
    if (i0 + e <= t.d && sp[dp + nc - 1] == subj[i0 + e + nc - 1]) {
      // The source's rows fall on consecutive rows of the target.
      const int32_t kc = std::min(w - i0, e);
      double *T0 = t.T + int64_t{i0} * w + i0;
      for (int32_t b = 0; b < e + nc; ++b) {
        double *row = T0 + int64_t{b} * w;
        const double vb = v[b];
        // Stopping at the diagonal leaves the upper triangle of the target alone.
        const int32_t top = std::min(b + 1, kc);
        for (int32_t a = 0; a < top; ++a) row[a] -= vb * v[a];
      }
      continue;
    }
    int32_t kc = 0;
    while (kc < e && sp[r + kc] < t.c + w) ++kc;
    for (int32_t h = 0; h < e + nc; ++h) t.rel[h] = t.position[sp[r + h]];
    spchol_pushcolumn(obj, e + nc, kc, v, t.rel, t.T, w, t.status);
  }
  return p;
}

// Pull into a target wider than one column.
void spcholpull_widepanel(spchol *obj, cottont *pool, int32_t nthreads, int32_t j,
                          const int32_t *prog, int32_t *status) {
  const int32_t n = obj->n, nc = obj->nc;
  spcholpull_wide t{obj, pool, nthreads, j, obj->width[j], obj->rows[j], 0, nullptr, nullptr,
                    nullptr, status};
  const int32_t *sub = obj->subs + obj->substart[j];
  t.c = sub[0];
  t.T = obj->values + obj->valstart[j];
  t.position = spcholpull_getbuf<int32_t>(obj, int64_t{n} + nc);
  t.rel = spcholpull_getbuf<int32_t>(obj, int64_t{n} + nc);
  if (!t.position || !t.rel) {
    spchol_failstatus(status, 1);
    spcholpull_release(obj, t.position);
    spcholpull_release(obj, t.rel);
    return;
  }
  // Entries for rows outside the target stay unset, so a source must have no remaining row that
  // the target lacks.
  for (int32_t k = 0; k < t.d + nc; ++k) t.position[sub[k]] = k;
  const int32_t nitems = prog[0];
  const int32_t *p = prog + 1;
  for (int32_t item = 0; item < nitems && spchol_readstatus(status) == 0; ++item) {
    const int32_t kind = *p++;
    if (kind == 2)
      p = spcholpull_block(t, p);
    else if (kind == 0)
      p = spcholpull_columns(t, p);
    else
      sysenv_fatal(obj->sys, kSrc, __LINE__, "ONLY_L Invalid pull panel: %d", j);
  }
  spcholpull_release(obj, t.position);
  spcholpull_release(obj, t.rel);
}

// Arguments of the loop body below. The record lives on the stack of spcholpull_group, so it must
// not be used once the loop has ended.
struct spcholpull_grouprec {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;
  int32_t h;
  int32_t *status;
};

// The panels of a supernode can pull in any order or at once: their programs name sources from
// earlier supernodes, and each call writes to its own panel.
void spcholpull_groupbody(int32_t i, void *user) {
  const auto *r = static_cast<const spcholpull_grouprec *>(user);
  if (spchol_readstatus(r->status) != 0) return;
  spcholpull_onlylpanel(r->obj, r->pool, r->nthreads, r->h + i, r->status);
}

// Pulls and factors the supernode whose first panel is h.
void spcholpull_group(const spchol_pulljob &job, int32_t h) {
  spchol *obj = job.obj;
  const spchol_symbolic *sym = obj->symbolic;
  int32_t *status = job.status;
  if (spchol_readstatus(status) != 0) return;
  const int32_t G = sym->groupsize[h];
  const int32_t w = obj->width[h];
  if (G == 1 && w == 1) {
    if (sym->pull[sym->pullstart[h]] >= 1)
      spcholpull_onlylpanel(obj, job.pool, job.nthreads, h, status);
    if (spchol_readstatus(status) == 0) spcholfactorsuper_column(obj, h, status);
    return;
  }
  if (G == 1) {
    spcholpull_onlylpanel(obj, job.pool, job.nthreads, h, status);
  } else {
    spcholpull_grouprec rec{obj, job.pool, job.nthreads, h, status};
    cotton_for32(job.pool, job.nthreads > 1, 0, G, 1, spcholpull_groupbody, &rec);
  }
  if (spchol_readstatus(status) != 0) return;
  const int32_t treatment = obj->iparam[SPCHOL_IPAR_PIVOT];
  sysenv_assert(obj->sys, kSrc, __LINE__, treatment == 1 || treatment == 2);
  // The recursive form also on one thread: the panel-by-panel loop sums in
  // another order, and the factor must not depend on the thread count.
  if (treatment == 1 && G > 1) {
    // The range 0 to G is counted from h, so h must be the first panel of its supernode.
    sysenv_assert(obj->sys, kSrc, __LINE__, sym->groupsizelast[h] == 1);
    spcholfactorsuper_group(obj, job.pool, job.nthreads, h, 0, G, status);
  } else {
    spcholfactorsuper_serial(obj, job.pool, job.nthreads, h, status);
  }
}

}  // namespace

// Replays the program of panel j and changes that panel alone, without factoring it. With no items
// it returns before taking a buffer.
void spcholpull_onlylpanel(spchol *obj, cottont *pool, int32_t nthreads, int32_t j,
                           int32_t *status) {
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t *prog = sym->pull + sym->pullstart[j];
  if (prog[0] < 1) return;
  if (obj->width[j] == 1)
    spcholpull_column(obj, j, prog, status);
  else
    spcholpull_widepanel(obj, pool, nthreads, j, prog, status);
}

void spcholpull_onlyltask(int32_t t, void *user) {
  const auto &job = *static_cast<const spchol_pulljob *>(user);
  spchol *obj = job.obj;
  const spchol_symbolic *sym = obj->symbolic;
  sysenv_assert(obj->sys, kSrc, __LINE__, job.nthreads > 0);
  const int32_t n = obj->n;
  for (int32_t q = sym->leafgroupstart[t]; q < sym->leafgroupstart[t + 1]; ++q) {
    int32_t h = sym->leafgroup[q];
    for (;;) {
      spcholpull_group(job, h);
      // Leaving before the decrement keeps a failed supernode from releasing its parent.
      if (spchol_readstatus(job.status) != 0) return;
      h = sym->superparent[h];
      // n marks the end of the climb. The task whose decrement gives 0 goes on: with a counter of
      // 3 for three children the tasks see 2, 1 and 0, and the third takes the parent, which
      // therefore pulls after all three are factored.
      if (h == n || sysatomic_decrement(job.childcounter, h) != 0) break;
    }
  }
}

namespace {

// The two reorderings of the right-hand-side block: to the order of each
// group's column list (tolist) or back to the rows' own subscript order.
int32_t spcholpull_reorder(spchol *obj, bool tolist, int32_t flag, int32_t mode, int32_t nb,
                           const int32_t *bcount, const int64_t *bstart, const int32_t *bsub,
                           double *bval, const int64_t *grpstart, const int32_t *grpdesc) {
  sysenv_assert(obj->sys, kSrc, __LINE__, flag == 0 && mode == 0);
  // Indexed by the subscripts of the block, which must be below nb. It is not cleared between
  // rows, so both orders of a row must name the same set, or a gather would pick up values of
  // another row.
  double *scratch = spcholpull_getbuf<double>(obj, std::max(nb, 1));
  if (!scratch) return 1;
  const int32_t *groupsize = obj->symbolic->groupsize;
  const int32_t *subs = obj->subs;
  for (int32_t g = 0; g < obj->npanels; g += groupsize[g]) {
    int32_t F = 0;
    for (int32_t P = g; P < g + groupsize[g]; ++P) F += obj->width[P];
    if (F <= 1) continue;
    const int32_t R = grpdesc[grpstart[g]];
    const int32_t *list = grpdesc + grpstart[g] + 2;
    const int32_t cg = subs[obj->substart[g]];
    for (int32_t r = cg; r < cg + F; ++r) {
      const int32_t k = bcount[r];
      double *vals = bval + bstart[r];
      const int32_t *own = bsub + bstart[r];
      // A row with k entries uses the last k of the R listed columns. Own order 2, 5, 7 with the
      // list ending in 7, 2, 5 turns the values a, b, c into c, a, b.
      const int32_t *inlist = list + (R - k);
      if (tolist) {
        if (k <= 1) continue;
        mathenv_sctr32(k, vals, own, scratch);
        mathenv_gthr32(k, scratch, vals, inlist);
      } else {
        if (k < 1) continue;
        mathenv_sctr32(k, vals, inlist, scratch);
        mathenv_gthr32(k, scratch, vals, own);
      }
    }
  }
  spcholpull_release(obj, scratch);
  return 0;
}

}  // namespace

// Permutes bval in place and leaves bsub as it is, so the values do not match their subscripts
// until spchol_rhsfromgroup has run. Returns 1 with bval untouched when there is no scratch.
int32_t spchol_rhstogroup(spchol *obj, int32_t flag, int32_t mode, int32_t nb,
                          const int32_t *bcount, const int64_t *bstart, const int32_t *bsub,
                          double *bval, const int64_t *grpstart, const int32_t *grpdesc) {
  return spcholpull_reorder(obj, true, flag, mode, nb, bcount, bstart, bsub, bval, grpstart,
                            grpdesc);
}

// Undoes spchol_rhstogroup, provided it gets the same counts, subscripts and group lists.
int32_t spchol_rhsfromgroup(spchol *obj, int32_t flag, int32_t mode, int32_t nb,
                            const int32_t *bcount, const int64_t *bstart, const int32_t *bsub,
                            double *bval, const int64_t *grpstart, const int32_t *grpdesc) {
  return spcholpull_reorder(obj, false, flag, mode, nb, bcount, bstart, bsub, bval, grpstart,
                            grpdesc);
}
