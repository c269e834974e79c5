#include "misc/dupsub.h"

#include <algorithm>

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
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nsets), static_cast<uint64_t>(size1));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nuniv), static_cast<uint64_t>(size2));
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
