#include "math/blasload.h"

#include <cblas.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cpub/dynload.h"
#include "math/smallblas.h"

#ifndef KOVRA_BLAS_SONAME
#define KOVRA_BLAS_SONAME "libopenblas.so.0"
#endif

namespace {

typedef void setthreadsfn(int);
typedef int shutdownfn();

// The handle and the thread count asked for before the BLAS was opened (0:
// none), under one lock so that a count set while another thread opens the
// library is not lost.
std::mutex gLock;
void *gHandle = nullptr;
int32_t gPending = 0;

// The thread setting on the opened BLAS. Lowering the count to 1 also stops
// the workers it started when loaded, which would otherwise spin on the
// processors for a while; with one thread it never dispatches to them, and it
// restarts them itself should the count be raised again.
int32_t apply(void *handle, int32_t n) {
  auto *set = dynload_sym<setthreadsfn>(handle, "openblas_set_num_threads");
  if (!set) return 0;
  set(n);
  auto *shutdown = dynload_sym<shutdownfn>(handle, "blas_thread_shutdown_");
  if (n == 1 && shutdown) shutdown();
  return 1;
}

// Opens the BLAS. When one thread was asked for, the calling thread is held
// on the processor it runs on while the library loads: the threaded build
// sizes the pool it starts at load by the processors the loading thread may
// run on, so it starts no workers that the setting would stop again at once
// (on a busy machine, waiting for them to start and stop took far longer than
// the load itself). The thread's own set is restored right after.
void *openpinned(int32_t pending) {
  cpu_set_t saved;
  bool pinned = false;
  if (pending == 1 && pthread_getaffinity_np(pthread_self(), sizeof saved, &saved) == 0) {
    const int cpu = sched_getcpu();
    if (cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &saved)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
  }
  // Lazy binding, as at process start: most of the library's own calls are
  // never made, and binding them all up front cost a millisecond.
  void *h = dlopen(KOVRA_BLAS_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (!h) h = dlopen("libopenblas.so", RTLD_LAZY | RTLD_LOCAL);
  if (pinned) pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
  return h;
}

void *open() {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gHandle) {
    gHandle = openpinned(gPending);
    if (gHandle && gPending > 0) apply(gHandle, gPending);
    gPending = 0;
  }
  return gHandle;
}

// The BLAS, opened once; the process stops when it cannot be, since no dense
// kernel has another way to run.
void *library() {
  static void *const handle = [] {
    void *h = open();
    if (!h) {
      std::fprintf(stderr, "kovra: cannot open the BLAS library %s: %s\n", KOVRA_BLAS_SONAME,
                   dlerror());
      std::abort();
    }
    return h;
  }();
  return handle;
}

}  // namespace

void *blasload_library() { return open(); }

int32_t blasload_setthreads(int32_t n) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gHandle) {
    // Already in the process (the host linked it): take it now, at no cost.
    gHandle = dlopen(KOVRA_BLAS_SONAME, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  }
  if (gHandle) return apply(gHandle, n);
  gPending = n;
  return 1;
}

namespace {

// A routine of the opened BLAS; every CBLAS has these, so a missing one stops
// the process like a missing library.
template <typename F>
F *routine(const char *name) {
  F *fn = dynload_sym<F>(library(), name);
  if (!fn) {
    std::fprintf(stderr, "kovra: the BLAS library %s lacks %s\n", KOVRA_BLAS_SONAME, name);
    std::abort();
  }
  return fn;
}

}  // namespace

// Each forwarder looks its routine up once.
#define BLASLOAD_FORWARD(name, ...)                               \
  static auto *const fn = routine<decltype(::name)>(#name); \
  return fn(__VA_ARGS__)

// The vector update and the dot product are the library's own at every
// length: a pass over memory, which the BLAS does no faster, and which would
// otherwise open it for a handful of short calls.
void cblas_daxpy(const blasint n, const double alpha, const double *x, const blasint incx,
                 double *y, const blasint incy) {
  smallblas_axpy(n, alpha, x, incx, y, incy);
}

double cblas_ddot(const blasint n, const double *x, const blasint incx, const double *y,
                  const blasint incy) {
  return smallblas_dot(n, x, incx, y, incy);
}

double cblas_dnrm2(const blasint n, const double *x, const blasint incx) {
  BLASLOAD_FORWARD(cblas_dnrm2, n, x, incx);
}

void cblas_dscal(const blasint n, const double alpha, double *x, const blasint incx) {
  BLASLOAD_FORWARD(cblas_dscal, n, alpha, x, incx);
}

void cblas_dgemv(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE trans, const blasint m,
                 const blasint n, const double alpha, const double *a, const blasint lda,
                 const double *x, const blasint incx, const double beta, double *y,
                 const blasint incy) {
  BLASLOAD_FORWARD(cblas_dgemv, order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void cblas_dsymv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const blasint n,
                 const double alpha, const double *a, const blasint lda, const double *x,
                 const blasint incx, const double beta, double *y, const blasint incy) {
  BLASLOAD_FORWARD(cblas_dsymv, order, uplo, n, alpha, a, lda, x, incx, beta, y, incy);
}

void cblas_dsyr(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo, const blasint n,
                const double alpha, const double *x, const blasint incx, double *a,
                const blasint lda) {
  BLASLOAD_FORWARD(cblas_dsyr, order, uplo, n, alpha, x, incx, a, lda);
}

void cblas_dtrsv(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo,
                 const enum CBLAS_TRANSPOSE trans, const enum CBLAS_DIAG diag, const blasint n,
                 const double *a, const blasint lda, double *x, const blasint incx) {
  BLASLOAD_FORWARD(cblas_dtrsv, order, uplo, trans, diag, n, a, lda, x, incx);
}

void cblas_dgemm(const enum CBLAS_ORDER order, const enum CBLAS_TRANSPOSE transa,
                 const enum CBLAS_TRANSPOSE transb, const blasint m, const blasint n,
                 const blasint k, const double alpha, const double *a, const blasint lda,
                 const double *b, const blasint ldb, const double beta, double *c,
                 const blasint ldc) {
  BLASLOAD_FORWARD(cblas_dgemm, order, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c,
                   ldc);
}

void cblas_dsyrk(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo,
                 const enum CBLAS_TRANSPOSE trans, const blasint n, const blasint k,
                 const double alpha, const double *a, const blasint lda, const double beta,
                 double *c, const blasint ldc) {
  BLASLOAD_FORWARD(cblas_dsyrk, order, uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
}

void cblas_dsyr2k(const enum CBLAS_ORDER order, const enum CBLAS_UPLO uplo,
                  const enum CBLAS_TRANSPOSE trans, const blasint n, const blasint k,
                  const double alpha, const double *a, const blasint lda, const double *b,
                  const blasint ldb, const double beta, double *c, const blasint ldc) {
  BLASLOAD_FORWARD(cblas_dsyr2k, order, uplo, trans, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void cblas_dtrmm(const enum CBLAS_ORDER order, const enum CBLAS_SIDE side,
                 const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE transa,
                 const enum CBLAS_DIAG diag, const blasint m, const blasint n, const double alpha,
                 const double *a, const blasint lda, double *b, const blasint ldb) {
  BLASLOAD_FORWARD(cblas_dtrmm, order, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

void cblas_dtrsm(const enum CBLAS_ORDER order, const enum CBLAS_SIDE side,
                 const enum CBLAS_UPLO uplo, const enum CBLAS_TRANSPOSE transa,
                 const enum CBLAS_DIAG diag, const blasint m, const blasint n, const double alpha,
                 const double *a, const blasint lda, double *b, const blasint ldb) {
  BLASLOAD_FORWARD(cblas_dtrsm, order, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
