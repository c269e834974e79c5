// Rescaling of groups of rows and columns (kind 41): row r is multiplied by
// rho_r and column j by sigma_j, so that x_j = sigma_j x'_j; the undo maps
// the solution of the scaled problem back.
#ifndef KOVRA_PRSLV_PRLOGSCALE_H
#define KOVRA_PRSLV_PRLOGSCALE_H

#include <cstdint>

#include "prslv/postsolv.h"
#include "prslv/prslv.h"

// Records the group and applies it to the bounds, costs and activity
// bounds (the matrix entries are the caller's to scale). Refused (refused
// = 1, nothing changed) when a kept solution is updated, a listed row has
// a cost or a listed variable is in an ACC.
int32_t prlog_scalevars(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, prslv_work *work, int32_t ncon, const int32_t *cons,
                        const double *rho, int32_t nvar, const int32_t *vars, const double *sigma,
                        int32_t *refused);

// Undo of kind 41 (both postsolves): x = sigma x' with its bound duals
// divided by sigma; row activities divided, row duals and their bound duals
// multiplied by rho; statuses kept.
int32_t postsolv_scalevars(postsolv_frame *frame, int32_t rtype, const int32_t *ints,
                           const double *dbls);

#endif  // KOVRA_PRSLV_PRLOGSCALE_H
