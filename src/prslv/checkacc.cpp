#include "prslv/checkacc.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/afcoco.h"
#include "prslv/checkaccdual.h"
#include "prslv/checkaccmerge.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prlogacc.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/checkacc";

namespace {

bool hashead(uint32_t type) {
  return type == AFCOCO_TYPE_QUAD || type == AFCOCO_TYPE_RQUAD ||
         (type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM);
}

// Nearest-to-zero value a variable's bounds allow.
double nearzero(int32_t bk, double l, double u) {
  if (prslv_haslower(bk) && l >= 0) return l;
  if (prslv_hasupper(bk) && u <= 0) return u;
  return 0;
}

// One call of the checks on ACC k, with its work vectors.
struct AccCheck {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  int64_t k;
  afcoco *acc;
  int64_t n = 0, h = 0;
  uint32_t type = 0;

  bool active() const { return afcoco_isactive(acc, k) != 0; }
  bool decided() const { return stats->prosta != 0; }
  int32_t member(int64_t t) const { return static_cast<int32_t>(afcoco_getidx(acc, k)[t]); }
  bool freestanding(int32_t j) const { return work->varnz[j] == 0 && work->accnz[j] == 1; }

  int32_t fixfreetail();
  int32_t headbounds();
  int32_t zerohead();
  int32_t zeroroot(bool dual);
  int32_t dualforcing();
  int32_t forcing(const double *p);
  int32_t zeroacc(double *cost, double *resid);
  int32_t expbounds();
  int32_t expzero();
  int32_t exprows();
  int32_t expdual();
  int32_t run();
};

// Free-standing tail members move to the value of smallest magnitude their
// bounds allow, unless their cost pulls the other way.
int32_t AccCheck::fixfreetail() {
  for (int64_t t = h; t < n && !decided(); ++t) {
    const int32_t j = member(t);
    const int32_t bk = ctx->bkx[j];
    if (!freestanding(j) || bk == KVR_BK_FX) continue;
    const double c = ctx->cx[j], l = ctx->blx[j], u = ctx->bux[j];
    const bool lo = bk == KVR_BK_LO || bk == KVR_BK_RA, up = bk == KVR_BK_UP || bk == KVR_BK_RA;
    int32_t atl = 0, atu = 0;
    if (c == 0) {
      if (lo && l >= 0) atl = 1;
      else if (up && u <= 0) atu = 1;
    } else if (c > 0) {
      if (!(lo && l >= 0)) continue;
      atl = 1;
    } else {
      if (!(up && u <= 0)) continue;
      atu = 1;
    }
    const int32_t r = prlog_accfixnormvar(param, ctx, sol, stats, work, j, atl, atu);
    if (r) return r;
  }
  return 0;
}

// Bounds of the heads: redundant lower bounds go, heads bounded below zero
// prove infeasibility, heads bounded at zero force the tail to zero, and a
// tail fixed at zero leaves only the heads' signs.
int32_t AccCheck::headbounds() {
  const double tolx = param->tolx;
  bool small = false, infeas = false;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(t);
    int32_t bk = ctx->bkx[j];
    if ((bk == KVR_BK_LO || bk == KVR_BK_RA) && ctx->blx[j] <= tolx) {
      const spmat *acol = ctx->acol;
      const int64_t b = acol->ptrb[j];
      const int32_t r = prlog_relaxvarbounds(param, ctx, sol, stats, work, j,
                                             static_cast<int32_t>(acol->ptre[j] - b),
                                             acol->sub + b, acol->val + b, 1, 0, nullptr);
      if (r || decided()) return r;
      bk = ctx->bkx[j];
    }
    if (prslv_hasupper(bk)) {
      if (ctx->bux[j] <= tolx) small = true;
      if (ctx->bux[j] < -tolx) {
        infeas = true;
        break;
      }
    }
  }
  if (infeas || small) {
    auto *y = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(n)));
    if (!y) return 1;
    std::fill_n(y, n, 0.0);
    int32_t r = 0;
    bool report = infeas;
    for (int64_t t = 0; t < h; ++t) {
      const int32_t j = member(t);
      const double u = ctx->bux[j];
      if (prslv_hasupper(ctx->bkx[j]) && (infeas ? u < -tolx : u <= tolx)) y[t] = 1.0;
    }
    if (infeas) {
      r = prlog_accprimalinfeas(param, ctx, sol, stats, k, y);
    } else {
      // The cone forces the tail to zero: a tail member held away from it
      // makes the problem ill-posed.
      for (int64_t t = h; t < n && !report; ++t) {
        const int32_t j = member(t);
        const int32_t bk = ctx->bkx[j];
        const double l = ctx->blx[j], u = ctx->bux[j];
        if ((bk == KVR_BK_LO || bk == KVR_BK_RA) && l >= 0) report = l > tolx;
        else if (bk == KVR_BK_FX) report = std::fabs(l) > tolx;
        else if ((bk == KVR_BK_UP || bk == KVR_BK_RA) && u <= 0) report = std::fabs(u) > tolx;
      }
      if (report) r = prlog_accprimalillposed(param, ctx, sol, stats, k, y);
    }
    bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&y));
    if (r || decided()) return r;
  }
  if (!active() || small) return 0;
  for (int64_t t = h; t < n; ++t) {
    const int32_t j = member(t);
    if (ctx->bkx[j] != KVR_BK_FX || std::fabs(ctx->blx[j]) > tolx) return 0;
  }
  return prlog_accnormzero(kSrc, __LINE__, param, ctx, sol, stats, work, k);
}

// A root of a rotated cone bounded above by zero forces the norm part to
// zero; a root free-standing at no cost rises until the cone holds.
int32_t AccCheck::zeroroot(bool dual) {
  const double t15 = param->tolx * std::sqrt(param->tolx);
  for (int64_t t = 0; t < 2; ++t) {
    const int32_t j = member(t);
    const int32_t bk = ctx->bkx[j];
    if (!dual && prslv_hasupper(bk) && ctx->bux[j] <= t15)
      return prlog_rquadprimalzeroroot(param, ctx, sol, stats, work, k, j);
    if (dual && freestanding(j) && (bk == KVR_BK_LO || bk == KVR_BK_FR) &&
        ctx->cx[j] < param->tols * std::sqrt(param->tols))
      return prlog_rquaddualzeroroot(param, ctx, sol, stats, work, k, j);
  }
  return 0;
}

// Free-standing free heads: a negative cost pulls them up without end; a
// zero cost lets them rise until the cone holds, so the cone is no more than
// the other heads' signs (unless a tail member in one row is pulled away
// without bound, which makes the dual ill-posed).
int32_t AccCheck::dualforcing() {
  const double tols = param->tols, t15 = tols * std::sqrt(tols);
  bool neg = false, zero = false;
  for (int64_t t = 0; t < h && !neg; ++t) {
    const int32_t j = member(t);
    if (!freestanding(j) || ctx->bkx[j] != KVR_BK_FR) continue;
    neg = ctx->cx[j] < -tols;
    zero = zero || (!neg && ctx->cx[j] <= t15);
  }
  if (!neg && !zero) return 0;
  const size_t cnt = static_cast<size_t>(n);
  auto *y = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * cnt));
  auto *flag = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int32_t) * cnt));
  auto release = [&] {
    if (y) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&y));
    if (flag) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&flag));
  };
  if (!y || !flag) return release(), 1;
  std::fill_n(y, n, 0.0);
  std::fill_n(flag, n, 0);
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(t);
    if (!freestanding(j) || ctx->bkx[j] != KVR_BK_FR) continue;
    if (neg ? ctx->cx[j] < -tols : ctx->cx[j] <= t15) y[t] = 1, flag[t] = 1;
  }
  int32_t r = 0;
  if (neg) {
    r = prlog_accdualinfeas(param, ctx, sol, stats, k, y);
  } else {
    bool ill = false;
    for (int64_t t = h; t < n && !ill; ++t) {
      const int32_t j = member(t), bk = ctx->bkx[j];
      const double c = ctx->cx[j];
      ill = work->varnz[j] == 1 && work->accnz[j] == 1 &&
            ((c <= -tols && !prslv_hasupper(bk)) || (c >= tols && !prslv_haslower(bk)));
    }
    r = ill ? prlog_accdualillposed(param, ctx, sol, stats, k, y)
            : prlog_accdualforcing(kSrc, __LINE__, param, ctx, sol, stats, work, k, flag, y);
  }
  release();
  return r;
}

// Heads bounded above by zero force them and the tail to zero.
int32_t AccCheck::zerohead() {
  if (type == AFCOCO_TYPE_RQUAD) return 0;  // the rotated cone's zero roots are apart
  auto *list = static_cast<int64_t *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int64_t) * static_cast<size_t>(h)));
  if (!list) return 1;
  int64_t m = 0;
  for (int64_t t = 0; t < h; ++t) {
    const int32_t j = member(t);
    if (prslv_hasupper(ctx->bkx[j]) && ctx->bux[j] <= param->tolx) list[m++] = t;
  }
  const int32_t r = m > 0 ? prlog_acczerohead(param, ctx, sol, stats, work, k, m, list) : 0;
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&list));
  return r;
}

// With the heads at their upper bounds and the tail nearest zero (p) the
// cone is slack or tight: slack, it bounds every tail member by the head
// value, so looser tail bounds go; tight, p is the only point left and the
// ACC is forcing.
int32_t AccCheck::forcing(const double *p) {
  const double tolx = param->tolx, tol15 = tolx * std::sqrt(tolx);
  auto *side = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int32_t) * static_cast<size_t>(n)));
  auto *v = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * static_cast<size_t>(n)));
  auto release = [&] {
    if (side) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&side));
    if (v) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&v));
  };
  if (!side || !v) {
    release();
    return 1;
  }
  // Where the bounds put a tail member nearest zero (thresh: what counts as
  // away from zero).
  auto tailside = [&](int32_t j, double thresh) {
    const int32_t bk = ctx->bkx[j];
    const double l = ctx->blx[j], u = ctx->bux[j];
    if (bk == KVR_BK_FX) return 5;
    if ((bk == KVR_BK_LO || bk == KVR_BK_RA) && l >= thresh) return 3;
    if (bk == KVR_BK_UP || bk == KVR_BK_RA) return u <= -thresh ? 4 : 2;
    return 2;
  };
  // Tail bounds beyond the radius r are implied.
  auto relaxtail = [&](double r) {
    for (int64_t t = h; t < n && !decided(); ++t) {
      const int32_t j = member(t);
      const int32_t bk = ctx->bkx[j];
      if (bk == KVR_BK_FX) continue;
      const int32_t up = (bk == KVR_BK_UP || bk == KVR_BK_RA) && ctx->bux[j] > r - tolx;
      const int32_t lo = prslv_haslower(bk) && ctx->blx[j] <= tolx - r;
      if (!up && !lo) continue;
      const spmat *acol = ctx->acol;
      const int64_t b = acol->ptrb[j];
      const int32_t rc = prlog_relaxvarbounds(param, ctx, sol, stats, work, j,
                                              static_cast<int32_t>(acol->ptre[j] - b),
                                              acol->sub + b, acol->val + b, lo, up, nullptr);
      if (rc) return rc;
    }
    return 0;
  };
  int32_t r = 0;
  if (type == AFCOCO_TYPE_RQUAD) {
    const double c = 0.7071067811865475;
    const int32_t x1 = member(0), x2 = member(1);
    // A root at zero belongs to the zero-root reductions.
    for (int32_t j : {x1, x2})
      if (prslv_hasupper(ctx->bkx[j]) && ctx->bux[j] <= tol15) return release(), 0;
    const double a = (p[0] + p[1]) * c, b = (p[0] - p[1]) * c;
    double q = 0;
    for (int64_t t = 2; t < n; ++t) q += p[t] * p[t];
    if (a - std::sqrt(q + b * b) <= tol15) {
      const double d = (p[1] - p[0]) * c / (p[1] + p[0]);
      side[0] = side[1] = 4;
      for (int32_t t : {0, 1})
        if (ctx->bkx[member(t)] == KVR_BK_FX) side[t] = 5;
      v[0] = c + d, v[1] = c - d;
      for (int64_t t = 2; t < n; ++t) {
        v[t] = p[t] * -1.4142135623730951 / (p[0] + p[1]);
        side[t] = tailside(member(t), tolx);
      }
      r = prlog_accprimalforcing(kSrc, __LINE__, param, ctx, stats, work, k, side, v);
    } else if (n >= 3) {
      r = relaxtail(std::sqrt(2 * ctx->bux[x2] * ctx->bux[x1]));
    }
    release();
    return r;
  }
  double f = 0;
  const afcoco_par *par = acc->par[k];
  double wsum = 0;
  if (type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW)
    for (int64_t t = 0; t < h; ++t) wsum += par->val[t];
  auto alpha = [&](int64_t t) {
    return type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW ? par->val[t] / wsum
                                                                : 1.0 / double(n - 1);
  };
  switch (type) {
    case AFCOCO_TYPE_QUAD: f = p[0]; break;
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_PGM:
      f = 1;
      for (int64_t t = 0; t < h; ++t) f *= std::pow(p[t], alpha(t));
      break;
    case AFCOCO_TYPE_DPOW:
      f = 1;
      for (int64_t t = 0; t < h; ++t) f *= std::pow(p[t] / alpha(t), alpha(t));
      break;
    default: return release(), 0;  // no head value of the dual geometric-mean cone
  }
  double g = 0;
  for (int64_t t = h; t < n; ++t) g += p[t] * p[t];
  g = std::sqrt(g);
  if (!std::isfinite(f)) return release(), 0;
  if (f - g > tol15) {
    r = relaxtail(f);
  } else if (type != AFCOCO_TYPE_DPOW) {
    // The cone's normal at p; the dual power cone has no rule here.
    for (int64_t t = 0; t < h; ++t) {
      side[t] = ctx->bkx[member(t)] == KVR_BK_FX ? 5 : 4;
      if (type == AFCOCO_TYPE_QUAD) {
        v[t] = p[0];
        if (std::fabs(p[0]) <= tolx) v[t] = g + 1.0;
      } else {
        v[t] = alpha(t) * f * f / p[t];
      }
    }
    for (int64_t t = h; t < n; ++t) {
      v[t] = -p[t];
      side[t] = tailside(member(t), 0.0);
    }
    r = prlog_accprimalforcing(kSrc, __LINE__, param, ctx, stats, work, k, side, v);
  }
  release();
  return r;
}

// Members that nothing else constrains, with 0 in their bounds and a cost
// in the dual cone: 0 is optimal for them.
int32_t AccCheck::zeroacc(double *cost, double *resid) {
  const double tols = param->tols;
  for (int64_t t = 0; t < n; ++t) {
    const int32_t j = member(t);
    const int32_t bk = ctx->bkx[j];
    const double c = ctx->cx[j];
    if (!freestanding(j)) return 0;
    if (t < h) {
      // Heads free with a cost at or below zero belong to other reductions.
      if (bk != KVR_BK_FR || c <= tols * std::sqrt(tols)) return 0;
    } else if ((prslv_haslower(bk) && ctx->blx[j] > 0) || (prslv_hasupper(bk) && ctx->bux[j] < 0)) {
      return 0;
    }
    cost[t] = c;
  }
  double dist = 0;
  const int32_t r = checkpro_projdualcone(ctx, k, cost, resid, &dist);
  if (r || dist > tols) return r;
  return prlog_acczero(param, ctx, sol, stats, work, k);
}

// The exponential cones (x0, x1, x2) >= 0 in x0 and x1 (primal) or
// (s0, s1, s2) with s0 >= 0, s2 <= 0 (dual): bounds on the wrong side prove
// infeasibility, with the unit vectors of those members as certificate.
int32_t AccCheck::expbounds() {
  const double tolx = param->tolx;
  const int32_t j0 = member(0), j1 = member(1), j2 = member(2);
  double y[3] = {0, 0, 0};
  const bool up0 = prslv_hasupper(ctx->bkx[j0]) && ctx->bux[j0] < -tolx;
  if (up0) y[0] = 1;
  if (type == AFCOCO_TYPE_PEXP) {
    if (prslv_hasupper(ctx->bkx[j1]) && ctx->bux[j1] < -tolx) y[1] = 1;
  } else if (prslv_haslower(ctx->bkx[j2]) && ctx->blx[j2] > tolx) {
    y[2] = -1;
  }
  if (y[0] == 0 && y[1] == 0 && y[2] == 0) return 0;
  auto *v = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(y)));
  if (!v) return 1;
  std::copy_n(y, 3, v);
  const int32_t r = prlog_accprimalinfeas(param, ctx, sol, stats, k, v);
  bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&v));
  return r;
}

// A member of an exponential cone pinned at zero turns the cone into bounds.
int32_t AccCheck::expzero() {
  const double tolx = param->tolx, t15 = tolx * std::sqrt(tolx);
  const int32_t j0 = member(0), j1 = member(1), j2 = member(2);
  auto upto = [&](int32_t j, double v) { return prslv_hasupper(ctx->bkx[j]) && ctx->bux[j] <= v; };
  if (type == AFCOCO_TYPE_PEXP) {
    if (upto(j0, t15)) return prlog_accpexpzerox0(param, ctx, sol, stats, work, k);
    if (upto(j1, t15)) return prlog_accpexpzerox1(param, ctx, sol, stats, work, k);
    return 0;
  }
  // Both cases need s1 >= 0; an s1 held below zero is left to the solver.
  if (prslv_hasupper(ctx->bkx[j1]) && ctx->bux[j1] < -tolx) return 0;
  if (upto(j0, t15)) return prlog_accdexpzeros0(param, ctx, sol, stats, work, k);
  if (prslv_haslower(ctx->bkx[j2]) && ctx->blx[j2] >= -t15)
    return prlog_accdexpzeros2(param, ctx, sol, stats, work, k);
  return 0;
}

// A member that the cone lets move without end on one side (x0 or s0
// upwards; x2 downwards) and that sits in one row alone: where the move
// does not cost, the row goes to the bound the move pushes it to.
int32_t AccCheck::exprows() {
  for (int32_t pos : {0, 2}) {
    if (pos == 2 && type != AFCOCO_TYPE_PEXP) break;  // the dual cone gives s2 no free side
    const int32_t j = member(pos);
    const int32_t bk = ctx->bkx[j];
    if (pos == 0 ? prslv_hasupper(bk) : prslv_haslower(bk)) continue;
    const int32_t r = checkpro_accmemberrow(param, ctx, sol, stats, work, j, pos == 0);
    if (r || decided()) return r;
  }
  return 0;
}

// Free-standing members of an exponential cone: costs that pull along a
// direction of the cone prove dual infeasibility; cost-free ones that the
// cone lets move without end leave only bounds.
int32_t AccCheck::expdual() {
  const double tols = param->tols, u = tols * std::sqrt(tols);
  int32_t r = exprows();
  if (r || decided() || !active()) return r;
  const int32_t j0 = member(0), j1 = member(1), j2 = member(2);
  auto loose = [&](int32_t j, bool upper) {
    return freestanding(j) && !(upper ? prslv_hasupper(ctx->bkx[j]) : prslv_haslower(ctx->bkx[j]));
  };
  auto infeas = [&](double d0, double d1, double d2) {
    auto *v = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 3 * sizeof(double)));
    if (!v) return 1;
    v[0] = d0, v[1] = d1, v[2] = d2;
    const int32_t rc = prlog_accdualinfeas(param, ctx, sol, stats, k, v);
    bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&v));
    return rc;
  };
  if (loose(j0, true)) {
    const double c = ctx->cx[j0];
    if (c < -tols) return infeas(1, 0, 0);
    if (std::fabs(c) < u) {
      if (type == AFCOCO_TYPE_DEXP) {
        r = prlog_accdexpfrees0(param, ctx, sol, stats, work, k);
      } else if (loose(j1, true) && ctx->cx[j1] <= u) {
        // (e + 1, 1, 0) lies inside the cone: the ACC never binds.
        const double d[3] = {3.718281828459045, 1, 0};
        r = prlog_accredundant(param, ctx, sol, stats, work, k, d);
      } else {
        r = prlog_accpexpfreex0(param, ctx, sol, stats, work, k);
      }
      if (r || decided() || !active()) return r;
    }
  }
  if (type == AFCOCO_TYPE_DEXP) {
    if (loose(j1, true) && std::fabs(ctx->cx[j1]) < u)
      return prlog_accdexpfrees1(param, ctx, sol, stats, work, k);
    return 0;
  }
  if (loose(j2, false)) {
    const double c = ctx->cx[j2];
    if (c > tols) return infeas(0, 0, -1);
    if (std::fabs(c) < u) return prlog_accpexpfreex2(param, ctx, sol, stats, work, k);
  }
  return 0;
}

int32_t AccCheck::run() {
  sysenv *sys = ctx->sys;
  if (!active()) return 0;
  n = acc->n[k];
  type = acc->type[k];
  sysenv_assert(sys, kSrc, __LINE__, n >= 1 && type >= AFCOCO_TYPE_QUAD && type <= AFCOCO_TYPE_DGM);
  if (n < 1) return 0;
  const bool headed = hashead(type);
  const bool expo = type == AFCOCO_TYPE_PEXP || type == AFCOCO_TYPE_DEXP;
  h = headed ? reduce_accsize(ctx, k) : 0;
  int32_t r = 0;
  if (expo) {
    sysenv_assert(sys, kSrc, __LINE__, n == 3);
    if (n != 3) return 0;
    r = expbounds();
    if (r || decided()) return r;
  }
  if (headed) r = fixfreetail();
  if (r || decided() || !active()) return r;

  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  double *v[4] = {};
  for (double *&b : v) b = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, bytes));
  auto release = [&] {
    for (double *&b : v)
      if (b) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&b));
  };
  if (!v[0] || !v[1] || !v[2] || !v[3]) {
    release();
    return 1;
  }
  double *p = v[0], *pres = v[1], *s = v[2], *sres = v[3];

  // The most favourable primal point: heads at their upper bounds, tails
  // nearest to zero. The dual point: the costs along which free-standing
  // members move without bound.
  bool pvalid = true, svalid = headed;
  if (headed) {
    for (int64_t t = 0; t < n; ++t) {
      const int32_t j = member(t);
      const int32_t bk = ctx->bkx[j];
      const double c = ctx->cx[j];
      if (t < h) {
        if (prslv_hasupper(bk)) p[t] = ctx->bux[j];
        else pvalid = false;
        if (freestanding(j) && (bk == KVR_BK_LO || bk == KVR_BK_FR)) s[t] = c;
        else svalid = false;
      } else {
        p[t] = nearzero(bk, ctx->blx[j], ctx->bux[j]);
        s[t] = 0;
        if (freestanding(j)) {
          if (bk == KVR_BK_LO) s[t] = c <= 0 ? c : 0;
          else if (bk == KVR_BK_UP) s[t] = c >= 0 ? c : 0;
          else if (bk == KVR_BK_FR) s[t] = c;
        }
      }
    }
  } else {
    const int32_t j0 = member(0);
    pvalid = prslv_hasupper(ctx->bkx[j0]);
    if (pvalid) p[0] = ctx->bux[j0];
    for (int64_t t = 1; t < n && pvalid; ++t) {
      const int32_t j = member(t);
      pvalid = ctx->bkx[j] == KVR_BK_FX;
      p[t] = ctx->blx[j];
    }
  }
  double dist = 0;
  if (pvalid) {
    r = checkpro_projcone(ctx, k, p, pres, &dist);
    if (r == 0 && dist > param->tolx) {
      for (int64_t t = 0; t < n; ++t) pres[t] = -pres[t];
      r = prlog_accprimalinfeas(param, ctx, sol, stats, k, pres);
    }
  }
  if (r == 0 && !decided() && svalid) {
    r = checkpro_projdualcone(ctx, k, s, sres, &dist);
    if (r == 0 && dist > param->tols) {
      for (int64_t t = 0; t < n; ++t) sres[t] = -sres[t];
      r = prlog_accdualinfeas(param, ctx, sol, stats, k, sres);
    }
  }
  if (r == 0 && !decided() && active() && headed) r = headbounds();
  if (r == 0 && !decided() && active() && expo) r = expzero();
  auto numfixed = [&] {
    int64_t fixed = 0;
    for (int64_t t = 0; t < n; ++t) fixed += ctx->bkx[member(t)] == KVR_BK_FX;
    return fixed;
  };
  if (r == 0 && !decided() && active() && numfixed() == n)
    r = prlog_accallfixed(param, ctx, sol, stats, work, k);
  if (r == 0 && !decided() && active() && type == AFCOCO_TYPE_RQUAD) r = zeroroot(false);
  if (r == 0 && !decided() && active() && headed && pvalid) r = zerohead();
  if (r == 0 && !decided() && active() && headed && pvalid) r = forcing(p);
  // Fixed heads of a power or geometric-mean cone (two or more) fold into
  // one, and a rotated cone with both roots fixed becomes a quadratic cone
  // with head sqrt(2 x0 x1); the ACC that replaces this one is checked in
  // its turn.
  if (r == 0 && !decided() && active() &&
      (type == AFCOCO_TYPE_RQUAD || type >= AFCOCO_TYPE_PPOW)) {
    int64_t fixed = 0;
    bool low = false;
    for (int64_t t = 0; t < h; ++t) {
      const int32_t j = member(t);
      fixed += ctx->bkx[j] == KVR_BK_FX;
      low = low || (prslv_hasupper(ctx->bkx[j]) && ctx->bux[j] <= param->tolx);
    }
    if (!low && fixed >= 2 && (type != AFCOCO_TYPE_RQUAD || fixed == h))
      r = prlog_accprimalfixings(param, ctx, sol, stats, work, k);
  }
  if (r == 0 && !decided() && active() && numfixed() == n - 1)
    r = prlog_accsingleton(param, ctx, sol, stats, work, k);
  if (r == 0 && !decided() && active() && expo) r = expdual();
  if (r == 0 && !decided() && active() && headed)
    r = checkpro_accleadrows(param, ctx, sol, stats, work, k);
  if (r == 0 && !decided() && active() && headed) r = dualforcing();
  if (r == 0 && !decided() && active() && type == AFCOCO_TYPE_RQUAD) r = zeroroot(true);
  if (r == 0 && !decided() && active() && (headed || expo)) r = zeroacc(s, sres);
  if (r == 0 && !decided() && active() && headed)
    r = checkpro_accdualredundant(param, ctx, sol, stats, work, k);
  if (r == 0 && !decided() && active() && headed) {
    int64_t z = 0;
    for (int64_t t = h; t < n; ++t) {
      const int32_t j = member(t);
      z += ctx->bkx[j] == KVR_BK_FX && std::fabs(ctx->blx[j]) <= param->tolx;
    }
    if (z > 0) r = prlog_acccompress(kSrc, __LINE__, param, ctx, sol, stats, work, k);
  }
  if (r == 0 && !decided() && active() && headed)
    r = checkpro_accfreeleads(param, ctx, sol, stats, work, k);
  release();
  return r;
}

}  // namespace

int32_t checkpro_checkaccidx(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int64_t k) {
  AccCheck c{param, ctx, sol, stats, work, k, ctx->afcoco};
  return c.run();
}

int32_t checkpro_checkacc(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, const spmat *acolt, stkbuf *) {
  double phase = 0;
  prlog_beginphase(param, ctx, "Check ACC", &phase);
  int32_t r = 0;
  if (afcoco *acc = ctx->afcoco) {
    // Tail members that play the same role merge first.
    r = checkpro_mergeacctails(param, ctx, sol, stats, work, const_cast<spmat *>(acolt));
    // Compression appends copies, which are checked in turn.
    for (int64_t k = 0; k < acc->num && r == 0 && stats->prosta == 0; ++k)
      r = checkpro_checkaccidx(param, ctx, sol, stats, work, k);
  }
  prlog_endphase(param, ctx, stats, "Check ACC", r, &phase);
  return r;
}
