#include "order/minlocf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bufenv.h"
#include "cpub/intmath.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "misc/dupsub.h"
#include "misc/pqueue.h"
#include "order/symord.h"

static const char *const kSrc = "src/order/minlocf";

#define MINLOCF_ASSERT(sys, cond)                         \
  do {                                                    \
    if (!(cond)) sysenv_assert((sys), kSrc, __LINE__, 0); \
  } while (0)

namespace {

// Node states of the quotient graph.
enum : int32_t { kDead = 0, kVariable = 1, kElement = 2, kWaiting = 4 };

// The arrays of one ordering run, all carved from the caller's work area.
struct Run {
  symord *sg;
  sysenv *sys;
  int32_t n;
  bool priority;  // the class-constrained variant
  int32_t *w;       // further nodes merged into each supervariable
  int32_t *chain;   // next member of the supervariable, n at the end
  int32_t *status;  // kDead, kVariable, kElement or kWaiting
  int32_t *mark;    // 1: dead or in the set being collected
  int32_t *rep;     // priority: element that absorbed a node, n for none
  int32_t *dpos;    // duplicate search: positions (n, zero between uses)
  int32_t *dhead;   // duplicate search: bucket heads (n, zero between uses)
  int32_t *reach;   // reach set of the pivot
  int32_t *link;    // class chains of the duplicate search
  int32_t *cand;    // candidates of the duplicate search
  int32_t *touched; // elements touched by the current pivot
  int32_t *ecount;  // per element: weight met in the reach set, then its ndiff
  int32_t *vcount;  // per variable: weight of its variable entries
  pqueue q;
  int32_t pos;
  int32_t *perm;
  int64_t *nnzcount;
  workcount *flops;
};

inline int32_t *listof(const symord *sg, int32_t v) { return sg->adj + sg->ifir[v]; }

// Places the supervariable of head h at the next positions of perm; member j
// (0 for the head) counts d - j entries below the diagonal.
void emit(int32_t n, int64_t *nnzcount, workcount *flops, const int32_t *chain, int32_t h,
          int32_t d, int32_t *pos, int32_t *perm) {
  int32_t j = 0;
  for (int32_t u = h; u != n; u = chain[u], ++j) {
    perm[(*pos)++] = u;
    const int64_t dj = static_cast<int64_t>(d) - j;
    if (nnzcount) *nnzcount += dj;
    if (flops) workcount_addu64(flops, static_cast<uint64_t>(dj) * static_cast<uint64_t>(dj + 1));
  }
}

// u's supervariable is merged into h's, right after h.
void merge(Run &r, int32_t h, int32_t u) {
  r.status[u] = kDead;
  r.mark[u] = 1;
  r.w[h] += r.w[u] + 1;
  int32_t t = u;
  while (r.chain[t] != r.n) t = r.chain[t];
  r.chain[t] = r.chain[h];
  r.chain[h] = u;
}

// Every member of e's supervariable points at the element p that took it in.
void setrep(Run &r, int32_t e, int32_t p) {
  if (!r.priority) return;
  for (int32_t u = e; u != r.n; u = r.chain[u]) r.rep[u] = p;
}

// Local-fill score from the approximate external degree y and the weight c of
// the other members of the largest element around the variable. A value below
// zero under the root (stale element sizes) scores 0.
int32_t fillscore(int64_t y, int64_t c) {
  const double a = static_cast<double>((y - 1) * y - (c - 1) * c);
  if (!(a > 0)) return 0;
  return static_cast<int32_t>(std::floor(std::sqrt(a)));
}

// Moves v's list to a fresh region of k slots at the end of the store,
// compacting the whole store first when the reserved part is used up.
void grow(Run &r, int32_t v, int32_t k) {
  symord *sg = r.sg;
  sysenv *sys = r.sys;
  const int32_t n = r.n;
  if (sg->isze[v] >= k) return;
  if (sg->ffree + k > sg->nnz) {
    if (sg->frow < 0 || sg->frow > n) sysenv_fatal(sys, kSrc, __LINE__, "sg->frow");
    int64_t q = 0;
    int32_t last = n;
    for (int32_t u = sg->frow; u != n;) {
      const int32_t nx = sg->next[u];
      if (r.status[u] == kDead) {
        u = nx;
        continue;
      }
      if (sg->ifir[u] < q) sysenv_fatal(sys, kSrc, __LINE__, "ifir error");
      const int32_t *src = listof(sg, u);
      int32_t *dst = sg->adj + q;
      int32_t kept = 0;
      if (r.status[u] == kElement) {
        for (int32_t t = 0; t < sg->iuse[u]; ++t)
          if (r.status[src[t]] != kDead) dst[kept++] = src[t];
      } else {
        int32_t ne = 0;
        for (int32_t t = 0; t < sg->nelem[u]; ++t)
          if (r.status[src[t]] == kElement) dst[ne++] = src[t];
        kept = ne;
        for (int32_t t = sg->nelem[u]; t < sg->iuse[u]; ++t)
          if (r.status[u] == kWaiting || r.status[src[t]] != kDead) dst[kept++] = src[t];
        sg->nelem[u] = ne;
      }
      sg->iuse[u] = kept;
      if (r.status[u] != kWaiting) sg->isze[u] = kept;
      sg->ifir[u] = q;
      q += sg->isze[u];
      sg->prev[u] = last;
      if (last == n)
        sg->frow = u;
      else
        sg->next[last] = u;
      last = u;
      u = nx;
    }
    if (last == n) sg->frow = n;
    else sg->next[last] = n;
    sg->tail = last;
    sg->ffree = q;
  }
  if (sg->ffree + k > sg->capacity)
    sysenv_fatal(sys, kSrc, __LINE__, "Out of list space. demand: %ld capacity: %ld",
                 static_cast<long>(sg->ffree + k), static_cast<long>(sg->capacity));
  // Unlink v from the storage order, handing its slots to its predecessor.
  const int32_t pv = sg->prev[v], nv = sg->next[v];
  if (pv != n) {
    sg->isze[pv] += sg->isze[v];
    sg->next[pv] = nv;
  } else {
    sg->frow = nv;
  }
  if (nv != n) sg->prev[nv] = pv;
  else sg->tail = pv;
  if (sg->iuse[v] > 0)
    std::memmove(sg->adj + sg->ffree, listof(sg, v), static_cast<size_t>(sg->iuse[v]) * sizeof(int32_t));
  sg->ifir[v] = sg->ffree;
  sg->isze[v] = k;
  sg->ffree += k;
  sg->prev[v] = sg->tail;
  sg->next[v] = n;
  if (sg->tail != n) sg->next[sg->tail] = v;
  else sg->frow = v;
  sg->tail = v;
}

// Initial score of variable v; its variable part loses v itself and the nodes
// already reached through its elements. *degree: weighted size of the reach
// set plus w[v].
int32_t score(Run &r, int32_t v, int32_t *degree) {
  symord *sg = r.sg;
  int32_t *list = listof(sg, v);
  int32_t *reach = r.reach;
  int32_t nr = 0;
  int64_t d = 0;
  int64_t big = r.w[v] + 1;
  if (sg->iuse[v] > 0) {
    r.mark[v] = 1;
    const int32_t ne = sg->nelem[v];
    for (int32_t t = 0; t < ne; ++t) {
      const int32_t e = list[t];
      if (r.status[e] == kDead) continue;
      const int32_t *el = listof(sg, e);
      int64_t se = 0;
      for (int32_t s = 0; s < sg->iuse[e]; ++s) {
        const int32_t x = el[s];
        if (r.status[x] == kDead) continue;
        se += r.w[x] + 1;
        if (!r.mark[x]) {
          r.mark[x] = 1;
          reach[nr++] = x;
          d += r.w[x] + 1;
        }
      }
      if (se > big) big = se;
    }
    int32_t kept = ne;
    for (int32_t t = ne; t < sg->iuse[v]; ++t) {
      const int32_t x = list[t];
      if (r.mark[x]) continue;
      r.mark[x] = 1;
      reach[nr++] = x;
      d += r.w[x] + 1;
      list[kept++] = x;
    }
    sg->iuse[v] = kept;
    for (int32_t t = 0; t < nr; ++t) r.mark[reach[t]] = 0;
    r.mark[v] = 0;
  }
  *degree = static_cast<int32_t>(d + r.w[v]);
  if (sg->otype == 1) return static_cast<int32_t>(d);
  if (sg->otype != 0) sysenv_fatal(r.sys, kSrc, __LINE__, "Invalid ordering type: %d", sg->otype);
  return fillscore(d, big - (r.w[v] + 1));
}

// Groups the k candidates cand[0 .. k-1] by identical lists (dead entries
// skipped); on return cand[0 .. result-1] are the group heads, link the chains.
int32_t findgroups(Run &r, int32_t k) {
  dupsub_find(r.sys, r.n, r.n, r.sg->ifir, r.sg->iuse, r.sg->adj, r.status, &k, r.cand, r.link,
              r.n, r.dpos, r.n, r.dhead);
  return k;
}

// Eliminates pivot p: its supervariable goes to perm, its reach set becomes a
// new element (or is placed at once when only p joined it), elements inside it
// are absorbed, and the scores of its members are updated.
void eliminate(Run &r, int32_t p) {
  symord *sg = r.sg;
  sysenv *sys = r.sys;
  const int32_t n = r.n;
  double t0 = 0;
  if (sg->timing) sysenv_gettime(sys, &t0);
  const int32_t pos0 = r.pos;
  int64_t deg = r.w[p];
  r.mark[p] = 1;

  // Reach set: members of p's elements, then p's own variables.
  int32_t nr = 0;
  {
    const int32_t *list = listof(sg, p);
    const int32_t ne = sg->nelem[p];
    for (int32_t t = 0; t < ne; ++t) {
      const int32_t e = list[t];
      if (r.priority ? r.status[e] != kElement : r.status[e] == kDead) continue;
      r.status[e] = kDead;
      r.mark[e] = 1;
      setrep(r, e, p);
      const int32_t *el = listof(sg, e);
      for (int32_t s = 0; s < sg->iuse[e]; ++s) {
        const int32_t x = el[s];
        if (r.mark[x]) continue;
        r.mark[x] = 1;
        r.reach[nr++] = x;
        deg += r.w[x] + 1;
      }
    }
    for (int32_t t = ne; t < sg->iuse[p]; ++t) {
      const int32_t x = list[t];
      if (r.mark[x]) continue;
      r.mark[x] = 1;
      r.reach[nr++] = x;
      deg += r.w[x] + 1;
    }
  }
  pqueue_remove(&r.q, p);
  emit(n, r.nnzcount, r.flops, r.chain, p, static_cast<int32_t>(deg), &r.pos, r.perm);

  // New lists of the reach set: surviving elements, p, variables outside it.
  sg->nelem[p] = 0;
  int32_t nt = 0;
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t v = r.reach[k];
    if (r.status[v] != kVariable) continue;
    int32_t *list = listof(sg, v);
    const int32_t wv = r.w[v] + 1;
    int32_t ke = 0;
    for (int32_t t = 0; t < sg->nelem[v]; ++t) {
      const int32_t e = list[t];
      if (r.mark[e]) {
        MINLOCF_ASSERT(sys, r.status[e] == kDead);
        continue;
      }
      if (r.ecount[e] == 0) r.touched[nt++] = e;
      r.ecount[e] += wv;
      list[ke++] = e;
    }
    int32_t kv = ke;
    int64_t vc = 0;
    for (int32_t t = sg->nelem[v]; t < sg->iuse[v]; ++t) {
      const int32_t x = list[t];
      if (r.mark[x]) continue;
      list[kv++] = x;
      vc += r.w[x] + 1;
    }
    // Room for p: the entry v was reached through is gone from the list.
    std::memmove(list + ke + 1, list + ke, static_cast<size_t>(kv - ke) * sizeof(int32_t));
    list[ke] = p;
    MINLOCF_ASSERT(sys, kv + 1 <= sg->isze[v]);
    sg->nelem[v] = ke + 1;
    sg->iuse[v] = kv + 1;
    r.vcount[v] = static_cast<int32_t>(vc);
  }

  // Mass elimination of the variables adjacent to p only.
  int32_t nk = 0;
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t v = r.reach[k];
    r.mark[v] = 0;
    if (r.status[v] == kVariable && sg->iuse[v] == 1) {
      emit(n, r.nnzcount, r.flops, r.chain, v, static_cast<int32_t>(deg + pos0 - r.pos), &r.pos,
           r.perm);
      r.status[v] = kDead;
      r.mark[v] = 1;
      setrep(r, v, p);
    } else {
      r.reach[nk++] = v;
      sg->nelem[p] += r.w[v] + 1;
    }
  }

  // Aggressive absorption of elements inside the new one; ecount becomes ndiff.
  for (int32_t k = 0; k < nt;) {
    const int32_t e = r.touched[k];
    r.ecount[e] = sg->nelem[e] - r.ecount[e];
    if (r.ecount[e] == 0) {
      r.status[e] = kDead;
      r.mark[e] = 1;
      setrep(r, e, p);
      r.touched[k] = r.touched[--nt];
    } else {
      ++k;
    }
  }

  sg->iuse[p] = 0;
  const int64_t g = deg + pos0 - r.pos + 1;
  if (nk == 0) {
    r.status[p] = kDead;
    r.mark[p] = 1;
  } else {
    r.status[p] = kElement;
    r.mark[p] = 0;
    r.ecount[p] = 0;
    grow(r, p, nk);
    std::memcpy(listof(sg, p), r.reach, static_cast<size_t>(nk) * sizeof(int32_t));
    sg->iuse[p] = nk;
  }

  // Priority variant: members of p's class with identical lists are merged.
  if (r.priority && nk >= 2) {
    int32_t nc = 0;
    const int32_t *plist = listof(sg, p);
    for (int32_t k = 0; k < nk; ++k)
      if (r.status[plist[k]] == kVariable) r.cand[nc++] = plist[k];
    if (nc >= 2) {
      nc = findgroups(r, nc);
      for (int32_t c = 0; c < nc; ++c) {
        const int32_t h = r.cand[c];
        for (int32_t u = r.link[h]; u != n;) {
          const int32_t nx = r.link[u];
          merge(r, h, u);
          u = nx;
        }
      }
    }
  }

  // Degree and score updates of the element's members.
  if (nk > 0) {
    int32_t *plist = listof(sg, p);
    int32_t kept = 0;
    const int64_t left = n - r.pos;
    for (int32_t k = 0; k < sg->iuse[p]; ++k) {
      const int32_t v = plist[k];
      if (r.mark[v]) continue;
      plist[kept++] = v;
      if (r.status[v] != kVariable) continue;
      const int32_t *list = listof(sg, v);
      int64_t y = r.vcount[v] + g;
      int64_t big = 0;
      for (int32_t t = 0; t < sg->nelem[v]; ++t) {
        const int32_t e = list[t];
        if (r.mark[e]) continue;
        const int32_t nd = r.ecount[e];
        if (nd < 0 && !r.priority) sysenv_fatal(sys, kSrc, __LINE__, "ndiff[%d]: %d\n", e, nd);
        y += nd;
        if (sg->nelem[e] > big) big = sg->nelem[e];
      }
      const int64_t wv = r.w[v] + 1;
      y = (y < left ? y : left) - wv;
      if (y < 0 && !r.priority)
        sysenv_fatal(sys, kSrc, __LINE__, "ydeg: %d n-e: %d isize: %d", static_cast<int32_t>(y),
                     static_cast<int32_t>(left), sg->iuse[v]);
      int32_t s;
      const int64_t c = big - wv;
      if (sg->otype == 1)
        s = static_cast<int32_t>(y);
      else if (sg->otype == 0)
        s = fillscore(y, c);
      else
        sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
      if (s < 0)
        sysenv_fatal(sys, kSrc, __LINE__, "Negative score: %d ydeg: %d itemp: %d otype:%d \n", s,
                     static_cast<int32_t>(y), static_cast<int32_t>(c), sg->otype);
      pqueue_put(&r.q, v, s);
    }
    sg->iuse[p] = kept;
    sg->isze[p] = kept;
    if (kept == 1 && !r.priority) {
      r.status[p] = kDead;
      r.mark[p] = 1;
    }
  }
  for (int32_t k = 0; k < nt; ++k) r.ecount[r.touched[k]] = 0;

  if (sg->timing) {
    sysenv_addelapsed(sys, &sg->stats.timers[SYMORD_PH_PIVOT], nullptr, &t0);
    ++sg->stats.counters[SYMORD_PH_PIVOT];
  }
}

// Carves the shared arrays; returns the first entry after them.
// The diagonal: every list holds its own node.
void insertdiag(symord *sg) {
  sysenv *sys = sg->sys;
  const int32_t lvl = sg->printlevel;
  sysenv_printbegin(sys, "Insert diagonal", 1, lvl);
  for (int32_t i = 0; i < sg->numnodes; ++i) {
    MINLOCF_ASSERT(sys, sg->nelem[i] == 0);
    const int32_t *list = listof(sg, i);
    bool found = false;
    for (int32_t t = 0; t < sg->iuse[i] && !found; ++t) found = list[t] == i;
    // Room is needed only for a node not yet in its own list (a second
    // pass, after the dense deferral inserted the diagonal, finds them all).
    if (found) continue;
    MINLOCF_ASSERT(sys, sg->iuse[i] < sg->isze[i]);
    sg->adj[sg->ifir[i] + sg->iuse[i]++] = i;
  }
  sysenv_printend(sys, "Insert diagonal", 1, lvl, nullptr);
}

// Dense-node detection: a node is dense when its degree, as the dense nodes
// found before it leave it, is at least the average degree plus
// 40 ceil(log2 m) over the m nodes left. Nodes are taken by decreasing
// bucket of degree; ondense(k) is called for each dense node in detection
// order. head: n + 1 entries, next and c: n each. Returns their number.
template <typename F>
int32_t finddense(const symord *sg, int32_t *head, int32_t *nextb, int32_t *c, F ondense) {
  const int32_t n = sg->numnodes;
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += sg->iuse[i];
  for (int32_t b = 0; b <= n; ++b) head[b] = n;
  for (int32_t k = 0; k < n; ++k) {
    c[k] = sg->iuse[k];
    nextb[k] = head[c[k]];
    head[c[k]] = k;
  }
  int32_t nd = 0;
  if (sg->options.nodensedetect) return 0;
  for (int32_t b = n; b >= 1; --b) {
    int32_t k = head[b];
    head[b] = n;
    while (k != n) {
      const int32_t nx = nextb[k];
      const int64_t m = n - nd;
      const int64_t t = total + 40 * m * intmath_ceillog2_i64(m);
      if (static_cast<int64_t>(c[k]) * m >= t) {
        ondense(k);
        ++nd;
        total -= 2 * static_cast<int64_t>(c[k]);
        const int32_t *list = listof(sg, k);
        for (int32_t s = 0; s < sg->iuse[k]; ++s) --c[list[s]];
      } else {
        nextb[k] = head[c[k]];
        head[c[k]] = k;
      }
      k = nx;
    }
  }
  return nd;
}

// The smallest and largest list length and the number of dense nodes.
void printdegrees(const symord *sg, int32_t nd) {
  int32_t lo = 0, hi = 0;
  for (int32_t i = 0; i < sg->numnodes; ++i) {
    lo = i == 0 ? sg->iuse[i] : std::min(lo, sg->iuse[i]);
    hi = std::max(hi, sg->iuse[i]);
  }
  sysenv_printlevel(sg->sys, 1, sg->printlevel, "%-12s: %-10d\n", "Min deg.", lo);
  sysenv_printlevel(sg->sys, 1, sg->printlevel, "%-12s: %-10d\n", "Max deg.", hi);
  sysenv_printlevel(sg->sys, 1, sg->printlevel, "%-12s: %-10d\n", "Preordered", nd);
}

// Drops the dense nodes' lists and the dense entries of the others' lists.
void dropdense(symord *sg, const int32_t *isdense) {
  for (int32_t i = 0; i < sg->numnodes; ++i) {
    if (isdense[i]) {
      sg->iuse[i] = 0;
      continue;
    }
    int32_t *list = listof(sg, i);
    int32_t kept = 0;
    for (int32_t s = 0; s < sg->iuse[i]; ++s)
      if (!isdense[list[s]]) list[kept++] = list[s];
    sg->iuse[i] = kept;
  }
}

// Moves the dense nodes of perm to its end, in detection order.
void densetoend(sysenv *sys, int32_t n, int32_t nd, const int32_t *dense, int32_t *flag,
                int32_t *perm) {
  std::memset(flag, 0, static_cast<size_t>(n) * sizeof(int32_t));
  for (int32_t t = 0; t < nd; ++t) flag[dense[t]] = 1;
  int32_t k = 0;
  for (int32_t t = 0; t < n; ++t)
    if (!flag[perm[t]]) perm[k++] = perm[t];
  sysenv_assert(sys, kSrc, __LINE__, k + nd == n);
  std::memcpy(perm + k, dense, static_cast<size_t>(nd) * sizeof(int32_t));
}

int32_t *carve(Run &r, int32_t *work) {
  const int32_t n = r.n;
  int32_t *p = work;
  auto take = [&](int32_t **a, int32_t len) {
    *a = p;
    p += len;
  };
  take(&r.w, n);
  take(&r.chain, n);
  if (r.priority) take(&r.rep, n);
  take(&r.status, n);
  take(&r.mark, n);
  int32_t *qh, *qi, *qp, *qv, *qn;
  take(&qh, n);
  take(&qi, n);
  take(&qp, n);
  take(&qv, n);
  take(&qn, n);
  std::memset(qi, 0, 4 * static_cast<size_t>(n) * sizeof(int32_t));
  pqueue_init(r.sys, n, n, qh, qi, qp, qv, qn, &r.q);
  take(&r.dpos, n);
  take(&r.dhead, n);
  std::memset(r.dpos, 0, 2 * static_cast<size_t>(n) * sizeof(int32_t));
  take(&r.reach, n);
  take(&r.link, n);
  take(&r.cand, n);
  take(&r.touched, n);
  take(&r.ecount, n);
  take(&r.vcount, n);
  std::memset(r.ecount, 0, static_cast<size_t>(n) * sizeof(int32_t));
  std::memset(r.mark, 0, static_cast<size_t>(n) * sizeof(int32_t));
  for (int32_t i = 0; i < n; ++i) {
    r.w[i] = 0;
    r.chain[i] = n;
  }
  return p;
}

}  // namespace

int64_t minlocf_worksize(const symord *sg) { return 22 * static_cast<int64_t>(sg->numnodes); }

void minlocf_order(symord *sg, const int32_t *pre, int32_t *perm, int64_t *nnzcount,
                   workcount *flops, int64_t supply, int32_t *work) {
  sysenv *sys = sg->sys;
  double start;
  sysenv_gettime(sys, &start);
  const int32_t n = sg->numnodes;
  if (n == 0) return;
  sysenv_checkspace(sys, kSrc, __LINE__, 17 * static_cast<uint64_t>(n),
                    static_cast<uint64_t>(supply > 0 ? supply : 0));
  Run r{};
  r.sg = sg;
  r.sys = sys;
  r.n = n;
  r.perm = perm;
  r.nnzcount = nnzcount;
  r.flops = flops;
  carve(r, work);
  const int32_t lvl = sg->printlevel;

  sysenv_printbegin(sys, "Setup", 1, lvl);
  int64_t edges = 0;
  for (int32_t i = 0; i < n; ++i) {
    r.status[i] = kVariable;
    edges += sg->iuse[i];
  }
  sysenv_printlevel(sys, 1, lvl, "%-12s: %-10d\n", "Order type", sg->otype);
  sysenv_printlevel(sys, 1, lvl, "%-12s: %-10d  %-12s: %-10d\n", "n", n, "num(edges)/2",
                    static_cast<int32_t>(edges / 2));
  sysenv_printend(sys, "Setup", 1, lvl, nullptr);

  insertdiag(sg);

  // Indistinguishable nodes (identical closed neighbourhoods) form supervariables.
  if (pre) {
    for (int32_t i = 0; i < n; ++i)
      if (pre[i] != i) merge(r, pre[i], i);
  } else {
    for (int32_t i = 0; i < n; ++i) r.cand[i] = i;
    const int32_t k = findgroups(r, n);
    for (int32_t c = 0; c < k; ++c) {
      const int32_t h = r.cand[c];
      for (int32_t u = r.link[h]; u != n;) {
        const int32_t nx = r.link[u];
        merge(r, h, u);
        u = nx;
      }
    }
  }

  for (int32_t i = 0; i < n; ++i) {
    if (r.status[i] != kVariable) continue;
    int32_t degree;
    const int32_t s = score(r, i, &degree);
    MINLOCF_ASSERT(sys, s >= 0);
    pqueue_put(&r.q, i, s);
  }

  int32_t best = 0;
  while (r.pos < n) {
    int32_t p, s;
    if (!pqueue_getmin(&r.q, &p, &s)) sysenv_fatal(sys, kSrc, __LINE__, "No nodes available");
    if (r.status[p] != kVariable) {
      pqueue_remove(&r.q, p);
      continue;
    }
    if (s <= best) {
      eliminate(r, p);
      continue;
    }
    // A new highest score: first place the twins of that score (variables next
    // to no element whose open neighbourhoods are identical).
    const int64_t m = n - r.pos;
    if (s < (m - 1) * m && s < n) {
      int32_t nc = 0;
      int32_t v;
      for (int32_t ok = pqueue_firstat(&r.q, s, &v); ok; ok = pqueue_next(&r.q, v, &v)) {
        if (r.status[v] != kVariable || sg->nelem[v] != 0 || r.mark[v]) continue;
        int32_t *list = listof(sg, v);
        int32_t kept = 0;
        for (int32_t t = 0; t < sg->iuse[v]; ++t)
          if (r.status[list[t]] != kDead) list[kept++] = list[t];
        sg->iuse[v] = kept;
        r.mark[v] = 1;
        r.cand[nc++] = v;
      }
      for (int32_t t = 0; t < nc; ++t) r.mark[r.cand[t]] = 0;
      if (nc >= 2) {
        const int32_t k = findgroups(r, nc);
        // The groups are kept apart from the elimination's own arrays.
        int32_t ng = 0;
        for (int32_t c = 0; c < k; ++c)
          if (r.link[r.cand[c]] != n) r.cand[ng++] = r.cand[c];
        for (int32_t c = 0; c < ng; ++c) {
          const int32_t h = r.cand[c];
          // An earlier group's pivot may have reached this one: then it waits.
          bool intact = true;
          for (int32_t u = h; u != n && intact; u = r.link[u])
            intact = r.status[u] == kVariable && sg->nelem[u] == 0;
          if (!intact) continue;
          int64_t dsum = 0;
          const int32_t *hl = listof(sg, h);
          for (int32_t t = 0; t < sg->iuse[h]; ++t)
            if (r.status[hl[t]] != kDead) dsum += r.w[hl[t]] + 1;
          int32_t u = h;
          while (r.link[u] != n) {
            const int32_t nx = r.link[u];
            pqueue_remove(&r.q, u);
            emit(n, nnzcount, flops, r.chain, u, static_cast<int32_t>(r.w[u] + dsum), &r.pos, perm);
            r.status[u] = kDead;
            r.mark[u] = 1;
            u = nx;
          }
          eliminate(r, u);
        }
      }
    }
    best = s;
  }

  for (int32_t k = 0; k < n; ++k)
    if (perm[k] < 0 || perm[k] >= n) sysenv_fatal(sys, kSrc, __LINE__, "p");
  int32_t *seen = r.reach;
  for (int32_t k = 0; k < n; ++k) seen[k] = 0;
  for (int32_t k = 0; k < n; ++k) seen[perm[k]] = 1;
  for (int32_t k = 0; k < n; ++k)
    if (!seen[k]) sysenv_fatal(sys, kSrc, __LINE__, "p error");

  double elapsed;
  sysenv_elapsed(sys, &elapsed, nullptr, &start);
  sysenv_copytime(sys, &sg->stats.timers[SYMORD_PH_TOTAL], &elapsed);
  sysenv_printend(sys, "Approximate min. local fill", 1, lvl, &elapsed);
}

void minlocf_dense(symord *sg, int32_t *perm, int64_t offset, int64_t supply, int32_t *work) {
  sysenv *sys = sg->sys;
  const int32_t n = sg->numnodes;
  sysenv_assert(sys, kSrc, __LINE__, offset + 4 * static_cast<int64_t>(n) < supply);
  int32_t *dense = work + offset;
  int32_t *head = dense + n, *nextb = head + n + 1, *c = nextb + n;
  int32_t nd = 0;
  finddense(sg, head, nextb, c, [&](int32_t k) { dense[nd++] = k; });
  if (nd > 0) {
    // head becomes the flag of dense nodes.
    std::memset(head, 0, static_cast<size_t>(n) * sizeof(int32_t));
    for (int32_t t = 0; t < nd; ++t) head[dense[t]] = 1;
    dropdense(sg, head);
  }
  minlocf_order(sg, nullptr, perm, nullptr, nullptr, supply - offset - n, dense + n);
  // dense + n is free again: the flags are rebuilt there.
  if (nd > 0) densetoend(sys, n, nd, dense, dense + n, perm);
  sg->stats.words[SYMORD_STAT_DENSEWEIGHT] = nd;
}

int64_t minlocf_maxworksize(const symord *sg) {
  const int64_t n = sg->numnodes;
  return std::max({18 * n + 1, 22 * n, 23 * n});
}

int32_t minlocf_densealloc(symord *sg, const int32_t *pre, int32_t *perm, int64_t offset,
                           int64_t supply, int32_t *work) {
  sysenv *sys = sg->sys;
  const int32_t n = sg->numnodes;
  insertdiag(sg);
  // The four node-sized arrays come from the owner's buffer pool (or the
  // system's heap without an owner).
  bufenv *pool = static_cast<bufenv *>(sg->owner);
  const size_t count = 4 * static_cast<size_t>(n) + 1;
  auto *dense = pool ? static_cast<int32_t *>(
                           bufenv_getbuf(kSrc, __LINE__, pool, count * sizeof(int32_t)))
                     : sysenv_allocn<int32_t>(sys, kSrc, __LINE__, count);
  if (!dense) {
    sysenv_printf(sys, "%s(%d): Out of space\n", kSrc, __LINE__);
    return 1;
  }
  int32_t *head = dense + n, *nextb = head + n + 1, *c = nextb + n;
  int32_t nd = 0;
  finddense(sg, head, nextb, c, [&](int32_t k) { dense[nd++] = k; });
  printdegrees(sg, nd);
  if (nd > 0) {
    std::memset(head, 0, static_cast<size_t>(n) * sizeof(int32_t));
    for (int32_t t = 0; t < nd; ++t) head[dense[t]] = 1;
    dropdense(sg, head);
  }
  minlocf_order(sg, pre, perm, nullptr, nullptr, supply - offset, work + offset);
  if (nd > 0) densetoend(sys, n, nd, dense, head, perm);
  sg->stats.words[SYMORD_STAT_DENSEWEIGHT] = nd;
  void *block = dense;
  if (pool)
    bufenv_releasebuf(kSrc, __LINE__, pool, &block);
  else
    sysenv_free(sys, kSrc, __LINE__, block);
  return 0;
}

void minlocf_deferdense(symord *sg, int32_t *perm, int64_t *nnzcount, workcount *flops,
                        int64_t supply, int32_t *work) {
  sysenv *sys = sg->sys;
  const int32_t n = sg->numnodes;
  *nnzcount = 0;
  workcount_init(flops);
  sysenv_checkspace(sys, kSrc, __LINE__, 4 * static_cast<uint64_t>(n) + 1,
                    static_cast<uint64_t>(supply > 0 ? supply : 0));
  // Classes in the first n entries: 1 for dense nodes, 0 for the others.
  int32_t *cls = work, *head = work + n, *nextb = head + n + 1, *c = nextb + n;
  for (int32_t i = 0; i < n; ++i) cls[i] = 0;
  const int32_t nd = finddense(sg, head, nextb, c, [&](int32_t k) { cls[k] = 1; });
  printdegrees(sg, nd);
  if (nd > 0)
    minlocf_priority(sg, cls, perm, nnzcount, flops, n, supply, work);
  else
    minlocf_order(sg, nullptr, perm, nnzcount, flops, supply - n, work + n);
}

namespace {

// Root of an eliminated node along the representative links, the path pointed
// at it.
int32_t findroot(Run &r, int32_t x) {
  int32_t root = x;
  while (r.rep[root] != r.n) root = r.rep[root];
  while (r.rep[x] != r.n && r.rep[x] != root) {
    const int32_t nx = r.rep[x];
    r.rep[x] = root;
    x = nx;
  }
  return root;
}

// Every list sorted with its own node in its place (lists are free of self
// entries and repeats on entry). cursor: n entries of scratch.
void sortlists(Run &r, int32_t *small, int32_t *cursor) {
  symord *sg = r.sg;
  const int32_t n = r.n;
  for (int32_t i = 0; i < n; ++i) {
    MINLOCF_ASSERT(r.sys, sg->iuse[i] < sg->isze[i]);
    int32_t *list = listof(sg, i);
    int32_t k = 0;
    for (int32_t t = 0; t < sg->iuse[i]; ++t)
      if (list[t] < i) list[k++] = list[t];
    small[i] = k;
    sg->iuse[i] = k;
  }
  // Larger parts: node i appended to the lists of its smaller neighbours, in
  // increasing i, so they come out sorted.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t *list = listof(sg, i);
    for (int32_t t = 0; t < small[i]; ++t) {
      const int32_t j = list[t];
      sg->adj[sg->ifir[j] + sg->iuse[j]++] = i;
    }
  }
  // Smaller parts rewritten from the larger parts in increasing node order.
  for (int32_t i = 0; i < n; ++i) cursor[i] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t *list = listof(sg, i);
    for (int32_t t = small[i]; t < sg->iuse[i]; ++t) {
      const int32_t j = list[t];
      sg->adj[sg->ifir[j] + cursor[j]++] = i;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t *list = listof(sg, i);
    for (int32_t t = sg->iuse[i]; t > small[i]; --t) list[t] = list[t - 1];
    list[small[i]] = i;
    ++sg->iuse[i];
  }
}

// The list of a node whose class is reached: eliminated entries become the
// elements they belong to (each once), then the variables. stamp: n entries
// holding n, or u for roots already taken into u's list.
void rebuild(Run &r, int32_t u, int32_t *tmp, int32_t *stamp) {
  symord *sg = r.sg;
  int32_t *list = listof(sg, u);
  const int32_t len = sg->iuse[u];
  int32_t ne = 0, nv = 0;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t x = list[t];
    const int32_t s = r.status[x];
    if (s == kVariable || s == kWaiting) {
      tmp[nv++] = x;
      continue;
    }
    const int32_t root = findroot(r, x);
    if (r.status[root] != kElement || stamp[root] == u) continue;
    stamp[root] = u;
    list[ne++] = root;
  }
  MINLOCF_ASSERT(r.sys, ne + nv <= sg->isze[u]);
  std::memcpy(list + ne, tmp, static_cast<size_t>(nv) * sizeof(int32_t));
  sg->nelem[u] = ne;
  sg->iuse[u] = ne + nv;
}

}  // namespace

void minlocf_priority(symord *sg, const int32_t *prio, int32_t *perm, int64_t *nnzcount,
                      workcount *flops, int64_t offset, int64_t supply, int32_t *work) {
  sysenv *sys = sg->sys;
  const int32_t lvl = sg->printlevel;
  double start;
  sysenv_gettime(sys, &start);
  sysenv_printbegin(sys, "Priority based ordering", 1, lvl);
  *nnzcount = 0;
  workcount_init(flops);
  const int32_t n = sg->numnodes;
  if (n >= 1) {
    sysenv_assert(sys, kSrc, __LINE__, offset >= 0 && offset + 22 * static_cast<int64_t>(n) <= supply);
    int32_t *base = work + offset;
    int32_t *chead = base, *cnext = base + n;
    Run r{};
    r.sg = sg;
    r.sys = sys;
    r.n = n;
    r.priority = true;
    r.perm = perm;
    r.nnzcount = nnzcount;
    r.flops = flops;
    int32_t *rest = carve(r, base + 2 * n);
    int32_t *stamp = rest, *tmp = rest + n;
    for (int32_t i = 0; i < n; ++i) {
      r.rep[i] = n;
      chead[i] = n;
      stamp[i] = n;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t c = prio[i];
      sysenv_assert(sys, kSrc, __LINE__, c >= 0 && c < n);
      r.status[i] = kWaiting;
      cnext[i] = chead[c];
      chead[c] = i;
    }

    // Sorted closed neighbourhoods; identical ones of one class are merged.
    sortlists(r, r.reach, tmp);
    for (int32_t i = 0; i < n; ++i) r.cand[i] = i;
    const int32_t k = findgroups(r, n);
    for (int32_t c = 0; c < k; ++c) {
      const int32_t h = r.cand[c];
      for (int32_t u = r.link[h]; u != n;) {
        const int32_t nx = r.link[u];
        if (prio[u] == prio[h]) merge(r, h, u);
        u = nx;
      }
    }
    sysenv_printend(sys, "Preprocess", 1, lvl, nullptr);

    for (int32_t c = 0; c < n && r.pos < n; ++c) {
      if (chead[c] == n) continue;
      int32_t nact = 0;
      for (int32_t u = chead[c]; u != n; u = cnext[u])
        if (r.status[u] == kWaiting) {
          r.status[u] = kVariable;
          ++nact;
        }
      for (int32_t u = chead[c]; u != n; u = cnext[u])
        if (r.status[u] == kVariable) rebuild(r, u, tmp, stamp);
      for (int32_t u = chead[c]; u != n; u = cnext[u]) {
        if (r.status[u] != kVariable) continue;
        int32_t degree;
        pqueue_put(&r.q, u, score(r, u, &degree));
      }
      for (int32_t round = 0; round < nact; ++round) {
        int32_t p, s;
        if (!pqueue_getmin(&r.q, &p, &s)) break;
        if (r.status[p] == kDead)
          pqueue_remove(&r.q, p);
        else
          eliminate(r, p);
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, r.pos == n);
  }
  double elapsed;
  sysenv_elapsed(sys, &elapsed, nullptr, &start);
  sysenv_printend(sys, "Priority based ordering", 1, lvl, &elapsed);
}
