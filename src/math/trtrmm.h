// The product of two lower triangles, C := A' B (A, B lower, n x n,
// column-major; C full): about 2n^3/3 flops, against n^3 for a triangular
// multiply of a full copy. Entries above the diagonals of A and B are never
// read.
#ifndef KOVRA_MATH_TRTRMM_H
#define KOVRA_MATH_TRTRMM_H

#include <cstdint>

struct mathenv;
struct cottont;

// C must not overlap A or B. The columns of C are cut into pieces of a
// fixed width whatever the thread count, each formed by serial back-end
// calls from A and its own columns of B alone: the result has the same bits
// at every thread count. nthreads 1 (or a null pool) runs on the calling
// thread.
void trtrmm_ltl(mathenv *env, cottont *pool, int32_t nthreads, int32_t n, const double *A,
                int32_t lda, const double *B, int32_t ldb, double *C, int32_t ldc);

#endif  // KOVRA_MATH_TRTRMM_H
