// Dense-math environment: build choice, and the entries both builds share
// (memory and work slices, the status word, vector kernels, dense copies).
#include "math/mathenv.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenvcpu.h"
#include "math/mathext.h"

// Picks one of two builds of the dense-math environment from the machine's cpu code and supplies
// the kernels that are the same under either build. Many kernels are templates over the index
// type; mathenv_fillshared stores their 32- and 64-bit instances in the table of function
// pointers, and the direct mathenv_ entries at the end call the same functions without going
// through the table. The environment gives them the system handle, the scratch pool and the
// alignment. Errors travel through a caller's status word that keeps the first code written,
// except that the sort returns its own result.
static const char *const kSrc = "src/math/mathenv";

// ---------------------------------------------------------------------------
// Creation and build choice.

int32_t mathenv_isbuildbcode(int32_t cpucode) {
  return (cpucode == 100 || cpucode == 120 || cpucode == 1000) ? 1 : 0;
}

static int32_t cpucode_of(sysenv *sys) {
  sysenv_sysinfo *info = nullptr;
  sysenv_getsysinfo(sys, &info);
  sysenv_assert(sys, kSrc, __LINE__, info != nullptr);
  return info->cpucode;
}

// The build is derived from the cpu code here and derived again in mathenv_free, not remembered,
// so the two calls agree only while the system handle reports the same code.
mathenv *mathenv_create(sysenv *sys, bufenv *buf) {
  return mathenvcpu_create(sys, buf, mathenv_isbuildbcode(cpucode_of(sys)));
}

// Accepts a null address or an already null environment. The system handle is read out of the
// environment to find the build, so it must outlive the environment.
void mathenv_free(mathenv **menv) {
  if (!menv || !*menv) return;
  mathenvcpu_release(menv, mathenv_isbuildbcode(cpucode_of((*menv)->sys)));
}

void mathenv_destroy(mathenv **menv) { mathenv_free(menv); }

int32_t mathenv_isbuildb(const mathenv *menv) { return mathenvcpu_isbuildb(&menv->ops); }

// Compare-and-swap from 0, so the first failure wins: if one thread stores 5 and another then
// reports 7, the word stays 5. Threads may call it at the same time on one word.
void mathenv_failstatus(int32_t *status, int32_t code) {
  int32_t expected = 0;
  std::atomic_ref<int32_t>(*status).compare_exchange_strong(expected, code);
}

// ---------------------------------------------------------------------------
// Memory and work slices.

namespace {

// Block pointers are handed over as the address of a pointer of any type.
void *loadptr(const void *pptr) {
  // The bytes are copied because the caller's variable may be a double * or another pointer type;
  // reading it through a void ** would break the aliasing rules.
  void *p;
  std::memcpy(&p, pptr, sizeof p);
  return p;
}

void storeptr(void *pptr, void *p) { std::memcpy(pptr, &p, sizeof p); }

// Sizes of 1 and below come back unchanged, so an empty matrix gets no padding.
int32_t op_ldim(const mathenv *env, int32_t n) {
  if (n == 1) return 1;
  if (n < 1) return n;
  const int32_t c = env->alignment;
  const int32_t r = n + n % c;
  // Columns a multiple of 2048 doubles apart would compete for the same cache sets, so one more
  // alignment step is added: with alignment 8, n = 2048 gives 2056.
  return r % 2048 == 0 ? r + c : r;
}

// A count below 1 yields null without calling the allocator, so null means either an empty request
// or a failed one; the caller must tell them apart by n.
void *op_calloc8(mathenv *env, const char *file, int32_t line, int64_t n) {
  if (n < 1) return nullptr;
  return sysenv_calloc(env->sys, file, line, static_cast<size_t>(n), 8);
}

void *op_alloc8(mathenv *env, const char *file, int32_t line, int64_t n) {
  if (n < 1) return nullptr;
  return sysenv_alloc(env->sys, file, line, static_cast<size_t>(n), 8);
}

// Takes the address of the caller's pointer and nulls it after the release, so a second call on
// the same variable returns at once.
void op_free8(mathenv *env, const char *file, int32_t line, void *pblock) {
  void *block = loadptr(pblock);
  if (!block) return;
  sysenv_assert(env->sys, kSrc, __LINE__, line >= 0);
  sysenv_free(env->sys, file, line, block);
  storeptr(pblock, nullptr);
}

// Cuts n doubles out of buf at the running offset *pos, which counts doubles, not bytes, and moves
// the offset past them. The size argument is ignored, so the caller must have reserved room for
// the slices and for up to alignment - 1 doubles of padding before each.
void op_slice(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t, void *buf,
              int64_t n, void *pslice) {
  storeptr(pslice, nullptr);
  if (!buf) {
    // A null buffer is accepted only for an empty slice; the slice pointer is then null and *pos
    // does not move.
    if (n != 0)
      sysenv_fatal(env->sys, file, line, "buf==NULL && slicesize!=0 slicesize: %lu",
                   static_cast<unsigned long>(n));
    return;
  }
  const uint64_t unit = 8 * static_cast<uint64_t>(env->alignment);
  // Alignment is judged on the real address, not on the offset, since buf itself may start
  // anywhere on an 8-byte boundary. With alignment 8 the unit is 64 bytes: if buf is 16 past a
  // boundary and *pos is 3, r is 40, so *pos grows by (64 - 40) / 8 = 3 to 6, and 16 + 48 lands on
  // the next boundary.
  const uint64_t r = (reinterpret_cast<uintptr_t>(buf) + 8 * static_cast<uint64_t>(*pos)) % unit;
  if (r != 0) *pos += static_cast<int64_t>((unit - r) / 8);
  storeptr(pslice, static_cast<char *>(buf) + 8 * *pos);
  *pos += n;
}

void op_slicemat(mathenv *env, const char *file, int32_t line, int64_t *pos, int64_t size,
                 void *buf, int32_t rows, int32_t cols, void *pslice) {
  // The product is formed in 64 bits, because rows times cols can exceed the 32-bit range.
  op_slice(env, file, line, pos, size, buf, static_cast<int64_t>(rows) * cols, pslice);
}

// ---------------------------------------------------------------------------
// Status word.

void op_atomicinit(mathenv *env, int32_t, int32_t *word) {
  // std::atomic_ref needs a suitably aligned object; a misaligned word would make every later
  // atomic access to it undefined.
  sysenv_assert(env->sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(word) % 4 == 0);
  std::atomic_ref<int32_t>(*word).store(0);
}

int32_t op_atomicget(mathenv *, int32_t *word) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return std::atomic_ref<int32_t>(*word).load();
}

int32_t op_atomictake(mathenv *, int32_t *word) {
  // Reads and clears in one step, so a code stored by another thread is either returned here or
  // left for the next call. A separate load and store could erase it.
  return std::atomic_ref<int32_t>(*word).exchange(0);
}

int32_t op_atomicpeek(mathenv *, int32_t *word) {
  // Relaxed order gives the current value but orders no other memory; data written before the flag
  // was set may not be visible yet. Use op_atomicget when that matters.
  return std::atomic_ref<int32_t>(*word).load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Vector kernels, one template for the 32- and 64-bit forms.

template <typename I>
void scalcopy(I n, double a, const double *x, I incx, double *y, I incy) {
  if (n < 1) return;
  if (incx == 1 && incy == 1) {
    // A zero factor clears y without reading x, so NaN or infinity in x does not spread on this
    // path, whereas the strided loop below multiplies and would pass it on.
    if (a == 0.0) {
      std::memset(y, 0, static_cast<size_t>(n) * sizeof(double));
    } else if (a == 1.0) {
      // memmove rather than memcpy, so x and y may overlap or be the same array.
      std::memmove(y, x, static_cast<size_t>(n) * sizeof(double));
    } else if (a == -1.0) {
      for (I i = 0; i < n; ++i) y[i] = -x[i];
    } else {
      for (I i = 0; i < n; ++i) y[i] = a * x[i];
    }
    return;
  }
  for (I i = 0; i < n; ++i) y[i * incy] = a * x[i * incx];
}

template <typename I>
void axpyown(I n, double a, const double *x, I incx, double *y, I incy) {
  if (n < 1) return;
  if (incx == 1 && incy == 1) {
    // y is left untouched even where x holds NaN or infinity, for which 0 * x would not be zero.
    if (a == 0.0) return;
    if (a == 1.0) {
      for (I i = 0; i < n; ++i) y[i] += x[i];
    } else if (a == -1.0) {
      for (I i = 0; i < n; ++i) y[i] -= x[i];
    } else {
      for (I i = 0; i < n; ++i) y[i] += a * x[i];
    }
    return;
  }
  for (I i = 0; i < n; ++i) y[i * incy] += a * x[i * incx];
}

void op_axpby(int32_t n, double a, const double *x, int32_t incx, double b, double *y,
              int32_t incy) {
  if (n < 1) return;
  if (incx != 1 || incy != 1) {
    // The case b = 0 is split off so that y is only written: it may be uninitialised, and an old
    // NaN in it does not survive.
    if (b != 0.0) {
      for (int32_t i = 0; i < n; ++i) y[i * incy] = a * x[i * incx] + b * y[i * incy];
    } else {
      for (int32_t i = 0; i < n; ++i) y[i * incy] = a * x[i * incx];
    }
    return;
  }
  if (b == 0.0) {
    scalcopy<int32_t>(n, a, x, 1, y, 1);
  } else if (a == 0.0) {
    // With a = 0 the unit-stride form does not read x. When b is 1 nothing is left to do, so
    // neither branch runs.
    if (b == -1.0) {
      for (int32_t i = 0; i < n; ++i) y[i] = -y[i];
    } else if (b != 1.0) {
      for (int32_t i = 0; i < n; ++i) y[i] *= b;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) y[i] = a * x[i] + b * y[i];
  }
}

template <typename I>
void copyvec(I n, const double *x, I incx, double *y, I incy) {
  if (n < 1) return;
  if (incx == 1 && incy == 1) {
    std::memmove(y, x, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (I i = 0; i < n; ++i) y[i * incy] = x[i * incx];
}

// Unit-stride reductions run four interleaved partial sums, then the tail.
template <typename I, typename F>
double reduce(I n, const double *x, I incx, F f) {
  if (n < 1) return 0.0;
  if (incx != 1) {
    double s = 0.0;
    // Sums strictly left to right, while the unit-stride path below groups its terms differently;
    // the same numbers can therefore give results that differ in the last bits.
    for (I i = 0; i < n; ++i) s += f(x[i * incx]);
    return s;
  }
  double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
  I i = 0;
  // For n = 10 the blocks start at 0 and 4, and the tail adds entries 8 and 9. The grouping of the
  // partial sums fixes the rounding, so changing it changes results slightly.
  for (; i + 4 <= n; i += 4) {
    s0 += f(x[i]);
    s1 += f(x[i + 1]);
    t0 += f(x[i + 2]);
    t1 += f(x[i + 3]);
  }
  double s = (s0 + t0) + (s1 + t1);
  for (; i < n; ++i) s += f(x[i]);
  return s;
}

template <typename I>
double dotown(I n, const double *x, I incx, const double *y, I incy) {
  if (n < 1) return 0.0;
  // One non-unit stride is enough to send both vectors through the plain loop, which sums in index
  // order instead of in four parts.
  if (incx != 1 || incy != 1) {
    double s = 0.0;
    for (I i = 0; i < n; ++i) s += x[i * incx] * y[i * incy];
    return s;
  }
  double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;
  I i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += x[i] * y[i];
    s1 += x[i + 1] * y[i + 1];
    t0 += x[i + 2] * y[i + 2];
    t1 += x[i + 3] * y[i + 3];
  }
  double s = (s0 + t0) + (s1 + t1);
  for (; i < n; ++i) s += x[i] * y[i];
  return s;
}

template <typename I>
void fillvec(I n, double a, double *x, I incx) {
  if (n < 1) return;
  if (incx == 1 && a == 0.0) {
    std::memset(x, 0, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (I i = 0; i < n; ++i) x[i * incx] = a;
}

int32_t op_isfinite64(int64_t n, const double *x) {
  // A negative length counts as not finite, but length 0 is accepted and returns 1.
  if (n < 0) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (!mathext_isfinite(x[i]) || mathext_isnan(x[i])) return 0;
  return 1;
}

template <bool Max>
double extremum(mathenv *env, int32_t n, const double *x, int32_t incx) {
  sysenv_assert(env->sys, kSrc, __LINE__, n >= 0);
  sysenv_assert(env->sys, kSrc, __LINE__, incx > 0);
  if (n < 1) return 0.0;
  // Seeded with the first entry, not with 0, so all-negative data gives a correct maximum.
  // Comparisons with NaN are false: a NaN in a later place is skipped, but one in x[0] stays the
  // result.
  double v = x[0];
  for (int32_t i = 1; i < n; ++i) {
    const double xi = x[static_cast<int64_t>(i) * incx];
    if (Max ? xi > v : xi < v) v = xi;
  }
  return v;
}

template <typename I>
double amaxown(I n, const double *x, I incx) {
  if (n < 1 || incx < 1) return 0.0;
  double v = 0.0;
  // fmax drops a NaN operand, so NaN entries are ignored and a vector made only of them returns 0.
  // Check finiteness separately with op_isfinite64.
  for (I i = 0; i < n; ++i) v = std::fmax(v, std::fabs(x[i * incx]));
  return v;
}

template <typename I>
double asumown(I n, const double *x, I incx) {
  if (incx < 1) return 0.0;
  return reduce<I>(n, x, incx, [](double v) { return std::fabs(v); });
}

template <typename I>
double sumsqown(I n, const double *x, I incx) {
  return reduce<I>(n, x, incx, [](double v) { return v * v; });
}

template <typename I>
double nrm2own(I n, const double *x, I incx) {
  if (incx < 1) return 0.0;
  // The squares are summed without scaling, so magnitudes beyond about 1e154 overflow to infinity,
  // and very tiny ones underflow to 0.
  return std::sqrt(sumsqown<I>(n, x, incx));
}

template <typename I>
double sumvalown(I n, const double *x, I incx) {
  return reduce<I>(n, x, incx, [](double v) { return v; });
}

template <typename I>
void permvecown(mathenv *env, I n, double *x, const I *perm, int32_t *status) {
  if (n < 1) return;
  auto *tmp = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, env->buf, static_cast<size_t>(n) * sizeof(double)));
  // On a failed request x keeps its old order and only the status word tells the caller, who must
  // test it.
  if (!tmp) {
    mathenv_failstatus(status, MATHENV_ERR_SPACE);
    return;
  }
  // Gathers: entry i receives the old x[perm[i]]. With x = (10, 20, 30) and perm = (2, 0, 1) the
  // result is (30, 10, 20). The copy is needed because writing in place would overwrite entries
  // still to be read.
  for (I i = 0; i < n; ++i) tmp[i] = x[perm[i]];
  std::memcpy(x, tmp, static_cast<size_t>(n) * sizeof(double));
  bufenv_release(kSrc, __LINE__, env->buf, &tmp);
}

template <typename I>
void scalown(I n, double a, double *x, I incx) {
  if (n < 1) return;
  if (incx == 1) {
    // Zero is stored, not multiplied in, so the call also clears NaN and infinity; the strided
    // branch below keeps the same rule.
    if (a == 0.0) {
      std::memset(x, 0, static_cast<size_t>(n) * sizeof(double));
    } else if (a == -1.0) {
      for (I i = 0; i < n; ++i) x[i] = -x[i];
    } else {
      for (I i = 0; i < n; ++i) x[i] *= a;
    }
    return;
  }
  if (a == 0.0) {
    for (I i = 0; i < n; ++i) x[i * incx] = 0.0;
  } else {
    for (I i = 0; i < n; ++i) x[i * incx] *= a;
  }
}

// Ascending in-place sort: an explicit stack of segment starts (each
// segment ends where the one above it starts), partitioned about a middle
// pivot; segments whose entries all equal the pivot's are set aside whole.
// A NaN pivot counts as the largest value, so every segment shrinks.
int32_t op_sortasc(mathenv *env, int32_t n, double *x) {
  if (n < 2) return 0;
  // n slots suffice because the starts on the stack are distinct and increasing, all below n. When
  // no space is available the result is 1 and x is unchanged.
  auto *stack = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, env->buf, static_cast<size_t>(n) * sizeof(int32_t)));
  if (!stack) return 1;
  // With an ordinary pivot a NaN fails this test and moves to the upper part; with a NaN pivot
  // everything passes. Together this gathers the NaN entries at the end of the array.
  auto le = [](double a, double p) { return a <= p || p != p; };
  auto eq = [](double a, double p) { return a == p || (a != a && p != p); };
  stack[0] = 0;
  int32_t end = n, i = 1;
  while (i > 0) {
    const int32_t lo = stack[i - 1];
    if (end - lo < 2) {
      // A segment of 0 or 1 entries is in order, so it is popped and its start becomes the end of
      // the segment below.
      --i;
      end = lo;
      continue;
    }
    const double p = x[lo + (end - lo) / 2];
    int32_t l = lo, k = end;
    for (;;) {
      while (l < k && le(x[l], p)) ++l;
      while (l < k && !le(x[k - 1], p)) --k;
      if (l >= k) break;
      std::swap(x[l], x[k - 1]);
    }
    // The upper part [l, end) is handled first, and the lower part keeps its place on the stack.
    // For (3, 1, 2) the pivot 1 gives (1, 3, 2) with l = 1; start 1 is pushed, pivot 2 gives (1,
    // 2, 3), and the single upper entry is cut off by lowering end.
    if (l < end) {
      stack[i] = l;
      if (end - l >= 2) {
        ++i;
      } else {
        end = l;
      }
    } else {
      // Nothing exceeded the pivot, so it is the largest value here. Its equals are swapped to the
      // end, where they are final, and end drops by at least one; without this a segment of equal
      // entries would never shrink.
      int32_t e = end;
      for (int32_t j = e - 1; j >= lo; --j)
        if (eq(x[j], p)) std::swap(x[j], x[--e]);
      end = e;
    }
  }
  bufenv_release(kSrc, __LINE__, env->buf, &stack);
  return 0;
}

void op_swapentries(int64_t i, int64_t j, double *x) { std::swap(x[i], x[j]); }

void op_divvec(int32_t n, double *x, int32_t incx, const double *y, int32_t incy) {
  // Zero divisors are not screened: they give infinity or NaN by the usual floating-point rules.
  for (int32_t i = 0; i < n; ++i) x[i * incx] /= y[i * incy];
}

void op_mulvec(int32_t n, double a, double *x, int32_t incx, const double *y, int32_t incy) {
  if (a == 1.0) {
    for (int32_t i = 0; i < n; ++i) x[i * incx] = x[i * incx] * y[i * incy];
  } else if (a == -1.0) {
    for (int32_t i = 0; i < n; ++i) x[i * incx] = -(x[i * incx] * y[i * incy]);
  } else {
    // Scales and multiplies in one pass, x := a * x * y elementwise. Unlike in scalown, a = 0 is
    // still multiplied in, so NaN entries persist.
    for (int32_t i = 0; i < n; ++i) x[i * incx] = a * y[i * incy] * x[i * incx];
  }
}

void op_zerovec64(int64_t n, double *x, int64_t incx) { fillvec<int64_t>(n, 0.0, x, incx); }

int32_t op_iszero64(int64_t n, const double *x, int64_t incx) {
  // The test is exact: the smallest nonzero value or a NaN returns 0, negative zero counts as
  // zero, and an empty vector returns 1.
  for (int64_t i = 0; i < n; ++i)
    if (x[i * incx] != 0.0) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Dense matrices in the table's own code.

void op_geaxpy(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n, double a,
               const double *A, int32_t lda, double *B, int32_t ldb) {
  // m and n are the dimensions of A; with MATHENV_TRANS, B is n x m. Other values of trans mean no
  // transposition.
  sysenv_assert(env->sys, kSrc, __LINE__, order == MATHENV_ROWMAJOR || order == MATHENV_COLMAJOR);
  if (m < 1 || n < 1) return;
  const bool col = order == MATHENV_COLMAJOR;
  if (trans == MATHENV_TRANS) {
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j) {
        const double v = col ? A[i + j * lda] : A[i * lda + j];
        (col ? B[j + i * ldb] : B[j * ldb + i]) += a * v;
      }
    return;
  }
  // Lines are the columns (column-major) or the rows (row-major).
  const int32_t len = col ? m : n, lines = col ? n : m;
  // Without gaps between lines the matrix is one long vector. The 64-bit kernel is used since len
  // * lines may not fit in 32 bits, which the count passed to cblas_daxpy below is given as.
  if (len == lda && len == ldb) {
    axpyown<int64_t>(static_cast<int64_t>(len) * lines, a, A, 1, B, 1);
    return;
  }
  for (int64_t j = 0; j < lines; ++j) cblas_daxpy(len, a, A + j * lda, 1, B + j * ldb, 1);
}

void op_gecopy(mathenv *env, int32_t order, int32_t trans, int32_t m, int32_t n,
               const double *A, int32_t lda, double *B, int32_t ldb) {
  sysenv_assert(env->sys, kSrc, __LINE__, order == MATHENV_ROWMAJOR || order == MATHENV_COLMAJOR);
  if (m < 1 || n < 1) return;
  const bool col = order == MATHENV_COLMAJOR;
  if (trans == MATHENV_TRANS) {
    for (int64_t i = 0; i < m; ++i)
      for (int64_t j = 0; j < n; ++j)
        (col ? B[j + i * ldb] : B[j * ldb + i]) = col ? A[i + j * lda] : A[i * lda + j];
    return;
  }
  const int32_t len = col ? m : n, lines = col ? n : m;
  if (lda == len && ldb == len) {
    // memcpy requires that A and B do not overlap, here and in the line-by-line copy below.
    std::memcpy(B, A, static_cast<size_t>(len) * static_cast<size_t>(lines) * sizeof(double));
    return;
  }
  for (int64_t j = 0; j < lines; ++j)
    std::memcpy(B + j * ldb, A + j * lda, static_cast<size_t>(len) * sizeof(double));
}

void op_tpunpack(mathenv *env, int32_t mode, int32_t n, double a, const double *P, double *A,
                 int32_t lda) {
  sysenv_assert(env->sys, kSrc, __LINE__, mode == MATHENV_NOTRANS);
  // P holds the lower triangle by columns, each starting at its diagonal. For n = 3 the columns
  // start at offsets 0, 3 and 5 with lengths 3, 2 and 1. Entries of A above the diagonal are not
  // written.
  int64_t off = 0;
  for (int64_t l = 0; l < n; ++l) {
    scalcopy<int64_t>(n - l, a, P + off, 1, A + l + l * lda, 1);
    off += n - l;
  }
}

void op_getrans(mathenv *env, int32_t order, int32_t m, int32_t n, const double *A, int32_t lda,
                double *B, int32_t ldb) {
  sysenv_assert(env->sys, kSrc, __LINE__, order == MATHENV_ROWMAJOR || order == MATHENV_COLMAJOR);
  const bool col = order == MATHENV_COLMAJOR;
  // The leading dimensions are checked before the empty case returns, so they must be valid even
  // when m or n is 0.
  sysenv_assert(env->sys, kSrc, __LINE__, lda >= (col ? m : n));
  sysenv_assert(env->sys, kSrc, __LINE__, ldb >= (col ? n : m));
  if (m < 1 || n < 1) return;
  // In column-major terms: A is p x q (leading dimension lda), B := A^T is q x p.
  const int64_t p = col ? m : n, q = col ? n : m;
  // Works in 32 x 32 tiles, because one of the two matrices is always crossed against its storage
  // order; small tiles keep the lines in use in cache. A and B must be separate, as entries are
  // written before others are read.
  constexpr int64_t kTile = 32;
  for (int64_t j0 = 0; j0 < q; j0 += kTile)
    for (int64_t i0 = 0; i0 < p; i0 += kTile)
      for (int64_t j = j0; j < std::min(q, j0 + kTile); ++j)
        for (int64_t i = i0; i < std::min(p, i0 + kTile); ++i) B[j + i * ldb] = A[i + j * lda];
}

void op_gezero(mathenv *env, int32_t m, int32_t n, double *A, int32_t lda) {
  if (m < 1 || n < 1) return;
  sysenv_assert(env->sys, kSrc, __LINE__, m <= lda);
  // Clears column by column, so the padding in rows m to lda - 1 keeps its contents.
  for (int64_t j = 0; j < n; ++j)
    std::memset(A + j * lda, 0, static_cast<size_t>(m) * sizeof(double));
}

void op_summary(mathenv *env) { sysenv_printf(env->sys, "\n%s\n", "*** mathenv summary"); }

}  // namespace

// Writes only the slots listed here and leaves the rest of the table as it was. Some slots share a
// function, such as calloc8 and calloc8b, so a change to that function affects both.
void mathenv_fillshared(mathenv_ops *ops) {
  ops->ldim = op_ldim;
  ops->calloc8 = op_calloc8;
  ops->calloc8b = op_calloc8;
  ops->alloc8 = op_alloc8;
  ops->free8 = op_free8;
  ops->slice = op_slice;
  ops->slice2 = op_slice;
  ops->slicemat = op_slicemat;
  ops->slicemat2 = op_slicemat;
  ops->atomicinit = op_atomicinit;
  ops->atomicget = op_atomicget;
  ops->atomictake = op_atomictake;
  ops->atomicpeek = op_atomicpeek;
  ops->scalcopy = scalcopy<int32_t>;
  ops->scalcopy64 = scalcopy<int64_t>;
  ops->axpy64 = axpyown<int64_t>;
  ops->axpby = op_axpby;
  ops->copy = copyvec<int32_t>;
  ops->copy64 = copyvec<int64_t>;
  ops->dot64 = dotown<int64_t>;
  ops->fillvec64 = fillvec<int64_t>;
  ops->isfinite64 = op_isfinite64;
  ops->maxval = extremum<true>;
  ops->minval = extremum<false>;
  ops->amax = amaxown<int32_t>;
  ops->amax64 = amaxown<int64_t>;
  ops->asum = asumown<int32_t>;
  ops->asum64 = asumown<int64_t>;
  ops->nrm2 = nrm2own<int32_t>;
  ops->nrm2_64 = nrm2own<int64_t>;
  ops->permvec = permvecown<int32_t>;
  ops->permvec64 = permvecown<int64_t>;
  ops->scal = scalown<int32_t>;
  ops->scal64 = scalown<int64_t>;
  ops->sortasc = op_sortasc;
  ops->sumval = sumvalown<int32_t>;
  ops->sumval64 = sumvalown<int64_t>;
  ops->sumsq = sumsqown<int32_t>;
  ops->sumsq64 = sumsqown<int64_t>;
  ops->swapentries = op_swapentries;
  ops->divvec = op_divvec;
  ops->mulvec = op_mulvec;
  ops->zerovec64 = op_zerovec64;
  ops->iszero64 = op_iszero64;
  ops->geaxpy = op_geaxpy;
  ops->gecopy = op_gecopy;
  ops->tpunpack = op_tpunpack;
  ops->getrans = op_getrans;
  ops->gezero = op_gezero;
  ops->summary = op_summary;
}

// ---------------------------------------------------------------------------
// Direct level-1 entries of the sparse stores.

double *mathenv_allocdbl(mathenv *menv, const char *path, int32_t line, int64_t n) {
  return static_cast<double *>(op_alloc8(menv, path, line, n));
}

void mathenv_freedbl(mathenv *menv, const char *path, int32_t line, double **block) {
  op_free8(menv, path, line, block);
}

// Uses the same rule as the table's ldim slot, so storage sized through either route has matching
// leading dimensions.
int32_t mathenv_ld(const mathenv *menv, int32_t n) { return op_ldim(menv, n); }

void mathenv_clearflag(mathenv *menv, void *, int32_t *flag) { op_atomicinit(menv, 1, flag); }

int32_t mathenv_readflag(mathenv *menv, int32_t *flag) { return op_atomicget(menv, flag); }

void mathenv_copy32(int32_t n, const double *x, int32_t incx, double *y, int32_t incy) {
  copyvec<int32_t>(n, x, incx, y, incy);
}

void mathenv_copy(int64_t n, const double *x, int64_t incx, double *y, int64_t incy) {
  copyvec<int64_t>(n, x, incx, y, incy);
}

void mathenv_fill(int64_t n, double *x, int64_t incx, double value) {
  fillvec<int64_t>(n, value, x, incx);
}

void mathenv_permute(mathenv *menv, int64_t n, double *x, const int64_t *perm, int32_t *flag) {
  permvecown<int64_t>(menv, n, x, perm, flag);
}

void mathenv_scal32(int32_t n, double *x, int32_t incx, double alpha) {
  // scalown has no shortcut for 1, so the factor that changes nothing is caught here before it
  // touches memory.
  if (alpha != 1.0) scalown<int32_t>(n, alpha, x, incx);
}

void mathenv_scal(int64_t n, double *x, int64_t incx, double alpha) {
  if (alpha != 1.0) scalown<int64_t>(n, alpha, x, incx);
}

void mathenv_zero(int64_t n, double *x, int64_t incx) { op_zerovec64(n, x, incx); }

void mathenv_zeromatrix(mathenv *menv, int32_t rows, int32_t cols, double *a, int32_t ld) {
  op_gezero(menv, rows, cols, a, ld);
}

template <typename N, typename I>
static void seed_axpyi(N n, const double *val, const I *idx, double *y, double alpha) {
  // Indices may repeat, and each occurrence adds: with alpha = 2, val = (1, 3) and idx = (2, 2),
  // y[2] grows by 8. This rules out treating the updates as independent when reordering or
  // vectorising the loops.
  if (n < 1 || alpha == 0.0) return;
  if (alpha == 1.0) {
    for (N k = 0; k < n; ++k) y[idx[k]] += val[k];
  } else if (alpha == -1.0) {
    for (N k = 0; k < n; ++k) y[idx[k]] -= val[k];
  } else {
    for (N k = 0; k < n; ++k) y[idx[k]] += alpha * val[k];
  }
}

void mathenv_axpyi32(int32_t n, const double *val, const int32_t *idx, double *y, double alpha) {
  seed_axpyi<int32_t, int32_t>(n, val, idx, y, alpha);
}

void mathenv_axpyi(int64_t n, const double *val, const int64_t *idx, double *y, double alpha) {
  seed_axpyi<int64_t, int64_t>(n, val, idx, y, alpha);
}

template <typename N, typename I>
static double seed_doti(N n, const double *val, const I *idx, const double *x) {
  double sum = 0.0;
  // Adds in the order of the index list, so permuting the entries can change the last bits. An
  // empty list gives 0.
  for (N k = 0; k < n; ++k) sum = sum + val[k] * x[idx[k]];
  return sum;
}

double mathenv_doti32(int32_t n, const double *val, const int32_t *idx, const double *x) {
  return seed_doti<int32_t, int32_t>(n, val, idx, x);
}

double mathenv_doti(int64_t n, const double *val, const int64_t *idx, const double *x) {
  return seed_doti<int64_t, int64_t>(n, val, idx, x);
}

void mathenv_gthr32(int32_t n, const double *x, double *val, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) val[k] = x[idx[k]];
}

void mathenv_sctr32(int32_t n, const double *val, const int32_t *idx, double *y) {
  // Stores instead of adding: if an index repeats, the last value wins, and positions not listed
  // keep their contents. With distinct indices it undoes mathenv_gthr32.
  for (int32_t k = 0; k < n; ++k) y[idx[k]] = val[k];
}
