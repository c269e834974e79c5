// The dual phase one: a dual feasible start basis from an auxiliary
// problem that differs from the real one only in its bounds. With
// artificial, every bound becomes a box or a bound at zero (solved by the
// dual simplex, or by the primal simplex with useprimal); when that ends
// dual infeasible for the real keys, or without artificial, the fixed and
// ranged entries are fixed at zero and the dual simplex solves that. The
// basis found stays, the real bounds, keys and costs are put back, the
// values are placed on the real bounds and param->hotstart becomes 1.
#ifndef KOVRA_SIMPLEX_DSIMPLEXPHASE1_H
#define KOVRA_SIMPLEX_DSIMPLEXPHASE1_H

#include <cstdint>

struct dsimplex_data;

// d's bound arrays, costs and matrices are changed during the call and
// restored before it returns. Returns the iterations of the kind (for the
// log). Memory shortage sets info->resp to 1.
int32_t dsimplex_phase1(dsimplex_data *d, int32_t artificial, int32_t useprimal);

#endif  // KOVRA_SIMPLEX_DSIMPLEXPHASE1_H
