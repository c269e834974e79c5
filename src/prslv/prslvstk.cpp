/*
 * Implements a last-in, first-out record stack on top of a byte store. A push checks the limit,
 * reserves every byte and grows the scratch arrays, a commit copies those arrays into the store,
 * and a pop reads them back from the end into the same arrays. One code per record lies in a
 * separate array, and its sign tells whether the record's counts are in the store. The flag
 * stkidle makes push and commit alternate, and a walk moves stkcursor and stkpos together.
 */
#include "prslv/prslvstk.h"

#include <algorithm>
#include <array>

#include "cpub/bsto.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/prslv/prslvstk";

namespace {

// Fixed (ints, doubles) per kind; -1 marks a code no record may have.
struct Fixed {
  int8_t nint, ndbl;
};

constexpr Fixed kUnknown{-1, -1};

// Kinds not set below keep {0, 0}, which is valid: a record of kind 1 with any contents simply
// carries its own counts.
constexpr auto kFixed = [] {
  std::array<Fixed, PRSLV_MAXRTYPE + 1> t{};
  t[0] = kUnknown;
  for (int k : {22, 25, 38, 42, 48}) t[k] = kUnknown;
  t[2] = t[3] = {1, 1};
  t[4] = {5, 5};
  t[9] = t[10] = t[13] = t[14] = {2, 1};
  t[15] = t[28] = t[54] = {2, 2};
  t[18] = {6, 13};
  t[26] = {2, 3};
  t[29] = {3, 7};
  t[34] = {5, 11};
  t[36] = {4, 3};
  t[44] = t[62] = {1, 0};
  t[60] = {3, 2};
  t[75] = {5, 4};
  t[78] = {1, 3};
  return t;
}();

// The fixed counts of a kind, or fatal for a code no record may have.
inline Fixed fixedof(prslv_ctx *ctx, int32_t rtype) {
  // The range tests come first because they guard the table lookup after them.
  if (rtype < 1 || rtype > PRSLV_MAXRTYPE || kFixed[rtype].nint < 0)
    sysenv_fatal(ctx->sys, kSrc, __LINE__, "Unknown reduction type rtype=%d", rtype);
  return kFixed[rtype];
}

}  // namespace

void prslv_rtypesizes(prslv_ctx *ctx, int32_t rtype, int64_t *fixint, int64_t *fixdbl) {
  const Fixed f = fixedof(ctx, rtype);
  *fixint = f.nint;
  *fixdbl = f.ndbl;
}

int32_t prslv_push(prslv_ctx *ctx, const prslv_param *param, prslv_stats *, int32_t rtype,
                   int64_t nint, int64_t ndbl, int64_t xint, int64_t xdbl, int32_t **ints,
                   double **dbls) {
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, ctx->stkidle != 0);
  *ints = nullptr;
  *dbls = nullptr;
  // A negative limit means no limit, and a limit of 0 refuses the first push.
  if (param->maxnumreductions >= 0 && ctx->stknum >= param->maxnumreductions)
    return PRSLV_RES_REDUCTIONLIMIT;
  const Fixed fx = fixedof(ctx, rtype);
  const int64_t fixint = fx.nint, fixdbl = fx.ndbl;
  // A released stack takes no more records.
  sysenv_assert(sys, kSrc, __LINE__, ctx->stkstore != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, nint >= 0 && ndbl >= 0 && xint >= 0 && xdbl >= 0);

  // For 2 ints and 1 double without working room this is 8 + 8 + 16 = 32 bytes. The last 16 hold
  // the two counts and are reserved even when the commit will not write them.
  const uint64_t room = static_cast<uint64_t>(nint + xint) * 4 +
                        static_cast<uint64_t>(ndbl + xdbl) * 8 + 16;
  if (!bsto_reserve(ctx->stkstore, room)) return PRSLV_RES_NOSPACE;
  ctx->stknint = nint;
  ctx->stkndbl = ndbl;

  // The scratch arrays only grow; their contents need not survive.
  const int64_t needint = std::max(nint, xint), needdbl = std::max(ndbl, xdbl);
  // The new array is obtained before the old one goes, so a failed allocation leaves pointer and
  // capacity matching.
  if (ctx->stkintcap < needint) {
    auto *p = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, needint);
    if (!p) return PRSLV_RES_NOSPACE;
    sysenv_free(sys, kSrc, __LINE__, ctx->stkints);
    ctx->stkints = p;
    ctx->stkintcap = needint;
  }
  if (ctx->stkdblcap < needdbl) {
    double *p = mathenv_allocdbl(ctx->mathenv, kSrc, __LINE__, needdbl);
    if (!p) return PRSLV_RES_NOSPACE;
    mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &ctx->stkdbls);
    ctx->stkdbls = p;
    ctx->stkdblcap = needdbl;
  }
  if (ctx->stknum == ctx->stktypecap) {
    // Capacities run 0, 2, 6, 14. Unlike the scratch arrays this one is copied, since it holds the
    // codes of all earlier records.
    const int64_t cap = 2 * ctx->stktypecap + 2;
    auto *p = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, cap);
    if (!p) return PRSLV_RES_NOSPACE;
    std::copy_n(ctx->stktypes, ctx->stknum, p);
    sysenv_free(sys, kSrc, __LINE__, ctx->stktypes);
    ctx->stktypes = p;
    ctx->stktypecap = cap;
  }

  ctx->stkidle = 0;
  // The record carries its counts unless the counts it stores are the fixed ones.
  const bool fixed = nint == fixint && ndbl == fixdbl;
  // Kind 2 has fixed counts 1 and 1: pushed with those it is stored as 2, pushed with 3 ints and 1
  // double as -2, which tells both commit and pop that counts follow the data.
  ctx->stktypes[ctx->stknum] = fixed ? rtype : -rtype;
  ctx->stknum += 1;
  *ints = ctx->stkints;
  *dbls = ctx->stkdbls;
  return PRSLV_RES_OK;
}

void prslv_commit(prslv_ctx *ctx, const prslv_param *param, prslv_stats *stats, int32_t **ints,
                  double **dbls) {
  sysenv *sys = ctx->sys;
  sysenv_assert(sys, kSrc, __LINE__, ctx->stkidle == 0);
  double start = 0;
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_COMMIT, &start);
  // The push reserved the room: these appends cannot fail.
  int32_t ok = 1;
  if (ctx->stknint > 0) ok &= bsto_append(ctx->stkstore, ctx->stknint * 4, ctx->stkints);
  if (ctx->stkndbl > 0) ok &= bsto_append(ctx->stkstore, ctx->stkndbl * 8, ctx->stkdbls);
  if (ctx->stktypes[ctx->stknum - 1] < 0) {
    // The counts, nint then ndbl, in one append.
    const int64_t counts[2] = {ctx->stknint, ctx->stkndbl};
    ok &= bsto_append(ctx->stkstore, sizeof counts, counts);
  }
  sysenv_assert(sys, kSrc, __LINE__, ok);
  *ints = nullptr;
  *dbls = nullptr;
  ctx->stkidle = 1;
  prslv_endtimer(ctx, param, stats, nullptr, PRSLV_SLOT_COMMIT, &start);
}

void prslv_startpop(prslv_ctx *ctx) {
  ctx->stkpos = ctx->stkstore ? static_cast<int64_t>(bsto_size(ctx->stkstore)) : 0;
  ctx->stkcursor = ctx->stknum;
}

int32_t prslv_pop(prslv_ctx *ctx, int32_t *rtype, int32_t **ints, double **dbls) {
  if (ctx->stkcursor == 0) return 0;
  sysenv *sys = ctx->sys;
  ctx->stkcursor -= 1;
  const int32_t t = ctx->stktypes[ctx->stkcursor];
  int64_t nint, ndbl;
  if (t < 0) {
    int64_t counts[2];
    // The counts were appended last, so they are read first. A record of 3 ints and 1 double that
    // ends at byte 36 has its counts at 20, its double at 12 and its ints at 0.
    bsto_read(ctx->stkstore, ctx->stkpos - 16, sizeof counts, counts);
    nint = counts[0];
    ndbl = counts[1];
    ctx->stkpos -= 16;
    *rtype = -t;
  } else {
    const Fixed fx = fixedof(ctx, t);
    nint = fx.nint;
    ndbl = fx.ndbl;
    *rtype = t;
  }
  // Push grew the scratch arrays to fit each record it opened, so a larger count here means that
  // codes and store no longer match.
  sysenv_assert(sys, kSrc, __LINE__,
                nint <= ctx->stkintcap && ndbl <= ctx->stkdblcap &&
                    nint * 4 + ndbl * 8 <= ctx->stkpos);
  if (ndbl > 0) bsto_read(ctx->stkstore, ctx->stkpos - ndbl * 8, ndbl * 8, ctx->stkdbls);
  ctx->stkpos -= ndbl * 8;
  if (nint > 0) bsto_read(ctx->stkstore, ctx->stkpos - nint * 4, nint * 4, ctx->stkints);
  ctx->stkpos -= nint * 4;
  ctx->stknint = nint;
  ctx->stkndbl = ndbl;
  *ints = ctx->stkints;
  *dbls = ctx->stkdbls;
  return 1;
}

void prslv_releasestack(prslv_ctx *ctx) {
  ctx->stkpos = 0;
  ctx->stknum = 0;
  ctx->stktypecap = 0;
  ctx->stkcursor = 0;
  bsto_destroy(&ctx->stkstore);
}

int64_t prslv_numreductions(const prslv_ctx *ctx) { return ctx->stknum; }
