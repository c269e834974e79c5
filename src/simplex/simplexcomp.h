// Compression of the simplex problem: fixed variables (and, on request,
// free constraints) are taken out before a run by renumbering. Kept rows and
// columns move to the front of every per-row and per-column array in their
// order, removed ones to the back (the first removed gets the last
// position), and the counts shrink. A fixed variable's entries move into the
// row bounds and its cost into the objective constant; a free row's cost
// folds into the costs of its columns. simplex_uncompress restores numbering,
// data and matrix, and completes the solution for the removed items.
//
// In-place mode (Aout and Atout null) compresses the caller's A and At and
// saves the removed entries in the record; copy mode leaves A and At alone
// and builds compressed copies in *Aout and *Atout, freed by the
// uncompression. Removed entries are those in a removed column or a removed
// row, in both modes.
#ifndef KOVRA_SIMPLEX_SIMPLEXCOMP_H
#define KOVRA_SIMPLEX_SIMPLEXCOMP_H

#include <cstdint>

struct sysenv;
struct spmat;
struct bsimplex;
struct simplex_param;
struct simplex_info;

struct simplex_comp {
  int32_t numcon0, numvar0;  // sizes before compression
  int32_t numcon, numvar;    // kept counts
  int32_t *rowmap;           // [numcon0] new position of each constraint
  int32_t *colmap;           // [numvar0] new position of each variable
  int64_t nsaved;            // saved entries (in-place mode)
  int32_t *savedcol, *savedrow;
  double *savedval;
  int32_t nboundrows;        // rows touched by removed entries, bounds saved
  int32_t *boundrows;
  double *savedblc, *savedbuc;
  int32_t key;               // layout of the saved entries: 0 triplets
  int32_t copymode;
  // Set by the caller before the uncompression when it drops A and At right
  // after: in-place mode then leaves them compressed and completes the
  // removed items from the saved entries, to the same values.
  int32_t dropmatrices;
  // Ready for the uncompression, so that it needs no memory of its own.
  int32_t *rowback, *colback;  // [numcon0], [numvar0] inverse maps
  int32_t *iscratch;           // [max(numcon0, numvar0)]
  double *dscratch;
  // Exact restore of what the folding changed, when untouched since.
  double cfix0, cfixfolded;
  int32_t ncostcols;
  int32_t *costcols;
  double *cx0, *cxfolded;
};

// 0 (also when nothing could be removed: in in-place mode no record is made
// and *record is null) or 1 when memory is short: then no record remains and
// A, At and every array are as on entry. A fixed variable is removed unless
// allfixed is 0, param->hotstart is set and its status is basic; free rows go
// with dropfree. With a basis object its list is renumbered (a list that
// loses rows is forgotten). reserved is not read.
int32_t simplex_compress(sysenv *sys, const simplex_param *param, const void *reserved,
                         int32_t *numcon, int32_t *numvar, bsimplex **basisobj, int32_t allfixed,
                         int32_t dropfree, double *cc, double *cx, double *cfix, spmat *A,
                         spmat *At, spmat **Aout, spmat **Atout, int32_t *bkc, double *blc,
                         double *buc, int32_t *bkx, double *blx, double *bux, int32_t *skc,
                         int32_t *skx, double *xc, double *xx, double *y, double *slc,
                         double *suc, double *slx, double *sux, simplex_comp **record);

// Nothing when *record is null. In in-place mode A and At come back whole,
// their vectors sorted, unless the record's dropmatrices is set (then they
// stay compressed and must not be read again). The values of removed items are scaled by
// 0 for the certificate statuses 5 and 6 and by 1 otherwise, unless
// keepvalues (primal values) or keepcosts (duals) keeps them at 1. The
// record is freed. The reserved slots and keptnumvar are not read.
void simplex_uncompress(sysenv *sys, const void *reserved, simplex_info *info,
                        int32_t keepvalues, int32_t keepcosts, int32_t reserved2,
                        int32_t keptnumvar, double *cc, double *cx, double *cfix, spmat *A,
                        spmat *At, spmat **Aout, spmat **Atout, int32_t *bkc, double *blc,
                        double *buc, int32_t *bkx, double *blx, double *bux, int32_t reserved3,
                        int32_t solsta, int32_t *skc, int32_t *skx, double *xc, double *xx,
                        double *y, double *slc, double *suc, double *slx, double *sux,
                        bsimplex **basisobj, const void *reserved4, int32_t *numcon,
                        int32_t *numvar, simplex_comp **record);

// Frees the record and all it holds; sets *record to null (null is left).
void simplex_freecompress(sysenv *sys, simplex_comp **record);

#endif  // KOVRA_SIMPLEX_SIMPLEXCOMP_H
