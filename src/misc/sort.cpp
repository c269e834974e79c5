#include "misc/sort.h"

#include <algorithm>
#include <cstring>

#include "ivec/i32vec.h"
#include "ivec/i64vec.h"

static const char *const kSrc = "src/misc/sort";

namespace {

// int64 values at any int32 position of a workspace: 8-byte loads and stores
// through memcpy, so an odd offset is not a misaligned access.
struct I64View {
  unsigned char *p;
  int64_t get(int64_t i) const {
    int64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    return v;
  }
  void set(int64_t i, int64_t v) const { std::memcpy(p + 8 * i, &v, 8); }
};

I64View i64at(int32_t *base) { return I64View{reinterpret_cast<unsigned char *>(base)}; }

// Companions: none, a typed array, or opaque 8-byte items.
struct NoCompanion {
  void swap(int64_t, int64_t) const {}
};

template <typename C>
struct Companion {
  C *c;
  void swap(int64_t i, int64_t j) const { std::swap(c[i], c[j]); }
};

struct Opaque8 {
  I64View v;
  void swap(int64_t i, int64_t j) const {
    const int64_t a = v.get(i);
    v.set(i, v.get(j));
    v.set(j, a);
  }
};

// Stacks of segment starts.
struct StackI32 {
  int32_t *s;
  int64_t get(int64_t l) const { return s[l]; }
  void set(int64_t l, int64_t v) const { s[l] = static_cast<int32_t>(v); }
};

struct StackI64 {
  int64_t *s;
  int64_t get(int64_t l) const { return s[l]; }
  void set(int64_t l, int64_t v) const { s[l] = v; }
};

struct StackView {
  I64View v;
  int64_t get(int64_t l) const { return v.get(l); }
  void set(int64_t l, int64_t v2) const { v.set(l, v2); }
};

enum class Pivot { kMiddle, kMedian3 };
// How the keys equal to the pivot are dropped when it is the segment's largest
// key: A also lets equal keys already at the end go without an exchange.
enum class EqualStep { kA, kB };

template <typename K>
K median3(K a, K b, K c) {
  if (a < b) return b < c ? b : (a < c ? c : a);
  return a < c ? a : (b < c ? c : b);
}

// Iterative quicksort of [0, n). The current segment is [lo, hi); the stack
// holds the starts of pending left parts, and a pending part ends where the
// part sorted before it started.
template <Pivot P, EqualStep E, typename K, typename C, typename S>
void quicksort(sysenv *sys, int64_t n, K *keys, C comp, S stack) {
  auto exchange = [&](int64_t i, int64_t j) {
    std::swap(keys[i], keys[j]);
    comp.swap(i, j);
  };
  int64_t level = 0;
  int64_t lo = 0;
  int64_t hi = n;
  for (;;) {
    if (hi - lo < 2) {
      if (level == 0) return;
      hi = lo;
      lo = stack.get(--level);
      continue;
    }
    const int64_t mid = lo + (hi - lo) / 2;
    const K pivot = P == Pivot::kMiddle ? keys[mid] : median3(keys[lo], keys[mid], keys[hi - 1]);

    // Keys <= pivot to [lo, m), keys > pivot to [m, hi).
    int64_t i = lo;
    int64_t e = hi;
    while (i < e) {
      if (keys[i] <= pivot) {
        ++i;
        continue;
      }
      int64_t j = e - 1;
      while (j > i && keys[j] > pivot) --j;
      if (j == i) break;
      exchange(i, j);
      e = j;
      ++i;
    }
    const int64_t m = i;

    if (m < hi) {
      stack.set(level++, lo);
      sysenv_assert(sys, kSrc, __LINE__, level < n);
      lo = m;
      continue;
    }

    // Every key is <= pivot, so the pivot is the largest: move the keys equal
    // to it to the end and drop them.
    int64_t k = lo;
    while (k < hi) {
      if constexpr (E == EqualStep::kA) {
        if (keys[hi - 1] == pivot) {
          --hi;
        } else if (keys[k] == pivot) {
          exchange(k, hi - 1);
          --hi;
        } else {
          ++k;
        }
      } else {
        if (keys[k] == pivot) {
          exchange(k, hi - 1);
          --hi;
        } else {
          ++k;
        }
      }
    }
  }
}

template <Pivot P, EqualStep E, typename K, typename C, typename S>
void sortwith(sysenv *sys, int64_t n, K *keys, C *companion, S stack) {
  if (companion)
    quicksort<P, E>(sys, n, keys, Companion<C>{companion}, stack);
  else
    quicksort<P, E>(sys, n, keys, NoCompanion{}, stack);
}

template <typename K, typename S>
void sortopaque(sysenv *sys, int64_t n, K *keys, void *companion, S stack) {
  if (companion)
    quicksort<Pivot::kMedian3, EqualStep::kB>(
        sys, n, keys, Opaque8{I64View{static_cast<unsigned char *>(companion)}}, stack);
  else
    quicksort<Pivot::kMedian3, EqualStep::kB>(sys, n, keys, NoCompanion{}, stack);
}

}  // namespace

void sort_i32(sysenv *sys, int32_t n, int32_t *keys, int32_t *companion, int32_t offset,
              int32_t size, int32_t *workspace) {
  sysenv_assert(sys, kSrc, __LINE__, static_cast<int64_t>(size) >= int64_t{offset} + n);
  if (n < 2) return;
  sortwith<Pivot::kMiddle, EqualStep::kA>(sys, n, keys, companion, StackI32{workspace + offset});
}

void sort_i32_i64(sysenv *sys, int64_t n, int32_t *keys, void *companion, int64_t offset,
                  int64_t size, int32_t *workspace) {
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(n > 0 ? 2 * n : 0),
                    static_cast<uint64_t>(std::max<int64_t>(size - offset, 0)));
  if (n < 2) return;
  sortopaque(sys, n, keys, companion, StackView{i64at(workspace + offset)});
}

void sort_i32_i64ws(sysenv *sys, int64_t n, int32_t *keys, void *companion, int64_t *stack) {
  if (n < 2) return;
  sortopaque(sys, n, keys, companion, StackI64{stack});
}

void sort_i64_i32(sysenv *sys, int64_t n, int64_t *keys, int32_t *companion, int64_t *stack) {
  if (n < 2) return;
  sortwith<Pivot::kMedian3, EqualStep::kB>(sys, n, keys, companion, StackI64{stack});
}

void sort_i64_i64(sysenv *sys, int64_t n, int64_t *keys, void *companion, int64_t *stack) {
  if (n < 2) return;
  sortopaque(sys, n, keys, companion, StackI64{stack});
}

void sort_f64(sysenv *sys, int32_t n, double *keys, int32_t *companion, int32_t offset,
              int32_t size, int32_t *workspace) {
  sysenv_assert(sys, kSrc, __LINE__, static_cast<int64_t>(size) >= int64_t{offset} + n);
  if (n < 2) return;
  sortwith<Pivot::kMiddle, EqualStep::kB>(sys, n, keys, companion, StackI32{workspace + offset});
}

void sort_triplets(sysenv *sys, int32_t nrows, int32_t ncols, int64_t nnz, int32_t *rows,
                   int32_t *cols, int64_t *perm, int64_t offset, int64_t size, int32_t *workspace) {
  const int64_t maxdim = std::max<int64_t>(std::max(nrows, ncols), 0);
  const int64_t count = std::max<int64_t>(nnz, 0);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(2 * maxdim + 5 * count),
                    static_cast<uint64_t>(std::max<int64_t>(size - offset, 0)));
  if (nnz <= 0) return;
  sysenv_assert(sys, kSrc, __LINE__, perm != nullptr);

  // Work areas, in int32 units from offset: heads (2 maxdim), next links
  // (2 nnz), columns (nnz), perm entries (2 nnz).
  int32_t *base = workspace + offset;
  const I64View heads = i64at(base);
  const I64View next = i64at(base + 2 * maxdim);
  int32_t *tmpcol = base + 2 * maxdim + 2 * nnz;
  const I64View tmpperm = i64at(base + 2 * maxdim + 3 * nnz);

  // Orders the columns of each run of equal rows, carrying perm.
  auto sortruns = [&](bool buckets) {
    for (int64_t s = 0; s < nnz;) {
      int64_t t = s + 1;
      while (t < nnz && rows[t] == rows[s]) ++t;
      const int64_t c = t - s;
      if (c >= 2) {
        if (!buckets || c < ncols / 4) {
          sort_i32_i64(sys, c, cols + s, perm + s, offset, size, workspace);
        } else {
          // Column buckets over all ncols columns; each list pushes at its
          // head, so a column's pairs come back in reverse run order.
          for (int64_t j = 0; j < ncols; ++j) heads.set(j, c);
          for (int64_t q = 0; q < c; ++q) {
            const int32_t col = cols[s + q];
            next.set(q, heads.get(col));
            heads.set(col, q);
          }
          int64_t placed = 0;
          for (int32_t j = 0; j < ncols; ++j) {
            for (int64_t q = heads.get(j); q != c; q = next.get(q)) {
              tmpcol[placed] = j;
              tmpperm.set(placed, perm[s + q]);
              ++placed;
            }
          }
          sysenv_assert(sys, kSrc, __LINE__, placed == c);
          i32vec_copy(c, tmpcol, cols + s);
          for (int64_t q = 0; q < c; ++q) perm[s + q] = tmpperm.get(q);
        }
      }
      s = t;
    }
  };

  if (nnz > nrows / 4) {
    // Row buckets: each list runs from the last pair of its row to the first.
    for (int64_t r = 0; r < nrows; ++r) heads.set(r, nnz);
    for (int64_t k = 0; k < nnz; ++k) {
      next.set(k, heads.get(rows[k]));
      heads.set(rows[k], k);
    }
    int64_t pos = 0;
    for (int32_t r = 0; r < nrows; ++r) {
      for (int64_t k = heads.get(r); k != nnz; k = next.get(k)) {
        tmpcol[pos] = cols[k];
        tmpperm.set(pos, perm[k]);
        rows[pos] = r;
        ++pos;
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, pos == nnz);
    i32vec_copy(nnz, tmpcol, cols);
    for (int64_t k = 0; k < nnz; ++k) perm[k] = tmpperm.get(k);
    sortruns(true);
  } else {
    for (int64_t k = 0; k < nnz; ++k) perm[k] = k;
    sort_i32_i64(sys, nnz, rows, perm, offset, size, workspace);
    for (int64_t k = 0; k < nnz; ++k) tmpcol[k] = cols[perm[k]];
    i32vec_copy(nnz, tmpcol, cols);
    sortruns(false);
  }
}

void sort_groupkeys(sysenv *sys, int64_t n, int32_t nkeys, const int32_t *const *keys,
                    const int32_t *ranges, int64_t *perm, int64_t offset1, int64_t size1,
                    int32_t *ws1, int64_t offset2, int64_t size2, int32_t *ws2, int64_t offset3,
                    int64_t size3, int64_t *ws3) {
  if (nkeys < 1) return;
  const int32_t range = ranges[0];
  sysenv_assert(sys, kSrc, __LINE__, size1 >= offset1 + range);
  sysenv_assert(sys, kSrc, __LINE__, size2 >= offset2 + range);
  sysenv_assert(sys, kSrc, __LINE__, size3 >= offset3 + range + n);
  const int32_t *key = keys[0];
  int32_t *distinct = ws1 + offset1;
  int32_t *counter = ws2 + offset2;
  int64_t *start = ws3 + offset3;
  int64_t *out = start + range;

  // Count, listing the values in the order they are first met.
  int32_t ndistinct = 0;
  for (int64_t k = 0; k < n; ++k) {
    const int32_t v = key[perm[k]];
    sysenv_assert(sys, kSrc, __LINE__, v >= 0 && v < range);
    if (counter[v] == 0) distinct[ndistinct++] = v;
    ++counter[v];
  }
  int64_t total = 0;
  for (int32_t d = 0; d < ndistinct; ++d) {
    const int32_t v = distinct[d];
    start[v] = total;
    total += counter[v];
    counter[v] = 0;
  }
  sysenv_assert(sys, kSrc, __LINE__, total == n);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t e = perm[k];
    const int32_t v = key[e];
    out[start[v] + counter[v]++] = e;
  }
  i64vec_copy(n, out, perm);
  i32vec_zeroidx(ndistinct, counter, distinct);

  if (nkeys == 1) return;
  for (int64_t s = 0; s < n;) {
    const int32_t v = key[perm[s]];
    int64_t t = s + 1;
    while (t < n && key[perm[t]] == v) ++t;
    if (t - s > 1)
      sort_groupkeys(sys, t - s, nkeys - 1, keys + 1, ranges + 1, perm + s, offset1, size1, ws1,
                     offset2, size2, ws2, offset3, size3, ws3);
    s = t;
  }
}

void sort_tripletsperm(sysenv *sys, int64_t n, int32_t nkeys, const int32_t *const *keys,
                       const int32_t *ranges, int64_t *perm, int64_t offset1, int64_t size1,
                       int32_t *ws1, int64_t offset2, int64_t size2, int32_t *ws2, int64_t offset3,
                       int64_t size3, int64_t *ws3) {
  for (int64_t k = 0; k < n; ++k) perm[k] = k;
  sort_groupkeys(sys, n, nkeys, keys, ranges, perm, offset1, size1, ws1, offset2, size2, ws2,
                 offset3, size3, ws3);
}

namespace {

// Moves the perm entries of [b, e) whose key is <= split to the front; an
// entry with a larger key is exchanged with the last of the shrinking back.
// Returns the start of the back part.
template <typename K>
int32_t splitperm(const K *keys, int32_t *perm, int32_t b, int32_t e, K split) {
  int32_t i = b;
  int32_t j = e;
  while (i < j) {
    if (keys[perm[i]] <= split) {
      ++i;
    } else {
      --j;
      std::swap(perm[i], perm[j]);
    }
  }
  return i;
}

}  // namespace

void sort_permsplit_i32(uint32_t n, const int32_t *keys, int32_t *perm, int32_t *stack) {
  if (n == 0) return;
  for (uint32_t k = 0; k < n; ++k) perm[k] = static_cast<int32_t>(k);
  int32_t top = 0;
  stack[top++] = 0;
  stack[top++] = static_cast<int32_t>(n);
  while (top > 0) {
    const int32_t b = stack[top - 2];
    const int32_t e = stack[top - 1];
    int32_t lo = keys[perm[b]];
    int32_t hi = lo;
    for (int32_t k = b + 1; k < e; ++k) {
      lo = std::min(lo, keys[perm[k]]);
      hi = std::max(hi, keys[perm[k]]);
    }
    if (lo == hi) {
      top -= 2;
      continue;
    }
    // The midpoint, rounded down, without overflow for any pair of int32.
    const auto split =
        static_cast<int32_t>(lo + ((static_cast<int64_t>(hi) - static_cast<int64_t>(lo)) >> 1));
    const int32_t m = splitperm(keys, perm, b, e, split);
    stack[top - 1] = m;
    stack[top++] = m;
    stack[top++] = e;
  }
}

void sort_permsplit_f64(uint32_t n, const double *keys, int32_t *perm, int32_t *stack) {
  if (n == 0) return;
  for (uint32_t k = 0; k < n; ++k) perm[k] = static_cast<int32_t>(k);
  int32_t top = 0;
  stack[top++] = 0;
  stack[top++] = static_cast<int32_t>(n);
  while (top > 0) {
    const int32_t b = stack[top - 2];
    const int32_t e = stack[top - 1];
    double lo = keys[perm[b]];
    double hi = lo;
    for (int32_t k = b + 1; k < e; ++k) {
      const double v = keys[perm[k]];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    // Halves avoid overflow at the ends of the range; when the midpoint of two
    // neighbouring doubles rounds up to the larger, split off the smallest.
    double split = lo * 0.5 + hi * 0.5;
    if (!(split < hi)) split = lo;
    const int32_t m = splitperm(keys, perm, b, e, split);
    if (m == b || m == e) {
      top -= 2;
      continue;
    }
    stack[top - 1] = m;
    stack[top++] = m;
    stack[top++] = e;
  }
}

void sort_permstrings(uint32_t n, const char *const *texts, int32_t *perm, int32_t *stack) {
  if (n == 0) return;
  for (uint32_t k = 0; k < n; ++k) perm[k] = static_cast<int32_t>(k);
  int32_t top = 0;
  auto push = [&](int32_t b, int32_t e) {
    if (e - b < 2) return;
    stack[top++] = b;
    stack[top++] = e;
  };
  // The larger part goes below the smaller, which keeps the stack logarithmic.
  auto pushboth = [&](int32_t b, int32_t m, int32_t e) {
    if (m - b >= e - m) {
      push(b, m);
      push(m, e);
    } else {
      push(m, e);
      push(b, m);
    }
  };
  push(0, static_cast<int32_t>(n));
  while (top > 0) {
    const int32_t e = stack[--top];
    const int32_t b = stack[--top];
    const char *pivot = texts[perm[b + (e - b) / 2]];
    // Texts greater than the pivot to the back.
    int32_t i = b;
    int32_t j = e;
    while (i < j) {
      if (std::strcmp(texts[perm[i]], pivot) > 0) {
        --j;
        std::swap(perm[i], perm[j]);
      } else {
        ++i;
      }
    }
    if (i < e) {
      pushboth(b, i, e);
      continue;
    }
    // Nothing greater: smaller texts to the front, those equal to the pivot
    // to the back, where they are finished.
    i = b;
    j = e;
    while (i < j) {
      if (std::strcmp(texts[perm[i]], pivot) < 0) {
        ++i;
      } else {
        --j;
        std::swap(perm[i], perm[j]);
      }
    }
    push(b, i);
  }
}
