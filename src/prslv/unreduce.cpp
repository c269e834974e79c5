/*
 * Brackets postsolve: one routine lends out pool copies of the context's reduced problem and
 * starts the stack walk, another returns them to the same pool, and a third overwrites the
 * context's arrays with the saved originals. Set-up reads those arrays and walks the stack, so it
 * has to run before unreduce_release, which replaces the former and empties the latter.
 */
#include "prslv/unreduce.h"

#include <algorithm>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/unreduce";

namespace {

template <typename T>
bool copyof(prslv_ctx *ctx, int64_t n, const T *src, T **dst) {
  *dst = static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, n * sizeof(T)));
  if (!*dst) return false;
  if (n > 0) std::copy_n(src, n, *dst);
  return true;
}

}  // namespace

int32_t prslv_postsetup(prslv_ctx *ctx, int32_t solsta, double *cfix, double **pcc, double **pcx,
                        int32_t **pbkc, double **pblc, double **pbuc, int32_t **pbkx,
                        double **pblx, double **pbux, double *primalscale, double *dualscale) {
  // The out-pointers are cleared before the first request, so after a failure part way
  // prslv_postrelease can tell buffers obtained from those never requested.
  const int64_t m = ctx->numcon, n = ctx->numvar;
  *pcc = *pcx = *pblc = *pbuc = *pblx = *pbux = nullptr;
  *pbkc = *pbkx = nullptr;
  // The chain stops at the first failure, leaving cfix and both factors unwritten and the walk
  // unstarted.
  if (!copyof(ctx, m, ctx->bkc, pbkc) || !copyof(ctx, m, ctx->blc, pblc) ||
      !copyof(ctx, m, ctx->buc, pbuc) || !copyof(ctx, m, ctx->cc, pcc) ||
      !copyof(ctx, n, ctx->bkx, pbkx) || !copyof(ctx, n, ctx->blx, pblx) ||
      !copyof(ctx, n, ctx->bux, pbux) || !copyof(ctx, n, ctx->cx, pcx))
    return 1;
  *cfix = ctx->cfix;
  *primalscale = *dualscale = 0.0;
  // Both factors start at 0 and a case only raises what it needs: status 2 ends with primalscale
  // 1, dualscale 0.
  switch (solsta) {
    case 0: case 1: case 4: *primalscale = *dualscale = 1.0; break;
    case 2: *primalscale = 1.0; break;
    case 3: *dualscale = 1.0; break;
    case 5: case 6: case 7: case 8: break;  // certificates are homogeneous
    default: sysenv_fatal(ctx->sys, kSrc, __LINE__, "prslv_postsetup solsta=%d", solsta);
  }
  prslv_startpop(ctx);
  return 0;
}

void prslv_postrelease(prslv_ctx *ctx, double **pcc, double **pcx, int32_t **pbkc, double **pblc,
                       double **pbuc, int32_t **pbkx, double **pblx, double **pbux) {
  for (double **p : {pcc, pcx, pblc, pbuc, pblx, pbux})
    if (p && *p) bufenv_release(kSrc, __LINE__, ctx->bufenv, p);
  for (int32_t **p : {pbkc, pbkx})
    if (p && *p) bufenv_release(kSrc, __LINE__, ctx->bufenv, p);
}

void unreduce_release(const prslv_param *, prslv_ctx *ctx) {
  const int64_t m = ctx->numcon, n = ctx->numvar;
  ctx->cfix = ctx->orgcfix;
  // One block holds three runs of m, then three of n; with m = 2 and n = 3, cx starts at 6 and bux
  // at 12. The loop order must match this layout.
  if (const double *v = ctx->orgval) {
    for (double *dst : {ctx->cc, ctx->blc, ctx->buc}) {
      if (m > 0) std::copy_n(v, m, dst);
      v += m;
    }
    for (double *dst : {ctx->cx, ctx->blx, ctx->bux}) {
      if (n > 0) std::copy_n(v, n, dst);
      v += n;
    }
  }
  if (const int32_t *k = ctx->orgbk) {
    if (m > 0) std::copy_n(k, m, ctx->bkc);
    if (n > 0) std::copy_n(k + m, n, ctx->bkx);
  }
  prslv_releasestack(ctx);
}
