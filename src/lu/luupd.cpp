// Forrest-Tomlin column replacement in a ready LU factor and the rule that
// says when a new factorization is due.
#include "lu/luupd.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "cpub/sysenv.h"
#include "cpub/workcount.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufslv.h"
#include "lu/lugslv.h"
#include "lu/lusto.h"

// Swaps one column of a ready factor in place. The new column is solved through L and the etas
// into the spike, the reach of the old pivot row is searched, and luupd_update eliminates that row
// and tests the new pivot. Only then does it change U: old column out, spike in, eta appended,
// pivot row emptied and moved to the end of the order. Entries live in both the row and the column
// pool, so the small helpers mend the link of the entry they shift.
static const char *const kSrc = "src/lu/luupd";

namespace {

// Spike entries and multipliers not above this are taken as zero.
constexpr double kTiny = 1e-14;

// Removes the entry at row-pool place e from row r; the row's last entry
// takes its place.
inline void cutfromrow(lu *o, int32_t r, int32_t e) {
  // Only the row side changes; the caller has to remove the entry's twin in the column pool. Order
  // inside a row carries no meaning, so the last entry can fill the gap.
  const int32_t last = o->ufirr[r] + --o->uuser[r];
  if (e == last) return;
  o->valr[e] = o->valr[last];
  o->subj[e] = o->subj[last];
  o->posc[e] = o->posc[last];
  o->posr[o->posc[e]] = e;
}

// The same for the entry at column-pool place f of column c.
inline void cutfromcol(lu *o, int32_t c, int32_t f) {
  // Leaves the row side alone, so the caller resets uuser itself.
  const int32_t last = o->ufirc[c] + --o->uusec[c];
  if (f == last) return;
  o->valc[f] = o->valc[last];
  o->subi[f] = o->subi[last];
  o->posr[f] = o->posr[last];
  o->posc[o->posr[f]] = f;
}

// Moves row r to the end of the U order list (q[r] already holds its new
// column).
void movetoend(lu *o, int32_t r) {
  // The order is kept twice: as a list linked by upermf and upermb with nrow as end mark, and as
  // (row, column) pairs in uord. A moved row leaves its old pair behind; place t is live only
  // while uordpos of its row is t.
  const int32_t nrow = o->nrow;
  const int32_t prev = o->upermb[r], next = o->upermf[r];
  if (prev != nrow)
    o->upermf[prev] = next;
  else
    o->upermfirst = next;
  if (next != nrow)
    o->upermb[next] = prev;
  else
    o->upermlast = prev;
  if (o->upermlast != nrow)
    o->upermf[o->upermlast] = r;
  else
    o->upermfirst = r;
  o->upermb[r] = o->upermlast;
  o->upermf[r] = nrow;
  o->upermlast = r;
  o->upermdirty = 1;
  // uordemptyrows counts the live rows placed below uordempty, so a row leaving that part is taken
  // off.
  if (o->uordpos[r] < o->uordempty) --o->uordemptyrows;
  // The old place keeps r; until r is appended it has no live place.
  o->uordpos[r] = -1;
  // With maxnrow = nrow = 100 this happens at 200 pairs; closing the gaps leaves the 99 other rows
  // at places 0 to 98, and r goes to 99. k never passes t, so the pairs can shift in place.
  if (o->uordn == 2 * o->maxnrow) {
    // Full: close the left places, keeping the order.
    int32_t k = 0, empty = 0;
    for (int32_t t = 0; t < o->uordn; ++t) {
      const int32_t i = o->uord[2 * t];
      if (o->uordpos[i] != t) continue;
      if (t < o->uordempty) ++empty;
      o->uord[2 * k] = i;
      o->uord[2 * k + 1] = o->uord[2 * t + 1];
      o->uordpos[i] = k++;
    }
    o->uordn = k;
    o->uordempty = o->uordemptyrows = empty;
  }
  o->uordpos[r] = o->uordn;
  o->uord[2 * o->uordn] = r;
  o->uord[2 * o->uordn + 1] = o->q[r];
  o->uordn++;
}

}  // namespace

void luupd_worksize(int32_t m, int32_t n, int32_t *isize, int32_t *msize, int32_t *dsize) {
  *isize = m + 3 * n;
  *msize = m + 2 * n;
  *dsize = 2 * n;
}

// Computed in 64 bits, since m + 3n leaves the int32_t range from m = n = 536870912 on.
void luupd_worksize64(int32_t m, int32_t n, int64_t *isize, int64_t *msize, int64_t *dsize) {
  *isize = static_cast<int64_t>(m) + 3 * static_cast<int64_t>(n);
  *msize = static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  *dsize = 2 * static_cast<int64_t>(n);
}

int32_t luupd_replacecol(lu *o, int32_t k, int32_t idx, int32_t nnz, double *colvals,
                         int32_t *collist, int32_t leni, int32_t *iwork, int32_t lenm,
                         int32_t *mark, int32_t lend, double *dwork) {
  sysenv_assert(o->sys, kSrc, __LINE__, o->factormode == LU_READY && lenm >= o->nrow);
  // nnz goes into the solve by address and may come back changed, so the marks are cleared by the
  // resulting list, not by the one marked here.
  for (int32_t t = 0; t < nnz; ++t) mark[collist[t]] = 1;
  lufslv_ftransparse(o, &nnz, colvals, collist, mark, leni, iwork, lend, dwork);
  for (int32_t t = 0; t < nnz; ++t) mark[collist[t]] = 0;
  return luupd_replacecolftran(o, k, idx, nnz, colvals, collist, leni, iwork, lenm, mark, lend,
                               dwork);
}

int32_t luupd_replacecolftran(lu *o, int32_t k, int32_t idx, int32_t nnz, double *spikevals,
                              int32_t *spikelist, int64_t leni, int32_t *iwork, int32_t lenm,
                              int32_t *mark, int32_t lend, double *dwork) {
  const int32_t nrow = o->nrow;
  int32_t nreach = 0;
  // The reach fills the first nrow ints of iwork; the rest serves as rwork, its length shortened
  // to match.
  lubslv_ureach(o, k, &nreach, iwork, nullptr, nullptr, nullptr, leni - nrow, iwork + nrow, lenm,
                mark, lend, dwork);
  return luupd_update(o, k, idx, nreach, iwork, nnz, spikevals, spikelist, leni - nrow,
                      iwork + nrow, lenm, mark, lend, dwork);
}

int32_t luupd_update(lu *o, int32_t k, int32_t idx, int32_t nreach, const int32_t *reach,
                     int32_t nnz, double *spike, int32_t *list, int64_t lenr, int32_t *rwork,
                     int32_t lenm, int32_t *, int32_t lend, double *dwork) {
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  lutimer whole(o);
  sysenv_assert(sys, kSrc, __LINE__,
                o->factormode == LU_READY && nrow == ncol && o->lupds <= o->mlu && nreach >= 1);
  // r0 is the row whose pivot lies in the old column, and the reach must begin with it. idx must
  // be k itself or a column without a pivot row, which invq shows as nrow.
  const int32_t r0 = o->invq[k];
  sysenv_assert(sys, kSrc, __LINE__, reach[0] == r0 && o->q[r0] == k);
  sysenv_assert(sys, kSrc, __LINE__, idx == k || (idx >= 0 && idx < ncol && o->invq[idx] == nrow));
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(nrow),
                    static_cast<uint64_t>(lenr < 0 ? 0 : lenr));
  sysenv_checkspace(sys, kSrc, __LINE__,
                    static_cast<uint64_t>(nrow) + 2 * static_cast<uint64_t>(ncol),
                    static_cast<uint64_t>(lenm < 0 ? 0 : lenm));
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(ncol),
                    static_cast<uint64_t>(lend < 0 ? 0 : lend));
  const int32_t *q = o->q;
  double *eta = dwork + nrow;  // eta values; their rows in rwork

  // Spike entries that are practically zero leave the list.
  int32_t l = 0;
  {
    lutimer t(o);
    for (int32_t s = 0; s < nnz; ++s) {
      const int32_t i = list[s];
      // Dropped values are also zeroed, because the elimination reads spike[i] for the rows of the
      // reach, listed or not. A NaN fails the test and is zeroed too.
      if (std::fabs(spike[i]) > kTiny)
        list[l++] = i;
      else
        spike[i] = 0.0;
    }
    t.end(LUT_UPDSYM, static_cast<uint64_t>(nnz > 0 ? nnz : 0));
  }

  // Eliminate row r0 by the rows of its reach, in topological order.
  int32_t m = 0;
  double hmax = 0.0, imax = 0.0, total = 0.0;
  {
    lutimer t(o);
    uint64_t work = 0;
    const int32_t *__restrict ufirr = o->ufirr, *__restrict uuser = o->uuser;
    const int32_t *__restrict subj = o->subj;
    const double *__restrict valr = o->valr, *__restrict udiag = o->udiag;
    // dwork holds row r0 spread out by column; its pivot is not among the entries, as the diagonal
    // lives in udiag.
    for (int32_t e = ufirr[r0], n = e + uuser[r0]; e < n; ++e) dwork[subj[e]] = valr[e];
    auto eliminate = [&](auto form) {
      // A 6 in the column that row i pivots with 3 gives j = 2: -2 goes into the eta, and a spike
      // entry of 5 in row i adds 10 to total. With spike[r0] = 12 the new pivot is 2. The order
      // matters, since taking off row i can fill columns pivoted by later rows.
      for (int32_t s = 1; s < nreach; ++s) {
        const int32_t i = reach[s];
        const double j = dwork[q[i]] / udiag[i];
        // Cleared once read, so this half of dwork is zero again after the loop.
        dwork[q[i]] = 0.0;
        imax = std::max(imax, std::fabs(spike[i]));
        if (!(std::fabs(j) > kTiny)) continue;
        rwork[m] = i;
        eta[m] = -j;
        ++m;
        hmax = std::max(hmax, std::fabs(j));
        total += spike[i] * j;
        work += static_cast<uint64_t>(uuser[i]);
        lugslv_scatter<false, decltype(form)::value>(dwork, subj, valr, ufirr[i],
                                                     ufirr[i] + uuser[i], j);
      }
    };
    lugslv_byform(lugslv_nodeform(o->nzu, nrow), eliminate);
    t.end(LUT_UPDNUMERIC, work);
  }
  const double p = spike[r0] - total;
  dwork[idx] = 0.0;

  lutimer tu(o);
  uint64_t work = 0;
  int32_t etaleft = m;  // eta values not yet cleared
  auto finish = [&](int32_t code) {
    // eta is part of dwork, which must go back zero. Once the values are in the pool etaleft is 0.
    for (int32_t t = 0; t < etaleft; ++t) eta[t] = 0.0;
    tu.end(LUT_UPDU, work);
    whole.end(LUT_UPDATE, 0);
    return code;
  };
  auto outofroom = [&]() {
    o->outofspace = o->numupd < 101 ? 1 : 0;
    o->factormode = LU_INVALID;
    return finish(14);
  };
  // U is still untouched here, so a refusal only has to clear the spike. The second test measures
  // p against terms that may have cancelled: hmax = 1000, imax = 100 and tol4 = 1e-9 ask for more
  // than 1e-4. Without multipliers hmax is 0, and the <= still refuses a zero p.
  if (std::fabs(p) < o->abspivtol || std::fabs(p) <= o->tol4 * hmax * imax) {
    for (int32_t s = 0; s < l; ++s) spike[list[s]] = 0.0;
    return finish(13);
  }

  // The old column leaves U; the new pivot takes its place in row r0.
  const int32_t oldlen = o->uusec[k];
  // Only the row side is cut entry by entry; the column side is emptied at once by uusec[k] = 0.
  for (int32_t f = o->ufirc[k], n = f + oldlen; f < n; ++f) cutfromrow(o, o->subi[f], o->posr[f]);
  o->nzu -= oldlen;
  o->uusec[k] = 0;
  if (idx != k) o->invq[k] = nrow;
  // Must precede the spike's insertion: a shortage there can rebuild the column copy, which lays
  // out the columns it finds in q.
  o->q[r0] = idx;
  o->invq[idx] = r0;
  o->udiag[r0] = p;
  // The U solves' kept thresholds follow the new pivot.
  for (int32_t t = 0; t < 2; ++t)
    if (o->uthrok[t])
      o->uthr[static_cast<size_t>(t) * o->maxnrow + r0] = std::fabs(p) * o->uthrtol[t];
  work += 6 * static_cast<uint64_t>(oldlen) + 6 * static_cast<uint64_t>(l);

  // The spike becomes column idx of U (row r0 holds its pivot). A slot
  // that grows moves, but the pools stay where they are: their addresses
  // and the slot arrays' are read once.
  {
    double *const valr = o->valr, *const valc = o->valc;
    int32_t *const subj = o->subj, *const posc = o->posc, *const subi = o->subi,
                   *const posr = o->posr;
    int32_t *const ufirr = o->ufirr, *const uuser = o->uuser, *const uszer = o->uszer;
    const double droptol = o->droptol;
    // References, because a resize can change the start, count and slot size of column idx between
    // two entries.
    int32_t &ufirc = o->ufirc[idx], &uusec = o->uusec[idx];
    const int32_t &uszec = o->uszec[idx];
    int32_t added = 0;
    for (int32_t s = 0; s < l; ++s) {
      const int32_t i = list[s];
      const double v = spike[i];
      spike[i] = 0.0;
      if (i == r0 || !(std::fabs(v) > droptol)) continue;
      // The row comes first, as its growth can repack both pools, and the column's room is tested
      // after that. The column asks for all entries that may still come: uusec = 2, s = 2 and l =
      // 6 ask for 6 and get 8 places when nrow is at least 8.
      if ((uuser[i] == uszer[i] && lusto_resizerow(o, i, uuser[i] + 1) != 0) ||
          (uusec == uszec && lusto_resizecol(o, idx, uusec + (l - s)) != 0)) {
        for (int32_t t = s + 1; t < l; ++t) spike[list[t]] = 0.0;
        o->nzu += added;
        return outofroom();
      }
      const int32_t e = ufirr[i] + uuser[i]++;
      const int32_t f = ufirc + uusec++;
      valr[e] = v;
      subj[e] = idx;
      posc[e] = f;
      valc[f] = v;
      subi[f] = i;
      posr[f] = e;
      ++added;
    }
    o->nzu += added;
  }

  // The eta goes below the others in the row pool.
  if (m >= 1) {
    lutimer t(o);
    // The eta takes the m places right below lbeg, which both pools must leave free: with lbeg =
    // 1000 and m = 3, places 997 to 999.
    if (o->lbeg - m < o->uendr || o->lbeg - m < o->uendc) {
      if (lusto_collectrows(o, kSrc, __LINE__) != 0 || o->lbeg - m < o->uendr ||
          o->lbeg - m < o->uendc)
        return outofroom();
    }
    sysenv_assert(sys, kSrc, __LINE__, o->lupds < o->mlu && o->wsze - o->lupds >= o->uendr);
    o->nzl += m;
    o->lbeg -= m;
    // The start is filed one index past the eta's row and doubles as the upper end of the next
    // eta.
    o->lupdbeg[o->lupds + 1] = o->lbeg;
    o->lupdrow[o->lupds] = r0;
    o->lupds++;
    int32_t *const es = o->subj + o->lbeg;
    double *const ev = o->valr + o->lbeg;
    for (int32_t t2 = 0; t2 < m; ++t2) {
      es[t2] = rwork[t2];
      ev[t2] = eta[t2];
      eta[t2] = 0.0;
    }
    etaleft = 0;
    sysenv_assert(sys, kSrc, __LINE__, o->lbeg >= o->uendr && o->lbeg >= o->uendc);
    work += static_cast<uint64_t>(m);
    t.end(LUT_UPDLCORE, static_cast<uint64_t>(m));
  }

  // Row r0 keeps only its pivot.
  {
    lutimer t(o);
    const int32_t len = o->uuser[r0];
    // The elimination turned these entries into zeros, so they leave their columns; the pivot
    // stays in udiag[r0].
    for (int32_t e = o->ufirr[r0] + len - 1; e >= o->ufirr[r0]; --e)
      cutfromcol(o, o->subj[e], o->posc[e]);
    o->uuser[r0] = 0;
    o->nzu -= len;
    t.end(LUT_UPDUNONTRI, static_cast<uint64_t>(len));
  }
  {
    lutimer t(o);
    // The spike may reach rows anywhere in the order. With r0 last and holding nothing but its
    // pivot, all of them stand before it and U is triangular again.
    movetoend(o, r0);
    t.end(LUT_UPDP, 1);
  }

  o->numupd++;
  int32_t code = 0;
  // lupds grows only when an eta was stored, so it can stay below numupd. A full eta file outranks
  // the advice to refactor.
  if (o->lupds == o->mlu)
    code = 14;
  else if (luupd_needrefactor(o))
    code = 23;
  // Added after the rule was asked, so the rule weighs the current size against the earlier
  // replacements.
  lutotal_add(&o->updwork, static_cast<uint64_t>(o->nzl) + static_cast<uint64_t>(o->nzu));
  return finish(code);
}

// Without a limit the answer is 1 when size * (4 * numupd - 4) reaches 4 * updwork + 6 * facwork.
// Size 1000 and 21 replacements give 80000; updwork 10000 and facwork 5000 give 70000, so a
// factorization is due.
int32_t luupd_needrefactor(const lu *o) {
  if (o->refactorlimit > 0) return o->numupd >= o->refactorlimit ? 1 : 0;
  if (o->lupds <= 10) return 0;
  const uint64_t size = static_cast<uint64_t>(o->nzl) + static_cast<uint64_t>(o->nzu);
  // numupd = 0 is split off because the subtraction would wrap in unsigned arithmetic.
  const uint64_t steps = o->numupd >= 1 ? 4 * static_cast<uint64_t>(o->numupd) - 4 : 0;
  if (lutotal_small(&o->updwork) && lutotal_small(&o->facwork)) {
    // Every term is below 2^67: exact in 128 bits.
    using u128 = unsigned __int128;
    const u128 s = 4 * static_cast<u128>(o->updwork.pending) + 6 * static_cast<u128>(o->facwork.pending);
    return static_cast<u128>(size) * steps >= s ? 1 : 0;
  }
  // The same comparison in workcount arithmetic, for when either total is not small.
  workcount s, f, t;
  lutotal_get(&o->updwork, &s);
  workcount_mulu64(&s, 4);
  lutotal_get(&o->facwork, &f);
  workcount_mulu64(&f, 6);
  workcount_add(&s, &f);
  workcount_setu64(&t, size);
  workcount_mulu64(&t, steps);
  return workcount_compare(&t, &s) >= 0 ? 1 : 0;
}
