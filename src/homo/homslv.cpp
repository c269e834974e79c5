/*
 * Wraps one solve by the homogeneous LP loop: the caller's problem is recast into the loop's form,
 * solved, and put back with its results. homslv_solve runs homslv_prepare, homslv_loop and
 * homslv_finish in that order on one homslv_run, which records what was changed. Without free
 * variables the loop works in the caller's own arrays and stores, reordered and scaled in place;
 * with them it gets extended copies of the column data. homslv_finish undoes the changes and
 * releases what was made, also when an earlier stage failed. During the loop two callbacks pass
 * progress to the caller's hook and its wish to stop back.
 */
#include "homo/homslv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfac.h"
#include "math/mathenv.h"
#include "math/spm32.h"
#include "optimize/optdat.h"

namespace {

const char *const kSrc = "src/homo/homslv";

// Factor flops above which the dense kernels stay on the BLAS.
constexpr double kPlainFormFlops = 1e6;

// The factor object's work counters, statistics and timers in the result.
constexpr int32_t kWorkCounts[HOMSLV_NUMWORK - 1] = {2, 6, 8, 7, 18, 36, 37, 38, 24, 23, 25};
// Position in these tables is the slot in the result, and homslv_itercb walks them with the fixed
// counts 11, 3 and 14. Reordering or resizing one changes the layout the caller reads.
constexpr int32_t kIstats[11] = {2, 3, 4, 5, 1, 6, 13, 8, 9, 10, 11};
constexpr int32_t kLstats[3] = {11, 12, 4};
constexpr int32_t kFacTimers[14] = {58, 87, 91, 92, 96, 97, 3, 11, 9, 26, 52, 31, 35, 2};

// The power of two nearest to t (t > 0), so that scaling and unscaling are exact.
double pow2near(double t) {
  // Nearest is meant by ratio: 6 = 0.75 * 8 gives 8, while 5 = 0.625 * 8 gives 4 because 0.625 is
  // below sqrt(0.5). The result is within a factor sqrt(2) of t.
  int e = 0;
  const double f = std::frexp(t, &e);  // t = f 2^e, f in [0.5, 1)
  return std::ldexp(1.0, f < std::sqrt(0.5) ? e - 1 : e);
}

int32_t *intarray(sysenv *sys, int64_t n) {
  return sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

double *dblarray(mathenv *menv, int64_t n) {
  double *p = mathenv_allocdbl(menv, kSrc, __LINE__, std::max<int64_t>(n, 1));
  if (p) std::fill(p, p + std::max<int64_t>(n, 1), 0.0);
  return p;
}

// x_new[perm[j]] = x[j] over n entries, through a work array.
template <typename T>
void permute(const int32_t *perm, int32_t n, T *x, T *work) {
  // With perm = (1, 2, 0), entry 0 goes to 1, 1 to 2 and 2 to 0. Going through work is needed
  // because writing in place would overwrite entries not yet moved.
  for (int32_t j = 0; j < n; ++j) work[perm[j]] = x[j];
  std::copy(work, work + n, x);
}

// Copy of acol with one more (empty) column; NULL when memory runs out.
spmat *extendcols(sysenv *sys, mathenv *menv, const spmat *a, int32_t m) {
  const int32_t n = a->nvec;
  int64_t nnz = 0;
  // Counts the live entries from the begin and end pointers, since columns may have gaps between
  // them. The copy below closes those gaps.
  for (int32_t j = 0; j < n; ++j) nnz += a->ptre[j] - a->ptrb[j];
  spmat *x = spmat_create(sys, menv, n + 1, m);
  if (!x) return nullptr;
  if (!spmat_allocpool(kSrc, __LINE__, x, std::max<int64_t>(nnz, 1))) {
    spmat_free(&x);
    return nullptr;
  }
  spmat_setnvec(x, n + 1);
  spmat_setvlen(x, m);
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    x->ptrb[j] = p;
    for (int64_t e = a->ptrb[j]; e < a->ptre[j]; ++e, ++p) {
      x->sub[p] = a->sub[e];
      x->val[p] = a->val[e];
    }
    x->ptre[j] = p;
  }
  // The added column is empty, and ffree marks the first unused place of the pool right after the
  // copied entries.
  x->ptrb[n] = x->ptre[n] = p;
  x->ffree = p;
  return x;
}

// Every entry a_ij of both stores divided (inverse: multiplied) by r_i q_j.
void scalestores(spmat *acol, spmat *arow, const double *r, const double *q, bool inverse) {
  for (int32_t j = 0; j < acol->nvec; ++j)
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e) {
      // Both stores hold the same matrix, so they must get the same factor. As r and q are powers
      // of two, dividing now and multiplying later returns the same values, short of overflow or
      // underflow.
      const double f = r[acol->sub[e]] * q[j];
      acol->val[e] = inverse ? acol->val[e] * f : acol->val[e] / f;
    }
  for (int32_t i = 0; i < arow->nvec; ++i)
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      const double f = r[i] * q[arow->sub[e]];
      arow->val[e] = inverse ? arow->val[e] * f : arow->val[e] / f;
    }
}

// Row scales r and column scales q of the problem in the loop's order, and
// the problem divided by them. Scales are powers of two.
void scaleproblem(homslv_run *run, double *work1, double *work2) {
  const int32_t m = run->pb.m, n1 = run->n1, nblo = run->pb.nblo, nbup = run->pb.nbup;
  spmat *acol = run->acol;
  double *r = run->rscale, *q = run->qscale;
  double *rmax = work1;
  std::fill(rmax, rmax + m, 0.0);
  for (int32_t j = 0; j < n1; ++j)
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
      rmax[acol->sub[e]] = std::max(rmax[acol->sub[e]], std::fabs(acol->val[e]));
  for (int32_t i = 0; i < m; ++i) {
    // Rows whose largest entry is already between 0.9 and 1.1, or next to nothing, keep scale 1. A
    // largest entry of 5 gives 4; one of 1e12 is capped at 1e8 and gives 2^27.
    const double t = std::min(rmax[i], 1e8);
    r[i] = t >= 1e-16 && (t <= 0.9 || t >= 1.1) ? pow2near(t) : 1.0;
  }
  double *cmin = work2;
  for (int32_t j = 0; j < n1; ++j) {
    // The variables with upper bounds are the last nbup of the first nblo positions. Their bound
    // has a coefficient of 1, which counts as one more entry in the column's maximum.
    const bool upper = j >= nblo - nbup && j < nblo;
    double cmax = upper ? 1.0 : 0.0;
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
      cmax = std::fmax(cmax, std::fabs(acol->val[e]) / r[acol->sub[e]]);
    double cm = cmax;
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
      cm = std::fmin(cm, std::fabs(acol->val[e]) / r[acol->sub[e]]);
    cmin[j] = cm;
    const int64_t cnt = acol->ptre[j] - acol->ptrb[j];
    double t = 0.0;
    // A bounded column with a single entry and no positive cost is scaled by that entry. Others
    // take a geometric mean with the smallest entry raised to at least 1: sizes 0.25 and 16 give
    // sqrt(1 * 16) = 4, sizes 4 and 16 give 8.
    if (j < nblo && cnt == 1 && run->c[j] <= 0.0)
      t = cmax;
    else
      t = std::sqrt(std::max(cm, 1.0) * cmax);
    q[j] = 1.0;
    // An empty column has t = 0 and keeps scale 1.
    if (t > 1e-14 && (t < 0.9 || t > 1.1)) q[j] = pow2near(t);
    if (q[j] == 0.0) q[j] = 1.0;
  }
  // The loop's variable is q times the caller's: the matrix is divided by r q, so the rows still
  // balance with b / r, the bounds grow by q and the costs shrink by q. unscale has to mirror each
  // of these lines.
  for (int32_t i = 0; i < m; ++i) run->pb.b[i] /= r[i];
  for (int32_t k = 0; k < nbup; ++k) run->pb.bu[k] *= q[nblo - nbup + k];
  for (int32_t j = 0; j < n1; ++j) run->c[j] /= q[j];
  scalestores(acol, run->arow, r, q, false);
}

double maxabs(const double *v, int32_t n) {
  double t = 0.0;
  for (int32_t i = 0; i < n; ++i) t = std::fmax(t, std::fabs(v[i]));
  return t;
}

// Largest cost and right-hand side the loop is given for a dual form
// (objscale < 0), after the row and column scaling. That form's costs are the
// primal's bounds and right-hand sides and its right-hand sides the primal's
// costs, which the row and column scaling leaves as large as they come:
// forplan's costs of 1e7 beside unit entries stall it (its directions miss
// the primal residual), dfl001's right-hand sides of 7e7 leave it 7e-7 off.
// The primal form solves better without (forplan then stalls there).
constexpr double kMaxCost = 3e5, kMaxRhs = 1e4;

// c, and b with bu, divided by powers of two when their largest entries pass
// those sizes; exact, and undone on the way out.
void scalenorms(homslv_run *run, double objscale) {
  homslv_problem &pb = run->pb;
  const int32_t m = pb.m, n1 = run->n1, nbup = pb.nbup;
  run->bscale = run->cscale = 1.0;
  if (objscale >= 0.0) return;
  const double cmax = maxabs(run->c, n1);
  // b and bu share one factor because both scale with x.
  const double bmax = std::fmax(maxabs(pb.b, m), maxabs(pb.bu, nbup));
  // A largest cost of 1e7 is 33.3 times the limit and gives a factor of 32, leaving 312500.
  // Rounding to a power of two can thus leave the maximum slightly above the limit.
  if (cmax > kMaxCost) run->cscale = pow2near(cmax / kMaxCost);
  if (bmax > kMaxRhs) run->bscale = pow2near(bmax / kMaxRhs);
  const double cs = run->cscale, bs = run->bscale;
  if (cs != 1.0)
    for (int32_t j = 0; j < n1; ++j) run->c[j] /= cs;
  if (bs != 1.0) {
    for (int32_t i = 0; i < m; ++i) pb.b[i] /= bs;
    for (int32_t k = 0; k < nbup; ++k) pb.bu[k] /= bs;
  }
}

// The objective and right-hand side scaling undone on the problem and the
// solution; a certificate's ray keeps its own size.
void unscalenorms(homslv_run *run, bool primalray, bool dualray) {
  const int32_t m = run->pb.m, n1 = run->n1, nbup = run->pb.nbup;
  homslv_problem &pb = run->pb;
  const double cs = run->cscale, bs = run->bscale;
  // Dividing b and bu by bs shrank the primal solution by bs, and dividing c by cs shrank the dual
  // one by cs. The problem data is restored in either case; just the solution side that is a ray
  // keeps factor 1.
  const double xs = primalray ? 1.0 : bs, ys = dualray ? 1.0 : cs;
  for (int32_t j = 0; j < n1; ++j) {
    run->c[j] *= cs;
    run->x[j] *= xs;
    run->z[j] *= ys;
  }
  for (int32_t i = 0; i < m; ++i) {
    pb.b[i] *= bs;
    pb.y[i] *= ys;
  }
  for (int32_t k = 0; k < nbup; ++k) {
    pb.bu[k] *= bs;
    pb.xu[k] *= xs;
    pb.yu[k] *= ys;
    pb.zu[k] *= ys;
  }
}

// Everything scaled back: the problem and the solution.
void unscale(homslv_run *run) {
  // q and r are indexed by the loop's positions, so this has to run before homslv_finish returns
  // to the caller's column order.
  const int32_t m = run->pb.m, n1 = run->n1, nblo = run->pb.nblo, nbup = run->pb.nbup;
  const double *r = run->rscale, *q = run->qscale;
  homslv_problem &pb = run->pb;
  for (int32_t i = 0; i < m; ++i) {
    pb.b[i] *= r[i];
    pb.y[i] /= r[i];
  }
  for (int32_t j = 0; j < n1; ++j) {
    run->c[j] *= q[j];
    run->x[j] /= q[j];
    run->z[j] *= q[j];
  }
  for (int32_t k = 0; k < nbup; ++k) {
    const double qj = q[nblo - nbup + k];
    pb.bu[k] /= qj;
    pb.xu[k] /= qj;
    pb.yu[k] *= qj;
    pb.zu[k] *= qj;
  }
  scalestores(run->acol, run->arow, r, q, true);
}

// Keys and values the driver starts from, over the positions of the lists.
void initkeys(const homslv_problem &pb, const int32_t *varidx, int32_t nfree, int32_t *skx,
              double *x, double *z) {
  // Bounded positions get key 3 and the free ones, which follow them in varidx, key 2. Going
  // through varidx lets the same code serve the caller's order and the loop's.
  for (int32_t k = 0; k < pb.nblo; ++k) {
    const int32_t j = varidx[k];
    skx[j] = 3;
    x[j] = z[j] = 0.0;
  }
  for (int32_t k = 0; k < pb.nbup; ++k) {
    pb.skz[k] = 3;
    pb.zu[k] = 0.0;
  }
  for (int32_t k = pb.nblo; k < pb.nblo + nfree; ++k) {
    const int32_t j = varidx[k];
    skx[j] = 2;
    x[j] = z[j] = 0.0;
  }
}

void copysettings(homoptlp_ctx *ctx, const homslv_param *p) {
  ctx->maxiter = p->maxiter;
  ctx->loglevel = std::max(0, p->loglevel);
  ctx->timing = p->timing > 0 ? 1 : 0;
  ctx->tolrpf = p->tolrpf;
  ctx->tolrdf = p->tolrdf;
  ctx->tolrgap = p->tolrgap;
  ctx->tolinfeas = p->tolinfeas;
  ctx->tolrtigh = p->tolrtigh;
  ctx->minstep = p->minstep;
  ctx->stepfactor = p->stepfactor;
  ctx->gammafac = p->gammafac;
  ctx->betal = p->betal;
  ctx->betanb = p->betanb;
  ctx->fastratio = p->fastratio;
  ctx->maxncorpar = p->maxncorpar;
  ctx->sptype = p->sptype;
  ctx->spgam = p->spgam;
  ctx->stallregu = p->stallregu;
  ctx->fastterm = p->fastterm;
  // Provisional: homslv_prepare sets it again once the factors for costs and right-hand sides are
  // known.
  ctx->objscale = p->objscale;
}

// The free cone's rank term: column 0 over the nf cone positions, column 1
// the root alone (values set by each scaling).
spm32 *coneterm(sysenv *sys, mathenv *menv, int32_t n1, int32_t nl, int32_t nf) {
  spm32 *a = spm32_create(sys, menv, 2, n1, nf + 1);
  if (!a) return nullptr;
  int32_t *nzs = spm32_getnzs(a), *sub = spm32_getsub(a);
  int64_t *ptr = spm32_getptr(a);
  double *val = spm32_getval(a);
  // For nl = 3 and nf = 3 (n1 = 6) the subscripts are 3, 4, 5 for the first column and 5 for the
  // second. The root appears in both, which makes nf + 1 entries.
  nzs[0] = nf;
  ptr[0] = 0;
  for (int32_t i = 0; i < nf; ++i) sub[i] = nl + i;
  nzs[1] = 1;
  ptr[1] = nf;
  sub[nf] = n1 - 1;
  std::fill(val, val + nf + 1, 0.0);
  return a;
}

// The caller's stores of A restored: column order, then both stores
// rebuilt from each other in increasing index order (the factor object
// leaves the column store's entries in its own row order).
void restorestores(homslv_run *run, int64_t *work) {
  spmat *acol = run->pb.acol, *arow = run->pb.arow;
  // The columns must be back in place before the transposes, since the row store is rebuilt from
  // the column store and the column store from the row store.
  if (run->colsmoved) spmat_permutevecs(acol, run->iperm, run->n1, work);
  spmat_transpose(acol, nullptr, 0, 1, &arow);
  spmat_transpose(arow, nullptr, 0, 1, &acol);
  // The free-pool marks are set back to the values saved before the stores were touched.
  acol->ffree = run->ffreecol;
  arow->ffree = run->ffreerow;
}

}  // namespace

int32_t homslv_itercb(void *h, const double *timers, int32_t iter, double pobj, double dobj,
                      double dtstatus, double pfeas, double dfeas, double gfeas, double cgap,
                      double mu) {
  auto *cb = static_cast<homslv_cbrec *>(h);
  homslv_result *res = cb->result;
  // Copied first, because the factor object's own timers are then written over the slots from
  // HOMOPTLP_T_FACTORSLOT on.
  std::copy(timers, timers + HOMOPTLP_NUMTIMERS, res->timers);
  res->iter = iter;
  res->pobj = pobj;
  res->dobj = dobj;
  res->dtstatus = dtstatus;
  // Primal residuals shrank with the right-hand side and dual ones with the costs, so each is
  // multiplied back; gap-like values take both factors. pobj and dobj go through unchanged, as
  // ctx->objscale already carries the product.
  const double bs = cb->bscale, cs = cb->cscale;
  res->pfeas = pfeas * bs;
  res->dfeas = dfeas * cs;
  res->gfeas = gfeas * bs * cs;
  res->cgap = cgap * bs * cs;
  res->mu = mu * bs * cs;
  sysenv_assert(cb->sys, kSrc, __LINE__, cb->fac != nullptr);
  ipfac *f = cb->fac;
  for (int32_t k = 0; k < 11; ++k) res->facstats.istat[k] = ipfac_getstatint(f, kIstats[k]);
  for (int32_t k = 0; k < 3; ++k) res->facstats.lstat[k] = ipfac_getstatlong(f, kLstats[k]);
  for (int32_t k = 0; k < HOMSLV_NUMWORK - 1; ++k)
    workcount_copy(&res->workcounts[k + 1], ipfac_getflops(f, kWorkCounts[k]));
  for (int32_t k = 0; k < 14; ++k)
    res->timers[HOMOPTLP_T_FACTORSLOT + k] = *ipfac_gettime(f, kFacTimers[k]);
  // The hook's answer goes back to the loop unchanged; without a hook the answer is 0.
  return cb->hookfn ? cb->hookfn(cb->hook, 1, res) : 0;
}

void homslv_factorcb(void *h, int32_t event, const workcount *, const int32_t *, const int64_t *,
                     const double *, const int32_t *, const int64_t *, const int64_t *,
                     int32_t *stop) {
  auto *cb = static_cast<homslv_cbrec *>(h);
  if (!cb->hookfn) return;
  static const int32_t kCodes[9] = {65, 2, 68, 69, 2, 72, 73, 2, 76};
  // Event 4, for instance, picks entry 2 and reports code 68; an event outside 2 to 10 reports
  // code 2. stop is written only when the hook returns nonzero.
  const int32_t code = event >= 2 && event <= 10 ? kCodes[event - 2] : 2;
  if (cb->hookfn(cb->hook, code, nullptr) != 0) *stop = 2;
}

void homslv_prepare(homslv_run *run, sysenv *sys, bufenv *buf, bufenv *buf2, cottont *pool,
                    mathenv *menv, const homslv_param *param, const homslv_problem *pb,
                    homslv_result *result, int32_t *work, void *hook, homslv_hookfn hookfn) {
  // Nulls the pointers and flags, so homslv_finish can tell what was made however early the
  // preparation stops.
  std::memset(static_cast<void *>(run), 0, sizeof *run);
  run->pb = *pb;
  run->sys = sys;
  run->buf = buf;
  run->menv = menv;
  run->result = result;
  run->work = work;
  homoptlp_ctx *ctx = &run->ctx;
  sysenv_gettime(sys, &result->times[0]);
  run->cbrec = homslv_cbrec{std::max(0, param->loglevel), sys, hook, hookfn, result, nullptr,
                            1.0, 1.0};
  run->bscale = run->cscale = 1.0;
  result->resp = HOMOPTLP_OK;
  const int32_t m = pb->m, n = pb->n, nblo = pb->nblo, nbup = pb->nbup, nfr = pb->nfr;
  // The bounded and free variables together must make up the n columns, and upper bounds may exist
  // only on bounded ones.
  sysenv_assert(sys, kSrc, __LINE__, nblo + nfr == n && nbup >= 0 && nbup <= nblo && m >= 0);
  // The free variables become members of one cone with an extra root variable: 3 free ones give nf
  // = 4 and one column more. Without free variables there is no cone and no extra column.
  const int32_t nf = nfr > 0 ? nfr + 1 : 0;
  const int32_t n1 = nfr > 0 ? n + 1 : n;
  run->n1 = n1;
  run->ffreecol = pb->acol->ffree;
  run->ffreerow = pb->arow->ffree;
  // Gives the caller's keys and values a defined start even if a later allocation fails; the
  // loop's own positions are set further down.
  initkeys(*pb, pb->varidx, nfr, pb->skx, pb->x, pb->z);

  auto fail = [&] { result->resp = HOMOPTLP_SPACE; };
  // The free cone's root as an extra column, on copies.
  run->varidx = pb->varidx;
  // These start as the caller's arrays and are switched to the copies only when the copies exist
  // in full. homslv_finish compares the pointers to see which ones the loop used.
  run->skx = pb->skx;
  run->c = pb->c;
  run->x = pb->x;
  run->z = pb->z;
  run->acol = pb->acol;
  run->arow = pb->arow;
  if (nfr > 0) {
    run->xvaridx = intarray(sys, n1);
    run->xskx = intarray(sys, n1);
    run->xc = dblarray(menv, n1);
    run->xx = dblarray(menv, n1);
    run->xz = dblarray(menv, n1);
    run->xacol = extendcols(sys, menv, pb->acol, m);
    if (!run->xvaridx || !run->xskx || !run->xc || !run->xx || !run->xz || !run->xacol) {
      fail();
    } else {
      std::copy(pb->varidx, pb->varidx + n, run->xvaridx);
      // The root gets index n, the last column, and its cost stays 0 from dblarray.
      run->xvaridx[n] = n;
      std::copy(pb->c, pb->c + n, run->xc);
      run->varidx = run->xvaridx;
      run->skx = run->xskx;
      run->c = run->xc;
      run->x = run->xx;
      run->z = run->xz;
      run->acol = run->xacol;
    }
  }
  // The loop's column order: the varidx lists become 0, 1, ..., n1 - 1.
  run->perm = intarray(sys, n1);
  run->iperm = intarray(sys, n1);
  run->w64 = static_cast<int64_t *>(
      bufenv_getbuf(kSrc, __LINE__, buf, sizeof(int64_t) * std::max(n1, 1)));
  run->wd = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, buf, sizeof(double) * std::max(std::max(m, n1), 1)));
  if (!run->perm || !run->iperm || !run->w64 || !run->wd) fail();
  if (result->resp == HOMOPTLP_OK) {
    bool identity = true;
    for (int32_t k = 0; k < n1; ++k) {
      // perm maps a caller column to its loop position and iperm the other way. For varidx = (2,
      // 0, 1), perm is (1, 2, 0), so the loop's column 0 is the caller's column 2.
      run->perm[run->varidx[k]] = k;
      run->iperm[k] = run->varidx[k];
      identity = identity && run->varidx[k] == k;
    }
    if (!identity) {
      permute(run->perm, n1, run->c, run->wd);
      spmat_permutevecs(run->acol, run->perm, n1, run->w64);
      // Records that the caller's store itself was reordered; a reordered copy needs no undoing.
      run->colsmoved = run->acol == pb->acol;
    }
    // In the case without a cone this overwrites the caller's list, so iperm has to be filled
    // first; homslv_finish restores the list from it.
    for (int32_t k = 0; k < n1; ++k) run->varidx[k] = k;
    initkeys(*pb, run->varidx, nf, run->skx, run->x, run->z);
    // The caller's row store lacks the extra column, so a new one is built from the extended copy.
    // Without a cone the row store is rebuilt only if the columns moved.
    if (nfr > 0) {
      run->xarow = nullptr;
      if (!spmat_transpose(run->acol, nullptr, 0, 0, &run->xarow)) fail();
      else run->arow = run->xarow;
    } else if (!identity) {
      spmat_transpose(run->acol, nullptr, 0, 1, &run->arow);
    }
  } else {
    // A null perm tells homslv_finish that nothing was reordered. Without this it would permute
    // arrays that were never put into the loop's order.
    sysenv_free(sys, kSrc, __LINE__, run->perm);
    sysenv_free(sys, kSrc, __LINE__, run->iperm);
    run->perm = run->iperm = nullptr;
  }

  sysenv_gettime(sys, &result->times[2]);
  for (workcount &wc : result->workcounts) workcount_init(&wc);
  for (double &t : result->timers) sysenv_resettimer(sys, &t);
  for (double &t : ctx->timers) sysenv_resettimer(sys, &t);
  copysettings(ctx, param);
  result->dims[0] = m;
  result->dims[1] = n1;
  result->dims[2] = nblo;
  result->dims[3] = nbup;
  result->dims[4] = nf;

  if (result->resp == HOMOPTLP_OK && param->scaling) {
    run->rscale = dblarray(menv, m);
    run->qscale = dblarray(menv, n1);
    double *w2 = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, buf, sizeof(double) * std::max(std::max(m, n1), 1)));
    if (!run->rscale || !run->qscale || !w2) {
      fail();
      // homslv_finish takes a set rscale as the sign of a scaled problem, and at this point
      // nothing has been scaled.
      if (run->rscale) mathenv_freedbl(menv, kSrc, __LINE__, &run->rscale);
      if (run->qscale) mathenv_freedbl(menv, kSrc, __LINE__, &run->qscale);
    } else {
      scaleproblem(run, run->wd, w2);
      // Runs after the row and column scaling because its limits apply to the costs and right-hand
      // sides that scaling leaves.
      scalenorms(run, param->objscale);
    }
    if (w2) bufenv_release(kSrc, __LINE__, buf, &w2);
  }

  if (result->resp == HOMOPTLP_OK && nf > 0) {
    run->conew = coneterm(sys, menv, n1, nblo, nf);
    if (!run->conew) fail();
  }
  ipfac *f = nullptr;
  if (result->resp == HOMOPTLP_OK) {
    f = ipfac_create(sys, pool, buf, buf2, menv, param->numthreads, m, n1, 0, nf > 0 ? 2 : 0, 0, 1);
    if (!f) fail();
  }
  if (f) {
    ctx->fac = f;
    run->cbrec.fac = f;
    char name[OPTDAT_DUMPNAMELEN];
    optdat_dumpname(param->name, name);
    if (name[0] && ipfac_setdumpname(f, name) != 0) fail();
    ipfac_setcallback(f, &run->cbrec, homslv_factorcb);
    f->serialflops = param->serialflops;
    ipfac_putiparam(f, IPFAC_IPAR_DUMPFINAL, 0);
    ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, param->offcoltrh != 0 ? 1 : 0);
    sysenv_assert(sys, kSrc, __LINE__, param->order >= 0 && param->order <= 5);
    ipfac_setintopt(f, param->order);
    ipfac_putiparam(f, IPFAC_IPAR_GPSEEDS, param->facopt3);
    ipfac_putiparam(f, IPFAC_IPAR_FACMODE, 0);
    ipfac_putiparam(f, IPFAC_IPAR_TIMING, param->timing);
    ipfac_putiparam(f, IPFAC_IPAR_PRINTLEVEL, 0);
  }
  if (result->resp == HOMOPTLP_OK) {
    // The stores passed here have to be in their final order and scale already. A nonzero status
    // becomes a result code that keeps homslv_loop from starting.
    const int32_t st = f->ops.setup(f, nullptr, nullptr, nullptr, run->conew, nullptr, nullptr,
                                    run->acol, run->arow, nullptr, nullptr, work);
    if (st == 1) result->resp = HOMOPTLP_SPACE;
    else if (st == 2) result->resp = HOMOPTLP_FACSTOP;
    else if (st != 0) result->resp = HOMOPTLP_SOLVEFAIL;
    // A factorization this large runs its dense work faster on the BLAS,
    // whose opening it then pays for many times over: no plain forms.
    if (st == 0 && menv->smallforms &&
        workcount_todouble(ipfac_getflops(f, 2)) > kPlainFormFlops)
      menv->smallforms = 0;
  }

  // Filled in even after a failure: homslv_loop reads the clock through ctx.sys before it looks at
  // the result code.
  ctx->sys = sys;
  ctx->buf = buf;
  ctx->buf2 = buf2;
  ctx->menv = menv;
  ctx->pool = pool;
  // The factor object may have settled on one thread for a small problem;
  // the trial-point evaluation follows it.
  ctx->nthreads = f ? std::min(param->numthreads, f->numthreads) : param->numthreads;
  ctx->m = m;
  ctx->n = n1;
  ctx->nl = nblo;
  ctx->nu = nbup;
  ctx->nf = nf;
  ctx->c = run->c;
  // The loop's objectives come out in the caller's units through objscale.
  const double objfac = run->bscale * run->cscale;
  ctx->cf = pb->cfix / objfac;
  ctx->objscale = param->objscale * objfac;
  run->cbrec.bscale = run->bscale;
  run->cbrec.cscale = run->cscale;
  ctx->A = run->acol;
  ctx->At = run->arow;
  ctx->b = pb->b;
  ctx->u = pb->bu;
  ctx->conew = run->conew;
  ctx->x = run->x;
  // The solution's z and zu are the loop's s and su, written in place.
  ctx->s = run->z;
  ctx->xu = pb->xu;
  ctx->su = pb->zu;
  ctx->yu = pb->yu;
  ctx->y = pb->y;
  ctx->skx = run->skx;
  ctx->sku = pb->skz;
}

void homslv_loop(homslv_run *run) {
  homslv_result *result = run->result;
  sysenv_gettime(run->ctx.sys, &result->times[3]);
  // looped stays 0 on this way out, and homslv_finish then reports no measures and zero statuses.
  if (result->resp != HOMOPTLP_OK) return;
  run->looped = 1;
  homoptlp_solve(&run->ctx, &run->cbrec, homslv_itercb);
  result->resp = run->ctx.resp;
}

void homslv_finish(homslv_run *run) {
  homoptlp_ctx *ctx = &run->ctx;
  homslv_result *res = run->result;
  homslv_problem &pb = run->pb;
  sysenv *sys = run->sys;
  const int32_t n1 = run->n1, nbup = pb.nbup, m = pb.m, n = pb.n;
  if (run->looped) {
    const homoptlp_measures &ms = ctx->meas;
    res->iter = ctx->iter;
    const double bs = run->bscale, cs = run->cscale;
    res->msr1 = ms.relgap;
    res->pfeas = ms.pfeasf * bs;
    res->msr2 = ms.meritfeas2f;
    res->dfeas = ms.dfeasf * cs;
    res->gfeas = ms.gfeasf * bs * cs;
    res->msr3 = ms.pfeasinff * bs;
    res->msr4 = ms.dfeasinff * cs;
    res->msr5 = ctx->minlpval;
    res->dtstatus = ctx->dtstatus;
    res->msr6 = ms.lpval;
    res->mu = ms.mu * bs * cs;
    res->pobj = ctx->objscale * ms.pobj;
    res->dobj = ctx->objscale * ms.dobj;
    res->cgap = ms.cgap * bs * cs;
    res->ncount1 = ctx->numcor;
    res->ncount2 = ctx->nocor;
    res->ncount3 = ctx->nax + ctx->naty;
    res->ncount4 = ctx->regulevel;
    // Copies just the slots below the factor object's; the ones above were written by
    // homslv_itercb and would be lost.
    for (int32_t k = 0; k < HOMOPTLP_T_FACTORSLOT; ++k) res->timers[k] = ctx->timers[k];
  }
  // Running out of space voids the statuses even after iterations. For other codes the last
  // iterate is still scaled and reported.
  if (res->resp == HOMOPTLP_SPACE || !run->looped) {
    res->prosta = res->solsta = 0;
  } else {
    res->prosta = ctx->prosta;
    res->solsta = ctx->solsta;
    // The solution or certificate from the homogeneous iterate.
    double pf = 1.0 / ctx->tau, df = pf;
    // The dual ray is scaled by 1e-8 / v, never enlarged: v = 1e-6 gives a factor of 0.01, while v
    // at or below 1e-8 leaves it as it is. The primal part keeps 1 / tau.
    if (res->prosta == 4 || res->prosta == 6) {
      const double v = ctx->meas.dfeasinff;
      df = v > 1e-8 ? 1e-8 / v : 1.0;
    } else if (res->prosta == 5) {
      // Brings the ray to c'x = -1 when cx is below -1: cx = -50 gives 0.02. A smaller objective
      // leaves the ray unchanged.
      pf = 1.0 / std::max(-ctx->meas.cx, 1.0);
    }
    for (int32_t j = 0; j < n1; ++j) {
      run->x[j] *= pf;
      run->z[j] *= df;
    }
    for (int32_t i = 0; i < m; ++i) pb.y[i] *= df;
    for (int32_t k = 0; k < nbup; ++k) {
      pb.xu[k] *= pf;
      pb.yu[k] *= df;
      pb.zu[k] *= df;
    }
  }
  if (run->bscale != 1.0 || run->cscale != 1.0) {
    // The solution side that is a ray was just given its own size, so it is left out of the
    // scaling by bscale or cscale.
    const bool rays = run->looped && res->resp != HOMOPTLP_SPACE;
    unscalenorms(run, rays && res->prosta == 5, rays && (res->prosta == 4 || res->prosta == 6));
  }
  if (run->rscale) {
    unscale(run);
    mathenv_freedbl(run->menv, kSrc, __LINE__, &run->rscale);
    mathenv_freedbl(run->menv, kSrc, __LINE__, &run->qscale);
  }
  // Back to the caller's column order.
  if (run->perm) {
    const int32_t *iperm = run->iperm;
    // The inverse of permute: position k returns to column iperm[k]. It must follow unscale, whose
    // factors are in the loop's order.
    auto back = [&](auto *v, auto *tmp) {
      for (int32_t k = 0; k < n1; ++k) tmp[iperm[k]] = v[k];
      for (int32_t k = 0; k < n1; ++k) v[k] = tmp[k];
    };
    double *wd = run->wd;
    // The 64-bit work array doubles as 32-bit scratch for the keys; its n1 wide entries leave more
    // than enough room.
    int32_t *wi = reinterpret_cast<int32_t *>(run->w64);
    back(run->c, wd);
    back(run->x, wd);
    back(run->z, wd);
    back(run->skx, wi);
    for (int32_t k = 0; k < n1; ++k) run->varidx[k] = iperm[k];
    // With a cone the loop changed only copies of the matrix, so the caller's stores need nothing.
    if (run->acol == pb.acol) restorestores(run, run->w64);
  }
  spm32_free(&run->conew);
  ipfac_free(&ctx->fac);
  run->cbrec.fac = nullptr;
  // Only the first n entries go back, which drops the cone's root at index n. The costs are not
  // copied because the caller's own were never changed in this case.
  if (run->x == run->xx && run->xx) {
    std::copy(run->xskx, run->xskx + n, pb.skx);
    std::copy(run->xx, run->xx + n, pb.x);
    std::copy(run->xz, run->xz + n, pb.z);
  }
  sysenv_free(sys, kSrc, __LINE__, run->xvaridx);
  sysenv_free(sys, kSrc, __LINE__, run->xskx);
  if (run->xc) mathenv_freedbl(run->menv, kSrc, __LINE__, &run->xc);
  if (run->xx) mathenv_freedbl(run->menv, kSrc, __LINE__, &run->xx);
  if (run->xz) mathenv_freedbl(run->menv, kSrc, __LINE__, &run->xz);
  if (run->w64) bufenv_release(kSrc, __LINE__, run->buf, &run->w64);
  if (run->wd) bufenv_release(kSrc, __LINE__, run->buf, &run->wd);
  spmat_free(&run->xacol);
  spmat_free(&run->xarow);
  sysenv_free(sys, kSrc, __LINE__, run->perm);
  sysenv_free(sys, kSrc, __LINE__, run->iperm);
  run->perm = run->iperm = nullptr;
  sysenv_gettime(sys, &res->times[1]);
}

void homslv_solve(sysenv *sys, bufenv *buf, bufenv *buf2, cottont *pool, mathenv *menv,
                  const homslv_param *param, double cfix, int32_t m, int32_t n, int32_t nblo,
                  int32_t nbup, int32_t nfr, int32_t *varidx, double *c, spmat *acol,
                  spmat *arow, double *b, double *bu, int32_t *skx, int32_t *skz, double *x,
                  double *xu, double *y, double *yu, double *z, double *zu,
                  homslv_result *result, int32_t *work, void *hook, homslv_hookfn hookfn) {
  // Filled by position, so the order here must match the order of the fields in homslv_problem.
  const homslv_problem pb{cfix, m,   n,    nblo, nbup, nfr, varidx, c,  acol, arow, b,
                          bu,   skx, skz,  x,    xu,   y,   yu,     z,  zu};
  homslv_run run;
  homslv_prepare(&run, sys, buf, buf2, pool, menv, param, &pb, result, work, hook, hookfn);
  homslv_loop(&run);
  // Has to run whatever the two stages before it reported: it releases the buffers and returns the
  // caller's arrays to their order and scale.
  homslv_finish(&run);
}
