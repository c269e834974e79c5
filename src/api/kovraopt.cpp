/*
 * Takes an optimization from the public call down to the solver that fits the task. KVR_optimize
 * either sends the task to a remote server that the host named or runs kovraopt_optimizecore,
 * which resets the information items, chooses the mixed-integer or the continuous branch and
 * records time and response at the end. The continuous branch picks the conic, quadratic, simplex
 * or linear solver; the linear one is set up here over the task's own arrays. KVR_optimizebatch
 * runs many tasks through KVR_optimize on one thread pool, handed down in each task's user data
 * slot. The remote host notes are shared by all tasks behind one mutex.
 */
#include "api/kovraopt.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovraacc.h"
#include "api/kovrabuf.h"
#include "api/kovraco.h"
#include "api/kovracone.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovraenv.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovralog.h"
#include "api/kovraparam.h"
#include "api/kovraqo.h"
#include "api/kovraqterm.h"
#include "api/kovrarmt.h"
#include "api/kovrasim.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgstreams.h"
#include "api/rescode.h"
#include "cpub/cotton.h"
#include "cpub/cstr.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "optimize/optdat.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"

static const char *const kSrc = "src/api/kovraopt";

namespace {

int32_t ip(const kvrtaskt *t, int32_t k) { return kovraparam_getintvalue(t, k); }

// Points a flow solution at the arrays of one of the task's solution slots.
void bindslot(solblock &s, int32_t w, optsol *o) {
  // Only pointers are copied, so what the flow writes lands directly in the task's solution. The
  // slot has to be allocated before this and stay allocated while o is in use; sizes and statuses
  // are left to the caller.
  o->skc = s.skc[w];
  o->skx = s.skx[w];
  o->xc = s.xc[w];
  o->xx = s.xx[w];
  o->y = s.y[w];
  o->slc = s.slc[w];
  o->suc = s.suc[w];
  o->slx = s.slx[w];
  o->sux = s.sux[w];
}

bool issimplex(int32_t opt) {
  return opt == KVR_OPTIMIZER_DUAL_SIMPLEX || opt == KVR_OPTIMIZER_FREE_SIMPLEX ||
         opt == KVR_OPTIMIZER_PRIMAL_SIMPLEX;
}

bool isinteger(const kvrtaskt *task) {
  // A task without integer variables still counts as integer when kovradat_hasdjc says so.
  return kovradat_getnumintvar(task) > 0 || kovradat_hasdjc(task);
}

bool isquadratic(const kvrtaskt *task) {
  return kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task);
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format string and the values start at parameter 3.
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
// Held for each access to the notes, since tasks of a batch look up their host from several
// threads.
std::mutex remotemutex;
std::map<const kvrtaskt *, remotenote> &remotenotes() {
  // The map is created on the first call and never deleted, so it is still usable while static
  // objects are destroyed at exit.
  static auto *notes = new std::map<const kvrtaskt *, remotenote>();
  return *notes;
}

bool hostnamedserver(const kvrtaskt *task, const char *host) {
  std::lock_guard<std::mutex> lock(remotemutex);
  auto it = remotenotes().find(task);
  // The host must match byte for byte. If the parameter changes to another host after the note was
  // made, the note does not cover the new one.
  return it != remotenotes().end() && it->second.taskid == task->taskid && it->second.host == host;
}

// Information items and statistics a run starts from.
void resetinfo(kvrtaskt *task) {
  // Results of an earlier run must not show up as results of this one, for instance when this run
  // takes a branch that never writes an item.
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
  // The order of the tests decides which reason the caller sees: the specific conflicts come
  // first, and the general refusal is reached only when none of them applies.
  if (isquadratic(task) && kovradat_isconic(task))
    return rescode_report_err_mixed_conic_and_nl(kSrc, __LINE__, task);
  int32_t counts[KOVRACONE_TYPES];
  kovradat_countconetypes(task, counts);
  int32_t sum = 0;
  // Only types below KVR_CT_ZERO are added up. With three cones, one of them of type KVR_CT_ZERO
  // or above, sum is 2 and differs from the cone count, so the task is refused below.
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
  // A pool already in the slot belongs to someone else, so it is used but neither replaced nor
  // freed here.
  if (kovrasys_getusrdata(task)) return fn();
  cottont *pool = nullptr;
  KVRrescode_enum r =
      kovrasys_makethreadpool(kovrasys_taskenv(task), ip(task, KVR_IPAR_NUM_THREADS), &pool);
  if (r != KVR_RES_OK) return r;
  kovrasys_putusrdata(task, pool);
  r = fn();
  // The slot is emptied before the pool is freed, so the task never holds a pointer to a dead
  // pool. This happens for failing runs too, because the code of fn is only passed on at the end.
  kovrasys_putusrdata(task, nullptr);
  kovrasys_freethreadpool(&pool);
  return r;
}

// ---------------------------------------------------------------- the LP path

double dp(const kvrtaskt *t, int32_t k) { return kovraparam_getdouvalue(t, k); }

// The LP flow's settings from the task's parameters.
void lpparam(kvrtaskt *task, optslv_param *p) {
  // The defaults go in first; a field that is not set below keeps its default.
  opttask_defaultparam(p);
  cstr_copybounded(1024, p->statname, kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME));
  p->printsizes = 0;
  p->solveform = ip(task, KVR_IPAR_INTPNT_SOLVE_FORM);
  const int32_t bi = ip(task, KVR_IPAR_INTPNT_BASIS);
  // A value outside the known range behaves like KVR_BI_ALWAYS.
  p->bimode = bi >= KVR_BI_NEVER && bi <= KVR_BI_RESERVERED ? bi : KVR_BI_ALWAYS;
  p->biignorenumerr = ip(task, KVR_IPAR_BI_IGNORE_NUM_ERROR);
  p->biignoremaxiter = ip(task, KVR_IPAR_BI_IGNORE_MAX_ITER);
  p->bitolx = dp(task, KVR_DPAR_BASIS_TOL_X);
  p->bitols = dp(task, KVR_DPAR_BASIS_TOL_S);
  p->bitollurpiv = dp(task, KVR_DPAR_SIM_LU_TOL_REL_PIV);
  p->bilog = 0;
  p->bilogfreq = ip(task, KVR_IPAR_LOG_BI_FREQ);
  p->bimaxiter = ip(task, KVR_IPAR_BI_MAX_ITERATIONS);
  const int32_t clean = ip(task, KVR_IPAR_BI_CLEAN_OPTIMIZER);
  // The flow has its own numbering for the clean-up optimizer: 1 is primal, 2 is dual, and any
  // other parameter value becomes 0.
  p->bicleanopt = clean == KVR_OPTIMIZER_PRIMAL_SIMPLEX ? 1
                  : clean == KVR_OPTIMIZER_DUAL_SIMPLEX  ? 2
                                                         : 0;
  p->numthreads = kovrasys_threadslots(task);
  p->ipmaxiter = ip(task, KVR_IPAR_INTPNT_MAX_ITERATIONS);
  p->iploglevel = 0;
  // Translates the parameter's ordering methods to the flow's numbers: 2 becomes 5, 3 becomes 2, 4
  // becomes 3 and 5 becomes 4, while 1 stays 1. Values outside 1 to 5 become 0.
  static const int32_t order[] = {0, 1, 5, 2, 3, 4};
  const int32_t om = ip(task, KVR_IPAR_INTPNT_ORDER_METHOD);
  p->iporder = om >= 1 && om <= 5 ? order[om] : 0;
  p->ipoffcoltrh = ip(task, KVR_IPAR_INTPNT_OFF_COL_TRH);
  p->timinglevel = ip(task, KVR_IPAR_TIMING_LEVEL);
  p->ipc2 = p->ipc3 = 1e-10;
  p->iptolpath = dp(task, KVR_DPAR_INTPNT_TOL_PATH);
  p->iptolrelgap = dp(task, KVR_DPAR_INTPNT_TOL_REL_GAP);
  p->iptolpfeas = dp(task, KVR_DPAR_INTPNT_TOL_PFEAS);
  p->iptoldfeas = dp(task, KVR_DPAR_INTPNT_TOL_DFEAS);
  p->iptolmured = dp(task, KVR_DPAR_INTPNT_TOL_MU_RED);
  p->iptolinfeas = dp(task, KVR_DPAR_INTPNT_TOL_INFEAS);
  p->iptolstepsize = dp(task, KVR_DPAR_INTPNT_TOL_STEP_SIZE);
  p->ipdiffstep = ip(task, KVR_IPAR_INTPNT_DIFF_STEP);
  p->ipregularization = ip(task, KVR_IPAR_INTPNT_REGULARIZATION_USE);
  p->iptolrelstep = dp(task, KVR_DPAR_INTPNT_TOL_REL_STEP);
  const int32_t sp = ip(task, KVR_IPAR_INTPNT_STARTING_POINT);
  // Values outside 1 to 3 become 0, as with the ordering method.
  p->ipstartingpoint = sp >= 1 && sp <= 3 ? sp : 0;
  p->iptolpsafe = dp(task, KVR_DPAR_INTPNT_TOL_PSAFE);
  p->iptoldsafe = dp(task, KVR_DPAR_INTPNT_TOL_DSAFE);
  p->ipmaxnumcor = ip(task, KVR_IPAR_INTPNT_MAX_NUM_COR);
  p->ipscaling = ip(task, KVR_IPAR_INTPNT_SCALING) == KVR_SCALING_FREE ? 1 : 0;
  p->presolveuse = ip(task, KVR_IPAR_PRESOLVE_USE);
  p->maxnumreductions = ip(task, KVR_IPAR_PRESOLVE_MAX_NUM_REDUCTIONS);
  p->lindepuse = ip(task, KVR_IPAR_PRESOLVE_LINDEP_USE);
  p->lindepabswork = ip(task, KVR_IPAR_PRESOLVE_LINDEP_ABS_WORK_TRH);
  p->lindeprelwork = ip(task, KVR_IPAR_PRESOLVE_LINDEP_REL_WORK_TRH);
  p->elimmaxtries = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_NUM_TRIES);
  p->elimmaxfill = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_FILL);
  p->presolvelog = 0;
  p->prtolx = dp(task, KVR_DPAR_PRESOLVE_TOL_X);
  p->prtolperturb = dp(task, KVR_DPAR_PRESOLVE_TOL_PRIMAL_INFEAS_PERTURBATION);
  p->prtols = dp(task, KVR_DPAR_PRESOLVE_TOL_S);
  p->prtoltrunc = kovraa_gettruncatetol(task);
  p->prtolabslindep = dp(task, KVR_DPAR_PRESOLVE_TOL_ABS_LINDEP);
  p->prtolrellindep = dp(task, KVR_DPAR_PRESOLVE_TOL_REL_LINDEP);
}

void negate(int32_t n, double *x) {
  for (int32_t k = 0; k < n; ++k) x[k] = -x[k];
}

// A linear task through the LP flow into its interior solution and, when
// asked for, its basic solution (the integer solution then goes; without a
// basic solution wanted both go when unused solutions are to be removed).
// A basic solution asked for but not found is left undefined.
KVRrescode_enum optimizelp(kvrtaskt *task) {
  auto *pool = static_cast<cottont *>(kovrasys_getusrdata(task));
  // The flow needs a pool. kovraopt_optimizecont provides it by calling this through withpool.
  kovrasys_taskassert(task, kSrc, __LINE__, pool != nullptr);
  const bool wantbas = ip(task, KVR_IPAR_INTPNT_BASIS) != KVR_BI_NEVER;
  if (wantbas) {
    kovrasol_delete(task, KVR_SOL_ITG);
  } else if (ip(task, KVR_IPAR_REMOVE_UNUSED_SOLUTIONS) != 0) {
    kovrasol_delete(task, KVR_SOL_BAS);
    kovrasol_delete(task, KVR_SOL_ITG);
  }
  taskdata &d = task->data;
  const int32_t m = d.numcon, n = d.numvar;
  spmat acol{};
  KVRrescode_enum r =
      kovraa_getspmat(task, ip(task, KVR_IPAR_AUTO_SORT_A_BEFORE_OPT), n + m, &acol);
  // From here on acol is on loan from the task's matrix, and each way out has to hand it back with
  // kovraa_putspmat.
  if (r != KVR_RES_OK) return r;
  const char *statname = kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME);
  opttask t{};
  t.sys = task->sys;
  t.buf = task->buf0;
  t.buf2 = task->buf1;
  t.menv = task->math;
  t.pool = pool;
  t.maxnumcon = t.numcon = m;
  t.maxnumvar = t.numvar = n;
  t.cfix = d.cfix;
  // The problem arrays are the task's own and not copies. Whatever is changed through them, such
  // as the signs of the costs below, changes the task and must be undone.
  t.c = d.c;
  t.cc = d.concost;
  t.acol = &acol;
  t.bkc = d.bkc;
  t.blc = d.blc;
  t.buc = d.buc;
  t.bkx = d.bkx;
  t.blx = d.blx;
  t.bux = d.bux;
  t.name = statname ? statname : "";

  const int32_t w = KVR_SOL_ITR;
  solblock &s = task->sols;
  optsol itr{};
  itr.prosta = s.prosta[w];
  itr.solsta = s.solsta[w];
  // The capacities come from the task, because the solution arrays are allocated by capacity; only
  // the first m or n entries are in use.
  itr.maxnumcon = d.maxnumcon;
  itr.maxnumvar = d.maxnumvar;
  itr.numcon = m;
  itr.numvar = n;
  bindslot(s, w, &itr);
  // Clears the values of an earlier run, so that a flow that stops early does not leave old
  // numbers behind. Arrays the slot does not have are skipped.
  for (double *v : {s.xx[w], s.slx[w], s.sux[w], s.snx[w]})
    if (v) std::fill(v, v + n, 0.0);
  for (double *v : {s.xc[w], s.y[w], s.slc[w], s.suc[w]})
    if (v) std::fill(v, v + m, 0.0);

  // The basic solution, over the arrays of its own slot.
  optsol bas{};
  if (wantbas) {
    // This comes before the binding below, because allocating can give the slot new arrays. s
    // refers to the task's own block and therefore sees them.
    r = kovrasol_alloc(task, KVR_SOL_BAS);
    if (r != KVR_RES_OK) {
      kovraa_putspmat(task, &acol);
      return r;
    }
    // Takes over the sizes from the interior solution; bindslot then replaces the array pointers,
    // so that the two solutions do not write to the same memory.
    bas = itr;
    bas.prosta = bas.solsta = 0;
    bindslot(s, KVR_SOL_BAS, &bas);
  }
  // The flow minimizes: a maximization runs on negated costs, put back after.
  const bool maximize = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE;
  if (maximize) {
    // Maximizing 3x + 2 becomes minimizing -3x - 2. t.cfix is a copy and needs no restoring, but
    // the two cost arrays belong to the task and do.
    t.cfix = -t.cfix;
    negate(n, d.c);
    negate(m, d.concost);
  }
  optslv_param param;
  lpparam(task, &param);
  kovrainfo_putistat(task, 39, 4);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_NUM_THREADS, cotton_getnumthreads(pool));
  optslv_info slvi{};
  // A NULL basic solution tells the flow that none is wanted. Both callbacks get the task as their
  // handle.
  optslv_optimize(&param, &t, &itr, &slvi, wantbas ? &bas : nullptr, nullptr, nullptr,
                  kovralog_lpflowcb, task, kovralog_bicb, task);
  // The flow answers with its own response, which is translated to a result code here.
  // Nonconvexity and lack of space are then also reported on the task. None of this returns early,
  // since the costs and the matrix still have to be put back.
  r = kovradef_optrescode(kSrc, __LINE__, task, slvi.resp);
  if (r == KVR_RES_ERR_NONCONVEX) r = rescode_report_err_nonconvex(kSrc, __LINE__, task);
  if (r == KVR_RES_ERR_SPACE) r = rescode_report_err_space(kSrc, __LINE__, task);
  kovrasol_putprosta(task, w, kovrasys_checkprosta(itr.prosta));
  kovrasol_putsolsta(task, w, kovrasys_checksolsta(itr.solsta));
  if (wantbas && slvi.basisfound) {
    kovrasol_putprosta(task, KVR_SOL_BAS, kovrasys_checkprosta(bas.prosta));
    kovrasol_putsolsta(task, KVR_SOL_BAS, kovrasys_checksolsta(bas.solsta));
  } else if (wantbas) {
    // Without this the slot would offer the zeros or partial values of a failed search as a basic
    // solution.
    kovrasol_delete(task, KVR_SOL_BAS);
  }
  if (maximize) {
    // A second negation only flips the sign bit again, so the costs return to exactly their former
    // values.
    negate(n, d.c);
    negate(m, d.concost);
    for (int32_t v : {w, static_cast<int32_t>(KVR_SOL_BAS)}) {
      // The basic slot was deleted above when no basis was found, so its arrays may be touched
      // only when one was.
      if (v == KVR_SOL_BAS && !(wantbas && slvi.basisfound)) continue;
      // Dual values belong to the negated costs and change sign with them: a multiplier of 3 in
      // the minimization is -3 for the task as stated. The primal values xx and xc are the same in
      // both and stay.
      for (double *a : {s.slx[v], s.sux[v]}) negate(n, a);
      for (double *a : {s.y[v], s.slc[v], s.suc[v]}) negate(m, a);
    }
  }
  kovraa_putspmat(task, &acol);
  kovralog_putpresolvestats(task, &slvi.prstats);
  return r;
}

}  // namespace

// With the mark, an integer task may go to a continuous optimizer that was chosen by name, instead
// of being refused. Under KVR_OPTIMIZER_FREE it still takes the mixed-integer branch.
void kovraopt_setrelaxation(kvrtaskt *task) { task->relaxmark = 1; }

int32_t kovraopt_isrelaxation(const kvrtaskt *task) { return task->relaxmark; }

void kovraopt_noteremotehost(kvrtaskt *task, const char *host) {
  std::lock_guard<std::mutex> lock(remotemutex);
  // A new host replaces the earlier note of the task; NULL or an empty text removes it. The task
  // id is stored along with it for the comparison in hostnamedserver.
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
  // The solvers that are not simplex write into the interior solution, so its arrays must exist
  // before one of them starts.
  if (!issimplex(opt)) {
    const KVRrescode_enum r = kovrasol_alloc(task, KVR_SOL_ITR);
    if (r != KVR_RES_OK) return r;
  }
  task->log.ipheader = 0;
  auto dispatch = [&]() -> KVRrescode_enum {
    const bool conic = kovradat_isconic(task) != 0;
    // The tests run from special to general. KVR_OPTIMIZER_FREE sends a conic task to the conic
    // solver, a quadratic one without cones to the quadratic solver and a linear one to
    // optimizelp. KVR_OPTIMIZER_INTPNT on a conic task matches none of the solvers and ends in the
    // refusal.
    if (opt == KVR_OPTIMIZER_CONIC || (opt == KVR_OPTIMIZER_FREE && conic))
      return kovraco_optimize(task);
    if ((opt == KVR_OPTIMIZER_INTPNT || opt == KVR_OPTIMIZER_FREE) && isquadratic(task) && !conic)
      return kovraqo_optimize(task);
    // The classic simplex takes linear tasks; the new simplex driver comes
    // with a later change: its tasks are refused, never half solved.
    if (issimplex(opt) && !isquadratic(task) && !conic && ip(task, KVR_IPAR_NG) == 0)
      return kovrasim_optimize(task);
    if (isquadratic(task) || issimplex(opt) || conic)
      return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, opt);
    // Only linear tasks without a simplex optimizer get this far.
    return optimizelp(task);
  };
  // The simplex path runs without a pool in the task; all others get one from withpool.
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
  // A bad sense skips the solve but not the tail, so the end event and the response item are still
  // written.
  if (sense != KVR_OBJECTIVE_SENSE_MINIMIZE && sense != KVR_OBJECTIVE_SENSE_MAXIMIZE) {
    r = rescode_report_err_undefined_objective_sense(kSrc, __LINE__, task);
  } else {
    task->log.problemblocks = 0;
    // Cleared so that the tail cannot take a termination code of an earlier run for one of this
    // run.
    task->log.trmcode = 0;
    resetinfo(task);
    sysenv_setspincount(task->sys, ip(task, KVR_IPAR_MT_SPINCOUNT));
    // Huge pages make the first touch of a solve's many small arrays cheap;
    // semidefinite blocks keep small pages, so that parts of them never
    // written cost no memory.
    memman_heaphugepages(kovradat_getnumbarvar(task) == 0);
    const int32_t opt = ip(task, KVR_IPAR_OPTIMIZER);
    // With KVR_MIO_MODE_IGNORED an integer task is treated as continuous throughout.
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
    // Reached for termination codes as well as for success, so a run stopped by a time limit still
    // gets the figures of the solutions it has. The first failing update ends the loop, and its
    // code is kept only if the run itself had none.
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
  // A stop through the callback has one general code. When the log noted a more exact reason, that
  // reason replaces it.
  if (r == KVR_RES_TRM_USER_CALLBACK && kovralog_gettrmcode(task) != 0)
    r = static_cast<KVRrescode_enum>(kovralog_gettrmcode(task));
  const KVRrescode_enum e = kovralog_endoptimize(task, nullptr);
  if (r == KVR_RES_OK) r = e;
  // Written last, when the end event can no longer change r, so the item equals the returned code.
  kovrainfo_putiinf(task, KVR_IINF_OPTIMIZE_RESPONSE, r);
  return r;
}

namespace {

// Separates an early stop from a failure. KVR_RES_TRM_MAX_TIME becomes the result KVR_RES_OK with
// the time limit in trmcode; an error is returned as it is, with KVR_RES_OK in trmcode. When
// trmcode is NULL the reason for the stop is dropped.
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
      // The destination is logged before anything is sent.
      say(task, "Remote optimization at: %s\n", kovrarmt_displayurl(host).c_str());
      KVRrescode_enum trm = KVR_RES_OK;
      const KVRrescode_enum r = KVR_optimizermt(task, host, nullptr, &trm);
      // The remote call returns two codes. They are folded into one, with an error taking
      // precedence, so that callers see the same form as after a local run.
      return r != KVR_RES_OK ? r : trm;
    }
    // A server that came from a parameter or task file is not trusted to
    // receive the task: the task is solved here.
    say(task, "Remote server from a file ignored: %s\n", kovrarmt_displayurl(host).c_str());
  }
  KVRrescode_enum r = kovraopt_optimizecore(task);
  if (kovradat_getnumcone(task) > 0 && kovrasol_isdefined(task, KVR_SOL_ITG) &&
      task->sols.skn[KVR_SOL_ITG])
    for (int32_t k = 0; k < kovradat_getnumcone(task); ++k)
      task->sols.skn[KVR_SOL_ITG][k] = KVR_SK_UNK;
  if (ip(task, KVR_IPAR_INFEAS_REPORT_AUTO) != 0 && ip(task, KVR_IPAR_LOG) != 0) {
    // The report prefers the basic solution to the interior one and is skipped when neither is
    // defined. Its own failure is returned only if the optimization succeeded.
    const int32_t which = kovrasol_isdefined(task, KVR_SOL_BAS)   ? KVR_SOL_BAS
                          : kovrasol_isdefined(task, KVR_SOL_ITR) ? KVR_SOL_ITR
                                                                  : -1;
    if (which >= 0) {
      const KVRrescode_enum e = KVR_infeasibilityreport(task, KVR_STREAM_MSG, which);
      if (r == KVR_RES_OK) r = e;
    }
  }
  // The result of the summary is ignored, so printing it cannot change the response of the run.
  if (ip(task, KVR_IPAR_LOG_INCLUDE_SUMMARY) == KVR_ON) KVR_solutionsummary(task, KVR_STREAM_LOG);
  return r;
}

KVRrescode_enum KVR_optimizetrm(kvrtask_t task, KVRrescode_enum *trmcode) {
  return splittrm(KVR_optimize(task), trmcode);
}

// ---------------------------------------------------------------- batches

namespace {

// Reads the finished count after a full fence: a worker must see every
// finish that happened before it looks.
int32_t finishedcount(const kovraopt_batch *b) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return b->finished.load(std::memory_order_seq_cst);
}

bool timeisup(const kovraopt_batch *b) {
  // A negative limit means none. A limit of 0 is reached at once, because an elapsed time of 0
  // already satisfies the comparison below.
  if (b->timelimit < 0.0) return false;
  double now = 0.0;
  sysenv_gettime(b->sys, &now);
  return now - b->start >= b->timelimit;
}

void batchbody(int64_t i, void *user) { kovraopt_batchtask(i, static_cast<kovraopt_batch *>(user)); }

// Every entry a distinct task: the first handle that occurs twice, else
// NULL. NULL entries are not compared. *space is 0 when the scratch could
// not be had.
kvrtaskt *firstrepeat(sysenv *sys, int64_t n, kvrtaskt *const *tasks, int32_t *space) {
  *space = 1;
  if (n < 2) return nullptr;
  auto *sorted = sysenv_allocn<kvrtaskt *>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  if (!sorted) {
    *space = 0;
    return nullptr;
  }
  int64_t k = 0;
  // NULL entries are left out here, so several of them do not count as a repeat;
  // kovraopt_batchtask answers each with its own error.
  for (int64_t i = 0; i < n; ++i)
    if (tasks[i]) sorted[k++] = tasks[i];
  // Sorting puts equal handles side by side: a, b, a becomes a, a, b, and one pass over neighbours
  // finds the pair. std::less gives a total order even for pointers to unrelated objects, which a
  // plain < does not promise.
  std::sort(sorted, sorted + k, std::less<kvrtaskt *>());
  kvrtaskt *repeat = nullptr;
  for (int64_t i = 1; i < k && !repeat; ++i)
    if (sorted[i] == sorted[i - 1]) repeat = sorted[i];
  sysenv_free(sys, kSrc, __LINE__, sorted);
  return repeat;
}

}  // namespace

int32_t KVR_CALL kovraopt_batchcallback(kvrtask_t, void *handle, int32_t, const double *,
                                        const int32_t *, const int64_t *) {
  auto *stop = static_cast<kovraopt_batchstop *>(handle);
  // Returning 1 stops the solver, but the task then only reports a callback stop. The true reason
  // goes into stop->code, where kovraopt_batchtask picks it up. The race is tested first, so a
  // task that has both lost and run out of time reports the lost race.
  if (finishedcount(stop->batch) != 0) {
    stop->code = KVR_RES_TRM_LOST_RACE;
    return 1;
  }
  if (timeisup(stop->batch)) {
    stop->code = KVR_RES_TRM_MAX_TIME;
    return 1;
  }
  return 0;
}

void kovraopt_batchtask(int64_t i, kovraopt_batch *b) {
  kvrtaskt *task = b->tasks[i];
  // trmcodes is optional and rescodes is not. Each call writes only entry i, so the workers need
  // no lock for the results.
  auto put = [&](KVRrescode_enum trm, KVRrescode_enum resp) {
    if (b->trmcodes) b->trmcodes[i] = trm;
    b->rescodes[i] = resp;
  };
  if (!task) {
    put(KVR_RES_OK, KVR_RES_ERR_NULL_TASK);
    return;
  }
  // Tested before the start as well, so that tasks still waiting when the race ends or the time
  // runs out are never begun.
  if (finishedcount(b) != 0) {
    put(KVR_RES_TRM_LOST_RACE, KVR_RES_OK);
    return;
  }
  if (timeisup(b)) {
    put(KVR_RES_TRM_MAX_TIME, KVR_RES_OK);
    return;
  }
  // This lives on the stack and the task's callback points to it, so the callback has to be
  // replaced again before the function returns.
  kovraopt_batchstop stop{b, KVR_RES_OK};
  void *const ownpool = kovrasys_getusrdata(task);
  // With the batch's pool in the slot, withpool uses it instead of making a pool of its own for
  // each task.
  kovrasys_putusrdata(task, b->pool);
  const int32_t echo = kovrasys_outputenabled(task);
  kovrasys_disableoutput(task);
  KVRcallbackfunc ownfunc = nullptr;
  void *ownhandle = nullptr;
  KVR_getcallbackfunc(task, &ownfunc, &ownhandle);
  KVR_putcallbackfunc(task, kovraopt_batchcallback, &stop);

  KVRrescode_enum trm = KVR_RES_OK;
  const KVRrescode_enum resp = splittrm(KVR_optimize(task), &trm);

  // The task leaves as it came: its own callback, pool slot and echo.
  KVR_putcallbackfunc(task, ownfunc, ownhandle);
  kovrasys_putusrdata(task, ownpool);
  if (echo) kovrasys_enableoutput(task);
  // The task's own callback was set aside during the run, so a callback stop comes from
  // kovraopt_batchcallback, and stop.code says why it stopped.
  if (trm == KVR_RES_TRM_USER_CALLBACK) trm = stop.code;
  put(trm, resp);
  // Counted after the results are stored, and only in a race. Running tasks notice it at their
  // next callback, waiting ones at their start; without a race the count is not raised here and
  // stops nobody.
  if (b->race) b->finished.fetch_add(1, std::memory_order_seq_cst);
}

KVRrescode_enum KVR_optimizebatch(kvrenv_t env, int32_t israce, double maxtime,
                                  int32_t numthreads, int64_t numtask, kvrtask_t *task,
                                  KVRrescode_enum *trmcode, KVRrescode_enum *rcode) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  // An empty batch succeeds before the arrays are looked at, so they may be NULL then.
  if (numtask <= 0) return KVR_RES_OK;
  if (!task || !rcode) return KVR_RES_ERR_NULL_POINTER;
  // A task given twice would run on two threads at once: nothing runs.
  int32_t space = 1;
  kvrtaskt *repeat = firstrepeat(env->sys, numtask, task, &space);
  if (!space) return KVR_RES_ERR_SPACE;
  if (repeat) return rescode_report_err_identical_tasks(kSrc, __LINE__, repeat);

  kovraopt_batch b;
  b.sys = env->sys;
  b.race = israce;
  sysenv_gettime(env->sys, &b.start);
  b.timelimit = maxtime;
  b.tasks = task;
  b.rescodes = rcode;
  b.trmcodes = trmcode;
  r = kovrasys_makethreadpool(env, numthreads, &b.pool);
  if (r != KVR_RES_OK) return r;
  // The loop runs in parallel only when the pool has at least two threads. b is on the stack, so
  // all tasks have to be finished when this call returns.
  cotton_for64(b.pool, cotton_getnumthreads(b.pool) >= 2, 0, numtask, 1, batchbody, &b);
  kovrasys_freethreadpool(&b.pool);
  // This only says that the batch was run. How each task ended is in rcode and, if given, in
  // trmcode.
  return KVR_RES_OK;
}
