// The main iteration loop of the dual simplex: one iteration per pass,
// leaving row by pricing, bound-flipping ratio test, column replacement
// and updates, around them refreshes, refactorizations, the optimality
// verification, the certificates and the stops.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "simplex/dsimplex.h"
#include "simplex/dsimplexexit.h"
#include "simplex/dsimplexopt.h"
#include "simplex/dsimplexpert.h"
#include "simplex/dsimplexprice.h"
#include "simplex/dsimplexratio.h"
#include "simplex/dsimplexrec.h"
#include "simplex/dsimplexrow.h"
#include "simplex/dsimplexsafe.h"
#include "simplex/dsimplexupd.h"
#include "simplex/simplex.h"
#include "simplex/simplexheap.h"
#include "simplex/simplexobj.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/dsimplexsel";

namespace {

// Bump carving of a workspace. A piece from take() is zeroed; one from
// raw() is not, for arrays the loop writes before it reads them, so that
// pages of them it never reaches are not touched.
template <typename T>
struct Carver {
  T *base;
  int64_t size, used = 0;
  // A carver without a base only counts.
  T *raw(int64_t count) {
    if (!base) {
      used += count;
      return nullptr;
    }
    T *p = base + used;
    used += count;
    return p;
  }
  T *take(int64_t count) {
    T *p = raw(count);
    if (p)
      for (int64_t t = 0; t < count; ++t) p[t] = T(0);
    return p;
  }
  int64_t left() const { return size - used; }
};

// An empty vector has nothing to clear: most are, once an iteration ends.
void clear(dsimplex_vec *v, int32_t dim) {
  if (v->nnz != 0) usimplex_clearworkvec(v->idx, v->mark, v->val, &v->nnz, dim);
}

// Row i of At receives all of its entries again, in column order.
void fulltranspose(const spmat *A, spmat *At, int32_t m, int32_t n, int32_t *fill) {
  for (int32_t i = 0; i < m; ++i) fill[i] = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) {
      const int32_t i = A->sub[s];
      const int64_t at = At->ptrb[i] + fill[i]++;
      At->sub[at] = j;
      At->val[at] = A->val[s];
    }
  for (int32_t i = 0; i < m; ++i) fill[i] = 0;
}

struct Loop {
  dsimplex_data *d;
  sysenv *sys;
  simplex_param *param;
  simplex_info *info;
  int32_t m, n, k;
  const spmat *A;
  spmat *At;
  dsimplex_bounds bnd, org;
  lu *o;

  // Tolerances.
  double tolD, tolH, tolP, tolP1, tolPiv;
  double tolD0, tolH0;  // the dual and Harris tolerances the loop starts with

  // Work vectors.
  dsimplex_vec rhs, rho, alpha, dflip, col, spike, tau, dxb;
  dsimplex_candset cs;
  dsimplex_basisbounds bb{};
  usimplex_candlist top;
  int32_t *lastpiv;
  dsimplex_pricer pr;
  int32_t *markc, *markx;
  int32_t *fill, *removed, *removedmark;
  int32_t nremoved = 0;
  int64_t rcnnz = 0;
  int32_t *cidx, *walkwork;
  double *ch, *ct, *cl;
  dsimplex_candlist clist;
  dsimplex_luwork luw;
  int32_t *uiw, *umark;
  double *udw;
  int64_t uiwn, umarkn, udwn;
  int32_t *recw, *recmark;
  double *recd1, *recd2;
  int32_t *facw;
  int64_t facwn;
  double *facd;
  int64_t facdn;
  double *savedc, *savedx;
  double *fixedact;
  bool fixedon = false;
  double *dense;  // m doubles of scratch for dense solves
  // The pricing weights during the loop: the caller's two arrays copied
  // into one (wx = wc + m), so that the updates index them by variable.
  double *wc = nullptr, *wx = nullptr;
  double *pairw;  // 2m doubles, zero between uses: two forward solves side by side
  bool densecols = false;  // the last entering column was dense
  int32_t *pushlist, *pushmark, *heapitems, *heapkey;
  int32_t npush = 0;

  dsimplex_state st;
  int32_t numdbi = 0;
  double sumdbi = 0.0;
  double obj = 0.0;
  int32_t updcount = 0;
  int32_t pricecode = 2;
  int32_t updcode = 2;
  double prevstep = 0.0;

  // Pass flags.
  bool refresh = true, rebuild = true, refactor = false, resetphase = false;
  bool recomputeduals = false, removal = false, primalrec = true;
  int32_t sincerefresh = 0;
  int32_t refreshiter = -1;  // iteration count at the last refresh
  dsimplex_redo redorule{0, -1};
  int32_t prevsolsta = -1, nchanges = 0;
  bool lastverify = false;
  int32_t nverify = 0, nrejected = 0;
  int32_t nfresh = 0;  // claims past the verification cap judged on a fresh factor
  bool firstverify = true;
  simplex_progress rec{};
  int32_t firstmon = 1;
  int32_t badevents = 0;
  int32_t lastlogiter = -1;
  int32_t cuttriggers = 0;
  int32_t nflipsrun = 0;
  int32_t pivmode2 = 0;
  int32_t rowhint = 0;  // the pivot row's choice of walk form
  dsimplex_perturbstate ps{};
  bool perturbed = false;
  bool polished = false;
  double polishtol = 1e-9;  // the polish's primal tolerance, kept above the noise it meets
  bool lateremoval = false;  // a removal that is not recorded

  // The bound a flip of j moves it to.
  double flipbound(int32_t j) {
    int32_t bk;
    double l, u;
    keyof(&bnd, j, &bk, &l, &u);
    return status(j) == SIMPLEX_SK_LO ? u : l;
  }
  // Adds the change of a flip of j (not yet made) to the flips' right-hand
  // side dflip; returns the bound it moves to.
  double fliprhs(int32_t j) {
    const double to = flipbound(j), ch2 = to - value(j);
    auto add = [&](int32_t i, double v) {
      if (!dflip.mark[i]) dflip.mark[i] = 1, dflip.idx[dflip.nnz++] = i;
      dflip.val[i] += v;
    };
    if (j < m) {
      add(j, -ch2);
    } else {
      for (int64_t s = A->ptrb[j - m]; s < A->ptre[j - m]; ++s) add(A->sub[s], ch2 * A->val[s]);
    }
    return to;
  }
  // The L and eta stages of the flips' solve on dflip, in place: returns
  // the count of its rows, listed and unmarked (dflip's count is 0).
  int32_t lflips() {
    int32_t nz = dflip.nnz;
    const int32_t code = lufslv_ftransparse(o, &nz, dflip.val, dflip.idx, dflip.mark,
                                            2 * static_cast<int64_t>(m), luw.iw, m, luw.dw);
    sysenv_assert(sys, kSrc, __LINE__, code == 0);
    for (int32_t t = 0; t < nz; ++t) dflip.mark[dflip.idx[t]] = 0;
    dflip.nnz = 0;
    return nz;
  }

  int32_t iter() const { return info->kindcount[k].iter; }
  // The ratio test's pass over the logicals may pack rho's nonzeros into
  // the walk's work array (2n + 2 ints, idle until the walk) when they fit.
  int32_t *slackscratch() const { return m <= 2 * n + 2 ? walkwork : nullptr; }
  double &redcost(int32_t j) { return j < m ? d->slc[j] : d->slx[j - m]; }
  int32_t &status(int32_t j) { return j < m ? d->skc[j] : d->skx[j - m]; }
  double &value(int32_t j) { return j < m ? d->xc[j] : d->xx[j - m]; }
  void keyof(const dsimplex_bounds *b, int32_t j, int32_t *bk, double *l, double *u) const {
    if (j < m) *bk = b->bkc[j], *l = b->blc[j], *u = b->buc[j];
    else *bk = b->bkx[j - m], *l = b->blx[j - m], *u = b->bux[j - m];
  }

  void carve();
  void layout(Carver<int32_t> &ci, Carver<int32_t> &ci2, Carver<double> &cd,
              Carver<double> &cd2);
  void setup();
  void run();
  void exit();
  void push(const double *tolsovr, int32_t allowmove);
  void orderpush(double threshold);
  void checkdualfeas(int32_t allowmove);
  void pushexit();
  void dorefresh();
  void scanduals();
  void primalrecompute();
  double dualobjective();
  void factor();
  bool optimality();
  bool unperturb();
  bool rayok();
  void certificate(int32_t r, int32_t leaonlow);
  void recomputeall(bool restore);
  void clearall();
  void rebuildrowcopy();
  void fullrowcopy();
  void fixedredcosts();
  void buildfixed();
  void zerosecond();
  int32_t replace(int32_t r);
  bool cutoff();
};

// The pattern list is read only up to the count; marks and values must
// start zero.
void vecinit(dsimplex_vec *v, Carver<int32_t> &ci, Carver<double> &cd, int32_t dim) {
  v->nnz = 0;
  v->idx = ci.raw(dim + 1);
  v->mark = ci.take(dim + 1);
  v->val = cd.take(dim + 1);
}

void Loop::carve() {
  int64_t need[4];
  dsimplex_selectsize(m, n, &need[0], &need[1], &need[2], &need[3]);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(need[0]), d->iwsz);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(need[1]), d->iwsz2);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(need[2]), d->rwsz);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(need[3]), d->rwsz2);
  Carver<int32_t> ci{d->iws, d->iwsz};
  Carver<int32_t> ci2{d->iws2, d->iwsz2};
  Carver<double> cd{d->rws, d->rwsz};
  Carver<double> cd2{d->rws2, d->rwsz2};
  layout(ci, ci2, cd, cd2);
}

void Loop::layout(Carver<int32_t> &ci, Carver<int32_t> &ci2, Carver<double> &cd,
                  Carver<double> &cd2) {
  int64_t uis = 0, ums = 0, uds = 0;
  luupd_worksize64(m, m, &uis, &ums, &uds);
  int64_t fis = 0, fds = 0;
  lufac_worksize64(m, m, &fis, &fds);
  const int64_t M = m, N = n;
  // The fixed part of the row activities: the first m of the second
  // doubles.
  fixedact = cd2.raw(M + 1);
  vecinit(&rhs, ci, cd2, m);
  vecinit(&rho, ci, cd2, m);
  vecinit(&alpha, ci, cd, n);
  vecinit(&dflip, ci, cd2, m);
  vecinit(&col, ci, cd2, m);
  vecinit(&spike, ci, cd2, m);
  vecinit(&tau, ci2, cd2, m);
  vecinit(&dxb, ci2, cd2, m);
  cs.count = 0;
  cs.list = ci2.raw(M + 1);
  cs.mark = ci2.take(M + 1);
  cs.val = cd.take(M + 1);
  int32_t *tlist = ci.raw(M + 1), *tmark = ci.take(M + 1);
  double *tscore = cd.take(M + 1);
  usimplex_candinit(0, 0, m, 0, tlist, tmark, tscore, &top);
  lastpiv = ci.raw(M + 1);
  markc = ci.take(M + 1);
  markx = ci.take(N + 1);
  fill = ci.take(M + 1);
  removed = ci.raw(N + 1);
  removedmark = ci.take(N + 1);
  cidx = ci.raw(M + N + 1);
  walkwork = ci.raw(2 * N + 2);
  ch = cd.raw(M + N + 1);
  ct = cd.raw(M + N + 1);
  cl = cd.raw(M + N + 1);
  clist = dsimplex_candlist{m + n, cidx, ch, ct, cl};
  luw.liw = 4 * M + 4;
  luw.iw = ci2.take(luw.liw);
  luw.ldw = 2 * M + 2;
  luw.dw = cd2.take(luw.ldw);
  recw = ci.take(3 * M + 1);
  recmark = ci.take(M + 1);
  recd1 = cd.take(2 * M + 1);
  recd2 = cd.take(2 * M + 1);
  savedc = cd.raw(M + 1);
  savedx = cd.raw(N + 1);
  dense = cd.raw(M + 1);
  wc = cd.raw(M + N + 1);
  wx = wc ? wc + M : nullptr;
  // (One double more, so that the pairs can start at a 16-byte boundary.)
  pairw = cd2.take(2 * M + 3);
  if (pairw && reinterpret_cast<uintptr_t>(pairw) % 16 != 0) ++pairw;
  pushlist = ci.raw(M + 1);
  pushmark = ci.take(M + 1);
  heapitems = ci.raw(M + 1);
  heapkey = ci.raw(M + 1);
  // The LU update's and the factorization's work share the rest.
  uiwn = uis;
  uiw = ci.take(uis);
  umarkn = ums;
  umark = ci2.take(ums);
  udwn = uds;
  udw = cd2.take(uds);
  facwn = std::max<int64_t>(fis, 4 * M + 64);
  facw = ci.take(facwn);
  facdn = fds;
  facd = cd.take(fds);
  // The basic variables' bounds and costs by position, copied afresh in
  // each run: an invalid copy starts by marking every position unset.
  bb.valid = false;
  bb.var = ci.raw(M + 1);
  bb.bk = ci.raw(M + 1);
  bb.lo = cd.raw(M + 1);
  bb.up = cd.raw(M + 1);
  bb.cost = cd.raw(M + 1);
  bb.list = ci.raw(M + 1);
  pr.lastpiv = lastpiv;
  pr.top = &top;
  pr.cs = &cs;
}

// Fixed columns are not in the row copy: their share of the activities.
void Loop::buildfixed() {
  for (int32_t i = 0; i < m; ++i) fixedact[i] = 0.0;
  for (int32_t j = 0; j < n; ++j)
    if (d->skx[j] == SIMPLEX_SK_FX && A->ptre[j] > A->ptrb[j] && d->xx[j] != 0.0) {
      spmat_axpyvec(A, j, fixedact, d->xx[j]);
      fixedon = true;
    }
}

// An early stop leaves the second workspaces zero.
void Loop::zerosecond() {
  for (int64_t t = 0; t < d->iwsz2; ++t) d->iws2[t] = 0;
  for (int64_t t = 0; t < d->rwsz2; ++t) d->rws2[t] = 0.0;
  fixedon = false;
}

// The column replacement of position r by the spike, with the LU's
// absolute pivot tolerance at most a tenth of the ratio test's.
int32_t Loop::replace(int32_t r) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const double absp = ludat_gettol(o, LU_TOL_ABSPIV);
  ludat_settol(o, LU_TOL_ABSPIV, std::min(absp, 0.1 * tolPiv));
  const int32_t code = luupd_replacecolftran(o, r, r, spike.nnz, spike.val, spike.idx, uiwn, uiw,
                                             static_cast<int32_t>(umarkn), umark,
                                             static_cast<int32_t>(udwn), udw);
  ludat_settol(o, LU_TOL_ABSPIV, absp);
  spike.nnz = 0;
  usimplex_timerstart(sys, param, info, k, 9, &start);
  return code;
}

// The row copy holds all of A again and the removed-columns list is empty.
void Loop::fullrowcopy() {
  for (int32_t t = 0; t < nremoved; ++t) removedmark[removed[t]] = 0;
  nremoved = 0;
  fulltranspose(A, At, m, n, fill);
}

// Fixed entries are left out of the pivot rows: their reduced costs afresh.
void Loop::fixedredcosts() {
  for (int32_t i = 0; i < m; ++i)
    if (d->skc[i] == SIMPLEX_SK_FX) d->slc[i] = d->cc[i] + d->y[i];
  for (int32_t j = 0; j < n; ++j)
    if (d->skx[j] == SIMPLEX_SK_FX) d->slx[j] = d->cx[j] - spmat_dotvec(A, j, d->y);
}

void Loop::rebuildrowcopy() {
  for (int32_t t = 0; t < nremoved; ++t) removedmark[removed[t]] = 0;
  nremoved = 0;
  rcnnz = dsimplex_buildrowcopy(sys, param, info, m, n, A, At, fill, d->skx);
  rebuild = false;
}

// Refactors the basis list (repairing a singular one with logicals).
void Loop::factor() {
  bb.valid = false;  // costs or the basis may change here
  if (info->resp != 0) return;
  if (ludat_getpivotmode(o) == 2) ++pivmode2;
  int32_t repaired = 0, nart = 0, fixedleft = 0;
  usimplex_handlelresp(sys, param, k, info, m, n, A, At, bnd.bkc, d->cc, bnd.blc, bnd.buc,
                       bnd.bkx, d->cx, bnd.blx, bnd.bux, d->skc, d->skx, d->xc, d->xx, d->y,
                       d->basis, d->xb, 1, 1, o, 14, &repaired, 1, &nart, nullptr, &fixedleft,
                       fixedact, facwn, facw, facdn, facd);
  if (pivmode2 < 15) ludat_setpivotmode(o, 1);
  if (fixedleft) fixedon = true;
  refactor = false;
  // A repair changes the basis, so the state is formed afresh. Otherwise
  // the updated basic values go on: the leaving-value check watches their
  // drift and asks for a refresh when it grows.
  if (nart > 0) {
    rebuild = true;
    recomputeduals = true;
    resetphase = true;
    refresh = true;
  }
}

void Loop::recomputeall(bool restore) {
  bb.valid = false;  // costs or the basis may change here
  if (!restore && m > 0) {
    // y corrected so that every basic reduced cost is zero: a repair or
    // drift may have left it off the basis.
    for (int32_t i = 0; i < m; ++i) redcost(d->basis[i]) = 0.0;
    usimplex_computey(sys, param, k, info, m, n, 0.0, d->cc, d->cx, A, nullptr, d->y, d->slc,
                      d->slx, d->basis, o, nullptr, nullptr, 2 * m + 2, recd1);
  }
  dsimplex_recomputeduals(sys, param, info, 3, m, n, d->basis, o, savedc, savedx, d->cc, d->cx,
                          A, d->y, d->skc, d->skx, d->slc, d->slx, restore ? 1 : 0, 0, 2 * m + 2,
                          recd1);
  if (restore) info->costshifted = 0;
  recomputeduals = false;
}

// The dual-infeasibility marks of the nonbasic entries, with superbasic
// ones moved to a bound their sign allows.
void Loop::scanduals() {
  numdbi = 0;
  sumdbi = 0.0;
  const double T = tolD;
  auto scan = [&](int32_t j, int32_t &mark) {
    mark = 0;
    int32_t &sk = status(j);
    if (sk == SIMPLEX_SK_BS || sk == SIMPLEX_SK_FX) return;
    int32_t bk;
    double l, u;
    keyof(&bnd, j, &bk, &l, &u);
    const double dj = redcost(j);
    if (bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA) {
      if (sk == SIMPLEX_SK_SB || (sk == SIMPLEX_SK_LO && dj < -T) ||
          (sk == SIMPLEX_SK_UP && dj > T)) {
        if (dj > T || (dj >= -T && sk != SIMPLEX_SK_UP)) sk = SIMPLEX_SK_LO, value(j) = l;
        else sk = SIMPLEX_SK_UP, value(j) = u;
      }
      return;
    }
    if (sk == SIMPLEX_SK_SB) {
      if (dj > T && simplex_haslower(bk)) {
        sk = SIMPLEX_SK_LO, value(j) = l;
        return;
      }
      if (dj < -T && simplex_hasupper(bk)) {
        sk = SIMPLEX_SK_UP, value(j) = u;
        return;
      }
      if (dj < -T) mark = 1;
      else if (dj > T) mark = 2;
    } else if (sk == SIMPLEX_SK_LO && dj < -T) {
      mark = 1;
    } else if (sk == SIMPLEX_SK_UP && dj > T) {
      mark = 2;
    }
    if (mark) ++numdbi, sumdbi += std::fabs(dj);
  };
  for (int32_t i = 0; i < m; ++i) scan(i, markc[i]);
  for (int32_t j = 0; j < n; ++j) scan(m + j, markx[j]);
}

// The dual objective of the current basis on the working bounds: each
// nonbasic reduced cost times the bound its sign asks for where the entry
// has both (where the dual-feasible phase puts it), else times its one
// bound. The reduced costs are formed afresh from y (cc + y for an
// activity, cx - A'y for a variable): those of fixed entries are not kept
// up to date by the iterations.
double Loop::dualobjective() {
  return simplex_dualobj(sys, k, param, info, 0, m, tolD, d->objconst, n, d->cc, d->cx, A,
                         bnd.bkc, bnd.blc, bnd.buc, bnd.bkx, bnd.blx, bnd.bux, d->y, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Loop::primalrecompute() {
  const bool feas = *d->solsta == SIMPLEX_SOL_DFEAS;
  if (feas) usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  for (int32_t j = 0; j < n; ++j)
    if (d->skx[j] == SIMPLEX_SK_FX) d->slx[j] = d->cx[j] - spmat_dotvec(A, j, d->y);
  if (feas) {
    double z = d->objconst;
    for (int32_t i = 0; i < m; ++i) z += d->cc[i] * d->xc[i];
    for (int32_t j = 0; j < n; ++j) z += d->cx[j] * d->xx[j];
    obj = z;
  } else {
    // The basic entries of xc and xx are stale in the dual-infeasible
    // phase (xb holds the auxiliary values): the dual objective instead.
    obj = dualobjective();
  }
  primalrec = false;
}

// A fresh start of the phase: marks, the auxiliary or true basic values,
// the candidate set.
void Loop::dorefresh() {
  bb.valid = false;  // costs or the basis may change here
  if (resetphase) *d->solsta = SIMPLEX_SOL_UNKNOWN;
  resetphase = false;
  if (*d->solsta == SIMPLEX_SOL_UNKNOWN && tolD != param->tols[k] && param->tols[k] > sumdbi)
    tolD = param->tols[k];
  scanduals();
  if (numdbi > 0) {
    *d->solsta = SIMPLEX_SOL_UNKNOWN;
    // B xb = v with v = -N x_N, x_N = +1 (mark 1) or -1 (mark 2).
    for (int32_t i = 0; i < m; ++i) dense[i] = markc[i] == 1 ? 1.0 : (markc[i] == 2 ? -1.0 : 0.0);
    for (int32_t j = 0; j < n; ++j)
      if (markx[j]) spmat_axpyvec(A, j, dense, markx[j] == 1 ? -1.0 : 1.0);
    if (m > 0 && lufslv_ftrandense(o, dense, d->xb) != 0) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  } else {
    if (*d->solsta != SIMPLEX_SOL_DFEAS) primalrec = true;
    *d->solsta = SIMPLEX_SOL_DFEAS;
    for (int32_t i = 0; i < m; ++i) d->xb[i] = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t j = d->basis[i];
      value(j) = 0.0;
    }
    for (int32_t pass = 0; pass < 2 && m > 0; ++pass)
      dsimplex_recomputexb(sys, param, info, m, n, A, d->xc, d->xx, d->basis, d->xb, o, 3 * m + 1,
                           recw, m + 1, recmark, 2 * m + 1, recd1, 2 * m + 1, recd2);
    primalrec = true;
  }
  usimplex_candclear(&top);
  if (pricecode >= 2)
    dsimplex_pricerebuild(sys, &pr, *d->solsta,
                          *d->solsta == SIMPLEX_SOL_DFEAS ? tolP : tolP1,
                          *d->solsta == SIMPLEX_SOL_DFEAS ? &org : &bnd, d->basis, d->xb, wc,
                          wx);
  sincerefresh = 0;
  refreshiter = iter();
  refresh = false;
}

void Loop::clearall() {
  clear(&rhs, m);
  clear(&rho, m);
  clear(&alpha, n);
  clear(&dflip, m);
  clear(&col, m);
  clear(&spike, m);
  // The weights' solve marks nothing: only its values are cleared.
  if (tau.nnz != 0) usimplex_clearworkvec(tau.idx, nullptr, tau.val, &tau.nnz, m);
  tau.nnz = 0;
  clear(&dxb, m);
}

// The certificate of primal infeasibility from row r.
void Loop::certificate(int32_t r, int32_t leaonlow) {
  *d->prosta = SIMPLEX_PRO_PINFEAS;
  *d->solsta = SIMPLEX_SOL_PRIMCER;
  for (int32_t i = 0; i < m; ++i) d->y[i] = 0.0, d->slc[i] = 0.0;
  if (rho.nnz == m) {
    for (int32_t i = 0; i < m; ++i) d->y[i] = d->slc[i] = rho.val[i];
  } else {
    for (int32_t t = 0; t < rho.nnz; ++t) {
      const int32_t i = rho.idx[t];
      d->y[i] = d->slc[i] = rho.val[i];
    }
  }
  for (int32_t j = 0; j < n; ++j)
    d->slx[j] = d->skx[j] == SIMPLEX_SK_FX ? -spmat_dotvec(A, j, d->y) : -alpha.val[j];
  for (int32_t i = 0; i < m; ++i) redcost(d->basis[i]) = 0.0;
  redcost(d->basis[r]) = leaonlow ? 1.0 : -1.0;
}

// Whether an objective cut-off ends the run (dual-feasible phase).
bool Loop::cutoff() {
  const bool lowact = param->lowerobjcutfinite != 0, upact = param->upperobjcutfinite != 0;
  if (!lowact && !upact) return false;
  const int32_t g = info->dualform ? 1 : 0, h = param->maximize ? 1 : 0;
  double v = (obj + 0.0) / d->objscale;
  if (g) v = -v;
  if (h) v = -v;
  const bool low = lowact && g + h != 0 && v < param->lowerobjcut;
  const bool up = upact && g + h == 0 && v > param->upperobjcut;
  if (!low && !up) return false;
  // Only a dual-feasible point bounds the optimum.
  for (int32_t j = 0; j < m + n; ++j) {
    const int32_t sk = status(j);
    const double dj = redcost(j);
    if ((sk == SIMPLEX_SK_BS && std::fabs(dj) > tolD) || (sk == SIMPLEX_SK_LO && dj < -tolD) ||
        (sk == SIMPLEX_SK_UP && dj > tolD)) {
      recomputeduals = true;
      resetphase = true;
      refresh = true;
      return false;
    }
  }
  if (cuttriggers++ == 0 || info->costshifted) {
    if (info->costshifted) {
      removal = true;
      return false;
    }
    if (perturbed) return false;
  }
  info->resp = SIMPLEX_OBJCUT;
  if (low) info->objcutlow = 1;
  if (up) info->objcuthigh = 1;
  return true;
}

void Loop::setup() {
  sysenv_assert(sys, kSrc, __LINE__, m >= 0 && n >= 0);
  const int32_t it = iter();
  if (it < param->maxiter[k] - 100) {
    tolD = std::min(param->tols[k], 1e-6);
    tolH = 0.3 * tolD;
  } else {
    tolD = param->tols[k];
    tolH = 0.01 * param->tols[k];
  }
  tolD0 = tolD;
  tolH0 = tolH;
  tolP = param->tolx[k];
  tolP1 = std::min(100.0 * param->tolx[k], 10.0);
  tolPiv = param->tolpiv[k];
  carve();
  info->costshifted = 0;
  if (info->nohotstart) param->hotstart = 0;
  for (int32_t i = 0; i < m; ++i) savedc[i] = d->cc[i];
  for (int32_t j = 0; j < n; ++j) savedx[j] = d->cx[j];
  st = dsimplex_state{m, n, A,
                      dsimplex_rowcopy{At, rcnnz, fill, &nremoved, removed, removedmark},
                      bnd, org, d->cc, d->cx, d->cc, d->cx, d->y, d->slc, d->slx, d->xc,
                      d->xx, d->xb, d->skc, d->skx, d->basis, wc, wx, &bb};
  // The cost perturbation against dual degeneracy.
  dsimplex_perturbreset(&ps);
  ps.level = dsimplex_perturblevel(param, info);
  if (ps.level != 0 && param->hotstart == 0 && it < param->maxiter[k] - 40) {
    double start = 0.0;
    if (param->timinglevel) sysenv_gettime(sys, &start);
    const double base = dsimplex_perturbinit(sys, param, info, m, n, d->colscale, d->objscale, A,
                                             bnd.bkc, bnd.blc, bnd.buc, bnd.bkx, bnd.blx,
                                             bnd.bux, org.bkx, org.bux, d->skc, d->skx, d->cc,
                                             d->cx);
    usimplex_timerstart(sys, param, info, k, 20, &start);
    if (base != 0.0 || info->costshifted) {
      perturbed = true;
      recomputeall(false);
    }
  }
  double fillv = 2.0;
  int32_t exact = 0;
  dsimplex_priceinit(param, info, m, d->selmode, &pr, &fillv, &exact);
  pricecode = pr.pricecode;
  updcode = pricecode == 1 ? 2 : pricecode;
  dsimplex_initweights(sys, param, info, m, n, d->basis, d->skc, d->skx, o, fillv, exact,
                       pricecode, d->selmode, d->wc, d->wx, &rhs, &rho, &luw);
  for (int32_t i = 0; i < m; ++i) wc[i] = d->wc[i];
  for (int32_t j = 0; j < n; ++j) wx[j] = d->wx[j];
  buildfixed();
  ludat_getupdatestats(o, &info->luupdstat[0], &info->luupdstat[1]);
  rebuild = refresh = primalrec = true;
}

// No leaving row: the claim of optimality (state 3) or the end of the
// dual-infeasible phase (state 0). Returns true when the loop ends.
bool Loop::optimality() {
  int32_t *solsta = d->solsta;
  if (*solsta == SIMPLEX_SOL_DFEAS) {
    tolP = polished ? std::min(param->tolx[k], polishtol) : param->tolx[k];
    if (!lastverify && nverify < 11) {
      refresh = true;
      lastverify = true;
      ++nverify;
      // The claim is checked on duals formed afresh from the basis.
      recomputeduals = true;
      if (firstverify) {
        firstverify = false;
        double worst = 0.0;
        for (int32_t i = 0; i < m; ++i) {
          const int32_t j = d->basis[i];
          const double dj = j < m ? d->cc[j] + d->y[j] : d->cx[j - m] - spmat_dotvec(A, j - m, d->y);
          worst = std::max(worst, std::fabs(dj));
        }
        if (worst > 0.1 * tolD) {
          resetphase = true;
          refactor = true;
        }
      }
      return false;
    }
    if (!polished && param->tolx[k] > 1e-9) {
      // The rows still infeasible within the tolerance go out too: the
      // optimum's objective is then right to far more digits.
      polished = true;
      tolP = polishtol;
      tolD = std::min(tolD, 1e-9);
      tolH = 0.3 * tolD;
      refresh = true;
      return false;
    }
    if (!lastverify && m > 0 && nfresh < 10) {
      // Past the verification cap a claim would stand on updated basic
      // values and duals, which drift on ill-conditioned bases (residuals
      // far above the tolerances): the claim is judged once more on both
      // formed from a fresh factor.
      ++nfresh;
      factor();
      refresh = recomputeduals = true;
      lastverify = true;
      return false;
    }
    if (info->costshifted) return unperturb();
    *d->prosta = SIMPLEX_PRO_PDFEAS;
    *solsta = SIMPLEX_SOL_OPTIMAL;
    return true;
  }
  // The auxiliary problem is solved.
  if (info->costshifted) {
    removal = true;
    return false;
  }
  if (!lastverify || tolP1 > 1e-10) {
    // Judged only on duals and auxiliary values formed afresh, and with
    // the tight pricing tolerance.
    lastverify = true;
    tolP1 = 1e-10;
    recomputeduals = refresh = true;
    return false;
  }
  const int32_t moved = dsimplex_dualinfend(m, n, &bnd, d->basis, d->xb, markc, markx, d->skc,
                                            d->skx, d->xc, d->xx);
  if (moved > 0) {
    refresh = true;
    recomputeduals = true;
    refactor = true;
    return false;
  }
  if (rayok()) {
    *d->prosta = SIMPLEX_PRO_DINFEAS;
    *solsta = SIMPLEX_SOL_DUALCER;
    clearall();
    return true;
  }
  // Not a ray after all: the nonbasic values go back to their bounds and
  // the state is rebuilt.
  ++badevents;
  for (int32_t j = 0; j < m + n; ++j) {
    const int32_t sk = status(j);
    if (sk == SIMPLEX_SK_BS) continue;
    int32_t bk;
    double l, u;
    keyof(&bnd, j, &bk, &l, &u);
    if (sk == SIMPLEX_SK_LO || sk == SIMPLEX_SK_FX) value(j) = l;
    else if (sk == SIMPLEX_SK_UP) value(j) = u;
    else value(j) = bk == SIMPLEX_BK_FR ? 0.0 : (simplex_haslower(bk) ? l : u);
  }
  buildfixed();
  refresh = recomputeduals = refactor = true;
  lastverify = false;
  return false;
}

// The optimum of the perturbed costs is reached: the true costs come back.
// The basis stays primal feasible. When every sign still holds it is the
// optimum. Entries whose reduced cost takes a sign their bounds cannot
// absorb (no flip to the other bound) are left to the primal simplex when
// the caller runs it: from here it keeps the primal feasibility the dual
// has reached, where the dual would give it up in its dual-infeasible
// phase. Otherwise the dual goes on: the refresh flips the boxed entries of
// the wrong sign, and the claim is judged and polished again on the true
// costs. Returns true when the loop ends.
bool Loop::unperturb() {
  recomputeall(true);
  dsimplex_perturbremoved(&ps, info);
  perturbed = false;
  // A nonbasic entry whose reduced cost has the wrong sign for its status.
  auto wrongsign = [&](int32_t j) {
    const int32_t sk = status(j);
    const double dj = redcost(j);
    return (sk == SIMPLEX_SK_SB && std::fabs(dj) > tolD) || (sk == SIMPLEX_SK_LO && dj < -tolD) ||
           (sk == SIMPLEX_SK_UP && dj > tolD);
  };
  // Within the tolerances of the claim just judged (the primal values do
  // not depend on the costs).
  bool holds = true;
  for (int32_t j = 0; j < m + n && holds; ++j) holds = !wrongsign(j);
  if (holds) {
    *d->prosta = SIMPLEX_PRO_PDFEAS;
    *d->solsta = SIMPLEX_SOL_OPTIMAL;
    return true;
  }
  polished = false;
  tolP = param->tolx[k];
  tolD = tolD0;
  tolH = tolH0;
  if (info->primalafterdual && !info->inphase1 && param->hotstart != 8 && param->hotstart != 9) {
    bool unabsorbed = false;
    for (int32_t j = 0; j < m + n && !unabsorbed; ++j) {
      int32_t bk;
      double l, u;
      keyof(&bnd, j, &bk, &l, &u);
      unabsorbed = bk != SIMPLEX_BK_FX && bk != SIMPLEX_BK_RA && wrongsign(j);
    }
    if (unabsorbed) {
      *d->prosta = SIMPLEX_PRO_PFEAS;
      *d->solsta = SIMPLEX_SOL_PFEAS;
      info->cleanup = 1;
      return true;
    }
  }
  refresh = primalrec = resetphase = true;
  lastverify = true;
  return false;
}

// Whether xc, xx hold a direction of unbounded descent: A xx = xc by
// construction, so the signs against the bounds and the cost decide.
bool Loop::rayok() {
  double scale = 0.0, cd = 0.0;
  for (int32_t j = 0; j < m + n; ++j) scale = std::max(scale, std::fabs(value(j)));
  if (!(scale > 0.0)) return false;
  const double t = 1e-9 * scale;
  for (int32_t j = 0; j < m + n; ++j) {
    int32_t bk;
    double l, u;
    keyof(&bnd, j, &bk, &l, &u);
    const double v = value(j);
    if (simplex_haslower(bk) && v < -t) return false;
    if (simplex_hasupper(bk) && v > t) return false;
    cd += (j < m ? d->cc[j] : d->cx[j - m]) * v;
  }
  return cd < -1e-9 * scale;
}

void Loop::run() {
  int32_t *solsta = d->solsta, *prosta = d->prosta;
  if (info->resp != 0) return;
  const int32_t refreshlimit = std::clamp(static_cast<int32_t>(0.3 * m), 300, 20000);
  while (info->resp == 0) {
    if (*solsta != SIMPLEX_SOL_UNKNOWN && *solsta != SIMPLEX_SOL_DFEAS) break;
    bool abandoned = false, testdegen = false;
    bool redo = false;  // a pass to be redone after a refactorization: counted
    if (*solsta != prevsolsta) {
      usimplex_candclear(&top);
      refresh = primalrec = true;
      if (++nchanges >= 6) {
        tolPiv = std::max(tolPiv / 10.0, 1e-10);
        nchanges = 0;
      }
      prevsolsta = *solsta;
    }
    // Listed columns cost a dot product each; the copy is rebuilt once
    // their work outweighs a rebuild.
    if (dsimplex_rowcopydue(rebuild, nremoved, m, n, workcount_todouble(&info->colwork), rcnnz))
      rebuildrowcopy();
    if (sincerefresh > refreshlimit) refresh = true;
    if (info->perturbok) dsimplex_perturbreenable(&ps, info);
    if (ps.request > 0) {
      // More perturbation where the degeneracy test asked for it (none
      // when the perturbation is about to go); the basic values and y stay
      // as they are, the objective takes the new costs of the nonbasic
      // values.
      if (!removal && info->perturbok) {
        obj += dsimplex_perturbrequest(sys, param, info, *solsta, ps.request, m, n, A, bnd.bux,
                                       d->skc, d->skx, savedc, savedx, d->xc, d->xx, d->cc, d->cx,
                                       d->slc, d->slx);
        bb.valid = false;
        perturbed = true;
      }
      ps.request = 0;
    }
    if (removal) {
      recomputeall(true);
      if (!lateremoval) dsimplex_perturbremoved(&ps, info);
      perturbed = false;
      removal = lateremoval = false;
      refresh = primalrec = true;
      resetphase = true;
    } else if (recomputeduals) {
      recomputeall(false);
      refresh = true;
    }
    if (refactor) factor();
    if (info->resp != 0) break;
    if (refresh) dorefresh();
    if (primalrec) primalrecompute();
    // Report.
    info->kindcount[k].setbacks = badevents;
    if (*solsta == SIMPLEX_SOL_DFEAS) *prosta = SIMPLEX_PRO_DFEAS;
    else if (*prosta == SIMPLEX_PRO_DFEAS) *prosta = 0;
    info->dualobj = (info->dualform ? -obj : obj) / d->objscale;
    info->dualfeas = sumdbi;
    if (d->cbfunc) {
      int32_t ev = 49;
      const int32_t it = iter();
      if (param->logfreq[k] > 0 && it % param->logfreq[k] == 0 && it != lastlogiter) {
        ev = 48;
        lastlogiter = it;
        usimplex_finishresult(info, &ev);
      }
      info->resp = d->cbfunc(sys, d->cbhandle, ev, info);
      if (info->resp != 0) break;
    }
    if (*solsta == SIMPLEX_SOL_DFEAS && !info->inphase1 && cutoff()) break;
    if (removal || recomputeduals || refresh) continue;
    // Pricing.
    const bool feas = *solsta == SIMPLEX_SOL_DFEAS;
    const dsimplex_bounds *pb = feas ? &org : &bnd;
    st.price = *pb;
    int32_t dir = 0;
    double start = 0.0;
    if (param->timinglevel) sysenv_gettime(sys, &start);
    const int32_t r = dsimplex_price(sys, info, &pr, *solsta, feas ? tolP : tolP1, pb, d->basis,
                                     d->xb, wc, wx, 1.0, &dir);
    usimplex_timerstart(sys, param, info, k, 2, &start);
    if (r < 0) {
      if (optimality()) break;
      continue;
    }
    const bool afterverify = lastverify;
    lastverify = false;
    sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
    const int32_t leaonlow = dir > 0 ? 1 : 0;
    const int32_t jr = d->basis[r];
    int32_t bkr;
    double lr, ur;
    keyof(pb, jr, &bkr, &lr, &ur);
    const double xr = d->xb[r];
    // Row r of B^-1, signed by the leaving direction.
    rhs.idx[0] = r;
    rhs.mark[r] = 1;
    rhs.val[r] = leaonlow ? -1.0 : 1.0;
    rhs.nnz = 1;
    if (dsimplex_btranrow(sys, param, info, param->timinglevel, o, &rhs, &rho, &luw) != 0)
      sysenv_fatal(sys, kSrc, __LINE__, "LU");
    clear(&rhs, m);
    // The solve's integer work is idle between the backward solve and the
    // entering column's solve: the pivot row packs a dense rho's nonzeros
    // there, and they serve the logicals' ratio pass as well.
    dsimplex_nzlist rhonz;
    dsimplex_pivotrow(sys, param, info, m, n, A, At, fill, d->skx, &rho, &alpha, nremoved,
                      removed, luw.iw, &rhonz, &rowhint);
    dsimplex_ratiotol tol{feas ? tolP : tolP1, tolD, tolPiv, feas ? tolH : tolH, 0.0};
    if (feas) tol.delta = leaonlow ? lr - xr : xr - ur;
    const dsimplex_half slacks{d->skc, bnd.bkc, bnd.blc, bnd.buc, d->xc, d->slc, markc};
    const dsimplex_half cols{d->skx, bnd.bkx, bnd.blx, bnd.bux, d->xx, d->slx, markx};
    dsimplex_ratiostate rs{};
    rs.r = 0.0;
    minratio_slacks(sys, param, info, m, n, &tol, &slacks, *solsta, &rho, prevstep, feas ? 1 : 0,
                    0, fixedon ? 1 : 0, fixedact, &clist, &rs, slackscratch(), &rhonz);
    int32_t q = m + n, nflip = 0, topf = 0;
    double step = prevstep;
    minratio_columns(sys, param, info, A, m, n, &tol, &cols, &slacks, *solsta, &rho, &alpha, jr,
                     leaonlow, feas ? 1 : 0, 0, &clist, &rs, walkwork, &q, &step, &nflip, &topf);
    // Flips beyond the chosen step do not belong to it. A zero step
    // changes no reduced cost, so no flip is needed to keep the duals
    // feasible: flips there would only move the primal values without any
    // dual progress, and on dual-degenerate problems without perturbation
    // such zero steps of many flips wander without end.
    if (nflip > 0) {
      const bool moves = step > 0.0;
      int32_t kept = topf;
      for (int32_t p = topf; p < topf + nflip; ++p) {
        if (!moves || cidx[p] == q || !(ct[p] <= step)) continue;
        std::swap(cidx[kept], cidx[p]);
        std::swap(ct[kept], ct[p]);
        ++kept;
      }
      nflip = kept - topf;
    }
    const double rrow = rs.r;
    const int32_t nupd = ludat_getnumupdates(o);
    if (feas) {
      // The refresh or refactorization the check asks for comes after this
      // pass, which goes on; only a gross error redoes it.
      const dsimplex_action a = dsimplex_checkleavingvalue(rrow, xr, sincerefresh, nupd, 0);
      if (a.refresh) refresh = true;
      // A drift that a refresh cannot cure comes from the factor: the next
      // one pivots more stably.
      if (a.refactor) {
        refactor = true;
        dsimplex_raiserelpiv(o);
      }
      if (a.redo) abandoned = redo = true;
    }
    // The row must still be infeasible by its recomputed value, in either
    // phase (against its bound, or against the phase-one tolerance).
    if (!abandoned && !dsimplex_confirmrow(*solsta, leaonlow, lr, ur, xr, rrow, tolP, tolP1,
                                           dsimplex_redoforced(&redorule, jr))) {
      refresh = true;
      abandoned = true;
      if (polished && feas && refreshiter == iter() && tolP < param->tolx[k]) {
        // The polish has reached the rounding noise of the basic values: a
        // row that values formed afresh cannot confirm is no fault of the
        // basis (the optimum stood at the ordinary tolerance). The polish
        // stops short of that noise instead of counting bad events.
        const double viol = leaonlow ? lr - xr : xr - ur;
        polishtol = std::min(param->tolx[k], std::max(10.0 * tolP, 10.0 * viol));
        tolP = polishtol;
      } else {
        // Refreshing again and again would not help where the basic
        // values were formed afresh at this iteration already.
        int32_t bad = 0;
        const dsimplex_action u = dsimplex_unconfirmed(refreshiter == iter(), o, &tolP1, &bad);
        if (u.redo) redo = refactor = recomputeduals = true;
        badevents += bad;
      }
    }
    // The row's own value of the leaving variable is the more accurate one
    // for the primal step.
    if (!abandoned && feas) d->xb[r] = rrow;
    if (!abandoned && q == m + n) {
      if (feas) {
        double proved = 0.0;
        const int32_t ok = dsimplex_checkray(m, n, A, &slacks, &cols, d->basis, &rho, &alpha, tolD,
                                             2 * leaonlow - 1, r, fixedon ? 1 : 0, &proved);
        // A row that is infeasible by less than the tolerance proves nothing.
        if (ok == 0 && proved > tolP && !info->costshifted) {
          certificate(r, leaonlow);
          clearall();
          break;
        }
        // An invalid certificate is never taken: the state is rebuilt.
        if (info->costshifted) {
          removal = true;
        } else {
          ++badevents;
          ++nrejected;
          refactor = true;
        }
        refresh = recomputeduals = rebuild = true;
        abandoned = true;
      }
    }
    if (!abandoned) {
      double dnew = 0.0;
      int32_t change = 1;
      dsimplex_checkleaving(m, n, *solsta, d->slc, d->slx, d->basis, tolD, leaonlow, r, &q, &step,
                            &dnew, &change, 0);
      if (!change && !feas) {
        // No entering candidate on the auxiliary problem: start afresh.
        ++badevents;
        refresh = recomputeduals = true;
        abandoned = true;
      }
      if (!abandoned) {
        prevstep = step;
        double alphar = 0.0;
        // Where the entering columns are dense (as the last one tells), the
        // flips' right-hand side and its L and eta stages come first, so
        // that one sweep serves the U stages of both solves; the flips
        // themselves are made after the pivot check.
        const bool flipsfirst = change && feas && nflip > 0 && densecols;
        int32_t flipnz = 0;
        if (flipsfirst) {
          for (int32_t p = topf; p < topf + nflip; ++p) fliprhs(cidx[p]);
          flipnz = lflips();
        }
        if (change) {
          dsimplex_ftranentering(sys, param, info, m, n, A, q, &spike, &col, 0, o, &luw,
                                 flipsfirst ? &dflip : nullptr, flipnz, &dxb, pairw);
          densecols = col.nnz >= 0.3 * m;
          alphar = col.val[r];
          const double rowpiv = (q < m ? -rho.val[q] : alpha.val[q - m]) * (leaonlow ? -1.0 : 1.0);
          const dsimplex_action a = dsimplex_checkpivot(alphar, rowpiv, nupd, 0);
          if (a.refactor && a.redo) {
            refactor = true;
            abandoned = true;
          } else if (alphar == 0.0) {
            refactor = true;
            abandoned = true;
          } else if (a.refactor) {
            refactor = true;
          }
        }
        if (!abandoned) {
          // Bound flips of the long step, before the exchange.
          if (feas && nflip > 0) {
            double fstart = 0.0;
            if (param->timinglevel) sysenv_gettime(sys, &fstart);
            for (int32_t p = topf; p < topf + nflip; ++p) {
              const int32_t j = cidx[p];
              const double to = flipsfirst ? flipbound(j) : fliprhs(j);
              int32_t &sk = status(j);
              sk = sk == SIMPLEX_SK_LO ? SIMPLEX_SK_UP : SIMPLEX_SK_LO;
              const double ch2 = to - value(j);
              value(j) = to;
              obj += ch2 * (j < m ? d->cc[j] : d->cx[j - m]);
            }
            nflipsrun += nflip;
            const int32_t nz = flipsfirst ? flipnz : lflips();
            if (nz > 0) {
              if (!flipsfirst) {
                int32_t *topo = luw.iw + 2 * static_cast<int64_t>(m);
                int32_t *marker = luw.iw + 3 * static_cast<int64_t>(m);
                const int32_t code = lufslv_ftransparse2(o, nz, dflip.val, dflip.idx, &dxb.nnz,
                                                         dxb.val, 0.0, 1e-18, dxb.idx, m, topo,
                                                         m, marker);
                sysenv_assert(sys, kSrc, __LINE__, code == 0);
              }
              // The update reads the change by its list and values (its
              // marks it only clears), so the solve's unmarked result goes
              // in as it is.
              dsimplex_update_xb(sys, *solsta, updcode, m, tolP, -1.0, &org, d->cc, d->cx, wc, wx,
                                 d->xb, &obj, d->basis, &dxb, &cs, &bb);
              dxb.nnz = 0;
            }
            usimplex_timerstart(sys, param, info, k, 30, &fstart);
          }
          bool refactorafter = false;
          if (change) {
            const int32_t code = replace(r);
            if (code == 9) {
              info->resp = SIMPLEX_NOMEM;
            } else if (code == 0) {
            } else if ((code == 23 || code == 14) && ludat_isfactored(o)) {
              refactorafter = true;
            } else {
              if (code == 13) {
                dsimplex_raiserelpiv(o);
                tolPiv = std::min(5.0 * tolPiv, 1e-5);
              }
              // The update goes on with a factor of the new basis.
              const int32_t out = d->basis[r];
              d->basis[r] = q;
              const int32_t fc = usimplex_factor(sys, m, n, A, d->basis, o, facwn, facw, facdn, facd);
              d->basis[r] = out;
              if (fc != 0) {
                // The exchange cannot be had: back to the old basis.
                refactor = recomputeduals = true;
                abandoned = true;
                clear(&col, m);
              }
            }
          }
          if (!abandoned && info->resp == 0) {
            dsimplex_pivot pv{r, q, leaonlow, step, dnew, alphar, rs.sqslack, change, 0};
            // A zero step leaves the entering reduced cost where it was:
            // its cost is shifted so that the basic one is exactly zero,
            // else the duals stop matching the basis. After repeated
            // removals the shifts stop, since each one asks for another
            // removal at the next optimum.
            const int32_t shift = change && step == 0.0 && ps.nremovals < 4 &&
                                  (q < m ? d->slc[q] : d->slx[q - m]) != 0.0;
            if (feas) {
              dsimplex_update_feasible(sys, param, info, updcode, &st, tolP, tolD, &pv, &rho,
                                       &alpha, &col, &tau, 0, shift, &cs, &obj, &updcount, o,
                                       &luw, *solsta);
            } else {
              int32_t fr = 0, fo2 = 0, frec = 0;
              const dsimplex_feasout fo{&fr, &fo2, &frec};
              dsimplex_update_infeasible(sys, param, updcode, info, &st, tolP1, 0.0, &pv, markc,
                                         markx, *solsta, &numdbi, &sumdbi, &obj, &rho, &alpha,
                                         &col, &dxb, &tau, o, &fo, &cs, 0, 0, shift, &updcount,
                                         &luw);
              if (fr) refresh = true;
            }
            testdegen = change && !afterverify && info->perturbok;
            if (change) {
              if (jr >= m && bnd.bkx[jr - m] == SIMPLEX_BK_FX && d->xx[jr - m] != 0.0) {
                spmat_axpyvec(A, jr - m, fixedact, d->xx[jr - m]);
                fixedon = true;
              }
              lastpiv[r] = iter();
              dsimplex_priceswitch(param, info, &pr, d->basis, wc, wx);
              // Close to the iteration limit the perturbation goes, so
              // that a stop leaves a point of the true costs.
              const int32_t it = iter();
              if (feas && it > ps.latemark + 5 &&
                  it >= std::max(100.0, 0.8 * param->maxiter[k])) {
                ps.latemark = it + 1;
                ps.level = 0;
                refresh = true;
                if (info->costshifted) removal = lateremoval = true;
              }
            }
            if (refactorafter) refactor = true;
          }
        }
      }
    }
    // End of the pass.
    // A pass to be redone is not a state to judge progress by.
    if (!redo && info->resp == 0) {
      const bool dfeas = *solsta == SIMPLEX_SOL_DFEAS;
      const double sum = dfeas ? 0.0 : sumdbi;
      // The tracked objective follows the auxiliary values in the
      // dual-infeasible phase: the monitor gets the dual objective there,
      // formed only when it is read.
      const double z = dfeas || !dsimplex_monitorreadsobj(sum) ? obj : dualobjective();
      const int32_t verdict = dsimplex_monitor(sys, info, &rec, &firstmon, sum, z / d->objscale);
      if (verdict < 0) refresh = resetphase = refactor = true;
    }
    badevents = std::max(badevents, rec.setbacks);
    rec.setbacks = badevents;
    if (refactor && info->resp == 0) factor();
    if (dsimplex_badeventlimit(sys, param, info, &rec, prosta, solsta)) {
      clearall();
      zerosecond();
      break;
    }
    badevents += dsimplex_redoend(&redorule, abandoned ? 0 : 1, jr);
    if ((!abandoned || redo) && *solsta != SIMPLEX_SOL_OPTIMAL && *solsta != SIMPLEX_SOL_PRIMCER &&
        *solsta != SIMPLEX_SOL_DUALCER) {
      const int32_t before = info->kindcount[k].iter++;
      if (*solsta == SIMPLEX_SOL_UNKNOWN) info->kindcount[k].infiter++;
      if (before + 1 >= param->maxiter[k] && info->resp == 0) info->resp = SIMPLEX_MAXITER;
      ++sincerefresh;
      // The share of degenerate pivots may ask for more perturbation.
      if (testdegen && !removal) dsimplex_degentest(&ps, info);
    }
    clearall();
  }
}

void Loop::exit() {
  int32_t *solsta = d->solsta, *prosta = d->prosta;
  for (int32_t i = 0; i < m; ++i) d->wc[i] = wc[i];
  for (int32_t j = 0; j < n; ++j) d->wx[j] = wx[j];
  fullrowcopy();
  usimplex_candclear(&top);
  const int32_t resp = info->resp;
  if ((resp == SIMPLEX_MAXITER || resp == SIMPLEX_STOPPED || resp == SIMPLEX_INTERNAL) &&
      *solsta != SIMPLEX_SOL_UNKNOWN && *solsta != SIMPLEX_SOL_PRIMCER &&
      *solsta != SIMPLEX_SOL_DUALCER)
    dsimplex_stoppedstatus(m, n, &org, d->basis, d->xb, d->skc, d->skx, d->slc, d->slx, tolP,
                           tolD, prosta, solsta);
  if (*solsta != SIMPLEX_SOL_DUALCER && *solsta != SIMPLEX_SOL_PRIMCER) fixedredcosts();
  for (int32_t i = 0; i < m; ++i) fixedact[i] = 0.0;
  const bool shifted = info->costshifted != 0;
  for (int32_t i = 0; i < m; ++i) d->cc[i] = savedc[i];
  for (int32_t j = 0; j < n; ++j) d->cx[j] = savedx[j];
  info->costshifted = 0;
  if (shifted) {
    if ((resp == 0 || resp == SIMPLEX_MAXITER || resp == SIMPLEX_OBJCUT) &&
        (*solsta == SIMPLEX_SOL_OPTIMAL || *solsta == SIMPLEX_SOL_DFEAS)) {
      recomputeall(false);
      double worst = 0.0;
      for (int32_t j = 0; j < m + n; ++j) {
        const int32_t sk = status(j);
        const double dj = redcost(j);
        if (sk == SIMPLEX_SK_BS || sk == SIMPLEX_SK_SB) worst = std::max(worst, std::fabs(dj));
        else if (sk == SIMPLEX_SK_LO && dj < -tolD) worst = std::max(worst, -dj);
        else if (sk == SIMPLEX_SK_UP && dj > tolD) worst = std::max(worst, dj);
      }
      if (!(worst < tolD)) {
        if (resp == 0 && *solsta == SIMPLEX_SOL_OPTIMAL) {
          *solsta = SIMPLEX_SOL_PFEAS, *prosta = SIMPLEX_PRO_PFEAS;
          info->cleanup = 1;
        } else {
          *solsta = *prosta = 0;
        }
      }
    } else if (*solsta == SIMPLEX_SOL_OPTIMAL) {
      *solsta = SIMPLEX_SOL_PFEAS, *prosta = SIMPLEX_PRO_PFEAS;
      info->cleanup = 1;
    } else if (*solsta != SIMPLEX_SOL_DUALCER && *solsta != SIMPLEX_SOL_PRIMCER) {
      *solsta = *prosta = 0;
    }
  }
  if (*solsta == SIMPLEX_SOL_DFEAS) *prosta = SIMPLEX_PRO_DFEAS;
  if (*solsta == SIMPLEX_SOL_DUALCER) {
    *prosta = SIMPLEX_PRO_DINFEAS;
  } else {
    dsimplex_splitduals(sys, *solsta, m, n, d->cx, A, org.bkc, org.bkx, d->xc, d->xx, d->y, d->skc,
                        d->slc, d->suc, d->skx, d->slx, d->sux, d->basis, d->xb);
  }
  info->dualobj = (info->dualform ? -obj : obj) / d->objscale;
  info->dualfeas = sumdbi;
  info->kindcount[k].flipiter += nflipsrun;
  param->tolpiv[k] = tolPiv;
}

// The basis positions whose reduced cost reaches the threshold: huge ones
// first, then structurals by decreasing column length, then activities.
void Loop::orderpush(double threshold) {
  int32_t cnt = 0;
  for (int32_t p = 0; p < m; ++p) {
    const int32_t j = d->basis[p];
    const double dj = std::fabs(redcost(j));
    if (!(dj >= threshold)) continue;
    heapitems[cnt++] = p;
    heapkey[p] = dj > 1e8 ? m : (j < m ? 0 : static_cast<int32_t>(A->ptre[j - m] - A->ptrb[j - m]));
  }
  simplexheap_build(cnt, heapitems, heapkey);
  npush = 0;
  int32_t p = 0;
  while (simplexheap_pop(&cnt, heapitems, heapkey, &p)) {
    pushlist[npush++] = p;
    pushmark[p] = 1;
  }
}

// The dual infeasibility scan of the push loop, at the parameter's
// tolerance.
void Loop::checkdualfeas(int32_t allowmove) {
  const double T = param->tols[k];
  *d->solsta = SIMPLEX_SOL_DFEAS;
  numdbi = 0;
  sumdbi = 0.0;
  auto scan = [&](int32_t j, int32_t &mark) {
    mark = 0;
    int32_t &sk = status(j);
    int32_t bk;
    double l, u;
    keyof(&bnd, j, &bk, &l, &u);
    const double dj = redcost(j);
    const bool lo = simplex_haslower(bk), up = simplex_hasupper(bk);
    switch (sk) {
      case SIMPLEX_SK_BS:
        if (dj > T && !lo) mark = 2;
        else if (dj < -T && !up) mark = 1;
        break;
      case SIMPLEX_SK_SB:
        if (dj > T) {
          if (allowmove && lo) sk = SIMPLEX_SK_LO, value(j) = l;
          else mark = 2;
        } else if (dj < -T) {
          if (allowmove && up) sk = SIMPLEX_SK_UP, value(j) = u;
          else mark = 1;
        }
        break;
      case SIMPLEX_SK_LO:
        if (dj < -T) {
          if (allowmove && up) sk = SIMPLEX_SK_UP, value(j) = u;
          else mark = 1;
        }
        break;
      case SIMPLEX_SK_UP:
        if (dj > T) {
          if (allowmove && lo) sk = SIMPLEX_SK_LO, value(j) = l;
          else mark = 2;
        }
        break;
      default: break;
    }
    if (mark) ++numdbi, sumdbi += std::fabs(dj);
  };
  for (int32_t i = 0; i < m; ++i) scan(i, markc[i]);
  for (int32_t j = 0; j < n; ++j) scan(m + j, markx[j]);
  if (numdbi > 0) *d->solsta = SIMPLEX_SOL_UNKNOWN;
}

void Loop::push(const double *tolsovr, int32_t allowmove) {
  int32_t *solsta = d->solsta, *prosta = d->prosta;
  tolP = param->tolx[k];
  tolD = tolsovr ? *tolsovr : param->tols[k];
  tolPiv = param->tolpiv[k];
  tolH = 0.01 * tolD;
  carve();
  if (d->selmode && *d->selmode == 2) {
    for (int32_t i = 0; i < m; ++i) (d->basis[i] < m ? d->wc[d->basis[i]] : d->wx[d->basis[i] - m]) = 2.0;
    *d->selmode = 4;
  }
  buildfixed();
  st = dsimplex_state{m, n, A,
                      dsimplex_rowcopy{At, rcnnz, fill, &nremoved, removed, removedmark},
                      bnd, bnd, d->cc, d->cx, d->cc, d->cx, d->y, d->slc, d->slx, d->xc,
                      d->xx, d->xb, d->skc, d->skx, d->basis, d->wc, d->wx, &bb};
  rebuild = true;
  bool recompute = false;
  const int32_t allcand = allowmove ? 0 : 1;
  int32_t lastrep = -1;
  if (info->resp == 0 && *solsta != SIMPLEX_SOL_PRIMCER) {
    for (int32_t pass = 0; pass < 5; ++pass) {
      orderpush(pass == 0 ? 100.0 * tolD : tolD);
      if (pass == 0 && npush == 0) orderpush(tolD);
      if (npush == 0) break;
      if (pass == 0) {
        usimplex_reducedcosts(sys, param, m, n, d->cc, d->cx, A, nullptr, d->y, d->slc, d->slx);
        checkdualfeas(allowmove);
      }
      if (info->resp != 0) break;
      int32_t cursor = 0;
      bool exhausted = false;
      while (*solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_DFEAS) {
        if (*solsta == SIMPLEX_SOL_UNKNOWN && numdbi == 0) *solsta = SIMPLEX_SOL_DFEAS, sumdbi = 0.0;
        if (rebuild || nremoved >= 500) rebuildrowcopy();
        if (recompute) {
          usimplex_reducedcosts(sys, param, m, n, d->cc, d->cx, A, nullptr, d->y, d->slc, d->slx);
          checkdualfeas(allowmove);
          recompute = false;
        }
        info->dualobj = (info->certifying ? info->certobj : (info->dualform ? -obj : obj) / d->objscale);
        info->dualfeas = sumdbi;
        if (d->cbfunc) {
          int32_t ev = 49;
          const int32_t it = iter();
          if (param->logfreq[k] > 0 && it % param->logfreq[k] == 0 && it != lastrep) {
            ev = 48;
            usimplex_finishresult(info, &ev);
          }
          lastrep = it;
          info->resp = d->cbfunc(sys, d->cbhandle, ev, info);
          if (info->resp != 0) {
            clearall();
            zerosecond();
            break;
          }
        }
        // The next listed position with a reduced cost to remove.
        int32_t r = -1;
        while (cursor < npush) {
          const int32_t p = pushlist[cursor++];
          const bool marked = pushmark[p] != 0;
          pushmark[p] = 0;
          if (marked && std::fabs(redcost(d->basis[p])) >= param->tols[k]) {
            r = p;
            break;
          }
        }
        bool counted = true;
        if (r < 0) {
          if (exhausted) {
            clearall();
            break;
          }
          exhausted = true;
        } else {
          exhausted = false;
          sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
          const int32_t jr = d->basis[r];
          const double dv = redcost(jr);
          int32_t leaonlow = dv <= 0.0 ? 1 : 0;
          rhs.idx[0] = r;
          rhs.mark[r] = 1;
          rhs.val[r] = dv > 0.0 ? 1.0 : -1.0;
          rhs.nnz = 1;
          if (dsimplex_btranrow(sys, param, info, param->timinglevel, o, &rhs, &rho, &luw) != 0)
            sysenv_fatal(sys, kSrc, __LINE__, "LU");
          clear(&rhs, m);
          // Negating the rows below keeps rho's nonzeros.
          dsimplex_nzlist rhonz;
          dsimplex_pivotrow(sys, param, info, m, n, A, At, fill, d->skx, &rho, &alpha, nremoved,
                            removed, luw.iw, &rhonz, &rowhint);
          // The leaving value from the row (and the auxiliary one).
          double w = 0.0, wt = 0.0, st2 = 0.0;
          if (*solsta == SIMPLEX_SOL_DFEAS && fixedon)
            w = -usimplex_sparsedot(rho.idx, rho.mark, rho.val, &rho.nnz, m, fixedact);
          if (*solsta == SIMPLEX_SOL_UNKNOWN) {
            const int32_t mk = jr < m ? markc[jr] : markx[jr - m];
            wt = mk == 1 ? -1.0 : (mk == 2 ? 1.0 : 0.0);
          }
          auto slackterm = [&](int32_t i) {
            if (d->skc[i] == SIMPLEX_SK_BS) return;
            const double ri = rho.val[i];
            w += ri * d->xc[i];
            if (markc[i] == 1) wt += ri, st2 += std::fabs(ri);
            else if (markc[i] == 2) wt -= ri, st2 += std::fabs(ri);
          };
          if (rho.nnz == m) {
            for (int32_t i = 0; i < m; ++i) slackterm(i);
          } else {
            for (int32_t t = 0; t < rho.nnz; ++t) slackterm(rho.idx[t]);
          }
          auto colterm = [&](int32_t j) {
            if (d->skx[j] == SIMPLEX_SK_BS || d->skx[j] == SIMPLEX_SK_FX) return;
            const double a = alpha.val[j];
            w -= a * d->xx[j];
            if (markx[j] == 1) wt -= a, st2 += std::fabs(a);
            else if (markx[j] == 2) wt += a, st2 += std::fabs(a);
          };
          if (alpha.nnz == n || alpha.nnz >= 0.3 * n) {
            for (int32_t j = 0; j < n; ++j) colterm(j);
          } else {
            for (int32_t t = 0; t < alpha.nnz; ++t) colterm(alpha.idx[t]);
          }
          if (dv <= 0.0) w = -w, wt = -wt;
          int32_t form = *solsta;
          int32_t bk;
          double l, u;
          keyof(&bnd, jr, &bk, &l, &u);
          bool negate = false;
          if (*solsta == SIMPLEX_SOL_DFEAS || wt == 0.0 || st2 == 0.0) {
            const double x = w;
            d->xb[r] = x;
            form = SIMPLEX_SOL_DFEAS;
            if (dv > 0.0 && simplex_haslower(bk) && x <= l - tolP && std::fabs(dv * (x - l)) >= tolD) negate = true;
            if (dv <= 0.0 && simplex_hasupper(bk) && x >= u + tolP && std::fabs(dv * (x - u)) >= tolD) negate = true;
          } else if (*solsta == SIMPLEX_SOL_UNKNOWN) {
            d->xb[r] = wt;
            if ((dv > 0.0 && wt < -tolP) || (dv <= 0.0 && wt > tolP)) negate = true;
          } else {
            sysenv_fatal(sys, kSrc, __LINE__, "Unknown solsta in minratio\n");
          }
          if (negate) {
            if (rho.nnz == m) {
              for (int32_t i = 0; i < m; ++i) rho.val[i] = -rho.val[i];
            } else {
              for (int32_t t = 0; t < rho.nnz; ++t) rho.val[rho.idx[t]] = -rho.val[rho.idx[t]];
            }
            if (alpha.nnz == n) {
              for (int32_t j = 0; j < n; ++j) alpha.val[j] = -alpha.val[j];
            } else {
              for (int32_t t = 0; t < alpha.nnz; ++t) alpha.val[alpha.idx[t]] = -alpha.val[alpha.idx[t]];
            }
            leaonlow = 1 - leaonlow;
          }
          dsimplex_ratiotol tol{tolP, tolD, tolPiv, tolH, 0.0};
          tol.delta = leaonlow ? std::fabs(l - d->xb[r]) : std::fabs(d->xb[r] - u);
          const dsimplex_half slacks{d->skc, bnd.bkc, bnd.blc, bnd.buc, d->xc, d->slc, markc};
          const dsimplex_half cols{d->skx, bnd.bkx, bnd.blx, bnd.bux, d->xx, d->slx, markx};
          dsimplex_ratiostate rs{};
          rs.r = 0.0;
          minratio_slacks(sys, param, info, m, n, &tol, &slacks, form, &rho, 0.0, 0, allcand,
                          fixedon ? 1 : 0, fixedact, &clist, &rs, slackscratch(), &rhonz);
          int32_t q = m + n, nflip = 0, topf = 0;
          double step = 0.0;
          minratio_columns(sys, param, info, A, m, n, &tol, &cols, &slacks, form, &rho, &alpha,
                           jr, leaonlow, 0, allcand, &clist, &rs, walkwork, &q, &step, &nflip,
                           &topf);
          bool done = false;
          if (q == m + n && ((dv <= 0.0 && !leaonlow) || (dv >= 0.0 && leaonlow))) {
            if (*solsta == SIMPLEX_SOL_DFEAS) {
              const int32_t ok = dsimplex_checkray(m, n, A, &slacks, &cols, d->basis, &rho,
                                                   &alpha, tolD, 2 * leaonlow - 1, r,
                                                   fixedon ? 1 : 0);
              if (ok == 0) {
                *prosta = SIMPLEX_PRO_PINFEAS;
                *solsta = SIMPLEX_SOL_PRIMCER;
                certificate(r, dv > 0.0 ? 1 : 0);
                clearall();
                zerosecond();
              } else {
                ++badevents;
                recompute = false;
              }
            }
            done = true;
          }
          if (!done && info->resp == 0) {
            double dnew = 0.0;
            int32_t change = 1;
            dsimplex_checkleaving(m, n, *solsta, d->slc, d->slx, d->basis, tolD, leaonlow, r, &q,
                                  &step, &dnew, &change, 1);
            double alphar = 0.0;
            bool skipupdate = false;
            if (change) {
              dsimplex_ftranentering(sys, param, info, m, n, A, q, &spike, &col, 0, o, &luw);
              alphar = col.val[r];
              const int32_t code = replace(r);
              if (code == 9) {
                info->resp = SIMPLEX_NOMEM;
                skipupdate = true;
              } else if (code == 23 || (code == 14 && ludat_isfactored(o))) {
                refactor = true;
              } else if (code != 0) {
                if (code == 13) {
                  dsimplex_raiserelpiv(o);
                  tolPiv = std::min(5.0 * tolPiv, 1e-5);
                  recompute = true;
                }
                refactor = true;
                skipupdate = true;
              }
            }
            if (!skipupdate) {
              dsimplex_pivot pv{r, q, leaonlow, step, dnew, alphar, rs.sqslack, change, 0};
              if (*solsta == SIMPLEX_SOL_DFEAS) {
                // lea_on_low names the direction of the move on d_v, not a
                // bound: an entering variable that stops the move early can
                // leave d_new inside the tolerance on a key without that
                // bound. The leaving status then follows the sign of d_new.
                pv.sidebysign = (leaonlow ? !simplex_haslower(bk) : !simplex_hasupper(bk)) ? 1 : 0;
                dsimplex_update_feasible(sys, param, info, 12, &st, tolP, tolD, &pv, &rho, &alpha,
                                         &col, &tau, 1, 0, &cs, &obj, &updcount, o, &luw,
                                         *solsta);
              } else {
                dsimplex_update_infeasible(sys, param, 12, info, &st, tolP, 0.0, &pv, markc, markx,
                                           *solsta, &numdbi, &sumdbi, &obj, &rho, &alpha, &col,
                                           &dxb, &tau, o, nullptr, &cs, 1, 0, 0, &updcount, &luw);
              }
              if (change && jr >= m && bnd.bkx[jr - m] == SIMPLEX_BK_FX &&
                  A->ptre[jr - m] > A->ptrb[jr - m]) {
                spmat_axpyvec(A, jr - m, fixedact, d->xx[jr - m]);
                fixedon = true;
              }
            }
          }
        }
        if (refactor && info->resp == 0) {
          factor();
          refresh = false;
          recompute = true;
        }
        if (counted) {
          const int32_t before = info->kindcount[k].iter++;
          if (*solsta == SIMPLEX_SOL_UNKNOWN) info->kindcount[k].infiter++;
          if (before >= param->maxiter[k] && info->resp == 0) info->resp = SIMPLEX_MAXITER;
        }
        clearall();
        if (badevents > param->maxsetbacks[k]) {
          info->resp = SIMPLEX_SETBACKS;
          *solsta = *prosta = 0;
          zerosecond();
        }
        if (info->resp != 0) break;
      }
      if (*solsta == SIMPLEX_SOL_PRIMCER || info->resp != 0) break;
    }
  }
  pushexit();
}

void Loop::pushexit() {
  int32_t *solsta = d->solsta, *prosta = d->prosta;
  fullrowcopy();
  for (int32_t i = 0; i < m; ++i) fixedact[i] = 0.0;
  if (*solsta != SIMPLEX_SOL_DUALCER) fixedredcosts();
  clear(&alpha, n);
  if (info->resp == 0 && (*solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_OPTIMAL ||
                          *solsta == SIMPLEX_SOL_DFEAS) && m > 0) {
    for (int32_t i = 0; i < m; ++i) d->xb[i] = 0.0;
    usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
    dsimplex_recomputexb(sys, param, info, m, n, A, d->xc, d->xx, d->basis, d->xb, o, 3 * m + 1,
                         recw, m + 1, recmark, 2 * m + 1, recd1, 2 * m + 1, recd2);
    usimplex_scatterbasic(sys, m, d->basis, d->xc, d->xx, d->xb);
  }
  for (int32_t t = 0; t < npush; ++t) pushmark[pushlist[t]] = 0;
  if (*solsta == SIMPLEX_SOL_PRIMCER || info->resp != 0)
    dsimplex_splitduals(sys, *solsta, m, n, d->cx, A, bnd.bkc, bnd.bkx, d->xc, d->xx, d->y, d->skc,
                        d->slc, d->suc, d->skx, d->slx, d->sux, d->basis, d->xb);
  if (*solsta == SIMPLEX_SOL_DFEAS) *prosta = SIMPLEX_PRO_DFEAS;
  if (*solsta == SIMPLEX_SOL_DUALCER) *prosta = SIMPLEX_PRO_DINFEAS;
  if (*solsta != SIMPLEX_SOL_DUALCER && info->sbfix == 2 && param->hotstart != 8 &&
      param->hotstart != 9) {
    const double T = tolD;
    bool moved = false;
    auto fix = [&](int32_t j) {
      int32_t &sk = status(j);
      if (sk != SIMPLEX_SK_SB) return;
      int32_t bk;
      double l, u;
      keyof(&bnd, j, &bk, &l, &u);
      const double dj = redcost(j), x = value(j);
      switch (bk) {
        case SIMPLEX_BK_LO: sk = SIMPLEX_SK_LO, value(j) = l; moved = true; break;
        case SIMPLEX_BK_UP: sk = SIMPLEX_SK_UP, value(j) = u; moved = true; break;
        case SIMPLEX_BK_FR: value(j) = 0.0; moved = true; break;
        case SIMPLEX_BK_RA: {
          bool lower = dj > T ? true : (dj < -T ? false : std::fabs(x - u) > std::fabs(x - l));
          sk = lower ? SIMPLEX_SK_LO : SIMPLEX_SK_UP;
          value(j) = lower ? l : u;
          moved = true;
          break;
        }
        default: break;
      }
    };
    for (int32_t j = 0; j < m + n; ++j) fix(j);
    if (moved) *solsta = 0;
  }
}

}  // namespace

void dsimplex_selectsize(int32_t m, int32_t n, int64_t *iwsz, int64_t *iwsz2, int64_t *rwsz,
                         int64_t *rwsz2) {
  Loop L{};
  L.m = m, L.n = n;
  Carver<int32_t> ci{nullptr, 0}, ci2{nullptr, 0};
  Carver<double> cd{nullptr, 0}, cd2{nullptr, 0};
  L.layout(ci, ci2, cd, cd2);
  *iwsz = ci.used, *iwsz2 = ci2.used, *rwsz = cd.used, *rwsz2 = cd2.used;
}

namespace {

void init(Loop &L, dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org) {
  L.d = d;
  L.sys = d->sys;
  L.param = d->param;
  L.info = d->info;
  L.m = d->numcon;
  L.n = d->numvar;
  L.k = d->info->curkind;
  L.A = d->acol;
  L.At = d->arow;
  L.bnd = *bnd;
  L.org = org ? *org : *bnd;
  L.o = d->o;
}

}  // namespace

void dsimplex_select(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org) {
  Loop L{};
  // Repeated removals of the perturbation switch the cut-off test off
  // through inphase1, for this loop only.
  const int32_t inphase1 = d->info->inphase1;
  init(L, d, bnd, org);
  L.setup();
  L.run();
  L.exit();
  d->info->inphase1 = inphase1;
}

void dsimplex_dualpush(dsimplex_data *d, const dsimplex_bounds *bnd, const double *tolsovr,
                       int32_t allowmove) {
  Loop L{};
  init(L, d, bnd, nullptr);
  L.push(tolsovr, allowmove);
}
