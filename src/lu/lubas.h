// Basic services over a finished LU factor: the triangular order of U as an
// array.
#ifndef KOVRA_LU_LUBAS_H
#define KOVRA_LU_LUBAS_H

#include <cstdint>

struct lu;

// Rebuilds uperm from the U order list when it is stale (or when forced).
void lubas_cleanuperm(lu *o, int32_t force);

#endif  // KOVRA_LU_LUBAS_H
