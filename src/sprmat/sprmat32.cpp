// Constraint-matrix store: the 32-bit instantiation of the row-and-column store.
#include "sprmat/sprmat32.h"

#include "sprmat/sprmatimpl.h"

// Gives the 32-bit matrix store its plain functions. Apart from a few that read or set a field
// directly, they forward to the template sprmat_impl instantiated for sprmat32, turning a row or
// column choice into a bool and, for the single-vector writers, adding a fill mode. State stays in
// the sprmat32 passed in: the vectors are packed from the bottom of the pools, pending entries
// grow down from maxsize until a commit, and one orientation is held at a time. Readers may
// therefore take a non-const store, and the kernels at the end depend on what earlier calls left
// in place.
static const char *const kSrc = "src/sprmat/sprmat32";

using impl = sprmat_impl<sprmat32>;
// An explicit specialization has to be declared before any use that would instantiate the member
// implicitly, so this stands above the first function that calls into impl.
template <>
const char *const sprmat_impl<sprmat32>::src = kSrc;

// The two limits are capacities for rows and columns, kept apart from the current numbers in
// numrow and numcol.
sprmat32 *sprmat32_create(sysenv *sys, int32_t maxnumrow, int32_t maxnumcol) {
  return impl::create(sys, maxnumrow, maxnumcol);
}
// Takes the address of the caller's pointer rather than the pointer itself, unlike the other calls
// on a store.
void sprmat32_free(sprmat32 **a) { impl::destroy(a); }

// The full path behind sprmat32_putentryquick, which returns false when pvec does not exist or the
// gap between the two regions is down to one slot. With maxsize 100, ause 60 and cuse 39 the test
// is 61 >= 61, so the write comes here; with cuse 38 the quick path still takes slot 61.
int32_t sprmat32_putentry(sprmat32 *a, int32_t i, int32_t j, double tol, double value) {
  return impl::putentry(a, i, j, tol, value);
}
int32_t sprmat32_putentrylist(sprmat32 *a, int64_t count, const int32_t *rows,
                              const int32_t *cols, const double *vals, double tol) {
  return impl::putentrylist(a, count, rows, cols, vals, tol);
}
// Same signature and same forwarding as sprmat32_putentrylist, whose count is already 64-bit; the
// two names are interchangeable.
int32_t sprmat32_putentrylist64(sprmat32 *a, int64_t count, const int32_t *rows,
                                const int32_t *cols, const double *vals, double tol) {
  return impl::putentrylist(a, count, rows, cols, vals, tol);
}
int32_t sprmat32_getentry(sprmat32 *a, int32_t i, int32_t j, double *value) {
  return impl::getentry(a, i, j, value);
}
int32_t sprmat32_commit(sprmat32 *a) { return impl::commit(a); }
int32_t sprmat32_transpose(sprmat32 *a) { return impl::transpose(a); }
int32_t sprmat32_ensureroom(sprmat32 *a, int64_t count) { return impl::ensureroom(a, count); }
int32_t sprmat32_setmaxsize(sprmat32 *a, int64_t size) { return impl::setmaxsize(a, size); }
// Reports the nonzero capacity, not the allocation: room may be larger than this value.
int64_t sprmat32_getmaxsize(const sprmat32 *a) { return a->maxsize; }
// Only records the margin. No pool is resized here, so the value matters from the next pool size
// request on.
int32_t sprmat32_setextra(sprmat32 *a, int64_t extra) {
  a->extra = extra;
  return SPRMAT_OK;
}
int32_t sprmat32_setmaxrows(sprmat32 *a, int32_t n) { return impl::setmaxrows(a, n); }
int32_t sprmat32_setmaxcols(sprmat32 *a, int32_t n) { return impl::setmaxcols(a, n); }
// The bool given to impl is true for rows here and in the calls below. That is the opposite sense
// of the orient field, where rows are 0 and columns 1.
int32_t sprmat32_appendrows(sprmat32 *a, int32_t n) { return impl::append(a, true, n); }
int32_t sprmat32_appendcols(sprmat32 *a, int32_t n) { return impl::append(a, false, n); }
int32_t sprmat32_getnumrows(const sprmat32 *a) { return a->numrow; }
int32_t sprmat32_getnumcols(const sprmat32 *a) { return a->numcol; }
int32_t sprmat32_torows(sprmat32 *a) { return impl::bring(a, true); }
int32_t sprmat32_tocolumns(sprmat32 *a) { return impl::bring(a, false); }
// Writes through count unconditionally, so it must point to valid storage; the status is always
// SPRMAT_OK.
int32_t sprmat32_getcommitcount(const sprmat32 *a, int64_t *count) {
  *count = a->ncommit;
  return SPRMAT_OK;
}
int32_t sprmat32_gettransposecount(const sprmat32 *a, int64_t *count) {
  *count = a->ntranspose;
  return SPRMAT_OK;
}
// The position comes from the caller, so path and line name the place of the check and not this
// wrapper.
int32_t sprmat32_check(const char *path, int32_t line, sprmat32 *a) {
  return impl::verify(path, line, a);
}
uint32_t *sprmat32_marks(sprmat32 *a, int64_t n) { return impl::marks(a, n); }

// Only flag 1 selects rows; any other value, 2 as well as 0, selects columns. The put, set and
// gather families share impl::writevec and differ here only in the fill mode passed.
int32_t sprmat32_putvec(sprmat32 *a, int32_t flag, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, flag == 1, k, count, sub, val, impl::fill::put);
}
int32_t sprmat32_putrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, true, k, count, sub, val, impl::fill::put);
}
int32_t sprmat32_putcol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, false, k, count, sub, val, impl::fill::put);
}
// Takes the writes sprmat32_setvecquick declines: pending entries exist, the other orientation is
// stored, or count + ause reaches maxsize. With ause 90, maxsize 100 and count 10 the quick path
// declines even if vector k could be overwritten in place, because it tests the room first.
int32_t sprmat32_setvec(sprmat32 *a, int32_t flag, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, flag == 1, k, count, sub, val, impl::fill::set);
}
int32_t sprmat32_setrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, true, k, count, sub, val, impl::fill::set);
}
int32_t sprmat32_setcol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                        const double *val) {
  return impl::writevec(a, false, k, count, sub, val, impl::fill::set);
}
// The last argument is an array named dense instead of a packed val, and the fill mode gather
// tells impl::writevec so.
int32_t sprmat32_gathervec(sprmat32 *a, int32_t flag, int32_t k, int32_t count,
                           const int32_t *sub, const double *dense) {
  return impl::writevec(a, flag == 1, k, count, sub, dense, impl::fill::gather);
}
int32_t sprmat32_gatherrow(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                           const double *dense) {
  return impl::writevec(a, true, k, count, sub, dense, impl::fill::gather);
}
int32_t sprmat32_gathercol(sprmat32 *a, int32_t k, int32_t count, const int32_t *sub,
                           const double *dense) {
  return impl::writevec(a, false, k, count, sub, dense, impl::fill::gather);
}
// Lengths are 32-bit but starts are 64-bit, since one row's count fits an int32_t while offsets
// into the concatenated entries may not.
int32_t sprmat32_putrowlist(sprmat32 *a, int32_t count, const int32_t *rows,
                            const int32_t *lengths, const int64_t *starts, const int32_t *sub,
                            const double *val) {
  return impl::putrowlist(a, count, rows, lengths, starts, sub, val);
}
// Vector t is bounded by its own ptrb[t] and ptre[t], so the source vectors need not be adjacent
// or in order in sub and val.
int32_t sprmat32_putvecs(sprmat32 *a, int32_t flag, int32_t count, const int32_t *list, int32_t first,
                        const int64_t *ptrb, const int64_t *ptre, const int32_t *sub, const double *val,
                        double tol) {
  return impl::putvecs(a, flag == 1, count, list, first, ptrb, ptre, sub, val, tol);
}
int32_t sprmat32_clear(sprmat32 *a) { return impl::clearall(a); }
int32_t sprmat32_clearrows(sprmat32 *a, int32_t count, const int32_t *list) {
  return impl::clearlist(a, true, count, list);
}
int32_t sprmat32_clearcols(sprmat32 *a, int32_t count, const int32_t *list) {
  return impl::clearlist(a, false, count, list);
}

int32_t sprmat32_getvec(sprmat32 *a, int32_t flag, int32_t k, int32_t *len, int32_t *sub,
                        double *val) {
  return impl::getvec(a, flag == 1, k, len, sub, val);
}
int32_t sprmat32_getrow(sprmat32 *a, int32_t k, int32_t *len, int32_t *sub, double *val) {
  return impl::getvec(a, true, k, len, sub, val);
}
int32_t sprmat32_getcol(sprmat32 *a, int32_t k, int32_t *len, int32_t *sub, double *val) {
  return impl::getvec(a, false, k, len, sub, val);
}
// Asks for the length alone by passing null outputs. The template argument is spelled out because
// nullptr has no pointee type to deduce it from.
int32_t sprmat32_getrownumnz(sprmat32 *a, int32_t k, int32_t *len) {
  return impl::getvec<int32_t>(a, true, k, len, nullptr, nullptr);
}
int32_t sprmat32_getcolnumnz(sprmat32 *a, int32_t k, int32_t *len) {
  return impl::getvec<int32_t>(a, false, k, len, nullptr, nullptr);
}
int32_t sprmat32_addcounts(sprmat32 *a, int32_t flag, int32_t k, int32_t *counts) {
  return impl::addcounts(a, flag == 1, k, counts);
}
int32_t sprmat32_addrowcounts(sprmat32 *a, int32_t k, int32_t *counts) {
  return impl::addcounts(a, true, k, counts);
}
int32_t sprmat32_addcolcounts(sprmat32 *a, int32_t k, int32_t *counts) {
  return impl::addcounts(a, false, k, counts);
}
int32_t sprmat32_getnnz(sprmat32 *a, int64_t *nnz) { return impl::getnnz(a, nnz); }
int32_t sprmat32_getpiecenumnz(sprmat32 *a, int32_t firsti, int32_t lasti, int32_t firstj,
                               int32_t lastj, int64_t *nnz) {
  return impl::getpiecenumnz(a, firsti, lasti, firstj, lastj, nnz);
}

// Successive slices can share one output buffer through surplus: with maxnumnz 100 and *surplus
// 40, output starts at offset 60. The 64 in the name refers to the offsets and counts; the indices
// in sub stay 32-bit.
int32_t sprmat32_getcolslice64(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int32_t *sub,
                               double *val) {
  return impl::getslice<int64_t>(a, false, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
int32_t sprmat32_getrowslice64(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                               int64_t *surplus, int64_t *ptrb, int64_t *ptre, int32_t *sub,
                               double *val) {
  return impl::getslice<int64_t>(a, true, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
// The flag runs the other way from sprmat32_getvec and the writers: 0 means rows here, and any
// other value means columns. Passing 1 for rows, as those calls expect, would return columns.
int32_t sprmat32_getslice(sprmat32 *a, int32_t flag, int32_t first, int32_t last,
                          int32_t maxnumnz, int32_t *surplus, int32_t *ptrb, int32_t *ptre,
                          int32_t *sub, double *val) {
  return impl::getslice<int32_t>(a, flag == 0, first, last, maxnumnz, surplus, ptrb, ptre, sub,
                                 val);
}
// Counts and offsets are 32-bit, so a slice whose offsets may pass 2^31 - 1 needs
// sprmat32_getrowslice64.
int32_t sprmat32_getrowslice(sprmat32 *a, int32_t first, int32_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                             double *val) {
  return impl::getslice<int32_t>(a, true, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
int32_t sprmat32_getcolslice(sprmat32 *a, int32_t first, int32_t last, int32_t maxnumnz,
                             int32_t *surplus, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                             double *val) {
  return impl::getslice<int32_t>(a, false, first, last, maxnumnz, surplus, ptrb, ptre, sub, val);
}
int32_t sprmat32_gettriplets(sprmat32 *a, int64_t maxnumnz, int64_t *surplus, int32_t *subi,
                             int32_t *subj, double *val) {
  return impl::gettriplets(a, maxnumnz, surplus, subi, subj, val);
}
int32_t sprmat32_getrowslicetrip(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                                 int64_t *surplus, int32_t *subi, int32_t *subj, double *val) {
  return impl::slicetrip(a, true, first, last, maxnumnz, surplus, subi, subj, val);
}
int32_t sprmat32_getcolslicetrip(sprmat32 *a, int32_t first, int32_t last, int64_t maxnumnz,
                                 int64_t *surplus, int32_t *subi, int32_t *subj, double *val) {
  return impl::slicetrip(a, false, first, last, maxnumnz, surplus, subi, subj, val);
}
// The four arrays handed out here are the ones sprmat32_returncols takes back, so the caller has
// to keep their pointers until then.
int32_t sprmat32_lendcols(sprmat32 *a, int32_t ncolcap, int64_t nzextra, int64_t *capacity,
                          int64_t *spare, int64_t **ptrb, int64_t **ptre, int32_t **sub,
                          double **val) {
  return impl::lendcols(a, ncolcap, nzextra, capacity, spare, ptrb, ptre, sub, val);
}
// The second argument is unnamed and ignored; any value may be passed.
int32_t sprmat32_returncols(sprmat32 *a, int32_t, int64_t *ptrb, int64_t *ptre, int32_t *sub,
                            double *val) {
  return impl::returncols(a, ptrb, ptre, sub, val);
}

int32_t sprmat32_removevecs(sprmat32 *a, int32_t flag, int32_t count, const int32_t *list) {
  return impl::removevecs(a, flag == 1, count, list);
}
int32_t sprmat32_removerows(sprmat32 *a, int32_t count, const int32_t *list) {
  return impl::removevecs(a, true, count, list);
}
int32_t sprmat32_removecols(sprmat32 *a, int32_t count, const int32_t *list) {
  return impl::removevecs(a, false, count, list);
}
int32_t sprmat32_droplastrows(sprmat32 *a, int32_t n) { return impl::droplast(a, true, n); }
int32_t sprmat32_droplastcols(sprmat32 *a, int32_t n) { return impl::droplast(a, false, n); }
int32_t sprmat32_truncate(sprmat32 *a, double tol) { return impl::truncate(a, tol); }
// The work array is supplied by the caller and holds 64-bit elements, unlike the 32-bit perm.
int32_t sprmat32_permutecols(sprmat32 *a, const int32_t *perm, int64_t *work) {
  return impl::permutecols(a, perm, work);
}
int32_t sprmat32_maprows(sprmat32 *a, const int32_t *map) { return impl::maprows(a, map); }

int32_t sprmat32_printcol(sprmat32 *a, int32_t j) { return impl::printcol(a, j); }
// There is no row or column argument: since the kernels do not transpose, k counts in whichever
// orientation is stored. Call sprmat32_torows or sprmat32_tocolumns and commit pending entries
// beforehand. Note the order of the last two arguments, the array y before the scalar x.
int32_t sprmat32_axpyvec(sprmat32 *a, int32_t k, double *y, double x) {
  return impl::axpyvec(a, k, y, x);
}
// Returns the number itself, so unlike its neighbours it has no status code to report through; the
// same preparation as for sprmat32_axpyvec applies.
double sprmat32_dotvec(sprmat32 *a, int32_t k, const double *y) { return impl::dotvec(a, k, y); }
