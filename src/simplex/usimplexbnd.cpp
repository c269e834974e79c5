// Implied bounds, their random widening and their removal.
#include "simplex/usimplexbnd.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/simplex.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/usimplexbnd";

namespace {

constexpr double kInf = 1e10;
constexpr double kTiny = 1e-10;   // a row with a smaller coefficient is not used
constexpr double kInfeas = 1e-7;  // crossing bounds by more proves infeasibility

bool haslo(int32_t bk) { return simplex_haslower(bk); }
bool hasup(int32_t bk) { return simplex_hasupper(bk); }

// Key after a lower (upper) bound is added to it.
int32_t addlower(int32_t bk) { return bk == SIMPLEX_BK_UP ? SIMPLEX_BK_RA : SIMPLEX_BK_LO; }
int32_t addupper(int32_t bk) { return bk == SIMPLEX_BK_LO ? SIMPLEX_BK_RA : SIMPLEX_BK_UP; }

// The working bounds and the bookkeeping of one propagation.
struct Prop {
  int32_t m, n;
  double tol;
  int32_t *wbkc, *wbkx;
  double *wblc, *wbuc, *wblx, *wbux;
  int32_t *stamplc, *stampuc, *stamplx, *stampux;
  int32_t seq;        // sequence number of the current row change
  int32_t changes;    // bound changes of the pass
  bool created, tightened, infeasible;
  // Whether a bound that stays put is tested for crossing too. Only needed
  // when some bounds crossed on entry: otherwise every crossing follows a
  // change, which ends the propagation at once.
  bool recheck;

  // Lowers an existing upper bound to u, or creates it when there is none.
  void upper(int32_t *bk, double *lo, double *up, int32_t *stamp, double u) {
    if (hasup(*bk)) {
      if (*up - u > tol) {
        *up = u;
        tightened = true;
        ++changes;
      } else if (!recheck) {
        return;
      }
    } else if (std::fabs(u) < kInf) {
      *bk = addupper(*bk);
      *up = u;
      if (stamp) *stamp = seq;
      created = true;
      ++changes;
    } else {
      return;
    }
    if (haslo(*bk) && *lo - kInfeas > *up) infeasible = true;
  }
  void lower(int32_t *bk, double *lo, double *up, int32_t *stamp, double l) {
    if (haslo(*bk)) {
      if (l - *lo > tol) {
        *lo = l;
        tightened = true;
        ++changes;
      } else if (!recheck) {
        return;
      }
    } else if (std::fabs(l) < kInf) {
      *bk = addlower(*bk);
      *lo = l;
      if (stamp) *stamp = seq;
      created = true;
      ++changes;
    } else {
      return;
    }
    if (hasup(*bk) && *lo - kInfeas > *up) infeasible = true;
  }
  void varupper(int32_t j, double u) {
    upper(&wbkx[j], &wblx[j], &wbux[j], stampux ? &stampux[j] : nullptr, u);
  }
  void varlower(int32_t j, double l) {
    lower(&wbkx[j], &wblx[j], &wbux[j], stamplx ? &stamplx[j] : nullptr, l);
  }
  void rowupper(int32_t i, double u) {
    upper(&wbkc[i], &wblc[i], &wbuc[i], stampuc ? &stampuc[i] : nullptr, u);
  }
  void rowlower(int32_t i, double l) {
    lower(&wbkc[i], &wblc[i], &wbuc[i], stamplc ? &stamplc[i] : nullptr, l);
  }
};

// One side's activity: the finite part, the number of infinite terms and
// the last infinite term (-1: the slack).
struct Side {
  double sum = 0.0;
  int32_t count = 0;
  int32_t inf = -1;
  double a = -1.0;
};

// Whether the bounds a complete side of a row implies for its variables
// (sum S: the minimum side tightens when the slack -S is short of a term's
// range, the maximum side when S is) are all within tol of the current
// ones, so that the side's loop would change nothing. For a > 0 on the
// minimum side the candidate is u = -(S - a l) / a, and up - u is
// range + S / a up to a rounding of at most 4 eps (|S| / a + |l|), eps =
// 2^-53; so no bound moves by more than tol when |a| (range - tol) plus
// that rounding is at most the slack. The other three cases are alike.
// kMargin (45 eps) covers these roundings and those of the test itself.
// A variable missing a bound may get one: such a row is never quiet.
[[gnu::noinline]] void quiet(const Prop &p, const int32_t *sub, const double *val, int64_t b,
                             int64_t e, bool mnall, double mnsum, bool mxall, double mxsum,
                             bool *quietmn, bool *quietmx) {
  constexpr double kMargin = 1e-14;
  // tol less its share of the margin.
  const double tolless = p.tol - kMargin * p.tol;
  const double rmn = mnall ? -mnsum - kMargin * std::fabs(mnsum) : -HUGE_VAL;
  const double rmx = mxall ? mxsum - kMargin * std::fabs(mxsum) : -HUGE_VAL;
  const double top = std::max(rmn, rmx);
  double most = -HUGE_VAL;
  for (int64_t s = b; s < e; ++s) {
    const double a = val[s];
    if (a == 0.0) continue;
    const int32_t j = sub[s];
    // Past FX (not visited by the side's loop) only RA has both bounds.
    const int32_t kx = p.wbkx[j];
    if (kx != SIMPLEX_BK_RA) {
      if (kx == SIMPLEX_BK_FX) continue;
      return;
    }
    const double lo = p.wblx[j], up = p.wbux[j];
    const double slop = kMargin * (std::fabs(lo) + std::fabs(up));
    const double q = std::fabs(a) * ((up - lo) - tolless + slop);
    if (!(q <= top)) return;
    most = std::max(most, q);
  }
  *quietmn = mnall && most <= rmn;
  *quietmx = mxall && most <= rmx;
}

// Visits row i; returns false when the row cannot be used.
bool visit(Prop &p, const spmat *At, int32_t i) {
  const int32_t bk = p.wbkc[i];
  const int64_t b = At->ptrb[i], e = At->ptre[i];
  if (bk == SIMPLEX_BK_FR || b == e) return false;
  const int32_t block = std::max(p.m, 2);
  Side mn, mx;
  if (hasup(bk)) {
    if (std::fabs(p.wbuc[i]) < kInf) mn.sum = -p.wbuc[i];
    else mn.count = block;
  } else {
    mn.count = 1;
  }
  if (haslo(bk)) {
    if (std::fabs(p.wblc[i]) < kInf) mx.sum = -p.wblc[i];
    else mx.count = block;
  } else {
    mx.count = 1;
  }
  for (int64_t s = b; s < e && (mn.count <= 1 || mx.count <= 1); ++s) {
    const int32_t j = At->sub[s];
    const double a = At->val[s];
    if (a == 0.0) continue;
    if (std::fabs(a) < kTiny) return false;
    const int32_t kx = p.wbkx[j];
    // The minimum takes the lower bound for a > 0 and the upper for a < 0.
    const bool minfinite = a > 0 ? haslo(kx) : hasup(kx);
    const bool maxfinite = a > 0 ? hasup(kx) : haslo(kx);
    if (minfinite) mn.sum += a * (a > 0 ? p.wblx[j] : p.wbux[j]);
    else mn.count++, mn.inf = j, mn.a = a;
    if (maxfinite) mx.sum += a * (a > 0 ? p.wbux[j] : p.wblx[j]);
    else mx.count++, mx.inf = j, mx.a = a;
  }
  if (mn.count > 1 && mx.count > 1) return true;
  p.created = p.tightened = false;
  const int32_t *sub = At->sub;
  const double *val = At->val;
  auto each = [&](auto fn) {
    for (int64_t s = b; s < e && !p.infeasible; ++s) {
      const int32_t j = sub[s];
      const double a = val[s];
      if (a != 0.0 && p.wbkx[j] != SIMPLEX_BK_FX) fn(j, a);
    }
  };
  const bool mnall = mn.count == 0 && std::fabs(mn.sum) < kInf;
  const bool mxall = mx.count == 0 && std::fabs(mx.sum) < kInf;
  bool quietmn = false, quietmx = false;
  if ((mnall || mxall) && !p.recheck && p.tol > 0.0)
    quiet(p, sub, val, b, e, mnall, mn.sum, mxall, mx.sum, &quietmn, &quietmx);
  // Minimum side complete: every term bounded from it.
  const int32_t before = p.changes;
  if (mnall) {
    const double sum = mn.sum;
    if (!quietmn) {
      each([&](int32_t j, double a) {
        if (a > 0) p.varupper(j, -(sum - a * p.wblx[j]) / a);
        else p.varlower(j, -(sum - a * p.wbux[j]) / a);
      });
    }
    // The maximum side's test read the bounds as they were before.
    quietmx = quietmx && p.changes == before;
    if (!p.infeasible && p.wbkc[i] != SIMPLEX_BK_FX) p.rowlower(i, p.wbuc[i] + sum);
  }
  if (!p.infeasible && !p.created && mxall) {
    const double sum = mx.sum;
    if (!quietmx) {
      each([&](int32_t j, double a) {
        if (a > 0) p.varlower(j, -(sum - a * p.wbux[j]) / a);
        else p.varupper(j, -(sum - a * p.wblx[j]) / a);
      });
    }
    if (!p.infeasible && p.wbkc[i] != SIMPLEX_BK_FX) p.rowupper(i, p.wblc[i] + sum);
  }
  // One infinite term: it alone is bounded by the rest.
  if (!p.infeasible && !p.created && mn.count == 1) {
    if (mn.inf < 0) p.rowlower(i, mn.sum);
    else if (mn.a > 0) p.varupper(mn.inf, -mn.sum / mn.a);
    else p.varlower(mn.inf, -mn.sum / mn.a);
  }
  if (!p.infeasible && !p.created && mx.count == 1) {
    if (mx.inf < 0) p.rowupper(i, mx.sum);
    else if (mx.a > 0) p.varlower(mx.inf, -mx.sum / mx.a);
    else p.varupper(mx.inf, -mx.sum / mx.a);
  }
  return true;
}

// Widening of one item's working bounds from its implied ones.
struct Widen {
  double W, P;
  int32_t perturb;
  int32_t *state;

  void item(bool variable, int32_t bk0, double lo0, double up0, int32_t *bk, double *lo,
            double *up) {
    if (haslo(*bk)) {
      if (haslo(bk0)) {
        const double T = std::max(0.05 * lo0, W);
        if (std::fabs(*lo - lo0) <= T || std::fabs(*lo) > kInf) {
          *lo = lo0;
        } else {
          if (perturb) *lo = widenlower(variable, *lo);
          *lo = std::max(*lo, lo0);
        }
      } else if (std::fabs(*lo) <= kInf) {
        if (perturb) *lo = widenlower(variable, *lo);
      } else {
        *bk = *bk == SIMPLEX_BK_RA   ? SIMPLEX_BK_UP
              : *bk == SIMPLEX_BK_UP ? SIMPLEX_BK_UP
              : *bk == SIMPLEX_BK_FX ? SIMPLEX_BK_FX
                                     : SIMPLEX_BK_FR;
      }
    }
    if (hasup(*bk)) {
      if (hasup(bk0)) {
        const double T = std::max(0.05 * up0, W);
        if (std::fabs(*up - up0) > T && std::fabs(*up) <= kInf) {
          if (perturb) *up = widenupper(*up);
          *up = std::min(*up, up0);
        } else {
          *up = up0;
        }
      } else if (std::fabs(*up) <= kInf) {
        if (perturb) *up = widenupper(*up);
      } else {
        *bk = *bk == SIMPLEX_BK_RA ? SIMPLEX_BK_LO
              : *bk == SIMPLEX_BK_FX ? SIMPLEX_BK_FX
                                     : SIMPLEX_BK_FR;
      }
    }
    if (*bk == SIMPLEX_BK_RA && *up - *lo < 1e-12) {
      *bk = SIMPLEX_BK_FX;
      *up = *lo;
    }
  }
  // max(x, P) that gives P for a NaN x.
  double atleastP(double x) const { return x > P ? x : P; }
  double widenlower(bool variable, double lo) {
    const double r = usimplex_rand(state);
    const double w = atleastP(0.01 * lo);
    return lo - (variable ? r + 1.0 : r) * w;
  }
  double widenupper(double up) {
    const double r = usimplex_rand(state);
    const double w = atleastP(0.01 * std::fabs(up));
    return up + (r + 1.0) * w;
  }
};

// Bounds that end close to the user's go back to them exactly.
void snapback(double tol, int32_t bk0, double lo0, double up0, int32_t *bk, double *lo,
              double *up) {
  if (haslo(*bk) && haslo(bk0) && (*lo < lo0 + 10.0 * tol || 0.95 * *lo < lo0)) *lo = lo0;
  if (hasup(*bk) && hasup(bk0) && (*up > up0 - 10.0 * tol || 0.95 * up0 < *up)) *up = up0;
  if (*bk == SIMPLEX_BK_FX && *lo != *up) *bk = SIMPLEX_BK_RA;
}

}  // namespace

void usimplex_prepbounds(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t tighten, int32_t perturb, int32_t *ok, int32_t m, int32_t n,
                         const void *, const void *, spmat *A, spmat *At, const int32_t *bkc,
                         const double *blc, const double *buc, const int32_t *bkx,
                         const double *blx, const double *bux, int32_t *wbkc, double *wblc,
                         double *wbuc, int32_t *wbkx, double *wblx, double *wbux, int32_t,
                         int32_t, int32_t *, int32_t *, double *, double *, double *, double *,
                         double *, double *, double *, int32_t *stamplc, int32_t *stampuc,
                         int32_t *stamplx, int32_t *stampux, int32_t *numchg,
                         int32_t *chglist) {
  if (numchg) *numchg = 0;
  if (!tighten) return;
  sysenv_assert(sys, kSrc, __LINE__, At != nullptr);
  // Refilling an existing transpose allocates nothing.
  spmat_transpose(A, nullptr, 0, 0, &At);
  const double tol = param->tolx[0];
  // Keys with both bounds are FX (2) and RA (4).
  static_assert(SIMPLEX_BK_FX == 2 && SIMPLEX_BK_RA == 4);
  auto crossed = [](int32_t k, const int32_t *bk, const double *lo, const double *up) {
    for (int32_t t = 0; t < k; ++t)
      if ((static_cast<uint32_t>(bk[t] - 2) & ~2u) == 0 && lo[t] - kInfeas > up[t]) return true;
    return false;
  };
  const bool recheck = crossed(m, wbkc, wblc, wbuc) || crossed(n, wbkx, wblx, wbux);
  Prop p{m, n, tol, wbkc, wbkx, wblc, wbuc, wblx, wbux, stamplc, stampuc, stamplx, stampux,
         1, 0, false, false, false, recheck};
  const int64_t room = 2 * (static_cast<int64_t>(m) + n) - 1;
  int32_t listed = 0;
  const int32_t maxpass = param->hotstart == 0 ? 10 : 2;
  int64_t total = 0;
  bool full = false;
  for (int32_t pass = 0; pass < maxpass && !full; ++pass) {
    p.changes = 0;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t before = p.changes;
      if (!visit(p, At, i)) continue;
      if (p.infeasible) {
        *ok = 0;
        if (numchg) *numchg = 0;
        return;
      }
      if (p.changes == before) continue;
      if (chglist) {
        chglist[listed++] = p.tightened ? -(i + 1) : i + 1;
        if (numchg) *numchg = listed;
      }
      ++p.seq;
      if (chglist && listed >= room) {
        full = true;
        break;
      }
    }
    const int64_t c = p.changes;
    if (c == 0 || (total > 0 && static_cast<double>(c) < 0.08 * static_cast<double>(total))) break;
    total += c;
  }
  Widen w{1e4 * tol, 100.0 * tol, perturb, &info->randstate};
  for (int32_t i = 0; i < m; ++i) w.item(false, bkc[i], blc[i], buc[i], &wbkc[i], &wblc[i], &wbuc[i]);
  for (int32_t j = 0; j < n; ++j) w.item(true, bkx[j], blx[j], bux[j], &wbkx[j], &wblx[j], &wbux[j]);
  for (int32_t i = 0; i < m; ++i) snapback(tol, bkc[i], blc[i], buc[i], &wbkc[i], &wblc[i], &wbuc[i]);
  for (int32_t j = 0; j < n; ++j) snapback(tol, bkx[j], blx[j], bux[j], &wbkx[j], &wblx[j], &wbux[j]);
  *ok = 1;
}

namespace {

int32_t droplower(int32_t bk) {
  switch (bk) {
    case SIMPLEX_BK_LO: return SIMPLEX_BK_FR;
    case SIMPLEX_BK_FX:
    case SIMPLEX_BK_RA: return SIMPLEX_BK_UP;
    default: return bk;
  }
}
int32_t dropupper(int32_t bk) {
  switch (bk) {
    case SIMPLEX_BK_UP: return SIMPLEX_BK_FR;
    case SIMPLEX_BK_FX:
    case SIMPLEX_BK_RA: return SIMPLEX_BK_LO;
    default: return bk;
  }
}

void split(int32_t bk, double d, double *sl, double *su) {
  *sl = haslo(bk) ? std::max(d, 0.0) : 0.0;
  *su = hasup(bk) ? std::max(-d, 0.0) : 0.0;
}

// The status of one item against its user bounds; counts a problem when
// neither the bounds nor the dual place a nonbasic value.
struct Rederive {
  double tol, dtol;
  int32_t solsta;
  int32_t problems = 0;

  void superbasic(int32_t bk0, double lo0, double up0, double d, int32_t *sk, double *v) {
    *sk = SIMPLEX_SK_SB;
    if (solsta == SIMPLEX_SOL_OPTIMAL || solsta == SIMPLEX_SOL_PFEAS ||
        solsta == SIMPLEX_SOL_DUALCER) {
      ++problems;
    } else if (d < -dtol && hasup(bk0)) {
      *v = up0;
      *sk = SIMPLEX_SK_UP;
    } else if (d > dtol && haslo(bk0)) {
      *v = lo0;
      *sk = SIMPLEX_SK_LO;
    } else {
      ++problems;
    }
  }
  void item(int32_t bk0, double lo0, double up0, double wlo, double wup, double d, int32_t *sk,
            double *v) {
    if (*sk == SIMPLEX_SK_FX) {
      if (bk0 == SIMPLEX_BK_FX) return;
      if ((bk0 == SIMPLEX_BK_LO || bk0 == SIMPLEX_BK_RA) && std::fabs(*v - lo0) < tol) {
        *v = lo0;
        *sk = SIMPLEX_SK_LO;
      } else if (hasup(bk0) && std::fabs(*v - up0) < tol) {
        *v = up0;
        *sk = SIMPLEX_SK_UP;
      } else {
        superbasic(bk0, lo0, up0, d, sk, v);
      }
    } else if (*sk == SIMPLEX_SK_UP || *sk == SIMPLEX_SK_LO) {
      if (*sk == SIMPLEX_SK_UP && hasup(bk0) && wup == up0) return;
      if (*sk == SIMPLEX_SK_LO && haslo(bk0) && wlo == lo0) return;
      *sk = SIMPLEX_SK_SB;
      if (bk0 == SIMPLEX_BK_FR && std::fabs(*v) <= tol) return;
      superbasic(bk0, lo0, up0, d, sk, v);
    }
  }
};

void finalmap(int32_t bk0, int32_t *sk) {
  if ((bk0 == SIMPLEX_BK_LO && *sk == SIMPLEX_SK_UP) ||
      (bk0 == SIMPLEX_BK_UP && *sk == SIMPLEX_SK_LO) ||
      (bk0 == SIMPLEX_BK_FR && (*sk == SIMPLEX_SK_LO || *sk == SIMPLEX_SK_UP)))
    *sk = SIMPLEX_SK_SB;
}

}  // namespace

void usimplex_unprepbounds(sysenv *sys, const simplex_param *param, simplex_info *, int32_t active,
                           int32_t *result, int32_t m, int32_t n, const int32_t *basis,
                           const void *, const void *, spmat *A, spmat *At, const int32_t *bkc,
                           const double *blc, const double *buc, const int32_t *bkx,
                           const double *blx, const double *bux, int32_t *wbkc, double *wblc,
                           double *wbuc, int32_t *wbkx, double *wblx, double *wbux, int32_t,
                           int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                           double *y, double *slc, double *suc, double *slx, double *sux,
                           const int32_t *stamplc, const int32_t *stampuc,
                           const int32_t *stamplx, const int32_t *stampux,
                           const int32_t *numchg, const int32_t *chglist) {
  if (!active) return;
  if (At) spmat_transpose(A, nullptr, 0, 0, &At);
  const double tol = param->tolx[0], dtol = param->tols[0];
  const int32_t count = numchg ? *numchg : 0;
  if (solsta != SIMPLEX_SOL_DUALCER && chglist && count > 0) {
    sysenv_assert(sys, kSrc, __LINE__, At != nullptr);
    for (int32_t p = count; p >= 1; --p) {
      const int32_t i = std::abs(chglist[p - 1]) - 1;
      double d = slc[i] - suc[i];
      double t = 0.0, sign = 0.0;
      if (stamplc && stamplc[i] == p && !haslo(bkc[i])) {
        wbkc[i] = droplower(wbkc[i]);
        if (d > dtol) t = d, sign = -1.0;
      }
      if (stampuc && stampuc[i] == p && !hasup(bkc[i])) {
        wbkc[i] = dropupper(wbkc[i]);
        if (d < -dtol && -d > t) t = -d, sign = 1.0;
      }
      for (int64_t s = At->ptrb[i]; s < At->ptre[i]; ++s) {
        const int32_t j = At->sub[s];
        const double a = At->val[s];
        const double e = slx[j] - sux[j];
        if (stamplx && stamplx[j] == p && !haslo(bkx[j])) {
          wbkx[j] = droplower(wbkx[j]);
          if (e > dtol && std::fabs(e / a) > t) t = std::fabs(e / a), sign = e / a <= 0 ? -1.0 : 1.0;
        }
        if (stampux && stampux[j] == p && !hasup(bkx[j])) {
          wbkx[j] = dropupper(wbkx[j]);
          if (e < -dtol && std::fabs(e / a) > t) t = std::fabs(e / a), sign = e / a <= 0 ? -1.0 : 1.0;
        }
      }
      if (t == 0.0) continue;
      const double delta = sign * t;
      y[i] += delta;
      d += delta;
      split(wbkc[i], d, &slc[i], &suc[i]);
      for (int64_t s = At->ptrb[i]; s < At->ptre[i]; ++s) {
        const int32_t j = At->sub[s];
        split(wbkx[j], slx[j] - sux[j] - At->val[s] * delta, &slx[j], &sux[j]);
      }
    }
  }
  Rederive r{tol, dtol, solsta};
  for (int32_t i = 0; i < m; ++i)
    r.item(bkc[i], blc[i], buc[i], wblc[i], wbuc[i], slc[i] - suc[i], &skc[i], &xc[i]);
  for (int32_t j = 0; j < n; ++j)
    r.item(bkx[j], blx[j], bux[j], wblx[j], wbux[j], slx[j] - sux[j], &skx[j], &xx[j]);
  if (solsta == SIMPLEX_SOL_OPTIMAL || solsta == SIMPLEX_SOL_PRIMCER ||
      solsta == SIMPLEX_SOL_DUALCER) {
    int32_t dualbasic = 0;
    for (int32_t k = 0; k < m; ++k) {
      const int32_t e = basis[k];
      double d = 0.0;
      if (e < m) d = slc[e] - suc[e];
      else if (e < m + n) d = slx[e - m] - sux[e - m];
      if (std::fabs(d) > dtol) ++dualbasic;
    }
    if (dualbasic >= 2) *result = solsta == SIMPLEX_SOL_PRIMCER ? -1 : 1;
    else *result = r.problems == 0 && dualbasic == 0 ? 0 : 1;
  } else {
    *result = r.problems > 0 ? 1 : 0;
  }
  for (int32_t i = 0; i < m; ++i) finalmap(bkc[i], &skc[i]);
  for (int32_t j = 0; j < n; ++j) finalmap(bkx[j], &skx[j]);
}
