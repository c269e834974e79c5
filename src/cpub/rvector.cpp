/*
 * Implements the loops that numerical code runs over dense vectors, packed sparse vectors and
 * dense vectors visited through an index list. Packed forms read values by slot k and use the
 * index only on the dense side, while list forms use the same index on both sides. Many variants
 * treat factors 1 and -1 apart to save a multiplication, and 32-bit and 64-bit versions often
 * share a template. The sparse products reuse these conventions over begin and end offsets. The
 * checks and the slice routine report failures through the system context, whereas the arithmetic
 * loops report nothing.
 */
#include "cpub/rvector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/md5.h"
#include "cpub/sysenv.h"
#include "math/mathext.h"
#include "misc/depri.h"

static const char *const kSrc = "src/cpub/rvector";

// ---------------------------------------------------------------------------
// Fills, copies and scaling

void rvector_zero(int64_t n, double *x) {
  // The guard keeps a null x acceptable when n is 0. All-zero bytes are the double +0.0.
  if (n > 0) std::memset(x, 0, static_cast<size_t>(n) * sizeof(double));
}

void rvector_zero64(int64_t n, double *x) { rvector_zero(n, x); }

void rvector_fill(int32_t n, double *x, double v) {
  for (int32_t i = 0; i < n; ++i) x[i] = v;
}

void rvector_copy(int32_t n, const double *x, double *y) { rvector_copy64(n, x, y); }

void rvector_copy64(int64_t n, const double *x, double *y) {
  // memmove allows x and y to overlap, and copying a vector onto itself is skipped.
  if (n > 0 && x != y) std::memmove(y, x, static_cast<size_t>(n) * sizeof(double));
}

static inline double flipsign(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Toggles only the IEEE sign bit, so 0.0 becomes -0.0 and a NaN keeps its payload.
  bits ^= UINT64_C(0x8000000000000000);
  std::memcpy(&v, &bits, sizeof bits);
  return v;
}

void rvector_negcopy(int32_t n, const double *x, double *y) {
  for (int32_t i = 0; i < n; ++i) y[i] = flipsign(x[i]);
}

void rvector_scalcopy(int32_t n, const double *x, double *y, double a) {
  // Factor 0 writes zeros without reading x; multiplying would turn an infinity or NaN in x into
  // NaN and a negative entry into -0.0.
  if (a == 0.0) {
    rvector_zero(n, y);
  } else if (a == 1.0) {
    rvector_copy(n, x, y);
  } else if (a == -1.0) {
    for (int32_t i = 0; i < n; ++i) y[i] = -x[i];
  } else {
    for (int32_t i = 0; i < n; ++i) y[i] = a * x[i];
  }
}

void rvector_scal(int64_t n, double *x, double a) {
  if (a == 1.0) return;
  // As in rvector_scalcopy, the result is +0.0 throughout, whatever x held before.
  if (a == 0.0) {
    rvector_zero(n, x);
    return;
  }
  for (int64_t i = 0; i < n; ++i) x[i] = a * x[i];
}

void rvector_mulscaled(int32_t n, const double *x, double *y, double a) {
  if (a == 1.0) {
    for (int32_t i = 0; i < n; ++i) y[i] = x[i] * y[i];
  } else if (a == -1.0) {
    for (int32_t i = 0; i < n; ++i) y[i] = -x[i] * y[i];
  } else {
    // The factor is applied to x first; regrouping the product could change the last bits or
    // overflow at a different point.
    for (int32_t i = 0; i < n; ++i) y[i] = (x[i] * a) * y[i];
  }
}

void rvector_swap(int32_t i, int32_t j, double *x) {
  const double t = x[i];
  x[i] = x[j];
  x[j] = t;
}

void rvector_random(int32_t n, double *x) {
  // Draws from the process-wide rand() sequence, so the values depend on the seed and on other
  // users of rand().
  for (int32_t i = 0; i < n; ++i) x[i] = std::rand() / 2147483647.0;
}

// ---------------------------------------------------------------------------
// Updates

template <typename N>
static void axpy(N n, const double *x, double *y, double a) {
  // Returning early is more than a saving: with a = 0, an infinity or NaN in x would otherwise put
  // NaN into y.
  if (a == 0.0) return;
  if (a == 1.0) {
    for (N i = 0; i < n; ++i) y[i] += x[i];
  } else if (a == -1.0) {
    for (N i = 0; i < n; ++i) y[i] -= x[i];
  } else {
    for (N i = 0; i < n; ++i) y[i] += a * x[i];
  }
}

void rvector_axpy(int32_t n, const double *x, double *y, double a) { axpy<int32_t>(n, x, y, a); }

void rvector_axpy64(int64_t n, const double *x, double *y, double a) {
  axpy<int64_t>(n, x, y, a);
}

// xval is packed and y is dense: with xval {2, 3}, xidx {4, 1} and a = 10, y[4] grows by 20 and
// y[1] by 30. A position that occurs twice receives both contributions.
template <typename N, typename I>
static void spaxpy(N n, const double *xval, const I *xidx, double *y, double a) {
  if (a == 0.0) return;
  if (a == 1.0) {
    for (N k = 0; k < n; ++k) y[xidx[k]] += xval[k];
  } else if (a == -1.0) {
    for (N k = 0; k < n; ++k) y[xidx[k]] -= xval[k];
  } else {
    for (N k = 0; k < n; ++k) y[xidx[k]] += a * xval[k];
  }
}

void rvector_spaxpy(int32_t n, const double *xval, const int32_t *xidx, double *y, double a) {
  spaxpy<int32_t, int32_t>(n, xval, xidx, y, a);
}

void rvector_spaxpy64(int64_t n, const double *xval, const int64_t *xidx, double *y, double a) {
  spaxpy<int64_t, int64_t>(n, xval, xidx, y, a);
}

void rvector_spaxpyrange(int32_t start, int32_t end, const double *xval, const int32_t *xidx,
                         double *y, double a) {
  // start and end are slots of the packed arrays, not positions in y, so one vector of a larger
  // store can be applied in place.
  for (int32_t k = start; k < end; ++k) y[xidx[k]] += a * xval[k];
}

void rvector_axpyidx(int32_t n, const double *x, const int32_t *list, double *y, double a) {
  // Unlike the packed form, x is dense here and is read at the same listed position that is
  // updated in y.
  if (a == 0.0) return;
  if (a == 1.0) {
    for (int32_t k = 0; k < n; ++k) y[list[k]] += x[list[k]];
  } else if (a == -1.0) {
    for (int32_t k = 0; k < n; ++k) y[list[k]] -= x[list[k]];
  } else {
    for (int32_t k = 0; k < n; ++k) y[list[k]] += a * x[list[k]];
  }
}

void rvector_idxaxpyclear(int32_t n, double *x, const int32_t *list, double *y, double a) {
  if (a == 0.0) return;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = list[k];
    y[p] += a * x[p];
    // Clearing right after use means that a position listed twice contributes only once.
    x[p] = 0.0;
  }
}

void rvector_axpyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                          double *y, double a) {
  for (int32_t k = start; k < end; ++k) y[list[k]] += a * x[list[k]];
}

void rvector_axpygather(int32_t n, double *w, const int32_t *list, double *y, double a) {
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = list[k];
    // The factor test covers the update alone: w is emptied even when a = 0, where
    // rvector_idxaxpyclear would leave its work vector as it is.
    if (a != 0.0) y[p] += a * w[p];
    w[p] = 0.0;
  }
}

void rvector_axpygatherlist(int32_t n, double *w, const int32_t *list, int32_t *mark, double *y,
                            int32_t *count, double a, int32_t *out, int32_t base) {
  for (int32_t k = 0; k < n; ++k) {
    const int32_t p = list[k];
    // The factor is tested inside the loop because the clearing and recording below must happen
    // for each listed position, even with a = 0.
    if (a == 1.0)
      y[p] += w[p];
    else if (a == -1.0)
      y[p] -= w[p];
    else if (a != 0.0)
      y[p] += a * w[p];
    w[p] = 0.0;
    mark[p] = 0;
    // Appends after what out already holds, so out needs room for *count + n entries. With base
    // 100, list {3, 5} and *count 2, out[2] = 103, out[3] = 105 and *count becomes 4.
    out[(*count)++] = base + p;
  }
}

// ---------------------------------------------------------------------------
// Gathers, scatters and index-list copies

void rvector_gather(int32_t n, const double *x, double *y, const int32_t *list) {
  for (int32_t k = 0; k < n; ++k) y[k] = x[list[k]];
}

void rvector_gatherzero(int32_t n, double *x, double *y, const int32_t *list) {
  for (int32_t k = 0; k < n; ++k) {
    // The value is saved before its source is cleared; a position listed a second time therefore
    // yields 0.
    y[k] = x[list[k]];
    x[list[k]] = 0.0;
  }
}

void rvector_scatter(int32_t n, const double *x, const int32_t *list, double *y) {
  // The inverse of rvector_gather for the same list. If a position repeats, the last value written
  // stays.
  for (int32_t k = 0; k < n; ++k) y[list[k]] = x[k];
}

void rvector_scatterscaled(int32_t n, const double *x, const int32_t *list, double *y, double a) {
  if (a == 1.0) {
    rvector_scatter(n, x, list, y);
  } else if (a == -1.0) {
    for (int32_t k = 0; k < n; ++k) y[list[k]] = -x[k];
  } else {
    for (int32_t k = 0; k < n; ++k) y[list[k]] = a * x[k];
  }
}

void rvector_scatterbounded(int32_t n, double *y, const double *x, int32_t m,
                            const int32_t *list) {
  // With m >= n no position is tested, which relies on the listed positions being below m, as they
  // are when the list is drawn from 0 to n-1.
  if (m >= n) {
    rvector_scatter(n, x, list, y);
    return;
  }
  // Entries aimed at position m or beyond are dropped: with list {2, 0, 1} and m = 2, x[0] is
  // skipped while y[0] = x[1] and y[1] = x[2].
  for (int32_t k = 0; k < n; ++k)
    if (list[k] < m) y[list[k]] = x[k];
}

void rvector_copyidx(int32_t n, const double *x, const int32_t *list, double *y) {
  rvector_copyidxrange(0, n, x, list, y);
}

void rvector_copyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                          double *y) {
  for (int32_t k = start; k < end; ++k) y[list[k]] = x[list[k]];
}

void rvector_negcopyidx(int32_t n, const double *x, const int32_t *list, double *y) {
  rvector_negcopyidxrange(0, n, x, list, y);
}

void rvector_negcopyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                             double *y) {
  // Goes through the sign bit like rvector_negcopy, so both negate zeros and NaNs alike.
  for (int32_t k = start; k < end; ++k) y[list[k]] = flipsign(x[list[k]]);
}

void rvector_scalcopyidx(int32_t n, const double *x, const int32_t *list, double *y, double a) {
  rvector_scalcopyidxrange(0, n, x, list, y, a);
}

void rvector_scalcopyidxrange(int32_t start, int32_t end, const double *x, const int32_t *list,
                              double *y, double a) {
  // There is no branch for factor 0: the products are formed, so an infinity in x gives NaN in y,
  // unlike in rvector_scalcopy.
  if (a == 1.0) {
    rvector_copyidxrange(start, end, x, list, y);
  } else if (a == -1.0) {
    for (int32_t k = start; k < end; ++k) y[list[k]] = -x[list[k]];
  } else {
    for (int32_t k = start; k < end; ++k) y[list[k]] = a * x[list[k]];
  }
}

void rvector_scalidx(int32_t n, double *x, const int32_t *list, double a) {
  if (a == 1.0) return;
  // Each occurrence in the list scales again, so a position listed twice is multiplied by a
  // squared.
  for (int32_t k = 0; k < n; ++k) x[list[k]] = a * x[list[k]];
}

void rvector_setidx(int32_t n, double *x, const int32_t *list, double v) {
  for (int32_t k = 0; k < n; ++k) x[list[k]] = v;
}

void rvector_zeroidx(int32_t n, double *x, const int32_t *list) { rvector_setidx(n, x, list, 0.0); }

void rvector_zeroidxmark(int32_t n, double *x, const int32_t *list, int32_t *mark) {
  for (int32_t k = 0; k < n; ++k) {
    x[list[k]] = 0.0;
    // Value and mark are reset together so that the work vector and its membership flags keep
    // agreeing.
    mark[list[k]] = 0;
  }
}

void rvector_dropsmall(int32_t *count, double *w, int32_t *list, int32_t *mark, double tol) {
  // Compacts in place: kept never passes k, so no unread entry is overwritten. With list {4, 7,
  // 9}, magnitudes 1, 0.01 and 2, and tol 0.1, the list becomes {4, 9} and *count 2.
  int32_t kept = 0;
  for (int32_t k = 0; k < *count; ++k) {
    const int32_t p = list[k];
    // A magnitude equal to tol is dropped, and so is a NaN, since its comparison is false.
    if (std::fabs(w[p]) > tol) {
      list[kept++] = p;
    } else {
      w[p] = 0.0;
      if (mark) mark[p] = 0;
    }
  }
  *count = kept;
}

// ---------------------------------------------------------------------------
// Dot products, sums and norms

double rvector_dot(int64_t n, const double *x, const double *y) {
  double s = 0.0;
  // Reordering or splitting this loop, for example to vectorise it, can change the rounding and so
  // the last bits of the result.
  for (int64_t i = 0; i < n; ++i) s = s + x[i] * y[i];
  return s;
}

// Shared by the packed dot products. start and end pick slots of xval and xidx, while y is dense
// and read at the stored index; an empty range gives 0.
template <typename N, typename I>
static double spdot(N start, N end, const double *xval, const I *xidx, const double *y) {
  double s = 0.0;
  for (N k = start; k < end; ++k) s = s + xval[k] * y[xidx[k]];
  return s;
}

double rvector_spdot(int32_t n, const double *xval, const int32_t *xidx, const double *y) {
  return spdot<int32_t, int32_t>(0, n, xval, xidx, y);
}

double rvector_spdot64(int64_t n, const double *xval, const int64_t *xidx, const double *y) {
  return spdot<int64_t, int64_t>(0, n, xval, xidx, y);
}

double rvector_spdotrange(int32_t start, int32_t end, const double *xval, const int32_t *xidx,
                          const double *y) {
  return spdot<int32_t, int32_t>(start, end, xval, xidx, y);
}

double rvector_dotidx(int32_t n, const double *x, const double *y, const int32_t *list) {
  return rvector_dotidxrange(0, n, x, y, list);
}

double rvector_dotidxrange(int32_t start, int32_t end, const double *x, const double *y,
                           const int32_t *list) {
  double s = 0.0;
  // start and end select slots of list, and both vectors are dense, read at the same listed
  // position.
  for (int32_t k = start; k < end; ++k) s = s + x[list[k]] * y[list[k]];
  return s;
}

double rvector_sum(int32_t n, const double *x) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s = s + x[i];
  return s;
}

double rvector_sumidx(int32_t n, const double *x, const int32_t *list) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s = s + x[list[k]];
  return s;
}

double rvector_asum(int32_t n, const double *x) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s = s + std::fabs(x[i]);
  return s;
}

double rvector_asumidx(int32_t n, const double *x, const int32_t *list) {
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s = s + std::fabs(x[list[k]]);
  return s;
}

double rvector_sumsq(int64_t n, const double *x) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s = s + x[i] * x[i];
  return s;
}

double rvector_sumsqidx(int32_t n, const double *x, const int32_t *list) {
  return rvector_sumsqidxrange(0, n, x, list);
}

double rvector_sumsqidxrange(int32_t start, int32_t end, const double *x, const int32_t *list) {
  double s = 0.0;
  for (int32_t k = start; k < end; ++k) s = s + x[list[k]] * x[list[k]];
  return s;
}

// The squares are summed without scaling, so an entry above roughly 1.3e154 in magnitude makes the
// result infinite, and very tiny entries can vanish.
double rvector_nrm2(int32_t n, const double *x) { return std::sqrt(rvector_sumsq(n, x)); }

double rvector_nrm2idx(int32_t n, const double *x, const int32_t *list) {
  return std::sqrt(rvector_sumsqidx(n, x, list));
}

double rvector_maxabs64(int64_t n, const double *x) {
  // Starting from 0 gives 0 for an empty vector. A NaN never compares greater and is passed over,
  // so a finite result does not show that x is free of NaN.
  double m = 0.0;
  for (int64_t i = 0; i < n; ++i)
    if (std::fabs(x[i]) > m) m = std::fabs(x[i]);
  return m;
}

double rvector_maxabs(int32_t n, const double *x) { return rvector_maxabs64(n, x); }

double rvector_normmax(int32_t n, const double *x) { return rvector_maxabs64(n, x); }

double rvector_maxabsidx(int32_t n, const double *x, const int32_t *list) {
  double m = 0.0;
  for (int32_t k = 0; k < n; ++k)
    if (std::fabs(x[list[k]]) > m) m = std::fabs(x[list[k]]);
  return m;
}

double rvector_minabs(int32_t n, const double *x) {
  if (n <= 0) return 0.0;
  // The first element is the start value because 0 would already be below every magnitude. If it
  // is NaN, all later comparisons fail and NaN is returned.
  double m = std::fabs(x[0]);
  for (int32_t i = 1; i < n; ++i)
    if (std::fabs(x[i]) < m) m = std::fabs(x[i]);
  return m;
}

double rvector_max(int32_t n, const double *x) {
  if (n <= 0) return 0.0;
  // Starting from x[0] rather than 0 lets an all-negative vector return its true maximum: {-5, -2}
  // gives -2.
  double m = x[0];
  for (int32_t i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

double rvector_min(int32_t n, const double *x) {
  if (n <= 0) return 0.0;
  double m = x[0];
  for (int32_t i = 1; i < n; ++i)
    if (x[i] < m) m = x[i];
  return m;
}

double rvector_maxidx(int32_t n, const double *x, const int32_t *list) {
  if (n <= 0) return 0.0;
  // list[0] is read only after the check above has ensured that the list has an entry.
  double m = x[list[0]];
  for (int32_t k = 1; k < n; ++k)
    if (x[list[k]] > m) m = x[list[k]];
  return m;
}

double rvector_minidx(int32_t n, const double *x, const int32_t *list) {
  if (n <= 0) return 0.0;
  double m = x[list[0]];
  for (int32_t k = 1; k < n; ++k)
    if (x[list[k]] < m) m = x[list[k]];
  return m;
}

int32_t rvector_imaxabs(int32_t n, const double *x) {
  int32_t pos = n;
  // A start below every magnitude lets a vector of zeros return position 0. The strict test keeps
  // the earliest of equals: {3, -7, 7} gives 1.
  double best = -1.0;
  for (int32_t i = 0; i < n; ++i) {
    if (std::fabs(x[i]) > best) {
      best = std::fabs(x[i]);
      pos = i;
    }
  }
  return pos;
}

int32_t rvector_iszero(int64_t n, const double *x) {
  for (int64_t i = 0; i < n; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    // Comparing bits rather than values makes -0.0 count as nonzero, because its sign bit is set.
    // An empty vector returns 1.
    if (bits != 0) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Ratio tests

double rvector_maxstep(int32_t n, const double *x, const double *dx, double amax) {
  double alpha = amax;
  // With x and alpha nonnegative the test holds only for negative dx, so the division never meets
  // a zero dx. For x {4, 3}, dx {-2, -6} and amax 1, the first entry allows the step (2 <= 4), the
  // second does not (6 > 3), and alpha becomes 3/6 = 0.5.
  for (int32_t i = 0; i < n; ++i)
    if (-alpha * dx[i] > x[i]) alpha = -x[i] / dx[i];
  return alpha;
}

void rvector_maxstepidx(int32_t n, const double *x, const int32_t *list, const double *dx,
                        double *alpha) {
  // *alpha is both the starting bound and the result. It can only shrink for nonnegative x, so
  // calls over several vectors can be chained to find a common step.
  double a = *alpha;
  for (int32_t k = 0; k < n; ++k) {
    // A null list means that positions 0 to n-1 are visited directly.
    const int32_t i = list ? list[k] : k;
    if (-a * dx[i] > x[i]) a = -x[i] / dx[i];
  }
  *alpha = a;
}

void rvector_maxstep2(int32_t n, const double *x1, const double *x2, const int32_t *list,
                      const double *dx1, const double *dx2, double *alpha1, double *alpha2) {
  // The two steps are limited independently; neither bound influences the other.
  rvector_maxstepidx(n, x1, list, dx1, alpha1);
  rvector_maxstepidx(n, x2, list, dx2, alpha2);
}

// ---------------------------------------------------------------------------
// Sparse matrix-vector products over offset form

static void scaley(int32_t len, double *y, double beta) {
  // Factor 0 stores zeros instead of multiplying, so y may hold uninitialised or NaN values on
  // entry.
  if (len <= 0 || beta == 1.0) return;
  if (beta == 0.0)
    rvector_zero(len, y);
  else
    for (int32_t i = 0; i < len; ++i) y[i] = beta * y[i];
}

// Works for both offset widths. Take one vector with sub {0, 2}, val {2, 5}, alpha 1 and beta 1.
// With trans set and x all ones, y[0] grows by 2 + 5 = 7; without it and x[0] = 3, y[0] grows by 6
// and y[2] by 15.
template <typename P>
static void spgemv(int32_t trans, int32_t m, int32_t n, const P *begin, const P *end,
                   double alpha, double beta, const int32_t *sub, const double *val,
                   const double *x, double *y) {
  if (trans) {
    // The whole of y is scaled before any product is added. Its length is m here and n in the
    // scatter branch.
    scaley(m, y, beta);
    for (int32_t i = 0; i < m; ++i) {
      double d = 0.0;
      for (P s = begin[i]; s < end[i]; ++s) d = d + val[s] * x[sub[s]];
      // alpha multiplies the finished dot product once, rather than each term, which fixes the
      // rounding.
      y[i] = d * alpha + y[i];
    }
  } else {
    scaley(n, y, beta);
    for (int32_t i = 0; i < m; ++i) {
      // For an empty vector x[i] is not even read.
      if (begin[i] >= end[i]) continue;
      const double c = alpha == 1.0 ? x[i] : alpha == -1.0 ? -x[i] : x[i] * alpha;
      // y must not overlap x, since later vectors would then read entries that were already
      // updated.
      for (P s = begin[i]; s < end[i]; ++s) y[sub[s]] = val[s] * c + y[sub[s]];
    }
  }
}

void rvector_spgemv(sysenv *, int32_t trans, int32_t m, int32_t n, const int64_t *begin,
                    const int64_t *end, double alpha, double beta, const int32_t *sub,
                    const double *val, const double *x, double *y) {
  spgemv<int64_t>(trans, m, n, begin, end, alpha, beta, sub, val, x, y);
}

void rvector_spgemv32(sysenv *, int32_t trans, int32_t m, int32_t n, const int32_t *begin,
                      const int32_t *end, double alpha, double beta, const int32_t *sub,
                      const double *val, const double *x, double *y) {
  spgemv<int32_t>(trans, m, n, begin, end, alpha, beta, sub, val, x, y);
}

template <typename P>
static void spgemvmulti(int32_t trans, int32_t k, const double *alphas, int32_t m, int32_t n,
                        const P *begin, const P *end, const int32_t *sub, const double *val,
                        const double *const *xs, const double *betas, double *const *ys) {
  // As soon as one factor array is given, each right-hand side takes a separate pass through
  // spgemv. The loops further down cover only the case without factors, where results are added to
  // whatever ys holds.
  if (alphas || betas) {
    // A missing factor array counts as factors 1 rather than a NULL read.
    for (int32_t r = 0; r < k; ++r)
      spgemv<P>(trans, m, n, begin, end, alphas ? alphas[r] : 1.0, betas ? betas[r] : 1.0, sub,
                val, xs[r], ys[r]);
    return;
  }
  // Two right-hand sides share one pass over the matrix, so its indices and values are traversed
  // once instead of twice. The terms are added in the same order as in the general loop, so the
  // results agree as long as the vectors do not overlap.
  if (k == 2) {
    const double *x0 = xs[0], *x1 = xs[1];
    double *y0 = ys[0], *y1 = ys[1];
    for (int32_t i = 0; i < m; ++i) {
      if (trans) {
        double d0 = 0.0, d1 = 0.0;
        for (P s = begin[i]; s < end[i]; ++s) {
          d0 = d0 + val[s] * x0[sub[s]];
          d1 = d1 + val[s] * x1[sub[s]];
        }
        y0[i] += d0;
        y1[i] += d1;
      } else {
        for (P s = begin[i]; s < end[i]; ++s) {
          y0[sub[s]] += val[s] * x0[i];
          y1[sub[s]] += val[s] * x1[i];
        }
      }
    }
    return;
  }
  for (int32_t r = 0; r < k; ++r) {
    const double *x = xs[r];
    double *y = ys[r];
    for (int32_t i = 0; i < m; ++i) {
      if (trans) {
        // Summing into a local first adds the finished dot product to y[i] in one step, as spgemv
        // does.
        double d = 0.0;
        for (P s = begin[i]; s < end[i]; ++s) d = d + val[s] * x[sub[s]];
        y[i] += d;
      } else {
        for (P s = begin[i]; s < end[i]; ++s) y[sub[s]] += val[s] * x[i];
      }
    }
  }
}

void rvector_spgemvmulti(sysenv *, int32_t trans, int32_t k, const double *alphas, int32_t m,
                         int32_t n, const int64_t *begin, const int64_t *end,
                         const int32_t *sub, const double *val, const double *const *xs,
                         const double *betas, double *const *ys) {
  spgemvmulti<int64_t>(trans, k, alphas, m, n, begin, end, sub, val, xs, betas, ys);
}

void rvector_spgemvmulti32(sysenv *, int32_t trans, int32_t k, const double *alphas,
                           int32_t m, int32_t n, const int32_t *begin, const int32_t *end,
                           const int32_t *sub, const double *val, const double *const *xs,
                           const double *betas, double *const *ys) {
  spgemvmulti<int32_t>(trans, k, alphas, m, n, begin, end, sub, val, xs, betas, ys);
}

// ---------------------------------------------------------------------------
// Checks, fingerprint and slices


void rvector_checkdup(const char *path, int32_t line, sysenv *sys, int32_t m, int32_t n,
                      const int64_t *begin, const int64_t *end, const int32_t *sub,
                      const double *, int64_t wsize, int32_t *work) {
  // work needs one flag for each position 0 to n-1, and wsize states how many it has.
  sysenv_assert(sys, kSrc, __LINE__, wsize >= n);
  if (n > 0) std::memset(work, 0, static_cast<size_t>(n) * sizeof(int32_t));
  for (int32_t j = 0; j < m; ++j) {
    for (int64_t s = begin[j]; s < end[j]; ++s) {
      // The range check has to come first because the position is used as an index into work next.
      sysenv_assert(sys, kSrc, __LINE__, sub[s] >= 0 && sub[s] < n);
      // A set flag means that this vector has already used the position: for sub {1, 4, 1} the
      // third slot finds work[1] set. The whole vector is printed before stopping.
      if (work[sub[s]]) {
        depri_printvec_i32(sys, "sub", end[j] - begin[j], sub + begin[j]);
        sysenv_fatal(sys, path, line, "duplicate elememt in %d at %d ptr: %ld %ld", j, sub[s],
                     static_cast<long>(begin[j]), static_cast<long>(end[j]));
      }
      work[sub[s]] = 1;
    }
    // Only the flags this vector set are cleared, so each vector costs time in proportion to its
    // entries rather than to n. Without this, a position shared by two vectors would be reported
    // as a duplicate.
    for (int64_t s = begin[j]; s < end[j]; ++s) work[sub[s]] = 0;
  }
}

void rvector_checknan(const char *path, int32_t line, sysenv *sys, int32_t n, const double *x) {
  if (sys) {
    // The printed norm skips NaN entries, so it can look ordinary just before the loop below finds
    // one.
    sysenv_printf(sys, "%s(%d): Checking %d vector ||x|_inf: %e\n", path, line, n,
                  rvector_maxabs(n, x));
    for (int32_t i = 0; i < n; ++i)
      if (mathext_isnan(x[i]))
        sysenv_fatal(sys, path, line, "Floating point error at x[%d]: %e\n", i, x[i]);
    return;
  }
  // Without a context the report goes to standard output and the process exits directly.
  for (int32_t i = 0; i < n; ++i) {
    if (mathext_isnan(x[i])) {
      std::printf("%s(%d): n=%d x[%d]=%e\n", path, line, n, i, x[i]);
      std::fflush(stdout);
      std::exit(-1);
    }
  }
}

void rvector_slice(const char *path, int32_t line, sysenv *sys, uint64_t *use, uint64_t size,
                   double *buf, const double *ref, uint64_t len, double **out) {
  *out = nullptr;
  // A null buffer is accepted only for an empty slice; *out is then null and *use stays as it was.
  if (!buf) {
    if (len == 0) return;
    sysenv_fatal(sys, kSrc, __LINE__, "buf==NULL && slicesize!=0 slicesize: %lu",
                 static_cast<unsigned long>(len));
  }
  // On an 8-byte boundary an address is either 0 or 8 modulo 16, which is why at most one double
  // of padding is ever needed.
  sysenv_assert(sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(buf) % 8 == 0);
  // Bit 8 of the address is the phase within 16 bytes. Without ref the phase is 0, which means
  // full 16-byte alignment.
  const uintptr_t want = ref ? (reinterpret_cast<uintptr_t>(ref) & 8) : 0;
  // With buf on a 16-byte boundary, *use = 3 and no ref, the next free address lies 24 bytes in
  // and has phase 8. So add = 1, the slice starts at buf + 4, and len = 5 moves *use to 9.
  const uint64_t add = ((reinterpret_cast<uintptr_t>(buf + *use) & 8) != want) ? 1 : 0;
  // Padding counts against size, so a buffer meant for several slices needs a spare double for
  // each of them.
  if (*use + add + len > size)
    sysenv_fatal(sys, path, line, "use[0]+add+slicesize>size %lu+%lu+%lu>%lu",
                 static_cast<unsigned long>(*use), static_cast<unsigned long>(add),
                 static_cast<unsigned long>(len), static_cast<unsigned long>(size));
  *out = buf + *use + add;
  *use = *use + add + len;
  sysenv_assert(sys, kSrc, __LINE__, (reinterpret_cast<uintptr_t>(*out) & 8) == want);
}

// Two doubles are the 16 bytes that the phase test in rvector_slice works with; the two must
// change together.
int32_t rvector_alignunit() { return 2; }

int32_t rvector_md5hex(int64_t n, const double *x, int64_t size, char *buf) {
  // On this early return buf is left unwritten.
  if (size < 49) return 0;
  md5_ctx ctx;
  md5_init(&ctx);
  // Fed in chunks that fit md5_update's 32-bit count; the digest is the same.
  const auto *bytes = reinterpret_cast<const unsigned char *>(x);
  // The digest covers the raw bytes, so 0.0 and -0.0 give different fingerprints, as do machines
  // of different byte order. With n = 0 it is the digest of empty input.
  int64_t left = n > 0 ? n * static_cast<int64_t>(sizeof(double)) : 0;
  while (left > 0) {
    // For 200,000,000 doubles, 1,600,000,000 bytes in all, the chunks are 1,073,741,824 and
    // 526,258,176 bytes.
    const int32_t chunk = left > (1 << 30) ? (1 << 30) : static_cast<int32_t>(left);
    md5_update(&ctx, bytes, chunk);
    bytes += chunk;
    left -= chunk;
  }
  uint8_t digest[16];
  md5_final(&ctx, digest);
  md5_format(digest, static_cast<size_t>(size), buf);
  return 1;
}
