// The conic interior point on the factor object: the seam of the entry that
// creates the factor object over the scaled problem, runs its symbolic
// set-up with the factor's events relayed to the caller, runs the main loop
// with the module's own iteration, termination test and certificate attempt,
// and frees the factor object afterwards.
#ifndef KOVRA_HOMO_INTPNTSEAM_H
#define KOVRA_HOMO_INTPNTSEAM_H

#include <cstdint>

#include "homo/intpnt.h"

struct cottont;
struct bufenv;
struct ipfac;
struct canonical;
struct intpntco_work;
struct intpntco_scaling;
struct workcount;

// Where the factor object runs: the parallel-loop pool, the two work-buffer
// pools (the second hands out zeroed buffers) and the name of its debug
// dumps (NULL or "" for none).
struct intpntseam_env {
  cottont *pool;
  bufenv *buf, *buf2;
  const char *dumpname;
};

// The state of one run behind the seam; intpntseam_make fills the table.
struct intpntseam_run {
  intpntseam_env env;
  canonical *can;
  intpntco_work *work;
  ipfac *factor;
  intpnt_stats *stats;
  double *slice;        // scratch of the measures of the start
  int64_t slicesize;
  int32_t *sortidx;     // room to sort the longest column of A again
  double *sortval;
  int32_t sorted;       // the caller's columns listed their rows in increasing order
};
intpnt_seam intpntseam_make(intpntseam_run *run, const intpntseam_env *env);

// intpnt_solve through this seam.
int32_t intpntseam_solve(const intpntseam_env *env, canonical *can, intpnt_param *param,
                         intpnt_stats *stats, intpnt_callbackfn cbfunc, void *cbhandle);

// The factor object's statistics into the slots of the interior point's
// statistics that mirror them.
void intpnt_copyfacstats(intpnt_stats *stats, const workcount *flops, const int32_t *istat,
                         const int64_t *lstat, const double *time, const int32_t *ncalls,
                         const int64_t *ptime);

// Tests and benchmarks only: called when set (nothing by default). created
// runs after the factor object is made and before its set-up, and may replace
// operations; measured sees the measures record whenever the start's measures
// are taken or the termination test runs; finished sees the factor object and
// the work record (with its timers) once the loop has ended.
struct intpntseam_testhooks {
  void *handle;
  void (*created)(void *handle, ipfac *factor, intpntco_work *work);
  void (*measured)(void *handle, intpntco_work *work, intpntco_scaling *sc);
  void (*finished)(void *handle, const ipfac *factor, const intpntco_work *work);
};
extern const intpntseam_testhooks *intpntseam_hooks;

#endif  // KOVRA_HOMO_INTPNTSEAM_H
