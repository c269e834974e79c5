/*
 * Factors the panels of one supernode in place. The storage is row-major: panel j is width[j] wide
 * and holds rows[j] rows of L, then nc right-hand-side rows, then one perturbation row. The
 * recursive route factors the left half of a span of panels, solves the right half's rows against
 * it, updates the right half and then factors that; the serial route goes panel after panel. Pivot
 * treatment 2 needs the finished column below the diagonal, so it works column by column. Both
 * routes share one status word, and once it is nonzero the work stops at the next test, leaving
 * panels partly done.
 */
#include "math/spcholfactorsuper.h"

#include <algorithm>
#include <cmath>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholfactorsuper";

namespace {

double *spcholfactorsuper_values(const spchol *obj, int32_t j) {
  return obj->values + obj->valstart[j];
}

// The perturbation row of panel j (after its L rows and right-hand-side rows).
double *spcholfactorsuper_pert(const spchol *obj, int32_t j) {
  // The cast comes before the product because rows times width of a large panel can pass the int32
  // range. With 20 rows of L, nc 3 and width 4, the perturbation row starts at value 92 of the
  // panel.
  return spcholfactorsuper_values(obj, j) + (int64_t{obj->rows[j]} + obj->nc) * obj->width[j];
}

// Runs a dense kernel under a private flag; a failure becomes status 4.
template <typename F>
void spcholfactorsuper_kernel(mathenv *me, int32_t *status, F &&call) {
  // The flag lives in this call, so kernels running at the same time in other tasks do not mix
  // their failures. Nothing is returned: callers read the status word before they build on the
  // result.
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  call(&flag);
  if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(status, 4);
}

// Smallest l with 2^l >= nthreads: 1 thread gives 0, 5 threads give 3.
int32_t spcholfactorsuper_levels(int32_t nthreads) {
  int32_t l = 0;
  while ((int64_t{1} << l) < nthreads) ++l;
  return l;
}

// The recursion over the panels of one supernode.
struct spcholfactorsuper_ctx {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;
  int32_t s;  // first panel of the supernode
  int32_t G;  // its panel count
  int32_t *status;
  // Rows of panel s + u from its first row to the end of the range of
  // panels ending before s + end: the whole panel with its right-hand-side
  // rows at the supernode's end, else up to the last column of s + end - 1.
  int32_t rowsto(int32_t u, int32_t end) const {
    // Within a supernode the row count drops by the width from one panel to the next, so
    // differences of rows are row distances. With rows 20, 16, 12 and widths 4, 4, 2, rowsto(0, 2)
    // is 20 - 16 + 4 = 8, the rows belonging to the columns of the first two panels.
    const int32_t *rows = obj->rows;
    if (end == G) return rows[s + u] + obj->nc;
    const int32_t last = s + end - 1;
    return rows[s + u] - rows[last] + obj->width[last];
  }
};

struct spcholfactorsuper_updaterec {
  const spcholfactorsuper_ctx *ctx;
  int32_t a, mid, b;
};

// Panel mid + i of the range takes the updates of panels a .. mid - 1.
void spcholfactorsuper_updatebody(int32_t i, void *user) {
  const auto *r = static_cast<const spcholfactorsuper_updaterec *>(user);
  const spcholfactorsuper_ctx &c = *r->ctx;
  spchol *obj = c.obj;
  mathenv *me = obj->math;
  const int32_t u = c.s + r->mid + i;
  const int32_t wu = obj->width[u], du = obj->rows[u];
  // Rows of this panel past the end of the range are left alone here; spcholfactorsuper_rowsbody
  // updates them when an outer level solves them.
  const int32_t nrow = c.rowsto(r->mid + i, r->b);
  sysenv_assert(obj->sys, kSrc, __LINE__, nrow >= wu);
  double *Lu = spcholfactorsuper_values(obj, u);
  for (int32_t k = c.s + r->a; k < c.s + r->mid; ++k) {
    if (spchol_readstatus(c.status) != 0) return;
    const int32_t wk = obj->width[k];
    // Panel k begins rows[k] - du rows above the first column of panel u, so A is the part of
    // panel k that lies beside panel u.
    const double *A = spcholfactorsuper_values(obj, k) + int64_t{obj->rows[k] - du} * wk;
    spcholfactorsuper_kernel(me, c.status, [&](int32_t *flag) {
      me->ops.psyrktrap(me, c.pool, c.nthreads, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS,
                        nrow, wk, wu, -1.0, A, wk, 1.0, Lu, wu, flag);
    });
  }
}

struct spcholfactorsuper_rowsrec {
  const spcholfactorsuper_ctx *ctx;
  int32_t a, h, i0, c, nrow;
};

// Rows R of panels u in [lo, hi) minus their products with panels a .. h-1.
void spcholfactorsuper_rowsbody(int32_t levels, int32_t lo, int32_t hi, void *user) {
  const auto *r = static_cast<const spcholfactorsuper_rowsrec *>(user);
  const spcholfactorsuper_ctx &c = *r->ctx;
  spchol *obj = c.obj;
  mathenv *me = obj->math;
  const int32_t threads = 1 << levels;
  // In a panel of this supernode with d rows, R starts at row d - dR. With 20 rows in panel k, 16
  // in panel u and dR 8, that is row 12 of panel k and row 8 of panel u.
  const int32_t dR = obj->rows[c.s + r->i0];
  int32_t flag = 0;
  mathenv_clearflag(me, nullptr, &flag);
  for (int32_t uu = lo; uu < hi; ++uu) {
    const int32_t u = c.s + uu;
    const int32_t wu = obj->width[u], du = obj->rows[u];
    double *C = spcholfactorsuper_values(obj, u) + int64_t{du - dR} * wu;
    for (int32_t k = c.s + r->a; k < c.s + r->h; ++k) {
      // This leaves the inner loop only; the remaining panels u find the same nonzero status and
      // do no work, and the shared flag is still read at the end.
      if (spchol_readstatus(c.status) != 0) break;
      const int32_t wk = obj->width[k], dk = obj->rows[k];
      const double *Lk = spcholfactorsuper_values(obj, k);
      me->ops.pgemm(me, c.pool, threads, MATHENV_ROWMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, r->nrow,
                    wu, wk, -1.0, Lk + int64_t{dk - dR} * wk, wk, Lk + int64_t{dk - du} * wk, wk,
                    1.0, C, wu, &flag);
    }
  }
  if (mathenv_readflag(me, &flag) != 0) spchol_failstatus(c.status, 4);
}

void spcholfactorsuper_solve(const spcholfactorsuper_ctx &c, int32_t a, int32_t b, int32_t i0,
                             int32_t cend);

void spcholfactorsuper_range(const spcholfactorsuper_ctx &c, int32_t a, int32_t b) {
  spchol *obj = c.obj;
  sysenv_assert(obj->sys, kSrc, __LINE__, 0 <= a && a < b && b <= c.G);
  if (spchol_readstatus(c.status) != 0) return;
  if (b == a + 1) {
    const int32_t j = c.s + a;
    const int32_t w = obj->width[j];
    double *L = spcholfactorsuper_values(obj, j);
    spcholfactorsuper_diagblock(obj, w, L, w, spcholfactorsuper_pert(obj, j), c.status);
    // Only the last panel of the supernode solves its lower rows here. For an earlier panel the
    // level above does it through spcholfactorsuper_solve, which knows how far down the current
    // range reaches.
    if (spchol_readstatus(c.status) != 0 || a != c.G - 1) return;
    const int32_t below = obj->rows[j] + obj->nc - w;
    if (below < 1) return;
    mathenv *me = obj->math;
    spcholfactorsuper_kernel(me, c.status, [&](int32_t *flag) {
      me->ops.ptrsm(me, c.pool, c.nthreads, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                    MATHENV_TRANS, MATHENV_NONUNIT, below, w, 1.0, L, w, L + int64_t{w} * w, w,
                    flag);
    });
    return;
  }
  // With four panels: factor 0 and 1, solve all rows from panel 2 down in panels 0 and 1, update
  // panels 2 and 3, then factor those. The solve must come before the update, because the update
  // multiplies rows of L that have to be final.
  const int32_t mid = a + (b - a) / 2;
  spcholfactorsuper_range(c, a, mid);
  spcholfactorsuper_solve(c, a, mid, mid, b);
  if (spchol_readstatus(c.status) != 0) return;
  spcholfactorsuper_updaterec rec{&c, a, mid, b};
  cotton_for32(c.pool, c.nthreads > 1, 0, b - mid, 1, spcholfactorsuper_updatebody, &rec);
  spcholfactorsuper_range(c, mid, b);
}

// Solves X L^T = B for the chosen rows, with L the already factored panels a .. b - 1. The left
// half of the columns is made final first, its product is then subtracted from the right half, and
// the right half is solved last; another order would use unfinished rows.
void spcholfactorsuper_solve(const spcholfactorsuper_ctx &c, int32_t a, int32_t b, int32_t i0,
                             int32_t cend) {
  spchol *obj = c.obj;
  sysenv_assert(obj->sys, kSrc, __LINE__, a < b && b <= i0 && i0 < cend && cend <= c.G);
  if (spchol_readstatus(c.status) != 0) return;
  const int32_t nrow = c.rowsto(i0, cend);
  if (b == a + 1) {
    const int32_t j = c.s + a;
    sysenv_assert(obj->sys, kSrc, __LINE__, a < c.G - 1);
    const int32_t w = obj->width[j];
    double *L = spcholfactorsuper_values(obj, j);
    mathenv *me = obj->math;
    spcholfactorsuper_kernel(me, c.status, [&](int32_t *flag) {
      me->ops.ptrsm(me, c.pool, c.nthreads, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                    MATHENV_TRANS, MATHENV_NONUNIT, nrow, w, 1.0, L, w,
                    L + int64_t{obj->rows[j] - obj->rows[c.s + i0]} * w, w, flag);
    });
    return;
  }
  const int32_t h = a + (b - a) / 2;
  spcholfactorsuper_solve(c, a, h, i0, cend);
  if (spchol_readstatus(c.status) != 0) return;
  spcholfactorsuper_rowsrec rec{&c, a, h, i0, cend, nrow};
  cotton_parallelrange(c.pool, h, b, 1, spcholfactorsuper_levels(c.nthreads),
                       spcholfactorsuper_rowsbody, &rec);
  spcholfactorsuper_solve(c, h, b, i0, cend);
}

}  // namespace

double spcholfactorsuper_pivot1(const spchol *obj, double a, double *pert, int32_t *status) {
  const double delta = *pert;
  *pert = 0.0;
  const double tol = obj->dparam[SPCHOL_DPAR_RELTOL];
  const double floor = obj->dparam[SPCHOL_DPAR_ABSFLOOR];
  const double scale = obj->dparam[SPCHOL_DPAR_SCALE];
  // The shift max(scale * delta, floor) goes into every pivot and is not counted in *pert, which
  // holds only what is added on top of s.
  const double s = a + delta + std::max(scale * delta, floor);
  const double t = std::min(std::max(std::fabs(delta), 1.0) * tol, 1.0);
  const double band = obj->dparam[SPCHOL_DPAR_NEGBAND] * std::max(std::fabs(delta), 1.0);
  if (s >= t) return std::sqrt(s);
  if (s >= -std::max(t, band)) {
    // With delta 4, a -4, tolerance 1e-10 and no shift, s is 0 and t is 4e-10, so *pert becomes
    // 4e-10 and the pivot 2e-5. A zero assembled diagonal gets the fixed pivot 1e-4 instead, the
    // root of 1e-8.
    if (delta != 0.0) {
      *pert = t - s;
      return std::sqrt(t);
    }
    *pert = 1e-8 - s;
    return 1e-4;
  }
  // A NaN in s fails both comparisons above and so ends here too.
  spchol_failstatus(status, 3);
  return -1.0;
}

double spcholfactorsuper_pivot2(double a, double *pert, double k, int32_t *status) {
  const double delta = *pert;
  *pert = 0.0;
  const double N = a + delta;
  const double O = std::max(1e-6 * k, std::max(std::fabs(delta), 1.0) * 1e-14);
  // Without this test a NaN would fail every comparison below and come back as an ordinary pivot
  // from the last branch.
  if (std::isnan(N)) {
    spchol_failstatus(status, 3);
    return -1.0;
  }
  if (N >= O) return std::sqrt(N);
  // The column still carries weight, so the pivot is lifted only to O. With delta 2, a -2 and k
  // 0.01, N is 0 and O is 1e-8: *pert becomes 1e-8 and the pivot 1e-4.
  if (std::max(std::fabs(N), k) > std::max(delta, 1.0) * 1e-12) {
    if (N <= -1e-12 * delta) {
      spchol_failstatus(status, 3);
      return -1.0;
    }
    *pert = O - N;
    return std::sqrt(O);
  }
  // Both the diagonal and the column below are negligible. The pivot is at least 1 and at least
  // 100 k, so dividing by it leaves entries of at most 0.01.
  const double Q = std::max(1e4 * k * k, 1.0);
  *pert = Q - N;
  return std::sqrt(Q);
}

void spcholfactorsuper_diagblock(spchol *obj, int32_t n, double *A, int32_t lda, double *p,
                                 int32_t *status) {
  if (n < 1 || spchol_readstatus(status) != 0) return;
  mathenv *me = obj->math;
  const int32_t b8 = me->block;
  if (n > 2 * b8) {
    // The split is a multiple of the block size and at most n / 2, so neither part is empty. Block
    // 32 and n 200 give d = 32 * 3 = 96.
    const int32_t d = b8 * (n / (2 * b8));
    spcholfactorsuper_diagblock(obj, d, A, lda, p, status);
    if (spchol_readstatus(status) != 0) return;
    double *A21 = A + int64_t{d} * lda;
    spcholfactorsuper_kernel(me, status, [&](int32_t *flag) {
      me->ops.trsm(me, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
                   MATHENV_NONUNIT, n - d, d, 1.0, A, lda, A21, lda, flag);
    });
    if (spchol_readstatus(status) != 0) return;
    spcholfactorsuper_kernel(me, status, [&](int32_t *flag) {
      me->ops.syrk(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n - d, d, -1.0, A21, lda,
                   1.0, A21 + d, lda, flag);
    });
    spcholfactorsuper_diagblock(obj, n - d, A21 + d, lda, p + d, status);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Left-looking step: one product of rows i .. n - 1 with the finished part of row i updates
    // the diagonal and the column below it together, just before the pivot is chosen.
    double *Ai = A + int64_t{i} * lda;
    if (i > 0)
      me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, n - i, i, -1.0, Ai, lda, Ai, 1, 1.0,
                   Ai + i, lda);
    const double piv = spcholfactorsuper_pivot1(obj, Ai[i], &p[i], status);
    if (piv < 0.0) return;
    Ai[i] = piv;
    if (i + 1 < n) me->ops.scal(n - i - 1, 1.0 / piv, Ai + lda + i, lda);
  }
}

void spcholfactorsuper_panel(spchol *obj, int32_t j, int32_t *status) {
  const int32_t w = obj->width[j];
  double *L = spcholfactorsuper_values(obj, j);
  spcholfactorsuper_diagblock(obj, w, L, w, spcholfactorsuper_pert(obj, j), status);
  if (spchol_readstatus(status) != 0) return;
  // The right-hand-side rows are counted in, so the solve that completes L also applies L^-1 to
  // them.
  const int32_t below = obj->rows[j] + obj->nc - w;
  if (below < 1) return;
  mathenv *me = obj->math;
  spcholfactorsuper_kernel(me, status, [&](int32_t *flag) {
    me->ops.trsm(me, MATHENV_ROWMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_TRANS,
                 MATHENV_NONUNIT, below, w, 1.0, L, w, L + int64_t{w} * w, w, flag);
  });
}

void spcholfactorsuper_panelcolumns(spchol *obj, int32_t j, int32_t *status) {
  mathenv *me = obj->math;
  const int32_t w = obj->width[j], d = obj->rows[j];
  const int32_t total = d + obj->nc;
  double *L = spcholfactorsuper_values(obj, j);
  double *pert = spcholfactorsuper_pert(obj, j);
  for (int32_t i = 0; i < w; ++i) {
    if (spchol_readstatus(status) != 0) return;
    double *Li = L + int64_t{i} * w;
    if (i > 0)
      me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, total - i, i, -1.0, Li, w, Li, 1, 1.0,
                   Li + i, w);
    // Only rows of L enter k, so the right-hand sides cannot change a pivot, although the update
    // and the scaling cover them. The column must be fully updated before k is taken.
    const double k = me->ops.amax(d - 1 - i, Li + w + i, w);
    const double piv = spcholfactorsuper_pivot2(Li[i], &pert[i], k, status);
    if (piv < 0.0) return;
    Li[i] = piv;
    if (i + 1 < total) me->ops.scal(total - i - 1, 1.0 / piv, Li + w + i, w);
  }
}

void spcholfactorsuper_column(spchol *obj, int32_t j, int32_t *status) {
  const int32_t d = obj->rows[j];
  const int32_t total = d + obj->nc;
  double *x = spcholfactorsuper_values(obj, j);
  mathenv *me = obj->math;
  const int32_t treatment = obj->iparam[SPCHOL_IPAR_PIVOT];
  double piv = 0.0;
  if (treatment == 1) {
    // With width 1 the perturbation row is the single value right after the L and right-hand-side
    // rows, x[total].
    piv = spcholfactorsuper_pivot1(obj, x[0], &x[total], status);
  } else {
    sysenv_assert(obj->sys, kSrc, __LINE__, treatment == 2);
    piv = spcholfactorsuper_pivot2(x[0], &x[total], me->ops.amax(d - 1, x + 1, 1), status);
  }
  if (piv < 0.0) return;
  x[0] = piv;
  if (total > 1) me->ops.scal(total - 1, 1.0 / piv, x + 1, 1);
}

void spcholfactorsuper_group(spchol *obj, cottont *pool, int32_t nthreads, int32_t s, int32_t a,
                             int32_t b, int32_t *status) {
  // The recursion picks its pivots with spcholfactorsuper_pivot1 whatever treatment the object
  // holds. When b is short of the group size, the rows past panel b - 1 remain unsolved until
  // spcholfactorsuper_solverows is run for them.
  const spcholfactorsuper_ctx c{obj, pool, nthreads, s, obj->symbolic->groupsize[s], status};
  spcholfactorsuper_range(c, a, b);
}

void spcholfactorsuper_solverows(spchol *obj, cottont *pool, int32_t nthreads, int32_t s,
                                 int32_t a, int32_t b, int32_t i0, int32_t c, int32_t *status) {
  const spcholfactorsuper_ctx ctx{obj, pool, nthreads, s, obj->symbolic->groupsize[s], status};
  spcholfactorsuper_solve(ctx, a, b, i0, c);
}

void spcholfactorsuper_serial(spchol *obj, cottont *pool, int32_t nthreads, int32_t s,
                              int32_t *status) {
  const int32_t G = obj->symbolic->groupsize[s];
  const int32_t treatment = obj->iparam[SPCHOL_IPAR_PIVOT];
  sysenv_assert(obj->sys, kSrc, __LINE__, treatment == 1 || treatment == 2);
  const int32_t *subs = obj->subs;
  for (int32_t j = s; j < s + G; ++j) {
    if (spchol_readstatus(status) != 0) return;
    const int32_t wj = obj->width[j];
    // Columns of a supernode are consecutive, so the difference of the first subscripts, cj - ck,
    // is the row of panel k where panel j begins.
    const int32_t cj = subs[obj->substart[j]];
    double *Lj = spcholfactorsuper_values(obj, j);
    for (int32_t k = s; k < j; ++k) {
      const int32_t wk = obj->width[k];
      const int32_t ck = subs[obj->substart[k]];
      sysenv_assert(obj->sys, kSrc, __LINE__, ck < cj);
      spchol_pushsyrk(-1.0, obj, pool, nthreads, 0, wk, obj->rows[j] + obj->nc, wj,
                      spcholfactorsuper_values(obj, k) + int64_t{cj - ck} * wk, wk, Lj, wj,
                      status);
    }
    if (treatment == 1)
      spcholfactorsuper_panel(obj, j, status);
    else
      spcholfactorsuper_panelcolumns(obj, j, status);
  }
}
