#pragma once
// The CBLAS routines the dense kernels use, opened on their first call instead
// of at load time. The threaded BLAS starts a worker per processor when it is
// loaded; a process that never runs a dense kernel (the simplex, the readers)
// does not pay for that. The routines keep their CBLAS names and prototypes
// (cblas.h), so callers include cblas.h as before; blasload.cpp defines them
// as forwarders. A process whose BLAS cannot be opened stops at the first
// call with a message, as it would have at load.
#include <cstdint>

// The thread count of the BLAS's own pool: applied now when the BLAS is in
// the process, else when it is opened. Returns 0 when the BLAS has no such
// setting (known only once it is opened), else 1.
int32_t blasload_setthreads(int32_t n);

// The handle of the opened BLAS (opening it now); NULL when it cannot be.
void *blasload_library();
