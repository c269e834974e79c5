/*
 * Runs the simplex on a task's linear problem and leaves the basic solution, its statuses and the
 * run's figures in the task. kovrasim_optimize has simparam translate the parameters, prepares
 * solution, matrix and basis, and calls simplex_optimize. During that call kovrasim_progresscb
 * copies counters from the shared simplex_info into the task's information items and passes events
 * on to the log module. A maximization is solved with the task's own cost arrays negated in place,
 * so code between the two sign changes must not return early.
 */
#include "api/kovrasim.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovrabas.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrainfo.h"
#include "api/kovralog.h"
#include "api/kovraparam.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"
#include "simplex/simplexopt.h"

static const char *const kSrc = "src/api/kovrasim";

namespace {

int32_t ip(const kvrtaskt *t, int32_t k) { return kovraparam_getintvalue(t, k); }
double dp(const kvrtaskt *t, int32_t k) { return kovraparam_getdouvalue(t, k); }

// What the progress hook needs: the task and the driver's start time.
struct SimContext {
  kvrtaskt *task;
  // Points to a local variable of kovrasim_optimize, so the context is valid only while that call
  // runs.
  const double *start;
};

// Translates a selection constant to the simplex's own code, for instance DEVEX to 5 and SE to 4;
// a value without a case gives 0.
int32_t selection(int32_t v) {
  switch (v) {
    case KVR_SIM_SELECTION_FULL: return 2;
    case KVR_SIM_SELECTION_ASE: return 3;
    case KVR_SIM_SELECTION_DEVEX: return 5;
    case KVR_SIM_SELECTION_SE: return 4;
    case KVR_SIM_SELECTION_PARTIAL: return 1;
    default: return 0;
  }
}

// The simplex's settings from the task's parameters.
void simparam(kvrtaskt *task, simplex_param *p) {
  // The defaults must come first, because some settings below are assigned only for known values:
  // a scaling of 7, say, or another optimizer constant for the clean-up leaves the default
  // standing.
  simplex_defaultparam(p);
  const int32_t opt = ip(task, KVR_IPAR_OPTIMIZER);
  p->optimizer = opt == KVR_OPTIMIZER_DUAL_SIMPLEX     ? 2
                 : opt == KVR_OPTIMIZER_PRIMAL_SIMPLEX ? 1
                                                       : 0;
  const int32_t clean = ip(task, KVR_IPAR_BI_CLEAN_OPTIMIZER);
  if (clean == KVR_OPTIMIZER_DUAL_SIMPLEX)
    p->cleanoptimizer = 2;
  else if (clean == KVR_OPTIMIZER_PRIMAL_SIMPLEX)
    p->cleanoptimizer = 1;
  else if (clean == KVR_OPTIMIZER_FREE || clean == KVR_OPTIMIZER_FREE_SIMPLEX)
    p->cleanoptimizer = 0;
  p->degen = ip(task, KVR_IPAR_SIM_DEGEN);
  switch (ip(task, KVR_IPAR_SIM_REFORMULATION)) {
    case KVR_SIM_REFORMULATION_ON: p->reformulation = 1; break;
    case KVR_SIM_REFORMULATION_OFF: p->reformulation = 2; break;
    case KVR_SIM_REFORMULATION_AGGRESSIVE: p->reformulation = 3; break;
    default: p->reformulation = 0; break;
  }
  const int32_t sc = ip(task, KVR_IPAR_SIM_SCALING);
  if (sc == 0 || sc == 1) p->scaling = sc;
  const int32_t sm = ip(task, KVR_IPAR_SIM_SCALING_METHOD);
  if (sm == 0 || sm == 1) p->scalingmethod = sm;
  p->maximize = kovradat_getobjsense(task) == KVR_OBJECTIVE_SENSE_MAXIMIZE;
  p->savelu = ip(task, KVR_IPAR_SIM_SAVE_LU) == 1;
  p->nonsingular = ip(task, KVR_IPAR_SIM_NON_SINGULAR) == 1;
  // Values outside 0 to 2 are pulled to the nearer end, so 5 becomes 2.
  p->solveform = std::clamp(ip(task, KVR_IPAR_SIM_SOLVE_FORM), 0, 2);
  p->switchoptimizer = ip(task, KVR_IPAR_SIM_SWITCH_OPTIMIZER);
  p->primalrestrictsel = ip(task, KVR_IPAR_SIM_PRIMAL_RESTRICT_SELECTION);
  p->dualrestrictsel = ip(task, KVR_IPAR_SIM_DUAL_RESTRICT_SELECTION);
  p->hotstartsk = ip(task, KVR_IPAR_SIM_HOTSTART) == KVR_SIM_HOTSTART_STATUS_KEYS;
  p->nofactoruse = ip(task, KVR_IPAR_SIM_BASIS_FACTOR_USE) == 0;
  const int32_t dv = ip(task, KVR_IPAR_SIM_EXPLOIT_DUPVEC);
  p->dupvec = dv == KVR_SIM_EXPLOIT_DUPVEC_ON ? 2 : dv == KVR_SIM_EXPLOIT_DUPVEC_FREE ? 1 : 0;
  p->primalphaseone = ip(task, KVR_IPAR_SIM_PRIMAL_PHASEONE_METHOD);
  p->dualphaseone = ip(task, KVR_IPAR_SIM_DUAL_PHASEONE_METHOD);
  // Slot 1 belongs to the primal and slot 2 to the dual simplex, as in selection below and in the
  // counters the progress hook reads.
  p->crash[1] = ip(task, KVR_IPAR_SIM_PRIMAL_CRASH);
  p->crash[2] = ip(task, KVR_IPAR_SIM_DUAL_CRASH);
  p->selection[1] = selection(ip(task, KVR_IPAR_SIM_PRIMAL_SELECTION));
  p->selection[2] = selection(ip(task, KVR_IPAR_SIM_DUAL_SELECTION));
  for (int32_t k = 0; k < 4; ++k) {
    p->maxiter[k] = ip(task, KVR_IPAR_SIM_MAX_ITERATIONS);
    p->maxtime[k] = dp(task, KVR_DPAR_OPTIMIZER_MAX_TIME);
    p->maxsetbacks[k] = ip(task, KVR_IPAR_SIM_MAX_NUM_SETBACKS);
    p->refactorfreq[k] = ip(task, KVR_IPAR_SIM_REFACTOR_FREQ);
    p->tolx[k] = dp(task, KVR_DPAR_BASIS_TOL_X);
    p->tols[k] = dp(task, KVR_DPAR_BASIS_TOL_S);
    p->logfreq[k] = ip(task, KVR_IPAR_LOG_SIM_FREQ);
    p->lutolrelpiv[k] = dp(task, KVR_DPAR_SIM_LU_TOL_REL_PIV);
  }
  p->tolabspiv = dp(task, KVR_DPAR_SIMPLEX_ABS_TOL_PIV);
  p->lowerobjcut = dp(task, KVR_DPAR_LOWER_OBJ_CUT);
  // A lower cut counts as finite only at or above its threshold, an upper cut only at or below its
  // own. With a lower threshold of -100, a cut of -50 counts and one of -200 does not.
  p->lowerobjcutfinite = p->lowerobjcut >= dp(task, KVR_DPAR_LOWER_OBJ_CUT_FINITE_TRH);
  p->upperobjcut = dp(task, KVR_DPAR_UPPER_OBJ_CUT);
  p->upperobjcutfinite = p->upperobjcut <= dp(task, KVR_DPAR_UPPER_OBJ_CUT_FINITE_TRH);
  p->presolveuse = ip(task, KVR_IPAR_PRESOLVE_USE);
  p->lindepuse = ip(task, KVR_IPAR_PRESOLVE_LINDEP_USE) != 0;
  p->lindepabsworktrh = ip(task, KVR_IPAR_PRESOLVE_LINDEP_ABS_WORK_TRH);
  p->lindeprelworktrh = ip(task, KVR_IPAR_PRESOLVE_LINDEP_REL_WORK_TRH);
  p->eliminatormaxfill = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_FILL);
  p->eliminatormaxnumtries = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_NUM_TRIES);
  p->maxnumreductions = ip(task, KVR_IPAR_PRESOLVE_MAX_NUM_REDUCTIONS);
  p->presolvetolx = dp(task, KVR_DPAR_PRESOLVE_TOL_X);
  p->presolvetols = dp(task, KVR_DPAR_PRESOLVE_TOL_S);
  p->presolvetolabslindep = dp(task, KVR_DPAR_PRESOLVE_TOL_ABS_LINDEP);
  p->presolvetolrellindep = dp(task, KVR_DPAR_PRESOLVE_TOL_REL_LINDEP);
  p->timinglevel = ip(task, KVR_IPAR_TIMING_LEVEL);
  p->loglevel = 0;
  p->presolveloglevel = 0;
}

void negate(int32_t n, double *x) {
  for (int32_t k = 0; k < n; ++k) x[k] = -x[k];
}

// The basic solution's duals change sign with the objective.
void negateduals(kvrtaskt *task, int32_t m, int32_t n) {
  // Covers the constraint duals, of length m, and the variable bound duals, of length n, of the
  // basic solution only. Calling it twice restores the values, so a call before the solve needs
  // its counterpart afterwards.
  solblock &s = task->sols;
  const int32_t w = KVR_SOL_BAS;
  for (double *a : {s.y[w], s.slc[w], s.suc[w]}) negate(m, a);
  for (double *a : {s.slx[w], s.sux[w]}) negate(n, a);
}

}  // namespace

// Presolve and setup events store their statistics and return at once, without a time. Events that
// break out of the switch go on to the shared part, which reads the clock and refreshes times and
// iteration figures. Events without a case are passed on unchanged. On every path the answer of
// kovralog_optimizerprogress goes back to the simplex.
int32_t kovrasim_progresscb(sysenv *sys, void *handle, int32_t event, simplex_info *info) {
  auto *ctx = static_cast<SimContext *>(handle);
  kvrtaskt *task = ctx->task;
  switch (event) {
    case KOVRALOG_EV_END_ELIMINATOR:
    case KOVRALOG_EV_END_LINDEP:
    case KOVRALOG_EV_UPDATE_PRESOLVE:
    case KOVRALOG_EV_END_PRESOLVE:
      kovralog_putpresolvestats(task, &info->presolvestats);
      return kovralog_optimizerprogress(task, event, nullptr);
    case KOVRALOG_EV_END_PRIMAL_SETUP:
      kovrainfo_putiinf(task, KVR_IINF_SIM_PRIMAL_HOTSTART, info->inithotstart[1]);
      kovrainfo_putiinf(task, KVR_IINF_SIM_PRIMAL_HOTSTART_LU, info->initlufactored[1]);
      kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_HOTSTART_NUM_BASICS,
                         info->initbasnum[1]);
      kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_HOTSTART_BASIS_RANK,
                         info->initbasrank[1]);
      return kovralog_optimizerprogress(task, event, nullptr);
    case KOVRALOG_EV_END_DUAL_SETUP:
      kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_HOTSTART, info->inithotstart[2]);
      kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_HOTSTART_LU, info->initlufactored[2]);
      kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_DUAL_HOTSTART_NUM_BASICS,
                         info->initbasnum[2]);
      kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_DUAL_HOTSTART_BASIS_RANK,
                         info->initbasrank[2]);
      return kovralog_optimizerprogress(task, event, nullptr);
    case KOVRALOG_EV_BEGIN_PRIMAL_SIMPLEX:
    case KOVRALOG_EV_BEGIN_DUAL_SIMPLEX:
      kovrainfo_putiinf(task, KVR_IINF_SIM_NUMCON, info->sizes[2]);
      kovrainfo_putiinf(task, KVR_IINF_SIM_NUMVAR, info->sizes[3]);
      break;
    case KOVRALOG_EV_END_SIMPLEX:
    case KOVRALOG_EV_BEGIN_PRIMAL_SETUP:
    case KOVRALOG_EV_UPDATE_PRIMAL_SIMPLEX:
    case KOVRALOG_EV_END_PRIMAL_SIMPLEX:
    case KOVRALOG_EV_UPDATE_DUAL_SIMPLEX:
    case KOVRALOG_EV_END_DUAL_SIMPLEX:
      break;
    default:
      return kovralog_optimizerprogress(task, event, nullptr);
  }
  double now = 0.0;
  sysenv_gettime(sys, &now);
  // Only ever sets the item to 1; the 0 comes from the reset at the start of kovrasim_optimize.
  if (info->dualized) kovrainfo_putiinf(task, KVR_IINF_SIM_SOLVE_DUAL, 1);
  // The simplex works on the negated objective of a maximization, so a value of -12 there is
  // stored as 12.
  const double s = kovradat_getobjsense(task) == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  if (event == KOVRALOG_EV_UPDATE_PRIMAL_SIMPLEX || event == KOVRALOG_EV_END_PRIMAL_SIMPLEX) {
    kovrainfo_putdinf(task, KVR_DINF_SIM_OBJ, info->primobj * s);
    kovrainfo_putdinf(task, KVR_DINF_SIM_FEAS, info->primfeas);
    kovrainfo_putiinf(task, KVR_IINF_SIM_PRIMAL_ITER, info->kindcount[1].iter);
    kovrainfo_putiinf(task, KVR_IINF_SIM_PRIMAL_DEG_ITER, info->kindcount[1].degiter);
    kovrainfo_putiinf(task, KVR_IINF_SIM_PRIMAL_INF_ITER, info->kindcount[1].infiter);
    // Counts from the start of the primal simplex, while KVR_DINF_SIM_TIME below counts from the
    // start of the driver. With a driver start of 10.0, a primal start of 10.5 and now at 12.0,
    // the two are 1.5 and 2.0.
    kovrainfo_putdinf(task, KVR_DINF_SIM_PRIMAL_TIME, now - info->kindstart[1]);
    kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_OBJ, info->primobj * s);
    kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_FEAS, info->primfeas);
    kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_NUM_SETBACKS,
                       info->kindcount[1].setbacks);
  } else if (event == KOVRALOG_EV_UPDATE_DUAL_SIMPLEX ||
             event == KOVRALOG_EV_END_DUAL_SIMPLEX) {
    kovrainfo_putdinf(task, KVR_DINF_SIM_OBJ, info->dualobj * s);
    kovrainfo_putdinf(task, KVR_DINF_SIM_FEAS, info->dualfeas);
    kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_ITER, info->kindcount[2].iter);
    kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_DEG_ITER, info->kindcount[2].degiter);
    kovrainfo_putiinf(task, KVR_IINF_SIM_DUAL_INF_ITER, info->kindcount[2].infiter);
    kovrainfo_putdinf(task, KVR_DINF_SIM_DUAL_TIME, now - info->kindstart[2]);
    kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_DUAL_OBJ, info->dualobj * s);
    kovrainfo_putdstat(task, KVR_DINF_PRIVATE_SIMPLEX_DUAL_FEAS, info->dualfeas);
    kovrainfo_putistat(task, KVR_IINF_PRIVATE_SIMPLEX_DUAL_NUM_SETBACKS,
                       info->kindcount[2].setbacks);
  }
  kovrainfo_putdinf(task, KVR_DINF_SIM_TIME, now - *ctx->start);
  return kovralog_optimizerprogress(task, event, &now);
}

KVRrescode_enum kovrasim_optimize(kvrtaskt *task) {
  sysenv *sys = task->sys;
  double start = 0.0;
  sysenv_gettime(sys, &start);
  // The hook writes the primal or dual figures only when that simplex reports, so without this
  // reset a run that uses just one of them would still show the other's figures from an earlier
  // run.
  for (int32_t k : {KVR_DINF_OPTIMIZER_TIME, KVR_DINF_SIM_TIME, KVR_DINF_SIM_OBJ,
                    KVR_DINF_SIM_FEAS, KVR_DINF_SIM_PRIMAL_TIME, KVR_DINF_SIM_DUAL_TIME})
    kovrainfo_putdinf(task, k, 0.0);
  for (int32_t k : {KVR_IINF_SIM_PRIMAL_ITER, KVR_IINF_SIM_PRIMAL_DEG_ITER,
                    KVR_IINF_SIM_PRIMAL_INF_ITER, KVR_IINF_SIM_DUAL_ITER,
                    KVR_IINF_SIM_DUAL_DEG_ITER, KVR_IINF_SIM_DUAL_INF_ITER,
                    KVR_IINF_SIM_SOLVE_DUAL})
    kovrainfo_putiinf(task, k, 0);
  for (int32_t k : {KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_OBJ, KVR_DINF_PRIVATE_SIMPLEX_PRIMAL_FEAS,
                    KVR_DINF_PRIVATE_SIMPLEX_DUAL_OBJ, KVR_DINF_PRIVATE_SIMPLEX_DUAL_FEAS})
    kovrainfo_putdstat(task, k, 0.0);
  for (int32_t k : {KVR_IINF_PRIVATE_SIMPLEX_PRIMAL_NUM_SETBACKS,
                    KVR_IINF_PRIVATE_SIMPLEX_DUAL_NUM_SETBACKS})
    kovrainfo_putistat(task, k, 0);
  if (ip(task, KVR_IPAR_REMOVE_UNUSED_SOLUTIONS) != 0) {
    kovrasol_delete(task, KVR_SOL_ITR);
    kovrasol_delete(task, KVR_SOL_ITG);
  }
  simplex_info info;
  simplex_resetinfo(sys, &info);
  simplex_setseed(&info, ip(task, KVR_IPAR_SIM_SEED));
  simplex_param param;
  simparam(task, &param);

  taskdata &d = task->data;
  const int32_t m = d.numcon, n = d.numvar;
  const int32_t w = KVR_SOL_BAS;
  // Taken before kovrasol_alloc is called. It decides whether a hot start is possible, and at the
  // end whether a solution allocated here is deleted again.
  const bool existed = kovrasol_isdefined(task, w) != 0;
  KVRrescode_enum r = KVR_RES_OK;
  if (!existed) {
    r = kovrasol_alloc(task, w);
    if (r != KVR_RES_OK) return r;
  }
  solblock &s = task->sols;
  const int32_t hs = ip(task, KVR_IPAR_SIM_HOTSTART);
  // Hot start code 4 stands for a primal feasible solution or a start from status keys, whatever
  // the solution status; 5 for a dual feasible one; 6 for any other status. Without a hot start
  // the stored basis is dropped, so the run does not begin from it.
  if (hs != KVR_SIM_HOTSTART_NONE && existed) {
    const int32_t st = s.solsta[w];
    param.hotstart = st == KVR_SOL_STA_PRIM_FEAS || hs == KVR_SIM_HOTSTART_STATUS_KEYS ? 4
                     : st == KVR_SOL_STA_DUAL_FEAS                                      ? 5
                                                                                        : 6;
  } else {
    bsimplex_free(&d.basis);
  }

  // The simplex only reads A (paths that change it work on a copy of their
  // own), so it gets the task's store itself when there is one.
  spmat acol{};
  const int32_t sortA = ip(task, KVR_IPAR_AUTO_SORT_A_BEFORE_OPT);
  // Also decides the end of the matrix's life: only one obtained through kovraa_getspmat is given
  // back with kovraa_putspmat below.
  const bool viewed = d.a != nullptr;
  r = viewed ? kovraa_viewspmat(task, sortA, &acol) : kovraa_getspmat(task, sortA, n, &acol);
  if (r != KVR_RES_OK) return r;

  // The simplex minimizes: a maximization runs on negated costs and duals,
  // put back on every way out.
  const bool maximize = param.maximize != 0;
  simplex_problem prob{d.cfix, d.concost, d.c, d.bkc, d.blc, d.buc, d.bkx, d.blx, d.bux};
  if (maximize) {
    // concost and c are changed in the task itself, so until they are turned back the task holds
    // the wrong signs for its stated sense. A maximization with cost 3 runs as a minimization with
    // cost -3. Existing duals are flipped too when a hot start will use them.
    negate(m, d.concost);
    negate(n, d.c);
    prob.cfix = -prob.cfix;
    if (param.hotstart != 0) negateduals(task, m, n);
  }
  // The extra element keeps the size above zero even for a problem without constraints or
  // variables.
  double *roww = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(m) + 1);
  double *colw = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(n) + 1);
  // Sets r instead of returning, so that a failure here still reaches the code below that restores
  // the signs and frees the work arrays.
  if (!roww || !colw) r = rescode_report_err_space(kSrc, __LINE__, task);
  if (r == KVR_RES_OK) r = kovrabas_ensurebasis(task);
  int32_t prosta = 0, solsta = 0;
  bool ran = false;
  if (r == KVR_RES_OK) {
    // Refers to the task's own basic solution, so no copying back is needed after the solve.
    simplex_solution sol{s.skc[w], s.skx[w], s.xc[w], s.xx[w], s.y[w],
                         s.slc[w], s.suc[w], s.slx[w], s.sux[w]};
    SimContext ctx{task, &start};
    simplex_optimize(sys, task->buf0, task->buf1, task->math, &param, &info, m, n, &prob, &acol,
                     nullptr, &prosta, &solsta, &sol, &d.basis, roww, colw, &ctx,
                     kovrasim_progresscb, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
    ran = true;
    r = kovradef_optrescode(kSrc, __LINE__, task, info.resp);
    if (r == KVR_RES_ERR_SPACE) r = rescode_report_err_space(kSrc, __LINE__, task);
    kovrasol_putprosta(task, w, kovrasys_checkprosta(prosta));
    kovrasol_putsolsta(task, w, kovrasys_checksolsta(solsta));
  }
  if (maximize) {
    negate(m, d.concost);
    negate(n, d.c);
    // After a run the duals belong to the negated objective and are flipped in any case. If the
    // simplex never ran, they need it only when a hot start flipped them above; otherwise they
    // were not touched. A dual of -2 from the simplex thus ends as 2.
    if (ran || param.hotstart != 0) negateduals(task, m, n);
  }
  sysenv_free(sys, kSrc, __LINE__, roww);
  sysenv_free(sys, kSrc, __LINE__, colw);
  if (!viewed) kovraa_putspmat(task, &acol);
  // A solution that was there before the call is kept when the simplex never ran; only one
  // allocated here is removed.
  if (!ran && !existed) kovrasol_delete(task, w);
  return r;
}
