// The constraint matrix A of a task: its row-and-column store, the entry
// check and truncation tolerance, the store's part in capacity changes,
// appends and removals, and the column-major copies lent to the optimizers.
// The exported put and get functions of A are declared in kovra.h.
//
// The store is made on first need (a positive constraint or variable
// capacity) and freed when both capacities are 0 or the problem is emptied.
// Its pool holds the nonzero capacity plus one spare slot per constraint.
#ifndef KOVRA_API_KOVRAA_H
#define KOVRA_API_KOVRAA_H

#include <cstdint>

#include <kovra.h>

struct kvrtaskt;
struct spmat;
struct sprmat32;

// Row / column capacity of the store for KVR_putmaxnumcon / KVR_putmaxnumvar.
// A positive capacity makes the store when there is none; 0 frees it when the
// other capacity is 0 too. Lowering a capacity never fails.
KVRrescode_enum kovraa_setmaxrows(kvrtaskt *task, int32_t n);
KVRrescode_enum kovraa_setmaxcols(kvrtaskt *task, int32_t n);
// n empty rows / columns at the end (within the capacities).
KVRrescode_enum kovraa_appendrows(kvrtaskt *task, int32_t n);
KVRrescode_enum kovraa_appendcols(kvrtaskt *task, int32_t n);
// Drop the last n rows / columns with their entries.
KVRrescode_enum kovraa_droprows(kvrtaskt *task, int32_t n);
KVRrescode_enum kovraa_dropcols(kvrtaskt *task, int32_t n);
// Renumbering through a removal order: row i becomes inverse[i]; column k
// becomes the former column order[k] (work: numvar entries). Once the store
// is committed in its column form (kovraa_commitcolform) neither can fail.
KVRrescode_enum kovraa_renumberrows(kvrtaskt *task, const int32_t *inverse);
KVRrescode_enum kovraa_renumbercols(kvrtaskt *task, const int32_t *order, int64_t *work);
// Applies queued single-entry writes; the second form also brings the store
// into its column form.
KVRrescode_enum kovraa_commit(kvrtaskt *task);
KVRrescode_enum kovraa_commitcolform(kvrtaskt *task);
void kovraa_free(kvrtaskt *task);

double kovraa_gettruncatetol(const kvrtaskt *task);
void kovraa_settruncatetol(kvrtaskt *task, double tol);

// The value check of every A setter: NaN or infinite (KVR_RES_ERR_INVALID_AIJ),
// huge (KVR_RES_ERR_HUGE_AIJ), large (the warning KVR_RES_WRN_LARGE_AIJ,
// whose report answers 0 unless the response handler stops).
KVRrescode_enum kovraa_checkvalue(kvrtaskt *task, int32_t i, int32_t j, double a);
// The same with the names and shown indices given, for items the task does
// not hold yet. Values of magnitude below kovraa_checkfloor pass either check.
KVRrescode_enum kovraa_checkvaluenamed(kvrtaskt *task, const char *conname, int32_t i,
                                       const char *varname, int32_t j, double a);
double kovraa_checkfloor(const kvrtaskt *task);
// Columns 0 .. n-1 replaced by entries ptrb[j] .. ptre[j]-1 above the
// truncation tolerance; the caller has checked them. All or nothing.
KVRrescode_enum kovraa_putcols(kvrtaskt *task, int32_t n, const int64_t *ptrb, const int64_t *ptre,
                               const int32_t *sub, const double *val);
// The same for columns first .. first + n - 1 (entry t of ptrb / ptre is
// column first + t).
KVRrescode_enum kovraa_putcolsfrom(kvrtaskt *task, int32_t first, int32_t n, const int64_t *ptrb,
                                   const int64_t *ptre, const int32_t *sub, const double *val);

// Bulk input: a store of its own (capacities maxrows x maxcols, numrows x
// numcols in use, the nonzero room of their entries plus one spare slot per
// row) holding columns 0 .. numcols-1 as entries ptrb[j] .. ptre[j]-1 of sub
// and val give them, without those at or below the truncation tolerance.
// Nothing is reported: null when the pointers or the rows break a rule of
// structure (a column ends before it begins, a row out of range or twice in
// a column, ...) or the store cannot be made, and the caller's checks find
// out which. *valuesfrom: the first column with a value the value checks
// must see (NaN, large, at or below the tolerance), numcols when none has.
sprmat32 *kovraa_buildcols(kvrtaskt *task, int32_t maxrows, int32_t maxcols, int32_t numrows,
                           int32_t numcols, const int32_t *ptrb, const int32_t *ptre,
                           const int32_t *sub, const double *val, int32_t *valuesfrom);
sprmat32 *kovraa_buildcols64(kvrtaskt *task, int32_t maxrows, int32_t maxcols, int32_t numrows,
                             int32_t numcols, const int64_t *ptrb, const int64_t *ptre,
                             const int32_t *sub, const double *val, int32_t *valuesfrom);
// Such a store in place of the task's, whose capacities and counts it must
// have; *store is cleared. The growth of the nonzero capacity is noted as
// KVR_putmaxnumanz notes it.
void kovraa_installstore(kvrtaskt *task, sprmat32 **store);
void kovraa_dropstore(sprmat32 **store);

// Whether rows and columns of up to 16 entries written one per call are
// checked in one AVX-512 pass (on by default where the processor has it);
// answers whether it has it. Off, they take the SSE2 sweep, as longer ones do.
bool kovraa_usewidesweep(bool on);

// A column-major copy of A with nzcap spare slots and ncolcap >= numvar
// column pointers; *numnz is the room (stored nonzeros + nzcap), *surplus
// the room left (nzcap). Without a store all outputs are cleared and 0 is
// answered. The copy is the caller's until kovraa_returncols.
KVRrescode_enum kovraa_lendcols(kvrtaskt *task, int32_t ncolcap, int64_t nzcap, int64_t *numnz,
                                int64_t *surplus, int64_t **ptrb, int64_t **ptre, int32_t **sub,
                                double **val);
KVRrescode_enum kovraa_returncols(const char *file, int32_t line, kvrtaskt *task, int32_t flag,
                                  int64_t *ptrb, int64_t *ptre, int32_t *sub, double *val);
// Fills a column-major view (numvar vectors of length numcon, room for
// ncolcap) over such a copy; with normalise the rows of every column are in
// increasing order. kovraa_putspmat gives the copy back and clears the view.
KVRrescode_enum kovraa_getspmat(kvrtaskt *task, int32_t normalise, int32_t ncolcap, spmat *view);
KVRrescode_enum kovraa_putspmat(kvrtaskt *task, spmat *view);
// A read-only column-major view (numvar vectors of length numcon) of the
// task's own store, without a copy, for a reader that never writes it; with
// normalise as kovraa_getspmat. It holds until the task's A changes and has
// nothing to give back. A task without a store is answered with
// KVR_RES_ERR_INTERNAL: take kovraa_getspmat then.
KVRrescode_enum kovraa_viewspmat(kvrtaskt *task, int32_t normalise, spmat *view);

#endif  // KOVRA_API_KOVRAA_H
