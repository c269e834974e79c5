/*
 * Carries three presolve reductions and the steps that undo them on a solution: parallel columns
 * of norm entries fold into one (kind 73), doubleton rows that tie norm entries to one variable
 * are rotated until at most one still holds it (kind 74), and bounds reached through doubleton
 * rows move onto the shared variable (kind 40). The first two rest on Givens rotations, which
 * leave a Euclidean norm unchanged. A reduction pushes its record before it alters the problem,
 * keeps row activities, entry counts and queues in step, and commits last. The undo reads the same
 * record slots and replays rotations backwards.
 */
#include "prslv/prlogaccnrm.h"

#include <kovra.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "math/mathext.h"
#include "optimize/afcoco.h"
#include "prslv/checkpro.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

static const char *const kSrc = "src/prslv/prlogaccnrm";

namespace {

bool updating(const prslv_param *param) { return param->updateprimal || param->updatedual; }

// Moves the contribution of entry w of x_j (key bk, bounds l, u) in row r
// to coefficient nw.
void moveactivity(prslv_ctx *ctx, prslv_work *work, int32_t r, int32_t j, double w, double nw) {
  // Activity bounds are optional: unless all four arrays exist there is nothing to maintain.
  if (!work->ncilax || !work->nciuax || !work->lax || !work->uax) return;
  const int32_t bk = ctx->bkx[j];
  const double l = ctx->blx[j], u = ctx->bux[j];
  // The removal is given the same key, bounds and coefficient under which the entry was counted,
  // so call this while ctx still holds the bounds in force for x_j.
  checkpro_removeactivity(ctx, work, r, j, bk, l, u, w);
  // A new coefficient of 0 means that the entry leaves the row, so nothing is added back.
  if (nw != 0)
    checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax, l, u, nw, r,
                         bk);
}

// pos counts within the cone, from 0, and the result is a variable index. The const_cast is there
// only to call afcoco_getidx; the list is just read.
int32_t member(const afcoco *acc, int64_t k, int32_t pos) {
  return static_cast<int32_t>(afcoco_getidx(const_cast<afcoco *>(acc), k)[pos]);
}

// The rotation of the pair (1, -mu) that carries the merged entries.
void dupgivens(double mu, double *c, double *s, double *r) { mathext_givens(c, s, r, 1.0, -mu); }

// Status of an item in a certificate written from its bound key.
int32_t certstatus(int32_t bk) {
  // LO and RA both end in the default, so a ranged item is reported at its lower bound.
  switch (bk) {
    case KVR_BK_UP: return KVR_SK_UPR;
    case KVR_BK_FX: return KVR_SK_FIX;
    case KVR_BK_FR: return KVR_SK_SUPBAS;
    default: return KVR_SK_LOW;
  }
}

}  // namespace

// ---------------------------------------------------------------- parallel norm entries

int32_t prlog_accdupvars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                         prslv_stats *stats, prslv_work *work, int64_t accidx, int32_t p0,
                         int32_t a, const int32_t *positions, const double *m, double *out) {
  // With the column of vi equal to m[t] times that of v0, each step rotates the pair so that v0
  // carries both columns and vi carries none. For m = 0.75 the length is 1.25, c = 0.8 and s =
  // 0.6, up to a common sign. The stored matrix values are not written here; *out reports the
  // factor by which the column of v0 has to grow.
  sysenv *sys = ctx->sys;
  const afcoco *acc = ctx->afcoco;
  prlog_printf(param, ctx, 3, "ACC duplicate variables. accidx: %" PRId64 "\n", accidx);
  *out = 1;
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 73, a + 3, 2 * int64_t(a) + 1, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numaccdupvars += 1;
  const int32_t v0 = member(acc, accidx, p0);
  ints[0] = static_cast<int32_t>(accidx);
  ints[1] = p0;
  ints[2] = a;
  dbls[0] = ctx->cx[v0];
  double C = ctx->cx[v0];
  const spmat *acol = ctx->acol;
  for (int32_t t = 0; t < a; ++t) {
    // Earlier steps have already lengthened the column of v0 by *out, so the multiplier is taken
    // relative to that. For m = 0.75 and 3: the first step gives 1.25, then mu = 3 / 1.25 = 2.4
    // with length 2.6, and *out = 3.25, the root of 1 + 0.75^2 + 3^2.
    const double mu = m[t] / *out;
    const int32_t vi = member(acc, accidx, positions[t]);
    prlog_printf(param, ctx, 3,
                 "Variable %d and variable %d are duplicate. Multiplier: %e Nonzeros: %d.\n",
                 v0 + param->indexbase, vi + param->indexbase, mu, work->varnz[v0]);
    // The rotation mixes the two variables, so a bound on vi could not be carried over as a bound
    // on one variable; vi has to be free.
    sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[vi] == KVR_BK_FR);
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[vi] == work->varnz[v0]);
    ints[3 + t] = positions[t];
    const double oldc = ctx->cx[vi];
    dbls[1 + t] = oldc;
    // The record keeps the scaled mu, not m[t], so the undo can rebuild each rotation without the
    // running length.
    dbls[1 + a + t] = mu;
    for (int64_t p = acol->ptrb[vi]; p < acol->ptre[vi]; ++p) {
      const int32_t row = acol->sub[p];
      if (ctx->bkc[row] == KVR_BK_FR) continue;
      moveactivity(ctx, work, row, vi, acol->val[p], 0.0);
      sysenv_assert(sys, kSrc, __LINE__, work->connz[row] > 0);
      work->connz[row] -= 1;
      prslv_queuecon(work->queue, row);
    }
    double c, s, len;
    dupgivens(mu, &c, &s, &len);
    // Costs turn with the variables, and this needs C from before its own update two statements
    // down. With c = 0.8, s = 0.6, C = 1 and oldc = 0.75, vi gets cost 0 and C becomes 1.25.
    prlog_setvarbound(param, ctx, stats, vi, ctx->bkx[vi], c * oldc - s * C, ctx->blx[vi],
                      ctx->bux[vi]);
    C = c * C + s * oldc;
    // The column of vi has cancelled; only its place in the norm and its rotated cost remain.
    work->varnz[vi] = 0;
    prslv_queuevar(work->queue, vi);
    *out *= len;
  }
  // The cost of v0 is written once, after the last rotation; until then C holds the running value.
  ctx->cx[v0] = C;
  for (int64_t p = acol->ptrb[v0]; p < acol->ptre[v0]; ++p) {
    const int32_t row = acol->sub[p];
    if (ctx->bkc[row] == KVR_BK_FR) continue;
    // Only now is the full length known, so the activity of v0 moves in one go from the old
    // coefficient to the scaled one.
    moveactivity(ctx, work, row, v0, acol->val[p], acol->val[p] * *out);
    prslv_queuecon(work->queue, row);
  }
  prslv_queuevar(work->queue, v0);
  prslv_commit(ctx, param, stats, &ints, &dbls);
  sysenv_assert(sys, kSrc, __LINE__, !updating(param));
  return 0;
}

// Applies the transposed rotations from last to first to the values and the cone duals, while
// costs come straight from the record. With mu = 0.75, a folded value 2 and a vi value 1, v0 gets
// 0.8 * 2 - 0.6 * 1 = 1 and vi gets 0.6 * 2 + 0.8 * 1 = 2: the row term 1 + 0.75 * 2 equals 1.25 *
// 2, and the norm is unchanged.
int32_t postsolv_accdupvars(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const afcoco *acc = f->ctx->afcoco;
  const int64_t k = I[0];
  const int32_t p0 = I[1], a = I[2];
  double *d = f->doty + f->doty_p[k];
  const int32_t v0 = member(acc, k, p0);
  f->pcx[v0] = D[0];
  double X = f->xx[v0];
  for (int32_t t = a - 1; t >= 0; --t) {
    const int32_t pi = I[3 + t], vi = member(acc, k, pi);
    f->pcx[vi] = D[1 + t];
    double c, s, len;
    dupgivens(D[1 + a + t], &c, &s, &len);
    const double x = X, xi = f->xx[vi];
    X = c * x - s * xi;
    f->xx[vi] = s * x + c * xi;
    // Both old duals are read before either is overwritten, and d[p0] carries the running value
    // between steps.
    const double d0 = d[p0], di = d[pi];
    d[p0] = c * d0 - s * di;
    d[pi] = s * d0 + c * di;
  }
  f->xx[v0] = X;
  return 0;
}

// ---------------------------------------------------------------- norm entries in doubleton rows

int32_t prlog_accnrm2doubleton(const prslv_param *param, prslv_ctx *ctx, prslv_sol *,
                               prslv_stats *stats, prslv_work *work, int64_t accidx, int32_t j,
                               int32_t k, const int32_t *rows, const int32_t *positions,
                               const double *a, const double *b, double *out) {
  // Row t reads a[t] * z_t + b[t] * x_j = rhs. Divided by a[t] it is z_t + h_t * x_j = g_t, and
  // rotating such rows together with their norm entries removes x_j from all but the first. For h
  // = (3, 4) and g = (10, 5), c = 0.6 and s = -0.8 up to sign: the first row becomes z_0 + 5 x_j =
  // 10 and the second z_1 = -5.
  sysenv *sys = ctx->sys;
  const afcoco *acc = ctx->afcoco;
  prlog_printf(param, ctx, 3, "ACC doubleton in nrm 2: %" PRId64 "\n", accidx);
  int32_t *ints;
  double *dbls;
  const int32_t r =
      prslv_push(ctx, param, stats, 74, 2 * int64_t(k) + 3, 3 * int64_t(k) - 1, 0, 0, &ints, &dbls);
  if (r) return r;
  stats->numaccnrm2doubleton += 1;
  ints[0] = static_cast<int32_t>(accidx);
  ints[1] = j;
  ints[2] = k;
  for (int32_t t = 0; t < k; ++t) {
    ints[3 + t] = rows[t];
    ints[3 + k + t] = positions[t];
    dbls[t] = a[t];
    dbls[k + t] = b[t];
  }
  auto mid = [&](int32_t i) { return (ctx->blc[i] + ctx->buc[i]) * 0.5; };
  const int32_t z0 = member(acc, accidx, positions[0]), r0 = rows[0];
  // Running values of the first row and its norm entry, in the scale where z_0 has coefficient 1.
  // The row cost is multiplied by a because the activity was divided by it.
  double C = ctx->cx[z0], D = ctx->cc[r0] * a[0], G = mid(r0) / a[0], H = b[0] / a[0];
  for (int32_t t = 1; t < k; ++t) {
    const int32_t zi = member(acc, accidx, positions[t]), ri = rows[t];
    const double gi = mid(ri) / a[t], hi = b[t] / a[t];
    const double Ci = ctx->cx[zi], Di = ctx->cc[ri] * a[t];
    // H is stored before this rotation changes it: the undo needs it with b[t] / a[t] to rebuild
    // the same c and s. There are k - 1 such values, none for the first row.
    dbls[2 * k + t - 1] = H;
    double c, s, len;
    mathext_givens(&c, &s, &len, H, hi);
    // The rotated entry and row costs use the old C and D, which are updated only further down.
    ctx->cx[zi] = c * Ci + s * C;
    ctx->cc[ri] = c * Di + s * D;
    sysenv_assert(sys, kSrc, __LINE__, b[t] != 0);
    moveactivity(ctx, work, ri, j, b[t], 0.0);
    sysenv_assert(sys, kSrc, __LINE__, work->connz[ri] > 0 && work->varnz[zi] > 0);
    work->connz[ri] -= 1;
    work->varnz[j] -= 1;
    if (work->varnz[j] == 1) prslv_queuevar(work->queue, j);
    C = c * C - s * Ci;
    D = c * D - s * Di;
    // Must precede the update of G, since the right-hand side of row ri needs the value from
    // before the rotation.
    ctx->blc[ri] = ctx->buc[ri] = s * G + c * gi;
    G = c * G - s * gi;
    H = c * H - s * hi;
    prslv_queuecon(work->queue, ri);
  }
  ctx->cx[z0] = C;
  // H is now the only coefficient left on x_j. At or below tolaij in size it counts as zero: x_j
  // leaves the first row too, *out is 0, and the counts drop accordingly.
  if (std::fabs(H) > param->tolaij) {
    *out = H;
    moveactivity(ctx, work, r0, j, b[0], H);
  } else {
    *out = 0;
    work->connz[r0] -= 1;
    work->varnz[j] -= 1;
    moveactivity(ctx, work, r0, j, b[0], 0.0);
    prslv_queuevar(work->queue, j);
  }
  ctx->cc[r0] = D;
  ctx->blc[r0] = ctx->buc[r0] = G;
  prslv_queuecon(work->queue, r0);
  sysenv_assert(sys, kSrc, __LINE__, !updating(param));
  prslv_commit(ctx, param, stats, &ints, &dbls);
  return 0;
}

// Turns costs, values, cone duals and row quantities back, last rotation first. Rows and norm
// entries share one rotation because each row has coefficient 1 on its own entry at this stage.
// The value of x_j is not touched.
int32_t postsolv_accnrm2doubleton(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const afcoco *acc = f->ctx->afcoco;
  const int64_t acck = I[0];
  const int32_t k = I[2];
  const int32_t *rows = I + 3, *pos = I + 3 + k;
  const double *a = D, *b = D + k, *H = D + 2 * k;
  double *d = f->doty + f->doty_p[acck];
  const double ds = f->dualscale;
  const int32_t z0 = member(acc, acck, pos[0]), r0 = rows[0];
  double CX = f->pcx[z0], X = f->xx[z0], Dd = d[pos[0]], Y = f->y[r0], XC = f->xc[r0],
         BL = f->pblc[r0], CC = f->pcc[r0];
  // Row i back in its own scale a: its cost, activity, bounds and dual.
  auto putrow = [&](int32_t i, double ai, double y, double xc, double bl, double cc) {
    // Activity and bounds grow with ai, while cost and dual shrink. With ai = 2, activity 3
    // becomes 6 and dual 4 becomes 2, so their product stays 12. The bound duals are then the
    // positive and negative parts of the scaled cost plus y.
    f->pcc[i] = cc / ai;
    f->xc[i] = xc * ai;
    f->pblc[i] = f->pbuc[i] = bl * ai;
    f->y[i] = y / ai;
    const double t = f->pcc[i] * ds + f->y[i];
    f->slc[i] = std::max(t, 0.0);
    f->suc[i] = -std::min(t, 0.0);
  };
  for (int32_t t = k - 1; t >= 1; --t) {
    const int32_t zi = member(acc, acck, pos[t]), ri = rows[t];
    double c, s, len;
    mathext_givens(&c, &s, &len, H[t - 1], b[t] / a[t]);
    // Inverse of the presolve rotation: P is the running value of the first row or entry, Pi that
    // of item t. Both are copied first because each result needs both old values.
    auto turn = [&](double &P, double &Pi) {
      const double p = P, pi = Pi;
      Pi = c * pi - s * p;
      P = s * pi + c * p;
    };
    double cxi = f->pcx[zi], xi = f->xx[zi], di = d[pos[t]], yi = f->y[ri], xci = f->xc[ri],
           bli = f->pblc[ri], cci = f->pcc[ri];
    turn(CX, cxi), turn(X, xi), turn(Dd, di), turn(Y, yi), turn(XC, xci), turn(BL, bli),
        turn(CC, cci);
    sysenv_assert(sys, kSrc, __LINE__, f->pbkx[zi] == KVR_BK_FR);
    f->pcx[zi] = cxi;
    f->xx[zi] = xi;
    d[pos[t]] = di;
    putrow(ri, a[t], yi, xci, bli, cci);
  }
  f->pcx[z0] = CX;
  f->xx[z0] = X;
  d[pos[0]] = Dd;
  putrow(r0, a[0], Y, XC, BL, CC);
  return 0;
}

// ---------------------------------------------------------------- doubletons with a shared variable

namespace {

// Layout of a kind 40 record over n rows.
struct NormLayout {
  // Number of doubleton rows. The offsets must agree with the sizes pushed for the record, 3n + 5
  // integers and 2n + 6 doubles: for n = 2 the keys fill integers 9 and 10 of 11, and coefJ
  // doubles 8 and 9 of 10.
  int32_t n;
  int32_t rows() const { return 4; }
  int32_t others() const { return 4 + n; }
  int32_t keyj() const { return 4 + 2 * n; }
  int32_t keys() const { return 5 + 2 * n; }
  int32_t bounds(int32_t t) const { return 2 + 2 * t; }  // blx, bux of other t
  int32_t coefI() const { return 2 + 2 * n; }            // a_v,I and a_j,I
  int32_t coefJ() const { return 4 + 2 * n; }            // a_v,J and a_j,J
};

}  // namespace

// Each row reads av * v + aj * x_j = rhs with its own other variable v. The bounds of the others
// are turned into bounds on x_j, the tightest are kept, and the others become free. If the
// resulting bounds cross by more than tolx, the problem is declared primal infeasible and no
// record is pushed.
int32_t prlog_normdoubletons(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                             prslv_stats *stats, prslv_work *work, int32_t j, int32_t n,
                             const int32_t *rows, const int32_t *others, const double *av,
                             const double *aj, prslv_access *acc, prslv_rowcolfn column) {
  sysenv *sys = ctx->sys;
  prlog_printf(param, ctx, 5, "Normalize doubletons with shared variable. j: %d\n",
               j + param->indexbase);
  sysenv_assert(sys, kSrc, __LINE__, j >= 0 && j < ctx->numvar && ctx->bkx[j] != KVR_BK_FX);
  // Room for a column with an entry in every row, and at least one element when there are no rows.
  const size_t m = static_cast<size_t>(std::max(ctx->numcon, 1));
  auto *cidx = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int32_t) * m));
  auto *cval = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * m));
  auto release = [&] {
    if (cidx) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&cidx));
    if (cval) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, reinterpret_cast<void **>(&cval));
  };
  if (!cidx || !cval) return release(), 1;

  // The tightest bounds the others' bounds give x_j through the rows.
  int32_t I = n, J = n;
  double lo = 0, up = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t i = rows[t], v = others[t], bk = ctx->bkx[v];
    sysenv_assert(sys, kSrc, __LINE__, ctx->bkc[i] == KVR_BK_FX && bk != KVR_BK_FX);
    const double rhs = (ctx->blc[i] + ctx->buc[i]) / 2, M = av[t], N = aj[t];
    const bool same = (M > 0) == (N > 0);
    // For 2v + 4x_j = 8, v <= 3 gives x_j >= (8 - 6) / 4 = 0.5 and v >= 0 gives x_j <= 2. With
    // coefficients of equal sign an upper bound on v becomes a lower bound on x_j; with opposite
    // signs it stays an upper one.
    auto offer = [&](double bound, bool lower) {
      const double cand = (rhs - M * bound) / N;
      if (lower && (I == n || cand > lo)) lo = cand, I = t;
      if (!lower && (J == n || cand < up)) up = cand, J = t;
    };
    if (prslv_hasupper(bk)) offer(ctx->bux[v], same);
    if (prslv_haslower(bk)) offer(ctx->blx[v], !same);
  }
  const int32_t bkj = ctx->bkx[j];
  // A row wins only if it is strictly tighter. On a tie x_j keeps its own bound, and the undo then
  // has no dual to move on that side.
  if (I < n && prslv_haslower(bkj) && !(lo > ctx->blx[j])) I = n;
  if (J < n && prslv_hasupper(bkj) && !(up < ctx->bux[j])) J = n;
  const bool hasl = I < n || prslv_haslower(bkj), hasu = J < n || prslv_hasupper(bkj);
  if (I == n) lo = prslv_haslower(bkj) ? ctx->blx[j] : -PRSLV_INF;
  if (J == n) up = prslv_hasupper(bkj) ? ctx->bux[j] : PRSLV_INF;
  const int32_t key = hasl && hasu ? KVR_BK_RA : hasl ? KVR_BK_LO : hasu ? KVR_BK_UP : KVR_BK_FR;

  if (hasl && hasu && lo > up + param->tolx) {
    prlog_printf(param, ctx, 1, "Problem is primal infeasible. var: %d\n", j + param->indexbase);
    stats->prosta = PRSLV_PRO_PRIMINFEAS;
    if (prlog_resetsol(ctx, sol)) return release(), 1;
    sysenv_assert(sys, kSrc, __LINE__, !sol->hasbas);
    if (sol->hassol) {
      sol->prosta = KVR_PRO_STA_PRIM_INFEAS;
      sol->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
      for (int32_t i = 0; i < ctx->numcon; ++i) sol->skc[i] = certstatus(ctx->bkc[i]);
      for (int32_t v = 0; v < ctx->numvar; ++v) sol->skx[v] = certstatus(ctx->bkx[v]);
      // Row I over its coefficient on x_j minus row J over its: x_j drops
      // out, the others' bound duals close their columns, and the dual
      // objective is lo - up > 0.
      // x_j's own bound stands in for a side without a row.
      auto side = [&](int32_t t, double y) {
        const int32_t i = rows[t], v = others[t];
        // Adds instead of assigning because one row can give both bounds; its two shares of y then
        // cancel.
        sol->y[i] += y;
        const double g = av[t] * y;  // the other's column times y, closed by its bound duals
        if (g > 0) sol->sux[v] += g;
        else sol->slx[v] -= g;
      };
      if (I < n) side(I, 1 / aj[I]);
      else sol->slx[j] += 1;
      if (J < n) side(J, -1 / aj[J]);
      else sol->sux[j] += 1;
      // The split by sign waits until both sides have been added to y.
      for (int32_t t = 0; t < n; ++t) {
        const int32_t i = rows[t];
        sol->slc[i] = std::max(sol->y[i], 0.0);
        sol->suc[i] = std::max(-sol->y[i], 0.0);
      }
    }
    return release(), 0;
  }

  const NormLayout L{n};
  int32_t *ints;
  double *dbls;
  const int32_t r = prslv_push(ctx, param, stats, 40, 3 * int64_t(n) + 5, 2 * int64_t(n) + 6, 0, 0,
                               &ints, &dbls);
  if (r) return release(), r;
  // The old keys and bounds are saved here, before the loops below overwrite them.
  ints[0] = n;
  ints[1] = I;
  ints[2] = J;
  ints[3] = j;
  ints[L.keyj()] = bkj;
  dbls[0] = ctx->blx[j];
  dbls[1] = ctx->bux[j];
  for (int32_t t = 0; t < n; ++t) {
    const int32_t v = others[t];
    ints[L.rows() + t] = rows[t];
    ints[L.others() + t] = v;
    ints[L.keys() + t] = ctx->bkx[v];
    dbls[L.bounds(t)] = ctx->blx[v];
    dbls[L.bounds(t) + 1] = ctx->bux[v];
  }
  // A side without a row stores zeros; the undo tests the row number against n before it reads
  // these.
  dbls[L.coefI()] = I < n ? av[I] : 0;
  dbls[L.coefI() + 1] = I < n ? aj[I] : 0;
  dbls[L.coefJ()] = J < n ? av[J] : 0;
  dbls[L.coefJ() + 1] = J < n ? aj[J] : 0;

  int32_t count = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t v = others[t];
    if (ctx->bkx[v] == KVR_BK_FR) continue;
    column(acc, 0, v, &count, cidx, cval);
    // The new bounds go in as arguments while ctx still holds the old ones, so this call comes
    // before prlog_setvarbound.
    prlog_updatecolact(param, ctx, work, v, count, cidx, -PRSLV_INF, PRSLV_INF, cval, KVR_BK_FR);
    prlog_setvarbound(param, ctx, stats, v, KVR_BK_FR, ctx->cx[v], -PRSLV_INF, PRSLV_INF);
    prslv_queuevar(work->queue, v);
  }
  if (I < n || J < n) {
    column(acc, 0, j, &count, cidx, cval);
    sysenv_assert(sys, kSrc, __LINE__, count == work->varnz[j]);
    prlog_updatecolact(param, ctx, work, j, count, cidx, lo, up, cval, key);
    prlog_setvarbound(param, ctx, stats, j, key, ctx->cx[j], lo, up);
    prslv_queuevar(work->queue, j);
  }
  prslv_commit(ctx, param, stats, &ints, &dbls);
  release();
  return 0;
}

// Restores the saved bounds, then moves each bound dual of x_j that came through a row onto that
// row and the other variable's bound. The bounds of the others must be back first, since the
// checks below look at their keys.
int32_t postsolv_normdoubletons(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t n = I[0], lowrow = I[1], uprow = I[2], j = I[3];
  const NormLayout L{n};
  f->pbkx[j] = I[L.keyj()];
  f->pblx[j] = D[0];
  f->pbux[j] = D[1];
  for (int32_t t = 0; t < n; ++t) {
    const int32_t v = I[L.others() + t];
    sysenv_assert(sys, kSrc, __LINE__, f->pbkx[v] == KVR_BK_FR);
    f->pbkx[v] = I[L.keys() + t];
    f->pblx[v] = D[L.bounds(t)];
    f->pbux[v] = D[L.bounds(t) + 1];
  }
  // A basic x_j is taken as superbasic: its bound came through a row.
  if ((lowrow < n || uprow < n) && f->skx[j] == KVR_SK_BAS) f->skx[j] = KVR_SK_SUPBAS;
  auto rowduals = [&](int32_t r) {
    const double t = f->pcc[r] * f->dualscale + f->y[r];
    f->slc[r] = std::max(t, 0.0);
    f->suc[r] = std::max(-t, 0.0);
  };
  if (lowrow < n) {
    // x_j's lower bound dual moves to the row and to the other's bound.
    const int32_t r = I[L.rows() + lowrow], v = I[L.others() + lowrow];
    const double M = D[L.coefI()], N = D[L.coefI() + 1];
    // Raising y by slx / N makes up in the column of x_j for the bound dual that is dropped. In
    // the column of v it adds M * delta, which a bound dual of v closes. With M = 2, N = 4 and slx
    // = 8: delta = 2 and sux of v grows by 4.
    const double delta = f->slx[j] / N;
    f->y[r] += delta;
    f->slx[j] = 0;
    const bool same = (M > 0) == (N > 0);
    sysenv_assert(sys, kSrc, __LINE__, same ? prslv_hasupper(f->pbkx[v]) : prslv_haslower(f->pbkx[v]));
    // If x_j sat at this bound, it is v that really sits at one: the upper for equal signs, the
    // lower otherwise.
    if (f->skx[j] == KVR_SK_LOW) {
      f->skx[j] = KVR_SK_SUPBAS;
      f->skx[v] = same ? KVR_SK_UPR : KVR_SK_LOW;
    } else {
      f->skx[v] = KVR_SK_SUPBAS;
    }
    if (same) f->sux[v] += M * delta;
    else f->slx[v] -= M * delta;
    rowduals(r);
  }
  if (uprow < n) {
    const int32_t r = I[L.rows() + uprow], v = I[L.others() + uprow];
    const double M = D[L.coefJ()], N = D[L.coefJ() + 1];
    // The upper bound dual enters the column with the opposite sign, hence the minus. With M = 2,
    // N = 4 and sux = 8: delta = -2 and slx of v grows by 4.
    const double delta = -f->sux[j] / N;
    f->y[r] += delta;
    f->sux[j] = 0;
    const bool same = (M > 0) == (N > 0);
    sysenv_assert(sys, kSrc, __LINE__, same ? prslv_haslower(f->pbkx[v]) : prslv_hasupper(f->pbkx[v]));
    if (f->skx[j] == KVR_SK_UPR) {
      f->skx[j] = KVR_SK_SUPBAS;
      f->skx[v] = same ? KVR_SK_LOW : KVR_SK_UPR;
    } else if (uprow != lowrow) {
      // One row giving both bounds keeps the status its lower side set.
      f->skx[v] = KVR_SK_SUPBAS;
    }
    if (same) f->slx[v] -= M * delta;
    else f->sux[v] += M * delta;
    // Runs after y has changed. If one row gave both bounds, this second call replaces the split
    // made for the lower side.
    rowduals(r);
  }
  return 0;
}
