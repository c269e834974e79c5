// Linear solve of the homogeneous linear model with the factor object, and
// its building blocks: the product with A for several columns at once, the
// two halves of the dense low-rank correction, the tau component, the back
// substitution and the final assembly. The tau part of the factorization and
// the refinement use the same pieces.
//
// A solution is held in pieces: x (numcols), sec (barpacked), y (m), dense
// (densesize of the dense-part record, 0 without one) and the scalar tau.
// Between the forward phase (ipfac_densesolve, ipfac_tausolve) and the back
// substitution y is in the factor's order and dense in the order of places.
#ifndef KOVRA_HOMO_IPFACLIN_H
#define KOVRA_HOMO_IPFACLIN_H

#include <cstdint>

#include "homo/ipfac.h"

struct bufenv;
struct ipfac_densepart;

// Entries of a dense-part vector (0 without a dense-part record).
int64_t ipfac_densesize(const ipfac *f);

// The factor slot: see ipfac_factorfn. A positive taukeep is the root of
// betatau^2 - sum_k d_k tauspval_k^2 (k over the sparse vector), which the tau
// pivot then uses instead of forming the difference itself.
int32_t ipfac_factor(ipfac *f, int32_t taulpflag, const double *d, const spm32 *groupsA,
                     const double *groupw, const void *reserved1, int32_t reserved2,
                     int32_t reserved3, void *tauhandle, ipfac_taufn taufunc,
                     ipfac_taufn taubarfunc, double betatau, double taukeep, double scaltau,
                     const spmat *colstore, const spmat *rowstore, const void *reserved4,
                     const double *wtau, const void *reserved5, int32_t tauspcount,
                     const int32_t *tauspidx, const double *tauspval, const double *ytau,
                     int32_t withtau, double *tauextra, int32_t taukind, double *tauc,
                     double *tausec, double *taub, double *tauk, double *xextra, void *last);

// The solve slot: see ipfac_solvefn. xextra (numcols) and secextra
// (barpacked) receive the extra vectors of the back substitution. On any
// failure xin, secin, yin and tauin are left as they were.
int32_t ipfac_solve(ipfac *f, const double *tauextra, int32_t taukind, double *xin,
                    double *secin, double *yin, double *tauin, double *xextra,
                    double *secextra);

// The mula slot: see ipfac_mulafn. With one thread by the column store (the
// row store when colstore is NULL), two or three columns in one pass; with
// more threads by the row chunks of the set-up.
int32_t ipfac_mula(ipfac *f, const spmat *colstore, const spmat *rowstore, int32_t k,
                   const double *X, int64_t ldx, double alpha, double beta, double *Y,
                   int64_t ldy);

// out (densesize) = alpha times the entries of x on the dense part; x NULL
// counts as zeros.
void ipfac_densegather(ipfac *f, double alpha, const double *x, double *out);
// Assigns alpha times the dense entries onto the dense plain columns of x.
void ipfac_densescatter(ipfac *f, double alpha, const double *dense, double *x);

// Forward half of the dense low-rank correction for k columns: Y (m entries
// at distance ldy, factor order, after the sparse forward solve) and D
// (dense-part columns at distance ldd >= densesize). 0, 1 out of space, 2 or
// 3 from the factor of the dense rows.
int32_t ipfac_densesolve(ipfac *f, int32_t nthreads, const spmat *colstore, int32_t k, double *D,
                         int64_t ldd, double *Y, int64_t ldy);

// The tau component from the forward-solved pieces, in place.
void ipfac_tausolve(ipfac *f, const double *x, const double *sec, const double *y,
                    const double *dense, const double *tauextra, double *tau);

// Back substitution: x, y (constraint order on return), dense (by dense
// number on return) and tau of the solution, with the factorization's row
// shifts taken out; xextra receives the extra x vector. 0, 1 out of space,
// 2 or 3 from the factor's solves.
int32_t ipfac_backsolve(ipfac *f, double *x, double *y, double *dense, double *tau,
                        double *xextra, double *secextra);

// Writes the solution pieces to the outputs, x mapped by the model's
// operator. 0, or 1 (outputs untouched) when its work vector is missing.
int32_t ipfac_solveassemble(ipfac *f, const double *x, const double *sec, const double *y,
                            const double *dense, double tau, int32_t taukind, double *xout,
                            double *secout, double *yout, double *tauout);

// Pieces shared with the tau part and the refinement.

// Temporary vectors from a buffer pool, given back together when it goes.
class ipfaclin_bufs {
 public:
  explicit ipfaclin_bufs(bufenv *pool) : pool_(pool) {}
  ~ipfaclin_bufs();
  ipfaclin_bufs(const ipfaclin_bufs &) = delete;
  ipfaclin_bufs &operator=(const ipfaclin_bufs &) = delete;
  // n doubles (at least one), or NULL when the pool has none.
  double *get(int64_t n);

 private:
  bufenv *pool_;
  void *held_[8] = {};
  int32_t count_ = 0;
};

// One block of the dense part: kind, plain columns q (duplicates first, then
// the other dense columns, then the rest), dense columns nd, duplicates ndup,
// dense indices dim from s0, the columns and the stored values.
struct ipfaclin_block {
  int32_t kind, q, nd, ndup, dim, s0;
  const int32_t *cols;
  const double *val;
};
ipfaclin_block ipfaclin_blockof(const ipfac_densepart *dp, int32_t b);
// v = 0 on the plain columns of every block.
void ipfaclin_zeroblockcols(const ipfac_densepart *dp, double *v);
// v = src on the non-dense columns of every block.
void ipfaclin_putbacknondense(const ipfac_densepart *dp, double *v, const double *src);
// v times v_k^power on each block's columns after its duplicates (power 1, 2,
// -1 or -2; v_k the column's stored root of its scaling).
void ipfaclin_tailscale(const ipfac_densepart *dp, double *v, int32_t power);
// The normal-equation right-hand side of the x piece xin: x becomes its
// scaled x piece, y (constraint order) takes A F2 F1 xin added and dense its
// dense coordinates added; w holds numcols doubles of scratch. 0, or 1 when
// the product's scratch is short.
int32_t ipfaclin_normalrhs(ipfac *f, const double *xin, double *x, double *y, double *dense,
                           double *w);
// Forward phase of a solve on the normal-equation right-hand side y
// (constraint order in, factor order out) and the dense piece; w holds m
// doubles of scratch. 0, or a failed status of the sparse or dense solves.
int32_t ipfaclin_forward(ipfac *f, double *y, double *dense, double *w);
// Solution of the system as factored (shifts included) for the right-hand
// side (xin, yin, tauin, tauextra), without refinement, into x, y, dense, t
// and xextra. sec: barpacked doubles; w: max(numcols, m) doubles. 0 or the
// status of a failed solve.
int32_t ipfaclin_rawsolve(ipfac *f, const double *tauextra, const double *xin, const double *yin,
                          double tauin, double *x, double *sec, double *y, double *dense,
                          double *t, double *xextra, double *w);
// After a factorization that shifted rows (diagtau set): the solutions for
// the shifted rows' unit vectors and the LU of the correction. 0, 1 out of
// space, 3 for a singular correction, or a failed solve's status.
int32_t ipfac_shiftprepare(ipfac *f);
double ipfaclin_dot(const double *x, const double *y, int64_t n);
double ipfaclin_nrm2(const double *x, int64_t n);

#endif  // KOVRA_HOMO_IPFACLIN_H
