// Linear dependency checker: finds the rows of a sparse matrix A (numcon rows,
// numvar columns) that are linear combinations of other rows.
//
// It builds a basis of numcon columns from the structural columns of A and
// one artificial column -e_i per row, factors it with an LU object, and
// probes every row whose artificial stayed basic: row pos of B^-1 is a
// combination y of rows with y_r = -1; when y'A vanishes on every structural
// column outside the basis, row r is dependent, with Σ y_i rhs_i telling a
// redundant row from an inconsistent one; otherwise the best such column
// replaces the artificial. A triangular crash and up to three trial
// factorizations choose the starting basis.
//
// The presolve knows these entries as lindep_findrows (lindep_check),
// lindep_defaultparam (lindep_setdefaults) and the statistics record
// lindep_stats (lindep_work), with the same arguments and fields.
//
// Basis codes: basis[k] < numcon is the artificial of row basis[k];
// numcon + j is structural column j. Position k is column k of the factor.
//
// Codes of lindep_refactor: 0 factored (full rank, or completed); 1 out of
// memory; 6 stopped by the progress callback; 10 the completion with
// artificials failed; 23 another LU failure; 26 rank deficient without
// completion; 30 pool space that resizing could not cure; 32 LU work limit.
// Codes of lindep_check: 0; 1 out of memory; 10 the repair of a singular
// basis failed; 12 the LU object could not be made for another reason than
// memory; 6, 23, 30 and 32 from the factorizations; 32 also when the probing
// gave up; or the nonzero value of the callback. The dependent rows found
// before a stop are reported in every case.
#ifndef KOVRA_MATH_LINDEP_H
#define KOVRA_MATH_LINDEP_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;
struct spmat;
struct lu;

struct lindep_param {
  int32_t printlevel;  // message level; sections and lines print below it
  double tolaij;       // printed only
  double tolcrash;     // a crash pivot must exceed it; its root is the trial pivot tolerance
  double tolunused;    // not read
  double tolabsdep;    // absolute floor of the dependency test
  double tolreldep;    // relative factor of the dependency test
  int32_t wrkabs;      // fruitless probes (in hundreds) before giving up
  int32_t wrkrel;      // enables the give-up rule (negative: always)
};

struct lindep_work {
  int32_t nprobe;   // rows probed
  workcount flops;  // floating-point work of the probing
};

// Progress callback: stage 0 at entry, 1 while working, 2 at the end;
// nonzero stops the checker.
typedef int32_t (*lindep_callback)(void *cbdata, int32_t stage);

void lindep_setdefaults(lindep_param *param);

// Bytes of pool space a check of an m x n matrix takes at most.
void lindep_worksize(int32_t m, int32_t n, int64_t *bytes);

// arows and acols hold A by rows and by columns. rowflag: 0 for a row to
// examine, nonzero for an excluded row (1 on return); deprows and depval
// (may be null) have numcon entries; cb may be null.
int32_t lindep_check(sysenv *sys, bufenv *pool, const lindep_param *param, lindep_work *work,
                     int32_t numcon, int32_t numvar, const spmat *arows, const spmat *acols,
                     const double *rhs, int32_t *rowflag, int32_t *basis, int32_t *ndep,
                     int32_t *deprows, double *depval, void *cbdata, lindep_callback cb);

// Factors the basis in o (created for numcon rows). An artificial enters
// with -1 when include is set or its row is excluded, else as an empty
// column; structural columns keep their entries in rows with rowflag 0.
// With completion a rank-deficient factor is completed by artificials
// (*added of them) instead of answering 26.
int32_t lindep_refactor(sysenv *sys, bufenv *pool, int32_t printlevel, int32_t include,
                        int32_t completion, int32_t numcon, int32_t numvar, const spmat *acols,
                        const int32_t *rowflag, const int32_t *basis, lu *o, void *reserved,
                        int32_t *added);

// Prints the sizes and norms of the factor when level < printlevel.
void lindep_printlustats(sysenv *sys, int32_t printlevel, lu *o, int32_t level);

#endif  // KOVRA_MATH_LINDEP_H
