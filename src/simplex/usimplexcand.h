// Candidate lists of the pricing: indices with a score each, the scores in a
// full-length array so that an update costs O(1). Some operations keep the
// list sorted by decreasing score and bounded in length. The arrays belong
// to the caller; list, mark, score and count form a sparse work vector.
#ifndef KOVRA_SIMPLEX_USIMPLEXCAND_H
#define KOVRA_SIMPLEX_USIMPLEXCAND_H

#include <cstdint>

struct sysenv;

struct usimplex_candlist {
  int32_t tag1, tag2;  // the owner's values, not read here
  int32_t spare;
  int32_t n;           // index range
  int32_t count;       // listed indices
  int32_t *list;       // [n] the listed indices
  int32_t *mark;       // [n] 1 for a listed index
  double *score;       // [n] score by index; 0 off the list after a clear
};

// Fills the record over cleared arrays; count 0.
void usimplex_candinit(int32_t tag1, int32_t tag2, int32_t n, int32_t reserved, int32_t *list,
                       int32_t *mark, double *score, usimplex_candlist *cand);
// Lists j when it is not listed; score[j] = v in any case (order not kept).
void usimplex_candset(sysenv *sys, usimplex_candlist *cand, int32_t j, double v);
// v >= thr: as usimplex_candset. Otherwise score[j] = 0 (a listed j stays).
void usimplex_candaddabove(sysenv *sys, usimplex_candlist *cand, int32_t j, double v, double thr);
// Bounded insertion of an unlisted j into the sorted list: j goes in when the
// list holds fewer than cap entries or v beats the last score, behind any
// equal score; then the last entry goes when thr beats its score or the list
// exceeds cap (at most one removal).
void usimplex_candinsert(usimplex_candlist *cand, int32_t j, int32_t cap, double v, double thr);
// Reports the first listed index and its score, then applies the insertion
// rule to it with v = -1, cap = -1, thr = 0: with nonnegative scores the
// first entry stays and the last one is removed. 0 on an empty list (j = -1,
// v = 0), else 1.
int32_t usimplex_candpopbest(usimplex_candlist *cand, int32_t *j, double *v);
// Sorts by decreasing score (stable), then drops trailing entries whose score
// is below thr (their marks cleared, scores kept).
void usimplex_candsortprune(usimplex_candlist *cand, double thr);
// Empties the list, zeroing the marks and scores of the listed indices.
void usimplex_candclear(usimplex_candlist *cand);

#endif  // KOVRA_SIMPLEX_USIMPLEXCAND_H
