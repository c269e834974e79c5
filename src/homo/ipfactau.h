// Homogeneous tau part of the numeric factorization: the tau columns of the
// linear model's border, multiplied through A and appended to the sparse
// factor, the tau pivot and the tau solves. Runs only for a factor object
// marked islp or a factorization called with withtau = 1.
#ifndef KOVRA_HOMO_IPFACTAU_H
#define KOVRA_HOMO_IPFACTAU_H

#include <cstdint>

#include "homo/ipfac.h"

// What one numeric factorization keeps of the tau part between its phases.
// Zero-initialise before ipfac_tauprepare; ipfac_taurelease gives back what
// it holds.
struct ipfac_taurun {
  int32_t withtau;
  double *x, *sec, *y;  // copies of tauc, tausec, taub (withtau only)
  double t;             // copy of tauk
  double *cols;         // 4 numcols work columns
};

// Before the sparse factorization: copies of the tau right-hand side (with
// withtau), the tau columns, "Factor Ax" and the tau y columns permuted into
// the factor order. 0, 1 out of space, or the product's status.
int32_t ipfac_tauprepare(ipfac *f, int32_t withtau, const spmat *colstore,
                         const spmat *rowstore, const double *tauc, const double *tausec,
                         const double *taub, const double *tauk, ipfac_taurun *run);

// The last k tau y columns (k = withtau + 2 islp), leading dimension m, that
// the sparse factorization appends.
const double *ipfac_taucolumns(const ipfac *f, int32_t k);

// After the dense low-rank part: the forward dense correction of the tau
// columns, the tau pivot (diagtau) and, with withtau, the tau solves, whose
// solution overwrites tauc, tausec, taub and tauk. 0 or the first failed
// status; a tau pivot that is not positive sets diagtau = -1 and gives 3
// without solving (tauc, tausec, taub and tauk are left as they were).
int32_t ipfac_taufinish(ipfac *f, ipfac_taurun *run, const spmat *colstore,
                        const spmat *rowstore, kosm *barrows, double *tauextra, int32_t taukind,
                        double *tauc, double *tausec, double *taub, double *tauk, double *xextra);

// Gives back the buffers of run; safe on a zeroed or released run.
void ipfac_taurelease(ipfac *f, ipfac_taurun *run);

#endif  // KOVRA_HOMO_IPFACTAU_H
