// Operations of the interior-point factor object (the table of ipfac).
#ifndef KOVRA_HOMO_IPFACNEXTGEN2_H
#define KOVRA_HOMO_IPFACNEXTGEN2_H

#include <cstdint>

#include "homo/ipfac.h"

struct ipfac;
struct spmat;
struct spm32;
struct kosm;
struct sysenv;
struct spchol;
struct cottont;

// Low-rank dense part of the factor object. Dense sources (dense plain
// columns, dense groups and flagged two-sided terms) stay out of the sparse
// factor; they are split into independent blocks, each of one kind:
//   1  one group, no dense plain column, no member with entries (decoupled)
//   2  one group beside the block's dense plain columns
//   3  dense plain columns plus the two sides of one term
//   5  dense plain columns plus two groups
//   6  one dense plain column alone (possibly a duplicate of another)
//   7  no active plain column; one group per plain column
// Every block owns a run of dense indices (one per dense plain column, one
// per group, two per term: U side then V side). The dense variables are the
// dense rows (non-duplicate dense columns and the plain columns of kind-7
// blocks, 0 .. densedim-1, block by block) followed by the border (the group
// and term indices of kinds 2, 3 and 5, densedim .. numdensevars-1).
enum {
  IPFAC_DENSE_DECOUPLED = 1,
  IPFAC_DENSE_GROUP = 2,
  IPFAC_DENSE_TERM = 3,
  IPFAC_DENSE_TWOGROUPS = 5,
  IPFAC_DENSE_SINGLE = 6,
  IPFAC_DENSE_INACTIVE = 7,
};

struct ipfac_densepart {
  int32_t numblocks;
  int32_t densesize;     // dense indices over all blocks
  int32_t numblockcols;  // plain columns in blocks
  // Per block.
  int32_t *blockkind;
  int32_t *blockncols;     // plain columns
  int32_t *blockdim;       // dense indices
  int32_t *blockndup;      // duplicate dense columns
  int32_t *blockndense;    // dense plain columns (duplicates included)
  int32_t *blockcolstart;  // numblocks + 1
  int32_t *blockidxstart;  // numblocks + 1
  int32_t *blockrowstart;  // first dense row of each block (numblocks + 1)
  // Source of each dense index: plain column, numcols + group, or
  // numcols + numgroups + 2 term + side.
  int32_t *idxsource;
  // Per block its plain columns: duplicates, other dense columns, the rest.
  int32_t *blockcols;
  // Per dense index the columns it holds itself (idxcnt[2s]) and then its
  // dense member columns (idxcnt[2s+1]), at idxcols[idxstart[s] ..], with a
  // real per entry (idxval) that the numeric data fills.
  int32_t *idxcnt;
  int32_t *idxstart;  // densesize + 1
  int32_t *idxcols;
  double *idxval;
  int32_t *idxvar;  // dense variable of each index, -1 for none
  int32_t *varidx;  // dense index of each variable
  // Numeric block data: blockvals[blockvalstart[b] ..].
  int32_t *blockvalstart;  // numblocks + 1
  double *blockvals;
  // Duplicates: per block the first duplicate, per duplicate the dense number
  // of its representative (numdup + dense row), the ratio a_dup = ratio a_rep,
  // and, per factorization, t and s_dup / s_rep.
  int32_t *dupstart;  // numblocks + 1
  int32_t *duptarget;
  double *dupscale;
  double *dupt;
  double *dupsratio;
  int32_t numdup;
  int32_t densedim;
  int32_t borderdim;
  int32_t numdecoupled;
  int32_t numdensevars;  // densedim + borderdim
  // Numeric work of every factorization.
  double *densescale;   // numdup + densedim column scales
  double *borderdiag;   // numdensevars (border entries used)
  int32_t *denseperm;   // position -> variable (dense rows keep their order)
  int32_t *denseinv;    // variable -> position
  int32_t numnonpos;    // border entries whose diagonal is not positive
  double *coupling;     // densedim x borderdim, column-major
  double *border;       // borderdim x borderdim, column-major, lower part
  double *K;            // numdensevars^2: dotA' dotA in position order
  double *kwork;        // kind-7 products: 2 max(q^2, q numdensevars)
  int64_t kworksize;
  // Factor of the dense rows: I + S dotA' dotA S.
  spchol *schur;
  // dotA = L^-1 U by rows of the sparse factor (position order): per row
  // position its dense variables and values. The pattern is that of a
  // forward solve with the sparse right-hand side U.
  int64_t dotannz;
  int32_t *dotacount;    // m
  int64_t *dotastart;    // m + 1
  int32_t *dotasub;
  double *dotaval;
  int32_t *dotacolcount;  // entries per dense variable
  int64_t *dotagrpstart;  // supernode descriptions of the sparse solve
  int32_t *dotagrpdesc;
  // U's entries by row position: the variable, its real (into idxval) and the
  // column-store entry, for every column that a variable holds itself.
  int64_t *heldstart;  // m + 1
  int32_t *heldvar;
  int32_t *heldreal;
  int64_t *heldentry;
  int32_t notbuilt;    // 1: fewer than 4 variables, the driver does not append them
  int32_t dotaloaded;  // set by a driver that produced dotA with the factorization
  int32_t productdense;  // 1: the product is formed the dense way
  int32_t numprodcols;
  int32_t *prodcols;      // distinct plain columns held by the variables (sparse way)
  int32_t chunkwidth;     // variables per chunk of the dotA' dotA product
  int32_t numchunks;
  int32_t *chunkstart;    // numchunks + 1
  int32_t *varmark;       // numdensevars work: a variable's slot in a dotA row
};

// Blocks of the dense part into the attached record f->densepart: kinds,
// dense numbering, duplicates and the arrays of the numeric work. dupmap:
// per plain column the column of its duplicate class, numcols for none.
// Duplicates are folded only when proportional to their representative in
// every entry. 0, or 1 when memory runs out.
int32_t ipfacnextgen2_denseblocks(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                  const spm32 *termsU, const spm32 *termsV,
                                  const spmat *colstore, const int32_t *densecol,
                                  const int32_t *densegroup, const int32_t *denseterm,
                                  const int32_t *dupmap);
// Distinct row positions of the plain columns that dense variable v holds
// itself, into rows; bits: m zero bits, left zero. Returns their number.
int32_t ipfacnextgen2_denserows(ipfac *f, const spmat *colstore, int32_t v, uint32_t *bits,
                                int32_t *rows);
// Numeric data of the blocks for the scaling d and group weights groupw:
// square roots, list reals, 2 x 2 capacitance data, column scales, border
// diagonal and its order. 0, 1 when work buffers are short, 3 for a zero or
// non-finite pivot or group weight (or a negative scaling in kind 5).
int32_t ipfacnextgen2_densedata(ipfac *f, const double *d, const spm32 *groupsA,
                                const double *groupw, const spm32 *termsU,
                                const spm32 *termsV);
// U's values (after the numeric data) on dotA's pattern, in dotaval: the
// sparse right-hand side that a factorization with appended columns turns
// into dotA (it then sets dotaloaded).
void ipfacnextgen2_denseloadu(ipfac *f, const spmat *colstore);
// Low-rank part after the sparse factor is factored: dotA, K = dotA' dotA,
// the factor of the dense rows and the quasi-definite border factor. 0, 1 out
// of space, 2 or 3 (a pivot that is not positive) from the factorizations.
// dotA is solved here unless dotaloaded is set.
int32_t ipfacnextgen2_denselowrank(ipfac *f, const spmat *colstore);

// Parallel over the row chunks; one loop per vector pair.
int32_t ipfac_mulax(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                    double *const *ys, double alpha, double beta);
// Parallel over the column chunks; the i-th vectors at x + i ldx and y + i ldy.
int32_t ipfac_mulaty(ipfac *f, const spmat *store, int32_t k, const double *x, int64_t ldx,
                     double *y, int64_t ldy, double alpha, double beta);

// Solves the conic Newton system of the last factorization for k = 1
// right-hand side; fits the table slot solveconic (see ipfac_solveconicfn).
// 0, 1 when a work vector is missing, or 1 to 3 from the sparse or dense
// factor's solves.
int32_t ipfac_solveconic(ipfac *f, int32_t nthreads, const spmat *colstore, const spmat *rowstore,
                         kosm *barrows, void *handle, ipfac_scalefn scalefunc,
                         ipfac_barscalefn barfunc, int32_t k, double **xin, double **barin,
                         double **yin, double **xout, double **barout, double **yout,
                         int64_t *slicepos, int64_t slicesize, double *slicebuf);
// out (numdensevars) = dotA' y for y in the factor's order; 0.
int32_t ipfac_densedotaty(ipfac *f, int32_t nthreads, const spmat *colstore, const double *y,
                          double *out);
// y -= dotA x for x over the dense variables, y in the factor's order; 0.
int32_t ipfac_densedotax(ipfac *f, const spmat *colstore, int32_t nthreads, const double *x,
                         double *y);

// Dense-part set-up, once per symbolic set-up after the sparse factor is
// analysed: 0, 1 when memory runs out, or a sparse-factor failure 1..3.
int32_t ipfacnextgen2_densesetup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                 const spm32 *termsU, const spm32 *termsV,
                                 const spmat *colstore, const kosm *barrows,
                                 const int32_t *densecol, const int32_t *densegroup,
                                 const int32_t *denseterm);
// As ipfacnextgen2_densesetup with a given duplicate map of the plain
// columns (the column of each one's class, numcols for none) in place of the
// duplicate analysis; NULL runs the analysis.
int32_t ipfacnextgen2_densesetupdup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                    const spm32 *termsU, const spm32 *termsV,
                                    const spmat *colstore, const kosm *barrows,
                                    const int32_t *densecol, const int32_t *densegroup,
                                    const int32_t *denseterm, const int32_t *dupmap);
// Frees the dense-part record with everything it owns; NULL does nothing.
void ipfacnextgen2_freedense(sysenv *sys, ipfac_densepart **dp);


// Pieces of the dense part's solves, shared by the conic and the linear
// solve. Low-rank kinds are 1, 2, 3 and 5.
bool ipfac_denselowrank(int32_t kind);
// Place in a dense-part vector of the border index s (its sorted place).
int32_t ipfac_denseborderplace(const ipfac *f, const ipfac_densepart *dp, int32_t s);
// Sum over the columns that index s holds itself of real x x[column].
double ipfac_denseheldsum(const ipfac_densepart *dp, int32_t s, const double *x);
// Each duplicate pair turned onto its representative (forward) or back.
void ipfac_denseturndups(const ipfac *f, const ipfac_densepart *dp, double *D, bool forward);
// Column scales of the duplicates and the single dense columns: forward the
// single columns take off their dotA' y (E); back the solution is scaled and
// recorded in E for the product with dotA.
void ipfac_densescale(const ipfac *f, const ipfac_densepart *dp, double *D, double *E, bool back);
// Kinds 3 and 5 hold their pair of border entries transformed by [1 0; -l 1].
void ipfac_denseturnpairs(const ipfac *f, const ipfac_densepart *dp, double *D, bool forward);

#endif  // KOVRA_HOMO_IPFACNEXTGEN2_H
