// The ordering step of the sparse Cholesky: fill-reducing permutation,
// elimination tree and column counts, relaxed supernodes from chains of the
// tree, panels, and tasks (subtrees of enough work) renumbered task by task.
#include "math/spcholorder.h"

#include <algorithm>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/spchol.h"
#include "misc/sort.h"
#include "order/symord.h"
#include "order/symordcore.h"

static const char *const kSrc = "src/math/spcholorder";

namespace {

// Work buffers of n ints from the object's pool, given back together.
struct spcholorder_bufs {
  bufenv *pool;
  void *items[6] = {};
  int32_t count = 0;
  bool failed = false;
  explicit spcholorder_bufs(bufenv *p) : pool(p) {}
  int32_t *take(int32_t n) {
    void *b = bufenv_getbuf(kSrc, __LINE__, pool, static_cast<size_t>(n) * sizeof(int32_t));
    // A failed request is only recorded, so a caller can take several buffers and test once. The
    // null entry keeps its slot and the destructor skips it, which lets an early return give back
    // the rest.
    if (!b) failed = true;
    items[count++] = b;
    return static_cast<int32_t *>(b);
  }
  ~spcholorder_bufs() {
    for (int32_t i = 0; i < count; ++i)
      if (items[i]) bufenv_releasebuf(kSrc, __LINE__, pool, &items[i]);
  }
};

// Panels of a dense matrix: pieces maxwidth / 2^k, the largest that fits.
void spcholorder_dense(int32_t n, int32_t maxwidth, int32_t *npanels, int32_t *width,
                       int32_t *rows, int32_t *toend, int32_t *ntask, int32_t *taskpanel,
                       int32_t *taskparent, int32_t *perm) {
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  int32_t np = 0;
  for (int32_t rem = n; rem > 0;) {
    // Integer halving reaches 1 before 0, so the inner loop ends for every positive rem. With n
    // 100 and maxwidth 64 the pieces are 64, 32 and 4, with rows 100, 36 and 4.
    int32_t piece = maxwidth;
    while (piece > rem) piece /= 2;
    width[np] = piece;
    rows[np] = rem;
    rem -= piece;
    ++np;
  }
  for (int32_t k = 0; k < np; ++k) toend[k] = np - k;
  *npanels = np;
  *ntask = 1;
  taskpanel[0] = 0;
  taskpanel[1] = np;
  // A parent equal to the number of tasks marks a task without a parent.
  taskparent[0] = 1;
}

}  // namespace

int32_t spchol_order(spchol *obj, cottont *pool, int32_t method, int32_t maxwidth, int32_t n,
                     const int32_t *keys, const int32_t *count, const int64_t *start,
                     const int32_t *index, int32_t *perm, int32_t *npanels, int32_t *width,
                     int32_t *rows, int32_t *toend, int32_t *ntask, int32_t *taskpanel,
                     int32_t *taskparent, int64_t woffset, int64_t wsize, int32_t *work,
                     int64_t w64offset, int64_t w64size, int64_t *work64) {
  (void)pool;  // the ordering core runs on the calling thread
  sysenv *sys = obj->sys;
  double tall = 0;
  spchol_timerstart(obj, 1, &tall);
  if (maxwidth <= 0) maxwidth = SPCHOL_MAXWIDTH;
  // An even limit keeps every piece of a split supernode even, apart from a single last column.
  sysenv_assert(sys, kSrc, __LINE__, maxwidth % 2 == 0);
  sysenv_assert(sys, kSrc, __LINE__, n <= obj->maxn);
  // A null count selects the dense path, which reads no pattern at all.
  if (!count) sysenv_assert(sys, kSrc, __LINE__, !start && !index);
  *npanels = 0;
  *ntask = 0;
  if (n <= 0) {
    spchol_timerstop(obj, 1, SPCHOL_T_ANALYZE, &tall);
    return 0;
  }
  int64_t nnz = 0;
  if (count)
    for (int32_t j = 0; j < n; ++j) nnz += count[j];
  const int64_t n64 = n;
  // The int space covers the largest phase: the tree phase keeps 6n values and both index lists,
  // and hands the rest, at least 5n, to the symord routines as their work space. The panel set-up
  // needs 10n + 1.
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(woffset + 11 * n64 + nnz),
                    static_cast<uint64_t>(wsize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(w64offset + 2 * n64),
                    static_cast<uint64_t>(w64size));
  int32_t *W = work + woffset;
  int64_t *W64 = work64 + w64offset;
  const int64_t wtotal = 11 * n64 + nnz;

  if (!count) {
    spcholorder_dense(n, maxwidth, npanels, width, rows, toend, ntask, taskpanel, taskparent,
                      perm);
  } else {
    // Permutation.
    double t = 0;
    if (method == 0) {
      // Method 1 has no branch of its own: perm is then input and is used as the caller filled it.
      for (int32_t k = 0; k < n; ++k) perm[k] = k;
    } else if (method != 1) {
      spchol_timerstart(obj, 2, &t);
      spcholorder_bufs bufs(obj->workpool);
      int32_t *weight = bufs.take(n);
      if (bufs.failed) return 1;
      for (int32_t j = 0; j < n; ++j) weight[j] = 1;
      // The core wants every node in its own list ahead of any larger entry:
      // each list is copied with its node first, whether the pattern held the
      // diagonal or not.
      int32_t *ccnt = W;
      int32_t *cidx = W + n;
      int64_t *cptr = W64;
      int64_t pos = 0;
      for (int32_t j = 0; j < n; ++j) {
        cptr[j] = pos;
        cidx[pos++] = j;
        for (int64_t q = start[j]; q < start[j] + count[j]; ++q) {
          const int32_t i = index[q];
          sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < n);
          if (i != j) cidx[pos++] = i;
        }
        ccnt[j] = static_cast<int32_t>(pos - cptr[j]);
      }
      symord_options options;
      symord_clearresult(&options);
      symord_stats stats;
      const int32_t r = symordcore_order(sys, obj->workpool, obj->bitpool, &options, n, ccnt, cptr,
                                         cidx, weight, perm, &stats);
      if (r == 1) return 1;
      // A result of 1 is passed on to the caller; any other nonzero result counts as an internal
      // error.
      sysenv_assert(sys, kSrc, __LINE__, r == 0);
      spchol_timerstop(obj, 2, SPCHOL_T_ORDER, &t);
    }

    // Permute and split into the row form (upper lists) and the column form
    // (lower lists) of the permuted lower triangle.
    spchol_timerstart(obj, 1, &t);
    // Both triangles are expected in the pattern, with or without the diagonal. Off-diagonal
    // entries then split evenly, so nnz / 2 bounds each list even when diagonal entries are
    // counted in nnz.
    const int64_t half = nnz / 2;
    int32_t *invp = W;
    int32_t *ucnt = W + n64;
    int32_t *lcnt = W + 2 * n64;
    int32_t *uidx = W + 3 * n64;
    int32_t *lidx = uidx + half;
    int64_t *ustart = W64;
    int64_t *lstart = W64 + n64;
    for (int32_t k = 0; k < n; ++k) invp[k] = -1;
    for (int32_t k = 0; k < n; ++k) {
      // The -1 marks catch a repeated or out-of-range entry in perm, which matters most when the
      // caller supplied it.
      sysenv_assert(sys, kSrc, __LINE__, perm[k] >= 0 && perm[k] < n && invp[perm[k]] < 0);
      invp[perm[k]] = k;
    }
    int64_t utotal = 0, ltotal = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = perm[k];
      int32_t u = 0, l = 0;
      for (int64_t q = start[j]; q < start[j] + count[j]; ++q) {
        const int32_t i = index[q];
        sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < n);
        const int32_t r = invp[i];
        // Entries are sorted by permuted position, and a diagonal entry (r == k) is counted in
        // neither list. The fill loop below must make the same choice, or the starts would not
        // match.
        u += r < k;
        l += r > k;
      }
      ucnt[k] = u;
      lcnt[k] = l;
      ustart[k] = utotal;
      lstart[k] = ltotal;
      utotal += u;
      ltotal += l;
    }
    sysenv_assert(sys, kSrc, __LINE__, utotal <= half && ltotal <= half);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = perm[k];
      int64_t up = ustart[k], lp = lstart[k];
      for (int64_t q = start[j]; q < start[j] + count[j]; ++q) {
        const int32_t r = invp[index[q]];
        if (r < k)
          uidx[up++] = r;
        else if (r > k)
          lidx[lp++] = r;
      }
    }
    spchol_timerstop(obj, 1, SPCHOL_T_PERMUTE, &t);

    // Elimination tree, postorder and column counts (off-diagonal).
    const int64_t b = 3 * n64 + 2 * half;
    int32_t *tparent = W + b;
    int32_t *tpost = W + b + n64;
    int32_t *tcc = W + b + 2 * n64;
    spchol_timerstart(obj, 2, &t);
    // The order is fixed: the postorder reads the tree, and the column counts read both. A root
    // has parent n.
    symord_etree(sys, n, ucnt, ustart, uidx, tparent, b + 3 * n64, wtotal, W);
    spchol_timerstop(obj, 2, SPCHOL_T_ETREE, &t);
    spchol_timerstart(obj, 2, &t);
    symord_postorder(sys, n, tparent, tpost, b + 3 * n64, wtotal, W);
    spchol_timerstop(obj, 2, SPCHOL_T_POSTORDER, &t);
    spchol_timerstart(obj, 2, &t);
    symord_colcounts(sys, n, lcnt, lstart, lidx, tparent, tpost, tcc, b + 3 * n64, wtotal, W);
    spchol_timerstop(obj, 2, SPCHOL_T_COLCOUNTS, &t);

    // Panel set-up. Layout of the work array from here on.
    spchol_timerstart(obj, 2, &t);
    int32_t *parent = W;
    int32_t *cc = W + n64;
    // Tree and counts move to the front before anything else is written, because the arrays laid
    // out next can cover their old places when the pattern has few entries.
    std::memmove(parent, tparent, sizeof(int32_t) * static_cast<size_t>(n));
    std::memmove(cc, tcc, sizeof(int32_t) * static_cast<size_t>(n));
    int32_t *childstart = W + 2 * n64;  // n + 1
    int32_t *child = W + 3 * n64 + 1;
    int32_t *rem = W + 4 * n64 + 1;  // children left; later finished children, then node tasks
    int32_t *supof = W + 5 * n64 + 1;
    int32_t *suptop = W + 6 * n64 + 1;
    int32_t *supwid = W + 7 * n64 + 1;
    int32_t *sortstack = W + 8 * n64 + 1;
    int32_t *newperm = W + 9 * n64 + 1;
    int64_t *supwork = W64;
    int64_t *memstart = W64 + n64;

    spcholorder_bufs bufs(obj->workpool);
    int32_t *chain = bufs.take(n);  // later the leaf list, then a task's node list
    int32_t *stack = bufs.take(n);  // later the task roots
    int32_t *roots = bufs.take(n);  // later the depth-first stack
    int32_t *treesize = bufs.take(n);  // later the depth-first child positions
    int32_t *memb = bufs.take(n);      // first the sort keys
    // These buffers change roles as the step proceeds, so each new use may start only once the
    // previous contents are no longer read.
    if (bufs.failed) return 1;

    // Children lists, each sorted by ascending column count.
    for (int32_t j = 0; j <= n; ++j) childstart[j] = 0;
    // Counts go one slot late so that the running sum turns them into start positions. The fill
    // then uses rem as a cursor, which leaves it at each node's number of children.
    for (int32_t j = 0; j < n; ++j)
      if (parent[j] < n) ++childstart[parent[j] + 1];
    for (int32_t j = 0; j < n; ++j) childstart[j + 1] += childstart[j];
    for (int32_t j = 0; j < n; ++j) rem[j] = 0;
    for (int32_t j = 0; j < n; ++j)
      if (parent[j] < n) child[childstart[parent[j]] + rem[parent[j]]++] = j;
    for (int32_t u = 0; u < n; ++u) {
      const int32_t s = childstart[u], c = childstart[u + 1] - s;
      if (c < 2) continue;
      for (int32_t i = 0; i < c; ++i) memb[i] = cc[child[s + i]];
      sort_i32(sys, c, memb, child + s, 0, n, sortstack);
    }

    // Chains: a node takes its heaviest remaining child while that child's
    // count is (nearly) one more than the chain's; chains of 4 or more
    // columns become supernodes.
    int32_t ns = 0, nr = 0, nmemb = 0;
    int64_t total = 0;
    for (int32_t r = 0; r < n; ++r) {
      if (parent[r] != n) continue;
      int32_t size = 0, sp = 0;
      stack[sp++] = r;
      while (sp > 0) {
        const int32_t u = stack[--sp];
        int32_t len = 0;
        chain[len++] = u;
        // The counts leave out the diagonal, so a child with the same structure as its parent has
        // exactly one entry more.
        int64_t expected = int64_t{cc[u]} + 1;
        for (int32_t tnode = u; rem[tnode] > 0;) {
          const int32_t c = child[childstart[tnode] + rem[tnode] - 1];
          // With expected 18 a child of count 16 is accepted (144 >= 144) and one of 15 is not. An
          // accepted shorter column is stored with padding, and expected grows by one per step
          // regardless of the child's own count.
          if (!(cc[c] == expected || 9 * int64_t{cc[c]} >= 8 * expected)) break;
          --rem[tnode];
          chain[len++] = c;
          ++expected;
          tnode = c;
        }
        // Children not taken into the chain start chains of their own. Since the lists ascend,
        // rem[m] - 1 is the heaviest child left.
        for (int32_t i = 0; i < len; ++i) {
          const int32_t m = chain[i];
          while (rem[m] > 0) stack[sp++] = child[childstart[m] + --rem[m]];
        }
        size += len;
        if (len < 4) {
          // A short chain is broken up: every node becomes a supernode of width 1 and its own top.
          for (int32_t i = 0; i < len; ++i) {
            supof[chain[i]] = ns;
            suptop[ns] = chain[i];
            supwid[ns] = 1;
            memstart[ns] = nmemb;
            memb[nmemb++] = chain[i];
            ++ns;
          }
        } else {
          suptop[ns] = u;
          supwid[ns] = len;
          memstart[ns] = nmemb;
          for (int32_t i = 0; i < len; ++i) {
            supof[chain[i]] = ns;
            memb[nmemb++] = chain[i];
          }
          ++ns;
        }
      }
      roots[nr] = r;
      treesize[nr] = size;
      ++nr;
      total += size;
    }
    sysenv_assert(sys, kSrc, __LINE__, total == n && nmemb == n);
    sort_i32(sys, nr, treesize, roots, 0, n, sortstack);

    // Entries of each supernode's columns of L.
    for (int32_t s = 0; s < ns; ++s) {
      const int64_t w = supwid[s];
      // Column lengths fall by one across the supernode. With top count 10 and width 4 this is 14
      // * 4 - 6 = 50, that is 14 + 13 + 12 + 11.
      supwork[s] = (cc[suptop[s]] + w) * w - w * (w - 1) / 2;
    }

    // Leaves, largest tree first, heaviest subtree first.
    int32_t *leaf = chain;
    int32_t nleaf = 0;
    for (int32_t i = nr - 1; i >= 0; --i) {
      int32_t sp = 0;
      stack[sp++] = roots[i];
      while (sp > 0) {
        const int32_t u = stack[--sp];
        if (childstart[u + 1] == childstart[u])
          leaf[nleaf++] = u;
        else
          for (int32_t q = childstart[u]; q < childstart[u + 1]; ++q) stack[sp++] = child[q];
      }
    }

    // Tasks: climbing from the leaves, a supernode starts a task at a root or
    // when its work (with the work of the supernodes merged into it) reaches
    // 10000; otherwise its work goes to its parent's supernode.
    int32_t *finished = rem;
    for (int32_t j = 0; j < n; ++j) finished[j] = 0;
    int32_t *taskroot = stack;
    int32_t nt = 0;
    // The leaf list is read backwards, so the smallest trees get the lowest task numbers.
    for (int32_t i = nleaf - 1; i >= 0; --i) {
      int32_t x = leaf[i];
      for (;;) {
        const int32_t s = supof[x];
        // The decision falls at the top node, when everything below has been visited and supwork
        // is complete. Children of work 6000 and 5000 each stay below the limit and raise a parent
        // of 3000 to 14000, which then starts a task.
        if (suptop[s] == x) {
          if (parent[x] == n || supwork[s] >= 10000)
            taskroot[nt++] = x;
          else
            supwork[supof[parent[x]]] += supwork[s];
        }
        if (parent[x] == n) break;
        const int32_t p = parent[x];
        // Only the last child to arrive carries the climb on, so a node is visited once, after all
        // its children. Tasks are therefore numbered before the tasks above them.
        if (++finished[p] < childstart[p + 1] - childstart[p]) break;
        x = p;
      }
    }

    int32_t *taskof = rem;
    // The value n means not yet in a task. It is the same storage as the finished counts, which
    // are no longer needed.
    for (int32_t j = 0; j < n; ++j) taskof[j] = n;
    for (int32_t g = 0; g < nt; ++g) taskparent[g] = nt;
    int32_t np = 0, npos = 0;
    taskpanel[0] = 0;
    int32_t *nodes = chain;
    int32_t *dstack = roots;
    int32_t *dpos = treesize;
    for (int32_t g = 0; g < nt; ++g) {
      const int32_t root = taskroot[g];
      int32_t nl = 0, sp = 0;
      nodes[nl++] = root;
      dstack[sp] = root;
      dpos[sp] = childstart[root + 1];
      ++sp;
      while (sp > 0) {
        const int32_t u = dstack[sp - 1];
        if (dpos[sp - 1] == childstart[u]) {
          --sp;
          continue;
        }
        const int32_t c = child[--dpos[sp - 1]];
        // A child without a task joins this one. A child that has one is the root of a lower task,
        // finished in an earlier round, so the walk stops there and only links that task to g.
        if (taskof[c] == n) {
          nodes[nl++] = c;
          dstack[sp] = c;
          dpos[sp] = childstart[c + 1];
          ++sp;
        } else {
          const int32_t h = taskof[c];
          if (taskparent[h] != nt && taskparent[h] != g)
            sysenv_fatal(sys, kSrc, __LINE__, "j: %d c: %d apt_parent[%d]: %d apt_idx: %d n: %d",
                         u, c, h, taskparent[h], g, n);
          taskparent[h] = g;
        }
      }
      // The list has each node ahead of its descendants, so reading it backwards numbers
      // descendants first. A supernode is emitted whole when its top comes up, and none is split
      // between tasks because task roots are tops.
      for (int32_t i = nl - 1; i >= 0; --i) {
        const int32_t u = nodes[i];
        const int32_t s = supof[u];
        if (suptop[s] != u) continue;
        for (int64_t q = memstart[s]; q < memstart[s] + supwid[s]; ++q) {
          taskof[memb[q]] = g;
          newperm[npos++] = perm[memb[q]];
        }
        const int32_t first = np;
        int32_t left = supwid[s];
        // Every column is stored with the padded structure of the supernode: its own columns plus
        // the rows below the top.
        int32_t d = cc[u] + left;
        while (left > 0) {
          // Width 7 with maxwidth 4 gives pieces 4, 2 and 1; for a top count of 10 their rows are
          // 17, 13 and 11, and toend is 3, 2, 1.
          int32_t piece = left < 3 ? left : left & ~1;
          piece = std::min(piece, maxwidth);
          width[np] = piece;
          rows[np] = d;
          d -= piece;
          left -= piece;
          ++np;
        }
        for (int32_t k = first; k < np; ++k) toend[k] = np - k;
      }
      taskpanel[g + 1] = np;
    }
    sysenv_assert(sys, kSrc, __LINE__, npos == n && np <= n && nt <= np && taskpanel[nt] == np);
    // The new order is built from perm itself, so it had to be collected separately and is copied
    // only now.
    std::memcpy(perm, newperm, sizeof(int32_t) * static_cast<size_t>(n));
    *npanels = np;
    *ntask = nt;
    spchol_timerstop(obj, 2, SPCHOL_T_PANELSETUP, &t);
  }

  // Keys order the columns inside every supernode.
  if (keys) {
    int32_t *key = W;
    int32_t *sortstack = W + n64;
    int32_t pos = 0;
    // toend of a supernode's first panel is its panel count, so k steps from supernode to
    // supernode. Reordering inside one is allowed because its columns share one dense, padded
    // structure; widths and rows stay valid. keys is indexed by original column.
    for (int32_t k = 0; k < *npanels; k += toend[k]) {
      int32_t len = 0;
      for (int32_t q = k; q < k + toend[k]; ++q) len += width[q];
      for (int32_t i = 0; i < len; ++i) key[i] = keys[perm[pos + i]];
      sort_i32(sys, len, key, perm + pos, 0, n, sortstack);
      pos += len;
    }
  }
  spchol_timerstop(obj, 1, SPCHOL_T_ANALYZE, &tall);
  return 0;
}
