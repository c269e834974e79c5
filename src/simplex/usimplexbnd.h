// Implied bounds for the simplex: before a loop, activity-based bound
// propagation over the rows derives tighter working bounds (more boxed
// variables for the bound-flipping ratio tests), keeps those that tighten
// the user's bounds by a clear margin and widens them by a small random
// amount to break ties between degenerate vertices. After the loop the
// created bounds are removed again, the duals they carried move into the
// rows, and the status keys are re-derived against the user's bounds.
//
// Rows are sum_j a_ij x_j - s_i = 0 over the structurals x (working bounds
// wblx, wbux) and the slack s_i (wblc, wbuc); values of magnitude 1e10 or
// more count as infinite. The user bounds (bkc, blc, buc, bkx, blx, bux) are
// never written.
//
// Bookkeeping that links the two calls (each may be null): the change list
// chglist (room for 2(m+n) - 1 entries, count numchg) gets +(i+1) for a row
// whose visit only created bounds and -(i+1) for one that also tightened an
// existing bound; the row change at list position p (1-based) has sequence
// number p, and a created bound gets that number in its stamp (stamplc,
// stampuc, stamplx, stampux; zeroed by the caller, only written here).
#ifndef KOVRA_SIMPLEX_USIMPLEXBND_H
#define KOVRA_SIMPLEX_USIMPLEXBND_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

// With tighten 0 only numchg is cleared (ok keeps its value). Otherwise ok is
// 1 on success and 0 when propagation proved the working bounds infeasible
// (then numchg is 0 and the working bounds are partly tightened). At (row-wise)
// is rebuilt from A first; it must be given when tighten is set. perturb
// switches the random widening on (info->randstate). At most 10 passes, 2 with
// param->hotstart. The solution slots are not read; reserved1/2 neither.
void usimplex_prepbounds(sysenv *sys, const simplex_param *param, simplex_info *info,
                         int32_t tighten, int32_t perturb, int32_t *ok, int32_t m, int32_t n,
                         const void *reserved1, const void *reserved2, spmat *A, spmat *At,
                         const int32_t *bkc, const double *blc, const double *buc,
                         const int32_t *bkx, const double *blx, const double *bux,
                         int32_t *wbkc, double *wblc, double *wbuc, int32_t *wbkx, double *wblx,
                         double *wbux, int32_t prosta, int32_t solsta, int32_t *skc,
                         int32_t *skx, double *xc, double *xx, double *y, double *slc,
                         double *suc, double *slx, double *sux, int32_t *stamplc,
                         int32_t *stampuc, int32_t *stamplx, int32_t *stampux, int32_t *numchg,
                         int32_t *chglist);

// Nothing when active is 0. result: 0 the statuses agree with the user
// bounds, 1 a clean-up optimization is needed, -1 solution status 5 (primal
// certificate) with two or more basic variables carrying a nonzero dual.
// The dual repair is skipped for solution status 6. basis: m entries in the
// simplex index space.
void usimplex_unprepbounds(sysenv *sys, const simplex_param *param, simplex_info *info,
                           int32_t active, int32_t *result, int32_t m, int32_t n,
                           const int32_t *basis, const void *reserved1, const void *reserved2,
                           spmat *A, spmat *At, const int32_t *bkc, const double *blc,
                           const double *buc, const int32_t *bkx, const double *blx,
                           const double *bux, int32_t *wbkc, double *wblc, double *wbuc,
                           int32_t *wbkx, double *wblx, double *wbux, int32_t prosta,
                           int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                           double *y, double *slc, double *suc, double *slx, double *sux,
                           const int32_t *stamplc, const int32_t *stampuc,
                           const int32_t *stamplx, const int32_t *stampux,
                           const int32_t *numchg, const int32_t *chglist);

#endif  // KOVRA_SIMPLEX_USIMPLEXBND_H
