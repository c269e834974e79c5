#include "order/graphpar.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/randomgen.h"
#include "misc/sort.h"
#include "order/graph.h"
#include "order/minlocf.h"
#include "order/symord.h"

static const char *const kSrc = "src/order/graphpar";

namespace {

template <typename T>
T *zalloc(sysenv *sys, int64_t n) {
  return sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(n > 0 ? n : 1));
}
template <typename T>
void release(sysenv *sys, T *&p) {
  sysenv_free(sys, kSrc, __LINE__, p);
  p = nullptr;
}

inline int64_t iabs(int64_t x) { return x < 0 ? -x : x; }

// Draw reduced to 0 .. m-1 (m > 0); draws are never negative.
inline int32_t drawmod(randomgen *rng, int32_t m) { return randomgen_next(rng) % m; }

int64_t totalweight(const graph *g) {
  int64_t w = 0;
  for (int32_t v = 0; v < g->numnodes; ++v) w += g->nodewgt[v];
  return w;
}

int32_t tolerance(const int32_t *pw, const graphpar_param *param) {
  const double total = static_cast<double>(pw[0]) + pw[1] + pw[2];
  return static_cast<int32_t>(std::ceil(total * param->kl_max_imbalance));
}

void partweights(const graph *g, const int32_t *labels, int32_t *pw) {
  pw[0] = pw[1] = pw[2] = 0;
  for (int32_t v = 0; v < g->numnodes; ++v) pw[labels[v]] += g->nodewgt[v];
}

inline bool emptypart(const int32_t *w) { return w[0] == 0 || w[1] == 0; }

// A candidate split against a kept one.
bool better(const int32_t *nw, const int32_t *ow, int32_t tol) {
  if (nw[0] == 0 || nw[1] == 0 || nw[2] == 0) return false;
  const int64_t nimb = iabs(static_cast<int64_t>(nw[0]) - nw[1]);
  const int64_t oimb = iabs(static_cast<int64_t>(ow[0]) - ow[1]);
  const bool oldbad = emptypart(ow) || oimb > tol;
  if (nimb > tol) return emptypart(ow) || (oimb > tol && oimb > nimb);
  return nw[2] < ow[2] || oldbad;
}

double density(const graph *g) {
  const double n = g->numnodes;
  return n > 1 ? static_cast<double>(g->adjsize) / ((n - 1) * n) : 0.0;
}

// Timer helpers: clock started at construction, added on stop.
struct Clock {
  double t0;
  Clock() { sysenv_gettime(nullptr, &t0); }
  void addto(double *acc) const { sysenv_addelapsed(nullptr, acc, nullptr, &t0); }
};

// ---------------------------------------------------------------- gain buckets

enum { kBuckets = 128 };

// Separator nodes bucketed per side by a logarithmic map of their gains:
// entry 2v+s is v on side s. Lists are doubly linked through int32 arrays;
// insertion at the head.
struct Buckets {
  int32_t n;
  int32_t *gain;  // gain[2v+s]: node weight gained by moving v into part s
  int32_t *bucket;  // bucket of entry, -1 when not queued
  int32_t *nxt, *prv;
  int32_t head[2 * kBuckets];
  int32_t best[2];
  graphpar_stats *stats;
  bool timed;  // per-call timers of gain updates and moves (two clock reads each)
};

inline int32_t bucketof(int32_t g) {
  const int64_t s = static_cast<int64_t>(g) * (g < 0 ? -g : g);
  const uint64_t a = static_cast<uint64_t>(s < 0 ? -s : s);
  int32_t k = a <= 1 ? 0 : 63 - __builtin_clzll(a);
  if (k > 63) k = 63;
  return s >= 0 ? 63 - k : 64 + k;
}

bool bucketscreate(sysenv *sys, int32_t n, graphpar_stats *stats, const graphpar_param *param,
                   Buckets *b) {
  Clock c;
  b->n = n;
  b->stats = stats;
  b->timed = param->debuglevel != 0;
  b->gain = zalloc<int32_t>(sys, 2 * static_cast<int64_t>(n));
  b->bucket = zalloc<int32_t>(sys, 2 * static_cast<int64_t>(n));
  b->nxt = zalloc<int32_t>(sys, 2 * static_cast<int64_t>(n));
  b->prv = zalloc<int32_t>(sys, 2 * static_cast<int64_t>(n));
  const bool ok = b->gain && b->bucket && b->nxt && b->prv;
  c.addto(&stats->t_klreset);
  return ok;
}

void bucketsfree(sysenv *sys, Buckets *b) {
  release(sys, b->gain);
  release(sys, b->bucket);
  release(sys, b->nxt);
  release(sys, b->prv);
}

void bucketsreset(Buckets *b) {
  Clock c;
  for (int32_t k = 0; k < 2 * kBuckets; ++k) b->head[k] = -1;
  b->best[0] = b->best[1] = INT_MAX;
  for (int64_t e = 0; e < 2 * static_cast<int64_t>(b->n); ++e) b->bucket[e] = -1;
  c.addto(&b->stats->t_klreset);
}

inline void bucketsremove(Buckets *b, int32_t v, int32_t s) {
  const int32_t e = 2 * v + s;
  const int32_t k = b->bucket[e];
  if (k < 0) return;
  const int32_t p = b->prv[e], x = b->nxt[e];
  if (p >= 0)
    b->nxt[p] = x;
  else
    b->head[2 * k + s] = x;
  if (x >= 0) b->prv[x] = p;
  b->bucket[e] = -1;
}

inline void bucketsinsert(Buckets *b, int32_t v, int32_t s) {
  const int32_t e = 2 * v + s;
  bucketsremove(b, v, s);
  const int32_t k = bucketof(b->gain[e]);
  int32_t &h = b->head[2 * k + s];
  b->prv[e] = -1;
  b->nxt[e] = h;
  if (h >= 0) b->prv[h] = e;
  h = e;
  b->bucket[e] = k;
  if (k < b->best[s]) b->best[s] = k;
}

// Gains of separator node v for side s (0, 1, or -1 for both), then requeued.
void bucketsupdate(const graph *g, Buckets *b, const int32_t *labels, int32_t v, int32_t side) {
  double t0 = 0;
  if (b->timed) sysenv_gettime(nullptr, &t0);
  int64_t w0 = 0, w1 = 0;
  const int64_t st = g->adjstart[v], en = st + g->degree[v];
  for (int64_t k = st; k < en; ++k) {
    const int32_t u = g->adj[k];
    if (labels[u] == 0)
      w0 += g->nodewgt[u];
    else if (labels[u] == 1)
      w1 += g->nodewgt[u];
  }
  const int32_t wv = g->nodewgt[v];
  if (side != 1) {
    b->gain[2 * v] = static_cast<int32_t>(wv - w1);
    bucketsinsert(b, v, 0);
  }
  if (side != 0) {
    b->gain[2 * v + 1] = static_cast<int32_t>(wv - w0);
    bucketsinsert(b, v, 1);
  }
  if (b->timed) sysenv_addelapsed(nullptr, &b->stats->t_klgain, nullptr, &t0);
}

// Next non-empty bucket of side s above best[s], or past the end.
void bucketsadvance(Buckets *b, int32_t s) {
  int32_t k = b->best[s] + 1;
  while (k < kBuckets && b->head[2 * k + s] < 0) ++k;
  b->best[s] = k < kBuckets ? k : INT_MAX;
}

inline bool ismoved(const uint64_t *bits, int64_t i) { return (bits[i >> 6] >> (i & 63)) & 1u; }
inline void setmoved(uint64_t *bits, int64_t i) { bits[i >> 6] |= uint64_t{1} << (i & 63); }

// Moves separator node v into part s; its neighbours in the other part join
// the separator.
void movenode(const graph *g, Buckets *b, int32_t *labels, int32_t v, int32_t s, int32_t *pw,
              uint64_t *moved) {
  double t0 = 0;
  if (b->timed) sysenv_gettime(nullptr, &t0);
  graphpar_stats *stats = b->stats;
  const int32_t o = 1 - s;
  ++stats->klmoves;
  bucketsremove(b, v, 0);
  bucketsremove(b, v, 1);
  labels[v] = s;
  setmoved(moved, 2 * static_cast<int64_t>(v));
  setmoved(moved, 2 * static_cast<int64_t>(v) + s);
  pw[2] -= g->nodewgt[v];
  pw[s] += g->nodewgt[v];
  const int64_t st = g->adjstart[v], en = st + g->degree[v];
  for (int64_t k = st; k < en; ++k) {
    const int32_t u = g->adj[k];
    if (labels[u] == o) {
      labels[u] = 2;
      pw[o] -= g->nodewgt[u];
      pw[2] += g->nodewgt[u];
      setmoved(moved, 2 * static_cast<int64_t>(u) + o);
      bucketsupdate(g, b, labels, u, s);
      const int64_t us = g->adjstart[u], ue = us + g->degree[u];
      for (int64_t j = us; j < ue; ++j) {
        const int32_t m = g->adj[j];
        if (m == u || labels[m] != 2 || ismoved(moved, 2 * static_cast<int64_t>(m) + s)) continue;
        bucketsremove(b, m, s);
        b->gain[2 * m + s] += g->nodewgt[u];
        bucketsinsert(b, m, s);
      }
    } else if (labels[u] == 2) {
      setmoved(moved, 2 * static_cast<int64_t>(u) + o);
      bucketsremove(b, u, o);
    }
  }
  if (b->timed) sysenv_addelapsed(nullptr, &stats->t_klmove, nullptr, &t0);
}

void randomperm(randomgen *rng, int32_t n, int32_t *perm) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = drawmod(rng, i + 1);
    perm[i] = perm[r];
    perm[r] = i;
  }
}

// ---------------------------------------------------------------- breadth-first orders

// Breadth-first order from start that goes on from the lowest unreached node
// whenever a component is exhausted, so every node is ordered.
void bfsall(const graph *g, int32_t *order, int32_t start, int32_t *mark) {
  const int32_t n = g->numnodes;
  int32_t total = graph_bfs(g, order, start, mark);
  for (int32_t r = 0; total < n; ++r) {
    if (mark[r]) continue;
    int32_t head = total;
    order[total++] = r;
    mark[r] = 1;
    while (head < total) {
      const int32_t v = order[head++];
      const int64_t st = g->adjstart[v], en = st + g->degree[v];
      for (int64_t k = st; k < en; ++k) {
        const int32_t u = g->adj[k];
        if (!mark[u]) {
          mark[u] = 1;
          order[total++] = u;
        }
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- coarsening

void graphpar_freelevels(graphpar_levels **levels) {
  if (!levels || !*levels) return;
  graphpar_levels *lv = *levels;
  sysenv *sys = lv->graphs[0]->sys;
  for (int32_t k = 0; k < lv->nlevels; ++k) {
    sysenv_free(sys, kSrc, __LINE__, lv->maps[k]);
    graph_free(&lv->graphs[k + 1]);
  }
  sysenv_free(sys, kSrc, __LINE__, lv->maps);
  sysenv_free(sys, kSrc, __LINE__, lv->graphs);
  sysenv_free(sys, kSrc, __LINE__, lv);
  *levels = nullptr;
}

namespace {

struct CoarsenWork {
  int32_t *perm, *order, *cnt, *first, *next, *cap, *slot, *stamp;
  int64_t *key2;
};

// Heavy-edge and twin matching of g into map; returns the coarse node count.
int32_t match(const graph *g, const graphpar_param *param, randomgen *rng, int32_t *map,
              CoarsenWork &cw) {
  const int32_t n = g->numnodes;
  const int64_t wtot = totalweight(g);
  const int64_t maxw = (3 * wtot) / (2 * static_cast<int64_t>(param->coarsen_tgt > 0 ? param->coarsen_tgt : 1));
  int32_t *perm = cw.perm, *order = cw.order, *next = cw.next, *first = cw.first;
  int64_t *key2 = cw.key2;
  for (int32_t v = 0; v < n; ++v) {
    map[v] = -1;
    perm[v] = v;
    key2[v] = 0;
  }
  if (n < 10) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t a = drawmod(rng, n), b = drawmod(rng, n);
      std::swap(perm[a], perm[b]);
    }
  } else {
    for (int32_t i = 0; i < n / 8; ++i) {
      const int32_t a = drawmod(rng, n - 3), b = drawmod(rng, n - 3);
      std::swap(perm[a], perm[b + 2]);
      std::swap(perm[a + 1], perm[b + 3]);
      std::swap(perm[a + 2], perm[b]);
      std::swap(perm[a + 3], perm[b + 1]);
    }
  }
  // Stable counting sort by degree capped at half the average degree.
  const int32_t cap = static_cast<int32_t>(g->adjsize / (2 * static_cast<int64_t>(n)));
  int32_t *cnt = cw.cnt;
  for (int32_t k = 0; k <= cap + 1; ++k) cnt[k] = 0;
  for (int32_t v = 0; v < n; ++v) ++cnt[(g->degree[v] < cap ? g->degree[v] : cap) + 1];
  for (int32_t k = 1; k <= cap + 1; ++k) cnt[k] += cnt[k - 1];
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = perm[i];
    order[cnt[g->degree[v] < cap ? g->degree[v] : cap]++] = v;
  }
  auto sumkey = [&](int32_t v) {
    if (key2[v] == 0) {
      int64_t s = 0;
      const int64_t st = g->adjstart[v], en = st + g->degree[v];
      for (int64_t k = st; k < en; ++k) s += g->adj[k];
      key2[v] = s;
    }
    return key2[v];
  };
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = order[i];
    if (map[v] >= 0) continue;
    map[v] = c;
    first[c] = v;
    next[v] = -1;
    const int32_t wv = g->nodewgt[v];
    const int64_t st = g->adjstart[v], en = st + g->degree[v];
    int32_t mate = -1, heaviest = 0;
    for (int64_t k = st; k < en; ++k) {
      const int32_t u = g->adj[k];
      if (map[u] < 0 && wv + static_cast<int64_t>(g->nodewgt[u]) <= maxw && g->edgewgt[k] > heaviest) {
        heaviest = g->edgewgt[k];
        mate = u;
      }
    }
    if (mate < 0 && wv < maxw && g->degree[v] <= 20) {
      // Twin search: a node with the same degree and neighbour-index sum
      // among the neighbours of v's neighbours.
      const int64_t kv = sumkey(v);
      for (int64_t k = st; k < en && mate < 0; ++k) {
        const int32_t x = g->adj[k];
        const int32_t dx = g->degree[x];
        const int32_t step = dx >= 50 ? drawmod(rng, dx / 10) + 1 : 1;
        const int64_t xs = g->adjstart[x];
        for (int64_t j = xs; j < xs + dx; j += step) {
          const int32_t u = g->adj[j];
          if (u == v || map[u] >= 0 || g->degree[u] != g->degree[v] ||
              wv + static_cast<int64_t>(g->nodewgt[u]) > maxw || sumkey(u) != kv)
            continue;
          mate = u;
          break;
        }
      }
    }
    if (mate >= 0) {
      map[mate] = c;
      next[v] = mate;
      next[mate] = -1;
    }
    ++c;
  }
  return c;
}

// The coarse graph of a matching with nc coarse nodes; NULL when memory is short.
graph *contract(const graph *g, const int32_t *map, int32_t nc, CoarsenWork &cw) {
  int32_t *cap = cw.cap, *first = cw.first, *next = cw.next, *slot = cw.slot, *stamp = cw.stamp;
  for (int32_t c = 0; c < nc; ++c) {
    int64_t s = 0;
    for (int32_t v = first[c]; v >= 0; v = next[v]) s += g->degree[v];
    cap[c] = static_cast<int32_t>(s);
  }
  graph *h = graph_create(g->sys, g->owner, nc, cap);
  if (!h) return nullptr;
  for (int32_t c = 0; c < nc; ++c) stamp[c] = -1;
  for (int32_t c = 0; c < nc; ++c) {
    int64_t w = 0;
    const int64_t base = h->adjstart[c];
    for (int32_t v = first[c]; v >= 0; v = next[v]) {
      w += g->nodewgt[v];
      const int64_t st = g->adjstart[v], en = st + g->degree[v];
      for (int64_t k = st; k < en; ++k) {
        const int32_t cu = map[g->adj[k]];
        if (cu == c) continue;
        if (stamp[cu] != c) {
          stamp[cu] = c;
          slot[cu] = h->degree[c];
          graph_addedge(h, c, cu, g->edgewgt[k]);
        } else {
          h->edgewgt[base + slot[cu]] += g->edgewgt[k];
        }
      }
    }
    h->nodewgt[c] = static_cast<int32_t>(w);
  }
  return h;
}

void levelline(sysenv *sys, int32_t k, const graph *g) {
  sysenv_printf(sys, " %2d: [ %8d  %10d  %1.4f  ]\n", k, g->numnodes, static_cast<int32_t>(g->adjsize),
                density(g));
}

}  // namespace

int32_t graphpar_coarsen(graph *g, graphpar_stats *stats, const graphpar_param *param,
                         randomgen *rng, graphpar_levels **levels, int32_t maxlevels,
                         int32_t target) {
  sysenv *sys = g->sys;
  const int32_t n0 = g->numnodes;
  double ld = std::ceil(std::log(static_cast<double>(target) / n0) / std::log(1.0 - param->min_coarsen));
  int32_t nl = 1;
  if (ld > 1) nl = ld < 1000 ? static_cast<int32_t>(ld) : 1000;
  if (maxlevels != 0 && maxlevels < nl) nl = maxlevels;
  Clock clock;
  const bool talk = param->debuglevel != 0 && (param->debugflag & 2);

  *levels = nullptr;
  int32_t *iw = zalloc<int32_t>(sys, 8 * static_cast<int64_t>(n0) + 2);
  int64_t *key2 = zalloc<int64_t>(sys, n0);
  graphpar_levels *lv = zalloc<graphpar_levels>(sys, 1);
  if (lv) {
    lv->graphs = zalloc<graph *>(sys, nl + 1);
    lv->maps = zalloc<int32_t *>(sys, nl + 1);
  }
  if (!iw || !key2 || !lv || !lv->graphs || !lv->maps) {
    if (lv) {
      sysenv_free(sys, kSrc, __LINE__, lv->graphs);
      sysenv_free(sys, kSrc, __LINE__, lv->maps);
      sysenv_free(sys, kSrc, __LINE__, lv);
    }
    release(sys, iw);
    release(sys, key2);
    return -1;
  }
  lv->graphs[0] = g;
  lv->nlevels = 0;
  CoarsenWork cw;
  cw.perm = iw;
  cw.order = iw + n0;
  cw.first = iw + 2 * static_cast<int64_t>(n0);
  cw.next = iw + 3 * static_cast<int64_t>(n0);
  cw.cap = iw + 4 * static_cast<int64_t>(n0);
  cw.slot = iw + 5 * static_cast<int64_t>(n0);
  cw.stamp = iw + 6 * static_cast<int64_t>(n0);
  cw.cnt = iw + 7 * static_cast<int64_t>(n0);  // n + 2 entries: the capped degree is below n
  cw.key2 = key2;
  if (talk) {
    sysenv_printf(sys, "Coarsening:\n");
    levelline(sys, 0, g);
  }
  int32_t status = 0;
  for (int32_t k = 0; k < nl; ++k) {
    graph *f = lv->graphs[k];
    const int32_t n = f->numnodes;
    if (n <= target) break;
    if (density(f) > 0.2) {
      if (param->debuglevel) sysenv_printf(sys, "Density exceeded threshold, stopping at level %d\n", k);
      break;
    }
    lv->maps[k] = zalloc<int32_t>(sys, n);
    if (!lv->maps[k]) {
      status = -1;
      break;
    }
    Clock ch;
    const int32_t nc = match(f, param, rng, lv->maps[k], cw);
    ch.addto(&stats->t_hem);
    Clock cs;
    graph *h = contract(f, lv->maps[k], nc, cw);
    cs.addto(&stats->t_coarsenstep);
    if (!h) {
      release(sys, lv->maps[k]);
      status = -1;
      break;
    }
    lv->graphs[k + 1] = h;
    lv->nlevels = k + 1;
    if (talk) levelline(sys, k + 1, h);
    if (static_cast<double>(n - nc) / n < param->min_coarsen) {
      if (param->debuglevel) sysenv_printf(sys, "Insufficient coarsing, stopping at level %d\n", k + 1);
      break;
    }
  }
  release(sys, iw);
  release(sys, key2);
  clock.addto(&stats->t_coarsen);
  if (status != 0) {
    graphpar_freelevels(&lv);
    return -1;
  }
  *levels = lv;
  return 0;
}

// ---------------------------------------------------------------- initial split and refinement

int32_t graphpar_ggp(graph *g, graphpar_stats *stats, const graphpar_param *param, randomgen *rng,
                     int32_t *labels, int32_t *partwgt) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  int32_t tw[3] = {0, 0, 0};
  tw[2] = static_cast<int32_t>(totalweight(g));
  const int32_t tol = tolerance(tw, param);
  partwgt[0] = partwgt[1] = partwgt[2] = 0;
  int32_t *ordera = zalloc<int32_t>(sys, n), *orderb = zalloc<int32_t>(sys, n),
          *mark = zalloc<int32_t>(sys, n);
  if (!ordera || !orderb || !mark) {
    release(sys, ordera);
    release(sys, orderb);
    release(sys, mark);
    return -1;
  }
  Clock clock;
  for (int32_t v = 0; v < n; ++v) labels[v] = 0;
  for (int32_t step = 0; step < param->ggp_numsteps; ++step) {
    const int32_t start = drawmod(rng, n);
    bfsall(g, ordera, start, mark);
    bfsall(g, ordera, ordera[n - 1], mark);
    bfsall(g, ordera, ordera[n - 1], mark);
    bfsall(g, orderb, ordera[n - 1], mark);
    int32_t *cand = mark;  // free again after the searches
    for (int32_t v = 0; v < n; ++v) cand[v] = -1;
    for (int32_t i = 0; i < n; ++i) {
      if (cand[ordera[i]] < 0) cand[ordera[i]] = 0;
      if (cand[orderb[i]] < 0) cand[orderb[i]] = 1;
    }
    for (int32_t v = 0; v < n; ++v) {
      if (cand[v] != 0) continue;
      const int64_t st = g->adjstart[v], en = st + g->degree[v];
      for (int64_t k = st; k < en; ++k)
        if (cand[g->adj[k]] == 1) {
          cand[v] = 2;
          break;
        }
    }
    int32_t cw[3];
    partweights(g, cand, cw);
    if (step == 0 || better(cw, partwgt, tol)) {
      std::memcpy(labels, cand, static_cast<size_t>(n) * sizeof(int32_t));
      std::memcpy(partwgt, cw, sizeof cw);
    }
  }
  if (partwgt[2] == 0) {
    for (int32_t v = 0; v < n; ++v) labels[v] = 2;
    partwgt[2] = partwgt[0] + partwgt[1];
    partwgt[0] = partwgt[1] = 0;
  }
  release(sys, ordera);
  release(sys, orderb);
  release(sys, mark);
  clock.addto(&stats->t_ggp);
  return 0;
}

namespace {

struct MoveLog {
  int32_t *e = nullptr;  // triples (node, old label, new label)
  int64_t len = 0, cap = 0;
};

bool logpush(sysenv *sys, MoveLog &log, int32_t v, int32_t from, int32_t to) {
  if (log.len + 3 > log.cap) {
    const int64_t nc = log.cap * 2 > 3 ? log.cap * 2 : 3;
    int32_t *ne = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nc));
    if (!ne) return false;
    if (log.len) std::memcpy(ne, log.e, static_cast<size_t>(log.len) * sizeof(int32_t));
    sysenv_free(sys, kSrc, __LINE__, log.e);
    log.e = ne;
    log.cap = nc;
  }
  log.e[log.len++] = v;
  log.e[log.len++] = from;
  log.e[log.len++] = to;
  return true;
}

void logundo(const graph *g, MoveLog &log, int64_t downto, int32_t *labels, int32_t *pw) {
  while (log.len > downto) {
    log.len -= 3;
    const int32_t v = log.e[log.len], from = log.e[log.len + 1], to = log.e[log.len + 2];
    pw[to] -= g->nodewgt[v];
    pw[from] += g->nodewgt[v];
    labels[v] = from;
  }
}

}  // namespace

int32_t graphpar_klrefine(graph *g, graphpar_stats *stats, const graphpar_param *param,
                          randomgen *rng, int32_t *labels, int32_t *partwgt) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  partweights(g, labels, partwgt);
  int32_t best[3] = {partwgt[0], partwgt[1], partwgt[2]};
  const int32_t tol = tolerance(partwgt, param);
  const int64_t nwords = (2 * static_cast<int64_t>(n) + 63) / 64;
  uint64_t *moved = zalloc<uint64_t>(sys, nwords);
  int32_t *perm = zalloc<int32_t>(sys, n), *saved = zalloc<int32_t>(sys, n);
  MoveLog log;
  log.e = zalloc<int32_t>(sys, 3 * static_cast<int64_t>(n));
  log.cap = 3 * static_cast<int64_t>(n);
  Buckets b{};
  const bool bok = bucketscreate(sys, n, stats, param, &b);
  auto cleanup = [&]() {
    release(sys, moved);
    release(sys, perm);
    release(sys, saved);
    release(sys, log.e);
    bucketsfree(sys, &b);
  };
  if (!moved || !perm || !saved || !log.e || !bok) {
    cleanup();
    return -1;
  }
  Clock clock;
  std::memcpy(saved, labels, static_cast<size_t>(n) * sizeof(int32_t));
  int32_t status = 0;
  for (int32_t pass = 1; pass <= param->kl_numsteps && status == 0; ++pass) {
    int32_t passbest[3] = {partwgt[0], partwgt[1], partwgt[2]};
    ++stats->kliters;
    std::memset(moved, 0, static_cast<size_t>(nwords) * sizeof(uint64_t));
    bucketsreset(&b);
    randomperm(rng, n, perm);
    for (int32_t i = 0; i < n; ++i)
      if (labels[perm[i]] == 2) bucketsupdate(g, &b, labels, perm[i], -1);
    log.len = 0;
    int64_t moves = 0, stall = 0, movesatbest = 0, logatbest = 0;
    for (;;) {
      if (b.best[0] >= kBuckets && b.best[1] >= kBuckets) break;
      if (emptypart(best) || emptypart(partwgt)) stall = 0;
      const int64_t limit = param->kl_stalllim > 10 * movesatbest ? param->kl_stalllim : 10 * movesatbest;
      if (stall > limit) break;
      const int32_t s = b.best[1] < b.best[0] ? 1 : 0, o = 1 - s;
      bool movedone = false;
      for (int32_t e = b.head[2 * b.best[s] + s]; e >= 0;) {
        const int32_t nx = b.nxt[e];
        const int32_t v = e >> 1;
        if (ismoved(moved, e)) {
          bucketsremove(&b, v, s);
          e = nx;
          continue;
        }
        const int32_t wv = g->nodewgt[v];
        const int64_t d = (static_cast<int64_t>(partwgt[s]) + wv) -
                          (static_cast<int64_t>(partwgt[o]) - wv + b.gain[e]);
        const int64_t imb = iabs(static_cast<int64_t>(partwgt[0]) - partwgt[1]);
        if (d < 0 || d <= (imb > tol ? imb : tol)) {
          if (!logpush(sys, log, v, 2, s)) {
            status = -1;
            break;
          }
          const int64_t st = g->adjstart[v], en = st + g->degree[v];
          for (int64_t k = st; k < en && status == 0; ++k)
            if (labels[g->adj[k]] == o && !logpush(sys, log, g->adj[k], o, 2)) status = -1;
          if (status) break;
          const bool bad = b.gain[e] < 0;
          movenode(g, &b, labels, v, s, partwgt, moved);
          if (bad) ++stats->klbadmoves;
          ++moves;
          ++stall;
          if (partwgt[2] < passbest[2]) stall = 0;
          if (better(partwgt, passbest, tol)) {
            std::memcpy(passbest, partwgt, sizeof passbest);
            movesatbest = moves;
            logatbest = log.len;
          }
          movedone = true;
          break;
        }
        bucketsremove(&b, v, s);
        e = nx;
      }
      if (status) break;
      if (!movedone) bucketsadvance(&b, s);
    }
    if (status) break;
    if (!emptypart(passbest) && better(passbest, best, tol)) {
      logundo(g, log, logatbest, labels, partwgt);
      std::memcpy(saved, labels, static_cast<size_t>(n) * sizeof(int32_t));
      std::memcpy(best, partwgt, sizeof best);
    } else {
      logundo(g, log, 0, labels, partwgt);
      break;
    }
  }
  if (status == 0 && !emptypart(best)) {
    const int64_t bimb = iabs(static_cast<int64_t>(best[0]) - best[1]);
    const int64_t cimb = iabs(static_cast<int64_t>(partwgt[0]) - partwgt[1]);
    bool worse;
    if (emptypart(partwgt))
      worse = true;
    else if (bimb > tol)
      worse = cimb > tol && cimb > bimb;
    else
      worse = cimb > tol || partwgt[2] > best[2];
    if (worse) {
      std::memcpy(labels, saved, static_cast<size_t>(n) * sizeof(int32_t));
      std::memcpy(partwgt, best, sizeof best);
    }
  }
  cleanup();
  clock.addto(&stats->t_kl);
  return status;
}

void graphpar_rebalance(graph *g, graphpar_stats *stats, int32_t *labels, int32_t *partwgt,
                        int32_t *work) {
  Clock clock;
  const int32_t n = g->numnodes;
  int32_t *comp = work, *stack = work + n, *cw = work + 2 * static_cast<int64_t>(n),
          *perm = work + 3 * static_cast<int64_t>(n) + 1;
  int32_t sstack[66];
  // The separator (label 2) is left out; with an empty separator the parts'
  // own components are regrouped.
  const int32_t nc = graph_componentsexcl(g, comp, labels, 2, stack);
  if (nc >= 3) {
    for (int32_t c = 0; c <= nc; ++c) cw[c] = 0;
    for (int32_t v = 0; v < n; ++v) cw[comp[v] >= 0 ? comp[v] : nc] += g->nodewgt[v];
    sort_permsplit_i32(static_cast<uint32_t>(nc), cw, perm, sstack);
    int32_t *part = stack;  // part of each component
    int64_t w0 = 0, w1 = 0;
    for (int32_t j = nc - 1; j >= 0; --j) {
      const int32_t c = perm[j];
      const int32_t s = (j == nc - 1) ? 0 : (w1 < w0 ? 1 : 0);
      part[c] = s;
      (s ? w1 : w0) += cw[c];
    }
    partwgt[0] = static_cast<int32_t>(w0);
    partwgt[1] = static_cast<int32_t>(w1);
    for (int32_t v = 0; v < n; ++v)
      if (labels[v] != 2) labels[v] = part[comp[v]];
  }
  clock.addto(&stats->t_rebalance);
}

int32_t graphpar_balancefm(graph *g, graphpar_stats *stats, const graphpar_param *param,
                           randomgen *rng, int32_t *labels, int32_t *partwgt) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  partweights(g, labels, partwgt);
  const int32_t tol = tolerance(partwgt, param);
  if (iabs(static_cast<int64_t>(partwgt[0]) - partwgt[1]) <= tol) return 0;
  Clock clock;
  const int64_t nwords = (2 * static_cast<int64_t>(n) + 63) / 64;
  uint64_t *moved = zalloc<uint64_t>(sys, nwords);
  int32_t *perm = zalloc<int32_t>(sys, n);
  Buckets b{};
  const bool bok = bucketscreate(sys, n, stats, param, &b);
  int32_t status = -1;
  if (moved && perm && bok) {
    status = 0;
    bucketsreset(&b);
    randomperm(rng, n, perm);
    for (int32_t i = 0; i < n; ++i)
      if (labels[perm[i]] == 2) bucketsupdate(g, &b, labels, perm[i], -1);
    while (b.best[0] < kBuckets || b.best[1] < kBuckets) {
      const int32_t s = b.best[1] < b.best[0] ? 1 : 0, o = 1 - s;
      bool movedone = false;
      for (int32_t e = b.head[2 * b.best[s] + s]; e >= 0;) {
        const int32_t nx = b.nxt[e];
        const int32_t v = e >> 1;
        if (ismoved(moved, e)) {
          bucketsremove(&b, v, s);
          e = nx;
          continue;
        }
        const int32_t wv = g->nodewgt[v];
        const int64_t d = (static_cast<int64_t>(partwgt[s]) + wv) -
                          (static_cast<int64_t>(partwgt[o]) - wv + b.gain[e]);
        if (d < 0 || d < iabs(static_cast<int64_t>(partwgt[0]) - partwgt[1])) {
          movenode(g, &b, labels, v, s, partwgt, moved);
          movedone = true;
          break;
        }
        e = nx;
      }
      if (!movedone) bucketsadvance(&b, s);
    }
  }
  release(sys, moved);
  release(sys, perm);
  bucketsfree(sys, &b);
  clock.addto(&stats->t_rebalance);
  return status;
}

int32_t graphpar_uncoarsen(graphpar_levels *levels, graphpar_stats *stats,
                           const graphpar_param *param, randomgen *rng, int32_t *labels,
                           int32_t *partwgt, int32_t *work) {
  const bool talk = param->debuglevel != 0 && (param->debugflag & 2);
  sysenv *sys = levels->graphs[0]->sys;
  if (talk) sysenv_printf(sys, "Uncoarsening:\n");
  int32_t status = 0;
  for (int32_t i = levels->nlevels; i >= 1 && status == 0; --i) {
    graph *g = levels->graphs[i - 1];
    const int32_t n = g->numnodes;
    Clock c;
    const int32_t *map = levels->maps[i - 1];
    for (int32_t v = 0; v < n; ++v) work[v] = labels[map[v]];
    std::memcpy(labels, work, static_cast<size_t>(n) * sizeof(int32_t));
    c.addto(&stats->t_uncoarsen);
    status = graphpar_klrefine(g, stats, param, rng, labels, partwgt);
    if (talk)
      sysenv_printf(sys, " %2d: [ %8d  %10d  %1.4f       (%10d, %10d, %10d) ]\n", i - 1, n,
                    static_cast<int32_t>(g->adjsize), density(g), partwgt[0], partwgt[1],
                    partwgt[2]);
  }
  return status;
}

// ---------------------------------------------------------------- bisection

namespace {

// Statistics of a parallel task start empty (with the parent's component
// count, which the depth-1 bookkeeping reads) and are added in after the join.
void statschild(const graphpar_stats *parent, graphpar_stats *child) {
  std::memset(child, 0, sizeof *child);
  child->numcomp = parent->numcomp;
}

void statsmerge(graphpar_stats *dst, const graphpar_stats *src) {
  dst->t_total += src->t_total;
  dst->t_topsep += src->t_topsep;
  dst->t_mindeg += src->t_mindeg;
  dst->t_cmindeg += src->t_cmindeg;
  dst->t_flops += src->t_flops;
  dst->t_extra += src->t_extra;
  dst->t_coarsen += src->t_coarsen;
  dst->t_coarsenstep += src->t_coarsenstep;
  dst->t_hem += src->t_hem;
  dst->t_uncoarsen += src->t_uncoarsen;
  dst->t_ggp += src->t_ggp;
  dst->t_kl += src->t_kl;
  dst->t_klreset += src->t_klreset;
  dst->t_klgain += src->t_klgain;
  dst->t_klmove += src->t_klmove;
  dst->t_rebalance += src->t_rebalance;
  dst->t_multilevel += src->t_multilevel;
  dst->t_trim += src->t_trim;
  dst->klmoves += src->klmoves;
  dst->klbadmoves += src->klbadmoves;
  dst->kliters += src->kliters;
  if (src->maxcomp > dst->maxcomp) dst->maxcomp = src->maxcomp;
  if (src->maxdepth > dst->maxdepth) dst->maxdepth = src->maxdepth;
}

// The first failure of the parallel tasks of a run; read after the join.
inline void setstatus(std::atomic<int32_t> *word, int32_t value) {
  int32_t expected = 0;
  word->compare_exchange_strong(expected, value, std::memory_order_seq_cst);
}

int32_t dumpgraph(const graphpar_param *param, const graph *g, const char *suffix, int32_t r) {
  char name[GRAPHPAR_DUMPNAME + 32];
  if (r >= 0)
    std::snprintf(name, sizeof name, "%s-%d.gz", param->dumpname, r);
  else
    std::snprintf(name, sizeof name, "%s%s", param->dumpname, suffix);
  sysenv_printf(g->sys, "Dumping graph %s.\n", name);
  return graph_write(name, g, 1);
}

inline bool dumping(const graphpar_param *param) { return param->dumpname[0] != '\0'; }

void initialline(sysenv *sys, const graphpar_param *param, const int32_t *pw) {
  if (param->debuglevel > 9 && (param->debugflag & 8))
    sysenv_printf(sys, "Initial partition:                        (%10d, %10d, %10d)\n", pw[0],
                  pw[1], pw[2]);
}

// Split of the coarsest graph of a hierarchy, carried back to its top.
int32_t splitlevels(graphpar_levels *lv, graphpar_stats *stats, const graphpar_param *param,
                    randomgen *rng, int32_t *labels, int32_t *pw, int32_t *work, int32_t *rwork) {
  graph *gc = lv->graphs[lv->nlevels];
  int32_t st = graphpar_ggp(gc, stats, param, rng, labels, pw);
  if (st == 0) st = graphpar_klrefine(gc, stats, param, rng, labels, pw);
  if (st == 0) {
    graphpar_rebalance(gc, stats, labels, pw, rwork);
    st = graphpar_balancefm(gc, stats, param, rng, labels, pw);
  }
  if (st == 0) {
    initialline(gc->sys, param, pw);
    st = graphpar_uncoarsen(lv, stats, param, rng, labels, pw, work);
  }
  return st;
}

struct SeedRun {
  graph *g;
  const graphpar_param *param;
  int32_t *labels;   // count slots of n
  int32_t *weights;  // count triples
  graphpar_stats *stats;  // one per start
  randomgen **gens;
  std::atomic<int32_t> status;
};

void seedtask(int32_t t, void *user) {
  SeedRun *run = static_cast<SeedRun *>(user);
  graph *g = run->g;
  sysenv *sys = g->sys;
  const graphpar_param *param = run->param;
  graphpar_stats *stats = &run->stats[t];
  randomgen *rng = run->gens[t];
  const int32_t n = g->numnodes;
  int32_t *slot = run->labels + static_cast<int64_t>(t) * n;
  int32_t *kept = run->weights + 3 * static_cast<int64_t>(t);
  int32_t *work = zalloc<int32_t>(sys, n), *trial = zalloc<int32_t>(sys, n);
  int32_t *rwork = zalloc<int32_t>(sys, 6 * static_cast<int64_t>(n) + g->adjsize);
  int32_t st = (work && trial && rwork) ? 0 : -1;
  const int64_t wtot = totalweight(g);
  const int64_t t1 = wtot / 100 > param->coarsen_tgt ? wtot / 100 : param->coarsen_tgt;
  graphpar_levels *outer = nullptr;
  if (st == 0) st = graphpar_coarsen(g, stats, param, rng, &outer, 7, static_cast<int32_t>(t1));
  const int32_t steps = param->ml_randsteps > 1 ? param->ml_randsteps : 1;
  for (int32_t r = 0; r < steps && st == 0; ++r) {
    graph *g1 = outer->graphs[outer->nlevels];
    graphpar_levels *inner = nullptr;
    st = graphpar_coarsen(g1, stats, param, rng, &inner, 0, param->coarsen_tgt);
    if (st != 0) break;
    if (dumping(param)) dumpgraph(param, inner->graphs[inner->nlevels], "", r);
    int32_t pw[3];
    st = splitlevels(inner, stats, param, rng, trial, pw, work, rwork);
    graphpar_freelevels(&inner);
    if (st != 0) break;
    if (r == 0 || (pw[0] && pw[1] && pw[2] && (emptypart(kept) || kept[2] > pw[2]))) {
      std::memcpy(slot, trial, static_cast<size_t>(g1->numnodes) * sizeof(int32_t));
      std::memcpy(kept, pw, sizeof pw);
    }
  }
  if (st == 0) st = graphpar_uncoarsen(outer, stats, param, rng, slot, kept, work);
  graphpar_freelevels(&outer);
  release(sys, work);
  release(sys, trial);
  release(sys, rwork);
  if (st != 0) setstatus(&run->status, st);
}

int32_t multistart(cottont *pool, graph *g, graphpar_stats *stats, const graphpar_param *param,
                   randomgen **rng, int32_t *labels, int32_t *partwgt, int32_t allowparallel) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  const int32_t tasks =
      (allowparallel && param->multithreaded && pool) ? cotton_getnumthreads(pool) : 1;
  const int32_t count =
      param->num_init_seeds < 1 ? tasks : (param->num_init_seeds < tasks ? param->num_init_seeds : tasks);
  SeedRun run;
  run.g = g;
  run.param = param;
  run.labels = zalloc<int32_t>(sys, static_cast<int64_t>(count) * n);
  run.weights = zalloc<int32_t>(sys, 3 * static_cast<int64_t>(count));
  run.stats = zalloc<graphpar_stats>(sys, count);
  run.gens = zalloc<randomgen *>(sys, count);
  run.status.store(0);
  int32_t st = (run.labels && run.weights && run.stats && run.gens) ? 0 : -1;
  if (st == 0) {
    // Start t > 0 is keyed by four draws of the bisection's generator; start 0
    // gets a fresh default generator.
    for (int32_t t = 1; t < count && st == 0; ++t) {
      const int32_t k0 = randomgen_next(*rng), k1 = randomgen_next(*rng), k2 = randomgen_next(*rng),
                    k3 = randomgen_next(*rng);
      run.gens[t] = randomgen_createkey(sys, k0, k1, k2, k3);
      if (!run.gens[t]) st = -1;
    }
    randomgen_free(rng);
    *rng = nullptr;
    if (st == 0) {
      run.gens[0] = randomgen_create(sys);
      if (!run.gens[0]) st = -1;
    }
  }
  if (st == 0) {
    for (int32_t t = 0; t < count; ++t) statschild(stats, &run.stats[t]);
    cotton_for32(pool, param->multithreaded, 0, count, 1, seedtask, &run);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    st = run.status.load();
    for (int32_t t = 0; t < count; ++t) statsmerge(stats, &run.stats[t]);
  }
  if (st == 0) {
    int32_t c = 0;
    for (int32_t t = 1; t < count; ++t) {
      const int32_t *wt = run.weights + 3 * t, *wc = run.weights + 3 * c;
      if (wt[0] && wt[1] && wt[2] && (emptypart(wc) || wc[2] > wt[2])) c = t;
    }
    std::memcpy(labels, run.labels + static_cast<int64_t>(c) * n, static_cast<size_t>(n) * sizeof(int32_t));
    std::memcpy(partwgt, run.weights + 3 * c, 3 * sizeof(int32_t));
  }
  if (run.gens)
    for (int32_t t = 0; t < count; ++t) randomgen_free(&run.gens[t]);
  release(sys, run.labels);
  release(sys, run.weights);
  release(sys, run.stats);
  release(sys, run.gens);
  return st;
}

// Separator nodes with neighbours in one part only and at least two in the
// separator join that part.
void trim(const graph *g, graphpar_stats *stats, int32_t *labels, int32_t *pw) {
  Clock c;
  for (int32_t v = 0; v < g->numnodes; ++v) {
    if (labels[v] != 2) continue;
    int32_t cnt[3] = {0, 0, 0};
    const int64_t st = g->adjstart[v], en = st + g->degree[v];
    for (int64_t k = st; k < en; ++k) ++cnt[labels[g->adj[k]]];
    int32_t to = -1;
    if (cnt[1] == 0 && cnt[0] > 0 && cnt[2] >= 2) to = 0;
    if (cnt[0] == 0 && cnt[1] > 0 && cnt[2] >= 2) to = 1;
    if (to < 0) continue;
    labels[v] = to;
    pw[to] += g->nodewgt[v];
    pw[2] -= g->nodewgt[v];
  }
  c.addto(&stats->t_trim);
}

}  // namespace

int32_t graphpar_bisect(cottont *pool, graph *g, graphpar_stats *stats,
                        const graphpar_param *param, int32_t *labels, int32_t *partwgt,
                        int32_t allowparallel) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  if (n == 1 || g->adjsize == static_cast<int64_t>(n) * (n - 1)) {
    for (int32_t v = 0; v < n; ++v) labels[v] = 2;
    partwgt[0] = partwgt[1] = 0;
    partwgt[2] = static_cast<int32_t>(totalweight(g));
    return 0;
  }
  randomgen *rng = randomgen_create(sys);
  if (!rng) return -1;
  Clock clock;
  int32_t st;
  if (n < 10000) {
    int32_t *work = zalloc<int32_t>(sys, n);
    int32_t *rwork = zalloc<int32_t>(sys, 6 * static_cast<int64_t>(n) + g->adjsize);
    graphpar_levels *lv = nullptr;
    st = (work && rwork) ? 0 : -1;
    if (st == 0) st = graphpar_coarsen(g, stats, param, rng, &lv, 0, param->coarsen_tgt);
    if (st == 0 && dumping(param)) {
      dumpgraph(param, g, "-uncoarsed.gz", -1);
      dumpgraph(param, lv->graphs[lv->nlevels], ".gz", -1);
    }
    if (st == 0) st = splitlevels(lv, stats, param, rng, labels, partwgt, work, rwork);
    graphpar_freelevels(&lv);
    release(sys, work);
    release(sys, rwork);
  } else {
    st = multistart(pool, g, stats, param, &rng, labels, partwgt, allowparallel);
  }
  randomgen_free(&rng);
  if (st == 0) trim(g, stats, labels, partwgt);
  if (st == 0 && param->debuglevel) {
    if (param->debugflag & 8)
      sysenv_printf(sys, "Multilevel: nodes = %10d (%10d, %10d, %10d)\n", n, partwgt[0], partwgt[1],
                    partwgt[2]);
    if (param->debugflag & 16) sysenv_printf(sys, "TREEINFO: (%d, %d, %d)", partwgt[0], partwgt[1], partwgt[2]);
  }
  clock.addto(&stats->t_multilevel);
  return st;
}

// ---------------------------------------------------------------- dissection

namespace {

struct SplitRun {
  cottont *pool;
  graph *sub[2];
  int32_t *lab[2];
  graphpar_stats stats[2];
  const graphpar_param *param;
  int32_t depth;
  std::atomic<int32_t> status;
};

void ndtask(int32_t i, void *user) {
  SplitRun *run = static_cast<SplitRun *>(user);
  const int32_t st =
      graphpar_nd(run->pool, run->sub[i], &run->stats[i], run->param, run->lab[i], run->depth);
  if (st != 0) setstatus(&run->status, st);
}

int32_t maxof(int32_t n, const int32_t *x) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

}  // namespace

int32_t graphpar_nd(cottont *pool, graph *g, graphpar_stats *stats, const graphpar_param *param,
                    int32_t *labels, int32_t depth) {
  sysenv *sys = g->sys;
  Clock clock;
  const int32_t n = g->numnodes;
  const int64_t nw = 2 * static_cast<int64_t>(n) > g->adjsize ? 2 * static_cast<int64_t>(n) : g->adjsize;
  int32_t *work = zalloc<int32_t>(sys, nw);
  int32_t *comp = zalloc<int32_t>(sys, n), *stack = zalloc<int32_t>(sys, n),
          *size = zalloc<int32_t>(sys, n + 1), *list = zalloc<int32_t>(sys, n),
          *sub = zalloc<int32_t>(sys, n);
  auto cleanup = [&]() {
    release(sys, work);
    release(sys, comp);
    release(sys, stack);
    release(sys, size);
    release(sys, list);
    release(sys, sub);
  };
  if (!work || !comp || !stack || !size || !list || !sub) {
    cleanup();
    return -1;
  }
  const int32_t ncomp = graph_components(g, comp, stack);
  for (int32_t v = 0; v < n; ++v) ++size[comp[v]];
  const int32_t largest = maxof(ncomp, size);
  if (depth == 0) {
    if (ncomp == 1) {
      stats->numcomp = 1;
    } else {
      stats->topsep[0] = stats->topsep[1] = stats->topsep[2] = -1;
      stats->numcomp = ncomp;
      stats->maxcomp = largest;
    }
  }
  if (depth == 1 && stats->numcomp == 1 && largest > stats->maxcomp) stats->maxcomp = largest;
  if (depth > stats->maxdepth) stats->maxdepth = depth;
  if (param->debuglevel > 1)
    sysenv_printf(sys, "Nested dissection:  # nodes = %10d, # comps = %4d, max comp = %d\n", n, ncomp,
                  largest);
  if (largest <= param->mmd_partsize) {
    std::memcpy(labels, comp, static_cast<size_t>(n) * sizeof(int32_t));
    cleanup();
    return 0;
  }

  int32_t status = 0;
  if (ncomp == 1) {
    if (param->debuglevel && (param->debugflag & 8))
      sysenv_printf(sys, "calling multilevel at depth = %d\n", depth);
    int32_t pw[3];
    status = graphpar_bisect(pool, g, stats, param, labels, pw, depth < 2);
    if (status != 0) {
      cleanup();
      return status;
    }
    if (depth == 0) {
      std::memcpy(stats->topsep, pw, sizeof pw);
      clock.addto(&stats->t_topsep);
    }
    // A missing part closes its gap in the labels.
    if (pw[0] == 0)
      for (int32_t v = 0; v < n; ++v) --labels[v];
    if (pw[1] == 0)
      for (int32_t v = 0; v < n; ++v)
        if (labels[v] > 0) --labels[v];
    // Nodes grouped by label: part 0, part 1, then the separator.
    int32_t c0 = 0, c1 = 0;
    for (int32_t v = 0; v < n; ++v) {
      if (labels[v] == 0) ++c0;
      else if (labels[v] == 1) ++c1;
    }
    int32_t at[3] = {0, c0, c0 + c1};
    for (int32_t v = 0; v < n; ++v) list[at[labels[v] < 2 ? labels[v] : 2]++] = v;
    const int32_t smaller = c0 < c1 ? c0 : c1;
    if (smaller > param->coarsen_tgt && depth < param->max_depth) {
      SplitRun split;
      SplitRun *run = &split;
      run->status.store(0);
      run->pool = pool;
      run->param = param;
      run->depth = depth + 1;
      run->sub[0] = graph_induced(g, c0, list, work);
      run->sub[1] = run->sub[0] ? graph_induced(g, c1, list + c0, work) : nullptr;
      if (!run->sub[0] || !run->sub[1]) {
        status = -1;
      } else {
        run->lab[0] = sub;
        run->lab[1] = sub + c0;
        statschild(stats, &run->stats[0]);
        statschild(stats, &run->stats[1]);
        cotton_for32(pool, param->multithreaded, 0, 2, 1, ndtask, run);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        status = run->status.load();
        statsmerge(stats, &run->stats[0]);
        statsmerge(stats, &run->stats[1]);
      }
      if (status == 0) {
        const int32_t off = maxof(c0, sub) + 1;
        const int32_t top = off + maxof(c1, sub + c0) + 1;
        for (int32_t k = 0; k < c0; ++k) labels[list[k]] = sub[k];
        for (int32_t k = 0; k < c1; ++k) labels[list[c0 + k]] = sub[c0 + k] + off;
        for (int32_t k = c0 + c1; k < n; ++k) labels[list[k]] = top;
      }
      graph_free(&run->sub[0]);
      graph_free(&run->sub[1]);
    }
  } else {
    // Components one after the other, the small ones labelled directly.
    int32_t *start = stack;
    int32_t s = 0;
    for (int32_t c = 0; c < ncomp; ++c) {
      start[c] = s;
      s += size[c];
    }
    for (int32_t v = 0; v < n; ++v) list[start[comp[v]]++] = v;
    int32_t base = 0, L = 0;
    for (int32_t c = 0; c < ncomp && status == 0; ++c) {
      const int32_t sz = size[c];
      const int32_t *nodes = list + base;
      base += sz;
      if (sz == 1) {
        labels[nodes[0]] = L++;
      } else if (sz == 2) {
        const bool firstheavier = g->nodewgt[nodes[0]] > g->nodewgt[nodes[1]];
        labels[nodes[firstheavier ? 0 : 1]] = L;
        labels[nodes[firstheavier ? 1 : 0]] = L + 1;
        L += 2;
      } else if (sz == 3) {
        const int32_t dsum = g->degree[nodes[0]] + g->degree[nodes[1]] + g->degree[nodes[2]];
        if (dsum == 4 || dsum == 5) {
          // A path: its middle node comes last; the component after it reuses
          // the path's labels (the two are not connected).
          int32_t mid = -1;
          for (int32_t k = 0; k < 3 && mid < 0; ++k)
            if (g->degree[nodes[k]] == 2) mid = k;
          if (mid < 0) {
            for (int32_t k = 0; k < 3; ++k) labels[nodes[k]] = L + k;
          } else {
            int32_t next = L;
            for (int32_t k = 0; k < 3; ++k)
              if (k != mid) labels[nodes[k]] = next++;
            labels[nodes[mid]] = L + 2;
          }
        } else {
          for (int32_t k = 0; k < 3; ++k) labels[nodes[k]] = L;
          L += 1;
        }
      } else {
        graph *h = graph_inducedclosed(g, sz, nodes, work);
        if (!h) {
          status = -1;
          break;
        }
        status = graphpar_nd(pool, h, stats, param, sub, depth + 1);
        graph_free(&h);
        if (status == 0) {
          for (int32_t k = 0; k < sz; ++k) labels[nodes[k]] = sub[k] + L;
          L += maxof(sz, sub) + 1;
        }
      }
    }
  }
  cleanup();
  return status;
}

int32_t graphpar_order(cottont *pool, graph *g, graphpar_stats *stats,
                       const graphpar_param *param, int32_t, int32_t *out) {
  sysenv *sys = g->sys;
  const int32_t n = g->numnodes;
  if (n == 0) return 0;
  Clock total;
  if (stats->callback && stats->callback(stats->cbhandle, 1)) {
    if (!param->call_camd) std::memset(out, 0, static_cast<size_t>(n) * sizeof(int32_t));
    return 1;
  }
  int32_t *labels = zalloc<int32_t>(sys, n);
  if (!labels) return -1;
  stats->numnodes = n;
  if (param->debuglevel) {
    const double nn = n, ne = static_cast<double>(g->adjsize);
    sysenv_printf(sys,
                  "Nested dissection ordering.\n  Number of nodes : %1.2e, Number of edges : %1.2e, "
                  "Density : %1.2e\n",
                  nn, ne, ne / ((nn - 1) * nn));
  }
  int32_t status = graphpar_nd(pool, g, stats, param, labels, 0);
  if (!param->call_camd) {
    std::memcpy(out, labels, static_cast<size_t>(n) * sizeof(int32_t));
  } else if (status == 0) {
    Clock c;
    const int64_t extra = 2 * (g->adjstart[n - 1] + g->degree[n - 1]);
    symord *o = symord_create(sys, g->owner, n, extra);
    const bool classes = maxof(n, labels) >= 1;
    if (!o) {
      status = -1;
    } else {
      graph_getdegrees(g, out);
      symord_loadcounts(o, n, out);
      for (int32_t i = 0; i < n; ++i) {
        const int64_t st = g->adjstart[i], en = st + g->degree[i];
        for (int64_t k = st; k < en; ++k)
          if (g->adj[k] < i) symord_addedge(o, i, g->adj[k]);
      }
      symord_setprintlevel(o, 0);
      const int64_t k = classes ? minlocf_worksize(o) : static_cast<int64_t>(symord_getworksize(o));
      int32_t *w = zalloc<int32_t>(sys, k);
      if (!w) {
        status = -1;
      } else if (classes) {
        int64_t count = 0;
        workcount flops;
        minlocf_priority(o, labels, out, &count, &flops, 0, k, w);
      } else {
        minlocf_dense(o, out, 0, k, w);
      }
      release(sys, w);
      symord_free(&o);
    }
    c.addto(classes ? &stats->t_cmindeg : &stats->t_mindeg);
  }
  release(sys, labels);
  total.addto(&stats->t_total);
  if (status == 0) {
    if (param->debuglevel) {
      graphpar_printsep(sys, stats);
      if (param->debugflag & 1) graphpar_printtiming(sys, stats);
    }
    if (stats->callback && stats->callback(stats->cbhandle, 1)) return 1;
  }
  return status;
}

// ---------------------------------------------------------------- parameters and summaries

void graphpar_defaultparam(graphpar_param *p) {
  std::memset(p, 0, sizeof *p);
  p->debuglevel = 0;
  p->debugflag = 11;
  p->multithreaded = 0;
  p->max_depth = INT_MAX;
  p->coarsen_tgt = 100;
  p->min_coarsen = 0.05;
  p->ml_randsteps = 5;
  p->ggp_numsteps = 20;
  p->unused = 10;
  p->kl_numsteps = 10;
  p->kl_stalllim = 100;
  p->kl_max_imbalance = 0.2;
  p->perm_valid_on_entry = 0;
  p->mmd_partsize = 200;
  p->call_camd = 1;
  p->num_init_seeds = 0;
  p->dumpname[0] = '\0';
}

void graphpar_printparam(sysenv *sys, const graphpar_param *p) {
  sysenv_printf(sys, "Graphpar param:\n");
  sysenv_printf(sys, "  debuglevel          : %d\n", p->debuglevel);
  sysenv_printf(sys, "  debugflag           : %d\n", p->debugflag);
  sysenv_printf(sys, "  multithreaded       : %d\n", p->multithreaded);
  sysenv_printf(sys, "  max_depth           : %d\n", p->max_depth);
  sysenv_printf(sys, "  coarsen_tgt         : %d\n", p->coarsen_tgt);
  sysenv_printf(sys, "  min_coarsen         : %f\n", p->min_coarsen);
  sysenv_printf(sys, "  ml_randsteps        : %d\n", p->ml_randsteps);
  sysenv_printf(sys, "  ggp_numsteps        : %d\n", p->ggp_numsteps);
  sysenv_printf(sys, "  kl_numsteps         : %d\n", p->kl_numsteps);
  sysenv_printf(sys, "  kl_stalllim         : %d\n", p->kl_stalllim);
  sysenv_printf(sys, "  kl_max_imbalance    : %f\n", p->kl_max_imbalance);
  sysenv_printf(sys, "  mmd_partsize        : %d\n", p->mmd_partsize);
  sysenv_printf(sys, "  perm_valid_on_entry : %d\n", p->perm_valid_on_entry);
  sysenv_printf(sys, "  call_camd     : %d\n", p->call_camd);
  sysenv_printf(sys, "  num_init_seeds      : %d\n", p->num_init_seeds);
}

void graphpar_initstats(sysenv *sys, graphpar_stats *s) {
  std::memset(s, 0, sizeof *s);
  double *timers[] = {&s->t_total,   &s->t_topsep,     &s->t_mindeg,   &s->t_cmindeg,
                      &s->t_flops,   &s->t_extra,      &s->t_coarsen,  &s->t_coarsenstep,
                      &s->t_hem,     &s->t_uncoarsen,  &s->t_ggp,      &s->t_kl,
                      &s->t_klreset, &s->t_klgain,     &s->t_klmove,   &s->t_spare[0],
                      &s->t_spare[1], &s->t_rebalance, &s->t_multilevel, &s->t_trim};
  for (double *t : timers) sysenv_resettimer(sys, t);
}

void graphpar_printsep(sysenv *sys, const graphpar_stats *s) {
  if (s->topsep[2] < 0) {
    sysenv_printf(sys, "Graph is not connected. numcomp: %6d, max compsz: %d\n", s->numcomp, s->maxcomp);
    return;
  }
  sysenv_printf(sys, "Top-level separator : (%10d, %10d, %10d)\n", s->topsep[0], s->topsep[1], s->topsep[2]);
  sysenv_printf(sys, "  Graph-split: %6d components,  max compsize: %d\n", s->numcomp, s->maxcomp);
  sysenv_printf(sys, "  Time : %1.2e  (%4.1f%%)\n", s->t_topsep,
                s->t_total > 0 ? 100.0 * s->t_topsep / s->t_total : 0.0);
}

void graphpar_printtiming(sysenv *sys, const graphpar_stats *s) {
  auto pct = [](double t, double parent) { return parent > 0 ? 100.0 * t / parent : 0.0; };
  sysenv_printf(sys, "Timing summary:\n");
  sysenv_printf(sys, "  Total ordering time                 : %1.2e\n", s->t_total);
  sysenv_printf(sys, "  Multilevel partitioning             : %1.2e  (%4.1f%%)\n", s->t_multilevel,
                pct(s->t_multilevel, s->t_total));
  sysenv_printf(sys, "    Coarsening                        : %1.2e    (%4.1f%%)\n", s->t_coarsen,
                pct(s->t_coarsen, s->t_multilevel));
  sysenv_printf(sys, "      Coarsening step                 : %1.2e      (%4.1f%%)\n",
                s->t_coarsenstep, pct(s->t_coarsenstep, s->t_coarsen));
  sysenv_printf(sys, "      Heavy-edge matching             : %1.2e      (%4.1f%%)\n", s->t_hem,
                pct(s->t_hem, s->t_coarsen));
  sysenv_printf(sys, "    Uncoarsening                      : %1.2e    (%4.1f%%)\n", s->t_uncoarsen,
                pct(s->t_uncoarsen, s->t_multilevel));
  sysenv_printf(sys, "    Graph-growing partitioning        : %1.2e    (%4.1f%%)\n", s->t_ggp,
                pct(s->t_ggp, s->t_multilevel));
  sysenv_printf(sys, "    Kernighan-Lin refinement          : %1.2e    (%4.1f%%)\n", s->t_kl,
                pct(s->t_kl, s->t_multilevel));
  sysenv_printf(sys, "    Rebalancing                       : %1.2e    (%4.1f%%)\n", s->t_rebalance,
                pct(s->t_rebalance, s->t_multilevel));
  sysenv_printf(sys, "    Triming separator                 : %1.2e    (%4.1f%%)\n", s->t_trim,
                pct(s->t_trim, s->t_multilevel));
  sysenv_printf(sys, "  Constrained minimum-degree ordering : %1.2e  (%4.1f%%)\n", s->t_cmindeg,
                pct(s->t_cmindeg, s->t_total));
  sysenv_printf(sys, "  Minimum-degree ordering             : %1.2e  (%4.1f%%)\n", s->t_mindeg,
                pct(s->t_mindeg, s->t_total));
  sysenv_printf(sys, "  Factor flop-count calculation       : %1.2e  (%4.1f%%)\n", s->t_flops,
                pct(s->t_flops, s->t_total));
  const double acc = s->t_extra + s->t_multilevel + s->t_cmindeg + s->t_mindeg + s->t_flops;
  sysenv_printf(sys, "  Time accounted for                  : %1.2e  (%4.1f%%)\n", acc,
                pct(acc, s->t_total));
  if (s->kliters > 0) {
    sysenv_printf(sys, "KL nodes moved:     %1.2e   (%d / iteration)\n", static_cast<double>(s->klmoves),
                  static_cast<int32_t>(s->klmoves / s->kliters));
    sysenv_printf(sys, "KL bad nodes moved: %1.2e   (%d / iteration)\n",
                  static_cast<double>(s->klbadmoves), static_cast<int32_t>(s->klbadmoves / s->kliters));
  }
}
