// Operations of the interior-point factor object (the table of ipfac).
#ifndef KOVRA_HOMO_IPFACNEXTGEN2_H
#define KOVRA_HOMO_IPFACNEXTGEN2_H

#include <cstdint>

struct ipfac;
struct spmat;

// Parallel over the row chunks; one loop per vector pair.
int32_t ipfac_mulax(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                    double *const *ys, double alpha, double beta);
// Parallel over the column chunks; the i-th vectors at x + i ldx and y + i ldy.
int32_t ipfac_mulaty(ipfac *f, const spmat *store, int32_t k, const double *x, int64_t ldx,
                     double *y, int64_t ldy, double alpha, double beta);

#endif  // KOVRA_HOMO_IPFACNEXTGEN2_H
