// The basis of the classic simplex kept as an object between optimizations:
// the basis list, the LU factor of the basis matrix, a copy of the
// structural columns that the factor was computed from, and the dual
// simplex's pricing weights of the basic positions. A task keeps one for
// warm starts (and frees it when its rows or columns are removed); the
// simplex driver and the basis-solve functions reach the basis through it.
//
// Entries of the list follow the simplex index space (simplex.h): k < m is
// the logical of row k (column -e_k), m + j is variable j.
//
// Lifecycle: created empty (no basis, nothing factored, no weights); grows,
// never shrinks, when a larger problem is factored; holds a factor and the
// stored columns after bsimplex_updatebasis with luisok; loses the factor
// when the list is rebuilt, the sizes change or verification fails.
#ifndef KOVRA_SIMPLEX_BSIMPLEX_H
#define KOVRA_SIMPLEX_BSIMPLEX_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;

struct bsimplex {
  sysenv *sys;
  int32_t maxdim;    // the largest m the object is sized for
  int32_t basisdim;  // valid leading entries of basis; 0: no basis
  int32_t *basis;    // [maxdim] position -> variable
  // The columns the factor was computed from, by position: position i owns
  // colsub/colval[colptr[i] .. colptr[i+1]); a logical owns an empty range.
  int32_t colcap;    // capacity of colsub and colval (0 before the first store)
  int32_t *colptr;   // [maxdim + 1]
  int32_t *colsub;
  double *colval;
  lu *factor;        // the LU, maxdim x maxdim
  int32_t weightsvalid;  // weights belong to the current list
  int32_t weightskind;   // kind the dual simplex handed back with them; 2 at creation
  double *weights;       // [maxdim] dual pricing weight of each position
};

// An object for up to m rows; the LU's relative pivot threshold is
// param->tolabspiv, its work timing on with param->timinglevel. NULL when
// memory is short (nothing is left allocated).
bsimplex *bsimplex_create(sysenv *sys, const simplex_param *param, int32_t m);
// Frees the object and all it holds and sets the pointer to NULL; NULL is ignored.
void bsimplex_free(bsimplex **object);

int32_t bsimplex_getbasisdim(const bsimplex *object);
int32_t *bsimplex_getbasis(bsimplex *object);
lu *bsimplex_getlu(bsimplex *object);

// Turns the status keys into a basis list and delivers a factored basis:
// the stored factor is kept when the list is unchanged and every stored
// column equals its column of A exactly (lu_verify 1 or more), and
// refactored otherwise (lu_verify 2 or more; 0 does no verification). The
// list is rebuilt from the keys when they changed: basic logicals in row
// order, then basic structurals in variable order. A basic key beyond the
// numcon that the list holds is surplus: with fixextra it becomes
// superbasic (2) in the caller's keys, else the result is 20. When numcon
// exceeds maxdim the object first grows to newdim (>= numcon). The weights
// survive an unchanged list, and rows added as basic logicals to an
// unchanged list whose factor verifies.
// isupply >= numcon + numvar and dsupply >= numcon (fatal otherwise).
// Results: 0; 1 out of memory (growth: the object unchanged); 20 surplus
// keys; 23 the LU cannot take numcon; 26 singular or a failed
// refactorization. The out-pointers (each may be null) receive the entries
// placed in the list, the list and the LU.
int32_t bsimplex_factorbasis(int32_t deblev, int32_t lutiming, bsimplex *object,
                             int32_t lu_verify, int32_t fixextra, int32_t newdim,
                             int32_t numcon, int32_t numvar, const spmat *A, int32_t *skc,
                             int32_t *skx, int32_t *bnumcon, int32_t **basis, lu **luout,
                             int64_t isupply, int32_t *iwork, int64_t dsupply, double *dwork);

// Records that the LU holds the factor of the first m list entries: with
// luisok the structural columns are stored, without it the LU is
// invalidated. 0, or 1 when memory is short (no stored columns are left).
int32_t bsimplex_updatebasis(int32_t deblev, bsimplex *object, int32_t m, const spmat *A,
                             int32_t luisok);

// Renumbers the list of m entries after the problem was compressed or
// uncompressed: a logical e becomes rowmap[e] (when in [0, m)), a structural
// m + colmap[e - m] (when >= 0), anything else m + marker. With basisdim !=
// m it only forgets the list (basisdim 0). Answers 0.
int32_t bsimplex_remapbasis(bsimplex *object, int32_t m, int32_t nvar, int32_t marker,
                            const int32_t *rowmap, const int32_t *colmap);

// Saves the weights of the m positions from the row and column weight
// arrays; restore writes them back (1, or 0 when there are none: then they
// are dropped); drop forgets them. A NULL object: nothing (restore answers 0).
void bsimplex_saveweights(bsimplex *object, int32_t kind, int32_t m, const double *roww,
                          const double *colw);
int32_t bsimplex_restoreweights(sysenv *sys, bsimplex *object, int32_t m, int32_t nvar,
                                double *roww, double *colw);
void bsimplex_dropweights(bsimplex *object);

// Estimate of the 1-norm of the basis matrix from products with B and B'
// (at most five rounds); y holds m doubles, work 2m (worksize). Answers 0.
int32_t bsimplex_normest(sysenv *sys, int32_t m, const spmat *A, const int32_t *basis,
                         double *est, double *y, int64_t worksize, double *work);
// Estimate of the 1-norm of B^-1 from the ready factor (x: m doubles, work:
// worksize >= 2m doubles); 1.0 for a factor of no rows and columns. 0, or 34
// when a solve overflowed (the estimate stays -1).
int32_t bsimplex_invnormest(lu *o, double *est, double *x, int64_t worksize, double *work);
// Both estimates; work holds 3m doubles (fatal otherwise). 0 or 34.
int32_t bsimplex_condest(sysenv *sys, lu *o, int32_t m, const int32_t *basis, const spmat *A,
                         double *normB, double *normBinv, int64_t worksize, double *work);

#endif  // KOVRA_SIMPLEX_BSIMPLEX_H
