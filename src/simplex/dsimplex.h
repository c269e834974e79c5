// The dual simplex: its shared conventions and working structures.
//
// Index space as in simplex.h: k < m is the logical (slack) of constraint k,
// whose column is -e_k; m + j is variable j; m + n means none. The dual
// simplex runs in kind info->curkind (1 on a dualized problem, else 2).
//
// Iteration vectors (all dsimplex_vec): rho, row r of B^-1 over the m
// constraints (negated when the leaving variable leaves through its lower
// bound); the pivot row alpha over the n variables (alpha_j = rho a_j; the
// entry of logical i is -rho_i); the pivot column over the m basis
// positions. The dual state is 0 while the basis is dual infeasible (the
// primal values then belong to the auxiliary problem with zero bounds) and
// 3 once it is dual feasible.
//
// Pricing codes: 1 partial, 2 largest infeasibility, 3 approximate steepest
// edge, 4 steepest edge (one extra solve per iteration), 12 the alternative
// loop with steepest-edge weights. Weights wc (logicals) and wx (variables)
// are kept per variable, so they move with it through basis changes.
#ifndef KOVRA_SIMPLEX_DSIMPLEX_H
#define KOVRA_SIMPLEX_DSIMPLEX_H

#include <cstdint>

#include "simplex/simplex.h"

// A sparse work vector: val over the whole dimension (0.0 off the list),
// idx the listed positions, mark 1 exactly on them; nnz = dimension means
// dense (values valid everywhere, list and marks not kept).
struct dsimplex_vec {
  int32_t nnz;
  int32_t *idx;
  int32_t *mark;
  double *val;
};

// The leaving-row candidates of the list pricing, by basis position. The
// updates add members and set values; only the pricing removes members.
struct dsimplex_candset {
  int32_t count;
  int32_t *list;
  int32_t *mark;
  double *val;
};

// Scratch of the sparse LU solves: iw at least 4m ints (the last m of them
// a marker, zero between calls), dw at least 2m doubles, zero between calls.
struct dsimplex_luwork {
  int64_t liw;
  int32_t *iw;
  int64_t ldw;
  double *dw;
};

// Both run once per entry of the updates and the pricing: inline.

// Appends position i to the set when it is no member yet, and gives it the
// value v.
inline void dsimplex_candput(dsimplex_candset *cs, int32_t i, double v) {
  if (!cs->mark[i]) {
    cs->mark[i] = 1;
    cs->list[cs->count++] = i;
  }
  cs->val[i] = v;
}

// Amount by which x lies outside the bounds its key gives (below the lower
// side first), 0 when within tol; with zerobounds every finite bound is 0.
inline double dsimplex_infeas(int32_t bk, double l, double u, double x, double tol,
                              bool zerobounds) {
  if (zerobounds) l = u = 0.0;
  if (simplex_haslower(bk) && l - x > tol) return l - x;
  if (simplex_hasupper(bk) && x - u > tol) return x - u;
  return 0.0;
}

#endif  // KOVRA_SIMPLEX_DSIMPLEX_H
