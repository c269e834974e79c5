// Objective values of a working-problem solution by bound status, and
// in-place permutations of arrays.
#ifndef KOVRA_SIMPLEX_SIMPLEXOBJ_H
#define KOVRA_SIMPLEX_SIMPLEXOBJ_H

#include <cstdint>

struct sysenv;
struct spmat;
struct simplex_param;
struct simplex_info;

// The dual objective start + sum of dual times bound over rows, then
// columns. A row's dual is dc[i], else y[i] (+ rowshift[i]); a column's is
// dx[j], else c[j] - A_j'y (without c: -A_j'y). A fixed entry adds dual times
// its lower bound (its alternative bound when keys and the alternative array
// are given and the entry is not basic). Without keys another entry adds d bl
// (LO) or d bu (UP, RA) for d < -tol and d bl (LO, RA) or d bu (UP) for d > 0.
// With keys: at UP d bu, at LO d bl (mode 3: a dual of the sign the status
// forbids counts as 0); basic and superbasic as without keys but the positive
// side needing d > tol; other keys nothing. Timed in slot 28 of the kind.
double simplex_dualobj(sysenv *sys, int32_t kind, const simplex_param *param, simplex_info *info,
                       int32_t mode, int32_t m, double tol, double start, int32_t n,
                       const double *rowshift, const double *c, const spmat *A,
                       const int32_t *bkc, const double *blc, const double *buc,
                       const int32_t *bkx, const double *blx, const double *bux, const double *y,
                       const int32_t *skc, const double *dc, const int32_t *skx,
                       const double *dx, const double *altrowbound, const double *altcolbound);

// The primal objective start + cc'xc + c'xx into *primal and the dual
// objective start + sum (lower dual * lower bound) - (upper dual * upper
// bound) into *dual, with the dual (y[i] of a row, dx[j] of a column) split
// by the status key; each computed and stored only when its pointer is given.
// Timed in slot 28 of the kind.
void simplex_objectives(sysenv *sys, int32_t kind, const simplex_param *param,
                        simplex_info *info, int32_t mode, int32_t m, int32_t n, double start,
                        const int32_t *bkc, const double *blc, const double *buc,
                        const int32_t *skc, const int32_t *bkx, const double *blx,
                        const double *bux, const int32_t *skx, const double *y, const double *dx,
                        const double *cc, const double *c, const double *xc, const double *xx,
                        double *primal, double *dual);

// x_new[perm[i]] = x_old[i] for i < count, through scratch (count entries).
void simplex_permuteint(int32_t count, const int32_t *perm, int32_t *x, int32_t *scratch);
void simplex_permutedouble(int32_t count, const int32_t *perm, double *x, double *scratch);

#endif  // KOVRA_SIMPLEX_SIMPLEXOBJ_H
