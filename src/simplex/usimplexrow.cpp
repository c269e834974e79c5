// Lazy row-wise copy of the nonbasic columns.
#include "simplex/usimplexrow.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"

// Keeps the row copy and the extra-column list in step with one basis change. The entering column
// is handled first, then the leaving one, and in both cases a column already listed is simply
// unlisted, because its change of status has made rows and status agree again. Only an unlisted
// entering column can cause work in the rows themselves.
static const char *const kSrc = "src/simplex/usimplexrow";

namespace {

constexpr int32_t kTimerRowCopy = 21;  // "Building acolt"

// Constant time: the last entry fills the hole. Unlisting 4 from {4, 7, 9} gives {9, 7} with
// marks[9] = 1. j must be listed, and its mark is cleared last because j may itself be the last
// entry.
void unlist(int32_t *count, int32_t *list, int32_t *marks, int32_t j) {
  const int32_t p = marks[j] - 1;
  const int32_t last = list[--*count];
  list[p] = last;
  marks[last] = p + 1;
  marks[j] = 0;
}

void enlist(int32_t *count, int32_t *list, int32_t *marks, int32_t j) {
  list[*count] = j;
  marks[j] = ++*count;
}

int64_t activelen(const spmat *At, const int32_t *rowlen, int32_t r) {
  return rowlen ? rowlen[r] : At->ptre[r] - At->ptrb[r];
}

// Takes column j out of the active part of each of its rows.
void removecolumn(sysenv *sys, const spmat *A, spmat *At, int32_t *rowlen, int32_t j) {
  for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) {
    const int32_t r = A->sub[s];
    const int64_t b = At->ptrb[r], e = b + activelen(At, rowlen, r);
    int64_t p = b;
    while (p < e && At->sub[p] != j) ++p;
    // An unlisted nonbasic column is active in each of its rows, so a miss means that list and
    // rows have drifted apart.
    sysenv_assert(sys, kSrc, __LINE__, p < e);
    std::swap(At->sub[p], At->sub[e - 1]);
    std::swap(At->val[p], At->val[e - 1]);
    if (rowlen)
      rowlen[r]--;
    else
      At->ptre[r]--;
  }
}

}  // namespace

void usimplex_rowcopyupdate(sysenv *sys, const simplex_param *param, simplex_info *info,
                            int32_t m, int32_t n, const int32_t *skx, const spmat *A, spmat *At,
                            int64_t nnz, int32_t *rowlen, int32_t *extracount,
                            int32_t *extralist, int32_t *extramarks, int32_t entering,
                            int32_t leaving) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (entering >= m && entering < m + n) {
    const int32_t j = entering - m;
    if (extramarks[j]) {
      unlist(extracount, extralist, extramarks, j);
    } else {
      // Upper bound on the entries removecolumn would search.
      int64_t work = 0;
      for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) work += activelen(At, rowlen, A->sub[s]);
      const int64_t limit = std::max<int64_t>((2 * nnz + 2 * static_cast<int64_t>(m) + n) / 50, 100);
      if (work > limit)
        enlist(extracount, extralist, extramarks, j);
      else
        removecolumn(sys, A, At, rowlen, j);
    }
  }
  // skx must already hold the leaving column's new status. A fixed one stays out of the rows and
  // needs no correction.
  if (leaving >= m && leaving < m + n && skx[leaving - m] != SIMPLEX_SK_FX) {
    const int32_t j = leaving - m;
    if (extramarks[j])
      unlist(extracount, extralist, extramarks, j);
    else
      enlist(extracount, extralist, extramarks, j);
  }
  usimplex_timerstart(sys, param, info, info->curkind, kTimerRowCopy, &start);
}
