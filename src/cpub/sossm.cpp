// Symmetric matrix store. Record sizes and packed positions are 64-bit, so
// large matrices and large orders cannot overflow them.
#include "cpub/sossm.h"

#include <algorithm>
#include <cstring>

#include "cpub/bsto.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/sossm";

static const int64_t kPageSize = 128000;

// Relies on zeroed memory: no records, no capacity, no arrays and no page store. The first
// sossm_reserve with a positive size creates the pages.
sossm *sossm_create(sysenv *sys, struct bufenv *bufenv) {
  sossm *s = static_cast<sossm *>(sysenv_calloc(sys, kSrc, __LINE__, 1, sizeof(sossm)));
  if (!s) return nullptr;
  s->sys = sys;
  s->bufenv = bufenv;
  return s;
}

static void freearrays(sossm *s) {
  sysenv_free(s->sys, kSrc, __LINE__, s->dim);
  sysenv_free(s->sys, kSrc, __LINE__, s->kind);
  sysenv_free(s->sys, kSrc, __LINE__, s->offset);
  s->dim = nullptr;
  s->kind = nullptr;
  s->offset = nullptr;
}

// Takes the address of the caller's pointer so that it can be reset. s itself goes last, because
// its sys is needed to free everything else.
void sossm_free(sossm **ps) {
  if (!ps || !*ps) return;
  sossm *s = *ps;
  bsto_destroy(&s->pages);
  freearrays(s);
  sysenv_free(s->sys, kSrc, __LINE__, s);
  *ps = nullptr;
}

// Keeps the store with its sys and bufenv. Ids start again at 0, and the next append allocates the
// arrays and pages anew.
void sossm_clear(sossm *s) {
  if (!s) return;
  bsto_destroy(&s->pages);
  freearrays(s);
  s->num = 0;
  s->maxnum = 0;
}

// Returns null when memory runs out, after freeing the partial copy. A source without capacity
// gives an empty store.
sossm *sossm_clone(sysenv *sys, struct bufenv *bufenv, const sossm *src) {
  sossm *s = sossm_create(sys, bufenv);
  if (!s) return nullptr;
  if (src->maxnum > 0) {
    if (sossm_reserve(s, src->maxnum) != SOSSM_OK) {
      sossm_free(&s);
      return nullptr;
    }
    // sossm_reserve has made an empty page store, which gives way to the copy of the source's
    // pages.
    bsto_destroy(&s->pages);
    s->pages = bsto_clone(sys, src->pages);
    if (!s->pages) {
      sossm_free(&s);
      return nullptr;
    }
    std::copy_n(src->dim, src->num, s->dim);
    std::copy_n(src->kind, src->num, s->kind);
    // Offsets are positions within the page store, so they hold unchanged for its copy.
    std::copy_n(src->offset, src->num, s->offset);
    s->num = src->num;
  }
  return s;
}

// Sets the capacity to exactly m, which may also shrink it, but not below the number of records.
// With m of 0 the arrays are released and stay null.
int32_t sossm_reserve(sossm *s, int64_t m) {
  if (s->maxnum < s->num) return SOSSM_DAMAGED;
  sysenv_assert(s->sys, kSrc, __LINE__, m >= s->num);
  if (m > 0 && !s->pages) {
    s->pages = bsto_create(s->sys, kPageSize);
    if (!s->pages) return SOSSM_NOMEMORY;
  }
  int64_t *offset = nullptr;
  int32_t *dim = nullptr;
  char *kind = nullptr;
  if (m > 0) {
    offset = static_cast<int64_t *>(sysenv_calloc(s->sys, kSrc, __LINE__, m, sizeof(int64_t)));
    dim = static_cast<int32_t *>(sysenv_calloc(s->sys, kSrc, __LINE__, m, sizeof(int32_t)));
    kind = static_cast<char *>(sysenv_calloc(s->sys, kSrc, __LINE__, m, sizeof(char)));
    // The old arrays are still in place here, so a failed allocation leaves the records as they
    // were.
    if (!offset || !dim || !kind) {
      sysenv_free(s->sys, kSrc, __LINE__, offset);
      sysenv_free(s->sys, kSrc, __LINE__, dim);
      sysenv_free(s->sys, kSrc, __LINE__, kind);
      return SOSSM_NOMEMORY;
    }
    std::copy_n(s->offset, s->num, offset);
    std::copy_n(s->dim, s->num, dim);
    std::copy_n(s->kind, s->num, kind);
  }
  freearrays(s);
  s->offset = offset;
  s->dim = dim;
  s->kind = kind;
  s->maxnum = m;
  return SOSSM_OK;
}

int64_t sossm_getnum(const sossm *s) { return s->num; }
int64_t sossm_getcapacity(const sossm *s) { return s->maxnum; }

// Grows when full, reserves the record's bytes and registers it. The caller
// then appends the record's parts, which cannot fail any more.
static int32_t beginrecord(sossm *s, int32_t dim, int64_t nnz, char kind, int64_t *id) {
  if (s->num == s->maxnum) {
    // Capacity starts at 512 and then doubles, 512 to 1024, so the cost of copying stays small per
    // record.
    const int32_t r = sossm_reserve(s, s->num == 0 ? 512 : 2 * s->num);
    if (r) return r;
  }
  *id = s->num;
  // Exact for kind E: 8 bytes of count, two 4-byte indices and an 8-byte value per entry. It is an
  // upper bound for kind F, which has one index: with nnz 3 the reserve is 56 bytes, and F uses 8
  // + 12 * 3 = 44.
  const uint64_t bytes = 16 * static_cast<uint64_t>(nnz) + 8;
  // Must come before the record is counted, so that a failure leaves num unchanged. *id has been
  // written by then and means nothing unless SOSSM_OK is returned.
  if (!bsto_reserve(s->pages, bytes)) return SOSSM_NOMEMORY;
  const int64_t k = s->num++;
  // The record starts at the present end of the pages, so the caller must append its parts before
  // anything else is added.
  s->offset[k] = static_cast<int64_t>(bsto_size(s->pages));
  s->dim[k] = dim;
  s->kind[k] = kind;
  return SOSSM_OK;
}

int32_t sossm_append(sossm *s, int32_t dim, int64_t nnz, const int32_t *subi, const int32_t *subj,
                     const double *val, int64_t *id) {
  const int32_t r = beginrecord(s, dim, nnz, SOSSM_KIND_E, id);
  if (r) return r;
  const uint64_t n = static_cast<uint64_t>(nnz);
  // The order of these appends is the layout that sossm_getmatrix reads. With nnz 3 the count is
  // at 0, subi at 8, subj at 20 and val at 32, counted from the record's offset.
  bsto_append(s->pages, 8, &nnz);
  bsto_append(s->pages, 4 * n, subi);
  bsto_append(s->pages, 4 * n, subj);
  bsto_append(s->pages, 8 * n, val);
  return SOSSM_OK;
}

int32_t sossm_appendf(sossm *s, int32_t dim, int64_t nnz, const int32_t *sub, const double *val,
                      int64_t *id) {
  const int32_t r = beginrecord(s, dim, nnz, SOSSM_KIND_F, id);
  if (r) return r;
  const uint64_t n = static_cast<uint64_t>(nnz);
  bsto_append(s->pages, 8, &nnz);
  // One index array instead of two, so with nnz 3 the values start at 20 and the record ends at
  // 44.
  bsto_append(s->pages, 4 * n, sub);
  bsto_append(s->pages, 8 * n, val);
  return SOSSM_OK;
}

// Takes the line from the caller, so a failed assertion points at the function that was given the
// bad id.
static void checkid(sossm *s, int64_t id, int32_t line) {
  sysenv_assert(s->sys, kSrc, line, 0 <= id && id < s->num);
}
static void checkkind(sossm *s, int64_t id, char kind, int32_t line) {
  // The range must hold before kind is indexed.
  checkid(s, id, line);
  sysenv_assert(s->sys, kSrc, line, s->kind[id] == kind);
}

int32_t sossm_getdim(sossm *s, int64_t id) {
  checkid(s, id, __LINE__);
  return s->dim[id];
}

int64_t sossm_getnnz(sossm *s, int64_t id) {
  checkid(s, id, __LINE__);
  int64_t nnz = 0;
  // The count is kept only at the head of the record, not in the arrays, so it is read from the
  // pages.
  bsto_read(s->pages, static_cast<uint64_t>(s->offset[id]), 8, &nnz);
  return nnz;
}

int32_t sossm_iskind(sossm *s, int64_t id, char kind) {
  checkid(s, id, __LINE__);
  return s->kind[id] == kind ? 1 : 0;
}

// Null outputs are skipped, so a caller can ask for nnz alone, size its buffers and call again.
int32_t sossm_getmatrix(sossm *s, int64_t id, int64_t *nnz, int32_t *subi, int32_t *subj,
                        double *val) {
  checkkind(s, id, SOSSM_KIND_E, __LINE__);
  const uint64_t at = static_cast<uint64_t>(s->offset[id]);
  int64_t n = 0;
  bsto_read(s->pages, at, 8, &n);
  if (nnz) *nnz = n;
  const uint64_t u = static_cast<uint64_t>(n);
  if (subi && u) bsto_read(s->pages, at + 8, 4 * u, subi);
  if (subj && u) bsto_read(s->pages, at + 8 + 4 * u, 4 * u, subj);
  // Both index arrays take 4 * u bytes, so the values start 8 + 8 * u after the record's offset.
  if (val && u) bsto_read(s->pages, at + 8 + 8 * u, 8 * u, val);
  return SOSSM_OK;
}

int32_t sossm_getmatrixf(sossm *s, int64_t id, int64_t *nnz, int32_t *sub, double *val) {
  checkkind(s, id, SOSSM_KIND_F, __LINE__);
  const uint64_t at = static_cast<uint64_t>(s->offset[id]);
  int64_t n = 0;
  bsto_read(s->pages, at, 8, &n);
  if (nnz) *nnz = n;
  const uint64_t u = static_cast<uint64_t>(n);
  // Unlike in sossm_getmatrix, sub and val must both be given when the record has entries.
  if (u) {
    bsto_read(s->pages, at + 8, 4 * u, sub);
    bsto_read(s->pages, at + 8 + 4 * u, 8 * u, val);
  }
  return SOSSM_OK;
}

namespace {
// The entries of one kind "E" matrix copied into buffers of the store's pool.
struct entries {
  sossm *s;
  int64_t nnz = 0;
  int32_t *subi = nullptr;
  int32_t *subj = nullptr;
  double *val = nullptr;

  // False when a buffer is missing.
  bool load(int64_t id) {
    // The count comes first because it sets the size of the buffers.
    bsto_read(s->pages, static_cast<uint64_t>(s->offset[id]), 8, &nnz);
    const size_t n = static_cast<size_t>(nnz);
    subi = static_cast<int32_t *>(bufenv_getbuf("", 0, s->bufenv, 4 * n));
    subj = static_cast<int32_t *>(bufenv_getbuf("", 0, s->bufenv, 4 * n));
    val = static_cast<double *>(bufenv_getbuf("", 0, s->bufenv, 8 * n));
    // A null buffer is a failure only when there are entries to hold.
    if (nnz > 0 && (!subi || !subj || !val)) return false;
    sossm_getmatrix(s, id, nullptr, nnz ? subi : nullptr, nnz ? subj : nullptr,
                    nnz ? val : nullptr);
    return true;
  }
  // Also runs after a load that failed halfway; the pointers start as null, so each is either a
  // buffer or null.
  ~entries() {
    bufenv_release("", 0, s->bufenv, &subi);
    bufenv_release("", 0, s->bufenv, &subj);
    bufenv_release("", 0, s->bufenv, &val);
  }
};
}  // namespace

// Computes the inner product of the stored matrix with the symmetric matrix packed in x. An
// off-diagonal entry is stored once but stands for two positions, so it counts twice: entries 2 at
// (0,0) and 3 at (1,0), with 5 and 7 in x, give 2 * 5 + 7 * 6 = 52. *r is left alone when memory
// runs out.
int32_t sossm_dotpacked(sossm *s, int64_t id, const double *x, double *r) {
  checkkind(s, id, SOSSM_KIND_E, __LINE__);
  entries e{s};
  if (!e.load(id)) return SOSSM_NOMEMORY;
  const int64_t n = s->dim[id];
  double sum = 0.0;
  for (int64_t k = 0; k < e.nnz; ++k) {
    const int64_t i = e.subi[k], j = e.subj[k];
    const double v = e.val[k];
    const int64_t p = sossm_packedpos(n, i, j);
    if (i == j)
      sum += v * x[p];
    else
      sum += x[p] * (2.0 * v);
  }
  *r = sum;
  return SOSSM_OK;
}

// Adds alpha times the matrix to x. There is no doubling here, because packed storage holds each
// off-diagonal pair once: value 3 with alpha 2 adds 6. Repeated entries add up.
int32_t sossm_addtopacked(sossm *s, int64_t id, double *x, double alpha) {
  checkkind(s, id, SOSSM_KIND_E, __LINE__);
  entries e{s};
  if (!e.load(id)) return SOSSM_NOMEMORY;
  const int64_t n = s->dim[id];
  for (int64_t k = 0; k < e.nnz; ++k) x[sossm_packedpos(n, e.subi[k], e.subj[k])] += e.val[k] * alpha;
  return SOSSM_OK;
}
