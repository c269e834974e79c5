#include "prslv/prslv.h"

#include <algorithm>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bsto.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/prslv/prslv";

// ---------------------------------------------------------------- context

prslv_ctx *prslv_create(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, int32_t m,
                        int32_t n) {
  auto *ctx = sysenv_callocn<prslv_ctx>(sys, kSrc, __LINE__, 1);
  if (!ctx) return nullptr;
  ctx->bufenv = buf;
  ctx->bufenv2 = buf2;
  ctx->sys = sys;
  ctx->mathenv = menv;
  ctx->stkidle = 1;
  ctx->stkstore = bsto_create(sys, 10 * static_cast<int64_t>(std::max(m, n)));
  if (!ctx->stkstore) {
    sysenv_free(sys, kSrc, __LINE__, ctx);
    return nullptr;
  }
  return ctx;
}

void prslv_free(prslv_ctx **pctx) {
  if (!pctx || !*pctx) return;
  prslv_ctx *ctx = *pctx;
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
  p->timinglevel = 1;
  p->presolveuse = 1;
  p->relaxuse = 1;
  p->lindepuse = 1;
  p->elimmaxnumtries = -1;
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

int32_t prslv_saveorg(prslv_ctx *ctx) {
  const int64_t m = ctx->numcon, n = ctx->numvar;
  ctx->orgcfix = ctx->cfix;
  if (m + n == 0) return 0;
  if (!ctx->orgval) ctx->orgval = mathenv_allocdbl(ctx->mathenv, kSrc, __LINE__, 3 * (m + n));
  if (!ctx->orgbk) ctx->orgbk = sysenv_allocn<int32_t>(ctx->sys, kSrc, __LINE__, m + n);
  if (!ctx->orgval || !ctx->orgbk) return 1;
  double *v = ctx->orgval;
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
  if (n > 0) std::memcpy(ctx->orgbk + m, ctx->bkx, n * sizeof(int32_t));
  return 0;
}

// ---------------------------------------------------------------- statistics and timing

void prslv_clearstats(sysenv *, prslv_stats *stats) {
  std::memset(stats, 0, sizeof *stats);
  workcount_init(&stats->work);
}

const char *prslv_slotname(int32_t slot) {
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

int32_t prslv_begintimer(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats,
                         int32_t slot, double *start) {
  if (param->timinglevel > 1) sysenv_gettime(ctx->sys, start);
  if (slot == PRSLV_SLOT_DOMVAR)
    return param->maxnumpass < 0 || stats->slotcount[slot] < param->maxnumpass;
  return 1;
}

void prslv_endtimer(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats, prslv_sol *,
                    int32_t slot, const double *start) {
  if (param->timinglevel > 1) sysenv_addelapsed(ctx->sys, &stats->slottime[slot], nullptr, start);
  stats->slotcount[slot] += 1;
}

// ---------------------------------------------------------------- work sets

void prslv_queueinit(prslv_ctx *ctx, prslv_queue *q) {
  q->queuesys = ctx->sys;
  q->numqcon = 0;
  q->conend = q->conhead = q->contail = ctx->numcon;
  q->numqvar = 0;
  q->varend = q->varhead = q->vartail = ctx->numvar;
  bitvec_clearall(ctx->numcon, q->conmark);
  bitvec_clearall(ctx->numvar, q->varmark);
}

void prslv_queuecon(prslv_queue *q, int32_t i) {
  if (bitvec_test(q->conmark, i)) return;
  q->numqcon += 1;
  bitvec_setbit(q->conmark, i);
  if (q->conhead == q->conend) {
    q->conhead = i;
  } else if (q->contail != q->conend) {
    q->connext[q->contail] = i;
  }
  q->contail = i;
  q->connext[i] = q->conend;
}

int32_t prslv_popcon(prslv_queue *q, int32_t *i) {
  *i = q->conhead;
  if (q->conhead == q->conend) return 0;
  sysenv_assert(q->queuesys, kSrc, __LINE__, q->numqcon > 0);
  q->numqcon -= 1;
  bitvec_clearbit(q->conmark, q->conhead);
  q->conhead = q->connext[q->conhead];
  return 1;
}

int32_t prslv_isqueuedcon(const prslv_queue *q, int32_t i) { return bitvec_test(q->conmark, i); }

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
  if (q->varhead == q->varend) q->vartail = q->varend;
  return 1;
}

int32_t prslv_queueempty(const prslv_queue *q) {
  return q->conhead == q->conend && q->varhead == q->varend;
}
