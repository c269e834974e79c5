/*
 * Moves each superbasic column to one of its bounds, or to zero if it is free, or exchanges it
 * with a basic variable, and checks the resulting primal point. purifpri_optimize loads the basic
 * values, may first work through closed blocks of a reordered basis (purifpri_basisperm,
 * purifpri_triangularize, decompose), then runs purifpri_pivotloop on the whole basis, recomputes
 * the basic values and calls purifpri_checkprimal. Blocks are the first places of iinv, whose
 * inverse is inew; basis and xb go by basis position, xx and the keys by column, and the factor
 * and alpha by place. A basis entry and its xb value must therefore move together. purifpri_polish
 * is a separate pass over the whole basis that reduces bound violations and replaces unacceptable
 * keys.
 */
#include "basic/purifpri.h"

#include <kovra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "pivot/pivlpext.h"
#include "basic/purifcle.h"
#include "basic/purifext.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lubslv.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "order/blkord.h"
#include "optimize/optdat.h"

namespace {

const char *const kSrc = "src/basic/purifpri";


double now() {
  double t = 0.0;
  sysenv_gettime(nullptr, &t);
  return t;
}

// A blocking candidate of one side of the ratio test.
struct Cand {
  int32_t pos;  // basis position, none (m) or the column's own bound (m + 1)
  double t;     // step, not negative
  double w;     // weight: |alpha|, 1 for the own bound
  // 1 and 2 mean a basic variable blocks (at its lower and upper bound when it has room to move),
  // 3 and 4 the column's own lower and upper bound, 0 that nothing blocks. The pivot loop turns 1
  // and 2 into the key of the leaving column.
  int32_t status;
};

// The blocking test of one side against one bound: R the ratio, s the slack
// at the side's current step.
void block(Cand &side, int32_t none, int32_t q, double a, double r, double s, double tol,
           int32_t status) {
  // A slack below -tol means the step so far would push this variable past its bound, so the step
  // shrinks to its ratio. Within tol the bounds tie, and the larger |alpha| takes the pivot while
  // the step stays. With step 2, weight 0.5 and a variable at 3 above a lower bound 0 with a =
  // 1.5, the slack is 3 - 1.5 * 2 = 0, so it replaces the candidate and the step remains 2.
  const double aa = std::fabs(a);
  if (side.pos == none || s < -tol) {
    side = {q, std::max(0.0, r), aa, status};
  } else if (s <= tol && aa > side.w) {
    side = {q, side.t, aa, status};
  }
}

}  // namespace

// Both directions are tested in one pass over alpha: raising xx[j] by t turns a basic value v into
// v - a t, lowering it gives v + a t. The sign of dj then picks the direction in which the
// objective falls. On return *r is a basis position, or m when the column's own bound stops it or
// nothing does, so a caller has to read the status to tell these two apart. *theta carries the
// sign of the move.
int32_t purifpri_chuzr(double tol, double dj, const purif_param *param, int32_t m,
                       const int32_t *iinv, const int32_t *bkc, const double *blc,
                       const double *buc, const int32_t *bkx, const double *blx,
                       const double *bux, const int32_t *iskc, const int32_t *iskx,
                       const purif_bas *basis, const double *xx, const double *xb, int32_t j,
                       int32_t nz, const double *alpha, const int32_t *alist, int32_t *r,
                       double *maxalpha, double *theta) {
  // Both markers lie just past the valid positions 0 to m - 1, so neither can be mistaken for a
  // basic variable.
  const int32_t none = m, own = m + 1;
  const double x = xx[j];
  const int32_t k = bkx[j];
  const double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
  Cand down{none, 0.0, 0.0, 0}, up{none, 0.0, 0.0, 0};
  // A free column has no bound, so zero serves as its stopping point: at x = 5 it can stop after 5
  // going down and has no stop of its own going up, and at x = 0 both sides stop at once. Every
  // stop of the column itself gets weight 1, which is compared with |alpha| of the basic
  // variables.
  if (purif_haslower(k))
    down = {own, std::max(0.0, x - l), 1.0, 3};
  else if (k == KVR_BK_FR && x >= 0.0)
    down = {own, x, 1.0, 3};
  if (purif_hasupper(k))
    up = {own, std::max(0.0, u - x), 1.0, 4};
  else if (k == KVR_BK_FR && x <= 0.0)
    up = {own, -x, 1.0, 4};

  double amax = 0.0;
  for (int32_t t = 0; t < nz; ++t) {
    const int32_t p = alist[t];
    const double a = alpha[p];
    amax = std::max(amax, std::fabs(a));
    // Written as a negated comparison so that a NaN entry is skipped as well. Entries too small to
    // pivot on still count in amax above, which the caller uses for its relative pivot test.
    if (!(std::fabs(a) > param->tolapiv)) continue;
    const int32_t q = iinv ? iinv[p] : p;
    const purif_bas &b = basis[q];
    int32_t bk = KVR_BK_FX, ik = KVR_SK_FIX;
    double bl = 0.0, bu = 0.0;
    if (b.vt == PURIF_VT_COL) {
      bk = bkx[b.j];
      bl = blx ? blx[b.j] : 0.0;
      bu = bux ? bux[b.j] : DBL_MAX;
      ik = iskx[b.j];
    } else if (b.vt == PURIF_VT_ROW) {
      bk = bkc ? bkc[b.j] : KVR_BK_FX;
      bl = blc ? blc[b.j] : 0.0;
      bu = buc ? buc[b.j] : 0.0;
      ik = iskc ? iskc[b.j] : KVR_SK_BAS;
    }
    const double v = xb[q];
    // An artificial, or a column whose input key is fixed, has no room on either side. It forces
    // step 0 unless the side already has a candidate with at least its |a| and a step that leaves
    // it within tol of its value; so a tiny step found earlier is not thrown away for a worse
    // pivot.
    if (b.vt == PURIF_VT_ART || ik == KVR_SK_FIX) {
      // Fixed: blocks both sides at step 0.
      if (up.pos == none || std::fabs(v - (a * up.t + bl)) > tol || std::fabs(a) > up.w)
        up = {q, 0.0, std::fabs(a), 1};
      if (down.pos == none || std::fabs(v + a * down.t - bl) > tol || std::fabs(a) > down.w)
        down = {q, 0.0, std::fabs(a), 2};
    } else if (ik == KVR_SK_BAS || ik == KVR_SK_SUPBAS) {
      // A variable that was basic or superbasic on input may stop at either bound, and the sign of
      // a says which one a direction meets. With a = 2, v = 5 and bounds 1 and 11, raising xx[j]
      // lowers v and stops after (5 - 1) / 2 = 2, while lowering xx[j] raises v and stops after
      // (11 - 5) / 2 = 3.
      if (a > 0.0) {
        if (purif_haslower(bk)) block(up, none, q, a, (v - bl) / a, v - (a * up.t + bl), tol, 1);
        if (purif_hasupper(bk)) block(down, none, q, a, (bu - v) / a, bu - (v + a * down.t), tol, 2);
      } else {
        if (purif_haslower(bk)) block(down, none, q, a, (bl - v) / a, (v + a * down.t) - bl, tol, 1);
        if (purif_hasupper(bk)) block(up, none, q, a, (v - bu) / a, bu - (v - a * up.t), tol, 2);
      }
    } else if (ik == KVR_SK_LOW && a >= 0.0) {
      if (purif_haslower(bk)) block(up, none, q, a, (v - bl) / a, v - (a * up.t + bl), tol, 1);
    } else if (ik == KVR_SK_UPR && a <= 0.0) {
      // At its upper bound: an increase of xx[j] raises it.
      if (purif_hasupper(bk)) block(up, none, q, a, (v - bu) / a, bu - (v - a * up.t), tol, 2);
    }
  }
  *maxalpha = amax;

  // Called only for a side that has a candidate. The marker for the own bound becomes m here, so
  // that it never leaves this routine as an index.
  const auto pick = [&](const Cand &c, double sign) {
    *r = c.pos == own ? m : c.pos;
    *theta = sign * c.t;
    return c.status;
  };
  // With a zero reduced cost both directions leave the objective alone, so the choice goes by
  // numerical quality: the side of larger weight wins, and down wins a tie. If the own lower bound
  // gives 1 going down and a basic variable gives |alpha| = 3 going up, the column goes up and
  // pivots on the 3.
  if (std::fabs(dj) <= param->tols) {
    const bool hd = down.pos != none, hu = up.pos != none;
    if (!hd && !hu) {
      *r = m;
      *theta = 0.0;
      return 0;
    }
    if (hd && (!hu || down.w >= up.w)) return pick(down, -1.0);
    return pick(up, 1.0);
  }
  if (dj > param->tols) {
    const bool basic = down.pos != none && down.pos != own;
    // The basic variable is pivoted on only if it stops the column more than tol short of its own
    // lower bound; otherwise the column goes to the bound and the basis stays as it is. With x - l
    // = 1, a block at 0.4 gives a pivot and theta -0.4, a block at 1 gives status 3 and theta -1.
    if (purif_haslower(k)) {
      if (basic && x - l > tol + down.t) return pick(down, -1.0);
      *r = m;
      // A basic candidate may be marginally closer than the own bound. The step is the smaller of
      // the two, and never negative even if x already lies below l.
      const double tt = down.pos != none ? down.t : x - l;
      *theta = -std::max(0.0, std::min(tt, x - l));
      return 3;
    }
    if (down.pos != none) return pick(down, -1.0);
    *r = m;
    *theta = 0.0;
    // No bound of the column and no basic variable stops an improving move, so the objective falls
    // without limit along it; the pivot loop makes a certificate of this.
    return 0;
  }
  // The mirror of the case above: the objective falls as xx[j] rises, so the up side and the upper
  // bound decide, and theta is not negative.
  const bool basic = up.pos != none && up.pos != own;
  if (purif_hasupper(k)) {
    if (basic && u - x > tol + up.t) return pick(up, 1.0);
    *r = m;
    const double tt = up.pos != none ? up.t : u - x;
    *theta = std::max(0.0, std::min(tt, u - x));
    return 4;
  }
  if (up.pos != none) return pick(up, 1.0);
  *r = m;
  *theta = 0.0;
  return 0;
}

// Returns 1 when the diagonal is too small in itself or against its largest entry, or when a
// triangle has grown past 1e8. A diagonal from 1e-5 to 1e8 passes the first test but fails the
// second, as 1e-12 * 1e8 = 1e-4 is larger than 1e-5. The comparisons are phrased as what must
// hold, so a NaN statistic counts as ill conditioned; statistics that cannot be had count as fine.
int32_t purifpri_isillconditioned(const lu *o) {
  double mind = 0.0, maxd = 0.0, maxl = 0.0, maxu = 0.0;
  if (lufac_getnormstatschecked(o, &mind, &maxd, &maxl, &maxu) != 0) return 0;
  const bool ok = mind > 1e-6 && mind > 1e-12 * maxd && maxu <= 1e8 && maxl <= 1e8;
  return ok ? 0 : 1;
}

namespace {

// Work of decompose past the loop's: column labels (zero between calls),
// the column set, and four row-sized arrays.
int64_t decompworksize(int32_t m, int32_t n) {
  return 2 * static_cast<int64_t>(n) + 4 * static_cast<int64_t>(m);
}

}  // namespace

// The 11m ints and 5m doubles are the arrays that carve lays out, and what follows them is scratch
// for factorizations. Changing an array length in carve means changing these factors too, along
// with the offsets 11m and 5m that decompose and purifpri_optimize use to reach the scratch.
void purifpri_loopworksize(int32_t m, int32_t, int64_t *isize, int64_t *dsize) {
  int32_t wi = 0, wr = 0;
  lufac_worksize(m, m, &wi, &wr);
  *isize = 11 * static_cast<int64_t>(m) + std::max<int64_t>(wi, 2 * static_cast<int64_t>(m)) + 1;
  *dsize = 5 * static_cast<int64_t>(m) + std::max<int64_t>(wr, 3 * static_cast<int64_t>(m)) + 1;
}

// One size serves two layouts. purifpri_optimize puts 2m + 2n ints before the loop's work and the
// arrays of decompose behind it; purifpri_polish starts with the loop's work and puts n + 2m ints
// and 3m doubles behind it.
void purifpri_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize) {
  purifpri_loopworksize(m, n, isize, dsize);
  // Row order, its inverse, the superbasic list (or the sweep's ready
  // list), and the polish's lists or the sweep's counts; the sweep's
  // block splits.
  *isize += 4 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n) + decompworksize(m, n);
  // The polish's phase-one costs, prices and changes.
  *dsize += 3 * static_cast<int64_t>(m);
}

namespace {

// The loop's vectors, laid over the caller's work.
struct LoopWork {
  // Entries are places of the block, not basis positions. wl, alist and spikelist list the
  // nonzeros of w, alpha and spike. These vectors and mark have to be zero when a new column
  // starts, and they are cleared through the lists, so the cost of a column follows its nonzeros
  // and not m.
  int32_t *wl, *mark, *alist, *topo, *spikelist, *upd;
  double *w, *alpha, *spike, *ddw;
  int32_t *luiw;
  double *ludw;
  int64_t luisize, ludsize;
  int32_t m;
};

LoopWork carve(sysenv *sys, int32_t m, int64_t isize, int32_t *iwork, int64_t dsize,
               double *dwork) {
  int64_t wi = 0, wd = 0;
  purifpri_loopworksize(m, 0, &wi, &wd);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wi), static_cast<uint64_t>(isize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wd), static_cast<uint64_t>(dsize));
  LoopWork v{};
  v.m = m;
  v.wl = iwork;
  v.mark = v.wl + m;
  v.alist = v.mark + 3 * static_cast<int64_t>(m);
  v.topo = v.alist + m;
  v.spikelist = v.topo + m;
  v.upd = v.spikelist + m;
  v.luiw = v.upd + 4 * static_cast<int64_t>(m);
  // Space the caller gives beyond the fixed arrays all goes to the factorization scratch.
  v.luisize = isize - 11 * static_cast<int64_t>(m);
  v.w = dwork;
  v.alpha = v.w + m;
  v.spike = v.alpha + m;
  v.ddw = v.spike + m;
  v.ludw = v.ddw + 2 * static_cast<int64_t>(m);
  v.ludsize = dsize - 5 * static_cast<int64_t>(m);
  // transform tests mark before it lists a place and adds into w, so both must start at zero. The
  // lists need no start value, as they are read only up to their counts.
  std::fill(v.mark, v.mark + 3 * static_cast<int64_t>(m), 0);
  std::fill(dwork, dwork + 5 * static_cast<int64_t>(m), 0.0);
  return v;
}

// alpha = B^-1 A_j on the first nrowc places, with the spike kept for a
// replacement; entries at or below 1e-14 dropped. Returns the spike count
// and the count of alpha in *nalpha.
int32_t transform(lu *o, const spmat *acol, int32_t j, int32_t nrowc, const int32_t *inew,
                  LoopWork &v, int32_t *nalpha) {
  const int32_t m = v.m;
  int32_t nz = 0;
  // Loads the column into w by place. Several entries in one row add up, and mark keeps their
  // place from being listed twice. Rows outside the block are dropped, which loses nothing if the
  // column lies wholly in the block's rows or if the block is the whole basis.
  for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
    const int32_t pl = inew[acol->sub[p]];
    if (pl >= nrowc) continue;
    if (!v.mark[pl]) {
      v.mark[pl] = 1;
      v.wl[nz++] = pl;
    }
    v.w[pl] += acol->val[p];
  }
  // This is the first of two solves. Its result, before the second, is the spike that
  // luupd_replacecolftran needs if the column enters the basis, and that is why the solve is not
  // done in one call.
  lufslv_ftransparse(o, &nz, v.w, v.wl, v.mark, 2 * static_cast<int64_t>(m), v.upd, m, v.ddw);
  int32_t kept = 0;
  for (int32_t t = 0; t < nz; ++t) {
    const int32_t pl = v.wl[t];
    v.mark[pl] = 0;
    // Entries this small are set to zero and left off the list; leaving the value in w would
    // corrupt the next column, since w is cleared only through the list.
    if (std::fabs(v.w[pl]) <= 1e-14) {
      v.w[pl] = 0.0;
      continue;
    }
    v.wl[kept++] = pl;
  }
  // The spike is copied out now because w is the input of the second solve and is cleared right
  // after it.
  for (int32_t t = 0; t < kept; ++t) {
    v.spikelist[t] = v.wl[t];
    v.spike[v.wl[t]] = v.w[v.wl[t]];
  }
  int32_t nout = 0;
  lufslv_ftransparse2(o, kept, v.w, v.wl, &nout, v.alpha, 0.0, 1e-14, v.alist, m, v.topo, m,
                      v.mark);
  for (int32_t t = 0; t < kept; ++t) v.w[v.wl[t]] = 0.0;
  *nalpha = nout;
  return kept;
}

void clearalpha(LoopWork &v, int32_t nalpha, int32_t nspike) {
  // Clears by the lists of the last transform, so it has to run before the next transform
  // overwrites them. After a step has been applied alpha is already zero and only the spike is
  // left to clear.
  for (int32_t t = 0; t < nalpha; ++t) v.alpha[v.alist[t]] = 0.0;
  for (int32_t t = 0; t < nspike; ++t) v.spike[v.spikelist[t]] = 0.0;
}

}  // namespace

// Works through the list from its end. A superbasic column either goes to its own stop, or is
// exchanged with the basic variable that blocks it, or stays superbasic because the pivot is too
// weak. The factor on entry must belong to the first nrowc places of iinv, and xb must hold the
// current basic values by position. Lowering f admits smaller pivots, and a nonzero flag lifts the
// limits on amax and on the step. The loop ends early once resp or prosta is set.
void purifpri_pivotloop(double f, sysenv *sys, const purif_param *param, double tolr,
                        int32_t flag, int32_t m, int32_t nrowc, int32_t n, const int32_t *iinv,
                        const int32_t *inew, int32_t count, const int32_t *list, const double *c,
                        const spmat *acol, const int32_t *bkc, const double *blc,
                        const double *buc, const int32_t *bkx, const double *blx,
                        const double *bux, const int32_t *iskc, const int32_t *iskx,
                        purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                        double *xb, lu *o, purif_info *info, void *cbdata, purif_callback cb,
                        int64_t isize, int32_t *iwork, int64_t dsize, double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, nrowc <= m);
  LoopWork v = carve(sys, m, isize, iwork, dsize, dwork);
  const int32_t loglevel = param->loglevel;
  // The longest step that may accompany a pivot while flag is 0. With tolx 1e-6 and tolapiv 1e-7
  // it is 1e-2 / 1e-7 = 1e5.
  const double smax = param->tolx * 10000.0 / param->tolapiv;
  // A refactorization keeps the places of the row order, also when the
  // block is the whole basis in a permuted order.
  const int32_t *cmap = iinv, *rmap = inew;
  int64_t moves = 0, examined = 0;
  int32_t unstable = 0;
  for (int32_t t = count - 1; t >= 0; --t) {
    if (info->resp != 0 || info->prosta != 0) break;
    const int32_t j = list[t];
    // The list is a snapshot, and keys may have changed since it was built: by an earlier turn of
    // this loop, or by a refactorization that put in artificials and had keys restored.
    if (oskx[j] != KVR_SK_SUPBAS) continue;
    ++info->priter;
    ++examined;
    // The test for a zero logfreq also guards the remainder against division by zero. A nonzero
    // answer of the callback becomes resp and ends the loop before the column is touched.
    if (cb && param->logfreq != 0 && info->priter % param->logfreq == 0) {
      info->resp = cb(cbdata, PURIF_EV_PRIMALITER, info);
      if (info->resp != 0) break;
    }
    int32_t nalpha = 0;
    const int32_t nspike = transform(o, acol, j, nrowc, inew, v, &nalpha);
    double dj = 0.0;
    // The reduced cost is computed directly as c_j minus the costs of the basic columns times
    // alpha, so no row duals are needed; artificials cost nothing. In other modes dj stays 0 and
    // the ratio test is free to choose the side with the better pivot.
    if (param->mode == 1) {
      dj = c[j];
      for (int32_t s = 0; s < nalpha; ++s) {
        const int32_t p = v.alist[s];
        const purif_bas &b = basis[iinv[p]];
        if (b.vt == PURIF_VT_COL) dj -= v.alpha[p] * c[b.j];
      }
    }
    int32_t r = m;
    double amax = 0.0, theta = 0.0;
    const int32_t st = purifpri_chuzr(tolr, dj, param, m, iinv, bkc, blc, buc, bkx, blx, bux,
                                      iskc, iskx, basis, xx, xb, j, nalpha, v.alpha, v.alist, &r,
                                      &amax, &theta);
    // xb follows the move of xx[j], so the row equations keep holding: with alpha 2 and theta -0.5
    // a basic value rises by 1. alpha is wiped on the way, so whatever needs its values has to
    // read them before this call.
    const auto applystep = [&]() {
      for (int32_t s = 0; s < nalpha; ++s) {
        const int32_t p = v.alist[s];
        xb[iinv[p]] -= v.alpha[p] * theta;
        v.alpha[p] = 0.0;
      }
      xx[j] += theta;
    };
    if (st == 3 || st == 4) {
      // The column reaches its own bound and the basis does not change, so no factor update is
      // needed. A free column stops at zero and keeps its superbasic key, as it has no bound to be
      // nonbasic at.
      if (bkx[j] != KVR_BK_FR) {
        if (st == 3 && !purif_haslower(bkx[j])) sysenv_fatal(sys, kSrc, __LINE__, "Has no lower");
        oskx[j] = st == 3 ? KVR_SK_LOW : KVR_SK_UPR;
      }
      ++moves;
      applystep();
      clearalpha(v, nalpha, nspike);
      continue;
    }
    // Only a nonzero dj can lead here. With dj 0 one of the two sides always has a stop, since
    // even a free column stops at zero on one side; in the modes that do not price, this status
    // therefore means inconsistent data.
    if (st == 0) {
      if (param->mode != 1)
        sysenv_fatal(sys, kSrc, __LINE__, "Undetermined blocking status. chs: %d", st);
      // An improving ray: the column proves dual infeasibility.
      if (loglevel != 0) sysenv_printf(sys, "Dual infeasible\n");
      info->prosta = KVR_PRO_STA_DUAL_INFEAS;
      info->solsta = KVR_SOL_STA_DUAL_INFEAS_CER;
      info->certflag = 1;
      info->certkind = 1;
      info->certindex = j;
      info->certdir = dj < 0.0 ? -1.0 : 1.0;
      // From here on xx and xb hold a direction and no longer a point, and the old values are
      // lost. purifpri_checkprimal recognizes this by prosta and measures against bounds of zero.
      std::fill(xb, xb + m, 0.0);
      std::fill(xx, xx + n, 0.0);
      for (int32_t s = 0; s < nalpha; ++s) {
        const int32_t p = v.alist[s];
        // The basic entries go against the column's move. For dj = -2 and an alpha of 3, certdir
        // is -1, so the basic entry becomes -3 and xx[j] becomes +1: raising the column by 1
        // lowers that basic variable by 3, and the row equations stay at zero.
        const double val = v.alpha[p] * info->certdir;
        const int32_t q = iinv[p];
        xb[q] = val;
        if (basis[q].vt == PURIF_VT_COL) xx[basis[q].j] = val;
      }
      // The other superbasics do not move along the ray, so they get a key of a bound they have.
      // Free ones keep their key. Column j is caught by this loop too, which is why its superbasic
      // key is set again afterwards.
      for (int32_t k = 0; k < n; ++k) {
        if (oskx[k] != KVR_SK_SUPBAS) continue;
        switch (bkx ? bkx[k] : KVR_BK_LO) {
          case KVR_BK_UP: oskx[k] = KVR_SK_UPR; break;
          case KVR_BK_FR: break;
          default: oskx[k] = KVR_SK_LOW; break;
        }
      }
      oskx[j] = KVR_SK_SUPBAS;
      xx[j] = -info->certdir;
      clearalpha(v, nalpha, nspike);
      break;
    }
    // A basic variable blocks: pivot when the pivot is safe.
    const double ar = std::fabs(v.alpha[inew[r]]);
    // The pivot must be large enough against the largest entry of alpha and in itself: with f =
    // 100 and tolapiv 1e-7 anything below 1e-5 is refused. Nothing has been moved yet, so a
    // refused column simply keeps its value and its superbasic key and can be tried again later
    // with another basis.
    if (ar < 1e-12 * amax || ar < f * param->tolapiv || (flag == 0 && amax > 1e12) ||
        (flag == 0 && std::fabs(theta) > smax)) {
      clearalpha(v, nalpha, nspike);
      continue;
    }
    // The step comes before the factor update. If the update then fails, basis and keys are
    // unchanged and the column stays superbasic at its new value, which still satisfies the rows
    // because xb moved with it.
    applystep();
    const int32_t k = inew[r];
    const int32_t code = luupd_replacecolftran(o, k, k, nspike, v.spike, v.spikelist,
                                               4 * static_cast<int64_t>(m), v.upd, 3 * m, v.mark,
                                               2 * m, v.ddw);
    for (int32_t s = 0; s < nspike; ++s) v.spike[v.spikelist[s]] = 0.0;
    int32_t lresp = 0;
    // Code 13 leaves the basis as it was. If the factor was lost, 13 is passed on for recovery; if
    // it survived, the loop goes on, and the tenth such case since the last refactorization passes
    // 14 instead.
    if (code == 13) {
      purifext_printlustats(sys, param, o, 4);
      ++unstable;
      if (!ludat_isfactored(o)) {
        lresp = 13;
      } else {
        if (loglevel > 0) sysenv_printf(sys, "LU update was unstable but no refactor.\n");
        lresp = unstable >= 10 ? 14 : 0;
      }
    } else {
      purif_bas &b = basis[r];
      if (b.vt == PURIF_VT_COL) {
        const int32_t jl = b.j;
        // The value of the leaving column has to be saved to xx before xb[r] is overwritten with
        // that of the entering one.
        xx[jl] = xb[r];
        // A column that was basic or superbasic on input gets the key of the bound it has just
        // reached. One that was nonbasic on input gets its input key back whatever the status
        // says, so a fixed column becomes fixed again. A leaving artificial has no key to set.
        if (iskx[jl] == KVR_SK_BAS || iskx[jl] == KVR_SK_SUPBAS) {
          if (st == 2)
            oskx[jl] = KVR_SK_UPR;
          else if (st == 1)
            oskx[jl] = KVR_SK_LOW;
          else
            sysenv_fatal(sys, kSrc, __LINE__, "Unknown chuzr status");
        } else {
          oskx[jl] = iskx[jl];
        }
      } else if (b.vt == PURIF_VT_ROW) {
        sysenv_fatal(sys, kSrc, __LINE__, "Row in basis");
      }
      b = {PURIF_VT_COL, j};
      xb[r] = xx[j];
      oskx[j] = KVR_SK_BAS;
      // Code 23 still counts as a completed exchange, so basis and keys are updated, but it is
      // passed on as 14. Other codes go through unchanged.
      lresp = code == 23 ? 14 : (code == 0 && unstable >= 10 ? 14 : code);
    }
    int32_t refactored = 0, nart = 0;
    // Runs after every attempted exchange, including the ones that failed, because this is where a
    // refactorization takes place. It gets the row order, so a block factor keeps the places that
    // inew and alpha refer to.
    info->resp = pivlpext_handlelresp(sys, loglevel > 1, m, nrowc, n, cmap, rmap, acol, basis,
                                      oskc, oskx, xc, xx, xb, nullptr, 0, o, lresp, &refactored,
                                      &nart, v.luisize, v.luiw, v.ludsize, v.ludw);
    if (nart > 0) {
      if (loglevel != 0) {
        sysenv_printf(sys, "Artificial variables are inserted: %d tolx: %e %e\n", nart, tolr,
                      std::sqrt(param->tolx));
        sysenv_printf(sys, "tolrpiv: %-12.2e  safe: %-12.2e\n", 1e-12, f);
      }
      purifcle_restorekeys(m, n, nullptr, iskx, oskc, oskx);
    }
    if (refactored) {
      purifext_printlustats(sys, param, o, 10);
      unstable = 0;
    }
  }
  // prmoves counts the columns that went to their own stop without a basis change; exchanges are
  // not in it. prexam counts all columns that were tried.
  info->prmoves += moves;
  info->prexam += examined;
  info->prmovestot += moves;
}

// Measures the solution into info: bound violations, the residual of the rows and the objective.
// For a point, nonbasic columns count at the bound their key names and basic ones at xb, while the
// objective is taken from xx; xx and xb have to agree beforehand or the figures describe different
// points. On a dual infeasible outcome the vectors are read as a ray.
void purifpri_checkprimal(double cf, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                          const double *c, const spmat *acol, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, const int32_t *oskc,
                          const int32_t *, const purif_bas *basis, const int32_t *oskx,
                          const double *xc, const double *xx, const double *xb, purif_info *info,
                          int64_t dsize, double *dwork) {
  if (param->debug) sysenv_printf(sys, "%s(%d). begin prosta: %d\n", kSrc, __LINE__, info->prosta);
  if (dsize < m) sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  double *r = dwork;
  std::fill(r, r + m, 0.0);
  int32_t num = 0;
  double vmax = 0.0, vsum = 0.0, obj = 0.0;
  const double tolx = param->tolx;
  // The number and the sum take only violations above tolx, the maximum takes all. With tolx 1e-6
  // a single violation of 5e-7 gives number 0 and sum 0 but a maximum of 5e-7.
  const auto viol = [&](double v) {
    if (v > tolx) {
      ++num;
      vsum += v;
    }
    vmax = std::max(vmax, v);
  };
  const auto lo = [&](int32_t j) { return blx ? blx[j] : 0.0; };
  const auto upx = [&](int32_t j) { return bux ? bux[j] : DBL_MAX; };
  if (info->prosta == KVR_PRO_STA_DUAL_INFEAS) {
    // The point is a ray: bounds count as zero.
    sysenv_printf(sys, "Dual infeasible\n");
    for (int32_t i = 0; i < m; ++i) {
      const int32_t bk = bkc ? bkc[i] : KVR_BK_FX;
      if (bk == KVR_BK_FX) continue;
      if (oskc && oskc[i] == KVR_SK_SUPBAS)
        sysenv_fatal(sys, kSrc, __LINE__, "Unexpected superbasic row");
      const double v = xc ? xc[i] : 0.0;
      r[i] += v;
      viol(optdat_boundviol(bk, v, 0.0, 0.0));
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t k = oskx[j];
      if (k < 1 || k > 5) sysenv_fatal(sys, kSrc, __LINE__, "\nocsk[%d]=%d", j, k);
      // A key that names a bound the column does not have is an inconsistency that no later step
      // could repair, so it ends the run at once.
      if ((k == KVR_SK_LOW || k == KVR_SK_FIX) && !purif_haslower(bkx[j]))
        sysenv_fatal(sys, kSrc, __LINE__, "LO error");
      if (k == KVR_SK_UPR && !purif_hasupper(bkx[j])) {
        optdat_printbound(sys, "xx", j, bkx[j], xx[j], lo(j), upx(j));
        sysenv_fatal(sys, kSrc, __LINE__, "1. UP error");
      }
      viol(optdat_boundviol(bkx[j], xx[j], 0.0, 0.0));
      if (xx[j] != 0.0) spmat_axpyvec(acol, j, r, -xx[j]);
      // The constant cf is not added on this branch: a ray is a direction, and only the change of
      // the objective along it has a meaning.
      obj += c[j] * xx[j];
    }
    info->prrhssum = info->prrhsmax = 0.0;
    for (int32_t k = 0; k < m; ++k)
      if (basis[k].vt == PURIF_VT_ART) viol(std::fabs(xb[k]));
  } else {
    for (int32_t i = 0; i < m; ++i) {
      const int32_t bk = bkc ? bkc[i] : KVR_BK_FX;
      if (bk == KVR_BK_FX) {
        r[i] = blc ? blc[i] : 0.0;
        continue;
      }
      switch (oskc ? oskc[i] : KVR_SK_BAS) {
        case KVR_SK_BAS:
        case KVR_SK_SUPBAS: r[i] = 0.0; break;
        case KVR_SK_UPR: r[i] = buc ? buc[i] : 0.0; break;
        case KVR_SK_LOW:
        case KVR_SK_FIX: r[i] = blc ? blc[i] : 0.0; break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "orsk");
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      double val = 0.0;
      // The bound itself is used, not xx[j], so a nonbasic value that has drifted from its bound
      // shows up as a row residual. Basic columns add nothing here and are subtracted later from
      // xb.
      switch (oskx[j]) {
        case KVR_SK_LOW:
        case KVR_SK_FIX:
          if (!purif_haslower(bkx[j])) sysenv_fatal(sys, kSrc, __LINE__, "LO error");
          val = lo(j);
          break;
        case KVR_SK_BAS: break;
        case KVR_SK_UPR:
          if (!purif_hasupper(bkx[j])) {
            optdat_printbound(sys, "x", j, bkx[j], xx[j], lo(j), upx(j));
            sysenv_fatal(sys, kSrc, __LINE__, "2. UP error");
          }
          val = upx(j);
          break;
        case KVR_SK_SUPBAS:
        case KVR_SK_UNK: val = xx[j]; break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "2. csk");
      }
      if (val != 0.0) spmat_axpyvec(acol, j, r, -val);
    }
    double rs = 0.0, rm = 0.0;
    // r is now what the basic variables have to supply: the right-hand side less all nonbasic
    // columns. Its size is recorded at this point, before the basic part is taken off and only the
    // true residual remains.
    for (int32_t i = 0; i < m; ++i) {
      rs += std::fabs(r[i]);
      rm = std::max(rm, std::fabs(r[i]));
    }
    info->prrhssum = rs;
    info->prrhsmax = rm;
    for (int32_t k = 0; k < m; ++k) {
      const purif_bas &b = basis[k];
      if (b.vt == PURIF_VT_COL) {
        if (b.j < 0 || b.j >= n) sysenv_fatal(sys, kSrc, __LINE__, "Basis error");
        const double v = optdat_boundviol(bkx[b.j], xb[k], lo(b.j), upx(b.j));
        viol(v);
        if (param->debug && v > tolx) {
          optdat_printbound(sys, "ixx", b.j, bkx[b.j], xx[b.j], lo(b.j), upx(b.j));
          optdat_printbound(sys, "oxx", b.j, bkx[b.j], xb[k], lo(b.j), upx(b.j));
        }
        if (xb[k] != 0.0) spmat_axpyvec(acol, b.j, r, -xb[k]);
      } else if (b.vt == PURIF_VT_ART) {
        viol(std::fabs(xb[k]));
        if (param->debug && std::fabs(xb[k]) > tolx)
          optdat_printbound(sys, "ax", b.j, KVR_BK_FX, xb[k], 0.0, 0.0);
        // An artificial is a unit column with coefficient +1 in its row. A row variable has
        // coefficient -1, hence the opposite sign in the branch below.
        r[b.j] -= xb[k];
      } else {
        const int32_t bk = bkc ? bkc[b.j] : KVR_BK_FX;
        viol(optdat_boundviol(bk, xb[k], blc ? blc[b.j] : 0.0, buc ? buc[b.j] : 0.0));
        r[b.j] += xb[k];
      }
    }
    for (int32_t j = 0; j < n; ++j) obj += c[j] * xx[j];
    obj += cf;
  }
  info->prnum = num;
  info->prsum = vsum;
  info->prmax = vmax;
  if (param->debug)
    sysenv_printf(sys, "usrwobj=%e  pobj=%e cf=%e  num(pbi): %d  max(pbi): %e s(pbi): %e\n",
                  param->wobj, obj, cf, num, vmax, vsum);
  info->probj = obj * param->wobj;
  double rs = 0.0, rm = 0.0, xs = 0.0;
  // r is cleared while it is summed, so the work array goes back with its first m entries zero.
  for (int32_t i = 0; i < m; ++i) {
    rs += std::fabs(r[i]);
    rm = std::max(rm, std::fabs(r[i]));
    r[i] = 0.0;
  }
  for (int32_t k = 0; k < m; ++k) xs += std::fabs(xb[k]);
  info->prressum = rs;
  info->prresmax = rm;
  info->prxbsum = xs;
  if (param->debug) sysenv_printf(sys, "%s(%d). end\n", kSrc, __LINE__);
}

// Two column arrays (counts and positions) and two row arrays (the stack and the row counts). The
// stack holds columns in the first pass and rows in the second.
int64_t purifpri_triworksize(int32_t m, int32_t n) {
  return 2 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m);
}

// Orders the block so that its first utri places and its last ltri places are triangular, and
// moves basis entries so that a column stands on the position of the row it is matched to. Three
// columns on rows {1}, {1,2} and {2,3} have counts 1, 2, 2: placing the first on row 1 brings the
// second to 1, and placing that on row 2 brings the third to 1, so utri is 3. A basis found to be
// structurally singular is fatal.
void purifpri_triangularize(sysenv *sys, const purif_param *param, int32_t m, int32_t nrowc,
                            int32_t n, int32_t *iinv, int32_t *inew, const spmat *arow,
                            const spmat *acol, purif_bas *basis, const int32_t *oskx, double *xb,
                            int32_t *ltri, int32_t *utri, int64_t isize, int32_t *iwork) {
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(purifpri_triworksize(m, n)),
                    static_cast<uint64_t>(isize));
  const int32_t loglevel = param->loglevel;
  sysenv_printbegin(sys, "Triangularization", 3, loglevel);
  const double t0 = now();
  int32_t *cnt = iwork, *pos = cnt + n, *stack = pos + n, *rcnt = stack + m;
  // A zero count stands for a column that is not in the block or is already placed. Both passes
  // rely on it to skip such columns when they walk a row.
  std::fill(cnt, cnt + n, 0);
  // pos must follow every exchange, because it is the only way from a column back to its basis
  // position.
  const auto swapbas = [&](int32_t a, int32_t b) {
    std::swap(basis[a], basis[b]);
    std::swap(xb[a], xb[b]);
    if (basis[a].vt == PURIF_VT_COL) pos[basis[a].j] = a;
    if (basis[b].vt == PURIF_VT_COL) pos[basis[b].j] = b;
  };
  // Exchanges row i with the row now at the target place, so iinv and inew stay inverse to each
  // other; it also works if i is already there.
  const auto moverow = [&](int32_t i, int32_t to) {
    const int32_t from = inew[i], other = iinv[to];
    iinv[to] = i;
    iinv[from] = other;
    inew[i] = to;
    inew[other] = from;
  };
  // Unit columns on the position of their own row.
  for (int32_t k = 0; k < nrowc; ++k) {
    const int32_t p = iinv[k];
    // Each exchange puts one unit column on the position of its own row for good, so the loop
    // ends. If that position already holds the unit column of the same row, two basis entries
    // cover one row and the basis is singular.
    while (basis[p].vt != PURIF_VT_COL && basis[p].j != p) {
      const int32_t t = basis[p].j;
      if (basis[t].vt != PURIF_VT_COL && basis[t].j == t)
        sysenv_fatal(sys, kSrc, __LINE__, "Singular basis");
      sysenv_assert(sys, kSrc, __LINE__, inew[t] < nrowc);
      std::swap(basis[p], basis[t]);
      std::swap(xb[p], xb[t]);
    }
  }
  // Unit-column rows first, in order.
  int32_t u = 0;
  for (int32_t k = 0; k < nrowc; ++k)
    if (basis[iinv[k]].vt != PURIF_VT_COL) moverow(iinv[k], u++);
  // Column singletons: a column with one entry in the remaining rows takes
  // that row's position, and the row joins the front.
  int32_t top = 0;
  for (int32_t k = u; k < nrowc; ++k) {
    const int32_t p = iinv[k];
    const purif_bas &b = basis[p];
    if (b.vt != PURIF_VT_COL)
      sysenv_fatal(sys, kSrc, __LINE__, "Art left utri: %d k: %d i: %d j: %d", u, k, p, b.j);
    // The singleton passes recognize basic columns by their key when they walk rows of arow, so
    // every column in the basis must carry the basic key.
    if (oskx[b.j] != KVR_SK_BAS) sysenv_fatal(sys, kSrc, __LINE__, "i: %d j: %d", p, b.j);
    pos[b.j] = p;
    int32_t c = 0;
    for (int64_t e = acol->ptrb[b.j]; e < acol->ptre[b.j]; ++e) {
      const int32_t q = inew[acol->sub[e]];
      c += q >= u && q < nrowc;
    }
    cnt[b.j] = c;
    if (c == 1) stack[top++] = b.j;
  }
  while (top > 0) {
    const int32_t j = stack[--top];
    int32_t i = -1;
    // Looks for the one remaining row of the column. None is left if another singleton took the
    // same row after this column was stacked; then two columns compete for one row, and the basis
    // is singular.
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j] && i < 0; ++e) {
      const int32_t q = inew[acol->sub[e]];
      if (q >= u && q < nrowc) i = acol->sub[e];
    }
    if (i < 0) sysenv_fatal(sys, kSrc, __LINE__, "No basis singleton");
    if (iinv[inew[i]] != i) sysenv_fatal(sys, kSrc, __LINE__, "iinv[k]=!i");
    if (basis[i].vt != PURIF_VT_COL) sysenv_fatal(sys, kSrc, __LINE__, "Basis is structural singular");
    swapbas(pos[j], i);
    moverow(i, u++);
    // The row has left the remaining rows, so every column in it loses one. That includes column
    // j, which falls from 1 to 0 and is thereby marked as placed for the row pass below.
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      const int32_t jj = arow->sub[e];
      if (oskx[jj] != KVR_SK_BAS || cnt[jj] <= 0) continue;
      if (--cnt[jj] == 1) stack[top++] = jj;
    }
  }
  // Row singletons among the columns left: the row goes to the back and its
  // one column to the row's position.
  int32_t hi = nrowc, l = 0;
  top = 0;
  for (int32_t k = u; k < nrowc; ++k) {
    const int32_t i = iinv[k];
    int32_t c = 0;
    // Only columns not yet placed are counted, those whose cnt is still above zero; columns placed
    // at the front may touch this row without spoiling a singleton.
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      const int32_t jj = arow->sub[e];
      c += oskx[jj] == KVR_SK_BAS && cnt[jj] > 0;
    }
    rcnt[i] = c;
    if (c == 1) stack[top++] = i;
  }
  while (top > 0) {
    const int32_t i = stack[--top];
    if (rcnt[i] != 1)
      sysenv_fatal(sys, kSrc, __LINE__, "i: inew[i]: %d nnzi: %d", inew[i], rcnt[i]);
    if (inew[i] < u || inew[i] >= hi) sysenv_fatal(sys, kSrc, __LINE__, "Lower triangularization(i)");
    int32_t j = -1;
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i] && j < 0; ++e) {
      const int32_t jj = arow->sub[e];
      if (oskx[jj] == KVR_SK_BAS && cnt[jj] > 0) j = jj;
    }
    if (j < 0)
      sysenv_fatal(sys, kSrc, __LINE__, "Location error. i: %d nrowc: %d ltri: %d nzi: %d %d sze:%d ",
                   i, nrowc, l, rcnt[i], 0, 0);
    cnt[j] = 0;
    rcnt[i] = 0;
    // The column is used up, so the other rows it touches lose one. A row that had only this
    // column would be left with nothing to cover it, which is reported as singular.
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e) {
      const int32_t r = acol->sub[e];
      const int32_t q = inew[r];
      if (r == i || q < u || q >= hi) continue;
      if (rcnt[r] == 1)
        sysenv_fatal(sys, kSrc, __LINE__, "Singular: i: %d subj[t]: %d ltri: %d j: %d\n", i, r, l, j);
      if (--rcnt[r] == 1) stack[top++] = r;
    }
    swapbas(pos[j], i);
    // The back is filled from the end: the first row found gets place nrowc - 1, the next nrowc -
    // 2, and the middle is what remains between u and hi.
    moverow(i, --hi);
    if (iinv[hi] != i) sysenv_fatal(sys, kSrc, __LINE__, "iinv[itemp]!=i");
    ++l;
  }
  for (int32_t k = 0; k < nrowc; ++k) {
    const purif_bas &b = basis[iinv[k]];
    if (b.vt == PURIF_VT_COL) cnt[b.j] = 0;
  }
  *utri = u;
  *ltri = l;
  const double el = now() - t0;
  sysenv_printend(sys, "Triangularization", 3, loglevel > 2 ? loglevel : 0, &el);
}

int64_t purifpri_permworksize(int32_t nrowc) { return 7 * static_cast<int64_t>(nrowc); }

// Cuts from the block the rows that no superbasic touches and that basic columns can cover without
// help from the rest. No remaining basic column reaches a removed row, so the transformed column
// of a superbasic is zero there, and pivoting on the smaller block gives the same result. With
// basic columns on rows {1} and {1,2} and a superbasic on row 1, row 2 goes with the second column
// and the block shrinks from 2 to 1. If the cover does not come out exactly, the order is restored
// and *nrowc stays.
void purifpri_basisperm(sysenv *sys, int32_t *nrowc, int32_t *iinv, int32_t *inew,
                        int32_t nsbrow, const int32_t *sbrows, int32_t nsbcol,
                        const int32_t *sbcols, const spmat *acol, purif_bas *basis, double *xb,
                        const int32_t *oskx, int64_t isize, int32_t *iwork) {
  const int32_t nr = *nrowc;
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(purifpri_permworksize(nr)),
                    static_cast<uint64_t>(isize));
  if (nr <= 0) return;
  // saved | cols | cpos | 4 nr of work: the transversal's, then the counts,
  // the new order and the marks.
  int32_t *saved = iwork, *cols = saved + nr, *cpos = cols + nr, *work = cpos + nr;
  int32_t *cnt = work, *order = work + nr, *mark = work + 2 * static_cast<int64_t>(nr);
  // Kept for two reasons: the first reordering reads from it, and it is what the order goes back
  // to if the reduction is given up.
  std::copy(iinv, iinv + nr, saved);
  const auto unitrow = [](const purif_bas &b) { return b.vt == PURIF_VT_COL ? -1 : b.j; };
  const auto countsb = [&]() {
    for (int32_t t = 0; t < nsbrow; ++t)
      if (inew[sbrows[t]] < nr) ++cnt[inew[sbrows[t]]];
    for (int32_t t = 0; t < nsbcol; ++t) {
      const int32_t j = sbcols[t];
      for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
        if (inew[acol->sub[e]] < nr) ++cnt[inew[acol->sub[e]]];
    }
  };
  // Rows touched by a unit column or a superbasic stay; the others may be
  // covered by a basic column of their own.
  std::fill(cnt, cnt + nr, 0);
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t j = unitrow(basis[iinv[k]]);
    if (j >= 0 && inew[j] < nr) ++cnt[inew[j]];
  }
  countsb();
  int32_t z = 0;
  for (int32_t k = 0; k < nr; ++k)
    if (cnt[k] == 0) order[z++] = saved[k];
  for (int32_t k = 0, w = z; k < nr; ++k)
    if (cnt[k] != 0) order[w++] = saved[k];
  // The order has to be written to iinv and inew before the matching, because cnt and order lie in
  // the same memory that the transversal gets as work. For the same reason the counts are rebuilt
  // from zero afterwards.
  for (int32_t k = 0; k < nr; ++k) {
    iinv[k] = order[k];
    inew[order[k]] = k;
  }
  int32_t ncols = 0;
  const auto collect = [&]() {
    ncols = 0;
    for (int32_t k = 0; k < nr; ++k) {
      // cols and cpos run in parallel, so a matched column can later be found at its basis
      // position without a search.
      const int32_t p = iinv[k];
      if (basis[p].vt != PURIF_VT_COL) continue;
      if (oskx[basis[p].j] != KVR_SK_BAS)
        sysenv_fatal(sys, kSrc, __LINE__, "ocsk[%d]: %d", basis[p].j, oskx[basis[p].j]);
      cols[ncols] = basis[p].j;
      cpos[ncols++] = p;
    }
  };
  collect();
  // The pairs no unmatched column reaches: their rows are covered for sure.
  int32_t maxtran = 0;
  const int32_t t = z > 0 && ncols > 0
                        ? blkord_maxtransversal(sys, acol, z, iinv, inew, ncols, cols, cpos,
                                                &maxtran, 4 * static_cast<int64_t>(nr), work)
                        : 0;
  sysenv_assert(sys, kSrc, __LINE__, t <= ncols && 3 * static_cast<int64_t>(nr) <= isize);
  // Recount without the unit columns and the t matched columns.
  std::fill(cnt, cnt + nr, 0);
  countsb();
  for (int32_t s = t; s < ncols; ++s) {
    const int32_t j = cols[s];
    for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
      if (inew[acol->sub[e]] < nr) ++cnt[inew[acol->sub[e]]];
  }
  // A nonzero count would mean that a superbasic or an unmatched column touches a matched row, and
  // then the row could not be taken out of the block.
  for (int32_t k = 0; k < t; ++k)
    if (cnt[k] != 0) sysenv_fatal(sys, kSrc, __LINE__, "Row is not zero as expected.");
  for (int32_t k = 0; k < nr; ++k) {
    const purif_bas &b = basis[iinv[k]];
    if (b.vt == PURIF_VT_COL && oskx[b.j] != KVR_SK_BAS)
      sysenv_fatal(sys, kSrc, __LINE__, "ocsk[%d]: %d", b.j, oskx[b.j]);
  }
  int32_t nz = 0;
  // Rows still needed come first, the rows to remove last. The removed ones can outnumber the t
  // matched rows, as a row touched only by its unit column has count zero here too.
  for (int32_t k = 0; k < nr; ++k)
    if (cnt[k] != 0) order[nz++] = iinv[k];
  for (int32_t k = 0, w = nz; k < nr; ++k)
    if (cnt[k] == 0) order[w++] = iinv[k];
  sysenv_assert(sys, kSrc, __LINE__, t <= nr - nz);
  // Marks by row position: unit columns of zero-count rows and the t matched
  // columns. They must fill the zero-count rows exactly.
  int32_t nmark = 0;
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t p = order[k];
    const int32_t j = unitrow(basis[p]);
    const bool m0 = j >= 0 && inew[j] < nr && cnt[inew[j]] == 0;
    mark[k] = m0 ? 1 : 0;
  }
  // mark is by place of the new order; map positions through a pass.
  for (int32_t k = 0; k < nr; ++k) cnt[k] = 0;  // cnt now: new place of a row
  // The counts are no longer needed, so cnt is reused to map a place of the current order to a
  // place of the new one. cpos holds positions, and inew still describes the current order.
  for (int32_t k = 0; k < nr; ++k) cnt[inew[order[k]]] = k;
  for (int32_t s = 0; s < t; ++s) mark[cnt[inew[cpos[s]]]] = 1;
  for (int32_t k = 0; k < nr; ++k) nmark += mark[k];
  // Fewer or more marked columns than rows to remove would leave one side uncovered. No basis
  // entry has been moved yet, so putting back the saved order undoes everything.
  if (nmark != nr - nz) {
    for (int32_t k = 0; k < nr; ++k) {
      iinv[k] = saved[k];
      inew[saved[k]] = k;
    }
    return;
  }
  int32_t back = nr - 1;
  // Moves the marked columns to the back. The entry fetched from the back may be marked as well,
  // hence the inner loop. With nz = 2 and marks 1 0 0 1, the first exchange is with place 3 and
  // changes nothing in the marks, the second is with place 2 and gives 0 0 1 1.
  for (int32_t f = 0; f < nz; ++f) {
    const int32_t p = order[f];
    while (mark[f]) {
      if (back < nz) sysenv_fatal(sys, kSrc, __LINE__, "t error");
      const int32_t q = order[back];
      std::swap(basis[p], basis[q]);
      std::swap(xb[p], xb[q]);
      std::swap(mark[f], mark[back]);
      --back;
    }
  }
  for (int32_t k = 0; k < nz; ++k)
    if (mark[k]) sysenv_fatal(sys, kSrc, __LINE__, "Basis permutation");
  for (int32_t k = nz; k < nr; ++k) {
    if (!mark[k]) {
      sysenv_printf(sys, "\n2. Error basis permutation");
      sysenv_printf(sys, "\nk=%d", k);
      sysenv_fatal(sys, kSrc, __LINE__, "Basis permutation");
    }
  }
  for (int32_t k = 0; k < nr; ++k) {
    iinv[k] = order[k];
    inew[order[k]] = k;
  }
  *nrowc = nz;
}

namespace {

// The first s places of the order hold a block of the basis that no other
// basis column touches, and the ready columns lie in its rows. The block
// first sheds the rows that basic columns cover on their own, then splits
// into the connected parts of its rows with the basic and ready columns;
// each part with ready columns is factored alone and pivots them. Ready
// columns that touch no row of the block are left to the final block.
// iwork: the loop's work; ext: decompworksize ints, the first n zero on
// entry and on return.
void decompose(sysenv *sys, const purif_param *param, int32_t m, int32_t s, int32_t n,
               int32_t *iinv, int32_t *inew, int32_t count, const int32_t *ready, const double *c,
               spmat *arow, spmat *acol, const int32_t *bkc, const double *blc,
               const double *buc, const int32_t *bkx, const double *blx, const double *bux,
               const int32_t *iskx, purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc,
               double *xx, double *xb, lu *o, purif_info *info, void *cbdata, purif_callback cb,
               int64_t isize, int32_t *iwork, int64_t dsize, double *dwork, int32_t *ext) {
  const int32_t loglevel = param->loglevel;
  sysenv_printbegin(sys, "Decompose", 3, loglevel);
  const double t0 = now();
  // s is passed by value, so the shrinking holds for this batch only. The rows are reordered only
  // among the first s places, and so the places the caller has not swept yet stay where they were.
  purifpri_basisperm(sys, &s, iinv, inew, 0, nullptr, count, ready, acol, basis, xb, oskx, isize,
                     iwork);
  int32_t *lab = ext, *cset = lab + n, *rcount = cset + n, *ccount = rcount + m,
          *part = ccount + m, *next = part + m;
  // Factors the leading rows of the current order alone. The scratch starts behind the 11m ints
  // and 5m doubles of the loop. Its doubles are zeroed afterwards because carve clears only its
  // own 5m.
  const auto factor = [&](int32_t rows) {
    int32_t wi = 0, wr = 0;
    lufac_worksize(rows, rows, &wi, &wr);
    const int64_t li = isize - 11 * static_cast<int64_t>(m),
                  ld = dsize - 5 * static_cast<int64_t>(m);
    double *fdw = dwork + 5 * static_cast<int64_t>(m);
    const int64_t nd = std::min<int64_t>(wr, ld);
    int32_t nart = 0;
    info->resp = pivlpext_refactor(sys, loglevel > 1, m, rows, n, iinv, inew, acol, basis, oskc,
                                   oskx, xc, xx, xb, nullptr, 0, o, &nart,
                                   std::min<int64_t>(wi, li), iwork + 11 * static_cast<int64_t>(m),
                                   nd, fdw);
    std::fill(fdw, fdw + nd, 0.0);
    if (nart > 0) purifcle_restorekeys(m, n, nullptr, iskx, oskc, oskx);
    purifext_printlustats(sys, param, o, 8);
  };
  // Skipped if the factorization has set resp or an earlier step has set prosta. Otherwise a loop
  // would run on a factor that is not there, or overwrite a ray.
  const auto pivot = [&](int32_t rows, int32_t nlist, const int32_t *list) {
    if (info->resp == 0 && info->prosta == 0)
      purifpri_pivotloop(100.0, sys, param, param->tolx, 0, m, rows, n, iinv, inew, nlist, list,
                         c, acol, bkc, blc, buc, bkx, blx, bux, nullptr, iskx, basis, oskc, oskx,
                         xc, xx, xb, o, info, cbdata, cb, isize, iwork, dsize, dwork);
  };
  int32_t csze = 0, nb = 0;
  if (s > 0) {
    for (int32_t k = 0; k < s; ++k) {
      const purif_bas &b = basis[iinv[k]];
      if (b.vt == PURIF_VT_COL) cset[csze++] = b.j;
    }
    for (int32_t t = 0; t < count; ++t) cset[csze++] = ready[t];
    // The basic and the ready columns are disjoint, so csze is at most n and the labels run from n
    // down to no less than 1. Zero thus remains the label of a column outside the set.
    for (int32_t t = 0; t < csze; ++t) lab[cset[t]] = n - t;
    nb = blkord_components(sys, n, arow, acol, s, iinv, inew, csze, cset, lab, rcount, ccount);
    if (loglevel > 3) sysenv_printf(sys, "%*s %*s: %*d\n", 10, "Blk. ana.", 10, "num. blks", 8, nb);
  }
  // Labels from here: part + 1 of each column and of each row place (0:
  // in no part).
  bool usable = nb > 1;
  // With a single part there is nothing to gain, and the block is factored whole below.
  if (usable) {
    for (int32_t t = 0; t < csze; ++t) lab[cset[t]] = 0;
    // The parts are consecutive ranges: rcount gives their lengths in the row order, ccount in
    // cset. next starts at the first place of a part and later points to the place where its next
    // basis entry goes.
    for (int32_t b = 0, r0 = 0, c0 = 0; b < nb; r0 += rcount[b], c0 += ccount[b], ++b) {
      for (int32_t t = c0; t < c0 + ccount[b]; ++t) lab[cset[t]] = b + 1;
      for (int32_t k = r0; k < r0 + rcount[b]; ++k) part[k] = b + 1;
      next[b] = r0;
    }
    // Unit columns on their own rows.
    for (int32_t k = 0; k < s && usable; ++k) {
      const int32_t p = iinv[k];
      while (basis[p].vt != PURIF_VT_COL && basis[p].j != p) {
        const int32_t q = basis[p].j;
        // The row of this unit column was cut from the block, so the column cannot be brought onto
        // its own row inside it.
        if (inew[q] >= s) {
          usable = false;
          break;
        }
        if (basis[q].vt != PURIF_VT_COL && basis[q].j == q)
          sysenv_fatal(sys, kSrc, __LINE__, "Singular basis");
        std::swap(basis[p], basis[q]);
        std::swap(xb[p], xb[q]);
      }
    }
    // Each part's basic columns onto the part's rows: a cursor per part
    // walks its places, and each swap settles one entry for good. A part
    // with more basic columns than places, or an entry of no part, leaves
    // the block whole.
    const auto owner = [&](int32_t k) {
      const purif_bas &b = basis[iinv[k]];
      return b.vt == PURIF_VT_COL ? lab[b.j] : part[inew[b.j]];
    };
    for (int32_t k = 0; k < s && usable; ++k) {
      // With part 1 on places 0 and 1, part 2 on places 2 and 3, and entries belonging to parts 2
      // 1 1 2, place 0 holds an entry of part 2. The cursor of part 2 stands at place 2, and the
      // exchange gives 1 1 2 2, after which all places agree.
      for (int32_t w = owner(k); w != part[k]; w = owner(k)) {
        const int32_t b = w - 1;
        if (w == 0) {
          usable = false;
          break;
        }
        int32_t &h = next[b];
        while (h < s && part[h] == w && owner(h) == w) ++h;
        if (h >= s || part[h] != w) {
          usable = false;
          break;
        }
        const int32_t p = iinv[k], q = iinv[h];
        std::swap(basis[p], basis[q]);
        std::swap(xb[p], xb[q]);
      }
    }
  }
  // Exchanges made before the split was given up need no undoing. They moved entries together with
  // their xb values inside the block, and the factorization reads the basis as it stands now.
  if (!usable) {
    for (int32_t t = 0; t < csze; ++t) lab[cset[t]] = 0;
    if (s > 0) {
      factor(s);
      pivot(s, count, ready);
    }
  } else {
    // The rows of each part in the order found (part[] is free now).
    std::copy(iinv, iinv + s, part);
    for (int32_t b = 0, r0 = 0, c0 = 0; b < nb; r0 += rcount[b], c0 += ccount[b], ++b) {
      if (info->resp != 0 || info->prosta != 0) break;
      int32_t nr = 0;
      // Collects the part's superbasics at the front of its range in cset. Columns are exchanged
      // only within the range, so the ranges of later parts stay valid.
      for (int32_t t = c0; t < c0 + ccount[b]; ++t)
        if (oskx[cset[t]] == KVR_SK_SUPBAS) std::swap(cset[c0 + nr++], cset[t]);
      if (nr == 0) continue;
      const int32_t rc = rcount[b];
      // Brings the part's rows to the leading places, since both the factorization and the pivot
      // loop work on the first rows of the order. Earlier parts have already shuffled iinv, so the
      // rows are taken from the copy in part.
      for (int32_t i = 0; i < rc; ++i) {
        const int32_t r = part[r0 + i], from = inew[r], other = iinv[i];
        iinv[i] = r;
        iinv[from] = other;
        inew[r] = i;
        inew[other] = from;
      }
      factor(rc);
      pivot(rc, nr, cset + c0);
    }
    // The labels have to be zero again for the next batch. cset was only permuted, so it still
    // names every column that was labelled.
    for (int32_t t = 0; t < csze; ++t) lab[cset[t]] = 0;
  }
  const double el = now() - t0;
  sysenv_printend(sys, "Decompose", 3, loglevel > 2 ? loglevel : 0, &el);
}

}  // namespace

// Runs the whole primal phase on a basis whose columns all carry the basic key. At least sweepmin
// superbasics are needed to start the block sweep, and the same number must be ready before a
// batch is worked off. The final pass over the whole basis follows in either case, so the sweep
// changes the amount of work and not which columns are treated. The outcome is in resp and prosta
// of info, and the duals are not touched.
void purifpri_optimize(double cf, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                       const double *c, spmat *arow, spmat *acol, const int32_t *bkc,
                       const double *blc, const double *buc, const int32_t *bkx,
                       const double *blx, const double *bux, const int32_t *iskc,
                       const int32_t *iskx, purif_bas *basis, int32_t *oskc, int32_t *oskx,
                       double *xc, double *xx, double *xb, lu *o, purif_info *info, void *cbdata,
                       purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                       double *dwork, int32_t sweepmin) {
  const int32_t loglevel = param->loglevel;
  info->prtstart = now();
  sysenv_printbegin(sys, "Primal", 1, loglevel);
  if (cb) info->resp = cb(cbdata, PURIF_EV_PRIMALSTART, info);
  sysenv_assert(sys, kSrc, __LINE__, iskc == nullptr);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n),
                    static_cast<uint64_t>(isize));
  info->priter = info->prmoves = 0;
  int32_t *iinv = iwork, *inew = iwork + m, *sbcols = iwork + 2 * static_cast<int64_t>(m);
  // ready shares its memory with sbcols. The list of superbasics is finished with once
  // purifpri_basisperm returns, and it is built anew from the keys before the final block.
  int32_t *cnt = sbcols + n, *ready = sbcols;
  int32_t *rest = cnt + n;
  const int64_t restsize = isize - 2 * static_cast<int64_t>(m) - 2 * static_cast<int64_t>(n);
  for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
  int32_t nrowc = m;
  if (info->resp == 0 && info->prosta == 0) {
    const bool hadfactor = ludat_isfactored(o);
    // The basic values start from xx, with artificials at zero, so the input point is taken to
    // satisfy the rows already; the steps of the loop then preserve that.
    for (int32_t k = 0; k < m; ++k) {
      const purif_bas &b = basis[k];
      if (b.vt == PURIF_VT_COL) {
        sysenv_assert(sys, kSrc, __LINE__, oskx[b.j] == KVR_SK_BAS);
        xb[k] = xx[b.j];
      } else if (b.vt == PURIF_VT_ART) {
        xb[k] = 0.0;
      } else {
        sysenv_fatal(sys, kSrc, __LINE__, "Row variable in the basis");
      }
    }
    int32_t nsb0 = 0;
    for (int32_t j = 0; j < n; ++j) nsb0 += oskx[j] == KVR_SK_SUPBAS;
    // Few superbasics: the whole basis is the final block, refactored only
    // when no factor is ready.
    bool force = !hadfactor;
    int64_t li = 0, ld = 0;
    purifpri_loopworksize(m, n, &li, &ld);
    // The sweep needs its counts beside the loop's work.
    const int64_t ext = li + decompworksize(m, n);
    // If the work space is too small for the sweep it is left out without an error, and the final
    // block handles all superbasics.
    if (nsb0 >= sweepmin && restsize >= std::max(ext, purifpri_triworksize(m, n))) {
      // Many: rows that basic columns cover on their own leave the block,
      // and in the rest's triangular form a superbasic column whose rows
      // all lie in the swept front rows pivots on the factor of that front
      // block alone, batch by batch.
      force = true;
      // sbrows borrows the last m ints of the arrays meant for decompose. purifpri_basisperm, the
      // one call that reads it, writes at most 7m ints at the start of rest, and the loop's work
      // alone is longer than that.
      int32_t *xw = rest + li, *sbrows = xw + decompworksize(m, n) - m;
      int32_t nsbrow = 0, nsbcol = 0;
      if (oskc)
        for (int32_t i = 0; i < m; ++i)
          if (oskc[i] == KVR_SK_SUPBAS) sbrows[nsbrow++] = i;
      for (int32_t j = 0; j < n; ++j)
        if (oskx[j] == KVR_SK_SUPBAS) sbcols[nsbcol++] = j;
      purifpri_basisperm(sys, &nrowc, iinv, inew, nsbrow, sbrows, nsbcol, sbcols, acol, basis, xb,
                         oskx, restsize, rest);
      int32_t ltri = 0, utri = 0;
      purifpri_triangularize(sys, param, m, nrowc, n, iinv, inew, arow, acol, basis, oskx, xb,
                             &ltri, &utri, restsize, rest);
      int32_t nready = 0;
      for (int32_t j = 0; j < n; ++j) {
        cnt[j] = 0;
        xw[j] = 0;
        if (oskx[j] != KVR_SK_SUPBAS) continue;
        // Counts the block rows of the column that are still to be swept. It reaches zero when the
        // last of them is passed, so a column with three rows becomes ready at the third.
        cnt[j] = purifcle_countinblock(acol, j, nrowc, inew);
        if (cnt[j] == 0) ready[nready++] = j;
      }
      // The ready list is emptied whatever happened to its columns. One whose pivot was refused
      // keeps its superbasic key and is picked up again by the final block.
      const auto batch = [&](int32_t rows) {
        decompose(sys, param, m, rows, n, iinv, inew, nready, ready, c, arow, acol, bkc, blc, buc,
                  bkx, blx, bux, iskx, basis, oskc, oskx, xc, xx, xb, o, info, cbdata, cb, li,
                  rest, dsize, dwork, xw);
        nready = 0;
      };
      const auto sweep = [&](int32_t k) {
        const int32_t i = iinv[k];
        for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
          const int32_t j = arow->sub[e];
          if (cnt[j] > 0 && --cnt[j] == 0) ready[nready++] = j;
        }
      };
      const auto stopped = [&]() { return info->resp != 0 || info->prosta != 0; };
      // Front (unit columns and column singletons) and back (row
      // singletons): each leading part is a closed block. The middle is
      // closed only as a whole.
      const int32_t mid = nrowc - ltri;
      // A batch may reorder the places up to k but none after it, so each row is swept once. A
      // pivot brings in a ready column whose rows in the block have all been swept, so the later
      // leading parts remain closed.
      for (int32_t k = 0; k < nrowc && !stopped(); ++k) {
        if (k == mid) sysenv_printbegin(sys, "Last triangular block", 2, loglevel);
        sweep(k);
        // With nrowc 10, utri 4 and ltri 3, mid is 7: a batch may run after places 0 to 3 and
        // after places 6 to 9, but not after 4 or 5, where a basic column of the middle could
        // still reach rows behind the cut.
        const bool closed = k < utri || k >= mid - 1;
        if (closed && nready >= sweepmin) batch(k + 1);
      }
      if (mid < nrowc) sysenv_printend(sys, "Last triangular block", 2, loglevel, nullptr);
      for (int32_t j = 0; j < n; ++j) cnt[j] = 0;
    }
    sysenv_printbegin(sys, "Final block.", 2, loglevel > 2 ? loglevel : 0);
    const double tfinal = now();
    // After a sweep the factor may describe only a part of the basis, so the order goes back to
    // the identity and the whole basis is factored anew. Without a sweep a factor the caller
    // supplied is used as it is.
    if (force || nrowc < m || !ludat_isfactored(o)) {
      nrowc = m;
      for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
      int32_t wi = 0, wr = 0;
      lufac_worksize(m, m, &wi, &wr);
      int32_t nart = 0;
      int32_t *fiw = rest + 11 * static_cast<int64_t>(m);
      double *fdw = dwork + 5 * static_cast<int64_t>(m);
      info->resp = pivlpext_refactor(sys, loglevel > 1, m, m, n, nullptr, nullptr, acol, basis,
                                     oskc, oskx, xc, xx, xb, nullptr, 0, o, &nart,
                                     std::min<int64_t>(wi, restsize - 11 * static_cast<int64_t>(m)),
                                     fiw, std::min<int64_t>(wr, dsize - 5 * static_cast<int64_t>(m)),
                                     fdw);
      if (nart > 0) purifcle_restorekeys(m, n, iskc, iskx, oskc, oskx);
      purifext_printlustats(sys, param, o, 2);
    }
    if (info->resp == 0 && info->prosta == 0) {
      int32_t nsb = 0;
      // Built from the current keys, so it holds the columns the sweep never reached as well as
      // those whose pivot was refused there.
      for (int32_t j = 0; j < n; ++j)
        if (oskx[j] == KVR_SK_SUPBAS) sbcols[nsb++] = j;
      if (nsb > 0) {
        purifpri_pivotloop(100.0, sys, param, param->tolx, 0, m, nrowc, n, iinv, inew, nsb,
                           sbcols, c, acol, bkc, blc, buc, bkx, blx, bux, iskc, iskx, basis, oskc,
                           oskx, xc, xx, xb, o, info, cbdata, cb, restsize, rest, dsize, dwork);
        if (ludat_isfactored(o)) purifext_printlustats(sys, param, o, 2);
      }
      if (info->resp == 0 && info->prosta == 0) {
        int32_t left = 0;
        for (int32_t j = 0; j < n; ++j)
          if (oskx[j] == KVR_SK_SUPBAS) ++left;
        if (loglevel > 2) sysenv_printf(sys, "# super basics: %d\n", left);
        if (left > 0) sysenv_printend(sys, "Cleaning up", 2, loglevel, nullptr);
      }
    }
    const double tf = now() - tfinal;
    sysenv_printend(sys, "Final block", 2, loglevel > 2 ? loglevel : 0, &tf);
    if (info->resp == 0 && info->prosta == 0) {
      // The recomputation and the check below solve with the factor, so a run that ends without
      // one is reported as resp 10.
      if (!ludat_isfactored(o)) {
        info->resp = 10;
      } else {
        // The basic values have been carried along step by step and gather rounding errors, so
        // they are computed afresh from the factor. The copy that follows makes xx agree with xb,
        // which the check depends on.
        pivlpext_copybasicvalues(m, basis, xc, xx, xb);
        pivlpext_computebasicvalues(sys, m, acol, blc, basis, xc, xx, xb, o, dsize, dwork);
        pivlpext_copybasicvalues(m, basis, xc, xx, xb);
        purifpri_checkprimal(cf, sys, param, m, n, c, acol, bkc, blc, buc, bkx, blx, bux, oskc,
                             iskx, basis, oskx, xc, xx, xb, info, dsize, dwork);
      }
    }
  }
  info->prtend = now();
  if (loglevel > 2) {
    char text[OPTDAT_RESTEXTLEN + 16], name[OPTDAT_PROSTANAMELEN + 16];
    sysenv_printf(sys, "%-14s: %-s\n", "Solver status", optdat_restext(info->resp, text));
    optdat_prostaname(info->prosta, name);
    sysenv_printf(sys, "%-14s: %-s\n", "Problem status", name);
  }
  purifext_printlustats(sys, param, o, 2);
  // The end callback is made even after a failure. Its answer counts only if resp is still zero,
  // so it cannot hide an earlier error.
  if (cb) {
    const int32_t a = cb(cbdata, PURIF_EV_PRIMALEND, info);
    if (info->resp == 0) info->resp = a;
  }
  const double el = info->prtend - info->prtstart;
  if (loglevel > 1) sysenv_printend(sys, "Purifcation primal", 1, loglevel, &el);
}

// Puts nonbasic values exactly on the bound their key names. With flag set, superbasics go to the
// nearer bound as well: between 0 and 10, a value 4 goes to 0, 7 goes to 10, and 5 goes to 0
// because a tie favours the lower bound. blx and bux must not be null here. The basic values are
// not adjusted, so they have to be recomputed afterwards.
void purifpri_resetsuperbasic(double tol, sysenv *sys, const purif_param *param, int32_t flag,
                              int32_t n, const int32_t *bkx, const double *blx, const double *bux,
                              int32_t *oskx, double *xx) {
  (void)tol;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = bkx[j];
    const double l = blx[j], u = bux[j];
    if (oskx[j] == KVR_SK_LOW || oskx[j] == KVR_SK_UPR) {
      const double b = oskx[j] == KVR_SK_LOW ? l : u;
      if (param->loglevel > 2 && std::fabs(xx[j] - b) > 1e-6) {
        sysenv_printf(sys, "Reset\n");
        optdat_printbound(sys, "xx", j, bk, xx[j], l, u);
      }
      xx[j] = b;
    } else if (flag && oskx[j] == KVR_SK_SUPBAS) {
      if (param->loglevel != 0) sysenv_printf(sys, "Reset superbasic xx[%d]\n", j);
      const bool lw = purif_haslower(bk), up = purif_hasupper(bk);
      if (lw && (!up || xx[j] - l <= u - xx[j])) {
        xx[j] = l;
        oskx[j] = KVR_SK_LOW;
      } else if (up) {
        xx[j] = u;
        oskx[j] = KVR_SK_UPR;
      } else {
        // A free column has no bound to go to; it is set to zero and keeps its superbasic key.
        xx[j] = 0.0;
      }
    }
  }
}

namespace {

// Phase-one cost of the basic variable at position k: -1 below its lower
// bound by more than tolx, +1 above its upper bound, else 0.
int32_t phaseone(sysenv *sys, const purif_bas &b, double v, const int32_t *bkx, const double *blx,
                 const double *bux, double tolx, double *violation) {
  // These defaults describe an artificial, fixed at zero: a value of 0.1 gives cost +1 and
  // violation 0.1.
  double l = 0.0, u = 0.0;
  int32_t bk = KVR_BK_FX;
  if (b.vt == PURIF_VT_COL) {
    bk = bkx[b.j];
    l = blx ? blx[b.j] : 0.0;
    u = bux ? bux[b.j] : DBL_MAX;
  } else if (b.vt == PURIF_VT_ROW) {
    sysenv_fatal(sys, kSrc, __LINE__, "Row in basis");
  }
  *violation = 0.0;
  // tolx decides whether there is a violation, but the amount is measured from the bound itself,
  // so a nonzero amount always goes with a nonzero cost.
  if (purif_haslower(bk) && v < l - tolx) {
    *violation = l - v;
    return -1;
  }
  if (purif_hasupper(bk) && v > u + tolx) {
    *violation = v - u;
    return 1;
  }
  return 0;
}

// The only superbasic that is acceptable is a free column within tolx of zero. An unknown key is
// never acceptable.
bool keyviolation(int32_t sk, int32_t bk, double x, double tolx) {
  return sk == KVR_SK_UNK || (sk == KVR_SK_SUPBAS && (bk != KVR_BK_FR || std::fabs(x) > tolx));
}

// The polish's ratio test in the given direction (dir +1 up, -1 down): a
// basic variable blocks at the bound its phase-one cost points to.
int32_t chuzrpolish(double dir, double tolx, double tolapiv, int32_t m, const int32_t *bkx,
                    const double *blx, const double *bux, const purif_bas *basis,
                    const int32_t *d, const double *xx, const double *xb, int32_t j, int32_t nz,
                    const double *alpha, const int32_t *alist, int32_t *r, double *theta) {
  const double x = xx[j];
  const int32_t k = bkx[j];
  const double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
  int32_t pos = m, status = 0;
  double t = DBL_MAX, w = 0.0;
  // The column's own stop is entered first with weight 1. A free column stops at zero only if the
  // direction leads toward it; at zero or moving away it has no stop of its own.
  if (dir < 0.0) {
    if (purif_haslower(k)) pos = m + 1, t = std::max(0.0, x - l), w = 1.0, status = 3;
    else if (k == KVR_BK_FR && x > 0.0) pos = m + 1, t = x, w = 1.0, status = 3;
  } else {
    if (purif_hasupper(k)) pos = m + 1, t = std::max(0.0, u - x), w = 1.0, status = 4;
    else if (k == KVR_BK_FR && x < 0.0) pos = m + 1, t = -x, w = 1.0, status = 4;
  }
  for (int32_t s = 0; s < nz; ++s) {
    const int32_t p = alist[s];
    const double a = alpha[p];
    if (!(std::fabs(a) > tolapiv)) continue;
    const purif_bas &b = basis[p];
    double bl = 0.0, bu = 0.0;
    int32_t bk = KVR_BK_FX;
    if (b.vt == PURIF_VT_COL) {
      bk = bkx[b.j];
      bl = blx ? blx[b.j] : 0.0;
      bu = bux ? bux[b.j] : DBL_MAX;
    }
    const double v = xb[p], rate = -dir * a;  // change of v per unit step
    double bound = 0.0;
    int32_t st = 0;
    // A rising variable that is below its lower bound stops on reaching that bound, and a feasible
    // one stops at its upper bound. One already above its upper bound does not block, as its
    // growing violation is accounted for in the phase-one price. With v = -2, bounds 0 and 5, cost
    // -1 and rate 1 the step is 2.
    if (rate > 0.0) {
      if (d[p] == -1 && purif_haslower(bk)) bound = bl, st = 1;
      else if (d[p] == 0 && purif_hasupper(bk)) bound = bu, st = 2;
      else continue;
    } else {
      if (d[p] == 1 && purif_hasupper(bk)) bound = bu, st = 2;
      else if (d[p] == 0 && purif_haslower(bk)) bound = bl, st = 1;
      else continue;
    }
    const double ratio = std::max(0.0, (bound - v) / rate);
    // A candidate wins if it is clearly shorter, or nearly tied with a larger |a|. With t = 2,
    // weight 0.1 and tolx 1e-6, a ratio of 2.0000001 with |a| = 3 is inside the margin of 3.3e-7
    // and takes the pivot. The step remains 2, because it is lowered only for a smaller ratio.
    if (pos == m || ratio < t - tolx / std::fabs(rate) || (ratio <= t + tolx / std::fabs(rate) &&
                                                          std::fabs(a) > w)) {
      if (pos == m || ratio < t) t = ratio;
      pos = p, w = std::fabs(a), status = st;
    }
  }
  if (pos == m) {
    *r = m;
    *theta = 0.0;
    return 0;
  }
  *r = pos == m + 1 ? m : pos;
  *theta = dir * t;
  return status;
}

}  // namespace

// Makes one pass over the nonbasic columns whose key is not acceptable. Each is moved in the
// direction that reduces the bound violations of the basic variables or, if it has no effect on
// them, lowers the objective, until it meets its own stop or enters the basis. It works on the
// whole basis in its natural order, and needs all rows fixed and no row variable in the basis.
void purifpri_polish(double, sysenv *sys, const purif_param *param, int32_t m, int32_t n,
                     const double *c, spmat *, spmat *acol, const int32_t *bkc, const double *blc,
                     const double *, const int32_t *bkx, const double *blx, const double *bux,
                     const int32_t *iskc, const int32_t *iskx, purif_bas *basis, int32_t *oskc,
                     int32_t *oskx, double *xc, double *xx, double *xb, lu *o, purif_info *info,
                     void *, purif_callback, int64_t isize, int32_t *iwork, int64_t dsize,
                     double *dwork) {
  const int32_t loglevel = param->loglevel;
  const double tolx = param->tolx;
  if (loglevel > 1) sysenv_printf(sys, "Primal polish\n");
  pivlpext_copybasicvalues(m, basis, xc, xx, xb);
  int64_t li = 0, ld = 0;
  purifpri_loopworksize(m, n, &li, &ld);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(li + n), static_cast<uint64_t>(isize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(ld + 3 * static_cast<int64_t>(m)),
                    static_cast<uint64_t>(dsize));
  LoopWork v = carve(sys, m, li, iwork, ld, dwork);
  int32_t *cand = iwork + li;
  int32_t *d = cand + n, *ident = d + m;
  // The identity stands in for inew in transform, so here a place is the same as a basis position.
  for (int32_t i = 0; i < m; ++i) ident[i] = i;
  double *w = dwork + ld, *dd = w + m, *bw = dd + m;
  (void)bw;
  // Small errors in the values are what this pass is about, so a factor of poor quality is
  // replaced before anything is computed from it.
  if (!ludat_isfactored(o) || purifpri_isillconditioned(o)) {
    int32_t nart = 0;
    info->resp = pivlpext_refactor(sys, loglevel > 1, m, m, n, nullptr, nullptr, acol, basis,
                                   oskc, oskx, xc, xx, xb, nullptr, 0, o, &nart, v.luisize,
                                   v.luiw, v.ludsize, v.ludw);
    if (nart > 0) purifcle_restorekeys(m, n, iskc, iskx, oskc, oskx);
    purifext_printlustats(sys, param, o, 1);
  }
  if (info->resp == 0 && info->prosta == 0) {
    for (int32_t k = 0; k < m; ++k) xb[k] = basis[k].vt == PURIF_VT_COL ? xx[basis[k].j] : 0.0;
    pivlpext_computebasicvalues(sys, m, acol, blc, basis, xc, xx, xb, o, v.ludsize, v.ludw);
    // Bound and key violations.
    for (int32_t i = 0; i < m; ++i)
      sysenv_assert(sys, kSrc, __LINE__, !bkc || bkc[i] == KVR_BK_FX);
    double maxviol = 0.0, sumviol = 0.0;
    int32_t ninf = 0, nkey = 0, ncand = 0;
    // Has to run again after every change of xb or of the basis; the prices and the ratio test
    // both read d, and ninf is part of the stopping test.
    const auto costs = [&]() {
      ninf = 0;
      maxviol = sumviol = 0.0;
      for (int32_t k = 0; k < m; ++k) {
        double vv = 0.0;
        d[k] = phaseone(sys, basis[k], xb[k], bkx, blx, bux, tolx, &vv);
        if (d[k] != 0) ++ninf;
        maxviol = std::max(maxviol, vv);
        sumviol += vv;
      }
    };
    costs();
    for (int32_t j = 0; j < n; ++j)
      if (keyviolation(oskx[j], bkx[j], xx[j], tolx)) cand[ncand++] = j;
    if (ncand > 0 || maxviol > tolx) {
      for (int32_t j = 0; j < n; ++j) {
        const double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
        if ((oskx[j] == KVR_SK_UPR && xx[j] < u - tolx) ||
            (oskx[j] == KVR_SK_LOW && xx[j] > l + tolx) ||
            (oskx[j] == KVR_SK_SUPBAS && bkx[j] != KVR_BK_FR))
          ++nkey;
      }
      sysenv_printf(sys, "Maximal primal bound error : %e\n", maxviol);
      sysenv_printf(sys, "Sum primal bound error     : %e\n", sumviol);
      sysenv_printf(sys, "Num primal bound errors    : %d\n", ninf);
      sysenv_printf(sys, "Num primal SK viol         : %d\n", nkey);
      // w = B^-T d, recomputed after every move.
      const auto prices = [&]() {
        for (int32_t k = 0; k < m; ++k) dd[k] = d[k];
        lubslv_btrandense(o, dd, w);
      };
      prices();
      for (int32_t t = 0; t < ncand; ++t) {
        // Ends as soon as no basic variable violates a bound and no key violation is left to
        // treat.
        if (info->resp != 0 || info->prosta != 0 || ninf + nkey < 1) break;
        const int32_t j = cand[t];
        sysenv_assert(sys, kSrc, __LINE__, oskx[j] != KVR_SK_BAS);
        // With w = B^-T d this equals d'alpha, the rate at which the sum of violations falls as
        // xx[j] rises. For one violated variable with cost +1 and alpha 2, dj is 2, and raising
        // xx[j] by 1 brings that variable down by 2.
        const double dj = spmat_dotvec(acol, j, w);
        const bool kv = keyviolation(oskx[j], bkx[j], xx[j], tolx);
        if (kv) --nkey;
        if (!(std::fabs(dj) > 1e-6) && !kv) continue;
        int32_t nalpha = 0;
        const int32_t nspike = transform(o, acol, j, m, ident, v, &nalpha);
        double rc = c[j];
        for (int32_t s = 0; s < nalpha; ++s) {
          const int32_t p = v.alist[s];
          if (basis[p].vt == PURIF_VT_COL) rc -= v.alpha[p] * c[basis[p].j];
        }
        if (!(std::fabs(rc) > 1e-6) && !kv) {
          clearalpha(v, nalpha, nspike);
          continue;
        }
        // A clear phase-one price decides the direction: up if positive, down if negative. If it
        // is negligible, the true reduced cost decides, and a positive one sends the column down.
        const bool down = (std::fabs(dj) > 1e-6 && dj < -1e-6) || (std::fabs(dj) <= 1e-6 && rc > 0.0);
        int32_t r = m;
        double theta = 0.0;
        const int32_t st = chuzrpolish(down ? -1.0 : 1.0, tolx, param->tolapiv, m, bkx, blx, bux,
                                       basis, d, xx, xb, j, nalpha, v.alpha, v.alist, &r, &theta);
        // A column without a key violation is worth moving only for a step beyond tolx. One with a
        // key violation is carried through even at step zero, because the change of its key is the
        // gain.
        if (st == 0 || (!kv && !(std::fabs(theta) > tolx))) {
          clearalpha(v, nalpha, nspike);
          continue;
        }
        int32_t lresp = 0;
        bool pivot = false;
        if (st == 3 || st == 4) {
          if (bkx[j] != KVR_BK_FR) {
            if (st == 3 && !purif_haslower(bkx[j])) sysenv_fatal(sys, kSrc, __LINE__, "Has no lower");
            oskx[j] = st == 3 ? KVR_SK_LOW : KVR_SK_UPR;
          }
        } else {
          // Unlike in the pivot loop, the factor is updated before any value moves. If the update
          // is refused, xx and xb still hold the old point and only the factor needs recovery.
          const int32_t code = luupd_replacecolftran(o, r, r, nspike, v.spike, v.spikelist,
                                                     4 * static_cast<int64_t>(m), v.upd, 3 * m,
                                                     v.mark, 2 * m, v.ddw);
          if (code != 0 && code != 23) {
            // The column could not enter, so its key is set to unknown and its value kept. Costs
            // and prices are rebuilt because the recovery may have changed the basis.
            oskx[j] = KVR_SK_UNK;
            clearalpha(v, nalpha, nspike);
            int32_t refactored = 0, nart = 0;
            info->resp = pivlpext_handlelresp(sys, loglevel > 10, m, m, n, nullptr, nullptr, acol,
                                              basis, oskc, oskx, xc, xx, xb, nullptr, 0, o, code,
                                              &refactored, &nart, v.luisize, v.luiw, v.ludsize,
                                              v.ludw);
            if (refactored) sysenv_printf(sys, "Refactored. Number artificials insertered: %d\n", nart);
            if (info->resp == 0) {
              costs();
              prices();
            }
            continue;
          }
          lresp = code;
          pivot = true;
        }
        for (int32_t s = 0; s < nalpha; ++s) {
          const int32_t p = v.alist[s];
          xb[p] -= theta * v.alpha[p];
        }
        xx[j] += theta;
        clearalpha(v, nalpha, nspike);
        for (int32_t s = 0; s < nspike; ++s) v.spike[v.spikelist[s]] = 0.0;
        if (pivot) {
          purif_bas &b = basis[r];
          if (b.vt == PURIF_VT_COL) {
            // Saves the leaving value before xb[r] receives the entering one. Unlike in the pivot
            // loop, the input key is not consulted: the key follows the bound that was reached.
            xx[b.j] = xb[r];
            oskx[b.j] = st == 2 ? KVR_SK_UPR : KVR_SK_LOW;
          } else if (b.vt == PURIF_VT_ROW) {
            sysenv_fatal(sys, kSrc, __LINE__, "Row in basis");
          }
          b = {PURIF_VT_COL, j};
          xb[r] = xx[j];
          oskx[j] = KVR_SK_BAS;
          int32_t refactored = 0, nart = 0;
          info->resp = pivlpext_handlelresp(sys, loglevel > 10, m, m, n, nullptr, nullptr, acol,
                                            basis, oskc, oskx, xc, xx, xb, nullptr, 0, o, lresp,
                                            &refactored, &nart, v.luisize, v.luiw, v.ludsize,
                                            v.ludw);
          if (refactored) {
            sysenv_printf(sys, "Refactored. Number artificials insertered: %d\n", nart);
            if (loglevel != 0 && nart > 0)
              sysenv_printf(sys, "Artificial variables are inserted: %d\n", nart);
          }
        }
        // Both have to follow the new values before the next candidate is priced, and the prices
        // need a factor to solve with.
        if (info->resp == 0 && ludat_isfactored(o)) {
          costs();
          prices();
        }
      }
    }
  }
  pivlpext_copybasicvalues(m, basis, xc, xx, xb);
  sysenv_printf(sys, "Done primal polish\n");
}
