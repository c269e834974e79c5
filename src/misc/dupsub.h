// Duplicate-set finder: among a family of index sets (column patterns, row
// patterns, ...) find the sets whose index lists are identical once the masked
// indices are left out.
#ifndef KOVRA_MISC_DUPSUB_H
#define KOVRA_MISC_DUPSUB_H

#include <cstdint>

struct sysenv;

// Sets 0 .. nsets-1 over the indices 0 .. nuniv-1; set s holds the cnt[s]
// indices idx[start[s] .. start[s] + cnt[s] - 1], each at most once, in any
// order. mask (nuniv entries, or NULL) marks with a non-zero entry the indices
// to ignore.
//
// Only the *nlist sets of list are examined. On return:
//  - link[s] of every listed set is the next set of its group, the groups
//    being circular lists in increasing set order (a set without a duplicate
//    links to itself); link of unlisted sets is untouched;
//  - list holds one set per group, the smallest, in increasing order, and
//    *nlist their number.
// The result is the number of listed sets that duplicate a smaller one.
// work1 holds at least nsets entries, work2 at least nuniv (checked).
int64_t dupsub_find(sysenv *sys, int32_t nsets, int32_t nuniv, const int64_t *start,
                    const int32_t *cnt, const int32_t *idx, const int32_t *mask, int32_t *nlist,
                    int32_t *list, int32_t *link, int64_t size1, int32_t *work1, int64_t size2,
                    int32_t *work2);

#endif  // KOVRA_MISC_DUPSUB_H
