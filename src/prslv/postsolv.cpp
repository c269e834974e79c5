/*
 * Turns an answer to the reduced problem into one for the problem before presolve by popping
 * recorded reductions off the presolve stack and undoing each in turn. A compile-time table maps
 * the record type to an undo step, with separate entries for the solution walk and the basis walk.
 * The steps share one frame, which holds working copies of bounds and costs, the caller's solution
 * arrays and two scales. A step reads those arrays as the steps before it left them, so the pop
 * order matters both between records and within them. Two further routines write ill-posedness
 * certificates over a whole solution, and one tells beforehand whether a basis walk can finish.
 */
#include "prslv/postsolv.h"

#include <kovra.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "optimize/afcoco.h"
#include "optimize/optdat.h"
#include "prslv/prlog.h"
#include "prslv/prlogacc.h"
#include "prslv/prlogaccdual.h"
#include "prslv/prlogaccnrm.h"
#include "prslv/prlogdbl.h"
#include "prslv/prlogdblk.h"
#include "prslv/prlogdup.h"
#include "prslv/prlogpair.h"
#include "prslv/prlogscale.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

static const char *const kSrc = "src/prslv/postsolv";

namespace {

// Undo steps of the kinds whose reductions undo inline (below).
int32_t undo_removecon(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_droppedside(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_fixconatbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_fixconatvalue(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_shiftconbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);
int32_t undo_removefreecons(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D);

// Indexed by record type and built at compile time, which is why the undo steps defined further
// down are declared first. An entry that is not filled in keeps null functions, and a walk that
// pops such a record stops with PRSLV_RES_NOUNDO instead of calling it.
constexpr auto kKinds = [] {
  std::array<postsolv_kind, PRSLV_MAXRTYPE + 1> t{};
  // Both walks drop records of these two kinds without calling anything, so null functions are
  // fine here, and postsolv_basisundoable skips them by the same flag.
  t[20].flags = t[21].flags = POSTSOLV_PASSOVER;
  // The undo steps of these kinds report results of their own.
  t[4].flags = t[35].flags = POSTSOLV_CHECKRESULT;
  // Registers one function for both walks; where the two must differ, the function tests f->basis,
  // mostly to choose between a basic and a superbasic status.
  auto both = [&t](int32_t k, postsolv_undofn fn) { t[k].solution = t[k].basis = fn; };
  both(1, undo_removecon);
  both(2, undo_droppedside);
  both(3, undo_droppedside);
  both(4, postsolv_singletonrow);
  both(5, postsolv_forcingcon);
  both(8, postsolv_elimvarbyrow);
  both(19, postsolv_conslack);
  both(33, postsolv_elimdoubletonchain);
  both(34, postsolv_doubletoneq);
  both(35, postsolv_elimdoubletonblock);
  both(77, postsolv_rowsubproblem);
  for (int32_t k : {13, 14, 15}) both(k, postsolv_relaxvarbounds);
  both(23, postsolv_forcingvar);
  both(29, postsolv_eqcolsingleton);
  // Kinds that share a function are told apart inside it by the rtype argument, so a kind added to
  // such a list also needs its case in that function.
  for (int32_t k : {6, 11, 12, 17}) both(k, postsolv_fixvar);
  both(9, undo_fixconatbound);
  both(10, undo_fixconatbound);
  both(28, undo_fixconatvalue);
  both(30, postsolv_removefixedvars);
  both(31, postsolv_consingletons);
  both(32, undo_removefreecons);
  both(78, undo_shiftconbound);
  // The ACC reductions meet only the solution postsolve.
  t[36].solution = postsolv_accfixnormvar;
  // From here on, entries that set only the solution member make a basis walk fail when it meets
  // them; postsolv_basisundoable reports this in advance.
  t[43].solution = postsolv_accprimalforcing;
  t[43].flags = POSTSOLV_CHECKRESULT;
  t[44].solution = postsolv_accallfixed;
  t[46].solution = t[47].solution = postsolv_acczerohead;
  t[46].flags = t[47].flags = POSTSOLV_CHECKRESULT;
  t[53].solution = postsolv_acczero;
  t[54].solution = postsolv_accsingleton;
  t[55].solution = postsolv_acccompress;
  t[56].solution = postsolv_accnormzero;
  t[63].solution = postsolv_accredundant;
  t[63].flags = POSTSOLV_CHECKRESULT;
  for (int32_t k : {49, 50, 51, 52, 64, 65, 66, 67}) {
    t[k].solution = postsolv_accexp;
    t[k].flags = POSTSOLV_CHECKRESULT;
  }
  t[45].solution = t[60].solution = postsolv_rquadzeroroot;
  t[57].solution = t[58].solution = t[59].solution = postsolv_accprimalfixings;
  t[61].solution = postsolv_accdualforcing;
  for (int32_t k : {68, 69, 72}) t[k].solution = postsolv_accdualfixings;
  t[70].solution = t[71].solution = postsolv_accdualsingleton;
  t[61].flags = POSTSOLV_CHECKRESULT;
  t[45].flags = t[60].flags = POSTSOLV_CHECKRESULT;
  both(16, postsolv_dupvars);
  both(18, postsolv_dupcons);
  both(75, postsolv_dompair);
  both(76, postsolv_mergepairchain);
  // Solutions only: the simplified doubleton block.
  t[37].solution = postsolv_simpdoubletonblock;
  // Solutions only: rotated norm entries and bounds moved onto a shared variable.
  t[73].solution = postsolv_accdupvars;
  t[74].solution = postsolv_accnrm2doubleton;
  t[40].solution = postsolv_normdoubletons;
  both(41, postsolv_scalevars);
  return t;
}();

// A certificate is a direction, not a point, so the solution walk sets both scales to zero for it:
// bounds and costs multiplied by a scale then drop out of the recovered x and y.
bool iscertificate(int32_t solsta) { return solsta >= 5 && solsta <= 8; }

// Sets up the copies; the caller releases them whatever the result.
int32_t setup(postsolv_frame *f, int32_t solsta) {
  // A nonzero result is reported by both callers as PRSLV_RES_NOSPACE and the walk is skipped.
  return prslv_postsetup(f->ctx, solsta, &f->pcfix, &f->pcc, &f->pcx, &f->pbkc, &f->pblc,
                         &f->pbuc, &f->pbkx, &f->pblx, &f->pbux, &f->primalscale,
                         &f->dualscale);
}

// Runs once per walk, also after a failed setup; the frame starts value-initialized, so a copy
// that was not made is still a null pointer here.
void release(postsolv_frame *f) {
  prslv_postrelease(f->ctx, &f->pcc, &f->pcx, &f->pbkc, &f->pblc, &f->pbuc, &f->pbkx, &f->pblx,
                    &f->pbux);
}

// Ends a walk: the undo's result ends it when it is 1 (out of space) or,
// for the kinds that report results, any nonzero value.
bool stops(const postsolv_kind &kind, int32_t r) {
  // A nonzero result other than PRSLV_RES_NOSPACE is dropped for a kind without the flag. Kind 4
  // has the flag, so the PRSLV_RES_NOUNDO that postsolv_singletonrow may return does end the walk.
  return r == PRSLV_RES_NOSPACE || (r != 0 && (kind.flags & POSTSOLV_CHECKRESULT));
}

// Clears block by block, since doty_p gives the start of each cone's block and n[k] its length. A
// problem without cones, or a caller without doty, is a no-op.
void zerodoty(const afcoco *acc, double *doty, const int64_t *doty_p) {
  if (!acc || !doty) return;
  for (int64_t k = 0; k < acc->num; ++k) std::fill_n(doty + doty_p[k], acc->n[k], 0.0);
}

void zero(int64_t n, double *x) {
  if (n > 0 && x) std::fill_n(x, n, 0.0);
}

}  // namespace

const postsolv_kind *postsolv_kinds() { return kKinds.data(); }

// Runs the solution walk in place on the caller's arrays. solsta is a pointer because an undo step
// may change the status on the way. An early end still passes through the release and the timing
// at the bottom, but leaves the arrays partly undone, so they mean something only when the result
// is PRSLV_RES_OK.
int32_t postsolv_solution(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                          int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                          int32_t *statusacc, const int64_t *statusacc_p, double *xc, double *xx,
                          double *y, double *doty, const int64_t *doty_p, double *slc,
                          double *suc, double *slx, double *sux) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Postsolve", &phase);
  sysenv_gettime(ctx->sys, &start);
  postsolv_frame f{};
  f.param = param;
  f.ctx = ctx;
  f.stats = stats;
  f.basis = 0;
  f.prosta = prosta;
  f.solsta = solsta;
  f.skc = skc;
  f.skx = skx;
  f.statusacc = statusacc;
  f.statusacc_p = statusacc_p;
  f.xc = xc;
  f.xx = xx;
  f.y = y;
  f.doty = doty;
  f.doty_p = doty_p;
  f.slc = slc;
  f.suc = suc;
  f.slx = slx;
  f.sux = sux;

  int32_t r = setup(&f, *solsta) ? PRSLV_RES_NOSPACE : PRSLV_RES_OK;
  if (r == PRSLV_RES_OK) {
    if (statusacc) reduce_checkaccstatus(kSrc, __LINE__, ctx, 1, statusacc, statusacc_p);
    int32_t rtype;
    int32_t *ints;
    double *dbls;
    while (prslv_pop(ctx, &rtype, &ints, &dbls)) {
      // An earlier undo may have turned the solution into a certificate.
      if (iscertificate(*solsta)) f.primalscale = f.dualscale = 0.0;
      // The type indexes the table directly, so it has to lie between 0 and PRSLV_MAXRTYPE.
      const postsolv_kind &kind = kKinds[rtype];
      if (kind.flags & POSTSOLV_PASSOVER) continue;
      if (!kind.solution) {
        r = PRSLV_RES_NOUNDO;
        break;
      }
      // The record's sizes change with each pop, so they are copied into the frame anew before the
      // step runs.
      f.nint = ctx->stknint;
      f.ndbl = ctx->stkndbl;
      const int32_t ur = kind.solution(&f, rtype, ints, dbls);
      if (stops(kind, ur)) {
        r = ur;
        break;
      }
    }
  }
  // Reached on each path, because the loop leaves by break and not by return; a return inside the
  // loop would leak the copies and leave the phase open in the log.
  release(&f);
  sysenv_elapsed(ctx->sys, &stats->slottime[PRSLV_SLOT_POSTSOLVE], nullptr, &start);
  stats->slotcount[PRSLV_SLOT_POSTSOLVE] += 1;
  prlog_endphase(param, ctx, stats, "Postsolve", r, &phase);
  return r;
}

// The basis counterpart of postsolv_solution. The frame's prosta, solsta, statusacc and doty
// members stay null, so a function registered for this walk must not write through them. solsta
// comes by value and cannot change during the walk, hence there is no certificate test inside the
// loop.
int32_t postsolv_basis(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                       double *y, double *slc, double *suc, double *slx, double *sux) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Postsolve basis", &phase);
  sysenv_gettime(ctx->sys, &start);
  postsolv_frame f{};
  f.param = param;
  f.ctx = ctx;
  f.stats = stats;
  f.basis = 1;
  f.skc = skc;
  f.skx = skx;
  f.xc = xc;
  f.xx = xx;
  f.y = y;
  f.slc = slc;
  f.suc = suc;
  f.slx = slx;
  f.sux = sux;

  int32_t r = setup(&f, solsta) ? PRSLV_RES_NOSPACE : PRSLV_RES_OK;
  if (r == PRSLV_RES_OK) {
    int32_t rtype;
    int32_t *ints;
    double *dbls;
    while (prslv_pop(ctx, &rtype, &ints, &dbls)) {
      const postsolv_kind &kind = kKinds[rtype];
      if (kind.flags & POSTSOLV_PASSOVER) continue;
      // A kind without a basis undo (a reduction meant for solutions only)
      // ends the walk with an error.
      if (!kind.basis) {
        r = PRSLV_RES_NOUNDO;
        break;
      }
      f.nint = ctx->stknint;
      f.ndbl = ctx->stkndbl;
      const int32_t ur = kind.basis(&f, rtype, ints, dbls);
      if (stops(kind, ur)) {
        r = ur;
        break;
      }
    }
  }
  release(&f);
  sysenv_elapsed(ctx->sys, &stats->slottime[PRSLV_SLOT_BASISPOSTSOLVE], nullptr, &start);
  stats->slotcount[PRSLV_SLOT_BASISPOSTSOLVE] += 1;
  prlog_endphase(param, ctx, stats, "Postsolve basis", r, &phase);
  return r;
}

namespace {

// Status key of an item from its bound key and bound duals.
int32_t dualstatus(int32_t bk, double sl, double su) {
  // The order decides: a fixed item is FIX whatever its duals, a positive lower dual wins over a
  // positive upper one, and an item with both at zero is superbasic.
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  if (prslv_haslower(bk) && sl > 0) return KVR_SK_LOW;
  if (prslv_hasupper(bk) && su > 0) return KVR_SK_UPR;
  return KVR_SK_SUPBAS;
}

}  // namespace

void postsolv_primalillposed(int32_t line, const prslv_param *param, prslv_ctx *ctx,
                             int32_t *prosta, int32_t *solsta, const int32_t *pbkc,
                             const int32_t *pbkx, int32_t *skc, int32_t *skx, int32_t *statusacc,
                             const int64_t *statusacc_p, double *xc, double *xx, double *y,
                             double *doty, const int64_t *doty_p, double *slc, double *suc,
                             double *slx, double *sux, int64_t k, const double *w) {
  // Overwrites the whole solution with a certificate built from w, the dual vector of cone k. The
  // cone's member indices are used as variable indices, and their bound duals are assigned and not
  // added, so the members have to be distinct.
  afcoco *acc = ctx->afcoco;
  const int64_t m = ctx->numcon, n = ctx->numvar;
  *prosta = PRSLV_PRO_ILLPOSED;
  prlog_printf(param, ctx, 1, "%s(%d): The primal problem is illposed.\n", kSrc, line);
  for (double *x : {xc, y, slc, suc}) zero(m, x);
  for (double *x : {xx, slx, sux}) zero(n, x);
  zerodoty(acc, doty, doty_p);
  *solsta = KVR_SOL_STA_PRIM_ILLPOSED_CER;
  statusacc[statusacc_p[k]] = 7;
  const int64_t dim = acc->n[k];
  std::copy_n(w, dim, doty + doty_p[k]);
  const int64_t *member = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < dim; ++t) {
    // The bound duals cancel the cone's dual in each member: slx - sux = -w. For w = 3 this gives
    // slx 0 and sux 3, for w = -2 it gives slx 2 and sux 0.
    slx[member[t]] = std::max(-w[t], 0.0);
    sux[member[t]] = std::max(w[t], 0.0);
  }
  // The statuses come last because they are read off the duals just written. The row duals are all
  // zero by now, so a row ends as FIX or as superbasic.
  for (int64_t i = 0; i < m; ++i) skc[i] = dualstatus(pbkc[i], slc[i], suc[i]);
  for (int64_t j = 0; j < n; ++j) skx[j] = dualstatus(pbkx[j], slx[j], sux[j]);
}

void postsolv_dualillposed(prslv_ctx *ctx, int32_t *prosta, int32_t *solsta, int32_t *skc,
                           int32_t *skx, int32_t *statusacc, const int64_t *statusacc_p,
                           double *xc, double *xx, double *y, double *doty,
                           const int64_t *doty_p, double *slc, double *suc, double *slx,
                           double *sux, int64_t k, const double *w) {
  // Here w is a primal direction for cone k: it is written into xx at the cone's members, and the
  // rest of the solution becomes zero.
  afcoco *acc = ctx->afcoco;
  const int64_t m = ctx->numcon, n = ctx->numvar;
  // A primal direction carries no duals: the constraint duals go too.
  for (double *x : {xc, y, slc, suc}) zero(m, x);
  for (double *x : {xx, slx, sux}) zero(n, x);
  zerodoty(acc, doty, doty_p);
  // Unknown is the default for each row and variable; the loop at the end then marks the cone's
  // members as superbasic.
  if (m > 0) std::fill_n(skc, m, static_cast<int32_t>(KVR_SK_UNK));
  if (n > 0) std::fill_n(skx, n, static_cast<int32_t>(KVR_SK_UNK));
  *prosta = PRSLV_PRO_ILLPOSED;
  *solsta = KVR_SOL_STA_DUAL_ILLPOSED_CER;
  statusacc[statusacc_p[k]] = 7;
  const int64_t *member = afcoco_getidx(acc, k);
  for (int64_t t = 0; t < acc->n[k]; ++t) {
    skx[member[t]] = KVR_SK_SUPBAS;
    xx[member[t]] = w[t];
  }
}

// ---------------------------------------------------------------- undo steps

namespace {

// The status of an item known to sit at one of its bounds; a fixed item has one status for both
// sides.
int32_t boundstatus(int32_t bk, bool lower) {
  if (bk == KVR_BK_FX) return KVR_SK_FIX;
  return lower ? KVR_SK_LOW : KVR_SK_UPR;
}

}  // namespace

namespace {

// Kind 1: the row comes back with its cost, which leaves its variables' costs.
int32_t undo_removecon(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  // The record holds the row, its bound key, the entry count and the columns in I, and both
  // bounds, the row's cost and the coefficients in D.
  const int32_t i = I[0], k = I[2];
  f->pbkc[i] = I[1];
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  f->pcc[i] = D[2];
  if (f->basis)
    f->xc[i] = 0;
  else
    f->skc[i] = I[1] == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_SUPBAS;
  // In these steps a row's bound duals satisfy slc - suc = cost * dualscale + y. This y makes that
  // zero, as a removed row that pushes on neither bound needs: a cost of 2 with scale 1 gives y =
  // -2.
  f->y[i] = -f->pcc[i] * f->dualscale;
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = I[3 + t];
    const double a = D[3 + t];
    f->pcx[j] -= a * f->pcc[i];
    f->xc[i] += a * f->xx[j];
  }
  return 0;
}

// Kinds 2 and 3: the dropped side of a ranged row comes back.
int32_t undo_droppedside(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  // Only the dropped side is in the record. The side that was kept is still in the working copy,
  // so the ranged key can be set without writing it.
  const int32_t i = I[0];
  f->pbkc[i] = KVR_BK_RA;
  (rtype == 2 ? f->pblc : f->pbuc)[i] = D[0];
  return 0;
}

// Kinds 9 and 10: the side given up comes back; the row sits at the side it
// kept. A basic row stays basic in a basis.
int32_t undo_fixconatbound(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  // Kind 9 kept the lower side and gets its upper bound back, kind 10 the reverse; the key from
  // the record replaces the one the reduction set.
  const int32_t i = I[0];
  f->pbkc[i] = I[1];
  (rtype == 9 ? f->pbuc : f->pblc)[i] = D[0];
  if (!f->basis || f->skc[i] != KVR_SK_BAS) f->skc[i] = rtype == 9 ? KVR_SK_LOW : KVR_SK_UPR;
  return 0;
}

// Kind 28: the row sits at the bound its dual points to.
int32_t undo_fixconatvalue(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], bk = I[1];
  f->pbkc[i] = bk;
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  // With slc 0, suc 3 and scale 1 the product is -3 and the row goes to its upper bound. A zero
  // product, which a zero dualscale always gives, counts as lower.
  const bool atlower = (f->slc[i] - f->suc[i]) * f->dualscale >= 0;
  if (f->basis) {
    f->xc[i] = f->pblc[i] * f->primalscale;
    if (f->skc[i] != KVR_SK_BAS)
      f->skc[i] = bk == KVR_BK_FX ? KVR_SK_FIX : atlower ? KVR_SK_LOW : KVR_SK_UPR;
    return 0;
  }
  // A key without an upper bound goes to the lower side even if the dual points up, since there is
  // no upper value to put into xc.
  if (atlower || !prslv_hasupper(bk)) {
    f->skc[i] = KVR_SK_LOW;
    f->xc[i] = f->pblc[i] * f->primalscale;
  } else {
    f->skc[i] = KVR_SK_UPR;
    f->xc[i] = f->pbuc[i] * f->primalscale;
  }
  return 0;
}

// Kind 78: the row's bounds before the shift.
int32_t undo_shiftconbound(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  f->pblc[I[0]] = D[0];
  f->pbuc[I[0]] = D[1];
  return 0;
}

// Kind 32: each free row gets its activity and its cost back; the cost
// leaves the variables' costs again and shows in the row's dual.
int32_t undo_removefreecons(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t i = I[pi++], k = I[pi++];
    const double c = D[pd++];
    f->pcc[i] = c;
    f->y[i] -= c * f->dualscale;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t j = I[pi++];
      const double a = D[pd++];
      f->xc[i] += a * f->xx[j];
      f->pcx[j] -= a * c;
    }
  }
  return 0;
}

}  // namespace

// Puts back a variable that presolve fixed: kind 6 gets both bounds back, kind 11 sat at its lower
// bound, kind 12 at its upper, and kind 17 is a free column taken at zero. The row entries follow
// the stored bounds in D, and h is where they start: 2 for kind 6, otherwise 1.
int32_t postsolv_fixvar(postsolv_frame *f, int32_t rtype, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t j = I[0], n = I[2];
  f->pbkx[j] = I[1];
  double v = 0;
  int32_t h = 1;
  switch (rtype) {
    case 6:
      // The working bound still holds the value x_j was fixed at. It has to be read before the
      // recorded bound overwrites it on the following line, and the other kinds that fix at a
      // bound take v the same way.
      v = f->pblx[j];
      f->pblx[j] = D[0];
      f->pbux[j] = D[1];
      h = 2;
      break;
    case 11:
      v = f->pblx[j];
      f->pbux[j] = D[0];
      f->skx[j] = KVR_SK_LOW;
      sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(I[1]));
      break;
    case 12:
      v = f->pbux[j];
      f->pblx[j] = D[0];
      f->skx[j] = KVR_SK_UPR;
      sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(I[1]));
      break;
    case 17:
      f->pbkx[j] = KVR_BK_FR;
      f->pblx[j] = -PRSLV_INF;
      f->pbux[j] = PRSLV_INF;
      f->skx[j] = KVR_SK_SUPBAS;
      break;
    default: return 0;
  }
  double s = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = I[3 + k];
    const double a = D[h + k], t = a * v;
    if (f->pbkc[i] != KVR_BK_FR) {
      // Fixing x_j had moved its constant term into the row's bounds, and this moves it out again.
      // With a = 2 and v = 3, a lower bound of 4 becomes 10, and the activity below grows by 6
      // times the primal scale.
      if (prslv_haslower(f->pbkc[i])) f->pblc[i] += t;
      if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += t;
      s += a * f->y[i];
    } else {
      f->pcx[j] -= a * f->pcc[i];
    }
    f->xc[i] += t * f->primalscale;
  }
  // The reduced cost of the empty column, less what the rows take.
  const double m = f->slx[j] - (s + f->sux[j]);
  // The restored key decides first. After that, kinds 11 and 12 already know their bound and give
  // it the whole of m, while kind 6 lets the sign of m choose the bound.
  const int32_t bk = f->pbkx[j];
  if (bk == KVR_BK_FX) {
    if (rtype == 6) f->skx[j] = KVR_SK_FIX;
    f->slx[j] = std::max(m, 0.0);
    f->sux[j] = std::max(-m, 0.0);
  } else if (bk == KVR_BK_FR) {
    f->skx[j] = KVR_SK_SUPBAS;
    f->slx[j] = f->sux[j] = 0;
  } else if (rtype == 12) {
    f->slx[j] = 0, f->sux[j] = -m;
  } else if (rtype == 11) {
    f->slx[j] = m, f->sux[j] = 0;
  } else if (m >= 0) {
    f->skx[j] = KVR_SK_LOW;
    f->slx[j] = prslv_haslower(bk) ? m : 0.0;
    f->sux[j] = 0;
  } else {
    f->skx[j] = KVR_SK_UPR;
    f->slx[j] = 0;
    f->sux[j] = prslv_hasupper(bk) ? -m : 0.0;
  }
  return 0;
}

// The row a * x_j had been turned into bounds on x_j. I[2] is a bound key that says which of x_j's
// bounds came from the row, and only the duals and statuses of those sides move back to it.
int32_t postsolv_singletonrow(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  const int32_t i = I[0], j = I[1], k = I[2];
  f->pbkc[i] = I[3];
  f->pblc[i] = D[0];
  f->pbuc[i] = D[1];
  f->pbkx[j] = I[4];
  f->pblx[j] = D[2];
  f->pbux[j] = D[3];
  f->pcc[i] = D[5];
  const double a = D[4], sd = f->dualscale;
  // The row's cost had been added to the cost of x_j. It leaves again, and y starts from the value
  // that goes with a row inside its bounds.
  f->pcx[j] -= f->pcc[i] * a;
  f->y[i] = -sd * f->pcc[i];
  f->xc[i] = f->xx[j] * a;
  const bool eq = f->pbkc[i] == KVR_BK_FX;
  // The bound duals the row's bounds produced move from x_j to the row.
  auto movedual = [&] {
    if (prslv_haslower(k)) {
      // The shift keeps the reduced cost of x_j in balance. With a = 2 and slx 6, y and slc both
      // grow by 3 and slx drops to 0. With a = -2, w is -3, y falls by 3 and suc grows by 3,
      // because a negative coefficient swaps the row's sides.
      const double w = f->slx[j] / a;
      f->y[i] += w;
      if (a > 0) f->slc[i] += w; else f->suc[i] -= w;
      f->slx[j] = 0;
    }
    if (prslv_hasupper(k)) {
      const double w = f->sux[j] / a;
      f->y[i] -= w;
      if (a > 0) f->suc[i] += w; else f->slc[i] -= w;
      f->sux[j] = 0;
    }
  };
  if (!f->basis) {
    // FIX in the reduced problem with a key that was not fixed means the row's bounds closed the
    // gap, so the larger dual picks the side. If x_j was fixed from the start, the duals still
    // move but the step reports PRSLV_RES_NOUNDO.
    if (f->skx[j] == KVR_SK_FIX) {
      if (I[4] == KVR_BK_FX) {
        f->skc[i] = KVR_SK_SUPBAS;
        movedual();
        return PRSLV_RES_NOUNDO;
      }
      f->skx[j] = f->slx[j] >= f->sux[j] ? KVR_SK_LOW : KVR_SK_UPR;
    }
    // When the bound x_j sits at came from the row, the row takes over the active status and x_j
    // becomes superbasic. For a < 0 the lower bound of x_j is the upper side of the row.
    if (f->skx[j] == KVR_SK_LOW && prslv_haslower(k)) {
      f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], a > 0);
      f->skx[j] = KVR_SK_SUPBAS;
    } else if (f->skx[j] == KVR_SK_UPR && prslv_hasupper(k)) {
      f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], a <= 0);
      f->skx[j] = KVR_SK_SUPBAS;
    } else {
      f->skc[i] = KVR_SK_SUPBAS;
    }
    movedual();
    return 0;
  }
  if (f->skx[j] == KVR_SK_FIX) {
    if (I[4] == KVR_BK_FX)
      sysenv_fatal(f->ctx->sys, kSrc, __LINE__, "Column was fixed. Hence, the row is empty.");
    // Both duals are netted into one side before they move: slx 5 and sux 2 become LOW with slx 3.
    const double w = f->slx[j] - f->sux[j];
    if (w >= 0)
      f->skx[j] = KVR_SK_LOW, f->slx[j] = w, f->sux[j] = 0;
    else
      f->skx[j] = KVR_SK_UPR, f->slx[j] = 0, f->sux[j] = -w;
  }
  // This has to follow the netting, which settles slx and sux, and precede the block below, which
  // derives slc and suc afresh from the new y.
  movedual();
  const bool atlower = f->skx[j] == KVR_SK_LOW && prslv_haslower(k);
  if ((f->skx[j] == KVR_SK_UPR && prslv_hasupper(k)) || atlower) {
    // The row takes the nonbasic place and x_j becomes basic, so the row that returned brings
    // exactly one basic item with it.
    f->skc[i] = eq ? KVR_SK_FIX : boundstatus(I[3], atlower ? a > 0 : a <= 0);
    f->skx[j] = KVR_SK_BAS;
    const double s = f->pcc[i] * sd + f->y[i];
    f->slc[i] = std::max(s, 0.0);
    f->suc[i] = std::max(-s, 0.0);
  }
  return 0;
}

// Restores a batch of fixed variables. Each has a key, two bounds and its column, packed with
// differing lengths and read through two running cursors. The variables are handled one at a time,
// and y is only read.
int32_t postsolv_removefixedvars(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t j = I[pi++], bk = I[pi++], k = I[pi++];
    sysenv_assert(sys, kSrc, __LINE__, bk != KVR_BK_FR);
    f->pbkx[j] = bk;
    f->pblx[j] = D[pd++];
    f->pbux[j] = D[pd++];
    // The midpoint serves as the fixed value, so two bounds that differ a little are treated
    // evenly: 2.0 and 2.2 give 2.1.
    const double v = (f->pblx[j] + f->pbux[j]) * 0.5;
    double s = 0;
    for (int32_t t = 0; t < k; ++t) {
      const int32_t i = I[pi++];
      const double a = D[pd++], g = a * v;
      if (f->pbkc[i] == KVR_BK_FR) {
        f->pcx[j] += f->pcc[i] * a;
      } else {
        if (prslv_haslower(f->pbkc[i])) f->pblc[i] += g;
        if (prslv_hasupper(f->pbkc[i])) f->pbuc[i] += g;
        s += a * f->y[i];
      }
      f->xc[i] += g * f->primalscale;
    }
    // The net dual from the reduced problem less the column's product with y is the reduced cost;
    // its sign decides which bound dual holds it.
    const double d = (f->slx[j] - f->sux[j]) - s;
    f->slx[j] = std::max(d, 0.0);
    f->sux[j] = std::max(-d, 0.0);
    if (bk == KVR_BK_FX) {
      f->skx[j] = KVR_SK_FIX;
    } else if (f->sux[j] >= f->slx[j]) {
      // A reduced cost of zero leaves both duals at zero and also lands here, so the tie counts as
      // at the upper bound.
      sysenv_assert(sys, kSrc, __LINE__, prslv_hasupper(bk));
      f->skx[j] = KVR_SK_UPR;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, prslv_haslower(bk));
      f->skx[j] = KVR_SK_LOW;
    }
  }
  return 0;
}

// Undoes a batch of rows with a single variable, each turned into bounds on that variable as in
// postsolv_singletonrow. The difference is that the record does not say which bounds the row
// supplied; this is worked out again from the restored data.
int32_t postsolv_consingletons(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const double ps = f->primalscale, ds = f->dualscale;
  const int32_t count = I[0];
  int64_t pi = 1, pd = 0;
  for (int32_t r = 0; r < count; ++r) {
    const int32_t i = I[pi], bkc = I[pi + 1], j = I[pi + 2], bkx = I[pi + 3];
    pi += 4;
    sysenv_assert(sys, kSrc, __LINE__, bkc >= 0 && bkc < 5 && bkx >= 0 && bkx < 5);
    const double cc = D[pd], a = D[pd + 1];
    // The value and the fixed test come from the reduced bounds, so both are taken before those
    // are overwritten. The test also steers the reading: a column list follows in the record only
    // for a variable that the row fixed, and a wrong answer here would shift both cursors for the
    // rest of the batch.
    const double q = f->pblx[j];
    const bool fixed = f->pbkx[j] == KVR_BK_FX;
    f->pbkc[i] = bkc;
    f->pcc[i] = cc;
    f->pblc[i] = D[pd + 2];
    f->pbuc[i] = D[pd + 3];
    f->pbkx[j] = bkx;
    f->pcx[j] = D[pd + 4];
    f->pblx[j] = D[pd + 5];
    f->pbux[j] = D[pd + 6];
    pd += 7;
    // The row is back with its cost: its dual starts at the value that cost
    // asks of a row strictly inside its bounds.
    f->y[i] = -cc * ds;
    // Has to run after the original bounds are back, because it compares the bounds the row
    // implies with the variable's own to find which sides the row supplied.
    const prlog_singbounds b =
        prlog_singletonbounds(f->param->tolaij, bkc, f->pblc[i], f->pbuc[i], bkx, f->pblx[j],
                              f->pbux[j], a);
    if (fixed) {
      // The row had fixed x_j at q, and its terms had gone into the other rows' bounds. With q = 2
      // and a coefficient of 3, those bounds move back by 6, and p collects what is left of the
      // reduced cost.
      f->xx[j] = q * ps;
      double p = f->slx[j] - f->sux[j];
      const int32_t k = I[pi++];
      for (int32_t t = 0; t < k; ++t) {
        const int32_t rr = I[pi++];
        const double arj = D[pd++];
        f->xc[rr] += arj * q * ps;
        if (prslv_haslower(f->pbkc[rr])) f->pblc[rr] += arj * q;
        if (prslv_hasupper(f->pbkc[rr])) f->pbuc[rr] += arj * q;
        p -= arj * f->y[rr];
      }
      if (p >= 0)
        f->skx[j] = KVR_SK_LOW, f->slx[j] = p, f->sux[j] = 0;
      else
        f->skx[j] = KVR_SK_UPR, f->slx[j] = 0, f->sux[j] = -p;
    }
    f->xc[i] = a * f->xx[j];
    if (b.rowl) {
      const double w = f->slx[j] / a;
      f->y[i] += w;
      f->slx[j] = 0;
      if (a > 0) f->slc[i] += w; else f->suc[i] -= w;
    }
    if (b.rowu) {
      // w carries the sign of the change in y. With a = 2 and sux 6, w is -3, so y falls by 3 and
      // suc grows by 3.
      const double w = -f->sux[j] / a;
      f->y[i] += w;
      f->sux[j] = 0;
      if (a > 0) f->suc[i] -= w; else f->slc[i] += w;
    }
    const bool lowtaken = f->skx[j] == KVR_SK_LOW && b.rowl;
    if (lowtaken || (f->skx[j] == KVR_SK_UPR && b.rowu)) {
      if (bkc == KVR_BK_FX)
        f->skc[i] = KVR_SK_FIX;
      else if (lowtaken)
        f->skc[i] = a > 0 ? KVR_SK_LOW : KVR_SK_UPR;
      else
        f->skc[i] = a > 0 ? KVR_SK_UPR : KVR_SK_LOW;
      f->skx[j] = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
      // The row is now the active one, so its duals are set again from its cost and final y, which
      // replaces the amounts added above.
      const double t = cc * ds + f->y[i];
      f->slc[i] = std::max(t, 0.0);
      f->suc[i] = std::max(-t, 0.0);
    }
  }
  return 0;
}

// The row could be met only with each of its variables at one particular bound. Variables go back
// to those bounds in a first pass, which also finds the row's dual; a second pass then computes
// activities and reduced costs. In the record, a column's first entry is the forcing row itself.
int32_t postsolv_forcingcon(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t c = I[0], atlower = I[1], i = I[2], bk = I[3];
  const double ps = f->primalscale, ds = f->dualscale;
  f->pbkc[i] = bk;
  f->pcc[i] = D[0];
  f->pblc[i] = D[1];
  f->pbuc[i] = D[2];
  sysenv_assert(sys, kSrc, __LINE__, atlower ? prslv_haslower(bk) : prslv_hasupper(bk));
  for (int32_t t = 0; t < c; ++t) {
    const int32_t j = I[4 + 3 * t];
    f->pbkx[j] = I[6 + 3 * t];
    f->pblx[j] = D[3 + 2 * t];
    f->pbux[j] = D[4 + 2 * t];
  }
  // The row's dual: the extreme value among those that give each variable a
  // reduced cost of the sign its bound needs, and that of the row's slack.
  // Its owner (the row itself: index -1) is the one left basic.
  int32_t owner = -2;
  double ybound = 0;
  // For an inequality the row's own slack already limits y, and the start value is the one that
  // makes its bound dual zero. An equality has no such limit, so owner stays at -2 until a
  // variable supplies one; if none does, the step ends in a fatal error.
  if (bk != KVR_BK_FX) {
    if (f->y[i] != 0) sysenv_fatal(sys, kSrc, __LINE__, "y[%d]=%e != 0.0", i, f->y[i]);
    sysenv_assert(sys, kSrc, __LINE__, f->slc[i] == 0 && f->suc[i] == 0);
    owner = -1;
    ybound = -ds * f->pcc[i];
    f->skc[i] = atlower ? KVR_SK_LOW : KVR_SK_UPR;
  } else {
    f->skc[i] = KVR_SK_FIX;
  }
  int64_t pi = 4 + 3 * int64_t(c), pd = 3 + 2 * int64_t(c);
  const int64_t cols = pi, colsd = pd;
  for (int32_t t = 0; t < c; ++t) {
    const int32_t j = I[4 + 3 * t], len = I[5 + 3 * t];
    const int32_t *rows = I + pi;
    const double *vals = D + pd;
    sysenv_assert(sys, kSrc, __LINE__, len >= 1 && rows[0] == i);
    const double a = vals[0];
    double s = 0;
    for (int32_t q = 0; q < len; ++q) s += vals[q] * f->y[rows[q]];
    // A row met at its lower bound has its activity at the maximum, so a positive coefficient puts
    // its variable at the upper bound and a negative one at the lower. At the row's upper bound
    // this is reversed.
    const bool up = a == 0 || (atlower ? a > 0 : a < 0);
    const double x = up ? f->pbux[j] : f->pblx[j];
    f->skx[j] = up ? KVR_SK_UPR : KVR_SK_LOW;
    if (a != 0) {
      // q is the y at which x_j's reduced cost is zero. Take a row at its lower bound with y
      // starting at 0: a = 2 with slx 6 gives 3, then a = -1 with sux 4 gives 4. The larger one
      // wins, and the first variable ends with sux 2. Ties keep the earlier owner.
      const double q = (f->slx[j] - (s + f->sux[j])) / a;
      if (owner == -2 || (atlower ? q > ybound : q < ybound)) owner = j, ybound = q;
    }
    f->xx[j] = x * ps;
    if (up) f->sux[j] -= f->slx[j], f->slx[j] = 0;
    else f->slx[j] -= f->sux[j], f->sux[j] = 0;
    // Starts at 1 because entry 0 is the forcing row, whose bounds came back from the record
    // unshifted.
    for (int32_t q = 1; q < len; ++q) {
      const int32_t k = rows[q];
      if (prslv_haslower(f->pbkc[k])) f->pblc[k] += vals[q] * x;
      if (prslv_hasupper(f->pbkc[k])) f->pbuc[k] += vals[q] * x;
    }
    pi += len;
    pd += len;
  }
  if (owner == -2) sysenv_fatal(sys, kSrc, __LINE__, "No y bound");
  f->y[i] = ybound;
  const double t = ds * f->pcc[i] + f->y[i];
  if (f->skc[i] == KVR_SK_UPR) f->slc[i] = 0, f->suc[i] = -t;
  else if (f->skc[i] == KVR_SK_LOW) f->slc[i] = t, f->suc[i] = 0;
  else f->slc[i] = std::max(t, 0.0), f->suc[i] = std::max(-t, 0.0);
  // The second pass goes over the same columns again, since their reduced costs need the y[i] that
  // was settled only after the first pass had seen all of them.
  pi = cols, pd = colsd;
  for (int32_t t2 = 0; t2 < c; ++t2) {
    const int32_t j = I[4 + 3 * t2], len = I[5 + 3 * t2];
    double s = 0;
    for (int32_t q = 0; q < len; ++q) {
      f->xc[I[pi + q]] += D[pd + q] * f->xx[j];
      s += D[pd + q] * f->y[I[pi + q]];
    }
    if (f->skx[j] == KVR_SK_LOW) f->slx[j] -= f->sux[j] + s, f->sux[j] = 0;
    else f->sux[j] = s + (f->sux[j] - f->slx[j]), f->slx[j] = 0;
    pi += len;
    pd += len;
  }
  // The owner is the item whose dual became zero at the chosen y, so it alone can be basic without
  // breaking the signs of the others.
  const int32_t u = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
  if (owner == -1) f->skc[i] = u;
  else f->skx[owner] = u;
  return 0;
}

// Row i had been used to express x_j through the row's other variables. For an equality x_j left
// completely. For an inequality, the column of x_j stayed behind in place of the row's activity,
// scaled by the size of the pivot.
int32_t postsolv_elimvarbyrow(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t i = I[0], j = I[1], nz = I[2], vz = I[3], bkc = I[5], bkx = I[6];
  const int32_t *cols = I + 7, *crows = I + 7 + nz;
  const double *vals = D + 6, *cvals = D + 6 + nz;
  const double ps = f->primalscale, ds = f->dualscale, cxj = D[3];
  double a = 0;
  for (int32_t t = 0; t < nz; ++t)
    if (cols[t] == j) a = vals[t];
  if (a == 0) sysenv_fatal(sys, kSrc, __LINE__, "pivot==0.0");
  const double inv = 1 / a, absa = std::fabs(a);
  double S = 0;
  for (int32_t t = 0; t < nz; ++t) {
    const int32_t l = cols[t];
    if (l == j) continue;
    sysenv_assert(sys, kSrc, __LINE__, l >= 0 && l < f->ctx->numvar && f->pbkx[l] != KVR_BK_FX);
    // Substitution had taken x_j's cost off the other variables. With a cost of 6 and a pivot of
    // 2, a coefficient of 1 gets 3 back.
    f->pcx[l] += vals[t] * cxj * inv;
    S += vals[t] * f->xx[l];
  }
  const bool eq = bkc == KVR_BK_FX;
  if (eq) {
    f->skc[i] = KVR_SK_FIX;
    f->xc[i] = D[1] * ps;
  } else {
    // Scaling by the absolute value keeps the sides in order, so the status carries over as it is.
    // With a pivot of -2, x_j = 3 gives activity 6 and slx 4 gives slc 2. These reads must come
    // before x_j's entries are overwritten below.
    f->xc[i] = f->xx[j] * absa;
    f->skc[i] = f->skx[j];
    f->slc[i] = f->slx[j] / absa;
    f->suc[i] = f->sux[j] / absa;
  }
  f->pcx[j] = cxj;
  f->pcc[i] = D[0];
  f->pbkc[i] = bkc;
  f->pblc[i] = D[1];
  f->pbuc[i] = D[2];
  f->xx[j] = (f->xc[i] - S) * inv;
  f->skx[j] = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
  f->slx[j] = f->sux[j] = 0;
  // Together with the loop below this makes y[i] = (cost - the other rows' share) / pivot, which
  // leaves x_j with a reduced cost of zero, as its basic or superbasic status requires.
  f->y[i] = cxj * ds * inv;
  // Only an equality moved a constant into the other rows. With a midpoint of 10, a pivot of 2 and
  // a coefficient of 3, the row's bounds move by 15; for an inequality m is zero and the
  // activities do not change.
  const double m = eq ? (D[1] + D[2]) / 2 : 0.0;
  for (int32_t t = 0; t < vz - 1; ++t) {
    const int32_t r = crows[t];
    sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < f->ctx->numcon && r != i);
    f->y[i] -= cvals[t] * f->y[r] * inv;
    const double v = m * cvals[t] * inv;
    f->xc[r] += v * ps;
    if (eq) {
      if (prslv_haslower(f->pbkc[r])) f->pblc[r] += v;
      if (prslv_hasupper(f->pbkc[r])) f->pbuc[r] += v;
    }
  }
  if (eq) {
    const double s = f->pcc[i] * ds + f->y[i];
    f->slc[i] = std::max(s, 0.0);
    f->suc[i] = std::max(-s, 0.0);
  }
  f->pbkx[j] = bkx;
  f->pblx[j] = D[4];
  f->pbux[j] = D[5];
  return 0;
}

// Undoes a chain of eliminations that all fed into one root row i0. The record stores each
// property as an array of length k, and the columns and coefficients of all the rows packed behind
// one another.
int32_t postsolv_elimdoubletonchain(postsolv_frame *f, int32_t, const int32_t *I,
                                    const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t k = I[0], i0 = I[1];
  const int32_t *irow = I + 2, *ivar = irow + k, *ibkc = ivar + k, *ibkx = ibkc + k;
  const int32_t *ilen = ibkx + k, *ieq = ilen + k, *icol = ieq + k;
  const double *dcc = D, *dblc = dcc + k, *dbuc = dblc + k, *dcx = dbuc + k, *dblx = dcx + k;
  const double *dbux = dblx + k, *droot = dbux + k, *dval = droot + k;
  const double ps = f->primalscale, ds = f->dualscale;
  // Only lengths are stored, so the offset starts at their sum and is counted down. With lengths 2
  // and 3 it starts at 5, the last row begins at 2 and the first at 0.
  int64_t off = 0;
  for (int32_t t = 0; t < k; ++t) off += ilen[t];
  // The rows come back newest first.
  for (int32_t t = k - 1; t >= 0; --t) {
    off -= ilen[t];
    const int32_t r = irow[t], v = ivar[t], len = ilen[t];
    const int32_t *cols = icol + off;
    const double *vals = dval + off;
    f->pbkc[r] = ibkc[t];
    f->pbkx[v] = ibkx[t];
    f->pcc[r] = dcc[t];
    f->pblc[r] = dblc[t];
    f->pbuc[r] = dbuc[t];
    f->pblx[v] = dblx[t];
    f->pbux[v] = dbux[t];
    double w = 0;
    for (int32_t q = 0; q < len && w == 0; ++q)
      if (cols[q] == v) w = vals[q];
    sysenv_assert(sys, kSrc, __LINE__, w != 0);
    const double inv = 1 / w, ratio = droot[t] * inv, absw = std::fabs(w);
    f->pcx[v] = dcx[t];
    // The variable has entries in its own row and in the root, and this y balances both. With a
    // cost of 4, a pivot of 2, a root coefficient of 6 and a root dual of 1, y is 2 - 3 = -1, and
    // 4 + 2 - 6 is zero.
    f->y[r] = dcx[t] * ds * inv - f->y[i0] * ratio;
    if (!ieq[t]) {
      // Without an equality, the variable stood in for the row's activity times the inverse of the
      // pivot's size; its status, value and duals go to the row before the variable gets its own
      // back.
      f->skc[r] = f->skx[v];
      f->xc[r] = f->xx[v] * absw;
      f->slc[r] = f->slx[v] / absw;
      f->suc[r] = f->sux[v] / absw;
    } else {
      const double m = (f->pbuc[r] + f->pblc[r]) / 2;
      const double s = f->pcc[r] * ds + f->y[r];
      f->slc[r] = std::max(s, 0.0);
      f->suc[r] = std::max(-s, 0.0);
      // An equality had moved its right-hand side into the root row. With a right-hand side of 4
      // and a ratio of 3, the root's activity and bounds move back by 12.
      f->xc[i0] += m * ps * ratio;
      if (prslv_haslower(f->pbkc[i0])) f->pblc[i0] += m * ratio;
      if (prslv_hasupper(f->pbkc[i0])) f->pbuc[i0] += m * ratio;
      f->skc[r] = KVR_SK_FIX;
      f->xc[r] = m * ps;
    }
    f->skx[v] = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
    f->slx[v] = f->sux[v] = 0;
    double sum = 0;
    for (int32_t q = 0; q < len; ++q) {
      const int32_t l = cols[q];
      if (l == v) continue;
      sum += vals[q] * f->xx[l];
      f->pcx[l] += dcx[t] * vals[q] * inv;
    }
    // The row's activity was taken from the old xx[v] above, so only now may the variable receive
    // its real value.
    f->xx[v] = (f->xc[r] - sum) * inv;
  }
  return 0;
}

// x_j had served as a slack of row i and was absorbed into the row's bounds. Its value is not
// recorded, so it is chosen here, given the activity of the row's other entries.
int32_t postsolv_conslack(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t i = I[0], bkc = I[1], j = I[2], bkx = I[3], n = I[4];
  const double sp = f->primalscale, sd = f->dualscale;
  // The key the row had in the reduced problem, read before it is replaced. If the row was free
  // there, its activity and cost still have to be brought back below.
  const int32_t h = f->pbkc[i];
  f->pbkc[i] = bkc;
  f->pcc[i] = D[0];
  f->pblc[i] = D[1];
  f->pbuc[i] = D[2];
  f->pbkx[j] = bkx;
  f->pcx[j] = D[3];
  f->pblx[j] = D[5];
  f->pbux[j] = D[6];
  const double a = D[4], cc = D[0], cx = D[3];
  const double blc = D[1] * sp, buc = D[2] * sp, blx = D[5] * sp, bux = D[6] * sp;
  if (h == KVR_BK_FR) {
    f->y[i] -= cc * sd;
    for (int32_t t = 0; t < n; ++t) {
      f->pcx[I[5 + t]] -= cc * D[7 + t];
      f->xc[i] += f->xx[I[5 + t]] * D[7 + t];
    }
  }
  // Where the rest R of the row and x_j sit: x_j at a bound, or the row at
  // a bound with x_j taking up the difference; the least violation wins,
  // earlier candidates on ties.
  const double R = f->xc[i];
  int32_t best = 0;
  double bestviol = 0, bestx = 0;
  if (prslv_haslower(bkx)) {
    best = 1, bestx = blx;
    bestviol = optdat_boundviol(bkc, R + a * blx, blc, buc);
  }
  if (prslv_hasupper(bkx)) {
    const double v = optdat_boundviol(bkc, R + a * bux, blc, buc);
    if (best == 0 || v < bestviol) best = 2, bestviol = v, bestx = bux;
  }
  if (a != 0) {
    if (prslv_haslower(bkc)) {
      // Solves the row for x_j with the row at its lower bound. The upper case works alike: with a
      // rest of 12, an upper bound of 10 and a = 1, x_j becomes -2 and the row lands on 10.
      const double x = (R - blc) / (-a), v = optdat_boundviol(bkx, x, blx, bux);
      if (best == 0 || v < bestviol) best = 3, bestviol = v, bestx = x;
    }
    if (prslv_hasupper(bkc)) {
      const double x = (R - buc) / (-a), v = optdat_boundviol(bkx, x, blx, bux);
      if (best == 0 || v < bestviol) best = 4, bestviol = v, bestx = x;
    }
  }
  // There is no candidate when x_j is free and the row is free too or the coefficient is zero.
  sysenv_assert(sys, kSrc, __LINE__, best != 0);
  f->xx[j] = bestx;
  if (best <= 2) {
    f->skx[j] = best == 1 ? KVR_SK_LOW : KVR_SK_UPR;
    f->xc[i] += a * f->xx[j];
  } else {
    // The row's old status described the rest without x_j and now passes to x_j. For a > 0 the
    // sides swap, because a small rest calls for a large x_j.
    int32_t s = f->skc[i];
    if (a > 0 && s == KVR_SK_LOW) s = KVR_SK_UPR;
    else if (a > 0 && s == KVR_SK_UPR) s = KVR_SK_LOW;
    f->skx[j] = s;
    f->skc[i] = best == 3 ? KVR_SK_LOW : KVR_SK_UPR;
    f->xc[i] = best == 3 ? blc : buc;
  }
  // The reduced cost is computed from this row's dual alone, and a side that the key lacks gets
  // zero.
  f->slx[j] = prslv_haslower(bkx) ? std::max(cx * sd - f->y[i] * a, 0.0) : 0.0;
  f->sux[j] = prslv_hasupper(bkx) ? std::max(a * f->y[i] - sd * cx, 0.0) : 0.0;
  return 0;
}

// The row a * x_j + b * x_k = r had removed x_k, whose bounds were carried over to x_j. Where x_j
// rests on a bound that really belongs to x_k, the status and the dual move to x_k, and x_j
// becomes basic or superbasic.
int32_t postsolv_doubletoneq(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  sysenv *sys = f->ctx->sys;
  const int32_t i = I[0], j = I[1], k = I[2], bkj = I[3], bkk = I[4];
  // One past the last variable index, so it cannot be mistaken for j or k when bound sources are
  // compared.
  const int32_t none = f->ctx->numvar;
  const double ps = f->primalscale, ds = f->dualscale;
  const double cc = D[0], blc = D[1], buc = D[2], cxj = D[3], cxk = D[6];
  const double a = D[9], b = D[10];
  f->pbkx[j] = bkj;
  f->pbkx[k] = bkk;
  f->pcc[i] = cc;
  f->pblc[i] = blc;
  f->pbuc[i] = buc;
  f->pcx[j] = cxj;
  f->pblx[j] = D[4];
  f->pbux[j] = D[5];
  f->pcx[k] = cxk;
  f->pblx[k] = D[7];
  f->pbux[k] = D[8];
  f->pbkc[i] = KVR_BK_FX;
  const double r = (blc + buc) * 0.5;
  // Where x_j's bounds came from: its own (j), through the row (k) or none.
  const prlog_dbounds d =
      prlog_doubletonbounds(bkj, D[4], D[5], bkk, D[7], D[8], a, b, r, j, k, none);
  const int32_t w = d.losrc, v = d.upsrc;
  // With equal signs the two variables move in opposite directions, so bounds change sides. From
  // x_j + x_k = 10, x_k <= 4 gives x_j >= 6, and x_j at its lower bound means x_k at its upper.
  const bool same = std::min(a, b) >= 0 || std::max(a, b) <= 0;
  f->xx[k] = (ps * r - f->xx[j] * a) / b;
  f->xc[i] = f->xx[k] * b + f->xx[j] * a;
  const int32_t J = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
  const int32_t sj = f->skx[j];
  int32_t K = none;
  if (sj == KVR_SK_LOW && w != j) {
    f->skx[j] = J;
  } else if (sj == KVR_SK_UPR && v != j) {
    f->skx[j] = J;
  } else if (sj == KVR_SK_INF) {
    // This status counts below as both lower and upper. A bound of x_j's own keeps x_j nonbasic on
    // that side, and two bounds from the same source cannot be told apart here.
    if (w == v) sysenv_fatal(sys, kSrc, __LINE__, "j: %d infeasible with one bound source", j);
    if (w == j) f->skx[j] = KVR_SK_LOW;
    else if (v == j) f->skx[j] = KVR_SK_UPR;
    else f->skx[j] = J, K = w;
  }
  f->skx[k] = KVR_SK_UNK;
  // Gives x_k a reduced cost of zero before any dual moves. No other row's dual enters, so x_k is
  // taken to occur in this row only.
  f->y[i] = cxk * ds / b;
  const bool low = sj == KVR_SK_LOW || sj == KVR_SK_INF, upr = sj == KVR_SK_UPR || sj == KVR_SK_INF;
  if (same) {
    if (low && w == k) f->skx[k] = KVR_SK_UPR;
    if (upr && v == k) f->skx[k] = KVR_SK_LOW;
  } else {
    if (upr && v == k) f->skx[k] = KVR_SK_UPR;
    if (low && w == k) f->skx[k] = KVR_SK_LOW;
  }
  if (f->skx[k] == KVR_SK_UNK) f->skx[k] = J;
  f->slx[k] = f->sux[k] = 0;
  // With a = 2, b = 4 and sux[j] = 6, y falls by 3. That clears the reduced cost of x_j and raises
  // that of x_k by 12, which is exactly b * s / a.
  if (v == k) {
    const double s = f->sux[j];
    f->y[i] += -s / a;
    f->sux[j] = 0;
    if (same) f->slx[k] = b * s / a;
    else f->sux[k] = -b * s / a;
  }
  if (w == k) {
    const double s = f->slx[j];
    f->y[i] += s / a;
    f->slx[j] = 0;
    if (same) f->sux[k] = b * s / a;
    else f->slx[k] = -b * s / a;
  }
  f->skc[i] = KVR_SK_FIX;
  const double t = cc * ds + f->y[i];
  f->slc[i] = std::max(t, 0.0);
  f->suc[i] = std::max(-t, 0.0);
  if (f->basis && K != none) f->skx[K] = KVR_SK_BAS;
  return 0;
}

// ---------------------------------------------------------------- relaxed bounds

int32_t postsolv_relaxvarbounds(postsolv_frame *f, int32_t rtype, const int32_t *I,
                                const double *D) {
  // Kind 13 gives back the lower bound, kind 14 the upper and kind 15 both. Values and duals are
  // not touched.
  const int32_t j = I[0];
  f->pbkx[j] = I[1];
  if (rtype == 13) f->pblx[j] = D[0];
  if (rtype == 14) f->pbux[j] = D[0];
  if (rtype == 15) f->pblx[j] = D[0], f->pbux[j] = D[1];
  // The bound had no multiplier in the reduced problem; a basis only puts a
  // superbasic variable that sits on it back on it.
  if (!f->basis || f->skx[j] != KVR_SK_SUPBAS) return 0;
  const double sp = f->primalscale, tolx = f->param->tolx;
  // The bound is scaled like the solution before it is compared. The lower side is tested first,
  // so for kind 15 a variable within tolx of both bounds ends at the lower one.
  if (rtype != 14 && std::fabs(f->pblx[j] * sp - f->xx[j]) <= tolx) {
    f->skx[j] = KVR_SK_LOW;
  } else if (rtype != 13 && std::fabs(f->pbux[j] * sp - f->xx[j]) <= tolx) {
    f->skx[j] = KVR_SK_UPR;
  }
  return 0;
}

// ---------------------------------------------------------------- forcing variables

int32_t postsolv_forcingvar(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  // Brings back x_j together with the s rows that were dropped with it. The first pass restores
  // the data and moves x_j as far as the rows demand; the second sets values and duals from the
  // final x_j. Per-row properties are stored as arrays of length s, followed by the packed entries
  // with x_j first.
  prslv_ctx *ctx = f->ctx;
  sysenv *sys = ctx->sys;
  const int32_t m = ctx->numcon;
  const double sp = f->primalscale, sd = f->dualscale;
  const int32_t o = f->basis ? KVR_SK_BAS : KVR_SK_SUPBAS;
  const int32_t j = I[0], s = I[2];
  f->pbkx[j] = I[1];
  f->pblx[j] = D[0];
  f->pbux[j] = D[1];
  // The status x_j takes when it stays nonbasic.
  auto keystatus = [&] {
    const int32_t bk = f->pbkx[j];
    return bk == KVR_BK_FR ? KVR_SK_SUPBAS : bk == KVR_BK_UP ? KVR_SK_UPR : KVR_SK_LOW;
  };
  // With no rows to satisfy, x_j keeps the value it has and only its status and duals are set.
  if (s == 0) {
    f->skx[j] = o;
    f->slx[j] = f->sux[j] = 0;
    if (f->basis) f->skx[j] = keystatus();
    return 0;
  }
  double x = f->xx[j];
  // The position that leaves the basis: a row (kind 0) or a singleton (1).
  int32_t notekind = -1, noteidx = -1, notestatus = 0;
  // Activity of each row's entries but j (and its singleton).
  auto rest = [&](const int32_t *idx, const double *val, int32_t c, int32_t from) {
    double a = 0;
    for (int32_t k = from; k < c; ++k) a += val[k] * f->xx[idx[k]];
    return a;
  };
  int64_t off = 0;
  for (int32_t t = 0; t < s; ++t) {
    const int32_t r = I[3 + t], b = I[2 * s + 3 + t], c = I[4 * s + 3 + t];
    const int32_t *idx = I + 5 * s + 3 + off;
    const double *val = D + 6 * s + 2 + off;
    off += c;
    if (c < 1 || idx[0] != j) {
      sysenv_printf(sys, "pi: %d j: %d istk: %d\n", c > 0 ? idx[0] : -1, j, t);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    f->pbkc[r] = I[s + 3 + t];
    f->pcc[r] = D[2 + 3 * t];
    f->pblc[r] = D[3 + 3 * t];
    f->pbuc[r] = D[4 + 3 * t];
    // b names what is to become basic for the row: the row itself if below m, otherwise variable b
    // - m, so m = 10 and b = 13 mean variable 3. The factor undoes how the row's or that
    // variable's cost was spread over the entries.
    const double lambda = b < m ? -D[5 * s + 2 + t] : D[5 * s + 2 + t] / val[1];
    for (int32_t k = 0; k < c; ++k) f->pcx[idx[k]] += val[k] * lambda;
    const double w = val[0];
    if (b < m) {
      sysenv_assert(sys, kSrc, __LINE__, b == r && D[5 * s + 2 + t] == f->pcc[r]);
      const int32_t bk = f->pbkc[r];
      const double S = rest(idx, val, c, 1);
      // With a coefficient of 2, other entries worth 1, a lower bound of 7 and x = 1, the activity
      // 3 is too small and x moves to 3. The note is replaced with each move, so in the end it
      // names the item that is exactly at its bound.
      if (prslv_haslower(bk) && w * x + S < f->pblc[r] * sp) {
        x = (f->pblc[r] * sp - S) / w;
        notekind = 0, noteidx = r, notestatus = bk == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_LOW;
      }
      if (prslv_hasupper(bk) && w * x + S > f->pbuc[r] * sp) {
        x = (f->pbuc[r] * sp - S) / w;
        notekind = 0, noteidx = r, notestatus = bk == KVR_BK_FX ? KVR_SK_FIX : KVR_SK_UPR;
      }
    } else {
      const int32_t q = b - m;
      sysenv_assert(sys, kSrc, __LINE__, f->pbkc[r] == KVR_BK_FX && c >= 2 && idx[1] == q);
      f->pbkx[q] = I[3 * s + 3 + t];
      f->pblx[q] = D[3 * s + 2 + 2 * t];
      f->pbux[q] = D[3 * s + 3 + 2 * t];
      // Written outright, so whatever the cost loop above added to this entry is discarded.
      f->pcx[q] = D[5 * s + 2 + t];
      const double aq = val[1];
      const double S = rest(idx, val, c, 2);
      // The equality fixes the singleton once x is known. If that breaks one of its bounds, x
      // moves until the singleton sits on it: 2x + q = 8 with q >= 0 and x = 5 gives q = -2, so x
      // becomes 4.
      const double xq = (f->pblc[r] * sp - w * x - S) / aq;
      const int32_t kq = f->pbkx[q];
      if (prslv_haslower(kq) && xq < f->pblx[q] * sp) {
        x = (f->pblc[r] * sp - S - aq * f->pblx[q] * sp) / w;
        notekind = 1, noteidx = q, notestatus = KVR_SK_LOW;
      } else if (prslv_hasupper(kq) && xq > f->pbux[q] * sp) {
        x = (f->pblc[r] * sp - S - aq * f->pbux[q] * sp) / w;
        notekind = 1, noteidx = q, notestatus = KVR_SK_UPR;
      }
    }
  }
  // With x final, the rows' values and duals.
  off = 0;
  // A separate pass is needed because a later row may still have moved x, and activities computed
  // in the first pass would then be stale.
  for (int32_t t = 0; t < s; ++t) {
    const int32_t r = I[3 + t], b = I[2 * s + 3 + t], c = I[4 * s + 3 + t];
    const int32_t *idx = I + 5 * s + 3 + off;
    const double *val = D + 6 * s + 2 + off;
    off += c;
    const double w = val[0];
    if (b < m) {
      f->skc[r] = o;
      f->slc[r] = f->suc[r] = 0;
      f->y[r] = -f->pcc[r] * sd;
      f->xc[r] = rest(idx, val, c, 1) + w * x;
    } else {
      const int32_t q = b - m;
      const double aq = val[1], S = rest(idx, val, c, 2);
      f->skx[q] = o;
      f->xx[q] = (f->pblc[r] * sp - (w * x + S)) / aq;
      f->slx[q] = f->sux[q] = 0;
      f->skc[r] = KVR_SK_FIX;
      f->y[r] = sd * f->pcx[q] / aq;
      const double d = sd * f->pcc[r] + f->y[r];
      f->slc[r] = std::max(d, 0.0);
      f->suc[r] = std::max(-d, 0.0);
      f->xc[r] = S + aq * f->xx[q] + w * x;
    }
  }
  f->xx[j] = x;
  f->skx[j] = o;
  f->slx[j] = f->sux[j] = 0;
  // Up to here x_j and one item per row are all marked basic, one more than the s rows allow. The
  // item that stopped x_j steps out or, if nothing did, x_j itself.
  if (f->basis) {
    if (notekind == 0) f->skc[noteidx] = notestatus;
    else if (notekind == 1) f->skx[noteidx] = notestatus;
    else f->skx[j] = keystatus();
  }
  return 0;
}

// ---------------------------------------------------------------- column singleton in an equality row

int32_t postsolv_eqcolsingleton(postsolv_frame *f, int32_t, const int32_t *I, const double *D) {
  // x_j, which had its single entry in an equality, had acted as that row's slack: the row took
  // over its bounds as an inequality and x_j was fixed. This makes the row an equality again and
  // gives x_j its value, status and duals from the row's.
  sysenv *sys = f->ctx->sys;
  const int32_t i = I[0], j = I[1];
  sysenv_assert(sys, kSrc, __LINE__, f->pbkc[i] != KVR_BK_FX && f->pbkx[j] == KVR_BK_FX);
  const double a = D[6], r = (D[1] + D[2]) * 0.5;
  // Takes out the constant that the substitution had added to the objective: with a cost of 4 on
  // x_j, a = 2, no row cost and a right-hand side of 5, it is 10.
  f->pcfix -= (D[3] / a + D[0]) * r;
  f->pcc[i] = D[0], f->pblc[i] = D[1], f->pbuc[i] = D[2];
  f->pcx[j] = D[3], f->pbkx[j] = I[2], f->pblx[j] = D[4], f->pbux[j] = D[5];
  f->pbkc[i] = KVR_BK_FX;
  const double sp = f->primalscale, sd = f->dualscale;
  // Until it is overwritten further down, xc[i] is the activity of the other entries, so this has
  // to come first.
  f->xx[j] = (r * sp - f->xc[i]) / a;
  int32_t sk = f->skc[i];
  // For a positive coefficient, a rest at its lower side means x_j at its upper bound, and the
  // duals cross over with it: a = 2 and slc 3 give sux 6. slc and suc are read here before they
  // are recomputed for the equality.
  if (a >= 0) {
    if (sk == KVR_SK_LOW) sk = KVR_SK_UPR;
    else if (sk == KVR_SK_UPR) sk = KVR_SK_LOW;
    f->slx[j] = a * f->suc[i];
    f->sux[j] = a * f->slc[i];
  } else {
    f->slx[j] = -a * f->slc[i];
    f->sux[j] = -a * f->suc[i];
  }
  f->skx[j] = sk;
  f->xc[i] = r * sp;
  f->skc[i] = KVR_SK_FIX;
  const double t = f->pcc[i] * sd + f->y[i];
  f->slc[i] = std::max(t, 0.0);
  f->suc[i] = std::max(-t, 0.0);
  sysenv_assert(sys, kSrc, __LINE__, f->pbkc[i] == KVR_BK_FX);
  return 0;
}

// Looks through the stack without popping, so it can be asked before deciding on postsolv_basis.
// An empty stack gives true. The answer covers only a missing basis function, not an undo step
// that fails on its data.
bool postsolv_basisundoable(prslv_ctx *ctx) {
  // The kinds alone decide: the records' contents need not be read.
  const postsolv_kind *kinds = postsolv_kinds();
  for (int64_t k = ctx->stknum - 1; k >= 0; --k) {
    // The sign of a stored type does not matter for the lookup, so it is stripped before the table
    // is indexed.
    const int32_t rtype = std::abs(ctx->stktypes[k]);
    if (!(kinds[rtype].flags & POSTSOLV_PASSOVER) && kinds[rtype].basis == nullptr) return false;
  }
  return true;
}
