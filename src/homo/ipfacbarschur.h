// Numeric phase of the semidefinite (bar) rows of the normal equations:
// for every semidefinite row j and every pair of its constraint rows i, k
// the entry <A_ij, W_j A_kj W_j>, added into the sparse factor's storage
// after the hat part. Singleton blocks use closed forms, the sparse prefix
// of each row works on the union pattern only, the rest on full products;
// rows of one class run one after another with their items in parallel,
// rows of the other class one row a task.
#ifndef KOVRA_HOMO_IPFACBARSCHUR_H
#define KOVRA_HOMO_IPFACBARSCHUR_H

#include <cstdint>

struct ipfac;
struct kosm;

// barw: the packed lower triangles of all W_j, row after row. 0, or 1 when
// a buffer is not available (nothing of a failed parallel class of several
// rows is added; a row formed on its own may have added part of its entries,
// and the factor is then to be formed again).
int32_t ipfac_barschur(ipfac *f, const double *barw, const kosm *barrows);

// The packed Schur block of semidefinite row j (c_j(c_j + 1)/2 values, row
// major lower triangle over the row's blocks) into out; woff[j] is the
// start of W_j in barw. 0, or 1 when a buffer is not available.
int32_t ipfac_barblock(ipfac *f, const double *barw, const int64_t *woff, const kosm *barrows,
                       int32_t j, double *out);
// Adds a packed block of row j into the sparse factor's storage.
void ipfac_barpush(ipfac *f, const kosm *barrows, int32_t j, const double *block);

#endif  // KOVRA_HOMO_IPFACBARSCHUR_H
