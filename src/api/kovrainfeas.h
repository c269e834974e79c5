// Explaining an infeasibility certificate: the report of the constraints,
// affine conic constraints and bounds a certificate uses, and the smaller
// infeasible problem made of just those. The exported calls
// (KVR_infeasibilityreport, KVR_getinfeasiblesubproblem) are declared in
// kovra.h.
#ifndef KOVRA_API_KOVRAINFEAS_H
#define KOVRA_API_KOVRAINFEAS_H

#include <kovra.h>

// A dual value d takes part in a certificate when d times this sign
// (1 minimizing, -1 maximizing) exceeds the threshold of the caller.
double kovrainfeas_sign(kvrtask_t task);

#endif  // KOVRA_API_KOVRAINFEAS_H
