// Bucketed long-step ratio test.
#include "simplex/usimplexratio.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "cpub/sysenv.h"
#include "simplex/simplex.h"
#include "simplex/usimplexvec.h"

static const char *const kSrc = "src/simplex/usimplexratio";

namespace {

struct Cands {
  int32_t *cidx;
  double *ratio, *ratio2, *drop;
  int32_t m;  // dual: indices below m read rowalpha
  const double *alpha, *rowalpha, *colalpha;

  // The pivot magnitude of variable j.
  double pivof(int32_t j) const {
    if (alpha) return std::fabs(alpha[j]);
    return j < m ? std::fabs(rowalpha[j]) : std::fabs(colalpha[j - m]);
  }
  void swap(int32_t a, int32_t b) const {
    if (a == b) return;
    std::swap(cidx[a], cidx[b]);
    std::swap(ratio[a], ratio[b]);
    std::swap(ratio2[a], ratio2[b]);
    std::swap(drop[a], drop[b]);
  }
};

// What one scan of a region found. The bucket is [lo, next); rejected and
// ignored candidates are in [next, end).
struct Scan {
  int32_t next;
  double sumdrop;    // L
  double lo, hi;     // I, F: smallest and largest member breakpoint
  double limit;      // K
  int32_t best;      // position of the chosen pivot (-1: empty bucket)
  double bestmag, bestw;
  int32_t nrej;
  double rejhi, rejlo;  // H, G
};

// The scan with the generator rnd. The arrays and the findings are locals
// and the swaps inline, so that the pass keeps them in registers.
template <typename Rnd>
[[gnu::always_inline]] inline Scan scanwith(const Cands &c, Rnd rnd, int32_t lo, int32_t end,
                                            double u, double slope, double slopetol,
                                            double pivtol, double ratiomax) {
  int32_t *__restrict cidx = c.cidx;
  double *__restrict ratio = c.ratio, *__restrict ratio2 = c.ratio2, *__restrict drop = c.drop;
  int32_t next = lo, best = -1, nrej = 0;
  double sumdrop = 0.0, slo = DBL_MAX, shi = -DBL_MAX, limit = DBL_MAX;
  double bestmag = 0.0, bestw = 0.0, rejhi = -DBL_MAX, rejlo = DBL_MAX;
  for (int32_t k = lo; k < end; ++k) {
    if (ratio[k] > ratiomax) continue;
    const double t = usimplex_fminof(ratio[k], ratio2[k]);
    if (t > u) {
      // t > u rules out a NaN t, and the bounds start finite: fmax and fmin
      // without their NaN tests.
      nrej++;
      rejhi = t > rejhi ? t : rejhi;
      rejlo = t < rejlo ? t : rejlo;
      continue;
    }
    const int32_t p = next++;
    if (p != k) {
      std::swap(cidx[p], cidx[k]);
      std::swap(ratio[p], ratio[k]);
      std::swap(ratio2[p], ratio2[k]);
      std::swap(drop[p], drop[k]);
    }
    const double r = std::isnan(ratio[p]) ? u : ratio[p];
    sumdrop += drop[p];
    slo = usimplex_fminof(slo, r);
    shi = usimplex_fmaxof(shi, r);
    if (slope < drop[p] - slopetol)
      limit = usimplex_fminof(limit, usimplex_fminof(r, u));
    else if (slope < sumdrop - slopetol)
      limit = usimplex_fminof(limit, usimplex_fminof(shi, u));
    const double mag = c.pivof(cidx[p]);
    const double w = (1.0 + rnd() / 0.3) * mag;
    bool take;
    if (best < 0)
      take = true;
    else if (bestmag < pivtol)
      take = mag > bestmag;
    else
      take = w > bestw;
    if (take) {
      best = p;
      bestmag = mag;
      bestw = w;
    }
  }
  return Scan{next, sumdrop, slo, shi, limit, best, bestmag, bestw, nrej, rejhi, rejlo};
}

Scan scan(const Cands &c, simplex_info *info, int32_t lo, int32_t end, double u, double slope,
          double slopetol, double pivtol, double ratiomax) {
  int32_t rs = info->randstate;
  Scan s;
  if (usimplex_randfastok(rs)) {
    uint32_t v = static_cast<uint32_t>(rs);
    s = scanwith(c, [&v] { return usimplex_randfast(&v); }, lo, end, u, slope, slopetol, pivtol,
                 ratiomax);
    rs = static_cast<int32_t>(v);
  } else {
    s = scanwith(c, [&rs] { return usimplex_rand(&rs); }, lo, end, u, slope, slopetol, pivtol,
                 ratiomax);
  }
  info->randstate = rs;
  return s;
}

// Midpoint of [a, b] clamped to it; a when the midpoint reaches b.
double split(double a, double b) {
  double h = a + (b - a) / 2.0;
  h = usimplex_fminof(usimplex_fmaxof(h, a), b);
  return h == b ? a : h;
}

double ratiotest(sysenv *sys, simplex_info *info, const Cands &c, int32_t N, double u,
                 double slopetol, double pivtol, double ratiomax, double *slope,
                 double *bestpiv, double *step, int32_t *nflip, int32_t *nbucket,
                 int32_t *bstart, int32_t *bend) {
  sysenv_assert(sys, kSrc, __LINE__, N >= 0);
  *nbucket = 0;
  *nflip = 0;
  bstart[0] = bend[0] = 0;
  *step = DBL_MAX;
  *bestpiv = 0.0;
  double sl = *slope;
  int32_t lo = 0, end = N;
  auto record = [&](const Scan &s) {
    bstart[*nbucket] = lo;
    bend[*nbucket] = s.next;
    if (s.best >= 0) c.swap(lo, s.best);
    ++*nbucket;
  };
  for (;;) {
    Scan s = scan(c, info, lo, end, u, sl, slopetol, pivtol, ratiomax);
    if (s.best < 0) {
      if (s.nrej == 0) {  // the pool is empty: an empty final bucket
        record(s);
        break;
      }
      // Nothing at or below the split: move it up to the pool.
      u = sl > slopetol ? split(s.rejlo, s.rejhi) : s.rejlo;
      continue;
    }
    for (;;) {
      const double after = sl - s.sumdrop;
      if (s.nrej > 0 && after > slopetol) break;  // passed
      if ((s.nrej == 0 && after > slopetol) || u == s.lo) {  // final
        record(s);
        *bestpiv = usimplex_fmaxof(*bestpiv, s.bestmag);
        if (after > slopetol) {
          *nflip += s.next - lo;
        } else {
          *step = s.lo;
        }
        *slope = sl;
        return *bestpiv;
      }
      // The slope runs out inside the bucket: bisect it.
      const double l = std::isnan(s.limit) ? s.hi : usimplex_fminof(s.limit, s.hi);
      u = split(s.lo, l);
      end = s.next;
      s = scan(c, info, lo, end, u, sl, slopetol, pivtol, ratiomax);
      sysenv_assert(sys, kSrc, __LINE__, s.best >= 0);
    }
    // Passed bucket: the pool is what this scan rejected.
    record(s);
    *nflip += s.next - lo;
    sl -= s.sumdrop;
    *bestpiv = usimplex_fmaxof(*bestpiv, s.bestmag);
    u = split(s.rejlo, s.rejhi);
    lo = s.next;
  }
  *slope = sl;
  return *bestpiv;
}

}  // namespace

double usimplex_primalratiotest(sysenv *sys, simplex_info *info, int32_t N, double *ratio,
                                double *ratio2, const double *alpha, double slopetol,
                                double pivtol, double splitmin, double, double ratiomax,
                                int32_t *cidx, double *drop, double *slope, double *bestpiv,
                                double *step, int32_t *nflip, int32_t *nbucket, int32_t *bstart,
                                int32_t *bend) {
  const Cands c{cidx, ratio, ratio2, drop, 0, alpha, nullptr, nullptr};
  const double u = usimplex_fmaxof(splitmin, *step);
  return ratiotest(sys, info, c, N, u, slopetol, pivtol, ratiomax, slope, bestpiv, step, nflip,
                   nbucket, bstart, bend);
}

double usimplex_dualratiotest(sysenv *sys, simplex_info *info, int32_t m, int32_t, int32_t N,
                              double *ratio, double slopetol, double pivtol, double splitmin,
                              double, double ratiomax, double *ratio2, const double *rowalpha,
                              const double *colalpha, int32_t *cidx, double *drop, double *slope,
                              double *bestpiv, double *step, int32_t *nflip, int32_t *nbucket,
                              int32_t *bstart, int32_t *bend) {
  const Cands c{cidx, ratio, ratio2, drop, m, nullptr, rowalpha, colalpha};
  const double u = usimplex_fmaxof(splitmin, usimplex_fminof(*step, 1e15));
  return ratiotest(sys, info, c, N, u, slopetol, pivtol, ratiomax, slope, bestpiv, step, nflip,
                   nbucket, bstart, bend);
}
