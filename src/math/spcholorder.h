// The ordering step of the sparse Cholesky object (spchol_order, declared
// with the object in math/spchol.h).
#ifndef KOVRA_MATH_SPCHOLORDER_H
#define KOVRA_MATH_SPCHOLORDER_H

#include "math/spchol.h"

#endif  // KOVRA_MATH_SPCHOLORDER_H
