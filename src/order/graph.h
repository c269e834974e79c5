// The adjacency-list graph of the nested-dissection ordering. Node i owns a
// contiguous run of nodecap[i] slots of adj starting at adjstart[i]; its list
// is the first degree[i] of them, so a graph can be filled in any order after
// one counting pass. Symmetry (every edge stored at both ends) and the absence
// of self-loops are the callers' duty. Positions and entry totals are 64-bit.
#ifndef KOVRA_ORDER_GRAPH_H
#define KOVRA_ORDER_GRAPH_H

#include <cstdint>

struct sysenv;

struct graph {
  sysenv *sys;
  void *owner;  // the creator's handle, handed on to derived graphs and orderings
  int32_t maxnodes;
  int64_t capacity;  // slots in adj (sum of nodecap)
  int32_t *nodecap;
  int32_t numnodes;
  int64_t adjsize;  // entries stored (an edge counts twice)
  int32_t *degree;
  int32_t *adj;
  int64_t *adjstart;
  int32_t *nodewgt;
  int32_t *edgewgt;  // weight of each stored entry
};

// n nodes, node i reserving nodecap[i] slots, node weights 1; NULL when memory is short.
graph *graph_create(sysenv *sys, void *owner, int32_t n, const int32_t *nodecap);
// The same with the node weights copied from nodewgt.
graph *graph_createw(sysenv *sys, void *owner, int32_t n, const int32_t *nodecap,
                     const int32_t *nodewgt);
// An empty graph with the same reservation.
graph *graph_createlike(const graph *g);
// Appends v to u's list with entry weight w (one direction, reserve not checked).
void graph_addedge(graph *g, int32_t u, int32_t v, int32_t w);
void graph_free(graph **g);

int32_t graph_getnumnodes(const graph *g);
void graph_getdegrees(const graph *g, int32_t *out);
void graph_getadj(const graph *g, int32_t v, int32_t *count, int32_t *out);

// Rewrites dst as the sub-graph induced by nodes[0 .. m-1]: pos[v] - 1 is the
// new index of a selected node v (0 or above m: not selected). Lists are laid
// out in the order of nodes[]; node weights become 1.
void graph_extract(const graph *g, int32_t m, const int32_t *nodes, const int32_t *pos, graph *dst);
// New graph induced by nodes[0 .. m-1] (new node i = nodes[i]), one spare slot
// per node, weights kept. work: numnodes + m entries. NULL when memory is short.
graph *graph_induced(const graph *g, int32_t m, const int32_t *nodes, int32_t *work);
// The same for a node set closed under neighbours (a union of components).
graph *graph_inducedclosed(const graph *g, int32_t m, const int32_t *nodes, int32_t *work);

// Connected components, numbered in the order of their smallest node; returns
// their number. stack: numnodes entries.
int32_t graph_components(const graph *g, int32_t *comp, int32_t *stack);
// The same over the nodes whose label differs from c (the others get -1).
int32_t graph_componentsexcl(const graph *g, int32_t *comp, const int32_t *label, int32_t c,
                             int32_t *stack);
// Breadth-first order from start; returns the number of nodes reached.
int32_t graph_bfs(const graph *g, int32_t *order, int32_t start, int32_t *mark);

// Text graph file (gzip): "numnodes\nedges\n", "node neighbour weight" lines
// (every entry when full, else each edge once from its larger end and edges =
// adjsize / 2), then the node weights. 0, or nonzero when the file could not be
// opened or written.
int32_t graph_write(const char *path, const graph *g, int32_t full);

// Built from m pairs (both directions when symmetric), lists sorted and free
// of repeats (the first pair's weight kept). NULL when memory is short.
graph *graph_fromedges(sysenv *sys, void *owner, int32_t n, int64_t m, const int32_t *from,
                       const int32_t *to, int32_t symmetric);
// Node i's new list: every j whose list holds i, increasing, repeats dropped.
graph *graph_transpose(const graph *g);
// 1 when every list is strictly increasing.
int32_t graph_issorted(const graph *g);
// Standard-output dump.
void graph_print(const graph *g);
// Fatal when a degree exceeds numnodes or an entry is negative, a self-loop or
// not below numnodes.
void graph_check(const char *file, int32_t line, const graph *g);

// Reuses g's arrays (large enough for n nodes and the new reservation) as an
// empty graph of n nodes reserving nodecap[i] slots each, node weights 1.
void graph_reset(graph *g, int32_t n, const int32_t *nodecap);
// The transpose with the source nodes visited in perm order (natural order
// when perm is NULL), repeats dropped; node i reserves nodecap[i] slots, or
// the entries it receives when nodecap is NULL. NULL when memory is short.
graph *graph_transposeperm(const graph *g, const int32_t *perm, const int32_t *nodecap);
// A copy whose nodes each have k spare slots beyond their old reservation;
// with perm, new node i is old node perm[i] and the entries are renumbered.
// Node weights copied. NULL when memory is short.
graph *graph_copyslack(const graph *g, const int32_t *perm, int32_t k);

// Symbolic factorization of the symmetric pattern in natural order. Lists
// must be sorted; only neighbours below a node are read. Roots have parent -1.
void graph_etree(const graph *g, int32_t *parent, int32_t *ancestor);
// Heights of the nodes of an elimination tree of n nodes (leaves 1); returns
// that of node n-1.
int32_t graph_etreeheight(int32_t n, const int32_t *parent, int32_t *height);
// list[0] = t, then the nodes of t's subtree below t in decreasing order;
// mark[0 .. t-1] is cleared to -1 first and marks the members with t.
// Returns the number of nodes listed. The first argument is unused.
int32_t graph_etreesubtree(const void *reserved, int32_t t, const int32_t *parent, int32_t *mark,
                           int32_t *list);
// Subtree sizes, each node counted in its own; every node but the last has
// a parent numbered above it.
void graph_etreesizes(const graph *g, const int32_t *parent, int32_t *size);
// The nodes above t adjacent to t or to a node of its subtree: the pattern of
// column t of the Cholesky factor, in the order found. mark and flag: numnodes.
void graph_colstruct(const graph *g, int32_t t, const int32_t *parent, int32_t *mark,
                     int32_t *flag, int32_t *list, int32_t *count);
// Off-diagonal column counts of the Cholesky factor. mark: numnodes.
void graph_colcounts(const graph *g, const int32_t *parent, int32_t *mark, int32_t *count);

// The sub-graph of the nodes whose label equals value (equal = 1) or differs
// from it (equal = 0), in increasing order, one spare slot per node, weights
// kept. work: 2 numnodes (work[v] = new index of a kept node). NULL when
// memory is short.
graph *graph_sublabel(const graph *g, const int32_t *label, int32_t value, int32_t equal,
                      int32_t *work);
// One augmenting-path step of a maximum flow from s to t, the entry weights
// being the capacities and flow[slot] the flow on each entry: a breadth-first
// search over entries below capacity and reversed entries with positive flow,
// then the bottleneck pushed along the path. Returns the amount pushed (0 when
// t cannot be reached). mark and work: numnodes; work64: numnodes.
int32_t graph_augmentpath(const graph *g, int32_t s, int32_t t, int32_t *flow, int32_t *mark,
                          int32_t *work, int64_t *work64);
// Greedy matching (mate -1 = free): nodes of degree 1 first, in increasing
// order, with their only neighbour; then each free node with its first free
// neighbour.
void graph_greedymatch(const graph *g, int32_t *mate);
// Grows the matching of the bipartite graph whose left nodes are the first m
// by alternating breadth-first searches from each free left node. With out,
// out starts as mate on the first m nodes and -1 elsewhere; then from each
// left node still free every matched neighbour x reached by an alternating
// search gets out[x] = mate[x] and out[mate[x]] = -1. work: 3 numnodes.
void graph_augmentmatch(const graph *g, int32_t m, int32_t *mate, int32_t *out, int32_t *work);

// Offsets into arrays of five and of two values per node.
inline int64_t graph_offset5(int64_t base, int32_t i) { return base + 5 * static_cast<int64_t>(i); }
inline int64_t graph_offset2(int64_t base, int32_t i) { return base + 2 * static_cast<int64_t>(i); }

#endif  // KOVRA_ORDER_GRAPH_H
