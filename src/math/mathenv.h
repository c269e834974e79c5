// Dense-math environment: a table of vector, matrix, factorization and sparse
// kernels, filled once when an environment or a task is made. Every numerical
// routine reaches its kernels through the table of its environment or task.
//
// The record also keeps the direct level-1 entries (mathenv_copy, ...) that the
// sparse stores call without going through the table.
#ifndef KOVRA_MATH_MATHENV_H
#define KOVRA_MATH_MATHENV_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct cottont;
struct mathenv;
struct mathenv_csrpart;

// Option codes of the matrix kernels: distinct powers of two, one of each pair.
enum {
  MATHENV_UNIT = 2,
  MATHENV_NONUNIT = 4,
  MATHENV_ROWMAJOR = 8,
  MATHENV_COLMAJOR = 16,
  MATHENV_LEFT = 32,
  MATHENV_RIGHT = 64,
  MATHENV_TRANS = 128,
  MATHENV_NOTRANS = 256,
  MATHENV_LOWER = 512,
  MATHENV_UPPER = 1024,
};

// Failure codes of the status word: the first failure of a call stays.
enum {
  MATHENV_OK = 0,
  MATHENV_ERR_SPACE = 1,     // a workspace or work buffer was not available
  MATHENV_ERR_ARG = 2,       // the Cholesky back end rejected an argument
  MATHENV_ERR_NOTPD = 3,     // not positive definite
  MATHENV_ERR_SVD = 4,       // singular value decomposition did not converge
  MATHENV_ERR_EIG = 5,       // symmetric eigensolver failed
};

// Argument record of syrkargs (and of the serial pieces that run as tasks).
struct mathenv_syrkrec {
  mathenv *env;
  int32_t order, uplo, trans, n, k;
  double a;
  const double *A;
  int32_t lda;
  double b;
  double *C;
  int32_t ldc;
  int32_t *status;
};

// Argument records of the parallel task bodies pgemmtask and psyrktask.
struct mathenv_pgemmrec {
  mathenv *env;
  cottont *pool;
  int32_t nthreads, order, transa, transb, m, n, k;
  double a;
  const double *A;
  int32_t lda;
  const double *B;
  int32_t ldb;
  double b;
  double *C;
  int32_t ldc;
  int32_t *status;
};

struct mathenv_psyrkrec {
  mathenv *env;
  cottont *pool;
  int32_t nthreads, order, uplo, trans, n, k;
  double a;
  const double *A;
  int32_t lda;
  double b;
  double *C;
  int32_t ldc;
  int32_t *status;
};

// The kernel table, in its fixed order (the comment gives the position).
struct mathenv_ops {
  // Memory (positions 1 to 9).
  int32_t (*ldim)(const mathenv *env, int32_t n);                                           // 1
  void *(*calloc8)(mathenv *env, const char *file, int32_t line, int64_t n);                // 2
  void *(*calloc8b)(mathenv *env, const char *file, int32_t line, int64_t n);               // 3
  void *(*alloc8)(mathenv *env, const char *file, int32_t line, int64_t n);                 // 4
  // pblock: address of the block pointer (of any pointer type).
  void (*free8)(mathenv *env, const char *file, int32_t line, void *pblock);                // 5
  // pslice: address of the slice pointer; size is not read.
  void (*slice)(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t size,
                void *buf, int64_t n, void *pslice);                                        // 6
  void (*slice2)(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t size,
                 void *buf, int64_t n, void *pslice);                                       // 7
  void (*slicemat)(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t size,
                   void *buf, int32_t rows, int32_t cols, void *pslice);                    // 8
  void (*slicemat2)(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t size,
                    void *buf, int32_t rows, int32_t cols, void *pslice);                   // 9
  void *empty10;                                                                            // 10
  // Status word (11 to 14).
  void (*atomicinit)(mathenv *env, int32_t count, int32_t *word);                           // 11
  int32_t (*atomicget)(mathenv *env, int32_t *word);                                        // 12
  int32_t (*atomictake)(mathenv *env, int32_t *word);                                       // 13
  int32_t (*atomicpeek)(mathenv *env, int32_t *word);                                       // 14
  // Vector kernels (15 to 47).
  void (*scalcopy)(int32_t n, double a, const double *x, int32_t incx, double *y,
                   int32_t incy);                                                           // 15
  void (*scalcopy64)(int64_t n, double a, const double *x, int64_t incx, double *y,
                     int64_t incy);                                                         // 16
  void (*axpy)(int32_t n, double a, const double *x, int32_t incx, double *y, int32_t incy);  // 17
  void (*axpy64)(int64_t n, double a, const double *x, int64_t incx, double *y,
                 int64_t incy);                                                             // 18
  void (*axpby)(int32_t n, double a, const double *x, int32_t incx, double b, double *y,
                int32_t incy);                                                              // 19
  void (*copy)(int32_t n, const double *x, int32_t incx, double *y, int32_t incy);          // 20
  void (*copy64)(int64_t n, const double *x, int64_t incx, double *y, int64_t incy);        // 21
  double (*dot)(int32_t n, const double *x, int32_t incx, const double *y, int32_t incy);   // 22
  double (*dot64)(int64_t n, const double *x, int64_t incx, const double *y, int64_t incy); // 23
  void (*fillvec64)(int64_t n, double a, double *x, int64_t incx);                          // 24
  int32_t (*isfinite64)(int64_t n, const double *x);                                        // 25
  double (*maxval)(mathenv *env, int32_t n, const double *x, int32_t incx);                 // 26
  double (*minval)(mathenv *env, int32_t n, const double *x, int32_t incx);                 // 27
  double (*amax)(int32_t n, const double *x, int32_t incx);                                 // 28
  double (*amax64)(int64_t n, const double *x, int64_t incx);                               // 29
  double (*asum)(int32_t n, const double *x, int32_t incx);                                 // 30
  double (*asum64)(int64_t n, const double *x, int64_t incx);                               // 31
  double (*nrm2)(int32_t n, const double *x, int32_t incx);                                 // 32
  double (*nrm2_64)(int64_t n, const double *x, int64_t incx);                              // 33
  void (*permvec)(mathenv *env, int32_t n, double *x, const int32_t *perm,
                  int32_t *status);                                                         // 34
  void (*permvec64)(mathenv *env, int64_t n, double *x, const int64_t *perm,
                    int32_t *status);                                                       // 35
  void (*scal)(int32_t n, double a, double *x, int32_t incx);                               // 36
  void (*scal64)(int64_t n, double a, double *x, int64_t incx);                             // 37
  int32_t (*sortasc)(mathenv *env, int32_t n, double *x);                                   // 38
  double (*sumval)(int32_t n, const double *x, int32_t incx);                               // 39
  double (*sumval64)(int64_t n, const double *x, int64_t incx);                             // 40
  double (*sumsq)(int32_t n, const double *x, int32_t incx);                                // 41
  double (*sumsq64)(int64_t n, const double *x, int64_t incx);                              // 42
  void (*swapentries)(int64_t i, int64_t j, double *x);                                     // 43
  void (*divvec)(int32_t n, double *x, int32_t incx, const double *y, int32_t incy);        // 44
  void (*mulvec)(int32_t n, double a, double *x, int32_t incx, const double *y,
                 int32_t incy);                                                             // 45
  void (*zerovec64)(int64_t n, double *x, int64_t incx);                                    // 46
  int32_t (*iszero64)(int64_t n, const double *x, int64_t incx);                            // 47
  // Dense matrices (48 to 59).
  void (*geaxpy)(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
                 const double *A, int32_t lda, double *B, int32_t ldb);                     // 48
  void (*gecopy)(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n,
                 const double *A, int32_t lda, double *B, int32_t ldb);                     // 49
  void (*tpunpack)(mathenv *env, int32_t mode, int32_t n, double a, const double *P,
                   double *A, int32_t lda);                                                 // 50
  void (*gemv)(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
               const double *A, int32_t lda, const double *x, int32_t incx, double b, double *y,
               int32_t incy);                                                               // 51
  void (*pgemv)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t trans,
                int32_t m, int32_t n, double a, const double *A, int32_t lda, const double *x,
                int32_t incx, double b, double *y, int32_t incy, void *unused);             // 52
  void (*symv)(int32_t n, double a, const double *A, int32_t lda, const double *x,
               int32_t incx, double b, double *y, int32_t incy);                            // 53
  void (*syr)(mathenv *env, int32_t order, int32_t uplo, int32_t n, double a, const double *x,
              int32_t incx, double *A, int32_t lda);                                        // 54
  void (*trsv)(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t diag,
               int32_t n, const double *A, int32_t lda, double *x, int32_t incx);           // 55
  void (*getrans)(mathenv *env, int32_t order, int32_t m, int32_t n, const double *A,
                  int32_t lda, double *B, int32_t ldb);                                     // 56
  void (*gezero)(mathenv *env, int32_t m, int32_t n, double *A, int32_t lda);               // 57
  void *empty58;                                                                            // 58
  void (*gemm)(mathenv *env, int32_t order, int32_t transa, int32_t transb, int32_t m,
               int32_t n, int32_t k, double a, const double *A, int32_t lda, const double *B,
               int32_t ldb, double b, double *C, int32_t ldc, int32_t *status);             // 59
  // Eigenvalues, singular values, factorizations and updates (60 to 69).
  void (*syevmin)(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
                  int32_t *status);                                                         // 60
  void (*syev)(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
               int32_t *status);                                                            // 61
  void (*gesdd)(mathenv *env, char jobz, int32_t m, int32_t n, double *A, int32_t lda,
                double *s, double *U, int32_t ldu, double *VT, int32_t ldvt,
                int32_t *status);                                                           // 62
  void (*potrf)(mathenv *env, int32_t uplo, int32_t n, double *A, int32_t lda,
                int32_t *status);                                                           // 63
  void (*syrk)(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k,
               double a, const double *A, int32_t lda, double b, double *C, int32_t ldc,
               int32_t *status);                                                            // 64
  void (*syrkargs)(void *rec);                                                              // 65
  void (*syrktrap)(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n,
                   int32_t k, int32_t l, double a, const double *A, int32_t lda, double *C,
                   int32_t ldc, int32_t *status);                                           // 66
  void (*syr2k)(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k,
                double a, const double *A, int32_t lda, const double *B, int32_t ldb, double b,
                double *C, int32_t ldc, int32_t *status);                                   // 67
  void (*trmm)(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans,
               int32_t diag, int32_t m, int32_t n, double a, const double *A, int32_t lda,
               double *B, int32_t ldb, int32_t *status);                                    // 68
  void (*trsm)(mathenv *env, int32_t order, int32_t side, int32_t uplo, int32_t trans,
               int32_t diag, int32_t m, int32_t n, double a, const double *A, int32_t lda,
               double *B, int32_t ldb, int32_t *status);                                    // 69
  // Parallel kernels on a cotton pool (70 to 79).
  void (*paxpy)(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, double a,
                const double *x, int64_t incx, double *y, int64_t incy);                    // 70
  double (*pdot)(mathenv *env, cottont *pool, int32_t nthreads, int64_t n, const double *x,
                 int64_t incx, const double *y, int64_t incy);                              // 71
  void (*pgemm)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t transa,
                int32_t transb, int32_t m, int32_t n, int32_t k, double a, const double *A,
                int32_t lda, const double *B, int32_t ldb, double b, double *C, int32_t ldc,
                int32_t *status);                                                           // 72
  void (*pgemmtask)(void *rec);                                                             // 73
  void (*ppotrf)(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                 double *A, int32_t lda, int32_t *status);                                  // 74
  void (*psyrk)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                int32_t trans, int32_t n, int32_t k, double a, const double *A, int32_t lda,
                double b, double *C, int32_t ldc, int32_t *status);                         // 75
  void (*psyrktask)(void *rec);                                                             // 76
  void (*psyrktrap)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t uplo,
                    int32_t trans, int32_t n, int32_t k, int32_t l, double a, const double *A,
                    int32_t lda, double b, double *C, int32_t ldc, int32_t *status);        // 77
  void (*ptrmm)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status);     // 78
  void (*ptrsm)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t side,
                int32_t uplo, int32_t trans, int32_t diag, int32_t m, int32_t n, double a,
                const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status);     // 79
  // Supernodal update kernels (80, 81).
  void (*trapadd)(mathenv *env, int32_t m, int32_t n, int32_t orderA, int32_t orderB, double a,
                  const double *A, int32_t lda, double *B, int32_t ldb, int32_t *status);   // 80
  void (*scattersub)(mathenv *env, int32_t n, int32_t k, int32_t orderS, double a,
                     int32_t orderT, const int32_t *idx, const double *S, int32_t lds,
                     double *T, int32_t ldt, int32_t *status);                              // 81
  // Sparse kernels (82 to 104).
  void (*axpyi)(int32_t n, double a, const double *x, const int32_t *idx, double *y);       // 82
  void (*axpyi64)(int64_t n, double a, const double *x, const int64_t *idx, double *y);     // 83
  double (*doti)(int32_t n, const double *x, const int32_t *idx, const double *y);          // 84
  double (*doti64)(int64_t n, const double *x, const int64_t *idx, const double *y);        // 85
  double (*dotsel)(int32_t n, const double *x, const double *y, const int32_t *idx);        // 86
  double (*amaxi)(int32_t n, const double *x, const int32_t *idx);                          // 87
  double (*asumi)(int32_t n, const double *x, const int32_t *idx);                          // 88
  double (*nrm2i)(int32_t n, const double *x, const int32_t *idx);                          // 89
  double (*nrm2i64)(int64_t n, const double *x, const int64_t *idx);                        // 90
  double (*sumsqi)(int32_t n, const double *x, const int32_t *idx);                         // 91
  double (*sumsqi64)(int64_t n, const double *x, const int64_t *idx);                       // 92
  void (*gthr)(int32_t n, const double *x, double *y, const int32_t *idx);                  // 93
  void (*gthr64)(int64_t n, const double *x, double *y, const int64_t *idx);                // 94
  void (*gthrz)(int32_t n, double *x, double *y, const int32_t *idx);                       // 95
  void (*gesel)(mathenv *env, int32_t l, int32_t c, int32_t mode, int32_t n,
                const int32_t *idx, int32_t trans, const double *A, int32_t lda, double *B,
                int32_t ldb);                                                               // 96
  void (*scali)(int32_t n, double a, double *x, const int32_t *idx);                        // 97
  void (*sctr)(int32_t n, const double *x, const int32_t *idx, double *y);                  // 98
  void (*zeroi)(int32_t n, double *x, const int32_t *idx);                                  // 99
  void (*csrtrans)(mathenv *env, int32_t p, int32_t q, const int32_t *counts,
                   const int64_t *starts, const int32_t *indices, const double *values,
                   int32_t *colcounts, int64_t *colstarts, int32_t *rowindices,
                   double *colvalues);                                                      // 100
  void (*csrmv)(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
                const int32_t *counts, const int64_t *starts, const int32_t *indices,
                const double *values, const double *x, double b, double *y);                // 101
  int32_t (*csrpart)(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t m,
                     int32_t n, const int32_t *counts, const int64_t *starts,
                     const int32_t *indices, mathenv_csrpart **handle);                     // 102
  int32_t (*pcsrmv)(mathenv *env, cottont *pool, mathenv_csrpart *handle, int32_t trans,
                    double a, const double *values, const double *x, double b,
                    double *y);                                                             // 103
  void (*csrpartfree)(mathenv *env, mathenv_csrpart **handle);                              // 104
  // Tridiagonal reduction and the summary (105, 106).
  int32_t (*sytrd)(mathenv *env, char uplo, int32_t n, double *A, int32_t lda, double *d,
                   double *e, double *tau);                                                 // 105
  void (*summary)(mathenv *env);                                                            // 106
};
static_assert(sizeof(mathenv_ops) == 106 * sizeof(void *), "the table has 106 positions");

struct mathenv {
  sysenv *sys;        // allocation, assertions, printing; not owned
  bufenv *buf;        // work buffers of the kernels; not owned
  int32_t alignment;  // slices and leading dimensions round to this many doubles (2)
  int32_t block;      // parallel kernels cut at multiples of this (8)
  // 1: the dense wrappers answer small calls with their plain forms
  // (smallblas) instead of the BLAS, which a process then opens only for
  // large ones. Off in the tables made here; a solver turns it on in a copy.
  int32_t smallforms;
  mathenv_ops ops;
};

// Partition of a row-compressed matrix into row chunks for pcsrmv.
struct mathenv_csrpart {
  cottont *pool;
  int32_t nthreads;
  int32_t order;
  int32_t m, n;
  const int32_t *counts;  // borrowed
  const int64_t *starts;  // borrowed
  const int32_t *indices; // borrowed
  int64_t nchunks;
  int32_t *bounds;        // nchunks + 1 row bounds; owned; NULL for column-major
};

// A table of the build the processor code of sys chooses; NULL when out of
// memory. Fatal when sys has no system information.
mathenv *mathenv_create(sysenv *sys, bufenv *buf);
// Frees the table (not its sysenv or bufenv) and sets the pointer to NULL; NULL does nothing.
void mathenv_free(mathenv **menv);
void mathenv_destroy(mathenv **menv);
// 1 when the processor code selects the build over the program's own BLAS stack.
int32_t mathenv_isbuildbcode(int32_t cpucode);
// 1 when the table is of that build.
int32_t mathenv_isbuildb(const mathenv *menv);

// Caller's side of the status-word protocol, and the writers' compare-and-swap.
void mathenv_failstatus(int32_t *status, int32_t code);

// Direct level-1 entries of the sparse stores.
double *mathenv_allocdbl(mathenv *menv, const char *path, int32_t line, int64_t n);
void mathenv_freedbl(mathenv *menv, const char *path, int32_t line, double **block);
int32_t mathenv_ld(const mathenv *menv, int32_t n);
void mathenv_clearflag(mathenv *menv, void *unused, int32_t *flag);
int32_t mathenv_readflag(mathenv *menv, int32_t *flag);
void mathenv_copy32(int32_t n, const double *x, int32_t incx, double *y, int32_t incy);
void mathenv_copy(int64_t n, const double *x, int64_t incx, double *y, int64_t incy);
void mathenv_fill(int64_t n, double *x, int64_t incx, double value);
// x[k] = old x[perm[k]]; sets the flag 0 -> 1 and leaves x unchanged when no
// work buffer can be had.
void mathenv_permute(mathenv *menv, int64_t n, double *x, const int64_t *perm, int32_t *flag);
// x = alpha x; alpha 0 stores zeros without reading x.
void mathenv_scal32(int32_t n, double *x, int32_t incx, double alpha);
void mathenv_scal(int64_t n, double *x, int64_t incx, double alpha);
void mathenv_zero(int64_t n, double *x, int64_t incx);
// Zeroes rows x cols of a column-major matrix with leading dimension ld.
void mathenv_zeromatrix(mathenv *menv, int32_t rows, int32_t cols, double *a, int32_t ld);
// Sparse level 1: y[idx[k]] += alpha val[k]; sum of val[k] x[idx[k]]; gather; scatter.
void mathenv_axpyi32(int32_t n, const double *val, const int32_t *idx, double *y, double alpha);
void mathenv_axpyi(int64_t n, const double *val, const int64_t *idx, double *y, double alpha);
double mathenv_doti32(int32_t n, const double *val, const int32_t *idx, const double *x);
double mathenv_doti(int64_t n, const double *val, const int64_t *idx, const double *x);
void mathenv_gthr32(int32_t n, const double *x, double *val, const int32_t *idx);
void mathenv_sctr32(int32_t n, const double *val, const int32_t *idx, double *y);

// Fills the own-code entries of the memory, status-word, vector and dense-copy
// families (everything the two builds share).
void mathenv_fillshared(mathenv_ops *ops);

#endif  // KOVRA_MATH_MATHENV_H
