// Semidefinite terms of the affine expressions: barF_ij, the weighted sum of
// matrices of the symmetric-matrix store for AFE i and semidefinite variable
// j. The store has a row per AFE and a column per semidefinite variable; a
// row keeps its entries in the order they were put, at most one per
// variable (putting an entry again replaces it). It exists while the AFE
// capacity or the semidefinite-variable capacity is positive.
#ifndef KOVRA_API_KOVRABARF_H
#define KOVRA_API_KOVRABARF_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// Capacities: rows follow maxnumafe, columns maxnumbarvar. The store is made
// when missing; it is freed when both capacities are 0. KVR_RES_ERR_SPACE
// (reported) leaves it as it was.
KVRrescode_enum kovrabarf_reserverows(kvrtaskt *task, int64_t n);
KVRrescode_enum kovrabarf_reservecols(kvrtaskt *task, int64_t n);
void kovrabarf_appendrows(kvrtaskt *task, int64_t num);
void kovrabarf_appendcols(kvrtaskt *task, int64_t num);
void kovrabarf_free(kvrtaskt *task);
// Removal of semidefinite variables: columns reordered by order (kept ones
// first; work holds a column count of entries), then the last num dropped
// with their entries.
void kovrabarf_permutecols(kvrtaskt *task, const int32_t *order, int64_t *work);
void kovrabarf_droplastcols(kvrtaskt *task, int32_t num);

// out[k] = sum over the entries (a_k, j) of sum_t w_t <M_t, X_j>, X_j the
// packed block of variable j in barx; 0 without semidefinite variables.
KVRrescode_enum kovrabarf_evalrows(kvrtaskt *task, int64_t n, const int64_t *afes,
                                   const double *barx, double *out);
// bars_j += sigma y_k w_t M_t for every term of every entry of the AFEs a_k.
KVRrescode_enum kovrabarf_addadjoint(kvrtaskt *task, int64_t n, const int64_t *afes,
                                     const double *y, double sigma, double *bars);
// count[j] += 1 for every entry (a_k, j) of the n AFEs.
KVRrescode_enum kovrabarf_countcols(kvrtaskt *task, int64_t n, const int64_t *afes,
                                    int64_t *count);
// Over all AFE rows: rows with entries, entries, terms, and the largest entry
// and term counts of one row.
KVRrescode_enum kovrabarf_getstats(kvrtaskt *task, int64_t *numrows, int64_t *numentries,
                                   int64_t *numterms, int64_t *maxrowentries,
                                   int64_t *maxrowterms);

// The block triplets of row afe's entries, by ascending variable, written
// from position *num of the outputs (each may be NULL) with tag as their row;
// the outputs hold maxnum. *num grows by their count. The count alone:
// kovrabarf_rowcount adds it to *num.
KVRrescode_enum kovrabarf_rowtriplets(kvrtaskt *task, int64_t afe, int64_t tag, int64_t maxnum,
                                      int64_t *num, int64_t *rowout, int32_t *barvar,
                                      int32_t *subk, int32_t *subl, double *val);
KVRrescode_enum kovrabarf_rowcount(kvrtaskt *task, int64_t afe, int64_t *num);

// Copies every entry of source into target (same AFEs, semidefinite
// variables and matrix indices).
KVRrescode_enum kovrabarf_clone(kvrtaskt *target, kvrtaskt *source);

#endif  // KOVRA_API_KOVRABARF_H
