#include "misc/dupsub.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/misc/dupsub";

namespace {

// The refinement shared by dupsub_find and dupsub_find32 (Start: the list-start
// type). Pending buckets grow from the front of cand, finished classes from its
// back; both together never hold more than n entries, since each owns at least
// one distinct item.
template <typename Start>
void findclasses(sysenv *sys, int32_t n, const Start *start, const int32_t *count,
                 const int32_t *index, const int32_t *mask, int32_t *k, int32_t *cand,
                 int32_t *link, int32_t *pos, int32_t *head, int32_t fatalline) {
  const int32_t nil = n;
  const int32_t ncand = *k;
  if (ncand <= 0) {
    *k = 0;
    return;
  }
  for (int32_t c = 0; c < ncand; ++c) link[cand[c]] = nil;

  // Places item c in the bucket of its next unmasked entry, or on the chain of
  // exhausted items; a bucket touched for the first time is pushed on the stack.
  int32_t t = 0;
  auto place = [&](int32_t c, int32_t *chain) {
    const int32_t *list = index + start[c];
    int32_t p = pos[c];
    if (mask)
      while (p < count[c] && mask[list[p]] == 0) ++p;
    if (p >= count[c]) {
      pos[c] = p;
      link[c] = *chain;
      *chain = c;
      return;
    }
    const int32_t e = list[p];
    if (head[e] == 0) cand[t++] = e;
    link[c] = n - head[e];  // nil when the bucket was empty
    head[e] = n - c;
    pos[c] = p + 1;
  };
  // Buckets from..t-1 hold index values; turn them into their first items.
  auto convert = [&](int32_t from) {
    for (int32_t j = from; j < t; ++j) {
      const int32_t e = cand[j];
      cand[j] = n - head[e];
      head[e] = 0;
    }
  };

  int32_t classes = 0;
  int32_t chain = nil;
  for (int32_t c = 0; c < ncand; ++c) {
    const int32_t item = cand[c];  // read before place() may overwrite slot t <= c
    pos[item] = 0;
    place(item, &chain);
  }
  convert(0);
  if (chain != nil) cand[n - 1 - classes++] = chain;

  while (t > 0) {
    const int32_t b = cand[--t];
    cand[t] = nil;
    if (b == nil) sysenv_fatal(sys, kSrc, fatalline, "i==nil");
    if (link[b] == nil) {
      cand[n - 1 - classes++] = b;
      continue;
    }
    const int32_t t0 = t;
    int32_t exhausted = nil;
    for (int32_t c = b; c != nil;) {
      const int32_t next = link[c];
      link[c] = nil;
      place(c, &exhausted);
      c = next;
    }
    convert(t0);
    if (exhausted != nil) cand[n - 1 - classes++] = exhausted;
  }
  for (int32_t c = 0; c < classes; ++c) cand[c] = cand[n - classes + c];
  *k = classes;
}

}  // namespace

void dupsub_find(sysenv *sys, int32_t n, int32_t m, const int64_t *start, const int32_t *count,
                 const int32_t *index, const int32_t *mask, int32_t *k, int32_t *cand,
                 int32_t *link, int64_t possize, int32_t *pos, int64_t headsize, int32_t *head) {
  sysenv_assert(sys, kSrc, __LINE__, *k <= n);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(n > 0 ? n : 0),
                    static_cast<uint64_t>(possize > 0 ? possize : 0));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m > 0 ? m : 0),
                    static_cast<uint64_t>(headsize > 0 ? headsize : 0));
  findclasses(sys, n, start, count, index, mask, k, cand, link, pos, head, __LINE__);
}

void dupsub_find32(sysenv *sys, int32_t n, int32_t, const int32_t *start, const int32_t *count,
                   const int32_t *index, const int32_t *mask, int32_t *k, int32_t *cand,
                   int32_t *link, int64_t, int32_t *pos, int64_t, int32_t *head) {
  findclasses(sys, n, start, count, index, mask, k, cand, link, pos, head, __LINE__);
}

// Order-independent 32-bit fingerprint of one index.
static inline uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

int64_t dupsub_findsets(sysenv *sys, int32_t nsets, int32_t nuniv, const int64_t *start,
                        const int32_t *cnt, const int32_t *idx, const int32_t *mask, int32_t *nlist,
                        int32_t *list, int32_t *link, int64_t size1, int32_t *work1, int64_t size2,
                        int32_t *work2) {
  const int32_t nl = *nlist;
  sysenv_assert(sys, kSrc, __LINE__, nl >= 0 && nl <= nsets);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nsets),
                    static_cast<uint64_t>(size1));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nuniv),
                    static_cast<uint64_t>(size2));
  if (nl == 0) return 0;

  auto kept = [&](int32_t i) { return !mask || mask[i] == 0; };

  // work1[s]: fingerprint of set s (sum of the mixed kept indices and their count).
  for (int32_t t = 0; t < nl; ++t) {
    const int32_t s = list[t];
    uint32_t h = 0, c = 0;
    for (int64_t p = start[s], e = start[s] + cnt[s]; p < e; ++p) {
      const int32_t i = idx[p];
      sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < nuniv);
      if (kept(i)) {
        h += mix(static_cast<uint32_t>(i));
        ++c;
      }
    }
    work1[s] = static_cast<int32_t>(h ^ mix(c + 0x9e3779b9u));
  }
  std::sort(list, list + nl, [&](int32_t a, int32_t b) {
    return work1[a] != work1[b] ? work1[a] < work1[b] : a < b;
  });

  // work2[i] = the set whose indices are currently marked; link[s] = -1 while
  // s has no group yet.
  std::fill(work2, work2 + nuniv, -1);
  for (int32_t t = 0; t < nl; ++t) link[list[t]] = -1;

  int64_t dups = 0;
  int32_t ngroups = 0;
  for (int32_t a = 0; a < nl;) {
    int32_t b = a + 1;
    while (b < nl && work1[list[b]] == work1[list[a]]) ++b;
    // Equal fingerprints: compare exactly, each unclaimed set against the later ones.
    for (int32_t u = a; u < b; ++u) {
      const int32_t s = list[u];
      if (link[s] >= 0) continue;
      int32_t ks = 0;
      for (int64_t p = start[s], e = start[s] + cnt[s]; p < e; ++p)
        if (kept(idx[p])) {
          work2[idx[p]] = s;
          ++ks;
        }
      int32_t last = s;
      link[s] = s;
      for (int32_t v = u + 1; v < b; ++v) {
        const int32_t q = list[v];
        if (link[q] >= 0) continue;
        int32_t kq = 0, same = 1;
        for (int64_t p = start[q], e = start[q] + cnt[q]; p < e && same; ++p)
          if (kept(idx[p])) {
            ++kq;
            same = work2[idx[p]] == s;
          }
        if (!same || kq != ks) continue;
        link[last] = q;  // q > last: the list is sorted by set within equal fingerprints
        link[q] = s;
        last = q;
        ++dups;
      }
      for (int64_t p = start[s], e = start[s] + cnt[s]; p < e; ++p)
        if (kept(idx[p])) work2[idx[p]] = -1;
      list[ngroups++] = s;  // ngroups <= u: only already-read slots are overwritten
    }
    a = b;
  }
  std::sort(list, list + ngroups);
  *nlist = ngroups;
  return dups;
}

namespace {

// The refinement of the list-pointer variants: head holds the first item of a
// bucket (n: empty). next(i) gives item i's next compared entry, or -1 when its
// list is exhausted. Pending buckets go to stack; classes to classes in the
// order found, or, when fromback, from the back of classes (which may then be
// the stack itself) and moved to the front at the end.
template <typename Next>
int32_t refineclasses(sysenv *sys, int32_t n, int32_t m, Next next, int32_t *head, int32_t *link,
                      int32_t *stack, int32_t *classes, bool fromback, int32_t fatalline) {
  for (int32_t e = 0; e < m; ++e) head[e] = n;
  for (int32_t i = 0; i < n; ++i) link[i] = n;
  if (!fromback)
    for (int32_t i = 0; i < n; ++i) stack[i] = classes[i] = n;
  int32_t t = 0, k = 0;
  auto addclass = [&](int32_t x) {
    if (fromback)
      classes[n - 1 - k++] = x;
    else
      classes[k++] = x;
  };
  auto place = [&](int32_t c, int32_t *chain) {
    const int32_t e = next(c);
    if (e < 0) {
      link[c] = *chain;
      *chain = c;
      return;
    }
    if (head[e] == n) stack[t++] = e;
    link[c] = head[e];
    head[e] = c;
  };
  auto convert = [&](int32_t from) {
    for (int32_t j = from; j < t; ++j) {
      const int32_t e = stack[j];
      stack[j] = head[e];
      head[e] = n;
    }
  };
  int32_t chain = n;
  for (int32_t i = 0; i < n; ++i) place(i, &chain);
  convert(0);
  if (chain != n) addclass(chain);
  while (t > 0) {
    const int32_t b = stack[--t];
    stack[t] = n;
    if (b == n) sysenv_fatal(sys, kSrc, fatalline, "i==nil");
    if (link[b] == n) {
      addclass(b);
      continue;
    }
    const int32_t t0 = t;
    int32_t exhausted = n;
    for (int32_t c = b; c != n;) {
      const int32_t following = link[c];
      link[c] = n;
      place(c, &exhausted);
      c = following;
    }
    convert(t0);
    if (exhausted != n) addclass(exhausted);
  }
  if (fromback)
    for (int32_t c = 0; c < k; ++c) classes[c] = classes[n - k + c];
  return k;
}

// Splits runs of items by per-position values: within each run, position by
// position, the items are sorted by value and cut where neighbours differ by
// more than tol. items hold the runs ending before ends[0 .. *nruns); on return
// the refined runs, in place (ends needs room for one end per item). Work:
// keys, idx, tmpitems and newends of one entry per item.
template <typename Value>
void splitruns(int32_t *items, int32_t *nruns, int32_t *ends, int32_t len, Value value, double tol,
               double *keys, int32_t *idx, int32_t *tmpitems, int32_t *newends) {
  for (int32_t q = 0; q < len; ++q) {
    int32_t nn = 0, a = 0;
    for (int32_t r = 0; r < *nruns; ++r) {
      const int32_t b = ends[r];
      if (b - a > 1) {
        for (int32_t i = a; i < b; ++i) {
          keys[i] = value(items[i], q);
          idx[i] = i;
          tmpitems[i] = items[i];
        }
        std::sort(idx + a, idx + b, [&](int32_t x, int32_t y) { return keys[x] < keys[y]; });
        for (int32_t i = a; i < b; ++i) {
          if (i > a && keys[idx[i]] - keys[idx[i - 1]] > tol) newends[nn++] = i;
          items[i] = tmpitems[idx[i]];
        }
      }
      newends[nn++] = b;
      a = b;
    }
    for (int32_t r = 0; r < nn; ++r) ends[r] = newends[r];
    *nruns = nn;
  }
}

}  // namespace

void dupsub_refine(sysenv *sys, int32_t n, int32_t m, const int32_t *listof, int32_t *cursor,
                   const int32_t *end, const int32_t *mask, const int32_t *const *listptr,
                   int32_t *head, int32_t *link, int32_t *stack, int32_t *k, int32_t *classes) {
  auto next = [&](int32_t i) -> int32_t {
    const int32_t l = listof[i];
    const int32_t *list = listptr[l];
    while (cursor[l] < end[l]) {
      const int32_t e = list[cursor[l]++];
      if (!mask || mask[e] != 0) return e;
    }
    return -1;
  };
  *k = n > 0 ? refineclasses(sys, n, m, next, head, link, stack, classes, false, __LINE__) : 0;
}

void dupsub_groups(sysenv *sys, int32_t n, int32_t m, const int32_t *listof, int32_t *cursor,
                   const int32_t *end, const int32_t *mask, const int32_t *const *listptr,
                   int32_t sortflag, int32_t *k, int32_t *members, int32_t *ends, int32_t *link,
                   int32_t *head) {
  *k = 0;
  if (n == 0 || m == 0) return;
  dupsub_refine(sys, n, m, listof, cursor, end, mask, listptr, head, link, ends, k, members);
  // Class heads to ends (free after the refinement), then the runs into members.
  for (int32_t c = 0; c < *k; ++c) ends[c] = members[c];
  int32_t pos = 0;
  for (int32_t c = 0; c < *k; ++c) {
    const int32_t first = pos;
    for (int32_t u = ends[c]; u != n; u = link[u]) members[pos++] = listof[u];
    if (sortflag) std::sort(members + first, members + pos);
    ends[c] = pos;
  }
}

void dupsub_refineflat(sysenv *sys, int32_t n, int32_t m, const int32_t *liststart, int32_t *cursor,
                       const int32_t *listend, const int32_t *index, const int32_t *mask,
                       int32_t *head, int32_t *link, int32_t *k, int32_t *classes) {
  auto next = [&](int32_t i) -> int32_t {
    while (cursor[i] < listend[i]) {
      const int32_t e = index[liststart[i] + cursor[i]++];
      if (!mask || mask[e] != 0) return e;
    }
    return -1;
  };
  *k = n > 0 ? refineclasses(sys, n, m, next, head, link, classes, classes, true, __LINE__) : 0;
}

int32_t dupsub_groupsvalued(sysenv *sys, bufenv *pool, int32_t n, int32_t m, const int32_t *listof,
                            int32_t *cursor, const int32_t *end, const int32_t *mask,
                            const int32_t *const *listptr, double tol, dupsub_valuefn value,
                            void *user, int32_t *k, int32_t *members, int32_t *ends, int32_t *link,
                            int32_t *head) {
  *k = 0;
  if (n == 0 || m == 0) return 0;
  int32_t nlists = 0;
  for (int32_t i = 0; i < n; ++i) nlists = std::max(nlists, listof[i] + 1);
  const size_t un = static_cast<size_t>(n);
  int32_t *startof = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(nlists) * sizeof(int32_t)));
  int32_t *w =
      static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, pool, 5 * un * sizeof(int32_t)));
  double *keys = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, pool, un * sizeof(double)));
  int32_t result = 1;
  if (startof && w && keys) {
    // Positions count from the cursors at entry; the refinement moves them.
    for (int32_t i = 0; i < n; ++i) startof[listof[i]] = cursor[listof[i]];
    dupsub_groups(sys, n, m, listof, cursor, end, mask, listptr, 0, k, members, ends, link, head);
    int32_t *rends = w, *idx = w + n, *tmp = idx + n, *newends = tmp + n, *outends = newends + n;
    auto quotient = [&](int32_t l, int32_t q) {
      const double d = value(user, l, 0);
      const double v = value(user, l, q);
      return d != 0 ? v / d : v;
    };
    int32_t total = 0, a = 0;
    for (int32_t c = 0; c < *k; ++c) {
      const int32_t b = ends[c];
      const int32_t len = end[members[a]] - startof[members[a]];
      int32_t nruns = 1;
      rends[a] = b - a;
      splitruns(members + a, &nruns, rends + a, len, quotient, tol, keys + a, idx + a, tmp + a,
                newends + a);
      for (int32_t r = 0; r < nruns; ++r) outends[total++] = a + rends[a + r];
      a = b;
    }
    for (int32_t c = 0; c < total; ++c) ends[c] = outends[c];
    *k = total;
    result = 0;
  }
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&startof));
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&w));
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&keys));
  return result;
}

int32_t dupsub_splitvalues(sysenv *, bufenv *pool, int32_t n, const int64_t *start,
                           const int32_t *count, double tol, const double *values, int32_t *k,
                           int32_t *classes, int32_t *link) {
  if (*k <= 0 || n <= 0) return 1;
  const size_t un = static_cast<size_t>(n);
  int32_t *w =
      static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, pool, 6 * un * sizeof(int32_t)));
  double *d = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, pool, 2 * un * sizeof(double)));
  int32_t ok = 0;
  if (w && d) {
    int32_t *items = w, *rends = items + n, *idx = rends + n, *tmp = idx + n, *newends = tmp + n,
            *outheads = newends + n;
    double *keys = d, *scale = d + n;
    int32_t total = 0, pos = 0;
    for (int32_t c = 0; c < *k; ++c) {
      const int32_t a = pos;
      for (int32_t u = classes[c]; u != n; u = link[u]) {
        double big = 0;
        for (int32_t q = 0; q < count[u]; ++q) big = std::max(big, std::fabs(values[start[u] + q]));
        scale[u] = big > 0 ? 1 / big : 1;
        items[pos++] = u;
      }
      int32_t nruns = 1;
      rends[a] = pos - a;
      const int32_t len = count[items[a]];
      auto scaled = [&](int32_t u, int32_t q) { return values[start[u] + q] * scale[u]; };
      splitruns(items + a, &nruns, rends + a, len, scaled, tol, keys + a, idx + a, tmp + a,
                newends + a);
      int32_t from = a;
      for (int32_t r = 0; r < nruns; ++r) {
        const int32_t to = a + rends[a + r];
        for (int32_t i = from; i < to; ++i) link[items[i]] = i + 1 < to ? items[i + 1] : n;
        outheads[total++] = items[from];
        from = to;
      }
    }
    for (int32_t c = 0; c < total; ++c) classes[c] = outheads[c];
    *k = total;
    ok = 1;
  }
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&w));
  bufenv_releasebuf(kSrc, __LINE__, pool, reinterpret_cast<void **>(&d));
  return ok;
}
