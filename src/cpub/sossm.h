// Symmetric matrix store: the sparse symmetric matrices of a task, each known
// by its id (the position at which it was appended). Matrices are only
// appended; their records live in a paged byte store.
#ifndef KOVRA_CPUB_SOSSM_H
#define KOVRA_CPUB_SOSSM_H

#include <cstdint>

struct sysenv;
struct bufenv;
struct bsto;

// Record layouts: 'E' holds nnz, subi, subj and values; 'F' holds nnz, one
// subscript per entry and the values.
enum : char { SOSSM_KIND_E = 'E', SOSSM_KIND_F = 'F' };

// Result codes.
enum { SOSSM_OK = 0, SOSSM_DAMAGED = 2, SOSSM_NOMEMORY = 3 };

struct sossm {
  sysenv *sys;
  struct bufenv *bufenv;  // work buffers of the two products
  int64_t num;            // matrices held, ids 0 .. num-1
  int64_t maxnum;
  int32_t *dim;     // order of each matrix
  char *kind;       // record layout of each matrix
  int64_t *offset;  // byte position of each record in the page store
  bsto *pages;      // absent until the first capacity above 0
};

sossm *sossm_create(sysenv *sys, struct bufenv *bufenv);
void sossm_free(sossm **s);
sossm *sossm_clone(sysenv *sys, struct bufenv *bufenv, const sossm *src);
void sossm_clear(sossm *s);
int32_t sossm_reserve(sossm *s, int64_t capacity);
int64_t sossm_getnum(const sossm *s);
int64_t sossm_getcapacity(const sossm *s);

int32_t sossm_append(sossm *s, int32_t dim, int64_t nnz, const int32_t *subi, const int32_t *subj,
                     const double *val, int64_t *id);
int32_t sossm_appendf(sossm *s, int32_t dim, int64_t nnz, const int32_t *sub, const double *val,
                      int64_t *id);

int32_t sossm_getdim(sossm *s, int64_t id);
int64_t sossm_getnnz(sossm *s, int64_t id);
int32_t sossm_iskind(sossm *s, int64_t id, char kind);
// Each output may be NULL.
int32_t sossm_getmatrix(sossm *s, int64_t id, int64_t *nnz, int32_t *subi, int32_t *subj,
                        double *val);
// nnz may be NULL; sub and val are required.
int32_t sossm_getmatrixf(sossm *s, int64_t id, int64_t *nnz, int32_t *sub, double *val);

// Position of (i, j), i >= j, in a packed lower triangle of order n.
inline int64_t sossm_packedpos(int64_t n, int64_t i, int64_t j) {
  return j * n - j * (j + 1) / 2 + i;
}
// r = <matrix id, X> for a packed symmetric X (off-diagonal entries count twice).
int32_t sossm_dotpacked(sossm *s, int64_t id, const double *x, double *r);
// X += alpha * matrix id, X packed.
int32_t sossm_addtopacked(sossm *s, int64_t id, double *x, double alpha);

#endif  // KOVRA_CPUB_SOSSM_H
