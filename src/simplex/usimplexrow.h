// Lazy maintenance of the row-wise copy of the nonbasic columns that forms
// pivot rows: after each basis change a column that becomes basic is taken
// out of its rows unless that costs too much, and a column that becomes
// nonbasic is not put back; both cases are recorded on the extra-column list
// instead, which therefore holds exactly the columns whose presence in the
// rows disagrees with their status. Pivot rows are formed from the rows and
// corrected column by column for the listed columns.
//
// Row i of At holds its active entries first: rowlen[i] of them when rowlen
// is given, else the whole stored range (removal shortens the stored row).
// extramarks[j] is 0 for an unlisted column, else its 1-based list position.
// Basic (1) and fixed (5) columns never belong to the rows.
#ifndef KOVRA_SIMPLEX_USIMPLEXROW_H
#define KOVRA_SIMPLEX_USIMPLEXROW_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

// entering and leaving are basis-list indices: structurals are m .. m+n-1,
// anything else is ignored. nnz is the entry count of the matrix, which sets
// the threshold of an expensive removal: max((2 nnz + 2m + n) / 50, 100)
// entry visits. With timinglevel the time goes to timer 21 of the running kind.
void usimplex_rowcopyupdate(sysenv *sys, const simplex_param *param, simplex_info *info,
                            int32_t m, int32_t n, const int32_t *skx, const spmat *A, spmat *At,
                            int64_t nnz, int32_t *rowlen, int32_t *extracount,
                            int32_t *extralist, int32_t *extramarks, int32_t entering,
                            int32_t leaving);

#endif  // KOVRA_SIMPLEX_USIMPLEXROW_H
