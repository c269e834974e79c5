// Back-transformation of the conic reformulation: the solution of the
// reformulated problem (the result arrays the post-step filled) is carried
// back through the change records, newest first, to a solution of the problem
// as handed to the set-up. Each record is undone on working copies of the
// result; the record's own arrays are only read.
//
// This header also gives the working state and the helpers that the undo
// steps of the change kinds share (conicundo, conicundoq, conicundop).
#ifndef KOVRA_OPTIMIZE_CONIC_CONICBACK_H
#define KOVRA_OPTIMIZE_CONIC_CONICBACK_H

#include <cstdint>

#include "optimize/conic/conicref.h"

// Where the solution goes: constraint arrays of numcon0 entries, variable
// arrays of numvar0, semidefinite arrays of barsize0, one status per input
// cone and its member duals at conedual + conestart[k]. Arrays of a zero count
// may be NULL.
struct conic_btout {
  int32_t *skc;
  double *xc, *y, *slc, *suc;
  int32_t *skx;
  double *xx, *slx, *sux;
  double *barx, *bars;
  int32_t *conestatus;
  double *conedual;
  const int64_t *conestart;
};

// Undoes every change: 0, 1 when memory ran out (the working copies: then
// nothing is written and prosta and solsta stay 0; or the scratch of a step:
// that step is skipped, the rest is done and written), or KVR_RES_ERR_INTERNAL
// when a step met values it cannot map back (its cone then gets zero duals).
// prosta and solsta receive the record's statuses.
int32_t conic_backtransform(conicref *ref, int32_t *prosta, int32_t *solsta, const conic_btout *out);

// The working state of the undo steps.
struct conic_bt {
  conicref *ref;
  sysenv *sys;
  uint32_t *varbits;      // 3 bits per variable, only fx is read
  uint32_t *coneignored;  // 1 bit per cone
  int32_t *conestatus;
  int32_t *skc;
  double *y, *xc, *slc, *suc;
  int32_t *skx;
  double *xx, *slx, *sux;
  double *barx, *bars;
  double *doty;
  int32_t m, n;           // working constraint and variable counts
  int32_t workcones;      // working cone count
  double btfactor;        // 0 for an infeasibility or ill-posedness status: no constants
  int32_t result;         // first failure of a step
};

// Reads the next field of the record being undone.
int32_t conic_bti32(conic_bt *bt);
double conic_btf64(conic_bt *bt);
uint8_t conic_btbyte(conic_bt *bt);
void conic_bti32s(conic_bt *bt, int64_t n, int32_t *v);
void conic_btf64s(conic_bt *bt, int64_t n, double *v);

// Cone record k (0 <= k < numcone, asserted).
const conic_cone *conic_btcone(const conic_bt *bt, int32_t k);
// Member row q of cone k, range-checked ("i: %ld < %ld\n").
int64_t conic_btmember(const conic_bt *bt, int32_t k, int32_t q);
// g plus the row's terms at the record's bounds.
double conic_bteval(const conic_bt *bt, int64_t r);
// Reduced cost change t of variable j: slx - sux grows by t.
void conic_btshift(conic_bt *bt, int32_t j, double t);
// Dual z of affine row r onto the reduced costs of its variables (only the
// fixed ones with fixedonly).
void conic_btrowdual(conic_bt *bt, int64_t r, double z, bool fixedonly);
// Coefficient of variable j in row r; its absence is an assertion failure.
double conic_btcoef(const conic_bt *bt, int64_t r, int32_t j);
void conic_btactivate(conic_bt *bt, int32_t k);
void conic_btignore(conic_bt *bt, int32_t k);
bool conic_btignored(const conic_bt *bt, int32_t k);
// Sets the n member duals of cone k from position q on to zero.
void conic_btzero(conic_bt *bt, int32_t k, int32_t q, int32_t n);
// First member position of cone k.
inline int64_t conic_btfirst(const conic_bt *bt, int32_t k) { return conic_btcone(bt, k)->first; }
// A failure of a step; the first one is the result.
inline void conic_btfail(conic_bt *bt, int32_t code) {
  if (bt->result == 0) bt->result = code;
}

// Undo steps, with the record kinds they undo; each reads its record's
// fields after the kind.
void conic_undoslacks(conic_bt *bt);                 // 0
void conic_undofixconstraint(conic_bt *bt);          // 13
void conic_undofixvariable(conic_bt *bt);            // 14
void conic_undofreebound(conic_bt *bt, bool lower);  // 17, 18
void conic_undoremovecone(conic_bt *bt);             // 1, 26
void conic_undofreetoquadratic(conic_bt *bt);        // 6
void conic_undosplitzero(conic_bt *bt);              // 15
void conic_undodropfree(conic_bt *bt);               // 16
void conic_undoconesatisfied(conic_bt *bt);          // 20, 22
void conic_undoconetobound(conic_bt *bt, int32_t kind);  // 19, 21, 23, 24
void conic_undosamecone(conic_bt *bt);               // 38, 39, 40, 41
void conic_undobarone(conic_bt *bt);                 // 42
void conic_undobartwo(conic_bt *bt);                 // 43
void conic_undoconetorow(conic_bt *bt);              // 44
void conic_undonormalize(conic_bt *bt, int32_t kind);  // 2, 3
void conic_undoaddlower(conic_bt *bt);               // 4
void conic_undorquadtoquad(conic_bt *bt);            // 5
void conic_undoquadheadonly(conic_bt *bt);           // 7
void conic_undorquadoneheadzero(conic_bt *bt);       // 9
void conic_undorquadheadsonly(conic_bt *bt);         // 11
void conic_undorquadonelower(conic_bt *bt);          // 12
void conic_undoquadonemember(conic_bt *bt);          // 8
void conic_undorquadonemember(conic_bt *bt);         // 10
void conic_undodualexp(conic_bt *bt);                // 28
void conic_undodualpower(conic_bt *bt);              // 29
void conic_undotwoleft(conic_bt *bt);                // 30
void conic_undosplitright(conic_bt *bt);             // 31
void conic_undopowertoquad(conic_bt *bt);            // 32
void conic_undopowertorquad(conic_bt *bt);           // 33
void conic_undopowertolower(conic_bt *bt);           // 35
void conic_undopowertwofixed(conic_bt *bt);          // 36
void conic_undosplitbutone(conic_bt *bt);            // 37

#endif  // KOVRA_OPTIMIZE_CONIC_CONICBACK_H
