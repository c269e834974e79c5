// Bounded bucket priority queue over elements 0 .. maxe-1 with priorities
// 0 .. maxp, one doubly linked list per priority, and a cursor for walking
// the queue in priority order. Insert, remove and re-prioritise are O(1).
#ifndef KOVRA_MISC_PRQUE_H
#define KOVRA_MISC_PRQUE_H

#include <cstdint>

struct sysenv;

struct prque {
  sysenv *sys;
  int32_t noprio;  // maxp + 1: priority of an element that is not queued
  int32_t maxe;    // element count; also the "no element" mark of every list
  int32_t maxp;
  int32_t cursor;  // current element of a walk; maxe at the end
  int32_t owned;   // 1 when the arrays belong to the queue
  int32_t *head;   // maxp + 1 list heads
  int32_t *prio;   // maxe priorities
  int32_t *next;   // maxe
  int32_t *prev;   // maxe
  int32_t minp;    // smallest non-empty priority, noprio when empty
  int32_t count;
};

prque *prque_create(sysenv *sys, int32_t maxe, int32_t maxp);
prque *prque_createshell(sysenv *sys);
// Lays the arrays over a caller's workspace of maxp + 3 maxe + 1 entries;
// 0 when it is too small.
int32_t prque_setup(prque *q, int32_t maxe, int32_t maxp, int64_t size, int32_t *work);
void prque_clear(prque *q);
void prque_destroy(prque **q);

// Queues e at the front of list p; an element already queued moves there.
inline void prque_insert(prque *q, int32_t e, int32_t p);
void prque_decrease(prque *q, int32_t e, int32_t d);
void prque_increase(prque *q, int32_t e, int32_t d);
void prque_remove(prque *q, int32_t e);
void prque_removeonly(prque *q, int32_t e);

// Cursor walk.
int32_t prque_seek(prque *q, int32_t e);
int32_t prque_first(prque *q);
int32_t prque_firstat(prque *q, int32_t p);
int32_t prque_next(prque *q);
int32_t prque_nextsame(prque *q);
int32_t prque_takeifprio(prque *q, int32_t *e, int32_t p);
int32_t prque_get(const prque *q, int32_t *e, int32_t *p);

// The out-of-line parts of prque_insert: the report of a bad element or
// priority, and the first non-empty priority above p (noprio when none).
[[noreturn]] void prque_badinsert(const prque *q, int32_t e, int32_t p);
int32_t prque_nonemptyabove(const prque *q, int32_t p);

// Inline, as the factorizations queue an element for nearly every entry they
// change; the removal of the cursor's element keeps to prque_remove.
inline void prque_insert(prque *q, int32_t e, int32_t p) {
  if (e < 0 || e >= q->maxe || p < 0 || p > q->maxp) prque_badinsert(q, e, p);
  const int32_t none = q->maxe, old = q->prio[e];
  int32_t *const head = q->head, *const next = q->next, *const prev = q->prev;
  if (old <= q->maxp) {
    if (q->count <= 0 || q->cursor == e) {
      prque_remove(q, e);
    } else {
      q->count--;
      const int32_t nx = next[e], pv = prev[e];
      if (pv == none)
        head[old] = nx;
      else
        next[pv] = nx;
      if (nx != none) prev[nx] = pv;
      if (head[old] == none && old == q->minp)
        q->minp = q->count > 0 ? prque_nonemptyabove(q, old) : q->noprio;
    }
  }
  const int32_t h = head[p];
  q->prio[e] = p;
  prev[e] = none;
  next[e] = h;
  if (h != none) prev[h] = e;
  head[p] = e;
  q->count++;
  if (p < q->minp) q->minp = p;
}

#endif  // KOVRA_MISC_PRQUE_H
