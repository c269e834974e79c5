// The decisions of the classic simplex driver that shape a run: the repair
// and measurement of a given starting point, which parts of it the presolve
// carries, whether the problem is compressed or replaced by its dual, and
// which simplex variant runs first. All rules read the working problem of
// simplex.h with the kind-0 tolerances tolx[0] and tols[0].
#ifndef KOVRA_SIMPLEX_SIMPLEXCHOICE_H
#define KOVRA_SIMPLEX_SIMPLEXCHOICE_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct bsimplex;

// Infeasibility measures of a starting point: counts, sums and largest
// violations of the primal bounds and of the dual signs, basic entries
// with a nonzero reduced cost, superbasic entries off zero, and the row
// residuals of A xx - xc.
struct simplex_startmeasure {
  int32_t pcount, dcount, nbasicd, nsuperbasic;
  double psum, pmax, dsum, dmax, rsum, rmax;
};

// The starting point's keys repaired against the bound keys (unless
// optimizer is 3, and for hotstart 5 only with hotstartsk), values moved
// onto the bounds their keys name, y := slc - suc - cc, the reduced costs
// split into the bound duals, and every measure taken. resid holds m
// doubles. Sets param->nonsingular to 1.
void simplex_analysestart(sysenv *sys, simplex_param *param, int32_t m, int32_t n,
                          const double *cc, const double *c, const spmat *A, const int32_t *bkc,
                          const double *blc, const double *buc, const int32_t *bkx,
                          const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                          double *xc, double *xx, double *y, double *slc, double *suc,
                          double *slx, double *sux, double *resid, simplex_startmeasure *out);

// Which parts of the starting point the presolve carries: flags[0] update
// primal, [1] update dual, [2] keep primal, [3] keep dual. presolveon says
// the presolve runs; info->presolved is set then.
void simplex_warmflags(const simplex_param *param, simplex_info *info, int32_t solsta,
                       int32_t presolveon, const simplex_startmeasure *ms, int32_t flags[4]);

// Whether to compress, and with which flags. May clear or set
// param->compress (the hot-start threshold rule). 1 to compress.
int32_t simplex_compressrule(simplex_param *param, int32_t presolveon, int32_t m, int32_t n,
                             const spmat *A, const int32_t *bkc, const int32_t *skc,
                             const int32_t *bkx, const int32_t *skx, int32_t *allfixed,
                             int32_t *dropfree);

// First step of the dualization rule: 0 keep the primal form, 1 dualize,
// 2 the size analysis decides (simplex_dualizeverdict). *opt receives the
// optimizer the dual form would run (1 and 2 exchanged by switchoptimizer).
int32_t simplex_dualizeprecheck(const simplex_param *param, int32_t m, int32_t n, int32_t *opt);
// The size analysis: md rows and nd columns of the dual, nfix fixed
// variables; updates info->dualchoice. 1 to dualize.
int32_t simplex_dualizeverdict(const simplex_param *param, simplex_info *info, int32_t opt,
                               int32_t m, int32_t n, int32_t md, int32_t nd, int32_t nfix);

// The choice of the variant when param->optimizer is 0: makes the
// starting basis usable (rebuilds and factors the basis object's list from
// the keys, repairs it, recomputes values and duals, hotstart 4..6 -> 1),
// measures it and sets param->optimizer to 1 (primal) or 2 (dual). xb and
// resid hold m doubles; the work buffers simplex_worksize's sizes.
void simplex_chooseoptimizer(sysenv *sys, simplex_param *param, simplex_info *info, int32_t m,
                             int32_t n, const double *cc, const double *c, const spmat *A,
                             const int32_t *bkc, const double *blc, const double *buc,
                             const int32_t *bkx, const double *blx, const double *bux,
                             int32_t *skc, int32_t *skx, double *xc, double *xx, double *y,
                             double *slc, double *suc, double *slx, double *sux, bsimplex *bo,
                             double *xb, double *resid, int64_t iwsize, int32_t *iw,
                             int64_t dwsize, double *dw);

// The choice itself from the measures (hasbasis: a starting basis exists).
int32_t simplex_pickvariant(int32_t hasbasis, int32_t m, int32_t n,
                            const simplex_startmeasure *ms);

#endif  // KOVRA_SIMPLEX_SIMPLEXCHOICE_H
