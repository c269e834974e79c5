// The row-and-column store, written once over the store record S (sprmat32
// or sprmat64). I is the width of counts and stored indices; slot offsets and
// totals are always 64-bit. Included only by sprmat32.cpp and sprmat64.cpp,
// each of which defines sprmat_impl<S>::src and wraps the members below.
#ifndef KOVRA_SPRMAT_SPRMATIMPL_H
#define KOVRA_SPRMAT_SPRMATIMPL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cpub/sysenv.h"

#ifndef KOVRA_SPRMAT_STATUS_CODES
#error "include sprmat32.h or sprmat64.h first"
#endif

template <class S>
struct sprmat_impl {
  using I = std::remove_cvref_t<decltype(S::numrow)>;
  static const char *const src;

  // ---- small helpers -------------------------------------------------------

  static void check(S *a, int32_t line, bool cond) {
    if (!cond) sysenv_assert(a->sys, src, line, 0);
  }

  template <typename T>
  static T *alloc(S *a, int32_t line, int64_t n) {
    if (n <= 0) return nullptr;
    return static_cast<T *>(sysenv_alloc(a->sys, src, line, static_cast<size_t>(n), sizeof(T)));
  }
  template <typename T>
  static T *calloc(S *a, int32_t line, int64_t n) {
    if (n <= 0) return nullptr;
    return static_cast<T *>(sysenv_calloc(a->sys, src, line, static_cast<size_t>(n), sizeof(T)));
  }
  template <typename T>
  static void release(S *a, int32_t line, T *&p) {
    sysenv_free(a->sys, src, line, p);
    p = nullptr;
  }

  // Stops the process on an orientation value other than 0 or 1.
  static void validorient(S *a, int32_t line) {
    if (a->orient != 0 && a->orient != 1) sysenv_fatal(a->sys, src, line, "%s", "");
  }
  static I dim(S *a) {
    validorient(a, __LINE__);
    return a->orient ? a->numcol : a->numrow;
  }
  static I tdim(S *a) {
    validorient(a, __LINE__);
    return a->orient ? a->numrow : a->numcol;
  }
  // Scatters over kFarEntries entries or more fetch kAhead entries ahead:
  // below that the pools sit in the caches and the fetches only cost.
  static constexpr int64_t kFarEntries = int64_t{1} << 19, kAhead = 32;

  static int64_t veccap(const S *a) { return std::max<int64_t>(a->maxnumrow, a->maxnumcol); }
  static int64_t len(const S *a, int64_t k) { return a->ptre[k] - a->ptrb[k]; }
  static bool nonzero(double v) { return (v < 0.0) | (v > 0.0); }

  // The entries in the vectors: every writer keeps the count, so that
  // growth and commits need no walk.
  static int64_t countentries(const S *a) { return a->live; }
  // The same by a walk, for checks.
  static int64_t walkentries(S *a) {
    const I d = dim(a);
    int64_t total = 0;
    for (I k = 0; k < d; ++k) total += len(a, k);
    return total;
  }

  static void droplists(S *a) {
    release(a, __LINE__, a->pvec);
    a->pending = 0;
    a->cuse = 0;
  }

  // Commit, then free the pending lists.
  static int32_t commitdrop(S *a) {
    const int32_t r = commit(a);
    if (r) return r;
    droplists(a);
    return SPRMAT_OK;
  }

  // Commit, then transpose when the other orientation is stored.
  // rows: true to have rows stored, false for columns.
  static int32_t bring(S *a, bool rows) {
    validorient(a, __LINE__);
    return (a->orient == 1) == rows ? transpose(a) : commit(a);
  }

  // ---- creation ------------------------------------------------------------

  static S *create(sysenv *sys, I maxnumrow, I maxnumcol) {
    S *a = static_cast<S *>(sysenv_calloc(sys, src, __LINE__, 1, sizeof(S)));
    if (!a) return nullptr;
    a->sys = sys;
    a->orient = 1;
    a->defer = 1;
    a->maxnumrow = maxnumrow;
    a->maxnumcol = maxnumcol;
    // No vector is in use yet: appending one sets its pointers, and a
    // transposition sets those of every vector it makes.
    const int64_t n = veccap(a);
    if (n > 0) {
      a->ptrb = alloc<int64_t>(a, __LINE__, n);
      a->ptre = alloc<int64_t>(a, __LINE__, n);
      if (!a->ptrb || !a->ptre) {
        destroy(&a);
        return nullptr;
      }
    }
    return a;
  }

  static void destroy(S **pa) {
    if (!pa || !*pa) return;
    S *a = *pa;
    if (a->pending) droplists(a);
    release(a, __LINE__, a->ptrb);
    release(a, __LINE__, a->ptre);
    release(a, __LINE__, a->sub);
    release(a, __LINE__, a->val);
    release(a, __LINE__, a->marks);
    sysenv *sys = a->sys;
    sysenv_free(sys, src, __LINE__, a);
    *pa = nullptr;
  }

  // The mark bit set, grown (and cleared) to n bits when it is shorter.
  static uint32_t *marks(S *a, int64_t n) {
    if (n > a->markbits || !a->marks) {
      const int64_t bits = std::max<int64_t>(n, 1);
      uint32_t *m = calloc<uint32_t>(a, __LINE__, bits / 32 + 1);
      if (!m) return nullptr;
      release(a, __LINE__, a->marks);
      a->marks = m;
      a->markbits = bits;
    }
    return a->marks;
  }

  // ---- pending writes ------------------------------------------------------

  // Pending entries take the free top of the pools, the newest lowest; pvec
  // holds the vector of each pending slot. Nothing links them: a commit sorts
  // them by vector in one pass.
  static int32_t putentrylist(S *a, int64_t count, const I *rows, const I *cols, const double *vals,
                              double tol) {
    if (count < 1) return SPRMAT_OK;
    // The list comes first: the room made next keeps it sized to the pools,
    // so that a failure at any step leaves the matrix as it was.
    if (!a->pending) {
      check(a, __LINE__, a->pvec == nullptr);
      a->pvec = alloc<I>(a, __LINE__, a->maxsize);
      if (a->maxsize > 0 && !a->pvec) return SPRMAT_NOMEMORY;
      a->pending = 1;
    }
    int32_t r = ensureroom(a, count);
    if (r) return r;
    check(a, __LINE__, a->pvec != nullptr);
    check(a, __LINE__, count + a->ause < a->maxsize - a->cuse);
    validorient(a, __LINE__);
    const bool colsstored = a->orient == 1;
    int64_t slot = a->maxsize - a->cuse - 1;
    for (int64_t k = 0; k < count; ++k, --slot) {
      a->pvec[slot] = colsstored ? cols[k] : rows[k];
      a->sub[slot] = colsstored ? rows[k] : cols[k];
      a->val[slot] = std::fabs(vals[k]) <= tol ? 0.0 : vals[k];
    }
    a->cuse += count;
    if (a->ause < a->maxsize - a->cuse) return SPRMAT_OK;
    sysenv_fatal(a->sys, src, __LINE__, "maxsize: %lld ause: %lld cuse: %lld",
                 (long long)a->maxsize, (long long)a->ause, (long long)a->cuse);
  }

  // One pending entry; the common case, room and lists at hand, inline.
  static int32_t putentry(S *a, I i, I j, double tol, double value) {
    if (!a->pending || 1 + a->ause >= a->maxsize - a->cuse)
      return putentrylist(a, 1, &i, &j, &value, tol);
    const int64_t slot = a->maxsize - a->cuse - 1;
    const bool colsstored = a->orient == 1;
    a->pvec[slot] = colsstored ? j : i;
    a->sub[slot] = colsstored ? i : j;
    a->val[slot] = std::fabs(value) <= tol ? 0.0 : value;
    a->cuse += 1;
    return SPRMAT_OK;
  }

  static int32_t getentry(S *a, I i, I j, double *value) {
    *value = 0.0;
    validorient(a, __LINE__);
    const I v = a->orient ? j : i;
    const I idx = a->orient ? i : j;
    if (a->pending) {
      // Newest first.
      for (int64_t s = a->maxsize - a->cuse; s < a->maxsize; ++s)
        if (a->pvec[s] == v && a->sub[s] == idx) {
          *value = a->val[s];
          return SPRMAT_OK;
        }
    }
    for (int64_t s = a->ptrb[v]; s < a->ptre[v]; ++s)
      if (a->sub[s] == idx) {
        *value = a->val[s];
        break;
      }
    return SPRMAT_OK;
  }

  // ---- commit --------------------------------------------------------------

  // Merges the packed entries of vector k with its pending entries, given
  // newest first in (psub, pval)[0..np), into (tsub, tval), which have room
  // for len + np entries; answers the number kept. The packed entries come
  // first in their order, each with the newest pending value for its index,
  // then the new indices newest first; zero values go. map (tdim entries)
  // is zero on entry and on return. Merging a vector twice with the same
  // pending entries gives the same result.
  static int64_t mergevec(S *a, int64_t k, const I *psub, const double *pval, int64_t np,
                          I *tsub, double *tval, int64_t *map) {
    for (int64_t t = 0; t < np; ++t)
      if (map[psub[t]] == 0) map[psub[t]] = t + 1;  // the newest write of the index
    int64_t m = 0;
    for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) {
      const I idx = a->sub[s];
      const int64_t at = map[idx];
      double v = a->val[s];
      if (at > 0) {
        v = pval[at - 1];
        map[idx] = -at;  // taken by the packed entry
      }
      if (nonzero(v)) {
        tsub[m] = idx;
        tval[m] = v;
        ++m;
      }
    }
    for (int64_t t = 0; t < np; ++t) {
      const I idx = psub[t];
      if (map[idx] == t + 1 && nonzero(pval[t])) {
        tsub[m] = idx;
        tval[m] = pval[t];
        ++m;
      }
    }
    for (int64_t t = 0; t < np; ++t) map[psub[t]] = 0;
    return m;
  }

  // Nothing to do without pending lists: the common case of every read and
  // vector write, kept out of the call.
  static int32_t commit(S *a) { return a->pending ? commitroom(a, -1) : SPRMAT_OK; }

  // Applies the pending entries. They are copied out bucketed by vector with
  // one counting sort (newest first within a vector), so that the merges read
  // them in sequence. Each vector with pending entries is merged into the
  // free region below the pending entries and moved back into its own slot
  // when it fits there. When the free region runs out, all vectors are laid
  // out afresh in new pools. With reserve >= 0 (a caller about to write that
  // many entries) the new pools grow as ensureroom would grow them, so that a
  // full pool is copied once rather than twice.
  //
  // On failure nothing is lost: vectors merged so far hold their merged
  // entries, every pending entry stays pending, and merging again is harmless.
  static int32_t commitroom(S *a, int64_t reserve) {
    if (!a->pending) return SPRMAT_OK;
    if (a->cuse < 1) {
      // A plain commit frees lists that hold nothing; a writer keeps them.
      if (reserve < 0) droplists(a);
      return SPRMAT_OK;
    }
    check(a, __LINE__, a->maxsize - a->cuse >= a->ause);
    const I d = dim(a), td = tdim(a);
    if (d < 1) {
      a->cuse = 0;
      return SPRMAT_OK;
    }
    const int64_t low = a->maxsize - a->cuse;
    int64_t *map = calloc<int64_t>(a, __LINE__, td);
    int64_t *start = calloc<int64_t>(a, __LINE__, static_cast<int64_t>(d) + 1);
    I *psub = alloc<I>(a, __LINE__, a->cuse);
    double *pval = alloc<double>(a, __LINE__, a->cuse);
    int32_t status = SPRMAT_OK;
    const int64_t before = countentries(a), pend = a->cuse;
    if ((td > 0 && !map) || !start || !psub || !pval) {
      status = SPRMAT_NOMEMORY;
    } else {
      a->ncommit += 1;
      // start[k] .. start[k+1]: the pending entries of vector k, newest first.
      for (int64_t s = low; s < a->maxsize; ++s) start[a->pvec[s] + 1] += 1;
      for (I k = 0; k < d; ++k) start[k + 1] += start[k];
      for (int64_t s = low; s < a->maxsize; ++s) {
        const int64_t p = start[a->pvec[s]]++;
        psub[p] = a->sub[s];
        pval[p] = a->val[s];
      }
      for (I k = d; k > 0; --k) start[k] = start[k - 1];
      start[0] = 0;

      I stop = d;  // the first vector left for the rebuild
      for (I k = 0; k < d; ++k) {
        const int64_t np = start[k + 1] - start[k];
        if (np == 0) continue;
        const int64_t n = len(a, k);
        if (a->ause + n + np >= low) {
          stop = k;
          break;
        }
        const int64_t at = a->ause;
        const int64_t m = mergevec(a, k, psub + start[k], pval + start[k], np, a->sub + at,
                                   a->val + at, map);
        a->live += m - n;
        if (m <= n) {
          std::copy_n(a->sub + at, m, a->sub + a->ptrb[k]);
          std::copy_n(a->val + at, m, a->val + a->ptrb[k]);
        } else {
          a->ptrb[k] = at;
          a->ause += m;
        }
        a->ptre[k] = a->ptrb[k] + m;
      }
      if (stop < d) status = rebuild(a, d, stop, start, psub, pval, reserve, map);
      if (!status) {
        a->cuse = 0;
        notecommit(a, before, countentries(a), pend);
      }
    }
    release(a, __LINE__, map);
    release(a, __LINE__, start);
    release(a, __LINE__, psub);
    release(a, __LINE__, pval);
    return status;
  }

  // Lays every vector out from slot 0 of new pools, merging the pending
  // entries of vectors stop..d-1. The pools keep their size unless reserve
  // asks for growth (see commitroom).
  static int32_t rebuild(S *a, I d, I stop, const int64_t *start, const I *psub,
                         const double *pval, int64_t reserve, int64_t *map) {
    const int64_t bound = countentries(a) + a->cuse;
    int64_t size = a->maxsize;
    if (reserve >= 0 && reserve + bound + 1 + a->maxsize / 8 >= a->maxsize)
      size = std::max(2 * a->maxsize, reserve + bound + 1) + 1 + a->extra;
    I *nsub = alloc<I>(a, __LINE__, size);
    double *nval = alloc<double>(a, __LINE__, size);
    // The slot-to-vector array follows the size of the pools.
    I *npvec = size != a->maxsize ? alloc<I>(a, __LINE__, size) : nullptr;
    if (!nsub || !nval || (size != a->maxsize && !npvec)) {
      release(a, __LINE__, nsub);
      release(a, __LINE__, nval);
      release(a, __LINE__, npvec);
      return SPRMAT_NOMEMORY;
    }
    int64_t r = 0;
    for (I k = 0; k < d; ++k) {
      const int64_t b = r;
      const int64_t np = k >= stop ? start[k + 1] - start[k] : 0;
      check(a, __LINE__, r + len(a, k) + np <= bound);
      if (np > 0) {
        r += mergevec(a, k, psub + start[k], pval + start[k], np, nsub + r, nval + r, map);
      } else {
        const int64_t n = len(a, k);
        std::copy_n(a->sub + a->ptrb[k], n, nsub + r);
        std::copy_n(a->val + a->ptrb[k], n, nval + r);
        r += n;
      }
      a->ptrb[k] = b;
      a->ptre[k] = r;
    }
    release(a, __LINE__, a->sub);
    release(a, __LINE__, a->val);
    a->sub = nsub;
    a->val = nval;
    a->ause = r;
    a->live = r;
    if (npvec) {
      release(a, __LINE__, a->pvec);
      a->pvec = npvec;
    }
    a->maxsize = size;
    a->room = size;
    return SPRMAT_OK;
  }

  // ---- transposition, room and capacities ----------------------------------

  // Switches the orientation, applying the pending entries on the way. The
  // entries are first counted by new vector. When the new vectors are short
  // (all but a small share of the entries lie in vectors of kShort entries
  // or fewer), one counting sort scatters every entry by new vector into a
  // scratch, each vector's entries by age (pending newest first, then the
  // packed ones), and each vector is then sorted by index on its way back
  // into the pools (placevec). Otherwise two counting sorts do it without a
  // sort of any vector (transposetwo).
  //
  // The pools take the result where they are warmest: at the top, over the
  // pending entries, when nothing was packed below them; else from slot 0.
  // Without pending entries one counting sort into new pools does. A failure
  // changes nothing.
  static int32_t transpose(S *a) {
    const int64_t pend = a->pending ? a->cuse : 0;
    if (pend == 0) return transposepacked(a);
    // Cursors of 32 bits while every slot fits: half the cache lines.
    return a->maxsize < INT32_MAX ? transposeby<int32_t>(a) : transposeby<int64_t>(a);
  }

  // transpose with pending entries, with slot cursors of type C.
  template <typename C>
  static int32_t transposeby(S *a) {
    const I d = dim(a), td = tdim(a);
    const int64_t pend = a->cuse, low = a->maxsize - pend, top = a->maxsize;
    const int64_t total = countentries(a) + pend;
    // to[x + 1]: the entries of new vector x; then to[x]: where it starts.
    C *to = calloc<C>(a, __LINE__, static_cast<int64_t>(td) + 1);
    if (!to) return SPRMAT_NOMEMORY;
    const I *const sub = a->sub;
    const int64_t *const ptrb = a->ptrb, *const ptre = a->ptre;
    const I dpacked = countentries(a) > 0 ? d : 0;  // vectors to walk for packed entries
    for (I k = 0; k < dpacked; ++k)
      for (int64_t s = ptrb[k], e = ptre[k]; s < e; ++s) to[sub[s] + 1] += 1;
    for (int64_t s = low; s < top; ++s) to[sub[s] + 1] += 1;
    int64_t inlong = 0, longest = 0;  // entries in vectors over kShort; the longest
    for (I x = 0; x < td; ++x) {
      const int64_t n = to[x + 1];
      if (n > kShort) {
        inlong += n;
        longest = std::max(longest, n);
      }
      to[x + 1] += to[x];
    }
    check(a, __LINE__, to[td] == total);
    // The scratch keeps old vector numbers as 32-bit keys, and a long vector
    // sorts keys with positions packed into 64 bits.
    const bool byvector = static_cast<int64_t>(d) <= INT32_MAX && longest <= UINT32_MAX &&
                          inlong <= total / kLongShare;
    const int32_t r = byvector ? transposeshort(a, to, total, longest) : transposetwo(a, to, total);
    release(a, __LINE__, to);
    return r;
  }

  // New vectors of at most kShort entries are sorted in registers; those
  // longer take a comparison sort, and only while they hold at most a
  // kLongShare-th of the entries.
  static constexpr int64_t kShort = 16, kLongShare = 32;

  // transpose by one counting sort into a scratch, each vector sorted on
  // its way back; to holds the starts of the new vectors.
  template <typename C>
  static int32_t transposeshort(S *a, C *to, int64_t total, int64_t longest) {
    const I d = dim(a), td = tdim(a);
    const int64_t pend = a->cuse, low = a->maxsize - pend, top = a->maxsize;
    const int64_t before = countentries(a);
    // The keys are read kShort at a time: kShort slots more.
    int32_t *wkey = alloc<int32_t>(a, __LINE__, total + kShort);
    double *wval = alloc<double>(a, __LINE__, total);
    uint64_t *order = alloc<uint64_t>(a, __LINE__, std::max(longest, kShort));
    if (!wkey || !wval || !order) {
      release(a, __LINE__, wkey);
      release(a, __LINE__, wval);
      release(a, __LINE__, order);
      return SPRMAT_NOMEMORY;
    }
    a->ntranspose += 1;
    std::fill_n(wkey + total, kShort, 0);
    // Locals: the stores below cannot then be taken to change them.
    I *const sub = a->sub;
    double *const val = a->val;
    const I *const pvec = a->pvec;
    int64_t *const ptrb = a->ptrb, *const ptre = a->ptre;
    // The scatter writes to random slots. Beyond the caches the slots a few
    // entries ahead are fetched early (a cursor may move on by then; a near
    // miss costs nothing).
    const int64_t ahead = total >= kFarEntries ? kAhead : 0;
    for (int64_t s = low; s < top; ++s) {  // newest first
      if (ahead && s + ahead < top) {
        const int64_t f = to[sub[s + ahead]];
        __builtin_prefetch(wkey + f, 1);
        __builtin_prefetch(wval + f, 1);
      }
      const int64_t q = to[sub[s]]++;
      wkey[q] = static_cast<int32_t>(pvec[s]);
      wval[q] = val[s];
    }
    const I dpacked = before > 0 ? d : 0;
    for (I k = 0; k < dpacked; ++k) {  // the packed entries, older than any pending
      for (int64_t s = ptrb[k], e = ptre[k]; s < e; ++s) {
        if (ahead && s + ahead < e) {
          const int64_t f = to[sub[s + ahead]];
          __builtin_prefetch(wkey + f, 1);
          __builtin_prefetch(wval + f, 1);
        }
        const int64_t q = to[sub[s]]++;
        wkey[q] = static_cast<int32_t>(k);
        wval[q] = val[s];
      }
    }
    // to[x] is now the end of new vector x in the scratch; it takes the same
    // slots, shifted by off, in the pools.
    const int64_t off = a->ause == 0 ? low : 0;
    int64_t b = 0, kept = 0;
    for (I x = 0; x < td; ++x) {
      const int64_t e = to[x];
      const int64_t m = placevec(wkey + b, wval + b, e - b, sub + off + b, val + off + b, order);
      ptrb[x] = off + b;
      ptre[x] = off + b + m;
      kept += m;
      b = e;
    }
    settransposed(a, off + total, kept, before, pend);
    release(a, __LINE__, wkey);
    release(a, __LINE__, wval);
    release(a, __LINE__, order);
    return SPRMAT_OK;
  }

  // The store after a transposition that applied pend pending entries to
  // before packed ones: the packed region ends at ause and holds kept.
  static void settransposed(S *a, int64_t ause, int64_t kept, int64_t before, int64_t pend) {
    a->ause = ause;
    a->live = kept;
    a->orient = a->orient ? 0 : 1;
    a->ncommit += 1;
    a->cuse = 0;
    notecommit(a, before, kept, pend);
  }

  // Writes the n entries (key, wv), newest first, to (osub, oval) sorted by
  // key, keeping the newest entry of each key unless it is zero; answers the
  // number kept. order has room for max(n, kShort) entries.
  static int64_t placevec(const int32_t *key, const double *wv, int64_t n, I *osub, double *oval,
                          uint64_t *order) {
    switch (n) {
      case 0:
        return 0;
      case 1:
        osub[0] = key[0];
        oval[0] = wv[0];
        return nonzero(wv[0]);
#define KOVRA_SPRMAT_RANKED(N) \
  case N:                      \
    return ranked<N>(key, wv, osub, oval, order);
        KOVRA_SPRMAT_RANKED(2) KOVRA_SPRMAT_RANKED(3) KOVRA_SPRMAT_RANKED(4)
        KOVRA_SPRMAT_RANKED(5) KOVRA_SPRMAT_RANKED(6) KOVRA_SPRMAT_RANKED(7)
        KOVRA_SPRMAT_RANKED(8) KOVRA_SPRMAT_RANKED(9) KOVRA_SPRMAT_RANKED(10)
        KOVRA_SPRMAT_RANKED(11) KOVRA_SPRMAT_RANKED(12) KOVRA_SPRMAT_RANKED(13)
        KOVRA_SPRMAT_RANKED(14) KOVRA_SPRMAT_RANKED(15) KOVRA_SPRMAT_RANKED(16)
#undef KOVRA_SPRMAT_RANKED
      default:
        return sorted(key, wv, n, osub, oval, order);
    }
  }

  // placevec for n = nn, unrolled: the rank of each key is the number of
  // keys below it, counted four lanes at a time. Repeated keys share a rank
  // and leave the sum of the ranks short of 0 + 1 + ... + n-1: such a
  // vector goes to sorted.
  template <int32_t nn>
  [[gnu::always_inline]] static int64_t ranked(const int32_t *key, const double *wv, I *osub,
                                               double *oval, uint64_t *order) {
    static_assert(nn > 1 && nn <= kShort);
    constexpr int R = (nn + 3) / 4;
    constexpr int64_t n = nn;
    using v4 = int32_t __attribute__((vector_size(16)));
    const v4 top = v4{} + INT32_MAX;
    v4 k[R], c[R];
    for (int r = 0; r < R; ++r) {
      std::memcpy(&k[r], key + 4 * r, sizeof(v4));
      const v4 lane = v4{0, 1, 2, 3} + 4 * r;
      k[r] = lane < nn ? k[r] : top;  // lanes past the end rank last
      c[r] = v4{};
    }
    for (int32_t j = 0; j < nn; ++j) {
      const v4 bj = v4{} + key[j];
      for (int r = 0; r < R; ++r) c[r] += k[r] > bj;  // -1 in each lane with a larger key
    }
    v4 t = c[0];
    for (int r = 1; r < R; ++r) t += c[r];
    // Every lane past the end counts all n keys.
    if (-(t[0] + t[1] + t[2] + t[3]) != nn * (nn - 1) / 2 + (4 * R - nn) * nn)
      return sorted(key, wv, n, osub, oval, order);
    int32_t rank[4 * R];
    std::memcpy(rank, c, sizeof(rank));
    bool zero = false;
    for (int32_t i = 0; i < nn; ++i) {
      const int32_t p = -rank[i];
      osub[p] = key[i];
      oval[p] = wv[i];
      zero |= !nonzero(wv[i]);
    }
    if (!zero) return n;
    int64_t w = 0;
    for (int32_t i = 0; i < nn; ++i) {
      osub[w] = osub[i];
      oval[w] = oval[i];
      w += nonzero(oval[i]);
    }
    return w;
  }

  // placevec by a comparison sort of the keys with their positions.
  static int64_t sorted(const int32_t *key, const double *wv, int64_t n, I *osub, double *oval,
                        uint64_t *order) {
    for (int64_t i = 0; i < n; ++i)
      order[i] = uint64_t{static_cast<uint32_t>(key[i])} << 32 | static_cast<uint64_t>(i);
    std::sort(order, order + n);
    int64_t w = 0, prev = -1;
    for (int64_t t = 0; t < n; ++t) {
      const int64_t k = static_cast<int64_t>(order[t] >> 32);
      const double v = wv[order[t] & UINT32_MAX];
      if (k != prev && nonzero(v)) {  // the newest write of k, unless zero
        osub[w] = static_cast<I>(k);
        oval[w] = v;
        ++w;
      }
      prev = k;
    }
    return w;
  }

  // transpose by two counting sorts; to holds the starts of the new vectors.
  // The first copies every entry into a scratch by old vector, each vector's
  // pending entries newest first and then its packed ones; the second
  // scatters the scratch by new vector back into the pools, walking the old
  // vectors in order. Every new vector thus comes sorted by index, with the
  // writes of one index side by side, newest first: the first of each run is
  // kept, unless it is zero. No vector is sorted on its own.
  template <typename C>
  static int32_t transposetwo(S *a, C *to, int64_t total) {
    const I d = dim(a), td = tdim(a);
    const int64_t pend = a->cuse, low = a->maxsize - pend, top = a->maxsize;
    const int64_t before = countentries(a);
    // from: the old vectors in the scratch.
    C *from = calloc<C>(a, __LINE__, static_cast<int64_t>(d) + 1);
    I *wsub = alloc<I>(a, __LINE__, total);
    double *wval = alloc<double>(a, __LINE__, total);
    if (!from || !wsub || !wval) {
      release(a, __LINE__, from);
      release(a, __LINE__, wsub);
      release(a, __LINE__, wval);
      return SPRMAT_NOMEMORY;
    }
    a->ntranspose += 1;
    I *const sub = a->sub;
    double *const val = a->val;
    const I *const pvec = a->pvec;
    int64_t *const ptrb = a->ptrb, *const ptre = a->ptre;
    for (I k = 0; k < d; ++k) from[k + 1] = static_cast<C>(ptre[k] - ptrb[k]);
    for (int64_t s = low; s < top; ++s) from[pvec[s] + 1] += 1;
    for (I k = 0; k < d; ++k) from[k + 1] += from[k];
    check(a, __LINE__, from[d] == total);

    // Old vector k: pending part [start, from[k]) once placed, packed part
    // [from[k], from[k] + its length); the next vector starts there.
    for (I k = 0; k < d; ++k) {
      const int64_t n = ptre[k] - ptrb[k];
      std::copy_n(sub + ptrb[k], n, wsub + from[k + 1] - n);
      std::copy_n(val + ptrb[k], n, wval + from[k + 1] - n);
    }
    // Both scatters write to random slots. Beyond the caches the slots a
    // few entries ahead are fetched early (a cursor may move on by then; a
    // near miss costs nothing).
    const int64_t ahead = total >= kFarEntries ? kAhead : 0;
    for (int64_t s = low; s < top; ++s) {  // newest first
      if (ahead && s + ahead < top) {
        const int64_t f = from[pvec[s + ahead]];
        __builtin_prefetch(wsub + f, 1);
        __builtin_prefetch(wval + f, 1);
      }
      const int64_t q = from[pvec[s]]++;
      wsub[q] = sub[s];
      wval[q] = val[s];
    }

    const int64_t off = a->ause == 0 ? low : 0;
    for (I x = 0; x < td; ++x) to[x] += static_cast<C>(off);
    int64_t q = 0;
    for (I k = 0; k < d; ++k) {
      for (const int64_t e = from[k] + (ptre[k] - ptrb[k]); q < e; ++q) {
        if (ahead && q + ahead < total) {
          const int64_t f = to[wsub[q + ahead]];
          __builtin_prefetch(sub + f, 1);
          __builtin_prefetch(val + f, 1);
        }
        const int64_t p = to[wsub[q]]++;
        sub[p] = k;
        val[p] = wval[q];
      }
    }

    // to[x] is now the end of new vector x. A vector without repeats or
    // zeros, the common case, is only read; any other closes up in place,
    // leaving dead slots at its end, so that no later vector moves.
    int64_t b = off, kept = 0;
    for (I x = 0; x < td; ++x) {
      const int64_t e = to[x];
      I prev = -1;  // no index
      bool clean = true;
      for (int64_t s = b; s < e; ++s) {
        const I k = sub[s];
        clean &= (k != prev) & nonzero(val[s]);
        prev = k;
      }
      int64_t w = e;
      if (!clean) {
        // Every entry is written and counted only when kept: w never passes s.
        w = b;
        prev = -1;
        for (int64_t s = b; s < e; ++s) {
          const I k = sub[s];
          const double v = val[s];
          sub[w] = k;
          val[w] = v;
          w += (k != prev) & nonzero(v);  // an older write of k is not
          prev = k;
        }
      }
      ptrb[x] = b;
      ptre[x] = w;
      kept += w - b;
      b = e;
    }
    settransposed(a, b, kept, before, pend);
    release(a, __LINE__, from);
    release(a, __LINE__, wsub);
    release(a, __LINE__, wval);
    return SPRMAT_OK;
  }

  // The orientation switched when nothing is pending: every entry moves once,
  // by one counting sort, into new pools of the same size.
  static int32_t transposepacked(S *a) {
    const I d = dim(a), td = tdim(a);
    if (countentries(a) == 0) {
      // Nothing to move: the new vectors are all empty.
      a->ntranspose += 1;
      for (I x = 0; x < td; ++x) a->ptrb[x] = a->ptre[x] = 0;
      a->ause = 0;
      a->orient = a->orient ? 0 : 1;
      return SPRMAT_OK;
    }
    const int64_t size = a->maxsize;
    int64_t *to = calloc<int64_t>(a, __LINE__, static_cast<int64_t>(td) + 1);
    I *nsub = alloc<I>(a, __LINE__, size);
    double *nval = alloc<double>(a, __LINE__, size);
    if (!to || (size > 0 && (!nsub || !nval))) {
      release(a, __LINE__, to);
      release(a, __LINE__, nsub);
      release(a, __LINE__, nval);
      return SPRMAT_NOMEMORY;
    }
    a->ntranspose += 1;
    const I *const sub = a->sub;
    const double *const val = a->val;
    int64_t *const ptrb = a->ptrb, *const ptre = a->ptre;
    for (I k = 0; k < d; ++k)
      for (int64_t s = ptrb[k], e = ptre[k]; s < e; ++s) to[sub[s] + 1] += 1;
    for (I x = 0; x < td; ++x) to[x + 1] += to[x];
    for (I k = 0; k < d; ++k)
      for (int64_t s = ptrb[k], e = ptre[k]; s < e; ++s) {
        const int64_t p = to[sub[s]]++;
        nsub[p] = k;
        nval[p] = val[s];
      }
    int64_t b = 0;  // to[x] is now the end of new vector x
    for (I x = 0; x < td; ++x) {
      ptrb[x] = b;
      ptre[x] = b = to[x];
    }
    a->ause = b;
    release(a, __LINE__, a->sub);
    release(a, __LINE__, a->val);
    a->sub = nsub;
    a->val = nval;
    a->room = size;
    a->orient = a->orient ? 0 : 1;
    release(a, __LINE__, to);
    return SPRMAT_OK;
  }

  // Moves the vectors down to slot 0 in order of their start slot.
  static int32_t compact(S *a, I d) {
    I *order = alloc<I>(a, __LINE__, d);
    if (!order) return SPRMAT_NOMEMORY;
    // Empty vectors first, then the others by start slot.
    int64_t nempty = 0;
    for (I k = 0; k < d; ++k) {
      if (a->ptre[k] == a->ptrb[k]) {
        a->ptrb[k] = a->ptre[k] = 0;
        order[nempty++] = k;
      }
    }
    int64_t nfull = nempty;
    for (I k = 0; k < d; ++k)
      if (a->ptre[k] != a->ptrb[k]) order[nfull++] = k;
    check(a, __LINE__, nfull == static_cast<int64_t>(d));
    const int64_t *ptrb = a->ptrb;
    std::sort(order + nempty, order + nfull, [ptrb](I x, I y) { return ptrb[x] < ptrb[y]; });
    int64_t r = 0;
    for (int64_t t = 0; t < nfull; ++t) {
      const I k = order[t];
      const int64_t n = len(a, k);
      if (n == 0) {
        a->ptrb[k] = a->ptre[k] = r;
        continue;
      }
      check(a, __LINE__, r <= a->ptrb[k]);
      for (int64_t s = 0; s < n; ++s) {
        a->sub[r + s] = a->sub[a->ptrb[k] + s];
        a->val[r + s] = a->val[a->ptrb[k] + s];
      }
      a->ptrb[k] = r;
      a->ptre[k] = r + n;
      r += n;
    }
    a->ause = r;
    release(a, __LINE__, order);
    return SPRMAT_OK;
  }

  // The common case, room at hand, inline; the rest out of line.
  static int32_t ensureroom(S *a, int64_t count) {
    if (count + a->ause < a->maxsize - a->cuse) return SPRMAT_OK;
    return makeroom(a, count);
  }

  [[gnu::noinline]] static int32_t makeroom(S *a, int64_t count) {
    // Pending entries that outnumber the packed ones are merged later, once,
    // by a commit or transposition: the pools grow around them instead,
    // sixteen times over up to the limit, so that the pending entries are
    // copied a fifteenth of a time on the average rather than once. Room
    // never written costs address space only, and each copy avoided is a set
    // of pages not faulted in.
    const int64_t limit = 16 * std::max<int64_t>(a->deferbase, 1024);
    if (a->pending && a->defer && a->cuse >= a->ause && a->maxsize < limit &&
        !growpending(a, std::max(std::min(16 * a->maxsize, limit), count + a->ause + a->cuse + 1) +
                            1 + a->extra))
      return SPRMAT_OK;
    int32_t r = commitroom(a, count);
    if (r) return r;
    // A commit that laid the pools out afresh may have made the room already.
    if (count + a->ause + 1 + a->maxsize / 8 < a->maxsize) return SPRMAT_OK;
    const I d = dim(a);
    // Compaction only pays when there are dead slots to win back.
    if (d > 0 && countentries(a) < a->ause) {
      r = compact(a, d);
      if (r) return r;
    }
    check(a, __LINE__, a->cuse == 0 && a->ause <= a->maxsize - a->cuse);
    // Grow also when compaction leaves under an eighth of the pool free:
    // otherwise rewrites of existing entries into a nearly full pool would
    // commit and compact every few writes.
    if (count + a->ause + 1 + a->maxsize / 8 >= a->maxsize) {
      r = grow(a, std::max(2 * a->maxsize, count + a->ause + 1) + 1);
      if (r) return r;
    }
    check(a, __LINE__, a->ause <= a->maxsize - a->cuse);
    return SPRMAT_OK;
  }

  // New pools of n slots with the packed entries where they were and the
  // pending ones at the top; nothing is merged. A failure changes nothing.
  static int32_t growpending(S *a, int64_t n) {
    I *nsub = alloc<I>(a, __LINE__, n);
    double *nval = alloc<double>(a, __LINE__, n);
    I *npvec = alloc<I>(a, __LINE__, n);
    if (!nsub || !nval || !npvec) {
      release(a, __LINE__, nsub);
      release(a, __LINE__, nval);
      release(a, __LINE__, npvec);
      return SPRMAT_NOMEMORY;
    }
    const int64_t low = a->maxsize - a->cuse, nlow = n - a->cuse;
    std::copy_n(a->sub, a->ause, nsub);
    std::copy_n(a->val, a->ause, nval);
    std::copy_n(a->sub + low, a->cuse, nsub + nlow);
    std::copy_n(a->val + low, a->cuse, nval + nlow);
    std::copy_n(a->pvec + low, a->cuse, npvec + nlow);
    release(a, __LINE__, a->sub);
    release(a, __LINE__, a->val);
    release(a, __LINE__, a->pvec);
    a->sub = nsub;
    a->val = nval;
    a->pvec = npvec;
    a->maxsize = n;
    a->room = n;
    return SPRMAT_OK;
  }

  // After pending entries were merged: packed entries before and after,
  // and how many were pending. Deferring goes on while few were superseded.
  static void notecommit(S *a, int64_t before, int64_t after, int64_t pend) {
    a->defer = 2 * (before + pend - after) <= pend;
    a->deferbase = a->maxsize;
  }

  // Growth for writes: the pools are allocated with room for three more
  // doublings, which later growth takes without a copy. Room that is never
  // written costs address space only, not memory: a host that builds a large
  // matrix piece by piece touches each slot about once instead of about
  // twice, and every copy avoided is a set of fresh pages not faulted in.
  static int32_t grow(S *a, int64_t n) {
    const int64_t nw = n + a->extra;
    if (!a->pending && nw > a->maxsize && nw <= a->room) {
      check(a, __LINE__, a->cuse == 0);
      a->maxsize = nw;
      a->deferbase = nw;
      return SPRMAT_OK;
    }
    return setmaxsize(a, n, nw < (int64_t{1} << 56) ? 8 * (nw + 1) : 0);
  }

  // Pending lists that exist are kept, sized to the new pools. With reserve
  // above the new size the pools are allocated with that many slots when
  // the memory is there (see grow).
  static int32_t setmaxsize(S *a, int64_t n, int64_t reserve = 0) {
    if (a->pending) {
      const int32_t r = commitroom(a, 0);
      if (r) return r;
    }
    check(a, __LINE__, a->cuse == 0);
    const int64_t total = countentries(a);
    if (n < total) return SPRMAT_MAXSIZESMALL;
    if (n == a->maxsize) return SPRMAT_OK;
    const int64_t nw = n + a->extra;
    int64_t room = nw;
    double *nval = nullptr;
    I *nsub = nullptr;
    if (reserve > nw && !a->pending) {
      nval = alloc<double>(a, __LINE__, reserve);
      nsub = nval ? alloc<I>(a, __LINE__, reserve) : nullptr;
      if (nsub) room = reserve;
      else release(a, __LINE__, nval);
    }
    if (room == nw) {
      nval = alloc<double>(a, __LINE__, nw);
      nsub = alloc<I>(a, __LINE__, nw);
    }
    I *npvec = a->pending ? alloc<I>(a, __LINE__, nw) : nullptr;
    if (nw > 0 && (!nval || !nsub || (a->pending && !npvec))) {
      release(a, __LINE__, nval);
      release(a, __LINE__, nsub);
      release(a, __LINE__, npvec);
      return SPRMAT_NOMEMORY;
    }
    if (a->pending) {
      release(a, __LINE__, a->pvec);
      a->pvec = npvec;
    }
    // Vectors that follow one another in the pools move as one block.
    const I d = dim(a);
    int64_t r = 0;
    for (I k = 0; k < d;) {
      I e = k + 1;
      while (e < d && a->ptrb[e] == a->ptre[e - 1]) ++e;
      const int64_t b = a->ptrb[k], run = a->ptre[e - 1] - b;
      std::copy_n(a->sub + b, run, nsub + r);
      std::copy_n(a->val + b, run, nval + r);
      for (I t = k; t < e; ++t) {
        a->ptrb[t] += r - b;
        a->ptre[t] += r - b;
      }
      r += run;
      k = e;
    }
    release(a, __LINE__, a->sub);
    release(a, __LINE__, a->val);
    a->sub = nsub;
    a->val = nval;
    a->maxsize = nw;
    a->room = room;
    a->deferbase = nw;
    a->ause = total;
    a->cuse = 0;
    return SPRMAT_OK;
  }

  // New vector arrays of n entries keeping the first keep entries.
  static int32_t regrowvecs(S *a, int64_t n, int64_t keep) {
    int64_t *nb = alloc<int64_t>(a, __LINE__, n);
    int64_t *ne = alloc<int64_t>(a, __LINE__, n);
    if (n > 0 && (!nb || !ne)) {
      release(a, __LINE__, nb);
      release(a, __LINE__, ne);
      return SPRMAT_NOMEMORY;
    }
    std::copy_n(a->ptrb, keep, nb);
    std::copy_n(a->ptre, keep, ne);
    release(a, __LINE__, a->ptrb);
    release(a, __LINE__, a->ptre);
    a->ptrb = nb;
    a->ptre = ne;
    return SPRMAT_OK;
  }

  static int32_t setmaxrows(S *a, I n) {
    check(a, __LINE__, a->maxnumrow >= a->numrow);
    if (n == a->maxnumrow) return SPRMAT_OK;
    if (n < a->numrow) return SPRMAT_MAXROWSSMALL;
    if (n <= veccap(a)) {
      a->maxnumrow = n;
      return SPRMAT_OK;
    }
    int32_t r;
    if (a->pending && (r = commitdrop(a))) return r;
    validorient(a, __LINE__);
    if (a->orient == 0 && (r = transpose(a))) return r;
    if ((r = regrowvecs(a, std::max<int64_t>(a->maxnumcol, n), a->numcol))) return r;
    a->maxnumrow = n;
    check(a, __LINE__, a->maxnumrow >= a->numrow);
    return SPRMAT_OK;
  }

  static int32_t setmaxcols(S *a, I n) {
    if (n == a->maxnumcol) return SPRMAT_OK;
    if (n < a->numcol) return SPRMAT_MAXCOLSSMALL;
    if (n <= veccap(a)) {
      a->maxnumcol = n;
      return SPRMAT_OK;
    }
    int32_t r;
    if (a->pending && (r = commitdrop(a))) return r;
    if ((r = regrowvecs(a, std::max<int64_t>(a->maxnumrow, n), dim(a)))) return r;
    a->maxnumcol = n;
    return SPRMAT_OK;
  }

  // rows: true appends rows, false columns.
  static int32_t append(S *a, bool rows, I n) {
    I &num = rows ? a->numrow : a->numcol;
    const I cap = rows ? a->maxnumrow : a->maxnumcol;
    if (static_cast<int64_t>(num) + n > cap) return rows ? SPRMAT_TOOMANYROWS : SPRMAT_TOOMANYCOLS;
    validorient(a, __LINE__);
    if ((a->orient == 0) == rows) {
      for (I k = num; k < num + n; ++k) a->ptrb[k] = a->ptre[k] = 0;
    }
    num += n;
    return SPRMAT_OK;
  }

  static int32_t verify(const char *path, int32_t line, S *a) {
    if (a->maxsize - a->cuse < a->ause)
      sysenv_fatal(a->sys, src, __LINE__, "maxsize: %lld ause: %lld cuse: %lld",
                   (long long)a->maxsize, (long long)a->ause, (long long)a->cuse);
    check(a, __LINE__, a->ause <= a->maxsize && (a->maxsize == 0 || a->maxsize <= a->room));
    check(a, __LINE__, a->live == walkentries(a));
    const I d = dim(a), td = tdim(a);
    int32_t *map = calloc<int32_t>(a, __LINE__, td);
    if (td > 0 && !map) return SPRMAT_NOMEMORY;
    for (I i = 0; i < d; ++i) {
      check(a, __LINE__, a->ptre[i] >= a->ptrb[i]);
      for (int64_t j = a->ptrb[i]; j < a->ptre[i]; ++j) {
        check(a, __LINE__, 0 <= j && j < a->ause);
        const I idx = a->sub[j];
        check(a, __LINE__, 0 <= idx && idx < td);
        if (map[idx]) {
          sysenv_printf(a->sys, "sub:");
          for (int64_t t = a->ptrb[i]; t < a->ptre[i]; ++t)
            sysenv_printf(a->sys, " %lld", (long long)a->sub[t]);
          sysenv_printf(a->sys, "\n");
          sysenv_fatal(a->sys, path, line, "i: %lld map[%lld]: %d dim: %lld tdim: %lld ptr: %lld %lld\n",
                       (long long)i, (long long)idx, map[idx], (long long)d, (long long)td,
                       (long long)a->ptrb[i], (long long)a->ptre[i]);
        }
        map[idx] = 1;
      }
      for (int64_t j = a->ptrb[i]; j < a->ptre[i]; ++j) {
        check(a, __LINE__, j < a->ause);
        map[a->sub[j]] = 0;
      }
    }
    release(a, __LINE__, map);
    return SPRMAT_OK;
  }

  // ---- whole-vector writers ------------------------------------------------

  // How a vector writer takes its values.
  enum class fill { put, set, gather };

  static int32_t writevec(S *a, bool rows, I k, I count, const I *idx, const double *vals,
                          fill how) {
    // The orientation first: a transposition applies pending writes on the way.
    int32_t r = bring(a, rows);
    if (!r) r = ensureroom(a, count);
    if (r) return r;
    a->live -= a->ptre[k] - a->ptrb[k];
    if (a->ptre[k] < a->ptrb[k] + count) {
      a->ptrb[k] = a->ause;
      a->ptre[k] = a->ause + count;
      a->ause += count;
    }
    check(a, __LINE__, a->cuse == 0 && a->ause <= a->maxsize && a->ptre[k] >= a->ptrb[k] + count);
    int64_t p = a->ptrb[k];
    if (how == fill::set) {
      std::copy_n(idx, count, a->sub + p);
      if (count > 0) sysenv_memcpy(src, __LINE__, a->sys, a->val + p, vals, sizeof(double) * count);
      a->ptre[k] = p + count;
      a->live += count;
      return SPRMAT_OK;
    }
    for (I t = 0; t < count; ++t) {
      const double v = how == fill::gather ? vals[idx[t]] : vals[t];
      if (nonzero(v)) {
        a->sub[p] = idx[t];
        a->val[p] = v;
        ++p;
      }
    }
    a->ptre[k] = p;
    a->live += p - a->ptrb[k];
    return SPRMAT_OK;
  }

  static int32_t putrowlist(S *a, I count, const I *rows, const I *lengths, const int64_t *starts,
                            const I *idx, const double *vals) {
    int32_t r = bring(a, true);
    if (r) return r;
    int64_t sum = 0;
    for (I t = 0; t < count; ++t) sum += lengths[t];
    if ((r = ensureroom(a, sum))) return r;
    for (I t = 0; t < count; ++t)
      if ((r = writevec(a, true, rows[t], lengths[t], idx + starts[t], vals + starts[t], fill::put)))
        return r;
    return SPRMAT_OK;
  }

  // Replaces count vectors: vector list[t] (first + t without a list) by the
  // entries ptrb[t] .. ptre[t]-1 of idx and vals whose magnitude exceeds tol,
  // in their order. Room for all of them is made before the first is
  // written, so that a failure leaves the matrix as it was. A vector listed
  // twice ends with its last entries.
  static int32_t putvecs(S *a, bool rows, I count, const I *list, I first, const int64_t *ptrb,
                         const int64_t *ptre, const I *idx, const double *vals, double tol) {
    if (count <= 0) return SPRMAT_OK;
    int32_t r = bring(a, rows);
    if (r) return r;
    auto kept = [&](I t) {
      int64_t n = 0;
      for (int64_t s = ptrb[t]; s < ptre[t]; ++s) n += std::fabs(vals[s]) > tol;
      return n;
    };
    // Room for every entry kept. When the entries given fit already, those
    // kept do too and need no count.
    int64_t given = 0;
    for (I t = 0; t < count; ++t) given += ptre[t] - ptrb[t];
    if (given + a->ause >= a->maxsize - a->cuse) {
      int64_t sum = 0;
      for (I t = 0; t < count; ++t) sum += kept(t);
      if ((r = ensureroom(a, sum))) return r;
    }
    check(a, __LINE__, a->cuse == 0 && (a->orient == 0) == rows);
    // A vector whose slot cannot take every entry given moves to the free
    // region, where it takes only the entries kept: the room made above.
    I *const sub = a->sub;
    double *const val = a->val;
    for (I t = 0; t < count; ++t) {
      const I k = list ? list[t] : first + t;
      const bool moves = a->ptre[k] - a->ptrb[k] < ptre[t] - ptrb[t];
      int64_t p = moves ? a->ause : a->ptrb[k];
      a->live -= a->ptre[k] - a->ptrb[k];
      a->ptrb[k] = p;
      for (int64_t s = ptrb[t]; s < ptre[t]; ++s) {
        const double v = vals[s];
        if (std::fabs(v) > tol) {
          sub[p] = idx[s];
          val[p] = v;
          ++p;
        }
      }
      a->ptre[k] = p;
      a->live += p - a->ptrb[k];
      if (moves) a->ause = p;
    }
    check(a, __LINE__, a->ause <= a->maxsize);
    return SPRMAT_OK;
  }

  static int32_t clearall(S *a) {
    const I d = dim(a);
    const bool rows = a->orient == 0;
    for (I k = 0; k < d; ++k) {
      const int32_t r = writevec(a, rows, k, 0, nullptr, nullptr, fill::put);
      if (r) return r;
    }
    return SPRMAT_OK;
  }

  static int32_t clearlist(S *a, bool rows, I count, const I *list) {
    if (count <= 0) return SPRMAT_OK;
    int32_t r = bring(a, rows);
    if (r) return r;
    for (I t = 0; t < count; ++t)
      if ((r = writevec(a, rows, list[t], 0, nullptr, nullptr, fill::put))) return r;
    return SPRMAT_OK;
  }

  // ---- readers -------------------------------------------------------------

  template <typename L>
  static int32_t getvec(S *a, bool rows, I k, L *length, I *idx, double *vals) {
    const int32_t r = bring(a, rows);
    if (r) return r;
    const int64_t n = len(a, k);
    if (idx) std::copy_n(a->sub + a->ptrb[k], n, idx);
    if (vals && n > 0)
      sysenv_memcpy(src, __LINE__, a->sys, vals, a->val + a->ptrb[k], sizeof(double) * n);
    if (length) *length = static_cast<L>(n);
    return SPRMAT_OK;
  }

  template <typename C>
  static int32_t addcounts(S *a, bool rows, I k, C *counts) {
    const int32_t r = bring(a, rows);
    if (r) return r;
    for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) counts[a->sub[s]] += 1;
    return SPRMAT_OK;
  }

  static int32_t getnnz(S *a, int64_t *nnz) {
    *nnz = 0;
    if (!a) return SPRMAT_OK;
    const int32_t r = commit(a);
    if (r) return r;
    *nnz = countentries(a);
    return SPRMAT_OK;
  }

  static int32_t getpiecenumnz(S *a, I firsti, I lasti, I firstj, I lastj, int64_t *nnz) {
    const int32_t r = commit(a);
    if (r) return r;
    if (firsti <= 0 && lasti >= a->numrow && firstj <= 0 && lastj >= a->numcol) {
      *nnz = countentries(a);
      return SPRMAT_OK;
    }
    validorient(a, __LINE__);
    const bool cols = a->orient == 1;
    // Bounds beyond the matrix are allowed: clamp the vector range to it.
    const I vf = std::max<I>(cols ? firstj : firsti, 0);
    const I vl = std::min<I>(cols ? lastj : lasti, dim(a));
    const I xf = cols ? firsti : firstj, xl = cols ? lasti : lastj;
    int64_t total = 0;
    if (xf <= 0 && xl >= tdim(a)) {
      for (I k = vf; k < vl; ++k) total += len(a, k);
    } else {
      for (I k = vf; k < vl; ++k)
        for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s)
          if (a->sub[s] >= xf && a->sub[s] < xl) ++total;
    }
    *nnz = total;
    return SPRMAT_OK;
  }

  // Compressed slice with offsets of type O (int64 or int32). Vectors that
  // follow one another in the pools are copied as one block: a matrix
  // written vector by vector in order reads back in a few copies.
  template <typename O>
  static int32_t getslice(S *a, bool rows, I first, I last, O maxnumnz, O *surplus, O *ptrb,
                          O *ptre, I *idx, double *vals) {
    int32_t r = first >= last ? commit(a) : bring(a, rows);
    if (r || first >= last) return r;
    const int64_t *const vb = a->ptrb, *const ve = a->ptre;
    for (I v = first; v < last;) {
      // The run of vectors v .. e-1, each starting where the one before it
      // ends, that fit in the room left: that end at or before limit.
      const int64_t at = maxnumnz - *surplus, start = vb[v], limit = start + *surplus;
      I e = v;
      if (ve[v] <= limit) {
        ++e;
        while (e < last && vb[e] == ve[e - 1] && ve[e] <= limit) ++e;
      }
      // Stopped inside a run: the next vector does not fit.
      const bool full = e < last && (e == v || vb[e] == ve[e - 1]);
      const int64_t shift = at - start;
      for (I k = v; k < e; ++k) ptrb[k - first] = static_cast<O>(vb[k] + shift);
      for (I k = v; k < e; ++k) ptre[k - first] = static_cast<O>(ve[k] + shift);
      const int64_t n = e > v ? ve[e - 1] - start : 0;
      if (n > 0) {
        std::copy_n(a->sub + start, n, idx + at);
        sysenv_memcpy(src, __LINE__, a->sys, vals + at, a->val + start, sizeof(double) * n);
      }
      *surplus = static_cast<O>(*surplus - n);
      if (full) return SPRMAT_NOSURPLUS;
      v = e;
    }
    return SPRMAT_OK;
  }

  // Triplets of the stored vectors first..last-1, in slot order.
  static int32_t walktriplets(S *a, I first, I last, int64_t maxnumnz, int64_t *surplus, I *subi,
                              I *subj, double *vals) {
    validorient(a, __LINE__);
    const bool cols = a->orient == 1;
    for (I k = first; k < last; ++k)
      for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) {
        if (*surplus < 1) return SPRMAT_NOSURPLUS;
        const int64_t p = maxnumnz - *surplus;
        subi[p] = cols ? a->sub[s] : k;
        subj[p] = cols ? k : a->sub[s];
        vals[p] = a->val[s];
        *surplus -= 1;
      }
    return SPRMAT_OK;
  }

  static int32_t gettriplets(S *a, int64_t maxnumnz, int64_t *surplus, I *subi, I *subj,
                             double *vals) {
    const int32_t r = commit(a);
    if (r) return r;
    return walktriplets(a, 0, dim(a), maxnumnz, surplus, subi, subj, vals);
  }

  static int32_t slicetrip(S *a, bool rows, I first, I last, int64_t maxnumnz, int64_t *surplus,
                           I *subi, I *subj, double *vals) {
    const int32_t r = bring(a, rows);
    if (r || first >= last) return r;
    return walktriplets(a, first, last, maxnumnz, surplus, subi, subj, vals);
  }

  static int32_t lendcols(S *a, I ncolcap, int64_t nzextra, int64_t *capacity, int64_t *spare,
                          int64_t **ptrb, int64_t **ptre, I **idx, double **vals) {
    check(a, __LINE__, ncolcap >= a->numcol);
    *ptrb = *ptre = nullptr;
    *idx = nullptr;
    *vals = nullptr;
    int32_t r;
    validorient(a, __LINE__);
    if (a->orient == 0 && (r = transpose(a))) return r;
    if (a->pending && (r = commitdrop(a))) return r;
    if ((r = commit(a))) return r;
    const int64_t total = countentries(a) + nzextra;
    if (capacity) *capacity = total;
    *ptrb = alloc<int64_t>(a, __LINE__, ncolcap);
    *ptre = alloc<int64_t>(a, __LINE__, ncolcap);
    *idx = alloc<I>(a, __LINE__, total);
    *vals = alloc<double>(a, __LINE__, total);
    if ((ncolcap > 0 && (!*ptrb || !*ptre)) || (total > 0 && (!*idx || !*vals))) {
      returncols(a, *ptrb, *ptre, *idx, *vals);
      *ptrb = *ptre = nullptr;
      *idx = nullptr;
      *vals = nullptr;
      return SPRMAT_NOMEMORY;
    }
    int64_t room = total;
    r = getslice<int64_t>(a, false, 0, a->numcol, total, &room, *ptrb, *ptre, *idx, *vals);
    if (spare) *spare = room;
    return r;
  }

  static int32_t returncols(S *a, int64_t *ptrb, int64_t *ptre, I *idx, double *vals) {
    release(a, __LINE__, ptrb);
    release(a, __LINE__, ptre);
    release(a, __LINE__, idx);
    release(a, __LINE__, vals);
    return SPRMAT_OK;
  }

  // ---- structural changes --------------------------------------------------

  static int32_t removevecs(S *a, bool rows, I count, const I *list) {
    if (count <= 0) return SPRMAT_OK;
    int32_t r;
    if (a->pending && (r = commitdrop(a))) return r;
    const I n = rows ? a->numrow : a->numcol;
    if ((r = bring(a, rows))) return r;
    const int64_t dead = a->maxsize + 1;
    I m = n;
    for (I t = 0; t < count; ++t) {
      const I v = list[t];
      check(a, __LINE__, a->ptre[v] >= a->ptrb[v]);
      a->live -= a->ptre[v] - a->ptrb[v];
      a->ptrb[v] = dead;
      a->ptre[v] = 0;
      m = std::min(m, v);
    }
    I j = m;
    for (I k = m; k < n; ++k) {
      if (a->ptrb[k] == dead && a->ptre[k] == 0) continue;
      check(a, __LINE__, a->ptre[k] >= a->ptrb[k]);
      a->ptrb[j] = a->ptrb[k];
      a->ptre[j] = a->ptre[k];
      ++j;
    }
    (rows ? a->numrow : a->numcol) = j;
    return SPRMAT_OK;
  }

  // Removes the last n rows (rows true) or columns.
  static int32_t droplast(S *a, bool rows, I n) {
    I &num = rows ? a->numrow : a->numcol;
    if (n <= 0) return SPRMAT_OK;  // a negative count would add vectors
    if (n == num && a->pending) droplists(a);  // every entry goes anyway
    const int32_t r = commit(a);
    if (r) return r;
    check(a, __LINE__, num >= n);
    const I nw = num - n;
    validorient(a, __LINE__);
    const bool dropstored = (a->orient == 0) == rows;
    if (dropstored) {
      for (I k = nw; k < num; ++k) {
        a->live -= a->ptre[k] - a->ptrb[k];
        a->ptre[k] = a->ptrb[k];
      }
    } else {
      const I d = dim(a);
      for (I k = 0; k < d; ++k) {
        if (n == num) {
          a->live -= a->ptre[k] - a->ptrb[k];
          a->ptre[k] = a->ptrb[k];
          continue;
        }
        int64_t p = a->ptrb[k];
        for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s)
          if (a->sub[s] < nw) {
            a->sub[p] = a->sub[s];
            a->val[p] = a->val[s];
            ++p;
          }
        a->live -= a->ptre[k] - p;
        a->ptre[k] = p;
      }
    }
    num = nw;
    return SPRMAT_OK;
  }

  static int32_t truncate(S *a, double tol) {
    const int32_t r = commit(a);
    if (r) return r;
    const double t = std::fabs(tol);
    const I d = dim(a);
    for (I k = 0; k < d; ++k) {
      int64_t p = a->ptrb[k];
      for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s)
        if (std::fabs(a->val[s]) > t) {
          a->sub[p] = a->sub[s];
          a->val[p] = a->val[s];
          ++p;
        }
      a->live -= a->ptre[k] - p;
      a->ptre[k] = p;
    }
    return SPRMAT_OK;
  }

  static int32_t permutecols(S *a, const I *perm, int64_t *work) {
    const int32_t r = bring(a, false);
    if (r) return r;
    const I n = a->numcol;
    for (I k = 0; k < n; ++k) work[k] = a->ptrb[perm[k]];
    std::copy_n(work, n, a->ptrb);
    for (I k = 0; k < n; ++k) work[k] = a->ptre[perm[k]];
    std::copy_n(work, n, a->ptre);
    return SPRMAT_OK;
  }

  static int32_t maprows(S *a, const I *map) {
    const int32_t r = commit(a);
    if (r) return r;
    check(a, __LINE__, a->orient == 1);
    for (I k = 0; k < a->numcol; ++k)
      for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) a->sub[s] = map[a->sub[s]];
    return SPRMAT_OK;
  }

  // ---- output and kernels --------------------------------------------------

  static int32_t printcol(S *a, I j) {
    if (bring(a, false)) return SPRMAT_OK;
    sysenv_printf(a->sys, "%s[%lld]:\n", "col", (long long)j);
    for (int64_t s = a->ptrb[j]; s < a->ptre[j]; ++s)
      sysenv_printf(a->sys, "i: %lld aij: %e\n", (long long)a->sub[s], a->val[s]);
    return SPRMAT_OK;
  }

  static int32_t axpyvec(S *a, I k, double *y, double x) {
    for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) y[a->sub[s]] += a->val[s] * x;
    return SPRMAT_OK;
  }

  static double dotvec(S *a, I k, const double *y) {
    double sum = 0.0;
    for (int64_t s = a->ptrb[k]; s < a->ptre[k]; ++s) sum += a->val[s] * y[a->sub[s]];
    return sum;
  }
};

#endif  // KOVRA_SPRMAT_SPRMATIMPL_H
