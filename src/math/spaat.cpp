/*
 * Planning turns a sparse column pattern and a split of its rows into blocks into one integer
 * command array; execution hands those commands to the caller's kernels. Each block gets a pull
 * region, run by blockfn and parallel over chunks of blocks, while work heavy enough for dense
 * kernels becomes push commands that run after the pulls have ended. Planner's phases share
 * Builder's work arrays and column cursors, so they must run in the order spaat_create calls them,
 * with blocks ascending. The plan keeps no pointer to the pattern, so spaat_compute must be given
 * the pattern the plan was made from.
 */
#include "math/spaat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/cstr.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathenv.h"
#include "misc/depri.h"

static const char *const kSrc = "src/math/spaat";

// Flop counts are cubic in 32-bit dimensions: h * (h + 1) * w can approach 2^93, which 64 bits
// cannot hold.
typedef unsigned __int128 u128;

namespace {

// Column states during planning.
enum : int32_t { COL_NORMAL = 0, COL_DENSE = 1, COL_SINGLE = 2, COL_DOUBLE = 3, COL_PUSHED = 4 };

const int32_t kDenseCols = 32;   // fewest columns of any dense push work
const int32_t kDenseRows = 8;    // fewest rows of global dense work
const int32_t kBlockRows = 4;    // fewest rows of per-block dense work
const int32_t kGroupRows = 8;    // fewest remaining entries of a supernode member
const int32_t kGroupMembers = 4; // fewest counted members of a supernode group
const double kChunkFlops = 1e7;  // pull flops per parallel chunk
// Fewest flops of dense push work. It does not follow the thread count: the
// dense and the pulled forms round differently, and the product must be the
// same at every thread count.
const uint64_t kDenseFlops = 1000000;

// Adds a 128-bit count to a workcount in two halves. The upper half has to be scaled by 2^64,
// which is no uint64_t value, hence two multiplications by 2^32.
void wc_add(workcount *w, u128 v) {
  const uint64_t lo = static_cast<uint64_t>(v), hi = static_cast<uint64_t>(v >> 64);
  workcount_addu64(w, lo);
  if (hi) {
    workcount t;
    workcount_setu64(&t, hi);
    workcount_mulu64(&t, 1ull << 32);
    workcount_mulu64(&t, 1ull << 32);
    workcount_add(w, &t);
  }
}

// Flops of pulling a column with h remaining rows of which k lie before the block end.
inline u128 pullflops(int64_t h, int64_t k) { return static_cast<u128>(k) * static_cast<u128>(2 * h - k + 1); }
// This is pullflops(h, h) for w columns: the i-th row pulled costs 2 * (h - i), so k rows cost k *
// (2h - k + 1). With h = 5 and k = 2 that is 10 + 8 = 18, and with k = h it becomes h * (h + 1).
inline u128 fullflops(int64_t h, int64_t w) {
  return static_cast<u128>(h) * static_cast<u128>(h + 1) * static_cast<u128>(w);
}

// Work arrays and output cursors of planning. The per-column and per-row arrays are slices of one
// allocation in spaat_create. Several serve more than one phase (head, wnext, tmp, stack,
// touched), so a phase has to set the ones it uses before reading them. pos[c] is the cursor of
// column c: the rows before it belong to blocks already planned.
struct Builder {
  sysenv *sys;
  spaat *plan;
  int32_t m, n;
  const int32_t *nzs;
  const int64_t *ptr;
  const int32_t *sub;
  u128 T;  // dense threshold

  // per column
  int32_t *status, *rep, *split, *pos, *leader, *atthead, *attnext, *attached, *active, *claim,
      *islead, *wcnt, *wnext, *tmp, *stack, *grp, *lead;
  // per row
  int32_t *blockof, *head, *touched, *slotof;

  int32_t *cmd;
  int64_t cmdsize, ncmd;
  // Push commands of the current block wait here while its pull region is still being written to
  // cmd; pushregion appends them afterwards.
  int32_t *pushbuf;
  int64_t pushsize, npushbuf;

  void put(int32_t v) {
    sysenv_assert(sys, kSrc, __LINE__, ncmd < cmdsize);
    cmd[ncmd++] = v;
  }
  void putpush(int32_t v) {
    sysenv_assert(sys, kSrc, __LINE__, npushbuf < pushsize);
    pushbuf[npushbuf++] = v;
  }
  // Valid only while pos[c] < nzs[c]; at the end of the column it would read a row of whatever
  // follows.
  int32_t first(int32_t c) const { return sub[ptr[c] + pos[c]]; }
  int32_t remaining(int32_t c) const { return nzs[c] - pos[c]; }
  // Remaining rows of c below hi.
  int32_t below(int32_t c, int32_t hi) const {
    int32_t k = 0;
    const int32_t *s = sub + ptr[c];
    for (int32_t p = pos[c]; p < nzs[c] && s[p] < hi; ++p) ++k;
    return k;
  }
  // Last h rows of c below hi.
  int32_t belowlast(int32_t c, int32_t h, int32_t hi) const {
    int32_t k = 0;
    // Needs h <= nzs[c]. Counting from the end lets one column answer for others that share its
    // last h rows.
    const int32_t *s = sub + ptr[c] + nzs[c] - h;
    while (k < h && s[k] < hi) ++k;
    return k;
  }
};

}  // namespace

// Also used when spaat_create fails half way: arrays not yet allocated are still null from the
// zeroing of the plan.
static void freeplan(spaat *p) {
  sysenv *sys = p->sys;
  sysenv_free(sys, kSrc, __LINE__, p->blockpull);
  sysenv_free(sys, kSrc, __LINE__, p->cmd);
  sysenv_free(sys, kSrc, __LINE__, p->pushoff);
  sysenv_free(sys, kSrc, __LINE__, p->extrcount);
  sysenv_free(sys, kSrc, __LINE__, p->extrstart);
  sysenv_free(sys, kSrc, __LINE__, p->extr);
  sysenv_free(sys, kSrc, __LINE__, p->chunkbound);
  sysenv_free(sys, kSrc, __LINE__, p);
}

void spaat_free(spaat **plan) {
  if (!plan || !*plan) return;
  freeplan(*plan);
  *plan = nullptr;
}

// The pointer leads into the plan and ends with it. Entry 1 is the total, 2 the pull part and 3
// the push part, as chunks() fills them.
workcount *spaat_getworkcount(spaat *plan, int32_t k) { return &plan->work[k]; }
int64_t spaat_gettimer(const spaat *plan, int32_t k) { return plan->timer[k]; }

// Coupling triplets of every block and the extra chunk weights; 0 when memory runs out.
static int32_t buildcoupling(spaat *p, int32_t e, const spaat_coupling &cp, const int32_t *lo,
                             double *chunkextra) {
  sysenv *sys = p->sys;
  const int32_t nb = p->nblocks;
  // One allocation holds the four work arrays of e entries set up below.
  int32_t *w = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 4 * static_cast<size_t>(e));
  p->extrcount = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nb));
  p->extrstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nb));
  // With no blocks the two counts arrays have length zero, so a null there is not taken as running
  // out of memory. Arrays already stored in the plan are left for freeplan.
  if (!w || (nb > 0 && (!p->extrcount || !p->extrstart))) {
    sysenv_free(sys, kSrc, __LINE__, w);
    return 0;
  }
  // runx[k] and runy[k] count the entries of item k met in rows before the current block, in the x
  // and the y list. mark[k] is the last block that listed k, which keeps an item from entering a
  // block's list twice.
  int32_t *runx = w, *runy = w + e, *mark = w + 2 * e, *list = w + 3 * e;
  int64_t total = 0;
  // The first pass counts and places the triplets, the second writes them. Counters and marks must
  // be reset in between: with a single block, a mark of 0 left by the first pass would make the
  // second one skip every item.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t k = 0; k < e; ++k) runx[k] = runy[k] = 0, mark[k] = -1;
    for (int32_t b = 0; b < nb; ++b) {
      int32_t cnt = 0;
      for (int32_t r = lo[b]; r < lo[b + 1]; ++r) {
        for (int64_t q = cp.rstartx[r], qe = q + cp.rcntx[r]; q < qe; ++q) {
          const int32_t k = cp.itemsx[q];
          // An item matters to the block only if its other list still has entries from this block
          // on. With x rows {0, 4}, y row {1} and blocks 0..2 and 3..5, block 0 lists the item as
          // (k, 0, 0); in block 1 runy[k] is 1 = cnty[k], so it is left out.
          if (runy[k] < cp.cnty[k] && mark[k] != b) mark[k] = b, list[cnt++] = k;
        }
        for (int64_t q = cp.rstarty[r], qe = q + cp.rcnty[r]; q < qe; ++q) {
          const int32_t k = cp.itemsy[q];
          if (runx[k] < cp.cntx[k] && mark[k] != b) mark[k] = b, list[cnt++] = k;
        }
      }
      if (pass == 0) {
        p->extrcount[b] = cnt;
        p->extrstart[b] = total;
        total += 3 * static_cast<int64_t>(cnt);
      } else {
        // Items were collected in the order the rows mention them; sorting gives triplets of
        // increasing item number.
        std::sort(list, list + cnt);
        int32_t *t = p->extr + p->extrstart[b];
        for (int32_t i = 0; i < cnt; ++i) {
          t[3 * i] = list[i];
          t[3 * i + 1] = runx[list[i]];
          t[3 * i + 2] = runy[list[i]];
        }
      }
      // The counters advance only after the block's triplets are written, so a triplet holds the
      // state at the block's first row.
      for (int32_t r = lo[b]; r < lo[b + 1]; ++r) {
        for (int64_t q = cp.rstartx[r], qe = q + cp.rcntx[r]; q < qe; ++q) ++runx[cp.itemsx[q]];
        for (int64_t q = cp.rstarty[r], qe = q + cp.rcnty[r]; q < qe; ++q) ++runy[cp.itemsy[q]];
      }
    }
    if (pass == 0) {
      p->extr = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(total));
      if (total > 0 && !p->extr) {
        sysenv_free(sys, kSrc, __LINE__, w);
        return 0;
      }
    }
  }
  // Chunk weights: per row and referenced item, twice the item's entries of the
  // other list at rows not below the row (near[k]: entries below the row).
  for (int32_t k = 0; k < e; ++k) runx[k] = runy[k] = 0;
  for (int32_t b = 0; b < nb; ++b) {
    double acc = 0.0;
    for (int32_t r = lo[b]; r < lo[b + 1]; ++r) {
      for (int64_t q = cp.rstartx[r], qe = q + cp.rcntx[r]; q < qe; ++q) {
        // The cursors move forward only, because rows are visited in increasing order across the
        // blocks; this needs each item's row list to be ascending. With x rows {0, 4} and y row
        // {1}, row 0 adds 2, row 1 adds 2 for the x entry at row 4, and row 4 adds nothing.
        const int32_t k = cp.itemsx[q];
        while (runy[k] < cp.cnty[k] && cp.rowsy[cp.starty[k] + runy[k]] < r) ++runy[k];
        acc += 2.0 * (cp.cnty[k] - runy[k]);
      }
      for (int64_t q = cp.rstarty[r], qe = q + cp.rcnty[r]; q < qe; ++q) {
        const int32_t k = cp.itemsy[q];
        while (runx[k] < cp.cntx[k] && cp.rowsx[cp.startx[k] + runx[k]] < r) ++runx[k];
        acc += 2.0 * (cp.cntx[k] - runx[k]);
      }
    }
    chunkextra[b] = acc;
  }
  sysenv_free(sys, kSrc, __LINE__, w);
  return 1;
}

namespace {

// The phases of planning, in the order spaat_create runs them, over the plan,
// the builder's work arrays and what one phase hands the next.
struct Planner {
  // spaat_create fills the members down to chunkextra by position, so their order must agree with
  // its initializer list.
  sysenv *sys;
  spaat *p;
  Builder &B;
  int32_t m, n, nblocks;
  const int32_t *nzs;
  const int64_t *ptr;
  const int32_t *sub;
  int32_t *lo;          // nblocks + 1: first row of each block
  int64_t *bstart;      // nblocks + 1: start of each block's column list in blist
  double *chunkextra;   // per block: its weight in the chunk split
  int32_t *blist = nullptr;
  int32_t kdense = 0, rdense = 0;  // global dense columns and their rows
  int32_t ns = 0, nd = 0;          // singletons and doubletons set apart
  int64_t S = 0, maxlist = 0;      // entries of all block lists, of the longest
  u128 pullall = 0, pushall = 0;

  // pushoff has n entries. That is enough because a push command takes at least one column for
  // itself: dense, pushed, single and double columns leave the normal state and are not planned
  // again.
  void addpush(int64_t at) {
    sysenv_assert(sys, kSrc, __LINE__, p->npush < n);
    p->pushoff[p->npush++] = at;
  }

  // Checks the pattern and sets every column to its starting state.
  void initcolumns() {
    // The strictly increasing row order checked here carries the later phases: the last entry is
    // taken as the largest row, equal suffixes are found from the end, and counting below a bound
    // stops at the first row beyond it.
    for (int32_t c = 0; c < n; ++c) {
      sysenv_assert(sys, kSrc, __LINE__, nzs[c] >= 0 && nzs[c] <= m);
      const int32_t *s = sub + ptr[c];
      for (int32_t q = 0; q < nzs[c]; ++q)
        sysenv_assert(sys, kSrc, __LINE__, s[q] >= 0 && s[q] < m && (q == 0 || s[q] > s[q - 1]));
      B.status[c] = COL_NORMAL;
      B.pos[c] = 0;
      B.leader[c] = -1;
      B.atthead[c] = -1;
      B.attached[c] = 0;
      // These three hold block numbers as stamps and are compared with the current block, so they
      // need no reset per block. -1 matches no block, and the supernode mark -2 - b collides with
      // neither.
      B.active[c] = B.claim[c] = B.islead[c] = -1;
    }
  }

  // Global dense columns.
  void finddense() {
    int32_t maxcnt = 0, firstrow = m, lastrow = -1;
    for (int32_t c = 0; c < n; ++c)
      if (nzs[c] > 0) {
        maxcnt = std::max(maxcnt, nzs[c]);
        firstrow = std::min(firstrow, sub[ptr[c]]);
        lastrow = std::max(lastrow, sub[ptr[c] + nzs[c] - 1]);
      }
    if (maxcnt > 0) {
      // A column counts as dense when it fills about three quarters of the row span in use: a span
      // of 100 rows gives t = 75. Unused rows above the first and below the last entry do not
      // raise the bar.
      const int32_t s = lastrow - firstrow + 1, t = s - s / 4;
      if (maxcnt >= t) {
        // head serves as a row flag here, to count the union of the dense columns' rows;
        // mergecolumns sets it anew for its own use.
        for (int32_t r = 0; r < m; ++r) B.head[r] = 0;
        for (int32_t c = 0; c < n; ++c)
          if (nzs[c] >= t) {
            ++kdense;
            for (int32_t q = 0; q < nzs[c]; ++q) {
              const int32_t r = sub[ptr[c] + q];
              if (!B.head[r]) B.head[r] = 1, ++rdense;
            }
          }
        // Either the whole candidate set becomes dense or none of it. 32 columns over 200 rows
        // give 200 * 201 * 32 = 1286400 flops and pass; over 100 rows they give 323200 and stay
        // normal. States change only after the test, so a rejected set leaves no trace.
        if (fullflops(rdense, kdense) >= B.T && kdense >= kDenseCols && rdense >= kDenseRows) {
          for (int32_t c = 0; c < n; ++c)
            if (nzs[c] >= t) B.status[c] = COL_DENSE;
        } else {
          kdense = rdense = 0;
        }
      }
    }
  }

  // Row blocks.
  void rowblocks(const int32_t *blocksize) {
    // Blocks are consecutive row ranges and may be empty: sizes 2, 0, 3 give lo = 0, 2, 2, 5. The
    // check on r comes before the write to blockof, and the sizes must add up to exactly m.
    lo[0] = 0;
    for (int32_t b = 0; b < nblocks; ++b) {
      sysenv_assert(sys, kSrc, __LINE__, blocksize[b] >= 0);
      lo[b + 1] = lo[b] + blocksize[b];
      for (int32_t r = lo[b]; r < lo[b + 1]; ++r) {
        sysenv_assert(sys, kSrc, __LINE__, r < m);
        B.blockof[r] = b;
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, lo[nblocks] == m);
  }

  // Singletons and doubletons, set apart when slot lists are given.
  void setapart() {
    // Runs after finddense, so a short column already taken as dense stays dense, and before
    // blocklists, which then leaves these columns out of the block lists.
    for (int32_t c = 0; c < n; ++c)
      if (B.status[c] == COL_NORMAL && nzs[c] == 1) B.status[c] = COL_SINGLE, ++ns;
      else if (B.status[c] == COL_NORMAL && nzs[c] == 2) B.status[c] = COL_DOUBLE, ++nd;
  }

  // Per-block column lists (increasing column order); false when memory runs out.
  bool blocklists() {
    for (int32_t c = 0; c < n; ++c) {
      if (B.status[c] != COL_NORMAL) continue;
      int32_t last = -1;
      for (int32_t q = 0; q < nzs[c]; ++q) {
        const int32_t b = B.blockof[sub[ptr[c] + q]];
        // Rows ascend and blocks are contiguous, so a column's entries in one block are adjacent
        // and comparing with the last block counts it once. Rows 1, 2, 5 with blocks 0..2 and 3..5
        // count once for each block.
        if (b != last) ++bstart[b + 1], last = b;
      }
    }
    for (int32_t b = 0; b < nblocks; ++b) bstart[b + 1] += bstart[b];
    S = bstart[nblocks];
    for (int32_t b = 0; b < nblocks; ++b) maxlist = std::max(maxlist, bstart[b + 1] - bstart[b]);
    // The extra entry keeps the request nonempty when no column is left for the lists, so that
    // null can only mean failure.
    blist = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(S) + 1);
    if (!blist) return false;
    int64_t *fill = bstart;  // advanced, then restored
    for (int32_t c = 0; c < n; ++c) {
      if (B.status[c] != COL_NORMAL) continue;
      int32_t last = -1;
      for (int32_t q = 0; q < nzs[c]; ++q) {
        const int32_t b = B.blockof[sub[ptr[c] + q]];
        if (b != last) blist[fill[b]++] = c, last = b;
      }
    }
    // After filling, each start has moved up to the next block's start, so shifting by one
    // restores them: 0, 2, 5 became 2, 5, 5 and is 0, 2, 5 again. The loop must run downward, or
    // it would spread the first value over the rest.
    for (int32_t b = nblocks; b > 0; --b) bstart[b] = bstart[b - 1];
    bstart[0] = 0;
    return true;
  }

  // Command array and the per-plan arrays; false when memory runs out.
  bool allocplan() {
    // Upper bound on what the phases write. A block needs its count and the two-entry header of
    // its single list, hence 3. A group of w >= 4 members needs at most 2 + 4w entries, which is
    // within 5w, and a single entry needs 2; a column is in one of them per block. A new command
    // or a longer layout must be counted here, or put() will assert.
    B.cmdsize = (kdense ? 3 + rdense + 2 * static_cast<int64_t>(kdense) : 0) + 3 * static_cast<int64_t>(nblocks) +
                5 * S + (ns + nd > 0 ? 3 + 2 * static_cast<int64_t>(ns) + 2 * static_cast<int64_t>(nblocks) + 4 * static_cast<int64_t>(nd) : 0) + 1;
    // The buffer is emptied for every block, so the longest block list bounds it by the same 5
    // entries per column.
    B.pushsize = 5 * maxlist + 8;
    p->cmdsize = B.cmdsize;
    // One more than nblocks + 1: a plan without blocks still has its one chunk.
    p->chunkbound = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks) + 2);
    p->blockpull = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks));
    p->pushoff = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
    p->cmd = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(B.cmdsize));
    B.pushbuf = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(B.pushsize));
    if (!p->chunkbound || (nblocks > 0 && !p->blockpull) || (n > 0 && !p->pushoff) || !p->cmd ||
        !B.pushbuf)
      return false;
    // The command array belongs to the plan and B only writes through it; pushbuf is freed when
    // planning ends.
    B.cmd = p->cmd;
    return true;
  }

  // Column merging: a trie of row suffixes walked depth first. Afterwards rows
  // split[c] .. nzs[c]-1 of c are the last nzs[c]-split[c] rows of rep[c].
  void mergecolumns() {
    // Columns are bucketed by their last row; a bucket taken from the stack shares one more row at
    // the end, and its first column f represents the others. Columns {1,3,5}, {2,3,5}, {4,5}
    // numbered 0, 1, 2 all share 5, so 0 and 1 first get rep 2 and split 2. Then 0 and 1 also
    // share 3, so column 0 ends with rep 1 and split 1.
    for (int32_t r = 0; r < m; ++r) B.head[r] = -1;
    for (int32_t c = 0; c < n; ++c) {
      B.rep[c] = c;
      B.split[c] = nzs[c];
      B.wcnt[c] = nzs[c];
      if (B.status[c] != COL_NORMAL || nzs[c] == 0) continue;
      const int32_t r = sub[ptr[c] + nzs[c] - 1];
      B.wnext[c] = B.head[r];
      B.head[r] = c;
    }
    int32_t nst = 0;
    for (int32_t r = 0; r < m; ++r)
      if (B.head[r] >= 0) B.stack[nst++] = B.head[r], B.head[r] = -1;
    while (nst > 0) {
      const int32_t f = B.stack[--nst];
      int32_t nb = 0;
      for (int32_t c = f; c >= 0; c = B.wnext[c]) B.tmp[nb++] = c;
      // wcnt[c] is the number of rows not yet matched. f keeps the rep and split of its earlier,
      // shorter match, since here it represents itself.
      for (int32_t t = 0; t < nb; ++t) {
        const int32_t c = B.tmp[t];
        --B.wcnt[c];
        if (t > 0) B.rep[c] = f, B.split[c] = B.wcnt[c];
      }
      int32_t nt = 0;
      // Going backwards while inserting at the head keeps the order of decreasing column number,
      // so f is the largest column of its bucket. Hence rep[c] >= c, and following rep cannot run
      // in a circle.
      for (int32_t t = nb - 1; t >= 0; --t) {
        const int32_t c = B.tmp[t];
        if (B.wcnt[c] == 0) continue;
        const int32_t r = sub[ptr[c] + B.wcnt[c] - 1];
        if (B.head[r] < 0) B.touched[nt++] = r;
        B.wnext[c] = B.head[r];
        B.head[r] = c;
      }
      // Buckets on the stack hold disjoint sets of columns, so n entries suffice. head must return
      // to -1, because the next bucket reuses it for the same rows.
      for (int32_t t = 0; t < nt; ++t) B.stack[nst++] = B.head[B.touched[t]], B.head[B.touched[t]] = -1;
    }
  }

  // Global dense command.
  void densecommand() {
    addpush(B.ncmd);
    B.put(SPAAT_CMD_GLOBALDENSE);
    B.put(kdense);
    B.put(rdense);
    // The row union is built again, as head no longer holds the flags of finddense. It comes from
    // the same columns, so exactly rdense rows follow, in increasing order, as the header
    // announces.
    for (int32_t r = 0; r < m; ++r) B.touched[r] = 0;
    for (int32_t c = 0; c < n; ++c)
      if (B.status[c] == COL_DENSE)
        for (int32_t q = 0; q < nzs[c]; ++q) B.touched[sub[ptr[c] + q]] = 1;
    for (int32_t r = 0; r < m; ++r)
      if (B.touched[r]) B.put(r);
    for (int32_t c = 0; c < n; ++c)
      if (B.status[c] == COL_DENSE) B.put(c), B.put(0);
    pushall += fullflops(rdense, kdense);
  }

  // The block's active columns, their positions advanced into the block.
  int32_t activecolumns(int32_t b, int32_t *act) {
    const int32_t blo = lo[b], bhi = lo[b + 1];
    int32_t nact = 0;
    for (int64_t q = bstart[b]; q < bstart[b + 1]; ++q) {
      const int32_t c = blist[q];
      // A column pushed by an earlier block is finished: its push command covers the remaining
      // rows down to the last one, not just those of that block.
      if (B.status[c] != COL_NORMAL || B.pos[c] >= nzs[c]) continue;
      while (B.pos[c] < nzs[c] && sub[ptr[c] + B.pos[c]] < blo) ++B.pos[c];
      if (B.pos[c] >= nzs[c] || B.first(c) >= bhi) continue;
      B.active[c] = b;
      act[nact++] = c;
    }
    return nact;
  }

  // Leaders among the active columns, and the attachments of the others.
  int32_t findleaders(int32_t b, const int32_t *act, int32_t nact, int32_t *leaders) {
    const int32_t bhi = lo[b + 1];
    int32_t nlead = 0;
    for (int32_t t = 0; t < nact; ++t) {
      const int32_t c = act[t];
      // A column leads while its cursor is still in rows of its own, before split[c]. Past that
      // point its remaining rows are the last rows of rep[c], and it is reached through that
      // column's attachments instead.
      int32_t lead = 0;
      if (B.split[c] == nzs[c] || B.pos[c] < B.split[c]) {
        lead = 1;
      } else if ((B.leader[c] < 0 || B.leader[c] == c) && B.first(c) < bhi) {
        const int32_t r = B.rep[c];
        // A representative that is pushed or used up offers nothing to join, so the column leads
        // itself.
        if (B.status[r] != COL_NORMAL || B.pos[r] >= nzs[r]) {
          lead = 1;
        } else if (!B.attached[c]) {
          // Each column is attached once: the attachments form a forest.
          B.attached[c] = 1;
          // The lists of attachments last over the blocks. Linking a column a second time could
          // make attnext point back to itself and the walk in formgroups endless.
          B.attnext[c] = B.atthead[r];
          B.atthead[r] = c;
        }
      }
      if (lead) B.islead[c] = b, leaders[nlead++] = c;
    }
    return nlead;
  }

  // Groups: leader plus everything reachable through the attachments; group
  // g holds members[gbounds[2g] .. gbounds[2g+1]), the members of a group
  // that goes into a supernode sorted and marked (claim = -2 - b).
  int32_t formgroups(int32_t b, const int32_t *leaders, int32_t nlead, int32_t *members,
                     int32_t *gbounds) {
    const int32_t bhi = lo[b + 1];
    int32_t nmem = 0;
    int32_t ngroups = 0;
    for (int32_t l = 0; l < nlead; ++l) {
      const int32_t L = leaders[l];
      if (B.claim[L] == b) continue;
      const int32_t gs = nmem;
      int32_t counted = 0;
      // breadth first with the member area itself as the queue
      int32_t qhead = nmem;
      B.claim[L] = b;
      B.leader[L] = L;
      members[nmem++] = L;
      while (qhead < nmem) {
        const int32_t x = members[qhead++];
        // A column neither active nor pushed has no rows here, nor has its subtree.
        if (x != L && B.status[x] == COL_NORMAL && B.active[x] != b) continue;
        for (int32_t y = B.atthead[x]; y >= 0; y = B.attnext[y]) {
          // Members that lead in this block are left to their own groups.
          if (B.claim[y] == b || B.islead[y] == b) continue;
          B.claim[y] = b;
          B.leader[y] = L;
          members[nmem++] = y;
        }
      }
      // Keep the members eligible for dense work.
      int32_t w = gs;
      // Pushed columns were walked through to reach what hangs on them, but are dropped here, as
      // are columns with fewer than kGroupRows remaining rows.
      for (int32_t t = gs; t < nmem; ++t) {
        const int32_t x = members[t];
        if (B.status[x] == COL_NORMAL && B.active[x] == b && B.remaining(x) >= kGroupRows)
          members[w++] = x, ++counted;
      }
      nmem = w;
      // A group that is too small is undone by rewinding nmem; its columns keep claim = b and so
      // fall to the single list. Kept groups have at least four members, so two bounds for each
      // fit easily in an array of n entries.
      if (counted >= kGroupMembers && B.below(L, bhi) >= kBlockRows) {
        gbounds[2 * ngroups] = gs;
        gbounds[2 * ngroups + 1] = nmem;
        ++ngroups;
      } else {
        nmem = gs;
      }
    }
    for (int32_t g = 0; g < ngroups; ++g) {
      int32_t *mb = members + gbounds[2 * g], *me = members + gbounds[2 * g + 1];
      // The members' remaining rows are suffixes of the leader's, so equal first rows mean equal
      // rows throughout. Sorting by first row therefore puts identical columns side by side and
      // orders the rest from longest to shortest.
      std::sort(mb, me, [&](int32_t x, int32_t y) {
        const int32_t fx = B.first(x), fy = B.first(y);
        return fx != fy ? fx < fy : x < y;
      });
      for (int32_t *q = mb; q < me; ++q) B.claim[*q] = -2 - b;
    }
    return ngroups;
  }

  // The commands of one supernode group of w members: one dense group, runs
  // of equal first rows pulled, or subgroups pushed.
  void groupcommand(int32_t bhi, const int32_t *mb, int32_t w, u128 &pullb, int32_t &npull) {
    if (w == 0) {
      depri_printvec_i32(sys, "members", w, mb);
      sysenv_fatal(sys, kSrc, __LINE__, "SB_DENSE w: %d\n", w);
    }
    // The members are sorted, so equal ends mean that the whole group has one row set.
    if (B.first(mb[0]) == B.first(mb[w - 1])) {
      const int32_t h = B.remaining(mb[0]);
      if (fullflops(h, w) >= B.T && w >= kDenseCols && h >= kBlockRows) {
        // -1 marks an offset that pushregion has yet to fill in; the final place depends on how
        // long the pull region gets.
        addpush(-1);  // position fixed when the push buffer is appended
        B.putpush(SPAAT_CMD_DENSEGROUP);
        B.putpush(w);
        B.putpush(h);
        for (int32_t t = 0; t < w; ++t) B.putpush(mb[t]), B.status[mb[t]] = COL_PUSHED;
        pushall += fullflops(h, w);
      } else {
        B.put(SPAAT_CMD_DENSEGROUP);
        B.put(w);
        B.put(h);
        for (int32_t t = 0; t < w; ++t) B.put(mb[t]);
        // A pulled group is charged for the rows inside the block only: with 10 remaining rows, 4
        // of them in the block, that is 4 * (20 - 4 + 1) = 68 per column. Its columns stay normal
        // and turn up again in later blocks.
        pullb += pullflops(h, B.belowlast(mb[0], h, bhi)) * static_cast<u128>(w);
        ++npull;
      }
      return;
    }
    u128 flops = 0;
    int32_t nruns = 0;
    // Runs of equal first rows are measured first, since both the choice below and the header need
    // their totals before anything is written.
    for (int32_t t = 0; t < w;) {
      int32_t u = t + 1;
      while (u < w && B.first(mb[u]) == B.first(mb[t])) ++u;
      flops += fullflops(B.remaining(mb[t]), u - t);
      ++nruns;
      t = u;
    }
    if (flops < B.T || w < kDenseCols) {
      B.put(SPAAT_CMD_GROUPS);
      B.put(nruns);
      for (int32_t t = 0; t < w;) {
        int32_t u = t + 1;
        while (u < w && B.first(mb[u]) == B.first(mb[t])) ++u;
        const int32_t h = B.remaining(mb[t]);
        B.put(u - t);
        B.put(h);
        for (int32_t v = t; v < u; ++v) B.put(mb[v]);
        pullb += pullflops(h, B.belowlast(mb[t], h, bhi)) * static_cast<u128>(u - t);
        t = u;
      }
      // However many runs it holds, the command counts as one pull command of the block.
      ++npull;
    } else {
      addpush(-1);
      B.putpush(SPAAT_CMD_PUSHGROUPS);
      // The number of subgroups is known only at the end, so its place is remembered and filled in
      // last.
      const int64_t gat = B.npushbuf;
      B.putpush(0);
      int32_t nsub = 0;
      for (int32_t t = 0; t < w;) {
        // A subgroup takes members that fall short of its longest one by at most an eighth of
        // their own length. With h0 = 90, a column of 80 rows joins (8 * 10 <= 80) and one of 79
        // does not (88 > 79). Lengths only fall along the sorted members, so the first failure
        // ends the subgroup. Each member's position is stored because the lengths differ.
        const int32_t h0 = B.remaining(mb[t]);
        int32_t u = t + 1;
        while (u < w && 8 * static_cast<int64_t>(h0 - B.remaining(mb[u])) <= B.remaining(mb[u])) ++u;
        B.putpush(u - t);
        B.putpush(h0);
        for (int32_t v = t; v < u; ++v) {
          B.putpush(mb[v]);
          B.putpush(B.pos[mb[v]]);
          B.status[mb[v]] = COL_PUSHED;
        }
        pushall += fullflops(h0, u - t);
        ++nsub;
        t = u;
      }
      B.pushbuf[gat] = nsub;
    }
  }

  // The single list: the active columns outside the supernode groups.
  void singlelist(int32_t b, const int32_t *act, int32_t nact, u128 &pullb, int32_t &npull) {
    const int32_t bhi = lo[b + 1];
    int32_t c0 = 0;
    // The count stands before the columns, hence the separate loop. Columns pushed in this block
    // carry the supernode mark too and are skipped with the rest.
    for (int32_t t = 0; t < nact; ++t)
      if (B.claim[act[t]] != -2 - b) ++c0;
    if (c0 > 0) {
      B.put(SPAAT_CMD_SINGLE);
      B.put(c0);
      for (int32_t t = 0; t < nact; ++t) {
        const int32_t c = act[t];
        if (B.claim[c] == -2 - b) continue;
        B.put(c);
        B.put(B.pos[c]);
        pullb += pullflops(B.remaining(c), B.below(c, bhi));
      }
      ++npull;
    }
  }

  // Push commands of the block after its pull region.
  void pushregion() {
    // The pending offsets stand in the order of the buffered commands, so one walk over the buffer
    // finds each start. A dense group takes 3 + w entries, so after one of 32 columns the next
    // command begins at 35; a push group takes 2 plus, for each subgroup, 2 and two per member.
    int64_t q = 0;
    for (int32_t k = 0; k < p->npush; ++k)
      if (p->pushoff[k] == -1) {
        p->pushoff[k] = B.ncmd + q;
        const int32_t type = B.pushbuf[q];
        if (type == SPAAT_CMD_DENSEGROUP) q += 3 + B.pushbuf[q + 1];
        else {
          int64_t r = q + 2;
          for (int32_t s = 0; s < B.pushbuf[q + 1]; ++s) r += 2 + 2 * static_cast<int64_t>(B.pushbuf[r]);
          q = r;
        }
      }
    // The walk has to end exactly at the end of the buffer; a layout changed in groupcommand but
    // not here is caught by this.
    sysenv_assert(sys, kSrc, __LINE__, q == B.npushbuf);
    for (int64_t t = 0; t < B.npushbuf; ++t) B.put(B.pushbuf[t]);
  }

  // The commands of block b: its pull count, pull region and push region.
  void blockcommands(int32_t b) {
    const int32_t bhi = lo[b + 1];
    u128 pullb = 0;
    // The block begins with its number of pull commands, written as 0 and replaced once known.
    // blockpull points at this count, which is where blockfn starts reading.
    const int64_t countat = B.ncmd;
    B.put(0);
    p->blockpull[b] = countat;
    int32_t npull = 0;
    B.npushbuf = 0;
    // The work arrays are lent out under local names and must stay distinct: singlelist still
    // reads act after the groups have been written from members and gbounds.
    int32_t *act = B.tmp;  // active columns of the block
    const int32_t nact = activecolumns(b, act);
    int32_t *leaders = B.lead;
    const int32_t nlead = findleaders(b, act, nact, leaders);
    int32_t *members = B.grp;
    int32_t *gbounds = B.stack;
    const int32_t ngroups = formgroups(b, leaders, nlead, members, gbounds);
    for (int32_t g = 0; g < ngroups; ++g)
      groupcommand(bhi, members + gbounds[2 * g], gbounds[2 * g + 1] - gbounds[2 * g], pullb,
                   npull);
    // Comes after the groups are formed, as their marks decide who is single, and before
    // pushregion, so that the block's pull commands stay contiguous.
    singlelist(b, act, nact, pullb, npull);
    B.cmd[countat] = npull;
    pushregion();
    pullall += pullb;
    // Sets the weight rather than adding to it, so the coupling weights have to be added after
    // every block has been through here.
    chunkextra[b] = static_cast<double>(pullb);
  }

  // Singleton command, with the doubletons per block of their first row.
  void singletoncommand(const int32_t *slotcount, const int64_t *slotstart,
                        const int32_t *slotrow) {
    addpush(B.ncmd);
    B.put(SPAAT_CMD_SINGLETONS);
    B.put(ns);
    B.put(nblocks);
    for (int32_t c = 0; c < n; ++c)
      if (B.status[c] == COL_SINGLE) B.put(c), B.put(0);
    int32_t *dlist = B.stack;
    for (int32_t r = 0; r < m; ++r) B.slotof[r] = -1;
    int32_t ndrec = 0;
    // bucket doubletons by block: count, then place (B.wcnt as counters per block is too short; use head per row)
    for (int32_t r = 0; r < m; ++r) B.head[r] = -1;
    // Inserting from the highest column down leaves every chain in increasing column order.
    for (int32_t c = n - 1; c >= 0; --c)
      if (B.status[c] == COL_DOUBLE) {
        const int32_t r0 = sub[ptr[c]];
        B.wnext[c] = B.head[r0];
        B.head[r0] = c;
      }
    for (int32_t b = 0; b < nblocks; ++b) {
      int32_t cnt = 0;
      for (int32_t r = lo[b]; r < lo[b + 1]; ++r)
        for (int32_t c = B.head[r]; c >= 0; c = B.wnext[c]) dlist[cnt++] = c;
      const int32_t bs = lo[b + 1] - lo[b];
      // In a block of one row the doubletons share their first row, so the column number decides.
      // Otherwise they are ordered by second row, then first row, then column.
      if (bs == 1) std::sort(dlist, dlist + cnt);
      else
        std::sort(dlist, dlist + cnt, [&](int32_t x, int32_t y) {
          const int32_t x1 = sub[ptr[x] + 1], y1 = sub[ptr[y] + 1];
          if (x1 != y1) return x1 < y1;
          const int32_t x0 = sub[ptr[x]], y0 = sub[ptr[y]];
          return x0 != y0 ? x0 < y0 : x < y;
        });
      // slotof turns a row into its index in this block's slot list. The entries are cleared again
      // after the block, so a row the next block does not list is caught by the assertion below.
      const int32_t *rows = slotrow + slotstart[b];
      for (int32_t t = 0; t < slotcount[b]; ++t) {
        sysenv_assert(sys, kSrc, __LINE__, rows[t] >= 0 && rows[t] < m);
        B.slotof[rows[t]] = t;
      }
      B.put(b);
      B.put(cnt);
      for (int32_t t = 0; t < cnt; ++t) {
        const int32_t c = dlist[t];
        const int32_t s1 = B.slotof[sub[ptr[c] + 1]], s0 = B.slotof[sub[ptr[c]]];
        sysenv_assert(sys, kSrc, __LINE__, s1 >= 0 && s0 >= 0);
        B.put(c);
        B.put(0);
        B.put(s1);
        // A one-row block leaves no choice for the first row, so its slot is omitted: the record
        // then has 3 entries instead of 4.
        if (bs != 1) B.put(s0);
      }
      ndrec += cnt;
      for (int32_t t = 0; t < slotcount[b]; ++t) B.slotof[rows[t]] = -1;
    }
    // The same measure as fullflops: one row gives 1 * 2 = 2, two rows give 2 * 3 = 6.
    pushall += 2 * static_cast<u128>(ns) + 6 * static_cast<u128>(ndrec);
  }

  // Coupling triplets; false when memory runs out.
  bool coupling(int32_t e, const spaat_coupling &cp) {
    // A separate array is needed because buildcoupling assigns its weights, while chunkextra
    // already holds the pull flops.
    double *extra = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks) + 1);
    if (!extra || !buildcoupling(p, e, cp, lo, extra)) {
      sysenv_free(sys, kSrc, __LINE__, extra);
      return false;
    }
    for (int32_t b = 0; b < nblocks; ++b) chunkextra[b] += extra[b];
    sysenv_free(sys, kSrc, __LINE__, extra);
    // An item with 2 x entries and 1 y entry counts 2 * 2 + 1 * 3 = 7 flops.
    for (int32_t k = 0; k < e; ++k)
      pullall += static_cast<u128>(cp.cntx[k]) * static_cast<u128>(cp.cnty[k] + 1) +
                 static_cast<u128>(cp.cnty[k]) * static_cast<u128>(cp.cntx[k] + 1);
    return true;
  }

  // Flop counts and the chunks of the parallel pull.
  void chunks(int32_t nthreads) {
    wc_add(&p->work[2], pullall);
    wc_add(&p->work[3], pushall);
    wc_add(&p->work[1], pullall + pushall);
    p->chunkbound[0] = 0;
    p->nchunks = 0;
    // One thread gets a single chunk, even an empty one when there are no blocks. With more
    // threads the cuts depend on the weights alone, not on the number of threads.
    if (nthreads == 1) {
      p->chunkbound[++p->nchunks] = nblocks;
    } else {
      // A chunk closes with the block that brings it to kChunkFlops: weights 6e6, 6e6, 3e6 give
      // blocks 0..1 and block 2. The remainder forms a last, lighter chunk.
      double acc = 0.0;
      for (int32_t b = 0; b < nblocks; ++b) {
        acc += chunkextra[b];
        if (acc >= kChunkFlops) p->chunkbound[++p->nchunks] = b + 1, acc = 0.0;
      }
      if (p->chunkbound[p->nchunks] < nblocks) p->chunkbound[++p->nchunks] = nblocks;
    }
  }
};

}  // namespace

// Builds a plan, or returns null when memory runs out, with nothing left allocated. The pattern,
// coupling and slot arrays are read during the call only. slotstart decides whether columns of one
// or two rows are set apart. The caller releases the plan with spaat_free.
spaat *spaat_create(sysenv *sys, mathenv *math, bufenv *bufpool, void *owner, int32_t pushmode,
                    int32_t nthreads, int32_t m, int32_t n, const int32_t *nzs,
                    const int64_t *ptr, const int32_t *sub, int32_t e,
                    const int32_t *cntx, const int64_t *startx, const int32_t *rowsx,
                    const int32_t *rcntx, const int64_t *rstartx, const int32_t *itemsx,
                    const int32_t *cnty, const int64_t *starty, const int32_t *rowsy,
                    const int32_t *rcnty, const int64_t *rstarty, const int32_t *itemsy,
                    int32_t nblocks, const int32_t *blocksize, const int32_t *slotcount,
                    const int64_t *slotstart, const int32_t *slotrow) {
  const int64_t t0 = nsclock_now();
  sysenv_assert(sys, kSrc, __LINE__, nthreads >= 1 && m >= 0 && n >= 0 && nblocks >= 0 && e >= 0);
  sysenv_assert(sys, kSrc, __LINE__, pushmode == 0 || pushmode == 1);

  spaat *p = sysenv_allocn<spaat>(sys, kSrc, __LINE__, 1);
  if (!p) return nullptr;
  std::memset(static_cast<void *>(p), 0, sizeof *p);
  p->sys = sys;
  p->math = math;
  p->bufpool = bufpool;
  p->owner = owner;
  p->nthreads = nthreads;
  p->pushmode = pushmode;
  p->m = m;
  p->n = n;
  p->nextra = e;
  p->nblocks = nblocks;
  for (auto &w : p->work) workcount_init(&w);

  Builder B{};
  B.sys = sys;
  B.plan = p;
  B.m = m;
  B.n = n;
  B.nzs = nzs;
  B.ptr = ptr;
  B.sub = sub;
  B.T = kDenseFlops;

  const size_t nn = static_cast<size_t>(n), mm = static_cast<size_t>(m);
  // 17 arrays per column and 4 per row, cut up in the two lists below; adding an array there means
  // raising the factor here.
  int32_t *work = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 17 * nn + 4 * mm + 1);
  Planner P{sys, p, B, m, n, nblocks, nzs, ptr, sub,
            sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks) + 1),
            sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks) + 1),
            sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nblocks) + 1)};
  // Captures by reference, so blist and pushbuf are read when it runs and not as the nulls they
  // are now.
  auto cleanup = [&]() {
    sysenv_free(sys, kSrc, __LINE__, work);
    sysenv_free(sys, kSrc, __LINE__, P.lo);
    sysenv_free(sys, kSrc, __LINE__, P.bstart);
    sysenv_free(sys, kSrc, __LINE__, P.chunkextra);
    sysenv_free(sys, kSrc, __LINE__, P.blist);
    sysenv_free(sys, kSrc, __LINE__, B.pushbuf);
  };
  auto fail = [&]() -> spaat * {
    cleanup();
    freeplan(p);
    return nullptr;
  };
  if (!work || !P.lo || !P.bstart || !P.chunkextra) return fail();
  {
    int32_t *w = work;
    int32_t **colarrays[] = {&B.status, &B.rep,    &B.split,  &B.pos,  &B.leader, &B.atthead,
                             &B.attnext, &B.attached, &B.active, &B.claim, &B.islead, &B.wcnt,
                             &B.wnext,  &B.tmp,    &B.stack,  &B.grp,  &B.lead};
    for (auto a : colarrays) *a = w, w += n;
    int32_t **rowarrays[] = {&B.blockof, &B.head, &B.touched, &B.slotof};
    for (auto a : rowarrays) *a = w, w += m;
  }
  // initcolumns checks the rows that the later phases use as indices, so it has to come first.
  // mergecolumns must finish before the first block, since leaders and attachments rest on rep and
  // split.
  P.initcolumns();
  P.finddense();
  P.rowblocks(blocksize);
  if (slotstart) P.setapart();
  if (!P.blocklists() || !P.allocplan()) return fail();
  P.mergecolumns();
  if (P.kdense) P.densecommand();
  // Ascending order is required, as the column cursors never move back.
  for (int32_t b = 0; b < nblocks; ++b) P.blockcommands(b);
  if (P.ns + P.nd > 0) P.singletoncommand(slotcount, slotstart, slotrow);
  if (e > 0) {
    const spaat_coupling cp{cntx, startx, rowsx, rcntx, rstartx, itemsx,
                            cnty, starty, rowsy, rcnty, rstarty, itemsy};
    if (!P.coupling(e, cp)) return fail();
  }
  P.chunks(nthreads);

  cleanup();
  p->timer[1] += nsclock_since(t0);
  p->count[1] += 1;
  return p;
}

// ---------------------------------------------------------------- execution

void spaat_pullchunk(int32_t chunk, void *context) {
  spaat_context *cx = static_cast<spaat_context *>(context);
  const spaat *p = cx->plan;
  for (int32_t b = p->chunkbound[chunk]; b < p->chunkbound[chunk + 1]; ++b) {
    // Without coupling items the triplet arrays were never allocated and must not be indexed.
    const int32_t ntrip = p->nextra > 0 ? p->extrcount[b] : 0;
    const int32_t *trip = p->nextra > 0 ? p->extr + p->extrstart[b] : nullptr;
    const int32_t rc =
        cx->blockfn(cx->user, cx->pool, cx->nthreads, b, p->n, p->cmd + p->blockpull[b], cx->aux,
                    cx->nzs, cx->ptr, cx->sub, cx->val, p->nextra, ntrip, trip, cx->pass[0],
                    cx->pass[1], cx->pass[2], cx->pass[3], cx->pass[4], cx->pass[5], cx->pass[6],
                    cx->pass[7]);
    if (rc != 0) {
      // The first failing chunk's code wins.
      int32_t expected = 0;
      std::atomic_ref<int32_t>(cx->error).compare_exchange_strong(expected, rc);
      return;
    }
  }
}

// A null mask means that every column is set. Callers add the result up and compare it with 0 and
// 1.
static inline int32_t isset(const uint32_t *mask, int32_t c) {
  return !mask || bitvec_test(mask, c);
}

// Push commands of types 1 and 4 as dense panels handed to panelfn.
static int32_t serialpush(spaat *p, const spaat_context &cx, spaat_panelfn panelfn) {
  sysenv *sys = p->sys;
  mathenv *math = p->math;
  const int32_t *nzs = cx.nzs;
  const int64_t *ptr = cx.ptr;
  const int32_t *sub = cx.sub;
  const double *val = cx.val;
  const uint32_t *mask = cx.colmask;
  for (int32_t k = 0; k < p->npush; ++k) {
    const int32_t *c = p->cmd + p->pushoff[k];
    int32_t rc = 0;
    if (c[0] == SPAAT_CMD_DENSEGROUP) {
      const int32_t w = c[1], h = c[2];
      const int32_t *cols = c + 3;
      int32_t nset = 0;
      for (int32_t t = 0; t < w; ++t) nset += isset(mask, cols[t]);
      const int32_t nclr = w - nset;
      // The group's columns share their last h rows, so the first column can supply the row list
      // for all of them.
      const int32_t *rowidx = sub + ptr[cols[0]] + nzs[cols[0]] - h;
      if (p->pushmode == 0) {
        // Set and cleared columns go through the same buffer one after the other, so it is sized
        // for the larger part. Of 32 columns with 20 set, a panel of 20 is applied with weight
        // 1.0, then one of 12 with -1.0.
        const int32_t ldl = mathenv_ld(math, std::max(nset, nclr));
        double *panel = static_cast<double *>(
            bufenv_getbuf("", 0, p->bufpool, sizeof(double) * static_cast<size_t>(h) * static_cast<size_t>(ldl)));
        if (!panel) return 1;
        for (int32_t part = 1; part >= 0 && rc == 0; --part) {
          const int32_t size = part ? nset : nclr;
          if (size == 0) continue;
          const int32_t ld = mathenv_ld(math, size);
          sysenv_assert(sys, kSrc, __LINE__, ld <= ldl);
          int32_t j = 0;
          // Each column is laid out with stride ld, so the panel is stored by rows here; with
          // pushmode 1 it is stored by columns.
          for (int32_t t = 0; t < w; ++t)
            if (isset(mask, cols[t]) == part)
              mathenv_copy(h, val + ptr[cols[t]] + nzs[cols[t]] - h, 1, panel + j++, ld);
          rc = panelfn(cx.user, cx.pool, p->nthreads, 0, h, size, size, rowidx, panel, ld,
                       part ? 1.0 : -1.0);
        }
        bufenv_release("", 0, p->bufpool, &panel);
      } else {
        sysenv_assert(sys, kSrc, __LINE__, nclr == 0);
        const int32_t ld = mathenv_ld(math, h);
        double *panel = static_cast<double *>(
            bufenv_getbuf("", 0, p->bufpool, sizeof(double) * static_cast<size_t>(ld) * static_cast<size_t>(w)));
        if (!panel) return 1;
        for (int32_t t = 0; t < w; ++t)
          mathenv_copy(h, val + ptr[cols[t]] + nzs[cols[t]] - h, 1,
                       panel + static_cast<int64_t>(t) * ld, 1);
        rc = panelfn(cx.user, cx.pool, p->nthreads, 1, h, w, w, rowidx, panel, ld, 1.0);
        bufenv_release("", 0, p->bufpool, &panel);
      }
    } else if (c[0] == SPAAT_CMD_GLOBALDENSE) {
      const int32_t kc = c[1], r = c[2];
      const int32_t *rows = c + 3, *pairs = c + 3 + r;
      int32_t nset = 0;
      for (int32_t t = 0; t < kc; ++t) nset += isset(mask, pairs[2 * t]);
      const int32_t nclr = kc - nset;
      const int32_t ld = mathenv_ld(math, r);
      const int32_t wide = p->pushmode == 0 ? kc : std::max(nset, nclr);
      // Only the listed rows get an entry. The map is read just for rows of the dense columns, and
      // the list is their union.
      int32_t *rowmap = static_cast<int32_t *>(
          bufenv_getbuf("", 0, p->bufpool, sizeof(int32_t) * static_cast<size_t>(p->m)));
      double *panel = static_cast<double *>(
          bufenv_getbuf("", 0, p->bufpool, sizeof(double) * static_cast<size_t>(ld) * static_cast<size_t>(wide)));
      if (!rowmap || !panel) {
        if (rowmap) bufenv_release("", 0, p->bufpool, &rowmap);
        if (panel) bufenv_release("", 0, p->bufpool, &panel);
        return 1;
      }
      for (int32_t i = 0; i < r; ++i) rowmap[rows[i]] = i;
      // Scatters a sparse column into its panel column. Rows it lacks are not written, so the
      // panel has to be zeroed beforehand.
      auto fill = [&](double *col, int32_t j) {
        for (int64_t q = ptr[j], e = ptr[j] + nzs[j]; q < e; ++q) col[rowmap[sub[q]]] = val[q];
      };
      if (p->pushmode == 0) {
        mathenv_zeromatrix(math, r, kc, panel, ld);
        // Set columns fill from the left and cleared ones from the right, so the first nset
        // columns are the set ones, as the call states. Flags 1, 0, 1, 1 give slots 0, 3, 1, 2.
        int32_t up = 0, down = kc - 1;
        for (int32_t t = 0; t < kc; ++t) {
          const int32_t j = pairs[2 * t];
          const int32_t slot = isset(mask, j) ? up++ : down--;
          fill(panel + static_cast<int64_t>(slot) * ld, j);
        }
        rc = panelfn(cx.user, cx.pool, p->nthreads, 1, r, kc, nset, rows, panel, ld, 1.0);
      } else {
        for (int32_t part = 1; part >= 0 && rc == 0; --part) {
          const int32_t size = part ? nset : nclr;
          if (size == 0) continue;
          // Zeroed for each part, or the second would keep values of the first in rows its columns
          // lack.
          mathenv_zero(static_cast<int64_t>(size) * ld, panel, 1);
          int32_t slot = 0;
          for (int32_t t = 0; t < kc; ++t) {
            const int32_t j = pairs[2 * t];
            if (isset(mask, j) == part) fill(panel + static_cast<int64_t>(slot++) * ld, j);
          }
          rc = panelfn(cx.user, cx.pool, p->nthreads, 1, r, size, size, rows, panel, ld,
                       part ? 1.0 : -1.0);
        }
      }
      bufenv_release("", 0, p->bufpool, &panel);
      bufenv_release("", 0, p->bufpool, &rowmap);
    } else {
      // Types 3 and 6 need the caller's push handler.
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// Either adds to the timer or replaces it, and raises its count in both cases. The atomic forms
// keep updates from being lost when calls on one plan overlap.
static void settimer(spaat *p, int32_t k, int64_t ns, int32_t accumulate) {
  if (accumulate)
    nsclock_atomicadd(&p->timer[k], ns);
  else
    std::atomic_ref<int64_t>(p->timer[k]).store(ns);
  std::atomic_ref<int64_t>(p->count[k]).fetch_add(1);
}

int32_t spaat_compute(spaat *plan, cottont *pool, int32_t nthreads, const uint32_t *colmask,
                      void *aux, const int32_t *nzs, const int64_t *ptr, const int32_t *sub,
                      const double *val, void *pass1, void *pass2, void *pass3, void *pass4,
                      void *pass5, void *pass6, void *pass7, void *pass8, void *user,
                      spaat_blockfn blockfn, spaat_pushfn pushfn, spaat_panelfn panelfn) {
  const int64_t t0 = nsclock_now();
  sysenv_assert(plan->sys, kSrc, __LINE__, pool != nullptr);
  // The context lives on this stack frame and is shared by the chunks, so the loop must have ended
  // before this function goes on.
  spaat_context cx{plan, user, pool, nthreads, colmask, aux, nzs, ptr, sub, val,
                   {pass1, pass2, pass3, pass4, pass5, pass6, pass7, pass8},
                   plan->nchunks, blockfn, 0};
  const int64_t t1 = nsclock_now();
  cotton_for32(pool, nthreads >= 2, 0, plan->nchunks, 1, spaat_pullchunk, &cx);
  const int64_t dpull = nsclock_since(t1);
  settimer(plan, 10, dpull, 0);
  settimer(plan, 13, dpull, 1);
  // A failed pull skips the pushes and its code is returned; the result is then incomplete.
  int32_t rc = std::atomic_ref<int32_t>(cx.error).load();
  if (rc == 0 && plan->npush > 0) {
    const int64_t t2 = nsclock_now();
    // A push handler receives the complete list of push commands. Without one, serialpush copes
    // with dense groups and global dense work only.
    if (pushfn)
      rc = pushfn(user, pool, nthreads, plan->n, plan->npush, plan->pushoff, plan->cmd, colmask,
                  nzs, ptr, sub, val);
    else
      rc = serialpush(plan, cx, panelfn);
    const int64_t dpush = nsclock_since(t2);
    settimer(plan, 11, dpush, 0);
    settimer(plan, 14, dpush, 1);
  }
  settimer(plan, 12, nsclock_since(t0), 1);
  return rc;
}

void spaat_summary(spaat *plan) {
  sysenv *sys = plan->sys;
  char name[80];
  sysenv_printf(sys, "\n* spaat summary\n");
  sysenv_printf(sys, "\n** biinf\n");
  static const char *const worknames[4] = {"", "Total flops", ". pull", ". push"};
  for (int32_t k = 1; k <= 3; ++k) {
    cstr_copybounded(sizeof name, name, worknames[k]);
    sysenv_printf(sys, "%-30s: %-9.2e\n", name, workcount_todouble(&plan->work[k]));
  }
  // Indexed by timer number, so the order here must follow the numbers given to settimer.
  static const char *const timernames[SPAAT_NTIMERS] = {
      "",        "Make",      "  A panel",  "  column merging", "  compress",
      "  ptr and next", "  update push pull", "  sort", "    nearly dense", "  flops",
      "Last pull", "Last push", "Total",    "  Pull",           "  Push"};
  sysenv_printf(sys, "\n** tinf\n");
  for (int32_t k = 1; k <= 11; ++k) {
    cstr_copybounded(sizeof name, name, timernames[k]);
    sysenv_printf(sys, "%-30s: %-9.2e\n", name, nsclock_toseconds(nsclock_load(&plan->timer[k])));
  }
  for (int32_t k = 12; k <= 14; ++k) {
    // A running total that was never updated is left out, such as the push time of a plan without
    // push commands.
    if (plan->count[k] <= 0) continue;
    cstr_copybounded(sizeof name, name, timernames[k]);
    sysenv_printf(sys, "%-30s: %-9.2e (%d)\n", name,
                  nsclock_toseconds(nsclock_load(&plan->timer[k])),
                  static_cast<int32_t>(plan->count[k]));
  }
}
