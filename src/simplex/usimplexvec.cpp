// Sparse work vectors, the generator and the near-integer test.
#include "simplex/usimplexvec.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cpub/sysenv.h"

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

namespace {

#if defined(__SSE2__)
// Where the four positions of a step go, by their nonzero mask: the mask
// picks their offsets, all four are stored and the count moves by the
// mask's weight. A store reaches at most list[j - b + 3], inside the room.
alignas(16) constexpr int32_t kOffsets[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
constexpr uint8_t kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

#if defined(__x86_64__)
// The same steps with one compare of four doubles (NaN counts as nonzero,
// as in the plain test).
[[gnu::target("avx2")]] int64_t packavx2(const double *v, int32_t b, int32_t end4,
                                         int32_t *list) {
  int64_t c = 0;
  const __m256d zero = _mm256_setzero_pd();
  const __m128i four = _mm_set1_epi32(4);
  __m128i at = _mm_set1_epi32(b);
  for (int32_t j = b; j < end4; j += 4) {
    const auto mask = static_cast<uint32_t>(
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(v + j), zero, _CMP_NEQ_UQ)));
    const __m128i off = _mm_load_si128(reinterpret_cast<const __m128i *>(kOffsets[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(list + c), _mm_add_epi32(at, off));
    c += kCount[mask];
    at = _mm_add_epi32(at, four);
  }
  return c;
}

const bool kAvx2 = sysenv_hasavx2();
#endif

}  // namespace

int32_t usimplex_packnonzeros(const double *v, int32_t b, int32_t e, int32_t *list) {
  int64_t c = 0;
  int32_t j = b;
  const int32_t end4 = b + ((e - b) & ~3);
#if defined(__x86_64__)
  if (kAvx2) {
    c = packavx2(v, b, end4, list);
    j = end4;
  }
#endif
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128i four = _mm_set1_epi32(4);
  __m128i at = _mm_set1_epi32(j);
  for (; j < end4; j += 4) {
    // The two pairs' all-ones lanes, packed to one 32-bit lane each.
    const __m128i lo = _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(v + j), zero));
    const __m128i hi = _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(v + j + 2), zero));
    const uint32_t mask =
        static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_packs_epi32(lo, hi))));
    const __m128i off = _mm_load_si128(reinterpret_cast<const __m128i *>(kOffsets[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(list + c), _mm_add_epi32(at, off));
    c += kCount[mask];
    at = _mm_add_epi32(at, four);
  }
#endif
  for (; j < e; ++j) {
    list[c] = j;
    c += v[j] != 0.0 ? 1 : 0;
  }
  return static_cast<int32_t>(c);
}

bool usimplex_nearfloor(double x, double tol) { return tol > std::fabs(x - std::floor(x)); }
