// Sparse symmetric pattern store: an append-only list of column blocks. Each
// block is a run of columns with a type code, its column count and two
// sub-counts; each column keeps its row indices and values in two shared
// entry pools. Sized once at creation; overfilling it is an internal error.
#ifndef KOVRA_CPUB_SPSYMP_H
#define KOVRA_CPUB_SPSYMP_H

#include <cstdint>

struct sysenv;
struct mathenv;

struct spsymp {
  sysenv *sys;
  mathenv *menv;  // the dense-kernel table (allocates the value pool)
  int64_t maxblk;  // capacity of the block arrays; at most maxblk - 1 blocks fit
  int64_t numblk;
  int32_t *blktype;
  int64_t *blkdim;    // columns of each block
  int64_t *blkcnt1;   // first sub-count
  int64_t *blkcnt2;   // second sub-count
  int64_t *blkfirst;  // first column of each block
  int64_t maxcol;
  int64_t numcol;
  int64_t *colstart;  // first entry of each column in the pools
  int32_t *colnz;     // entries of each column
  int64_t maxnz;
  int64_t numnz;
  int32_t *rowidx;
  double *val;  // a double pool of the dense-kernel table
};

// NULL when memory runs out (nothing is left allocated then).
spsymp *spsymp_create(sysenv *sys, mathenv *math, int64_t maxblk, int64_t maxcol, int64_t maxnz);
// Frees the store and clears the pointer; NULL or a pointer to NULL does nothing.
void spsymp_destroy(spsymp **store);
// Appends a block of dim columns; column i holds counts[i] entries taken from
// subs + start[i] and vals + start[i]. Requires type, dim, cnt1, cnt2 >= 0,
// cnt1 + cnt2 <= dim with dim - cnt1 - cnt2 even, and room. Returns 0.
int32_t spsymp_append(spsymp *store, int32_t type, int64_t dim, int64_t cnt1, int64_t cnt2,
                      const int64_t *start, const int32_t *counts, const int32_t *subs,
                      const double *vals);

int32_t spsymp_getblktype(const spsymp *store, int64_t k);
int64_t spsymp_getblkdim(const spsymp *store, int64_t k);
int64_t spsymp_getblkcnt1(const spsymp *store, int64_t k);
int64_t spsymp_getblkcnt2(const spsymp *store, int64_t k);
int64_t *spsymp_getblkcolstart(const spsymp *store, int64_t k);
int32_t *spsymp_getblkcolnz(const spsymp *store, int64_t k);
int32_t *spsymp_getrowidx(const spsymp *store);
double *spsymp_getval(const spsymp *store);

#endif  // KOVRA_CPUB_SPSYMP_H
