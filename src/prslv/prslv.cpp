/*
 * Keeps one presolve run's context, statistics and work sets, and gives filtered access to the
 * matrix it works on in place. Removal is a matter of keys alone: an entry stays stored but is
 * skipped once its row is FR or its column FX, and connz and varnz hold the number of entries
 * left. The readers compare what they find with those counts, so a pass that changes a key must
 * also update the counts, or the next packed read fails. A context is created, given its problem
 * fields by the caller, then saved; the check functions at the end recompute the same bookkeeping
 * from scratch.
 */
#include "prslv/prslv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bsto.h"
#include "cpub/containers.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include <kovra.h>
#include "math/mathenv.h"
#include "optimize/optdat.h"

static const char *const kSrc = "src/prslv/prslv";

// ---------------------------------------------------------------- context

prslv_ctx *prslv_create(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, int32_t m,
                        int32_t n) {
  // The zero fill matters: prslv_saveorg takes a null orgval or orgbk as not yet allocated.
  auto *ctx = sysenv_callocn<prslv_ctx>(sys, kSrc, __LINE__, 1);
  if (!ctx) return nullptr;
  ctx->bufenv = buf;
  ctx->bufenv2 = buf2;
  ctx->sys = sys;
  ctx->mathenv = menv;
  ctx->stkidle = 1;
  // The cast comes before the product, so a large problem does not overflow: with max(m, n) =
  // 300,000,000 the argument is 3,000,000,000, beyond int32_t.
  ctx->stkstore = bsto_create(sys, 10 * static_cast<int64_t>(std::max(m, n)));
  if (!ctx->stkstore) {
    sysenv_free(sys, kSrc, __LINE__, ctx);
    return nullptr;
  }
  return ctx;
}

// Frees what the context owns: the saved problem, the record buffers, the stack store and the
// record itself. The matrices, bounds and costs belong to the caller and are left alone. A null
// handle or an already cleared one is ignored, so a second call through the same handle does
// nothing.
void prslv_free(prslv_ctx **pctx) {
  if (!pctx || !*pctx) return;
  prslv_ctx *ctx = *pctx;
  // Taken out first because sys is still needed for the call that frees ctx itself.
  sysenv *sys = ctx->sys;
  sysenv_free(sys, kSrc, __LINE__, ctx->orgbk);
  ctx->orgbk = nullptr;
  mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &ctx->orgval);
  sysenv_free(sys, kSrc, __LINE__, ctx->stkints);
  ctx->stkints = nullptr;
  mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &ctx->stkdbls);
  sysenv_free(sys, kSrc, __LINE__, ctx->stktypes);
  ctx->stktypes = nullptr;
  bsto_destroy(&ctx->stkstore);
  sysenv_free(sys, kSrc, __LINE__, ctx);
  *pctx = nullptr;
}

void prslv_defaultparam(prslv_param *p) {
  std::memset(p, 0, sizeof *p);
  p->loglevel = 0;
  // At level 1 prslv_endtimer still counts the runs of a slot, but neither timer function reads
  // the clock; the times need level 2.
  p->timinglevel = 1;
  p->presolveuse = 1;
  p->relaxuse = 1;
  p->lindepuse = 1;
  p->elimmaxnumtries = -1;
  // Compared with slotcount of the dominated-variable slot in prslv_begintimer: after 50 finished
  // runs that function answers 0.
  p->maxnumpass = 50;
  p->maxnumreductions = -1;
  p->indexbase = 0;
  p->tolx = 1e-6;
  p->tols = 1e-6;
  p->tolpert = 1e-6;
  p->tolreserved = 1e-6;
  p->tolaij = 1e-12;
  p->tolbig = 1e6;
  p->toldup = 1e-14;
  p->toldoubleton = 1e-6;
  p->tolabslindep = 1e-6;
  p->tolrellindep = 1e-10;
  p->tolpiv = 1e-8;
  p->tolpivrel = 0.01;
  p->elimmaxfill = -1;
  p->elimtolbig = 1000.0;
  p->elimtolzero = 1e-12;
  p->lindepabsworktrh = 100;
  p->lindeprelworktrh = 5;
  p->keepprimal = 0;
  p->keepdual = 0;
  p->updateprimal = 0;
  p->updatedual = 0;
  p->basisstatus = 0;
  p->elimwithupdate = 0;
  p->reserved = 0;
}

int32_t prslv_checkflag(prslv_ctx *ctx, int32_t v) {
  if (v == 0 || v == 1) return v;
  sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
  return 0;
}

// The doubles lie in one block in the order cc, blc, buc, cx, blx, bux. With m = 2 and n = 3 they
// start at 0, 2, 4, 6, 9 and 12, and the block holds 3 * 5 = 15 values. Whoever reads it back must
// use the same order and the same m and n.
int32_t prslv_saveorg(prslv_ctx *ctx) {
  const int64_t m = ctx->numcon, n = ctx->numvar;
  // Done before the early return, so the constant is saved even for a problem without rows and
  // columns.
  ctx->orgcfix = ctx->cfix;
  if (m + n == 0) return 0;
  // A buffer from an earlier call is used again without a look at its size, so numcon + numvar
  // must not have grown in between.
  if (!ctx->orgval) ctx->orgval = mathenv_allocdbl(ctx->mathenv, kSrc, __LINE__, 3 * (m + n));
  if (!ctx->orgbk) ctx->orgbk = sysenv_allocn<int32_t>(ctx->sys, kSrc, __LINE__, m + n);
  if (!ctx->orgval || !ctx->orgbk) {
    // Nothing saved: the release must then restore nothing.
    mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &ctx->orgval);
    sysenv_free(ctx->sys, kSrc, __LINE__, ctx->orgbk);
    ctx->orgbk = nullptr;
    return 1;
  }
  double *v = ctx->orgval;
  // Copies k values and moves v on, so the order of the calls below is the layout. The test keeps
  // memcpy away from a source pointer that may be null when there are no rows or no columns.
  auto save = [&v](int64_t k, const double *src) {
    if (k > 0) std::memcpy(v, src, k * sizeof(double));
    v += k;
  };
  save(m, ctx->cc);
  save(m, ctx->blc);
  save(m, ctx->buc);
  save(n, ctx->cx);
  save(n, ctx->blx);
  save(n, ctx->bux);
  if (m > 0) std::memcpy(ctx->orgbk, ctx->bkc, m * sizeof(int32_t));
  // Variable keys follow the m constraint keys: variable j is at orgbk[m + j].
  if (n > 0) std::memcpy(ctx->orgbk + m, ctx->bkx, n * sizeof(int32_t));
  return 0;
}

// ---------------------------------------------------------------- statistics and timing

void prslv_clearstats(sysenv *, prslv_stats *stats) {
  std::memset(stats, 0, sizeof *stats);
  // Must follow the memset, which would wipe the counter's initial state.
  workcount_init(&stats->work);
}

// Fields not assigned below, such as pivonconnum, keep the zero from the initial reset.
void prslv_summary(const prslv_stats *s, prslv_info *p) {
  *p = prslv_info{};
  p->numpert = s->numpert;
  p->totpert = s->totpert;
  const double *t = s->slottime;
  // The bare slot numbers here and below are positions in the name table of prslv_slotname: 0 is
  // "Acolt", 3 "Check pro", 4 "Lin. dep.", 5 "Finalize" and 30 "Elim.".
  p->acolttime = t[0];
  p->setuptime = t[PRSLV_SLOT_SETUP];
  p->checkprotime = t[3];
  p->dupcontime = t[PRSLV_SLOT_DUPCON];
  p->elitime = t[30];
  p->lindeptime = t[4];
  p->finaltime = t[5];
  p->totaltime = t[PRSLV_SLOT_TOTAL];
  p->domvartime = t[PRSLV_SLOT_DOMVAR];
  p->relaxtime = t[PRSLV_SLOT_RELAXING];
  p->numelimns = s->numelim;
  p->elinumtries = s->elimnumruns;
  p->elinumfreedcon = s->elimlastfree;
  p->elinumfreedcontotal = s->elimtotfree;
  p->lindepnumtries = s->lindepnumruns;
  p->lindepnum = s->lindepnumremoved;
  p->lindeppivots = s->lindeppivots;
  p->lindepwork = s->lindepworklog2;
  p->lindepnumtrunctries = s->lindepnumtrunc;
  p->lindepskipped = s->lindepskipped;
  p->forceconnum = s->numforcing;
  p->forceconnumvar = s->numforcingvar;
  p->forcevarnum = s->numforcevar;
  p->forcevarnumcon = s->numforcevarcon;
  p->numdoublocks = s->numsimpdoubblocks;
  p->numsimplifieddoublocks = s->numsimpdoubblocks;
  p->sizesimplifieddoublocks = s->numdoubcon;
  p->accnumdupvarinnrmtwo = s->numaccdupvars;
  p->accnumdoubletonchaininnrmtwo = s->numaccnrm2doubleton;
  // Filled by position, so the order must match the declaration of prslv_sizes. The literal zeros
  // stand in the places of numcnl and numvnl, the non-linear counts.
  p->before = prslv_sizes{s->numconbef, s->numfrconbef, s->numfxconbef, s->numloconbef,
                          s->numupconbef, s->numraconbef, 0, s->numvarbef, s->numfrvarbef,
                          s->numfxvarbef, s->numlovarbef, s->numupvarbef, s->numravarbef, 0,
                          s->nnzbef};
  p->after = prslv_sizes{s->numconaft, s->numfreecon, s->numfxconaft, s->numloconaft,
                         s->numupconaft, s->numraconaft, 0, s->numvaraft, s->numfrvaraft,
                         s->numfixvar, s->numlovaraft, s->numupvaraft, s->numravaraft, 0,
                         s->nnzaft};
  p->stacksize = s->stkbytes;
  p->outofspace = s->outofspace;
  // A parallel row can go in three ways, each with its own counter: 3 merged, 2 dropped and 1
  // eliminated give 6.
  p->numdupconrem = s->numdupcon + s->numdupcondropped + s->numdupconelim;
  p->numdupvar = s->numdupvar;
  p->dupvartime = t[PRSLV_SLOT_DUPVAR];
}

const char *prslv_slotname(int32_t slot) {
  // The position in the table is the slot number, so the empty strings must stay: without the two
  // at 18 and 19, "Doubleton var" would move from slot 20 to 18 and each later name would shift
  // too.
  static const char *const names[PRSLV_NUMSLOTS] = {
      "Acolt",          "Setup",           "Check initial",  "Check pro",
      "Lin. dep.",      "Finalize",        "Summary",        "Total",
      "Postsolve.",     "Bas. post.",      "Ini. free con.", "Ini. var. fix.",
      "Ini. sin. con.", "Simple relax",    "Relaxing",       "Dom. var",
      "Setup clean A",  "Check cones",     "",               "",
      "Doubleton var",  "Doubleton vars.", "Dup. con. sort", "Dup. var",
      "Dup. var. sort", "Dup. con",        "Chk. var. sin",  "Chk. con. list",
      "Simple lin. dep", "",               "Elim.",          "Elim. setup",
      "Elim. init",     "Elim. do cons.",  "Elim. search",   "Elim. pivot",
      "Elim. empty",    "",                "",               "",
      "End push stk."};
  return slot >= 0 && slot < PRSLV_NUMSLOTS ? names[slot] : "";
}

// ---------------------------------------------------------------- work sets

void prslv_queueinit(prslv_ctx *ctx, prslv_queue *q) {
  q->queuesys = ctx->sys;
  q->numqcon = 0;
  // An index that is no member serves as the end mark: head equal to end means empty, and the last
  // member's successor is end. With numcon = 5 the members are 0 to 4 and the mark is 5.
  q->conend = q->conhead = q->contail = ctx->numcon;
  q->numqvar = 0;
  q->varend = q->varhead = q->vartail = ctx->numvar;
  bitvec_clearall(ctx->numcon, q->conmark);
  bitvec_clearall(ctx->numvar, q->varmark);
}

// Appends i unless it is already waiting, so a row touched many times is handled once. With numcon
// = 5, queueing 3, 1, 3 gives conhead = 3, connext[3] = 1, contail = 1, connext[1] = 5 and numqcon
// = 2.
void prslv_queuecon(prslv_queue *q, int32_t i) {
  if (bitvec_test(q->conmark, i)) return;
  q->numqcon += 1;
  bitvec_setbit(q->conmark, i);
  // Emptiness is judged by the head alone, since prslv_popcon leaves contail at the last popped
  // row. Linking through contail first would attach i to a row that is no longer in the set.
  if (q->conhead == q->conend) {
    q->conhead = i;
  } else if (q->contail != q->conend) {
    q->connext[q->contail] = i;
  }
  q->contail = i;
  q->connext[i] = q->conend;
}

// Takes the oldest row. On an empty set the output still gets the end mark, which is not a valid
// row, so the caller must test the result before using it.
int32_t prslv_popcon(prslv_queue *q, int32_t *i) {
  *i = q->conhead;
  if (q->conhead == q->conend) return 0;
  sysenv_assert(q->queuesys, kSrc, __LINE__, q->numqcon > 0);
  q->numqcon -= 1;
  // With the bit cleared, the caller may queue the same row again while working on it; it then
  // goes to the back.
  bitvec_clearbit(q->conmark, q->conhead);
  // The successor is read before control returns, because queueing this row again would overwrite
  // its connext entry.
  q->conhead = q->connext[q->conhead];
  return 1;
}

int32_t prslv_isqueuedcon(const prslv_queue *q, int32_t i) { return bitvec_test(q->conmark, i); }

// Works as prslv_queuecon does, with added assertions. The mark admits each variable once, so
// before an insertion fewer than varend members can be present.
void prslv_queuevar(prslv_queue *q, int32_t j) {
  if (bitvec_test(q->varmark, j)) return;
  sysenv_assert(q->queuesys, kSrc, __LINE__, q->numqvar < q->varend);
  q->numqvar += 1;
  bitvec_setbit(q->varmark, j);
  if (q->varhead == q->varend) {
    q->varhead = j;
  } else if (q->vartail != q->varend) {
    q->varnext[q->vartail] = j;
  }
  q->vartail = j;
  q->varnext[j] = q->varend;
  sysenv_assert(q->queuesys, kSrc, __LINE__, q->varhead >= 0 && q->varhead <= q->varend);
}

int32_t prslv_popvar(prslv_queue *q, int32_t *j) {
  *j = q->varhead;
  if (q->varhead == q->varend) {
    sysenv_assert(q->queuesys, kSrc, __LINE__, q->numqvar == 0 && q->vartail == q->varend);
    return 0;
  }
  sysenv_assert(q->queuesys, kSrc, __LINE__, q->numqvar > 0);
  q->numqvar -= 1;
  bitvec_clearbit(q->varmark, q->varhead);
  q->varhead = q->varnext[q->varhead];
  // Unlike the constraint set, the tail is reset when the last member leaves; the assertion on the
  // empty path above and prslv_checkvarqueue both rely on it.
  if (q->varhead == q->varend) q->vartail = q->varend;
  return 1;
}

// True only when both sets are empty, so a loop that tests it must drain constraints as well as
// variables.
int32_t prslv_queueempty(const prslv_queue *q) {
  return q->conhead == q->conend && q->varhead == q->varend;
}

// ---------------------------------------------------------------- matrix access

void prslv_getcolfirst(prslv_ctx *ctx, int32_t j, int32_t *i, double *a) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, j >= 0 && j < ctx->numvar);
  const spmat *acol = ctx->acol;
  for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
    if (ctx->bkc[acol->sub[p]] == KVR_BK_FR) continue;
    *i = acol->sub[p];
    *a = acol->val[p];
    return;
  }
  sysenv_assert(ctx->sys, kSrc, __LINE__, 0);
}

// Rows are packed but values go to val[row]: with stored rows 4, 7, 9 and row 7 FR, idx gets 4, 9
// and the values land in val[4] and val[9]. Values are written only along with idx. Other places
// of val keep their content, so a caller that needs zeros there must clear them itself.
void prslv_getcol(prslv_access *acc, int32_t j, int32_t *count, int32_t *idx, double *val) {
  const spmat *acol = acc->acol;
  *count = acc->varnz[j];
  int32_t nz = 0;
  for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
    const int32_t i = acol->sub[p];
    if (acc->bkc[i] == KVR_BK_FR) continue;
    if (idx) {
      idx[nz] = i;
      if (val) val[i] = acol->val[p];
    }
    ++nz;
  }
  // A difference means that a row became FR, or an entry changed, without varnz following.
  if (nz != acc->varnz[j])
    sysenv_fatal(acc->sys, kSrc, __LINE__, "Variable. varnz[%d]: %d != %d", j, nz, acc->varnz[j]);
}

// Differs from prslv_getcol in that values are packed next to their indices, val[nz] beside
// idx[nz], unless both count and idx are null. Only in that scatter mode is val addressed by row
// or column index, and it must then span the whole dimension.
void prslv_getrowcol(prslv_access *acc, int32_t flag, int32_t k, int32_t *count, int32_t *idx,
                     double *val) {
  const spmat *mat = flag ? acc->acolt : acc->acol;
  // Entries of a fixed column (row read) or of a free row (column read) are skipped.
  const int32_t *keys = flag ? acc->bkx : acc->bkc;
  const int32_t skip = flag ? KVR_BK_FX : KVR_BK_FR;
  // A fixed column may still have stored entries while its varnz is 0, so the count check below
  // could not hold for it.
  if (!flag) sysenv_assert(acc->sys, kSrc, __LINE__, acc->bkx[k] != KVR_BK_FX);
  const bool scatter = !count && !idx;
  int32_t nz = 0;
  for (int64_t p = mat->ptrb[k]; p < mat->ptre[k]; ++p) {
    const int32_t t = mat->sub[p];
    if (keys[t] == skip) continue;
    // Skipped indices are not written, so the caller's earlier content survives there.
    if (scatter) {
      if (val) val[t] = mat->val[p];
      continue;
    }
    if (idx) idx[nz] = t;
    if (val) val[nz] = mat->val[p];
    ++nz;
  }
  if (scatter) return;
  if (count) *count = nz;
  if (flag) {
    sysenv_assert(acc->sys, kSrc, __LINE__, nz == acc->connz[k]);
  } else if (nz != acc->varnz[k]) {
    sysenv_fatal(acc->sys, kSrc, __LINE__, "Variable. varnz[%d]: %d != %d", k, nz, acc->varnz[k]);
  }
}

// ---------------------------------------------------------------- tolerance tests

int32_t prslv_isabove(const prslv_ctx *, const prslv_param *param, double a, double b,
                      double *diff) {
  *diff = a - b;
  return *diff > param->tolx;
}

int32_t prslv_isnear(const prslv_ctx *, const prslv_param *param, double a, double b) {
  return !(param->tolx < std::fabs(a - b));
}

// ---------------------------------------------------------------- activity of one row

void prslv_rowactivity(prslv_ctx *ctx, const spmat *rowmat, int32_t i, int32_t *nlow,
                       int32_t *nupr, double *lowsum, double *uprsum) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, ctx->bkc[i] != KVR_BK_FR);
  int32_t nl = 0, nu = 0;
  double ls = 0, us = 0;
  for (int64_t p = rowmat->ptrb[i]; p < rowmat->ptre[i]; ++p) {
    const int32_t j = rowmat->sub[p];
    const double a = rowmat->val[p];
    const int32_t bk = ctx->bkx[j];
    // A zero coefficient contributes nothing even when its variable is unbounded; counting it
    // would report a side as infinite without cause.
    if (bk == KVR_BK_FX || a == 0) continue;
    const bool lo = prslv_haslower(bk), up = prslv_hasupper(bk);
    // A negative coefficient swaps the roles: the smallest value of a * x is then reached at the
    // upper bound of x.
    if (a > 0) {
      if (lo) ls += a * ctx->blx[j]; else ++nl;
      if (up) us += a * ctx->bux[j]; else ++nu;
    } else {
      if (up) ls += a * ctx->bux[j]; else ++nl;
      if (lo) us += a * ctx->blx[j]; else ++nu;
    }
  }
  *nlow = nl;
  *nupr = nu;
  *lowsum = ls;
  *uprsum = us;
}

void prslv_addwork(prslv_ctx *ctx, prslv_stats *stats, int32_t k, uint64_t amount) {
  sysenv_assert(ctx->sys, kSrc, __LINE__, k == 0);
  workcount_addu64(&stats->work, amount);
}

// ---------------------------------------------------------------- consistency checks

namespace {

void printlist(sysenv *sys, const char *label, int32_t i, int64_t n, const int32_t *idx) {
  sysenv_printf(sys, "%s[%d] nz: %ld:", label, i, static_cast<long>(n));
  for (int64_t k = 0; k < n; ++k) sysenv_printf(sys, " %d", idx[k]);
  sysenv_printf(sys, "\n");
}

void printconbound(prslv_ctx *ctx, int32_t i) {
  optdat_printbound(ctx->sys, "xc", i, ctx->bkc[i], 0.0, ctx->blc[i], ctx->buc[i]);
}

}  // namespace

// Looks at rows that are not FR only. The search for duplicates covers entries of fixed columns as
// well, while the count leaves them out.
void prslv_checkconnz(const char *, int32_t, prslv_ctx *ctx, const spmat *rowmat,
                      const int32_t *connz) {
  sysenv *sys = ctx->sys;
  // At least one byte is requested, so a null result means lack of memory even when there are no
  // variables.
  auto *seen = sysenv_callocn<uint8_t>(sys, kSrc, __LINE__, std::max(ctx->numvar, 1));
  sysenv_assert(sys, kSrc, __LINE__, seen != nullptr);
  for (int32_t i = 0; i < ctx->numcon; ++i) {
    if (ctx->bkc[i] == KVR_BK_FR) continue;
    const int64_t b = rowmat->ptrb[i], e = rowmat->ptre[i];
    const int32_t *sub = rowmat->sub;
    int32_t count = 0;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = sub[p];
      if (seen[j]) {
        printlist(sys, "subi", i, e - b, sub + b);
        sysenv_fatal(sys, kSrc, __LINE__, "dupclate elemt in row %d at %d", i, j);
      }
      seen[j] = 1;
      count += ctx->bkx[j] != KVR_BK_FX;
    }
    // Only the places this row touched are reset, which keeps the whole check proportional to the
    // number of entries rather than to rows times columns.
    for (int64_t p = b; p < e; ++p) seen[sub[p]] = 0;
    if (count != connz[i]) {
      // Lists the row's columns with the fixed ones labelled, to show which entries the count left
      // out.
      for (int64_t p = b; p < e; ++p)
        sysenv_printf(sys, ctx->bkx[sub[p]] == KVR_BK_FX ? "FX: [%d]\n" : "  : [%d]\n", sub[p]);
      sysenv_fatal(sys, kSrc, __LINE__,
                   "connz error. i: %d Counted nz: %d connz[i]: %d nzi: %d\n", i, count, connz[i],
                   static_cast<int32_t>(e - b));
    }
  }
  sysenv_free(sys, kSrc, __LINE__, seen);
}

void prslv_checkvarnz(const char *, int32_t, prslv_ctx *ctx, const int32_t *varnz) {
  const spmat *acol = ctx->acol;
  for (int32_t j = 0; j < ctx->numvar; ++j) {
    // Entries of a fixed column may remain in acol, so its count is held to 0 directly instead of
    // being recounted.
    if (ctx->bkx[j] == KVR_BK_FX) {
      if (varnz[j] != 0) {
        optdat_printbound(ctx->sys, "xx", j, ctx->bkx[j], 0.0, ctx->blx[j], ctx->bux[j]);
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "Fixed variable: varnz[%d]: %d", j, varnz[j]);
      }
      continue;
    }
    int32_t count = 0;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p)
      count += ctx->bkc[acol->sub[p]] != KVR_BK_FR;
    if (count != varnz[j]) {
      spmat_printvec("acol", acol, j);
      sysenv_fatal(ctx->sys, kSrc, __LINE__,
                   "varnz error in column. varnz[%d]: %d  Actual count: %d nzj: %d\n", j, varnz[j],
                   count, static_cast<int32_t>(acol->ptre[j] - acol->ptrb[j]));
    }
  }
}

void prslv_checkaij(const char *file, int32_t line, prslv_ctx *ctx, const prslv_param *param) {
  sysenv_printf(ctx->sys, "%s(%d)\n", file, line);
  const spmat *acol = ctx->acol;
  for (int32_t j = 0; j < ctx->numvar; ++j) {
    if (ctx->bkx[j] == KVR_BK_FX) continue;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p) {
      const double a = acol->val[p];
      // Finiteness needs its own test, since a NaN would pass the comparison with tolaij. A
      // magnitude of exactly tolaij is accepted. Entries in FR rows are tested too, unlike in the
      // count checks.
      if (!std::isfinite(a) || std::fabs(a) < param->tolaij)
        sysenv_fatal(ctx->sys, kSrc, __LINE__, "%s(%d): a[%d,%d]: %e tolaij: %e", file, line,
                     acol->sub[p], j, a, param->tolaij);
    }
  }
}

void prslv_checkactivity(const char *, int32_t, prslv_ctx *ctx, const prslv_work *work,
                         const spmat *rowmat, int32_t i) {
  if (ctx->bkc[i] == KVR_BK_FR) return;
  int32_t nl, nu;
  double ls, us;
  prslv_rowactivity(ctx, rowmat, i, &nl, &nu, &ls, &us);
  sysenv *sys = ctx->sys;
  // Allows for rounding, as the kept sum may have been formed in another order. The relative part
  // takes over above a magnitude of 1e6: a recount of 1e9 tolerates 1e-3, a recount of 10
  // tolerates 1e-6.
  auto far = [](double kept, double recount) {
    return std::fabs(kept - recount) > std::max(1e-12 * std::fabs(recount), 1e-6);
  };
  auto printrow = [&] {
    printconbound(ctx, i);
    spmat_printvec("acolt", rowmat, i);
  };
  // Counts must agree exactly and are compared before their sum, because two sums are comparable
  // only when the same number of contributions was left out as infinite.
  if (nl != work->ncilax[i])
    sysenv_fatal(sys, kSrc, __LINE__, "i: %d ncilaxi: %d ncilax[i]: %d", i, nl, work->ncilax[i]);
  if (far(work->lax[i], ls)) {
    printrow();
    sysenv_fatal(sys, kSrc, __LINE__, "i: %d lax[i]: %e laxi: %e", i, work->lax[i], ls);
  }
  if (nu != work->nciuax[i])
    sysenv_fatal(sys, kSrc, __LINE__, "i: %d nciuaxi: %d nciuax: %d", i, nu, work->nciuax[i]);
  if (far(work->uax[i], us)) {
    printrow();
    sysenv_fatal(sys, kSrc, __LINE__, "i: %d uax[i]: %e uaxi: %e", i, work->uax[i], us);
  }
}

void prslv_checkallactivity(const char *file, int32_t line, prslv_ctx *ctx,
                            const prslv_work *work, const spmat *rowmat) {
  sysenv_printf(ctx->sys, "%s(%d): Check all constraints\n", file, line);
  // Rows with semidefinite terms are passed over, since prslv_rowactivity sums only the entries of
  // the matrix.
  for (int32_t i = 0; i < ctx->numcon; ++i)
    if (work->rowlinear[i] && ctx->bkc[i] != KVR_BK_FR)
      prslv_checkactivity(file, line, ctx, work, rowmat, i);
}

void prslv_checkcounts(prslv_ctx *ctx, const prslv_stats *stats) {
  int32_t lo = 0, up = 0, fr = 0, fx = 0, ra = 0, fxvar = 0;
  for (int32_t i = 0; i < ctx->numcon; ++i) {
    switch (ctx->bkc[i]) {
      case KVR_BK_LO: ++lo; break;
      case KVR_BK_UP: ++up; break;
      case KVR_BK_FR: ++fr; break;
      case KVR_BK_FX: ++fx; break;
      // Takes RA and any key without a case of its own, so each constraint falls into exactly one
      // count.
      default: ++ra; break;
    }
  }
  for (int32_t j = 0; j < ctx->numvar; ++j) fxvar += ctx->bkx[j] == KVR_BK_FX;
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, lo == stats->numloconaft);
  sysenv_assert(sys, kSrc, __LINE__, up == stats->numupconaft);
  sysenv_assert(sys, kSrc, __LINE__, fr == stats->numfreecon);
  sysenv_assert(sys, kSrc, __LINE__, fx == stats->numfxconaft);
  sysenv_assert(sys, kSrc, __LINE__, ra == stats->numraconaft);
  sysenv_assert(sys, kSrc, __LINE__, fxvar == stats->numfixvar);
}

void prslv_checkbigbounds(prslv_ctx *ctx, double limc, double limx) {
  bool printed = false;
  // Both bounds must be beyond the limit: with a limit of 1e6, the range [2e6, 3e6] is reported
  // and [-2e6, 5] is not. One-sided and free items are left out, as an absent bound is infinite by
  // nature.
  auto big = [](int32_t bk, double bl, double bu, double lim) {
    return (bk == KVR_BK_FX || bk == KVR_BK_RA) && std::fabs(bl) > lim && std::fabs(bu) > lim;
  };
  for (int32_t i = 0; i < ctx->numcon; ++i) {
    if (!big(ctx->bkc[i], ctx->blc[i], ctx->buc[i], limc)) continue;
    printconbound(ctx, i);
    printed = true;
  }
  for (int32_t j = 0; j < ctx->numvar; ++j) {
    if (!big(ctx->bkx[j], ctx->blx[j], ctx->bux[j], limx)) continue;
    optdat_printbound(ctx->sys, "xx", j, ctx->bkx[j], 0.0, ctx->blx[j], ctx->bux[j]);
    printed = true;
  }
  if (printed) miscutl_waitkey(kSrc, __LINE__);
}

void prslv_checkvarqueue(const prslv_queue *q) {
  sysenv *sys = q->queuesys;
  const int32_t end = q->varend;
  sysenv_assert(sys, kSrc, __LINE__, q->varhead >= 0 && q->varhead <= end);
  sysenv_assert(sys, kSrc, __LINE__, q->vartail >= 0 && q->vartail <= end);
  // The end test comes first because varnext has no element at index end.
  sysenv_assert(sys, kSrc, __LINE__, q->vartail == end || q->varnext[q->vartail] == end);
  if (q->numqvar == 1)
    sysenv_assert(sys, kSrc, __LINE__,
                  q->varhead == q->vartail && q->varnext[q->varhead] == end);
  if (q->numqvar == 0)
    sysenv_assert(sys, kSrc, __LINE__, q->varhead == end && q->vartail == end);
  int32_t bits = 0;
  // Counts members from the marks, independently of the list, so that marks, list and numqvar are
  // each compared with one another.
  for (int32_t j = 0; j < end; ++j) bits += bitvec_test(q->varmark, j);
  if (bits != q->numqvar) sysenv_fatal(sys, kSrc, __LINE__, "numv: %d c: %d", q->numqvar, bits);
  int32_t steps = 0;
  // The limit on steps makes a cyclic list end: with numqvar = 3 the walk stops after 4 steps and
  // the difference is reported. Exactly numqvar steps means that the walk reached end, and so that
  // no member occurs twice.
  for (int32_t j = q->varhead; j != end && steps <= q->numqvar; j = q->varnext[j]) {
    sysenv_assert(sys, kSrc, __LINE__, bitvec_test(q->varmark, j));
    ++steps;
  }
  if (steps != q->numqvar)
    sysenv_fatal(sys, kSrc, __LINE__, "chain numv: %d c: %d", q->numqvar, steps);
}
