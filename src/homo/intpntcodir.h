// Conic interior point: the search direction. The scaled right-hand side of
// the Newton system from the current residuals (intpntco_scaledrhs), the
// direction with centering and second-order correction (intpntco_searchdir),
// its step coefficients (intpntco_dircoefs) and the longest primal and dual
// steps that keep every cone interior (intpntco_maxstep).
//
// Directions are in the scaled space of the iterate. The cone parts of the
// scalar vectors (dx from position ks, conedstep, conedual) hold rotated
// cones with their head pair turned, as conelambda does. Scratch vectors
// are carved from the caller's slice buffer at *slicepos, which is restored
// on return.
#ifndef KOVRA_HOMO_INTPNTCODIR_H
#define KOVRA_HOMO_INTPNTCODIR_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

// The six blocks of the right-hand side for the residual factor alpha:
// r1 (numcon) = alpha (tau b - A x), r2 (bound entries) = -alpha (B'x + xs -
// tau bz), r3 (numfxli) = -alpha (x at fxidx - tau bfx), r4 (numvar +
// sdpvarlen) the dual residual, scaled on the cones and semidefinite blocks
// and plus their scaled points, r5 (bound entries) = -alpha (z + zs), *r6 =
// alpha (by - cx - kappa). Returns cx - by.
double intpntco_scaledrhs(intpntco_work *work, const intpntco_scaling *scaling, double *r1,
                          double *r2, double *r3, double *r4, double alpha, double *r5, double *r6,
                          int64_t *slicepos, double *slicebuf);

// One search direction with centering target gamma mu, in place. On entry
// dx (its cone part), dxbar, dz and *dtau hold the second-order term (read
// only when secondorder is set; centering clear uses gamma = 0). On return:
// the steps dx (numvar), dxbar, dz (the scaled bound-slack step), dfx, dy and
// *dtau; the scaled dual steps conedstep (numvar - ks), sdpdstep, bnddstep
// and *dkappa; the bound-dual step bndrowstep; with exponential or power
// cones, the unscaled dual step conedual of the cone members; and with
// semidefinite blocks their unscaled dual step sdpdual (packed), both from
// the dual rows, so that a step along them moves the dual residual by the
// direction's share exactly, free of the scaling's rounding. correctoronly
// selects the corrector mode (no residual part). Needs taucol of the current
// scaling. sdpdual is written last and serves the Newton solve as scratch
// before: it must not hold any input. 0, or the status of the Newton solve.
int32_t intpntco_searchdir(double gamma, intpntco_work *work, intpntco_scaling *scaling, double *dx,
                           double *dxbar, double *conedstep, double *conedual, double *sdpdstep,
                           double *sdpdual, double *dz, double *dy, double *bndrowstep, double *dfx,
                           double *bnddstep, double *dtau, double *dkappa, uint8_t refine,
                           uint8_t centering, uint8_t secondorder, uint8_t correctoronly,
                           int64_t *slicepos, double *slicebuf);

// The gap change along the direction (*gap), dx'ds over all blocks (*dxds),
// and per quadratic or rotated cone k: lxs = l'(dx + ds), xs = dx'ds and the
// J-products a = 2<l, dx>, b = 2<l, ds>, c = <dx, dx>, d = <ds, ds>; per
// semidefinite block k: e = sum of l_i (dX_ii + dS_ii), f = <dX, dS>.
void intpntco_dircoefs(const intpntco_work *work, const intpntco_scaling *scaling, const double *dx,
                       const double *dxbar, const double *dz, const double *conedstep,
                       const double *sdpdstep, const double *bnddstep, double dtau, double dkappa,
                       double *gap, double *dxds, double *lxs, double *xs, double *a, double *b,
                       double *c, double *d, double *e, double *f);

// The longest primal and dual steps, at most 1, that keep every bound entry,
// the tau-kappa pair and every cone interior. A semidefinite block's step
// below provefrom may rest on its estimate alone (see intpntco_sdpmaxstep;
// 0: every step proven). 0; or, when a dense kernel of the semidefinite
// blocks failed, 1 (out of space) or 23, with both steps 0.
int32_t intpntco_maxstep(intpntco_work *work, const intpntco_scaling *scaling, const double *dx,
                         const double *dxbar, const double *dz, const double *conedstep,
                         const double *conedual, const double *sdpdstep, const double *bnddstep,
                         double dtau, double dkappa, const double *a, const double *b,
                         const double *c, const double *d, double provefrom, double *alphap,
                         double *alphad, int64_t *slicepos, double *slicebuf);

// Loop body over 2 numsdpblock items: the primal (i < numsdpblock) or dual
// side of one block, with the block's Lanczos area of the work record.
struct intpntco_steprec {
  intpntco_work *work;
  const intpntco_scaling *scaling;
  const double *dirs[2];  // dxbar and sdpdstep (packed), read only
  double *full;        // two full-storage areas
  double *out;         // 2 numsdpblock results
  double provefrom;    // steps from here on are proven
};
void intpntco_parbody_solve(int32_t i, void *user);
// The largest step of one block of order n with packed direction D and
// eigenvalues lambda of the scaled point: 1, or -1/l for the smallest
// eigenvalue l < 0 of diag(lambda)^-1/2 D diag(lambda)^-1/2. On large blocks
// l may be a proven lower bound up to a relative 1e-7 below it (the step is
// then that much short of the boundary, never past it). A step below
// provefrom (0: none) is the estimate's, unproven: the same bits as the
// proven one whenever the proof holds, which a step that steers the
// centering alone does not need. full holds n^2 doubles of workspace,
// lanczos intpntco_lanczosworksize(n) (null: a buffer from the pool for the
// call). Failures go to the status word.
void intpntco_sdpmaxstep(intpntco_work *work, const double *D, const double *lambda, double *out,
                         double *full, double *lanczos, int32_t n, double provefrom,
                         int32_t *status);
// Doubles of the Lanczos workspace of a block of order n in
// intpntco_sdpmaxstep: 0 below the order from which the estimate runs.
int64_t intpntco_lanczosworksize(int32_t n);

#endif  // KOVRA_HOMO_INTPNTCODIR_H
