// Basis identification in the LP flow: the interior solution of the primal
// standard form becomes a basic solution of that form, which is then mapped
// back to the problem. The clean step's classic simplex is run from here.
#ifndef KOVRA_OPTIMIZE_OPTBASIS_H
#define KOVRA_OPTIMIZE_OPTBASIS_H

#include <cstdint>

#include "optimize/optdat.h"
#include "optimize/optslv.h"

struct opttask;

// Runs the identification on the standard form of od (the primal form,
// with the interior point's answer in it) and keeps the basic solution in
// od. With ray 1 the answer is a dual infeasibility certificate: the
// identification runs in its primal-only mode on the recession problem
// (right-hand side and bounds zero) for a basic certificate; with ray 2 it
// is a Farkas ray, which the dual phase alone turns into a basic primal
// infeasibility certificate. *prosta and
// *solsta: the statuses found (0 when none). Returns the identification's
// result code (0 normal).
int32_t optbasis_identify(const optslv_param *param, opttask *task, odat *od, int32_t ray,
                          optslv_eventfn event, void *eventhandle, int32_t *prosta,
                          int32_t *solsta);

// The basic solution kept in od into bassol, after optdat_getsolution has put
// the problem's matrices back (od's maps are still those of the form).
void optbasis_getsolution(const opttask *task, const odat *od, int32_t prosta, int32_t solsta,
                          optsol *bassol);

#endif  // KOVRA_OPTIMIZE_OPTBASIS_H
