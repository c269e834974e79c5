// Cholesky factorization of dense blocks: the back end's on the calling
// thread, and a parallel one on a cotton pool whose cuts depend on the order
// alone (the same factor at every thread count; with one thread the pool may
// be NULL). The parallel one is lower only (an upper factor is the back
// end's): right-looking recursive below kPotrfTiledOrder, tiled from there.
#ifndef KOVRA_MATH_POTRF_H
#define KOVRA_MATH_POTRF_H

#include <cstdint>

struct mathenv;
struct cottont;

void potrf_potrf(mathenv *env, int32_t uplo, int32_t n, double *A, int32_t lda,
                 int32_t *status);
void potrf_ppotrf(mathenv *env, cottont *pool, int32_t nthreads, int32_t uplo, int32_t n,
                  double *A, int32_t lda, int32_t *status);
// Order of the leading block that ppotrf factors first; 0 when the order is
// small enough for one call of the back end.
int32_t potrf_split(int32_t block, int32_t n);

// From this order the parallel factor works on square tiles on a team: each
// panel's factor and solves go first, on whichever member is free, and the
// updates by tiles across the team, a later panel starting as soon as its
// tiles are up to date.
constexpr int32_t kPotrfTiledOrder = 256;
constexpr int32_t kPotrfMaxTiles = 64;
// Tile order of the tiled factor at order n (by the order alone); 0 below
// kPotrfTiledOrder.
int32_t potrf_tile(int32_t n);

#endif  // KOVRA_MATH_POTRF_H
