// The dual ratio test: the entering variable and the dual step of a dual
// simplex iteration once the leaving row and its pivot row are known.
//
// The test runs in two passes over the index space: minratio_slacks over
// the m logicals (pivot-row entry -rho_i), then minratio_columns over the n
// structurals (alpha_j), which continues the state of the first and makes
// the choice. In the dual-feasible state (3) it is a Harris test with a
// randomized preference among acceptable pivots and optional bound flipping
// (long steps through usimplex_dualratiotest); in the dual-infeasible state
// (0) a piecewise-linear test over the breakpoints of the sum of dual
// infeasibilities. The caller signs the pivot row so that the step is
// nonnegative: leaonlow 1 when the leaving variable leaves through its
// lower bound and the row was negated.
#ifndef KOVRA_SIMPLEX_DSIMPLEXRATIO_H
#define KOVRA_SIMPLEX_DSIMPLEXRATIO_H

#include <cstdint>

#include "simplex/dsimplex.h"

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// The nonzero positions of a dense vector, packed by whoever formed it, so
// that a pass over them need not pack them again: ascending order is
// list[split .. count) followed by list[0 .. split). No list when list is
// null.
struct dsimplex_nzlist {
  const int32_t *list = nullptr;
  int32_t count = 0, split = 0;
};

// Candidates: the regular list grows from 0 up, the flip list (flip
// candidates in state 3, breakpoints in state 0) from cap - 1 down; idx, the
// Harris ratio h, the exact ratio t and the slope change L.
struct dsimplex_candlist {
  int32_t cap;
  int32_t *idx;
  double *h, *t, *L;
};

// The selection state passed from the slack pass to the column pass, and
// the accumulators returned to the caller.
struct dsimplex_ratiostate {
  int32_t nreg, nflip;
  int32_t argmin;  // regular candidate of the smallest Harris ratio
  double C;        // smallest regular Harris ratio
  int32_t Q, R;    // best and second candidate (m + n: none)
  double N, B;     // their exact ratios
  double X, Y;     // best's pivot magnitude and score
  double V, W;     // second's
  double E, D;     // smallest and largest flip Harris ratio (D = DBL_MAX: stopped)
  double acc;      // flip slope accumulated so far
  double bound;    // min(E, C)
  bool stopped;
  // Accumulators: the row activity r (set by the caller before the slack
  // pass in state 3) and the slack pass's sum of squares |rho|^2.
  double r, sqslack;
};

// Tolerances and scalars of one test.
struct dsimplex_ratiotol {
  double tolp, told, tolpiv, tolh;
  double delta;  // primal infeasibility of the leaving variable
};

// One half of the per-variable inputs.
struct dsimplex_half {
  const int32_t *sk, *bk;
  const double *bl, *bu, *x, *d;
  const int32_t *dualmark;  // state 0 only
};

// rhonz (may be null) lists the nonzeros of rho when it is dense (the pivot
// row's packing); the pass then reads them from there.
void minratio_slacks(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                     int32_t n, const dsimplex_ratiotol *tol, const dsimplex_half *slacks,
                     int32_t solsta, const dsimplex_vec *rho, double prevstep, int32_t flipon,
                     int32_t allcand, int32_t fixedon, const double *fixedact,
                     dsimplex_candlist *cl, dsimplex_ratiostate *rs,
                     int32_t *scratch = nullptr, const dsimplex_nzlist *rhonz = nullptr);

// Outputs the entering variable (m + n: none), writes the step to *step
// (read first as the previous step), the flip count and the top position of
// the flip list, whose entries from there name the variables to flip.
// walkwork holds 2n + 2 ints.
void minratio_columns(sysenv *sys, const simplex_param *param, simplex_info *info,
                      const spmat *A, int32_t m, int32_t n, const dsimplex_ratiotol *tol,
                      const dsimplex_half *cols, const dsimplex_half *slacks, int32_t solsta,
                      const dsimplex_vec *rho, const dsimplex_vec *alpha, int32_t leaving,
                      int32_t leaonlow, int32_t flipon, int32_t allcand, dsimplex_candlist *cl,
                      dsimplex_ratiostate *rs, int32_t *walkwork, int32_t *entering,
                      double *step, int32_t *nflip, int32_t *top);

// Chooses among count candidates (indices and exact ratios) with exact ratio
// at most bound, preferring short columns and large pivots.
void minratio_pick(simplex_info *info, int32_t m, int32_t n, const int32_t *idx, const double *t,
                   int32_t count, double bound, const dsimplex_vec *rho,
                   const dsimplex_vec *alpha, const spmat *A, int32_t *entering, double *step);

// 0 when the pivot row is a valid primal infeasibility certificate (a dual
// ray along which the dual objective grows), 2 when not. sign is
// 2 leaonlow - 1; r the leaving position. sumout (may be null) receives the
// growth rate, the infeasibility the row proves.
int32_t dsimplex_checkray(int32_t m, int32_t n, const spmat *A, const dsimplex_half *slacks,
                          const dsimplex_half *cols, const int32_t *basis,
                          const dsimplex_vec *rho, const dsimplex_vec *alpha, double told,
                          int32_t sign, int32_t r, int32_t fixedon, double *sumout = nullptr);

// Compares the leaving variable's own reduced cost with the step: may
// cancel the basis exchange (basischange 0, entering none, step |d_v|);
// otherwise thetad is its reduced cost after the step.
void dsimplex_checkleaving(int32_t m, int32_t n, int32_t solsta, const double *dc,
                           const double *dx, const int32_t *basis, double told,
                           int32_t leaonlow, int32_t r, int32_t *entering, double *step,
                           double *thetad, int32_t *basischange, int32_t check);

#endif  // KOVRA_SIMPLEX_DSIMPLEXRATIO_H
