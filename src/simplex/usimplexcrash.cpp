// Crash stages: triangular selection and maximum transversal.
#include "simplex/usimplexcrash.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "misc/prque.h"
#include "simplex/simplex.h"

// Pairs candidate columns with pivot rows in two ways and leaves the pairs at the front of cand
// and rowperm, returning their number. usimplex_crashtriang peels off columns with a single active
// row, fed by Supply, and deletes rows when it gets stuck, which makes the chosen part triangular
// in the rows that were not deleted. usimplex_crashmatch only looks at the nonzero pattern:
// transversal finds a maximum matching by augmenting paths, and the pairs are then packed. Both
// need rowpos to be the inverse of rowperm on entry and keep it so through swaprows.
static const char *const kSrc = "src/simplex/usimplexcrash";

namespace {

void swaprows(int32_t *rowperm, int32_t *rowpos, int32_t p, int32_t q) {
  if (p == q) return;
  std::swap(rowperm[p], rowperm[q]);
  rowpos[rowperm[p]] = p;
  rowpos[rowperm[q]] = q;
}

// Singletons come from a stack or, with weights, from a bucket queue.
struct Supply {
  int32_t *stack;
  int32_t top = 0;
  prque *q = nullptr;
  const int32_t *rowweight, *colweight;
  int32_t maxp;

  // The queue priority is the sum of both weights, formed in 64 bits so that it cannot overflow
  // and then clamped to the bucket range 0 to maxp. The stack needs no bound check: counts only
  // fall, so a column reaches 1 at most once and is pushed at most once.
  void add(int32_t j, int32_t row) {
    if (!q) {
      stack[top++] = j;
      return;
    }
    int64_t p = static_cast<int64_t>(colweight[j]) + rowweight[row];
    p = std::min<int64_t>(std::max<int64_t>(p, 0), maxp);
    prque_remove(q, j);
    prque_insert(q, j, static_cast<int32_t>(p));
  }
  bool take(int32_t *j) {
    if (!q) {
      if (top == 0) return false;
      *j = stack[--top];
      return true;
    }
    int32_t p;
    if (!prque_first(q) || !prque_get(q, j, &p)) return false;
    prque_remove(q, *j);
    return true;
  }
};

}  // namespace

int32_t usimplex_crashtriang(sysenv *sys, simplex_info *info, const spmat *A, const spmat *At,
                             int32_t m, int32_t n, double abstol, int32_t nfree,
                             int32_t *rowperm, int32_t *rowpos, int32_t ncand, int32_t *cand,
                             const int32_t *rowweight, const int32_t *colweight,
                             int64_t iworksize, int32_t *iwork) {
  const int32_t mx = std::max(m, n);
  // For m = 3 and n = 5 this asks for 35 entries. The stack and the three count and position
  // arrays take 18, and the row sort needs at most 2m + n + 1 = 12 of the remaining 17.
  sysenv_checkspace(sys, kSrc, __LINE__,
                    3 * (static_cast<uint64_t>(m) + n) + 2 * static_cast<uint64_t>(mx) + 1,
                    static_cast<uint64_t>(iworksize));
  sysenv_assert(sys, kSrc, __LINE__, (rowweight == nullptr) == (colweight == nullptr));
  int32_t *stack = iwork, *rowcount = stack + mx, *colcount = rowcount + m,
          *colpos = colcount + n, *rest = colpos + n;
  Supply sup{stack, 0, nullptr, rowweight, colweight, mx};
  if (rowweight) {
    sup.q = prque_create(sys, mx, mx);
    if (!sup.q) {
      info->resp = SIMPLEX_NOMEM;
      return 0;
    }
  }
  std::fill(rowcount, rowcount + m, 0);
  std::fill(colcount, colcount + n, 0);
  // Position ncand marks a column that is no candidate; lose() relies on it to skip such columns.
  std::fill(colpos, colpos + n, ncand);
  for (int32_t s = 0; s < ncand; ++s) {
    const int32_t j = cand[s];
    colpos[j] = s;
    int32_t first = -1;
    for (int64_t t = A->ptrb[j]; t < A->ptre[j]; ++t) {
      const int32_t i = A->sub[t];
      if (rowpos[i] >= nfree) continue;
      rowcount[i]++;
      colcount[j]++;
      if (first < 0) first = i;
    }
    if (colcount[j] == 1) sup.add(j, first);
  }
  // Rows by increasing count; among equal counts the later row first.
  {
    int32_t maxc = 0;
    for (int32_t p = 0; p < nfree; ++p) maxc = std::max(maxc, rowcount[rowperm[p]]);
    // Counting sort with one linked list per count. Pushing at the head reverses ties: counts 2,
    // 1, 2, 1 at positions 0 to 3 give the order 3, 1, 2, 0.
    int32_t *order = rest, *head = rest + nfree, *next = head + maxc + 1;
    std::fill(head, head + maxc + 1, -1);
    for (int32_t p = 0; p < nfree; ++p) {
      const int32_t c = rowcount[rowperm[p]];
      next[p] = head[c];
      head[c] = p;
    }
    int32_t k = 0;
    for (int32_t c = 0; c <= maxc; ++c)
      for (int32_t p = head[c]; p >= 0; p = next[p]) order[k++] = rowperm[p];
    for (int32_t p = 0; p < nfree; ++p) {
      rowperm[p] = order[p];
      rowpos[order[p]] = p;
    }
  }
  // Positions below count2 hold pivot rows, count2 to R - 1 the active rows, and R to nfree - 1
  // the deleted ones. For an unselected candidate that was not dropped, colcount is its number of
  // entries in active rows.
  int32_t count2 = 0, R = nfree;
  // Takes a row out of the counts of the unselected candidates. A column that becomes a singleton
  // here is weighted with the row just lost, not with the one it has left.
  auto lose = [&](int32_t row) {
    for (int64_t t = At->ptrb[row]; t < At->ptre[row]; ++t) {
      const int32_t c = At->sub[t];
      if (colpos[c] < count2 || colpos[c] >= ncand) continue;
      if (--colcount[c] == 1) sup.add(c, row);
    }
  };
  for (;;) {
    int32_t j;
    while (sup.take(&j)) {
      // A waiting column may have lost its last active row to another pivot since it was added.
      if (colcount[j] != 1) continue;
      int32_t piv = -1;
      double a = 0.0;
      for (int64_t t = A->ptrb[j]; t < A->ptre[j] && piv < 0; ++t) {
        const int32_t p = rowpos[A->sub[t]];
        if (p >= count2 && p < R) piv = A->sub[t], a = A->val[t];
      }
      if (piv < 0) sysenv_fatal(sys, kSrc, __LINE__, "No pivot element found. pivj: %d\n", j);
      // The row stays active for other columns. With its count at 0 the column can only go
      // negative, so it never reaches 1 and is not supplied again.
      if (std::fabs(a) < abstol) {
        colcount[j] = 0;  // dropped: stays unselected
        continue;
      }
      colcount[j] = 0;
      for (int64_t t = A->ptrb[j]; t < A->ptre[j]; ++t)
        if (rowpos[A->sub[t]] < R) rowcount[A->sub[t]]--;
      swaprows(rowperm, rowpos, rowpos[piv], count2);
      const int32_t q = colpos[j];
      std::swap(cand[q], cand[count2]);
      colpos[cand[q]] = q;
      colpos[cand[count2]] = count2;
      ++count2;
      // Runs after count2 has grown, so the column just selected is already excluded from the
      // update.
      lose(piv);
    }
    // No singleton left: delete the densest active row. Rows below count2
    // hold pivots and are never deleted.
    bool found = false;
    // Two candidates that both have entries in rows 0 and 1 offer no singleton. Deleting one row
    // makes both singletons; the first taken gets the other row, the second drops to count 0 and
    // is skipped, and the result is 1.
    while (R > count2 && !found) {
      --R;
      const int32_t before = sup.q ? sup.q->count : sup.top;
      lose(rowperm[R]);
      found = (sup.q ? sup.q->count : sup.top) > before;
    }
    if (!found) break;
  }
  if (sup.q) prque_destroy(&sup.q);
  return count2;
}

namespace {

// The transversal search over row indices; Full: every row of A is inside,
// so that no position test is needed per entry.
template <bool Full>
int32_t transversal(sysenv *sys, const spmat *A, int32_t m, int32_t nrows, const int32_t *rowpos,
                    int32_t ncols, const int32_t *cand, int32_t *iwork) {
  int32_t *rowmatch = iwork;               // [m] candidate position of each row, -1
  int32_t *visited = rowmatch + m;         // [m] search stamp
  int32_t *pathcol = visited + m;          // [nrows + 1]
  int32_t *pathscan = pathcol + nrows + 1; // [nrows + 1]
  int32_t *look = pathscan + nrows + 1;    // [ncols] look-ahead offset
  std::fill(rowmatch, rowmatch + m, -1);
  // Stamps hold the number of the column that started the search, so a new search needs no
  // clearing.
  std::fill(visited, visited + m, -1);
  std::fill(look, look + ncols, 0);
  const int32_t *sub = A->sub;
  const int64_t *pb = A->ptrb, *pe = A->ptre;
  auto inside = [&](int32_t i) { return Full || rowpos[i] < nrows; };
  // A free row of the candidate at position col past its look-ahead, or -1.
  auto lookahead = [&](int32_t col) {
    const int32_t *rows = sub + pb[cand[col]];
    const int32_t l = static_cast<int32_t>(pe[cand[col]] - pb[cand[col]]);
    // The offset only moves forward. A matched row may change its column but never becomes free
    // again, so entries already passed need no second look, and all look-aheads together scan each
    // entry at most once.
    int32_t t = look[col], found = -1;
    while (t < l) {
      const int32_t i = rows[t++];
      if (inside(i) && rowmatch[i] < 0) {
        found = i;
        break;
      }
    }
    look[col] = t;
    return found;
  };
  int32_t k = 0;
  for (int32_t c = 0; c < ncols && k < nrows; ++c) {
    // Look ahead in column c for a free row first.
    const int32_t first = lookahead(c);
    if (first >= 0) {
      rowmatch[first] = c;
      ++k;
      continue;
    }
    // Depth-first search for an augmenting path from column c.
    int32_t depth = 0;
    pathcol[0] = c;
    pathscan[0] = 0;
    int32_t freerow = -1;
    while (depth >= 0) {
      const int32_t col = pathcol[depth];
      const int32_t *rows = sub + pb[cand[col]];
      const int32_t l = static_cast<int32_t>(pe[cand[col]] - pb[cand[col]]);
      // At depth 0 the look-ahead has just failed, hence the test for deeper columns only.
      if (depth > 0 && (freerow = lookahead(col)) >= 0) break;
      bool descended = false;
      int32_t t = pathscan[depth];
      while (t < l) {
        const int32_t i = rows[t++];
        if (visited[i] == c || rowmatch[i] < 0 || !inside(i)) continue;
        visited[i] = c;
        // Each descent passes through a different matched row, and fewer than nrows rows are
        // matched here, so the path fits its arrays.
        sysenv_assert(sys, kSrc, __LINE__, depth + 1 <= nrows);
        pathscan[depth] = t;
        pathcol[++depth] = rowmatch[i];
        pathscan[depth] = 0;
        descended = true;
        break;
      }
      if (!descended) --depth;
    }
    if (freerow < 0) continue;
    // Shift the assignments along the path: the column at depth d took the
    // row it was reached through from the column above it.
    int32_t row = freerow;
    for (int32_t d = depth; d >= 0; --d) {
      const int32_t col = pathcol[d];
      // pathscan was saved one past the row used for the descent, hence the - 1. If candidate 0
      // has rows 0 and 1 and holds row 0, and candidate 1 has only row 0, the path ends at free
      // row 1: candidate 0 moves to row 1 and candidate 1 gets row 0.
      const int32_t through = d > 0 ? sub[pb[cand[pathcol[d - 1]]] + pathscan[d - 1] - 1] : -1;
      rowmatch[row] = col;
      row = through;
    }
    ++k;
  }
  return k;
}

}  // namespace

int32_t usimplex_crashmatch(sysenv *sys, const spmat *A, int32_t nrows, int32_t *rowperm,
                            int32_t *rowpos, int32_t ncols, int32_t *cand, int64_t iworksize,
                            int32_t *iwork) {
  const int32_t m = spmat_getvlen(A);
  sysenv_checkspace(sys, kSrc, __LINE__,
                    2 * static_cast<uint64_t>(m) + ncols + 2 * static_cast<uint64_t>(nrows) + 2,
                    static_cast<uint64_t>(iworksize));
  const int32_t k = nrows == m ? transversal<true>(sys, A, m, nrows, rowpos, ncols, cand, iwork)
                               : transversal<false>(sys, A, m, nrows, rowpos, ncols, cand, iwork);
  // Lay the pairs out at the front, matched candidates in their order.
  const int32_t *rowmatch = iwork;
  // Overwrites the search arrays, which are no longer needed; rowmatch in the first m entries
  // stays intact.
  int32_t *colrow = iwork + m;  // the row of each candidate or -1
  std::fill(colrow, colrow + ncols, -1);
  for (int32_t i = 0; i < m; ++i)
    if (rowmatch[i] >= 0) colrow[rowmatch[i]] = i;
  int32_t q = 0;
  // Since q never passes t, matched candidates keep their order while unmatched ones move back.
  // Rows 4 and 2 for candidates 1 and 2, with candidate 0 unmatched, give the candidate order 1,
  // 2, 0 and rows 4, 2 at positions 0 and 1.
  for (int32_t t = 0; t < ncols; ++t) {
    if (colrow[t] < 0) continue;
    std::swap(cand[q], cand[t]);
    std::swap(colrow[q], colrow[t]);
    swaprows(rowperm, rowpos, rowpos[colrow[q]], q);
    ++q;
  }
  return k;
}
