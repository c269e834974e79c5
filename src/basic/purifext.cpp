/*
 * Counts how many basis columns touch each row, over the whole basis or over the leading block of
 * a row order, and prints the size range of a factor's diagonal and triangles. Both functions only
 * read the basis and the factor.
 */
#include "basic/purifext.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"

namespace {
const char *const kSrc = "src/basic/purifext";
}

void purifext_basisrowcounts(sysenv *sys, int32_t m, const spmat *acol, const purif_bas *basis,
                             int32_t nrowc, const int32_t *iinv, const int32_t *inew,
                             int32_t *counts) {
  if (nrowc > m) sysenv_fatal(sys, kSrc, __LINE__, "nrowc>nrow");
  const bool block = nrowc < m;
  if (block) {
    for (int32_t k = 0; k < nrowc; ++k) counts[iinv[k]] = 0;
  } else {
    std::fill(counts, counts + m, 0);
  }
  for (int32_t k = 0; k < nrowc; ++k) {
    // On the full basis the order cannot change a total per row, so iinv and inew are not read
    // there; in a block iinv turns a place into a basis position.
    const int32_t pos = block ? iinv[k] : k;
    const purif_bas &b = basis[pos];
    if (b.vt == PURIF_VT_ROW || b.vt == PURIF_VT_ART) {
      if (!block || inew[b.j] < nrowc) ++counts[b.j];
    } else if (b.vt == PURIF_VT_COL) {
      for (int64_t p = acol->ptrb[b.j]; p < acol->ptre[b.j]; ++p) {
        const int32_t i = acol->sub[p];
        if (!block || inew[i] < nrowc) ++counts[i];
      }
    } else if (block) {
      sysenv_printf(sys, "\nk=%d  iinv[k]=%d", k, pos);
      sysenv_fatal(sys, kSrc, __LINE__, "1. Unknown vt");
    } else {
      sysenv_fatal(sys, kSrc, __LINE__, "2. Unknown vt");
    }
  }
}

void purifext_printlustats(sysenv *sys, const purif_param *param, const lu *o, int32_t level) {
  if (level > param->loglevel || !o) return;
  if (o->factormode != LU_READY) return;
  double mind = 0.0, maxd = 0.0, maxl = 0.0, maxu = 0.0;
  // The print is informational: a factor that is not ready, or whose statistics cannot be had, is
  // passed over without a message.
  if (lufac_getnormstatschecked(o, &mind, &maxd, &maxl, &maxu) != 0) return;
  sysenv_printf(sys, "%-8s: %-12.2e %-8s: %-12.2e", "min(|d|)", mind, "max(|d|)", maxd);
  sysenv_printf(sys, " %-8s: %-12.2e %-8s: %-12.2e\n", "max(|l|)", maxl, "max(|u|)", maxu);
}
