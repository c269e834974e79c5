/*
 * Double-precision kernels for sparse vectors and compressed matrices, reached through the table
 * of function pointers that sparseblas_fill writes. The vector kernels address a full-length array
 * through an index list, and the matrix-vector products are built from them: a dot product per
 * line when the output runs along the lines, a scattered update otherwise. For the threaded
 * product, csrpart first cuts the rows into chunks of similar entry count, pcsrmv then runs on
 * that handle any number of times, and csrpartfree releases it. The handle keeps pointers to the
 * caller's pattern arrays, so these must outlive it, while the values are passed anew to each
 * product.
 */
#include "math/sparseblas.h"

#include <cblas.h>

#include <cmath>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/math/sparseblas";

namespace {

template <typename I>
void axpyi(I n, double a, const double *x, const I *idx, double *y) {
  // With a zero factor x is not read, so an infinity or NaN in it does not reach y.
  if (n < 1 || a == 0.0) return;
  if (a == 1.0) {
    for (I k = 0; k < n; ++k) y[idx[k]] += x[k];
  } else if (a == -1.0) {
    for (I k = 0; k < n; ++k) y[idx[k]] -= x[k];
  } else {
    for (I k = 0; k < n; ++k) y[idx[k]] += a * x[k];
  }
}

// x is packed and y is full length, whereas dotsel looks up both operands through the index list.
template <typename I>
double doti(I n, const double *x, const I *idx, const double *y) {
  double s = 0.0;
  for (I k = 0; k < n; ++k) s += x[k] * y[idx[k]];
  return s;
}

double dotsel(int32_t n, const double *x, const double *y, const int32_t *idx) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += x[idx[k]] * y[idx[k]];
  return s;
}

double amaxi(int32_t n, const double *x, const int32_t *idx) {
  double v = 0.0;
  // fmax returns the other argument when one is NaN, so NaN entries are passed over. An empty list
  // gives 0.
  for (int32_t k = 0; k < n; ++k) v = std::fmax(v, std::fabs(x[idx[k]]));
  return v;
}

double asumi(int32_t n, const double *x, const int32_t *idx) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += std::fabs(x[idx[k]]);
  return s;
}

template <typename I>
double sumsqi(I n, const double *x, const I *idx) {
  double s = 0.0;
  for (I k = 0; k < n; ++k) s += x[idx[k]] * x[idx[k]];
  return s;
}

template <typename I>
double nrm2i(I n, const double *x, const I *idx) {
  return std::sqrt(sumsqi<I>(n, x, idx));
}

template <typename I>
void gthr(I n, const double *x, double *y, const I *idx) {
  for (I k = 0; k < n; ++k) y[k] = x[idx[k]];
}

// Gathers and clears in one pass, so a repeated index yields its value only the first time: idx
// {2, 2} gives y = {x[2], 0}.
void gthrz(int32_t n, double *x, double *y, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) {
    y[k] = x[idx[k]];
    x[idx[k]] = 0.0;
  }
}

void scali(int32_t n, double a, double *x, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) x[idx[k]] *= a;
}

// Assigns rather than adds, so with a repeated index the last entry wins.
void sctr(int32_t n, const double *x, const int32_t *idx, double *y) {
  for (int32_t k = 0; k < n; ++k) y[idx[k]] = x[k];
}

void zeroi(int32_t n, double *x, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) x[idx[k]] = 0.0;
}

// Packs n selected lines of A into B. Mode 0 copies whole contiguous lines of length l and ignores
// c; any other mode picks the n indexed entries out of each of c lines and ignores l.
void gesel(mathenv *env, int32_t l, int32_t c, int32_t mode, int32_t n, const int32_t *idx,
           int32_t trans, const double *A, int32_t lda, double *B, int32_t ldb) {
  sysenv_assert(env->sys, kSrc, __LINE__, trans != MATHENV_TRANS);
  if (mode != 0) {
    for (int64_t j = 0; j < c; ++j) gthr<int32_t>(n, A + j * lda, B + j * ldb, idx);
    return;
  }
  if (n < 1 || l < 1) return;
  for (int64_t i = 0; i < n; ++i)
    std::memcpy(B + i * ldb, A + static_cast<int64_t>(idx[i]) * lda,
                static_cast<size_t>(l) * sizeof(double));
}

// Counting-sort transpose of q lines into p lines. Input lines are visited in increasing order, so
// the indices within each output line increase too, even if the input lines are unsorted.
void csrtrans(mathenv *, int32_t p, int32_t q, const int32_t *counts, const int64_t *starts,
              const int32_t *indices, const double *values, int32_t *colcounts,
              int64_t *colstarts, int32_t *rowindices, double *colvalues) {
  for (int32_t j = 0; j < p; ++j) colcounts[j] = 0;
  for (int32_t i = 0; i < q; ++i)
    for (int64_t e = starts[i]; e < starts[i] + counts[i]; ++e) ++colcounts[indices[e]];
  int64_t sum = 0;
  // Turns counts into start offsets: counts 2, 0, 3 give starts 0, 2, 2. The counts are reset
  // because the next pass uses them as fill cursors, and they end up at their full values again.
  for (int32_t j = 0; j < p; ++j) {
    colstarts[j] = sum;
    sum += colcounts[j];
    colcounts[j] = 0;
  }
  for (int32_t i = 0; i < q; ++i)
    for (int64_t e = starts[i]; e < starts[i] + counts[i]; ++e) {
      const int32_t j = indices[e];
      const int64_t pos = colstarts[j] + colcounts[j]++;
      rowindices[pos] = i;
      colvalues[pos] = values[e];
    }
}

// y := b y over n entries: zeros for b = 0 (y not read), negation for -1.
void scaleout(int64_t n, double b, double *y) {
  if (b == 0.0) {
    if (n > 0) std::memset(y, 0, static_cast<size_t>(n) * sizeof(double));
  } else if (b == -1.0) {
    for (int64_t i = 0; i < n; ++i) y[i] = -y[i];
  } else {
    for (int64_t i = 0; i < n; ++i) y[i] *= b;
  }
}

double linedot(const int32_t *indices, const double *values, int64_t start, int32_t count,
               const double *x) {
  double s = 0.0;
  for (int64_t e = start; e < start + count; ++e) s += values[e] * x[indices[e]];
  return s;
}

// Row-major storage without transposition and column-major with it both give one dot product per
// line; the other two cases scatter each line into y.
void csrmv(mathenv *, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
           const int32_t *counts, const int64_t *starts, const int32_t *indices,
           const double *values, const double *x, double b, double *y) {
  const bool row = order == MATHENV_ROWMAJOR, tr = trans == MATHENV_TRANS;
  const int32_t lines = row ? m : n;
  if (row != tr) {
    // One output entry per line.
    for (int32_t i = 0; i < lines; ++i) {
      const double s = linedot(indices, values, starts[i], counts[i], x);
      // y[i] is not read when b is 0, so y may then be uninitialised.
      y[i] = b != 0.0 ? a * s + b * y[i] : a * s;
    }
    return;
  }
  const int32_t outlen = row ? n : m;
  if (outlen < 1) return;
  // Must come before the loop, since several lines can add to the same output entry and b may be
  // applied only once.
  scaleout(outlen, b, y);
  for (int32_t i = 0; i < lines; ++i)
    if (counts[i] > 0)
      axpyi<int32_t>(counts[i], a * x[i], values + starts[i], indices + starts[i], y);
}

int32_t csrpart(mathenv *env, cottont *pool, int32_t nthreads, int32_t order, int32_t m,
                int32_t n, const int32_t *counts, const int64_t *starts, const int32_t *indices,
                mathenv_csrpart **handle) {
  auto *h = sysenv_callocn<mathenv_csrpart>(env->sys, kSrc, __LINE__, 1);
  *handle = h;
  // On this failure the handle is null; if the bounds allocation below fails it is not, and
  // csrpartfree must still release it.
  if (!h) return 1;
  *h = mathenv_csrpart{pool, nthreads, order, m, n, counts, starts, indices, 0, nullptr};
  // Column-major handles get no bounds; pcsrmv sends them to the serial csrmv.
  if (order != MATHENV_ROWMAJOR) return 0;
  // A budget below 1 means the pool's size.
  const int64_t budget = nthreads >= 1 ? nthreads : (pool ? cotton_getnumthreads(pool) : 1);
  int64_t total = 0;
  for (int32_t i = 0; i < m; ++i) total += counts[i];
  // A chunk should hold at least 8n entries, which keeps zeroing and summing a slice of length n
  // in the transposed product small beside the chunk's own work.
  const int64_t floorsize = 8 * static_cast<int64_t>(n) > 1000000 ? 8 * static_cast<int64_t>(n)
                                                                   : 1000000;
  const int64_t target = total / budget > floorsize ? total / budget : floorsize;
  const int64_t chunks = total / target;
  // For 3000000 entries, n = 1000 and a budget of 8, the even share of 375000 is below the floor,
  // so target is 1000000 and K is 3.
  const int64_t K = chunks >= 1 ? (budget < chunks ? budget : chunks) : 1;
  h->bounds = sysenv_allocn<int32_t>(env->sys, kSrc, __LINE__, static_cast<size_t>(K + 1));
  if (!h->bounds) return 1;
  h->bounds[0] = 0;
  int64_t set = 0, sum = 0;
  for (int32_t j = 0; j < m && set < K; ++j) {
    // A chunk closes only before a row, once it has reached the target, so rows are never split
    // and a long row can push a chunk well past it.
    if (sum >= target) {
      h->bounds[++set] = j;
      sum = 0;
    }
    sum += counts[j];
  }
  h->nchunks = set + 1 < K ? set + 1 : K;
  // The last chunk takes all remaining rows. If the loop already set bounds[K], that value is
  // overwritten here.
  h->bounds[h->nchunks] = m;
  return 0;
}

struct pcsrrec {
  const mathenv_csrpart *h;
  double a;
  const double *values;
  const double *x;
  double *y;      // not transposed: the output
  double *slices; // transposed: one slice of n per chunk
};

// Chunks own disjoint rows and hence disjoint entries of y, so no locking is needed. y must
// already be scaled by b.
void pcsrchunk(int64_t c, void *user) {
  auto *p = static_cast<pcsrrec *>(user);
  const mathenv_csrpart *h = p->h;
  for (int32_t i = h->bounds[c]; i < h->bounds[c + 1]; ++i)
    p->y[i] += p->a * linedot(h->indices, p->values, h->starts[i], h->counts[i], p->x);
}

// Rows of different chunks can share a column, so each chunk adds into its own slice instead of y.
void pcsrchunktrans(int64_t c, void *user) {
  auto *p = static_cast<pcsrrec *>(user);
  const mathenv_csrpart *h = p->h;
  double *slice = p->slices + c * h->n;
  for (int32_t i = h->bounds[c]; i < h->bounds[c + 1]; ++i)
    if (h->counts[i] > 0)
      axpyi<int32_t>(h->counts[i], p->a * p->x[i], p->values + h->starts[i],
                     h->indices + h->starts[i], slice);
}

int32_t pcsrmv(mathenv *env, cottont *pool, mathenv_csrpart *h, int32_t trans, double a,
               const double *values, const double *x, double b, double *y) {
  if (h->nthreads == 1 || h->order != MATHENV_ROWMAJOR) {
    csrmv(env, h->order, trans, h->m, h->n, a, h->counts, h->starts, h->indices, values, x, b, y);
    return 0;
  }
  sysenv_assert(env->sys, kSrc, __LINE__, pool != nullptr);
  const int32_t parallel = h->nthreads > 1 || h->nthreads < 1;
  pcsrrec rec{h, a, values, x, y, nullptr};
  if (trans != MATHENV_TRANS) {
    scaleout(h->m, b, y);
    cotton_for64(pool, parallel, 0, h->nchunks, 1, pcsrchunk, &rec);
    return 0;
  }
  const int64_t len = h->nchunks * h->n;
  auto *slices = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, env->buf, static_cast<size_t>(len) * sizeof(double)));
  if (!slices) return 1;
  // The chunks add to their slices, so these must start at zero.
  env->ops.zerovec64(len, slices, 1);
  rec.slices = slices;
  cotton_for64(pool, parallel, 0, h->nchunks, 1, pcsrchunktrans, &rec);
  // y is first touched here, so the return of 1 above leaves it unchanged.
  scaleout(h->n, b, y);
  // Slices are added serially in chunk order, so the rounding does not depend on which chunk
  // finished first.
  for (int64_t c = 0; c < h->nchunks; ++c) cblas_daxpy(h->n, 1.0, slices + c * h->n, 1, y, 1);
  bufenv_release(kSrc, __LINE__, env->buf, &slices);
  return 0;
}

// Accepts a null or already freed handle, and one whose bounds were never allocated.
void csrpartfree(mathenv *env, mathenv_csrpart **handle) {
  if (!handle || !*handle) return;
  if ((*handle)->bounds) sysenv_free(env->sys, kSrc, __LINE__, (*handle)->bounds);
  sysenv_free(env->sys, kSrc, __LINE__, *handle);
  *handle = nullptr;
}

}  // namespace

// Sets only the sparse entries of the table. pcsrmv also calls zerovec64 through it, which has to
// be filled in separately before a transposed threaded product.
void sparseblas_fill(mathenv_ops *ops) {
  ops->axpyi = axpyi<int32_t>;
  ops->axpyi64 = axpyi<int64_t>;
  ops->doti = doti<int32_t>;
  ops->doti64 = doti<int64_t>;
  ops->dotsel = dotsel;
  ops->amaxi = amaxi;
  ops->asumi = asumi;
  ops->nrm2i = nrm2i<int32_t>;
  ops->nrm2i64 = nrm2i<int64_t>;
  ops->sumsqi = sumsqi<int32_t>;
  ops->sumsqi64 = sumsqi<int64_t>;
  ops->gthr = gthr<int32_t>;
  ops->gthr64 = gthr<int64_t>;
  ops->gthrz = gthrz;
  ops->gesel = gesel;
  ops->scali = scali;
  ops->sctr = sctr;
  ops->zeroi = zeroi;
  ops->csrtrans = csrtrans;
  ops->csrmv = csrmv;
  ops->csrpart = csrpart;
  ops->pcsrmv = pcsrmv;
  ops->csrpartfree = csrpartfree;
}
