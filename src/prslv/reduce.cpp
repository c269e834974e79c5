#include "prslv/reduce.h"

#include "cpub/sysenv.h"
#include "optimize/afcoco.h"

static const char *const kSrc = "src/prslv/reduce";

int64_t reduce_accsize(prslv_ctx *ctx, int64_t k) {
  const afcoco *acc = ctx->afcoco;
  switch (acc->type[k]) {
    case AFCOCO_TYPE_QUAD: return 1;
    case AFCOCO_TYPE_RQUAD: return 2;
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_DPOW:
      sysenv_assert(ctx->sys, kSrc, __LINE__, acc->par[k] != nullptr);
      return acc->par[k]->n;
    case AFCOCO_TYPE_PGM:
    case AFCOCO_TYPE_DGM: return acc->n[k] - 1;
    default: sysenv_assert(ctx->sys, kSrc, __LINE__, 0); return 0;
  }
}

void reduce_checkaccstatus(const char *, int32_t, prslv_ctx *ctx, int32_t activeonly,
                           const int32_t *statusacc, const int64_t *start) {
  const afcoco *acc = ctx->afcoco;
  if (!acc) return;
  for (int64_t k = 0; k < acc->num; ++k) {
    if (activeonly && !afcoco_isactive(acc, k)) continue;
    const int64_t count = acc->type[k] > AFCOCO_TYPE_FREE ? 1 : acc->n[k];
    for (int64_t t = 0; t < count; ++t) {
      const int32_t v = statusacc[start[k] + t];
      if (v > 10)
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "accidx: %ld statusacc: %d t: %d",
                     static_cast<long>(k), v, static_cast<int>(t));
    }
  }
}
