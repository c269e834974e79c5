// Building the interior point's canonical problem (homo/canonical.h) and the
// cone-block layout it is built on. The cone-block set-up computes the layout
// from the reformulated problem; the canonical record takes its outputs over,
// adds the bound slots, the fixed members and the problem's numbers.
#ifndef KOVRA_OPTIMIZE_CONIC_CANONICAL_H
#define KOVRA_OPTIMIZE_CONIC_CANONICAL_H

#include <cstdint>

#include "homo/canonical.h"

struct sysenv;
struct mathenv;
struct conicref;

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
  int32_t *barmap;            // per semidefinite variable: new index, or the record's numbarvar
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

// Fills a zero-filled canonical record from the reformulated problem: 0, or 1
// when memory ran out; what was made hangs on the record in both cases.
int32_t conic_setupblocks(const conicref *ref, canonical *can);
// Frees the record and all it owns and clears the handle; nothing for none.
void conic_freecanonical(canonical **can);

#endif  // KOVRA_OPTIMIZE_CONIC_CANONICAL_H
