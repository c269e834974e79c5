// The set-up of the clean-up pass: it makes the dual values of a finished
// basic solution agree with its basis without changing the primal values
// (one-row dual moves, exchanges of basic columns with a nonzero reduced
// cost for nonbasic ones with a zero reduced cost, a refactorization with
// singularity repair), or turns a dual move without a breakpoint into a ray
// that proves the problem primal infeasible. The dual clean-up then zeroes
// the reduced costs of the basic entries that must carry none.
#ifndef KOVRA_SIMPLEX_SIMPLEXCLEANSET_H
#define KOVRA_SIMPLEX_SIMPLEXCLEANSET_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// Work demands of simplex_cleansetup.
int64_t simplex_cleansetupints(int32_t m, int32_t n);
int64_t simplex_cleansetupdoubles(int32_t m, int32_t n);

// slc and slx hold the reduced costs cc + y and cx - A'y on entry; sskc and
// sskx are the status keys saved before the clean-up (only SUPBAS is read).
// Updates skc, skx, y, slc, slx, the basis list, its factor in o and the
// basic values xb; xc and xx come back unchanged unless the refactorization
// fails (info->resp nonzero). With a ray: *prosta 4, *solsta 5, y, slc and
// slx the ray. Workspaces: simplex_cleansetupints and _doubles entries;
// auxsize must be at least 3m.
void simplex_cleansetup(sysenv *sys, const simplex_param *param, simplex_info *info,
                        int32_t *prosta, int32_t *solsta, int32_t m, int32_t n, const double *cc,
                        const double *cx, const spmat *A, const spmat *At, const int32_t *bkc,
                        const double *blc, const double *buc, const int32_t *bkx,
                        const double *blx, const double *bux, int32_t *skc, int32_t *skx,
                        const int32_t *sskc, const int32_t *sskx, double *y, double *slc,
                        double *slx, double *xc, double *xx, int32_t *basis, double *xb, lu *o,
                        int64_t iwsize, int32_t *iw, int64_t dwsize, double *dw, int64_t auxsize);

// Sets to zero the reduced cost of every basic entry that is superbasic in
// the saved keys, below cleandualtol, or marked LOW/UPR by the superbasic
// push (a fixed entry only by its mark), then recomputes y and all reduced
// costs when any changed. dw needs 3m doubles.
void simplex_cleanduals(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                        int32_t n, const double *cc, const double *cx, const spmat *A,
                        const int32_t *bkc, const int32_t *bkx, const int32_t *sskc,
                        const int32_t *sskx, double *y, double *slc, double *slx,
                        const int32_t *basis, lu *o, const int32_t *rowmark,
                        const int32_t *colmark, int64_t dwsize, double *dw);

#endif  // KOVRA_SIMPLEX_SIMPLEXCLEANSET_H
