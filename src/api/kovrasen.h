// Basis-type sensitivity analysis of a linear problem with an optimal basic
// solution: the ranges of bounds and objective coefficients over which the
// optimal basis stays optimal, and their shadow prices. The exported
// KVR_primalsensitivity and KVR_dualsensitivity are declared in kovra.h.
//
// Ranges are changes relative to the present value; an unlimited range is
// -1e30 (left) or +1e30 (right).
#ifndef KOVRA_API_KOVRASEN_H
#define KOVRA_API_KOVRASEN_H

#endif  // KOVRA_API_KOVRASEN_H
