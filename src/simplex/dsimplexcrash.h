// The dual crash: from the slack basis, optionally moves the constraint
// duals to remove dual infeasibilities of the variables (crash settings
// above 40), then offers rows and columns with priorities to the shared
// crash, which brings variables into the basis in place of activities.
#ifndef KOVRA_SIMPLEX_DSIMPLEXCRASH_H
#define KOVRA_SIMPLEX_DSIMPLEXCRASH_H

#include <cstdint>

struct dsimplex_data;
struct dsimplex_bounds;

// bnd: the bounds of the pass; org: the caller's own. y, slc, slx hold the
// start duals and reduced costs (suc, sux zero) and are updated. *changed
// receives the number of basis positions holding a variable; the caller
// refactors when it is positive. Memory shortage sets info->resp to 1.
void dsimplex_crash(dsimplex_data *d, const dsimplex_bounds *bnd, const dsimplex_bounds *org,
                    int32_t *changed);

// The length limit of the columns the second selection offers.
int32_t dsimplex_crashlenlimit(int32_t m);

// The priority of a qualifying column of the second selection (bk its key,
// len its length), before the cap.
int32_t dsimplex_crashprio(int32_t bk, int32_t len, int32_t m);

#endif  // KOVRA_SIMPLEX_DSIMPLEXCRASH_H
