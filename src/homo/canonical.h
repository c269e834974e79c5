// The conic interior point's problem record: what the conic reformulation
// builds for it, what it reads, and where it writes its solution. The
// reformulation's cone-block set-up fills it (optimize/conic/canonical.h);
// the weight vectors that the power-data records point to stay with the
// reformulation record.
#ifndef KOVRA_HOMO_CANONICAL_H
#define KOVRA_HOMO_CANONICAL_H

#include <cstdint>

#include "math/kosm.h"

struct sysenv;
struct mathenv;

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

// The interior point's problem:
//
//   minimize c'x + <barc, X> + cfix
//   subject to A x + <bara, X> = b, the bounds of the bound slots,
//              each cone block of x in its cone, each block X_k semidefinite.
//
// Columns: numlin1 linear columns with one bound, numlin2 with two (each group
// in variable order; a linear column holds varsign[j] x_j, so it always has a
// lower bound), then the cone part: block k is columns conebeg[k] ..
// conebeg[k+1] - 1, one per member of its cone, in member order. A member is
// fixed (a constant, its value in fixval), direct (s x_j + t of a single
// variable, s = memscale[j], t = memshift[j]) or a row member (a free column
// tied to its affine row by one of the last rows).
//
// Rows: the equality constraints in constraint order, then one row per row
// member. A free constraint has no row.
//
// Bound slots: one per bound of a column's value, a lower bound l holding -l
// and an upper bound u holding u (bnd); a column with two bounds owns two
// consecutive slots, the lower one first. Linear columns come first (column i
// < numlin1 has slot i, column numlin1 + i slots numlin1 + 2i and + 2i + 1),
// then the blocks in order (coneslot[k] is the first of block k). Within a
// head or a tail of kinds 1, 2, 5 and 6 the slotted members are the first
// columns: conelo[.] with one slot, then conebox[.] with two; the head's
// fixed member, if any, comes before them and the tail's is its last column.
// Kinds 3 and 4 list their fixed, then two-bound, then one-bound members in
// conelist. Counters: entry 2k is block k's head, 2k + 1 its tail (kinds 3
// and 4 use only 2k, counting all members).
//
// The interior point's arguments, by field: numcon = numrow, numvar = numcol,
// numloli = numlin1, numrali = numlin2, numloco = numconelo, numlox =
// numconeup, numraco = numconebox, numfx = numconefix, conecount = kindnum
// (entries 1..4; 5 and 6 are the infinity-norm kinds), conedesc = kindrownum,
// conestart = conebeg, cone1bnd = conelo, cone3xtra = coneup, cone2bnd =
// conebox, coneelim = conefix, conewsl = coneslot, conefxidx = conefixbeg,
// conefxpos = fixcol, elimstart = conelistbeg, elimidx = conelist, powalpha =
// conepar, bz = bnd, bfx = fixval; outputs skx = slotsta, skc = conesta, xsl =
// slotprimal, zsl = slotdual, yfx = fixdual, s = conedual, ssl = slotdual2.
struct canonical {
  sysenv *sys;
  struct mathenv *mathenv;
  double *varsign;  // per reformulation variable: -1 for x_j with an upper bound only outside the cones
  int32_t numrow, numcol, numcone, numbar;
  int32_t numlin1, numlin2;
  int32_t numconelo, numconeup, numconebox;  // sums of conelo, coneup, conebox
  int32_t reserved;                          // always 0
  int32_t numconefix;                        // sum of conefix
  int32_t *kindnum;                          // 7: blocks per kind
  int32_t *kindrownum;                       // 7: leading blocks of a kind without bounded members
  int32_t *conebeg;                          // numcone + 1: first column of each block
  int32_t *conelo, *coneup, *conebox, *conefix;  // 2 per block: head and tail counts
  int32_t *coneslot;                         // numcone: first bound slot of each block
  int32_t *conefixbeg;                       // numcone: first entry of each block in fixcol
  int32_t *colslot;                          // numcol: first bound slot of a column with bounds
  int32_t *fixcol;                           // numconefix: column of each fixed member
  int32_t *conelistbeg, *conelist;           // class-ordered member columns of kinds 3 and 4
  double *conepar;                           // numcone: first exponent of a power block
  conic_powerdata **coneparrec;              // numcone: exponents of a power block, else none
  int32_t *bardim;                           // numbar
  double *c;                                 // numcol
  kosm *barc;                                // one block row per semidefinite block, one column
  double cfix;
  int64_t nnz;
  int32_t *acolnz;                           // numcol
  int64_t *acolbeg;                          // numcol
  int32_t *arowidx;                          // nnz; rows within a column are not sorted
  double *aval;                              // nnz
  kosm *bara;                                // one block row per semidefinite block, numrow columns
  double *b;                                 // numrow
  double *bnd;                               // per bound slot
  double *fixval;                            // numconefix
  // Written by the interior point.
  int32_t prosta, solsta;
  int32_t *slotsta;                          // per slot, 3 = the bound is active
  int32_t *conesta;                          // numcone, 0 to 10
  double *x;                                 // numcol
  double *barx;                              // packed lower triangles of the blocks
  double *slotprimal;                        // per slot
  double *y;                                 // numrow
  double *slotdual;                          // per slot
  double *fixdual;                           // numconefix
  double *conedual;                          // columns of the cone part
  double *bars;                              // packed
  double *slotdual2;                         // per slot
  // From the reformulation's numbering.
  int32_t *rowmap;   // per constraint: its row, or numrow when it has none
  int32_t *linmap;   // per variable: its linear column, or the reformulation's numvar
  int32_t *barmap;   // per semidefinite variable: its block, or the reformulation's numbarvar
  int32_t *conemap;  // per cone: its block, or the reformulation's numcone; none without blocks
  int32_t *conepos;  // per variable: position of its direct member within the cone part, or its size
  double *memscale, *memshift;  // per variable: s and t of its direct member
};

// Bound slots of a canonical problem.
inline int32_t conic_numslot(const canonical *can) {
  return can->numlin1 + 2 * can->numlin2 + can->numconelo + can->numconeup + 2 * can->numconebox;
}
// Doubles of the packed semidefinite blocks: the sum of d(d+1)/2.
inline int64_t conic_barpacked(const canonical *can) {
  int64_t n = 0;
  for (int32_t k = 0; k < can->numbar; ++k) n += kosm_packedsize(can->bardim[k]);
  return n;
}

#endif  // KOVRA_HOMO_CANONICAL_H
