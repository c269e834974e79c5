// Tau part of the numeric factorization. Until the linear model's tau border
// is built, a factorization that asks for it fails with a numerical status.
#include "homo/ipfactau.h"

int32_t ipfac_tauprepare(ipfac *, int32_t, const spmat *, const spmat *, const double *,
                         const double *, const double *, const double *, ipfac_taurun *) {
  return 3;
}

const double *ipfac_taucolumns(const ipfac *, int32_t) { return nullptr; }

int32_t ipfac_taufinish(ipfac *, ipfac_taurun *, const spmat *, const spmat *, kosm *, double *,
                        int32_t, double *, double *, double *, double *, double *) {
  return 3;
}

void ipfac_taurelease(ipfac *, ipfac_taurun *) {}
