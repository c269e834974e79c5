// Row and column slots of the LU pools.
#include "lu/lusto.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cpub/sysenv.h"
#include "lu/ludat.h"

// Keeps the entries of U twice, by row in valr/subj and by column in subi, and ties the two places
// of an entry together through posc and posr, so a move on one side has to repair the link on the
// other. A slot that changes size comes from the free list of its class, else from the unused end
// of its pool, and last after the pool was laid out afresh. Packing the rows overwrites the column
// pool, so the column copy is rebuilt from the rows right after it.
static const char *const kSrc = "src/lu/lusto";

namespace {

// Size class of a slot: the smallest k with 2^k >= size.
inline int32_t classof(int32_t size) {
  // For size 5, size - 1 is 4 with 29 leading zeros, which gives class 3 (2^3 = 8); size 8 also
  // gives 3 and size 9 gives 4. Subtracting one keeps an exact power of two in its own class.
  return size <= 1 ? 0 : 32 - std::countl_zero(static_cast<uint32_t>(size - 1));
}

}  // namespace

// wsze marks an empty list. The lists must be emptied when a pool is laid out afresh, or a head
// would still point at a place that now lies inside a live slot.
void lusto_clearfreelists(lu *o, int32_t rows) {
  int32_t *head = rows ? o->ufreer : o->ufreec;
  for (int32_t k = 0; k < 33; ++k) head[k] = o->wsze;
}

// The copy runs before the old slot is freed, because the free-list link goes into posc[old], the
// first entry's own place. The column side is reached through posc, so those links must be valid
// on the way in.
void lusto_moverow(lu *o, int32_t i, int32_t position, int32_t size) {
  const int32_t old = o->ufirr[i], len = o->uuser[i], oldsize = o->uszer[i];
  double *valr = o->valr;
  int32_t *subj = o->subj, *posc = o->posc, *posr = o->posr;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t e = old + t, d = position + t;
    valr[d] = valr[e];
    subj[d] = subj[e];
    posc[d] = posc[e];
    posr[posc[d]] = d;
  }
  // A slot of size 0 has no place that could carry the link, so it goes on no list.
  if (oldsize > 0) {
    const int32_t k = classof(oldsize);
    posc[old] = o->ufreer[k];
    o->ufreer[k] = old;
  }
  o->ufirr[i] = position;
  o->uszer[i] = size;
  const int32_t task = o->factormode == LU_FACTORING ? LUT_FACTORMOVEROW : LUT_UPDMOVEROW;
  lustats_count(o, task);
  lustats_addwork(o, task, static_cast<uint64_t>(len));
}

// Mirror of lusto_moverow: here posr[old] carries the free-list link.
void lusto_movecol(lu *o, int32_t j, int32_t position, int32_t size) {
  const int32_t old = o->ufirc[j], len = o->uusec[j], oldsize = o->uszec[j];
  int32_t *subi = o->subi, *posr = o->posr, *posc = o->posc;
  const bool values = o->factormode != LU_FACTORING;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t f = old + t, d = position + t;
    subi[d] = subi[f];
    posr[d] = posr[f];
    if (values) o->valc[d] = o->valc[f];
    posc[posr[d]] = d;
  }
  if (oldsize > 0) {
    const int32_t k = classof(oldsize);
    posr[old] = o->ufreec[k];
    o->ufreec[k] = old;
  }
  o->ufirc[j] = position;
  o->uszec[j] = size;
  const int32_t task = values ? LUT_UPDMOVECOL : LUT_FACTORMOVECOL;
  lustats_count(o, task);
  lustats_addwork(o, task, static_cast<uint64_t>(len));
}

// With n = 5 and ncol = 100 the slot size is 8, looked up in class 3; with ncol = 6 the cap makes
// it 6, still class 3.
int32_t lusto_resizerow(lu *o, int32_t i, int32_t n) {
  int32_t s = 0;
  if (n <= 0) {
    if (o->uszer[i] == 0) return 0;
  } else {
    s = lusto_growsize(n, o->ncol);
    if (s == o->uszer[i]) return 0;
    o->numrowresizes++;
    const int32_t k = classof(s);
    const int32_t slot = o->ufreer[k];
    if (slot != o->wsze) {
      // Taken off the list before the move, since lusto_moverow may put the row's old slot on the
      // same list.
      o->ufreer[k] = o->posc[slot];
      lusto_moverow(o, i, slot, s);
      return 0;
    }
  }
  // The places from lbeg on are in use and must stay clear. The test is repeated after a
  // compaction, and uendr is read only then, because the compaction changes it.
  if (o->uendr + s > o->lbeg) {
    const int32_t r = lusto_collectrows(o, kSrc, __LINE__);
    if (r != 0) return r;
    if (o->uendr + s > o->lbeg) return 12;
  }
  const int32_t pos = o->uendr;
  o->uendr += s;
  lusto_moverow(o, i, pos, s);
  return 0;
}

int32_t lusto_resizecol(lu *o, int32_t j, int32_t n) {
  int32_t s = 0;
  if (n <= 0) {
    if (o->uszec[j] == 0) return 0;
  } else {
    s = lusto_growsize(n, o->nrow);
    if (s == o->uszec[j]) return 0;
    o->numcolresizes++;
    const int32_t k = classof(s);
    const int32_t slot = o->ufreec[k];
    if (slot != o->wsze) {
      o->ufreec[k] = o->posr[slot];
      lusto_movecol(o, j, slot, s);
      return 0;
    }
  }
  // In the ready state the rebuild finds the columns through q, so q must already name all ncol of
  // them here.
  if (o->uendc + s > o->lbeg) {
    const int32_t r = lusto_buildcols(o, kSrc, __LINE__, nullptr);
    if (r != 0) return r;
    if (o->uendc + s > o->lbeg) return 12;
  }
  const int32_t pos = o->uendc;
  o->uendc += s;
  lusto_movecol(o, j, pos, s);
  return 0;
}

namespace {

// Copies the rows rowseq[k0 ..] to consecutive slots from pos on, through the
// column pool as scratch (the column copy is rebuilt afterwards). Slot sizes
// by size(count). Returns the new end of the row area.
template <typename Size>
int32_t packrows(lu *o, int32_t k0, int32_t pos, Size size) {
  const int32_t nrow = o->nrow;
  int32_t end = pos;
  for (int32_t k = k0; k < nrow; ++k) {
    const int32_t i = o->rowseq[k], len = o->uuser[i], from = o->ufirr[i];
    // A new slot can overlap rows not yet copied, as the old slots lie in any order; going through
    // the column pool keeps the sources intact.
    std::memcpy(o->valc + end, o->valr + from, static_cast<size_t>(len) * sizeof(double));
    std::memcpy(o->subi + end, o->subj + from, static_cast<size_t>(len) * sizeof(int32_t));
    o->ufirr[i] = end;
    o->uszer[i] = size(len);
    end += o->uszer[i];
  }
  const size_t n = static_cast<size_t>(end - pos);
  // The unused tails of the slots are copied along. posc is not, so the links are void until
  // lusto_buildcols has run.
  std::memcpy(o->valr + pos, o->valc + pos, n * sizeof(double));
  std::memcpy(o->subj + pos, o->subi + pos, n * sizeof(int32_t));
  return end;
}

}  // namespace

int32_t lusto_collectrows(lu *o, const char *path, int32_t line) {
  o->numgc++;
  o->stats.numgc++;
  o->stats.numgcinput++;
  if (o->nrow == 0) return 0;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  int32_t r = 0;
  if (o->factormode == LU_READY) {
    int64_t sum = 0;
    for (int32_t i = 0; i < nrow; ++i) sum += lusto_initsize(o->uuser[i], ncol);
    // Tested before the packing, which would otherwise write past lbeg. The sum is 64-bit because
    // the rounded sizes can add up beyond int32_t.
    if (sum > o->lbeg) {
      o->factormode = LU_INVALID;
      lusto_clearfreelists(o, 1);
      return 12;
    }
    o->uendr = packrows(o, 0, 0, [ncol](int32_t n) { return lusto_initsize(n, ncol); });
    r = lusto_buildcols(o, path, line, nullptr);
  } else {
    sysenv_assert(o->sys, path, line, o->factormode == LU_FACTORING);
    int32_t k = 0, pos = 0;
    // Passes over the leading rows that already sit where packing would put them. Counts 3, 0, 5
    // with ncol = 100 need slots of 4, none and 8, starting at 0 and 4, and pos ends at 12.
    for (; k < nrow; ++k) {
      const int32_t i = o->rowseq[k], s = lusto_growsize(o->uuser[i], ncol);
      if (s == 0) {
        o->uszer[i] = 0;
        continue;
      }
      if (o->ufirr[i] != pos || o->uszer[i] != s) break;
      pos += s;
    }
    if (k == nrow) {
      // No row moves, so the links still hold and the column copy needs no rebuild.
      o->uendr = pos;
    } else {
      o->uendr = packrows(o, k, pos, [ncol](int32_t n) { return lusto_growsize(n, ncol); });
      sysenv_assert(o->sys, path, line, o->uendr <= o->lbeg);
      r = lusto_buildcols(o, path, line, nullptr);
    }
  }
  lusto_clearfreelists(o, 1);
  return r;
}

// A counting sort of the row entries by column: count, lay out the slots, place. Inside a column
// the entries come out in the order of rowseq.
int32_t lusto_buildcols(lu *o, const char *path, int32_t line, uint64_t *work) {
  o->numbldcols++;
  sysenv *sys = o->sys;
  const int32_t nrow = o->nrow, ncol = o->ncol;
  if (nrow == 0) {
    o->uendc = 0;
    return 0;
  }
  int32_t *uusec = o->uusec, *ufirc = o->ufirc, *uszec = o->uszec;
  const int32_t *rowseq = o->rowseq, *ufirr = o->ufirr, *uuser = o->uuser, *subj = o->subj;
  const bool ready = o->factormode == LU_READY;
  int32_t k0 = 0, k1 = nrow;
  if (o->factormode == LU_FACTORING) {
    // Front pivots raise stpf and back pivots raise stpb, so the active rows lie between: with
    // nrow = 10, stpf = 3 and stpb = 2, places 3 to 7.
    k0 = o->stpf;
    k1 = nrow - o->stpb;
  } else if (ready) {
    sysenv_assert(sys, path, line, o->rowseqvalid && nrow == ncol);
  } else {
    sysenv_fatal(sys, path, line, "mode: %d\n", o->factormode);
  }
  std::fill(uusec, uusec + ncol, 0);
  uint64_t entries = 0;
  for (int32_t k = k0; k < k1; ++k) {
    const int32_t i = rowseq[k];
    const int32_t *c = subj + ufirr[i];
    for (int32_t t = 0, n = uuser[i]; t < n; ++t) uusec[c[t]]++;
    entries += static_cast<uint64_t>(uuser[i]);
  }
  int64_t end = 0;
  if (ready) {
    int32_t laid = 0;
    for (int32_t i = 0; i < nrow; ++i) {
      const int32_t j = o->q[i];
      if (j < 0 || j >= ncol) continue;
      // Clamped only to keep the cast in range; a total that large fails the test against lbeg
      // below, before an entry is written.
      ufirc[j] = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
      // A count of 3 gets 4 places and a count of 4 gets 8.
      uszec[j] = lusto_readycolsize(uusec[j], nrow);
      end += uszec[j];
      ++laid;
    }
    if (laid != ncol) sysenv_fatal(sys, path, line, "k: %d uendc: %d\n", laid, o->uendc);
  } else {
    for (int32_t j = 0; j < ncol; ++j) {
      ufirc[j] = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
      uszec[j] = lusto_growsize(uusec[j], nrow);
      end += uszec[j];
    }
  }
  if (end > o->lbeg) {
    o->uendc = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    o->outofspace = 1;
    o->factormode = LU_INVALID;
    lusto_clearfreelists(o, 0);
    return 12;
  }
  o->uendc = static_cast<int32_t>(end);
  // uusec holds each column's next place while the entries go in.
  for (int32_t j = 0; j < ncol; ++j) uusec[j] = ufirc[j];
  {
    int32_t *__restrict subi = o->subi, *__restrict posr = o->posr, *__restrict posc = o->posc;
    int32_t *__restrict next = uusec;
    const int32_t *__restrict sj = subj;
    if (ready) {
      double *__restrict valc = o->valc;
      const double *__restrict valr = o->valr;
      for (int32_t k = k0; k < k1; ++k) {
        const int32_t i = rowseq[k], b = ufirr[i];
        for (int32_t e = b, n = b + uuser[i]; e < n; ++e) {
          const int32_t f = next[sj[e]]++;
          subi[f] = i;
          posr[f] = e;
          posc[e] = f;
          valc[f] = valr[e];
        }
      }
    } else {
      for (int32_t k = k0; k < k1; ++k) {
        const int32_t i = rowseq[k], b = ufirr[i];
        for (int32_t e = b, n = b + uuser[i]; e < n; ++e) {
          const int32_t f = next[sj[e]]++;
          subi[f] = i;
          posr[f] = e;
          posc[e] = f;
        }
      }
    }
  }
  // Each next place now stands one past its column's last entry, so taking off the start gives
  // back the count.
  for (int32_t j = 0; j < ncol; ++j) uusec[j] -= ufirc[j];
  lusto_clearfreelists(o, 0);
  if (o->uendc > o->lbeg) sysenv_fatal(sys, path, line, "uendc: %d wsze: %d", o->uendc, o->wsze);
  const uint64_t w = static_cast<uint64_t>(ncol) + (ready ? 4 * entries : 0);
  lustats_count(o, LUT_BUILDINGCOLS);
  lustats_addwork(o, LUT_BUILDINGCOLS, w);
  if (work) *work += w;
  return 0;
}
