// Input assembly, the triangular phases, the pivot loop driver, finalization,
// rank completion and the symbolic capacity estimate of the sparse LU.
#include "lu/lufac.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lupiv.h"
#include "lu/lusto.h"
#include "misc/prque.h"
#include "order/minlocf.h"
#include "order/symord.h"

// Factors a sparse matrix given column by column. Entries collect as triplets in valc, subi and
// subj, or come from the input hooks; lufac_factor sorts them into columns, transposes them into
// row slots, peels singletons into triangular pivots, hands what is left to pivotloop, and
// finalize lays out L and U. The phases share rowseq and its inverse upermb: the first stpf and
// the last stpb places hold finished pivots, the places between are active. lufac_begininput must
// come before any entry, and a rank-deficient result needs lufac_completerank before it can be
// finalized.
static const char *const kSrc = "src/lu/lufac";

namespace {

// Removes entry e of row i; the last entry takes its place (no links kept).
inline void cutrowentry(lu *o, int32_t i, int32_t e) {
  // The decrement comes first, so this is the last entry's place: start 10 and length 4 give place
  // 13 and a new length of 3. When e is itself that place, the copy below changes nothing.
  const int32_t last = o->ufirr[i] + --o->uuser[i];
  o->valr[e] = o->valr[last];
  o->subj[e] = o->subj[last];
}

// True when every |v[f]|, f < n, is above tol (a NaN is not): two values a
// step, one test at the end.
inline bool allabove(const double *v, int32_t n, double tol) {
  // Clearing the sign bit gives the absolute value of both lanes at once.
  const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d t = _mm_set1_pd(tol);
  __m128d bad0 = _mm_setzero_pd(), bad1 = _mm_setzero_pd();
  int32_t f = 0;
  for (; f + 4 <= n; f += 4) {
    // "Not greater than" is also true for an unordered comparison, so a NaN sets its lane just as
    // a small value does.
    bad0 = _mm_or_pd(bad0, _mm_cmpngt_pd(_mm_and_pd(_mm_loadu_pd(v + f), abs), t));
    bad1 = _mm_or_pd(bad1, _mm_cmpngt_pd(_mm_and_pd(_mm_loadu_pd(v + f + 2), abs), t));
  }
  bool ok = _mm_movemask_pd(_mm_or_pd(bad0, bad1)) == 0;
  // The up to three values left over use the scalar form of the same test, which a NaN fails too.
  for (; f < n; ++f) ok = ok && std::fabs(v[f]) > tol;
  return ok;
}

// Step 4: the input as columns in the column pool. 0 or 21.
int32_t setupcols(lu *o) {
  lutimer ph(o);
  const int32_t ncol = o->ncol, nrow = o->nrow;
  int32_t *ufirc = o->ufirc, *uusec = o->uusec, *uszec = o->uszec;
  if (o->colfillhook) {
    if (o->colcounthook)
      o->colcounthook(o->hookdata, uszec);
    else
      std::fill(uszec, uszec + ncol, 0);
    // The sum runs in 64 bits and the stored starts are clamped, so counts that add up past int32
    // reach the capacity test below instead of wrapping. Counts 3, 0, 2 give starts 0, 3, 3 and a
    // total of 5.
    int64_t total = 0;
    for (int32_t j = 0; j < ncol; ++j) {
      sysenv_assert(o->sys, kSrc, __LINE__, uszec[j] >= 0);
      ufirc[j] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
      uusec[j] = uszec[j];
      total += uszec[j];
    }
    // A total equal to the capacity is refused as well: 5 entries need wsze of at least 6.
    // Returning here keeps the hook from being asked to write past the pool or at clamped starts.
    if (total >= o->wsze) return 21;
    o->uendc = static_cast<int32_t>(total);
    o->nzin = o->uendc;
    o->colfillhook(o->hookdata, ufirc, o->subi, o->valc);
    // Small entries leave; each column closes up in place, and the rows
    // count what was kept (the triplet input counts them as it goes).
    const double droptol = o->droptol;
    double *__restrict valc = o->valc;
    int32_t *__restrict subi = o->subi, *__restrict uuser = o->uuser;
    std::fill(uuser, uuser + nrow, 0);
    if (allabove(valc, o->uendc, droptol)) {
      // Nothing to drop (the usual case): the columns stay as they came.
      for (int32_t f = 0, n = o->uendc; f < n; ++f) uuser[subi[f]]++;
    } else {
      // Closing up leaves gaps between columns, because ufirc and uendc do not move. From here on
      // a column must be read through ufirc and uusec, not as one run up to uendc.
      for (int32_t j = 0; j < ncol; ++j) {
        const int32_t b = ufirc[j], e = b + uusec[j];
        int32_t w = b;
        for (int32_t f = b; f < e; ++f) {
          const double v = valc[f];
          if (!(std::fabs(v) > droptol)) continue;
          const int32_t i = subi[f];
          valc[w] = v;
          subi[w] = i;
          uuser[i]++;
          ++w;
        }
        uusec[j] = w - b;
      }
    }
  } else {
    int32_t total = 0;
    for (int32_t j = 0; j < ncol; ++j) {
      ufirc[j] = total;
      uszec[j] = total;  // next free place of the column
      total += uusec[j];
    }
    // Entries are swapped into their columns by cycling.
    double *valc = o->valc;
    // subj still holds the triplets' column numbers, so this sort has to finish before setuprows
    // fills the same array with the row-wise copy.
    int32_t *subi = o->subi, *subj = o->subj;
    for (int32_t j = 0; j < ncol; ++j) {
      const int32_t end = ufirc[j] + uusec[j];
      // Earlier columns may already have swapped entries into this one; uszec starts the scan
      // behind them.
      int32_t p = uszec[j];
      while (p < end) {
        const int32_t c = subj[p];
        if (c == j) {
          uszec[j] = ++p;
          continue;
        }
        // The swap puts the entry at its final place and brings an unsorted one back to p, so p
        // stays. With columns 1, 0, 1 and starts 0 and 1, the first swap exchanges places 0 and 1,
        // which gives 0, 1, 1, and no further swap is needed.
        const int32_t d = uszec[c]++;
        std::swap(valc[p], valc[d]);
        std::swap(subi[p], subi[d]);
        std::swap(subj[p], subj[d]);
      }
    }
    o->nzin = o->uendc;
  }
  int32_t *rowseq = o->rowseq, *pos = o->upermb;
  // A valid rowseq is the pivot order of an earlier factorization and serves as the starting
  // order. It must still be a permutation of the rows, since the inverse is built from it.
  if (!o->rowseqvalid)
    for (int32_t k = 0; k < nrow; ++k) rowseq[k] = k;
  for (int32_t k = 0; k < nrow; ++k) pos[rowseq[k]] = k;
  ph.end(LUT_SETUPINPUT, static_cast<uint64_t>(o->uendc) + static_cast<uint64_t>(ncol));
  return 0;
}

// Steps 5 and 6: row slots in rowseq order and the transpose into them. 0 or 12.
int32_t setuprows(lu *o, int32_t *ccount, int32_t *rcount) {
  const int32_t nrow = o->nrow, ncol = o->ncol;
  int32_t *uuser = o->uuser, *ufirr = o->ufirr, *uszer = o->uszer;
  {
    lutimer ph(o);
    int64_t total = 0;
    for (int32_t k = 0; k < nrow; ++k) {
      const int32_t i = o->rowseq[k];
      ufirr[i] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
      // A slot's size comes from lusto_initsize and not from the bare count, so it is the slot
      // sizes, not the entries, that must fit the pool.
      uszer[i] = lusto_initsize(uuser[i], ncol);
      total += uszer[i];
    }
    ph.end(LUT_SETUPARRAYS, static_cast<uint64_t>(nrow) + static_cast<uint64_t>(o->uendc));
    if (total > o->wsze) {
      o->uendr = 0;
      return 12;
    }
    o->uendr = static_cast<int32_t>(total);
  }
  lutimer ph(o);
  // The counts are saved before uuser turns into a set of write positions; rowsingletons and
  // backsingletons work from this copy.
  if (nrow > 0) std::memcpy(rcount, uuser, static_cast<size_t>(nrow) * sizeof(int32_t));
  // uuser holds each row's next place while the entries go in.
  for (int32_t i = 0; i < nrow; ++i) uuser[i] = ufirr[i];
  {
    const int32_t *__restrict ufirc = o->ufirc, *__restrict uusec = o->uusec,
                              *__restrict subi = o->subi;
    const double *__restrict valc = o->valc;
    int32_t *__restrict subj = o->subj, *__restrict next = uuser;
    double *__restrict valr = o->valr;
    // Taking the columns in order leaves the entries of each row in ascending column order.
    for (int32_t j = 0; j < ncol; ++j) {
      const int32_t b = ufirc[j], n = uusec[j];
      ccount[j] = n;
      for (int32_t f = b; f < b + n; ++f) {
        const int32_t e = next[subi[f]]++;
        subj[e] = j;
        valr[e] = valc[f];
      }
    }
  }
  // Back from next place to length: a row that started at 8 and now points at 11 has 3 entries.
  for (int32_t i = 0; i < nrow; ++i) uuser[i] -= ufirr[i];
  ph.end(LUT_SETUPTRANSPOSE, static_cast<uint64_t>(o->uendc));
  return 0;
}

// Step 7a: one pass over the rows; the first entry of a row in a column of
// count 1 above the absolute tolerance is a front pivot.
void firstcolumnpass(lu *o, int32_t *ccount) {
  lutimer ph(o);
  const int32_t nrow = o->nrow;
  uint64_t work = 0;
  // Visiting places in order sees every row once: a pivot only swaps its row
  // with one visited before.
  // The scan's arrays and tolerance in locals: the pivot's stores cannot
  // change them.
  const int32_t *const rowseq = o->rowseq, *const ufirr = o->ufirr, *const subj = o->subj;
  const double *const valr = o->valr;
  const double abstol = o->abspivtol;
  for (int32_t k = 0; k < nrow; ++k) {
    const int32_t i = rowseq[k], b = ufirr[i], n = o->uuser[i];
    work += static_cast<uint64_t>(n);
    for (int32_t e = b; e < b + n; ++e) {
      const int32_t c = subj[e];
      // ccount counts a column's entries in rows without a pivot, so 1 means that nothing below
      // this pivot has to be eliminated. The negated comparison also turns a NaN away.
      if (ccount[c] != 1 || !(std::fabs(valr[e]) > abstol)) continue;
      lupiv_setpivot(o, i, c, 1, valr[e]);
      // Every column of the row loses one active entry, the pivot column included, whose count
      // drops to 0. Columns that fall to 1 in rows already passed are picked up by
      // columnsingletons.
      for (int32_t t = b; t < b + n; ++t) ccount[subj[t]]--;
      // The rest of the row becomes U as it stands. The pivot is cut out below because its value
      // has gone to lupiv_setpivot, and a kept copy would count as an off-diagonal entry.
      o->nzu += n - 1;
      if (o->dropuwhilefactor)
        o->uuser[i] = 0;
      else
        cutrowentry(o, i, e);
      break;
    }
  }
  ph.end(LUT_FIRSTCOLTRI, work);
}

// Step 7b: column singletons from a stack.
void columnsingletons(lu *o, int32_t *stack, int32_t *ccount) {
  lutimer ph(o);
  const int32_t ncol = o->ncol;
  uint64_t work = static_cast<uint64_t>(ncol);
  int32_t sp = 0;
  // Counts only fall, so a column reaches 1 at most once and is pushed at most once; the stack
  // therefore needs no more than ncol places.
  for (int32_t j = 0; j < ncol; ++j)
    if (ccount[j] == 1) stack[sp++] = j;
  while (sp > 0) {
    const int32_t j = stack[--sp];
    // A stacked column can be stale: if another column was pivoted in its only active row, its
    // count is now 0.
    if (ccount[j] != 1) continue;
    const int32_t b = o->ufirc[j];
    int32_t i = -1;
    double v = 0.0;
    // Testing against stpf alone is enough to find the active row because no back pivots exist
    // yet; backsingletons runs later.
    for (int32_t f = b; f < b + o->uusec[j]; ++f)
      if (o->upermb[o->subi[f]] >= o->stpf) {
        i = o->subi[f];
        v = o->valc[f];
        break;
      }
    work += static_cast<uint64_t>(o->uusec[j]);
    if (i < 0 || std::fabs(v) < o->abspivtol) continue;
    const int32_t rb = o->ufirr[i], n = o->uuser[i];
    // In mode 2 the pivot must also hold its own against its row: with relpivtol 0.1 and a row
    // maximum of 50, a value below 5 is refused. The column then stays in the active part with its
    // count of 1.
    if (o->pivotmode == 2) {
      double m = 0.0;
      for (int32_t e = rb; e < rb + n; ++e) m = std::max(m, std::fabs(o->valr[e]));
      if (std::fabs(v) < o->relpivtol * m) continue;
    }
    lupiv_setpivot(o, i, j, 1, v);
    int32_t pe = rb;
    for (int32_t e = rb; e < rb + n; ++e) {
      const int32_t c = o->subj[e];
      if (c == j) pe = e;
      // The pivot column itself goes from 1 to 0 here, so it is not pushed again.
      if (--ccount[c] == 1) stack[sp++] = c;
    }
    work += static_cast<uint64_t>(n);
    o->nzu += n - 1;
    if (o->dropuwhilefactor)
      o->uuser[i] = 0;
    else
      cutrowentry(o, i, pe);
  }
  ph.end(LUT_COLTRI, work);
}

// The entry of row i in a column without a pivot: its place, or -1.
inline int32_t freeentry(const lu *o, int32_t i) {
  // A column without a pivot has invq equal to nrow. For a row whose count is 1 this finds the
  // single entry that can still be its pivot.
  const int32_t b = o->ufirr[i], nrow = o->nrow;
  for (int32_t e = b; e < b + o->uuser[i]; ++e)
    if (o->invq[o->subj[e]] == nrow) return e;
  return -1;
}

// Step 7c: row singletons at the front; the rest of their column becomes L.
void rowsingletons(lu *o, int32_t *stack, int32_t *rcount) {
  lutimer ph(o);
  // s0 is fixed at entry, so the scans below leave out the rows of the column singletons but keep
  // the places filled during this phase.
  const int32_t nrow = o->nrow, s0 = o->stpf;
  uint64_t work = static_cast<uint64_t>(nrow);
  int32_t sp = 0;
  // The counts taken in setuprows still hold here: a column pivoted so far had its only active
  // entry in its pivot row, so no remaining row lost an entry to it.
  for (int32_t k = o->stpf; k < nrow - o->stpb; ++k)
    if (rcount[o->rowseq[k]] == 1) stack[sp++] = o->rowseq[k];
  while (sp > 0) {
    const int32_t i = stack[--sp];
    if (rcount[i] != 1 || o->upermb[i] < o->stpf) continue;
    const int32_t e = freeentry(o, i);
    work += static_cast<uint64_t>(o->uuser[i]);
    if (e < 0) continue;
    const int32_t c = o->subj[e];
    const double v = o->valr[e];
    if (std::fabs(v) < o->abspivtol) continue;
    const int32_t b = o->ufirc[c], n = o->uusec[c];
    int32_t cnt = 0;
    double m = 0.0;
    // No row pivoted earlier in this phase can appear here, since its only free entry was its own
    // pivot. Thus cnt is the pivot row plus the active rows below it, and m is the column maximum
    // over them.
    for (int32_t f = b; f < b + n; ++f)
      if (o->upermb[o->subi[f]] >= s0) {
        ++cnt;
        m = std::max(m, std::fabs(o->valc[f]));
      }
    work += static_cast<uint64_t>(n);
    // The column is divided by this pivot, so threshold pivoting applies down the column: with
    // relpivtol 0.1, a pivot 2.0 beside a 6.0 passes, as 2.0 is not below 0.6.
    if (std::fabs(v) < o->relpivtol * m) continue;
    lupiv_setpivot(o, i, c, 1, v);
    rcount[i] = 0;
    if (cnt > 1) {
      for (int32_t f = b; f < b + n; ++f) {
        const int32_t r = o->subi[f];
        // The pivot row has no other free entry, so eliminating its column changes no remaining
        // value; the rows merely lose one entry from their counts.
        if (r != i && o->upermb[r] >= s0 && --rcount[r] == 1) stack[sp++] = r;
      }
      // These are the entries setupl stores later. finalize stops with a fatal error if nzl and
      // the stored number differ.
      o->nzl += cnt - 1;
    }
  }
  ph.end(LUT_ROWTRI, work);
}

// Step 7d: row singletons at the back.
void backsingletons(lu *o, int32_t *stack, int32_t *rcount) {
  lutimer ph(o);
  const int32_t nrow = o->nrow;
  uint64_t work = static_cast<uint64_t>(nrow);
  int32_t sp = 0;
  for (int32_t k = o->stpf; k < nrow - o->stpb; ++k)
    if (rcount[o->rowseq[k]] == 1) stack[sp++] = o->rowseq[k];
  while (sp > 0) {
    const int32_t i = stack[--sp];
    const int32_t pos = o->upermb[i];
    // Entries on the stack may be stale: the row may have been pivoted or its count may have
    // fallen to 0 since it was pushed.
    if (rcount[i] != 1 || pos < o->stpf || pos >= nrow - o->stpb) continue;
    const int32_t e = freeentry(o, i);
    if (e < 0) sysenv_fatal(o->sys, kSrc, __LINE__, "No pivot element found. pivi: %d", i);
    const int32_t c = o->subj[e];
    const double v = o->valr[e];
    work += static_cast<uint64_t>(o->uuser[i]);
    // There is no relative test here. The column's other active entries lie in rows placed before
    // this pivot, so they become U entries and not multipliers.
    if (std::fabs(v) < o->abspivtol) continue;
    lupiv_setpivot(o, i, c, 0, v);
    rcount[i] = 0;
    // Read after lupiv_setpivot, so the back part already includes row i; the loop below skips its
    // pivot entry by place.
    const int32_t back = nrow - o->stpb;
    for (int32_t t = o->ufirr[i], n = t + o->uuser[i]; t < n; ++t) {
      const int32_t r = o->invq[o->subj[t]];
      // An entry in a column pivoted earlier at the back lies to the right of this pivot and
      // belongs to U. Entries in front-pivot columns belong to L and are not counted.
      if (t != e && r != nrow && o->upermb[r] >= back) o->nzu++;
    }
    const int32_t b = o->ufirc[c], n = o->uusec[c];
    for (int32_t f = b; f < b + n; ++f) {
      const int32_t r = o->subi[f], p = o->upermb[r];
      if (r != i && p >= o->stpf && p < back && --rcount[r] == 1) stack[sp++] = r;
    }
    work += static_cast<uint64_t>(n);
  }
  ph.end(LUT_COLTRIEND, work);
}

// Step 8: each row keeps what belongs to U (or to the active part).
void setupu(lu *o, int32_t s0, int32_t s1) {
  lutimer ph(o);
  const int32_t nrow = o->nrow, back = nrow - o->stpb;
  const bool dropu = o->dropuwhilefactor != 0;
  uint64_t work = 0;
  const int32_t *__restrict rowseq = o->rowseq, *__restrict ufirr = o->ufirr,
                            *__restrict invq = o->invq, *__restrict upermb = o->upermb;
  int32_t *__restrict uuser = o->uuser, *__restrict subj = o->subj;
  double *__restrict valr = o->valr;
  for (int32_t k = s0; k < nrow; ++k) {
    const int32_t i = rowseq[k];
    // A row singleton's entries other than its pivot lie in columns pivoted before it and belong
    // to L, so its U row is empty.
    if (k < s1 || (dropu && k >= back)) {
      uuser[i] = 0;
      continue;
    }
    const int32_t b = ufirr[i], n = uuser[i];
    int32_t w = b;
    for (int32_t e = b; e < b + n; ++e) {
      const int32_t r = invq[subj[e]];
      bool keep;
      if (k < back)
        keep = r == nrow || (!dropu && upermb[r] >= back);
      else
        keep = r != nrow && upermb[r] > k;
      if (keep) {
        valr[w] = valr[e];
        subj[w] = subj[e];
        ++w;
      }
    }
    uuser[i] = w - b;
    work += static_cast<uint64_t>(n);
  }
  ph.end(LUT_SETUPU, work);
}

// Step 9: the L columns of the row singletons, at the top of the row pool. 0 or 12.
int32_t setupl(lu *o, int32_t s0, int32_t s1) {
  lutimer ph(o);
  uint64_t work = 0;
  const int32_t *const upermb = o->upermb, *const subi = o->subi;
  for (int32_t k = s0; k < s1; ++k) {
    // The column pool still holds the whole input column, including the entries setupu has just
    // taken out of the rows.
    const int32_t r = o->rowseq[k], c = o->q[r], b = o->ufirc[c], n = o->uusec[c];
    int32_t cnt = 0;
    for (int32_t f = b; f < b + n; ++f)
      if (upermb[subi[f]] > k) ++cnt;
    work += static_cast<uint64_t>(n);
    if (cnt == 0) continue;
    // At least one place stays free between the U rows and L. With lbeg 100 and uendr 97, two
    // entries fit and three are refused.
    if (o->lbeg - cnt <= o->uendr) {
      ph.end(LUT_SETUPL, work);
      return 12;
    }
    o->lbeg -= cnt;
    o->lfirc[r] = o->lbeg;
    o->lusec[r] = cnt;
    o->lupds++;
    const double d = o->udiag[r];
    int32_t e = o->lbeg;
    int32_t *const subj = o->subj;
    double *const valr = o->valr;
    const double *const valc = o->valc;
    for (int32_t f = b; f < b + n; ++f) {
      const int32_t i = subi[f];
      if (upermb[i] <= k) continue;
      subj[e] = i;
      // Multipliers are stored negated: 6.0 under a pivot of 2.0 becomes -3.0. The pivot comes
      // from udiag, since rows and columns hold off-diagonal values from here on.
      valr[e] = -valc[f] / d;
      ++e;
    }
  }
  ph.end(LUT_SETUPL, work);
  return 0;
}

// The work limit as a plain count; false when there is none to pass.
bool worklimit(const lu *o, uint64_t *limit, bool *negative) {
  *negative = false;
  if (!o->worklimiton) return false;
  const workcount &w = o->maxwork;
  if (w.kind != WORKCOUNT_NORMAL) return false;
  // A negative limit is passed before any work is done, so pivotloop stops ahead of its first
  // step.
  if (w.sign < 0 && w.len > 0) {
    *negative = true;
    return true;
  }
  // More than four 16-bit limbs means a limit of at least 2^64, which a 64-bit work count cannot
  // exceed, so it counts as no limit.
  if (w.len > 4) return false;
  uint64_t v = 0;
  // Limbs run from least to most significant: limbs 5 and 1 give 1 * 65536 + 5 = 65541.
  for (int32_t k = w.len - 1; k >= 0; --k) v = (v << 16) | w.limbs[k];
  *limit = v;
  return true;
}

void traceheader(lu *o) {
  sysenv_printf(o->sys, "%-8s: %-10d %-8s: %-10d %-8s: %-10d\n", "nrow", o->nrow, "stpf", o->stpf,
                "stpb", o->stpb);
}

void traceline(lu *o, uint64_t work) {
  workcount w;
  workcount_setu64(&w, work);
  char ws[80] = "", ms[80] = "";
  workcount_format(2, sizeof ws, ws, &w);
  // Without an active limit the maxwork field stays blank.
  if (o->worklimiton) workcount_format(2, sizeof ms, ms, &o->maxwork);
  sysenv_printf(o->sys,
                "left: %-8d  work: %-16s  maxwork: %-16s   Num. gar. cols.: %-6lld   Num. bld. "
                "cols.: %-6lld   #row resizes   : %-6lld   #col resizes   : %-6lld \n",
                o->nrow - o->stpf - o->stpb, ws, ms, static_cast<long long>(o->numgc),
                static_cast<long long>(o->numbldcols), static_cast<long long>(o->numrowresizes),
                static_cast<long long>(o->numcolresizes));
}

// Step 12 without its first two checks: the Markowitz pivot loop.
int32_t pivotloop(lu *o, int32_t *iwork, int64_t dsize, double *dwork) {
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  // iwork is cut into marks (ncol), the two queues and a list (ncol + nrow). For 10 rows and 10
  // columns that is 10 + 41 + 41 + 20 = 112, the size lufac_worksize gives. The pieces overwrite
  // the stack and counts of the triangular phases, which are finished by now.
  int32_t *mark = iwork;
  int32_t *rqw = iwork + ncol;
  const int64_t rqsize = static_cast<int64_t>(ncol) + 3 * static_cast<int64_t>(nrow) + 1;
  int32_t *cqw = rqw + rqsize;
  const int64_t cqsize = static_cast<int64_t>(nrow) + 3 * static_cast<int64_t>(ncol) + 1;
  int32_t *list = cqw + cqsize;
  const int64_t listsize = static_cast<int64_t>(ncol) + nrow;
  // The set-up calls sit inside the assertions, so these two lines do the work as well as check
  // it.
  sysenv_assert(sys, kSrc, __LINE__, prque_setup(o->rowqueue, nrow, ncol, rqsize, rqw) == 1);
  sysenv_assert(sys, kSrc, __LINE__, prque_setup(o->colqueue, ncol, nrow, cqsize, cqw) == 1);
  double *rowmax = nullptr, *colmax = nullptr, *dense = nullptr, *rowmult = nullptr;
  if (o->pivotmode == 2) {
    sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(nrow) + 2 * static_cast<uint64_t>(ncol),
                      static_cast<uint64_t>(dsize));
    rowmax = dwork;
    colmax = dwork + nrow;
    dense = colmax + ncol;
  } else if (o->pivotmode == 1) {
    sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(ncol),
                      static_cast<uint64_t>(dsize));
    colmax = dwork;
    dense = dwork + ncol;
    // The part that mode 2 keeps for row maxima holds the multipliers here.
    if (dsize >= static_cast<int64_t>(nrow) + 2 * static_cast<int64_t>(ncol)) rowmult = dense + ncol;
  } else {
    sysenv_fatal(sys, kSrc, __LINE__, "Unknown pivot mode: %d", o->pivotmode);
  }
  for (int32_t k = o->stpf; k < nrow - o->stpb; ++k) {
    const int32_t i = o->rowseq[k];
    // No largest magnitude can be -1.0, so it cannot be mistaken for a real maximum.
    if (rowmax) rowmax[i] = -1.0;
    // Queues are keyed by entry count, and empty rows stay out. Such a row can get no pivot unless
    // fill reaches it, and otherwise remains as part of the rank deficiency.
    if (o->uuser[i] > 0) prque_insert(o->rowqueue, i, o->uuser[i]);
  }
  for (int32_t j = 0; j < ncol; ++j) {
    if (o->invq[j] != nrow) continue;
    colmax[j] = -1.0;
    // uusec must describe the active part here, which is why lufac_factor rebuilds the columns
    // just before calling this.
    if (o->uusec[j] > 0) prque_insert(o->colqueue, j, o->uusec[j]);
  }
  std::fill(mark, mark + ncol, 0);

  uint64_t limit = 0;
  bool negative = false;
  const bool limited = worklimit(o, &limit, &negative);
  if (o->traceprogress) traceheader(o);
  uint64_t reportmark = 0, steps = 0;
  int32_t r = 0;
  double tsearch = 0.0, tpivot = 0.0;
  while (o->stpf + o->stpb < nrow) {
    const uint64_t work = o->wpivot + o->wsearch;
    // The limit is tested between steps, so the work may pass it by what one search and
    // elimination cost.
    if (limited && (negative || work > limit)) {
      r = 20;
      break;
    }
    // The first report follows the first step that cost anything; later ones need over 100000 more
    // units of work. A report at 250 sets the next mark to 100250.
    if (work > reportmark) {
      reportmark = work + 100000;
      if (o->traceprogress) traceline(o, work);
      if (o->progresscb && o->progresscb(o->progressdata, 2, o->stpf + o->stpb, nullptr) != 0) {
        r = 19;
        break;
      }
    }
    int32_t pr, pc, front;
    double t0 = 0.0, t1 = 0.0;
    if (o->timing) sysenv_gettime(sys, &t0);
    lupiv_search(o, rowmax, colmax, &pr, &pc, &front);
    if (o->timing) {
      sysenv_gettime(sys, &t1);
      tsearch += t1 - t0;
    }
    // nrow as the row means that no acceptable pivot is left. The loop then ends with code 0, and
    // the deficiency shows only in the rank.
    if (pr == nrow) break;
    ++steps;
    r = lupiv_eliminate(o, rowmax, colmax, pr, pc, front, mark, dense, listsize, list, rowmult);
    if (o->timing) {
      sysenv_gettime(sys, &t0);
      tpivot += t0 - t1;
    }
    if (r != 0) break;
  }
  // Counts and work are added on every way out of the loop, aborted runs included, and a failed
  // elimination counts as a step.
  o->cur.count[LUT_PIVOT] += steps;
  o->cum.count[LUT_PIVOT] += steps;
  o->cur.count[LUT_SEARCH] += steps;
  o->cum.count[LUT_SEARCH] += steps;
  lustats_addwork(o, LUT_PIVOT, o->wpivot);
  lustats_addwork(o, LUT_SEARCH, o->wsearch);
  if (o->timing) {
    lustats_addseconds(o, LUT_PIVOT, tpivot);
    lustats_addseconds(o, LUT_SEARCH, tsearch);
  }
  return r;
}

// The finalization after a full-rank factorization.
int32_t finalize(lu *o) {
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_FACTORING && o->rank == nrow);
  // A factor that gave up L or U never becomes ready, although the rest of the finalization still
  // runs for it.
  if (!o->droplwhilefactor && !o->dropuwhilefactor) o->factormode = LU_READY;
  o->lcolnodes = o->lrownodes = 0;
  if (!o->droplwhilefactor) {
    lutimer ph(o);
    int32_t *lseq = o->lseq, *lseqpos = o->lseqpos;
    // L keeps its own copy of the pivot order, because the U order is held in separate lists and
    // may change with updates.
    if (nrow > 0) std::memcpy(lseq, o->rowseq, static_cast<size_t>(nrow) * sizeof(int32_t));
    for (int32_t k = 0; k < nrow; ++k) lseqpos[lseq[k]] = k;
    // L columns to the column pool in pivot order, from lbeg on.
    int32_t pos = o->lbeg, cols = 0;
    // All columns must be copied out before the transpose below, which overwrites the same range
    // of the row pool. From here on lfirc refers to the column pool.
    for (int32_t k = 0; k < nrow; ++k) {
      const int32_t p = lseq[k], n = o->lusec[p];
      if (n == 0) continue;
      ++cols;
      std::memcpy(o->valc + pos, o->valr + o->lfirc[p], static_cast<size_t>(n) * sizeof(double));
      std::memcpy(o->subi + pos, o->subj + o->lfirc[p], static_cast<size_t>(n) * sizeof(int32_t));
      o->lfirc[p] = pos;
      pos += n;
    }
    o->lnz = pos - o->lbeg;
    o->lcolnodes = cols;
    if (o->lnz != o->nzl)
      sysenv_fatal(sys, kSrc, __LINE__, "lnz: %d lu->nzl: %d droplwhilefactor: %d\n", o->lnz,
                   o->nzl, o->droplwhilefactor);
    // Their transpose, the L rows, at the same places of the row pool.
    lutimer tr(o);
    int32_t *luser = o->luser, *lfirr = o->lfirr;
    std::fill(luser, luser + nrow, 0);
    for (int32_t f = o->lbeg; f < pos; ++f) luser[o->subi[f]]++;
    // The eta rows are empty until the first update: they hold each L
    // row's next place while the entries go in.
    int32_t *next = o->lupdrow;
    int32_t start = o->lbeg, rows = 0;
    // Rows are laid out in pivot order, so a pass through L in that order moves through the pool
    // in one direction.
    for (int32_t k = 0; k < nrow; ++k) {
      const int32_t r = lseq[k];
      lfirr[r] = start;
      next[r] = start;
      rows += luser[r] > 0 ? 1 : 0;
      start += luser[r];
    }
    o->lrownodes = rows;
    {
      const int32_t *__restrict lfirc = o->lfirc, *__restrict lusec = o->lusec,
                                *__restrict subi = o->subi;
      const double *__restrict valc = o->valc;
      int32_t *__restrict subj = o->subj, *__restrict nx = next;
      double *__restrict valr = o->valr;
      for (int32_t p = 0; p < nrow; ++p) {
        const int32_t b = lfirc[p], n = lusec[p];
        for (int32_t f = b; f < b + n; ++f) {
          const int32_t e = nx[subi[f]]++;
          // An L entry names its column by the pivot row p and not by the matrix column.
          subj[e] = p;
          valr[e] = valc[f];
        }
      }
    }
    tr.end(LUT_TRANSPOSE, static_cast<uint64_t>(o->lnz));
    o->lupds = 0;
    ph.end(LUT_FINALIZEL, static_cast<uint64_t>(o->lnz) + static_cast<uint64_t>(nrow));
  }
  if (nrow > 0) {
    const int32_t *rowseq = o->rowseq;
    for (int32_t k = 0; k < nrow; ++k) {
      const int32_t r = rowseq[k];
      // The order becomes a linked list with nrow at both ends: rowseq 2, 0, 1 gives next rows 0,
      // 1, nrow. This ends upermb's use as a place index, so nothing after this loop may read it
      // as one; setupcols fills it again for the next factorization.
      o->upermf[r] = k + 1 < nrow ? rowseq[k + 1] : nrow;
      o->upermb[r] = k > 0 ? rowseq[k - 1] : nrow;
      o->uord[2 * k] = r;
      o->uord[2 * k + 1] = o->q[r];
      o->uordpos[r] = k;
    }
    o->upermfirst = rowseq[0];
    o->upermlast = rowseq[nrow - 1];
  } else {
    o->upermfirst = o->upermlast = 0;
  }
  o->uordn = nrow;
  o->upermdirty = 1;
  o->rowseqvalid = 1;
  o->lfacbeg = o->lbeg;
  // Etas grow downward from the factor's own L, so the upper end of the first one is lbeg.
  if (o->lupdbeg) o->lupdbeg[0] = o->lbeg;
  o->numupd = 0;
  // The cached thresholds were made from the old diagonal.
  o->uthrok[0] = o->uthrok[1] = 0;
  {
    lutimer ph(o);
    uint64_t work = 0;
    // The column pool still describes the input or the pivot loop's state; this rebuilds the U
    // columns with links to the final rows. A failure takes back the ready state set at the top.
    const int32_t r = lusto_buildcols(o, kSrc, __LINE__, &work);
    ph.end(LUT_FINALBUILDCOL, work);
    if (r != 0) {
      o->factormode = LU_INVALID;
      if (r == 12) o->outofspace = 1;
      return r;
    }
  }
  {
    // Only the leading run counts: column lengths 0, 0, 3, 0 in pivot order give 2. The lengths
    // come from lusto_buildcols, so this cannot move ahead of it.
    int32_t k = 0;
    while (k < o->uordn && o->uusec[o->uord[2 * k + 1]] == 0) ++k;
    o->uordempty = o->uordemptyrows = k;
  }
  lustats_count(o, LUT_FINALIZE);
  lustats_addwork(o, LUT_FINALIZE, static_cast<uint64_t>(nrow));
  o->stats.nnzbas = o->nzin;
  o->stats.nnzl = o->nzl;
  o->stats.nnzu = o->nzu;
  o->stats.numfactor++;
  o->lastpivotmode = o->pivotmode;
  o->lastrelpivtol = o->relpivtol;
  o->lastabspivtol = o->abspivtol;
  return 0;
}

}  // namespace

// Clears everything that depends on the last matrix. The arrays are filled up to nrow and ncol, so
// the dimensions must be set beforehand. rowseqvalid is left alone, which lets the previous pivot
// order seed the next factorization.
int32_t lufac_begininput(lu *o) {
  // The previous factorization's search work has to move into the running sum before it is zeroed.
  o->stats.cumsearchwork += o->stats.searchwork;
  o->stats.searchwork = 0.0;
  o->factormode = LU_INPUT;
  o->stpf = o->stpb = o->nzin = o->nzl = o->nzu = 0;
  o->uendr = o->uendc = o->lupds = 0;
  o->lbeg = o->wsze;
  lutotal_reset(&o->updwork);
  o->stats.nnzl = o->stats.nnzu = 0;
  o->stats.numgcinput = 0;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  std::fill(o->lusec, o->lusec + nrow, 0);
  std::fill(o->q, o->q + nrow, ncol);
  std::fill(o->invq, o->invq + ncol, nrow);
  std::fill(o->uuser, o->uuser + nrow, 0);
  std::fill(o->uusec, o->uusec + ncol, 0);
  std::fill(o->udiag, o->udiag + nrow, 0.0);
  o->numgc = o->numrowresizes = o->numcolresizes = 0;
  o->wpivot = o->wsearch = 0;
  o->inputcalls = o->inputwork = 0;
  lustats_resetcurrent(o);
  // These are working copies: dropping may be switched on during a factorization, and lufac_factor
  // compares them with the settings afterwards to notice it.
  o->droplwhilefactor = o->droplsetting;
  o->dropuwhilefactor = o->dropusetting;
  o->upermdirty = 1;
  return 0;
}

int32_t lufac_addentry(lu *o, int32_t row, int32_t col, double value) {
  // A dropped entry, NaN included, still answers 0 and needs no room in the pool.
  if (!(std::fabs(value) > o->droptol)) return 0;
  if (o->uendc >= o->wsze) return 12;
  const int32_t e = o->uendc++;
  o->valc[e] = value;
  o->subi[e] = row;
  o->subj[e] = col;
  // Neither index is checked, and a repeated position is stored as a second entry; the counts must
  // match the triplets exactly, because setupcols and setuprows size their slots from them.
  o->uuser[row]++;
  o->uusec[col]++;
  return 0;
}

int32_t lufac_addcol(lu *o, int32_t col, int32_t n, const double *values, const int32_t *rows) {
  // Room is asked for all n entries before any are dropped, so the call stores everything it keeps
  // or nothing. With wsze 10 and 8 places used, 3 entries answer 12 even if one of them would be
  // dropped.
  if (static_cast<int64_t>(o->uendc) + n > o->wsze) return 12;
  const double droptol = o->droptol;
  int32_t e = o->uendc;
  for (int32_t k = 0; k < n; ++k) {
    const double v = values[k];
    if (!(std::fabs(v) > droptol)) continue;
    o->valc[e] = v;
    o->subi[e] = rows[k];
    o->subj[e] = col;
    o->uuser[rows[k]]++;
    ++e;
  }
  // Adding rather than assigning lets a column arrive in several calls.
  o->uusec[col] += e - o->uendc;
  o->uendc = e;
  // Counted here, added to the statistics by the factorization.
  o->inputcalls++;
  o->inputwork += 3 * static_cast<uint64_t>(n > 0 ? n : 0);
  return 0;
}

int32_t lufac_addcolmapped(lu *o, int32_t col, int32_t n, const double *values,
                           const int32_t *idx, int32_t limit, const int32_t *map) {
  for (int32_t k = 0; k < n; ++k) {
    const int32_t row = map[idx[k]];
    // Rows at or above limit are skipped without an error, and this test comes first. With nrow 5
    // and limit 8, a mapped row 9 is skipped, 6 answers 16 and 3 is stored. Entries stored before
    // an error stay in the pool.
    if (row >= limit) continue;
    if (row >= o->nrow || row < 0) return 16;
    if (!(std::fabs(values[k]) > o->droptol)) continue;
    if (o->uendc >= o->wsze) return 12;
    const int32_t e = o->uendc++;
    o->valc[e] = values[k];
    o->subi[e] = row;
    o->subj[e] = col;
    o->uuser[row]++;
    o->uusec[col]++;
  }
  return 0;
}

// The fill hook alone decides the input path: while it is set, setupcols takes the matrix from the
// hooks and ignores stored triplets, and lufac_estimatecapacity does nothing.
void lufac_sethooks(lu *o, void *data, lu_colcounthook colcount, lu_colfillhook colfill) {
  o->hookdata = data;
  o->colcounthook = colcount;
  o->colfillhook = colfill;
}

// The integers are what pivotloop divides among its marks, queues and list; the doubles hold row
// maxima, column maxima and one dense row.
void lufac_worksize(int32_t nrow, int32_t ncol, int32_t *isize, int32_t *dsize) {
  *isize = 5 * nrow + 6 * ncol + 2;
  *dsize = nrow + 2 * ncol;
}

// The same formulas in 64 bits: 200 million rows and columns need about 2.2 billion integers, more
// than an int32 holds. lufac_factor takes its sizes in this width.
void lufac_worksize64(int32_t nrow, int32_t ncol, int64_t *isize, int64_t *dsize) {
  *isize = 5 * static_cast<int64_t>(nrow) + 6 * static_cast<int64_t>(ncol) + 2;
  *dsize = static_cast<int64_t>(nrow) + 2 * static_cast<int64_t>(ncol);
}

int32_t lufac_factor(lu *o, int64_t isize, int32_t *iwork, int64_t dsize, double *dwork) {
  sysenv *sys = o->sys;
  double tfactor = 0.0;
  sysenv_gettime(sys, &tfactor);
  // Column input was only tallied by lufac_addcol. It is booked here, ahead of the first callback,
  // so an abort does not lose it.
  o->cur.count[LUT_INPUT] += o->inputcalls;
  o->cum.count[LUT_INPUT] += o->inputcalls;
  lustats_addwork(o, LUT_INPUT, o->inputwork);
  o->inputcalls = o->inputwork = 0;
  // An abort at this point leaves the state at LU_INPUT with the entries untouched.
  if (o->progresscb && o->progresscb(o->progressdata, 0, 0, nullptr) != 0) return 19;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_INPUT);
  const int32_t nrow = o->nrow, ncol = o->ncol, mx = std::max(nrow, ncol);
  // The triangular phases need only a stack and two count arrays: 30 integers for 10 rows and 10
  // columns, against 112 for the pivot loop. The larger size is demanded further down, once it is
  // known that the loop must run.
  if (isize < static_cast<int64_t>(nrow) + ncol + mx) return 10;
  if (dsize < ncol) return 11;
  o->lbeg = o->wsze;
  o->factormode = LU_FACTORING;
  o->wpivot = o->wsearch = 0;

  int32_t *stack = iwork, *ccount = iwork + mx, *rcount = ccount + ncol;
  int32_t r = setupcols(o);
  if (r == 0) r = setuprows(o, ccount, rcount);
  if (r == 0) {
    lutimer ph(o);
    if (o->pivotmode == 1) firstcolumnpass(o, ccount);
    columnsingletons(o, stack, ccount);
    // s0 and s1 cut the front pivots in two. With 10 rows, 4 column singletons, 3 row singletons
    // and 1 back pivot, s0 is 4 and s1 is 7, places 7 and 8 stay active and place 9 is the back
    // pivot.
    const int32_t s0 = o->stpf;
    rowsingletons(o, stack, rcount);
    const int32_t s1 = o->stpf;
    if (o->pivotmode == 1) backsingletons(o, stack, rcount);
    setupu(o, s0, s1);
    if (!o->droplwhilefactor) r = setupl(o, s0, s1);
    // The row slots were laid out afresh, so free slots remembered from an earlier factorization
    // no longer describe the pool.
    lusto_clearfreelists(o, 1);
    lusto_clearfreelists(o, 0);
    ph.end(LUT_FACTORSETUP, static_cast<uint64_t>(nrow) + static_cast<uint64_t>(ncol));
  }
  if (r == 0) {
    if (o->stpf + o->stpb == nrow) {
      o->stats.numtrifactor++;
      o->stats.tripivots = nrow;
    } else {
      lutimer ph(o);
      uint64_t work = 0;
      // setupu has shortened the rows, so the input columns no longer match them; the pivot loop
      // needs columns of the active part. When the triangular phases finish alone this is skipped,
      // as finalize builds the columns anyway.
      r = lusto_buildcols(o, kSrc, __LINE__, &work);
      ph.end(LUT_BUILDCOL, work);
      if (r == 0) {
        if (isize < 5 * static_cast<int64_t>(nrow) + 6 * static_cast<int64_t>(ncol) + 2) return 10;
        r = pivotloop(o, iwork, dsize, dwork);
      }
    }
  }
  o->rank = o->stpf + o->stpb;
  // Dropping that was switched on without being asked for means part of the factor is gone, so the
  // result is 12 whatever happened before.
  if ((o->droplwhilefactor && !o->droplsetting) || (o->dropuwhilefactor && !o->dropusetting))
    r = 12;
  else if (r == 0 && o->rank == nrow)
    r = finalize(o);
  lustats_count(o, LUT_FACTOR);
  lustats_addtime(o, LUT_FACTOR, &tfactor, nullptr);
  // The closing callback runs after failures too, but its abort replaces only a success code. It
  // does not undo finalize.
  if (o->progresscb && o->progresscb(o->progressdata, 3, o->rank, nullptr) != 0 && r == 0) r = 19;
  return r;
}

// Gives every row without a pivot a free column and a supplied diagonal value, then finalizes as
// if the rank had been full. On return, marks holds the row for each replaced column and fill for
// the others.
int32_t lufac_completerank(lu *o, int32_t nvalues, const double *diag, int32_t fill,
                           int32_t *marks) {
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->factormode == LU_FACTORING);
  const int32_t nrow = o->nrow, ncol = o->ncol;
  sysenv_assert(sys, kSrc, __LINE__, nvalues == 1 || nvalues == nrow);
  // Entries in columns without a pivot leave every U row.
  int64_t nzu = 0;
  // Emptying the unpivoted columns leaves each of them with just its new diagonal, so the inserted
  // pivots cannot disturb the triangular order. nzu is counted anew from what remains.
  for (int32_t i = 0; i < nrow; ++i) {
    const int32_t b = o->ufirr[i];
    int32_t w = b;
    for (int32_t e = b; e < b + o->uuser[i]; ++e)
      if (o->invq[o->subj[e]] < nrow) {
        o->valr[w] = o->valr[e];
        o->subj[w] = o->subj[e];
        ++w;
      }
    o->uuser[i] = w - b;
    nzu += o->uuser[i];
  }
  std::fill(marks, marks + ncol, fill);
  o->nzu = static_cast<int32_t>(nzu);
  int32_t inserted = 0, d = 0;
  // Free rows and free columns are paired in ascending order. With 4 rows, q = 2, 4, 0, 4 leaves
  // rows 1 and 3 and columns 1 and 3, so marks becomes fill, 1, fill, 3.
  for (int32_t j = 0; j < nrow; ++j) {
    if (o->q[j] < ncol) continue;
    while (d < ncol && o->invq[d] < nrow) ++d;
    sysenv_assert(sys, kSrc, __LINE__, d < ncol);
    marks[d] = j;
    o->udiag[j] = nvalues == 1 ? diag[0] : diag[j];
    o->q[j] = d;
    o->invq[d] = j;
    ++inserted;
    ++d;
  }
  sysenv_assert(sys, kSrc, __LINE__, nrow == inserted + o->stpf + o->stpb);
  o->rank += inserted;
  // rowseq needs no change: the unpivoted rows already occupy the places between front and back,
  // and a larger stpf covers exactly those.
  o->stpf += inserted;
  return finalize(o);
}

// One diagonal value for all inserted pivots; columns that keep their place are marked with ncol.
int32_t lufac_dropcols(lu *o, int32_t *marks, double value) {
  return lufac_completerank(o, 1, &value, o->ncol, marks);
}

// Grows the pools ahead of a factorization by predicting the size of the factors from the pattern
// alone. It reads the triplets, so it belongs after the last entry and before lufac_factor, which
// rearranges them. It reports no errors: if memory runs out, the existing pools stay in use.
void lufac_estimatecapacity(lu *o) {
  const int32_t n = o->nrow;
  if (n != o->ncol || n <= 0 || o->colfillhook) return;
  sysenv *sys = o->sys;
  double t0 = 0.0;
  sysenv_gettime(sys, &t0);
  const int32_t nz = o->uendc;
  // Row-wise and column-wise lists of the triplets.
  int32_t *rb = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n) + 1);
  int32_t *cb = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n) + 1);
  int32_t *rl = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nz) + 1);
  int32_t *cl = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nz) + 1);
  int32_t *left = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  int32_t *taken = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, 2 * static_cast<size_t>(n));
  int32_t *stack = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  auto release = [&]() {
    for (int32_t *p : {rb, cb, rl, cl, left, taken, stack}) sysenv_free(sys, kSrc, __LINE__, p);
  };
  if (!rb || !cb || !rl || !cl || !left || !taken || !stack) {
    release();
    return;
  }
  int32_t *rowtaken = taken, *coltaken = taken + n;
  std::fill(rb, rb + n + 1, 0);
  std::fill(cb, cb + n + 1, 0);
  for (int32_t e = 0; e < nz; ++e) {
    // Counts go one place up so that the running sum turns them into starts. The fill loop then
    // moves every start to the next one, and the shift afterwards restores them: for rows of 2 and
    // 1 entries, 0, 2, 3 becomes 2, 3, 3 and then 0, 2, 3 again.
    rb[o->subi[e] + 1]++;
    cb[o->subj[e] + 1]++;
  }
  for (int32_t k = 0; k < n; ++k) {
    rb[k + 1] += rb[k];
    cb[k + 1] += cb[k];
  }
  for (int32_t e = 0; e < nz; ++e) {
    rl[rb[o->subi[e]]++] = o->subj[e];
    cl[cb[o->subj[e]]++] = o->subi[e];
  }
  for (int32_t k = n; k > 0; --k) {
    rb[k] = rb[k - 1];
    cb[k] = cb[k - 1];
  }
  rb[0] = cb[0] = 0;
  // Column singletons peeled symbolically.
  int64_t entries = 0;
  int32_t sp = 0, ntaken = 0;
  for (int32_t j = 0; j < n; ++j) {
    left[j] = cb[j + 1] - cb[j];
    if (left[j] == 1) stack[sp++] = j;
  }
  while (sp > 0) {
    const int32_t j = stack[--sp];
    // No values are looked at, so a singleton that the factorization would refuse for its size is
    // still peeled here.
    if (coltaken[j] || left[j] != 1) continue;
    int32_t i = -1;
    for (int32_t t = cb[j]; t < cb[j + 1]; ++t)
      if (!rowtaken[cl[t]]) {
        i = cl[t];
        break;
      }
    if (i < 0) continue;
    coltaken[j] = rowtaken[i] = 1;
    ++ntaken;
    // A peeled row enters the factor without fill, so it adds just its own length.
    entries += rb[i + 1] - rb[i];
    for (int32_t t = rb[i]; t < rb[i + 1]; ++t) {
      const int32_t c = rl[t];
      if (!coltaken[c] && --left[c] == 1) stack[sp++] = c;
    }
  }
  if (ntaken < n) {
    // The kernel as a bipartite graph: row vertices 0 .. k-1, column vertices k .. 2k-1.
    int32_t k = 0;
    int32_t *rowvert = stack;  // kernel number of each row
    // The stack is empty by now and left has done its work, so both are reused for numbering the
    // kernel; -1 marks a peeled row or column. Each peel took one row and one column, so k and kc
    // are equal.
    for (int32_t i = 0; i < n; ++i) rowvert[i] = rowtaken[i] ? -1 : k++;
    int32_t kc = 0;
    for (int32_t j = 0; j < n; ++j) left[j] = coltaken[j] ? -1 : kc++;
    const int32_t nv = k + kc;
    int32_t *deg = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nv) + 1);
    int64_t ends = 0;
    if (deg) {
      for (int32_t e = 0; e < nz; ++e) {
        const int32_t a = rowvert[o->subi[e]], b = left[o->subj[e]];
        if (a < 0 || b < 0) continue;
        deg[a]++;
        deg[k + b]++;
        // Each entry is an edge with two ends, one in a row vertex and one in a column vertex.
        ends += 2;
      }
    }
    symord *g = deg ? symord_create(sys, o->workbuf, nv, ends / 10 + 2 * ends + nv) : nullptr;
    int32_t *work = nullptr, *perm = nullptr;
    if (g) {
      symord_loadcounts(g, nv, deg);
      for (int32_t e = 0; e < nz; ++e) {
        const int32_t a = rowvert[o->subi[e]], b = left[o->subj[e]];
        if (a >= 0 && b >= 0) symord_addedge(g, a, k + b);
      }
      const int64_t wsize = minlocf_worksize(g);
      work = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(wsize) + 1);
      perm = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nv) + 1);
      if (work && perm) {
        int64_t fill = 0;
        // If the graph or its work arrays could not be allocated, this is skipped and the estimate
        // rests on the peeled rows alone.
        minlocf_order(g, nullptr, perm, &fill, nullptr, wsize, work);
        entries += fill;
      }
    }
    sysenv_free(sys, kSrc, __LINE__, work);
    sysenv_free(sys, kSrc, __LINE__, perm);
    symord_free(&g);
    sysenv_free(sys, kSrc, __LINE__, deg);
    // The estimate is taken four times over and is never below the triplets already stored: 5000
    // entries and 12000 triplets ask for 20000 places. Pools are only ever enlarged here.
    const int64_t need = std::max<int64_t>(4 * entries, nz);
    if (need > o->wsze && need <= INT32_MAX) {
      // New pools that carry the triplets over; on failure the old ones stay.
      const size_t cap = static_cast<size_t>(need);
      double *vr = sysenv_callocn<double>(sys, kSrc, __LINE__, cap);
      double *vc = sysenv_callocn<double>(sys, kSrc, __LINE__, cap);
      int32_t *sj = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cap);
      int32_t *pc = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cap);
      int32_t *si = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cap);
      int32_t *pr = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cap);
      if (vr && vc && sj && pc && si && pr) {
        // During input only valc, subi and subj carry data, so the other three arrays need no
        // copy.
        std::memcpy(vc, o->valc, static_cast<size_t>(nz) * sizeof(double));
        std::memcpy(si, o->subi, static_cast<size_t>(nz) * sizeof(int32_t));
        std::memcpy(sj, o->subj, static_cast<size_t>(nz) * sizeof(int32_t));
        // After the swaps the local names hold the old arrays, so the loop below frees the old
        // pools on success and the partly allocated new ones on failure.
        std::swap(o->valr, vr);
        std::swap(o->valc, vc);
        std::swap(o->subj, sj);
        std::swap(o->posc, pc);
        std::swap(o->subi, si);
        std::swap(o->posr, pr);
        o->wsze = static_cast<int32_t>(need);
        // L is empty during input, so its start must follow the new end of the pool.
        o->lbeg = o->wsze;
      }
      for (void *p : {static_cast<void *>(vr), static_cast<void *>(vc), static_cast<void *>(sj),
                      static_cast<void *>(pc), static_cast<void *>(si), static_cast<void *>(pr)})
        sysenv_free(sys, kSrc, __LINE__, p);
    }
  }
  release();
  double t1 = 0.0;
  sysenv_gettime(sys, &t1);
  lustats_addseconds(o, LUT_RESIZE, t1 - t0);
}

int32_t lufac_getrank(const lu *o, int32_t *rank) {
  *rank = o->rank;
  return 0;
}

// k is a row index and not a place in the pivot order. A row without a pivot reports ncol as its
// column.
int32_t lufac_getpivot(const lu *o, int32_t k, int32_t *col, double *value) {
  sysenv_assert(o->sys, kSrc, __LINE__,
                (o->factormode == LU_FACTORING || o->factormode == LU_READY) && k >= 0 &&
                    k < o->nrow);
  *col = o->q[k];
  *value = o->udiag[k];
  return 0;
}

namespace {

void normstats(const lu *o, bool checked, double *mindiag, double *maxdiag, double *maxl,
               double *maxu) {
  // With no rows the smallest diagonal stays at DBL_MAX and the largest at 0.
  double mn = DBL_MAX, mx = 0.0;
  for (int32_t i = 0; i < o->nrow; ++i) {
    const double d = std::fabs(o->udiag[i]);
    mn = std::min(mn, d);
    mx = std::max(mx, d);
  }
  *mindiag = mn;
  *maxdiag = mx;
  if (maxl) {
    double m = 0.0;
    // The checked form starts at lbeg and so includes the update etas, which lie below lfacbeg;
    // the plain form sees only the L of the last factorization.
    for (int32_t e = checked ? o->lbeg : o->lfacbeg; e < o->wsze; ++e)
      m = std::max(m, std::fabs(o->valr[e]));
    *maxl = m;
  }
  if (maxu) {
    double m = 0.0;
    for (int32_t i = 0; i < o->nrow; ++i) {
      // The checked form measures a U row relative to its diagonal: an entry 2.0 beside a diagonal
      // 0.5 counts as 4.0, and as 2.0 in the plain form.
      const double d = checked ? std::fabs(o->udiag[i]) : 1.0;
      for (int32_t e = o->ufirr[i], n = e + o->uuser[i]; e < n; ++e)
        m = std::max(m, std::fabs(o->valr[e]) / d);
    }
    *maxu = m;
  }
}

}  // namespace

int32_t lufac_getnormstats(const lu *o, double *mindiag, double *maxdiag, double *maxl,
                           double *maxu) {
  normstats(o, false, mindiag, maxdiag, maxl, maxu);
  return 0;
}

int32_t lufac_getnormstatschecked(const lu *o, double *mindiag, double *maxdiag, double *maxl,
                                  double *maxu) {
  // Without a full set of pivots the outputs are left untouched.
  if (o->rank != o->nrow) return 22;
  normstats(o, true, mindiag, maxdiag, maxl, maxu);
  return 0;
}

int32_t lufac_getrowlength(const lu *o, int32_t row, int32_t *length) {
  // An index out of range is treated as a fatal error and not as a return code. After finalization
  // the length leaves out the diagonal, which is kept in udiag.
  if (row < 0 || row >= o->nrow) sysenv_fatal(o->sys, kSrc, __LINE__, "i");
  *length = o->uuser[row];
  return 0;
}

void lufac_printstats(lu *o) {
  sysenv *sys = o->sys;
  sysenv_printf(sys, "\nLU work statistics\n\n");
  sysenv_printf(sys, "%-20s  %-22s\n", "", "Total");
  sysenv_printf(sys, "%-20s  %-8s  %-12s  %-12s  %12s\n", "Task", "count", "work", "time",
                "work(M)/time");
  char name[32];
  for (int32_t t = 0; t < LU_NTASKS; ++t) {
    ludat_gettaskname(o, t, name);
    workcount w;
    ludat_getworkcount(o, t, 1, &w);
    const double work = workcount_todouble(&w);
    double seconds = 0.0;
    ludat_gettasktime(o, t, 1, &seconds);
    // The floor keeps the rate finite for tasks without recorded time, and such tasks print 0.0001
    // seconds. Work of 2000000 in 0.5 seconds prints a rate of 4.0.
    seconds = std::max(seconds, 0.0001);
    sysenv_printf(sys, "%-20s  %-8llu  %-12.4e  %-12.4f  %-12.1f\n", name,
                  static_cast<unsigned long long>(ludat_gettaskcount(o, t, 1)), work, seconds,
                  work / (seconds * 1000000.0));
  }
}
