// Update kernels shared by the assembly of the factor storage and the
// left-looking pull updates: the outer product of one sparse column, a
// rank-k update of a lower trapezoid, and the store of a dense update block
// into the panels of L.
#ifndef KOVRA_MATH_SPCHOLPUSH_H
#define KOVRA_MATH_SPCHOLPUSH_H

#include <cstdint>

struct spchol;
struct cottont;

// Reads a status word shared by threads (after a full fence).
int32_t spchol_readstatus(const int32_t *status);
// Sets the status word to code when it is still 0 (the first failure stays).
void spchol_failstatus(int32_t *status, int32_t code);

// T[pos[i] ld + pos[j]] -= v[i] v[j] for j < k, j <= i < m (T row-major).
// Nothing once *flag is set.
void spchol_pushcolumn(spchol *obj, int32_t m, int32_t k, const double *v, const int32_t *pos,
                       double *T, int32_t ld, int32_t *flag);
// The lower trapezoid (mrows x wupdate) of T += alpha A A^T, A mrows x k
// (row-major with colmajor 0, else column-major). A failure of the dense
// kernel sets *flag to 4. Nothing once *flag is set, or when k or mrows is
// below 1.
void spchol_pushsyrk(double alpha, spchol *obj, cottont *pool, int32_t nthreads, int32_t colmajor,
                     int32_t k, int32_t mrows, int32_t wupdate, const double *A, int32_t lda,
                     double *T, int32_t ld, int32_t *flag);
// Adds the lower triangle of U (entry for list positions r >= c at
// U[c ld + r]) into L at (list[r], list[c]); list ascending global columns.
void spchol_pushstore(spchol *obj, int32_t m, const int32_t *list, const double *U, int32_t ld);

#endif  // KOVRA_MATH_SPCHOLPUSH_H
