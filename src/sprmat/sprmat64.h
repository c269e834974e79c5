// Row-and-column store of the affine-expression matrix F: 64-bit counts and indices.
// The matrix is held by rows or by columns, one orientation at a time, with
// single-entry writes queued as pending entries until the next commit.
#ifndef KOVRA_SPRMAT_SPRMAT64_H
#define KOVRA_SPRMAT_SPRMAT64_H

#include <cstdint>

struct sysenv;

struct sprmat64 {
  sysenv *sys;
  int32_t orient;  // 1: columns stored, 0: rows stored
  int64_t maxnumrow;
  int64_t maxnumcol;
  int64_t numrow;
  int64_t numcol;
  int64_t extra;    // added to every pool size request
  int64_t maxsize;  // slots of the pools: the nonzero capacity
  int64_t room;     // slots allocated in sub and val, at least maxsize
  int64_t ause;     // end of the packed region
  int64_t live;     // entries in the vectors, kept by every writer
  int64_t cuse;     // pending entries, in [maxsize - cuse, maxsize)
  int64_t *ptrb;
  int64_t *ptre;
  int64_t *sub;
  double *val;
  int32_t pending;  // 1 while pvec exists
  int64_t *pvec;    // [maxsize] the vector of each pending slot
  int64_t ncommit;
  int64_t ntranspose;
  // Single writes that fill the pools make them grow without a commit, up to
  // sixteen times deferbase (the size at the last commit), while deferring
  // pays: while commits find few of the pending entries superseded.
  int32_t defer;
  int64_t deferbase;
  // Scratch for callers that check a vector for repeated indices before
  // writing it: a bit set of markbits bits, all clear between uses.
  uint32_t *marks;
  int64_t markbits;
};

#ifndef KOVRA_SPRMAT_STATUS_CODES
#define KOVRA_SPRMAT_STATUS_CODES
// Status codes.
enum {
  SPRMAT_OK = 0,
  SPRMAT_TOOMANYROWS = 1,
  SPRMAT_TOOMANYCOLS = 2,
  SPRMAT_MAXSIZESMALL = 3,
  SPRMAT_MAXCOLSSMALL = 4,
  SPRMAT_MAXROWSSMALL = 5,
  SPRMAT_NOMEMORY = 6,
  SPRMAT_NOSURPLUS = 7
};
#endif

// Store life, pending writes, orientation and capacities.
sprmat64 *sprmat64_create(sysenv *sys, int64_t maxnumrow, int64_t maxnumcol);
void sprmat64_free(sprmat64 **a);
int32_t sprmat64_putentry(sprmat64 *a, int64_t i, int64_t j, double tol, double value);
int32_t sprmat64_putentrylist(sprmat64 *a, int64_t count, const int64_t *rows,
                              const int64_t *cols, const double *vals, double tol);
int32_t sprmat64_putentrylist64(sprmat64 *a, int64_t count, const int64_t *rows,
                                const int64_t *cols, const double *vals, double tol);
int32_t sprmat64_getentry(sprmat64 *a, int64_t i, int64_t j, double *value);
int32_t sprmat64_commit(sprmat64 *a);
int32_t sprmat64_transpose(sprmat64 *a);
int32_t sprmat64_ensureroom(sprmat64 *a, int64_t count);
int32_t sprmat64_setmaxsize(sprmat64 *a, int64_t size);
int64_t sprmat64_getmaxsize(const sprmat64 *a);
int32_t sprmat64_setextra(sprmat64 *a, int64_t extra);
int32_t sprmat64_setmaxrows(sprmat64 *a, int64_t n);
int32_t sprmat64_setmaxcols(sprmat64 *a, int64_t n);
int32_t sprmat64_appendrows(sprmat64 *a, int64_t n);
int32_t sprmat64_appendcols(sprmat64 *a, int64_t n);
int64_t sprmat64_getnumrows(const sprmat64 *a);
int64_t sprmat64_getnumcols(const sprmat64 *a);
int32_t sprmat64_torows(sprmat64 *a);
int32_t sprmat64_orientcols(sprmat64 *a);
int32_t sprmat64_tocolumns(sprmat64 *a);
int32_t sprmat64_getcommitcount(const sprmat64 *a, int64_t *count);
int32_t sprmat64_gettransposecount(const sprmat64 *a, int64_t *count);
int32_t sprmat64_check(const char *path, int32_t line, sprmat64 *a);
// The store's mark bit set with at least n bits, all clear; NULL when it
// cannot be allocated. The caller clears every bit it sets before the next
// call on the store.
uint32_t *sprmat64_marks(sprmat64 *a, int64_t n);

// Whole-vector writers. flag: 1 row, 0 column.
int32_t sprmat64_putvec(sprmat64 *a, int32_t flag, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_putrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_putcol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_setvec(sprmat64 *a, int32_t flag, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_setrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_setcol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val);
int32_t sprmat64_gathervec(sprmat64 *a, int32_t flag, int64_t k, int64_t count,
                           const int64_t *sub, const double *dense);
int32_t sprmat64_gatherrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                           const double *dense);
int32_t sprmat64_gathercol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                           const double *dense);
int32_t sprmat64_putrowlist(sprmat64 *a, int64_t count, const int64_t *rows,
                            const int64_t *lengths, const int64_t *starts, const int64_t *sub,
                            const double *val);
// Replaces count vectors (flag 1 rows, 0 columns): vector list[t], or first + t
// when list is NULL, by the entries ptrb[t] .. ptre[t]-1 of sub and val of
// magnitude above tol. All or nothing: room is made before anything is written.
int32_t sprmat64_putvecs(sprmat64 *a, int32_t flag, int64_t count, const int64_t *list, int64_t first,
                        const int64_t *ptrb, const int64_t *ptre, const int64_t *sub, const double *val,
                        double tol);
int32_t sprmat64_clear(sprmat64 *a);
int32_t sprmat64_clearrows(sprmat64 *a, int64_t count, const int64_t *list);
int32_t sprmat64_clearcols(sprmat64 *a, int64_t count, const int64_t *list);

// Vector and count readers.
int32_t sprmat64_getvec(sprmat64 *a, int32_t flag, int64_t k, int64_t *len, int64_t *sub,
                        double *val);
int32_t sprmat64_getrow(sprmat64 *a, int64_t k, int64_t *len, int64_t *sub, double *val);
int32_t sprmat64_getcol(sprmat64 *a, int64_t k, int64_t *len, int64_t *sub, double *val);
int32_t sprmat64_getrownumnz(sprmat64 *a, int64_t k, int64_t *len);
int32_t sprmat64_getcolnumnz(sprmat64 *a, int64_t k, int64_t *len);
int32_t sprmat64_addrowcounts(sprmat64 *a, int64_t k, int64_t *counts);
int32_t sprmat64_addcolcounts(sprmat64 *a, int64_t k, int64_t *counts);
int32_t sprmat64_getnnz(sprmat64 *a, int64_t *nnz);
int32_t sprmat64_getpiecenumnz(sprmat64 *a, int64_t firsti, int64_t lasti, int64_t firstj,
                               int64_t lastj, int64_t *nnz);

// Bulk readers. Output goes to offset maxnumnz - *surplus; 7 when it runs out.
int32_t sprmat64_getcolslice64(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int64_t *sub,
                               double *val);
int32_t sprmat64_getrowslice64(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int64_t *sub,
                               double *val);
// flag: 0 rows, 1 columns. 32-bit offsets, 64-bit indices.
int32_t sprmat64_getslice(sprmat64 *a, int32_t flag, int64_t first, int64_t last,
                          int32_t maxnumnz, int32_t *surplus, int32_t *ptrb, int32_t *ptre,
                          int64_t *sub, double *val);
int32_t sprmat64_getrowslice(sprmat64 *a, int64_t first, int64_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int64_t *sub,
                             double *val);
int32_t sprmat64_getcolslice(sprmat64 *a, int64_t first, int64_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int64_t *sub,
                             double *val);
int32_t sprmat64_gettriplets(sprmat64 *a, int64_t maxnumnz, int64_t *surplus, int64_t *subi,
                             int64_t *subj, double *val);
// flag: 0 rows, 1 columns.
int32_t sprmat64_getslicetrip(sprmat64 *a, int32_t flag, int64_t first, int64_t last,
                              int64_t maxnumnz, int64_t *surplus, int64_t *subi, int64_t *subj,
                              double *val);
int32_t sprmat64_getrowslicetrip(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                                 int64_t *surplus, int64_t *subi, int64_t *subj, double *val);
int32_t sprmat64_getcolslicetrip(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                                 int64_t *surplus, int64_t *subi, int64_t *subj, double *val);
// A column-compressed copy owned by the caller until sprmat64_returncols.
int32_t sprmat64_lendcols(sprmat64 *a, int64_t ncolcap, int64_t nzextra, int64_t *capacity,
                          int64_t *spare, int64_t **ptrb, int64_t **ptre, int64_t **sub,
                          double **val);
int32_t sprmat64_returncols(sprmat64 *a, int64_t unused, int64_t *ptrb, int64_t *ptre,
                            int64_t *sub, double *val);

// Structural changes.
int32_t sprmat64_removevecs(sprmat64 *a, int32_t flag, int64_t count, const int64_t *list);
int32_t sprmat64_removerows(sprmat64 *a, int64_t count, const int64_t *list);
int32_t sprmat64_removecols(sprmat64 *a, int64_t count, const int64_t *list);
int32_t sprmat64_droplastrows(sprmat64 *a, int64_t n);
int32_t sprmat64_droplastcols(sprmat64 *a, int64_t n);
int32_t sprmat64_truncate(sprmat64 *a, double tol);
int32_t sprmat64_permutecols(sprmat64 *a, const int64_t *perm, int64_t *work);
int32_t sprmat64_maprows(sprmat64 *a, const int64_t *map);

// Output and kernels. The kernels neither commit nor transpose.
int32_t sprmat64_printcol(sprmat64 *a, int64_t j);
int32_t sprmat64_axpyvec(sprmat64 *a, int64_t k, double *y, double x);
double sprmat64_dotvec(sprmat64 *a, int64_t k, const double *y);

#endif  // KOVRA_SPRMAT_SPRMAT64_H
