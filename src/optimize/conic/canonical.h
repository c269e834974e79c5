// The interior point's canonical problem and the cone-block layout it is
// built on. The cone-block set-up computes the layout from the reformulated
// problem; the canonical record takes its outputs over, adds the bound slots,
// the fixed members and the problem's numbers, and is what the conic interior
// point reads and writes. The weight vectors that the power-data records
// point to stay with the reformulation record.
#ifndef KOVRA_OPTIMIZE_CONIC_CANONICAL_H
#define KOVRA_OPTIMIZE_CONIC_CANONICAL_H

#include <cstdint>

struct sysenv;
struct mathenv;
struct kosm;
struct conicref;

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
int64_t conic_barpacked(const canonical *can);

// Fills a zero-filled canonical record from the reformulated problem: 0, or 1
// when memory ran out; what was made hangs on the record in both cases.
int32_t conic_setupblocks(const conicref *ref, canonical *can);
// Frees the record and all it owns and clears the handle; nothing for none.
void conic_freecanonical(canonical **can);

#endif  // KOVRA_OPTIMIZE_CONIC_CANONICAL_H
