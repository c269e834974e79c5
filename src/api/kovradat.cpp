#include "api/kovradat.h"

#include <initializer_list>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/bufenv.h"
#include "cpub/dtoaenv.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"
#include "cpub/utf8bld.h"
#include "math/mathenv.h"
#include "sprmat/sprmat32.h"

static const char *const kSrc = "src/api/kovradat";

void kovradat_cleardata(kvrtaskt *task) {
  if (!task) return;
  taskdata &d = task->data;
  d.numvar = d.numbarvar = d.numcon = d.numcone = 0;
  d.numintvar = 0;
  d.maxnumvar = d.maxnumbarvar = d.maxnumcon = d.maxnumcone = 0;
  d.maxnumanz = d.maxnumqnz = 0;
  if (d.symmat) sossm_clear(d.symmat);
  kovra_freeamatrix(task);
}

int32_t kovradat_getnumvar(const kvrtaskt *task) { return task->data.numvar; }
int32_t kovradat_getnumcon(const kvrtaskt *task) { return task->data.numcon; }
int32_t kovradat_getnumcone(const kvrtaskt *task) { return task->data.numcone; }
int32_t kovradat_getnumintvar(const kvrtaskt *task) { return task->data.numintvar; }
int32_t kovradat_getnumbarvar(const kvrtaskt *task) { return task->data.numbarvar; }
int32_t kovradat_getmaxnumvar(const kvrtaskt *task) { return task->data.maxnumvar; }
int32_t kovradat_getmaxnumcon(const kvrtaskt *task) { return task->data.maxnumcon; }
int32_t kovradat_getmaxnumcone(const kvrtaskt *task) { return task->data.maxnumcone; }
int32_t kovradat_getobjsense(const kvrtaskt *task) { return task->data.objsense; }

// Empties the problem and records the capacities. The per-item arrays do not
// exist yet, so a capacity is a number only; negative requests are refused.
KVRrescode_enum KVR_resizetask(kvrtask_t task, int32_t maxnumcon, int32_t maxnumvar,
                               int32_t maxnumcone, int64_t maxnumanz, int64_t maxnumqnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  for (int64_t request : {int64_t{maxnumcon}, int64_t{maxnumvar}, int64_t{maxnumcone}, maxnumanz,
                          maxnumqnz})
    if (request < 0) return rescode_report_err_invalid_max_num(kSrc, __LINE__, task, request);
  kovradat_cleardata(task);
  taskdata &d = task->data;
  d.maxnumcon = maxnumcon;
  d.maxnumvar = maxnumvar;
  d.maxnumcone = maxnumcone;
  d.maxnumanz = maxnumanz;
  d.maxnumqnz = maxnumqnz;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_deletetask(kvrtask_t *handle) {
  if (!handle || !*handle) return KVR_RES_OK;
  kvrtaskt *task = *handle;
  kvrenvt *env = task->env;

  kovradat_cleardata(task);
  sossm_free(&task->data.symmat);
  kovranam_free(task);
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i) {
    msgstreams_flushtask(task, i);
    KVR_linkfiletotaskstream(task, i, nullptr, 0);
  }
  kovraparam_freetask(task);
  utf8bld_destroy(task->report);
  task->report = nullptr;
  msgstreams_destroy(&task->streams);
  kovrabuf_freetable(task);
  mathenv_destroy(&task->math);
  dtoaenv_destroy(&task->dtoa);
  bufenv_destroy(&task->buf0);
  bufenv_destroy(&task->buf1);
  sysenv *sys = task->sys;
  sysenv_free(sys, kSrc, __LINE__, task->lastmsg);
  task->sys2 = nullptr;
  sysenv_free(sys, kSrc, __LINE__, task);
  KVRrescode_enum r = sysenv_destroy(&sys) != 0 ? KVR_RES_ERR_SPACE_LEAKING : KVR_RES_OK;

  // Counting is the task's last touch of the environment: once counted,
  // another thread may free a delete-pending environment. Only the deletion
  // that leaves it without tasks does so.
  int32_t lastpending = 0;
  kovrasys_counttaskdeleted(env, &lastpending);
  *handle = nullptr;
  if (lastpending) KVR_deleteenv(&env);
  return r;
}
