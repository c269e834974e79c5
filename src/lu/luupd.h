// Column replacement in a ready LU factor (Forrest-Tomlin): the new column,
// transformed by L and the etas so far (the spike), replaces the old column
// of U; the row that pivoted the old column is eliminated from U by one row
// eta, appended to the eta file below the others, and moves to the end of
// the U order. The solves apply the eta file between L and U at once.
//
// Return codes of a replacement, and what the caller does:
//   0  done; the factor is ready.
//  23  done; the factor is ready, and the refactorization rule advises a
//      new factorization (luupd_needrefactor).
//  13  rejected: the new pivot is too small. The factor is unchanged and
//      still ready (solves give bit-identical results); refactor to
//      proceed with the new column.
//  14  has two meanings; test ludat_isfactored to tell them apart:
//      - the replacement was done and the eta file is now full: the factor
//        is ready, but no further replacement is allowed before a new
//        factorization;
//      - a U slot or the eta ran out of room: the factor is invalid
//        (factormode 0) and must be rebuilt; ludat_getoutofspace then says
//        whether the pools should grow first (set when fewer than 101
//        replacements were made since the factorization).
// Calling on a factor that is not ready, a non-square factor, a full eta
// file or workspaces below luupd_worksize is a programming error (fatal).
// The spike and the new column are consumed; nothing is allocated.
#ifndef KOVRA_LU_LUUPD_H
#define KOVRA_LU_LUUPD_H

#include <cstdint>

struct lu;

// Workspaces of a replacement for m rows and n columns: iwork m + 3n ints,
// the marker m + 2n ints and dwork 2n doubles; marker and dwork are zero on
// entry and on return.
void luupd_worksize(int32_t m, int32_t n, int32_t *isize, int32_t *msize, int32_t *dsize);
void luupd_worksize64(int32_t m, int32_t n, int64_t *isize, int64_t *msize, int64_t *dsize);

// Replaces basis column k by the column given untransformed (row space,
// dense values zero outside its nnz rows in collist; collist has room for
// nrow entries). The column takes the index idx; every caller passes k.
int32_t luupd_replacecol(lu *o, int32_t k, int32_t idx, int32_t nnz, double *colvals,
                         int32_t *collist, int32_t leni, int32_t *iwork, int32_t lenm,
                         int32_t *mark, int32_t lend, double *dwork);
// The same with the column given as its spike, as lufslv_ftransparse leaves it.
int32_t luupd_replacecolftran(lu *o, int32_t k, int32_t idx, int32_t nnz, double *spikevals,
                              int32_t *spikelist, int64_t leni, int32_t *iwork, int32_t lenm,
                              int32_t *mark, int32_t lend, double *dwork);
// The replacement proper, given the reach of row invq[k] (lubslv_ureach);
// rwork is iwork past the reach (2 nrow ints).
int32_t luupd_update(lu *o, int32_t k, int32_t idx, int32_t nreach, const int32_t *reach,
                     int32_t nnz, double *spikevals, int32_t *spikelist, int64_t lenr,
                     int32_t *rwork, int32_t lenm, int32_t *mark, int32_t lend, double *dwork);

// 1 when a new factorization is due: with a refactor limit, once that many
// replacements were made; otherwise when the cost of the solves with the
// grown factor has passed the accumulated solve cost and the last
// factorization's work, and more than 10 etas are stored.
int32_t luupd_needrefactor(const lu *o);

#endif  // KOVRA_LU_LUUPD_H
