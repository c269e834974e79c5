// Matrix-of-vectors store. Rows and columns are handled by the same code
// through a view of one side's arrays (see side below).
#include "cpub/smov.h"

#include <algorithm>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

// Each element is a slot number linked into one row list and one column list, and its terms lie in
// a pool shared by all elements. smov_append makes room if needed, then putelem takes a slot,
// links it at both tails and copies the terms. Adding or removing an element marks its row and its
// column dirty; clean settles a dirty list and the readers run it first, so even a read can remove
// elements. Slot numbers survive growth, but terms move whenever rebuildterms packs the pool. Slot
// 0 is never handed out, because 0 ends every list.
static const char *const kSrc = "src/cpub/smov";

namespace {

// The + 1 gives even an empty side one word, so a null dirty array can only mean a failed
// allocation. 31 bits take one word, 32 take two.
int64_t bitwords(int64_t n) { return n / 32 + 1; }
bool testbit(const uint32_t *v, int64_t i) { return (v[i >> 5] >> (i & 31)) & 1u; }
void setbit(uint32_t *v, int64_t i) { v[i >> 5] |= 1u << (i & 31); }
void clearbit(uint32_t *v, int64_t i) { v[i >> 5] &= ~(1u << (i & 31)); }

// The arrays of the row side or of the column side. `key` gives the index of
// the other side for each element (elemcol for rows, elemrow for columns).
struct side {
  // These are references, so assigning sd.head or sd.num changes the smov itself, and a side
  // passed by value still sees arrays that a resize has replaced.
  uint32_t *&dirty;
  // `own` mirrors `key`: it gives this side's index for each element, and checkside compares it
  // with the list being walked.
  int64_t *&count, *&head, *&tail, *&next, *&prev, *&key, *&own;
  int64_t &num, &maxnum, &othernum;
};
side rowside(smov *s) {
  return {s->rowdirty, s->rowcount, s->rowhead, s->rowtail, s->rownext, s->rowprev,
          s->elemcol,  s->elemrow,  s->numrow,  s->maxnumrow, s->numcol};
}
side colside(smov *s) {
  return {s->coldirty, s->colcount, s->colhead, s->coltail, s->colnext, s->colprev,
          s->elemrow,  s->elemcol,  s->numcol,  s->maxnumcol, s->numrow};
}

void check(smov *s, int32_t line, bool cond) { sysenv_assert(s->sys, kSrc, line, cond ? 1 : 0); }

template <typename T>
T *callocn(sysenv *sys, int32_t line, int64_t n) {
  // Null for n <= 0 is not a failure, so a caller that may ask for zero entries has to test n as
  // well, as resizeside does.
  if (n <= 0) return nullptr;
  return static_cast<T *>(sysenv_calloc(sys, kSrc, line, static_cast<size_t>(n), sizeof(T)));
}
template <typename T>
void release(sysenv *sys, int32_t line, T *&p) {
  sysenv_free(sys, kSrc, line, p);
  p = nullptr;
}

// Per-side arrays of capacity n, keeping the first `keep` entries of the old
// ones; nothing changes when an allocation fails.
int32_t resizeside(smov *s, side sd, int64_t n, int64_t keep) {
  uint32_t *dirty = callocn<uint32_t>(s->sys, __LINE__, bitwords(n));
  int64_t *count = callocn<int64_t>(s->sys, __LINE__, n);
  int64_t *head = callocn<int64_t>(s->sys, __LINE__, n);
  int64_t *tail = callocn<int64_t>(s->sys, __LINE__, n);
  if (!dirty || (n > 0 && (!count || !head || !tail))) {
    release(s->sys, __LINE__, dirty);
    release(s->sys, __LINE__, count);
    release(s->sys, __LINE__, head);
    release(s->sys, __LINE__, tail);
    return SMOV_NOMEMORY;
  }
  if (keep > 0) {
    std::copy_n(sd.dirty, bitwords(keep), dirty);
    // Whole words were copied, so bits from `keep` on may be left over from removed rows or
    // columns. With keep = 40, two words come over and bits 40 to 63 are cleared, or 40 to 49 when
    // n is 50.
    for (int64_t i = keep; i < bitwords(keep) * 32 && i < n; ++i) clearbit(dirty, i);
    std::copy_n(sd.count, keep, count);
    std::copy_n(sd.head, keep, head);
    std::copy_n(sd.tail, keep, tail);
  }
  release(s->sys, __LINE__, sd.dirty);
  release(s->sys, __LINE__, sd.count);
  release(s->sys, __LINE__, sd.head);
  release(s->sys, __LINE__, sd.tail);
  sd.dirty = dirty;
  sd.count = count;
  sd.head = head;
  sd.tail = tail;
  sd.maxnum = n;
  return SMOV_OK;
}

// The eight per-element arrays.
constexpr int kElemArrays = 8;
// The order has to match the dst table in growelems, which writes the grown arrays back by
// position.
int64_t **elemarrays(smov *s, int64_t **out) {
  int64_t **a[kElemArrays] = {&s->rownext, &s->rowprev, &s->elemcol,   &s->colnext,
                              &s->colprev, &s->elemrow, &s->termstart, &s->termcount};
  for (int k = 0; k < kElemArrays; ++k) out[k] = *a[k];
  return out;
}

// Grows the element slots to n; slots beyond the old ones become fresh.
int32_t growelems(smov *s, int64_t n) {
  check(s, __LINE__, n >= s->maxnumelem);
  int64_t *fresh[kElemArrays] = {};
  for (int k = 0; k < kElemArrays; ++k) {
    fresh[k] = callocn<int64_t>(s->sys, __LINE__, n);
    if (!fresh[k]) {
      for (int t = 0; t < kElemArrays; ++t) release(s->sys, __LINE__, fresh[t]);
      return SMOV_NOMEMORY;
    }
  }
  int64_t *old[kElemArrays];
  elemarrays(s, old);
  for (int k = 0; k < kElemArrays; ++k) {
    // Every entry keeps its index, so list links and slot numbers held by callers stay valid after
    // growth.
    std::copy_n(old[k], s->maxnumelem, fresh[k]);
    release(s->sys, __LINE__, old[k]);
  }
  int64_t **dst[kElemArrays] = {&s->rownext, &s->rowprev, &s->elemcol,   &s->colnext,
                                &s->colprev, &s->elemrow, &s->termstart, &s->termcount};
  for (int k = 0; k < kElemArrays; ++k) *dst[k] = fresh[k];
  // The first fresh slot is maxnumelem - numfresh, and raising both by the same amount leaves it
  // in place: 5 slots with 2 fresh start at 3, and so do 10 slots with 7 fresh.
  s->numfresh += n - s->maxnumelem;
  s->maxnumelem = n;
  return SMOV_OK;
}

// Copies the terms of every element in the column lists to the start of a new
// pool of capacity n; the terms of removed elements are dropped.
int32_t rebuildterms(smov *s, int64_t n) {
  check(s, __LINE__, n > 0 && n >= s->maxnumterms);
  int64_t *ids = callocn<int64_t>(s->sys, __LINE__, n);
  double *weights = callocn<double>(s->sys, __LINE__, n);
  if (!ids || !weights) {
    release(s->sys, __LINE__, ids);
    release(s->sys, __LINE__, weights);
    return SMOV_NOMEMORY;
  }
  int64_t used = 0;
  // Each linked element sits in exactly one column list, so this reaches it once. Superseded
  // elements that no clean-up has dropped yet are still linked, and their terms are copied too.
  for (int64_t j = 0; j < s->numcol; ++j)
    for (int64_t e = s->colhead[j]; e != s->nil; e = s->colnext[e]) {
      const int64_t c = s->termcount[e];
      check(s, __LINE__, used + c <= n);
      std::copy_n(s->termids + s->termstart[e], c, ids + used);
      std::copy_n(s->termweights + s->termstart[e], c, weights + used);
      // Both copies above read the old start, so it can only be replaced after them.
      s->termstart[e] = used;
      used += c;
    }
  // Pointers handed out by smov_gettermids and smov_gettermweights are invalid from here on.
  release(s->sys, __LINE__, s->termids);
  release(s->sys, __LINE__, s->termweights);
  s->termids = ids;
  s->termweights = weights;
  s->termfree = n - used;
  s->maxnumterms = n;
  return SMOV_OK;
}

// Terms held by the elements in the column lists.
int64_t liveterms(smov *s) {
  // This walks the same lists as rebuildterms, so the sum is exactly what a rebuild would copy.
  int64_t total = 0;
  for (int64_t j = 0; j < s->numcol; ++j)
    for (int64_t e = s->colhead[j]; e != s->nil; e = s->colnext[e]) total += s->termcount[e];
  return total;
}

// Linking at the tail keeps each list in order of insertion, and clean relies on that order to
// tell the latest element of a position from earlier ones.
void linktail(smov *s, side sd, int64_t k, int64_t e) {
  sd.next[e] = s->nil;
  sd.prev[e] = sd.tail[k];
  if (sd.tail[k] == s->nil)
    sd.head[k] = e;
  else
    sd.next[sd.tail[k]] = e;
  sd.tail[k] = e;
}

// Joins the neighbours of e, or moves head or tail where e is at an end. Each check confirms that
// the link about to be overwritten really points at e. The links of e itself are left as they
// were.
void unlink(smov *s, side sd, int64_t k, int64_t e) {
  const int64_t p = sd.prev[e], n = sd.next[e];
  if (p == s->nil) {
    check(s, __LINE__, sd.head[k] == e);
    sd.head[k] = n;
  } else {
    check(s, __LINE__, sd.next[p] == e);
    sd.next[p] = n;
  }
  if (n == s->nil) {
    check(s, __LINE__, sd.tail[k] == e);
    sd.tail[k] = p;
  } else {
    check(s, __LINE__, sd.prev[n] == e);
    sd.prev[n] = p;
  }
}

// Appends one element; the room for it and its terms is there already.
void putelem(smov *s, int64_t row, int64_t col, int64_t nterms, const int64_t *ids,
             const double *weights) {
  // The new element may supersede one at the same position, or erase it when nterms is 0, so the
  // stored counts of both lists are out of date until clean runs.
  setbit(s->rowdirty, row);
  setbit(s->coldirty, col);
  int64_t e;
  if (s->numfree > 0) {
    e = s->freehead;
    // A free slot keeps the next free slot in rownext, so this has to be read before linktail
    // overwrites it.
    s->freehead = s->rownext[e];
    s->numfree -= 1;
  } else {
    check(s, __LINE__, s->numfresh > 0);
    e = s->maxnumelem - s->numfresh;
    s->numfresh -= 1;
  }
  linktail(s, rowside(s), row, e);
  linktail(s, colside(s), col, e);
  s->elemcol[e] = col;
  s->elemrow[e] = row;
  check(s, __LINE__, nterms <= s->termfree);
  // Used terms fill the pool from the front: with 100 slots and 30 free, the new terms start at
  // 70.
  s->termstart[e] = s->maxnumterms - s->termfree;
  s->termcount[e] = nterms;
  s->termfree -= nterms;
  std::copy_n(ids, nterms, s->termids + s->termstart[e]);
  std::copy_n(weights, nterms, s->termweights + s->termstart[e]);
}

// Keeps per position only the latest element, and only when it has terms.
int32_t clean(smov *s, side sd, int64_t k) {
  // A clear bit means that the list holds one element per position, each with terms, and that
  // count[k] is current.
  if (!testbit(sd.dirty, k)) return SMOV_OK;
  const int64_t nother = sd.othernum;
  const size_t words = static_cast<size_t>(bitwords(nother));
  uint32_t *seen = static_cast<uint32_t *>(
      bufenv_getbuf(kSrc, __LINE__, s->bitbufenv, words * sizeof(uint32_t)));
  int64_t *list =
      static_cast<int64_t *>(bufenv_getbuf(kSrc, __LINE__, s->bufenv, nother * sizeof(int64_t)));
  if (!seen || !list) {
    bufenv_release(kSrc, __LINE__, s->bitbufenv, &seen);
    bufenv_release(kSrc, __LINE__, s->bufenv, &list);
    return SMOV_NOMEMORY;
  }
  // A recycled buffer keeps what its last user left.
  std::memset(seen, 0, words * sizeof(uint32_t));
  int64_t nlisted = 0, kept = 0;
  // Walking from the tail meets the latest element of a position first. For keys 4, 7, 4 in list
  // order, the last 4 and the 7 stay, the first 4 goes, and kept is 2 if both survivors have
  // terms.
  for (int64_t e = sd.tail[k]; e != s->nil;) {
    const int64_t before = sd.prev[e];
    const int64_t o = sd.key[e];
    if (!testbit(seen, o)) {
      // The bit is set even if the element has no terms. Such an element removes itself and then
      // every earlier one at its position, which is how an append with nterms 0 erases an entry.
      setbit(seen, o);
      list[nlisted++] = o;
      if (s->termcount[e] > 0)
        ++kept;
      else
        smov_removeelem(s, e);
    } else {
      smov_removeelem(s, e);  // a later element holds this position
    }
    e = before;
  }
  // Only the listed positions have their bit set, so this returns the bit set to all zero without
  // another pass over every word.
  for (int64_t t = 0; t < nlisted; ++t) clearbit(seen, list[t]);
  // smov_removeelem sets this bit again for each element it drops, so it can only be cleared after
  // the loop. The crossing lists of dropped elements stay dirty until they are cleaned themselves.
  clearbit(sd.dirty, k);
  sd.count[k] = kept;
  bufenv_release(kSrc, __LINE__, s->bitbufenv, &seen);
  bufenv_release(kSrc, __LINE__, s->bufenv, &list);
  return SMOV_OK;
}

// Each removal moves head[k] on, so the loop ends with an empty list. The crossing lists lose the
// same elements and become dirty.
void clearlist(smov *s, side sd, int64_t k) {
  while (sd.head[k] != s->nil) smov_removeelem(s, sd.head[k]);
}

void appendside(smov *s, side sd, int64_t n) {
  check(s, __LINE__, n >= 0 && sd.num + n <= sd.maxnum);
  for (int64_t k = sd.num; k < sd.num + n; ++k) {
    // Entries past num can hold a dirty bit or a count from a row or column removed earlier, so
    // each is reset before it comes into use.
    clearbit(sd.dirty, k);
    sd.count[k] = 0;
    sd.head[k] = sd.tail[k] = s->nil;
  }
  sd.num += n;
}

void removelast(smov *s, side sd, int64_t n) {
  check(s, __LINE__, n >= 0 && n <= sd.num);
  for (int64_t k = sd.num - 1; k >= sd.num - n; --k) {
    // The elements have to go before num shrinks, or the other side's lists would still hold
    // elements of a row or column that is gone.
    clearlist(s, sd, k);
    check(s, __LINE__, sd.head[k] == s->nil && sd.tail[k] == s->nil);
  }
  sd.num -= n;
}

int32_t info(smov *s, side sd, int64_t k, int64_t *count, int64_t *total) {
  const int32_t r = clean(s, sd, k);
  if (r) return r;
  if (count) *count = sd.count[k];
  if (total) {
    int64_t t = 0;
    for (int64_t e = sd.head[k]; e != s->nil; e = sd.next[e]) t += s->termcount[e];
    *total = t;
  }
  return SMOV_OK;
}

// A clean list has at most one element per position, so output arrays as long as the other side
// are big enough. Entries come in insertion order, not sorted by index. On failure *count is 0.
int32_t entries(smov *s, side sd, int64_t k, int64_t *count, int64_t *others, int64_t *elems) {
  *count = 0;
  const int32_t r = clean(s, sd, k);
  if (r) return r;
  int64_t n = 0;
  for (int64_t e = sd.head[k]; e != s->nil; e = sd.next[e], ++n) {
    if (others) others[n] = sd.key[e];
    if (elems) elems[n] = e;
  }
  check(s, __LINE__, n == sd.count[k]);
  *count = n;
  return SMOV_OK;
}

// Export grouped by sd; sorted orders each group by the other side's index.
int32_t major(smov *s, side sd, side other, int32_t sorted, int64_t *ptr, int64_t *elems) {
  for (int64_t k = 0; k < sd.num; ++k)
    if (clean(s, sd, k)) return SMOV_NOMEMORY;
  if (!sorted) {
    int64_t n = 0;
    for (int64_t k = 0; k < sd.num; ++k) {
      ptr[k] = n;
      for (int64_t e = sd.head[k]; e != s->nil; e = sd.next[e]) elems[n++] = e;
    }
    ptr[sd.num] = n;
    return SMOV_OK;
  }
  // The first pass left one element with terms per position, so this one removes nothing. No sd
  // list becomes dirty again, and sd.count stays right for the offsets below.
  for (int64_t k = 0; k < other.num; ++k)
    if (clean(s, other, k)) return SMOV_NOMEMORY;
  int64_t *fill =
      static_cast<int64_t *>(bufenv_getbuf(kSrc, __LINE__, s->bufenv, sd.num * sizeof(int64_t)));
  if (!fill) return SMOV_NOMEMORY;
  ptr[0] = 0;
  for (int64_t k = 0; k < sd.num; ++k) {
    fill[k] = ptr[k];
    // Running sums give the group bounds: counts 2, 0, 3 make ptr 0, 2, 2, 5, where the equal pair
    // is the empty group.
    ptr[k + 1] = ptr[k] + sd.count[k];
  }
  // Visiting the other side by increasing index and dropping each element at its group's next
  // place sorts every group without comparing anything.
  for (int64_t j = 0; j < other.num; ++j)
    for (int64_t e = other.head[j]; e != s->nil; e = other.next[e]) elems[fill[other.key[e]]++] = e;
  // Each group must end where the next begins, which shows that the row lists and column lists
  // hold the same elements.
  for (int64_t k = 0; k < sd.num; ++k) check(s, __LINE__, fill[k] == ptr[k + 1]);
  bufenv_release(kSrc, __LINE__, s->bufenv, &fill);
  return SMOV_OK;
}

void checkside(smov *s, side sd) {
  for (int64_t k = 0; k < sd.num; ++k) {
    const int64_t h = sd.head[k], t = sd.tail[k];
    // The range includes 0, since an empty list has nil as its head and tail.
    check(s, __LINE__, 0 <= h && h < s->maxnumelem && 0 <= t && t < s->maxnumelem);
    check(s, __LINE__, (h == s->nil) == (t == s->nil));
    if (h == s->nil) continue;
    check(s, __LINE__, sd.prev[h] == s->nil && sd.next[t] == s->nil);
    int64_t last = s->nil;
    // Going forward, each prev must name the element just visited, and the last one reached must
    // be the tail.
    for (int64_t e = h; e != s->nil; e = sd.next[e]) {
      check(s, __LINE__, sd.own[e] == k && sd.prev[e] == last);
      last = e;
    }
    check(s, __LINE__, last == t);
    for (int64_t e = t; e != s->nil; e = sd.prev[e]) {
      check(s, __LINE__, sd.own[e] == k);
      if (sd.prev[e] != s->nil) check(s, __LINE__, sd.next[sd.prev[e]] == e);
    }
  }
}

}  // namespace

smov *smov_create(sysenv *sys, struct bufenv *bufenv, struct bufenv *bitbufenv, int64_t maxnumrow,
                  int64_t maxnumcol, int64_t n, int64_t maxnumterms) {
  smov *s = callocn<smov>(sys, __LINE__, 1);
  if (!s) return nullptr;
  s->sys = sys;
  s->bufenv = bufenv;
  s->bitbufenv = bitbufenv;
  s->nil = 0;
  s->freehead = s->nil;
  bool ok = resizeside(s, rowside(s), maxnumrow, 0) == SMOV_OK &&
            resizeside(s, colside(s), maxnumcol, 0) == SMOV_OK && growelems(s, n + 1) == SMOV_OK;
  // growelems counted all n + 1 slots as fresh. Taking one off makes slot 1 the first to be handed
  // out.
  s->numfresh = n;  // slot 0 is never used
  // With maxnumterms 0 there is no pool yet. An append that brings terms then finds termfree 0 and
  // builds one of at least 1024.
  if (ok && maxnumterms > 0) {
    s->termids = callocn<int64_t>(sys, __LINE__, maxnumterms);
    s->termweights = callocn<double>(sys, __LINE__, maxnumterms);
    ok = s->termids && s->termweights;
    s->maxnumterms = s->termfree = maxnumterms;
  }
  // smov_free also sets s to null, so a failed create returns null.
  if (!ok) smov_free(&s);
  return s;
}

// The sysenv and the two buffer environments are only borrowed, so they are not released here.
void smov_free(smov **ps) {
  if (!ps || !*ps) return;
  smov *s = *ps;
  sysenv *sys = s->sys;
  for (side sd : {rowside(s), colside(s)}) {
    release(sys, __LINE__, sd.dirty);
    release(sys, __LINE__, sd.count);
    release(sys, __LINE__, sd.head);
    release(sys, __LINE__, sd.tail);
  }
  int64_t **a[kElemArrays] = {&s->rownext, &s->rowprev, &s->elemcol,   &s->colnext,
                              &s->colprev, &s->elemrow, &s->termstart, &s->termcount};
  for (auto p : a) release(sys, __LINE__, *p);
  release(sys, __LINE__, s->termids);
  release(sys, __LINE__, s->termweights);
  sysenv_free(sys, kSrc, __LINE__, s);
  *ps = nullptr;
}

smov *smov_clone(sysenv *sys, struct bufenv *bufenv, struct bufenv *bitbufenv, smov *src) {
  // maxnumelem counts slot 0 and smov_create adds it again, hence the - 1.
  smov *s = smov_create(sys, bufenv, bitbufenv, src->maxnumrow, src->maxnumcol,
                        src->maxnumelem - 1, src->maxnumterms);
  if (!s) return nullptr;
  smov_appendrows(s, src->numrow);
  smov_appendcols(s, src->numcol);
  // Elements at the same position share a column, so going down each column list keeps their order
  // and the latest one still wins. Slot numbers may differ from the source, and row lists come out
  // ordered by column.
  for (int64_t j = 0; j < src->numcol; ++j)
    for (int64_t e = src->colhead[j]; e != src->nil; e = src->colnext[e]) {
      const int32_t r = smov_append(s, src->elemrow[e], j, src->termcount[e],
                                    src->termids + src->termstart[e],
                                    src->termweights + src->termstart[e]);
      // The clone has the source's capacities and the linked elements fitted there, so none of
      // these appends has to grow anything.
      check(s, __LINE__, r == SMOV_OK);
    }
  return s;
}

// n may also be below the present capacity, as long as the rows in use still fit.
int32_t smov_setmaxnumrow(smov *s, int64_t n) {
  check(s, __LINE__, n >= s->numrow);
  return resizeside(s, rowside(s), n, s->numrow);
}
int32_t smov_setmaxnumcol(smov *s, int64_t n) {
  check(s, __LINE__, n >= s->numcol);
  return resizeside(s, colside(s), n, s->numcol);
}
void smov_appendrows(smov *s, int64_t n) { appendside(s, rowside(s), n); }
void smov_appendcols(smov *s, int64_t n) { appendside(s, colside(s), n); }
void smov_removelastrows(smov *s, int64_t n) { removelast(s, rowside(s), n); }
void smov_removelastcols(smov *s, int64_t n) { removelast(s, colside(s), n); }

// Whole lists change place, so the links between elements stay as they are. perm must name each
// old column exactly once, or two new columns would share one list.
void smov_permutecols(smov *s, const int32_t *perm, int64_t *work) {
  const int64_t n = s->numcol;
  for (int64_t *arr : {s->colhead, s->coltail, s->colcount}) {
    for (int64_t i = 0; i < n; ++i) work[i] = arr[perm[i]];
    std::copy_n(work, n, arr);
  }
  // All old bits are gathered before any is written, since a new bit may overwrite one that is
  // still to be read.
  for (int64_t i = 0; i < n; ++i) work[i] = testbit(s->coldirty, perm[i]);
  for (int64_t i = 0; i < n; ++i) {
    if (work[i])
      setbit(s->coldirty, i);
    else
      clearbit(s->coldirty, i);
    // The elements still carry the old column number, which the row lists use as their key.
    for (int64_t e = s->colhead[i]; e != s->nil; e = s->colnext[e]) s->elemcol[e] = i;
  }
}

int32_t smov_reserve(smov *s, int64_t nelem, int64_t nterms) {
  if (s->numfresh < nelem) {
    // Adding the larger of the two at least doubles the slots and also covers nelem. Slots on the
    // free list are not counted as room here.
    const int32_t r = growelems(s, s->maxnumelem + std::max(s->maxnumelem, nelem));
    if (r) return r;
  }
  if (s->termfree < nterms) {
    // At most the old maxnumterms are in use after packing, so nterms stay free: a pool of 100
    // asked for 250 becomes 350.
    const int32_t r = rebuildterms(s, s->maxnumterms + std::max(s->maxnumterms, nterms));
    if (r) return r;
  }
  return SMOV_OK;
}

int32_t smov_append(smov *s, int64_t row, int64_t col, int64_t nterms, const int64_t *ids,
                    const double *weights) {
  if (s->termfree < nterms) {
    // The rebuilt pool holds the live terms and the new ones.
    const int64_t need = liveterms(s) + nterms;
    // The pool at least doubles, so repeated small appends seldom rebuild it. With 1000 slots and
    // 990 live terms, 50 new terms give 2000 slots, while 1500 new terms need 2490.
    const int32_t r =
        rebuildterms(s, std::max({int64_t{1024}, 2 * s->maxnumterms, need}));
    if (r) return r;
  }
  if (s->numfree == 0 && s->numfresh == 0) {
    // maxnumelem is at least 1 because of slot 0, so doubling always adds a slot, even to a store
    // created for no elements.
    const int32_t r = growelems(s, 2 * s->maxnumelem);
    if (r) return r;
  }
  putelem(s, row, col, nterms, ids, weights);
  return SMOV_OK;
}

int32_t smov_appendlist(smov *s, int64_t n, const int64_t *rows, const int64_t *cols,
                        const int64_t *nterms, const int64_t *starts, const int64_t *ids,
                        const double *weights) {
  // Room for the whole batch is made before the first element goes in, so a failed allocation
  // leaves the matrix's contents as they were rather than half the batch added.
  if (s->numfresh + s->numfree < n) {
    const int32_t r = growelems(s, s->maxnumelem + std::max(s->maxnumelem, n));
    if (r) return r;
  }
  int64_t total = 0;
  for (int64_t i = 0; i < n; ++i) total += nterms[i];
  if (s->termfree < total) {
    const int32_t r = rebuildterms(
        s, std::max(int64_t{1024}, s->maxnumterms + std::max(s->maxnumterms, total)));
    if (r) return r;
  }
  // The batch goes in by increasing i, so of two entries for the same position the later one wins.
  for (int64_t i = 0; i < n; ++i) {
    const int32_t r =
        smov_append(s, rows[i], cols[i], nterms[i], ids + starts[i], weights + starts[i]);
    check(s, __LINE__, r == SMOV_OK);
  }
  return SMOV_OK;
}

void smov_clearrow(smov *s, int64_t row) { clearlist(s, rowside(s), row); }
void smov_clearcol(smov *s, int64_t col) { clearlist(s, colside(s), col); }
void smov_clearrows(smov *s, int64_t n, const int32_t *rows) {
  for (int64_t i = 0; i < n; ++i) smov_clearrow(s, rows[i]);
}
void smov_clearrows64(smov *s, int64_t n, const int64_t *rows) {
  for (int64_t i = 0; i < n; ++i) smov_clearrow(s, rows[i]);
}

// e has to be linked at present. Its terms stay in the pool as dead space until the next
// rebuildterms.
void smov_removeelem(smov *s, int64_t e) {
  const int64_t row = s->elemrow[e], col = s->elemcol[e];
  setbit(s->rowdirty, row);
  setbit(s->coldirty, col);
  unlink(s, rowside(s), row, e);
  unlink(s, colside(s), col, e);
  // This reuses the row link, so it has to come after the row unlink, which still reads it.
  s->rownext[e] = s->freehead;
  s->freehead = e;
  s->numfree += 1;
}

int32_t smov_cleanrow(smov *s, int64_t row) { return clean(s, rowside(s), row); }
int32_t smov_cleancol(smov *s, int64_t col) { return clean(s, colside(s), col); }

int32_t smov_getrowinfo(smov *s, int64_t row, int64_t *count, int64_t *totalterms) {
  return info(s, rowside(s), row, count, totalterms);
}
int32_t smov_getcolinfo(smov *s, int64_t col, int64_t *count, int64_t *totalterms) {
  return info(s, colside(s), col, count, totalterms);
}
int32_t smov_getrowentries(smov *s, int64_t row, int64_t *count, int64_t *cols, int64_t *elems) {
  return entries(s, rowside(s), row, count, cols, elems);
}
int32_t smov_getcolentries(smov *s, int64_t col, int64_t *count, int64_t *rows, int64_t *elems) {
  return entries(s, colside(s), col, count, rows, elems);
}

// Adds to what counts already holds, so the caller sets it to zero first and can sum over several
// rows. A clean row adds at most 1 per column.
int32_t smov_countrowcols(smov *s, int64_t row, int64_t *counts) {
  const int32_t r = smov_cleanrow(s, row);
  if (r) return r;
  for (int64_t e = s->rowhead[row]; e != s->nil; e = s->rownext[e]) counts[s->elemcol[e]] += 1;
  return SMOV_OK;
}

// Cleaning the columns is enough, as every element is in one of them. On failure *count is not
// written.
int32_t smov_getnumelems(smov *s, int64_t *count) {
  int64_t total = 0;
  for (int64_t j = 0; j < s->numcol; ++j) {
    if (smov_cleancol(s, j)) return SMOV_NOMEMORY;
    total += s->colcount[j];
  }
  *count = total;
  return SMOV_OK;
}

int32_t smov_rowmajor(smov *s, int32_t sorted, int64_t *ptr, int64_t *elems) {
  return major(s, rowside(s), colside(s), sorted, ptr, elems);
}
int32_t smov_colmajor(smov *s, int32_t sorted, int64_t *ptr, int64_t *elems) {
  return major(s, colside(s), rowside(s), sorted, ptr, elems);
}

int64_t smov_getnumterms(const smov *s, int64_t e) { return s->termcount[e]; }
// The pointer holds only until the pool is rebuilt, which an append or smov_reserve may do.
const int64_t *smov_gettermids(const smov *s, int64_t e) { return s->termids + s->termstart[e]; }
const double *smov_gettermweights(const smov *s, int64_t e) {
  return s->termweights + s->termstart[e];
}

int64_t smov_getnumrow(const smov *s) { return s->numrow; }
int64_t smov_getnumcol(const smov *s) { return s->numcol; }
int64_t smov_getmaxnumrow(const smov *s) { return s->maxnumrow; }
int64_t smov_getmaxnumcol(const smov *s) { return s->maxnumcol; }
// Slot 0 is included, so a store created for 10 elements reports 11.
int64_t smov_getmaxnumelem(const smov *s) { return s->maxnumelem; }
int64_t smov_getmaxnumterms(const smov *s) { return s->maxnumterms; }
int64_t smov_getelemrow(const smov *s, int64_t e) { return s->elemrow[e]; }
int64_t smov_getelemcol(const smov *s, int64_t e) { return s->elemcol[e]; }
// The 32-bit twins stop the process rather than truncate a value.
int32_t smov_getnumrow32(const smov *s) { return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->numrow); }
int32_t smov_getnumcol32(const smov *s) { return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->numcol); }
int32_t smov_getmaxnumrow32(const smov *s) {
  return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->maxnumrow);
}
int32_t smov_getmaxnumcol32(const smov *s) {
  return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->maxnumcol);
}
int32_t smov_getelemrow32(const smov *s, int64_t e) {
  return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->elemrow[e]);
}
int32_t smov_getelemcol32(const smov *s, int64_t e) {
  return sysenv_i64toi32(kSrc, __LINE__, s->sys, s->elemcol[e]);
}

// Tests only the links and indexes of both sides and cleans nothing, so dirty lists are accepted.
void smov_check(smov *s) {
  checkside(s, rowside(s));
  checkside(s, colside(s));
}

// Prints the lists as they stand without cleaning, so superseded and empty elements show up as
// well.
void smov_print(smov *s, const char *name) {
  sysenv_printf(s->sys, "Name: %s maxnumrow: %lld maxnumcol: %lld", name, (long long)s->maxnumrow,
                (long long)s->maxnumcol);
  sysenv_printf(s->sys, " numrow: %lld numcol: %lld\n", (long long)s->numrow,
                (long long)s->numcol);
  sysenv_printf(s->sys, "rowmajor\n");
  for (int64_t i = 0; i < s->numrow; ++i) {
    sysenv_printf(s->sys, "%lld:", (long long)i);
    for (int64_t e = s->rowhead[i]; e != s->nil; e = s->rownext[e]) {
      check(s, __LINE__, s->elemrow[e] == i);
      sysenv_printf(s->sys, " %ld", (long)s->elemcol[e]);
    }
    sysenv_printf(s->sys, "\n");
  }
  sysenv_printf(s->sys, "\n");
  sysenv_printf(s->sys, "colmajor\n");
  for (int64_t j = 0; j < s->numcol; ++j) {
    sysenv_printf(s->sys, "%lld:", (long long)j);
    for (int64_t e = s->colhead[j]; e != s->nil; e = s->colnext[e])
      sysenv_printf(s->sys, " %ld", (long)s->elemrow[e]);
    sysenv_printf(s->sys, "\n");
  }
}

void smov_unimplemented(smov *s) { sysenv_assert(s->sys, kSrc, __LINE__, 0); }
