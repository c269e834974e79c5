// Exported sparse Cholesky calls: ordering and factorization of a sparse
// symmetric positive (semi)definite matrix given by its lower triangle, and
// triangular solves with the factor in compressed columns. Both work on an
// environment without a task and report failures by the returned code only.
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api/kovra.h"
#include "api/kovraenv.h"
#include "api/kovrasys.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"

static const char *const kSrc = "src/api/kovraspchol";

namespace {

// Threads of the call's pool beyond any machine's use are cut back, so that
// the task counts derived from them stay well inside 32 bits.
constexpr int32_t kMaxThreads = 1024;

// Column j of the host's lower triangle: at most n - j rows (so a count
// never sends the scan past what a valid column can hold), a start that
// leaves room for them, rows strictly increasing from j at the earliest, all
// below n.
bool kovraspchol_goodcolumn(int32_t n, int32_t j, int32_t cnt, int64_t start,
                            const int32_t *rowindex) {
  if (cnt > n - j || start < 0 || start > INT64_MAX - cnt) return false;
  const int32_t *r = rowindex + start;
  if (r[0] < j) return false;
  for (int32_t k = 1; k < cnt; ++k) {
    if (r[k] <= r[k - 1]) return false;
  }
  return r[cnt - 1] < n;
}

// The host's matrix is checked in full before anything is built: the
// internal steps take the pattern as sound and assert on it. m: the
// off-diagonal entries.
KVRrescode_enum kovraspchol_checkmatrix(int32_t n, const int32_t *colcount,
                                        const int64_t *colstart, const int32_t *rowindex,
                                        const double *value, int64_t *m) {
  *m = 0;
  if (!colcount) return KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t cnt = colcount[j];
    if (cnt < 1) continue;
    if (!colstart || !rowindex || !value ||
        !kovraspchol_goodcolumn(n, j, cnt, colstart[j], rowindex))
      return KVR_RES_ERR_LAU_INVALID_SPARSE_SYMMETRIC_MATRIX;
    *m += cnt - (rowindex[colstart[j]] == j ? 1 : 0);
  }
  return KVR_RES_OK;
}

// Temporaries of one factorization, freed on every path.
struct kovraspchol_work {
  sysenv *sys = nullptr;
  mathenv *math = nullptr;
  int32_t *fcount = nullptr;  // full symmetric pattern
  int64_t *fstart = nullptr;
  int32_t *findex = nullptr;
  int32_t *width = nullptr;
  int32_t *rows = nullptr;
  int32_t *toend = nullptr;
  int32_t *taskpanel = nullptr;
  int32_t *taskparent = nullptr;
  int32_t *work = nullptr;
  int64_t *work64 = nullptr;
  int32_t *invp = nullptr;
  int32_t *lcnt = nullptr;  // strictly lower pattern, then the permuted lower triangle
  int64_t *lptr = nullptr;
  int32_t *lidx = nullptr;
  double *lval = nullptr;
  spchol *obj = nullptr;

  template <typename T>
  void drop(T *&p) {
    if (p) sysenv_free(sys, kSrc, __LINE__, p);
    p = nullptr;
  }
  void droppattern() {
    drop(fcount);
    drop(fstart);
    drop(findex);
    drop(width);
    drop(rows);
    drop(toend);
    drop(taskpanel);
    drop(taskparent);
    drop(work);
    drop(work64);
    drop(lcnt);
    drop(lptr);
    drop(lidx);
  }
  ~kovraspchol_work() {
    droppattern();
    drop(invp);
    if (lval) mathenv_freedbl(math, kSrc, __LINE__, &lval);
    spchol_free(&obj);
  }
};

template <typename T>
T *kovraspchol_alloc(sysenv *sys, int64_t n) {
  return sysenv_allocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

template <typename T>
T *kovraspchol_outalloc(kvrenv_t env, int64_t n) {
  return static_cast<T *>(KVR_callocdbgenv(env, static_cast<size_t>(std::max<int64_t>(n, 1)),
                                           sizeof(T), kSrc, __LINE__));
}

template <typename T>
void kovraspchol_outfree(kvrenv_t env, T **p) {
  if (*p) KVR_freedbgenv(env, *p, kSrc, __LINE__);
  *p = nullptr;
}

// Steps after the outputs perm, diag, lcount and lstart exist and the input
// was found valid.
KVRrescode_enum kovraspchol_factor(kvrenv_t env, cottont *pool, int32_t ordering,
                                   double tolerance, int32_t n, int64_t m,
                                   const int32_t *colcount, const int64_t *colstart,
                                   const int32_t *rowindex, const double *value, int32_t *perm,
                                   double *diag, int32_t *lcount, int64_t *lstart, int64_t *lnnz,
                                   int32_t **lrow, double **lvalue) {
  kovraspchol_work t;
  t.sys = env->sys;
  t.math = env->math;
  sysenv *sys = t.sys;
  const int64_t n64 = n;
  const int64_t fnnz = 2 * m + n64;
  const int64_t wsize = std::max(22 * n64, m) + 3 * n64 + 2 * m;
  t.fcount = kovraspchol_alloc<int32_t>(sys, n64);
  t.fstart = kovraspchol_alloc<int64_t>(sys, n64);
  t.findex = kovraspchol_alloc<int32_t>(sys, fnnz);
  t.width = kovraspchol_alloc<int32_t>(sys, n64);
  t.rows = kovraspchol_alloc<int32_t>(sys, n64);
  t.toend = kovraspchol_alloc<int32_t>(sys, n64);
  t.taskpanel = kovraspchol_alloc<int32_t>(sys, n64 + 1);
  t.taskparent = kovraspchol_alloc<int32_t>(sys, n64);
  t.work = kovraspchol_alloc<int32_t>(sys, wsize);
  t.work64 = kovraspchol_alloc<int64_t>(sys, 2 * n64);
  t.invp = kovraspchol_alloc<int32_t>(sys, n64);
  if (!t.fcount || !t.fstart || !t.findex || !t.width || !t.rows || !t.toend || !t.taskpanel ||
      !t.taskparent || !t.work || !t.work64 || !t.invp)
    return KVR_RES_ERR_SPACE;
  int32_t failed = 0;
  t.obj = spchol_create(sys, pool, env->buf0, env->buf1, env->math, cotton_getnumtasks(pool), n,
                        0, nullptr, &failed);
  if (failed || !t.obj) return KVR_RES_ERR_SPACE;
  spchol *obj = t.obj;
  const double eps = 2.220446049250313e-16;
  obj->ops.putdouparam(obj, SPCHOL_DPAR_RELTOL, tolerance > eps ? tolerance : eps);

  // Full symmetric pattern; every column lists itself, also an empty one.
  for (int32_t j = 0; j < n; ++j) t.fcount[j] = 1;
  for (int32_t j = 0; j < n; ++j) {
    if (colcount[j] < 1) continue;
    const int32_t *r = rowindex + colstart[j];
    for (int32_t k = r[0] == j ? 1 : 0; k < colcount[j]; ++k) {
      ++t.fcount[j];
      ++t.fcount[r[k]];
    }
  }
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    t.fstart[j] = total;
    total += t.fcount[j];
    t.fcount[j] = 0;
  }
  kovraenv_assert(env, kSrc, __LINE__, total == fnnz);
  // Columns in increasing order: earlier columns' rows, the diagonal, then
  // the column's own rows.
  for (int32_t j = 0; j < n; ++j) {
    t.findex[t.fstart[j] + t.fcount[j]++] = j;
    if (colcount[j] < 1) continue;
    const int32_t *r = rowindex + colstart[j];
    for (int32_t k = r[0] == j ? 1 : 0; k < colcount[j]; ++k) {
      const int32_t i = r[k];
      t.findex[t.fstart[i] + t.fcount[i]++] = j;
      t.findex[t.fstart[j] + t.fcount[j]++] = i;
    }
  }

  int32_t npanels = 0, ntask = 0;
  int32_t rc = obj->ops.order(obj, pool, ordering != 0 ? 3 : 0, 0, n, nullptr, t.fcount, t.fstart,
                              t.findex, perm, &npanels, t.width, t.rows, t.toend, &ntask,
                              t.taskpanel, t.taskparent, 0, wsize, t.work, 0, 2 * n64, t.work64);
  if (rc == 1) return KVR_RES_ERR_SPACE;
  if (rc == 3) return KVR_RES_ERR_FACTOR;
  if (rc != 0) return KVR_RES_ERR_UNKNOWN;

  // Strictly lower pattern in the new order.
  for (int32_t k = 0; k < n; ++k) t.invp[perm[k]] = k;
  t.lcnt = kovraspchol_alloc<int32_t>(sys, n64);
  t.lptr = kovraspchol_alloc<int64_t>(sys, n64);
  t.lidx = kovraspchol_alloc<int32_t>(sys, m);
  if (!t.lcnt || !t.lptr || !t.lidx) return KVR_RES_ERR_SPACE;
  int64_t at = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = perm[k];
    t.lptr[k] = at;
    for (int64_t q = t.fstart[j]; q < t.fstart[j] + t.fcount[j]; ++q) {
      const int32_t p = t.invp[t.findex[q]];
      if (p > k) t.lidx[at++] = p;
    }
    t.lcnt[k] = static_cast<int32_t>(at - t.lptr[k]);
  }
  kovraenv_assert(env, kSrc, __LINE__, at == m);
  rc = obj->ops.analyze(obj, n, t.lcnt, t.lptr, t.lidx, npanels, t.width, t.rows, t.toend, ntask,
                        t.taskpanel, t.taskparent);
  if (rc == 1) return KVR_RES_ERR_SPACE;
  if (rc == 3) return KVR_RES_ERR_FACTOR;
  if (rc != 0) return KVR_RES_ERR_UNKNOWN;
  t.droppattern();

  // The lower triangle of the permuted matrix, column max(p, q), row min(p, q).
  int64_t stored = 0;
  for (int32_t j = 0; j < n; ++j) stored += std::max(colcount[j], 0);
  t.lcnt = kovraspchol_alloc<int32_t>(sys, n64);
  t.lptr = kovraspchol_alloc<int64_t>(sys, n64);
  t.lidx = kovraspchol_alloc<int32_t>(sys, stored);
  t.lval = mathenv_allocdbl(t.math, kSrc, __LINE__, std::max<int64_t>(stored, 1));
  if (!t.lcnt || !t.lptr || !t.lidx || !t.lval) return KVR_RES_ERR_SPACE;
  for (int32_t k = 0; k < n; ++k) t.lcnt[k] = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t k = 0; k < colcount[j]; ++k)
      ++t.lcnt[std::max(t.invp[rowindex[colstart[j] + k]], t.invp[j])];
  at = 0;
  for (int32_t k = 0; k < n; ++k) {
    t.lptr[k] = at;
    at += t.lcnt[k];
    t.lcnt[k] = 0;
  }
  kovraenv_assert(env, kSrc, __LINE__, at <= m + n64);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t k = 0; k < colcount[j]; ++k) {
      const int32_t p = t.invp[rowindex[colstart[j] + k]], q = t.invp[j];
      const int32_t c = std::max(p, q);
      const int64_t slot = t.lptr[c] + t.lcnt[c]++;
      t.lidx[slot] = std::min(p, q);
      t.lval[slot] = value[colstart[j] + k];
    }
  // A load that could not take its work storage leaves L zero, which would
  // factor "successfully" into nonsense.
  if (obj->ops.loadmatrix(obj, 0, t.lcnt, t.lptr, t.lidx, t.lval) != 0) return KVR_RES_ERR_SPACE;
  t.drop(t.lcnt);
  t.drop(t.lptr);
  t.drop(t.lidx);
  mathenv_freedbl(t.math, kSrc, __LINE__, &t.lval);

  int32_t nperturbed = 0;
  rc = obj->ops.factor(obj, pool, &nperturbed, diag);
  if (rc == 1) return KVR_RES_ERR_SPACE;
  if (rc == 3) return KVR_RES_ERR_FACTOR;
  if (rc != 0) return KVR_RES_ERR_UNKNOWN;

  int32_t fn = 0, np = 0;
  int32_t *width = nullptr, *rows = nullptr, *subs = nullptr;
  int64_t *substart = nullptr, *valstart = nullptr;
  double *values = nullptr;
  obj->ops.getfactor(obj, &fn, &np, &width, &rows, nullptr, &substart, &subs, &valstart, &values);
  int64_t nnz = 0;
  for (int32_t P = 0; P < np; ++P) {
    const int32_t c0 = subs[substart[P]];
    for (int32_t c = 0; c < width[P]; ++c) {
      lcount[c0 + c] = 0;
      lstart[c0 + c] = nnz;
      nnz += rows[P] - c;
    }
  }
  *lrow = kovraspchol_outalloc<int32_t>(env, nnz);
  *lvalue = kovraspchol_outalloc<double>(env, nnz);
  if (!*lrow || !*lvalue) {
    kovraspchol_outfree(env, lrow);
    kovraspchol_outfree(env, lvalue);
    return KVR_RES_ERR_SPACE;
  }
  *lnnz = nnz;
  for (int32_t P = 0; P < np; ++P) {
    const int32_t w = width[P], d = rows[P];
    const int32_t *sub = subs + substart[P];
    const double *L = values + valstart[P];
    const int32_t c0 = sub[0];
    for (int32_t r = 0; r < d; ++r)
      for (int32_t c = 0; c <= std::min(r, w - 1); ++c) {
        const int64_t slot = lstart[c0 + c] + lcount[c0 + c]++;
        kovraenv_assert(env, kSrc, __LINE__, slot < nnz);
        (*lrow)[slot] = sub[r];
        (*lvalue)[slot] = L[int64_t{r} * w + c];
      }
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum KVR_computesparsecholesky(kvrenv_t env, int32_t numthreads, int32_t ordering,
                                          double tolerance, int32_t n, const int32_t *colcount,
                                          const int64_t *colstart, const int32_t *rowindex,
                                          const double *value, int32_t **perm, double **diag,
                                          int32_t **lcount, int64_t **lstart, int64_t *lnnz,
                                          int32_t **lrow, double **lvalue) {
  KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (n <= 0) return KVR_RES_OK;
  if (!perm || !diag || !lcount || !lstart || !lnnz || !lrow || !lvalue)
    return KVR_RES_ERR_NULL_POINTER;
  // The outputs stay NULL on every failure.
  *perm = nullptr;
  *diag = nullptr;
  *lcount = nullptr;
  *lstart = nullptr;
  *lnnz = 0;
  *lrow = nullptr;
  *lvalue = nullptr;
  // Bad input answers before the pool, the outputs or any internal object
  // exist.
  int64_t m = 0;
  r = kovraspchol_checkmatrix(n, colcount, colstart, rowindex, value, &m);
  if (r != KVR_RES_OK) return r;
  cottont *pool = nullptr;
  r = kovrasys_makethreadpool(env, std::min(numthreads, kMaxThreads), &pool);
  if (r != KVR_RES_OK) return r;
  *perm = kovraspchol_outalloc<int32_t>(env, n);
  *diag = kovraspchol_outalloc<double>(env, n);
  *lcount = kovraspchol_outalloc<int32_t>(env, n);
  *lstart = kovraspchol_outalloc<int64_t>(env, n);
  if (!*perm || !*diag || !*lcount || !*lstart) r = KVR_RES_ERR_SPACE;
  if (r == KVR_RES_OK)
    r = kovraspchol_factor(env, pool, ordering, tolerance, n, m, colcount, colstart, rowindex,
                           value, *perm, *diag, *lcount, *lstart, lnnz, lrow, lvalue);
  kovrasys_freethreadpool(&pool);
  if (r != KVR_RES_OK) {
    kovraspchol_outfree(env, perm);
    kovraspchol_outfree(env, diag);
    kovraspchol_outfree(env, lcount);
    kovraspchol_outfree(env, lstart);
    *lnnz = 0;
  }
  return r;
}

KVRrescode_enum KVR_sparsetriangularsolvedense(kvrenv_t env, int32_t transposed, int32_t n,
                                               const int32_t *lcount, const int64_t *lstart,
                                               const int32_t *lrow, const double *lvalue,
                                               double *b) {
  const KVRrescode_enum r = kovraenv_defaultenv(&env);
  if (r != KVR_RES_OK) return r;
  if (n <= 0) return KVR_RES_OK;
  if (!b) return KVR_RES_ERR_NULL_POINTER;
  if (!lcount || !lstart || !lrow || !lvalue)
    return KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX;
  // Every column holds its diagonal first, then rows increasing below n.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cnt = lcount[i];
    if (cnt < 1 || lstart[i] < 0 || lrow[lstart[i]] != i)
      return KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX;
    const int32_t *rr = lrow + lstart[i];
    for (int32_t k = 1; k < cnt; ++k)
      if (rr[k] <= rr[k - 1] || rr[k] >= n) return KVR_RES_ERR_LAU_INVALID_LOWER_TRIANGULAR_MATRIX;
  }
  mathenv *me = env->math;
  if (transposed == 1) {
    for (int32_t i = n - 1; i >= 0; --i) {
      const int64_t s = lstart[i];
      const double dot = me->ops.doti(lcount[i] - 1, lvalue + s + 1, lrow + s + 1, b);
      b[i] = (b[i] - dot) / lvalue[s];
    }
  } else {
    for (int32_t k = 0; k < n; ++k) {
      const int64_t s = lstart[k];
      b[k] /= lvalue[s];
      me->ops.axpyi(lcount[k] - 1, -b[k], lvalue + s + 1, lrow + s + 1, b);
    }
  }
  return KVR_RES_OK;
}
