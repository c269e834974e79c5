// The superbasic push: one primal step per superbasic item.
#include "simplex/psimplexpush.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "lu/luupd.h"
#include "simplex/psimplexpivot.h"
#include "simplex/psimplexratio.h"
#include "simplex/simplexheap.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexfac.h"
#include "simplex/usimplexrep.h"
#include "simplex/usimplexval.h"

// Collects the superbasic items into a list ordered by column length and takes them one by one
// through a fixed sequence: solve for the column, choose a direction, run the ratio test, update
// the LU, pivot. Push holds the caller's arrays, the carved workspace and the running state, that
// is the pivot tolerance, the violation signs, their sum and the objective. Those are carried
// forward by increments, so each step must take out the old contribution of the touched positions
// before the pivot and add the new one after it. Items are numbered 0..m-1 for constraints and
// m..m+n-1 for variables. At most two passes are made, and the closing part puts nonbasic values
// on their bounds and recomputes the duals.
static const char *const kSrc = "src/simplex/psimplexpush";

namespace {

// Timer slots of the kind.
constexpr int32_t kTimerRatio = 0, kTimerPush = 2, kTimerUpdate = 9, kTimerFtran1 = 11,
                  kTimerFtran2 = 12, kTimerPivot = 16;

}  // namespace

// Compares the gain |distance * g| with a small threshold: a gain worth having decides the
// direction, otherwise the item goes to a bound close by. With |g| <= tols the slope counts as
// flat and the position alone decides.
int32_t psimplex_pushdirection(int32_t phase1, int32_t isvar, int32_t bk, double x, double l,
                               double u, double g, double tols, double tolx) {
  // With tols = 1e-6, eps is 1e-8: a slope of -1e-5 over a distance of 1e-4 gains 1e-9 and counts
  // as negligible, while over a distance of 1 it gains 1e-5 and counts.
  const double eps = 0.01 * tols, epsx = 0.01 * tolx;
  // The default direction goes to the nearer bound (free: towards zero).
  int32_t d0 = 1;
  // delta is the distance that belongs to d0, so the two are assigned together in each case.
  double delta = 0.0;
  switch (bk) {
    case SIMPLEX_BK_LO: d0 = -1, delta = std::fabs(x - l); break;
    case SIMPLEX_BK_UP: d0 = 1, delta = std::fabs(x - u); break;
    case SIMPLEX_BK_FX:
    case SIMPLEX_BK_RA:
      // A tie goes up: with l = 0, u = 10 and x = 5 the distances are equal, the strict test fails
      // and d0 is 1.
      if (std::fabs(l - x) < std::fabs(u - x))
        d0 = -1, delta = std::fabs(l - x);
      else
        d0 = 1, delta = std::fabs(u - x);
      break;
    default: d0 = x > 0.0 ? -1 : 1, delta = std::fabs(x); break;
  }
  const bool boxed = bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA;
  // There is no upper bound to measure against for a lower-bounded item, so its distance to the
  // lower bound stands in: close to l with a tiny gain it drops back to l, otherwise it rises.
  if (g < -tols) {
    // Increasing gains: up unless the gain to the upper bound is negligible.
    if (bk == SIMPLEX_BK_LO) return std::fabs((x - l) * g) >= eps ? 1 : -1;
    if (bk == SIMPLEX_BK_FR) {
      // At or below zero, going up both gains and leads towards zero, so no threshold is needed.
      // Above zero the two aims conflict and the size of x * g settles it.
      if (x <= 0.0) return 1;
      const double t = phase1 && !isvar ? epsx : eps;
      return std::fabs(x * g) >= t ? 1 : -1;
    }
    // An upper-bounded item goes up whatever this test says. Only a boxed item that lies nearer to
    // its lower bound can still be sent down.
    if (std::fabs((u - x) * g) >= eps) return 1;
    if (boxed && d0 == -1) return std::fabs(delta * g) >= eps ? 1 : -1;
    return 1;
  }
  // The mirror image for a positive slope, where decreasing gains. An upper-bounded item has no
  // lower bound to measure, so the distance to u is used and a negligible gain sends it back up to
  // u.
  if (g > tols) {
    if (bk == SIMPLEX_BK_UP) return std::fabs((x - u) * g) < eps ? 1 : -1;
    if (bk == SIMPLEX_BK_FR) {
      if (x >= 0.0) return -1;
      return std::fabs(x * g) < eps ? 1 : -1;
    }
    if (std::fabs((l - x) * g) >= eps) return -1;
    if (boxed && d0 == 1) return std::fabs(delta * g) < (phase1 ? eps : tolx) ? 1 : -1;
    return -1;
  }
  // Flat slope: a feasible basis takes the nearer bound. With l = 0, u = 10 and x = 3, phase 2
  // returns -1 (distance 3), while the phase-1 table below returns 1, since 7 > 3.
  if (!phase1) return d0;
  switch (bk) {
    case SIMPLEX_BK_LO: return -1;
    case SIMPLEX_BK_UP: return 1;
    case SIMPLEX_BK_FR: return x <= 0.0 ? 1 : -1;
    default: return std::fabs(x - u) > std::fabs(x - l) ? 1 : -1;  // the farther bound
  }
}

namespace {

// Filled by aggregate initialisation in psimplex_pushsuperbasic, so the fields from sys to epsx
// must keep the order of that initialiser list.
struct Push {
  sysenv *sys;
  const simplex_param *param;
  simplex_info *info;
  int32_t m, n, N, k;
  const double *cc, *cx;
  const spmat *A;
  spmat *At;
  const int32_t *bkc, *bkx;
  const double *blc, *buc, *blx, *bux;
  int32_t *skc, *skx;
  double *xc, *xx;
  int32_t *basis;
  double *xb;
  lu *o;
  // pivtol is not constant: it shrinks when phase 1 finds no bounded step, and the smaller value
  // stays in force for the remaining items.
  double tolx, tols, pivtol, epsx;

  // Workspace carve.
  int32_t *key = nullptr, *heap = nullptr, *order = nullptr, *mark = nullptr;
  int32_t *ratioiw = nullptr, *extralist = nullptr, *extramarks = nullptr;
  int32_t *solveiw = nullptr, *topo = nullptr, *alphaidx = nullptr, *spikeidx = nullptr;
  int32_t *ftmark = nullptr, *updmark = nullptr, *faciw = nullptr;
  double *dir = nullptr, *alphaval = nullptr, *spikeval = nullptr, *rhs = nullptr;
  double *valwork = nullptr, *ratiodw = nullptr, *upddw = nullptr, *facdw = nullptr;
  int64_t ratioiwlen = 0, solveiwlen = 0, updiwlen = 0, updmarklen = 0, upddwlen = 0;
  int64_t faciwlen = 0, facdwlen = 0;
  int32_t alphacount = 0, spikecount = 0;

  // Number and sum of the bound violations over the basis positions, in step with the signs in
  // dir. A position counts in ninf exactly when its dir is nonzero.
  int32_t ninf = 0;
  double suminf = 0.0, pobj = 0.0;

  bool isbasic(int32_t t) const {
    return (t < m ? skc[t] : skx[t - m]) == SIMPLEX_SK_BS;
  }
  int32_t bk(int32_t t) const { return t < m ? bkc[t] : bkx[t - m]; }
  double lo(int32_t t) const { return t < m ? blc[t] : blx[t - m]; }
  double up(int32_t t) const { return t < m ? buc[t] : bux[t - m]; }
  double &val(int32_t t) { return t < m ? xc[t] : xx[t - m]; }
  int32_t &sk(int32_t t) { return t < m ? skc[t] : skx[t - m]; }
  double cost(int32_t t) const { return t < m ? cc[t] : cx[t - m]; }
  // A free item within tolx of zero is left superbasic where it is. An item with a bound qualifies
  // however close to that bound it lies.
  bool candidate(int32_t t) {
    return sk(t) == SIMPLEX_SK_SB && (bk(t) != SIMPLEX_BK_FR || std::fabs(val(t)) >= tolx);
  }

  double now() const {
    double t = 0.0;
    if (param->timinglevel) sysenv_gettime(sys, &t);
    return t;
  }
  // t0 is taken by value, so the caller's start time is unchanged by the call and has to be set
  // again with now() before the next interval.
  void charge(int32_t slot, double t0) { usimplex_timerstart(sys, param, info, k, slot, &t0); }

  // The violation of the item basic at p, and its direction (-1 below, +1
  // above, 0 within the bounds).
  double violation(int32_t p, double *d) const {
    // The violation is measured from the bound itself, tolx only decides whether it counts: l = 0,
    // v = -0.5 and tolx = 1e-6 give *d = -1 and 0.5. Reads basis[p] and xb[p], so results before
    // and after a pivot differ.
    const int32_t b = basis[p], key0 = bk(b);
    const double v = xb[p];
    double viol = 0.0;
    *d = 0.0;
    if (simplex_haslower(key0) && lo(b) - v > tolx) *d = -1.0, viol = lo(b) - v;
    if (simplex_hasupper(key0) && v - up(b) > tolx) *d = 1.0, viol = v - up(b);
    return viol;
  }
  // Recounts everything from xb, which also drops rounding error gathered by the incremental
  // updates in the main loop. It can turn a feasible state back into an infeasible one.
  void phasestate(int32_t *solsta) {
    ninf = 0, suminf = 0.0;
    for (int32_t p = 0; p < m; ++p) {
      suminf += violation(p, &dir[p]);
      if (dir[p] != 0.0) ++ninf;
    }
    *solsta = ninf == 0 ? SIMPLEX_SOL_PFEAS : SIMPLEX_SOL_UNKNOWN;
  }
  void objective(double objconst) {
    pobj = objconst;
    for (int32_t i = 0; i < m; ++i) pobj += cc[i] * xc[i];
    for (int32_t j = 0; j < n; ++j) pobj += cx[j] * xx[j];
  }
  void computexb(double tol) {
    usimplex_computexb(sys, param, k, info, m, n, tol, A, At, xc, xx, basis, xb, o, nullptr,
                       nullptr, 2 * static_cast<int64_t>(m), valwork);
  }

  // w = B^-1 a_q, keeping the spike for the column replacement.
  void column(int32_t q) {
    // Only the positions listed from the previous solve are cleared, which costs the number of
    // nonzeros instead of m. It works because alphaval is zero outside alphaidx.
    for (int32_t t = 0; t < alphacount; ++t) alphaval[alphaidx[t]] = 0.0;
    alphacount = 0;
    int32_t nz = 0;
    // The column of a constraint's own item is minus the unit vector, which is also why its
    // reduced cost is cc[i] + y[i] further down.
    if (q < m) {
      spikeval[q] = -1.0;
      spikeidx[nz++] = q;
    } else {
      const int32_t j = q - m;
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) {
        // spikeval must be all zero on entry: a zero slot is what tells a row seen for the first
        // time, and the values are added, not assigned.
        if (spikeval[A->sub[e]] == 0.0 && A->val[e] != 0.0) spikeidx[nz++] = A->sub[e];
        spikeval[A->sub[e]] += A->val[e];
      }
    }
    double t0 = now();
    // Marks the listed rows for the solve. The solve may change nz and the list, so the marks are
    // cleared afterwards through the new list, leaving ftmark zero for the second stage.
    for (int32_t t = 0; t < nz; ++t) ftmark[spikeidx[t]] = 1;
    const int32_t rc =
        lufslv_ftransparse(o, &nz, spikeval, spikeidx, ftmark, solveiwlen, solveiw, m, rhs);
    sysenv_assert(sys, kSrc, __LINE__, rc == 0);
    for (int32_t t = 0; t < nz; ++t) ftmark[spikeidx[t]] = 0;
    int32_t kept = 0;
    for (int32_t t = 0; t < nz; ++t) {
      const int32_t i = spikeidx[t];
      // Tiny entries are set to zero as well as dropped from the list; a leftover value outside
      // the list would be missed by clearspike and spoil the next column.
      if (std::fabs(spikeval[i]) <= 1e-16)
        spikeval[i] = 0.0;
      else
        spikeidx[kept++] = i;
    }
    spikecount = kept;
    charge(kTimerFtran1, t0);
    t0 = now();
    // The second stage consumes its input: it gets a copy.
    for (int32_t t = 0; t < spikecount; ++t) rhs[spikeidx[t]] = spikeval[spikeidx[t]];
    int32_t nout = 0;
    const int32_t rc2 = lufslv_ftransparse2(o, spikecount, rhs, spikeidx, &nout, alphaval, 0.0,
                                            1e-16, alphaidx, m, topo, m, ftmark);
    sysenv_assert(sys, kSrc, __LINE__, rc2 == 0);
    alphacount = nout;
    charge(kTimerFtran2, t0);
  }
  // Needed whenever the spike is not handed to an LU update, because column() adds into spikeval
  // and expects zeros.
  void clearspike() {
    for (int32_t t = 0; t < spikecount; ++t) spikeval[spikeidx[t]] = 0.0;
    spikecount = 0;
  }
};

}  // namespace

void psimplex_pushsuperbasic(sysenv *sys, const simplex_param *param, simplex_info *info,
                             int32_t numcon, int32_t numvar, const double *cc, double objscale,
                             double objconst, const double *cx, const spmat *A, spmat *At,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                             double *xc, double *xx, double *y, double *slc, double *slx,
                             int32_t *basis, double *xb, lu *o, void *cbhandle,
                             simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                             int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                             int64_t dwsize2, double *dws2) {
  const int32_t m = numcon, n = numvar, N = m + n, k = info->curkind;
  Push s{sys, param, info, m, n, N, k, cc, cx, A, At, bkc, bkx, blc, buc, blx, bux, skc, skx,
         xc, xx, basis, xb, o, param->tolx[k], param->tols[k], psimplex_startpivtol(param->lutolrelpiv[k]),
         0.01 * param->tolx[k]};
  // Without variables every basis position holds a logical: nothing can be
  // superbasic and off the basis.
  if (n == 0) {
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    return;
  }
  const uint64_t um = static_cast<uint64_t>(m), un = static_cast<uint64_t>(n);
  sysenv_checkspace(sys, kSrc, __LINE__, 8 * um + 4 * un, static_cast<uint64_t>(iwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * um + 3 * un, static_cast<uint64_t>(dwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * um + 3 * un, static_cast<uint64_t>(iwsize2));
  sysenv_checkspace(sys, kSrc, __LINE__, 5 * um + un, static_cast<uint64_t>(dwsize2));

  // The carve: the fixed arrays first, the LU's shares from what is left.
  const int64_t M = m, Nn = n, NN = N;
  int64_t u1 = 0, u2 = 0, u3 = 0;
  luupd_worksize64(m, m, &u1, &u2, &u3);
  s.ratioiwlen = 6 * M + 2, s.solveiwlen = 2 * M + 1;
  // Must equal the sum of the carves from iws1 below, since the rest goes to the LU. For m = 100
  // and n = 200 it is 1200 + 602 + 400 + 201 + 100 = 2503.
  const int64_t ifixed = 4 * NN + s.ratioiwlen + 2 * Nn + s.solveiwlen + M;
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(ifixed + u1),
                    static_cast<uint64_t>(iwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(3 * M + u2),
                    static_cast<uint64_t>(iwsize2));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(6 * M),
                    static_cast<uint64_t>(dwsize1));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(6 * M + u3),
                    static_cast<uint64_t>(dwsize2));
  int32_t *ip = iws1;
  s.key = ip, ip += NN;
  s.heap = ip, ip += NN;
  s.order = ip, ip += NN;
  s.mark = ip, ip += NN;
  s.ratioiw = ip, ip += s.ratioiwlen;
  s.extralist = ip, ip += Nn;
  s.extramarks = ip, ip += Nn;
  s.solveiw = ip, ip += s.solveiwlen;
  s.topo = ip, ip += M;
  // Factorizations and replacements never overlap in time: both use the rest.
  s.faciw = ip, s.faciwlen = iwsize1 - ifixed;
  s.updiwlen = s.faciwlen;
  int32_t *ip2 = iws2;
  s.alphaidx = ip2, ip2 += M;
  s.spikeidx = ip2, ip2 += M;
  s.ftmark = ip2, ip2 += M;
  s.updmark = ip2, s.updmarklen = iwsize2 - 3 * M;
  s.ratiodw = dws1;
  // The first 6 * M doubles belong to the ratio test, which is told that length in the loop; the
  // factorization gets what follows.
  s.facdw = dws1 + 6 * M, s.facdwlen = dwsize1 - 6 * M;
  double *dp = dws2;
  s.dir = dp, dp += M;
  s.alphaval = dp, dp += M;
  s.spikeval = dp, dp += M;
  s.rhs = dp, dp += M;
  s.valwork = dp, dp += 2 * M;
  s.upddw = dp, s.upddwlen = dwsize2 - 6 * M;
  int64_t needi = 0, needd = 0;
  sysenv_assert(sys, kSrc, __LINE__,
                usimplex_luworksize(sys, m, s.faciwlen, s.facdwlen, &needi, &needd) == 0);
  std::fill(s.mark, s.mark + NN, 0);
  std::fill(s.extramarks, s.extramarks + Nn, 0);
  std::fill(s.ftmark, s.ftmark + M, 0);
  std::fill(s.updmark, s.updmark + std::min<int64_t>(s.updmarklen, u2), 0);
  // Covers dir, alphaval, spikeval, rhs and valwork, 6 * M in all. The sparse clearing in column()
  // and clearspike() relies on this zero start.
  std::fill(dws2, dws2 + 6 * M, 0.0);
  std::fill(s.upddw, s.upddw + std::min<int64_t>(s.upddwlen, u3), 0.0);

  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  // lastsingular starts at -2 so that lastsingular + 1 does not match iteration 0, and lastreport
  // at -1 so that iteration 0 can be reported.
  int32_t retries = 0, pivmodecount = 0, lastsingular = -2, lastreport = -1, fixedbasic = 0,
          extracount = 0, lastprogress = 0, noorder = 0;
  bool recompute = false;
  auto iter = [&]() -> int32_t & { return info->kindcount[k].iter; };

  // The second pass picks up items that are still superbasic after their one attempt in the first.
  // With none left it ends at the count test.
  for (int32_t pass = 0; pass < 2 && info->resp == 0 && *solsta != SIMPLEX_SOL_DUALCER; ++pass) {
    // Candidates: variables, then constraints; shorter columns first.
    for (int32_t j = 0; j < n; ++j) s.key[m + j] = -static_cast<int32_t>(A->ptre[j] - A->ptrb[j]);
    // A constraint's column has one entry, hence -1, against -3 for a variable with three entries;
    // the larger key stands for the shorter column.
    for (int32_t i = 0; i < m; ++i) s.key[i] = -1;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j)
      if (s.candidate(m + j)) simplexheap_insert(&count, s.heap, s.key, m + j);
    for (int32_t i = 0; i < m; ++i)
      if (s.candidate(i)) simplexheap_insert(&count, s.heap, s.key, i);
    if (count == 0) break;
    noorder = count;
    for (int32_t t = 0, c = count, e = 0; t < count; ++t) {
      simplexheap_pop(&c, s.heap, s.key, &e);
      s.order[t] = e;
      s.mark[e] = 1;
    }
    // The second pass goes on with the xb and objective carried over from the first; only the
    // violations are recounted.
    if (pass == 0) {
      usimplex_gatherbasic(sys, m, basis, xc, xx, xb);
      s.computexb(0.0);
      s.objective(objconst);
    }
    s.phasestate(solsta);
    int32_t pos = 0;
    while ((*solsta == SIMPLEX_SOL_UNKNOWN || *solsta == SIMPLEX_SOL_PFEAS) && info->resp == 0) {
      // The incremental count reaching zero switches to phase 2. suminf is set to exactly 0
      // because the subtractions can leave a rounding residue.
      if (*solsta == SIMPLEX_SOL_UNKNOWN && s.ninf == 0) *solsta = SIMPLEX_SOL_PFEAS, s.suminf = 0.0;
      // Has to come before the report and the next column, as both use the values that a repair
      // with replaced items has made stale.
      if (recompute) {
        s.computexb(1e-4 * s.tolx);
        s.objective(objconst);
        s.phasestate(solsta);
        recompute = false;
      }
      // Progress report.
      {
        double z = s.pobj / objscale;
        if (info->negobj) z = -z;
        info->primobj = info->dualobj = z;
        info->primfeas = s.suminf;
        if (callback) {
          const double ov = info->cbsel1 ? info->cbval1 : z;
          const double fv = info->cbsel2 ? info->cbval2 : s.suminf;
          if (info->negobj)
            info->dualobj = ov, info->dualfeas = fv, info->primfeas = 0.0;
          else
            info->primobj = ov, info->primfeas = fv, info->dualfeas = 0.0;
          const int32_t f = param->logfreq[k];
          // A frequency below 1 turns reports off. The lastreport test stops a second report of
          // the same iteration, which can occur when a new pass starts without a step in between.
          if (f >= 1 && iter() % f == 0 && iter() != lastreport) {
            lastreport = iter();
            int32_t ev = 42;
            usimplex_finishresult(info, &ev);
            info->resp = callback(sys, cbhandle, ev, info);
            if (info->resp != 0) break;
          }
        }
      }
      double t0 = s.now();
      int32_t q = N;
      // Candidates are tested again when their turn comes, since earlier steps or a repair may
      // have changed their status since the list was built.
      while (pos < noorder) {
        const int32_t e = s.order[pos];
        if (s.candidate(e)) {
          q = e;
          break;
        }
        s.mark[e] = 0;
        ++pos;
      }
      s.charge(kTimerPush, t0);
      if (q == N) {
        // The pass is through: nonbasic items onto their bounds, with the
        // reduced costs of the duals held.
        t0 = s.now();
        for (int32_t j = 0; j < n; ++j) {
          if (skx[j] == SIMPLEX_SK_LO) xx[j] = blx[j];
          if (skx[j] == SIMPLEX_SK_UP) xx[j] = bux[j];
          double d = cx[j];
          for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) d -= A->val[e] * y[A->sub[e]];
          slx[j] = d;
        }
        for (int32_t i = 0; i < m; ++i) {
          if (skc[i] == SIMPLEX_SK_LO) xc[i] = blc[i];
          if (skc[i] == SIMPLEX_SK_UP) xc[i] = buc[i];
          slc[i] = cc[i] + y[i];
        }
        s.charge(kTimerPush, t0);
        break;
      }
      // Advances before the step is tried, so an item whose step fails is not retried at once; if
      // it is still a candidate, the second pass takes it.
      ++pos;

      s.column(q);
      // Phase-2 reduced cost, and the phase-1 derivative while infeasible.
      double d = s.cost(q), d1 = 0.0, S = 0.0;
      const bool phase1 = *solsta == SIMPLEX_SOL_UNKNOWN;
      // Raising q by 1 changes xb[p] by -w. For an item below its bound (dir = -1) with w = -2, xb
      // rises by 2 and d1 gets -2: the infeasibility falls at rate 2.
      for (int32_t t = 0; t < s.alphacount; ++t) {
        const int32_t p = s.alphaidx[t];
        const double w = s.alphaval[p];
        d -= s.cost(basis[p]) * w;
        if (phase1) {
          d1 -= s.dir[p] * w;
          if (std::fabs(w) > s.pivtol) S += s.dir[p] * w;
        }
      }
      const double g = phase1 ? d1 : d;
      const double xq = s.val(q), lq = s.lo(q), uq = s.up(q);
      const int32_t bkq = s.bk(q);
      const int32_t dirq =
          psimplex_pushdirection(phase1, q >= m, bkq, xq, lq, uq, g, s.tols, s.tolx);
      // S repeats the phase-1 sum over entries above pivtol only. Mode 0 is used when these do not
      // cancel to zero, mode 2 in phase 2 or when no usable entry contributes.
      const int32_t mode = phase1 && S != 0.0 ? 0 : 2;

      t0 = s.now();
      int32_t outcome = 0, leaving = m;
      double step = 0.0, dq = d1, norm2 = 0.0;
      psimplex_ratiotest(sys, A, info, m, cc, cx, s.tolx, s.tols, s.pivtol, s.epsx, s.cost(q), xq,
                         lq, uq, bkc, blc, buc, bkx, blx, bux, dirq, s.alphacount, s.alphaval,
                         s.alphaidx, bkq, mode, basis, xb, &outcome, &leaving, &step, &dq, &norm2,
                         s.ratioiwlen, s.ratioiw, 6 * M, s.ratiodw);
      s.charge(kTimerRatio, t0);

      int32_t lresp = 0;
      if (outcome == PSIMPLEX_UNBOUNDED) {
        s.clearspike();
        // After 11 or more updates the unbounded answer may come from a worn factor, so a
        // refactorization is asked for before it is believed. A completed pivot resets the count
        // of such retries.
        if (ludat_getnumupdates(o) >= 11 && retries <= 10) {
          ++retries;
          lresp = 14;
        } else if (*solsta == SIMPLEX_SOL_PFEAS) {
          // A ray: q moves by one unit, the basic items follow.
          *prosta = SIMPLEX_PRO_DINFEAS, *solsta = SIMPLEX_SOL_DUALCER;
          std::fill(xc, xc + m, 0.0), std::fill(xx, xx + n, 0.0);
          // Other superbasic items get a nonbasic key so that q alone carries the ray; free ones
          // keep theirs. q is hit by this loop too and is set back to superbasic after it.
          for (int32_t t = 0; t < N; ++t) {
            if (s.sk(t) != SIMPLEX_SK_SB) continue;
            const int32_t b = s.bk(t);
            if (b == SIMPLEX_BK_LO || b == SIMPLEX_BK_FX || b == SIMPLEX_BK_RA)
              s.sk(t) = SIMPLEX_SK_LO;
            else if (b == SIMPLEX_BK_UP)
              s.sk(t) = SIMPLEX_SK_UP;
          }
          if (q >= N) sysenv_fatal(sys, kSrc, __LINE__, "ji is too big: %d", q);
          const double v = dirq > 0 ? 1.0 : -1.0;
          s.sk(q) = SIMPLEX_SK_SB, s.val(q) = v;
          std::fill(xb, xb + m, 0.0);
          // Keeps B xb + v a_q = 0: with v = 1 and an entry of 0.5 the basic item moves by -0.5.
          // The final scatter carries these into xc and xx.
          for (int32_t t = 0; t < s.alphacount; ++t)
            xb[s.alphaidx[t]] = -v * s.alphaval[s.alphaidx[t]];
          break;
        } else {
          // Phase 1 found nothing to block the step, so smaller pivots are admitted, a tenth at a
          // time. Reaching the floor of 1e-12 ends the run with SIMPLEX_PIVTOL.
          s.pivtol = std::max(0.1 * s.pivtol, 1e-12);
          if (s.pivtol <= 1e-12) info->resp = SIMPLEX_PIVTOL, *prosta = SIMPLEX_PRO_UNKNOWN;
        }
      } else {
        sysenv_assert(sys, kSrc, __LINE__,
                      outcome >= PSIMPLEX_LEAVELOWER || leaving == m);
        if (phase1) {
          // Takes out the touched positions' violations while basis and xb still hold the old
          // state; the loop after the pivot adds the new ones. With suminf 3.0 and ninf 2, a
          // touched violation of 0.5 leaves 2.5 and 1.
          for (int32_t t = 0; t < s.alphacount; ++t) {
            const int32_t p = s.alphaidx[t];
            if (s.dir[p] == 0.0) continue;
            double dd = 0.0;
            s.suminf -= s.violation(p, &dd);
            --s.ninf;
            s.dir[p] = 0.0;
          }
        }
        bool pivot = true;
        if (leaving < m) {
          t0 = s.now();
          // Set before each update because pivtol may have been lowered since the last one.
          ludat_settol(o, LU_TOL_ABSPIV, s.pivtol);
          const int32_t rc = luupd_replacecolftran(
              o, leaving, leaving, s.spikecount, s.spikeval, s.spikeidx, s.updiwlen, s.faciw,
              static_cast<int32_t>(s.updmarklen), s.updmark, static_cast<int32_t>(s.upddwlen),
              s.upddw);
          s.spikecount = 0;
          s.charge(kTimerUpdate, t0);
          if (rc == 9) {
            // Out of memory: the basis list stays with the last factor.
            info->resp = SIMPLEX_NOMEM;
            pivot = false;
          } else if (rc != 0) {
            // Any other failure still lets the pivot go ahead; the new basis is then factored
            // afresh through usimplex_handlelresp.
            lresp = 14;
          }
        } else {
          // leaving == m means that no basis position is vacated, so the factor stays as it is and
          // the spike is dropped.
          s.clearspike();
        }
        if (pivot) {
          t0 = s.now();
          psimplex_pivot(sys, param, info, 11, nullptr, m, s.tolx, step, n, bkc, blc, buc, bkx,
                         blx, bux, skc, skx, xx, xc, basis, xb, A, At, 0, q, s.alphacount,
                         s.alphaval, s.alphaidx, outcome, leaving, &extracount, s.extralist,
                         s.extramarks, &fixedbasic, &lastprogress, 0, nullptr);
          s.charge(kTimerPivot, t0);
          if (phase1) {
            for (int32_t t = 0; t < s.alphacount; ++t) {
              const int32_t p = s.alphaidx[t];
              s.suminf += s.violation(p, &s.dir[p]);
              if (s.dir[p] != 0.0) ++s.ninf;
            }
          }
          s.pobj += step * dq;
          retries = 0;
        }
      }

      // The LU's answer: refactor and repair where asked.
      int32_t repaired = 0, nart = 0;
      usimplex_handlelresp(sys, param, k, info, m, n, A, nullptr, bkc, cc, blc, buc, bkx, cx, blx,
                           bux, skc, skx, xc, xx, y, basis, xb, 1, 0, o, lresp, &repaired, 1,
                           &nart, nullptr, nullptr, nullptr, s.faciwlen, s.faciw, s.facdwlen,
                           s.facdw);
      // Pivot mode 2 is put back to 1 for the first 14 times it is seen; from the 15th on it is
      // left alone.
      if (ludat_getpivotmode(o) == 2 && ++pivmodecount <= 14) ludat_setpivotmode(o, 1);
      fixedbasic += nart;
      if (repaired) {
        if (nart > 0 && lastsingular + 1 == iter() && param->loglevel)
          sysenv_printf(sys, "Singular basis in two succesive iterations.\n");
        std::fill(s.upddw, s.upddw + std::min<int64_t>(s.upddwlen, 2 * M), 0.0);
        // Replaced items change the basis, so xb, the objective and the violations are rebuilt at
        // the top of the next round.
        if (nart > 0) lastsingular = iter(), recompute = true;
      }
      ++iter();
      if (phase1) ++info->kindcount[k].infiter;
      // Leaves an earlier nonzero answer in place, so the limit does not hide an out-of-memory or
      // tolerance stop.
      if (iter() >= param->maxiter[k] && info->resp == 0) info->resp = SIMPLEX_MAXITER;
    }
  }

  // The end: nonbasic items onto their bounds and the duals of the basis.
  for (int32_t t = 0; t < s.alphacount; ++t) s.alphaval[s.alphaidx[t]] = 0.0;
  s.alphacount = 0;
  s.clearspike();
  std::fill(s.dir, s.dir + M, 0.0);
  // A ray has a larger solution status and is skipped here: moving nonbasic items onto their
  // bounds would overwrite it. Early stops also keep their values as they are.
  if (info->resp == 0 && *solsta <= SIMPLEX_SOL_PFEAS) {
    for (int32_t i = 0; i < m; ++i) {
      if (skc[i] == SIMPLEX_SK_LO || skc[i] == SIMPLEX_SK_FX) xc[i] = blc[i];
      if (skc[i] == SIMPLEX_SK_UP) xc[i] = buc[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (skx[j] == SIMPLEX_SK_LO || skx[j] == SIMPLEX_SK_FX) xx[j] = blx[j];
      if (skx[j] == SIMPLEX_SK_UP) xx[j] = bux[j];
    }
    usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
    // Without a ready factor the duals cannot be computed and slc and slx stay zero.
    std::fill(slc, slc + m, 0.0), std::fill(slx, slx + n, 0.0);
    if (ludat_isfactored(o)) {
      usimplex_computey(sys, param, k, info, m, n, 0.0, cc, cx, A, At, y, slc, slx, basis, o,
                        nullptr, nullptr, 2 * M, s.valwork);
      usimplex_reducedcosts(sys, param, m, n, cc, cx, A, nullptr, y, slc, slx);
    }
  }
  // Runs on every path to the end, since after a ray or an early stop this is the call that brings
  // xb together with xc and xx.
  usimplex_scatterbasic(sys, m, basis, xc, xx, xb);
  for (int32_t t = 0; t < noorder; ++t) s.mark[s.order[t]] = 0;
}
