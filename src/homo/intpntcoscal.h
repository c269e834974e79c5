// Conic interior point: the scaling of the current iterate in the form the
// factor object takes it, and the third-order corrector term of the
// exponential and power cones.
//
// The factor object receives the inverse Hessian of the scaled barrier as a
// diagonal (hdiag) plus weighted columns (lrv/lrw, one to three per cone)
// and, for rotated cones whose lead member is fixed and nothing else is
// special, one two-sided term (lrv2 with its weighted single entry in lrw2).
// The same step writes the product form the reduced solve applies to
// vectors: xdiag = sqrt(hdiag), per second-group quadratic or rotated cone
// two rank-one factors (vectors fixvec1, fixvec2; coefficients fixcoef for
// the forward form I - c v v', fixinvcoef for its inverse I + a v v'), and
// per exponential or power cone the 3 x 3 factor corrected for bounds and
// fixed members (cone3dredfactor, with cone3dredinvfactor its inverse).
//
// Bound scalings come from zscale in bound-entry order (conebndstart); a
// member layout is given by conefixflags (fixed members), conenlo/conenup
// (one bound slack) and conenra (two). The column patterns of lrv, lrv2 and
// lrw2 are laid out by the set-up; this step writes values only.
#ifndef KOVRA_HOMO_INTPNTCOSCAL_H
#define KOVRA_HOMO_INTPNTCOSCAL_H

#include <cstdint>

struct intpntco_work;
struct intpntco_scaling;

enum {
  INTPNTCO_TIMER_INITSCALING = 16,  // "Solver init. scaling"
  INTPNTCO_STA_NOTPOSDEF = 8,       // the scaling is not positive definite
};

// Fills the scaling data of every block. On a scaling that is not positive
// definite it sets stopcode INTPNTCO_STA_NOTPOSDEF and stops at that cone;
// nothing happens while stopcode is already set.
void intpntcoscal_normaldata(intpntco_work *work, intpntco_scaling *sc);

// The exponential and power cones' part of intpntcoscal_normaldata, with
// the running lrv column index (advanced by three per cone).
void intpntcoscal_threeddata(intpntco_work *work, intpntco_scaling *sc, int64_t *col);

// Hessian H (3 x 3, by rows) and third derivative T (T[9 i + 3 j + l]) of
// the barrier of an exponential cone (power 0) or of a power cone with
// exponent power, at the interior point y.
void intpntcoscal_barrierderivs(double power, const double *y, double *H, double *T);

// One cone's third-order corrector term: with mu = x's / 3, t = w3 e and
// w = w3inv' d, d := -(1/(2 mu)) T(x/mu)[H(x/mu)^-1 t, w].
void intpntcoscal_thirdone(double power, const double *x, const double *s, const double *w3,
                           const double *w3inv, double *d, const double *e);

// The term of every exponential and power cone, over their entries of dx
// (numvar long); ds is the cone part of the dual direction (from ks).
void intpntcoscal_thirdorder(intpntco_work *work, const intpntco_scaling *sc, double *dx,
                             const double *ds);

#endif  // KOVRA_HOMO_INTPNTCOSCAL_H
