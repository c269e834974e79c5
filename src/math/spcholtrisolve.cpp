/*
 * Solves with the factor L or its transpose in place, panel by panel. A panel is a dense block
 * stored by rows: its first w rows hold the triangle of its own columns, the others the rows
 * below. A forward step solves the panel's columns and then subtracts their share from the rows
 * below, so panels run upwards; a backward step first collects from the rows below, so panels run
 * downwards. The one-vector solves hand over to the scheduled versions when there are parallel
 * tasks.
 */
#include "math/spcholtrisolve.h"

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholsolve.h"

static const char *const kSrc = "src/math/spcholtrisolve";

namespace {

template <typename T>
T *spcholtrisolve_getbuf(spchol *obj, int64_t n) {
  return static_cast<T *>(
      bufenv_getbuf(kSrc, __LINE__, obj->workpool, static_cast<size_t>(n) * sizeof(T)));
}

template <typename T>
void spcholtrisolve_release(spchol *obj, T *&p) {
  // A null pointer is skipped, so a caller that obtained just one of its two buffers can release
  // both.
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

}  // namespace

// x over panel j's rows minus its columns' share (forward step); v: scratch
// of d_j doubles.
void spcholtrisolve_forward(const spchol *obj, int32_t j, double *x, double *v) {
  mathenv *me = obj->math;
  const int32_t w = obj->width[j], d = obj->rows[j];
  const int32_t *s = obj->subs + obj->substart[j];
  const double *L = obj->values + obj->valstart[j];
  if (w == 1) {
    const int32_t c = s[0];
    const double xc = x[c] / L[0];
    x[c] = xc;
    int32_t i = 1;
    for (; i + 1 < d; i += 2) {
      x[s[i]] -= L[i] * xc;
      x[s[i + 1]] -= L[i + 1] * xc;
    }
    if (i < d) x[s[i]] -= L[i] * xc;
    return;
  }
  // The panel's rows are scattered in x, so they are gathered into v, worked on as one dense
  // vector and written back. The triangular solve comes first because the product needs the solved
  // v[0..w). With w = 2 and d = 4 the lower block starts at L + 4 and updates v[2] and v[3].
  mathenv_gthr32(d, x, v, s);
  me->ops.trsv(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, w, L, w, v,
               1);
  if (d > w)
    me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, d - w, w, -1.0, L + int64_t{w} * w, w, v, 1,
                 1.0, v + w, 1);
  mathenv_sctr32(d, v, s, x);
}

// The backward step of panel j: its columns of x from the rows below.
void spcholtrisolve_backward(const spchol *obj, int32_t j, double *x, double *v) {
  mathenv *me = obj->math;
  const int32_t w = obj->width[j], d = obj->rows[j];
  const int32_t *s = obj->subs + obj->substart[j];
  const double *L = obj->values + obj->valstart[j];
  if (w == 1) {
    const int32_t c = s[0];
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    int32_t i = 1;
    // Subscripts without a gap need no index lookup: c = 5 and d = 4 with last subscript 8 means
    // rows 5, 6, 7, 8. The test relies on the subscripts being ascending and distinct.
    if (s[d - 1] == c + d - 1) {
      const double *xc = x + c;
      for (; i + 3 < d; i += 4) {
        a0 += L[i] * xc[i];
        a1 += L[i + 1] * xc[i + 1];
        a2 += L[i + 2] * xc[i + 2];
        a3 += L[i + 3] * xc[i + 3];
      }
      for (; i < d; ++i) a0 += L[i] * xc[i];
    } else {
      for (; i + 3 < d; i += 4) {
        a0 += L[i] * x[s[i]];
        a1 += L[i + 1] * x[s[i + 1]];
        a2 += L[i + 2] * x[s[i + 2]];
        a3 += L[i + 3] * x[s[i + 3]];
      }
      for (; i < d; ++i) a0 += L[i] * x[s[i]];
    }
    x[c] = (x[c] - ((a0 + a1) + (a2 + a3))) / L[0];
    return;
  }
  // Reading the row-stored block as column-major gives its transpose without copying, which is why
  // the triangle is called upper here. The rows below already hold their final values and are
  // subtracted before the triangle is solved.
  mathenv_gthr32(d, x, v, s);
  if (d > w)
    me->ops.gemv(me, MATHENV_COLMAJOR, MATHENV_NOTRANS, w, d - w, -1.0, L + int64_t{w} * w, w,
                 v + w, 1, 1.0, v, 1);
  me->ops.trsv(me, MATHENV_COLMAJOR, MATHENV_UPPER, MATHENV_NOTRANS, MATHENV_NONUNIT, w, L, w, v,
               1);
  mathenv_sctr32(w, v, s, x);
}

// The one-vector solves take the grouped and task-parallel forms over the
// solve schedule whenever it has parallel tasks, also on one thread: they sum
// in another order than the plain panel loop, and the result must not depend
// on the thread count.
int32_t spchol_solvel(spchol *obj, cottont *pool, int32_t nthreads, double *x) {
  if (obj->npanels < 1) return 0;
  const spchol_symbolic *sym = obj->symbolic;
  if (sym->nseqtask < sym->ntask) return spcholsolve_forward(obj, pool, nthreads, x);
  double *v = spcholtrisolve_getbuf<double>(obj, obj->n);
  if (!v) return 1;
  for (int32_t j = 0; j < obj->npanels; ++j) spcholtrisolve_forward(obj, j, x, v);
  spcholtrisolve_release(obj, v);
  return 0;
}

int32_t spchol_solvelt(spchol *obj, cottont *pool, int32_t nthreads, double *x) {
  if (obj->n < 1) return 0;
  const spchol_symbolic *sym = obj->symbolic;
  // Exactly one task beyond the sequential ones. This test must precede the next one, which is
  // also true in that case.
  if (sym->nseqtask + 1 == sym->ntask) return spcholsolve_backwardgrouped(obj, pool, nthreads, x);
  if (sym->nseqtask < sym->ntask) return spcholsolve_backward(obj, pool, nthreads, x);
  double *v = spcholtrisolve_getbuf<double>(obj, obj->n);
  if (!v) return 1;
  for (int32_t j = obj->npanels - 1; j >= 0; --j) spcholtrisolve_backward(obj, j, x, v);
  spcholtrisolve_release(obj, v);
  return 0;
}

int32_t spchol_solvelmulti(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode1,
                           int32_t mode2, int32_t m, double *B, int32_t ldb) {
  if (m < 1) return 0;
  sysenv_assert(obj->sys, kSrc, __LINE__, mode1 != 0 && mode2 == 0);
  mathenv *me = obj->math;
  const int32_t n = obj->n;
  double *W = spcholtrisolve_getbuf<double>(obj, int64_t{n} * m);
  double *T = spcholtrisolve_getbuf<double>(obj, int64_t{n} * m);
  if (!W || !T) {
    spcholtrisolve_release(obj, W);
    spcholtrisolve_release(obj, T);
    return 1;
  }
  // One flag collects the failures of the parallel kernels. The loop does not stop on them, and B
  // is overwritten even when 4 is returned.
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  // Row r of W holds the m values of row r of B.
  me->ops.getrans(me, MATHENV_COLMAJOR, n, m, B, ldb, W, m);
  for (int32_t j = 0; j < obj->npanels; ++j) {
    const int32_t w = obj->width[j], d = obj->rows[j];
    const int32_t *s = obj->subs + obj->substart[j];
    const double *L = obj->values + obj->valstart[j];
    double *Wc = W + int64_t{s[0]} * m;
    if (w == 1) {
      me->ops.scal(m, 1.0 / L[0], Wc, 1);
      for (int32_t i = 1; i < d; ++i) me->ops.axpy(m, -L[i], Wc, 1, W + int64_t{s[i]} * m, 1);
      continue;
    }
    // With the m values of a row stored together, the panel's rows of W form an m by w
    // column-major matrix, so solving with L from the left turns into solving with L^T, an upper
    // triangle, from the right.
    me->ops.ptrsm(me, pool, nthreads, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_UPPER,
                  MATHENV_NOTRANS, MATHENV_NONUNIT, m, w, 1.0, L, w, Wc, m, &flag);
    if (d == w) continue;
    // The product goes to T first because its target rows are scattered over W; beta 0 overwrites
    // what an earlier panel left there.
    me->ops.pgemm(me, pool, nthreads, MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, d - w, m,
                  w, 1.0, L + int64_t{w} * w, w, Wc, m, 0.0, T, m, &flag);
    for (int32_t i = 0; i < d - w; ++i)
      me->ops.axpy(m, -1.0, T + int64_t{i} * m, 1, W + int64_t{s[w + i]} * m, 1);
  }
  me->ops.getrans(me, MATHENV_COLMAJOR, m, n, W, m, B, ldb);
  spcholtrisolve_release(obj, W);
  spcholtrisolve_release(obj, T);
  return mathenv_readflag(me, &flag) != 0 ? 4 : 0;
}

int32_t spchol_solvelsparse(spchol *obj, int32_t count, const int32_t *list, double *x) {
  if (obj->n < 1) return 0;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  double *v = spcholtrisolve_getbuf<double>(obj, obj->n);
  if (!v) return 1;
  for (int32_t g = 0; g < count;) {
    const int32_t h = list[g];
    const int32_t j = obj->colpanel[h];
    const int32_t w = obj->width[j], d = obj->rows[j];
    const int32_t *s = obj->subs + obj->substart[j];
    const double *L = obj->values + obj->valstart[j];
    if (w == 1) {
      const double xh = x[h] / L[0];
      x[h] = xh;
      for (int32_t i = 1; i < d; ++i) x[s[i]] -= L[i] * xh;
      ++g;
      continue;
    }
    // Columns of the panel before h are not in the list and are skipped. For a panel of columns 10
    // to 13 entered at h = 12, k = 2 and r = 2: the solve uses the trailing 2 by 2 triangle, and g
    // moves on by 2.
    const int32_t k = h - s[0], r = w - k;
    sysenv_assert(sys, kSrc, __LINE__, r > 0);
    g += r;
    sysenv_assert(sys, kSrc, __LINE__, g <= count && list[g - 1] == s[0] + w - 1);
    me->ops.trsv(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, r,
                 L + int64_t{k} * w + k, w, x + h, 1);
    if (d == w) continue;
    mathenv_zero(d - w, v, 1);
    me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, d - w, r, 1.0, L + int64_t{w} * w + k, w,
                 x + h, 1, 1.0, v, 1);
    for (int32_t i = 0; i < d - w; ++i) x[s[w + i]] -= v[i];
  }
  spcholtrisolve_release(obj, v);
  return 0;
}
