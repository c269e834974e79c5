// LP optimizer flow: the information record it hands to the progress hook of
// the optimize entry with its events.
#ifndef KOVRA_OPTIMIZE_OPTSLV_H
#define KOVRA_OPTIMIZE_OPTSLV_H

#include <cstdint>

#include "cpub/workcount.h"
#include "prslv/prslv.h"

// Statistics of the LP interior point. Times are time values in seconds;
// flop counts are work counters.
struct optslv_ipinfo {
  double starttime;  // when the interior point started
  // Graph-partitioning ordering: nonzeros and flops it saved, and whether it was used.
  int64_t gpsavednzs;
  workcount gpsavedflops;
  int32_t gpemployed;
  // The problem the interior point solves.
  int32_t solvedual;
  int32_t numcon, numvar, numblo, numbup, numbfr, numcone, numconevar;
  int32_t schurnumdup, schurnumblk, schurminblkdim, schurmaxblkdim;
  // The factor.
  int64_t factornumnz;  // after factorization
  int32_t factordim, factorldim, factordimdense;
  int64_t factornumnzbefore;
  int32_t orderml_lmaxheight, ordergp_lmaxheight;
  workcount factorflops;  // also the Schur-complement flops
  workcount hatschurpushflops, hatschurpullflops, sparselflops, denselflops;
  workcount mlordersparselflops, gpordersparselflops, densedotaflops, densedotatdotaflops;
  int32_t factornum, factornumsolve;
  // Timers.
  double factorsetuptime, factorsetupdetectdensetime, inititertime, factortime;
  double initsearchtime, formsearchtime, ordertime;
  double setupmlordertime, setupgpordertime, setupgporderposttime, schurtime;
  double hatschurpushtime, hatschurpulltime, sparseltime, denseltime;
  double densedotatime, densedotatdotatime, solvetime, correctortime;
  // The current iterate; objectives as the interior point sees them (minimized).
  int32_t iter;
  double primalobj, dualobj;
  double primalfeas, dualfeas, gfeas, optstatus, mu;
  int32_t firrefiter, numrefsteps;
  prslv_info presolve;
};

struct optslv_info {
  optslv_ipinfo intpnt;
};

#endif  // KOVRA_OPTIMIZE_OPTSLV_H
