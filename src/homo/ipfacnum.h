// Numeric factorization of the interior-point factor object: once per
// iteration the normal equations M = A W A' (plus the semidefinite rows) are
// assembled into the sparse Cholesky's storage for the current scaling and
// factored, together with the dense low-rank part and, for the linear model,
// the tau border. The operation of the table slot numfactor.
#ifndef KOVRA_HOMO_IPFACNUM_H
#define KOVRA_HOMO_IPFACNUM_H

#include <cstdint>

#include "homo/ipfac.h"

// Fits ipfac_numfactorfn. Events 11 before and 13 after the work go to the
// object's callback; a nonzero answer at 11 skips the numeric work, one at 13
// replaces a result of 0. Status: 0, 1 out of space, 2 or 3 numerical
// failure (3: a pivot that is not positive), or the callback's answer.
// istat[18] receives the sparse factor's count of boosted pivots.
int32_t ipfac_numfactor(ipfac *f, const double *d, const spm32 *groupsA, const double *groupw,
                        const spm32 *termsU, const spm32 *termsV, double reserved,
                        const double *barw, const spmat *colstore, const spmat *rowstore,
                        kosm *barrows, int32_t withtau, double *tauextra, int32_t taukind,
                        double *tauc, double *tausec, double *taub, double *tauk, double *xextra);

// Frees the row-shift record (shiftrow, shiftval, shiftg, shiftpiv, shiftz)
// and clears its pointers and capacity.
void ipfacnum_freeshifts(ipfac *f);

#endif  // KOVRA_HOMO_IPFACNUM_H
