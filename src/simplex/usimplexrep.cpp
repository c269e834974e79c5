// LU responses and basis repair with artificials.
#include "simplex/usimplexrep.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexfac.h"

// Turns a basis that the LU code could not use back into a factored one. usimplex_handlelresp
// sorts the LU code and hands only 13 and 14 to usimplex_repairbasis, which factors the basis list
// again, lets lufac_dropcols name the positions without a pivot and puts a logical into each. An
// outgoing logical or structural first passes through leave(), which needs the old basic value and
// the duals, and only then are its basis slot and xb overwritten. The outcome travels in
// info->resp, as usimplex_handlelresp drops the returned code.
static const char *const kSrc = "src/simplex/usimplexrep";

namespace {

// Rounds of growing a storage that the completion found full.
constexpr int32_t kMaxRepairRounds = 16;

// A leaving variable: its bound key and bounds, its value and status slots
// (either may be null) and its reduced cost when the dual choice applies.
struct Leaving {
  int32_t bk;
  double bl, bu;
  double *v;
  int32_t *s;
};

// Makes the variable nonbasic: a bound from its reduced cost d (when known),
// else from its basic value xbk (when known), else superbasic.
void leave(const Leaving &x, bool havedual, double d, const double *xbk) {
  constexpr double eps = 1e-6;
  // With a status slot, superbasic doubles as the mark for "no bound chosen yet", which the value
  // step further down tests.
  if (x.s) *x.s = SIMPLEX_SK_SB;
  int32_t choice = 0;  // 1 at lower, 2 at upper
  if (havedual) {
    // The sign of d must suit the bound, within eps. A variable with only a lower bound and d =
    // -0.5 gets no choice here and falls through to its basic value, as a free one does for any d.
    switch (x.bk) {
      case SIMPLEX_BK_LO:
        if (d > -eps) choice = 1;
        break;
      case SIMPLEX_BK_UP:
        if (d < eps) choice = 2;
        break;
      case SIMPLEX_BK_FX:
      case SIMPLEX_BK_RA:
        // Both bounds are open to these, so d decides by sign and a d near zero by distance. With
        // bounds 0 and 10, d = 0 and a basic value of 8, the distances are 2 and 8 and the upper
        // bound wins; a tie, or no known value, gives the lower.
        if (d > eps)
          choice = 1;
        else if (d < -eps)
          choice = 2;
        else
          choice = (x.v && xbk && std::fabs(*xbk - x.bu) < std::fabs(*xbk - x.bl)) ? 2 : 1;
        break;
      default: break;
    }
    if (choice == 1) {
      if (x.v) *x.v = x.bl;
      if (x.s) *x.s = SIMPLEX_SK_LO;
    } else if (choice == 2) {
      if (x.v) *x.v = x.bu;
      if (x.s) *x.s = SIMPLEX_SK_UP;
    }
  }
  if (xbk && x.v && (!x.s || *x.s == SIMPLEX_SK_SB)) {
    *x.v = *xbk;
    // A basic value on or beyond a bound is pulled onto it: with a lower bound of 0, -0.1 becomes
    // 0 with status at lower. A value strictly between the bounds is kept and stays superbasic.
    if (simplex_haslower(x.bk) && x.bl >= *x.v) {
      *x.v = x.bl;
      if (x.s) *x.s = SIMPLEX_SK_LO;
    }
    if (simplex_hasupper(x.bk) && *x.v >= x.bu) {
      *x.v = x.bu;
      if (x.s) *x.s = SIMPLEX_SK_UP;
    }
  }
  // Must come last, since the steps above may have marked a fixed variable as at lower or at
  // upper.
  if (x.s && x.bk == SIMPLEX_BK_FX) *x.s = SIMPLEX_SK_FX;
}

}  // namespace

int32_t usimplex_repairbasis(sysenv *sys, const simplex_param *param, int32_t kind,
                             simplex_info *info, int32_t m, int32_t n, const spmat *A,
                             const int32_t *bkc, const double *cc, const double *blc,
                             const double *buc, const int32_t *bkx, const double *cx,
                             const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                             double *xc, double *xx, double *y, int32_t *basis, double *xb,
                             int32_t resety, int32_t usedual, lu *o, int32_t, int32_t *nart,
                             int32_t *leaving, int32_t *fixedleft, double *fixacc,
                             int64_t iworksize, int32_t *iwork, int64_t dworksize,
                             double *dwork) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  sysenv_assert(sys, kSrc, __LINE__, kind >= 0 && iworksize >= 0 && dworksize >= 0);
  if (kind <= 3) info->kindlu[kind][2] += 1;
  if (nart) *nart = 0;
  int32_t r = SIMPLEX_OK, count = 0;
  for (int32_t round = 0;; ++round) {
    r = usimplex_factor(sys, m, n, A, basis, o, iworksize, iwork, dworksize, dwork);
    // Success and every failure other than singularity leave here with the basis list untouched.
    if (r != SIMPLEX_SINGULAR) break;
    // Rank deficient: complete the factor with the logicals of the rows
    // without a pivot.
    sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m),
                      static_cast<uint64_t>(iworksize));
    const int32_t code = lufac_dropcols(o, iwork, -1.0);
    if (code == 12) {
      // Each full storage costs a complete new factorization, so the loop is bounded: the storage
      // grows at most 15 times, and a 16th shortage ends with SIMPLEX_LUFULL.
      if (round + 1 >= kMaxRepairRounds) {
        r = SIMPLEX_LUFULL;
        break;
      }
      // Summed in 64 bits and then capped, because the size is passed on as an int32_t.
      const int64_t cap = static_cast<int64_t>(ludat_getstoragesize(o)) + 3 * static_cast<int64_t>(m);
      const int32_t rc = ludat_resizestorage(o, static_cast<int32_t>(std::min<int64_t>(cap, INT32_MAX)));
      if (rc != 0 && rc != 9) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
      continue;
    }
    if (code != 0) sysenv_fatal(sys, kSrc, __LINE__, "Unhandled LU return code");
    for (int32_t k = 0; k < m; ++k) {
      // iwork[k] is m where position k has its pivot, else the row whose logical enters there.
      const int32_t t = iwork[k];
      if (t == m) continue;
      const int32_t j = basis[k];
      if (leaving) leaving[count] = j;
      if (j < m) {
        const bool havedual = usedual && y && cc;
        // A logical's column has the single entry -1, so its reduced cost cc[j] - (-1) * y[j]
        // becomes a sum.
        leave({bkc[j], blc[j], buc[j], xc ? xc + j : nullptr, skc ? skc + j : nullptr}, havedual,
              havedual ? cc[j] + y[j] : 0.0, xb ? xb + k : nullptr);
      } else if (j < m + n) {
        const int32_t v = j - m;
        if (bkx[v] == SIMPLEX_BK_FX && fixacc) {
          spmat_axpyvec(A, v, fixacc, blx[v]);
          // Only ever set, never cleared here, so the caller has to initialize it.
          if (fixedleft) *fixedleft = 1;
        }
        const bool havedual = usedual && y && cx;
        leave({bkx[v], blx[v], bux[v], xx ? xx + v : nullptr, skx ? skx + v : nullptr}, havedual,
              havedual ? cx[v] - spmat_dotvec(A, v, y) : 0.0, xb ? xb + k : nullptr);
      }
      basis[k] = t;
      if (skc) {
        // The entering logical must be nonbasic by now. One that was dropped from this same
        // position passes, because leave() has just replaced its basic status.
        sysenv_assert(sys, kSrc, __LINE__, skc[t] != SIMPLEX_SK_BS);
        skc[t] = SIMPLEX_SK_BS;
      }
      // Follows leave(), which still reads the outgoing variable's value from xb[k].
      if (xb && xc) xb[k] = xc[t];
      ++count;
      if (resety && y) {
        if (param->loglevel) sysenv_printf(sys, "Reseting y[%d]=%e to %e.\n", t, y[t], -cc[t]);
        // Makes cc[t] + y[t] zero, as a basic variable requires: a cost of 3 gives a dual of -3.
        // cc must be present when resety is set.
        y[t] = -cc[t];
      }
    }
    r = SIMPLEX_OK;
    if (nart) *nart += count;
    if (count > 0 && param->detaillog)
      sysenv_printf(sys, "Inserted %d artificials into the basis.\n", count);
    break;
  }
  if (kind <= 3) usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_LUFACTOR, &t0);
  info->resp = r;
  return r;
}

void usimplex_handlelresp(sysenv *sys, const simplex_param *param, int32_t kind,
                          simplex_info *info, int32_t m, int32_t n, const spmat *A,
                          const spmat *, const int32_t *bkc, const double *cc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *cx, const double *blx, const double *bux, int32_t *skc,
                          int32_t *skx, double *xc, double *xx, double *y, int32_t *basis,
                          double *xb, int32_t resety, int32_t usedual, lu *o, int32_t lresp,
                          int32_t *repaired, int32_t method, int32_t *nart, int32_t *leaving,
                          int32_t *fixedleft, double *fixacc, int64_t iworksize, int32_t *iwork,
                          int64_t dworksize, double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, iworksize >= 0 && dworksize >= 0);
  if (nart) *nart = 0;
  if (repaired) *repaired = 0;
  switch (lresp) {
    // info->resp keeps whatever it held before.
    case 0: break;
    case 13:
    case 14:
      // Reports that a repair was tried, not that it worked; info->resp tells which.
      if (repaired) *repaired = 1;
      usimplex_repairbasis(sys, param, kind, info, m, n, A, bkc, cc, blc, buc, bkx, cx, blx, bux,
                           skc, skx, xc, xx, y, basis, xb, resety, usedual, o, method, nart,
                           leaving, fixedleft, fixacc, iworksize, iwork, dworksize, dwork);
      break;
    case 19: info->resp = SIMPLEX_STOPPED; break;
    // A memory shortage is a result, never a reason to end the process.
    case 9: info->resp = SIMPLEX_NOMEM; break;
    default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown lresp: %d", lresp);
  }
}
