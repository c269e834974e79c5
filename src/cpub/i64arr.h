// Arrays of 8-byte elements: tagged allocation, copy, fill and permutation.
#ifndef KOVRA_CPUB_I64ARR_H
#define KOVRA_CPUB_I64ARR_H

#include <cstdint>

struct sysenv;

int64_t *i64arr_calloc(sysenv *sys, const char *path, int32_t line, uint64_t n);
int64_t *i64arr_alloc(sysenv *sys, const char *path, int32_t line, uint64_t n);
void i64arr_free(sysenv *sys, const char *path, int32_t line, int64_t **arr);
void i64arr_copy(uint64_t n, const int64_t *src, int64_t *dst);
void i64arr_fill(uint64_t n, int64_t value, int64_t *arr);
// x[i] becomes the old x[perm[i]]; scratch holds n elements and must not be x.
void i64arr_permute(int32_t n, int64_t *x, const int32_t *perm, int64_t *scratch);

#endif  // KOVRA_CPUB_I64ARR_H
