// Sparse matrices written to files, column by column in compressed-column
// form (per column a count and a 64-bit start into shared row indices and
// values). The files open without following a symbolic link at the path and
// must be regular files.
#ifndef KOVRA_MATH_MATRIXIO_H
#define KOVRA_MATH_MATRIXIO_H

#include <cstdint>

struct sysenv;

// Text: the index origin, the row count, ncol and the ncol counts, one
// integer a line; then the row indices column by column (map[r] when a row
// map is given); then the values in exponent form with 16 digits after the
// point. A name ending in ".gz" writes gzip, ".zst" zstd. Prints "Writing
// path: %s". 0, or the file layer's status of the first failure.
int32_t matrixio_writesparsetext(sysenv *sys, const char *path, int32_t origin, int32_t nrows,
                                 int32_t ncol, const int32_t *counts, const int64_t *starts,
                                 const int32_t *rows, const double *values, const int32_t *map);
// Binary, native little-endian: 32-bit origin, row count, ncol, the ncol
// counts, the 32-bit row indices, then the 64-bit values. flag must be 0.
int32_t matrixio_writesparsebin(sysenv *sys, const char *path, int32_t origin, int32_t nrows,
                                int32_t ncol, const int32_t *counts, const int64_t *starts,
                                const int32_t *rows, const double *values, int32_t flag);

#endif  // KOVRA_MATH_MATRIXIO_H
