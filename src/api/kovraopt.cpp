#include "api/kovraopt.h"

#include <cstdarg>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovrabuf.h"
#include "api/kovraco.h"
#include "api/kovracone.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovralog.h"
#include "api/kovraparam.h"
#include "api/kovraqterm.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"
#include "api/rescode.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"

static const char *const kSrc = "src/api/kovraopt";

namespace {

int32_t ip(const kvrtaskt *t, int32_t k) { return kovraparam_getintvalue(t, k); }

bool issimplex(int32_t opt) {
  return opt == KVR_OPTIMIZER_DUAL_SIMPLEX || opt == KVR_OPTIMIZER_FREE_SIMPLEX ||
         opt == KVR_OPTIMIZER_PRIMAL_SIMPLEX;
}

bool isinteger(const kvrtaskt *task) {
  return kovradat_getnumintvar(task) > 0 || kovradat_hasdjc(task);
}

bool isquadratic(const kvrtaskt *task) {
  return kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task);
}

__attribute__((format(printf, 2, 3))) void say(kvrtaskt *task, const char *format, ...) {
  va_list args;
  va_start(args, format);
  msgstreams_vechotask(task, KVR_STREAM_MSG, format, args);
  va_end(args);
}

bool iserror(int32_t code) {
  int32_t cls = KVR_RESPONSE_OK;
  KVR_getresponseclass(static_cast<KVRrescode_enum>(code), &cls);
  return cls == KVR_RESPONSE_ERR;
}

// Remote servers the host named through KVR_putzelmarhost, by task (the id
// guards against a later task at the same address).
struct remotenote {
  uint64_t taskid;
  std::string host;
};
std::mutex remotemutex;
std::map<const kvrtaskt *, remotenote> &remotenotes() {
  static auto *notes = new std::map<const kvrtaskt *, remotenote>();
  return *notes;
}

bool hostnamedserver(const kvrtaskt *task, const char *host) {
  std::lock_guard<std::mutex> lock(remotemutex);
  auto it = remotenotes().find(task);
  return it != remotenotes().end() && it->second.taskid == task->taskid && it->second.host == host;
}

// Information items and statistics a run starts from.
void resetinfo(kvrtaskt *task) {
  kovrainfo_putiinf(task, KVR_IINF_OPT_NUMCON, kovradat_getnumcon(task));
  kovrainfo_putiinf(task, KVR_IINF_OPT_NUMVAR, kovradat_getnumvar(task));
  for (int32_t k : {KVR_IINF_INTPNT_ITER, KVR_IINF_INTPNT_SOLVE_DUAL,
                    KVR_IINF_INTPNT_FACTOR_DIM_DENSE, KVR_IINF_SIM_PRIMAL_ITER,
                    KVR_IINF_SIM_DUAL_ITER})
    kovrainfo_putiinf(task, k, 0);
  for (int32_t k : {KVR_DINF_INTPNT_TIME, KVR_DINF_INTPNT_ORDER_TIME,
                    KVR_DINF_INTPNT_FACTOR_NUM_FLOPS, KVR_DINF_PRESOLVE_TIME, KVR_DINF_BI_TIME,
                    KVR_DINF_BI_PRIMAL_TIME, KVR_DINF_BI_DUAL_TIME, KVR_DINF_BI_CLEAN_TIME,
                    KVR_DINF_BI_CLEAN_PRIMAL_TIME, KVR_DINF_BI_CLEAN_DUAL_TIME})
    kovrainfo_putdinf(task, k, 0.0);
  for (int32_t k = 0; k <= KVR_LIINF_SIMPLEX_ITER; ++k)
    if (k != KVR_LIINF_RD_NUMANZ && k != KVR_LIINF_RD_NUMQNZ) kovrainfo_putliinf(task, k, 0);
  kovrainfo_putistat(task, 38, kovradat_getobjsense(task));
  for (int32_t k : {0, 1, 2, 44, 64, 65, 70, 71}) kovrainfo_putistat(task, k, 0);
  for (int32_t k : {0, 1, 3, 4, 9, 10, 26, 29, 39, 50, 61}) kovrainfo_putdstat(task, k, 0.0);
  for (int32_t k = 0; k <= 9; ++k) kovrainfo_putlstat(task, k, 0);
}

// The mixed-integer branch. The mixed-integer optimizer comes with a later
// change: until then a task that needs it is refused as one that the chosen
// optimizer cannot solve.
KVRrescode_enum mixedinteger(kvrtaskt *task) {
  if (isquadratic(task) && kovradat_isconic(task))
    return rescode_report_err_mixed_conic_and_nl(kSrc, __LINE__, task);
  int32_t counts[KOVRACONE_TYPES];
  kovradat_countconetypes(task, counts);
  int32_t sum = 0;
  for (int32_t t = 0; t < KVR_CT_ZERO; ++t) sum += counts[t];
  if (kovradat_getnumbarvar(task) > 0 || sum != kovradat_getnumcone(task))
    return rescode_report_err_global_inv_conic_problem(kSrc, __LINE__, task);
  for (int64_t a = 0; a < kovraacc_getnumacc(task); ++a) {
    int32_t t = 0;
    const KVRrescode_enum r = KVR_getdomaintype(task, kovraacc_getdomidx(task, a), &t);
    if (r != KVR_RES_OK) return r;
    if (t == KVR_DOMAIN_SVEC_PSD_CONE)
      return rescode_report_err_global_inv_conic_problem(kSrc, __LINE__, task);
  }
  return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, ip(task, KVR_IPAR_OPTIMIZER));
}

// Runs fn with a thread pool in the task: the one already there (a batch's),
// or one made for this run and removed afterwards.
template <typename F>
KVRrescode_enum withpool(kvrtaskt *task, F fn) {
  if (kovrasys_getusrdata(task)) return fn();
  cottont *pool = nullptr;
  KVRrescode_enum r =
      kovrasys_makethreadpool(kovrasys_taskenv(task), ip(task, KVR_IPAR_NUM_THREADS), &pool);
  if (r != KVR_RES_OK) return r;
  kovrasys_putusrdata(task, pool);
  r = fn();
  kovrasys_putusrdata(task, nullptr);
  kovrasys_freethreadpool(&pool);
  return r;
}

}  // namespace

void kovraopt_setrelaxation(kvrtaskt *task) { task->relaxmark = 1; }

int32_t kovraopt_isrelaxation(const kvrtaskt *task) { return task->relaxmark; }

void kovraopt_noteremotehost(kvrtaskt *task, const char *host) {
  std::lock_guard<std::mutex> lock(remotemutex);
  if (host && *host)
    remotenotes()[task] = remotenote{task->taskid, host};
  else
    remotenotes().erase(task);
}

void kovraopt_forgettask(kvrtaskt *task) {
  std::lock_guard<std::mutex> lock(remotemutex);
  remotenotes().erase(task);
}

KVRrescode_enum kovraopt_optimizecont(kvrtaskt *task) {
  kovralog_begincontinuous(task);
  const int32_t opt = ip(task, KVR_IPAR_OPTIMIZER);
  if (!issimplex(opt)) {
    const KVRrescode_enum r = kovrasol_alloc(task, KVR_SOL_ITR);
    if (r != KVR_RES_OK) return r;
  }
  task->log.ipheader = 0;
  auto dispatch = [&]() -> KVRrescode_enum {
    const bool conic = kovradat_isconic(task) != 0;
    if (opt == KVR_OPTIMIZER_CONIC || (opt == KVR_OPTIMIZER_FREE && conic))
      return kovraco_optimize(task);
    // The quadratic path, the simplex drivers and the LP interior point come
    // with later changes; their tasks are refused, never half solved.
    return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, opt);
  };
  if (issimplex(opt)) return dispatch();
  return withpool(task, dispatch);
}

KVRrescode_enum kovraopt_optimizecore(kvrtaskt *task) {
  kovralog_beginoptimize(task, nullptr);
  double t0 = 0.0;
  sysenv_gettime(task->sys, &t0);
  kovrabuf_discardall(task);
  KVRrescode_enum r = KVR_RES_OK;
  const int32_t sense = kovradat_getobjsense(task);
  if (sense != KVR_OBJECTIVE_SENSE_MINIMIZE && sense != KVR_OBJECTIVE_SENSE_MAXIMIZE) {
    r = rescode_report_err_undefined_objective_sense(kSrc, __LINE__, task);
  } else {
    task->log.problemblocks = 0;
    task->log.trmcode = 0;
    resetinfo(task);
    sysenv_setspincount(task->sys, ip(task, KVR_IPAR_MT_SPINCOUNT));
    const int32_t opt = ip(task, KVR_IPAR_OPTIMIZER);
    const bool integer = isinteger(task) && ip(task, KVR_IPAR_MIO_MODE) != KVR_MIO_MODE_IGNORED;
    if (integer && !task->relaxmark && opt != KVR_OPTIMIZER_MIXED_INT &&
        opt != KVR_OPTIMIZER_FREE)
      r = rescode_report_err_inv_optimizer(kSrc, __LINE__, task, opt);
    else if (opt == KVR_OPTIMIZER_MIXED_INT || (opt == KVR_OPTIMIZER_FREE && integer))
      r = withpool(task, [&] { return mixedinteger(task); });
    else
      r = kovraopt_optimizecont(task);
  }
  // Tail, whatever happened: solution information, times, the end event.
  if (ip(task, KVR_IPAR_AUTO_UPDATE_SOL_INFO) != 0 && !iserror(r)) {
    for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
      if (!kovrasol_isdefined(task, w)) continue;
      const KVRrescode_enum u = KVR_updatesolutioninfo(task, w);
      if (u != KVR_RES_OK) {
        if (r == KVR_RES_OK) r = u;
        break;
      }
    }
  }
  double now = 0.0;
  sysenv_gettime(task->sys, &now);
  kovrainfo_putdinf(task, KVR_DINF_OPTIMIZER_TIME, now - t0);
  if (r == KVR_RES_TRM_USER_CALLBACK && kovralog_gettrmcode(task) != 0)
    r = static_cast<KVRrescode_enum>(kovralog_gettrmcode(task));
  const KVRrescode_enum e = kovralog_endoptimize(task, nullptr);
  if (r == KVR_RES_OK) r = e;
  kovrainfo_putiinf(task, KVR_IINF_OPTIMIZE_RESPONSE, r);
  return r;
}

namespace {

KVRrescode_enum splittrm(KVRrescode_enum r, KVRrescode_enum *trmcode) {
  int32_t cls = KVR_RESPONSE_OK;
  KVR_getresponseclass(r, &cls);
  if (cls == KVR_RESPONSE_TRM) {
    if (trmcode) *trmcode = r;
    return KVR_RES_OK;
  }
  if (trmcode) *trmcode = KVR_RES_OK;
  return r;
}

}  // namespace

KVRrescode_enum kovraopt_optimizecoretrm(kvrtaskt *task, KVRrescode_enum *trmcode) {
  return splittrm(kovraopt_optimizecore(task), trmcode);
}

KVRrescode_enum KVR_optimize(kvrtask_t task) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *host = kovraparam_getstrvalue(task, KVR_SPAR_REMOTE_ZELMAR_HOST);
  if (host && *host) {
    if (hostnamedserver(task, host)) {
      // The destination is logged before anything could be sent. The remote
      // client comes with a later change: until then the server is an
      // optimizer this library cannot reach.
      say(task, "Remote optimization at: %s\n", host);
      return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, ip(task, KVR_IPAR_OPTIMIZER));
    }
    // A server that came from a parameter or task file is not trusted to
    // receive the task: the task is solved here.
    say(task, "Remote server from a file ignored: %s\n", host);
  }
  KVRrescode_enum r = kovraopt_optimizecore(task);
  if (kovradat_getnumcone(task) > 0 && kovrasol_isdefined(task, KVR_SOL_ITG) &&
      task->sols.skn[KVR_SOL_ITG])
    for (int32_t k = 0; k < kovradat_getnumcone(task); ++k)
      task->sols.skn[KVR_SOL_ITG][k] = KVR_SK_UNK;
  if (ip(task, KVR_IPAR_INFEAS_REPORT_AUTO) != 0 && ip(task, KVR_IPAR_LOG) != 0) {
    // The infeasibility report comes with a later change; the choice of the
    // solution it reports on stands.
  }
  if (ip(task, KVR_IPAR_LOG_INCLUDE_SUMMARY) == KVR_ON) KVR_solutionsummary(task, KVR_STREAM_LOG);
  return r;
}

KVRrescode_enum KVR_optimizetrm(kvrtask_t task, KVRrescode_enum *trmcode) {
  return splittrm(KVR_optimize(task), trmcode);
}
