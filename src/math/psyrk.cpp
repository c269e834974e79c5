#include "math/psyrk.h"

#include <algorithm>
#include <atomic>

#include <cblas.h>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/smallblas.h"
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

// With threads, the halvings' calls as one flat list taken as threads come
// free: each diagonal piece as the halvings make it, each rectangle below one
// as one call or, when large, cut by its longer side at multiples of the
// table's block into pieces of about a third of a thread's share (as in
// pgemm's triangle product, and for the same reason: the budgets of the
// nested halves left threads idle at the joins). The diagonal pieces and the
// uncut rectangles are the one-thread calls; a cut one gives each entry the
// back end's bits of the whole.
struct syrkleaf {
  int32_t r, c, m, n;  // first row and column of C, rows and columns
  int32_t kind;        // 0 a diagonal piece, 1 a rectangle, 2 a cut of one
  int64_t work;
};

constexpr int32_t kMaxLeaves = 512;

// No cut of a rectangle is as small as the plain forms take.
constexpr int64_t kCutFloor = 4 * kSmallblasGemm;

struct syrklist {
  const mathenv_psyrkrec *p;
  syrkleaf leaf[kMaxLeaves];
  int32_t count;
  std::atomic<int32_t> next;  // the first leaf nobody has taken
};

bool syrkadd(syrklist *l, const syrkleaf &e) {
  if (l->count == kMaxLeaves) return false;
  l->leaf[l->count++] = e;
  return true;
}

// The leaves of the halvings of rows and columns [off, off + n); false when
// they do not fit.
bool syrkcollect(syrklist *l, int32_t off, int32_t n) {
  const int64_t k = l->p->k;
  const int32_t g = psyrk_split(l->p->env->block, n);
  if (g == n) return syrkadd(l, syrkleaf{off, off, n, n, 0, int64_t{n} * (n + 1) / 2 * k});
  return syrkcollect(l, off, g) &&
         syrkadd(l, syrkleaf{off + g, off, n - g, g, 1, int64_t{n - g} * g * k}) &&
         syrkcollect(l, off + g, n - g);
}

// Cuts the rectangles above target multiply-adds; false when the pieces do
// not fit.
bool syrkcut(syrklist *l, int32_t block, int64_t target) {
  const int32_t uncut = l->count;
  for (int32_t q = 0; q < uncut; ++q) {
    syrkleaf &e = l->leaf[q];
    if (e.kind != 1 || e.work <= target) continue;
    const bool rows = e.m > e.n;
    const int32_t len = rows ? e.m : e.n;
    const auto want =
        static_cast<int32_t>(std::min<int64_t>((e.work + target - 1) / target, len / block));
    if (want < 2) continue;
    if (l->count + want - 1 > kMaxLeaves) return false;
    const syrkleaf whole = e;
    int32_t at = 0;
    for (int32_t t = 0; t < want; ++t) {
      const int32_t end =
          t + 1 == want ? len : block * static_cast<int32_t>(int64_t{len} * (t + 1) / want / block);
      if (end <= at) continue;
      syrkleaf piece = whole;
      piece.kind = 2;
      if (rows) {
        piece.r = whole.r + at;
        piece.m = end - at;
      } else {
        piece.c = whole.c + at;
        piece.n = end - at;
      }
      piece.work = int64_t{piece.m} * piece.n * l->p->k;
      if (t == 0)
        e = piece;
      else
        l->leaf[l->count++] = piece;
      at = end;
    }
  }
  return true;
}

void syrkleafrun(int32_t q, void *user) {
  const auto *l = static_cast<const syrklist *>(user);
  const mathenv_psyrkrec &p = *l->p;
  const syrkleaf &e = l->leaf[q];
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

// One of the threads' loops: the next leaf not taken, the largest first.
void syrkworker(int32_t, void *user) {
  auto *l = static_cast<syrklist *>(user);
  for (int32_t q; (q = l->next.fetch_add(1, std::memory_order_relaxed)) < l->count;)
    syrkleafrun(q, l);
}

// The flat list's run; false (nothing done) when it does not apply.
bool syrkflat(const mathenv_psyrkrec &p) {
  if (p.nthreads < 2 || !p.pool || cotton_getnumthreads(p.pool) < 2 || p.k < 1) return false;
  syrklist l;
  l.p = &p;
  l.count = 0;
  if (!syrkcollect(&l, 0, p.n)) return false;
  const int32_t threads = std::min(p.nthreads, cotton_getnumthreads(p.pool));
  const int64_t total = int64_t{p.n} * (p.n + 1) / 2 * p.k;
  // A cut piece is never small enough for the plain forms.
  const int64_t target = std::max<int64_t>(total / (3 * int64_t{threads}), kCutFloor);
  if (!syrkcut(&l, std::max(p.env->block, 1), target)) return false;
  // The largest first (the order changes no result), for the loops below.
  std::sort(l.leaf, l.leaf + l.count,
            [](const syrkleaf &x, const syrkleaf &y) { return x.work > y.work; });
  l.next.store(0, std::memory_order_relaxed);
  cotton_for32(p.pool, 1, 0, std::min(threads, l.count), 1, syrkworker, &l);
  return true;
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
