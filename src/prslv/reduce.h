// The presolve driver: runs a whole presolve of a linear or conic problem
// held in a presolve context, with its reports (the size table and the
// statistics summary), the packing of the matrix stores once removed rows
// and fixed columns have left gaps, and the services the postsolve and the
// conic reductions share (the head size of an ACC, the check of ACC status
// values).
#ifndef KOVRA_PRSLV_REDUCE_H
#define KOVRA_PRSLV_REDUCE_H

#include <cstdint>

#include "cpub/spmat.h"
#include "prslv/prslv.h"

struct stkbuf;

// Progress events of a presolve run.
enum : int32_t {
  PRSLV_EVENT_BEGIN = 28,        // the driver starts (no statistics handed over)
  PRSLV_EVENT_ELIMINATOR = 29,   // the eliminator starts
  PRSLV_EVENT_ELIMINATOREND = 30,
  PRSLV_EVENT_LINDEPBEGIN = 31,  // around and inside the linear-dependency check
  PRSLV_EVENT_LINDEP = 32,
  PRSLV_EVENT_LINDEPEND = 33,
  PRSLV_EVENT_PROGRESS = 35,     // from the check loop and the eliminator
  PRSLV_EVENT_END = 36           // the driver ends
};

// Progress function of the caller: (handle, event, statistics or none).
typedef int32_t (*prslv_progressfn)(void *handle, int32_t event, prslv_stats *stats);

// Presolves the problem of ctx in place: 0 (also when a problem status was
// found: stats->prosta), 1 out of memory or space, or the first nonzero code
// of a pass or reduction (36: the reduction limit). A nonzero answer of the
// progress function at the end becomes the result of a successful run. a7
// and a8 are kept in the context; namehandle and namefunc name constraints
// and variables in the log.
int32_t reduce_presolve(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                        prslv_stats *stats, void *cbhandle, prslv_progressfn cbfunc, void *a7,
                        void *a8, void *namehandle, prslv_namefn namefunc);

// The size table (when level < loglevel), headed by file and line.
void reduce_printsizes(const char *file, int32_t line, const prslv_param *param, prslv_ctx *ctx,
                       const prslv_stats *stats, const prslv_sol *sol, int32_t level);
// The statistics summary with the timing table (loglevel 1 and up); sets
// the times of slots 6 and 7.
void reduce_printstats(const prslv_param *param, prslv_ctx *ctx, prslv_stats *stats,
                       int32_t result);

// Whether vector k of sp holds its indices in increasing order.
inline bool reduce_vecinorder(const spmat *sp, int32_t k) {
  const int32_t *sub = sp->sub;
  for (int64_t p = sp->ptrb[k] + 1; p < sp->ptre[k]; ++p)
    if (sub[p] <= sub[p - 1]) return false;
  return true;
}

// Whether mask is nonzero at every entry of the vectors list[0..count): a
// partition over them then reads the same without the mask.
inline bool reduce_maskkeepsall(const spmat *sp, const int32_t *mask, int32_t count,
                                const int32_t *list) {
  const int32_t *sub = sp->sub;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t k = list[c];
    for (int64_t p = sp->ptrb[k]; p < sp->ptre[k]; ++p)
      if (mask[sub[p]] == 0) return false;
  }
  return true;
}

// Packs A by columns: a column of a fixed variable whose keep entry is 0
// becomes empty, every other column loses its entries in FR rows; nnz is
// the number of entries left. keep[j] is the number of column j's entries
// in rows that are not free (work->varnz). With compact the store is compacted (scratch
// from buf: n int32 and 2n int64).
void reduce_cleanacol(prslv_ctx *ctx, int32_t compact, const int32_t *keep, int64_t *nnz,
                      stkbuf *buf);
// The same for A by rows: a row whose keep entry is nonzero loses its
// entries in FX columns, every other row becomes empty. keep[i] is the
// number of row i's entries in columns that are not fixed (work->connz).
void reduce_cleanrows(prslv_ctx *ctx, int32_t compact, spmat *rowmat, const int32_t *keep,
                      int64_t *nnz, stkbuf *buf);

// Leading members of ACC k: 1 for the quadratic cone, 2 for the rotated one,
// the exponent count for the power cones, n - 1 for the geometric-mean cones.
int64_t reduce_accsize(prslv_ctx *ctx, int64_t k);
// A step t, from *t on, that moves x + t d into the cone of ACC k (primal
// nonzero) or its dual cone within the tolerance: *t = max(t0, 0) when x is
// in it, else the first of max(1, t0) times a power of two that is. ok is 0
// when no step up to tmax is found (or the distance cannot be computed).
// 0, or 1 when out of scratch.
int32_t reduce_accstep(const prslv_param *param, prslv_ctx *ctx, int64_t k, int32_t primal,
                       const double *x, const double *d, double tmax, int32_t *ok, double *t);
// Every status value of every (active) ACC must be at most 10; fatal otherwise.
void reduce_checkaccstatus(const char *file, int32_t line, prslv_ctx *ctx, int32_t activeonly,
                           const int32_t *statusacc, const int64_t *start);

// Groups similar columns, for checks while hunting an inconsistency: packs
// both stores (rows that connz leaves empty become empty), takes as
// candidates the columns with two or more entries (flag set; linear ones
// only with linearonly), or the linear columns (flag clear, linearonly
// set), or all, rebuilds their entries in row order and partitions them
// into classes of parallel columns within toldup. count and list receive
// the class heads, group the links (n ends a class; n for every column
// that was no candidate). Scratch: 5n + m int32 and 2n doubles from stk.
void reduce_dupcandidates(const prslv_param *param, prslv_ctx *ctx, prslv_work *work,
                          spmat *rowmat, int32_t flag, int32_t linearonly, int32_t *count,
                          int32_t *list, int32_t *group, stkbuf *stk);

#endif  // KOVRA_PRSLV_REDUCE_H
