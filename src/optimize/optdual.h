// The LP flow's dual standard form: the choice between solving the problem
// or its dual, the dual's set-up (column singletons folded into bounds on the
// row duals, a dual infeasibility they prove written as a certificate), the
// build of the dual standard form into the record, and the mapping of its
// interior solution back to the problem.
//
// The dual form has one row per variable that keeps a dual constraint and
// one column per row dual y_i that is not fixed (a ranged row gives two, the
// second the negated first), then one bound-slack column per finite bound of
// those variables (+1.0 for the lower, -1.0 for the upper). The row duals
// carry the objective terms of the row activities: y_i + cc_i is the dual of
// the row.
#ifndef KOVRA_OPTIMIZE_OPTDUAL_H
#define KOVRA_OPTIMIZE_OPTDUAL_H

#include <cstdint>

struct odat;
struct optsol;
struct opttask;
struct optslv_param;

// Decides the form and, when the dual is chosen, builds it into od (isdual
// = 1); a dual infeasibility found on the way is written into sol and
// bassol (bassol may be NULL) and nothing is built. 0, or 1 when memory ran
// out (od then holds no dual form). od's four maps must be allocated.
int32_t optdual_dualize(const optslv_param *param, opttask *task, optsol *sol, optsol *bassol,
                        odat *od);
// Maps the interior solution of the dual form into sol; 0.
int32_t optdual_getsolution(const opttask *task, odat *od, optsol *sol);
// Maps basis identification's basic solution of the dual form into bas
// (basrows: the nbasrow standard rows whose slack stayed basic): 0, or 23
// when a boxed variable has both its bound slacks basic (bas is then only
// partly mapped).
int32_t optdual_getbasic(const opttask *task, odat *od, optsol *bas, int32_t nbasrow,
                         const int32_t *basrows);

// The fill estimate of the choice on its own (exposed for tests): 1 when the
// dual is preferred. R and V are the estimated sizes of the dual's and the
// primal's normal matrix, dr and dv the dense rows and variables removed.
int32_t optdual_prefersdual(int64_t r, int64_t v, int32_t dr, int32_t dv);

#endif  // KOVRA_OPTIMIZE_OPTDUAL_H
