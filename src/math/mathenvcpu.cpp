// The two builds of the dense-math table. Both run over the same BLAS, CBLAS
// and LAPACK stack; build B enlarges the eigensolver workspaces.
#include "math/mathenvcpu.h"

#include <mutex>

#include "cpub/cotton.h"
#include "cpub/intmath.h"
#include "cpub/sysenv.h"
#include "math/blasload.h"
#include "math/eig.h"
#include "math/mathenv_trapzoidal.h"
#include "math/pgemm.h"
#include "math/smallblas.h"
#include "math/potrf.h"
#include "math/psyrk.h"
#include "math/sparseblas.h"
#include "math/syrk.h"
#include "math/sytrd.h"
#include "math/trmm.h"
#include "math/trsm.h"

static const char *const kSrc = "src/math/mathenvcpu";

namespace {

// This entry and the dot entry below receive no mathenv, so they cannot consult smallforms and go
// straight to CBLAS whatever n is.
void op_axpy(int32_t n, double a, const double *x, int32_t incx, double *y, int32_t incy) {
  cblas_daxpy(n, a, x, incx, y, incy);
}

double op_dot(int32_t n, const double *x, int32_t incx, const double *y, int32_t incy) {
  return cblas_ddot(n, x, incx, y, incy);
}

// smallblas_gemv takes the table's option codes as they are, while CBLAS needs them translated, so
// the mapping happens on the second path alone.
void op_gemv(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
             const double *A, int32_t lda, const double *x, int32_t incx, double b, double *y,
             int32_t incy) {
  if (env->smallforms && smallblas_gemvfits(trans, m, n)) {
    smallblas_gemv(order, trans, m, n, a, A, lda, x, incx, b, y, incy);
    return;
  }
  cblas_dgemv(mathenvcpu_order(order), mathenvcpu_trans(trans), m, n, a, A, lda, x, incx, b, y,
              incy);
}

// Fixed to column-major order and the lower triangle, so the strict upper triangle of A is not
// referenced. Read row by row, the same memory is the upper triangle.
void op_symv(int32_t n, double a, const double *A, int32_t lda, const double *x, int32_t incx,
             double b, double *y, int32_t incy) {
  cblas_dsymv(CblasColMajor, CblasLower, n, a, A, lda, x, incx, b, y, incy);
}

void op_syr(mathenv *env, int32_t order, int32_t uplo, int32_t n, double a, const double *x,
            int32_t incx, double *A, int32_t lda) {
  if (env->smallforms && smallblas_level2fits(n)) {
    smallblas_syr(order, uplo, n, a, x, incx, A, lda);
    return;
  }
  cblas_dsyr(mathenvcpu_order(order), mathenvcpu_uplo(uplo), n, a, x, incx, A, lda);
}

// The solve overwrites the right-hand side x with the solution. With the unit code the diagonal is
// taken as ones and not read.
void op_trsv(mathenv *env, int32_t order, int32_t uplo, int32_t trans, int32_t diag, int32_t n,
             const double *A, int32_t lda, double *x, int32_t incx) {
  if (env->smallforms && smallblas_level2fits(n)) {
    smallblas_trsv(order, uplo, trans, diag, n, A, lda, x, incx);
    return;
  }
  cblas_dtrsv(mathenvcpu_order(order), mathenvcpu_uplo(uplo), mathenvcpu_trans(trans),
              mathenvcpu_diag(diag), n, A, lda, x, incx);
}

// The unnamed parameters keep the signature of the table entry; the wrapper uses neither, and
// every size goes to CBLAS.
void op_syr2k(mathenv *, int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k,
              double a, const double *A, int32_t lda, const double *B, int32_t ldb, double b,
              double *C, int32_t ldc, int32_t *) {
  cblas_dsyr2k(mathenvcpu_order(order), mathenvcpu_uplo(uplo), mathenvcpu_trans(trans), n, k, a,
               A, lda, B, ldb, b, C, ldc);
}

template <int32_t BuildB>
void fill(mathenv_ops *ops) {
  // The shared entries go in first, so an assignment below wins wherever both set the same entry.
  mathenv_fillshared(ops);
  ops->axpy = op_axpy;
  ops->dot = op_dot;
  ops->gemv = op_gemv;
  ops->pgemv = pgemm_pgemv;
  ops->symv = op_symv;
  ops->syr = op_syr;
  ops->trsv = op_trsv;
  ops->gemm = pgemm_gemm;
  // BuildB is a compile-time constant that decides this entry and the next; mathenvcpu_isbuildb
  // depends on the two syev functions being distinct.
  ops->syevmin = BuildB ? eig_syevmin_b : eig_syevmin_a;
  ops->syev = BuildB ? eig_syev_b : eig_syev_a;
  ops->gesdd = eig_gesdd;
  ops->potrf = potrf_potrf;
  ops->syrk = syrk_syrk;
  ops->syrkargs = syrk_syrkargs;
  ops->syrktrap = syrk_syrktrap;
  ops->syr2k = op_syr2k;
  ops->trmm = trmm_trmm;
  ops->trsm = trsm_trsm;
  ops->paxpy = pgemm_paxpy;
  ops->pdot = pgemm_pdot;
  ops->pgemm = pgemm_pgemm;
  ops->pgemmtask = pgemm_pgemmtask;
  ops->ppotrf = potrf_ppotrf;
  ops->psyrk = psyrk_psyrk;
  ops->psyrktask = psyrk_psyrktask;
  ops->psyrktrap = psyrk_psyrktrap;
  ops->ptrmm = trmm_ptrmm;
  ops->ptrsm = trsm_ptrsm;
  ops->trapadd = mathenv_trapzoidal_trapadd;
  ops->scattersub = mathenv_trapzoidal_scattersub;
  sparseblas_fill(ops);
  ops->sytrd = sytrd_sytrd;
}

}  // namespace

// The table stores sys and buf as plain pointers, and release frees through the stored sys, so sys
// must outlive the table.
mathenv *mathenvcpu_create(sysenv *sys, bufenv *buf, int32_t buildb) {
  static std::once_flag once;
  // Runs once per process and ahead of the allocation, so the thread setting is made even if that
  // allocation fails. Other threads creating a table meanwhile wait here.
  std::call_once(once, [] { mathenvcpu_setblasthreads(1); });
  auto *menv = sysenv_callocn<mathenv>(sys, kSrc, __LINE__, 1);
  if (!menv) return nullptr;
  menv->sys = sys;
  menv->buf = buf;
  menv->alignment = 2;
  menv->block = 8;
  if (buildb) {
    fill<1>(&menv->ops);
  } else {
    fill<0>(&menv->ops);
  }
  return menv;
}

// Reads sys out of the table before freeing it, then clears the caller's pointer; *menv must not
// be null. The build argument is ignored because both builds are allocated alike.
void mathenvcpu_release(mathenv **menv, int32_t) {
  sysenv_free((*menv)->sys, kSrc, __LINE__, *menv);
  *menv = nullptr;
}

// Recognises the build by the address of its syev entry, so replacing that entry in a filled table
// can change the answer.
int32_t mathenvcpu_isbuildb(const mathenv_ops *ops) { return ops->syev == eig_syev_b ? 1 : 0; }

int32_t mathenvcpu_setblasthreads(int32_t n) { return blasload_setthreads(n); }

// For example, 6 threads give 3 levels, since 2^3 = 8 is the first power of two that covers them;
// 1 thread gives 0.
int32_t mathenvcpu_splitlevels(const cottont *pool, int32_t nthreads) {
  if (nthreads < 1) return cotton_getsplitlevels(pool);
  return intmath_ceillog2(nthreads);
}
