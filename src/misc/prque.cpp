// Bounded bucket priority queue.
#include "misc/prque.h"

#include <algorithm>

#include "cpub/sysenv.h"
#include "ivec/i32vec.h"

static const char *const kSrc = "src/misc/prque";

namespace {

void freearrays(prque *q) {
  if (!q->owned) return;
  sysenv_free(q->sys, kSrc, __LINE__, q->head);
  sysenv_free(q->sys, kSrc, __LINE__, q->prio);
  sysenv_free(q->sys, kSrc, __LINE__, q->next);
  sysenv_free(q->sys, kSrc, __LINE__, q->prev);
  q->head = q->prio = q->next = q->prev = nullptr;
  q->owned = 0;
}

void unlink(prque *q, int32_t e) {
  const int32_t p = q->prio[e];
  const int32_t nx = q->next[e];
  const int32_t pv = q->prev[e];
  q->prio[e] = q->noprio;
  if (pv == q->maxe)
    q->head[p] = nx;
  else
    q->next[pv] = nx;
  if (nx != q->maxe) q->prev[nx] = pv;
  if (q->head[p] == q->maxe && p == q->minp)
    q->minp = q->count > 0 ? prque_nonemptyabove(q, p) : q->noprio;
}

}  // namespace

int32_t prque_nonemptyabove(const prque *q, int32_t p) {
  for (int32_t k = p + 1; k <= q->maxp; ++k)
    if (q->head[k] != q->maxe) return k;
  return q->noprio;
}

void prque_badinsert(const prque *q, int32_t e, int32_t p) {
  sysenv_fatal(q->sys, kSrc, __LINE__, "0 <= e=%d <= maxe=%d  && 0 <= p=%d <= maxp=%d\n", e,
               q->maxe, p, q->maxp);
}

prque *prque_create(sysenv *sys, int32_t maxe, int32_t maxp) {
  auto *q = sysenv_callocn<prque>(sys, kSrc, __LINE__, 1);
  if (!q) return nullptr;
  q->sys = sys;
  q->owned = 1;
  q->head = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxp) + 1);
  // Zero elements is a valid queue: the element arrays are then absent.
  if (maxe > 0) {
    q->prio = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxe));
    q->next = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxe));
    q->prev = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(maxe));
  }
  if (maxe < 0 || maxp < 0 || !q->head || (maxe > 0 && (!q->prio || !q->next || !q->prev))) {
    prque_destroy(&q);
    return nullptr;
  }
  q->maxe = maxe;
  q->maxp = maxp;
  prque_clear(q);
  return q;
}

prque *prque_createshell(sysenv *sys) {
  auto *q = sysenv_callocn<prque>(sys, kSrc, __LINE__, 1);
  if (q) q->sys = sys;
  return q;
}

int32_t prque_setup(prque *q, int32_t maxe, int32_t maxp, int64_t size, int32_t *work) {
  sysenv_assert(q->sys, kSrc, __LINE__, work != nullptr);
  if (maxe < 0 || maxp < 0) return 0;
  const int64_t need = static_cast<int64_t>(maxp) + 3 * static_cast<int64_t>(maxe) + 1;
  if (size < need) return 0;
  freearrays(q);
  q->maxe = maxe;
  q->maxp = maxp;
  q->head = work;
  q->prio = work + maxp + 1;
  q->next = q->prio + maxe;
  q->prev = q->next + maxe;
  q->owned = 0;
  prque_clear(q);
  return 1;
}

void prque_clear(prque *q) {
  q->noprio = q->maxp + 1;
  q->minp = q->noprio;
  q->cursor = q->maxe;
  q->count = 0;
  i32vec_fill(q->maxp + 1, q->maxe, q->head);
  i32vec_fill(q->maxe, q->noprio, q->prio);
  i32vec_fill(q->maxe, q->maxe, q->next);
  i32vec_fill(q->maxe, q->maxe, q->prev);
}

void prque_destroy(prque **q) {
  if (!q || !*q) return;
  freearrays(*q);
  sysenv_free((*q)->sys, kSrc, __LINE__, *q);
  *q = nullptr;
}

void prque_decrease(prque *q, int32_t e, int32_t d) {
  if (e < 0 || e >= q->maxe)
    sysenv_fatal(q->sys, kSrc, __LINE__, "0 <= e=%d <= maxe=%d  && 0 <= p=%d <= maxp=%d\n", e,
                 q->maxe, 0, q->maxp);
  prque_insert(q, e, q->prio[e] - d);
}

void prque_increase(prque *q, int32_t e, int32_t d) {
  if (e < 0 || e >= q->maxe)
    sysenv_fatal(q->sys, kSrc, __LINE__, "0 <= e=%d <= maxe=%d  && 0 <= p=%d <= maxp=%d\n", e,
                 q->maxe, 0, q->maxp);
  prque_insert(q, e, q->prio[e] + d);
}

void prque_remove(prque *q, int32_t e) {
  sysenv_assert(q->sys, kSrc, __LINE__, e >= 0 && e < q->maxe);
  if (q->prio[e] > q->maxp) return;
  if (q->count <= 0) sysenv_fatal(q->sys, kSrc, __LINE__, "Neg. ele");
  q->count--;
  if (q->cursor == e) {
    if (q->count == 0)
      q->cursor = q->maxe;
    else if (q->next[e] != q->maxe)
      q->cursor = q->next[e];
    else {
      const int32_t p = prque_nonemptyabove(q, q->prio[e]);
      q->cursor = p <= q->maxp ? q->head[p] : q->maxe;
    }
  }
  unlink(q, e);
}

void prque_removeonly(prque *q, int32_t e) {
  sysenv_assert(q->sys, kSrc, __LINE__, e >= 0 && e < q->maxe);
  if (q->prio[e] > q->maxp) return;
  q->count--;
  if (q->cursor == e) q->cursor = q->next[e];
  unlink(q, e);
}

int32_t prque_seek(prque *q, int32_t e) {
  if (e < 0 || e >= q->maxe) sysenv_fatal(q->sys, kSrc, __LINE__, "%s", "");
  if (q->prio[e] > q->maxp) return 0;
  q->cursor = e;
  return 1;
}

int32_t prque_first(prque *q) {
  if ((q->count == 0) != (q->minp == q->noprio)) sysenv_fatal(q->sys, kSrc, __LINE__, "%s", "");
  if (q->count == 0) {
    q->cursor = q->maxe;
    return 0;
  }
  q->cursor = q->head[q->minp];
  return 1;
}

int32_t prque_firstat(prque *q, int32_t p) {
  if (p < 0 || p > q->maxp)
    sysenv_fatal(q->sys, kSrc, __LINE__, "p is out of bound. p: %d maxp: %d\n", p, q->maxp);
  if (q->head[p] == q->maxe) return 0;
  q->cursor = q->head[p];
  return 1;
}

int32_t prque_next(prque *q) {
  const int32_t c = q->cursor;
  if (c == q->maxe) return 0;
  if (q->next[c] != q->maxe) {
    q->cursor = q->next[c];
  } else {
    const int32_t p = prque_nonemptyabove(q, q->prio[c]);
    q->cursor = p <= q->maxp ? q->head[p] : q->maxe;
  }
  return 1;
}

int32_t prque_nextsame(prque *q) {
  if (q->cursor == q->maxe) return 0;
  q->cursor = q->next[q->cursor];
  return 1;
}

int32_t prque_takeifprio(prque *q, int32_t *e, int32_t p) {
  const int32_t c = q->cursor;
  if (c == q->maxe || q->prio[c] != p) return 0;
  *e = c;
  q->cursor = q->next[c];
  return 1;
}

int32_t prque_get(const prque *q, int32_t *e, int32_t *p) {
  if (q->cursor == q->maxe) return 0;
  *e = q->cursor;
  *p = q->prio[q->cursor];
  return 1;
}
