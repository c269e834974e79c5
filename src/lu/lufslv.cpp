// Forward solves with a ready LU factor: dense, bounded dense, and the two
// halves of the sparse solve (L and etas, then U), plus the sparse solve
// with dropping.
#include "lu/lufslv.h"

#include <cmath>
#include <cstring>

#include "cpub/sysenv.h"
#include "lu/lubas.h"
#include "lu/ludat.h"
#include "lu/lugslv.h"

static const char *const kSrc = "src/lu/lufslv";

namespace {

inline lugslv_factor lcols(const lu *o) {
  return {o->lfirc, o->lusec, o->valc, o->subi, o->lnz, o->lcolnodes};
}
// The U solves' keep thresholds |udiag[i]| tol: the arrays of the last two
// tolerances are kept (filled by the first plain sweep that needs them, then
// kept up to date by the updates), and a third tolerance takes the place of
// the older.
inline lugslv_factor ucols(lu *o, double tol) {
  int32_t k = 0;
  if (o->uthrtol[0] == tol) {
    k = 0;
  } else if (o->uthrtol[1] == tol) {
    k = 1;
  } else {
    k = o->uthrnext;
    o->uthrtol[k] = tol;
    o->uthrok[k] = 0;
  }
  o->uthrnext = 1 - k;
  return {o->ufirc,     o->uusec,   o->valc,
          o->subi,      o->nzu,     o->nrow - o->uordemptyrows,
          o->uordempty, o->uordpos, o->uthr + static_cast<size_t>(k) * o->maxnrow,
          &o->uthrok[k]};
}

// The L and eta phases of the dense solve (task 16).
void densel(lu *o, double *b) {
  lutimer t(o);
  const int32_t nrow = o->nrow;
  const int32_t *lseq = o->lseq, *lfirc = o->lfirc, *lusec = o->lusec, *subi = o->subi;
  const double *valc = o->valc;
  for (int32_t k = 0; k < nrow; ++k) {
    const int32_t p = lseq[k];
    const double m = b[p];
    if (m == 0.0) continue;
    for (int32_t f = lfirc[p], e = f + lusec[p]; f < e; ++f) b[subi[f]] += valc[f] * m;
  }
  const int32_t *subj = o->subj, *lupdbeg = o->lupdbeg;
  const double *valr = o->valr;
  for (int32_t j = 0; j < o->lupds; ++j) {
    const int32_t r = o->lupdrow[j];
    double s = b[r];
    for (int32_t e = lupdbeg[j + 1]; e < lupdbeg[j]; ++e) s += valr[e] * b[subj[e]];
    b[r] = s;
  }
  lustats_count(o, LUT_DENSELFW);
  lustats_addwork(o, LUT_DENSELFW, static_cast<uint64_t>(o->wsze - o->lfacbeg));
  if (o->lupds > 0)
    lustats_addwork(o, LUT_DENSELFW, static_cast<uint64_t>(lupdbeg[0] - lupdbeg[o->lupds]));
  t.addtime(LUT_DENSELFW);
}

// Dense forward solve; with bound > 0 a component beyond it is cut to 0.0.
int32_t densefw(lu *o, double *b, double *x, bool bounded, double bound) {
  sysenv_assert(o->sys, kSrc, __LINE__, o->factormode == LU_READY);
  densel(o, b);
  lubas_cleanuperm(o, 0);
  lutimer t(o);
  const int32_t nrow = o->nrow;
  const int32_t *uperm = o->uperm, *ufirr = o->ufirr, *uuser = o->uuser, *subj = o->subj;
  const int32_t *q = o->q;
  const double *valr = o->valr, *udiag = o->udiag;
  uint64_t work = static_cast<uint64_t>(nrow);
  int32_t r17 = 0;
  for (int32_t k = nrow - 1; k >= 0; --k) {
    const int32_t r = uperm[k];
    double d = b[r];
    b[r] = 0.0;
    for (int32_t e = ufirr[r], n = e + uuser[r]; e < n; ++e) d -= valr[e] * x[subj[e]];
    work += static_cast<uint64_t>(uuser[r]);
    if (bounded && !(std::fabs(d) < std::fabs(udiag[r]) * bound)) {
      x[q[r]] = 0.0;
      r17 = 17;
    } else {
      x[q[r]] = d / udiag[r];
    }
  }
  t.end(LUT_DENSEUFW, work);
  return r17;
}

// True where the marker at p is 0, read as one compare with the place.
inline bool unmarked(const int32_t *p) {
  uint32_t m;
  std::memcpy(&m, p, sizeof m);
  return m == 0;
}

// The first place k' in [k, 0) whose index se[k'] is marked, or 0 (k <= 0
// counts up to 0). Four entries a step past the first few: their marks are
// or-ed and tested once.
inline intptr_t firstmarked(const int32_t *__restrict se, intptr_t k,
                            const int32_t *__restrict mark) {
  for (; (k & 3) != 0; ++k)
    if (!unmarked(mark + se[k])) return k;
  while (k != 0 && (mark[se[k]] | mark[se[k + 1]] | mark[se[k + 2]] | mark[se[k + 3]]) == 0)
    k += 4;
  if (k != 0)
    while (unmarked(mark + se[k])) ++k;
  return k;
}

// The sum of ve[k'] x[se[k']] for k' from k up to 0, added in that order:
// the products four a step, then added one by one, the same rounded
// operations as one at a time.
inline double etasum(const int32_t *__restrict se, const double *__restrict ve, intptr_t k,
                     const double *__restrict x) {
  double sum = 0.0;
  for (; (k & 3) != 0; ++k) sum += ve[k] * x[se[k]];
  for (; k != 0; k += 4) {
    const double p0 = ve[k] * x[se[k]], p1 = ve[k + 1] * x[se[k + 1]];
    const double p2 = ve[k + 2] * x[se[k + 2]], p3 = ve[k + 3] * x[se[k + 3]];
    sum += p0;
    sum += p1;
    sum += p2;
    sum += p3;
  }
  return sum;
}

// The eta phase of the sparse forward solves on a marked pattern: an eta
// whose entries meet the pattern adds its sum to its row, which joins the
// pattern. With drop set the new value is stored as 0.0 when it cancels
// to tolerance 5 of the old one or falls to tolerance 6. Returns the work:
// per eta an eighth of the entries skipped before the first marked one and
// a quarter of the rest.
uint64_t etasfw(lu *o, int32_t *nz, double *x, int32_t *idx, int32_t *mark, bool drop) {
  uint64_t work = 0;
  const int32_t *subj = o->subj, *lupdbeg = o->lupdbeg;
  const double *valr = o->valr;
  const double tol5 = o->tol5, tol6 = o->tol6;
  for (int32_t j = 0; j < o->lupds; ++j) {
    const int32_t s = lupdbeg[j + 1], e = lupdbeg[j];
    // The index runs up to 0 from the end, so its step sets the loops' exit
    // flag: first to the first marked entry, then over the rest.
    const int32_t *const se = subj + e;
    intptr_t k = static_cast<intptr_t>(s) - e;
    k = firstmarked(se, k, mark);
    // (The counts are not negative: unsigned divisions, as shifts.)
    if (k == 0) {
      work += static_cast<uint32_t>(e - s) / 8;
      continue;
    }
    const int32_t f = static_cast<int32_t>(e + k);
    work += static_cast<uint32_t>(f - s) / 8 + static_cast<uint32_t>(e - f) / 4;
    // Past the first marked entry the sum runs over every entry: x is +0.0
    // off the pattern, and adding v (+0.0) to the sum leaves its bits (the
    // sum starts at +0.0, so it is never -0.0).
    const double sum = etasum(se, valr + e, k, x);
    const int32_t r = o->lupdrow[j];
    if (drop) {
      const double w = x[r], v = w + sum;
      if (std::fabs(w) * tol5 >= std::fabs(v) || tol6 >= std::fabs(v)) {
        x[r] = 0.0;
        continue;
      }
      x[r] = v;
    } else {
      x[r] += sum;
    }
    if (!mark[r]) {
      mark[r] = 1;
      idx[(*nz)++] = r;
    }
  }
  return work;
}

}  // namespace

int32_t lufslv_ftrandense(lu *o, double *b, double *x) { return densefw(o, b, x, false, 0.0); }

int32_t lufslv_ftrandensebounded(lu *o, double *b, double *x, double bound) {
  return densefw(o, b, x, true, bound);
}

int32_t lufslv_ftransparse(lu *o, int32_t *nz, double *x, int32_t *idx, int32_t *mark,
                           int64_t leni, int32_t *iwork, int64_t, double *) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  if (*nz < 1) {
    lustats_count(o, LUT_SPARSELFW);
    lustats_addwork(o, LUT_SPARSELFW, 0);
    return 0;
  }
  lutimer whole(o);
  const int32_t nrow = o->nrow;
  uint64_t lwork = 0, ework = 0;
  if (o->lnz >= 1) {
    sysenv_assert(sys, kSrc, __LINE__, leni >= nrow);
    const int32_t n = *nz;
    std::memcpy(iwork, idx, static_cast<size_t>(n) * sizeof(int32_t));
    lugslv_clearmarks(nrow, mark, idx, n);
    lugslv_stats st;
    lugslv_lsolveinplace(sys, o->timing, nrow, 1, o->lseq, o->lnz, 0.0, lcols(o), n, x, iwork, nz,
                         idx, mark, &st, iwork + nrow, true);
    lugslv_countstats(o, LUT_SPARSELFWSYM, LUT_SPARSELFWNUM, -1, st);
    lwork = st.symwork + st.numwork;
  }
  if (*nz > 0) {
    lutimer t(o);
    ework = etasfw(o, nz, x, idx, mark, false);
    t.end(LUT_SPARSELUPDFW, ework);
  }
  whole.end(LUT_SPARSELFW, lwork + ework);
  return 0;
}

int32_t lufslv_ftransparse2(lu *o, int32_t n, double *win, const int32_t *inidx, int32_t *nout,
                            double *xout, double, double droptol, int32_t *outidx, int64_t lent,
                            int32_t *topo, int64_t lenm, int32_t *mark) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  const int32_t nrow = o->nrow;
  sysenv_assert(sys, kSrc, __LINE__, lent >= nrow && lenm >= nrow);
  lugslv_stats st;
  lugslv_usolveorder(sys, o->timing, nrow, o->uord, o->uordn, o->q, droptol, o->udiag,
                     ucols(o, droptol), n, win, inidx, nout, xout, outidx, &st, topo, mark);
  lugslv_countstats(o, LUT_SPARSEUFWSYM, LUT_SPARSEUFWNUM, LUT_SPARSEUFW, st);
  return 0;
}

int32_t lufslv_ftransparse2pair(lu *o, const int32_t *n, double *const *win,
                                const int32_t *const *inidx, int32_t *nout, double *const *xout,
                                double droptol, int32_t *const *outidx, int64_t lent,
                                int32_t *topo, int64_t lenm, int32_t *mark, double *pair) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  const int32_t nrow = o->nrow;
  sysenv_assert(sys, kSrc, __LINE__, lent >= nrow && lenm >= nrow);
  lugslv_stats st[2];
  lugslv_usolveorderpair(sys, o->timing, nrow, o->uord, o->uordn, o->q, droptol, o->udiag,
                         ucols(o, droptol), n, win, inidx, nout, xout, outidx, st, topo, mark,
                         pair);
  for (int k = 0; k < 2; ++k)
    lugslv_countstats(o, LUT_SPARSEUFWSYM, LUT_SPARSEUFWNUM, LUT_SPARSEUFW, st[k]);
  return 0;
}

int32_t lufslv_ftransparsedrop(lu *o, int32_t n, double *x, int32_t *idx, int32_t *nout,
                               double *xout, double, double, int32_t *outidx, int64_t leni,
                               int32_t *iwork, int64_t lenm, int32_t *mark, int64_t lend,
                               double *dwork) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  const int32_t nrow = o->nrow;
  lutimer whole(o);
  uint64_t lwork = 0, ework = 0;
  int32_t nz = n;
  // The L phase leaves the marker on its result for the eta phase.
  bool marked = false;
  if (o->lnz >= 1 && n >= 1) {
    sysenv_assert(sys, kSrc, __LINE__, leni >= nrow && lend >= nrow);
    std::memcpy(iwork, idx, static_cast<size_t>(n) * sizeof(int32_t));
    lugslv_stats st;
    lugslv_lsolveinplace(sys, o->timing, nrow, 1, o->lseq, o->lnz, o->tol6, lcols(o), n, x, iwork,
                         &nz, idx, mark, &st, iwork + nrow, true);
    lugslv_countstats(o, LUT_SPARSELFWSYM, LUT_SPARSELFWNUM, -1, st);
    lwork = st.symwork + st.numwork;
    marked = true;
  }
  if (nz >= 1) {
    sysenv_assert(sys, kSrc, __LINE__, lenm >= o->ncol);
    lutimer t(o);
    if (!marked)
      for (int32_t k = 0; k < nz; ++k) mark[idx[k]] = 1;
    ework = etasfw(o, &nz, x, idx, mark, true);
    lugslv_clearmarks(nrow, mark, idx, nz);
    t.end(LUT_SPARSELUPDFW, ework);
  }
  whole.end(LUT_SPARSELFW, lwork + ework);

  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY && leni >= nrow && lenm >= nrow);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nrow),
                    static_cast<uint64_t>(lend < 0 ? 0 : lend));
  lugslv_stats st;
  lugslv_usolvedroporder(sys, o->timing, nrow, o->uord, o->uordn, o->q, o->tol5, o->tol6,
                         o->udiag, ucols(o, o->tol6), nz, x, idx, nout, xout, outidx, &st, iwork,
                         mark, dwork);
  lugslv_countstats(o, LUT_SPARSEUFWSYM, LUT_SPARSEUFWNUM, LUT_SPARSEUFW, st);
  return 0;
}
