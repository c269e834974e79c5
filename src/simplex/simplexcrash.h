// Crash basis: a starting basis list built from marks on rows (2: the
// row's logical must be basic) and structurals (2: a crash candidate).
// Variant 2 runs the triangular stage only; variant 6 adds a maximum
// transversal and a greedy stage over superbasic structurals. Whatever is
// left open is completed by logicals through the basis repair, and the
// factor is checked for quality. Status keys of what becomes basic are set
// to 1; every other key gets its entry value back (an entry key of 1 that
// is not in the basis becomes 0, unknown).
#ifndef KOVRA_SIMPLEX_SIMPLEXCRASH_H
#define KOVRA_SIMPLEX_SIMPLEXCRASH_H

#include <cstdint>

struct sysenv;
struct spmat;
struct lu;
struct simplex_param;
struct simplex_info;

// 0, or 1 when a private array or the queue cannot be allocated (the basis
// list is then not meaningful). A failed repair is left in info->resp, and
// then info->solvalid = 0. iwork and dwork must hold what an m x m
// factorization asks (lufac_worksize) and what the stages ask; dwork at least
// 3m. The reserved slots are not read. With timinglevel the time goes to
// timer 25 of kind 0.
int32_t simplex_crash(sysenv *sys, const simplex_param *param, simplex_info *info, int32_t m,
                      int32_t n, const spmat *A, const spmat *At, const int32_t *bkc,
                      const double *blc, const double *buc, const int32_t *bkx,
                      const double *blx, const double *bux, int32_t *basis,
                      const void *reserved1, int32_t *skc, int32_t *skx, const void *reserved2,
                      const double *xx, const int32_t *rowmark, const int32_t *colmark,
                      const int32_t *rowweight, const int32_t *colweight, lu *o,
                      int64_t iworksize, int32_t *iwork, int64_t dworksize, double *dwork,
                      int32_t variant);

#endif  // KOVRA_SIMPLEX_SIMPLEXCRASH_H
