// Interior-point factor object: the normal equations M = A W A' of a Newton
// step, their factor and the operations on it, reached through a table of
// operations. This module holds the record, its creation and release and the
// split of A into chunks for the parallel products; the operations live in
// ipfacnextgen2.
#ifndef KOVRA_HOMO_IPFAC_H
#define KOVRA_HOMO_IPFAC_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct mathenv;
struct cottont;
struct spmat;
struct kosm;
struct ipfac;

enum {
  IPFAC_NUMIPARAM = 11,
  IPFAC_NUMDPARAM = 6,
  IPFAC_NUMTIMERS = 143,
  IPFAC_TIMER_AX = 141,   // "AX"
  IPFAC_TIMER_ATY = 142,  // "ATY"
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

// The operation table, in its fixed order. Slots not yet filled are NULL.
struct ipfac_ops {
  void *factor;
  void *solve;
  void *setup;
  void *numfactor;
  ipfac_solveconicfn solveconic;
  ipfac_mulaxfn mulax;
  void *mula;
  ipfac_mulatyfn mulaty;
};

struct ipfac {
  sysenv *sys;
  bufenv *buf;
  bufenv *buf2;
  mathenv *menv;
  cottont *cotton;
  int32_t numthreads;   // parallel loops run in parallel only above 1
  int32_t m;            // rows of A
  int32_t numcols;      // plain columns of A
  int32_t numbarrows;   // semidefinite block rows
  int32_t numgroups;
  int32_t numterms;
  int32_t islp;
  int32_t iparam[IPFAC_NUMIPARAM];  // [2] timing level
  double dparam[IPFAC_NUMDPARAM];
  // Split of A into runs of about equal numbers of entries, for the products.
  int32_t numchunks;
  int32_t *chunkcol;    // numchunks + 1 column bounds
  int32_t *chunkrow;    // numchunks + 1 row bounds
  int32_t *densecolout;
  int32_t *densegroupout;
  int32_t *densetermout;
  double time[IPFAC_NUMTIMERS];
  int32_t ncalls[IPFAC_NUMTIMERS];
  ipfac_ops ops;
};

// NULL when memory runs out; NULL pools or negative sizes are fatal.
ipfac *ipfac_create(sysenv *sys, cottont *cotton, bufenv *pool1, bufenv *pool2,
                    mathenv *math, int32_t numthreads, int32_t m, int32_t numcols,
                    int32_t numbarrows, int32_t numgroups, int32_t numterms, int32_t islp);
// Frees the record and all it owns and clears the pointer; NULL does nothing.
void ipfac_free(ipfac **f);
void ipfac_putiparam(ipfac *f, int32_t k, int32_t value);

// Splits the columns of colstore and the rows of rowstore into chunks of about
// max(m, 262144, numcols) entries each. 0, or 1 when memory runs out.
int32_t ipfac_splitchunks(ipfac *f, const spmat *colstore, const spmat *rowstore);

#endif  // KOVRA_HOMO_IPFAC_H
