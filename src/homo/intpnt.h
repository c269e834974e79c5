// Settings and statistics records of the conic interior-point optimizer. The
// conic flow fills intpnt_param before a run; the optimizer writes counts,
// measures, times and work counters into the caller's intpnt_stats.
#ifndef KOVRA_HOMO_INTPNT_H
#define KOVRA_HOMO_INTPNT_H

#include <cstdint>

#include "cpub/workcount.h"

struct intpnt_param {
  int32_t maxiter;       // iteration limit
  int32_t loglevel;      // log verbosity; negative counts as 0
  int32_t reserved;
  int32_t numthreads;    // threads of the factor object and the parallel loops
  int32_t ordermethod;   // ordering choice handed to the factor object
  int32_t gpnumseeds;    // seeds of the graph-partitioning ordering
  double tolzero;
  int32_t offcoltrh;     // dense-column threshold (0 switches detection off)
  int32_t scaling;       // problem scaling on (1) or off (0)
  int32_t purify;        // rounding mode: 0 none, 1 primal, 2 dual, 3 both
  double tolnearrel;     // relaxation of the final termination test
  double tolpfeas;       // primal feasibility tolerance
  double toldfeas;       // dual feasibility tolerance
  double tolaux;
  double tolrelgap;      // relative gap tolerance
  double tolmured;
  double tolinfeas;      // infeasibility tolerance
  double tolpath;
  double tolstepsize;
  double tolaux2;
  uint8_t exploitprimal;
  uint8_t exploitdual;
  int32_t startpoint;
  double startprimal;
  double startdual;
  double tolaux3, tolaux4, tolaux5;
  double tolrelstep;
  double tolaux6;
  int32_t auxint;
  int32_t maxnumcor;
  double tolaux7, tolaux8, tolaux9, tolaux10;
  double objscale;       // reported objectives are objscale times the internal ones
  int32_t timinglevel;   // 1 or more: time the operations into the statistics
};

// Timer slots of intpnt_stats that the loop routines fill.
enum {
  INTPNT_TIMER_REPORT = 14,
  INTPNT_TIMER_TERM = 17,
  INTPNT_TIMER_SEARCHDIR = 22,
  INTPNT_TIMER_EIG = 48,
  INTPNT_TIMER_AX = 50,
  INTPNT_TIMER_SDPAX = 51,
  INTPNT_TIMER_ATY = 52,
  INTPNT_TIMER_SDPATY = 53,
  INTPNT_TIMER_CONESCALE = 54,
  INTPNT_TIMER_SDPSCALE = 55,
  INTPNT_TIMER_NEWTON = 57,
  INTPNT_TIMER_REDSOLVE = 58,
  INTPNT_TIMER_SDPUPDATE = 60,
  INTPNT_TIMER_SDPJORDAN = 61,
  INTPNT_TIMER_SDPPROJECT = 62,
  INTPNT_TIMER_RESNORMS = 63,
  INTPNT_TIMER_EVALRES = 64,
  INTPNT_TIMER_ITREF = 65,
  INTPNT_NUMTIMERS = 69,
};

struct intpnt_stats {
  int32_t rescode;       // result code of the last run
  int32_t header[7];     // words kept for the caller
  double times[6];       // [4] loop start, [5] loop end
  int32_t istat[46];     // [36] iteration count, [40] refinement steps
  int64_t lstat[5];
  double dstat[8];       // [1] .. [7] measures of the last iteration report
  workcount work[26];
  double time[INTPNT_NUMTIMERS];    // accumulated seconds per timer slot
  int32_t ncalls[INTPNT_NUMTIMERS]; // calls per timer slot
  int64_t ticks[11];
  int64_t tickcount[11];
};

#endif  // KOVRA_HOMO_INTPNT_H
