#include "order/symordcore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/intmath.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "ivec/i64vec.h"
#include "misc/dupsub.h"
#include "misc/sort.h"

static const char *const kSrc = "src/order/symordcore";

// Assertion that costs a branch only, for the inner loops.
#define CORE_ASSERT(sys, cond)                            \
  do {                                                    \
    if (!(cond)) sysenv_assert((sys), kSrc, __LINE__, 0); \
  } while (0)

#define OUT_OF_SPACE(sys) sysenv_printf((sys), "%s(%d): Out of space\n", kSrc, __LINE__)

namespace {

enum : uint8_t { kGone = 0, kVariable = 1, kElement = 2 };

// One node's state byte. A byte type of its own rather than a plain unsigned
// char, whose stores the compiler must assume may change anything, the
// context's fields included: the hot loops would reload them after each mark.
enum class statebyte : uint8_t {};

// The per-node fields the elimination reads together, in one 32-byte record
// (two to a cache line), so that visiting a node touches one line: list start
// and length, outside count (variables of later blocks), element count (of a
// variable) or weighted size (of an element), the score, the scratch weight
// of one pivot step (an element's overlap with the new element, a variable's
// plain neighbours) and the node's weight.
struct corenode {
  int64_t ptr;
  int32_t cnt;
  int32_t outcount;
  int32_t auxcount;
  int32_t key;
  int32_t extweight;
  int32_t weight;
};
static_assert(sizeof(corenode) == 32);

// A variable's neighbours in its score bucket (n: none).
struct bucketlink {
  int32_t next;
  int32_t prev;
};

// The elimination context of one symordcore_orderblocks call.
struct symordcore_ctx {
  sysenv *sys;
  bufenv *pool;
  bufenv *pool2;
  const symord_options *options;
  bool timing;  // the options ask for phase times
  int32_t n;
  int32_t blockend;
  int64_t capacity;
  int64_t used;
  corenode *nd;  // per-node records: the list starts and counts (worked on in place
                 // of the caller's), counts, scores, scratch weights and weights
  int32_t *idx;
  int64_t totalweight;
  int32_t done;
  int64_t elimweight;
  int32_t *perm;
  statebyte *state;  // node state, with the scratch mark and the chain flag
  int32_t *parkhead;
  int32_t *parknext;
  int32_t storetail;  // the node whose list ends the used storage (n: none)
  int32_t *member;
  int32_t minbucket;
  int32_t topbucket;
  int32_t *buckethead;
  bucketlink *bucket;  // bucket neighbours, next and previous side by side
  int32_t *wt;         // the weights again, packed, for the long list scans
  int32_t *touched;
  int32_t *newlist;
  symord_stats *stats;
};

// Times one phase into timer and counter k; the clock is read only when the
// options ask for timing, the counter always counts.
struct phasetimer {
  symordcore_ctx &c;
  int32_t k;
  double t0 = 0;
  phasetimer(symordcore_ctx &ctx, int32_t phase) : c(ctx), k(phase) {
    if (c.timing) sysenv_gettime(c.sys, &t0);
  }
  ~phasetimer() {
    if (c.timing) sysenv_addelapsed(c.sys, &c.stats->timers[k], nullptr, &t0);
    ++c.stats->counters[k];
  }
};

// Work arrays from a pool, all given back together.
struct poolarrays {
  bufenv *pool;
  void *items[24];
  int32_t count = 0;
  bool failed = false;
  explicit poolarrays(bufenv *p) : pool(p) {}
  template <typename T>
  T *take(int64_t n) {
    void *b = bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(n > 0 ? n : 0) * sizeof(T));
    if (!b) failed = true;
    items[count++] = b;
    return static_cast<T *>(b);
  }
  void release() {
    for (int32_t i = 0; i < count; ++i) bufenv_releasebuf(kSrc, __LINE__, pool, &items[i]);
    count = 0;
  }
  ~poolarrays() { release(); }
};

// The scratch mark of a node shares its state byte, so that the inner loops
// test state and mark with one load; so does a flag telling that other nodes
// were merged into the node, so that a node without any is ordered or merged
// without a look at its (cold) member chain.
constexpr uint8_t kMark = 0x80;
constexpr uint8_t kChain = 0x40;
constexpr uint8_t kStateBits = 0x03;
inline uint8_t rawstate(const symordcore_ctx &c, int32_t j) {
  return static_cast<uint8_t>(c.state[j]);
}
inline uint8_t stateof(const symordcore_ctx &c, int32_t j) {
  return static_cast<uint8_t>(rawstate(c, j) & kStateBits);
}
inline void setstate(symordcore_ctx &c, int32_t j, uint8_t s) {
  c.state[j] = static_cast<statebyte>((rawstate(c, j) & ~kStateBits) | s);
}
inline bool haschain(const symordcore_ctx &c, int32_t j) { return (rawstate(c, j) & kChain) != 0; }
inline void setchain(symordcore_ctx &c, int32_t j) {
  c.state[j] = static_cast<statebyte>(rawstate(c, j) | kChain);
}
inline bool ismarked(const symordcore_ctx &c, int32_t j) { return (rawstate(c, j) & kMark) != 0; }
inline void setmark(symordcore_ctx &c, int32_t j) {
  c.state[j] = static_cast<statebyte>(rawstate(c, j) | kMark);
}
inline void clearmark(symordcore_ctx &c, int32_t j) {
  c.state[j] = static_cast<statebyte>(rawstate(c, j) & ~kMark);
}

}  // namespace

static inline void symordcore_bucketinsert(symordcore_ctx &c, int32_t j) {
  sysenv *sys = c.sys;
  const int32_t k = c.nd[j].key;
  CORE_ASSERT(sys, stateof(c, j) == kVariable);
  CORE_ASSERT(sys, k >= 0 && k < c.totalweight);
  if (k < c.minbucket) c.minbucket = k;
  if (k > c.topbucket) {
    for (int32_t b = c.topbucket + 1; b <= k; ++b) c.buckethead[b] = c.n;
    c.topbucket = k;
  }
  const int32_t front = c.buckethead[k];
  c.bucket[j].next = front;
  c.bucket[j].prev = c.n;
  c.buckethead[k] = j;
  if (front != c.n) c.bucket[front].prev = j;
}

static inline void symordcore_bucketremove(symordcore_ctx &c, int32_t j) {
  sysenv *sys = c.sys;
  const int32_t k = c.nd[j].key;
  if (k < 0) sysenv_fatal(sys, kSrc, __LINE__, "j: %d cpj: %d", j, k);
  CORE_ASSERT(sys, k < c.totalweight);
  const int32_t prev = c.bucket[j].prev, next = c.bucket[j].next;
  if (c.buckethead[k] == j) {
    CORE_ASSERT(sys, prev == c.n);
    c.buckethead[k] = next;
  } else {
    CORE_ASSERT(sys, prev != c.n);
    c.bucket[prev].next = next;
  }
  if (next != c.n) c.bucket[next].prev = prev;
  c.bucket[j].next = c.bucket[j].prev = c.n;
}

// A variable's new score: out of its bucket and in at the front of the new
// one (a removal and an insertion in one).
static inline void symordcore_bucketmove(symordcore_ctx &c, int32_t j, int32_t score) {
  sysenv *sys = c.sys;
  const int32_t n = c.n;
  const int32_t k = c.nd[j].key;
  if (k < 0) sysenv_fatal(sys, kSrc, __LINE__, "j: %d cpj: %d", j, k);
  CORE_ASSERT(sys, k < c.totalweight && score >= 0 && score < c.totalweight);
  bucketlink &b = c.bucket[j];
  if (c.buckethead[k] == j) {
    CORE_ASSERT(sys, b.prev == n);
    c.buckethead[k] = b.next;
  } else {
    CORE_ASSERT(sys, b.prev != n);
    c.bucket[b.prev].next = b.next;
  }
  if (b.next != n) c.bucket[b.next].prev = b.prev;
  c.nd[j].key = score;
  if (score < c.minbucket) c.minbucket = score;
  if (score > c.topbucket) {
    for (int32_t q = c.topbucket + 1; q <= score; ++q) c.buckethead[q] = n;
    c.topbucket = score;
  }
  const int32_t front = c.buckethead[score];
  b.next = front;
  b.prev = n;
  c.buckethead[score] = j;
  if (front != n) c.bucket[front].prev = j;
}

static inline void symordcore_dropnode(symordcore_ctx &c, int32_t j) {
  CORE_ASSERT(c.sys, j >= 0 && j < c.n && stateof(c, j) != kGone);
  setstate(c, j, kGone);
  c.nd[j].outcount = c.nd[j].auxcount = c.nd[j].cnt = 0;
  if (c.storetail == j) c.storetail = c.n;
}

// Copies len list entries from src down to dst (dst <= src, or apart): in
// blocks of fixed size, which the compiler turns into single loads and stores.
// Most lists are a handful of entries, too short to pay for a library call.
static inline void copydown(int32_t *dst, const int32_t *src, int64_t len) {
  int64_t q = 0;
  for (; q + 4 <= len; q += 4) std::memmove(dst + q, src + q, 4 * sizeof(int32_t));
  if (len - q >= 2) {
    std::memmove(dst + q, src + q, 2 * sizeof(int32_t));
    q += 2;
  }
  if (len - q >= 1) dst[q] = src[q];
}

// Whether two lists of len entries are equal entry by entry (short lists: no
// library call).
static inline bool samelist(const int32_t *a, const int32_t *b, int32_t len) {
  for (int32_t q = 0; q < len; ++q)
    if (a[q] != b[q]) return false;
  return true;
}

// Garbage collection: the live lists moved down to the front of the storage,
// keeping their order. Each live list's first slot is tagged with the
// complement of its node (entries are node numbers, never negative, so the
// tags stand out), then one sweep moves the tagged lists down. This keeps the
// per-node bookkeeping off the elimination's path: dropping a node or giving
// it a new list costs no list maintenance.
static void symordcore_compact(symordcore_ctx &c) {
  sysenv *sys = c.sys;
  int32_t *idx = c.idx;
  for (int32_t j = 0; j < c.n; ++j) {
    if (stateof(c, j) == kGone || c.nd[j].cnt == 0) continue;
    const int64_t at = c.nd[j].ptr;
    CORE_ASSERT(sys, at >= 0 && at + c.nd[j].cnt <= c.used);
    c.nd[j].ptr = idx[at];  // the first entry, kept here during the sweep
    idx[at] = ~j;
  }
  int64_t end = 0;
  int32_t last = c.n;
  for (int64_t q = 0; q < c.used;) {
    if (idx[q] >= 0) {
      ++q;
      continue;
    }
    const int32_t j = ~idx[q];
    const int32_t len = c.nd[j].cnt;
    CORE_ASSERT(sys, j < c.n && q + len <= c.used);
    idx[end] = static_cast<int32_t>(c.nd[j].ptr);
    if (end != q)
      copydown(idx + end + 1, idx + q + 1, len - 1);
    c.nd[j].ptr = end;
    end += len;
    q += len;
    last = j;
  }
  c.used = end;
  c.storetail = last;
}

// Gives node j the list src[0 .. len-1] at the end of the used storage (in
// place when j's list is already the last one).
static void symordcore_movelist(symordcore_ctx &c, int32_t j, int32_t len, const int32_t *src) {
  sysenv *sys = c.sys;
  CORE_ASSERT(sys, c.used + len <= c.capacity && stateof(c, j) != kGone);
  if (c.storetail != j) {
    c.nd[j].ptr = c.used;
    c.storetail = j;
  }
  c.used = c.nd[j].ptr + len;
  CORE_ASSERT(sys, c.used <= c.capacity);
  c.nd[j].cnt = len;
  copydown(c.idx + c.nd[j].ptr, src, len);
}

// Compacts list[from .. to-1] down to position *wpos: the live unmarked
// variables stay, their weight goes to *dv, and *h sums the node numbers of
// all live variables, marked or not.
static inline void keepvariables(const symordcore_ctx &c, int32_t *list, int32_t from, int32_t to,
                                 int32_t *wpos, int64_t *dv, int64_t *h) {
  int32_t w = *wpos;
  int64_t d = 0, hh = 0;
  int32_t q = from;
  // Until the first entry that goes, nothing moves: the entries are only read.
  if (w == q) {
    // Long lists four entries at a time while all four stay: their state
    // bytes side by side, one test.
    if (to - q >= 16)
      for (; q + 4 <= to; q += 4) {
        const int32_t x0 = list[q], x1 = list[q + 1], x2 = list[q + 2], x3 = list[q + 3];
        const uint32_t s = rawstate(c, x0) | rawstate(c, x1) << 8 | rawstate(c, x2) << 16 |
                           static_cast<uint32_t>(rawstate(c, x3)) << 24;
        if ((s & 0x83838383u) != 0x01010101u) break;
        hh += static_cast<int64_t>(x0) + x1 + x2 + x3;
        d += static_cast<int64_t>(c.wt[x0]) + c.wt[x1] + c.wt[x2] + c.wt[x3];
      }
    for (; q < to; ++q) {
      const int32_t x = list[q];
      if ((rawstate(c, x) & (kMark | kStateBits)) != kVariable) break;
      hh += x;
      d += c.wt[x];
    }
    w = q;
  }
  for (; q < to; ++q) {
    const int32_t x = list[q];
    const uint8_t s = rawstate(c, x);
    if ((s & kStateBits) != kVariable) continue;
    hh += x;
    if (s & kMark) continue;
    list[w++] = x;
    d += c.wt[x];
  }
  *wpos = w;
  *dv += d;
  *h += hh;
}

// Orders u and the nodes merged into it (their weights were added to u's).
static inline void eliminate(symordcore_ctx &c, int32_t u) {
  c.elimweight += c.nd[u].weight;
  c.perm[c.done++] = u;
  if (haschain(c, u))
    for (int32_t v = c.member[u]; v != c.n; v = c.member[v]) c.perm[c.done++] = v;
}

// Merges b into a: b's chain follows a directly, ahead of earlier merges.
static void mergeinto(symordcore_ctx &c, int32_t a, int32_t b) {
  sysenv *sys = c.sys;
  symordcore_bucketremove(c, b);
  ++c.stats->words[SYMORD_STAT_TOTALDUP];
  symordcore_dropnode(c, b);
  c.nd[a].weight += c.nd[b].weight;
  c.nd[b].weight = 0;
  c.wt[a] = c.nd[a].weight;
  c.wt[b] = 0;
  int32_t t = b;
  if (haschain(c, b))
    while (c.member[t] != c.n) {
      t = c.member[t];
      CORE_ASSERT(sys, t >= 0 && t < c.n);
    }
  c.member[t] = haschain(c, a) ? c.member[a] : c.n;
  c.member[a] = b;
  setchain(c, a);
}

static inline void park(symordcore_ctx &c, int32_t e, int32_t at) {
  c.parknext[e] = c.parkhead[at];
  c.parkhead[at] = e;
}

// Approximate fill score of external degree d with largest element overlap s
// (s < 1: no element), or the degree itself. hint is a likely score (the
// variable's current one), tried before the square root.
static inline int32_t scoreof(const symordcore_ctx &c, int64_t d, int64_t smax, int32_t w,
                              int32_t hint) {
  if (c.options->scorevariant != 0) return static_cast<int32_t>(d);
  // Without an element the score is floor(sqrt((d - 1) d)) = d - 1 (for
  // d >= 1), exactly so in double while (d - 1) d < 2^52.
  constexpr int64_t kExact = int64_t{1} << 26;
  if (smax < 1 && d < kExact) return d > 0 ? static_cast<int32_t>(d - 1) : 0;
  if (d < kExact && smax - w < kExact && smax - w > -kExact) {
    // The argument is an integer below 2^52, exact in double, whose correctly
    // rounded root has the integer root as its floor: the hint is the score
    // when it brackets the argument, and most updates leave the score as it was.
    int64_t arg = (d - 1) * d;
    if (smax >= 1) {
      const int64_t s = smax - w;
      arg -= (s - 1) * s;
    }
    if (arg <= 0) return 0;
    const int64_t k = hint;
    if (k >= 0 && k * k <= arg && arg < (k + 1) * (k + 1)) return hint;
    return static_cast<int32_t>(std::sqrt(static_cast<double>(arg)));
  }
  double arg = static_cast<double>(d - 1) * static_cast<double>(d);
  if (smax >= 1) {
    const double s = static_cast<double>(smax - w);
    arg -= (s - 1) * s;
  }
  if (!(arg > 0)) return 0;
  return static_cast<int32_t>(std::sqrt(arg));  // truncation is the floor here
}

// Work arrays of one block elimination.
struct blockwork {
  int32_t *cand, *dupchain, *hgheads, *hglinks, *recorded, *dupwork, *dhead, *counts;
  int64_t *hashes, *starts;
};

// Which part of the candidates' lists the duplicate search compares.
enum class listpart { whole, inblock, elements };

static void findduplicates(symordcore_ctx &c, blockwork &w, listpart part, int32_t *k) {
  auto lengthof = [&](int32_t j) {
    return part == listpart::whole     ? c.nd[j].cnt
           : part == listpart::inblock ? c.touched[j]
                                       : c.nd[j].auxcount;
  };
  bool entries = false;
  for (int32_t i = 0; i < *k && !entries; ++i) entries = lengthof(w.cand[i]) != 0;
  if (!entries) {
    // All lists empty (every variable of a fresh block, before any element):
    // the search's answer is known, one class headed by the last candidate
    // and chained backwards.
    if (*k == 0) return;
    const int32_t last = w.cand[*k - 1];
    w.dupchain[w.cand[0]] = c.n;
    for (int32_t i = 1; i < *k; ++i) w.dupchain[w.cand[i]] = w.cand[i - 1];
    w.cand[0] = last;
    *k = 1;
    return;
  }
  for (int32_t i = 0; i < *k; ++i) {
    const int32_t j = w.cand[i];
    const corenode &d = c.nd[j];
    w.starts[j] = part == listpart::elements ? d.ptr + d.cnt - d.auxcount : d.ptr;
    w.counts[j] = lengthof(j);
  }
  dupsub_find(c.sys, c.n, c.n, w.starts, w.counts, c.idx, nullptr, k, w.cand, w.dupchain,
              2 * static_cast<int64_t>(c.n), w.dupwork, c.n, w.dhead);
}

static void singlesetup(symordcore_ctx &c) {
  sysenv *sys = c.sys;
  const int32_t j = c.done;
  int32_t *list = c.idx + c.nd[j].ptr;
  int32_t w = 0;
  for (int32_t q = 0; q < c.nd[j].cnt; ++q) {
    const int32_t x = list[q];
    if (x >= c.blockend && stateof(c, x) == kVariable) list[w++] = x;
  }
  c.nd[j].outcount = w;
  int32_t ne = 0;
  for (int32_t e = c.parkhead[j]; e != c.n; e = c.parknext[e]) {
    if (stateof(c, e) == kGone) continue;
    CORE_ASSERT(sys, w < c.nd[j].cnt);
    list[w++] = e;
    ++ne;
  }
  c.nd[j].auxcount = ne;
  c.nd[j].cnt = w;
  c.nd[j].key = 0;
  symordcore_bucketinsert(c, j);
}

static int32_t blocksetup(symordcore_ctx &c, blockwork &w) {
  sysenv *sys = c.sys;
  phasetimer tpar(c, SYMORD_PH_INITPAR);
  const int32_t n = c.n, first = c.done, end = c.blockend;
  int32_t *scratch = c.newlist;

  // 1. Elements parked at the block's nodes, their lists cleaned: live entries,
  // those inside the block first.
  int32_t ncand = 0;
  {
    phasetimer t(c, SYMORD_PH_SETUPUPDATE);
    for (int32_t k = first; k < end; ++k)
      for (int32_t e = c.parkhead[k]; e != n; e = c.parknext[e]) {
        CORE_ASSERT(sys, e < end);
        if (stateof(c, e) == kGone) continue;
        CORE_ASSERT(sys, stateof(c, e) == kElement);
        w.cand[ncand++] = e;
      }
    for (int32_t t = 0; t < ncand; ++t) {
      const int32_t e = w.cand[t];
      int32_t *list = c.idx + c.nd[e].ptr;
      int32_t in = 0, out = 0;
      for (int32_t q = 0; q < c.nd[e].cnt; ++q) {
        const int32_t x = list[q];
        if (stateof(c, x) == kGone) continue;
        if (x < end)
          list[in++] = x;
        else
          scratch[out++] = x;
      }
      copydown(list + in, scratch, out);
      c.nd[e].cnt = in + out;
      if (c.nd[e].cnt == 0) symordcore_dropnode(c, e);
    }
  }

  // 2. The block's variables keep their variable entries, later blocks first.
  for (int32_t k = first; k < end; ++k) {
    if (stateof(c, k) != kVariable) continue;
    CORE_ASSERT(sys, c.nd[k].auxcount == 0);
    int32_t *list = c.idx + c.nd[k].ptr;
    int32_t out = 0, in = 0;
    for (int32_t q = 0; q < c.nd[k].cnt; ++q) {
      const int32_t x = list[q];
      if (stateof(c, x) != kVariable) continue;
      if (x >= end)
        list[out++] = x;
      else
        scratch[in++] = x;
    }
    copydown(list + out, scratch, in);
    c.nd[k].outcount = out;
    c.touched[k] = out + in;
  }

  // 3. Attach the elements to the block's variables.
  {
    int32_t live = 0;
    for (int32_t t = 0; t < ncand; ++t)
      if (stateof(c, w.cand[t]) == kElement) w.cand[live++] = w.cand[t];
    ncand = live;
  }
  for (int32_t t = 0; t < ncand; ++t) {
    const int32_t e = w.cand[t];
    const int32_t *list = c.idx + c.nd[e].ptr;
    for (int32_t q = 0; q < c.nd[e].cnt; ++q) {
      const int32_t x = list[q];
      if (x < first || x >= end || stateof(c, x) != kVariable) continue;
      CORE_ASSERT(sys, c.touched[x] < c.nd[x].cnt);
      c.idx[c.nd[x].ptr + c.touched[x]++] = e;
      ++c.nd[x].auxcount;
    }
  }
  for (int32_t k = first; k < end; ++k)
    if (stateof(c, k) == kVariable) {
      CORE_ASSERT(sys, c.touched[k] <= c.nd[k].cnt);
      c.nd[k].cnt = c.touched[k];
    }

  if (ncand > 0) {
    // 4. In-block parts of the elements, sorted.
    {
      phasetimer t(c, SYMORD_PH_SORT);
      for (int32_t i = 0; i < ncand; ++i) {
        const int32_t e = w.cand[i];
        int32_t *list = c.idx + c.nd[e].ptr;
        int32_t q = 0;
        int64_t sb = 0;
        while (q < c.nd[e].cnt && list[q] < end) sb += c.nd[list[q++]].weight;
        c.touched[e] = q;
        if (c.totalweight < sb + c.elimweight)
          sysenv_fatal(sys, kSrc, __LINE__, "%d %d", static_cast<int32_t>(sb), end - c.done);
        std::sort(list, list + q);
      }
    }
    // 5. Elements with the same in-block part are merged into one.
    phasetimer t(c, SYMORD_PH_DUPLICATE);
    int32_t k = ncand;
    findduplicates(c, w, listpart::inblock, &k);
    for (int32_t g = 0; g < k; ++g) {
      const int32_t e = w.cand[g];
      if (w.dupchain[e] == n) continue;
      CORE_ASSERT(sys, stateof(c, e) == kElement);
      int32_t len = 0;
      int64_t uw = c.nd[e].auxcount;
      for (int32_t q = 0; q < c.nd[e].cnt; ++q) {
        const int32_t x = c.idx[c.nd[e].ptr + q];
        if (ismarked(c, x)) continue;
        setmark(c, x);
        scratch[len++] = x;
      }
      for (int32_t o = w.dupchain[e]; o != n; o = w.dupchain[o]) {
        for (int32_t q = 0; q < c.nd[o].cnt; ++q) {
          const int32_t x = c.idx[c.nd[o].ptr + q];
          if (ismarked(c, x)) continue;
          setmark(c, x);
          scratch[len++] = x;
          uw += c.nd[x].weight;
        }
        symordcore_dropnode(c, o);
      }
      for (int32_t q = 0; q < len; ++q) clearmark(c, scratch[q]);
      if (c.used + len > c.capacity) {
        c.nd[e].outcount = c.nd[e].auxcount = c.nd[e].cnt = 0;
        symordcore_compact(c);
      }
      symordcore_movelist(c, e, len, scratch);
      c.nd[e].auxcount = static_cast<int32_t>(uw);
    }
  }

  // 6. Variables keep their live element entries.
  for (int32_t k = first; k < end; ++k) {
    if (stateof(c, k) != kVariable) continue;
    int32_t *list = c.idx + c.nd[k].ptr;
    int32_t q = c.nd[k].cnt - c.nd[k].auxcount, wpos = q;
    for (; q < c.nd[k].cnt; ++q)
      if (stateof(c, list[q]) == kElement) list[wpos++] = list[q];
    c.nd[k].auxcount -= c.nd[k].cnt - wpos;
    c.nd[k].cnt = wpos;
  }

  // 7. Variables with nothing in the block are ordered at once; the others are
  // grouped by their element sets.
  int32_t ncand2 = 0;
  for (int32_t k = first; k < end; ++k) {
    if (stateof(c, k) != kVariable) continue;
    if (c.nd[k].outcount == c.nd[k].cnt) {
      eliminate(c, k);
      setstate(c, k, kElement);
      c.nd[k].outcount = 0;
      const int32_t *list = c.idx + c.nd[k].ptr;
      int64_t aw = 0;
      int32_t smallest = n;
      for (int32_t q = 0; q < c.nd[k].cnt; ++q) {
        CORE_ASSERT(sys, stateof(c, list[q]) == kVariable);
        aw += c.nd[list[q]].weight;
        smallest = std::min(smallest, list[q]);
      }
      c.nd[k].auxcount = static_cast<int32_t>(aw);
      if (c.nd[k].cnt > 0) park(c, k, smallest);
      continue;
    }
    w.cand[ncand2++] = k;
  }
  int32_t ngroups = ncand2;
  findduplicates(c, w, listpart::elements, &ngroups);

  // 8. First scores; a group shares the union of its elements.
  {
    phasetimer ts(c, SYMORD_PH_SCORES);
    const int64_t remaining = c.totalweight - c.elimweight;
    for (int32_t g = ngroups - 1; g >= 0; --g) {
      const int32_t r = w.cand[g];
      CORE_ASSERT(sys, stateof(c, r) == kVariable);
      int32_t ulen = 0;
      int64_t su = 0, smax = 0;
      {
        const int32_t *list = c.idx + c.nd[r].ptr;
        for (int32_t q = c.nd[r].cnt - c.nd[r].auxcount; q < c.nd[r].cnt; ++q) {
          const int32_t e = list[q];
          smax = std::max<int64_t>(smax, c.nd[e].auxcount);
          const int32_t *el = c.idx + c.nd[e].ptr;
          for (int32_t t = 0; t < c.nd[e].cnt; ++t) {
            const int32_t x = el[t];
            if (stateof(c, x) != kVariable || ismarked(c, x)) continue;
            setmark(c, x);
            scratch[ulen++] = x;
            su += c.nd[x].weight;
          }
        }
      }
      for (int32_t u = r; u != n; u = w.dupchain[u]) {
        int64_t d = su + (ismarked(c, u) ? 0 : c.nd[u].weight);
        if (d < c.nd[u].weight)
          sysenv_fatal(sys, kSrc, __LINE__, "j: %d penj: %d i: %d peni: %d weighti: %d\n", r,
                       static_cast<int32_t>(su), u, static_cast<int32_t>(d), c.nd[u].weight);
        int32_t *list = c.idx + c.nd[u].ptr;
        const int32_t vend = c.nd[u].cnt - c.nd[u].auxcount;
        int32_t wpos = 0, out = 0;
        for (int32_t q = 0; q < vend; ++q) {
          const int32_t x = list[q];
          if (stateof(c, x) != kVariable || ismarked(c, x)) continue;
          list[wpos++] = x;
          d += c.nd[x].weight;
          if (q < c.nd[u].outcount) ++out;
        }
        int32_t ne = 0;
        for (int32_t q = vend; q < c.nd[u].cnt; ++q)
          if (stateof(c, list[q]) == kElement) {
            list[wpos++] = list[q];
            ++ne;
          }
        CORE_ASSERT(sys, wpos <= c.nd[u].cnt);
        c.nd[u].outcount = out;
        c.nd[u].auxcount = ne;
        c.nd[u].cnt = wpos;
        d = std::min(d, remaining);
        CORE_ASSERT(sys, c.nd[u].weight <= d);
        d -= c.nd[u].weight;
        c.nd[u].key = scoreof(c, d, smax, c.nd[u].weight, -1);
        symordcore_bucketinsert(c, u);
      }
      phasetimer tf(c, SYMORD_PH_SCOREFINAL);
      for (int32_t q = 0; q < ulen; ++q) clearmark(c, scratch[q]);
    }
  }

  // 9. Variables that see only elements, the same ones, are merged.
  {
    phasetimer te(c, SYMORD_PH_MERGEEASY);
    int32_t k = 0;
    for (int32_t j = first; j < end; ++j)
      if (stateof(c, j) == kVariable && c.nd[j].auxcount == c.nd[j].cnt) w.cand[k++] = j;
    findduplicates(c, w, listpart::whole, &k);
    phasetimer tf(c, SYMORD_PH_MERGEFINAL);
    for (int32_t g = k - 1; g >= 0; --g) {
      const int32_t r = w.cand[g];
      for (int32_t u = w.dupchain[r]; u != n;) {
        const int32_t next = w.dupchain[u];
        mergeinto(c, r, u);
        u = next;
      }
    }
  }
  return 0;
}

// What the phases of one pivot hand each other.
struct pivotstate {
  int32_t p = 0, keyp = 0;      // the pivot and its score
  int32_t nl = 0;               // nodes of the new element, in newlist
  int32_t *newlist = nullptr;
  int64_t slp = 0;              // their weight
  int32_t ntouched = 0;         // elements the update touched, in c.touched
  int32_t nrec = 0;             // updated variables, in the work's recorded list
  int32_t smallest = 0;         // the new element's smallest node of a later block
  int32_t *masscand = nullptr;  // newlist positions of mass candidates, until the merge
  int32_t nmass = 0;
  int32_t nmassgone = 0;        // variables mass elimination ordered
  bool inside = false;          // the new element lies inside an older one
};

// Choose: the variable of least score is the pivot.
static void pivotchoose(symordcore_ctx &c, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t n = c.n;
  const int32_t end = c.blockend;
  int32_t &p = s.p;
  int32_t &keyp = s.keyp;
  {
    phasetimer t(c, SYMORD_PH_CHOOSE);
    while (c.minbucket < c.topbucket && c.buckethead[c.minbucket] == n) ++c.minbucket;
    p = c.buckethead[c.minbucket];
    CORE_ASSERT(sys, p != n);
    CORE_ASSERT(sys, p < end && stateof(c, p) == kVariable);
    keyp = c.nd[p].key;
    symordcore_bucketremove(c, p);
    eliminate(c, p);
  }
}

// Set: the new element's list, each node once.
static void pivotset(symordcore_ctx &c, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t end = c.blockend;
  const int32_t p = s.p;
  int32_t &nl = s.nl;
  int32_t *newlist = s.newlist = c.newlist;
  {
    phasetimer t(c, SYMORD_PH_SET);
    setmark(c, p);
    const int32_t *plist = c.idx + c.nd[p].ptr;
    const int32_t pcnt = c.nd[p].cnt, pout = c.nd[p].outcount, pvend = pcnt - c.nd[p].auxcount;
    for (int32_t q = pvend; q < pcnt; ++q) __builtin_prefetch(&c.nd[plist[q]]);
    for (int32_t q = pvend; q < pcnt; ++q) {
      const int32_t e = plist[q];
      if (stateof(c, e) != kElement) continue;
      const int32_t *el = c.idx + c.nd[e].ptr;
      if (q + 1 < pcnt) __builtin_prefetch(c.idx + c.nd[plist[q + 1]].ptr);
      for (int32_t t2 = 0; t2 < c.nd[e].cnt; ++t2) {
        const int32_t x = el[t2];
        const uint8_t s = stateof(c, x);
        if (x < end) {
          if (s == kGone) continue;
          if (s != kVariable)
            sysenv_fatal(sys, kSrc, __LINE__, "ELI e: %d k: %d cs: %d\n", e, x, s);
        } else if (s != kVariable) {
          continue;
        }
        if (!ismarked(c, x)) {
          setmark(c, x);
          newlist[nl++] = x;
          __builtin_prefetch(&c.nd[x]);
        }
      }
      symordcore_dropnode(c, e);
    }
    for (int32_t q = 0; q < pout; ++q) {
      const int32_t x = plist[q];
      CORE_ASSERT(sys, x >= end);
      if (stateof(c, x) == kVariable && !ismarked(c, x)) {
        setmark(c, x);
        newlist[nl++] = x;
        __builtin_prefetch(&c.nd[x]);
      }
    }
    for (int32_t q = pout; q < pvend; ++q) {
      const int32_t x = plist[q];
      CORE_ASSERT(sys, x >= 0 && x < end);
      const uint8_t s = stateof(c, x);
      if (s == kGone) continue;
      if (s != kVariable) sysenv_fatal(sys, kSrc, __LINE__, "j: %d k: %d cs: %d", p, x, s);
      if (!ismarked(c, x)) {
        setmark(c, x);
        newlist[nl++] = x;
        __builtin_prefetch(&c.nd[x]);
      }
    }
  }
}

// Multiple elimination: variables of the pivot's bucket whose neighbours all
// lie in the new element are ordered right after it.
static void pivotmultiple(symordcore_ctx &c, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t n = c.n;
  const int32_t keyp = s.keyp;
  for (int32_t u = c.buckethead[keyp]; u != n;) {
    const int32_t nextu = c.bucket[u].next;
    CORE_ASSERT(sys, stateof(c, u) == kVariable);
    if (ismarked(c, u) || c.nd[u].key > keyp || c.nd[u].auxcount > 0) break;
    const int32_t *list = c.idx + c.nd[u].ptr;
    bool covered = true;
    for (int32_t q = 0; q < c.nd[u].cnt && covered; ++q) {
      const int32_t x = list[q];
      if (q < c.nd[u].outcount || stateof(c, x) == kVariable) covered = ismarked(c, x);
    }
    if (!covered) break;
    symordcore_bucketremove(c, u);
    eliminate(c, u);
    symordcore_dropnode(c, u);
    ++c.stats->words[SYMORD_STAT_MULTIPLE];
    u = nextu;
  }
}

// Update the new element's block variables: drop covered entries, append p,
// and sum per touched element the weight inside the new element.
static void pivotupdate(symordcore_ctx &c, blockwork &w, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t end = c.blockend;
  const int32_t p = s.p;
  const int32_t nl = s.nl;
  const int32_t *newlist = s.newlist;
  int64_t &slp = s.slp;
  int32_t &ntouched = s.ntouched;
  int32_t &nrec = s.nrec;
  int32_t &smallest = s.smallest = c.n;
  int32_t *masscand = s.masscand = w.hgheads;
  int32_t &nmass = s.nmass;
  {
    phasetimer t(c, SYMORD_PH_UPDATE);
    for (int32_t i = 0; i < nl; ++i) {
      const int32_t u = newlist[i];
      // The next variable's list is on its way while this one is updated.
      if (i + 1 < nl) __builtin_prefetch(c.idx + c.nd[newlist[i + 1]].ptr);
      slp += c.nd[u].weight;
      if (u >= end) {
        smallest = std::min(smallest, u);
        continue;
      }
      int32_t *list = c.idx + c.nd[u].ptr;
      const int32_t cu = c.nd[u].cnt, ou = c.nd[u].outcount, vend = cu - c.nd[u].auxcount;
      int64_t h = 0, dv = 0;
      int32_t wpos = 0;
      keepvariables(c, list, 0, ou, &wpos, &dv, &h);
      const int32_t newout = wpos;
      keepvariables(c, list, ou, vend, &wpos, &dv, &h);
      c.nd[u].extweight = static_cast<int32_t>(dv);
      int32_t ne = 0;
      const int32_t wu = c.nd[u].weight;
      for (int32_t q = vend; q < cu; ++q) {
        const int32_t e = list[q];
        if (stateof(c, e) != kElement) continue;
        if (!ismarked(c, e)) {
          setmark(c, e);
          c.nd[e].extweight = 0;
          c.touched[ntouched++] = e;
        }
        c.nd[e].extweight += wu;
        h += e;
        list[wpos++] = e;
        ++ne;
      }
      CORE_ASSERT(sys, wpos < cu);
      // Nothing left but elements: u may go with the pivot (mass elimination).
      if (wpos == ne) masscand[nmass++] = i;
      list[wpos++] = p;
      c.nd[u].outcount = newout;
      c.nd[u].auxcount = ne + 1;
      c.nd[u].cnt = wpos;
      w.hashes[nrec] = h;
      w.recorded[nrec++] = u;
    }
    for (int32_t t2 = 0; t2 < ntouched; ++t2) clearmark(c, c.touched[t2]);
  }
}

// Diff: each touched element's weight outside the new element; elements
// inside it are absorbed.
static void pivotdiff(symordcore_ctx &c, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t p = s.p;
  const int64_t slp = s.slp;
  int32_t &ntouched = s.ntouched;
  bool &inside = s.inside;
  {
    phasetimer t(c, SYMORD_PH_DIFF);
    c.nd[p].extweight = 0;
    int32_t kept = 0;
    for (int32_t t2 = 0; t2 < ntouched; ++t2) {
      const int32_t e = c.touched[t2];
      const int32_t overlap = c.nd[e].extweight;
      const int32_t ext = c.nd[e].auxcount - overlap;
      CORE_ASSERT(sys, ext >= 0);
      c.nd[e].extweight = ext;
      if (ext == 0) {
        symordcore_dropnode(c, e);
        continue;
      }
      c.touched[kept++] = e;
      if (overlap == slp) inside = true;
    }
    ntouched = kept;
  }
}

// Mass elimination: block variables adjacent to nothing but the new element.
static void pivotmass(symordcore_ctx &c, pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t n = c.n;
  const int32_t p = s.p;
  int32_t &nl = s.nl;
  int32_t *newlist = s.newlist;
  const int64_t slp = s.slp;
  const int32_t *masscand = s.masscand;
  const int32_t nmass = s.nmass;
  int32_t &nmassgone = s.nmassgone;
  {
    phasetimer t(c, SYMORD_PH_MASS);
    // Only the variables the update left with nothing but elements can go;
    // they go when every element but p has been absorbed since.
    int64_t massweight = 0;
    for (int32_t m = 0; m < nmass; ++m) {
      const int32_t u = newlist[masscand[m]];
      CORE_ASSERT(sys, stateof(c, u) == kVariable && c.nd[u].auxcount == c.nd[u].cnt);
      const int32_t *list = c.idx + c.nd[u].ptr;
      const int32_t cu = c.nd[u].cnt;
      int32_t q = 0;
      while (q < cu && (list[q] == p || stateof(c, list[q]) == kGone)) ++q;
      if (q < cu) continue;
      c.stats->words[SYMORD_STAT_MASS] += c.nd[u].weight;
      massweight += c.nd[u].weight;
      symordcore_bucketremove(c, u);
      eliminate(c, u);
      clearmark(c, u);
      symordcore_dropnode(c, u);
      newlist[masscand[m]] = n;  // left out below
      ++nmassgone;
    }
    if (nmassgone > 0) {
      int32_t kept = 0;
      for (int32_t i = 0; i < nl; ++i)
        if (newlist[i] != n) newlist[kept++] = newlist[i];
      nl = kept;
    }
    c.nd[p].auxcount = static_cast<int32_t>(slp - massweight);
  }
}

// Merge duplicates among the updated variables: equal hashes first, then
// the lists compared.
static void pivotmergedup(symordcore_ctx &c, blockwork &w, const pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t n = c.n;
  const int32_t nrec = s.nrec;
  const int32_t nmassgone = s.nmassgone;
  if (nrec > 0) {
    phasetimer t(c, SYMORD_PH_MERGEDUP);
    // Only mass elimination takes recorded variables away.
    int32_t live = nmassgone == 0 ? nrec : 0;
    if (nmassgone > 0)
      for (int32_t i = 0; i < nrec; ++i)
        if (stateof(c, w.recorded[i]) == kVariable) {
          w.recorded[live] = w.recorded[i];
          w.hashes[live++] = w.hashes[i];
        }
    if (live > 1) {
      int32_t ng = 0;
      // Grouped through an open-addressing table, each group's members in
      // recorded order, then put in the order the byte-wise grouping of the
      // keys gives them: reversed when the hash has an even number of
      // significant bytes, as recorded otherwise.
      bool table = true;
      if (live <= 32) {
        // Few variables: a small table on the stack.
        int32_t slot[64], tail[64];
        std::memset(slot, -1, sizeof slot);
        for (int32_t i = 0; i < live; ++i) {
          const int64_t hv = w.hashes[i];
          const uint64_t spread = static_cast<uint64_t>(hv) * 0x9E3779B97F4A7C15ull;
          uint32_t s = static_cast<uint32_t>(spread >> 58);
          while (slot[s] >= 0 && w.hashes[slot[s]] != hv) s = (s + 1) & 63;
          w.hglinks[i] = live;
          if (slot[s] < 0) {
            slot[s] = i;
            w.hgheads[ng++] = i;
          } else {
            w.hglinks[tail[s]] = i;
          }
          tail[s] = i;
        }
      } else if (int32_t bits = 64 - __builtin_clzll(static_cast<uint64_t>(2 * live - 1));
                 (int64_t{1} << bits) <= 2 * static_cast<int64_t>(n)) {
        // Many variables: a table of at least twice their number in the
        // search's work array, each group's tail kept by its head in the
        // candidate list (both free until the groups are examined).
        const uint32_t mask = (uint32_t{1} << bits) - 1;
        int32_t *slot = w.dupwork, *tail = w.cand;
        std::fill(slot, slot + mask + 1, -1);
        for (int32_t i = 0; i < live; ++i) {
          const int64_t hv = w.hashes[i];
          const uint64_t spread = static_cast<uint64_t>(hv) * 0x9E3779B97F4A7C15ull;
          uint32_t s = static_cast<uint32_t>(spread >> (64 - bits));
          while (slot[s] >= 0 && w.hashes[slot[s]] != hv) s = (s + 1) & mask;
          w.hglinks[i] = live;
          if (slot[s] < 0) {
            slot[s] = i;
            w.hgheads[ng++] = i;
          } else {
            w.hglinks[tail[slot[s]]] = i;
          }
          tail[slot[s]] = i;
        }
      } else {
        i64vec_groupkeys(sys, live, w.hashes, &ng, w.hgheads, w.hglinks, w.dupwork);
        table = false;
      }
      if (table)
        for (int32_t g = 0; g < ng && ng < live; ++g) {
          const int32_t h0 = w.hgheads[g];
          if (w.hglinks[h0] == live) continue;
          const uint64_t hv = static_cast<uint64_t>(w.hashes[h0]);
          const int32_t nbytes = hv == 0 ? 0 : (64 - __builtin_clzll(hv) + 7) / 8;
          if (nbytes % 2 != 0) continue;
          int32_t prev = live;
          for (int32_t h = h0; h != live;) {
            const int32_t following = w.hglinks[h];
            w.hglinks[h] = prev;
            prev = h;
            h = following;
          }
          w.hgheads[g] = prev;
        }
      for (int32_t g = 0; g < ng && ng < live; ++g) {
        const int32_t h0 = w.hgheads[g];
        if (w.hglinks[h0] == live) continue;
        const int32_t h1 = w.hglinks[h0];
        if (w.hglinks[h1] == live) {
          const int32_t a = w.recorded[h0], b = w.recorded[h1];
          CORE_ASSERT(sys, stateof(c, a) == kVariable && stateof(c, b) == kVariable);
          CORE_ASSERT(sys, w.hashes[h0] == w.hashes[h1]);
          if (c.nd[a].cnt == c.nd[b].cnt &&
              samelist(c.idx + c.nd[a].ptr, c.idx + c.nd[b].ptr, c.nd[a].cnt))
            mergeinto(c, a, b);
          continue;
        }
        int32_t k = 0;
        for (int32_t h = h0; h != live; h = w.hglinks[h]) {
          CORE_ASSERT(sys, stateof(c, w.recorded[h]) == kVariable && w.hashes[h] == w.hashes[h0]);
          w.cand[k++] = w.recorded[h];
        }
        if (k <= 16) {
          // A few variables: the classes of equal lists by direct comparison,
          // each class in the order the duplicate search gives it (as listed
          // for lists of odd length, reversed for even).
          bool taken[16] = {};
          for (int32_t i = 0; i < k; ++i) {
            if (taken[i]) continue;
            const int32_t a = w.cand[i], len = c.nd[a].cnt;
            const int32_t *la = c.idx + c.nd[a].ptr;
            int32_t cls[16], m = 0;
            cls[m++] = a;
            for (int32_t j = i + 1; j < k; ++j) {
              const int32_t b = w.cand[j];
              if (taken[j] || c.nd[b].cnt != len || !samelist(la, c.idx + c.nd[b].ptr, len))
                continue;
              taken[j] = true;
              cls[m++] = b;
            }
            if (m < 2) continue;
            if (len % 2 == 0) std::reverse(cls, cls + m);
            for (int32_t q = 1; q < m; ++q) mergeinto(c, cls[0], cls[q]);
          }
          continue;
        }
        findduplicates(c, w, listpart::whole, &k);
        for (int32_t cl = k - 1; cl >= 0; --cl) {
          const int32_t r = w.cand[cl];
          for (int32_t u = w.dupchain[r]; u != n;) {
            const int32_t next = w.dupchain[u];
            mergeinto(c, r, u);
            u = next;
          }
        }
      }
    }
  }
}

// Penalty: new scores of the new element's block variables.
static void pivotpenalty(symordcore_ctx &c, const pivotstate &s) {
  sysenv *sys = c.sys;
  const int32_t end = c.blockend;
  const int32_t p = s.p;
  const int32_t nl = s.nl;
  const int32_t *newlist = s.newlist;
  const int64_t slp = s.slp;
  const int32_t ntouched = s.ntouched;
  {
    phasetimer t(c, SYMORD_PH_PENALTY);
    const int64_t remaining = c.totalweight - c.elimweight;
    const int32_t variant = c.options->scorevariant;
    if (variant != 2) CORE_ASSERT(sys, stateof(c, p) == kVariable);
    if (variant == 2) {
      for (int32_t i = 0; i < nl; ++i) {
        const int32_t u = newlist[i];
        if (u >= end || stateof(c, u) != kVariable) continue;
        int32_t *list = c.idx + c.nd[u].ptr;
        CORE_ASSERT(sys, ismarked(c, u) && c.nd[u].weight <= slp);
        int64_t deg = slp - c.nd[u].weight;
        int32_t ncol = 0;
        int32_t *collected = c.touched + ntouched;  // free tail of the touched list
        const int32_t vend = c.nd[u].cnt - c.nd[u].auxcount;
        for (int32_t q = 0; q < vend; ++q) {
          const int32_t x = list[q];
          if ((stateof(c, x) == kVariable || x >= end) && !ismarked(c, x)) {
            setmark(c, x);
            collected[ncol++] = x;
          }
        }
        int32_t wpos = vend;
        for (int32_t q = vend; q < c.nd[u].cnt; ++q) {
          const int32_t e = list[q];
          if (e == p) {
            list[wpos++] = e;
            continue;
          }
          if (stateof(c, e) == kElement) {
            list[wpos++] = e;
            const int32_t *el = c.idx + c.nd[e].ptr;
            for (int32_t t2 = 0; t2 < c.nd[e].cnt; ++t2) {
              const int32_t x = el[t2];
              if (stateof(c, x) == kVariable && !ismarked(c, x)) {
                setmark(c, x);
                collected[ncol++] = x;
              }
            }
          } else {
            CORE_ASSERT(sys, stateof(c, e) == kGone);
          }
        }
        c.nd[u].auxcount -= c.nd[u].cnt - wpos;
        c.nd[u].cnt = wpos;
        for (int32_t q = 0; q < ncol; ++q) {
          deg += c.nd[collected[q]].weight;
          clearmark(c, collected[q]);
        }
        const int32_t score = static_cast<int32_t>(deg);
        if (score != c.nd[u].key) symordcore_bucketmove(c, u, score);
      }
    } else {
      // All scores first, into the variables' scratch weight (read by nothing
      // after this), then the bucket moves in the same order: the scores do
      // not wait for each other.
      const int64_t sp = c.nd[p].auxcount;
      for (int32_t i = 0; i < nl; ++i) {
        const int32_t u = newlist[i];
        if (u >= end || stateof(c, u) != kVariable) continue;
        corenode &du = c.nd[u];
        // u's elements other than p, which is the last.
        const int32_t *e0 = c.idx + du.ptr + (du.cnt - du.auxcount);
        const int32_t *e1 = c.idx + du.ptr + (du.cnt - 1);
        int64_t d = static_cast<int64_t>(du.extweight) + sp;
        int32_t smax = static_cast<int32_t>(sp);
        for (; e0 < e1; ++e0) {
          const corenode &de = c.nd[*e0];
          if (stateof(c, *e0) != kElement) continue;
          d += de.extweight;
          smax = std::max(smax, de.auxcount);
        }
        d = std::min(d, remaining) - du.weight;
        du.extweight = scoreof(c, d, smax, du.weight, du.key);
      }
      for (int32_t i = 0; i < nl; ++i) {
        const int32_t u = newlist[i];
        if (u >= end || stateof(c, u) != kVariable) continue;
        const int32_t score = c.nd[u].extweight;
        if (score != c.nd[u].key) symordcore_bucketmove(c, u, score);
      }
    }
    clearmark(c, p);
    for (int32_t i = 0; i < nl; ++i) clearmark(c, newlist[i]);
  }
}

// Final: keep the new element unless it is trivial or inside an older one.
static void pivotfinal(symordcore_ctx &c, const pivotstate &s) {
  const int32_t n = c.n;
  const int32_t p = s.p;
  const int32_t nl = s.nl;
  const int32_t *newlist = s.newlist;
  const int32_t smallest = s.smallest;
  const bool inside = s.inside;
  {
    phasetimer t(c, SYMORD_PH_FINAL);
    const int32_t k = nl;
    if (k <= 1) {
      symordcore_dropnode(c, p);
      return;
    }
    if (smallest != n) park(c, p, smallest);
    if (inside) {
      symordcore_dropnode(c, p);
      return;
    }
    setstate(c, p, kElement);
    c.nd[p].outcount = 0;
    if (c.nd[p].cnt >= k) {
      copydown(c.idx + c.nd[p].ptr, newlist, k);
      c.nd[p].cnt = k;
    } else {
      c.nd[p].cnt = 0;
      if (c.used + k > c.capacity) {
        phasetimer tgc(c, SYMORD_PH_GC);
        symordcore_compact(c);
      }
      symordcore_movelist(c, p, k, newlist);
    }
  }
}

// One pivot: choose, set, multiple elimination, update, diff, mass
// elimination, merge duplicates, penalty, final.
static void pivotstep(symordcore_ctx &c, blockwork &w) {
  pivotstate s;
  pivotchoose(c, s);
  pivotset(c, s);
  pivotmultiple(c, s);
  pivotupdate(c, w, s);
  pivotdiff(c, s);
  pivotmass(c, s);
  pivotmergedup(c, w, s);
  pivotpenalty(c, s);
  pivotfinal(c, s);
}

static int32_t symordcore_eliminateblock(symordcore_ctx &c) {
  sysenv *sys = c.sys;
  if (c.blockend <= c.done) return 0;
  phasetimer tc(c, SYMORD_PH_COMPUTE);
  const int64_t n = c.n;
  poolarrays arrays(c.pool), zeroed(c.pool2);
  blockwork w;
  w.cand = arrays.take<int32_t>(n);
  w.dupchain = arrays.take<int32_t>(n);
  w.hgheads = arrays.take<int32_t>(n);
  w.hglinks = arrays.take<int32_t>(n);
  w.recorded = arrays.take<int32_t>(n);
  w.dupwork = arrays.take<int32_t>(2 * n);
  w.hashes = arrays.take<int64_t>(n);
  w.starts = arrays.take<int64_t>(n);
  w.counts = arrays.take<int32_t>(n);
  w.dhead = zeroed.take<int32_t>(n);
  if (arrays.failed || zeroed.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  if (c.blockend - c.done == 1)
    singlesetup(c);
  else if (blocksetup(c, w) != 0)
    return 1;
  while (c.done < c.blockend) pivotstep(c, w);
  return 0;
}

// The block driver. The lists lie at ptr[j] (or, with ptr null, one after
// the other from slot 0) with cnt[j] entries each; idx is worked on in place.
// The weights the merges leave are written to weightout unless it is null.
static int32_t orderblocks(sysenv *sys, bufenv *pool, bufenv *pool2, const symord_options *options,
                           int32_t n, int32_t nblocks, const int32_t *blocksize, const int32_t *cnt,
                           const int64_t *ptr, int32_t *idx, const int32_t *weight,
                           int32_t *weightout, int32_t *perm, symord_stats *stats) {
  if (n < 1) return 0;
  const bool timing = options->timinglevel > 0;
  double t0 = 0;
  if (timing) sysenv_gettime(sys, &t0);
  symordcore_ctx c{};
  c.sys = sys;
  c.pool = pool;
  c.pool2 = pool2;
  c.options = options;
  c.timing = options->timinglevel > 0;
  c.n = n;
  c.idx = idx;
  c.perm = perm;
  c.stats = stats;
  c.totalweight = 0;
  for (int32_t j = 0; j < n; ++j) c.totalweight += weight[j];

  poolarrays arrays(pool);
  c.state = arrays.take<statebyte>(n);
  // The records start on a 32-byte boundary, whatever the pool's alignment.
  if (corenode *raw = arrays.take<corenode>(n + 1))
    c.nd = reinterpret_cast<corenode *>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t{31});
  c.parkhead = arrays.take<int32_t>(n);
  c.parknext = arrays.take<int32_t>(n);
  c.member = arrays.take<int32_t>(n);
  c.buckethead = arrays.take<int32_t>(c.totalweight + 1);
  c.bucket = arrays.take<bucketlink>(n);
  c.wt = arrays.take<int32_t>(n);
  c.touched = arrays.take<int32_t>(n);
  c.newlist = arrays.take<int32_t>(n);
  if (arrays.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }

  int32_t result = 0;
  {
    phasetimer t(c, SYMORD_PH_INITIALIZE);
    c.done = 0;
    c.elimweight = 0;
    c.blockend = 0;
    int64_t capacity = 0;
    if (ptr)
      capacity = ptr[n - 1] + cnt[n - 1];
    else
      for (int32_t j = 0; j < n; ++j) capacity += cnt[j];
    c.capacity = c.used = capacity;
    std::fill(c.state, c.state + n, static_cast<statebyte>(kVariable));
    for (int32_t j = 0; j < n; ++j) {
      c.nd[j].auxcount = 0;
      c.nd[j].outcount = 0;
      c.nd[j].key = 0;
      c.nd[j].extweight = 0;
      c.nd[j].weight = weight[j];
      c.wt[j] = weight[j];
      c.parkhead[j] = n;
      c.parknext[j] = n;
      c.member[j] = n;
      c.bucket[j].next = c.bucket[j].prev = n;
    }
    c.storetail = n - 1;
    c.minbucket = c.topbucket = 0;
    c.buckethead[0] = n;
    // Each list loses its own entry; the freed slot stays at its end.
    int64_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (ptr) at = ptr[j];
      int32_t *list = idx + at;
      const int32_t len = cnt[j];
      int32_t q = 0;
      while (q < len && list[q] < j) ++q;
      sysenv_assert(sys, kSrc, __LINE__, q < len && list[q] == j);
      copydown(list + q, list + q + 1, len - 1 - q);
      c.nd[j].ptr = at;
      c.nd[j].cnt = len - 1;
      at += len;
    }
  }
  stats->words[SYMORD_STAT_NBLOCKS] = nblocks;
  stats->words[SYMORD_STAT_LASTBLOCK] = nblocks > 0 ? blocksize[nblocks - 1] : 0;
  for (int32_t b = 0; b < nblocks && result == 0; ++b) {
    stats->words[SYMORD_STAT_BIGBLOCK] =
        std::max<int64_t>(stats->words[SYMORD_STAT_BIGBLOCK], blocksize[b]);
    c.blockend += blocksize[b];
    sysenv_assert(sys, kSrc, __LINE__, c.blockend <= n);
    result = symordcore_eliminateblock(c);
  }
  if (result == 0) sysenv_assert(sys, kSrc, __LINE__, c.done == n);
  // The weights as the merges left them.
  if (c.nd && weightout)
    for (int32_t j = 0; j < n; ++j) weightout[j] = c.nd[j].weight;
  arrays.release();
  if (timing) sysenv_elapsed(sys, &stats->timers[SYMORD_PH_PIVOT], nullptr, &t0);
  stats->counters[SYMORD_PH_PIVOT] = 1;
  return result;
}

int32_t symordcore_orderblocks(sysenv *sys, bufenv *pool, bufenv *pool2,
                               const symord_options *options, int32_t n, int32_t nblocks,
                               const int32_t *blocksize, int32_t *cnt, int64_t *ptr, int32_t *idx,
                               int32_t *weight, int32_t *perm, symord_stats *stats) {
  return orderblocks(sys, pool, pool2, options, n, nblocks, blocksize, cnt, ptr, idx, weight,
                     weight, perm, stats);
}

int32_t symordcore_order(sysenv *sys, bufenv *pool, bufenv *pool2, const symord_options *options,
                         int32_t n, const int32_t *cnt, const int64_t *ptr, const int32_t *idx,
                         const int32_t *weight, int32_t *perm, symord_stats *stats) {
  double t0 = 0;
  const bool timing = options->timinglevel > 0;
  if (timing) sysenv_gettime(sys, &t0);
  symord_initstats(sys, stats);
  int32_t result = 0;
  if (n >= 1) {
    poolarrays arrays(pool);
    int32_t *newnum = arrays.take<int32_t>(n);
    if (arrays.failed) {
      OUT_OF_SPACE(sys);
      result = 1;
    } else {
      int32_t nd = 0;
      {
        // Dense nodes: degree well above the average of what remains.
        poolarrays dwork(pool);
        int32_t wsum = 0;
        for (int32_t j = 0; j < n; ++j) wsum += weight[j];
        int32_t *dense = dwork.take<int32_t>(n);
        int32_t *bucket = dwork.take<int32_t>(static_cast<int64_t>(wsum) + 1);
        int32_t *next = dwork.take<int32_t>(n);
        int32_t *pen = dwork.take<int32_t>(n);
        if (dwork.failed) {
          OUT_OF_SPACE(sys);
          result = 1;
        } else {
          int64_t total = 0;
          int32_t maxpen = 0;
          for (int32_t j = 0; j < n; ++j) {
            int32_t s = 0;
            bool self = false;
            for (int64_t q = ptr[j]; q < ptr[j] + cnt[j]; ++q) {
              s += weight[idx[q]];
              self |= idx[q] == j;
            }
            sysenv_assert(sys, kSrc, __LINE__, self);
            pen[j] = s;
            total += static_cast<int64_t>(s) * weight[j];
            maxpen = std::max(maxpen, s);
          }
          sysenv_assert(sys, kSrc, __LINE__, maxpen <= wsum);
          for (int32_t b = 0; b <= maxpen; ++b) bucket[b] = n;
          for (int32_t j = 0; j < n; ++j) {
            CORE_ASSERT(sys, pen[j] >= 0 && pen[j] <= maxpen);
            next[j] = bucket[pen[j]];
            bucket[pen[j]] = j;
          }
          int64_t wrem = 0;
          for (int32_t j = 0; j < n; ++j) wrem += weight[j];
          if (options->nodensedetect == 0) {
            bool stop = false;
            for (int32_t b = maxpen; b >= 1 && !stop; --b) {
              for (int32_t j = bucket[b]; j != n && !stop;) {
                const int32_t nextj = next[j];
                if (pen[j] < b) {
                  next[j] = bucket[pen[j]];
                  bucket[pen[j]] = j;
                  j = nextj;
                  continue;
                }
                const int64_t wj = weight[j];
                if (pen[j] < wj)
                  sysenv_fatal(sys, kSrc, __LINE__, "j: %d penalty: %d weight: %d", j, pen[j],
                               weight[j]);
                const int64_t d = pen[j] - (wj - 1);
                const int64_t t = total - ((2 * wj - 2) * d + (wj - 1) * (wj - 1));
                if (t < 0)
                  sysenv_fatal(sys, kSrc, __LINE__, "penalty_total: %d weight: %d penalty: %d",
                               static_cast<int32_t>(total), weight[j], pen[j]);
                const int64_t m = wrem - (wj - 1);
                sysenv_assert(sys, kSrc, __LINE__, m >= 0 && t >= 0 && d >= 0);
                const int64_t lg = intmath_ceillog2_i64(m);
                if (d * m < t + 40 * lg * m) {
                  stop = true;
                  break;
                }
                total -= (2 * static_cast<int64_t>(pen[j]) - wj) * wj;
                wrem -= wj;
                pen[j] = 0;
                dense[nd++] = j;
                for (int64_t q = ptr[j]; q < ptr[j] + cnt[j]; ++q) {
                  const int32_t i = idx[q];
                  if (pen[i] > 0) pen[i] -= weight[j];
                }
                j = nextj;
              }
            }
          }
          std::sort(dense, dense + nd);
          int64_t dweight = 0;
          for (int32_t j = 0; j < n; ++j) newnum[j] = 0;
          for (int32_t r = 0; r < nd; ++r) {
            newnum[dense[r]] = -1;
            dweight += weight[dense[r]];
          }
          int32_t next0 = 0;
          for (int32_t j = 0; j < n; ++j)
            if (newnum[j] == 0) newnum[j] = next0++;
          sysenv_assert(sys, kSrc, __LINE__, next0 + nd == n);
          for (int32_t r = 0; r < nd; ++r) newnum[dense[r]] = n - nd + r;
          stats->words[SYMORD_STAT_DENSEWEIGHT] = dweight;
        }
      }
      if (result == 0) {
        // The reduced pattern, list after list from slot 0, in pool arrays
        // (a recycled buffer spares the first touch of fresh pages, a tenth
        // of the time on the largest patterns). The core writes its order
        // straight into perm and leaves the caller's weights alone.
        int64_t nz = 0;
        for (int32_t j = 0; j < n; ++j) nz += cnt[j];
        int32_t *cnt2 = arrays.take<int32_t>(n);
        int32_t *idx2 = arrays.take<int32_t>(nz);
        if (arrays.failed) {
          OUT_OF_SPACE(sys);
          result = 1;
        } else {
          const int32_t cut = n - nd;
          int64_t pos = 0;
          if (nd == 0) {
            // The lists as they are, each run of adjoining lists in one copy.
            for (int32_t j = 0; j < n;) {
              const int64_t from = ptr[j];
              int64_t to = from;
              for (; j < n && ptr[j] == to; ++j) {
                cnt2[j] = cnt[j];
                to += cnt[j];
              }
              std::memcpy(idx2 + pos, idx + from, static_cast<size_t>(to - from) * sizeof(int32_t));
              pos += to - from;
            }
          } else {
            for (int32_t j = 0; j < n; ++j) {
              const int64_t from = pos;
              if (newnum[j] >= cut) {
                idx2[pos++] = j;
              } else {
                for (int64_t q = ptr[j]; q < ptr[j] + cnt[j]; ++q)
                  if (newnum[idx[q]] < cut) idx2[pos++] = idx[q];
              }
              cnt2[j] = static_cast<int32_t>(pos - from);
            }
          }
          sysenv_assert(sys, kSrc, __LINE__, pos <= nz);
          const int32_t one = n;
          result = orderblocks(sys, pool, pool2, options, n, 1, &one, cnt2, nullptr, idx2, weight,
                               nullptr, perm, stats);
          if (result == 0 && nd > 0) {
            // The dense nodes last, ascending.
            int32_t front = 0;
            for (int32_t k = 0; k < n; ++k)
              if (newnum[perm[k]] < cut) perm[front++] = perm[k];
            for (int32_t j = 0; j < n; ++j)
              if (newnum[j] >= cut) perm[newnum[j]] = j;
          }
        }
      }
    }
  }
  if (timing) sysenv_elapsed(sys, &stats->timers[SYMORD_PH_TOTAL], nullptr, &t0);
  stats->counters[SYMORD_PH_TOTAL] = 1;
  return result;
}

// ---------------------------------------------------------------- preparation tools

int32_t symordcore_compress(sysenv *sys, bufenv *pool, bufenv *pool2, int32_t n, const int32_t *cnt,
                            const int64_t *ptr, const int32_t *idx, int32_t *ngroups,
                            int32_t *ngroups2, int32_t **gcnt, int64_t **gptr, int32_t **gidx,
                            int32_t **gsize, int32_t **ghead, int32_t **gnext) {
  sysenv_assert(sys, kSrc, __LINE__, n > 0);
  *ngroups = *ngroups2 = 0;
  *gcnt = nullptr;
  *gptr = nullptr;
  *gidx = nullptr;
  *gsize = nullptr;
  *ghead = nullptr;
  *gnext = nullptr;
  poolarrays arrays(pool), zeroed(pool2);
  int32_t *cand = arrays.take<int32_t>(n);
  int32_t *link = arrays.take<int32_t>(n);
  int32_t *grp = arrays.take<int32_t>(n);  // first the search's positions
  int32_t *head = zeroed.take<int32_t>(n);
  if (arrays.failed || zeroed.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  const size_t un = static_cast<size_t>(n);
  int32_t ndense = 0;
  for (int32_t j = 0; j < n; ++j)
    ndense += 10 * static_cast<int64_t>(cnt[j]) >= 8 * static_cast<int64_t>(n);
  if (ndense == n) {
    // Every column nearly full: one group.
    *gcnt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 1);
    *gsize = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 1);
    *ghead = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 1);
    *gnext = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, un);
    *gptr = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, 1);
    *gidx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 1);
    if (!*gcnt || !*gsize || !*ghead || !*gnext || !*gptr || !*gidx) {
      OUT_OF_SPACE(sys);
      return 1;
    }
    *ngroups = *ngroups2 = 1;
    (*gcnt)[0] = 1;
    (*gptr)[0] = 0;
    (*gidx)[0] = 0;
    (*gsize)[0] = n;
    (*ghead)[0] = 0;
    for (int32_t j = 0; j < n; ++j) (*gnext)[j] = j + 1;
    return 0;
  }
  int32_t k = n;
  for (int32_t j = 0; j < n; ++j) cand[j] = j;
  dupsub_find(sys, n, n, ptr, cnt, idx, nullptr, &k, cand, link, n, grp, n, head);
  for (int32_t cl = 0; cl < k; ++cl) {
    const int32_t r = cand[cl];
    grp[r] = r;
    for (int32_t u = link[r]; u != n; u = link[u]) grp[u] = r;
  }
  int32_t ng = 0, absorbed = n;
  for (int32_t j = 0; j < n; ++j) grp[j] = grp[j] == j ? ng++ : --absorbed;
  sysenv_assert(sys, kSrc, __LINE__, ng + (n - absorbed) == n && ng == k);
  int32_t *gc = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ng));
  int32_t *gs = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ng));
  int32_t *gh = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ng));
  int32_t *gn = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, un);
  *gcnt = gc;
  *gsize = gs;
  *ghead = gh;
  *gnext = gn;
  if (!gc || !gs || !gh || !gn) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  for (int32_t cl = 0; cl < k; ++cl) {
    const int32_t r = cand[cl];
    const int32_t q = grp[r];
    gs[q] = 1;
    gh[q] = r;
    gn[r] = n;
    int32_t c = 0;
    for (int64_t t = ptr[r]; t < ptr[r] + cnt[r]; ++t) c += grp[idx[t]] < ng;
    gc[q] = c;
    for (int32_t u = link[r]; u != n; u = link[u]) {
      ++gs[q];
      gn[u] = gh[q];
      gh[q] = u;
    }
  }
  int64_t total = 0;
  for (int32_t q = 0; q < ng; ++q) total += gc[q];
  int64_t *gp = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(ng));
  int32_t *gi =
      sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total > 0 ? total : 1));
  *gptr = gp;
  *gidx = gi;
  if (!gp || !gi) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  int64_t sum = 0;
  for (int32_t q = 0; q < ng; ++q) {
    gp[q] = sum;
    sum += gc[q];
  }
  sysenv_assert(sys, kSrc, __LINE__, sum == total);
  for (int32_t cl = 0; cl < k; ++cl) {
    const int32_t r = cand[cl];
    const int32_t q = grp[r];
    int64_t w = gp[q];
    for (int64_t t = ptr[r]; t < ptr[r] + cnt[r]; ++t)
      if (grp[idx[t]] < ng) gi[w++] = grp[idx[t]];
    sysenv_assert(sys, kSrc, __LINE__, w - gp[q] == gc[q]);
  }
  *ngroups = *ngroups2 = ng;
  return 0;
}

int32_t symordcore_expand(sysenv *sys, int32_t n, int32_t m, const int32_t *head,
                          const int32_t *next, const int32_t *order, int32_t *out) {
  int32_t k = 0;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t v = head[order[i]]; v != n; v = next[v]) {
      sysenv_assert(sys, kSrc, __LINE__, k < n && v >= 0 && v < n);
      out[k++] = v;
    }
  sysenv_assert(sys, kSrc, __LINE__, k == n);
  return 0;
}

int32_t symordcore_groupparts(sysenv *sys, bufenv *pool, int32_t n, const int32_t *part,
                              int32_t *count, int32_t *list) {
  if (n < 1) return 0;
  int32_t top = 0;
  for (int32_t j = 0; j < n; ++j) top = std::max(top, part[j]);
  sysenv_assert(sys, kSrc, __LINE__, top >= 0 && top < n);
  for (int32_t p = 0; p <= top; ++p) count[p] = 0;
  poolarrays arrays(pool);
  int32_t *heads = arrays.take<int32_t>(top + 1);
  int32_t *links = arrays.take<int32_t>(n);
  if (arrays.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  for (int32_t p = 0; p <= top; ++p) heads[p] = n;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t p = part[j];
    sysenv_assert(sys, kSrc, __LINE__, p >= 0 && p <= top);
    ++count[p];
    links[j] = heads[p];
    heads[p] = j;
  }
  int32_t k = 0;
  for (int32_t p = 0; p <= top; ++p)
    for (int32_t v = heads[p]; v != n; v = links[v]) {
      sysenv_assert(sys, kSrc, __LINE__, v >= 0 && v < n && k < n);
      list[k++] = v;
    }
  sysenv_assert(sys, kSrc, __LINE__, k == n);
  return 0;
}

int32_t symordcore_splitblocks(sysenv *sys, bufenv *pool, int32_t n, const int32_t *cnt,
                               const int64_t *ptr, const int32_t *idx, const int32_t *weight,
                               int32_t *nblocks, int64_t *minweight, int64_t *maxweight,
                               int32_t *label) {
  if (nblocks) *nblocks = 0;
  if (minweight) *minweight = 0;
  if (maxweight) *maxweight = 0;
  if (n < 1) return 0;
  poolarrays arrays(pool);
  int32_t *comp = arrays.take<int32_t>(n);
  if (arrays.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  if (symord_components(sys, pool, n, cnt, ptr, idx, comp) != 0) return 1;
  int32_t ncomp = 0;
  for (int32_t j = 0; j < n; ++j) ncomp = std::max(ncomp, comp[j] + 1);
  if (nblocks) *nblocks = ncomp;
  if (ncomp == 1) {
    int64_t total = 0;
    for (int32_t j = 0; j < n; ++j) total += weight[j];
    if (minweight) *minweight = total;
    if (maxweight) *maxweight = total;
    return 0;
  }
  int32_t *cw = arrays.take<int32_t>(ncomp);
  int32_t *ord = arrays.take<int32_t>(ncomp);
  int32_t *heads = arrays.take<int32_t>(ncomp);
  int32_t *links = arrays.take<int32_t>(n);
  int32_t *keys = arrays.take<int32_t>(n);
  int32_t *nodes = arrays.take<int32_t>(n);
  int32_t *stack = arrays.take<int32_t>(n + ncomp);
  if (arrays.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  for (int32_t q = 0; q < ncomp; ++q) {
    cw[q] = 0;
    ord[q] = q;
    heads[q] = n;
  }
  for (int32_t j = 0; j < n; ++j) cw[comp[j]] += weight[j];
  int64_t lo = cw[0], hi = cw[0];
  for (int32_t q = 1; q < ncomp; ++q) {
    lo = std::min<int64_t>(lo, cw[q]);
    hi = std::max<int64_t>(hi, cw[q]);
  }
  if (minweight) *minweight = lo;
  if (maxweight) *maxweight = hi;
  sort_i32(sys, ncomp, cw, ord, 0, n + ncomp, stack);
  for (int32_t j = n - 1; j >= 0; --j) {
    links[j] = heads[comp[j]];
    heads[comp[j]] = j;
  }
  int32_t next = 0;
  for (int32_t q = 0; q < ncomp; ++q) {
    int32_t m = 0;
    for (int32_t v = heads[ord[q]]; v != n; v = links[v]) {
      nodes[m] = v;
      keys[m++] = label[v];
    }
    sort_i32(sys, m, keys, nodes, 0, n + ncomp, stack);
    for (int32_t i = 0; i < m; ++i) {
      if (i > 0 && keys[i] != keys[i - 1]) ++next;
      label[nodes[i]] = next;
    }
    ++next;
  }
  return 0;
}

int32_t symordcore_orderparts(sysenv *sys, bufenv *pool, bufenv *pool2,
                              const symord_options *options, int32_t n, const int32_t *cnt,
                              const int64_t *ptr, const int32_t *idx, const int32_t *weight,
                              const int32_t *part, int32_t *perm, symord_stats *stats) {
  symord_initstats(sys, stats);
  if (n < 1) return 0;
  int64_t nz = 0;
  int32_t top = 0;
  for (int32_t j = 0; j < n; ++j) {
    nz += cnt[j];
    top = std::max(top, part[j]);
  }
  if (top >= n) sysenv_fatal(sys, kSrc, __LINE__, "npar: %d n: %d", top + 1, n);
  poolarrays arrays(pool);
  int32_t *cnt2 = arrays.take<int32_t>(n);
  int64_t *ptr2 = arrays.take<int64_t>(n);
  int32_t *idx2 = arrays.take<int32_t>(nz);
  int32_t *w2 = arrays.take<int32_t>(n);
  int32_t *newnum = arrays.take<int32_t>(n);
  int32_t *order = arrays.take<int32_t>(n);
  int32_t *list = arrays.take<int32_t>(n);
  int32_t *sizes = arrays.take<int32_t>(top + 1);
  if (arrays.failed) {
    OUT_OF_SPACE(sys);
    return 1;
  }
  if (symordcore_groupparts(sys, pool, n, part, sizes, list) != 0) return 1;
  for (int32_t k = 0; k < n; ++k) newnum[list[k]] = k;
  int64_t pos = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t old = list[k];
    ptr2[k] = pos;
    cnt2[k] = cnt[old];
    w2[k] = weight[old];
    for (int64_t q = ptr[old]; q < ptr[old] + cnt[old]; ++q) idx2[pos++] = newnum[idx[q]];
    std::sort(idx2 + ptr2[k], idx2 + pos);
  }
  int32_t nb = 0;
  for (int32_t p = 0; p <= top; ++p)
    if (sizes[p] > 0) sizes[nb++] = sizes[p];
  const int32_t result = symordcore_orderblocks(sys, pool, pool2, options, n, nb, sizes, cnt2, ptr2,
                                                idx2, w2, order, stats);
  if (result == 0)
    for (int32_t k = 0; k < n; ++k) perm[k] = list[order[k]];
  return result;
}
