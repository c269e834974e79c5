// Switching the simplex driver to the dual problem (dualize.h) and mapping
// the dual's solution back onto the primal arrays.
#ifndef KOVRA_SIMPLEX_DUALIZEMAP_H
#define KOVRA_SIMPLEX_DUALIZEMAP_H

#include <cstdint>

#include "simplex/dualize.h"

// Switches the driver's view to the dual: translates the statuses, the
// starting-basis mode (dual->hotstart) and the tolerances (tolx <-> tols of
// every kind), builds the dual's starting point from the primal one, and
// hands out the dual's arrays. Every out-pointer may be null. Returns 0.
int32_t dualize_getdual(sysenv *sys, dualizer *dual, simplex_info *info, simplex_param *param,
                        int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                        int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                        double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                        double **bux, double **cc, double **c, double *cfix, double **rowwork,
                        double **xc, double **xx, double **y, double **slc, double **suc,
                        double **slx, double **sux, double **roww, double **colw);

// Maps the dual's solution back onto the primal arrays (values, keys with
// exactly m basic, duals, statuses), swaps the tolerances back and hands the
// primal arrays out again. Sets dual->cleanup. Returns 0.
int32_t dualize_getprimal(sysenv *sys, dualizer *dual, simplex_param *param, simplex_info *info,
                          int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                          int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                          double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                          double **bux, double **cc, double **c, double *cfix, double **rowwork,
                          double **xc, double **xx, double **y, double **slc, double **suc,
                          double **slx, double **sux, double **roww, double **colw);

#endif  // KOVRA_SIMPLEX_DUALIZEMAP_H
