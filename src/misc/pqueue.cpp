// Bucket priority queue with an overflow list, and an indexed max-heap.
#include "misc/pqueue.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/misc/pqueue";

namespace {

int32_t &listhead(pqueue *q, int32_t p) {
  return p < q->nbuckets ? q->heads[p] : q->overflow;
}

void unlink(pqueue *q, int32_t e) {
  const int32_t pv = q->prev[e];
  const int32_t nx = q->next[e];
  if (pv != q->nil)
    q->next[pv] = nx;
  else
    listhead(q, q->prio[e]) = nx;
  if (nx != q->nil) q->prev[nx] = pv;
  q->inq[e] = 0;
  q->prio[e] = 0;
  q->prev[e] = 0;
  q->next[e] = 0;
}

}  // namespace

void pqueue_init(sysenv *sys, int32_t nil, int32_t nbuckets, int32_t *heads, int32_t *inq,
                 int32_t *prio, int32_t *prev, int32_t *next, pqueue *q) {
  q->sys = sys;
  q->nil = nil;
  q->nbuckets = nbuckets;
  q->heads = heads;
  q->inq = inq;
  q->prio = prio;
  q->prev = prev;
  q->next = next;
  q->minscan = 0;
  q->overflow = nil;
  for (int32_t k = 0; k < nbuckets; ++k) heads[k] = nil;
}

void pqueue_put(pqueue *q, int32_t e, int32_t p) {
  if (p < 0) sysenv_fatal(q->sys, kSrc, __LINE__, "e: %d p: %d<0", e, p);
  if (p < q->minscan) q->minscan = p;
  if (q->inq[e]) unlink(q, e);
  int32_t &h = listhead(q, p);
  q->prev[e] = q->nil;
  q->next[e] = h;
  if (h != q->nil) q->prev[h] = e;
  h = e;
  q->inq[e] = 1;
  q->prio[e] = p;
}

void pqueue_remove(pqueue *q, int32_t e) {
  sysenv_assert(q->sys, kSrc, __LINE__, q->inq[e] != 0);
  unlink(q, e);
}

void pqueue_decrease(pqueue *q, int32_t e, int32_t d) {
  if (!q->inq[e]) sysenv_fatal(q->sys, kSrc, __LINE__, "!pque->inq[e]");
  if (d > q->prio[e]) sysenv_fatal(q->sys, kSrc, __LINE__, "dec>pque->p[e]");
  pqueue_put(q, e, q->prio[e] - d);
}

void pqueue_increase(pqueue *q, int32_t e, int32_t d) {
  if (!q->inq[e]) sysenv_fatal(q->sys, kSrc, __LINE__, "%s", "");
  pqueue_put(q, e, q->prio[e] + d);
}

int32_t pqueue_getmin(pqueue *q, int32_t *e, int32_t *p) {
  for (int32_t k = q->minscan < 0 ? 0 : q->minscan; k < q->nbuckets; ++k) {
    if (q->heads[k] != q->nil) {
      q->minscan = k;
      *e = q->heads[k];
      *p = k;
      return 1;
    }
  }
  int32_t best = q->nil;
  for (int32_t k = q->overflow; k != q->nil; k = q->next[k])
    if (best == q->nil || q->prio[k] < q->prio[best]) best = k;
  if (best == q->nil) return 0;
  if (q->prio[best] < q->minscan) sysenv_fatal(q->sys, kSrc, __LINE__, "p error");
  q->minscan = q->prio[best];
  *e = best;
  *p = q->prio[best];
  return 1;
}

int32_t pqueue_firstat(const pqueue *q, int32_t p, int32_t *e) {
  if (p < 0 || p >= q->nbuckets || q->heads[p] == q->nil) return 0;
  *e = q->heads[p];
  return 1;
}

int32_t pqueue_firstoverflow(const pqueue *q, int32_t *e) {
  if (q->overflow == q->nil) return 0;
  *e = q->overflow;
  return 1;
}

int32_t pqueue_next(const pqueue *q, int32_t e, int32_t *nb) {
  if (q->next[e] == q->nil) return 0;
  *nb = q->next[e];
  return 1;
}

int32_t pqueue_prev(const pqueue *q, int32_t e, int32_t *nb) {
  if (q->prev[e] == q->nil) return 0;
  *nb = q->prev[e];
  return 1;
}

int32_t pqueue_inqueue(const pqueue *q, int32_t e) { return q->inq[e]; }

int32_t pqueue_getprio(const pqueue *q, int32_t e, int32_t *p) {
  *p = q->prio[e];
  return q->inq[e];
}

void iheap_siftup(int32_t *pos, int32_t *heap, const int32_t *key, int32_t i) {
  const int32_t e = heap[i];
  while (i > 0) {
    const int32_t parent = (i - 1) / 2;
    if (key[heap[parent]] >= key[e]) break;
    heap[i] = heap[parent];
    pos[heap[i]] = i;
    i = parent;
  }
  heap[i] = e;
  pos[e] = i;
}

void iheap_siftdown(int32_t size, int32_t *pos, int32_t *heap, const int32_t *key, int32_t i) {
  const int32_t e = heap[i];
  for (;;) {
    const int32_t l = 2 * i + 1;
    if (l >= size) break;
    int32_t c = l;
    if (l + 1 < size && key[heap[l + 1]] > key[heap[l]]) c = l + 1;
    if (key[heap[c]] <= key[e]) break;
    heap[i] = heap[c];
    pos[heap[i]] = i;
    i = c;
  }
  heap[i] = e;
  pos[e] = i;
}

void iheap_push(int32_t *size, int32_t *pos, int32_t *heap, const int32_t *key, int32_t e) {
  const int32_t i = (*size)++;
  heap[i] = e;
  pos[e] = i;
  iheap_siftup(pos, heap, key, i);
}

void iheap_build(int32_t n, int32_t *pos, int32_t *heap, const int32_t *key) {
  int32_t size = 0;
  for (int32_t i = 0; i < n; ++i) iheap_push(&size, pos, heap, key, heap[i]);
}

int32_t iheap_update(int32_t size, int32_t *pos, int32_t *heap, int32_t *key, int32_t newkey,
                     int32_t e) {
  if (pos[e] < 0) return 0;
  const int32_t old = key[e];
  key[e] = newkey;
  if (newkey < old)
    iheap_siftdown(size, pos, heap, key, pos[e]);
  else
    iheap_siftup(pos, heap, key, pos[e]);
  return 1;
}

int32_t iheap_remove(int32_t *size, int32_t *pos, int32_t *heap, int32_t *key, int32_t e) {
  if (pos[e] < 0) return 0;
  const int32_t i = pos[e];
  const int32_t last = heap[--(*size)];
  if (last != e) {
    // The last element takes e's place and e's key, then its own key moves it.
    const int32_t own = key[last];
    heap[i] = last;
    pos[last] = i;
    key[last] = key[e];
    iheap_update(*size, pos, heap, key, own, last);
  }
  pos[e] = -1;
  return 1;
}
