/*
 * Keeps sparse vectors in one shared pool: vector i owns the slots from ptrb[i] up to but not
 * including ptre[i] in sub (indices) and val (values), and the slots from ffree to maxsze are
 * free. Vectors may lie in any order with gaps between them; one that outgrows its range moves to
 * ffree, and compaction closes the gap. Rebuilds count entries into ptre, turn the counts into
 * ranges and append with ptre as write cursor. Routines given both a and at mostly expect the same
 * entries seen from both sides and rebuild one from the other. The class routines at the end chain
 * vectors through P, with nvec as end mark.
 */
#include "cpub/spmat.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cpub/bitvec.h"
#include "cpub/rvector.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "ivec/i32vec.h"
#include "math/mathenv.h"
#include "math/mathext.h"
#include "misc/depri.h"
#include "misc/sort.h"

static const char *const kSrc = "src/cpub/spmat";

static inline int32_t veclen(const spmat *sp, int32_t i) {
  // Slot positions are 64-bit but a length is narrowed to 32 bits, so a single vector must stay
  // within the int32_t range even when the pool is larger.
  return static_cast<int32_t>(sp->ptre[i] - sp->ptrb[i]);
}


// Moves n entries from slot src to slot dst of the pool (ranges may overlap).
static inline void moveentries(spmat *sp, int64_t dst, int64_t src, int64_t n) {
  if (n <= 0 || dst == src) return;
  // The ranges overlap whenever compaction shifts a vector by less than its own length, for
  // example slots 2..6 moving to 0..4, so memmove is required here.
  std::memmove(sp->sub + dst, sp->sub + src, static_cast<size_t>(n) * sizeof(int32_t));
  std::memmove(sp->val + dst, sp->val + src, static_cast<size_t>(n) * sizeof(double));
}

// ===========================================================================
// Creation, pool and sizes

spmat *spmat_create(sysenv *sys, mathenv *menv, int32_t maxnvec, int32_t maxvlen) {
  // Only the range arrays are allocated here; the store has no pool until spmat_allocpool,
  // spmat_reallocpool or spmat_setpool supplies one. The arrays are not cleared, which is harmless
  // while nvec is 0 because spmat_setnvec empties the ranges it brings into use.
  sysenv_assert(sys, kSrc, __LINE__, menv != nullptr);
  auto *sp = sysenv_allocn<spmat>(sys, kSrc, __LINE__, 1);
  if (!sp) return nullptr;
  sp->menv = menv;
  sp->sys = sys;
  sp->maxnvec = maxnvec;
  sp->maxvlen = maxvlen;
  sp->nvec = 0;
  sp->vlen = 0;
  sp->poolstart = 0;
  sp->poolsize = 0;
  sp->maxsze = 0;
  sp->ffree = 0;
  sp->borrowed = 0;
  sp->ownpool = 0;
  sp->sub = nullptr;
  sp->val = nullptr;
  sp->ptrb = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, maxnvec > 0 ? maxnvec : 0);
  sp->ptre = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, maxnvec > 0 ? maxnvec : 0);
  // All fields were given values above, so spmat_free can run on the half-built store. With
  // maxnvec 0 the pointers are not tested, since no range is ever needed.
  if (maxnvec > 0 && (!sp->ptrb || !sp->ptre)) {
    spmat_free(&sp);
    return nullptr;
  }
  return sp;
}

// Builds a store on arrays that belong to the caller. borrowed keeps spmat_free from releasing
// ptrb and ptre, and ownpool 0 does the same for sub and val, so the caller's arrays must outlive
// the store.
spmat *spmat_createwrap(sysenv *sys, mathenv *menv, int32_t maxnvec, int32_t maxvlen,
                        int32_t nvec, int32_t vlen, int64_t base, int64_t limit, int64_t *ptrb,
                        int64_t *ptre, int32_t *sub, double *val) {
  sysenv_assert(sys, kSrc, __LINE__, base <= limit);
  auto *sp = sysenv_callocn<spmat>(sys, kSrc, __LINE__, 1);
  if (!sp) return nullptr;
  sp->sys = sys;
  sp->menv = menv;
  sp->maxnvec = maxnvec;
  sp->maxvlen = maxvlen;
  sp->nvec = maxnvec;
  sp->vlen = maxvlen;
  sp->borrowed = 1;
  sp->ownpool = 0;
  sp->ptrb = ptrb;
  sp->ptre = ptre;
  // With null source ranges spmat_setpool keeps what ptrb and ptre already hold and only scans
  // them for ffree, so the caller must have filled the first nvec ranges before this call.
  spmat_setpool(sp, nvec, vlen, 0, base, limit, nullptr, nullptr, sub, val);
  return sp;
}

static void freepool(spmat *sp) {
  sysenv_free(sp->sys, kSrc, __LINE__, sp->sub);
  sp->sub = nullptr;
  mathenv_freedbl(sp->menv, kSrc, __LINE__, &sp->val);
}

// Points the store at a pool owned by someone else, whose usable slots run from base to limit. A
// pool the store owned is freed first. When source ranges are given they are copied with shift
// subtracted: a vector at 100..103 with shift 100 lands at 0..3.
void spmat_setpool(spmat *sp, int32_t nvec, int32_t vlen, int64_t shift, int64_t base,
                   int64_t limit, const int64_t *srcb, const int64_t *srce, int32_t *sub,
                   double *val) {
  if (nvec > sp->maxnvec || vlen > sp->maxvlen) sysenv_fatal(sp->sys, kSrc, __LINE__, "nvec=%d", nvec);
  if (sp->ownpool) freepool(sp);
  sp->ownpool = 0;
  sp->nvec = nvec;
  sp->vlen = vlen;
  sp->poolstart = base;
  sp->poolsize = sp->maxsze = limit;
  sp->ffree = 0;
  sp->sub = sub;
  sp->val = val;
  if (srcb) {
    sysenv_assert(sp->sys, kSrc, __LINE__, srce != nullptr);
    for (int32_t i = 0; i < nvec; ++i) {
      sp->ptrb[i] = srcb[i] - shift;
      sp->ptre[i] = srce[i] - shift;
    }
  }
  // Free space starts after the highest end, not after the last vector, because the vectors may
  // lie in any order. Ends {9, 4} give ffree = 9; with no vectors it is 0.
  int64_t top = 0;
  for (int32_t i = 0; i < nvec; ++i)
    if (sp->ptre[i] > top) top = sp->ptre[i];
  sp->ffree = top;
}

// Gives the store a fresh pool and empties the vectors in use; the entries of an earlier pool are
// not carried over.
int32_t spmat_allocpool(const char *, int32_t, spmat *sp, int64_t n) {
  return spmat_reallocpool(sp, n, 1);
}

// Replaces the pool without copying entries: an owned pool is freed before the new one is
// obtained. With reset 0 the old values of ptrb and ptre stay, so the caller must set every range
// itself; spmat_sumpattern uses this to keep its counts in ptre.
int32_t spmat_reallocpool(spmat *sp, int64_t n, int32_t reset) {
  sp->poolstart = 0;
  if (sp->ownpool) {
    sp->poolsize = sp->maxsze = 0;
    freepool(sp);
  }
  sp->ownpool = 1;
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  sp->sub = sysenv_allocn<int32_t>(sp->sys, kSrc, __LINE__, count);
  sp->val = mathenv_allocdbl(sp->menv, kSrc, __LINE__, n);
  sp->poolsize = sp->maxsze = n;
  // On failure the pool is left with size 0 and no arrays, but the ranges are not touched. They
  // then refer to slots that no longer exist, so the caller must drop or refill the store.
  if (n > 0 && (!sp->sub || !sp->val)) {
    sp->poolsize = sp->maxsze = sp->ffree = 0;
    freepool(sp);
    return 0;
  }
  if (reset) spmat_clear(sp);
  return 1;
}

// Only ranges are reset; the entries stay in the pool and are overwritten as vectors grow again
// from slot 0.
void spmat_clear(spmat *sp) {
  sp->ffree = 0;
  for (int32_t i = 0; i < sp->nvec; ++i) sp->ptrb[i] = sp->ptre[i] = 0;
}

// Loads vectors stored back to back from slot 0, where ends[i] is the end of vector i and the
// start of vector i + 1. Ends {2, 2, 5} give vector 0 slots 0..1, an empty vector 1 and vector 2
// slots 2..4, with ffree = 5.
void spmat_loadends(spmat *sp, const int64_t *ends, const int32_t *sub, const double *val) {
  if (sp->nvec < 1) {
    sp->ffree = 0;
    return;
  }
  const int64_t total = ends[sp->nvec - 1];
  // The load writes slots 0 .. total-1: a pool too small for it is misuse,
  // stopped here rather than left to overrun the pool arrays.
  sysenv_assert(sp->sys, kSrc, __LINE__, total >= 0 && total <= sp->maxsze);
  sp->ffree = total;
  sp->ptrb[0] = 0;
  sp->ptre[0] = ends[0];
  for (int32_t i = 1; i < sp->nvec; ++i) {
    sp->ptrb[i] = ends[i - 1];
    sp->ptre[i] = ends[i];
  }
  if (total > 0) std::memcpy(sp->sub, sub, static_cast<size_t>(total) * sizeof(int32_t));
  mathenv_copy(total, val, 1, sp->val, 1);
}

// Ranges brought into use are emptied, because they may be uninitialised or left from an earlier,
// larger count. Lowering n keeps the slots of the dropped vectors occupied until the next
// compaction, and raising it again does not bring those vectors back.
void spmat_setnvec(spmat *sp, int32_t n) {
  if (n > sp->maxnvec) sysenv_fatal(sp->sys, kSrc, __LINE__, "nvec=%d  maxnvec=%d", n, sp->maxnvec);
  for (int32_t i = sp->nvec; i < n; ++i) sp->ptrb[i] = sp->ptre[i] = 0;
  sp->nvec = n;
}

// Changes only the index bound; entries already stored are not checked against a smaller n, so the
// caller must have removed or renumbered them.
void spmat_setvlen(spmat *sp, int32_t n) {
  if (n > sp->maxvlen) sysenv_fatal(sp->sys, kSrc, __LINE__, "%s", "");
  sp->vlen = n;
}

int32_t spmat_getnvec(const spmat *sp) { return sp->nvec; }
int32_t spmat_getvlen(const spmat *sp) { return sp->vlen; }
int32_t spmat_getmaxnvec(const spmat *sp) { return sp->maxnvec; }
int32_t spmat_getmaxvlen(const spmat *sp) { return sp->maxvlen; }
int64_t spmat_getpoolstart(const spmat *sp) { return sp->poolstart; }
int64_t spmat_getpoolsize(const spmat *sp) { return sp->poolsize; }
int64_t spmat_getmaxsze(const spmat *sp) { return sp->maxsze; }

// Adds up the ranges, so gaps between vectors are not counted and the result can be less than
// ffree.
int64_t spmat_getnnz(const spmat *sp) {
  int64_t nnz = 0;
  for (int32_t i = 0; i < sp->nvec; ++i) nnz += sp->ptre[i] - sp->ptrb[i];
  return nnz;
}

int32_t spmat_getveclen(const spmat *sp, int32_t i, int32_t *len) {
  *len = veclen(sp, i);
  return *len;
}

int32_t spmat_veclen(int32_t i, const int64_t *ptrb, const int64_t *ptre) {
  return static_cast<int32_t>(ptre[i] - ptrb[i]);
}

// ===========================================================================
// Growth, free space and compaction

int32_t spmat_resizevec(spmat *sp, int32_t i, int32_t n) {
  // A request that fits the present range only moves the end, so this also shrinks a vector.
  // Otherwise the vector moves to ffree: 3 entries at 4..6 resized to 5 with ffree 10 go to
  // 10..14, ffree becomes 15, and slots 13 and 14 hold no defined entry until the caller writes
  // them.
  if (sp->ptrb[i] + n <= sp->ptre[i]) {
    sp->ptre[i] = sp->ptrb[i] + n;
    return 1;
  }
  // A return of 0 leaves the vector as it was. Space may still be lost in gaps, so a caller can
  // compact and try again.
  if (sp->ffree + n > sp->maxsze) return 0;
  const int64_t m = sp->ptre[i] - sp->ptrb[i];
  const int64_t old = sp->ptrb[i];
  sp->ptrb[i] = sp->ffree;
  sp->ptre[i] = sp->ffree + n;
  sp->ffree += n;
  moveentries(sp, sp->ptrb[i], old, m);
  return 1;
}

int32_t spmat_shrinkvec(spmat *sp, int32_t i, int32_t n) {
  // Keeps the first n entries. Growth and negative lengths are refused, and ffree is not lowered,
  // even when the vector is the last one in the pool.
  if (n < 0 || sp->ptrb[i] + n > sp->ptre[i]) return 0;
  sp->ptre[i] = sp->ptrb[i] + n;
  return 1;
}

// Counts only the space after ffree; gaps left by moved or shortened vectors are not part of it
// until a compaction.
int64_t spmat_getfree(const spmat *sp) { return sp->maxsze - sp->ffree; }

void spmat_getfreearea(spmat *sp, int64_t *n, int32_t **subp, double **valp) {
  *n = sp->maxsze - sp->ffree;
  *subp = sp->sub + sp->ffree;
  *valp = sp->val + sp->ffree;
}

int32_t spmat_setmaxsze(spmat *sp, int64_t n) {
  // The limit may not cut into occupied slots nor pass the real size of the pool. Raising it while
  // a spmat_splitrec is outstanding would open the parked entries above maxsze to being
  // overwritten.
  if (n < sp->ffree || n > sp->poolsize) return 0;
  sp->maxsze = n;
  return 1;
}

// Closes the gaps by packing the vectors from slot 0 in order of their present start. iwork needs
// nvec elements and lwork twice nvec, its upper half being handed to the sort. Ranges 6..8 for
// vector 0 and 0..1 for vector 1 become 2..4 and 0..1, with ffree = 5.
void spmat_compact(spmat *sp, int32_t *iwork, int64_t *lwork) {
  const int32_t n = sp->nvec;
  for (int32_t i = 0; i < n; ++i) {
    iwork[i] = i;
    lwork[i] = sp->ptrb[i];
  }
  sort_i64_i32(sp->sys, n, lwork, iwork, lwork + n);
  // Increasing start slots: every copy moves downward over vectors already moved.
  int64_t p = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = iwork[k];
    const int64_t len = sp->ptre[v] - sp->ptrb[v];
    moveentries(sp, p, sp->ptrb[v], len);
    // The sorted starts in lwork are no longer needed, so the array is reused for the new starts,
    // now indexed by vector number.
    lwork[v] = p;
    p += len;
  }
  sp->ffree = p;
  for (int32_t i = 0; i < n; ++i) {
    // The end is shifted before the start is replaced, because the distance moved is taken from
    // the old start.
    sp->ptre[i] += lwork[i] - sp->ptrb[i];
    sp->ptrb[i] = lwork[i];
  }
}

// Compacts while cb may rewrite each vector, even lengthening it. The vectors must lie in the pool
// in the order of their numbers. With maxsze 10 and lengths 2 and 3 they are parked at 5..6 and
// 7..9; vector 0 is then packed at 0 and may grow to 7 entries before it reaches vector 1.
void spmat_compactcb(spmat *sp, void *ctx, spmat_rewritefn cb, int32_t *iwork, int64_t *lwork) {
  const int32_t n = sp->nvec;
  int32_t disorder = 0;
  for (int32_t i = 0; i < n; ++i) {
    iwork[i] = i;
    lwork[i] = sp->ptre[i];
    if (i >= 1 && sp->ptre[i - 1] > sp->ptre[i]) ++disorder;
  }
  sysenv_assert(sp->sys, kSrc, __LINE__, disorder == 0);
  // Park everything at the top, so the free space lies below the lowest vector.
  int64_t t = sp->maxsze;
  // The highest vector goes first, so each upward move lands on slots that are free or already
  // vacated and never on a vector still waiting.
  for (int32_t k = n - 1; k >= 0; --k) {
    const int32_t v = iwork[k];
    const int64_t m = sp->ptre[v] - sp->ptrb[v];
    moveentries(sp, t - m, sp->ptrb[v], m);
    sp->ptre[v] = t;
    t -= m;
    sp->ptrb[v] = t;
  }
  // Pack downward; each vector may be rewritten up to the next unpacked vector.
  int64_t p = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = iwork[k];
    const int64_t b = sp->ptrb[v];
    const int64_t m = sp->ptre[v] - b;
    // A position beyond the start of the next parked vector means that a callback grew its vector
    // too far and has already overwritten entries still to be packed, so there is no way to
    // continue.
    if (p > b) sysenv_fatal(sp->sys, kSrc, __LINE__, "f: %ld pos: %ld", (long)p, (long)b);
    sp->ptrb[v] = p;
    moveentries(sp, p, b, m);
    int32_t len = static_cast<int32_t>(m);
    cb(ctx, v, &len, sp->sub + p, sp->val + p);
    sp->ptre[v] = p + len;
    // Packing continues from the length the callback reported, so space it gave up is at once
    // available to the vectors that follow.
    p = sp->ptre[v];
  }
  sp->ffree = p;
}

// ===========================================================================
// Whole-store operations

spmat *spmat_clone(const spmat *sp, int64_t poolsize) {
  // Copies the vectors into a new store with a pool of its own, so it may be made from a store on
  // borrowed arrays. poolsize must cover the entries, and any surplus becomes free space in the
  // copy.
  spmat *cp = spmat_create(sp->sys, sp->menv, sp->maxnvec, sp->maxvlen);
  if (!cp) return nullptr;
  cp->nvec = sp->nvec;
  cp->vlen = sp->vlen;
  // No clearing of the slots: the copy below sets every one.
  if (!spmat_reallocpool(cp, poolsize, 0)) {
    spmat_free(&cp);
    return nullptr;
  }
  // The vectors packed from slot 0 in order (an empty one at 0); vectors
  // that follow each other in sp move in one copy.
  int64_t at = 0;
  for (int32_t i = 0; i < sp->nvec;) {
    int32_t e = i + 1;
    while (e < sp->nvec && sp->ptrb[e] == sp->ptre[e - 1]) ++e;
    // One run of touching vectors is handled at a time. With vectors at 4..6 and 7..8 the run
    // starts at 4 with length 5; copied to slot 0, its vectors begin at 0 and 3.
    const int64_t start = sp->ptrb[i], len = sp->ptre[e - 1] - start;
    // A pool too small for the copy is a failure, not a copy into a refused slot.
    if (len > cp->maxsze - at) {
      spmat_free(&cp);
      return nullptr;
    }
    for (int32_t k = i; k < e; ++k) {
      const bool empty = sp->ptre[k] == sp->ptrb[k];
      cp->ptrb[k] = empty ? 0 : sp->ptrb[k] - start + at;
      cp->ptre[k] = empty ? 0 : sp->ptre[k] - start + at;
    }
    if (len > 0) {
      std::memcpy(cp->sub + at, sp->sub + start, sizeof(int32_t) * static_cast<size_t>(len));
      std::memcpy(cp->val + at, sp->val + start, sizeof(double) * static_cast<size_t>(len));
    }
    at += len;
    i = e;
  }
  cp->ffree = at;
  return cp;
}

// The kept vectors with their kept entries renumbered: vector i goes to
// vecmap[i] when placed, else to the next position in order.
static spmat *keptcopy(const spmat *sp, int32_t nvec, int32_t vlen, const int32_t *vecmap,
                       const int32_t *idxmap, int64_t extra, bool placed) {
  // Dropped vectors and indices are those mapped to nvec or vlen and above. With vecmap {1, 5, 0}
  // and nvec 2, a placed copy puts vector 0 at 1 and vector 2 at 0, while the other form numbers
  // them 0 and 1 in their old order.
  spmat *ex = spmat_create(sp->sys, sp->menv, nvec > 0 ? nvec : 1, vlen > 0 ? vlen : 1);
  if (!ex) return nullptr;
  int64_t n = 0;
  for (int32_t i = 0; i < sp->nvec; ++i) {
    if (vecmap[i] >= nvec) continue;
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
      if (idxmap[sp->sub[s]] < vlen) ++n;
  }
  // The pool holds the counted entries plus extra, so the caller gets at least extra free slots
  // for later growth, and the spmat_resizevec calls below cannot run out of room.
  if (!spmat_allocpool(kSrc, __LINE__, ex, extra + n + (placed ? 1 : 0))) {
    spmat_free(&ex);
    return nullptr;
  }
  ex->nvec = nvec;
  ex->vlen = vlen;
  // The pool's reset cleared no vectors while nvec was 0.
  spmat_clear(ex);
  int32_t next = 0;
  for (int32_t i = 0; i < sp->nvec; ++i) {
    if (vecmap[i] >= nvec) continue;
    const int32_t j = placed ? vecmap[i] : next++;
    // Catches a map that sends two vectors with entries to the same place, or that keeps more
    // vectors than nvec allows.
    sysenv_assert(sp->sys, kSrc, __LINE__, j >= 0 && j < nvec && ex->ptre[j] == ex->ptrb[j]);
    int32_t cnt = 0;
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
      if (idxmap[sp->sub[s]] < vlen) ++cnt;
    spmat_resizevec(ex, j, cnt);
    int64_t d = ex->ptrb[j];
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) {
      const int32_t k = idxmap[sp->sub[s]];
      if (k < vlen) {
        ex->sub[d] = k;
        ex->val[d] = sp->val[s];
        ++d;
      }
    }
  }
  return ex;
}

spmat *spmat_extract(const spmat *sp, int32_t nvec, int32_t vlen, const int32_t *vecmap,
                     const int32_t *idxmap, int64_t extra) {
  return keptcopy(sp, nvec, vlen, vecmap, idxmap, extra, false);
}

spmat *spmat_subcopy(const spmat *sp, int32_t nkeep, int32_t vlenkeep, const int32_t *vecmap,
                     const int32_t *idxmap, int64_t reserve) {
  return keptcopy(sp, nkeep, vlenkeep, vecmap, idxmap, reserve, true);
}

// Only the ranges change hands; the entries stay in their slots, so the cost does not depend on
// the vector lengths.
void spmat_swapvecs(spmat *sp, int32_t i, int32_t j) {
  std::swap(sp->ptrb[i], sp->ptrb[j]);
  std::swap(sp->ptre[i], sp->ptre[j]);
}

void spmat_permutevecs(spmat *sp, const int32_t *perm, int64_t wsize, int64_t *work) {
  const int32_t n = sp->nvec;
  sysenv_assert(sp->sys, kSrc, __LINE__, wsize >= n);
  // Vector i becomes vector perm[i], so perm must be a permutation of 0..nvec-1. Starts and ends
  // are permuted one after the other, which lets a work array of nvec elements serve for both.
  for (int32_t i = 0; i < n; ++i) work[perm[i]] = sp->ptrb[i];
  for (int32_t i = 0; i < n; ++i) sp->ptrb[i] = work[i];
  for (int32_t i = 0; i < n; ++i) work[perm[i]] = sp->ptre[i];
  for (int32_t i = 0; i < n; ++i) sp->ptre[i] = work[i];
}

// Stops the program on a broken range, a value that is not finite, an index outside 0..vlen-1 or
// an index repeated within a vector. path and line are those of the caller, so the message points
// to where the check was asked for.
void spmat_check(const char *path, int32_t line, const spmat *sp) {
  sysenv *sys = sp->sys;
  if (sp->ffree > sp->maxsze)
    sysenv_fatal(sys, path, line, "a->ffree>a->maxsze %ld %ld", (long)sp->ffree,
                 (long)sp->maxsze);
  const int64_t words = bitvec_words(sp->vlen);
  auto *bits = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, static_cast<size_t>(words));
  // Without memory for the bit set the entries cannot be checked, and the routine returns without
  // a verdict.
  if (words > 0 && !bits) return;
  for (int32_t i = 0; i < sp->nvec; ++i) {
    sysenv_assert(sys, path, line, sp->ptrb[i] >= 0);
    sysenv_assert(sys, path, line, sp->ptre[i] >= 0);
    sysenv_assert(sys, path, line, sp->ptre[i] >= sp->ptrb[i]);
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) {
      const int32_t k = sp->sub[s];
      const double v = sp->val[s];
      sysenv_assert(sys, path, line, !mathext_isnan(v) && mathext_isfinite(v));
      // The index bounds are tested before the bit set is read, because an index out of range
      // would address a word outside it.
      if (k < 0) sysenv_fatal(sys, path, line, "%d: i: %d sub: %d", 2420, i, k);
      if (k >= sp->vlen)
        sysenv_fatal(sys, path, line, "%d: i: %d sub: %d vlen: %d", 2423, i, k, sp->vlen);
      if (bitvec_test(bits, k)) {
        sysenv_printf(sys, "i: %d\n", i);
        depri_printvec_i32(sys, "", sp->ptre[i] - sp->ptrb[i], sp->sub + sp->ptrb[i]);
        sysenv_assert(sys, path, line, 0);
      }
      bitvec_setbit(bits, k);
    }
    // Only the bits this vector set are cleared, so the work follows the number of entries instead
    // of vlen for every vector.
    bitvec_clearidx_i32(veclen(sp, i), bits, sp->sub + sp->ptrb[i]);
  }
  sysenv_free(sys, kSrc, __LINE__, bits);
}

// Accepts a null pointer or an already freed store. Borrowed range arrays and a pool the store
// does not own are left to their owner, and the caller's pointer is set to null.
void spmat_free(spmat **sp) {
  if (!sp || !*sp) return;
  spmat *s = *sp;
  if (!s->borrowed) {
    sysenv_free(s->sys, kSrc, __LINE__, s->ptrb);
    sysenv_free(s->sys, kSrc, __LINE__, s->ptre);
  }
  if (s->ownpool) freepool(s);
  sysenv_free(s->sys, kSrc, __LINE__, s);
  *sp = nullptr;
}

// ===========================================================================
// Transposes and restructuring. Every rebuild is a counting sort: count into
// the target's ptre, lay the vectors out back to back, then append.

// Lays the first n vectors of t out back to back from slot start, taking the
// counts from ptre (visiting them in layout order when given); sets ffree.
static void layout(spmat *t, int32_t n, int64_t start, const int32_t *order) {
  // Start and end are both set to the first slot of the vector, so ptre can serve as write cursor
  // for append and is the true end once all entries are in. Counts {2, 0, 3} from slot 0 give
  // starts 0, 2, 2 and ffree = 5.
  int64_t c = start;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = order ? order[j] : j;
    const int64_t cnt = t->ptre[k];
    t->ptrb[k] = t->ptre[k] = c;
    c += cnt;
  }
  t->ffree = c;
}

static inline void append(spmat *t, int32_t k, int32_t idx, double v) {
  // No room is checked here: the counting pass must have seen exactly the entries that are
  // appended later, or a vector would run into the next one.
  const int64_t s = t->ptre[k]++;
  t->sub[s] = idx;
  t->val[s] = v;
}

static int32_t transposeimpl(spmat *a, const int32_t *order, const int32_t *lay,
                             int32_t renumber, int32_t keep, spmat **atp) {
  // Builds the transpose in *atp, reusing or creating it. Visiting the vectors of a in increasing
  // order appends increasing numbers, so the result is sorted by index even when a is not. With
  // vector 0 = {2, 0} and vector 1 = {2}, the target's vector 2 becomes {0, 1}. Memory can run out
  // only when the target is created, so calls with an existing target cannot return 0.
  sysenv *sys = a->sys;
  if (a->nvec > a->maxnvec || a->vlen > a->maxvlen) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  spmat *at = *atp;
  const int32_t na = a->nvec, va = a->vlen;
  const int32_t reuse = at && keep;
  if (reuse) {
    if (na != at->vlen) sysenv_fatal(sys, kSrc, __LINE__, "spmat_getnvec(a)!=spmat_getvlen(at)");
    if (va != at->nvec) sysenv_fatal(sys, kSrc, __LINE__, "spmat_getvlen(a)!=spmat_getnvec(at)");
    // When the layout is kept nothing is counted, so each target vector must already have room for
    // all that a brings. The highest end is read first, because the ends are then reset to act as
    // write cursors.
    int64_t top = 0;
    for (int32_t k = 0; k < va; ++k) top = at->ptre[k] > top ? at->ptre[k] : top;
    at->ffree = top;
    for (int32_t k = 0; k < va; ++k) at->ptre[k] = at->ptrb[k];
  } else if (at) {
    at->nvec = va;
    at->vlen = na;
  } else {
    // The limits are those of a with the roles exchanged and the pool is as large as a may use, so
    // the new store can take whatever a can hold.
    at = spmat_create(sys, a->menv, a->maxvlen, a->maxnvec);
    if (!at) return 0;
    if (!spmat_allocpool(kSrc, __LINE__, at, a->maxsze)) {
      spmat_free(&at);
      return 0;
    }
    at->nvec = va;
    at->vlen = na;
  }
  sysenv_assert(sys, kSrc, __LINE__, at->nvec <= at->maxnvec && at->vlen <= at->maxvlen);
  const int64_t *ab = a->ptrb, *ae = a->ptre;
  const int32_t *asub = a->sub;
  const double *aval = a->val;
  int64_t *tend = at->ptre;
  if (!reuse) {
    for (int32_t k = 0; k < va; ++k) tend[k] = 0;
    for (int32_t i = 0; i < na; ++i)
      for (int64_t s = ab[i]; s < ae[i]; ++s) tend[asub[s]]++;
    layout(at, va, at->poolstart, lay);
  }
  // Tested before any entry is written, since append positions are not checked one by one below.
  sysenv_assert(sys, kSrc, __LINE__, at->ffree <= at->maxsze);
  int32_t *tsub = at->sub;
  double *tval = at->val;
  for (int32_t i = 0; i < na; ++i) {
    // order must name each vector of a exactly once, because the target ranges were sized for all
    // of them. With renumber set, an entry gets the position in order, not the vector number: for
    // order {2, 0, 1} the entries of vector 2 are stored with index 0.
    const int32_t v = order ? order[i] : i;
    const int32_t num = renumber ? i : v;
    for (int64_t s = ab[v]; s < ae[v]; ++s) {
      const int64_t d = tend[asub[s]]++;
      tsub[d] = num;
      tval[d] = aval[s];
    }
  }
  *atp = at;
  return 1;
}

int32_t spmat_transpose(spmat *a, const int32_t *order, int32_t renumber, int32_t keep,
                        spmat **at) {
  return transposeimpl(a, order, nullptr, renumber, keep, at);
}

// Here lay chooses the order in which the target vectors lie in the pool, apart from their
// numbering. It must list every target vector once, since a vector it omits would keep its bare
// count as its end.
int32_t spmat_transposelayout(spmat *a, const int32_t *order, const int32_t *lay,
                              int32_t renumber, spmat **at) {
  return transposeimpl(a, order, lay, renumber, 0, at);
}

void spmat_subtranspose(const spmat *a, int32_t nkeep, int32_t vkeep, const int32_t *vecmap,
                        const int32_t *idxmap, spmat *t) {
  // Transposes only the kept part of a, in new numbers. t must exist with large enough limits and
  // pool. Its vectors follow the old vector order of a, so they are sorted only if vecmap keeps
  // that order among the kept vectors.
  spmat_setnvec(t, vkeep);
  spmat_setvlen(t, nkeep);
  for (int32_t k = 0; k < vkeep; ++k) t->ptre[k] = 0;
  for (int32_t i = 0; i < a->nvec; ++i) {
    if (vecmap[i] >= nkeep) continue;
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s)
      if (idxmap[a->sub[s]] < vkeep) t->ptre[idxmap[a->sub[s]]]++;
  }
  layout(t, vkeep, t->poolstart, nullptr);
  sysenv_assert(t->sys, kSrc, __LINE__, t->ffree <= t->maxsze);
  for (int32_t i = 0; i < a->nvec; ++i) {
    if (vecmap[i] >= nkeep) continue;
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s) {
      const int32_t k = idxmap[a->sub[s]];
      if (k < vkeep) append(t, k, vecmap[i], a->val[s]);
    }
  }
}

int32_t spmat_permtranspose(spmat *a, spmat *at, int32_t nva, int32_t nvat,
                            const int32_t *vecmap, const int32_t *idxmap, int64_t nx,
                            const int32_t *xvec, const int32_t *xidx, const double *xval) {
  // Renumbers all of a, adds nx entries already given in the new numbering, and rebuilds both
  // stores. What at held before is discarded. The maps must send every entry into range, since
  // nothing is dropped here.
  sysenv_assert(a->sys, kSrc, __LINE__, at != nullptr);
  spmat_setnvec(at, nvat);
  spmat_setvlen(at, nva);
  for (int32_t k = 0; k < nvat; ++k) at->ptre[k] = 0;
  for (int32_t i = 0; i < a->nvec; ++i)
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s) at->ptre[idxmap[a->sub[s]]]++;
  for (int64_t j = 0; j < nx; ++j) at->ptre[xidx[j]]++;
  layout(at, nvat, at->poolstart, nullptr);
  sysenv_assert(a->sys, kSrc, __LINE__, at->ffree <= at->maxsze);
  for (int32_t i = 0; i < a->nvec; ++i)
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s)
      append(at, idxmap[a->sub[s]], vecmap[i], a->val[s]);
  for (int64_t j = 0; j < nx; ++j) append(at, xidx[j], xvec[j], xval[j]);
  // The sizes of a change only after its last use as a source, because the loops above run over
  // its old vectors. The transpose then fills a from at and so needs room in a for the added
  // entries too.
  spmat_setnvec(a, nva);
  spmat_setvlen(a, nvat);
  return spmat_transpose(at, nullptr, 0, 0, &a);
}

// Appends to the marked vectors what at holds for them. As k increases, each refilled vector comes
// out sorted. The caller must have reset the ends of these vectors first, and each one needs room
// for its entries in at from its own start.
static void refill(spmat *a, const spmat *at, const int32_t *mark) {
  for (int32_t k = 0; k < at->nvec; ++k)
    for (int64_t s = at->ptrb[k]; s < at->ptre[k]; ++s)
      if (mark[at->sub[s]]) append(a, at->sub[s], k, at->val[s]);
}

void spmat_refillmarked(spmat *a, const int32_t *mark, const spmat *at) {
  sysenv_assert(a->sys, kSrc, __LINE__, a->nvec == at->vlen && a->vlen == at->nvec);
  for (int32_t i = 0; i < a->nvec; ++i)
    if (mark[i]) a->ptre[i] = a->ptrb[i];
  refill(a, at, mark);
}

void spmat_refilllisted(spmat *a, const spmat *at, int32_t count, const int32_t *list,
                        const int32_t *mark) {
  sysenv_assert(a->sys, kSrc, __LINE__, a->nvec == at->vlen && a->vlen == at->nvec);
  // list and mark must agree: a vector listed but not marked would end up empty, and one marked
  // but not listed would get its entries appended behind the old ones.
  for (int32_t j = 0; j < count; ++j) a->ptre[list[j]] = a->ptrb[list[j]];
  refill(a, at, mark);
}

void spmat_checkpair(const spmat *a, const spmat *at, int64_t wsize, int32_t *work) {
  sysenv_assert(a->sys, kSrc, __LINE__, a->nvec == at->vlen);
  sysenv_assert(a->sys, kSrc, __LINE__, a->vlen == at->nvec);
  sysenv_assert(a->sys, kSrc, __LINE__, a->nvec <= wsize);
  for (int32_t i = 0; i < a->nvec; ++i) work[i] = 0;
}

// Sorts the vectors of s in place by a transpose there and back.
static int32_t sortinplace(spmat *s) {
  // The transpose back keeps the layout of s, so every vector stays in its own range and only the
  // order within it changes. A return of 0 leaves s as it was.
  spmat *tmp = nullptr;
  if (!spmat_transpose(s, nullptr, 0, 0, &tmp)) return 0;
  spmat_transpose(tmp, nullptr, 0, 1, &s);
  spmat_free(&tmp);
  return 1;
}

// One merge pass of the symbolic sum: for each index k, the vectors g of c that
// get index k are those of b's vector k and those of a whose current index is k.
// fill 0 counts into c->ptre, fill 1 appends k.
static void sumpass(const spmat *a, const spmat *b, spmat *c, int32_t *w, int32_t fill) {
  // Each vector of a waits in the list of the index it has reached, with na as end mark, and moves
  // on to its next index once visited. This works only if the vectors of a are strictly
  // increasing, as an index at or below k would never be visited again. The work array holds va +
  // 4 * na elements and is set up afresh on each call.
  const int32_t na = a->nvec, va = a->vlen;
  int32_t *head = w, *next = w + va, *cur = next + na, *coll = cur + na, *mark = coll + na;
  for (int32_t k = 0; k < va; ++k) head[k] = na;
  for (int32_t i = 0; i < na; ++i) {
    mark[i] = 0;
    cur[i] = 0;
    if (a->ptre[i] > a->ptrb[i]) {
      const int32_t k = a->sub[a->ptrb[i]];
      next[i] = head[k];
      head[k] = i;
    }
  }
  for (int32_t k = 0; k < va; ++k) {
    int32_t ncoll = 0;
    for (int64_t s = b->ptrb[k]; s < b->ptre[k]; ++s) {
      const int32_t g = b->sub[s];
      // The marks make c get index k once even if both sources supply it. If vector 0 of a is {1,
      // 3} and vector 1 of b is {0, 2}, then at k = 1 the vectors 0 and 2 of c each get index 1,
      // and vector 0 of a moves on to list 3.
      if (!mark[g]) {
        mark[g] = 1;
        coll[ncoll++] = g;
      }
    }
    for (int32_t i = head[k]; i != na;) {
      // The successor must be read before the vector is linked into its next list, which
      // overwrites next[i].
      const int32_t nexti = next[i];
      if (!mark[i]) {
        mark[i] = 1;
        coll[ncoll++] = i;
      }
      if (++cur[i] < veclen(a, i)) {
        const int32_t k2 = a->sub[a->ptrb[i] + cur[i]];
        next[i] = head[k2];
        head[k2] = i;
      }
      i = nexti;
    }
    head[k] = na;
    for (int32_t j = 0; j < ncoll; ++j) {
      const int32_t g = coll[j];
      if (fill)
        c->sub[c->ptre[g]++] = k;
      else
        c->ptre[g]++;
      mark[g] = 0;
    }
  }
}

// Makes c with the pattern of a joined with the transpose of b, running sumpass once to count and
// once to fill. a and b come back sorted. *c stays null when memory runs out, and the finished
// store belongs to the caller.
void spmat_sumpattern(spmat *a, spmat *at, spmat *b, spmat **c) {
  sysenv *sys = a->sys;
  *c = nullptr;
  sysenv_assert(sys, kSrc, __LINE__, b->nvec == a->vlen && b->vlen <= a->nvec);
  // sumpass reads the vectors of b in any order; it is the list merge of spmat_sumvalues that
  // needs them sorted.
  if (!sortinplace(b)) return;
  if (at) {
    // With at given, a is sorted by refilling it in its own layout, so at must hold exactly the
    // entries of a.
    spmat_transpose(at, nullptr, 0, 1, &a);
  } else {
    spmat *tmp = nullptr;
    if (!spmat_transpose(a, nullptr, 0, 0, &tmp)) return;
    if (!spmat_transpose(tmp, nullptr, 0, 1, &a)) sysenv_fatal(sys, kSrc, __LINE__, "2. transpose");
    spmat_free(&tmp);
  }
  const int32_t na = a->nvec, va = a->vlen;
  spmat *cs = spmat_create(sys, a->menv, na, va);
  const size_t wn = static_cast<size_t>(va) + 4 * static_cast<size_t>(na);
  int32_t *w = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, wn);
  if (!cs || (wn > 0 && !w)) {
    spmat_free(&cs);
    sysenv_free(sys, kSrc, __LINE__, w);
    return;
  }
  cs->nvec = na;
  cs->vlen = va;
  for (int32_t g = 0; g < na; ++g) cs->ptre[g] = 0;
  sumpass(a, b, cs, w, 0);
  int64_t total = 0;
  for (int32_t g = 0; g < na; ++g) total += cs->ptre[g];
  // The work array is given back before the pool is allocated, so the two need not fit in memory
  // together. Nothing in it has to survive, because sumpass sets it up again.
  sysenv_free(sys, kSrc, __LINE__, w);
  // Reset must be 0, as clearing the ranges would wipe the counts that layout is about to read.
  if (!spmat_reallocpool(cs, total, 0)) {
    spmat_free(&cs);
    return;
  }
  w = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, wn);
  if (wn > 0 && !w) {
    spmat_free(&cs);
    return;
  }
  layout(cs, na, 0, nullptr);
  // The values are the caller's to compute; start them from a defined state.
  rvector_zero(total, cs->val);
  sumpass(a, b, cs, w, 1);
  *c = cs;
  sysenv_free(sys, kSrc, __LINE__, w);
}

void spmat_sumvalues(spmat *a, const double *, const spmat *b, spmat *c, int64_t isize,
                     int32_t *iwork, int64_t dsize, double *dwork) {
  // Computes vector i of c as vector i of a plus row i across the vectors of b. With a holding 2
  // at index 3 of vector 0 and b holding 5 at index 0 of vector 3, entry 3 of vector 0 in c
  // becomes 7. The vectors of b must be sorted, as they advance through the lists by increasing
  // index.
  const int32_t na = a->nvec, va = a->vlen;
  sysenv_checkspace(a->sys, kSrc, __LINE__, static_cast<uint64_t>(na) + 2 * static_cast<uint64_t>(va),
                    static_cast<uint64_t>(isize));
  sysenv_checkspace(a->sys, kSrc, __LINE__, static_cast<uint64_t>(va), static_cast<uint64_t>(dsize));
  int32_t *head = iwork, *link = iwork + na, *cur = link + va;
  for (int32_t i = 0; i < na; ++i) head[i] = va;
  rvector_zero(va, dwork);
  for (int32_t g = 0; g < va; ++g) {
    cur[g] = 0;
    if (b->ptre[g] > b->ptrb[g]) {
      const int32_t i = b->sub[b->ptrb[g]];
      link[g] = head[i];
      head[i] = g;
    }
  }
  for (int32_t i = 0; i < na; ++i) {
    for (int32_t g = head[i]; g != va;) {
      const int32_t nextg = link[g];
      dwork[g] += b->val[b->ptrb[g] + cur[g]];
      if (++cur[g] < veclen(b, g)) {
        const int32_t i2 = b->sub[b->ptrb[g] + cur[g]];
        link[g] = head[i2];
        head[i2] = g;
      }
      g = nextg;
    }
    head[i] = va;
    spmat_axpyvec(a, i, dwork, 1.0);
    // The gather also returns dwork to zero, but only at the indices c has. The pattern of c must
    // therefore cover both summands, or a leftover value would be added into later vectors.
    spmat_gathervec(c, i, dwork);
  }
}

// Number of entries of vector i removed by the renumbering maps.
static inline int64_t removedcount(const spmat *a, int32_t i, int32_t nkeep, int32_t vkeep,
                                   const int32_t *vecmap, const int32_t *idxmap) {
  // A dropped vector loses all its entries, whatever their indices map to.
  if (vecmap[i] >= nkeep) return a->ptre[i] - a->ptrb[i];
  int64_t r = 0;
  for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s)
    if (idxmap[a->sub[s]] >= vkeep) ++r;
  return r;
}

// Splits a into a kept part in new numbers and a removed part parked at the top of the same pool,
// to be brought back by spmat_rejoin. at must hold exactly the entries of a, since it is the
// source once the ranges of a are overwritten. A return of 0 leaves both stores unchanged.
int32_t spmat_splitoff(spmat *a, spmat *at, int32_t nkeep, int32_t vkeep, const int32_t *vecmap,
                       const int32_t *idxmap, spmat_splitrec **rec) {
  sysenv *sys = a->sys;
  if (a->nvec != at->vlen || a->vlen != at->nvec || a->nvec < nkeep || a->vlen < vkeep)
    sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  const int32_t na = a->nvec;
  auto *r = sysenv_callocn<spmat_splitrec>(sys, kSrc, __LINE__, 1);
  int64_t *remend = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(na));
  if (!r || (na > 0 && !remend)) {
    sysenv_free(sys, kSrc, __LINE__, remend);
    sysenv_free(sys, kSrc, __LINE__, r);
    *rec = nullptr;
    return 0;
  }
  r->remend = remend;
  r->oldmaxsze = a->maxsze;
  r->oldnvec = na;
  r->oldvlen = a->vlen;
  int64_t total = 0, kept = 0;
  for (int32_t i = 0; i < na; ++i) {
    const int64_t rc = removedcount(a, i, nkeep, vkeep, vecmap, idxmap);
    remend[i] = rc;
    // From here ptre[i] holds the number of kept entries of old vector i, no longer an end.
    a->ptre[i] = a->ptre[i] - a->ptrb[i] - rc;
    total += rc;
    kept += a->ptre[i];
  }
  r->total = total;
  sysenv_assert(sys, kSrc, __LINE__, a->poolstart + kept + total <= a->maxsze);
  // Kept part from poolstart in new-number order.
  int64_t c = a->poolstart;
  for (int32_t i = 0; i < na; ++i) {
    if (vecmap[i] >= nkeep) continue;
    a->ptrb[vecmap[i]] = c;
    // Counts are still read by old number while starts are written by new number, so the ends must
    // wait for the loop of their own that follows.
    c += a->ptre[i];
  }
  for (int32_t j = 0; j < nkeep; ++j) a->ptre[j] = a->ptrb[j];
  // Parked part at the top of the pool, in old vector order.
  int64_t s = a->maxsze - total;
  // The counts in remend turn into write cursors, which finish as the ends of the parked ranges.
  // With maxsze 20 and counts {2, 0, 3} the cursors start at {15, 17, 17} and end at {17, 17, 20},
  // which is how spmat_rejoin finds each vector again.
  for (int32_t j = 0; j < na; ++j) {
    const int64_t cnt = remend[j];
    remend[j] = s;
    s += cnt;
  }
  // Lowering the limit puts the parked slots out of reach of growth, transposes and compaction for
  // as long as the split lasts.
  a->maxsze -= total;
  for (int32_t k = 0; k < at->nvec; ++k) {
    for (int64_t p = at->ptrb[k]; p < at->ptre[k]; ++p) {
      const int32_t g = at->sub[p];
      const double v = at->val[p];
      if (vecmap[g] < nkeep && idxmap[k] < vkeep) {
        append(a, vecmap[g], idxmap[k], v);
      } else {
        const int64_t slot = remend[g]++;
        // Parked entries keep their old index, so they need no map on the way back.
        a->sub[slot] = k;
        a->val[slot] = v;
      }
    }
  }
  a->nvec = nkeep;
  a->vlen = vkeep;
  // This takes the end of the last new vector as the end of the occupied slots, which relies on
  // vecmap numbering the kept vectors in their old order.
  a->ffree = nkeep > 0 ? a->ptre[nkeep - 1] : 0;
  at->nvec = vkeep;
  at->vlen = nkeep;
  spmat_transpose(a, nullptr, 0, 0, &at);
  *rec = r;
  return 1;
}

// Undoes spmat_splitoff: the kept entries, mapped back to old numbers, and the parked ones are
// gathered in at, from which a is rebuilt. The maps lead from new to old numbers. With no record
// there is nothing to do and 1 is returned; otherwise the record is freed and set to null.
int32_t spmat_rejoin(spmat *a, spmat *at, const int32_t *vecback, const int32_t *idxback,
                     spmat_splitrec **rec) {
  if (!*rec) return 1;
  spmat_splitrec *r = *rec;
  sysenv *sys = a->sys;
  if (a->nvec != at->vlen || a->vlen != at->nvec || r->oldvlen > at->maxnvec ||
      r->oldnvec > at->maxvlen)
    sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
  const int32_t nv = r->oldvlen;
  const int64_t parkbase = r->oldmaxsze - r->total;
  for (int32_t k = 0; k < nv; ++k) at->ptre[k] = 0;
  for (int32_t i = 0; i < a->nvec; ++i)
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s) at->ptre[idxback[a->sub[s]]]++;
  for (int64_t s = parkbase; s < r->oldmaxsze; ++s) at->ptre[a->sub[s]]++;
  layout(at, nv, 0, nullptr);
  sysenv_assert(sys, kSrc, __LINE__, at->ffree <= at->maxsze);
  for (int32_t i = 0; i < a->nvec; ++i)
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s)
      append(at, idxback[a->sub[s]], vecback[i], a->val[s]);
  for (int32_t j = 0; j < r->oldnvec; ++j) {
    // A parked range starts where the one of the previous old vector ends. The kept entries were
    // appended before these, so the vectors of at need not be sorted.
    const int64_t from = j == 0 ? parkbase : r->remend[j - 1];
    for (int64_t s = from; s < r->remend[j]; ++s) append(at, a->sub[s], j, a->val[s]);
  }
  at->nvec = r->oldvlen;
  at->vlen = r->oldnvec;
  a->nvec = r->oldnvec;
  a->vlen = r->oldvlen;
  // The full limit is restored only now that the parked entries have been copied to at, and before
  // the transpose, which writes over their slots. As it walks at by increasing number, the vectors
  // of a come out sorted.
  a->maxsze = r->oldmaxsze;
  spmat_transpose(at, nullptr, 0, 0, &a);
  sysenv_free(sys, kSrc, __LINE__, r->remend);
  sysenv_free(sys, kSrc, __LINE__, r);
  *rec = nullptr;
  return 1;
}

// Counts the removed entries and lists them as (old vector, old index, value).
static int32_t listremoved(sysenv *sys, const spmat *a, int32_t nkeep, int32_t vkeep,
                           const int32_t *vecmap, const int32_t *idxmap, int64_t *nrem,
                           int32_t **remvec, int32_t **remidx, double **remval) {
  // With every index kept only whole vectors go.
  const bool allidx = vkeep >= a->vlen;
  // The entries are counted first so the three arrays get their exact size. They are passed to the
  // caller even when 0 is returned, so whichever were obtained are then the caller's to release.
  int64_t n = 0;
  for (int32_t i = 0; i < a->nvec; ++i)
    n += allidx ? (vecmap[i] >= nkeep ? a->ptre[i] - a->ptrb[i] : 0)
                : removedcount(a, i, nkeep, vkeep, vecmap, idxmap);
  *nrem = n;
  *remvec = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  *remidx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  *remval = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  if (n > 0 && (!*remvec || !*remidx || !*remval)) return 0;
  int64_t t = 0;
  for (int32_t i = 0; i < a->nvec; ++i) {
    const int32_t whole = vecmap[i] >= nkeep;
    if (allidx && !whole) continue;
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s) {
      if (whole || idxmap[a->sub[s]] >= vkeep) {
        (*remvec)[t] = i;
        (*remidx)[t] = a->sub[s];
        (*remval)[t] = a->val[s];
        ++t;
      }
    }
  }
  return 1;
}

int32_t spmat_compress(sysenv *sys, spmat *a, spmat *at, int32_t nkeep, int32_t vkeep,
                       const int32_t *vecmap, const int32_t *idxmap, int64_t *nrem,
                       int32_t **remvec, int32_t **remidx, double **remval) {
  // The removed entries must be listed before the rebuild, which overwrites them. at is then
  // filled from the kept part of a, and a from at, so both end packed in the new numbering. On a
  // return of 0 neither store has been changed.
  if (!listremoved(sys, a, nkeep, vkeep, vecmap, idxmap, nrem, remvec, remidx, remval)) return 0;
  spmat_subtranspose(a, nkeep, vkeep, vecmap, idxmap, at);
  spmat_transpose(at, nullptr, 0, 0, &a);
  return 1;
}

// Renumbers the kept vectors of s into their saved slots, moving entries with
// removed indices to the tail of each range by exchanges.
static void shortenranges(spmat *s, int32_t nold, const int64_t *sb, const int64_t *se,
                          int32_t nkeepv, const int32_t *vmap, int32_t nkeepi,
                          const int32_t *imap) {
  // Every index kept under its own number: the kept vectors only move.
  bool same = nkeepi >= s->vlen;
  // With an identity map no entry needs a new index, so the slots need not be visited at all.
  for (int32_t k = 0; same && k < s->vlen; ++k) same = imap[k] == k;
  for (int32_t i = 0; i < nold; ++i) {
    if (vmap[i] >= nkeepv) continue;
    if (same) {
      s->ptrb[vmap[i]] = sb[i];
      s->ptre[vmap[i]] = se[i];
      continue;
    }
    // Reads the saved ranges, not those of s, because writing the result at vmap[i] may overwrite
    // the range of a vector not yet handled.
    int64_t p = sb[i], e = se[i];
    while (p < e) {
      const int32_t k = imap[s->sub[p]];
      if (k < nkeepi) {
        s->sub[p++] = k;
      } else {
        // The entry brought in from the tail is untested, so p stays where it is. With indices {4,
        // 1, 7}, 4 and 7 mapped to 0 and 1 and index 1 removed, the slots end as {0, 1} followed
        // by the removed entry, which keeps its old index 1.
        --e;
        std::swap(s->sub[p], s->sub[e]);
        std::swap(s->val[p], s->val[e]);
      }
    }
    s->ptrb[vmap[i]] = sb[i];
    s->ptre[vmap[i]] = e;
  }
}

// Shortens both stores without moving any entry out of its vector's range, so
// spmat_uncompressinplace can restore them from the saved ranges. Until then the slots must not be
// compacted or reused. The four range copies and the three lists belong to the caller, also after
// a return of 0, in which case a and at are unchanged.
int32_t spmat_compressinplace(sysenv *sys, spmat *a, spmat *at, int32_t nkeep, int32_t vkeep,
                              const int32_t *vecmap, const int32_t *idxmap, int64_t **sab,
                              int64_t **sae, int64_t **satb, int64_t **sate, int64_t *nrem,
                              int32_t **remvec, int32_t **remidx, double **remval) {
  const size_t na = static_cast<size_t>(a->nvec), nat = static_cast<size_t>(at->nvec);
  // Copies of the layouts, filled below.
  *sae = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, na);
  *sab = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, na);
  *sate = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nat);
  *satb = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, nat);
  const int32_t saved = (na == 0 || (*sab && *sae)) && (nat == 0 || (*satb && *sate));
  if (!listremoved(sys, a, nkeep, vkeep, vecmap, idxmap, nrem, remvec, remidx, remval) || !saved)
    return 0;
  if (na > 0) {
    std::memcpy(*sab, a->ptrb, na * sizeof(int64_t));
    std::memcpy(*sae, a->ptre, na * sizeof(int64_t));
  }
  if (nat > 0) {
    std::memcpy(*satb, at->ptrb, nat * sizeof(int64_t));
    std::memcpy(*sate, at->ptre, nat * sizeof(int64_t));
  }
  shortenranges(a, a->nvec, *sab, *sae, nkeep, vecmap, vkeep, idxmap);
  spmat_setnvec(a, nkeep);
  spmat_setvlen(a, vkeep);
  // For at the two maps change places, since its vectors are the indices of a and its indices the
  // vectors of a.
  shortenranges(at, at->nvec, *satb, *sate, vkeep, idxmap, nkeep, vecmap);
  spmat_setnvec(at, vkeep);
  spmat_setvlen(at, nkeep);
  return 1;
}

void spmat_uncompressinplace(spmat *a, spmat *at, int32_t nva, int32_t vla,
                             const int32_t *vecback, const int32_t *idxback, const int64_t *sab,
                             const int64_t *sae, const int64_t *satb, const int64_t *sate) {
  sysenv_assert(a->sys, kSrc, __LINE__, at != nullptr);
  // Renumbering has to come before the saved ranges return. The present ranges cover just the kept
  // entries; the tails behind them still carry old numbers and would otherwise be mapped a second
  // time.
  for (int32_t i = 0; i < a->nvec; ++i)
    for (int64_t s = a->ptrb[i]; s < a->ptre[i]; ++s) a->sub[s] = idxback[a->sub[s]];
  spmat_setnvec(a, nva);
  spmat_setvlen(a, vla);
  for (int32_t k = 0; k < at->nvec; ++k)
    for (int64_t s = at->ptrb[k]; s < at->ptre[k]; ++s) at->sub[s] = vecback[at->sub[s]];
  spmat_setnvec(at, vla);
  spmat_setvlen(at, nva);
  if (nva > 0) {
    // Restoring the ranges brings back the removed entries, still in their slots. It must follow
    // spmat_setnvec, which empties the ranges it adds. Within a vector the entries may now be in a
    // different order than before the compression.
    std::memcpy(a->ptrb, sab, static_cast<size_t>(nva) * sizeof(int64_t));
    std::memcpy(a->ptre, sae, static_cast<size_t>(nva) * sizeof(int64_t));
  }
  if (vla > 0) {
    std::memcpy(at->ptrb, satb, static_cast<size_t>(vla) * sizeof(int64_t));
    std::memcpy(at->ptre, sate, static_cast<size_t>(vla) * sizeof(int64_t));
  }
}

// ===========================================================================
// Products and per-vector kernels

double spmat_dotvec(const spmat *sp, int32_t i, const double *x) {
  return rvector_spdot(veclen(sp, i), sp->val + sp->ptrb[i], sp->sub + sp->ptrb[i], x);
}

void spmat_axpyvec(const spmat *sp, int32_t i, double *y, double a) {
  rvector_spaxpy(veclen(sp, i), sp->val + sp->ptrb[i], sp->sub + sp->ptrb[i], y, a);
}

void spmat_gathervec(spmat *sp, int32_t i, double *w) {
  for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) {
    // Each position of w is zeroed as soon as it is read, leaving w ready for the next vector. An
    // index occurring twice in the vector would therefore read 0 the second time.
    sp->val[s] = w[sp->sub[s]];
    w[sp->sub[s]] = 0.0;
  }
}

void spmat_scattervec(const spmat *sp, int32_t i, double *y) {
  // Overwrites the positions the vector has and leaves the rest of y alone, so y must be cleared
  // beforehand if it is to equal the full vector.
  for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) y[sp->sub[s]] = sp->val[s];
}

void spmat_scalevec(spmat *sp, int32_t i, double a) {
  rvector_scal(veclen(sp, i), sp->val + sp->ptrb[i], a);
}

double spmat_vecmaxabs(const spmat *sp, int32_t i) {
  return rvector_maxabs(veclen(sp, i), sp->val + sp->ptrb[i]);
}

double spmat_vecasum(const spmat *sp, int32_t i) {
  return rvector_asum(veclen(sp, i), sp->val + sp->ptrb[i]);
}

double spmat_vecsumsq(const spmat *sp, int32_t i) {
  return rvector_sumsq(veclen(sp, i), sp->val + sp->ptrb[i]);
}

double spmat_maxabs(const spmat *sp) {
  // The result is 0 for a store without vectors.
  double m = 0.0;
  for (int32_t i = 0; i < sp->nvec; ++i) {
    const double v = spmat_vecmaxabs(sp, i);
    if (v > m) m = v;
  }
  return m;
}

void spmat_countentries(int32_t byindex, const spmat *sp, int32_t *counts) {
  // Counts either how many vectors contain each index (counts needs vlen elements) or the length
  // of each vector (nvec elements).
  if (byindex) {
    for (int32_t k = 0; k < sp->vlen; ++k) counts[k] = 0;
    for (int32_t i = 0; i < sp->nvec; ++i)
      for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) counts[sp->sub[s]]++;
  } else {
    for (int32_t i = 0; i < sp->nvec; ++i) counts[i] = veclen(sp, i);
  }
}

// Takes the product from whichever of a and its transpose at suits it; one of them may be null.
// Reading from at exchanges the roles of vectors and indices, so the mode is inverted. Without
// trans, a with 3 vectors of length 2 is used directly, while with 2 vectors of length 3 at is
// preferred if present.
void spmat_gemv(int32_t trans, const spmat *a, const spmat *at, const double *x, double *y,
                double alpha, double beta) {
  const spmat *s;
  int32_t mode;
  if (trans == 0 && a && a->nvec > a->vlen) {
    s = a;  // more columns than rows: scatter the columns
    mode = 0;
  } else if (a && (trans != 0 || !at)) {
    s = a;
    mode = trans != 0;
  } else {
    s = at;
    mode = trans == 0;
  }
  rvector_spgemv(s->sys, mode, s->nvec, s->vlen, s->ptrb, s->ptre, alpha, beta, s->sub, s->val,
                 x, y);
}

void spmat_gemvmulti(int32_t trans, int32_t k, const double *alpha, const spmat *a,
                     const spmat *at, const double *const *xs, const double *beta,
                     double *const *ys) {
  // Unlike spmat_gemv this does not look at the shape: at is used whenever it is given and trans
  // is 0. In all other cases a is read and must not be null.
  const spmat *s = (trans == 0 && at) ? at : a;
  const int32_t mode = (trans == 0 && at) ? 1 : trans != 0;
  rvector_spgemvmulti(s->sys, mode, k, alpha, s->nvec, s->vlen, s->ptrb, s->ptre, s->sub, s->val,
                      xs, beta, ys);
}

// ===========================================================================
// Text output

void spmat_print(const char *name, const spmat *sp) {
  if (!sp) return;
  sysenv *sys = sp->sys;
  sysenv_printf(sys, "SPMAT - %s  numvec=%-6d  veclen=%-6d\n", name, sp->nvec, sp->vlen);
  for (int32_t i = 0; i < sp->nvec; ++i) {
    sysenv_printf(sys, "%d:", i);
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
      sysenv_printf(sys, " %e[%d]", sp->val[s], sp->sub[s]);
    sysenv_printf(sys, "\n");
  }
  sysenv_printf(sys, "done print\n");
  sysenv_fatal(sys, kSrc, __LINE__, "Print out A i final release");
}

void spmat_printsparse(const char *name, const spmat *sp) {
  if (!sp) return;
  // Each vector is written as a column, so vlen is the number of rows, and both subscripts are
  // printed starting from 1.
  sysenv_printf(sp->sys, "%s = sparse(%d,%d);\n", name, sp->vlen, sp->nvec);
  for (int32_t i = 0; i < sp->nvec; ++i)
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
      sysenv_printf(sp->sys, "%s(%d,%d) = %.14e;\n", name, sp->sub[s] + 1, i + 1, sp->val[s]);
}

void spmat_printvec(const char *name, const spmat *sp, int32_t i) {
  sysenv_printf(sp->sys, "%s[%d] nz: %d:", name, i, veclen(sp, i));
  for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
    sysenv_printf(sp->sys, " %e[%d]", sp->val[s], sp->sub[s]);
  sysenv_printf(sp->sys, "\n");
}

void spmat_printdotterms(const char *name, const spmat *sp, int32_t i, const double *x) {
  sysenv_printf(sp->sys, "%s[%d]'x:\n", name, i);
  for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s)
    sysenv_printf(sp->sys, " %e[%d]*%e\n", sp->val[s], sp->sub[s], x[sp->sub[s]]);
}

void spmat_writetriplets(const spmat *sp, const char *path) {
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(sp->sys, path, 1, 0, 1, 0, 0, 0, &file, &status);
  if (status == 0 && file) {
    char line[1024];
    for (int32_t i = 0; i < sp->nvec; ++i) {
      for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) {
        // Numbers are written from 0 here, vector first. The 17 significant digits are enough to
        // read back the same double.
        std::snprintf(line, sizeof line, "%d %d %24.16e\n", i, sp->sub[s], sp->val[s]);
        sysfile_puts(file, line);
      }
    }
  }
  sysfile_close(&file);
}

// Writes "[e0,e1,e2,e3, ...\n...,en]," with four elements per line.
template <typename T>
static void writelist(sysfile *file, int64_t n, const T *x, const char *fmt) {
  char item[64];
  sysfile_puts(file, "[");
  int64_t k = 0;
  // The strict test leaves the last one to four elements to the loop below, so no line
  // continuation precedes the closing bracket. Eight elements make two lines of four, nine make
  // lines of 4, 4 and 1, and none gives "[],".
  for (; n - k > 4; k += 4) {
    for (int64_t j = k; j < k + 4; ++j) {
      std::snprintf(item, sizeof item, fmt, x[j]);
      sysfile_puts(file, item);
      sysfile_puts(file, ",");
    }
    sysfile_puts(file, " ...\n");
  }
  for (; k < n; ++k) {
    std::snprintf(item, sizeof item, fmt, x[k]);
    sysfile_puts(file, item);
    if (k + 1 < n) sysfile_puts(file, ",");
  }
  sysfile_puts(file, "],");
}

int32_t spmat_writesparse(const spmat *sp, int32_t trans, sysfile *file, const char *name) {
  sysenv *sys = sp->sys;
  // The output is three complete lists one after the other, so the triplets are collected in
  // arrays first. A return of 0 means memory ran out and nothing was written to the file.
  const int64_t nnz = spmat_getnnz(sp);
  const size_t cnt = static_cast<size_t>(nnz);
  int32_t *rows = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cnt);
  int32_t *cols = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, cnt);
  double *vals = sysenv_callocn<double>(sys, kSrc, __LINE__, cnt);
  if (nnz > 0 && (!rows || !cols || !vals)) {
    sysenv_free(sys, kSrc, __LINE__, rows);
    sysenv_free(sys, kSrc, __LINE__, cols);
    sysenv_free(sys, kSrc, __LINE__, vals);
    return 0;
  }
  int64_t t = 0;
  for (int32_t i = 0; i < sp->nvec; ++i) {
    for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s, ++t) {
      // Vectors are columns unless trans is set, and subscripts start at 1: index 0 of vector 2 is
      // written as row 1, column 3, or as row 3, column 1 with trans.
      rows[t] = trans ? i + 1 : sp->sub[s] + 1;
      cols[t] = trans ? sp->sub[s] + 1 : i + 1;
      vals[t] = sp->val[s];
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, t == nnz);
  sysfile_printf(file, "%s = sparse(", name);
  writelist(file, nnz, rows, "%d");
  writelist(file, nnz, cols, "%d");
  writelist(file, nnz, vals, "%.16e");
  sysfile_printf(file, "%d,%d)", trans ? sp->nvec : sp->vlen, trans ? sp->vlen : sp->nvec);
  sysfile_puts(file, ";\n");
  sysenv_free(sys, kSrc, __LINE__, rows);
  sysenv_free(sys, kSrc, __LINE__, cols);
  sysenv_free(sys, kSrc, __LINE__, vals);
  return 1;
}

// ===========================================================================
// Equal-pattern and parallel vector classes

// Moves the cursor of vector e past masked entries.
static inline void skipmasked(const spmat *sp, const int32_t *mask, int32_t *q, int32_t e) {
  // The cursor counts from the start of the vector, not of the pool, and reaches the vector's
  // length when no unmasked entry is left. Without a mask every entry counts.
  if (!mask) return;
  const int32_t len = veclen(sp, e);
  const int32_t *sub = sp->sub + sp->ptrb[e];
  while (q[e] < len && mask[sub[q[e]]] == 0) ++q[e];
}

// Pending indices list[from .. to) become the head vectors of their lists.
static inline void detach(int32_t n, int32_t from, int32_t to, int32_t *list, int32_t *L) {
  for (int32_t s = from; s < to; ++s) {
    const int32_t k = list[s];
    // L[k] stores n minus the head vector, so 0 can mean an empty list: with n = 5, a value of 2
    // stands for vector 3. Clearing it lets the same index start a new list in a later round.
    list[s] = n - L[k];
    L[k] = 0;
  }
}

namespace {

// The partition of spmat_patternclasses; with kMask false mask is not read.
template <bool kMask>
void patternsplit(const spmat *sp, const int32_t *mask, int32_t *count, int32_t *list, int32_t *P,
                  int32_t *q, int32_t *L) {
  // Refines groups of vectors whose kept indices agree so far by moving each member to the list of
  // its next index. For {0, 2}, {0, 2} and {0}, all three share list 0; the third then finishes as
  // its own class and the other two finish together after list 2. Index sequences are compared, so
  // equal sets stored in different orders count as different.
  const int32_t n = sp->nvec;
  const int64_t *ptrb = sp->ptrb, *ptre = sp->ptre;
  const int32_t *subs = sp->sub;
  // Moves vector e to the list of its next kept index, or onto the finished
  // chain fin when it has none left. New lists are pushed at list[top].
  auto step = [&](int32_t e, int32_t qe, int32_t &top, int32_t &fin) {
    const int32_t *sub = subs + ptrb[e];
    const int32_t len = static_cast<int32_t>(ptre[e] - ptrb[e]);
    if constexpr (kMask)
      while (qe < len && mask[sub[qe]] == 0) ++qe;
    if (qe < len) {
      const int32_t k = sub[qe];
      q[e] = qe + 1;
      if (L[k] == 0) list[top++] = k;
      spmat_listpush(n, e, k, L, P);
    } else {
      q[e] = qe;
      P[e] = fin;
      fin = e;
    }
  };
  const int32_t cnt = *count;
  for (int32_t j = 0; j < cnt; ++j) P[list[j]] = n;
  // Pending lists grow from the front of list, classes from its end.
  int32_t top = 0, cls = n, fin = n;
  for (int32_t j = 0; j < cnt; ++j) step(list[j], 0, top, fin);
  detach(n, 0, top, list, L);
  if (fin != n) list[--cls] = fin;
  while (top > 0) {
    int32_t e = list[--top];
    list[top] = n;
    // A vector alone in its list shares its pattern with no other, so its remaining indices need
    // not be read.
    if (P[e] == n) {
      list[--cls] = e;
      continue;
    }
    const int32_t base = top;
    fin = n;
    while (e != n) {
      // The link must be saved first, because step reuses P[e] to chain the vector into its new
      // list.
      const int32_t t = P[e];
      step(e, q[e], top, fin);
      e = t;
    }
    detach(n, base, top, list, L);
    if (fin != n) list[--cls] = fin;
  }
  *count = n - cls;
  std::memmove(list, list + cls, static_cast<size_t>(n - cls) * sizeof(int32_t));
}

}  // namespace

void spmat_patternclasses(const spmat *sp, const int32_t *mask, int32_t *count, int32_t *list,
                          int32_t *P, int64_t qsize, int32_t *q, int64_t lsize, int32_t *L) {
  // On return list holds the first vector of each class, count the number of classes, and P links
  // the members up to the end mark nvec. L must be all zero on entry, since a nonzero element is
  // taken for a list in progress; it is zero again on return.
  const int32_t n = sp->nvec;
  sysenv_checkspace(sp->sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(n), static_cast<uint64_t>(qsize));
  sysenv_checkspace(sp->sys, kSrc, __LINE__, static_cast<uint64_t>(sp->vlen), static_cast<uint64_t>(lsize));
  if (mask)
    patternsplit<true>(sp, mask, count, list, P, q, L);
  else
    patternsplit<false>(sp, mask, count, list, P, q, L);
}

// spmat_hasparallel; with kMask false mask is not read.
template <bool kMask>
static int32_t hasparallelimpl(const spmat *sp, const int32_t *mask, int32_t count,
                               const int32_t *list, int32_t *P, int64_t qsize, double tol,
                               int32_t *q, double *dwork) {
  // A cheap test before the full partition: 0 means that no two of the listed vectors fall into
  // one parallel class, while 1 only means that this could not be ruled out. P and q are scratch
  // here, with -1 as end mark, and dwork needs 2 * nvec elements.
  const int32_t n = sp->nvec;
  // Open addressing on the pattern hash, at most two thirds full.
  int64_t tsize = 1;
  while (tsize < count + count / 2 + 1) tsize *= 2;
  // With 10 vectors the size needed is 10 + 5 + 1 = 16, giving a table of 16. If q cannot hold the
  // table the question stays open, hence 1.
  if (tsize > qsize) return 1;
  const uint64_t tmask = static_cast<uint64_t>(tsize) - 1;
  // Setting all bytes to 0xff makes every element -1, the mark of a free place.
  std::memset(q, 0xff, static_cast<size_t>(tsize) * sizeof(int32_t));
  double *inv = dwork;  // 0 until a vector meets another of its hash
  uint64_t *hash = reinterpret_cast<uint64_t *>(dwork + n);
  // The scale the partition takes, 1 / (the first value of largest
  // magnitude); false when a value or the scale is not finite.
  auto scale = [&](int32_t a) {
    // A nonzero scale is from an earlier successful call, as a failed one makes the whole test
    // return 1 at once.
    if (inv[a] != 0.0) return true;
    const int32_t *sub = sp->sub + sp->ptrb[a];
    const double *val = sp->val + sp->ptrb[a];
    const int32_t len = veclen(sp, a);
    double vmax = 0.0, amax = 0.0;
    bool finite = true;
    for (int32_t p = 0; p < len; ++p) {
      if (kMask && mask[sub[p]] == 0) continue;
      const double v = std::fabs(val[p]);
      finite &= v <= DBL_MAX;
      // The negated comparison lets a NaN through as the largest value, and the finite flag then
      // makes the function fail.
      if (!(v <= amax)) vmax = val[p], amax = v;
    }
    // The reciprocal of a very small value can overflow, which is why the scale itself is tested
    // as well.
    inv[a] = vmax != 0.0 ? 1.0 / vmax : 1.0;
    return finite && std::fabs(inv[a]) <= DBL_MAX;
  };
  // Whether a and b (kept entries, equal hash) split at some position, as
  // the partition compares them: their normalised values differ by more
  // than tol. With finite values, members of one class of the partition
  // lie within tol of each other at every position.
  auto split = [&](int32_t a, int32_t b) {
    const int32_t *suba = sp->sub + sp->ptrb[a], *subb = sp->sub + sp->ptrb[b];
    const double *vala = sp->val + sp->ptrb[a], *valb = sp->val + sp->ptrb[b];
    const int32_t lena = veclen(sp, a), lenb = veclen(sp, b);
    int32_t pa = 0, pb = 0;
    for (;;) {
      if constexpr (kMask) {
        while (pa < lena && mask[suba[pa]] == 0) ++pa;
        while (pb < lenb && mask[subb[pb]] == 0) ++pb;
      }
      // Running out of entries without a difference means the pair may be parallel. Vectors with
      // different patterns but equal hash may get either answer, since a wrong match only leads to
      // the cautious result 1.
      if (pa == lena || pb == lenb) return false;
      if (std::fabs(inv[a] * vala[pa] - inv[b] * valb[pb]) > tol) return true;
      ++pa, ++pb;
    }
  };
  constexpr int32_t kGroup = 16;  // larger hash groups are left to the partition
  int32_t nempty = 0;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t e = list[c];
    const int32_t *sub = sp->sub + sp->ptrb[e];
    const int32_t len = veclen(sp, e);
    uint64_t h = 0;
    int32_t kept = 0;
    for (int32_t p = 0; p < len; ++p) {
      const int32_t i = sub[p];
      if (kMask && mask[i] == 0) continue;
      ++kept;
      h = (h + static_cast<uint32_t>(i)) * 0x9e3779b97f4a7c15ull;
    }
    // Vectors without kept entries make one class together.
    if (kept == 0) {
      if (++nempty > 1) return 1;
      continue;
    }
    h ^= h >> 31;
    h ^= static_cast<uint64_t>(kept);
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    inv[e] = 0.0;
    hash[e] = h;
    uint64_t s = h & tmask;
    while (q[s] >= 0 && hash[q[s]] != h) s = (s + 1) & tmask;
    if (q[s] < 0) {
      q[s] = e;
      P[e] = -1;
      continue;
    }
    // Equal hash: it may be the same pattern; it must split from each one.
    if (!scale(e)) return 1;
    int32_t size = 0;
    // The group is a chain through P that starts at the vector in the table. The new vector must
    // differ from every member, and once a group has 16 members the next one ends the test with 1.
    for (int32_t g = q[s]; g >= 0; g = P[g])
      if (++size >= kGroup || !scale(g) || !split(e, g)) return 1;
    // The new vector goes in behind the first one, so the table entry need not change.
    P[e] = P[q[s]];
    P[q[s]] = e;
  }
  return 0;
}

int32_t spmat_hasparallel(const spmat *sp, const int32_t *mask, int32_t count,
                          const int32_t *list, int32_t *P, int64_t qsize, double tol, int32_t *q,
                          double *dwork) {
  return mask ? hasparallelimpl<true>(sp, mask, count, list, P, qsize, tol, q, dwork)
              : hasparallelimpl<false>(sp, mask, count, list, P, qsize, tol, q, dwork);
}

// The first kept value of largest magnitude of vector e from position from
// (0 when there is none); with kMask false mask is not read.
template <bool kMask>
static double firstmaxabs(const spmat *sp, const int32_t *mask, int32_t e, int32_t from) {
  // The strict comparison keeps the first of several equal magnitudes, so vectors that differ only
  // by a factor choose the same position.
  const int32_t *sub = sp->sub + sp->ptrb[e];
  const double *val = sp->val + sp->ptrb[e];
  const int32_t len = veclen(sp, e);
  double vmax = 0.0, amax = 0.0;
  for (int32_t p = from; p < len; ++p) {
    if constexpr (kMask)
      if (mask[sub[p]] == 0) continue;
    const double v = std::fabs(val[p]);
    if (v > amax) vmax = val[p], amax = v;
  }
  return vmax;
}

void spmat_parallelclasses(const spmat *sp, const int32_t *mask, int32_t *count, int32_t *list,
                           int32_t *P, int64_t qsize, double tol, int32_t *q, int64_t lsize,
                           int32_t *L, int64_t dsize, double *dwork) {
  // Splits the classes of equal pattern by comparing normalised values position by position.
  // list[0 .. s) holds finished classes and the rest are open, always worked on from the end. Each
  // round finishes a class or advances the cursors of its members, so the loop ends. q needs at
  // least 3 * nvec elements: cursors, members and space for the sort.
  sysenv *sys = sp->sys;
  const int32_t n = sp->nvec;
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * static_cast<uint64_t>(n), static_cast<uint64_t>(qsize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(sp->vlen), static_cast<uint64_t>(lsize));
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(n), static_cast<uint64_t>(dsize));
  spmat_patternclasses(sp, mask, count, list, P, qsize, q, lsize, L);
  int32_t ncls = *count, s = 0;
  for (int32_t c = 0; c < ncls; ++c) {
    const int32_t head = list[c];
    if (P[head] == n) {
      std::swap(list[c], list[s]);
      ++s;
      continue;
    }
    for (int32_t e = head; e != n; e = P[e]) {
      q[e] = 0;
      skipmasked(sp, mask, q, e);
      // Scale by the first value of largest magnitude, so parallel vectors of
      // either sign normalise alike. An all-zero vector keeps its values.
      const double vmax = mask ? firstmaxabs<true>(sp, mask, e, q[e])
                               : firstmaxabs<false>(sp, mask, e, q[e]);
      // Values {2, -4, 1} get scale -0.25 and {-2, 4, -1} get 0.25; both become {-0.5, 1, -0.25}
      // and stay in one class.
      dwork[e] = vmax != 0.0 ? 1.0 / vmax : 1.0;
    }
  }
  int32_t *members = q + n;
  double *keys = dwork + n;
  while (s < ncls) {
    const int32_t head = list[ncls - 1];
    // All members share the kept pattern, so their cursors reach the end together and it is enough
    // to look at the first vector.
    if (P[head] == n || q[head] == veclen(sp, head)) {
      std::swap(list[ncls - 1], list[s]);
      ++s;
      continue;
    }
    if (P[P[head]] == n) {
      // A pair (most classes): the steps below for two members, position by
      // position while they stay together, with the same exchanges and links.
      int32_t a = head, b = P[head];
      bool split = false;
      for (;;) {
        double ka = 1.0, kb = 1.0;
        if (q[a] < veclen(sp, a)) {
          ka = dwork[a] * sp->val[sp->ptrb[a] + q[a]];
          q[a] += 1;
          skipmasked(sp, mask, q, a);
        }
        if (q[b] < veclen(sp, b)) {
          kb = dwork[b] * sp->val[sp->ptrb[b] + q[b]];
          q[b] += 1;
          skipmasked(sp, mask, q, b);
        }
        // sort_f64 exchanges two keys unless the first is smaller.
        if (!(ka < kb)) {
          std::swap(ka, kb);
          std::swap(a, b);
        }
        list[ncls - 1] = a;
        if (std::fabs(ka - kb) > tol) {
          P[a] = n;
          P[b] = n;
          list[ncls] = b;
          split = true;
          break;
        }
        P[a] = b;
        P[b] = n;
        if (q[a] == veclen(sp, a)) break;
      }
      if (split) ncls += 1;
      continue;
    }
    int32_t nm = 0;
    for (int32_t e = head; e != n; e = P[e]) members[nm++] = e;
    // The sort must leave the first 2 * nvec elements of q intact, as they hold the cursors and
    // the members; only what lies beyond them is available to it.
    sysenv_assert(sys, kSrc, __LINE__, nm <= qsize - 2 * static_cast<int64_t>(n));
    for (int32_t t = 0; t < nm; ++t) {
      const int32_t e = members[t];
      if (q[e] < veclen(sp, e)) {
        keys[t] = dwork[e] * sp->val[sp->ptrb[e] + q[e]];
        q[e] += 1;
        skipmasked(sp, mask, q, e);
      } else {
        keys[t] = 1.0;
      }
    }
    sort_f64(sys, nm, keys, members, 2 * n,
             static_cast<int32_t>(qsize < INT32_MAX ? qsize : INT32_MAX), q);
    int32_t groups = 0;
    for (int32_t t = 0; t < nm;) {
      const double x0 = keys[t];
      int32_t last = members[t];
      list[ncls - 1 + groups] = last;
      ++groups;
      // Keys are compared with the first of their group, not with their neighbour, so a group
      // cannot drift wider than tol. With tol 0.1 the keys 0.5, 0.55 and 0.62 form two groups,
      // because 0.62 is 0.12 away from 0.5.
      for (++t; t < nm && !(std::fabs(x0 - keys[t]) > tol); ++t) {
        P[last] = members[t];
        last = members[t];
      }
      P[last] = n;
    }
    // The first group takes the place of the class just split and the others follow it, so the
    // count grows by one less than the number of groups.
    ncls += groups - 1;
  }
  // Finished classes of several vectors joined the front above: put the
  // classes of one vector first again.
  s = 0;
  for (int32_t c = 0; c < ncls; ++c)
    if (P[list[c]] == n) std::swap(list[c], list[s++]);
  *count = ncls;
}
