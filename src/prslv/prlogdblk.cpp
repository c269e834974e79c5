/*
 * Takes the variables of a block of doubleton equalities out of the other rows they occur in,
 * folds their terms into the shared root column, and later reverses this on a solution. The
 * forward step obtains its work arrays and its stack record before it changes the problem, strips
 * the root from the row activities, gathers the new column in a dense array and counts the
 * surviving entries back in at the end. The new column is handed to the caller and not stored in a
 * matrix here. The undo reads the record by fixed offsets, so both layouts must change together.
 */
#include "prslv/prlogdblk.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogdblk";

int32_t prlog_simpdoubletonblock(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                                 prslv_stats *stats, prslv_work *work, int32_t root, int32_t nb,
                                 const int32_t *rows, const int32_t *vars, const int32_t *lens,
                                 const int32_t *colrows, const double *colvals, int32_t rootlen,
                                 const int32_t *rootrows, const double *rootvals,
                                 int32_t *newlen, int32_t *newrows, double *newvals,
                                 int32_t *ntouched, int32_t *touched) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  *newlen = *ntouched = 0;
  // No carried solution is adjusted below, so this must not run while one is being kept up to
  // date.
  sysenv_assert(sys, kSrc, __LINE__, !param->updateprimal && !param->updatedual);
  int64_t total = 0;
  for (int32_t l = 0; l < nb; ++l) total += lens[l];
  bufenv *buf = ctx->bufenv;
  const size_t words = sizeof(uint32_t) * static_cast<size_t>(bitvec_words(std::max(m, 1)));
  auto *tmark = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, words));
  auto *rmark = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, words));
  // Never cleared: dense[q] has meaning only once the bit of q in rmark is set.
  auto *dense = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(double) * std::max(m, 1)));
  auto giveback = [&] {
    for (void *p : {static_cast<void *>(tmark), static_cast<void *>(rmark), static_cast<void *>(dense)})
      if (p) bufenv_releasebuf(kSrc, __LINE__, buf, &p);
  };
  if (!tmark || !rmark || !dense) {
    giveback();
    return 1;
  }
  int32_t *I;
  double *D;
  // For nb = 2 with column lengths 3 and 2, total is 5 and the record takes 15 integers and 11
  // doubles; the assert after the fill checks that exactly this much was written.
  const int32_t r = prslv_push(ctx, param, stats, 37, total + 4 * int64_t(nb) + 2,
                               total + 3 * int64_t(nb), 0, 0, &I, &D);
  if (r) {
    giveback();
    return r;
  }
  prlog_printf(param, ctx, 5,
               "Simplify doubleton block. Number of constraints: %d. Root: %d. Varnz[root]: %d\n",
               nb, root + param->indexbase, work->varnz[root]);
  stats->numsimpdoubblocks += 1;
  int64_t pi = 0, pd = 0;
  I[pi++] = nb;
  for (int32_t l = 0; l < nb; ++l) I[pi++] = rows[l], I[pi++] = ctx->bkc[rows[l]];
  I[pi++] = root;
  for (int32_t l = 0; l < nb; ++l) I[pi++] = vars[l], I[pi++] = lens[l];
  for (int64_t e = 0; e < total; ++e) I[pi++] = colrows[e];
  // The block rows' bounds as each is used: a block row may be another's
  // row too and move before its turn.
  const int64_t bat = pd;
  pd += 2 * int64_t(nb);
  const int64_t qat = pd;
  pd += nb;
  for (int64_t e = 0; e < total; ++e) D[pd++] = colvals[e];
  sysenv_assert(sys, kSrc, __LINE__, pi == ctx->stknint && pd == ctx->stkndbl);

  bitvec_clearall(m, tmark);
  bitvec_clearall(m, rmark);
  int32_t nt = 0, nr = 0;
  auto touch = [&](int32_t q) {
    if (bitvec_test(tmark, q)) return;
    bitvec_setbit(tmark, q);
    touched[nt++] = q;
  };
  const int32_t rk = ctx->bkx[root];
  const double rl = ctx->blx[root], ru = ctx->bux[root];
  // The root leaves every row that is not free first, in count and in activity. The closing loop
  // counts it back only where a coefficient survives.
  for (int32_t t = 0; t < rootlen; ++t) {
    const int32_t q = rootrows[t];
    if (ctx->bkc[q] == KVR_BK_FR) continue;
    sysenv_assert(sys, kSrc, __LINE__, work->connz[q] > 0 && work->connz[q] <= ctx->numvar);
    touch(q);
    work->connz[q] -= 1;
    checkpro_removeactivity(ctx, work, q, root, rk, rl, ru, rootvals[t]);
    bitvec_setbit(rmark, q);
    newrows[nr++] = q;
    dense[q] = rootvals[t];
  }
  const double tolaij = param->tolaij;
  int64_t e = 0;
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t L = rows[l], M = vars[l];
    sysenv_assert(sys, kSrc, __LINE__, colrows[e] == L && bitvec_test(rmark, L));
    // Q comes from dense and not from the input column, so it includes what earlier block rows did
    // to this row.
    const double rhs = (ctx->blc[L] + ctx->buc[L]) * 0.5, Q = dense[L], O = colvals[e];
    D[bat + 2 * l] = ctx->blc[L];
    D[bat + 2 * l + 1] = ctx->buc[L];
    touch(L);
    D[qat + l] = Q;
    for (int64_t k = e + 1; k < e + lens[l]; ++k) {
      const int32_t s = colrows[k];
      const double a = colvals[k];
      touch(s);
      work->connz[s] -= 1;
      // Reaches 1 when only the block row is left, which makes the variable a column singleton
      // worth another look.
      if (--work->varnz[M] == 1) prslv_queuevar(work->queue, M);
      checkpro_removeactivity(ctx, work, s, M, ctx->bkx[M], ctx->blx[M], ctx->bux[M], a);
      // Row s loses a x_M = a (rhs - Q x_root) / O: a constant leaves its
      // bounds (and its cost term the constant of the objective).
      const double h = a * rhs / O;
      // With a = 2, rhs = 6, O = 3 and Q = 1, the term a x_M equals 4 - (2/3) x_root: the bounds
      // that exist drop by 4, and a root entry of 1 becomes 1/3.
      if (prslv_haslower(ctx->bkc[s])) ctx->blc[s] -= h;
      if (prslv_hasupper(ctx->bkc[s])) ctx->buc[s] -= h;
      ctx->cfix += ctx->cc[s] * h;
      if (!bitvec_test(rmark, s)) {
        bitvec_setbit(rmark, s);
        newrows[nr++] = s;
        dense[s] = 0;
      }
      // A result that is tiny against the old entry or against tolaij counts as cancellation. It
      // is stored as an exact zero, which the closing loop recognises with a plain comparison.
      const double old = dense[s], v = old - a * Q / O;
      dense[s] = std::fabs(v) > std::max(std::fabs(old) * param->elimtolzero, tolaij) ? v : 0.0;
    }
    e += lens[l];
  }
  int32_t kept = 0;
  for (int32_t t = 0; t < nr; ++t) {
    const int32_t q = newrows[t];
    if (!bitvec_test(tmark, q)) sysenv_fatal(sys, kSrc, __LINE__, "k: %d q: %d\n", t, q);
    bitvec_clearbit(rmark, q);
    if (dense[q] == 0) continue;
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, rl, ru,
                         dense[q], q, rk);
    work->connz[q] += 1;
    // kept never runs ahead of t, so the list can be compacted in place.
    newrows[kept] = q;
    newvals[kept] = dense[q];
    ++kept;
  }
  // Rows in which the root cancelled are queued too, since their counts, bounds or activities have
  // moved.
  for (int32_t t = 0; t < nt; ++t) {
    bitvec_clearbit(tmark, touched[t]);
    prslv_queuecon(work->queue, touched[t]);
  }
  work->varnz[root] = kept;
  *newlen = kept;
  *ntouched = nt;
  prslv_commit(ctx, param, stats, &I, &D);
  giveback();
  return 0;
}

int32_t postsolv_simpdoubletonblock(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t nb = I[0];
  // Skips nb, the row and key pairs, and the root.
  const int32_t *pairs = I + 1 + 2 * nb + 1;  // per block variable: M, D
  const int32_t *crow = pairs + 2 * nb;
  int64_t total = 0;
  for (int32_t l = 0; l < nb; ++l) total += pairs[2 * l + 1];
  // 3 * nb skips two bounds and one Q for each block row.
  const double *bounds = D, *cval = D + 3 * nb;
  // Column starts: the undo runs the block rows backwards.
  int64_t e = total;
  for (int32_t l = nb - 1; l >= 0; --l) {
    const int32_t L = I[1 + 2 * l], len = pairs[2 * l + 1];
    e -= len;
    const double O = cval[e], rhs = (bounds[2 * l] + bounds[2 * l + 1]) * 0.5;
    double sigma = 0;
    for (int64_t k = e + 1; k < e + len; ++k) {
      const int32_t s = crow[k];
      const double a = cval[k], g = a * rhs / O;
      // The activity is in the scaled units of the solution and the bounds are in the problem's
      // own, so only the first takes primalscale.
      f->xc[s] += g * f->primalscale;
      if (prslv_haslower(f->pbkc[s])) f->pblc[s] += g;
      if (prslv_hasupper(f->pbkc[s])) f->pbuc[s] += g;
      sigma += f->y[s] * a;
    }
    // Restoring the entries a would change the reduced cost of x_M by -sigma. Lowering y_L by
    // sigma / O cancels that, and the root's reduced cost stays put as well.
    f->y[L] -= sigma / O;
    const double u = f->y[L] + f->pcc[L] * f->dualscale;
    // An equality row's dual may have either sign; its positive part belongs to the lower bound
    // and its negative part to the upper.
    f->slc[L] = std::max(u, 0.0);
    f->suc[L] = std::max(-u, 0.0);
  }
  sysenv_assert(sys, kSrc, __LINE__, e == 0);
  return 0;
}
