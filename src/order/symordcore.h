// The ordering core: a greedy minimum-score elimination order of a symmetric
// pattern with weighted nodes, on a quotient graph. Eliminated nodes become
// elements standing for the clique of their neighbours, nodes with identical
// neighbourhoods merge into weighted supervariables, elements inside other
// elements are absorbed, and the next pivot is a node of lowest score from a
// bucket queue. The default score approximates the fill of an elimination;
// the options switch it to approximate or exact external degree.
//
// Around the core: compression of identical columns into weighted groups and
// expansion of a group order back to nodes, listing of nodes by part, labelling
// of independent blocks, and an ordering of a partitioned pattern part by part.
//
// Patterns: n nodes, node j's list idx[ptr[j] .. ptr[j] + cnt[j] - 1], symmetric,
// each list holding its own node with no larger entry before it (ascending lists
// do), lists laid out in ascending node order without overlap.
#ifndef KOVRA_ORDER_SYMORDCORE_H
#define KOVRA_ORDER_SYMORDCORE_H

#include <cstdint>

#include "order/symord.h"

struct sysenv;
struct bufenv;

// Orders the pattern: perm[k] is the k-th node to eliminate. Dense nodes (unless
// options->nodensedetect) are set aside and come last in ascending order. The
// inputs are left unchanged. pool2 must be a zero-filling pool whose buffers are
// returned all zero. 0, or 1 when a work array could not be had.
int32_t symordcore_order(sysenv *sys, bufenv *pool, bufenv *pool2, const symord_options *options,
                         int32_t n, const int32_t *cnt, const int64_t *ptr, const int32_t *idx,
                         const int32_t *weight, int32_t *perm, symord_stats *stats);

// Orders the nodes block after block: the blocks are consecutive node ranges of
// the given sizes (adding up to n), and perm lists the first block's nodes
// first, then the second's, and so on. cnt, ptr, idx and weight are worked on in
// place and are garbage afterwards. stats is not initialised here.
int32_t symordcore_orderblocks(sysenv *sys, bufenv *pool, bufenv *pool2,
                               const symord_options *options, int32_t n, int32_t nblocks,
                               const int32_t *blocksize, int32_t *cnt, int64_t *ptr, int32_t *idx,
                               int32_t *weight, int32_t *perm, symord_stats *stats);

// Merges nodes with identical lists into groups (all nodes form one group when
// every list holds at least 80 percent of n entries). Outputs, allocated with
// the system allocator and owned by the caller: *ngroups (also written to
// *ngroups2), the compressed pattern gcnt, gptr, gidx over group numbers, gsize
// (nodes per group), ghead (first node of each group) and gnext (n entries: the
// next node of the same group, n after the last). 0, or 1 when memory is short.
int32_t symordcore_compress(sysenv *sys, bufenv *pool, bufenv *pool2, int32_t n, const int32_t *cnt,
                            const int64_t *ptr, const int32_t *idx, int32_t *ngroups,
                            int32_t *ngroups2, int32_t **gcnt, int64_t **gptr, int32_t **gidx,
                            int32_t **gsize, int32_t **ghead, int32_t **gnext);

// Node order out[0 .. n-1] from an order of m groups (their chains in head/next).
int32_t symordcore_expand(sysenv *sys, int32_t n, int32_t m, const int32_t *head,
                          const int32_t *next, const int32_t *order, int32_t *out);

// count[p] = nodes of part p (p = 0 .. largest part); list = part 0's nodes,
// then part 1's, ..., each part in descending node order. 0, or 1 out of space.
int32_t symordcore_groupparts(sysenv *sys, bufenv *pool, int32_t n, const int32_t *part,
                              int32_t *count, int32_t *list);

// Labels independent blocks: the connected components, refined by the caller's
// labels, numbered lightest component first. nblocks, minweight and maxweight
// (each may be NULL) describe the components. 0, or 1 out of space.
int32_t symordcore_splitblocks(sysenv *sys, bufenv *pool, int32_t n, const int32_t *cnt,
                               const int64_t *ptr, const int32_t *idx, const int32_t *weight,
                               int32_t *nblocks, int64_t *minweight, int64_t *maxweight,
                               int32_t *label);

// Orders a partitioned pattern part by part (part[j] the part of node j).
int32_t symordcore_orderparts(sysenv *sys, bufenv *pool, bufenv *pool2,
                              const symord_options *options, int32_t n, const int32_t *cnt,
                              const int64_t *ptr, const int32_t *idx, const int32_t *weight,
                              const int32_t *part, int32_t *perm, symord_stats *stats);

#endif  // KOVRA_ORDER_SYMORDCORE_H
