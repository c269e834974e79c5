// Backward solves with a ready LU factor: dense, the two halves of the sparse
// solve (U^T, then etas and L^T) and their combinations, and the reach of a
// pivot row through U.
#include "lu/lubslv.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lubas.h"
#include "lu/ludat.h"
#include "lu/lugslv.h"

static const char *const kSrc = "src/lu/lubslv";

namespace {

inline lugslv_factor lrows(const lu *o) {
  return {o->lfirr, o->luser, o->valr, o->subj, o->lnz, o->lrownodes};
}
inline lugslv_factor urows(const lu *o) {
  return {o->ufirr, o->uuser, o->valr, o->subj, o->nzu};
}

// The eta phase of a sparse backward solve: etas newest first, applied when
// their row is marked and above tol; new indices are marked and, with idx,
// listed. Returns the work.
uint64_t etasbw(lu *o, int32_t *nz, double *y, int32_t *idx, int32_t *mark, double tol) {
  uint64_t work = 0;
  const int32_t *subj = o->subj, *lupdbeg = o->lupdbeg;
  const double *valr = o->valr;
  // The count in a local, which the stores to idx cannot alias; each eta's
  // index runs up to 0 from its end, which sets the loop's exit flag.
  int32_t cnt = *nz;
  for (int32_t j = o->lupds - 1; j >= 0; --j) {
    const int32_t r = o->lupdrow[j];
    if (!mark[r] || !(std::fabs(y[r]) > tol)) continue;
    const double v = y[r];
    const int32_t s = lupdbeg[j + 1], e = lupdbeg[j];
    const int32_t *const se = subj + e;
    const double *const ve = valr + e;
    for (intptr_t k = static_cast<intptr_t>(s) - e; k != 0; ++k) {
      const intptr_t c = se[k];
      y[c] += ve[k] * v;
      if (!mark[c]) {
        // (c through an empty asm: the common path reads the marker by
        // the index and keeps no copy of it or of its place.)
        const intptr_t d = lugslv_unseen(c);
        mark[d] = 1;
        if (idx) idx[cnt] = static_cast<int32_t>(d);
        ++cnt;
      }
    }
    work += static_cast<uint64_t>((e - s) / 4);
  }
  *nz = cnt;
  return work;
}

// The eta phase of two solves in one walk over the etas: side a marks its
// pattern with bit 1, side b with bit 2, and each applies an eta when its
// own test passes, with the operations of etasbw in the same order. Returns
// the work of each in wa and wb.
void etasbwpair(lu *o, int32_t *nza, double *ya, int32_t *idxa, int32_t *nzb, double *yb,
                int32_t *idxb, int32_t *mark, double tol, uint64_t *wa, uint64_t *wb) {
  uint64_t worka = 0, workb = 0;
  const int32_t *subj = o->subj, *lupdbeg = o->lupdbeg;
  const double *valr = o->valr;
  int32_t ca = *nza, cb = *nzb;
  for (int32_t j = o->lupds - 1; j >= 0; --j) {
    const int32_t r = o->lupdrow[j], mr = mark[r];
    const bool ta = (mr & 1) && std::fabs(ya[r]) > tol;
    const bool tb = (mr & 2) && std::fabs(yb[r]) > tol;
    if (!ta && !tb) continue;
    const int32_t s = lupdbeg[j + 1], e = lupdbeg[j];
    const int32_t *const se = subj + e;
    const double *const ve = valr + e;
    const uint64_t w = static_cast<uint64_t>((e - s) / 4);
    const intptr_t k0 = static_cast<intptr_t>(s) - e;
    if (ta && tb) {
      // Both sums of an entry in one register, as in lugslv_scatterpair.
      const __m128d x = _mm_set_pd(yb[r], ya[r]);
      const intptr_t dy = yb - ya;
      for (intptr_t k = k0; k != 0; ++k) {
        const intptr_t c = se[k];
        double *const pa = ya + c;
        const __m128d p = _mm_mul_pd(_mm_set1_pd(ve[k]), x);
        const __m128d sum = _mm_add_pd(_mm_loadh_pd(_mm_load_sd(pa), pa + dy), p);
        _mm_storel_pd(pa, sum);
        _mm_storeh_pd(pa + dy, sum);
        const int32_t mc = mark[c];
        if (mc != 3) {
          const intptr_t d = lugslv_unseen(c);
          if (!(mc & 1)) idxa[ca++] = static_cast<int32_t>(d);
          if (!(mc & 2)) idxb[cb++] = static_cast<int32_t>(d);
          mark[d] = 3;
        }
      }
      worka += w, workb += w;
      continue;
    }
    double *const y = ta ? ya : yb;
    int32_t *const idx = ta ? idxa : idxb;
    int32_t &cnt = ta ? ca : cb;
    const int32_t bit = ta ? 1 : 2;
    const double v = y[r];
    for (intptr_t k = k0; k != 0; ++k) {
      const intptr_t c = se[k];
      y[c] += ve[k] * v;
      if (!(mark[c] & bit)) {
        const intptr_t d = lugslv_unseen(c);
        mark[d] |= bit;
        idx[cnt++] = static_cast<int32_t>(d);
      }
    }
    (ta ? worka : workb) += w;
  }
  *nza = ca, *nzb = cb;
  *wa = worka, *wb = workb;
}

// Without L the result is the eta phase's: entries at most tol leave the
// pattern (and are zeroed).
void droptiny(int32_t *nz, double *y, int32_t *idx, double tol) {
  int32_t w = 0;
  for (int32_t k = 0; k < *nz; ++k) {
    const int32_t i = idx[k];
    if (std::fabs(y[i]) > tol)
      idx[w++] = i;
    else
      y[i] = 0.0;
  }
  *nz = w;
}

// Copies the pattern into iwork, as the sparse L phases take their input;
// with a marker (nrow ints, zero off the pattern) also clears it on the
// pattern, in the same walk when the pattern is short.
void copyinput(int32_t nrow, int32_t n, const int32_t *__restrict idx, int32_t *__restrict iwork,
               int32_t *__restrict mark) {
  if (!mark || static_cast<int64_t>(n) * 8 >= nrow) {
    std::memcpy(iwork, idx, static_cast<size_t>(n) * sizeof(int32_t));
    if (mark) lugslv_clearmarks(nrow, mark, idx, n);
    return;
  }
  for (int32_t t = 0; t < n; ++t) {
    const int32_t i = idx[t];
    iwork[t] = i;
    mark[i] = 0;
  }
}

// Copies the pattern into iwork and moves the values into dwork, as the
// sparse L phases take their input; with a marker also clears it on the
// pattern, in the same walk.
void moveinput(int32_t n, const int32_t *__restrict idx, double *__restrict y,
               int32_t *__restrict iwork, double *__restrict dwork,
               int32_t *__restrict mark = nullptr) {
  for (int32_t t = 0; t < n; ++t) {
    const int32_t i = idx[t];
    iwork[t] = i;
    dwork[i] = y[i];
    y[i] = 0.0;
    if (mark) mark[i] = 0;
  }
}

}  // namespace

int32_t lubslv_btrandense(lu *o, double *c, double *y) {
  sysenv_assert(o->sys, kSrc, __LINE__, o->factormode == LU_READY);
  lubas_cleanuperm(o, 0);
  const int32_t nrow = o->nrow;
  const int32_t *subj = o->subj, *q = o->q;
  const double *valr = o->valr;
  {
    lutimer t(o);
    const int32_t *uperm = o->uperm, *ufirr = o->ufirr, *uuser = o->uuser;
    const double *udiag = o->udiag;
    uint64_t usum = 0;
    for (int32_t k = 0; k < nrow; ++k) {
      const int32_t r = uperm[k];
      const double z = c[q[r]] / udiag[r];
      y[r] = z;
      c[q[r]] = 0.0;
      for (int32_t e = ufirr[r], n = e + uuser[r]; e < n; ++e) c[subj[e]] -= valr[e] * z;
      usum += static_cast<uint64_t>(uuser[r]);
    }
    t.end(LUT_DENSEUBW, static_cast<uint64_t>(o->nzu) + static_cast<uint64_t>(nrow) + usum);
  }
  lutimer t(o);
  const int32_t *lupdbeg = o->lupdbeg;
  for (int32_t j = o->lupds - 1; j >= 0; --j) {
    const double v = y[o->lupdrow[j]];
    if (v == 0.0) continue;
    for (int32_t e = lupdbeg[j + 1]; e < lupdbeg[j]; ++e) y[subj[e]] += valr[e] * v;
  }
  if (o->lupds > 0)
    lustats_addwork(o, LUT_DENSELBW, static_cast<uint64_t>(lupdbeg[0] - lupdbeg[o->lupds]));
  const int32_t *lseq = o->lseq, *lfirr = o->lfirr, *luser = o->luser;
  for (int32_t k = nrow - 1; k >= 0; --k) {
    const int32_t p = lseq[k];
    const double v = y[p];
    if (v == 0.0) continue;
    for (int32_t e = lfirr[p], n = e + luser[p]; e < n; ++e) y[subj[e]] += valr[e] * v;
  }
  t.end(LUT_DENSELBW, static_cast<uint64_t>(o->wsze - o->lfacbeg));
  return 0;
}

int32_t lubslv_btransparseu(lu *o, int32_t n, double *cin, const int32_t *inidx, int32_t *nout,
                            double *y, double tol, int32_t *outidx, int64_t lent, int32_t *topo,
                            int32_t lenm, int32_t *mark) {
  sysenv_assert(o->sys, kSrc, __LINE__,
                o->factormode == LU_READY && lent >= o->ncol && lenm >= o->ncol);
  lugslv_stats st;
  lugslv_utsolve(o->sys, o->timing, o->nrow, o->invq, tol, o->udiag, urows(o), n, cin, inidx,
                 nout, y, outidx, &st, topo, mark);
  lugslv_countstats(o, LUT_SPARSEUBWSYM, LUT_SPARSEUBWNUM, LUT_SPARSEUBW, st);
  return 0;
}

namespace {

// lubslv_btransparsel; with markresult the marker ends at 1 exactly on the
// result instead of clear.
void btransparsel(lu *o, int32_t *nz, double *y, int32_t *idx, int64_t leni, int32_t *iwork,
                  int32_t lens, int32_t *mark, int64_t lend, bool markresult) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(o->ncol),
                    static_cast<uint64_t>(lens < 0 ? 0 : lens));
  if (*nz < 1) {
    lustats_count(o, LUT_SPARSELBW);
    lustats_addwork(o, LUT_SPARSELBW, 0);
    return;
  }
  lutimer whole(o);
  const int32_t nrow = o->nrow;
  const double tol6 = o->tol6;
  uint64_t ework = 0;
  // The pattern's marks of the eta phase are cleared as the L^T phase
  // takes its input, or at once when there is no L.
  const bool marked = o->lupds >= 1;
  {
    lutimer t(o);
    if (marked) {
      for (int32_t k = 0; k < *nz; ++k) mark[idx[k]] = 1;
      ework = etasbw(o, nz, y, idx, mark, tol6);
      if (o->lnz == 0)
        for (int32_t k = 0; k < *nz; ++k) mark[idx[k]] = 0;
    }
    t.end(LUT_SPARSELUPDBW, ework);
  }
  uint64_t lwork = 0;
  if (o->lnz != 0) {
    sysenv_assert(sys, kSrc, __LINE__, leni >= nrow && lens >= nrow && lend >= nrow);
    const int32_t n = *nz;
    copyinput(nrow, n, idx, iwork, marked ? mark : nullptr);
    lugslv_stats st;
    lugslv_lsolveinplace(sys, o->timing, nrow, 0, o->lseq, o->lnz, tol6, lrows(o), n, y, iwork,
                         nz, idx, mark, &st, iwork + nrow, markresult);
    lugslv_countstats(o, LUT_SPARSELBWSYM, LUT_SPARSELBWNUM, -1, st);
    lwork = st.symwork + st.numwork;
  } else {
    droptiny(nz, y, idx, tol6);
    if (markresult)
      for (int32_t k = 0; k < *nz; ++k) mark[idx[k]] = 1;
  }
  whole.end(LUT_SPARSELBW, ework + lwork);
}

}  // namespace

int32_t lubslv_btransparsel(lu *o, int32_t *nz, double *y, int32_t *idx, int64_t leni,
                            int32_t *iwork, int32_t lens, int32_t *mark, int64_t lend,
                            double *) {
  btransparsel(o, nz, y, idx, leni, iwork, lens, mark, lend, false);
  return 0;
}

int32_t lubslv_btransparse(lu *o, int32_t n, double *cin, const int32_t *inidx, int32_t *nout,
                           double *y, double tol, double, int32_t *outidx, int32_t *mark,
                           int64_t leni, int32_t *iwork, int64_t lend, double *) {
  const int32_t nrow = o->nrow;
  lubslv_btransparseu(o, n, cin, inidx, nout, y, tol, outidx, leni, iwork, nrow, mark);
  btransparsel(o, nout, y, outidx, leni, iwork, nrow, mark, lend, true);
  return 0;
}

int32_t lubslv_btransparsepair(lu *o, double tol, lubslv_rhs *a, lubslv_rhs *b, int32_t *mark,
                               int64_t leni, int64_t lend) {
  const int32_t nrow = o->nrow;
  lubslv_btransparseu(o, a->n, a->cin, a->inidx, a->nout, a->y, tol, a->outidx, leni, a->iwork,
                      nrow, mark);
  lubslv_btransparseu(o, b->n, b->cin, b->inidx, b->nout, b->y, tol, b->outidx, leni, b->iwork,
                      nrow, mark);
  // With times taken, or an empty side, the halves run one by one, so that
  // each has its own times.
  if (o->timing || *a->nout < 1 || *b->nout < 1) {
    for (lubslv_rhs *s : {a, b})
      lubslv_btransparsel(o, s->nout, s->y, s->outidx, leni, s->iwork, nrow, mark, lend,
                          s->dwork);
    return 0;
  }
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(o->ncol),
                    static_cast<uint64_t>(nrow));
  uint64_t ea = 0, eb = 0;
  // As in lubslv_btransparsel, the marks are cleared as L^T takes its input.
  const bool marked = o->lupds >= 1;
  if (marked) {
    for (int32_t k = 0; k < *a->nout; ++k) mark[a->outidx[k]] = 1;
    for (int32_t k = 0; k < *b->nout; ++k) mark[b->outidx[k]] |= 2;
    etasbwpair(o, a->nout, a->y, a->outidx, b->nout, b->y, b->outidx, mark, o->tol6, &ea, &eb);
    if (o->lnz == 0) {
      for (int32_t k = 0; k < *a->nout; ++k) mark[a->outidx[k]] = 0;
      for (int32_t k = 0; k < *b->nout; ++k) mark[b->outidx[k]] = 0;
    }
  }
  for (uint64_t w : {ea, eb}) {
    lustats_count(o, LUT_SPARSELUPDBW);
    lustats_addwork(o, LUT_SPARSELUPDBW, w);
  }
  uint64_t la = 0, lb = 0;
  if (o->lnz != 0) {
    sysenv_assert(sys, kSrc, __LINE__, leni >= nrow && lend >= nrow);
    lugslv_stats sa, sb;
    lugslv_side side[2];
    lubslv_rhs *rs[2] = {a, b};
    lugslv_stats *st[2] = {&sa, &sb};
    for (int32_t k = 0; k < 2; ++k) {
      lubslv_rhs *s = rs[k];
      const int32_t n = *s->nout;
      copyinput(nrow, n, s->outidx, s->iwork, marked ? mark : nullptr);
      side[k] = {n, s->y, s->iwork, s->nout, s->outidx, st[k], s->iwork + nrow};
    }
    lugslv_lsolveclearpair(nrow, 0, o->lseq, o->lnz, o->tol6, lrows(o), &side[0], &side[1],
                           mark);
    lugslv_countstats(o, LUT_SPARSELBWSYM, LUT_SPARSELBWNUM, -1, sa);
    lugslv_countstats(o, LUT_SPARSELBWSYM, LUT_SPARSELBWNUM, -1, sb);
    la = sa.symwork + sa.numwork;
    lb = sb.symwork + sb.numwork;
  } else {
    for (lubslv_rhs *s : {a, b}) droptiny(s->nout, s->y, s->outidx, o->tol6);
  }
  for (uint64_t w : {ea + la, eb + lb}) {
    lustats_count(o, LUT_SPARSELBW);
    lustats_addwork(o, LUT_SPARSELBW, w);
  }
  return 0;
}

int32_t lubslv_btransparsenodrop(lu *o, int32_t n, double *cin, const int32_t *inidx,
                                 int32_t *nout, double *y, int32_t *outidx, int64_t leni,
                                 int32_t *iwork, int32_t lenm, int32_t *mark, int64_t lend,
                                 double *dwork) {
  lubslv_btransparseu(o, n, cin, inidx, nout, y, 0.0, outidx, leni, iwork, lenm, mark);
  lubslv_btransparsel(o, nout, y, outidx, leni, iwork, lenm, mark, lend, dwork);
  return 0;
}

int32_t lubslv_btransparselmark(lu *o, int32_t *nz, double *y, int32_t *idx, int32_t *mark,
                                int64_t leni, double tol, int32_t *iwork, int64_t lend,
                                double *dwork) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_READY);
  lutimer whole(o);
  const int32_t nrow = o->nrow;
  uint64_t ework = static_cast<uint64_t>(o->lupds / 4);
  {
    lutimer t(o);
    ework += etasbw(o, nz, y, idx, mark, tol);
    t.end(LUT_SPARSELUPDBW, ework);
  }
  uint64_t lwork = 0;
  if (o->nzl > 0) {
    sysenv_assert(sys, kSrc, __LINE__, leni >= nrow && lend >= nrow);
    lugslv_stats st;
    if (idx) {
      const int32_t n = *nz;
      moveinput(n, idx, y, iwork, dwork, mark);
      lugslv_lsolve(sys, o->timing, nrow, 0, o->lseq, o->lnz, tol, lrows(o), n, dwork, iwork, nz,
                    y, idx, mark, &st, iwork + nrow);
    } else {
      // The pattern is only in the marker: a plain sweep of L^T.
      lutimer ts(o);
      const lugslv_factor f = lrows(o);
      int32_t count = 0;
      st.numwork = static_cast<uint64_t>(nrow);
      for (int32_t k = nrow - 1; k >= 0; --k) {
        const int32_t p = o->lseq[k];
        if (!mark[p] && y[p] == 0.0) continue;
        const double v = y[p];
        if (!(std::fabs(v) > tol)) {
          y[p] = 0.0;
          mark[p] = 0;
          continue;
        }
        mark[p] = 1;
        ++count;
        st.numwork += static_cast<uint64_t>(f.len[p]);
        for (int32_t e = f.start[p], n = e + f.len[p]; e < n; ++e) y[f.idx[e]] += f.val[e] * v;
      }
      *nz = count;
      if (o->timing) sysenv_elapsed(sys, &st.numtime, nullptr, &ts.t0);
    }
    lugslv_countstats(o, LUT_SPARSELBWSYM, LUT_SPARSELBWNUM, -1, st);
    lwork = st.symwork + st.numwork;
  }
  whole.end(LUT_SPARSELBW, ework + lwork);
  return 0;
}

int32_t lubslv_ureach(lu *o, int32_t k, int32_t *nreach, int32_t *reach, int32_t *nz,
                      double *zval, int32_t *zidx, int64_t lenr, int32_t *stack, int32_t lenm,
                      int32_t *mark, int64_t lend, double *dwork) {
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow;
  sysenv_assert(sys, kSrc, __LINE__,
                o->factormode == LU_READY && nrow == o->ncol && lenr >= nrow && lenm >= nrow &&
                    lend >= nrow);
  lutimer t(o);
  const int32_t *__restrict ufirr = o->ufirr, *__restrict uuser = o->uuser,
                            *__restrict subj = o->subj, *__restrict invq = o->invq;
  const int32_t *__restrict q = o->q;
  int32_t *__restrict mk = mark, *__restrict st = stack, *__restrict rc = reach;
  const int32_t r0 = invq[k];
  uint64_t work = 0;
  // The list fills from the end of reach: reverse finishing order. The node
  // on top of the stack is i, pivoting column ci, with its row's entries from
  // b, their count l and its next one p: a child pushed becomes i at once.
  // The marker is kept by column (every row of the ready factor pivots one),
  // so that a child met before is passed over without reading its row.
  int32_t pos = nrow, sp = 0;
  mk[k] = 1;
  st[sp++] = r0;
  int32_t i = r0, ci = k, b = ufirr[r0], l = uuser[r0], p = 0;
  for (;;) {
    bool pushed = false;
    while (p < l) {
      const int32_t c = subj[b + p];
      ++p;
      if (mk[c]) continue;
      mk[c] = 1;
      const int32_t ch = invq[c], lc = uuser[ch];
      if (lc == 0) {
        rc[--pos] = ch;
        continue;
      }
      mk[ci] = p + 1;
      st[sp++] = ch;
      i = ch;
      ci = c;
      b = ufirr[ch];
      l = lc;
      p = 0;
      pushed = true;
      break;
    }
    if (pushed) continue;
    mk[ci] = l + 1;
    --sp;
    rc[--pos] = i;
    work += static_cast<uint64_t>(l);
    if (sp == 0) break;
    i = st[sp - 1];
    ci = q[i];
    b = ufirr[i];
    l = uuser[i];
    p = mk[ci] - 1;
  }
  const int32_t n = nrow - pos;
  std::memmove(reach, reach + pos, static_cast<size_t>(n) * sizeof(int32_t));
  for (int32_t t2 = 0; t2 < n; ++t2) mark[q[reach[t2]]] = 0;
  *nreach = n;
  sysenv_assert(sys, kSrc, __LINE__, reach[0] == r0);
  lustats_count(o, LUT_SPARSEUBWSYM);
  lustats_addwork(o, LUT_SPARSEUBWSYM, work);
  lustats_count(o, LUT_SPARSEUBW);
  lustats_addwork(o, LUT_SPARSEUBW, work);
  if (o->timing) {
    t.addtime(LUT_SPARSEUBWSYM);
    t.addtime(LUT_SPARSEUBW);
  }
  if (!nz) return 0;
  lutimer tn(o);
  const double *valr = o->valr, *udiag = o->udiag;
  uint64_t nwork = 0;
  dwork[q[r0]] = 1.0;
  *nz = 0;
  for (int32_t t2 = 0; t2 < n; ++t2) {
    const int32_t i = reach[t2];
    const double v = dwork[q[i]];
    dwork[q[i]] = 0.0;
    if (!(std::fabs(v) > std::fabs(udiag[i]) * 1e-14)) continue;
    const double z = v / udiag[i];
    zval[i] = z;
    zidx[(*nz)++] = i;
    nwork += static_cast<uint64_t>(uuser[i]);
    lugslv_scatter<false, LUGSLV_SINGLE>(dwork, subj, valr, ufirr[i], ufirr[i] + uuser[i], z);
  }
  lustats_count(o, LUT_SPARSEUBWNUM);
  lustats_addwork(o, LUT_SPARSEUBWNUM, nwork);
  if (o->timing) {
    tn.addtime(LUT_SPARSEUBWNUM);
    tn.addtime(LUT_SPARSEUBW);
  }
  return 0;
}
