/*
 * Binds LAPACK at run time and gives callers ordinary functions to call. A call goes through a
 * function-local static pointer, looked up on first use in the handle that library() shares
 * between them and reused afterwards; a null pointer turns into an error answer instead of a jump
 * to address zero. Two kinds of entry stand side by side: the lapackload_ wrappers call Fortran
 * symbols, which take their scalars by address, and the LAPACKE_ functions pass their arguments on
 * unchanged. Neither kind needs a set-up call first.
 */
#include "math/lapackload.h"

#include <lapacke.h>

#include <type_traits>

#include "cpub/dynload.h"
#include "math/blasload.h"

#ifndef KOVRA_LAPACKE_SONAME
// The guard lets a build name another library file on the compiler command line; the plain name in
// library() stays the same either way.
#define KOVRA_LAPACKE_SONAME "liblapacke.so"
#endif

namespace {

// LAPACKE, opened once (thread-safe static initialisation); NULL when it
// cannot be. The BLAS under it is opened first, the way blasload opens it,
// so that it loads with its thread setting.
void *library() {
  // The static keeps a failed open just as it keeps a good one: after a NULL the process does not
  // try again, and the forwarders go on answering with their error.
  static void *const handle = [] {
    blasload_library();
    return dynload_open(KOVRA_LAPACKE_SONAME, "liblapacke.so");
  }();
  return handle;
}

}  // namespace

// Each forwarder looks its routine up once.
#define LAPACKLOAD_FORWARD(name, ...)                                   \
  static auto *const fn = dynload_sym<decltype(::name)>(library(), #name); \
  return fn ? fn(__VA_ARGS__) : LAPACK_WORK_MEMORY_ERROR

// Asking is not free the first time: it opens the BLAS and LAPACKE if nothing has done so yet.
// Later calls only test the kept handle.
int32_t lapackload_available() { return library() ? 1 : 0; }

// The Fortran routine, reached through LAPACKE's own dependency on LAPACK.
typedef void (*dgebd2fn)(const lapack_int *, const lapack_int *, double *, const lapack_int *,
                         double *, double *, double *, double *, double *, lapack_int *);

// When the symbol is missing, *info is left unwritten, so a caller must look at the return value
// before it reads info.
int32_t lapackload_dgebd2(int32_t m, int32_t n, double *a, int32_t lda, double *d, double *e,
                          double *tauq, double *taup, double *work, int32_t *info) {
  // dynload_sym is given a function type, and dgebd2fn is a pointer type, hence remove_pointer_t.
  // The typedefs further down name function types directly and need no such step.
  static auto *const fn = dynload_sym<std::remove_pointer_t<dgebd2fn>>(library(), "dgebd2_");
  if (!fn) return 0;
  const lapack_int mm = m, nn = n, la = lda;
  lapack_int in = 0;
  fn(&mm, &nn, a, &la, d, e, tauq, taup, work, &in);
  *info = in;
  return 1;
}

// The pieces of LAPACK's tridiagonal divide and conquer that a merge of our
// own calls (deflation, one root of the secular equation, a merge of two
// sorted lists).
typedef void dlaed2fn(lapack_int *, const lapack_int *, const lapack_int *, double *, double *,
                      const lapack_int *, lapack_int *, double *, double *, double *, double *,
                      double *, lapack_int *, lapack_int *, lapack_int *, lapack_int *,
                      lapack_int *);
typedef void dlaed4fn(const lapack_int *, const lapack_int *, const double *, const double *,
                      double *, const double *, double *, lapack_int *);
typedef void dlamrgfn(const lapack_int *, const lapack_int *, const double *, const lapack_int *,
                      const lapack_int *, lapack_int *);

// On -1 for a missing routine *k keeps its old value. LAPACK also uses negative info values for
// bad arguments, so -1 alone does not tell the two cases apart.
int32_t lapackload_dlaed2(int32_t *k, int32_t n, int32_t n1, double *d, double *q, int32_t ldq,
                          int32_t *indxq, double *rho, double *z, double *dlamda, double *w,
                          double *q2, int32_t *indx, int32_t *indxc, int32_t *indxp,
                          int32_t *coltyp) {
  // The caller's int32_t arrays (indxq, indx, indxc, indxp, coltyp) go to Fortran as lapack_int
  // arrays without a copy. With 64-bit LAPACK integers the routine would read and write past their
  // ends, so such a build must stop here.
  static_assert(sizeof(lapack_int) == sizeof(int32_t), "32-bit LAPACK integers");
  static auto *const fn = dynload_sym<dlaed2fn>(library(), "dlaed2_");
  if (!fn) return -1;
  const lapack_int nn = n, nn1 = n1, ld = ldq;
  lapack_int kk = 0, info = 0;
  fn(&kk, &nn, &nn1, d, q, &ld, indxq, rho, z, dlamda, w, q2, indx, indxc, indxp, coltyp, &info);
  *k = kk;
  return info;
}

// The root index i counts from 1 to n. A positive info is LAPACK's report that the root iteration
// failed.
int32_t lapackload_dlaed4(int32_t n, int32_t i, const double *d, const double *z, double *delta,
                          double rho, double *dlam) {
  static auto *const fn = dynload_sym<dlaed4fn>(library(), "dlaed4_");
  if (!fn) return -1;
  const lapack_int nn = n, ii = i;
  lapack_int info = 0;
  fn(&nn, &ii, d, z, delta, &rho, dlam, &info);
  return info;
}

// The strides tell the direction of each list: 1 for ascending, -1 for descending. With n1 = n2 =
// 2, a = {1, 4, 2, 3} and both strides 1, index becomes {1, 3, 4, 2}, positions in a counted from
// 1. The routine has no info argument, so success is a plain 0.
int32_t lapackload_dlamrg(int32_t n1, int32_t n2, const double *a, int32_t dtrd1, int32_t dtrd2,
                          int32_t *index) {
  static auto *const fn = dynload_sym<dlamrgfn>(library(), "dlamrg_");
  if (!fn) return -1;
  const lapack_int a1 = n1, a2 = n2, s1 = dtrd1, s2 = dtrd2;
  fn(&a1, &a2, a, &s1, &s2, index);
  return 0;
}

// This definition carries the library routine's own name. Inside the macro that name serves only
// for its type and as the text of the symbol; the call itself goes through fn, so the forwarder
// does not call itself.
lapack_int LAPACKE_dbdsdc_work(int matrix_layout, char uplo, char compq, lapack_int n, double *d,
                               double *e, double *u, lapack_int ldu, double *vt, lapack_int ldvt,
                               double *q, lapack_int *iq, double *work, lapack_int *iwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dbdsdc_work, matrix_layout, uplo, compq, n, d, e, u, ldu, vt, ldvt,
                     q, iq, work, iwork);
}

// A workspace query (lwork = -1) is forwarded like any other call. If the library is missing,
// work[0] is not written, so the return value has to be checked before a size is read from it.
lapack_int LAPACKE_dgebrd_work(int matrix_layout, lapack_int m, lapack_int n, double *a,
                               lapack_int lda, double *d, double *e, double *tauq, double *taup,
                               double *work, lapack_int lwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dgebrd_work, matrix_layout, m, n, a, lda, d, e, tauq, taup, work,
                     lwork);
}

lapack_int LAPACKE_dgesdd_work(int matrix_layout, char jobz, lapack_int m, lapack_int n, double *a,
                               lapack_int lda, double *s, double *u, lapack_int ldu, double *vt,
                               lapack_int ldvt, double *work, lapack_int lwork, lapack_int *iwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dgesdd_work, matrix_layout, jobz, m, n, a, lda, s, u, ldu, vt, ldvt,
                     work, lwork, iwork);
}

lapack_int LAPACKE_dgesvd_work(int matrix_layout, char jobu, char jobvt, lapack_int m,
                               lapack_int n, double *a, lapack_int lda, double *s, double *u,
                               lapack_int ldu, double *vt, lapack_int ldvt, double *work,
                               lapack_int lwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dgesvd_work, matrix_layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vt,
                     ldvt, work, lwork);
}

lapack_int LAPACKE_dlarfg_work(lapack_int n, double *alpha, double *x, lapack_int incx,
                               double *tau) {
  LAPACKLOAD_FORWARD(LAPACKE_dlarfg_work, n, alpha, x, incx, tau);
}

lapack_int LAPACKE_dormbr_work(int matrix_layout, char vect, char side, char trans, lapack_int m,
                               lapack_int n, lapack_int k, const double *a, lapack_int lda,
                               const double *tau, double *c, lapack_int ldc, double *work,
                               lapack_int lwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dormbr_work, matrix_layout, vect, side, trans, m, n, k, a, lda, tau, c,
                     ldc, work, lwork);
}

// Here a query concerns two arrays, with sizes returned in work[0] and iwork[0]; both stay
// unwritten when the forwarder has no routine to call.
lapack_int LAPACKE_dstedc_work(int matrix_layout, char compz, lapack_int n, double *d, double *e,
                               double *z, lapack_int ldz, double *work, lapack_int lwork,
                               lapack_int *iwork, lapack_int liwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dstedc_work, matrix_layout, compz, n, d, e, z, ldz, work, lwork, iwork,
                     liwork);
}

lapack_int LAPACKE_dormtr_work(int matrix_layout, char side, char uplo, char trans, lapack_int m,
                               lapack_int n, const double *a, lapack_int lda, const double *tau,
                               double *c, lapack_int ldc, double *work, lapack_int lwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dormtr_work, matrix_layout, side, uplo, trans, m, n, a, lda, tau, c,
                     ldc, work, lwork);
}

// A positive return means that the leading minor of that order is not positive definite.
// LAPACK_WORK_MEMORY_ERROR is negative, so a missing library cannot be mistaken for an indefinite
// matrix.
lapack_int LAPACKE_dpotrf_work(int matrix_layout, char uplo, lapack_int n, double *a,
                               lapack_int lda) {
  LAPACKLOAD_FORWARD(LAPACKE_dpotrf_work, matrix_layout, uplo, n, a, lda);
}

lapack_int LAPACKE_dsyevd_work(int matrix_layout, char jobz, char uplo, lapack_int n, double *a,
                               lapack_int lda, double *w, double *work, lapack_int lwork,
                               lapack_int *iwork, lapack_int liwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dsyevd_work, matrix_layout, jobz, uplo, n, a, lda, w, work, lwork,
                     iwork, liwork);
}

lapack_int LAPACKE_dsyevr_work(int matrix_layout, char jobz, char range, char uplo, lapack_int n,
                               double *a, lapack_int lda, double vl, double vu, lapack_int il,
                               lapack_int iu, double abstol, lapack_int *m, double *w, double *z,
                               lapack_int ldz, lapack_int *isuppz, double *work, lapack_int lwork,
                               lapack_int *iwork, lapack_int liwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dsyevr_work, matrix_layout, jobz, range, uplo, n, a, lda, vl, vu, il,
                     iu, abstol, m, w, z, ldz, isuppz, work, lwork, iwork, liwork);
}

lapack_int LAPACKE_dsytrd_work(int matrix_layout, char uplo, lapack_int n, double *a,
                               lapack_int lda, double *d, double *e, double *tau, double *work,
                               lapack_int lwork) {
  LAPACKLOAD_FORWARD(LAPACKE_dsytrd_work, matrix_layout, uplo, n, a, lda, d, e, tau, work, lwork);
}
