// The two builds of the dense-math table: creation, release, the back-end
// wrappers that run on the calling thread, and the translation of the table's
// option codes into the back end's.
#ifndef KOVRA_MATH_MATHENVCPU_H
#define KOVRA_MATH_MATHENVCPU_H

#include <cblas.h>

#include <cstdint>

#include "math/mathenv.h"

struct sysenv;
struct bufenv;
struct cottont;

// Allocates and fills a table of build B (buildb = 1, the program's own BLAS
// stack) or A; NULL when out of memory.
mathenv *mathenvcpu_create(sysenv *sys, bufenv *buf, int32_t buildb);
void mathenvcpu_release(mathenv **menv, int32_t buildb);
int32_t mathenvcpu_isbuildb(const mathenv_ops *ops);

// Threads of the BLAS back end's own pool (all parallelism of the library is
// on cotton: the tables keep it at 1), applied when the back end is opened if
// it is not yet (blasload). Returns 0 when the back end has no such setting.
int32_t mathenvcpu_setblasthreads(int32_t n);

// Halving levels of a parallel split: the pool's when nthreads < 1, else
// ceil(log2(nthreads)).
int32_t mathenvcpu_splitlevels(const cottont *pool, int32_t nthreads);

inline CBLAS_ORDER mathenvcpu_order(int32_t code) {
  return code == MATHENV_COLMAJOR ? CblasColMajor : CblasRowMajor;
}
inline CBLAS_TRANSPOSE mathenvcpu_trans(int32_t code) {
  return code == MATHENV_TRANS ? CblasTrans : CblasNoTrans;
}
inline CBLAS_UPLO mathenvcpu_uplo(int32_t code) {
  return code == MATHENV_LOWER ? CblasLower : CblasUpper;
}
inline CBLAS_SIDE mathenvcpu_side(int32_t code) {
  return code == MATHENV_LEFT ? CblasLeft : CblasRight;
}
inline CBLAS_DIAG mathenvcpu_diag(int32_t code) {
  return code == MATHENV_UNIT ? CblasUnit : CblasNonUnit;
}

#endif  // KOVRA_MATH_MATHENVCPU_H
