// Markowitz search with threshold pivoting, and the elimination step.
#include "lu/lupiv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lusto.h"
#include "misc/prque.h"

static const char *const kSrc = "src/lu/lupiv";

namespace {

inline bool queued(const prque *qu, int32_t e) { return qu->prio[e] <= qu->maxp; }
inline int32_t bucket(const prque *qu, int32_t p) {
  return p >= 0 && p <= qu->maxp ? qu->head[p] : qu->maxe;
}

// Largest magnitude among the active entries of column j (cached).
inline double colmaxof(lu *o, double *colmax, int32_t j) {
  double m = colmax[j];
  if (m >= 0.0) return m;
  // Two running maxima over alternate entries: the maximum does not depend on
  // the order (std::max keeps the running value against a NaN either way).
  const int32_t n = o->uusec[j];
  const int32_t *const pos = o->posr + o->ufirc[j];
  const double *const valr = o->valr;
  double m0 = 0.0, m1 = 0.0;
  int32_t t = 0;
  for (; t + 1 < n; t += 2) {
    m0 = std::max(m0, std::fabs(valr[pos[t]]));
    m1 = std::max(m1, std::fabs(valr[pos[t + 1]]));
  }
  if (t < n) m0 = std::max(m0, std::fabs(valr[pos[t]]));
  m = std::max(m0, m1);
  o->wsearch += static_cast<uint64_t>(n);
  colmax[j] = m;
  return m;
}

// Largest magnitude among the entries of row i in columns without a pivot (cached).
inline double rowmaxof(lu *o, double *rowmax, int32_t i) {
  double m = rowmax[i];
  if (m >= 0.0) return m;
  m = 0.0;
  const int32_t b = o->ufirr[i], n = o->uuser[i], nrow = o->nrow;
  for (int32_t e = b; e < b + n; ++e)
    if (o->invq[o->subj[e]] == nrow) m = std::max(m, std::fabs(o->valr[e]));
  o->wsearch += static_cast<uint64_t>(n);
  rowmax[i] = m;
  return m;
}

// The best candidate so far; the cost starts above any candidate's, so that
// one compare takes the first one.
struct Choice {
  int32_t row = 0, col = 0;
  int64_t cost = INT64_MAX;
  bool found = false;
  void offer(int32_t i, int32_t j, int64_t c) {
    if (c < cost) {
      row = i;
      col = j;
      cost = c;
      found = true;
    }
  }
};

// Columns of count 0 cannot supply a pivot.
void dropemptycols(prque *cq) {
  while (cq->head[0] != cq->maxe) prque_remove(cq, cq->head[0]);
}

void search1(lu *o, double *colmax, Choice &best, int32_t *front) {
  prque *rq = o->rowqueue, *cq = o->colqueue;
  const double abstol = o->abspivtol, reltol = o->relpivtol;
  const int32_t nrow = o->nrow, limit = o->searchlimit;
  const double *valr = o->valr;
  // Column singletons go to the front, row singletons to the back.
  for (int32_t j = bucket(cq, 1); j != cq->maxe; j = cq->next[j]) {
    const int32_t f = o->ufirc[j];
    if (std::fabs(valr[o->posr[f]]) >= abstol) {
      best.offer(o->subi[f], j, 0);
      return;
    }
  }
  while (rq->count > 0 && rq->head[0] != rq->maxe) prque_remove(rq, rq->head[0]);
  for (int32_t i = bucket(rq, 1), nx; i != rq->maxe; i = nx) {
    nx = rq->next[i];
    const int32_t e = o->ufirr[i], c = o->subj[e];
    if (!queued(cq, c)) {
      prque_remove(rq, i);
      continue;
    }
    if (std::fabs(valr[e]) >= abstol) {
      best.offer(i, c, 0);
      *front = 0;
      return;
    }
  }
  const int32_t kmax = std::min(o->ncol - o->stpf, nrow - o->stpf - o->stpb);
  int32_t examined = 0;
  uint64_t work = 0;
  for (int32_t k = 2; k <= kmax; ++k) {
    const int64_t k1 = k - 1;
    if (best.found && (examined >= limit || best.cost <= k1 * k1)) break;
    bool stop = false;
    for (int32_t j = bucket(cq, k), nx; j != cq->maxe && !stop; j = nx) {
      nx = cq->next[j];
      const double m = colmaxof(o, colmax, j);
      if (m < abstol) {
        prque_remove(cq, j);
      } else {
        const double thr = std::max(abstol, reltol * m);
        const int32_t b = o->ufirc[j], n = b + o->uusec[j];
        for (int32_t f = b; f < n; ++f)
          if (std::fabs(valr[o->posr[f]]) >= thr) {
            const int32_t i = o->subi[f];
            best.offer(i, j, (static_cast<int64_t>(o->uuser[i]) - 1) * k1);
          }
        work += static_cast<uint64_t>(k);
      }
      ++examined;
      stop = best.found && (best.cost <= k1 * k1 || examined >= limit);
    }
    if (stop) break;
    if (best.found && (examined >= limit || best.cost <= k1 * k)) break;
    for (int32_t i = bucket(rq, k), nx; i != rq->maxe && !stop; i = nx) {
      nx = rq->next[i];
      bool any = false;
      const int32_t b = o->ufirr[i], n = b + o->uuser[i];
      for (int32_t e = b; e < n; ++e) {
        const int32_t c = o->subj[e];
        if (o->invq[c] != nrow) continue;
        const double a = std::fabs(valr[e]);
        if (a < abstol || a < reltol * colmaxof(o, colmax, c)) continue;
        any = true;
        const int32_t cc = o->uusec[c];
        if (cc > k) best.offer(i, c, (static_cast<int64_t>(cc) - 1) * k1);
      }
      work += static_cast<uint64_t>(k);
      if (!any) prque_remove(rq, i);
      ++examined;
      stop = best.found && (best.cost <= k1 * k || examined >= limit);
    }
    if (stop) break;
  }
  o->wsearch += work;
}

void search2(lu *o, double *rowmax, double *colmax, Choice &best) {
  prque *rq = o->rowqueue, *cq = o->colqueue;
  const double abstol = o->abspivtol, reltol = o->relpivtol;
  const int32_t limit = o->searchlimit;
  const double *valr = o->valr;
  while (rq->count > 0 && rq->head[0] != rq->maxe) prque_remove(rq, rq->head[0]);
  const int32_t c0 = cq->minp, r0 = rq->count > 0 ? rq->minp : 0;
  const int32_t colroom = o->ncol - o->stpf, rowroom = o->nrow - o->stpf - o->stpb;
  if (colroom < r0 || rowroom < c0) return;
  int32_t t = std::min(c0, r0), j = c0, i = r0, examined = 0;
  uint64_t work = 0;
  for (;;) {
    while (j <= t) {
      const int64_t bound = (static_cast<int64_t>(j) - 1) * (i - 1);
      if (best.found && (examined >= limit || best.cost <= bound)) goto done;
      for (int32_t c = bucket(cq, j), nx; c != cq->maxe; c = nx) {
        nx = cq->next[c];
        const double m = colmaxof(o, colmax, c);
        if (m < abstol) {
          prque_remove(cq, c);
        } else {
          const double thr = std::max(abstol, reltol * m);
          const int32_t b = o->ufirc[c], n = b + o->uusec[c];
          for (int32_t f = b; f < n; ++f) {
            const double a = std::fabs(valr[o->posr[f]]);
            const int32_t r = o->subi[f], rc = o->uuser[r];
            if (a < thr || rc < t) continue;
            const int64_t cost = (static_cast<int64_t>(rc) - 1) * (j - 1);
            if (best.found && cost >= best.cost) continue;
            if (a >= reltol * rowmaxof(o, rowmax, r)) best.offer(r, c, cost);
          }
          work += static_cast<uint64_t>(j);
        }
        ++examined;
        if (best.found && (best.cost <= bound || examined >= limit)) goto done;
      }
      ++j;
    }
    if (t >= i) {
      while (i <= t) {
        const int64_t bound = (static_cast<int64_t>(i) - 1) * (j - 1);
        if (best.found && (examined >= limit || best.cost <= bound)) goto done;
        for (int32_t r = bucket(rq, i), nx; r != rq->maxe; r = nx) {
          nx = rq->next[r];
          const double m = rowmaxof(o, rowmax, r);
          if (m < abstol) {
            prque_remove(rq, r);
          } else {
            const double thr = std::max(abstol, reltol * m);
            const int32_t b = o->ufirr[r], n = b + o->uuser[r];
            for (int32_t e = b; e < n; ++e) {
              const int32_t c = o->subj[e];
              if (!queued(cq, c)) continue;
              const int32_t cc = o->uusec[c];
              const double a = std::fabs(valr[e]);
              if (cc <= t || a < thr) continue;
              const int64_t cost = (static_cast<int64_t>(cc) - 1) * (i - 1);
              if (best.found && cost >= best.cost) continue;
              if (a >= reltol * colmaxof(o, colmax, c)) best.offer(r, c, cost);
            }
            work += static_cast<uint64_t>(i);
          }
          ++examined;
          if (best.found && (best.cost <= bound || examined >= limit)) goto done;
        }
        ++i;
      }
    }
    if (colroom < i) break;
    ++t;
    if (rowroom < j) break;
  }
done:
  o->wsearch += work;
}

// Removes the column-copy entry at pool position f of column c (the last
// entry of the column takes its place).
inline void dropcolentry(int32_t *__restrict subi, int32_t *__restrict posr,
                         int32_t *__restrict posc, const int32_t *__restrict ufirc,
                         int32_t *__restrict uusec, int32_t c, int32_t f) {
  const int32_t last = ufirc[c] + --uusec[c];
  if (f != last) {
    subi[f] = subi[last];
    posr[f] = posr[last];
    posc[posr[f]] = f;
  }
}

inline void dropcolentry(lu *o, int32_t c, int32_t f) {
  dropcolentry(o->subi, o->posr, o->posc, o->ufirc, o->uusec, c, f);
}

// Removes the row entry at pool position e of row i (the last entry of the
// row takes its place).
inline void droprowentry(lu *o, int32_t i, int32_t e) {
  const int32_t last = o->ufirr[i] + --o->uuser[i];
  if (e != last) {
    o->valr[e] = o->valr[last];
    o->subj[e] = o->subj[last];
    o->posc[e] = o->posc[last];
    o->posr[o->posc[e]] = e;
  }
}

// A cancelled entry (pool position e of row i, column c) leaves both patterns.
// Cancellations are rare: kept out of line, the sweeps below keep their
// registers for the common path.
[[gnu::cold, gnu::noinline]] void dropcancelled(lu *o, int32_t i, int32_t c, int32_t e) {
  dropcolentry(o, c, o->posc[e]);
  droprowentry(o, i, e);
}

[[gnu::cold, gnu::noinline]] void droprowentrycold(lu *o, int32_t i, int32_t e) {
  droprowentry(o, i, e);
}

// Appends (i, c, v) to row i and to column c's pattern; both have room.
inline void appendentry(lu *o, int32_t i, int32_t c, double v) {
  const int32_t e = o->ufirr[i] + o->uuser[i]++;
  const int32_t f = o->ufirc[c] + o->uusec[c]++;
  o->valr[e] = v;
  o->subj[e] = c;
  o->posc[e] = f;
  o->subi[f] = i;
  o->posr[f] = e;
}

// Room for one more entry of column c; on a full pool the fallback runs and
// row i gets room for the `pending` entries it still expects.
int32_t colroom(lu *o, int32_t c, int32_t i, int32_t pending) {
  if (o->uusec[c] < o->uszec[c]) return 0;
  int32_t r = lusto_resizecol(o, c, o->uusec[c] + 1);
  if (r != 12) return r;
  r = lupiv_dropfallback(o);
  if (r != 0) return r;
  if (o->uuser[i] + pending > o->uszer[i]) {
    r = lusto_resizerow(o, i, o->uuser[i] + pending);
    if (r != 0) return r;
  }
  if (o->uusec[c] < o->uszec[c]) return 0;
  return lusto_resizecol(o, c, o->uusec[c] + 1);
}

// Room for n entries in row i, with the fallback on a full pool.
int32_t rowroom(lu *o, int32_t i, int32_t n) {
  if (n <= o->uszer[i]) return 0;
  int32_t r = lusto_resizerow(o, i, n);
  if (r != 12) return r;
  r = lupiv_dropfallback(o);
  if (r != 0) return r;
  return n <= o->uszer[i] ? 0 : lusto_resizerow(o, i, n);
}

// Moves row i to place pos of rowseq (positions in upermb).
inline void swapplace(lu *o, int32_t i, int32_t pos) {
  const int32_t from = o->upermb[i], other = o->rowseq[pos];
  o->rowseq[from] = other;
  o->upermb[other] = from;
  o->rowseq[pos] = i;
  o->upermb[i] = pos;
}

// Row i of the pivot column with multiplier m: a_iq (mark[qc] is -1, so that
// one test of the mark sorts every entry) leaves the row, and each entry in a
// marked column takes m times the pivot row's value, gets the row's stamp and
// leaves both patterns when it cancels. Returns the number of entries updated.
int32_t sweeprow(lu *o, int32_t i, double m, int32_t stamp, int32_t *mark, const double *dense,
                 uint64_t *work) {
  const int32_t *const subj = o->subj;
  double *const valr = o->valr;
  const double droptol = o->droptol;
  const std::ptrdiff_t b = o->ufirr[i];
  std::ptrdiff_t end = b + o->uuser[i];
  int32_t updated = 0;
  for (std::ptrdiff_t e = b; e < end;) {
    const int32_t c = subj[e], mk = mark[c];
    if (mk > 0) {
      mark[c] = stamp;
      ++updated;
      const double v = valr[e] + m * dense[c];
      if (std::fabs(v) <= droptol) {
        dropcancelled(o, i, c, static_cast<int32_t>(e));
        --end;
        continue;
      }
      valr[e] = v;
    } else if (mk < 0) {
      droprowentrycold(o, i, static_cast<int32_t>(e));
      --end;
      continue;
    }
    ++e;
  }
  *work += static_cast<uint64_t>(end - b);
  return updated;
}

// Column c of the pivot row's list, u its value there: each row of the pivot
// column (mark > 0) in its pattern takes its multiple of u and the column's
// stamp; an entry that cancels leaves both patterns. Returns the rows met.
int32_t sweepcol(lu *o, int32_t c, double u, int32_t stamp, int32_t *mark,
                 const double *rowmult) {
  const int32_t *const subi = o->subi, *const posr = o->posr;
  double *const valr = o->valr;
  const double droptol = o->droptol;
  const std::ptrdiff_t b = o->ufirc[c];
  std::ptrdiff_t end = b + o->uusec[c];
  int32_t hits = 0;
  for (std::ptrdiff_t f = b; f < end;) {
    const int32_t i = subi[f];
    if (mark[i] <= 0) {
      ++f;
      continue;
    }
    mark[i] = stamp;
    ++hits;
    const int32_t e = posr[f];
    const double v = valr[e] + rowmult[i] * u;
    if (std::fabs(v) <= droptol) {
      dropcancelled(o, i, c, e);
      --end;
      continue;
    }
    valr[e] = v;
    ++f;
  }
  return hits;
}

// The rows of the pivot column updated column by column: each list column's
// pattern is swept once for the rows it shares with the pivot column, and the
// rows it missed receive fill. rowmult holds the multipliers; mark, zero on
// entry and on return, stamps the rows.
int32_t updatebycols(lu *o, int32_t qc, int32_t nr, const int32_t *rows, const double *rowmult,
                     int32_t nlist, const int32_t *list, const double *dense, int32_t *mark,
                     int32_t lpos, uint64_t *work) {
  prque *rq = o->rowqueue;
  const double droptol = o->droptol;
  // a_iq leaves each row (its column entry goes with the whole column); the
  // multipliers form the L column in the order of the row-wise sweep.
  {
    const int32_t b = o->ufirc[qc];
    for (int32_t t = nr - 1; t >= 0; --t) {
      const int32_t i = rows[t];
      droprowentry(o, i, o->posr[b + t]);
      mark[i] = 1;
      if (!o->droplwhilefactor) {
        o->subj[lpos] = i;
        o->valr[lpos] = rowmult[i];
        ++lpos;
      }
    }
  }
  int32_t r = 0;
  for (int32_t s = 0; s < nlist && r == 0; ++s) {
    const int32_t c = list[s], stamp = s + 2;
    const double u = dense[c];
    *work += static_cast<uint64_t>(o->uusec[c]) + static_cast<uint64_t>(nr);
    const int32_t hits = sweepcol(o, c, u, stamp, mark, rowmult);
    // Each row of the pivot column lies at most once in the pattern, so the
    // walk for fill can stop once it has met all the rows the column missed.
    for (int32_t t = nr - 1, missed = nr - hits; t >= 0 && missed > 0; --t) {
      const int32_t i = rows[t];
      if (mark[i] == stamp) continue;
      --missed;
      const double v = rowmult[i] * u;
      if (!(std::fabs(v) > droptol)) continue;
      r = rowroom(o, i, o->uuser[i] + 1);
      if (r == 0) r = colroom(o, c, i, 1);
      if (r != 0) break;
      appendentry(o, i, c, v);
    }
  }
  for (int32_t t = 0; t < nr; ++t) {
    const int32_t i = rows[t], cnt = o->uuser[i];
    mark[i] = 0;
    if (r == 0 && rq->prio[i] != cnt && (o->pivotmode == 2 || queued(rq, i)))
      prque_insert(rq, i, cnt);
  }
  return r;
}

}  // namespace

void lupiv_search(lu *o, double *rowmax, double *colmax, int32_t *row, int32_t *col,
                  int32_t *front) {
  *row = o->nrow;
  *col = o->ncol;
  *front = 1;
  dropemptycols(o->colqueue);
  if (o->colqueue->count == 0) return;
  Choice best;
  if (o->pivotmode == 1)
    search1(o, colmax, best, front);
  else if (o->pivotmode == 2)
    search2(o, rowmax, colmax, best);
  else
    sysenv_fatal(o->sys, kSrc, __LINE__, "%s", "");
  if (!best.found) {
    *front = 1;
    return;
  }
  *row = best.row;
  *col = best.col;
}

void lupiv_clearfreelists(lu *o, int32_t rows) { lusto_clearfreelists(o, rows); }

int32_t lupiv_dropfallback(lu *o) {
  if (o->factormode != LU_FACTORING) return 12;
  if (!o->droplwhilefactor) {
    o->droplwhilefactor = 1;
    o->lbeg = o->wsze;
    o->lupds = 0;
  }
  if (!o->dropuwhilefactor) {
    o->dropuwhilefactor = 1;
    const int32_t nrow = o->nrow;
    for (int32_t k = 0; k < nrow; ++k) {
      if (k == o->stpf) k = nrow - o->stpb;
      if (k >= nrow) break;
      const int32_t i = o->rowseq[k];
      o->uuser[i] = 0;
      const int32_t r = lusto_resizerow(o, i, 0);
      if (r != 0) return r;
    }
    const int32_t r = lusto_buildcols(o, kSrc, __LINE__, nullptr);
    if (r != 0) return r;
  }
  return lusto_collectrows(o, kSrc, __LINE__);
}

int32_t lupiv_eliminate(lu *o, double *rowmax, double *colmax, int32_t p, int32_t qc,
                        int32_t front, int32_t *mark, double *dense, int64_t listsize,
                        int32_t *list, double *rowmult) {
  sysenv_assert(o->sys, kSrc, __LINE__, o->factormode == LU_FACTORING);
  const int32_t nrow = o->nrow, ncol = o->ncol;
  sysenv_assert(o->sys, kSrc, __LINE__,
                listsize >= static_cast<int64_t>(ncol) + static_cast<int64_t>(nrow));
  prque *rq = o->rowqueue, *cq = o->colqueue;
  const double droptol = o->droptol;
  const int32_t rp = o->uuser[p], cqn = o->uusec[qc];
  sysenv_assert(o->sys, kSrc, __LINE__, rp > 0 && cqn > 0);
  o->stats.searchwork += static_cast<double>(std::max(cqn - 1, 0)) *
                         static_cast<double>(std::max(rp - 1, 0));
  uint64_t work = static_cast<uint64_t>(rp);
  if (rowmax) {
    for (int32_t f = o->ufirc[qc], n = f + cqn; f < n; ++f) rowmax[o->subi[f]] = -1.0;
  }
  const bool elim = front && cqn > 1;
  // The rows of the pivot column are updated row by row, or, when their
  // entries outnumber those of the pivot row's columns, column by column
  // (then mark holds one stamp per row and needs nrow <= ncol).
  bool bycols = false;
  if (elim && rowmult && nrow <= ncol) {
    int64_t rowside = 0, colside = 0;
    for (int32_t f = o->ufirc[qc], n = f + cqn; f < n; ++f) rowside += o->uuser[o->subi[f]];
    // Every term of the column side is above cqn: the sum stops once it
    // reaches the row side, or is not begun when the bound does.
    if (static_cast<int64_t>(rp) * (cqn + 1) < rowside) {
      for (int32_t e = o->ufirr[p], n = e + rp; e < n && colside < rowside; ++e)
        colside += o->uusec[o->subj[e]] + static_cast<int64_t>(cqn);
      bycols = colside < rowside;
    }
  }

  // The pivot row leaves the column patterns; its other columns form the list.
  int32_t nlist = 0, pe = -1;
  {
    // The pools in locals: the loop's stores cannot move them.
    const int32_t *__restrict subj = o->subj, *__restrict ufirc = o->ufirc;
    int32_t *__restrict posc = o->posc, *__restrict subi = o->subi, *__restrict posr = o->posr,
                        *__restrict uusec = o->uusec;
    const double *__restrict valr = o->valr;
    const int32_t b = o->ufirr[p];
    const bool marks = elim && !bycols;
    for (int32_t e = b; e < b + rp; ++e) {
      const int32_t c = subj[e];
      colmax[c] = -1.0;
      dropcolentry(subi, posr, posc, ufirc, uusec, c, posc[e]);
      if (c == qc) {
        pe = e;
        continue;
      }
      list[nlist++] = c;
      if (marks) mark[c] = 1;
      if (elim) dense[c] = valr[e];
    }
  }
  sysenv_assert(o->sys, kSrc, __LINE__, pe >= 0);
  const double apq = o->valr[pe];
  mark[qc] = 0;
  lupiv_setpivot(o, p, qc, front, apq);

  // The pivot entry goes to the end of the row: the rest is p's U row.
  {
    const int32_t last = o->ufirr[p] + rp - 1;
    std::swap(o->valr[pe], o->valr[last]);
    std::swap(o->subj[pe], o->subj[last]);
    std::swap(o->posc[pe], o->posc[last]);
    o->uuser[p] = rp - 1;
    o->nzu += rp - 1;
    if (o->dropuwhilefactor) {
      o->uuser[p] = 0;
      const int32_t r = lusto_resizerow(o, p, 0);
      if (r != 0) return r;
    }
  }

  if (elim) {
    o->nzl += cqn - 1;
    if (!o->droplwhilefactor) {
      if (o->lbeg < o->uendr + cqn) {
        int32_t r = lusto_collectrows(o, kSrc, __LINE__);
        if (r != 0) return r;
        if (o->lbeg < o->uendr + cqn) {
          r = lupiv_dropfallback(o);
          if (r != 0) return r;
        }
        if (!o->droplwhilefactor && o->lbeg < o->uendr + cqn) return 12;
      }
      if (!o->droplwhilefactor) {
        o->lbeg -= cqn - 1;
        o->lfirc[p] = o->lbeg;
        o->lusec[p] = cqn - 1;
        o->lupds++;
      }
    }
    // The rows of the pivot column, in the column's order, right after the pivot.
    int32_t *rows = list + ncol;
    const int32_t nr = o->uusec[qc];
    {
      const int32_t b = o->ufirc[qc];
      for (int32_t t = 0; t < nr; ++t) {
        rows[t] = o->subi[b + t];
        swapplace(o, rows[t], o->stpf + t);
        // With room for them the multipliers are taken here, so that each row
        // is swept once below.
        if (rowmult) rowmult[rows[t]] = -o->valr[o->posr[b + t]] / apq;
      }
    }
    int32_t lpos = o->lfirc[p], stamp = 1;
    if (bycols) {
      const int32_t r = updatebycols(o, qc, nr, rows, rowmult, nlist, list, dense, mark, lpos,
                                     &work);
      if (r != 0) return r;
    }
    if (!bycols) mark[qc] = -1;
    for (int32_t t = bycols ? -1 : nr - 1; t >= 0; --t) {
      const int32_t i = rows[t];
      ++stamp;
      // a_iq leaves row i; its column entry is dropped with the whole column below.
      double m;
      if (rowmult) {
        m = rowmult[i];
      } else {
        double aiq = 0.0;
        const int32_t b = o->ufirr[i];
        for (int32_t e = b, n = b + o->uuser[i]; e < n; ++e)
          if (o->subj[e] == qc) {
            aiq = o->valr[e];
            droprowentry(o, i, e);
            break;
          }
        m = -aiq / apq;
      }
      if (!o->droplwhilefactor) {
        o->subj[lpos] = i;
        o->valr[lpos] = m;
        ++lpos;
      }
      int32_t fill = nlist - sweeprow(o, i, m, stamp, mark, dense, &work);
      if (fill == 1) {
        for (int32_t s = 0; s < nlist; ++s) {
          const int32_t c = list[s];
          if (mark[c] == stamp) continue;
          const double v = m * dense[c];
          if (std::fabs(v) > droptol) {
            const int32_t r = colroom(o, c, i, 1);
            if (r != 0) return r;
            appendentry(o, i, c, v);
          }
          break;
        }
      } else if (fill > 1) {
        int32_t r = rowroom(o, i, o->uuser[i] + fill);
        if (r != 0) return r;
        for (int32_t s = 0; s < nlist && fill > 0; ++s) {
          const int32_t c = list[s];
          if (mark[c] == stamp) continue;
          const double v = m * dense[c];
          if (std::fabs(v) > droptol) {
            r = colroom(o, c, i, fill);
            if (r != 0) return r;
            appendentry(o, i, c, v);
          }
          --fill;
        }
        work += static_cast<uint64_t>(nlist);
      }
      const int32_t cnt = o->uuser[i];
      if (rq->prio[i] != cnt && (o->pivotmode == 2 || queued(rq, i))) prque_insert(rq, i, cnt);
    }
    mark[qc] = 0;
    o->uusec[qc] = 0;
    const int32_t r = lusto_resizecol(o, qc, 0);
    if (r != 0) return r;
  } else if (o->uusec[qc] == 0) {
    const int32_t r = lusto_resizecol(o, qc, 0);
    if (r != 0) return r;
  }

  // Each list column lost its pivot-row entry. The queue ends as if every
  // queued one had moved down by one then and those whose count differs from
  // that had been queued anew in list order: first the columns whose count is
  // one less go to the front of their lists (mark -1), then the others.
  prque_remove(cq, qc);
  for (int32_t s = 0; s < nlist; ++s) {
    const int32_t c = list[s];
    if (queued(cq, c) && cq->prio[c] - 1 == o->uusec[c]) {
      prque_insert(cq, c, o->uusec[c]);
      mark[c] = -1;
    }
  }
  for (int32_t s = 0; s < nlist; ++s) {
    const int32_t c = list[s];
    const bool placed = mark[c] < 0;
    mark[c] = 0;
    if (!placed && o->invq[c] == nrow) prque_insert(cq, c, o->uusec[c]);
  }
  prque_remove(rq, p);
  o->wpivot += work;
  return 0;
}
