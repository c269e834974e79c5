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

// Pieces of LAPACK's tridiagonal divide and conquer (dlaed2, dlaed4, dlamrg;
// Fortran indices, from 1): deflation of a merge, one root of its secular
// equation, and the permutation merging two sorted lists. Each answers the
// routine's info, or -1 while LAPACK cannot be opened.
int32_t lapackload_dlaed2(int32_t *k, int32_t n, int32_t n1, double *d, double *q, int32_t ldq,
                          int32_t *indxq, double *rho, double *z, double *dlamda, double *w,
                          double *q2, int32_t *indx, int32_t *indxc, int32_t *indxp,
                          int32_t *coltyp);
int32_t lapackload_dlaed4(int32_t n, int32_t i, const double *d, const double *z, double *delta,
                          double rho, double *dlam);
int32_t lapackload_dlamrg(int32_t n1, int32_t n2, const double *a, int32_t dtrd1, int32_t dtrd2,
                          int32_t *index);
