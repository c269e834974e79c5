// Outcomes of the dual simplex loop decided from the working state.
#include "simplex/dsimplexexit.h"

#include "simplex/simplex.h"

namespace {

// The reduced cost d has the sign status sk needs.
bool dualok(int32_t sk, double d, double told) {
  // A superbasic entry faces both tests and so needs |d| <= told; basic and fixed ones pass with
  // any d.
  if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO) && d < -told) return false;
  if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UP) && d > told) return false;
  return true;
}

}  // namespace

void dsimplex_stoppedstatus(int32_t m, int32_t n, const dsimplex_bounds *bnd,
                            const int32_t *basis, const double *xb, const int32_t *skc,
                            const int32_t *skx, const double *slc, const double *slx,
                            double tolp, double told, int32_t *prosta, int32_t *solsta) {
  // Starts at the best status and is only ever lowered, so each loop can stop once its outcome is
  // settled.
  int32_t s = SIMPLEX_SOL_OPTIMAL;
  for (int32_t i = 0; i < m && s == SIMPLEX_SOL_OPTIMAL; ++i) {
    const int32_t j = basis[i];
    // Entries from m + n upwards have no bounds here to compare with.
    if (j >= m + n) continue;
    const int32_t bk = j < m ? bnd->bkc[j] : bnd->bkx[j - m];
    const double l = j < m ? bnd->blc[j] : bnd->blx[j - m];
    const double u = j < m ? bnd->buc[j] : bnd->bux[j - m];
    if ((simplex_haslower(bk) && xb[i] < l - tolp) || (simplex_hasupper(bk) && xb[i] > u + tolp))
      s = SIMPLEX_SOL_DFEAS;
  }
  // Also runs after a bound violation, since a wrong reduced cost outweighs it and leaves the
  // status unknown.
  for (int32_t i = 0; i < m && s != SIMPLEX_SOL_UNKNOWN; ++i)
    if (!dualok(skc[i], slc[i], told)) s = SIMPLEX_SOL_UNKNOWN;
  for (int32_t j = 0; j < n && s != SIMPLEX_SOL_UNKNOWN; ++j)
    if (!dualok(skx[j], slx[j], told)) s = SIMPLEX_SOL_UNKNOWN;
  *solsta = s;
  *prosta = s == SIMPLEX_SOL_OPTIMAL ? SIMPLEX_PRO_PDFEAS
                                     : (s == SIMPLEX_SOL_DFEAS ? SIMPLEX_PRO_DFEAS : 0);
}

int32_t dsimplex_dualinfend(int32_t m, int32_t n, const dsimplex_bounds *bnd,
                            const int32_t *basis, const double *xb, int32_t *dualmarkc,
                            int32_t *dualmarkx, int32_t *skc, int32_t *skx, double *xc,
                            double *xx) {
  int32_t moved = 0;
  auto move = [&moved](int32_t bk, double l, double u, int32_t *mark, int32_t *sk, double *x) {
    if (*sk == SIMPLEX_SK_BS) return;
    // With d = -3 and bounds [0, 10] the entry goes to 10, where a negative reduced cost is right.
    // Without the needed bound it keeps its mark, which later shapes the ray.
    if (*mark == 1 && simplex_hasupper(bk)) {
      *sk = SIMPLEX_SK_UP, *x = u, *mark = 0, ++moved;
    } else if (*mark == 2 && simplex_haslower(bk)) {
      *sk = SIMPLEX_SK_LO, *x = l, *mark = 0, ++moved;
    }
  };
  for (int32_t i = 0; i < m; ++i)
    move(bnd->bkc[i], bnd->blc[i], bnd->buc[i], &dualmarkc[i], &skc[i], &xc[i]);
  for (int32_t j = 0; j < n; ++j)
    move(bnd->bkx[j], bnd->blx[j], bnd->bux[j], &dualmarkx[j], &skx[j], &xx[j]);
  // The ray overwrites xc and xx, so it is written only when nothing moved; otherwise the point
  // must survive for the caller.
  if (moved) return moved;
  auto ray = [](int32_t mark) { return mark == 1 ? 1.0 : (mark == 2 ? -1.0 : 0.0); };
  for (int32_t i = 0; i < m; ++i) xc[i] = skc[i] == SIMPLEX_SK_BS ? 0.0 : ray(dualmarkc[i]);
  for (int32_t j = 0; j < n; ++j) xx[j] = skx[j] == SIMPLEX_SK_BS ? 0.0 : ray(dualmarkx[j]);
  // Comes after the fill above, which would otherwise wipe the basic values with zeros.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t j = basis[i];
    if (j < m) xc[j] = xb[i];
    else if (j < m + n) xx[j - m] = xb[i];
  }
  return 0;
}
