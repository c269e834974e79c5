// A feasibility start from merged columns: every group of interchangeable
// items is replaced by one representative whose bounds are the sums of the
// members' bounds, the merged problem is solved with zero costs, and the
// representative's value is split back over the members. The problem
// arrays are restored; the split point is left as a hot start from keys
// (param->hotstart 4) for the real solve.
#ifndef KOVRA_SIMPLEX_PSIMPLEXMERGE_H
#define KOVRA_SIMPLEX_PSIMPLEXMERGE_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;
struct usimplex_dupvec;

// Returns 1 when the merged solve was started (its initial basis ran), else
// 0. Out of memory sets info->resp to 1 with the problem untouched.
int32_t psimplex_dupvecfeasible(sysenv *sys, simplex_param *param, simplex_info *info,
                                int32_t numcon, int32_t numvar, const double *rowscale,
                                double objscale, double objconst, const double *colscale,
                                double *cc, double *cx, spmat *A, spmat *At, int32_t *bkc,
                                double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                                int32_t *prosta, int32_t *solsta, int32_t *skc, int32_t *skx,
                                double *xc, double *xx, double *y, double *slc, double *suc,
                                double *slx, double *sux, int32_t *basis, double *xb,
                                double *rowweights, double *colweights, lu *o,
                                const usimplex_dupvec *dupvec, void *cbhandle,
                                simplex_progressfn callback, int64_t iwsize1, int32_t *iws1,
                                int64_t iwsize2, int32_t *iws2, int64_t dwsize1, double *dws1,
                                int64_t dwsize2, double *dws2);

// The merge of one group (bk, bl, bu by index, logicals first): the
// representative (the last logical member, else the first member) takes the
// sums of the members' bounds, a missing side making that side free; the
// other variable members become fixed at zero. sumx receives the sum of the
// variable members' starting bounds. Returns the representative, INT32_MAX
// for a group without one.
int32_t psimplex_mergegroup(int32_t count, const int32_t *members, int32_t m, int32_t *bk,
                            double *bl, double *bu, double *sumx);

// The split of one group's total over its members (indices as in the group
// record; bk, bl, bu and sk by index): members before the taker go to a
// bound that leaves the rest reachable by the members after them, the taker
// (basic when the representative was basic, else superbasic) takes what is
// left within its own bounds, the members after it go to a bound. rep is
// the representative's index; tol the feasibility tolerance. val receives
// the values by index.
void psimplex_splitgroup(int32_t count, const int32_t *members, int32_t rep, double total,
                         double tol, const int32_t *bk, const double *bl, const double *bu,
                         int32_t *sk, double *val);

#endif  // KOVRA_SIMPLEX_PSIMPLEXMERGE_H
