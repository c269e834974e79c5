/*
 * Permutes row and column index sets in place so that matched or connected parts of a sparse
 * matrix become contiguous ranges. maxtran is the core: it brings a transversal of size k to
 * positions 0 .. k-1, and the splits run it first, then search from unmatched columns or rows and
 * move whole pairs, so a row and column sharing a position stay matched. The searches work on
 * positions rather than matrix indices, which is why rset and invrset must stay inverse to each
 * other after each step. The sorting helpers at the end work on plain arrays and share no state
 * with the matching.
 */
#include "order/blkord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "misc/depri.h"

static const char *const kSrc = "src/order/blkord";

namespace {

// Bundles the permutations so that an exchange cannot leave invrset or q behind. There is no
// inverse for cset here: code that keeps column positions must refresh them itself after swapcols,
// as movepair and swapc do.
struct Sets {
  int32_t *rset, *invrset, *cset, *q;
  void swaprows(int32_t a, int32_t b) {
    const int32_t t = rset[a];
    rset[a] = rset[b];
    rset[b] = t;
    invrset[rset[a]] = a;
    invrset[rset[b]] = b;
  }
  void swapcols(int32_t a, int32_t b) {
    int32_t t = cset[a];
    cset[a] = cset[b];
    cset[b] = t;
    if (q) {
      t = q[a];
      q[a] = q[b];
      q[b] = t;
    }
  }
};

// The length comes from separate begin and end pointers, so the vectors need not lie back to back
// in sub.
inline int32_t veclen(const spmat *a, int32_t j) {
  return static_cast<int32_t>(a->ptre[j] - a->ptrb[j]);
}
inline const int32_t *vecidx(const spmat *a, int32_t j) { return a->sub + a->ptrb[j]; }

}  // namespace

namespace {

// The maximum transversal; with a row tolerance (tol not NULL) an entry
// counts only when its magnitude reaches its row's tolerance, there is no
// singleton pass and the search reports its state.
int32_t maxtran(sysenv *sys, const spmat *a, int32_t m, int32_t *rset, int32_t *invrset, int32_t n,
                int32_t *cset, int32_t *q, const double *tol, int64_t supply, int32_t *work) {
  // Four arrays of m entries are carved from work, so m = 10 needs 40. Negative sizes are clamped
  // to 0 first, since the cast to unsigned would turn them into huge values.
  sysenv_checkspace(sys, kSrc, __LINE__, 4 * static_cast<uint64_t>(m > 0 ? m : 0),
                    static_cast<uint64_t>(supply > 0 ? supply : 0));
  Sets s{rset, invrset, cset, q};
  // stack, cp, lp and stamp are indexed by position. Matched columns keep their position while the
  // search runs and only rows are rotated, so cp[j] and lp[j] stay valid for the column at j.
  int32_t *stack = work, *cp = work + m, *lp = work + 2 * static_cast<int64_t>(m),
          *stamp = work + 3 * static_cast<int64_t>(m);
  for (int32_t t = 0; t < m; ++t) stamp[t] = 0;
  // Row position of entry e of column c, or m when the entry does not count.
  auto rowpos = [&](int32_t c, int32_t e) {
    const int64_t slot = a->ptrb[c] + e;
    const int32_t row = a->sub[slot];
    // The negated comparison also rejects a NaN value. The values are read only when tol is given,
    // so a pattern without values will do otherwise. Rows outside the set already have a position
    // of m or more, which is why callers test against m.
    return tol && !(std::fabs(a->val[slot]) >= tol[row]) ? m : invrset[row];
  };

  // Singleton columns, then the first free row of every column: these passes
  // only arrange the lists for the search below.
  int32_t k = 0;
  // A column with one entry can only be matched to that row, so it is served before longer columns
  // can take the row. The column that swapcols moves to l has already been visited, so the pass
  // misses nothing.
  for (int32_t l = 0; l < n && k < m && !tol; ++l) {
    if (veclen(a, cset[l]) != 1) continue;
    const int32_t t = invrset[vecidx(a, cset[l])[0]];
    if (t >= k && t < m) {
      s.swaprows(k, t);
      s.swapcols(k, l);
      ++k;
    }
  }
  for (int32_t l = k; l < n && k < m; ++l) {
    const int32_t c = cset[l], len = veclen(a, c);
    for (int32_t e = 0; e < len; ++e) {
      const int32_t t = rowpos(c, e);
      if (t >= k && t < m) {
        s.swaprows(k, t);
        s.swapcols(k, l);
        ++k;
        break;
      }
    }
  }
  if (tol) sysenv_printf(sys, "itemp: %d  rsze: %d csze: %d\n", k, m, n);
  if (m <= 0 || n <= 0) return 0;

  // Depth-first augmenting paths with a look-ahead per matched column.
  // Also ends when every column is matched and rows are left over.
  int32_t st = 1, f = 0;
  // The count restarts because the search must visit each column itself to fill lp. The order left
  // by the passes above makes a free row likely to turn up at once.
  k = 0;
  // Failed columns are parked at positions n-f .. n-1, so k < n - f means an untried column is
  // left.
  while (k < m && k < n - f) {
    const int32_t c = cset[k], len = veclen(a, c);
    bool matched = false;
    if (len > 0) {
      int32_t e = 0, t = -1;
      for (; e < len; ++e) {
        const int32_t r = rowpos(c, e);
        if (r >= k && r < m) {
          t = r;
          ++e;
          break;
        }
      }
      // The look-ahead resumes after the entries scanned here. Those rows are matched or outside
      // the set, and a matched row never becomes free again, so each entry is looked at for a free
      // row only once per column.
      lp[k] = e;
      if (t >= 0) {
        s.swaprows(k, t);
        matched = true;
      } else {
        int32_t depth = 0;
        int32_t freepos = -1;
        // No entry of this column is free, so each of its matched rows is tried as the start of a
        // path. The stack holds the current path as positions: the row at j leads on to the column
        // matched to it, cset[j].
        for (cp[k] = 0; cp[k] < len && freepos < 0; ++cp[k]) {
          const int32_t t0 = rowpos(c, cp[k]);
          if (t0 >= m || stamp[t0] == st) continue;
          stamp[t0] = st;
          cp[t0] = 0;
          stack[depth++] = t0;
          while (depth > 0) {
            const int32_t j = stack[depth - 1];
            if (j >= k) {
              if (tol) sysenv_printf(sys, "k: %d sze: %d t: %d\n", k, m, j);
              sysenv_fatal(sys, kSrc, __LINE__, "t>=k");
            }
            const int32_t cj = cset[j], lj = veclen(a, cj);
            // Looking for a free row in the whole column before descending ends many searches
            // early. lp[j] is kept between searches, unlike cp[j], which restarts at 0 when j is
            // pushed.
            while (lp[j] < lj) {
              const int32_t r = rowpos(cj, lp[j]++);
              if (r >= k && r < m) {
                freepos = r;
                break;
              }
            }
            if (freepos >= 0) {
              stack[depth++] = freepos;
              break;
            }
            bool pushed = false;
            // Goes one step deeper through the first row not yet stamped in this search. cp[j]
            // remembers where to continue when the search backs up to j, and a column without such
            // a row is popped as a dead end.
            while (cp[j] < lj) {
              const int32_t r = rowpos(cj, cp[j]++);
              if (r < m && r != j && stamp[r] != st) {
                stamp[r] = st;
                cp[r] = 0;
                stack[depth++] = r;
                pushed = true;
                break;
              }
            }
            if (!pushed) --depth;
          }
        }
        if (freepos >= 0) {
          // Rotate the rows along the path; the free row ends at position k.
          const int32_t first = rset[stack[0]];
          // Each column on the path takes the row of the next one. With k = 2, stack {0, 3} and
          // rows R0 and R3 at those positions, position 0 gets R3 and position 3 gets R0; the swap
          // with k then puts R0 at position 2, beside the new column.
          for (int32_t i = 0; i + 1 < depth; ++i) {
            rset[stack[i]] = rset[stack[i + 1]];
            invrset[rset[stack[i]]] = stack[i];
          }
          rset[stack[depth - 1]] = first;
          invrset[first] = stack[depth - 1];
          s.swaprows(k, stack[depth - 1]);
          matched = true;
        }
      }
    }
    // A fresh stamp value makes the marks of the previous search void without clearing the array.
    ++st;
    if (matched) {
      ++k;
    } else {
      ++f;
      // The untried column that comes in from the end is handled next at the same k. With n = 5
      // the first failure goes to position 4, the second to position 3.
      s.swapcols(k, n - f);
      if (n - f <= k) return k;
    }
  }
  return k;
}

}  // namespace

int32_t blkord_maxtran(sysenv *sys, const spmat *a, int32_t m, int32_t *rset, int32_t *invrset,
                       int32_t n, int32_t *cset, int32_t *q, int64_t supply, int32_t *work) {
  return maxtran(sys, a, m, rset, invrset, n, cset, q, nullptr, supply, work);
}

int32_t blkord_maxtranthresh(sysenv *sys, const spmat *a, int32_t m, int32_t *rset,
                             int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                             const double *tol, int64_t supply, int32_t *work) {
  return maxtran(sys, a, m, rset, invrset, n, cset, q, tol, supply, work);
}

// Marks the matched pairs reachable from unmatched columns and moves the others to the front.
// Afterwards the rows at 0 .. b-1 have no entry in the columns at b .. n-1, since each set row
// such a column touches has been marked.
int32_t blkord_maxtransversal(sysenv *sys, const spmat *a, int32_t m, int32_t *rset,
                              int32_t *invrset, int32_t n, int32_t *cset, int32_t *q, int32_t *kout,
                              int64_t supply, int32_t *work) {
  const int32_t k = blkord_maxtran(sys, a, m, rset, invrset, n, cset, q, supply, work);
  *kout = k;
  Sets s{rset, invrset, cset, q};
  // The work area is free again once the transversal is done; stack and mark use its first 2m
  // entries. A position is marked when pushed, so it enters the stack once and m entries suffice.
  int32_t *stack = work, *mark = work + m;
  for (int32_t t = 0; t < m; ++t) mark[t] = 0;
  int32_t depth = 0;
  for (int32_t l = k; l < n; ++l) {
    const int32_t c = cset[l], len = veclen(a, c);
    const int32_t *idx = vecidx(a, c);
    for (int32_t e = 0; e < len; ++e) {
      const int32_t t = invrset[idx[e]];
      if (t >= m) continue;
      // An unmatched column touching an unmatched row would extend the transversal, so meeting one
      // means that it was not maximum.
      if (t >= k) sysenv_fatal(sys, kSrc, __LINE__, "1. maxtran<=i");
      if (!mark[t]) {
        mark[t] = 1;
        stack[depth++] = t;
      }
    }
  }
  // A marked row brings in the column matched to it, and with that the other matched rows of that
  // column.
  while (depth > 0) {
    const int32_t t = stack[--depth];
    const int32_t c = cset[t], len = veclen(a, c);
    const int32_t *idx = vecidx(a, c);
    for (int32_t e = 0; e < len; ++e) {
      const int32_t r = invrset[idx[e]];
      if (r < m && r < k && !mark[r]) {
        mark[r] = 1;
        stack[depth++] = r;
      }
    }
  }
  int32_t b = 0;
  // Row and column move together to keep the pair matched. mark is not permuted, which is fine
  // because b never passes t and the marks up to t have been read.
  for (int32_t t = 0; t < k; ++t) {
    if (mark[t]) continue;
    s.swapcols(b, t);
    s.swaprows(b, t);
    ++b;
  }
  return b;
}

namespace {

// The row-side split after a transversal of size k, with the matched
// columns' positions kept in pos: ncol - position with 0 for a column not
// matched (the caller's invj), or plain positions with k for one not matched.
int32_t rowsplit(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t m,
                 int32_t *rset, int32_t *invrset, int32_t *cset, int32_t *q, int32_t k,
                 bool plain, int32_t *pos) {
  Sets s{rset, invrset, cset, q};
  // The form ncol - t is at least 1 for a matched column, which leaves 0 to mean not matched. With
  // ncol = 8, position 0 is stored as 8 and position 3 as 5.
  auto put = [&](int32_t j, int32_t t) { pos[j] = plain ? t : ncol - t; };
  for (int32_t t = 0; t < k; ++t) put(cset[t], t);
  int32_t e = k;
  // Shrinks the kept range by one and exchanges pair t with the pair at its new end. Both columns'
  // positions are refreshed, because the walk over the rows looks columns up through pos.
  auto movepair = [&](int32_t t) {
    --e;
    s.swapcols(t, e);
    put(cset[t], t);
    put(cset[e], e);
    s.swaprows(t, e);
  };
  // Columns with an entry in an unmatched row of the set.
  for (int32_t i = 0; i < e;) {
    const int32_t c = cset[i], len = veclen(a, c);
    const int32_t *idx = vecidx(a, c);
    bool hit = false;
    for (int32_t x = 0; x < len && !hit; ++x) {
      const int32_t r = invrset[idx[x]];
      hit = r >= k && r < m;
    }
    if (hit)
      movepair(i);
    else
      ++i;
  }
  // Columns through the rows of pairs already moved, pass by pass.
  for (int32_t hi = k; e < hi;) {
    const int32_t lo = e;
    for (int32_t p = hi - 1; p >= lo; --p) {
      const int32_t row = rset[p], len = veclen(at, row);
      const int32_t *idx = vecidx(at, row);
      for (int32_t x = 0; x < len; ++x) {
        const int32_t j = idx[x];
        if (plain ? pos[j] >= k : pos[j] == 0) continue;
        const int32_t t = plain ? pos[j] : ncol - pos[j];
        if (t < k && cset[t] != j) sysenv_fatal(sys, kSrc, __LINE__, "invj error");
        if (t < e) movepair(t);
      }
    }
    hi = lo;
  }
  return e;
}

}  // namespace

// On return the columns at 0 .. e-1 have their entries within the row set only in the rows at 0 ..
// e-1. invj must come in zeroed, as a leftover value would be taken for the position of a matched
// column.
int32_t blkord_rowsplit(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t m,
                        int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                        int64_t supply, int32_t *work, int64_t supply2, int32_t *invj) {
  if (supply < 4 * static_cast<int64_t>(m) || supply2 < ncol)
    sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  const int32_t k = blkord_maxtran(sys, a, m, rset, invrset, n, cset, q, supply, work);
  const int32_t e = rowsplit(sys, ncol, at, a, m, rset, invrset, cset, q, k, false, invj);
  // Moves stay within the first k positions, so these are the same columns that were written, and
  // clearing them restores the zeros without a sweep over ncol.
  for (int32_t t = 0; t < k; ++t) invj[cset[t]] = 0;
  return e;
}

int32_t blkord_rowsplitwork(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t m,
                            int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                            int64_t supply, int32_t *work) {
  if (supply < 4 * static_cast<int64_t>(m) || supply < ncol)
    sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  const int32_t k = blkord_maxtran(sys, a, m, rset, invrset, n, cset, q, supply, work);
  // The transversal no longer needs work, so it now holds the column positions. All ncol entries
  // must be filled, as k is what marks a column as not matched.
  for (int32_t j = 0; j < ncol; ++j) work[j] = k;
  return rowsplit(sys, ncol, at, a, m, rset, invrset, cset, q, k, true, work);
}

// Columns are bucketed by their count of rows in the set and served from the lowest count up, each
// taking its first free row in storage order. The counts are not updated as rows are used and no
// match is revised, so the result can be smaller than the one from blkord_maxtran.
int32_t blkord_greedymatch(sysenv *sys, const spmat *a, int32_t m, int32_t *rset, int32_t *invrset,
                           int32_t n, int32_t *cset, int32_t *q, int64_t supply, int32_t *work) {
  const int32_t vlen = a->vlen;
  sysenv_checkspace(sys, kSrc, __LINE__,
                    static_cast<uint64_t>(n > 0 ? n : 0) + static_cast<uint64_t>(vlen) + 1,
                    static_cast<uint64_t>(supply > 0 ? supply : 0));
  Sets s{rset, invrset, cset, q};
  int32_t *link = work, *head = work + n;  // vlen + 1 heads: a column may hold every row
  for (int32_t b = 0; b <= vlen; ++b) head[b] = n;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = cset[j], len = veclen(a, c);
    const int32_t *idx = vecidx(a, c);
    int32_t cnt = 0;
    for (int32_t e = 0; e < len; ++e)
      if (invrset[idx[e]] < m) ++cnt;
    // Lists are chained through link by column position, with n as the end mark. Prepending means
    // that later columns of equal count are served first.
    link[j] = head[cnt];
    head[cnt] = j;
  }
  int32_t i = 0;
  for (int32_t b = 0; b <= vlen; ++b) {
    for (int32_t j = head[b]; j != n;) {
      const int32_t nx = link[j];
      const int32_t c = cset[j], len = veclen(a, c);
      const int32_t *idx = vecidx(a, c);
      // link is reused for the result: the row position taken, or m when no row was free. The
      // successor has to be read before this overwrites it.
      link[j] = m;
      for (int32_t e = 0; e < len; ++e) {
        const int32_t g = invrset[idx[e]];
        if (g >= i && g < m) {
          s.swaprows(i, g);
          link[j] = i++;
          break;
        }
      }
      j = nx;
    }
  }
  // Each matched column to the position of its row (the recorded positions
  // are distinct, so following the cycles places every one).
  for (int32_t j = 0; j < n; ++j) {
    // With n = 3 and link {1, m, 0}, columns 0 and 1 are exchanged, giving {m, 1, 0}, then columns
    // 2 and 0, giving {0, 1, m}. Each exchange settles one column for good.
    while (link[j] < m && link[j] != j) {
      const int32_t c = link[j];
      s.swapcols(j, c);
      link[j] = link[c];
      link[c] = c;
    }
  }
  return i;
}

namespace {

// The connected blocks; plain: invcset holds positions, else ncol - position
// (0: not in the set).
int32_t components(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t rsze,
                   int32_t *rset, int32_t *invrset, int32_t csze, int32_t *cset, int32_t *invcset,
                   int32_t *rowcount, int32_t *colcount, bool plain) {
  Sets s{rset, invrset, cset, nullptr};
  // In the ncol - position form a stored 0 gives ncol, which is not below csze, so the column
  // counts as outside the set. In the plain form outside columns must already hold a value of csze
  // or more.
  auto pos = [&](int32_t j) { return plain ? invcset[j] : ncol - invcset[j]; };
  for (int32_t t = 0; t < rsze; ++t)
    if (invrset[rset[t]] != t) sysenv_fatal(sys, kSrc, __LINE__, "invrset");
  for (int32_t t = 0; t < csze; ++t) {
    if (pos(cset[t]) != t) {
      if (plain) {
        sysenv_printf(sys, "\nt=%d  invcset[cset[t]]=%d", t, invcset[cset[t]]);
      } else {
        sysenv_printf(sys, "\nBegin csze=%d", csze);
        sysenv_printf(sys, "\nt=%d  ncol-invcset[cset[t]]=%d", t, ncol - invcset[cset[t]]);
        sysenv_printf(sys, "  cset[t]=%d", cset[t]);
      }
      depri_printvec_i32(sys, "cset", csze, cset);
      sysenv_fatal(sys, kSrc, __LINE__, "invcset error");
    }
  }
  auto swapc = [&](int32_t x, int32_t y) {
    s.swapcols(x, y);
    invcset[cset[x]] = plain ? x : ncol - x;
    invcset[cset[y]] = plain ? y : ncol - y;
  };
  int32_t r0 = 0, c0 = 0, b = 0;
  while (r0 < rsze) {
    int32_t rc = 1, cc = 0, scanned = 0;
    // The ranges from r0 and c0 double as queues: rows and columns found are swapped to their
    // ends, and the loop bound grows with rc. Members of finished blocks lie below r0 and c0 and
    // fail the position tests.
    for (int32_t p = r0; p < r0 + rc; ++p) {
      const int32_t row = rset[p], len = veclen(at, row);
      const int32_t *idx = vecidx(at, row);
      for (int32_t x = 0; x < len; ++x) {
        const int32_t j = idx[x];
        const int32_t t = pos(j);
        if (plain) {
          if (t >= c0 + cc && t < csze) swapc(t, c0 + cc++);
          continue;
        }
        if (t >= csze) continue;
        if (cset[t] != j) sysenv_fatal(sys, kSrc, __LINE__, "invcset");
        if (t >= c0 + cc) swapc(t, c0 + cc++);
      }
      // Only the columns added since the last row are scanned, so each column is read once.
      for (; scanned < cc; ++scanned) {
        const int32_t c = cset[c0 + scanned], cl = veclen(a, c);
        const int32_t *ci = vecidx(a, c);
        for (int32_t x = 0; x < cl; ++x) {
          const int32_t t = invrset[ci[x]];
          if (t >= r0 + rc && t < rsze) s.swaprows(t, r0 + rc++);
        }
      }
    }
    // If row 0 holds column x, row 1 holds x and y, and row 2 is empty, the blocks have 2 rows
    // with 2 columns, then 1 row with 0 columns. Columns without a row in the set join no block
    // and stay behind the last one. Both count arrays may need rsze entries.
    rowcount[b] = rc;
    colcount[b] = cc;
    r0 += rc;
    c0 += cc;
    ++b;
  }
  for (int32_t t = 0; t < rsze; ++t)
    if (invrset[rset[t]] != t)
      sysenv_fatal(sys, kSrc, __LINE__, plain ? "end invrset" : "final invrset");
  for (int32_t t = 0; t < csze; ++t) {
    if (pos(cset[t]) != t) {
      sysenv_printf(sys, "\ncsze=%d", csze);
      sysenv_printf(sys, "\ninvcset t=%d", t);
      depri_printvec_i32(sys, "cset", csze, cset);
      sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    }
  }
  return b;
}

}  // namespace

int32_t blkord_components(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t rsze,
                          int32_t *rset, int32_t *invrset, int32_t csze, int32_t *cset,
                          int32_t *invcset, int32_t *rowcount, int32_t *colcount) {
  return components(sys, ncol, at, a, rsze, rset, invrset, csze, cset, invcset, rowcount, colcount,
                    false);
}

int32_t blkord_componentsplain(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a,
                               int32_t rsze, int32_t *rset, int32_t *invrset, int32_t csze,
                               int32_t *cset, int32_t *invcset, int32_t *rowcount,
                               int32_t *colcount) {
  return components(sys, ncol, at, a, rsze, rset, invrset, csze, cset, invcset, rowcount, colcount,
                    true);
}

// Works from the rows outward: each row without a partner expels the matched columns that touch
// it, and the rows they give up do the same. If two rows share the single column c, one row stays
// unmatched, c is expelled and the result is 0.
int32_t blkord_closedblock(sysenv *sys, int32_t ncol, const spmat *at, const spmat *a, int32_t t,
                           int32_t *rset, int32_t *invrset, int32_t n, int32_t *cset, int32_t *q,
                           int64_t supply, int32_t *work, int64_t msize, int32_t *label) {
  if (supply < 4 * static_cast<int64_t>(t) || msize < ncol)
    sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  // Returns before work or label is touched.
  if (t <= 0 || n <= 0) return 0;
  const int32_t k = blkord_maxtran(sys, a, t, rset, invrset, n, cset, q, supply, work);
  // in[s]: the pair at position s is still in the set; queue: rows that left it.
  int32_t *in = work, *queue = work + t;
  for (int32_t s = 0; s < t; ++s) in[s] = s < k ? 1 : 0;
  for (int32_t s = 0; s < k; ++s) label[cset[s]] = ncol - s;
  int32_t head = 0, tail = 0;
  for (int32_t s = k; s < t; ++s) queue[tail++] = s;
  while (head < tail) {
    const int32_t r = rset[queue[head++]], len = veclen(at, r);
    const int32_t *idx = vecidx(at, r);
    for (int32_t e = 0; e < len; ++e) {
      const int32_t j = idx[e];
      if (label[j] == 0) continue;
      const int32_t s = ncol - label[j];
      if (s < 0 || s >= k || cset[s] != j) sysenv_fatal(sys, kSrc, __LINE__, "invj error");
      if (!in[s]) continue;
      in[s] = 0;
      queue[tail++] = s;
    }
  }
  // label has to go back to zero for the next call; only these k entries were set.
  for (int32_t s = 0; s < k; ++s) label[cset[s]] = 0;
  // The pairs that stayed go to the front, row and column together.
  Sets sets{rset, invrset, cset, q};
  int32_t b = 0;
  // The pairs kept retain their relative order. in is read at s before any later swap could
  // matter, as b never exceeds s.
  for (int32_t s = 0; s < k; ++s) {
    if (!in[s]) continue;
    sets.swapcols(b, s);
    sets.swaprows(b, s);
    ++b;
  }
  // Leaves in and queue zeroed; the second half of the work area keeps what the transversal wrote
  // there.
  std::fill(work, work + 2 * static_cast<int64_t>(t), 0);
  return b;
}

// Counts the keys, then exchanges triples directly into their buckets, so no second copy is
// needed. The order within a bucket is not preserved. Keys outside 0 .. n-1 would index past size.
void blkord_bucketsort(int32_t m, int32_t n, double *value, int32_t *key, int32_t *companion,
                       int32_t *start, int32_t *size) {
  for (int32_t b = 0; b < n; ++b) size[b] = 0;
  for (int32_t i = 0; i < m; ++i) ++size[key[i]];
  auto starts = [&] {
    int32_t sum = 0;
    for (int32_t b = 0; b < n; ++b) {
      start[b] = sum;
      sum += size[b];
    }
  };
  starts();
  // Cycle placement with start[b] as bucket b's next free slot: a triple of
  // another bucket is exchanged into that bucket's next slot.
  int32_t end = 0;
  for (int32_t b = 0; b < n; ++b) {
    end += size[b];
    // Keys {1, 0, 1} give starts 0 and 1. Slot 0 holds key 1, so it is exchanged with slot 1,
    // which yields {0, 1, 1}, and the rest is already in place. Each exchange puts one triple in
    // its final bucket, so there are at most m.
    while (start[b] < end) {
      const int32_t i = start[b], kb = key[i];
      if (kb == b) {
        ++start[b];
        continue;
      }
      const int32_t j = start[kb]++;
      std::swap(value[i], value[j]);
      std::swap(key[i], key[j]);
      std::swap(companion[i], companion[j]);
    }
  }
  // The placement used start as cursors, so the bucket starts are computed anew.
  starts();
}

// Needs start <= end; equal bounds change nothing. {5, 6, 7} over 0 .. 2 becomes {6, 7, 5}.
void blkord_rotateleft(int32_t *a, int32_t start, int32_t end) {
  const int32_t first = a[start];
  for (int32_t i = start; i < end; ++i) a[i] = a[i + 1];
  a[end] = first;
}

void blkord_rotateright(int32_t *a, int32_t start, int32_t end) {
  const int32_t last = a[end];
  // Runs downward so that each value is copied before it is overwritten; {5, 6, 7} becomes {7, 5,
  // 6}.
  for (int32_t i = end; i > start; --i) a[i] = a[i - 1];
  a[start] = last;
}

void blkord_pairbuckets(int32_t npairs, const int32_t *pi, const int32_t *pj, const int32_t *label,
                        int32_t nlabels, int32_t *start, int32_t *order) {
  for (int32_t b = 0; b <= nlabels; ++b) start[b] = 0;
  // Counting one slot higher makes the running sum give starts directly: smaller labels 1, 0, 1
  // count as {0, 1, 2} and sum to {0, 1, 3}.
  for (int32_t k = 0; k < npairs; ++k) ++start[std::min(label[pi[k]], label[pj[k]]) + 1];
  for (int32_t b = 0; b < nlabels; ++b) start[b + 1] += start[b];
  // start[b] runs as bucket b's cursor, then is moved back by one bucket.
  for (int32_t k = 0; k < npairs; ++k) order[start[std::min(label[pi[k]], label[pj[k]])]++] = k;
  // After placement each cursor stands at the start of the next bucket, so {1, 3, 3} shifts back
  // to {0, 1, 3}. Pairs within a bucket keep increasing k.
  for (int32_t b = nlabels; b > 0; --b) start[b] = start[b - 1];
  start[0] = 0;
}

// Lists are filled from the neighbour's side, which is why the pattern must be symmetric. For the
// path 0-1-2 without labels and notlarger 0, node 0 gets {1}, node 1 gets {2} and node 2 nothing,
// with starts {0, 1, 2, 2}. Neighbours with equal labels appear in each other's lists.
void blkord_trilists(int32_t n, const int64_t *liststart, const int32_t *count, const int32_t *adj,
                     const int32_t *label, int32_t notlarger, int64_t *outstart, int32_t *outadj) {
  auto key = [&](int32_t v) { return label ? label[v] : v; };
  // v goes into u's list when it is not smaller (notlarger: not larger) than u.
  auto keep = [&](int32_t u, int32_t v) { return notlarger ? key(v) <= key(u) : key(v) >= key(u); };
  for (int32_t u = 0; u <= n; ++u) outstart[u] = 0;
  for (int32_t v = 0; v < n; ++v)
    for (int64_t s = liststart[v]; s < liststart[v] + count[v]; ++s)
      if (keep(adj[s], v)) ++outstart[adj[s] + 1];
  for (int32_t u = 0; u < n; ++u) outstart[u + 1] += outstart[u];
  // Counting sort by neighbour: each list comes out in increasing order.
  for (int32_t v = 0; v < n; ++v)
    for (int64_t s = liststart[v]; s < liststart[v] + count[v]; ++s)
      if (keep(adj[s], v)) outadj[outstart[adj[s]]++] = v;
  // Undoes the cursor movement: each entry has advanced to where the next list begins. Running
  // from the top down keeps the values still to be copied.
  for (int32_t u = n; u > 0; --u) outstart[u] = outstart[u - 1];
  outstart[0] = 0;
}
