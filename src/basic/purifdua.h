// The dual side of basis identification: for now the dual check of a basis,
// which the driver's check loop runs on the identified basis.
#ifndef KOVRA_BASIC_PURIFDUA_H
#define KOVRA_BASIC_PURIFDUA_H

#include <cstdint>

#include "basic/purif.h"

struct sysenv;
struct spmat;

// Dual check of a basis with row duals y: the reduced costs w = c - A'y
// (w = -A'y on a Farkas ray, prosta 4), their violations against the
// nonbasic keys (dunum, dumax, dusum above tols), the basic residuals
// (dubmax, dubsum), |y| (dunormy), |c| over basic columns (ducbmax,
// ducbsum) and the dual objective times wobj (duobj). dwork n doubles.
void prf_duainflp(sysenv *sys, const purif_param *param, int32_t m, int32_t n, const double *c,
                  double cfix, const spmat *arow, const spmat *acol, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const purif_bas *basis, const int32_t *oskc,
                  const int32_t *oskx, const double *y, purif_info *info, int64_t rsize,
                  double *dwork);

#endif  // KOVRA_BASIC_PURIFDUA_H
