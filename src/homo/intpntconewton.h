// Conic interior point: the scaled homogeneous Newton system. Its operator K
// (intpntco_newtonresidual), the solve of the system without its tau row and
// column through the factor object (intpntco_solvereduced) with the scalings
// the factor object applies through callbacks, and the full solve with the
// tau step eliminated and iterative refinement (intpntco_solvenewton).
//
// A direction has the blocks dx (numvar), dxbar (sdpvarlen, packed), dz (one
// per bound entry), dfx (numfxli), dy (numcon) and the scalar dtau; a
// residual the blocks pres (numcon), presz (bound entries), presfx
// (numfxli), dres (numvar + sdpvarlen) and gres. A right-hand side comes in
// reduced-system order: r_x (numvar + sdpvarlen), r_z, r_fx, r_y.
//
// Scratch vectors are carved from the caller's slice buffer at *slicepos;
// every routine restores the position before it returns.
#ifndef KOVRA_HOMO_INTPNTCONEWTON_H
#define KOVRA_HOMO_INTPNTCONEWTON_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

enum {
  // The tau step of a Newton solve could not be eliminated (1 + g'p not a
  // positive number): a numerical failure of the direction.
  INTPNTCO_STA_NEWTON = 8,
  // Most corrections the refinement keeps for its minimal-residual steps.
  INTPNTCO_REFINE_KEEP = 32,
  // Most refinement steps of a solve without exponential or power cones.
  INTPNTCO_REFINE_LIMIT = 48,
};

// Whether a semidefinite block is of order 32 or more: there a congruence
// outweighs the rest of a refinement step, and the Newton solves and their
// right-hand sides reuse what is formed already where the rounding allows.
bool intpntco_largesdp(const intpntco_work *work);

// Largest number of refinement steps of a Newton solve.
int32_t intpntco_refinelimit(const intpntco_work *work);

// Corrections a Newton solve's refinement keeps (fewer for large systems).
int32_t intpntco_refinekeep(const intpntco_work *work);

// Doubles of the slice buffer that a refined Newton solve carves beyond the
// reduced solves (alignment included).
int64_t intpntco_refinescratch(const intpntco_work *work);

// out (numcon) := A(G (A'y + t C) G) with G packed symmetric per block (R R'
// in the solves), from the entries the rows of A read: a sum over the
// non-zeros of A'y (and of C) per entry instead of a dense product. 0, or
// -1 when the sparse sums would cost more than a congruence of every block
// (out unwritten). y may be null (A'y = 0). With packed (sdpvarlen) the
// entries of G S G that A reads go there, 0 elsewhere, instead of their
// products into out (then unread). Two slices of sdpvarlen doubles and the
// pattern lists come from slicebuf.
int32_t intpntco_gcongruence(intpntco_work *work, const double *G, const double *y, double t,
                             double *out, int64_t *slicepos, double *slicebuf,
                             double *packed = nullptr);

// K (d, dtau), minus the right-hand side (r_x, r_z, r_fx, r_y, *rtau) when
// withrhs is set (it is not read otherwise). Note dy comes before dfx. With
// skipbar the packed dual rows (the last sdpvarlen entries of dres) are left
// for the caller to fill. With abar (numcon; skipbar set) the packed part's
// constraint rows are abar instead of a congruence, and the tau row takes
// the objective's product from the scaled objective on every block, plus
// cextra: that of a part of the packed direction the caller keeps apart.
void intpntco_newtonresidual(double dtau, intpntco_work *work, const intpntco_scaling *scaling,
                             const double *dx, const double *dxbar, const double *dz,
                             const double *dy, const double *dfx, const double *rx,
                             const double *rz, const double *rfx, const double *ry,
                             const double *rtau, double *pres, double *presz, double *presfx,
                             double *dres, double *gres, uint8_t withrhs, int64_t *slicepos,
                             double *slicebuf, uint8_t skipbar = 0,
                             const double *abar = nullptr, double cextra = 0.0);

// Solves K (d, 0) = r through the factor object's conic solve. 0, or the
// factor object's status of a failed solve (the outputs are then undefined).
// A solve into the tau column (outxbar is scaling->taucol[1]) sets
// taucolbar when the Newton solves of the pass will take the constraint
// rows of their packed parts from the kept W^-1 W^-T (large blocks, the
// tau column's usual form): its packed part is then r's alone, and those
// solves add the transposed congruence of barA' outy once for their whole
// direction. Otherwise it clears taucolbar and forms the packed part.
int32_t intpntco_solvereduced(intpntco_work *work, intpntco_scaling *scaling, double *outx,
                              double *outxbar, double *outz, double *outfx, double *outy,
                              const double *rx, const double *rz, const double *rfx,
                              const double *ry, int64_t *slicepos, double *slicebuf);

// Record handed to the factor object's callbacks.
struct intpntco_cbrec {
  intpntco_work *work;
  intpntco_scaling *scaling;
  const double *diag;  // diagonal of the linear positions in force
  // Set: receives A(R T R') (numcon) of the packed right-hand side T that
  // the forward congruence is applied to (zero when T is).
  double *fwdimage = nullptr;
  // Set: the transposed congruence is left out and its vector zeroed, so
  // that the solve's packed part is its right-hand side's alone.
  uint8_t skipback = 0;
};
// The scaling of the reduced system on count x-piece vectors: forward when
// flag is 0, inverse otherwise; flag2 is the order flag.
void intpntco_matveccb(void *user, int32_t flag, int32_t flag2, int32_t count, double **vectors);
// The semidefinite congruence with the blocks' scaling matrices, in place.
// The forward form (transpose 0) is exact only where the constraint blocks
// read it: the factor object uses it only in their products.
void intpntco_applyscalecb(void *user, int32_t transpose, int32_t count, double **vectors,
                           int64_t *slicepos, int64_t slicesize, double *slicebuf);

// v (numvar) := F v (forward != 0 in its low byte, order != 0), F' v
// (forward, order 0), F^-1 v or F^-T v, with F the scaling of the reduced
// system: diag on the linear positions, W^-1 on the first-group cones, the
// corrected diagonal on the second-group cones and the reduced 3 x 3
// factors on the three-dimensional cones.
void intpntco_redscale(intpntco_work *work, const intpntco_scaling *scaling, const double *diag,
                       double *v, int32_t forward, int32_t order);
// v (numvar) := G v (form != 0) or G' v, G = F W on the linear positions and
// the cones with fixed or bounded members, the identity elsewhere.
void intpntco_fixedscale(intpntco_work *work, const intpntco_scaling *scaling, double *v,
                         int32_t form);
// Second-group cone k of v (by variable position): the diagonal with its two
// rank-one corrections, in the form forward/order select as above.
void intpntco_fixedconescale(const uint32_t *conestart, const intpntco_scaling *scaling, double *v,
                             int32_t k, int32_t forward, int32_t order);

// Solves K (d, dtau) = (r, rtau) for the system whose tau column and row are
// -g: the reduced solves of r and (with recompute) of g into taucol, the tau
// step by elimination, then (with refine) iterative refinement against K:
// each correction is a reduced solve of the residual, and each step
// minimises the residual over the corrections kept so far.
// Note dfx comes before dy. 0; INTPNTCO_STA_NEWTON when the elimination
// breaks down (1 + g'p zero or not finite); or the status of a failed reduced solve.
// spare (null: none) is sdpvarlen doubles whose contents the solve may
// spend: its refinement's trial direction lives there.
int32_t intpntco_solvenewton(intpntco_work *work, intpntco_scaling *scaling, double *dx,
                             double *dxbar, double *dz, double *dfx, double *dy, double *dtau,
                             const double *gx, const double *gz, const double *gfx,
                             const double *gy, const double *rx, const double *rz,
                             const double *rfx, const double *ry, const double *rtau,
                             uint8_t recompute, uint8_t refine, int64_t *slicepos,
                             double *slicebuf, double *spare = nullptr);

#endif  // KOVRA_HOMO_INTPNTCONEWTON_H
