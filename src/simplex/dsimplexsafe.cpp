// The numerical safeguards of the dual simplex loop.
#include "simplex/dsimplexsafe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "simplex/simplex.h"

namespace {

// The decimal class of a relative error, floor(log10(e)) with e >= 1e-15.
int32_t errorclass(double a, double b) {
  // Adding 1 to |a| makes the error relative for large a and absolute near zero, so a = 0 divides
  // safely; the 1e-15 floor keeps log10 finite when a equals b. For a = 2, b = 2.006 the error is
  // 0.002 and the class -3.
  const double e = std::max(std::fabs(a - b) / (std::fabs(a) + 1.0), 1e-15);
  return static_cast<int32_t>(std::floor(std::log10(e)));
}

}  // namespace

void dsimplex_raiserelpiv(lu *o) {
  const double t = ludat_gettol(o, LU_TOL_RELPIV);
  ludat_settol(o, LU_TOL_RELPIV, std::min(1.5 * t, 0.1));
}

dsimplex_action dsimplex_checkleavingvalue(double rrow, double xbr, int32_t p, int32_t u,
                                           int32_t refactordue) {
  dsimplex_action a{0, 0, 0};
  // Written as a negated comparison so that a NaN rrow also returns without a request.
  if (refactordue || !(std::fabs(rrow) > 0.01)) return a;
  const int32_t k = errorclass(rrow, xbr);
  // By error class: passes since the refresh that make a refresh enough,
  // else the replacements in the factor that make a refactorization due.
  int32_t prefresh, urefactor;
  // For rrow = 1 and xbr = 1.1 the error is 0.05, class -2: a refresh from 16 passes on, else a
  // refactorization from 16 replacements on, else nothing.
  if (k >= -1) prefresh = 11, urefactor = 11;
  else if (k == -2) prefresh = 16, urefactor = 16;
  else if (k == -3) prefresh = 31, urefactor = 31;
  else if (k >= -5) prefresh = 71, urefactor = 31;
  else if (k >= -7) prefresh = 101, urefactor = -1;
  else return a;
  // The refresh is tried first, so the factor is blamed only while the basic values are still
  // recent. An urefactor of -1 rules the refactorization out.
  if (p >= prefresh) {
    a.refresh = 1;
  } else if (urefactor >= 0 && u >= urefactor) {
    a.refactor = 1;
    a.redo = k >= -1;
  }
  return a;
}

dsimplex_action dsimplex_checkpivot(double acol, double arow, int32_t u, int32_t refactordue) {
  dsimplex_action a{0, 0, 0};
  if (acol == 0.0) {
    // Tested ahead of refactordue, because a zero pivot cannot be exchanged on and the pass has to
    // be redone in any case.
    a.refactor = a.redo = 1;
    return a;
  }
  if (std::fabs(acol) <= 0.01 || refactordue) return a;
  const int32_t k = errorclass(acol, arow);
  int32_t urefactor;
  if (k <= -7) return a;
  if (k == -6) urefactor = 61;
  else if (k == -5) urefactor = 41;
  else if (k >= -4 && k <= -3) urefactor = 21;
  else urefactor = 11;
  // redo stays 0 here: the main loop finishes the exchange with this pivot and refactors
  // afterwards.
  a.refactor = u >= urefactor;
  return a;
}

bool dsimplex_confirmrow(int32_t solsta, int32_t leaonlow, double l, double u, double x,
                         double rrow, double tolp, double tolp1, int32_t forced) {
  bool confirmed;
  if (solsta == 0) {
    confirmed = leaonlow ? rrow <= -tolp1 : rrow >= tolp1;
  } else if (leaonlow) {
    // A small violation shrinks the margin to a hundredth of itself. With l = 0, tolp = 1e-6 and x
    // = -1e-7, tau is 1e-9, so rrow = -5e-8 still confirms.
    const double tau = x < l ? std::min(tolp, (l - x) / 100.0) : tolp;
    confirmed = rrow <= l - tau;
  } else {
    const double tau = x > u ? std::min(tolp, (x - u) / 100.0) : tolp;
    confirmed = rrow >= u + tau;
  }
  if (confirmed || forced) return true;
  const double scale = std::max(std::fabs(rrow), std::fabs(x));
  // Both values zero count as agreement, which also avoids 0/0.
  return scale == 0.0 || std::fabs(rrow - x) / scale <= 0.1;
}

bool dsimplex_redoforced(const dsimplex_redo *rd, int32_t j) {
  // dsimplex_redoend zeroes the count when it stores var, so the exemption needs nine more passes
  // without a pivot; a pivot resets the count but leaves var.
  return rd->count >= 9 && rd->var >= 0 && j == rd->var;
}

int32_t dsimplex_redoend(dsimplex_redo *rd, int32_t pivoted, int32_t j) {
  if (pivoted) {
    rd->count = 0;
    return 0;
  }
  if (++rd->count < 10) return 0;
  rd->var = j;
  rd->count = 0;
  return 1;
}

dsimplex_action dsimplex_unconfirmed(int32_t freshnow, lu *o, double *tolp1, int32_t *badevent) {
  dsimplex_action a{1, 0, 0};
  *badevent = 0;
  if (!freshnow) return a;
  a.refactor = a.redo = 1;
  dsimplex_raiserelpiv(o);
  *tolp1 = std::min(10.0 * *tolp1, 10.0);
  // Once tolp1 sits at its cap, each further call on fresh values reports another bad event.
  if (*tolp1 >= 10.0) *badevent = 1;
  return a;
}

void dsimplex_removedstatus(int32_t bk, double l, double u, double d, double told, int32_t *sk,
                            double *x) {
  switch (bk) {
    case SIMPLEX_BK_FR: *sk = SIMPLEX_SK_SB; *x = 0.0; break;
    case SIMPLEX_BK_LO: *sk = SIMPLEX_SK_LO; *x = l; break;
    case SIMPLEX_BK_UP: *sk = SIMPLEX_SK_UP; *x = u; break;
    case SIMPLEX_BK_FX: *sk = SIMPLEX_SK_FX; *x = l; break;
    default:
      // A reduced cost within the tolerance goes to the lower bound; only d <= -told selects the
      // upper.
      if (d > -told) *sk = SIMPLEX_SK_LO, *x = l;
      else *sk = SIMPLEX_SK_UP, *x = u;
      break;
  }
}

int32_t dsimplex_monitor(sysenv *sys, simplex_info *info, simplex_progress *rec, int32_t *first,
                         double sumdbi, double dualobj) {
  const int32_t k = info->curkind;
  const int32_t iter = info->kindcount[k].iter;
  int32_t verdict = SIMPLEX_NOCHANGE;
  if (*first) {
    usimplex_setbackinit(sys, rec, iter, sumdbi, dualobj);
    *first = 0;
  } else {
    verdict = usimplex_setbackcheck(sys, rec, iter, sumdbi, dualobj);
  }
  info->kindcount[k].setbacks = rec->setbacks;
  return verdict;
}

// The negation makes a NaN sum count as reading the objective.
bool dsimplex_monitorreadsobj(double sumdbi) { return !(sumdbi > 1e-6); }

bool dsimplex_badeventlimit(sysenv *sys, const simplex_param *param, simplex_info *info,
                            const simplex_progress *rec, int32_t *prosta, int32_t *solsta) {
  const int32_t k = info->curkind;
  // The main loop merges its own bad events into rec->setbacks beforehand, so the limit covers
  // both. The test is strict: a limit of 5 ends the run at the sixth.
  if (rec->setbacks <= param->maxsetbacks[k]) return false;
  info->resp = SIMPLEX_SETBACKS;
  *prosta = *solsta = 0;
  if (param->loglevel) sysenv_printf(sys, "Too many (%d) bad events\n", rec->setbacks);
  return true;
}
