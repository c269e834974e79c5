// Basic values, duals and reduced costs from the problem data and the
// current basis factor, by residual correction: the current values stay,
// their residual is formed from the data, and one solve with the LU corrects
// them. Starting from zeros this is a plain solve; values that drifted are
// refined; a residual below tol skips the solve. The LU must hold a ready
// factor of the basis list. Nothing here allocates: work holds 2m doubles.
#ifndef KOVRA_SIMPLEX_USIMPLEXVAL_H
#define KOVRA_SIMPLEX_USIMPLEXVAL_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// xb (by basis position) is scattered into xc and xx; r = xc - A xx; when
// max|r| >= tol, B d = r is solved, xb += d, and xb is scattered again.
// resnorm = max|r| and corrnorm = max|d| (0 without a solve); either may be
// null. A is the column-wise matrix; its product skips the columns whose
// value is zero, so At (the row-wise copy) and n are not read. Timed in slot
// 19 of the kind (0..3).
void usimplex_computexb(sysenv *sys, const simplex_param *param, int32_t kind,
                        simplex_info *info, int32_t m, int32_t n, double tol, const spmat *A,
                        const spmat *At, double *xc, double *xx, const int32_t *basis,
                        double *xb, lu *o, double *resnorm, double *corrnorm, int64_t worksize,
                        double *work);

// y is corrected so that B'y = c_B - s_B: the residual of position k is
// cc[j] - sc[j] + y[j] for a logical j, cx[j] - sx[j] - A_j'y for a
// structural; when max|r| >= tol, B'd = r is solved and y += d. sc and sx
// are the bound duals (null: zero). n and At are not read. Timed in slot 6.
void usimplex_computey(sysenv *sys, const simplex_param *param, int32_t kind,
                       simplex_info *info, int32_t m, int32_t n, double tol, const double *cc,
                       const double *cx, const spmat *A, const spmat *At, double *y,
                       const double *sc, const double *sx, const int32_t *basis, lu *o,
                       double *resnorm, double *corrnorm, int64_t worksize, double *work);

// dc = cc + y, dx = cx - A'y (by rows of At when given, else by columns).
void usimplex_reducedcosts(sysenv *sys, const simplex_param *param, int32_t m, int32_t n,
                           const double *cc, const double *cx, const spmat *A, const spmat *At,
                           const double *y, double *dc, double *dx);

#endif  // KOVRA_SIMPLEX_USIMPLEXVAL_H
