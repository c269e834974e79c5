// Dense-kernel table of an environment or a task. This module holds the table
// record, its life cycle and the level-1 entries the sparse stores rely on:
// double-array allocation, strided copies, fills and scalings, sparse
// axpy/dot/gather/scatter, the shared error flag and the panel leading dimension.
#ifndef KOVRA_MATH_MATHENV_H
#define KOVRA_MATH_MATHENV_H

#include <cstdint>

struct sysenv;
struct bufenv;

struct mathenv {
  sysenv *sys;       // allocation and assertions of the entries
  bufenv *buf;       // work buffers of the entries (not owned)
  int32_t rowalign;  // row-alignment count of dense panels
};

// Creates a table over a sysenv and a buffer pool; NULL when out of memory.
mathenv *mathenv_create(sysenv *sys, bufenv *buf);
// Frees the table (not its sysenv or bufenv) and sets the pointer to NULL.
void mathenv_destroy(mathenv **menv);

// n uninitialised doubles tagged with the caller's path and line, or NULL.
double *mathenv_allocdbl(mathenv *menv, const char *path, int32_t line, int64_t n);
// Frees a block of mathenv_allocdbl and sets the pointer to NULL; NULL does nothing.
void mathenv_freedbl(mathenv *menv, const char *path, int32_t line, double **block);

// Leading dimension of a dense panel of n rows.
int32_t mathenv_ld(const mathenv *menv, int32_t n);

// Error flag shared by parallel entries: cleared, read after a full fence.
void mathenv_clearflag(mathenv *menv, void *unused, int32_t *flag);
int32_t mathenv_readflag(mathenv *menv, int32_t *flag);

void mathenv_copy32(int32_t n, const double *x, int32_t incx, double *y, int32_t incy);
void mathenv_copy(int64_t n, const double *x, int64_t incx, double *y, int64_t incy);
void mathenv_fill(int64_t n, double *x, int64_t incx, double value);
// x[k] = old x[perm[k]]; sets the flag 0 -> 1 and leaves x unchanged when no
// work buffer can be had.
void mathenv_permute(mathenv *menv, int64_t n, double *x, const int64_t *perm, int32_t *flag);
// x = alpha x; alpha 0 stores zeros without reading x.
void mathenv_scal32(int32_t n, double *x, int32_t incx, double alpha);
void mathenv_scal(int64_t n, double *x, int64_t incx, double alpha);
void mathenv_zero(int64_t n, double *x, int64_t incx);
// Zeroes rows x cols of a column-major matrix with leading dimension ld.
void mathenv_zeromatrix(mathenv *menv, int32_t rows, int32_t cols, double *a, int32_t ld);

// Sparse level 1: y[idx[k]] += alpha val[k]; sum of val[k] x[idx[k]]; gather; scatter.
void mathenv_axpyi32(int32_t n, const double *val, const int32_t *idx, double *y, double alpha);
void mathenv_axpyi(int64_t n, const double *val, const int64_t *idx, double *y, double alpha);
double mathenv_doti32(int32_t n, const double *val, const int32_t *idx, const double *x);
double mathenv_doti(int64_t n, const double *val, const int64_t *idx, const double *x);
void mathenv_gthr32(int32_t n, const double *x, double *val, const int32_t *idx);
void mathenv_sctr32(int32_t n, const double *val, const int32_t *idx, double *y);

#endif  // KOVRA_MATH_MATHENV_H
