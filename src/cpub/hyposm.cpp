// Weighted term store. Each entry's terms live in a record of the paged byte
// store: nterms (int64), the ids (int64 each), the weights (double each).
#include "cpub/hyposm.h"

#include <algorithm>

#include "cpub/bsto.h"
#include "cpub/sysenv.h"
#include "misc/sort.h"

static const char *const kSrc = "src/cpub/hyposm";

static const int64_t kPageSize = 128000;

// Null means either that n was 0 or less or that memory is short, so callers have to tell the two
// apart by n.
template <typename T>
static T *callocn(hyposm *h, int32_t line, int64_t n) {
  if (n <= 0) return nullptr;
  return static_cast<T *>(sysenv_calloc(h->sys, kSrc, line, static_cast<size_t>(n), sizeof(T)));
}
template <typename T>
static void release(hyposm *h, int32_t line, T *&p) {
  sysenv_free(h->sys, kSrc, line, p);
  p = nullptr;
}

// Rows need no array, so maxnumrow is only a limit. Columns get an array of dimensions, entries
// get three parallel arrays, and the terms go into the paged store.
hyposm *hyposm_create(sysenv *sys, sossm *matstore, int32_t maxnumrow, int32_t maxnumcol,
                      int64_t maxnumnz) {
  if (maxnumnz < 0) return nullptr;
  hyposm *h = static_cast<hyposm *>(sysenv_calloc(sys, kSrc, __LINE__, 1, sizeof(hyposm)));
  if (!h) return nullptr;
  h->sys = sys;
  h->matstore = matstore;
  h->maxnumrow = maxnumrow;
  h->maxnumcol = maxnumcol;
  h->maxnumnz = maxnumnz;
  h->coldim = callocn<int32_t>(h, __LINE__, maxnumcol);
  // Without columns a null coldim is correct; it counts as a failure only when maxnumcol is above
  // 0.
  bool ok = maxnumcol <= 0 || h->coldim;
  if (maxnumnz > 0) {
    h->row = callocn<int32_t>(h, __LINE__, maxnumnz);
    h->col = callocn<int32_t>(h, __LINE__, maxnumnz);
    h->offset = callocn<int64_t>(h, __LINE__, maxnumnz);
    ok = ok && h->row && h->col && h->offset;
  }
  h->pages = bsto_create(sys, kPageSize);
  // hyposm_free sets h to null through its address, so the return below gives null after a
  // failure.
  if (!ok || !h->pages) hyposm_free(&h);
  return h;
}

// Releases what hyposm_create allocated; matstore was only handed in and is left alone.
void hyposm_free(hyposm **ph) {
  if (!ph || !*ph) return;
  hyposm *h = *ph;
  release(h, __LINE__, h->coldim);
  release(h, __LINE__, h->row);
  release(h, __LINE__, h->col);
  release(h, __LINE__, h->offset);
  bsto_destroy(&h->pages);
  sysenv_free(h->sys, kSrc, __LINE__, h);
  *ph = nullptr;
}

void hyposm_appendrows(hyposm *h, int32_t n) {
  // The sum is formed in 64 bits, so the check cannot overflow when numrow and n are both large.
  sysenv_assert(h->sys, kSrc, __LINE__, static_cast<int64_t>(h->numrow) + n <= h->maxnumrow);
  h->numrow += n;
}

void hyposm_appendcols(hyposm *h, int32_t n, const int32_t *dims) {
  if (n <= 0) return;
  if (static_cast<int64_t>(h->numcol) + n > h->maxnumcol)
    sysenv_fatal(h->sys, kSrc, __LINE__, "numcol: %d numn: %d maxnumcol: %d\n", h->numcol, n,
                 h->maxnumcol);
  for (int32_t k = 0; k < n; ++k) {
    sysenv_assert(h->sys, kSrc, __LINE__, dims[k] >= 0);
    h->coldim[h->numcol++] = dims[k];
  }
}

void hyposm_setmaxnumrow(hyposm *h, int32_t m) {
  sysenv_assert(h->sys, kSrc, __LINE__, h->numrow <= m);
  h->maxnumrow = m;
}

void hyposm_setmaxnumrow64(hyposm *h, int64_t m) {
  hyposm_setmaxnumrow(h, sysenv_i64toi32(kSrc, __LINE__, h->sys, m));
}

// Takes over newdims, which is later freed through sysenv, so it must come from that allocator and
// have room for m values. The current dimensions are copied into it before the old array goes.
void hyposm_setmaxnumcol(hyposm *h, int32_t m, int32_t *newdims) {
  sysenv_assert(h->sys, kSrc, __LINE__, h->numcol <= m);
  std::copy_n(h->coldim, h->numcol, newdims);
  release(h, __LINE__, h->coldim);
  h->coldim = newdims;
  h->maxnumcol = m;
}

int32_t hyposm_setmaxnumnz(hyposm *h, int64_t m) {
  if (m == h->maxnumnz) return HYPOSM_OK;
  // With 40 entries and a limit of 100, an m of 60 is accepted but the limit stays 100, while an m
  // of 30 trips this assertion.
  sysenv_assert(h->sys, kSrc, __LINE__, m >= h->numnz);
  if (m < h->maxnumnz) return HYPOSM_OK;  // never shrinks
  int32_t *row = callocn<int32_t>(h, __LINE__, m);
  int32_t *col = callocn<int32_t>(h, __LINE__, m);
  int64_t *offset = callocn<int64_t>(h, __LINE__, m);
  if (m > 0 && (!row || !col || !offset)) {
    sysenv_printf(h->sys, "hyposm(%d): r=%d\n", __LINE__, 1);
    release(h, __LINE__, row);
    release(h, __LINE__, col);
    release(h, __LINE__, offset);
    return HYPOSM_NOMEMORY;
  }
  // The old arrays are touched only after all three new ones exist, so a shortage of memory leaves
  // the store as it was.
  std::copy_n(h->row, h->numnz, row);
  std::copy_n(h->col, h->numnz, col);
  std::copy_n(h->offset, h->numnz, offset);
  release(h, __LINE__, h->row);
  release(h, __LINE__, h->col);
  release(h, __LINE__, h->offset);
  h->row = row;
  h->col = col;
  h->offset = offset;
  h->maxnumnz = m;
  return HYPOSM_OK;
}

int32_t hyposm_getnumrow(const hyposm *h) { return h->numrow; }
int32_t hyposm_getnumcol(const hyposm *h) { return h->numcol; }
int64_t hyposm_getnumrow64(const hyposm *h) { return h->numrow; }
int64_t hyposm_getnumcol64(const hyposm *h) { return h->numcol; }
int32_t hyposm_getcolnnz(const hyposm *h, int32_t j) { return h->coldim[j]; }
int64_t hyposm_getnumnz(const hyposm *h) { return h->numnz; }

static int64_t readnterms(const hyposm *h, int64_t k) {
  int64_t n = 0;
  bsto_read(h->pages, static_cast<uint64_t>(h->offset[k]), 8, &n);
  return n;
}

// Reads the stored count of every entry, and gives 0 when there are none. hyposm_clone sizes its
// buffers by the result.
int64_t hyposm_getmaxterms(const hyposm *h) {
  int64_t m = 0;
  for (int64_t k = 0; k < h->numnz; ++k) m = std::max(m, readnterms(h, k));
  return m;
}

// Registers entry numnz and writes its record; the bytes are reserved already.
static void appendrecord(hyposm *h, int32_t row, int32_t col, int64_t nterms, const int64_t *ids,
                         const double *weights) {
  sysenv_assert(h->sys, kSrc, __LINE__, h->numnz < h->maxnumnz);
  const int64_t k = h->numnz++;
  h->row[k] = row;
  h->col[k] = col;
  // Must be taken before the appends below, as the store's size is then the place where this
  // record begins. A record of 3 terms takes 8 + 24 + 24 = 56 bytes, so one that starts at 0 is
  // followed by one at 56.
  h->offset[k] = static_cast<int64_t>(bsto_size(h->pages));
  const uint64_t n = static_cast<uint64_t>(nterms);
  bsto_append(h->pages, 8, &nterms);
  bsto_append(h->pages, 8 * n, ids);
  bsto_append(h->pages, 8 * n, weights);
}

// The result is above any cap from 0 on, which putentry relies on to gain a free slot: 0 and 64
// give 128, 65 gives 130.
static int64_t growncap(int64_t cap) { return cap < 65 ? 128 : 2 * cap; }

static int32_t putentry(hyposm *h, int32_t row, int32_t col, int64_t nterms, const int64_t *ids,
                        const double *weights) {
  if (row < 0 || row >= h->numrow) return HYPOSM_BADROW;
  if (col < 0 || col >= h->numcol) return HYPOSM_BADCOL;
  if (h->numnz == h->maxnumnz) {
    const int32_t r = hyposm_setmaxnumnz(h, growncap(h->numnz));
    if (r) return r;
  }
  // Reserves the whole record, 16 bytes per term and 8 for the count, because appendrecord does
  // not test its three appends.
  if (!bsto_reserve(h->pages, 16 * static_cast<uint64_t>(nterms) + 8)) return HYPOSM_NOMEMORY;
  appendrecord(h, row, col, nterms, ids, weights);
  return HYPOSM_OK;
}

// An earlier entry at the same position is not looked for or replaced; both stay.
// hyposm_sortedindex later picks the last one put, hyposm_colindex the first.
int32_t hyposm_putentry(hyposm *h, int32_t row, int32_t col, int64_t nterms, const int64_t *ids,
                        const double *weights) {
  const int32_t r = putentry(h, row, col, nterms, ids, weights);
  if (r) sysenv_printf(h->sys, "hyposm(%d): r=%d\n", __LINE__, r);
  return r;
}

int32_t hyposm_putentry64(hyposm *h, int64_t row, int64_t col, int64_t nterms, const int64_t *ids,
                          const double *weights) {
  // Positions beyond the 32-bit range are out of range, not truncated.
  const int32_t r32 = sysenv_fitsi32(h->sys, row) ? static_cast<int32_t>(row) : -1;
  // The -1 fails the range test in putentry and comes back as HYPOSM_BADCOL, or as HYPOSM_BADROW
  // for a row, which is tested first.
  const int32_t c32 = sysenv_fitsi32(h->sys, col) ? static_cast<int32_t>(col) : -1;
  return hyposm_putentry(h, r32, c32, nterms, ids, weights);
}

// Replaces the contents of the listed rows. The new entries of rows[i] stand in cols and nterms
// from ptrb[i] up to, but not including, ptre[i].
int32_t hyposm_putrowlist(hyposm *h, int32_t n, const int32_t *rows, const int64_t *ptrb,
                          const int64_t *ptre, const int32_t *cols, const int64_t *nterms,
                          const int64_t *ids, const double *weights) {
  // Validate and reserve everything first: a failed call changes nothing.
  int64_t a = 0, b = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (rows[i] < 0 || rows[i] >= h->numrow) return HYPOSM_BADROW;
    for (int64_t k = ptrb[i]; k < ptre[i]; ++k) {
      if (cols[k] < 0 || cols[k] >= h->numcol) return HYPOSM_BADCOL;
      b += nterms[k];
    }
    a += ptre[i] - ptrb[i];
  }
  // Asks for room for old and new entries together although the rows are cleared below: clearing
  // first would lose their entries if the growth failed. With 10 of 10 slots used and 200 new
  // entries, the limit becomes the larger of 210 and 128.
  if (h->maxnumnz < h->numnz + a) {
    const int32_t r = hyposm_setmaxnumnz(h, std::max(h->numnz + a, growncap(h->maxnumnz)));
    if (r) return r;
  }
  if (!bsto_reserve(h->pages, 8 * static_cast<uint64_t>(a) + 16 * static_cast<uint64_t>(b)))
    return HYPOSM_NOMEMORY;
  // From here on nothing is left that could run short of memory. Clearing all rows before the
  // first append also means that a row listed twice keeps the entries of both its ranges.
  hyposm_clearrows(h, n, rows);
  // Counts terms in the order the entries are visited, not by k, so ids and weights hold only the
  // terms of visited entries, back to back. After entries of 2 and 3 terms, the third starts at 5.
  int64_t t = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int64_t k = ptrb[i]; k < ptre[i]; ++k) {
      appendrecord(h, rows[i], cols[k], nterms[k], ids + t, weights + t);
      t += nterms[k];
    }
  return HYPOSM_OK;
}

// Stable compaction of the entry arrays, keeping the entries keep(k) accepts.
template <typename Keep>
static void compactentries(hyposm *h, Keep keep) {
  // m never passes k, so copying in place overwrites only entries already examined. If entry 1 of
  // 4 is dropped, 2 and 3 move to 1 and 2. The dropped entry's record stays in the paged store;
  // only the arrays forget it.
  int64_t m = 0;
  for (int64_t k = 0; k < h->numnz; ++k) {
    if (!keep(k)) continue;
    h->row[m] = h->row[k];
    h->col[m] = h->col[k];
    h->offset[m] = h->offset[k];
    ++m;
  }
  h->numnz = m;
}

int32_t hyposm_clearrows(hyposm *h, int32_t n, const int32_t *rows) {
  if (n < 1) return HYPOSM_OK;
  bool consecutive = true;
  // A run such as 4, 5, 6 needs just a test against its two ends for each entry, while a list such
  // as 4, 6, 5 is searched for each entry. Both ways remove the same entries, and a single row
  // counts as a run.
  for (int32_t k = 1; k < n && consecutive; ++k) consecutive = rows[k] == rows[k - 1] + 1;
  if (consecutive) {
    const int32_t lo = rows[0], hi = rows[n - 1];
    compactentries(h, [&](int64_t k) { return h->row[k] < lo || h->row[k] > hi; });
  } else {
    compactentries(h, [&](int64_t k) { return std::find(rows, rows + n, h->row[k]) == rows + n; });
  }
  return HYPOSM_OK;
}

void hyposm_removelastrows(hyposm *h, int32_t n) {
  sysenv_assert(h->sys, kSrc, __LINE__, 0 <= n && n <= h->numrow);
  // With 10 rows and n = 3, the entries of rows 7 to 9 go and numrow becomes 7; maxnumrow stays.
  const int32_t keep = h->numrow - n;
  compactentries(h, [&](int64_t k) { return h->row[k] < keep; });
  h->numrow = keep;
}

void hyposm_removelastcols(hyposm *h, int32_t n) {
  sysenv_assert(h->sys, kSrc, __LINE__, 0 <= n && n <= h->numcol);
  const int32_t keep = h->numcol - n;
  compactentries(h, [&](int64_t k) { return h->col[k] < keep; });
  // The dimensions past the new numcol stay in coldim until hyposm_appendcols overwrites them.
  h->numcol = keep;
}

// The map needs a valid new row for each row in use, as the result is not tested here. If two rows
// map to one, their entries at equal columns become duplicates.
void hyposm_remaprows(hyposm *h, const int32_t *map) {
  for (int64_t k = 0; k < h->numnz; ++k) h->row[k] = map[h->row[k]];
}

// Changes the columns of the entries only; coldim keeps its order.
void hyposm_remapcols(hyposm *h, const int32_t *map) {
  for (int64_t k = 0; k < h->numnz; ++k) h->col[k] = map[h->col[k]];
}

// Each output may be null. ids and weights need room for all terms of the entry, which
// hyposm_getentryhead tells beforehand.
void hyposm_getentry(hyposm *h, int64_t k, int32_t *row, int32_t *col, int64_t *nterms,
                     int64_t *ids, double *weights) {
  sysenv_assert(h->sys, kSrc, __LINE__, k >= 0);
  if (k >= h->numnz)
    sysenv_fatal(h->sys, kSrc, __LINE__, "idx error: %ld numnz: %ld\n", (long)k, (long)h->numnz);
  if (row) *row = h->row[k];
  if (col) *col = h->col[k];
  const uint64_t at = static_cast<uint64_t>(h->offset[k]);
  const int64_t n = readnterms(h, k);
  if (nterms) *nterms = n;
  const uint64_t u = static_cast<uint64_t>(n);
  if (ids && u) bsto_read(h->pages, at + 8, 8 * u, ids);
  // The weights follow the count and the ids: with 3 terms they start 8 + 24 = 32 bytes into the
  // record.
  if (weights && u) bsto_read(h->pages, at + 8 + 8 * u, 8 * u, weights);
}

void hyposm_getentryhead(hyposm *h, int64_t k, int32_t *row, int32_t *col, int64_t *nterms) {
  sysenv_assert(h->sys, kSrc, __LINE__, 0 <= k && k < h->numnz);
  if (row) *row = h->row[k];
  if (col) *col = h->col[k];
  if (nterms) *nterms = readnterms(h, k);
}

void hyposm_getentrypos(hyposm *h, int64_t k, int32_t *row, int32_t *col) {
  sysenv_assert(h->sys, kSrc, __LINE__, 0 <= k && k < h->numnz);
  *row = h->row[k];
  *col = h->col[k];
}

// Gives the distinct positions ordered by column and then row, each with the id of its entry. The
// three arrays need room for numnz values even if fewer remain.
void hyposm_sortedindex(hyposm *h, int64_t *count, int32_t *rows, int32_t *cols, int64_t *ids,
                        int64_t workpos, int64_t worksize, int32_t *work) {
  // The demand of the triplet sort below.
  const int64_t demand = 2 * static_cast<int64_t>(std::max(h->numrow, h->numcol)) + 5 * h->numnz;
  // With 100 rows, 20 columns and 50 entries the sort needs 200 + 250 = 450 integers of work space
  // from workpos on.
  sysenv_checkspace(h->sys, kSrc, __LINE__, static_cast<uint64_t>(demand),
                    static_cast<uint64_t>(std::max<int64_t>(worksize - workpos, 0)));
  const int64_t n = h->numnz;
  std::copy_n(h->row, n, rows);
  std::copy_n(h->col, n, cols);
  for (int64_t k = 0; k < n; ++k) ids[k] = k;
  // Column is the primary key: it goes in as the triplet sort's row.
  sort_triplets(h->sys, h->numcol, h->numrow, n, cols, rows, ids, workpos, worksize, work);
  // After the sort equal positions are neighbours, and the highest id among them wins, so the last
  // entry put counts however the sort orders ties. Ids 2 and 5 at one position leave one line with
  // 5. Writing at m never overtakes reading at k.
  int64_t m = 0;
  for (int64_t k = 0; k < n;) {
    int64_t latest = ids[k], e = k + 1;
    for (; e < n && cols[e] == cols[k] && rows[e] == rows[k]; ++e) latest = std::max(latest, ids[e]);
    rows[m] = rows[k];
    cols[m] = cols[k];
    ids[m] = latest;
    ++m;
    k = e;
  }
  *count = m;
}

// Lists the entry ids by column: those of column j stand in list from colptr[j] up to, but not
// including, colptr[j + 1]. Of several entries at one position the lowest id stays, unlike in
// hyposm_sortedindex. Both arrays are left to the caller.
int32_t hyposm_colindex(hyposm *h, int64_t **colptr, int64_t **list) {
  const int64_t ncol = h->numcol, nnz = h->numnz;
  *colptr = callocn<int64_t>(h, __LINE__, ncol + 1);
  *list = callocn<int64_t>(h, __LINE__, nnz);
  int64_t *head = callocn<int64_t>(h, __LINE__, ncol);
  int64_t *link = callocn<int64_t>(h, __LINE__, nnz);
  // One bit per row, 32 to a word, with a word added for the remainder: 40 rows take 2 words, and
  // row 39 is bit 7 of word 1.
  const int64_t nwords = h->numrow > 0 ? h->numrow / 32 + 1 : 0;
  uint32_t *seen = callocn<uint32_t>(h, __LINE__, nwords);
  if (!*colptr || (nnz > 0 && (!*list || !link)) || (ncol > 0 && !head) || (nwords > 0 && !seen)) {
    release(h, __LINE__, head);
    release(h, __LINE__, link);
    release(h, __LINE__, seen);
    return HYPOSM_NOMEMORY;
  }
  // One list per column in increasing entry id; nnz marks the end.
  std::fill_n(head, ncol, nnz);
  // Each entry is put at the front of its column's list, so going from last to first leaves the
  // ids increasing. For entries 1 and 4 of a column, 4 goes in first, then 1 with a link to 4.
  for (int64_t k = nnz - 1; k >= 0; --k) {
    link[k] = head[h->col[k]];
    head[h->col[k]] = k;
  }
  int64_t out = 0;
  for (int64_t j = 0; j < ncol; ++j) {
    (*colptr)[j] = out;
    const int64_t first = out;
    for (int64_t k = head[j]; k != nnz; k = link[k]) {
      const int32_t r = h->row[k];
      if (seen[r >> 5] & (1u << (r & 31))) continue;
      seen[r >> 5] |= 1u << (r & 31);
      (*list)[out++] = k;
    }
    // Clears only the bits this column set, found through its listed entries, so the cost follows
    // the number of entries and not rows times columns.
    for (int64_t t = first; t < out; ++t) {
      const int32_t r = h->row[(*list)[t]];
      seen[r >> 5] &= ~(1u << (r & 31));
    }
  }
  (*colptr)[ncol] = out;
  sysenv_assert(h->sys, kSrc, __LINE__, out <= nnz);
  release(h, __LINE__, head);
  release(h, __LINE__, link);
  release(h, __LINE__, seen);
  return HYPOSM_OK;
}

// Copies entry by entry in the old order, so ids stay the same. Records whose entries were removed
// from src are not carried over, which leaves the copy's paged store without them.
hyposm *hyposm_clone(sysenv *sys, sossm *matstore, hyposm *src) {
  hyposm *h = hyposm_create(sys, matstore, src->maxnumrow, src->maxnumcol, src->maxnumnz);
  if (!h) return nullptr;
  hyposm_appendrows(h, src->numrow);
  for (int32_t j = 0; j < src->numcol; ++j) hyposm_appendcols(h, 1, src->coldim + j);
  const int64_t maxterms = hyposm_getmaxterms(src);
  int64_t *ids = callocn<int64_t>(h, __LINE__, maxterms);
  double *weights = callocn<double>(h, __LINE__, maxterms);
  bool ok = maxterms == 0 || (ids && weights);
  for (int64_t k = 0; ok && k < src->numnz; ++k) {
    int32_t row = 0, col = 0;
    int64_t nterms = 0;
    hyposm_getentry(src, k, &row, &col, &nterms, ids, weights);
    ok = hyposm_putentry(h, row, col, nterms, ids, weights) == HYPOSM_OK;
  }
  // The buffers are released through h, so this has to come before h itself may be freed below.
  release(h, __LINE__, ids);
  release(h, __LINE__, weights);
  if (!ok) {
    hyposm_free(&h);
    return nullptr;
  }
  sysenv_assert(sys, kSrc, __LINE__, h->numnz == src->numnz);
  return h;
}

void hyposm_print(hyposm *h, const char *name) {
  sysenv_printf(h->sys, "%s: %p numrow: %d numcol: %d\n", name, static_cast<void *>(h), h->numrow,
                h->numcol);
}
