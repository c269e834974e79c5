// Matrix and vector products: recursive halvings at multiples of the table's
// block size, each final piece one call of the back end.
#include "math/pgemm.h"

#include <algorithm>
#include <atomic>

#include <cblas.h>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/smallblas.h"

static const char *const kSrc = "src/math/pgemm";

// Products of at most this many multiply-adds are never cut. A cut call is
// then too large for the plain forms, whose choice thus never follows the
// thread count.
constexpr int64_t kSerial = 32768;
static_assert(kSmallblasGemm <= kSerial, "a call the plain forms take is never cut");

void pgemm_gemm(mathenv *env, int32_t order, int32_t transa, int32_t transb, int32_t m, int32_t n,
                int32_t k, double a, const double *A, int32_t lda, const double *B, int32_t ldb,
                double b, double *C, int32_t ldc, int32_t *) {
  if (m <= 0 || n <= 0) return;
  if (env->smallforms && smallblas_gemmfits(m, n, k)) {
    smallblas_gemm(order, transa, transb, m, n, k, a, A, lda, B, ldb, b, C, ldc);
    return;
  }
  cblas_dgemm(mathenvcpu_order(order), mathenvcpu_trans(transa), mathenvcpu_trans(transb), m, n,
              k, a, A, lda, B, ldb, b, C, ldc);
}

int32_t pgemm_split(int32_t block, int32_t nthreads, int32_t m, int32_t n, int32_t k,
                    int32_t *byrows, int32_t *cut, int32_t *childbudget) {
  const int32_t mn = m < n ? m : n, mnk = mn < k ? mn : k;
  if (nthreads == 1 || mnk <= block ||
      static_cast<int64_t>(m) * static_cast<int64_t>(n) * static_cast<int64_t>(k) <= kSerial)
    return 0;
  *childbudget = nthreads < 2 ? 1 : nthreads / 2;
  *byrows = n < m ? 1 : 0;
  *cut = block * ((*byrows ? m : n) / (2 * block));
  return 1;
}

namespace {

void piecetask(void *rec);

// The product, cut in two while pgemm_split says so. A call that is cut is
// above the size of the plain forms, so its pieces run on the back end, as the
// whole call does with one thread: the same rounding at every thread count.
void run(const mathenv_pgemmrec &p, bool piece) {
  int32_t byrows = 0, r = 0, child = 1;
  mathenv *env = p.env;
  if (!pgemm_split(env->block, p.nthreads, p.m, p.n, p.k, &byrows, &r, &child)) {
    if (!piece) {
      pgemm_gemm(env, p.order, p.transa, p.transb, p.m, p.n, p.k, p.a, p.A, p.lda, p.B, p.ldb,
                 p.b, p.C, p.ldc, p.status);
    } else if (p.m > 0 && p.n > 0) {
      cblas_dgemm(mathenvcpu_order(p.order), mathenvcpu_trans(p.transa),
                  mathenvcpu_trans(p.transb), p.m, p.n, p.k, p.a, p.A, p.lda, p.B, p.ldb, p.b,
                  p.C, p.ldc);
    }
    return;
  }
  sysenv_assert(env->sys, kSrc, __LINE__, p.pool != nullptr);
  const int32_t order = p.order, transa = p.transa, transb = p.transb, m = p.m, n = p.n;
  const double *A = p.A, *B = p.B;
  const int32_t lda = p.lda, ldb = p.ldb, ldc = p.ldc;
  double *C = p.C;
  const bool col = order == MATHENV_COLMAJOR;
  mathenv_pgemmrec p1 = p;
  p1.nthreads = child;
  mathenv_pgemmrec p2 = p1;
  const int64_t r64 = r;
  if (byrows) {
    p1.m = r;
    p2.m = m - r;
    const bool ta = transa == MATHENV_TRANS;
    p2.A = A + (col == ta ? r64 * lda : r64);
    p2.C = C + (col ? r64 : r64 * ldc);
  } else {
    p1.n = r;
    p2.n = n - r;
    const bool tb = transb == MATHENV_TRANS;
    p2.B = B + (col == tb ? r64 : r64 * ldb);
    p2.C = C + (col ? r64 * ldc : r64);
  }
  const cotton_invokefn fns[2] = {piecetask, piecetask};
  void *const args[2] = {&p1, &p2};
  cotton_invoke32(p.pool, 2, fns, args);
}

void piecetask(void *rec) { run(*static_cast<mathenv_pgemmrec *>(rec), true); }

}  // namespace

void pgemm_pgemm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t transa,
                 int32_t transb, int32_t m, int32_t n, int32_t k, double a, const double *A,
                 int32_t lda, const double *B, int32_t ldb, double b, double *C, int32_t ldc,
                 int32_t *status) {
  run(mathenv_pgemmrec{env, pool, nthreads, order, transa, transb, m, n, k, a, A, lda, B, ldb, b,
                       C, ldc, status},
      false);
}

void pgemm_pgemmtask(void *rec) { run(*static_cast<mathenv_pgemmrec *>(rec), false); }

namespace {

// Diagonal pieces of pgemmt up to this order are one gemm into a local square.
const int32_t kTriBase = 32;

void gemmttask(void *rec);

// The lower triangle of the order-n product (p.n) in the general product's
// record, whose m it does not read.
void gemmt(const mathenv_pgemmrec &p) {
  const int32_t n = p.n;
  if (n <= 0) return;
  if (n <= kTriBase) {
    double T[kTriBase * kTriBase];
    pgemm_gemm(p.env, MATHENV_COLMAJOR, p.transa, p.transb, n, n, p.k, p.a, p.A, p.lda, p.B,
               p.ldb, 0.0, T, n, p.status);
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = j; i < n; ++i) {
        double &c = p.C[i + j * p.ldc];
        c = p.b == 0.0 ? T[i + j * n] : T[i + j * n] + p.b * c;
      }
    return;
  }
  // Halves at a multiple of the base order: C11 and C22 recursively, C21 as
  // one general product.
  const int32_t h = kTriBase * ((n + kTriBase) / (2 * kTriBase));
  const int64_t h64 = h;
  const bool ta = p.transa == MATHENV_TRANS, tb = p.transb == MATHENV_TRANS;
  const double *A2 = p.A + (ta ? h64 * p.lda : h64);  // rows h.. of op(A)
  const double *B2 = p.B + (tb ? h64 : h64 * p.ldb);  // columns h.. of op(B)
  double *C21 = p.C + h64, *C22 = p.C + h64 + h64 * p.ldc;
  mathenv_pgemmrec p11 = p, p22 = p;
  p11.n = h;
  p22.n = n - h;
  p22.A = A2;
  p22.B = B2;
  p22.C = C22;
  if (p.nthreads < 2) {
    gemmt(p11);
    pgemm_gemm(p.env, MATHENV_COLMAJOR, p.transa, p.transb, n - h, h, p.k, p.a, A2, p.lda, p.B,
               p.ldb, p.b, C21, p.ldc, p.status);
    gemmt(p22);
    return;
  }
  const int32_t quarter = p.nthreads < 4 ? 1 : p.nthreads / 4;
  p11.nthreads = p22.nthreads = quarter;
  int32_t budget = p.nthreads - 2 * quarter;
  if (budget < 1) budget = 1;
  mathenv_pgemmrec p21 = p;
  p21.nthreads = budget;
  p21.m = n - h;
  p21.n = h;
  p21.A = A2;
  p21.C = C21;
  const cotton_invokefn fns[3] = {pgemm_pgemmtask, gemmttask, gemmttask};
  void *const args[3] = {&p21, &p11, &p22};
  cotton_invoke32(p.pool, 3, fns, args);
}

void gemmttask(void *rec) { gemmt(*static_cast<mathenv_pgemmrec *>(rec)); }

// With threads, the recursion's calls as one flat list (pgemm_runflat): each
// diagonal piece as the recursion makes it and each off-diagonal rectangle.
// The nested halvings above gave a thread budget to each half whatever its
// work and left threads idle at the joins (at order 800 on eight threads the
// product ran at half of eight single-thread products side by side).

// The leaves of the recursion on rows and columns [off, off + n); false when
// they do not fit.
bool gemmtcollect(pgemm_leaves *l, int64_t k, int32_t off, int32_t n) {
  if (n <= kTriBase) return l->add(pgemm_leaf{off, off, n, n, 0, int64_t{n} * (n + 1) / 2 * k});
  const int32_t h = kTriBase * ((n + kTriBase) / (2 * kTriBase));
  return gemmtcollect(l, k, off, h) &&
         l->add(pgemm_leaf{off + h, off, n - h, h, 1, int64_t{n - h} * h * k}) &&
         gemmtcollect(l, k, off + h, n - h);
}

void gemmtleafrun(const pgemm_leaf &e, void *user) {
  const mathenv_pgemmrec &p = *static_cast<const mathenv_pgemmrec *>(user);
  const bool ta = p.transa == MATHENV_TRANS, tb = p.transb == MATHENV_TRANS;
  const double *A = p.A + (ta ? int64_t{e.r} * p.lda : e.r);  // rows r.. of op(A)
  const double *B = p.B + (tb ? e.c : int64_t{e.c} * p.ldb);  // columns c.. of op(B)
  double *C = p.C + e.r + int64_t{e.c} * p.ldc;
  if (e.kind == 0) {
    mathenv_pgemmrec d = p;
    d.nthreads = 1;
    d.n = e.n;
    d.A = A;
    d.B = B;
    d.C = C;
    gemmt(d);
  } else if (e.kind == 1) {
    pgemm_gemm(p.env, MATHENV_COLMAJOR, p.transa, p.transb, e.m, e.n, p.k, p.a, A, p.lda, B, p.ldb,
               p.b, C, p.ldc, p.status);
  } else {
    cblas_dgemm(CblasColMajor, mathenvcpu_trans(p.transa), mathenvcpu_trans(p.transb), e.m, e.n,
                p.k, p.a, A, p.lda, B, p.ldb, p.b, C, p.ldc);
  }
}

// The flat list's run; false (nothing done) when it does not apply.
bool gemmtflat(const mathenv_pgemmrec &p) {
  if (p.nthreads < 2 || !p.pool || cotton_getnumthreads(p.pool) < 2 || p.n <= kTriBase ||
      p.k < 1)
    return false;
  pgemm_leaves l;
  if (!gemmtcollect(&l, p.k, 0, p.n)) return false;
  const int32_t threads = std::min(p.nthreads, cotton_getnumthreads(p.pool));
  return pgemm_runflat(p.pool, threads, &l, p.k, std::max(p.env->block, 1), gemmtleafrun,
                       const_cast<mathenv_pgemmrec *>(&p));
}

}  // namespace

namespace {

// Cuts the rectangles (kind 1) above target multiply-adds by their longer
// side at multiples of block; false when the pieces do not fit.
bool cutleaves(pgemm_leaves *l, int64_t k, int32_t block, int64_t target) {
  const int32_t uncut = l->count;
  for (int32_t q = 0; q < uncut; ++q) {
    pgemm_leaf &e = l->leaf[q];
    if (e.kind != 1 || e.work <= target) continue;
    const bool rows = e.m > e.n;
    const int32_t len = rows ? e.m : e.n;
    const auto want =
        static_cast<int32_t>(std::min<int64_t>((e.work + target - 1) / target, len / block));
    if (want < 2) continue;
    if (l->count + want - 1 > pgemm_leaves::kMax) return false;
    const pgemm_leaf whole = e;
    int32_t at = 0;
    for (int32_t t = 0; t < want; ++t) {
      const int32_t end =
          t + 1 == want ? len : block * static_cast<int32_t>(int64_t{len} * (t + 1) / want / block);
      if (end <= at) continue;
      pgemm_leaf piece = whole;
      piece.kind = 2;
      if (rows) {
        piece.r = whole.r + at;
        piece.m = end - at;
      } else {
        piece.c = whole.c + at;
        piece.n = end - at;
      }
      piece.work = int64_t{piece.m} * piece.n * k;
      if (t == 0)
        e = piece;
      else
        l->leaf[l->count++] = piece;
      at = end;
    }
  }
  return true;
}

struct flatrun {
  const pgemm_leaves *l;
  void (*run)(const pgemm_leaf &, void *);
  void *user;
  std::atomic<int32_t> next{0};  // the first leaf nobody has taken
};

// One of the threads' loops: the next leaf not taken, the largest first.
void flatworker(int32_t, void *user) {
  auto *f = static_cast<flatrun *>(user);
  for (int32_t q; (q = f->next.fetch_add(1, std::memory_order_relaxed)) < f->l->count;)
    f->run(f->l->leaf[q], f->user);
}

}  // namespace

bool pgemm_leaves::add(const pgemm_leaf &e) {
  if (count == kMax) return false;
  leaf[count++] = e;
  return true;
}

bool pgemm_runflat(cottont *pool, int32_t threads, pgemm_leaves *l, int64_t k, int32_t block,
                   void (*run)(const pgemm_leaf &, void *), void *user) {
  int64_t total = 0;
  for (int32_t q = 0; q < l->count; ++q) total += l->leaf[q].work;
  // Pieces of about a third of a thread's share; a cut piece is never small
  // enough for the plain forms.
  const int64_t target = std::max<int64_t>(total / (3 * int64_t{threads}), 4 * kSerial);
  if (!cutleaves(l, k, block, target)) return false;
  // The largest first (the order changes no result).
  std::sort(l->leaf, l->leaf + l->count,
            [](const pgemm_leaf &x, const pgemm_leaf &y) { return x.work > y.work; });
  flatrun f{l, run, user};
  cotton_for32(pool, 1, 0, std::min(threads, l->count), 1, flatworker, &f);
  return true;
}

void pgemm_pgemmt(mathenv *env, cottont *pool, int32_t nthreads, int32_t transa, int32_t transb,
                  int32_t n, int32_t k, double a, const double *A, int32_t lda, const double *B,
                  int32_t ldb, double b, double *C, int32_t ldc, int32_t *status) {
  if (n <= 0) return;
  if (nthreads > 1) sysenv_assert(env->sys, kSrc, __LINE__, pool != nullptr);
  const mathenv_pgemmrec p{env, pool, nthreads, MATHENV_COLMAJOR, transa, transb, n, n, k, a, A,
                           lda, B, ldb, b, C, ldc, status};
  if (!gemmtflat(p)) gemmt(p);
}

namespace {

struct gemvrec {
  mathenv *env;
  cottont *pool;
  int32_t nthreads, order, trans, m, n;
  double a;
  const double *A;
  int32_t lda;
  const double *x;
  int32_t incx;
  double b;
  double *y;
  int32_t incy;
  void *unused;
};

void gemvtask(void *rec) {
  auto *p = static_cast<gemvrec *>(rec);
  pgemm_pgemv(p->env, p->pool, p->nthreads, p->order, p->trans, p->m, p->n, p->a, p->A, p->lda,
              p->x, p->incx, p->b, p->y, p->incy, p->unused);
}

}  // namespace

int32_t pgemm_pgemvsplit(int32_t block, int32_t nthreads, int32_t order, int32_t trans,
                         int32_t m, int32_t n, int32_t *cut, int32_t *childbudget) {
  if (nthreads == 1 || static_cast<int64_t>(m) * n <= 10000 || order != MATHENV_ROWMAJOR ||
      trans == MATHENV_TRANS)
    return 0;
  *cut = 2 * block < m ? block * (m / (2 * block)) : m;
  *childbudget = nthreads < 4 ? 1 : nthreads / 2;
  return 1;
}

void pgemm_pgemv(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t trans,
                 int32_t m, int32_t n, double a, const double *A, int32_t lda, const double *x,
                 int32_t incx, double b, double *y, int32_t incy, void *unused) {
  int32_t r = 0, child = 1;
  if (!pgemm_pgemvsplit(env->block, nthreads, order, trans, m, n, &r, &child)) {
    env->ops.gemv(env, order, trans, m, n, a, A, lda, x, incx, b, y, incy);
    return;
  }
  if (r >= m) {
    pgemm_pgemv(env, pool, child, order, trans, m, n, a, A, lda, x, incx, b, y, incy, unused);
    return;
  }
  gemvrec p1{env, pool, child, order, trans, r, n, a, A, lda, x, incx, b, y, incy, unused};
  gemvrec p2 = p1;
  p2.nthreads = 1;
  p2.m = m - r;
  p2.A = A + static_cast<int64_t>(r) * lda;
  p2.y = y + static_cast<int64_t>(r) * incy;
  const cotton_invokefn fns[2] = {gemvtask, gemvtask};
  void *const args[2] = {&p1, &p2};
  cotton_invoke32(pool, 2, fns, args);
}

namespace {

struct axpyrec {
  mathenv *env;
  double a;
  const double *x;
  int64_t incx;
  double *y;
  int64_t incy;
};

void axpypiece(int64_t lo, int64_t hi, void *user) {
  auto *p = static_cast<axpyrec *>(user);
  p->env->ops.axpy64(hi - lo, p->a, p->x + lo * p->incx, p->incx, p->y + lo * p->incy, p->incy);
}

const int64_t kAxpySerial = int64_t{1} << 21;
const int64_t kAxpyGrain = int64_t{1} << 20;
const int64_t kDotSerial = int64_t{1} << 20;

}  // namespace

void pgemm_paxpy(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, double a,
                 const double *x, int64_t incx, double *y, int64_t incy) {
  if (nthreads == 1 || n <= kAxpySerial) {
    env->ops.axpy64(n, a, x, incx, y, incy);
    return;
  }
  axpyrec rec{env, a, x, incx, y, incy};
  cotton_parallelrange_i64(pool, 0, n, kAxpyGrain, mathenvcpu_splitlevels(pool, nthreads),
                           axpypiece, &rec);
}

namespace {

struct dotrec {
  mathenv *env;
  cottont *pool;
  int32_t levels;
  int64_t n;
  const double *x;
  int64_t incx;
  const double *y;
  int64_t incy;
  double result;
};

void dothalves(dotrec *p);

void dottask(void *rec) {
  auto *p = static_cast<dotrec *>(rec);
  if (p->levels < 2 || p->n <= kDotSerial) {
    p->result = p->env->ops.dot64(p->n, p->x, p->incx, p->y, p->incy);
    return;
  }
  dothalves(p);
}

// Sums the two halves of p's range as tasks with one level less; the sum is
// always first half plus second half, whatever ran where.
void dothalves(dotrec *p) {
  const int64_t h = p->n / 2;
  dotrec d1{p->env, p->pool, p->levels - 1, h, p->x, p->incx, p->y, p->incy, 0.0};
  dotrec d2{p->env, p->pool, p->levels - 1, p->n - h, p->x + h * p->incx, p->incx,
            p->y + h * p->incy, p->incy, 0.0};
  const cotton_invokefn fns[2] = {dottask, dottask};
  void *const args[2] = {&d1, &d2};
  cotton_invoke32(p->pool, 2, fns, args);
  p->result = d1.result + d2.result;
}

}  // namespace

double pgemm_pdot(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, const double *x,
                  int64_t incx, const double *y, int64_t incy) {
  if (nthreads == 1 || n <= kDotSerial) return env->ops.dot64(n, x, incx, y, incy);
  dotrec top{env, pool, mathenvcpu_splitlevels(pool, nthreads), n, x, incx, y, incy, 0.0};
  dothalves(&top);
  return top.result;
}
