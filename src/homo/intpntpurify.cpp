/*
 * Builds an inverse index map in a pool buffer and releases it unread, so a caller sees only
 * zeroed outputs and statistics, a log line and added time. The timer helpers wrap the
 * environment's clock calls and do nothing at timing level zero, so a start and its matching add
 * must run under the same level.
 */
#include "homo/intpntpurify.h"

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/intpnt.h"
#include "ivec/i32vec.h"

namespace {
const char *const kSrc = "src/homo/intpntpurify";
constexpr int32_t kRoundTimer = 68;
}  // namespace

void intpntpurify_round(sysenv *sys, bufenv *pool, bufenv *, void *, double cfix,
                        intpntpurify_input *in) {
  double start = 0.0;
  sysenv_gettime(sys, &start);
  sysenv_printf(sys, "Starting rounding cfix: %e\n", cfix);
  *in->out1 = 0;
  *in->out2 = 0;
  in->stats->istat[44] = 0;
  in->stats->istat[45] = 0;
  // The rounding itself needs a simplex environment; none exists here, so the
  // step only builds (and drops) the inverse map it would start from.
  auto *inv = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, pool, sizeof(int32_t) * static_cast<size_t>(in->n)));
  // Without a buffer the outputs are already zero, but slot 68 gets no time.
  if (!inv) return;
  i32vec_fill(in->n, -1, inv);
  const int64_t total = in->m > 0 ? i32vec_sum_i64(2 * static_cast<int64_t>(in->m), in->counts) : 0;
  for (int64_t i = 0; i < total; ++i) {
    const int32_t k = in->index[i];
    sysenv_assert(sys, kSrc, __LINE__, k >= 0 && k < in->n);
    // A repeated index keeps its last position, and unlisted entries stay -1: with n = 3, index
    // {2, 0} gives inv {1, -1, 0}.
    inv[k] = static_cast<int32_t>(i);
  }
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&inv));
  sysenv_addelapsed(sys, &in->stats->time[kRoundTimer], nullptr, &start);
}

void intpntpurify_timestart(const intpntpurify_timing *t, double *start) {
  if (t->timinglevel > 0) sysenv_gettime(t->sys, start);
}

void intpntpurify_timeadd(const intpntpurify_timing *t, double *acc, const double *start) {
  if (t->timinglevel > 0) sysenv_addelapsed(t->sys, acc, nullptr, start);
}

void intpntpurify_timesum(const intpntpurify_timing *t, double *acc, const double *value) {
  if (t->timinglevel > 0) sysenv_addtime(t->sys, acc, value);
}

void intpntpurify_timeelapsed(const intpntpurify_timing *t, double *out, const double *start) {
  if (t->timinglevel != 0) sysenv_elapsed(t->sys, out, nullptr, start);
}
