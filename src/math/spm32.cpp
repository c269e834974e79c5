/*
 * Implements a sparse matrix stored by columns: the nzs[j] entries of column j start at ptr[j] in
 * sub and val. Lengths and starts are kept separately, so loops run from ptr[j] to ptr[j] + nzs[j]
 * and do not assume that columns are adjacent. The transposes count the entries per row, turn the
 * counts into starts and then place the entries, which leaves the result packed with ascending
 * subscripts. Products work from the matrix or from its transpose, whichever the caller has. The
 * rest prints the matrix or writes it to a file.
 */
#include "math/spm32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "math/mathenv.h"
#include "misc/depri.h"
#include "misc/dupsub.h"

static const char *const kSrc = "src/math/spm32";

// Arrays start zeroed, so a new matrix has ncol empty columns, and maxnnz fixes the room for
// entries. A zero size leaves its arrays null. The caller owns the result and releases it with
// spm32_free.
spm32 *spm32_create(sysenv *sys, mathenv *math, int32_t ncol, int32_t nrow, int64_t maxnnz) {
  sysenv_assert(sys, kSrc, __LINE__, math != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, ncol >= 0 && nrow >= 0 && maxnnz >= 0);
  spm32 *a = sysenv_callocn<spm32>(sys, kSrc, __LINE__, 1);
  if (!a) return nullptr;
  a->sys = sys;
  a->math = math;
  a->ncol = ncol;
  a->nrow = nrow;
  a->maxnnz = maxnnz;
  if (ncol > 0) {
    a->nzs = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ncol));
    a->ptr = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(ncol));
  }
  if (maxnnz > 0) {
    a->sub = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxnnz));
    a->val = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(maxnnz));
  }
  // On partial failure spm32_free releases what was obtained and sets a to null, which is then
  // returned.
  if ((ncol > 0 && (!a->nzs || !a->ptr)) || (maxnnz > 0 && (!a->sub || !a->val))) spm32_free(&a);
  return a;
}

void spm32_free(spm32 **a) {
  if (!a || !*a) return;
  sysenv *sys = (*a)->sys;
  sysenv_free(sys, kSrc, __LINE__, (*a)->nzs);
  sysenv_free(sys, kSrc, __LINE__, (*a)->ptr);
  sysenv_free(sys, kSrc, __LINE__, (*a)->sub);
  sysenv_free(sys, kSrc, __LINE__, (*a)->val);
  sysenv_free(sys, kSrc, __LINE__, *a);
  *a = nullptr;
}

// The transposed copy is packed; the plain copy keeps ptr as it is, gaps between columns included.
// Both get a's full capacity, not just the room its entries use.
spm32 *spm32_copy(int32_t transposed, const spm32 *a) {
  if (transposed) {
    spm32 *b = spm32_create(a->sys, a->math, a->nrow, a->ncol, a->maxnnz);
    if (b) spm32_transpose(a, b);
    return b;
  }
  spm32 *b = spm32_create(a->sys, a->math, a->ncol, a->nrow, a->maxnnz);
  if (!b) return nullptr;
  for (int32_t j = 0; j < a->ncol; ++j) {
    b->nzs[j] = a->nzs[j];
    b->ptr[j] = a->ptr[j];
    for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p) {
      b->sub[p] = a->sub[p];
      b->val[p] = a->val[p];
    }
  }
  return b;
}

int32_t spm32_getnrow(const spm32 *a) { return a->nrow; }
int32_t spm32_getncol(const spm32 *a) { return a->ncol; }
int64_t spm32_getnnz(const spm32 *a) {
  int64_t n = 0;
  for (int32_t j = 0; j < a->ncol; ++j) n += a->nzs[j];
  return n;
}
// The array getters hand out the matrix's own storage, writable even through a const matrix. The
// pointers are valid until spm32_free.
int32_t *spm32_getnzs(const spm32 *a) { return a->nzs; }
int64_t *spm32_getptr(const spm32 *a) { return a->ptr; }
int32_t *spm32_getsub(const spm32 *a) { return a->sub; }
double *spm32_getval(const spm32 *a) { return a->val; }
int32_t spm32_getcolnnz(const spm32 *a, int32_t j) { return a->nzs[j]; }
int32_t *spm32_getcolsub(const spm32 *a, int32_t j) { return a->sub + a->ptr[j]; }
double *spm32_getcolval(const spm32 *a, int32_t j) { return a->val + a->ptr[j]; }

// The three-step transpose of the outside arrays (ncolx columns, nrowx rows)
// into (bnzs, bptr, bsub, bval); bval and val NULL together: pattern only.
static void transpose_arrays(int32_t ncolx, int32_t nrowx, const int32_t *nzs, const int64_t *ptr,
                             const int32_t *sub, const double *val, int32_t *bnzs, int64_t *bptr,
                             int32_t *bsub, double *bval) {
  if (nrowx < 1) return;
  // Example: column 0 holds rows 2, 0 and column 1 holds row 0, with nrowx = 3. The counts are 2,
  // 0, 1, the starts 0, 2, 2, and the fill gives bsub = 0, 1, 0.
  for (int32_t r = 0; r < nrowx; ++r) bnzs[r] = 0;
  for (int32_t u = 0; u < ncolx; ++u)
    for (int64_t p = ptr[u], e = ptr[u] + nzs[u]; p < e; ++p) ++bnzs[sub[p]];
  int64_t s = 0;
  for (int32_t r = 0; r < nrowx; ++r) {
    bptr[r] = s;
    s += bnzs[r];
    bnzs[r] = 0;
  }
  // Taking the columns in ascending order makes the output subscripts ascending even if the
  // input's were not, so transposing twice sorts a matrix.
  for (int32_t u = 0; u < ncolx; ++u)
    for (int64_t p = ptr[u], e = ptr[u] + nzs[u]; p < e; ++p) {
      const int32_t r = sub[p];
      const int64_t q = bptr[r] + bnzs[r]++;
      bsub[q] = u;
      if (bval && val) bval[q] = val[p];
    }
}

void spm32_transpose(const spm32 *a, spm32 *b) {
  sysenv_assert(a->sys, kSrc, __LINE__,
                a->ncol == b->nrow && a->nrow == b->ncol && b->maxnnz >= a->maxnnz);
  transpose_arrays(a->ncol, a->nrow, a->nzs, a->ptr, a->sub, a->val, b->nzs, b->ptr, b->sub,
                   b->val);
}

void spm32_transposefrom(int32_t ncolx, int32_t nrowx, const int32_t *nzs, const int64_t *ptr,
                         const int32_t *sub, const double *val, spm32 *b) {
  // The outside arrays carry no capacity, so their total is compared with b's room. Without val
  // just the pattern is written, and b keeps its old values.
  int64_t total = 0;
  for (int32_t u = 0; u < ncolx; ++u) total += nzs[u];
  sysenv_assert(b->sys, kSrc, __LINE__,
                b->nrow == ncolx && b->ncol == nrowx && b->maxnnz >= total);
  transpose_arrays(ncolx, nrowx, nzs, ptr, sub, val, b->nzs, b->ptr, b->sub,
                   val ? b->val : nullptr);
}

// The caller's nzs and ptr need a->nrow elements, sub and a non-null val spm32_getnnz(a); these
// sizes are not checked.
void spm32_transposeto(const spm32 *a, int32_t nrow, int32_t ncol, int32_t *nzs, int64_t *ptr,
                       int32_t *sub, double *val) {
  sysenv_assert(a->sys, kSrc, __LINE__, nrow == a->nrow && ncol == a->ncol);
  transpose_arrays(a->ncol, a->nrow, a->nzs, a->ptr, a->sub, val ? a->val : nullptr, nzs, ptr,
                   sub, val);
}

// Column perm[k] of a becomes row k of b. perm must list all columns once, because b's counts are
// taken from the whole of a before perm is used.
void spm32_permtranspose(const spm32 *a, const int32_t *perm, spm32 *b) {
  sysenv_assert(a->sys, kSrc, __LINE__,
                a->ncol == b->nrow && a->nrow == b->ncol && b->maxnnz >= a->maxnnz);
  if (a->nrow < 1) return;
  for (int32_t r = 0; r < a->nrow; ++r) b->nzs[r] = 0;
  for (int32_t u = 0; u < a->ncol; ++u)
    for (int64_t p = a->ptr[u], e = a->ptr[u] + a->nzs[u]; p < e; ++p) ++b->nzs[a->sub[p]];
  int64_t s = 0;
  for (int32_t r = 0; r < a->nrow; ++r) {
    b->ptr[r] = s;
    s += b->nzs[r];
  }
  for (int32_t k = 0; k < a->ncol; ++k) {
    const int32_t u = perm[k];
    for (int64_t p = a->ptr[u], e = a->ptr[u] + a->nzs[u]; p < e; ++p) {
      const int32_t r = a->sub[p];
      // ptr doubles as the cursor and ends up one past its column; the last loop moves it back by
      // the length. Starts 0, 2, 2 with lengths 2, 0, 1 become 2, 2, 3 and then return.
      const int64_t q = b->ptr[r]++;
      b->sub[q] = k;
      b->val[q] = a->val[p];
    }
  }
  for (int32_t r = 0; r < a->nrow; ++r) b->ptr[r] -= b->nzs[r];
}

void spm32_zerovals(spm32 *a) {
  for (int32_t j = 0; j < a->ncol; ++j) mathenv_zero(a->nzs[j], a->val + a->ptr[j], 1);
}

void spm32_scalecols(spm32 *a, const double *d) {
  for (int32_t j = 0; j < a->ncol; ++j) rvector_scal(a->nzs[j], a->val + a->ptr[j], d[j]);
}

void spm32_scalerows(spm32 *a, const double *d) {
  for (int32_t j = 0; j < a->ncol; ++j)
    for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p) a->val[p] *= d[a->sub[p]];
}

double spm32_maxabs(const spm32 *a) {
  double m = 0.0;
  if (a->ncol < 1 || a->nrow < 1) return m;
  for (int32_t j = 0; j < a->ncol; ++j)
    for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p)
      if (std::fabs(a->val[p]) > m) m = std::fabs(a->val[p]);
  return m;
}

// Sets the column's values to x at its subscripts. The pattern stays as it is, so nonzeros of x
// outside it are dropped.
void spm32_gathercol(spm32 *a, int32_t j, const double *x) {
  mathenv_gthr32(a->nzs[j], x, a->val + a->ptr[j], a->sub + a->ptr[j]);
}

// Writes just the column's own rows of y; the others keep what they had, so a caller that wants
// the full dense column clears y first.
void spm32_scattercol(const spm32 *a, int32_t j, double *y) {
  sysenv_assert(a->sys, kSrc, __LINE__, j >= 0 && j < a->ncol);
  mathenv_sctr32(a->nzs[j], a->val + a->ptr[j], a->sub + a->ptr[j], y);
}

double spm32_dotcol(const spm32 *a, int32_t j, const double *x) {
  return mathenv_doti32(a->nzs[j], a->val + a->ptr[j], a->sub + a->ptr[j], x);
}

void spm32_axpycol(const spm32 *a, int32_t j, double *y, double alpha) {
  mathenv_axpyi32(a->nzs[j], a->val + a->ptr[j], a->sub + a->ptr[j], y, alpha);
}

void spm32_zerocol(spm32 *a, int32_t j) { mathenv_zero(a->nzs[j], a->val + a->ptr[j], 1); }

// y[j] = alpha (column j . x) (+ beta y[j]) over the columns of a.
static void dotcols(const spm32 *a, const double *x, double *y, double alpha, double beta) {
  for (int32_t j = 0; j < a->ncol; ++j) {
    const double d = alpha * spm32_dotcol(a, j, x);
    // With beta 0 the old y[j] is not read, so it may be uninitialized, and a NaN in it does not
    // spread.
    y[j] = beta == 0.0 ? d : d + beta * y[j];
  }
}

// y = alpha m x + beta y. Given m, its scaled columns are added into y; given only its transpose
// mt, an entry of y is a dot product with a column of mt. m is used if both are there. x and y
// must not overlap, as y changes while x is still needed.
void spm32_mul(const spm32 *m, const spm32 *mt, const double *x, double *y, double alpha,
               double beta) {
  if (m) {
    if (m->nrow < 1) return;
    mathenv_scal32(m->nrow, y, 1, beta);
    for (int32_t j = 0; j < m->ncol; ++j) spm32_axpycol(m, j, y, alpha * x[j]);
    return;
  }
  // Both absent: no sysenv to hand, the assertion reports on standard output.
  sysenv_assert(nullptr, kSrc, __LINE__, mt != nullptr);
  if (mt->nrow < 1) return;
  dotcols(mt, x, y, alpha, beta);
}

void spm32_multrans(const spm32 *m, const spm32 *mt, const double *x, double *y, double alpha,
                    double beta) {
  if (!m) {
    spm32_mul(mt, nullptr, x, y, alpha, beta);
    return;
  }
  if (m->nrow < 1) return;
  dotcols(m, x, y, alpha, beta);
}

// Counts the entries of A A^T strictly below the diagonal without forming it. A column waits in
// the list of the row of its next unused entry, so at row i the list holds the columns with an
// entry there, and their later subscripts are the nonzeros below the diagonal in column i.
// Subscripts must ascend strictly: a column filed under a row already passed would not be visited
// again.
void spm32_aatcount(const spm32 *a, int64_t *nnz, workcount *flops, int64_t worksize,
                    int32_t *work) {
  const int32_t n = a->ncol, m = a->nrow;
  sysenv_assert(a->sys, kSrc, __LINE__, worksize >= 2 * static_cast<int64_t>(n) + 3 * static_cast<int64_t>(m));
  *nnz = 0;
  workcount_init(flops);
  if (n < 1) return;
  int32_t *head = work, *next = head + m, *pos = next + n, *rows = pos + n, *mark = rows + m;
  for (int32_t i = 0; i < m; ++i) {
    head[i] = -1;
    mark[i] = 0;
  }
  for (int32_t j = 0; j < n; ++j) {
    const uint64_t c = static_cast<uint64_t>(a->nzs[j]);
    // Columns of length 2 and 3 add 2 * 3 + 3 * 4 = 18. Lengths are 32-bit, so the product fits
    // into 64 bits.
    workcount_addu64(flops, c * (c + 1));
    pos[j] = 0;
    if (c > 0) {
      const int32_t r = a->sub[a->ptr[j]];
      next[j] = head[r];
      head[r] = j;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    int32_t nlisted = 0;
    for (int32_t j = head[i]; j >= 0;) {
      // Saved first, because refiling the column under its next row overwrites next[j].
      const int32_t nextj = next[j];
      const int32_t *s = a->sub + a->ptr[j];
      if (s[pos[j]] != i) {
        depri_printvec_i32(a->sys, "sub", a->nzs[j], s);
        sysenv_fatal(a->sys, kSrc, __LINE__, "i: %d j: %d ptrj[j]: %d nzs[j]: %d\n", i, j, pos[j],
                     a->nzs[j]);
      }
      ++pos[j];
      // mark makes a row count once however many columns contain it. Columns with rows 0, 2 and 0,
      // 1, 2 list rows 1 and 2 at i = 0, row 2 at i = 1 and nothing at i = 2, so *nnz becomes 3.
      for (int32_t p = pos[j]; p < a->nzs[j]; ++p)
        if (!mark[s[p]]) {
          mark[s[p]] = 1;
          rows[nlisted++] = s[p];
        }
      if (pos[j] < a->nzs[j]) {
        const int32_t r = s[pos[j]];
        next[j] = head[r];
        head[r] = j;
      }
      j = nextj;
    }
    *nnz += nlisted;
    // Clears only the marks that were set, so the cost follows the entries found rather than m per
    // row.
    for (int32_t t = 0; t < nlisted; ++t) mark[rows[t]] = 0;
  }
}

int64_t spm32_dupcols(const spm32 *a, const int32_t *mask, int32_t *nlist, int32_t *list,
                      int32_t *link, int64_t size1, int32_t *work1, int64_t size2,
                      int32_t *work2) {
  return dupsub_findsets(a->sys, a->ncol, a->nrow, a->ptr, a->nzs, a->sub, mask, nlist, list,
                         link, size1, work1, size2, work2);
}

void spm32_print(const spm32 *a, const char *name) {
  sysenv_printf(a->sys, "%s. nvec: %d vlen: %d\n", name, a->ncol, a->nrow);
  for (int32_t j = 0; j < a->ncol; ++j) {
    sysenv_printf(a->sys, "%d:", j);
    for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p)
      sysenv_printf(a->sys, " %24.16e[%d]", a->val[p], a->sub[p]);
    sysenv_printf(a->sys, "\n");
  }
}

void spm32_printcol(const spm32 *a, const char *name, int32_t j) {
  sysenv_printf(a->sys, "%s[%d]:", name, j);
  for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p)
    sysenv_printf(a->sys, " %e[%d]", a->val[p], a->sub[p]);
  sysenv_printf(a->sys, "\n");
}

void spm32_printmatlab(const spm32 *a, const char *name) {
  sysenv_printf(a->sys, "%s = sparse(%d,%d);\n", name, a->nrow, a->ncol);
  for (int32_t j = 0; j < a->ncol; ++j)
    for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p)
      sysenv_printf(a->sys, "%s(%d,%d) = %.14e;\n", name, a->sub[p] + 1, j + 1, a->val[p]);
}

void spm32_printcounthist(const spm32 *a, int64_t worksize, int32_t *work) {
  // A column holds 0 to nrow entries, hence nrow + 1 counters. This relies on columns without
  // repeated rows, since a greater length would index past them.
  sysenv_assert(a->sys, kSrc, __LINE__, worksize >= static_cast<int64_t>(a->nrow) + 1);
  for (int32_t c = 0; c <= a->nrow; ++c) work[c] = 0;
  for (int32_t j = 0; j < a->ncol; ++j) ++work[a->nzs[j]];
  for (int32_t c = 0; c <= a->nrow; ++c)
    if (work[c]) sysenv_printf(a->sys, "%-8d: %-8d\n", c, work[c]);
}

// The handle carries the descriptor itself as a pointer value. A short write continues where it
// stopped and an interrupted one is repeated; other failures end the loop, so a result below n
// means that data is missing.
static uint64_t fdwrite(void *handle, const void *data, uint64_t n) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
  const char *p = static_cast<const char *>(data);
  uint64_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<uint64_t>(w);
  }
  return done;
}

int32_t spm32_writetriplets(const spm32 *a, const char *filename) {
  // A dump never writes through a link planted at its name.
  const int fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SYSFILE_OPEN;
  sysfile *f = nullptr;
  int32_t status = SYSFILE_OK;
  sysfile_openwriterfn(a->sys, fdwrite, reinterpret_cast<void *>(static_cast<intptr_t>(fd)), 1, &f,
                       &status);
  if (!status) {
    auto put = [&](int32_t s) {
      if (!status) status = s;
    };
    put(sysfile_printf(f, "%d %d %ld\n", a->nrow, a->ncol, static_cast<long>(spm32_getnnz(a))));
    for (int32_t j = 0; j < a->ncol && !status; ++j)
      for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e && !status; ++p)
        put(sysfile_printf(f, "%d %d %24.15e\n", a->sub[p], j, a->val[p]));
  }
  if (f) {
    // The writer is closed before the descriptor, so that whatever it still has to write finds the
    // file open. Either close can turn success into a failure.
    const int32_t closed = sysfile_close(&f);
    if (!status) status = closed;
  }
  if (::close(fd) != 0 && !status) status = SYSFILE_WRITE;
  return status;
}

// "[" then the n elements, " ...\n" after every group of four while more than
// four elements remain from the group's start, the last followed by "],".
template <typename T>
static int32_t writelist(sysfile *f, int64_t n, const T *x, const char *item, const char *last) {
  int32_t st = sysfile_printf(f, "[");
  for (int64_t k = 0; k < n && !st; ++k) {
    st = sysfile_printf(f, k + 1 == n ? last : item, x[k]);
    // n = 5 breaks the line after the fourth element; n = 4, or the eighth element of n = 8, does
    // not, as nothing follows.
    if (!st && k % 4 == 3 && n - (k - 3) > 4) st = sysfile_printf(f, " ...\n");
  }
  if (!st && n == 0) st = sysfile_printf(f, "],");
  return st;
}

// Returns 1 on success and 0 on failure, the reverse of spm32_writetriplets, where a nonzero
// status is a failure.
int32_t spm32_writematlab(const spm32 *a, int32_t transposed, sysfile *file, const char *name) {
  const int64_t nnz = spm32_getnnz(a);
  sysenv *sys = a->sys;
  int32_t *ii = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nnz));
  int32_t *jj = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nnz));
  double *vv = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nnz));
  int32_t ok = 0;
  // Without entries the arrays may be null, which is no failure because they are not accessed.
  if (nnz == 0 || (ii && jj && vv)) {
    int64_t k = 0;
    for (int32_t j = 0; j < a->ncol; ++j)
      for (int64_t p = a->ptr[j], e = a->ptr[j] + a->nzs[j]; p < e; ++p, ++k) {
        // Subscripts are written from base 1, and transposing swaps the two lists; the dimensions
        // printed at the end are swapped to match. An entry at row 2, column 0 gives 3, 1, or 1, 3
        // when transposed.
        ii[k] = (transposed ? j : a->sub[p]) + 1;
        jj[k] = (transposed ? a->sub[p] : j) + 1;
        vv[k] = a->val[p];
      }
    sysenv_assert(sys, kSrc, __LINE__, k == nnz);
    int32_t st = sysfile_printf(file, "%s = sparse(", name);
    if (!st) st = writelist(file, nnz, ii, "%d,", "%d],");
    if (!st) st = writelist(file, nnz, jj, "%d,", "%d],");
    if (!st) st = writelist(file, nnz, vv, "%e,", "%e],");
    if (!st)
      st = transposed ? sysfile_printf(file, "%d,%d)", a->ncol, a->nrow)
                      : sysfile_printf(file, "%d,%d)", a->nrow, a->ncol);
    if (!st) st = sysfile_printf(file, ";\n");
    ok = st == 0;
  }
  sysenv_free(sys, kSrc, __LINE__, ii);
  sysenv_free(sys, kSrc, __LINE__, jj);
  sysenv_free(sys, kSrc, __LINE__, vv);
  return ok;
}
