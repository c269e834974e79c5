// Domains of affine conic and disjunctive constraints: the task's domain
// store. A domain (a type of KVRdomain_enum and a dimension n; power cones
// also their weights) is appended once, referred to by index from any number
// of constraints and never changed or removed one by one.
#ifndef KOVRA_API_KOVRADOMAIN_H
#define KOVRA_API_KOVRADOMAIN_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// The weights of a power cone: alpha of the first nleft coordinates, as given.
struct kovradomain_power {
  int64_t nleft;
  double *alpha;
};

struct domainstore {
  int64_t numdomain;     // domains 0..numdomain-1 exist
  int64_t maxnumdomain;  // length of the per-domain arrays
  int32_t *type;         // domain type code
  int64_t *n;            // dimension
  kovradomain_power **param;  // power cones' weights, NULL for the other types
};

int64_t kovradomain_getnumdomain(const kvrtaskt *task);
int64_t kovradomain_getmaxnumdomain(const kvrtaskt *task);
// Type, dimension and power-cone weights (NULL for other types) of domain d
// (0 <= d < numdomain, unchecked).
int32_t kovradomain_gettype(const kvrtaskt *task, int64_t d);
int64_t kovradomain_getdim(const kvrtaskt *task, int64_t d);
int64_t kovradomain_getn(const kvrtaskt *task, int64_t d);
const kovradomain_power *kovradomain_getpar(const kvrtaskt *task, int64_t d);
// 0 <= d < numdomain, else KVR_RES_ERR_DOMAIN_INVALID_INDEX reported with d and numdomain.
KVRrescode_enum kovradomain_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t d);
// The check on every entry in order, stopping at the first bad one.
KVRrescode_enum kovradomain_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list);
// Sum of the dimensions of the listed domains (checked beforehand).
int64_t kovradomain_sumdim(const kvrtaskt *task, int64_t n, const int64_t *list);

// Releases every domain and the arrays (the task is being emptied).
void kovradomain_clear(kvrtaskt *task);
// Appends the domains of source to target, which has none, so that the
// indices agree.
KVRrescode_enum kovradomain_clone(kvrtaskt *target, kvrtaskt *source);

// Parameters for the writers: a = 0; b integer parameters over all domains
// (n for most types, none for the exponential cones, n and nleft for power
// cones); c weights in all. Each output may be NULL.
void kovradomain_getparamsizes(const kvrtaskt *task, int64_t *a, int64_t *b, int64_t *c);
// Per domain in order its type, its integer parameters and its weights.
void kovradomain_getparams(const kvrtaskt *task, int32_t *types, int64_t *ints, double *alphas);

#endif  // KOVRA_API_KOVRADOMAIN_H
