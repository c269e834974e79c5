/*
 * Reorders the leading block of a basis so that a chosen group of rows and basis entries ends up
 * behind the rest. A place indexes iinv; a position is what iinv holds and what indexes the basis.
 * Swapping places moves a row along with its entry, while swapping entries changes which basic
 * variable sits on a row. The reduction and the transversals share one scheme: a blkord routine
 * picks columns and brings their matched rows to the front places, the chosen entries are swapped
 * onto those rows, and a reversal of places sends the group back.
 */
#include "pivot/basord.h"

#include <algorithm>

#include "basic/purifcle.h"
#include "cpub/sysenv.h"
#include "order/blkord.h"

namespace {

const char *const kSrc = "src/pivot/basord";

// Row variables and artificials both have a single nonzero, in row j, so the orderings treat them
// alike.
inline bool isunit(const purif_bas &b) { return b.vt == PURIF_VT_ROW || b.vt == PURIF_VT_ART; }

// Swaps iinv first and then rebuilds inew from it, so the two stay inverse to each other, even
// when a equals b. Basis entries are held by position and need no change.
void swapplaces(int32_t a, int32_t b, int32_t *iinv, int32_t *inew) {
  std::swap(iinv[a], iinv[b]);
  inew[iinv[a]] = a;
  inew[iinv[b]] = b;
}

}  // namespace

int32_t basord_reduce(sysenv *sys, int32_t m, int32_t n, int32_t nrowc, int32_t *inew,
                      int32_t *iinv, int32_t rsze, int32_t *rset, const spmat *arow,
                      const spmat *acol, purif_bas *basis, int64_t isize, int32_t *iwork,
                      int64_t msize, int32_t *marker) {
  (void)m;
  if (isize < 6 * static_cast<int64_t>(nrowc))
    sysenv_fatal(sys, kSrc, __LINE__, "Work space(integer)");
  if (msize < n) sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  // iwork splits into nrowc columns, nrowc positions and 4 nrowc ints of shared rest, which gives
  // the factor six in the check.
  int32_t *cset = iwork, *cpos = iwork + nrowc;
  int32_t *rest = iwork + 2 * static_cast<int64_t>(nrowc);
  // unfin before the transversal, jsta after it: both by place.
  int32_t *unfin = rest, *jsta = rest;
  std::fill(unfin, unfin + nrowc, 0);
  for (int32_t k = 0; k < rsze; ++k) {
    const int32_t pl = inew[rset[k]];
    if (pl >= nrowc) sysenv_fatal(sys, kSrc, __LINE__, "rset inew[rset[k]]>=nrowc ");
    unfin[pl] = 1;
  }
  // Unit columns on their own rows; the marks travel with the entries.
  for (int32_t i = 0; i < nrowc; ++i) {
    // Each exchange puts one unit entry on its own row and leaves the displaced entry at place i,
    // to be tested next. With the unit of row 7 at position 3, entries 3 and 7 trade, then
    // position 3 is tested again. The loop relies on no two unit entries naming the same row.
    for (;;) {
      const int32_t p = iinv[i];
      const purif_bas b = basis[p];
      if (!isunit(b) || b.j == p) break;
      const int32_t other = inew[b.j];
      purifcle_swapbasis(p, b.j, basis);
      std::swap(unfin[i], unfin[other]);
    }
  }
  // Unmarked unit columns are not needed: they go to the end.
  int32_t t = nrowc;
  for (int32_t i = 0; i < t;) {
    const int32_t p = iinv[i];
    if (unfin[i] || !isunit(basis[p])) {
      ++i;
      continue;
    }
    if (basis[p].j != p) sysenv_fatal(sys, kSrc, __LINE__, "i!=j");
    // i does not advance after this, because the row brought in from place t - 1 may still be
    // untested.
    swapplaces(i, t - 1, iinv, inew);
    std::swap(unfin[i], unfin[t - 1]);
    --t;
    if (unfin[t]) sysenv_fatal(sys, kSrc, __LINE__, "unfin[nrowc]");
  }
  // Marked entries are left out of the candidates, so they cannot be chosen for removal.
  int32_t csze = 0;
  for (int32_t i = 0; i < t; ++i) {
    const int32_t p = iinv[i];
    if (!unfin[i] && basis[p].vt == PURIF_VT_COL) {
      cset[csze] = basis[p].j;
      cpos[csze++] = p;
    }
  }
  // The marks share memory with the workspace handed over next, so they end here. Marked entries
  // are recognised later by not being among the candidates.
  std::fill(unfin, unfin + nrowc, 0);
  const int32_t blksze = blkord_closedblock(sys, n, arow, acol, t, iinv, inew, csze, cset, cpos,
                                            4 * static_cast<int64_t>(nrowc), rest, msize, marker);
  std::fill(jsta, jsta + t, 0);
  for (int32_t s = 0; s < csze; ++s) {
    const int32_t p = cpos[s], pl = inew[p];
    if (pl >= t) sysenv_fatal(sys, kSrc, __LINE__, "cmark");
    if (basis[p].vt != PURIF_VT_COL || basis[p].j != cset[s])
      sysenv_fatal(sys, kSrc, __LINE__, s < blksze ? "1. cmark" : "2. cmark");
    // 2 is a removable column, 1 a candidate that stays, 0 an entry that was marked.
    jsta[pl] = s < blksze ? 2 : 1;
  }
  // The removable columns' entries to the front places, which now hold
  // their matched rows.
  int32_t te = t;
  for (int32_t k = 0; k < te;) {
    if (jsta[k] == 2) {
      ++k;
      continue;
    }
    // Rows stay and entries move. With jsta = {0, 2, 2} and t = 3, places 0 and 2 trade entries,
    // giving {2, 2, 0}, and te stops at 2, which must equal blksze.
    purifcle_swapbasis(iinv[k], iinv[te - 1], basis);
    std::swap(jsta[k], jsta[te - 1]);
    --te;
  }
  if (te != blksze) sysenv_fatal(sys, kSrc, __LINE__, "t!=blksze");
  // The exchanges may have moved the entries of rset to other positions, so rset is rewritten in
  // order of place. A duplicate in rset leaves the count short and is fatal.
  int32_t cnt = 0;
  for (int32_t k = blksze; k < t; ++k)
    if (jsta[k] == 0) {
      if (cnt >= rsze) sysenv_fatal(sys, kSrc, __LINE__, "last t!=rsze");
      rset[cnt++] = iinv[k];
    }
  if (cnt != rsze) sysenv_fatal(sys, kSrc, __LINE__, "last t!=rsze");
  for (int32_t k = 0; k < blksze; ++k)
    if (jsta[k] != 2) sysenv_fatal(sys, kSrc, __LINE__, "jsta[k]!=2");
  std::fill(jsta, jsta + t, 0);
  // Reversing moves them behind the needed places.
  for (int32_t k = 0; k < blksze && k < t - 1 - k; ++k) swapplaces(k, t - 1 - k, iinv, inew);
  // With nrowc = 8, t = 5 and blksze = 2, three places are needed and 5 is returned: two removable
  // columns and three unit columns.
  return nrowc - (t - blksze);
}

namespace {

// The transversal ordering over any header: unit(p) gives the row of a
// unit column at position p or -1, col(p) its column, swap(p, q) exchanges
// two positions' entries.
template <typename Unit, typename Col, typename Swap>
int32_t transversal(sysenv *sys, int32_t nrowc, int32_t nend, int32_t *inew, int32_t *iinv,
                    int32_t csze, const int32_t *cset, const spmat *acol, int64_t isize,
                    int32_t *iwork, const char *sizemsg, Unit unit, Col col, Swap swap) {
  if (isize < 7 * static_cast<int64_t>(nrowc)) sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  if (csze > nrowc) sysenv_fatal(sys, kSrc, __LINE__, "%s", sizemsg);
  int32_t *cols = iwork, *poss = iwork + nrowc, *mark = iwork + 2 * static_cast<int64_t>(nrowc);
  int32_t *work = mark + nrowc;
  int32_t ncand = 0;
  for (int32_t t = 0; t < csze; ++t) {
    const int32_t p = cset[t];
    if (inew[p] > nrowc) {
      sysenv_printf(sys, "\nnorw=%d  i=%d  inew[i]=%d  nrowc=%d", nrowc, p, inew[p], nrowc);
      sysenv_fatal(sys, kSrc, __LINE__, "inew[i]>nrowc");
    }
    const int32_t i = unit(p);
    // A row already at or past nend is skipped, so nend falls at most once per row. With nend = 5
    // and the row at place 2, places 2 and 4 trade and nend becomes 4.
    if (i >= 0) {
      // Its row needs no column: it leaves the rows to match.
      if (inew[i] < nend) swapplaces(inew[i], --nend, iinv, inew);
      continue;
    }
    cols[ncand] = col(p);
    poss[ncand++] = p;
  }
  int32_t maxtran = 0;
  // Without candidates or rows left to match the block is empty, and the reordering below does
  // nothing.
  const int32_t blksze = ncand > 0 && nend > 0
                             ? blkord_maxtransversal(sys, acol, nend, iinv, inew, ncand, cols,
                                                     poss, &maxtran,
                                                     4 * static_cast<int64_t>(nrowc), work)
                             : 0;
  if (blksze > ncand) sysenv_fatal(sys, kSrc, __LINE__, "blksze>cszei");
  std::fill(mark, mark + nrowc, 0);
  for (int32_t s = 0; s < blksze; ++s) mark[inew[poss[s]]] = 1;
  // The matched columns' entries to the front places, which hold their rows.
  for (int32_t j = 0, e = nrowc; j < blksze && j < e - 1;) {
    if (mark[j]) {
      ++j;
      continue;
    }
    // Place j is tested again with the entry it receives. The loop may stop with one place
    // undecided: if fewer than blksze marks have been passed by then, that place holds the last
    // one.
    --e;
    swap(iinv[j], iinv[e]);
    std::swap(mark[j], mark[e]);
  }
  std::fill(mark, mark + nrowc, 0);
  for (int32_t k = 0; k < blksze && k < nrowc - 1 - k; ++k) swapplaces(k, nrowc - 1 - k, iinv, inew);
  return blksze;
}

}  // namespace

int32_t basord_transversal(sysenv *sys, int32_t m, int32_t nrowc, int32_t nend, int32_t *inew,
                           int32_t *iinv, int32_t csze, const int32_t *cset, const spmat *acol,
                           purif_bas *basis, int64_t isize, int32_t *iwork) {
  (void)m;
  return transversal(
      sys, nrowc, nend, inew, iinv, csze, cset, acol, isize, iwork, "norwc<csze",
      [&](int32_t p) { return isunit(basis[p]) ? basis[p].j : -1; },
      [&](int32_t p) { return basis[p].j; },
      [&](int32_t p, int32_t q) { purifcle_swapbasis(p, q, basis); });
}

int32_t basord_transversalhead(sysenv *sys, int32_t m, int32_t nrowc, int32_t nend, int32_t *inew,
                               int32_t *iinv, int32_t csze, const int32_t *cset, int32_t base,
                               const spmat *acol, int32_t *head, int64_t isize, int32_t *iwork) {
  (void)m;
  return transversal(
      sys, nrowc, nend, inew, iinv, csze, cset, acol, isize, iwork, "nrowc<csze",
      [&](int32_t p) {
        // With base = 100, a header value of 42 is the unit column of row 42, and 107 is column 7.
        if (head[p] >= base) return -1;
        sysenv_assert(sys, kSrc, __LINE__, inew[head[p]] < nrowc);
        return head[p];
      },
      [&](int32_t p) { return head[p] - base; },
      [&](int32_t p, int32_t q) { std::swap(head[p], head[q]); });
}
