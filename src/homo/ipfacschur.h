// Numeric phase of the sparse part of the normal equations ("hat Schur"):
// the scaled plain columns sqrt(d_j) a_j and group columns sqrt|w_k| A g_k
// (a negative weight subtracts its column) and the two-sided terms
// (A u)(A v)' + (A v)(A u)', added by the planned product straight into the
// storage of the sparse Cholesky. Proportional duplicate columns are folded
// into their representative's weight first.
#ifndef KOVRA_HOMO_IPFACSCHUR_H
#define KOVRA_HOMO_IPFACSCHUR_H

#include <cstdint>

struct ipfac;
struct spmat;
struct spm32;
struct cottont;

// Adds the sparse part of M to the (cleared) sparse factor storage.
// 0, or 1 when a buffer is not available or the product ran out of space.
int32_t ipfac_hatschur(ipfac *f, const double *d, const spm32 *groupsA, const double *groupw,
                       const spm32 *termsU, const spm32 *termsV, const spmat *colstore);

// The positions' values of A x for each term column (the store's counts,
// starts and positions) into store; acc: m zeros, left zero. Dense plain
// columns are left out.
void ipfac_termproduct(ipfac *f, int32_t count, const spm32 *terms, const spmat *colstore,
                       const int32_t *cnt, const int64_t *start, const int32_t *pos,
                       double *store, double *acc);

#endif  // KOVRA_HOMO_IPFACSCHUR_H
