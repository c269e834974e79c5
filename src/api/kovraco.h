// The conic evaluation of a stored solution for tasks without quadratic
// terms: activities and reduced costs, the primal and dual objective values
// and the semidefinite violations. Only the interior solution has
// semidefinite values and ACC duals; for the others their terms are zero.
#ifndef KOVRA_API_KOVRACO_H
#define KOVRA_API_KOVRACO_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// For a defined solution (each output may be NULL): xcout = A xx + <barA_i,
// barX>; yout = y (not for the integer solution); rcout = scale c - A'y (A'y
// not for the integer solution) - the ACC rows' adjoint of doty; barwork (not
// for the integer solution) = scale barC - sum y_i barA_i - the barF adjoint
// of doty, over the total packed length.
KVRrescode_enum kovraco_activity(kvrtaskt *task, int32_t whichsol, double *xcout, void *unused,
                                 double *yout, double *rcout, double scale, double *barwork);
// c'xx + f cfix + sum <barC_j, barX_j>, f the solution's certificate factor.
KVRrescode_enum kovraco_primalobj(kvrtaskt *task, int32_t whichsol, double *pobj);
// f cfix + the bound terms slc_i blc_i (lower sides) - suc_i buc_i (upper
// sides) over constraints and variables + sum doty_a'(b_a - g_a) over ACCs.
KVRrescode_enum kovraco_dualobj(kvrtaskt *task, int32_t whichsol, double *dobj);
// Semidefinite violations of the listed (NULL: the first n) semidefinite
// variables of the interior solution: of barx with scale 1, and of bars with
// scale +1 minimizing, -1 maximizing. The other solutions write nothing.
KVRrescode_enum kovraco_barvarpviol(kvrtaskt *task, int32_t whichsol, int32_t n,
                                    const int32_t *list, double *viol);
KVRrescode_enum kovraco_barvardviol(kvrtaskt *task, int32_t whichsol, int32_t n,
                                    const int32_t *list, double *viol);

#endif  // KOVRA_API_KOVRACO_H
