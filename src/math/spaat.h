// Planned product A A' of a column-compressed matrix A (m rows, n columns, rows
// increasing within a column): the lower triangle of the normal-equations
// matrix. spaat_create builds a plan once per pattern: which parts of A A' are
// computed by which kind of kernel and in which order. spaat_compute runs it on
// the current values, calling the caller's arithmetic.
//
// The product is organised by blocks of consecutive rows of A. Pull work of a
// block touches only the columns of A A' inside the block, so blocks run in
// parallel chunks; push work (whole column contributions) runs afterwards.
//
// Command array: the global dense command (if any), then per block its pull
// region (count, then the commands) followed by the push commands found in the
// block, then the singleton command (if any). Commands (int32 runs):
//   0 c (col pos)*c                   single columns from entry pos on
//   1 w h col*w                       w columns sharing their last h rows
//   2 g (w h col*w)*g                 g such groups
//   3 g (w h (col pos)*w)*g           push groups: rows of each member from pos
//                                     on are a suffix of the group's h rows
//   4 k r row*r (col 0)*k             global dense columns over r rows
//   6 ns nblocks (col 0)*ns then per block: b c_b and c_b records
//                                     (col 0 slot2) or (col 0 slot2 slot1)
// A pull command in block b asks only for the pairs (r_t, r_i), t >= i, whose
// smaller row r_i lies in the block; a push command for all pairs.
#ifndef KOVRA_MATH_SPAAT_H
#define KOVRA_MATH_SPAAT_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct mathenv;
struct bufenv;
struct cottont;

enum {
  SPAAT_CMD_SINGLE = 0,
  SPAAT_CMD_DENSEGROUP = 1,
  SPAAT_CMD_GROUPS = 2,
  SPAAT_CMD_PUSHGROUPS = 3,
  SPAAT_CMD_GLOBALDENSE = 4,
  SPAAT_CMD_SINGLETONS = 6,
};

enum { SPAAT_NTIMERS = 15 };

struct spaat {
  sysenv *sys;
  mathenv *math;
  bufenv *bufpool;
  void *owner;
  int32_t nthreads;
  int32_t pushmode;
  int32_t m, n;
  int32_t nextra;
  int32_t nblocks;
  int64_t *blockpull;  // per block: position in cmd of its pull count
  int32_t *cmd;
  int64_t cmdsize;
  int32_t npush;
  int64_t *pushoff;    // positions in cmd of the push commands, in execution order
  int32_t *extrcount;  // coupling triplets per block (nextra > 0)
  int64_t *extrstart;  // first triplet of each block, counted in int32 entries
  int32_t *extr;       // (item, position in list X, position in list Y) triplets
  int32_t nchunks;
  int32_t *chunkbound;  // chunk c covers blocks chunkbound[c] .. chunkbound[c+1]-1
  workcount work[4];    // 1 total, 2 pull, 3 push flops
  int64_t count[SPAAT_NTIMERS];
  int64_t timer[SPAAT_NTIMERS];  // nanoseconds
};

// The coupling incidences X and Y between the m rows and e items, each given
// by item (count, start, rows increasing) and by row (count, start, items).
struct spaat_coupling {
  const int32_t *cntx;
  const int64_t *startx;
  const int32_t *rowsx;
  const int32_t *rcntx;
  const int64_t *rstartx;
  const int32_t *itemsx;
  const int32_t *cnty;
  const int64_t *starty;
  const int32_t *rowsy;
  const int32_t *rcnty;
  const int64_t *rstarty;
  const int32_t *itemsy;
};

// New plan, or NULL when memory runs out. pushmode 0 or 1 selects the serial
// push executor; nthreads >= 1 also scales the dense thresholds. Blocks cover
// rows 0 .. m-1 in order. With slotstart given, one- and two-entry columns
// become the singleton command and the slot lists (rows stored per block
// column of the caller's factor) give their positions.
spaat *spaat_create(sysenv *sys, mathenv *math, bufenv *bufpool, void *owner, int32_t pushmode,
                    int32_t nthreads, int32_t m, int32_t n, const int32_t *nzs,
                    const int64_t *ptr, const int32_t *sub, int32_t e,
                    const int32_t *cntx, const int64_t *startx, const int32_t *rowsx,
                    const int32_t *rcntx, const int64_t *rstartx, const int32_t *itemsx,
                    const int32_t *cnty, const int64_t *starty, const int32_t *rowsy,
                    const int32_t *rcnty, const int64_t *rstarty, const int32_t *itemsy,
                    int32_t nblocks, const int32_t *blocksize, const int32_t *slotcount,
                    const int64_t *slotstart, const int32_t *slotrow);
void spaat_free(spaat **plan);
// Address of work count k (1 total, 2 pull, 3 push flops).
workcount *spaat_getworkcount(spaat *plan, int32_t k);
int64_t spaat_gettimer(const spaat *plan, int32_t k);

// The caller's arithmetic. All return 0 on success.
// Pull commands of one block; region points at the block's pull count.
typedef int32_t (*spaat_blockfn)(void *user, cottont *pool, int32_t nthreads, int32_t block,
                                 int32_t n, const int32_t *region, void *aux,
                                 const int32_t *nzs, const int64_t *ptr, const int32_t *sub,
                                 const double *val, int32_t e, int32_t ntriplets,
                                 const int32_t *triplets, void *pass1, void *pass2, void *pass3,
                                 void *pass4, void *pass5, void *pass6, void *pass7,
                                 void *pass8);
// The whole push list.
typedef int32_t (*spaat_pushfn)(void *user, cottont *pool, int32_t nthreads, int32_t n,
                                int32_t npush, const int64_t *pushoff, const int32_t *cmd,
                                const uint32_t *colmask, const int32_t *nzs, const int64_t *ptr,
                                const int32_t *sub, const double *val);
// One dense panel of the serial push executor. kind 0: rows x cols row-major
// (row i at panel + i ld); kind 1: column-major (column j at panel + j ld).
// The panel's first `counted` columns carry the weight, the others its negative.
typedef int32_t (*spaat_panelfn)(void *user, cottont *pool, int32_t nthreads, int32_t kind,
                                 int32_t rows, int32_t cols, int32_t counted,
                                 const int32_t *rowidx, const double *panel, int32_t ld,
                                 double weight);

// Runs the plan: pull chunks in parallel (nthreads >= 2), then the push list
// through pushfn or, without it, the serial executor with panelfn. colmask
// (bit per column of A, or NULL): columns with a clear bit enter the panels
// with weight -1. 0 on success, else the first failing function's code, or 1
// when a work buffer is not available.
int32_t spaat_compute(spaat *plan, cottont *pool, int32_t nthreads, const uint32_t *colmask,
                      void *aux, const int32_t *nzs, const int64_t *ptr, const int32_t *sub,
                      const double *val, void *pass1, void *pass2, void *pass3, void *pass4,
                      void *pass5, void *pass6, void *pass7, void *pass8, void *user,
                      spaat_blockfn blockfn, spaat_pushfn pushfn, spaat_panelfn panelfn);

// Execution context of one run, handed to every parallel body.
struct spaat_context {
  spaat *plan;
  void *user;
  cottont *pool;
  int32_t nthreads;
  const uint32_t *colmask;
  void *aux;
  const int32_t *nzs;
  const int64_t *ptr;
  const int32_t *sub;
  const double *val;
  void *pass[8];
  int32_t nchunks;
  spaat_blockfn blockfn;
  int32_t error;
};
void spaat_pullchunk(int32_t chunk, void *context);

// Statistics through sysenv_printf.
void spaat_summary(spaat *plan);

#endif  // KOVRA_MATH_SPAAT_H
