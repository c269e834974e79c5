// Candidate lists of the pricing.
#include "simplex/usimplexcand.h"

#include "cpub/sysenv.h"
#include "simplex/usimplexvec.h"

// Keeps scored indices in two halves, a compact array of the listed ones and a score array
// addressed by index, with a mark telling whether an index is listed. The unordered updates,
// usimplex_candset and usimplex_candaddabove, must be followed by usimplex_candsortprune before
// usimplex_candinsert or usimplex_candpopbest can rely on the order. They share the caller's
// record, which usimplex_candinit has to fill first.
static const char *const kSrc = "src/simplex/usimplexcand";

void usimplex_candinit(int32_t tag1, int32_t tag2, int32_t n, int32_t, int32_t *list,
                       int32_t *mark, double *score, usimplex_candlist *cand) {
  cand->tag1 = tag1;
  cand->tag2 = tag2;
  cand->spare = 0;
  cand->n = n;
  cand->count = 0;
  cand->list = list;
  cand->mark = mark;
  cand->score = score;
}

void usimplex_candset(sysenv *sys, usimplex_candlist *cand, int32_t j, double v) {
  sysenv_assert(sys, kSrc, __LINE__, j >= 0 && j < cand->n);
  // The mark keeps an index from being listed twice, so count cannot pass n while marks and list
  // agree.
  if (!cand->mark[j]) {
    cand->mark[j] = 1;
    cand->list[cand->count++] = j;
  }
  cand->score[j] = v;
}

void usimplex_candaddabove(sysenv *sys, usimplex_candlist *cand, int32_t j, double v, double thr) {
  if (v >= thr)
    usimplex_candset(sys, cand, j, v);
  else
    cand->score[j] = 0.0;
}

static void droplast(usimplex_candlist *cand) {
  const int32_t last = cand->list[--cand->count];
  cand->mark[last] = 0;
  cand->score[last] = 0.0;
}

void usimplex_candinsert(usimplex_candlist *cand, int32_t j, int32_t cap, double v, double thr) {
  int32_t *list = cand->list;
  double *score = cand->score;
  // With cap 3 and scores 9, 5, 2, a new 5 beats the 2, is appended and moves up one place to give
  // 9, 5, 5, 2; the count of 4 then exceeds cap and the 2 goes.
  if (cand->count < cap || (cand->count > 0 && v > score[list[cand->count - 1]])) {
    cand->mark[j] = 1;
    score[j] = v;
    int32_t p = cand->count++;
    list[p] = j;
    // Ahead of strictly smaller scores only: equal scores keep their order.
    while (p > 0 && v > score[list[p - 1]]) {
      list[p] = list[p - 1];
      list[p - 1] = j;
      --p;
    }
  }
  if (cand->count > 0 && (thr > score[list[cand->count - 1]] || cand->count > cap)) droplast(cand);
}

int32_t usimplex_candpopbest(usimplex_candlist *cand, int32_t *j, double *v) {
  if (cand->count == 0) {
    *j = -1;
    *v = 0.0;
    return 0;
  }
  *j = cand->list[0];
  *v = cand->score[*j];
  usimplex_candinsert(cand, *j, -1, -1.0, 0.0);
  return 1;
}

void usimplex_candsortprune(usimplex_candlist *cand, double thr) {
  int32_t *list = cand->list;
  const double *score = cand->score;
  const int32_t count = cand->count;
  // A pass carries the smallest remaining score to the end, so a list already in order costs a
  // single scan.
  for (int32_t pass = 0; pass < count; ++pass) {
    bool swapped = false;
    for (int32_t p = 0; p + 1 < count - pass; ++p) {
      if (score[list[p + 1]] > score[list[p]]) {
        const int32_t t = list[p];
        list[p] = list[p + 1];
        list[p + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  while (cand->count > 0 && thr > score[list[cand->count - 1]])
    cand->mark[list[--cand->count]] = 0;
}

void usimplex_candclear(usimplex_candlist *cand) {
  usimplex_clearworkvec(cand->list, cand->mark, cand->score, &cand->count, cand->n);
  cand->count = 0;
}
