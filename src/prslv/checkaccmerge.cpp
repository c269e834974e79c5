/*
 * Rotates tail members of quadratic and power cones among themselves, so that a shared row, a
 * shared variable or a cost stays with one member of a group. After setup() takes the scratch,
 * each active mergeable ACC passes through tails(), which runs three steps in a fixed order: free
 * members sharing a row, members tied to one variable by equality doubletons, then free members in
 * no row. The first step passes the members it empties to the last one through the empty array.
 * The matrix is held by columns in acol and by rows in acolt, and after a logged rotation both
 * copies are edited to match.
 */
#include "prslv/checkaccmerge.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "optimize/afcoco.h"
#include "prslv/checkcon.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prlogaccnrm.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/checkaccmerge";

namespace {

// These cones depend on their tail only through its Euclidean norm, so rotating tail members among
// themselves keeps every point in or out of the cone. All three steps rest on this.
bool mergeable(uint32_t type) {
  return type == AFCOCO_TYPE_QUAD || type == AFCOCO_TYPE_RQUAD || type == AFCOCO_TYPE_PPOW ||
         type == AFCOCO_TYPE_DPOW;
}

// The sweep over the ACCs, with its scratch (arrays of the largest mergeable
// ACC's dimension; the bit set over the variables is taken when first needed).
struct Merge {
  const prslv_param *param = nullptr;
  prslv_ctx *ctx = nullptr;
  prslv_sol *sol = nullptr;
  prslv_stats *stats = nullptr;
  prslv_work *work = nullptr;
  spmat *acolt = nullptr;
  prslv_access access{};
  int64_t cap = 0;
  int32_t *ibuf = nullptr;
  double *dbuf = nullptr;
  // Comes from bufenv2, unlike the other scratch. All bits are clear between groups, because
  // shared_row clears the ones it set.
  uint32_t *marks = nullptr;
  // Views into ibuf and dbuf.
  int32_t *pos = nullptr, *con = nullptr, *order = nullptr, *shared = nullptr, *empty = nullptr;
  // The run arrays hold one group and are overwritten by the next, while pos, con, shared, coef
  // and scoef hold the candidates of a whole step.
  int32_t *runpos = nullptr, *runrows = nullptr, *runvars = nullptr, *sorted = nullptr;
  double *coef = nullptr, *scoef = nullptr, *ratio = nullptr, *runav = nullptr, *runaj = nullptr;

  bool decided() const { return stats->prosta != 0; }
  int32_t varof(int64_t k, int32_t t) const {
    return static_cast<int32_t>(afcoco_getidx(ctx->afcoco, k)[t]);
  }
  int32_t setup();
  void release();
  int32_t shared_row(int64_t k, int32_t ns, int32_t *ne);
  int32_t shared_variable(int64_t k, int32_t h, int32_t n);
  int32_t empty_members(int64_t k, int32_t ne);
  int32_t tails(int64_t k);
  int32_t singletonrow(int32_t i);
  template <class F>
  int32_t groups(int32_t cnt, const int32_t *key, F run);
  void setentry(spmat *sp, int32_t vec, int32_t idx, double v);
};

int32_t Merge::setup() {
  const afcoco *acc = ctx->afcoco;
  for (int64_t k = 0; k < acc->num; ++k)
    if (afcoco_isactive(acc, k) && mergeable(acc->type[k])) cap = std::max(cap, acc->n[k]);
  // No mergeable ACC: no buffer is taken, and the caller skips its sweep because cap is 0.
  if (cap == 0) return 0;
  const size_t c = static_cast<size_t>(cap);
  // One block holds nine views of cap entries each: with cap = 4 it has 36 integers and order
  // starts at 8. If only one of the two blocks is had, release() still returns it.
  ibuf = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 9 * c * sizeof(int32_t)));
  dbuf = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, 5 * c * sizeof(double)));
  if (!ibuf || !dbuf) return 1;
  pos = ibuf, con = ibuf + c, order = ibuf + 2 * c, shared = ibuf + 3 * c, empty = ibuf + 4 * c;
  runpos = ibuf + 5 * c, runrows = ibuf + 6 * c, runvars = ibuf + 7 * c, sorted = ibuf + 8 * c;
  coef = dbuf, scoef = dbuf + c, ratio = dbuf + 2 * c, runav = dbuf + 3 * c, runaj = dbuf + 4 * c;
  access = prslv_access{ctx->sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, ctx->acol, acolt};
  return 0;
}

void Merge::release() {
  if (ibuf) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&ibuf));
  if (dbuf) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&dbuf));
  if (marks) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv2, reinterpret_cast<void **>(&marks));
}

// Entry idx of vector vec becomes v (it must be there).
void Merge::setentry(spmat *sp, int32_t vec, int32_t idx, double v) {
  for (int64_t p = sp->ptrb[vec]; p < sp->ptre[vec]; ++p)
    if (sp->sub[p] == idx) {
      sp->val[p] = v;
      return;
    }
  sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
}

// Row i with one live entry becomes a bound on its variable.
int32_t Merge::singletonrow(int32_t i) {
  int32_t j = -1;
  double a = 0;
  checkcon_findsingleton(ctx, acolt, i, &j, &a);
  // A coefficient this small would give a meaningless bound when divided by, so the row stays as
  // it is.
  if (std::fabs(a) <= param->tolaij) return 0;
  const spmat *acol = ctx->acol;
  const int64_t b = acol->ptrb[j];
  return prlog_singletonrow(param, ctx, sol, stats, work, i, j,
                            static_cast<int32_t>(acol->ptre[j] - b), acol->sub + b, acol->val + b);
}

// Sorts the first cnt candidates by key, then position, into order and
// calls run(b, g) on every group of g >= 2 with one key starting at order[b];
// a nonzero answer ends the walk (-1: stop without a fault).
template <class F>
int32_t Merge::groups(int32_t cnt, const int32_t *key, F run) {
  // order holds candidate numbers, not positions in the ACC. Keys 7, 3, 7 with rising positions
  // give the order 1, 0, 2 and a single call run(1, 2).
  for (int32_t t = 0; t < cnt; ++t) order[t] = t;
  // std::sort is not stable, so the tie on position is what makes the order within a group
  // reproducible.
  std::sort(order, order + cnt, [&](int32_t x, int32_t y) {
    return key[x] != key[y] ? key[x] < key[y] : pos[x] < pos[y];
  });
  for (int32_t b = 0, e; b < cnt; b = e) {
    for (e = b + 1; e < cnt && key[order[e]] == key[order[b]]; ++e) {}
    const int32_t r = e - b >= 2 ? run(b, e - b) : 0;
    // The stop answer -1 becomes 0 here, so a caller has to look at decided() as well as at the
    // result.
    if (r) return r < 0 ? 0 : r;
  }
  return 0;
}

// Free singleton members sharing a row: one of them carries the group in
// the row, the others leave it and join the empty members (ne of them).
int32_t Merge::shared_row(int64_t k, int32_t ns, int32_t *ne) {
  sysenv *sys = ctx->sys;
  spmat *acol = ctx->acol;
  return groups(ns, con, [&](int32_t b, int32_t g) -> int32_t {
    const int32_t i = con[order[b]];
    int32_t *gp = runpos;
    double *ga = runav;
    int32_t piv = 0;
    for (int32_t t = 0; t < g; ++t) {
      gp[t] = pos[order[b + t]];
      ga[t] = coef[order[b + t]];
      sysenv_assert(sys, kSrc, __LINE__, std::fabs(ga[t]) >= param->tolaij);
      // Taking the largest coefficient as pivot keeps every ratio within -1 and 1; on a tie the
      // earlier member stays.
      if (std::fabs(ga[t]) > std::fabs(ga[piv])) piv = t;
    }
    std::swap(gp[0], gp[piv]);
    std::swap(ga[0], ga[piv]);
    // Coefficients 4 and 3 give the ratio 0.75. A rotation gathers them into one coefficient of
    // size 5, which is 1.25 times the pivot's 4.
    for (int32_t t = 1; t < g; ++t) ratio[t - 1] = ga[t] / ga[0];
    if (!marks) {
      const size_t words = static_cast<size_t>(bitvec_words(std::max(ctx->numvar, 1)));
      marks = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv2, words * sizeof(uint32_t)));
      if (!marks) return 1;
      std::fill_n(marks, words, 0u);
    }
    double factor = 1;
    const int32_t r = prlog_accdupvars(param, ctx, sol, stats, work, k, gp[0], g - 1, gp + 1, ratio, &factor);
    if (r) return r;
    if (decided()) return -1;
    sysenv_assert(sys, kSrc, __LINE__, std::isfinite(factor) && factor >= 1);
    for (int32_t t = 1; t < g; ++t) {
      const int32_t v = varof(k, gp[t]);
      // The live count must already be zero from the logged reduction; only the stored column is
      // emptied here. The member is now free and in no row, so it may still pass its cost on in
      // empty_members.
      spmat_shrinkvec(acol, v, 0);
      sysenv_assert(sys, kSrc, __LINE__, work->varnz[v] == 0);
      bitvec_setbit(marks, v);
      empty[(*ne)++] = gp[t];
    }
    const int32_t v0 = varof(k, gp[0]);
    for (int64_t p = acol->ptrb[v0]; p < acol->ptre[v0]; ++p) acol->val[p] *= factor;
    // Row i without the merged members, the carrier scaled.
    const int64_t rb = acolt->ptrb[i], re = acolt->ptre[i];
    // The row is compacted in place, which works because the write index q never overtakes the
    // read index p.
    int64_t q = rb;
    for (int64_t p = rb; p < re; ++p) {
      const int32_t j = acolt->sub[p];
      if (bitvec_test(marks, j)) continue;
      acolt->sub[q] = j;
      acolt->val[q] = j == v0 ? acolt->val[p] * factor : acolt->val[p];
      ++q;
    }
    const int32_t len = static_cast<int32_t>(q - rb);
    // Exactly the g - 1 merged members must have gone. The stored length may exceed connz, which
    // does not count every stored entry.
    sysenv_assert(sys, kSrc, __LINE__, len >= work->connz[i] && re - q == g - 1);
    spmat_shrinkvec(acolt, i, len);
    // Clearing just these bits avoids wiping the whole set for each group.
    for (int32_t t = 1; t < g; ++t) bitvec_clearbit(marks, varof(k, gp[t]));
    return 0;
  });
}

// Members in equality doubletons with one shared variable s: the bounds of
// the members move onto s, the members rotate so that only the first still
// depends on s, and the rows of the others become bounds.
int32_t Merge::shared_variable(int64_t k, int32_t h, int32_t n) {
  sysenv *sys = ctx->sys;
  spmat *acol = ctx->acol;
  int32_t np = 0;
  for (int32_t t = h; t < n; ++t) {
    const int32_t j = varof(k, t);
    if (work->accnz[j] != 1 || work->varnz[j] != 1 || ctx->bkx[j] == KVR_BK_FX) continue;
    int32_t i = -1;
    double a = 0;
    prslv_getcolfirst(ctx, j, &i, &a);
    // Row i must be a linear equality with two live entries, so that it ties the member to exactly
    // one other variable.
    if (work->connz[i] != 2 || !work->rowlinear[i] || ctx->bkc[i] != KVR_BK_FX) continue;
    int32_t s = -1;
    // Fixed variables may still be stored in the row, so s is the first entry that is neither j
    // nor fixed.
    for (int64_t p = acolt->ptrb[i]; p < acolt->ptre[i] && s < 0; ++p) {
      const int32_t q = acolt->sub[p];
      if (q != j && ctx->bkx[q] != KVR_BK_FX) s = q, scoef[np] = acolt->val[p];
    }
    sysenv_assert(sys, kSrc, __LINE__, s >= 0);
    pos[np] = t, con[np] = i, shared[np] = s, coef[np] = a;
    ++np;
  }
  if (np < 2) return 0;
  return groups(np, shared, [&](int32_t b, int32_t g) -> int32_t {
    const int32_t s = shared[order[b]];
    int32_t bounded = 0;
    for (int32_t t = 0; t < g; ++t) {
      const int32_t o = order[b + t];
      runpos[t] = pos[o], runrows[t] = con[o], runvars[t] = varof(k, pos[o]);
      runav[t] = coef[o], runaj[t] = scoef[o];
      bounded += ctx->bkx[runvars[t]] != KVR_BK_FR;
    }
    if (bounded > 0) {
      // Moving the bounds has no undo on a basis; members of exponential
      // and power cones take no bounds over.
      if ((sol && sol->hasbas) || (work->keepfree && work->keepfree[s])) return 0;
      const int32_t r = prlog_normdoubletons(param, ctx, sol, stats, work, s, g, runrows, runvars,
                                             runav, runaj, &access, checkpro_getrowcol);
      if (r) return r;
    }
    if (decided()) return -1;
    // With s fixed there is no shared variable left to rotate away. Returning 0 skips this group
    // only, where -1 would end the walk.
    if (ctx->bkx[s] == KVR_BK_FX) return 0;
    sysenv_assert(sys, kSrc, __LINE__, work->connz[runrows[0]] == 2 && ctx->bkc[runrows[0]] == KVR_BK_FX);
    double v = 0;
    // With member coefficients of 1 and coefficients 3 and 4 of s in two rows, the rotation leaves
    // s with a coefficient of size 5 in the first row and none in the second. v receives the
    // coefficient for the first row and may be 0.
    const int32_t r = prlog_accnrm2doubleton(param, ctx, sol, stats, work, k, s, g, runrows,
                                             runpos, runav, runaj, &v);
    if (r) return r;
    // The entries: 1 for each member; s keeps v in the first row only.
    for (int32_t t = 0; t < g; ++t) {
      const int32_t i = runrows[t], z = runvars[t];
      setentry(acol, z, i, 1.0);
      setentry(acolt, i, z, 1.0);
      const int64_t rb = acolt->ptrb[i], re = acolt->ptre[i];
      int64_t q = rb;
      for (int64_t p = rb; p < re; ++p) {
        // Rows after the first always lose s; the first loses it only when v is 0, as a stored
        // zero would pass for a live entry.
        if (acolt->sub[p] == s && (t > 0 || v == 0)) continue;
        acolt->sub[q] = acolt->sub[p];
        acolt->val[q] = acolt->sub[p] == s ? v : acolt->val[p];
        ++q;
      }
      sysenv_assert(sys, kSrc, __LINE__, re - q == (t > 0 || v == 0 ? 1 : 0));
      spmat_shrinkvec(acolt, i, static_cast<int32_t>(q - rb));
    }
    // Column s loses the rows it left; sorted rows for the look-up.
    std::copy_n(runrows + 1, g - 1, sorted);
    std::sort(sorted, sorted + g - 1);
    const int32_t first = runrows[0];
    const int64_t cb = acol->ptrb[s], ce = acol->ptre[s];
    int64_t q = cb;
    for (int64_t p = cb; p < ce; ++p) {
      const int32_t i = acol->sub[p];
      // Column s must drop the same entries as the rows did above, or the two copies of the matrix
      // would disagree.
      if (std::binary_search(sorted, sorted + g - 1, i) || (i == first && v == 0)) continue;
      acol->sub[q] = i;
      acol->val[q] = i == first ? v : acol->val[p];
      ++q;
    }
    sysenv_assert(sys, kSrc, __LINE__, q - cb >= work->varnz[s]);
    spmat_shrinkvec(acol, s, static_cast<int32_t>(q - cb));
    for (int32_t t = 1; t < g; ++t)
      sysenv_assert(sys, kSrc, __LINE__, work->connz[runrows[t]] == 1);
    // The walk includes the first row, which can also be down to one entry when v is 0. The state
    // of each row is read afresh, just before it is turned into a bound.
    for (int32_t t = 0; t < g; ++t) {
      const int32_t i = runrows[t];
      if (ctx->bkc[i] == KVR_BK_FR || work->connz[i] != 1 || !work->rowlinear[i]) continue;
      const int32_t rr = singletonrow(i);
      if (rr) return rr;
      if (decided()) return -1;
    }
    return 0;
  });
}

// Free members in no row whose costs are not negligible: the costs rotate
// onto the largest, the others keep none.
int32_t Merge::empty_members(int64_t k, int32_t ne) {
  if (ne < 2) return 0;
  const double tols = param->tols, small = tols * std::sqrt(tols);
  int32_t piv = 0;
  for (int32_t t = 1; t < ne; ++t)
    if (std::fabs(ctx->cx[varof(k, empty[t])]) > std::fabs(ctx->cx[varof(k, empty[piv])])) piv = t;
  const double cp = ctx->cx[varof(k, empty[piv])];
  // Written as a negated comparison so that a NaN cost also ends the step.
  if (!(std::fabs(cp) > small)) return 0;
  int32_t a = 0;
  for (int32_t t = 0; t < ne; ++t) {
    const double c = ctx->cx[varof(k, empty[t])];
    // Costs 4, 3 and 0 make the first member the pivot, give the second the ratio 0.75 and leave
    // the third out.
    if (t == piv || !(std::fabs(c) > small)) continue;
    runpos[a] = empty[t];
    ratio[a++] = c / cp;
  }
  if (a == 0) return 0;
  double factor = 1;
  const int32_t r = prlog_accdupvars(param, ctx, sol, stats, work, k, empty[piv], a, runpos, ratio, &factor);
  if (r || decided()) return r;
  // Cleared only after the reduction went through, as the ratios were taken from these costs.
  for (int32_t t = 0; t < a; ++t) ctx->cx[varof(k, runpos[t])] = 0;
  return 0;
}

int32_t Merge::tails(int64_t k) {
  afcoco *acc = ctx->afcoco;
  const int32_t n = static_cast<int32_t>(acc->n[k]);
  const int32_t h = static_cast<int32_t>(reduce_accsize(ctx, k));
  int32_t ns = 0, ne = 0;
  // Starts behind the heads, since they do not enter the cone through the norm and cannot join a
  // rotation.
  for (int32_t t = h; t < n; ++t) {
    const int32_t j = varof(k, t);
    if (ctx->bkx[j] != KVR_BK_FR || work->accnz[j] != 1) continue;
    if (work->varnz[j] == 1) {
      int32_t i = -1;
      double a = 0;
      prslv_getcolfirst(ctx, j, &i, &a);
      pos[ns] = t, con[ns] = i, coef[ns] = a;
      ++ns;
    } else if (work->varnz[j] == 0 && ctx->cx[j] != 0) {
      empty[ne++] = t;
    }
  }
  // Has to run before empty_members, because it can raise ne. Each position enters empty at most
  // once, so cap entries suffice.
  int32_t r = ns >= 2 ? shared_row(k, ns, &ne) : 0;
  if (r || decided()) return r;
  // Collects its candidates anew, overwriting pos, con and coef, so the row groups must be
  // finished by now.
  r = shared_variable(k, h, n);
  if (r || decided()) return r;
  return empty_members(k, ne);
}

}  // namespace

int32_t checkpro_mergeacctails(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                               prslv_stats *stats, prslv_work *work, spmat *acolt) {
  afcoco *acc = ctx->afcoco;
  if (!acc || stats->prosta != 0 || param->updateprimal || param->updatedual) return 0;
  Merge mg;
  mg.param = param, mg.ctx = ctx, mg.sol = sol, mg.stats = stats, mg.work = work, mg.acolt = acolt;
  int32_t r = mg.setup();
  for (int64_t k = 0; k < acc->num && r == 0 && mg.cap > 0 && !mg.decided(); ++k)
    if (afcoco_isactive(acc, k) && mergeable(acc->type[k])) r = mg.tails(k);
  // Reached after a failed setup or a failed reduction too, so the scratch is returned on every
  // path that took any.
  mg.release();
  return r;
}
