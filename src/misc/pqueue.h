// Bucket priority queue for any priority >= 0 over caller-owned arrays:
// priorities below nbuckets have a list each, larger ones share an overflow
// list that is searched linearly. Also an indexed max-heap.
#ifndef KOVRA_MISC_PQUEUE_H
#define KOVRA_MISC_PQUEUE_H

#include <cstdint>

struct sysenv;

struct pqueue {
  sysenv *sys;
  int32_t nil;  // "no element" mark, normally the element count
  int32_t nbuckets;
  int32_t *heads;  // nbuckets list heads
  int32_t *inq;    // 1 when queued
  int32_t *prio;
  int32_t *prev;
  int32_t *next;
  int32_t minscan;   // lower bound of the smallest priority
  int32_t overflow;  // head of the list of priorities >= nbuckets
};

// inq, prio, prev and next must be zero for every element.
void pqueue_init(sysenv *sys, int32_t nil, int32_t nbuckets, int32_t *heads, int32_t *inq,
                 int32_t *prio, int32_t *prev, int32_t *next, pqueue *q);
void pqueue_put(pqueue *q, int32_t e, int32_t p);
void pqueue_remove(pqueue *q, int32_t e);
void pqueue_decrease(pqueue *q, int32_t e, int32_t d);
void pqueue_increase(pqueue *q, int32_t e, int32_t d);
// An element of smallest priority (left queued); 0 when the queue is empty.
int32_t pqueue_getmin(pqueue *q, int32_t *e, int32_t *p);
int32_t pqueue_firstat(const pqueue *q, int32_t p, int32_t *e);
int32_t pqueue_firstoverflow(const pqueue *q, int32_t *e);
int32_t pqueue_next(const pqueue *q, int32_t e, int32_t *nb);
int32_t pqueue_prev(const pqueue *q, int32_t e, int32_t *nb);
int32_t pqueue_inqueue(const pqueue *q, int32_t e);
int32_t pqueue_getprio(const pqueue *q, int32_t e, int32_t *p);

// Indexed max-heap: pos (element -> position, -1 when absent), heap
// (position -> element) and key (element -> key).
void iheap_siftup(int32_t *pos, int32_t *heap, const int32_t *key, int32_t i);
void iheap_siftdown(int32_t size, int32_t *pos, int32_t *heap, const int32_t *key, int32_t i);
// Adds the element e, stored by the caller at heap[*size].
void iheap_push(int32_t *size, int32_t *pos, int32_t *heap, const int32_t *key, int32_t e);
void iheap_build(int32_t n, int32_t *pos, int32_t *heap, const int32_t *key);
int32_t iheap_update(int32_t size, int32_t *pos, int32_t *heap, int32_t *key, int32_t newkey,
                     int32_t e);
int32_t iheap_remove(int32_t *size, int32_t *pos, int32_t *heap, int32_t *key, int32_t e);

#endif  // KOVRA_MISC_PQUEUE_H
