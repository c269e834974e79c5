// The start of a dual simplex pass.
#include "simplex/dsimplexstart.h"

#include <algorithm>
#include <cmath>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/luupd.h"
#include "simplex/dsimplexopt.h"
#include "simplex/simplex.h"

// Builds the state a dual simplex pass starts from, working in place on the caller's key, value,
// multiplier and basis arrays. Constraints take basis indices 0..m-1 and variables m..m+n-1, and
// two Half views let the same helpers serve both. dsimplex_startbasis settles the mode, lets a
// helper rewrite keys, values and perhaps the list, then checks that basic keys and empty list
// slots add up to m. The feasibility test and the superbasic move read the keys left by such a
// start, with the tolerance of the current kind. The size routine depends on the dimensions alone.
static const char *const kSrc = "src/simplex/dsimplexstart";

namespace {

// One half of the index space: the constraints' activities or the variables.
struct Half {
  int32_t count;
  int32_t offset;  // index of entry 0 in the basis index space
  const int32_t *bk;
  const double *bl, *bu;
  // These arrays belong to the caller: writing through them changes its data even where the Half
  // itself is passed as const.
  int32_t *sk;
  double *x;
  double *sl, *su;
};

// x raised to its lower and lowered to its upper bound (a NaN becomes the
// bound it is compared with).
double clip(int32_t bk, double l, double u, double x) {
  // The upper bound is applied last, so if the bounds cross (l > u) the result is u.
  if (simplex_haslower(bk) && !(x >= l)) x = l;
  if (simplex_hasupper(bk) && !(x <= u)) x = u;
  return x;
}

// Superbasic unless the value lies within tol of a bound; free entries keep
// their value.
void repair(int32_t bk, double l, double u, double tol, int32_t *sk, double *x) {
  *sk = SIMPLEX_SK_SB;
  // Leaving before the clip means a free entry's value passes through untouched, even a NaN.
  if (bk == SIMPLEX_BK_FR) return;
  *x = clip(bk, l, u, *x);
  // The test is strict, and the upper bound is tested second, so it wins when both are within tol.
  // With bounds 0 and 10, x = 12 is clipped to 10 and becomes SK_UP, while x = 4 stays superbasic.
  if (simplex_haslower(bk) && std::fabs(*x - l) < tol) {
    *sk = SIMPLEX_SK_LO;
    *x = l;
  }
  if (simplex_hasupper(bk) && std::fabs(*x - u) < tol) {
    *sk = SIMPLEX_SK_UP;
    *x = u;
  }
  if (bk == SIMPLEX_BK_FX) {
    *sk = SIMPLEX_SK_FX;
    *x = u;
  }
}

void slackbasis(int32_t m, const Half &c, const Half &v, const dsimplex_bounds *org,
                int32_t *basis) {
  for (int32_t i = 0; i < m; ++i) {
    // Constraint i has basis index i, so the list is the identity and holds no variable.
    basis[i] = i;
    c.sk[i] = SIMPLEX_SK_BS;
    c.x[i] = 0.0;
    c.sl[i] = c.su[i] = 0.0;
  }
  for (int32_t j = 0; j < v.count; ++j) {
    bool zero = true;
    switch (v.bk[j]) {
      case SIMPLEX_BK_LO: v.sk[j] = SIMPLEX_SK_LO; v.x[j] = v.bl[j]; break;
      case SIMPLEX_BK_UP: v.sk[j] = SIMPLEX_SK_UP; v.x[j] = v.bu[j]; break;
      case SIMPLEX_BK_FX:
        v.sk[j] = SIMPLEX_SK_FX;
        v.x[j] = v.bl[j];
        zero = false;
        break;
      case SIMPLEX_BK_FR: v.sk[j] = SIMPLEX_SK_SB; v.x[j] = 0.0; break;
      default:  // ranged: the bound of smaller magnitude in the caller's terms
        // The side is chosen from org but the value is taken from the working bounds. Caller
        // bounds [-8, 3] pick the upper side since 8 > 3; [-2, 5] and ties such as [-4, 4] pick
        // the lower.
        if (simplex_hasupper(org->bkx[j]) && std::fabs(org->blx[j]) > std::fabs(org->bux[j])) {
          v.sk[j] = SIMPLEX_SK_UP;
          v.x[j] = v.bu[j];
        } else {
          v.sk[j] = SIMPLEX_SK_LO;
          v.x[j] = v.bl[j];
        }
        break;
    }
    // Fixed variables keep the multipliers they came with; the others start from zero.
    if (zero) v.sl[j] = v.su[j] = 0.0;
  }
}

// Mode 1: the basis list stays; the keys are made to agree with the bounds.
void keysrule(const Half &h, double tol) {
  for (int32_t i = 0; i < h.count; ++i) {
    const int32_t bk = h.bk[i];
    int32_t &sk = h.sk[i];
    double &x = h.x[i];
    // Basic keys are left alone, and nothing below creates one, so the basic count the caller has
    // checked still holds afterwards.
    if (sk == SIMPLEX_SK_BS) continue;
    if (sk == SIMPLEX_SK_LO && simplex_haslower(bk)) {
      x = h.bl[i];
      if (bk == SIMPLEX_BK_FX) sk = SIMPLEX_SK_FX;
    } else if (sk == SIMPLEX_SK_UP && simplex_hasupper(bk)) {
      x = h.bu[i];
      if (bk == SIMPLEX_BK_FX) sk = SIMPLEX_SK_FX;
    } else if (sk == SIMPLEX_SK_FX && bk == SIMPLEX_BK_FX) {
      x = h.bl[i];
    } else if (sk >= 0 && sk <= SIMPLEX_SK_FX) {
      repair(bk, h.bl[i], h.bu[i], tol, &sk, &x);
    }
  }
}

// Modes 4..6: basic keys fill the list in index order while it has room.
// Variables whose key names no usable bound go to the side their reduced
// cost favours.
void keysbasis(const Half &h, bool variables, int32_t m, double tol, int32_t *basis,
               int32_t *filled) {
  for (int32_t i = 0; i < h.count; ++i) {
    const int32_t bk = h.bk[i];
    int32_t &sk = h.sk[i];
    double &x = h.x[i];
    const double l = h.bl[i], u = h.bu[i];
    // Once the list is full, a further basic key falls through and is made nonbasic, by the fixed
    // case or by repair. With m = 3 and five basic keys, the first three in index order stay.
    if (sk == SIMPLEX_SK_BS && *filled < m) {
      basis[(*filled)++] = h.offset + i;
      continue;
    }
    if (sk > SIMPLEX_SK_FX || sk < 0) {
      x = clip(bk, l, u, x);
      continue;
    }
    if (bk == SIMPLEX_BK_FX) {  // every key of a fixed entry ends fixed
      sk = SIMPLEX_SK_FX;
      x = u;
      continue;
    }
    if (sk == SIMPLEX_SK_UP && (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_RA)) {
      x = u;
      continue;
    }
    if (sk == SIMPLEX_SK_LO && (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_RA)) {
      x = l;
      continue;
    }
    // Superbasic and surplus basic keys are left out here; they are placed by their value in
    // repair instead.
    const bool byduals = variables && (sk == SIMPLEX_SK_UN || sk >= SIMPLEX_SK_LO);
    if (byduals) {
      const double d = h.sl[i] - h.su[i];
      // A ranged variable with d within tol of zero goes to its lower bound, as this test comes
      // first. With d = -0.5 it goes to the upper one; a variable with only a lower bound and that
      // d matches neither test and goes to repair.
      if (d >= -tol && (bk == SIMPLEX_BK_LO || bk == SIMPLEX_BK_RA)) {
        sk = SIMPLEX_SK_LO;
        x = l;
        continue;
      }
      if (d <= tol && (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_RA)) {
        sk = SIMPLEX_SK_UP;
        x = u;
        continue;
      }
    }
    repair(bk, l, u, tol, &sk, &x);
  }
}

int32_t countbasic(const Half &h) {
  int32_t c = 0;
  for (int32_t i = 0; i < h.count; ++i) c += h.sk[i] == SIMPLEX_SK_BS;
  return c;
}

}  // namespace

void dsimplex_startbasis(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                         int32_t n, const dsimplex_bounds *bnd, const dsimplex_bounds *org,
                         int32_t *skc, int32_t *skx, double *xc, double *xx, double *slc,
                         double *suc, double *slx, double *sux, int32_t *basis, lu *o) {
  sysenv_assert(sys, kSrc, __LINE__, m >= 0 && n >= 0);
  const int32_t k = info->curkind;
  const double tol = param->tols[k];
  const Half c{m, 0, bnd->bkc, bnd->blc, bnd->buc, skc, xc, slc, suc};
  const Half v{n, m, bnd->bkx, bnd->blx, bnd->bux, skx, xx, slx, sux};
  int32_t mode = param->hotstart;
  // A factored LU belongs to the given list, so the list must be kept whatever hot start was asked
  // for.
  if (ludat_isfactored(o)) mode = 1;
  if (mode != 0 && mode != 1 && !(mode >= 4 && mode <= 6) && mode != 8 && mode != 9)
    sysenv_fatal(sys, kSrc, __LINE__, "Implement hotstart: %d", mode);
  if (mode != 0 && mode != 8 && mode != 9) {
    // Keys from outside: anything not a status key is unknown.
    for (int32_t i = 0; i < m; ++i)
      if (skc[i] < SIMPLEX_SK_UN || skc[i] > SIMPLEX_SK_FX) skc[i] = SIMPLEX_SK_UN;
    for (int32_t j = 0; j < n; ++j)
      if (skx[j] < SIMPLEX_SK_UN || skx[j] > SIMPLEX_SK_FX) skx[j] = SIMPLEX_SK_UN;
  }
  // Both shortfall and surplus are handled by the rebuild, which also drops the LU because the
  // list may change.
  if (mode == 1 && countbasic(c) + countbasic(v) != m) mode = 4;  // the list cannot be right
  // Modes 8 and 9 match no branch: list, keys and initbasnum stay as they are and only the checks
  // below apply.
  if (mode == 0) {
    ludat_invalidate(o);
    slackbasis(m, c, v, org, basis);
    info->initbasnum[k] = m;
  } else if (mode == 1) {
    keysrule(c, tol);
    keysrule(v, tol);
    info->initbasnum[k] = countbasic(c) + countbasic(v);
  } else if (mode >= 4 && mode <= 6) {
    ludat_invalidate(o);
    int32_t filled = 0;
    // Constraints go first and share filled with the variables, so they have first claim on the m
    // slots.
    keysbasis(c, false, m, tol, basis, &filled);
    keysbasis(v, true, m, tol, basis, &filled);
    info->initbasnum[k] = filled;
    // m + n is one past the last valid index and marks an empty slot. With m = 3 and two basic
    // keys, one slot gets it.
    for (int32_t i = filled; i < m; ++i) basis[i] = m + n;
  }
  // The basis list and the keys must now agree in count.
  int32_t count = 0;
  // Empty slots count towards m, so a short rebuilt list passes: one marker plus two basic keys
  // gives 3. In mode 1 the basic keys already make m, so any marker in the given list fails the
  // check.
  for (int32_t i = 0; i < m; ++i) count += basis[i] == m + n;
  for (int32_t i = 0; i < m; ++i) {
    // Unknown is rejected too: by now each key must have been resolved to a real status.
    if (skc[i] < SIMPLEX_SK_BS || skc[i] > SIMPLEX_SK_FX)
      sysenv_fatal(sys, kSrc, __LINE__, "Status key error i : %d skc : %d bkc : %d\n", i, skc[i],
                   bnd->bkc[i]);
    count += skc[i] == SIMPLEX_SK_BS;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (skx[j] < SIMPLEX_SK_BS || skx[j] > SIMPLEX_SK_FX)
      sysenv_fatal(sys, kSrc, __LINE__, "Status key error");
    count += skx[j] == SIMPLEX_SK_BS;
  }
  if (count != m) sysenv_fatal(sys, kSrc, __LINE__, "Not enough basic variabels");
  if (ludat_isfactored(o) && param->loglevel)
    sysenv_printf(sys, "The basis is factorized. (dsimplex)\n");
}

bool dsimplex_dualstartok(const simplex_param *param, const simplex_info *info, int32_t m,
                          int32_t n, const dsimplex_bounds *bnd, const int32_t *skc,
                          const int32_t *skx, const double *cc, const double *slc,
                          const double *suc, const double *slx, const double *sux, double *y) {
  const double tol = param->tols[info->curkind];
  const double limit = std::min(0.005 * m, 5000.0);
  int32_t nonzero = 0;
  // d must not be negative at a lower bound or without an upper one, nor positive at an upper
  // bound or without a lower one, each within tol. A superbasic entry must meet both, so its d has
  // to be near zero. A basic entry with both bounds passes with any d.
  auto ok = [&](int32_t sk, int32_t bk, double d) {
    if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO || !simplex_hasupper(bk)) && d < -tol)
      return false;
    if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UP || !simplex_haslower(bk)) && d > tol)
      return false;
    nonzero += sk == SIMPLEX_SK_SB && std::fabs(d) > tol;
    return true;
  };
  for (int32_t i = 0; i < m; ++i) {
    const double d = slc[i] - suc[i];
    // Written before the test, so on a failing constraint y is set up to and including it and
    // later entries keep their old contents.
    y[i] = d - cc[i];
    if (!ok(skc[i], bnd->bkc[i], d)) return false;
  }
  for (int32_t j = 0; j < n; ++j)
    if (!ok(skx[j], bnd->bkx[j], slx[j] - sux[j])) return false;
  return nonzero <= limit;
}

void dsimplex_sbfix(const simplex_param *param, const simplex_info *info, int32_t m, int32_t n,
                    const dsimplex_bounds *bnd, int32_t *skc, int32_t *skx, double *xc,
                    double *xx, const double *slc, const double *slx) {
  const double tol = param->tols[info->curkind];
  // d is slc or slx alone, with no upper multiplier subtracted, so a negative value there is what
  // selects the upper bound.
  auto fix = [tol](int32_t bk, double l, double u, double d, int32_t *sk, double *x) {
    if (*sk != SIMPLEX_SK_SB) return;
    switch (bk) {
      case SIMPLEX_BK_LO: *sk = SIMPLEX_SK_LO; *x = l; break;
      case SIMPLEX_BK_UP: *sk = SIMPLEX_SK_UP; *x = u; break;
      case SIMPLEX_BK_FR: *x = 0.0; break;
      case SIMPLEX_BK_RA: {
        bool lower;
        // When d is within tol of zero the nearer bound is taken: for [0, 10], x = 3 goes to 0,
        // and the midpoint 5 goes to the upper bound because the comparison is strict.
        if (d > tol) lower = true;
        else if (d < -tol) lower = false;
        else lower = std::fabs(*x - u) > std::fabs(*x - l);
        *sk = lower ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
        *x = lower ? l : u;
        break;
      }
      default: break;
    }
  };
  for (int32_t i = 0; i < m; ++i)
    fix(bnd->bkc[i], bnd->blc[i], bnd->buc[i], slc[i], &skc[i], &xc[i]);
  for (int32_t j = 0; j < n; ++j)
    fix(bnd->bkx[j], bnd->blx[j], bnd->bux[j], slx[j], &skx[j], &xx[j]);
}

void dsimplex_worksize(int32_t m, int32_t n, int64_t *iwsz, int64_t *iwsz2, int64_t *rwsz,
                       int64_t *rwsz2) {
  int64_t fi = 0, fd = 0, u1 = 0, u2 = 0, u3 = 0;
  lufac_worksize64(m, m, &fi, &fd);
  luupd_worksize64(m, m, &u1, &u2, &u3);
  // Widened before multiplying: 17 * m would overflow 32 bits from m of about 126 million. The
  // larger of fi and u1 is added, not their sum, so that part has room for either the
  // factorization or the update, not both at once.
  const int64_t M = m, N = n;
  *iwsz = 17 * M + 6 * N + std::max(fi, u1);
  *iwsz2 = 8 * M + 2 * N + u2;
  *rwsz = 3 * M + 4 * N + fd;
  *rwsz2 = 8 * M + N + u3;
  // The loop's own layout may ask for more.
  int64_t s[4];
  // Each size is raised on its own, so the result covers both layouts even when each is larger in
  // a different workspace.
  dsimplex_selectsize(m, n, &s[0], &s[1], &s[2], &s[3]);
  *iwsz = std::max(*iwsz, s[0]);
  *iwsz2 = std::max(*iwsz2, s[1]);
  *rwsz = std::max(*rwsz, s[2]);
  *rwsz2 = std::max(*rwsz2, s[3]);
}
