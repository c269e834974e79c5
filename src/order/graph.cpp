#include "order/graph.h"

#include <cstdio>
#include <cstring>

#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "order/symord.h"

static const char *const kSrc = "src/order/graph";

namespace {

void freearrays(graph *g) {
  sysenv *sys = g->sys;
  sysenv_free(sys, kSrc, __LINE__, g->nodecap);
  sysenv_free(sys, kSrc, __LINE__, g->degree);
  sysenv_free(sys, kSrc, __LINE__, g->adj);
  sysenv_free(sys, kSrc, __LINE__, g->adjstart);
  sysenv_free(sys, kSrc, __LINE__, g->nodewgt);
  sysenv_free(sys, kSrc, __LINE__, g->edgewgt);
}

}  // namespace

graph *graph_createw(sysenv *sys, void *owner, int32_t n, const int32_t *nodecap,
                     const int32_t *nodewgt) {
  if (n < 0) return nullptr;
  graph *g = sysenv_allocn<graph>(sys, kSrc, __LINE__, 1);
  if (!g) return nullptr;
  std::memset(g, 0, sizeof *g);
  g->sys = sys;
  g->owner = owner;
  g->maxnodes = n;
  g->numnodes = n;
  int64_t cap = 0;
  for (int32_t i = 0; i < n; ++i) cap += nodecap[i];
  g->capacity = cap;
  // Zero-length requests give NULL: ask for at least one element.
  const size_t nn = n > 0 ? static_cast<size_t>(n) : 1;
  const size_t nc = cap > 0 ? static_cast<size_t>(cap) : 1;
  g->nodecap = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
  g->degree = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
  g->adjstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nn);
  g->nodewgt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nn);
  g->adj = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nc);
  g->edgewgt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nc);
  if (!g->nodecap || !g->degree || !g->adjstart || !g->nodewgt || !g->adj || !g->edgewgt) {
    graph_free(&g);
    return nullptr;
  }
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) {
    g->nodecap[i] = nodecap[i];
    g->adjstart[i] = s;
    s += nodecap[i];
    g->nodewgt[i] = nodewgt ? nodewgt[i] : 1;
  }
  return g;
}

graph *graph_create(sysenv *sys, void *owner, int32_t n, const int32_t *nodecap) {
  return graph_createw(sys, owner, n, nodecap, nullptr);
}

graph *graph_createlike(const graph *g) {
  return graph_create(g->sys, g->owner, g->maxnodes, g->nodecap);
}

void graph_addedge(graph *g, int32_t u, int32_t v, int32_t w) {
  const int64_t slot = g->adjstart[u] + g->degree[u];
  g->adj[slot] = v;
  g->edgewgt[slot] = w;
  ++g->degree[u];
  ++g->adjsize;
}

void graph_free(graph **handle) {
  if (!handle || !*handle) return;
  graph *g = *handle;
  sysenv *sys = g->sys;
  freearrays(g);
  sysenv_free(sys, kSrc, __LINE__, g);
  *handle = nullptr;
}

int32_t graph_getnumnodes(const graph *g) { return g->numnodes; }

void graph_getdegrees(const graph *g, int32_t *out) {
  if (g->numnodes > 0)
    std::memcpy(out, g->degree, static_cast<size_t>(g->numnodes) * sizeof(int32_t));
}

void graph_getadj(const graph *g, int32_t v, int32_t *count, int32_t *out) {
  const int32_t d = g->degree[v];
  if (d > g->numnodes)
    sysenv_fatal(g->sys, kSrc, __LINE__, "numnodes: %d adsize: %d\n", g->numnodes, d);
  if (d > 0) std::memcpy(out, g->adj + g->adjstart[v], static_cast<size_t>(d) * sizeof(int32_t));
  *count = d;
}

void graph_extract(const graph *g, int32_t m, const int32_t *nodes, const int32_t *pos,
                   graph *dst) {
  int64_t total = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t v = nodes[k];
    const int32_t p = pos[v] - 1;
    dst->adjstart[p] = total;
    int32_t written = 0;
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t q = pos[g->adj[s]];
      if (q > 0 && q <= m) {
        dst->adj[total + written] = q - 1;
        dst->edgewgt[total + written] = g->edgewgt[s];
        ++written;
      }
    }
    dst->degree[p] = written;
    total += written;
  }
  dst->numnodes = m;
  dst->adjsize = total;
  for (int32_t i = 0; i < m; ++i) {
    dst->nodecap[i] = dst->degree[i];
    dst->nodewgt[i] = 1;
  }
}

graph *graph_induced(const graph *g, int32_t m, const int32_t *nodes, int32_t *work) {
  const int32_t n = g->numnodes;
  int32_t *map = work, *cap = work + n;
  for (int32_t v = 0; v < n; ++v) map[v] = -1;
  for (int32_t i = 0; i < m; ++i) map[nodes[i]] = i;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = nodes[i];
    int32_t c = 1;
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s)
      if (map[g->adj[s]] >= 0) ++c;
    cap[i] = c;
  }
  graph *h = graph_create(g->sys, g->owner, m, cap);
  if (!h) return nullptr;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = nodes[i];
    h->nodewgt[i] = g->nodewgt[v];
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t t = map[g->adj[s]];
      if (t >= 0) graph_addedge(h, i, t, g->edgewgt[s]);
    }
  }
  return h;
}

graph *graph_inducedclosed(const graph *g, int32_t m, const int32_t *nodes, int32_t *work) {
  const int32_t n = g->numnodes;
  int32_t *map = work, *cap = work + n;
  for (int32_t i = 0; i < m; ++i) {
    map[nodes[i]] = i;
    cap[i] = g->degree[nodes[i]] + 1;
  }
  graph *h = graph_create(g->sys, g->owner, m, cap);
  if (!h) return nullptr;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = nodes[i];
    h->nodewgt[i] = g->nodewgt[v];
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) graph_addedge(h, i, map[g->adj[s]], g->edgewgt[s]);
  }
  return h;
}

int32_t graph_componentsexcl(const graph *g, int32_t *comp, const int32_t *label, int32_t c,
                             int32_t *stack) {
  const int32_t n = g->numnodes;
  for (int32_t v = 0; v < n; ++v) comp[v] = -1;
  int32_t ncomp = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (comp[r] >= 0 || (label && label[r] == c)) continue;
    int32_t top = 0;
    stack[top++] = r;
    comp[r] = ncomp;
    while (top > 0) {
      const int32_t v = stack[--top];
      const int64_t b = g->adjstart[v], e = b + g->degree[v];
      for (int64_t s = b; s < e; ++s) {
        const int32_t u = g->adj[s];
        if (comp[u] >= 0 || (label && label[u] == c)) continue;
        comp[u] = ncomp;
        stack[top++] = u;
      }
    }
    ++ncomp;
  }
  return ncomp;
}

int32_t graph_components(const graph *g, int32_t *comp, int32_t *stack) {
  return graph_componentsexcl(g, comp, nullptr, 0, stack);
}

int32_t graph_bfs(const graph *g, int32_t *order, int32_t start, int32_t *mark) {
  const int32_t n = g->numnodes;
  if (n > 0) std::memset(mark, 0, static_cast<size_t>(n) * sizeof(int32_t));
  int32_t head = 0, tail = 0;
  order[tail++] = start;
  mark[start] = 1;
  while (head < tail) {
    const int32_t v = order[head++];
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t u = g->adj[s];
      if (!mark[u]) {
        mark[u] = 1;
        order[tail++] = u;
      }
    }
  }
  return tail;
}

int32_t graph_write(const char *path, const graph *g, int32_t full) {
  sysfile *f = nullptr;
  int32_t err = 0;
  sysfile_open(g->sys, path, 1, 0, 1, 0, 1, 0, &f, &err);
  if (err || !f) {
    sysenv_printf(g->sys, "ERROR OPENING FILE: %s\n", path);
    return err ? err : -1;
  }
  const int32_t n = g->numnodes;
  int32_t rc = sysfile_printf(f, "%d\n%ld\n", n, static_cast<long>(full ? g->adjsize : g->adjsize >> 1));
  for (int32_t v = 0; v < n && rc == 0; ++v) {
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e && rc == 0; ++s)
      if (full || g->adj[s] < v) rc = sysfile_printf(f, "%d %d %d\n", v, g->adj[s], g->edgewgt[s]);
  }
  for (int32_t v = 0; v < n && rc == 0; ++v) rc = sysfile_printf(f, "%d\n", g->nodewgt[v]);
  const int32_t rclose = sysfile_close(&f);
  return rc ? rc : rclose;
}

graph *graph_transpose(const graph *g) {
  const int32_t n = g->numnodes;
  int32_t *cnt = sysenv_callocn<int32_t>(g->sys, kSrc, __LINE__, n > 0 ? static_cast<size_t>(n) : 1);
  if (!cnt) return nullptr;
  for (int32_t v = 0; v < n; ++v) {
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) ++cnt[g->adj[s]];
  }
  graph *h = graph_create(g->sys, g->owner, n, cnt);
  sysenv_free(g->sys, kSrc, __LINE__, cnt);
  if (!h) return nullptr;
  for (int32_t j = 0; j < n; ++j) {
    h->nodewgt[j] = g->nodewgt[j];
    const int64_t b = g->adjstart[j], e = b + g->degree[j];
    for (int64_t s = b; s < e; ++s) {
      const int32_t i = g->adj[s];
      // j's list is scanned at once, so a repeat of j sits at the end of i's list.
      if (h->degree[i] > 0 && h->adj[h->adjstart[i] + h->degree[i] - 1] == j) continue;
      graph_addedge(h, i, j, g->edgewgt[s]);
    }
  }
  for (int32_t i = 0; i < n; ++i) h->nodecap[i] = h->degree[i];
  return h;
}

graph *graph_fromedges(sysenv *sys, void *owner, int32_t n, int64_t m, const int32_t *from,
                       const int32_t *to, int32_t symmetric) {
  int32_t *cnt = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n > 0 ? static_cast<size_t>(n) : 1);
  if (!cnt) return nullptr;
  for (int64_t k = 0; k < m; ++k) {
    ++cnt[from[k]];
    if (symmetric) ++cnt[to[k]];
  }
  graph *g = graph_create(sys, owner, n, cnt);
  sysenv_free(sys, kSrc, __LINE__, cnt);
  if (!g) return nullptr;
  for (int64_t k = 0; k < m; ++k) {
    graph_addedge(g, from[k], to[k], 1);
    if (symmetric) graph_addedge(g, to[k], from[k], 1);
  }
  graph *t = graph_transpose(g);
  graph_free(&g);
  if (!t) return nullptr;
  graph *r = graph_transpose(t);
  graph_free(&t);
  return r;
}

int32_t graph_issorted(const graph *g) {
  for (int32_t v = 0; v < g->numnodes; ++v) {
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b + 1; s < e; ++s)
      if (g->adj[s - 1] >= g->adj[s]) return 0;
  }
  return 1;
}

void graph_print(const graph *g) {
  for (int32_t v = 0; v < g->numnodes; ++v) {
    std::printf("%d (%d): ", v, g->nodewgt[v]);
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) std::printf("(%d,%d) ", g->adj[s], g->edgewgt[s]);
    std::printf("\n");
  }
}

void graph_check(const char *file, int32_t line, const graph *g) {
  const int32_t n = g->numnodes;
  for (int32_t v = 0; v < n; ++v) {
    if (g->degree[v] > n)
      sysenv_fatal(g->sys, file, line, "numnodes: %d adjsize: %d\n", n, g->degree[v]);
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t u = g->adj[s];
      if (u < 0 || u == v || u >= n)
        sysenv_fatal(g->sys, file, line, "numnodes: %d adj[%ld]=%d: %d\n", n,
                     static_cast<long>(s), u, v);
    }
  }
}

void graph_reset(graph *g, int32_t n, const int32_t *nodecap) {
  g->numnodes = n;
  g->adjsize = 0;
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) {
    g->nodecap[i] = nodecap[i];
    g->degree[i] = 0;
    g->adjstart[i] = s;
    g->nodewgt[i] = 1;
    s += nodecap[i];
  }
  g->capacity = s;
}

graph *graph_transposeperm(const graph *g, const int32_t *perm, const int32_t *nodecap) {
  const int32_t n = g->numnodes;
  int32_t *cnt = nullptr;
  if (!nodecap) {
    cnt = sysenv_callocn<int32_t>(g->sys, kSrc, __LINE__, n > 0 ? static_cast<size_t>(n) : 1);
    if (!cnt) return nullptr;
    for (int32_t v = 0; v < n; ++v) {
      const int64_t b = g->adjstart[v], e = b + g->degree[v];
      for (int64_t s = b; s < e; ++s) ++cnt[g->adj[s]];
    }
  }
  graph *h = graph_create(g->sys, g->owner, n, nodecap ? nodecap : cnt);
  sysenv_free(g->sys, kSrc, __LINE__, cnt);
  if (!h) return nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = perm ? perm[k] : k;
    const int64_t b = g->adjstart[j], e = b + g->degree[j];
    for (int64_t s = b; s < e; ++s) {
      const int32_t i = g->adj[s];
      if (h->degree[i] > 0 && h->adj[h->adjstart[i] + h->degree[i] - 1] == j) continue;
      graph_addedge(h, i, j, g->edgewgt[s]);
    }
  }
  for (int32_t v = 0; v < n; ++v) h->nodewgt[v] = g->nodewgt[v];
  return h;
}

graph *graph_copyslack(const graph *g, const int32_t *perm, int32_t k) {
  const int32_t n = g->numnodes;
  const size_t nn = n > 0 ? static_cast<size_t>(n) : 1;
  int32_t *cap = sysenv_callocn<int32_t>(g->sys, kSrc, __LINE__, 2 * nn);
  if (!cap) return nullptr;
  int32_t *inv = cap + nn;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t old = perm ? perm[i] : i;
    cap[i] = g->nodecap[old] + k;
    inv[old] = i;
  }
  graph *h = graph_create(g->sys, g->owner, n, cap);
  if (h) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t old = perm ? perm[i] : i;
      h->nodewgt[i] = g->nodewgt[old];
      const int64_t b = g->adjstart[old], e = b + g->degree[old];
      for (int64_t s = b; s < e; ++s) graph_addedge(h, i, inv[g->adj[s]], g->edgewgt[s]);
    }
  }
  sysenv_free(g->sys, kSrc, __LINE__, cap);
  return h;
}

void graph_etree(const graph *g, int32_t *parent, int32_t *ancestor) {
  const int32_t n = g->numnodes;
  // The ordering core's tree marks roots with n.
  symord_etree(g->sys, n, g->degree, g->adjstart, g->adj, parent, 0, n, ancestor);
  for (int32_t i = 0; i < n; ++i)
    if (parent[i] == n) parent[i] = -1;
}

int32_t graph_etreeheight(int32_t n, const int32_t *parent, int32_t *height) {
  for (int32_t i = 0; i < n; ++i) height[i] = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t h = 1;
    for (int32_t j = i; j != -1 && height[j] < h; j = parent[j], ++h) height[j] = h;
  }
  return n > 0 ? height[n - 1] : 0;
}

int32_t graph_etreesubtree(const void *, int32_t t, const int32_t *parent, int32_t *mark,
                           int32_t *list) {
  for (int32_t i = 0; i < t; ++i) mark[i] = -1;
  int32_t count = 0;
  list[count++] = t;
  // A parent is numbered above its child: deciding from t downwards sees
  // every parent before its children.
  for (int32_t i = t - 1; i >= 0; --i) {
    const int32_t p = parent[i];
    if (p == t || (p >= 0 && p < t && mark[p] == t)) {
      mark[i] = t;
      list[count++] = i;
    }
  }
  return count;
}

void graph_etreesizes(const graph *g, const int32_t *parent, int32_t *size) {
  const int32_t n = g->numnodes;
  for (int32_t i = 0; i < n; ++i) size[i] = 1;
  for (int32_t i = 0; i < n; ++i)
    if (parent[i] >= 0) size[parent[i]] += size[i];
}

void graph_colstruct(const graph *g, int32_t t, const int32_t *parent, int32_t *mark,
                     int32_t *flag, int32_t *list, int32_t *count) {
  const int32_t n = g->numnodes;
  for (int32_t i = t + 1; i < n; ++i) flag[i] = -1;
  for (int32_t i = 0; i < t; ++i) mark[i] = -1;
  mark[t] = t;
  int32_t found = 0;
  for (int32_t v = t; v >= 0; --v) {
    if (v < t) {
      const int32_t p = parent[v];
      if (p < 0 || p > t || mark[p] != t) continue;
      mark[v] = t;
    }
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t u = g->adj[s];
      if (u > t && flag[u] != t) {
        flag[u] = t;
        list[found++] = u;
      }
    }
  }
  *count = found;
}

void graph_colcounts(const graph *g, const int32_t *parent, int32_t *mark, int32_t *count) {
  const int32_t n = g->numnodes;
  for (int32_t i = 0; i < n; ++i) {
    count[i] = 0;
    mark[i] = -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    mark[i] = i;
    const int64_t b = g->adjstart[i], e = b + g->degree[i];
    for (int64_t s = b; s < e; ++s) {
      // Row i of the factor: the path from each k < i up the tree to i.
      for (int32_t j = g->adj[s]; j >= 0 && j < i && mark[j] != i; j = parent[j]) {
        ++count[j];
        mark[j] = i;
      }
    }
  }
}

graph *graph_sublabel(const graph *g, const int32_t *label, int32_t value, int32_t equal,
                      int32_t *work) {
  const int32_t n = g->numnodes;
  int32_t *map = work, *cap = work + n;
  int32_t m = 0;
  for (int32_t v = 0; v < n; ++v) map[v] = ((label[v] == value) == (equal != 0)) ? m++ : -1;
  for (int32_t v = 0; v < n; ++v) {
    if (map[v] < 0) continue;
    int32_t c = 1;
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s)
      if (map[g->adj[s]] >= 0) ++c;
    cap[map[v]] = c;
  }
  graph *h = graph_create(g->sys, g->owner, m, cap);
  if (!h) return nullptr;
  for (int32_t v = 0; v < n; ++v) {
    const int32_t i = map[v];
    if (i < 0) continue;
    h->nodewgt[i] = g->nodewgt[v];
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s)
      if (map[g->adj[s]] >= 0) graph_addedge(h, i, map[g->adj[s]], g->edgewgt[s]);
  }
  return h;
}

namespace {

// The slot of the entry u -> v, or -1.
int64_t findentry(const graph *g, int32_t u, int32_t v) {
  const int64_t b = g->adjstart[u], e = b + g->degree[u];
  for (int64_t s = b; s < e; ++s)
    if (g->adj[s] == v) return s;
  return -1;
}

}  // namespace

int32_t graph_augmentpath(const graph *g, int32_t s, int32_t t, int32_t *flow, int32_t *mark,
                          int32_t *work, int64_t *work64) {
  const int32_t n = g->numnodes;
  if (s == t) return 0;
  // mark[v]: the node the search came from, plus one (0: not reached); work
  // holds the queue; work64[v] the step into v: slot + 1 along an entry,
  // -(slot + 1) back along a reversed one.
  for (int32_t v = 0; v < n; ++v) mark[v] = 0;
  int32_t head = 0, tail = 0;
  work[tail++] = s;
  mark[s] = s + 1;
  while (head < tail && !mark[t]) {
    const int32_t x = work[head++];
    const int64_t b = g->adjstart[x], e = b + g->degree[x];
    for (int64_t q = b; q < e && !mark[t]; ++q) {
      const int32_t y = g->adj[q];
      if (mark[y]) continue;
      if (flow[q] < g->edgewgt[q]) {
        work64[y] = q + 1;
      } else {
        const int64_t r = findentry(g, y, x);
        if (r < 0 || flow[r] <= 0) continue;
        work64[y] = -(r + 1);
      }
      mark[y] = x + 1;
      work[tail++] = y;
    }
  }
  if (!mark[t]) return 0;
  int32_t bottleneck = INT32_MAX;
  for (int32_t v = t; v != s; v = mark[v] - 1) {
    const int64_t step = work64[v], slot = step > 0 ? step - 1 : -step - 1;
    const int32_t room = step > 0 ? g->edgewgt[slot] - flow[slot] : flow[slot];
    if (room < bottleneck) bottleneck = room;
  }
  for (int32_t v = t; v != s; v = mark[v] - 1) {
    const int64_t step = work64[v], slot = step > 0 ? step - 1 : -step - 1;
    flow[slot] += step > 0 ? bottleneck : -bottleneck;
  }
  return bottleneck;
}

void graph_greedymatch(const graph *g, int32_t *mate) {
  const int32_t n = g->numnodes;
  for (int32_t v = 0; v < n; ++v) mate[v] = -1;
  for (int32_t v = 0; v < n; ++v) {
    if (g->degree[v] != 1 || mate[v] >= 0) continue;
    const int32_t u = g->adj[g->adjstart[v]];
    if (mate[u] < 0) {
      mate[v] = u;
      mate[u] = v;
    }
  }
  for (int32_t v = 0; v < n; ++v) {
    if (mate[v] >= 0) continue;
    const int64_t b = g->adjstart[v], e = b + g->degree[v];
    for (int64_t s = b; s < e; ++s) {
      const int32_t u = g->adj[s];
      if (mate[u] < 0 && u != v) {
        mate[v] = u;
        mate[u] = v;
        break;
      }
    }
  }
}

void graph_augmentmatch(const graph *g, int32_t m, int32_t *mate, int32_t *out, int32_t *work) {
  const int32_t n = g->numnodes;
  // seen[x]: the search that reached right node x last; from[x]: the left
  // node it was reached from; queue: left nodes.
  int32_t *seen = work, *from = work + n, *queue = work + 2 * static_cast<int64_t>(n);
  for (int32_t v = 0; v < n; ++v) seen[v] = -1;
  for (int32_t r = 0; r < m; ++r) {
    if (mate[r] >= 0) continue;
    int32_t head = 0, tail = 0;
    queue[tail++] = r;
    bool grown = false;
    while (head < tail && !grown) {
      const int32_t u = queue[head++];
      const int64_t b = g->adjstart[u], e = b + g->degree[u];
      for (int64_t s = b; s < e && !grown; ++s) {
        const int32_t x = g->adj[s];
        if (seen[x] == r) continue;
        seen[x] = r;
        from[x] = u;
        if (mate[x] < 0) {
          // Flip the alternating path back to r.
          for (int32_t y = x;;) {
            const int32_t left = from[y], next = mate[left];
            mate[left] = y;
            mate[y] = left;
            if (left == r) break;
            y = next;
          }
          grown = true;
        } else {
          queue[tail++] = mate[x];
        }
      }
    }
  }
  if (!out) return;
  for (int32_t v = 0; v < n; ++v) out[v] = v < m ? mate[v] : -1;
  for (int32_t v = 0; v < n; ++v) seen[v] = -1;
  for (int32_t r = 0; r < m; ++r) {
    if (mate[r] >= 0) continue;
    int32_t head = 0, tail = 0;
    queue[tail++] = r;
    while (head < tail) {
      const int32_t u = queue[head++];
      const int64_t b = g->adjstart[u], e = b + g->degree[u];
      for (int64_t s = b; s < e; ++s) {
        const int32_t x = g->adj[s];
        if (seen[x] >= 0 || mate[x] < 0) continue;
        seen[x] = r;
        out[x] = mate[x];
        out[mate[x]] = -1;
        queue[tail++] = mate[x];
      }
    }
  }
}
