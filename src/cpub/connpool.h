// HTTP connection pool of an environment, used by remote optimization. For now
// it holds no connections; opening and reusing them joins it with the HTTP client.
#ifndef KOVRA_CPUB_CONNPOOL_H
#define KOVRA_CPUB_CONNPOOL_H

#include <cstdint>

struct sysenv;

struct connpool {
  sysenv *sys;
  int64_t numconns;
};

// A pool allocated through the system context, or NULL on any failure.
connpool *connpool_create(sysenv *sys);
// Closes and frees the pool and sets the pointer to NULL; NULL does nothing.
void connpool_free(connpool **pool);

#endif  // KOVRA_CPUB_CONNPOOL_H
