// Basis identification in the LP flow: the interior solution of the
// standard form (primal or dual) becomes a basic solution of that form,
// which the back-mapping then takes to the problem. The clean step's
// classic simplex is run from here.
#ifndef KOVRA_OPTIMIZE_OPTBASIS_H
#define KOVRA_OPTIMIZE_OPTBASIS_H

#include <cstdint>

#include "basic/purif.h"
#include "optimize/optdat.h"
#include "optimize/optslv.h"

struct opttask;
struct spmat;

// The basis-identification stage on the standard form of od (primal or
// dual form, with the interior point's answer in it; ipprosta its problem
// status): the event hook sees code 8 first and 27 last (stats is the
// record it receives). Returns the stage's result, 0 when a basis was
// found: its point is then in od (bisk, bix, biy), its statuses in *prosta
// and *solsta, and the standard rows whose slack stayed basic in *basrows
// (*nbasrow of them; the caller frees the array with sysenv_free).
int32_t optbasis_identify(const optslv_param *param, opttask *task, odat *od, int32_t ipprosta,
                          int32_t dualflag, optslv_bistats *stats, optslv_eventfn event,
                          void *eventhandle, int32_t *prosta, int32_t *solsta, int32_t **basrows,
                          int32_t *nbasrow);

// The worst violations of a basic point of the standard form (every row an
// equality with right-hand side b; columns at least 0, boxed up to bux
// where bkx is RA, or free): in pviol the bounds and row residuals of x,
// in dviol the signs of the reduced costs c - A'y by status key (basic and
// superbasic ones must vanish) and the duals of the rows whose artificial
// is basic. res is m doubles of scratch.
void optbasis_violations(int32_t m, int32_t n, const spmat *acol, const double *c,
                         const double *b, const int32_t *bkx, const double *bux,
                         const purif_bas *basis, const int32_t *sk, const double *x,
                         const double *y, double *res, double *pviol, double *dviol);

#endif  // KOVRA_OPTIMIZE_OPTBASIS_H
