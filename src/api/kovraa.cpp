#include "api/kovraa.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "api/kovra.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/bitvec.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "sprmat/sprmat32.h"

static const char *const kSrc = "src/api/kovraa";

namespace {

KVRrescode_enum mapped(kvrtaskt *task, int32_t status) {
  return status ? kovrasys_storerescode(kSrc, __LINE__, task, status) : KVR_RES_OK;
}

int32_t shown(const kvrtaskt *task, int64_t index) {
  return static_cast<int32_t>(kovrasys_userindex(task, index));
}

KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// The thresholds of the value check, read once per call.
struct aijlimits {
  double huge, large, low;  // low: below it a value needs no further look
};

// Read from the parameter table in place: the single-entry path takes them
// on every call.
aijlimits limitsof(const kvrtaskt *task) {
  aijlimits l;
  l.huge = task->params.douval[KVR_DPAR_DATA_TOL_AIJ_HUGE];
  l.large = task->params.douval[KVR_DPAR_DATA_TOL_AIJ_LARGE];
  l.low = std::min(l.huge, l.large);
  return l;
}

// Whether the task holds a solution whose statuses a change of A resets: a
// host writing entry by entry usually has none, and the notice is skipped.
bool holdssolution(const kvrtaskt *task) {
  int32_t any = 0;
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) any |= task->sols.defined[w];
  return any != 0;
}

KVRrescode_enum checknamed(kvrtaskt *task, const char *con, int32_t i, const char *var, int32_t j,
                           double a, const aijlimits &l) {
  const double m = std::fabs(a);
  if (m < l.low) return KVR_RES_OK;  // NaN fails the test
  if (!std::isfinite(a)) return rescode_report_err_invalid_aij(kSrc, __LINE__, task, con, i, var, j);
  if (m >= l.huge) return rescode_report_err_huge_aij(kSrc, __LINE__, task, a, con, i, var, j);
  if (m >= l.large) return rescode_report_wrn_large_aij(kSrc, __LINE__, task, a, con, i, var, j);
  return KVR_RES_OK;
}

KVRrescode_enum checkaij(kvrtaskt *task, int32_t i, int32_t j, double a, const aijlimits &l) {
  if (std::fabs(a) < l.low) return KVR_RES_OK;
  return checknamed(task, kovranam_getconname(task, i), shown(task, i),
                    kovranam_getvarname(task, j), shown(task, j), a, l);
}

// first < 0, then last above the count.
KVRrescode_enum checkrange(kvrtaskt *task, int32_t first, int32_t last, int32_t count) {
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, first);
  if (last > count) return rescode_report_err_last(kSrc, __LINE__, task, last);
  return KVR_RES_OK;
}

// An index as given against [0, count).
KVRrescode_enum checkgiven(kvrtaskt *task, int64_t index, int64_t count, const char *name) {
  if (index < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, index, name);
  if (index >= count)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, index, name);
  return KVR_RES_OK;
}

// Growth of the nonzero capacity: logged, and counted in an information item.
void notecapacity(kvrtaskt *task, int64_t old) {
  const int64_t now = kovra_getamaxnumnz(task);
  if (now > old) msgtxt_expandmaxnumanz(task, old, now);
  if (now != old) kovrainfo_addiinf(task, KVR_IINF_STO_NUM_A_REALLOC, 1);
}

KVRrescode_enum makestore(kvrtaskt *task, int32_t rows, int32_t cols) {
  sprmat32 *a = sprmat32_create(task->sys, rows, cols);
  if (!a) return rescode_report_err_space(kSrc, __LINE__, task);
  // One spare slot per constraint.
  int32_t st = sprmat32_setmaxsize(a, rows);
  if (st) {
    sprmat32_free(&a);
    return mapped(task, st);
  }
  task->data.a = a;
  return KVR_RES_OK;
}

KVRrescode_enum duplicate(kvrtaskt *task, bool rows, int32_t k, int32_t x) {
  const int32_t i = rows ? k : x, j = rows ? x : k;
  return rescode_report_err_duplicate_aij(kSrc, __LINE__, task, kovranam_getconname(task, i),
                                          shown(task, i), kovranam_getvarname(task, j),
                                          shown(task, j));
}

// The sweeps over short vectors work on four indices or two values at once.
__m128i load4(const int32_t *x) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x)); }

// What one sweep over a vector's entries tells before anything is reported.
struct sweepresult {
  // Words rather than bools: the two flags stay in registers of their own.
  int32_t odd;       // an index outside [0, limit), or a value that is not
                     // plainly kept: NaN, infinite, large, huge, or at or below tol
  int32_t unsorted;  // the indices are not strictly increasing
};

// The sweep without branches: four entries at a time, the last four ending
// at n (so that they may overlap the ones before; each test only asks
// whether any entry fails). Plain values lie in (tol, low): NaN fails both
// comparisons.
// With Copy the entries are also copied to xo and vo as they are read.
template <bool Copy>
inline sweepresult sweep(const int32_t *x, const double *v, int64_t n, int32_t limit, double tol,
                         double low, int32_t *xo = nullptr, double *vo = nullptr) {
  if (n < 5) {
    bool odd = false, unsorted = false;
    for (int64_t s = 0; s < n; ++s) {
      if constexpr (Copy) {
        xo[s] = x[s];
        vo[s] = v[s];
      }
      const double m = std::fabs(v[s]);
      odd |= static_cast<uint32_t>(x[s]) >= static_cast<uint32_t>(limit) || !(m > tol && m < low);
      unsorted |= s > 0 && x[s] <= x[s - 1];
    }
    return {odd, unsorted};
  }
  // x >= limit as unsigned numbers (negative x included): x and limit - 1
  // with their sign bits flipped, compared as signed ones.
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m128i last = _mm_set1_epi32((limit - 1) ^ INT32_MIN);
  // Values are compared by the high words of their magnitudes, four at a
  // time: above the high word of tol and below that of low is plainly in
  // (tol, low). A value that shares its high word with either bound (or a
  // NaN low) is only taken for odd, and the closer look decides it.
  auto high = [](double d) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return static_cast<int32_t>((b >> 32) & 0x7fffffffu);
  };
  const __m128i above = _mm_set1_epi32(high(tol));
  const __m128i below = _mm_set1_epi32(std::isnan(low) ? 0 : high(low));
  const __m128i magnitude = _mm_set1_epi32(INT32_MAX);
  __m128i plain = _mm_set1_epi32(-1);
  __m128i rising = _mm_set1_epi32(-1);
  // Entries t .. t+3, and entries u .. u+3 against the ones before them.
  auto chunk = [&](int64_t t, int64_t u) {
    const __m128i xt = load4(x + t);
    plain = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_xor_si128(xt, flip), last), plain);
    rising = _mm_and_si128(rising, _mm_cmpgt_epi32(load4(x + u), load4(x + u - 1)));
    const __m128d v0 = _mm_loadu_pd(v + t), v1 = _mm_loadu_pd(v + t + 2);
    if constexpr (Copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(xo + t), xt);
      _mm_storeu_pd(vo + t, v0);
      _mm_storeu_pd(vo + t + 2, v1);
    }
    const __m128i h = _mm_and_si128(
        _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(v0), _mm_castpd_ps(v1), _MM_SHUFFLE(3, 1, 3, 1))),
        magnitude);
    plain = _mm_and_si128(plain, _mm_and_si128(_mm_cmpgt_epi32(h, above), _mm_cmpgt_epi32(below, h)));
  };
  for (int64_t s = 0; s + 4 < n; s += 4) chunk(s, s + 1);
  chunk(n - 4, n - 4);
  const bool odd = limit <= 0 || _mm_movemask_epi8(plain) != 0xffff;
  return {odd, _mm_movemask_epi8(rising) != 0xffff};
}

// Whether the n indices x[0 .. n-1] (4Q - 3 <= n <= 4Q, n >= 5) hold one
// twice. They are read in Q groups of four, the last one ending at n, with
// its lanes that repeat the group before replaced by distinct negative
// numbers, which no index equals. Every pair of lanes is compared: within a
// group against the group turned by one and by two lanes, across two groups
// against the other turned every way.
template <int Q>
[[gnu::always_inline]] inline bool repeatsin(const int32_t *x, int64_t n) {
  alignas(16) static constexpr int32_t keep[5][4] = {
      {0, 0, 0, 0}, {0, 0, 0, -1}, {0, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
  const __m128i pad = _mm_setr_epi32(-1, -2, -3, -4);
  __m128i g[Q];
  for (int q = 0; q + 1 < Q; ++q) g[q] = load4(x + 4 * q);
  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i *>(keep[n - 4 * (Q - 1)]));
  g[Q - 1] = _mm_or_si128(_mm_and_si128(k, load4(x + n - 4)), _mm_andnot_si128(k, pad));
  __m128i hit = _mm_setzero_si128();
  for (int p = 0; p < Q; ++p) {
    const __m128i r1 = _mm_shuffle_epi32(g[p], 0x39), r2 = _mm_shuffle_epi32(g[p], 0x4e);
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi32(g[p], r1), _mm_cmpeq_epi32(g[p], r2)));
    if (p == 0) continue;
    const __m128i r3 = _mm_shuffle_epi32(g[p], 0x93);
    for (int q = 0; q < p; ++q)
      hit = _mm_or_si128(
          hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(g[q], g[p]), _mm_cmpeq_epi32(g[q], r1)),
                            _mm_or_si128(_mm_cmpeq_epi32(g[q], r2), _mm_cmpeq_epi32(g[q], r3))));
  }
  return _mm_movemask_epi8(hit) != 0;
}

// Vectors up to this length are searched for a repeated index by
// comparison; longer ones through a bit set.
constexpr int64_t kCompared = 16;

// Whether the n (up to kCompared) valid indices x hold one twice.
inline bool shortrepeats(const int32_t *x, int64_t n) {
  switch ((n + 3) / 4) {
    case 0:
    case 1: {
      bool hit = false;
      for (int64_t s = 1; s < n; ++s)
        for (int64_t t = 0; t < s; ++t) hit |= x[t] == x[s];
      return hit;
    }
    case 2:
      return repeatsin<2>(x, n);
    case 3:
      return repeatsin<3>(x, n);
    default:
      return repeatsin<4>(x, n);
  }
}

// The first entry of sub[b .. e-1] whose index occurs before it, or e; the
// indices lie in [0, bound). Long vectors are marked in the bit set of store a.
int64_t firstrepeat(kvrtaskt *task, sprmat32 *a, int64_t b, int64_t e, const int32_t *sub,
                    int64_t bound, KVRrescode_enum *r) {
  const int64_t n = e - b;
  if (n <= kCompared) {
    if (!shortrepeats(sub + b, n)) return e;
    // The rare repeat, looked for in order.
    for (int64_t s = b + 1; s < e; ++s)
      for (int64_t t = b; t < s; ++t)
        if (sub[t] == sub[s]) return s;
    return e;
  }
  // The store's bit set, kept by the task from call to call; a scratch one
  // from the work pool when the store cannot make it.
  uint32_t *own = a ? sprmat32_marks(a, bound) : nullptr;
  uint32_t *seen = own ? own : kovrabuf_get2<uint32_t>(kSrc, __LINE__, task, bitvec_words(bound), r);
  if (!seen) return e;
  int64_t s = b;
  for (; s < e; ++s) {
    const uint32_t x = static_cast<uint32_t>(sub[s]), bit = 1u << (x & 31);
    const uint32_t w = seen[x >> 5];
    if (w & bit) break;
    seen[x >> 5] = w | bit;
  }
  // Every set bit is one of these entries': clearing their words clears all.
  for (int64_t t = b; t < s; ++t) seen[static_cast<uint32_t>(sub[t]) >> 5] = 0;
  if (!own) kovrabuf_rel2(kSrc, __LINE__, task, &seen);
  return s;
}

// checkvector past the sweep: entry by entry when the sweep found an odd
// entry, reporting the first failure (large values warn); then the search
// for a repeated index when the indices are not increasing; then the zero
// warning.
[[gnu::noinline]] KVRrescode_enum checkclosely(kvrtaskt *task, bool rows, int32_t k, int64_t b,
                                               int64_t e, const int32_t *sub, const double *val,
                                               double tol, const aijlimits &lim, sweepresult w,
                                               int64_t *small) {
  const taskdata &d = task->data;
  const int32_t limit = rows ? d.numvar : d.numcon;
  int64_t tiny = 0;
  if (w.odd) {
    for (int64_t s = b; s < e; ++s) {
      const int32_t xs = sub[s];
      if (xs < 0 || xs >= limit)
        return rows ? checkgiven(task, xs, d.numvar, "j") : kovradat_checkconidx(task, "i", xs);
      KVRrescode_enum r = checkaij(task, rows ? k : xs, rows ? xs : k, val[s], lim);
      if (r != KVR_RES_OK) return r;
      tiny += std::fabs(val[s]) <= tol;
    }
  }
  if (w.unsorted) {
    KVRrescode_enum r = KVR_RES_OK;
    const int64_t s = firstrepeat(task, d.a, b, e, sub, limit, &r);
    if (r != KVR_RES_OK) return r;
    if (s < e) return duplicate(task, rows, k, sub[s]);
  }
  *small = tiny;
  if (tiny == 0) return KVR_RES_OK;
  if (rows)
    return rescode_report_wrn_zeros_in_sparse_row(kSrc, __LINE__, task, tiny,
                                                  kovranam_getconname(task, k), shown(task, k), "A");
  return rescode_report_wrn_zeros_in_sparse_col(kSrc, __LINE__, task, tiny,
                                                kovranam_getvarname(task, k), shown(task, k), "A");
}

// Whether a sweep passes a vector of n entries x without a closer look:
// plain entries, in order, or short and without a repeat.
inline bool passes(const sweepresult &w, const int32_t *x, int64_t n) {
  return !w.odd && (!w.unsorted || (n <= kCompared && !shortrepeats(x, n)));
}

// Vectors of up to kWide entries are checked in one pass of 16 lanes where
// the processor has AVX-512 (with conflict detection), unless a test has
// turned it off to reach the sweep above.
constexpr int32_t kWide = 16;
bool haswidesweep() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
}
bool widesweep = haswidesweep();

// Whether the n (1 to kWide) entries x, v are plain: indices in [0, limit)
// without a repeat, values of magnitude in (tol, low) (NaN is not). Plain
// entries are copied to xo and vo; nothing is written otherwise. Masked
// lanes are not read.
[[gnu::target("avx512f,avx512cd")]] bool plainwide(const int32_t *x, const double *v, int32_t n,
                                                    int32_t limit, double tol, double low,
                                                    int32_t *xo, double *vo) {
  const __mmask16 m = static_cast<__mmask16>((1u << n) - 1);
  const __mmask8 m0 = static_cast<__mmask8>(m), m1 = static_cast<__mmask8>(m >> 8);
  const __m512i xi = _mm512_maskz_loadu_epi32(m, x);
  const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(m, xi, _mm512_set1_epi32(limit));
  // Each lane: the earlier lanes holding the same index.
  const __m512i earlier = _mm512_maskz_conflict_epi32(m, xi);
  const __mmask16 repeat = _mm512_mask_test_epi32_mask(m, earlier, earlier);
  const __m512d lo = _mm512_set1_pd(tol), hi = _mm512_set1_pd(low);
  const __m512d v0 = _mm512_maskz_loadu_pd(m0, v);
  const __m512d v1 = n > 8 ? _mm512_maskz_loadu_pd(m1, v + 8) : _mm512_setzero_pd();
  const __m512d a0 = _mm512_abs_pd(v0), a1 = _mm512_abs_pd(v1);
  const __mmask8 p0 =
      _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(m0, a0, lo, _CMP_GT_OQ), a0, hi, _CMP_LT_OQ);
  const __mmask8 p1 =
      _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(m1, a1, lo, _CMP_GT_OQ), a1, hi, _CMP_LT_OQ);
  if (inside != m || repeat != 0 || p0 != m0 || p1 != m1) return false;
  // Copied four at a time, the last four ending at n: masked stores whose
  // idle lanes reach untouched pages are slow.
  if (n < 4) {
    for (int32_t s = 0; s < n; ++s) {
      xo[s] = x[s];
      vo[s] = v[s];
    }
    return true;
  }
  for (int32_t s = 0;; s += 4) {
    if (s + 4 > n) s = n - 4;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(xo + s),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + s)));
    _mm256_storeu_pd(vo + s, _mm256_loadu_pd(v + s));
    if (s + 4 >= n) return true;
  }
}

// Entries b .. e-1 of row k (rows) or column k, checked before anything is
// written: indices, values, no index twice; entries at or below the
// tolerance draw the zero warning of the row or column, and their number
// goes to *small.
inline KVRrescode_enum checkvector(kvrtaskt *task, bool rows, int32_t k, int64_t b, int64_t e,
                                   const int32_t *sub, const double *val, double tol,
                                   const aijlimits &lim, int64_t *small) {
  const int64_t n = e - b;
  const int32_t limit = rows ? task->data.numvar : task->data.numcon;
  const sweepresult w = sweep<false>(sub + b, val + b, n, limit, tol, lim.low);
  if (passes(w, sub + b, n)) {
    *small = 0;
    return KVR_RES_OK;
  }
  return checkclosely(task, rows, k, b, e, sub, val, tol, lim, w, small);
}

// The columns of a new matrix copied into a store of their own as they are
// checked (see kovraa_buildcols): a plain column is copied by its sweep, any
// other looked at entry by entry and copied without its entries at or below
// the tolerance. Null when a column breaks a rule of structure, for the
// caller's reporting path to find, or when the store cannot be made.
template <typename P>
sprmat32 *buildcols(kvrtaskt *task, int32_t maxrows, int32_t maxcols, int32_t numrows,
                    int32_t numcols, const P *ptrb, const P *ptre, const int32_t *sub,
                    const double *val, int32_t *valuesfrom) {
  *valuesfrom = numcols;
  if (numrows < 1 || numcols < 1 || maxrows < numrows || maxcols < numcols) return nullptr;
  // The pointers first: the room the columns take, and faults in them.
  int64_t total = 0;
  bool bad = false;
  for (int32_t j = 0; j < numcols; ++j) {
    const int64_t b = ptrb[j], e = ptre[j];
    bad |= (e < b) | (b < 0) | __builtin_add_overflow(total, e - b, &total);
  }
  if (bad || (total > 0 && (!sub || !val)) || total > INT64_MAX - maxrows) return nullptr;
  sprmat32 *a = sprmat32_create(task->sys, maxrows, maxcols);
  if (!a) return nullptr;
  // One spare slot per row, as the task's store has.
  bool failed = sprmat32_setmaxsize(a, total + maxrows) != SPRMAT_OK ||
                sprmat32_appendrows(a, numrows) != SPRMAT_OK ||
                sprmat32_appendcols(a, numcols) != SPRMAT_OK;
  const double tol = task->data.atrunctol, low = limitsof(task).low;
  for (int32_t j = 0; j < numcols && !failed; ++j) {
    const int64_t b = ptrb[j], e = ptre[j], n = e - b;
    if (n == 0) continue;
    int32_t *xo = nullptr;
    // More entries than rows: a row out of range or twice.
    if (n > numrows) {
      failed = true;
      break;
    }
    double *vo = nullptr;
    if (!sprmat32_freeslots(a, 0, j, static_cast<int32_t>(n), &xo, &vo)) {
      failed = true;
      break;
    }
    const sweepresult w = sweep<true>(sub + b, val + b, n, numrows, tol, low, xo, vo);
    if (passes(w, sub + b, n)) {
      sprmat32_takeslots(a, j, static_cast<int32_t>(n));
      continue;
    }
    int64_t kept = n;
    if (w.odd) {
      // A row out of range, or a value the value checks must see.
      kept = 0;
      for (int64_t s = b; s < e && !failed; ++s) {
        const int32_t x = sub[s];
        const double v = val[s];
        failed = static_cast<uint32_t>(x) >= static_cast<uint32_t>(numrows);
        if (std::fabs(v) > tol) {
          xo[kept] = x;
          vo[kept] = v;
          ++kept;
        }
      }
      if (*valuesfrom == numcols) *valuesfrom = j;
    }
    if (!failed && w.unsorted) {
      // Long columns are searched through the store's bit set; without one
      // the reporting path looks.
      KVRrescode_enum r = KVR_RES_OK;
      failed = (n > kCompared && !sprmat32_marks(a, numrows)) ||
               firstrepeat(task, a, b, e, sub, numrows, &r) < e || r != KVR_RES_OK;
    }
    if (!failed) sprmat32_takeslots(a, j, static_cast<int32_t>(kept));
  }
  if (failed) sprmat32_free(&a);
  return a;
}

// Replaces count rows (rows) or columns at once: vector list[t], or first + t
// without a list, by entries ptrb[t] .. ptre[t]-1. Every vector is checked
// before the first is written, and the store writes all or nothing.
template <typename P>
KVRrescode_enum putvectors(kvrtaskt *task, bool rows, int32_t count, const int32_t *list,
                           int32_t first, const P *ptrb, const P *ptre, const int32_t *sub,
                           const double *val) {
  if (count < 1) return KVR_RES_OK;
  if (!ptrb) return nullarg(task, "ptrb");
  if (!ptre) return nullarg(task, "ptre");
  const double tol = task->data.atrunctol;
  const aijlimits lim = limitsof(task);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t k = list ? list[t] : first + t;
    const int64_t b = ptrb[t], e = ptre[t];
    if (b < 0) return rescode_report_err_argument_is_too_small(kSrc, __LINE__, task, b, "ptrb");
    if (e < b) return rescode_report_err_inv_aptre(kSrc, __LINE__, task, shown(task, k));
    if (e > b && !sub) return nullarg(task, "asub");
    if (e > b && !val) return nullarg(task, "aval");
    int64_t small = 0;
    KVRrescode_enum r = checkvector(task, rows, k, b, e, sub, val, tol, lim, &small);
    if (r != KVR_RES_OK) return r;
  }
  sprmat32 *a = task->data.a;
  kovrasys_taskassert(task, kSrc, __LINE__, a != nullptr);
  KVRrescode_enum r = KVR_RES_OK;
  const int64_t *pb = nullptr, *pe = nullptr;
  int64_t *wide = nullptr;
  if constexpr (std::is_same_v<P, int64_t>) {
    pb = ptrb;
    pe = ptre;
  } else {
    wide = kovrabuf_get<int64_t>(kSrc, __LINE__, task, 2 * static_cast<int64_t>(count), &r);
    if (r != KVR_RES_OK) return r;
    std::copy_n(ptrb, count, wide);
    std::copy_n(ptre, count, wide + count);
    pb = wide;
    pe = wide + count;
  }
  r = mapped(task, sprmat32_putvecs(a, rows ? 1 : 0, count, list, first, pb, pe, sub, val, tol));
  kovrabuf_rel(kSrc, __LINE__, task, &wide);
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// Replaces row k (rows) or column k by its n entries, every check with its
// report first. A vector whose entries are all kept is copied into the store
// as given.
template <bool rows>
[[gnu::noinline]] KVRrescode_enum putonefully(kvrtaskt *task, int32_t k, int32_t n,
                                              const int32_t *sub, const double *val) {
  if (n < 0) return rescode_report_err_inv_aptre(kSrc, __LINE__, task, shown(task, k));
  if (n > 0 && !sub) return nullarg(task, "asub");
  if (n > 0 && !val) return nullarg(task, "aval");
  const double tol = task->data.atrunctol;
  int64_t small = 0;
  KVRrescode_enum r = checkvector(task, rows, k, 0, n, sub, val, tol, limitsof(task), &small);
  if (r != KVR_RES_OK) return r;
  sprmat32 *a = task->data.a;
  kovrasys_taskassert(task, kSrc, __LINE__, a != nullptr);
  const int32_t flag = rows ? 1 : 0;
  if (small == 0) {
    if (!sprmat32_setvecquick(a, flag, k, n, sub, val))
      r = mapped(task, sprmat32_setvec(a, flag, k, n, n > 0 ? sub : nullptr, n > 0 ? val : nullptr));
  } else {
    const int64_t b = 0, e = n;
    r = mapped(task, sprmat32_putvecs(a, flag, 1, nullptr, k, &b, &e, sub, val, tol));
  }
  if (r == KVR_RES_OK) kovrasol_resetstatus(task);
  return r;
}

// Replaces row k (rows) or column k by its n entries: the path of a host
// that writes one row or column per call. A vector bound for the store's free
// room is copied there as it is checked, and taken when its entries are plain
// and no index repeats; anything else takes the whole path from the start.
template <bool rows>
[[gnu::always_inline]] inline KVRrescode_enum putone(kvrtaskt *task, int32_t k, int32_t n,
                                                     const int32_t *sub, const double *val) {
  const taskdata &d = task->data;
  sprmat32 *a = d.a;
  int32_t *xo = nullptr;
  double *vo = nullptr;
  if (n > 0 && sub && val && a && sprmat32_freeslots(a, rows ? 1 : 0, k, n, &xo, &vo)) {
    const int32_t limit = rows ? d.numvar : d.numcon;
    const double low = limitsof(task).low;
    bool plain = false;
    if (n <= kWide && widesweep) {
      plain = plainwide(sub, val, n, limit, d.atrunctol, low, xo, vo);
    } else {
      const sweepresult w = sweep<true>(sub, val, n, limit, d.atrunctol, low, xo, vo);
      plain = passes(w, sub, n);
    }
    if (plain) {
      sprmat32_takeslots(a, k, n);
      if (!task->sols.unknown) kovrasol_resetstatus(task);
      return KVR_RES_OK;
    }
  }
  return putonefully<rows>(task, k, n, sub, val);
}

KVRrescode_enum putaijs(kvrtaskt *task, int64_t num, const int32_t *subi, const int32_t *subj,
                        const double *valij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!subi) return nullarg(task, "subi");
  if (!subj) return nullarg(task, "subj");
  if (!valij) return nullarg(task, "valij");
  KVRrescode_enum r = kovradat_checkconlist(task, num, subi, "subi");
  if (r == KVR_RES_OK) r = kovradat_checkvarlist(task, num, subj, "subj");
  if (r != KVR_RES_OK) return r;
  const aijlimits lim = limitsof(task);
  for (int64_t k = 0; k < num; ++k)
    if ((r = checkaij(task, subi[k], subj[k], valij[k], lim)) != KVR_RES_OK) return r;
  sprmat32 *a = task->data.a;
  const int64_t old = kovra_getamaxnumnz(task);
  r = mapped(task, sprmat32_putentrylist64(a, num, subi, subj, valij, task->data.atrunctol));
  if (r != KVR_RES_OK) return r;
  kovrasol_achanged(task);
  notecapacity(task, old);
  return KVR_RES_OK;
}

}  // namespace

// ---------------------------------------------------------------- store life

KVRrescode_enum kovraa_setmaxrows(kvrtaskt *task, int32_t n) {
  taskdata &d = task->data;
  if (n > 0) return d.a ? mapped(task, sprmat32_setmaxrows(d.a, n)) : makestore(task, n, d.maxnumvar);
  if (!d.a) return KVR_RES_OK;
  if (d.maxnumvar == 0) {
    sprmat32_free(&d.a);
    return KVR_RES_OK;
  }
  return mapped(task, sprmat32_setmaxrows(d.a, 0));
}

KVRrescode_enum kovraa_setmaxcols(kvrtaskt *task, int32_t n) {
  taskdata &d = task->data;
  if (n > 0) return d.a ? mapped(task, sprmat32_setmaxcols(d.a, n)) : makestore(task, d.maxnumcon, n);
  if (!d.a) return KVR_RES_OK;
  if (d.maxnumcon == 0) {
    sprmat32_free(&d.a);
    return KVR_RES_OK;
  }
  return mapped(task, sprmat32_setmaxcols(d.a, 0));
}

KVRrescode_enum kovraa_appendrows(kvrtaskt *task, int32_t n) {
  if (n <= 0) return KVR_RES_OK;
  kovrasys_taskassert(task, kSrc, __LINE__, task->data.a != nullptr);
  return mapped(task, sprmat32_appendrows(task->data.a, n));
}

KVRrescode_enum kovraa_appendcols(kvrtaskt *task, int32_t n) {
  if (n <= 0) return KVR_RES_OK;
  kovrasys_taskassert(task, kSrc, __LINE__, task->data.a != nullptr);
  return mapped(task, sprmat32_appendcols(task->data.a, n));
}

KVRrescode_enum kovraa_droprows(kvrtaskt *task, int32_t n) {
  return task->data.a ? mapped(task, sprmat32_droplastrows(task->data.a, n)) : KVR_RES_OK;
}

KVRrescode_enum kovraa_dropcols(kvrtaskt *task, int32_t n) {
  return task->data.a ? mapped(task, sprmat32_droplastcols(task->data.a, n)) : KVR_RES_OK;
}

KVRrescode_enum kovraa_renumberrows(kvrtaskt *task, const int32_t *inverse) {
  sprmat32 *a = task->data.a;
  if (!a) return KVR_RES_OK;
  KVRrescode_enum r = mapped(task, sprmat32_tocolumns(a));
  return r == KVR_RES_OK ? mapped(task, sprmat32_maprows(a, inverse)) : r;
}

KVRrescode_enum kovraa_renumbercols(kvrtaskt *task, const int32_t *order, int64_t *work) {
  sprmat32 *a = task->data.a;
  return a ? mapped(task, sprmat32_permutecols(a, order, work)) : KVR_RES_OK;
}

KVRrescode_enum kovraa_commit(kvrtaskt *task) {
  return task->data.a ? mapped(task, sprmat32_commit(task->data.a)) : KVR_RES_OK;
}

KVRrescode_enum kovraa_commitcolform(kvrtaskt *task) {
  return task->data.a ? mapped(task, sprmat32_tocolumns(task->data.a)) : KVR_RES_OK;
}

void kovraa_free(kvrtaskt *task) { sprmat32_free(&task->data.a); }

double kovraa_gettruncatetol(const kvrtaskt *task) { return task->data.atrunctol; }
void kovraa_settruncatetol(kvrtaskt *task, double tol) { task->data.atrunctol = tol; }

KVRrescode_enum kovraa_checkvalue(kvrtaskt *task, int32_t i, int32_t j, double a) {
  return checkaij(task, i, j, a, limitsof(task));
}

KVRrescode_enum kovraa_checkvaluenamed(kvrtaskt *task, const char *conname, int32_t i,
                                       const char *varname, int32_t j, double a) {
  return checknamed(task, conname, i, varname, j, a, limitsof(task));
}

double kovraa_checkfloor(const kvrtaskt *task) { return limitsof(task).low; }

KVRrescode_enum kovraa_putcols(kvrtaskt *task, int32_t n, const int64_t *ptrb, const int64_t *ptre,
                               const int32_t *sub, const double *val) {
  return kovraa_putcolsfrom(task, 0, n, ptrb, ptre, sub, val);
}

KVRrescode_enum kovraa_putcolsfrom(kvrtaskt *task, int32_t first, int32_t n, const int64_t *ptrb,
                                   const int64_t *ptre, const int32_t *sub, const double *val) {
  if (n < 1) return KVR_RES_OK;
  return mapped(task, sprmat32_putvecs(task->data.a, 0, n, nullptr, first, ptrb, ptre, sub, val,
                                       task->data.atrunctol));
}

sprmat32 *kovraa_buildcols(kvrtaskt *task, int32_t maxrows, int32_t maxcols, int32_t numrows,
                           int32_t numcols, const int32_t *ptrb, const int32_t *ptre,
                           const int32_t *sub, const double *val, int32_t *valuesfrom) {
  return buildcols(task, maxrows, maxcols, numrows, numcols, ptrb, ptre, sub, val, valuesfrom);
}

sprmat32 *kovraa_buildcols64(kvrtaskt *task, int32_t maxrows, int32_t maxcols, int32_t numrows,
                             int32_t numcols, const int64_t *ptrb, const int64_t *ptre,
                             const int32_t *sub, const double *val, int32_t *valuesfrom) {
  return buildcols(task, maxrows, maxcols, numrows, numcols, ptrb, ptre, sub, val, valuesfrom);
}

void kovraa_installstore(kvrtaskt *task, sprmat32 **store) {
  taskdata &d = task->data;
  sprmat32 *a = *store;
  kovrasys_taskassert(task, kSrc, __LINE__,
                      a && a->maxnumrow == d.maxnumcon && a->maxnumcol == d.maxnumvar &&
                          a->numrow == d.numcon && a->numcol == d.numvar);
  const int64_t old = kovra_getamaxnumnz(task);
  sprmat32_free(&d.a);
  d.a = a;
  *store = nullptr;
  notecapacity(task, old);
}

void kovraa_dropstore(sprmat32 **store) { sprmat32_free(store); }

// ---------------------------------------------------------------- lending

KVRrescode_enum kovraa_lendcols(kvrtaskt *task, int32_t ncolcap, int64_t nzcap, int64_t *numnz,
                                int64_t *surplus, int64_t **ptrb, int64_t **ptre, int32_t **sub,
                                double **val) {
  *numnz = *surplus = 0;
  *ptrb = *ptre = nullptr;
  *sub = nullptr;
  *val = nullptr;
  sprmat32 *a = task->data.a;
  if (!a) return KVR_RES_OK;
  return mapped(task, sprmat32_lendcols(a, ncolcap, nzcap, numnz, surplus, ptrb, ptre, sub, val));
}

KVRrescode_enum kovraa_returncols(const char *file, int32_t line, kvrtaskt *task, int32_t,
                                  int64_t *ptrb, int64_t *ptre, int32_t *sub, double *val) {
  sysenv_free(task->sys, file, line, ptrb);
  sysenv_free(task->sys, file, line, ptre);
  sysenv_free(task->sys, file, line, sub);
  sysenv_free(task->sys, file, line, val);
  return KVR_RES_OK;
}

KVRrescode_enum kovraa_getspmat(kvrtaskt *task, int32_t normalise, int32_t ncolcap, spmat *view) {
  const taskdata &d = task->data;
  kovrasys_taskassert(task, kSrc, __LINE__, ncolcap >= d.numvar);
  int64_t room = 0, spare = 0, *ptrb = nullptr, *ptre = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  KVRrescode_enum r = KVR_RES_OK;
  if (d.a) {
    // A transposition leaves every vector sorted: two bring the columns back so.
    if (normalise) {
      r = mapped(task, sprmat32_torows(d.a));
      if (r == KVR_RES_OK) r = mapped(task, sprmat32_tocolumns(d.a));
    }
    int64_t nnz = 0;
    if (r == KVR_RES_OK) r = mapped(task, sprmat32_getnnz(d.a, &nnz));
    if (r == KVR_RES_OK)
      r = kovraa_lendcols(task, ncolcap, nnz / 3 + d.numcon, &room, &spare, &ptrb, &ptre, &sub,
                          &val);
    if (r != KVR_RES_OK) return r;
  } else if (ncolcap > 0) {
    ptrb = sysenv_callocn<int64_t>(task->sys, kSrc, __LINE__, ncolcap);
    ptre = sysenv_callocn<int64_t>(task->sys, kSrc, __LINE__, ncolcap);
    if (!ptrb || !ptre) {
      kovraa_returncols(kSrc, __LINE__, task, 0, ptrb, ptre, nullptr, nullptr);
      return rescode_report_err_space(kSrc, __LINE__, task);
    }
  }
  const int64_t used = room - spare;
  for (int32_t k = d.numvar; k < ncolcap; ++k) ptrb[k] = ptre[k] = used;
  *view = spmat{};
  view->menv = task->math;
  view->sys = task->sys;
  view->maxnvec = ncolcap;
  view->maxvlen = d.numcon;
  view->nvec = d.numvar;
  view->vlen = d.numcon;
  view->poolsize = room;
  view->maxsze = room;
  view->ffree = used;
  view->borrowed = 1;
  view->ptrb = ptrb;
  view->ptre = ptre;
  view->sub = sub;
  view->val = val;
  return KVR_RES_OK;
}

KVRrescode_enum kovraa_viewspmat(kvrtaskt *task, int32_t normalise, spmat *view) {
  const taskdata &d = task->data;
  *view = spmat{};
  sprmat32 *a = d.a;
  if (!a) return rescode_report_err_internal(kSrc, __LINE__, task, "no store to view");
  KVRrescode_enum r = KVR_RES_OK;
  if (normalise) r = mapped(task, sprmat32_torows(a));
  // Columns stored with every pending entry in its vector.
  if (r == KVR_RES_OK) r = mapped(task, sprmat32_tocolumns(a));
  if (r == KVR_RES_OK) r = mapped(task, sprmat32_commit(a));
  if (r != KVR_RES_OK) return r;
  view->menv = task->math;
  view->sys = task->sys;
  view->maxnvec = d.numvar;
  view->maxvlen = d.numcon;
  view->nvec = d.numvar;
  view->vlen = d.numcon;
  // No free slot: a writer that would grow a vector is refused.
  view->poolsize = view->maxsze = view->ffree = a->maxsize;
  view->borrowed = 1;
  view->ptrb = a->ptrb;
  view->ptre = a->ptre;
  view->sub = a->sub;
  view->val = a->val;
  return KVR_RES_OK;
}

KVRrescode_enum kovraa_putspmat(kvrtaskt *task, spmat *view) {
  kovraa_returncols(kSrc, __LINE__, task, 1, view->ptrb, view->ptre, view->sub, view->val);
  view->ptrb = view->ptre = nullptr;
  view->sub = nullptr;
  view->val = nullptr;
  view->nvec = 0;
  view->poolsize = view->maxsze = view->ffree = 0;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- input

namespace {

// KVR_putaij in full: every check with its report, then the store.
[[gnu::noinline]] KVRrescode_enum putaij(kvrtaskt *task, int32_t i, int32_t j, double aij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  taskdata &d = task->data;
  KVRrescode_enum r = KVR_RES_OK;
  if (i < 0 || i >= d.numcon) r = kovradat_checkconidx(task, "i", i);
  if (r == KVR_RES_OK && (j < 0 || j >= d.numvar)) r = kovradat_checkvaridx(task, "j", j);
  if (r == KVR_RES_OK) r = checkaij(task, i, j, aij, limitsof(task));
  if (r != KVR_RES_OK) return r;
  sprmat32 *a = d.a;
  if (!sprmat32_putentryquick(a, i, j, d.atrunctol, aij)) {
    const int64_t old = a->maxsize;
    r = mapped(task, sprmat32_putentry(a, i, j, d.atrunctol, aij));
    if (r != KVR_RES_OK) return r;
    if (a->maxsize != old) notecapacity(task, old);
  }
  if (holdssolution(task)) kovrasol_achanged(task);
  return KVR_RES_OK;
}

}  // namespace

// The path of a host that builds A entry by entry: an entry that passes
// every check plainly, into a store with room, without a solution to
// notify, is queued here; anything else takes the full path.
KVRrescode_enum KVR_putaij(kvrtask_t task, int32_t i, int32_t j, double aij) {
  if (task) {
    const taskdata &d = task->data;
    if (static_cast<uint32_t>(i) < static_cast<uint32_t>(d.numcon) &&
        static_cast<uint32_t>(j) < static_cast<uint32_t>(d.numvar) &&
        std::fabs(aij) < limitsof(task).low && !holdssolution(task) &&
        sprmat32_putentryquick(d.a, i, j, d.atrunctol, aij))
      return KVR_RES_OK;
  }
  return putaij(task, i, j, aij);
}

KVRrescode_enum KVR_putaijlist(kvrtask_t task, int32_t num, const int32_t *subi,
                               const int32_t *subj, const double *valij) {
  return KVR_putaijlist64(task, num, subi, subj, valij);
}

KVRrescode_enum KVR_putaijlist64(kvrtask_t task, int64_t num, const int32_t *subi,
                                 const int32_t *subj, const double *valij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0) return kovradat_checkcount(task, num, "num");
  return num < 1 ? KVR_RES_OK : putaijs(task, num, subi, subj, valij);
}

KVRrescode_enum KVR_putarow(kvrtask_t task, int32_t i, int32_t nzi, const int32_t *subi,
                            const double *vali) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (i < 0 || i >= task->data.numcon) return kovradat_checkconidx(task, "i", i);
  return putone<true>(task, i, nzi, subi, vali);
}

KVRrescode_enum KVR_putacol(kvrtask_t task, int32_t j, int32_t nzj, const int32_t *subj,
                            const double *valj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (j < 0 || j >= task->data.numvar) return kovradat_checkvaridx(task, "j", j);
  return putone<false>(task, j, nzj, subj, valj);
}

namespace {

template <typename P>
KVRrescode_enum putslice(kvrtaskt *task, bool rows, int32_t first, int32_t last, const P *ptrb,
                         const P *ptre, const int32_t *asub, const double *aval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r =
      checkrange(task, first, last, rows ? task->data.numcon : task->data.numvar);
  if (r != KVR_RES_OK || first >= last) return r;
  return putvectors(task, rows, last - first, nullptr, first, ptrb, ptre, asub, aval);
}

template <typename P>
KVRrescode_enum putlist(kvrtaskt *task, bool rows, int32_t num, const int32_t *sub,
                        const P *ptrb, const P *ptre, const int32_t *asub, const double *aval) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 1) return kovradat_checkcount(task, num, "num");
  if (!sub) return nullarg(task, "sub");
  KVRrescode_enum r = rows ? kovradat_checkconlist(task, num, sub, "sub")
                           : kovradat_checkvarlist(task, num, sub, "sub");
  if (r != KVR_RES_OK) return r;
  return putvectors(task, rows, num, sub, 0, ptrb, ptre, asub, aval);
}

}  // namespace

KVRrescode_enum KVR_putarowslice(kvrtask_t task, int32_t first, int32_t last, const int32_t *ptrb,
                                 const int32_t *ptre, const int32_t *asub, const double *aval) {
  return putslice(task, true, first, last, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putarowslice64(kvrtask_t task, int32_t first, int32_t last,
                                   const int64_t *ptrb, const int64_t *ptre, const int32_t *asub,
                                   const double *aval) {
  return putslice(task, true, first, last, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putacolslice(kvrtask_t task, int32_t first, int32_t last, const int32_t *ptrb,
                                 const int32_t *ptre, const int32_t *asub, const double *aval) {
  return putslice(task, false, first, last, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putacolslice64(kvrtask_t task, int32_t first, int32_t last,
                                   const int64_t *ptrb, const int64_t *ptre, const int32_t *asub,
                                   const double *aval) {
  return putslice(task, false, first, last, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putarowlist(kvrtask_t task, int32_t num, const int32_t *sub,
                                const int32_t *ptrb, const int32_t *ptre, const int32_t *asub,
                                const double *aval) {
  return putlist(task, true, num, sub, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putarowlist64(kvrtask_t task, int32_t num, const int32_t *sub,
                                  const int64_t *ptrb, const int64_t *ptre, const int32_t *asub,
                                  const double *aval) {
  return putlist(task, true, num, sub, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putacollist(kvrtask_t task, int32_t num, const int32_t *sub,
                                const int32_t *ptrb, const int32_t *ptre, const int32_t *asub,
                                const double *aval) {
  return putlist(task, false, num, sub, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putacollist64(kvrtask_t task, int32_t num, const int32_t *sub,
                                  const int64_t *ptrb, const int64_t *ptre, const int32_t *asub,
                                  const double *aval) {
  return putlist(task, false, num, sub, ptrb, ptre, asub, aval);
}

KVRrescode_enum KVR_putmaxnumanz(kvrtask_t task, int64_t maxnumanz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (maxnumanz < 0)
    return rescode_report_err_too_small_maxnumanz(kSrc, __LINE__, task, maxnumanz);
  const taskdata &d = task->data;
  if (d.maxnumcon == 0 && d.maxnumvar == 0) return KVR_RES_OK;
  const int64_t old = kovra_getamaxnumnz(task);
  // An index and a value per nonzero: a capacity past the machine's memory
  // (or one whose sum with the rows would overflow) can never be had.
  if (!kovradat_fits(maxnumanz, 4 + 8)) return rescode_report_err_space(kSrc, __LINE__, task);
  KVRrescode_enum r = mapped(task, sprmat32_setmaxsize(d.a, maxnumanz + d.maxnumcon));
  if (r == KVR_RES_OK) notecapacity(task, old);
  return r;
}

KVRrescode_enum KVR_putatruncatetol(kvrtask_t task, double tolzero) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!(tolzero >= 1e-14))  // NaN too
    return rescode_report_err_too_small_a_truncation_value(kSrc, __LINE__, task, tolzero, 1e-14);
  taskdata &d = task->data;
  if (tolzero > d.atrunctol && d.a) {
    int64_t before = 0, after = 0;
    KVRrescode_enum r = mapped(task, sprmat32_getnnz(d.a, &before));
    if (r == KVR_RES_OK) r = mapped(task, sprmat32_truncate(d.a, tolzero));
    if (r != KVR_RES_OK) return r;
    sprmat32_getnnz(d.a, &after);
    // Entries went: A changed like any other change of it.
    if (after != before) kovrasol_achanged(task);
  }
  d.atrunctol = tolzero;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getatruncatetol(kvrtask_t task, double *tolzero) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (tolzero) *tolzero = task->data.atrunctol;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_commitchanges(kvrtask_t task) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return kovraa_commit(task);
}

// ---------------------------------------------------------------- counts

KVRrescode_enum KVR_getnumanz64(kvrtask_t task, int64_t *numanz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int64_t n = 0;
  KVRrescode_enum r = task->data.a ? mapped(task, sprmat32_getnnz(task->data.a, &n)) : KVR_RES_OK;
  if (r == KVR_RES_OK && numanz) *numanz = n;
  return r;
}

KVRrescode_enum KVR_getnumanz(kvrtask_t task, int32_t *numanz) {
  int64_t n = 0;
  KVRrescode_enum r = KVR_getnumanz64(task, &n);
  if (r != KVR_RES_OK) return r;
  int32_t narrow = 0;
  r = kovrasys_toint32(task, kSrc, __LINE__, &narrow, n);
  if (r == KVR_RES_OK && numanz) *numanz = narrow;
  return r;
}

KVRrescode_enum KVR_getmaxnumanz64(kvrtask_t task, int64_t *maxnumanz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (maxnumanz) *maxnumanz = kovra_getamaxnumnz(task);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getmaxnumanz(kvrtask_t task, int32_t *maxnumanz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  int32_t narrow = 0;
  KVRrescode_enum r = kovrasys_toint32(task, kSrc, __LINE__, &narrow, kovra_getamaxnumnz(task));
  if (r == KVR_RES_OK && maxnumanz) *maxnumanz = narrow;
  return r;
}

// ---------------------------------------------------------------- queries

KVRrescode_enum KVR_getaij(kvrtask_t task, int32_t i, int32_t j, double *aij) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (aij) *aij = 0.0;
  KVRrescode_enum r = checkgiven(task, i, task->data.numcon, "i");
  if (r == KVR_RES_OK) r = checkgiven(task, j, task->data.numvar, "j");
  if (r == KVR_RES_OK) r = kovraa_commit(task);
  if (r != KVR_RES_OK) return r;
  double v = 0.0;
  sprmat32_getentry(task->data.a, i, j, &v);
  if (aij) *aij = v;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getarownumnz(kvrtask_t task, int32_t i, int32_t *nzi) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkconidx(task, "i", i);
  if (r != KVR_RES_OK) return r;
  int32_t n = 0;
  r = mapped(task, sprmat32_getrownumnz(task->data.a, i, &n));
  if (r == KVR_RES_OK && nzi) *nzi = n;
  return r;
}

KVRrescode_enum KVR_getacolnumnz(kvrtask_t task, int32_t j, int32_t *nzj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkgiven(task, j, task->data.numvar, "j");
  if (r != KVR_RES_OK) return r;
  int32_t n = 0;
  r = mapped(task, sprmat32_getcolnumnz(task->data.a, j, &n));
  if (r == KVR_RES_OK && nzj) *nzj = n;
  return r;
}

KVRrescode_enum KVR_getarow(kvrtask_t task, int32_t i, int32_t *nzi, int32_t *subi,
                            double *vali) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkgiven(task, i, task->data.numcon, "i");
  return r == KVR_RES_OK ? mapped(task, sprmat32_getrow(task->data.a, i, nzi, subi, vali)) : r;
}

KVRrescode_enum KVR_getacol(kvrtask_t task, int32_t j, int32_t *nzj, int32_t *subj,
                            double *valj) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = kovradat_checkvaridx(task, "j", j);
  return r == KVR_RES_OK ? mapped(task, sprmat32_getcol(task->data.a, j, nzj, subj, valj)) : r;
}

namespace {

// first < 0, then last outside [0, count].
KVRrescode_enum checkslice(kvrtaskt *task, int32_t first, int32_t last, int32_t count) {
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, first);
  if (last < 0 || last > count) return rescode_report_err_last(kSrc, __LINE__, task, last);
  return KVR_RES_OK;
}

KVRrescode_enum slicenumnz(kvrtaskt *task, bool rows, int32_t first, int32_t last,
                           int64_t *numnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numnz) *numnz = 0;
  const taskdata &d = task->data;
  KVRrescode_enum r = checkslice(task, first, last, rows ? d.numcon : d.numvar);
  if (r != KVR_RES_OK || first >= last) return r;
  int64_t n = 0;
  r = rows ? mapped(task, sprmat32_getpiecenumnz(d.a, first, last, 0, d.numvar, &n))
           : mapped(task, sprmat32_getpiecenumnz(d.a, 0, d.numcon, first, last, &n));
  if (r == KVR_RES_OK && numnz) *numnz = n;
  return r;
}

KVRrescode_enum narrowed(kvrtaskt *task, KVRrescode_enum r, int64_t n, int32_t *out) {
  if (r != KVR_RES_OK) return r;
  int32_t narrow = 0;
  r = kovrasys_toint32(task, kSrc, __LINE__, &narrow, n);
  if (r == KVR_RES_OK && out) *out = narrow;
  return r;
}

template <typename O>
KVRrescode_enum getslice(kvrtaskt *task, bool rows, int32_t first, int32_t last, O maxnumnz,
                         O *ptrb, O *ptre, int32_t *sub, double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const taskdata &d = task->data;
  KVRrescode_enum r = checkslice(task, first, last, rows ? d.numcon : d.numvar);
  if (r != KVR_RES_OK || first >= last) return r;
  if (!ptrb) return nullarg(task, "ptrb");
  if (!ptre) return nullarg(task, "ptre");
  if (maxnumnz > 0 && !sub) return nullarg(task, "sub");
  if (maxnumnz > 0 && !val) return nullarg(task, "val");
  O surplus = maxnumnz;
  if constexpr (std::is_same_v<O, int64_t>)
    return mapped(task, rows ? sprmat32_getrowslice64(d.a, first, last, maxnumnz, &surplus, ptrb,
                                                      ptre, sub, val)
                             : sprmat32_getcolslice64(d.a, first, last, maxnumnz, &surplus, ptrb,
                                                      ptre, sub, val));
  else
    return mapped(task, sprmat32_getslice(d.a, rows ? 0 : 1, first, last, maxnumnz, &surplus,
                                          ptrb, ptre, sub, val));
}

KVRrescode_enum slicetrip(kvrtaskt *task, bool rows, int32_t first, int32_t last,
                          int64_t maxnumnz, int32_t *subi, int32_t *subj, double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const taskdata &d = task->data;
  KVRrescode_enum r = checkrange(task, first, last, rows ? d.numcon : d.numvar);
  if (r != KVR_RES_OK || first >= last) return r;
  if (maxnumnz > 0 && (!subi || !subj || !val)) return nullarg(task, !subi ? "subi" : !subj ? "subj" : "val");
  int64_t surplus = maxnumnz;
  return mapped(task, rows ? sprmat32_getrowslicetrip(d.a, first, last, maxnumnz, &surplus, subi,
                                                      subj, val)
                           : sprmat32_getcolslicetrip(d.a, first, last, maxnumnz, &surplus, subi,
                                                      subj, val));
}

}  // namespace

KVRrescode_enum KVR_getarowslicenumnz64(kvrtask_t task, int32_t first, int32_t last,
                                        int64_t *numnz) {
  return slicenumnz(task, true, first, last, numnz);
}

KVRrescode_enum KVR_getacolslicenumnz64(kvrtask_t task, int32_t first, int32_t last,
                                        int64_t *numnz) {
  return slicenumnz(task, false, first, last, numnz);
}

KVRrescode_enum KVR_getarowslicenumnz(kvrtask_t task, int32_t first, int32_t last,
                                      int32_t *numnz) {
  int64_t n = 0;
  if (task && numnz) *numnz = 0;
  KVRrescode_enum r = slicenumnz(task, true, first, last, &n);
  return narrowed(task, r, n, numnz);
}

KVRrescode_enum KVR_getacolslicenumnz(kvrtask_t task, int32_t first, int32_t last,
                                      int32_t *numnz) {
  int64_t n = 0;
  if (task && numnz) *numnz = 0;
  KVRrescode_enum r = slicenumnz(task, false, first, last, &n);
  return narrowed(task, r, n, numnz);
}

KVRrescode_enum KVR_getarowslice(kvrtask_t task, int32_t first, int32_t last, int32_t maxnumnz,
                                 int32_t *ptrb, int32_t *ptre, int32_t *sub, double *val) {
  return getslice(task, true, first, last, maxnumnz, ptrb, ptre, sub, val);
}

KVRrescode_enum KVR_getarowslice64(kvrtask_t task, int32_t first, int32_t last, int64_t maxnumnz,
                                   int64_t *ptrb, int64_t *ptre, int32_t *sub, double *val) {
  return getslice(task, true, first, last, maxnumnz, ptrb, ptre, sub, val);
}

KVRrescode_enum KVR_getacolslice(kvrtask_t task, int32_t first, int32_t last, int32_t maxnumnz,
                                 int32_t *ptrb, int32_t *ptre, int32_t *sub, double *val) {
  return getslice(task, false, first, last, maxnumnz, ptrb, ptre, sub, val);
}

KVRrescode_enum KVR_getacolslice64(kvrtask_t task, int32_t first, int32_t last, int64_t maxnumnz,
                                   int64_t *ptrb, int64_t *ptre, int32_t *sub, double *val) {
  return getslice(task, false, first, last, maxnumnz, ptrb, ptre, sub, val);
}

KVRrescode_enum KVR_getatrip(kvrtask_t task, int64_t maxnumnz, int32_t *subi, int32_t *subj,
                             double *val) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  sprmat32 *a = task->data.a;
  if (!a) return KVR_RES_OK;
  if (maxnumnz > 0 && (!subi || !subj || !val))
    return nullarg(task, !subi ? "subi" : !subj ? "subj" : "val");
  int64_t surplus = maxnumnz;
  return mapped(task, sprmat32_gettriplets(a, maxnumnz, &surplus, subi, subj, val));
}

KVRrescode_enum KVR_getarowslicetrip(kvrtask_t task, int32_t first, int32_t last,
                                     int64_t maxnumnz, int32_t *subi, int32_t *subj,
                                     double *val) {
  return slicetrip(task, true, first, last, maxnumnz, subi, subj, val);
}

KVRrescode_enum KVR_getacolslicetrip(kvrtask_t task, int32_t first, int32_t last,
                                     int64_t maxnumnz, int32_t *subi, int32_t *subj,
                                     double *val) {
  return slicetrip(task, false, first, last, maxnumnz, subi, subj, val);
}

KVRrescode_enum KVR_getapiecenumnz(kvrtask_t task, int32_t firsti, int32_t lasti, int32_t firstj,
                                   int32_t lastj, int32_t *numnz) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (numnz) *numnz = 0;
  const taskdata &d = task->data;
  if (firsti < 0) return rescode_report_err_firsti(kSrc, __LINE__, task, firsti);
  if (lasti > d.numcon) return rescode_report_err_lasti(kSrc, __LINE__, task, lasti);
  if (firstj < 0) return rescode_report_err_firstj(kSrc, __LINE__, task, firstj);
  if (lastj > d.numvar) return rescode_report_err_lastj(kSrc, __LINE__, task, lastj);
  if (!d.a) return KVR_RES_OK;
  int64_t n = 0;
  KVRrescode_enum r = mapped(task, sprmat32_getpiecenumnz(d.a, firsti, lasti, firstj, lastj, &n));
  return narrowed(task, r, n, numnz);
}

bool kovraa_usewidesweep(bool on) {
  const bool had = haswidesweep();
  widesweep = on && had;
  return had;
}
