/*
 * Stores a matrix as consecutive blocks of sparse columns behind two levels of indexing: a block
 * gives its first column, and a column gives its first entry in the shared index and value pools.
 * Creation fixes the capacities; each append then writes at the tails marked by the three counters
 * numblk, numcol and numnz. The getters return bare values and pointers into the same arrays, so a
 * reader combines a block's column starts and counts with the pool pointers to reach its entries.
 */
#include "cpub/spsymp.h"

#include "cpub/sysenv.h"
#include "ivec/i32vec.h"
#include "math/mathenv.h"

namespace {
const char *const kSrc = "src/cpub/spsymp";
}

spsymp *spsymp_create(sysenv *sys, mathenv *math, int64_t maxblk, int64_t maxcol, int64_t maxnz) {
  auto *s = sysenv_allocn<spsymp>(sys, kSrc, __LINE__, 1);
  if (!s) return nullptr;
  s->sys = sys;
  s->menv = math;
  s->maxblk = maxblk;
  s->numblk = 0;
  s->maxcol = maxcol;
  s->numcol = 0;
  s->maxnz = maxnz;
  s->numnz = 0;
  // A capacity of zero or less still asks for one element, so a null pointer below is not the
  // answer to a zero-size request.
  const auto nb = static_cast<size_t>(maxblk > 0 ? maxblk : 1);
  const auto nc = static_cast<size_t>(maxcol > 0 ? maxcol : 1);
  const auto nz = static_cast<size_t>(maxnz > 0 ? maxnz : 1);
  s->blktype = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, nb);
  s->blkdim = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nb);
  s->blkcnt1 = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nb);
  s->blkcnt2 = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nb);
  s->blkfirst = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nb);
  s->colstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nc);
  s->colnz = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, nc);
  s->rowidx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, nz);
  s->val = mathenv_allocdbl(math, kSrc, __LINE__, static_cast<int64_t>(nz));
  // The test waits until every pointer field has been assigned, because spsymp_destroy passes each
  // of them to a free call.
  if (!s->blktype || !s->blkdim || !s->blkcnt1 || !s->blkcnt2 || !s->blkfirst || !s->colstart ||
      !s->colnz || !s->rowidx || !s->val) {
    spsymp_destroy(&s);
    return nullptr;
  }
  return s;
}

void spsymp_destroy(spsymp **store) {
  if (!store || !*store) return;
  spsymp *s = *store;
  sysenv *sys = s->sys;
  sysenv_free(sys, kSrc, __LINE__, s->blktype);
  sysenv_free(sys, kSrc, __LINE__, s->blkdim);
  sysenv_free(sys, kSrc, __LINE__, s->blkcnt1);
  sysenv_free(sys, kSrc, __LINE__, s->blkcnt2);
  sysenv_free(sys, kSrc, __LINE__, s->blkfirst);
  sysenv_free(sys, kSrc, __LINE__, s->colstart);
  sysenv_free(sys, kSrc, __LINE__, s->colnz);
  sysenv_free(sys, kSrc, __LINE__, s->rowidx);
  // The value pool goes back through the math environment that allocated it, so both environments
  // must outlive the store.
  mathenv_freedbl(s->menv, kSrc, __LINE__, &s->val);
  sysenv_free(sys, kSrc, __LINE__, s);
  *store = nullptr;
}

int32_t spsymp_append(spsymp *s, int32_t type, int64_t dim, int64_t cnt1, int64_t cnt2,
                      const int64_t *start, const int32_t *counts, const int32_t *subs,
                      const double *vals) {
  sysenv *sys = s->sys;
  sysenv_assert(sys, kSrc, __LINE__, type >= 0);
  sysenv_assert(sys, kSrc, __LINE__, dim >= 0 && cnt1 >= 0 && cnt2 >= 0);
  sysenv_assert(sys, kSrc, __LINE__, cnt1 + cnt2 <= dim);
  sysenv_assert(sys, kSrc, __LINE__, (dim - cnt1 - cnt2) % 2 == 0);
  // The entry total is needed up front so that all three room checks come before the first write.
  const int64_t e = dim > 0 ? i32vec_sum_i64(dim, counts) : 0;
  sysenv_assert(sys, kSrc, __LINE__, s->numblk + 1 < s->maxblk);
  sysenv_assert(sys, kSrc, __LINE__, s->numcol + dim <= s->maxcol);
  sysenv_assert(sys, kSrc, __LINE__, s->numnz + e <= s->maxnz);
  const int64_t k = s->numblk;
  s->blktype[k] = type;
  s->blkdim[k] = dim;
  s->blkcnt1[k] = cnt1;
  s->blkcnt2[k] = cnt2;
  // Must be read before numcol advances below, since the new block starts at the old column tail.
  s->blkfirst[k] = s->numcol;
  s->numblk += 1;
  s->numcol += dim;
  for (int64_t i = 0; i < dim; ++i) {
    const int64_t j = s->blkfirst[k] + i;
    // With numnz at 10 and counts 3, 0, 2 the starts become 10, 13, 13 and numnz ends at 15; an
    // empty column shares its start with the next one.
    s->colstart[j] = s->numnz;
    s->colnz[j] = counts[i];
    s->numnz += counts[i];
    // Source columns may lie anywhere in subs and vals, with gaps or out of order; the pools
    // receive them packed, with row indices unchanged.
    i32vec_copy(counts[i], subs + start[i], s->rowidx + s->colstart[j]);
    mathenv_copy(counts[i], vals + start[i], 1, s->val + s->colstart[j], 1);
  }
  return 0;
}

int32_t spsymp_getblktype(const spsymp *s, int64_t k) { return s->blktype[k]; }
int64_t spsymp_getblkdim(const spsymp *s, int64_t k) { return s->blkdim[k]; }
int64_t spsymp_getblkcnt1(const spsymp *s, int64_t k) { return s->blkcnt1[k]; }
int64_t spsymp_getblkcnt2(const spsymp *s, int64_t k) { return s->blkcnt2[k]; }
// The starts are absolute pool positions, not relative to the block, so they index
// spsymp_getrowidx and spsymp_getval directly. The caller must keep k within the appended blocks.
int64_t *spsymp_getblkcolstart(const spsymp *s, int64_t k) { return s->colstart + s->blkfirst[k]; }
int32_t *spsymp_getblkcolnz(const spsymp *s, int64_t k) { return s->colnz + s->blkfirst[k]; }
int32_t *spsymp_getrowidx(const spsymp *s) { return s->rowidx; }
double *spsymp_getval(const spsymp *s) { return s->val; }
