#pragma once
// The LAPACKE routines the dense kernels use, opened on their first call
// instead of at load time: a process that never needs a dense eigen, singular
// value or Cholesky factorization (most linear problems) does not pay for
// loading LAPACKE and the LAPACK library under it. The routines keep their
// LAPACKE names and prototypes (lapacke.h), so callers include lapacke.h as
// before; lapackload.cpp defines them as forwarders. While the library cannot
// be opened each answers LAPACK_WORK_MEMORY_ERROR.
#include <cstdint>

// 1 when LAPACKE is (or could now be) opened, else 0.
int32_t lapackload_available();

// LAPACK's unblocked bidiagonal reduction (no LAPACKE form), for the last
// columns of a blocked reduction of our own. Answers 0 (and does nothing)
// while LAPACK cannot be opened, else 1.
int32_t lapackload_dgebd2(int32_t m, int32_t n, double *a, int32_t lda, double *d, double *e,
                          double *tauq, double *taup, double *work, int32_t *info);
