// Sparse work vectors, the generator and the near-integer test.
#include "simplex/usimplexvec.h"

#include <cmath>

namespace {

// Calls f(i) for every position the density rule selects: the listed ones
// when the vector is sparse (rule evaluated on the count found on entry),
// else all n.
template <typename F>
inline void forpositions(const int32_t *nzidx, int32_t nnz, int32_t n, F f) {
  if (nnz != n && static_cast<double>(nnz) < 0.3 * static_cast<double>(n)) {
    for (int32_t t = 0; t < nnz; ++t) f(nzidx[t]);
  } else {
    for (int32_t i = 0; i < n; ++i) f(i);
  }
}

}  // namespace

void usimplex_clearworkvec(int32_t *nzidx, int32_t *mark, double *val, int32_t *nnz, int32_t n) {
  forpositions(nzidx, *nnz, n, [&](int32_t i) {
    if (mark) mark[i] = 0;
    if (val) val[i] = 0.0;
  });
  if (mark && val) *nnz = 0;
}

void usimplex_flushworkvec(int32_t *nzidx, int32_t *mark, double *w, int32_t *nnz, int32_t n,
                           double *y, double alpha) {
  if (alpha == 0.0) {
    usimplex_clearworkvec(nzidx, mark, w, nnz, n);
    return;
  }
  forpositions(nzidx, *nnz, n, [&](int32_t i) {
    y[i] += alpha * w[i];
    w[i] = 0.0;
    mark[i] = 0;
  });
  *nnz = 0;
}

void usimplex_flushworkvec2(int32_t *nzidx, int32_t *mark, double *w, int32_t *nnz, int32_t n,
                            double *y, double alpha, double *z) {
  if (alpha == 0.0) {
    usimplex_clearworkvec(nzidx, mark, w, nnz, n);
    return;
  }
  forpositions(nzidx, *nnz, n, [&](int32_t i) {
    const double v = alpha * w[i];
    y[i] += v;
    z[i] += v;
    w[i] = 0.0;
    mark[i] = 0;
  });
  *nnz = 0;
}

void usimplex_axpy2(const int32_t *nzidx, const int32_t *, const double *x, const int32_t *nnz,
                    int32_t n, double *y, double alpha, double *z) {
  if (alpha == 0.0) return;
  forpositions(nzidx, *nnz, n, [&](int32_t i) {
    const double v = alpha * x[i];
    y[i] += v;
    z[i] += v;
  });
}

void usimplex_addsparse(int32_t *nzidx, int32_t *mark, double *acc, int32_t *nnz, int32_t,
                        const int32_t *srcidx, double alpha, int32_t *srcmark, double *srcval,
                        const int32_t *srcnnz) {
  if (alpha == 0.0) return;
  int32_t c = *nnz;
  for (int32_t t = 0, s = *srcnnz; t < s; ++t) {
    const int32_t i = srcidx[t];
    if (mark[i]) {
      acc[i] += alpha * srcval[i];
    } else {
      acc[i] = alpha * srcval[i];
      mark[i] = 1;
      nzidx[c++] = i;
    }
    srcval[i] = 0.0;
    srcmark[i] = 0;
  }
  *nnz = c;
}

double usimplex_sparsedot(const int32_t *nzidx, const int32_t *, const double *x,
                          const int32_t *nnz, int32_t n, const double *y) {
  double s = 0.0;
  forpositions(nzidx, *nnz, n, [&](int32_t i) { s += x[i] * y[i]; });
  return s;
}

bool usimplex_nearfloor(double x, double tol) { return tol > std::fabs(x - std::floor(x)); }
