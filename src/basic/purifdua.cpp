#include "basic/purifdua.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"

namespace {

const char *const kSrc = "src/basic/purifdua";


}  // namespace

void prf_duainflp(sysenv *sys, const purif_param *param, int32_t m, int32_t n, const double *c,
                  double cfix, const spmat *, const spmat *acol, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const purif_bas *basis, const int32_t *,
                  const int32_t *oskx, const double *y, purif_info *info, int64_t rsize,
                  double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, rsize >= n);
  double *w = dwork;
  const auto lo = [&](int32_t j) { return blx ? blx[j] : 0.0; };
  const auto up = [&](int32_t j) { return bux ? bux[j] : 0.0; };
  int32_t num = 0;
  double vmax = 0.0, vsum = 0.0, obj = 0.0, bmax = 0.0, bsum = 0.0, cbmax = 0.0, cbsum = 0.0;
  const auto viol = [&](double v) {
    if (v > param->tols) {
      ++num;
      vsum += v;
      vmax = std::max(vmax, v);
    }
  };
  if (info->prosta == KVR_PRO_STA_PRIM_INFEAS) {
    // y is a Farkas ray.
    for (int32_t j = 0; j < n; ++j) w[j] = -spmat_dotvec(acol, j, y);
    cbmax = cbsum = 1.0;
    for (int32_t i = 0; i < m; ++i) {
      const double l = blc ? blc[i] : 0.0, u = buc ? buc[i] : 0.0;
      obj += y[i] >= 0.0 ? y[i] * l : y[i] * u;
    }
    for (int32_t j = 0; j < n; ++j) {
      const double t = w[j];
      const int32_t bk = bkx[j];
      switch (oskx[j]) {
        case KVR_SK_BAS:
          if (t <= 0.0 && purif_hasupper(bk))
            obj += t * up(j);
          else if (t >= 0.0 && purif_haslower(bk))
            obj += t * lo(j);
          if (t > 0.0 && !purif_haslower(bk))
            viol(t);
          else if (t < 0.0 && !purif_hasupper(bk))
            viol(-t);
          break;
        case KVR_SK_SUPBAS: viol(std::fabs(t)); break;
        case KVR_SK_LOW: viol(std::max(-t, 0.0)); obj += t * lo(j); break;
        case KVR_SK_UPR: viol(std::max(t, 0.0)); obj += t * up(j); break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable status");
      }
    }
  } else {
    for (int32_t j = 0; j < n; ++j) w[j] = c[j] - spmat_dotvec(acol, j, y);
    for (int32_t k = 0; k < m; ++k) {
      const purif_bas &b = basis[k];
      double res = 0.0;
      if (b.vt == PURIF_VT_ART || b.vt == PURIF_VT_ROW) {
        res = std::fabs(y[b.j]);
      } else if (b.vt == PURIF_VT_COL) {
        res = std::fabs(w[b.j]);
        cbmax = std::max(cbmax, std::fabs(c[b.j]));
        cbsum += std::fabs(c[b.j]);
      } else {
        sysenv_fatal(sys, kSrc, __LINE__, "Unknown vt: %d", b.vt);
      }
      bmax = std::max(bmax, res);
      bsum += res;
    }
    for (int32_t j = 0; j < n; ++j) {
      const double t = w[j];
      const int32_t bk = bkx[j], k = oskx[j];
      switch (k) {
        case KVR_SK_UNK:
          if (t >= 0.0 && !purif_haslower(bk))
            viol(t);
          else if (t < 0.0 && !purif_hasupper(bk))
            viol(-t);
          if (t < 0.0 && purif_hasupper(bk))
            obj += t * up(j);
          else if (t >= 0.0 && purif_haslower(bk))
            obj += t * lo(j);
          break;
        case KVR_SK_BAS: break;
        case KVR_SK_SUPBAS: viol(std::fabs(t)); break;
        case KVR_SK_LOW: viol(std::max(-t, 0.0)); obj += t * lo(j); break;
        case KVR_SK_UPR: viol(std::max(t, 0.0)); obj += t * up(j); break;
        case KVR_SK_FIX: sysenv_assert(sys, kSrc, __LINE__, bk == KVR_BK_FX); break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable status oskx[%d]: %d", j, k);
      }
    }
    for (int32_t i = 0; i < m; ++i)
      if (!bkc || bkc[i] == KVR_BK_FX) obj += y[i] * (blc ? blc[i] : 0.0);
    obj += cfix;
  }
  double ymax = 0.0, ysum = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    ymax = std::max(ymax, std::fabs(y[i]));
    ysum += std::fabs(y[i]);
  }
  if (param->loglevel > 0) {
    sysenv_printf(sys, "prf_duainflp. max(dbi): %e sum(dbi): %e Feasi: %e  ||y||: %e", vmax, vsum,
                  bmax, ymax);
    sysenv_printf(sys, "  dobj:  %e wobj: %e\n", obj, param->wobj);
  }
  info->duobj = obj * param->wobj;
  info->dunum = num;
  info->dumax = vmax;
  info->dusum = vsum;
  info->dubmax = bmax;
  info->dubsum = bsum;
  info->dunormy = ysum;
  info->ducbmax = cbmax;
  info->ducbsum = cbsum;
}
