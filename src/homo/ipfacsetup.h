// Symbolic front end of the interior-point factor object: the row patterns
// of A times the column groups and two-sided terms (term patterns and the
// list builder), the sparsity graph of the normal equations, dense-column
// detection, and the multilevel ordering with its evaluation.
//
// Sources of the normal equations M = A W A': numcols plain columns of A
// (colstore by column, rowstore by row), numgroups column groups (groupsA:
// numcols rows, one column per group), numterms two-sided terms (termsU and
// termsV: the two sides, one column per term) and numbarrows semidefinite
// block rows (barrows: its block columns are constraint rows). Each may be
// flagged dense (densecol, densegroup, denseterm); dense sources stay out of
// the sparse factor.
#ifndef KOVRA_HOMO_IPFACSETUP_H
#define KOVRA_HOMO_IPFACSETUP_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct spmat;
struct spm32;
struct kosm;
struct ipfac;
struct ipfac_termpattern;

// Sparsity graph of the normal equations over the m rows.
struct ipfac_ordgraph {
  int32_t numrows;
  int32_t *degree;   // list length of each row (neighbours and itself)
  int64_t *start;
  int32_t *adj;      // smaller neighbours (as found), the row, larger ones ascending
  int32_t cnumnodes;    // compressed graph (only when compression was asked for)
  int32_t cgraphnodes;
  int32_t *cdegree;
  int64_t *cstart;
  int32_t *cadj;
  int32_t *cweight;
  int32_t *chead;    // first row of each compressed node
  int32_t *cnext;    // next row of the same node, m at the end
  int64_t numedges;  // off-diagonal pairs, each once
  workcount formflops;  // estimated work of forming the normal equations
};

// Releases the arrays of a graph record and clears their pointers.
void ipfac_ordgraph_clear(sysenv *sys, ipfac_ordgraph *g);

// What an ordering costs (the outputs of ipfacsetup_mlorder).
struct ipfac_mlresult {
  int32_t numroots;  // trees of the elimination forest
  int32_t ldim;      // m + 1 without a dense part, else the augmented node count
  int32_t height;    // levels of the forest (plus one without a dense part)
  int64_t nzest;
  int64_t nztotal;
  workcount flops;   // factorization work (plus forming work without a dense part)
};

// Per constraint row its semidefinite rows, the transposed index of barrows.
struct ipfac_barindex {
  int64_t *colstart;  // m
  int32_t *colcount;  // m
  int32_t *barrow;    // one per block
};
// 0, or 1 when memory runs out. A NULL barrows gives empty lists.
int32_t ipfacsetup_barindex(sysenv *sys, int32_t m, const kosm *barrows, ipfac_barindex *out);
void ipfacsetup_freebarindex(sysenv *sys, ipfac_barindex *idx);

// ---- Term patterns and the list builder ----

// Union of the row patterns of the c listed plain columns, in order of first
// appearance, into out (size in *size). mark: m zeros, left zero.
void ipfacsetup_colunion(sysenv *sys, const spmat *a, int32_t c, const int32_t *cols,
                         int32_t *size, int32_t *out, int32_t m, int32_t *mark);
// Pattern of A times each of the k sources, sorted both ways. 0, or 1 when
// memory runs out; k < 1 allocates nothing.
int32_t ipfacsetup_termpattern(sysenv *sys, int32_t m, int32_t k, const spm32 *src,
                               const spmat *colstore, ipfac_termpattern *out);
// The three patterns of the factor object (groups, U and V sides).
int32_t ipfacsetup_termpatterns(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                                const spm32 *termsV, const spmat *colstore);
// The patterns again into existing arrays, leaving out dense plain columns
// and flagged sources. 0, or 1 when memory runs out.
int32_t ipfacsetup_restrictterms(sysenv *sys, int32_t m, int32_t k, const spm32 *src,
                                 const spmat *a, const int32_t *densecol, const int32_t *flags,
                                 int32_t *cnt, int64_t *start, int32_t *rows);
// Source lists from row lists, rows visited in the given order (NULL: 0, 1, ...).
void ipfacsetup_sortlists(int32_t k, int32_t m, const int32_t *rowcnt, const int64_t *rowstart,
                          const int32_t *rowidx, const int32_t *order, int32_t *cnt,
                          int64_t *start, int32_t *rows);
// Rebuilds the three patterns for the given flags and row order (each may be
// NULL); a family whose pattern ipfacsetup_termpatterns has not built is skipped.
int32_t ipfacsetup_buildlists(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                              const spm32 *termsV, const spmat *colstore, const int32_t *densecol,
                              const int32_t *densegroup, const int32_t *denseterm,
                              const int32_t *order);

// ---- Normal-equation graph ----

// Builds the graph of the non-dense sources into g (compressed too when
// compress is set). bar: per constraint row its semidefinite rows (may be
// NULL without semidefinite rows). 0, or 1 on failure.
int32_t ipfacsetup_symbschur(ipfac *f, const int32_t *active, const spm32 *groupsA,
                             const spm32 *termsU, const spm32 *termsV, const spmat *colstore,
                             const spmat *rowstore, const kosm *barrows, const ipfac_barindex *bar,
                             const int32_t *densecol, const int32_t *densegroup,
                             const int32_t *denseterm, int32_t compress, ipfac_ordgraph *g);

// ---- Multilevel ordering and its evaluation ----

// Elimination-tree parents (m for a root), factor nonzeros and work of the
// order over the graph. 0, or 1 when memory runs out.
int32_t ipfacsetup_evalorder(ipfac *f, const ipfac_ordgraph *g, const int32_t *order,
                             int32_t *parent, int64_t *nnz, workcount *flops);
// The augmented graph: element nodes (sparse plain columns of two or more
// rows that duplicate no other, semidefinite rows, sparse groups), the rows
// in the order of their groups, the dense sources. Outputs allocated for
// the caller (sysenv_free): group sizes (*ngroups slots), list lengths,
// starts and lists; order receives the rows sorted by group. 0, or 1.
int32_t ipfacsetup_augmentedgraph(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                  const int32_t *colrep,
                                  const int32_t *densecol, const int32_t *densegroup,
                                  const int32_t *denseterm, const spmat *colstore,
                                  const kosm *barrows, const int32_t *rowgroup, int32_t *order,
                                  int32_t *nnodes, int32_t *ngroups, int32_t **groupsize,
                                  int32_t **count, int64_t **start, int32_t **list);
// Orders the rows: on the compressed graph when one is given (rowgroup is
// then ignored), else by the given row groups; refined on the augmented
// graph when sources are dense. 0, or 1 on failure.
int32_t ipfacsetup_mlorder(ipfac *f, const int32_t *active, const spm32 *groupsA,
                           const spm32 *termsU, const spm32 *termsV, const spmat *colstore,
                           const kosm *barrows, const int32_t *colrep, const int32_t *densecol,
                           const int32_t *densegroup, const int32_t *denseterm,
                           const ipfac_ordgraph *g, const int32_t *rowgroup, int32_t *order,
                           ipfac_mlresult *res);

// ---- Dense-column detection ----

// Duplicate plain columns: colrep[j] = numcols for a column standing for
// itself, else the first column of its class. 0, or 1 when memory ran out
// (colrep then stays all numcols).
int32_t ipfacsetup_dupcols(ipfac *f, const spmat *colstore, int32_t *colrep);
// First pass: hub removal on the bipartite degree graph, then finishdense.
int32_t ipfacsetup_densepass1(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                              const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                              const spmat *colstore, const spmat *rowstore, const kosm *barrows,
                              const int32_t *colrep, int32_t *densecol, int32_t *densegroup,
                              int32_t *denseterm);
// Makes the three flag arrays consistent. 0, or 1 when memory runs out.
int32_t ipfacsetup_finishdense(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                               const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                               const int32_t *colrep, int32_t *densecol, int32_t *densegroup,
                               int32_t *denseterm);
// 1 when the second pass should run after an ordering with these results.
int32_t ipfacsetup_wantpass2(const ipfac *f, const ipfac_mlresult *res, int64_t numedges,
                             const spmat *colstore, const int32_t *active);
// Second pass: a candidate dense set by nested decomposition of a row graph,
// kept (flags, order, graph, results replaced) only when its ordering needs
// no more work. 0, or 1 when memory runs out.
int32_t ipfacsetup_densepass2(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                              const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                              const spmat *colstore, const spmat *rowstore, const kosm *barrows,
                              const ipfac_barindex *bar, const int32_t *colrep, int32_t *densecol,
                              int32_t *densegroup, int32_t *denseterm, int32_t *order,
                              ipfac_ordgraph *g, ipfac_mlresult *res);
// Dense flags closed over groups and terms: a group sharing a plain column
// with a dense item becomes dense. 0, or 1 when memory runs out.
int32_t ipfacsetup_denseclosure(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                                const spm32 *termsV, int32_t *densecol, int32_t *densegroup,
                                int32_t *denseterm);

// Writes an ordering-graph dump (zstd: n, weights, counts, then the lists as
// 32-bit integers) to "sgb-<name><suffix>" in the factor object's dump
// directory, the name reduced to [A-Za-z0-9_-] ("order" without one). The
// file must not exist yet and no link is followed; without a directory, or
// when writing fails, the dump is skipped with a warning.
void ipfacsetup_dumpgraph(ipfac *f, const char *suffix, const char *what, int32_t n,
                          const int32_t *cnt, const int64_t *start, const int32_t *list,
                          const int32_t *weight);

// Progress function of the graph-partitioning ordering: raises event 9
// (serialised); 1 when the answer asks to stop.
int32_t ipfacsetup_gpprogress(void *factor, int32_t where);

// Duplicate analysis over a list of s plain columns: dupparent[j] is the
// column j duplicates, numcols for none. 0, or 1 when memory runs out.
int32_t ipfac_anadup(ipfac *f, const spmat *colstore, int32_t s, const int32_t *list,
                     int32_t *dupparent);

// ---- Hat-Schur set-up ----

// Distinct factor positions of the rows of the listed plain columns, in
// order of first appearance, into out; their number (also in *size when
// given). mark: a bit per position, clear on entry and on return.
int32_t ipfac_permunion(const spmat *colstore, int32_t count, const int32_t *cols,
                        const int32_t *iperm, int32_t *size, int32_t *out, uint32_t *mark);
// The scaled-column pattern in factor positions (awcnt, awstart, awrows),
// the duplicate classes, the work estimates, the term patterns renumbered
// to positions and the planned product. Runs after the final order, the
// rebuilt colstore and the last list build. 0, or 1 when memory runs out.
int32_t ipfacsetup_hatsetup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                            const spmat *colstore, const int32_t *densecol,
                            const int32_t *densegroup);

// ---- Set-up driver ----

// Per constraint row the blocks of the semidefinite rows that touch it, as
// the block matrix's reordering takes it.
struct ipfac_kosmindex {
  int64_t *colptr;
  int32_t *counts;
  int32_t *rowof;
  int64_t *starts;
  int64_t *lens;
};

// 1 when the ordering option asks for a graph-partitioning try after a
// multilevel order with these results: always for options 2 and 3; for
// option 0 when the factor holds at least twice the estimate and the forest
// is taller than max(128, min(L/16, 256 ceil(log2 L))), L = res->ldim.
int32_t ipfacsetup_wantgp(const ipfac *f, const ipfac_mlresult *res);
// Event function of the sparse Cholesky: relays its event e as the factor
// event {2, 5, 6, 7, 8, 9, 10, 4, 11, 12, 13}[e]; the answer 0, 2, or 5 for
// any other stop.
void ipfac_cholevent(void *factor, int32_t event, int32_t *answer);
// Dense detection, ordering choice, sparse Cholesky analysis and the
// structures of the numeric phases. 0, 1 out of space, or a code handed up.
int32_t ipfacnextgen2_symbolic(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                               const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                               spmat *colstore, spmat *rowstore, kosm *barrows,
                               const ipfac_barindex *bar, const ipfac_kosmindex *kidx);
// The setup operation of the factor object (see ipfac_setupfn).
int32_t ipfacnextgen2_setup(ipfac *f, const int32_t *active, const int32_t *unused,
                            const int32_t *groupkeep, const spm32 *groupsA, const spm32 *termsU,
                            const spm32 *termsV, spmat *colstore, spmat *rowstore,
                            kosm *barrows, const kosm *unused2, int32_t *permout);

#endif  // KOVRA_HOMO_IPFACSETUP_H
