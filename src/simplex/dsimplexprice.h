// The leaving-row choice of the dual simplex loop: partial pricing over a
// short sorted list (code 1) or list pricing over the candidate set by the
// largest infeasibility (2), scaled by the pricing weights (3, 4); the
// start-up of the weights and the switch from exact to approximate
// steepest edge when the exact update gets dense.
//
// Positions are measured against their bounds in the dual-feasible phase
// (solsta 3) and against zero in the dual-infeasible one (solsta 0). The
// scans are randomized through usimplex_rand on info->randstate, so a run
// is reproducible.
#ifndef KOVRA_SIMPLEX_DSIMPLEXPRICE_H
#define KOVRA_SIMPLEX_DSIMPLEXPRICE_H

#include <cstdint>

#include "simplex/dsimplex.h"
#include "simplex/dsimplexupd.h"
#include "simplex/usimplexcand.h"

struct sysenv;
struct lu;
struct simplex_param;
struct simplex_info;

// The pricing state of one loop.
struct dsimplex_pricer {
  int32_t m;
  int32_t pricecode;    // 1..4
  int32_t scanlimit;    // partial pricing: A, B and C by m
  int32_t earlystop;
  int32_t listlen;
  int32_t start;        // next partial scan start
  int32_t *lastpiv;     // [m] iteration of the last pivot per position, -1 none
  usimplex_candlist *top;  // partial pricing's list (code 1)
  dsimplex_candset *cs;    // list pricing's set (codes 2..4)
  int32_t window;       // pivots between density tests of the exact weights
  int32_t winpivots;    // pivots counted in the current window
};

// The pricing code by select_method and hot start, with the sizes fixed by
// m; lastpiv is set to -1. Returns the fill value of the weights (1 or 2)
// and whether they are to be computed exactly.
void dsimplex_priceinit(const simplex_param *param, const simplex_info *info, int32_t m,
                        const int32_t *selmode, dsimplex_pricer *pr, double *fill,
                        int32_t *exact);

// The weights at the start of the loop: nonbasic ones 2.0 and basic ones
// kept when the state in *selmode carries over, else all the fill value;
// exact ones (1 + |B^-T e_i|^2) when asked and some basic variable is
// structural. rhs and rho are empty work vectors of dimension m. Writes
// the new state to *selmode when given.
void dsimplex_initweights(sysenv *sys, const simplex_param *param, simplex_info *info,
                          int32_t m, int32_t n, const int32_t *basis, const int32_t *skc,
                          const int32_t *skx, lu *o, double fill, int32_t exact,
                          int32_t pricecode, int32_t *selmode, double *wc, double *wx,
                          dsimplex_vec *rhs, dsimplex_vec *rho, dsimplex_luwork *w);

// The leaving position (-1: none) and its direction (+1 below its lower
// bound, -1 above its upper). q is the factor density ratio that sets the
// list pricing's scan limit.
int32_t dsimplex_price(sysenv *sys, simplex_info *info, dsimplex_pricer *pr, int32_t solsta,
                       double tol, const dsimplex_bounds *bnd, const int32_t *basis,
                       const double *xb, const double *wc, const double *wx, double q,
                       int32_t *dir);

// The rebuild of the candidate set over all positions; returns the largest
// (the first of equal values) or -1.
int32_t dsimplex_pricerebuild(sysenv *sys, dsimplex_pricer *pr, int32_t solsta, double tol,
                              const dsimplex_bounds *bnd, const int32_t *basis, const double *xb,
                              const double *wc, const double *wx);

// After a counted pivot: under free choice with exact weights, at the end
// of every window, switches to approximate weights (basic weights 2.0) when
// the update vectors were dense and seldom useful. Returns 1 on a switch.
int32_t dsimplex_priceswitch(const simplex_param *param, simplex_info *info, dsimplex_pricer *pr,
                             const int32_t *basis, double *wc, double *wx);

#endif  // KOVRA_SIMPLEX_DSIMPLEXPRICE_H
