#include "math/mathext.h"

#include <cfloat>

int32_t mathext_isnan(double x) { return x != x ? 1 : 0; }

int32_t mathext_isfinite(double x) { return (x >= -DBL_MAX && x <= DBL_MAX) ? 1 : 0; }
