// Cost perturbation of the dual simplex against dual degeneracy: nonbasic
// costs are shifted by small random amounts, each in the direction that
// makes the reduced cost more dual feasible. The level (0 none .. 3) is
// chosen when the loop starts; the initial perturbation moves every
// nonbasic cost once; a degeneracy test after the pivots asks for smaller
// perturbations on request; removals (restoring the saved costs) and the
// re-enabling after them are tracked in dsimplex_perturbstate. Working costs
// that differ from the saved ones are flagged in info->costshifted.
#ifndef KOVRA_SIMPLEX_DSIMPLEXPERT_H
#define KOVRA_SIMPLEX_DSIMPLEXPERT_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

struct dsimplex_perturbstate {
  int32_t level;       // 0 .. 3
  int32_t request;     // 0 .. 3, carried out early in the next pass
  int32_t period;      // iterations between degeneracy tests
  int32_t deg0;        // degenerate iterations at the previous test
  int32_t removalpending;
  int32_t lastremoval;  // iteration of the last recorded removal, -1: none
  int32_t nremovals;
  int32_t latemark;
};

// The state of a new loop: level 0, period 500, no removal.
void dsimplex_perturbreset(dsimplex_perturbstate *ps);

// The level when the loop starts; clears info->perturbok for level 0.
int32_t dsimplex_perturblevel(const simplex_param *param, simplex_info *info);

// The initial perturbation of all nonbasic costs cc (m) and cx (n) from
// their statistics; orgbkx/orgbux are the caller's own column bounds,
// colscale may be null. May rewrite param->degen from 1 to 2. Sets
// info->costshifted; the caller recomputes y and the reduced costs
// (dsimplex_recomputeduals, no restore). Returns the base amount (0 when
// the work arrays could not be had and nothing moved).
double dsimplex_perturbinit(sysenv *sys, simplex_param *param, simplex_info *info, int32_t m,
                            int32_t n, const double *colscale, double objscale, const spmat *A,
                            const int32_t *bkc, const double *blc, const double *buc,
                            const int32_t *bkx, const double *blx, const double *bux,
                            const int32_t *orgbkx, const double *orgbux, const int32_t *skc,
                            const int32_t *skx, double *cc, double *cx);

// The perturbation on request q (1..3): nonbasic costs still within 1e-4 of
// their saved values move by small amounts, their reduced costs (slc, slx)
// with them; y and the basic variables are untouched. Returns the change of
// the objective cc'xc + cx'xx at the nonbasic values xc, xx.
double dsimplex_perturbrequest(sysenv *sys, const simplex_param *param, simplex_info *info,
                               int32_t solsta, int32_t q, int32_t m, int32_t n, const spmat *A,
                               const double *bux, const int32_t *skc, const int32_t *skx,
                               const double *savedc, const double *savedx, const double *xc,
                               const double *xx, double *cc, double *cx, double *slc,
                               double *slx);

// The degeneracy test after a pivot (the caller checks that no removal is
// pending and that the pass does not follow an optimality verification):
// at every multiple of the period, a request by the share of degenerate
// iterations since the previous test.
void dsimplex_degentest(dsimplex_perturbstate *ps, simplex_info *info);

// At the start of a pass: the level comes back 1001 iterations after a
// recorded removal (2, or 3 after two or three removals; from four on 2,
// with info->inphase1 set).
void dsimplex_perturbreenable(dsimplex_perturbstate *ps, simplex_info *info);

// Records a removal at the current iteration: level 0.
void dsimplex_perturbremoved(dsimplex_perturbstate *ps, const simplex_info *info);

#endif  // KOVRA_SIMPLEX_DSIMPLEXPERT_H
