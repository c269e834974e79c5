// One-row dual ratio test, progress forwarders, run workspace sizes and the
// primal ratio test of the clean-up pass.
#include "simplex/simplexclean.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/dsimplexstart.h"
#include "simplex/psimplexcheck.h"

static const char *const kSrc = "src/simplex/simplexclean";

namespace {

// A negative P means no breakpoint has been seen, so the first rho replaces it and later ones can
// just lower it: -1, then 4, then 2.5 leaves 2.5. NaN is also replaced.
inline void firstbreak(double *P, double rho) {
  if (*P < 0.0 || std::isnan(*P))
    *P = rho;
  else
    *P = std::min(*P, rho);
}

// max(-tol, a) with a NaN product counting as -tol.
inline double floortol(double tol, double a) { return std::isnan(a) ? -tol : std::max(-tol, a); }

}  // namespace

// Adds one entry's share to the sums for one step direction. The dual dv changes at rate g per
// unit step; Q collects bound times rate, the slope of the objective, and R the slope of the dual
// infeasibility. P keeps the first step at which some dual reaches zero. With dv = -6, e = 1 and f
// = -2, g is 2 and the breakpoint is 3.
void simplex_cleanbreakpoint(int32_t bk, int32_t sk, double *P, double *Q, double *R, double lb,
                             double ub, double dv, double e, double f) {
  const double g = -e * f;
  if (!(g > 0.0) && !(g < 0.0)) return;  // zero or NaN rate: no contribution
  const bool lower = simplex_haslower(bk), upper = simplex_hasupper(bk);
  if (g > 0.0) {
    if (dv >= 0.0) {  // rising away from zero: no breakpoint
      // With no lower bound a positive dual is infeasible, so its growth enters R. An upper bound,
      // where there is one, still supplies the objective term.
      if (!lower) {
        if (bk == SIMPLEX_BK_UP) *Q += ub * g;
        *R += g;
        return;
      }
      // For an entry with a lower bound the status decides which bound is priced. A superbasic
      // entry, or one at its upper bound, also has a dual of the wrong sign, so R grows.
      switch (sk) {
        case SIMPLEX_SK_BS: *Q += lb * g; break;
        case SIMPLEX_SK_SB: *Q += lb * g; *R += g; break;
        case SIMPLEX_SK_LO: *Q += lb * g; break;
        case SIMPLEX_SK_UP: *Q += ub * g; *R += g; break;
        default: break;
      }
      return;
    }
    // dv < 0 rising towards zero
    const double rho = -dv / g;
    // A negative dual without an upper bound is infeasible and moves towards zero, so R falls by g
    // until the breakpoint.
    if (!upper) {
      if (bk == SIMPLEX_BK_LO) *Q += lb * g;
      *R -= g;
      firstbreak(P, rho);
      return;
    }
    switch (sk) {
      case SIMPLEX_SK_BS: *Q += ub * g; break;
      case SIMPLEX_SK_SB: *Q += ub * g; *R -= g; break;
      case SIMPLEX_SK_LO: *Q += lb * g; *R += g; break;
      case SIMPLEX_SK_UP: *Q += ub * g; break;
      // An unlisted status leaves without a breakpoint as well as without slopes, unlike a break,
      // which goes on to firstbreak.
      default: return;
    }
    firstbreak(P, rho);
    return;
  }
  // g < 0
  if (dv > 0.0) {  // falling towards zero
    const double rho = -dv / g;
    // g is negative here, so adding it lowers R: a positive dual without a lower bound becomes
    // less infeasible.
    if (!lower) {
      if (bk == SIMPLEX_BK_UP) *Q += ub * g;
      *R += g;
      firstbreak(P, rho);
      return;
    }
    switch (sk) {
      case SIMPLEX_SK_BS: *Q += lb * g; break;
      case SIMPLEX_SK_SB: *Q += lb * g; *R += g; break;
      case SIMPLEX_SK_LO: *Q += lb * g; break;
      case SIMPLEX_SK_UP: *Q += ub * g; *R += g; break;
      default: return;
    }
    firstbreak(P, rho);
    return;
  }
  // dv <= 0 falling further: a free-below entry blocks the move at once
  if (!upper) {
    if (bk == SIMPLEX_BK_LO) *Q += lb * g;
    *R -= g;
    *P = 0.0;
    return;
  }
  switch (sk) {
    case SIMPLEX_SK_BS: *Q += ub * g; break;
    case SIMPLEX_SK_SB: *Q += ub * g; *R -= g; break;
    case SIMPLEX_SK_LO: *Q += lb * g; *R -= g; break;
    case SIMPLEX_SK_UP: *Q += ub * g; break;
    default: break;
  }
}

// Examines moving row i's dual up and down at the same time. Each entry is passed to
// simplex_cleanbreakpoint twice, with e = 1 and e = -1, filling separate sums for the two
// directions. The better direction that does not raise infeasibility beyond the tolerance is then
// chosen.
void simplex_cleanrowstep(double tol, sysenv *sys, int32_t state, const spmat *At,
                          const int32_t *bkc, const double *blc, const double *buc,
                          const int32_t *bkx, const double *blx, const double *bux,
                          const int32_t *skc, const int32_t *skx, const int32_t *sskc,
                          const int32_t *sskx, const double *slc, const double *slx, int32_t i,
                          int32_t *result, double *step, double *qslope, double *rslope) {
  const double v = slc[i];
  double Pp = -1.0, Pm = -1.0, Qp = 0.0, Qm = 0.0, Rp = 0.0, Rm = 0.0;
  // A superbasic slack with a zero dual would lose that zero in either direction, so both first
  // breakpoints are 0 and the row's entries need not be scanned.
  if (sskc[i] == SIMPLEX_SK_SB && std::fabs(v) < tol) {
    Pp = Pm = 0.0;
  } else {
    if (skc[i] != SIMPLEX_SK_FX) {
      // The factor -1 makes the slack's dual rise by one per unit step up, while the dual of
      // column j changes by -a.
      simplex_cleanbreakpoint(bkc[i], skc[i], &Pp, &Qp, &Rp, blc[i], buc[i], v, 1.0, -1.0);
      simplex_cleanbreakpoint(bkc[i], skc[i], &Pm, &Qm, &Rm, blc[i], buc[i], v, -1.0, -1.0);
    }
    const int64_t b = At->ptrb[i], e = At->ptre[i];
    for (int64_t p = b; p < e && At->sub; ++p) {
      const int32_t j = At->sub[p];
      const double a = At->val ? At->val[p] : 0.0;
      if (sskx[j] == SIMPLEX_SK_SB && std::fabs(slx[j]) < tol) {
        Pp = Pm = 0.0;
        break;
      }
      // A nonbasic fixed entry accepts a dual of either sign, so it limits neither direction.
      if (skx[j] == SIMPLEX_SK_FX) continue;
      simplex_cleanbreakpoint(bkx[j], skx[j], &Pp, &Qp, &Rp, blx[j], bux[j], slx[j], 1.0, a);
      simplex_cleanbreakpoint(bkx[j], skx[j], &Pm, &Qm, &Rm, blx[j], bux[j], slx[j], -1.0, a);
    }
  }

  // A direction whose first breakpoint is the slack's own zero is preferred.
  int32_t w = -1;
  if (std::fabs(v) > tol) {
    // With v = -3 and Pp = 3 the step up ends exactly where the slack's dual vanishes. It is taken
    // if over that step the objective loses less than 10 tol and the infeasibility grows by less
    // than 10 tol.
    if (Pp > 0.0 && std::fabs(v + Pp) < tol)
      w = (Qp * Pp > -10.0 * tol && Rp * Pp < 10.0 * tol) ? 0 : -1;
    else if (Pm > 0.0 && std::fabs(v - Pm) < tol)
      w = (Qm * Pm > -10.0 * tol && Rm * Pm < 10.0 * tol) ? 1 : -1;
  }

  if (state != 0) {
    // With no breakpoint P is still -1, so the product has the opposite sign of Q: Qp = -2 gives 2
    // and reports an unbounded step. On these two returns the step and the slopes are not written.
    if (Pp < 0.0 && Qp * Pp > tol) {
      *result = SIMPLEX_ROWSTEP_UNBDUP;
      return;
    }
    if (Pm < 0.0 && Qm * Pm > tol) {
      *result = SIMPLEX_ROWSTEP_UNBDDOWN;
      return;
    }
  } else if (Pp < 0.0 && Rp * Pp < tol && Pm < 0.0 && Rm * Pm < tol) {
    sysenv_fatal(sys, kSrc, __LINE__, "Setup error");
  }

  int32_t dir = 0;
  if (w == 0) {
    dir = 1;
  } else if (w == 1) {
    dir = -1;
  } else if (Pm < 0.0) {
    if (Pp >= 0.0 && Qp * Pp > -tol && Rp * Pp < tol) dir = 1;
  } else if (Pp < 0.0) {
    if (Qm * Pm > -tol && Rm * Pm < tol) dir = -1;
  } else {
    // Ap and Am are the objective changes up to each first breakpoint. The larger is tried first,
    // for instance down when Ap is 2 and Am is 4; if its infeasibility grows beyond tol, the other
    // is used provided it loses no more than tol. If both lose more than tol, no direction is
    // chosen.
    const double Ap = Pp * Qp, Am = Pm * Qm;
    if (Am >= floortol(tol, Ap)) {
      if (Rm * Pm <= tol)
        dir = -1;
      else if (Rp * Pp <= tol && Ap >= -tol)
        dir = 1;
    } else if (Ap >= floortol(tol, Am)) {
      if (Rp * Pp <= tol)
        dir = 1;
      else if (Rm * Pm <= tol && Am >= -tol)
        dir = -1;
    }
  }

  if (dir == 1) {
    *step = v <= 0.0 ? std::fmin(-v, Pp) : Pp;
    *qslope = Qp;
    *rslope = Rp;
    *result = SIMPLEX_ROWSTEP_UP;
  } else if (dir == -1) {
    *step = v >= 0.0 ? std::fmin(v, Pm) : Pm;
    *qslope = Qm;
    *rslope = Rm;
    *result = SIMPLEX_ROWSTEP_DOWN;
  } else {
    *step = -1.0;
  }
}

// The table is indexed by key - 39, so its length and the range test must change together. Key 40,
// for example, reads entry 1 and gives 57.
int32_t simplex_cleanlogkey(int32_t key) {
  static const int32_t kMap[12] = {53, 57, 58, 54, 55, 56, 59, 63, 64, 60, 61, 62};
  if (key >= 39 && key <= 50) return kMap[key - 39];
  if (key == 81) return 51;
  if (key == 84) return 52;
  return -1;
}

int32_t simplex_cleanlog(sysenv *sys, void *record, int32_t key, simplex_info *info) {
  const auto *rec = static_cast<const simplex_cleanlogrec *>(record);
  const int32_t mapped = simplex_cleanlogkey(key);
  // The key is checked before the callback, so an unknown key is reported even when nobody
  // listens.
  if (mapped < 0) return SIMPLEX_CLEANLOG_BADKEY;
  if (!rec || !rec->fn) return 0;
  return rec->fn(sys, rec->handle, mapped, info);
}

// Forwards the key unmapped, with the stored sys and info in place of the statistics argument. A
// missing record or callback counts as success.
int32_t simplex_presolvelog(void *record, int32_t key, prslv_stats *) {
  const auto *rec = static_cast<const simplex_presolvelogrec *>(record);
  if (!rec || !rec->fn) return 0;
  return rec->fn(rec->sys, rec->handle, key, rec->info);
}

// Takes the larger need of the primal and dual simplex for each buffer, so one allocation serves
// whichever variant runs.
void simplex_worksize(sysenv *sys, const void *, int32_t m, int32_t n, int32_t *iwsize1,
                      int32_t *iwsize2, int32_t *dwsize1, int32_t *dwsize2) {
  int64_t p[4], d[4];
  psimplex_worksize(m, n, &p[0], &p[1], &p[2], &p[3]);
  dsimplex_worksize(m, n, &d[0], &d[1], &d[2], &d[3]);
  // Widened to 64 bits before adding, because 2 * m + n can exceed 32 bits. Narrowing is left to
  // the checked conversions at the end.
  const int64_t M = m, N = n;
  int64_t s0 = std::max(std::max(p[0], d[0]), 2 * M + N);
  const int64_t s1 = std::max(std::max(p[1], d[1]), M + N);
  int64_t s2 = std::max(std::max(p[2], d[2]), M + N);
  const int64_t s3 = std::max(p[3], d[3]);
  s0 = std::max<int64_t>(s0, 0);
  s2 = std::max<int64_t>(s2, 0);
  *iwsize1 = sysenv_i64toi32(kSrc, __LINE__, sys, s0);
  *iwsize2 = sysenv_i64toi32(kSrc, __LINE__, sys, s1);
  *dwsize1 = sysenv_i64toi32(kSrc, __LINE__, sys, s2);
  *dwsize2 = sysenv_i64toi32(kSrc, __LINE__, sys, s3);
}

void simplex_primalratiotest(sysenv *sys, int32_t m, const int32_t *bkc, const double *blc,
                             const double *buc, const int32_t *bkx, double delta, double,
                             double eps, const double *blx, const double *bux, const double *,
                             const double *, const double *xc, const double *xx,
                             const int32_t *basis, const double *xb, int32_t d, int32_t count,
                             const int32_t *pos, const double *alpha, int32_t dir,
                             int32_t *leave, double *step, int32_t *kind, int64_t iwsize,
                             int32_t *iw, int64_t dwsize, double *dw) {
  // The first pass can record one candidate for each listed position, and iw and dw hold those
  // records side by side.
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m), static_cast<uint64_t>(iwsize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m), static_cast<uint64_t>(dwsize));
  *step = 0.0;
  *leave = m;
  // Entries below m are rows and the others are variables shifted by m, the same numbering as in
  // the basis list.
  auto bounds = [&](int32_t e, int32_t *bk, double *l, double *u) {
    if (e < m) {
      *bk = bkc[e], *l = blc[e], *u = buc[e];
    } else {
      *bk = bkx[e - m], *l = blx[e - m], *u = bux[e - m];
    }
  };
  const bool pos1 = dir > 0;  // the first pass reads a direction of 0 as negative
  int32_t nrec = 0;
  double h = 0.0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t k = pos[t];
    const double a = alpha[k], x = xb[k];
    int32_t bk;
    double l, u;
    bounds(basis[k], &bk, &l, &u);
    double r;
    int32_t code;
    // A basic value moves against the sign of its alpha, so here it falls and its lower bound is
    // the limit. Entries within eps of zero are passed over as pivots.
    if ((pos1 && a > eps) || (!pos1 && a < -eps)) {
      if (bk != SIMPLEX_BK_LO && bk != SIMPLEX_BK_FX && bk != SIMPLEX_BK_RA) continue;
      r = (x - l) / std::fabs(a);
      // Stored as k + 1 so that position 0 can also carry a sign: positive for the lower bound,
      // negative for the upper.
      code = k + 1;
    } else if ((pos1 && a < -eps) || (!pos1 && a > eps)) {
      if (bk != SIMPLEX_BK_UP && bk != SIMPLEX_BK_FX && bk != SIMPLEX_BK_RA) continue;
      r = (u - x) / std::fabs(a);
      code = -(k + 1);
    } else {
      continue;
    }
    // Lets each bound be exceeded by delta. With a distance of 1, alpha 2 and delta 0.01, r is 0.5
    // and the relaxed ratio 0.505; h keeps the smallest relaxed ratio.
    const double relaxed = r + delta / std::fabs(a);
    if (nrec == 0 || relaxed < h) {
      h = relaxed;
    } else if (!(r < h)) {
      continue;
    }
    // h may still fall after a candidate is stored, so the list can hold outdated ones; the second
    // pass filters them against the final h.
    iw[nrec] = code;
    dw[nrec] = r;
    ++nrec;
  }

  // The entering entry's own bound wins a tie with h.
  const bool up = dir >= 0;
  int32_t bkd;
  double ld, ud;
  bounds(d, &bkd, &ld, &ud);
  const double xd = d < m ? xc[d] : xx[d - m];
  *kind = SIMPLEX_PRT_UNBOUNDED;
  if (up) {
    // If the entering entry reaches its own opposite bound first, the basis does not change and
    // *leave stays m.
    if ((bkd == SIMPLEX_BK_UP || bkd == SIMPLEX_BK_FX || bkd == SIMPLEX_BK_RA) &&
        (nrec == 0 || h >= ud - xd)) {
      *kind = SIMPLEX_PRT_ENTERUPPER;
      *step = std::max(ud - xd, 0.0);
      return;
    }
  } else if ((bkd == SIMPLEX_BK_LO || bkd == SIMPLEX_BK_FX || bkd == SIMPLEX_BK_RA) &&
             (nrec == 0 || h >= xd - ld)) {
    *kind = SIMPLEX_PRT_ENTERLOWER;
    *step = -std::max(xd - ld, 0.0);
    return;
  }
  // Nothing limits the move: the kind remains unbounded, with *step 0 and *leave m.
  if (nrec == 0) return;
  double best = 0.0;
  for (int32_t s = 0; s < nrec; ++s) {
    if (!(dw[s] <= h)) continue;
    const int32_t k = std::abs(iw[s]) - 1;
    // Among the candidates within h the largest pivot wins, for numerical stability. With delta
    // 0.01, ratios 0.5 and 0.504 and pivots 0.001 and 2, the second is taken; the first then
    // passes its bound by just 0.004 * 0.001. A negative ratio, from a value already past its
    // bound, becomes a step of 0.
    if (std::fabs(alpha[k]) > best) {
      best = std::fabs(alpha[k]);
      *leave = k;
      *kind = iw[s] > 0 ? SIMPLEX_PRT_LEAVELOWER : SIMPLEX_PRT_LEAVEUPPER;
      *step = std::max(dw[s], 0.0);
    }
  }
  if (!up) *step = -*step;
}
