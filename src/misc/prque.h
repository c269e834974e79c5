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

void prque_insert(prque *q, int32_t e, int32_t p);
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

#endif  // KOVRA_MISC_PRQUE_H
