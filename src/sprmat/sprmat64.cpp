// Affine-expression-matrix store: the 64-bit instantiation of the row-and-column store.
#include "sprmat/sprmat64.h"

#include "sprmat/sprmatimpl.h"

// Exposes the shared store template at 64-bit width through plain functions, nearly all of them
// one-line forwards that fix the orientation or the fill mode. Single-entry writes queue at the
// top of the pools, above the packed vectors, until a commit or a transposition merges them.
// Whole-vector writers and vector readers first bring the matrix to the orientation they need, so
// even a read can rearrange the store and fail for lack of memory. The kernels at the end skip
// that step and depend on the caller having done it.
static const char *const kSrc = "src/sprmat/sprmat64";

using impl = sprmat_impl<sprmat64>;
// The template only declares this member, so each instantiation must supply it. It is the source
// name handed to sysenv with allocations and failed checks.
template <>
const char *const sprmat_impl<sprmat64>::src = kSrc;

// Starts column-oriented with no rows, columns or pools; vectors must be appended before entries
// go in. The pointer arrays hold the larger of the two maxima, so either orientation fits them.
sprmat64 *sprmat64_create(sysenv *sys, int64_t maxnumrow, int64_t maxnumcol) {
  return impl::create(sys, maxnumrow, maxnumcol);
}
void sprmat64_free(sprmat64 **a) { impl::destroy(a); }

// A value within tol is queued as an explicit zero, not skipped, because the zero must delete an
// older entry at the next commit. Slots fill downwards: with maxsize 100 and 3 pending, the entry
// goes to slot 96.
int32_t sprmat64_putentry(sprmat64 *a, int64_t i, int64_t j, double tol, double value) {
  return impl::putentry(a, i, j, tol, value);
}
// When a position repeats within the list, its last value wins, since later elements take lower
// slots and count as newer.
int32_t sprmat64_putentrylist(sprmat64 *a, int64_t count, const int64_t *rows,
                              const int64_t *cols, const double *vals, double tol) {
  return impl::putentrylist(a, count, rows, cols, vals, tol);
}
int32_t sprmat64_putentrylist64(sprmat64 *a, int64_t count, const int64_t *rows,
                                const int64_t *cols, const double *vals, double tol) {
  return impl::putentrylist(a, count, rows, cols, vals, tol);
}
// Leaves the queue uncommitted: it scans the pending entries newest first, then the packed vector,
// so the cost is linear in both. An absent entry reads as 0.0.
int32_t sprmat64_getentry(sprmat64 *a, int64_t i, int64_t j, double *value) {
  return impl::getentry(a, i, j, value);
}
int32_t sprmat64_commit(sprmat64 *a) { return impl::commit(a); }
int32_t sprmat64_transpose(sprmat64 *a) { return impl::transpose(a); }
// The test is strict: with maxsize 100, 60 slots packed and 10 pending, 29 more entries fit but 30
// trigger a commit, compaction or growth.
int32_t sprmat64_ensureroom(sprmat64 *a, int64_t count) { return impl::ensureroom(a, count); }
// Commits first, then refuses a size below the live entry count. The extra is added on top: size
// 100 with extra 10 gives a capacity of 110.
int32_t sprmat64_setmaxsize(sprmat64 *a, int64_t size) { return impl::setmaxsize(a, size); }
int64_t sprmat64_getmaxsize(const sprmat64 *a) { return a->maxsize; }
int32_t sprmat64_setextra(sprmat64 *a, int64_t extra) {
  a->extra = extra;
  return SPRMAT_OK;
}
// Growing past the vector arrays commits and leaves the matrix stored by columns, even if it was
// stored by rows.
int32_t sprmat64_setmaxrows(sprmat64 *a, int64_t n) { return impl::setmaxrows(a, n); }
int32_t sprmat64_setmaxcols(sprmat64 *a, int64_t n) { return impl::setmaxcols(a, n); }
int32_t sprmat64_appendrows(sprmat64 *a, int64_t n) { return impl::append(a, true, n); }
int32_t sprmat64_appendcols(sprmat64 *a, int64_t n) { return impl::append(a, false, n); }
int64_t sprmat64_getnumrows(const sprmat64 *a) { return a->numrow; }
int64_t sprmat64_getnumcols(const sprmat64 *a) { return a->numcol; }
int32_t sprmat64_torows(sprmat64 *a) { return impl::bring(a, true); }
int32_t sprmat64_tocolumns(sprmat64 *a) { return impl::bring(a, false); }
// Unlike sprmat64_tocolumns, this leaves pending entries queued when columns are already stored.
int32_t sprmat64_orientcols(sprmat64 *a) {
  return a->orient == 0 ? impl::transpose(a) : SPRMAT_OK;
}
// Transpositions that apply pending entries count as commits too.
int32_t sprmat64_getcommitcount(const sprmat64 *a, int64_t *count) {
  *count = a->ncommit;
  return SPRMAT_OK;
}
int32_t sprmat64_gettransposecount(const sprmat64 *a, int64_t *count) {
  *count = a->ntranspose;
  return SPRMAT_OK;
}
// Examines the packed vectors only, without committing. The caller's path and line are reported
// when a vector holds an index twice.
int32_t sprmat64_check(const char *path, int32_t line, sprmat64 *a) {
  return impl::verify(path, line, a);
}
uint32_t *sprmat64_marks(sprmat64 *a, int64_t n) { return impl::marks(a, n); }

// Replaces the whole vector and drops zeros. It stays in its slot if count fits, else it moves to
// the end of the packed region: a vector at slots 10..14 takes 3 entries in place, but 7 go to
// 40..46 when ause is 40. Indices must be distinct, as nothing here merges repeats.
int32_t sprmat64_putvec(sprmat64 *a, int32_t flag, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, flag == 1, k, count, sub, val, impl::fill::put);
}
int32_t sprmat64_putrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, true, k, count, sub, val, impl::fill::put);
}
int32_t sprmat64_putcol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, false, k, count, sub, val, impl::fill::put);
}
// Copies the values unfiltered, so explicit zeros become stored entries and are counted by
// sprmat64_getnnz.
int32_t sprmat64_setvec(sprmat64 *a, int32_t flag, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, flag == 1, k, count, sub, val, impl::fill::set);
}
int32_t sprmat64_setrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, true, k, count, sub, val, impl::fill::set);
}
int32_t sprmat64_setcol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                        const double *val) {
  return impl::writevec(a, false, k, count, sub, val, impl::fill::set);
}
// Values are picked by matrix index, not by position: sub {2, 5} reads dense[2] and dense[5], so
// dense must reach the largest index listed.
int32_t sprmat64_gathervec(sprmat64 *a, int32_t flag, int64_t k, int64_t count,
                           const int64_t *sub, const double *dense) {
  return impl::writevec(a, flag == 1, k, count, sub, dense, impl::fill::gather);
}
int32_t sprmat64_gatherrow(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                           const double *dense) {
  return impl::writevec(a, true, k, count, sub, dense, impl::fill::gather);
}
int32_t sprmat64_gathercol(sprmat64 *a, int64_t k, int64_t count, const int64_t *sub,
                           const double *dense) {
  return impl::writevec(a, false, k, count, sub, dense, impl::fill::gather);
}
// Room for the sum of all lengths is made before the first row is written, so running out of
// memory there leaves every row's entries intact.
int32_t sprmat64_putrowlist(sprmat64 *a, int64_t count, const int64_t *rows,
                            const int64_t *lengths, const int64_t *starts, const int64_t *sub,
                            const double *val) {
  return impl::putrowlist(a, count, rows, lengths, starts, sub, val);
}
// Whether a vector keeps its slot depends on the entries given, not those kept: a slot of 3
// offered 4 entries moves even if tol drops one.
int32_t sprmat64_putvecs(sprmat64 *a, int32_t flag, int64_t count, const int64_t *list, int64_t first,
                        const int64_t *ptrb, const int64_t *ptre, const int64_t *sub, const double *val,
                        double tol) {
  return impl::putvecs(a, flag == 1, count, list, first, ptrb, ptre, sub, val, tol);
}
// Empties the vectors but keeps the dimensions, orientation and pool capacity.
int32_t sprmat64_clear(sprmat64 *a) { return impl::clearall(a); }
int32_t sprmat64_clearrows(sprmat64 *a, int64_t count, const int64_t *list) {
  return impl::clearlist(a, true, count, list);
}
int32_t sprmat64_clearcols(sprmat64 *a, int64_t count, const int64_t *list) {
  return impl::clearlist(a, false, count, list);
}

// Alternating row and column reads transposes the whole matrix each time, so group reads by
// orientation. sub and val may be NULL.
int32_t sprmat64_getvec(sprmat64 *a, int32_t flag, int64_t k, int64_t *len, int64_t *sub,
                        double *val) {
  return impl::getvec(a, flag == 1, k, len, sub, val);
}
int32_t sprmat64_getrow(sprmat64 *a, int64_t k, int64_t *len, int64_t *sub, double *val) {
  return impl::getvec(a, true, k, len, sub, val);
}
int32_t sprmat64_getcol(sprmat64 *a, int64_t k, int64_t *len, int64_t *sub, double *val) {
  return impl::getvec(a, false, k, len, sub, val);
}
int32_t sprmat64_getrownumnz(sprmat64 *a, int64_t k, int64_t *len) {
  return impl::getvec<int64_t>(a, true, k, len, nullptr, nullptr);
}
int32_t sprmat64_getcolnumnz(sprmat64 *a, int64_t k, int64_t *len) {
  return impl::getvec<int64_t>(a, false, k, len, nullptr, nullptr);
}
// Adds 1 to counts[j] for each column j in row k. It accumulates over calls, so the caller clears
// the array beforehand.
int32_t sprmat64_addrowcounts(sprmat64 *a, int64_t k, int64_t *counts) {
  return impl::addcounts(a, true, k, counts);
}
int32_t sprmat64_addcolcounts(sprmat64 *a, int64_t k, int64_t *counts) {
  return impl::addcounts(a, false, k, counts);
}
// Commits first, because a pending entry may overwrite or delete a packed one. A NULL matrix gives
// 0.
int32_t sprmat64_getnnz(sprmat64 *a, int64_t *nnz) { return impl::getnnz(a, nnz); }
// Ranges are half-open and may exceed the matrix: rows 2 to 5 means 2, 3 and 4. It works in either
// orientation without transposing.
int32_t sprmat64_getpiecenumnz(sprmat64 *a, int64_t firsti, int64_t lasti, int64_t firstj,
                               int64_t lastj, int64_t *nnz) {
  return impl::getpiecenumnz(a, firsti, lasti, firstj, lastj, nnz);
}

// With maxnumnz 100 and *surplus 40, output starts at offset 60, and writing 15 entries leaves
// *surplus at 25. If a vector does not fit, those before it are already written and deducted. ptrb
// and ptre are indexed from first.
int32_t sprmat64_getcolslice64(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int64_t *sub,
                               double *val) {
  return impl::getslice<int64_t>(a, false, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
int32_t sprmat64_getrowslice64(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int64_t *sub,
                               double *val) {
  return impl::getslice<int64_t>(a, true, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
// Here flag 0 selects rows, whereas in sprmat64_putvec and sprmat64_getvec flag 1 does.
int32_t sprmat64_getslice(sprmat64 *a, int32_t flag, int64_t first, int64_t last,
                          int32_t maxnumnz, int32_t *surplus, int32_t *ptrb, int32_t *ptre,
                          int64_t *sub, double *val) {
  return impl::getslice<int32_t>(a, flag == 0, first, last, maxnumnz, surplus, ptrb, ptre, sub,
                                 val);
}
int32_t sprmat64_getrowslice(sprmat64 *a, int64_t first, int64_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int64_t *sub,
                             double *val) {
  return impl::getslice<int32_t>(a, true, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
int32_t sprmat64_getcolslice(sprmat64 *a, int64_t first, int64_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int64_t *sub,
                             double *val) {
  return impl::getslice<int32_t>(a, false, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
// Never transposes, so triplets come grouped by whichever orientation is stored. Unlike the
// slices, it can stop in the middle of a vector.
int32_t sprmat64_gettriplets(sprmat64 *a, int64_t maxnumnz, int64_t *surplus, int64_t *subi,
                             int64_t *subj, double *val) {
  return impl::gettriplets(a, maxnumnz, surplus, subi, subj, val);
}
int32_t sprmat64_getslicetrip(sprmat64 *a, int32_t flag, int64_t first, int64_t last,
                              int64_t maxnumnz, int64_t *surplus, int64_t *subi, int64_t *subj,
                              double *val) {
  return impl::slicetrip(a, flag == 0, first, last, maxnumnz, surplus, subi, subj, val);
}
int32_t sprmat64_getrowslicetrip(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                                 int64_t *surplus, int64_t *subi, int64_t *subj, double *val) {
  return impl::slicetrip(a, true, first, last, maxnumnz, surplus, subi, subj, val);
}
int32_t sprmat64_getcolslicetrip(sprmat64 *a, int64_t first, int64_t last, int64_t maxnumnz,
                                 int64_t *surplus, int64_t *subi, int64_t *subj, double *val) {
  return impl::slicetrip(a, false, first, last, maxnumnz, surplus, subi, subj, val);
}
// Leaves the store by columns with its pending lists freed. The copy has nzextra unused slots at
// its end, reported through spare.
int32_t sprmat64_lendcols(sprmat64 *a, int64_t ncolcap, int64_t nzextra, int64_t *capacity,
                          int64_t *spare, int64_t **ptrb, int64_t **ptre, int64_t **sub,
                          double **val) {
  return impl::lendcols(a, ncolcap, nzextra, capacity, spare, ptrb, ptre, sub, val);
}
// Only frees the four arrays; edits made in them are not written back to the matrix.
int32_t sprmat64_returncols(sprmat64 *a, int64_t, int64_t *ptrb, int64_t *ptre, int64_t *sub,
                            double *val) {
  return impl::returncols(a, ptrb, ptre, sub, val);
}

// Survivors close up in order: removing 1 and 3 from five vectors renumbers 0, 2, 4 as 0, 1, 2.
// list uses the numbering before the call and must not repeat a vector, or the pointer check
// fails.
int32_t sprmat64_removevecs(sprmat64 *a, int32_t flag, int64_t count, const int64_t *list) {
  return impl::removevecs(a, flag == 1, count, list);
}
int32_t sprmat64_removerows(sprmat64 *a, int64_t count, const int64_t *list) {
  return impl::removevecs(a, true, count, list);
}
int32_t sprmat64_removecols(sprmat64 *a, int64_t count, const int64_t *list) {
  return impl::removevecs(a, false, count, list);
}
// Needs no transposition: stored rows are simply emptied, while in column storage each column is
// filtered. Dropping every row discards pending entries unmerged.
int32_t sprmat64_droplastrows(sprmat64 *a, int64_t n) { return impl::droplast(a, true, n); }
int32_t sprmat64_droplastcols(sprmat64 *a, int64_t n) { return impl::droplast(a, false, n); }
// Removes entries with magnitude at most |tol|, so tol 0 removes stored zeros.
int32_t sprmat64_truncate(sprmat64 *a, double tol) { return impl::truncate(a, tol); }
// New column k is old column perm[k]: {2, 0, 1} puts old column 2 first. Only pointers move; work
// needs numcol elements.
int32_t sprmat64_permutecols(sprmat64 *a, const int64_t *perm, int64_t *work) {
  return impl::permutecols(a, perm, work);
}
// Requires column storage already, since it commits but does not transpose. map must be one-to-one
// on the rows in use, or a column would end up with repeated indices.
int32_t sprmat64_maprows(sprmat64 *a, const int64_t *map) { return impl::maprows(a, map); }

int32_t sprmat64_printcol(sprmat64 *a, int64_t j) { return impl::printcol(a, j); }
// k names a stored vector, a row or a column depending on the current orientation, and pending
// entries are ignored. Commit and orient the store before calling this or sprmat64_dotvec.
int32_t sprmat64_axpyvec(sprmat64 *a, int64_t k, double *y, double x) {
  return impl::axpyvec(a, k, y, x);
}
double sprmat64_dotvec(sprmat64 *a, int64_t k, const double *y) { return impl::dotvec(a, k, y); }
