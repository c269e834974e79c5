// Domains of affine conic and disjunctive constraints: the task's domain
// store. For now the store is its counts and per-domain arrays with the
// reads that the name store and the solutions need; domains are appended by
// the domain functions.
#ifndef KOVRA_API_KOVRADOMAIN_H
#define KOVRA_API_KOVRADOMAIN_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

struct domainstore {
  int64_t numdomain;     // domains 0..numdomain-1 exist
  int64_t maxnumdomain;  // length of the per-domain arrays
  int32_t *type;         // domain type code
  int64_t *n;            // dimension
  void **param;          // power-cone weights, NULL for the other types
};

int64_t kovradomain_getnumdomain(const kvrtaskt *task);
int64_t kovradomain_getmaxnumdomain(const kvrtaskt *task);
// Dimension of domain d (0 <= d < numdomain, unchecked).
int64_t kovradomain_getdim(const kvrtaskt *task, int64_t d);
// 0 <= d < numdomain, else KVR_RES_ERR_DOMAIN_INVALID_INDEX reported with d and numdomain.
KVRrescode_enum kovradomain_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t d);

#endif  // KOVRA_API_KOVRADOMAIN_H
