#include "math/sytrd.h"

#include <lapacke.h>

#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/math/sytrd";

int32_t sytrd_sytrd(mathenv *env, char uplo, int32_t n, double *A, int32_t lda, double *d,
                    double *e, double *tau) {
  // The workspace is ours, so that the back end's only failure left is an
  // argument error (and NaN entries are not rejected as one).
  double wq = 0.0;
  lapack_int info = LAPACKE_dsytrd_work(LAPACK_COL_MAJOR, uplo, n, A, lda, d, e, tau, &wq, -1);
  if (info == 0) {
    const int64_t lwork = static_cast<int64_t>(wq) > 1 ? static_cast<int64_t>(wq) : 1;
    auto *work = static_cast<double *>(env->ops.alloc8(env, kSrc, __LINE__, lwork));
    if (!work) return 1;
    info = LAPACKE_dsytrd_work(LAPACK_COL_MAJOR, uplo, n, A, lda, d, e, tau, work,
                               static_cast<lapack_int>(lwork));
    env->ops.free8(env, kSrc, __LINE__, &work);
  }
  sysenv_assert(env->sys, kSrc, __LINE__, info == 0);
  return 0;
}
