#pragma once
// The LAPACKE routines the dense kernels use, opened on their first call
// instead of at load time: a process that never needs a dense eigen, singular
// value or Cholesky factorization (most linear problems) does not pay for
// loading LAPACKE and the LAPACK library under it. The routines keep their
// LAPACKE names and prototypes (lapacke.h), so callers include lapacke.h as
// before; lapackload.cpp defines them as forwarders. While the library cannot
// be opened each answers LAPACK_WORK_MEMORY_ERROR.
#include <cstdint>

// 1 when LAPACKE is (or could now be) opened, else 0.
int32_t lapackload_available();
