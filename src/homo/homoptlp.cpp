#include "homo/homoptlp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "homo/homoptlpdir.h"
#include "homo/homoptlpeval.h"
#include "homo/homoptlpstep.h"
#include "homo/ipfac.h"

namespace {

const char *const kSrc = "src/homo/homoptlp";

double maxabs(const double *x, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s = std::max(s, std::fabs(x[i]));
  return s;
}

double dot(const double *x, const double *y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// v clamped to [lo, hi]; a NaN becomes lo.
double clampd(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

// Pool buffers of the loop, given back together.
class loopbufs {
 public:
  explicit loopbufs(bufenv *pool) : pool_(pool) {}
  ~loopbufs() { release(); }
  loopbufs(const loopbufs &) = delete;
  loopbufs &operator=(const loopbufs &) = delete;
  template <typename T>
  T *get(int64_t n) {
    void *p = bufenv_getbuf(kSrc, __LINE__, pool_, sizeof(T) * std::max<int64_t>(n, 1));
    if (!p) {
      failed_ = true;
    } else {
      sysenv_assert(pool_->sys, kSrc, __LINE__, count_ < kMax);
      held_[count_++] = p;
    }
    return static_cast<T *>(p);
  }
  bool failed() const { return failed_; }
  void release() {
    for (int32_t i = 0; i < count_; ++i) bufenv_releasebuf(kSrc, __LINE__, pool_, &held_[i]);
    count_ = 0;
  }

 private:
  static constexpr int32_t kMax = 48;
  bufenv *pool_;
  void *held_[kMax] = {};
  int32_t count_ = 0;
  bool failed_ = false;
};

// State of the loop besides the record.
struct loopstate {
  int32_t maxregulevel, relaxlevel;
  int32_t pending = 0;   // regularization increase still to apply
  int32_t delay = 1;     // class of the last accepted or rejected step
  int32_t refactor = 1;
  int32_t fastflag = 0;
  int32_t turnref = 0;
  int32_t changes = 0;
  int32_t notopt = 0;
  int32_t stepidx = 0;
  int32_t isaccurate = 0;
  int32_t usefast = 0;
  int32_t mulcor = 0;
  // Set once a failed factorization raised the relative regularization of
  // the pivots: from then on the factors may solve the system too poorly.
  bool pivotsraised = false;
  // The first raised value of that regularization.
  double firstraise = 0.0;
  // Set once an inaccurate direction from a factor with boosted pivots
  // raised the number of rows the factorization may shift.
  bool shiftraised = false;
  int32_t *skx, *sku;    // keys of the trial point
  homoptlp_point trial;  // arrays of the trial point; swapped with the iterate's on acceptance
  // Of the iterates that passed the optimality test while the loop
  // went on for an accurate objective, the one with the least objective
  // error bound: the answer if the loop gets no further.
  homoptlp_point kept;
  int32_t *keptskx, *keptsku;
  bool haskept = false;
  int32_t keptfrom = 0;  // iteration of the first kept iterate
  double kepterr = 0.0;  // its objective error bound
};

// Iterations the loop may spend on an accurate objective after the plain
// test first passed.
constexpr int32_t kAccurateIters = 4;

// How far above its bound a refined direction's residuals may stay once the
// pivots were raised before the regularization goes up instead.
constexpr double kDirectionExcess = 10.0;

// Affine steps below this make a rejected corrected trial worth a retry
// without the corrector.
constexpr double kShortAffine = 0.2;

// The iterate's arrays (x, s, xu, su, y, yu), tau, kappa and measures.
void copyiterate(const homoptlp_point &from, homoptlp_point *to, int32_t n, int32_t m,
                 int32_t nu) {
  std::copy(from.x, from.x + n, to->x);
  std::copy(from.s, from.s + n, to->s);
  std::copy(from.xu, from.xu + nu, to->xu);
  std::copy(from.su, from.su + nu, to->su);
  std::copy(from.y, from.y + m, to->y);
  std::copy(from.yu, from.yu + nu, to->yu);
  to->tau = from.tau;
  to->kappa = from.kappa;
  to->meas = from.meas;
}

void keep(homoptlp_ctx *ctx, loopstate &ls) {
  copyiterate(homoptlp_current(ctx), &ls.kept, ctx->n, ctx->m, ctx->nu);
  std::copy(ctx->skx, ctx->skx + ctx->n, ls.keptskx);
  std::copy(ctx->sku, ctx->sku + ctx->nu, ls.keptsku);
  if (!ls.haskept) ls.keptfrom = ctx->iter;
  ls.kepterr = homoptlp_objerror(ctx);
  ls.haskept = true;
}

void restore(homoptlp_ctx *ctx, loopstate &ls) {
  homoptlp_point cur = homoptlp_current(ctx);
  copyiterate(ls.kept, &cur, ctx->n, ctx->m, ctx->nu);
  ctx->tau = cur.tau;
  ctx->kappa = cur.kappa;
  ctx->meas = cur.meas;
  std::copy(ls.keptskx, ls.keptskx + ctx->n, ctx->skx);
  std::copy(ls.keptsku, ls.keptsku + ctx->nu, ctx->sku);
  ctx->prosta = ctx->solsta = 1;
  ctx->resp = HOMOPTLP_OK;
}

// Arrays of an iterate from the loop's buffers.
void takeiterate(loopbufs &bufs, homoptlp_point *p, int32_t n, int32_t m, int32_t nu) {
  p->x = bufs.get<double>(n);
  p->s = bufs.get<double>(n);
  p->xu = bufs.get<double>(nu);
  p->su = bufs.get<double>(nu);
  p->y = bufs.get<double>(m);
  p->yu = bufs.get<double>(nu);
}

void zeromeasures(homoptlp_ctx *ctx) {
  ctx->regux = ctx->reguy = 0.0;
  ctx->resp = ctx->prosta = ctx->solsta = 0;
  ctx->maxncor = ctx->iter = ctx->numcor = ctx->nocor = ctx->regulevel = 0;
  ctx->nax = ctx->naty = 0;
  ctx->minlpval = 1.0;
}

// Corrector budget from the work of one factorization and one solve.
int32_t correctorbudget(homoptlp_ctx *ctx) {
  const double fflops = workcount_todouble(ipfac_getflops(ctx->fac, 2));
  const double sflops = 3.0 * (14.0 * ctx->n + 4.0 * ctx->m + 18.0 * ctx->nu) +
                        workcount_todouble(ipfac_getflops(ctx->fac, 3));
  const double tflops = fflops + sflops;
  int32_t k = 10;
  if (sflops > 0.7 * tflops) k = 0;
  else if (sflops > 0.6 * tflops) k = 1;
  else if (sflops > 0.3 * tflops) k = 2;
  else if (sflops > 0.2 * tflops) k = 3;
  else if (sflops > 0.1 * tflops) k = 5;
  else if (sflops > 0.05 * tflops) k = 7;
  if (ctx->maxncorpar >= 0) k = ctx->maxncorpar;
  if (ctx->loglevel >= 2) {
    sysenv *sys = ctx->sys;
    sysenv_printf(sys, "%-12s: %-12.2e\n", "fflops", fflops);
    sysenv_printf(sys, "%-12s: %-12.2e\n", "sflops", sflops);
    sysenv_printf(sys, "%-12s: %-12.2e\n", "tflops", tflops);
    sysenv_printf(sys, "%-12s: %-12.2e\n", "dflops", sflops);
    sysenv_printf(sys, "tflops: %e dflops: %e maxncor: %d\n", tflops, sflops, k);
  }
  return k;
}

void printiteration(const homoptlp_ctx *ctx, const loopstate &ls) {
  sysenv *sys = ctx->sys;
  const homoptlp_measures &ms = ctx->meas;
  sysenv_printf(sys, "%-12s: %-12d  %-12s: %-12d\n", "Num. ins.", 0, "delay", ls.delay);
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e", "pfeasf", ms.pfeasf, "dfeasf", ms.dfeasf);
  sysenv_printf(sys, "  %-12s: %-12.4e", "gfeasf", ms.gfeasf);
  sysenv_printf(sys, "  %-12s: %-12.4e  %-12s: %-12.4e\n", "meritfeas2f", ms.meritfeas2f,
                "meritfeasif", ms.meritfeasif);
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e", "mu", ms.cgap / ctx->K, "cgapf", ms.cgap);
  sysenv_printf(sys, "  %-12s: %-12.4e", "lpval", ms.lpval);
  sysenv_printf(sys, "  %-12s: %-12.4e", "cent(tk)", ctx->tau * ctx->kappa * ctx->K / ms.cgap);
  if (ctx->nf > 0)
    sysenv_printf(sys, "  %-12s: %-12.4e", "cent(f)", std::sqrt(ms.xqx * ms.sqs) * ctx->K / ms.cgap);
  sysenv_printf(sys, "\n");
  sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e", "cx", ms.cx, "by", ms.by,
                "relgap", ms.relgap);
  sysenv_printf(sys, "  %-12s: %-12d\n", "usefast", ls.usefast);
}

// Iteration head: the status test and the callback. Returns false when the
// run ends here.
bool head(homoptlp_ctx *ctx, loopstate &ls, void *cbhandle, homoptlp_iterfn itercb) {
  const int32_t lvl = ctx->regulevel + ls.pending;
  int32_t r = 0, g = 0;
  if (ctx->fastterm && !ls.fastflag) {
    if (ls.delay > 2) r = -2;
    else if (lvl == 0 || ls.delay == 2 || (ls.delay == 1 && lvl <= 2)) r = -1;
  }
  g = ls.delay > 0 || ctx->fastterm ? -1 : 0;
  if (lvl > 0) g = 0;
  if (lvl >= 3) g = 1;
  bool found = homoptlp_checkstatus(ctx, r, g) != 0;
  // An optimum must also pin the objective, on the relaxed test as well: after
  // rejected steps the regularized levels still converge, and stopping on
  // the first point inside the widened tolerances gave up one iteration
  // short (lotfi through the dual form, 5e-8 off). If the loop cannot get
  // there, its end takes the point that passed.
  if (found && ctx->solsta == 1 &&
      !(ls.haskept && ctx->iter - ls.keptfrom >= kAccurateIters) && !homoptlp_objaccurate(ctx)) {
    found = false;
    ctx->prosta = ctx->solsta = 0;
    if (!ls.haskept || homoptlp_objerror(ctx) <= ls.kepterr) keep(ctx, ls);
  }
  if (found) {
    if (ctx->loglevel >= 3) sysenv_printf(ctx->sys, "Normal termination.\n");
  } else if (ls.fastflag && ctx->fastterm && ctx->kappa <= ctx->tau * std::sqrt(ctx->tolinfeas)) {
    found = homoptlp_checkstatus(ctx, 0, 1) != 0;
    if (found && ctx->loglevel >= 3)
      sysenv_printf(ctx->sys, "Terminate because off fast convergence.\n");
  }
  if (found) {
    ctx->resp = HOMOPTLP_OK;
    ls.notopt |= ctx->solsta != 1;
  } else if (ctx->iter >= ctx->maxiter) {
    ctx->resp = HOMOPTLP_MAXITER;
  }
  bool stopped = false;
  if (itercb) {
    const homoptlp_measures &ms = ctx->meas;
    const int32_t answer =
        itercb(cbhandle, ctx->timers, ctx->iter, ctx->objscale * ms.pobj, ctx->objscale * ms.dobj,
               ctx->dtstatus, ms.pfeasf, ms.dfeasf, ms.gfeasf, ms.cgap, ms.cgap / ctx->K);
    if (answer != 0) {
      stopped = true;
      if (ctx->resp == HOMOPTLP_OK) ctx->resp = answer;
    }
  }
  ctx->minlpval = std::min(ctx->minlpval, ctx->meas.lpval);
  if (ctx->loglevel >= 3) printiteration(ctx, ls);
  return !(found || stopped || ctx->resp != HOMOPTLP_OK);
}

// Regularization levels and the factorization, retried after numerical
// failures. The affine direction is left in aff. Returns false when the
// run ends.
bool factorize(homoptlp_ctx *ctx, loopstate &ls, homoptlp_dir *aff) {
  sysenv *sys = ctx->sys;
  ipfac *f = ctx->fac;
  for (;;) {
    // The level in force, not the one pending: the last level still gets
    // its factorization and step before the run ends on it.
    const int32_t lvl = ctx->regulevel;
    if (lvl > ls.relaxlevel && ls.delay < 2 && homoptlp_checkstatus(ctx, 1, 1)) {
      if (ctx->loglevel >= 3)
        sysenv_printf(sys, "Relaxed termination. Large regulevel. solsta: %d delay: %d\n",
                      ctx->solsta, ls.delay);
      ls.notopt |= ctx->solsta != 1;
      return false;
    }
    if (lvl > ls.maxregulevel) {
      if (ctx->loglevel >= 3)
        sysenv_printf(sys,
                      "%d: Terminate due to numerical problems (regulevel>maxregulevel, %d>%d).\n",
                      6545, lvl, ls.maxregulevel);
      ctx->resp = HOMOPTLP_NUMERICAL;
      return false;
    }
    if (ls.pending > 0 || ls.turnref) {
      if (ls.pending > 0) {
        ctx->regulevel += ls.pending;
        ls.refactor = 1;
        // The pivots' relative regularization, raised step by step on
        // failures at level 0, goes back to its first raised value: the
        // regularized system has its own, and its directions are not
        // refined, so a larger one (up to 1e-8) stays in them (dfl001
        // through the dual form without presolve: primal residuals of 1e-4,
        // every trial rejected).
        if (ls.pivotsraised && ipfac_getdparam(f, 3) > ls.firstraise)
          ipfac_putdparam(f, 3, ls.firstraise);
        if (ctx->loglevel >= 1)
          sysenv_printf(sys, "Increase the regulevel with %d to %d.\n", ls.pending,
                        ctx->regulevel);
        ls.pending = 0;
      }
      if (ctx->loglevel >= 1) sysenv_printf(sys, "Turn on iterative refinement\n");
      ipfac_putiparam(f, IPFAC_IPAR_MAXREFINE, 3);
    }
    homoptlp_scaling(ctx);
    if (ctx->regulevel > 0 && ctx->loglevel >= 1) {
      sysenv_printf(sys, "%-12s: %-12d  %-12s: %12.1e  %-12s: %12.1e\n", "regulevel",
                    ctx->regulevel, "regux", ctx->regux, "reguy", ctx->reguy);
      if (ctx->nf > 0) sysenv_printf(sys, "lamda(min): %.2e\n", ctx->lambdamin);
    }
    ls.usefast =
        1000.0 * ctx->kappa <= ctx->tau && ctx->meas.relgap >= 0.01 && ctx->regulevel == 0;
    ls.mulcor = ctx->regulevel < 2;
    if (!ls.refactor) {
      if (ctx->loglevel >= 1) sysenv_printf(sys, "A refactor is not required.\n");
      homoptlp_direction(ctx, nullptr, 0.0, 1.0, 1.0, aff);
      return ctx->resp == HOMOPTLP_OK;
    }
    homoptlp_factor(ctx, aff);
    if (ctx->resp == HOMOPTLP_OK) {
      ls.refactor = 0;
      return true;
    }
    if (ctx->resp != HOMOPTLP_FACFAIL) {
      if (ctx->loglevel >= 1)
        sysenv_printf(sys, "Error while computing factorization. resp: %d\n", ctx->resp);
      return false;
    }
    if (ctx->loglevel >= 1)
      sysenv_printf(sys, "Error while computing factorization. resp: %d\n", ctx->resp);
    const double tol1 = ipfac_getdparam(f, 1), tol3 = ipfac_getdparam(f, 3);
    if (ls.isaccurate && ctx->regulevel == 0 && 100.0 * tol3 <= 1e-8) {
      const double nt = std::max(100.0 * tol3, tol1);
      ipfac_putdparam(f, 3, nt);
      if (!ls.pivotsraised) ls.firstraise = nt;
      ls.pivotsraised = true;
      // The relative regularization perturbs every pivot; one refinement step
      // leaves the directions missing the primal residual by about its own
      // size, so the last iterations stall on it (free-variable rows above
      // all). Three steps, as when refinement is turned on after a short step.
      ipfac_putiparam(f, IPFAC_IPAR_MAXREFINE, 3);
      if (ctx->loglevel >= 1)
        sysenv_printf(sys,
                      "Increase relative relative regularization and add iterative refinement. "
                      "%e\n",
                      100.0 * nt);
    } else {
      ls.pending = 1;
      ipfac_putiparam(f, IPFAC_IPAR_MAXREFINE, 5);
      if (ctx->loglevel >= 1)
        sysenv_printf(sys, "Increase regularization. Current: %d resp: %d\n", ctx->regulevel,
                      ctx->resp);
    }
    ctx->resp = HOMOPTLP_OK;
  }
}

// New delay class after an accepted step of length a.
int32_t newdelay(const homoptlp_ctx *ctx, int32_t delay, double a) {
  const double eps = ctx->tolinfeas, se = std::sqrt(eps);
  const double tau = ctx->tau, kappa = ctx->kappa, dt = ctx->dtstatus;
  const bool b1 = a > 0.1 && a < 0.8 && kappa >= eps * tau && tau >= eps * kappa;
  const bool b2 = a > 0.1 && tau <= kappa * se && dt >= -0.5;
  const bool b3 = a > 0.5 && tau <= kappa * se && dt >= -0.9;
  const bool b4 = a > 1e-5 && tau <= kappa * se && dt >= 0.5;
  const bool b5 = a >= 0.7 && std::fabs(dt) > 0.6 && eps * se <= tau / kappa;
  int32_t v = delay | ((b1 || b2 || b3 || b4 || b5) ? 1 : 0);
  if (a >= 0.2) v = std::max(v, 2);
  if (a >= 0.5) v = std::max(v, 3);
  if (ctx->meas.mu < 1e-14) v = 0;
  return v;
}

// The trial point of one attempt tested against the targets; an accepted
// one becomes the iterate (true). With retry, a rejection leaves the delay
// class and the regularization to the attempt that follows.
bool accept(homoptlp_ctx *ctx, loopstate &ls, const homoptlp_dir *dir, const homoptlp_steps &st,
            double eta, bool retry) {
  sysenv *sys = ctx->sys;
  const int32_t n = ctx->n, nu = ctx->nu;
  const double alpha = std::min(st.alphap, st.alphad);
  const double cgapt = (1.0 - 0.5 * eta * alpha) * ctx->meas.cgap;
  const double meritfeast = std::max(0.5, 1.0 - 0.25 * eta * alpha) * ctx->meas.meritfeas2f;
  homoptlp_point &trial = ls.trial;
  homoptlp_trial(ctx, dir, &st, &trial);
  const homoptlp_measures &tm = trial.meas;
  bool acceptnew = true;
  if (ls.isaccurate) {
    acceptnew = tm.meritfeas2f <= meritfeast && tm.cgap <= cgapt;
    if (ctx->regulevel > 0 && tm.pfeasf <= 1e-8 * ctx->normbu && tm.dfeasf <= 1e-8 * ctx->normc)
      acceptnew = true;
  }
  if (ctx->loglevel >= 1)
    sysenv_printf(sys, "acceptnew: %d isaccurate: %d\n", acceptnew ? 1 : 0, ls.isaccurate);
  ls.isaccurate = 1;
  if (!acceptnew) {
    if (ctx->loglevel >= 1) {
      sysenv_printf(sys, "New solution is NOT accepted.\n");
      sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n",
                    "pfeasf", tm.pfeasf, "dfeasf", tm.dfeasf, "gfeasf", tm.gfeasf, "meritfeas",
                    tm.meritfeas2f);
      if (tm.cgap > cgapt)
        sysenv_printf(sys, "Gap is not ok (cgapf=%e>%e=cgapt) \n", tm.cgap, cgapt);
      if (tm.meritfeas2f > meritfeast) {
        sysenv_printf(sys, "Merit is not ok. (meritfeas=%e>%e=meritfeast) \n", tm.meritfeas2f,
                      meritfeast);
        sysenv_printf(sys, "ap: %.2e ad: %.2e at: %.2e ak: %.2e\n", st.alphap, st.alphad,
                      st.alphap, st.alphad);
      }
    }
    if (retry) return false;
    if (alpha >= 0.5) ls.delay = std::max(3, ls.delay);
    if (ls.pending == 0) ls.pending = 1;
    return false;
  }
  std::swap(ctx->x, trial.x);
  std::swap(ctx->s, trial.s);
  std::swap(ctx->xu, trial.xu);
  std::swap(ctx->su, trial.su);
  std::swap(ctx->y, trial.y);
  std::swap(ctx->yu, trial.yu);
  std::swap(ctx->Ax, trial.Ax);
  std::swap(ctx->Aty, trial.Aty);
  std::swap(ctx->rp, trial.rp);
  std::swap(ctx->rpu, trial.rpu);
  std::swap(ctx->rd, trial.rd);
  std::swap(ctx->rdu, trial.rdu);
  ctx->tau = trial.tau;
  ctx->kappa = trial.kappa;
  ctx->meas = trial.meas;
  std::copy(ls.skx, ls.skx + n, ctx->skx);
  std::copy(ls.sku, ls.sku + nu, ctx->sku);
  ls.refactor = 1;
  ls.delay = newdelay(ctx, ls.delay, alpha);
  return true;
}

// The step attempts of one iteration from the affine direction (whose
// buffers then take the attempt's direction).
void attempts(homoptlp_ctx *ctx, loopstate &ls, homoptlp_dir *dir, double alphaaff, bool usecor,
              const homoptlp_corr *corr) {
  sysenv *sys = ctx->sys;
  double gamma = std::max(1e-14, ctx->gammafac * (1.0 - alphaaff) * (1.0 - alphaaff));
  int32_t allowed = 1;
  int32_t mulcor = ls.mulcor;
  for (int32_t attempt = 0; attempt < allowed && ctx->resp == HOMOPTLP_OK; ++attempt) {
    if (!usecor) {
      ls.stepidx = std::min(ls.stepidx, 2) + 2;
      gamma = std::max(ctx->gammafac, gamma);
      mulcor = 0;
    } else if (ls.stepidx < 2 && ctx->meas.lpval <= std::sqrt(ctx->betal)) {
      ++ls.stepidx;
    }
    if (ctx->loglevel >= 2) {
      sysenv_printf(sys, "%-12s: %-12d", "diffstep", ls.usefast);
      sysenv_printf(sys, "  %-12s: %-12d  %-12s: %-12d\n", "Use cor", usecor ? 1 : 0,
                    "Use mul cor", mulcor);
    }
    double sf = ctx->stepfactor * homoptlp_steptable[ls.stepidx];
    if (ctx->nf > 0 &&
        ctx->meas.cgap * std::sqrt(ctx->meas.xqx / ctx->meas.sqs) / ctx->K > 100.0)
      sf *= 0.995;
    const double eta = 1.0 - gamma, mut = ctx->meas.cgap * gamma / ctx->K;
    if (ctx->loglevel >= 2) {
      sysenv_printf(sys, "%-12s: %-12.4e", "gamma", gamma);
      sysenv_printf(sys, "  %-12s: %-12.4e  %-12s: %-12.4e", "eta", eta, "r", 1.0 - alphaaff);
      sysenv_printf(sys, "  %-12s: %-12.4e\n", "mut", mut);
    }
    homoptlp_direction(ctx, usecor ? corr : nullptr, mut, eta, 1.0, dir);
    if (ctx->resp != HOMOPTLP_OK) return;
    homoptlp_checkdirection(7112, ctx, mut, eta, 1.0, dir);
    if (mulcor && ctx->maxncor > 0) {
      const int32_t before = ctx->numcor;
      homoptlp_correctors(ctx, dir, mut, ctx->maxncor);
      if (ctx->resp != HOMOPTLP_OK) return;
      if (ctx->numcor > before) homoptlp_checkdirection(7154, ctx, mut, eta, 1.0, dir);
    }
    // Regularized directions solve another system on purpose: no refinement.
    if (ctx->regulevel == 0) {
      double excess = homoptlp_refine(ctx, eta, dir, 2);
      if (ctx->resp != HOMOPTLP_OK) return;
      // Factors with raised pivots can leave a whole trailing block of poor
      // pivots (free variables' rows whose cone weight outgrew the rest,
      // through the dual form above all): plain corrections stall there,
      // and a Krylov method with the factor as preconditioner takes a step
      // or so per poor pivot. Only where the direction is far off, where
      // the factor would be given up next: a nearly singular system's exact
      // directions can be long and cut the steps short (nesm through the
      // dual form with presolve), so nearer ones keep the plain corrections.
      if (ls.pivotsraised && excess > kDirectionExcess) {
        excess = homoptlp_krylovrefine(ctx, eta, dir, HOMOPTLP_KRYLOVMAX, 2);
        if (ctx->resp != HOMOPTLP_OK) return;
      }
      // Boosted pivots under the dense columns' low-rank correction can cost
      // the direction more than refinement gets back (the free variables'
      // cone weight outgrowing the rows' other weights, through the dual
      // form above all). The factorization shifts such rows and takes the
      // shift out exactly, but only up to a few by default, as each shifted
      // row costs a solve: when a direction stays far off from a factor that
      // left more rows unshifted, the same point is factored again with
      // that limit raised.
      if (!ls.shiftraised && excess > kDirectionExcess && ctx->fac->shiftwanted > 0) {
        ls.shiftraised = true;
        ipfac_putiparam(ctx->fac, IPFAC_IPAR_SHIFTLIMIT, IPFAC_SHIFTCAP);
        ls.refactor = 1;
        if (ctx->loglevel >= 1)
          sysenv_printf(sys, "Inaccurate direction (residuals %.1e times their bound). "
                             "Refactor with more rows shifted\n", excess);
        return;
      }
      // Factors with raised pivots that leave the direction's residuals
      // far above what the step must reach cannot be trusted with it: the
      // regularized system solves better than their refinement.
      if (ls.pivotsraised && excess > kDirectionExcess) {
        if (ctx->loglevel >= 1)
          sysenv_printf(sys, "Inaccurate direction (residuals %.1e times their bound). "
                             "Increasing regulevel\n", excess);
        ls.pending = std::max(1, ls.pending);
        return;
      }
    }
    homoptlp_steps st{};
    homoptlp_steplengths(ctx, dir, gamma, eta, sf, ls.usefast, &st);
    const double alpha = std::min(st.alphap, st.alphad);
    if (attempt == 0 && sf * alpha >= ctx->minstep && sf * alpha < 0.25 * alphaaff) {
      if (ctx->loglevel >= 1) {
        sysenv_printf(sys,
                      "Turn corrector off due to short stepsize compared to affine step.  "
                      "(%e,%e)\n",
                      alpha, alphaaff);
        sysenv_printf(sys, "Warning: Skipping update of the solution\n");
      }
      ++allowed;
      ls.stepidx = std::min(ls.stepidx, 1) + 1;
      usecor = false;
      mulcor = 0;
      ls.turnref = 0;
      continue;
    }
    if (attempt == 0 && sf * alpha < ctx->minstep) {
      if (ctx->loglevel >= 1) {
        sysenv_printf(sys, "Short stepsize. Corrector is %s.\n", usecor ? "on" : "off");
        sysenv_printf(sys, "Warning: Skipping update of the solution\n");
      }
      ++allowed;
      ls.turnref = 1;
      ls.stepidx = std::min(ls.stepidx, 1) + 1;
      usecor = false;
      continue;
    }
    if (sf * std::max(st.alphap, st.alphad) < ctx->minstep) {
      const double a = sf * std::max(st.alphap, st.alphad);
      if (!ctx->stallregu) {
        if (ctx->loglevel >= 3)
          sysenv_printf(sys, "Warning: The solver is stalled due to the short stepsize %-.2e\n", a);
        ctx->resp = HOMOPTLP_NUMERICAL;
      } else {
        if (ctx->loglevel >= 1) {
          sysenv_printf(sys, "The solver is stalled due to the short stepsize %-.2e (lpval: %e).\n",
                        a, ctx->meas.lpval);
          sysenv_printf(sys, "Increasing regulevel\n");
        }
        ls.pending = std::max(1, ls.pending);
      }
      if (ctx->loglevel >= 1) sysenv_printf(sys, "Warning: Skipping update of the solution\n");
      continue;
    }
    if (!usecor) ++ctx->nocor;
    // After a short affine step a rejected first trial with the corrector
    // gets a second attempt without it before the regularization goes up:
    // the second-order term of the blocking pairs (and of the free cone) is
    // then far larger than the step can use, and the corrected direction
    // moves tau and kappa so that the merit grows. After a longer affine
    // step the rejection stands as it is.
    const bool retry = attempt == 0 && usecor && alphaaff < kShortAffine;
    if (!accept(ctx, ls, dir, st, eta, retry) && retry) {
      if (ctx->loglevel >= 1) sysenv_printf(sys, "Retry without the corrector.\n");
      ++allowed;
      usecor = false;
      mulcor = 0;
    }
  }
}

}  // namespace

homoptlp_timer::homoptlp_timer(homoptlp_ctx *ctx, int32_t slot) : ctx_(ctx), slot_(slot) {
  if (ctx_->timing > 0) sysenv_gettime(ctx_->sys, &start_);
}

homoptlp_timer::~homoptlp_timer() {
  if (ctx_->timing > 0) sysenv_addelapsed(ctx_->sys, &ctx_->timers[slot_], nullptr, &start_);
}

void homoptlp_defaultparam(homslv_param *p) {
  std::memset(p, 0, sizeof *p);
  p->maxiter = 200;
  p->loglevel = 0;
  p->timing = 0;
  p->numthreads = 1;
  // Waking the pool costs more than a factorization of this size saves, and
  // every iteration makes one and several solves with it.
  p->serialflops = 1e8;
  p->order = 0;
  p->facopt3 = 0;
  p->offcoltrh = 40;
  p->scaling = 0;
  p->ipc2 = 1e-12;
  p->ipc3 = 1e-12;
  p->ipc15 = 100.0;
  p->tolrpf = 1e-8;
  p->tolrdf = 1e-8;
  p->ipc4 = 1e-8;
  p->tolrgap = 1e-10;
  p->ipc16 = 0.0;
  p->tolmured = 1e-8;
  p->betal = 1e-8;
  p->tolinfeas = 1e-8;
  p->ipc5 = 10.0;
  p->minstep = 1e-10;
  p->sptype = 0;
  p->tolpsafe = 1.0;
  p->toldsafe = 1.0;
  p->spgam = 1.0;
  p->ipc17 = 0.0;
  p->gammafac = 0.1;
  p->ipc7 = 0.0;
  p->stepfactor = 0.9999;
  p->ipc18 = 0.995;
  p->diffstep = 1;
  p->stallregu = 0;
  p->maxncorpar = 10;
  p->ipc19 = 0;
  p->betanb = 0.001;
  p->ipc10 = 0.1;
  p->fastterm = 0;
  p->fastratio = 0.1;
  p->tolrtigh = 100.0;
  p->ipc12 = 100.0;
  p->ipc14 = 100.0;
  p->objscale = 1.0;
}

void homoptlp_checkparam(homoptlp_ctx *ctx) {
  ctx->loglevel = std::max(0, ctx->loglevel);
  ctx->tolrtigh = clampd(ctx->tolrtigh, 1.0, HUGE_VAL);
  ctx->minstep = clampd(ctx->minstep, 1e-10, HUGE_VAL);
  ctx->stepfactor = clampd(ctx->stepfactor, 0.1, 0.999995);
  ctx->gammafac = clampd(ctx->gammafac, 1e-6, 0.9999);
  ctx->betal = clampd(ctx->betal, 1e-10, 0.5);
  ctx->betanb = clampd(ctx->betanb, 1e-10, 1.0);
  ctx->fastratio = clampd(ctx->fastratio, 0.0, HUGE_VAL);
  ctx->K = static_cast<double>(ctx->nl) + ctx->nu + 1.0;
}

void homoptlp_solve(homoptlp_ctx *ctx, void *cbhandle, homoptlp_iterfn itercb) {
  sysenv *sys = ctx->sys;
  double start = 0.0;
  sysenv_gettime(sys, &start);
  ipfac *f = ctx->fac;
  ipfac_putdparam(f, 1, 1e-14);
  // A pivot of A D A' a little below zero is the rounding of a zero pivot
  // (rows dependent on the scale of D), not an indefinite system: boosting
  // it keeps the loop off the regularization levels, whose directions miss
  // the Newton system and end far less accurate.
  ipfac_putdparam(f, IPFAC_DPAR_NEGBAND, 1e-10);
  ipfac_putiparam(f, IPFAC_IPAR_MAXREFINE, 0);
  ipfac_putiparam(f, IPFAC_IPAR_SHIFTLIMIT, IPFAC_SHIFTBASE);
  zeromeasures(ctx);
  sysenv_assert(sys, kSrc, __LINE__, ctx->A != nullptr);
  homoptlp_checkparam(ctx);
  const int32_t n = ctx->n, m = ctx->m, nl = ctx->nl, nu = ctx->nu, nf = ctx->nf;
  ctx->normc = maxabs(ctx->c, n);
  ctx->normbu = std::max(maxabs(ctx->b, m), maxabs(ctx->u, nu));
  ctx->normA = spmat_maxabs(ctx->A);
  if (nu > 0 && ctx->normA < 1.0) ctx->normA = 1.0;

  loopbufs bufs(ctx->buf);
  loopstate ls{};
  ls.skx = bufs.get<int32_t>(n);
  ls.sku = bufs.get<int32_t>(nu);
  ctx->d = bufs.get<double>(n);
  ctx->wsqrt = bufs.get<double>(n);
  ctx->xinv = bufs.get<double>(nl);
  ctx->Ax = bufs.get<double>(m);
  ctx->Aty = bufs.get<double>(n);
  ctx->ctau = bufs.get<double>(n);
  ctx->uposlist = bufs.get<int32_t>(nu);
  ctx->omega = bufs.get<double>(nu);
  ctx->w = bufs.get<double>(nf);
  ctx->v = bufs.get<double>(nf);
  ctx->rp = bufs.get<double>(m);
  ctx->rpu = bufs.get<double>(nu);
  ctx->rd = bufs.get<double>(n);
  ctx->rdu = bufs.get<double>(nu);
  homoptlp_dir dir{};
  dir.dx = bufs.get<double>(n);
  dir.ds = bufs.get<double>(n);
  dir.dxu = bufs.get<double>(nu);
  dir.dsu = bufs.get<double>(nu);
  dir.dyu = bufs.get<double>(nu);
  dir.dy = bufs.get<double>(m);
  double *r2 = bufs.get<double>(n), *r2u = bufs.get<double>(nu);
  homoptlp_point &trial = ls.trial;
  takeiterate(bufs, &trial, n, m, nu);
  trial.Ax = bufs.get<double>(m);
  trial.Aty = bufs.get<double>(n);
  trial.rp = bufs.get<double>(m);
  trial.rpu = bufs.get<double>(nu);
  trial.rd = bufs.get<double>(n);
  trial.rdu = bufs.get<double>(nu);
  takeiterate(bufs, &ls.kept, n, m, nu);
  ls.keptskx = bufs.get<int32_t>(n);
  ls.keptsku = bufs.get<int32_t>(nu);
  if (bufs.failed()) ctx->resp = HOMOPTLP_SPACE;
  // The caller's arrays of the iterate; an accepted step may leave it in the
  // trial's arrays, copied back at the end.
  double *const own[6] = {ctx->x, ctx->s, ctx->xu, ctx->su, ctx->y, ctx->yu};

  if (ctx->resp == HOMOPTLP_OK) {
    for (int32_t k = 0; k < nu; ++k) ctx->uposlist[k] = nl - nu + k;
    ctx->nrmabu = std::max({1.0, ctx->normA, maxabs(ctx->b, m), maxabs(ctx->u, nu)});
    ctx->nrmall = std::max(ctx->nrmabu, ctx->normc);
    if (ctx->loglevel >= 4) {
      sysenv_printf(sys, "%-12s: %-12.2e\n", "betal", ctx->betal);
      sysenv_printf(sys, "%-12s: %-12d", "Sp. type", ctx->sptype);
      sysenv_printf(sys, "  %-12s: %-12.4e", "Sp. gam", ctx->spgam);
      sysenv_printf(sys, "  %-12s: %-12.4e\n", "cf", ctx->cf);
    }
    ctx->maxncor = correctorbudget(ctx);
    if (ctx->sptype != 2) homoptlp_startpoint(ctx);
  }
  if (ctx->resp == HOMOPTLP_OK) {
    homoptlp_evaluate(ctx);
    ctx->tau0 = ctx->tau;
    ctx->kappa0 = ctx->kappa;
    ctx->kt0 = ctx->kappa / ctx->tau;
    ctx->cgap0 = ctx->meas.cgap;
    ctx->mu0 = ctx->meas.cgap / ctx->K;
    ctx->pfeasf0 = ctx->meas.pfeasf;
    ctx->dfeasf0 = ctx->meas.dfeasf;
  }
  ls.maxregulevel = ctx->stallregu ? 4 : 0;
  ls.relaxlevel = ctx->stallregu ? 2 : 0;

  while (ctx->resp == HOMOPTLP_OK && ctx->solsta == 0) {
    if (!head(ctx, ls, cbhandle, itercb)) break;
    if (!factorize(ctx, ls, &dir)) break;

    // Affine direction: its step, the keys it suggests and its reliability.
    double ap = 0.0, ad = 0.0;
    homoptlp_boundarystep(ctx, &dir, &ap, &ad);
    const double alphaaff = std::min({ap, ad, 1.0});
    ctx->dtstatus = dir.dtau / ctx->tau - dir.dkappa / ctx->kappa;
    ls.fastflag = alphaaff >= 0.001 && alphaaff <= ctx->fastratio && ls.changes <= ctx->K / 10.0;
    std::copy(ctx->skx, ctx->skx + n, ls.skx);
    std::copy(ctx->sku, ctx->sku + nu, ls.sku);
    if (alphaaff >= 0.001) {
      ls.changes = homoptlp_updatekeys(ctx, &dir, ls.skx, ls.sku);
      if (ctx->loglevel >= 2) {
        sysenv_printf(sys, "%-12s: %-12d", "Changes", ls.changes);
        const int32_t sbas = homoptlp_countsbas(ctx, ls.skx, ls.sku);
        sysenv_printf(sys, "  %-12s: %-12d  %-12s: %-12d\n", "sbas", sbas, "low",
                      nl + nu - (sbas - nf));
      }
    } else {
      if (ctx->loglevel >= 3) sysenv_printf(sys, "Status keys are not updated.\n");
      ls.changes = 0;
    }
    if (alphaaff > 0.8) ls.stepidx = 0;
    else if (alphaaff > 0.5) ls.stepidx = std::max(1, ls.stepidx) - 1;

    const double cgap = ctx->meas.cgap;
    const double e = std::fabs(dot(dir.dx, dir.ds, n) + dot(dir.dxu, dir.dsu, nu) +
                               dir.dtau * dir.dkappa);
    bool attempt = true, usecor = true;
    if (ctx->regulevel == 0) {
      if (!(e < 2.0 * cgap)) {
        ls.pending = 2;
        attempt = false;
        if (ctx->loglevel >= 1)
          sysenv_printf(sys, "Warning: Large dx'ds. Relative error: %e. incregu: %d\n", e / cgap,
                        2);
      }
    } else if (!(e < 0.9 * cgap)) {
      ls.pending = 1;
      attempt = false;
      if (ctx->loglevel >= 3)
        sysenv_printf(sys, "Warning: Large dx'ds. Relative error: %e. incregu: %d\n", e / cgap, 1);
    } else if (!(e < 0.1 * cgap || alphaaff > 0.01)) {
      usecor = false;
      if (ctx->loglevel >= 3) sysenv_printf(sys, "Warning: Large dx'ds. Relative error: %e.\n", e / cgap);
    }
    if (ctx->loglevel >= 2) {
      sysenv_printf(sys, "%-12s: %-12.4e  %-12s: %-12.4e", "aapmax", ap, "aadmax", ad);
      sysenv_printf(sys, "  %-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n", "dt/t",
                    dir.dtau / ctx->tau, "dk/k", dir.dkappa / ctx->kappa, "status", ctx->dtstatus);
    }
    if (attempt) {
      homoptlp_corr corr{r2, r2u, 0.0};
      if (usecor) homoptlp_secondorder(ctx, &dir, r2, r2u, &corr.r2tk);
      attempts(ctx, ls, &dir, alphaaff, usecor, &corr);
    }
    ++ctx->iter;
  }

  // A run that passed the optimality test but ended short of the accurate
  // objective (numerical trouble, the iteration limit, or an optimum on a
  // looser test with a larger error bound) answers with the kept iterate.
  const bool shortend =
      ctx->solsta == 0 &&
      (ctx->resp == HOMOPTLP_NUMERICAL || ctx->resp == HOMOPTLP_MAXITER || ctx->resp == 9);
  const bool worseend =
      ctx->solsta == 1 && ctx->resp == HOMOPTLP_OK && homoptlp_objerror(ctx) > ls.kepterr;
  if (ls.haskept && (shortend || worseend)) {
    if (ctx->loglevel >= 3) sysenv_printf(sys, "Back to the kept iterate that passed the optimality test.\n");
    restore(ctx, ls);
  }

  // Clean-up.
  double **now[6] = {&ctx->x, &ctx->s, &ctx->xu, &ctx->su, &ctx->y, &ctx->yu};
  const int32_t len[6] = {n, n, nu, nu, m, nu};
  for (int32_t k = 0; k < 6; ++k)
    if (*now[k] != own[k]) {
      std::copy(*now[k], *now[k] + len[k], own[k]);
      *now[k] = own[k];
    }
  bufs.release();
  ctx->d = ctx->wsqrt = ctx->xinv = ctx->Ax = ctx->Aty = ctx->omega = ctx->w = ctx->v = nullptr;
  ctx->ctau = nullptr;
  ctx->rp = ctx->rpu = ctx->rd = ctx->rdu = nullptr;
  ctx->uposlist = nullptr;
  if ((ctx->resp == HOMOPTLP_NUMERICAL || ctx->resp == 9) && homoptlp_checkstatus(ctx, 0, 0))
    ctx->resp = HOMOPTLP_OK;
  if (ls.notopt || ctx->resp == HOMOPTLP_NUMERICAL) {
    // Keys from the final iterate.
    const bool raise = nu > nl - nu;
    for (int32_t j = 0; j < nl; ++j) {
      double a = spmat_vecmaxabs(ctx->A, j);
      if (raise) a = std::max(a, 1.0);
      else if (a <= 0.0) continue;
      const double ax = a * a * ctx->x[j];
      if (ctx->skx[j] == 3 && ctx->s[j] <= ax) ctx->skx[j] = 2;
      else if (ctx->skx[j] == 2 && ax <= ctx->s[j]) ctx->skx[j] = 3;
    }
    for (int32_t k = 0; k < nu; ++k) {
      if (ctx->sku[k] == 3 && ctx->su[k] <= ctx->xu[k]) ctx->sku[k] = 2;
      else if (ctx->sku[k] == 2 && ctx->xu[k] <= ctx->su[k]) ctx->sku[k] = 3;
    }
  }
  if (ctx->loglevel >= 1) {
    double xmax = 0.0, xmin = 1e30, smax = 0.0, smin = 1e30;
    int32_t sbas = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (ctx->skx[j] == 2) {
        ++sbas;
        xmax = std::max(xmax, ctx->x[j]);
        xmin = std::min(xmin, ctx->x[j]);
      } else {
        smax = std::max(smax, ctx->s[j]);
        smin = std::min(smin, ctx->s[j]);
      }
    }
    for (int32_t k = 0; k < nu; ++k) {
      if (ctx->sku[k] == 2) {
        xmax = std::max(xmax, ctx->xu[k]);
        xmin = std::min(xmin, ctx->xu[k]);
      } else {
        smax = std::max(smax, ctx->su[k]);
        smin = std::min(smin, ctx->su[k]);
      }
    }
    sysenv_printf(sys, "resp       : %-d\n", ctx->resp);
    sysenv_printf(sys, "prosta     : %-d\n", ctx->prosta);
    sysenv_printf(sys, "solsta     : %-d\n", ctx->solsta);
    sysenv_printf(sys, "min lpval  : %-18.6e\n", ctx->minlpval);
    sysenv_printf(sys, "Cur. lpval : %-18.6e\n", ctx->meas.lpval);
    sysenv_printf(sys, "#sbas      : %-12d\n", sbas);
    sysenv_printf(sys, "nrm(y)     : %-18.6e\n", maxabs(ctx->y, m));
    sysenv_printf(sys, "nrm(yup)   : %-18.6e\n", maxabs(ctx->yu, nu));
    sysenv_printf(sys, "xmax       : %-18.6e\n", xmax);
    sysenv_printf(sys, "xmin       : %-18.6e\n", xmin);
    sysenv_printf(sys, "smax       : %-18.6e\n", smax);
    sysenv_printf(sys, "smin       : %-18.6e\n", smin);
    sysenv_printf(sys, "numcor     : %d\n", ctx->numcor);
    sysenv_printf(sys, "numdropcor : %d\n", 0);
  }
  sysenv_addelapsed(sys, &ctx->timers[HOMOPTLP_T_TOTAL], nullptr, &start);
}
