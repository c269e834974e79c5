// Interior-point factor object: the normal equations M = A W A' of a Newton
// step, their factor and the operations on it, reached through a table of
// operations. This module holds the record, its creation and release and the
// split of A into chunks for the parallel products; the operations live in
// ipfacnextgen2.
#ifndef KOVRA_HOMO_IPFAC_H
#define KOVRA_HOMO_IPFAC_H

#include <pthread.h>

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct cottont;
struct spmat;
struct spm32;
struct kosm;
struct ipfac;
struct spchol;
struct spsymp;
struct ipfac_densepart;
struct spaat;

enum {
  IPFAC_NUMIPARAM = 11,
  IPFAC_NUMDPARAM = 7,
  IPFAC_NUMFLOPS = 39,
  IPFAC_NUMISTAT = 19,
  IPFAC_NUMLSTAT = 14,
  IPFAC_NUMPTIME = 28,
  IPFAC_NUMTIMERS = 143,
  IPFAC_TIMER_AX = 141,   // "AX"
  IPFAC_TIMER_ATY = 142,  // "ATY"
};

// Tolerance index (dparam) of the negative band of the sparse Cholesky's
// pivot rule (SPCHOL_DPAR_NEGBAND); 0, the default, leaves the rule strict.
enum { IPFAC_DPAR_NEGBAND = 6 };

// Rows of the sparse part that one factorization may shift: IPFAC_SHIFTBASE
// unless IPFAC_IPAR_SHIFTLIMIT raises it, at most IPFAC_SHIFTCAP (fewer where
// their solution columns would pass 2^24 doubles); with more candidates none
// is shifted.
enum { IPFAC_SHIFTBASE = 64, IPFAC_SHIFTCAP = 256 };

// Option indices (iparam).
enum {
  IPFAC_IPAR_PRINTLEVEL = 1,
  IPFAC_IPAR_TIMING = 2,     // > 0: operations time themselves
  IPFAC_IPAR_GPSEEDS = 3,    // seeds of the graph-partitioning ordering
  IPFAC_IPAR_MAXREFINE = 4,
  IPFAC_IPAR_DENSEDETECT = 5,  // 1: dense-column detection on
  IPFAC_IPAR_FACMODE = 6,
  IPFAC_IPAR_DUMPML = 7,     // nonzero: dump the multilevel ordering graph
  IPFAC_IPAR_DUMPGP = 8,     // ... the graph-partitioning graph
  IPFAC_IPAR_DUMPFINAL = 9,  // ... the final ordering graph
  IPFAC_IPAR_SHIFTLIMIT = 10,  // rows one factorization may shift (IPFAC_SHIFTBASE)
};

// Event callback: (handle, event, flops, istat, lstat, time, ncalls, ptime,
// pcount, answer); a nonzero answer asks the running operation to stop.
typedef void (*ipfac_eventfn)(void *handle, int32_t event, const workcount *flops,
                              const int32_t *istat, const int64_t *lstat, const double *time,
                              const int32_t *ncalls, const int64_t *ptime, const int64_t *pcount,
                              int32_t *answer);

// Row pattern of A times each source (a column group or one side of the
// two-sided terms) and its transpose, rows to sources.
struct ipfac_termpattern {
  int64_t nnz;        // entries when first built, nothing dense
  int32_t *cnt;       // rows of each source
  int64_t *start;     // first row of each source in rows
  int32_t *rows;
  int32_t *rowcnt;    // sources of each row (m)
  int64_t *rowstart;
  int32_t *rowidx;    // sources per row
};

// ys[i] = beta ys[i] + alpha store xs[i] for i < k; store holds one vector
// per entry of the result (A by rows gives A x). Returns 0.
typedef int32_t (*ipfac_mulaxfn)(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                                 double *const *ys, double alpha, double beta);
// y + i ldy = beta (y + i ldy) + alpha store (x + i ldx) for i < k; with A by
// columns this is A' x. Returns 0.
typedef int32_t (*ipfac_mulatyfn)(ipfac *f, const spmat *store, int32_t k, const double *x,
                                  int64_t ldx, double *y, int64_t ldy, double alpha, double beta);

// Callbacks of the conic solve, through which the caller applies the
// scaling of its iterate. The scaling form: (handle, flag, flag2, count,
// vectors) on count vectors of numcols entries; the flag pairs used are
// (1, 1), (0, 0), (0, 1) and (1, 0). The semidefinite form: (handle,
// transpose, count, vectors, slice position, slice size, slice buffer) on
// packed vectors; transpose 0 and 1 are used.
typedef void (*ipfac_scalefn)(void *handle, int32_t flag, int32_t flag2, int32_t count,
                              double **vectors);
typedef void (*ipfac_barscalefn)(void *handle, int32_t transpose, int32_t count,
                                 double **vectors, int64_t *slicepos, int64_t slicesize,
                                 double *slicebuf);
// Solves the reduced system of the last numeric factorization for k = 1
// right-hand side (x piece, packed semidefinite piece, y piece; each an array
// of k vector pointers). Scratch comes from the slice buffer at *slicepos.
// 0, or the status of a failed solve (1 out of space, 2 and 3 numerical).
typedef int32_t (*ipfac_solveconicfn)(ipfac *f, int32_t nthreads, const spmat *colstore,
                                      const spmat *rowstore, kosm *barrows, void *handle,
                                      ipfac_scalefn scalefunc, ipfac_barscalefn barfunc,
                                      int32_t k, double **xin, double **barin, double **yin,
                                      double **xout, double **barout, double **yout,
                                      int64_t *slicepos, int64_t slicesize, double *slicebuf);

// Forms and factors M = A W A' (plus the dense and tau parts) for the
// current scaling. 0, 1 out of space, 2 or 3 numerical failure, or the
// answer of the progress callback. Arguments from tauextra on are zero from
// the conic interior point.
typedef int32_t (*ipfac_numfactorfn)(ipfac *f, const double *d, const spm32 *groupsA,
                                     const double *groupw, const spm32 *termsU,
                                     const spm32 *termsV, double reserved, const double *barw,
                                     const spmat *colstore, const spmat *rowstore,
                                     kosm *barrows, int32_t withtau, double *tauextra,
                                     int32_t taukind, double *tauc, double *tausec,
                                     double *taub, double *tauk, double *xextra);

// Symbolic set-up, once per object: active (per plain column, may be NULL),
// an unread array, groupkeep (per group, may be NULL), the group and term
// matrices, A by columns and rows, the semidefinite rows, an unread block
// matrix and permout (m, may be NULL). 0, 1 out of space, 2 stopped, or a
// sparse-factor failure or event answer. colstore and barrows are left in
// the factor order.
typedef int32_t (*ipfac_setupfn)(ipfac *f, const int32_t *active, const int32_t *unused,
                                 const int32_t *groupkeep, const spm32 *groupsA,
                                 const spm32 *termsU, const spm32 *termsV, spmat *colstore,
                                 spmat *rowstore, kosm *barrows, const kosm *unused2,
                                 int32_t *permout);

// Operator of the linear model on a vector of numcols doubles (or of the
// semidefinite piece), applied in place in the form the three flags select.
typedef void (*ipfac_taufn)(void *handle, int32_t a, int32_t b, int32_t c, double *v);

// The linear model's factorization: stores its inputs (from taulpflag through
// ytau) in the object, then runs numfactor with the tau part. Reserved
// arguments are not read. Status as numfactor.
typedef int32_t (*ipfac_factorfn)(
    ipfac *f, int32_t taulpflag, const double *d, const spm32 *groupsA, const double *groupw,
    const void *reserved1, int32_t reserved2, int32_t reserved3, void *tauhandle,
    ipfac_taufn taufunc, ipfac_taufn taubarfunc, double betatau, double taukeep,
    double scaltau, const spmat *colstore, const spmat *rowstore, const void *reserved4,
    const double *wtau, const void *reserved5, int32_t tauspcount, const int32_t *tauspidx,
    const double *tauspval, const double *ytau, int32_t withtau, double *tauextra,
    int32_t taukind, double *tauc, double *tausec, double *taub, double *tauk, double *xextra,
    void *last);
// Solve of the homogeneous linear system with the last factorization; the
// solution overwrites xin, secin, yin and tauin. 0, 1 out of space, or 2 and 3
// from the factor's solves.
typedef int32_t (*ipfac_solvefn)(ipfac *f, const double *tauextra, int32_t taukind, double *xin,
                                 double *secin, double *yin, double *tauin, double *xextra,
                                 double *secextra);
// Y = beta Y + alpha A X for k columns (X: numcols entries at distance ldx,
// Y: m entries at distance ldy). 0, or 1 when scratch is short.
typedef int32_t (*ipfac_mulafn)(ipfac *f, const spmat *colstore, const spmat *rowstore, int32_t k,
                                const double *X, int64_t ldx, double alpha, double beta,
                                double *Y, int64_t ldy);

// The operation table, in its fixed order.
struct ipfac_ops {
  ipfac_factorfn factor;
  ipfac_solvefn solve;
  ipfac_setupfn setup;
  ipfac_numfactorfn numfactor;
  ipfac_solveconicfn solveconic;
  ipfac_mulaxfn mulax;
  ipfac_mulafn mula;
  ipfac_mulatyfn mulaty;
};

// The interior point's own names for the sizes: m is its number of
// constraints, numcols its number of (scalar) variables; the groups carry
// its low-rank weights (lrw) and the term matrices its two-sided terms (lrv2).
struct ipfac {
  sysenv *sys;
  bufenv *buf;          // temporary work vectors
  bufenv *buf2;         // second pool; hands out zeroed buffers
  mathenv *menv;
  cottont *cotton;
  int32_t numthreads;   // parallel loops run in parallel only above 1
  // The set-up sets numthreads to 1 when the chosen order predicts less
  // factorization work than this (0, the default: never).
  double serialflops;
  char *dumpname;       // names the ordering-graph dumps; owned, may be NULL
  char *dumpdir;        // directory of the dumps; owned, NULL: no dumps
  int32_t m;            // rows of A
  int32_t numcols;      // plain columns of A
  int32_t numbarrows;   // semidefinite block rows
  int32_t numgroups;
  int32_t numterms;
  int32_t islp;
  int32_t iparam[IPFAC_NUMIPARAM];  // [2] timing level
  double dparam[IPFAC_NUMDPARAM];
  // Ordering choice: 0 free, 1 multilevel only, 2 try graph partitioning and
  // keep it when it is not more work, 3 force it, 4 natural order without
  // dense detection, 5 as 1. The interior point's ordering parameter.
  int32_t orderopt;
  void *cbhandle;
  ipfac_eventfn cbfunc;
  pthread_mutex_t cblock;  // serialises callbacks reached from worker threads
  ipfac_termpattern grp;   // groups (grpnnz, grpcnt, ...)
  ipfac_termpattern tu;    // U sides of the terms
  ipfac_termpattern tv;    // V sides of the terms
  spsymp *pattern;         // never filled by the operations; freed with the object
  int32_t *perm;           // position -> row of the factor order
  int32_t *iperm;          // row -> position
  spchol *chol;
  // Split of A into runs of about equal numbers of entries, for the products.
  int32_t numchunks;
  int32_t *chunkcol;    // numchunks + 1 column bounds
  int32_t *chunkrow;    // numchunks + 1 row bounds
  int32_t *densecolout;
  int32_t *densegroupout;
  int32_t *densetermout;
  int64_t barpacked;    // sum over the semidefinite rows of d(d+1)/2
  // Hat Schur: the pattern of [A, A g_1, ...] in factor positions, one
  // column per plain column and per group; a count of 0 leaves a column out.
  int32_t pccount;
  int32_t awncol;
  int64_t awnnz;
  int32_t *awcnt;
  int64_t *awstart;
  int32_t *awrows;
  int32_t *dupparent;   // representative of a proportional duplicate, numcols for none
  spaat *aat;           // the planned product that forms the sparse part of M
  // Bar Schur: per semidefinite row its blocks sorted by size, the singleton
  // blocks, the sparse prefix with its union patterns, the parallel items and
  // the two-class schedule of the rows.
  void *barptr1, *barptr2;  // cleared by the set-up, owned by the numeric phase
  int32_t *barwork32;       // numbarrows
  int64_t *barwork64;       // numbarrows
  int64_t *barworkblk;      // one per block: a row's blocks in factor order while it is pushed
  int64_t *barblkstart;     // numbarrows + 1
  int32_t *barblkorder;
  int32_t *barnitems;       // numbarrows + 1
  int64_t *baritemoff;      // numbarrows + 1
  int32_t *baritembound;
  int64_t *barsinglestart;  // numbarrows + 1
  int32_t *barsinglerow;
  int32_t *barsinglecol;
  double *barsingleval;     // off-diagonal values halved
  int64_t *barsparsestart;  // numbarrows + 1
  int64_t *barunionpos;
  int32_t *barunionrow;
  int32_t *barunioncol;
  int32_t barnsched;
  int32_t barsched[3];
  int32_t *barschedrow;     // numbarrows + 1
  // The linear model's tau border. Inputs stored by the factor slot before
  // each factorization (the caller's arrays, read until the next one):
  int32_t taulpflag;        // nonzero: the solution's x piece is mapped by the (1, 0, 1) form
  const double *taudiag;    // scaling d of the plain columns
  const spm32 *taugroups;
  const double *taugroupw;
  void *tauhandle;
  ipfac_taufn taufunc;
  ipfac_taufn taubarfunc;
  double betatau;
  double taukeep;           // > 0: root of betatau^2 - e'De over the sparse vector e
  double scaltau;
  const spmat *taucolstore;
  const spmat *taurowstore;
  const double *wtau;       // numcols
  int32_t tauspcount;       // sparse vector over the plain columns
  const int32_t *tauspidx;
  const double *tauspval;
  const double *ytau;       // m
  // NULL, or a cost column with the tau pivot of wtau (wtau - A'z for some
  // z) and smaller scaled norms: the pivot is taken from it, with less
  // cancellation. Set by the caller before each factorization.
  const double *wtaupivot;  // numcols
  // Three columns each, made by the set-up of a linear-model object: the x,
  // semidefinite, y (factor order, forward-solved after a factorization) and
  // dense-part coordinates of the tau columns.
  double *taux;             // 3 numcols
  double *tauw;             // 3 barpacked
  double *tauy;             // 3 m
  double *taud;             // 3 densesize
  double diagtau;           // tau pivot of the last factorization, -1 when not positive
  // Rows of the sparse part that the last factorization shifted (at most
  // shiftcap): rows that the dense part all but alone covers, and the pivots
  // that a first factorization boosted. The solves take the shifts out
  // again through the solutions of the shifted system for each shifted row's
  // unit vector (shiftz, columns of shiftld doubles: x, y, dense, tau, extra
  // x) and the factor of the capacitance matrix (shiftg, rank shiftrank,
  // row and column pivots in shiftpiv). Allocated on first need, for
  // IPFAC_SHIFTBASE rows or as many as a raised limit needs.
  int32_t shiftrows;
  // Rows the last factorization would have shifted but for the limit
  // (IPFAC_IPAR_SHIFTLIMIT), 0 when none.
  int32_t shiftwanted;
  int32_t shiftcap;
  int32_t shiftrank;
  int32_t noshift;      // set while a factorization runs without shifts
  int32_t numforced;    // positions boosted by the first factorization
  int32_t *shiftforced;
  int32_t *shiftrow;    // the shifted rows (y order)
  double *shiftval;     // the amounts added
  double *shiftz;
  double *shiftg;
  int32_t *shiftpiv;
  int64_t shiftld;
  ipfac_densepart *densepart;  // low-rank dense part; NULL when the set-up made none
  workcount flops[IPFAC_NUMFLOPS];
  int32_t istat[IPFAC_NUMISTAT];
  int64_t lstat[IPFAC_NUMLSTAT];
  double time[IPFAC_NUMTIMERS];
  int32_t ncalls[IPFAC_NUMTIMERS];
  int64_t ptime[IPFAC_NUMPTIME];   // nanoseconds of parallel steps, added atomically
  int64_t pcount[IPFAC_NUMPTIME];
  ipfac_ops ops;
};

// NULL when memory runs out; NULL pools or negative sizes are fatal.
ipfac *ipfac_create(sysenv *sys, cottont *cotton, bufenv *pool1, bufenv *pool2,
                    mathenv *math, int32_t numthreads, int32_t m, int32_t numcols,
                    int32_t numbarrows, int32_t numgroups, int32_t numterms, int32_t islp);
// Frees the record and all it owns and clears the pointer; NULL does nothing.
void ipfac_free(ipfac **f);
void ipfac_putiparam(ipfac *f, int32_t k, int32_t value);
void ipfac_putdparam(ipfac *f, int32_t k, double value);
double ipfac_getdparam(const ipfac *f, int32_t k);
void ipfac_setintopt(ipfac *f, int32_t value);
// 0, or 1 when the copy cannot be had (no name is left then); NULL clears it.
int32_t ipfac_setdumpname(ipfac *f, const char *name);
// Directory the ordering-graph dumps go to; NULL (the default) writes none.
int32_t ipfac_setdumpdir(ipfac *f, const char *dir);
void ipfac_setcallback(ipfac *f, void *handle, ipfac_eventfn func);
// Raises an event through the callback (under the callback lock); the answer,
// 0 without a callback.
int32_t ipfac_event(ipfac *f, int32_t event);

int32_t ipfac_getstatint(const ipfac *f, int32_t k);
void ipfac_setstatint(ipfac *f, int32_t k, int32_t v);
int64_t ipfac_getstatlong(const ipfac *f, int32_t k);
void ipfac_setstatlong(ipfac *f, int32_t k, int64_t v);
workcount *ipfac_getflops(ipfac *f, int32_t k);
void ipfac_setflops(ipfac *f, int32_t k, const workcount *src);
double *ipfac_gettime(ipfac *f, int32_t k);
void ipfac_settime(ipfac *f, int32_t k, const double *src);
int32_t ipfac_getncalls(const ipfac *f, int32_t k);
int64_t ipfac_getptime(const ipfac *f, int32_t k);
int64_t ipfac_getpcount(const ipfac *f, int32_t k);
workcount *ipfac_getflopsarray(ipfac *f);
int32_t *ipfac_getistatarray(ipfac *f);
int64_t *ipfac_getlstatarray(ipfac *f);
double *ipfac_gettimearray(ipfac *f);
int32_t *ipfac_getncallsarray(ipfac *f);
void ipfac_getstats(ipfac *f, workcount *flops, int32_t *istat, int64_t *lstat, double *time,
                    int32_t *ncalls, int64_t *ptime, int64_t *pcount);
// Name of timer k into a buffer of 128 characters; the number for unnamed k.
void ipfac_timername(int32_t k, char *buffer);
// The statistics summary through sysenv_printf.
void ipfac_printsummary(ipfac *f);
// Timing helpers of the operations: the start time when timing is on, and the
// elapsed time added to timer k (counted either way).
void ipfac_timerstart(const ipfac *f, double *start);
void ipfac_timerstop(ipfac *f, int32_t k, const double *start);

// Splits the columns of colstore and the rows of rowstore into chunks of about
// max(m, 262144, numcols) entries each. 0, or 1 when memory runs out.
int32_t ipfac_splitchunks(ipfac *f, const spmat *colstore, const spmat *rowstore);

#endif  // KOVRA_HOMO_IPFAC_H
