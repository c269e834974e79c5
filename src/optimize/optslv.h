// LP optimizer flow: crossed-range check, presolve, the standard form, the LP
// interior point, the back-mapping and postsolve of one linear problem; its
// result record (which is also what the progress hook of the optimize entry
// receives with each event) and the two hooks. The problem and settings
// records are those of opttask.
#ifndef KOVRA_OPTIMIZE_OPTSLV_H
#define KOVRA_OPTIMIZE_OPTSLV_H

#include <cstdint>

#include "basic/bi.h"
#include "cpub/workcount.h"
#include "homo/homoptlp.h"
#include "optimize/opttask.h"
#include "prslv/prslv.h"

struct sysenv;
struct optsol;
struct purif_info;

// Statistics of the LP interior point as the optimize entry publishes them.
// Times are time values in seconds; flop counts are work counters.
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

// Slots of the measures block of the result record.
enum : int32_t {
  OPTSLV_MSR_PFEAS = 0,
  OPTSLV_MSR_DFEAS = 1,
  // dtau/tau - dkappa/kappa: near 1 at an optimum, below 0 towards a certificate.
  OPTSLV_MSR_OPTSTATUS = 2,
  OPTSLV_MSR_GFEAS = 3,
  OPTSLV_MSR_MU = 4,
  OPTSLV_NUMMSR = 13
};

// Result record of one run of the flow (the caller clears it). Before each
// event the flow refreshes `intpnt` from the fields below, so that the
// optimize entry's hook reads one record throughout.
struct optslv_info {
  optslv_ipinfo intpnt;
  int32_t resp;    // final optimizer result
  int32_t ipmran;  // 1 once the interior point has returned
  int32_t ipresp;  // the interior point's own result
  int32_t iter;
  double starttime, endtime;
  double iptimes[4];  // the interior point's entry, exit, set-up and main-loop start
  int32_t prosta, solsta;
  double pobj, dobj;  // of the problem as the flow minimizes it
  double measures[OPTSLV_NUMMSR];
  int32_t ipstat1, ipstat2;
  int32_t dualized;  // 1 when the standard form is the dual problem
  int32_t sdm, sdn, sdnlo, sdnup, sdnfr;  // standard-form rows, columns and column kinds
  int64_t reserved;
  int32_t presolved;  // 1 when a presolve context was made
  prslv_stats prstats;
  workcount workcounts[HOMSLV_NUMWORK];
  homslv_facstats ipinfo;
  double ipclocks[HOMOPTLP_NUMTIMERS];
  int32_t basisfound, biresp;
};

// Progress hook: (handle, internal event code, the result record or NULL);
// a nonzero answer stops the stage that raised the event. Event hook of
// basis identification: (handle, code, its record).
typedef int32_t (*optslv_progressfn)(void *handle, int32_t code, const optslv_info *info);
typedef int32_t (*optslv_eventfn)(void *handle, int32_t code, const bi_info *info);

// What the event hook receives during basis identification: the flow's
// stage start in `start`, the rest refreshed from the identification's own
// record with each event.
typedef bi_info optslv_bistats;

// What basis identification's progress adapter carries.
struct optslv_bihook {
  optslv_bistats *stats;
  optslv_eventfn event;
  void *handle;
  sysenv *sys;
  int32_t dualflag;  // 1 when the dual is solved: the primal and dual measures trade places
  double scale;
};

// What the stage adapters carry.
struct optslv_hook {
  sysenv *sys;
  int32_t dualflag;  // 1 when the dual is solved
  optslv_info *slvi;
  optslv_progressfn progress;
  void *handle;
};

// Solves the problem of task into itrsol (bassol: the basic solution, or
// NULL when none is wanted). The progress hook sees code 0 first and code 3
// last. prarg1 and prarg2 go to the presolve driver unchanged. Returns the
// answer of the last progress call.
int32_t optslv_optimize(const optslv_param *param, opttask *task, optsol *itrsol,
                        optslv_info *slvi, optsol *bassol, void *prarg1, void *prarg2,
                        optslv_progressfn progress, void *progresshandle, optslv_eventfn event,
                        void *eventhandle);

// The interior point's result into the result record (nothing for NULL).
void optslv_copyintpntres(sysenv *sys, optslv_info *slvi, const homslv_result *result);
// The stage adapters (hook: an optslv_hook); each answers 0 without a hook function.
int32_t optslv_presolvecb(void *hook, int32_t code, prslv_stats *stats);
int32_t optslv_intpntcb(void *hook, int32_t code, homslv_result *result);
// Basis identification's events 8 and 27 are answered 0 (the flow sends
// those itself, once per stage); every other event refreshes the record and
// goes to the event hook.
int32_t optslv_bicb(void *bihook, int32_t code, purif_info *info);
// The identification's record into the stage's (code: the event it comes with).
void optslv_copybiinfo(optslv_bistats *stats, const purif_info *info, int32_t code,
                       int32_t dualflag);
// 0 for 0, 1 (out of space) for 1; any other dense-math result is a broken invariant.
int32_t optslv_checkmathres(sysenv *sys, int32_t code);

#endif  // KOVRA_OPTIMIZE_OPTSLV_H
