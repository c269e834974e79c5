// The two combinatorial stages of the crash basis. Both work on a row order
// rowperm with its inverse rowpos (over all m rows; rows at positions at or
// beyond the stage's row count are outside it) and a candidate list cand of
// structural columns, and report their choice by reordering them: for
// p < k, column cand[p] is paired with row rowperm[p].
#ifndef KOVRA_SIMPLEX_USIMPLEXCRASH_H
#define KOVRA_SIMPLEX_USIMPLEXCRASH_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_info;

// Triangular stage over the first nfree rows and the ncand candidates:
// singleton columns of the active part whose pivot reaches abstol are
// selected one by one, and when none is left the densest remaining row is
// deleted to make new ones. With rowweight and colweight (both or neither)
// singletons go by increasing colweight + rowweight, else last found first.
// iwork: 3(m + n) + 2 max(m, n) + 1 entries (fatal otherwise). Returns the
// number of pivots; 0 with info->resp = 1 when the queue cannot be made.
int32_t usimplex_crashtriang(sysenv *sys, simplex_info *info, const spmat *A, const spmat *At,
                             int32_t m, int32_t n, double abstol, int32_t nfree,
                             int32_t *rowperm, int32_t *rowpos, int32_t ncand, int32_t *cand,
                             const int32_t *rowweight, const int32_t *colweight,
                             int64_t iworksize, int32_t *iwork);

// Maximum transversal between the first nrows rows and the first ncols
// candidates (only the pattern counts): greedy assignment, then depth-first
// augmenting paths with look-ahead. Unmatched candidates follow the matched
// ones in their order. iwork: 2m + ncols + 2 nrows + 2 entries (fatal
// otherwise). Returns the size of the transversal.
int32_t usimplex_crashmatch(sysenv *sys, const spmat *A, int32_t nrows, int32_t *rowperm,
                            int32_t *rowpos, int32_t ncols, int32_t *cand, int64_t iworksize,
                            int32_t *iwork);

#endif  // KOVRA_SIMPLEX_USIMPLEXCRASH_H
