// The start of a dual simplex pass: the basis list, status keys that agree
// with the bound keys and nonbasic values on their bounds, by hot-start
// mode; the test whether given multipliers make a dual-feasible start; the
// move of superbasic entries to a bound; and the workspace sizes.
//
// Modes (param->hotstart; a factored LU always takes mode 1): 0 slack basis,
// 1 the status keys with the given basis list, 4..6 a basis rebuilt from
// the status keys, 8 and 9 the state of the previous pass. Status keys
// handed over from outside may be anything: a key outside 0..5 is read as
// unknown and repaired, and in mode 1 keys whose basic count is not m
// rebuild the list as modes 4..6 do.
#ifndef KOVRA_SIMPLEX_DSIMPLEXSTART_H
#define KOVRA_SIMPLEX_DSIMPLEXSTART_H

#include <cstdint>

#include "simplex/dsimplexupd.h"

struct sysenv;
struct lu;
struct simplex_param;
struct simplex_info;

// Builds and checks the start basis of kind info->curkind. bnd are the
// bounds the pass works on, org the caller's own (read by the slack basis
// for ranged variables). Sets info->initbasnum of the kind. The LU is
// invalidated in modes 0 and 4..6. Failures of the check are internal
// errors (fatal).
void dsimplex_startbasis(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                         int32_t n, const dsimplex_bounds *bnd, const dsimplex_bounds *org,
                         int32_t *skc, int32_t *skx, double *xc, double *xx, double *slc,
                         double *suc, double *slx, double *sux, int32_t *basis, lu *o);

// Whether the given multipliers (slc - suc, slx - sux) are a dual-feasible
// start within param->tols: sign by status and bound key, and at most
// min(0.005 m, 5000) superbasic entries with a nonzero reduced cost. y is
// set to slc - suc - cc on the way (over the constraints scanned).
bool dsimplex_dualstartok(const simplex_param *param, const simplex_info *info, int32_t m,
                          int32_t n, const dsimplex_bounds *bnd, const int32_t *skc,
                          const int32_t *skx, const double *cc, const double *slc,
                          const double *suc, const double *slx, const double *sux, double *y);

// Moves every superbasic entry to a bound by its bound key and reduced
// cost (slc, slx); free ones go to 0 and stay superbasic.
void dsimplex_sbfix(const simplex_param *param, const simplex_info *info, int32_t m, int32_t n,
                    const dsimplex_bounds *bnd, int32_t *skc, int32_t *skx, double *xc,
                    double *xx, const double *slc, const double *slx);

// The four workspaces of a dual simplex run on m constraints and n
// variables: ints, second ints, doubles, second doubles.
void dsimplex_worksize(int32_t m, int32_t n, int64_t *iwsz, int64_t *iwsz2, int64_t *rwsz,
                       int64_t *rwsz2);

#endif  // KOVRA_SIMPLEX_DSIMPLEXSTART_H
