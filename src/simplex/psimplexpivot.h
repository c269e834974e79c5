// Basis change of the primal simplex: moves the values by the step, makes
// the leaving variable nonbasic at the bound it reached and puts the
// entering one into its basis position (or only flips the entering variable
// to its other bound), and keeps the row-wise copy of the nonbasic columns
// current. The LU's column replacement is the caller's.
#ifndef KOVRA_SIMPLEX_PSIMPLEXPIVOT_H
#define KOVRA_SIMPLEX_PSIMPLEXPIVOT_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;
struct usimplex_candlist;

// method: the pricing method (1..9), or 11 for a caller without a row-wise
// copy; methods 1 and 11 leave At alone, 6..9 update it only with
// rowcopyflag (a leaving variable outside the restricted set is not added).
// outcome is the ratio test's (0, 1, 3 or 4; others are fatal).
void psimplex_pivot(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t method,
                    usimplex_candlist *pool, int32_t m, double tol, double step, int32_t n,
                    const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                    const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                    double *xx, double *xc, int32_t *basis, double *xb, const spmat *A,
                    spmat *At, int64_t rowcopynnz, int32_t q, int32_t alphacount,
                    const double *alphaval, const int32_t *alphaidx, int32_t outcome,
                    int32_t leaving, int32_t *extracount, int32_t *extralist,
                    int32_t *extramarks, int32_t *fixedbasic, int32_t *lastprogress,
                    int32_t rowcopyflag, const int32_t *setflags);

#endif  // KOVRA_SIMPLEX_PSIMPLEXPIVOT_H
