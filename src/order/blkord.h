// Block-triangular orderings of a sparse matrix on index sets: a maximum
// transversal placed on the diagonal, the matched pairs reachable from
// unmatched columns or rows split off, a greedy initial matching, and the
// connected blocks of a matrix.
//
// A row set is rset[0 .. m-1] with invrset[row] = its position (rows at
// positions m and above are outside the set); a column set is cset[0 .. n-1].
// After a transversal of size k the row at position t is matched to the column
// at position t, t < k. q (NULL or n entries) is permuted like cset. Nothing is
// allocated; work areas are caller-supplied and their sizes are checked.
#ifndef KOVRA_ORDER_BLKORD_H
#define KOVRA_ORDER_BLKORD_H

#include <cstdint>

struct sysenv;
struct spmat;

// Maximum transversal of the columns A (indices are rows). Returns its size k;
// the columns that failed end at positions k .. n-1. work: 4m.
int32_t blkord_maxtran(sysenv *sys, const spmat *a, int32_t m, int32_t *rset, int32_t *invrset,
                       int32_t n, int32_t *cset, int32_t *q, int64_t supply, int32_t *work);
// blkord_maxtran, then the pairs not reachable from unmatched columns first:
// returns their number b (positions 0 .. b-1); *k the transversal size.
int32_t blkord_maxtransversal(sysenv *sys, const spmat *a, int32_t m, int32_t *rset,
                              int32_t *invrset, int32_t n, int32_t *cset, int32_t *q, int32_t *k,
                              int64_t supply, int32_t *work);
// blkord_maxtran, then the pairs not reachable from unmatched rows first
// (rows of A reached through at, the matrix by rows): returns their number.
// invj: ncol entries, zero on entry and on return. work: 4m; supply2 >= ncol.
int32_t blkord_rowsplit(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t m,
                        int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                        int64_t supply, int32_t *work, int64_t supply2, int32_t *invj);
// Greedy matching, columns with fewer in-set entries first; the matched
// columns are placed at their rows' positions. Returns the number matched.
// work: n + vlen + 1.
int32_t blkord_greedymatch(sysenv *sys, const spmat *a, int32_t m, int32_t *rset, int32_t *invrset,
                           int32_t n, int32_t *cset, int32_t *q, int64_t supply, int32_t *work);
// Connected blocks: rows and columns rearranged block by block, block b with
// rowcount[b] rows and colcount[b] columns; returns the number of blocks.
// invcset[j] = ncol - position of column j (0: not in the set).
int32_t blkord_components(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t rsze,
                          int32_t *rset, int32_t *invrset, int32_t csze, int32_t *cset,
                          int32_t *invcset, int32_t *rowcount, int32_t *colcount);
// The largest set of candidate columns matched to the t rows of the set
// whose entries within those rows lie only in rows matched inside the set:
// a maximum transversal, then matched pairs are dropped while their column
// touches a set row outside the pairs kept. The pairs kept come first (row
// at position s matched to cset[s]); returns their number. at: A by rows.
// work: 4t; label: ncol ints, zero on entry and on return.
int32_t blkord_closedblock(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t t,
                           int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                           int64_t supply, int32_t *work, int64_t msize, int32_t *label);

// blkord_maxtran counting only the entries whose magnitude reaches tol of
// their row (tol indexed by row), without the singleton pass.
int32_t blkord_maxtranthresh(sysenv *sys, const spmat *a, int32_t m, int32_t *rset,
                             int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                             const double *tol, int64_t supply, int32_t *work);
// blkord_rowsplit with the matched columns' positions kept in the work area
// (plain positions, k for a column not matched). supply >= max(4m, ncol).
int32_t blkord_rowsplitwork(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t m,
                            int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                            int64_t supply, int32_t *work);
// blkord_components with invcset[j] = the plain position of column j.
int32_t blkord_componentsplain(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a,
                               int32_t rsze, int32_t *rset, int32_t *invrset, int32_t csze,
                               int32_t *cset, int32_t *invcset, int32_t *rowcount,
                               int32_t *colcount);

// Sorts m triples (value, key in 0 .. n-1, companion) in place by key;
// start[b] and size[b] give bucket b.
void blkord_bucketsort(int32_t m, int32_t n, double *value, int32_t *key, int32_t *companion,
                       int32_t *start, int32_t *size);
// a[start] to a[end], a[start+1 .. end] down by one.
void blkord_rotateleft(int32_t *a, int32_t start, int32_t end);
// a[end] to a[start], a[start .. end-1] up by one.
void blkord_rotateright(int32_t *a, int32_t start, int32_t end);
// Pairs (pi[k], pj[k]) grouped by the smaller label of their two ends:
// order[start[b] .. start[b+1]-1] lists the pairs of label b (nlabels + 1 starts).
void blkord_pairbuckets(int32_t npairs, const int32_t *pi, const int32_t *pj, const int32_t *label,
                        int32_t nlabels, int32_t *start, int32_t *order);
// From a symmetric pattern (node v's neighbours at adj[liststart[v] ..], count[v]
// of them), each node's list of the neighbours not smaller than it (larger
// notlarger: not larger), compared by label when given, else by index; lists in
// increasing order at outadj[outstart[u] .. outstart[u+1]-1] (n + 1 starts).
void blkord_trilists(int32_t n, const int64_t *liststart, const int32_t *count, const int32_t *adj,
                     const int32_t *label, int32_t notlarger, int64_t *outstart, int32_t *outadj);

#endif  // KOVRA_ORDER_BLKORD_H
