// Updates of the dual simplex after a pivot.
#include "simplex/dsimplexupd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/workcount.h"
#include "lu/lufslv.h"
#include "simplex/simplex.h"
#include "simplex/usimplex.h"
#include "simplex/usimplexrow.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/dsimplexupd";

namespace {

constexpr int32_t kTimerWeights = 5;
constexpr int32_t kTimerInfeasible = 16;
constexpr int32_t kTimerFeasible = 17;

#if defined(__x86_64__)
const bool kAvx2 = sysenv_hasavx2();

// The dense reduced-cost update of the feasible phase four columns to a
// register: slx_j -= th alpha_j unless j is basic, alpha and its marks
// cleared. The same products and differences as the two-lane form below,
// the kept values picked by the status mask. Returns the columns done.
[[gnu::target("avx2")]] int32_t denseredcostsavx2(int32_t n, double th, const int32_t *skx,
                                                  double *slx, double *av, int32_t *am) {
  const __m256d TH = _mm256_set1_pd(th), Z = _mm256_setzero_pd();
  const __m128i BS = _mm_set1_epi32(SIMPLEX_SK_BS);
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i sk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(skx + j));
    const __m128i bs = _mm_cmpeq_epi32(sk, BS);
    const __m256d keep = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(bs));
    const __m256d s = _mm256_loadu_pd(slx + j);
    const __m256d t = _mm256_sub_pd(s, _mm256_mul_pd(TH, _mm256_loadu_pd(av + j)));
    _mm256_storeu_pd(slx + j, _mm256_blendv_pd(t, s, keep));
    _mm256_storeu_pd(av + j, Z);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(am + j), _mm_setzero_si128());
  }
  return j;
}
#endif

double weightof(const double *wc, const double *wx, int32_t m, int32_t k) {
  return k < m ? wc[k] : wx[k - m];
}

double &weightref(double *wc, double *wx, int32_t m, int32_t k) {
  return k < m ? wc[k] : wx[k - m];
}

// The candidate value of an infeasibility e of a basic variable k.
double candvalue(int32_t pricecode, double e, double w) {
  if ((pricecode == 3 || pricecode == 4) && w > 0.0) return e / std::sqrt(w);
  return e;
}

[[gnu::always_inline]] inline void keyof(const dsimplex_bounds *b, int32_t m, int32_t k,
                                         int32_t *bk, double *l, double *u) {
  if (k < m) {
    *bk = b->bkc[k], *l = b->blc[k], *u = b->buc[k];
  } else {
    *bk = b->bkx[k - m], *l = b->blx[k - m], *u = b->bux[k - m];
  }
}

// A weight outside [1, 1e20] comes back near 1.
[[gnu::noinline, gnu::cold]] double reclamp(simplex_info *info, double w) {
  if (w < 1.0) return 1.0 + usimplex_rand(&info->randstate) * 1e-8;
  return 1.0 - usimplex_rand(&info->randstate) * 1e-8;
}
[[gnu::always_inline]] inline double clamp(simplex_info *info, double w) {
  if (w < 1.0 || w > 1e20) [[unlikely]]
    return reclamp(info, w);
  return w;
}

bool samebounds(const dsimplex_bounds &a, const dsimplex_bounds &b) {
  return a.bkc == b.bkc && a.blc == b.blc && a.buc == b.buc && a.bkx == b.bkx &&
         a.blx == b.blx && a.bux == b.bux;
}

void clearvec(dsimplex_vec *v, int32_t n) {
  usimplex_clearworkvec(v->idx, v->mark, v->val, &v->nnz, n);
}

// What a position's fresh copy is taken from.
struct CopySource {
  dsimplex_basisbounds *bb;
  const dsimplex_bounds *bnd;
  const double *objc, *objx;
  int32_t m;
};

// Takes the copy of position i's bounds and cost for its variable k. Out
// of line and given one record, so that the pass keeps its own arrays in
// registers.
[[gnu::noinline, gnu::cold]] void copybounds(const CopySource *src, int32_t i, int32_t k) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  dsimplex_basisbounds *bb = src->bb;
  const int32_t m = src->m;
  int32_t bk;
  double l, u;
  keyof(src->bnd, m, k, &bk, &l, &u);
  bb->bk[i] = bk;
  bb->lo[i] = simplex_haslower(bk) ? l : -kInf;
  bb->up[i] = simplex_hasupper(bk) ? u : kInf;
  bb->cost[i] = k < m ? src->objc[k] : src->objx[k - m];
  bb->var[i] = k;
}

// While full, takes the pending position's copy; else, with all, copies
// every position whose copy is missing, after which the copies are full:
// the dense passes need no test per row.
void fillcopies(const CopySource *src, const int32_t *basis, bool all) {
  dsimplex_basisbounds *bb = src->bb;
  if (bb->full) {
    const int32_t i = bb->pending;
    if (i >= 0 && bb->var[i] != basis[i]) copybounds(src, i, basis[i]);
    bb->pending = -1;
  } else if (all) {
    const int32_t *var = bb->var;
    for (int32_t i = 0; i < src->m; ++i)
      if (var[i] != basis[i]) copybounds(src, i, basis[i]);
    bb->full = true;
    bb->pending = -1;
  }
}

// The nonzero positions of a dense change in ascending order, as the pack
// of its values would give them, and no mark set: a weight update that has
// swept the column hands them on, so that the change is not packed twice.
// They are list[0, count) but for list[skip] (none when skip = count).
struct Packed {
  const int32_t *list;
  int32_t count, skip;
};

// The first pass of the update with the bounds by position over the np
// positions pos lists: moves the values, adds to the objective, stores each
// position's infeasibility and lists the infeasible ones in inf (which may
// be pos itself: it is written behind the reads). The measure is that of
// dsimplex_infeas, by masks and without a branch on the data: against the
// bounds a missing side is infinite and never exceeded by more than tolp
// (its difference is -inf, or NaN for an infinite x); against zero the key
// tells the sides. Every array is read through a local pointer, so that the
// stores of the pass do not make the compiler load them again; clearmarks
// is off when the caller has cleared delta's marks already. Returns the
// count of infeasible positions.
template <bool zero, bool clearmarks, bool checked>
[[gnu::always_inline]] inline int32_t movepass(const int32_t *pos, int32_t np, double tolp,
                                               double mult, const CopySource *src,
                                               double *__restrict xb, double *o,
                                               const int32_t *__restrict basis,
                                               dsimplex_vec *delta, double *__restrict csv,
                                               int32_t *inf) {
  double *__restrict dv = delta->val;
  int32_t *__restrict dmark = delta->mark;
  // The copies change only in copybounds: no restrict on them.
  const dsimplex_basisbounds *bb = src->bb;
  const int32_t *var = bb->var, *bks = bb->bk;
  const double *lo = bb->lo, *up = bb->up, *cost = bb->cost;
  double sum = *o;
  int64_t c = 0;  // 64 bits: the list is indexed without a widening per row
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128d T = _mm_set_sd(tolp);
#endif
  for (int32_t t = 0; t < np; ++t) {
    const int32_t i = pos[t];
    const double d = mult * dv[i];
    const double x = xb[i] + d;
    xb[i] = x;
    dv[i] = 0.0;
    if constexpr (clearmarks) dmark[i] = 0;
    if constexpr (checked) {
      const int32_t k = basis[i];
      if (var[i] != k) [[unlikely]]
        copybounds(src, i, k);
    }
    sum += d * cost[i];
    uint64_t e;
#if defined(__SSE2__) && defined(__x86_64__)
    if constexpr (!zero) {
      // The same masks in vector registers: compare masks select the
      // differences without moving them to integer registers.
      const __m128d X = _mm_set_sd(x);
      const __m128d el = _mm_sub_sd(_mm_load_sd(lo + i), X);
      const __m128d eu = _mm_sub_sd(X, _mm_load_sd(up + i));
      const __m128d mb = _mm_cmplt_sd(T, el), ma = _mm_cmplt_sd(T, eu);
      const __m128d ev = _mm_or_pd(_mm_and_pd(mb, el), _mm_andnot_pd(mb, _mm_and_pd(ma, eu)));
      _mm_store_sd(csv + i, ev);
      e = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_castpd_si128(ev)));
    } else
#endif
    {
      double el, eu;
      bool below, above;
      if constexpr (zero) {
        const int32_t bk = bks[i];
        el = 0.0 - x, eu = x - 0.0;
        below = simplex_haslower(bk) & (el > tolp);
        above = simplex_hasupper(bk) & (eu > tolp);
      } else {
        el = lo[i] - x, eu = x - up[i];
        below = el > tolp;
        above = eu > tolp;
      }
      const uint64_t mb = -static_cast<uint64_t>(below), ma = -static_cast<uint64_t>(above);
      e = (std::bit_cast<uint64_t>(el) & mb) | (std::bit_cast<uint64_t>(eu) & ma & ~mb);
      csv[i] = std::bit_cast<double>(e);
    }
    inf[c] = i;
    c += e != 0 ? 1 : 0;
  }
  *o = sum;
  return static_cast<int32_t>(c);
}

// The basic-value update with the bounds by position: two passes. The
// first moves the values and measures each touched row without a branch on
// the data, listing the infeasible rows; the second prices those (their
// feasibility is scattered, so a branch per row would mispredict about as
// often as it is taken). The rows, the sums and the order of the candidate
// set are those of one pass in row order.
template <bool zero>
void passes(int32_t pricecode, int32_t m, double tolp, double mult, const dsimplex_bounds *bnd,
            const double *objc, const double *objx, const double *wc, const double *wx,
            double *xb, double *obj, const int32_t *basis, dsimplex_vec *delta,
            dsimplex_candset *cs, dsimplex_basisbounds *bb, const Packed *pk) {
  int32_t *inf = bb->list, c;
  const CopySource src{bb, bnd, objc, objx, m};
  const bool sparse = !pk && static_cast<double>(delta->nnz) < 0.4 * static_cast<double>(m);
  fillcopies(&src, basis, !sparse);
  if (pk) {
    const int32_t h = pk->skip, tail = h < pk->count ? h + 1 : h;
    c = movepass<zero, false, false>(pk->list, h, tolp, mult, &src, xb, obj, basis, delta,
                                     cs->val, inf);
    c += movepass<zero, false, false>(pk->list + tail, pk->count - tail, tolp, mult, &src, xb,
                                      obj, basis, delta, cs->val, inf + c);
  } else if (sparse) {
    // Sparse changes keep the test: they meet few positions, and a full
    // copy would cost a pass over all of them.
    c = movepass<zero, true, true>(delta->idx, delta->nnz, tolp, mult, &src, xb, obj, basis,
                                   delta, cs->val, inf);
  } else {
    // The nonzero positions, packed first; the infeasible ones then
    // overwrite the front of the same list.
    int32_t *dmark = delta->mark;
    for (int32_t i = 0; i < m; ++i) dmark[i] = 0;
    const int32_t nz = usimplex_packnonzeros(delta->val, 0, m, inf);
    c = movepass<zero, false, false>(inf, nz, tolp, mult, &src, xb, obj, basis, delta, cs->val,
                                     inf);
  }
  // The weight is picked without a branch: slack and structural basics
  // alternate at random.
  int32_t *__restrict cmark = cs->mark, *__restrict clist = cs->list, count = cs->count;
  double *__restrict csv = cs->val;
  if (pricecode == 3 || pricecode == 4) {
    const double *const wts[2] = {wc, wx};
    auto price = [&](auto joined) {
      for (int32_t t = 0; t < c; ++t) {
        const int32_t i = inf[t], k = basis[i];
        double w;
        if constexpr (decltype(joined)::value) {
          w = wc[k];
        } else {
          const int32_t h = k >= m ? 1 : 0;
          w = wts[h][k - (m & -h)];
        }
        const double e = csv[i];
        if (!cmark[i]) cmark[i] = 1, clist[count++] = i;
        csv[i] = w > 0.0 ? e / std::sqrt(w) : e;
      }
    };
    // One array for both halves (see the weights' update): read directly.
    if (wx == wc + m)
      price(std::true_type{});
    else
      price(std::false_type{});
  } else {
    for (int32_t t = 0; t < c; ++t) {
      const int32_t i = inf[t];
      if (!cmark[i]) cmark[i] = 1, clist[count++] = i;
    }
  }
  cs->count = count;
}

}  // namespace

namespace {

// dsimplex_update_xb; pk, when given, lists the change's nonzero positions
// (with bounds by position only).
void updatexb(sysenv *sys, int32_t solsta, int32_t pricecode, int32_t m, double tolp, double mult,
              const dsimplex_bounds *bnd, const double *objc, const double *objx,
              const double *wc, const double *wx, double *xb, double *obj, const int32_t *basis,
              dsimplex_vec *delta, dsimplex_candset *cs, dsimplex_basisbounds *bb,
              const Packed *pk) {
  double o = *obj;
  if (pricecode == 1) return;
  if (pricecode != 2 && pricecode != 3 && pricecode != 4 && pricecode != 12)
    sysenv_fatal(sys, kSrc, __LINE__, "Error in dsimplex_update_xb");
  if (pricecode == 12) {
    for (int32_t t = 0; t < delta->nnz && delta->nnz != m; ++t) {
      delta->val[delta->idx[t]] = 0.0;
      delta->mark[delta->idx[t]] = 0;
    }
    if (delta->nnz == m)
      for (int32_t i = 0; i < m; ++i) delta->val[i] = 0.0, delta->mark[i] = 0;
    return;
  }
  const bool zero = solsta == SIMPLEX_SOL_UNKNOWN;
  if (bb && (!bb->valid || !samebounds(bb->src, *bnd) || bb->objc != objc || bb->objx != objx)) {
    bb->valid = true;
    bb->src = *bnd;
    bb->objc = objc, bb->objx = objx;
    bb->full = false;
    bb->pending = -1;
    for (int32_t i = 0; i < m; ++i) bb->var[i] = -1;
  }
  if (bb) {
    if (zero)
      passes<true>(pricecode, m, tolp, mult, bnd, objc, objx, wc, wx, xb, obj, basis, delta, cs,
                   bb, pk);
    else
      passes<false>(pricecode, m, tolp, mult, bnd, objc, objx, wc, wx, xb, obj, basis, delta, cs,
                    bb, pk);
    return;
  }
  auto treat = [&](int32_t i) {
    const double d = mult * delta->val[i];
    xb[i] += d;
    delta->val[i] = 0.0;
    delta->mark[i] = 0;
    const int32_t k = basis[i];
    o += d * (k < m ? objc[k] : objx[k - m]);
    int32_t bk;
    double l, u;
    keyof(bnd, m, k, &bk, &l, &u);
    const double e = dsimplex_infeas(bk, l, u, xb[i], tolp, zero);
    if (e == 0.0) {
      cs->val[i] = 0.0;
    } else {
      dsimplex_candput(cs, i, candvalue(pricecode, e, weightof(wc, wx, m, k)));
    }
  };
  if (static_cast<double>(delta->nnz) < 0.4 * static_cast<double>(m)) {
    for (int32_t t = 0; t < delta->nnz; ++t) treat(delta->idx[t]);
  } else {
    for (int32_t i = 0; i < m; ++i) {
      delta->mark[i] = 0;
      if (delta->val[i] != 0.0) treat(i);
    }
  }
  *obj = o;
}

}  // namespace

void dsimplex_update_xb(sysenv *sys, int32_t solsta, int32_t pricecode, int32_t m, double tolp,
                        double mult, const dsimplex_bounds *bnd, const double *objc,
                        const double *objx, const double *wc, const double *wx, double *xb,
                        double *obj, const int32_t *basis, dsimplex_vec *delta,
                        dsimplex_candset *cs, dsimplex_basisbounds *bb) {
  updatexb(sys, solsta, pricecode, m, tolp, mult, bnd, objc, objx, wc, wx, xb, obj, basis, delta,
           cs, bb, nullptr);
}

namespace {

// dsimplex_updateweights. With out given, a dense column is not marked and
// out receives the nonzero positions of the scaled column other than r
// (its list stays null when the column was swept through its list or not
// at all).
void updateweights(sysenv *sys, const simplex_param *param, simplex_info *info, double alphar,
                   double beta, double s, int32_t r, int32_t pricecode,
                   const dsimplex_candset *cs, int32_t m, const int32_t *basis, lu *o, int32_t q,
                   int32_t leaonlow, dsimplex_vec *rho, dsimplex_vec *tau, dsimplex_vec *col,
                   int32_t *updcount, double *wc, double *wx, dsimplex_luwork *w, Packed *out) {
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m), w->liw);
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(m), w->ldw);
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const double ratio = beta / (alphar * alphar);
  // Visits the nonzero entries of the pivot column, f(i, a) with the entry
  // before scaling, then scales and marks it. A dense column's nonzero
  // positions are packed first, in ascending order and without a branch,
  // into the solve's integer work (idle once the solve is done): its
  // scattered zeros would mispredict in the pass. f returns a count to add
  // up, which the sweep returns: summed in the sweep's own loops, it stays
  // in a register.
  auto sweep = [&](auto f) __attribute__((always_inline)) {
    double *__restrict cv = col->val;
    int32_t *__restrict cm = col->mark;
    const int32_t *ci = col->idx, cn = col->nnz;
    auto visit = [&](int32_t i) {
      const double a = cv[i];
      const int64_t v = f(i, a);
      cv[i] = a * s;
      cm[i] = 1;
      return v;
    };
    int64_t acc = 0;
    if (static_cast<double>(cn) < 0.4 * static_cast<double>(m) && cn != m) {
      for (int32_t t = 0; t < cn; ++t)
        if (cv[ci[t]] != 0.0) acc += visit(ci[t]);
    } else {
      int32_t *nz = w->iw;
      const int32_t c = usimplex_packnonzeros(cv, 0, m, nz);
      if (out) {
        // Position r (nonzero: the pivot) is handed on as the one to skip.
        // A step of at least 1 in size (or not finite) keeps every entry
        // nonzero; a smaller one may round some to zero, and the entries
        // that stay nonzero are then compacted behind the reads.
        const int32_t h = static_cast<int32_t>(std::lower_bound(nz, nz + c, r) - nz);
        sysenv_assert(sys, kSrc, __LINE__, h < c && nz[h] == r);
        if (!(std::fabs(s) < 1.0)) {
          for (int32_t t = 0; t < c; ++t) {
            const int32_t i = nz[t];
            const double a = cv[i];
            acc += f(i, a);
            cv[i] = a * s;
          }
          out->list = nz, out->count = c, out->skip = h;
        } else {
          int32_t k = 0;
          auto keep = [&](int32_t b, int32_t e) {
            int64_t sum = 0;
            for (int32_t t = b; t < e; ++t) {
              const int32_t i = nz[t];
              const double a = cv[i];
              sum += f(i, a);
              const double v = a * s;
              cv[i] = v;
              nz[k] = i;
              k += std::bit_cast<uint64_t>(v) << 1 != 0 ? 1 : 0;
            }
            return sum;
          };
          acc += keep(0, h);
          const int32_t at = k;
          acc += keep(h, h + 1);
          k = at;
          acc += keep(h + 1, c);
          out->list = nz, out->count = k, out->skip = k;
        }
      } else {
        for (int32_t t = 0; t < c; ++t) acc += visit(nz[t]);
      }
    }
    return acc;
  };
  if (pricecode == 3) {
    if (!updcount || *updcount > 200) {
      for (int32_t i = 0; i < m; ++i) weightref(wc, wx, m, basis[i]) = 2.0;
      if (updcount) *updcount = 0;
    }
    sweep([&](int32_t i, double a) {
      double &wi = weightref(wc, wx, m, basis[i]);
      const double a2 = a * a;
      wi = clamp(info, a2 <= wi ? wi + a2 * (ratio - 2.0) : a2 * (ratio - 1.0));
      return int64_t{0};
    });
  } else if (pricecode == 4 || pricecode == 12) {
    if (col->nnz == 1) {
      clearvec(rho, m);
    } else {
      const int32_t rn = rho->nnz;
      if (rn == m)
        for (int32_t i = 0; i < m; ++i) rho->mark[i] = 0;
      else
        for (int32_t t = 0; t < rn; ++t) rho->mark[rho->idx[t]] = 0;
      // A dense rho is handed over as the full list.
      if (rho->nnz == m)
        for (int32_t i = 0; i < m; ++i) rho->idx[i] = i;
      int32_t *marker = w->iw + 3 * static_cast<int64_t>(m);
      const int32_t code = lufslv_ftransparsedrop(o, rho->nnz, rho->val, rho->idx, &tau->nnz,
                                                  tau->val, 0.0, 0.0, tau->idx,
                                                  2 * static_cast<int64_t>(m), w->iw, m,
                                                  marker, m, w->dw);
      sysenv_assert(sys, kSrc, __LINE__, code == 0);
      rho->nnz = 0;
      info->senz += tau->nnz;
      workcount_addi64(&info->sework, tau->nnz);
      const double sigma = leaonlow ? -1.0 : 1.0;
      const double taur = sigma * tau->val[r];
      // The counts run in locals and the arrays are read through local
      // pointers: the stores of the sweep could alias them. The weight is
      // picked without a branch, as slack and structural basics alternate
      // at random.
      const double *__restrict tv = tau->val;
      const int32_t *__restrict cmark = cs ? cs->mark : nullptr;
      const int32_t *__restrict bas = basis;
      double *const wts[2] = {wc, wx};
      // A nonzero (or NaN) entry of tau has a bit set outside the sign.
      // Where the structurals' weights follow the logicals' in one array,
      // the variable indexes it directly.
      // The entry's counts come back as hit + (hit and listed) 2^32.
      // sigma is +-1, so ti = sigma tau_i is tau_i or its negation, and
      // a taur + ti is the sum or the difference (the same bits): the sign
      // is a template argument instead of a product per entry.
      auto update = [&](auto withcand, auto joined, auto neg) {
        // The sweep's scalars and arrays by value: the weights' rare reset
        // is a call, across which referenced ones would be read again from
        // memory.
        const double kratio = ratio, kalphar = alphar, ktaur = taur;
        const int32_t *const kcmark = cmark;
        return sweep([&, kratio, kalphar, ktaur, kcmark](int32_t i, double a) {
          const int32_t k = bas[i];
          double *wi;
          if constexpr (decltype(joined)::value) {
            wi = wc + k;
          } else {
            const int32_t h = k >= m ? 1 : 0;
            wi = wts[h] + (k - (m & -h));
          }
          const double tvi = tv[i];
          const double at = a * ktaur;
          const double sum = decltype(neg)::value ? at - tvi : at + tvi;
          *wi = clamp(info, *wi + a * a * kratio - (2.0 * a / kalphar) * sum);
          const int64_t hit = std::bit_cast<uint64_t>(tvi) << 1 != 0 ? 1 : 0;
          if constexpr (decltype(withcand)::value)
            return hit + ((hit & (kcmark[i] != 0 ? 1 : 0)) << 32);
          else
            return hit;
        });
      };
      // Inlined (as the sweep): out of line, the dispatch's set-up costs a
      // short column more than its sweep.
      auto signed_ = [&](auto withcand, auto joined) __attribute__((always_inline)) {
        return leaonlow ? update(withcand, joined, std::true_type{})
                        : update(withcand, joined, std::false_type{});
      };
      const bool joined = wx == wc + m;
      int64_t counts;
      if (cmark && joined)
        counts = signed_(std::true_type{}, std::true_type{});
      else if (cmark)
        counts = signed_(std::true_type{}, std::false_type{});
      else if (joined)
        counts = signed_(std::false_type{}, std::true_type{});
      else
        counts = signed_(std::false_type{}, std::false_type{});
      const int32_t seupd = static_cast<int32_t>(counts & 0xffffffff);
      const int32_t secand = static_cast<int32_t>(counts >> 32);
      info->seupd += seupd;
      info->secand += secand;
    }
  } else {
    usimplex_timerstart(sys, param, info, info->curkind, kTimerWeights, &start);
    return;
  }
  weightref(wc, wx, m, q) = clamp(info, ratio + 1.0);
  if (updcount) ++*updcount;
  usimplex_timerstart(sys, param, info, info->curkind, kTimerWeights, &start);
}

}  // namespace

void dsimplex_updateweights(sysenv *sys, const simplex_param *param, simplex_info *info,
                            double alphar, double beta, double s, int32_t r, int32_t pricecode,
                            const dsimplex_candset *cs, int32_t m, const int32_t *basis, lu *o,
                            int32_t q, int32_t leaonlow, dsimplex_vec *rho, dsimplex_vec *tau,
                            dsimplex_vec *col, int32_t *updcount, double *wc, double *wx,
                            dsimplex_luwork *w) {
  updateweights(sys, param, info, alphar, beta, s, r, pricecode, cs, m, basis, o, q, leaonlow,
                rho, tau, col, updcount, wc, wx, w, nullptr);
}

namespace {

// New status and value of the leaving variable in the dual-feasible phase.
void leavingstatus(sysenv *sys, const dsimplex_state *st, int32_t k, double xr, double d,
                   double t, int32_t leaonlow, int32_t sidebysign, int32_t *sk, double *x) {
  const int32_t m = st->m;
  int32_t bk;
  double l, u;
  keyof(&st->bnd, m, k, &bk, &l, &u);
  const bool lo = bk == SIMPLEX_BK_LO, up = bk == SIMPLEX_BK_UP, ra = bk == SIMPLEX_BK_RA;
  if (bk == SIMPLEX_BK_FX) {
    *sk = SIMPLEX_SK_FX, *x = l;
  } else if (d >= t && (lo || ra)) {
    *sk = SIMPLEX_SK_LO, *x = l;
  } else if (d <= -t && (up || ra)) {
    *sk = SIMPLEX_SK_UP, *x = u;
  } else if (!sidebysign) {
    if (!leaonlow && (up || ra)) {
      *sk = SIMPLEX_SK_UP, *x = u;
    } else if (leaonlow && (lo || ra)) {
      *sk = SIMPLEX_SK_LO, *x = l;
    } else if (k < m) {
      sysenv_fatal(sys, kSrc, __LINE__, "Error in dsimplex_update_feasible\n");
    } else {
      sysenv_fatal(sys, kSrc, __LINE__,
                   "Error in dsimplex_update_feasible lea_on_low %d lo %d up %d\n", leaonlow,
                   lo ? 1 : 0, up ? 1 : 0);
    }
  } else if (d <= -t && lo) {
    *sk = SIMPLEX_SK_LO, *x = l;
  } else if (d <= -t && bk == SIMPLEX_BK_FR) {
    *sk = SIMPLEX_SK_SB, *x = 0.0;
  } else if (lo) {
    *sk = SIMPLEX_SK_LO, *x = l;
  } else if (up) {
    *sk = SIMPLEX_SK_UP, *x = u;
  } else if (bk == SIMPLEX_BK_FR) {
    *sk = SIMPLEX_SK_SB, *x = 0.0;
  } else {
    if (std::fabs(xr - u) <= std::fabs(xr - l))
      *sk = SIMPLEX_SK_UP, *x = u;
    else
      *sk = SIMPLEX_SK_LO, *x = l;
  }
}

double &valueof(dsimplex_state *st, int32_t k) {
  return k < st->m ? st->xc[k] : st->xx[k - st->m];
}
int32_t &statusof(dsimplex_state *st, int32_t k) {
  return k < st->m ? st->skc[k] : st->skx[k - st->m];
}
double &redcostof(dsimplex_state *st, int32_t k) {
  return k < st->m ? st->slc[k] : st->slx[k - st->m];
}
double objcost(const dsimplex_state *st, int32_t k) {
  return k < st->m ? st->objc[k] : st->objx[k - st->m];
}

// Shifts the working cost of the entering variable so that its reduced
// cost is exactly zero.
void shiftcost(dsimplex_state *st, simplex_info *info, int32_t q) {
  const int32_t m = st->m;
  const double d = q < m ? st->cc[q] + st->y[q] : st->cx[q - m] - spmat_dotvec(st->A, q - m, st->y);
  if (d != 0.0) {
    (q < m ? st->cc[q] : st->cx[q - m]) -= d;
    redcostof(st, q) = 0.0;
    info->costshifted = 1;
  }
}

void rowcopyupdate(sysenv *sys, const simplex_param *param, simplex_info *info,
                   dsimplex_state *st, int32_t entering, int32_t leaving) {
  dsimplex_rowcopy &rc = st->rc;
  if (!rc.At) return;
  usimplex_rowcopyupdate(sys, param, info, st->m, st->n, st->skx, st->A, rc.At, rc.nnz, rc.fill,
                         rc.nremoved, rc.removed, rc.removedmark, entering, leaving);
}

// The candidate value of position r for the basic variable k at xb_r.
void pricer(dsimplex_state *st, const dsimplex_bounds *b, int32_t pricecode, double tolp,
            bool zero, int32_t r, dsimplex_candset *cs) {
  const int32_t k = st->basis[r];
  int32_t bk;
  double l, u;
  keyof(b, st->m, k, &bk, &l, &u);
  const double e = dsimplex_infeas(bk, l, u, st->xb[r], tolp, zero);
  if (e == 0.0)
    cs->val[r] = 0.0;
  else
    dsimplex_candput(cs, r, candvalue(pricecode, e, weightof(st->wc, st->wx, st->m, k)));
}

}  // namespace

void dsimplex_update_feasible(sysenv *sys, const simplex_param *param, simplex_info *info,
                              int32_t pricecode, dsimplex_state *st, double tolp, double told,
                              dsimplex_pivot *pv, dsimplex_vec *rho, dsimplex_vec *alpha,
                              dsimplex_vec *col, dsimplex_vec *tau, int32_t keepxb,
                              int32_t costshift, dsimplex_candset *cs, double *obj,
                              int32_t *updcount, lu *o, dsimplex_luwork *w, int32_t solsta) {
  const int32_t m = st->m, n = st->n, r = pv->r, kind = info->curkind;
  sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t jout = st->basis[r];
  const double xr = st->xb[r];
  const double th = pv->thetad;
  if (std::fabs(th) < param->tols[kind]) info->kindcount[kind].degiter++;
  if (pv->basischange && (pricecode == 4 || pricecode == 12))
    usimplex_axpy2(rho->idx, rho->mark, rho->val, &rho->nnz, m, st->y, th, st->slc);
  else
    usimplex_flushworkvec2(rho->idx, rho->mark, rho->val, &rho->nnz, m, st->y, th, st->slc);
  if (alpha->nnz == n || static_cast<double>(alpha->nnz) >= 0.3 * static_cast<double>(n)) {
    // A basic column keeps its reduced cost: picked rather than branched
    // on, so the pass runs without a branch on the data.
    double *slx = st->slx, *av = alpha->val;
    int32_t *am = alpha->mark;
    const int32_t *skx = st->skx;
    int32_t j = 0;
#if defined(__x86_64__)
    if (kAvx2) j = denseredcostsavx2(n, th, skx, slx, av, am);
#endif
#if defined(__SSE2__)
    // Four columns a step: the status compare gives one 32-bit lane per
    // column, widened to the two lanes of its double.
    const __m128d TH = _mm_set1_pd(th);
    const __m128i BS = _mm_set1_epi32(SIMPLEX_SK_BS), Z = _mm_setzero_si128();
    for (; j + 4 <= n; j += 4) {
      const __m128i bs =
          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(skx + j)), BS);
      const __m128d k0 = _mm_castsi128_pd(_mm_unpacklo_epi32(bs, bs));
      const __m128d k1 = _mm_castsi128_pd(_mm_unpackhi_epi32(bs, bs));
      const __m128d s0 = _mm_loadu_pd(slx + j), s1 = _mm_loadu_pd(slx + j + 2);
      const __m128d t0 = _mm_sub_pd(s0, _mm_mul_pd(TH, _mm_loadu_pd(av + j)));
      const __m128d t1 = _mm_sub_pd(s1, _mm_mul_pd(TH, _mm_loadu_pd(av + j + 2)));
      _mm_storeu_pd(slx + j, _mm_or_pd(_mm_and_pd(k0, s0), _mm_andnot_pd(k0, t0)));
      _mm_storeu_pd(slx + j + 2, _mm_or_pd(_mm_and_pd(k1, s1), _mm_andnot_pd(k1, t1)));
      _mm_storeu_pd(av + j, _mm_castsi128_pd(Z));
      _mm_storeu_pd(av + j + 2, _mm_castsi128_pd(Z));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(am + j), Z);
    }
#endif
    for (; j < n; ++j) {
      const double s = slx[j], t = s - th * av[j];
      const uint64_t keep = -static_cast<uint64_t>(skx[j] == SIMPLEX_SK_BS);
      slx[j] = std::bit_cast<double>((std::bit_cast<uint64_t>(t) & ~keep) |
                                     (std::bit_cast<uint64_t>(s) & keep));
      av[j] = 0.0;
      am[j] = 0;
    }
  } else {
    // The arrays through locals: the stores could otherwise alias them.
    double *__restrict slx = st->slx, *__restrict av = alpha->val;
    int32_t *__restrict am = alpha->mark;
    const int32_t *__restrict skx = st->skx, *__restrict idx = alpha->idx;
    const int32_t cnt = alpha->nnz;
    for (int32_t t = 0; t < cnt; ++t) {
      const int32_t j = idx[t];
      if (skx[j] != SIMPLEX_SK_BS) slx[j] -= th * av[j];
      av[j] = 0.0;
      am[j] = 0;
    }
  }
  alpha->nnz = 0;
  usimplex_timerstart(sys, param, info, kind, kTimerFeasible, &start);
  redcostof(st, jout) = pv->dnew;
  if (!pv->basischange) return;
  int32_t sk;
  double xnew;
  leavingstatus(sys, st, jout, xr, pv->dnew, told, pv->leaonlow, pv->sidebysign, &sk, &xnew);
  statusof(st, jout) = sk;
  valueof(st, jout) = xnew;
  *obj += (xnew - xr) * objcost(st, jout);
  if (param->timinglevel) sysenv_gettime(sys, &start);
  const int32_t q = pv->q;
  rowcopyupdate(sys, param, info, st, q, jout);
  sysenv_assert(sys, kSrc, __LINE__, q >= 0 && q < m + n);
  st->basis[r] = q;
  const double xq = valueof(st, q);
  statusof(st, q) = SIMPLEX_SK_BS;
  if (costshift) shiftcost(st, info, q);
  if (st->bb) dsimplex_basisentered(st->bb, r);
  const double thp = (xr - xnew) / pv->alphar;
  // A dense column swept by the weights goes on to the basic values as the
  // list of its nonzero positions.
  Packed pk{nullptr, 0, 0};
  const bool handon = !keepxb && st->bb && (pricecode == 3 || pricecode == 4);
  if (pricecode == 3 || pricecode == 4 || pricecode == 12) {
    updateweights(sys, param, info, pv->alphar, pv->beta, thp, r, pricecode, cs, m, st->basis, o,
                  q, pv->leaonlow, rho, tau, col, updcount, st->wc, st->wx, w,
                  handon ? &pk : nullptr);
  } else if (!keepxb) {
    for (int32_t t = 0; t < col->nnz; ++t) {
      const int32_t i = col->idx[t];
      col->val[i] *= thp;
      col->mark[i] = 1;
    }
  }
  if (keepxb) {
    st->xb[r] = xq + thp;
    return;
  }
  col->val[r] = 0.0;
  const double cq = objcost(st, q);
  *obj -= xq * cq;
  updatexb(sys, solsta, pricecode, m, tolp, -1.0, &st->price, st->objc, st->objx, st->wc, st->wx,
           st->xb, obj, st->basis, col, cs, st->bb, pk.list ? &pk : nullptr);
  // The change has cleared the column's values and marks: its list is done
  // with, and the loop's clearing has nothing left to sweep.
  if (pricecode != 1) col->nnz = 0;
  st->xb[r] = xq + thp;
  pricer(st, &st->price, pricecode == 3 || pricecode == 4 ? pricecode : 2, tolp, false, r, cs);
  *obj += st->xb[r] * cq;
  usimplex_timerstart(sys, param, info, kind, kTimerFeasible, &start);
}

namespace {

// The flags, their count and sum, and the change of the auxiliary
// right-hand side while one update runs.
struct Flags {
  dsimplex_state *st;
  int32_t *markc, *markx;
  int32_t *num;
  double *sum;
  dsimplex_vec *aux;
  double T;
  int32_t q, jout;
  bool boxed, partial;

  int32_t &flag(int32_t k) { return k < st->m ? markc[k] : markx[k - st->m]; }
  static double auxvalue(int32_t f) { return f == 1 ? 1.0 : f == 2 ? -1.0 : 0.0; }
  void addaux(int32_t i, double v) {
    if (!aux->mark[i]) {
      aux->mark[i] = 1;
      aux->idx[aux->nnz++] = i;
      aux->val[i] = v;
    } else {
      aux->val[i] += v;
    }
  }
  // The right-hand side follows a flag change of k from f0 to f1.
  void change(int32_t k, int32_t f0, int32_t f1) {
    if (partial) return;
    const double da = auxvalue(f1) - auxvalue(f0);
    const int32_t m = st->m;
    if (k < m) {
      addaux(k, da);
    } else {
      const spmat *A = st->A;
      for (int64_t s = A->ptrb[k - m]; s < A->ptre[k - m]; ++s) addaux(A->sub[s], -da * A->val[s]);
    }
  }
  // The flag rule for k with reduced cost d becoming d1; isvar picks the
  // variable part's closed comparisons.
  void rule(int32_t k, double d, double d1, bool isvar) {
    int32_t &f = flag(k);
    const int32_t sk = statusof(st, k);
    if (f == 2) {
      --*num, *sum -= d;
      if (k == q || k == jout) return;
      if (isvar ? d1 >= T : d1 > T) {
        ++*num, *sum += d1;
      } else if (sk == SIMPLEX_SK_SB && d1 < -T) {
        ++*num, *sum -= d1;
        f = 1, change(k, 2, 1);
      } else {
        f = 0, change(k, 2, 0);
      }
    } else if (f == 1) {
      --*num, *sum += d;
      if (k == q || k == jout) return;
      if (isvar ? d1 <= -T : d1 < -T) {
        ++*num, *sum -= d1;
      } else if (sk == SIMPLEX_SK_SB && (isvar ? d1 > T : d1 >= T)) {
        ++*num, *sum += d1;
        f = 2, change(k, 1, 2);
      } else {
        f = 0, change(k, 1, 0);
      }
    } else {
      if (sk == SIMPLEX_SK_BS || k == q || k == jout) return;
      int32_t bk;
      double l, u;
      keyof(&st->bnd, st->m, k, &bk, &l, &u);
      if (!boxed && (bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA)) return;
      if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_UP) && d1 > T) {
        ++*num, *sum += d1;
        f = 2, change(k, 0, 2);
      } else if ((sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO) && d1 < -T) {
        ++*num, *sum -= d1;
        f = 1, change(k, 0, 1);
      }
    }
  }
};

}  // namespace

void dsimplex_update_infeasible(sysenv *sys, const simplex_param *param, int32_t pricecode,
                                simplex_info *info, dsimplex_state *st, double tolp,
                                double xfree, dsimplex_pivot *pv, int32_t *dualmarkc,
                                int32_t *dualmarkx, int32_t solsta, int32_t *numdbi,
                                double *sumdbi, double *obj, dsimplex_vec *rho,
                                dsimplex_vec *alpha, dsimplex_vec *col, dsimplex_vec *dxb,
                                dsimplex_vec *auxrhs, lu *o, const dsimplex_feasout *fo,
                                dsimplex_candset *cs, int32_t partialmode, int32_t boxed,
                                int32_t costshift, int32_t *updcount, dsimplex_luwork *w) {
  const int32_t m = st->m, n = st->n, r = pv->r, q = pv->q, kind = info->curkind;
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
  sysenv_assert(sys, kSrc, __LINE__, auxrhs->nnz == 0 && dxb->nnz == 0);
  const double T = param->tols[kind];
  const int32_t jout = st->basis[r];
  const int32_t N = *numdbi;
  const double th = pv->thetad;
  if (q != m + n && std::fabs(th) <= 0.5 * T) info->kindcount[kind].degiter++;
  Flags fl{st, dualmarkc, dualmarkx, numdbi, sumdbi, auxrhs, T, q, jout, boxed != 0,
           partialmode != 0};

  auto slack = [&](int32_t i) {
    const double d = th * rho->val[i];
    fl.rule(i, st->slc[i], st->slc[i] + d, false);
    st->y[i] += d;
    st->slc[i] += d;
  };
  if (rho->nnz == m) {
    for (int32_t i = 0; i < m; ++i) slack(i);
  } else {
    for (int32_t t = 0; t < rho->nnz; ++t) slack(rho->idx[t]);
  }
  auto variable = [&](int32_t j) {
    const double d = -th * alpha->val[j];
    fl.rule(m + j, st->slx[j], st->slx[j] + d, true);
    st->slx[j] += d;
    alpha->val[j] = 0.0;
    alpha->mark[j] = 0;
  };
  if (alpha->nnz != n && static_cast<double>(alpha->nnz) < 0.3 * static_cast<double>(n)) {
    for (int32_t t = 0; t < alpha->nnz; ++t) variable(alpha->idx[t]);
  } else {
    for (int32_t j = 0; j < n; ++j) variable(j);
  }
  usimplex_timerstart(sys, param, info, kind, kTimerInfeasible, &start);
  alpha->nnz = 0;

  double aq = 0.0;
  // Takes the leaving variable's flag away (its count and sum were taken
  // out in the pivot-row sweeps for a slack).
  auto dropflag = [&](int32_t k) {
    int32_t &f = fl.flag(k);
    if (f == 0) return;
    if (k >= m) --*numdbi, *sumdbi -= std::fabs(st->slx[k - m]);
    st->xb[r] += f == 1 ? 1.0 : -1.0;
    f = 0;
  };
  if (!pv->basischange) {
    dropflag(jout);
    redcostof(st, jout) = pv->dnew;
  } else {
    // New status and value of the leaving variable.
    int32_t bk;
    double l, u;
    keyof(&st->bnd, m, jout, &bk, &l, &u);
    int32_t sk;
    double x;
    switch (bk) {
      case SIMPLEX_BK_LO: sk = SIMPLEX_SK_LO, x = l; break;
      case SIMPLEX_BK_UP: sk = SIMPLEX_SK_UP, x = u; break;
      case SIMPLEX_BK_FX: sk = SIMPLEX_SK_FX, x = l; break;
      case SIMPLEX_BK_RA:
        if (pv->sidebysign ? pv->dnew >= 0.0 : pv->leaonlow != 0)
          sk = SIMPLEX_SK_LO, x = l;
        else
          sk = SIMPLEX_SK_UP, x = u;
        break;
      case SIMPLEX_BK_FR: sk = SIMPLEX_SK_SB, x = pv->sidebysign ? xfree : 0.0; break;
      default: sysenv_fatal(sys, kSrc, __LINE__, "Error in dsimplex_update_infeasible\n");
    }
    statusof(st, jout) = sk;
    valueof(st, jout) = x;
    // Its flag by its new status.
    double v;
    const bool hadflag = fl.flag(jout) != 0;
    dropflag(jout);
    if (jout >= m || hadflag) {
      redcostof(st, jout) = pv->dnew;
      v = pv->dnew;
    } else {
      v = st->slc[jout];
    }
    if (v > T && (sk == SIMPLEX_SK_UP || sk == SIMPLEX_SK_SB)) {
      fl.flag(jout) = 2, ++*numdbi, *sumdbi += v, fl.change(jout, 0, 2);
    } else if (v < -T && (sk == SIMPLEX_SK_SB || sk == SIMPLEX_SK_LO)) {
      fl.flag(jout) = 1, ++*numdbi, *sumdbi -= v, fl.change(jout, 0, 1);
    }
    if (jout < m && !hadflag) redcostof(st, jout) = pv->dnew;
    usimplex_timerstart(sys, param, info, kind, kTimerInfeasible, &start);
    rowcopyupdate(sys, param, info, st, q, jout);
    // The entering variable.
    sysenv_assert(sys, kSrc, __LINE__, q >= 0 && q < m + n);
    const int32_t fq = fl.flag(q);
    aq = fq == 1 ? 1.0 : fq == 2 ? -1.0 : 0.0;
    fl.flag(q) = 0;
    st->basis[r] = q;
    statusof(st, q) = SIMPLEX_SK_BS;
    if (costshift) shiftcost(st, info, q);
    if (st->bb) dsimplex_basisentered(st->bb, r);
  }

  // The primal change of the auxiliary problem.
  const double thp = st->xb[r] / pv->alphar;
  const bool weighted = pricecode == 3 || pricecode == 4 || pricecode == 12;
  auto weights = [&]() {
    dsimplex_updateweights(sys, param, info, pv->alphar, pv->beta, 1.0, r, pricecode, cs, m,
                           st->basis, o, q, pv->leaonlow, rho, auxrhs, col, updcount, st->wc,
                           st->wx, w);
  };
  // dxb -= thp col, except that position r takes the entering variable.
  auto addcolumn = [&]() {
    auto add = [&](int32_t i) {
      if (!dxb->mark[i]) {
        dxb->mark[i] = 1;
        dxb->idx[dxb->nnz++] = i;
      }
      dxb->val[i] -= (i == r ? col->val[i] - 1.0 : col->val[i]) * thp;
    };
    if (col->nnz == m) {
      for (int32_t i = 0; i < m; ++i)
        if (col->val[i] != 0.0 || i == r) add(i);
    } else {
      for (int32_t t = 0; t < col->nnz; ++t) add(col->idx[t]);
    }
  };
  if (auxrhs->nnz == 0) {
    if (pv->basischange) {
      if (weighted) weights();
      if (thp != 0.0) addcolumn();
    }
  } else {
    if (partialmode) sysenv_fatal(sys, kSrc, __LINE__, "Error in partial pricing\n");
    if (!(pv->basischange && (pricecode == 4 || pricecode == 12))) clearvec(rho, m);
    int32_t nz = auxrhs->nnz;
    int32_t code = lufslv_ftransparse(o, &nz, auxrhs->val, auxrhs->idx, auxrhs->mark,
                                      2 * static_cast<int64_t>(m), w->iw, m, w->dw);
    sysenv_assert(sys, kSrc, __LINE__, code == 0);
    for (int32_t t = 0; t < nz; ++t) auxrhs->mark[auxrhs->idx[t]] = 0;
    if (nz > 0) {
      int32_t *topo = w->iw + 2 * static_cast<int64_t>(m);
      int32_t *marker = w->iw + 3 * static_cast<int64_t>(m);
      code = lufslv_ftransparse2(o, nz, auxrhs->val, auxrhs->idx, &dxb->nnz, dxb->val, 0.0,
                                 1e-18, dxb->idx, m, topo, m, marker);
      sysenv_assert(sys, kSrc, __LINE__, code == 0);
    }
    auxrhs->nnz = 0;
    if (thp != 0.0 && pv->basischange) {
      for (int32_t t = 0; t < dxb->nnz; ++t) dxb->mark[dxb->idx[t]] = 1;
      addcolumn();
    }
    if (pv->basischange && weighted) weights();
  }

  if (param->loglevel > 10) {
    sysenv_printf(sys, "%-20s: %-d\n", "solsta (upd)", solsta);
    sysenv_printf(sys, "%-20s: %-d\n", "numdbi (upd)", *numdbi);
    sysenv_printf(sys, "%-20s: %-16.6e\n", "sumdbi (upd)", *sumdbi);
  }
  if (*sumdbi < 0.0) *sumdbi = 0.0;
  if (N >= 1 && *numdbi == 0) {
    if (param->loglevel > 10) sysenv_printf(sys, "Became dual feasible in update %i %i\n", N, 0);
    if (fo && fo->refresh) *fo->refresh = 1;
    if (fo && fo->outcome) *fo->outcome = 2;
    if (fo && fo->recompute) *fo->recompute = 1;
    *sumdbi = 0.0;
    st->xb[r] += aq;
    // The change is not applied: the caller recomputes xb for the real
    // bounds. It is emptied all the same.
    clearvec(dxb, m);
    if (partialmode) {
      usimplex_timerstart(sys, param, info, kind, kTimerInfeasible, &start);
      return;
    }
  } else {
    if (partialmode) {
      st->xb[r] += aq;
      usimplex_timerstart(sys, param, info, kind, kTimerInfeasible, &start);
      return;
    }
    dsimplex_update_xb(sys, solsta, pricecode, m, tolp, 1.0, &st->price, st->objc, st->objx,
                       st->wc, st->wx, st->xb, obj, st->basis, dxb, cs, st->bb);
    // Partial pricing leaves the change to the caller; it is dropped here
    // so that the vector is empty between iterations.
    if (pricecode == 1) clearvec(dxb, m);
    st->xb[r] += aq;
  }
  pricer(st, &st->price, pricecode == 3 || pricecode == 4 ? pricecode : 2, tolp, true, r, cs);
  usimplex_timerstart(sys, param, info, kind, kTimerInfeasible, &start);
}
