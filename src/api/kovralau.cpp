// Exported dense linear algebra on an environment: flag and dimension checks,
// translation of the public flags into the kernel table's codes, one serial
// kernel call, and the status word turned into a response code. Nothing is
// reported on a stream: failures are only returned.
#include <kovra.h>

#include "api/kovra.h"
#include "api/kovraenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/api/kovralau";

namespace {

// A flag is 0 or 1, compared unsigned so that negative values fail too.
bool validflag(int32_t flag) { return static_cast<uint32_t>(flag) <= 1; }

// Maps KVR_TRANSPOSE_YES to the transposed code and anything else to the plain one, so validflag
// has to run first or a bad flag would pass as "not transposed".
int32_t transcode(int32_t flag) {
  return flag == KVR_TRANSPOSE_YES ? MATHENV_TRANS : MATHENV_NOTRANS;
}

int32_t uplocode(int32_t flag) { return flag == KVR_UPLO_UP ? MATHENV_UPPER : MATHENV_LOWER; }

// The back end rejects a leading dimension below 1 even for empty matrices.
int32_t ld(int32_t rows) { return rows > 1 ? rows : 1; }

// A status outside the three known ones, negative values included, becomes
// KVR_RES_ERR_LAU_UNKNOWN.
KVRrescode_enum mapstatus(int32_t status) {
  switch (static_cast<uint32_t>(status)) {
    case MATHENV_OK:
      return KVR_RES_OK;
    case MATHENV_ERR_SPACE:
      return KVR_RES_ERR_SPACE;
    case MATHENV_ERR_NOTPD:
      return KVR_RES_ERR_LAU_NOT_POSITIVE_DEFINITE;
    default:
      return KVR_RES_ERR_LAU_UNKNOWN;
  }
}

// Eigenvalues into w and, with vectors set, the eigenvectors over a.
KVRrescode_enum symeig(kvrenv_t env, int32_t uplo, int32_t n, const double *a, double *w,
                       double *vectors) {
  // The check receives the address of env, so the code afterwards must use env as it was left, not
  // a copy taken earlier.
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (!validflag(uplo)) return KVR_RES_ERR_LAU_ARG_UPLO;
  // An empty matrix is a success that touches neither w nor vectors. The flag is checked before
  // this, so a bad uplo is an error even for n = 0.
  if (n <= 0) return KVR_RES_OK;
  mathenv *m = env->math;
  int32_t status;
  m->ops.atomicinit(m, 1, &status);
  // The product is formed in 64 bits: n = 50000 needs 2500000000 entries, which no longer fits in
  // 32 bits.
  auto *work = static_cast<double *>(
      m->ops.calloc8(m, kSrc, __LINE__, static_cast<int64_t>(n) * static_cast<int64_t>(n)));
  if (!work) return KVR_RES_ERR_SPACE;
  m->ops.syev(m, uplocode(uplo), a, work, w, n, &status);
  // The kernel writes to work, not to a, and the result is copied only afterwards. That is what
  // lets KVR_syevd pass the same array as input and as destination.
  if (vectors)
    m->ops.gecopy(m, MATHENV_COLMAJOR, MATHENV_NOTRANS, n, n, work, n, vectors, n);
  m->ops.free8(m, kSrc, __LINE__, &work);
  // The status lives in a local variable, so it can still be read after the work array is freed.
  return mapstatus(m->ops.atomicget(m, &status));
}

}  // namespace

// Both vectors are walked with stride 1, and n goes to the kernel as given. The kernel has no
// status argument, so success depends on the environment check alone.
KVRrescode_enum KVR_axpy(kvrenv_t env, int32_t n, double alpha, const double *x, double *y) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  env->math->ops.axpy(n, alpha, x, 1, y, 1);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_dot(kvrenv_t env, int32_t n, const double *x, const double *y,
                        double *xty) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  *xty = env->math->ops.dot(n, x, 1, y, 1);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_gemv(kvrenv_t env, int32_t transa, int32_t m, int32_t n, double alpha,
                         const double *a, const double *x, double beta, double *y) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (!validflag(transa)) return KVR_RES_ERR_LAU_ARG_TRANSA;
  if (m < 0) return KVR_RES_ERR_LAU_ARG_M;
  if (n < 0) return KVR_RES_ERR_LAU_ARG_N;
  mathenv *me = env->math;
  // The leading dimension is that of a as stored, m rows, whatever transa says. This kernel takes
  // no status word, so the call succeeds once the arguments pass.
  me->ops.gemv(me, MATHENV_COLMAJOR, transcode(transa), m, n, alpha, a, ld(m), x, 1, beta, y, 1);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_gemm(kvrenv_t env, int32_t transa, int32_t transb, int32_t m, int32_t n,
                         int32_t k, double alpha, const double *a, const double *b, double beta,
                         double *c) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (!validflag(transa)) return KVR_RES_ERR_LAU_ARG_TRANSA;
  if (!validflag(transb)) return KVR_RES_ERR_LAU_ARG_TRANSB;
  if (m < 0) return KVR_RES_ERR_LAU_ARG_M;
  if (n < 0) return KVR_RES_ERR_LAU_ARG_N;
  if (k < 0) return KVR_RES_ERR_LAU_ARG_K;
  mathenv *me = env->math;
  int32_t status;
  me->ops.atomicinit(me, 1, &status);
  // The leading dimension follows the stored shape. For transa set with m = 2 and k = 5, a is
  // stored as 5 by 2 and lda is 5; without the transpose it is 2 by 5 and lda is 2. For b the same
  // choice is between k and n.
  const int32_t lda = ld(transa == KVR_TRANSPOSE_NO ? m : k);
  const int32_t ldb = ld(transb == KVR_TRANSPOSE_NO ? k : n);
  me->ops.gemm(me, MATHENV_COLMAJOR, transcode(transa), transcode(transb), m, n, k, alpha, a, lda,
               b, ldb, beta, c, ld(m), &status);
  return mapstatus(me->ops.atomicget(me, &status));
}

KVRrescode_enum KVR_syrk(kvrenv_t env, int32_t uplo, int32_t trans, int32_t n, int32_t k,
                         double alpha, const double *a, double beta, double *c) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (!validflag(uplo)) return KVR_RES_ERR_LAU_ARG_UPLO;
  if (!validflag(trans)) return KVR_RES_ERR_LAU_ARG_TRANS;
  if (n < 0) return KVR_RES_ERR_LAU_ARG_N;
  if (k < 0) return KVR_RES_ERR_LAU_ARG_K;
  mathenv *me = env->math;
  int32_t status;
  me->ops.atomicinit(me, 1, &status);
  // Without transpose a is stored as n by k, with transpose as k by n; c is n by n in both cases.
  const int32_t lda = ld(trans == KVR_TRANSPOSE_NO ? n : k);
  me->ops.syrk(me, MATHENV_COLMAJOR, uplocode(uplo), transcode(trans), n, k, alpha, a, lda, beta,
               c, ld(n), &status);
  return mapstatus(me->ops.atomicget(me, &status));
}

KVRrescode_enum KVR_potrf(kvrenv_t env, int32_t uplo, int32_t n, double *a) {
  // The flag is judged before the environment check's result.
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (!validflag(uplo)) return KVR_RES_ERR_LAU_ARG_UPLO;
  if (r != KVR_RES_OK) return r;
  if (n <= 0) return KVR_RES_OK;
  mathenv *me = env->math;
  int32_t status;
  me->ops.atomicinit(me, 1, &status);
  // The matrix is factorized in place. n serves as the leading dimension directly, since the
  // return above has already dealt with values below 1.
  me->ops.potrf(me, uplocode(uplo), n, a, n, &status);
  return mapstatus(me->ops.atomicget(me, &status));
}

KVRrescode_enum KVR_syevd(kvrenv_t env, int32_t uplo, int32_t n, double *a, double *w) {
  // Passes a twice, so the eigenvectors replace the input matrix.
  return symeig(env, uplo, n, a, w, a);
}

KVRrescode_enum KVR_syeig(kvrenv_t env, int32_t uplo, int32_t n, const double *a, double *w) {
  // With a null destination the eigenvectors are dropped; a stays as it was and only w is filled.
  return symeig(env, uplo, n, a, w, nullptr);
}
