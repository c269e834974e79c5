// Operations of the interior-point factor object (the table of ipfac).
#ifndef KOVRA_HOMO_IPFACNEXTGEN2_H
#define KOVRA_HOMO_IPFACNEXTGEN2_H

#include <cstdint>

struct ipfac;
struct spmat;
struct spm32;
struct kosm;
struct sysenv;
struct ipfac_densepart;

// Parallel over the row chunks; one loop per vector pair.
int32_t ipfac_mulax(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                    double *const *ys, double alpha, double beta);
// Parallel over the column chunks; the i-th vectors at x + i ldx and y + i ldy.
int32_t ipfac_mulaty(ipfac *f, const spmat *store, int32_t k, const double *x, int64_t ldx,
                     double *y, int64_t ldy, double alpha, double beta);

// Dense-part set-up, once per symbolic set-up after the sparse factor is
// analysed: 0, 1 when memory runs out, or a sparse-factor failure 1..3.
int32_t ipfacnextgen2_densesetup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                 const spm32 *termsU, const spm32 *termsV,
                                 const spmat *colstore, const kosm *barrows,
                                 const int32_t *densecol, const int32_t *densegroup,
                                 const int32_t *denseterm);
// Frees the dense-part record with everything it owns; NULL does nothing.
void ipfacnextgen2_freedense(sysenv *sys, ipfac_densepart **dp);

#endif  // KOVRA_HOMO_IPFACNEXTGEN2_H
