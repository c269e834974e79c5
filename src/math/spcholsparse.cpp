/*
 * Handles sparse right-hand sides: derives the row lists of X from those of B along the supernode
 * tree, condenses them per supernode, and solves with the factor. spchol_symbolicsparse works in
 * two passes, the first with a null xsub for the counts, the second to fill the lists.
 * spchol_analyzesparse turns the lists into descriptions, which spchol_solvesparsepull needs to
 * bring the values into supernode form and back; spchol_solvesparsedirect joins these two steps.
 * Throughout, the row lists within a supernode are nested, each contained in the next, and both
 * padding and descriptions rely on that.
 */
#include "math/spcholsparse.h"

#include <algorithm>

#include "cpub/cotton.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "math/spchol.h"
#include "math/spcholpull.h"
#include "math/spcholpullrhs.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholsparse";

namespace {

enum { kTimerSymbolic = 44, kTimerAnalyze = 45, kTimerSolve = 46 };

template <typename T>
T *spcholsparse_alloc(spchol *obj, int64_t n) {
  return sysenv_allocn<T>(obj->sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// Accepts null and clears the caller's pointer, so error paths can free a partly allocated set
// without checking each one.
template <typename T>
void spcholsparse_free(spchol *obj, T *&p) {
  if (p) sysenv_free(obj->sys, kSrc, __LINE__, p);
  p = nullptr;
}

// g must be the first panel of its group, since groupsize is read there as the number of panels to
// add up.
int32_t spcholsparse_groupwidth(const spchol *obj, int32_t g) {
  int32_t F = 0;
  for (int32_t P = g; P < g + obj->symbolic->groupsize[g]; ++P) F += obj->width[P];
  return F;
}

}  // namespace

// Row c of X holds row c of B and the lists of everything below c in the tree, plus padding.
// Indices in bsub lie in 0 .. m - 1. The counting pass writes xcount and xcolcount; the filling
// pass writes xsub and takes xcount as given. Both set work. Returns 1 when memory is short.
int32_t spchol_symbolicsparse(spchol *obj, int32_t mode, int32_t m, const int32_t *bcount,
                              const int64_t *bstart, const int32_t *bsub, int32_t *xcount,
                              int32_t *xcolcount, const int64_t *xstart, int32_t *xsub,
                              workcount *work) {
  sysenv *sys = obj->sys;
  sysenv_assert(sys, kSrc, __LINE__, mode == 0);
  workcount_init(work);
  const int32_t n = obj->n;
  if (n < 1) return 0;
  double t0 = 0;
  spchol_timerstart(obj, 1, &t0);
  const bool fill = xsub != nullptr;
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t np = obj->npanels;
  int64_t nnzb = 0;
  for (int32_t r = 0; r < n; ++r) nnzb += bcount[r];
  // Supernodes (groups of panels) form the tree: a supernode's columns are
  // a chain, its last column's parent is its first row below it.
  int32_t *gfirst = spcholsparse_alloc<int32_t>(obj, n);  // first panel of group k
  int32_t *gidx = spcholsparse_alloc<int32_t>(obj, n);    // group of the first panel
  int32_t *headc = spcholsparse_alloc<int32_t>(obj, n);   // child groups by parent column
  int32_t *nextc = spcholsparse_alloc<int32_t>(obj, n);
  int32_t *order = spcholsparse_alloc<int32_t>(obj, n);  // postorder of the groups
  int32_t *listlen = spcholsparse_alloc<int32_t>(obj, n);
  int32_t *stack = spcholsparse_alloc<int32_t>(obj, 2 * int64_t{n});
  int32_t *clen = spcholsparse_alloc<int32_t>(obj, n);  // row sizes of the current group
  // Two arrays in one: the first m entries tell which group last listed an index, the other m hold
  // the current group's list, whose indices are distinct.
  int32_t *mark = spcholsparse_alloc<int32_t>(obj, 2 * int64_t{m});
  int64_t *region = spcholsparse_alloc<int64_t>(obj, n);
  int32_t *store = spcholsparse_alloc<int32_t>(obj, nnzb);
  int32_t status = 0;
  if (!gfirst || !gidx || !headc || !nextc || !order || !stack || !clen || !mark || !region ||
      !store || !listlen) {
    status = 1;
  } else {
    int32_t *list = mark + m;
    int64_t *listpos = region;
    int32_t ng = 0;
    for (int32_t g = 0; g < np; g += sym->groupsize[g]) {
      gidx[g] = ng;
      gfirst[ng++] = g;
    }
    for (int32_t c = 0; c < n; ++c) headc[c] = -1;
    int32_t nroots = 0;
    for (int32_t k = 0; k < ng; ++k) {
      const int32_t g = gfirst[k];
      const int32_t F = spcholsparse_groupwidth(obj, g);
      const int32_t c0 = obj->subs[obj->substart[g]];
      // With rows 4, 5, 6, 9, 12 and F = 3, the parent column is 9.
      const int32_t pc = obj->rows[g] > F ? obj->subs[obj->substart[g] + F] : n;
      sysenv_assert(sys, kSrc, __LINE__, pc > c0 + F - 1);
      if (pc == n) {
        nextc[k] = -1;
        stack[nroots++] = k;  // roots, the last one first on the stack's top
        continue;
      }
      // Filed under the exact column, not under the parent's group: the merge below must know at
      // which row the child's list joins.
      nextc[k] = headc[pc];
      headc[pc] = k;
    }
    // Postorder by an explicit stack: an entry k >= 0 is to be expanded,
    // -k-1 to be emitted.
    int32_t top = nroots, no = 0;
    while (top > 0) {
      const int32_t e = stack[--top];
      if (e < 0) {
        order[no++] = -e - 1;
        continue;
      }
      // The shift by one keeps group 0 apart, as it becomes -1. The entry lies under the children
      // pushed next and so comes off after all of them.
      stack[top++] = -e - 1;
      const int32_t g = gfirst[e];
      const int32_t F = spcholsparse_groupwidth(obj, g);
      const int32_t c0 = obj->subs[obj->substart[g]];
      for (int32_t c = c0; c < c0 + F; ++c)
        for (int32_t ch = headc[c]; ch >= 0; ch = nextc[ch]) stack[top++] = ch;
    }
    sysenv_assert(sys, kSrc, __LINE__, no == ng);
    // Each subtree's lists fit in its B rows: the store holds the B rows in
    // postorder, and a group's list goes where its subtree's rows start.
    for (int32_t i = 0; i < m; ++i) mark[i] = -1;
    if (!fill)
      for (int32_t i = 0; i < m; ++i) xcolcount[i] = 0;
    int64_t at = 0;
    for (int32_t i = 0; i < ng && status == 0; ++i) {
      const int32_t k = order[i];
      const int32_t g = gfirst[k];
      const int32_t F = spcholsparse_groupwidth(obj, g);
      const int32_t c0 = obj->subs[obj->substart[g]];
      // Children with 2 and 3 entries of B put their lists at 0 and 2 and leave at = 5. A parent
      // with one entry of its own moves at to 6 and gets lo = 0, so its list of at most 6 indices
      // fits.
      int64_t lo = at;
      for (int32_t c = c0; c < c0 + F; ++c) {
        at += bcount[c];
        for (int32_t ch = headc[c]; ch >= 0; ch = nextc[ch]) lo = std::min(lo, listpos[ch]);
      }
      // The rows of the group: each the previous one plus its own B row and
      // the lists of the children that hang below it.
      int32_t len = 0;
      for (int32_t c = c0; c < c0 + F; ++c) {
        for (int64_t b = bstart[c]; b < bstart[c] + bcount[c]; ++b) {
          const int32_t s = bsub[b];
          sysenv_assert(sys, kSrc, __LINE__, s >= 0 && s < m);
          // Each group number k occurs once in the order, so the marks need no reset between
          // groups.
          if (mark[s] != k) {
            mark[s] = k;
            list[len++] = s;
          }
        }
        for (int32_t ch = headc[c]; ch >= 0; ch = nextc[ch]) {
          const int32_t *cl = store + listpos[ch];
          for (int32_t e = 0; e < listlen[ch]; ++e) {
            const int32_t s = cl[e];
            sysenv_assert(sys, kSrc, __LINE__, s >= 0 && s < m);
            if (mark[s] != k) {
              mark[s] = k;
              list[len++] = s;
            }
          }
        }
        // The list only grows from row to row, so the structure of row c is its first clen[c - c0]
        // entries.
        clen[c - c0] = len;
      }
      sysenv_assert(sys, kSrc, __LINE__, lo + len <= at);
      // Padding: within a panel, a row at most a quarter shorter than the
      // next column's takes that column's structure (a prefix of the list).
      const int32_t *width = obj->width;
      // Lengths do not decrease along the group: once a row is empty, all earlier ones are too,
      // and the search can end.
      bool stop = false;
      for (int32_t P = g + sym->groupsize[g] - 1; P >= g && !stop; --P) {
        const int32_t first = obj->subs[obj->substart[P]] - c0;
        for (int32_t c = first + width[P] - 2; c >= first; --c) {
          const int32_t kc = clen[c];
          if (kc < 1) {
            stop = true;
            break;
          }
          // The comparison uses the neighbour's padded length, so padding can spread: with 9, 10,
          // 11 the 10 becomes 11 (4 * 1 <= 10), then the 9 does too (4 * 2 <= 9). An 8 before an
          // 11 stays, as 4 * 3 > 8.
          if (4 * (clen[c + 1] - kc) <= kc) clen[c] = clen[c + 1];
        }
      }
      for (int32_t c = c0; c < c0 + F; ++c) {
        const int32_t lc = clen[c - c0];
        if (fill) {
          // For the same B both passes compute the same lengths, so the counts of the first pass
          // give each row enough room.
          sysenv_assert(sys, kSrc, __LINE__, lc <= xcount[c]);
          std::copy(list, list + lc, xsub + xstart[c]);
        } else {
          xcount[c] = lc;
          for (int32_t e = 0; e < lc; ++e) ++xcolcount[list[e]];
        }
      }
      const int32_t d = obj->rows[g];
      for (int32_t c = 0; c < F; ++c) {
        const int32_t lc = fill ? xcount[c0 + c] : clen[c];
        // Per entry of the row, one operation for the diagonal and two for each of the d - 1 - c
        // rows below: with d = 5, c = 0 and lc = 3, that is 3 * 9 = 27.
        workcount_addi64(work, int64_t{lc} * (1 + 2 * (int64_t{d} - 1 - c)));
      }
      // This may overwrite the children's lists, which is why the list was built outside store and
      // is copied after the merge.
      std::copy(list, list + len, store + lo);
      listpos[k] = lo;
      listlen[k] = len;
    }
  }
  spcholsparse_free(obj, gfirst);
  spcholsparse_free(obj, gidx);
  spcholsparse_free(obj, headc);
  spcholsparse_free(obj, nextc);
  spcholsparse_free(obj, order);
  spcholsparse_free(obj, listlen);
  spcholsparse_free(obj, stack);
  spcholsparse_free(obj, clen);
  spcholsparse_free(obj, mark);
  spcholsparse_free(obj, region);
  spcholsparse_free(obj, store);
  spchol_timerstop(obj, 1, kTimerSymbolic, &t0);
  return status;
}

// Describes each supernode of two or more columns in grpdesc from grpstart[g] on: the list length
// R, the number of runs, the R indices, then a pair (rows, length) per run of rows of equal
// length. grpstart is -1 for a single column and is set at first panels only. The caller frees
// both arrays; they are null after a return of 1 or when m < 1.
int32_t spchol_analyzesparse(spchol *obj, int32_t mode, int32_t, int32_t m, const int32_t *xcount,
                             const int64_t *xstart, const int32_t *xsub, int64_t **grpstart,
                             int32_t **grpdesc) {
  sysenv *sys = obj->sys;
  *grpstart = nullptr;
  *grpdesc = nullptr;
  sysenv_assert(sys, kSrc, __LINE__, mode == 0);
  if (m < 1) return 0;
  double t0 = 0;
  spchol_timerstart(obj, 1, &t0);
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t np = obj->npanels;
  int64_t total = 0;
  for (int32_t g = 0; g < np; g += sym->groupsize[g]) {
    const int32_t F = spcholsparse_groupwidth(obj, g);
    if (F < 2) {
      sysenv_assert(sys, kSrc, __LINE__, sym->groupsize[g] == 1);
      continue;
    }
    const int32_t last = obj->subs[obj->substart[g]] + F - 1;
    // An upper bound: at worst each column is a run of its own with two numbers, and two more head
    // the description.
    total += xcount[last] + 2 * int64_t{F} + 2;
  }
  int64_t *gs = spcholsparse_alloc<int64_t>(obj, np);
  int32_t *gd = spcholsparse_alloc<int32_t>(obj, total);
  int32_t *mark = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(m));
  if (!gs || !gd || !mark) {
    spcholsparse_free(obj, gs);
    spcholsparse_free(obj, gd);
    spcholsparse_free(obj, mark);
    spchol_timerstop(obj, 1, kTimerAnalyze, &t0);
    return 1;
  }
  int64_t pos = 0;
  for (int32_t g = 0; g < np; g += sym->groupsize[g]) {
    gs[g] = -1;
    const int32_t F = spcholsparse_groupwidth(obj, g);
    if (F < 2) continue;
    const int32_t c0 = obj->subs[obj->substart[g]];
    const int32_t R = xcount[c0 + F - 1];
    sysenv_assert(sys, kSrc, __LINE__, R <= m);
    gs[g] = pos;
    gd[pos] = R;
    int32_t *list = gd + pos + 2;
    int32_t *runs = list + R;
    int32_t len = 0, nruns = 0;
    for (int32_t c = c0; c < c0 + F;) {
      const int32_t *row = xsub + xstart[c];
      for (int32_t e = xcount[c] - 1; e >= 0; --e)
        if (!mark[row[e]]) {
          mark[row[e]] = 1;
          sysenv_assert(sys, kSrc, __LINE__, len < R);
          list[len++] = row[e];
        }
      // Nested rows of equal length have the same indices, so the first row of a run stands for
      // all of them.
      int32_t J = 1;
      while (c + J < c0 + F && xcount[c + J] == xcount[c]) ++J;
      runs[2 * nruns] = J;
      runs[2 * nruns + 1] = xcount[c];
      ++nruns;
      c += J;
    }
    sysenv_assert(sys, kSrc, __LINE__, len == R);
    // The reversal puts the first row's indices at the end, making each row a suffix of the list.
    // Rows {4, 7} and {4, 7, 2, 9} are collected as 7, 4, 9, 2 and become 2, 9, 4, 7; the runs are
    // (1, 2) and (1, 4).
    std::reverse(list, list + len);
    // Clearing just the listed marks makes the array all zero again for the next supernode without
    // a pass over m entries.
    for (int32_t e = 0; e < len; ++e) mark[list[e]] = 0;
    gd[pos + 1] = nruns;
    pos += 2 + R + 2 * int64_t{nruns};
    sysenv_assert(sys, kSrc, __LINE__, pos <= total);
  }
  spcholsparse_free(obj, mark);
  *grpstart = gs;
  *grpdesc = gd;
  spchol_timerstop(obj, 1, kTimerAnalyze, &t0);
  return 0;
}

// Brings xval into supernode form, runs the pulls over the leaf groups, and converts back. After a
// failure in one of the first two steps the conversion back is skipped, so xval does not hold X
// then.
int32_t spchol_solvesparsepull(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                               int32_t flag, int32_t m, const int32_t *xcount,
                               const int64_t *xstart, const int32_t *xsub, double *xval,
                               const int64_t *grpstart, const int32_t *grpdesc) {
  if (m < 1) return 0;
  sysenv *sys = obj->sys;
  sysenv_assert(sys, kSrc, __LINE__, nthreads >= 1 && mode == 0);
  double t0 = 0;
  spchol_timerstart(obj, 1, &t0);
  int32_t status =
      spchol_rhstogroup(obj, flag, mode, m, xcount, xstart, xsub, xval, grpstart, grpdesc);
  if (status == 0) {
    const spchol_symbolic *sym = obj->symbolic;
    // The counters live in the symbolic data, not in this call, and are refilled from supernchild
    // before each run.
    sysatomic_setrange(sym->childcounter, 0, obj->npanels, sym->supernchild);
    // The tasks share status through its address, hence the read by spchol_readstatus after the
    // loop.
    spchol_pulljob job{obj,    pool, nthreads, sym->childcounter, m,       xcount,
                       xstart, xsub, xval,     grpstart,          grpdesc, &status};
    cotton_for32(pool, sym->nleafgroup > 1 && sym->parallel == 1, 0, sym->nleafgroup, 1,
                 spcholpull_onlybtask, &job);
    status = spchol_readstatus(&status);
    if (status == 0)
      status =
          spchol_rhsfromgroup(obj, flag, mode, m, xcount, xstart, xsub, xval, grpstart, grpdesc);
  }
  spchol_timerstop(obj, 1, kTimerSolve, &t0);
  return status;
}

// The descriptions last for this one call. If the analysis fails both pointers are still null,
// which the two frees accept.
int32_t spchol_solvesparsedirect(spchol *obj, cottont *pool, int32_t nthreads, int32_t mode,
                                 int32_t, int32_t m, const int32_t *xcount, const int64_t *xstart,
                                 const int32_t *xsub, double *xval) {
  if (m < 1) return 0;
  sysenv_assert(obj->sys, kSrc, __LINE__, nthreads >= 1 && mode == 0);
  // The supernodes' descriptions of X, then the right-hand-side pulls on the
  // factored L: the same X as a supernode-by-supernode dense solve.
  int64_t *grpstart = nullptr;
  int32_t *grpdesc = nullptr;
  int32_t status = spchol_analyzesparse(obj, 0, 0, m, xcount, xstart, xsub, &grpstart, &grpdesc);
  if (status == 0)
    status = spchol_solvesparsepull(obj, pool, nthreads, 0, 0, m, xcount, xstart, xsub, xval,
                                    grpstart, grpdesc);
  spcholsparse_free(obj, grpstart);
  spcholsparse_free(obj, grpdesc);
  return status;
}
