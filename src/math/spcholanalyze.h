// Symbolic analysis of the sparse Cholesky object (spchol_analyze, declared
// with the object in math/spchol.h).
#ifndef KOVRA_MATH_SPCHOLANALYZE_H
#define KOVRA_MATH_SPCHOLANALYZE_H

#include "math/spchol.h"

#endif  // KOVRA_MATH_SPCHOLANALYZE_H
