// Fill-reducing orders of a symmetric pattern loaded into a symord object, by
// elimination on a quotient graph (variables, elements that stand for the
// cliques of eliminated pivots, supervariables of indistinguishable nodes):
// the approximate minimum local fill (or minimum degree, by the object's
// ordering type) ordering, optionally with dense nodes deferred to the end, and
// the class-constrained (priority-based) ordering that eliminates every class
// before the next one.
//
// Each call consumes the object's lists (an object is ordered once) and works
// inside one caller-supplied int32 work area; nothing is allocated. perm[k] is
// the node eliminated k-th.
#ifndef KOVRA_ORDER_MINLOCF_H
#define KOVRA_ORDER_MINLOCF_H

#include <cstdint>

#include "cpub/workcount.h"

struct symord;

// Dense nodes (degree at least the average plus 40 ceil(log2 m)) go last in
// detection order; the rest is ordered by minlocf_order. Work from offset on:
// symord_getworksize(sg) entries in all (18n is used past offset).
void minlocf_dense(symord *sg, int32_t *perm, int64_t offset, int64_t supply, int32_t *work);
// Approximate minimum local fill (otype 0) or minimum degree (otype 1). pre
// (NULL or the head of each node's group of indistinguishable nodes) replaces
// the search for them. nnzcount (below-diagonal entries of the factor) and
// flops are added to when given. Work: 17n.
void minlocf_order(symord *sg, const int32_t *pre, int32_t *perm, int64_t *nnzcount,
                   workcount *flops, int64_t supply, int32_t *work);
// Nodes of class 0 first, then class 1, ...; prio[i] in 0 .. n-1 is node i's
// class. *nnzcount and flops are reset and then count the factor of perm.
// Work from offset on: minlocf_worksize(sg) entries.
void minlocf_priority(symord *sg, const int32_t *prio, int32_t *perm, int64_t *nnzcount,
                      workcount *flops, int64_t offset, int64_t supply, int32_t *work);
int64_t minlocf_worksize(const symord *sg);  // 22n
// The largest work demand of this module's entries: max(18n + 1, 22n, 23n).
int64_t minlocf_maxworksize(const symord *sg);
// As minlocf_dense with the diagonal inserted first, its four node-sized
// arrays taken from the object's owner (a buffer pool) instead of the work
// area, the list-length range and dense count printed, and pre passed on to
// minlocf_order. Work from offset on: 17n. 1 when memory is short, else 0.
int32_t minlocf_densealloc(symord *sg, const int32_t *pre, int32_t *perm, int64_t offset,
                           int64_t supply, int32_t *work);
// Dense nodes found as by minlocf_dense go last as a class of their own
// (minlocf_priority); without any, minlocf_order with statistics. *nnzcount
// and flops are reset first. Work: 4n + 1, and 23n when a node is dense.
void minlocf_deferdense(symord *sg, int32_t *perm, int64_t *nnzcount, workcount *flops,
                        int64_t supply, int32_t *work);

#endif  // KOVRA_ORDER_MINLOCF_H
