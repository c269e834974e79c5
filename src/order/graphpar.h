// Nested-dissection ordering by multilevel graph bisection. A graph is split
// into two parts and a vertex separator by coarsening (heavy-edge and twin
// matching), graph growing on the coarsest graph and a Kernighan-Lin /
// Fiduccia-Mattheyses refinement of the separator carried back through the
// levels; large graphs are split from several random starts in parallel and
// the best split wins. The dissection recursion labels every node so that
// ordering by increasing label puts parts before the separators that divide
// them; the labels are returned, or used as classes of the priority ordering.
//
// All randomness comes from the repeatable generator of math/randomgen, so a
// graph and a parameter block give the same result on every run and at any
// thread count, for a fixed number of starts.
#ifndef KOVRA_ORDER_GRAPHPAR_H
#define KOVRA_ORDER_GRAPHPAR_H

#include <cstdint>

struct sysenv;
struct graph;
struct cottont;
struct randomgen;

enum { GRAPHPAR_DUMPNAME = 256 };

struct graphpar_param {
  int32_t debuglevel;      // nonzero: summaries; > 1: a line per dissection call
  int32_t debugflag;       // bits 1 timing, 2 level lines, 8 partition lines, 16 tree line
  int32_t multithreaded;   // nonzero: split halves and starts run in parallel
  int32_t max_depth;       // split further only below this depth
  int32_t coarsen_tgt;     // coarsening target; both halves must exceed it to recurse
  double min_coarsen;      // least relative node reduction per coarsening level
  int32_t ml_randsteps;    // trials per start of the multi-start (at least 1 is used)
  int32_t ggp_numsteps;    // graph-growing tries
  int32_t unused;          // set by the defaults, read by nothing
  int32_t kl_numsteps;     // refinement passes
  int32_t kl_stalllim;     // least stall limit of a refinement pass
  double kl_max_imbalance; // imbalance tolerance, fraction of the total node weight
  int32_t perm_valid_on_entry;  // printed only
  int32_t mmd_partsize;    // components up to this size are not dissected
  int32_t call_camd;       // nonzero: graphpar_order returns a permutation
  int32_t num_init_seeds;  // cap on the starts of the multi-start; < 1: one per thread
  char dumpname[GRAPHPAR_DUMPNAME];  // prefix of debug graph dumps; empty: none
};

typedef int32_t (*graphpar_callback)(void *handle, int32_t where);

struct graphpar_stats {
  double t_total, t_topsep, t_mindeg, t_cmindeg, t_flops, t_extra;
  double t_coarsen, t_coarsenstep, t_hem, t_uncoarsen, t_ggp, t_kl, t_klreset, t_klgain, t_klmove;
  double t_spare[2];
  double t_rebalance, t_multilevel, t_trim;
  int32_t topsep[3];  // part weights of the top split; -1s when the graph is not connected
  int32_t numcomp;    // components of the top-level graph
  int32_t maxcomp;    // largest component (top level, else of the first split's halves)
  int32_t maxdepth;
  int32_t numnodes;
  int64_t klmoves, klbadmoves, kliters;
  graphpar_callback callback;  // called with (cbhandle, 1) before and after; nonzero stops
  void *cbhandle;
};

void graphpar_defaultparam(graphpar_param *param);
void graphpar_printparam(sysenv *sys, const graphpar_param *param);
void graphpar_initstats(sysenv *sys, graphpar_stats *stats);
void graphpar_printsep(sysenv *sys, const graphpar_stats *stats);
void graphpar_printtiming(sysenv *sys, const graphpar_stats *stats);

// Labels (call_camd 0) or elimination order (call_camd nonzero) of the graph's
// nodes in out[n]. 0 done, 1 stopped by the callback, -1 out of memory.
int32_t graphpar_order(cottont *pool, graph *g, graphpar_stats *stats,
                       const graphpar_param *param, int32_t reserved, int32_t *out);
// The dissection recursion at the given depth. 0, or -1 when memory ran out.
int32_t graphpar_nd(cottont *pool, graph *g, graphpar_stats *stats, const graphpar_param *param,
                    int32_t *labels, int32_t depth);
// Labels 0 (part A), 1 (part B) or 2 (separator) with no edge between A and B;
// partwgt = the three node weights. allowparallel permits the multi-start on
// the pool. 0, or -1 when memory ran out.
int32_t graphpar_bisect(cottont *pool, graph *g, graphpar_stats *stats,
                        const graphpar_param *param, int32_t *labels, int32_t *partwgt,
                        int32_t allowparallel);

// The steps of one bisection, on a graph and the labels of its nodes.
struct graphpar_levels {
  graph **graphs;  // graphs[0] the caller's, graphs[1 ..] coarse (owned)
  int32_t **maps;  // maps[k][v]: the node of graphs[k + 1] that v of graphs[k] joined
  int32_t nlevels;
};
int32_t graphpar_coarsen(graph *g, graphpar_stats *stats, const graphpar_param *param,
                         randomgen *rng, graphpar_levels **levels, int32_t maxlevels,
                         int32_t target);
void graphpar_freelevels(graphpar_levels **levels);
int32_t graphpar_ggp(graph *g, graphpar_stats *stats, const graphpar_param *param, randomgen *rng,
                     int32_t *labels, int32_t *partwgt);
int32_t graphpar_klrefine(graph *g, graphpar_stats *stats, const graphpar_param *param,
                          randomgen *rng, int32_t *labels, int32_t *partwgt);
// work: 6n + adjsize entries.
void graphpar_rebalance(graph *g, graphpar_stats *stats, int32_t *labels, int32_t *partwgt,
                        int32_t *work);
int32_t graphpar_balancefm(graph *g, graphpar_stats *stats, const graphpar_param *param,
                           randomgen *rng, int32_t *labels, int32_t *partwgt);
// work: n entries of the finest graph.
int32_t graphpar_uncoarsen(graphpar_levels *levels, graphpar_stats *stats,
                           const graphpar_param *param, randomgen *rng, int32_t *labels,
                           int32_t *partwgt, int32_t *work);

#endif  // KOVRA_ORDER_GRAPHPAR_H
