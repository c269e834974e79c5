// Interchangeable columns of the working problem. A column with a single
// entry is a multiple of its row's logical (column -e_i), and columns with
// proportional entries are multiples of each other. Rescaling turns them
// into exact copies (a singleton entry becomes -1, a parallel column equals
// the first column of its chain), with bounds, costs and, with a starting
// basis, the solution following; the groups of copies are then collected so
// that the primal entry can merge each into one column for a first solve.
#ifndef KOVRA_SIMPLEX_USIMPLEXDUP_H
#define KOVRA_SIMPLEX_USIMPLEXDUP_H

#include <cstdint>

#include "simplex/simplex.h"

struct sysenv;
struct spmat;
struct lu;

// Groups of interchangeable items; an index is i for the logical of row i
// and m + j for variable j.
struct usimplex_dupvec {
  int32_t total;       // members over all groups
  int32_t ngroups;
  int32_t *groupof;    // m + n: group number + 1, 0 outside every group
  int32_t *gstart;     // n: first position of each group in members
  int32_t *gend;       // n: one past its last position
  int32_t *members;    // m + n: the members, group by group
};

// Chains of parallel vectors of V (nvec vectors over nidx indices; W is the
// same matrix by the other dimension, used to put a vector whose indices are
// not increasing back in order). With keys, indices whose key is FR are not
// compared. Only chains of two or more vectors are returned: their first
// members in heads (*count of them) and next[v] the vector after v in its
// chain (nvec ends it, also for a vector in no chain). Works in the
// caller's 3 nvec ints (iwork1), nvec + 2 nidx ints (iwork2) and 2 nvec
// doubles; short buffers are fatal.
void usimplex_dupchains(sysenv *sys, int32_t nidx, int32_t nvec, spmat *V, const spmat *W,
                        const int32_t *keys, double tol, int32_t *count, int32_t *heads,
                        int32_t *next, int64_t iworksize1, int32_t *iwork1, int64_t iworksize2,
                        int32_t *iwork2, int64_t dworksize, double *dwork);

void usimplex_dupvecinit(usimplex_dupvec *dupvec);
void usimplex_dupvecfree(sysenv *sys, usimplex_dupvec *dupvec);

// Rescales the singleton columns to -1 and every chain member to its head
// (FX columns never), recording (j, factor) in scaledidx/scalefac (n each);
// with param->hotstart the solution follows and a rescaled basic variable
// invalidates the LU. At is rebuilt from A when anything changed. Returns
// the number recorded, also in *nscaled.
int32_t usimplex_scalecols(sysenv *sys, const simplex_param *param, int32_t m, int32_t n,
                           spmat *A, spmat *At, double *cx, int32_t *bkx, double *blx,
                           double *bux, int32_t *skx, double *xx, double *slx, double *sux, lu *o,
                           int32_t *nscaled, int32_t *scaledidx, double *scalefac,
                           int32_t nchains, const int32_t *heads, const int32_t *next);

// Undoes usimplex_scalecols on the data and the solution (keys, statuses,
// values and bound duals). At is rebuilt from A when anything changed.
void usimplex_unscalecols(sysenv *sys, int32_t m, int32_t n, spmat *A, spmat *At, double *cx,
                          int32_t *bkx, double *blx, double *bux, int32_t *skx, double *xx,
                          double *slx, double *sux, lu *o, int32_t nscaled,
                          const int32_t *scaledidx, const double *scalefac);

// Fills the record (when *resp is 0, nchains > 0 and dupvec is given): a
// row's logical with the singleton columns of that row, then each chain not
// yet touched with at least two non-fixed members; fixed items stay out.
// Out of memory sets *resp to 1 and leaves no groups. Returns total.
int32_t usimplex_dupvecgroups(sysenv *sys, int32_t *resp, usimplex_dupvec *dupvec, int32_t m,
                              int32_t n, const spmat *A, const spmat *At, const int32_t *bkc,
                              const int32_t *bkx, int32_t nchains, const int32_t *heads,
                              const int32_t *next);

#endif  // KOVRA_SIMPLEX_USIMPLEXDUP_H
