// The sparse LU object of a square (during assembly possibly rectangular)
// basis: its entry pools, its settings, its states and return codes, and the
// work statistics every LU operation adds to.
//
// Lifecycle: ludat_create once; before each factorization ludat_setncol /
// ludat_setnrow, ludat_resizestorage, lufac_begininput, the columns, then
// lufac_factor (lufac.h); solves (lufslv.h, lubslv.h), column replacements
// (luupd.h) and the condition estimate (lucond.h) while ludat_isfactored;
// ludat_free. A caller keeps a factor through replacements until one answers
// 23, 13 or 14, and then factors again.
//
// Return codes of every LU operation:
//   0 success
//   2 a dimension above the maximum given at creation
//   9 out of memory
//  10 integer workspace of the factorization too small
//  11 double workspace of the factorization too small
//  12 entry pool full (input, factorization or compaction), or a drop
//     setting had to be switched on that the caller did not ask for
//  13 column replacement rejected: the new pivot is too small (the factor
//     is unchanged and still ready)
//  14 column replacement: either done and the eta file is now full (the
//     factor is ready, but the next replacement needs a new factorization),
//     or out of room (the factor is invalid; ludat_getoutofspace says
//     whether to grow the pools). Tell them apart by ludat_isfactored.
//  15 no ready factor
//  16 a mapped row index at or above nrow
//  17 the bounded dense forward solve cut components at its bound
//  18 the condition estimate overflowed
//  19 aborted by the progress callback
//  20 the work limit was passed
//  21 the column counts of the input hook exceed the pool capacity
//  22 the factor is rank deficient
//  23 column replacement done; the factor is ready, and a new
//     factorization is advised
//  25 the factor is not square
#ifndef KOVRA_LU_LUDAT_H
#define KOVRA_LU_LUDAT_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct prque;

// States (factormode).
enum {
  LU_INVALID = 0,    // no usable factor
  LU_INPUT = 1,      // input being assembled
  LU_FACTORING = 2,  // factorization running, or finished with pivots only
  LU_READY = 3,      // factored: solves and updates allowed
};

// Tasks of the work statistics; their printed names come from ludat_gettaskname.
enum {
  LUT_INPUT = 0,
  LUT_SETUPINPUT = 1,
  LUT_SETUPARRAYS = 2,
  LUT_SETUPTRANSPOSE = 3,
  LUT_COLTRI = 4,
  LUT_ROWTRI = 5,
  LUT_COLTRIEND = 6,
  LUT_SETUPU = 7,
  LUT_SETUPL = 8,
  LUT_BUILDCOL = 9,
  LUT_PIVOT = 10,
  LUT_SEARCH = 11,
  LUT_FINALIZE = 12,
  LUT_UPDSYM = 13,
  LUT_UPDU = 14,
  LUT_UPDP = 15,
  LUT_DENSELFW = 16,
  LUT_SPARSELFW = 17,
  LUT_DENSELBW = 18,
  LUT_SPARSELBW = 19,
  LUT_DENSEUFW = 20,
  LUT_SPARSEUFW = 21,
  LUT_DENSEUBW = 22,
  LUT_SPARSEUBW = 23,
  LUT_TRANSPOSE = 24,
  LUT_FIRSTCOLTRI = 25,
  LUT_BUILDINGCOLS = 26,
  LUT_FACTORSETUP = 27,
  LUT_RESIZE = 28,
  LUT_FINALBUILDCOL = 29,
  LUT_FINALIZEL = 30,
  LUT_FACTOR = 31,
  LUT_FACTORMOVEROW = 32,
  LUT_FACTORMOVECOL = 33,
  LUT_UPDNUMERIC = 34,
  LUT_UPDMOVEROW = 35,
  LUT_UPDMOVECOL = 36,
  LUT_UPDLCORE = 37,
  LUT_UPDUCORE = 38,
  LUT_UPDUNONTRI = 39,
  LUT_UNUSED = 40,
  LUT_UPDATE = 41,
  LUT_SPARSELFWSYM = 42,
  LUT_SPARSELFWNUM = 43,
  LUT_SPARSELUPDFW = 44,
  LUT_SPARSEUFWSYM = 45,
  LUT_SPARSEUFWNUM = 46,
  LUT_SPARSELBWSYM = 47,
  LUT_SPARSELBWNUM = 48,
  LUT_SPARSELUPDBW = 49,
  LUT_SPARSEUBWSYM = 50,
  LUT_SPARSEUBWNUM = 51,
  LUT_CLEANUPERM = 52,
  LU_NTASKS = 53,
};

// Tolerance indices of ludat_settol / ludat_gettol.
enum {
  LU_TOL_DROP = 0,     // input and fill entries not above it are dropped
  LU_TOL_ABSPIV = 1,   // entries below it are never pivots
  LU_TOL_RELPIV = 2,   // threshold pivoting, clamped to [1e-4, 0.9999]
  LU_TOL_3 = 3,        // reserved
  LU_TOL_REPLACE = 4,  // stability test of a column replacement
  LU_TOL_SOLVEREL = 5, // relative drop tolerance of the sparse solves
  LU_TOL_SOLVEABS = 6, // absolute drop tolerance of the sparse solves
};

// Factorization statistics read by callers.
struct lustats {
  int32_t nnzbas, nnzl, nnzu;  // of the last finalized factorization
  double searchwork;           // sum of the Markowitz costs of this factorization's pivots
  double cumsearchwork;        // the same over earlier factorizations
  int32_t numfactor;           // finalized factorizations
  int32_t numtrifactor;        // factorizations the triangular phases completed alone
  int32_t numgc;               // row-pool garbage collections in total
  int32_t numgcinput;          // ... since the last lufac_begininput
  int32_t tripivots;           // pivots of the last factorization finished triangularly
};

// One statistics set: per task a call count, its work and seconds. The work
// is a 128-bit count, carry * 2^64 + pending, read as a work counter; two
// words a task keep the object to a few pages (a fresh process faults in each
// page it touches first).
struct lustatset {
  uint64_t count[LU_NTASKS];
  uint64_t pending[LU_NTASKS];
  uint64_t carry[LU_NTASKS];
  double time[LU_NTASKS];
};

// A running work total: a plain 64-bit count, carried into the counter when
// it would overflow; its value is the sum of both.
struct lutotal {
  uint64_t pending;
  workcount spill;
};

inline void lutotal_reset(lutotal *t) {
  t->pending = 0;
  workcount_init(&t->spill);
}

inline void lutotal_add(lutotal *t, uint64_t work) {
  if (t->pending > UINT64_MAX - work) {
    workcount_addu64(&t->spill, t->pending);
    t->pending = 0;
  }
  t->pending += work;
}

// True when the whole value is in pending.
inline bool lutotal_small(const lutotal *t) {
  return t->spill.len == 0 && t->spill.kind == WORKCOUNT_NORMAL;
}

inline void lutotal_get(const lutotal *t, workcount *out) {
  workcount_copy(out, &t->spill);
  workcount_addu64(out, t->pending);
}

// Input hooks: the count of every column, then the entries of all columns at
// the given starts. Progress callback: nonzero aborts the factorization.
typedef void (*lu_colcounthook)(void *data, int32_t *counts);
typedef void (*lu_colfillhook)(void *data, const int32_t *starts, int32_t *rows, double *values);
typedef int32_t (*lu_progressfn)(void *data, int32_t stage, int32_t count, void *reserved);

// Rows are 0 .. nrow-1, columns 0 .. ncol-1; nrow as a row index, ncol as a
// column index and wsze as a pool position mean "none".
struct lu {
  sysenv *sys;
  void *workbuf;  // work-buffer pool for the capacity estimate's ordering (may be NULL)
  void *hookdata;
  lu_colcounthook colcounthook;
  lu_colfillhook colfillhook;
  void *progressdata;
  lu_progressfn progresscb;
  int32_t maxnrow, maxncol;
  int32_t nrow, ncol;
  int32_t factormode;
  int32_t stpf, stpb;  // pivots placed at the front and at the back
  int32_t nzin;        // entries of the input
  int32_t nzl, nzu;    // L entries (with update etas), off-diagonal U entries
  int32_t savedwsze;
  int32_t wsze;     // capacity of each pool array
  int32_t lbeg;     // L occupies [lbeg, wsze) of both pools; etas grow below
  int32_t lfacbeg;  // lbeg after the last factorization
  int32_t uendr;    // end of the U row area
  int32_t uendc;    // end of the U column area (during input: triplet count)
  // Row pool: U rows at the bottom, L (and etas) at the top.
  double *valr;
  int32_t *subj;
  int32_t *posc;  // position of each U entry in the column pool
  // Column pool: U columns at the bottom, L columns at the top after a factorization.
  double *valc;
  int32_t *subi;
  int32_t *posr;  // position of each U entry in the row pool
  int32_t mlu;       // most update etas, 2 maxnrow
  int32_t *lupdbeg;  // 2 maxnrow + 1: eta k occupies [lupdbeg[k+1], lupdbeg[k])
  int32_t *lupdrow;  // 2 maxnrow: row eliminated by each eta
  int32_t *lseq, *lseqpos;  // row pivot order of L and its inverse
  int32_t lnz;
  int32_t lcolnodes, lrownodes;  // L columns and rows that hold entries
  int32_t *lfirr, *luser;  // L row i in the row pool
  int32_t *lfirc, *lusec;  // L column of pivot row i
  int32_t upermdirty;
  int32_t *uperm;  // U rows in triangular order
  int32_t upermfirst, upermlast;
  int32_t *upermf, *upermb;  // U order list; during a factorization upermb is the rowseq position
  // The same order as an array for the plain sweeps: 2 maxnrow places, the
  // first uordn used; place t holds its row at uord[2t] and the column
  // pivoted in that row at uord[2t+1] (side by side for the sweeps). A row
  // moved to the end still holds its old place, which is live only where
  // uordpos of its row points back to it (a sweep reads +0.0 there, the
  // row's live place being later and swept first); the column is kept up to
  // date at live places only. The first uordempty places hold rows (live or
  // left) whose columns have no entries off the diagonal; an update only
  // takes entries away from such a column. uordemptyrows of those places are
  // live.
  int32_t *uord, *uordpos;
  int32_t uordn, uordempty, uordemptyrows;
  double *udiag;
  // |udiag| times a tolerance of the sparse U solves, for the two
  // tolerances uthrtol: maxnrow doubles each, valid where uthrok is set
  // (from their first use to the next finalization; the updates keep them);
  // uthrnext is the one a new tolerance takes.
  double *uthr;
  double uthrtol[2];
  int32_t uthrok[2], uthrnext;
  int32_t *ufirr, *uszer, *uuser;  // U row slots
  int32_t *ufirc, *uszec, *uusec;  // U column slots
  int32_t ufreer[33], ufreec[33];  // free slots of size 2^k
  prque *rowqueue, *colqueue;
  int32_t droplwhilefactor, dropuwhilefactor;
  int32_t rowseqvalid;
  int32_t *rowseq;  // front pivots, active rows, back pivots
  int32_t *q;       // column pivoted in row i (ncol: none)
  int32_t *invq;    // row of column j (nrow: none)
  int32_t numupd, lupds;
  double droptol, relpivtol, abspivtol, tol3, tol4, tol5, tol6;
  int32_t searchlimit;
  int32_t refactorlimit;
  int32_t traceprogress;
  int32_t worklimiton;
  workcount maxwork;
  int32_t droplsetting, dropusetting;
  int32_t outofspace;
  int32_t pivotmode;
  int32_t timing;
  lutotal updwork;  // nzl + nzu summed over the updates since the factorization
  // Work of the factorization tasks (LUT_INPUT .. LUT_FINALIZE) in the
  // current set, summed as it is added: the refactorization rule reads it at
  // every update.
  lutotal facwork;
  int32_t lastpivotmode;
  double lastrelpivtol, lastabspivtol;
  int32_t rank;
  int64_t numgc, numbldcols, numrowresizes, numcolresizes;
  uint64_t wpivot, wsearch;  // pivot-loop work of the running factorization (tasks 10, 11)
  uint64_t inputcalls, inputwork;  // column input not yet in the statistics (task 0)
  lustatset cur, cum;
  lustats stats;
};

// Creation and storage.
int32_t ludat_create(sysenv *sys, int32_t maxnrow, int32_t maxncol, lu **out);
void ludat_free(lu **object);
int32_t ludat_resizestorage(lu *o, int32_t capacity);
void ludat_releasestorage(lu *o);
int32_t ludat_restorestorage(lu *o);
int32_t ludat_ensurecapacity(lu *o, int32_t n, int32_t factor);
int32_t ludat_suggestcapacity(lu *o, int32_t *capacity);
int32_t ludat_getstoragesize(const lu *o);
int32_t ludat_getoutofspace(const lu *o);

// Dimensions and state.
int32_t ludat_setnrow(lu *o, int32_t n);
int32_t ludat_setncol(lu *o, int32_t n);
int32_t ludat_getnrow(const lu *o);
int32_t ludat_getncol(const lu *o);
int32_t ludat_getmaxnrow(const lu *o);
int32_t ludat_getmaxncol(const lu *o);
bool ludat_isfactored(const lu *o);
void ludat_invalidate(lu *o);

// Settings.
int32_t ludat_settol(lu *o, int32_t index, double value);
double ludat_gettol(lu *o, int32_t index);
void ludat_resettols(lu *o);
void ludat_setpivotmode(lu *o, int32_t mode);
int32_t ludat_getpivotmode(const lu *o);
void ludat_setrefactorlimit(lu *o, int32_t which, int32_t n);
void ludat_getrefactorlimit(lu *o, int32_t which, int32_t *n);
void ludat_setdroplsetting(lu *o, int32_t flag);
void ludat_setdropusetting(lu *o, int32_t flag);
void ludat_setworklimit(lu *o, const workcount *limit);
void ludat_settiming(lu *o, int32_t flag);
void ludat_setprogresscb(lu *o, void *data, lu_progressfn callback);

// Results of the last factorization and of the updates.
int32_t ludat_getfactorsettings(const lu *o, int32_t *mode, double *relpivtol, double *abspivtol);
int32_t ludat_getnumupdates(const lu *o);
void ludat_getupdatestats(const lu *o, int32_t *lsize, int32_t *usize);
lustats *ludat_getstatsarea(lu *o);
void ludat_getworkcount(const lu *o, int32_t task, int32_t cumulative, workcount *out);
uint64_t ludat_gettaskcount(const lu *o, int32_t task, int32_t cumulative);
void ludat_gettasktime(const lu *o, int32_t task, int32_t cumulative, double *seconds);
void ludat_gettotalwork(const lu *o, int32_t cumulative, workcount *out);
// The task's name, at most 20 characters; buffer holds at least 21.
void ludat_gettaskname(const lu *o, int32_t task, char *buffer);

// Statistics, always in both sets. Clock readings are taken by the callers
// only when timing is on (task LUT_FACTOR always).
// The solves count on every call, so the common steps are inline.
void lustats_addtime(lu *o, int32_t task, const double *start, const double *end);
void lustats_addseconds(lu *o, int32_t task, double seconds);
void lustats_resetcurrent(lu *o);
void lustats_gettime(lu *o, double *t);

inline void lustats_count(lu *o, int32_t task) {
  o->cur.count[task]++;
  o->cum.count[task]++;
}

inline void lustats_addwork(lu *o, int32_t task, uint64_t work) {
  // A sum below the addend wrapped past 2^64.
  o->cur.pending[task] += work;
  if (o->cur.pending[task] < work) o->cur.carry[task]++;
  o->cum.pending[task] += work;
  if (o->cum.pending[task] < work) o->cum.carry[task]++;
  if (task <= LUT_FINALIZE) lutotal_add(&o->facwork, work);
}

// A clock reading for the statistics of a phase, taken only when timing is on.
struct lutimer {
  lu *o;
  double t0 = 0.0;
  explicit lutimer(lu *obj) : o(obj) {
    if (o->timing) lustats_gettime(o, &t0);
  }
  // One call and the work of the task, and its seconds since the reading.
  void end(int32_t task, uint64_t work) {
    lustats_count(o, task);
    lustats_addwork(o, task, work);
    addtime(task);
  }
  // Only the seconds since the reading.
  void addtime(int32_t task) {
    if (o->timing) lustats_addtime(o, task, &t0, nullptr);
  }
};

#endif  // KOVRA_LU_LUDAT_H
