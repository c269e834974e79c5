// Column elimination and its restoration.
#include "simplex/usimplexelim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

// Takes variables out of a problem by fixing them and freeing their rows, then puts them back with
// a move that repairs those rows. usimplex_elimcols tests columns in index order with helpsall and
// logs direction and bounds; the keys, costs and bounds it saves are the input of
// usimplex_restorecols. In between, the caller solves the reduced problem and supplies its basis
// and basic values.
static const char *const kSrc = "src/simplex/usimplexelim";

namespace {

// Every entry of column j agrees with moving x_j up (dir +1) or down (-1):
// the row is free, or the move drives its activity away from its only bound.
bool helpsall(const spmat *A, int32_t j, const int32_t *bkc, int32_t dir) {
  for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) {
    const int32_t k = bkc[A->sub[e]];
    // Folds the direction into the sign: entry 2 with dir -1 gives -2, which lowers the activity
    // and so suits a row with only an upper bound.
    const double a = dir * A->val[e];
    if (k == SIMPLEX_BK_FR) continue;
    if (k == SIMPLEX_BK_UP && a < 0.0) continue;
    if (k == SIMPLEX_BK_LO && a > 0.0) continue;
    // Reached for rows with both bounds or a fixed value, where a move is limited on either side,
    // and for a zero entry in a row that is not free.
    return false;
  }
  return true;
}

}  // namespace

int32_t usimplex_elimcols(sysenv *sys, int32_t m, int32_t n, const spmat *A, int32_t *bkc,
                          double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                          double *cc, double *cx, int32_t *elimlist, double *elimlo,
                          double *elimup, double *savedcc, double *savedcx, int32_t *savedbkc,
                          int32_t *savedbkx, int64_t isupply, int64_t dsupply) {
  (void)blc, (void)buc;
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m),
                    static_cast<uint64_t>(std::max<int64_t>(isupply, 0)));
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(std::max<int64_t>(dsupply, 0)));
  // Must precede the loop, which overwrites the row keys with FR.
  std::copy(bkc, bkc + m, savedbkc);
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    savedbkx[j] = bkx[j];
    const int32_t k = bkx[j];
    // An empty column has no row to help, and FX and RA variables have no side on which they can
    // move without limit.
    if (A->ptre[j] == A->ptrb[j] || k == SIMPLEX_BK_FX || k == SIMPLEX_BK_RA) continue;
    int32_t dir = 0;
    if ((k == SIMPLEX_BK_LO || k == SIMPLEX_BK_FR) && helpsall(A, j, bkc, 1))
      dir = 1;
    else if ((k == SIMPLEX_BK_UP || k == SIMPLEX_BK_FR) && helpsall(A, j, bkc, -1))
      dir = -1;
    if (dir == 0) continue;
    // A row freed here counts as free for later columns, which may then qualify although they
    // would have failed before. Columns already rejected are not tried again.
    for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) bkc[A->sub[e]] = SIMPLEX_BK_FR;
    elimlist[count] = dir * (j + 1);
    elimlo[count] = blx[j], elimup[count] = bux[j];
    ++count;
    // dir is positive only with a lower bound or a free variable and negative only with an upper
    // bound or a free one, so the bound read here exists.
    const double v = k == SIMPLEX_BK_FR ? 0.0 : dir > 0 ? blx[j] : bux[j];
    bkx[j] = SIMPLEX_BK_FX, blx[j] = bux[j] = v;
  }
  if (count > 0) {
    std::copy(cc, cc + m, savedcc), std::copy(cx, cx + n, savedcx);
    std::fill(cc, cc + m, 0.0), std::fill(cx, cx + n, 0.0);
  }
  return count;
}

void usimplex_restorecols(sysenv *sys, simplex_param *param, int32_t m, int32_t n,
                          const spmat *A, int32_t *bkc, const double *blc, const double *buc,
                          int32_t *bkx, double *blx, double *bux, double *cc, double *cx,
                          int32_t *skx, double *xc, double *xx, int32_t count,
                          const int32_t *elimlist, const double *elimlo, const double *elimup,
                          const double *savedcc, const double *savedcx, const int32_t *savedbkc,
                          const int32_t *savedbkx, const int32_t *basis, const double *xb,
                          int64_t supply) {
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(std::max<int64_t>(supply, 0)));
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  // Copied whatever count is, while usimplex_elimcols fills the saved costs only after removing
  // something; a call with count 0 needs them filled some other way.
  std::copy(savedcc, savedcc + m, cc), std::copy(savedcx, savedcx + n, cx);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = std::abs(elimlist[t]) - 1;
    const double dir = elimlist[t] > 0 ? 1.0 : -1.0;
    bkx[j] = savedbkx[j], blx[j] = elimlo[t], bux[j] = elimup[t];
    skx[j] = SIMPLEX_SK_SB;
    if (A->sub == nullptr) continue;
    double h = 0.0;
    for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) {
      const int32_t i = A->sub[e];
      const double a = std::fabs(A->val[e]), v = xc[i];
      bkc[i] = savedbkc[i];
      // h ends as the largest step that any row of the column asks for. With a lower bound of 5,
      // activity 3, entry -0.5 and dir -1, h is 4, the variable moves by -4 and the activity rises
      // by 2 to 5.
      if (simplex_haslower(bkc[i]) && v < blc[i]) h = std::max(h, (blc[i] - v) / a);
      if (simplex_hasupper(bkc[i]) && v > buc[i]) h = std::max(h, (v - buc[i]) / a);
    }
    if (h != 0.0) {
      const double delta = dir * h;
      xx[j] += delta;
      // The activities have to follow at once, because the next removed variable measures its
      // violations from xc.
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) xc[A->sub[e]] += A->val[e] * delta;
    }
  }
  param->hotstart = 4;
}
