/*
 * Merges rows that are multiples of each other, folds proportional columns into one variable and
 * drops one half of a split pair, with undo steps that rebuild values, duals and statuses.
 * Parallel rows are treated as two slacks limiting the same expression: one slack takes over the
 * other's bound and cost, and the other row is freed. Reductions that keep their own record push
 * it before they change the problem and commit it afterwards; the undos read it by position, so
 * the two layouts must change together. Separate functions write certificates when a pair proves
 * the problem primal or dual infeasible.
 */
#include "prslv/prlogdup.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "misc/depri.h"
#include "optimize/optdat.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogdup";

namespace {

// A null sol, or one without an interior solution, counts as nothing to update.
bool updating(const prslv_param *param, const prslv_sol *sol) {
  return (param->updateprimal || param->updatedual) && sol && sol->hassol;
}

// Status of an item in a certificate, from its bound key.
int32_t keystatus(int32_t bk) {
  // A ranged item is put at its lower bound; a free one has no bound to sit at and comes out
  // superbasic.
  switch (bk) {
    case KVR_BK_LO:
    case KVR_BK_RA: return KVR_SK_LOW;
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return KVR_SK_FIX;
    default: return KVR_SK_SUPBAS;
  }
}

// The slack of a row of a parallel pair: the row itself (position below m,
// m v'x - s = 0) or the column singleton p = P - m of an equality row
// (m v'x + a x_p = rhs).
struct Slack {
  bool row;
  int32_t idx;  // row or variable
  // Cost, coefficient and constant in m v'x + a s = o. A row acting as its own slack has a = -1
  // and o = 0, so both kinds go through the same formulas.
  double c, a, o;
  int32_t key;
  double l, u;
};

// An infeasible pair may have an equality row as a slack (allowfixed).
Slack readslack(prslv_ctx *ctx, const prslv_work *work, int32_t P, int32_t row,
                bool allowfixed = false) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  // P encodes both kinds: with 10 rows, 3 means row 3 and 14 means variable 4.
  sysenv_assert(sys, kSrc, __LINE__, P >= 0 && P < m + ctx->numvar);
  Slack s{};
  if (P < m) {
    sysenv_assert(sys, kSrc, __LINE__, P == row);
    s = {true, P, ctx->cc[P], -1.0, 0.0, ctx->bkc[P], ctx->blc[P], ctx->buc[P]};
  } else {
    const int32_t p = P - m;
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[p] == 1);
    const spmat *acol = ctx->acol;
    // Freed rows may still sit in the stored column, so the singleton's one live entry is found by
    // skipping them.
    int32_t at = -1;
    double a = 0;
    for (int64_t q = acol->ptrb[p]; q < acol->ptre[p] && at < 0; ++q)
      if (ctx->bkc[acol->sub[q]] != KVR_BK_FR) at = acol->sub[q], a = acol->val[q];
    sysenv_assert(sys, kSrc, __LINE__, at == row && a != 0);
    sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[row] == KVR_BK_FX);
    s = {false, p, ctx->cx[p], a, ctx->blc[row], ctx->bkx[p], ctx->blx[p], ctx->bux[p]};
  }
  // A fixed slack leaves no side to hand over, so only the certificate code lets it through.
  sysenv_assert(sys, kSrc, __LINE__, allowfixed || s.key != KVR_BK_FX);
  return s;
}

void column(const prslv_ctx *ctx, int32_t j, int32_t *count, const int32_t **rows,
            const double **vals) {
  const spmat *acol = ctx->acol;
  *count = static_cast<int32_t>(acol->ptre[j] - acol->ptrb[j]);
  *rows = acol->sub + acol->ptrb[j];
  *vals = acol->val + acol->ptrb[j];
}

}  // namespace

// ---------------------------------------------------------------- parallel rows

int32_t prlog_dupcons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, const spmat *arow, double mK,
                      double mL, int32_t K, int32_t L, int32_t I, int32_t J) {
  // Either slack gives v'x = (o - a s) / m. Row K has to supply the lower limit of v'x and row L
  // the upper one, so the caller must pass the pair in that order; the asserts check that each
  // slack has the bound this needs. All slack data is copied here, before any bound is changed.
  sysenv *sys = ctx->sys;
  const Slack sI = readslack(ctx, work, I, K), sJ = readslack(ctx, work, J, L);
  const double rI = sI.a / mK, rJ = sJ.a / mL, f = mL / mK;
  // s_I as a function of s_J.
  auto g = [&](double sj) { return ((sJ.a * sj - sJ.o) * mK / mL + sI.o) / sI.a; };
  // The sign of a / m tells which bound of s_J caps v'x. With mK = 2, mL = 3 and both rows their
  // own slacks, an upper bound of 9 on row L means v'x <= 3, and g(9) = 6 is the matching upper
  // bound on row K.
  double gj;
  if (rJ <= 0) {
    sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(sJ.key));
    gj = g(sJ.u);
  } else {
    sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(sJ.key));
    gj = g(sJ.l);
  }
  double nl, nu;
  // v'x grows with s_I when rI is negative, so the cap from row L becomes the new upper bound;
  // otherwise the direction flips and it becomes the new lower bound. If row K had a lower bound
  // of 4 in the example above, it ends as [4, 6].
  if (rI <= 0) {
    sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(sI.key));
    nl = sI.l, nu = gj;
  } else {
    sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(sI.key));
    nl = gj, nu = sI.u;
  }
  int32_t *ints;
  double *dbls;
  // The last return that leaves the problem unchanged.
  const int32_t r = prslv_push(ctx, param, stats, 18, 6, 13, 0, 0, &ints, &dbls);
  if (r) return r;
  prlog_printf(param, ctx, 3,
               "Constraint %d and constraint %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
               K + param->indexbase, L + param->indexbase, f, work->connz[K]);
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, K, ctx->blc[K], ctx->buc[K], ctx->bkc[K]);
  prlog_logcon(param, ctx, 3, 1, PRLOG_CURRENT, L, ctx->blc[L], ctx->buc[L], ctx->bkc[L]);
  const int32_t is[6] = {K, L, I, J, sI.key, sJ.key};
  const double ds[13] = {sI.c, sI.l, sI.u, sI.a, mK, sJ.c, sJ.l, sJ.u, sJ.a, mL,
                         ctx->cc[L], ctx->blc[L], ctx->buc[L]};
  std::copy_n(is, 6, ints);
  std::copy_n(ds, 13, dbls);
  // Row L is about to be freed, so each live variable loses one entry. Fixed variables are skipped
  // because they no longer take part in these counts. A singleton slack of row L drops to zero
  // here and is therefore not queued.
  for (int64_t p = arow->ptrb[L]; p < arow->ptre[L]; ++p) {
    const int32_t j = arow->sub[p];
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[j] > 0);
    if (--work->varnz[j] == 1) prslv_queuevar(work->queue, j);
  }
  // s_J is a linear function of s_I with slope f a_I / a_J, so its cost moves over with that
  // factor. With f = 1.5, both coefficients -1 and costs 1 and 2, the new cost is 1 + 2 * 1.5 = 4.
  const double cost = sI.c + sJ.c * f * sI.a / sJ.a;
  // What is left of s_J's cost is constant: the part of s_J that does not depend on s_I, plus the
  // cost of row L at its fixed activity when the slack is a variable.
  ctx->cfix += sJ.o * ctx->cc[L] + (sJ.o - sI.o * f) * sJ.c / sJ.a;
  if (sI.row) {
    prlog_setconbound(param, ctx, stats, K, KVR_BK_RA, cost, nl, nu);
  } else {
    int32_t count;
    const int32_t *rows;
    const double *vals;
    column(ctx, sI.idx, &count, &rows, &vals);
    // The activities are moved while ctx still holds the old bounds of the variable; the new ones
    // are stored on the next line.
    prlog_updatecolact(param, ctx, work, sI.idx, count, rows, nl, nu, vals, KVR_BK_RA);
    prlog_setvarbound(param, ctx, stats, sI.idx, KVR_BK_RA, cost, nl, nu);
  }
  // The cost of s_J now sits on s_I, so the variable can rest at zero with no cost; the undo
  // computes its real value.
  if (!sJ.row) prlog_setvarfixed(param, ctx, stats, work->varnz, sJ.idx, 0.0, 0.0);
  prslv_queuecon(work->queue, K);
  prlog_freecon(param, ctx, stats, work->connz, L, 0.0);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  stats->numdupcon += 1;
  if (updating(param, sol)) {
    int32_t *stI = sI.row ? &sol->skc[K] : &sol->skx[sI.idx];
    const int32_t SJ = sJ.row ? sol->skc[L] : sol->skx[sJ.idx];
    // A basic s_I stays basic unless s_J sat at the very bound that was handed over. In that case
    // s_I now sits at its new bound, which is the upper one when rI <= 0.
    if (*stI == KVR_SK_BAS && SJ != KVR_SK_BAS) {
      const int32_t moved = rJ > 0 ? KVR_SK_LOW : KVR_SK_UPR;
      *stI = SJ == moved ? (rI <= 0 ? KVR_SK_UPR : KVR_SK_LOW) : KVR_SK_BAS;
    }
    sol->skc[L] = param->basisstatus ? KVR_SK_BAS : KVR_SK_UNK;
    if (!sJ.row) sol->skx[sJ.idx] = KVR_SK_FIX;
    if (param->updateprimal) {
      sol->xc[L] = 0;
      if (!sJ.row) sol->xx[sJ.idx] = 0;
    }
    if (param->updatedual) {
      // Row L was f times row K in the common part, so moving its dual over with that factor
      // leaves the reduced costs of the shared variables unchanged.
      sol->y[K] += sol->y[L] * f;
      double &loI = sI.row ? sol->slc[K] : sol->slx[sI.idx];
      double &upI = sI.row ? sol->suc[K] : sol->sux[sI.idx];
      const double loJ = sJ.row ? sol->slc[L] : sol->slx[sJ.idx];
      const double upJ = sJ.row ? sol->suc[L] : sol->sux[sJ.idx];
      // s_I's reduced cost takes on s_J's, scaled: c_I - a_I y_K stays equal
      // to lo_I - up_I with the new cost and y_K.
      const double t = f * sI.a / sJ.a, delta = (loI - upI) + t * (loJ - upJ);
      // Only the difference of the two bound duals matters, so it is stored with at most one of
      // them nonzero.
      loI = std::max(delta, 0.0);
      upI = std::max(-delta, 0.0);
      if (!sI.row) {
        // Row K is an equality: its bound duals follow its new dual.
        const double d = sol->y[K] + ctx->cc[K];
        sol->slc[K] = std::max(d, 0.0), sol->suc[K] = std::max(-d, 0.0);
      }
      sol->y[L] = sol->slc[L] = sol->suc[L] = 0;
      if (!sJ.row) sol->slx[sJ.idx] = sol->sux[sJ.idx] = 0;
    }
  }
  // When the two limits meet, the slack has a single possible value and is fixed at the midpoint.
  // This is a separate reduction with its own result code, applied after the merge has been
  // committed.
  if (std::fabs(nl - nu) <= param->tolx) {
    const double v = (nl + nu) * 0.5;
    if (sI.row) return prlog_fixconatvalue(param, ctx, sol, stats, work, K, v);
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[sI.idx] == 1);
    int32_t count;
    const int32_t *rows;
    const double *vals;
    column(ctx, sI.idx, &count, &rows, &vals);
    return prlog_fixvaratvalue(param, ctx, sol, stats, work, sI.idx, v, count, rows, vals, 0);
  }
  return 0;
}

int32_t prlog_dupconsinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                            prslv_stats *stats, prslv_work *work, int32_t K, double mK,
                            double mL, int32_t L, int32_t I, int32_t J) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  prlog_printf(param, ctx, 1,
               "Constraint %d and constraint %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
               K + param->indexbase, L + param->indexbase, -mL / mK, work->connz[K]);
  prlog_logcon(param, ctx, 1, 1, PRLOG_CURRENT, K, ctx->blc[K], ctx->buc[K], ctx->bkc[K]);
  prlog_logcon(param, ctx, 1, 1, PRLOG_CURRENT, L, ctx->blc[L], ctx->buc[L], ctx->bkc[L]);
  // Must come before the writes below, which fill in only part of the solution.
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  const Slack sI = readslack(ctx, work, I, K, true), sJ = readslack(ctx, work, J, L, true);
  // Which bound of each slack takes part in the contradiction, by the same sign rule as in
  // prlog_dupcons: row K holds v'x from below and row L from above.
  const bool Ilower = sI.a / mK <= 0, Jupper = sJ.a / mL <= 0;
  sysenv_assert(sys, kSrc, __LINE__,
                Ilower ? prslv_haslower(sI.key) : prslv_hasupper(sI.key));
  sysenv_assert(sys, kSrc, __LINE__, Jupper ? prslv_hasupper(sJ.key) : prslv_haslower(sJ.key));
  prlog_printf(param, ctx, 1, "The problem is primal infeasible\n");
  stats->prosta = PRSLV_PRO_PRIMINFEAS;
  // The two rows' common parts cancel: mK yK + mL yL = 0.
  const double A = Ilower ? 1.0 : 0.0, B = Ilower ? 0.0 : 1.0;
  const double C = (B - A) / sI.a, w = -mK * C / mL;
  // The sign rule for a / m makes whichever of these is used nonnegative.
  const double loJ = Jupper ? 0.0 : -sJ.a * w, upJ = Jupper ? sJ.a * w : 0.0;
  const int32_t stI = sI.key == KVR_BK_FX ? KVR_SK_FIX : Ilower ? KVR_SK_LOW : KVR_SK_UPR;
  const int32_t stJ = sJ.key == KVR_BK_FX ? KVR_SK_FIX : Jupper ? KVR_SK_UPR : KVR_SK_LOW;
  auto write = [&](int32_t *skc, int32_t *skx, double *y, double *slc, double *suc, double *slx,
                   double *sux, bool basic) {
    y[K] = C;
    y[L] = w;
    const Slack *s[2] = {&sI, &sJ};
    const int32_t rowof[2] = {K, L}, st[2] = {stI, stJ};
    const double lo[2] = {A, loJ}, up[2] = {B, upJ};
    for (int t = 0; t < 2; ++t) {
      const int32_t i = rowof[t];
      if (s[t]->row) {
        // In the basic solution the rows keep their basic status, so only slacks that are
        // variables get a bound status there.
        if (!basic) skc[i] = st[t];
        slc[i] = lo[t], suc[i] = up[t];
      } else {
        skx[s[t]->idx] = st[t];
        slx[s[t]->idx] = lo[t], sux[s[t]->idx] = up[t];
        // A row whose slack is a variable is an equality, and its own bound duals follow the sign
        // of its dual. The row cost is left out because a certificate ignores costs.
        slc[i] = std::max(y[i], 0.0), suc[i] = std::max(-y[i], 0.0);
      }
    }
  };
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) sol->skc[i] = keystatus(ctx->bkc[i]);
    for (int32_t j = 0; j < n; ++j) sol->skx[j] = keystatus(ctx->bkx[j]);
    write(sol->skc, sol->skx, sol->y, sol->slc, sol->suc, sol->slx, sol->sux, false);
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_PRIM_INFEAS;
    sol->bsolsta = KVR_SOL_STA_PRIM_INFEAS_CER;
    // With all rows basic and all variables nonbasic the basis has the right size from the start.
    for (int32_t i = 0; i < m; ++i) sol->bskc[i] = KVR_SK_BAS;
    for (int32_t j = 0; j < n; ++j) sol->bskx[j] = keystatus(ctx->bkx[j]);
    write(sol->bskc, sol->bskx, sol->by, sol->bslc, sol->bsuc, sol->bslx, sol->bsux, true);
  }
  return 0;
}

int32_t postsolv_dupcons(postsolv_frame *f, int32_t, const int32_t *I_, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t m = f->ctx->numcon;
  // The record holds the slacks as prlog_dupcons read them: s_I at D[0..3] with mK after it, s_J
  // at D[5..8] with mL after it, then the cost and bounds of row L.
  const int32_t K = I_[0], L = I_[1], I = I_[2], J = I_[3];
  sysenv_assert(sys, kSrc, __LINE__, K >= 0 && K < m && L >= 0 && L < m);
  const double sp = f->primalscale, sd = f->dualscale;
  const double cI = D[0], aI = D[3], mK = D[4], cJ = D[5], aJ = D[8], mL = D[9];
  const double fm = mL / mK, rI = aI / mK, rJ = aJ / mL, R = fm * aI;
  // s_I back with its bounds and cost.
  const bool Irow = I < m, Jrow = J < m;
  const int32_t p = I - m, q = J - m;
  double oI = 0, oJ = 0;
  if (Irow) {
    f->pcc[K] = cI, f->pbkc[K] = I_[4], f->pblc[K] = D[1], f->pbuc[K] = D[2];
  } else {
    f->pcx[p] = cI, f->pbkx[p] = I_[4], f->pblx[p] = D[1], f->pbux[p] = D[2];
    // When the slack is a variable, row K is an equality, so either bound is its right-hand side;
    // it is read from the problem as it stands at this point of the undo.
    oI = f->pblc[K];
  }
  int32_t &SI = Irow ? f->skc[K] : f->skx[p];
  double &loI = Irow ? f->slc[K] : f->slx[p];
  double &upI = Irow ? f->suc[K] : f->sux[p];
  const double vI = Irow ? f->xc[K] : f->xx[p];
  if (Jrow) {
    f->pcc[L] = cJ, f->pbkc[L] = I_[5], f->pblc[L] = D[6], f->pbuc[L] = D[7];
  } else {
    f->pcx[q] = cJ, f->pbkx[q] = I_[5], f->pblx[q] = D[6], f->pbux[q] = D[7];
    // Row L comes back whole, its cost too.
    f->pbkc[L] = KVR_BK_FX, f->pblc[L] = D[11], f->pbuc[L] = D[12], f->pcc[L] = D[10];
    oJ = f->pblc[L];
  }
  // Once the two slacks are apart again the merged slack need not be fixed, so its status is
  // turned into one side. The larger dual decides, the lower side wins ties, and the two duals are
  // netted into that side.
  if (SI == KVR_SK_FIX) {
    if (upI <= loI) loI -= upI, upI = 0, SI = KVR_SK_LOW;
    else upI -= loI, loI = 0, SI = KVR_SK_UPR;
  }
  // The dual of the bound s_J gave s_I goes back to s_J.
  const int32_t kI = I_[4], kJ = I_[5];
  double loJ = 0, upJ = 0, movedlo = 0, movedup = 0;
  int32_t TI, TJ;
  // The side of s_I that came from s_J is the upper one here and the lower one in the other
  // branch, matching how prlog_dupcons built nl and nu.
  if (rI <= 0) {
    sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(kJ) || rJ > 0);
    // If s_I rests on the borrowed bound, it is really s_J that is at a bound and s_I lies off its
    // own. Otherwise s_I keeps its status and s_J is the one off its bound.
    const bool at = SI == KVR_SK_UPR;
    // The dual is scaled by rJ / rI, which is positive here. With a_I = a_J = -1, mK = 2 and mL =
    // 3, an upper dual of 3 on s_I becomes 2 on s_J.
    if (rJ <= 0) upJ = upI * aJ / R, TJ = at ? KVR_SK_UPR : KVR_SK_SUPBAS;
    else loJ = upI * aJ / (-aI * fm), TJ = at ? KVR_SK_LOW : KVR_SK_SUPBAS;
    TI = at ? KVR_SK_SUPBAS : SI;
    movedup = upI, upI = 0;
  } else {
    sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(kI));
    const bool at = SI == KVR_SK_LOW;
    if (rJ <= 0) upJ = loI * aJ / (-aI * fm), TJ = at ? KVR_SK_UPR : KVR_SK_SUPBAS;
    else loJ = aJ * loI / (fm * aI), TJ = at ? KVR_SK_LOW : KVR_SK_SUPBAS;
    TI = at ? KVR_SK_SUPBAS : SI;
    movedlo = loI, loI = 0;
  }
  int32_t SJ;
  // A basic s_I was on neither limit, so neither slack is at the bound that matters and both are
  // basic.
  if (TI == KVR_SK_BAS) {
    SI = KVR_SK_BAS, SJ = KVR_SK_BAS;
  } else {
    SI = TI, SJ = TJ;
    // A basis has no use for a superbasic slack, so whichever of the two is off its bound becomes
    // basic.
    if (f->basis) {
      if (SJ == KVR_SK_SUPBAS) SJ = KVR_SK_BAS;
      if (TI == KVR_SK_SUPBAS) SI = KVR_SK_BAS;
    }
  }
  // The inverse of g in prlog_dupcons. The constants are scaled because the solution values are:
  // s_I = 6 with f = 1.5, both coefficients -1 and zero constants gives s_J = 9.
  const double vJ = (vI * aI * fm + (oJ - oI * fm) * sp) / aJ;
  if (Jrow) {
    f->skc[L] = SJ, f->slc[L] = loJ, f->suc[L] = upJ, f->xc[L] = vJ;
  } else {
    f->skx[q] = SJ, f->slx[q] = loJ, f->sux[q] = upJ, f->xx[q] = vJ;
    // An equality row's activity is its right-hand side.
    f->xc[L] = sp * oJ;
  }
  // The row duals: s_J's dual condition c_J - a_J y_L = lo_J - up_J fixes
  // y_L; row K sheds what row L now carries.
  f->y[L] = (movedup - movedlo) / R + cJ * sd / aJ;
  // In the example with the upper dual of 3 and no costs, y_L = 3 / -1.5 = -2 and y_K goes from -3
  // to 0. That fits, as s_I has given its bound dual away. y_L must be final before this line uses
  // it.
  f->y[K] -= f->y[L] * fm;
  if (!Irow) {
    // Row K's dual has just changed, so its bound duals are derived again from the new value plus
    // the row cost.
    sysenv_assert(sys, kSrc, __LINE__, f->pbkc[K] == KVR_BK_FX);
    const double t = f->pcc[K] * sd + f->y[K];
    f->slc[K] = std::max(t, 0.0), f->suc[K] = std::max(-t, 0.0);
  }
  if (!Jrow) {
    f->skc[L] = KVR_SK_FIX;
    const double t = f->pcc[L] * sd + f->y[L];
    f->slc[L] = std::max(t, 0.0), f->suc[L] = std::max(-t, 0.0);
  }
  return 0;
}

// ---------------------------------------------------------------- parallel columns

int32_t prlog_dupvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, int32_t j, double mult, int32_t k,
                      int32_t *declined) {
  // Column k is mult times column j, so the rows see only z = x_j + mult x_k. Variable j becomes z
  // and keeps its cost, which requires the costs to be in the same proportion; x_k is parked at
  // zero.
  sysenv *sys = ctx->sys;
  if (declined) *declined = 0;
  sysenv_assert(sys, kSrc, __LINE__, j != k);
  const int32_t bj = ctx->bkx[j], bk = ctx->bkx[k];
  const double lj = ctx->blx[j], uj = ctx->bux[j], lk = ctx->blx[k], uk = ctx->bux[k];
  const bool hl = mult > 0 ? prslv_haslower(bj) && prslv_haslower(bk)
                           : prslv_haslower(bj) && prslv_hasupper(bk);
  const bool hu = mult > 0 ? prslv_hasupper(bj) && prslv_hasupper(bk)
                           : prslv_hasupper(bj) && prslv_haslower(bk);
  // A negative mult pairs opposite ends: for mult = -2, x_j in [0, 5] and x_k in [1, 3], z lies in
  // [0 - 6, 5 - 2] = [-6, 3]. An end of z is finite only if both parts have the bound it needs.
  const double zl = !hl ? -PRSLV_INF : lj + mult * (mult > 0 ? lk : uk);
  const double zu = !hu ? PRSLV_INF : uj + mult * (mult > 0 ? uk : lk);
  const int32_t t = hl && hu ? KVR_BK_RA : hl ? KVR_BK_LO : hu ? KVR_BK_UP : KVR_BK_FR;
  // A free z is declined: without a bound of each part there is no finite
  // point to fix x_k at, and with them the free variable made of a split
  // pair costs the interior point accuracy; the pair tests handle the pair.
  if (t == KVR_BK_FR) {
    if (declined) *declined = 1;
    return 0;
  }
  const double u = 0;
  const int32_t nz = work->varnz[k];
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 16, nz + 5, nz + 6, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numdupvar += 1;
  prlog_printf(param, ctx, 3,
               "Variable %d and variable %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
               j + param->indexbase, k + param->indexbase, mult, work->varnz[j]);
  ints[0] = j, ints[1] = bj, ints[2] = k, ints[3] = bk, ints[4] = nz;
  dbls[0] = mult, dbls[1] = ctx->cx[j], dbls[2] = lj, dbls[3] = uj, dbls[4] = lk, dbls[5] = uk;
  prlog_logvar(param, ctx, 3, 1, PRLOG_FIXING, k, u, u, KVR_BK_FX);
  prlog_logvar(param, ctx, 3, 1, PRLOG_CURRENT, j, zl, zu, t);
  int32_t count;
  const int32_t *rows;
  const double *vals;
  column(ctx, k, &count, &rows, &vals);
  int32_t stored = 0;
  for (int32_t e = 0; e < count; ++e) {
    if (ctx->bkc[rows[e]] == KVR_BK_FR) continue;
    // The test keeps a wrong count from writing past the record; the assert below then reports the
    // mismatch.
    if (stored < nz) ints[5 + stored] = rows[e], dbls[6 + stored] = vals[e];
    ++stored;
  }
  sysenv_assert(sys, kSrc, __LINE__, stored == nz);
  prlog_fixvarinrows(param, ctx, stats, work, k, count, u, rows, vals);
  column(ctx, j, &count, &rows, &vals);
  // As in prlog_dupcons, the activities move to the new bounds before those are stored.
  prlog_updatecolact(param, ctx, work, j, count, rows, zl, zu, vals, t);
  prlog_setvarbound(param, ctx, stats, j, t, ctx->cx[j], zl, zu);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  if (updating(param, sol)) {
    int32_t &sj = sol->skx[j];
    const int32_t sk = sol->skx[k];
    // z is basic if either part was. It keeps a bound status only if both parts sat at ends that
    // add up to the same end of z: equal statuses for a positive mult, opposite ones for a
    // negative mult. LOW and UPR with mult = 1 put z somewhere inside, hence unknown.
    if (sj != KVR_SK_BAS) {
      if (sk == KVR_SK_BAS) sj = KVR_SK_BAS;
      else if (t == KVR_BK_FR || sj == KVR_SK_SUPBAS || sk == KVR_SK_SUPBAS) sj = KVR_SK_SUPBAS;
      else if (sj == KVR_SK_UNK || sk == KVR_SK_UNK) sj = KVR_SK_UNK;
      else if (mult >= 0 && sj != sk) sj = KVR_SK_UNK;
      else if (mult < 0 && sj == sk && (sj == KVR_SK_LOW || sj == KVR_SK_UPR)) sj = KVR_SK_UNK;
    }
    sol->skx[k] = KVR_SK_FIX;
    if (param->updateprimal) {
      sysenv_assert(sys, kSrc, __LINE__, t != KVR_BK_FX);
      // x_k stays at u, outside the rows' activities as every fixed column.
      sol->xx[j] += (sol->xx[k] - u) * mult;
      sol->xx[k] = u;
      if (u != 0) {
        column(ctx, k, &count, &rows, &vals);
        for (int32_t e = 0; e < count; ++e)
          if (ctx->bkc[rows[e]] != KVR_BK_FR) sol->xc[rows[e]] -= vals[e] * u;
      }
    }
    if (param->updatedual) {
      // x_k no longer appears in any live row, so its reduced cost is just its cost.
      sol->slx[k] = std::max(ctx->cx[k], 0.0);
      sol->sux[k] = std::max(-ctx->cx[k], 0.0);
    }
  }
  return 0;
}

int32_t prlog_dupvarsfix(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                         prslv_stats *stats, prslv_work *work, int32_t j, double mult, int32_t k,
                         int32_t atlower) {
  prlog_printf(param, ctx, 5,
               "Variable %d and variable %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
               j + param->indexbase, k + param->indexbase, mult, work->varnz[j]);
  const bool keep = updating(param, sol);
  // Saved first because fixing the variable overwrites its status.
  const int32_t sk = keep ? sol->skx[k] : 0;
  int32_t count;
  const int32_t *rows;
  const double *vals;
  column(ctx, k, &count, &rows, &vals);
  const int32_t r = prlog_fixvar(param, ctx, sol, stats, work, 0, k, count, rows, vals, atlower, 0);
  // If the fixed variable was basic, its proportional partner takes the basic place. Nothing is
  // handed over when the fixing failed or settled the problem status.
  if (r == 0 && stats->prosta == 0 && keep && sk == KVR_SK_BAS) sol->skx[j] = KVR_SK_BAS;
  return r;
}

int32_t prlog_dupvarsdualinfeas(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                                prslv_stats *stats, double v, double x, prslv_work *work,
                                int32_t j, int32_t k, int32_t count, const int32_t *rows) {
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  stats->prosta = PRSLV_PRO_DUALINFEAS;
  prlog_printf(param, ctx, 1,
               "Variable %d and variable %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
               j + param->indexbase, k + param->indexbase, v, work->varnz[j]);
  prlog_printf(param, ctx, 1,
               "Duplicate variable %d and %d makes the problem dual infeasible. v: %e\n",
               j + param->indexbase, k + param->indexbase, v);
  prlog_logvar(param, ctx, 1, 1, PRLOG_CURRENT, j, ctx->blx[j], ctx->bux[j], ctx->bkx[j]);
  prlog_logvar(param, ctx, 1, 1, PRLOG_CURRENT, k, ctx->blx[k], ctx->bux[k], ctx->bkx[k]);
  const int32_t r = prlog_resetsol(ctx, sol);
  if (r) return r;
  if (sol->hassol) {
    sol->prosta = KVR_PRO_STA_DUAL_INFEAS;
    sol->solsta = KVR_SOL_STA_DUAL_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) sol->skc[i] = keystatus(ctx->bkc[i]), sol->xc[i] = 0;
    for (int32_t t = 0; t < n; ++t) sol->skx[t] = keystatus(ctx->bkx[t]), sol->xx[t] = 0;
    // The ray moves both variables so that their row contributions cancel. The zero activities
    // above need column j to be v times column k, the reverse direction of mult in prlog_dupvars:
    // with v = 2 and x = 1, the step (1, -2) leaves each row unchanged.
    sol->xx[j] = x, sol->xx[k] = -v * x;
    sol->skx[j] = sol->skx[k] = KVR_SK_SUPBAS;
  }
  if (sol->hasbas) {
    sol->bprosta = KVR_PRO_STA_DUAL_INFEAS;
    sol->bsolsta = KVR_SOL_STA_DUAL_INFEAS_CER;
    for (int32_t i = 0; i < m; ++i) sol->bskc[i] = KVR_SK_BAS, sol->bxc[i] = 0;
    for (int32_t t = 0; t < n; ++t) sol->bskx[t] = keystatus(ctx->bkx[t]), sol->bxx[t] = 0;
    sol->bxx[j] = x, sol->bskx[j] = KVR_SK_BAS;
    // x_k is the nonbasic variable that moves along the ray, so it is superbasic while x_j follows
    // in the basis.
    sol->bxx[k] = -v * x, sol->bskx[k] = KVR_SK_SUPBAS;
    // x_j enters the basis: the first row of its column that is not free leaves.
    int32_t leave = -1;
    // Each row starts out basic, so one has to make room for x_j. It must come from x_j's own
    // column, or the basis would be singular.
    for (int32_t e = 0; e < count && leave < 0; ++e)
      if (ctx->bkc[rows[e]] != KVR_BK_FR) leave = rows[e];
    if (leave < 0) {
      sysenv_printf(sys, "varnz[%d]: %d nzi: %d\n", j, work->varnz[j], count);
      depri_printvec_i32(sys, "subi", count, rows);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    } else {
      const int32_t bk = ctx->bkc[leave];
      // A ranged row leaves at its lower bound.
      sol->bskc[leave] = bk == KVR_BK_UP ? KVR_SK_UPR : bk == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_LOW;
    }
  }
  return 0;
}

int32_t postsolv_dupvars(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t j = I[0], k = I[2], nz = I[4];
  const double mult = D[0], sp = f->primalscale;
  sysenv_assert(sys, kSrc, __LINE__, j != k);
  // Has to be read before the next lines put the original key back.
  const int32_t reducedkey = f->pbkx[j];
  f->pcx[j] = D[1];
  const int32_t bj = f->pbkx[j] = I[1];
  f->pblx[j] = D[2], f->pbux[j] = D[3];
  const int32_t bk = f->pbkx[k] = I[3];
  f->pblx[k] = D[4], f->pbux[k] = D[5];
  // The split below works on solution values, so the recorded bounds are scaled to match.
  const double lj = D[2] * sp, uj = D[3] * sp, lk = D[4] * sp, uk = D[5] * sp;
  const bool jl = prslv_haslower(bj), ju = prslv_hasupper(bj);
  const bool kl = prslv_haslower(bk), ku = prslv_hasupper(bk);
  double z = f->xx[j];
  const int32_t sj = f->skx[j];
  int32_t sk = KVR_SK_UNK;
  // z at an end means both parts are at an end, and a negative mult puts x_k at the opposite one.
  // When z lies inside, the status of x_k stays open here and the basis code below settles it.
  if (sj == KVR_SK_BAS || sj == KVR_SK_SUPBAS) sk = KVR_SK_SUPBAS;
  else if (sj == KVR_SK_UPR) sk = mult > 0 ? KVR_SK_UPR : KVR_SK_LOW;
  else if (sj == KVR_SK_LOW) sk = mult > 0 ? KVR_SK_LOW : KVR_SK_UPR;
  const bool wasfree = reducedkey == KVR_BK_FR;
  if (wasfree) {
    sysenv_assert(sys, kSrc, __LINE__, bj == KVR_BK_LO || bj == KVR_BK_UP);
    z += f->xx[k] * mult;
  }
  // Split z = x_j + mult x_k: x_j as close to z as its bounds allow, then
  // x_k into its own bounds.
  const double w = jl && z <= lj ? lj : ju && z >= uj ? uj : z;
  // What x_k would have to be if x_j kept w. For mult = 1, x_j in [0, 4] and x_k in [1, 3], z = 6
  // gives w = 4 and x_k = 2, which fits. With z = 2, w is 2 and x_k would be 0, so x_k goes to 1
  // and x_j to 1.
  const double qk = (z - w) / mult;
  double xj;
  if (kl && qk <= lk) {
    xj = z - mult * lk;
    // Exactly computed, x_j stays within its bounds; the clip only absorbs rounding, and only on
    // the side towards which x_j was moved.
    if (mult > 0 && jl) xj = std::max(xj, lj);
    if (mult <= 0 && ju) xj = std::min(xj, uj);
  } else if (ku && qk >= uk) {
    xj = z - mult * uk;
    if (mult >= 0 && ju) xj = std::min(xj, uj);
    if (mult < 0 && jl) xj = std::max(xj, lj);
  } else {
    xj = w;
  }
  // Taken from the final x_j, so the two parts still add up to z and the row activities need no
  // correction.
  double xk = (z - xj) / mult;
  if (f->basis && (sj == KVR_SK_BAS || sj == KVR_SK_SUPBAS)) {
    sysenv_assert(sys, kSrc, __LINE__, sk == KVR_SK_SUPBAS && bj != KVR_BK_FR && bk != KVR_BK_FR);
    if (sj == KVR_SK_SUPBAS) {
      if (std::fabs(z) <= f->param->tolx) {
        f->skx[j] = jl ? KVR_SK_LOW : KVR_SK_UPR, xj = jl ? lj : uj;
        sk = kl ? KVR_SK_LOW : KVR_SK_UPR, xk = kl ? lk : uk;
      }
    } else {
      // One of the two leaves the basis at a bound: the choice that violates
      // the other's bounds least, x_k's bounds first on ties.
      double bestk = PRSLV_INF, bestj = PRSLV_INF;
      // 0 means no such bound, 1 the lower and 2 the upper.
      int32_t kside = 0, jside = 0;
      // Each candidate puts one variable exactly at a bound and measures how far the other then
      // misses its own. In the example with z = 6, x_k = 1 leaves x_j = 5, beyond its limit of 4,
      // while x_k = 3 leaves x_j = 3, so the upper side wins.
      if (kl) bestk = optdat_boundviol(bj, z - mult * lk, lj, uj), kside = 1;
      if (ku) {
        const double v = optdat_boundviol(bj, z - mult * uk, lj, uj);
        if (kside == 0 || v < bestk) bestk = v, kside = 2;
      }
      if (jl) bestj = optdat_boundviol(bk, (z - lj) / mult, lk, uk), jside = 1;
      if (ju) {
        const double v = optdat_boundviol(bk, (z - uj) / mult, lk, uk);
        if (jside == 0 || v < bestj) bestj = v, jside = 2;
      }
      sysenv_assert(sys, kSrc, __LINE__, kside != 0 || jside != 0);
      if (kside != 0 && (jside == 0 || bestk <= bestj)) {
        f->skx[j] = KVR_SK_BAS;
        sk = kside == 1 ? KVR_SK_LOW : KVR_SK_UPR;
        xk = kside == 1 ? lk : uk;
        xj = z - mult * xk;
      } else {
        sk = KVR_SK_BAS;
        f->skx[j] = jside == 1 ? KVR_SK_LOW : KVR_SK_UPR;
        xj = jside == 1 ? lj : uj;
        xk = (z - xj) / mult;
      }
    }
  }
  f->skx[k] = sk;
  // The reduced cost of x_k is mult times that of x_j, and a negative factor swaps the lower and
  // upper parts. This must precede the next two lines, which may clear the duals of x_j.
  if (mult <= 0) f->slx[k] = -mult * f->sux[j], f->sux[k] = -mult * f->slx[j];
  else f->slx[k] = mult * f->slx[j], f->sux[k] = mult * f->sux[j];
  if (!jl) f->slx[j] = 0;
  if (!ju) f->sux[j] = 0;
  if (wasfree) {
    const double u = (jl ? D[2] : D[3]) / mult + (kl ? D[4] : D[5]);
    for (int32_t t = 0; t < nz; ++t) {
      const int32_t i = I[5 + t];
      sysenv_assert(sys, kSrc, __LINE__, f->pbkc[i] != KVR_BK_FR);
      const double F = D[6 + t] * u;
      f->xc[i] += F * sp;
      if (prslv_haslower(f->pbkc[i])) f->pblc[i] += F;
      if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += F;
    }
  }
  f->xx[k] = xk;
  f->xx[j] = xj;
  return 0;
}

// ---------------------------------------------------------------- split pair of a doubleton row

int32_t prlog_dompair(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                      prslv_stats *stats, prslv_work *work, int32_t j, double d, double e,
                      int32_t jcount, const int32_t *jrows, const double *jvals, int32_t k,
                      int32_t kcount, const int32_t *krows, const double *kvals, int32_t o) {
  // Columns j and k are proportional with opposite signs in row o, so only their difference counts
  // and one of them can be zero. Row o already tells which way the difference points: the half
  // that is not needed is fixed at zero, and the other loses its lower bound because the row
  // implies it.
  sysenv *sys = ctx->sys;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 75, 5, 6, 0, 0, &ints, &dbls);
  if (r) return r;
  ints[0] = o, ints[1] = j, ints[2] = k, ints[3] = ctx->bkx[j], ints[4] = ctx->bkx[k];
  dbls[0] = ctx->blx[j], dbls[1] = ctx->bux[j], dbls[2] = ctx->blx[k], dbls[3] = ctx->bux[k];
  dbls[4] = d, dbls[5] = e;
  double aoj = 0;
  for (int32_t t = 0; t < jcount; ++t)
    if (jrows[t] == o) aoj = jvals[t];
  const int32_t bk = ctx->bkc[o];
  bool jgoes;
  // Take 2 x_j - 3 x_k <= -6: the row can hold with x_j = 0 and then forces x_k >= 2, so x_j goes
  // and x_k needs no lower bound of its own. A negative coefficient on x_j reverses the roles.
  if (prslv_hasupper(bk) && ctx->buc[o] <= 0) {
    jgoes = aoj >= 0;
  } else if (prslv_haslower(bk) && ctx->blc[o] >= 0) {
    jgoes = !(aoj > 0);
  } else {
    sysenv_fatal(sys, kSrc, __LINE__, "row %d bounds no side of the pair", o);
    return 0;
  }
  const int32_t go = jgoes ? j : k, stay = jgoes ? k : j;
  prlog_fixvarinrows(param, ctx, stats, work, go, jgoes ? jcount : kcount, 0.0,
                     jgoes ? jrows : krows, jgoes ? jvals : kvals);
  const int32_t sk = ctx->bkx[stay];
  // An upper bound survives and the lower one is dropped. The 0.0 passed as lower value below is
  // not a bound, since neither of these keys has one.
  const int32_t nk = prslv_hasupper(sk) ? KVR_BK_UP : KVR_BK_FR;
  const double up = prslv_hasupper(sk) ? ctx->bux[stay] : PRSLV_INF;
  prlog_updatecolact(param, ctx, work, stay, jgoes ? kcount : jcount, jgoes ? krows : jrows, 0.0,
                     up, jgoes ? kvals : jvals, nk);
  prlog_setvarbound(param, ctx, stats, stay, nk, ctx->cx[stay], 0.0, up);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  // Nothing here moves a carried solution along, so the reduction may only be used when none is
  // being updated.
  sysenv_assert(sys, kSrc, __LINE__, !updating(param, sol));
  return 0;
}

int32_t postsolv_dompair(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t j = I[1], k = I[2];
  // The record does not say which half was fixed. The fixed key tells it, as the remaining half
  // was left upper bounded or free, so this must be read before the keys are restored.
  const bool jwent = f->pbkx[j] == KVR_BK_FX;
  f->pbkx[j] = I[3], f->pbkx[k] = I[4];
  f->pblx[j] = D[0], f->pbux[j] = D[1], f->pblx[k] = D[2], f->pbux[k] = D[3];
  const double d = D[4], e = D[5], sd = f->dualscale;
  if (jwent) {
    // The fixed half sits at zero, its own lower bound, so its whole reduced cost is booked there.
    f->skx[j] = KVR_SK_LOW;
    const double s = prslv_hasupper(I[4]) ? f->sux[k] : 0.0;
    // The half that stayed had no lower bound, so its column times the row duals equals its scaled
    // cost plus its upper dual s. Column j is e / d times that column, which gives the reduced
    // cost of x_j without going through the rows.
    f->slx[j] = f->pcx[j] * sd - (s + sd * f->pcx[k]) * e / d;
    f->sux[j] = 0;
  } else {
    f->skx[k] = KVR_SK_LOW;
    const double s = prslv_hasupper(I[3]) ? f->sux[j] : 0.0;
    // The same with the roles exchanged, hence the inverse ratio d / e.
    f->slx[k] = sd * f->pcx[k] - (s + f->pcx[j] * sd) * d / e;
    f->sux[k] = 0;
    sysenv_assert(sys, kSrc, __LINE__, f->skx[j] != KVR_SK_FIX);
  }
  sysenv_assert(sys, kSrc, __LINE__, f->skx[k] != KVR_SK_FIX);
  return 0;
}
