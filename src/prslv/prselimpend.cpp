#include "prslv/prselimpend.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/prslv/prselimpend";

namespace {

// One side of the store: the column lists over acol (entries of free rows
// ignored) or the row lists over the row store (entries of fixed variables
// ignored).
struct Side {
  spmat *sp;
  int64_t *head;
  const int32_t *keys;  // bound keys of the indices held
  int32_t skip;         // the key of an index that is ignored
};

Side colside(prslv_ctx *ctx, prselim_pendstore *s) {
  return {ctx->acol, s->colhead, ctx->bkc, KVR_BK_FR};
}
Side rowside(prslv_ctx *ctx, spmat *rowmat, prselim_pendstore *s) {
  return {rowmat, s->rowhead, ctx->bkx, KVR_BK_FX};
}

int64_t takeslot(sysenv *sys, prselim_pendstore *s) {
  if (s->freehead != s->size) {
    const int64_t t = s->freehead;
    s->freehead = s->next[t];
    return t;
  }
  sysenv_assert(sys, kSrc, __LINE__, s->neverused > 0);
  const int64_t t = s->size - s->neverused;
  s->neverused -= 1;
  return t;
}

void addentry(sysenv *sys, prselim_pendstore *s, int64_t *head, int32_t idx, double v) {
  sysenv_assert(sys, kSrc, __LINE__, s->numfree > 0);
  const int64_t t = takeslot(sys, s);
  s->index[t] = idx;
  s->value[t] = v;
  s->next[t] = *head;
  *head = t;
  s->numfree -= 1;
}

// Puts the whole list back on the free list; answers its length.
int64_t release(prselim_pendstore *s, int64_t *head) {
  const int64_t nil = s->size;
  if (*head == nil) return 0;
  int64_t last = *head, count = 1;
  while (s->next[last] != nil) last = s->next[last], ++count;
  s->next[last] = s->freehead;
  s->freehead = *head;
  *head = nil;
  s->numfree += count;
  return count;
}

// Neither zero nor NaN.
bool isnonzero(double v) { return std::fabs(v) > 0; }

// Walks vector v's list, then its stored entries (len at sub, val): the
// first occurrence of an index wins and ignored indices are left out. Each
// index taken is marked and appended to out, and put(t, r, x) records its
// value. Answers the count, zeros included; *listlen and *tail get the
// list's length and its last slot (nil when empty).
template <typename Put>
int32_t mergeraw(const prselim_pendstore *s, const Side &side, int32_t v, int64_t len,
                 const int32_t *sub, const double *val, int32_t *out, uint32_t *mark, Put put,
                 int64_t *listlen, int64_t *tail) {
  const int64_t nil = s->size;
  const int32_t *keys = side.keys;
  const int32_t skip = side.skip;
  int32_t cnt = 0;
  int64_t nl = 0, last = nil;
  for (int64_t t = side.head[v]; t != nil; t = s->next[t]) {
    ++nl;
    last = t;
    const int32_t r = s->index[t];
    if (bitvec_test(mark, r) || keys[r] == skip) continue;
    bitvec_setbit(mark, r);
    out[cnt] = r;
    put(cnt, r, s->value[t]);
    ++cnt;
  }
  for (int64_t p = 0; p < len; ++p) {
    const int32_t r = sub[p];
    if (bitvec_test(mark, r) || keys[r] == skip) continue;
    bitvec_setbit(mark, r);
    out[cnt] = r;
    put(cnt, r, val[p]);
    ++cnt;
  }
  *listlen = nl;
  *tail = last;
  return cnt;
}

// Work units of a merge: per list entry walked, per stored entry, per index
// taken.
uint64_t mergeunits(int64_t nl, int64_t len, int64_t cnt) {
  return 8 * static_cast<uint64_t>(nl) + 6 * static_cast<uint64_t>(len) +
         4 * static_cast<uint64_t>(cnt);
}

// The merged entries (indices out, values vals, in merge order) without
// their zeros, their marks cleared: the kept ones move to the front of out
// and vals and, as far as the slot (len entries at sub, val) holds them,
// into the slot. Answers how many are kept.
int32_t keepnonzeros(int32_t cnt, int32_t *out, double *vals, uint32_t *mark, int64_t len,
                     int32_t *sub, double *val) {
  int32_t k = 0;
  for (int32_t t = 0; t < cnt; ++t) {
    const int32_t r = out[t];
    const double x = vals[t];
    bitvec_clearbit(mark, r);
    if (!isnonzero(x)) continue;
    if (k < len) sub[k] = r, val[k] = x;
    out[k] = r;
    vals[k] = x;
    ++k;
  }
  return k;
}

// Puts v's list (nl slots ending at tail) back on the free list.
void releaselist(prselim_pendstore *s, int64_t *head, int64_t nl, int64_t tail) {
  if (nl == 0) return;
  s->next[tail] = s->freehead;
  s->freehead = *head;
  *head = s->size;
  s->numfree += nl;
}

// Merges vector v's list and its stored entries (len at sub, val) into
// out/dense/mark: first occurrence wins, ignored indices and zeros dropped
// (their marks cleared). Answers the merged count; work receives the work
// units.
int32_t merge(prselim_pendstore *s, const Side &side, int32_t v, int64_t len, const int32_t *sub,
              const double *val, int32_t *out, double *dense, uint32_t *mark, uint64_t *work) {
  int64_t nl = 0, tail = 0;
  const int32_t cnt = mergeraw(s, side, v, len, sub, val, out, mark,
                               [dense](int32_t, int32_t r, double x) { dense[r] = x; }, &nl, &tail);
  *work += mergeunits(nl, len, cnt);
  int32_t k = 0;
  for (int32_t t = 0; t < cnt; ++t) {
    const int32_t r = out[t];
    if (isnonzero(dense[r])) {
      out[k++] = r;
    } else {
      bitvec_clearbit(mark, r);
      dense[r] = 0;
    }
  }
  return k;
}

// Writes the first entries of list into v's slot (as many as it holds) and
// the rest to v's pending list; the old list is dropped first.
void store(sysenv *sys, prselim_pendstore *s, const Side &side, int32_t v, int32_t count,
           const int32_t *list, const double *dense) {
  release(s, &side.head[v]);
  spmat *sp = side.sp;
  const int64_t b = sp->ptrb[v];
  const int32_t k = static_cast<int32_t>(std::min<int64_t>(sp->ptre[v] - b, count));
  for (int32_t t = 0; t < k; ++t) {
    sp->sub[b + t] = list[t];
    sp->val[b + t] = dense[list[t]];
  }
  sp->ptre[v] = b + k;
  sysenv_assert(sys, kSrc, __LINE__, s->numfree >= count - k);
  for (int32_t t = k; t < count; ++t) addentry(sys, s, &side.head[v], list[t], dense[list[t]]);
}

// Loading of a vector with a pending list, its values scattered into dense
// (by index) or, when vals is given, packed there in list order with every
// mark cleared again. The merge, the release of the list, the write-back
// into the slot and the overflow onto a fresh list are those of merge() and
// store(), in one sweep over the merged entries; the work units go to *work.
int32_t loadpending(sysenv *sys, prselim_pendstore *s, const Side &side, int32_t v, int32_t *out,
                    double *dense, double *vals, uint32_t *mark, uint64_t *work) {
  spmat *sp = side.sp;
  const int64_t b = sp->ptrb[v], len = sp->ptre[v] - b;
  int32_t *sub = sp->sub + b;
  double *val = sp->val + b;
  int64_t nl = 0, tail = 0;
  int32_t cnt;
  if (vals)
    cnt = mergeraw(s, side, v, len, sub, val, out, mark,
                   [vals](int32_t t, int32_t, double x) { vals[t] = x; }, &nl, &tail);
  else
    cnt = mergeraw(s, side, v, len, sub, val, out, mark,
                   [dense](int32_t, int32_t r, double x) { dense[r] = x; }, &nl, &tail);
  *work += mergeunits(nl, len, cnt);
  releaselist(s, &side.head[v], nl, tail);
  // The slot has been read whole: the kept entries go straight into it.
  int32_t k = 0;
  if (vals) {
    k = keepnonzeros(cnt, out, vals, mark, len, sub, val);
  } else {
    for (int32_t t = 0; t < cnt; ++t) {
      const int32_t r = out[t];
      const double x = dense[r];
      if (!isnonzero(x)) {
        bitvec_clearbit(mark, r);
        dense[r] = 0;
        continue;
      }
      if (k < len) sub[k] = r, val[k] = x;
      out[k++] = r;
    }
  }
  const int32_t kept = static_cast<int32_t>(std::min<int64_t>(len, k));
  sp->ptre[v] = b + kept;
  sysenv_assert(sys, kSrc, __LINE__, s->numfree >= k - kept);
  for (int32_t t = kept; t < k; ++t)
    addentry(sys, s, &side.head[v], out[t], vals ? vals[t] : dense[out[t]]);
  return k;
}

// Loads vector v: its entries to out, their values scattered into dense
// with their indices marked, or (vals given) packed into vals with no marks
// left set.
void load(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *s, const Side &side, int32_t v,
          int32_t *count, int32_t *out, double *dense, double *vals, uint32_t *mark) {
  spmat *sp = side.sp;
  if (side.head[v] == s->size) {
    // Nothing pending: compact the slot in place, loading it on the way.
    const int64_t b = sp->ptrb[v], e = sp->ptre[v];
    const int32_t *keys = side.keys;
    const int32_t skip = side.skip;
    int32_t *sub = sp->sub;
    double *val = sp->val;
    // put(t, r, x) records the t-th kept entry's value.
    const auto compact = [&](auto put) {
      int64_t q = b;
      for (int64_t p = b; p < e; ++p) {
        const int32_t r = sub[p];
        if (keys[r] == skip) continue;
        const double x = val[p];
        sub[q] = r;
        val[q] = x;
        out[q - b] = r;
        put(q - b, r, x);
        ++q;
      }
      return q;
    };
    const int64_t q = vals ? compact([vals](int64_t t, int32_t, double x) { vals[t] = x; })
                           : compact([dense, mark](int64_t, int32_t r, double x) {
                               bitvec_setbit(mark, r);
                               dense[r] = x;
                             });
    *count = static_cast<int32_t>(q - b);
    sp->ptre[v] = q;
    return;
  }
  uint64_t work = 0;
  *count = loadpending(ctx->sys, s, side, v, out, dense, vals, mark, &work);
  prslv_addwork(ctx, stats, 0, work);
}

struct FlushCb {
  prslv_ctx *ctx;
  uint64_t *work;  // the pass's work units, added to the statistics once
  const int32_t *counts;
  prselim_pendstore *s;
  Side side;
  int32_t *list;
  double *dense;
  uint32_t *mark;
};

// A slot with nothing pending, merged in place with the units of its
// compacted form: ignored indices and zeros dropped. A slot never holds an
// index twice (it is written only from merged lists, and loading a slot
// with nothing pending relies on the same), so no marks are needed. The
// result goes to dsub/dval.
int32_t compactslot(const Side &side, int32_t len, const int32_t *sub, const double *val,
                    int32_t *dsub, double *dval, uint64_t &work) {
  // dsub/dval lie at or below sub/val: each entry is read before it can be
  // overwritten.
  int32_t cnt = 0, k = 0;
  for (int32_t p = 0; p < len; ++p) {
    const int32_t r = sub[p];
    if (side.keys[r] == side.skip) continue;
    ++cnt;
    const double x = val[p];
    if (!isnonzero(x)) continue;
    dsub[k] = r;
    dval[k] = x;
    ++k;
  }
  work += 10 * static_cast<uint64_t>(cnt) + 4 * static_cast<uint64_t>(k);
  return k;
}

// v's pending list merged over its slot (len entries at sub/val) and
// written to dst (which may be the slot itself); answers the merged count.
int32_t mergeinto(FlushCb *cb, int32_t v, int32_t len, const int32_t *sub, const double *val,
                  int32_t *dsub, double *dval) {
  prselim_pendstore *s = cb->s;
  const Side &side = cb->side;
  uint64_t &work = *cb->work;
  const int32_t k = merge(s, side, v, len, sub, val, cb->list, cb->dense, cb->mark, &work);
  work += 4 * static_cast<uint64_t>(k);
  for (int32_t t = 0; t < k; ++t) bitvec_clearbit(cb->mark, cb->list[t]);
  release(s, &side.head[v]);
  for (int32_t t = 0; t < k; ++t) {
    const int32_t r = cb->list[t];
    dsub[t] = r;
    dval[t] = cb->dense[r];
    cb->dense[r] = 0;
  }
  return k;
}

void mergecb(void *p, int32_t v, int32_t *len, int32_t *sub, double *val) {
  auto *cb = static_cast<FlushCb *>(p);
  prselim_pendstore *s = cb->s;
  if (cb->counts[v] == 0) {
    release(s, &cb->side.head[v]);
    *len = 0;
    return;
  }
  // The slot now lies at sub/val; merge from there.
  const Side &side = cb->side;
  const int64_t nil = s->size;
  uint64_t &work = *cb->work;
  if (side.head[v] == nil) {
    *len = compactslot(side, *len, sub, val, sub, val, work);
    return;
  }
  *len = mergeinto(cb, v, *len, sub, val, sub, val);
}

// Whether the nonempty slots lie in storage order and apart, with the ends
// of all slots in order: what the packings below need.
bool inorder(const spmat *sp) {
  int64_t end = 0, last = 0;
  for (int32_t v = 0; v < sp->nvec; ++v) {
    const int64_t b = sp->ptrb[v], e = sp->ptre[v];
    if (e < last) return false;
    last = e;
    if (e == b) continue;
    if (b < end) return false;
    end = e;
  }
  return true;
}

// spmat_compactcb's packing with mergecb when no vector can grow and
// nothing is pending: each slot, in storage order, is merged straight to
// its packed place below, which gives the same layout and entries without
// moving every entry twice.
void packdown(spmat *sp, FlushCb *cb) {
  const int32_t n = sp->nvec;
  uint64_t &work = *cb->work;
  int64_t p = 0;
  for (int32_t v = 0; v < n; ++v) {
    const int64_t b = sp->ptrb[v];
    const int32_t l = static_cast<int32_t>(sp->ptre[v] - b);
    const int32_t k = cb->counts[v] == 0 || l == 0
                          ? 0
                          : compactslot(cb->side, l, sp->sub + b, sp->val + b, sp->sub + p,
                                        sp->val + p, work);
    sp->ptrb[v] = p;
    sp->ptre[v] = p + k;
    p += k;
  }
  sp->ffree = p;
}

// The same packing when vectors grow (their pending lists hold what their
// slots could not): each other slot is first merged in place, which fixes
// every vector's packed position; then the vectors move there, a vector
// after those above it whose slots its new place reaches. Each entry moves
// once. len and next are scratch over the vectors.
void packgrow(spmat *sp, FlushCb *cb, int32_t *len, int64_t *next) {
  const int32_t n = sp->nvec;
  prselim_pendstore *s = cb->s;
  const int64_t nil = s->size;
  int64_t *head = cb->side.head;
  uint64_t &work = *cb->work;
  // Final lengths, and next[v]: where the first slot still to be read
  // above v begins. A vector still pending holds its slot and its list
  // apart, both merged already, so its length is their sum.
  int32_t lo = 0;
  for (int32_t v = 0; v < n; ++v) {
    const int64_t b = sp->ptrb[v];
    const int32_t l = static_cast<int32_t>(sp->ptre[v] - b);
    int32_t k = 0;
    if (cb->counts[v] == 0) {
      release(s, &head[v]);
      sp->ptre[v] = b;
    } else if (head[v] != nil) {
      k = l;
      for (int64_t t = head[v]; t != nil; t = s->next[t]) ++k;
    } else {
      if (l > 0) k = compactslot(cb->side, l, sp->sub + b, sp->val + b, sp->sub + b, sp->val + b, work);
      sp->ptre[v] = b + k;
    }
    len[v] = k;
    if (sp->ptre[v] > b) {
      for (; lo < v; ++lo) next[lo] = b;
    }
  }
  for (; lo < n; ++lo) next[lo] = INT64_MAX;
  int64_t p = 0;
  for (int32_t v = 0; v < n;) {
    // The run v..w: each vector but the last reaches the slot above it.
    int32_t w = v;
    int64_t q = p + len[v];
    while (q > next[w]) q += len[++w];
    int64_t e = q;
    for (int32_t u = w; u >= v; --u) {
      e -= len[u];
      const int64_t b = sp->ptrb[u];
      const int32_t l = static_cast<int32_t>(sp->ptre[u] - b);
      if (head[u] != nil) {
        // A grown vector: its list holds the rest of its merged entries,
        // to go in front of its slot. Both are merged already, so merging
        // them again keeps every entry in this order; the units are those
        // of that merge.
        const int32_t ov = len[u] - l;
        if (l > 0 && e + ov != b) {
          std::memmove(sp->sub + e + ov, sp->sub + b, sizeof(int32_t) * static_cast<size_t>(l));
          std::memmove(sp->val + e + ov, sp->val + b, sizeof(double) * static_cast<size_t>(l));
        }
        int64_t t = head[u];
        for (int32_t q = 0; q < ov; ++q, t = s->next[t]) {
          sp->sub[e + q] = s->index[t];
          sp->val[e + q] = s->value[t];
        }
        sysenv_assert(cb->ctx->sys, kSrc, __LINE__, t == nil);
        head[u] = nil;
        s->numfree += ov;
        work += mergeunits(ov, l, len[u]) + 4 * static_cast<uint64_t>(len[u]);
      } else if (e != b && l > 0) {
        std::memmove(sp->sub + e, sp->sub + b, sizeof(int32_t) * static_cast<size_t>(l));
        std::memmove(sp->val + e, sp->val + b, sizeof(double) * static_cast<size_t>(l));
      }
      sp->ptrb[u] = e;
      sp->ptre[u] = e + len[u];
    }
    p = q;
    v = w + 1;
  }
  sp->ffree = p;
}

// Flush-time load of vector v, which has a pending list: the merged
// entries (through tmpi/tmpv) go into its slot as far as it holds them, as
// a load would leave them. The rest, which a load would keep as a fresh
// list, stays in the first slots of v's old list in the order the packing
// lays them down (the last merged entry first), so that the packing only
// copies. The store is reset after the flush, so the slots given up are
// only counted free. Answers whether v grows.
bool flushload(prselim_pendstore *s, const Side &side, int32_t v, int32_t *tmpi, double *tmpv,
               uint32_t *mark, uint64_t &work) {
  spmat *sp = side.sp;
  const int64_t b = sp->ptrb[v], len = sp->ptre[v] - b;
  int32_t *sub = sp->sub + b;
  double *val = sp->val + b;
  int64_t nl = 0, tail = 0;
  const int32_t cnt = mergeraw(s, side, v, len, sub, val, tmpi, mark,
                               [tmpv](int32_t t, int32_t, double x) { tmpv[t] = x; }, &nl, &tail);
  work += mergeunits(nl, len, cnt);
  const int32_t k = keepnonzeros(cnt, tmpi, tmpv, mark, len, sub, val);
  if (k <= len) {
    sp->ptre[v] = b + k;
    side.head[v] = s->size;
    s->numfree += nl;
    return false;
  }
  // k - len <= nl: every merged entry beyond the slot came from the list.
  const int32_t ov = k - static_cast<int32_t>(len);
  int64_t t = side.head[v], last = t;
  for (int32_t q = 0; q < ov; ++q) {
    s->index[t] = tmpi[k - 1 - q];
    s->value[t] = tmpv[k - 1 - q];
    last = t;
    t = s->next[t];
  }
  s->next[last] = s->size;
  s->numfree += nl - ov;
  return true;
}

// Loads every vector with pending entries (so that each slot holds no more than
// its merged content) and rebuilds the store packed.
void flushside(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *s, const Side &side,
               int32_t nvec, const int32_t *counts, int32_t *list, double *dense, double *vals,
               uint32_t *mark, int32_t *iwork, int64_t *lwork) {
  // The work units add up exactly, so they go to the statistics once.
  uint64_t work = 0;
  bool grows = false;
  const int64_t *head = side.head, nil = s->size;
  for (int32_t v = 0; v < nvec; ++v) {
    // A vector with nothing pending is left to the packing pass, which
    // drops its ignored entries.
    if (head[v] == nil) continue;
    // What its slot could not take stays pending and lengthens it below.
    if (flushload(s, side, v, list, vals, mark, work)) grows = true;
  }
  FlushCb cb{ctx, &work, counts, s, side, list, dense, mark};
  if (!inorder(side.sp)) spmat_compactcb(side.sp, &cb, mergecb, iwork, lwork);
  else if (grows) packgrow(side.sp, &cb, iwork, lwork);
  else packdown(side.sp, &cb);
  prslv_addwork(ctx, stats, 0, work);
}

}  // namespace

prselim_pendstore *prselim_createpending(prslv_ctx *ctx) {
  sysenv *sys = ctx->sys;
  auto *s = sysenv_callocn<prselim_pendstore>(sys, kSrc, __LINE__, 1);
  if (!s) return nullptr;
  s->m = ctx->numcon;
  s->n = ctx->numvar;
  s->size = spmat_getmaxsze(ctx->acol) + 10;
  const size_t size = static_cast<size_t>(s->size);
  s->rowhead = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, std::max(s->m, 1));
  s->colhead = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, std::max(s->n, 1));
  s->next = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, size);
  s->index = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, size);
  s->value = mathenv_allocdbl(ctx->mathenv, kSrc, __LINE__, s->size);
  if (!s->rowhead || !s->colhead || !s->next || !s->index || !s->value) {
    prselim_freepending(ctx, &s);
    return nullptr;
  }
  prselim_resetpending(s);
  return s;
}

void prselim_freepending(prslv_ctx *ctx, prselim_pendstore **store) {
  prselim_pendstore *s = *store;
  if (!s) return;
  sysenv *sys = ctx->sys;
  sysenv_free(sys, kSrc, __LINE__, s->rowhead);
  sysenv_free(sys, kSrc, __LINE__, s->colhead);
  sysenv_free(sys, kSrc, __LINE__, s->next);
  sysenv_free(sys, kSrc, __LINE__, s->index);
  if (s->value) mathenv_freedbl(ctx->mathenv, kSrc, __LINE__, &s->value);
  sysenv_free(sys, kSrc, __LINE__, s);
  *store = nullptr;
}

void prselim_resetpending(prselim_pendstore *s) {
  s->neverused = s->numfree = s->freehead = s->size;
  std::fill(s->rowhead, s->rowhead + s->m, s->size);
  std::fill(s->colhead, s->colhead + s->n, s->size);
}

void prselim_loadcol(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *store, int32_t j,
                     int32_t *count, int32_t *rows, double *dense, uint32_t *mark) {
  load(ctx, stats, store, colside(ctx, store), j, count, rows, dense, nullptr, mark);
}

void prselim_loadcolvals(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *store,
                         int32_t j, int32_t *count, int32_t *rows, double *vals, uint32_t *mark) {
  load(ctx, stats, store, colside(ctx, store), j, count, rows, nullptr, vals, mark);
}

void prselim_loadrow(prslv_ctx *ctx, prslv_stats *stats, spmat *rowmat,
                     prselim_pendstore *store, int32_t i, int32_t *count, int32_t *cols,
                     double *dense, uint32_t *mark) {
  load(ctx, stats, store, rowside(ctx, rowmat, store), i, count, cols, dense, nullptr, mark);
}

void prselim_loadrowvals(prslv_ctx *ctx, prslv_stats *stats, spmat *rowmat,
                         prselim_pendstore *store, int32_t i, int32_t *count, int32_t *cols,
                         double *vals, uint32_t *mark) {
  load(ctx, stats, store, rowside(ctx, rowmat, store), i, count, cols, nullptr, vals, mark);
}

void prselim_setrow(prslv_ctx *ctx, spmat *rowmat, prselim_pendstore *s, int32_t i,
                    int32_t count, const int32_t *cols, const double *dense) {
  store(ctx->sys, s, rowside(ctx, rowmat, s), i, count, cols, dense);
}

void prselim_setcol(prslv_ctx *ctx, prselim_pendstore *s, int32_t j, int32_t count,
                    const int32_t *rows, const double *dense) {
  store(ctx->sys, s, colside(ctx, s), j, count, rows, dense);
}

void prselim_addblock(sysenv *sys, prselim_pendstore *s, int32_t numi, int32_t numj,
                      const int32_t *rows, const int32_t *cols, const double *vals) {
  const int64_t need = 2 * int64_t(numi) * numj;
  if (s->numfree < need)
    sysenv_fatal(sys, kSrc, __LINE__, "numi: %d numj: %d numfree: %ld", numi, numj,
                 static_cast<long>(s->numfree));
  // The count checked above covers every slot taken below.
  int64_t *next = s->next;
  int32_t *index = s->index;
  double *value = s->value;
  auto add = [&](int64_t *head, int32_t idx, double v) {
    int64_t t = s->freehead;
    if (t != s->size) s->freehead = next[t];
    else t = s->size - s->neverused--;
    index[t] = idx;
    value[t] = v;
    next[t] = *head;
    *head = t;
  };
  for (int32_t a = 0; a < numi; ++a) {
    int64_t *head = &s->rowhead[rows[a]];
    for (int32_t b = 0; b < numj; ++b) add(head, cols[b], vals[a + int64_t(b) * numi]);
  }
  for (int32_t b = 0; b < numj; ++b) {
    int64_t *head = &s->colhead[cols[b]];
    const double *col = vals + int64_t(b) * numi;
    for (int32_t a = 0; a < numi; ++a) add(head, rows[a], col[a]);
  }
  s->numfree -= need;
}

void prselim_dropcol(prselim_pendstore *s, int32_t j) { release(s, &s->colhead[j]); }
void prselim_droprow(prselim_pendstore *s, int32_t i) { release(s, &s->rowhead[i]); }

int32_t prselim_flushpending(prslv_ctx *ctx, prslv_stats *stats, const int32_t *connz,
                             const int32_t *varnz, spmat *rowmat, prselim_pendstore *s) {
  const int32_t m = ctx->numcon, n = ctx->numvar, mn = std::max({m, n, 1});
  bufenv *buf = ctx->bufenv;
  auto get = [&](size_t bytes) { return bufenv_getbuf(kSrc, __LINE__, buf, bytes); };
  auto *list = static_cast<int32_t *>(get(sizeof(int32_t) * mn));
  auto *dense = static_cast<double *>(get(sizeof(double) * mn));
  auto *vals = static_cast<double *>(get(sizeof(double) * mn));
  auto *mark = static_cast<uint32_t *>(get(sizeof(uint32_t) * bitvec_words(mn)));
  auto *iwork = static_cast<int32_t *>(get(sizeof(int32_t) * mn));
  auto *lwork = static_cast<int64_t *>(get(sizeof(int64_t) * 2 * mn));
  int32_t r = 0;
  if (list && dense && vals && mark && iwork && lwork) {
    std::fill(dense, dense + mn, 0.0);
    bitvec_clearall(mn, mark);
    flushside(ctx, stats, s, colside(ctx, s), n, varnz, list, dense, vals, mark, iwork, lwork);
    flushside(ctx, stats, s, rowside(ctx, rowmat, s), m, connz, list, dense, vals, mark, iwork,
              lwork);
    if (s->numfree != s->size)
      sysenv_fatal(ctx->sys, kSrc, __LINE__, "numfree: %ld size: %ld\n",
                   static_cast<long>(s->numfree), static_cast<long>(s->size));
    prselim_resetpending(s);
  } else {
    r = 1;
  }
  for (void *p : {static_cast<void *>(lwork), static_cast<void *>(iwork),
                  static_cast<void *>(mark), static_cast<void *>(vals), static_cast<void *>(dense),
                  static_cast<void *>(list)})
    if (p) bufenv_releasebuf(kSrc, __LINE__, buf, &p);
  return r;
}

void prselim_loadcolcb(prselim_colcb *rec, int32_t j, int32_t *count, int32_t *rows,
                       double *dense, uint32_t *mark) {
  if (!dense) {
    *count = rec->varnz[j];
    return;
  }
  prselim_loadcol(rec->ctx, rec->stats, rec->store, j, count, rows, dense, mark);
}

void prselim_accesscol(prslv_access *acc, int32_t dir, int32_t j, int32_t *count, int32_t *idx,
                       double *val) {
  // The record begins with its access.
  auto *rec = reinterpret_cast<prselim_colcb *>(acc);
  sysenv_assert(acc->sys, kSrc, __LINE__, dir == 0);
  if (!idx && !val) {
    if (count) prselim_loadcolcb(rec, j, count, nullptr, nullptr, nullptr);
    return;
  }
  int32_t *rows = idx ? idx : rec->rows;
  int32_t cnt = 0;
  prselim_loadcolcb(rec, j, &cnt, rows, rec->dense, rec->mark);
  for (int32_t t = 0; t < cnt; ++t) {
    if (val) val[t] = rec->dense[rows[t]];
    rec->dense[rows[t]] = 0;
  }
  bitvec_clearidx_i32(cnt, rec->mark, rows);
  if (cnt != rec->varnz[j])
    sysenv_fatal(acc->sys, kSrc, __LINE__, "Variable. varnz[%d]: %d != %d", j, cnt, rec->varnz[j]);
  if (count) *count = cnt;
}
