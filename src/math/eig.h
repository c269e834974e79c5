// Symmetric eigenvalues and singular values: the back end's solvers with their
// workspaces, and an iteration of our own for 3 x 3 matrices. The _a and _b
// forms belong to the two builds (b enlarges the real workspace).
#ifndef KOVRA_MATH_EIG_H
#define KOVRA_MATH_EIG_H

#include <cstdint>

struct mathenv;
struct cottont;

void eig_syevmin_a(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
                   int32_t *status);
void eig_syevmin_b(mathenv *env, int32_t uplo, double *out, int32_t n, double *A, int32_t lda,
                   int32_t *status);
void eig_syev_a(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
                int32_t *status);
void eig_syev_b(mathenv *env, int32_t uplo, const double *A, double *V, double *w, int32_t n,
                int32_t *status);
void eig_gesdd(mathenv *env, char jobz, int32_t m, int32_t n, double *A, int32_t lda, double *s,
               double *U, int32_t ldu, double *VT, int32_t ldvt, int32_t *status);

// Singular values (decreasing, into s) and right singular vectors (the rows
// of VT, n x n) of the square column-major A (leading dimension n,
// destroyed): bidiagonal reduction, divide and conquer on the bidiagonal,
// and the right reflectors applied to its right vectors only. work holds
// eig_rightsvdwork(n) doubles (the integer workspace among them). The
// reduction's trailing updates and the back transformation run on nt
// threads of the pool (none: serial): the serial result to rounding, and the
// same bit for bit on every call at one count. Returns the LAPACK info:
// 0 on success.
int64_t eig_rightsvdwork(int32_t n);
int32_t eig_rightsvd(mathenv *env, int32_t n, double *A, double *s, double *VT, double *work,
                     cottont *pool, int32_t nt);

// Eigenvalues (ascending, into w) and eigenvectors (the columns of Z, n x n)
// of the symmetric n x n matrix whose lower triangle is in the column-major
// A (leading dimension n, destroyed): tridiagonal reduction (from order 400
// on a team of nt threads of the pool, at most one per pool thread, else the
// back end's), divide and conquer on the tridiagonal, and the reflectors
// applied to the vectors by blocks in column tiles on nt threads of the pool
// (none: the back end's serial application below order 256, one tile from
// there on). The result is the same bit for bit on every call at one count,
// and the serial one to rounding at other counts. With spread > 0, returns
// -1 before the vectors are formed when w[0] is not above spread w[n-1].
// work holds eig_symeigwork(n) doubles (the integer workspace among them).
// Returns the LAPACK info otherwise: 0 on success.
int64_t eig_symeigwork(int32_t n);
int32_t eig_symeig(mathenv *env, int32_t n, double *A, double *w, double *Z, double *work,
                   cottont *pool, int32_t nt, double spread);

// The smallest eigenvalue of the symmetric matrix whose lower triangle is in
// the column-major A (order n, leading dimension n) into *out, by the
// tridiagonal reduction on a team of nt threads of the pool and bisection:
// 1 when done (A spent); 0, A intact, when it does not apply (no pool or
// threads, an order below 400, or no workspace), for the back end's driver
// instead; -1 when the reduced matrix is not finite or too large for the
// bisection (A spent, nothing written). The same bit for bit on every call
// at one count, and the driver's value to rounding.
int32_t eig_symmin(mathenv *env, int32_t n, double *A, double *out, cottont *pool, int32_t nt);

// An upper bound on the smallest eigenvalue of the symmetric n x n matrix
// whose lower triangle is in the column-major A (leading dimension lda,
// left intact): the smallest Ritz value of a Lanczos run with full
// reorthogonalization from a fixed start, at most kmax steps. Returns 1 once
// the value has settled (a change of at most 1e-11 max(|theta|, 1) over five
// steps, or an invariant subspace), else 0; *theta is written either way.
// work holds eig_lanczosminwork(n, kmax) doubles. From order 400 each step
// runs on a team of nt threads of the pool, at most eight and one per pool
// thread (none, or nt < 2: on the caller, with the back end's products). The result is the same bit for bit on
// every call with the same data and count, and the serial one to rounding.
int64_t eig_lanczosminwork(int32_t n, int32_t kmax);
int32_t eig_lanczosmin(mathenv *env, int32_t n, const double *A, int32_t lda, int32_t kmax,
                       double *theta, double *work, cottont *pool, int32_t nt);

// The 3 x 3 iteration on the triangle uplo of the column-major A (leading
// dimension lda): eigenvalues in the order it leaves them, and the
// eigenvectors as the columns of V (3 x 3, leading dimension 3) when V is not
// NULL. Returns 1 when it converged within its 20 steps.
int32_t eig_sym3(int32_t uplo, const double *A, int32_t lda, double *w, double *V);

#endif  // KOVRA_MATH_EIG_H
