// Append-only store of sparse symmetric matrices in triplet form, each with
// an integer tag, kept in a paged byte store. Nothing in the library calls it
// at present; the symmetric matrix store of the tasks is sossm.
#ifndef KOVRA_CPUB_AOSSM_H
#define KOVRA_CPUB_AOSSM_H

#include <cstdint>

struct sysenv;
struct bsto;

// Result codes.
enum { AOSSM_OK = 0, AOSSM_DAMAGED = 2, AOSSM_NOMEMORY = 3 };

struct aossm {
  sysenv *sys;
  int64_t count;
  int64_t capacity;
  int32_t *tags;
  int64_t *offsets;  // byte position of each matrix in the store
  bsto *store;       // made at the first growth
};

aossm *aossm_create(sysenv *sys);
void aossm_destroy(aossm **a);
int64_t aossm_count(const aossm *a);
int64_t aossm_capacity(const aossm *a);
int32_t aossm_grow(aossm *a, int64_t capacity);
int32_t aossm_append(aossm *a, int32_t tag, int64_t n, const int32_t *rows, const int32_t *cols,
                     const double *values, int64_t *index);
int32_t aossm_gettag(aossm *a, int64_t i);
int64_t aossm_getlength(aossm *a, int64_t i);
// Each output may be NULL.
void aossm_get(aossm *a, int64_t i, int64_t *n, int32_t *rows, int32_t *cols, double *values);

#endif  // KOVRA_CPUB_AOSSM_H
