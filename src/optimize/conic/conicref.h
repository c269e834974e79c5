// Working record of the conic reformulation. It refers to the presolved conic
// problem as handed in (never changed), holds a working copy of everything the
// forward changes alter (bounds, costs, cones, added variables, added rows of
// affine expressions and added matrix entries), the stack of change records,
// and the result arrays in which the back-transformation builds the solution.
//
// Every cone k, affine row r and member position p is resolved against the
// input arrays below numcone0, numafe0 and nummem0 and against the added
// arrays above them.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICREF_H
#define KOVRA_OPTIMIZE_CONIC_CONICREF_H

#include <cstdint>

#include "cpub/bitvec.h"

struct sysenv;
struct bufenv;
struct mathenv;
struct kosm;
struct stkrec;

// Cone types of the reformulation. Types 13 to 15 are one-member cones that
// the change steps create and consume; none is left when the forward changes end.
enum : uint32_t {
  CONE_QUAD = 1,       // x0 >= ||x1..||
  CONE_RQUAD = 2,      // 2 x0 x1 >= ||x2..||^2, x0, x1 >= 0
  CONE_PEXP = 3,       // x0 >= x1 exp(x2 / x1), x1 > 0 (closure)
  CONE_DEXP = 4,       // x0 >= -x2 exp(x1 / x2 - 1), x2 < 0 (closure)
  CONE_PPOW = 5,       // prod x_i^w_i >= ||z|| over the npar left members, x >= 0
  CONE_DPOW = 6,       // prod (x_i / w_i)^w_i >= ||z||, x >= 0
  CONE_PGM = 7,        // primal power cone with n - 1 equal weights
  CONE_DGM = 8,        // dual power cone with n - 1 equal weights
  CONE_PINF = 9,       // x0 >= max |x_i|
  CONE_DINF = 10,      // x0 >= sum |x_i|
  CONE_ZEROVEC = 11,   // every member 0
  CONE_FREE = 12,      // no restriction
  CONE_UPPER = 13,     // one member, member <= val
  CONE_ZERO = 14,      // one member, member = 0
  CONE_LOWER = 15      // one member, member >= val
};

// One cone: its members are the affine rows at positions first .. first+dim-1
// of the member pool.
struct conic_cone {
  uint32_t ct;
  int32_t dim;
  int64_t first;
  int32_t npar;  // power cones: number of left members, one weight each
  double *par;   // power cones: the weights (summing to 1)
  double val;    // one-member cones 13 to 15: the bound
};

// Bound bits: item i of a bit set uses bits 3i (lower), 3i+1 (upper), 3i+2 (fixed).
enum : int32_t { CONIC_LO = 0, CONIC_UP = 1, CONIC_FX = 2 };
inline int32_t conic_bit(const uint32_t *bits, int64_t i, int32_t which) {
  return bitvec_test(bits, 3 * i + which);
}
inline void conic_setbit(uint32_t *bits, int64_t i, int32_t which) {
  bitvec_setbit(bits, 3 * i + which);
}
inline void conic_clearbit(uint32_t *bits, int64_t i, int32_t which) {
  bitvec_clearbit(bits, 3 * i + which);
}

// The problem as handed to the set-up; every array is only read and must
// outlive the record.
struct conic_input {
  int32_t numcon = 0, numvar = 0, numbarvar = 0;
  double cfix = 0;
  const int32_t *bardim = nullptr;
  int32_t numcone = 0;
  const double *cc = nullptr, *cx = nullptr;
  kosm *barc = nullptr;
  const int64_t *acolbeg = nullptr;
  const int32_t *acolnz = nullptr, *arowidx = nullptr;
  const double *aval = nullptr;
  kosm *bara = nullptr;
  const uint32_t *conbits = nullptr;
  const double *blc = nullptr, *buc = nullptr;
  const uint32_t *varbits = nullptr;
  const double *blx = nullptr, *bux = nullptr;
  const conic_cone *cone = nullptr;
  const int64_t *mem = nullptr;
  int64_t numafe = 0;
  const int64_t *frowbeg = nullptr;
  const int32_t *frownz = nullptr, *fcolidx = nullptr;
  const double *fval = nullptr, *g = nullptr;
};

struct conicref {
  sysenv *sys;
  struct bufenv *bufenv;    // scratch arrays
  struct mathenv *mathenv;  // double vectors
  // Tolerances (the change steps read them through the accessors below).
  double tolconfix;  // rows whose bounds differ by at most this become equalities
  double tolvarfix;  // the same for variables
  double tol2;
  double tolzero;
  double tol4;
  // The problem as handed in.
  int32_t numcon0, numvar0, numbarvar0;
  int64_t barsize0;  // sum of d(d+1)/2 over the semidefinite variables
  int32_t numcone0;
  int64_t numafe0;
  int64_t nummem0;   // largest first + dim over the input cones
  kosm *barc;
  const int32_t *acolnz;
  const int64_t *acolbeg;
  const int32_t *arowidx;
  const double *aval;
  kosm *bara;
  const int32_t *bardim;
  const conic_cone *cone;
  const int64_t *mem;
  const int32_t *frownz;
  const int64_t *frowbeg;
  const int32_t *fcolidx;
  const double *fval, *g;
  // Current counts and capacities.
  int32_t numcon, numvar, numbarvar;
  int64_t barsize;
  int32_t numcone;
  int64_t numafe;
  int32_t maxnumcon, maxnumvar, maxnumbarvar, maxnumcone;
  int64_t maxnumafe;
  int64_t nummem;  // position given to the next added cone's members
  // Matrix entries of added variables (triplets).
  int64_t maxnumaij, numaij;
  int32_t *aijrow, *aijcol;
  double *aijval;
  // Working copy.
  double cfix;
  double *cc, *cx;
  uint32_t *conbits;
  double *blc, *buc;
  uint32_t *varbits;
  double *blx, *bux;
  uint32_t *barvarbits;  // semidefinite variable replaced by a change
  uint32_t *coneoff;     // cone removed or replaced by a change
  conic_cone *addcone;   // cone k >= numcone0 is addcone[k - numcone0]
  int64_t maxaddmem;
  int64_t *addmem;       // member position p >= nummem0 is addmem[p - nummem0]
  int64_t maxaddfnz, numaddfnz;
  int32_t *addfrownz;    // row r >= numafe0 is entry r - numafe0
  int64_t *addfrowbeg;
  int32_t *addfcolidx;
  double *addfval, *addg;
  stkrec *changes;
  // Result.
  int32_t hasresult;
  int32_t prosta, solsta;  // set when the changes decided the problem
  int32_t *skc;
  double *y, *xc, *slc, *suc;
  int32_t *skx;
  double *xx, *slx, *sux;
  int64_t *barptr;
  double *barx, *bars;
  int32_t *statusconic;
  double *doty;  // cone dual per member position
};

// The tolerances as the change steps use them: bounds that nearly meet or
// cross, the distance within which constant members lie in a cone, the square
// below which a two-sided split becomes one zero cone, and the scale of the
// rotated cone's certificate.
inline double conic_tolbound(const conicref *ref) { return ref->tolvarfix; }
inline double conic_tolproj(const conicref *ref) { return ref->tolvarfix; }
inline double conic_tolsquare(const conicref *ref) { return ref->tol2; }
inline double conic_tolcert(const conicref *ref) { return ref->tol4; }

struct canonical;

// The set-up of the conic reformulation: creates the working record over the
// problem in (*ref is set as soon as it exists, also when a later step fails,
// and the caller frees it with conic_free), runs the forward changes and,
// unless they decided the problem (prosta set), makes the canonical problem
// in *can (none otherwise; freed with conic_freecanonical). 0, 1 when memory
// ran out, or the code of a failed change step.
int32_t conic_setup(sysenv *sys, bufenv *buf, mathenv *menv, const conic_input *in, conicref **ref,
                    canonical **can);

// An empty record over the three handles; NULL when out of memory.
conicref *conic_createref(sysenv *sys, bufenv *buf, mathenv *menv);
// Makes the working copy of a problem: tolerances, sizes, copies of costs,
// bounds and bound bits, empty added stores and change stack. 0, or 1 when out
// of memory (the record stays releasable with conic_free).
int32_t conic_makecopy(conicref *ref, const conic_input *in);
// Makes the result arrays once: 0, or 1 when out of memory (then only the
// result arrays made so far are freed and hasresult stays 0).
int32_t conic_allocresult(conicref *ref);
// Frees the record and all it owns and clears the handle; nothing for none.
void conic_free(conicref **ref);

// Cone record k, input or added (0 <= k < numcone, asserted).
const conic_cone *conic_getcone(const conicref *ref, int32_t k);
// The first member of cone k in the input or the added member pool.
const int64_t *conic_getmem(const conicref *ref, int32_t k);
// 1 while cone k is in force.
inline int32_t conic_inforce(const conicref *ref, int32_t k) {
  return !bitvec_test(ref->coneoff, k);
}

// Affine row r: its term count, variables, coefficients and constant. An
// index outside [0, numafe) is fatal ("i: %ld < %ld\n").
struct conic_rowview {
  int32_t nz;
  const int32_t *idx;
  const double *val;
  double g;
};
conic_rowview conic_getrow(const conicref *ref, int64_t r);
// The same range check alone.
void conic_checkrow(const conicref *ref, int64_t r);

#endif  // KOVRA_OPTIMIZE_CONIC_CONICREF_H
