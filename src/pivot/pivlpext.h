// Factoring a basis that may be singular: the basis (row variables -e_j,
// columns A_j, artificials +e_j) goes into an LU with retries on pool
// overflow, columns that find no pivot are replaced by artificials so that
// the factor is always complete, and LU update codes are answered by a
// refactorization. Also the basis utilities the phases share: basic values,
// dual refinement, copies of basic values and the dual objective.
//
// Maps (optional) factor a block of the basis: LU column k holds the basis
// position colmap[k], and row i of A is LU row rowmap[i] (rows mapped at or
// beyond the block dimension stay out). The two are the inverse orders of
// the phases' block ordering, so LU row r is the row colmap[r].
//
// Results: 0 ok, 1 out of memory, 6 aborted by the progress callback, 10 the
// basis could not be factored within the pools.
#ifndef KOVRA_PIVOT_PIVLPEXT_H
#define KOVRA_PIVOT_PIVLPEXT_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;
struct lu;

// An LU code. withart: artificials enter the factor (else their columns stay empty).
int32_t pivlpext_factorbasis(sysenv *sys, int32_t nbas, int32_t n, const int32_t *colmap,
                             const int32_t *rowmap, const spmat *acol, int32_t withart,
                             const purif_bas *basis, lu *o, int64_t isize, int32_t *iwork,
                             int64_t dsize, double *dwork);

// Factors with artificials and completes a rank-deficient factor by
// artificials; the variables they displace leave with key SUPBAS and their
// value kept. *nart: the count inserted.
int32_t pivlpext_refactor(sysenv *sys, int32_t log, int32_t nbas, int32_t n, int32_t ncol,
                          const int32_t *colmap, const int32_t *rowmap, const spmat *acol,
                          purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                          double *xb, double *y, int32_t cleary, lu *o, int32_t *nart,
                          int64_t isize, int32_t *iwork, int64_t dsize, double *dwork);

// Answers an LU code: 0 nothing; 13, 14, 23 refactor; 12, 21 grow the pools
// and refactor. Any other code is fatal.
int32_t pivlpext_handlelresp(sysenv *sys, int32_t log, int32_t nbas, int32_t n, int32_t ncol,
                             const int32_t *colmap, const int32_t *rowmap, const spmat *acol,
                             purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc,
                             double *xx, double *xb, double *y, int32_t cleary, lu *o,
                             int32_t lresp, int32_t *refactored, int32_t *nart, int64_t isize,
                             int32_t *iwork, int64_t dsize, double *dwork);

// On a factor of rank below n (state 2): artificials take the dependent
// positions. Returns their number; iwork holds 2n ints.
int32_t pivlpext_insertartificials(sysenv *sys, int32_t log, lu *o, int32_t nbas, int32_t n,
                                   int32_t ncol, const int32_t *colmap, purif_bas *basis,
                                   int32_t cleary, int32_t *oskc, int32_t *oskx, double *xc,
                                   double *xx, double *xb, double *y, int64_t isize,
                                   int32_t *iwork);

// y += B^-T r when the basic reduced costs r (costc: row-variable costs, may
// be NULL) exceed tol. dwork 2m doubles.
void pivlpext_refineduals(sysenv *sys, int32_t m, const spmat *acol, const double *c,
                          const double *costc, double *y, double tol, const purif_bas *basis,
                          lu *o, int64_t dsize, double *dwork);

// Basic values such that A xx - xc + art = 0 for the current nonbasic
// values; the right-hand side stands for xc when xc is NULL. dwork 2m doubles.
void pivlpext_computebasicvalues(sysenv *sys, int32_t m, const spmat *acol, const double *rhs,
                                 purif_bas *basis, double *xc, double *xx, double *xb, lu *o,
                                 int64_t dsize, double *dwork);

void pivlpext_copybasicvalues(int32_t m, const purif_bas *basis, double *xc, double *xx,
                              const double *xb);

// The dual objective of a basis with reduced costs d of the columns.
double pivlpext_dualobj(int32_t m, int32_t n, const int32_t *bkc, const double *blc,
                        const double *buc, const int32_t *bkx, double cf, const double *blx,
                        const double *bux, const int32_t *oskc, const int32_t *oskx,
                        const double *y, const double *d);

void pivlpext_swapbasis(int32_t a, int32_t b, purif_bas *basis);

// Debugging dump of the basis matrix as text: n, the entry count, then one
// "row position value" line per entry (with maps only the entries whose
// mapped row is below n). Debug builds only, for paths the program itself
// chooses: the file must not exist yet (no links followed, mode 0600). 0, or
// 1 when the file cannot be made or the build has no dumps.
int32_t pivlpext_writebasis(const char *path, int32_t nbas, int32_t n, const int32_t *colmap,
                            const int32_t *rowmap, const spmat *acol, const purif_bas *basis);

#endif  // KOVRA_PIVOT_PIVLPEXT_H
