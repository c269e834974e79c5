// Variable types: continuous or integer, one per variable, with the count of
// integer variables. An absent type array (variable capacity 0) reads as all
// continuous. The exported setters and getters are declared in kovra.h.
#ifndef KOVRA_API_KOVRAVARTYPE_H
#define KOVRA_API_KOVRAVARTYPE_H

#include <cstdint>

struct kvrtaskt;

// The stored type of variable j (no range check); 0 without a type array.
int32_t kovradat_getvartype(const kvrtaskt *task, int32_t j);

#endif  // KOVRA_API_KOVRAVARTYPE_H
