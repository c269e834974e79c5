/*
 * Turns the sorted row structure of the supernodes into a flat run of integer words per target
 * panel, so that the numeric step need not search the structure again. One pass collects the
 * source supernodes of each panel, the next finds which supernodes end in the same rows, and the
 * last walks the targets upward and uses both to choose between stacked, single and single-column
 * items. The passes share one scratch block and must run in this order. On success the two result
 * arrays go to the symbolic object.
 */
#include "math/spcholprog.h"

#include <algorithm>

#include "cpub/sysenv.h"
#include "math/spchol.h"
#include "misc/sort.h"

static const char *const kSrc = "src/math/spcholprog";

namespace {

// Scratch of the program builder, one block.
struct spcholprog_scratch {
  // Supernode entries are indexed by first panel. cur[s] is the position of the first row of s at
  // or past the target's columns, and glist holds the sources of a representative in a slice
  // starting at gbeg.
  int32_t *X, *A, *B, *C, *cur, *next, *mem, *stack, *gbeg, *gfill, *reps, *grp, *key, *done;
  int32_t *glist, *touched, *sortstack, *bhead;
};

}  // namespace

int32_t spcholprog_build(spchol *obj, spchol_symbolic *sym, const int32_t *supwidth) {
  sysenv *sys = obj->sys;
  const int32_t n = obj->n;
  const int32_t np = obj->npanels;
  const int32_t *width = obj->width;
  const int32_t *rows = obj->rows;
  const int32_t *colpanel = obj->colpanel;
  const int32_t *subs = obj->subs;
  const int64_t *substart = obj->substart;
  const int32_t *groupsize = sym->groupsize;
  const int32_t *gpos = sym->groupsizelast;
  // gpos counts from 1 inside a supernode, so panel 7 with gpos 3 belongs to the supernode that
  // starts at panel 5.
  auto first = [&](int32_t k) { return k - (gpos[k] - 1); };
  double t = 0, tpull = 0, tstep = 0;

  // Update lists: for every panel the earlier supernodes with a row in its
  // columns, in increasing order.
  spchol_timerstart(obj, 2, &t);
  const size_t unp = static_cast<size_t>(std::max(np, 1));
  int32_t *ucnt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, unp);
  int64_t *ustart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, unp + 1);
  const int64_t nscr = 17 * int64_t{np} + n + 1;
  int32_t *block = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nscr));
  int32_t *ulist = nullptr;
  int64_t *pullstart = nullptr;
  int32_t *pull = nullptr;
  auto cleanup = [&](int32_t result) {
    sysenv_free(sys, kSrc, __LINE__, ucnt);
    sysenv_free(sys, kSrc, __LINE__, ustart);
    sysenv_free(sys, kSrc, __LINE__, block);
    sysenv_free(sys, kSrc, __LINE__, ulist);
    if (result != 0) {
      sysenv_free(sys, kSrc, __LINE__, pullstart);
      sysenv_free(sys, kSrc, __LINE__, pull);
    }
    return result;
  };
  if (!ucnt || !ustart || !block) return cleanup(1);
  for (int32_t s = 0; s < np; s += groupsize[s]) {
    const int32_t *R = subs + substart[s];
    int32_t prev = -1;
    // Starting below the supernode's own columns keeps it out of its own lists. Rows are sorted,
    // so those of one panel are adjacent and comparing with prev counts it once.
    for (int32_t i = supwidth[s]; i < rows[s]; ++i) {
      const int32_t tp = colpanel[R[i]];
      if (tp != prev) ++ucnt[tp];
      prev = tp;
    }
  }
  ustart[0] = 0;
  for (int32_t k = 0; k < np; ++k) ustart[k + 1] = ustart[k] + ucnt[k];
  const int64_t utotal = ustart[np];
  ulist = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(utotal, 1)));
  // The worst case is five words per source, for a single item, plus one count word per panel. A
  // stack of g sources takes at most 2 + 3g words, which stays within 5g.
  const int64_t capacity = 5 * utotal + np;
  pullstart = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, unp);
  pull = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(capacity, 1)));
  if (!ulist || !pullstart || !pull) return cleanup(1);
  spcholprog_scratch w;
  {
    int32_t *q = block;
    for (int32_t **a : {&w.X, &w.A, &w.B, &w.C, &w.cur, &w.next, &w.mem, &w.stack, &w.gbeg,
                        &w.gfill, &w.reps, &w.grp, &w.key, &w.done, &w.glist, &w.touched,
                        &w.sortstack}) {
      *a = q;
      q += np;
    }
    w.bhead = q;
  }
  // The counts become fill positions and end at their former values, so ucnt serves as the list
  // length below.
  for (int32_t k = 0; k < np; ++k) ucnt[k] = 0;
  for (int32_t s = 0; s < np; s += groupsize[s]) {
    const int32_t *R = subs + substart[s];
    int32_t prev = -1;
    for (int32_t i = supwidth[s]; i < rows[s]; ++i) {
      const int32_t tp = colpanel[R[i]];
      if (tp != prev) {
        sysenv_assert(sys, kSrc, __LINE__, s < tp);
        ulist[ustart[tp] + ucnt[tp]++] = s;
      }
      prev = tp;
    }
  }
  spchol_timerstop(obj, 2, SPCHOL_T_INIT, &t);

  // Merge data: buckets of supernodes by their current last row, split from
  // the bottom up. A[u], B[u]: u's rows from position A[u] on are the last
  // rows of B[u] (A[u] = d_u when u shares no final rows).
  spchol_timerstart(obj, 2, &tpull);
  spchol_timerstart(obj, 2, &tstep);
  for (int32_t r = 0; r <= n; ++r) w.bhead[r] = -1;
  for (int32_t u = 0; u < np; u += groupsize[u]) {
    w.X[u] = w.A[u] = rows[u];
    w.B[u] = u;
    if (rows[u] > 0) {
      const int32_t r = subs[substart[u] + rows[u] - 1];
      w.next[u] = w.bhead[r];
      w.bhead[r] = u;
    }
  }
  {
    int32_t nh = 0;
    int32_t *heads = w.touched;
    for (int32_t r = 0; r < n; ++r)
      if (w.bhead[r] >= 0) {
        heads[nh++] = w.bhead[r];
        w.bhead[r] = -1;
      }
    // The stack holds at most one head per live bucket, and a bucket's members
    // are all supernodes: the heads of the top level first, in their own area.
    int32_t *top = w.reps;
    for (int32_t i = 0; i < nh; ++i) top[i] = heads[i];
    for (int32_t h = nh - 1; h >= 0; --h) {
      int32_t sp = 0;
      w.stack[sp++] = top[h];
      while (sp > 0) {
        const int32_t v = w.stack[--sp];
        int32_t nm = 0;
        for (int32_t u = v; u >= 0; u = w.next[u]) w.mem[nm++] = u;
        for (int32_t i = 0; i < nm; ++i) {
          const int32_t u = w.mem[i];
          // The whole bucket agrees on this row, so it joins the shared tail. With supernode 0 on
          // rows 0, 5, 7 and supernode 1 on rows 1, 5, 7, row 7 gives A[0] = 2, row 5 gives A[0] =
          // 1, and the split on rows 0 and 1 leaves it there with B[0] = 1.
          --w.X[u];
          if (u != v) {
            w.A[u] = w.X[u];
            w.B[u] = v;
          }
        }
        int32_t nt = 0;
        // Buckets start with their highest supernode at the head. Walking backwards while
        // inserting at the head keeps that order, so a supernode that has become a head stays one
        // and its A and B are final.
        for (int32_t i = nm - 1; i >= 0; --i) {
          const int32_t u = w.mem[i];
          if (w.X[u] <= 0) continue;
          const int32_t r = subs[substart[u] + w.X[u] - 1];
          if (w.bhead[r] < 0) w.touched[nt++] = r;
          w.next[u] = w.bhead[r];
          w.bhead[r] = u;
        }
        for (int32_t i = 0; i < nt; ++i) {
          w.stack[sp++] = w.bhead[w.touched[i]];
          w.bhead[w.touched[i]] = -1;
        }
      }
    }
  }
  spchol_timerstop(obj, 2, SPCHOL_T_MERGELEVEL, &tstep);

  // Pull programs, targets in increasing order; cursors only move forward.
  spchol_timerstart(obj, 2, &tstep);
  for (int32_t s = 0; s < np; ++s) {
    w.cur[s] = 0;
    w.done[s] = 0;
  }
  int64_t wp = 0;
  for (int32_t tp = 0; tp < np; ++tp) {
    pullstart[tp] = wp;
    const int64_t countpos = wp++;
    int32_t items = 0;
    const int32_t ct = subs[substart[tp]];
    const int32_t cend = ct + width[tp];
    const int32_t own = first(tp);
    const int32_t *src = ulist + ustart[tp];
    const int32_t nsrc = ucnt[tp];
    for (int32_t i = 0; i < nsrc; ++i) w.C[src[i]] = 0;
    for (int32_t i = 0; i < nsrc; ++i) {
      const int32_t s = src[i];
      if (s >= tp) sysenv_fatal(sys, kSrc, __LINE__, "j: %d panel: %d", s, tp);
      // Every source has a row in the target's columns, so the cursor stops inside its rows, and
      // ct grows with tp, so it need not go back.
      const int32_t *R = subs + substart[s];
      while (R[w.cur[s]] < ct) ++w.cur[s];
      if (w.A[s] <= w.cur[s]) {
        sysenv_assert(sys, kSrc, __LINE__, w.B[s] <= tp && w.B[s] != s);
        w.C[w.B[s]] = 0;
      }
    }
    int32_t nreps = 0;
    for (int32_t i = 0; i < nsrc; ++i) {
      const int32_t s = src[i];
      if (w.A[s] > w.cur[s]) continue;
      const int32_t v = w.B[s];
      if (w.C[v] == 0) w.reps[nreps++] = v;
      ++w.C[v];
    }
    int32_t gp = 0;
    for (int32_t i = 0; i < nreps; ++i) {
      const int32_t v = w.reps[i];
      w.gbeg[v] = w.gfill[v] = gp;
      gp += w.C[v];
    }
    for (int32_t i = 0; i < nsrc; ++i) {
      const int32_t s = src[i];
      if (w.A[s] <= w.cur[s]) w.glist[w.gfill[w.B[s]]++] = s;
    }
    // Stacked block updates of supernodes that share their final rows.
    for (int32_t i = 0; i < nreps; ++i) {
      const int32_t v = w.reps[i];
      int32_t gsz = 0;
      // own is the target's own supernode. It can be a representative but is no source, so its
      // cursor is not current and it must stay out of the group.
      if (v != own) {
        if (w.A[v] <= w.cur[v]) continue;  // v itself is in its representative's group
        w.grp[gsz++] = v;
      }
      for (int32_t q = w.gbeg[v]; q < w.gbeg[v] + w.C[v]; ++q) w.grp[gsz++] = w.glist[q];
      // gsz grows inside the loop, so sources that hang from other sources are reached too: if 2
      // ends like 4 and 4 like 6, the group of 6 takes in both.
      for (int32_t q = 0; q < gsz; ++q) {
        const int32_t e = w.grp[q];
        if (e != v && w.C[e] > 0)
          for (int32_t z = w.gbeg[e]; z < w.gbeg[e] + w.C[e]; ++z) w.grp[gsz++] = w.glist[z];
      }
      if (gsz < 2) continue;
      for (int32_t q = 0; q < gsz; ++q) {
        const int32_t e = w.grp[q];
        w.key[q] = subs[substart[e] + w.cur[e]];
      }
      // Tails in a group are nested, so the smallest first row marks the longest tail and equal
      // first rows mean equal tails. The runs below, and the reader's use of the first run as
      // reference, rely on this order.
      sort_i32(sys, gsz, w.key, w.grp, 0, np, w.sortstack);
      int64_t wsum = 0;
      for (int32_t q = 0; q < gsz; ++q) wsum += supwidth[w.grp[q]];
      const int32_t f = w.grp[0];
      const int32_t rf = rows[f] - w.cur[f];
      int32_t kf = 0;
      for (const int32_t *R = subs + substart[f] + w.cur[f]; kf < rf && R[kf] < cend;) ++kf;
      // Small stacks are left to the single items. kf cannot exceed the target's width, so panels
      // narrower than 4 get no stacks.
      if (wsum < 4 || rf < 4 || kf < 4) continue;
      // Supernodes 3 and 5 with 6 remaining rows, then 7 with 4, are written as 2, 2, 2, 6, 3, 5,
      // 1, 4, 7: kind, number of runs, then length, rows and members of each run.
      pull[wp++] = 2;
      const int64_t nrunpos = wp++;
      int32_t nruns = 0;
      for (int32_t a = 0; a < gsz;) {
        int32_t b = a;
        while (b < gsz && w.key[b] == w.key[a]) ++b;
        pull[wp++] = b - a;
        pull[wp++] = rows[w.grp[a]] - w.cur[w.grp[a]];
        for (int32_t q = a; q < b; ++q) {
          pull[wp++] = w.grp[q];
          w.done[w.grp[q]] = 1;
        }
        ++nruns;
        a = b;
      }
      pull[nrunpos] = nruns;
      ++items;
    }
    // Single supernodes, then one list of the single columns.
    int32_t ncol = 0;
    for (int32_t i = 0; i < nsrc; ++i) {
      const int32_t s = src[i];
      if (w.done[s]) continue;
      if (groupsize[s] == 1 && width[s] == 1) {
        ++ncol;
        continue;
      }
      // Written as a stack of one run with one member, so the reader needs no further kind.
      pull[wp++] = 2;
      pull[wp++] = 1;
      pull[wp++] = 1;
      pull[wp++] = rows[s] - w.cur[s];
      pull[wp++] = s;
      ++items;
    }
    if (ncol > 0) {
      pull[wp++] = 0;
      pull[wp++] = ncol;
      int32_t listed = 0;
      for (int32_t i = 0; i < nsrc; ++i) {
        const int32_t s = src[i];
        if (w.done[s] || groupsize[s] != 1 || width[s] != 1) continue;
        pull[wp++] = s;
        pull[wp++] = w.cur[s];
        ++listed;
      }
      sysenv_assert(sys, kSrc, __LINE__, listed == ncol);
      ++items;
    }
    pull[countpos] = items;
    // The marks must be clear before the next target, which may have the same sources.
    for (int32_t i = 0; i < nsrc; ++i) w.done[src[i]] = 0;
  }
  sysenv_assert(sys, kSrc, __LINE__, wp <= capacity);
  spchol_timerstop(obj, 2, SPCHOL_T_PULLLIST, &tstep);
  spchol_timerstop(obj, 2, SPCHOL_T_PULL, &tpull);
  sym->pullstart = pullstart;
  sym->pull = pull;
  return cleanup(0);
}
