// Sorting kernels: in-place ascending quicksorts that carry an optional
// companion array through the same exchanges, a sort of sparse (row, column)
// pairs, and sorts that order a permutation instead of the keys (grouping by
// key tuples, bisection of the key range, texts). Nothing is allocated: stacks
// and work areas come from the caller. The quicksorts are not stable.
#ifndef KOVRA_MISC_SORT_H
#define KOVRA_MISC_SORT_H

#include <cstdint>

#include "cpub/sysenv.h"

// int32 keys, int32 companion (may be NULL). The stack takes n int32 entries
// of workspace from offset; size < offset + n is a fatal assertion.
void sort_i32(sysenv *sys, int32_t n, int32_t *keys, int32_t *companion, int32_t offset,
              int32_t size, int32_t *workspace);

// int32 keys, companion of 8-byte items (int64 or pointers; may be NULL),
// moved as opaque 64-bit values. The stack takes n int64 entries (2n int32
// units) of the int32 workspace from offset, checked with sysenv_checkspace.
void sort_i32_i64(sysenv *sys, int64_t n, int32_t *keys, void *companion, int64_t offset,
                  int64_t size, int32_t *workspace);

// The same with the caller's int64 stack of n entries (unchecked).
void sort_i32_i64ws(sysenv *sys, int64_t n, int32_t *keys, void *companion, int64_t *stack);
void sort_i64_i32(sysenv *sys, int64_t n, int64_t *keys, int32_t *companion, int64_t *stack);
void sort_i64_i64(sysenv *sys, int64_t n, int64_t *keys, void *companion, int64_t *stack);

// double keys (no NaN), int32 companion; the stack as for sort_i32.
void sort_f64(sysenv *sys, int32_t n, double *keys, int32_t *companion, int32_t offset,
              int32_t size, int32_t *workspace);

// Sorts the pairs (rows[k], cols[k]) by row, then column, and carries perm,
// which the caller fills with 0 .. nnz-1: on return perm[k] is the entry
// position of the k-th pair. Requires 0 <= rows < nrows, 0 <= cols < ncols.
// Workspace: 2 max(nrows, ncols) + 5 nnz int32 units from offset (checked).
// Pairs with equal (row, column) come in no promised order.
void sort_triplets(sysenv *sys, int32_t nrows, int32_t ncols, int64_t nnz, int32_t *rows,
                   int32_t *cols, int64_t *perm, int64_t offset, int64_t size, int32_t *workspace);

// Reorders the n element numbers in perm so that elements with equal key
// tuples are adjacent. keys[j] is an int32 array indexed by element number
// with values in 0 .. ranges[j]-1. Grouping is stable, and groups follow the
// order in which their key values first appear (not the order of the values);
// within a group the next key groups the same way.
// Workspaces (each offset, size, array; sizes asserted):
//   1: ranges[0] int32 (the distinct values met),
//   2: ranges[0] int32 counters, all zero on entry and again on return,
//   3: ranges[0] + n int64 (start positions, then the output).
void sort_groupkeys(sysenv *sys, int64_t n, int32_t nkeys, const int32_t *const *keys,
                    const int32_t *ranges, int64_t *perm, int64_t offset1, int64_t size1,
                    int32_t *ws1, int64_t offset2, int64_t size2, int32_t *ws2, int64_t offset3,
                    int64_t size3, int64_t *ws3);
// Sets perm to 0 .. n-1, then sort_groupkeys.
void sort_tripletsperm(sysenv *sys, int64_t n, int32_t nkeys, const int32_t *const *keys,
                       const int32_t *ranges, int64_t *perm, int64_t offset1, int64_t size1,
                       int32_t *ws1, int64_t offset2, int64_t size2, int32_t *ws2, int64_t offset3,
                       int64_t size3, int64_t *ws3);

// perm = 0 .. n-1 ordered by keys[perm[k]] ascending, by bisecting the key
// range. The stack holds two int32 per pending segment; since every split
// halves the key range, 66 entries always suffice.
void sort_permsplit_i32(uint32_t n, const int32_t *keys, int32_t *perm, int32_t *stack);
// The same for double keys; the stack needs 2n int32 entries (bounded
// besides by the depth of halving the double range, about 2100 levels).
void sort_permsplit_f64(uint32_t n, const double *keys, int32_t *perm, int32_t *stack);
// perm ordered by texts under strcmp; equal texts in no promised order.
// The stack holds two int32 per pending segment: 2 (log2 n + 1) suffice.
void sort_permstrings(uint32_t n, const char *const *texts, int32_t *perm, int32_t *stack);

#endif  // KOVRA_MISC_SORT_H
