/*
 * Solves with the factor L and with its transpose for one dense vector, in place on x. The forward
 * solve finishes the panels of the sequential tasks on x itself, copies the other columns into one
 * segment per task, and lets threads climb from the leaf tasks towards the roots, a countdown per
 * parent admitting the last child to finish. The backward solve runs the forest from the roots
 * down, directly on x, and takes the sequential panels last. Missing scratch memory is recorded in
 * a flag of the run record, which stops further climbing or descent and becomes the return value
 * 1.
 */
#include "math/spcholsolve.h"

#include <algorithm>
#include <atomic>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholpush.h"
#include "math/spcholtrisolve.h"

static const char *const kSrc = "src/math/spcholsolve";

namespace {

// Groups of at least this many panels whose first panel is at least this
// wide are solved blockwise; off-group rows go in blocks of kRowBlock.
enum { kWideGroup = 3, kWidePanel = 65, kRowBlock = 256, kMaxDepth = 64 };
// Products over fewer entries of L than this (or over a single panel or row
// block) run on the calling thread: a parallel loop costs more than it saves
// there, and the narrow panels of a small group would write neighbouring
// entries of one cache line.
enum { kParallelEntries = 32768 };

// At least one element is requested, so a length of 0 is no empty request and the callers can read
// null as lack of memory.
template <typename T>
T *spcholsolve_getbuf(spchol *obj, int64_t n) {
  return static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, obj->workpool,
                                        static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

template <typename T>
void spcholsolve_release(spchol *obj, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

// Returns the new value, so of all threads counting a cell down just one sees 0. The
// acquire-release order makes what the others wrote before their decrements visible to that
// thread, which then reads their results without a lock.
int32_t spcholsolve_decrement(int32_t *cell) {
  return std::atomic_ref<int32_t>(*cell).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

// The first column of panel j.
inline int32_t spcholsolve_col(const spchol *obj, int32_t j) { return obj->subs[obj->substart[j]]; }

// Panel j's rows as positions in its task's segment (the first panel of the
// group holds the list; later panels read a suffix of it).
const int32_t *spcholsolve_local(const spchol *obj, int32_t j) {
  const spchol_symbolic *sym = obj->symbolic;
  // groupsizelast[j] counts the group's panels up to and including j, so g is the first one. With
  // j = 7 and a count of 3, g is 5; if panel 5 starts at column 40 and panel 7 at column 52, the
  // result points 12 entries into panel 5's list.
  const int32_t g = j - sym->groupsizelast[j] + 1;
  return sym->localsub + sym->localsubstart[g] +
         (spcholsolve_col(obj, j) - spcholsolve_col(obj, g));
}

int32_t spcholsolve_groupwidth(const spchol *obj, int32_t j, int32_t g) {
  int32_t F = 0;
  for (int32_t p = j; p < j + g; ++p) F += obj->width[p];
  return F;
}

// State of one solve, handed to the loop bodies as their user pointer. W and count serve the
// forward solve and roots the backward one; the fields of the other direction stay null. Several
// threads may touch flag at once, hence the access through spchol_readstatus and
// spchol_failstatus.
struct spcholsolve_run {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;
  double *x;
  double *W;       // forward work area (segments)
  int32_t *count;  // forward countdowns per task
  int32_t *roots;  // backward: tasks to start with
  int32_t flag;    // 0, or 1 when a task had no buffer
};

// ---- Forward ---------------------------------------------------------

// The blocked dataflow solve of one wide group (panels j .. j + g - 1) whose
// rows start at y in the segment; loc: the group's rows in the segment.
struct spcholsolve_fgroup {
  spcholsolve_run *run;
  // d: rows of panel j; F: columns of the g panels. Blocks 0 .. g - 1 are the panels themselves,
  // blocks g .. nblocks - 1 cut the rows F .. d - 1.
  int32_t j, g, d, F, nblocks;
  double *y;
  const int32_t *loc;
  // cnt[r]: products of earlier panels that block r still waits for.
  int32_t *cnt;
  // Column c collects the products of panel c with a minus sign. Items of different panels write
  // different columns, items of one panel different rows, so no two threads add into the same
  // entry.
  double *U;  // d x g, column-major, leading dimension d
};

void spcholsolve_fitem(spcholsolve_fgroup &G, int32_t r, int32_t c);

struct spcholsolve_fcol {
  spcholsolve_fgroup *G;
  int32_t c;
};

void spcholsolve_fcolbody(int32_t i, void *user) {
  auto *fc = static_cast<spcholsolve_fcol *>(user);
  spcholsolve_fitem(*fc->G, i, fc->c);
}

// Item (r, c): for r == c it solves panel c, otherwise it multiplies panel c's solution into block
// r. The item that brings cnt[r] to 0 runs (r, r) itself, so a later panel starts from inside the
// loop of an earlier one, with no barrier between panels. The single call (0, 0) therefore covers
// the whole group: panel 0 releases block 1, and the products of panels 0 and 1 together release
// block 2.
void spcholsolve_fitem(spcholsolve_fgroup &G, int32_t r, int32_t c) {
  spchol *obj = G.run->obj;
  mathenv *me = obj->math;
  const int32_t c0 = spcholsolve_col(obj, G.j);
  const int32_t pc = G.j + c;
  const int32_t wc = obj->width[pc];
  const int32_t offc = spcholsolve_col(obj, pc) - c0;
  const double *Lc = obj->values + obj->valstart[pc];
  if (r == c) {
    // The panel's columns take the contributions of the earlier panels, then
    // its diagonal block; then its products for every later block.
    for (int32_t k = 0; k < c; ++k) {
      const double *Uk = G.U + int64_t{k} * G.d + offc;
      for (int32_t i = 0; i < wc; ++i) G.y[offc + i] += Uk[i];
    }
    me->ops.trsv(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, wc, Lc, wc,
                 G.y + offc, 1);
    spcholsolve_fcol fc{&G, c};
    // A panel of 65 columns needs 505 rows below its diagonal block to go parallel: 505 * 65 =
    // 32825, while 504 * 65 = 32760 is under the limit. At least two items must remain after c as
    // well.
    const int64_t below = int64_t{G.d - offc - wc} * wc;  // entries of the items to run
    cotton_for32(G.run->pool,
                 G.run->nthreads > 1 && G.nblocks - c > 2 && below >= kParallelEntries, c + 1,
                 G.nblocks, 1, spcholsolve_fcolbody, &fc);
    return;
  }
  int32_t lo, hi;  // group-local rows of block r
  if (r < G.g) {
    lo = spcholsolve_col(obj, G.j + r) - c0;
    hi = lo + obj->width[G.j + r];
  } else {
    // With F = 200, d = 700 and g = 3, block 3 is rows 200 .. 455 and block 4 rows 456 .. 699, cut
    // short by d.
    lo = G.F + kRowBlock * (r - G.g);
    hi = std::min(G.d, lo + kRowBlock);
  }
  // Panel c is stored by rows, wc entries each, beginning at its own first column, so group row lo
  // is its row lo - offc.
  me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, hi - lo, wc, -1.0,
               Lc + int64_t{lo - offc} * wc, wc, G.y + offc, 1, 1.0, G.U + int64_t{c} * G.d + lo,
               1);
  // Blocks from g on have no countdown: nothing is solved there, and spcholsolve_forwardgroup adds
  // up their products at the end.
  if (r < G.g && spcholsolve_decrement(&G.cnt[r]) == 0) spcholsolve_fitem(G, r, r);
}

// Solves the group's own rows in place at y, which relies on them being consecutive in the
// segment. The rows below stay in U until all items are done, because several panels contribute to
// the same segment rows.
void spcholsolve_forwardgroup(spcholsolve_run *run, int32_t j, int32_t g, double *seg) {
  spchol *obj = run->obj;
  const int32_t d = obj->rows[j];
  const int32_t F = spcholsolve_groupwidth(obj, j, g);
  const int32_t G = d - F;
  spcholsolve_fgroup fg{run,     j,       g,       d,      F, g + (G + kRowBlock - 1) / kRowBlock,
                        nullptr, nullptr, nullptr, nullptr};
  sysenv_assert(obj->sys, kSrc, __LINE__, int64_t{fg.nblocks - g} * kRowBlock + F >= d);
  fg.loc = spcholsolve_local(obj, j);
  fg.y = seg + fg.loc[0];
  fg.cnt = spcholsolve_getbuf<int32_t>(obj, g);
  fg.U = spcholsolve_getbuf<double>(obj, int64_t{d} * g);
  if (!fg.cnt || !fg.U) {
    spchol_failstatus(&run->flag, 1);
  } else {
    // Block r receives one product from each of the r panels before it. Block 0 waits for none and
    // is started by hand.
    for (int32_t r = 0; r < g; ++r) fg.cnt[r] = r;
    mathenv_zeromatrix(obj->math, d, g, fg.U, d);
    spcholsolve_fitem(fg, 0, 0);
    for (int32_t c = 0; c < g; ++c) {
      const double *Uc = fg.U + int64_t{c} * d;
      for (int32_t i = F; i < d; ++i) seg[fg.loc[i]] += Uc[i];
    }
  }
  spcholsolve_release(obj, fg.cnt);
  spcholsolve_release(obj, fg.U);
}

// Forward step of panel j on its task's segment; v: scratch.
void spcholsolve_forwardpanel(const spchol *obj, int32_t j, double *seg, double *v) {
  mathenv *me = obj->math;
  const int32_t w = obj->width[j], d = obj->rows[j];
  const int32_t *loc = spcholsolve_local(obj, j);
  const double *L = obj->values + obj->valstart[j];
  if (w == 1) {
    const double xc = seg[loc[0]] / L[0];
    seg[loc[0]] = xc;
    for (int32_t i = 1; i < d; ++i) seg[loc[i]] -= L[i] * xc;
    return;
  }
  double *own = seg + loc[0];
  me->ops.trsv(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, w, L, w, own,
               1);
  if (d == w) return;
  // The rows below the diagonal block start at w * w: for w = 2 and d = 5, three rows from L + 4.
  // Their product goes through v because the target rows may be scattered over the segment.
  me->ops.gemv(me, MATHENV_ROWMAJOR, MATHENV_NOTRANS, d - w, w, 1.0, L + int64_t{w} * w, w, own, 1,
               0.0, v, 1);
  for (int32_t i = 0; i < d - w; ++i) seg[loc[w + i]] -= v[i];
}

// The own columns of task k.
int32_t spcholsolve_taskwidth(const spchol *obj, int32_t k) {
  const spchol_symbolic *sym = obj->symbolic;
  return spcholsolve_groupwidth(obj, sym->taskpanel[k], sym->taskpanel[k + 1] - sym->taskpanel[k]);
}

// Solves leaf task i and climbs: a thread that finishes the last child goes on with the parent,
// the others leave. Without scratch it returns before any countdown, so the tasks above do not
// start; since no thread waits on a countdown, the loop still ends.
void spcholsolve_forwardtask(int32_t i, void *user) {
  auto *run = static_cast<spcholsolve_run *>(user);
  spchol *obj = run->obj;
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t o = sym->nseqtask, t = sym->ntask;
  double *v = spcholsolve_getbuf<double>(obj, obj->n);
  if (!v) {
    spchol_failstatus(&run->flag, 1);
    return;
  }
  int32_t k = sym->leaftask[i];
  for (;;) {
    sysenv_assert(obj->sys, kSrc, __LINE__, k >= 0 && k < t);
    double *seg = run->W + sym->segstart[k];
    for (int32_t e = sym->taskchildstart[k]; e < sym->taskchildstart[k + 1]; ++e) {
      const int32_t c = sym->taskchild[e];
      // Sequential tasks were solved on x before the segments were filled, so their updates are
      // already in the columns copied from x.
      if (c < o) continue;
      // The child's trailing rows follow its own columns and hold updates, already negative, hence
      // the addition. map gives the place of each in this segment.
      const double *tr = run->W + sym->segstart[c] + spcholsolve_taskwidth(obj, c);
      const int32_t *map = sym->trailmap + sym->trailmapstart[c];
      const int64_t ntr = sym->trailmapstart[c + 1] - sym->trailmapstart[c];
      for (int64_t r = 0; r < ntr; ++r) seg[map[r]] += tr[r];
    }
    const int32_t end = sym->taskpanel[k + 1];
    for (int32_t j = sym->taskpanel[k]; j < end;) {
      // A group reaching past the task is cut at the task's end.
      const int32_t g = std::min(sym->groupsize[j], end - j);
      if (g >= kWideGroup && obj->width[j] >= kWidePanel) {
        spcholsolve_forwardgroup(run, j, g, seg);
      } else {
        for (int32_t p = j; p < j + g; ++p) spcholsolve_forwardpanel(obj, p, seg, v);
      }
      j += g;
    }
    const int32_t p = sym->taskparent[k];
    if (spchol_readstatus(&run->flag) != 0 || p == t) break;
    if (spcholsolve_decrement(&run->count[p]) != 0) break;
    k = p;
  }
  spcholsolve_release(obj, v);
}

// ---- Backward --------------------------------------------------------

struct spcholsolve_bpanels {
  const spchol *obj;
  int32_t lo;     // first panel
  int32_t c0;     // first column of the group
  int32_t r0;     // first group-local row of the window
  int32_t count;  // rows of the window
  double *v;      // the group's rows
};

// Item i changes the columns of panel lo + i alone and reads the window, which lies beyond the
// columns of all panels in the loop. The items can thus run in any order.
void spcholsolve_bpanelbody(int32_t i, void *user) {
  const auto *b = static_cast<const spcholsolve_bpanels *>(user);
  const spchol *obj = b->obj;
  mathenv *me = obj->math;
  const int32_t p = b->lo + i;
  const int32_t w = obj->width[p];
  const int32_t off = spcholsolve_col(obj, p) - b->c0;
  const double *L = obj->values + obj->valstart[p] + int64_t{b->r0 - off} * w;
  // The panel is stored by rows; read as column-major with w rows it is already its transpose,
  // which is why the call says NOTRANS.
  me->ops.gemv(me, MATHENV_COLMAJOR, MATHENV_NOTRANS, w, b->count, -1.0, L, w, b->v + b->r0, 1, 1.0,
               b->v + off, 1);
}

// The columns of panels lo .. hi - 1 -= their rows r0 .. r0 + count - 1
// (group-local) transposed times v there.
void spcholsolve_backwardpanels(const spchol *obj, cottont *pool, int32_t nthreads, int32_t lo,
                                int32_t hi, int32_t c0, int32_t r0, int32_t count, double *v) {
  if (count < 1) return;
  spcholsolve_bpanels b{obj, lo, c0, r0, count, v};
  const int64_t cols = spcholsolve_col(obj, hi - 1) + obj->width[hi - 1] - spcholsolve_col(obj, lo);
  // 240 columns by 136 rows make 32640 entries and stay on this thread; 137 rows make 32880 and go
  // to the pool.
  if (nthreads == 1 || hi - lo < 2 || cols * count < kParallelEntries) {
    for (int32_t i = 0; i < hi - lo; ++i) spcholsolve_bpanelbody(i, &b);
    return;
  }
  cotton_for32(pool, 1, 0, hi - lo, 1, spcholsolve_bpanelbody, &b);
}

// The backward solve of the group j .. j + g - 1 on v (its d_j rows).
void spcholsolve_backwardgroup(const spchol *obj, cottont *pool, int32_t nthreads, int32_t j,
                               int32_t g, double *v) {
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const int32_t d = obj->rows[j];
  const int32_t F = spcholsolve_groupwidth(obj, j, g);
  const int32_t c0 = spcholsolve_col(obj, j);
  // The rows below the group are final, so their share is taken off all g panels at once and the
  // halving deals with the group's own columns alone.
  spcholsolve_backwardpanels(obj, pool, nthreads, j, j + g, c0, F, d - F, v);
  // For p == j + g the answer is F without a look at that panel, which does not exist when the
  // group is the last one.
  auto off = [&](int32_t p) { return p == j + g ? F : spcholsolve_col(obj, p) - c0; };
  int32_t stack[3 * kMaxDepth];
  int32_t top = 0;
  stack[0] = j;
  stack[1] = j + g;
  stack[2] = j + g;
  top = 1;
  // In an entry (lo, mid, hi), panels lo .. mid - 1 are unsolved and mid .. hi - 1 are solved but
  // not yet taken off them. For panels 0 .. 3, (0, 4, 4) becomes (0, 2, 4) with (2, 4, 4) on top;
  // panels 3 and 2 are solved, 0 and 1 take off the rows of both in one product, then 1 and 0 are
  // solved.
  while (top > 0) {
    int32_t *e = stack + 3 * (top - 1);
    const int32_t lo = e[0], mid = e[1], hi = e[2];
    sysenv_assert(sys, kSrc, __LINE__, lo < mid && mid <= hi);
    if (mid < hi) {
      spcholsolve_backwardpanels(obj, pool, nthreads, lo, mid, c0, off(mid), off(hi) - off(mid), v);
      e[2] = mid;
    }
    if (lo + 1 < mid) {
      const int32_t m2 = lo + (mid - lo) / 2;
      e[1] = m2;
      e[2] = mid;
      // Each push halves the range, so the depth grows with the logarithm of g and stays far below
      // kMaxDepth.
      sysenv_assert(sys, kSrc, __LINE__, top < kMaxDepth);
      int32_t *f = stack + 3 * top++;
      f[0] = m2;
      f[1] = mid;
      f[2] = mid;
      continue;
    }
    const int32_t w = obj->width[lo];
    me->ops.trsv(me, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, w,
                 obj->values + obj->valstart[lo], w, v + off(lo), 1);
    --top;
  }
}

// Backward of group j .. j + g - 1 on x: gathered rows, then its columns back.
void spcholsolve_backwardgroupx(const spchol *obj, cottont *pool, int32_t nthreads, int32_t j,
                                int32_t g, double *x, double *v) {
  const int32_t d = obj->rows[j];
  const int32_t *s = obj->subs + obj->substart[j];
  mathenv_gthr32(d, x, v, s);
  spcholsolve_backwardgroup(obj, pool, nthreads, j, g, v);
  // Just the group's own columns changed. The rows below belong to ancestors and were only read,
  // so tasks running side by side do not write each other's entries.
  mathenv_sctr32(spcholsolve_groupwidth(obj, j, g), v, s, x);
}

// Solves task roots[i], its groups from last to first, and then its children by the same function.
// The order matters: a child reads entries of x that its ancestors must have finished.
void spcholsolve_backwardtask(int32_t i, void *user) {
  auto *run = static_cast<spcholsolve_run *>(user);
  spchol *obj = run->obj;
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t k = run->roots[i];
  // Sequential tasks are left to spcholsolve_backward, which solves them after the forest.
  if (spchol_readstatus(&run->flag) != 0 || k < sym->nseqtask) return;
  double *v = spcholsolve_getbuf<double>(obj, obj->n);
  if (!v) {
    spchol_failstatus(&run->flag, 1);
    return;
  }
  for (int32_t e = sym->taskpanel[k + 1]; e > sym->taskpanel[k];) {
    const int32_t g = std::min(sym->groupsizelast[e - 1], e - sym->taskpanel[k]);
    const int32_t j = e - g;
    if (g == 1 && obj->width[j] == 1)
      spcholtrisolve_backward(obj, j, run->x, v);
    else
      spcholsolve_backwardgroupx(obj, run->pool, run->nthreads, j, g, run->x, v);
    e = j;
  }
  // Released before the descent, so nested tasks do not hold one buffer of n entries per level.
  spcholsolve_release(obj, v);
  const int32_t nch = sym->taskchildstart[k + 1] - sym->taskchildstart[k];
  if (nch < 1) return;
  // The children get a copy of the run with their own start list and flag, leaving the siblings'
  // view of roots untouched. A failure below is passed up after the loop.
  spcholsolve_run sub = *run;
  sub.roots = sym->taskchild + sym->taskchildstart[k];
  sub.flag = 0;
  cotton_for32(run->pool, run->nthreads > 1, 0, nch, 1, spcholsolve_backwardtask, &sub);
  if (spchol_readstatus(&sub.flag) != 0) spchol_failstatus(&run->flag, 1);
}

}  // namespace

int32_t spcholsolve_forward(spchol *obj, cottont *pool, int32_t nthreads, double *x) {
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t o = sym->nseqtask, t = sym->ntask;
  if (o > 0) {
    double *v = spcholsolve_getbuf<double>(obj, obj->n);
    if (!v) return 1;
    for (int32_t j = 0; j < sym->taskpanel[o]; ++j) spcholtrisolve_forward(obj, j, x, v);
    spcholsolve_release(obj, v);
  }
  spcholsolve_run run{obj, pool, nthreads, x, nullptr, nullptr, nullptr, 0};
  run.count = spcholsolve_getbuf<int32_t>(obj, t);
  run.W = spcholsolve_getbuf<double>(obj, sym->segstart[t]);
  if (!run.count || !run.W) {
    spcholsolve_release(obj, run.count);
    spcholsolve_release(obj, run.W);
    return 1;
  }
  for (int32_t k = o; k < t; ++k) {
    run.count[k] = sym->taskchildstart[k + 1] - sym->taskchildstart[k];
    const int32_t G = spcholsolve_taskwidth(obj, k);
    sysenv_assert(obj->sys, kSrc, __LINE__, sym->segstart[k] + G <= sym->segstart[k + 1]);
    double *seg = run.W + sym->segstart[k];
    mathenv_copy32(G, x + spcholsolve_col(obj, sym->taskpanel[k]), 1, seg, 1);
    // Trailing rows start from zero, not from x: their x values sit in the segments of the tasks
    // that own those columns, and a copy here would count them twice.
    mathenv_zero(sym->segstart[k + 1] - sym->segstart[k] - G, seg + G, 1);
  }
  cotton_for32(pool, nthreads > 1, 0, sym->nleaftask, 1, spcholsolve_forwardtask, &run);
  for (int32_t k = o; k < t; ++k)
    mathenv_copy32(spcholsolve_taskwidth(obj, k), run.W + sym->segstart[k], 1,
                   x + spcholsolve_col(obj, sym->taskpanel[k]), 1);
  spcholsolve_release(obj, run.count);
  spcholsolve_release(obj, run.W);
  return spchol_readstatus(&run.flag);
}

int32_t spcholsolve_backward(spchol *obj, cottont *pool, int32_t nthreads, double *x) {
  const spchol_symbolic *sym = obj->symbolic;
  const int32_t o = sym->nseqtask, t = sym->ntask;
  spcholsolve_run run{obj, pool, nthreads, x, nullptr, nullptr, nullptr, 0};
  run.roots = spcholsolve_getbuf<int32_t>(obj, t);
  if (!run.roots) return 1;
  int32_t nroots = 0;
  for (int32_t k = o; k < t; ++k)
    if (sym->taskparent[k] == t) run.roots[nroots++] = k;
  sysenv_assert(obj->sys, kSrc, __LINE__, nroots <= t);
  cotton_for32(pool, nthreads > 1, 0, nroots, 1, spcholsolve_backwardtask, &run);
  // The sequential panels have the lowest numbers and may need columns of the forest, so they come
  // last, in descending order.
  if (spchol_readstatus(&run.flag) == 0 && o > 0) {
    double *v = spcholsolve_getbuf<double>(obj, obj->n);
    if (!v) {
      spcholsolve_release(obj, run.roots);
      return 1;
    }
    for (int32_t j = sym->taskpanel[o] - 1; j >= 0; --j) spcholtrisolve_backward(obj, j, x, v);
    spcholsolve_release(obj, v);
  }
  spcholsolve_release(obj, run.roots);
  return spchol_readstatus(&run.flag);
}

int32_t spcholsolve_backwardgrouped(spchol *obj, cottont *pool, int32_t nthreads, double *x) {
  const spchol_symbolic *sym = obj->symbolic;
  double *v = spcholsolve_getbuf<double>(obj, obj->n);
  // x is still unchanged when this buffer is missing.
  if (!v) return 1;
  for (int32_t e = obj->npanels; e > 0;) {
    const int32_t g = sym->groupsizelast[e - 1];
    const int32_t j = e - g;
    // The number of panels alone decides here; kWidePanel plays no part.
    if (g >= kWideGroup)
      spcholsolve_backwardgroupx(obj, pool, nthreads, j, g, x, v);
    else
      for (int32_t p = e - 1; p >= j; --p) spcholtrisolve_backward(obj, p, x, v);
    e = j;
  }
  spcholsolve_release(obj, v);
  return 0;
}
