// Column elimination for a feasibility start: every variable that can absorb
// all of its rows (moving it one way only ever helps each of them) is fixed
// at the bound it would leave from and its rows made free, and the objective
// is zeroed; after a feasible point of that problem is found, the variables,
// rows and costs are put back and each removed variable moves just far
// enough to satisfy its rows, which gives a primal feasible point.
#ifndef KOVRA_SIMPLEX_USIMPLEXELIM_H
#define KOVRA_SIMPLEX_USIMPLEXELIM_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;

// Returns the number of variables removed. elimlist gets j+1 when
// increasing variable j helps all its rows and -(j+1) when decreasing it
// does (so variable 0 keeps its direction); elimlo and elimup its bounds.
// savedbkc and savedbkx always receive the keys; savedcc and savedcx the
// costs only when something was removed. elimlist, elimlo, elimup need n
// entries; the integer supply m, the double supply 3m (fatal when short).
int32_t usimplex_elimcols(sysenv *sys, int32_t m, int32_t n, const spmat *A, int32_t *bkc,
                          double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                          double *cc, double *cx, int32_t *elimlist, double *elimlo,
                          double *elimup, double *savedcc, double *savedcx, int32_t *savedbkc,
                          int32_t *savedbkx, int64_t isupply, int64_t dsupply);

// Undoes usimplex_elimcols for its count, from the basic values xb, and sets
// param->hotstart to 4 (a primal feasible start). The removed variables
// become superbasic. The work supply must hold 2m entries.
void usimplex_restorecols(sysenv *sys, simplex_param *param, int32_t m, int32_t n,
                          const spmat *A, int32_t *bkc, const double *blc, const double *buc,
                          int32_t *bkx, double *blx, double *bux, double *cc, double *cx,
                          int32_t *skx, double *xc, double *xx, int32_t count,
                          const int32_t *elimlist, const double *elimlo, const double *elimup,
                          const double *savedcc, const double *savedcx, const int32_t *savedbkc,
                          const int32_t *savedbkx, const int32_t *basis, const double *xb,
                          int64_t supply);

#endif  // KOVRA_SIMPLEX_USIMPLEXELIM_H
