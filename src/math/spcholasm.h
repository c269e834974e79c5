// Assembly of the normal-equation matrix M = sum_j s_j a_j a_j^T (plus
// rank-2 terms u v^T + v u^T) straight into the panel storage of the factor,
// before a numeric factorization. The caller describes, per panel, which
// parts of which source columns fall into it (an item list) and runs
// spchol_assemblepanel over the panels in parallel; column groups whose
// tails span several panels go through spchol_assemblegroups afterwards.
//
// Source matrices are column-compressed (count, start, row, val) with rows
// in the factor's order, ascending within a column. A sign set is a bit set
// over the source columns (bit j mod 32 of word j / 32): s_j = +1 when there
// is no set or the bit is set, -1 when it is clear. The tail of column j from
// entry o is its entries o .. count[j] - 1; a tail t_0 < t_1 < ... adds
// s x_a x_b at (t_b, t_a) for every pair a <= b with t_a a column of the
// panel.
#ifndef KOVRA_MATH_SPCHOLASM_H
#define KOVRA_MATH_SPCHOLASM_H

#include <cstdint>

struct spchol;
struct cottont;

// Adds panel P's share of M, driven by its item list (word 0: the number of
// items). Items: 0, q, q pairs (j, o): tails from o (first row a column of
// P); 1, q, h, q columns: the last h entries of each, sharing one row
// pattern; 2, z, z stairs (w_t, d_t, w_t columns): the last d_t entries of
// each column of stair t, every stair's rows the last d_t rows of the first
// stair's pattern (panels wider than one column only). triples: ntriples
// (k, ou, ov), adding u v^T + v u^T for the tails of U's and V's column k
// from ou and ov. spare1 and spare2 are not read. Status: 0, 1 work storage
// missing, 4 a dense kernel failed.
int32_t spchol_assemblepanel(spchol *obj, cottont *pool, int32_t nthreads, int32_t P,
                             int32_t spare1, const int32_t *items, const uint32_t *signs,
                             const int32_t *count, const int64_t *start, const int32_t *row,
                             const double *val, int32_t spare2, int32_t ntriples,
                             const int32_t *triples, const int32_t *ucount, const int64_t *ustart,
                             const int32_t *urow, const double *uval, const int32_t *vcount,
                             const int64_t *vstart, const int32_t *vrow, const double *vval);
// Panel P += its share of W W^T for a column-major m x k block W over the
// ascending global rows (all rows of P); posmap[x]: position of row x in P.
// colmajor must be nonzero and alpha 1. 0, or 1 when work storage is missing.
int32_t spchol_panelupdate(spchol *obj, cottont *pool, int32_t nthreads, int32_t P,
                           const int32_t *posmap, int32_t colmajor, double alpha, int32_t m,
                           int32_t k, const int32_t *rows, const double *W, int32_t ldw);
// Adds the lower triangle of alpha (W1 W1^T - W2 W2^T) into the panels (W1
// the first f of d columns, W2 the rest) over the m ascending global rows;
// pairs whose row is not a row of the panel holding the column are skipped.
// colmajor 0 takes a row-major W and requires f = d. 0, 1, or 4.
int32_t spchol_assembledense(spchol *obj, cottont *pool, int32_t nthreads, int32_t colmajor,
                             int32_t m, int32_t d, double alpha, int32_t f, const int32_t *rows,
                             const double *W, int32_t ldw);
// Adds column groups that span several panels (desc from groupstart[g],
// word 0 the kind): 1 dense tail group (as item kind 1); 2 staircase (as
// item kind 2); 3 staircase of partial tails (pairs (j, o), each tail at the
// bottom of its stair); 4 sparse group (q, h, h rows, q pairs (j, o)); 5
// diagonal singletons (q pairs); 6 singletons, then records (P, e, e
// entries) of two-entry tails. Runs on the caller's thread; the first
// nonzero status ends the walk. 0, 1, or 4.
int32_t spchol_assemblegroups(spchol *obj, cottont *pool, int32_t nthreads, int32_t ncols,
                              int32_t ngroups, const int64_t *groupstart, const int32_t *desc,
                              const uint32_t *signs, const int32_t *count, const int64_t *start,
                              const int32_t *row, const double *val);

#endif  // KOVRA_MATH_SPCHOLASM_H
