// The optimizer log and the progress events of a task. Optimizers raise
// events here; each event prints its log lines on the task's message stream,
// calls the host's progress callback with a public callback code and decides
// whether the run must stop (the host asked for it, or a limit was reached).
// Also the copies of the optimizers' statistics records into the information
// items, the mixed-integer log and the optimizer summary.
#ifndef KOVRA_API_KOVRALOG_H
#define KOVRA_API_KOVRALOG_H

#include <kovra.h>

#include <cstdint>

struct kvrtaskt;
struct prslv_info;
struct prslv_stats;
struct optslv_ipinfo;
struct optslv_info;
struct bi_info;

// Fields of the task record shared by the logs and the stopping rules.
struct kovralog_state {
  int32_t problemblocks;    // problem blocks printed in this optimization
  int32_t ipheader;         // 1 once the interior-point header was printed
  double optstart, optend;  // time values of the optimizer's start and end
  int32_t trmcode;          // 0, KVR_RES_TRM_USER_CALLBACK or KVR_RES_TRM_MAX_TIME
  int64_t numoptimize;      // optimizations started on the task
};

// Log state of a mixed-integer run, owned by the mixed-integer optimizer and
// zero at the start of a run.
struct mio_logstate {
  int64_t lastrelax;   // relaxations at the last printed progress line
  int64_t lastintsol;  // integer solutions at the last printed progress line
  int64_t previntsol;  // integer solutions at the previous event
};

// Internal events of the continuous optimizers (those not named here are
// raised by number and mapped by kovralog_publiccode).
enum kovralog_event : int32_t {
  KOVRALOG_EV_BEGIN_INTPNT = 0,
  KOVRALOG_EV_INTPNT = 1,  // an LP interior-point iteration
  KOVRALOG_EV_IM_INTPNT = 2,
  KOVRALOG_EV_END_INTPNT = 3,
  KOVRALOG_EV_BEGIN_CONIC = 4,
  KOVRALOG_EV_CONIC = 5,  // a conic interior-point iteration
  KOVRALOG_EV_END_CONIC = 7,
  KOVRALOG_EV_BEGIN_BI = 8,
  KOVRALOG_EV_BEGIN_PRIMAL_BI = 10,
  KOVRALOG_EV_IM_PRIMAL_BI = 11,
  KOVRALOG_EV_UPDATE_PRIMAL_BI = 12,
  KOVRALOG_EV_END_PRIMAL_BI = 13,
  KOVRALOG_EV_BEGIN_DUAL_BI = 14,
  KOVRALOG_EV_IM_DUAL_BI = 15,
  KOVRALOG_EV_UPDATE_DUAL_BI = 16,
  KOVRALOG_EV_END_DUAL_BI = 17,
  KOVRALOG_EV_BEGIN_REOPT = 18,
  KOVRALOG_EV_BEGIN_PRIMAL_REOPT = 19,
  KOVRALOG_EV_BEGIN_DUAL_REOPT = 20,
  KOVRALOG_EV_IM_REOPT = 21,
  KOVRALOG_EV_UPDATE_PRIMAL_REOPT = 22,
  KOVRALOG_EV_UPDATE_DUAL_REOPT = 23,
  KOVRALOG_EV_END_REOPT = 24,
  KOVRALOG_EV_END_PRIMAL_REOPT = 25,
  KOVRALOG_EV_END_DUAL_REOPT = 26,
  KOVRALOG_EV_END_BI = 27,
  KOVRALOG_EV_BEGIN_PRESOLVE = 28,
  KOVRALOG_EV_BEGIN_ELIMINATOR = 29,
  KOVRALOG_EV_END_ELIMINATOR = 30,
  KOVRALOG_EV_BEGIN_LINDEP = 31,
  KOVRALOG_EV_END_LINDEP = 33,
  KOVRALOG_EV_UPDATE_PRESOLVE = 34,
  KOVRALOG_EV_END_PRESOLVE = 36,
  KOVRALOG_EV_BEGIN_SIMPLEX = 37,
  KOVRALOG_EV_END_SIMPLEX = 38,
  KOVRALOG_EV_BEGIN_PRIMAL_SIMPLEX = 39,
  KOVRALOG_EV_BEGIN_PRIMAL_SETUP = 40,
  KOVRALOG_EV_END_PRIMAL_SETUP = 41,
  KOVRALOG_EV_UPDATE_PRIMAL_SIMPLEX = 42,
  KOVRALOG_EV_END_PRIMAL_SIMPLEX = 44,
  KOVRALOG_EV_BEGIN_DUAL_SIMPLEX = 45,
  KOVRALOG_EV_BEGIN_DUAL_SETUP = 46,
  KOVRALOG_EV_END_DUAL_SETUP = 47,
  KOVRALOG_EV_UPDATE_DUAL_SIMPLEX = 48,
  KOVRALOG_EV_END_DUAL_SIMPLEX = 50,
  KOVRALOG_EV_BEGIN_ORDER = 65,
  KOVRALOG_EV_END_ORDER = 68,
  KOVRALOG_EV_BEGIN_LOCAL_ORDER = 69,
  KOVRALOG_EV_END_LOCAL_ORDER = 72,
  KOVRALOG_EV_BEGIN_GP_ORDER = 73,
  KOVRALOG_EV_END_GP_ORDER = 76,
  KOVRALOG_EV_BEGIN_CRASH = 87,
  KOVRALOG_EV_END_CRASH = 88,
  KOVRALOG_EV_LAST = 88,
};

// Public code passed for internal events without one (one past the last code).
enum { KOVRALOG_NOPUBLICCODE = 93 };

// Internal results of the optimizer handlers.
enum { KOVRALOG_GO = 0, KOVRALOG_MAXTIME = 5, KOVRALOG_USERSTOP = 6 };

// ---- Optimize entry: the steps around one optimization. A time sample of
// NULL means the current time.

// Stores the start time, clears KVR_DINF_OPTIMIZER_TIME, counts the
// optimization and raises KVR_CALLBACK_BEGIN_OPTIMIZER (problem block and
// "Optimizer started."); then clears the problem-block counter and the
// termination code. Answers the event's result.
KVRrescode_enum kovralog_beginoptimize(kvrtaskt *task, const double *sample);
// Before a continuous optimizer runs: clears the interior-point header flag
// and the termination code.
void kovralog_begincontinuous(kvrtaskt *task);
// Stores the end time and raises KVR_CALLBACK_END_OPTIMIZER.
KVRrescode_enum kovralog_endoptimize(kvrtaskt *task, const double *sample);
// The termination code of the current run (0 while it goes on).
int32_t kovralog_gettrmcode(const kvrtaskt *task);

// ---- Log lines and statistics copies.

// Level tests of a topic parameter: the full level prints when
// min(P, KVR_IPAR_LOG) exceeds the cut (0 in a task's first optimization,
// KVR_IPAR_LOG_CUT_SECOND_OPT from the second on); the half level uses P / 2.
bool kovralog_fulllevel(kvrtaskt *task, int32_t topic);
bool kovralog_halflevel(kvrtaskt *task, int32_t topic);

// The problem block, once per optimization start (counter 0, KVR_IPAR_LOG nonzero).
void kovralog_problemblock(kvrtaskt *task);
// The simplex problem block, at most twice per optimization.
void kovralog_simplexsolvedblock(kvrtaskt *task);
// Classic simplex iteration lines; refresh KVR_DINF_OPTIMIZER_TIME first.
void kovralog_primalsimplexline(kvrtaskt *task, const double *sample);
void kovralog_dualsimplexline(kvrtaskt *task, const double *sample);

// Copies a presolve statistics record (nothing for NULL).
void kovralog_putpresolveinfo(kvrtaskt *task, const prslv_info *info);
// kovralog_putpresolveinfo of the summary of a run's statistics (nothing for NULL).
void kovralog_putpresolvestats(kvrtaskt *task, const prslv_stats *stats);
// Copies the LP interior point's statistics taken at the sample (nothing for NULL).
void kovralog_putintpntinfo(kvrtaskt *task, const optslv_ipinfo *info, const double *sample);
// KVR_DINF_OPTIMIZER_TIME = sample (or now) minus the optimizer start.
void kovralog_setoptimizertime(kvrtaskt *task, const double *sample);
// "Read %ld number of %s in %.2f seconds." of the readers.
void kovralog_readcount(kvrtaskt *task, int64_t count, const char *what, double seconds);
// A nonzero internal result is a broken invariant: the task's fatal error.
int32_t kovralog_assertok(kvrtaskt *task, int32_t result, const char *file, int32_t line);

// ---- Progress events.

// The host's callback with a public code; 0 when none is installed.
int32_t kovralog_callprogress(kvrtaskt *task, int32_t code);
// Public callback code of an internal event; KOVRALOG_NOPUBLICCODE when it has none.
int32_t kovralog_publiccode(int32_t event);
// An internal event of a continuous optimizer, its measures taken at the
// sample (NULL: none). Answers KOVRALOG_GO, KOVRALOG_MAXTIME or KOVRALOG_USERSTOP.
int32_t kovralog_optimizerprogress(kvrtaskt *task, int32_t event, const double *sample);
int32_t kovralog_optimizerevent(kvrtaskt *task, int32_t event);
// An event with a public code. KVR_RES_OK, or KVR_RES_TRM_USER_CALLBACK when
// the callback asked to stop.
KVRrescode_enum kovralog_callbackevent(kvrtaskt *task, int32_t code);
// An event of the mixed-integer optimizer: updates the gaps, prints its lines,
// calls the callback and applies the stopping rules. KVR_RES_OK to go on, else
// the termination code the optimizer must stop with.
KVRrescode_enum kovralog_mioprogress(kvrtaskt *task, mio_logstate *state, int32_t code);
// Hooks of the LP flow (the handle is the task): copy the record, then
// kovralog_optimizerprogress without a sample.
int32_t kovralog_lpflowcb(void *handle, int32_t event, const optslv_info *info);
int32_t kovralog_bicb(void *handle, int32_t event, const bi_info *info);

#endif  // KOVRA_API_KOVRALOG_H
