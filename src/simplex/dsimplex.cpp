// The dual simplex's shared helpers.
#include "simplex/dsimplex.h"

#include "simplex/simplex.h"

void dsimplex_candput(dsimplex_candset *cs, int32_t i, double v) {
  if (!cs->mark[i]) {
    cs->mark[i] = 1;
    cs->list[cs->count++] = i;
  }
  cs->val[i] = v;
}

double dsimplex_infeas(int32_t bk, double l, double u, double x, double tol, bool zerobounds) {
  if (zerobounds) l = u = 0.0;
  if (simplex_haslower(bk) && l - x > tol) return l - x;
  if (simplex_hasupper(bk) && x - u > tol) return x - u;
  return 0.0;
}
