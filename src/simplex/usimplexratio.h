// The long-step (bound-flipping) ratio test of both simplex variants, over
// breakpoints partitioned into buckets of increasing ratio by a bisected
// split value instead of a sort.
//
// Candidate k (0 <= k < N) is four entries of the caller's arrays, which are
// permuted in place: cidx[k] its variable, ratio[k] its breakpoint, ratio2[k]
// its relaxed breakpoint, drop[k] what the slope loses when it is passed.
// Buckets b = 0 .. nbucket-1 hold positions bstart[b] <= k < bend[b] (room
// for N + 1 buckets); the first position of each bucket holds its chosen
// pivot. Buckets before the last are passed whole (nflip counts their
// members); the last is final.
//
// On entry slope is the initial slope (> 0: the objective improves) and step
// an upper estimate of the step. On return slope is the slope before the
// final bucket, step the smallest breakpoint of the final bucket (DBL_MAX
// when every bucket is passed), bestpiv the largest chosen pivot magnitude
// of the accepted buckets, also the result. Candidates beyond ratiomax take
// no part. Inside a bucket the pivot goes to the largest magnitude while the
// best is below pivtol, and to the largest randomly weighted magnitude
// (info->randstate, one draw per member) once it is at least pivtol.
#ifndef KOVRA_SIMPLEX_USIMPLEXRATIO_H
#define KOVRA_SIMPLEX_USIMPLEXRATIO_H

#include <cmath>
#include <cstdint>

struct sysenv;
struct simplex_info;

// Pivot magnitudes |alpha[cidx[k]]|. `reserved` is not read.
double usimplex_primalratiotest(sysenv *sys, simplex_info *info, int32_t N, double *ratio,
                                double *ratio2, const double *alpha, double slopetol,
                                double pivtol, double splitmin, double reserved,
                                double ratiomax, int32_t *cidx, double *drop, double *slope,
                                double *bestpiv, double *step, int32_t *nflip, int32_t *nbucket,
                                int32_t *bstart, int32_t *bend);
// Pivot magnitudes |rowalpha[cidx[k]]| for cidx[k] < m, else
// |colalpha[cidx[k] - m]|; the split starts at most at 1e15. `reserved` and
// `reserved2` are not read.
double usimplex_dualratiotest(sysenv *sys, simplex_info *info, int32_t m, int32_t reserved,
                              int32_t N, double *ratio, double slopetol, double pivtol,
                              double splitmin, double reserved2, double ratiomax,
                              double *ratio2, const double *rowalpha, const double *colalpha,
                              int32_t *cidx, double *drop, double *slope, double *bestpiv,
                              double *step, int32_t *nflip, int32_t *nbucket, int32_t *bstart,
                              int32_t *bend);

// std::fmin and std::fmax as the C library computes them (a NaN argument
// ignored, the first argument kept on a tie, so fmin(0, -0) is 0), inline
// instead of a call per entry.
inline double usimplex_fminof(double x, double y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  return y < x ? y : x;
}
inline double usimplex_fmaxof(double x, double y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  return y > x ? y : x;
}

#endif  // KOVRA_SIMPLEX_USIMPLEXRATIO_H
