// Recomputed basic values and duals, final multipliers.
#include "simplex/dsimplexrec.h"

#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lufslv.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexval.h"

// Corrects the basic values and rebuilds the reduced costs from matrix, costs and factor, then
// splits reduced costs into bound multipliers. An index k below m in the basis names logical k,
// any other names variable k - m, so row arrays (xc, slc, cc) and column arrays (xx, slx, cx) are
// handled in pairs. dsimplex_recomputeduals leaves signed reduced costs in slc and slx.
// dsimplex_splitduals and dsimplex_certsplit read them there and overwrite them with the lower
// multipliers, so one set of reduced costs can be split only once.
static const char *const kSrc = "src/simplex/dsimplexrec";

namespace {

constexpr int32_t kTimerSparse1 = 11;
constexpr int32_t kTimerSparse2 = 12;
constexpr int32_t kTimerDense = 14;

}  // namespace

// The correction goes into xb alone: on return xc and xx still hold the basic values scattered at
// the start. The workspace checks run even when m is 0.
void dsimplex_recomputexb(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t m, int32_t n, const spmat *A, double *xc, double *xx,
                          const int32_t *basis, double *xb, lu *o, int64_t liw, int32_t *iw,
                          int64_t limark, int32_t *imark, int64_t ldw, double *dw,
                          int64_t ldw2, double *dw2) {
  const uint64_t um = static_cast<uint64_t>(m);
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * um, liw);
  sysenv_checkspace(sys, kSrc, __LINE__, um, limark);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * um, ldw);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * um, ldw2);
  sysenv_assert(sys, kSrc, __LINE__, m == 0 || xc != nullptr);
  if (m == 0) return;
  // Must come before the residual is formed, which would otherwise measure old basic values.
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  // r (in dw) = xc - A xx; v (in dw2) takes the correction.
  double *r = dw, *v = dw2;
  rvector_copy(m, xc, r);
  // Inline: most columns are short, and the two calls per column cost as
  // much as their entries (the same sums as spmat_axpyvec's).
  const int64_t *ptrb = A->ptrb, *ptre = A->ptre;
  const int32_t *sub = A->sub;
  const double *val = A->val;
  for (int32_t j = 0; j < n; ++j) {
    if (xx[j] == 0.0) continue;
    const double a = -xx[j];
    // With xc = 5, one entry 2 in the row and xx = 2, the residual is 5 - 4 = 1; values that
    // satisfy the row exactly leave 0.
    for (int64_t s = ptrb[j], e = ptre[j]; s < e; ++s) r[sub[s]] += a * val[s];
  }
  int32_t *list = iw, *iwork = iw + m;  // iwork: 2m ints
  int32_t nz = 0;
  for (int32_t i = 0; i < m; ++i) {
    // Small entries become exactly 0.0, so that list and imark describe the whole nonzero pattern
    // of r, as the sparse solve needs.
    if (std::fabs(r[i]) > 1e-18) {
      list[nz++] = i;
      imark[i] = 1;
    } else {
      r[i] = 0.0;
    }
  }
  // No row needs a correction; no mark was set, so imark is still zero.
  if (nz == 0) return;
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  // For m = 100, up to 20 listed rows take the sparse path and 21 take the dense one.
  if (nz <= 0.2 * m) {
    // The second halves of dw and dw2 are the solves' zero scratch and the
    // result pattern goes to the start of iwork.
    double *scratch = dw + m;
    rvector_zero(m, scratch);
    if (lufslv_ftransparse(o, &nz, r, list, imark, 2 * static_cast<int64_t>(m), iwork, m,
                           scratch) != 0)
      sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    usimplex_timerstart(sys, param, info, info->curkind, kTimerSparse1, &start);
    // The first stage updates nz and list, so the marks are cleared by the new list. This must
    // precede the second stage, which gets imark as its marker array.
    for (int32_t t = 0; t < nz; ++t) imark[list[t]] = 0;
    if (nz > 0) {
      rvector_zero(m, v);
      int32_t nout = 0;
      // The first stage is done with iwork, so its two halves of m ints can be reused here.
      int32_t *out = iwork, *topo = iwork + m;
      const int32_t code = lufslv_ftransparse2(o, nz, r, list, &nout, v, 0.0, 1e-18, out, m,
                                               topo, m, imark);
      sysenv_assert(sys, kSrc, __LINE__, code == 0);
      usimplex_timerstart(sys, param, info, info->curkind, kTimerSparse2, &start);
      for (int32_t t = 0; t < nz; ++t) r[list[t]] = 0.0;
      rvector_idxaxpyclear(nout, v, out, xb, 1.0);
    }
  } else {
    // The dense solve takes no pattern, so the marks set above are cleared here to hand imark back
    // zero.
    for (int32_t t = 0; t < nz; ++t) imark[list[t]] = 0;
    if (lufslv_ftrandense(o, r, v) != 0) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    usimplex_timerstart(sys, param, info, info->curkind, kTimerDense, &start);
    rvector_axpy(m, v, xb, 1.0);
  }
}

void dsimplex_recomputeduals(sysenv *sys, const simplex_param *param, simplex_info *info,
                             int32_t solsta, int32_t m, int32_t n, const int32_t *basis, lu *o,
                             const double *savedc, const double *savedx, double *cc, double *cx,
                             const spmat *A, double *y, const int32_t *skc, const int32_t *skx,
                             double *slc, double *slx, int32_t restore, int32_t shift,
                             int64_t ldw, double *dw) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t kind = info->curkind;
  // Restoring the saved costs drops earlier shifts, hence the cleared flag; the shift step below
  // may set it again. Without restore, y and the flag are taken as they stand.
  if (restore) {
    info->costshifted = 0;
    rvector_copy(m, savedc, cc);
    rvector_copy(n, savedx, cx);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t k = basis[i];
      if (k < m)
        slc[k] = 0.0;
      else
        slx[k - m] = 0.0;
    }
    usimplex_computey(sys, param, 4, info, m, n, 0.0, cc, cx, A, nullptr, y, slc, slx, basis, o,
                      nullptr, nullptr, std::min<int64_t>(2 * static_cast<int64_t>(m), ldw), dw);
  }
  // A logical's column is minus a unit vector, so cc - (-y) gives the plus sign. Basic entries are
  // computed too and may come out as small remainders instead of zero.
  for (int32_t i = 0; i < m; ++i) slc[i] = cc[i] + y[i];
  {
    // Inline, as the basic values' sums: spmat_dotvec's products in its order.
    const int64_t *ptrb = A->ptrb, *ptre = A->ptre;
    const int32_t *sub = A->sub;
    const double *val = A->val;
    for (int32_t j = 0; j < n; ++j) {
      double dot = 0.0;
      for (int64_t s = ptrb[j], e = ptre[j]; s < e; ++s) dot = dot + val[s] * y[sub[s]];
      slx[j] = cx[j] - dot;
    }
  }
  if (shift) {
    const double big = 100.0 * param->tols[kind];
    for (int32_t i = 0; i < m; ++i) {
      const int32_t k = basis[i];
      double &d = k < m ? slc[k] : slx[k - m];
      // With y fixed, lowering a cost by d lowers its reduced cost by d, to zero. Basic entries
      // are shifted whatever their size.
      if (d != 0.0) {
        (k < m ? cc[k] : cx[k - m]) -= d;
        d = 0.0;
        info->costshifted = 1;
      }
    }
    if (solsta != SIMPLEX_SOL_UNKNOWN) {
      // At a lower bound d should be >= 0, at an upper bound <= 0. With a tolerance of 1e-6 the
      // limit is 1e-4: at a lower bound -3e-5 is shifted away, while -2e-4 stays as a real dual
      // infeasibility. Basic and fixed keys never match.
      auto wrongsign = [&](int32_t sk, double d) {
        return std::fabs(d) < big &&
               ((sk == SIMPLEX_SK_LO && d < 0.0) || (sk == SIMPLEX_SK_UP && d > 0.0));
      };
      for (int32_t i = 0; i < m; ++i) {
        if (wrongsign(skc[i], slc[i])) {
          cc[i] -= slc[i];
          slc[i] = 0.0;
          info->costshifted = 1;
        }
      }
      for (int32_t j = 0; j < n; ++j) {
        if (wrongsign(skx[j], slx[j])) {
          cx[j] -= slx[j];
          slx[j] = 0.0;
          info->costshifted = 1;
        }
      }
    }
  }
  usimplex_timerstart(sys, param, info, kind, SIMPLEX_TIMER_DUALS, &start);
}

namespace {

// The lower and upper multiplier of a reduced cost d by status key.
void split(int32_t sk, int32_t bk, double d, int32_t solsta, double *lo, double *up) {
  // For these statuses a wrong-signed d is clipped to 0; otherwise it is kept, so that lo - up = d
  // still holds. At a lower bound d = -1e-9 gives lo = 0 in the first case and -1e-9 in the
  // second.
  const bool signed_ = solsta == SIMPLEX_SOL_PRIMCER || solsta == SIMPLEX_SOL_OPTIMAL ||
                       solsta == SIMPLEX_SOL_DFEAS;
  switch (sk) {
    case SIMPLEX_SK_LO:
      *lo = signed_ ? std::max(d, 0.0) : d;
      *up = 0.0;
      return;
    case SIMPLEX_SK_UP:
      *lo = 0.0;
      *up = signed_ ? std::max(-d, 0.0) : -d;
      return;
    case SIMPLEX_SK_FX:
      *lo = std::max(d, 0.0);
      *up = std::max(-d, 0.0);
      return;
    default:
      // The sign picks the side, unless that bound is missing: then the other side takes d as a
      // negative multiplier. A free entry with d = 2 gives lo = 0, up = -2, so the violation stays
      // visible.
      if (d > 0.0 ? simplex_haslower(bk) : !simplex_hasupper(bk)) {
        *lo = d;
        *up = 0.0;
      } else {
        *lo = 0.0;
        *up = -d;
      }
  }
}

}  // namespace

void dsimplex_splitduals(sysenv *sys, int32_t solsta, int32_t m, int32_t n, const double *cx,
                         const spmat *A, const int32_t *bkc, const int32_t *bkx, double *xc,
                         double *xx, const double *y, const int32_t *skc, double *slc,
                         double *suc, const int32_t *skx, double *slx, double *sux,
                         const int32_t *basis, const double *xb) {
  // d is passed by value, so slc[i] can be both the input and the lower result.
  for (int32_t i = 0; i < m; ++i) split(skc[i], bkc[i], slc[i], solsta, &slc[i], &suc[i]);
  for (int32_t j = 0; j < n; ++j) {
    double d = slx[j];
    // The row copy and the removed-column products of the pivot row leave fixed columns out, so
    // slx[j] need not be current here.
    if (skx[j] == SIMPLEX_SK_FX) {
      // A fixed variable's multipliers come from its column: of the ray
      // alone for a certificate, else from the recomputed reduced cost.
      const double t = spmat_dotvec(A, j, y);
      d = solsta == SIMPLEX_SOL_PRIMCER ? -t : cx[j] - t;
    }
    split(skx[j], bkx[j], d, solsta, &slx[j], &sux[j]);
  }
  // Brings xc and xx up to the present xb, including corrections that dsimplex_recomputexb added
  // after its own scatter.
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
}

namespace {

void certsplit1(int32_t bk, int32_t sk, double *sl, double *su) {
  // Saved first, since *sl is overwritten below.
  const double d = *sl;
  switch (sk) {
    case SIMPLEX_SK_FX: *su = std::max(-d, 0.0); *sl = std::max(d, 0.0); break;
    case SIMPLEX_SK_UP: *su = -d; *sl = 0.0; break;
    // *sl keeps d, even a negative one.
    case SIMPLEX_SK_LO: *su = 0.0; break;
    // Unlike split, this drops the part whose bound is missing: d = -2 with only a lower bound
    // gives 0 on both sides, where split would give lo = -2.
    default:
      *su = simplex_hasupper(bk) ? std::max(-d, 0.0) : 0.0;
      *sl = simplex_haslower(bk) ? std::max(d, 0.0) : 0.0;
      break;
  }
}

}  // namespace

void dsimplex_certsplit(int32_t m, int32_t n, const int32_t *bkc, const int32_t *skc,
                        double *slc, double *suc, const int32_t *bkx, const int32_t *skx,
                        double *slx, double *sux) {
  for (int32_t i = 0; i < m; ++i) certsplit1(bkc[i], skc[i], &slc[i], &suc[i]);
  for (int32_t j = 0; j < n; ++j) certsplit1(bkx[j], skx[j], &slx[j], &sux[j]);
}
