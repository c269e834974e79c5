// Update lists and pull programs of the left-looking factorization: which
// earlier supernodes update each panel, grouped into stacked block updates,
// single updates and one list of single-column updates.
#ifndef KOVRA_MATH_SPCHOLPROG_H
#define KOVRA_MATH_SPCHOLPROG_H

#include <cstdint>

struct spchol;
struct spchol_symbolic;

// Builds sym->pullstart and sym->pull for the sorted structure of obj
// (supwidth: total width of each supernode at its first panel). 0, or 1 when
// memory is short (nothing is stored then).
int32_t spcholprog_build(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth);

#endif  // KOVRA_MATH_SPCHOLPROG_H
