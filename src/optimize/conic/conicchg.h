// Change records of the conic reformulation and the helpers with which the
// forward changes grow and extend the working record.
//
// Every change keeps one order: reserve all the room it needs, push its
// record (with the old values), then alter the problem. Out of memory in the
// first two steps therefore leaves the problem unchanged; the third cannot
// fail. A record is an int32 kind followed by its fields, packed without
// padding in native byte order.
#ifndef KOVRA_OPTIMIZE_CONIC_CONICCHG_H
#define KOVRA_OPTIMIZE_CONIC_CONICCHG_H

#include <cstdint>
#include <initializer_list>

#include "optimize/conic/conicref.h"

// Record kinds; the fields after the kind are listed with the change that
// pushes each kind. Kinds 25, 27, 34 and 37 are pushed by no change.
enum : int32_t {
  CHG_SLACKS = 0,
  CHG_REMOVE_CONE = 1,
  CHG_NORMALIZE_QUADRATIC = 2,
  CHG_NORMALIZE_ROTATED_QUADRATIC = 3,
  CHG_ADD_LOWER = 4,
  CHG_ROTATED_QUADRATIC_TO_QUADRATIC = 5,
  CHG_FREE_TO_QUADRATIC = 6,
  CHG_QUADRATIC_ONLY_HEAD = 7,
  CHG_QUADRATIC_ONE_MEMBER = 8,
  CHG_ROTATED_QUADRATIC_ONE_HEAD = 9,
  CHG_ROTATED_QUADRATIC_ONE_MEMBER = 10,
  CHG_ROTATED_QUADRATIC_BOTH_HEADS = 11,
  CHG_ROTATED_QUADRATIC_ONLY_ONE_LOWER = 12,
  CHG_FIX_CONSTRAINT = 13,
  CHG_FIX_VARIABLE = 14,
  CHG_SPLIT_ZERO = 15,
  CHG_REMOVE_FREE = 16,
  CHG_REMOVE_LOWER = 17,
  CHG_REMOVE_UPPER = 18,
  CHG_ZERO_FIXES_VARIABLE = 19,
  CHG_ZERO_ALL_FIXED = 20,
  CHG_LOWER_FROM_CONE = 21,
  CHG_LOWER_ALL_FIXED = 22,
  CHG_LOWER_FIXES_VARIABLE = 23,
  CHG_UPPER_FROM_CONE = 24,
  CHG_REMOVE_REDUNDANT_CONE = 26,
  CHG_DUAL_EXP_TO_PRIMAL_EXP = 28,
  CHG_DUAL_POWER_TO_PRIMAL_POWER = 29,
  CHG_POWER_TO_TWO_LEFT = 30,
  CHG_POWER_SPLIT_RIGHT = 31,
  CHG_PRIMAL_POWER_TO_QUADRATIC = 32,
  CHG_PRIMAL_POWER_TO_ROTATED_QUADRATIC = 33,
  CHG_PRIMAL_POWER_TO_LOWER = 35,
  CHG_PRIMAL_POWER_TWO_FIXED_LEFT = 36,
  CHG_PRIMAL_GEO_MEAN_TO_PRIMAL_POW = 38,
  CHG_DUAL_GEO_MEAN_TO_DUAL_POW = 39,
  // Cone k; the new cone, which has k's members and duals: a quadratic cone
  // for two members, a lower cone (member >= 0) for one.
  CHG_2D_PRIMAL_INF_NORM_TO_QUADRATIC = 40,
  CHG_2D_DUAL_INF_NORM_TO_QUADRATIC = 41,
  CHG_BAR_ONE_TO_VARIABLE = 42,
  CHG_BAR_TWO_TO_ROTATED_QUADRATIC = 43,
  // A one-member cone that no bound can replace (its row has several terms,
  // or its single coefficient is negative) became a linear constraint over
  // the same row: cone k, constraint i. Undo: the cone's member dual is y[i],
  // the cone is active again and constraint i (the last one) goes away.
  CHG_CONE_TO_ROW = 44,
  CHG_MAX = 45
};

// One record being written: begin with the kind and the record's full size in
// bytes (kind included), put the fields in order, end. Begin and end answer 0,
// or 1 when the stack cannot grow (nothing is stored then).
struct conic_chg {
  stkrec *stack;
  sysenv *sys;
  uint64_t size, put;
};
int32_t conic_chgbegin(conicref *ref, int32_t kind, uint64_t size, conic_chg *w);
void conic_chgi32(conic_chg *w, int32_t v);
void conic_chgbyte(conic_chg *w, uint8_t v);
void conic_chgf64(conic_chg *w, double v);
void conic_chgi32s(conic_chg *w, int64_t n, const int32_t *v);
void conic_chgf64s(conic_chg *w, int64_t n, const double *v);
int32_t conic_chgend(conic_chg *w);
// A record whose fields are all int32.
int32_t conic_pushints(conicref *ref, int32_t kind, std::initializer_list<int32_t> fields);

// Bound state of variable j as the records keep it: 2 lower + 4 upper + 8 fixed.
uint8_t conic_varflags(const conicref *ref, int32_t j);

// Room for ncone more cones, nmember more member slots, nrow more affine rows
// and nterm more row terms. Each part grows independently and keeps its old
// arrays when it fails: 0, or 1 when any part failed.
int32_t conic_reserve(conicref *ref, int32_t ncone, int64_t nmember, int32_t nrow, int64_t nterm);
// Room for nvar more variables and nentry more added matrix entries: 0 or 1.
int32_t conic_reservevars(conicref *ref, int32_t nvar, int64_t nentry);

// Room for ncon more constraints (costs, bound bits and bounds): 0 or 1. The
// result arrays must not exist yet.
int32_t conic_reservecons(conicref *ref, int32_t ncon);
// Appends constraint numcon with no cost, the given bound bits and bounds and
// nentry matrix entries (variables[i], values[i]) in the added-entry store;
// room must be reserved (conic_reservecons, conic_reservevars).
void conic_appendcon(conicref *ref, int32_t nentry, const int32_t *variables, const double *values,
                     int32_t haslower, int32_t hasupper, double lower, double upper);

// Appends variable numvar (not fixed) with its cost, bounds and nentry matrix
// entries (constraints[i], values[i]).
void conic_appendvar(conicref *ref, int32_t nentry, const double *values,
                     const int32_t *constraints, int32_t haslower, int32_t hasupper, double c,
                     double lower, double upper);

// Cone appends; room must be reserved. Each returns the new cone's index.
int32_t conic_appendzerocone(conicref *ref, int64_t row);
int32_t conic_appendlowercone(conicref *ref, int64_t row, double b);
int32_t conic_appenduppercone(conicref *ref, int64_t row, double b);
// The power cone takes the weight vector (nleft doubles, not NULL) over.
int32_t conic_appendprimalpower(conicref *ref, int32_t dim, int32_t nleft, double *weights,
                                const int64_t *members);
int32_t conic_appenddualpower(conicref *ref, int32_t dim, int32_t nleft, double *weights,
                              const int64_t *members);
int32_t conic_appendquadratic(conicref *ref, int32_t dim, const int64_t *members);
int32_t conic_appendrotatedquadratic(conicref *ref, int32_t dim, const int64_t *members);
int32_t conic_appendexp(conicref *ref, const int64_t *members);

// Row appends; room must be reserved. Each returns the new row's index.
int64_t conic_appendscaledrow(conicref *ref, int64_t r, double s);  // s times row r
int64_t conic_appendunitrow(conicref *ref, int32_t j);             // x_j
int64_t conic_appendconstrow(conicref *ref, double c);             // the constant c

// Marks cone k removed (replaced).
void conic_setoff(conicref *ref, int32_t k);

// Fixes variable j at the midpoint of its bounds: 0, or 1 when the record
// could not be stored.
int32_t conic_fixvar(conicref *ref, int32_t j);
// Zeroes the result arrays; a variable's key becomes fixed or unknown by its
// fixed flag.
void conic_clearsolution(conicref *ref);

// Scratch arrays of one step from the record's buffer pool, all given back
// when the holder goes out of scope.
class conic_scratch {
 public:
  explicit conic_scratch(const conicref *ref) : ref_(ref) {}
  ~conic_scratch();
  conic_scratch(const conic_scratch &) = delete;
  conic_scratch &operator=(const conic_scratch &) = delete;
  // n entries, or NULL when out of memory.
  template <typename T>
  T *take(int64_t n) {
    return static_cast<T *>(takebytes(static_cast<uint64_t>(n) * sizeof(T)));
  }

 private:
  void *takebytes(uint64_t n);
  const conicref *ref_;
  void *bufs_[12] = {};
  int32_t count_ = 0;
};

#endif  // KOVRA_OPTIMIZE_CONIC_CONICCHG_H
