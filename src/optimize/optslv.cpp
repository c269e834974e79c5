/*
 * Drives one linear problem from the range check to postsolve, lending the task a working copy of
 * A and giving it back its own matrix at the end. One result code travels through the stages; from
 * the interior point on, a later code replaces it only while it is still 0, so the first failure
 * is the one reported. In between, the stage adapters turn each stage's statistics into the shared
 * record, which is published and handed to the caller's progress function. When the dual form is
 * solved, primal and dual measures change places on entry to the record, so code that reads it
 * must not swap them again.
 */
#include "optimize/optslv.h"

#include <kovra.h>

#include <algorithm>
#include <cstring>

#include "basic/purif.h"
#include "cpub/bufenv.h"
#include "cpub/cstr.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/homslv.h"
#include "math/mathenv.h"
#include "optimize/optbasis.h"
#include "optimize/optdat.h"
#include "optimize/opttask.h"
#include "prslv/postsolv.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

namespace {

const char *const kSrc = "src/optimize/optslv";

double now(sysenv *sys) {
  double t = 0.0;
  sysenv_gettime(sys, &t);
  return t;
}

// What the optimize entry publishes, from the fields of the record.
void publish(optslv_info *s) {
  optslv_ipinfo &p = s->intpnt;
  const homslv_facstats &f = s->ipinfo;
  const double *t = s->ipclocks;
  p.starttime = s->starttime;
  p.solvedual = s->dualized;
  p.numcon = s->sdm;
  p.numvar = s->sdn;
  p.numblo = s->sdnlo;
  p.numbup = s->sdnup;
  p.numbfr = s->sdnfr;
  p.numcone = s->sdnfr > 0 ? 1 : 0;  // the free columns form one cone
  p.numconevar = s->sdnfr;
  // The slot numbers are an agreement with whatever fills these arrays: a shift there would
  // mislabel the figures without any error. Slot 9 of istat is not published.
  p.schurnumdup = f.istat[0];
  p.schurnumblk = f.istat[1];
  p.schurminblkdim = f.istat[2];
  p.schurmaxblkdim = f.istat[3];
  p.factordim = f.istat[4];
  p.factorldim = f.istat[5];
  p.factordimdense = f.istat[6];
  p.orderml_lmaxheight = f.istat[7];
  p.ordergp_lmaxheight = f.istat[8];
  p.gpemployed = f.istat[10];
  p.factornumnzbefore = f.lstat[0];
  p.factornumnz = f.lstat[1];
  p.gpsavednzs = f.lstat[2];
  // Slots 0 and 2 of the work counters are passed over on purpose of numbering only: the target of
  // each copy is fixed by its index, not by its position in this list.
  const workcount *w = s->workcounts;
  workcount_copy(&p.factorflops, &w[1]);
  workcount_copy(&p.hatschurpushflops, &w[3]);
  workcount_copy(&p.hatschurpullflops, &w[4]);
  workcount_copy(&p.sparselflops, &w[5]);
  workcount_copy(&p.mlordersparselflops, &w[6]);
  workcount_copy(&p.gpordersparselflops, &w[7]);
  workcount_copy(&p.gpsavedflops, &w[8]);
  workcount_copy(&p.denselflops, &w[9]);
  workcount_copy(&p.densedotaflops, &w[10]);
  workcount_copy(&p.densedotatdotaflops, &w[11]);
  p.inititertime = t[HOMOPTLP_T_START];
  p.factortime = t[HOMOPTLP_T_FACTOR];
  p.initsearchtime = t[HOMOPTLP_T_EVALUATE];
  p.formsearchtime = t[HOMOPTLP_T_SOLVE];
  p.correctortime = t[HOMOPTLP_T_CORRECTOR];
  // The factor object's timers in the upper slots.
  const double *ft = t + HOMOPTLP_T_FACTORSLOT;
  p.factorsetuptime = ft[0];
  p.factorsetupdetectdensetime = ft[1];
  p.ordertime = ft[2];
  p.setupmlordertime = ft[3];
  p.setupgpordertime = ft[4];
  p.setupgporderposttime = ft[5];
  p.schurtime = ft[6];
  p.hatschurpushtime = ft[7];
  p.hatschurpulltime = ft[8];
  p.sparseltime = ft[9];
  p.denseltime = ft[10];
  p.densedotatime = ft[11];
  p.densedotatdotatime = ft[12];
  p.solvetime = ft[13];
  p.iter = s->iter;
  // Objectives and feasibilities were already exchanged for a dual run by optslv_copyintpntres, so
  // they are copied straight across.
  p.primalobj = s->pobj;
  p.dualobj = s->dobj;
  p.primalfeas = s->measures[OPTSLV_MSR_PFEAS];
  p.dualfeas = s->measures[OPTSLV_MSR_DFEAS];
  p.optstatus = s->measures[OPTSLV_MSR_OPTSTATUS];
  p.gfeas = s->measures[OPTSLV_MSR_GFEAS];
  p.mu = s->measures[OPTSLV_MSR_MU];
}

// Publishing happens only when there is a progress function to read the result; without one,
// intpnt is not refreshed here. With withinfo false the function receives a null record.
int32_t call(const optslv_hook *h, int32_t code, bool withinfo) {
  if (!h || !h->progress) return 0;
  if (withinfo) publish(h->slvi);
  return h->progress(h->handle, code, withinfo ? h->slvi : nullptr);
}

// Defaults go in first, so a presolve setting that is not assigned below keeps its default value.
void presolveparam(const optslv_param *p, prslv_param *pp) {
  prslv_defaultparam(pp);
  pp->loglevel = p->presolvelog;
  pp->timinglevel = p->timinglevel;
  pp->presolveuse = p->presolveuse;
  pp->maxnumreductions = p->maxnumreductions;
  pp->lindepuse = p->lindepuse;
  pp->lindepabsworktrh = p->lindepabswork;
  pp->lindeprelworktrh = p->lindeprelwork;
  pp->elimmaxnumtries = p->elimmaxtries;
  pp->elimmaxfill = p->elimmaxfill;
  pp->tolx = p->prtolx;
  pp->tols = p->prtols;
  pp->tolpert = p->prtolperturb;
  pp->tolaij = p->prtoltrunc;
  pp->tolabslindep = p->prtolabslindep;
  pp->tolrellindep = p->prtolrellindep;
  pp->tolpiv = p->prc1;
  pp->tolpivrel = p->prc2;
}

// The form being solved affects just two fields, the early end and the objective scale; the rest
// is a plain transfer over the defaults. The bimode read here may have been cleared by
// optslv_optimize in its own copy of the settings.
void intpntparam(const optslv_param *p, int32_t dual, homslv_param *h) {
  homoptlp_defaultparam(h);
  cstr_copybounded(HOMSLV_NAMELEN, h->name, p->statname);
  h->maxiter = p->ipmaxiter;
  h->loglevel = p->iploglevel;
  h->timing = p->timinglevel;
  h->numthreads = p->numthreads;
  h->order = p->iporder;
  h->offcoltrh = p->ipoffcoltrh;
  h->scaling = p->ipscaling;
  h->ipc2 = p->ipc2;
  h->ipc3 = p->ipc3;
  h->tolrpf = p->iptolpfeas;
  h->tolrdf = p->iptoldfeas;
  h->ipc4 = p->ipc4;
  h->tolrgap = p->iptolrelgap;
  h->tolmured = p->iptolmured;
  h->betal = p->iptolpath;
  h->tolinfeas = p->iptolinfeas;
  h->ipc5 = p->ipc5;
  h->minstep = p->iptolstepsize;
  // Kind 2 makes the loop start from the point it is handed, and the flow
  // hands it none (the driver's zeros give NaN at once), so a constant start
  // asked through the settings takes the computed point.
  h->sptype = p->ipstartingpoint == 2 ? 0 : p->ipstartingpoint;
  h->tolpsafe = p->iptolpsafe;
  h->toldsafe = p->iptoldsafe;
  h->spgam = p->ipc8;
  h->gammafac = p->ipc6;
  h->ipc7 = p->ipc7;
  h->stepfactor = p->iptolrelstep;
  h->diffstep = p->ipdiffstep;
  h->stallregu = p->ipregularization;
  h->maxncorpar = p->ipmaxnumcor;
  h->betanb = p->ipc9;
  h->ipc10 = p->ipc10;
  // The early end for basis identification stalls the dual form on some
  // problems (share1b): there the interior point runs to its own end.
  h->fastterm = p->bimode != 0 && !dual;
  h->fastratio = p->ipc11;
  h->tolrtigh = p->ipc13;
  h->ipc12 = p->ipc12;
  h->ipc14 = p->ipc14;
  // The sign turns for the dual form, which goes together with optslv_copyintpntres exchanging the
  // two objectives without negating them.
  h->objscale = dual ? -1.0 : 1.0;
}

// Whether basis identification runs after the interior point's result r
// with problem status p and solution status s, by the basis mode.
bool runsbi(const optslv_param *param, int32_t r, int32_t p, int32_t s) {
  // Statuses the identification can start from: optimal or unknown, or one
  // of the infeasibilities.
  if (p != 0 && p != 1 && p != 4 && p != 5 && p != 6) return false;
  const bool cert = s == KVR_SOL_STA_PRIM_INFEAS_CER || s == KVR_SOL_STA_DUAL_INFEAS_CER;
  // Results 5 and 6 rule identification out in every mode. As an example of the differences, r = 4
  // with biignoremaxiter at 0 lets KVR_BI_ALWAYS and KVR_BI_IF_FEASIBLE go ahead, while
  // KVR_BI_NO_ERROR declines.
  switch (param->bimode) {
    case KVR_BI_ALWAYS: return r != 1 && r != 5 && r != 6;
    case KVR_BI_NO_ERROR:
      return r == 0 || (r == 8 && param->biignorenumerr != 0) ||
             (r == 4 && param->biignoremaxiter != 0);
    // A certificate blocks this mode only together with r = 0; after another admitted result the
    // solution status is not considered.
    case KVR_BI_IF_FEASIBLE: return r != 5 && r != 6 && !(r == 0 && cert);
    case KVR_BI_RESERVERED: return r != 5 && r != 6;
    default: return false;
  }
}

// A basis has exactly one basic key per row.
bool basiccount(const opttask *task, const optsol *bas) {
  // Row and column keys are counted together against the number of rows: with 3 rows, one basic
  // row key and two basic column keys pass, while three basic columns and one basic row key give 4
  // and fail.
  int32_t k = 0;
  for (int32_t i = 0; i < task->numcon; ++i) k += bas->skc[i] == KVR_SK_BAS;
  for (int32_t j = 0; j < task->numvar; ++j) k += bas->skx[j] == KVR_SK_BAS;
  return k == task->numcon;
}

}  // namespace

// Serves both the interior point's events and its final result, so each call overwrites the
// previous snapshot. The flow's resp set here is provisional until optslv_optimize stores the
// final one; ipresp keeps the interior point's own answer.
void optslv_copyintpntres(sysenv *sys, optslv_info *s, const homslv_result *r) {
  if (!r) return;
  sysenv_assert(sys, kSrc, __LINE__, r->resp >= 0 && r->resp < 37);
  s->resp = s->ipresp = r->resp;
  std::copy(r->times, r->times + 4, s->iptimes);
  s->prosta = r->prosta;
  s->solsta = r->solsta;
  s->iter = r->iter;
  // The flag comes from the record, not from the result, so it must be set before the interior
  // point starts. In a dual run, r->pobj = 5.0 and r->dobj = 4.9 are stored as dobj = 5.0 and pobj
  // = 4.9. The status measure, gfeas and mu are taken unchanged in both forms.
  const bool d = s->dualized != 0;
  s->pobj = d ? r->dobj : r->pobj;
  s->dobj = d ? r->pobj : r->dobj;
  s->measures[OPTSLV_MSR_PFEAS] = d ? r->dfeas : r->pfeas;
  s->measures[OPTSLV_MSR_DFEAS] = d ? r->pfeas : r->dfeas;
  s->measures[OPTSLV_MSR_OPTSTATUS] = r->dtstatus;
  s->measures[OPTSLV_MSR_GFEAS] = r->gfeas;
  s->measures[OPTSLV_MSR_MU] = r->mu;
  s->ipstat1 = r->ncount1;
  s->ipstat2 = r->ncount2;
  s->sdm = r->dims[0];
  s->sdn = r->dims[1];
  s->sdnlo = r->dims[2];
  s->sdnup = r->dims[3];
  s->sdnfr = r->dims[4];
  for (int32_t k = 0; k < HOMSLV_NUMWORK; ++k) workcount_copy(&s->workcounts[k], &r->workcounts[k]);
  s->ipinfo = r->facstats;
  std::copy(r->timers, r->timers + HOMOPTLP_NUMTIMERS, s->ipclocks);
  s->reserved = 0;
}

int32_t optslv_presolvecb(void *hook, int32_t code, prslv_stats *stats) {
  auto *h = static_cast<optslv_hook *>(hook);
  if (!h || !h->progress) return 0;
  // Only these three codes bring the presolve summary with them; at other codes, or without
  // statistics, the progress function gets a null record.
  const bool with = stats && (code == 30 || code == 33 || code == 36);
  if (with) prslv_summary(stats, &h->slvi->intpnt.presolve);
  return call(h, code, with);
}

int32_t optslv_intpntcb(void *hook, int32_t code, homslv_result *result) {
  auto *h = static_cast<optslv_hook *>(hook);
  if (!h || !h->progress) return 0;
  // A null result leaves the record as it was, and the progress function is then given a null
  // record too.
  optslv_copyintpntres(h->sys, h->slvi, result);
  return call(h, code, result != nullptr);
}

// Fields filled under a condition keep their earlier values on other events, so the same stats
// object has to be used for the whole stage. The start field is not touched here.
void optslv_copybiinfo(optslv_bistats *stats, const purif_info *p, int32_t code,
                       int32_t dualflag) {
  bi_info &b = *stats;
  b.primaliter = p->priter;
  b.dualiter = p->duiter;
  b.cleanprimaliter = p->cliterp;
  b.cleanprimaldegiter = p->cldegp;
  b.cleandualiter = p->cliterd;
  b.cleandualdegiter = p->cldegd;
  b.initbasiscond = p->condest;
  b.primalstart = p->prtstart;
  b.primalend = p->prtend;
  b.dualstart = p->dutstart;
  b.dualend = p->dutend;
  b.cleanstart = p->cltstart;
  b.cleanend = p->cltend;
  // The clean step's simplex stamps only on the events of its own phase.
  if (code == PURIF_EV_CLEANPRIMALSTART || code == PURIF_EV_CLEANPRIMALEND) {
    b.cleanprimalstart = p->clptstart;
    b.cleanprimalend = p->clptend;
  }
  if (code == PURIF_EV_CLEANDUALSTART || code == PURIF_EV_CLEANDUALEND) {
    b.cleandualstart = p->cldtstart;
    b.cleandualend = p->cldtend;
  }
  b.crashtime = p->tcrash;
  b.purifynumrow = p->iinf[PURIF_IINF_NROW];
  b.purifypnumnullrow = p->iinf[PURIF_IINF_PNULLROWS];
  b.purifypnumsingletoncol = p->iinf[PURIF_IINF_PSINGLETONCOLS];
  b.crashl11numrow = p->iinf[PURIF_IINF_L11ROWS];
  b.crashl22numrow = p->iinf[PURIF_IINF_L22ROWS];
  b.crashl33numrow = p->iinf[PURIF_IINF_L33ROWS];
  b.crashl33numcol = p->iinf[PURIF_IINF_L33COLS];
  b.crashsingularity = p->iinf[PURIF_IINF_SINGULARITY];
  // The primal phase's measures and the dual check's, from the end of the
  // primal phase on; of the problem as posed when the dual is solved.
  if (code == PURIF_EV_PRIMALEND || code == PURIF_EV_END) {
    // These pointers are destinations: with dualflag set, p->probj lands in b.dualobj and p->prmax
    // in b.dualfeas, and the assignments below need no second version.
    double *po = &b.primalobj, *pf = &b.primalfeas, *dob = &b.dualobj, *df = &b.dualfeas;
    if (dualflag) std::swap(po, dob), std::swap(pf, df);
    b.hasprimal = b.hasdual = 1;
    *po = p->probj;
    *pf = p->prmax;
    *dob = p->duobj;
    *df = p->dumax;
  }
}

int32_t optslv_bicb(void *bihook, int32_t code, purif_info *p) {
  auto *h = static_cast<optslv_bihook *>(bihook);
  // Returning before the copy means these two events do not refresh the record either; the end
  // case of optslv_copybiinfo is therefore reached only by calling that function directly.
  if (code == PURIF_EV_START || code == PURIF_EV_END) return 0;
  if (!h || !h->event) return 0;
  optslv_copybiinfo(h->stats, p, code, h->dualflag);
  return h->event(h->handle, code, h->stats);
}

int32_t optslv_checkmathres(sysenv *sys, int32_t code) {
  if (code == 0 || code == 1) return code;
  sysenv_assert(sys, kSrc, __LINE__, 0);
  return 0;
}

// The outcome is left in slvi->resp; the return value is only the answer to the last progress
// call. itrsol is required, since its status steers the flow, while bassol may be null. The task's
// acol, arow and cfix are changed on the way, and both matrix pointers are put back before the
// end.
int32_t optslv_optimize(const optslv_param *param, opttask *task, optsol *itrsol,
                        optslv_info *slvi, optsol *bassol, void *prarg1, void *prarg2,
                        optslv_progressfn progress, void *progresshandle, optslv_eventfn event,
                        void *eventhandle) {
  sysenv *sys = task->sys;
  const int32_t m = task->numcon, n = task->numvar;
  optslv_hook hook{sys, 0, slvi, progress, progresshandle};
  slvi->starttime = now(sys);
  // This event goes out directly with a null record, because the record has not been reset yet.
  if (progress) progress(progresshandle, 0, nullptr);

  // Not everything is reset here: ipmran and ipresp, for example, rely on the caller having
  // cleared the record.
  slvi->resp = slvi->iter = 0;
  slvi->pobj = slvi->dobj = 0.0;
  slvi->ipstat1 = slvi->ipstat2 = slvi->dualized = 0;
  slvi->sdm = slvi->sdn = slvi->sdnlo = slvi->sdnup = slvi->sdnfr = 0;
  slvi->reserved = 0;
  slvi->presolved = slvi->basisfound = slvi->biresp = 0;
  // The copy of an interior-point result writes the first five of the 13 measures, so the other
  // eight stay at -1.0 in this flow.
  std::fill(slvi->measures, slvi->measures + OPTSLV_NUMMSR, -1.0);
  for (workcount &w : slvi->workcounts) workcount_init(&w);
  slvi->ipinfo = homslv_facstats{};
  std::fill(slvi->ipclocks, slvi->ipclocks + HOMOPTLP_NUMTIMERS, 0.0);
  for (optsol *s : {itrsol, bassol})
    if (s) s->prosta = s->solsta = 0;

  prslv_ctx *ctx = nullptr;
  prslv_param pp{};
  // Postsolve needs a solution of the presolved problem: from presolve when it
  // settled the problem, else from a standard form that was built.
  bool presolved = false, settled = false, formbuilt = false;
  spmat *own = task->acol, *work = nullptr;
  int32_t resp = optdat_checkranges(param, task, itrsol, bassol);
  // The status was zeroed above, so a nonzero value now means that the range check settled the
  // problem. No working copy is made then, and control falls through to the final report.
  const bool inverted = itrsol->prosta != 0;
  // Presolve and the standard form work on a copy of A with room to grow:
  // presolve within all but m entries of it, the slack columns in the rest.
  const int64_t nnz = spmat_getnnz(own);
  if (resp == 0 && !inverted) {
    // With m = 50 and nnz = 300 this asks for 300 + 50 + 100 = 450 entries; if the pool has just
    // that size, presolve is held to 400 of them. A failed clone leaves work null, which skips all
    // the stages.
    work = spmat_clone(own, nnz + m + nnz / 3);
    if (!work) resp = 1;
  }
  if (work) {
    task->acol = work;
    const int64_t full = spmat_getpoolsize(work);
    if (!spmat_setmaxsze(work, full - m))
      sysenv_fatal(sys, kSrc, __LINE__, "Could not set max sze");
    prslv_sol px{};
    if (param->presolveuse != 0) {
      ctx = prslv_create(sys, task->buf, task->buf2, task->menv, m, n);
      if (!ctx) resp = 1;
    }
    if (ctx) {
      slvi->presolved = 1;
      presolveparam(param, &pp);
      // The context gets the task's own bound and objective arrays, not copies; only the matrix is
      // a working copy. The fixed objective term is a plain number, so it has to be carried back
      // by hand after the calls that may change it.
      ctx->numcon = m;
      ctx->numvar = n;
      ctx->cc = task->cc;
      ctx->cx = task->c;
      ctx->cfix = task->cfix;
      ctx->acol = work;
      ctx->bkc = task->bkc;
      ctx->blc = task->blc;
      ctx->buc = task->buc;
      ctx->bkx = task->bkx;
      ctx->blx = task->blx;
      ctx->bux = task->bux;
      // px lends presolve the arrays of itrsol and bassol, so what is written through it needs no
      // copying. The statuses live in px itself and are taken over further down.
      px.hassol = 1;
      px.skc = itrsol->skc;
      px.skx = itrsol->skx;
      px.xc = itrsol->xc;
      px.xx = itrsol->xx;
      px.y = itrsol->y;
      px.slc = itrsol->slc;
      px.suc = itrsol->suc;
      px.slx = itrsol->slx;
      px.sux = itrsol->sux;
      if (bassol) {
        px.hasbas = 1;
        px.bskc = bassol->skc;
        px.bskx = bassol->skx;
        px.bxc = bassol->xc;
        px.bxx = bassol->xx;
        px.by = bassol->y;
        px.bslc = bassol->slc;
        px.bsuc = bassol->suc;
        px.bslx = bassol->slx;
        px.bsux = bassol->sux;
      }
      resp = reduce_presolve(&pp, ctx, &px, &slvi->prstats, &hook, optslv_presolvecb, prarg1,
                             prarg2, nullptr, nullptr);
      task->cfix = ctx->cfix;
      presolved = true;
    }
    // The limit has to be lifted before the standard form is built, or the m entries held back
    // would stay out of reach of its slack columns.
    if (!spmat_setmaxsze(work, full))
      sysenv_fatal(sys, kSrc, __LINE__, "Coul not reset acol maxsze");
    if (resp == PRSLV_RES_REDUCTIONLIMIT) {
      // Presolve stopped at the reduction limit with its clean-up of the
      // matrix done: the problem is solved as posed instead, on a new copy.
      unreduce_release(&pp, ctx);
      // Read after the release, which may still change it, and before the free, after which the
      // context is gone.
      task->cfix = ctx->cfix;
      prslv_free(&ctx);
      presolved = false;
      slvi->presolved = 0;
      spmat_free(&work);
      work = spmat_clone(own, nnz + m + nnz / 3);
      // The old copy has just been freed, so acol must not keep pointing at it. If the new clone
      // fails, the task falls back on its own matrix, and the null work keeps the solving branch
      // from running.
      task->acol = work ? work : own;
      resp = work ? 0 : 1;
    }

    if (resp < 2 && param->runopt != 0 && presolved) {
      itrsol->prosta = px.prosta;
      itrsol->solsta = px.solsta;
      if (bassol) {
        bassol->prosta = px.bprosta;
        bassol->solsta = px.bsolsta;
      }
      // When presolve has settled the problem no standard form is built, and postsolve starts from
      // the solution presolve gave.
      settled = slvi->prstats.prosta != 0;
      // A problem presolve settles has its basis from presolve.
      if (settled && bassol) slvi->basisfound = 1;
    }
    if (resp < 2 && param->runopt != 0 && !settled && work) {
      // The task's row copy belongs to the matrix as posed, while the form needs the rows of the
      // presolved one. The old pointer is kept aside and put back once the temporary transpose has
      // been freed.
      spmat *oldarow = task->arow, *arow = nullptr;
      if (!spmat_transpose(work, nullptr, 0, 0, &arow)) {
        resp = 1;
      } else {
        task->arow = arow;
        odat *od = nullptr;
        resp = optdat_create(param, task, itrsol, bassol, &od);
        // Must be set before the interior point runs: its event adapter reads this flag to decide
        // whether the measures change places.
        slvi->dualized = od ? od->isdual : 0;
        hook.dualflag = slvi->dualized;
        // The interior point's row permutation: the dual form can have more
        // rows than the problem.
        int32_t *wbuf = nullptr;
        formbuilt = resp == 0;
        // Building the form can itself write a status, such as a dual infeasibility found on the
        // way. There is then nothing to iterate on and wbuf stays null, but formbuilt remains
        // true, so postsolve still carries the result back to the posed problem.
        if (formbuilt && itrsol->prosta == 0) {
          slvi->sdm = od->rnumcon;
          slvi->sdn = od->rnumvar;
          wbuf = static_cast<int32_t *>(
              bufenv_getbuf(kSrc, __LINE__, task->buf,
                            static_cast<size_t>(std::max(m, od->rnumcon)) * sizeof(int32_t)));
          if (!wbuf) resp = 1;
        }
        if (wbuf) {
          // Basis identification needs a basis undo for every presolve
          // reduction; the interior point ends early for it only when it
          // may run.
          const bool basisable =
              bassol && param->bimode != 0 && (!ctx || postsolv_basisundoable(ctx));
          // The mode is cleared in a copy because intpntparam derives the early end from it;
          // runsbi goes on reading the caller's settings.
          optslv_param ipparam = *param;
          if (!basisable) ipparam.bimode = 0;
          homslv_param hp{};
          intpntparam(&ipparam, od->isdual, &hp);
          homslv_result hres{};
          // The LP interior point answers its small dense calls itself, so
          // that a small LP never opens the BLAS.
          mathenv lpmenv = *task->menv;
          lpmenv.smallforms = 1;
          homslv_solve(sys, task->buf, task->buf2, task->pool, &lpmenv, &hp, od->cfix,
                       od->rnumcon, od->rnumvar, od->nblo, od->nbup, od->nfr, od->varidx, od->c,
                       od->acol, od->arow, od->b, od->bu, od->skx, od->skz, od->x, od->xu, od->y,
                       od->yu, od->z, od->zu, &hres, wbuf, &hook, optslv_intpntcb);
          slvi->ipmran = 1;
          // Copied here as well as in the event adapter, since that adapter does nothing when no
          // progress function is installed.
          optslv_copyintpntres(sys, slvi, &hres);
          resp = hres.resp;
          itrsol->prosta = hres.prosta;
          itrsol->solsta = hres.solsta;
          int32_t *basrows = nullptr, nbasrow = 0;
          if (basisable && runsbi(param, resp, hres.prosta, hres.solsta)) {
            optslv_bistats stats{};
            int32_t bp = 0, bs = 0;
            const int32_t b =
                optbasis_identify(param, task, od, hres.prosta, hook.dualflag, &stats, event,
                                  eventhandle, &bp, &bs, &basrows, &nbasrow);
            // biresp keeps identification's own answer even when resp does not take it. If the
            // interior point ended with 4 and identification with 0, resp stays 4 while basisfound
            // becomes 1, and the basis is still mapped back.
            slvi->biresp = b;
            slvi->basisfound = b == 0;
            if (resp == 0) resp = b;
            bassol->prosta = bp;
            bassol->solsta = bs;
          }
          int32_t g = 0;
          if (slvi->basisfound) {
            g = optdat_getsolution(task, od, itrsol, bassol, nbasrow, basrows);
          } else {
            // Identification may have written statuses although it failed, so they are cleared,
            // and the mapping below is told that there is no basic solution.
            if (bassol) bassol->prosta = bassol->solsta = 0;
            g = optdat_getsolution(task, od, itrsol, nullptr, 0, nullptr);
          }
          if (resp == 0) resp = g;
          // The row list comes from identification and belongs to this function; the mapping above
          // was its last reader.
          sysenv_free(sys, kSrc, __LINE__, basrows);
          bufenv_releasebuf(kSrc, __LINE__, task->buf, reinterpret_cast<void **>(&wbuf));
        } else {
          // Whatever was built of the form is undone; no solution comes from it.
          const int32_t g = optdat_getsolution(task, od, nullptr, nullptr, 0, nullptr);
          if (resp == 0) resp = g;
        }
        // The form can go only now, since both mapping branches above work from it.
        optdat_free(&od);
        spmat_free(&task->arow);
      }
      task->arow = oldarow;
    }
    if (ctx) {
      if (presolved && (settled || formbuilt)) {
        const int32_t ps = postsolv_solution(
            &pp, ctx, &slvi->prstats, &itrsol->prosta, &itrsol->solsta, itrsol->skc, itrsol->skx,
            nullptr, nullptr, itrsol->xc, itrsol->xx, itrsol->y, nullptr, nullptr, itrsol->slc,
            itrsol->suc, itrsol->slx, itrsol->sux);
        if (resp == 0) resp = ps;
        // The basis comes either from presolve, when that settled the problem, or from
        // identification; in both cases it is still a basis of the presolved problem at this
        // point.
        if (bassol && slvi->basisfound) {
          const int32_t pb = postsolv_basis(&pp, ctx, &slvi->prstats, bassol->solsta, bassol->skc,
                                            bassol->skx, bassol->xc, bassol->xx, bassol->y,
                                            bassol->slc, bassol->suc, bassol->slx, bassol->sux);
          // A failed basis postsolve leaves its arrays as they are but takes away the status, so
          // that they do not pass for a solved basis. The interior solution keeps its own status.
          if (pb != 0) bassol->solsta = KVR_SOL_STA_UNKNOWN;
          if (resp == 0) resp = pb;
        }
      }
      // The release also runs when nothing was postsolved, for instance after the form could not
      // be built, and the fixed term is again read between release and free.
      unreduce_release(&pp, ctx);
      task->cfix = ctx->cfix;
      prslv_free(&ctx);
    }
    spmat_free(&work);
    // The working copy is gone, so the task must point at its own matrix again before anyone else
    // reads it.
    task->acol = own;
  }
  // A basic solution without a basis is not one: no simplex may start from it.
  if (bassol && slvi->basisfound && !basiccount(task, bassol)) {
    bassol->solsta = KVR_SOL_STA_UNKNOWN;
    if (resp == 0) resp = 20;
  }
  slvi->endtime = now(sys);
  // The accepted range, 0 to 36, is the one optslv_copyintpntres asserts for the interior point's
  // result.
  if (resp < 0 || resp > 36) sysenv_fatal(sys, kSrc, __LINE__, "slvi->resp: %d\n", resp);
  slvi->resp = resp;
  // Sent last, with the end time and final result already stored, so that the progress function
  // sees the finished record.
  return call(&hook, 3, true);
}
