// Orderings of a block of the basis (the first nrowc places of iinv, inew
// its inverse; unit columns belong at the position of their row): the
// reduction that moves behind the rest whatever the dual steps of a set of
// basic variables cannot touch, and two orderings by maximum transversal.
#ifndef KOVRA_PIVOT_BASORD_H
#define KOVRA_PIVOT_BASORD_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;

// rset: the rsze positions that must stay (each at a place below nrowc).
// Returns c: the last c places of the block are not needed by them. The
// block ends as [needed | removable columns with their matched rows |
// unneeded unit columns]; iinv, inew, the basis entries and rset are
// reordered. iwork 6 nrowc ints; marker n ints, zero on entry and return.
int32_t basord_reduce(sysenv *sys, int32_t m, int32_t n, int32_t nrowc, int32_t *inew,
                      int32_t *iinv, int32_t rsze, int32_t *rset, const spmat *arow,
                      const spmat *acol, purif_bas *basis, int64_t isize, int32_t *iwork,
                      int64_t msize, int32_t *marker);

// The candidate positions cset whose columns a maximum transversal matches
// to the rows of places [0, nend), taken from the pairs no unmatched
// candidate reaches, go with their rows to the end of the block; unit
// columns among the candidates shrink nend instead. Returns the size of that
// block. iwork 7 nrowc ints.
int32_t basord_transversal(sysenv *sys, int32_t m, int32_t nrowc, int32_t nend, int32_t *inew,
                           int32_t *iinv, int32_t csze, const int32_t *cset, const spmat *acol,
                           purif_bas *basis, int64_t isize, int32_t *iwork);
// The same over a header of one value per position: below base the row of
// a unit column, else base plus a column index.
int32_t basord_transversalhead(sysenv *sys, int32_t m, int32_t nrowc, int32_t nend, int32_t *inew,
                               int32_t *iinv, int32_t csze, const int32_t *cset, int32_t base,
                               const spmat *acol, int32_t *head, int64_t isize, int32_t *iwork);

#endif  // KOVRA_PIVOT_BASORD_H
