/*
 * Finds linear rows that are multiples of each other once their linear column singletons are
 * ignored, and uses each such class to drop sides, rows and singletons that the rest of the class
 * makes redundant. dupcon_check splits the columns into pattern columns and singletons, has the
 * rows partitioned into classes, and sets a scale per row so that a class shares one common form
 * p, with row = scale * p + singleton part. stageone then compares the rows that bound p without
 * further ado, and stagetwo takes in rows with more singletons through their activity bounds. Both
 * stages walk the same linked classes, while rows turn free and counts in work change under them,
 * so they test the current keys before acting. A nonzero return code or a decided problem status
 * stops the loops early.
 */
#include "prslv/dupcon.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "prslv/prlog.h"
#include "prslv/prlogdup.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/dupcon";

namespace {

// State shared by the two stages during one run. The arrays are borrowed from the stack buffer:
// dupcon_check pushes them and pops them again, so a Pass must not outlive that call.
struct Pass {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  spmat *acolt;
  int32_t m, n;
  // inpat[j] is nonzero for pattern columns, the ones that must be proportional within a class.
  // cand holds one head row per class and next[i] the following member, with m (not -1) ending the
  // chain. cnumsin[i] counts the column singletons of row i, as found before the first reduction.
  int32_t *inpat = nullptr, *cand = nullptr, *next = nullptr, *cnumsin = nullptr;
  // The row's first entry on a pattern column, or 1.0 if it has none. Rows 3x + 6y and -x - 2y get
  // scales 3 and -1 and share p = x + 2y; a negative scale swaps lower and upper sides.
  double *scale = nullptr;
  int32_t v = 0;  // classes of two or more rows, at the front of cand

  bool clear() const { return stats->prosta == 0; }
  int32_t rowlen(int32_t i) const { return static_cast<int32_t>(acolt->ptre[i] - acolt->ptrb[i]); }
  const int32_t *rowcols(int32_t i) const { return acolt->sub + acolt->ptrb[i]; }
  const double *rowvals(int32_t i) const { return acolt->val + acolt->ptrb[i]; }
  // A simple row bounds p by one interval alone: an inequality without singletons does so by its
  // sides, an equality with exactly one singleton by that variable's bounds. An equality without
  // singletons is not simple, so stageone never drops it, but it does take part as eqrow.
  bool simple(int32_t i) const {
    return (ctx->bkc[i] != KVR_BK_FX && cnumsin[i] == 0) ||
           (ctx->bkc[i] == KVR_BK_FX && cnumsin[i] == 1);
  }
  // Since inpat also covers nonlinear columns, inpat[j] == 0 implies that j is linear here.
  bool singleton(int32_t j) const {
    return ctx->bkx[j] != KVR_BK_FX && inpat[j] == 0 && work->varnz[j] == 1;
  }

  // After x_q went out through row i: q's count, and the other columns of the row.
  void aftereliminated(int32_t i, int32_t q) {
    // Row i is gone for its remaining columns as well, so their counts drop by one, and a linear
    // column that just became a singleton is queued. Skipping this would leave varnz out of step
    // with the matrix.
    if (ctx->bkx[q] == KVR_BK_FX) work->varnz[q] = 0;
    const int32_t len = rowlen(i);
    const int32_t *cols = rowcols(i);
    for (int32_t t = 0; t < len; ++t) {
      const int32_t k = cols[t];
      if (k == q || ctx->bkx[k] == KVR_BK_FX) continue;
      if (--work->varnz[k] == 1 && work->islinear[k]) prslv_queuevar(work->queue, k);
    }
  }

  // Substitutes x_q out through equality row i. *done becomes true only if the reduction was
  // neither refused nor failed and the status is still open; the counts are touched in that case
  // alone.
  int32_t eliminate(int32_t i, int32_t q, bool *done) {
    *done = false;
    const spmat *acol = ctx->acol;
    const int64_t b = acol->ptrb[q];
    int32_t refused = 0;
    const int32_t r = prlog_elimvarbyrow(param, ctx, sol, stats, work, i, q, rowlen(i),
                                         rowcols(i), rowvals(i),
                                         static_cast<int32_t>(acol->ptre[q] - b), acol->sub + b,
                                         acol->val + b, &refused);
    if (r == 0 && !refused && clear()) {
      aftereliminated(i, q);
      *done = true;
    }
    return r;
  }

  int32_t stageone(int32_t head);
  int32_t stagetwo(int32_t head);
};

// Intersects the intervals that the simple rows and plain equalities of a class put on p. The
// tightest lower end L and upper end U remember their rows, which are kept; the other simple rows
// are then redundant.
int32_t Pass::stageone(int32_t head) {
  sysenv *sys = ctx->sys;
  bool haveL = false, haveU = false;
  double L = 0, U = 0;
  // lid and uid name the giver of an end: a row as its index i, a singleton's bound as m + q. The
  // value m + n lies past both ranges and means no giver yet.
  int32_t lrow = -1, urow = -1, lid = m + n, uid = m + n, eqrow = -1;
  for (int32_t i = head; i != m; i = next[i]) {
    const int32_t bk = ctx->bkc[i];
    if ((bk != KVR_BK_FX && cnumsin[i] > 0) || (bk == KVR_BK_FX && cnumsin[i] >= 2)) continue;
    // Defaults for an inequality: with a = -1 and rhs = 0 the row's activity plays the part of the
    // singleton, so (rhs - lo * a) / s below reduces to lo / s and both kinds of row share one
    // formula.
    double lo = ctx->blc[i], up = ctx->buc[i], a = -1, rhs = 0;
    int32_t key = bk, id = i;
    if (bk == KVR_BK_FX && cnumsin[i] == 1) {
      rhs = (ctx->blc[i] + ctx->buc[i]) / 2;
      int32_t q = -1;
      const int32_t len = rowlen(i);
      for (int32_t t = 0; t < len && q < 0; ++t) {
        const int32_t j = rowcols(i)[t];
        if (ctx->bkx[j] != KVR_BK_FX && work->varnz[j] == 1) q = j, a = rowvals(i)[t];
      }
      // cnumsin promised a singleton; not finding it means the counts and the row store disagree,
      // and there is no interval to go on with.
      if (q < 0)
        sysenv_fatal(sys, kSrc, __LINE__, "conz[%d]: %d cnumsin: %d", i, work->connz[i],
                     cnumsin[i]);
      // From here on the bounds are those of x_q, not of the row, and the end is credited to the
      // variable.
      lo = ctx->blx[q], up = ctx->bux[q], key = ctx->bkx[q], id = m + q;
    } else if (bk == KVR_BK_FX) {
      eqrow = i;
    }
    const double s = scale[i];
    const bool hl = prslv_haslower(key), hu = prslv_hasupper(key);
    const double clo = (rhs - lo * a) / s, cup = (rhs - up * a) / s;
    bool haslowend, hasupend;
    double lowend, upend;
    // The sign of a / s decides which bound of the variable gives which end. For 2p + 3x = 6 with
    // x in [0, 1], a / s is positive: the upper bound gives p >= (6 - 3) / 2 = 1.5 and the lower
    // bound gives p <= 6 / 2 = 3.
    if (a / s <= 0) haslowend = hl, lowend = clo, hasupend = hu, upend = cup;
    else haslowend = hu, lowend = cup, hasupend = hl, upend = clo;
    // Strict comparison, so on a tie the first row found stays the giver.
    if (haslowend && (!haveL || lowend > L)) haveL = true, L = lowend, lrow = i, lid = id;
    if (hasupend && (!haveU || upend < U)) haveU = true, U = upend, urow = i, uid = id;
    sysenv_assert(sys, kSrc, __LINE__, (lrow < 0) == (lid == m + n) && (urow < 0) == (uid == m + n));
  }
  // A single row whose own sides cross is the row checks' to report.
  if (haveL && haveU && L > U + param->tolx && lrow != urow) {
    const int32_t r = prlog_dupconsinfeas(param, ctx, sol, stats, work, lrow, scale[lrow],
                                          scale[urow], urow, lid, uid);
    if (r) return r;
  }
  if (!clear()) return 0;
  // A plain equality pins p to one value, so it replaces both givers and makes all simple rows of
  // the class redundant. This must come after the crossing test, which needs the real givers. With
  // several such equalities the last one stands.
  if (eqrow >= 0) lrow = urow = eqrow, lid = uid = eqrow, haveL = haveU = true;
  for (int32_t i = head; i != m && clear(); i = next[i]) {
    // The givers must stay: they are what makes the other rows redundant.
    if (!simple(i) || i == lrow || i == urow) continue;
    if (ctx->bkc[i] != KVR_BK_FX) {
      int32_t refused = 0;
      const int32_t r = prlog_removecon(param, ctx, sol, stats, work, i, rowlen(i), rowcols(i),
                                        rowvals(i), 1, 1, &refused);
      if (r) return r;
      // The removal can be refused, so only a row that really became free is counted.
      if (ctx->bkc[i] == KVR_BK_FR) stats->numdupcondropped += 1;
    } else {
      int32_t q = -1;
      const int32_t len = rowlen(i);
      for (int32_t t = 0; t < len && q < 0; ++t) {
        const int32_t j = rowcols(i)[t];
        if (work->varnz[j] == 1 && ctx->bkx[j] != KVR_BK_FX && work->islinear[j]) q = j;
      }
      // The ends kept above already imply the bounds of q, so q acts as a free variable and can go
      // out through its row. One that is free by its key is left alone here.
      if (q < 0 || ctx->bkx[q] == KVR_BK_FR) continue;
      bool done = false;
      const int32_t r = eliminate(i, q, &done);
      if (r) return r;
      if (done) stats->numdupconelim += 1;
    }
  }
  // The two ends come from different rows, so neither row alone can stand for the class; both are
  // handed on with their scales and givers.
  if (clear() && haveL && haveU && lrow != urow)
    return prlog_dupcons(param, ctx, sol, stats, work, acolt, scale[lrow], scale[urow], lrow, urow,
                         lid, uid);
  return 0;
}

// Handles rows with any number of singletons. The first loop finds the best ends L and U of p over
// the class; the second uses them to drop implied sides, and then to find singleton bounds that
// the class implies. L and U are not recomputed in between: a side or bound that gave an end is
// never dropped on the strength of that same end, which is what the lgiver and ugiver tests
// ensure.
int32_t Pass::stagetwo(int32_t head) {
  sysenv *sys = ctx->sys;
  const double tolx = param->tolx;
  bool haveL = false, haveU = false;
  double L = 0, U = 0;
  int32_t lgiver = -1, ugiver = -1;
  for (int32_t i = head; i != m; i = next[i]) {
    const int32_t bk = ctx->bkc[i];
    if (bk == KVR_BK_FR) continue;
    bool hasLo = prslv_haslower(bk), hasUp = prslv_hasupper(bk);
    double lo = ctx->blc[i], up = ctx->buc[i];
    if (cnumsin[i] > 0) {
      const int32_t len = rowlen(i);
      for (int32_t t = 0; t < len; ++t) {
        const int32_t j = rowcols(i)[t];
        const double a = rowvals(i)[t];
        if (work->varnz[j] != 1 || inpat[j] || a == 0 || ctx->bkx[j] == KVR_BK_FX) continue;
        const bool jl = prslv_haslower(ctx->bkx[j]), ju = prslv_hasupper(ctx->bkx[j]);
        // Moves the singletons to the other side at their worst case: the lower side loses their
        // largest activity, the upper side their smallest. For p + 2x >= 10 with x <= 3 this
        // leaves p >= 10 - 6 = 4. One missing bound on that side means the row says nothing about
        // that end.
        if (a < 0) {
          if (jl) lo -= a * ctx->blx[j]; else hasLo = false;
          if (ju) up -= a * ctx->bux[j]; else hasUp = false;
        } else {
          if (ju) lo -= a * ctx->bux[j]; else hasLo = false;
          if (jl) up -= a * ctx->blx[j]; else hasUp = false;
        }
      }
    }
    const double s = scale[i];
    if (s == 0) sysenv_fatal(sys, kSrc, __LINE__, "zero scale of row %d", i);
    bool hlow, hup;
    double low, upe;
    // Dividing by a negative scale turns the sides round: -2p <= 8 gives p >= -4.
    if (s > 0) hlow = hasLo, low = lo / s, hup = hasUp, upe = up / s;
    else hlow = hasUp, low = up / s, hup = hasLo, upe = lo / s;
    if (hlow && (!haveL || low > L)) haveL = true, L = low, lgiver = i;
    if (hup && (!haveU || upe < U)) haveU = true, U = upe, ugiver = i;
  }
  // Without an end there is nothing to imply, and with ends that cross by more than tolx the class
  // is left unchanged.
  if ((!haveL && !haveU) || (haveL && haveU && L > U + tolx)) return 0;
  int32_t r = 0;
  for (int32_t i = head; i != m && r == 0 && clear(); i = next[i]) {
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    const double s = scale[i];
    // maxS and minS sum the finite parts of the singletons' largest and smallest activity; missMax
    // and missMin count the infinite ones. Keeping them apart lets one missing term be told from
    // several, which the bound derivation below relies on.
    double maxS = 0, minS = 0;
    int32_t missMax = 0, missMin = 0;
    const int32_t len = rowlen(i);
    const int32_t *cols = rowcols(i);
    const double *vals = rowvals(i);
    auto eligible = [&](int32_t t) {
      const int32_t j = cols[t];
      return work->varnz[j] == 1 && !inpat[j] && vals[t] != 0 && ctx->bkx[j] != KVR_BK_FX;
    };
    if (cnumsin[i] > 0) {
      for (int32_t t = 0; t < len; ++t) {
        if (!eligible(t)) continue;
        const int32_t j = cols[t];
        const double a = vals[t];
        const bool jl = prslv_haslower(ctx->bkx[j]), ju = prslv_hasupper(ctx->bkx[j]);
        if (a < 0) {
          if (jl) maxS += a * ctx->blx[j]; else missMax += 1;
          if (ju) minS += a * ctx->bux[j]; else missMin += 1;
        } else {
          if (ju) maxS += a * ctx->bux[j]; else missMax += 1;
          if (jl) minS += a * ctx->blx[j]; else missMin += 1;
        }
      }
    }
    // Sides the other rows of the class imply.
    const int32_t bk = ctx->bkc[i];
    bool keepLo = prslv_haslower(bk), keepUp = prslv_hasupper(bk);
    // The lower side is implied if the smallest activity the other rows allow already meets it.
    // With scale 2, L = 1, minS = 1 and a side of 3, 2 * 1 + 1 = 3 is enough. The end must come
    // from another row, or the side would justify its own removal.
    if (prslv_haslower(bk) && missMin == 0) {
      if ((s > 0 && haveL && lgiver != i && ctx->blc[i] - tolx <= s * L + minS) ||
          (s < 0 && haveU && ugiver != i && ctx->blc[i] - tolx <= s * U + minS))
        keepLo = false;
    }
    if (prslv_hasupper(bk) && missMax == 0) {
      if ((s > 0 && haveU && ugiver != i && s * U + maxS <= ctx->buc[i] + tolx) ||
          (s < 0 && haveL && lgiver != i && s * L + maxS <= ctx->buc[i] + tolx))
        keepUp = false;
    }
    // An equality the others imply is left to the linear-dependency check:
    // taken out here it costs the interior point accuracy on the dual form.
    const bool removeall = (bk == KVR_BK_LO && !keepLo) || (bk == KVR_BK_UP && !keepUp) ||
                           (bk == KVR_BK_RA && !keepLo && !keepUp);
    // A ranged row may also lose just one side; the two flags then say which side goes.
    if (removeall || (bk == KVR_BK_RA && keepLo != keepUp)) {
      int32_t refused = 0;
      r = prlog_removecon(param, ctx, sol, stats, work, i, len, cols, vals,
                          removeall ? 1 : !keepLo, removeall ? 1 : !keepUp, &refused);
      if (r) break;
    }
    // The removal may have freed the row, and a row without singletons has no bounds to relax.
    if (!clear() || ctx->bkc[i] == KVR_BK_FR || cnumsin[i] == 0) continue;
    // Bounds the rest of the class implies on the row's singleton part.
    const int32_t bki = ctx->bkc[i];
    bool hSLo = false, hSUp = false;
    double SLo = 0, SUp = 0;
    // With p confined to [L, U], a row side turns into a bound on the singleton sum S: for s > 0,
    // s * p + S >= blc gives S >= blc - s * U. The end must again come from another row.
    if (s < 0) {
      if (prslv_haslower(bki) && haveL && lgiver != i) hSLo = true, SLo = ctx->blc[i] - s * L;
      if (prslv_hasupper(bki) && haveU && ugiver != i) hSUp = true, SUp = ctx->buc[i] - s * U;
    } else {
      if (prslv_haslower(bki) && haveU && ugiver != i) hSLo = true, SLo = ctx->blc[i] - s * U;
      if (prslv_hasupper(bki) && haveL && lgiver != i) hSUp = true, SUp = ctx->buc[i] - s * L;
    }
    if (!hSLo && !hSUp) continue;
    for (int32_t t = 0; t < len && r == 0 && clear() && ctx->bkc[i] != KVR_BK_FR; ++t) {
      const int32_t q = cols[t];
      if (!work->islinear[q] || work->varnz[q] != 1 || inpat[q]) continue;
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[q] != KVR_BK_FX);
      const double a = vals[t];
      if (a == 0) continue;
      const int32_t bq = ctx->bkx[q];
      const bool ql = prslv_haslower(bq), qu = prslv_hasupper(bq);
      // V is the lower and W the upper bound that the row implies on x_q.
      bool hV = false, hW = false;
      double V = 0, W = 0;
      if (a < 0) {
        // Takes q's own term back out of the extreme activity. That works when no term is
        // infinite, or when the only infinite one is q's own; otherwise nothing follows.
        if (hSLo && ql && missMax == 0) hW = true, W = (SLo - maxS) / a + ctx->blx[q];
        else if (hSLo && !ql && missMax == 1) hW = true, W = (SLo - maxS) / a;
        if (hSUp && qu && missMin == 0) hV = true, V = (SUp - minS) / a + ctx->bux[q];
        else if (hSUp && !qu && missMin == 1) hV = true, V = (SUp - minS) / a;
      } else {
        // Example with a = 2, x in [0, 5], another singleton y in [0, 1] with entry 1, and SLo =
        // 6: maxS = 11, so V = (6 - 11) / 2 + 5 = 2.5, and the lower bound 0 of x is implied.
        if (hSLo && qu && missMax == 0) hV = true, V = (SLo - maxS) / a + ctx->bux[q];
        else if (hSLo && !qu && missMax == 1) hV = true, V = (SLo - maxS) / a;
        if (hSUp && ql && missMin == 0) hW = true, W = (SUp - minS) / a + ctx->blx[q];
        else if (hSUp && !ql && missMin == 1) hW = true, W = (SUp - minS) / a;
      }
      // Only an existing bound can be dropped, and only if the implied one is at least as tight
      // within tolx.
      const bool rellow = hV && ql && V >= ctx->blx[q] - tolx;
      const bool relupr = hW && qu && W <= ctx->bux[q] + tolx;
      if (!rellow && !relupr) continue;
      const spmat *acol = ctx->acol;
      const int64_t cb = acol->ptrb[q];
      const int32_t clen = static_cast<int32_t>(acol->ptre[q] - cb);
      // All the bounds q has are implied, so it is free in effect and can be substituted out
      // instead of just relaxed.
      const bool implfree = (bq == KVR_BK_LO && rellow) || (bq == KVR_BK_UP && relupr) ||
                            (bq == KVR_BK_RA && rellow && relupr);
      if (implfree) {
        // The row is fixed at the side the singleton's cost selects, and
        // the singleton goes out through it.
        const int32_t rk = ctx->bkc[i];
        if (rk != KVR_BK_FX) {
          // y is the row dual that makes the reduced cost of a free q zero. With cx = 4, a = 2 and
          // cc = 0, y = 2 and the lower side is chosen. Within tols of zero either side will do,
          // the lower one being tried first. If the row lacks the side wanted, it stays unfixed
          // and q is not eliminated.
          const double y = ctx->cx[q] / a + ctx->cc[i];
          if (y >= -param->tols && (rk == KVR_BK_LO || rk == KVR_BK_RA))
            r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 1);
          else if (y <= param->tols && (rk == KVR_BK_RA || rk == KVR_BK_UP))
            r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 0);
          if (r) break;
        }
        if (clear() && ctx->bkc[i] == KVR_BK_FX && work->islinear[q]) {
          bool done = false;
          r = eliminate(i, q, &done);
        }
      } else {
        const double oldl = ctx->blx[q], oldu = ctx->bux[q];
        int32_t blocked = 0;
        r = prlog_relaxvarbounds(param, ctx, sol, stats, work, q, clen, acol->sub + cb,
                                 acol->val + cb, rellow, relupr, &blocked);
        // A nonzero r also leaves the loop, through its condition. After a refusal the bounds
        // still stand, so the activity sums must not change.
        if (r || blocked || !clear()) continue;
        // Only a ranged variable with one implied side comes here, so one bound remains.
        sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[q] != KVR_BK_FR);
        // The dropped bound moves from the finite sum to the missing count. Without this, a later
        // singleton of the row could be relaxed on the strength of a bound that no longer exists,
        // and two bounds could each vanish because of the other.
        if (a < 0) {
          if (rellow) maxS -= a * oldl, missMax += 1;
          if (relupr) minS -= a * oldu, missMin += 1;
        } else {
          if (relupr) maxS -= a * oldu, missMax += 1;
          if (rellow) minS -= a * oldl, missMin += 1;
        }
      }
    }
  }
  return r;
}

}  // namespace

// Returns 0 or the code of the reduction that failed; 0 also covers a run that decided the problem
// status, so the caller has to look at prosta too.
int32_t dupcon_check(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                     prslv_stats *stats, prslv_work *work, spmat *acolt, stkbuf *stk) {
  sysenv *sys = ctx->sys;
  const char *name = "Checking for duplicate constraints";
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, name, &phase);
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DUPCON, &start);
  // Its last run found nothing and left the rows in pattern order; no
  // reduction since.
  const int64_t before = ctx->stknum;
  if (work->dupconidle == before) {
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPCON, &start);
    prlog_endphase(param, ctx, stats, name, 0, &phase);
    return 0;
  }
  const int32_t m = ctx->numcon, n = ctx->numvar;
  // At least one element is requested per array even for a problem without rows or columns.
  const uint64_t mm = std::max(m, 1), nn = std::max(n, 1);
  Pass p{param, ctx, sol, stats, work, acolt, m, n};
  p.inpat = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  p.cand = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  p.next = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  int32_t *mark = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  p.cnumsin = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * mm, 8));
  p.scale = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 8 * mm, 8));
  // Room for 3 m integers, and dwork below for 2 m doubles: these must match the lengths passed to
  // the partition calls.
  int32_t *q = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 12 * mm, 8));
  int32_t *heads = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, 4 * nn, 8));
  double *dwork = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, 16 * mm, 8));
  for (int32_t j = 0; j < n; ++j)
    p.inpat[j] = ctx->bkx[j] != KVR_BK_FX && (work->varnz[j] >= 2 || work->islinear[j] == 0);
  int32_t count = 0;
  bool anymarked = false;
  for (int32_t i = 0; i < m; ++i) {
    mark[i] = 0;
    p.cnumsin[i] = 0;
    // Nonlinear, free and empty rows are no candidates, so they can never join a class.
    if (!work->rowlinear[i] || ctx->bkc[i] == KVR_BK_FR || work->connz[i] == 0) continue;
    p.cand[count++] = i;
    // A row in index order has its pattern columns in order too.
    if (reduce_vecinorder(acolt, i)) continue;
    int32_t last = -1;
    for (int64_t t = acolt->ptrb[i]; t < acolt->ptre[i]; ++t) {
      const int32_t j = acolt->sub[t];
      if (!p.inpat[j]) continue;
      // Only the order of the pattern columns counts; a singleton out of place does not force a
      // rewrite of the row.
      if (j <= last) mark[i] = 1;
      last = j;
    }
    anymarked = anymarked || mark[i];
  }
  if (anymarked) {
    double t0 = 0;
    prslv_begintimer(ctx, param, stats, PRSLV_SLOT_DUPCONSORT, &t0);
    int64_t nnz = 0;
    // The marked rows are refilled from the column store, which is therefore cleaned first.
    reduce_cleanacol(ctx, 0, work->varnz, &nnz, stk);
    spmat_refillmarked(acolt, mark, ctx->acol);
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPCONSORT, &t0);
  }
  // When every class surely has one row there is nothing to walk (tested
  // unless the last partition had a class of two or more).
  const int32_t *mask =
      count > 0 && reduce_maskkeepsall(acolt, p.inpat, count, p.cand) ? nullptr : p.inpat;
  if (count > 0 && !work->rowpaired &&
      !spmat_hasparallel(acolt, mask, count, p.cand, p.next, 3 * int64_t(m), param->toldup, q,
                         dwork))
    count = 0;
  if (count > 0) {
    // The partition gets heads zeroed on each run, as the stack buffer is reused memory.
    std::fill_n(heads, n, 0);
    spmat_parallelclasses(acolt, mask, &count, p.cand, p.next, 3 * int64_t(m), param->toldup, q,
                          n, heads, 2 * int64_t(m), dwork);
    // The partition lists the classes of one row first.
    work->rowpaired = count > 0 && p.next[p.cand[count - 1]] != m;
  }
  int32_t r = 0;
  if (p.clear() && count > 0) {
    // The column singletons of each row, which only the classes' reductions
    // read.
    const spmat *acol = ctx->acol;
    for (int32_t j = 0; j < n; ++j) {
      if (!p.singleton(j)) continue;
      int32_t row = -1;
      // The column may still list rows that are gone, so the singleton's row is the one with a
      // nonzero count.
      for (int64_t t = acol->ptrb[j]; t < acol->ptre[j] && row < 0; ++t)
        if (work->connz[acol->sub[t]] != 0) row = acol->sub[t];
      sysenv_assert(sys, kSrc, __LINE__, row >= 0);
      p.cnumsin[row] += 1;
    }
    // Classes of two or more rows to the front, those with two simple members first.
    int32_t c = 0;
    // Packs the heads in place: v never exceeds k, so no unread head is overwritten. With classes
    // A (one row), B (no simple row) and C (two simple rows), cand becomes C, B with v = 2 and c =
    // 1.
    for (int32_t k = 0; k < count; ++k) {
      const int32_t head = p.cand[k];
      if (p.next[head] == m) continue;
      p.cand[p.v++] = head;
      int32_t nsimple = 0;
      for (int32_t i = head; i != m; i = p.next[i]) {
        p.scale[i] = 1.0;
        for (int64_t t = acolt->ptrb[i]; t < acolt->ptre[i]; ++t)
          if (p.inpat[acolt->sub[t]]) {
            p.scale[i] = acolt->val[t];
            break;
          }
        nsimple += p.simple(i);
      }
      if (nsimple > 1) std::swap(p.cand[p.v - 1], p.cand[c++]);
    }
    // One class with two simple rows is enough to send all v classes through stageone; a class
    // with fewer can still lose a simple row to a plain equality.
    if (c > 0)
      for (int32_t k = 0; k < p.v && r == 0 && p.clear(); ++k) r = p.stageone(p.cand[k]);
    // Runs after stageone so that rows already freed are skipped, and not at all when updatedual
    // is set.
    if (r == 0 && !param->updatedual)
      for (int32_t k = 0; k < p.v && r == 0 && p.clear(); ++k) r = p.stagetwo(p.cand[k]);
    // A class the reductions took down to one row will not come back by
    // itself: the next partition then goes with the cheap test.
    if (work->rowpaired) {
      work->rowpaired = 0;
      for (int32_t k = 0; k < p.v && !work->rowpaired; ++k) {
        int32_t live = 0;
        for (int32_t i = p.cand[k]; i != m && live < 2; i = p.next[i])
          live += ctx->bkc[i] != KVR_BK_FR;
        work->rowpaired = live >= 2;
      }
    }
  }
  // The buffer is a stack, so the pops run in exactly the reverse order of the pushes.
  stkbuf_popt(stk, kSrc, __LINE__, &dwork);
  stkbuf_popt(stk, kSrc, __LINE__, &heads);
  stkbuf_popt(stk, kSrc, __LINE__, &q);
  stkbuf_popt(stk, kSrc, __LINE__, &p.scale);
  stkbuf_popt(stk, kSrc, __LINE__, &p.cnumsin);
  stkbuf_popt(stk, kSrc, __LINE__, &mark);
  stkbuf_popt(stk, kSrc, __LINE__, &p.next);
  stkbuf_popt(stk, kSrc, __LINE__, &p.cand);
  stkbuf_popt(stk, kSrc, __LINE__, &p.inpat);
  // Remembers the reduction count only if this run ended normally and added nothing; otherwise -1
  // is stored, so that the early return above does not skip work that is still to be done.
  work->dupconidle = r == 0 && stats->prosta == 0 && ctx->stknum == before ? before : -1;
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_DUPCON, &start);
  prlog_endphase(param, ctx, stats, name, r, &phase);
  return r;
}
