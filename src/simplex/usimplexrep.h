// The common reaction to an LU response, and the repair of a singular basis
// with artificials: the basis list is factored afresh and every position
// that got no pivot takes the logical of a row that got none; the variable
// it replaces leaves at a bound chosen from its reduced cost or its value.
#ifndef KOVRA_SIMPLEX_USIMPLEXREP_H
#define KOVRA_SIMPLEX_USIMPLEXREP_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// Factors the basis list and, when it is rank deficient, completes the factor
// with unit pivots -1.0 and enters the logicals of the rows without a pivot
// at the positions without one. Result (also in info->resp): 0 when the basis
// is now nonsingular, else the failing code of usimplex_factor (1, 6, 23, 30),
// the basis list then unchanged. kind (>= 0) selects the counters and timers
// of info, touched only for 0..3. Optional (may be null): skc, skx, xc, xx,
// y, xb, nart (receives the number of artificials), leaving (the replaced
// entries in order), fixedleft (set when a fixed structural left and its
// column went into fixacc), fixacc (+= blx[j] * A_j for each such j).
// resety: the dual of each entering logical makes its reduced cost zero.
// usedual: the bound of a leaving variable comes from its reduced cost.
// method: callers pass 1. iwork must hold 2m entries when a repair happens.
int32_t usimplex_repairbasis(sysenv *sys, const simplex_param *param, int32_t kind,
                             simplex_info *info, int32_t m, int32_t n, const spmat *A,
                             const int32_t *bkc, const double *cc, const double *blc,
                             const double *buc, const int32_t *bkx, const double *cx,
                             const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                             double *xc, double *xx, double *y, int32_t *basis, double *xb,
                             int32_t resety, int32_t usedual, lu *o, int32_t method,
                             int32_t *nart, int32_t *leaving, int32_t *fixedleft,
                             double *fixacc, int64_t iworksize, int32_t *iwork,
                             int64_t dworksize, double *dwork);

// lresp 0: nothing; 13 or 14: *repaired = 1 and usimplex_repairbasis;
// 19: info->resp = 6; 9: info->resp = 1; any other code is fatal. At is not
// read. *nart and *repaired (when given) start at 0.
void usimplex_handlelresp(sysenv *sys, const simplex_param *param, int32_t kind,
                          simplex_info *info, int32_t m, int32_t n, const spmat *A,
                          const spmat *At, const int32_t *bkc, const double *cc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *cx, const double *blx, const double *bux, int32_t *skc,
                          int32_t *skx, double *xc, double *xx, double *y, int32_t *basis,
                          double *xb, int32_t resety, int32_t usedual, lu *o, int32_t lresp,
                          int32_t *repaired, int32_t method, int32_t *nart, int32_t *leaving,
                          int32_t *fixedleft, double *fixacc, int64_t iworksize, int32_t *iwork,
                          int64_t dworksize, double *dwork);

#endif  // KOVRA_SIMPLEX_USIMPLEXREP_H
