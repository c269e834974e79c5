// Reduction of cones with constant members. A member is constant when its
// affine row has no term on a variable that is not fixed. The pass finds cones
// in which all members but one or two are constant and turns them into
// variable bounds, one-member cones or nothing; it turns one-member cones on a
// single free variable into bounds on that variable (fixing it when the bounds
// meet); it drops variable bounds that a cone head already implies; and it
// proves primal infeasibility (or, for power cones, ill-posedness) that a
// single cone shows, writing a certificate into the result and stopping.
//
// This module holds the driver, the handlers of the three one-member cone
// types and the operations the handlers of the other types share.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICRED_H
#define KOVRA_OPTIMIZE_CONIC_CONICRED_H

#include <cstdint>

struct conicref;
class conic_scratch;

// The pass: 0 (also when it found a status: prosta is then set), or 1 when
// memory ran out. Records already pushed stay in every case.
int32_t conic_reducecones(conicref *ref);

// Row e at the current bounds: c = g plus the fixed variables' part; j and a
// the last term on a variable that is not fixed. Returns the number of such
// terms, capped at 2. A term with a zero coefficient does not count: the row
// does not depend on its variable.
int32_t conic_evalrow(const conicref *ref, int64_t e, int32_t *j, double *a, double *c);

// The members of a cone evaluated at the current bounds (conic_evalrow per
// member row), in scratch arrays of the cone's dimension.
struct conic_members {
  int32_t d;
  int64_t *row;  // copied: reserves may move the member pool
  int32_t *status, *var;
  double *coef, *cst;
};
// 0, or 1 when the scratch arrays cannot be had.
int32_t conic_evalmembers(conicref *ref, int32_t k, conic_scratch *scratch, conic_members *m);

// Changes shared by the handlers, each pushing its record first: 0, or 1 when
// the record could not be stored (nothing changed then).
int32_t conic_removecone(conicref *ref, int32_t k);
int32_t conic_removeredundantcone(conicref *ref, int32_t k);
int32_t conic_removelower(conicref *ref, int32_t j);
// Drops the bound of the single free variable of head row e that the head's
// nonnegativity implies: a lower bound, or with allowupper an upper bound.
int32_t conic_dropheadbound(conicref *ref, int64_t e, int32_t allowupper);

// Settles the problem with a certificate: clears the result, gives the
// members of cone k the duals s, moves each onto the bound duals of the
// variables of its row and sets the two statuses. 0, or 1 when the result
// arrays cannot be made. Callers then set the status keys they name.
int32_t conic_certificate(conicref *ref, int32_t k, const double *s, int32_t prosta,
                          int32_t solsta);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICRED_H
