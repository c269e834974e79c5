#include "optimize/optconic.h"

#include <algorithm>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/optimize/optconic";

int32_t optconic_barvarviol(sysenv *sys, bufenv *buf, mathenv *env, const int32_t *dims,
                            const double *packed, int32_t k, double scale, const int32_t *list,
                            double *viol) {
  if (k < 1) return 0;
  int64_t room = 0;
  for (int32_t i = 0; i < k; ++i) {
    const int32_t d = dims[list ? list[i] : i];
    viol[i] = 0.0;
    room = std::max(room, int64_t{d} * mathenv_ld(env, d));
  }
  room += 8 * int64_t{env->alignment};
  auto *work = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, static_cast<size_t>(room) * sizeof(double)));
  if (!work) return 1;
  // Offset of block j in packed: the packed lengths of the blocks before it.
  auto offset = [&](int32_t j) {
    int64_t off = 0;
    for (int32_t b = 0; b < j; ++b) off += int64_t{dims[b]} * (dims[b] + 1) / 2;
    return off;
  };
  int32_t result = 0;
  int64_t next = 0;  // offset of block i without a list
  for (int32_t i = 0; i < k && result == 0; ++i) {
    const int32_t j = list ? list[i] : i;
    const int32_t d = dims[j], ld = mathenv_ld(env, d);
    const int64_t off = list ? offset(j) : next;
    next += int64_t{d} * (d + 1) / 2;
    if (d < 1) continue;
    sysenv_assert(sys, kSrc, __LINE__, int64_t{d} * ld <= room);
    const double *P = packed + off;
    env->ops.tpunpack(env, MATHENV_NOTRANS, d, scale, P, work, ld);
    int32_t status = MATHENV_OK;
    if (d > 2) {
      env->ops.potrf(env, MATHENV_LOWER, d, work, ld, &status);
      if (status == MATHENV_OK) continue;
      if (status == MATHENV_ERR_SPACE) {
        result = 1;
        break;
      }
      status = MATHENV_OK;
      env->ops.tpunpack(env, MATHENV_NOTRANS, d, scale, P, work, ld);
    }
    double lambda = 0.0;
    env->ops.syevmin(env, MATHENV_LOWER, &lambda, d, work, ld, &status);
    if (status != MATHENV_OK) {
      result = status == MATHENV_ERR_SPACE ? 1 : 12;
      break;
    }
    viol[i] = std::max(0.0, -lambda);
  }
  bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&work));
  return result;
}
