#include "math/psyrk.h"

#include <algorithm>

#include <cblas.h>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/pgemm.h"
#include "math/syrk.h"

static const char *const kSrc = "src/math/psyrk";

// Orders from which an update is cut in two.
static const int32_t kPsyrkSplit = 64;

int32_t psyrk_split(int32_t block, int32_t n) {
  if (n < kPsyrkSplit) return n;
  const int32_t h = block * (n / (2 * block));
  return h > 0 ? n - h : n;
}

namespace {

// Budget of each triangle of a split: a quarter, at least one thread.
int32_t quarter(int32_t nthreads) { return nthreads < 4 ? 1 : nthreads / 4; }

// With threads, the halvings' calls as one flat list (pgemm_runflat, for the
// same reason as pgemm's triangle product): each diagonal piece as the
// halvings make it, each rectangle below one.

// The leaves of the halvings of rows and columns [off, off + n); false when
// they do not fit.
bool syrkcollect(pgemm_leaves *l, const mathenv_psyrkrec &p, int32_t off, int32_t n) {
  const int64_t k = p.k;
  const int32_t g = psyrk_split(p.env->block, n);
  if (g == n) return l->add(pgemm_leaf{off, off, n, n, 0, int64_t{n} * (n + 1) / 2 * k});
  return syrkcollect(l, p, off, g) &&
         l->add(pgemm_leaf{off + g, off, n - g, g, 1, int64_t{n - g} * g * k}) &&
         syrkcollect(l, p, off + g, n - g);
}

void syrkleafrun(const pgemm_leaf &e, void *user) {
  const mathenv_psyrkrec &p = *static_cast<const mathenv_psyrkrec *>(user);
  const bool row = p.order == MATHENV_ROWMAJOR, tr = p.trans == MATHENV_TRANS;
  // Rows r.. of op(A), and the rows c.. of op(A) that make columns c.. of op(A)'.
  const double *Ar = p.A + (row != tr ? int64_t{e.r} * p.lda : e.r);
  const double *Ac = p.A + (row != tr ? int64_t{e.c} * p.lda : e.c);
  double *C = p.C + (row ? int64_t{e.r} * p.ldc + e.c : e.r + int64_t{e.c} * p.ldc);
  if (e.kind == 0) {
    syrk_syrk(p.env, p.order, p.uplo, p.trans, e.n, p.k, p.a, Ar, p.lda, p.b, C, p.ldc, p.status);
    return;
  }
  mathenv_pgemmrec g{p.env, p.pool, 1,   p.order, p.trans, tr ? MATHENV_NOTRANS : MATHENV_TRANS,
                     e.m,   e.n,    p.k, p.a,     Ar,      p.lda,
                     Ac,    p.lda,  p.b, C,       p.ldc,   p.status};
  if (e.kind == 1) {
    p.env->ops.pgemmtask(&g);
  } else {
    cblas_dgemm(row ? CblasRowMajor : CblasColMajor, tr ? CblasTrans : CblasNoTrans,
                tr ? CblasNoTrans : CblasTrans, e.m, e.n, p.k, p.a, Ar, p.lda, Ac, p.lda, p.b, C,
                p.ldc);
  }
}

// The flat list's run; false (nothing done) when it does not apply.
bool syrkflat(const mathenv_psyrkrec &p) {
  if (p.nthreads < 2 || !p.pool || cotton_getnumthreads(p.pool) < 2 || p.k < 1) return false;
  pgemm_leaves l;
  if (!syrkcollect(&l, p, 0, p.n)) return false;
  const int32_t threads = std::min(p.nthreads, cotton_getnumthreads(p.pool));
  return pgemm_runflat(p.pool, threads, &l, p.k, std::max(p.env->block, 1), syrkleafrun,
                       const_cast<mathenv_psyrkrec *>(&p));
}

}  // namespace

void psyrk_psyrk(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                 int32_t trans, int32_t n, int32_t k, double a, const double *A, int32_t lda,
                 double b, double *C, int32_t ldc, int32_t *status) {
  // The cut follows the order alone, so that every thread count sums each
  // entry in the same back-end calls; the budget only decides what runs
  // side by side. The upper triangle is always one call.
  const int32_t g = uplo == MATHENV_LOWER ? psyrk_split(env->block, n) : n;
  if (g == n) {
    syrk_syrk(env, order, uplo, trans, n, k, a, A, lda, b, C, ldc, status);
    return;
  }
  if (nthreads < 1) nthreads = pool ? cotton_getnumtasks(pool) : 1;
  if (syrkflat(mathenv_psyrkrec{env, pool, nthreads, order, uplo, trans, n, k, a, A, lda, b, C,
                                ldc, status}))
    return;
  const bool row = order == MATHENV_ROWMAJOR, tr = trans == MATHENV_TRANS;
  const int64_t g64 = g;
  // op(A) from row g, and C21.
  const double *A2 = A + (row != tr ? g64 * lda : g64);
  double *C21 = C + (row ? g64 * ldc : g64);
  const int32_t q = quarter(nthreads);
  int32_t gemmbudget = nthreads - 2 * (nthreads / 4);
  if (gemmbudget < 1) gemmbudget = 1;
  mathenv_pgemmrec p21{env,  pool, gemmbudget, order, trans, tr ? MATHENV_NOTRANS : MATHENV_TRANS,
                       n - g, g,  k,          a,     A2,    lda, A, lda, b, C21, ldc, status};
  mathenv_psyrkrec p11{env, pool, q, order, uplo, trans, g, k, a, A, lda, b, C, ldc, status};
  mathenv_psyrkrec p22 = p11;
  p22.n = n - g;
  p22.A = A2;
  p22.C = C + g64 + g64 * ldc;
  if (nthreads == 1 || !pool) {
    p21.nthreads = 1;
    env->ops.pgemmtask(&p21);
    psyrk_psyrktask(&p11);
    psyrk_psyrktask(&p22);
    return;
  }
  const cotton_invokefn fns[3] = {env->ops.pgemmtask, psyrk_psyrktask, psyrk_psyrktask};
  void *const args[3] = {&p21, &p11, &p22};
  cotton_invoke32(pool, 3, fns, args);
}

void psyrk_psyrktask(void *rec) {
  auto *p = static_cast<mathenv_psyrkrec *>(rec);
  psyrk_psyrk(p->env, p->pool, p->nthreads, p->order, p->uplo, p->trans, p->n, p->k, p->a, p->A,
              p->lda, p->b, p->C, p->ldc, p->status);
}

void psyrk_psyrktrap(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                     int32_t trans, int32_t n, int32_t k, int32_t l, double a, const double *A,
                     int32_t lda, double b, double *C, int32_t ldc, int32_t *status) {
  sysenv *sys = env->sys;
  if (order == MATHENV_ROWMAJOR && ldc < l)
    sysenv_fatal(sys, kSrc, __LINE__, "n: %d k: %d l: %d ldC: %d", n, k, l, ldc);
  if (n <= 64 && k <= 4) {
    syrk_syrktrap(env, order, uplo, trans, n, k, l, a, A, lda, C, ldc, status);
    return;
  }
  if (n < l) sysenv_fatal(sys, kSrc, __LINE__, "n: %d k: %d l: %d\n", n, k, l);
  if (l < 1) return;
  psyrk_psyrk(env, pool, nthreads, order, uplo, trans, l, k, a, A, lda, b, C, ldc, status);
  sysenv_assert(sys, kSrc, __LINE__, uplo == MATHENV_LOWER);
  if (l >= n) return;
  const int64_t l64 = l;
  const double *Ab;
  double *Cb;
  if (order == MATHENV_ROWMAJOR) {
    Ab = A + l64 * lda;
    Cb = C + l64 * ldc;
  } else {
    sysenv_assert(sys, kSrc, __LINE__, order == MATHENV_COLMAJOR);
    Ab = A + l64;
    Cb = C + l64;
  }
  sysenv_assert(sys, kSrc, __LINE__, trans == MATHENV_NOTRANS);
  env->ops.pgemm(env, pool, nthreads, order, MATHENV_NOTRANS, MATHENV_TRANS, n - l, l, k, a, Ab,
                 lda, A, lda, b, Cb, ldc, status);
}
