/*
 * Applies symmetric updates to dense row-major or column-major targets and scatters finished
 * update blocks into the panels of L. Small shapes run in plain loops and the others go to the
 * dense kernels. In each case only the lower part is written. The two update kernels report
 * through a status word and do nothing once it is set, while the store checks its index lists with
 * assertions.
 */
#include "math/spcholpush.h"

#include <atomic>

#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"

static const char *const kSrc = "src/math/spcholpush";

// std::atomic_ref needs a non-const object here, hence the cast; the word is only loaded, never
// written.
int32_t spchol_readstatus(const int32_t *status) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return std::atomic_ref<int32_t>(*const_cast<int32_t *>(status)).load();
}

void spchol_failstatus(int32_t *status, int32_t code) { mathenv_failstatus(status, code); }

void spchol_pushcolumn(spchol *obj, int32_t m, int32_t k, const double *v, const int32_t *pos,
                       double *T, int32_t ld, int32_t *flag) {
  if (spchol_readstatus(flag) != 0 || k < 1 || m < 1) return;
  const int64_t p = pos[0];
  if (k == 1) {
    const double v0 = v[0];
    T[p * ld + p] -= v0 * v0;
    for (int32_t i = 1; i < m; ++i) T[int64_t{pos[i]} * ld + p] -= v[i] * v0;
    return;
  }
  // Comparing first and last position proves a gapless range only because pos ascends: 3, 4, 5
  // passes with k = 3, while 3, 5, 6 does not.
  if (pos[k - 1] == p + k - 1) {
    // Consecutive target columns: the triangle by the rank-1 kernel, the rows
    // below as contiguous row pieces.
    mathenv *me = obj->math;
    me->ops.syr(me, MATHENV_ROWMAJOR, MATHENV_LOWER, k, -1.0, v, 1, T + p * ld + p, ld);
    for (int32_t i = k; i < m; ++i) {
      double *row = T + int64_t{pos[i]} * ld + p;
      const double vi = v[i];
      for (int32_t j = 0; j < k; ++j) row[j] -= v[j] * vi;
    }
    return;
  }
  for (int32_t i = 0; i < m; ++i) {
    double *row = T + int64_t{pos[i]} * ld;
    const double vi = v[i];
    // Stops at the diagonal in the first k rows. Since pos ascends, each write stays in the lower
    // triangle.
    const int32_t top = i < k ? i + 1 : k;
    for (int32_t j = 0; j < top; ++j) row[pos[j]] -= v[j] * vi;
  }
}

void spchol_pushsyrk(double alpha, spchol *obj, cottont *pool, int32_t nthreads, int32_t colmajor,
                     int32_t k, int32_t mrows, int32_t wupdate, const double *A, int32_t lda,
                     double *T, int32_t ld, int32_t *flag) {
  if (spchol_readstatus(flag) != 0 || k < 1 || mrows < 1) return;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  int32_t order = MATHENV_COLMAJOR;
  if (!colmajor) {
    order = MATHENV_ROWMAJOR;
    sysenv_assert(sys, kSrc, __LINE__, wupdate <= mrows);
    if (ld < wupdate) sysenv_fatal(sys, kSrc, __LINE__, "wupdate: %d ldtarget: %d\n", wupdate, ld);
    // lda must be 1 because the loop indexes A as a plain vector. This shortcut and the next
    // address T by rows, so they are limited to row-major input.
    if (k == 1 && lda == 1) {
      for (int32_t i = 0; i < mrows; ++i) {
        double *row = T + int64_t{i} * ld;
        const double ai = alpha * A[i];
        const int32_t top = i < wupdate ? i + 1 : wupdate;
        for (int32_t j = 0; j < top; ++j) row[j] += ai * A[j];
      }
      return;
    }
    if (k == 4) {
      for (int32_t i = 0; i < mrows; ++i) {
        double *row = T + int64_t{i} * ld;
        const double *ai = A + int64_t{i} * lda;
        const double a0 = ai[0], a1 = ai[1], a2 = ai[2], a3 = ai[3];
        const int32_t top = i < wupdate ? i + 1 : wupdate;
        for (int32_t j = 0; j < top; ++j) {
          const double *aj = A + int64_t{j} * lda;
          row[j] += alpha * (a0 * aj[0] + a1 * aj[1] + a2 * aj[2] + a3 * aj[3]);
        }
      }
      return;
    }
  }
  // The loops above simply run empty for such a width; here the kernel call is left out.
  if (wupdate < 1) return;
  // Kernel errors are collected in a word of their own and then turned into code 4, so the shared
  // flag never holds a raw kernel code.
  int32_t local = 0;
  mathenv_clearflag(me, nullptr, &local);
  // One kernel at every thread count: it cuts the update the same way for
  // all of them.
  me->ops.psyrktrap(me, pool, nthreads, order, MATHENV_LOWER, MATHENV_NOTRANS, mrows, k, wupdate,
                    alpha, A, lda, 1.0, T, ld, &local);
  if (mathenv_readflag(me, &local) != 0) spchol_failstatus(flag, 4);
}

void spchol_pushstore(spchol *obj, int32_t m, const int32_t *list, const double *U, int32_t ld) {
  if (m < 1) return;
  sysenv *sys = obj->sys;
  // Handles the list in stretches that fall into one panel. For list 10, 11, 15 and a panel over
  // columns 10 to 12, the first stretch is 10, 11, and 15 is one of its rows below.
  for (int32_t s = 0; s < m;) {
    const int32_t P = obj->colpanel[list[s]];
    int32_t e = s + 1;
    while (e < m && obj->colpanel[list[e]] == P) ++e;
    const int32_t w = obj->width[P], d = obj->rows[P];
    const int32_t *sub = obj->subs + obj->substart[P];
    const int32_t cP = sub[0];
    double *L = obj->values + obj->valstart[P];
    for (int32_t c = s; c < e; ++c) {
      const int32_t lc = list[c] - cP;
      sysenv_assert(sys, kSrc, __LINE__, lc >= 0 && lc < w && sub[lc] == list[c]);
    }
    for (int32_t r = s; r < e; ++r) {
      double *row = L + int64_t{list[r] - cP} * w;
      for (int32_t c = s; c <= r; ++c) row[list[c] - cP] += U[int64_t{c} * ld + r];
    }
    // The search position only moves forward, as list and sub both ascend, so each stretch costs
    // one merge pass over the panel's rows.
    int32_t p = list[e - 1] - cP;
    for (int32_t r = e; r < m; ++r) {
      while (p < d && sub[p] != list[r]) ++p;
      // Every remaining list row must occur in the panel's structure; L has no place for an update
      // outside it.
      sysenv_assert(sys, kSrc, __LINE__, p < d);
      double *row = L + int64_t{p} * w;
      for (int32_t c = s; c < e; ++c) row[list[c] - cP] += U[int64_t{c} * ld + r];
    }
    s = e;
  }
}
