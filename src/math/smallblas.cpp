#include "math/smallblas.h"

#include <cmath>
#include <cstring>

namespace {

// Two doubles added and multiplied lane by lane (the compiler's vector type).
typedef double pair __attribute__((vector_size(16)));

inline bool istrans(int32_t t) { return t == MATHENV_TRANS; }
inline bool islower(int32_t u) { return u == MATHENV_LOWER; }
inline int32_t fliptrans(int32_t t) { return istrans(t) ? MATHENV_NOTRANS : MATHENV_TRANS; }
inline int32_t flipuplo(int32_t u) { return islower(u) ? MATHENV_UPPER : MATHENV_LOWER; }

// First element of a vector with a BLAS increment (a negative one walks it
// from the end).
template <typename T>
T *first(T *x, int32_t n, int32_t inc) {
  return inc < 0 ? x - int64_t{n - 1} * inc : x;
}

// Sum of x[i] y[i] in four interleaved partial sums, added pairwise: enough
// independent additions to keep the processor busy, and an order that depends
// on n alone.
double dot4(int32_t n, const double *x, int64_t incx, const double *y, int64_t incy) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int32_t i = 0;
  if (incx == 1 && incy == 1) {
    for (; i + 4 <= n; i += 4) {
      s0 += x[i] * y[i];
      s1 += x[i + 1] * y[i + 1];
      s2 += x[i + 2] * y[i + 2];
      s3 += x[i + 3] * y[i + 3];
    }
    for (; i < n; ++i) s0 += x[i] * y[i];
  } else {
    for (; i + 4 <= n; i += 4) {
      s0 += x[i * incx] * y[i * incy];
      s1 += x[(i + 1) * incx] * y[(i + 1) * incy];
      s2 += x[(i + 2) * incx] * y[(i + 2) * incy];
      s3 += x[(i + 3) * incx] * y[(i + 3) * incy];
    }
    for (; i < n; ++i) s0 += x[i * incx] * y[i * incy];
  }
  return (s0 + s1) + (s2 + s3);
}

// The R x Q sums s[r][q] = sum over l < n of X[r xs + l] Y[q yc + l ys], each
// summed as dot4 sums it; the block shares the loads of its lines.
template <int R, int Q>
inline void dotblock(int32_t n, const double *X, int64_t xs, const double *Y, int64_t yc,
                     int64_t ys, double (&s)[R][Q]) {
  double acc[R][Q][4] = {};
  int32_t l = 0;
  if (ys == 1) {
    // Sums 0, 1 and sums 2, 3 of an entry as two pairs, one instruction each.
    pair lo[R][Q] = {}, hi[R][Q] = {};
    for (; l + 4 <= n; l += 4) {
      pair y0[Q], y1[Q];
      for (int q = 0; q < Q; ++q) {
        std::memcpy(&y0[q], Y + q * yc + l, sizeof(pair));
        std::memcpy(&y1[q], Y + q * yc + l + 2, sizeof(pair));
      }
      for (int r = 0; r < R; ++r) {
        pair x0, x1;
        std::memcpy(&x0, X + r * xs + l, sizeof(pair));
        std::memcpy(&x1, X + r * xs + l + 2, sizeof(pair));
        for (int q = 0; q < Q; ++q) {
          lo[r][q] += x0 * y0[q];
          hi[r][q] += x1 * y1[q];
        }
      }
    }
    for (int r = 0; r < R; ++r)
      for (int q = 0; q < Q; ++q) {
        acc[r][q][0] = lo[r][q][0];
        acc[r][q][1] = lo[r][q][1];
        acc[r][q][2] = hi[r][q][0];
        acc[r][q][3] = hi[r][q][1];
      }
  } else {
    for (; l + 4 <= n; l += 4)
      for (int r = 0; r < R; ++r)
        for (int q = 0; q < Q; ++q)
          for (int p = 0; p < 4; ++p)
            acc[r][q][p] += X[r * xs + l + p] * Y[q * yc + (l + p) * ys];
  }
  for (; l < n; ++l)
    for (int r = 0; r < R; ++r)
      for (int q = 0; q < Q; ++q) acc[r][q][0] += X[r * xs + l] * Y[q * yc + l * ys];
  for (int r = 0; r < R; ++r)
    for (int q = 0; q < Q; ++q)
      s[r][q] = (acc[r][q][0] + acc[r][q][1]) + (acc[r][q][2] + acc[r][q][3]);
}

// c := a s + b c, writing a s for b = 0.
inline void store(double a, double s, double b, double &c) { c = b == 0.0 ? a * s : a * s + b * c; }

// y := b y, writing zeros for b = 0 without reading y.
void scale(int32_t n, double b, double *y, int64_t incy) {
  if (b == 1.0) return;
  for (int32_t i = 0; i < n; ++i) y[i * incy] = b == 0.0 ? 0.0 : b * y[i * incy];
}

// y[0..n) += t x[0..n), contiguous.
inline void axpy1(int32_t n, double t, const double *x, double *y) {
  for (int32_t i = 0; i < n; ++i) y[i] += t * x[i];
}

// y[0..n) += t0 x0 + t1 x1 + t2 x2 + t3 x3, each term added in turn (the
// rounding of four axpy1 calls, one pass over y).
inline void axpy4(int32_t n, const double *t, const double *x0, const double *x1,
                  const double *x2, const double *x3, double *y) {
  const double t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
  for (int32_t i = 0; i < n; ++i) {
    double v = y[i];
    v += t0 * x0[i];
    v += t1 * x1[i];
    v += t2 * x2[i];
    v += t3 * x3[i];
    y[i] = v;
  }
}

// Column-major forms.

void gemvcm(bool trans, int32_t m, int32_t n, double a, const double *A, int64_t lda,
            const double *x, int64_t incx, double b, double *y, int64_t incy) {
  if (!trans) {
    scale(m, b, y, incy);
    if (a == 0.0) return;
    for (int32_t j = 0; j < n; ++j) {
      const double t = a * x[j * incx];
      const double *Aj = A + j * lda;
      if (incy == 1) {
        axpy1(m, t, Aj, y);
      } else {
        for (int32_t i = 0; i < m; ++i) y[i * incy] += t * Aj[i];
      }
    }
    return;
  }
  if (a == 0.0) {
    scale(n, b, y, incy);
    return;
  }
  int32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    double s[2][1];
    dotblock<2, 1>(m, A + j * lda, lda, x, 0, incx, s);
    for (int r = 0; r < 2; ++r) store(a, s[r][0], b, y[(j + r) * incy]);
  }
  for (; j < n; ++j) {
    double s[1][1];
    dotblock<1, 1>(m, A + j * lda, lda, x, 0, incx, s);
    store(a, s[0][0], b, y[j * incy]);
  }
}

// x := op(A)^-1 x.
void trsvcm(bool lower, bool trans, bool unit, int32_t n, const double *A, int64_t lda,
            double *x, int64_t incx) {
  if (!trans) {
    // Column by column: divide, then take the column out of the rest.
    if (lower) {
      for (int32_t l = 0; l < n; ++l) {
        const double *Al = A + l * lda;
        if (!unit) x[l * incx] /= Al[l];
        const double t = x[l * incx];
        for (int32_t i = l + 1; i < n; ++i) x[i * incx] -= t * Al[i];
      }
    } else {
      for (int32_t l = n - 1; l >= 0; --l) {
        const double *Al = A + l * lda;
        if (!unit) x[l * incx] /= Al[l];
        const double t = x[l * incx];
        for (int32_t i = 0; i < l; ++i) x[i * incx] -= t * Al[i];
      }
    }
    return;
  }
  // op(A) = A^T: each entry less the dot of its column of A with the entries solved.
  if (!lower) {
    for (int32_t i = 0; i < n; ++i) {
      const double *Ai = A + i * lda;
      const double s = x[i * incx] - dot4(i, Ai, 1, x, incx);
      x[i * incx] = unit ? s : s / Ai[i];
    }
  } else {
    for (int32_t i = n - 1; i >= 0; --i) {
      const double *Ai = A + i * lda;
      const double s = x[i * incx] - dot4(n - 1 - i, Ai + i + 1, 1, x + (i + 1) * incx, incx);
      x[i * incx] = unit ? s : s / Ai[i];
    }
  }
}

// C := a A^T op(B) + b C: entries in blocks of 2 x 2, then the edges.
template <int R, int Q>
void gemmtblock(int32_t i, int32_t j, int32_t k, double a, const double *A, int64_t lda,
                const double *B, int64_t bc, int64_t bs, double b, double *C, int64_t ldc) {
  double s[R][Q];
  dotblock<R, Q>(k, A + i * lda, lda, B + j * bc, bc, bs, s);
  for (int q = 0; q < Q; ++q)
    for (int r = 0; r < R; ++r) store(a, s[r][q], b, C[i + r + (j + q) * ldc]);
}

void gemmtcm(bool tb, int32_t m, int32_t n, int32_t k, double a, const double *A, int64_t lda,
             const double *B, int64_t ldb, double b, double *C, int64_t ldc) {
  // Column j of op(B) starts at B + j bc, its entries bs apart.
  const int64_t bc = tb ? 1 : ldb, bs = tb ? ldb : 1;
  int32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    int32_t i = 0;
    for (; i + 2 <= m; i += 2) gemmtblock<2, 2>(i, j, k, a, A, lda, B, bc, bs, b, C, ldc);
    for (; i < m; ++i) gemmtblock<1, 2>(i, j, k, a, A, lda, B, bc, bs, b, C, ldc);
  }
  for (; j < n; ++j) {
    int32_t i = 0;
    for (; i + 2 <= m; i += 2) gemmtblock<2, 1>(i, j, k, a, A, lda, B, bc, bs, b, C, ldc);
    for (; i < m; ++i) gemmtblock<1, 1>(i, j, k, a, A, lda, B, bc, bs, b, C, ldc);
  }
}

void gemmcm(bool ta, bool tb, int32_t m, int32_t n, int32_t k, double a, const double *A,
            int64_t lda, const double *B, int64_t ldb, double b, double *C, int64_t ldc) {
  if (ta && a != 0.0 && k > 0) {
    gemmtcm(tb, m, n, k, a, A, lda, B, ldb, b, C, ldc);
    return;
  }
  // C := b C + a A op(B), op(B)'s entries of column j in turn.
  for (int32_t j = 0; j < n; ++j) {
    double *c = C + j * ldc;
    // Column j of op(B): entry l at Bj[l * bs].
    const double *Bj = tb ? B + j : B + j * ldb;
    const int64_t bs = tb ? ldb : 1;
    scale(m, b, c, 1);
    if (a == 0.0) continue;
    int32_t l = 0;
    for (; l + 4 <= k; l += 4) {
      const double t[4] = {a * Bj[l * bs], a * Bj[(l + 1) * bs], a * Bj[(l + 2) * bs],
                           a * Bj[(l + 3) * bs]};
      axpy4(m, t, A + l * lda, A + (l + 1) * lda, A + (l + 2) * lda, A + (l + 3) * lda, c);
    }
    for (; l < k; ++l) axpy1(m, a * Bj[l * bs], A + l * lda, c);
  }
}

void syrkcm(bool lower, bool trans, int32_t n, int32_t k, double a, const double *A,
            int64_t lda, double b, double *C, int64_t ldc) {
  for (int32_t j = 0; j < n; ++j) {
    // Rows lo..hi-1 of column j lie in the triangle.
    const int32_t lo = lower ? j : 0, hi = lower ? n : j + 1;
    double *c = C + j * ldc + lo;
    if (a == 0.0 || k == 0) {
      scale(hi - lo, b, c, 1);
      continue;
    }
    if (!trans) {
      // C += a A A^T: column j gains A(lo.., l) a A(j, l) for each l in turn.
      scale(hi - lo, b, c, 1);
      int32_t l = 0;
      for (; l + 4 <= k; l += 4) {
        const double t[4] = {a * A[j + l * lda], a * A[j + (l + 1) * lda],
                             a * A[j + (l + 2) * lda], a * A[j + (l + 3) * lda]};
        axpy4(hi - lo, t, A + lo + l * lda, A + lo + (l + 1) * lda, A + lo + (l + 2) * lda,
              A + lo + (l + 3) * lda, c);
      }
      for (; l < k; ++l) axpy1(hi - lo, a * A[j + l * lda], A + lo + l * lda, c);
    } else {
      // C += a A^T A: dots of columns of A.
      const double *Aj = A + j * lda;
      int32_t i = lo;
      for (; i + 2 <= hi; i += 2) {
        double s[2][1];
        dotblock<2, 1>(k, A + i * lda, lda, Aj, 0, 1, s);
        for (int r = 0; r < 2; ++r) store(a, s[r][0], b, c[i + r - lo]);
      }
      for (; i < hi; ++i) {
        double s[1][1];
        dotblock<1, 1>(k, A + i * lda, lda, Aj, 0, 1, s);
        store(a, s[0][0], b, c[i - lo]);
      }
    }
  }
}

// One line at a time: a column of B (side left) solved with op(A), a row
// (side right) with op(A)^T, since x op(A) = b is op(A)^T x^T = b^T.
// Q columns of B at once, side left, op(A) = A^T: each entry less the sum of
// its column of A with the entries solved, summed in order.
template <int Q>
void trsmltblock(bool lower, bool unit, int32_t m, const double *A, int64_t lda, double *X,
                 int64_t ldb) {
  for (int32_t t = 0; t < m; ++t) {
    const int32_t i = lower ? m - 1 - t : t;
    const double *Ai = A + i * lda;
    // Rows 0..i-1 (upper) or i+1..m-1 (lower) are solved.
    const int32_t lo = lower ? i + 1 : 0, len = lower ? m - 1 - i : i;
    double s[1][Q];
    dotblock<1, Q>(len, Ai + lo, 0, X + lo, ldb, 1, s);
    for (int q = 0; q < Q; ++q) {
      double &x = X[i + q * ldb];
      x = unit ? x - s[0][q] : (x - s[0][q]) / Ai[i];
    }
  }
}

void trsmcm(bool right, bool lower, bool trans, bool unit, int32_t m, int32_t n, double a,
            const double *A, int64_t lda, double *B, int64_t ldb) {
  const int32_t lines = right ? m : n, len = right ? n : m;
  const int64_t step = right ? 1 : ldb, inc = right ? ldb : 1;
  if (!right && trans) {
    for (int32_t j = 0; j < n; ++j) scale(m, a, B + j * ldb, 1);
    if (a == 0.0) return;
    int32_t j = 0;
    for (; j + 2 <= n; j += 2) trsmltblock<2>(lower, unit, m, A, lda, B + j * ldb, ldb);
    for (; j < n; ++j) trsmltblock<1>(lower, unit, m, A, lda, B + j * ldb, ldb);
    return;
  }
  for (int32_t r = 0; r < lines; ++r) {
    double *x = B + r * step;
    scale(len, a, x, inc);
    if (a == 0.0) continue;
    trsvcm(lower, right ? !trans : trans, unit, len, A, lda, x, inc);
  }
}

}  // namespace

double smallblas_dot(int32_t n, const double *x, int32_t incx, const double *y, int32_t incy) {
  if (n <= 0) return 0.0;
  return dot4(n, first(x, n, incx), incx, first(y, n, incy), incy);
}

void smallblas_axpy(int32_t n, double a, const double *x, int32_t incx, double *y,
                    int32_t incy) {
  if (n <= 0 || a == 0.0) return;
  x = first(x, n, incx);
  y = first(y, n, incy);
  if (incx == 1 && incy == 1) {
    axpy1(n, a, x, y);
    return;
  }
  for (int32_t i = 0; i < n; ++i) y[int64_t{i} * incy] += a * x[int64_t{i} * incx];
}

void smallblas_gemv(int32_t order, int32_t trans, int32_t m, int32_t n, double a,
                    const double *A, int32_t lda, const double *x, int32_t incx, double b,
                    double *y, int32_t incy) {
  if (m <= 0 || n <= 0) return;
  // Row-major A is column-major A^T.
  bool t = istrans(trans);
  if (order == MATHENV_ROWMAJOR) {
    t = !t;
    const int32_t s = m;
    m = n;
    n = s;
  }
  const int32_t lx = t ? m : n, ly = t ? n : m;
  gemvcm(t, m, n, a, A, lda, first(x, lx, incx), incx, b, first(y, ly, incy), incy);
}

void smallblas_trsv(int32_t order, int32_t uplo, int32_t trans, int32_t diag, int32_t n,
                    const double *A, int32_t lda, double *x, int32_t incx) {
  if (n <= 0) return;
  if (order == MATHENV_ROWMAJOR) {
    uplo = flipuplo(uplo);
    trans = fliptrans(trans);
  }
  trsvcm(islower(uplo), istrans(trans), diag == MATHENV_UNIT, n, A, lda, first(x, n, incx),
         incx);
}

void smallblas_syr(int32_t order, int32_t uplo, int32_t n, double a, const double *x,
                   int32_t incx, double *A, int32_t lda) {
  if (n <= 0 || a == 0.0) return;
  if (order == MATHENV_ROWMAJOR) uplo = flipuplo(uplo);
  const bool lower = islower(uplo);
  x = first(x, n, incx);
  for (int32_t j = 0; j < n; ++j) {
    const double t = a * x[int64_t{j} * incx];
    double *Aj = A + int64_t{j} * lda;
    const int32_t lo = lower ? j : 0, hi = lower ? n : j + 1;
    for (int32_t i = lo; i < hi; ++i) Aj[i] += x[int64_t{i} * incx] * t;
  }
}

void smallblas_gemm(int32_t order, int32_t transa, int32_t transb, int32_t m, int32_t n,
                    int32_t k, double a, const double *A, int32_t lda, const double *B,
                    int32_t ldb, double b, double *C, int32_t ldc) {
  if (m <= 0 || n <= 0) return;
  // Row-major C = column-major C^T = op(B)^T op(A)^T.
  if (order == MATHENV_ROWMAJOR)
    gemmcm(istrans(transb), istrans(transa), n, m, k, a, B, ldb, A, lda, b, C, ldc);
  else
    gemmcm(istrans(transa), istrans(transb), m, n, k, a, A, lda, B, ldb, b, C, ldc);
}

void smallblas_syrk(int32_t order, int32_t uplo, int32_t trans, int32_t n, int32_t k, double a,
                    const double *A, int32_t lda, double b, double *C, int32_t ldc) {
  if (n <= 0) return;
  if (order == MATHENV_ROWMAJOR) {
    uplo = flipuplo(uplo);
    trans = fliptrans(trans);
  }
  syrkcm(islower(uplo), istrans(trans), n, k, a, A, lda, b, C, ldc);
}

void smallblas_trsm(int32_t order, int32_t side, int32_t uplo, int32_t trans, int32_t diag,
                    int32_t m, int32_t n, double a, const double *A, int32_t lda, double *B,
                    int32_t ldb) {
  if (m <= 0 || n <= 0) return;
  bool right = side == MATHENV_RIGHT;
  if (order == MATHENV_ROWMAJOR) {
    // Row-major B is column-major B^T: the other side, the other triangle.
    right = !right;
    uplo = flipuplo(uplo);
    const int32_t s = m;
    m = n;
    n = s;
  }
  trsmcm(right, islower(uplo), istrans(trans), diag == MATHENV_UNIT, m, n, a, A, lda, B, ldb);
}

int32_t smallblas_potrf(int32_t uplo, int32_t n, double *A, int32_t lda) {
  const int64_t ld = lda;
  if (islower(uplo)) {
    // Left-looking by columns: column j less the earlier columns, each in turn.
    for (int32_t j = 0; j < n; ++j) {
      double *Aj = A + j * ld;
      for (int32_t l = 0; l < j; ++l) {
        const double *Al = A + l * ld;
        axpy1(n - j, -Al[j], Al + j, Aj + j);
      }
      const double d = Aj[j];
      if (!(d > 0.0)) return j + 1;
      const double r = std::sqrt(d);
      Aj[j] = r;
      for (int32_t i = j + 1; i < n; ++i) Aj[i] /= r;
    }
    return 0;
  }
  // Upper: column j of U solves U^T u = a(0..j), then its pivot.
  for (int32_t j = 0; j < n; ++j) {
    double *Aj = A + j * ld;
    for (int32_t i = 0; i < j; ++i) {
      const double *Ai = A + i * ld;
      Aj[i] = (Aj[i] - dot4(i, Ai, 1, Aj, 1)) / Ai[i];
    }
    const double d = Aj[j] - dot4(j, Aj, 1, Aj, 1);
    Aj[j] = d;
    if (!(d > 0.0)) return j + 1;
    Aj[j] = std::sqrt(d);
  }
  return 0;
}
