// Row-wise copy of the nonbasic columns and the pivot row.
#include "simplex/psimplexrow.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/psimplexrow";

namespace {

constexpr int32_t kTimerPivotRow = 7;
constexpr int32_t kTimerRowCopy = 21;

// f(k0), ..., f(K-1), then f(0), ..., f(k0-1): a walk round a list that
// starts at k0, without a division per step.
template <class F>
void cyclic(int32_t K, int32_t k0, F f) {
  for (int32_t k = k0; k < K; ++k) f(k);
  for (int32_t k = 0; k < k0; ++k) f(k);
}

// A value that must be listed: nonzero or not a number (NaN != 0 holds).
bool listable(double e) { return e != 0.0; }

// Whether every column of A lists its rows in ascending order.
bool sortedcols(const spmat *A) {
  for (int32_t j = 0; j < A->nvec; ++j)
    for (int64_t p = A->ptrb[j] + 1; p < A->ptre[j]; ++p)
      if (A->sub[p] < A->sub[p - 1]) return false;
  return true;
}

// Lays out the first setsize members of setlist row by row.
void setrowsbuild(int32_t m, const spmat *A, int32_t setsize, const int32_t *setlist,
                  psimplex_setrows *rows) {
  int64_t *const ptr = rows->ptr;
  std::fill(ptr, ptr + m + 1, 0);
  for (int32_t k = 0; k < setsize; ++k) {
    const int32_t j = setlist[k];
    for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p) ++ptr[A->sub[p] + 1];
  }
  for (int32_t i = 0; i < m; ++i) ptr[i + 1] += ptr[i];
  // ptr[i] runs through row i's places, then stands at row i + 1's start:
  // shifted back down at the end.
  for (int32_t k = 0; k < setsize; ++k) {
    const int32_t j = setlist[k];
    for (int64_t p = A->ptrb[j]; p < A->ptre[j]; ++p) {
      const int64_t e = ptr[A->sub[p]]++;
      rows->sub[e] = j;
      rows->val[e] = A->val[p];
    }
  }
  for (int32_t i = m; i > 0; --i) ptr[i] = ptr[i - 1];
  ptr[0] = 0;
  rows->built = true;
}

// Whether summing over the count rows of v (dense: over all m) beats a
// product per member, with the pass over the set that the row sums need
// (about 7 a member); the rows are laid out when they are to be used. The
// rows' entries are taken as spread evenly.
bool setrowswin(int32_t m, const spmat *A, int32_t setsize, const int32_t *setlist,
                psimplex_setrows *rows, int32_t count, bool dense) {
  if (setsize <= 0 || !rows || rows->sorted == 0) return false;
  if (rows->nnz < 0) {
    int64_t nnz = 0;
    for (int32_t k = 0; k < setsize; ++k) nnz += A->ptre[setlist[k]] - A->ptrb[setlist[k]];
    rows->nnz = nnz;
  }
  const double nnz = static_cast<double>(rows->nnz), f = static_cast<double>(count) / m;
  const double scan = dense ? 3.0 * m : 12.0 * count * std::log2(count + 2.0);
  const double gain = setsize * (10.0 + 5.5 * nnz / setsize) -
                      (7.0 * setsize + scan + 8.0 * count + 7.0 * f * nnz);
  if (gain <= 0.0) return false;
  if (!rows->built) {
    // Laid out once the gains of the calls since the set changed would have
    // paid for it: a set rebuilt before it is much used keeps the products.
    rows->gains += gain;
    if (rows->gains < 12.0 * nnz + 2.0 * m + setsize) return false;
    if (rows->sorted < 0) rows->sorted = sortedcols(A) ? 1 : 0;
    if (rows->sorted == 0) return false;
    setrowsbuild(m, A, setsize, setlist, rows);
  }
  return true;
}

// out[j] += a_j'v for the members, row by row in ascending order: over all
// m rows when dense, else over the count listed in idx, sorted.
void setrowsadd(int32_t m, const psimplex_setrows *rows, int32_t count, const double *v,
                const int32_t *idx, bool dense, double *out) {
  const int64_t *const rp = rows->ptr;
  const int32_t *const rs = rows->sub;
  const double *const rv = rows->val;
  // Two entries a step (an odd one first). A member takes at most one
  // entry of a row unless its column repeats the row; then the second add
  // reads the first's store, as in the column's order.
  auto addrow = [&](int32_t i) {
    const double r = v[i];
    if (r == 0.0) return;
    int64_t p = rp[i];
    const int64_t pe = rp[i + 1];
    if ((pe - p) & 1) out[rs[p]] += rv[p] * r, ++p;
    for (; p < pe; p += 2) {
      out[rs[p]] += rv[p] * r;
      out[rs[p + 1]] += rv[p + 1] * r;
    }
  };
  if (dense) {
    for (int32_t i = 0; i < m; ++i) addrow(i);
  } else {
    int32_t *const order = rows->order;
    std::copy(idx, idx + count, order);
    std::sort(order, order + count);
    for (int32_t t = 0; t < count; ++t) addrow(order[t]);
  }
}

}  // namespace

void psimplex_rowcopy(sysenv *sys, simplex_info *info, const simplex_param *param, int32_t m,
                      int32_t n, const spmat *A, spmat *At, int64_t *rowcopynnz,
                      const int32_t *skx, int32_t listmode, int32_t listcount,
                      const int32_t *list) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  *rowcopynnz = 0;
  workcount_init(&info->colwork);
  for (int32_t i = 0; i < m; ++i) {
    sysenv_assert(sys, kSrc, __LINE__, At->ptrb[i] <= At->poolsize);
    At->ptre[i] = At->ptrb[i];
  }
  const bool fromlist = listmode && listcount > 0;
  const int32_t K = fromlist ? listcount : n;
  if (K > 0) {
    const double r1 = usimplex_rand(&info->randstate);
    const double r2 = usimplex_rand(&info->randstate);
    const int32_t k0 = std::max(0, std::min(static_cast<int32_t>(K * r1), K - 1));
    // The count and the arrays in locals: the stores into the rows would
    // otherwise make every step reload them.
    int64_t nnz = 0;
    const int64_t *const ab = A->ptrb, *const ae = A->ptre;
    const int32_t *const asub = A->sub;
    const double *const aval = A->val;
    int64_t *const te = At->ptre;
    int32_t *const tsub = At->sub;
    double *const tval = At->val;
    auto copy = [&](int32_t k) {
      const int32_t j = fromlist ? list[k] : k;
      if (skx[j] == SIMPLEX_SK_BS || skx[j] == SIMPLEX_SK_FX) return;
      const int64_t pb = ab[j], pe = ae[j];
      nnz += pe - pb;
      for (int64_t p = pb; p < pe; ++p) {
        const int64_t e = te[asub[p]]++;
        tsub[e] = j;
        tval[e] = aval[p];
      }
    };
    if (r2 < 0.5) {
      cyclic(K, k0, copy);
    } else {
      for (int32_t k = k0; k >= 0; --k) copy(k);
      for (int32_t k = K - 1; k > k0; --k) copy(k);
    }
    *rowcopynnz = nnz;
  }
  usimplex_timerstart(sys, param, info, info->curkind, kTimerRowCopy, &t0);
}

void psimplex_pivotrow(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                       const spmat *A, const spmat *At, int32_t rhocount, const double *rhoval,
                       const int32_t *rhoidx, int32_t *rowcount, double *rowvals,
                       int32_t *rowidx, int32_t *rowmarks, int32_t extracount,
                       const int32_t *extralist, int32_t restricted, int32_t setsize,
                       const int32_t *setlist, const int32_t *setflags,
                       psimplex_setrows *setrows) {
  double t0 = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &t0);
  const int32_t kind = info->curkind;
  // The count and the arrays in locals: the stores into the row would
  // otherwise make every step reload them.
  // (The count pointer-wide: it indexes every step.)
  int64_t cnt = 0;
  int32_t *const marks = rowmarks, *const idx = rowidx;
  double *const vals = rowvals;
  const int64_t *const ab = A->ptrb, *const ae = A->ptre;
  const int32_t *const asub = A->sub;
  const double *const aval = A->val;
  auto put = [&](int32_t j) {
    if (!marks[j]) marks[j] = 1, idx[cnt++] = j;
  };
  if (restricted && (setsize < extracount || rhocount > 0.3 * m)) {
    // Row by row when that looks cheaper than a product per member.
    const bool dense = 8 * static_cast<int64_t>(rhocount) >= m;
    if (setrowswin(m, A, setsize, setlist, setrows, rhocount, dense)) {
      const int32_t k0 = std::min(static_cast<int32_t>(setsize * usimplex_rand(&info->randstate)),
                                  setsize - 1);
      setrowsadd(m, setrows, rhocount, rhoval, rhoidx, dense, vals);
      // Without branches: whether a member makes the row is hard to
      // predict. idx has room for every member; marks are clear.
      cyclic(setsize, k0, [&](int32_t k) {
        const int32_t j = setlist[k];
        const int32_t in = listable(vals[j]);
        idx[cnt] = j;
        marks[j] = in;
        cnt += in;
      });
    } else if (setsize > 0) {
      const int32_t k0 = std::min(static_cast<int32_t>(setsize * usimplex_rand(&info->randstate)),
                                  setsize - 1);
      // Each member once, into a clear row: no mark to test, and the
      // values off the list stay zero.
      cyclic(setsize, k0, [&](int32_t k) {
        const int32_t j = setlist[k];
        const double e = psimplex_coldot(ab[j], ae[j], asub, aval, rhoval);
        if (listable(e)) vals[j] = e, marks[j] = 1, idx[cnt++] = j;
      });
    }
    *rowcount = static_cast<int32_t>(cnt);
    usimplex_timerstart(sys, param, info, kind, kTimerPivotRow, &t0);
    return;
  }
  const int64_t *const tb = At->ptrb, *const te = At->ptre;
  const int32_t *const tsub = At->sub;
  const double *const tval = At->val;
  if (rhocount == 1) {
    const int32_t i = rhoidx[0];
    const double r = rhoval[i];
    for (int64_t p = tb[i]; p < te[i]; ++p) {
      const int32_t j = tsub[p];
      vals[j] = tval[p] * r;
      put(j);
    }
  } else if (rhocount > 0) {
    const int32_t k0 = std::min(static_cast<int32_t>(rhocount * usimplex_rand(&info->randstate)),
                                rhocount - 1);
    cyclic(rhocount, k0, [&](int32_t k) {
      const int32_t i = rhoidx[k];
      const double r = rhoval[i];
      for (int64_t p = tb[i], pe = te[i]; p < pe; ++p) {
        const int32_t j = tsub[p];
        // The row is clear on entry: a new entry starts from its zero.
        if (!marks[j]) marks[j] = 1, idx[cnt++] = j;
        vals[j] += tval[p] * r;
      }
    });
  }
  uint64_t work = 0;
  if (extracount > 0) {
    const int32_t k0 = std::min(
        static_cast<int32_t>(extracount * usimplex_rand(&info->randstate)), extracount - 1);
    cyclic(extracount, k0, [&](int32_t k) {
      const int32_t j = extralist[k];
      if (restricted && !setflags[j]) return;
      work += static_cast<uint64_t>(ae[j] - ab[j]);
      const double e = psimplex_coldot(ab[j], ae[j], asub, aval, rhoval);
      if (listable(e)) {
        vals[j] = e;
        put(j);
      }
    });
  }
  *rowcount = static_cast<int32_t>(cnt);
  workcount_addu64(&info->colwork, work);
  usimplex_timerstart(sys, param, info, kind, kTimerPivotRow, &t0);
}
