// Matrix and vector products of the dense-math table: serial gemm, and the
// parallel gemm, gemv, axpy and dot that split their work on a cotton pool.
#ifndef KOVRA_MATH_PGEMM_H
#define KOVRA_MATH_PGEMM_H

#include <cstdint>

struct mathenv;
struct cottont;

void pgemm_gemm(mathenv *env, int32_t order, int32_t transa, int32_t transb, int32_t m,
                int32_t n, int32_t k, double a, const double *A, int32_t lda, const double *B,
                int32_t ldb, double b, double *C, int32_t ldc, int32_t *status);
void pgemm_pgemm(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t transa,
                 int32_t transb, int32_t m, int32_t n, int32_t k, double a, const double *A,
                 int32_t lda, const double *B, int32_t ldb, double b, double *C, int32_t ldc,
                 int32_t *status);
void pgemm_pgemmtask(void *rec);
// Lower triangle only of a square product, column-major: C_ij := a op(A) op(B)
// + b C_ij for i >= j, op(A) n x k and op(B) k x n. The upper triangle of C is
// not touched; with b = 0, C is not read. About half the work of a full gemm.
// The recursion does not depend on the thread count.
void pgemm_pgemmt(mathenv *env, cottont *pool, int32_t nthreads, int32_t transa, int32_t transb,
                  int32_t n, int32_t k, double a, const double *A, int32_t lda, const double *B,
                  int32_t ldb, double b, double *C, int32_t ldc, int32_t *status);
void pgemm_pgemv(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t trans,
                 int32_t m, int32_t n, double a, const double *A, int32_t lda, const double *x,
                 int32_t incx, double b, double *y, int32_t incy, void *unused);
void pgemm_paxpy(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, double a,
                 const double *x, int64_t incx, double *y, int64_t incy);
double pgemm_pdot(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, const double *x,
                  int64_t incx, const double *y, int64_t incy);

// A parallel product's one-thread calls as one flat list that threads take
// from as they come free, instead of nested halvings whose thread budgets
// leave threads idle at the joins. A leaf is a piece of C from row r and
// column c, m x n, of a kind the caller's run knows (1 a rectangle that may
// be cut, 2 a cut of one; others are the caller's), and its multiply-adds.
struct pgemm_leaf {
  int32_t r, c, m, n;
  int32_t kind;
  int64_t work;
};
struct pgemm_leaves {
  static constexpr int32_t kMax = 512;
  pgemm_leaf leaf[kMax];
  int32_t count = 0;
  bool add(const pgemm_leaf &e);  // false when full
};
// Cuts each rectangle (kind 1) above about a third of a thread's share of the
// work by its longer side at multiples of block into cuts (kind 2), then runs
// every leaf by run(leaf, user) on up to threads threads of the pool, the
// largest first. A cut gives each entry the back end's bits of the whole
// rectangle. False, nothing run, when the cuts do not fit in the list.
bool pgemm_runflat(cottont *pool, int32_t threads, pgemm_leaves *l, int64_t k, int32_t block,
                   void (*run)(const pgemm_leaf &, void *), void *user);

// How one level of pgemm splits: 0 when it runs serially; else 1 with the
// rows (*byrows = 1) or the columns of C cut at *cut and the children's budget.
int32_t pgemm_split(int32_t block, int32_t nthreads, int32_t m, int32_t n, int32_t k,
                    int32_t *byrows, int32_t *cut, int32_t *childbudget);
// How one level of pgemv splits (row-major, not transposed): 0 serial; 1 with
// rows [0, *cut) under *childbudget and the rest serial (*cut = m: the whole
// problem again under *childbudget).
int32_t pgemm_pgemvsplit(int32_t block, int32_t nthreads, int32_t order, int32_t trans,
                         int32_t m, int32_t n, int32_t *cut, int32_t *childbudget);

#endif  // KOVRA_MATH_PGEMM_H
