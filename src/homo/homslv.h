// Driver of the homogeneous LP interior point on a standard form: column
// order, the free-variable cone, scaling, the factor object, the main loop,
// the solution or certificate from the homogeneous iterate, and undoing it
// all.
//
// The standard form: m rows, n columns; varidx lists first the nblo columns
// with x >= 0 (the last nbup of them also x <= bu, bu[k] belonging to
// varidx[nblo - nbup + k]), then the nfr free columns. A is given twice, by
// columns (acol, n vectors of length m) and by rows (arow, m vectors of
// length n). The driver rearranges and scales the caller's arrays during the
// call and restores them before it returns (the stores of A come back with
// each vector's entries in increasing index order). Outputs: x and z (the
// duals of x >= 0) with the keys skx (n each), y (m), and per upper part the
// slack xu, the row dual yu, the slack dual zu and the key skz (nbup each);
// keys are 2 (away from the bound) and 3 (at it).
#ifndef KOVRA_HOMO_HOMSLV_H
#define KOVRA_HOMO_HOMSLV_H

#include <cstdint>

#include "homo/homoptlp.h"

struct sysenv;
struct bufenv;
struct cottont;
struct mathenv;
struct spmat;
struct spm32;
struct ipfac;

// Progress hook of the caller: (hook, event code, result or NULL); a nonzero
// answer stops the run. Code 1 is one iteration.
typedef int32_t (*homslv_hookfn)(void *hook, int32_t code, homslv_result *result);

// What the two callback adapters share.
struct homslv_cbrec {
  int32_t loglevel;
  sysenv *sys;
  void *hook;
  homslv_hookfn hookfn;
  homslv_result *result;
  ipfac *fac;  // once it exists
  // Divisors of the right-hand sides and of the objective (1: not scaled),
  // so that the reported measures are in the units before that scaling.
  double bscale, cscale;
};

// The standard form and its solution arrays (the caller's).
struct homslv_problem {
  double cfix;
  int32_t m, n, nblo, nbup, nfr;
  int32_t *varidx;
  double *c;
  spmat *acol, *arow;
  double *b, *bu;
  int32_t *skx, *skz;
  double *x, *xu, *y, *yu, *z, *zu;
};

// One run: the caller's problem, the loop's record and what the driver
// holds for the run.
struct homslv_run {
  homslv_problem pb;
  homoptlp_ctx ctx;
  homslv_cbrec cbrec;
  homslv_result *result;
  int32_t *work;       // m int32 of the caller
  int32_t n1;          // columns with the cone's root
  int32_t *perm;       // column j goes to position perm[j] (n1)
  int32_t *iperm;      // position k holds column iperm[k] (n1)
  // Extended copies when free columns exist (else NULL and the caller's).
  int32_t *xvaridx, *xskx;
  double *xc, *xx, *xz;
  spmat *xacol, *xarow;
  // The arrays the loop works on (copies or the caller's).
  int32_t *varidx, *skx;
  double *c, *x, *z;
  spmat *acol, *arow;
  int32_t colsmoved;   // the caller's acol is in the loop's column order
  int64_t ffreecol, ffreerow;  // the caller's stores' free marks
  double *rscale, *qscale;     // row and column scales (NULL: not scaled)
  double bscale, cscale;       // b and bu, and c, divided by these (powers of two)
  spm32 *conew;
  int32_t looped;      // the main loop ran
  sysenv *sys;
  bufenv *buf;
  mathenv *menv;
  int64_t *w64;        // n1, held for the run so that undoing cannot fail
  double *wd;          // max(m, n1)
};

// Steps before the main loop; result->resp is 0 when the loop can run.
void homslv_prepare(homslv_run *run, sysenv *sys, bufenv *buf, bufenv *buf2, cottont *pool,
                    mathenv *menv, const homslv_param *param, const homslv_problem *pb,
                    homslv_result *result, int32_t *work, void *hook, homslv_hookfn hookfn);
// Runs the main loop on a prepared run.
void homslv_loop(homslv_run *run);
// The answer from the iterate, and everything undone and released.
void homslv_finish(homslv_run *run);

// Solves the standard form; everything is in result and the solution arrays.
// work: m int32; pool: the thread pool of the factor object.
void homslv_solve(sysenv *sys, bufenv *buf, bufenv *buf2, cottont *pool, mathenv *menv,
                  const homslv_param *param, double cfix, int32_t m, int32_t n, int32_t nblo,
                  int32_t nbup, int32_t nfr, int32_t *varidx, double *c, spmat *acol,
                  spmat *arow, double *b, double *bu, int32_t *skx, int32_t *skz, double *x,
                  double *xu, double *y, double *yu, double *z, double *zu,
                  homslv_result *result, int32_t *work, void *hook, homslv_hookfn hookfn);

// The main loop's per-iteration callback (cbrec: homslv_cbrec).
int32_t homslv_itercb(void *cbrec, const double *timers, int32_t iter, double pobj, double dobj,
                      double dtstatus, double pfeas, double dfeas, double gfeas, double cgap,
                      double mu);
// The factor object's event callback; a nonzero answer of the hook stops it.
void homslv_factorcb(void *cbrec, int32_t event, const workcount *flops, const int32_t *istat,
                     const int64_t *lstat, const double *time, const int32_t *ncalls,
                     const int64_t *ptime, const int64_t *pcount, int32_t *stop);

#endif  // KOVRA_HOMO_HOMSLV_H
