// Weighted term store: a sparse matrix whose entries are weighted sums of
// symmetric matrices, each term a (symmetric matrix id, weight) pair. Entries
// are appended; a second entry at a used position does not remove the first,
// and the readers decide which one counts.
#ifndef KOVRA_CPUB_HYPOSM_H
#define KOVRA_CPUB_HYPOSM_H

#include <cstdint>

struct sysenv;
struct bsto;
struct sossm;

// Codes of the appending operations.
enum { HYPOSM_OK = 0, HYPOSM_NOMEMORY = 1, HYPOSM_BADROW = 2, HYPOSM_BADCOL = 3 };

struct hyposm {
  sysenv *sys;
  int32_t maxnumrow;
  int32_t maxnumcol;
  int64_t maxnumnz;
  int32_t numrow;
  int32_t numcol;
  int64_t numnz;    // entry ids 0 .. numnz-1, in order of appending
  int32_t *coldim;  // per column the order of its semidefinite variable
  int32_t *row;
  int32_t *col;
  int64_t *offset;  // byte position of each entry's record in the page store
  bsto *pages;
  sossm *matstore;  // whose ids the terms hold
};

hyposm *hyposm_create(sysenv *sys, sossm *matstore, int32_t maxnumrow, int32_t maxnumcol,
                      int64_t maxnumnz);
void hyposm_free(hyposm **h);
hyposm *hyposm_clone(sysenv *sys, sossm *matstore, hyposm *src);

void hyposm_appendrows(hyposm *h, int32_t n);
void hyposm_appendcols(hyposm *h, int32_t n, const int32_t *dims);
void hyposm_setmaxnumrow(hyposm *h, int32_t m);
void hyposm_setmaxnumrow64(hyposm *h, int64_t m);
// The store takes over newdims (m entries, allocated through the store's sysenv).
void hyposm_setmaxnumcol(hyposm *h, int32_t m, int32_t *newdims);
int32_t hyposm_setmaxnumnz(hyposm *h, int64_t m);

int32_t hyposm_getnumrow(const hyposm *h);
int32_t hyposm_getnumcol(const hyposm *h);
int64_t hyposm_getnumrow64(const hyposm *h);
int64_t hyposm_getnumcol64(const hyposm *h);
int32_t hyposm_getcolnnz(const hyposm *h, int32_t j);
int64_t hyposm_getnumnz(const hyposm *h);
int64_t hyposm_getmaxterms(const hyposm *h);

int32_t hyposm_putentry(hyposm *h, int32_t row, int32_t col, int64_t nterms, const int64_t *ids,
                        const double *weights);
int32_t hyposm_putentry64(hyposm *h, int64_t row, int64_t col, int64_t nterms, const int64_t *ids,
                          const double *weights);
// Replaces the entries of the listed rows. Row i takes the positions
// ptrb[i] .. ptre[i]-1 of cols and nterms; the terms are read one entry after
// another from the start of ids and weights.
int32_t hyposm_putrowlist(hyposm *h, int32_t n, const int32_t *rows, const int64_t *ptrb,
                          const int64_t *ptre, const int32_t *cols, const int64_t *nterms,
                          const int64_t *ids, const double *weights);
int32_t hyposm_clearrows(hyposm *h, int32_t n, const int32_t *rows);
void hyposm_removelastrows(hyposm *h, int32_t n);
void hyposm_removelastcols(hyposm *h, int32_t n);
void hyposm_remaprows(hyposm *h, const int32_t *map);
void hyposm_remapcols(hyposm *h, const int32_t *map);

// Each output may be NULL.
void hyposm_getentry(hyposm *h, int64_t k, int32_t *row, int32_t *col, int64_t *nterms,
                     int64_t *ids, double *weights);
void hyposm_getentryhead(hyposm *h, int64_t k, int32_t *row, int32_t *col, int64_t *nterms);
void hyposm_getentrypos(hyposm *h, int64_t k, int32_t *row, int32_t *col);

// One item per used position, sorted by column then row, with the id of the
// latest entry there. work holds worksize int32 units, used from workpos on;
// it needs 2 max(numrow, numcol) + 5 numnz of them.
void hyposm_sortedindex(hyposm *h, int64_t *count, int32_t *rows, int32_t *cols, int64_t *ids,
                        int64_t workpos, int64_t worksize, int32_t *work);
// Per column the entries, one per row, the earliest. colptr (numcol + 1) and
// list (numnz) are allocated here through the store's sysenv for the caller.
int32_t hyposm_colindex(hyposm *h, int64_t **colptr, int64_t **list);

void hyposm_print(hyposm *h, const char *name);

#endif  // KOVRA_CPUB_HYPOSM_H
