// The row of B^-1 and the pivot row of a dual simplex iteration, the
// row-wise copy of the nonbasic columns they are formed from, and the
// entering column of the exchange.
//
// The row copy At is the full transpose of A; row i keeps its start
// ptrb[i] and uses its first fill[i] entries: right after a rebuild those
// of the columns that are neither basic nor fixed. Between rebuilds the
// removed-columns list (count, list; kept by usimplex_rowcopyupdate) names
// the columns whose presence in the rows disagrees with their status.
#ifndef KOVRA_SIMPLEX_DSIMPLEXROW_H
#define KOVRA_SIMPLEX_DSIMPLEXROW_H

#include <cstdint>

#include "simplex/dsimplex.h"
#include "simplex/dsimplexratio.h"

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// Rebuilds the used part of every row from the columns whose key is neither
// basic nor fixed, visiting them from a random column in a random direction;
// resets the row-copy work counter (info->colwork). Returns the entry count.
int64_t dsimplex_buildrowcopy(sysenv *sys, const simplex_param *param, simplex_info *info,
                              int32_t m, int32_t n, const spmat *A, spmat *At, int32_t *fill,
                              const int32_t *skx);

// Whether the main loop rebuilds the row copy before its pass: when a
// rebuild is pending, when nlisted (the removed-columns count) is n - 1 or
// more, or when at least 301 columns are listed and the dot-product work
// since the last rebuild (info->colwork) exceeds what a rebuild costs,
// 2m + n + 2 entries.
bool dsimplex_rowcopydue(int32_t pending, int32_t nlisted, int32_t m, int32_t n, double work,
                         int64_t entries);

// rho = B^-T rhs (rhs over basis positions, consumed; rho empty on entry,
// marked on return). Returns the LU's answer (0 on success).
int32_t dsimplex_btranrow(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t timing, lu *o, dsimplex_vec *rhs, dsimplex_vec *rho,
                          dsimplex_luwork *w);

// alpha_j = rho a_j over the nonbasic, non-fixed columns of the row copy,
// corrected by dot products for the listed nonbasic columns (fixed ones
// skipped; listed basic ones are still in the rows and keep the walk's
// sum). alpha is empty on entry; on return it is listed and marked, or
// dense (nnz = n) once the row walk reached 0.4 n columns (its marks then
// cover some of the touched columns, which a dense clear resets).
// With scratch (m ints) a dense rho's nonzeros are packed there; rhonz (may
// be null) then receives them, else an empty list. hint (may be null, else
// 0 at the first call) is the caller's state across calls: it picks the
// cheaper of two forms of a wide walk and changes no result.
void dsimplex_pivotrow(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                       int32_t n, const spmat *A, const spmat *At, const int32_t *fill,
                       const int32_t *skx, const dsimplex_vec *rho, dsimplex_vec *alpha,
                       int32_t nremoved, const int32_t *removed, int32_t *scratch = nullptr,
                       dsimplex_nzlist *rhonz = nullptr, int32_t *hint = nullptr);

// The entering column of q: the spike (empty on entry) receives a_q and the
// L and eta stages of the forward solve, and stays listed for the column
// replacement (marked only with firstonly); unless firstonly, col (empty on
// entry) receives B^-1 a_q (listed, not marked). A failed solve is fatal.
// With other given (not with firstonly), the U stage of a second
// right-hand side of the same factor runs beside the column's: other holds
// its values after the L and eta stages (consumed), its rows listed and
// unmarked (count othernz), and othercol (empty on entry) receives its
// result, listed and not marked, as lufslv_ftransparse2 would give it. pair
// is 2m doubles at a 16-byte boundary, zero on entry and on return.
void dsimplex_ftranentering(sysenv *sys, const simplex_param *param, simplex_info *info,
                            int32_t m, int32_t n, const spmat *A, int32_t q, dsimplex_vec *spike,
                            dsimplex_vec *col, int32_t firstonly, lu *o, dsimplex_luwork *w,
                            dsimplex_vec *other = nullptr, int32_t othernz = 0,
                            dsimplex_vec *othercol = nullptr, double *pair = nullptr);

#endif  // KOVRA_SIMPLEX_DSIMPLEXROW_H
