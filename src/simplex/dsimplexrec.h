// Recomputations of the dual simplex from scratch, against the drift of the
// incremental updates, and the final bound multipliers of a run.
#ifndef KOVRA_SIMPLEX_DSIMPLEXREC_H
#define KOVRA_SIMPLEX_DSIMPLEXREC_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// One refinement step of the basic values: xb is scattered into xc/xx, the
// residual r = xc - A xx is formed, and xb += B^-1 r (a sparse solve when
// at most 0.2 m residual entries exceed 1e-18, else a dense one). iw holds
// at least 3m ints, imark at least m (zero on entry and on return), dw and
// dw2 at least 2m doubles each.
void dsimplex_recomputexb(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t m, int32_t n, const spmat *A, double *xc, double *xx,
                          const int32_t *basis, double *xb, lu *o, int64_t liw, int32_t *iw,
                          int64_t limark, int32_t *imark, int64_t ldw, double *dw,
                          int64_t ldw2, double *dw2);

// Reduced costs dc = cc + y, dx = cx - A'y from the working costs. restore:
// the saved costs (savedc for the m logicals, savedx for the n variables)
// come back first and y is recomputed from them. shift: basic reduced costs
// are made exactly zero by shifting their costs and, unless solsta is 0,
// nonbasic reduced costs of the wrong sign below 100 tols vanish likewise;
// any shift sets info->costshifted.
void dsimplex_recomputeduals(sysenv *sys, const simplex_param *param, simplex_info *info,
                             int32_t solsta, int32_t m, int32_t n, const int32_t *basis, lu *o,
                             const double *savedc, const double *savedx, double *cc, double *cx,
                             const spmat *A, double *y, const int32_t *skc, const int32_t *skx,
                             double *slc, double *slx, int32_t restore, int32_t shift,
                             int64_t ldw, double *dw);

// Turns the reduced costs held in slc/slx into the lower (slc, slx) and
// upper (suc, sux) bound multipliers by status, bound key and solsta, and
// writes xb back into xc/xx.
void dsimplex_splitduals(sysenv *sys, int32_t solsta, int32_t m, int32_t n, const double *cx,
                         const spmat *A, const int32_t *bkc, const int32_t *bkx, double *xc,
                         double *xx, const double *y, const int32_t *skc, double *slc,
                         double *suc, const int32_t *skx, double *slx, double *sux,
                         const int32_t *basis, const double *xb);

// The split of the reduced costs of a confirmed infeasibility certificate
// (slc, slx) into the bound multipliers before the confirming pass: by
// status, and for basic and superbasic entries by the bounds the key has.
void dsimplex_certsplit(int32_t m, int32_t n, const int32_t *bkc, const int32_t *skc,
                        double *slc, double *suc, const int32_t *bkx, const int32_t *skx,
                        double *slx, double *sux);

#endif  // KOVRA_SIMPLEX_DSIMPLEXREC_H
