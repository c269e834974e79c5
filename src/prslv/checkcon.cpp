#include "prslv/checkcon.h"

#include <kovra.h>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/prslv/checkcon";

void checkcon_bestimpliedbounds(prslv_ctx *ctx, const spmat *acolt, const int32_t *rowlinear,
                                const int32_t *ncilax, const int32_t *nciuax, const double *lax,
                                const double *uax, int32_t *lowsrc, int32_t *uprsrc,
                                double *lowbnd, double *uprbnd) {
  const int32_t m = ctx->numcon, n = ctx->numvar;
  const int32_t none = 2 * (m + n);
  for (int32_t j = 0; j < n; ++j) lowsrc[j] = uprsrc[j] = none;
  auto offerlow = [&](int32_t j, double v, int32_t src) {
    if (lowsrc[j] == none || v >= lowbnd[j]) lowbnd[j] = v, lowsrc[j] = src;
  };
  auto offerupr = [&](int32_t j, double v, int32_t src) {
    if (uprsrc[j] == none || v <= uprbnd[j]) uprbnd[j] = v, uprsrc[j] = src;
  };
  const int32_t *bkx = ctx->bkx;
  const double *blx = ctx->blx, *bux = ctx->bux;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = ctx->bkc[i];
    if (!rowlinear[i] || bk == KVR_BK_FR) continue;
    const int64_t b = acolt->ptrb[i], e = acolt->ptre[i];
    // The upper side bounds the smallest activity.
    if (prslv_hasupper(bk) && ncilax[i] <= 1) {
      const double d = ctx->buc[i] - lax[i];
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = acolt->sub[p];
        const double a = acolt->val[p];
        if (bkx[j] == KVR_BK_FX || a == 0) continue;
        if (ncilax[i] == 0) {
          if (a < 0) offerlow(j, d / a + bux[j], m + i);
          else offerupr(j, d / a + blx[j], m + i);
        } else if (a < 0 && !prslv_hasupper(bkx[j])) {
          offerlow(j, d / a, m + i);
          break;
        } else if (a > 0 && !prslv_haslower(bkx[j])) {
          offerupr(j, d / a, m + i);
          break;
        }
      }
    }
    // The lower side bounds the largest activity.
    if (prslv_haslower(bk) && nciuax[i] <= 1) {
      const double d = ctx->blc[i] - uax[i];
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = acolt->sub[p];
        const double a = acolt->val[p];
        if (bkx[j] == KVR_BK_FX || a == 0) continue;
        if (nciuax[i] == 0) {
          if (a > 0) offerlow(j, d / a + bux[j], i);
          else offerupr(j, d / a + blx[j], i);
        } else if (a < 0 && !prslv_haslower(bkx[j])) {
          offerupr(j, d / a, i);
          break;
        } else if (a > 0 && !prslv_hasupper(bkx[j])) {
          offerlow(j, d / a, i);
          break;
        }
      }
    }
  }
}

void checkcon_findsingleton(prslv_ctx *ctx, const spmat *acolt, int32_t i, int32_t *j,
                            double *a) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, acolt != nullptr && i >= 0 && i < ctx->numcon);
  for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i]; ++p) {
    if (ctx->bkx[acolt->sub[p]] == KVR_BK_FX) continue;
    *j = acolt->sub[p];
    *a = acolt->val[p];
    return;
  }
  spmat_printvec("acolt", acolt, i);
  sysenv_fatal(ctx->sys, kSrc, __LINE__, "Constraint singleton not found i=%d\n", i);
}
