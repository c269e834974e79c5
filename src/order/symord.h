// Symmetric orderings: the options and statistics records shared by every
// fill-reducing ordering, the symmetric ordering object (a graph in per-node
// list layout that the minimum-local-fill and priority orderings work on in
// place), the symbolic factor tools (elimination tree, postorder, column and row
// counts), pattern transposition and symmetric renumbering, the pattern of
// normal-equations matrices, and printed summaries and pattern dumps.
//
// Patterns are n lists given as count (int32[n]), start (int64[n]) and index
// (int32[]): list i is index[start[i] .. start[i] + count[i] - 1]. Node numbers
// are 0-based; the value n stands for "none". Scratch space is passed as
// (offset, size, work): an int32 array whose part from offset on is free; each
// routine asserts its demand and leaves work[0 .. offset-1] alone.
#ifndef KOVRA_ORDER_SYMORD_H
#define KOVRA_ORDER_SYMORD_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;

// Ordering options; zeroed by symord_clearresult for the defaults, only read by
// the orderings.
struct symord_options {
  int32_t reserved0;
  int32_t scorevariant;  // ordering core score: 0 approximate fill, 1 approximate degree,
                         // 2 exact external degree
  int32_t reserved2;
  int32_t nodensedetect;  // nonzero: no dense nodes are set aside
  int32_t reserved4;
  int32_t reserved5;
  int32_t timinglevel;  // > 0: phase times are measured into the statistics
};

enum { SYMORD_NWORDS = 13, SYMORD_NPHASES = 27 };

// Statistic words (index into symord_stats::words).
enum {
  SYMORD_STAT_NBLOCKS = 1,      // "# par"
  SYMORD_STAT_BIGBLOCK = 2,     // "size big. par"
  SYMORD_STAT_LASTBLOCK = 3,    // "size top par"
  SYMORD_STAT_INDEPBLOCKS = 4,  // "# idp. blocks"
  SYMORD_STAT_DENSEWEIGHT = 5,  // "weight dense"
  SYMORD_STAT_INITDUP = 6,      // "# init. dup"
  SYMORD_STAT_TOTALDUP = 7,     // "# total dup"
  SYMORD_STAT_INITSIMILAR = 8,  // "# init. similar"
  SYMORD_STAT_MULTIPLE = 9,     // "# multiple eli"
  SYMORD_STAT_MASS = 10,        // "# mass eli"
  SYMORD_STAT_DIAG = 11,        // "# diag eli"
  SYMORD_STAT_DYNDENSE = 12,    // "Weight of dyn. dense"
};

// Phase indices of the timers and counters.
enum {
  SYMORD_PH_PIVOT = 1,
  SYMORD_PH_INITIALIZE = 2,
  SYMORD_PH_COMPUTE = 3,
  SYMORD_PH_INITPAR = 4,
  SYMORD_PH_SCORES = 5,
  SYMORD_PH_PREPARE = 6,
  SYMORD_PH_SORT = 7,
  SYMORD_PH_SETUPUPDATE = 8,
  SYMORD_PH_DUPLICATE = 9,
  SYMORD_PH_SCOREFINAL = 10,
  SYMORD_PH_MERGEEASY = 11,
  SYMORD_PH_MERGEFINAL = 12,
  SYMORD_PH_DENSEDIAG = 13,
  SYMORD_PH_SUBCHOOSE = 14,
  SYMORD_PH_CHOOSE = 15,
  SYMORD_PH_SET = 16,
  SYMORD_PH_UPDATE = 17,
  SYMORD_PH_DIFF = 18,
  SYMORD_PH_MASS = 19,
  SYMORD_PH_MERGEDUP = 20,
  SYMORD_PH_PENALTY = 21,
  SYMORD_PH_CLEAN = 22,
  SYMORD_PH_DENSEDYN = 23,
  SYMORD_PH_FINAL = 24,
  SYMORD_PH_GC = 25,
  SYMORD_PH_TOTAL = 26,
};

struct symord_stats {
  int64_t words[SYMORD_NWORDS];
  double timers[SYMORD_NPHASES];     // seconds
  int64_t counters[SYMORD_NPHASES];  // how many times the phase ran
};

// The symmetric ordering object: node lists each in a contiguous region of adj,
// regions in storage order (a doubly linked list frow .. tail).
struct symord {
  sysenv *sys;
  void *owner;  // the creator's work-buffer pool, kept for the orderings
  int32_t maxnodes;
  int64_t capacity;  // index slots in adj
  int32_t numnodes;
  int64_t nnz;    // slots claimed by the loaded nodes
  int64_t ffree;  // first slot after the last region in storage order
  int32_t *adj;
  int64_t *ifir;   // first slot of each node's region
  int32_t *iuse;   // current length of each node's list
  int32_t *isze;   // slots reserved for each node's region
  int32_t *nelem;  // element entries at the head of each list
  int32_t frow;
  int32_t tail;
  int32_t *prev;  // storage-order neighbours; numnodes for none
  int32_t *next;
  int32_t timing;
  int32_t printlevel;
  int32_t otype;  // 0 approximate minimum local fill, 1 minimum degree
  symord_options options;
  symord_stats stats;
};

// Records.
void symord_clearresult(symord_options *options);
void symord_initstats(sysenv *sys, symord_stats *stats);
// Copies the words and timers; the destination's counters are kept.
void symord_copystats(sysenv *sys, const symord_stats *src, symord_stats *dst);

// Object: n nodes and n + extra index slots; NULL when memory is short.
symord *symord_create(sysenv *sys, void *owner, int32_t n, int64_t extra);
void symord_free(symord **object);
// n nodes with empty lists, node i reserving count[i] + 1 slots.
void symord_loadcounts(symord *object, int32_t n, const int32_t *count);
// The same, then node i's list copied from index[liststart[i] ..], count[i] entries.
void symord_loadlists(symord *object, int32_t n, const int32_t *count, const int64_t *liststart,
                      const int32_t *index);
// Appends j to i's list and i to j's list (nothing when i = j; no capacity check).
void symord_addedge(symord *object, int32_t i, int32_t j);
// Appends list to i's list, then i to the list of every node of list.
void symord_addlist(symord *object, int32_t i, int32_t count, const int32_t *list);
void symord_setordertype(symord *object, int32_t value);
void symord_settiming(symord *object, int32_t value);
void symord_setprintlevel(symord *object, int32_t value);
int64_t symord_getstat(const symord *object, uint32_t k);
int32_t symord_getnumnodes(const symord *object);
// Work length (int32 entries) of the minimum-local-fill ordering on the loaded graph.
uint64_t symord_getworksize(const symord *object);

// Summaries and dumps. The labels go to buffer (at most size - 1 characters).
void symord_phaselabel(int32_t k, int32_t size, char *buffer);
void symord_statlabel(int32_t k, int32_t size, char *buffer);
void symord_ordersummary(symord *object);
void symord_statsummary(sysenv *sys, const symord_stats *stats);
// Writes path (zstd): n, weight[n], count[n], then the lists. 0, or the file
// layer's error code when the file could not be created or written. The file is
// created anew; an existing link at path is not followed.
int32_t symord_dumpbinary(sysenv *sys, const char *path, int32_t n, const int32_t *count,
                          const int64_t *liststart, const int32_t *index, const int32_t *weight);
// Reads a binary dump; the caller owns the four arrays (freed with sysenv_free).
// 0, or nonzero when the file cannot be opened or read, is damaged, or memory
// is short; the outputs are then NULL and n is 0.
int32_t symord_readdump(sysenv *sys, const char *path, int32_t *n, int32_t **count,
                        int64_t **liststart, int32_t **index, int32_t **weight);
// Edge list (gzip text): n, m, then "j i" for every stored pair j > i.
int32_t symord_dumpedges(sysenv *sys, const char *path, int32_t n, const int32_t *count,
                         const int64_t *liststart, const int32_t *index);
// name = sparse(rows, cols, vals, n, n); of the object's lists, as plain text.
int32_t symord_dumpmatlab(symord *object, const char *path, const char *name);

// Symbolic factor tools (patterns in their final order; counts exclude the
// diagonal). Row form: list i holds columns j < i of row i (other entries
// ignored); column form: list j holds rows i > j of column j.
void symord_etree(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                  const int32_t *index, int32_t *parent, int64_t offset, int64_t size,
                  int32_t *work);  // work n
void symord_postorder(sysenv *sys, int32_t n, const int32_t *parent, int32_t *post, int64_t offset,
                      int64_t size, int32_t *work);  // work 3n
void symord_colcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                      const int32_t *index, const int32_t *parent, const int32_t *post, int32_t *cc,
                      int64_t offset, int64_t size, int32_t *work);  // work 4n
void symord_rowcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                      const int32_t *index, const int32_t *parent, const int32_t *post, int32_t *rc,
                      int64_t offset, int64_t size, int32_t *work);  // work 5n
// Tree, nonzeros of L and flops (sum of cc (cc + 1)); work 6n with parent, 7n without.
void symord_symbolic(sysenv *sys, int32_t n, const int32_t *ccount, const int64_t *cstart,
                     const int32_t *cindex, const int32_t *rcount, const int64_t *rstart,
                     const int32_t *rindex, int32_t *parent, int64_t *nnzl, workcount *flops,
                     int64_t offset, int64_t size, int32_t *work);
// The same for a full symmetric pattern renumbered by newpos (old node i to
// position newpos[i]). 0, or 1 when memory is short.
int32_t symord_factorcounts(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                            const int32_t *index, const int32_t *newpos, int32_t *parent,
                            int64_t *nnzl, workcount *flops, int64_t offset, int64_t size,
                            int32_t *work);
// Connected components numbered by their lowest node. 0, or 1 without a stack.
int32_t symord_components(sysenv *sys, bufenv *pool, int32_t n, const int32_t *count,
                          const int64_t *start, const int32_t *index, int32_t *comp);
// Number of roots and the longest leaf-to-root path (in nodes); work 3n.
void symord_treestats(sysenv *sys, int32_t n, const int32_t *parent, int32_t *nroots,
                      int32_t *height, int64_t offset, int64_t size, int32_t *work);

// Transposition and renumbering; outputs packed (tstart[0] = 0), entries of each
// output list in increasing order of their source list.
// Output list t (t < m) holds the source lists containing t.
void symord_countentries(sysenv *sys, int32_t m, int32_t n, const int32_t *count,
                         const int64_t *start, const int32_t *index, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex);
void symord_transposelists(sysenv *sys, int32_t m, int32_t n, const int32_t *count,
                           const int64_t *start, const int32_t *index, int32_t *tcount,
                           int64_t *tstart, int32_t *tindex);
// Transpose of the pattern whose entries e are renumbered to map[e].
void symord_transposemapped(sysenv *sys, int32_t m, int32_t n, const int32_t *count,
                            const int64_t *start, const int32_t *index, const int32_t *map,
                            int32_t *tcount, int64_t *tstart, int32_t *tindex);
// Packed copy of a pattern whose list i holds entries <= i only (asserted).
void symord_packtriangle(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, int32_t *tcount, int64_t *tstart, int32_t *tindex);
// Symmetric renumbering: stored pair (i, j) goes to list min(newpos[i],
// newpos[j]) as entry max(..) (permutelower) or the other way (permuteupper).
void symord_permutelower(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, const int32_t *newpos, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex);
void symord_permuteupper(sysenv *sys, int32_t n, const int32_t *count, const int64_t *start,
                         const int32_t *index, const int32_t *newpos, int32_t *tcount,
                         int64_t *tstart, int32_t *tindex);

// A factor of the normal-equations matrix given both by columns and by rows.
struct symord_factor {
  const int32_t *colcount;
  const int64_t *colstart;
  const int32_t *colindex;  // rows of each column, strictly increasing
  const int32_t *rowcount;
  const int64_t *rowstart;
  const int32_t *rowindex;  // columns of each row
};
// Extra lower-triangle part: per row v the rows greater than v to add to column v.
struct symord_extra {
  const int32_t *count;
  const int64_t *start;
  const int32_t *index;
};

// Lower-triangle pattern of M = A A' + B C' + C B' (+ E), n x n; A has m1
// columns, B and C m2. colnz[v]: rows r > v with M[r, v] nonzero; rownz[r]
// (optional) += 1 for every counted entry. Work: m1 + n + 2 m2.
void symord_normalcounts(sysenv *sys, int32_t n, int32_t m1, int32_t m2, const symord_factor *a,
                         const symord_factor *b, const symord_factor *c, const symord_extra *e,
                         int32_t *rownz, int32_t *colnz, int64_t offset, int64_t size,
                         int32_t *work);
// The rows themselves (E must be NULL): start from the prefix sums of colnz,
// column v's rows at index[start[v] ..] in discovery order. Work: m1 + 2n + 2 m2.
void symord_normalpattern(sysenv *sys, int32_t n, int32_t m1, int32_t m2, const symord_factor *a,
                          const symord_factor *b, const symord_factor *c, const symord_extra *e,
                          const int32_t *colnz, int64_t *start, int32_t *index, int64_t offset,
                          int64_t size, int32_t *work);
// The same with E allowed and start given; a column whose count differs from
// colnz is fatal.
void symord_normalpatterncheck(sysenv *sys, int32_t n, int32_t m1, int32_t m2,
                               const symord_factor *a, const symord_factor *b,
                               const symord_factor *c, const symord_extra *e, const int32_t *colnz,
                               const int64_t *start, int32_t *index, int64_t offset, int64_t size,
                               int32_t *work);
// Lower triangle of A A' (diagonal included) counted through a map of the rows:
// out[min(map[r], map[v])] += 1 for every entry (r, v), r >= v. Column j of A
// holds rows rows[colstart[j] .. colend[j] - 1], strictly increasing. out has
// one entry per map value and is added to. Work: 2 m1 + 2 n.
void symord_normalcountsmapped(sysenv *sys, int32_t n, int32_t m1, const int64_t *colend,
                               const int64_t *colstart, const int32_t *rows, const int32_t *map,
                               int32_t *out, int64_t offset, int64_t size, int32_t *work);
// Fundamental supernodes of the columns of A A' (A by columns as for
// symord_normalcountsmapped): consecutive columns whose row lists (diagonal
// included) nest, each then cut into pieces of a multiple of unit columns, at
// most limit. Out: *ns pieces; sizes[s] columns, counts[s] rows, starts[s] where
// the ascending rows begin in rows (pieces of one supernode share its list).
// sizes, counts, starts: n entries; rows: the sum of the columns' counts at
// most. Work: 4 n + 2 m1.
void symord_normalsupernodes(sysenv *sys, int32_t unit, int32_t limit, int32_t n, int32_t m1,
                             const int64_t *colend, const int64_t *colstart, const int32_t *arows,
                             int32_t *ns, int32_t *sizes, int32_t *counts, int64_t *starts,
                             int32_t *rows, int64_t offset, int64_t size, int32_t *work);

#endif  // KOVRA_ORDER_SYMORD_H
