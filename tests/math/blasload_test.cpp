// The BLAS opened on first use: nothing loads it before a dense kernel runs,
// it then keeps one thread without starting a pool of workers, and the thread
// setting still holds when raised and lowered later.
#include "math/blasload.h"

#include <cblas.h>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <lapacke.h>
#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "math/mathenvcpu.h"

namespace blasload_test {

int threadcount() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (const dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Whether any library with "blas" in its file name is in the process.
bool blasloaded() {
  int found = 0;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "blas")) *static_cast<int *>(data) = 1;
        return 0;
      },
      &found);
  return found != 0;
}

int blasthreads() {
  auto *get = reinterpret_cast<int (*)()>(dlsym(blasload_library(), "openblas_get_num_threads"));
  return get ? get() : -1;
}

// Exit codes of the child: 0 when all held, else the first check that failed.
int firstuse(bool lapackfirst) {
  // Nothing has loaded the BLAS; the environments ask for one thread (this
  // program links no environment at load, so it asks as they do).
  if (blasloaded()) return 2;
  if (mathenvcpu_setblasthreads(1) != 1 || blasloaded()) return 12;
  cpu_set_t before, after;
  if (pthread_getaffinity_np(pthread_self(), sizeof before, &before) != 0) return 3;
  const int threads = threadcount();
  if (lapackfirst) {
    double a[4] = {4, 2, 2, 3};  // [4 2; 2 3] = L L' with L = [2 0; 1 sqrt(2)]
    if (LAPACKE_dpotrf_work(LAPACK_COL_MAJOR, 'L', 2, a, 2) != 0 || a[1] != 1.0) return 4;
  }
  const double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  if (cblas_ddot(3, x, 1, y, 1) != 32.0) return 5;
  if (threadcount() != threads) return 6;
  if (blasthreads() != 1) return 7;
  // The size of the pool the BLAS ever started (OpenBLAS's own count): no
  // workers were started at load only to be stopped again.
  if (const int *pool = static_cast<int *>(dlsym(blasload_library(), "blas_num_threads")))
    if (*pool != 1) return 13;
  if (pthread_getaffinity_np(pthread_self(), sizeof after, &after) != 0 ||
      !CPU_EQUAL(&before, &after))
    return 8;
  // Raised again (as the dense benchmarks do), the setting takes; a product
  // large enough to split still comes out right; lowered, the workers stop.
  if (blasload_setthreads(4) != 1 || blasthreads() != 4) return 9;
  const int n = 300;
  std::vector<double> A(n * n, 1.0), B(n * n, 2.0), C(n * n, 0.0);
  cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, A.data(), n, B.data(), n,
              0.0, C.data(), n);
  for (const double c : C)
    if (c != 2.0 * n) return 10;
  if (mathenvcpu_setblasthreads(1) != 1 || blasthreads() != 1) return 11;
  return 0;
}

TEST(BlasloadDeathTest, FirstUseLoadsWithOneThreadAndNoWorkers) {
  for (const bool lapackfirst : {false, true}) {
    EXPECT_EXIT(std::exit(firstuse(lapackfirst)), testing::ExitedWithCode(0), "")
        << "LAPACK first: " << lapackfirst;
  }
}

}  // namespace blasload_test
