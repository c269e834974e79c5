// The optimize entry: KVR_optimize and KVR_optimizetrm, the core run around
// any optimizer (events, resets, the choice between the mixed-integer and the
// continuous optimizers, solution information) and the continuous dispatch.
#ifndef KOVRA_API_KOVRAOPT_H
#define KOVRA_API_KOVRAOPT_H

#include <atomic>
#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct sysenv;
struct cottont;

// One local run without the remote branch and the reports; termination codes
// split off as in KVR_optimizetrm. The mixed-integer optimizer solves its
// relaxations through it.
KVRrescode_enum kovraopt_optimizecoretrm(kvrtaskt *task, KVRrescode_enum *trmcode);
KVRrescode_enum kovraopt_optimizecore(kvrtaskt *task);
// Picks the continuous optimizer by KVR_IPAR_OPTIMIZER and the problem's class.
KVRrescode_enum kovraopt_optimizecont(kvrtaskt *task);
// The relaxation mark of the mixed-integer optimizer's own task: it lifts the
// checks of the optimizer choice.
void kovraopt_setrelaxation(kvrtaskt *task);
int32_t kovraopt_isrelaxation(const kvrtaskt *task);

// Remembers that the host named the remote server itself (KVR_putzelmarhost);
// only such a server is honoured, never one from a parameter or task file.
void kovraopt_noteremotehost(kvrtaskt *task, const char *host);
// Forgets what was noted for a task that goes away.
void kovraopt_forgettask(kvrtaskt *task);

// A batch of KVR_optimizebatch, shared by its workers. Only the finished
// count changes while they run.
struct kovraopt_batch {
  sysenv *sys = nullptr;  // the environment's, for the clock
  cottont *pool = nullptr;
  int32_t race = 0;
  double start = 0.0;       // seconds, when the batch began
  double timelimit = -1.0;  // seconds; negative: none
  std::atomic<int32_t> finished{0};  // tasks finished, counted in race mode only
  kvrtaskt *const *tasks = nullptr;
  KVRrescode_enum *rescodes = nullptr;
  KVRrescode_enum *trmcodes = nullptr;  // may be NULL
};

// Why the batch stopped one task (0 while it runs on).
struct kovraopt_batchstop {
  const kovraopt_batch *batch;
  KVRrescode_enum code;
};

// Optimizes task i of the batch and stores its two codes.
void kovraopt_batchtask(int64_t i, kovraopt_batch *batch);
// The progress callback a task runs under in a batch (handle: its stop
// record): 1 stops it once another has finished in a race or the time is up.
int32_t KVR_CALL kovraopt_batchcallback(kvrtask_t task, void *handle, int32_t caller,
                                        const double *douinf, const int32_t *intinf,
                                        const int64_t *lintinf);

#endif  // KOVRA_API_KOVRAOPT_H
