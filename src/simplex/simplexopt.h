// The one entry of the classic simplex: a linear problem in the working
// form of simplex.h goes through optional presolve (or the light
// treatment of ranged bounds), compression, dualization and scaling; the
// starting basis is verified and the variant chosen; the primal or dual
// simplex runs with its clean-up runs; then every transformation is undone
// in reverse order, so that the caller's arrays hold the problem as given
// and an optimal basic solution or a certificate.
#ifndef KOVRA_SIMPLEX_SIMPLEXOPT_H
#define KOVRA_SIMPLEX_SIMPLEXOPT_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct spmat;
struct bsimplex;

// The problem: objective constant, costs of the constraint activities and
// of the variables, bound keys and bounds.
struct simplex_problem {
  double cfix;
  double *cc, *c;
  int32_t *bkc;
  double *blc, *buc;
  int32_t *bkx;
  double *blx, *bux;
};

// The solution: status keys, activities and values, duals and bound duals.
// Inputs when param->hotstart names a starting basis, outputs always.
struct simplex_solution {
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
};

// Solves the problem. Outcome in info->resp (SIMPLEX_ codes), *prosta,
// *solsta, the solution and the basis object (*basisobj, which receives
// the final basis list and, with a usable result, its factor; a null
// object is made and freed inside). roww and colw are pricing weights of
// m and n entries. At (may be null) is the row-wise copy of A. The four
// caller buffers are used when they hold simplex_worksize's sizes, else
// the driver allocates its own; caller buffers are never freed.
// param->hotstart is restored on return; A is only read (the paths that
// change the matrix work on a copy), At and the problem arrays hold their
// entry values again, also after a failure.
void simplex_optimize(sysenv *sys, bufenv *buf, bufenv *buf2, mathenv *menv, simplex_param *param,
                      simplex_info *info, int32_t numcon, int32_t numvar, simplex_problem *prob,
                      spmat *A, spmat *At, int32_t *prosta, int32_t *solsta, simplex_solution *sol,
                      bsimplex **basisobj, double *roww, double *colw, void *cbhandle,
                      simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                      int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                      int64_t dwsize2, double *dws2);

#endif  // KOVRA_SIMPLEX_SIMPLEXOPT_H
