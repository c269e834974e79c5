// Solves with the basis of the task's basic solution: the task's handle to
// the classic simplex's basis object and the exported KVR_initbasissolve,
// KVR_solvewithbasis and KVR_basiscond (declared in kovra.h).
//
// Basis position k holds b[k]: i < numcon is the slack of constraint i
// (column -e_i of B), numcon + j is variable j (column j of A). The factor
// is not tied to later changes of the problem; only a change of numcon is
// detected by the solves.
#ifndef KOVRA_API_KOVRABAS_H
#define KOVRA_API_KOVRABAS_H

#include <kovra.h>

struct kvrtaskt;

// Makes sure the task holds a basis object sized for its constraint
// capacity, with the classic simplex's defaults and fresh LU tolerances.
// An object is kept only with KVR_IPAR_SIM_HOTSTART_LU on and room for
// maxnumcon rows. 0, or KVR_RES_ERR_SPACE (reported).
KVRrescode_enum kovrabas_ensurebasis(kvrtaskt *task);

#endif  // KOVRA_API_KOVRABAS_H
