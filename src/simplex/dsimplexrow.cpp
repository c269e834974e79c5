// Row of B^-1, pivot row, row copy and entering column.
#include "simplex/dsimplexrow.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpub/ivector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/dsimplexrow";

namespace {

constexpr int32_t kTimerPivotRow = 7;
constexpr int32_t kTimerBtran = 13;
constexpr int32_t kTimerRowCopy = 21;
constexpr int32_t kTimerFtranEnter = 31;

int32_t startpos(int32_t len, double r) {
  int32_t p = static_cast<int32_t>(len * r);
  if (p < 0) p = 0;
  if (p > len - 1) p = len - 1;
  return p;
}

// The row kernels below add r val[s] to av[sub[s]] over one row's used
// part, entry by entry in order. A row holds each column once, so the
// updates are independent. With SSE2 the first two form the products two at
// a time (the same products) and store each sum through the entry's own
// address; the scalar form does the rest of a row.
#if defined(__SSE2__)
[[gnu::always_inline]] inline void addone(double *q, __m128d p) {
  _mm_store_sd(q, _mm_add_sd(_mm_load_sd(q), p));
}
#endif

// av[sub[s]] += r val[s] over one row's used part.
inline void addscaled(double r, const int32_t *__restrict sub, const double *__restrict val,
                      int64_t len, double *__restrict av) {
  int64_t s = 0;
#if defined(__SSE2__)
  const __m128d R = _mm_set1_pd(r);
  for (; s + 4 <= len; s += 4) {
    const __m128d p01 = _mm_mul_pd(R, _mm_loadu_pd(val + s));
    const __m128d p23 = _mm_mul_pd(R, _mm_loadu_pd(val + s + 2));
    addone(av + sub[s], p01);
    addone(av + sub[s + 1], _mm_unpackhi_pd(p01, p01));
    addone(av + sub[s + 2], p23);
    addone(av + sub[s + 3], _mm_unpackhi_pd(p23, p23));
  }
#endif
  for (; s < len; ++s) av[sub[s]] += r * val[s];
}

// The count of entries of v[0, n) other than zero (NaN counts).
inline int64_t countnonzeros(const double *__restrict v, int32_t n) {
  int64_t c = 0;
  int32_t j = 0;
#if defined(__SSE2__)
  // Each lane's compare mask is -1 where the entry is nonzero.
  const __m128d Z = _mm_setzero_pd();
  __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
  for (; j + 4 <= n; j += 4) {
    acc0 = _mm_sub_epi64(acc0, _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(v + j), Z)));
    acc1 = _mm_sub_epi64(acc1, _mm_castpd_si128(_mm_cmpneq_pd(_mm_loadu_pd(v + j + 2), Z)));
  }
  alignas(16) int64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes), _mm_add_epi64(acc0, acc1));
  c = lanes[0] + lanes[1];
#endif
  for (; j < n; ++j) c += v[j] != 0.0 ? 1 : 0;
  return c;
}

// addscaled, marking the columns touched.
inline void addmarked(double r, const int32_t *__restrict sub, const double *__restrict val,
                      int64_t len, double *__restrict av, int32_t *__restrict amark) {
  int64_t s = 0;
#if defined(__SSE2__)
  const __m128d R = _mm_set1_pd(r);
  for (; s + 4 <= len; s += 4) {
    const __m128d p01 = _mm_mul_pd(R, _mm_loadu_pd(val + s));
    const __m128d p23 = _mm_mul_pd(R, _mm_loadu_pd(val + s + 2));
    const int32_t j0 = sub[s], j1 = sub[s + 1], j2 = sub[s + 2], j3 = sub[s + 3];
    addone(av + j0, p01);
    amark[j0] = 1;
    addone(av + j1, _mm_unpackhi_pd(p01, p01));
    amark[j1] = 1;
    addone(av + j2, p23);
    amark[j2] = 1;
    addone(av + j3, _mm_unpackhi_pd(p23, p23));
    amark[j3] = 1;
  }
#endif
  for (; s < len; ++s) {
    const int32_t j = sub[s];
    av[j] += r * val[s];
    amark[j] = 1;
  }
}

// addscaled, listing the columns at their first touch (mark 0 to 1) after
// the cnt listed so far; returns the new count. Unmarked entries hold 0.0,
// so the sum is the same for a first entry, and the list grows without a
// branch on the mark: it needs room for len entries past cnt.
inline int64_t addlisted(double r, const int32_t *__restrict sub, const double *__restrict val,
                         int64_t len, double *__restrict av, int32_t *__restrict amark,
                         int32_t *__restrict alist, int64_t cnt) {
#pragma GCC unroll 4
  for (int64_t s = 0; s < len; ++s) {
    const int32_t j = sub[s];
    av[j] += r * val[s];
    alist[cnt] = j;
    cnt += static_cast<uint32_t>(amark[j]) ^ 1u;
    amark[j] = 1;
  }
  return cnt;
}

// The listed columns removed[from .. to - 1]: a nonbasic, non-fixed one gets
// its dot product with rho, in entry order as spmat_dotvec forms it, and
// joins the list unless dense; a basic one is still in the rows, whose walk
// has summed it. Returns the entries of the non-fixed ones, which count
// towards the rebuild (the walk pays for a basic one's entries as well).
// Most listed columns are short: the form is a template argument and the
// arrays are locals, so that the pass over them keeps its pointers in
// registers.
template <bool dense>
int64_t removedproducts(const spmat *A, const int32_t *__restrict skx,
                        const double *__restrict rv, const int32_t *__restrict removed,
                        int32_t from, int32_t to, double *__restrict av,
                        int32_t *__restrict amark, int32_t *__restrict alist, int32_t *cnt) {
  const int64_t *__restrict ptrb = A->ptrb, *__restrict ptre = A->ptre;
  const int32_t *__restrict sub = A->sub;
  const double *__restrict val = A->val;
  int64_t work = 0;
  int32_t c = *cnt;
  for (int32_t k = from; k < to; ++k) {
    const int32_t j = removed[k];
    const int32_t sk = skx[j];
    if (sk == SIMPLEX_SK_FX) continue;
    const int64_t b = ptrb[j], e = ptre[j];
    work += e - b;
    if (sk == SIMPLEX_SK_BS) continue;
    double d = 0.0;
#pragma GCC unroll 2
    for (int64_t s = b; s < e; ++s) d = d + val[s] * rv[sub[s]];
    if constexpr (dense) {
      av[j] = d;
    } else if (std::fabs(d) <= 1e-20) {
      av[j] = 0.0;
    } else {
      av[j] = d;
      if (!amark[j]) {
        amark[j] = 1;
        alist[c++] = j;
      }
    }
  }
  *cnt = c;
  return work;
}

}  // namespace

bool dsimplex_rowcopydue(int32_t pending, int32_t nlisted, int32_t m, int32_t n, double work,
                         int64_t entries) {
  if (pending || nlisted >= n - 1) return true;
  return nlisted >= 301 &&
         work > 2.0 * m + static_cast<double>(n) + 2.0 * static_cast<double>(entries);
}

int64_t dsimplex_buildrowcopy(sysenv *sys, const simplex_param *param, simplex_info *info,
                              int32_t m, int32_t n, const spmat *A, spmat *At, int32_t *fill,
                              const int32_t *skx) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  workcount_init(&info->colwork);
  for (int32_t i = 0; i < m; ++i) fill[i] = 0;
  int64_t count = 0;
  if (n > 0) {
    const int32_t p = startpos(n, usimplex_rand(&info->randstate));
    const bool forward = usimplex_rand(&info->randstate) < 0.5;
    for (int32_t t = 0; t < n; ++t) {
      int32_t j = forward ? p + t : p - t;
      if (j >= n) j -= n;
      if (j < 0) j += n;
      if (skx[j] == SIMPLEX_SK_BS || skx[j] == SIMPLEX_SK_FX) continue;
      for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) {
        const int32_t i = A->sub[s];
        const int64_t at = At->ptrb[i] + fill[i]++;
        At->sub[at] = j;
        At->val[at] = A->val[s];
        ++count;
      }
    }
  }
  usimplex_timerstart(sys, param, info, info->curkind, kTimerRowCopy, &start);
  return count;
}

int32_t dsimplex_btranrow(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t timing, lu *o, dsimplex_vec *rhs, dsimplex_vec *rho,
                          dsimplex_luwork *w) {
  sysenv_assert(sys, kSrc, __LINE__, w->liw >= 0 && w->ldw >= 0);
  sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
  if (rhs->nnz == 0) {
    rho->nnz = 0;
    return 0;
  }
  double start = 0.0;
  if (timing) sysenv_gettime(sys, &start);
  const int32_t m = ludat_getnrow(o);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m), w->liw);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m), w->ldw);
  const int32_t code =
      lubslv_btransparse(o, rhs->nnz, rhs->val, rhs->idx, &rho->nnz, rho->val, 1e-18, 0.0,
                         rho->idx, rho->mark, w->liw, w->iw, w->ldw, w->dw);
  rhs->nnz = 0;
  if (timing) usimplex_timerstart(sys, param, info, info->curkind, kTimerBtran, &start);
  return code;
}

void dsimplex_pivotrow(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                       int32_t n, const spmat *A, const spmat *At, const int32_t *fill,
                       const int32_t *skx, const dsimplex_vec *rho, dsimplex_vec *alpha,
                       int32_t nremoved, const int32_t *removed, int32_t *scratch,
                       dsimplex_nzlist *rhonz, int32_t *hint) {
  double start = 0.0;
  if (rhonz) *rhonz = dsimplex_nzlist{};
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t c = rho->nnz;
  const double *rv = rho->val;
  double *av = alpha->val;
  int32_t *amark = alpha->mark, *alist = alpha->idx;
  int32_t cnt = 0;
  bool dense = false;
  const double densen = 0.4 * static_cast<double>(n);
  // Adds rho_i times the used part of row i.
  auto addrow = [&](int32_t i) {
    const double r = rv[i];
    const int64_t b = At->ptrb[i], e = b + fill[i];
    if (dense) {
      addscaled(r, At->sub + b, At->val + b, e - b, av);
      return;
    }
    // Once the list holds all n columns nothing is left to append, and it
    // has no room: only a row that could get there checks.
    if (cnt + (e - b) <= n) {
      cnt = static_cast<int32_t>(
          addlisted(r, At->sub + b, At->val + b, e - b, av, amark, alist, cnt));
    } else {
      for (int64_t s = b; s < e; ++s) {
        const int32_t j = At->sub[s];
        av[j] += r * At->val[s];
        if (cnt < n) alist[cnt] = j;
        cnt += amark[j] ^ 1;
        amark[j] = 1;
      }
    }
    if (cnt >= densen) dense = true;
  };
  if (static_cast<double>(c) < 0.4 * static_cast<double>(m)) {
    if (c == 1) {
      const int32_t i = rho->idx[0];
      const double r = rv[i];
      if (r != 0.0) {
        const int64_t b = At->ptrb[i];
        ivector_copy(fill[i], At->sub + b, alist);
        for (int32_t t = 0; t < fill[i]; ++t) {
          av[alist[t]] = r * At->val[b + t];
          amark[alist[t]] = 1;
        }
        cnt = fill[i];
      }
    } else if (c > 1) {
      const int32_t p = startpos(c, usimplex_rand(&info->randstate));
      for (int32_t t = 0; t < c; ++t) {
        int32_t k = p + t;
        if (k >= c) k -= c;
        const int32_t i = rho->idx[k];
        if (std::fabs(rv[i]) <= 1e-20) continue;
        addrow(i);
      }
    }
  } else if (m > 0) {
    const int32_t p = startpos(m, usimplex_rand(&info->randstate));
    int32_t c2 = 0;
    // Calls f(i) for the rows with rho_i nonzero in walk order.
    auto walk = [&](auto f) {
      if (scratch) {
        for (int32_t t = 0; t < c2; ++t) f(scratch[t]);
        return;
      }
      for (int32_t t = 0; t < m; ++t) {
        int32_t i = p + t;
        if (i >= m) i -= m;
        if (rv[i] != 0.0) f(i);
      }
    };
    if (scratch) {
      // The walk's rows with rho_i nonzero, packed in walk order without a
      // branch (the zero rows are scattered and would mispredict).
      const int32_t upper = usimplex_packnonzeros(rv, p, m, scratch);
      c2 = upper + usimplex_packnonzeros(rv, 0, p, scratch + upper);
      if (rhonz) *rhonz = dsimplex_nzlist{scratch, c2, upper};
    }
    int64_t reach = 0;
    int32_t widest = -1, widestfill = -1;
    walk([&](int32_t i) {
      const int32_t f = fill[i];
      reach += f;
      if (f > widestfill) widest = i, widestfill = f;
    });
    // A row whose own distinct columns reach the dense share makes the
    // result dense, whatever the other rows add: then the walk only adds.
    // Counting them pays where the row is a small part of the walk.
    int32_t distinct = 0;
    if (static_cast<double>(reach) >= densen && fill[widest] >= densen &&
        8 * static_cast<int64_t>(fill[widest]) <= reach) {
#pragma GCC unroll 4
      for (int64_t s = At->ptrb[widest], e = s + fill[widest]; s < e; ++s) {
        const int32_t j = At->sub[s];
        distinct += amark[j] ^ 1;
        amark[j] = 1;
      }
    }
    if (static_cast<double>(reach) < densen) {
      walk(addrow);
    } else if (distinct >= densen) {
      dense = true;
      walk([&](int32_t i) {
        const int64_t b = At->ptrb[i];
        addscaled(rv[i], At->sub + b, At->val + b, fill[i], av);
      });
    } else {
      // Such a row mostly reaches the dense share. Two forms give the same
      // sums, the same decision and the same list; the hint (the caller's
      // state across rows, may be null) picks the one that paid lately.
      if (hint && *hint >= 0) {
        // The walk only adds. Untouched columns hold 0.0, so the nonzero
        // sums are at most the touched columns: where they reach the
        // share, so does the listing walk's count (which only grows along
        // the walk), and the result is dense. Else (sums can cancel to
        // zero) a second walk lists the touched columns in order of first
        // touch, as the listing walk makes it, and their count decides;
        // the marking form then serves the next rows. (The widest row's
        // marks, if set above, are among the walk's own: the list marks 2,
        // and every listed column goes back to 1.)
        walk([&](int32_t i) {
          const int64_t b = At->ptrb[i];
          addscaled(rv[i], At->sub + b, At->val + b, fill[i], av);
        });
        if (static_cast<double>(countnonzeros(av, n)) >= densen) {
          dense = true;
        } else {
          *hint = -16;
          int64_t listed = 0;
          walk([&](int32_t i) {
            const int32_t *__restrict sub = At->sub;
            for (int64_t s = At->ptrb[i], e = s + fill[i]; s < e; ++s) {
              const int32_t j = sub[s];
              if (amark[j] != 2) alist[listed++] = j, amark[j] = 2;
            }
          });
          for (int64_t t = 0; t < listed; ++t) amark[alist[t]] = 1;
          if (static_cast<double>(listed) >= densen)
            dense = true;
          else
            cnt = static_cast<int32_t>(listed);
        }
      } else {
        // The walk adds and marks the columns it touches, and the list (in
        // order of first touch, as the listing walk makes it) is built
        // afterwards when the marked count stays below the share. The
        // count only grows along the walk, so this is the listing walk's
        // decision. (Sums can cancel to zero, so the marks are the count.
        // The widest row's marks, if set above, are among the walk's own.)
        // After some rows of this form the adding form is tried again.
        if (hint) ++*hint;
        walk([&](int32_t i) {
          const int64_t b = At->ptrb[i];
          addmarked(rv[i], At->sub + b, At->val + b, fill[i], av, amark);
        });
        int32_t marked = 0;
        for (int32_t j = 0; j < n; ++j) marked += amark[j];
        if (marked >= densen) {
          dense = true;
        } else {
          walk([&](int32_t i) {
            for (int64_t s = At->ptrb[i], e = s + fill[i]; s < e; ++s) {
              const int32_t j = At->sub[s];
              if (amark[j] == 1) alist[cnt++] = j, amark[j] = 2;
            }
          });
          for (int32_t t = 0; t < cnt; ++t) amark[alist[t]] = 1;
        }
      }
    }
  }
  int64_t work = 0;
  if (nremoved > 0) {
    const int32_t p = startpos(nremoved, usimplex_rand(&info->randstate));
    if (dense) {
      work = removedproducts<true>(A, skx, rv, removed, p, nremoved, av, amark, alist, &cnt);
      work += removedproducts<true>(A, skx, rv, removed, 0, p, av, amark, alist, &cnt);
    } else {
      work = removedproducts<false>(A, skx, rv, removed, p, nremoved, av, amark, alist, &cnt);
      work += removedproducts<false>(A, skx, rv, removed, 0, p, av, amark, alist, &cnt);
    }
  }
  workcount_addi64(&info->colwork, work);
  alpha->nnz = dense ? n : cnt;
  usimplex_timerstart(sys, param, info, info->curkind, kTimerPivotRow, &start);
}

void dsimplex_ftranentering(sysenv *sys, const simplex_param *param, simplex_info *info,
                            int32_t m, int32_t n, const spmat *A, int32_t q, dsimplex_vec *spike,
                            dsimplex_vec *col, int32_t firstonly, lu *o, dsimplex_luwork *w,
                            dsimplex_vec *other, int32_t othernz, dsimplex_vec *othercol,
                            double *pair) {
  sysenv_assert(sys, kSrc, __LINE__, q >= 0 && q < m + n);
  sysenv_checkspace(sys, kSrc, __LINE__, 4 * static_cast<uint64_t>(m), w->liw);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m), w->ldw);
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  int32_t nz = 0;
  if (q < m) {
    spike->val[q] = -1.0;
    spike->mark[q] = 1;
    spike->idx[nz++] = q;
  } else {
    const int32_t j = q - m;
    for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) {
      const int32_t i = A->sub[s];
      spike->val[i] = A->val[s];
      spike->mark[i] = 1;
      spike->idx[nz++] = i;
    }
  }
  int32_t code = lufslv_ftransparse(o, &nz, spike->val, spike->idx, spike->mark,
                                    2 * static_cast<int64_t>(m), w->iw, m, w->dw);
  sysenv_assert(sys, kSrc, __LINE__, code == 0);
  spike->nnz = nz;
  usimplex_timerstart(sys, param, info, info->curkind, kTimerFtranEnter, &start);
  int32_t counted = nz;
  if (!firstonly) {
    col->nnz = 0;
    int32_t *topo = w->iw + 2 * static_cast<int64_t>(m);
    int32_t *marker = w->iw + 3 * static_cast<int64_t>(m);
    if (nz > 0) {
      // The second stage consumes its input: it works on a copy, so that
      // the spike stays for the column replacement.
      double *copy = w->dw + m;
      for (int32_t t = 0; t < nz; ++t) {
        const int32_t i = spike->idx[t];
        copy[i] = spike->val[i];
        spike->mark[i] = 0;
      }
      if (other && othernz > 0) {
        const int32_t ns[2] = {nz, othernz};
        double *const wins[2] = {copy, other->val};
        const int32_t *const ins[2] = {spike->idx, other->idx};
        int32_t outs[2] = {0, 0};
        double *const xs[2] = {col->val, othercol->val};
        int32_t *const oidx[2] = {col->idx, othercol->idx};
        code = lufslv_ftransparse2pair(o, ns, wins, ins, outs, xs, 1e-18, oidx, m, topo, m,
                                       marker, pair);
        col->nnz = outs[0];
        othercol->nnz = outs[1];
        other = nullptr;
      } else {
        code = lufslv_ftransparse2(o, nz, copy, spike->idx, &col->nnz, col->val, 0.0, 1e-18,
                                   col->idx, m, topo, m, marker);
      }
      sysenv_assert(sys, kSrc, __LINE__, code == 0);
    }
    if (other && othernz > 0) {
      code = lufslv_ftransparse2(o, othernz, other->val, other->idx, &othercol->nnz,
                                 othercol->val, 0.0, 1e-18, othercol->idx, m, topo, m, marker);
      sysenv_assert(sys, kSrc, __LINE__, code == 0);
    }
    counted = col->nnz;
  }
  workcount_addi64(&info->entwork, counted);
  info->entnz += counted;
}
