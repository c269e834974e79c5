// Basis row counts of a block and the one-line LU norm print shared by the
// stages of basis identification.
#ifndef KOVRA_BASIC_PURIFEXT_H
#define KOVRA_BASIC_PURIFEXT_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;
struct lu;

// Per row the number of basis columns touching it (a unit column counts 1
// at its row). With nrowc < m only the first nrowc places of iinv count and
// only rows with inew below nrowc; their counts alone are cleared first.
void purifext_basisrowcounts(sysenv *sys, int32_t m, const spmat *acol, const purif_bas *basis,
                             int32_t nrowc, const int32_t *iinv, const int32_t *inew,
                             int32_t *counts);

// "min(|d|) .. max(|u|)" of a factor when level <= loglevel and its
// statistics are available.
void purifext_printlustats(sysenv *sys, const purif_param *param, const lu *o, int32_t level);

#endif  // KOVRA_BASIC_PURIFEXT_H
