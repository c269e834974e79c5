// The cone-block layout of the interior point's canonical problem: what the
// cone-block set-up computes from the reformulated problem. The canonical
// record holds these outputs and owns the arrays; the weight vectors that the
// power-data records point to stay with the reformulation record.
#ifndef KOVRA_OPTIMIZE_CONIC_CANONICAL_H
#define KOVRA_OPTIMIZE_CONIC_CANONICAL_H

#include <cstdint>

// Block kinds, by cone type; kind 0 is always empty.
enum : int32_t {
  CONIC_KIND_QUAD = 1,
  CONIC_KIND_RQUAD = 2,
  CONIC_KIND_PEXP = 3,
  CONIC_KIND_PPOW = 4,
  CONIC_KIND_PINF = 5,
  CONIC_KIND_DINF = 6,
  CONIC_NUMKINDS = 7
};

// Exponents of a power block: the count and the cone's weight vector (not a copy).
struct conic_powerdata {
  int32_t npar;
  const double *par;
};

// The layout, in the order the set-up gives it. Interior-point rows are the
// fixed constraints followed by one row per slack; interior-point variables
// are the linear variables (one-sided ones first) followed by one slot per
// member of every block. Head counters are entry 2p, tail counters 2p + 1.
struct conic_coneblocks {
  int32_t numrow;             // equality rows
  int32_t numcol;             // interior-point variables
  int32_t numbar;             // semidefinite variables not replaced
  int32_t *bardim;            // per remaining semidefinite variable
  int32_t numcone;            // blocks: cones in force
  int32_t numlin1, numlin2;   // linear variables with one and with two bounds
  int32_t *rowmap;            // per constraint: its row, or numrow when it has no bound
  int32_t *linmap;            // per variable: its linear index, or the record's numvar
  int32_t *barmap;            // per semidefinite variable: new index, or numbar
  int32_t *conemap;           // per cone: block position, or the record's numcone
  int32_t *kindnum;           // blocks per kind (7)
  int32_t *conebeg;           // numcone + 1: first interior-point variable of each block
  int32_t *kindrownum;        // per kind, the blocks whose members are all unbounded (7)
  int32_t *conelo;            // quadratic kinds: members bounded below; exp, power: below
  int32_t *coneup;            // exp, power: bounded above
  int32_t *conebox;           // ranged members
  int32_t *conefix;           // constant members
  int32_t *conelistbeg;       // per block: start in conelist
  int32_t *conelist;          // exp and power blocks: their constant and bounded members
  double *conepar;            // power blocks: the first weight
  conic_powerdata **coneparrec;  // power blocks: exponents; none for others
  int32_t *conepos;           // per variable: the member slot it fills, or the slot count
  double *memscale;           // per variable: a of its direct member a x_j + b
  double *memshift;           // per variable: b
  int32_t numrowmem;          // slack variables made
  int32_t *rowmemmap;         // per member slot: its slack number, or the slot count
};

#endif  // KOVRA_OPTIMIZE_CONIC_CANONICAL_H
