// Semidefinite coefficients of a task: barC_j of the objective and barA_ij
// of the constraints, each a weighted sum of matrices of the symmetric-matrix
// store. Both stores are logs of entries (row, column, terms); the latest
// entry of a position is its coefficient. The hooks keep the stores in step
// with the capacities, appends, removals and clones of the task.
#ifndef KOVRA_API_KOVRABARCNBARA_H
#define KOVRA_API_KOVRABARCNBARA_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct hyposm;

// The stores (NULL while maxnumbarvar is 0) and their largest term count.
hyposm *kovrabarcnbara_getbarcstore(const kvrtaskt *task);
hyposm *kovrabarcnbara_getbarastore(const kvrtaskt *task);
int64_t kovrabarcnbara_getbarcmaxterms(const kvrtaskt *task);
int64_t kovrabarcnbara_getbaramaxterms(const kvrtaskt *task);
// Dimension d_j of semidefinite variable j (unchecked).
int32_t kovrabarcnbara_getbarvardim(const kvrtaskt *task, int32_t j);

// Store status to response code: 0 -> 0, out of memory -> KVR_RES_ERR_SPACE
// (no report); any other status is an internal error.
KVRrescode_enum kovrabarcnbara_storerescode(kvrtaskt *task, int32_t status);

// ---------------------------------------------------------------- hooks

// The semidefinite-variable capacity becomes n: the stores are made when it
// was 0, their column capacity raised otherwise, freed for n = 0. On
// KVR_RES_ERR_SPACE (reported) nothing has changed.
KVRrescode_enum kovrabarcnbara_resizebarvars(kvrtaskt *task, int32_t n);
void kovrabarcnbara_free(kvrtaskt *task);
// barA's row capacity follows maxnumcon; appended constraints are empty rows.
void kovrabarcnbara_resizecons(kvrtaskt *task, int32_t n);
void kovrabarcnbara_appendcons(kvrtaskt *task, int32_t num);
// num new columns of the given dimensions in both stores.
void kovrabarcnbara_appendbarvars(kvrtaskt *task, int32_t num, const int32_t *dims);
// Removals: rows (constraints) or columns (semidefinite variables) renumbered
// through inverse (old index -> new), order being its inverse (work: numbarvar
// entries); then the last num rows or columns dropped with their entries.
void kovrabarcnbara_removecons(kvrtaskt *task, const int32_t *inverse);
void kovrabarcnbara_droplastcons(kvrtaskt *task, int32_t num);
void kovrabarcnbara_removebarvars(kvrtaskt *task, const int32_t *order, const int32_t *inverse,
                                  int32_t *work);
void kovrabarcnbara_droplastbarvars(kvrtaskt *task, int32_t num);
// The target's stores replaced by copies of the source's whole logs (the
// symmetric-matrix store has been copied with the same indices).
KVRrescode_enum kovrabarcnbara_clone(kvrtaskt *target, kvrtaskt *source);

// ---------------------------------------------------------------- grouping

// Orders n items given by nkeys int64 keys each (item e's keys at
// keys[e * nkeys ...]) into perm: grouped by the first key in the order its
// values first appear, within a group by the second key the same way, and so
// on; items with equal keys keep their input order. KVR_RES_ERR_SPACE
// (reported) when scratch cannot be had.
KVRrescode_enum kovrabarcnbara_group(kvrtaskt *task, int64_t n, int32_t nkeys,
                                     const int64_t *keys, int64_t *perm);

// The weighted sum of one entry's matrices as triplets (k, l, value) into
// subk/subl/val from position at, within room positions: one matrix keeps
// its stored order, several are merged by position (k, l ascending, values
// added). *count receives the number of triplets; room too small reports
// KVR_RES_ERR_ARG_IS_TOO_SMALL with room and argname.
KVRrescode_enum kovrabarcnbara_expandterms(kvrtaskt *task, int64_t nterms, const int64_t *ids,
                                           const double *weights, int64_t room,
                                           const char *argname, int32_t *subk, int32_t *subl,
                                           double *val, int64_t *count);
// The number of triplets kovrabarcnbara_expandterms writes for the terms.
KVRrescode_enum kovrabarcnbara_countterms(kvrtaskt *task, int64_t nterms, const int64_t *ids,
                                          int64_t *count);

#endif  // KOVRA_API_KOVRABARCNBARA_H
