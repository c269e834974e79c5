#include "simplex/bsimplex.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/simplex/bsimplex";

void bsimplex_free(bsimplex **b) {
  if (!b || !*b) return;
  sysenv *sys = (*b)->sys;
  sysenv_free(sys, kSrc, __LINE__, (*b)->basis);
  sysenv_free(sys, kSrc, __LINE__, *b);
  *b = nullptr;
}
