// Bucketed long-step ratio test.
#include "simplex/usimplexratio.h"

#include <cfloat>
#include <cmath>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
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

  double piv(int32_t k) const {
    const int32_t j = cidx[k];
    if (alpha) return std::fabs(alpha[j]);
    return j < m ? std::fabs(rowalpha[j]) : std::fabs(colalpha[j - m]);
  }
  void swap(int32_t a, int32_t b) const {
    if (a == b) return;
    ivector_swap(a, b, cidx);
    rvector_swap(a, b, ratio);
    rvector_swap(a, b, ratio2);
    rvector_swap(a, b, drop);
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

// Breakpoint compared with the split: the smaller of the two, NaN ignored.
double key(const Cands &c, int32_t k) { return usimplex_fminof(c.ratio[k], c.ratio2[k]); }

Scan scan(const Cands &c, simplex_info *info, int32_t lo, int32_t end, double u, double slope,
          double slopetol, double pivtol, double ratiomax) {
  Scan s{lo, 0.0, DBL_MAX, -DBL_MAX, DBL_MAX, -1, 0.0, 0.0, 0, -DBL_MAX, DBL_MAX};
  for (int32_t k = lo; k < end; ++k) {
    if (c.ratio[k] > ratiomax) continue;
    const double t = key(c, k);
    if (t > u) {
      // t > u rules out a NaN t, and the bounds start finite: fmax and fmin
      // without their NaN tests.
      s.nrej++;
      s.rejhi = t > s.rejhi ? t : s.rejhi;
      s.rejlo = t < s.rejlo ? t : s.rejlo;
      continue;
    }
    const int32_t p = s.next++;
    c.swap(p, k);
    const double r = std::isnan(c.ratio[p]) ? u : c.ratio[p];
    s.sumdrop += c.drop[p];
    s.lo = usimplex_fminof(s.lo, r);
    s.hi = usimplex_fmaxof(s.hi, r);
    if (slope < c.drop[p] - slopetol)
      s.limit = usimplex_fminof(s.limit, usimplex_fminof(r, u));
    else if (slope < s.sumdrop - slopetol)
      s.limit = usimplex_fminof(s.limit, usimplex_fminof(s.hi, u));
    const double mag = c.piv(p);
    const double w = (1.0 + usimplex_rand(&info->randstate) / 0.3) * mag;
    bool take;
    if (s.best < 0)
      take = true;
    else if (s.bestmag < pivtol)
      take = mag > s.bestmag;
    else
      take = w > s.bestw;
    if (take) {
      s.best = p;
      s.bestmag = mag;
      s.bestw = w;
    }
  }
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
