// The iteration loop of the classic primal simplex: from a factored
// starting basis, phase 1 (the sum of the basic infeasibilities, or one
// target infeasibility at a time) and phase 2 (the objective) until the
// basis is optimal, shows primal infeasibility (the phase-1 duals are the
// certificate) or an unbounded ray, or a limit, a stop or a numerical
// failure ends the run. The loop carries its own defences: bound
// perturbation against degeneracy and its removal, accuracy checks with
// refactorization and repair, temporary fixing of troublesome variables,
// setback counting, pricing weights and method switching.
//
// The phase is the solution-status word: 0 phase 1, 2 phase 2; the loop
// leaves 1 optimal, 5 primal infeasible, 6 unbounded (the ray in xc, xx),
// 3 dual feasible only (the perturbed optimum violates the true bounds), or
// 0/2 after an early stop; prosta follows. Bounds, values and At (rebuilt as
// the transpose of A) are restored on every exit.
#ifndef KOVRA_SIMPLEX_PSIMPLEX_H
#define KOVRA_SIMPLEX_PSIMPLEX_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// dupvec (a usimplex_dupvec or null) switches phase 2 to the grouped ratio
// test; the result is the number of group breakpoints passed (also added to
// info->longsteps). The group members must be exact copies (rescaled
// columns). farkas, when
// given, receives the phase-1 duals when the run ends with solsta 0 or 5,
// zeros otherwise. The four buffers must hold psimplex_worksize's sizes.
int32_t psimplex_iterate(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t numcon, int32_t numvar, const double *rowscale, double objscale,
                         double objconst, const double *colscale, const double *cc,
                         const double *cx, const spmat *A, spmat *At, const int32_t *bkc,
                         double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                         int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                         double *xc, double *xx, double *y, double *farkas, double *slc,
                         double *suc, double *slx, double *sux, int32_t *basis, double *xb,
                         int32_t targetidx, int32_t targetpos, double *rowweights,
                         double *colweights, lu *o, const void *dupvec, void *cbhandle,
                         simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                         int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                         int64_t dwsize2, double *dws2);

// The pricing method and the switching mode (10: automatic switching) a
// run starts with, from the selection setting, the kind of start, the share
// of the restricted set (restrictsel, percent), the problem's shape
// (nonfixed variables and rows; the longest nonfixed column) and the number
// of interchangeable-column members. *wideproblem becomes 2 for very wide
// problems and is left alone otherwise.
void psimplex_choosemethod(int32_t selection, bool hot, int32_t restrictsel, int32_t maxiter,
                           int32_t m, int32_t n, int32_t nfixed, int32_t longest,
                           int32_t dupmembers, int32_t *method, int32_t *mode,
                           int32_t *wideproblem);

#endif  // KOVRA_SIMPLEX_PSIMPLEX_H
