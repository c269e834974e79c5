// Scaling of the simplex problem: row factors r, column factors s and the
// objective factor omega, chosen so that the scaled entries r_i a_ij s_j lie
// near 1 in magnitude, then applied to the problem (and a starting point) and
// removed after the solve. The scaled problem has x'_j = x_j / s_j,
// xc'_i = r_i xc_i and its objective multiplied by omega:
//   a_ij s_j r_i, c_j s_j omega, blx_j / s_j, bux_j / s_j, cc_i omega / r_i,
//   blc_i r_i, buc_i r_i, cfix omega, xx_j / s_j, slx_j and sux_j s_j omega,
//   xc_i r_i, y_i, slc_i and suc_i omega / r_i.
// Only the bounds a key has are touched. With factors that are powers of two
// (the default) scaling and unscaling are exact.
#ifndef KOVRA_SIMPLEX_USIMPLEXSCALE_H
#define KOVRA_SIMPLEX_USIMPLEXSCALE_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

// Chooses the factors: up to three alternating column and row passes that
// divide by the largest entry (or bring the smallest to at most 1e-6), with
// guards for costs and ranged rows, a final row and column pass, a quality
// vote that falls back to one simple pass when scaling made things worse, a
// repair of tiny ranges, and rounding to powers of two (scalingmethod 0). A
// starting basis (hotstart) gets one light pass only. scaled is 1 when the
// factors must be applied. Nothing is written with scaling = 1. dwork holds
// at least 3m + 2n doubles and iwork m ints (fatal otherwise).
void usimplex_scalefactors(sysenv *sys, const simplex_param *param, int32_t m, int32_t n,
                           const double *cc, const double *c, const spmat *A, const spmat *At,
                           const int32_t *bkc, const double *blc, const double *buc,
                           const int32_t *bkx, const double *blx, const double *bux,
                           int32_t *scaled, double *omega, double *r, double *s, int64_t isupply,
                           int32_t *iwork, int64_t dsupply, double *dwork);

// Applies the factors in place (nothing when scaled is 0); the solution
// arrays only with withsol. At may be null. Matrix values change only when
// A stores indices and values. Timing goes to timer 27 of kind 0.
void usimplex_scale(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                    int32_t n, double omega, double *cfix, double *cc, double *c, spmat *A,
                    spmat *At, const int32_t *bkc, double *blc, double *buc, const int32_t *bkx,
                    double *blx, double *bux, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, int32_t scaled, int32_t withsol,
                    const double *r, const double *s);
// The inverse, always with the solution; prints "Unscaling" with loglevel.
// A or At null: that matrix keeps its scaled values (a caller about to drop
// it).
void usimplex_unscale(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                      int32_t n, double omega, double *cfix, double *cc, double *c, spmat *A,
                      spmat *At, const int32_t *bkc, double *blc, double *buc, const int32_t *bkx,
                      double *blx, double *bux, double *xc, double *xx, double *y, double *slc,
                      double *suc, double *slx, double *sux, int32_t scaled, const double *r,
                      const double *s);

#endif  // KOVRA_SIMPLEX_USIMPLEXSCALE_H
