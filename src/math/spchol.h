// Supernodal sparse Cholesky factorization object. One object factors
// symmetric positive (semi)definite matrices of order up to maxn, fixed at
// creation. The caller orders a pattern (spchol_order: permutation, supernodes
// cut into panels, tasks of parallel work), analyses it (spchol_analyze: the
// row subscripts of every panel, the value layout, the pull programs of the
// left-looking factorization and the parallel schedules), then loads, factors
// and solves any number of times.
//
// L is stored by panels. A supernode is a run of consecutive columns whose
// rows below the diagonal block are shared (the diagonal block is dense); it
// is cut into panels of at most maxwidth columns. Panel k holds rows[k] (d)
// rows and width[k] (w) columns: its subscripts are its d rows in increasing
// order (the first w of them its own columns), then the maxnc right-hand-side
// rows n .. n+maxnc-1; its values are (d + maxnc + 1) x w doubles stored row
// after row from valstart[k]: L rows, then the right-hand-side rows of a
// combined factor-and-solve, then one row of pivot perturbations.
//
// Operations are reached through the table in the record, obj->ops.name(obj,
// ...), so that the interior-point code can share or replace them.
#ifndef KOVRA_MATH_SPCHOL_H
#define KOVRA_MATH_SPCHOL_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct cottont;
struct sysatomic;
struct spchol;

enum {
  SPCHOL_NBIINF = 7,
  SPCHOL_NIINF = 29,
  SPCHOL_NLIINF = 3,
  SPCHOL_NTINF = 55,
  SPCHOL_NNSCLOCK = 60,
  SPCHOL_MAXWIDTH = 256,  // widest panel (the default width limit)
  SPCHOL_VALALIGN = 8,    // panels wider than one column start at multiples of 8 doubles
};

// Integer parameters (iparam) and double parameters (dparam).
enum {
  SPCHOL_IPAR_TIMING = 1,  // 0 no timers, >= 1 whole phases, >= 2 sub-steps
  SPCHOL_IPAR_PIVOT = 2,   // pivot treatment of the numeric factorization: 1 or 2
  SPCHOL_DPAR_RELTOL = 0,  // relative pivot tolerance
  SPCHOL_DPAR_ABSFLOOR = 1,
  SPCHOL_DPAR_SCALE = 2,
  // Treatment 1: pivots down to -band max(|d|, 1) (d the assembled diagonal)
  // are taken as rounding of a zero pivot and boosted, not failed; 0: none.
  SPCHOL_DPAR_NEGBAND = 3,
  SPCHOL_NDPAR = 4,
};

// Statistics items (numbered from 1; item 0 of each array is unused).
enum {
  SPCHOL_II_DIMENSION = 1,
  SPCHOL_II_MAXDEGREE = 2,
  SPCHOL_II_WIDTHCLASS = 3,  // items 3 .. 11: panels with w <= 1, 2, 4, ..., 256
  SPCHOL_II_NPANELS = 12,
  SPCHOL_II_NSUPER = 13,
  SPCHOL_II_NSUPERROOT = 14,
  SPCHOL_II_NSUPERONECHILD = 15,
  SPCHOL_II_NSUPERLEAF = 16,
  SPCHOL_II_LASTDEPTH = 17,
  SPCHOL_II_LASTIDX = 18,
  SPCHOL_II_NGROUPS = 19,
  SPCHOL_II_NROOTGROUPS = 20,
  SPCHOL_II_NLEAFGROUPS = 21,
  SPCHOL_II_NTASK = 22,
  SPCHOL_II_NSEQTASK = 23,
  SPCHOL_II_NROOTTASK = 24,
  SPCHOL_II_NLEAFTASK = 25,  // tasks without child
  SPCHOL_II_NREADYTASK = 26,
  SPCHOL_II_MTSOLVEL = 27,
  SPCHOL_II_MTSOLVELT = 28,
  SPCHOL_LI_ANZ = 1,
  SPCHOL_LI_LNZ = 2,
  SPCHOL_BI_FACTORFLOPS = 1,
  SPCHOL_BI_LASTUPDATEFLOPS = 2,
  SPCHOL_BI_LASTPOTRFFLOPS = 3,
  SPCHOL_BI_SOLVEFLOPS = 4,
  SPCHOL_BI_SOLVEPARFLOPS = 5,
  SPCHOL_BI_FACTORFLOPSTOTAL = 6,
};

// Timers (tinf items) of the ordering step and the analysis.
enum {
  SPCHOL_T_FACTORLAST = 1,
  SPCHOL_T_FACTORALL = 2,
  SPCHOL_T_ANALYZE = 3,
  SPCHOL_T_TRANSPOSE = 4,
  SPCHOL_T_ORDER = 5,
  SPCHOL_T_PERMUTE = 6,
  SPCHOL_T_ETREE = 7,
  SPCHOL_T_POSTORDER = 8,
  SPCHOL_T_COLCOUNTS = 9,
  SPCHOL_T_PANELSETUP = 10,
  SPCHOL_T_FINDSPLIT = 11,
  SPCHOL_T_MERGE = 12,
  SPCHOL_T_SETUP = 13,
  SPCHOL_T_SYMBOLIC = 14,
  SPCHOL_T_SORTSUB = 15,
  SPCHOL_T_INIT = 16,
  SPCHOL_T_PULL = 17,
  SPCHOL_T_MERGELEVEL = 18,
  SPCHOL_T_PULLLIST = 19,
};

// The symbolic record that spchol_analyze builds and owns through the object.
// Supernodes are named by their first panel; per-panel and per-supernode
// arrays have maxn entries.
struct spchol_symbolic {
  int32_t factorthreads;  // 1 below 10000 flops, else numthreads
  int64_t lnz;            // entries of L, diagonal included
  int64_t valslots;       // value slots reserved for L (cleared by zerofactor)
  int32_t maxpanelwidth;
  int64_t maxpanelsize;  // largest w x d
  int32_t maxpanelrows;
  // Pull programs: panel t's program is pull[pullstart[t] ..]: its item count,
  // then the items. A block update is 2, nruns, then per run (length,
  // rowsleft, length supernodes); a column list is 0, count, then (supernode,
  // cursor) pairs.
  int64_t *pullstart;
  int32_t *pull;
  int32_t *groupsize;      // at a supernode's first panel its panel count, later the panels left
  int32_t *groupsizelast;  // 1-based position of a panel in its supernode
  sysatomic *childcounter;  // countdowns of the parallel numeric factorization
  int32_t *superparent;     // first panel of the parent supernode, n for a root
  int32_t *supernchild;
  int32_t *superchildstart;
  int32_t *superchild;
  int32_t maxdegree;
  int32_t nsuperroot;
  int32_t nsuperleaf;
  int32_t *superleaf;  // supernodes without children, increasing
  // Groups of leaf supernodes whose subtrees the parallel factorization takes
  // as units.
  int32_t nleafgroup;
  int32_t *leafgroupstart;  // nleafgroup + 1
  int32_t *leafgroup;
  // The task tree of the ordering step.
  int32_t ntask;
  int32_t nseqtask;  // leading tasks small and independent enough to run in sequence
  int32_t nroottask;
  int32_t nchildlesstask;
  int32_t *taskpanel;       // ntask + 1
  int32_t *taskparent;      // ntask for a root
  int32_t *taskchildstart;  // ntask + 1
  int32_t *taskchild;
  int32_t nleaftask;
  int32_t *leaftask;  // tasks from nseqtask on whose children all lie below nseqtask
  int32_t parallel;   // 1 when numthreads is not 1
  // Solve schedule: every task works on a private segment (its own columns,
  // then its trailing rows); localsub gives the rows of each supernode's first
  // panel as positions in its task's segment (from localsubstart, -1 at later
  // panels), trailmap the positions of a task's trailing rows in its parent's
  // segment.
  int64_t *localsubstart;
  int32_t *localsub;
  int64_t *segstart;       // ntask + 1
  int64_t *trailmapstart;  // ntask + 1
  int32_t *trailmap;
};

typedef void (*spchol_progressfn)(void *handle, int32_t code, int32_t *outcode);

// The operation table, in slot order. Slots of the numeric phases are filled
// by the modules that implement them; an unfilled slot is NULL.
struct spchol_ops {
  void (*setcallback)(spchol *obj, void *handle, spchol_progressfn fn);
  void (*putintparam)(spchol *obj, int32_t i, int32_t value);
  int32_t (*getintparam)(spchol *obj, int32_t i);
  void (*putdouparam)(spchol *obj, int32_t i, double value);
  double (*getdouparam)(spchol *obj, int32_t i);
  int32_t (*order)(spchol *obj, cottont *pool, int32_t method, int32_t maxwidth, int32_t n,
                   const int32_t *keys, const int32_t *count, const int64_t *start,
                   const int32_t *index, int32_t *perm, int32_t *npanels, int32_t *width,
                   int32_t *rows, int32_t *toend, int32_t *ntask, int32_t *taskpanel,
                   int32_t *taskparent, int64_t woffset, int64_t wsize, int32_t *work,
                   int64_t w64offset, int64_t w64size, int64_t *work64);
  int32_t (*analyze)(spchol *obj, int32_t n, const int32_t *count, const int64_t *start,
                     const int32_t *index, int32_t npanels, const int32_t *width,
                     const int32_t *rows, const int32_t *toend, int32_t ntask,
                     const int32_t *taskpanel, const int32_t *taskparent);
  void (*zerofactor)(spchol *obj);
  void (*getmaxpanelsize)(spchol *obj, int64_t *out);
  void (*getfactor)(spchol *obj, int32_t *n, int32_t *npanels, int32_t **width, int32_t **rows,
                    int32_t **colpanel, int64_t **substart, int32_t **subs, int64_t **valstart,
                    double **values);
  int32_t (*adddensetopanel)(spchol *obj, int32_t k, int32_t columnmajor, double alpha,
                             const double *source, int32_t ldsource);
  void (*addcolumn)(spchol *obj, int32_t j, double *x);
  int32_t (*panelupdate)(spchol *obj, cottont *pool, int32_t nthreads, int32_t panel,
                         const int32_t *posmap, int32_t colmajor, double alpha, int32_t m,
                         int32_t k, const int32_t *rows, const double *W, int32_t ldw);
  int32_t (*assemblepanel)(spchol *obj, cottont *pool, int32_t nthreads, int32_t panel,
                           int32_t spare1, const int32_t *items, const uint32_t *signs,
                           const int32_t *count, const int64_t *start, const int32_t *row,
                           const double *val, int32_t spare2, int32_t ntriples,
                           const int32_t *triples, const int32_t *ucount, const int64_t *ustart,
                           const int32_t *urow, const double *uval, const int32_t *vcount,
                           const int64_t *vstart, const int32_t *vrow, const double *vval);
  int32_t (*assembledense)(spchol *obj, cottont *pool, int32_t nthreads, int32_t colmajor,
                           int32_t m, int32_t d, double alpha, int32_t f, const int32_t *rows,
                           const double *W, int32_t ldw);
  int32_t (*assemblegroups)(spchol *obj, cottont *pool, int32_t nthreads, int32_t ncols,
                            int32_t ngroups, const int64_t *groupstart, const int32_t *desc,
                            const uint32_t *signs, const int32_t *count, const int64_t *start,
                            const int32_t *row, const double *val);
  void *unset;  // never set, never called
  int32_t (*reach)(spchol *obj, int32_t k, const int32_t *idx, int64_t *flops, int32_t *count,
                   int32_t *list, uint32_t *bits);
  int32_t (*loadmatrix)(spchol *obj, int32_t rowform, const int32_t *count, const int64_t *start,
                        const int32_t *row, const double *val);
  int32_t (*factor)(spchol *obj, cottont *pool, int32_t *count, double *perturbations);
  int32_t (*factorsolve)(spchol *obj, cottont *pool, int32_t *count, double *perturbations,
                         int32_t flag, int32_t mode, int32_t nb, const int32_t *bcount,
                         const int64_t *bstart, const int32_t *bsub, double *bval,
                         workcount *bwork, const int64_t *grpstart, const int32_t *grpdesc,
                         int32_t wcolmajor, int32_t wspare, int32_t nc, int32_t nsolve, double *W,
                         int32_t ldw);
  workcount *(*getbiinf)(spchol *obj, int32_t i);
  int32_t (*getiinf)(spchol *obj, int32_t i);
  int64_t (*getliinf)(spchol *obj, int32_t i);
  double *(*gettinf)(spchol *obj, int32_t i);
  int64_t (*gettinfcount)(spchol *obj, int32_t i);
  int64_t *(*getnsclock)(spchol *obj, int32_t i);
  int64_t (*getnsclockcount)(spchol *obj, int32_t i);
  int32_t (*unsupported)(spchol *obj);
  int32_t (*solvel)(spchol *obj, cottont *pool, int32_t nthreads, double *x);
  int32_t (*solvelt)(spchol *obj, cottont *pool, int32_t nthreads, double *x);
  int32_t (*solvelmulti)(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode1,
                         int32_t mode2, int32_t m, double *B, int32_t ldb);
  int32_t (*solvelsparse)(spchol *obj, int32_t count, const int32_t *list, double *x);
  int32_t (*solvesparsedirect)(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                               int32_t unused, int32_t m, const int32_t *xcount,
                               const int64_t *xstart, const int32_t *xsub, double *xval);
  int32_t (*symbolicsparse)(spchol *obj, int32_t mode, int32_t m, const int32_t *bcount,
                            const int64_t *bstart, const int32_t *bsub, int32_t *xcount,
                            int32_t *xcolcount, const int64_t *xstart, int32_t *xsub,
                            workcount *work);
  int32_t (*analyzesparse)(spchol *obj, int32_t mode, int32_t unused, int32_t m,
                           const int32_t *xcount, const int64_t *xstart, const int32_t *xsub,
                           int64_t **grpstart, int32_t **grpdesc);
  int32_t (*solvesparsepull)(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                             int32_t flag, int32_t m, const int32_t *bcount,
                             const int64_t *bstart, const int32_t *bsub, double *bval,
                             const int64_t *grpstart, const int32_t *grpdesc);
  void (*hashfactor)(spchol *obj, int32_t *out);
  void (*printl)(spchol *obj);
  int32_t (*writel)(spchol *obj, int32_t nonzerosonly, int32_t binary, const char *path);
  void (*summary)(spchol *obj);
};
static_assert(sizeof(spchol_ops) == 41 * sizeof(void *), "the table has 41 slots");

struct spchol {
  sysenv *sys;
  bufenv *workpool;  // temporary buffers of ordering and analysis
  bufenv *bitpool;   // zero-filling pool, handed to the ordering core
  mathenv *math;
  int32_t numthreads;
  int32_t maxn;
  int32_t maxnc;  // right-hand-side rows reserved under every panel
  int32_t n;
  int32_t nc;  // right-hand sides carried by the current numeric factorization
  int32_t npanels;
  int32_t *width;     // [maxn]
  int32_t *rows;      // [maxn]
  int32_t *colpanel;  // [maxn] panel of each column
  int64_t *substart;  // [maxn]
  int64_t *valstart;  // [maxn]
  int64_t subcap;
  int64_t valcap;
  int32_t *subs;
  double *valblock;  // as allocated
  double *values;    // valblock rounded up to 64 bytes
  spchol_symbolic *symbolic;
  void (*release)(spchol *obj);  // spchol_freesymbolic
  void *cbhandle;
  spchol_progressfn cbfunc;  // stored for the owner; never called here
  workcount biinf[SPCHOL_NBIINF];
  int32_t iinf[SPCHOL_NIINF];
  int64_t liinf[SPCHOL_NLIINF];
  double tinf[SPCHOL_NTINF];
  int64_t tinfcount[SPCHOL_NTINF];
  int64_t nsclock[SPCHOL_NNSCLOCK];  // nanoseconds
  int64_t nsclockcount[SPCHOL_NNSCLOCK];
  int32_t iparam[3];
  double dparam[SPCHOL_NDPAR];
  spchol_ops ops;
};

// pool and spare are not read. NULL (with *failed = 1) when memory is short.
spchol *spchol_create(sysenv *sys, cottont *pool, bufenv *workpool, bufenv *bitpool,
                      mathenv *math, int32_t numthreads, int32_t maxn, int32_t maxnc,
                      void *spare, int32_t *failed);
// Frees the object and sets the pointer to NULL; NULL does nothing.
void spchol_free(spchol **obj);

// Operations of the table (callers go through obj->ops).
void spchol_freesymbolic(spchol *obj);

// Ordering step. method 0: natural order; 1: perm is used as given; other:
// the minimum-score ordering core. count/start/index: both triangles of the
// pattern (diagonal entries may be present or not), or all NULL for a dense
// matrix. maxwidth <= 0 means 256; it must be even. work needs 11n + nnz int32
// entries from woffset, work64 2n from w64offset. Outputs: perm[k] = input
// column at position k; panels (width, rows, toend = panels to the end of the
// supernode); tasks (taskpanel[ntask + 1], taskparent = ntask for a root).
// 0, or 1 when pool buffers are short.
int32_t spchol_order(spchol *obj, cottont *pool, int32_t method, int32_t maxwidth, int32_t n,
                     const int32_t *keys, const int32_t *count, const int64_t *start,
                     const int32_t *index, int32_t *perm, int32_t *npanels, int32_t *width,
                     int32_t *rows, int32_t *toend, int32_t *ntask, int32_t *taskpanel,
                     int32_t *taskparent, int64_t woffset, int64_t wsize, int32_t *work,
                     int64_t w64offset, int64_t w64size, int64_t *work64);

// Symbolic analysis of the strictly lower triangle of the permuted matrix
// (columns listing rows > j in any order, no duplicates; all NULL for a
// dense matrix) with the partition of spchol_order. 0, or 1 when memory is
// short (the object then holds no structure and may be analysed again).
int32_t spchol_analyze(spchol *obj, int32_t n, const int32_t *count, const int64_t *start,
                       const int32_t *index, int32_t npanels, const int32_t *width,
                       const int32_t *rows, const int32_t *toend, int32_t ntask,
                       const int32_t *taskpanel, const int32_t *taskparent);

void spchol_setcallback(spchol *obj, void *handle, spchol_progressfn fn);
void spchol_putintparam(spchol *obj, int32_t i, int32_t value);
int32_t spchol_getintparam(spchol *obj, int32_t i);
void spchol_putdouparam(spchol *obj, int32_t i, double value);
double spchol_getdouparam(spchol *obj, int32_t i);
void spchol_zerofactor(spchol *obj);
void spchol_getmaxpanelsize(spchol *obj, int64_t *out);
// Each non-NULL output receives the field (arrays by pointer, not copied).
void spchol_getfactor(spchol *obj, int32_t *n, int32_t *npanels, int32_t **width, int32_t **rows,
                      int32_t **colpanel, int64_t **substart, int32_t **subs,
                      int64_t **valstart, double **values);
// Panel k's trapezoid += alpha x a dense d x w block (row-major with leading
// dimension ldsource, or column-major with alpha 1). 0, or 4 when the kernel
// reported a failure.
int32_t spchol_adddensetopanel(spchol *obj, int32_t k, int32_t columnmajor, double alpha,
                               const double *source, int32_t ldsource);
// Column j of L += x on its rows; those entries of x are set to 0.
void spchol_addcolumn(spchol *obj, int32_t j, double *x);
// Columns of L reached from the k columns idx (the pattern of a forward solve
// with a sparse right-hand side), in discovery order; bits is an n-bit vector,
// all zero on entry and on return. *flops: twice the entries of the listed
// columns from the diagonal down. Returns 0.
int32_t spchol_reach(spchol *obj, int32_t k, const int32_t *idx, int64_t *flops, int32_t *count,
                     int32_t *list, uint32_t *bits);
workcount *spchol_getbiinf(spchol *obj, int32_t i);
int32_t spchol_getiinf(spchol *obj, int32_t i);
int64_t spchol_getliinf(spchol *obj, int32_t i);
double *spchol_gettinf(spchol *obj, int32_t i);
int64_t spchol_gettinfcount(spchol *obj, int32_t i);
int64_t *spchol_getnsclock(spchol *obj, int32_t i);
int64_t spchol_getnsclockcount(spchol *obj, int32_t i);
// Assertion failure; 0 when the assertion handler returns.
int32_t spchol_unsupported(spchol *obj);
// MD5 of L's values (panel by panel, column by column from the diagonal down
// to the last right-hand-side row); digest bytes 0 .. 14 into out[15].
void spchol_hashfactor(spchol *obj, int32_t *out);

// Timers of the object: start reads the clock when the timing level is at
// least level (else sets the start to zero); stop adds the elapsed time to
// tinf item and counts the call when the level is high enough.
void spchol_timerstart(spchol *obj, int32_t level, double *t0);
void spchol_timerstop(spchol *obj, int32_t level, int32_t item, double *t0);

#endif  // KOVRA_MATH_SPCHOL_H
