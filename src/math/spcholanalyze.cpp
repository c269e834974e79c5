// Symbolic analysis of the sparse Cholesky: row subscripts of every panel,
// the value layout, the supernodal and task trees, pull programs, schedules
// and statistics.
#include "math/spcholanalyze.h"

#include <algorithm>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/intmath.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "math/spchol.h"
#include "math/spcholprog.h"
#include "math/spcholsched.h"

static const char *const kSrc = "src/math/spcholanalyze";

namespace {

// A 128-bit sum into a work counter.
void spcholanalyze_setu128(workcount *a, unsigned __int128 v) {
  // The high word is multiplied by 2^32 twice because 2^64 itself does not fit the 64-bit factor;
  // then the low word is added. For v = 2^64 + 5 the counter goes 1, 2^32, 2^64, 2^64 + 5.
  workcount_setu64(a, static_cast<uint64_t>(v >> 64));
  workcount_mulu64(a, uint64_t{1} << 32);
  workcount_mulu64(a, uint64_t{1} << 32);
  workcount_addu64(a, static_cast<uint64_t>(v));
}

// Drops the structure after a failure: the object holds no factor and may be
// analysed again.
int32_t spcholanalyze_fail(spchol *obj, int32_t *work) {
  obj->release(obj);
  obj->n = 0;
  obj->npanels = 0;
  obj->iinf[SPCHOL_II_DIMENSION] = 0;
  for (int32_t i = 3; i <= 25; ++i) obj->iinf[i] = 0;
  obj->liinf[SPCHOL_LI_ANZ] = 0;
  obj->liinf[SPCHOL_LI_LNZ] = 0;
  if (work) sysenv_free(obj->sys, kSrc, __LINE__, work);
  return 1;
}

// Allocates n elements but at least one, so that a null result means failure even for n = 0. ok is
// lowered here and never raised, which lets a caller run a batch of allocations and test the flag
// once at the end.
template <typename T>
T *spcholanalyze_alloc(sysenv *sys, int64_t n, bool &ok) {
  T *p = sysenv_allocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
  if (!p) ok = false;
  return p;
}

}  // namespace

namespace {

// The phases of the analysis, in the order spchol_analyze runs them, over the
// object, its new symbolic record and the caller's structure; a phase that
// answers false ran out of memory.
struct analysis {
  // The members down to sym are filled by position from the braces in spchol_analyze, so their
  // order here must match that list. T, anz and the counters start from zero for each analysis.
  spchol *obj;
  sysenv *sys;
  int32_t n, np, m;  // columns, panels, extra rows of every panel
  int64_t n64;
  const int32_t *count;
  const int64_t *start;
  const int32_t *index;
  // toend[k] counts the panels from k to the end of its supernode, k included: a supernode of
  // three panels has 3, 2, 1. A loop that steps by p += toend[p] therefore visits the first panels
  // only.
  const int32_t *width, *rows, *toend;
  int32_t ntask;
  const int32_t *taskpanel, *taskparent;
  // Scratch cut into slices of n words: supwidth at 0, firstcol at n, then head or fill, link,
  // list and the mark bits, with the sorted bytes from 6 n + 2. The slice at 2 n serves several
  // phases in turn, so nothing may be kept there from one phase to the next.
  int32_t *work;
  spchol_symbolic *sym = nullptr;
  int64_t T = 0;                 // value slots
  int32_t *supwidth = nullptr;   // total width at each supernode's first panel
  int32_t *firstcol = nullptr;   // per panel
  int64_t anz = 0;               // entries of the matrix's lower triangle
  int32_t nsuper = 0, nroot = 0, onechild = 0;

  // Capacities; arrays that are too small are dropped before they are
  // allocated again, so that a failure leaves nothing freed in use.
  bool capacities() {
    int64_t subdemand = 0;
    for (int32_t k = 0; k < np; ++k) {
      const int64_t w = width[k], d = rows[k];
      subdemand += d + m;
      // T is an upper bound of the positions valuelayout will reach: it never lies below the
      // layout's running position, so aligning and adding a panel cannot overtake it. A panel with
      // w = 2, d = 3 and m = 0 counts 10 slots on an aligned T, although the layout takes 8.
      int64_t slots;
      if (w == 1)
        slots = d + m + 1;
      else if (T % SPCHOL_VALALIGN == 0)
        slots = (d + m + 2) * w;
      else
        slots = (d + m + 1) * w + SPCHOL_VALALIGN - T % SPCHOL_VALALIGN;
      T += slots;
    }
    if (obj->subcap < subdemand) {
      sysenv_free(sys, kSrc, __LINE__, obj->subs);
      obj->subs = nullptr;
      obj->subcap = 0;
      obj->subs = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(subdemand));
      if (!obj->subs) return false;
      obj->subcap = subdemand;
    }
    if (obj->valcap < T) {
      sysenv_free(sys, kSrc, __LINE__, obj->valblock);
      obj->valblock = nullptr;
      obj->values = nullptr;
      obj->valcap = 0;
      // The extra SPCHOL_VALALIGN doubles leave room for moving the start up to the next boundary,
      // a move of less than that many. values is the aligned start that valstart counts from,
      // while valblock stays the pointer to free.
      obj->valblock = sysenv_allocn<double>(sys, kSrc, __LINE__,
                                            static_cast<size_t>(T + SPCHOL_VALALIGN));
      if (!obj->valblock) return false;
      const uintptr_t a = reinterpret_cast<uintptr_t>(obj->valblock);
      const uintptr_t bytes = 8 * SPCHOL_VALALIGN;
      obj->values = reinterpret_cast<double *>((a + bytes - 1) / bytes * bytes);
      sysenv_assert(sys, kSrc, __LINE__, reinterpret_cast<uintptr_t>(obj->values) % bytes == 0);
      obj->valcap = T;
    }
    return true;
  }

  // A new symbolic record.
  bool newsymbolic() {
    obj->release(obj);
    sym = static_cast<spchol_symbolic *>(
        sysenv_allocaligned(sys, kSrc, __LINE__, sizeof(spchol_symbolic), 64));
    if (!sym) return false;
    // The record is zeroed and hung on the object before its arrays exist, so that the release in
    // spcholanalyze_fail finds a half-filled record through the object, with null in the pointers
    // not yet set.
    std::memset(static_cast<void *>(sym), 0, sizeof *sym);
    obj->symbolic = sym;
    const int32_t maxn = obj->maxn;
    bool ok = true;
    sym->groupsize = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->groupsizelast = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->childcounter = sysatomic_create(sys, maxn);
    if (!sym->childcounter) ok = false;
    sym->superparent = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->supernchild = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->superchildstart = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->superchild = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->superleaf = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->leafgroupstart = spcholanalyze_alloc<int32_t>(sys, int64_t{maxn} + 1, ok);
    sym->leafgroup = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->taskpanel = spcholanalyze_alloc<int32_t>(sys, int64_t{maxn} + 1, ok);
    sym->taskparent = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->taskchildstart = spcholanalyze_alloc<int32_t>(sys, int64_t{maxn} + 1, ok);
    sym->taskchild = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    sym->leaftask = spcholanalyze_alloc<int32_t>(sys, maxn, ok);
    if (!ok) return false;
    return true;
  }

  // Panels.
  void panels() {
    obj->n = n;
    obj->npanels = np;
    // Both tables live in work, so work must stay allocated until statistics has read them.
    // supwidth is written at the first panel of each supernode; its other entries hold no value.
    supwidth = work;
    firstcol = work + n64;
    int32_t col = 0;
    for (int32_t k = 0; k < np; ++k) {
      const int32_t w = width[k], d = rows[k];
      if (d < w || w < 1) sysenv_fatal(sys, kSrc, __LINE__, "panel: %d d: %d w: %d", k, d, w);
      obj->width[k] = w;
      obj->rows[k] = d;
      sym->groupsize[k] = toend[k];
      firstcol[k] = col;
      sysenv_assert(sys, kSrc, __LINE__, int64_t{col} + w <= n);
      for (int32_t c = col; c < col + w; ++c) obj->colpanel[c] = k;
      col += w;
    }
    sysenv_assert(sys, kSrc, __LINE__, col == n);
    for (int32_t p = 0; p < np; p += toend[p]) {
      const int32_t cnt = toend[p];
      sysenv_assert(sys, kSrc, __LINE__, cnt >= 1 && p + cnt <= np);
      int32_t wsum = 0;
      for (int32_t i = 0; i < cnt; ++i) {
        sysenv_assert(sys, kSrc, __LINE__, toend[p + i] == cnt - i);
        // The place of the panel in its supernode, counted from 1: with toend 3, 2, 1 the entries
        // are 1, 2, 3. supertree uses it to get from a panel back to the first one.
        sym->groupsizelast[p + i] = toend[p] - toend[p + i] + 1;
        wsum += width[p + i];
        // The panels of a supernode share one row list: each has the list of its predecessor
        // without that predecessor's own columns. After a panel of width 4 with 10 rows the next
        // must have 6.
        if (i > 0)
          sysenv_assert(sys, kSrc, __LINE__, rows[p + i] == rows[p + i - 1] - width[p + i - 1]);
      }
      supwidth[p] = wsum;
    }
  }

  // Value layout and subscript starts.
  void valuelayout() {
    int64_t v = 0, sp = 0;
    for (int32_t k = 0; k < np; ++k) {
      if (k > 0) {
        // A panel takes w slots for each of its d rows and m extra rows, plus one further row.
        // Panels wider than one column are moved to an aligned position; a single column follows
        // its predecessor directly.
        v += (int64_t{rows[k - 1]} + m + 1) * width[k - 1];
        if (width[k] > 1) v = (v + SPCHOL_VALALIGN - 1) / SPCHOL_VALALIGN * SPCHOL_VALALIGN;
      }
      obj->valstart[k] = v;
      sysenv_assert(sys, kSrc, __LINE__, v + (int64_t{rows[k]} + m + 1) * width[k] <= obj->valcap);
      obj->substart[k] = sp;
      sp += rows[k] + m;
    }
    sysenv_assert(sys, kSrc, __LINE__, sp <= obj->subcap);
    sym->valslots = T;
  }

  // Task tree.
  void tasktree() {
    sym->ntask = ntask;
    sysenv_assert(sys, kSrc, __LINE__, ntask == 0 ? np == 0 : taskpanel[0] == 0);
    sysenv_assert(sys, kSrc, __LINE__, taskpanel[ntask] == np || ntask == 0);
    for (int32_t k = 0; k <= ntask; ++k) sym->taskpanel[k] = ntask > 0 ? taskpanel[k] : 0;
    for (int32_t k = 0; k <= ntask; ++k) sym->taskchildstart[k] = 0;
    for (int32_t k = 0; k < ntask; ++k) {
      sysenv_assert(sys, kSrc, __LINE__, taskpanel[k] < taskpanel[k + 1] && toend[taskpanel[k]] ==
                                             sym->groupsize[taskpanel[k]] &&
                                             sym->groupsizelast[taskpanel[k]] == 1);
      const int32_t p = taskparent[k];
      sysenv_assert(sys, kSrc, __LINE__, p > k && p <= ntask);
      sym->taskparent[k] = p;
      // Counted one place further on, so that the prefix sum turns counts into starts. With three
      // tasks and parents 2, 2, 3 the starts become 0, 0, 0, 2, and taskchild holds 0 and 1, the
      // children of task 2.
      if (p < ntask) ++sym->taskchildstart[p + 1];
    }
    for (int32_t k = 0; k < ntask; ++k) sym->taskchildstart[k + 1] += sym->taskchildstart[k];
    {
      int32_t *fill = work + 2 * n64;
      for (int32_t k = 0; k < ntask; ++k) fill[k] = sym->taskchildstart[k];
      for (int32_t k = 0; k < ntask; ++k)
        if (sym->taskparent[k] < ntask) sym->taskchild[fill[sym->taskparent[k]]++] = k;
    }
    sym->nroottask = 0;
    sym->nchildlesstask = 0;
    for (int32_t k = 0; k < ntask; ++k) {
      sym->nroottask += sym->taskparent[k] == ntask;
      sym->nchildlesstask += sym->taskchildstart[k + 1] == sym->taskchildstart[k];
    }
    sysenv_assert(sys, kSrc, __LINE__, sym->nroottask <= ntask);
    // The sequential prefix: leading tasks that have neither children nor parent and hold fewer
    // than 10000 factor entries. The first task that misses a condition ends it, even if small
    // tasks follow.
    sym->nseqtask = ntask;
    for (int32_t k = 0; k < ntask; ++k) {
      if (sym->taskchildstart[k + 1] > sym->taskchildstart[k] || sym->taskparent[k] != ntask) {
        sym->nseqtask = k;
        break;
      }
      int64_t sum = 0;
      for (int32_t p = taskpanel[k]; p < taskpanel[k + 1] && sum < 10000; p += toend[p]) {
        const int64_t W = supwidth[p], d = rows[p];
        // Entries of a trapezoid of W columns and d rows: d = 5 and W = 3 give 15 - 3 = 12, which
        // is 5 + 4 + 3. The loop stops early once the limit is reached.
        sum += d * W - W * (W - 1) / 2;
      }
      if (sum >= 10000) {
        sym->nseqtask = k;
        break;
      }
    }
    sym->nleaftask = 0;
    for (int32_t k = sym->nseqtask; k < ntask; ++k) {
      bool leaf = true;
      for (int32_t q = sym->taskchildstart[k]; q < sym->taskchildstart[k + 1]; ++q)
        leaf &= sym->taskchild[q] < sym->nseqtask;
      if (leaf) sym->leaftask[sym->nleaftask++] = k;
    }
    sym->parallel = obj->numthreads != 1;
  }

  // Dense: every panel reaches the last row.
  bool densesubscripts() {
    int32_t *subs = obj->subs;
    const int64_t *substart = obj->substart;
    bool ok = true;
    for (int32_t k = 0; k < np; ++k) {
      sysenv_assert(sys, kSrc, __LINE__, rows[k] == n - firstcol[k]);
      // Because the real rows end at n - 1, counting on gives the extra rows the numbers n, n + 1
      // and so on: n = 5, first column 2 and m = 1 give 2, 3, 4, 5.
      for (int32_t i = 0; i < rows[k] + m; ++i) subs[substart[k] + i] = firstcol[k] + i;
    }
    sym->pullstart = spcholanalyze_alloc<int64_t>(sys, np, ok);
    sym->pull = spcholanalyze_alloc<int32_t>(sys, np, ok);
    if (!ok) return false;
    for (int32_t k = 0; k < np; ++k) {
      sym->pullstart[k] = k;
      sym->pull[k] = 0;
    }
    sym->maxdegree = n > 0 ? n - 1 : 0;
    anz = n64 * (n64 + 1) / 2;
    return true;
  }

  // Row lists of the supernodes: own columns, input rows below them and
  // the rows below every child supernode.
  void rowlists() {
    int32_t *subs = obj->subs;
    const int64_t *substart = obj->substart;
    double t = 0;
    spchol_timerstart(obj, 2, &t);
    int32_t *head = work + 2 * n64;  // children linked to each panel (their last panels)
    int32_t *link = work + 3 * n64;
    int32_t *list = work + 4 * n64;
    auto *mark = reinterpret_cast<uint32_t *>(work + 5 * n64);  // n / 32 + 1 words
    uint8_t *sorted = reinterpret_cast<uint8_t *>(work + 6 * n64 + 2);  // per panel
    int32_t maxdeg = 0;
    for (int32_t j = 0; j < n; ++j) {
      maxdeg = std::max(maxdeg, count[j]);
      anz += count[j];
    }
    // n ends a list. Panel numbers stay below np, which is at most n, so it cannot be mistaken for
    // a panel.
    for (int32_t k = 0; k < np; ++k) head[k] = n;
    bitvec_clearall(n, mark);
    for (int32_t p = 0; p < np; p += toend[p]) {
      const int32_t c0 = firstcol[p], W = supwidth[p], d = rows[p];
      const int32_t last = p + toend[p] - 1;
      const int32_t below = c0 + W;
      int32_t cnt = 0;
      if (int64_t{d} + c0 == n) {
        for (int32_t i = 0; i < d; ++i) list[cnt++] = c0 + i;
      } else {
        for (int32_t i = 0; i < W; ++i) list[cnt++] = c0 + i;
        // Rows are gathered in the order met, each once, with mark remembering those already
        // listed. Rows smaller than below are own columns and are in the list already.
        for (int32_t j = c0; j < below; ++j)
          for (int64_t q = start[j]; q < start[j] + count[j]; ++q) {
            const int32_t i = index[q];
            sysenv_assert(sys, kSrc, __LINE__, i > j && i < n);
            if (i >= below && !bitvec_test(mark, i)) {
              bitvec_setbit(mark, i);
              list[cnt++] = i;
            }
          }
        // A child is linked to the panel that holds its topmost row below itself, so the children
        // of this supernode hang on its panels. The child's last panel is enough: past its own
        // width it lists just the rows below the whole child supernode.
        for (int32_t q = p; q <= last; ++q)
          for (int32_t ch = head[q]; ch != n; ch = link[ch]) {
            const int32_t *csub = subs + substart[ch];
            for (int32_t i = obj->width[ch]; i < rows[ch]; ++i) {
              const int32_t r = csub[i];
              if (r >= below && !bitvec_test(mark, r)) {
                bitvec_setbit(mark, r);
                list[cnt++] = r;
              }
            }
          }
        bitvec_clearidx_i32(cnt - W, mark, list + W);
      }
      if (cnt != d)
        sysenv_fatal(sys, kSrc, __LINE__, "j: %d super: %d d: %d computed value: %d", c0, p, d,
                     cnt);
      bool inc = true;
      // The own columns are increasing and smaller than the rest, so only the part below them is
      // tested. sortsubscripts skips the supernodes that pass.
      for (int32_t i = W + 1; i < cnt && inc; ++i) inc = list[i] > list[i - 1];
      sorted[p] = inc;
      int32_t skip = 0;
      for (int32_t q = p; q <= last; ++q) {
        int32_t *qsub = subs + substart[q];
        sysenv_assert(sys, kSrc, __LINE__, cnt - skip == rows[q]);
        std::memcpy(qsub, list + skip, sizeof(int32_t) * static_cast<size_t>(cnt - skip));
        for (int32_t i = 0; i < m; ++i) qsub[rows[q] + i] = n + i;
        skip += width[q];
      }
      if (cnt > W) {
        // list may be unsorted, so the topmost row is found as a minimum over the panels. A parent
        // comes later in the loop than its children, so the link is in place when it is reached. A
        // supernode with no rows below is a root and is not linked.
        int32_t pp = np;
        for (int32_t i = W; i < cnt; ++i) pp = std::min(pp, obj->colpanel[list[i]]);
        link[last] = head[pp];
        head[pp] = last;
      }
    }
    sym->maxdegree = maxdeg;
    spchol_timerstop(obj, 2, SPCHOL_T_SYMBOLIC, &t);
  }

  // Sorting by transposition: every unsorted supernode gets its rows below
  // its own columns back in increasing row order.
  bool sortsubscripts() {
    int32_t *subs = obj->subs;
    const int64_t *substart = obj->substart;
    int32_t *list = work + 4 * n64;
    const uint8_t *sorted = reinterpret_cast<uint8_t *>(work + 6 * n64 + 2);
    double t = 0;
    spchol_timerstart(obj, 2, &t);
    int64_t nunsorted = 0;
    for (int32_t p = 0; p < np; p += toend[p]) nunsorted += !sorted[p];
    if (nunsorted > 0) {
      int64_t *rowstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(n64 + 1));
      if (!rowstart) return false;
      for (int32_t p = 0; p < np; p += toend[p]) {
        if (sorted[p]) continue;
        const int32_t *psub = subs + substart[p];
        for (int32_t i = supwidth[p]; i < rows[p]; ++i) ++rowstart[psub[i] + 1];
      }
      for (int32_t r = 0; r < n; ++r) rowstart[r + 1] += rowstart[r];
      int32_t *rowsup = sysenv_allocn<int32_t>(sys, kSrc, __LINE__,
                                               static_cast<size_t>(std::max<int64_t>(rowstart[n], 1)));
      if (!rowsup) {
        sysenv_free(sys, kSrc, __LINE__, rowstart);
        return false;
      }
      int32_t *fill = list;  // per first panel
      for (int32_t p = 0; p < np; p += toend[p]) {
        if (sorted[p]) continue;
        const int32_t *psub = subs + substart[p];
        for (int32_t i = supwidth[p]; i < rows[p]; ++i) rowsup[rowstart[psub[i]]++] = p;
        fill[p] = supwidth[p];
      }
      // Filling moved each start to the start of the next row; shifting the array up by one
      // restores the original starts.
      for (int32_t r = n; r > 0; --r) rowstart[r] = rowstart[r - 1];
      rowstart[0] = 0;
      // Rows are visited in increasing order and each is appended to the supernodes that contain
      // it, so the lists come out sorted without comparisons: 9, 4, 7 becomes 4, 7, 9.
      for (int32_t r = 0; r < n; ++r)
        for (int64_t q = rowstart[r]; q < rowstart[r + 1]; ++q) {
          const int32_t p = rowsup[q];
          subs[substart[p] + fill[p]++] = r;
        }
      sysenv_free(sys, kSrc, __LINE__, rowsup);
      sysenv_free(sys, kSrc, __LINE__, rowstart);
      for (int32_t p = 0; p < np; p += toend[p]) {
        if (sorted[p]) continue;
        int32_t skip = 0;
        // Only the first panel's list was rebuilt, so the later panels take their tails from it
        // again. The extra rows behind the lists stay as rowlists wrote them.
        for (int32_t q = p + 1; q < p + toend[p]; ++q) {
          skip += width[q - 1];
          std::memcpy(subs + substart[q], subs + substart[p] + skip,
                      sizeof(int32_t) * static_cast<size_t>(rows[q]));
        }
      }
    }
    spchol_timerstop(obj, 2, SPCHOL_T_SORTSUB, &t);
    return true;
  }

  // Supernodal tree, supernodes named by their first panels.
  void supertree() {
    const int32_t *subs = obj->subs;
    const int64_t *substart = obj->substart;
    for (int32_t k = 0; k < np; ++k) {
      // n marks a root. Panels that are not first in their supernode keep these initial values, so
      // the tables are to be read at first panels.
      sym->superparent[k] = n;
      sym->supernchild[k] = 0;
      sym->superchildstart[k] = 0;
    }
    for (int32_t p = 0; p < np; p += toend[p]) {
      ++nsuper;
      if (rows[p] > supwidth[p]) {
        // The first row below the supernode names the parent, which is right only for sorted
        // subscripts, so this phase has to follow sortsubscripts. If the row lies in panel 7 and
        // that is the third of its supernode, the parent is 7 - 2 = 5.
        const int32_t r = subs[substart[p] + supwidth[p]];
        const int32_t q = obj->colpanel[r];
        const int32_t parent = q - (sym->groupsizelast[q] - 1);
        sysenv_assert(sys, kSrc, __LINE__, parent > p && parent < np);
        sym->superparent[p] = parent;
        ++sym->supernchild[parent];
      } else {
        ++nroot;
      }
    }
    {
      int32_t total = 0;
      for (int32_t p = 0; p < np; p += toend[p]) {
        // There is no closing entry: the children of p are the supernchild[p] entries of
        // superchild from superchildstart[p] on.
        sym->superchildstart[p] = total;
        total += sym->supernchild[p];
        onechild += sym->supernchild[p] == 1;
      }
      int32_t *fill = work + 2 * n64;
      for (int32_t p = 0; p < np; p += toend[p]) fill[p] = sym->superchildstart[p];
      for (int32_t p = 0; p < np; p += toend[p])
        if (sym->superparent[p] < n) sym->superchild[fill[sym->superparent[p]]++] = p;
    }
    sym->nsuperroot = nroot;
    sym->nsuperleaf = 0;
    for (int32_t p = 0; p < np; p += toend[p])
      if (sym->supernchild[p] == 0) sym->superleaf[sym->nsuperleaf++] = p;
  }

  // Statistics.
  void statistics() {
    const int32_t *subs = obj->subs;
    const int64_t *substart = obj->substart;
    int32_t *iinf = obj->iinf;
    for (int32_t i = 1; i < SPCHOL_NIINF; ++i) iinf[i] = 0;
    iinf[SPCHOL_II_DIMENSION] = n;
    iinf[SPCHOL_II_MAXDEGREE] = sym->maxdegree;
    int64_t lnz = 0;
    unsigned __int128 fflops = 0;
    sym->maxpanelwidth = 0;
    sym->maxpanelsize = 0;
    sym->maxpanelrows = 0;
    for (int32_t k = 0; k < np; ++k) {
      const int64_t w = width[k], d = rows[k];
      // Class of a width by rounded-up logarithm: 1 gives 0, 2 gives 1, 3 and 4 give 2, 5 gives 3.
      // Widths above 128 share class 8.
      const int32_t cls = std::min(static_cast<int32_t>(intmath_ceillog2(width[k])), 8);
      ++iinf[SPCHOL_II_WIDTHCLASS + cls];
      lnz += d * w - w * (w - 1) / 2;
      // One square of the column length per column: w = 2 and d = 3 give 9 + 4 = 13, against 5
      // entries in lnz. The sum is kept in 128 bits because it can outgrow 64.
      for (int64_t c = 0; c < w; ++c)
        fflops += static_cast<unsigned __int128>((d - c) * (d - c));
      sym->maxpanelwidth = std::max(sym->maxpanelwidth, width[k]);
      sym->maxpanelsize = std::max(sym->maxpanelsize, w * d);
      sym->maxpanelrows = std::max(sym->maxpanelrows, rows[k]);
    }
    sym->lnz = lnz;
    iinf[SPCHOL_II_NPANELS] = np;
    iinf[SPCHOL_II_NSUPER] = nsuper;
    iinf[SPCHOL_II_NSUPERROOT] = nroot;
    iinf[SPCHOL_II_NSUPERONECHILD] = onechild;
    iinf[SPCHOL_II_NSUPERLEAF] = sym->nsuperleaf;
    int32_t lastp = 0;
    for (int32_t p = 0; p < np; p += toend[p]) lastp = p;
    if (np > 0) {
      iinf[SPCHOL_II_LASTDEPTH] = rows[lastp];
      iinf[SPCHOL_II_LASTIDX] = lastp;
    }
    iinf[SPCHOL_II_NLEAFGROUPS] = sym->nleafgroup;
    iinf[SPCHOL_II_NTASK] = ntask;
    iinf[SPCHOL_II_NSEQTASK] = sym->nseqtask;
    iinf[SPCHOL_II_NROOTTASK] = sym->nroottask;
    iinf[SPCHOL_II_NLEAFTASK] = sym->nchildlesstask;
    iinf[SPCHOL_II_NREADYTASK] = sym->nleaftask;
    spcholanalyze_setu128(&obj->biinf[SPCHOL_BI_FACTORFLOPS], fflops);
    workcount *potrf = &obj->biinf[SPCHOL_BI_LASTPOTRFFLOPS];
    workcount_init(potrf);
    unsigned __int128 upd = 0;
    if (np > 0) {
      const int32_t dl = rows[lastp];
      workcount_seti32(potrf, dl);
      workcount_muli32(potrf, dl);
      workcount_muli32(potrf, dl);
      workcount_divu64(potrf, 3);
      const int32_t clast = firstcol[lastp];
      for (int32_t p = 0; p < lastp; p += toend[p]) {
        const int32_t *psub = subs + substart[p];
        // The binary search needs sorted subscripts. r counts the rows of p from the last
        // supernode's first column on, extra rows left out; a width of 2 with r = 3 adds 2 * 3 * 4
        // = 24.
        const int32_t *at = std::lower_bound(psub, psub + rows[p], clast);
        const int64_t r = psub + rows[p] - at;
        upd += static_cast<unsigned __int128>(supwidth[p]) * static_cast<uint64_t>(r * (r + 1));
      }
    }
    spcholanalyze_setu128(&obj->biinf[SPCHOL_BI_LASTUPDATEFLOPS], upd);
    workcount_seti64(&obj->biinf[SPCHOL_BI_SOLVEFLOPS], 2 * lnz);
    // A null trailmapstart counts as 0. statistics runs after the schedule calls so that it reads
    // the record in its final state.
    workcount_seti64(&obj->biinf[SPCHOL_BI_SOLVEPARFLOPS],
                     sym->trailmapstart ? sym->trailmapstart[ntask] : 0);
    obj->liinf[SPCHOL_LI_ANZ] = anz;
    obj->liinf[SPCHOL_LI_LNZ] = lnz;
    sysenv_assert(sys, kSrc, __LINE__, obj->numthreads > 0);
    sym->factorthreads =
        workcount_todouble(&obj->biinf[SPCHOL_BI_FACTORFLOPS]) < 10000.0 ? 1 : obj->numthreads;
  }

};

}  // namespace

int32_t spchol_analyze(spchol *obj, int32_t n, const int32_t *count, const int64_t *start,
                       const int32_t *index, int32_t npanels, const int32_t *width,
                       const int32_t *rows, const int32_t *toend, int32_t ntask,
                       const int32_t *taskpanel, const int32_t *taskparent) {
  sysenv *sys = obj->sys;
  double tsetup = 0;
  spchol_timerstart(obj, 1, &tsetup);
  sysenv_assert(sys, kSrc, __LINE__, n >= 0 && n <= obj->maxn);
  sysenv_assert(sys, kSrc, __LINE__, npanels >= 0 && npanels <= obj->maxn);
  sysenv_assert(sys, kSrc, __LINE__, ntask >= 0 && ntask <= npanels);
  if (!count) sysenv_assert(sys, kSrc, __LINE__, !start && !index);
  sysenv_assert(sys, kSrc, __LINE__, obj->numthreads > 0);
  const int64_t n64 = n;
  int32_t *work = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(13 * n64 + 7));
  if (!work) return 1;  // the previous structure is untouched
  analysis a{obj,  sys,   n,     npanels, obj->maxnc, n64,       count,     start,
             index, width, rows, toend,   ntask,      taskpanel, taskparent, work};
  // From here on the old structure is being replaced, so a failure goes through
  // spcholanalyze_fail, which empties the object and frees work.
  if (!a.capacities() || !a.newsymbolic()) return spcholanalyze_fail(obj, work);
  a.panels();
  a.valuelayout();
  a.tasktree();
  if (!count) {
    if (!a.densesubscripts()) return spcholanalyze_fail(obj, work);
  } else {
    a.rowlists();
    if (!a.sortsubscripts() || spcholprog_build(obj, a.sym, a.supwidth) != 0)
      return spcholanalyze_fail(obj, work);
  }
  a.supertree();
  // Parallel schedules.
  if (spcholsched_leafgroups(obj, a.sym, a.supwidth) != 0 ||
      spcholsched_solve(obj, a.sym, a.supwidth) != 0)
    return spcholanalyze_fail(obj, work);
  a.statistics();

  sysenv_free(sys, kSrc, __LINE__, work);
  spchol_timerstop(obj, 1, SPCHOL_T_SETUP, &tsetup);
  return 0;
}
