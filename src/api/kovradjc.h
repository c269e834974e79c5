// Disjunctive constraints: the task's DJC store. A DJC is a list of domains,
// a list of AFEs with one constant b each, and a list of term sizes: term t
// takes the next size_t domains, each domain the next dimension's worth of
// AFEs. Each DJC owns a segment of three shared pools (domains, AFEs with b,
// term sizes); a pool is compacted, DJC by DJC, when it grows.
#ifndef KOVRA_API_KOVRADJC_H
#define KOVRA_API_KOVRADJC_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;

// One shared pool: positions capacity - free .. capacity - 1 are unused.
struct kovradjc_pool {
  int64_t *idx;  // domain indices, AFE indices or term sizes
  int64_t cap, free;
};

struct djcstore {
  int64_t numdjc;     // DJCs 0..numdjc-1 exist
  int64_t maxnumdjc;  // length of the per-DJC arrays
  int64_t *domseg;    // [2 maxnumdjc] (start, end) in the domain pool
  int64_t *afeseg;    // [2 maxnumdjc] (start, end) in the AFE and b pools
  int64_t *termseg;   // [2 maxnumdjc] (start, end) in the term pool
  kovradjc_pool domains, afes, terms;
  double *b;  // the b pool, as long as the AFE pool
};

int64_t kovradjc_getnumdjc(const kvrtaskt *task);
int64_t kovradjc_getmaxnumdjc(const kvrtaskt *task);
// Per DJC (0 <= i < numdjc, unchecked): its numbers of domains, AFEs and
// terms, and its lists.
int64_t kovradjc_getnumdomain(const kvrtaskt *task, int64_t i);
int64_t kovradjc_getnumafe(const kvrtaskt *task, int64_t i);
int64_t kovradjc_getnumterm(const kvrtaskt *task, int64_t i);
const int64_t *kovradjc_getdomains(const kvrtaskt *task, int64_t i);
const int64_t *kovradjc_getafes(const kvrtaskt *task, int64_t i);
const int64_t *kovradjc_getterms(const kvrtaskt *task, int64_t i);
const double *kovradjc_getb(const kvrtaskt *task, int64_t i);
// Totals over all DJCs.
int64_t kovradjc_getnumdomaintot(const kvrtaskt *task);
int64_t kovradjc_getnumafetot(const kvrtaskt *task);
int64_t kovradjc_getnumtermtot(const kvrtaskt *task);
// 0 <= i < numdjc, else KVR_RES_ERR_DJC_INVALID_INDEX reported with i and numdjc.
KVRrescode_enum kovradjc_checkidx(const char *file, int32_t line, kvrtaskt *task, int64_t i);
KVRrescode_enum kovradjc_checkidxlist(kvrtaskt *task, int64_t n, const int64_t *list);

// The last num DJCs dropped (the task is being emptied).
void kovradjc_droplast(kvrtaskt *task, int64_t num);
// Appends the DJCs of source to target, which has none.
KVRrescode_enum kovradjc_clone(kvrtaskt *target, kvrtaskt *source);

#endif  // KOVRA_API_KOVRADJC_H
