// Duplicate index sets: among candidate items that each own a list of indices
// (a column's rows, a node's neighbours), find the classes of items whose lists
// are identical, in time linear in the entries compared and without sorting or
// pairwise comparison. Two lists are identical when they hold the same indices
// in the same order (for sorted lists: the same set).
#ifndef KOVRA_MISC_DUPSUB_H
#define KOVRA_MISC_DUPSUB_H

#include <cstdint>

struct sysenv;
struct bufenv;

// Items 0 .. n-1 (n is also the "nil" link), list entries in 0 .. m-1; item i's
// list is index[start[i] .. start[i] + count[i] - 1]. mask (m entries or NULL):
// only indices with a nonzero mask entry take part; the others are skipped as
// if absent.
//
// In: cand[0 .. *k-1] the candidates. Out: *k classes, cand[c] the first member
// of class c and link[] chaining its other members, n after the last (link of
// non-candidates untouched). Work: pos (possize >= n) and head (headsize >= m),
// which must be all zero on entry and is all zero again on return.
void dupsub_find(sysenv *sys, int32_t n, int32_t m, const int64_t *start, const int32_t *count,
                 const int32_t *index, const int32_t *mask, int32_t *k, int32_t *cand,
                 int32_t *link, int64_t possize, int32_t *pos, int64_t headsize, int32_t *head);

// The same with 32-bit list starts; the sizes are not checked.
void dupsub_find32(sysenv *sys, int32_t n, int32_t m, const int32_t *start, const int32_t *count,
                   const int32_t *index, const int32_t *mask, int32_t *k, int32_t *cand,
                   int32_t *link, int64_t possize, int32_t *pos, int64_t headsize, int32_t *head);

// The refinement for items that point into lists held elsewhere: item i compares
// listptr[listof[i]][cursor[listof[i]] .. end[listof[i]] - 1], advancing the
// cursor as entries are consumed. head (m), link, stack and classes (n each) need
// no clearing. Classes in the order found: classes[0 .. *k-1] heads, link chains.
void dupsub_refine(sysenv *sys, int32_t n, int32_t m, const int32_t *listof, int32_t *cursor,
                   const int32_t *end, const int32_t *mask, const int32_t *const *listptr,
                   int32_t *head, int32_t *link, int32_t *stack, int32_t *k, int32_t *classes);

// dupsub_refine, then the classes written as consecutive runs of list numbers:
// class c's run ends before ends[c] in members; sorted ascending when sortflag.
// Nothing happens when n or m is 0. head: m entries; the rest n each.
void dupsub_groups(sysenv *sys, int32_t n, int32_t m, const int32_t *listof, int32_t *cursor,
                   const int32_t *end, const int32_t *mask, const int32_t *const *listptr,
                   int32_t sortflag, int32_t *k, int32_t *members, int32_t *ends, int32_t *link,
                   int32_t *head);

// The refinement over flat lists: item i compares
// index[liststart[i] + cursor[i] .. liststart[i] + listend[i] - 1]. The items are
// 0 .. n-1; head (m) and link, classes (n) need no clearing; *k the classes,
// heads in classes[0 .. *k-1].
void dupsub_refineflat(sysenv *sys, int32_t n, int32_t m, const int32_t *liststart, int32_t *cursor,
                       const int32_t *listend, const int32_t *index, const int32_t *mask,
                       int32_t *head, int32_t *link, int32_t *k, int32_t *classes);

// Value at the pos-th compared position of list l (counted from the list's
// cursor at entry), delivered by the caller.
typedef double (*dupsub_valuefn)(void *user, int32_t list, int32_t pos);

// dupsub_groups, then every class split further by values: each member's
// values at its positions are divided by its first value, and members whose
// quotients differ by more than tol are parted. Positions count from the
// cursors at entry; ends needs room for n runs. Output as dupsub_groups.
// Returns 0, or 1 when a work array could not be had from the pool.
int32_t dupsub_groupsvalued(sysenv *sys, bufenv *pool, int32_t n, int32_t m, const int32_t *listof,
                            int32_t *cursor, const int32_t *end, const int32_t *mask,
                            const int32_t *const *listptr, double tol, dupsub_valuefn value,
                            void *user, int32_t *k, int32_t *members, int32_t *ends, int32_t *link,
                            int32_t *head);

// Splits classes of identical patterns by their values (values[start[i] ..]
// for item i): each member's values are scaled by the reciprocal of its entry
// of largest magnitude, and members are parted where scaled values at one
// position differ by more than tol. In: *k classes (heads in classes, chains in
// link, n = nil). Out: the refined classes (classes needs room for n heads).
// Returns 1, or 0 when a work array was not available.
int32_t dupsub_splitvalues(sysenv *sys, bufenv *pool, int32_t n, const int64_t *start,
                           const int32_t *count, double tol, const double *values, int32_t *k,
                           int32_t *classes, int32_t *link);

// Order-free grouping of index sets: sets that hold the same indices in any
// order are one group. mask (nuniv entries, or NULL) marks with a nonzero entry
// the indices to ignore. Only the *nlist sets of list are examined; on return
// link[] of every listed set is the next set of its group (circular, in
// increasing set order; a set alone links to itself), list holds the smallest
// set of every group in increasing order and *nlist their number. Returns the
// number of listed sets that duplicate a smaller one. work1: nsets entries,
// work2: nuniv entries (both checked).
int64_t dupsub_findsets(sysenv *sys, int32_t nsets, int32_t nuniv, const int64_t *start,
                        const int32_t *cnt, const int32_t *idx, const int32_t *mask, int32_t *nlist,
                        int32_t *list, int32_t *link, int64_t size1, int32_t *work1, int64_t size2,
                        int32_t *work2);

#endif  // KOVRA_MISC_DUPSUB_H
