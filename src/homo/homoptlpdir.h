// Search directions of the homogeneous LP interior point: the right-hand
// sides of the reduced Newton system, the factor object's factorization and
// solves, and the recovery of the full direction; the operators of the free
// cone's scaling.
//
// The system for a target mut, a reduction factor eta, a complementarity
// weight cw and an optional second-order term (r2, r2u, r2tk):
//   A dx - b dtau = -eta rp,   dx_U + dxu - u dtau = -eta rpu,
//   A'dy + ds + E dyu - c dtau = -eta rd,   dyu + dsu = -eta rdu,
//   b'dy + u'dyu - c'dx - dkappa = -eta g,
//   s dx + x ds = mut - cw x s - r2 (and the same for xu, su and tau, kappa),
// with the cone's complementarity linearized in its Nesterov-Todd scaling.
// Eliminating ds, the upper parts and dkappa leaves the bordered normal
// equations the factor object solves: scaling D, tau column -(c - E omega),
// tau row -(c + E omega)' and tau pivot u'omega + kappa/tau, the tau unknown
// taken as dtau / sqrt(tau/kappa).
//
// Cone vectors (nf entries) hold the members first and the root last.
#ifndef KOVRA_HOMO_HOMOPTLPDIR_H
#define KOVRA_HOMO_HOMOPTLPDIR_H

#include <cstdint>

#include "homo/homoptlp.h"

// A direction: dx, ds (n), dxu, dsu, dyu (nu), dy (m), dtau, dkappa.
struct homoptlp_dir {
  double *dx, *ds, *dxu, *dsu, *dyu, *dy;
  double dtau, dkappa;
};

// A second-order or corrector term: r2 (n), r2u (nu) and the tau-kappa entry.
struct homoptlp_corr {
  const double *r2, *r2u;
  double r2tk;
};

// Factors for the scaling of the last homoptlp_scaling and leaves the affine
// direction in dir. Sets resp to 0, 1 (space), 6 (stopped) or 10 (numerical).
void homoptlp_factor(homoptlp_ctx *ctx, homoptlp_dir *dir);
// A direction with the last factorization (corr NULL: no second-order term).
// Sets resp to 0, 1, 6 or 12.
void homoptlp_direction(homoptlp_ctx *ctx, const homoptlp_corr *corr, double mut, double eta,
                        double cw, homoptlp_dir *dir);
// Iterative refinement of dir (a direction for the reduction factor eta) on
// the full system: at most maxit corrections from its residuals, each kept
// only if it shrinks them, and none once they are a tenth of what the step
// removes (or of the termination tolerances). Sets resp to 1 if out of space.
// Returns how far the residuals stay above those bounds at the end (the
// largest of primal, dual and gap over its bound; 1 or less: met).
double homoptlp_refine(homoptlp_ctx *ctx, double eta, homoptlp_dir *dir, int32_t maxit);
// Most solves of one cycle of homoptlp_krylovrefine.
enum : int32_t { HOMOPTLP_KRYLOVMAX = 150 };
// The same refinement by GMRES on the full system, with the factor's solve
// (its own refinement off) as preconditioner: for factors known to solve
// poorly, where the plain corrections stall. Cycles of up to maxit solves (at
// most HOMOPTLP_KRYLOVMAX), up to restarts more of them while the residuals
// stay above their bounds and each cycle at least halves them; a cycle that
// does not shrink them is given back. Sets resp to 1 if out of space. Returns
// as homoptlp_refine.
double homoptlp_krylovrefine(homoptlp_ctx *ctx, double eta, homoptlp_dir *dir, int32_t maxit,
                             int32_t restarts);
// Prints how well dir satisfies the system (loglevel 2 and up; free below).
void homoptlp_checkdirection(int32_t tag, homoptlp_ctx *ctx, double mut, double eta, double cw,
                             const homoptlp_dir *dir);

// The scaling operator handed to the factor object: mode 0 multiplies by the
// root of the scaling (the cone: W^-1 / (theta coneg)), mode 1 divides.
void homoptlp_parbody_factor(void *handle, int32_t, int32_t mode, int32_t, double *v);

// v := Arw(u)^-1 v on cone vectors.
void homoptlp_conesolve(int32_t nf, const double *u, double *v);
// z := W z and z := W^-1 z for the scaling direction w (w_root^2 - |w_F|^2 = 1).
void homoptlp_conew(int32_t nf, const double *w, double *z);
void homoptlp_conewinv(int32_t nf, const double *w, double *z);

#endif  // KOVRA_HOMO_HOMOPTLPDIR_H
