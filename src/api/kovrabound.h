// Bounds of constraints and variables: a bound key and two values per item.
// A side is infinite by its key; the getters show an infinite lower side as
// -1e30 and an infinite upper side as +1e30 whatever is stored. A side beyond
// the infinity threshold (KVR_DPAR_DATA_TOL_BOUND_INF) makes the stored key
// drop that side. The exported setters and getters are declared in kovra.h;
// every setter checks all its entries before it stores any.
#ifndef KOVRA_API_KOVRABOUND_H
#define KOVRA_API_KOVRABOUND_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// The bound arrays themselves (capacity-long; the first numcon / numvar hold).
int32_t *kovradat_getbkc(kvrtaskt *task);
double *kovradat_getblc(kvrtaskt *task);
double *kovradat_getbuc(kvrtaskt *task);
int32_t *kovradat_getbkx(kvrtaskt *task);
double *kovradat_getblx(kvrtaskt *task);
double *kovradat_getbux(kvrtaskt *task);

// Writes key and values of the listed variables as given (no checks, no
// normalisation), then sets every solution's statuses to unknown.
KVRrescode_enum kovradat_putvarboundlistfast(kvrtaskt *task, int32_t n, const int32_t *sub,
                                             const int32_t *bk, const double *bl,
                                             const double *bu);

// For num unnamed items the task does not hold yet (bulk input): the checks
// of key and values in order, each item shown as its index plus origin; and
// the store of entries that passed them to items 0 .. num-1 (normalised as
// the setters do, no status rule). The thresholds are read once per call.
KVRrescode_enum kovrabound_checkrun(kvrtaskt *task, int32_t var, int32_t num, int64_t origin,
                                    const int32_t *bk, const double *bl, const double *bu);
void kovrabound_storerun(kvrtaskt *task, int32_t var, int32_t num, const int32_t *bk,
                         const double *bl, const double *bu);

#endif  // KOVRA_API_KOVRABOUND_H
