// The row-wise copy of the nonbasic columns and the pivot row of the primal
// simplex: rho'A_N for rho = B^-T e_r, formed through the row-wise copy when
// rho is sparse and column by column when rho is dense or only the
// restricted set is wanted. Loops start at a random place in a random
// direction, so the order of the sums varies from call to call.
#ifndef KOVRA_SIMPLEX_PSIMPLEXROW_H
#define KOVRA_SIMPLEX_PSIMPLEXROW_H

#include <cstdint>

#include "cpub/spmat.h"

struct sysenv;
struct simplex_param;
struct simplex_info;

// Empties every row of At (end = start; each row's start leaves room for
// all its entries, as a full transpose of A lays them out) and refills it
// with the columns that are neither basic nor fixed: the first listcount of
// list when listmode is set and listcount > 0, else all n.
void psimplex_rowcopy(sysenv *sys, simplex_info *info, const simplex_param *param, int32_t m,
                      int32_t n, const spmat *A, spmat *At, int64_t *rowcopynnz,
                      const int32_t *skx, int32_t listmode, int32_t listcount,
                      const int32_t *list);

// The restricted set's columns row by row, every member (basic and fixed
// ones too), for the pivot row over the set as sums over rho's rows. Each
// member's terms then come in row order, which is its column's order when
// the columns list their rows in ascending order, and a row where rho is
// zero adds an exact zero there: the sums are the column products' bit for
// bit. Laid out after each change of the set once the pivot rows would
// have gained its cost.
struct psimplex_setrows {
  int64_t *ptr = nullptr;    // m + 1 row starts
  int32_t *sub = nullptr;    // the member of each entry (room for all of A)
  double *val = nullptr;
  int32_t *order = nullptr;  // m places of scratch
  int64_t nnz = -1;          // the set's entries, -1 not yet counted
  double gains = 0.0;        // estimated savings of the rows since the set changed
  bool built = false;        // the rows hold the current set
  int32_t sorted = -1;       // A's columns in row order: 1, 0 not, -1 not yet known
};

// The set changed: counted and laid out again when next wanted.
inline void psimplex_setrowsstale(psimplex_setrows *rows) {
  rows->nnz = -1;
  rows->gains = 0.0;
  rows->built = false;
}

// rowvals/rowmarks/rowidx/rowcount: the pivot row as a work vector over the
// n columns (clear on entry). extralist: columns whose presence in At
// disagrees with their status, formed by dot products. restricted: only the
// restricted set's members are wanted (its first setsize entries of setlist,
// flags setflags; setrows, when given, the same set row by row).
void psimplex_pivotrow(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                       const spmat *A, const spmat *At, int32_t rhocount, const double *rhoval,
                       const int32_t *rhoidx, int32_t *rowcount, double *rowvals,
                       int32_t *rowidx, int32_t *rowmarks, int32_t extracount,
                       const int32_t *extralist, int32_t restricted, int32_t setsize,
                       const int32_t *setlist, const int32_t *setflags,
                       psimplex_setrows *setrows = nullptr);

// a_j'v for the column [b, e) of sub and val, the terms added one at a
// time in the column's order. Two terms a step (an odd one first), as
// netlib's columns are short.
inline double psimplex_coldot(int64_t b, int64_t e, const int32_t *sub, const double *val,
                              const double *v) {
  double s = 0.0;
  int64_t k = b;
  if ((e - k) & 1) s += val[k] * v[sub[k]], ++k;
  for (; k < e; k += 2) {
    s += val[k] * v[sub[k]];
    s += val[k + 1] * v[sub[k + 1]];
  }
  return s;
}
inline double psimplex_coldot(const spmat *A, int32_t j, const double *v) {
  return psimplex_coldot(A->ptrb[j], A->ptre[j], A->sub, A->val, v);
}

#endif  // KOVRA_SIMPLEX_PSIMPLEXROW_H
