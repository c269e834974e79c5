// One step of the Markowitz pivot loop of the factorization: the threshold
// pivot search over the active submatrix (column and row counts in bucket
// queues) and the elimination with the chosen pivot, plus the bookkeeping of a
// pivot shared with the triangular phases and the out-of-room fallback.
//
// Row and column maxima are caches in the caller's workspace (-1.0 while not
// known); row maxima are kept in pivot mode 2 only (NULL otherwise).
#ifndef KOVRA_LU_LUPIV_H
#define KOVRA_LU_LUPIV_H

#include <cstdint>

#include "lu/ludat.h"

// The chosen pivot, or row nrow and column ncol when no entry is acceptable.
// front is 1 for a pivot placed at the front of the sequence, 0 at the back.
void lupiv_search(lu *o, double *rowmax, double *colmax, int32_t *row, int32_t *col,
                  int32_t *front);
// Eliminates with pivot (row, col). mark and dense hold one entry per column
// (mark zero outside a step); list has room for ncol + nrow ints (the pivot
// row's columns, then the rows of the pivot column); rowmult (NULL or one
// double per row) holds the multipliers while the rows are updated. 0, or 12 /
// a storage code.
int32_t lupiv_eliminate(lu *o, double *rowmax, double *colmax, int32_t row, int32_t col,
                        int32_t front, int32_t *mark, double *dense, int64_t listsize,
                        int32_t *list, double *rowmult);
// Records the pivot: diagonal, place in the sequence (rowseq, positions in
// upermb), q and invq. Inline: the triangular phases call it per pivot.
inline void lupiv_setpivot(lu *o, int32_t row, int32_t col, int32_t front, double value) {
  o->udiag[row] = value;
  const int32_t pos = front ? o->stpf++ : o->nrow - ++o->stpb;
  const int32_t from = o->upermb[row], other = o->rowseq[pos];
  o->rowseq[from] = other;
  o->upermb[other] = from;
  o->rowseq[pos] = row;
  o->upermb[row] = pos;
  o->q[row] = col;
  if (col != o->ncol) o->invq[col] = row;
}
// Out of room: give up L, then the U rows of the pivoted rows, so that the
// factorization can still find the whole pivot sequence (it then ends with 12
// unless the caller asked for these drops).
int32_t lupiv_dropfallback(lu *o);
void lupiv_clearfreelists(lu *o, int32_t rows);

#endif  // KOVRA_LU_LUPIV_H
