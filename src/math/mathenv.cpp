#include "math/mathenv.h"

#include <atomic>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/math/mathenv";

mathenv *mathenv_create(sysenv *sys, bufenv *buf) {
  auto *menv = sysenv_callocn<mathenv>(sys, kSrc, __LINE__, 1);
  if (!menv) return nullptr;
  menv->sys = sys;
  menv->buf = buf;
  menv->rowalign = 2;
  return menv;
}

void mathenv_destroy(mathenv **menv) {
  if (!menv || !*menv) return;
  sysenv_free((*menv)->sys, kSrc, __LINE__, *menv);
  *menv = nullptr;
}

double *mathenv_allocdbl(mathenv *menv, const char *path, int32_t line, int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<double *>(
      sysenv_alloc(menv->sys, path, line, static_cast<size_t>(n), sizeof(double)));
}

void mathenv_freedbl(mathenv *menv, const char *path, int32_t line, double **block) {
  if (!*block) return;
  sysenv_assert(menv->sys, kSrc, __LINE__, line >= 0);
  sysenv_free(menv->sys, path, line, *block);
  *block = nullptr;
}

int32_t mathenv_ld(const mathenv *menv, int32_t n) {
  if (n == 1) return 1;
  if (n < 1) return n;
  const int32_t c = menv->rowalign;
  const int32_t a = n + n % c;
  return a % 2048 == 0 ? a + c : a;
}

void mathenv_clearflag(mathenv *menv, void *, int32_t *flag) {
  sysenv_assert(menv->sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(flag) % 4 == 0);
  std::atomic_ref<int32_t>(*flag).store(0);
}

int32_t mathenv_readflag(mathenv *, int32_t *flag) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return std::atomic_ref<int32_t>(*flag).load();
}

template <typename I>
static void copy_strided(I n, const double *x, I incx, double *y, I incy) {
  if (n < 1) return;
  if (incx == 1 && incy == 1) {
    std::memmove(y, x, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (I j = 0; j < n; ++j) y[j * incy] = x[j * incx];
}

void mathenv_copy32(int32_t n, const double *x, int32_t incx, double *y, int32_t incy) {
  copy_strided<int32_t>(n, x, incx, y, incy);
}

void mathenv_copy(int64_t n, const double *x, int64_t incx, double *y, int64_t incy) {
  copy_strided<int64_t>(n, x, incx, y, incy);
}

void mathenv_fill(int64_t n, double *x, int64_t incx, double value) {
  for (int64_t k = 0; k < n; ++k) x[k * incx] = value;
}

void mathenv_permute(mathenv *menv, int64_t n, double *x, const int64_t *perm, int32_t *flag) {
  if (n < 1) return;
  auto *work = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, menv->buf, static_cast<size_t>(n) * sizeof(double)));
  if (!work) {
    int32_t expected = 0;
    std::atomic_ref<int32_t>(*flag).compare_exchange_strong(expected, 1);
    return;
  }
  for (int64_t k = 0; k < n; ++k) work[k] = x[perm[k]];
  std::memcpy(x, work, static_cast<size_t>(n) * sizeof(double));
  bufenv_release(kSrc, __LINE__, menv->buf, &work);
}

template <typename I>
static void scal_strided(I n, double *x, I incx, double alpha) {
  if (alpha == 0.0) {
    for (I k = 0; k < n; ++k) x[k * incx] = 0.0;
  } else if (alpha == -1.0) {
    for (I k = 0; k < n; ++k) x[k * incx] = -x[k * incx];
  } else if (alpha != 1.0) {
    for (I k = 0; k < n; ++k) x[k * incx] *= alpha;
  }
}

void mathenv_scal32(int32_t n, double *x, int32_t incx, double alpha) {
  scal_strided<int32_t>(n, x, incx, alpha);
}

void mathenv_scal(int64_t n, double *x, int64_t incx, double alpha) {
  scal_strided<int64_t>(n, x, incx, alpha);
}

void mathenv_zero(int64_t n, double *x, int64_t incx) {
  if (n > 0 && incx == 1) {
    std::memset(x, 0, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  for (int64_t k = 0; k < n; ++k) x[k * incx] = 0.0;
}

void mathenv_zeromatrix(mathenv *menv, int32_t rows, int32_t cols, double *a, int32_t ld) {
  if (rows < 1 || cols < 1) return;
  sysenv_assert(menv->sys, kSrc, __LINE__, rows <= ld);
  for (int32_t k = 0; k < cols; ++k)
    std::memset(a + static_cast<int64_t>(k) * ld, 0, static_cast<size_t>(rows) * sizeof(double));
}

template <typename N, typename I>
static void axpyi(N n, const double *val, const I *idx, double *y, double alpha) {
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
  axpyi<int32_t, int32_t>(n, val, idx, y, alpha);
}

void mathenv_axpyi(int64_t n, const double *val, const int64_t *idx, double *y, double alpha) {
  axpyi<int64_t, int64_t>(n, val, idx, y, alpha);
}

template <typename N, typename I>
static double doti(N n, const double *val, const I *idx, const double *x) {
  double sum = 0.0;
  for (N k = 0; k < n; ++k) sum = sum + val[k] * x[idx[k]];
  return sum;
}

double mathenv_doti32(int32_t n, const double *val, const int32_t *idx, const double *x) {
  return doti<int32_t, int32_t>(n, val, idx, x);
}

double mathenv_doti(int64_t n, const double *val, const int64_t *idx, const double *x) {
  return doti<int64_t, int64_t>(n, val, idx, x);
}

void mathenv_gthr32(int32_t n, const double *x, double *val, const int32_t *idx) {
  for (int32_t k = 0; k < n; ++k) val[k] = x[idx[k]];
}

void mathenv_sctr32(int32_t n, const double *val, const int32_t *idx, double *y) {
  for (int32_t k = 0; k < n; ++k) y[idx[k]] = val[k];
}
