// The classic simplex basis object that a task keeps between optimizations
// for warm starts: the basis list of its members. For now only its record and
// teardown; the simplex code makes and factors it.
#ifndef KOVRA_SIMPLEX_BSIMPLEX_H
#define KOVRA_SIMPLEX_BSIMPLEX_H

#include <cstdint>

struct sysenv;

struct bsimplex {
  sysenv *sys;
  int32_t capacity;  // members it was made for
  int32_t size;      // current members
  int32_t *basis;    // i < m: slack of constraint i; m + j: variable j
};

// Frees the object and its arrays and sets the pointer to NULL; NULL is ignored.
void bsimplex_free(bsimplex **b);

#endif  // KOVRA_SIMPLEX_BSIMPLEX_H
