/*
 * Turns the patterns of the plain columns, groups, two-sided terms and semidefinite rows into a
 * row order, dense flags, an analysed sparse Cholesky and a planned product. ipfacnextgen2_setup
 * builds the indexes and term patterns, and ipfacnextgen2_symbolic then detects dense columns,
 * forms the graph, orders it, analyses the factor and lays out the scaled columns. The lists in
 * f->grp, f->tu and f->tv are shared state that ipfacsetup_buildlists rewrites in place for one
 * set of dense flags, so code reading them depends on the latest call. Results are 0, 1 for lack
 * of space, or a status from a callback or the factor.
 */
#include "homo/ipfacsetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/intmath.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/syszstd.h"
#include "homo/ipfac.h"
#include "homo/ipfacbarsetup.h"
#include "homo/ipfacnextgen2.h"
#include "math/spaat.h"
#include "math/spchol.h"
#include "ivec/i32vec.h"
#include "math/kosm.h"
#include "math/spm32.h"
#include "misc/dupsub.h"
#include "misc/sort.h"
#include "order/graph.h"
#include "order/graphpar.h"
#include "order/symord.h"
#include "order/symordcore.h"

namespace {

const char *const kSrc = "src/homo/ipfacsetup";

// Timer slots of the set-up.
enum {
  kTimerDenseDet = 87,
  kTimerDenseDC = 88,
  kTimerDenseCG = 89,
  kTimerDenseGP = 90,
  kTimerMlOrder = 92,
  kTimerMlOnly = 93,
  kTimerMlEval = 94,
  kTimerSymbSchur = 101,
  kTimerPreorder = 102,
  kTimerColMajor = 103,
  kTimerPreTranspose = 104,
  kTimerSymbNzs = 105,
  kTimerSymbSparsity = 106,
  kTimerTranspose = 107,
};

// Work arrays of one call, released together when it returns.
class scratch {
 public:
  explicit scratch(sysenv *s) : sys_(s) {}
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  // Runs on every return path, so functions can leave early after a failed allocation. Arrays that
  // must outlive the call, such as those of an ipfac_ordgraph, are therefore taken from sysenv
  // directly and not from here.
  ~scratch() {
    for (int32_t i = 0; i < n_; ++i) sysenv_free(sys_, kSrc, __LINE__, blocks_[i]);
  }
  template <typename T>
  T *get(int64_t n, bool zero = false) {
    // A size of zero is raised to one element, so null means failure. The failure is also
    // remembered in failed, which lets a caller take a whole series of arrays and test once at the
    // end, provided it touches none of them before that test.
    const auto count = static_cast<size_t>(std::max<int64_t>(n, 1));
    void *p = zero ? sysenv_calloc(sys_, kSrc, __LINE__, count, sizeof(T))
                   : sysenv_alloc(sys_, kSrc, __LINE__, count, sizeof(T));
    sysenv_assert(sys_, kSrc, __LINE__, n_ < kMax);
    if (!p)
      failed = true;
    else
      blocks_[n_++] = p;
    return static_cast<T *>(p);
  }
  // Releases one block early.
  template <typename T>
  void drop(T *&p) {
    for (int32_t i = 0; i < n_; ++i)
      if (blocks_[i] == p) {
        sysenv_free(sys_, kSrc, __LINE__, p);
        // The last block fills the gap. This changes the order of the table, which nothing depends
        // on, and keeps the destructor from freeing p a second time.
        blocks_[i] = blocks_[--n_];
        break;
      }
    p = nullptr;
  }
  bool failed = false;

 private:
  static constexpr int32_t kMax = 48;
  sysenv *sys_;
  void *blocks_[kMax] = {};
  int32_t n_ = 0;
};

// Timer guard: counts the call, and adds the time when timing is on.
class phase {
 public:
  // The constructor starts the timer and the destructor stops it, so the time covers the enclosing
  // scope whichever return is taken. Scopes may nest, and an inner phase is then also part of the
  // outer one's time.
  phase(ipfac *f, int32_t k) : f_(f), k_(k) { ipfac_timerstart(f, &start_); }
  ~phase() { ipfac_timerstop(f_, k_, &start_); }

 private:
  ipfac *f_;
  int32_t k_;
  double start_ = 0.0;
};

int32_t collen(const spmat *a, int32_t j) { return static_cast<int32_t>(a->ptre[j] - a->ptrb[j]); }

// A null array has opposite meanings in the two helpers: without active every column takes part,
// while without flags nothing is flagged. Callers use this to ask for the full pattern by passing
// null flags.
bool isactive(const int32_t *active, int32_t j) { return !active || active[j] != 0; }
bool isset(const int32_t *flags, int32_t j) { return flags && flags[j] != 0; }

int32_t ncolsof(const spm32 *s) { return s ? s->ncol : 0; }

}  // namespace

void ipfac_ordgraph_clear(sysenv *sys, ipfac_ordgraph *g) {
  sysenv_assert(sys, kSrc, __LINE__, g != nullptr);
  sysenv_free(sys, kSrc, __LINE__, g->degree);
  sysenv_free(sys, kSrc, __LINE__, g->start);
  sysenv_free(sys, kSrc, __LINE__, g->adj);
  sysenv_free(sys, kSrc, __LINE__, g->cstart);
  sysenv_free(sys, kSrc, __LINE__, g->cdegree);
  sysenv_free(sys, kSrc, __LINE__, g->cadj);
  sysenv_free(sys, kSrc, __LINE__, g->cweight);
  sysenv_free(sys, kSrc, __LINE__, g->chead);
  sysenv_free(sys, kSrc, __LINE__, g->cnext);
  // Clearing the pointers keeps a later clear of the same graph from freeing them again. The
  // counts, such as numrows and numedges, keep their old values, so they say nothing about whether
  // arrays are present.
  g->degree = g->adj = g->cdegree = g->cadj = g->cweight = g->chead = g->cnext = nullptr;
  g->start = g->cstart = nullptr;
}

// Turns the block lists of the semidefinite rows around: for each constraint, the semidefinite
// rows having a block there. It counts, forms starts, then fills. With row 0 holding constraints 1
// and 2, and row 1 holding constraint 1, and m = 3, colcount is 0, 2, 1, colstart 0, 0, 2, and
// barrow 0, 1, 0. The caller releases the result with ipfacsetup_freebarindex; on failure it has
// been released already.
int32_t ipfacsetup_barindex(sysenv *sys, int32_t m, const kosm *barrows, ipfac_barindex *out) {
  *out = ipfac_barindex{};
  const int64_t nb = barrows ? kosm_getnumblocks(barrows) : 0;
  out->colstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, std::max(m, 1));
  out->colcount = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(m, 1));
  out->barrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(nb, 1)));
  if (!out->colstart || !out->colcount || !out->barrow) {
    ipfacsetup_freebarindex(sys, out);
    return 1;
  }
  if (nb == 0) return 0;
  const int32_t nr = kosm_getnumrow(barrows);
  const int32_t *rc = kosm_getrowcounts(barrows);
  const int64_t *rs = kosm_getrowstarts(barrows);
  const int32_t *bc = kosm_getblockcols(barrows);
  for (int32_t j = 0; j < nr; ++j)
    for (int32_t k = 0; k < rc[j]; ++k) {
      const int32_t c = bc[rs[j] + k];
      sysenv_assert(sys, kSrc, __LINE__, c >= 0 && c < m);
      ++out->colcount[c];
    }
  int64_t s = 0;
  for (int32_t i = 0; i < m; ++i) {
    out->colstart[i] = s;
    s += out->colcount[i];
    // The count goes back to zero because the next loop uses it as the fill cursor and so restores
    // it. As j ascends there, the semidefinite rows of one constraint come out ascending.
    out->colcount[i] = 0;
  }
  for (int32_t j = 0; j < nr; ++j)
    for (int32_t k = 0; k < rc[j]; ++k) {
      const int32_t c = bc[rs[j] + k];
      out->barrow[out->colstart[c] + out->colcount[c]++] = j;
    }
  return 0;
}

void ipfacsetup_freebarindex(sysenv *sys, ipfac_barindex *idx) {
  sysenv_free(sys, kSrc, __LINE__, idx->colstart);
  sysenv_free(sys, kSrc, __LINE__, idx->colcount);
  sysenv_free(sys, kSrc, __LINE__, idx->barrow);
  *idx = ipfac_barindex{};
}

// ---------------------------------------------------------------------------
// Term patterns and the list builder.

void ipfacsetup_colunion(sysenv *sys, const spmat *a, int32_t c, const int32_t *cols,
                         int32_t *size, int32_t *out, int32_t m, int32_t *mark) {
  sysenv_assert(sys, kSrc, __LINE__, m == a->vlen);
  int32_t n = 0;
  if (a->sub) {
    for (int32_t k = 0; k < c; ++k) {
      const int32_t j = cols[k];
      for (int64_t e = a->ptrb[j]; e < a->ptre[j]; ++e) {
        const int32_t r = a->sub[e];
        // mark must be all zero on entry. A row is taken at its first sighting, so columns {0, 2}
        // and {2, 3} give 0, 2, 3, in order of discovery and not sorted. out needs room for up to
        // m rows.
        if (!mark[r]) {
          mark[r] = 1;
          out[n++] = r;
        }
      }
    }
    // Resets just the rows that were found, so the cost follows the size of the union and not m,
    // and the next call again finds mark zero.
    for (int32_t k = 0; k < n; ++k) mark[out[k]] = 0;
  }
  *size = n;
}

// Per-row lists (rowcnt, rowstart, rowidx) of the k source lists.
static void transposepattern(int32_t k, int32_t m, const int32_t *cnt, const int64_t *start,
                             const int32_t *rows, int32_t *rowcnt, int64_t *rowstart,
                             int32_t *rowidx) {
  // A counting transposition: count per row, turn counts into starts while zeroing them, then fill
  // using the counts as cursors. The sources in each row's list ascend because j does. rowidx must
  // hold the sum of cnt.
  std::fill(rowcnt, rowcnt + m, 0);
  for (int32_t j = 0; j < k; ++j)
    for (int32_t q = 0; q < cnt[j]; ++q) ++rowcnt[rows[start[j] + q]];
  int64_t s = 0;
  for (int32_t i = 0; i < m; ++i) {
    rowstart[i] = s;
    s += rowcnt[i];
    rowcnt[i] = 0;
  }
  for (int32_t j = 0; j < k; ++j)
    for (int32_t q = 0; q < cnt[j]; ++q) {
      const int32_t r = rows[start[j] + q];
      rowidx[rowstart[r] + rowcnt[r]++] = j;
    }
}

// Builds the pattern of A times each column of src in two passes, the first for the sizes and the
// second for the rows, since the total is not known beforehand. The arrays belong to out; when a
// later allocation fails, those already made stay there for its owner to release.
int32_t ipfacsetup_termpattern(sysenv *sys, int32_t m, int32_t k, const spm32 *src,
                               const spmat *colstore, ipfac_termpattern *out) {
  *out = ipfac_termpattern{};
  if (k < 1) return 0;
  scratch w(sys);
  int32_t *mark = w.get<int32_t>(m, true);
  int32_t *list = w.get<int32_t>(m);
  out->cnt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(k));
  if (w.failed || !out->cnt) return 1;
  int64_t nnz = 0;
  for (int32_t j = 0; j < k; ++j) {
    ipfacsetup_colunion(sys, colstore, src->nzs[j], src->sub + src->ptr[j], &out->cnt[j], list, m,
                        mark);
    nnz += out->cnt[j];
  }
  out->nnz = nnz;
  const auto nz = static_cast<size_t>(std::max<int64_t>(nnz, 1));
  out->start = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(k));
  out->rows = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, nz);
  out->rowcnt = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(m, 1)));
  out->rowstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(m, 1)));
  out->rowidx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, nz);
  if (!out->start || !out->rows || !out->rowcnt || !out->rowstart || !out->rowidx) return 1;
  int64_t s = 0;
  for (int32_t j = 0; j < k; ++j) {
    out->start[j] = s;
    if (out->cnt[j] > 0) {
      int32_t n = 0;
      ipfacsetup_colunion(sys, colstore, src->nzs[j], src->sub + src->ptr[j], &n, out->rows + s, m,
                          mark);
    }
    s += out->cnt[j];
  }
  transposepattern(k, m, out->cnt, out->start, out->rows, out->rowcnt, out->rowstart, out->rowidx);
  // The lists so far are in order of discovery. Rebuilding them from the per-row lists, with rows
  // visited in natural order, leaves each one ascending without a comparison sort.
  ipfacsetup_sortlists(k, m, out->rowcnt, out->rowstart, out->rowidx, nullptr, out->cnt,
                       out->start, out->rows);
  return 0;
}

int32_t ipfacsetup_termpatterns(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                                const spm32 *termsV, const spmat *colstore) {
  int32_t r = ipfacsetup_termpattern(f->sys, f->m, ncolsof(groupsA) ? f->numgroups : 0, groupsA,
                                     colstore, &f->grp);
  if (r == 0)
    r = ipfacsetup_termpattern(f->sys, f->m, termsU ? f->numterms : 0, termsU, colstore, &f->tu);
  if (r == 0)
    r = ipfacsetup_termpattern(f->sys, f->m, termsV ? f->numterms : 0, termsV, colstore, &f->tv);
  return r;
}

// Rewrites the lists inside the arrays that ipfacsetup_termpattern sized for the full patterns.
// That fits because leaving out flagged items or dense columns can only shrink a union. A flagged
// item gets an empty list but still a valid start, so later loops need no special case for it.
int32_t ipfacsetup_restrictterms(sysenv *sys, int32_t m, int32_t k, const spm32 *src,
                                 const spmat *a, const int32_t *densecol, const int32_t *flags,
                                 int32_t *cnt, int64_t *start, int32_t *rows) {
  uint32_t *bits = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__,
                                            static_cast<size_t>(bitvec_words(m) + 1));
  if (!bits) return 1;
  int64_t pos = 0;
  for (int32_t i = 0; i < k; ++i) {
    start[i] = pos;
    cnt[i] = 0;
    if (isset(flags, i) || !a->sub) continue;
    int32_t n = 0;
    const int32_t *cols = src->sub + src->ptr[i];
    for (int32_t q = 0; q < src->nzs[i]; ++q) {
      const int32_t j = cols[q];
      if (isset(densecol, j)) continue;
      for (int64_t e = a->ptrb[j]; e < a->ptre[j]; ++e) {
        const int32_t r = a->sub[e];
        if (!bitvec_test(bits, r)) {
          bitvec_setbit(bits, r);
          rows[pos + n++] = r;
        }
      }
    }
    // The bits of this item are cleared through its own list, which returns the bitmap to zero for
    // the next item without touching all m bits.
    bitvec_clearidx_i32(n, bits, rows + pos);
    cnt[i] = n;
    pos += n;
  }
  sysenv_free(sys, kSrc, __LINE__, bits);
  return 0;
}

// Distributes rows into the item lists while walking the rows in the given order, so each list
// comes out sorted by position in that order. With order = {2, 0, 1}, an item holding rows 0 and 2
// gets the list 2, 0. The entries stay row numbers; a null order means natural order.
void ipfacsetup_sortlists(int32_t k, int32_t m, const int32_t *rowcnt, const int64_t *rowstart,
                          const int32_t *rowidx, const int32_t *order, int32_t *cnt,
                          int64_t *start, int32_t *rows) {
  std::fill(cnt, cnt + k, 0);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t q = 0; q < rowcnt[i]; ++q) ++cnt[rowidx[rowstart[i] + q]];
  int64_t s = 0;
  for (int32_t j = 0; j < k; ++j) {
    start[j] = s;
    s += cnt[j];
    cnt[j] = 0;
  }
  for (int32_t p = 0; p < m; ++p) {
    const int32_t i = order ? order[p] : p;
    for (int32_t q = 0; q < rowcnt[i]; ++q) {
      const int32_t j = rowidx[rowstart[i] + q];
      rows[start[j] + cnt[j]++] = i;
    }
  }
}

int32_t ipfacsetup_buildlists(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                              const spm32 *termsV, const spmat *colstore, const int32_t *densecol,
                              const int32_t *densegroup, const int32_t *denseterm,
                              const int32_t *order) {
  // The three families take the same steps, and both term sides share the denseterm flags, so a
  // flagged term loses its two lists together. Call this again whenever the flags or the wanted
  // order change: the previous restriction is not undone elsewhere, but it is rebuilt here from
  // the sources, so nothing is lost by repeated calls.
  struct family {
    ipfac_termpattern *p;
    const spm32 *src;
    const int32_t *flags;
  } fam[3] = {{&f->grp, groupsA, densegroup}, {&f->tu, termsU, denseterm}, {&f->tv, termsV, denseterm}};
  for (const family &x : fam) {
    const int32_t k = x.p->cnt ? ncolsof(x.src) : 0;
    if (k < 1) continue;
    if (ipfacsetup_restrictterms(f->sys, f->m, k, x.src, colstore, densecol, x.flags, x.p->cnt,
                                 x.p->start, x.p->rows))
      return 1;
    transposepattern(k, f->m, x.p->cnt, x.p->start, x.p->rows, x.p->rowcnt, x.p->rowstart,
                     x.p->rowidx);
    ipfacsetup_sortlists(k, f->m, x.p->rowcnt, x.p->rowstart, x.p->rowidx, order, x.p->cnt,
                         x.p->start, x.p->rows);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Normal-equation graph.

namespace {

// The clique sources of the graph: sparse plain columns, non-dense groups and
// semidefinite rows, numbered in that order.
struct cliques {
  const ipfac *f;
  const spmat *colstore;
  const kosm *barrows;
  const uint8_t *sparsecol;
  const int32_t *densegroup;
  int32_t numcols, numgroups, numbarrows;
  int32_t total() const { return numcols + numgroups + numbarrows; }
  // Length of source s (0 when it takes no part).
  int32_t length(int32_t s) const {
    // Source numbers run through columns, then groups, then semidefinite rows, and each
    // subtraction moves s to the next range. With 5 columns and 2 groups, source 6 is group 1 and
    // source 7 semidefinite row 0. The group lengths are those of the latest list build.
    if (s < numcols) return sparsecol[s] ? collen(colstore, s) : 0;
    s -= numcols;
    if (s < numgroups) return isset(densegroup, s) ? 0 : f->grp.cnt[s];
    s -= numgroups;
    return kosm_getrowcounts(barrows)[s];
  }
};

}  // namespace

// Forms the pattern of the normal equations: two rows are neighbours when they share a source or
// sit on opposite sides of a term. The result lists each row with its neighbours on both sides and
// itself, so degree includes the row, while numedges counts a pair once. After a failure g may
// hold some arrays, and the caller clears it.
int32_t ipfacsetup_symbschur(ipfac *f, const int32_t *active, const spm32 *groupsA,
                             const spm32 *termsU, const spm32 *termsV, const spmat *colstore,
                             const spmat *rowstore, const kosm *barrows, const ipfac_barindex *bar,
                             const int32_t *densecol, const int32_t *densegroup,
                             const int32_t *denseterm, int32_t compress, ipfac_ordgraph *g) {
  phase whole(f, kTimerSymbSchur);
  sysenv *sys = f->sys;
  const int32_t m = f->m;
  *g = ipfac_ordgraph{};
  g->numrows = m;
  workcount_init(&g->formflops);
  int32_t r = ipfacsetup_buildlists(f, groupsA, termsU, termsV, colstore, densecol, densegroup,
                                    denseterm, nullptr);
  if (r || m < 1) return r;
  const int32_t ncol = f->numcols, ngrp = f->grp.cnt ? f->numgroups : 0;
  const int32_t nbar = barrows ? f->numbarrows : 0;
  const int32_t nterm = f->tu.cnt && f->tv.cnt ? f->numterms : 0;
  scratch w(sys);
  uint8_t *sparse = w.get<uint8_t>(ncol);
  int32_t *order = w.get<int32_t>(m);
  int32_t *pos = w.get<int32_t>(m);
  int32_t *rowcount = w.get<int32_t>(m);
  int32_t *sortwork = w.get<int32_t>(2 * static_cast<int64_t>(m));
  if (w.failed) return 1;
  for (int32_t j = 0; j < ncol; ++j) sparse[j] = isactive(active, j) && !isset(densecol, j);
  const cliques src{f, colstore, barrows, sparse, densegroup, ncol, ngrp, nbar};
  const int32_t nall = src.total();

  // Forming work and the densest source (a later plain column of equal
  // length wins; a group or semidefinite row only when strictly longer).
  int32_t densest = -1, dlen = 0;
  for (int32_t s = 0; s < nall; ++s) {
    const int32_t n = src.length(s);
    // A source of n rows costs n(n + 1), for example 20 for 4 rows. Semidefinite rows are in the
    // graph but not in this figure.
    if (s < ncol + ngrp) workcount_addmuli32(&g->formflops, n, n + 1);
    if (n > dlen || (n == dlen && n > 0 && s < ncol)) densest = s, dlen = n;
  }
  const int32_t *barrowcnt = barrows ? kosm_getrowcounts(barrows) : nullptr;
  const int64_t *barrowst = barrows ? kosm_getrowstarts(barrows) : nullptr;
  const int32_t *barcols = barrows ? kosm_getblockcols(barrows) : nullptr;
  // Calls fn(s) for every taking-part source of row i.
  auto forsources = [&](int32_t i, auto fn) {
    // Inactive and dense plain columns are filtered by sparse. Groups need no test, since the list
    // builder has already emptied the flagged ones. The number of calls over all rows must equal
    // the sum of the source lengths; this is asserted when the position lists are filled.
    for (int64_t e = rowstore->ptrb[i]; e < rowstore->ptre[i]; ++e)
      if (sparse[rowstore->sub[e]]) fn(rowstore->sub[e]);
    for (int32_t q = 0; q < (ngrp ? f->grp.rowcnt[i] : 0); ++q) fn(ncol + f->grp.rowidx[f->grp.rowstart[i] + q]);
    if (nbar)
      for (int32_t q = 0; q < bar->colcount[i]; ++q) fn(ncol + ngrp + bar->barrow[bar->colstart[i] + q]);
  };
  // Rows of source s.
  auto forrows = [&](int32_t s, auto fn) {
    if (s < ncol) {
      for (int64_t e = colstore->ptrb[s]; e < colstore->ptre[s]; ++e) fn(colstore->sub[e]);
    } else if (s < ncol + ngrp) {
      const int32_t gi = s - ncol;
      for (int32_t q = 0; q < f->grp.cnt[gi]; ++q) fn(f->grp.rows[f->grp.start[gi] + q]);
    } else {
      const int32_t b = s - ncol - ngrp;
      for (int32_t q = 0; q < barrowcnt[b]; ++q) fn(barcols[barrowst[b] + q]);
    }
  };

  // No pair can be added to a graph that is already complete, so the sources need not be merged.
  // For m = 3 each degree is 3, adj holds 9 entries and numedges is 3.
  if (dlen == m) {
    // One source covers every row: the complete graph.
    const int64_t total = static_cast<int64_t>(m) * m;
    g->degree = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
    g->start = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
    g->adj = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total));
    if (!g->degree || !g->start || !g->adj) return 1;
    int64_t p = 0;
    for (int32_t i = 0; i < m; ++i) {
      g->degree[i] = m;
      g->start[i] = p;
      for (int32_t j = 0; j < m; ++j) g->adj[p++] = j;
    }
    sysenv_assert(sys, kSrc, __LINE__, p == total);
    g->numedges = static_cast<int64_t>(m) * (m - 1) / 2;
  } else {
    {
      // Rows by increasing source count, then the densest source's rows last.
      phase t(f, kTimerPreorder);
      for (int32_t i = 0; i < m; ++i) {
        int32_t c = 0;
        forsources(i, [&](int32_t) { ++c; });
        rowcount[i] = c;
        order[i] = i;
      }
      sort_i32(sys, m, rowcount, order, 0, 2 * m, sortwork);
      // pos serves two purposes: first a flag for the rows of the densest source, then, once the
      // order is final, the position of each row. This order only steers the merging below; it is
      // not the elimination order, and the finished lists are indexed by row number.
      std::fill(pos, pos + m, 0);
      if (densest >= 0) forrows(densest, [&](int32_t i) { pos[i] = 1; });
      int32_t n = 0;
      for (int32_t k = 0; k < m; ++k)
        if (!pos[order[k]]) sortwork[n++] = order[k];
      for (int32_t k = 0; k < m; ++k)
        if (pos[order[k]]) sortwork[n++] = order[k];
      sysenv_assert(sys, kSrc, __LINE__, n == m);
      for (int32_t k = 0; k < m; ++k) {
        order[k] = sortwork[k];
        pos[order[k]] = k;
      }
    }
    // Term sides as ascending position lists.
    int32_t *ucnt = nullptr, *vcnt = nullptr, *ulist = nullptr, *vlist = nullptr;
    int64_t *ust = nullptr, *vst = nullptr;
    if (nterm > 0) {
      ucnt = w.get<int32_t>(nterm);
      vcnt = w.get<int32_t>(nterm);
      ust = w.get<int64_t>(nterm);
      vst = w.get<int64_t>(nterm);
      ulist = w.get<int32_t>(f->tu.nnz);
      vlist = w.get<int32_t>(f->tv.nnz);
      if (w.failed) return 1;
      ipfacsetup_sortlists(nterm, m, f->tu.rowcnt, f->tu.rowstart, f->tu.rowidx, order, ucnt, ust,
                           ulist);
      ipfacsetup_sortlists(nterm, m, f->tv.rowcnt, f->tv.rowstart, f->tv.rowidx, order, vcnt, vst,
                           vlist);
      for (int32_t t = 0; t < nterm; ++t) {
        // The lists were laid out along order, so replacing each row by its position gives
        // ascending numbers. The early exits in neighbours depend on that.
        for (int32_t q = 0; q < ucnt[t]; ++q) ulist[ust[t] + q] = pos[ulist[ust[t] + q]];
        for (int32_t q = 0; q < vcnt[t]; ++q) vlist[vst[t] + q] = pos[vlist[vst[t] + q]];
      }
    }
    // Source lists by position, ascending, and per position its sources.
    int32_t *scnt = w.get<int32_t>(nall);
    int64_t *sst = w.get<int64_t>(nall);
    int64_t *pst = w.get<int64_t>(static_cast<int64_t>(m) + 1);
    if (w.failed) return 1;
    int64_t total = 0;
    {
      phase t(f, kTimerColMajor);
      for (int32_t s = 0; s < nall; ++s) {
        sst[s] = total;
        total += src.length(s);
        scnt[s] = 0;
      }
    }
    int32_t *slist = w.get<int32_t>(total);
    int32_t *plist = w.get<int32_t>(total);
    if (w.failed) return 1;
    {
      phase t(f, kTimerColMajor);
      int64_t q = 0;
      for (int32_t p = 0; p < m; ++p) {
        // Positions are visited in ascending order, so each source's list is ascending by
        // construction, and the sources of position p occupy plist from pst[p] to pst[p + 1].
        pst[p] = q;
        forsources(order[p], [&](int32_t s) {
          slist[sst[s] + scnt[s]++] = p;
          plist[q++] = s;
        });
      }
      pst[m] = q;
      sysenv_assert(sys, kSrc, __LINE__, q == total);
    }
    { phase t(f, kTimerPreTranspose); }
    // Lower-triangle lists by position: earlier positions sharing a source
    // or (from the other side) a term.
    int32_t *mark = w.get<int32_t>(m);
    int32_t *lcnt = w.get<int32_t>(m);
    int64_t *lst = w.get<int64_t>(m);
    if (w.failed) return 1;
    // Reports each earlier position adjacent to p once. mark holds the last p that saw a position,
    // so no clearing is needed between positions, but it must be refilled with -1 before each
    // sweep. The lists are ascending, so a scan can stop at the first entry not below p.
    auto neighbours = [&](int32_t p, auto fn) {
      for (int64_t k = pst[p]; k < pst[p + 1]; ++k) {
        const int32_t s = plist[k];
        for (int64_t e = sst[s]; e < sst[s] + scnt[s] && slist[e] < p; ++e)
          if (mark[slist[e]] != p) mark[slist[e]] = p, fn(slist[e]);
      }
      if (nterm > 0) {
        const int32_t i = order[p];
        // A term contributes u v' + v u', so a row on the u side meets the rows on the v side and
        // the other way round. Two rows that are both only on the u side are not joined by it.
        for (int32_t k = 0; k < f->tu.rowcnt[i]; ++k) {
          const int32_t t = f->tu.rowidx[f->tu.rowstart[i] + k];
          for (int64_t e = vst[t]; e < vst[t] + vcnt[t] && vlist[e] < p; ++e)
            if (mark[vlist[e]] != p) mark[vlist[e]] = p, fn(vlist[e]);
        }
        for (int32_t k = 0; k < f->tv.rowcnt[i]; ++k) {
          const int32_t t = f->tv.rowidx[f->tv.rowstart[i] + k];
          for (int64_t e = ust[t]; e < ust[t] + ucnt[t] && ulist[e] < p; ++e)
            if (mark[ulist[e]] != p) mark[ulist[e]] = p, fn(ulist[e]);
        }
      }
    };
    int64_t nedges = 0;
    {
      phase t(f, kTimerSymbNzs);
      std::fill(mark, mark + m, -1);
      for (int32_t p = 0; p < m; ++p) {
        int32_t c = 0;
        // The first sweep only counts, which gives the exact size of lower; the second repeats the
        // same walk and stores. Both use one lambda, so their counts cannot drift apart.
        neighbours(p, [&](int32_t) { ++c; });
        lcnt[p] = c;
        lst[p] = nedges;
        nedges += c;
      }
    }
    int32_t *lower = w.get<int32_t>(nedges);
    if (w.failed) return 1;
    {
      phase t(f, kTimerSymbSparsity);
      std::fill(mark, mark + m, -1);
      for (int32_t p = 0; p < m; ++p) {
        int64_t e = lst[p];
        neighbours(p, [&](int32_t q) { lower[e++] = q; });
      }
    }
    // Full symmetric lists by row: smaller neighbours, the row, larger ones.
    phase t(f, kTimerTranspose);
    g->degree = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
    g->start = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
    g->adj = sysenv_allocn<int32_t>(sys, kSrc, __LINE__,
                                    static_cast<size_t>(m + 2 * nedges));
    if (!g->degree || !g->start || !g->adj) return 1;
    // Each lower entry is one pair and raises the degree of both its rows. The start loop then
    // adds one more per row for the diagonal: with the single pair (0, 2) and m = 3 the degrees
    // are 2, 1, 2.
    for (int32_t p = 0; p < m; ++p)
      for (int32_t k = 0; k < lcnt[p]; ++k) {
        ++g->degree[order[p]];
        ++g->degree[order[lower[lst[p] + k]]];
      }
    int64_t s = 0;
    for (int32_t i = 0; i < m; ++i) {
      g->start[i] = s;
      s += ++g->degree[i];
    }
    // fill shares the memory of lcnt, which the next loop still reads, so it may be written only
    // after that loop. mark is reused in the same way, its stamps being finished with.
    int32_t *fill = lcnt;  // lower counts are no longer needed once read
    int32_t *nsmall = mark;
    std::fill(nsmall, nsmall + m, 0);
    for (int32_t p = 0; p < m; ++p)
      for (int32_t k = 0; k < lcnt[p]; ++k) {
        const int32_t a = order[p], b = order[lower[lst[p] + k]];
        sysenv_assert(sys, kSrc, __LINE__, a != b);
        const int32_t hi = std::max(a, b), lo = std::min(a, b);
        g->adj[g->start[hi] + nsmall[hi]++] = lo;
      }
    for (int32_t i = 0; i < m; ++i) {
      fill[i] = nsmall[i] + 1;
      g->adj[g->start[i] + nsmall[i]] = i;
    }
    // Walking i upwards appends each row to the lists of its smaller neighbours, so the larger
    // neighbours come out ascending. The smaller ones stand in the order in which the pairs were
    // met and need not be sorted.
    for (int32_t i = 0; i < m; ++i)
      for (int32_t k = 0; k < nsmall[i]; ++k) {
        const int32_t lo = g->adj[g->start[i] + k];
        g->adj[g->start[lo] + fill[lo]++] = i;
      }
    g->numedges = nedges;
  }
  // The compressed graph is needed by the multilevel order, the partitioning and the final dump.
  // The trial graph in ipfacsetup_densepass2 that is only used to build another graph skips it.
  if (compress) {
    int32_t *cw = nullptr;
    r = symordcore_compress(sys, f->buf, f->buf2, m, g->degree, g->start, g->adj, &g->cnumnodes,
                            &g->cgraphnodes, &g->cdegree, &g->cstart, &g->cadj, &cw, &g->chead,
                            &g->cnext);
    g->cweight = cw;
    if (r) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Multilevel ordering and its evaluation.

namespace {

// Name of a dump file: "sgb-<name><suffix>" in the dump directory, the name
// reduced to [A-Za-z0-9_-] so that it cannot leave the directory.
void dumppath(const ipfac *f, const char *suffix, char *path, size_t size) {
  char base[128];
  const char *name = f->dumpname ? f->dumpname : "order";
  size_t n = 0;
  // Names longer than 127 characters are cut, which leaves room for the terminator, and any other
  // character becomes an underscore: "a/b c" turns into "a_b_c".
  for (const char *c = name; *c && n + 1 < sizeof base; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '_' || *c == '-';
    base[n++] = ok ? *c : '_';
  }
  base[n] = '\0';
  std::snprintf(path, size, "%s/sgb-%s%s", f->dumpdir, base, suffix);
}

}  // namespace

// Writes n, the weights, the counts and then the lists one after another in compressed form. The
// starts are not stored, as they follow from the counts. A dump is a side product: each failure
// ends in a printed warning, and the set-up carries on.
void ipfacsetup_dumpgraph(ipfac *f, const char *suffix, const char *what, int32_t n,
                          const int32_t *cnt, const int64_t *start, const int32_t *list,
                          const int32_t *weight) {
  sysenv *sys = f->sys;
  if (!f->dumpdir) {
    sysenv_printf(sys, "Warning: no dump directory; %s graph not written\n", what);
    return;
  }
  char path[4096];
  dumppath(f, suffix, path, sizeof path);
  sysenv_printf(sys, "Write %s graph to %s\n", what, path);
  bool ok = false;
  // O_EXCL makes the open fail when the file exists, so an earlier dump is not overwritten and a
  // second run with the same name only prints the warning. O_NOFOLLOW refuses a symbolic link at
  // the final name.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    FILE *file = ::fdopen(fd, "wb");
    syszstd *z = file ? syszstd_open(sys, file, 3, 0) : nullptr;
    if (!z) {
      if (file)
        std::fclose(file);
      else
        ::close(fd);
    } else {
      ok = syszstd_write(z, &n, sizeof n) == sizeof n;
      const auto un = static_cast<uint64_t>(std::max(n, 0));
      ok = ok && syszstd_write(z, weight, un * 4) == un * 4;
      ok = ok && syszstd_write(z, cnt, un * 4) == un * 4;
      for (int32_t i = 0; ok && i < n; ++i) {
        const auto len = static_cast<uint64_t>(cnt[i]) * 4;
        ok = syszstd_write(z, list + start[i], len) == len;
      }
      // The close stands first in the condition so that it runs even after a failed write; its own
      // failure also spoils the dump.
      ok = syszstd_close(z) == 0 && ok;
    }
  }
  if (ok)
    sysenv_printf(sys, "done\n");
  else
    sysenv_printf(sys, "Warning: writing %s failed; dump skipped\n", path);
}

// Counts factor entries and work for a given order. order maps position to row and is inverted
// first, because the count routine wants the position of each row. parent comes back indexed by
// position, with m for a root, which is how ipfacsetup_mlorder reads it.
int32_t ipfacsetup_evalorder(ipfac *f, const ipfac_ordgraph *g, const int32_t *order,
                             int32_t *parent, int64_t *nnz, workcount *flops) {
  phase t(f, kTimerMlEval);
  sysenv *sys = f->sys;
  sysenv_assert(sys, kSrc, __LINE__, g->degree && g->start && g->adj);
  const int32_t m = g->numrows;
  scratch w(sys);
  int32_t *newpos = w.get<int32_t>(m);
  int32_t *work = w.get<int32_t>(7 * static_cast<int64_t>(m));
  if (w.failed) return 1;
  for (int32_t k = 0; k < m; ++k) newpos[order[k]] = k;
  return symord_factorcounts(sys, m, g->degree, g->start, g->adj, newpos, parent, nnz, flops, 0,
                             7 * static_cast<int64_t>(m), work);
}

// Builds a graph in which sources are nodes themselves: elements come first, then the m rows, then
// the dense nodes. A sparse source is joined to its rows instead of joining the rows pairwise;
// eliminating it first creates those pairs. A column with rows 1, 4 and 6 thus costs 3 edges, not
// a clique. Every list contains its own node. On success the caller frees the four arrays; on
// failure they remain null.
int32_t ipfacsetup_augmentedgraph(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                  const int32_t *colrep,
                                  const int32_t *densecol, const int32_t *densegroup,
                                  const int32_t *denseterm, const spmat *colstore,
                                  const kosm *barrows, const int32_t *rowgroup, int32_t *order,
                                  int32_t *nnodes, int32_t *ngroups, int32_t **groupsize,
                                  int32_t **count, int64_t **start, int32_t **list) {
  (void)denseterm;  // flagged terms have empty lists after the list builder
  sysenv *sys = f->sys;
  const int32_t m = f->m, ncol = f->numcols;
  const int32_t ngrp = f->grp.cnt ? f->numgroups : 0;
  const int32_t nbar = barrows ? f->numbarrows : 0;
  const int32_t nterm = f->tu.cnt && f->tv.cnt ? f->numterms : 0;
  *nnodes = *ngroups = 0;
  *groupsize = *count = *list = nullptr;
  *start = nullptr;
  scratch w(sys);
  // Element and dense sources: kind 0 plain column, 1 semidefinite row, 2 group.
  int32_t *ekind = w.get<int32_t>(ncol + nbar + ngrp);
  int32_t *eidx = w.get<int32_t>(ncol + nbar + ngrp);
  int32_t *dkind = w.get<int32_t>(ncol + ngrp);
  int32_t *didx = w.get<int32_t>(ncol + ngrp);
  int32_t *rownode = w.get<int32_t>(m);
  int32_t *mark = w.get<int32_t>(m);
  int32_t *ulist = w.get<int32_t>(m);
  if (w.failed) return 1;
  int32_t ne = 0, nd = 0;
  // Skipped here are columns that repeat another column's pattern, as they would add the same
  // edges, and columns with fewer than two rows, which join no pair. Semidefinite rows and
  // unflagged groups are taken without a length test.
  for (int32_t j = 0; j < ncol; ++j)
    if (isactive(active, j) && !isset(densecol, j) && (!colrep || colrep[j] == ncol) &&
        collen(colstore, j) >= 2)
      ekind[ne] = 0, eidx[ne++] = j;
  for (int32_t b = 0; b < nbar; ++b) ekind[ne] = 1, eidx[ne++] = b;
  for (int32_t gi = 0; gi < ngrp; ++gi)
    if (!isset(densegroup, gi)) ekind[ne] = 2, eidx[ne++] = gi;
  for (int32_t j = 0; j < ncol; ++j)
    if (isset(densecol, j) && isactive(active, j)) dkind[nd] = 0, didx[nd++] = j;
  for (int32_t gi = 0; gi < ngrp; ++gi)
    if (isset(densegroup, gi)) dkind[nd] = 2, didx[nd++] = gi;

  // Row groups: rows sorted by group, or one group in the natural order.
  int32_t ng = 1;
  int32_t *gsz = w.get<int32_t>(m + 2);
  if (w.failed) return 1;
  if (rowgroup && m > 0) {
    if (symordcore_groupparts(sys, f->buf, m, rowgroup, gsz + 1, order)) return 1;
    int32_t top = 0;
    for (int32_t i = 0; i < m; ++i) top = std::max(top, rowgroup[i]);
    // The number of groups is the highest label plus one, so labels should run from 0 without
    // gaps. sizes are kept from gsz[1] on, and the layout of gs below uses the same shift.
    ng = top + 1;
  } else {
    for (int32_t i = 0; i < m; ++i) order[i] = i;
    gsz[1] = m;
  }
  // order lists the rows group by group. Node ne + k therefore stands for row order[k], which
  // makes the rows of one group consecutive nodes; rowsoff uses the same mapping to get back to
  // rows.
  for (int32_t k = 0; k < m; ++k) rownode[order[k]] = ne + k;
  const int32_t n = ne + m + nd;
  const int32_t *barcnt = nbar ? kosm_getrowcounts(barrows) : nullptr;
  const int64_t *barst = nbar ? kosm_getrowstarts(barrows) : nullptr;
  const int32_t *barcols = nbar ? kosm_getblockcols(barrows) : nullptr;
  // Rows of an element (kind, index); dense groups take the union of all
  // their plain columns.
  std::fill(mark, mark + m, 0);
  auto sourcerows = [&](int32_t kind, int32_t idx, bool dense, auto fn) {
    if (kind == 0) {
      for (int64_t e = colstore->ptrb[idx]; e < colstore->ptre[idx]; ++e) fn(colstore->sub[e]);
    } else if (kind == 1) {
      for (int32_t q = 0; q < barcnt[idx]; ++q) {
        const int32_t c = barcols[barst[idx] + q];
        sysenv_assert(sys, kSrc, __LINE__, c >= 0 && c < m);
        fn(c);
      }
    } else if (!dense) {
      for (int32_t q = 0; q < f->grp.cnt[idx]; ++q) fn(f->grp.rows[f->grp.start[idx] + q]);
    } else {
      // The list builder has emptied the lists of flagged groups, so their rows are collected
      // again from the plain columns. This borrows ulist and mark, which termrows uses too, so the
      // two walks must not be nested.
      int32_t sz = 0;
      const int32_t *cols = groupsA->sub + groupsA->ptr[idx];
      ipfacsetup_colunion(sys, colstore, groupsA->nzs[idx], cols, &sz, ulist, m, mark);
      for (int32_t q = 0; q < sz; ++q) fn(ulist[q]);
    }
  };
  // Rows sharing an unflagged term with row i from the other side.
  auto termrows = [&](int32_t i, auto fn) {
    if (nterm < 1) return;
    int32_t c = 0;
    auto visit = [&](const ipfac_termpattern &side, const ipfac_termpattern &other) {
      for (int32_t k = 0; k < side.rowcnt[i]; ++k) {
        const int32_t t = side.rowidx[side.rowstart[i] + k];
        for (int32_t q = 0; q < other.cnt[t]; ++q) {
          const int32_t r = other.rows[other.start[t] + q];
          sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
          if (r != i && !mark[r]) mark[r] = 1, ulist[c++] = r;
        }
      }
    };
    // The marks stay set across both visits, so a row met from both sides is reported once. They
    // are cleared before fn is called. The relation is symmetric: if i finds r, then r finds i in
    // its own call.
    visit(f->tu, f->tv);
    visit(f->tv, f->tu);
    for (int32_t q = 0; q < c; ++q) mark[ulist[q]] = 0;
    for (int32_t q = 0; q < c; ++q) fn(ulist[q]);
  };
  // Node lists: self plus neighbours, then sorted ascending.
  int32_t *cnt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(n, 1)));
  int64_t *st = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(n, 1)));
  int32_t *gs = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ng + 2));
  if (!cnt || !st || !gs) {
    sysenv_free(sys, kSrc, __LINE__, cnt);
    sysenv_free(sys, kSrc, __LINE__, st);
    sysenv_free(sys, kSrc, __LINE__, gs);
    return 1;
  }
  // Starts at one for the node itself. The loops that follow must make the same calls as the
  // filling loops further down, since the starts and the size of adj come from these counts.
  for (int32_t v = 0; v < n; ++v) cnt[v] = 1;
  for (int32_t e = 0; e < ne; ++e)
    sourcerows(ekind[e], eidx[e], false, [&](int32_t r) { ++cnt[e], ++cnt[rownode[r]]; });
  for (int32_t d = 0; d < nd; ++d)
    sourcerows(dkind[d], didx[d], true, [&](int32_t r) { ++cnt[ne + m + d], ++cnt[rownode[r]]; });
  for (int32_t i = 0; i < m; ++i) termrows(i, [&](int32_t) { ++cnt[rownode[i]]; });
  int64_t total = 0;
  // Turns counts into starts and zeroes them, after which add uses cnt as the fill cursor of each
  // node and ends with the original count.
  for (int32_t v = 0; v < n; ++v) st[v] = total, total += cnt[v], cnt[v] = 0;
  int32_t *adj = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(total, 1)));
  if (!adj) {
    sysenv_free(sys, kSrc, __LINE__, cnt);
    sysenv_free(sys, kSrc, __LINE__, st);
    sysenv_free(sys, kSrc, __LINE__, gs);
    return 1;
  }
  auto add = [&](int32_t v, int32_t u) { adj[st[v] + cnt[v]++] = u; };
  for (int32_t v = 0; v < n; ++v) add(v, v);
  for (int32_t e = 0; e < ne; ++e)
    sourcerows(ekind[e], eidx[e], false, [&](int32_t r) { add(e, rownode[r]), add(rownode[r], e); });
  for (int32_t d = 0; d < nd; ++d)
    sourcerows(dkind[d], didx[d], true,
               [&](int32_t r) { add(ne + m + d, rownode[r]), add(rownode[r], ne + m + d); });
  // Adds one direction only, unlike the source loops above, because the call for the other row
  // supplies the reverse edge.
  for (int32_t i = 0; i < m; ++i) termrows(i, [&](int32_t r) { add(rownode[i], rownode[r]); });
  for (int32_t v = 0; v < n; ++v) {
    // Checks that the fill used exactly the counted room of every node; a mismatch would mean
    // overlapping lists.
    sysenv_assert(sys, kSrc, __LINE__, st[v] + cnt[v] == (v + 1 < n ? st[v + 1] : total));
    std::sort(adj + st[v], adj + st[v] + cnt[v]);
  }
  // Sizes follow the node numbering: with 3 elements, row groups of 4 and 1 rows and 2 dense
  // nodes, gs is 3, 4, 1, 2. Eliminating the groups in this order keeps the dense nodes last.
  gs[0] = ne;
  for (int32_t k = 1; k <= ng; ++k) gs[k] = gsz[k];
  gs[ng + 1] = nd;
  *nnodes = n;
  *ngroups = m > 0 ? ng + 2 : 2;
  // Without rows there is no row group, and the two sizes left are the elements and the dense
  // nodes.
  if (m < 1) gs[1] = nd;
  *groupsize = gs;
  *count = cnt;
  *start = st;
  *list = adj;
  return 0;
}

namespace {

// Reads the row order off an order of the augmented graph's nodes.
void rowsoff(sysenv *sys, int32_t n, int32_t ne, int32_t m, const int32_t *augperm,
             const int32_t *sortedrows, int32_t *order) {
  int32_t k = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t v = augperm[p];
    // Element and dense nodes are passed over. With ne = 2 and m = 3, the node order 0, 4, 1, 2, 3
    // yields sortedrows[2], sortedrows[0], sortedrows[1].
    if (v < ne || v >= ne + m) continue;
    sysenv_assert(sys, kSrc, __LINE__, k < m);
    order[k++] = sortedrows[v - ne];
  }
  sysenv_assert(sys, kSrc, __LINE__, k == m);
}

// Constrained minimum-fill order of an augmented graph by its group sizes.
int32_t constrorder(ipfac *f, int32_t n, int32_t ngroups, const int32_t *groupsize,
                    const int32_t *cnt, const int64_t *st, const int32_t *adj, int32_t *perm) {
  sysenv *sys = f->sys;
  if (n < 1) return 0;
  scratch w(sys);
  int32_t *bs = w.get<int32_t>(ngroups);
  int32_t *c2 = w.get<int32_t>(n);
  int64_t *p2 = w.get<int64_t>(n);
  int32_t *wt = w.get<int32_t>(n);
  // The lists lie back to back in node order, so the end of the last one is the total length.
  const int64_t total = st[n - 1] + cnt[n - 1];
  int32_t *a2 = w.get<int32_t>(total);
  if (w.failed) return 1;
  int32_t nb = 0;
  // Empty groups are dropped before the call, so nb can be smaller than ngroups; an augmented
  // graph without dense nodes, for example, ends in a size of 0.
  for (int32_t k = 0; k < ngroups; ++k)
    if (groupsize[k] > 0) bs[nb++] = groupsize[k];
  // The ordering gets copies of the lists, because ipfacsetup_mlorder still needs the graph
  // unchanged to count the factor under the resulting order.
  std::copy(cnt, cnt + n, c2);
  std::copy(st, st + n, p2);
  std::copy(adj, adj + total, a2);
  std::fill(wt, wt + n, 1);
  symord_options opts{};
  symord_clearresult(&opts);
  symord_stats stats{};
  symord_initstats(sys, &stats);
  const int32_t r =
      symordcore_orderblocks(sys, f->buf, f->buf2, &opts, n, nb, bs, c2, p2, a2, wt, perm, &stats);
  if (r > 1) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  return r;
}

}  // namespace

// Has two entries. Given a graph g, it orders the rows by minimum fill and, if there are dense
// items, refines that order on the augmented graph. Given no graph, it orders the augmented graph
// under the groups in rowgroup, or one single group. Either way order receives the rows by
// position and res the size, work and tree height that later decisions compare. Returns 0 or 1.
int32_t ipfacsetup_mlorder(ipfac *f, const int32_t *active, const spm32 *groupsA,
                           const spm32 *termsU, const spm32 *termsV, const spmat *colstore,
                           const kosm *barrows, const int32_t *colrep, const int32_t *densecol,
                           const int32_t *densegroup, const int32_t *denseterm,
                           const ipfac_ordgraph *g, const int32_t *rowgroup, int32_t *order,
                           ipfac_mlresult *res) {
  phase whole(f, kTimerMlOrder);
  sysenv *sys = f->sys;
  const int32_t m = f->m, ncol = f->numcols;
  *res = ipfac_mlresult{};
  workcount_init(&res->flops);
  if (m < 1) return 0;
  // The flags passed here may differ from those of the last list build, and the lengths in f->grp
  // and the augmented graph must match them.
  if (ipfacsetup_buildlists(f, groupsA, termsU, termsV, colstore, densecol, densegroup, denseterm,
                            nullptr))
    return 1;
  const int32_t ngrp = f->grp.cnt ? f->numgroups : 0;
  const int32_t nbar = barrows ? f->numbarrows : 0;
  int32_t ndense = 0, nflagged = 0;
  for (int32_t j = 0; j < ncol; ++j) ndense += isset(densecol, j) && isactive(active, j);
  for (int32_t gi = 0; gi < ngrp; ++gi) ndense += isset(densegroup, gi);
  for (int32_t t = 0; t < f->numterms; ++t) nflagged += isset(denseterm, t);
  // Uses the same conditions as the element choice in ipfacsetup_augmentedgraph, so nzest counts
  // the edges between elements and rows.
  for (int32_t j = 0; j < ncol; ++j)
    if (isactive(active, j) && !isset(densecol, j) && (!colrep || colrep[j] == ncol) &&
        collen(colstore, j) >= 2)
      res->nzest += collen(colstore, j);
  for (int32_t b = 0; b < nbar; ++b) res->nzest += kosm_getrowcounts(barrows)[b];
  for (int32_t gi = 0; gi < ngrp; ++gi)
    if (!isset(densegroup, gi)) res->nzest += f->grp.cnt[gi];

  scratch w(sys);
  int32_t *groups = w.get<int32_t>(m);
  int32_t *parent = w.get<int32_t>(m);
  int32_t *tree = w.get<int32_t>(3 * static_cast<int64_t>(m));
  if (w.failed) return 1;
  bool haveorder = false;
  if (g) {
    haveorder = true;
    // With this many edges the natural order is used and the ordering is skipped. For m = 100 the
    // limit is 4040 of the 4950 possible pairs. m = 1 has no pairs and takes the same exit.
    if (10 * g->numedges > 4 * static_cast<int64_t>(m) * (m + 1) || m == 1) {
      for (int32_t i = 0; i < m; ++i) order[i] = i;
    } else {
      phase t(f, kTimerMlOnly);
      sysenv_assert(sys, kSrc, __LINE__, g->cnumnodes == g->cgraphnodes && g->chead);
      if (f->iparam[IPFAC_IPAR_DUMPML])
        ipfacsetup_dumpgraph(f, "-ml.sgb.zst", "ML", g->cnumnodes, g->cdegree, g->cstart, g->cadj,
                  g->cweight);
      int32_t *corder = w.get<int32_t>(g->cnumnodes);
      if (w.failed) return 1;
      symord_options opts{};
      symord_clearresult(&opts);
      symord_stats stats{};
      symord_initstats(sys, &stats);
      // The compressed graph is ordered with its node weights, and each node is then expanded into
      // the rows chained behind it, so rows merged by the compression stay together in order.
      int32_t r = symordcore_order(sys, f->buf, f->buf2, &opts, g->cnumnodes, g->cdegree,
                                   g->cstart, g->cadj, g->cweight, corder, &stats);
      if (r == 0) r = symordcore_expand(sys, m, g->cnumnodes, g->chead, g->cnext, corder, order);
      if (r == 1) return 1;
      if (r != 0) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
    }
  } else if (rowgroup) {
    std::copy(rowgroup, rowgroup + m, groups);
  } else {
    std::fill(groups, groups + m, 0);
  }
  // Nothing is dense, so the row graph describes the whole factor and the augmented graph is not
  // needed. The counts are made comparable with the other route by adding the source entries to
  // nztotal and the forming work to flops.
  if (haveorder && ndense == 0 && nflagged == 0) {
    int64_t nnz = 0;
    if (ipfacsetup_evalorder(f, g, order, parent, &nnz, &res->flops)) return 1;
    res->nztotal = res->nzest + nnz;
    workcount_add(&res->flops, &g->formflops);
    res->ldim = m + 1;
    symord_treestats(sys, m, parent, &res->numroots, &res->height, 0, 3 * static_cast<int64_t>(m),
                     tree);
    res->height += 1;
    return 0;
  }
  int32_t n = 0, ngs = 0;
  int32_t *gsz = nullptr, *cnt = nullptr, *adj = nullptr;
  int64_t *st = nullptr;
  auto freeaug = [&]() {
    sysenv_free(sys, kSrc, __LINE__, gsz);
    sysenv_free(sys, kSrc, __LINE__, cnt);
    sysenv_free(sys, kSrc, __LINE__, st);
    sysenv_free(sys, kSrc, __LINE__, adj);
    gsz = cnt = adj = nullptr;
    st = nullptr;
  };
  int32_t *sorted = w.get<int32_t>(m);
  int32_t *augperm = nullptr;
  if (w.failed) return 1;
  if (haveorder) {
    // Refine along chains of the elimination tree: rows of one chain form a
    // group, and groups are eliminated in chain order.
    int64_t nnz = 0;
    workcount fl;
    workcount_init(&fl);
    if (ipfacsetup_evalorder(f, g, order, parent, &nnz, &fl)) return 1;
    int32_t *prow = w.get<int32_t>(m);
    int32_t *nchild = w.get<int32_t>(m);
    int32_t *stack = w.get<int32_t>(m);
    if (w.failed) return 1;
    std::fill(nchild, nchild + m, 0);
    for (int32_t k = 0; k < m; ++k) {
      // parent is indexed by position and is turned here into a row-to-row map, with m still
      // marking a root.
      prow[order[k]] = parent[k] == m ? m : order[parent[k]];
      if (parent[k] != m) ++nchild[order[parent[k]]];
    }
    int32_t top = 0;
    for (int32_t i = 0; i < m; ++i)
      if (nchild[i] == 0) stack[top++] = i;
    int32_t chains = 0;
    // From here on parent no longer holds the tree, which lives on in prow; it counts the children
    // whose chains are not finished.
    std::copy(nchild, nchild + m, parent);  // pending children per row
    // Follows only children upwards and gives the whole chain one number. A row with several
    // children starts a new chain after the last of them is done, so chains are numbered children
    // first. Example: rows 0 and 1 have parent 2, whose parent is 3. Row 1 becomes chain 0, row 0
    // chain 1, and rows 2 and 3 chain 2.
    while (top > 0) {
      int32_t x = stack[--top];
      const int32_t id = chains++;
      sysenv_assert(sys, kSrc, __LINE__, id < m);
      groups[x] = id;
      for (int32_t p = prow[x]; p != m; p = prow[p]) {
        if (nchild[p] == 1) {
          groups[p] = id;
          continue;
        }
        if (--parent[p] == 0) stack[top++] = p;
        break;
      }
    }
    if (ipfacsetup_augmentedgraph(f, active, groupsA, colrep, densecol, densegroup, denseterm,
                                  colstore, barrows, groups, sorted, &n, &ngs, &gsz, &cnt, &st,
                                  &adj))
      return 1;
    augperm = w.get<int32_t>(n);
    int32_t r = w.failed ? 1 : constrorder(f, n, ngs, gsz, cnt, st, adj, augperm);
    if (r == 0) rowsoff(sys, n, gsz[0], m, augperm, sorted, order);
    freeaug();
    if (r) return 1;
    // Every row now forms a group of its own, numbered by its position in the refined order. The
    // second augmented graph therefore has its rows in elimination order, which is why the
    // identity can be used as its order below.
    for (int32_t k = 0; k < m; ++k) groups[order[k]] = k;
  }
  // The augmented graph with each row's position (or the given groups) as
  // its group, evaluated in full.
  if (ipfacsetup_augmentedgraph(f, active, groupsA, colrep, densecol, densegroup, denseterm,
                                colstore, barrows, groups, sorted, &n, &ngs, &gsz, &cnt, &st,
                                &adj))
    return 1;
  int32_t *aperm = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(n, 1)));
  int32_t *apar = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(n, 1)));
  int32_t *anew = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(n, 1)));
  int32_t *awork = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(10 * std::max<int64_t>(n, 1)));
  int32_t r = aperm && apar && anew && awork ? 0 : 1;
  if (r == 0) {
    if (haveorder) {
      // Groups are single rows in order: elements, the rows, dense nodes.
      for (int32_t v = 0; v < n; ++v) aperm[v] = v;
    } else {
      r = constrorder(f, n, ngs, gsz, cnt, st, adj, aperm);
    }
  }
  if (r == 0) {
    for (int32_t p = 0; p < n; ++p) anew[aperm[p]] = p;
    r = symord_factorcounts(sys, n, cnt, st, adj, anew, apar, &res->nztotal, &res->flops, 0,
                            10 * static_cast<int64_t>(n), awork);
  }
  if (r == 0) {
    // In the grouped case this reads the new row order off the node order. When the identity was
    // used, sorted already holds the rows by position, and order is written back unchanged.
    rowsoff(sys, n, gsz[0], m, aperm, sorted, order);
    res->ldim = n;
    // Each list contains its own node and each edge appears twice, so this is the number of edges
    // of the augmented graph.
    res->nzest = (st[n - 1] + cnt[n - 1] - n) / 2;
    symord_treestats(sys, n, apar, &res->numroots, &res->height, 0, 10 * static_cast<int64_t>(n),
                     awork);
  }
  sysenv_free(sys, kSrc, __LINE__, aperm);
  sysenv_free(sys, kSrc, __LINE__, apar);
  sysenv_free(sys, kSrc, __LINE__, anew);
  sysenv_free(sys, kSrc, __LINE__, awork);
  freeaug();
  return r ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Dense-column detection.

int32_t ipfacsetup_dupcols(ipfac *f, const spmat *colstore, int32_t *colrep) {
  // Compares patterns, not values: ipfac_anadup does the value test later. colrep is set to n
  // first, so it is a valid answer, with no duplicates, even when the function returns 1 for lack
  // of space.
  sysenv *sys = f->sys;
  const int32_t n = f->numcols, m = f->m;
  std::fill(colrep, colrep + n, n);
  if (n < 1 || !colstore->sub) return 0;
  scratch w(sys);
  int32_t *len = w.get<int32_t>(n);
  int32_t *cand = w.get<int32_t>(n);
  int32_t *link = w.get<int32_t>(n);
  int32_t *pos = w.get<int32_t>(n, true);
  int32_t *head = w.get<int32_t>(m, true);
  if (w.failed) return 1;
  for (int32_t j = 0; j < n; ++j) len[j] = collen(colstore, j), cand[j] = j;
  int32_t k = n;
  dupsub_find(sys, n, m, colstore->ptrb, len, colstore->sub, nullptr, &k, cand, link, n, pos,
              std::max(m, 1), head);
  // After the search cand holds the head of each class, and link chains the other members up to n.
  // If columns 1, 4 and 6 share a pattern and 1 is the head, colrep becomes 1 for 4 and 6 and
  // stays n for 1.
  for (int32_t c = 0; c < k; ++c) {
    const int32_t h = cand[c];
    for (int32_t v = link[h]; v != n; v = link[v]) {
      sysenv_assert(sys, kSrc, __LINE__, v >= 0 && v < n);
      colrep[v] = h;
    }
  }
  return 0;
}

// Makes the raw flags consistent, and the steps depend on their order. Columns of sparse groups
// lose their flag first, then duplicate classes are made uniform, then groups sharing columns with
// dense groups are flagged, and the terms are derived last from the final columns and groups.
int32_t ipfacsetup_finishdense(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                               const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                               const int32_t *colrep, int32_t *densecol, int32_t *densegroup,
                               int32_t *denseterm) {
  sysenv *sys = f->sys;
  const int32_t n = f->numcols, ngrp = groupsA ? f->numgroups : 0;
  const int32_t nterm = termsU && termsV ? f->numterms : 0;
  for (int32_t gi = 0; gi < ngrp; ++gi)
    if (!densegroup[gi])
      for (int32_t q = 0; q < groupsA->nzs[gi]; ++q) densecol[groupsA->sub[groupsA->ptr[gi] + q]] = 0;
  if (colrep) {
    // One sparse member is enough to clear its representative, and the next loop then clears the
    // rest of the class. A class thus ends wholly dense or wholly sparse, which the folding of
    // duplicates relies on.
    for (int32_t j = 0; j < n; ++j)
      if (!densecol[j] && colrep[j] != n) densecol[colrep[j]] = 0;
  }
  for (int32_t e = 0; e < n; ++e) {
    if (!densecol[e]) continue;
    if (colrep && colrep[e] != n && !densecol[colrep[e]])
      densecol[e] = 0;
    else if (active && !active[e])
      sysenv_fatal(sys, kSrc, __LINE__, "j: %d adense: %d diag: %d", e, densecol[e], 0);
  }
  if (ngrp >= 1) {
    // Propagate between groups through shared plain columns.
    spm32 *byrow = spm32_copy(1, groupsA);
    int32_t *stack = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ngrp));
    if (!byrow || !stack) {
      spm32_free(&byrow);
      sysenv_free(sys, kSrc, __LINE__, stack);
      return 1;
    }
    int32_t top = 0;
    // The value 1 means waiting on the stack and 2 means expanded. A group is pushed only when its
    // flag changes from 0 to 1, so each enters once and ngrp entries are enough for the stack.
    for (int32_t gi = 0; gi < ngrp; ++gi)
      if (densegroup[gi]) densegroup[gi] = 1, stack[top++] = gi;
    while (top > 0) {
      const int32_t v = stack[--top];
      if (densegroup[v] != 1) continue;
      densegroup[v] = 2;
      for (int32_t q = 0; q < groupsA->nzs[v]; ++q) {
        const int32_t j = groupsA->sub[groupsA->ptr[v] + q];
        // byrow is indexed by plain column and lists the groups using it. Groups with groupkeep of
        // 1 or more are not flagged by this propagation, though one flagged on entry is still
        // expanded.
        for (int32_t p = 0; p < byrow->nzs[j]; ++p) {
          const int32_t g2 = byrow->sub[byrow->ptr[j] + p];
          if ((!groupkeep || groupkeep[g2] < 1) && !densegroup[g2]) {
            densegroup[g2] = 1;
            sysenv_assert(sys, kSrc, __LINE__, top < ngrp);
            stack[top++] = g2;
          }
        }
      }
    }
    spm32_free(&byrow);
    sysenv_free(sys, kSrc, __LINE__, stack);
  }
  if (nterm >= 1) {
    uint32_t *bits =
        sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, static_cast<size_t>(bitvec_words(n) + 1));
    if (!bits) return 1;
    for (int32_t j = 0; j < n; ++j)
      if (densecol[j]) bitvec_setbit(bits, j);
    for (int32_t gi = 0; gi < ngrp; ++gi)
      if (densegroup[gi])
        for (int32_t q = 0; q < groupsA->nzs[gi]; ++q)
          bitvec_setbit(bits, groupsA->sub[groupsA->ptr[gi] + q]);
    // A term becomes dense as soon as either side uses a dense column or a column of a dense
    // group. The incoming flags are overwritten.
    for (int32_t t = 0; t < nterm; ++t) {
      denseterm[t] = 0;
      for (const spm32 *side : {termsU, termsV})
        for (int32_t q = 0; q < side->nzs[t]; ++q)
          if (bitvec_test(bits, side->sub[side->ptr[t] + q])) denseterm[t] = 1;
    }
    sysenv_free(sys, kSrc, __LINE__, bits);
  }
  return 0;
}

// First dense detection, from degrees alone. The graph has rows, plain columns, groups and
// semidefinite rows as nodes, joined where a source has an entry in a row. Nodes with a degree far
// above the average are peeled off from the top, and the columns and groups among them are
// flagged. ipfacsetup_finishdense then settles the dependent flags.
int32_t ipfacsetup_densepass1(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                              const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                              const spmat *colstore, const spmat *rowstore, const kosm *barrows,
                              const int32_t *colrep, int32_t *densecol, int32_t *densegroup,
                              int32_t *denseterm) {
  sysenv *sys = f->sys;
  const int32_t m = f->m, ncol = f->numcols;
  std::fill(densecol, densecol + ncol, 0);
  std::fill(densegroup, densegroup + f->numgroups, 0);
  std::fill(denseterm, denseterm + f->numterms, 0);
  // The flags have been zeroed before this test, so with detection off the caller still gets a
  // usable answer.
  if (f->iparam[IPFAC_IPAR_DENSEDETECT] < 1) return 0;
  if (ipfacsetup_buildlists(f, groupsA, termsU, termsV, colstore, nullptr, nullptr, nullptr,
                            nullptr))
    return 1;
  const int32_t ngrp = f->grp.cnt ? f->numgroups : 0;
  const int32_t nbar = barrows ? f->numbarrows : 0;
  const int32_t N = m + ncol + ngrp + nbar;
  scratch w(sys);
  int32_t *deg = w.get<int32_t>(N, true);
  int32_t *head = w.get<int32_t>(static_cast<int64_t>(N) + 1);
  int32_t *next = w.get<int32_t>(N);
  uint8_t *removed = w.get<uint8_t>(N, true);
  if (w.failed) return 1;
  // Node numbers run over rows, columns, groups and semidefinite rows: g0 is the first group and
  // b0 the first semidefinite row. With m = 10 and 4 columns, node 12 is column 2 and node 14
  // group 0.
  const int32_t g0 = m + ncol, b0 = m + ncol + ngrp;
  auto colrows = [&](int32_t j, auto fn) {
    for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e) fn(colstore->sub[e]);
  };
  auto grouprows = [&](int32_t gi, auto fn) {
    for (int32_t q = 0; q < f->grp.cnt[gi]; ++q) fn(f->grp.rows[f->grp.start[gi] + q]);
  };
  for (int32_t j = 0; j < ncol; ++j)
    if (isactive(active, j)) {
      deg[m + j] = collen(colstore, j);
      colrows(j, [&](int32_t r) { ++deg[r]; });
    }
  for (int32_t gi = 0; gi < ngrp; ++gi) {
    deg[g0 + gi] = f->grp.cnt[gi];
    grouprows(gi, [&](int32_t r) { ++deg[r]; });
  }
  for (int32_t b = 0; b < nbar; ++b) {
    const int32_t nb = kosm_getrowcounts(barrows)[b];
    deg[b0 + b] = nb;
    const int32_t *cols = kosm_getblockcols(barrows) + kosm_getrowstarts(barrows)[b];
    for (int32_t q = 0; q < nb; ++q) ++deg[cols[q]];
  }
  int64_t s = 0;
  // The sum of the degrees is twice the number of edges, so removing a node of degree d takes 2d
  // off it. c counts the nodes still present.
  for (int32_t v = 0; v < N; ++v) s += deg[v];
  int64_t c = N;
  std::fill(head, head + N + 1, N);
  // Semidefinite rows stay out of the buckets. They raise the degrees and counts but cannot be
  // removed as hubs, as there is no flag to set for them.
  for (int32_t v = 0; v < b0; ++v) {
    sysenv_assert(sys, kSrc, __LINE__, deg[v] >= 0 && deg[v] <= N);
    next[v] = head[deg[v]];
    head[deg[v]] = v;
  }
  // Drops a removed node's edges from its live neighbours.
  auto lower = [&](int32_t v) {
    auto dec = [&](int32_t u) {
      if (!removed[u] && deg[u] > 0) --deg[u];
    };
    if (v < m) {
      for (int64_t e = rowstore->ptrb[v]; e < rowstore->ptre[v]; ++e)
        if (isactive(active, rowstore->sub[e])) dec(m + rowstore->sub[e]);
      for (int32_t q = 0; q < (ngrp ? f->grp.rowcnt[v] : 0); ++q)
        dec(g0 + f->grp.rowidx[f->grp.rowstart[v] + q]);
    } else if (v < g0) {
      colrows(v - m, dec);
    } else {
      grouprows(v - g0, dec);
    }
  };
  // Singletons: columns and groups of one row.
  for (int32_t v = head[1]; v != N; v = next[v]) {
    if (v < m || deg[v] >= 2) continue;
    sysenv_assert(sys, kSrc, __LINE__, v >= g0 || isactive(active, v - m));
    sysenv_assert(sys, kSrc, __LINE__, s >= 2 * static_cast<int64_t>(deg[v]));
    s -= 2 * static_cast<int64_t>(deg[v]);
    --c;
    removed[v] = 1;
    lower(v);
  }
  // Hubs, from the highest degree down.
  bool stop = false;
  for (int32_t d = N; d >= 2 && !stop; --d) {
    for (int32_t v = head[d]; v != N && !stop;) {
      const int32_t nv = next[v];
      if (removed[v]) {
        v = nv;
        continue;
      }
      // Buckets are corrected lazily: lower reduces deg but leaves the node where it was linked.
      // When the node turns up with a smaller degree it is moved down to its true bucket, or
      // dropped from the count when fewer than two edges remain. nv is read beforehand because the
      // move overwrites next.
      if (deg[v] < d) {
        if (deg[v] >= 2) {
          next[v] = head[deg[v]];
          head[deg[v]] = v;
        } else {
          --c;
        }
        v = nv;
        continue;
      }
      sysenv_assert(sys, kSrc, __LINE__, deg[v] == d && s >= 2 * static_cast<int64_t>(d));
      const int64_t lg = c > 1 ? intmath_ceillog2_i64(c) : 0;
      // Divided by c, the test stops once d is below the average degree plus 20 times the
      // rounded-up binary logarithm of c. With c = 1000 and s = 10000 the limit is 10 + 200, so
      // peeling ends at degree 209. Degrees are visited downwards, so lower buckets are not tried
      // after that.
      if (c * d < s + 20 * c * lg) {
        stop = true;
        break;
      }
      --c;
      s -= 2 * static_cast<int64_t>(d);
      removed[v] = 1;
      // A row can be a hub too. It gets no flag, but its removal lowers the degrees of its columns
      // and groups and so affects who is taken next.
      if (v >= m && v < g0) {
        sysenv_assert(sys, kSrc, __LINE__, isactive(active, v - m));
        densecol[v - m] = 1;
      } else if (v >= g0) {
        densegroup[v - g0] = 1;
      }
      lower(v);
      v = nv;
    }
  }
  return ipfacsetup_finishdense(f, active, groupkeep, groupsA, termsU, termsV, colrep, densecol,
                                densegroup, denseterm);
}

int32_t ipfacsetup_denseclosure(ipfac *f, const spm32 *groupsA, const spm32 *termsU,
                                const spm32 *termsV, int32_t *densecol, int32_t *densegroup,
                                int32_t *denseterm) {
  sysenv *sys = f->sys;
  const int32_t n = f->numcols, ngrp = groupsA ? f->numgroups : 0;
  const int32_t nterm = termsU && termsV ? f->numterms : 0;
  // Only group flags can change here, so without groups there is nothing to extend.
  if (ngrp < 1) return 0;
  const int32_t items = n + ngrp + nterm;
  spm32 *gt = spm32_copy(1, groupsA);
  spm32 *ut = nterm ? spm32_copy(1, termsU) : nullptr;
  spm32 *vt = nterm ? spm32_copy(1, termsV) : nullptr;
  int32_t *mark = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(items));
  int32_t *stack = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(items));
  int32_t r = 1;
  if (gt && mark && stack && (!nterm || (ut && vt))) {
    r = 0;
    // mark is 0 for unreached, onstack while waiting, and otherwise the component number. onstack
    // must differ from the numbers in use, hence the check on comp after the loop.
    const int32_t onstack = n + 1;
    int32_t comp = 0;
    auto isdense = [&](int32_t i) {
      return i < n ? densecol[i] != 0 : i < n + ngrp ? densegroup[i - n] != 0 : denseterm[i - n - ngrp] != 0;
    };
    // Depth-first search from each dense item over shared plain columns: a column leads to its
    // groups and terms, and these lead back to their columns. An item is marked when pushed, so it
    // is stacked at most once and the stack needs just items entries.
    for (int32_t i0 = 0; i0 < items; ++i0) {
      if (mark[i0] || !isdense(i0)) continue;
      ++comp;
      int32_t top = 0;
      stack[top++] = i0;
      mark[i0] = onstack;
      auto reach = [&](int32_t i) {
        sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < items);
        sysenv_assert(sys, kSrc, __LINE__, mark[i] == 0 || mark[i] == onstack || mark[i] == comp);
        if (mark[i] == 0) mark[i] = onstack, stack[top++] = i;
      };
      while (top > 0) {
        const int32_t v = stack[--top];
        mark[v] = comp;
        if (v < n) {
          for (int32_t q = 0; q < gt->nzs[v]; ++q) reach(n + gt->sub[gt->ptr[v] + q]);
          if (nterm) {
            for (int32_t q = 0; q < ut->nzs[v]; ++q) reach(n + ngrp + ut->sub[ut->ptr[v] + q]);
            for (int32_t q = 0; q < vt->nzs[v]; ++q) reach(n + ngrp + vt->sub[vt->ptr[v] + q]);
          }
        } else if (v < n + ngrp) {
          const int32_t gi = v - n;
          for (int32_t q = 0; q < groupsA->nzs[gi]; ++q) reach(groupsA->sub[groupsA->ptr[gi] + q]);
        } else {
          const int32_t t = v - n - ngrp;
          for (const spm32 *side : {termsU, termsV})
            for (int32_t q = 0; q < side->nzs[t]; ++q) reach(side->sub[side->ptr[t] + q]);
        }
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, comp <= std::max(n, 1));
    for (int32_t i = 0; i < items; ++i)
      if (mark[i] == onstack) sysenv_fatal(sys, kSrc, __LINE__, "j=%d nil: %d", i, onstack);
    // Reached groups become dense. Columns and terms that were reached on the way keep the flags
    // they had.
    for (int32_t gi = 0; gi < ngrp; ++gi)
      if (mark[n + gi]) densegroup[gi] = 1;
  }
  spm32_free(&gt);
  spm32_free(&ut);
  spm32_free(&vt);
  sysenv_free(sys, kSrc, __LINE__, mark);
  sysenv_free(sys, kSrc, __LINE__, stack);
  return r;
}

int32_t ipfacsetup_gpprogress(void *factor, int32_t) {
  auto *f = static_cast<ipfac *>(factor);
  // Without a user callback the partitioning runs on; otherwise any nonzero answer is reduced to
  // 1, which asks it to stop.
  if (!f->cbfunc) return 0;
  return ipfac_event(f, 9) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Second dense-column pass.

int32_t ipfacsetup_wantpass2(const ipfac *f, const ipfac_mlresult *res, int64_t numedges,
                             const spmat *colstore, const int32_t *active) {
  if (f->iparam[IPFAC_IPAR_DENSEDETECT] < 1) return 0;
  const int32_t L = res->ldim;
  // The second pass is tried only when the elimination tree is higher than this cutoff. For ldim =
  // 100000 the two bounds are 6250 and 256 * 17 = 4352, so the height must exceed 4352; for small
  // systems the floor of 128 applies.
  const int64_t c = std::min<int64_t>(L / 16, 256 * static_cast<int64_t>(intmath_ceillog2(L)));
  const int64_t cutoff = std::max<int64_t>(128, c);
  if (cutoff >= res->height) return 0;
  const int64_t m = f->m;
  // A nearly full graph made of short columns, at most 50 rows each, offers no dense column worth
  // removing. With groups or terms present this shortcut is not taken.
  if (f->numgroups == 0 && f->numterms == 0 && 10 * numedges >= 4 * m * (m + 1)) {
    bool short_ = true;
    for (int32_t j = 0; j < f->numcols && short_; ++j)
      if (isactive(active, j) && collen(colstore, j) >= 51) short_ = false;
    if (short_) return 0;
  }
  return 1;
}

namespace {

// Nested decomposition of the candidate-row graph: hubs and small
// separators are removed until every remaining piece is small, sparse or
// well connected. Removed nodes are appended to removedlist.
int32_t decompose(ipfac *f, graph *dg, int32_t k, int32_t *removedlist, int32_t *nremoved) {
  sysenv *sys = f->sys;
  const int32_t n0 = dg->numnodes;
  scratch w(sys);
  // Node sets are stacked back to back, with setend giving the end of each, so the top set runs
  // from the end of the one below it up to top. Nodes 0 to k - 1 are the candidates and the others
  // are rows.
  int32_t *setnodes = w.get<int32_t>(4 * static_cast<int64_t>(n0) + 4);  // node stack
  int32_t *setend = w.get<int32_t>(n0 + 2);                             // end of each set
  uint8_t *removed = w.get<uint8_t>(n0, true);
  int32_t *inset = w.get<int32_t>(n0);
  int32_t *comp = w.get<int32_t>(n0);
  int32_t *bfs = w.get<int32_t>(n0);
  int32_t *deg = w.get<int32_t>(n0);
  int32_t *bhead = w.get<int32_t>(static_cast<int64_t>(n0) + 1);
  int32_t *bnext = w.get<int32_t>(n0);
  int32_t *labels = w.get<int32_t>(n0);
  int32_t *gwork = w.get<int32_t>(2 * static_cast<int64_t>(n0) + 1);
  if (w.failed) return 1;
  std::fill(inset, inset + n0, -1);
  // Candidates not yet removed. Once none is left, splitting further could flag nothing, and the
  // loop ends.
  int64_t R = k;
  int32_t nsets = 0;
  int64_t top = 0;  // used entries of setnodes
  for (int32_t v = 0; v < n0; ++v) setnodes[top++] = v;
  setend[nsets++] = static_cast<int32_t>(top);
  *nremoved = 0;
  int32_t stamp = 0;
  while (nsets > 0 && R >= 1) {
    // Drop removed nodes of the top set.
    int64_t b = nsets > 1 ? setend[nsets - 2] : 0;
    int64_t e = b;
    // Nodes removed in the previous round are squeezed out in place, so a set that is left on the
    // stack after a removal is processed again in its reduced form.
    for (int64_t q = b; q < top; ++q)
      if (!removed[setnodes[q]]) setnodes[e++] = setnodes[q];
    top = e;
    setend[nsets - 1] = static_cast<int32_t>(top);
    int32_t n = static_cast<int32_t>(top - b);
    if (n == 0) {
      --nsets;
      continue;
    }
    {
      // Connected components inside the set.
      phase t(f, kTimerDenseDC);
      // A fresh stamp marks membership of the present set, so inset need not be cleared between
      // rounds.
      ++stamp;
      for (int64_t q = b; q < top; ++q) inset[setnodes[q]] = stamp, comp[setnodes[q]] = -1;
      int32_t ncomp = 0, nb = 0;
      for (int64_t q = b; q < top; ++q) {
        const int32_t s0 = setnodes[q];
        if (comp[s0] >= 0) continue;
        int32_t h = nb;
        bfs[nb++] = s0;
        comp[s0] = ncomp;
        while (h < nb) {
          const int32_t v = bfs[h++];
          const int32_t *adj = dg->adj + dg->adjstart[v];
          for (int32_t a = 0; a < dg->degree[v]; ++a) {
            const int32_t u = adj[a];
            if (inset[u] == stamp && !removed[u] && comp[u] < 0) comp[u] = ncomp, bfs[nb++] = u;
          }
        }
        ++ncomp;
      }
      if (ncomp >= 2) {
        // bfs holds the set component by component: push them as sets.
        --nsets;
        top = b;
        // The set is replaced by its components, and b and n then describe the last one, which is
        // now on top. The others wait for later rounds. A connected set stays as it is.
        int32_t cur = comp[bfs[0]];
        for (int32_t q = 0; q < nb; ++q) {
          if (comp[bfs[q]] != cur) {
            setend[nsets++] = static_cast<int32_t>(top);
            cur = comp[bfs[q]];
          }
          setnodes[top++] = bfs[q];
        }
        setend[nsets++] = static_cast<int32_t>(top);
        b = setend[nsets - 2];
        n = static_cast<int32_t>(top - b);
      }
    }
    // Sets below 250 nodes are given up without removing anything, as are those below in which no
    // candidate has 12 or more neighbours.
    if (n < 250) {
      --nsets;
      top = b;
      continue;
    }
    graph *sub = nullptr;
    {
      phase t(f, kTimerDenseCG);
      sub = graph_induced(dg, n, setnodes + b, gwork);
    }
    if (!sub) return 1;
    int64_t T = 0;
    int32_t maxcand = 0;
    for (int32_t i = 0; i < n; ++i) {
      deg[i] = sub->degree[i];
      T += deg[i];
      if (setnodes[b + i] < k) maxcand = std::max(maxcand, deg[i]);
    }
    if (maxcand < 12) {
      graph_free(&sub);
      --nsets;
      top = b;
      continue;
    }
    // Hub removal by degree buckets.
    std::fill(bhead, bhead + n + 1, -1);
    for (int32_t i = 0; i < n; ++i) bnext[i] = bhead[deg[i]], bhead[deg[i]] = i;
    int64_t c = n;
    int32_t took = 0;
    bool stop = false;
    // Uses the lazily corrected degree buckets of ipfacsetup_densepass1, here on local node
    // numbers i, while removed and removedlist use the global number v = setnodes[b + i].
    for (int32_t d = n; d >= 1 && !stop; --d) {
      for (int32_t i = bhead[d]; i >= 0 && !stop;) {
        const int32_t ni = bnext[i];
        const int32_t v = setnodes[b + i];
        if (removed[v]) {
          i = ni;
          continue;
        }
        sysenv_assert(sys, kSrc, __LINE__, deg[i] <= d);
        if (deg[i] < d) {
          if (deg[i] >= 1) bnext[i] = bhead[deg[i]], bhead[deg[i]] = i;
          i = ni;
          continue;
        }
        const int64_t lg = c > 1 ? intmath_ceillog2_i64(c) : 0;
        // A node must have at least four times the average degree, and also exceed the average by
        // 20 logarithms. With c = 1000 and T = 100000 the bounds on d are 400 and 100 + 200, so
        // 400 decides; with T = 10000 they are 40 and 210, and 210 decides.
        if (d * c < std::max(4 * T, T + 20 * c * lg)) {
          stop = true;
          break;
        }
        if (T < 2 * static_cast<int64_t>(d))
          sysenv_fatal(sys, kSrc, __LINE__, "Degree error. tdeg: %ld degrees[%d]: %d\n",
                       static_cast<long>(T), i, d);
        T -= 2 * static_cast<int64_t>(d);
        --c;
        if (v < k) --R;
        const int32_t *adj = sub->adj + sub->adjstart[i];
        for (int32_t a = 0; a < sub->degree[i]; ++a)
          if (!removed[setnodes[b + adj[a]]] && deg[adj[a]] > 0) --deg[adj[a]];
        deg[i] = 0;
        removed[v] = 1;
        removedlist[(*nremoved)++] = v;
        ++took;
        i = ni;
      }
    }
    // When hubs were taken, the set stays on the stack and its remainder is split into components
    // first. Partitioning is tried only on a set without hubs.
    if (took == 0) {
      // T counts each edge twice, so a set with an average degree of a tenth of its size or more
      // is left whole: from T = 9000 on for 300 nodes.
      if (10 * T >= static_cast<int64_t>(n) * n) {
        graph_free(&sub);
        --nsets;
        top = b;
        continue;
      }
      phase t(f, kTimerDenseGP);
      graphpar_param param;
      graphpar_defaultparam(&param);
      param.multithreaded = 0;
      graphpar_stats stats;
      graphpar_initstats(sys, &stats);
      int32_t pw[3] = {0, 0, 0};
      const int32_t gres = graphpar_bisect(f->cotton, sub, &stats, &param, labels, pw, 0);
      if (gres == -1) {
        graph_free(&sub);
        return 1;
      }
      if (gres != 0) {
        sysenv_printf(sys, "gpres: %d\n", gres);
        sysenv_assert(sys, kSrc, __LINE__, 0);
      }
      int32_t s = 0;
      for (int32_t i = 0; i < n; ++i) s += labels[i] == 2;
      // Nodes labelled 2 form the separator. If they are a quarter of the set or more, the split
      // is judged too dear and the set is dropped; otherwise they are removed and the next round
      // finds the pieces as components.
      if (4 * static_cast<int64_t>(s) >= n) {
        graph_free(&sub);
        --nsets;
        top = b;
        continue;
      }
      for (int32_t i = 0; i < n; ++i)
        if (labels[i] == 2) {
          const int32_t v = setnodes[b + i];
          sysenv_assert(sys, kSrc, __LINE__, !removed[v]);
          removed[v] = 1;
          removedlist[(*nremoved)++] = v;
          if (v < k) --R;
        }
    }
    graph_free(&sub);
    sysenv_assert(sys, kSrc, __LINE__, R >= 0);
  }
  return 0;
}

int64_t densecount(int32_t ncol, int32_t ngrp, int32_t nterm, const int32_t *c, const int32_t *g,
                   const int32_t *t, const int32_t *c2, const int32_t *g2, const int32_t *t2) {
  // Without the second set of arrays this counts the flagged items, with them the items flagged in
  // both. A term counts double, once per side.
  int64_t a = 0;
  for (int32_t j = 0; j < ncol; ++j) a += c[j] && (!c2 || c2[j]);
  for (int32_t j = 0; j < ngrp; ++j) a += g[j] && (!g2 || g2[j]);
  for (int32_t j = 0; j < nterm; ++j) a += 2 * (t[j] && (!t2 || t2[j]));
  return a;
}

}  // namespace

// Second dense detection, used when the first order gives a high tree. Long columns and groups
// become candidates, decompose picks those whose removal splits the graph, and the resulting flags
// are ordered and costed as a trial. order, the flags, g and res change together and only if the
// trial needs no more work.
int32_t ipfacsetup_densepass2(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                              const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                              const spmat *colstore, const spmat *rowstore, const kosm *barrows,
                              const ipfac_barindex *bar, const int32_t *colrep, int32_t *densecol,
                              int32_t *densegroup, int32_t *denseterm, int32_t *order,
                              ipfac_ordgraph *g, ipfac_mlresult *res) {
  sysenv *sys = f->sys;
  const int32_t m = f->m, ncol = f->numcols;
  const int32_t ngrp = groupsA ? f->numgroups : 0;
  const int32_t nterm = termsU && termsV ? f->numterms : 0;
  scratch w(sys);
  int32_t *neworder = w.get<int32_t>(m);
  int32_t *ncolf = w.get<int32_t>(ncol, true);
  int32_t *ngrpf = w.get<int32_t>(ngrp, true);
  int32_t *ntrmf = w.get<int32_t>(nterm, true);
  if (w.failed) return 1;
  const auto D = static_cast<int64_t>(std::ceil(std::sqrt(2.0 * static_cast<double>(res->nztotal))));
  {
    phase t(f, kTimerDenseDet);
    if (ncol + ngrp + (barrows ? f->numbarrows : 0) >= 1 && m >= 1) {
      // Null flags restore the full group lists, since the histogram must also see groups that the
      // first pass flagged.
      if (ipfacsetup_buildlists(f, groupsA, termsU, termsV, colstore, nullptr, nullptr, nullptr,
                                nullptr))
        return 1;
      int32_t *hist = w.get<int32_t>(static_cast<int64_t>(m) + 1, true);
      int32_t *cand = w.get<int32_t>(ncol + ngrp);
      if (w.failed) return 1;
      for (int32_t j = 0; j < ncol; ++j)
        if (isactive(active, j)) ++hist[collen(colstore, j)];
      for (int32_t gi = 0; gi < ngrp; ++gi) ++hist[f->grp.cnt[gi]];
      int32_t t = m;
      if (m >= 9) {
        int64_t r = 0;
        bool stopped = false;
        // Lowers t until the items of length t or more reach half of m or exceed D, and then takes
        // only those strictly longer, so the candidates stay within both limits. Example: m = 100,
        // D = 20, 15 columns of length 80 and 10 of length 40. The count reaches 25 at t = 40, and
        // the 15 longer ones are the candidates. Without a stop, lengths above 8 qualify.
        for (t = m; t >= 9; --t) {
          r += hist[t];
          if (2 * r >= m || r > D) {
            stopped = true;
            break;
          }
        }
        if (!stopped) t = 8;
      }
      int32_t k = 0;
      if (t < m) {
        for (int32_t j = 0; j < ncol; ++j)
          if (isactive(active, j) && collen(colstore, j) > t) ncolf[j] = 1, cand[k++] = j;
        for (int32_t gi = 0; gi < ngrp; ++gi)
          if (f->grp.cnt[gi] > t) ngrpf[gi] = 1, cand[k++] = ncol + gi;
      }
      if (k >= 1) {
        ipfac_ordgraph lg{};
        // Treating the candidates as dense leaves a row graph made by the other sources alone; the
        // candidates are then added to it as nodes of their own.
        if (ipfacsetup_symbschur(f, active, groupsA, termsU, termsV, colstore, rowstore, barrows,
                                 bar, ncolf, ngrpf, ntrmf, 0, &lg)) {
          ipfac_ordgraph_clear(sys, &lg);
          return 1;
        }
        // The graph call has just emptied the lists of the candidate groups, and candrows reads
        // them next.
        if (ipfacsetup_buildlists(f, groupsA, termsU, termsV, colstore, nullptr, nullptr, nullptr,
                                  nullptr)) {
          ipfac_ordgraph_clear(sys, &lg);
          return 1;
        }
        // Candidate-row graph: candidates 0 .. k-1, rows k .. k+m-1.
        int32_t *cap = w.get<int32_t>(k + m);
        int32_t *removedlist = w.get<int32_t>(k + m);
        if (w.failed) {
          ipfac_ordgraph_clear(sys, &lg);
          return 1;
        }
        auto candrows = [&](int32_t c, auto fn) {
          const int32_t s = cand[c];
          if (s < ncol) {
            for (int64_t e = colstore->ptrb[s]; e < colstore->ptre[s]; ++e) fn(colstore->sub[e]);
          } else {
            const int32_t gi = s - ncol;
            for (int32_t q = 0; q < f->grp.cnt[gi]; ++q) fn(f->grp.rows[f->grp.start[gi] + q]);
          }
        };
        // The capacities must equal the edges added below. The row's own entry in the list is
        // subtracted, because loops are not added.
        for (int32_t i = 0; i < m; ++i) cap[k + i] = lg.degree[i] - 1;
        for (int32_t c = 0; c < k; ++c) {
          cap[c] = 0;
          candrows(c, [&](int32_t r) { ++cap[c], ++cap[k + r]; });
        }
        graph *dg = graph_create(sys, f->buf, k + m, cap);
        if (!dg) {
          ipfac_ordgraph_clear(sys, &lg);
          return 1;
        }
        sysenv_assert(sys, kSrc, __LINE__, dg->numnodes == k + m);
        for (int32_t c = 0; c < k; ++c)
          candrows(c, [&](int32_t r) {
            graph_addedge(dg, c, k + r, 1);
            graph_addedge(dg, k + r, c, 1);
          });
        for (int32_t i = 0; i < m; ++i)
          for (int32_t q = 0; q < lg.degree[i]; ++q) {
            const int32_t j = lg.adj[lg.start[i] + q];
            if (j != i) graph_addedge(dg, k + i, k + j, 1);
          }
        ipfac_ordgraph_clear(sys, &lg);
        int32_t nrem = 0;
        const int32_t dr = decompose(f, dg, k, removedlist, &nrem);
        graph_free(&dg);
        if (dr) return 1;
        std::fill(ncolf, ncolf + ncol, 0);
        std::fill(ngrpf, ngrpf + ngrp, 0);
        for (int32_t q = 0; q < nrem; ++q) {
          const int32_t v = removedlist[q];
          // Rows that were removed as hubs or separators helped to split the graph but have no
          // flag; only candidates count.
          if (v >= k) continue;
          const int32_t s = cand[v];
          if (s < ncol) {
            sysenv_assert(sys, kSrc, __LINE__, isactive(active, s));
            ncolf[s] = 1;
          } else {
            ngrpf[s - ncol] = 1;
          }
        }
        if (ipfacsetup_finishdense(f, active, groupkeep, groupsA, termsU, termsV, colrep, ncolf,
                                   ngrpf, ntrmf))
          return 1;
      }
    }
  }
  if (colrep)
    for (int32_t j = 0; j < ncol; ++j) {
      if (!ncolf[j] && colrep[j] != ncol) ncolf[colrep[j]] = 0;
      if (ncolf[j] && colrep[j] != ncol && !ncolf[colrep[j]]) ncolf[j] = 0;
    }
  const int64_t a = densecount(ncol, ngrp, nterm, densecol, densegroup, denseterm, nullptr,
                               nullptr, nullptr);
  const int64_t b = densecount(ncol, ngrp, nterm, ncolf, ngrpf, ntrmf, nullptr, nullptr, nullptr);
  const int64_t o = densecount(ncol, ngrp, nterm, densecol, densegroup, denseterm, ncolf, ngrpf,
                               ntrmf);
  // Equal counts together with an equally large overlap mean the two selections are the same, so a
  // trial would repeat the present result.
  if (a == b && o == b) return 0;
  ipfac_ordgraph ng{};
  ipfac_mlresult nres{};
  int32_t r = ipfacsetup_symbschur(f, active, groupsA, termsU, termsV, colstore, rowstore, barrows,
                                   bar, ncolf, ngrpf, ntrmf, 1, &ng);
  if (r == 0)
    r = ipfacsetup_mlorder(f, active, groupsA, termsU, termsV, colstore, barrows, colrep, ncolf,
                           ngrpf, ntrmf, &ng, nullptr, neworder, &nres);
  // A tie goes to the trial. g's old arrays are freed before the struct copy hands over those of
  // ng, which must then not be cleared. In the other branch, taken on a failure too, ng is freed
  // and g stays valid.
  if (r == 0 && workcount_compare(&res->flops, &nres.flops) >= 0) {
    std::copy(neworder, neworder + m, order);
    std::copy(ncolf, ncolf + ncol, densecol);
    std::copy(ngrpf, ngrpf + ngrp, densegroup);
    std::copy(ntrmf, ntrmf + nterm, denseterm);
    ipfac_ordgraph_clear(sys, g);
    *g = ng;
    *res = nres;
  } else {
    ipfac_ordgraph_clear(sys, &ng);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Hat-Schur set-up: the pattern of the scaled columns in factor positions,
// the duplicate classes and the planned product.

int32_t ipfac_permunion(const spmat *colstore, int32_t count, const int32_t *cols,
                        const int32_t *iperm, int32_t *size, int32_t *out, uint32_t *mark) {
  // The union of ipfacsetup_colunion, but in factor positions and with a bitmap, which must be
  // zero on entry and is zero again on return. The result is in order of discovery, so callers
  // needing sorted positions sort it afterwards.
  int32_t n = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = cols[t];
    for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e) {
      const int32_t p = iperm[colstore->sub[e]];
      if (!bitvec_test(mark, p)) {
        bitvec_setbit(mark, p);
        out[n++] = p;
      }
    }
  }
  for (int32_t t = 0; t < n; ++t) bitvec_clearbit(mark, out[t]);
  if (size) *size = n;
  return n;
}

namespace {

// Relative tolerance of the value ratios of two proportional columns.
const double kDupTol = 1e-12;

// 1 when column j is rho times column r entry by entry (same pattern assumed).
bool proportional(const spmat *a, int32_t j, int32_t r) {
  const double *vj = a->val + a->ptrb[j], *vr = a->val + a->ptrb[r];
  const int64_t len = a->ptre[j] - a->ptrb[j];
  // The ratio comes from the first entries, so columns starting with a zero are not treated as
  // proportional. The comparison goes by entry number and therefore needs both columns to list
  // their rows in the same order.
  if (len < 1 || vr[0] == 0.0 || vj[0] == 0.0) return false;
  const double rho = vj[0] / vr[0];
  if (!std::isfinite(rho)) return false;
  // The test is written as a negated "<=" so that a NaN makes it fail and the columns stay
  // separate.
  for (int64_t e = 1; e < len; ++e)
    if (!(std::fabs(vj[e] - rho * vr[e]) <= kDupTol * std::max(std::fabs(vj[e]), std::fabs(rho * vr[e]))))
      return false;
  return true;
}

}  // namespace

// For each listed column, dupparent receives the column it is a multiple of, or n. Example:
// columns 2 = (1, 2), 5 = (2, 4) and 7 = (1, 3) share a pattern; 5 gets parent 2, while 7 matches
// no representative and becomes one.
int32_t ipfac_anadup(ipfac *f, const spmat *colstore, int32_t s, const int32_t *list,
                     int32_t *dupparent) {
  phase t(f, 70);
  sysenv *sys = f->sys;
  const int32_t n = f->numcols, m = f->m;
  std::fill(dupparent, dupparent + n, n);
  if (s < 2 || !colstore->sub || !colstore->val) return 0;
  scratch w(sys);
  int32_t *len = w.get<int32_t>(n, true);
  int32_t *cand = w.get<int32_t>(n);
  int32_t *link = w.get<int32_t>(n);
  int32_t *pos = w.get<int32_t>(n, true);
  int32_t *head = w.get<int32_t>(m, true);
  int32_t *members = w.get<int32_t>(s);
  int32_t *reps = w.get<int32_t>(s);
  if (w.failed) return 1;
  int32_t k = 0;
  for (int32_t t = 0; t < s; ++t) {
    const int32_t j = list[t];
    sysenv_assert(sys, kSrc, __LINE__, j >= 0 && j < n);
    len[j] = collen(colstore, j);
    if (len[j] > 0) cand[k++] = j;
  }
  // Classes of equal patterns, then within each class the columns that are
  // multiples of one another: the first column of such a subclass stands
  // for the others.
  dupsub_find(sys, n, std::max(m, 1), colstore->ptrb, len, colstore->sub, nullptr, &k, cand, link,
              n, pos, std::max(m, 1), head);
  for (int32_t c = 0; c < k; ++c) {
    int32_t nmem = 0, nrep = 0;
    for (int32_t v = cand[c]; v != n; v = link[v]) members[nmem++] = v;
    if (nmem < 2) continue;
    // Sorting makes the lowest column number the representative, whatever order the search chained
    // the members in. A representative has no parent itself, so the links are one level deep, as
    // the weight folding in ipfac_hatschur needs.
    std::sort(members, members + nmem);
    for (int32_t x = 0; x < nmem; ++x) {
      const int32_t v = members[x];
      int32_t r = 0;
      while (r < nrep && !proportional(colstore, v, reps[r])) ++r;
      if (r < nrep)
        dupparent[v] = reps[r];
      else
        reps[nrep++] = v;
    }
  }
  return 0;
}

// Lays out the scaled columns for the numeric phase: the n plain columns first, then one per
// group, with rows as factor positions. It needs f->iperm and the analysed f->chol, and the lists
// built with the final flags. On failure the arrays stay in f.
int32_t ipfacsetup_hatsetup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                            const spmat *colstore, const int32_t *densecol,
                            const int32_t *densegroup) {
  phase t72(f, 72);
  sysenv *sys = f->sys;
  const int32_t m = f->m, n = f->numcols;
  const int32_t ng = groupsA ? f->numgroups : 0;
  if (m < 1) return 0;
  f->pccount = 0;
  scratch w(sys);
  uint32_t *mark = w.get<uint32_t>(bitvec_words(m), true);
  int32_t *list = w.get<int32_t>(m);
  if (w.failed) return 1;
  // Counts the entries of all plain columns, including dense and duplicate ones. Their space stays
  // reserved and their starts stay valid even though their counts are set to zero later.
  int64_t nnz = spmat_getnnz(colstore);
  for (int32_t g = 0; g < ng; ++g)
    if (!isset(densegroup, g))
      nnz += ipfac_permunion(colstore, groupsA->nzs[g], groupsA->sub + groupsA->ptr[g], f->iperm,
                             nullptr, list, mark);
  f->awncol = n + ng;
  f->awnnz = nnz;
  f->awcnt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(f->awncol, 1));
  f->awstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, std::max(f->awncol, 1));
  f->awrows = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(nnz, 1)));
  if (!f->awcnt || !f->awstart || !f->awrows) return 1;
  {
    phase t73(f, 73);
    int64_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      f->awstart[j] = at;
      // Copies the entry order of colstore unchanged, because scalecolumn later writes the values
      // in that same order.
      f->awcnt[j] = collen(colstore, j);
      for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e)
        f->awrows[at++] = f->iperm[colstore->sub[e]];
    }
    for (int32_t g = 0; g < ng; ++g) {
      const int32_t c = n + g;
      f->awstart[c] = at;
      // A dense group is left with count 0 from the zeroed allocation, which makes ipfac_hatschur
      // pass over it.
      if (isset(densegroup, g)) continue;
      const int32_t *cols = groupsA->sub + groupsA->ptr[g];
      for (int32_t q = 0; q < groupsA->nzs[g]; ++q)
        if (isset(densecol, cols[q]))
          sysenv_fatal(sys, kSrc, __LINE__, "k: %d j: %d checking adense => imply wdense", g, c);
      f->awcnt[c] = ipfac_permunion(colstore, groupsA->nzs[g], cols, f->iperm, nullptr,
                                    f->awrows + at, mark);
      at += f->awcnt[c];
    }
    sysenv_assert(sys, kSrc, __LINE__, at == nnz);
    if (ng > 0) {
      // Group columns sorted by position: through the position lists.
      int32_t *tcnt = w.get<int32_t>(m);
      int64_t *tstart = w.get<int64_t>(m);
      int32_t *tidx = w.get<int32_t>(nnz);
      if (w.failed) return 1;
      symord_transposelists(sys, m, ng, f->awcnt + n, f->awstart + n, f->awrows, tcnt, tstart,
                            tidx);
      // Positions are visited in ascending order and appended to each group column, which sorts
      // the columns without comparisons. The counts are zeroed to act as cursors and end at their
      // old values.
      for (int32_t g = 0; g < ng; ++g) f->awcnt[n + g] = 0;
      for (int32_t p = 0; p < m; ++p)
        for (int32_t q = 0; q < tcnt[p]; ++q) {
          const int32_t c = n + tidx[tstart[p] + q];
          f->awrows[f->awstart[c] + f->awcnt[c]++] = p;
        }
      w.drop(tcnt);
      w.drop(tstart);
      w.drop(tidx);
    }
  }
  f->dupparent = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, std::max(n, 1));
  uint32_t *skip = w.get<uint32_t>(bitvec_words(n), true);
  int32_t *cols = w.get<int32_t>(std::max(n, 1));
  if (!f->dupparent || w.failed) return 1;
  for (int32_t j = 0; j < n; ++j) {
    if (isset(densecol, j)) {
      sysenv_assert(sys, kSrc, __LINE__, isactive(active, j));
      bitvec_setbit(skip, j);
    } else if (!isactive(active, j)) {
      bitvec_setbit(skip, j);
    }
  }
  int32_t s = 0;
  for (int32_t j = 0; j < n; ++j)
    if (!bitvec_test(skip, j)) cols[s++] = j;
  if (ipfac_anadup(f, colstore, s, cols, f->dupparent)) return 1;
  workcount hat, dup, saved, zero;
  workcount_init(&hat);
  workcount_init(&dup);
  workcount_init(&saved);
  workcount_init(&zero);
  // Folding a duplicate costs 2 operations and saves its outer product, c(c + 1): for 10 rows that
  // is 110. The skip bit then keeps it out of the product.
  for (int32_t q = 0; q < s; ++q) {
    const int32_t j = cols[q];
    if (f->dupparent[j] == n) continue;
    bitvec_setbit(skip, j);
    const auto c = static_cast<uint64_t>(collen(colstore, j));
    workcount_addu64(&dup, 2);
    workcount_addu64(&saved, c * (c + 1));
  }
  for (int32_t j = 0; j < n; ++j) {
    // A zero count takes the column out of both the scaling and the product. Dense and inactive
    // columns end here together with the folded duplicates.
    if (bitvec_test(skip, j)) {
      f->awcnt[j] = 0;
      continue;
    }
    const auto c = static_cast<uint64_t>(f->awcnt[j]);
    workcount_addu64(&hat, c * (c + 1));
  }
  for (int32_t g = 0; g < ng; ++g) {
    const auto c = static_cast<uint64_t>(f->awcnt[n + g]);
    workcount_addu64(&hat, c * (c + 1));
  }
  const int32_t nterm = f->tu.cnt && f->tv.cnt ? f->numterms : 0;
  for (int32_t q = 0; q < nterm; ++q) {
    // Both halves of u v' + v u' are charged: lists of 2 and 3 rows cost 2 * 4 + 3 * 3 = 17.
    const auto u = static_cast<uint64_t>(f->tu.cnt[q]), v = static_cast<uint64_t>(f->tv.cnt[q]);
    workcount_addu64(&hat, u * (v + 1) + v * (u + 1));
  }
  workcount_add(&hat, &dup);
  workcount_copy(&f->flops[6], &hat);
  workcount_copy(&f->flops[11], &dup);
  workcount_copy(&f->flops[12], &saved);
  workcount_copy(&f->flops[13], &zero);
  workcount_copy(&f->flops[14], &zero);
  workcount_copy(&f->flops[15], &zero);
  workcount_copy(&f->flops[4], &zero);
  // Term patterns renumbered to positions, each list increasing.
  for (ipfac_termpattern *p : {&f->tu, &f->tv}) {
    if (nterm < 1) break;
    symord_transposemapped(sys, m, nterm, p->cnt, p->start, p->rows, f->iperm, p->rowcnt,
                           p->rowstart, p->rowidx);
    symord_transposelists(sys, nterm, m, p->rowcnt, p->rowstart, p->rowidx, p->cnt, p->start,
                          p->rows);
  }
  phase t82(f, 82);
  int32_t np = 0;
  int32_t *width = nullptr, *rows = nullptr, *subs = nullptr;
  int64_t *substart = nullptr;
  // The product writes straight into the factor's panels, so its plan needs their widths, rows and
  // row lists; the factor must have been analysed before.
  spchol_getfactor(f->chol, nullptr, &np, &width, &rows, nullptr, &substart, &subs, nullptr,
                   nullptr);
  f->aat = spaat_create(sys, f->menv, f->buf, f, 0, std::max(f->numthreads, 1), m, f->awncol,
                        f->awcnt, f->awstart, f->awrows, nterm, nterm ? f->tu.cnt : nullptr,
                        f->tu.start, f->tu.rows, f->tu.rowcnt, f->tu.rowstart, f->tu.rowidx,
                        nterm ? f->tv.cnt : nullptr, f->tv.start, f->tv.rows, f->tv.rowcnt,
                        f->tv.rowstart, f->tv.rowidx, np, width, rows, substart, subs);
  return f->aat ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Symbolic set-up driver and the ordering choice.

int32_t ipfacsetup_wantgp(const ipfac *f, const ipfac_mlresult *res) {
  // Options 2 and 3 ask for partitioning outright. Option 0 asks for it only when the factor has
  // at least twice the entries of the sources and the tree is higher than the cutoff, computed as
  // in ipfacsetup_wantpass2. Other options do without.
  if (f->m < 1) return 0;
  if (f->orderopt == 2 || f->orderopt == 3) return 1;
  if (f->orderopt != 0 || res->nztotal < 2 * res->nzest) return 0;
  const int64_t L = res->ldim;
  const int64_t c =
      std::min<int64_t>(L / 16, 256 * static_cast<int64_t>(intmath_ceillog2(static_cast<int32_t>(L))));
  const int64_t cutoff = c <= 128 ? 128 : c;
  return cutoff < res->height ? 1 : 0;
}

void ipfac_cholevent(void *factor, int32_t event, int32_t *answer) {
  static const int32_t kCodes[11] = {2, 5, 6, 7, 8, 9, 10, 4, 11, 12, 13};
  auto *f = static_cast<ipfac *>(factor);
  sysenv_assert(f->sys, kSrc, __LINE__, event >= 0 && event <= 10);
  // Translates the factor's event numbers into those of the user callback; event 7, for example,
  // is reported as code 4. Answers other than 0 and 2 are folded into 5, and without a callback
  // the answer is 0.
  int32_t r = f->cbfunc ? ipfac_event(f, kCodes[event]) : 0;
  if (r != 0 && r != 2) r = 5;
  if (answer) *answer = r;
}

namespace {

// Graph partitioning of the compressed graph; its parts become row groups of
// a second ordering, kept by the ordering option's rule.
int32_t gpstage(ipfac *f, const int32_t *active, const spm32 *groupsA, const spm32 *termsU,
                const spm32 *termsV, const spmat *colstore, const kosm *barrows,
                const int32_t *colrep, const int32_t *densecol, const int32_t *densegroup,
                const int32_t *denseterm, ipfac_ordgraph *g, int32_t *perm,
                ipfac_mlresult *res) {
  phase t(f, 96);
  sysenv *sys = f->sys;
  const int32_t m = f->m;
  ipfac_event(f, 8);
  scratch w(sys);
  int32_t *rowgroup = w.get<int32_t>(m);
  int32_t *cand = w.get<int32_t>(m);
  int32_t result = w.failed ? 1 : 0;
  sysenv_assert(sys, kSrc, __LINE__, g->numrows == m);
  sysenv_assert(sys, kSrc, __LINE__, g->cnumnodes <= m && g->cnumnodes == g->cgraphnodes);
  // The partitioning works on the compressed graph with its weights, so rows merged there
  // necessarily receive the same label.
  const int32_t nc = g->cnumnodes;
  graph *gp = result ? nullptr : graph_createw(sys, f->buf, nc, g->cdegree, g->cweight);
  int32_t *labels = w.get<int32_t>(nc);
  int32_t *sorted = w.get<int32_t>(nc);
  if (!gp || w.failed) result = 1;
  if (result == 0) {
    for (int32_t v = 0; v < nc; ++v)
      for (int32_t q = 0; q < g->cdegree[v]; ++q)
        if (g->cadj[g->cstart[v] + q] != v) graph_addedge(gp, v, g->cadj[g->cstart[v] + q], 1);
    graphpar_param param;
    graphpar_defaultparam(&param);
    param.multithreaded = f->numthreads >= 2;
    param.perm_valid_on_entry = 0;
    param.call_camd = 0;
    param.num_init_seeds = f->iparam[IPFAC_IPAR_GPSEEDS];
    graphpar_stats stats;
    graphpar_initstats(sys, &stats);
    stats.callback = ipfacsetup_gpprogress;
    stats.cbhandle = f;
    if (f->iparam[IPFAC_IPAR_DUMPGP])
      ipfacsetup_dumpgraph(f, "-gp.sgb.zst", "graph-partitioning", nc, g->cdegree, g->cstart,
                           g->cadj, g->cweight);
    const int32_t gr = graphpar_order(f->cotton, gp, &stats, &param, 0, labels);
    // Status -1 is reported as lack of space and 1 as result 2; another nonzero status ends the
    // run.
    if (gr == -1)
      result = 1;
    else if (gr == 1)
      result = 2;
    else if (gr != 0)
      sysenv_fatal(sys, kSrc, __LINE__, "Unexpected gpres: %d", gr);
  }
  graph_free(&gp);
  if (result == 0) {
    // Labels ranked into consecutive group numbers, spread to the rows.
    std::copy(labels, labels + nc, sorted);
    std::sort(sorted, sorted + nc);
    // The group numbers must be consecutive from 0, because ipfacsetup_augmentedgraph derives
    // their number from the highest. Labels 7, 3, 7 have the distinct values 3, 7 and become 1, 0,
    // 1.
    const int32_t nlab = static_cast<int32_t>(std::unique(sorted, sorted + nc) - sorted);
    for (int32_t v = 0; v < nc; ++v) {
      const int32_t grp = static_cast<int32_t>(std::lower_bound(sorted, sorted + nlab, labels[v]) - sorted);
      for (int32_t r = g->chead[v]; r != m; r = g->cnext[r]) {
        sysenv_assert(sys, kSrc, __LINE__, r >= 0 && r < m);
        rowgroup[r] = grp;
      }
    }
    ipfac_mlresult gres{};
    // A null graph selects the grouped route, in which the parts are eliminated in the order of
    // their numbers.
    result = ipfacsetup_mlorder(f, active, groupsA, termsU, termsV, colstore, barrows, colrep,
                                densecol, densegroup, denseterm, nullptr, rowgroup, cand, &gres);
    if (result == 0) {
      f->istat[10] = 1;
      f->lstat[3] = gres.nztotal;
      // The savings against the multilevel order are recorded before the choice, since res is
      // overwritten when the new order is kept. The entry is negative when partitioning did worse.
      f->lstat[4] = res->nztotal - gres.nztotal;
      workcount_copy(&f->flops[37], &gres.flops);
      workcount_copy(&f->flops[38], &res->flops);
      workcount_sub(&f->flops[38], &gres.flops);
      f->istat[9] = gres.height;
      // Option 3 takes the partitioned order whatever it costs; otherwise it has to need no more
      // work than the multilevel one.
      if (f->orderopt == 3 || workcount_compare(&res->flops, &gres.flops) >= 0) {
        std::copy(cand, cand + m, perm);
        res->nzest = gres.nzest;
        res->nztotal = gres.nztotal;
        workcount_copy(&res->flops, &gres.flops);
        f->istat[11] = 1;
      }
    }
  }
  w.drop(rowgroup);
  w.drop(cand);
  // The closing event is sent after a failure as well, so it pairs with the opening one. Its
  // answer becomes the result only if nothing failed before.
  const int32_t answer = ipfac_event(f, 10);
  return result == 0 ? answer : result;
}

// The sparse Cholesky of the final order: created, ordered as given and
// analysed on the upper-triangle lists of the permuted graph.
int32_t cholstage(ipfac *f, const ipfac_ordgraph *g, const int32_t *perm) {
  phase t(f, 84);
  sysenv *sys = f->sys;
  const int32_t m = f->m;
  f->barnsched = 0;
  f->barptr1 = f->barptr2 = nullptr;
  f->perm = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, std::max(m, 1));
  f->iperm = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, std::max(m, 1));
  if (!f->perm || !f->iperm) return 1;
  int32_t failed = 0;
  f->chol = spchol_create(sys, f->cotton, f->buf, f->buf2, f->menv, std::max(f->numthreads, 1), m,
                          3, nullptr, &failed);
  if (!f->chol || failed) {
    // Statuses 1 to 3 go back to the caller as they are, here and after the two calls below; other
    // failures are internal errors.
    if (failed >= 1 && failed <= 3) return failed;
    if (!f->chol) return 1;
    sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", failed);
  }
  spchol *c = f->chol;
  c->ops.putintparam(c, SPCHOL_IPAR_TIMING, f->iparam[IPFAC_IPAR_TIMING]);
  c->ops.setcallback(c, f, ipfac_cholevent);
  if (m < 1) return 0;
  if (f->iparam[IPFAC_IPAR_DUMPFINAL]) {
    sysenv_assert(sys, kSrc, __LINE__, g->cnumnodes == g->cgraphnodes);
    ipfacsetup_dumpgraph(f, ".sgb.zst", "Final", g->cnumnodes, g->cdegree, g->cstart, g->cadj,
                         g->cweight);
  }
  int64_t sumdeg = 0;
  for (int32_t i = 0; i < m; ++i) sumdeg += g->degree[i];
  scratch w(sys);
  const int64_t wsize = sumdeg + 12 * static_cast<int64_t>(m) + 16;
  int32_t *work = w.get<int32_t>(wsize);
  int64_t *work64 = w.get<int64_t>(2 * static_cast<int64_t>(m) + 2);
  int32_t *width = w.get<int32_t>(m + 1), *rows = w.get<int32_t>(m + 1);
  int32_t *toend = w.get<int32_t>(m + 1), *taskpanel = w.get<int32_t>(m + 2);
  int32_t *taskparent = w.get<int32_t>(m + 1);
  int32_t *cnt = w.get<int32_t>(m + 1);
  int64_t *start = w.get<int64_t>(m + 1);
  int32_t *lists = w.get<int32_t>(g->numedges + 1);
  if (w.failed) return 1;
  std::copy(perm, perm + m, f->perm);
  int32_t npanels = 0, ntask = 0;
  int32_t r;
  {
    phase t85(f, 85);
    r = c->ops.order(c, f->cotton, 1, 0, m, nullptr, g->degree, g->start, g->adj, f->perm,
                     &npanels, width, rows, toend, &ntask, taskpanel, taskparent, 0, wsize, work,
                     0, 2 * static_cast<int64_t>(m) + 2, work64);
  }
  if (r >= 1 && r <= 3) return r;
  if (r != 0) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", r);
  // Built only after the ordering call, which receives f->perm itself, so the inverse matches the
  // order as that call leaves it.
  for (int32_t k = 0; k < m; ++k) f->iperm[f->perm[k]] = k;
  int64_t at = 0;
  for (int32_t j = 0; j < m; ++j) {
    const int32_t row = f->perm[j];
    start[j] = at;
    for (int32_t q = 0; q < g->degree[row]; ++q) {
      const int32_t p = f->iperm[g->adj[g->start[row] + q]];
      // Keeps the later neighbours of each position, which drops the diagonal and one copy of each
      // pair. The total must therefore equal numedges, the size lists was given. Within a list the
      // positions are not sorted.
      if (p > j) lists[at++] = p;
    }
    cnt[j] = static_cast<int32_t>(at - start[j]);
  }
  sysenv_assert(sys, kSrc, __LINE__, at == g->numedges);
  {
    phase t86(f, 86);
    r = c->ops.analyze(c, m, cnt, start, lists, npanels, width, rows, toend, ntask, taskpanel,
                       taskparent);
  }
  if (r >= 1 && r <= 3) return r;
  if (r != 0) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", r);
  f->lstat[1] = (sumdeg - m) / 2;
  f->lstat[5] = c->ops.getliinf(c, SPCHOL_LI_LNZ);
  workcount_copy(&f->flops[18], c->ops.getbiinf(c, SPCHOL_BI_FACTORFLOPS));
  workcount_copy(&f->flops[19], c->ops.getbiinf(c, SPCHOL_BI_LASTUPDATEFLOPS));
  workcount_copy(&f->flops[20], c->ops.getbiinf(c, SPCHOL_BI_LASTPOTRFFLOPS));
  return 0;
}

// The figures of the finished set-up.
void finalstats(ipfac *f) {
  phase t(f, 69);
  // Runs last because it adds up figures that the earlier stages left in f. The sums build on one
  // another: flops[5] includes flops[6], and flops[2] includes flops[5], so the copies must stay
  // in this order.
  f->istat[6] = f->m;
  f->istat[1] = f->m + f->istat[13];
  f->lstat[11] = f->m + f->lstat[1] + f->lstat[8];
  f->lstat[12] = f->lstat[9] + f->lstat[5] + f->lstat[7];
  workcount_copy(&f->flops[5], &f->flops[6]);
  workcount_add(&f->flops[5], &f->flops[16]);
  workcount_copy(&f->flops[2], &f->flops[5]);
  workcount_add(&f->flops[2], &f->flops[18]);
  workcount_add(&f->flops[2], &f->flops[22]);
  workcount_seti64(&f->flops[3], 4 * (f->lstat[9] + f->lstat[5] + f->lstat[7]));
  workcount_add(&f->flops[3], &f->flops[35]);
}

}  // namespace

int32_t ipfacnextgen2_symbolic(ipfac *f, const int32_t *active, const int32_t *groupkeep,
                               const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                               spmat *colstore, spmat *rowstore, kosm *barrows,
                               const ipfac_barindex *bar, const ipfac_kosmindex *kidx) {
  phase t60(f, 60);
  sysenv *sys = f->sys;
  const int32_t m = f->m, n = f->numcols;
  const spm32 *grp = f->numgroups > 0 ? groupsA : nullptr;
  const spm32 *tu = f->numterms > 0 ? termsU : nullptr;
  const spm32 *tv = f->numterms > 0 ? termsV : nullptr;
  const kosm *bk = f->numbarrows > 0 ? barrows : nullptr;
  scratch w(sys);
  int32_t *densecol = w.get<int32_t>(n, true);
  int32_t *densegroup = w.get<int32_t>(f->numgroups, true);
  int32_t *denseterm = w.get<int32_t>(f->numterms, true);
  int32_t *colrep = w.get<int32_t>(n, true);
  int32_t *perm = w.get<int32_t>(m, true);
  int32_t *iperm = w.get<int32_t>(m, true);
  // The struct sits in scratch memory, but its arrays do not, so it is cleared explicitly near the
  // end whatever the result is.
  auto *g = w.get<ipfac_ordgraph>(1, true);
  if (w.failed) return 1;
  *g = ipfac_ordgraph{};
  ipfac_mlresult res{};
  int32_t result = 0;
  // A failure here is not fatal for the detecting route: colrep then says that no column has a
  // duplicate, which is still correct input. The option 4 branch does turn it into a result of 1.
  const int32_t dupfail = ipfacsetup_dupcols(f, colstore, colrep);
  if (m < 1) {
    // Nothing to order or to detect.
  } else if (f->orderopt == 4) {
    // Option 4 keeps the rows in their given order and skips detection, so the dense flags stay
    // zero. The graph is still formed, as the analysis needs it.
    for (int32_t i = 0; i < m; ++i) perm[i] = iperm[i] = i;
    if (dupfail == 0) {
      phase t65(f, 65);
      result = ipfacsetup_symbschur(f, active, grp, tu, tv, colstore, rowstore, bk, bar, densecol,
                                    densegroup, denseterm, 1, g);
    } else {
      result = 1;
    }
  } else {
    {
      phase t61(f, 61);
      if (f->iparam[IPFAC_IPAR_DENSEDETECT] >= 1)
        result = ipfacsetup_densepass1(f, active, groupkeep, grp, tu, tv, colstore, rowstore, bk,
                                       colrep, densecol, densegroup, denseterm);
    }
    phase t62(f, 62);
    if (result == 0) {
      phase t65(f, 65);
      result = ipfacsetup_symbschur(f, active, grp, tu, tv, colstore, rowstore, bk, bar, densecol,
                                    densegroup, denseterm, 1, g);
    }
    if (result == 0) {
      phase t92(f, 92);
      result = ipfacsetup_mlorder(f, active, grp, tu, tv, colstore, bk, colrep, densecol,
                                  densegroup, denseterm, g, nullptr, perm, &res);
    }
    // The second pass judges the first order by its tree height, so it has to follow
    // ipfacsetup_mlorder. It may replace the flags, the graph, the order and res together.
    if (result == 0 && f->iparam[IPFAC_IPAR_DENSEDETECT] >= 1 &&
        ipfacsetup_wantpass2(f, &res, g->numedges, colstore, active))
      result = ipfacsetup_densepass2(f, active, groupkeep, grp, tu, tv, colstore, rowstore, bk,
                                     bar, colrep, densecol, densegroup, denseterm, perm, g, &res);
    if (result == 0) {
      f->lstat[2] = res.nztotal;
      workcount_copy(&f->flops[36], &res.flops);
      f->istat[8] = res.height;
      // A small factorization runs every loop on the caller (forming
      // included). Partitioning keeps its order only when it needs no more
      // work, so a multilevel order below the threshold decides it already,
      // and the partitioning then runs on the caller too.
      if (workcount_todouble(&res.flops) < f->serialflops) f->numthreads = 1;
      if (ipfacsetup_wantgp(f, &res))
        result = gpstage(f, active, grp, tu, tv, colstore, bk, colrep, densecol, densegroup,
                         denseterm, g, perm, &res);
    }
    if (result == 0 && workcount_todouble(&res.flops) < f->serialflops) f->numthreads = 1;
  }
  // The flags can still grow after this point, but only for groups: the closure below extends
  // them, and the lists are then rebuilt to match.
  if (result == 0) result = cholstage(f, g, perm);
  if (result == 0 && f->numgroups >= 1)
    result = ipfacsetup_denseclosure(f, grp, tu, tv, densecol, densegroup, denseterm);
  if (result == 0 && m > 0) {
    phase t66(f, 66);
    // Refills colstore from rowstore through the final order. It precedes the list building and
    // ipfacsetup_hatsetup because the latter copies colstore's entry order into awrows.
    if (!spmat_transpose(rowstore, f->perm, 0, 1, &colstore)) result = 1;
  }
  if (result == 0)
    result = ipfacsetup_buildlists(f, grp, tu, tv, colstore, densecol, densegroup, denseterm,
                                   f->perm);
  if (result == 0 && bk && kidx)
    kosm_reorderblocks(barrows, kidx->colptr, kidx->counts, kidx->rowof, kidx->starts,
                       kidx->lens, 0, f->perm);
  // Must follow the list building, whose row numbers it converts to positions, and precede the
  // stages below, which then find the term lists converted.
  if (result == 0) result = ipfacsetup_hatsetup(f, active, grp, colstore, densecol, densegroup);
  if (result == 0 && bk) {
    phase t64(f, 64);
    result = ipfac_setupbarschur(f, barrows);
  }
  if (result == 0) {
    phase t68(f, 68);
    result = ipfacnextgen2_densesetup(f, active, grp, tu, tv, colstore, bk, densecol, densegroup,
                                      denseterm);
  }
  if (result == 0) finalstats(f);
  ipfac_ordgraph_clear(sys, g);
  // The flags are copied out on failure too. ipfac_termproduct later reads densecolout to leave
  // out the dense columns.
  std::copy(densecol, densecol + n, f->densecolout);
  std::copy(densegroup, densegroup + f->numgroups, f->densegroupout);
  std::copy(denseterm, denseterm + f->numterms, f->densetermout);
  return result;
}

int32_t ipfacnextgen2_setup(ipfac *f, const int32_t *active, const int32_t *, const int32_t *groupkeep,
                            const spm32 *groupsA, const spm32 *termsU, const spm32 *termsV,
                            spmat *colstore, spmat *rowstore, kosm *barrows, const kosm *,
                            int32_t *permout) {
  phase t58(f, 58);
  sysenv *sys = f->sys;
  // A nonzero answer to the opening event skips each working stage below, while the releases and
  // the closing event still run.
  int32_t result = ipfac_event(f, 0);
  ipfac_barindex bar{};
  ipfac_kosmindex kidx{};
  const kosm *bk = f->numbarrows > 0 ? barrows : nullptr;
  if (result == 0) {
    f->barpacked = 0;
    for (int32_t j = 0; bk && j < kosm_getnumrow(bk); ++j)
      f->barpacked += kosm_packedsize(kosm_getrowdim(bk, j));
    // Both indexes are made once here and lent to the symbolic phase; they are released below
    // whether or not it succeeded.
    if (ipfacsetup_barindex(sys, f->m, bk, &bar)) result = 1;
    if (result == 0 && bk) {
      const int64_t nb = kosm_getnumblocks(bk);
      const int32_t nc = std::max(kosm_getnumcol(bk), 1);
      kidx.colptr = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nc);
      kidx.counts = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nc);
      kidx.rowof = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, std::max<int64_t>(nb, 1));
      kidx.starts = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, std::max<int64_t>(nb, 1));
      kidx.lens = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, std::max<int64_t>(nb, 1));
      if (!kidx.colptr || !kidx.counts || !kidx.rowof || !kidx.starts || !kidx.lens)
        result = 1;
      else
        kosm_colindex(bk, kidx.colptr, kidx.counts, kidx.rowof, kidx.starts, kidx.lens);
    }
  }
  if (result == 0) {
    phase t59(f, 59);
    // Allocates f->grp, f->tu and f->tv at the size of the full patterns. This has to come before
    // the symbolic phase, which rewrites these lists in place.
    result = ipfacsetup_termpatterns(f, f->numgroups > 0 ? groupsA : nullptr,
                                     f->numterms > 0 ? termsU : nullptr,
                                     f->numterms > 0 ? termsV : nullptr, colstore);
  }
  if (result == 0)
    result = ipfacnextgen2_symbolic(f, active, groupkeep, groupsA, termsU, termsV, colstore,
                                    rowstore, barrows, &bar, &kidx);
  ipfacsetup_freebarindex(sys, &bar);
  sysenv_free(sys, kSrc, __LINE__, kidx.colptr);
  sysenv_free(sys, kSrc, __LINE__, kidx.counts);
  sysenv_free(sys, kSrc, __LINE__, kidx.rowof);
  sysenv_free(sys, kSrc, __LINE__, kidx.starts);
  sysenv_free(sys, kSrc, __LINE__, kidx.lens);
  if (result == 0 && permout) std::copy(f->perm, f->perm + f->m, permout);
  if (result == 0 && f->islp) {
    // The tau stores of the linear model: three columns each, zeroed.
    const int64_t dsize = f->densepart ? f->densepart->densesize : 0;
    const int64_t sizes[4] = {static_cast<int64_t>(f->numcols), f->barpacked,
                              static_cast<int64_t>(f->m), dsize};
    double **stores[4] = {&f->taux, &f->tauw, &f->tauy, &f->taud};
    for (int32_t k = 0; k < 4; ++k) {
      // Stores from an earlier set-up are released first, as their sizes may have changed.
      sysenv_free(sys, kSrc, __LINE__, *stores[k]);
      *stores[k] = sysenv_callocn<double>(sys, kSrc, __LINE__,
                                          static_cast<size_t>(3 * std::max<int64_t>(sizes[k], 1)));
      if (!*stores[k]) result = 1;
    }
  }
  if (result == 0 && ipfac_splitchunks(f, colstore, rowstore)) result = 1;
  // The closing event is sent on failure as well, but its answer counts only if the set-up
  // succeeded and a callback exists.
  const int32_t answer = ipfac_event(f, 1);
  if (result == 0 && f->cbfunc) result = answer;
  return result;
}
