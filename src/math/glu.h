// Sparse LU of an m-row matrix built one column at a time. An appended
// column is reduced by the L built so far; when a row that is not yet
// pivotal offers an acceptable pivot the column is accepted, that row
// becomes its pivot row and L grows by one column; otherwise the column
// depends on the accepted ones and nothing changes. Accepted columns are
// numbered 0, 1, ... in the order of acceptance, which is also the pivot
// order; U is not kept.
//
// L column k has its unit entry in the pivot row of k. An entry of column j
// lies in L11 when its row is pivotal (the row is then named by the number
// of the column it is the pivot row of) and in L21 otherwise. The searches
// of the append and of the transposed solve follow only the part of L the
// right-hand side reaches (depth-first over L11, in topological order), and
// symmetric pruning gives columns whose later structure is reachable through
// another column a shorter adjacency. The value m stands for none wherever a
// row or a column is named; slot 0 of every store is unused, so 0 ends a list.
//
// An append that runs out of memory returns 1 and leaves the record as it
// was (only its statistics and instruments have moved).
#ifndef KOVRA_MATH_GLU_H
#define KOVRA_MATH_GLU_H

#include <cstdint>

#include "cpub/workcount.h"

struct sysenv;
struct bufenv;

struct glu_stats {
  int64_t appends;    // "# append"
  int64_t accepted;   // "# append accepted"
  int64_t symdep;     // "# append sym. dep." (stays 0)
  int64_t symnz;      // "Symbolic nzs": pattern sizes of the non-empty appends
  int64_t numzeros;   // "Numerical zeros": pattern rows that ended at or below the drop tolerance
  int64_t syml11nz;   // "Symbolic L11 nzs" (stays 0)
  int64_t l11nz;      // "L11 nzs": entries of the new L11 rows
  int64_t u11nz;      // "U11 nzs" (stays 0)
  int64_t u21nz;      // "U21 nzs" (stays 0)
  int64_t singular;   // "# singular" (stays 0)
  double maxu11;      // "max(|U11|)" (stays 0)
  double minpiv;      // "min(|diag(U11)|)": smallest initial pivot magnitude of the accepted columns
  double maxpiv;      // "max(|diag(U11)|)": the largest
};

// Tasks of the instruments.
enum {
  GLU_APPEND = 0,
  GLU_PREPARE = 2,
  GLU_SYMBOLIC = 3,
  GLU_CLEAN = 4,
  GLU_NUMERIC = 5,
  GLU_INITPIVOT = 6,
  GLU_RESIZE = 7,
  GLU_UPDATE = 8,
  GLU_L11TSOLVE = 12,
  GLU_L11TSYMBOLIC = 13,
  GLU_NTASKS = 14,
};

struct glu_instrument {
  int64_t ns;  // nanoseconds, timed only with a positive timing level
  workcount work;
  int32_t count;
};

// A list of ints over a caller's array: items between the front and the end cursor.
struct intlist {
  int32_t *items;
  int32_t front, end;
};
void intlist_start(intlist *l, int32_t *items);
bool intlist_empty(const intlist *l);
void intlist_append(intlist *l, int32_t v);
int32_t intlist_takefront(intlist *l);
int32_t intlist_takeback(intlist *l);

struct glu {
  sysenv *sys;
  bufenv *pool;
  bufenv *zpool;  // buffers zero when handed out; handed back zero
  int32_t settings[2];  // the second is the timing level
  double droptol, abspivtol, relpivtol;
  int32_t m;
  int64_t lcap;    // slots of the L store and of the L11 row store
  int64_t lused;   // next free L slot
  int64_t l11used; // next free L11 row slot
  int64_t tcap;    // slots of the transposed adjacency
  int64_t pcap;    // slots of the pruned adjacency
  int32_t *llen;
  int64_t *lstart;
  int32_t *lidx;   // column number (L11 part) or row (L21 part)
  double *lval;
  int32_t *l11len;
  int64_t *l11start;
  int32_t *l11col;
  double *l11val;
  int32_t count;   // accepted columns
  int32_t *pivrow;
  int32_t *lowner;
  int64_t *lhead;  // per row: first slot of its L list
  int64_t *llink;  // per slot: previous and next slot of the row's list
  int64_t pused, tused;
  int32_t *pparent;  // column this one was pruned at
  int32_t *pchild;   // first column pruned at this one
  int32_t *pnext;    // next column pruned at the same column
  int32_t *front;    // column numbers at the front of the pruned adjacency
  int32_t *plen;     // entries of the pruned adjacency (0 while unpruned)
  int64_t *pstart;
  int32_t *pidx;     // column number (front) or row (back)
  int32_t *powner;
  int64_t *phead;    // per row: first back entry of its pruned list
  int64_t *plink;
  int32_t *tlen;
  int64_t *tstart;
  int32_t *tidx;
  int32_t *pivcol;   // per row: the column it is the pivot row of
  int32_t *l11cnt;   // leading entries of L column k in L11, its unit entry included
  glu_stats stats;
  glu_instrument task[GLU_NTASKS];
};

// b is a capacity hint for the stores; NULL when memory is short.
glu *glu_create(sysenv *sys, bufenv *pool, bufenv *zpool, const int32_t settings[2], double droptol,
                double abspivtol, double relpivtol, int32_t m, int64_t b);
void glu_free(glu **g);

// Rows (distinct, in [0, m)) and values of the column. 0 when the append ran
// to its end, accepted or not; 1 when memory was short. With expectedrow
// given, the reduced value of that row must be expectedvalue (a check of the
// caller's own reasoning; a mismatch is fatal).
int32_t glu_append(glu *g, int32_t nnz, const int32_t *rows, const double *values,
                   int32_t *accepted, const int32_t *expectedrow, const double *expectedvalue);

int32_t glu_ispivotrow(const glu *g, int32_t i);
int32_t glu_pivotrow(const glu *g, int32_t k);
// perm[k] = pivot row of column k; the other rows, increasing, fill perm[m-1], perm[m-2], ...
void glu_rowperm(const glu *g, int32_t *perm);
// The L entries of a row that is not pivotal, newest column first.
void glu_getlrow(const glu *g, int32_t i, int32_t *n, int32_t *columns, double *values);
// x = L^-1 x in row numbering (x has m entries).
void glu_lsolve(const glu *g, double *x);
// y = L11^-T b for b given on n distinct column numbers; y is indexed by
// column number and written only on the reach. 0, or 1 when work space
// could not be had (reach count 0, y untouched).
int32_t glu_l11tsolve(glu *g, int32_t n, const int32_t *columns, const double *values,
                      int32_t *nreach, int32_t *reach, double *y);
const glu_stats *glu_getstats(const glu *g);
void glu_printsummary(const glu *g);

#endif  // KOVRA_MATH_GLU_H
