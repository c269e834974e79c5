// Pending updates of the eliminator: new values of matrix entries held in
// one pool of slots, a linked list per row and per column, until the row or
// column is next loaded or the whole store is flushed into both matrix
// stores. An entry replaces the stored value (zero deletes it); each one is
// held twice, in its row's list and in its column's list, so that the two
// stores can be brought up to date independently. Newest first: when a list
// names an index twice, the first occurrence holds.
//
// The true content of a column is its list overlaid on its stored slot, with
// entries of removed rows (FR) and zero values left out; rows the same way,
// leaving out fixed variables (FX). Loading writes back as much as the slot
// holds (slots never grow while the store is in use) and keeps the rest as
// pending entries, so the stores only grow in the flush.
#ifndef KOVRA_PRSLV_PRSELIMPEND_H
#define KOVRA_PRSLV_PRSELIMPEND_H

#include <cstdint>

#include "prslv/prslv.h"

struct spmat;
struct prslv_ctx;

struct prselim_pendstore {
  int32_t m, n;
  int64_t *rowhead;  // m: first slot of each row's list, or size (nil)
  int64_t *colhead;  // n
  int64_t size;      // slots in the pool; also the nil link
  int64_t neverused; // slots at the top never handed out
  int64_t numfree;   // slots holding no entry
  int64_t freehead;  // first slot of the free list, or nil
  int64_t *next;     // size: link within a list
  int32_t *index;    // size: column (row list) or row (column list)
  double *value;     // size: the new value
};

// A store of spmat_getmaxsze(acol) + 10 slots, or NULL when memory is short.
prselim_pendstore *prselim_createpending(prslv_ctx *ctx);
// Frees the store and sets the handle to NULL; a NULL handle is ignored.
void prselim_freepending(prslv_ctx *ctx, prselim_pendstore **store);
// Every list empty, every slot free.
void prselim_resetpending(prselim_pendstore *store);

// Column j brought up to date: count and rows its entries, their values
// scattered into dense (by row) and their rows marked in mark. The caller
// clears the marks (and dense) afterwards.
void prselim_loadcol(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *store, int32_t j,
                     int32_t *count, int32_t *rows, double *dense, uint32_t *mark);
// The same for row i of the row store rowmat.
void prselim_loadrow(prslv_ctx *ctx, prslv_stats *stats, spmat *rowmat,
                     prselim_pendstore *store, int32_t i, int32_t *count, int32_t *cols,
                     double *dense, uint32_t *mark);
// The same loads with the values packed into vals in list order instead;
// mark is scratch, clear before and after.
void prselim_loadcolvals(prslv_ctx *ctx, prslv_stats *stats, prselim_pendstore *store,
                         int32_t j, int32_t *count, int32_t *rows, double *vals, uint32_t *mark);
void prselim_loadrowvals(prslv_ctx *ctx, prslv_stats *stats, spmat *rowmat,
                         prselim_pendstore *store, int32_t i, int32_t *count, int32_t *cols,
                         double *vals, uint32_t *mark);
// Replaces row i (column j) by count entries, values read from dense; its
// pending list is dropped. A count of 0 empties it.
void prselim_setrow(prslv_ctx *ctx, spmat *rowmat, prselim_pendstore *store, int32_t i,
                    int32_t count, const int32_t *cols, const double *dense);
void prselim_setcol(prslv_ctx *ctx, prselim_pendstore *store, int32_t j, int32_t count,
                    const int32_t *rows, const double *dense);
// Records the numi x numj block of new values: entry (rows[a], cols[b]) is
// vals[a + b numi]. Fatal when fewer than 2 numi numj slots are free.
void prselim_addblock(sysenv *sys, prselim_pendstore *store, int32_t numi, int32_t numj,
                      const int32_t *rows, const int32_t *cols, const double *vals);
// Drops column j's (row i's) pending list.
void prselim_dropcol(prselim_pendstore *store, int32_t j);
void prselim_droprow(prselim_pendstore *store, int32_t i);

// Merges every pending entry and rebuilds both stores packed; a column with
// varnz 0 (a row with connz 0) becomes empty. 0, or 1 when a work buffer
// cannot be had (nothing changed).
int32_t prselim_flushpending(prslv_ctx *ctx, prslv_stats *stats, const int32_t *connz,
                             const int32_t *varnz, spmat *rowmat, prselim_pendstore *store);

// Column access over the store for the doubleton-block reduction, which
// reads columns through a prslv_access: the record starts with one, so the
// reduction's handle leads back to the store. rows, dense and mark are
// scratch over the constraints (dense zero and mark clear between calls).
struct prselim_colcb {
  prslv_access acc;
  prslv_ctx *ctx;
  prslv_stats *stats;
  const int32_t *connz, *varnz;
  prselim_pendstore *store;
  void *run;  // the eliminator's run state
  int32_t *rows;
  double *dense;
  uint32_t *mark;
};

// Column j: with a dense vector it is loaded as prselim_loadcol does (the
// caller clears dense and mark); without one count gets varnz[j].
void prselim_loadcolcb(prselim_colcb *rec, int32_t j, int32_t *count, int32_t *rows,
                       double *dense, uint32_t *mark);
// The same as a prslv_rowcolfn over rec->acc (columns only): rows and
// values packed into idx and val, either of which may be NULL; with both
// NULL only the count.
void prselim_accesscol(prslv_access *acc, int32_t dir, int32_t j, int32_t *count, int32_t *idx,
                       double *val);

#endif  // KOVRA_PRSLV_PRSELIMPEND_H
