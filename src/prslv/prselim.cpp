/*
 * Removes variables from the presolved problem by substituting them out through rows, working from
 * cheap pivots to dearer ones. A run looks for parallel columns, packs the two matrix stores,
 * collapses chains of split pairs, and then alternates between short rows and a bucket queue of
 * pivot columns. Matrix changes collect in a pending store that the loads take into account and
 * that is flushed when it runs full and at the end. Row and column counts, activity bounds and the
 * entry total are kept in step by hand with these changes. The scratch vectors are shared by the
 * steps, so a step that calls another must know which of them it overwrites.
 */
#include "prslv/prselim.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "prslv/checkcon.h"
#include "prslv/checkpro.h"
#include "prslv/dupvar.h"
#include "prslv/prlog.h"
#include "prslv/prlogdbl.h"
#include "prslv/prlogdblk.h"
#include "prslv/prlogpair.h"
#include "prslv/prselimpend.h"
#include "prslv/reduce.h"

static const char *const kSrc = "src/prslv/prselim";

namespace {

// Upper limit on the number of score buckets, which is otherwise eight times the fill limit: a
// limit of 12 gives 96 buckets, one of 16 or more gives 128.
constexpr int32_t kMaxBuckets = 128;

// Typed scratch from a buffer pool, given back by release().
struct Bufs {
  // The object owns what it takes from this pool until release(); there is no destructor, so each
  // way out of a user has to call release() itself.
  bufenv *pool;
  std::vector<void *> taken;
  // Stays set once a request has failed, so a caller can make a run of requests and test once
  // after the last. release() does not reset it.
  bool failed = false;
  // With a block reserved, requests are cut from it while it lasts: one
  // pool call instead of one per array.
  unsigned char *block = nullptr;
  size_t left = 0;
  static constexpr size_t kAlign = 64;
  // Rounds up to a multiple of 64: 1 byte takes 64 and 65 bytes take 128.
  static size_t rounded(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
  template <typename T>
  static size_t bytes(int64_t count) {
    // A count of 0 is sized as 1, so an empty array still gets an address of its own.
    return rounded(sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)));
  }
  // Room for arrays of these sizes in bytes (each rounded as get() rounds it).
  void reserve(size_t total) {
    // The extra 64 bytes let the start move up to an aligned address without eating into the
    // total: a buffer at 16 modulo 64 is entered 48 bytes in. A failure here is not an error,
    // since block stays null and get() then asks the pool for each array.
    void *p = bufenv_getbuf(kSrc, __LINE__, pool, total + kAlign);
    if (!p) return;
    taken.push_back(p);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    block = static_cast<unsigned char *>(p) + (kAlign - at % kAlign) % kAlign;
    left = total;
  }
  // The contents are not set, so the caller clears whatever it reads before writing.
  template <typename T>
  T *get(int64_t count) {
    const size_t need = bytes<T>(count);
    // A request that no longer fits goes to the pool by itself; the rest of the block stays
    // available for later, smaller ones.
    if (block && need <= left) {
      T *p = reinterpret_cast<T *>(block);
      block += need;
      left -= need;
      return p;
    }
    void *p = bufenv_getbuf(kSrc, __LINE__, pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)));
    if (!p) failed = true;
    else taken.push_back(p);
    return static_cast<T *>(p);
  }
  // Arrays cut from the reserved block go back with it, as only the block itself is listed in
  // taken. Their pointers are dead afterwards, while the object can be used for new requests.
  void release() {
    for (void *&p : taken) bufenv_releasebuf(kSrc, __LINE__, pool, &p);
    taken.clear();
    block = nullptr;
    left = 0;
  }
};

// The state of one run.
struct Elim {
  const prslv_param *param;
  prslv_ctx *ctx;
  prslv_sol *sol;
  prslv_stats *stats;
  prslv_work *work;
  spmat *rowmat;
  sysenv *sys;
  int32_t m, n;
  prselim_pendstore *pend = nullptr;
  // fill is the net number of entries a substitution may add beyond the number of other rows in
  // the pivot column.
  int32_t fill = 0, nbuckets = 0;
  // nnz is the running total of live entries and capacity the smaller pool size of the two stores.
  // Steps that can add entries compare the two first and give up the change when it would not fit.
  int64_t nnz = 0, capacity = 0;
  int32_t numsubst = 0;
  // Bucket queue.
  int32_t *bhead = nullptr, *blink = nullptr;
  // Short-row list and its marks; singleton list and its marks.
  int32_t *shortlist = nullptr, nshort = 0;
  // A mark is set while its row is on the list, so a row is there at most once and m places are
  // enough.
  uint32_t *shortmark = nullptr;
  int32_t *singlist = nullptr, nsing = 0;
  uint32_t *singmark = nullptr;
  // Loads: the pivot column (rows, values), the pivot row (columns,
  // values), a second vector, a dense vector and marks over max(m, n).
  int32_t *crows = nullptr, *rcols = nullptr, *vidx = nullptr;
  // Between uses dense is all zero and mark all clear. loadcol and loadrow leave them so; a load
  // straight into dense has to be followed by unload() or an equivalent loop, or later steps see
  // entries that are not there.
  double *cvals = nullptr, *rvals = nullptr, *vvals = nullptr, *dense = nullptr;
  uint32_t *mark = nullptr;
  // Blocks of doubleton rows eliminated into a root: the accumulated root
  // column (values, rows, marks, copied row counts), the stack of rows to
  // visit and its marks, the block's columns, the pairs, the root's old
  // rows, and the reduction's outputs. Marks clear and values zero between
  // blocks.
  double *bacc = nullptr, *brootvals = nullptr;
  int32_t *balist = nullptr, *bccopy = nullptr, *bstack = nullptr, *bprow = nullptr,
          *bpvar = nullptr, *boldrows = nullptr, *brootrows = nullptr, *bvanished = nullptr;
  // bbmark is indexed by columns and the other four by rows, and they are sized accordingly.
  uint32_t *bamark = nullptr, *bsmark = nullptr, *bbmark = nullptr, *brootmask = nullptr,
           *binlist = nullptr;
  // The members that a bound of zero from above takes apart: the heads of
  // quadratic, power and geometric-mean cones, the roots of rotated ones,
  // and the first two members of primal exponential cones.
  uint32_t *zerolead = nullptr;

  // The substitution's block arrays: one pool buffer kept for the run and
  // taken anew only when a block needs more room.
  void *blockbuf = nullptr;
  size_t blockbytes = 0;
  // Returns aligned room for at least bytes bytes, or null. The old buffer is given back before a
  // larger one is asked for, so earlier contents are lost when it grows. The first request takes
  // at least 4096 bytes, which spares small pivots a new buffer. After a failure the size is 0 and
  // a later call simply tries again.
  unsigned char *blockroom(size_t bytes) {
    if (bytes + Bufs::kAlign > blockbytes) {
      releaseblock();
      const size_t want = std::max(bytes + Bufs::kAlign, size_t(4096));
      blockbuf = bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, want);
      if (!blockbuf) return nullptr;
      blockbytes = want;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(blockbuf);
    return static_cast<unsigned char *>(blockbuf) + (Bufs::kAlign - at % Bufs::kAlign) % Bufs::kAlign;
  }
  void releaseblock() {
    if (blockbuf) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &blockbuf);
    blockbuf = nullptr;
    blockbytes = 0;
  }

  // A nonzero status ends the run without being an error: r stays 0. Steps that go on after a
  // reduction therefore test both r and clear().
  bool clear() const { return stats->prosta == 0; }
  bool isfx(int32_t j) const { return ctx->bkx[j] == KVR_BK_FX; }
  bool isfr(int32_t i) const { return ctx->bkc[i] == KVR_BK_FR; }

  // Loads column j into idx/vals (values gathered, marks and dense cleared).
  int32_t loadcol(int32_t j, int32_t *idx, double *vals) {
    int32_t cnt = 0;
    prselim_loadcolvals(ctx, stats, pend, j, &cnt, idx, vals, mark);
    return cnt;
  }
  int32_t loadrow(int32_t i, int32_t *idx, double *vals) {
    int32_t cnt = 0;
    prselim_loadrowvals(ctx, stats, rowmat, pend, i, &cnt, idx, vals, mark);
    return cnt;
  }
  // Clears dense and the marks of a vector loaded into them.
  void unload(int32_t cnt, const int32_t *idx) {
    for (int32_t t = 0; t < cnt; ++t) {
      dense[idx[t]] = 0;
      bitvec_clearbit(mark, idx[t]);
    }
  }
  // Clears the matrix side only; nnz is adjusted by the caller.
  void setrowempty(int32_t i) { prselim_setrow(ctx, rowmat, pend, i, 0, nullptr, dense); }
  void setcolempty(int32_t j) { prselim_setcol(ctx, pend, j, 0, nullptr, dense); }

  // After a successful flush nnz is summed afresh from the row counts, which costs a pass over all
  // m rows. The counts must therefore be up to date before a flush; on failure nnz keeps its old
  // value.
  int32_t flush() {
    const int32_t r = prselim_flushpending(ctx, stats, work->connz, work->varnz, rowmat, pend);
    if (r == 0) {
      nnz = 0;
      for (int32_t i = 0; i < m; ++i) nnz += work->connz[i];
    }
    return r;
  }

  // The variable is queued when its count falls from 2 to 1, and not when it falls to 0. During a
  // substitution a count may pass through 1 and rise again, so being queued does not prove that
  // one entry is left.
  void decvar(int32_t k) {
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[k] > 0);
    if (--work->varnz[k] == 1) prslv_queuevar(work->queue, k);
  }
  // A row that changed: onto the singleton list when it has one entry left,
  // onto the short-row list when it is short.
  void bookkeep(int32_t q) {
    // Called after the counts have changed. A row with one entry goes onto both lists, as
    // addshort() takes it too; shortrows() later drops the second copy because the count is no
    // longer 2.
    if (!work->rowlinear[q] || isfr(q)) return;
    if (work->connz[q] == 1 && singlist && !bitvec_test(singmark, q)) {
      bitvec_setbit(singmark, q);
      singlist[nsing++] = q;
    }
    addshort(q);
  }
  void addshort(int32_t q) {
    if (!work->rowlinear[q] || isfr(q)) return;
    // An inequality counts one more for its slack. An equality with two entries passes (2 < 3), an
    // inequality with two does not (3), and one with a single entry does (2).
    if (work->connz[q] + (ctx->bkc[q] != KVR_BK_FX) < 3 && !bitvec_test(shortmark, q)) {
      bitvec_setbit(shortmark, q);
      shortlist[nshort++] = q;
    }
  }
  // Queues the single row of each listed column left with one entry.
  void queuesingles(int32_t cnt, const int32_t *cols) {
    // Overwrites vidx and vvals, so cols must lie in another array.
    for (int32_t t = 0; t < cnt; ++t) {
      const int32_t k = cols[t];
      if (isfx(k) || work->varnz[k] != 1 || !work->islinear[k]) continue;
      const int32_t c = loadcol(k, vidx, vvals);
      for (int32_t u = 0; u < c; ++u) prslv_queuecon(work->queue, vidx[u]);
    }
  }

  int32_t setup();
  int32_t pairs(int32_t ncls, const int32_t *clshead, const int32_t *clsnext);
  void buildbuckets();
  int32_t mainloop(prslv_progressfn cbfunc, void *cbhandle);
  bool impliedfree(int32_t j, int32_t cnt, const int32_t *rows, const double *vals) const;
  int32_t substitute(int32_t j, int32_t i);
  int32_t colsingleton(int32_t j, int32_t i, int32_t nr, double aij);
  int32_t redundantrows(int32_t nc);
  int32_t nearlyfixed(int32_t j);
  int32_t shortrows();
  int32_t simplifyblock(int32_t root);
  int32_t eliminateblock(int32_t root);
  // bccopy is the count the row would have after the pivots planned so far, not the current one in
  // connz. The test of bsmark keeps a row from being stacked twice, so bstack needs no more than m
  // places.
  bool blockdoubleton(int32_t q) const {
    return work->rowlinear[q] && ctx->bkc[q] == KVR_BK_FX && bccopy[q] == 2 &&
           !bitvec_test(bsmark, q);
  }
  void seedblock(int32_t root, int32_t len, const int32_t *rows, const double *vals,
                 int32_t &alen, int32_t &ns);
  int64_t joinblock(int32_t r, double f, int32_t cn, int32_t &alen, int32_t &ns);
  void endblock(int32_t root, int32_t alen, int32_t np);
};

// Packs a store from scratch arrays: vector v keeps the entries whose index
// has a key other than skip. The pool grows (when the store owns it) so
// that substitutions have room for fill.
int32_t repack(spmat *sp, const int32_t *keys, int32_t skip, Bufs &bufs) {
  // Returns 1 when scratch cannot be had, with the store as it was; otherwise 0, even if the pool
  // could not be enlarged.
  const int32_t nv = sp->nvec;
  // When the vectors lie in storage order and apart, the packing moves
  // each entry down in place: the same layout as the load from scratch
  // below gives.
  bool inplace = true;
  // Ranges such as [0,3) and [5,7) may be packed in place, while [4,6) followed by [0,3) may not,
  // since writing the first vector down would overwrite the second. An empty vector holds no
  // entries to protect, so its position does not matter.
  for (int64_t v = 0, end = 0; v < nv && inplace; ++v) {
    if (sp->ptre[v] == sp->ptrb[v]) continue;
    inplace = sp->ptrb[v] >= end;
    end = sp->ptre[v];
  }
  int64_t q = 0;
  if (inplace) {
    for (int32_t v = 0; v < nv; ++v) {
      // Both ends are read before the start is overwritten. The write position q never passes the
      // read position p, so no entry is lost before it has moved.
      const int64_t b = sp->ptrb[v], e = sp->ptre[v];
      sp->ptrb[v] = q;
      for (int64_t p = b; p < e; ++p) {
        const int32_t k = sp->sub[p];
        if (keys[k] == skip) continue;
        sp->sub[q] = k;
        sp->val[q] = sp->val[p];
        ++q;
      }
      sp->ptre[v] = q;
    }
    sp->ffree = q;
  }
  int64_t *ends = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  if (!inplace) {
    // total counts the entries before filtering, which bounds what the scratch arrays must hold.
    // ends[v] becomes the end of vector v in the packed sequence, and its start is the end of the
    // vector before.
    int64_t total = 0;
    for (int32_t v = 0; v < nv; ++v) total += sp->ptre[v] - sp->ptrb[v];
    ends = bufs.get<int64_t>(nv);
    sub = bufs.get<int32_t>(total);
    val = bufs.get<double>(total);
    if (bufs.failed) return 1;
    for (int32_t v = 0; v < nv; ++v) {
      for (int64_t p = sp->ptrb[v]; p < sp->ptre[v]; ++p) {
        if (keys[sp->sub[p]] == skip) continue;
        sub[q] = sp->sub[p];
        val[q] = sp->val[p];
        ++q;
      }
      ends[v] = q;
    }
  }
  // A store with nothing reserved above its limit may be given room for
  // fill; a caller that reserves space keeps its layout.
  // The new pool is had before the old one goes, so that a store never
  // loses its entries; without memory the store keeps its size.
  const int64_t want = q + std::max<int64_t>(q / 2, 64);
  // The size asked for is the packed length and half as much again, with at least 64 spare places:
  // 100 entries ask for 164 and 1000 for 1500. A store that is already as large is left alone.
  if (sp->ownpool && sp->poolsize == sp->maxsze && sp->maxsze < want) {
    auto *nsub = sysenv_allocn<int32_t>(sp->sys, kSrc, __LINE__, static_cast<size_t>(want));
    double *nval = mathenv_allocdbl(sp->menv, kSrc, __LINE__, want);
    if (nsub && nval) {
      if (inplace && q > 0) {
        // Packed already: the entries move over as they lie.
        std::memcpy(nsub, sp->sub, sizeof(int32_t) * static_cast<size_t>(q));
        std::memcpy(nval, sp->val, sizeof(double) * static_cast<size_t>(q));
      }
      spmat_setpool(sp, sp->nvec, sp->vlen, 0, 0, want, nullptr, nullptr, nsub, nval);
      sp->ownpool = 1;
    } else {
      sysenv_free(sp->sys, kSrc, __LINE__, nsub);
      if (nval) mathenv_freedbl(sp->menv, kSrc, __LINE__, &nval);
    }
  }
  // In this case the entries are still in scratch, so the change of pool above had nothing to copy
  // and they are written into whichever pool the store has now.
  if (!inplace) spmat_loadends(sp, ends, sub, val);
  return 0;
}

// Free rows and fixed variables have left the problem. The column store is therefore filtered by
// the rows' keys and the row store by the columns' keys, which makes both hold the same entries.
// Scratch goes back between the two so that the second packing can use it again.
int32_t Elim::setup() {
  Bufs bufs{ctx->bufenv, {}};
  int32_t r = repack(ctx->acol, ctx->bkc, KVR_BK_FR, bufs);
  bufs.release();
  if (r == 0) r = repack(rowmat, ctx->bkx, KVR_BK_FX, bufs);
  bufs.release();
  return r;
}

// ---------------------------------------------------------------- split free pairs

// Pairs of parallel columns with a negative ratio and lower bounds 0, and
// chains of them along equality rows of four entries with a zero right-hand
// side, which collapse into the chain's first pair.
int32_t Elim::pairs(int32_t ncls, const int32_t *clshead, const int32_t *clsnext) {
  // First the classes of parallel columns are searched for pairs; then each pair still available
  // tries to grow a chain. The chain's first column is kept dense in acc, with ratio rho and costs
  // C1 and C2, only to decide which links may join. The final column comes from
  // prlog_mergepairchain.
  Bufs bufs{ctx->bufenv, {}};
  auto *ratio = bufs.get<double>(n);
  auto *mate = bufs.get<int32_t>(n);
  auto *avail = bufs.get<uint32_t>(bitvec_words(n));
  auto *plist = bufs.get<int32_t>(2 * int64_t(n));
  auto *acc = bufs.get<double>(m);
  auto *alist = bufs.get<int32_t>(m);
  auto *amark = bufs.get<uint32_t>(bitvec_words(m));
  auto *cand = bufs.get<int32_t>(m);
  auto *cmark = bufs.get<uint32_t>(bitvec_words(m));
  auto *used = bufs.get<uint32_t>(bitvec_words(m));
  auto *ccols = bufs.get<int32_t>(n);
  auto *links = bufs.get<int32_t>(m);
  auto *newrows = bufs.get<int32_t>(m);
  auto *newvals = bufs.get<double>(m);
  if (bufs.failed) {
    bufs.release();
    return 1;
  }
  bitvec_clearall(n, avail);
  bitvec_clearall(m, amark);
  bitvec_clearall(m, cmark);
  bitvec_clearall(m, used);
  std::fill(acc, acc + m, 0.0);
  int32_t npairs = 0;
  for (int32_t h = 0; h < ncls; ++h) {
    const int32_t j1 = clshead[h];
    const int32_t j2 = j1 >= 0 && j1 < n ? clsnext[j1] : n;
    // Only a class of exactly two columns is a pair. The value n ends a class list, so a third
    // member fails the last test.
    if (j2 < 0 || j2 >= n || clsnext[j2] != n) continue;
    if (work->varnz[j1] < 2 || !work->islinear[j1] || !work->islinear[j2]) continue;
    if (isfx(j1) || isfx(j2) || !prslv_haslower(ctx->bkx[j1]) || !prslv_haslower(ctx->bkx[j2]) ||
        ctx->blx[j1] != 0 || ctx->blx[j2] != 0)
      continue;
    const int32_t c1 = loadcol(j1, vidx, vvals);
    sysenv_assert(sys, kSrc, __LINE__, c1 >= 2);
    // The columns are parallel, so one common row gives the ratio for all: entries 2 and -4 make
    // it -2, and the inverse stored for the partner -0.5.
    const int32_t r0 = vidx[0];
    const double v1 = vvals[0];
    const int32_t c2 = loadcol(j2, vidx, vvals);
    sysenv_assert(sys, kSrc, __LINE__, c2 >= 2);
    double v2 = 0;
    for (int32_t t = 0; t < c2; ++t)
      if (vidx[t] == r0) v2 = vvals[t];
    sysenv_assert(sys, kSrc, __LINE__, v2 != 0);
    // Opposite signs, and a cost pair that does not pay to split: the
    // sign-free form of the ratio test.
    const double rat = v2 / v1;
    // Raising x_j1 by -rat and x_j2 by 1 leaves the rows unchanged, and the test asks that this
    // does not lower the cost. With ratio -2 and costs 1 and 3, the move (2, 1) costs 5, so the
    // pair is taken.
    if (!(v1 * v2 < 0) || !(ctx->cx[j1] * rat <= ctx->cx[j2])) continue;
    ratio[j1] = rat;
    ratio[j2] = v1 / v2;
    mate[j1] = j2;
    mate[j2] = j1;
    bitvec_setbit(avail, j1);
    bitvec_setbit(avail, j2);
    plist[2 * npairs] = j1;
    plist[2 * npairs + 1] = j2;
    ++npairs;
  }
  int32_t r = 0;
  // Four entries are the chain's own pair and one further pair. Rows already waiting as candidates
  // or already used as links are left out, so no row is queued twice.
  auto islink = [&](int32_t q) {
    return work->rowlinear[q] && ctx->bkc[q] == KVR_BK_FX && ctx->blc[q] == 0 &&
           ctx->buc[q] == 0 && work->connz[q] == 4 && ctx->cc[q] == 0 &&
           !bitvec_test(cmark, q) && !bitvec_test(used, q);
  };
  // With a single pair there is nothing to link to. A pair that an earlier chain took in is no
  // longer available and is passed over.
  for (int32_t t = 0; t < npairs && npairs >= 2 && r == 0 && clear(); ++t) {
    const int32_t j1 = plist[2 * t], j2 = plist[2 * t + 1];
    if (!bitvec_test(avail, j1)) continue;
    int32_t ncand = 0;
    const int32_t c = loadcol(j1, vidx, vvals);
    for (int32_t u = 0; u < c; ++u)
      if (islink(vidx[u])) bitvec_setbit(cmark, vidx[u]), cand[ncand++] = vidx[u];
    if (ncand == 0) continue;
    // The pair leaves the pool only once it has a candidate row, so a pair without one can still
    // be looked up by others. It must be out before the rows are read, because the test below
    // counts available members and expects those of the other pair alone.
    bitvec_clearbit(avail, j1);
    bitvec_clearbit(avail, j2);
    int32_t alen = 0;
    for (int32_t u = 0; u < c; ++u) {
      alist[alen++] = vidx[u];
      bitvec_setbit(amark, vidx[u]);
      acc[vidx[u]] = vvals[u];
    }
    double rho = ratio[j1], C1 = ctx->cx[j1], C2 = ctx->cx[j2];
    int32_t nlinks = 0;
    ccols[0] = j1;
    ccols[1] = j2;
    bool stopped = false;
    while (ncand > 0 && !stopped) {
      // The latest candidate is taken first. Its mark goes now, and it is not tried again unless a
      // column that joins later holds the row.
      const int32_t q = cand[--ncand];
      bitvec_clearbit(cmark, q);
      const int32_t len = loadrow(q, rcols, rvals);
      int32_t mem[2] = {-1, -1}, nm = 0;
      double mv[2] = {0, 0};
      for (int32_t u = 0; u < len; ++u) {
        if (!bitvec_test(avail, rcols[u])) continue;
        if (nm < 2) mem[nm] = rcols[u], mv[nm] = rvals[u];
        // nm keeps counting beyond the two stored members, so a row with three available ones is
        // recognised and refused.
        ++nm;
      }
      if (nm != 2 || mv[0] * mv[1] >= 0) continue;
      const int32_t neg = mv[0] < 0 ? mem[0] : mem[1], pos = mv[0] < 0 ? mem[1] : mem[0];
      const double f = mv[0] < 0 ? mv[0] : mv[1];
      if (mate[neg] != pos || mate[pos] != neg) continue;
      const double e = bitvec_test(amark, q) ? acc[q] : 0.0;
      // The link row must still hold both chain columns with usable values, since earlier merges
      // may have cancelled them. The sign test makes pos carry a positive coefficient, and the
      // last one repeats the cost test for the pair merged so far.
      if (!(std::fabs(e) > param->tolaij) || !(std::fabs(rho * e) > param->tolaij) ||
          !(ratio[neg] * f >= 0) || !(rho <= 0) || !(C1 * rho <= C2))
        continue;
      bitvec_setbit(used, q);
      bitvec_clearbit(avail, neg);
      bitvec_clearbit(avail, pos);
      links[nlinks] = q;
      ccols[2 + 2 * nlinks] = neg;
      ccols[3 + 2 * nlinks] = pos;
      ++nlinks;
      const int32_t cn = loadcol(neg, vidx, vvals);
      const double qa = ctx->cx[neg] / f, qb = C2 / (rho * e), qc = C1 / e,
                   qd = ctx->cx[pos] / (ratio[neg] * f);
      // The merged variable is measured in units of the link row, so the chain column is divided
      // by |e| and the new one enters with the factor that keeps the row at zero. With e = 2 and f
      // = -4, a row holding 6 and 8 gets 6 / 2 + 8 / 4 = 5.
      for (int32_t u = 0; u < alen; ++u) acc[alist[u]] = e <= 0 ? -acc[alist[u]] / e : acc[alist[u]] / e;
      for (int32_t u = 0; u < cn; ++u) {
        const int32_t row = vidx[u];
        if (!bitvec_test(amark, row)) {
          bitvec_setbit(amark, row);
          alist[alen++] = row;
          acc[row] = 0;
        }
        acc[row] += e <= 0 ? vvals[u] / f : -vvals[u] / f;
        // Rows of the joined column may link the chain to yet another pair, which is how it grows
        // beyond its first neighbours.
        if (row != q && islink(row)) bitvec_setbit(cmark, row), cand[ncand++] = row;
      }
      if (e <= 0) C1 = qd - qc, C2 = qb - qa;
      else C1 = qc - qa, C2 = qd - qb;
      // The two parts cancel in the link row in exact arithmetic; storing 0 removes the rounding
      // error.
      acc[q] = 0;
      rho = -1;
      // With rho = -1 the cost test reads C1 + C2 >= 0. Once the sum is negative no further link
      // can pass, so the search ends, but the links found so far are kept.
      stopped = C1 + C2 < 0;
    }
    while (ncand > 0) bitvec_clearbit(cmark, cand[--ncand]);
    if (nlinks >= 1) {
      const int32_t ncols = 2 * nlinks + 2;
      int64_t total = 0;
      for (int32_t u = 0; u < ncols; ++u) total += work->varnz[ccols[u]];
      Bufs cat{ctx->bufenv, {}};
      auto *catrows = cat.get<int32_t>(total);
      auto *catvals = cat.get<double>(total);
      if (cat.failed) r = 1;
      int64_t pos = 0;
      for (int32_t u = 0; u < ncols && r == 0; ++u) {
        const int32_t cnt = loadcol(ccols[u], catrows + pos, catvals + pos);
        sysenv_assert(sys, kSrc, __LINE__, cnt == work->varnz[ccols[u]]);
        pos += cnt;
      }
      // A pending entry takes two places. Two new entries for each row of the chain make 4 * alen,
      // and the zeros that wipe the old entries of the first pair are at most total. If even a
      // flush does not give this room, the chain is dropped and the matrix stays as it was.
      const int64_t need = 4 * int64_t(alen) + 2 * total;
      if (r == 0 && pend->numfree < need) r = flush();
      if (r == 0 && pend->numfree >= need && nnz - total + 2 * int64_t(alen) <= capacity) {
        // The old counts are read before the reduction, which sets both to the new length.
        const int32_t old1 = work->varnz[j1], old2 = work->varnz[j2];
        double rat = 0;
        int32_t cnt = 0;
        r = prlog_mergepairchain(param, ctx, sol, stats, work, nlinks, ccols, links, catrows,
                                 catvals, &rat, &cnt, newrows, newvals);
        if (r == 0) {
          const double zero = 0;
          // The first old1 + old2 concatenated entries belong to j1 and j2, in this order. Zeros
          // are written over them first, so that rows missing from the new column end up without
          // an entry.
          for (int64_t e = 0; e < old1 + old2; ++e) {
            const int32_t j = e < old1 ? j1 : j2;
            prselim_addblock(sys, pend, 1, 1, catrows + e, &j, &zero);
            nnz -= 1;
          }
          for (int32_t u = 2; u < ncols; ++u) {
            sysenv_assert(sys, kSrc, __LINE__, isfx(ccols[u]));
            prselim_dropcol(pend, ccols[u]);
          }
          // The old entries of the first pair were subtracted one by one above; this takes off
          // those of the remaining columns.
          nnz -= total - (old1 + old2);
          for (int32_t u = 0; u < cnt; ++u) {
            const double v2 = rat * newvals[u];
            prselim_addblock(sys, pend, 1, 1, newrows + u, &j1, newvals + u);
            prselim_addblock(sys, pend, 1, 1, newrows + u, &j2, &v2);
            nnz += 2;
          }
          sysenv_assert(sys, kSrc, __LINE__, work->varnz[j1] == cnt && work->varnz[j2] == cnt);
          for (int32_t u = 0; u < nlinks; ++u) setrowempty(links[u]);
        }
      }
      cat.release();
    }
    // acc and amark must be clean for the next pair. Links of a chain that was not merged may be
    // used again, but its pairs stay out of the pool.
    for (int32_t u = 0; u < alen; ++u) {
      acc[alist[u]] = 0;
      bitvec_clearbit(amark, alist[u]);
    }
    for (int32_t u = 0; u < nlinks; ++u) bitvec_clearbit(used, links[u]);
  }
  bufs.release();
  return r;
}

void Elim::buildbuckets() {
  // The value n ends a bucket's list, so an empty bucket has head n.
  for (int32_t b = 0; b < nbuckets; ++b) bhead[b] = n;
  const spmat *acol = ctx->acol;
  // Each row's count with its slack, n + 2 for a row that does not qualify
  // (crows is free until the main loop).
  int32_t *rowcount = crows;
  for (int32_t i = 0; i < m; ++i)
    rowcount[i] = work->rowlinear[i] && work->connz[i] >= 1
                      ? work->connz[i] + (ctx->bkc[i] != KVR_BK_FX)
                      : n + 2;
  // Columns are pushed at the front, so going down from n - 1 leaves the lowest index first in
  // each bucket. The stored columns are read without pending changes; that is enough for a first
  // order, because the main loop computes the score again.
  for (int32_t j = n - 1; j >= 0; --j) {
    if (isfx(j) || !work->islinear[j] || work->varnz[j] < 2) continue;
    int32_t best = n + 2;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p)
      best = std::min(best, rowcount[acol->sub[p]]);
    if (best == n + 2) continue;
    // The score bounds the fill of a pivot: other rows times other columns, slack included. A
    // column with 3 entries whose best row is an equality with 4 scores 2 * 3 = 6. Columns at or
    // above the bucket count are left out.
    const int64_t score = int64_t(work->varnz[j] - 1) * (best - 1);
    if (score >= nbuckets) continue;
    blink[j] = bhead[score];
    bhead[score] = j;
  }
}

// Decides whether rows alone keep x_j within its bounds, up to tolx, so that the bounds can be
// dropped. s holds the bounds that still need a row, and the two sides of a ranged variable may be
// implied by different rows.
bool Elim::impliedfree(int32_t j, int32_t cnt, const int32_t *rows, const double *vals) const {
  int32_t s = ctx->bkx[j];
  if (s == KVR_BK_FR) return true;
  const int32_t bk = ctx->bkx[j];
  const bool jl = prslv_haslower(bk), ju = prslv_hasupper(bk);
  const double blx = ctx->blx[j], bux = ctx->bux[j], t = param->tolx;
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t r = rows[k];
    const double a = vals[k];
    if (!work->rowlinear[r] || isfr(r) || a == 0) continue;
    const int32_t nl = work->ncilax[r], nu = work->nciuax[r];
    // ncilax and nciuax count the infinite terms in the activity bounds. With two or more on both
    // sides, at least one remains after x_j's own is taken out, so the row implies nothing.
    if (nl >= 2 && nu >= 2) continue;
    const int32_t bkc = ctx->bkc[r];
    const double blc = ctx->blc[r], buc = ctx->buc[r], lax = work->lax[r], uax = work->uax[r];
    bool hl = false, hu = false;
    double lam = 0, mu = 0;
    // From the row's lower side (its upper activity) and upper side (its
    // lower activity); x_j's own bounds are in the sums.
    if (prslv_haslower(bkc)) {
      // Take x + y >= 4 with x <= 10 and y <= 3. The upper activity is 13, so x >= 10 + (4 - 13) /
      // 1 = 1, which implies a lower bound of 0. If x has no upper bound, its term is the one
      // infinite one, the finite part is 3, and x >= (4 - 3) / 1 gives the same. The other cases
      // mirror this by sign and side.
      if (a > 0) {
        if (ju && nu == 0) hl = true, lam = bux + (blc - uax) / a;
        else if (!ju && nu == 1) hl = true, lam = (blc - uax) / a;
      } else {
        if (jl && nu == 0) hu = true, mu = blx + (blc - uax) / a;
        else if (!jl && nu == 1) hu = true, mu = (blc - uax) / a;
      }
    }
    if (prslv_hasupper(bkc)) {
      if (a > 0) {
        if (jl && nl == 0) hu = true, mu = blx + (buc - lax) / a;
        else if (!jl && nl == 1) hu = true, mu = (buc - lax) / a;
      } else {
        if (ju && nl == 0) hl = true, lam = bux + (buc - lax) / a;
        else if (!ju && nl == 1) hl = true, lam = (buc - lax) / a;
      }
    }
    if (hl && prslv_haslower(s) && lam >= blx - t) {
      if (s == KVR_BK_LO) return true;
      if (hu && mu <= bux + t) return true;
      // The lower bound is settled and the upper one is left for a later row to imply.
      s = KVR_BK_UP;
    } else if (hu && prslv_hasupper(s) && mu <= bux + t) {
      if (s == KVR_BK_UP) return true;
      s = KVR_BK_LO;
    }
  }
  return false;
}

// ---------------------------------------------------------------- the substitution step

int32_t Elim::substitute(int32_t j, int32_t i) {
  // Pivots on entry (i, j): every other row of column j loses x_j, and its entry in column k
  // becomes old - a_qj * a_ik / p. An old entry 5 with 2, 3 and pivot 1.5 becomes 1. All new
  // values are computed and tested first, and a pivot that fails a test returns 0 without changing
  // the problem. The stores, counts and activity bounds are updated after the reduction has been
  // recorded.
  double start = 0;
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMPIVOT, &start);
  int32_t r = 0;
  const int32_t nc = loadcol(j, crows, cvals);
  if (nc != work->varnz[j])
    sysenv_fatal(sys, kSrc, __LINE__, "nzpivj: %d varnz[pivj]: %d", nc, work->varnz[j]);
  int32_t pos = nc;
  for (int32_t t = 0; t < nc && pos == nc; ++t)
    if (crows[t] == i) pos = t;
  sysenv_assert(sys, kSrc, __LINE__, pos < nc);
  // With the pivot in place 0 of both vectors, indices from 1 on run over the other rows and the
  // other columns.
  std::swap(crows[0], crows[pos]);
  std::swap(cvals[0], cvals[pos]);
  const int32_t nr = loadrow(i, rcols, rvals);
  pos = nr;
  for (int32_t t = 0; t < nr && pos == nr; ++t)
    if (rcols[t] == j) pos = t;
  sysenv_assert(sys, kSrc, __LINE__, pos < nr);
  std::swap(rcols[0], rcols[pos]);
  std::swap(rvals[0], rvals[pos]);
  if (nc == 1) {
    r = colsingleton(j, i, nr, cvals[0]);
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMPIVOT, &start);
    return r;
  }

  const int32_t no = nc - 1, nk = nr - 1;  // other rows, other columns
  // The same block can be gathered by columns or by rows. The sums give the number of entries each
  // way has to load, and the smaller one is chosen.
  int64_t scol = 0, srow = 0;
  for (int32_t b = 1; b < nr; ++b) scol += work->varnz[rcols[b]];
  for (int32_t a = 1; a < nc; ++a) srow += work->connz[crows[a]];
  prslv_addwork(ctx, stats, 0, 2 * uint64_t(nr) + 2 * uint64_t(nc));
  const int64_t blk = std::max<int64_t>(int64_t(no) * nk, 1);
  const size_t ib = Bufs::bytes<int32_t>(blk), db = Bufs::bytes<double>(blk);
  // Four arrays share the room: row, column and old value of the entries that exist now, and the
  // dense block V of new values. Each part is rounded to 64 bytes, so the doubles that follow the
  // integers are aligned.
  unsigned char *room = blockroom(2 * ib + 2 * db);
  if (!room) {
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMPIVOT, &start);
    return 1;
  }
  auto *trow = reinterpret_cast<int32_t *>(room);
  auto *tcol = reinterpret_cast<int32_t *>(room + ib);
  auto *told = reinterpret_cast<double *>(room + 2 * ib);
  auto *V = reinterpret_cast<double *>(room + 2 * ib + db);
  const double p = cvals[0];
  sysenv_assert(sys, kSrc, __LINE__, std::fabs(p) >= param->tolaij);
  const double rp = 1.0 / p;
  int64_t ntouch = 0, nfill = 0, ncancel = 0;
  bool ok = true;
  // New value of entry (R[a], C[b]); old is 0 when absent.
  auto entry = [&](int32_t a, int32_t b, bool present, double old, double f) {
    double v = old - f;
    if (present) {
      trow[ntouch] = crows[a];
      tcol[ntouch] = rcols[b];
      told[ntouch] = old;
      ++ntouch;
    }
    // A result that is tiny against the old value, or below tolaij, counts as cancelled and is
    // stored as an exact 0. For a position without an old entry only tolaij applies.
    const double tau = std::max(param->elimtolzero * std::fabs(old), param->tolaij);
    if (std::fabs(v) <= tau) {
      v = 0;
      ncancel += present;
    } else {
      nfill += !present;
      // A kept value must be at least the square root of tolaij in size, so with 1e-12 nothing
      // below 1e-6 is accepted. It must also stay under tolbig when that is positive, and may not
      // grow past elimtolbig times the larger of the old entry and the pivot row's entry.
      const bool good = v * v >= param->tolaij &&
                        (param->tolbig <= 0 || std::fabs(v) <= param->tolbig) &&
                        std::fabs(v) <= param->elimtolbig *
                                            std::max(std::fabs(old), std::fabs(rvals[b]));
      if (!good) ok = false;
    }
    // V is stored by columns with no rows each: for no = 4, entry a = 2, b = 3 is at 1 + 2 * 4 =
    // 9.
    V[(a - 1) + int64_t(b - 1) * no] = v;
  };
  if (srow >= scol) {
    // Column by column of the pivot row.
    for (int32_t b = 1; b < nr && ok; ++b) {
      int32_t cnt = 0;
      prselim_loadcol(ctx, stats, pend, rcols[b], &cnt, vidx, dense, mark);
      const double f = rvals[b] * rp;
      for (int32_t a = 1; a < nc; ++a) {
        const int32_t q = crows[a];
        const bool present = bitvec_test(mark, q);
        entry(a, b, present, present ? dense[q] : 0.0, cvals[a] * f);
      }
      // Runs for a rejected pivot too, as the inner loop has no early exit; dense and mark are
      // clean on every path.
      unload(cnt, vidx);
    }
  } else {
    for (int32_t a = 1; a < nc && ok; ++a) {
      int32_t cnt = 0;
      prselim_loadrow(ctx, stats, rowmat, pend, crows[a], &cnt, vidx, dense, mark);
      const double f = cvals[a] * rp;
      for (int32_t b = 1; b < nr; ++b) {
        const int32_t k = rcols[b];
        const bool present = bitvec_test(mark, k);
        entry(a, b, present, present ? dense[k] : 0.0, rvals[b] * f);
      }
      unload(cnt, vidx);
    }
  }
  const bool eq = ctx->bkc[i] == KVR_BK_FX;
  const int64_t net = nfill - ncancel;
  // For an inequality x_j stays in the other rows, so one more column is written. With 3 other
  // rows and 4 other columns an equality needs 2 * 3 * 4 = 24 places and an inequality 30. A need
  // above the size of the whole pending store cannot be met even by a flush.
  const int64_t q = eq ? nk : nr;
  const int64_t need = 2 * int64_t(no) * q;
  if (ok) ok = net <= no + fill && nnz + net <= capacity && need <= pend->size;
  if (!ok) {
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMPIVOT, &start);
    return 0;
  }
  // The reduction changes these keys and bounds, but the old ones are needed below to take x_j out
  // of the activity bounds and to tell whether it stays.
  const int32_t savbkc = ctx->bkc[i], savbkx = ctx->bkx[j];
  const double savblx = ctx->blx[j], savbux = ctx->bux[j];
  if (pend->numfree < need) {
    r = flush();
    if (r == 0) sysenv_assert(sys, kSrc, __LINE__, pend->numfree >= need);
  }
  int32_t refused = 0;
  if (r == 0)
    r = prlog_elimvarbyrow(param, ctx, sol, stats, work, i, j, nr, rcols, rvals, nc, crows,
                           cvals, &refused);
  // Up to here counts and activity bounds are untouched, so a refused pivot can leave at once.
  if (r || refused || !clear()) {
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMPIVOT, &start);
    return r;
  }
  // The pivot row and column leave both stores.
  setrowempty(i);
  setcolempty(j);
  // The pivot row has nr entries and the column no further ones: a row of 4 and a column of 3 take
  // away 6.
  nnz -= nr + no;
  for (int32_t b = 1; b < nr; ++b) decvar(rcols[b]);
  for (int32_t a = 1; a < nc; ++a) {
    const int32_t rr = crows[a];
    prslv_queuecon(work->queue, rr);
    work->connz[rr] -= 1;
    checkpro_removeactivity(ctx, work, rr, j, savbkx, savblx, savbux, cvals[a]);
  }
  // Existing entries are first taken out with their old values, and the new values are then added
  // as if all were fill. A changed entry passes through both loops, which keeps counts and
  // activity bounds right without a case for it.
  for (int64_t t = 0; t < ntouch; ++t) {
    const int32_t rr = trow[t], k = tcol[t];
    sysenv_assert(sys, kSrc, __LINE__, work->varnz[k] >= 1 && k != j);
    work->connz[rr] -= 1;
    decvar(k);
    nnz -= 1;
    checkpro_removeactivity(ctx, work, rr, k, ctx->bkx[k], ctx->blx[k], ctx->bux[k], told[t]);
  }
  for (int32_t b = 1; b < nr; ++b) {
    const int32_t k = rcols[b];
    for (int32_t a = 1; a < nc; ++a) {
      const double v = V[(a - 1) + int64_t(b - 1) * no];
      if (!(std::fabs(v) > param->tolaij)) continue;
      const int32_t rr = crows[a];
      work->connz[rr] += 1;
      work->varnz[k] += 1;
      nnz += 1;
      checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax,
                           ctx->blx[k], ctx->bux[k], v, rr, ctx->bkx[k]);
    }
  }
  // The block goes in whole, zeros included, so that cancelled entries overwrite the old ones in
  // the matrix.
  prselim_addblock(sys, pend, no, nk, crows + 1, rcols + 1, V);
  if (savbkc != KVR_BK_FX) {
    // x_j stays as the pivot row's activity over |a_ij|.
    sysenv_assert(sys, kSrc, __LINE__, !isfx(j));
    // The old x_j equals the new one times the sign of the pivot, less the scaled rest of the row.
    // Its column therefore keeps its size and takes that sign: with p = -2 an entry 6 becomes -6.
    const double sgn = p >= 0 ? 1.0 : -1.0;
    int32_t kept = 0;
    for (int32_t a = 1; a < nc; ++a) {
      const int32_t rr = crows[a];
      if (isfr(rr)) continue;
      prslv_queuecon(work->queue, rr);
      work->connz[rr] += 1;
      const double v = sgn * cvals[a];
      vidx[kept] = rr;
      vvals[kept] = v;
      ++kept;
      checkpro_addactivity(ctx, work, work->ncilax, work->nciuax, work->lax, work->uax,
                           ctx->blx[j], ctx->bux[j], v, rr, ctx->bkx[j]);
    }
    prselim_addblock(sys, pend, kept, 1, vidx, &j, vvals);
    work->varnz[j] = kept;
    nnz += kept;
  }
  sysenv_assert(sys, kSrc, __LINE__, isfr(i));
  // This has to come before redundantrows(), which overwrites rcols. crows must stay intact until
  // then, because that call walks the pivot column again.
  queuesingles(nk, rcols + 1);
  numsubst += 1;
  r = redundantrows(nc);
  if (r == 0 && clear() && ctx->bkx[j] == KVR_BK_RA) r = nearlyfixed(j);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMPIVOT, &start);
  return r;
}

// Rows of the pivot column whose both sides the activity bounds now imply
// are removed; short ones go onto the short-row list.
int32_t Elim::redundantrows(int32_t nc) {
  // Expects crows to hold the pivot column with the pivot row in place 0.
  int32_t r = 0;
  const double tolx = param->tolx;
  for (int32_t a = 1; a < nc && r == 0 && clear(); ++a) {
    const int32_t q = crows[a];
    if (isfr(q) || !work->rowlinear[q]) continue;
    const int32_t bk = ctx->bkc[q];
    const bool lo = !prslv_haslower(bk) ||
                    (work->ncilax[q] == 0 && ctx->blc[q] - tolx <= work->lax[q]);
    const bool up = !prslv_hasupper(bk) ||
                    (work->nciuax[q] == 0 && work->uax[q] <= ctx->buc[q] + tolx);
    if (!lo || !up) continue;
    // The count is saved because it is needed for nnz after the row has gone.
    const int32_t before = work->connz[q];
    const int32_t len = loadrow(q, vidx, vvals);
    int32_t refused = 0;
    r = prlog_removecon(param, ctx, sol, stats, work, q, len, vidx, vvals, 1, 1, &refused);
    if (r) break;
    // The removal may also be refused, in which case the row is still there and is only queued for
    // another look.
    if (isfr(q)) {
      setrowempty(q);
      nnz -= before;
      // queuesingles reuses vidx: copy the row's columns first.
      std::copy(vidx, vidx + len, rcols);
      queuesingles(len, rcols);
    } else {
      prslv_queuecon(work->queue, q);
    }
  }
  for (int32_t a = 1; a < nc; ++a) addshort(crows[a]);
  return r;
}

int32_t Elim::nearlyfixed(int32_t j) {
  // A range no wider than tolx is treated as a point and the variable fixed at its middle, which
  // also settles bounds that cross by no more than tolx. The rows that lose the entry are then
  // checked for having become short.
  const double d = ctx->bux[j] - ctx->blx[j];
  sysenv_assert(sys, kSrc, __LINE__, d >= -param->tolx);
  if (d > param->tolx) return 0;
  const int32_t cnt = loadcol(j, vidx, vvals);
  const int32_t r = prlog_fixvaratvalue(param, ctx, sol, stats, work, j,
                                        (ctx->blx[j] + ctx->bux[j]) / 2, cnt, vidx, vvals, 0);
  if (r == 0 && clear() && isfx(j)) {
    setcolempty(j);
    nnz -= cnt;
    for (int32_t t = 0; t < cnt; ++t) bookkeep(vidx[t]);
  }
  return r;
}

// A column whose only entry is the pivot changes no other row. The bounds, which the caller found
// implied, are dropped, an inequality is turned into an equality on the side its dual selects, and
// x_j then leaves together with the row.
int32_t Elim::colsingleton(int32_t j, int32_t i, int32_t nr, double aij) {
  int32_t r = 0;
  if (ctx->bkc[i] != KVR_BK_FX && ctx->bkx[j] != KVR_BK_FR) {
    int32_t blocked = 0;
    r = prlog_relaxvarbounds(param, ctx, sol, stats, work, j, 1, crows, cvals, 1, 1, &blocked);
    if (r) return r;
    if (!blocked && clear()) {
      sysenv_assert(sys, kSrc, __LINE__, ctx->bkx[j] == KVR_BK_FR);
      // A free variable has reduced cost zero, which fixes the row's dual: cost 3 and entry 1.5
      // give 2. A dual that is not negative belongs to the lower side, one that is not positive to
      // the upper side. If the wanted side does not exist, the row stays an inequality and the
      // elimination below is skipped.
      const double y = ctx->cx[j] / aij + ctx->cc[i];
      if (y >= -param->tols && prslv_haslower(ctx->bkc[i]))
        r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 1);
      else if (y <= param->tols && prslv_hasupper(ctx->bkc[i]))
        r = prlog_fixconatbound(kSrc, __LINE__, param, ctx, sol, stats, work, i, 0);
      if (r) return r;
    }
  }
  if (clear() && ctx->bkc[i] == KVR_BK_FX) {
    int32_t refused = 0;
    r = prlog_elimvarbyrow(param, ctx, sol, stats, work, i, j, nr, rcols, rvals, 1, crows, cvals,
                           &refused);
    if (r == 0 && clear() && !refused) {
      sysenv_assert(sys, kSrc, __LINE__, isfr(i) && isfx(j));
      setrowempty(i);
      setcolempty(j);
      nnz -= nr;
      for (int32_t b = 1; b < nr; ++b) decvar(rcols[b]);
    }
  }
  return r;
}

// ---------------------------------------------------------------- short rows

int32_t Elim::shortrows() {
  double start = 0;
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMCONS, &start);
  // Rows that already have one entry are moved to the singleton list first. They also stay on the
  // short list, where the test for two entries later drops them.
  for (int32_t t = 0; t < nshort; ++t) {
    const int32_t q = shortlist[t];
    if (work->rowlinear[q] && work->connz[q] == 1 && !bitvec_test(singmark, q)) {
      bitvec_setbit(singmark, q);
      singlist[nsing++] = q;
    }
  }
  int32_t r = 0;
  while ((nsing > 0 || nshort > 0) && r == 0 && clear()) {
    // Singletons go first: each may fix a variable and so shorten the doubletons still waiting.
    if (nsing > 0) {
      const int32_t q = singlist[--nsing];
      bitvec_clearbit(singmark, q);
      // Entries on the list can be out of date, as the row may have been removed or emptied since
      // it was put there.
      if (isfr(q) || work->connz[q] != 1) continue;
      int32_t len = loadrow(q, rcols, rvals);
      sysenv_assert(sys, kSrc, __LINE__, len == 1);
      const int32_t k = rcols[0];
      const int32_t cnt = loadcol(k, crows, cvals);
      r = prlog_singletonrow(param, ctx, sol, stats, work, q, k, cnt, crows, cvals);
      if (r || !clear()) break;
      const bool gone = isfr(q);
      // A fixed variable takes its whole column with it, including the entry in q, so cnt entries
      // go. Otherwise the row has only passed its bound on and one entry goes.
      if (isfx(k)) {
        nnz -= cnt;
        if (gone) setrowempty(q);
        for (int32_t t = 0; t < cnt; ++t)
          if (crows[t] != q) bookkeep(crows[t]);
        setcolempty(k);
      } else {
        if (gone) {
          nnz -= 1;
          setrowempty(q);
          if (work->varnz[k] == 1 && work->islinear[k]) queuesingles(1, &k);
        }
        r = prlog_rangedvarinfeas(param, ctx, sol, stats, k);
      }
      continue;
    }
    // Doubleton equality rows. Between two linear columns the block of
    // such rows around the longer one is eliminated into it. Between two
    // members of cones the block around the longer column is simplified
    // instead; that has no basis undo, so it waits when a basis is to be
    // postsolved, and it keeps no solution up to date. A row between a
    // linear column and a cone member starts a block eliminated into the
    // member.
    const int32_t q = shortlist[--nshort];
    bitvec_clearbit(shortmark, q);
    if (isfr(q) || ctx->bkc[q] != KVR_BK_FX || work->connz[q] != 2 || !work->rowlinear[q]) continue;
    const int32_t len = loadrow(q, rcols, rvals);
    sysenv_assert(sys, kSrc, __LINE__, len == 2);
    const int32_t a = rcols[0], b = rcols[1];
    const bool la = work->islinear[a], lb = work->islinear[b];
    if (la != lb) {
      r = eliminateblock(la ? b : a);
      continue;
    }
    if (la) {
      // The longer column is the root, so the shorter one is substituted and fewer rows have to
      // change.
      r = eliminateblock(work->varnz[a] >= work->varnz[b] ? a : b);
      continue;
    }
    if ((sol && sol->hasbas) || param->updateprimal || param->updatedual) continue;
    // A column with a single entry has no other rows to leave, so substituting it would save
    // nothing.
    if (work->varnz[a] < 2 || work->varnz[b] < 2) continue;
    r = simplifyblock(work->varnz[a] >= work->varnz[b] ? a : b);
  }
  // Whatever is left when the pass stops early.
  while (nsing > 0) bitvec_clearbit(singmark, singlist[--nsing]);
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMCONS, &start);
  return r;
}

// Starts a block at root: its column (len entries) is the accumulated
// column, with the rows' counts copied, and its doubleton rows are stacked.
void Elim::seedblock(int32_t root, int32_t len, const int32_t *rows, const double *vals,
                     int32_t &alen, int32_t &ns) {
  for (int32_t t = 0; t < len; ++t) {
    const int32_t q = rows[t];
    balist[alen++] = q;
    bitvec_setbit(bamark, q);
    bacc[q] = vals[t];
    // A private copy, so that the planned pivots can lower the count while connz stays true if the
    // block is given up.
    bccopy[q] = work->connz[q];
    if (blockdoubleton(q)) bitvec_setbit(bsmark, q), bstack[ns++] = q;
  }
  bitvec_setbit(bbmark, root);
}

// Column k (cn entries in vidx, vvals), expressed through block row r,
// enters the accumulated column with factor f = acc[r] / a_rk in its other
// rows: a cancelled root entry leaves the row's copied count with k's, a
// kept one replaces k's, and a new one (fill, counted in the result) takes
// its place. Rows that become doubletons are stacked.
int64_t Elim::joinblock(int32_t r, double f, int32_t cn, int32_t &alen, int32_t &ns) {
  int64_t fill = 0;
  for (int32_t t = 0; t < cn; ++t) {
    const int32_t q = vidx[t];
    if (q == r) continue;
    // A row met for the first time starts with no root entry and its current count. From here on
    // the value 0 in bacc stands for an absent entry.
    if (!bitvec_test(bamark, q)) {
      bitvec_setbit(bamark, q);
      balist[alen++] = q;
      bacc[q] = 0;
      bccopy[q] = work->connz[q];
    }
    // Take a row of 3 entries with root value 4 and k's value 2. With f = 2 both vanish and 1
    // entry is left; with f = 1 the root keeps 2, only k's entry goes, and the row becomes a
    // doubleton.
    const double old = bacc[q], v = old - vvals[t] * f;
    if (std::fabs(v) <= std::max(param->elimtolzero * std::fabs(old), param->tolaij)) {
      bccopy[q] -= old != 0 ? 2 : 1;
      bacc[q] = 0;
    } else {
      if (old != 0) bccopy[q] -= 1;
      else fill += 1;
      bacc[q] = v;
    }
    if (blockdoubleton(q)) bitvec_setbit(bsmark, q), bstack[ns++] = q;
  }
  return fill;
}

// Clears the block's values and marks (every stacked row is in the
// accumulated column).
void Elim::endblock(int32_t root, int32_t alen, int32_t np) {
  // Walks the list of touched rows, so the cost follows the size of the block and not m. It has to
  // run on every way out once seedblock() has been called.
  for (int32_t t = 0; t < alen; ++t) {
    const int32_t q = balist[t];
    bacc[q] = 0;
    bitvec_clearbit(bamark, q);
    bitvec_clearbit(bsmark, q);
  }
  bitvec_clearbit(bbmark, root);
  for (int32_t l = 0; l < np; ++l) bitvec_clearbit(bbmark, bpvar[l]);
}

// A block of doubleton equality rows around root, grown breadth first:
// each row's other variable is substituted out of its other rows, if the
// root's fill stays below what the substitutions save.
int32_t Elim::simplifyblock(int32_t root) {
  // First plans the block on copies, then decides by its fill, and changes the problem only after
  // that. rcols, vidx and vvals are overwritten on the way.
  Bufs bufs{ctx->bufenv, {}};
  double *acc = bacc;
  int32_t *stack = bstack;
  uint32_t *bmark = bbmark;
  int32_t *prow = bprow, *pvar = bpvar;
  auto *plen = bufs.get<int32_t>(m);
  auto *rootrows = bufs.get<int32_t>(m);
  auto *rootvals = bufs.get<double>(m);
  auto *newrows = bufs.get<int32_t>(m);
  auto *newvals = bufs.get<double>(m);
  auto *touched = bufs.get<int32_t>(m);
  // The block's columns are stored one after another in arrays that grow as needed, each with its
  // block row first; plen gives their lengths.
  int64_t catcap = 4 * int64_t(work->varnz[root]) + 16, catlen = 0;
  auto *catrows = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int32_t) * catcap));
  auto *catvals = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * catcap));
  // Used by every return. The arrays are captured by reference, so the current ones are released
  // even after they have been replaced by larger ones.
  auto done = [&](int32_t res) {
    void *p1 = catrows, *p2 = catvals;
    if (p1) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p1);
    if (p2) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p2);
    bufs.release();
    return res;
  };
  if (bufs.failed || !catrows || !catvals) return done(1);
  const int32_t rootlen = loadcol(root, rootrows, rootvals);
  int32_t alen = 0, ns = 0, np = 0;
  seedblock(root, rootlen, rootrows, rootvals, alen, ns);
  int64_t fill = 0, total = 0;
  // ns grows inside the loop as rows become doubletons, and they are handled in the order in which
  // they were found.
  for (int32_t head = 0; head < ns; ++head) {
    const int32_t r = stack[head];
    // A later join may have changed the planned count since the row was stacked.
    if (bccopy[r] != 2) continue;
    const int32_t len = loadrow(r, rcols, rvals);
    int32_t k = -1;
    double ark = 0;
    // loadrow() gives the current row, which can still hold variables already planned out. The one
    // outside the block is the new variable.
    for (int32_t t = 0; t < len && k < 0; ++t)
      if (!bitvec_test(bmark, rcols[t])) k = rcols[t], ark = rvals[t];
    const double a = acc[r];
    if (k < 0 || ark == 0 || !(std::fabs(a) > param->tolaij) || work->varnz[k] <= 1) continue;
    const int32_t cn = loadcol(k, vidx, vvals);
    bool ok = true;
    for (int32_t t = 0; t < cn && ok; ++t)
      if (vidx[t] != r && !(std::fabs(vvals[t] / ark) <= 1000)) ok = false;
    if (!ok) continue;
    if (catlen + cn > catcap) {
      const int64_t cap = 2 * (catlen + cn);
      auto *nr = static_cast<int32_t *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(int32_t) * cap));
      auto *nv = static_cast<double *>(bufenv_getbuf(kSrc, __LINE__, ctx->bufenv, sizeof(double) * cap));
      if (!nr || !nv) {
        void *p1 = nr, *p2 = nv;
        if (p1) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p1);
        if (p2) bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p2);
        // The marks and values of the unfinished block are cleared before leaving, since they
        // belong to the run and not to this call.
        endblock(root, alen, np);
        return done(1);
      }
      std::copy(catrows, catrows + catlen, nr);
      std::copy(catvals, catvals + catlen, nv);
      void *p1 = catrows, *p2 = catvals;
      bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p1);
      bufenv_releasebuf(kSrc, __LINE__, ctx->bufenv, &p2);
      catrows = nr, catvals = nv, catcap = cap;
    }
    // The block row first.
    catrows[catlen] = r;
    catvals[catlen] = ark;
    int64_t at = catlen + 1;
    for (int32_t t = 0; t < cn; ++t)
      if (vidx[t] != r) catrows[at] = vidx[t], catvals[at] = vvals[t], ++at;
    catlen = at;
    prow[np] = r, pvar[np] = k, plen[np] = cn;
    ++np;
    bitvec_setbit(bmark, k);
    // Each column keeps its block row's entry, so it saves one less than its length.
    total += cn - 1;
    fill += joinblock(r, a / ark, cn, alen, ns);
  }
  // The block rows keep their root entries here; the reduction reads the
  // root's column afresh.
  endblock(root, alen, np);
  // The fill must stay below 15/16 of the savings, or reach at most the savings when there are two
  // or more pairs. With total = 32 one pair may cause up to 29 new entries, two pairs up to 32.
  if (np == 0 || !(total - total / 16 > fill || (fill <= total && np >= 2))) return done(0);
  const int64_t need = 2 * (int64_t(work->varnz[root]) + fill);
  int32_t res = 0;
  if (pend->numfree < need) res = flush();
  if (res || pend->numfree < need) return done(res);
  int32_t newlen = 0, nt = 0;
  res = prlog_simpdoubletonblock(param, ctx, sol, stats, work, root, np, prow, pvar, plen, catrows,
                                 catvals, rootlen, rootrows, rootvals, &newlen, newrows, newvals,
                                 &nt, touched);
  if (res || !clear()) return done(res);
  // Each block variable keeps its own row only.
  for (int32_t l = 0; l < np; ++l) bitvec_setbit(bmark, pvar[l]);
  int64_t e = 0;
  for (int32_t l = 0; l < np; ++l) {
    // catvals[e] is the entry of the block row, as that row comes first in the column's part.
    // dense carries this one value and is zeroed again at once.
    dense[prow[l]] = catvals[e];
    prselim_setcol(ctx, pend, pvar[l], 1, prow + l, dense);
    dense[prow[l]] = 0;
    e += plen[l];
  }
  // The other touched rows lose the block variables' entries.
  for (int32_t t = 0; t < nt; ++t) {
    const int32_t q = touched[t];
    if (isfr(q)) continue;
    int32_t len = 0;
    // This load leaves values in dense and bits in mark. The bits go in the loop below, the
    // dropped values there too, and the kept values after setrow has read them.
    prselim_loadrow(ctx, stats, rowmat, pend, q, &len, rcols, dense, mark);
    int32_t keep = 0;
    bool own = false;
    for (int32_t u = 0; u < len; ++u) {
      const int32_t k = rcols[u];
      bitvec_clearbit(mark, k);
      if (bitvec_test(bmark, k)) {
        // A block row keeps its own variable.
        bool mine = false;
        for (int32_t l = 0; l < np && !mine; ++l) mine = pvar[l] == k && prow[l] == q;
        if (!mine) {
          dense[k] = 0;
          continue;
        }
        own = true;
      }
      rcols[keep++] = k;
    }
    (void)own;
    prselim_setrow(ctx, rowmat, pend, q, keep, rcols, dense);
    for (int32_t u = 0; u < keep; ++u) dense[rcols[u]] = 0;
  }
  for (int32_t l = 0; l < np; ++l) bitvec_clearbit(bmark, pvar[l]);
  // The root's new column: zeros where it left a row, its values elsewhere.
  for (int32_t t = 0; t < newlen; ++t) bitvec_setbit(mark, newrows[t]);
  const double zero = 0;
  for (int32_t t = 0; t < rootlen; ++t)
    if (!bitvec_test(mark, rootrows[t]) && !isfr(rootrows[t]))
      prselim_addblock(sys, pend, 1, 1, rootrows + t, &root, &zero);
  for (int32_t t = 0; t < newlen; ++t) {
    bitvec_clearbit(mark, newrows[t]);
    prselim_addblock(sys, pend, 1, 1, newrows + t, &root, newvals + t);
  }
  // A root that grows from 3 to 5 entries while the block columns lose 4 changes the total by -2.
  nnz += int64_t(newlen) - rootlen - total;
  for (int32_t t = 0; t < nt; ++t) bookkeep(touched[t]);
  res = prlog_rangedvarinfeas(param, ctx, sol, stats, root);
  if (res == 0 && clear() && ctx->bkx[root] == KVR_BK_RA) res = nearlyfixed(root);
  return done(res);
}

// A block of doubleton equality rows around root, grown depth first over
// rows whose other column is linear: each such column is expressed
// through its row and substituted out of the problem, into the root's
// column, as long as every changed root entry passes the numerical tests
// of the substitution step.
int32_t Elim::eliminateblock(int32_t root) {
  // The values accumulated here only show which pairs qualify; the root's final column is built by
  // prlog_elimdoubletonblock. The old row list is kept in boldrows until the end, to find the rows
  // that the root has left.
  double *acc = bacc;
  const int32_t rootlen = loadcol(root, boldrows, cvals);
  int32_t alen = 0, ns = 0, np = 0;
  seedblock(root, rootlen, boldrows, cvals, alen, ns);
  const double tolaij = param->tolaij, tolzero = param->elimtolzero;
  const bool cone = !work->islinear[root];
  while (ns > 0) {
    // Taking the newest row first makes the search go deep along a chain before it returns to
    // other rows of the root.
    const int32_t r = bstack[--ns];
    if (bccopy[r] != 2) continue;
    const int32_t len = loadrow(r, rcols, rvals);
    int32_t k = -1;
    double ark = 0;
    for (int32_t t = 0; t < len && k < 0; ++t)
      if (!bitvec_test(bbmark, rcols[t])) k = rcols[t], ark = rvals[t];
    const double a = acc[r];
    // A row whose root entry cancelled on the way holds no pair.
    if (k < 0 || ark == 0 || !(std::fabs(a) >= tolaij) || !work->islinear[k]) continue;
    // Into a cone member only a column whose bounds pin the member at zero
    // from above, and only a member that the cone's own reductions then
    // take apart (a head, a root, an exponential cone's x0 or x1): other
    // bounds cost the conic optimizer accuracy, and a free column's rows
    // on the member keep the cone passes from merging its members.
    if (cone) {
      if (!bitvec_test(zerolead, root)) continue;
      // The root equals (rhs - ark * x_k) / a, so its upper bound comes from x_k's lower bound
      // when the signs agree and from the upper one when they differ. With a = ark = 1, rhs = 0
      // and x_k >= 0 it is 0. The limit is tolx to the power 1.5, so 1e-6 allows 1e-9.
      const double rhs = 0.5 * (ctx->blc[r] + ctx->buc[r]);
      const bool same = (a > 0) == (ark > 0);
      const int32_t bk = ctx->bkx[k];
      const bool has = same ? prslv_haslower(bk) : prslv_hasupper(bk);
      const double up = has ? (rhs - ark * (same ? ctx->blx[k] : ctx->bux[k])) / a : 0;
      if (!has || !(up <= param->tolx * std::sqrt(param->tolx))) continue;
    }
    const int32_t cn = loadcol(k, vidx, vvals);
    const double f = a / ark;
    bool ok = true;
    // The planned values are tested before joinblock() stores any of them, so a refused column
    // leaves the block as it was and the search goes on with the next row.
    for (int32_t t = 0; t < cn && ok; ++t) {
      const int32_t q = vidx[t];
      if (q == r) continue;
      const double old = bitvec_test(bamark, q) ? acc[q] : 0.0;
      const double v = old - vvals[t] * f;
      if (std::fabs(v) <= std::max(tolzero * std::fabs(old), tolaij)) continue;
      ok = v * v >= tolaij && (param->tolbig <= 0 || std::fabs(v) <= param->tolbig) &&
           std::fabs(v) <= param->elimtolbig * std::max(std::fabs(vvals[t]), std::fabs(ark));
    }
    if (!ok) continue;
    bprow[np] = r, bpvar[np] = k, ++np;
    bitvec_setbit(bbmark, k);
    joinblock(r, f, cn, alen, ns);
    // Row r goes with column k.
    acc[r] = 0;
  }
  endblock(root, alen, np);
  if (np == 0) return 0;

  // Room: a pending entry (twice) per row of the accumulated column, and
  // the stores' pools for the new root column.
  int64_t before = work->varnz[root];
  for (int32_t l = 0; l < np; ++l) before += work->varnz[bpvar[l]];
  if (nnz - before + alen > capacity) return 0;
  const int64_t need = 2 * int64_t(alen);
  int32_t res = 0;
  if (pend->numfree < need) res = flush();
  if (res || pend->numfree < need) return res;
  // The reduction reads the root's values from its stored slot: the slot
  // must hold the whole column.
  if (pend->colhead[root] != pend->size) {
    res = flush();
    if (res) return res;
  }
  prselim_colcb cb{};
  cb.acc = prslv_access{sys, work->connz, work->varnz, ctx->bkc, ctx->bkx, ctx->acol, rowmat};
  cb.ctx = ctx;
  cb.stats = stats;
  cb.connz = work->connz;
  cb.varnz = work->varnz;
  cb.store = pend;
  cb.run = this;
  // vidx, dense and mark are lent to the column callback, so none of them may hold anything needed
  // across the call.
  cb.rows = vidx;
  cb.dense = dense;
  cb.mark = mark;
  prslv_dblock blk{};
  blk.n = np;
  blk.rows = bprow;
  blk.vars = bpvar;
  blk.linear = work->islinear[root];
  blk.acc = &cb.acc;
  blk.colfn = prselim_accesscol;
  blk.rootrows = brootrows;
  blk.rootvals = brootvals;
  blk.rootmask = brootmask;
  blk.inlist = binlist;
  blk.vanished = bvanished;
  res = prlog_elimdoubletonblock(param, ctx, sol, stats, work, root, &blk);
  if (res || !clear()) {
    // brootvals is indexed by row and must be zero between blocks, also when the reduction fails
    // or ends the run.
    for (int32_t t = 0; t < blk.rootlen; ++t) brootvals[brootrows[t]] = 0;
    return res;
  }
  for (int32_t l = 0; l < np; ++l) {
    sysenv_assert(sys, kSrc, __LINE__, isfx(bpvar[l]) && isfr(bprow[l]));
    setcolempty(bpvar[l]);
    setrowempty(bprow[l]);
  }
  const int32_t newlen = blk.rootlen;
  for (int32_t t = 0; t < newlen; ++t) bitvec_setbit(mark, brootrows[t]);
  const double zero = 0;
  // Rows that the root has left get a zero over the old entry. Rows that became free were emptied
  // above and need none.
  for (int32_t t = 0; t < rootlen; ++t) {
    const int32_t q = boldrows[t];
    if (bitvec_test(mark, q) || isfr(q)) continue;
    prselim_addblock(sys, pend, 1, 1, &q, &root, &zero);
    bookkeep(q);
  }
  for (int32_t t = 0; t < newlen; ++t) {
    const int32_t q = brootrows[t];
    bitvec_clearbit(mark, q);
    prslv_queuecon(work->queue, q);
    prselim_addblock(sys, pend, 1, 1, &q, &root, brootvals + q);
    bookkeep(q);
  }
  sysenv_assert(sys, kSrc, __LINE__, work->varnz[root] == newlen);
  for (int32_t t = 0; t < blk.numvanished; ++t) bookkeep(bvanished[t]);
  prselim_setcol(ctx, pend, root, newlen, brootrows, brootvals);
  for (int32_t t = 0; t < newlen; ++t) brootvals[brootrows[t]] = 0;
  // If the root had 3 entries and the block columns 4, and the new column has 5, the total changes
  // by -2.
  nnz += int64_t(newlen) - before;
  res = prlog_rangedvarinfeas(param, ctx, sol, stats, root);
  if (res == 0 && clear() && ctx->bkx[root] == KVR_BK_RA) res = nearlyfixed(root);
  return res;
}

// ---------------------------------------------------------------- the main loop

int32_t Elim::mainloop(prslv_progressfn cbfunc, void *cbhandle) {
  int32_t r = 0;
  if (fill < 1 && nshort == 0) return 0;
  int32_t cur = 0;
  while ((cur < nbuckets || nshort > 0) && stats->numfreecon < m && r == 0 && clear()) {
    // All short rows are worked off before each pivot, since they are cheaper and change the
    // counts on which the scores rest.
    if (nshort > 0) {
      r = shortrows();
      if (r) break;
    }
    // Going back to the top tests the conditions again, so the loop ends when the buckets are used
    // up and no short row is left.
    if (cur >= nbuckets || !clear()) continue;
    const int32_t j = bhead[cur];
    // cur only moves up. A column that has become cheaper than its bucket is still met when its
    // turn comes.
    if (j == n) {
      ++cur;
      continue;
    }
    // The column leaves the queue here and comes back only through the requeue below, so one that
    // fails a test is not tried again in this run.
    bhead[cur] = blink[j];
    if (isfx(j) || work->varnz[j] <= 0) continue;
    // When a kept solution is to be updated and elimwithupdate is off, only variables that are
    // basic in it are eliminated.
    const bool upd = param->updateprimal || param->updatedual;
    if (upd && !param->elimwithupdate && !(sol && sol->hassol && sol->skx[j] == KVR_SK_BAS))
      continue;
    double start = 0;
    prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMSEARCH, &start);
    const int32_t cnt = loadcol(j, crows, cvals);
    int32_t piv = -1, best = 0;
    double bestabs = 0;
    for (int32_t t = 0; t < cnt; ++t) {
      const int32_t q = crows[t];
      const double v = std::fabs(cvals[t]);
      if (!work->rowlinear[q] || !(v > param->tolaij)) continue;
      // Counts the other columns, slack included: an equality with 3 entries gives 2, an
      // inequality with 3 gives 3. The row with the fewest is the pivot, and among equals the one
      // with the largest entry, which divides with less growth.
      const int32_t c = work->connz[q] - (ctx->bkc[q] == KVR_BK_FX);
      if (piv < 0 || c < best || (c == best && v > bestabs)) piv = q, best = c, bestabs = v;
    }
    bool go = false;
    if (piv >= 0) {
      const int64_t score = int64_t(best) * (work->varnz[j] - 1);
      // Fill may have raised the score since the column was queued. It then moves to its new
      // bucket, or drops out when that lies beyond the last one.
      if (score > cur) {
        if (score < nbuckets) {
          blink[j] = bhead[score];
          bhead[score] = j;
        }
      } else {
        // The test of the bounds reads every row of the column, so it is left until the score has
        // been accepted.
        go = impliedfree(j, cnt, crows, cvals);
      }
    }
    prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMSEARCH, &start);
    if (go) r = substitute(j, piv);
  }
  (void)cbfunc;
  (void)cbhandle;
  return r;
}

}  // namespace

int32_t prselim_eliminate(const prslv_param *param, prslv_ctx *ctx, prslv_sol *sol,
                          prslv_stats *stats, prslv_work *work, spmat *rowmat, stkbuf *stk,
                          void *cbhandle, prslv_progressfn cbfunc) {
  double phase = 0, start = 0;
  prlog_beginphase(param, ctx, "Eliminator", &phase);
  int32_t r = 0;
  const int32_t m = ctx->numcon, n = ctx->numvar;
  if (cbfunc) {
    const int32_t answer = cbfunc(cbhandle, PRSLV_EVENT_ELIMINATOR, stats);
    if (m < 1 || n < 1) r = answer;
    else if (answer) r = answer;
  }
  prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIM, &start);
  // Taken before the duplicate check, so rows that it frees count for this run as well.
  const int32_t free0 = stats->numfreecon;
  Elim e{param, ctx, sol, stats, work, rowmat, ctx->sys, m, n};
  Bufs bufs{ctx->bufenv, {}};
  if (r == 0 && m >= 1 && n >= 1) {
    auto *clshead = bufs.get<int32_t>(n);
    auto *clsnext = bufs.get<int32_t>(n);
    if (bufs.failed) r = 1;
    int32_t ncls = 0, pairfail = 0;
    if (r == 0) r = dupvar_check(param, ctx, sol, stats, work, rowmat, &ncls, clshead, clsnext, stk);
    if (r == 0 && e.clear()) {
      double s1 = 0;
      prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMSETUP, &s1);
      // The stores are packed before the pending store is created and before capacity is read, as
      // packing may enlarge their pools.
      r = e.setup();
      prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMSETUP, &s1);
      if (r == 0) {
        e.pend = prselim_createpending(ctx);
        if (!e.pend) r = 1;
      }
    }
    if (r == 0 && e.clear()) {
      e.fill = param->elimmaxfill < 0 ? 12 : param->elimmaxfill;
      e.nbuckets = static_cast<int32_t>(std::min<int64_t>(8 * int64_t(e.fill), kMaxBuckets));
      for (int32_t i = 0; i < m; ++i) e.nnz += work->connz[i];
      e.capacity = std::min(spmat_getmaxsze(ctx->acol), spmat_getmaxsze(rowmat));

      const int32_t mn = std::max(m, n);
      {
        const int64_t wm = bitvec_words(m), wn = bitvec_words(n), wmn = bitvec_words(mn);
        // The sum has to follow the list of arrays below. One that is added there but not here
        // does not fail, but costs a pool call of its own.
        bufs.reserve(Bufs::bytes<int32_t>(std::max(e.nbuckets, 1)) + Bufs::bytes<int32_t>(n) +
                     2 * Bufs::bytes<int32_t>(m) + 2 * Bufs::bytes<uint32_t>(wm) +
                     Bufs::bytes<int32_t>(m) + Bufs::bytes<double>(m) +
                     Bufs::bytes<int32_t>(n) + Bufs::bytes<double>(n) +
                     Bufs::bytes<int32_t>(mn) + 2 * Bufs::bytes<double>(mn) +
                     Bufs::bytes<uint32_t>(wmn) + 2 * Bufs::bytes<double>(m) +
                     8 * Bufs::bytes<int32_t>(m) + 4 * Bufs::bytes<uint32_t>(wm) +
                     2 * Bufs::bytes<uint32_t>(wn));
      }
      e.bhead = bufs.get<int32_t>(std::max(e.nbuckets, 1));
      e.blink = bufs.get<int32_t>(n);
      e.shortlist = bufs.get<int32_t>(m);
      e.shortmark = bufs.get<uint32_t>(bitvec_words(m));
      e.singlist = bufs.get<int32_t>(m);
      e.singmark = bufs.get<uint32_t>(bitvec_words(m));
      e.crows = bufs.get<int32_t>(m);
      e.cvals = bufs.get<double>(m);
      e.rcols = bufs.get<int32_t>(n);
      e.rvals = bufs.get<double>(n);
      e.vidx = bufs.get<int32_t>(mn);
      e.vvals = bufs.get<double>(mn);
      e.dense = bufs.get<double>(mn);
      e.mark = bufs.get<uint32_t>(bitvec_words(mn));
      e.bacc = bufs.get<double>(m);
      e.brootvals = bufs.get<double>(m);
      e.balist = bufs.get<int32_t>(m);
      e.bccopy = bufs.get<int32_t>(m);
      e.bstack = bufs.get<int32_t>(m);
      e.bprow = bufs.get<int32_t>(m);
      e.bpvar = bufs.get<int32_t>(m);
      e.boldrows = bufs.get<int32_t>(m);
      e.brootrows = bufs.get<int32_t>(m);
      e.bvanished = bufs.get<int32_t>(m);
      e.bamark = bufs.get<uint32_t>(bitvec_words(m));
      e.bsmark = bufs.get<uint32_t>(bitvec_words(m));
      e.bbmark = bufs.get<uint32_t>(bitvec_words(n));
      e.brootmask = bufs.get<uint32_t>(bitvec_words(m));
      e.binlist = bufs.get<uint32_t>(bitvec_words(m));
      e.zerolead = bufs.get<uint32_t>(bitvec_words(n));
      if (bufs.failed) r = 1;
    }
    if (r == 0 && e.clear()) {
      const int32_t mn = std::max(m, n);
      // These arrays are cleared once here, and each step restores them after use; the remaining
      // ones are written before they are read.
      std::fill(e.dense, e.dense + mn, 0.0);
      bitvec_clearall(mn, e.mark);
      bitvec_clearall(m, e.shortmark);
      bitvec_clearall(m, e.singmark);
      std::fill(e.bacc, e.bacc + m, 0.0);
      std::fill(e.brootvals, e.brootvals + m, 0.0);
      for (uint32_t *b : {e.bamark, e.bsmark, e.brootmask, e.binlist}) bitvec_clearall(m, b);
      bitvec_clearall(n, e.bbmark);
      bitvec_clearall(n, e.zerolead);
      if (afcoco *acc = ctx->afcoco) {
        for (int64_t k = 0; k < acc->num; ++k) {
          if (!afcoco_isactive(acc, k)) continue;
          const uint32_t type = acc->type[k];
          const bool headed = type == AFCOCO_TYPE_QUAD || type == AFCOCO_TYPE_RQUAD ||
                              (type >= AFCOCO_TYPE_PPOW && type <= AFCOCO_TYPE_DGM);
          // Sets how many leading members are marked. The value is capped by the length of the
          // constraint, and types outside these ranges get 0.
          const int64_t lead = headed ? reduce_accsize(ctx, k) : type == AFCOCO_TYPE_PEXP ? 2 : 0;
          const int64_t *member = afcoco_getidx(acc, k);
          for (int64_t t = 0; t < std::min(lead, acc->n[k]); ++t)
            bitvec_setbit(e.zerolead, static_cast<int32_t>(member[t]));
        }
      }
      // A failure of the pair stage skips the main loop; the store is
      // still flushed.
      if (!param->updateprimal && !param->updatedual && ncls > 0) pairfail = e.pairs(ncls, clshead, clsnext);
      // Comes after the pair stage, which removes rows and changes the counts.
      for (int32_t i = 0; i < m; ++i) {
        if (!work->rowlinear[i] || ctx->bkc[i] == KVR_BK_FR) continue;
        e.addshort(i);
      }
      double s2 = 0;
      prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMINIT, &s2);
      e.buildbuckets();
      prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMINIT, &s2);
      if (pairfail) r = pairfail;
      else if (e.clear()) r = e.mainloop(cbfunc, cbhandle);
      if (r == 0 && e.clear() && cbfunc && e.numsubst % 100 == 0)
        r = cbfunc(cbhandle, PRSLV_EVENT_PROGRESS, stats);
      for (int32_t t = 0; t < e.nshort; ++t) bitvec_clearbit(e.shortmark, e.shortlist[t]);
    }
    if (e.pend) {
      double s3 = 0;
      prslv_begintimer(ctx, param, stats, PRSLV_SLOT_ELIMEMPTY, &s3);
      // Runs even after an error or a changed status, because counts and bounds already reflect
      // the pending changes and the stores must follow. The first error code is the one returned.
      const int32_t f = e.flush();
      if (r == 0) r = f;
      prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIMEMPTY, &s3);
      prselim_freepending(ctx, &e.pend);
    }
  }
  e.releaseblock();
  bufs.release();
  stats->elimlastfree = stats->numfreecon - free0;
  stats->elimtotfree += stats->elimlastfree;
  stats->elimnumruns += 1;
  prslv_endtimer(ctx, param, stats, sol, PRSLV_SLOT_ELIM, &start);
  prlog_endphase(param, ctx, stats, "Eliminator", r, &phase);
  if (cbfunc) {
    const int32_t answer = cbfunc(cbhandle, PRSLV_EVENT_ELIMINATOREND, stats);
    if (r == 0) r = answer;
  }
  return r;
}

// Counts only and changes nothing in the problem. Each variable is judged with the bounds of the
// others in force, so more may be counted than a run can remove.
int32_t prselim_countimpliedfree(const prslv_param *param, prslv_ctx *ctx, prslv_work *work,
                                 const spmat *rowmat, int32_t *tryelim, int32_t *numdoubleton,
                                 int32_t *numfree, stkbuf *stk) {
  const int32_t m = ctx->numcon, n = ctx->numvar;
  auto *lowsrc = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(n, 1), 8));
  auto *uprsrc = static_cast<int32_t *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(int32_t) * std::max(n, 1), 8));
  auto *lowbnd = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(n, 1), 8));
  auto *uprbnd = static_cast<double *>(stkbuf_push(stk, kSrc, __LINE__, sizeof(double) * std::max(n, 1), 8));
  checkcon_bestimpliedbounds(ctx, rowmat, work->rowlinear, work->ncilax, work->nciuax, work->lax,
                             work->uax, lowsrc, uprsrc, lowbnd, uprbnd);
  // The value in lowsrc and uprsrc that means no row implies a bound.
  const int32_t none = 2 * (m + n);
  int32_t nd = 0, nf = 0;
  for (int32_t i = 0; i < m; ++i)
    nd += work->rowlinear[i] && ctx->bkc[i] == KVR_BK_FX && work->connz[i] == 2;
  const spmat *acol = ctx->acol;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = ctx->bkx[j];
    if (bk == KVR_BK_FX || work->varnz[j] <= 0 || !work->islinear[j]) continue;
    // A finite bound must have a source and be implied up to tolx. A free variable passes both
    // tests without one.
    if (prslv_haslower(bk) && bk != KVR_BK_FX &&
        !(lowsrc[j] != none && lowbnd[j] >= ctx->blx[j] - param->tolx))
      continue;
    if (prslv_hasupper(bk) && !(uprsrc[j] != none && uprbnd[j] <= ctx->bux[j] + param->tolx))
      continue;
    // An implied free variable still needs a row to pivot on, and that row must be linear and not
    // free.
    bool inrow = false;
    for (int64_t p = acol->ptrb[j]; p < acol->ptre[j] && !inrow; ++p) {
      const int32_t i = acol->sub[p];
      inrow = ctx->bkc[i] != KVR_BK_FR && work->rowlinear[i];
    }
    nf += inrow;
  }
  // The stack gives memory back in the reverse order of the pushes.
  stkbuf_popt(stk, kSrc, __LINE__, &uprbnd);
  stkbuf_popt(stk, kSrc, __LINE__, &lowbnd);
  stkbuf_popt(stk, kSrc, __LINE__, &uprsrc);
  stkbuf_popt(stk, kSrc, __LINE__, &lowsrc);
  *tryelim = 1;
  *numdoubleton = nd;
  *numfree = nf;
  prlog_printf(param, ctx, 1, "Number of implied free variables: %d\n", nf);
  prlog_printf(param, ctx, 1, "Best eliminator score           : %d\n", 0);
  prlog_printf(param, ctx, 1, "Try the eliminator              : %d\n", *tryelim);
  return 0;
}
