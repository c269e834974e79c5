/*
 * Derives two schedules from the symbolic structure. The first estimates the work of each
 * supernode, splits the supernodal tree into subtrees of suitable size and packs their leaves into
 * groups from which tasks start. The second gives every solve task a compact segment of the rows
 * it touches and stores supernode rows and child trailing rows as positions in such segments. Both
 * return 0, or 1 when memory is not available, and both need the supernode or task tree in sym to
 * be filled in beforehand.
 */
#include "math/spcholsched.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "ivec/i32vec.h"
#include "math/mathext.h"
#include "math/spchol.h"
#include "misc/depri.h"

static const char *const kSrc = "src/math/spcholsched";

namespace {

constexpr int32_t kBuckets = 100;
constexpr double kUnitWork = 1000000.0;  // estimated work worth a unit of its own

// Buckets are powers of two: work 1024 goes to bucket 10. Anything below 1 counts as 1 and lands
// in bucket 0, so the logarithm is never taken of zero.
int32_t spcholsched_bucket(sysenv *sys, double work) {
  return std::clamp(mathext_ilog2(sys, std::max(work, 1.0)), 0, kBuckets - 1);
}

}  // namespace

int32_t spcholsched_leafgroups(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth) {
  sysenv *sys = obj->sys;
  const int32_t n = obj->n;
  const int32_t np = obj->npanels;
  const int32_t *groupsize = sym->groupsize;
  // Without parallelism a single group holds all leaves in their given order, and no work estimate
  // is needed.
  if (!sym->parallel) {
    sym->nleafgroup = np > 0 ? 1 : 0;
    sym->leafgroupstart[0] = 0;
    sym->leafgroupstart[1] = sym->nsuperleaf;
    for (int32_t i = 0; i < sym->nsuperleaf; ++i) sym->leafgroup[i] = sym->superleaf[i];
    return 0;
  }
  const size_t unp = static_cast<size_t>(std::max(np, 1));
  double *work = sysenv_allocn<double>(sys, kSrc, __LINE__, unp);
  double *sub = sysenv_allocn<double>(sys, kSrc, __LINE__, unp);
  int32_t *ints = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 4 * unp);
  if (!work || !sub || !ints) {
    sysenv_free(sys, kSrc, __LINE__, work);
    sysenv_free(sys, kSrc, __LINE__, sub);
    sysenv_free(sys, kSrc, __LINE__, ints);
    return 1;
  }
  // One allocation is cut into four arrays of np entries: the links of the bucket lists, the group
  // of each supernode, a stack and the new group numbers.
  int32_t *bnext = ints;
  int32_t *group = ints + np;
  int32_t *stack = ints + 2 * int64_t{np};
  int32_t *renum = ints + 3 * int64_t{np};
  const int32_t *gpos = sym->groupsizelast;

  // Estimated work: own columns, and the updates each supernode sends to the
  // supernodes that own its rows.
  for (int32_t s = 0; s < np; ++s) work[s] = 0.0;
  for (int32_t s = 0; s < np; s += groupsize[s]) {
    const int32_t W = supwidth[s];
    const double d = obj->rows[s];
    // With 3 rows and 2 columns this adds 3 * 1 + 2 * 3 = 9.
    for (int32_t t = 0; t < W; ++t) work[s] += (d - t) * (2.0 * t + 1.0);
    const int32_t *R = obj->subs + obj->substart[s];
    for (int32_t t = W; t < obj->rows[s]; ++t) {
      const int32_t q = obj->colpanel[R[t]];
      // The update is charged to the supernode that receives it, found by stepping back from panel
      // q to its first panel. For W = 2, d = 5 and t = 3 the charge is 2 * 2 * 2 = 8.
      work[q - (gpos[q] - 1)] += 2.0 * W * (d - t);
    }
  }
  for (int32_t s = 0; s < np; s += groupsize[s]) sub[s] = work[s];
  // One ascending pass is enough only because a parent has a higher number than its children, so
  // sub[s] is complete when it is added to the parent.
  for (int32_t s = 0; s < np; s += groupsize[s])
    if (sym->superparent[s] < n) sub[sym->superparent[s]] += sub[s];

  // Split the largest subtrees until there are enough of them.
  int32_t bhead[kBuckets];
  for (int32_t &b : bhead) b = -1;
  double total = 0.0;
  int32_t r = 0;
  // Pushes s at the head of its bucket's list; bnext holds the links, and -1 ends a list.
  auto place = [&](int32_t s) {
    const int32_t b = spcholsched_bucket(sys, sub[s]);
    bnext[s] = bhead[b];
    bhead[b] = s;
  };
  for (int32_t s = 0; s < np; s += groupsize[s])
    if (sym->superparent[s] == n) {
      place(s);
      total += sub[s];
      ++r;
    }
  int32_t top = kBuckets - 1;
  while (top > 0 && bhead[top] < 0) --top;
  // The aim is at least two subtrees per thread.
  const int32_t t2 = 2 * obj->numthreads;
  const int32_t unitlog = mathext_ilog2(sys, kUnitWork);
  // Replaces a subtree from the highest bucket by the subtrees of its children. A child's work is
  // at most that of its parent, so nothing is placed above top and the scan never has to go back
  // up.
  while (top > 0) {
    const int32_t s = bhead[top];
    if (s < 0) {
      --top;
      continue;
    }
    // INT_MIN stands in when no work is left to share, which keeps the logarithm away from zero
    // and makes the comparison with top fail.
    const int32_t sharelog = total / t2 > 0.0 ? mathext_ilog2(sys, total / t2) : INT_MIN;
    // Stops when the largest subtrees are down to unit size, or when there are enough of them and
    // none is in a bucket above the fair share. With 4 threads and a total of 8 * 2^24, the share
    // is 2^24, so splitting ends at bucket 24 once 8 subtrees exist.
    if (top <= unitlog || (r >= t2 && top <= sharelog)) break;
    bhead[top] = bnext[s];
    double chsum = 0.0;
    const int32_t nch = sym->supernchild[s];
    for (int32_t q = sym->superchildstart[s]; q < sym->superchildstart[s] + nch; ++q) {
      const int32_t c = sym->superchild[q];
      place(c);
      chsum += sub[c];
    }
    // The work of s itself leaves the total, because only its children's subtrees remain in the
    // lists. Splitting work 100 into children of 40 and 30 lowers total by 30 and raises r by 1; a
    // split leaf lowers r by 1.
    total -= sub[s] - chsum;
    r += nch - 1;
  }

  // Pack the subtrees, largest buckets first, into groups of about one unit.
  for (int32_t s = 0; s < np; ++s) group[s] = -1;
  int32_t g = 0, k = 0;
  double wg = 0.0;
  for (int32_t b = kBuckets - 1; b >= 0; --b)
    for (int32_t s = bhead[b]; s >= 0; s = bnext[s]) {
      // A group is closed only when another subtree arrives, so no empty group is opened, and a
      // group may exceed the unit. Subtrees of 0.7, 0.6 and 0.5 million give groups of 1.3 and 0.5
      // million.
      if (k > 0 && wg >= kUnitWork) {
        ++g;
        wg = 0.0;
        k = 0;
      }
      // Labels the whole subtree, so all its leaves fall into the same group.
      int32_t sp = 0;
      stack[sp++] = s;
      while (sp > 0) {
        const int32_t u = stack[--sp];
        group[u] = g;
        ++k;
        for (int32_t q = sym->superchildstart[u]; q < sym->superchildstart[u] + sym->supernchild[u];
             ++q)
          stack[sp++] = sym->superchild[q];
      }
      wg += sub[s];
    }
  int32_t ngroups = k > 0 ? g + 1 : g;
  // Supernodes that were split away have no group yet, and each gets one of its own. Those that
  // are leaves form a leaf group below; the others matter only as ancestors.
  for (int32_t s = 0; s < np; s += groupsize[s])
    if (group[s] < 0) group[s] = ngroups++;

  // Leaf groups, numbered in order of their first leaf.
  for (int32_t i = 0; i < ngroups; ++i) renum[i] = -1;
  // Groups without a leaf get no number here and so vanish from the result.
  int32_t nlg = 0;
  for (int32_t i = 0; i < sym->nsuperleaf; ++i) {
    const int32_t gl = group[sym->superleaf[i]];
    sysenv_assert(sys, kSrc, __LINE__, gl >= 0 && gl < ngroups);
    if (renum[gl] < 0) renum[gl] = nlg++;
  }
  // Counting sort: counts are stored one place up, then summed into start offsets. Group sizes 2
  // and 1 give starts 0, 2, 3. Leaves keep their relative order within a group.
  for (int32_t i = 0; i <= nlg; ++i) sym->leafgroupstart[i] = 0;
  for (int32_t i = 0; i < sym->nsuperleaf; ++i)
    ++sym->leafgroupstart[renum[group[sym->superleaf[i]]] + 1];
  for (int32_t i = 0; i < nlg; ++i) sym->leafgroupstart[i + 1] += sym->leafgroupstart[i];
  // The stack is free again and serves as the insertion point of each group.
  for (int32_t i = 0; i < nlg; ++i) stack[i] = sym->leafgroupstart[i];
  for (int32_t i = 0; i < sym->nsuperleaf; ++i) {
    const int32_t leaf = sym->superleaf[i];
    sym->leafgroup[stack[renum[group[leaf]]]++] = leaf;
  }
  sym->nleafgroup = nlg;
  sysenv_free(sys, kSrc, __LINE__, work);
  sysenv_free(sys, kSrc, __LINE__, sub);
  sysenv_free(sys, kSrc, __LINE__, ints);
  return 0;
}

int32_t spcholsched_solve(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth) {
  sysenv *sys = obj->sys;
  const int32_t n = obj->n;
  const int32_t np = obj->npanels;
  const int32_t nt = sym->ntask;
  const int32_t *groupsize = sym->groupsize;
  const int32_t *taskpanel = sym->taskpanel;
  const int32_t *subs = obj->subs;
  const int64_t *substart = obj->substart;
  bufenv *pool = obj->workpool;
  const size_t un = static_cast<size_t>(std::max(n, 1));

  int64_t *localsubstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max(np, 1)));
  int64_t *segstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nt) + 1);
  int64_t *trailmapstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(nt) + 1);
  // The arrays are attached to sym before the null test, so after a failure they are still
  // reachable through sym; finish releases only the temporary buffers.
  sym->localsubstart = localsubstart;
  sym->segstart = segstart;
  sym->trailmapstart = trailmapstart;
  int32_t *pos = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, pool, un * sizeof(int32_t)));
  auto *mark = static_cast<uint32_t *>(
      bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(bitvec_words(n) + 1) * 4));
  int32_t *list = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, pool, un * sizeof(int32_t)));
  int32_t *seg = nullptr;
  auto finish = [&](int32_t result) {
    sysenv_free(sys, kSrc, __LINE__, seg);
    if (pos) bufenv_release(kSrc, __LINE__, pool, &pos);
    if (mark) bufenv_release(kSrc, __LINE__, pool, &mark);
    if (list) bufenv_release(kSrc, __LINE__, pool, &list);
    return result;
  };
  if (!localsubstart || !segstart || !trailmapstart || !pos || !mark || !list) return finish(1);
  bitvec_clearall(n, mark);
  for (int32_t i = 0; i < n; ++i) pos[i] = -1;

  int64_t total = 0;
  // Panels that do not begin a supernode keep -1, since rows are stored once per supernode.
  for (int32_t k = 0; k < np; ++k) localsubstart[k] = -1;
  for (int32_t p = 0; p < np; p += groupsize[p]) {
    localsubstart[p] = total;
    total += obj->rows[p];
  }

  // A task's segment: its own columns, then the rows below them that lie
  // outside the task (its trailing rows). own receives the own count.
  auto collect = [&](int32_t k, int32_t *own) {
    int32_t cnt = 0;
    for (int32_t p = taskpanel[k]; p < taskpanel[k + 1]; p += groupsize[p])
      for (int32_t i = 0; i < supwidth[p]; ++i) {
        const int32_t r = subs[substart[p] + i];
        if (!bitvec_test(mark, r)) {
          bitvec_setbit(mark, r);
          list[cnt++] = r;
        }
      }
    *own = cnt;
    // Needs the first pass to be complete. If a supernode has rows 0, 1, 2, 9 and column 2 belongs
    // to another supernode of the task, 2 is already marked and only 9 becomes a trailing row.
    for (int32_t p = taskpanel[k]; p < taskpanel[k + 1]; p += groupsize[p])
      for (int32_t i = supwidth[p]; i < obj->rows[p]; ++i) {
        const int32_t r = subs[substart[p] + i];
        if (!bitvec_test(mark, r)) {
          bitvec_setbit(mark, r);
          list[cnt++] = r;
        }
      }
    // Clears just the bits that were set, which leaves mark empty for the next task without a
    // sweep over all n bits.
    bitvec_clearidx_i32(cnt, mark, list);
    return cnt;
  };
  // The first round only counts, to size the arrays; the second collects the same rows again and
  // stores them.
  int64_t segtotal = 0, trailtotal = 0;
  for (int32_t k = 0; k < nt; ++k) {
    segstart[k] = segtotal;
    trailmapstart[k] = trailtotal;
    int32_t own = 0;
    const int32_t cnt = collect(k, &own);
    segtotal += cnt;
    trailtotal += cnt - own;
  }
  segstart[nt] = segtotal;
  trailmapstart[nt] = trailtotal;

  sym->localsub = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(total, 1)));
  sym->trailmap = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(trailtotal, 1)));
  seg = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(segtotal, 1)));
  if (!sym->localsub || !sym->trailmap || !seg) return finish(1);
  for (int32_t k = 0; k < nt; ++k) {
    int32_t own = 0;
    const int32_t cnt = collect(k, &own);
    // The two parts are sorted separately, so the own columns stay in front of the trailing rows.
    i32vec_sort(own, list);
    i32vec_sort(cnt - own, list + own);
    std::memcpy(seg + segstart[k], list, sizeof(int32_t) * static_cast<size_t>(cnt));
  }

  // Rows of every supernode as positions in its task's segment.
  for (int32_t k = 0; k < nt; ++k) {
    const int32_t *sk = seg + segstart[k];
    const int32_t len = static_cast<int32_t>(segstart[k + 1] - segstart[k]);
    // Entries from earlier tasks are left in pos. They do no harm here, because every row looked
    // up below belongs to the current segment and was just overwritten.
    for (int32_t i = 0; i < len; ++i) pos[sk[i]] = i;
    for (int32_t p = taskpanel[k]; p < taskpanel[k + 1]; p += groupsize[p])
      for (int32_t i = 0; i < obj->rows[p]; ++i)
        sym->localsub[localsubstart[p] + i] = pos[subs[substart[p] + i]];
  }

  // Trailing rows of every child task as positions in its parent's segment.
  int32_t *stack = list;
  // The row list is no longer needed, so its buffer becomes the stack for a walk from the root
  // tasks down.
  int32_t sp = 0;
  for (int32_t k = 0; k < nt; ++k)
    if (sym->taskparent[k] == nt) stack[sp++] = k;
  while (sp > 0) {
    const int32_t k = stack[--sp];
    const int32_t *sk = seg + segstart[k];
    const int32_t len = static_cast<int32_t>(segstart[k + 1] - segstart[k]);
    for (int32_t i = 0; i < len; ++i) pos[sk[i]] = i;
    for (int32_t q = sym->taskchildstart[k]; q < sym->taskchildstart[k + 1]; ++q) {
      const int32_t c = sym->taskchild[q];
      const int32_t clen = static_cast<int32_t>(segstart[c + 1] - segstart[c]);
      const int32_t ntrail = static_cast<int32_t>(trailmapstart[c + 1] - trailmapstart[c]);
      // The trailing rows are the last ntrail entries of the child's segment.
      const int32_t *trail = seg + segstart[c] + (clen - ntrail);
      for (int32_t i = 0; i < ntrail; ++i) {
        const int32_t row = trail[i];
        sysenv_assert(sys, kSrc, __LINE__, row >= 0 && row < n);
        const int32_t at = pos[row];
        // pos may hold a value from another task, so a range check alone would accept a stale
        // entry; comparing sk[at] with the row shows that it belongs to this parent.
        if (at < 0 || at >= len || sk[at] != row) {
          sysenv_printf(sys, "parent: %d child: %d i: %d >= %d %d\n", k, c, row, clen, ntrail);
          depri_printvec_i32(sys, "internal", clen - ntrail, seg + segstart[c]);
          depri_printvec_i32(sys, "external", ntrail, trail);
          depri_printvec_i32(sys, "parent", len, sk);
          sysenv_assert(sys, kSrc, __LINE__, 0);
        }
        // For child trailing rows 7 and 9 and a parent segment of 5, 7, 8, 9, the stored positions
        // are 1 and 3.
        sym->trailmap[trailmapstart[c] + i] = at;
      }
      stack[sp++] = c;
    }
  }
  return finish(0);
}
