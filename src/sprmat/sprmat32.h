// Row-and-column store of the constraint matrix A: 32-bit counts and indices.
// The matrix is held by rows or by columns, one orientation at a time, with
// single-entry writes queued as pending entries until the next commit.
#ifndef KOVRA_SPRMAT_SPRMAT32_H
#define KOVRA_SPRMAT_SPRMAT32_H

#include <cmath>
#include <cstdint>
#include <cstring>

struct sysenv;

struct sprmat32 {
  sysenv *sys;
  int32_t orient;  // 1: columns stored, 0: rows stored
  int32_t maxnumrow;
  int32_t maxnumcol;
  int32_t numrow;
  int32_t numcol;
  int64_t extra;    // added to every pool size request
  int64_t maxsize;  // slots of the pools: the nonzero capacity
  int64_t room;     // slots allocated in sub and val, at least maxsize
  int64_t ause;     // end of the packed region
  int64_t live;     // entries in the vectors, kept by every writer
  int64_t cuse;     // pending entries, in [maxsize - cuse, maxsize)
  int64_t *ptrb;
  int64_t *ptre;
  int32_t *sub;
  double *val;
  int32_t pending;  // 1 while pvec exists
  int32_t *pvec;    // [maxsize] the vector of each pending slot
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
sprmat32 *sprmat32_create(sysenv *sys, int32_t maxnumrow, int32_t maxnumcol);
void sprmat32_free(sprmat32 **a);
int32_t sprmat32_putentry(sprmat32 *a, int32_t i, int32_t j, double tol, double value);
int32_t sprmat32_putentrylist(sprmat32 *a, int64_t count, const int32_t *rows,
                              const int32_t *cols, const double *vals, double tol);
int32_t sprmat32_putentrylist64(sprmat32 *a, int64_t count, const int32_t *rows,
                                const int32_t *cols, const double *vals, double tol);
// sprmat32_putentry without a call when the room and the pending lists are
// at hand, the common case of a host writing entry by entry; false leaves
// the write to sprmat32_putentry.
inline bool sprmat32_putentryquick(sprmat32 *a, int32_t i, int32_t j, double tol, double value) {
  if (!a->pending || 1 + a->ause >= a->maxsize - a->cuse) return false;
  const int64_t slot = a->maxsize - a->cuse - 1;
  const bool colsstored = a->orient == 1;
  a->pvec[slot] = colsstored ? j : i;
  a->sub[slot] = colsstored ? i : j;
  a->val[slot] = std::fabs(value) <= tol ? 0.0 : value;
  a->cuse += 1;
  return true;
}
int32_t sprmat32_getentry(sprmat32 *a, int32_t i, int32_t j, double *value);
int32_t sprmat32_commit(sprmat32 *a);
int32_t sprmat32_transpose(sprmat32 *a);
int32_t sprmat32_ensureroom(sprmat32 *a, int64_t count);
int32_t sprmat32_setmaxsize(sprmat32 *a, int64_t size);
int64_t sprmat32_getmaxsize(const sprmat32 *a);
int32_t sprmat32_setextra(sprmat32 *a, int64_t extra);
int32_t sprmat32_setmaxrows(sprmat32 *a, int32_t n);
int32_t sprmat32_setmaxcols(sprmat32 *a, int32_t n);
int32_t sprmat32_appendrows(sprmat32 *a, int32_t n);
int32_t sprmat32_appendcols(sprmat32 *a, int32_t n);
int32_t sprmat32_getnumrows(const sprmat32 *a);
int32_t sprmat32_getnumcols(const sprmat32 *a);
int32_t sprmat32_torows(sprmat32 *a);
int32_t sprmat32_tocolumns(sprmat32 *a);
int32_t sprmat32_getcommitcount(const sprmat32 *a, int64_t *count);
int32_t sprmat32_gettransposecount(const sprmat32 *a, int64_t *count);
int32_t sprmat32_check(const char *path, int32_t line, sprmat32 *a);
// The store's mark bit set with at least n bits, all clear; NULL when it
// cannot be allocated. The caller clears every bit it sets before the next
// call on the store.
uint32_t *sprmat32_marks(sprmat32 *a, int64_t n);

// Whole-vector writers. flag: 1 row, 0 column.
int32_t sprmat32_putvec(sprmat32 *a, int32_t flag, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
int32_t sprmat32_putrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
int32_t sprmat32_putcol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
int32_t sprmat32_setvec(sprmat32 *a, int32_t flag, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
// sprmat32_setvec without a call when the store holds the orientation asked
// for, no pending entries and room at hand, the common case of a host writing
// one vector per call; false leaves the write to sprmat32_setvec.
inline bool sprmat32_setvecquick(sprmat32 *a, int32_t flag, int32_t k, int32_t count,
                                 const int32_t *sub, const double *val) {
  if (a->pending || a->orient != 1 - flag || count + a->ause >= a->maxsize) return false;
  int64_t p = a->ptrb[k];
  a->live += count - (a->ptre[k] - p);
  if (a->ptre[k] - p < count) {
    p = a->ause;
    a->ptrb[k] = p;
    a->ause = p + count;
  }
  if (count > 0) {
    std::memcpy(a->sub + p, sub, sizeof(int32_t) * static_cast<size_t>(count));
    std::memcpy(a->val + p, val, sizeof(double) * static_cast<size_t>(count));
  }
  a->ptre[k] = p + count;
  return true;
}
// A vector written in place, for a caller that copies its entries while it
// checks them: when sprmat32_setvecquick would place count entries of vector
// k in the free region, *sub and *val receive those free slots, where the
// caller may write (and leave behind what it wrote if it gives up), and true
// is returned; sprmat32_takeslots then makes them vector k.
inline bool sprmat32_freeslots(sprmat32 *a, int32_t flag, int32_t k, int32_t count, int32_t **sub,
                               double **val) {
  if (a->pending || a->orient != 1 - flag || count + a->ause >= a->maxsize ||
      a->ptre[k] - a->ptrb[k] >= count)
    return false;
  *sub = a->sub + a->ause;
  *val = a->val + a->ause;
  return true;
}
inline void sprmat32_takeslots(sprmat32 *a, int32_t k, int32_t count) {
  a->live += count - (a->ptre[k] - a->ptrb[k]);
  a->ptrb[k] = a->ause;
  a->ause += count;
  a->ptre[k] = a->ause;
}
int32_t sprmat32_setrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
int32_t sprmat32_setcol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val);
int32_t sprmat32_gathervec(sprmat32 *a, int32_t flag, int32_t k, int32_t count,
                           const int32_t *sub, const double *dense);
int32_t sprmat32_gatherrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                           const double *dense);
int32_t sprmat32_gathercol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                           const double *dense);
int32_t sprmat32_putrowlist(sprmat32 *a, int32_t count, const int32_t *rows,
                            const int32_t *lengths, const int64_t *starts, const int32_t *sub,
                            const double *val);
// Replaces count vectors (flag 1 rows, 0 columns): vector list[t], or first + t
// when list is NULL, by the entries ptrb[t] .. ptre[t]-1 of sub and val of
// magnitude above tol. All or nothing: room is made before anything is written.
int32_t sprmat32_putvecs(sprmat32 *a, int32_t flag, int32_t count, const int32_t *list, int32_t first,
                        const int64_t *ptrb, const int64_t *ptre, const int32_t *sub, const double *val,
                        double tol);
int32_t sprmat32_clear(sprmat32 *a);
int32_t sprmat32_clearrows(sprmat32 *a, int32_t count, const int32_t *list);
int32_t sprmat32_clearcols(sprmat32 *a, int32_t count, const int32_t *list);

// Vector and count readers.
int32_t sprmat32_getvec(sprmat32 *a, int32_t flag, int32_t k, int32_t *len, int32_t *sub,
                        double *val);
int32_t sprmat32_getrow(sprmat32 *a, int32_t k, int32_t *len, int32_t *sub, double *val);
int32_t sprmat32_getcol(sprmat32 *a, int32_t k, int32_t *len, int32_t *sub, double *val);
int32_t sprmat32_getrownumnz(sprmat32 *a, int32_t k, int32_t *len);
int32_t sprmat32_getcolnumnz(sprmat32 *a, int32_t k, int32_t *len);
int32_t sprmat32_addcounts(sprmat32 *a, int32_t flag, int32_t k, int32_t *counts);
int32_t sprmat32_addrowcounts(sprmat32 *a, int32_t k, int32_t *counts);
int32_t sprmat32_addcolcounts(sprmat32 *a, int32_t k, int32_t *counts);
int32_t sprmat32_getnnz(sprmat32 *a, int64_t *nnz);
int32_t sprmat32_getpiecenumnz(sprmat32 *a, int32_t firsti, int32_t lasti, int32_t firstj,
                               int32_t lastj, int64_t *nnz);

// Bulk readers. Output goes to offset maxnumnz - *surplus; 7 when it runs out.
int32_t sprmat32_getcolslice64(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int32_t *sub,
                               double *val);
int32_t sprmat32_getrowslice64(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int32_t *sub,
                               double *val);
// flag: 0 rows, 1 columns.
int32_t sprmat32_getslice(sprmat32 *a, int32_t flag, int32_t first, int32_t last,
                          int32_t maxnumnz, int32_t *surplus, int32_t *ptrb, int32_t *ptre,
                          int32_t *sub, double *val);
int32_t sprmat32_getrowslice(sprmat32 *a, int32_t first, int32_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                             double *val);
int32_t sprmat32_getcolslice(sprmat32 *a, int32_t first, int32_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                             double *val);
int32_t sprmat32_gettriplets(sprmat32 *a, int64_t maxnumnz, int64_t *surplus, int32_t *subi,
                             int32_t *subj, double *val);
int32_t sprmat32_getrowslicetrip(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                                 int64_t *surplus, int32_t *subi, int32_t *subj, double *val);
int32_t sprmat32_getcolslicetrip(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                                 int64_t *surplus, int32_t *subi, int32_t *subj, double *val);
// A column-compressed copy owned by the caller until sprmat32_returncols.
int32_t sprmat32_lendcols(sprmat32 *a, int32_t ncolcap, int64_t nzextra, int64_t *capacity,
                          int64_t *spare, int64_t **ptrb, int64_t **ptre, int32_t **sub,
                          double **val);
int32_t sprmat32_returncols(sprmat32 *a, int32_t unused, int64_t *ptrb, int64_t *ptre,
                            int32_t *sub, double *val);

// Structural changes.
int32_t sprmat32_removevecs(sprmat32 *a, int32_t flag, int32_t count, const int32_t *list);
int32_t sprmat32_removerows(sprmat32 *a, int32_t count, const int32_t *list);
int32_t sprmat32_removecols(sprmat32 *a, int32_t count, const int32_t *list);
int32_t sprmat32_droplastrows(sprmat32 *a, int32_t n);
int32_t sprmat32_droplastcols(sprmat32 *a, int32_t n);
int32_t sprmat32_truncate(sprmat32 *a, double tol);
int32_t sprmat32_permutecols(sprmat32 *a, const int32_t *perm, int64_t *work);
int32_t sprmat32_maprows(sprmat32 *a, const int32_t *map);

// Output and kernels. The kernels neither commit nor transpose.
int32_t sprmat32_printcol(sprmat32 *a, int32_t j);
int32_t sprmat32_axpyvec(sprmat32 *a, int32_t k, double *y, double x);
double sprmat32_dotvec(sprmat32 *a, int32_t k, const double *y);

#endif  // KOVRA_SPRMAT_SPRMAT32_H
