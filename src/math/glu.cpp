// Column-appending sparse LU: the append with its depth-first reach and
// symmetric pruning, the store growth, the two solves and the summary.
#include "math/glu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"

// Builds a sparse LU factor one column at a time: glu_append finds which earlier columns a new one
// depends on, eliminates with them, picks a pivot row and stores the multipliers. An L column
// starts with its entries in pivotal rows, held as column numbers, followed by those in other
// rows, held as row numbers; a new pivot row moves its entries from the second part to the first.
// Pruned and transposed adjacencies, kept in step by the same append, shorten the searches of
// glu_append and glu_l11tsolve. Slot 0 of the stores ends the lists, and the value m stands for
// "no column". Appends must run one after another, since they share these stores.
static const char *const kSrc = "src/math/glu";

namespace {

// Indexed by task number, so the order must follow the GLU_ task constants. Leading blanks indent
// the parts of a task in the summary, and an empty label belongs to a number that glu_append and
// glu_l11tsolve do not use.
const char *const kTaskLabels[GLU_NTASKS] = {
    "Append",  "", "  Prepare", "  Symbolic L11 solve", "  Clean", "  Numerical L solve",
    "  Initial pivot", "  Resize L", "  Update L", "", "", "", "L11T solve", "  Symbolic",
};

// One run of a task: its call, its work and, with a positive timing level, its time.
struct taskrun {
  glu *g;
  int32_t task;
  int64_t t0 = 0;
  uint64_t work = 0;
  // The clock is read only when timing is on, and done() tests the same setting before it uses t0.
  taskrun(glu *rec, int32_t t) : g(rec), task(t) {
    if (g->settings[1] > 0) t0 = nsclock_now();
  }
  // Has to be called by hand on the way out: there is no destructor, so a path that returns
  // without it leaves the run out of the counts.
  void done() {
    glu_instrument &in = g->task[task];
    in.count += 1;
    workcount_addu64(&in.work, work);
    if (g->settings[1] > 0) nsclock_atomicaccum(&in.ns, t0);
  }
};

template <typename T>
T *alloc(glu *g, int64_t n, int32_t line) {
  // At least one element is requested, so that an empty array (m = 0) does not depend on how a
  // request for zero elements is answered.
  return sysenv_callocn<T>(g->sys, kSrc, line, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

template <typename T>
void release(glu *g, T *&p) {
  sysenv_free(g->sys, kSrc, __LINE__, p);
  p = nullptr;
}

// Growth of a store: every new array is made before any replaces its old
// one, so that a shortage leaves the store as it was. Each array keeps the
// first `keep` elements of its old contents.
class storegrow {
 public:
  explicit storegrow(glu *g) : g_(g) {}
  template <typename T>
  void add(T *&array, int64_t n, int64_t keep) {
    T *p = alloc<T>(g_, n, __LINE__);
    ok_ = ok_ && p != nullptr;
    items_[count_++] = {p, reinterpret_cast<void **>(&array), static_cast<size_t>(keep) * sizeof(T)};
  }
  // Has to run once after the add() calls: it is what frees the arrays, as there is no destructor.
  bool commit() {
    for (int32_t k = 0; k < count_; ++k) {
      item &it = items_[k];
      if (ok_) {
        std::memcpy(it.made, *it.target, it.bytes);
        std::swap(it.made, *it.target);
      }
      // After the swap `made` holds the old array, so this one call frees the old arrays on
      // success and the unused new ones on failure.
      sysenv_free(g_->sys, kSrc, __LINE__, it.made);
    }
    return ok_;
  }

 private:
  struct item {
    void *made;
    void **target;
    size_t bytes;
  };
  glu *g_;
  item items_[6] = {};
  int32_t count_ = 0;
  bool ok_ = true;
};

// The L store and the L11 row store to cap slots. Columns lie back to back
// from slot 1, so the used range moves as one block.
bool growl(glu *g, int64_t cap) {
  // The L11 row store shares this capacity. Its entries each come from a different L slot that
  // turned pivotal, and both stores start at slot 1, so l11used cannot pass lused.
  storegrow s(g);
  s.add(g->lidx, cap, g->lused);
  s.add(g->lowner, cap, g->lused);
  s.add(g->lval, cap, g->lused);
  s.add(g->llink, 2 * cap, 2 * g->lused);
  s.add(g->l11col, cap, g->l11used);
  s.add(g->l11val, cap, g->l11used);
  if (!s.commit()) return false;
  g->lcap = cap;
  return true;
}

// The capacity is recorded after the commit, so on failure pcap still describes the arrays in
// place. Links take two elements per slot, hence the doubled sizes.
bool growpruned(glu *g, int64_t cap) {
  storegrow s(g);
  s.add(g->pidx, cap, g->pused);
  s.add(g->powner, cap, g->pused);
  s.add(g->plink, 2 * cap, 2 * g->pused);
  if (!s.commit()) return false;
  g->pcap = cap;
  return true;
}

bool growtransposed(glu *g, int64_t cap) {
  storegrow s(g);
  s.add(g->tidx, cap, g->tused);
  if (!s.commit()) return false;
  g->tcap = cap;
  return true;
}

// Links slot s at the head of a row's list.
inline void linkhead(int64_t *head, int64_t *links, int32_t row, int64_t s) {
  // links[2s] is the previous slot and links[2s+1] the next; 0 ends the list in both directions,
  // which is why slot 0 of a store holds no entry.
  links[2 * s] = 0;
  links[2 * s + 1] = head[row];
  if (head[row] != 0) links[2 * head[row]] = s;
  head[row] = s;
}

// The entry of row `row` at slot from moves to slot to, keeping its place in the row's list.
inline void relink(int64_t *head, int64_t *links, int32_t row, int64_t from, int64_t to) {
  const int64_t prev = links[2 * from], next = links[2 * from + 1];
  links[2 * to] = prev;
  links[2 * to + 1] = next;
  if (prev != 0)
    links[2 * prev + 1] = to;
  else
    head[row] = to;
  if (next != 0) links[2 * next] = to;
}

// Work buffers of an append, handed back (the zeroed ones zero) on every path.
struct appendbufs {
  glu *g;
  int32_t *pat = nullptr, *touched = nullptr, *reach = nullptr, *newpruned = nullptr;
  int32_t *stack = nullptr;
  double *x = nullptr, *z = nullptr;
  int32_t *visit = nullptr;
  uint32_t *rowmark = nullptr, *patset = nullptr;
  explicit appendbufs(glu *rec) : g(rec) {}
  // Tries for all the buffers before testing them; on failure the destructor hands back those
  // obtained. The stack is left to the search, which sizes it by the column count instead of m.
  bool take() {
    const size_t m = static_cast<size_t>(g->m), words = static_cast<size_t>(bitvec_words(g->m));
    pat = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(int32_t)));
    x = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(double)));
    touched = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(int32_t)));
    reach = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(int32_t)));
    z = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(double)));
    newpruned = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, m * sizeof(int32_t)));
    // visit, rowmark and patset come from the zeroed pool and must be all zero again before the
    // destructor runs. The append therefore undoes its own marks entry by entry, at a cost that
    // follows the pattern and not m.
    visit = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->zpool, m * sizeof(int32_t)));
    rowmark = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, g->zpool, words * sizeof(uint32_t)));
    patset = static_cast<uint32_t *>(bufenv_getbuf(kSrc, __LINE__, g->zpool, words * sizeof(uint32_t)));
    return pat && x && touched && reach && z && newpruned && visit && rowmark && patset;
  }
  ~appendbufs() {
    for (int32_t **p : {&pat, &touched, &reach, &newpruned, &stack}) bufenv_release(kSrc, __LINE__, g->pool, p);
    bufenv_release(kSrc, __LINE__, g->pool, &x);
    bufenv_release(kSrc, __LINE__, g->pool, &z);
    bufenv_release(kSrc, __LINE__, g->zpool, &visit);
    bufenv_release(kSrc, __LINE__, g->zpool, &rowmark);
    bufenv_release(kSrc, __LINE__, g->zpool, &patset);
  }
};

}  // namespace

// The list works on the caller's array and does not own it. Slots freed at the front are not
// reused, so the array needs room for every value appended after the start, not just for those
// present at one time.
void intlist_start(intlist *l, int32_t *items) {
  l->items = items;
  l->front = l->end = 0;
}
bool intlist_empty(const intlist *l) { return l->front == l->end; }
void intlist_append(intlist *l, int32_t v) { l->items[l->end++] = v; }
// The take functions do not test for an empty list; call intlist_empty first.
int32_t intlist_takefront(intlist *l) { return l->items[l->front++]; }
int32_t intlist_takeback(intlist *l) { return l->items[--l->end]; }

// Returns NULL on a shortage, after freeing what was made. b is the expected number of L entries
// and sets the first capacity of the stores; it may be too small, since glu_append enlarges them.
glu *glu_create(sysenv *sys, bufenv *pool, bufenv *zpool, const int32_t settings[2], double droptol,
                double abspivtol, double relpivtol, int32_t m, int64_t b) {
  sysenv_assert(sys, kSrc, __LINE__, m >= 0 && b >= 0);
  // The column count, list heads, length arrays and statistics are not set below, so they rely on
  // this memory and the arrays being handed out as zeros.
  glu *g = sysenv_callocn<glu>(sys, kSrc, __LINE__, 1);
  if (!g) return nullptr;
  g->sys = sys;
  g->pool = pool;
  g->zpool = zpool;
  g->settings[0] = settings[0];
  g->settings[1] = settings[1];
  g->droptol = droptol;
  g->abspivtol = abspivtol;
  g->relpivtol = relpivtol;
  g->m = m;
  // One slot is the reserved slot 0, so b = 10 gives 12 slots, of which 11 can hold entries.
  const int64_t cap = b + 2;
  g->lcap = g->tcap = g->pcap = cap;
  g->lused = g->l11used = g->pused = g->tused = 1;
  bool ok = true;
  // Once one allocation fails, the && skips the later ones and their pointers stay as the record's
  // allocation left them, which glu_free then goes through.
  auto ints = [&](int32_t *&p, int64_t n) { ok = ok && (p = alloc<int32_t>(g, n, __LINE__)) != nullptr; };
  auto longs = [&](int64_t *&p, int64_t n) { ok = ok && (p = alloc<int64_t>(g, n, __LINE__)) != nullptr; };
  auto reals = [&](double *&p, int64_t n) { ok = ok && (p = alloc<double>(g, n, __LINE__)) != nullptr; };
  for (int32_t **p : {&g->llen, &g->l11len, &g->pivrow, &g->pparent, &g->pchild, &g->pnext, &g->front,
                      &g->plen, &g->tlen, &g->pivcol, &g->l11cnt})
    ints(*p, m);
  for (int64_t **p : {&g->lstart, &g->l11start, &g->lhead, &g->pstart, &g->phead, &g->tstart}) longs(*p, m);
  ints(g->lidx, cap);
  reals(g->lval, cap);
  ints(g->l11col, cap);
  reals(g->l11val, cap);
  ints(g->lowner, cap);
  longs(g->llink, 2 * cap);
  ints(g->pidx, cap);
  ints(g->powner, cap);
  longs(g->plink, 2 * cap);
  ints(g->tidx, cap);
  if (!ok) {
    glu_free(&g);
    return nullptr;
  }
  // m is no valid row or column number, so it marks a row without a pivot, a column not yet pruned
  // and the end of a list of prune children.
  for (int32_t i = 0; i < m; ++i) g->pivcol[i] = g->pparent[i] = g->pchild[i] = g->pnext[i] = m;
  for (glu_instrument &t : g->task) workcount_init(&t.work);
  return g;
}

// Accepts a null argument or an already cleared pointer, and clears the caller's pointer, so a
// second call does nothing. The pools belong to the caller and are left alone.
void glu_free(glu **gp) {
  if (!gp || !*gp) return;
  glu *g = *gp;
  for (int32_t **p : {&g->llen, &g->l11len, &g->pivrow, &g->pparent, &g->pchild, &g->pnext, &g->front,
                      &g->plen, &g->tlen, &g->pivcol, &g->l11cnt, &g->lidx, &g->l11col, &g->lowner,
                      &g->pidx, &g->powner, &g->tidx})
    release(g, *p);
  for (int64_t **p : {&g->lstart, &g->l11start, &g->lhead, &g->pstart, &g->phead, &g->tstart, &g->llink,
                      &g->plink})
    release(g, *p);
  release(g, g->lval);
  release(g, g->l11val);
  sysenv_free(g->sys, kSrc, __LINE__, g);
  *gp = nullptr;
}

// Returns 1 on a shortage of memory and 0 otherwise. A column without a usable pivot is no error:
// it gives 0 with *accepted left at 0, and adds no column to the factor.
int32_t glu_append(glu *g, int32_t nnz, const int32_t *rows, const double *values,
                   int32_t *accepted, const int32_t *expectedrow, const double *expectedvalue) {
  sysenv *sys = g->sys;
  const int32_t m = g->m, count = g->count;
  g->stats.appends += 1;
  *accepted = 0;
  sysenv_assert(sys, kSrc, __LINE__, g->pused <= g->pcap);
  appendbufs w(g);
  if (!w.take()) return 1;
  if (nnz < 1) return 0;
  taskrun whole(g, GLU_APPEND);
  int32_t *pat = w.pat, *touched = w.touched, *reach = w.reach;
  double *x = w.x, *z = w.z;
  int32_t *visit = w.visit;
  uint32_t *patset = w.patset, *rowmark = w.rowmark;
  int32_t np = 0, nt = 0;

  {  // Scatter of the column; pivotal rows name the columns the search starts from.
    taskrun t(g, GLU_PREPARE);
    for (int32_t e = 0; e < nnz; ++e) {
      const int32_t i = rows[e];
      // Row numbers must be in range and distinct; a repeated row stops here instead of being
      // summed.
      sysenv_assert(sys, kSrc, __LINE__, i >= 0 && i < m && !bitvec_test(patset, i));
      if (g->pivcol[i] != m) {
        sysenv_assert(sys, kSrc, __LINE__, g->pivcol[i] < count);
        touched[nt++] = g->pivcol[i];
      }
      bitvec_setbit(patset, i);
      pat[np++] = i;
      x[i] = values[e];
    }
    t.work = 4 * static_cast<uint64_t>(nnz);
    t.done();
  }

  // Depth-first search over L11 from the touched columns; a pushed column
  // brings its chain of prune parents along.
  int32_t nreach = 0;
  {
    taskrun t(g, GLU_SYMBOLIC);
    // count elements are enough, since a column is pushed only while its visit entry is 0 and is
    // marked at once.
    w.stack = static_cast<int32_t *>(
        bufenv_getbuf(kSrc, __LINE__, g->pool, static_cast<size_t>(count) * sizeof(int32_t)));
    if (!w.stack) {
      for (int32_t k = 0; k < np; ++k) bitvec_clearbit(patset, pat[k]);
      t.done();
      whole.done();
      return 1;
    }
    int32_t *stack = w.stack;
    int32_t sp = 0, rend = m;
    // A pruned column does not list the column it was pruned at, so that parent must come along
    // with it. Pushed last, the oldest-to-newest chain ends with its newest column on top, which
    // finishes first and so lands behind its children in the reach.
    auto pushchain = [&](int32_t c) {
      for (int32_t u = c, first = 1; u != m && visit[u] == 0; u = g->pparent[u], first = 0) {
        sysenv_assert(sys, kSrc, __LINE__, sp < count);
        stack[sp++] = u;
        visit[u] = 1;
        if (!first) t.work += 2;
      }
    };
    for (int32_t s = 0; s < nt; ++s) {
      if (visit[touched[s]] != 0) continue;
      pushchain(touched[s]);
      while (sp > 0) {
        const int32_t c = stack[sp - 1];
        const bool pruned = g->pparent[c] != m;
        const int32_t len = pruned ? g->front[c] : g->l11cnt[c];
        // visit counts from 1 because the first entry of an adjacency is the column itself. An
        // unpruned column holding {2, 4, 9} reads 4 at visit 1 and 9 at visit 2, and is finished
        // at 3.
        if (visit[c] == len) {
          // Finished columns fill reach from the back, so a column ends up ahead of those it
          // updates. With m = 6 and three columns they occupy 3 to 5 and are then moved to 0 to 2.
          reach[--rend] = c;
          --sp;
          t.work += static_cast<uint64_t>(len);
          continue;
        }
        const int32_t u = pruned ? g->pidx[g->pstart[c] + visit[c]] : g->lidx[g->lstart[c] + visit[c]];
        visit[c] += 1;
        // Edges lead from older to newer columns, so the search cannot meet a cycle.
        sysenv_assert(sys, kSrc, __LINE__, u > c && u < count);
        if (visit[u] == 0) pushchain(u);
      }
    }
    nreach = m - rend;
    std::memmove(reach, reach + rend, static_cast<size_t>(nreach) * sizeof(int32_t));
    // Back to zero: visit is used again below, indexed by row, and must be returned clean to its
    // pool.
    for (int32_t k = 0; k < nreach; ++k) visit[reach[k]] = 0;
    t.work += static_cast<uint64_t>(nreach);
    t.done();
  }

  int32_t nkept = 0;
  if (nreach > 0) {
    taskrun t(g, GLU_NUMERIC);
    for (int32_t k = 0; k < nreach; ++k) z[reach[k]] = 0.0;
    // z is indexed by column number and x by row. Reached columns that the input does not name
    // start from zero and receive fill only.
    for (int32_t s = 0; s < nt; ++s) z[touched[s]] = x[g->pivrow[touched[s]]];
    // Every L21 row the reached columns can change joins the pattern.
    for (int32_t k = 0; k < nreach; ++k) {
      const int32_t c = reach[k];
      const int32_t *idx;
      int64_t b, e;
      // A pruned column offers just its back part. The rows left out of it are held by the column
      // it was pruned at, which is in the reach too and adds them itself.
      if (g->pparent[c] == m) {
        idx = g->lidx;
        b = g->lstart[c] + g->l11cnt[c];
        e = g->lstart[c] + g->llen[c];
      } else {
        idx = g->pidx;
        b = g->pstart[c] + g->front[c];
        e = g->pstart[c] + g->plen[c];
      }
      t.work += 3 * static_cast<uint64_t>(e - b);
      for (int64_t s = b; s < e; ++s) {
        const int32_t i = idx[s];
        if (bitvec_test(patset, i)) continue;
        sysenv_assert(sys, kSrc, __LINE__, np < m);
        bitvec_setbit(patset, i);
        pat[np++] = i;
        x[i] = 0.0;
      }
    }
    // Forward substitution in topological order.
    for (int32_t k = 0; k < nreach; ++k) {
      const int32_t c = reach[k];
      const double v = z[c];
      // Written as a negated test so that a NaN is dropped as well. A dropped column updates
      // nothing and is not kept, so it cannot be pruned at this pivot either.
      if (!(std::fabs(v) > g->droptol)) continue;
      // Compacting in place is sound because nkept never runs ahead of k.
      reach[nkept++] = c;
      const int64_t b = g->lstart[c], l11 = b + g->l11cnt[c], e = b + g->llen[c];
      // The whole L column is used here, not its pruned form: pruning shortens the search but must
      // not lose numerical updates.
      for (int64_t s = b + 1; s < l11; ++s) z[g->lidx[s]] -= g->lval[s] * v;
      for (int64_t s = l11; s < e; ++s) x[g->lidx[s]] -= g->lval[s] * v;
      t.work += static_cast<uint64_t>(g->l11cnt[c]) + static_cast<uint64_t>(g->llen[c]);
    }
    t.work += 4 * static_cast<uint64_t>(nt) + 2 * static_cast<uint64_t>(nreach);
    t.done();
  }

  int32_t nc = 0;  // the candidates, compacted into pat
  {
    taskrun t(g, GLU_CLEAN);
    // patset is cleared here because from the pivot choice on it marks column numbers instead of
    // rows.
    for (int32_t k = 0; k < np; ++k) bitvec_clearbit(patset, pat[k]);
    g->stats.symnz += np;
    for (int32_t k = 0; k < np; ++k) {
      const int32_t i = pat[k];
      if (!(std::fabs(x[i]) > g->droptol))
        g->stats.numzeros += 1;
      else if (g->pivcol[i] == m)
        pat[nc++] = i;
    }
    t.work = 2 * static_cast<uint64_t>(np);
    t.done();
  }
  // A check against a known factorization: the expected row must be among the candidates and its
  // value within 1e-6 in absolute terms. When expectedrow is given, expectedvalue is read too.
  if (expectedrow) {
    int32_t k = 0;
    while (k < nc && pat[k] != *expectedrow) ++k;
    if (k == nc) {
      sysenv_printf(sys, "rank: %d pr: %d %e %e\n", count, *expectedrow, *expectedvalue, 0.0);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
    if (std::fabs(*expectedvalue - x[*expectedrow]) > 1e-6) {
      sysenv_printf(sys, "rank: %d pr: %d %e %e\n", count, *expectedrow, *expectedvalue, x[*expectedrow]);
      sysenv_assert(sys, kSrc, __LINE__, 0);
    }
  }
  if (nc == 0) {
    whole.done();
    return 0;
  }

  double big = -1.0;
  {
    taskrun t(g, GLU_INITPIVOT);
    for (int32_t k = 0; k < nc; ++k) {
      const double a = std::fabs(x[pat[k]]);
      // big stays at -1 when no candidate reaches abspivtol, and the column is then rejected
      // below.
      if (a >= g->abspivtol && a > big) big = a;
    }
    t.work = 2 * static_cast<uint64_t>(nc);
    t.done();
  }
  if (big < 0.0) {
    whole.done();
    return 0;
  }
  g->stats.minpiv = count == 0 ? big : std::min(g->stats.minpiv, big);
  g->stats.maxpiv = std::max(g->stats.maxpiv, big);

  // The new column takes at most nc slots, its unit entry and nc - 1 multipliers, so this test
  // covers all that is written to the L store below.
  if (g->lcap < g->lused + nc) {
    taskrun t(g, GLU_RESIZE);
    const bool ok = growl(g, 2 * (g->lcap + nc));
    t.done();
    if (!ok) {
      whole.done();
      return 1;
    }
  }

  taskrun t(g, GLU_UPDATE);
  int32_t p = m;
  for (int32_t k = 0; k < nc; ++k) {
    const int32_t i = pat[k];
    // Among the rows large enough the lowest number wins, whatever the order of the pattern. With
    // relpivtol 0.1 and values 5.0 in row 7, 0.6 in row 3 and -0.4 in row 9, the limit is 0.5 and
    // row 3 is chosen. A relpivtol above 1 could leave no row and trip the assertion.
    if (std::fabs(x[i]) >= g->relpivtol * big && i < p) p = i;
  }
  sysenv_assert(sys, kSrc, __LINE__, p >= 0 && p < m);
  // The kept columns are marked; then the room the pruned and transposed
  // adjacencies may need is made before anything changes, so that a
  // shortage leaves the record as it was.
  for (int32_t k = 0; k < nkept; ++k) bitvec_setbit(patset, reach[k]);
  {
    // tneed starts at 1 for the diagonal of the new column, which is not yet on row p's list.
    // pneed is an upper bound: a pruned adjacency omits at least the entry for the new column,
    // hence llen - 1.
    int64_t tneed = 1, pneed = 0;
    for (int64_t s = g->lhead[p]; s != 0; s = g->llink[2 * s + 1]) {
      const int32_t j = g->lowner[s];
      ++tneed;
      if (g->pparent[j] == m && bitvec_test(patset, j)) pneed += g->llen[j] - 1;
    }
    bool ok = true;
    if (g->pcap < g->pused + pneed) ok = growpruned(g, 2 * (g->pcap + pneed));
    if (ok && g->tcap < g->tused + tneed) ok = growtransposed(g, 2 * (g->tcap + tneed));
    if (!ok) {
      for (int32_t k = 0; k < nkept; ++k) bitvec_clearbit(patset, reach[k]);
      t.done();
      whole.done();
      return 1;
    }
  }

  // No step from here on can fail for want of memory, so the updates need no way back.
  const int32_t k = count;
  g->stats.accepted += 1;
  *accepted = 1;
  g->pivrow[k] = p;
  g->pivcol[p] = k;
  g->plen[k] = 0;
  g->pstart[k] = g->pused;

  // Row p leaves the back parts of the pruned adjacencies: its entries become
  // the column number k at the end of their column's front.
  {
    int32_t n = 0;
    // The slots are collected first because the moves below overwrite links. A column holds row p
    // at most once, so one column's exchange cannot shift a slot collected for another.
    for (int64_t s = g->phead[p]; s != 0; s = g->plink[2 * s + 1]) touched[n++] = static_cast<int32_t>(s);
    for (int32_t a = 0; a < n; ++a) {
      const int64_t s = touched[a];
      const int32_t j = g->powner[s];
      // Remembers that the pruned adjacency of j named row p; the transposed adjacency at the end
      // needs this once the row's list is gone.
      bitvec_setbit(rowmark, j);
      const int64_t to = g->pstart[j] + g->front[j];
      // The entry at the start of the back part trades places with row p's. With back part {8, 5,
      // 9} and p = 9, row 8 moves to the last slot, k takes the first and the front grows by one,
      // leaving {5, 8} behind it.
      if (to != s) {
        const int32_t q = g->pidx[to];
        g->pidx[s] = q;
        relink(g->phead, g->plink, q, to, s);
      }
      g->pidx[to] = k;
      g->plink[2 * to] = g->plink[2 * to + 1] = 0;
      g->front[j] += 1;
    }
    g->phead[p] = 0;
  }

  // The new L column: its unit entry, then the multipliers of the other candidates.
  {
    const int64_t s0 = g->lused;
    int64_t s = s0;
    g->l11cnt[k] = 0;
    g->lidx[s] = p;
    g->lval[s] = 1.0;
    g->lowner[s] = k;
    // Linking the unit entry to row p puts the new column into the list walked below, which is how
    // the diagonal gets into L11 row k and l11cnt[k] becomes 1.
    linkhead(g->lhead, g->llink, p, s);
    ++s;
    const double inv = 1.0 / x[p];
    for (int32_t a = 0; a < nc; ++a) {
      const int32_t i = pat[a];
      if (i == p) continue;
      const double l = inv * x[i];
      // Multipliers at or below droptol are not stored, so llen[k] can be smaller than nc.
      if (!(std::fabs(l) > g->droptol)) continue;
      sysenv_assert(sys, kSrc, __LINE__, g->pivcol[i] == m);
      g->lidx[s] = i;
      g->lval[s] = l;
      g->lowner[s] = k;
      linkhead(g->lhead, g->llink, i, s);
      ++s;
    }
    g->lstart[k] = s0;
    g->llen[k] = static_cast<int32_t>(s - s0);
    g->lused = s;
  }

  // L11 row k from row p's list; each entry moves to the end of its
  // column's L11 part, and kept unpruned columns are pruned at k.
  int32_t nrow = 0, diag = -1, npr = 0;
  int32_t *newpruned = w.newpruned;
  {
    int32_t n = 0;
    for (int64_t s = g->lhead[p]; s != 0; s = g->llink[2 * s + 1]) touched[n++] = static_cast<int32_t>(s);
    const int64_t r0 = g->l11used;
    g->l11start[k] = r0;
    sysenv_assert(sys, kSrc, __LINE__, r0 + n <= g->lcap);
    for (int32_t a = 0; a < n; ++a) {
      const int64_t s = touched[a];
      const int32_t j = g->lowner[s];
      const double l = g->lval[s];
      g->stats.l11nz += 1;
      g->l11col[r0 + nrow] = j;
      g->l11val[r0 + nrow] = l;
      if (j == k) {
        // patset holds the columns that really updated this one. Such a column, also holding row
        // p, has entries on both sides of the diagonal, which is the condition for symmetric
        // pruning.
        diag = nrow;
      } else if (g->pparent[j] == m && bitvec_test(patset, j)) {
        g->pparent[j] = k;
        g->pnext[j] = g->pchild[k];
        g->pchild[k] = j;
        newpruned[npr++] = j;
      }
      ++nrow;
      // Index, value and list place move together. Column {2, 4 | 12, 7, 15} with p = 15 and k = 9
      // becomes {2, 4, 9 | 7, 12}; the value of row p was saved in l, since its slot is
      // overwritten first.
      const int64_t to = g->lstart[j] + g->l11cnt[j];
      if (to != s) {
        const int32_t q = g->lidx[to];
        g->lidx[s] = q;
        g->lval[s] = g->lval[to];
        relink(g->lhead, g->llink, q, to, s);
        g->lval[to] = l;
      }
      g->lidx[to] = k;
      g->llink[2 * to] = g->llink[2 * to + 1] = 0;
      g->l11cnt[j] += 1;
    }
    g->lhead[p] = 0;
  }

  // A newly pruned column keeps its L11 part older than k in front and, as
  // back part, its L21 rows that column k does not hold.
  if (npr > 0) {
    const int64_t kb = g->lstart[k] + 1, ke = g->lstart[k] + g->llen[k];
    // visit is indexed by row here and marks the L21 rows of column k; the loop starts past the
    // unit entry, whose index is by now a column number.
    for (int64_t s = kb; s < ke; ++s) visit[g->lidx[s]] = 1;
    for (int32_t a = 0; a < npr; ++a) {
      const int32_t j = newpruned[a];
      const int64_t b = g->lstart[j], l21 = b + g->l11cnt[j], e = b + g->llen[j];
      int64_t s = 0;
      for (int64_t t2 = l21; t2 < e; ++t2)
        if (!visit[g->lidx[t2]]) ++s;
      sysenv_assert(sys, kSrc, __LINE__, g->l11cnt[j] >= 2);
      // Example with k = 9: if column {2, 4, 9 | 7, 12} is pruned and column 9 holds row 7, one
      // row remains, so need = 1 + 3 - 1 = 3. The result is front {2, 4} and back {12}; 9 is
      // reached through pparent and row 7 through column 9.
      const int64_t need = s + g->l11cnt[j] - 1;
      sysenv_assert(sys, kSrc, __LINE__, g->pused + need <= g->pcap);
      const int64_t ps = g->pused;
      g->front[j] = g->l11cnt[j] - 1;
      g->plen[j] = static_cast<int32_t>(need);
      g->pstart[j] = ps;
      int64_t d = ps;
      for (int64_t t2 = b; t2 < b + g->front[j]; ++t2, ++d) {
        g->pidx[d] = g->lidx[t2];
        g->powner[d] = j;
        // Front entries are column numbers and lie on no row's list, so their links stay 0.
        g->plink[2 * d] = g->plink[2 * d + 1] = 0;
      }
      for (int64_t t2 = l21; t2 < e; ++t2) {
        const int32_t i = g->lidx[t2];
        if (visit[i]) continue;
        g->pidx[d] = i;
        g->powner[d] = j;
        linkhead(g->phead, g->plink, i, d);
        ++d;
      }
      g->pused = d;
    }
    for (int64_t s = kb; s < ke; ++s) visit[g->lidx[s]] = 0;
  }
  for (int32_t a = 0; a < nkept; ++a) bitvec_clearbit(patset, reach[a]);

  {  // The diagonal stands last in L11 row k.
    const int64_t r0 = g->l11start[k];
    sysenv_assert(sys, kSrc, __LINE__, diag >= 0);
    // glu_l11tsolve relies on this place: it stops one short of the row's end to leave out the
    // unit diagonal. The order of the other entries does not matter.
    std::swap(g->l11col[r0 + diag], g->l11col[r0 + nrow - 1]);
    std::swap(g->l11val[r0 + diag], g->l11val[r0 + nrow - 1]);
    sysenv_assert(sys, kSrc, __LINE__, g->l11col[r0 + nrow - 1] == k);
    g->l11len[k] = nrow;
    g->l11used = r0 + nrow;
  }

  {  // Transposed adjacency of k: unpruned columns, and those row p's back entries named.
    const int64_t r0 = g->l11start[k], ts = g->tused;
    sysenv_assert(sys, kSrc, __LINE__, ts + nrow <= g->tcap);
    int32_t n = 0;
    for (int32_t a = 0; a < nrow; ++a) {
      const int32_t j = g->l11col[r0 + a];
      // A column pruned just now or earlier is left out unless its pruned adjacency named row p;
      // the transposed search gets to it through the lists of prune children instead.
      const bool keep = j == k || g->pparent[j] == m || bitvec_test(rowmark, j);
      // A marked column also holds row p in its L column, so it appears in this row and the loop
      // leaves rowmark all zero.
      if (j != k) bitvec_clearbit(rowmark, j);
      if (keep) g->tidx[ts + n++] = j;
    }
    sysenv_assert(sys, kSrc, __LINE__, n >= 1 && g->tidx[ts + n - 1] == k);
    g->tstart[k] = ts;
    g->tlen[k] = n;
    g->tused = ts + n;
  }
  g->count = k + 1;
  t.done();
  whole.done();
  return 0;
}

int32_t glu_ispivotrow(const glu *g, int32_t i) { return g->pivcol[i] != g->m ? 1 : 0; }

int32_t glu_pivotrow(const glu *g, int32_t k) {
  sysenv_assert(g->sys, kSrc, __LINE__, k >= 0 && k < g->count);
  return g->pivrow[k];
}

// Pivot rows come first in pivot order; the rest are filled in from the back. With m = 5 and pivot
// rows 3 and 1, perm is {3, 1, 4, 2, 0}. perm must have room for m entries.
void glu_rowperm(const glu *g, int32_t *perm) {
  for (int32_t k = 0; k < g->count; ++k) perm[k] = g->pivrow[k];
  int32_t d = g->m - 1;
  for (int32_t i = 0; i < g->m; ++i)
    if (g->pivcol[i] == g->m) perm[d--] = i;
}

// Valid only for a row without a pivot, as a row's list is emptied when it becomes pivotal.
// Entries are linked at the head and keep their place when moved, so the columns come out newest
// first. The output arrays may need room for count entries.
void glu_getlrow(const glu *g, int32_t i, int32_t *n, int32_t *columns, double *values) {
  sysenv_assert(g->sys, kSrc, __LINE__, i >= 0 && i < g->m && g->pivcol[i] == g->m);
  int32_t c = 0;
  for (int64_t s = g->lhead[i]; s != 0; s = g->llink[2 * s + 1]) {
    const int32_t j = g->lowner[s];
    sysenv_assert(g->sys, kSrc, __LINE__, j >= 0 && j < g->count);
    columns[c] = j;
    values[c] = g->lval[s];
    ++c;
  }
  *n = c;
}

// Solves in place with x indexed by row: afterwards the pivot rows hold the solution of the L11
// part and the other rows what is left after elimination. No division is needed, as the diagonal
// is 1.
void glu_lsolve(const glu *g, double *x) {
  for (int32_t k = 0; k < g->count; ++k) {
    const int64_t b = g->lstart[k];
    sysenv_assert(g->sys, kSrc, __LINE__, g->l11cnt[k] > 0 && g->lval[b] == 1.0);
    // The first entry must be the column's own number; anything else means the store is damaged,
    // and the solve stops.
    const int32_t r = g->pivrow[g->lidx[b]];
    if (r != g->pivrow[k])
      sysenv_fatal(g->sys, kSrc, __LINE__, "i: %d pivotrow: %d r=%d p: %ld", k, g->pivrow[k], r,
                   static_cast<long>(b));
    const double v = x[g->pivrow[k]];
    const int64_t l11 = b + g->l11cnt[k], e = b + g->llen[k];
    // Indices in the L11 part are column numbers and go through pivrow, while those of the L21
    // part are row numbers already.
    for (int64_t s = b + 1; s < l11; ++s) x[g->pivrow[g->lidx[s]]] -= g->lval[s] * v;
    for (int64_t s = l11; s < e; ++s) x[g->lidx[s]] -= g->lval[s] * v;
  }
}

// Solves with the transpose of L11 for a sparse right-hand side. Only the entries of y named in
// reach are written, so y needs no clearing beforehand but must not be read elsewhere. reach may
// need room for count columns. Returns 1 on a shortage, with *nreach at 0.
int32_t glu_l11tsolve(glu *g, int32_t n, const int32_t *columns, const double *values,
                      int32_t *nreach, int32_t *reach, double *y) {
  sysenv *sys = g->sys;
  const int32_t count = g->count, m = g->m;
  sysenv_assert(sys, kSrc, __LINE__, n >= 0 && n <= count && (count == 0 || g->tidx));
  *nreach = 0;
  const size_t bytes = static_cast<size_t>(count) * sizeof(int32_t);
  int32_t *stack = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, bytes));
  int32_t *iter = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->pool, bytes));
  int32_t *visit = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, g->zpool, bytes));
  if (!stack || !iter || !visit) {
    bufenv_release(kSrc, __LINE__, g->pool, &stack);
    bufenv_release(kSrc, __LINE__, g->pool, &iter);
    bufenv_release(kSrc, __LINE__, g->zpool, &visit);
    return 1;
  }
  taskrun whole(g, GLU_L11TSOLVE);
  uint64_t w = 3 * static_cast<uint64_t>(n), lens = 0;
  int32_t nr = 0;
  {
    taskrun t(g, GLU_L11TSYMBOLIC);
    int32_t sp = 0;
    auto visitpush = [&](int32_t u) {
      visit[u] = 1;
      iter[u] = g->pchild[u];
      stack[sp++] = u;
    };
    for (int32_t a = 0; a < n; ++a) {
      const int32_t c = columns[a];
      sysenv_assert(sys, kSrc, __LINE__, c >= 0 && c < count);
      if (visit[c] != 0) continue;
      visitpush(c);
      while (sp > 0) {
        const int32_t c2 = stack[sp - 1];
        int32_t u = m;
        // Prune children come first, because tidx leaves them out; after those the remaining
        // columns of the row are taken from tidx.
        if (iter[c2] != m) {
          u = iter[c2];
          iter[c2] = g->pnext[u];
        } else if (visit[c2] == g->tlen[c2]) {
          reach[nr++] = c2;
          --sp;
          w += 2 * static_cast<uint64_t>(g->tlen[c2]) + 1;
          lens += static_cast<uint64_t>(g->tlen[c2]);
          continue;
        } else {
          // visit starts at 1 and the last entry is the column itself. With tlen = 3, visits 1 and
          // 2 read entries 0 and 1, and the column is finished at 3.
          u = g->tidx[g->tstart[c2] + visit[c2] - 1];
          visit[c2] += 1;
        }
        if (visit[u] == 0) {
          visitpush(u);
          w += 3;
        }
      }
    }
    for (int32_t a = 0; a < nr; ++a) visit[reach[a]] = 0;
    t.work = w;
    t.done();
  }
  for (int32_t a = 0; a < nr; ++a) y[reach[a]] = 0.0;
  // Follows the zeroing, which covers the given columns too. A column named twice keeps its last
  // value.
  for (int32_t a = 0; a < n; ++a) y[columns[a]] = values[a];
  // The search lists a column after those it updates, so going backwards makes y[c] final before
  // it is used.
  for (int32_t a = nr - 1; a >= 0; --a) {
    const int32_t c = reach[a];
    if (g->l11len[c] <= 1) continue;
    const double v = y[c];
    const int64_t b = g->l11start[c], e = b + g->l11len[c] - 1;
    for (int64_t s = b; s < e; ++s) y[g->l11col[s]] -= g->l11val[s] * v;
  }
  *nreach = nr;
  whole.work = w + lens + static_cast<uint64_t>(nr);
  whole.done();
  bufenv_release(kSrc, __LINE__, g->pool, &stack);
  bufenv_release(kSrc, __LINE__, g->pool, &iter);
  bufenv_release(kSrc, __LINE__, g->zpool, &visit);
  return 0;
}

// Points into the record itself: later appends change what it shows, and it ends with glu_free.
const glu_stats *glu_getstats(const glu *g) { return &g->stats; }

void glu_printsummary(const glu *g) {
  sysenv *sys = g->sys;
  const glu_stats &s = g->stats;
  sysenv_printf(sys, "\nGLU summary\n");
  sysenv_printf(sys, "\nLiinf summary\n");
  const struct {
    const char *label;
    int64_t value;
  } ints[] = {{"# append", s.appends},       {"# append accepted", s.accepted},
              {"# append sym. dep.", s.symdep}, {"Symbolic nzs", s.symnz},
              {"Numerical zeros", s.numzeros}, {"Symbolic L11 nzs", s.syml11nz},
              {"L11 nzs", s.l11nz},           {"U11 nzs", s.u11nz},
              {"U21 nzs", s.u21nz},           {"# singular", s.singular}};
  for (const auto &e : ints) sysenv_printf(sys, "%-24s: %ld\n", e.label, static_cast<long>(e.value));
  sysenv_printf(sys, "\nRinf summary\n");
  sysenv_printf(sys, "%-24s: %18.6e\n", "max(|U11|)", s.maxu11);
  sysenv_printf(sys, "%-24s: %18.6e\n", "min(|diag(U11)|)", s.minpiv);
  sysenv_printf(sys, "%-24s: %18.6e\n", "max(|diag(U11)|)", s.maxpiv);
  sysenv_printf(sys, "\n");
  sysenv_printf(sys, "%24s  %12s %12s %12s %12s %12s\n", "", "Count", "Work", "Time", "R time%",
                "Work/Time");
  auto seconds = [g](int32_t t) { return nsclock_toseconds(g->task[t].ns); };
  // The small addition keeps the shares below from dividing by zero when timing is off.
  const double total = seconds(GLU_APPEND) + 1e-6;
  double parts = 0.0;
  for (int32_t t = GLU_PREPARE; t <= GLU_UPDATE; ++t) parts += seconds(t);
  sysenv_printf(sys, "%-24s  %12s %12s %12.2e %12.1f %12s\n", "Append", "", "", total,
                100.0 * parts / total, "");
  auto line = [&](int32_t t, bool share) {
    const glu_instrument &in = g->task[t];
    // Tasks that did not run are skipped, which also keeps unlabelled numbers out of the table.
    if (in.count <= 0) return;
    const double work = workcount_todouble(&in.work), time = seconds(t);
    // Without a measured time the share and the rate are left out, as the rate would divide by
    // zero.
    if (time == 0.0)
      sysenv_printf(sys, "%-24s: %12d %12.0e %12.2e\n", kTaskLabels[t], in.count, work, time);
    else if (share)
      sysenv_printf(sys, "%-24s: %12d %12.0e %12.2e %12.1f %12.0e\n", kTaskLabels[t], in.count, work,
                    time, 100.0 * time / total, work / time);
    else
      sysenv_printf(sys, "%-24s: %12d %12.0e %12.2e %12s %12.0e\n", kTaskLabels[t], in.count, work,
                    time, "", work / time);
  };
  for (int32_t t = GLU_PREPARE; t <= GLU_UPDATE; ++t) line(t, true);
  line(GLU_L11TSOLVE, false);
  line(GLU_L11TSYMBOLIC, false);
}
