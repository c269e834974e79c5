// Linear dependency checker over the sparse LU: triangular crash, trial
// factorizations, the factorization with artificials and the probing of the
// rows whose artificial stayed basic.
#include "math/lindep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/intmath.h"
#include "cpub/ivector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/lubslv.h"
#include "lu/lucond.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/luupd.h"

static const char *const kSrc = "src/math/lindep";

namespace {

// The offsets are 64-bit but the length is narrowed, so one row or column must have fewer than
// 2^31 entries.
inline int32_t veclen(const spmat *a, int32_t i) {
  return static_cast<int32_t>(a->ptre[i] - a->ptrb[i]);
}

// Buffers taken from the pool for one phase, all handed back together.
class poolbufs {
 public:
  explicit poolbufs(bufenv *pool) : pool_(pool) {}
  ~poolbufs() { release(); }
  poolbufs(const poolbufs &) = delete;
  poolbufs &operator=(const poolbufs &) = delete;
  // NULL when memory is short.
  template <typename T>
  T *take(int64_t n, int32_t line) {
    // A negative count is taken as zero, so the cast to size_t cannot turn it into a huge request.
    void *p = bufenv_getbuf(kSrc, line, pool_, static_cast<size_t>(std::max<int64_t>(n, 0)) * sizeof(T));
    if (p) held_[count_++] = p;
    return static_cast<T *>(p);
  }
  // Hands the buffers back in reverse order and leaves the count at zero, so an explicit release
  // followed by the destructor returns nothing twice.
  void release() {
    while (count_ > 0) bufenv_releasebuf(kSrc, __LINE__, pool_, &held_[--count_]);
  }

 private:
  bufenv *pool_;
  // Room for 24 buffers per object; the largest user, probe, takes 17. Raise this when a phase
  // needs more.
  void *held_[24] = {};
  int32_t count_ = 0;
};

// Input hooks of the factorization: basis position k is column k.
struct hookdata {
  int32_t include;
  sysenv *sys;
  int32_t m, n;
  const int32_t *rowflag, *basis;
  const spmat *acols;
};

// A basis value below m stands for the artificial of that row, and a value from m up for column
// value - m. With m = 5, the value 3 is the artificial of row 3 and 7 is column 2. Rows with a
// nonzero rowflag are out of the problem: they keep their artificial whatever include says, so
// their positions can still pivot, and the entries of real columns in them are skipped.
void colcounthook(void *data, int32_t *counts) {
  const hookdata *h = static_cast<const hookdata *>(data);
  const spmat *a = h->acols;
  for (int32_t k = 0; k < h->m; ++k) {
    const int32_t b = h->basis[k];
    int32_t c = 0;
    if (b >= 0 && b < h->m) {
      c = h->include || h->rowflag[b] != 0 ? 1 : 0;
    } else if (b >= h->m && b - h->m < h->n) {
      const int32_t j = b - h->m;
      for (int64_t e = a->ptrb[j]; e < a->ptre[j]; ++e)
        if (h->rowflag[a->sub[e]] == 0) ++c;
    }
    counts[k] = c;
  }
}

// Must apply the same tests as colcounthook, because the space from starts[k] was sized by the
// counts given there.
void colfillhook(void *data, const int32_t *starts, int32_t *rows, double *values) {
  const hookdata *h = static_cast<const hookdata *>(data);
  const spmat *a = h->acols;
  for (int32_t k = 0; k < h->m; ++k) {
    const int32_t b = h->basis[k];
    int32_t p = starts[k];
    if (b >= 0 && b < h->m) {
      if (h->include || h->rowflag[b] != 0) {
        rows[p] = b;
        // Artificials are columns of minus the identity. The -1.0 handed to lufac_dropcols and the
        // test in probe that y[r] is -1 rely on the same sign.
        values[p] = -1.0;
      }
    } else if (b >= h->m && b - h->m < h->n) {
      const int32_t j = b - h->m;
      for (int64_t e = a->ptrb[j]; e < a->ptre[j]; ++e) {
        const int32_t i = a->sub[e];
        if (h->rowflag[i] != 0) continue;
        rows[p] = i;
        values[p] = a->val[e];
        ++p;
      }
    }
  }
}

struct callbackdata {
  void *cbdata;
  lindep_callback cb;
};

// Progress of the factorizations: every report is a working stage of the checker.
int32_t lucallback(void *data, int32_t, int32_t, void *) {
  const callbackdata *d = static_cast<const callbackdata *>(data);
  // Any nonzero answer is passed to the factorization as 1, so the callback's own value is not
  // kept on this path, unlike the direct call in probe.
  if (d && d->cb) return d->cb(d->cbdata, 1) != 0 ? 1 : 0;
  return 0;
}

// lindep_refactor; with marks (numcon ints) the completion marks are copied
// out when a completion took place.
int32_t refactor(sysenv *sys, bufenv *pool, int32_t printlevel, int32_t include, int32_t completion,
                 int32_t m, int32_t n, const spmat *acols, const int32_t *rowflag,
                 const int32_t *basis, lu *o, int32_t *added, int32_t *marks) {
  if (printlevel >= 3)
    sysenv_printf(sys, "lindep_refactor: Include artificials in factor: %d\n", include);
  *added = 0;
  ludat_invalidate(o);
  ludat_setncol(o, m);
  ludat_setnrow(o, m);
  int64_t isize = 0, dsize = 0;
  lufac_worksize64(m, m, &isize, &dsize);
  poolbufs bufs(pool);
  int32_t *iwork = bufs.take<int32_t>(isize, __LINE__);
  double *dwork = bufs.take<double>(dsize, __LINE__);
  if (!iwork || !dwork) return 1;

  // An upper bound on the basis nonzeros: it includes entries in flagged rows and artificials that
  // the hooks may leave out.
  int64_t f = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t b = basis[k];
    if (b >= 0 && b < m)
      f += 1;
    else if (b >= m && b - m < n)
      f += veclen(acols, b - m);
  }
  auto clampcap = [](int64_t c) { return static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX)); };
  // First guess at the storage. With m = 100, f = 250 gives 750 and f = 80 gives 301. If the
  // object holds 600, the 750 is raised to 1200, so growth at least doubles the storage while it
  // stays under the 32-bit cap.
  int64_t c = 3 * static_cast<int64_t>(m) < 3 * f ? 3 * f : 3 * static_cast<int64_t>(m) + 1;
  int32_t r = 0;
  const int64_t wsze = ludat_getstoragesize(o);
  if (c > wsze || ludat_getoutofspace(o)) {
    if (c <= 2 * wsze) c = 2 * wsze;
    r = ludat_resizestorage(o, clampcap(c));
  }
  hookdata hd{include, sys, m, n, rowflag, basis, acols};
  lufac_sethooks(o, &hd, colcounthook, colfillhook);
  if (r == 0) {
    // Results 12 and 21 ask for more storage and the factorization starts over, input included.
    // With f = 250, m = 100 and 1200 in hand, the next size is max(1250, 300), which is not above
    // 2400, so 2400 is taken.
    for (;;) {
      lufac_begininput(o);
      r = lufac_factor(o, isize, iwork, dsize, dwork);
      if (r != 12 && r != 21) break;
      const int64_t cur = ludat_getstoragesize(o);
      int64_t next = std::max<int64_t>(5 * f, 3 * static_cast<int64_t>(m));
      if (next <= 2 * cur) next = 2 * cur;
      if (clampcap(next) <= cur) break;  // the pools cannot grow any more
      const int32_t s = ludat_resizestorage(o, clampcap(next));
      if (s != 0) {
        r = s;
        break;
      }
    }
  }
  // The hooks hold the address of hd, which lives in this frame, so they are taken out before
  // returning.
  lufac_sethooks(o, nullptr, nullptr, nullptr);
  // Turns the codes of the factorization and of the storage resize into the checker's own. A
  // storage shortage that growth could not cure ends as 30.
  switch (r) {
    case 0: break;
    case 9: r = 1; break;
    case 12:
    case 21: r = 30; break;
    case 19: r = 6; break;
    case 20: r = 32; break;
    default: r = 23; break;
  }
  if (r == 0) {
    int32_t rank = 0;
    lufac_getrank(o, &rank);
    if (printlevel != 0) sysenv_printf(sys, "rank: %d numcon: %d\n", rank, m);
    // Without completion a deficient rank is reported as 26 and the factor is left as it is:
    // trials still reads its rank and pivots, and mainfactor completes it itself. With completion,
    // iwork is reused for one mark per position, hence the size check; a mark of m means that the
    // position kept its column.
    if (rank != m) {
      if (completion) {
        sysenv_assert(sys, kSrc, __LINE__, isize >= m);
        *added = m - rank;
        r = lufac_dropcols(o, iwork, -1.0) != 0 ? 10 : 0;
        if (r == 0 && marks) std::memcpy(marks, iwork, static_cast<size_t>(m) * sizeof(int32_t));
      } else {
        r = 26;
      }
    }
  }
  bufs.release();
  if (printlevel >= 3) sysenv_printf(sys, "lindep_refactor: done\n");
  return r;
}

// One run of the checker.
struct checker {
  sysenv *sys;
  bufenv *pool;
  const lindep_param *par;
  lindep_work *work;
  int32_t m, n;
  const spmat *arows, *acols;
  const double *rhs;
  // Values of rowflag during a run: 0 is a row in the problem, 1 a row the caller left out, 2 a
  // row set aside for the length of the crash, and 10 + j a row that left together with its
  // private column j.
  int32_t *rowflag, *basis, *ndep, *deprows;
  double *depval;
  void *cbdata;
  lindep_callback cb;
  // Stays null while no row has needed a factor; the crash must therefore not touch it.
  lu *o = nullptr;
  // Nonzero for columns now in the basis. Whoever changes basis must change this too, or a column
  // could enter twice or never be offered again.
  int32_t *used = nullptr;
  // Set by crash: the rows examined, and the columns with an entry in at least one of them. trials
  // compares the two to decide whether it runs.
  int32_t nrows = 0, ncols = 0;
  int32_t pl = 0;

  int32_t factor(int32_t include, int32_t completion, int32_t *added, int32_t *marks) {
    int32_t dummy = 0;
    return refactor(sys, pool, pl, include, completion, m, n, acols, rowflag, basis, o,
                    added ? added : &dummy, marks);
  }
  void markbasis(int32_t value) {
    for (int32_t k = 0; k < m; ++k)
      if (basis[k] >= m) used[basis[k] - m] = value;
  }
  // True for a basis value that is the artificial of a row still in the problem, which is a
  // position that still wants a real column.
  bool candidaterow(int32_t b) const { return b >= 0 && b < m && rowflag[b] == 0; }
  void setrelpivtol(double v) { ludat_settol(o, LU_TOL_RELPIV, v); }

  int32_t crash();
  int32_t trials();
  int32_t mainfactor();
  int32_t probe();
};

// Step 5: rows with a private column leave the problem (first pass); once no
// singleton is left, the longest row is set aside and the later singletons
// put their column into the basis (second pass). 0 or 1.
int32_t checker::crash() {
  poolbufs bufs(pool);
  int32_t *rowcnt = bufs.take<int32_t>(m, __LINE__);
  int32_t *colcnt = bufs.take<int32_t>(n, __LINE__);
  int32_t *sing = bufs.take<int32_t>(n, __LINE__);
  if (!rowcnt || !colcnt || !sing) return 1;
  const int32_t *rsub = arows->sub, *csub = acols->sub;
  const double *rval = arows->val, *cval = acols->val;
  std::fill(colcnt, colcnt + n, 0);
  for (int32_t i = 0; i < m; ++i) {
    rowcnt[i] = 0;
    if (rowflag[i] != 0) continue;
    rowcnt[i] = veclen(arows, i);
    ++nrows;
    for (int64_t e = arows->ptrb[i]; e < arows->ptre[i]; ++e) colcnt[rsub[e]]++;
  }
  int32_t nsin = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (colcnt[j] >= 1) ++ncols;
    if (colcnt[j] == 1) sing[nsin++] = j;
  }
  if (pl >= 7) {
    sysenv_printf(sys, "%-*s: %-10d\n", 10, "nrow", nrows);
    sysenv_printf(sys, "%-*s: %-10d\n", 10, "ncol", ncols);
    sysenv_printf(sys, "%-*s: %-10d\n", 10, "nsin", nsin);
  }
  int32_t ntri = 0, ncrash = 0;
  auto removerow = [&](int32_t r) {
    for (int64_t e = arows->ptrb[r]; e < arows->ptre[r]; ++e) {
      const int32_t j = rsub[e];
      // A count only falls, so it reaches one from above at most once, and columns that start at
      // one are pushed at the start. No column is pushed twice, which is why n slots are enough
      // for sing.
      if (colcnt[j] > 0 && --colcnt[j] == 1) sing[nsin++] = j;
    }
  };
  if (ncols > nrows) {
    // The rows by length, for the second pass.
    int32_t *heads = bufs.take<int32_t>(static_cast<int64_t>(n) + 1, __LINE__);
    int32_t *links = bufs.take<int32_t>(m, __LINE__);
    if (!heads || !links) return 1;
    ivector_buildbuckets(m, n, rowcnt, heads, links);
    int32_t pass = 1, cursor = n;
    for (;;) {
      // The switch to the second pass is final. From here a singleton may also have an entry in a
      // row that was set aside, so it is no longer private to its row, and the row cannot simply
      // leave with it.
      if (nsin == 0) {
        pass = 2;
        int32_t r = -1;
        for (; cursor >= 0 && r < 0; --cursor) {
          while (heads[cursor] != m) {
            const int32_t i = heads[cursor];
            heads[cursor] = links[i];
            if (rowflag[i] == 0) {
              r = i;
              break;
            }
          }
          // Leaves before the loop's decrement, so the other rows of this length are still found
          // next time.
          if (r >= 0) break;
        }
        if (r < 0) break;
        // The row keeps its artificial in the basis; trials and probe deal with it later.
        rowflag[r] = 2;
        removerow(r);
        continue;
      }
      const int32_t c = sing[--nsin];
      // The stack may hold stale entries: removing a row for one singleton drops its other
      // singletons to a count of zero.
      if (colcnt[c] != 1 || used[c]) continue;
      int32_t r = -1;
      double vc = 0.0;
      for (int64_t e = acols->ptrb[c]; e < acols->ptre[c]; ++e)
        if (rowflag[csub[e]] == 0) {
          r = csub[e];
          vc = cval[e];
          break;
        }
      if (r < 0) sysenv_fatal(sys, kSrc, __LINE__, "Not found");
      // The largest eligible entry of the row, then a shorter column with an
      // entry of at least a tenth of it.
      int32_t choice = c;
      double best = std::fabs(vc), value = best;
      for (int64_t e = arows->ptrb[r]; e < arows->ptre[r]; ++e) {
        const int32_t j = rsub[e];
        if (colcnt[j] == 1 && !used[j] && std::fabs(rval[e]) > best) {
          choice = j;
          best = value = std::fabs(rval[e]);
        }
      }
      const int32_t len = veclen(acols, choice);
      for (int64_t e = arows->ptrb[r]; e < arows->ptre[r]; ++e) {
        const int32_t j = rsub[e];
        // best and len stay fixed in this loop. With best = 4.0, a column shorter than the first
        // choice qualifies with an entry above 0.4 in size, and the last one that qualifies is
        // taken.
        if (colcnt[j] == 1 && !used[j] && veclen(acols, j) < len && std::fabs(rval[e]) > 0.1 * best) {
          choice = j;
          value = std::fabs(rval[e]);
        }
      }
      // The singleton is spent but the row stays in the problem, and a later step may still take
      // it. Written with a negation, the test rejects a NaN too.
      if (!(value > par->tolcrash)) continue;
      sysenv_assert(sys, kSrc, __LINE__, basis[r] == r && !used[choice]);
      if (pass == 1) {
        // The offset keeps column numbers clear of the marks 0, 1 and 2: column 7 is stored as 17,
        // and lindep_check decodes it at the end.
        rowflag[r] = choice + 10;
        ++ntri;
      } else {
        rowflag[r] = 2;
        basis[r] = m + choice;
        used[choice] = 1;
        ++ncrash;
      }
      removerow(r);
    }
  }
  // Rows set aside or given a crash column are part of the problem again, so the factorizations
  // see them. The marks 1 and 10 + j remain and keep their rows out.
  for (int32_t i = 0; i < m; ++i)
    if (rowflag[i] == 2) rowflag[i] = 0;
  if (pl >= 7) {
    sysenv_printf(sys, "%-*s: %-10d\n", 10, "Tri.", ntri);
    sysenv_printf(sys, "%-*s: %-10d\n", 10, "Crash", ncrash);
  }
  return 0;
}

// Step 6: up to three factorizations that keep only the pivot sequence, each
// filling the positions still held by artificials with the shortest free
// columns and keeping the columns that pivoted. 0 or 1.
int32_t checker::trials() {
  poolbufs bufs(pool);
  // The columns by length, made at the first try that runs.
  int32_t *heads = nullptr, *links = nullptr;
  int32_t pivotmode = 0;
  double relpivtol = 0.0, abspivtol = 0.0;
  pivotmode = ludat_getpivotmode(o);
  abspivtol = ludat_gettol(o, LU_TOL_ABSPIV);
  relpivtol = ludat_gettol(o, LU_TOL_RELPIV);
  if (pl >= 7) {
    sysenv_printf(sys, "%-*s: %-10.2e\n", 10, "LU tolapiv", abspivtol);
    sysenv_printf(sys, "%-*s: %-10.2e\n", 10, "LU tolrpiv", relpivtol);
  }
  // With the default tolcrash of 1e-6 the absolute pivot tolerance becomes 1e-3. Both tolerances
  // are changed for the trials only, so each way out of the loop must reach the restoring calls at
  // the end.
  if (ncols > nrows) {
    ludat_settol(o, LU_TOL_ABSPIV, std::sqrt(par->tolcrash));
    ludat_settol(o, LU_TOL_RELPIV, 0.01);
  }
  // A tenth of the rows, held at 200: m = 500 gives 50, and m = 2009 gives 200, where the two
  // branches meet.
  const int32_t maxtries = m <= 2009 ? m / 10 : 200;
  int32_t *saved = nullptr;
  int32_t cursor = 1, result = 0;
  for (int32_t t = 0; t < 3; ++t) {
    int32_t miss = 0;
    for (int32_t k = 0; k < m; ++k)
      if (candidaterow(basis[k])) ++miss;
    if (pl >= 4) {
      sysenv_printf(sys, "%-*s: %-10d\n", 10, "Try", t);
      sysenv_printf(sys, "%-*s: %-10d\n", 10, "num(mis)", miss);
    }
    // When columns do not outnumber rows, only the first try runs. Otherwise a try needs more than
    // maxtries open positions.
    if (!((t == 0 && nrows >= ncols) || (miss > maxtries && ncols > nrows))) {
      if (pl >= 2) sysenv_printf(sys, "Terminate crash in try: %d.\n", t);
      break;
    }
    if (pl >= 7) sysenv_printf(sys, "Try dump.\n");
    if (!heads) {
      int32_t *colcnt = bufs.take<int32_t>(n, __LINE__);
      heads = bufs.take<int32_t>(static_cast<int64_t>(m) + 1, __LINE__);
      links = bufs.take<int32_t>(n, __LINE__);
      // No memory for the buckets just ends the trials with result 0: they improve the starting
      // basis but are not required. The probing can do the rest.
      if (!colcnt || !heads || !links) break;
      for (int32_t j = 0; j < n; ++j) colcnt[j] = veclen(acols, j);
      ivector_buildbuckets(n, m, colcnt, heads, links);
    }
    if (!saved) saved = bufs.take<int32_t>(m, __LINE__);
    if (!saved) {
      result = 1;
      break;
    }
    std::memcpy(saved, basis, static_cast<size_t>(m) * sizeof(int32_t));
    int32_t filled = 0;
    for (int32_t k = 0; k < m; ++k) {
      if (!candidaterow(basis[k])) continue;
      int32_t j = -1;
      // The cursor and the shortened lists carry over between tries, so a column taken off its
      // list is not offered again, even when its try failed to pivot it. Starting at length 1
      // skips empty columns.
      while (cursor <= m && j < 0) {
        if (heads[cursor] == n) {
          ++cursor;
          continue;
        }
        const int32_t c = heads[cursor];
        heads[cursor] = links[c];
        if (!used[c]) j = c;
      }
      if (j < 0) break;
      basis[k] = m + j;
      used[j] = 1;
      ++filled;
    }
    if (pl >= 7) sysenv_printf(sys, "%-8s: %-10d\n", "Num dump", filled);
    if (filled == 0) break;
    ludat_setdroplsetting(o, 1);
    ludat_setdropusetting(o, 1);
    // Artificials of rows in the problem are left empty here, so they cannot pivot and the rank
    // shows what the real columns achieve.
    const int32_t c = factor(0, 0, nullptr, nullptr);
    if (pl >= 7) sysenv_printf(sys, "%-8s: %-d\n", "F. resp", c);
    ludat_setdroplsetting(o, 0);
    ludat_setdropusetting(o, 0);
    bool restore = true;
    if (c == 0 || c == 26) {
      int32_t rank = 0;
      lufac_getrank(o, &rank);
      // m - rank positions found no pivot. If 40 were open before and 25 are now, the new basis is
      // kept; with 40 or more the old one comes back.
      restore = m - rank >= miss;
      if (pl >= 7) sysenv_printf(sys, "%-8s: %-d\n", "rank", rank);
    }
    if (pl >= 7) sysenv_printf(sys, "%-8s: %-d\n", "restore", restore ? 1 : 0);
    // The marks are cleared through the trial basis, so this must come before basis is
    // overwritten.
    markbasis(0);
    if (restore) {
      std::memcpy(basis, saved, static_cast<size_t>(m) * sizeof(int32_t));
      markbasis(1);
      break;
    }
    // Position i takes the column that pivoted in row i, else row i's artificial.
    std::memcpy(saved, basis, static_cast<size_t>(m) * sizeof(int32_t));
    // A column of m means that row i has no pivot. In a flagged row the only entry is its own
    // artificial's, so such a row keeps basis[i] == i, which lindep_check asserts for the
    // triangular rows.
    for (int32_t i = 0; i < m; ++i) {
      int32_t col = m;
      double v = 0.0;
      lufac_getpivot(o, i, &col, &v);
      basis[i] = col != m ? saved[col] : i;
    }
    markbasis(1);
  }
  ludat_setpivotmode(o, pivotmode);
  ludat_settol(o, LU_TOL_ABSPIV, abspivtol);
  ludat_settol(o, LU_TOL_RELPIV, relpivtol);
  return result;
}

// Step 7: the factorization with every artificial; a singular basis is
// completed by artificials, and a factor with growth or an overflowing
// condition estimate is made again with a tighter relative tolerance.
int32_t checker::mainfactor() {
  int32_t c = factor(1, 0, nullptr, nullptr);
  if (c == 26) {
    if (pl != 0) sysenv_printf(sys, "%d: Singular basis\n", 1134);
    poolbufs bufs(pool);
    int32_t *marks = bufs.take<int32_t>(m, __LINE__);
    if (!marks) {
      c = 1;
    } else if (lufac_dropcols(o, marks, -1.0) != 0) {
      c = 10;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
      // Brings basis and used in line with the completed factor: a replaced position takes the
      // artificial named by its mark, and the real column it held becomes free for probe to
      // choose.
      for (int32_t k = 0; k < m; ++k) {
        if (marks[k] == m) continue;
        const int32_t old = basis[k];
        basis[k] = marks[k];
        if (old >= m) {
          sysenv_assert(sys, kSrc, __LINE__, used[old - m] != 0);
          used[old - m] = 0;
        }
      }
      c = 0;
    }
  }
  if (c != 0 || !ludat_isfactored(o)) return c;
  lindep_printlustats(sys, pl, o, 1);
  poolbufs bufs(pool);
  double *dw = bufs.take<double>(3 * static_cast<int64_t>(m), __LINE__);
  if (!dw) return 1;
  double mn = 0.0, mx = 0.0, maxl = 0.0, maxu = 0.0, est = 0.0;
  lufac_getnormstatschecked(o, &mn, &mx, &maxl, &maxu);
  // The square root moves a tolerance below 1 upwards, 0.01 to 0.1 for example, and 0.5 is the
  // ceiling. The new value stays in force for the factorizations made while probing.
  if (std::max(mx, maxu) > 1e16 || lucond_estimate(o, &est, dw, 2 * static_cast<int64_t>(m), dw + m) == 18) {
    setrelpivtol(std::min(std::sqrt(ludat_gettol(o, LU_TOL_RELPIV)), 0.5));
    if (factor(1, 0, nullptr, nullptr) != 0) c = 10;
  }
  lindep_printlustats(sys, pl, o, 2);
  return c;
}

// Step 8: the probing of the rows whose artificial is basic.
int32_t checker::probe() {
  sysenv_printbegin(sys, "Pivot", 1, pl);
  // Only rows with entries are probed; with none left, the work arrays are
  // not needed. The longest such row bounds the length buckets.
  int32_t maxlen = 0;
  for (int32_t k = 0; k < m; ++k)
    if (candidaterow(basis[k])) maxlen = std::max(maxlen, std::min(veclen(arows, basis[k]), n));
  if (maxlen == 0) {
    if (pl >= 3) {
      sysenv_printf(sys, "%-8s: %-d\n", "Outer it.", 0);
      sysenv_printf(sys, "%-8s: %-d\n", "numcon", m);
      sysenv_printf(sys, "%-8s: %-d\n", "rsze", 0);
    }
    lindep_printlustats(sys, pl, o, 0);
    sysenv_printend(sys, "Pivot", 1, pl, nullptr);
    return 0;
  }
  int32_t liw = 0, lmark = 0, ldw = 0;
  luupd_worksize(m, m, &liw, &lmark, &ldw);
  liw = std::max(liw, 2 * m);
  lmark = std::max(lmark, m);
  ldw = std::max(ldw, m);
  poolbufs bufs(pool);
  int32_t *rowlen = bufs.take<int32_t>(m, __LINE__);
  int32_t *heads = bufs.take<int32_t>(static_cast<int64_t>(maxlen) + 1, __LINE__);
  int32_t *links = bufs.take<int32_t>(m, __LINE__);
  int32_t *pending = bufs.take<int32_t>(m, __LINE__);  // k + 1 of a row's position, then flags
  int32_t *queue = bufs.take<int32_t>(m, __LINE__);
  int32_t *iw = bufs.take<int32_t>(liw, __LINE__);
  int32_t *mark = bufs.take<int32_t>(lmark, __LINE__);
  double *dw = bufs.take<double>(ldw, __LINE__);
  double *cin = bufs.take<double>(m, __LINE__);
  double *y = bufs.take<double>(m, __LINE__);
  int32_t *yidx = bufs.take<int32_t>(m, __LINE__);
  double *z = bufs.take<double>(n, __LINE__);
  int32_t *zidx = bufs.take<int32_t>(n, __LINE__);
  int32_t *zmark = bufs.take<int32_t>(n, __LINE__);
  double *colvals = bufs.take<double>(m, __LINE__);
  int32_t *collist = bufs.take<int32_t>(m, __LINE__);
  int32_t *marks = bufs.take<int32_t>(m, __LINE__);
  if (!rowlen || !heads || !links || !pending || !queue || !iw || !mark || !dw || !cin || !y ||
      !yidx || !z || !zidx || !zmark || !colvals || !collist || !marks) {
    sysenv_printend(sys, "Pivot", 1, pl, nullptr);
    return 1;
  }
  std::fill(mark, mark + lmark, 0);
  std::fill(dw, dw + ldw, 0.0);
  std::fill(cin, cin + m, 0.0);
  std::fill(y, y + m, 0.0);
  std::fill(colvals, colvals + m, 0.0);
  std::fill(z, z + n, 0.0);
  std::fill(zmark, zmark + n, 0);

  // Candidates from the shortest rows up; within one length higher rows first.
  for (int32_t i = 0; i < m; ++i) {
    // Flagged rows get length 0 and land in the bucket that the queue, which starts at length 1,
    // does not read.
    rowlen[i] = rowflag[i] == 0 ? veclen(arows, i) : 0;
    pending[i] = 0;
  }
  ivector_buildbuckets(m, maxlen, rowlen, heads, links);
  for (int32_t k = 0; k < m; ++k)
    if (candidaterow(basis[k])) pending[basis[k]] = k + 1;
  int32_t qhead = 0, qcount = 0;
  for (int32_t len = 1; len <= maxlen; ++len)
    for (int32_t i = heads[len]; i != m; i = links[i]) {
      if (pending[i] == 0) continue;
      const int32_t pos = pending[i] - 1;
      sysenv_assert(sys, kSrc, __LINE__, basis[pos] == i);
      queue[qcount++] = pos;
    }
  // From here pending[k] flags a queued position.
  std::fill(pending, pending + m, 0);
  for (int32_t t = 0; t < qcount; ++t) pending[queue[t]] = 1;
  if (pl >= 3) {
    sysenv_printf(sys, "%-8s: %-d\n", "Outer it.", 0);
    sysenv_printf(sys, "%-8s: %-d\n", "numcon", m);
    sysenv_printf(sys, "%-8s: %-d\n", "rsze", qcount);
  }
  // Large candidate sets may stop early. With wrkrel = 100, wrkabs = 5 and a logarithm of 13 for m
  // = 5000, the flag is set from 1301 candidates up. A negative wrkrel sets it for any number.
  const bool giveup = par->wrkrel < 0 ||
                      (static_cast<int64_t>(qcount) >
                           static_cast<int64_t>(par->wrkrel) * intmath_ceillog2(m) &&
                       qcount > par->wrkabs);

  const int32_t *rsub = arows->sub, *csub = acols->sub;
  const double *rval = arows->val, *cval = acols->val;
  int32_t result = 0;
  for (int32_t t = 0; qcount > 0; ++t) {
    const int32_t pos = queue[qhead];
    // The queue is a ring of m slots. pending keeps a position from being queued twice, so it
    // cannot overflow.
    qhead = qhead + 1 == m ? 0 : qhead + 1;
    --qcount;
    pending[pos] = 0;
    work->nprobe += 1;
    const int32_t r = basis[pos];
    sysenv_assert(sys, kSrc, __LINE__, candidaterow(r));

    // y = row pos of B^-1.
    int32_t ny = 0;
    cin[pos] = 1.0;
    sysenv_assert(sys, kSrc, __LINE__,
                  lubslv_btransparse(o, 1, cin, &pos, &ny, y, 0.0, 0.0, yidx, mark, liw, iw, ldw,
                                     dw) == 0);
    for (int32_t k = 0; k < ny; ++k) mark[yidx[k]] = 0;
    // Position pos holds the column -e_r, and y'B is the unit vector of pos, so -y[r] = 1. A
    // larger deviation means that the factor no longer matches the basis.
    sysenv_assert(sys, kSrc, __LINE__, ny > 0 && std::fabs(y[r] + 1.0) <= 1e-14);
    sysenv_assert(sys, kSrc, __LINE__, ny != 1 || yidx[0] == r);

    // z = y'A with y_r taken as exactly -1.
    int32_t nz = 0;
    uint64_t flops = 0;
    auto addrow = [&](int32_t i, double a) {
      flops += static_cast<uint64_t>(veclen(arows, i));
      for (int64_t e = arows->ptrb[i]; e < arows->ptre[i]; ++e) {
        const int32_t j = rsub[e];
        if (!zmark[j]) {
          zmark[j] = 1;
          zidx[nz++] = j;
        }
        z[j] += a * rval[e];
      }
    };
    // If z vanishes, row r is the sum of the other rows weighted by y. For rows (1,0), (0,2) and
    // (1,2) with r the last, y = (1, 1, -1) and z = 0. A nonzero z[j] is, up to sign conventions
    // of the basis, the pivot column j would offer at pos.
    addrow(r, -1.0);
    for (int32_t k = 0; k < ny; ++k)
      if (yidx[k] != r) addrow(yidx[k], y[yidx[k]]);
    flops += static_cast<uint64_t>(nz);
    workcount_addu64(&work->flops, flops);
    double anorm = 0.0;
    for (int64_t e = arows->ptrb[r]; e < arows->ptre[r]; ++e) anorm = std::max(anorm, std::fabs(rval[e]));
    double big = 0.0;
    int32_t col = -1;
    for (int32_t k = 0; k < nz; ++k) {
      const int32_t j = zidx[k];
      // Basic columns are passed over: their z is zero in exact arithmetic and holds only rounding
      // error.
      if (!used[j] && (col < 0 || std::fabs(z[j]) > big)) {
        big = std::fabs(z[j]);
        col = j;
      }
      z[j] = 0.0;
      zmark[j] = 0;
    }

    // With both tolerances at 1e-6, a row whose largest entry is 500 is dependent up to 5e-4,
    // while for one of 0.01 the absolute 1e-6 decides. No free column in z counts as dependent
    // too.
    if (col < 0 || big <= std::max(par->tolreldep * anorm, par->tolabsdep)) {
      double dv = 0.0, ymax = 0.0;
      for (int32_t k = 0; k < ny; ++k) {
        const int32_t i = yidx[k];
        ymax = std::max(ymax, std::fabs(y[i]));
        if (i == r || !depval) continue;
        sysenv_assert(sys, kSrc, __LINE__, rowflag[i] == 0);
        // Sums the right-hand side that the other rows imply for row r. In the three-row example,
        // values 4 and 6 give 10, which can be compared with rhs[r].
        dv += rhs[i] * y[i];
      }
      if (depval) depval[r] = dv;
      if (pl >= 2) {
        sysenv_printf(sys, "A linear dependency is located. Eliminate row: %d\n", pos);
        sysenv_printf(sys, "||a_{i:}||_inf: %e  ||cer||: %e  bv: %e nz(cer):%d\n",
                      col < 0 ? 0.0 : big, ymax, depval ? dv : 0.0, ny);
      }
      for (int32_t k = 0; k < ny; ++k) y[yidx[k]] = 0.0;
      // The artificial of r stays basic, and rowflag is not changed; the row is only listed.
      deprows[(*ndep)++] = r;
    } else {
      for (int32_t k = 0; k < ny; ++k) y[yidx[k]] = 0.0;
      int32_t nnz = 0;
      for (int64_t e = acols->ptrb[col]; e < acols->ptre[col]; ++e) {
        const int32_t i = csub[e];
        if (rowflag[i] != 0) continue;
        colvals[i] = cval[e];
        collist[nnz++] = i;
      }
      const int32_t rc = luupd_replacecol(o, pos, pos, nnz, colvals, collist, liw, iw, lmark, mark,
                                          ldw, dw);
      // After 13 the basis keeps the artificial. After 23 and 14 the new column is recorded even
      // so, because the factorization below is built from basis.
      if (rc != 13) {
        basis[pos] = m + col;
        used[col] = 1;
      }
      if (rc == 23 || rc == 14) {
        int32_t added = 0;
        // refactor writes the marks only when it completed the basis, so they start out as
        // "unchanged".
        std::fill(marks, marks + m, m);
        const int32_t c = factor(1, 1, &added, marks);
        if (c != 0) {
          result = c;
          break;
        }
        int32_t rank = 0;
        lufac_getrank(o, &rank);
        sysenv_assert(sys, kSrc, __LINE__, rank == m);
        if (pl >= 1 && added >= 1)
          sysenv_printf(sys, "Number of artificial variables inserted during factor: %d\n", added);
        setrelpivtol(std::min(std::sqrt(ludat_gettol(o, LU_TOL_RELPIV)), 0.5));
        double mn = 0.0, mx = 0.0;
        lufac_getnormstats(o, &mn, &mx, nullptr, nullptr);
        if (!(mn * 1e12 > mx) && pl >= 1)
          sysenv_printf(sys, "Refactor due to numerical instability. minu: %e maxu: %e\n", mn, mx);
        // Positions the completion gave an artificial: the basis and the
        // column marks follow the factor, and their rows are probed again.
        for (int32_t k = 0; added > 0 && k < m; ++k) {
          if (marks[k] == m) continue;
          const int32_t old = basis[k];
          basis[k] = marks[k];
          if (old >= m) {
            sysenv_assert(sys, kSrc, __LINE__, used[old - m] != 0);
            used[old - m] = 0;
          }
          // The completion brought an artificial back at a position that may have been settled
          // before, so it must be probed again. Rows without entries and positions already waiting
          // are left out.
          if (candidaterow(marks[k]) && rowlen[marks[k]] > 0 && !pending[k]) {
            pending[k] = 1;
            queue[(qhead + qcount) % m] = k;
            ++qcount;
          }
        }
      }
    }
    if (cb) {
      const int32_t v = cb(cbdata, 1);
      if (v != 0) {
        result = v;
        break;
      }
    }
    // With wrkabs = 5 this gives up once t reaches 500. One dependency found, or a negative
    // wrkabs, turns the early stop off.
    if (giveup && par->wrkabs >= 0 && *ndep == 0 && static_cast<int64_t>(t) >= 100 * static_cast<int64_t>(par->wrkabs)) {
      if (pl >= 1)
        sysenv_printf(sys, "No linear dependencies located during the probing.  t: %d Threshold: %d\n",
                      t, 100 * par->wrkabs);
      result = 32;
      break;
    }
  }
  lindep_printlustats(sys, pl, o, 0);
  sysenv_printend(sys, "Pivot", 1, pl, nullptr);
  return result;
}

}  // namespace

void lindep_setdefaults(lindep_param *param) {
  param->printlevel = 0;
  param->tolaij = 1e-6;
  param->tolcrash = 1e-6;
  param->tolunused = 1e-6;
  param->tolabsdep = 1e-6;
  param->tolreldep = 1e-6;
  // These two govern only the early stop in probe; the tolerances above do not depend on them.
  param->wrkabs = 5;
  param->wrkrel = 100;
}

// Gives the largest of three byte counts, computed in 64 bits because 12 * n alone passes the
// 32-bit limit near 179 million columns.
void lindep_worksize(int32_t m, int32_t n, int64_t *bytes) {
  int64_t isz = 0, dsz = 0;
  lufac_worksize64(m, m, &isz, &dsz);
  const int64_t mm = m, nn = n;
  const int64_t a = 4 * mm, b = 12 * nn;
  const int64_t c = 4 * (mm + std::max(2 * mm, nn)) + 8 * (mm + std::max(dsz, nn + 2 * mm)) +
                    4 * (std::max(4 * isz, mm) + mm + nn + std::max(mm, nn));
  *bytes = std::max({a, b, c});
}

// basis is read only here. After a completion the factor holds artificials that basis does not
// show, and the caller learns just their number through added.
int32_t lindep_refactor(sysenv *sys, bufenv *pool, int32_t printlevel, int32_t include,
                        int32_t completion, int32_t numcon, int32_t numvar, const spmat *acols,
                        const int32_t *rowflag, const int32_t *basis, lu *o, void *,
                        int32_t *added) {
  return refactor(sys, pool, printlevel, include, completion, numcon, numvar, acols, rowflag,
                  basis, o, added, nullptr);
}

void lindep_printlustats(sysenv *sys, int32_t printlevel, lu *o, int32_t level) {
  // Level 1 prints from print level 2 up, and level 0 from 1 up.
  if (!(level < printlevel)) return;
  const lustats *s = ludat_getstatsarea(o);
  sysenv_printf(sys, "%-8s: %-10d  %-8s: %-10d  %-8s: %-10d\n", "nnz(bas)", s->nnzbas, "nnz(l)",
                s->nnzl, "nnz(u)", s->nnzu);
  double mn = 0.0, mx = 0.0, maxl = 0.0, maxu = 0.0;
  lufac_getnormstatschecked(o, &mn, &mx, &maxl, &maxu);
  sysenv_printf(sys, "%-8s: %-10.2e  %-8s: %-10.2e\n", "max(l)", maxl, "max(u)", maxu);
  sysenv_printf(sys, "%-8s: %-10.2e  %-8s: %-10.2e\n", "min(dii)", mn, "max(dii)", mx);
}

int32_t lindep_check(sysenv *sys, bufenv *pool, const lindep_param *param, lindep_work *work,
                     int32_t numcon, int32_t numvar, const spmat *arows, const spmat *acols,
                     const double *rhs, int32_t *rowflag, int32_t *basis, int32_t *ndep,
                     int32_t *deprows, double *depval, void *cbdata, lindep_callback cb) {
  const char *const outer = "Checking for linearly dependent constraints";
  const int32_t pl = param->printlevel;
  sysenv_printbegin(sys, outer, pl, 0);
  // The callback gets stage 0 here, 1 while working and 2 at the end. A nonzero answer now skips
  // the work, yet the closing call is still made.
  int32_t s = cb ? cb(cbdata, 0) : 0;
  work->nprobe = 0;
  workcount_init(&work->flops);
  if (pl >= 2) {
    sysenv_printf(sys, "%-16s: %-10d  %-16s: %-10d\n", "numcon", numcon, "numvar", numvar);
    sysenv_printf(sys, "%-16s: %-10.1e  %-16s: %-10e\n", "tolaij", param->tolaij, "tolabsdep",
                  param->tolabsdep);
    sysenv_printf(sys, "%-16s: %-10d  %-16s: %-10d\n", "Chk. wrk. rel", param->wrkrel,
                  "Chl. wrk. abs.", param->wrkabs);
  }
  *ndep = 0;
  int32_t result = s;
  // Filled by position, so this list must follow the order of the fields in checker.
  checker ck{sys,  pool,   param,  work,   numcon, numvar, arows, acols,
             rhs,  rowflag, basis, ndep,   deprows, depval, cbdata, cb};
  ck.pl = pl;
  lu *o = nullptr;
  // The LU object keeps a pointer to this, so it is declared outside makelu and lives until
  // ludat_free.
  callbackdata cbd{cbdata, cb};
  // Makes the LU object; false, with the result set, when it cannot be made.
  auto makelu = [&] {
    const int32_t rc = ludat_create(sys, numcon, numcon, &o);
    if (rc != 0) {
      result = rc == 9 ? 1 : 12;
      o = nullptr;
      return false;
    }
    ck.o = o;
    ludat_settiming(o, 0);
    ludat_setprogresscb(o, &cbd, lucallback);
    ludat_setpivotmode(o, 1);
    return true;
  };
  // With messages on, the object comes first, where its statistics print;
  // without, only once the crash has left a row to factor.
  if (numcon >= 1 && s == 0 && (pl == 0 || makelu())) {
    sysenv_printbegin(sys, "Find dependencies", 1, pl);
    poolbufs bufs(pool);
    ck.used = bufs.take<int32_t>(numvar, __LINE__);
    if (!ck.used) {
      result = 1;
    } else {
      std::fill(ck.used, ck.used + numvar, 0);
      for (int32_t i = 0; i < numcon; ++i) {
        // Reduces the caller's flags to 1, so that none can be taken for the crash's own 2 or 10 +
        // j.
        if (rowflag[i] != 0) rowflag[i] = 1;
        basis[i] = i;
      }
      sysenv_printbegin(sys, "Crash", 5, pl);
      int32_t c = ck.crash();
      // A crash that set every examined row aside with a column of its own
      // has shown them independent: the basis is all artificials, whose
      // factor holds, and no row is left to probe.
      bool open = o != nullptr;
      for (int32_t i = 0; i < numcon && !open; ++i) open = rowflag[i] == 0;
      if (c == 0 && open) {
        if (!o && !makelu()) c = result;
        if (c == 0) c = ck.trials();
        if (c == 0) c = ck.mainfactor();
      }
      sysenv_printend(sys, "Crash", 5, pl, nullptr);
      if (c == 0 && o) c = ck.probe();
      result = c;
      // Rows of the triangular crash rejoin the basis with their private column.
      for (int32_t i = 0; i < numcon; ++i)
        if (rowflag[i] >= 10) {
          // This loop runs after a failure as well, so the caller does not see the internal marks.
          // A flag of 17 becomes column 7, stored as numcon + 7.
          sysenv_assert(sys, kSrc, __LINE__, basis[i] == i);
          basis[i] = numcon + rowflag[i] - 10;
          rowflag[i] = 0;
        }
    }
    bufs.release();
    sysenv_printend(sys, "Find dependencies", 1, pl, nullptr);
    if (o) {
      lindep_printlustats(sys, pl, o, 1);
      if (pl >= 6) lufac_printstats(o);
    }
  }
  ludat_free(&o);
  if (cb) {
    const int32_t v = cb(cbdata, 2);
    // An earlier error or stop outranks the answer of the closing call.
    if (result == 0) result = v;
  }
  sysenv_printend(sys, outer, pl, 0, nullptr);
  return result;
}
