/*
 * Two presolve reductions and their undo steps work on the model held in the context. The first
 * uses a block of two-variable equalities sharing a root variable to substitute out the other
 * variable of each row; the second settles a row whose variables occur nowhere else by solving it
 * as a small problem of its own. Each pushes a record of the old data before it alters the model,
 * commits it afterwards, and then adjusts a supplied solution if updates are enabled. The
 * postsolve functions read the same record layout, so the offsets on both sides must change
 * together. The one-row solver is reached through a replaceable function pointer.
 */
#include "prslv/prlogdbl.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogdbl";

namespace {

// Zero agrees with either sign, so samesign(0, -3) is true.
bool samesign(double a, double b) { return std::min(a, b) >= 0 || std::max(a, b) <= 0; }

// A null solution is accepted and means there is nothing to update.
bool updating(const prslv_param *param, const prslv_sol *sol) {
  return (param->updateprimal || param->updatedual) && sol && sol->hassol;
}

// Two present bounds give a range key even when they are equal; the fixed key is never returned.
int32_t keyof(bool lo, bool up) {
  return lo && up ? KVR_BK_RA : lo ? KVR_BK_LO : up ? KVR_BK_UP : KVR_BK_FR;
}

}  // namespace

// ---------------------------------------------------------------- doubleton blocks

int32_t prlog_elimdoubletonblock(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                 prslv_stats *stats, prslv_work *work, int32_t root,
                                 prslv_dblock *b) {
  // Each block row reads Q x_root + O x_M = rhs, so x_M = (rhs - Q x_root) / O is put into the
  // objective and into the other rows of M. The root's new column is built in rootvals, rootrows
  // and rootmask, and is left there, without the cancelled rows, for the caller.
  sysenv *sys = ctx->sys;
  const int32_t nb = b->n, nvar = ctx->numvar;
  b->rootlen = 0;
  b->numvanished = 0;
  int64_t S = 0;
  // The counting pass gives S, the total length of the block columns, because the record needs its
  // size before it can be pushed.
  for (int32_t l = 0; l < nb; ++l) {
    int32_t count = 0;
    b->colfn(b->acc, 0, b->vars[l], &count, nullptr, nullptr);
    S += count;
  }
  int32_t *ints;
  double *dbls;
  // The push comes before any change to the model, so a failure returns with the context data as
  // it was.
  int32_t r = prslv_push(ctx, param, stats, 35, S + 5 * int64_t(nb) + 5, S + 8 * int64_t(nb) + 3,
                         0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 5,
               "Eliminate doubleton block. Number of constraints: %d. Root: %d. varnz[root]: %d "
               "linear root: %d\n",
               nb, root, work->varnz[root], b->linear ? 1 : 0);
  stats->numsimpdoubblocks += 1;
  stats->numdoubcon += nb;

  // The record: counts and keys first, the columns of the block variables
  // (own row first) at the end.
  int32_t *rowpart = ints + 3, *varpart = ints + 3 + 2 * nb + 2, *colrows = varpart + 3 * nb;
  double *Qpart = dbls + 3 * nb + 3, *rhspart = Qpart + nb, *dvar = rhspart + nb,
         *colvals = dvar + 3 * nb;
  ints[0] = nb;
  // nvar stands for "no source" and is no valid variable index. The real bound sources are known
  // only after the block loop and are written then.
  ints[1] = ints[2] = nvar;
  ints[3 + 2 * nb] = root;
  ints[4 + 2 * nb] = ctx->bkx[root];
  dbls[3 * nb] = ctx->cx[root];
  dbls[3 * nb + 1] = ctx->blx[root];
  dbls[3 * nb + 2] = ctx->bux[root];
  int64_t pos = 0;
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t L = b->rows[l], M = b->vars[l];
    rowpart[2 * l] = L;
    rowpart[2 * l + 1] = ctx->bkc[L];
    dbls[3 * l] = ctx->cc[L];
    dbls[3 * l + 1] = ctx->blc[L];
    dbls[3 * l + 2] = ctx->buc[L];
    int32_t count = 0;
    b->colfn(b->acc, 0, M, &count, colrows + pos, colvals + pos);
    // Bringing the own row to the front lets later loops, here and in postsolve, read O at the
    // column's start and visit the remaining rows from offset 1.
    for (int32_t t = 0; t < count; ++t) {
      if (colrows[pos + t] != L) continue;
      std::swap(colrows[pos], colrows[pos + t]);
      std::swap(colvals[pos], colvals[pos + t]);
      break;
    }
    sysenv_assert(sys, kSrc, __LINE__, count > 0 && colrows[pos] == L);
    varpart[3 * l] = M;
    varpart[3 * l + 1] = ctx->bkx[M];
    varpart[3 * l + 2] = count;
    dvar[3 * l] = ctx->cx[M];
    dvar[3 * l + 1] = ctx->blx[M];
    dvar[3 * l + 2] = ctx->bux[M];
    pos += count;
  }
  sysenv_assert(sys, kSrc, __LINE__, pos == S);
  b->colfn(b->acc, 0, root, &b->rootlen, b->rootrows, nullptr);
  // Values of the root's column, scattered by row.
  {
    const spmat *acol = b->acc->acol;
    for (int64_t p = acol->ptrb[root]; p < acol->ptre[root]; ++p) {
      const int32_t s = acol->sub[p];
      if (ctx->bkc[s] == KVR_BK_FR) continue;
      b->rootvals[s] = acol->val[p];
    }
  }
  // The two masks differ: inlist marks rows already in rootrows, so none is added twice, while
  // rootmask marks rows whose coefficient is nonzero at the moment. A row that cancels stays
  // listed and may fill in again from a later block variable.
  for (int32_t t = 0; t < b->rootlen; ++t) {
    bitvec_setbit(b->rootmask, b->rootrows[t]);
    bitvec_setbit(b->inlist, b->rootrows[t]);
  }

  // The root's bounds start from its own.
  const int32_t bkr = ctx->bkx[root];
  // Copies of the old bounds are needed because the activity of each row must be reduced by
  // exactly what the root contributed under them.
  const double blr = ctx->blx[root], bur = ctx->bux[root];
  double lo = prslv_haslower(bkr) ? blr : -PRSLV_INF, up = prslv_hasupper(bkr) ? bur : PRSLV_INF;
  int32_t losrc = prslv_haslower(bkr) ? root : nvar, upsrc = prslv_hasupper(bkr) ? root : nvar;
  bool losame = false, upsame = false;
  // The root leaves all its rows here and comes back after the block loop with its final
  // coefficients and bounds.
  for (int32_t t = 0; t < b->rootlen; ++t) {
    const int32_t s = b->rootrows[t];
    sysenv_assert(sys, kSrc, __LINE__, work->connz[s] > 0 && work->connz[s] <= nvar);
    work->connz[s] -= 1;
    checkpro_removeactivity(ctx, work, s, root, bkr, blr, bur, b->rootvals[s]);
  }
  double cost = ctx->cx[root];
  pos = 0;
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t L = b->rows[l], M = b->vars[l], D = varpart[3 * l + 2];
    const double Q = b->rootvals[L], O = colvals[pos];
    // The midpoint serves as right-hand side, which equals both bounds when they agree.
    const double rhs = (ctx->blc[L] + ctx->buc[L]) * 0.5;
    const int32_t bkm = ctx->bkx[M];
    const double blm = ctx->blx[M], bum = ctx->bux[M], cxm = ctx->cx[M];
    work->varnz[M] = 0;
    Qpart[l] = Q;
    // With equal signs x_root falls as x_M rises, so an upper bound on M becomes a lower bound on
    // the root. For Q = 2, O = 1, rhs = 10 and x_M <= 4 the root gets x_root >= (10 - 4) / 2 = 3.
    // With opposite signs lower stays lower and upper stays upper.
    rhspart[l] = rhs;
    // x_root = (rhs - O x_M) / Q carries M's bounds over.
    const bool same = samesign(Q, O);
    // The comparison is strict, so on a tie the earlier source stays. Postsolve hands the root's
    // bound multiplier to this source, so value and source must be set together.
    auto lower = [&](double v) {
      if (losrc == nvar || v > lo) lo = v, losrc = M, losame = same;
    };
    auto upper = [&](double v) {
      if (upsrc == nvar || v < up) up = v, upsrc = M, upsame = same;
    };
    if (same) {
      if (prslv_hasupper(bkm)) lower((rhs - O * bum) / Q);
      if (prslv_haslower(bkm)) upper((rhs - O * blm) / Q);
    } else {
      if (prslv_hasupper(bkm)) upper((rhs - O * bum) / Q);
      if (prslv_haslower(bkm)) lower((rhs - O * blm) / Q);
    }
    // The row's activity is the constant rhs, so its cost becomes constant too. For rhs = 10, O =
    // 2, Q = 4 and a cost of 3 on M, x_M = 5 - 2 x_root adds 15 to the constant and takes 6 off
    // the root's cost.
    ctx->cfix += rhs * ctx->cc[L] + cxm * rhs / O;
    cost -= cxm * Q / O;
    bitvec_clearbit(b->rootmask, L);
    b->rootvals[L] = 0;
    prlog_freecon(param, ctx, stats, work->connz, L, 0.0);
    for (int32_t t = 1; t < D; ++t) {
      const int32_t s = colrows[pos + t];
      const double a = colvals[pos + t];
      sysenv_assert(sys, kSrc, __LINE__, work->connz[s] > 0);
      work->connz[s] -= 1;
      checkpro_removeactivity(ctx, work, s, M, bkm, blm, bum, a);
      // In another row a x_M becomes g - (a Q / O) x_root. With a = 3, rhs = 10, O = 2 and Q = 4
      // the constant g is 15, so present bounds drop by 15 and the root's coefficient drops by 6.
      // The row's own cost applied to the full activity, hence the constant cc g.
      const double g = a * rhs / O;
      ctx->cfix += ctx->cc[s] * g;
      if (prslv_haslower(ctx->bkc[s])) ctx->blc[s] -= g;
      if (prslv_hasupper(ctx->bkc[s])) ctx->buc[s] -= g;
      // This is fill-in: the row did not hold the root before, so its value starts from zero.
      if (!bitvec_test(b->inlist, s)) {
        bitvec_setbit(b->inlist, s);
        b->rootrows[b->rootlen++] = s;
        b->rootvals[s] = 0;
      }
      // A result that is tiny relative to the old coefficient h, or within tolaij, counts as
      // cancelled. For fill-in h is 0 and only tolaij decides.
      const double h = b->rootvals[s], v = h - a * Q / O;
      if (std::fabs(v) > std::max(std::fabs(h) * param->elimtolzero, param->tolaij)) {
        b->rootvals[s] = v;
        bitvec_setbit(b->rootmask, s);
      } else {
        b->rootvals[s] = 0;
        bitvec_clearbit(b->rootmask, s);
      }
    }
    // Objective, rows and bounds of M have all moved to the root by now, so it can be fixed at 0
    // with cost 0 without changing the model.
    prlog_setvarfixed(param, ctx, stats, work->varnz, M, 0.0, 0.0);
    pos += D;
  }
  ints[1] = losrc;
  ints[2] = upsrc;
  const int32_t key = keyof(losrc != nvar, upsrc != nvar);
  int32_t kept = 0;
  // The list is compacted in place, which works because kept never exceeds t. The loop also clears
  // both masks for every listed row, leaving them ready for the next block.
  for (int32_t t = 0; t < b->rootlen; ++t) {
    const int32_t s = b->rootrows[t];
    bitvec_clearbit(b->inlist, s);
    if (ctx->bkc[s] != KVR_BK_FR) prslv_queuecon(work->queue, s);
    if (bitvec_test(b->rootmask, s)) {
      bitvec_clearbit(b->rootmask, s);
      // Coefficients and bounds are final only here, so the activity is added once with the merged
      // range rather than after each substitution.
      checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, lo, up,
                           b->rootvals[s], s, key);
      work->connz[s] += 1;
      b->rootrows[kept++] = s;
    } else {
      // Rows of the block are free by now and are not reported; the caller gets just the rows in
      // which the root's coefficient cancelled.
      if (ctx->bkc[s] != KVR_BK_FR && b->vanished) b->vanished[b->numvanished++] = s;
      b->rootvals[s] = 0;
    }
  }
  b->rootlen = kept;
  work->varnz[root] = kept;
  if (kept == 1) prslv_queuevar(work->queue, root);
  prlog_setvarbound(param, ctx, stats, root, key, cost, lo, up);
  prslv_commit(ctx, param, stats, &ints, &dbls);

  if (updating(param, sol)) {
    int32_t basic = sol->skx[root] == KVR_SK_BAS;
    for (int32_t l = 0; l < nb; ++l) basic += sol->skx[b->vars[l]] == KVR_SK_BAS;
    // The nb freed rows become basic below and take up nb basic places. If root and block
    // variables held no more than that, the root has to be nonbasic.
    if (basic <= nb) {
      // If the variable that supplied a root bound sits at the matching bound, the root sits at
      // the new one. With equal signs a source at its upper bound puts the root at its lower.
      int32_t c = 0;
      if (losrc != nvar && losrc != root &&
          sol->skx[losrc] == (losame ? KVR_SK_UPR : KVR_SK_LOW))
        c = KVR_SK_LOW;
      else if (upsrc != nvar && upsrc != root &&
               sol->skx[upsrc] == (upsame ? KVR_SK_LOW : KVR_SK_UPR))
        c = KVR_SK_UPR;
      if (c != 0) sol->skx[root] = c;
      else if (basic == nb && sol->skx[root] == KVR_SK_BAS) sol->skx[root] = KVR_SK_UNK;
    }
    pos = 0;
    for (int32_t l = 0; l < nb; ++l) {
      const int32_t L = b->rows[l], M = b->vars[l], D = varpart[3 * l + 2];
      const int32_t k = varpart[3 * l + 1];
      const double Q = Qpart[l], O = colvals[pos], ratio = Q / O;
      if (param->updateprimal)
        for (int32_t t = 1; t < D; ++t) sol->xc[colrows[pos + t]] -= colvals[pos + t] * rhspart[l] / O;
      // The root's reduced cost changes by -(slx - sux) of M times Q / O. Each part goes to the
      // side where it stays nonnegative: with ratio 2 and sux[M] = 3, slx[root] grows by 6; with
      // ratio -2, sux[root] grows by 6.
      if (param->updatedual && k != KVR_BK_FR) {
        if (samesign(Q, O)) {
          if (prslv_hasupper(k)) sol->slx[root] += sol->sux[M] * ratio;
          if (prslv_haslower(k)) sol->sux[root] += sol->slx[M] * ratio;
        } else {
          if (prslv_hasupper(k)) sol->sux[root] -= sol->sux[M] * ratio;
          if (prslv_haslower(k)) sol->slx[root] -= sol->slx[M] * ratio;
        }
      }
      sol->skc[L] = KVR_SK_BAS;
      sol->skx[M] = KVR_SK_FIX;
      if (param->updateprimal) sol->xc[L] = 0, sol->xx[M] = 0;
      if (param->updatedual) sol->slx[M] = sol->sux[M] = 0, sol->y[L] = sol->slc[L] = sol->suc[L] = 0;
      pos += D;
    }
  }
  return 0;
}

// Restores the block rows and bounds, computes each x_M from its row, and gives multipliers the
// root holds at a borrowed bound back to the variable it came from. The record holds unscaled
// data, so ps and ds are applied wherever it meets solution values.
int32_t postsolv_elimdoubletonblock(postsolv_frame *f, int32_t, const int32_t *I,
                                    const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t nb = I[0], losrc = I[1], upsrc = I[2];
  const int32_t *rowpart = I + 3, *varpart = I + 3 + 2 * nb + 2, *colrows = varpart + 3 * nb;
  const int32_t root = I[3 + 2 * nb];
  const double *Qpart = D + 3 * nb + 3, *rhspart = Qpart + nb, *dvar = rhspart + nb,
               *colvals = dvar + 3 * nb;
  const double ps = f->primalscale, ds = f->dualscale;
  const int32_t J = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t L = rowpart[2 * l];
    f->pbkc[L] = rowpart[2 * l + 1];
    f->pcc[L] = D[3 * l];
    f->pblc[L] = D[3 * l + 1];
    f->pbuc[L] = D[3 * l + 2];
    if (f->pbkc[L] != KVR_BK_FX) {
      sysenv_printf(sys, "i: %d cc: %e\n", L, f->pcc[L]);
      sysenv_fatal(sys, kSrc, __LINE__, "Block row %d is not an equality", L);
    }
    f->skc[L] = KVR_SK_FIX;
    f->xc[L] = rhspart[l] * ps;
    f->y[L] = f->slc[L] = f->suc[L] = 0;
  }
  f->pbkx[root] = I[4 + 2 * nb];
  f->pcx[root] = D[3 * nb];
  f->pblx[root] = D[3 * nb + 1];
  f->pbux[root] = D[3 * nb + 2];
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t M = varpart[3 * l];
    f->pbkx[M] = varpart[3 * l + 1];
    f->pcx[M] = dvar[3 * l];
    f->pblx[M] = dvar[3 * l + 1];
    f->pbux[M] = dvar[3 * l + 2];
  }
  // Starts of the columns, to walk the block backwards.
  int64_t end = 0;
  for (int32_t l = 0; l < nb; ++l) end += varpart[3 * l + 2];
  // Going backwards undoes the row bound shifts in the reverse order of presolve.
  for (int32_t l = nb - 1; l >= 0; --l) {
    const int32_t M = varpart[3 * l], len = varpart[3 * l + 2], bkm = varpart[3 * l + 1];
    const int64_t pos = end - len;
    end = pos;
    const int32_t L = rowpart[2 * l];
    const double C = Qpart[l], E = colvals[pos], rhs = rhspart[l];
    const bool same = samesign(C, E);
    // By default M is basic and the root keeps its status. If the root sits at a bound borrowed
    // from M, the two swap roles below, which leaves the number of basic variables unchanged.
    f->skx[M] = J;
    f->xx[M] = (rhs * ps - f->xx[root] * C) / E;
    f->slx[M] = f->sux[M] = 0;
    double t = 0;
    // The root's multiplier is carried over by E / C, and t corrects the row dual to match. For C
    // = 2, E = 1 and slx[root] = 4, sux[M] becomes 2 and t is 2; the root's multiplier then goes
    // to zero because its own bound is not the active one.
    if (M == losrc) {
      sysenv_assert(sys, kSrc, __LINE__, same ? prslv_hasupper(bkm) : prslv_haslower(bkm));
      if (f->skx[root] == KVR_SK_LOW) f->skx[root] = J, f->skx[M] = same ? KVR_SK_UPR : KVR_SK_LOW;
      if (same) f->sux[M] += f->slx[root] * E / C;
      else f->slx[M] -= f->slx[root] * E / C;
      t = f->slx[root] / C;
      f->slx[root] = 0;
    }
    if (M == upsrc) {
      sysenv_assert(sys, kSrc, __LINE__, same ? prslv_haslower(bkm) : prslv_hasupper(bkm));
      if (f->skx[root] == KVR_SK_UPR) f->skx[root] = J, f->skx[M] = same ? KVR_SK_LOW : KVR_SK_UPR;
      if (same) f->slx[M] += f->sux[root] * E / C;
      else f->sux[M] -= f->sux[root] * E / C;
      // Both ends of the root's range may come from the same variable, so this adds to t instead
      // of replacing it.
      t -= f->sux[root] / C;
      f->sux[root] = 0;
    }
    double sigma = 0;
    for (int32_t k = 1; k < len; ++k) {
      const int32_t s = colrows[pos + k];
      const double a = colvals[pos + k], g = a * rhs / E;
      f->xc[s] += g * ps;
      if (prslv_haslower(f->pbkc[s])) f->pblc[s] += g;
      if (prslv_hasupper(f->pbkc[s])) f->pbuc[s] += g;
      sigma += f->y[s] * a;
    }
    // This solves M's dual equation, cost = sigma + E y + slx - sux, for the dual of its own row.
    // The part (pcx ds - sigma) / E would leave M a zero reduced cost, and t accounts for the
    // multiplier it just received.
    f->y[L] = (f->pcx[M] * ds - sigma) / E + t;
  }
  for (int32_t l = 0; l < nb; ++l) {
    const int32_t L = rowpart[2 * l];
    // The row's cost plus its dual is split into nonnegative lower and upper multipliers; this
    // needs the final y from the loop above.
    const double u = f->pcc[L] * ds + f->y[L];
    f->slc[L] = std::max(u, 0.0);
    f->suc[L] = std::max(-u, 0.0);
  }
  return 0;
}

// ---------------------------------------------------------------- one-row subproblems

namespace {

// No one-row solver is built in yet: every row is left to the rest of the
// presolve.
void norowsolver(sysenv *, bufenv *, int32_t n, const double *, const double *, const double *,
                 double, double, double, const uint32_t *, const uint32_t *, int32_t *status,
                 double *y, double *dual, int32_t *basic, int32_t *xstatus) {
  *status = 2;
  std::fill_n(y, n, 0.0);
  std::fill_n(xstatus, n, 0);
  *dual = 0;
  *basic = 0;
}

// One pointer serves every call in the process. It is never null, as the setter puts the default
// in place of a null argument.
prlog_rowsolverfn g_rowsolver = norowsolver;

}  // namespace

// Returns the previous solver so that a caller can put it back later; null selects the default.
prlog_rowsolverfn prlog_setrowsolver(prlog_rowsolverfn fn) {
  const prlog_rowsolverfn old = g_rowsolver;
  g_rowsolver = fn ? fn : norowsolver;
  return old;
}

// Rewrites the row in y_t = a_t x_j, which makes every coefficient 1, and lets the installed
// solver find the best values. On success the variables are fixed at them and the row is freed.
// That is valid only because each variable occurs in this row alone, as the assertion on varnz
// checks.
int32_t prlog_rowsubproblem(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t i, int32_t q,
                            const int32_t *vars, const double *coefs) {
  sysenv *sys = ctx->sys;
  const int32_t bk = ctx->bkc[i];
  sysenv_assert(sys, kSrc, __LINE__, bk != KVR_BK_FR && q >= 1);
  const bool eq = bk == KVR_BK_FX;
  // An inequality gets one more column for its slack at index q.
  const int32_t N = eq ? q : q + 1;
  const int64_t words = std::max<int64_t>(bitvec_words(N), 1);
  bufenv *buf = ctx->bufenv;
  double *dd = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(double) * (4 * size_t(N) + 1)));
  uint32_t *masks = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(uint32_t) * 2 * size_t(words)));
  int32_t *xs = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, buf, sizeof(int32_t) * size_t(N)));
  // Gives back what was obtained.
  auto release = [&] {
    if (xs) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&xs));
    if (masks) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&masks));
    if (dd) bufenv_releasebuf(kSrc, __LINE__, buf, reinterpret_cast<void **>(&dd));
  };
  if (!dd || !masks || !xs) {
    release();
    return PRSLV_RES_NOSPACE;
  }
  double *cost = dd, *lower = dd + N, *upper = dd + 2 * N, *y = dd + 3 * N;
  uint32_t *lowmask = masks, *uprmask = masks + words;
  std::fill_n(masks, 2 * words, 0u);
  // y_t = a_t x_j: bounds scaled (and swapped for a negative a), cost per unit of y.
  for (int32_t t = 0; t < q; ++t) {
    const int32_t j = vars[t];
    const double a = coefs[t];
    const int32_t bkj = ctx->bkx[j];
    sysenv_assert(sys, kSrc, __LINE__, bkj != KVR_BK_FX && work->varnz[j] == 1);
    cost[t] = ctx->cx[j] / a;
    const bool hl = prslv_haslower(bkj), hu = prslv_hasupper(bkj);
    // Example: a = -2 with x in [1, 3] gives y in [-6, -2], so the upper bound of x sets the lower
    // bound of y. Entries of lower and upper count only where the mask bit is set; absent bounds
    // are scaled too but stay unmarked.
    if (a > 0) {
      lower[t] = a * ctx->blx[j], upper[t] = a * ctx->bux[j];
      if (hl) bitvec_setbit(lowmask, t);
      if (hu) bitvec_setbit(uprmask, t);
    } else {
      lower[t] = a * ctx->bux[j], upper[t] = a * ctx->blx[j];
      if (hu) bitvec_setbit(lowmask, t);
      if (hl) bitvec_setbit(uprmask, t);
    }
  }
  if (!eq) {
    // The slack s = -activity closes the row: sum y + s = 0.
    cost[q] = -ctx->cc[i];
    lower[q] = -ctx->buc[i], upper[q] = -ctx->blc[i];
    if (prslv_hasupper(bk)) bitvec_setbit(lowmask, q);
    if (prslv_haslower(bk)) bitvec_setbit(uprmask, q);
    if (bk == KVR_BK_RA)
      sysenv_assert(sys, kSrc, __LINE__, ctx->buc[i] >= ctx->blc[i] - param->tolx);
  }
  int32_t status = 2, basic = 0;
  double dual = 0;
  g_rowsolver(sys, buf, N, cost, lower, upper, param->tolx, param->tols, eq ? ctx->blc[i] : 0.0,
              lowmask, uprmask, &status, y, &dual, &basic, xs);
  int32_t r = 0;
  // The solver's verdict alone does not end in an infeasibility report. The activity bound must be
  // free of infinite contributions and miss the row bound by more than tolx; otherwise the row is
  // left as it is.
  if (status == 1) {
    release();
    if (prslv_hasupper(bk) && work->ncilax[i] == 0 && work->lax[i] > ctx->buc[i] + param->tolx)
      return prlog_rowinfeasible(param, ctx, sol, stats, work, 0, q, vars, coefs, i);
    if (prslv_haslower(bk) && work->nciuax[i] == 0 && work->uax[i] < ctx->blc[i] - param->tolx)
      return prlog_rowinfeasible(param, ctx, sol, stats, work, 1, q, vars, coefs, i);
    return 0;
  }
  if (status == 2 || status == 4) {
    release();
    return status == 4 ? PRSLV_RES_NOSPACE : 0;
  }
  sysenv_assert(sys, kSrc, __LINE__, status == 0);
  int32_t *ints;
  double *dbls;
  r = prslv_push(ctx, param, stats, 77, 3 * int64_t(q) + 4, 4 * int64_t(q) + 5, 0, 0, &ints, &dbls);
  if (r) {
    release();
    return r;
  }
  // T is the row's activity at the solution: the right-hand side of an equality, or minus the
  // slack.
  double T = 0;
  if (eq) T = ctx->blc[i];
  else T = -y[q];
  ints[0] = i;
  ints[1] = q;
  ints[2] = bk;
  dbls[0] = ctx->cc[i];
  dbls[1] = ctx->blc[i];
  dbls[2] = ctx->buc[i];
  dbls[3 + 4 * q] = T;
  dbls[4 + 4 * q] = dual;
  for (int32_t t = 0; t < q; ++t) {
    const int32_t j = vars[t];
    const double a = coefs[t];
    int32_t sk = KVR_SK_BAS;
    // The solver reports the status of y: 2 basic, 1 at upper, 0 at lower. For negative a the
    // bounds of x are swapped, so y at its upper bound means x at its lower.
    switch (xs[t]) {
      case 2: sk = KVR_SK_BAS; break;
      case 1: sk = a > 0 ? KVR_SK_UPR : KVR_SK_LOW; break;
      case 0: sk = a >= 0 ? KVR_SK_LOW : KVR_SK_UPR; break;
      default:
        sysenv_printf(sys, "j: %d xstatus[%d]: %d\n", j, t, xs[t]);
        sysenv_fatal(sys, kSrc, __LINE__, "Bad status of the one-row solver");
    }
    ints[3 + t] = j;
    ints[3 + q + t] = ctx->bkx[j];
    ints[3 + 2 * q + t] = sk;
    dbls[3 + t] = a;
    dbls[3 + q + t] = ctx->blx[j];
    dbls[3 + 2 * q + t] = ctx->bux[j];
    dbls[3 + 3 * q + t] = y[t];
    // The y values add up to the row's activity, so its cost turns into a constant piece by piece
    // before the row is freed.
    ctx->cfix += y[t] * ctx->cc[i];
    prlog_setvarfixed(param, ctx, stats, work->varnz, j, ctx->cx[j], y[t] / a);
  }
  int32_t rowsk = KVR_SK_FIX;
  // The slack is minus the activity, so a slack at its upper bound, -blc, means the row is at its
  // lower bound.
  if (!eq) rowsk = xs[q] == 2 ? KVR_SK_BAS : xs[q] == 1 ? KVR_SK_LOW : KVR_SK_UPR;
  ints[3 + 3 * q] = rowsk;
  prlog_freecon(param, ctx, stats, work->connz, i, 0.0);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    for (int32_t t = 0; t < q; ++t) {
      const int32_t j = vars[t];
      sol->skx[j] = KVR_SK_FIX;
      if (param->updateprimal) sol->xx[j] = ctx->blx[j];
      if (param->updatedual) {
        // With the row's dual set to 0, the reduced cost of a variable is its cost, split here by
        // sign.
        sol->slx[j] = std::max(ctx->cx[j], 0.0);
        sol->sux[j] = std::max(-ctx->cx[j], 0.0);
      }
    }
    sol->skc[i] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (param->updateprimal) sol->xc[i] = 0;
    if (param->updatedual) sol->y[i] = sol->slc[i] = sol->suc[i] = 0;
  }
  release();
  return 0;
}

// Restores row and bounds, then derives all multipliers from the recorded row dual. The costs of
// the variables are not in the record and come from the frame, since presolve passes them on
// unchanged when it fixes the variables.
int32_t postsolv_rowsubproblem(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], q = I[1], bk = I[2];
  const double ps = f->primalscale, ds = f->dualscale, o = D[0];
  f->pcc[i] = o;
  f->pbkc[i] = bk;
  f->pblc[i] = D[1];
  f->pbuc[i] = D[2];
  const double u = D[4 + 4 * q] * ds;
  // Without a basis to restore, a basic status is given out as superbasic.
  auto keyed = [&](int32_t sk) { return sk == KVR_SK_BAS && !f->basis ? KVR_SK_SUPBAS : sk; };
  for (int32_t t = 0; t < q; ++t) {
    const int32_t j = I[3 + t], bkj = I[3 + q + t];
    const double a = D[3 + t];
    f->pbkx[j] = bkj;
    f->pblx[j] = D[3 + q + t];
    f->pbux[j] = D[3 + 2 * q + t];
    f->xx[j] = D[3 + 3 * q + t] * ps / a;
    // The reduced cost is c - a u in scaled terms. A part whose sign points to an absent bound is
    // dropped, so no multiplier ends up on a bound that does not exist.
    const double v = f->pcx[j] * ds - a * u;
    f->slx[j] = prslv_haslower(bkj) ? std::max(v, 0.0) : 0.0;
    f->sux[j] = prslv_hasupper(bkj) ? std::max(-v, 0.0) : 0.0;
    f->skx[j] = keyed(I[3 + 2 * q + t]);
  }
  f->y[i] = u;
  const double r = o * ds + u;
  f->slc[i] = prslv_haslower(bk) ? std::max(r, 0.0) : 0.0;
  f->suc[i] = prslv_hasupper(bk) ? std::max(-r, 0.0) : 0.0;
  f->skc[i] = keyed(I[3 + 3 * q]);
  f->xc[i] = ps * D[3 + 4 * q];
  return 0;
}
