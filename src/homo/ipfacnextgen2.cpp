/*
 * Keeps the dense columns, groups and terms of a normal-equation matrix out of its sparse Cholesky
 * factor and treats them as a low-rank correction, next to chunked sparse products and the conic
 * solve that uses it all. The set-up splits the dense items into connected blocks, numbers their
 * unknowns and fixes the patterns of U and of dotA = L^-1 U. For given scaling values the block
 * data is filled first, then K = dotA' dotA is formed and the dense rows and the border are
 * factored, and after that the solve can run. These steps share the dense part hung on the factor
 * object, so they have to run in that order. A null dense part means that nothing is dense, and
 * the solve then uses the sparse factor alone.
 */
#include "homo/ipfacnextgen2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfac.h"
#include "homo/ipfacsetup.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/spchol.h"
#include "math/spcholfactor.h"
#include "math/spcholsparse.h"
#include "math/spcholtrisolve.h"
#include "math/spm32.h"

namespace {

const char *const kSrc = "src/homo/ipfacnextgen2";

// The thread count the dense part's layout is planned for, whatever the pool.
constexpr int32_t kDenseNominalThreads = 4;

// Rows of dotA gathered into one dense panel of K = dotA' dotA.
constexpr int64_t kDensePanelRows = 128;
// Below this many dense variables K is small enough that the pairwise loop
// is as fast as gathering panels.
constexpr int64_t kDensePanelMinVars = 32;

// Whether a row of dotA with cnt entries over k dense variables goes into
// the dense panels: at least a quarter of the variables, of enough of them.
inline bool paneled(int64_t k, int64_t cnt) { return k >= kDensePanelMinVars && 4 * cnt >= k; }

// One chunk of y = beta y + alpha store x: the vectors bounds[c] .. bounds[c+1]-1.
struct chunkprod {
  // Either the row store, for products with A, or the column store, for products with A'. The body
  // treats whichever vectors the store holds as the rows of the product.
  const spmat *store;
  // Ascending split points, one more than there are chunks. Chunk c writes y only from bounds[c]
  // up to bounds[c+1]-1, so chunks that run side by side share no output.
  const int32_t *bounds;
  // Read by all chunks while others write y, so x and y must not overlap.
  const double *x;
  double *y;
  double alpha, beta;
};

void chunkbody(int32_t c, void *user) {
  const auto *p = static_cast<const chunkprod *>(user);
  const int32_t lo = p->bounds[c], hi = p->bounds[c + 1];
  // Scaling comes first because the loop below adds to y[r]. As the chunks do not overlap, each
  // entry is scaled once, whichever thread takes the chunk.
  mathenv_scal(hi - lo, p->y + lo, 1, p->beta);
  const int64_t *ptrb = p->store->ptrb, *ptre = p->store->ptre;
  const int32_t *sub = p->store->sub;
  const double *val = p->store->val;
  const double *x = p->x;
  for (int32_t r = lo; r < hi; ++r) {
    // The entries of one vector are summed in store order inside a single chunk, so the rounding
    // of s does not depend on where the chunk bounds lie or on the number of threads.
    double s = 0.0;
    for (int64_t e = ptrb[r]; e < ptre[r]; ++e) s += val[e] * x[sub[e]];
    p->y[r] += p->alpha * s;
  }
}

void chunkedproduct(ipfac *f, const spmat *store, const int32_t *bounds, const double *x,
                    double *y, double alpha, double beta) {
  // The record lives in this stack frame, so the chunks have to be finished by the time
  // cotton_for32 returns.
  chunkprod p{store, bounds, x, y, alpha, beta};
  // One chunk count serves both directions: chunkrow and chunkcol must each hold numchunks + 1
  // bounds.
  cotton_for32(f->cotton, f->numthreads > 1, 0, f->numchunks, 1, chunkbody, &p);
}

}  // namespace

// For each i < k this computes ys[i] = beta ys[i] + alpha A xs[i]. The vectors are handled one
// after the other and the parallelism is inside each product.
int32_t ipfac_mulax(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                    double *const *ys, double alpha, double beta) {
  // The chunk bounds belong to the factor object and must have been laid out before the first
  // product.
  sysenv_assert(f->sys, kSrc, __LINE__, f->chunkrow != nullptr);
  double start = 0.0;
  // Time is taken only when iparam[2] is positive, and start is read below under the same test.
  if (f->iparam[2] > 0) sysenv_gettime(f->sys, &start);
  for (int32_t i = 0; i < k; ++i) chunkedproduct(f, store, f->chunkrow, xs[i], ys[i], alpha, beta);
  if (f->iparam[2] > 0) sysenv_addelapsed(f->sys, &f->time[IPFAC_TIMER_AX], nullptr, &start);
  ++f->ncalls[IPFAC_TIMER_AX];
  return 0;
}

// The vectors lie in two arrays with strides: vector i starts at x + i ldx and y + i ldy. With k =
// 1 the strides are multiplied by zero only, which is why the conic solve can pass 0 for both.
int32_t ipfac_mulaty(ipfac *f, const spmat *store, int32_t k, const double *x, int64_t ldx,
                     double *y, int64_t ldy, double alpha, double beta) {
  sysenv_assert(f->sys, kSrc, __LINE__, f->chunkcol != nullptr);
  double start = 0.0;
  if (f->iparam[2] > 0) sysenv_gettime(f->sys, &start);
  for (int32_t i = 0; i < k; ++i)
    chunkedproduct(f, store, f->chunkcol, x + i * ldx, y + i * ldy, alpha, beta);
  if (f->iparam[2] > 0) sysenv_addelapsed(f->sys, &f->time[IPFAC_TIMER_ATY], nullptr, &start);
  f->ncalls[IPFAC_TIMER_ATY] += k;
  return 0;
}

// ---------------------------------------------------------------------------
// Dense low-rank part.

namespace {

// A length of zero is raised to one, so a null result means out of memory and not an empty array.
// Many callers start counting in the new array without clearing it, so the zero fill matters.
template <typename T>
T *densealloc(sysenv *sys, int64_t n) {
  return sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// The pointer is taken by reference and reset, so releasing the same field again does nothing.
// Fields that a stopped set-up did not reach are still null and are skipped.
template <typename T>
void densefree(sysenv *sys, T *&p) {
  if (p) sysenv_free(sys, kSrc, __LINE__, p);
  p = nullptr;
}

// Temporary arrays of one call, released together.
class densescratch {
 public:
  explicit densescratch(sysenv *sys) : sys_(sys) {}
  // Runs on every way out of the caller, which is what allows the many early returns in the set-up
  // code below.
  ~densescratch() {
    for (void *p : blocks_) sysenv_free(sys_, kSrc, __LINE__, p);
  }
  // Two copies would hold the same blocks and release them twice.
  densescratch(const densescratch &) = delete;
  densescratch &operator=(const densescratch &) = delete;
  template <typename T>
  T *get(int64_t n) {
    T *p = densealloc<T>(sys_, n);
    if (p) blocks_.push_back(p);
    else failed_ = true;
    return p;
  }
  // Stays true once a request has failed, so a caller can ask for a row of arrays and test once
  // before touching any of them.
  bool failed() const { return failed_; }

 private:
  sysenv *sys_;
  std::vector<void *> blocks_;
  bool failed_ = false;
};

int32_t dense_veclen(const spmat *a, int32_t j) {
  return static_cast<int32_t>(a->ptre[j] - a->ptrb[j]);
}

// Columns j and r of the store have the same pattern and a_j = ratio a_r
// in every entry (relative tolerance 1e-10). wv, mark: vlen zeros, left zero.
bool dense_proportional(const spmat *a, int32_t j, int32_t r, double *wv, int32_t *mark,
                        double *ratio) {
  const int32_t lj = dense_veclen(a, j), lr = dense_veclen(a, r);
  // Equal lengths are half of the pattern test; the loop over column j below supplies the other
  // half by finding each of its rows in r. Two empty columns do not count as proportional.
  if (lj != lr || lj == 0) return false;
  // Column r is spread over row-indexed arrays. The mark is needed beside the value because a
  // stored entry may itself be zero.
  for (int64_t e = a->ptrb[r]; e < a->ptre[r]; ++e) {
    wv[a->sub[e]] = a->val[e];
    mark[a->sub[e]] = 1;
  }
  const int32_t i0 = a->sub[a->ptrb[j]];
  // The ratio comes from the first entry of j, so that row must exist in r and both values must be
  // nonzero before the division.
  bool ok = mark[i0] != 0 && wv[i0] != 0.0 && a->val[a->ptrb[j]] != 0.0;
  // For a_r = (2, 4) and a_j = (3, 6) this gives 3 / 2 = 1.5, and the loop below then expects 3
  // and 6. With a_j = (3, 6.1) the second entry is off by 0.1, far above 1e-10 times 6.1, and the
  // answer is false.
  const double rho = ok ? a->val[a->ptrb[j]] / wv[i0] : 0.0;
  ok = ok && std::isfinite(rho);
  for (int64_t e = a->ptrb[j]; ok && e < a->ptre[j]; ++e) {
    const int32_t i = a->sub[e];
    const double want = rho * wv[i];
    ok = mark[i] != 0 && std::fabs(a->val[e] - want) <= 1e-10 * std::max(std::fabs(a->val[e]),
                                                                           std::fabs(want));
  }
  // Runs after a failed comparison too, because the caller passes the same two arrays for the next
  // pair. Walking r's entries keeps the cost at the column length instead of vlen.
  for (int64_t e = a->ptrb[r]; e < a->ptre[r]; ++e) {
    wv[a->sub[e]] = 0.0;
    mark[a->sub[e]] = 0;
  }
  *ratio = rho;
  return ok;
}

// Compressed lists of the plain columns -> the sources (columns of src) that
// contain them.
void dense_invert(int32_t n, const spm32 *src, int32_t base, int32_t stride, int32_t side,
                  int32_t *count, int64_t *start, int32_t *list, bool fill) {
  // Groups or terms may be absent altogether; then nothing is counted or listed.
  if (!src) return;
  for (int32_t k = 0; k < src->ncol; ++k)
    for (int64_t e = src->ptr[k]; e < src->ptr[k] + src->nzs[k]; ++e) {
      const int32_t j = src->sub[e];
      // The same entries are skipped in the counting and in the filling pass, so the two passes
      // agree on the lengths.
      if (j < 0 || j >= n) continue;
      // While filling, count[j] is the running offset in the list of j, so it must be zero again
      // when the filling starts. With n = 10 and 3 groups, base 13 and stride 1 give term 2 the
      // number 15.
      if (fill) list[start[j] + count[j]] = base + stride * k + side;
      ++count[j];
    }
}

}  // namespace

void ipfacnextgen2_freedense(sysenv *sys, ipfac_densepart **pdp) {
  // Accepts a part that was never made as well as one whose set-up stopped half way.
  if (!pdp || !*pdp) return;
  ipfac_densepart *dp = *pdp;
  densefree(sys, dp->blockkind);
  densefree(sys, dp->blockncols);
  densefree(sys, dp->blockdim);
  densefree(sys, dp->blockndup);
  densefree(sys, dp->blockndense);
  densefree(sys, dp->blockcolstart);
  densefree(sys, dp->blockidxstart);
  densefree(sys, dp->blockrowstart);
  densefree(sys, dp->idxsource);
  densefree(sys, dp->blockcols);
  densefree(sys, dp->idxcnt);
  densefree(sys, dp->idxstart);
  densefree(sys, dp->idxcols);
  densefree(sys, dp->idxval);
  densefree(sys, dp->idxvar);
  densefree(sys, dp->varidx);
  densefree(sys, dp->blockvalstart);
  densefree(sys, dp->blockvals);
  densefree(sys, dp->dupstart);
  densefree(sys, dp->duptarget);
  densefree(sys, dp->dupscale);
  densefree(sys, dp->dupt);
  densefree(sys, dp->dupsratio);
  densefree(sys, dp->densescale);
  densefree(sys, dp->borderdiag);
  densefree(sys, dp->denseperm);
  densefree(sys, dp->denseinv);
  densefree(sys, dp->coupling);
  densefree(sys, dp->border);
  densefree(sys, dp->K);
  densefree(sys, dp->kwork);
  // The factor of the dense rows is an object with arrays of its own and needs its own release
  // call.
  if (dp->schur) spchol_free(&dp->schur);
  densefree(sys, dp->dotacount);
  densefree(sys, dp->dotastart);
  densefree(sys, dp->dotasub);
  densefree(sys, dp->dotaval);
  densefree(sys, dp->dotacolcount);
  // These two arrays are handed out by the sparse factor's analyzesparse during set-up; from then
  // on the dense part owns them.
  densefree(sys, dp->dotagrpstart);
  densefree(sys, dp->dotagrpdesc);
  densefree(sys, dp->heldstart);
  densefree(sys, dp->heldvar);
  densefree(sys, dp->heldreal);
  densefree(sys, dp->heldentry);
  densefree(sys, dp->prodcols);
  densefree(sys, dp->chunkstart);
  densefree(sys, dp->varmark);
  // The record goes last, since its fields are read by every release above.
  sysenv_free(sys, kSrc, __LINE__, dp);
  *pdp = nullptr;
}

namespace {

// The phases of the dense set-up, in the order ipfacnextgen2_denseblocks runs
// them, over the factor object's dense part, the caller's items and the
// scratch arrays; a phase that answers false ran out of memory.
struct densesetup {
  sysenv *sys;
  ipfac_densepart *dp;
  // Null means that every column is active.
  const int32_t *active;
  const spm32 *groupsA, *termsU, *termsV;
  const spmat *colstore;
  // Flags per column, group and term, where null means none is dense. The map dupmap gives each
  // column a class number; a value outside 0 .. n-1 means the column has no class.
  const int32_t *densecol, *densegroup, *denseterm, *dupmap;
  // Items share one numbering: columns 0 .. n-1, then groups from n, then terms from n + ng. The
  // array idxsource differs from it by giving each term two numbers, n + ng + 2t for its U side
  // and one more for its V side.
  int32_t n, ng, nt, ni;  // columns, groups, terms, all items
  int32_t vlen;
  densescratch &tmp;
  // A marked column belongs to a dense group or term. For the others rep[j] is the column that
  // carries j, which is j itself unless j is a duplicate.
  int32_t *marked, *rep;
  // For a duplicate j, a_j = ratio[j] a_rep[j]. The vector wv is work indexed by row, of length
  // vlen, and is zero between uses.
  double *ratio, *wv;
  int32_t *wmark, *cgcnt;
  // Start of each column's list in cglist, with n + 1 entries.
  int64_t *cgstart;
  // While searching, blockof is 0 for an item not seen, -1 for one waiting on the stack and b + 1
  // for a member of block b. The dense number of a column is in num, or -1, and classhead with
  // classnext form one linked list per duplicate class.
  int32_t *blockof, *stack, *items, *num, *classhead, *classnext;
  int32_t *cglist = nullptr;     // per column: the groups and terms holding it
  int32_t *itemstart = nullptr;  // per block: its first entry in items
  int32_t *ngrp = nullptr, *nterm = nullptr;  // per block: groups and terms
  int32_t nb = 0, nitems = 0;
  // Each dense index ends up in one of these four totals, so together they give densesize.
  int32_t numdup = 0, densedim = 0, borderdim = 0, numdecoupled = 0;
  // Length of the shared work array: the largest need among its users, not the sum, because they
  // do not use it at the same time.
  int64_t kwork = 0;

  bool dcol(int32_t j) const { return densecol && densecol[j] != 0; }
  bool isactive(int32_t j) const { return !active || active[j] != 0; }
  bool denseitem(int32_t it) const {
    if (it < n) return dcol(it);
    if (it < n + ng) return densegroup != nullptr && densegroup[it - n] != 0;
    return denseterm != nullptr && denseterm[it - n - ng] != 0;
  }
  // The side matters for terms only; a group has one list of members.
  const spm32 *members(int32_t item, int32_t side) const {
    if (item < n + ng) return groupsA;
    return side == 0 ? termsU : termsV;
  }

  // Duplicates among the columns outside dense groups and terms, folded only
  // when proportional to their representative.
  void duplicates() {
    // Members of dense groups and terms are marked first. A marked column can become neither a
    // duplicate nor a representative.
    for (int32_t it = n; it < ni; ++it) {
      if (!denseitem(it)) continue;
      for (int32_t side = 0; side < (it < n + ng ? 1 : 2); ++side) {
        const spm32 *src = members(it, side);
        const int32_t k = it < n + ng ? it - n : it - n - ng;
        if (!src) continue;
        for (int64_t e = src->ptr[k]; e < src->ptr[k] + src->nzs[k]; ++e) marked[src->sub[e]] = 1;
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      rep[j] = j;
      classhead[j] = -1;
    }
    if (dupmap) {
      // Going down while pushing at the front leaves each list in ascending order: with dupmap[7]
      // = dupmap[9] = 4, column 9 is pushed first and then 7, so the list of class 4 reads 7, 9.
      for (int32_t j = n - 1; j >= 0; --j) {
        const int32_t c = dupmap[j];
        // An unmarked class head is left out of its own list because it is the representative by
        // default.
        if (c < 0 || c >= n || marked[j] || (c == j && !marked[c])) continue;
        classnext[j] = classhead[c];
        classhead[c] = j;
      }
      for (int32_t c = 0; c < n; ++c) {
        if (classhead[c] < 0) continue;
        int32_t r = c, first = classhead[c];
        // The head is in a dense group or term, so the lowest listed member takes its place as
        // representative. If the list held no other member, the loop below has nothing to do.
        if (marked[c]) {
          r = first;
          first = classnext[first];
        }
        // Only a representative that is dense and active can carry the others; without a column
        // store there are no values to compare either.
        if (!dcol(r) || !isactive(r) || !colstore) continue;
        for (int32_t j = first; j >= 0; j = classnext[j]) {
          if (!dcol(j) || !isactive(j)) continue;
          double rho = 0.0;
          if (dense_proportional(colstore, j, r, wv, wmark, &rho)) {
            rep[j] = r;
            ratio[j] = rho;
          }
        }
      }
    }
    // A representative has to stand for itself, since the duplicates are later numbered by the
    // dense number of their representative, and a folded column gets no such number.
    for (int32_t j = 0; j < n; ++j)
      if (rep[rep[j]] != rep[j]) rep[j] = j;  // no chains of representatives
  }

  // Column -> groups and terms containing it.
  bool invert() {
    // First pass: count only. A column that is on both sides of a term is listed twice under the
    // same number, which the search tolerates because it ignores items it has already met.
    dense_invert(n, groupsA, n, 1, 0, cgcnt, cgstart, nullptr, false);
    dense_invert(n, termsU, n + ng, 1, 0, cgcnt, cgstart, nullptr, false);
    dense_invert(n, termsV, n + ng, 1, 0, cgcnt, cgstart, nullptr, false);
    int64_t tot = 0;
    for (int32_t j = 0; j < n; ++j) {
      cgstart[j] = tot;
      tot += cgcnt[j];
      // Cleared here so that the filling pass can use it as an offset.
      cgcnt[j] = 0;
    }
    cgstart[n] = tot;
    cglist = tmp.get<int32_t>(tot);
    if (!cglist) return false;
    dense_invert(n, groupsA, n, 1, 0, cgcnt, cgstart, cglist, true);
    dense_invert(n, termsU, n + ng, 1, 0, cgcnt, cgstart, cglist, true);
    dense_invert(n, termsV, n + ng, 1, 0, cgcnt, cgstart, cglist, true);
    return true;
  }

  // Blocks: connected components of the dense items, by depth-first search.
  bool findblocks() {
    // Sized for the worst case in which each item forms a block alone, plus the closing bound.
    itemstart = tmp.get<int32_t>(int64_t{ni} + 1);
    if (!itemstart) return false;
    for (int32_t it0 = 0; it0 < ni; ++it0) {
      // A search starts from a dense item only, but it takes in each neighbour, dense or not. So a
      // block also holds the plain columns of its groups and terms.
      if (!denseitem(it0) || blockof[it0] != 0) continue;
      ++nb;
      itemstart[nb - 1] = nitems;
      int32_t top = 0;
      stack[top++] = it0;
      // Marked when pushed and not when popped, so each item enters the stack at most once and ni
      // places are enough.
      blockof[it0] = -1;
      while (top > 0) {
        const int32_t x = stack[--top];
        blockof[x] = nb;
        items[nitems++] = x;
        // A neighbour must be new, waiting on the stack or already in this block. Meeting an item
        // of an earlier block would mean that the earlier search had missed a link.
        auto reach = [&](int32_t y) {
          if (blockof[y] == 0) {
            blockof[y] = -1;
            stack[top++] = y;
          } else {
            sysenv_assert(sys, kSrc, __LINE__, blockof[y] == -1 || blockof[y] == nb);
          }
        };
        if (x < n) {
          for (int64_t e = cgstart[x]; e < cgstart[x + 1]; ++e) reach(cglist[e]);
        } else {
          const int32_t k = x < n + ng ? x - n : x - n - ng;
          // A group has one member list, a term has two, U and V.
          for (int32_t side = 0; side < (x < n + ng ? 1 : 2); ++side) {
            const spm32 *src = members(x, side);
            if (!src) continue;
            for (int64_t e = src->ptr[k]; e < src->ptr[k] + src->nzs[k]; ++e) reach(src->sub[e]);
          }
        }
      }
      // Ascending order puts columns before groups before terms and makes the numbering below
      // independent of the path the search took.
      std::sort(items + itemstart[nb - 1], items + nitems);
    }
    itemstart[nb] = nitems;
    // An item still at -1 was put on the stack but not taken off again.
    for (int32_t it = 0; it < ni; ++it)
      if (blockof[it] < 0) sysenv_fatal(sys, kSrc, __LINE__, "j=%d nil: %d", it, blockof[it]);
    return true;
  }

  // The per-block arrays of the dense part.
  bool blockarrays() {
    dp->numblocks = nb;
    dp->blockkind = densealloc<int32_t>(sys, nb);
    dp->blockncols = densealloc<int32_t>(sys, nb);
    dp->blockdim = densealloc<int32_t>(sys, nb);
    dp->blockndup = densealloc<int32_t>(sys, nb);
    dp->blockndense = densealloc<int32_t>(sys, nb);
    // The five start arrays have nb + 1 entries and rely on the zero fill for their first bound;
    // countblocks and valuestorage then extend them block by block.
    dp->blockcolstart = densealloc<int32_t>(sys, int64_t{nb} + 1);
    dp->blockidxstart = densealloc<int32_t>(sys, int64_t{nb} + 1);
    dp->blockrowstart = densealloc<int32_t>(sys, int64_t{nb} + 1);
    dp->blockvalstart = densealloc<int32_t>(sys, int64_t{nb} + 1);
    dp->dupstart = densealloc<int32_t>(sys, int64_t{nb} + 1);
    // On failure the arrays already made stay in the dense part, where ipfacnextgen2_freedense
    // finds them.
    if (!dp->blockkind || !dp->blockncols || !dp->blockdim || !dp->blockndup || !dp->blockndense ||
        !dp->blockcolstart || !dp->blockidxstart || !dp->blockrowstart || !dp->blockvalstart ||
        !dp->dupstart)
      return false;
    return true;
  }

  // Counts per block.
  bool countblocks() {
    ngrp = tmp.get<int32_t>(nb);
    nterm = tmp.get<int32_t>(nb);
    if (!ngrp || !nterm) return false;
    for (int32_t b = 0; b < nb; ++b) {
      for (int32_t e = itemstart[b]; e < itemstart[b + 1]; ++e) {
        const int32_t x = items[e];
        if (x < n) {
          ++dp->blockncols[b];
          if (dcol(x)) ++dp->blockndense[b];
          if (rep[x] != x) ++dp->blockndup[b];
        } else if (x < n + ng) {
          ++ngrp[b];
        } else {
          ++nterm[b];
        }
      }
      // The order of the block's small system: one unknown per dense column, duplicates included,
      // one per group and two per term. Three dense columns and one term give 3 + 0 + 2 = 5.
      dp->blockdim[b] = dp->blockndense[b] + ngrp[b] + 2 * nterm[b];
      dp->blockcolstart[b + 1] = dp->blockcolstart[b] + dp->blockncols[b];
      dp->blockidxstart[b + 1] = dp->blockidxstart[b] + dp->blockdim[b];
      dp->dupstart[b + 1] = dp->dupstart[b] + dp->blockndup[b];
    }
    dp->numblockcols = dp->blockcolstart[nb];
    dp->densesize = dp->blockidxstart[nb];
    dp->blockcols = densealloc<int32_t>(sys, dp->numblockcols);
    dp->idxsource = densealloc<int32_t>(sys, dp->densesize);
    // Two counts per index s: at 2s the columns it holds itself, at 2s + 1 its dense members.
    dp->idxcnt = densealloc<int32_t>(sys, 2 * int64_t{dp->densesize});
    dp->idxstart = densealloc<int32_t>(sys, int64_t{dp->densesize} + 1);
    dp->idxvar = densealloc<int32_t>(sys, dp->densesize);
    if (!dp->blockcols || !dp->idxsource || !dp->idxcnt || !dp->idxstart || !dp->idxvar) return false;
    return true;
  }

  // Plain columns (duplicates, other dense, the rest) and dense indices
  // (duplicates, other dense columns, groups, term sides) per block.
  void blockcolumns() {
    for (int32_t b = 0; b < nb; ++b) {
      int32_t c = dp->blockcolstart[b], s = dp->blockidxstart[b];
      // Three passes instead of a sort keep the columns ascending within each class. Later code
      // counts on the classes: places 0 .. blockndup-1 are duplicates, those up to blockndense-1
      // are the other dense columns, and the rest are plain.
      for (int32_t cls = 0; cls < 3; ++cls)
        for (int32_t e = itemstart[b]; e < itemstart[b + 1]; ++e) {
          const int32_t x = items[e];
          if (x >= n) continue;
          const int32_t want = rep[x] != x ? 0 : (dcol(x) ? 1 : 2);
          if (want != cls) continue;
          dp->blockcols[c++] = x;
          // Dense columns enter both lists at the same offset, so for k < blockndense the index
          // blockidxstart[b] + k belongs to the column blockcols[blockcolstart[b] + k].
          if (cls < 2) dp->idxsource[s++] = x;
        }
      for (int32_t e = itemstart[b]; e < itemstart[b + 1]; ++e) {
        const int32_t x = items[e];
        if (x >= n + ng) {
          // The U side comes directly before the V side. With n = 10, ng = 3 and term 2 (item 15)
          // the two sources are 17 and 18; dividing the distance from n + ng by two gives the term
          // back.
          dp->idxsource[s++] = n + ng + 2 * (x - n - ng);
          dp->idxsource[s++] = n + ng + 2 * (x - n - ng) + 1;
        } else if (x >= n) {
          dp->idxsource[s++] = x;
        }
      }
    }
  }

  // Kinds.
  void blockkinds() {
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t q = dp->blockncols[b], nd = dp->blockndense[b], dim = dp->blockdim[b];
      const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
      bool anyactive = false;
      for (int32_t k = 0; k < q && !anyactive; ++k) anyactive = isactive(cols[k]);
      int32_t kind = 0;
      // A block without an active column must have no dense column, no term and as many groups as
      // columns, so that its group rows form a square matrix.
      if (!anyactive) {
        sysenv_assert(sys, kSrc, __LINE__, nd == 0 && nterm[b] == 0 && ngrp[b] == q);
        kind = IPFAC_DENSE_INACTIVE;
      } else if (q == 1 && dim == 1 && nd == 1) {
        kind = IPFAC_DENSE_SINGLE;
      } else if (dim == nd + 1 && ngrp[b] == 1) {
        // Looks for a plain column that has entries in the store. If there is none and no dense
        // column either, the group touches no row and its unknown can be solved by one division,
        // apart from the border.
        bool entries = false;
        for (int32_t k = nd; k < q && !entries; ++k)
          entries = colstore && dense_veclen(colstore, cols[k]) > 0;
        kind = (nd == 0 && !entries) ? IPFAC_DENSE_DECOUPLED : IPFAC_DENSE_GROUP;
      } else if (dim == nd + 2 && nterm[b] == 1) {
        kind = IPFAC_DENSE_TERM;
      } else if (dim == nd + 2 && ngrp[b] == 2) {
        kind = IPFAC_DENSE_TWOGROUPS;
      }
      // A structure that fits none of the kinds, such as three linked groups, stops here; the
      // numeric code has no formula for it.
      sysenv_assert(sys, kSrc, __LINE__, kind != 0);
      // Marked columns are not folded, so a duplicate is expected in a block of its own.
      sysenv_assert(sys, kSrc, __LINE__, kind == IPFAC_DENSE_SINGLE || dp->blockndup[b] == 0);
      if (kind == IPFAC_DENSE_TERM || kind == IPFAC_DENSE_TWOGROUPS)
        for (int32_t k = 0; k < q; ++k)
          if (!isactive(cols[k]))
            sysenv_fatal(sys, kSrc, __LINE__, "s: %d j: %d diag: %d", k, cols[k],
                         active ? active[cols[k]] : 1);
      if (kind == IPFAC_DENSE_TERM) {
        // The last index of the block is the V side of its one term, and the integer division
        // turns it into the term number.
        const int32_t t = (dp->idxsource[dp->blockidxstart[b + 1] - 1] - n - ng) / 2;
        sysenv_assert(sys, kSrc, __LINE__, termsV && termsU && termsV->nzs[t] == 1);
        // The V side is one column p, which must also appear in U: the numeric code builds the
        // pair from u and the unit vector of p.
        const int32_t p = termsV->sub[termsV->ptr[t]];
        bool onu = false;
        for (int64_t e = termsU->ptr[t]; e < termsU->ptr[t] + termsU->nzs[t]; ++e)
          onu = onu || termsU->sub[e] == p;
        sysenv_assert(sys, kSrc, __LINE__, onu);
      }
      dp->blockkind[b] = kind;
    }
  }

  // Index lists: the columns an index holds itself, then its dense members.
  bool indexlists() {
    // Pass 0 counts and sets the starts, then the two arrays are made, and pass 1 writes the same
    // lists.
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (int32_t b = 0; b < nb; ++b) {
        const int32_t kind = dp->blockkind[b];
        const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
        for (int32_t s = dp->blockidxstart[b]; s < dp->blockidxstart[b + 1]; ++s) {
          const int32_t src = dp->idxsource[s];
          int32_t *out = pass == 1 ? dp->idxcols + dp->idxstart[s] : nullptr;
          int32_t c1 = 0, c2 = 0;
          // The square block pairs its indices with its columns one to one, in block order.
          if (kind == IPFAC_DENSE_INACTIVE) {
            c1 = 1;
            if (out) out[0] = cols[s - dp->blockidxstart[b]];
          } else if (src < n) {
            // A duplicate's list stays empty, since its representative brings the column into U
            // for both.
            if (rep[src] == src) {
              c1 = 1;
              if (out) out[0] = src;
            }
          } else {
            const int32_t item = src < n + ng ? src : n + ng + (src - n - ng) / 2;
            const int32_t side = src < n + ng ? 0 : (src - n - ng) % 2;
            const int32_t k = src < n + ng ? src - n : (src - n - ng) / 2;
            const spm32 *m32 = members(item, side);
            // Plain members go first and dense members second. The first list makes up the index's
            // column of U; the second is handled in the dense system through the rows of those
            // dense columns.
            for (int32_t dense = 0; dense < 2 && m32; ++dense)
              for (int64_t e = m32->ptr[k]; e < m32->ptr[k] + m32->nzs[k]; ++e) {
                const int32_t j = m32->sub[e];
                if ((dcol(j) ? 1 : 0) != dense) continue;
                if (out) out[c1 + c2] = j;
                (dense ? c2 : c1) += 1;
              }
            sysenv_assert(sys, kSrc, __LINE__, kind != IPFAC_DENSE_DECOUPLED || c2 == 0);
          }
          if (pass == 0) {
            dp->idxcnt[2 * s] = c1;
            dp->idxcnt[2 * s + 1] = c2;
            // The start of s + 1 is set from s, so the indices must be visited in ascending order,
            // which the block order guarantees.
            dp->idxstart[s + 1] = dp->idxstart[s] + c1 + c2;
          }
        }
      }
      if (pass == 0) {
        dp->idxcols = densealloc<int32_t>(sys, dp->idxstart[dp->densesize]);
        dp->idxval = densealloc<double>(sys, dp->idxstart[dp->densesize]);
        if (!dp->idxcols || !dp->idxval) return false;
      }
    }
    return true;
  }

  // Value storage and class totals.
  bool valuestorage() {
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t q = dp->blockncols[b];
      int32_t size = 0;
      // Dense rows are numbered through the blocks, so this is the first row of block b among all
      // of them.
      dp->blockrowstart[b] = densedim;
      switch (dp->blockkind[b]) {
        case IPFAC_DENSE_DECOUPLED:
          // Square roots of the q scaling values, then the two group numbers that
          // ipfacnextgen2_densedata writes.
          size = q + 2;
          ++numdecoupled;
          break;
        case IPFAC_DENSE_GROUP:
          size = q + 2;
          densedim += dp->blockndense[b];
          ++borderdim;
          break;
        case IPFAC_DENSE_TERM:
        case IPFAC_DENSE_TWOGROUPS:
          // Square roots of the q scaling values, then the nine numbers of dense_store2x2.
          size = q + 9;
          densedim += dp->blockndense[b];
          borderdim += 2;
          break;
        case IPFAC_DENSE_SINGLE:
          size = 1;
          // A duplicate takes no dense row, as its weight is folded into that of its
          // representative.
          if (dp->blockndup[b] > 0) ++numdup;
          else ++densedim;
          break;
        default:
          // The square block of inactive columns: a full matrix of blockdim rows and q columns,
          // which are equal here.
          size = dp->blockdim[b] * q;
          densedim += q;
          break;
      }
      dp->blockvalstart[b + 1] = dp->blockvalstart[b] + size;
    }
    dp->blockrowstart[nb] = densedim;
    // Checks that each index was counted once, as duplicate, dense row, border entry or decoupled
    // entry.
    sysenv_assert(sys, kSrc, __LINE__,
                  numdup + densedim + borderdim + numdecoupled == dp->densesize);
    dp->numdup = numdup;
    dp->densedim = densedim;
    dp->borderdim = borderdim;
    dp->numdecoupled = numdecoupled;
    // Duplicates and decoupled entries have no column in U and so are not variables.
    dp->numdensevars = densedim + borderdim;
    const int32_t nv = dp->numdensevars;
    // Room for one panel of dotA rows. With 40 variables that is 128 x 40 = 5120 doubles. Below
    // the limit no panel is gathered, so none is reserved.
    if (nv >= kDensePanelMinVars) kwork = std::max(kwork, kDensePanelRows * nv);  // K panels
    for (int32_t b = 0; b < nb; ++b)
      if (dp->blockkind[b] == IPFAC_DENSE_INACTIVE) {
        const int64_t q = dp->blockncols[b];
        // ipfacnextgen2_denselowrank forms B K and then K B' for such a block in this array, each
        // with q times nv entries.
        kwork = std::max(kwork, 2 * std::max(q * q, q * nv));
      }
    dp->blockvals = densealloc<double>(sys, dp->blockvalstart[nb]);
    if (!dp->blockvals) return false;
    return true;
  }

  // Dense numbering: duplicates 0 .. numdup-1, then the dense rows.
  bool densenumbering() {
    // Columns that are not dense and duplicates keep -1, and the tests below rely on this to tell
    // them from numbered columns.
    int32_t nextnum = numdup;
    for (int32_t j = 0; j < n; ++j) num[j] = -1;
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
      // These rows belong to group indices and to no dense column, so the numbers are passed over
      // to keep the later blocks in step with blockrowstart.
      if (dp->blockkind[b] == IPFAC_DENSE_INACTIVE) {
        nextnum += dp->blockncols[b];
        continue;
      }
      for (int32_t k = dp->blockndup[b]; k < dp->blockndense[b]; ++k) num[cols[k]] = nextnum++;
    }
    sysenv_assert(sys, kSrc, __LINE__, nextnum == numdup + densedim);
    dp->duptarget = densealloc<int32_t>(sys, numdup);
    dp->dupscale = densealloc<double>(sys, numdup);
    dp->dupt = densealloc<double>(sys, numdup);
    dp->dupsratio = densealloc<double>(sys, numdup);
    if (!dp->duptarget || !dp->dupscale || !dp->dupt || !dp->dupsratio) return false;
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
      for (int32_t k = 0; k < dp->blockndup[b]; ++k) {
        const int32_t j = cols[k], r = rep[j];
        // A representative may lie in a later block than its duplicate, which is why this loop
        // runs only after all numbers are given.
        sysenv_assert(sys, kSrc, __LINE__, num[r] >= numdup && isactive(j) && isactive(r));
        dp->duptarget[dp->dupstart[b] + k] = num[r];
        dp->dupscale[dp->dupstart[b] + k] = ratio[j];
      }
    }
    return true;
  }

  // Dense variables: the dense rows, then the border in block order.
  bool densevariables() {
    const int32_t nv = dp->numdensevars;
    dp->varidx = densealloc<int32_t>(sys, nv);
    if (!dp->varidx) return false;
    int32_t nextborder = densedim;
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t kind = dp->blockkind[b];
      const int32_t s0 = dp->blockidxstart[b], s1 = dp->blockidxstart[b + 1];
      for (int32_t s = s0; s < s1; ++s) {
        // Stays -1 for duplicates and decoupled entries. Otherwise a dense column or inactive
        // index gets its dense row, and a group or term side gets the next border number.
        int32_t v = -1;
        const int32_t src = dp->idxsource[s];
        if (kind == IPFAC_DENSE_INACTIVE) v = dp->blockrowstart[b] + (s - s0);
        else if (kind == IPFAC_DENSE_DECOUPLED) v = -1;
        else if (src < n) v = num[src] >= numdup ? num[src] - numdup : -1;
        else v = nextborder++;
        dp->idxvar[s] = v;
        // The inverse of idxvar on the variables, so that code looping over variables can reach
        // the index lists.
        if (v >= 0) dp->varidx[v] = s;
      }
    }
    sysenv_assert(sys, kSrc, __LINE__, nextborder == nv);
    return true;
  }

  // Arrays of the numeric work.
  bool numericarrays() {
    const int32_t nv = dp->numdensevars;
    const int64_t I = densedim, J = borderdim;
    dp->densescale = densealloc<double>(sys, int64_t{numdup} + densedim);
    dp->borderdiag = densealloc<double>(sys, nv);
    dp->denseperm = densealloc<int32_t>(sys, nv);
    dp->denseinv = densealloc<int32_t>(sys, nv);
    // Column-major, dense rows by border entries.
    dp->coupling = densealloc<double>(sys, I * J);
    dp->border = densealloc<double>(sys, J * J);
    // Holds all pairs of variables. The product is formed in its lower triangle and mirrored
    // afterwards.
    dp->K = densealloc<double>(sys, int64_t{nv} * nv);
    dp->kwork = densealloc<double>(sys, kwork);
    dp->kworksize = kwork;
    dp->varmark = densealloc<int32_t>(sys, nv);
    if (!dp->densescale || !dp->borderdiag || !dp->denseperm || !dp->denseinv || !dp->coupling ||
        !dp->border || !dp->K || !dp->kwork || !dp->varmark)
      return false;
    // Identity for now. Each call of ipfacnextgen2_densedata sorts the border part anew, while the
    // dense rows keep their places.
    for (int32_t v = 0; v < nv; ++v) dp->denseperm[v] = dp->denseinv[v] = v;
    return true;
  }

};

}  // namespace

int32_t ipfacnextgen2_denseblocks(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                  const spm32 *termsU, const spm32 *termsV,
                                  const spmat *colstore, const int32_t *densecol,
                                  const int32_t *densegroup, const int32_t *denseterm,
                                  const int32_t *dupmap) {
  sysenv *sys = f->sys;
  ipfac_densepart *dp = f->densepart;
  // The caller must have hung an empty dense part on the factor object; the results are written
  // into it.
  sysenv_assert(sys, kSrc, __LINE__, dp != nullptr);
  const int32_t n = f->numcols, ng = f->numgroups, nt = f->numterms;
  const int32_t ni = n + ng + nt;
  const int32_t vlen = colstore ? std::max(colstore->vlen, 0) : 0;
  densescratch tmp(sys);
  // Aggregate initialization matches these values with the fields by position, so a field added or
  // moved in the struct needs the same change here. The scratch requests are made in this order
  // and tested together below.
  densesetup ds{sys,      dp,         active,     groupsA, termsU, termsV, colstore,
                densecol, densegroup, denseterm,  dupmap,  n,      ng,     nt,
                ni,       vlen,       tmp,
                tmp.get<int32_t>(n),             // marked
                tmp.get<int32_t>(n),             // rep
                tmp.get<double>(n),              // ratio
                tmp.get<double>(vlen),           // wv
                tmp.get<int32_t>(vlen),          // wmark
                tmp.get<int32_t>(n),             // cgcnt
                tmp.get<int64_t>(int64_t{n} + 1),  // cgstart
                tmp.get<int32_t>(ni),            // blockof
                tmp.get<int32_t>(ni),            // stack
                tmp.get<int32_t>(ni),            // items
                tmp.get<int32_t>(n),             // num
                tmp.get<int32_t>(n),             // classhead
                tmp.get<int32_t>(n)};            // classnext
  if (tmp.failed()) return 1;
  // Has to come first: the block counts and the column order both depend on which columns are
  // folded.
  ds.duplicates();
  // The chain stops at the first phase that runs out of memory. Each phase reads what the ones
  // before it wrote, so the order is fixed.
  if (!ds.invert() || !ds.findblocks() || !ds.blockarrays() || !ds.countblocks()) return 1;
  ds.blockcolumns();
  ds.blockkinds();
  if (!ds.indexlists() || !ds.valuestorage() || !ds.densenumbering() || !ds.densevariables() ||
      !ds.numericarrays())
    return 1;
  return 0;
}

// Lists, without repeats, the rows in factor order in which variable v has an entry of U. The
// array bits must be all zero on entry and is zero again on return; rows needs room for m entries
// and comes back unsorted.
int32_t ipfacnextgen2_denserows(ipfac *f, const spmat *colstore, int32_t v, uint32_t *bits,
                                int32_t *rows) {
  const ipfac_densepart *dp = f->densepart;
  sysenv_assert(f->sys, kSrc, __LINE__, v >= 0 && v < dp->numdensevars);
  if (!colstore || !colstore->sub) return 0;
  const int32_t s = dp->varidx[v];
  int32_t cnt = 0;
  // Just the first list counts. Dense members of a group or term are variables themselves and must
  // not bring their rows in here.
  for (int32_t k = 0; k < dp->idxcnt[2 * s]; ++k) {
    const int32_t j = dp->idxcols[dp->idxstart[s] + k];
    for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e) {
      // The store uses the original row numbers, the factor its permuted positions.
      const int32_t p = f->iperm[colstore->sub[e]];
      if (!bitvec_test(bits, p)) {
        bitvec_setbit(bits, p);
        rows[cnt++] = p;
      }
    }
  }
  // Clearing the listed bits costs as much as the list is long, whereas clearing the whole array
  // would cost a pass over m for every variable.
  for (int32_t i = 0; i < cnt; ++i) bitvec_clearbit(bits, rows[i]);
  return cnt;
}

namespace {

// Factor of the dense rows: a dense order-I object in natural order.
int32_t dense_schursetup(ipfac *f, ipfac_densepart *dp) {
  const int32_t I = dp->densedim;
  int32_t failed = 0;
  dp->schur = spchol_create(f->sys, f->cotton, f->buf, f->buf2, f->menv, f->numthreads, I, 0,
                            nullptr, &failed);
  if (!dp->schur) return 1;
  // Panels of 64 to 256 columns let the factorization run panels side by
  // side. The width does not follow the thread count: the panels decide the
  // order of the sums, and the factor must be the same at every thread count.
  const int32_t width = std::min(std::max(I / (2 * kDenseNominalThreads) / 64 * 64, 64), 256);
  densescratch tmp(f->sys);
  int32_t *perm = tmp.get<int32_t>(I), *pw = tmp.get<int32_t>(I), *prow = tmp.get<int32_t>(I);
  int32_t *toend = tmp.get<int32_t>(I), *taskpanel = tmp.get<int32_t>(int64_t{I} + 1);
  int32_t *taskparent = tmp.get<int32_t>(I), *work = tmp.get<int32_t>(11 * int64_t{I});
  int64_t *work64 = tmp.get<int64_t>(2 * int64_t{I});
  if (tmp.failed()) return 1;
  // The natural order is kept because ipfacnextgen2_denselowrank adds the panels straight from K,
  // where row k is dense row k.
  for (int32_t k = 0; k < I; ++k) perm[k] = k;
  int32_t npanels = 0, ntask = 0;
  spchol *s = dp->schur;
  int32_t r = s->ops.order(s, f->cotton, 1, width, I, nullptr, nullptr, nullptr, nullptr, perm,
                           &npanels, pw, prow, toend, &ntask, taskpanel, taskparent, 0,
                           11 * int64_t{I}, work, 0, 2 * int64_t{I}, work64);
  if (r == 0)
    r = s->ops.analyze(s, I, nullptr, nullptr, nullptr, npanels, pw, prow, toend, ntask,
                       taskpanel, taskparent);
  // Results up to 3 go back to the caller as status; anything above is unexpected and stops the
  // program.
  if (r > 3) sysenv_fatal(f->sys, kSrc, __LINE__, "sr: %d\n", r);
  return r;
}

// dotA's pattern (a forward solve with the sparse right-hand side U, by rows
// of the sparse factor), U's entries by row and the chunks of dotA' dotA.
int32_t dense_dotasetup(ipfac *f, ipfac_densepart *dp, const spmat *colstore) {
  sysenv *sys = f->sys;
  const int32_t m = f->m, nv = dp->numdensevars;
  densescratch tmp(sys);
  uint32_t *bits = tmp.get<uint32_t>(bitvec_words(m));
  int32_t *rows = tmp.get<int32_t>(m);
  int32_t *bcount = tmp.get<int32_t>(m);
  int64_t *bstart = tmp.get<int64_t>(int64_t{m} + 1);
  if (tmp.failed()) return 1;
  double t0 = 0.0;
  ipfac_timerstart(f, &t0);
  // Counts the entries of U per row. The second run of the same loop fills them in, so nothing the
  // pattern depends on may change between the two.
  for (int32_t v = 0; v < nv; ++v) {
    const int32_t c = ipfacnextgen2_denserows(f, colstore, v, bits, rows);
    for (int32_t i = 0; i < c; ++i) ++bcount[rows[i]];
  }
  for (int32_t p = 0; p < m; ++p) bstart[p + 1] = bstart[p] + bcount[p];
  ipfac_timerstop(f, 111, &t0);  // ". B init"
  ipfac_timerstart(f, &t0);
  int32_t *bsub = tmp.get<int32_t>(bstart[m]);
  if (!bsub) return 1;
  for (int32_t p = 0; p < m; ++p) bcount[p] = 0;
  for (int32_t v = 0; v < nv; ++v) {
    const int32_t c = ipfacnextgen2_denserows(f, colstore, v, bits, rows);
    // Since v ascends, each row lists its variables in ascending order.
    for (int32_t i = 0; i < c; ++i) bsub[bstart[rows[i]] + bcount[rows[i]]++] = v;
  }
  ipfac_timerstop(f, 112, &t0);  // ". B"

  ipfac_timerstart(f, &t0);
  dp->dotacount = densealloc<int32_t>(sys, m);
  dp->dotastart = densealloc<int64_t>(sys, int64_t{m} + 1);
  dp->dotacolcount = densealloc<int32_t>(sys, nv);
  if (!dp->dotacount || !dp->dotastart || !dp->dotacolcount) return 1;
  spchol *L = f->chol;
  workcount work;
  workcount_init(&work);
  if (m > 0) {
    // Called twice. Without start and index arrays it delivers the counts, from which the storage
    // is sized; the second call writes the pattern into that storage.
    if (L->ops.symbolicsparse(L, 0, nv, bcount, bstart, bsub, dp->dotacount, dp->dotacolcount,
                              nullptr, nullptr, &work) != 0)
      return 1;
  }
  // Prefix sums with 64-bit starts, since filling in by the solve can make dotA much larger than
  // U.
  for (int32_t p = 0; p < m; ++p) dp->dotastart[p + 1] = dp->dotastart[p] + dp->dotacount[p];
  dp->dotannz = dp->dotastart[m];
  dp->dotasub = densealloc<int32_t>(sys, dp->dotannz);
  dp->dotaval = densealloc<double>(sys, dp->dotannz);
  if (!dp->dotasub || !dp->dotaval) return 1;
  if (m > 0 && L->ops.symbolicsparse(L, 0, nv, bcount, bstart, bsub, dp->dotacount,
                                     dp->dotacolcount, dp->dotastart, dp->dotasub, &work) != 0)
    return 1;
  ipfac_timerstop(f, 114, &t0);  // ". solve symbolic"
  workcount_copy(&f->flops[32], &work);  // "dotA flops"
  f->lstat[8] = bstart[m];
  f->lstat[9] = dp->dotannz;

  ipfac_timerstart(f, &t0);
  if (m > 0) {
    const int32_t r = L->ops.analyzesparse(L, 0, 0, nv, dp->dotacount, dp->dotastart,
                                           dp->dotasub, &dp->dotagrpstart, &dp->dotagrpdesc);
    if (r > 3) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", r);
    if (r != 0) return r;
  }
  ipfac_timerstop(f, 116, &t0);  // ". analyze solve"

  // U's entries by row position, for every column a variable holds itself.
  ipfac_timerstart(f, &t0);
  // Read further down in ipfacnextgen2_densesetupdup, where it decides under which counters the
  // work of the forward solve is booked.
  dp->notbuilt = nv < 4 ? 1 : 0;
  dp->heldstart = densealloc<int64_t>(sys, int64_t{m} + 1);
  if (!dp->heldstart) return 1;
  int64_t *hcnt = tmp.get<int64_t>(m);
  if (!hcnt) return 1;
  // Pass 0 counts per row and pass 1 fills. Here repeats are kept, because two columns held by one
  // variable may meet in the same row and their products must be added.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t v = 0; v < nv; ++v) {
      const int32_t s = dp->varidx[v];
      for (int32_t k = 0; k < dp->idxcnt[2 * s]; ++k) {
        const int32_t j = dp->idxcols[dp->idxstart[s] + k];
        if (!colstore || !colstore->sub) continue;
        for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e) {
          const int32_t p = f->iperm[colstore->sub[e]];
          if (pass == 1) {
            const int64_t at = dp->heldstart[p] + hcnt[p];
            // Each entry of U is stored as a recipe: the variable, the place of its factor in
            // idxval and the place of its value in the column store. Reloading U for new values
            // then needs no search.
            dp->heldvar[at] = v;
            dp->heldreal[at] = dp->idxstart[s] + k;
            dp->heldentry[at] = e;
          }
          ++hcnt[p];
        }
      }
    }
    if (pass == 0) {
      for (int32_t p = 0; p < m; ++p) {
        dp->heldstart[p + 1] = dp->heldstart[p] + hcnt[p];
        // The counter becomes the fill offset of the second pass.
        hcnt[p] = 0;
      }
      dp->heldvar = densealloc<int32_t>(sys, dp->heldstart[m]);
      dp->heldreal = densealloc<int32_t>(sys, dp->heldstart[m]);
      dp->heldentry = densealloc<int64_t>(sys, dp->heldstart[m]);
      if (!dp->heldvar || !dp->heldreal || !dp->heldentry) return 1;
    }
  }
  // Every entry must find its variable in its row of the predicted pattern.
  int32_t *slot = tmp.get<int32_t>(nv);
  if (!slot) return 1;
  // A value of -1 says that the variable is not in the current row.
  std::fill(slot, slot + nv, -1);
  for (int32_t p = 0; p < m; ++p) {
    const int64_t s = dp->dotastart[p];
    for (int32_t e = 0; e < dp->dotacount[p]; ++e) slot[dp->dotasub[s + e]] = e;
    // ipfacnextgen2_denseloadu looks places up in the same way but without a test, so it depends
    // on this check having passed for every row.
    for (int64_t h = dp->heldstart[p]; h < dp->heldstart[p + 1]; ++h)
      if (slot[dp->heldvar[h]] < 0)
        sysenv_fatal(sys, kSrc, __LINE__, "i: %d m: %d j: %d\n", p, m,
                     dp->idxcols[dp->heldreal[h]]);
    for (int32_t e = 0; e < dp->dotacount[p]; ++e) slot[dp->dotasub[s + e]] = -1;
  }
  ipfac_timerstop(f, 117, &t0);  // ". in A"

  // The way of forming the product: the distinct held columns (sparse) or
  // the solved patterns (dense).
  uint32_t *colbits = tmp.get<uint32_t>(bitvec_words(f->numcols));
  int32_t *cols = tmp.get<int32_t>(f->numcols);
  if (!colbits || !cols) return 1;
  int32_t ncols = 0;
  int64_t held = 0, collen = 0;
  for (int32_t v = 0; v < nv; ++v) {
    const int32_t s = dp->varidx[v];
    // Counts repeats, whereas collen below counts the length of each distinct column once.
    held += dp->idxcnt[2 * s];
    for (int32_t k = 0; k < dp->idxcnt[2 * s]; ++k) {
      const int32_t j = dp->idxcols[dp->idxstart[s] + k];
      if (!bitvec_test(colbits, j)) {
        bitvec_setbit(colbits, j);
        cols[ncols++] = j;
        if (colstore) collen += dense_veclen(colstore, j);
      }
    }
  }
  std::sort(cols, cols + ncols);
  // A cost for the way over the held columns: two operations per held column entry and per store
  // entry, doubled for the two directions, plus the solve with the sparse factor.
  const int64_t sparsecost =
      2 * (2 * held + collen) +
      (L ? static_cast<int64_t>(workcount_todouble(&L->biinf[SPCHOL_BI_SOLVEFLOPS])) : 0);
  // Two operations per entry of dotA. The test below favours this way by 2 m times 4: with m =
  // 1000 it is chosen unless it costs over 8000 more.
  const int64_t densecost = 2 * dp->dotannz;
  // The two products round differently: the choice must not follow the
  // thread count.
  if (densecost <= sparsecost + 2 * int64_t{m} * kDenseNominalThreads) {
    dp->productdense = 1;
    workcount_seti64(&f->flops[33], densecost);
  } else {
    dp->productdense = 0;
    // The sparse way needs the sorted list of distinct columns.
    dp->prodcols = densealloc<int32_t>(sys, ncols);
    if (!dp->prodcols) return 1;
    std::copy(cols, cols + ncols, dp->prodcols);
    dp->numprodcols = ncols;
    workcount_seti64(&f->flops[33], sparsecost);
  }

  // Chunks of the variables for dotA' dotA.
  ipfac_timerstart(f, &t0);
  int32_t w = 64;
  if (f->numthreads > 1) {
    // With 4 threads and 2000 variables, 2000 / 8 = 250 is rounded down to 192. That gives (2000 +
    // 191) / 192 = 11 chunks, the last one covering 1920 to 1999.
    w = nv / (2 * f->numthreads);
    w = w >= 256 ? 256 : (w < 128 ? 64 : w / 64 * 64);
  }
  dp->chunkwidth = w;
  dp->numchunks = nv > 0 ? (nv + w - 1) / w : 0;
  dp->chunkstart = densealloc<int32_t>(sys, int64_t{dp->numchunks} + 1);
  if (!dp->chunkstart) return 1;
  // The last bound is clipped to nv, because the width need not divide it.
  for (int32_t c = 0; c <= dp->numchunks; ++c) dp->chunkstart[c] = std::min(c * w, nv);
  int64_t pairs = 0;
  // A row with c entries adds to c (c + 1) / 2 places of the lower triangle, at two operations
  // each.
  for (int32_t p = 0; p < m; ++p) pairs += int64_t{dp->dotacount[p]} * (dp->dotacount[p] + 1);
  workcount_seti64(&f->flops[34], pairs);  // "  dotA'*dotA flops"
  workcount_seti64(&f->flops[25], pairs);  // ".dota'*dota flops"
  ipfac_timerstop(f, 118, &t0);  // "Setup dotA'*dotA"
  return 0;
}

}  // namespace

int32_t ipfacnextgen2_densesetup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                 const spm32 *termsU, const spm32 *termsV,
                                 const spmat *colstore, const kosm *barrows,
                                 const int32_t *densecol, const int32_t *densegroup,
                                 const int32_t *denseterm) {
  // With no duplicate map given, the set-up looks for duplicates itself.
  return ipfacnextgen2_densesetupdup(f, active, groupsA, termsU, termsV, colstore, barrows,
                                     densecol, densegroup, denseterm, nullptr);
}

int32_t ipfacnextgen2_densesetupdup(ipfac *f, const int32_t *active, const spm32 *groupsA,
                                    const spm32 *termsU, const spm32 *termsV,
                                    const spmat *colstore, const kosm *barrows,
                                    const int32_t *densecol, const int32_t *densegroup,
                                    const int32_t *denseterm, const int32_t *givendup) {
  sysenv *sys = f->sys;
  // An earlier dense part has to be released first, as a new one would overwrite its pointer.
  sysenv_assert(sys, kSrc, __LINE__, f->densepart == nullptr);
  const int32_t n = f->numcols, m = f->m;
  int32_t k = 0, t = 0;
  for (int32_t j = 0; densecol && j < n; ++j)
    if (densecol[j]) {
      // A dense column takes part in the scaling, so it cannot be inactive.
      sysenv_assert(sys, kSrc, __LINE__, !active || active[j] != 0);
      ++k;
    }
  for (int32_t g = 0; densegroup && g < f->numgroups; ++g) t += densegroup[g] != 0 ? 1 : 0;
  // A term counts twice because its two sides become two border entries.
  for (int32_t q = 0; denseterm && q < f->numterms; ++q) t += denseterm[q] != 0 ? 2 : 0;
  // The dense part stays null, which is how the data, factor and solve steps recognize that there
  // is nothing to do.
  if (k == 0 && t == 0) return 0;
  double t0 = 0.0, t1 = 0.0;
  ipfac_timerstart(f, &t0);

  ipfac_densepart *dp = sysenv_callocn<ipfac_densepart>(sys, kSrc, __LINE__, 1);
  if (!dp) return 1;
  // Hung on the factor object before it is filled, so that after an early return the arrays made
  // so far can still be reached and released.
  f->densepart = dp;

  // Rows that no sparse source touches.
  {
    // The inner scope gives this scratch memory back before the large arrays of dotA are made.
    densescratch tmp(sys);
    uint32_t *bits = tmp.get<uint32_t>(bitvec_words(m));
    int32_t *list = tmp.get<int32_t>(k);
    int32_t *dupmap = tmp.get<int32_t>(n);
    if (tmp.failed()) return 1;
    auto markcol = [&](int32_t j) {
      if (!colstore || !colstore->sub) return;
      for (int64_t e = colstore->ptrb[j]; e < colstore->ptre[j]; ++e)
        bitvec_setbit(bits, f->iperm[colstore->sub[e]]);
    };
    // Marks rows reached by active columns that stay in the sparse part. The next loops add
    // columns reached through sparse groups and rows touched by the bar part.
    for (int32_t j = 0; j < n; ++j)
      if ((!active || active[j]) && !(densecol && densecol[j])) markcol(j);
    for (int32_t g = 0; groupsA && g < f->numgroups; ++g) {
      if (densegroup && densegroup[g] != 0) continue;
      for (int64_t e = groupsA->ptr[g]; e < groupsA->ptr[g] + groupsA->nzs[g]; ++e)
        if (!(densecol && densecol[groupsA->sub[e]])) markcol(groupsA->sub[e]);
    }
    if (barrows) {
      ipfac_barindex bar;
      if (ipfacsetup_barindex(sys, m, barrows, &bar) != 0) return 1;
      for (int32_t i = 0; i < m; ++i)
        if (bar.colcount[i] > 0) bitvec_setbit(bits, f->iperm[i]);
      ipfacsetup_freebarindex(sys, &bar);
    }
    int32_t singular = 0;
    // Counts the rows left unmarked, which only dense items can reach.
    for (int32_t p = 0; p < m; ++p) singular += bitvec_test(bits, p) ? 0 : 1;
    f->istat[12] = singular;

    int32_t s = 0;
    for (int32_t j = 0; densecol && j < n; ++j)
      if (densecol[j]) list[s++] = j;
    // The value n lies outside the column range and thus means no class.
    for (int32_t j = 0; j < n; ++j) dupmap[j] = givendup ? givendup[j] : n;
    if (!givendup) {
      ipfac_timerstart(f, &t1);
      const int32_t r = ipfac_anadup(f, colstore, s, list, dupmap);
      ipfac_timerstop(f, 70, &t1);  // "..Factor setup ana. dup."
      if (r != 0) return r;
    }
    ipfac_timerstart(f, &t1);
    // From here on the sizes in the dense part are valid; the factor of the dense rows and the
    // pattern of dotA both build on them.
    const int32_t rb = ipfacnextgen2_denseblocks(f, active, groupsA, termsU, termsV, colstore,
                                                 densecol, densegroup, denseterm, dupmap);
    ipfac_timerstop(f, 109, &t1);  // ".Dense setup data struc."
    if (rb != 0) return rb;
  }

  const int64_t I = dp->densedim, P = dp->borderdim;
  if (I > 0) {
    const int32_t r = dense_schursetup(f, dp);
    if (r != 0) return r;
  }
  int64_t est = 0;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    // First group or term index of the block, since the dense columns come first.
    const int32_t s = dp->blockidxstart[b] + dp->blockndense[b];
    switch (dp->blockkind[b]) {
      case IPFAC_DENSE_GROUP: est += 3 * dp->idxcnt[2 * s + 1]; break;
      case IPFAC_DENSE_TERM:
      case IPFAC_DENSE_TWOGROUPS: est += 6 * dp->idxcnt[2 * s + 1]; break;
      case IPFAC_DENSE_INACTIVE: {
        const int64_t q = dp->blockncols[b];
        est += q * 2 * I * q;
        break;
      }
      default: break;
    }
  }
  workcount_seti64(&f->flops[28], est);
  if (dp->schur) workcount_copy(&f->flops[29], &dp->schur->biinf[SPCHOL_BI_FACTORFLOPS]);
  workcount_seti64(&f->flops[30], P * I * (P + 1) / 2 * 2 + P * I * (I + 1) / 2 * 2);
  workcount_seti64(&f->flops[31], P * P * (P + 1) / 3);

  ipfac_timerstart(f, &t1);
  // Uses varidx and the index lists, so it must follow the block set-up.
  const int32_t r = dense_dotasetup(f, dp, colstore);
  ipfac_timerstop(f, 110, &t1);  // "Setup dotA"
  if (r != 0) return r;

  // Work of the dense solve updates, and where the forward solve of U is
  // counted: with the sparse factor when the driver appends U to it.
  workcount su;
  workcount_copy(&su, &f->flops[33]);
  if (I > 0) {
    workcount w4;
    workcount_copy(&w4, &dp->schur->biinf[SPCHOL_BI_SOLVEFLOPS]);
    workcount_mulu64(&w4, 2);
    workcount_add(&su, &w4);
    // The coupling is applied once on the way down and once on the way up, with 2 I P operations
    // each time.
    workcount_addi64(&su, 4 * I * P);
  }
  workcount_addi64(&su, 2 * P * (P + 1));
  workcount_copy(&f->flops[35], &su);
  if (dp->notbuilt) {
    workcount_copy(&f->flops[23], &f->flops[32]);
  } else {
    workcount_init(&f->flops[23]);
    workcount_copy(&f->flops[21], &f->flops[32]);
    workcount_add(&f->flops[18], &f->flops[32]);
  }
  f->istat[13] = k + t;
  f->istat[14] = k;
  f->istat[15] = dp->numdup;
  workcount_copy(&f->flops[22], &f->flops[25]);
  for (int32_t c = 28; c <= 31; ++c) workcount_add(&f->flops[22], &f->flops[c]);
  ipfac_timerstop(f, 108, &t0);  // "Dense setup"
  return 0;
}

namespace {

// Work of the numeric block data: w (a vector over the plain columns, kept
// zero between uses) and the scaling.
struct densedatactx {
  ipfac_densepart *dp;
  const double *d;
  // Must be zero outside the entries being worked on, since gather reads it at all columns of an
  // index, whether or not the source has an entry there.
  double *w;
  void gather(int32_t s) const {
    const int32_t st = dp->idxstart[s], c = dp->idxcnt[2 * s] + dp->idxcnt[2 * s + 1];
    for (int32_t k = 0; k < c; ++k) dp->idxval[st + k] = w[dp->idxcols[st + k]];
  }
  // A dense column enters U unchanged, hence with the factor one. A duplicate has an empty list
  // and is passed over.
  void unit(int32_t s) const {
    if (dp->idxcnt[2 * s] > 0) dp->idxval[dp->idxstart[s]] = 1.0;
  }
  // Sum of the reals of index s times the work vector over d, over its first
  // list (first) or its second; with self the reals squared.
  double sum(int32_t s, bool first, bool self) const {
    // With x = 2, work value 3 and d = 4 an entry adds 3 x 2 / 4 = 1.5, or 2 x 2 / 4 = 1 with
    // self. The two lists are summed apart because the border needs the parts of plain and dense
    // members separately.
    const int32_t st = dp->idxstart[s], c1 = dp->idxcnt[2 * s], c2 = dp->idxcnt[2 * s + 1];
    const int32_t lo = first ? 0 : c1, hi = first ? c1 : c1 + c2;
    double r = 0.0;
    for (int32_t k = lo; k < hi; ++k) {
      const int32_t j = dp->idxcols[st + k];
      const double x = dp->idxval[st + k];
      r += (self ? x : w[j]) * x / d[j];
    }
    return r;
  }
  // Overwrites and does not add. The matching clear call must name the same source vector, or
  // stale values would leak into the next gather.
  void scatter(const spm32 *a, int32_t k, double scale) const {
    for (int64_t e = a->ptr[k]; e < a->ptr[k] + a->nzs[k]; ++e) w[a->sub[e]] = a->val[e] * scale;
  }
  void clear(const spm32 *a, int32_t k) const {
    for (int64_t e = a->ptr[k]; e < a->ptr[k] + a->nzs[k]; ++e) w[a->sub[e]] = 0.0;
  }
  void clearindex(int32_t s) const {
    const int32_t st = dp->idxstart[s], c = dp->idxcnt[2 * s] + dp->idxcnt[2 * s + 1];
    for (int32_t k = 0; k < c; ++k) w[dp->idxcols[st + k]] = 0.0;
  }
  void scatterindex(int32_t s) const {
    const int32_t st = dp->idxstart[s], c = dp->idxcnt[2 * s] + dp->idxcnt[2 * s + 1];
    for (int32_t k = 0; k < c; ++k) w[dp->idxcols[st + k]] = dp->idxval[st + k];
  }
};

// Negative pivots are accepted, as the border may be indefinite; zero, infinity and NaN are not.
bool dense_badpivot(double v) { return v == 0.0 || !std::isfinite(v); }

// The nine numbers of a 2 x 2 capacitance block C = [[a, c], [c, b]]: the
// LDL' factor of -C, -C^-1 packed lower, and the three first-list sums.
int32_t dense_store2x2(double *val, double a, double b, double c, double sxx, double sxy,
                       double syy) {
  // The pair is eliminated in the given order without exchanging its two entries, so a has to be a
  // usable pivot by itself. The result 3 reports a numerical failure.
  if (dense_badpivot(a)) return 3;
  const double det = b * a - c * c;
  if (dense_badpivot(det)) return 3;
  const double e = 1.0 / det;
  // For a = 2, b = 3, c = 1 the determinant is 5 and the first six numbers are -2, 0.5, -2.5,
  // -0.6, 0.2 and -0.4: pivot, multiplier and second pivot of -C, then the lower triangle of
  // -C^-1.
  const double out[9] = {-a, c / a, c * c / a - b, -b * e, c * e, -a * e, sxx, sxy, syy};
  std::copy(out, out + 9, val);
  return 0;
}

}  // namespace

// Refills all values that depend on the scaling: the factors of the index lists, the block
// numbers, the column scales and the order of the border. The patterns stay as set up. Returns 1
// when out of memory and 3 on a numerical failure.
int32_t ipfacnextgen2_densedata(ipfac *f, const double *d, const spm32 *groupsA,
                                const double *groupw, const spm32 *termsU,
                                const spm32 *termsV) {
  sysenv *sys = f->sys;
  ipfac_densepart *dp = f->densepart;
  if (!dp) return 0;
  const int32_t n = f->numcols, ng = f->numgroups;
  double *w = static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, f->buf, sizeof(double) * std::max(n, 1)));
  int32_t *posmap = static_cast<int32_t *>(
      bufenv_getbuf(kSrc, __LINE__, f->buf, sizeof(int32_t) * std::max(n, 1)));
  if (!w || !posmap) {
    if (w) bufenv_release(kSrc, __LINE__, f->buf, &w);
    if (posmap) bufenv_release(kSrc, __LINE__, f->buf, &posmap);
    return 1;
  }
  // The pool may hand back a used buffer, while the gathering below relies on zeros.
  std::fill(w, w + n, 0.0);
  std::fill(posmap, posmap + n, 0);
  densedatactx cx{dp, d, w};
  int32_t status = 0;
  for (int32_t b = 0; b < dp->numblocks && status == 0; ++b) {
    const int32_t kind = dp->blockkind[b], q = dp->blockncols[b], nd = dp->blockndense[b];
    const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
    const int32_t s0 = dp->blockidxstart[b];
    double *val = dp->blockvals + dp->blockvalstart[b];
    if (kind != IPFAC_DENSE_INACTIVE) {
      sysenv_assert(sys, kSrc, __LINE__, kind == IPFAC_DENSE_SINGLE || dp->blockndup[b] == 0);
      for (int32_t k = 0; k < q; ++k) {
        if (kind == IPFAC_DENSE_TWOGROUPS && d[cols[k]] < 0.0) status = 3;
        // Stored as the root because the dense rows are scaled by it on both sides; code that
        // needs d itself squares it.
        val[k] = std::sqrt(d[cols[k]]);
      }
      if (status != 0) break;
      // A dense column's factor is one whatever the scaling, so it can be set before the kinds are
      // told apart.
      for (int32_t s = s0; s < s0 + nd; ++s) cx.unit(s);
    }
    switch (kind) {
      case IPFAC_DENSE_SINGLE:
        break;
      case IPFAC_DENSE_DECOUPLED:
      case IPFAC_DENSE_GROUP: {
        const int32_t s = s0 + nd, g = dp->idxsource[s] - n;
        sysenv_assert(sys, kSrc, __LINE__, g >= 0 && g < ng);
        const double wg = groupw[g];
        // The inverse of the group weight enters the block, so the weight must be finite and
        // nonzero.
        if (dense_badpivot(wg)) {
          status = 3;
          break;
        }
        cx.scatter(groupsA, g, 1.0);
        cx.gather(s);
        cx.clear(groupsA, g);
        const double s1 = cx.sum(s, true, true), s2 = cx.sum(s, false, true);
        // For weight 0.5, s1 = 3 and s2 = 1 the two numbers are -6 and 3. Their sum -3 = -(1 / 0.5
        // + 1) leaves out the plain columns, and it is this sum that goes on the border.
        val[q] = -1.0 / wg - (s1 + s2);
        val[q + 1] = s1;
        break;
      }
      case IPFAC_DENSE_TERM: {
        const int32_t s = s0 + nd, t = (dp->idxsource[s] - n - ng) / 2;
        sysenv_assert(sys, kSrc, __LINE__, termsV->nzs[t] == 1);
        const int32_t p = termsV->sub[termsV->ptr[t]];
        const double delta = termsV->val[termsV->ptr[t]];
        const int64_t u0 = termsU->ptr[t], u1 = u0 + termsU->nzs[t];
        double up = 0.0, mu = 0.0;
        int32_t h = -1;
        // Finds u_p and the entry of largest size beside it; mu stays zero if u has nothing beside
        // p.
        for (int64_t e = u0; e < u1; ++e) {
          const int32_t j = termsU->sub[e];
          if (j == p) up = termsU->val[e];
          else if (std::fabs(termsU->val[e]) > std::fabs(mu)) mu = termsU->val[e], h = j;
        }
        if (mu != 0.0) {
          // u has entries beside p. The V side's list holds p alone, so the
          // pair x = u / (2 u_p), y = u / mu cannot carry the term; the two
          // sides can: delta (u e_p' + e_p u') = [u e_p] [[0, delta], [delta,
          // 0]] [u e_p]', whose weight inverse only adds 1/delta to c.
          cx.scatter(termsU, t, 1.0);
          cx.gather(s);
          cx.clear(termsU, t);
          // The second vector is the unit vector of p, set by hand and taken back right after
          // gathering.
          w[p] = 1.0;
          cx.gather(s + 1);
          w[p] = 0.0;
          // Puts the second vector back into the work vector, so that sums over the first index
          // without self give the mixed products of the two.
          cx.scatterindex(s + 1);
          const double sxx = cx.sum(s, true, true), sxx2 = cx.sum(s, false, true);
          const double sxy = cx.sum(s, true, false), sxy2 = cx.sum(s, false, false);
          const double syy = cx.sum(s + 1, true, true), syy2 = cx.sum(s + 1, false, true);
          cx.clearindex(s + 1);
          status = dense_store2x2(val + q, sxx + sxx2, syy + syy2, sxy + sxy2 + 1.0 / delta, sxx,
                                  sxy, syy);
        } else if (std::fabs(up) > 1e-14) {
          cx.scatter(termsU, t, 1.0 / (2.0 * up));
          // Here u is u_p e_p alone, so the term is 2 delta u_p e_p e_p'. Setting this entry to
          // one makes the first vector e_p itself.
          w[p] = 1.0;
          cx.gather(s);
          if (mu != 0.0) {
            cx.scatter(termsU, t, 1.0 / mu);
            w[h] = 1.0;
          } else {
            cx.clear(termsU, t);
          }
          cx.gather(s + 1);
          cx.clear(termsU, t);
          cx.scatterindex(s + 1);
          const double sxx = cx.sum(s, true, true), sxx2 = cx.sum(s, false, true);
          const double sxy = cx.sum(s, true, false), sxy2 = cx.sum(s, false, false);
          const double syy = cx.sum(s + 1, true, true), syy2 = cx.sum(s + 1, false, true);
          cx.clearindex(s + 1);
          // The last part is the inverse weight of e_p: for delta = 3 and u_p = 2 the weight is 12
          // and 1/12 is added.
          const double a = sxx + sxx2 + 1.0 / (2.0 * delta * up);
          const double c = sxy + sxy2;
          const double bb = syy + syy2 + (mu != 0.0 ? -2.0 * up / (mu * mu * delta) : 1.0);
          status = dense_store2x2(val + q, a, bb, c, sxx, sxy, syy);
        } else {
          for (int64_t e = u0; e < u1; ++e)
            sysenv_assert(sys, kSrc, __LINE__, termsU->val[e] == 0.0 || termsU->sub[e] == p);
          // With u negligible the term adds nothing. Both vectors become zero, and the pair gets
          // delta times the identity below so that its two border entries still have usable
          // pivots.
          for (int32_t ss = s; ss < s + 2; ++ss)
            std::fill(dp->idxval + dp->idxstart[ss], dp->idxval + dp->idxstart[ss + 1], 0.0);
          if (dense_badpivot(delta)) {
            status = 3;
            break;
          }
          const double out[9] = {delta, 0.0, delta, 1.0 / delta, 0.0, 1.0 / delta, 0.0, 0.0, 0.0};
          std::copy(out, out + 9, val + q);
        }
        break;
      }
      case IPFAC_DENSE_TWOGROUPS: {
        const int32_t s = s0 + nd;
        const int32_t g1 = dp->idxsource[s] - n, g2 = dp->idxsource[s + 1] - n;
        sysenv_assert(sys, kSrc, __LINE__, g1 >= 0 && g1 < ng && g2 >= 0 && g2 < ng);
        // Both inverse weights go on the diagonal of the pair, so both must be finite and nonzero.
        if (dense_badpivot(groupw[g1]) || dense_badpivot(groupw[g2])) {
          status = 3;
          break;
        }
        cx.scatter(groupsA, g1, 1.0);
        cx.gather(s);
        cx.clear(groupsA, g1);
        cx.scatter(groupsA, g2, 1.0);
        cx.gather(s + 1);
        cx.clear(groupsA, g2);
        cx.scatterindex(s + 1);
        const double sxx = cx.sum(s, true, true), sxx2 = cx.sum(s, false, true);
        const double sxy = cx.sum(s, true, false), sxy2 = cx.sum(s, false, false);
        const double syy = cx.sum(s + 1, true, true), syy2 = cx.sum(s + 1, false, true);
        cx.clearindex(s + 1);
        // The weights touch the diagonal only; the two groups meet in the mixed sum alone.
        status = dense_store2x2(val + q, sxx + sxx2 + 1.0 / groupw[g1],
                                syy + syy2 + 1.0 / groupw[g2], sxy + sxy2, sxx, sxy, syy);
        break;
      }
      case IPFAC_DENSE_INACTIVE: {
        std::fill(val, val + int64_t{q} * q, 0.0);
        // Places are stored plus one, so that zero can mean a column outside the block.
        for (int32_t k = 0; k < q; ++k) posmap[cols[k]] = k + 1;
        for (int32_t s = s0; s < s0 + dp->blockdim[b]; ++s) {
          const int32_t g = dp->idxsource[s] - n;
          sysenv_assert(sys, kSrc, __LINE__, g >= 0 && g < ng && dp->idxcnt[2 * s] == 1);
          // Each group of such a block must hold all of its columns and have weight one, so the
          // matrix is full and no weight has to be stored.
          sysenv_assert(sys, kSrc, __LINE__, groupsA->nzs[g] == q && groupw[g] == 1.0);
          dp->idxval[dp->idxstart[s]] = 1.0;
          const int32_t row = s - s0;
          for (int64_t e = groupsA->ptr[g]; e < groupsA->ptr[g] + q; ++e) {
            const int32_t col = posmap[groupsA->sub[e]] - 1;
            sysenv_assert(sys, kSrc, __LINE__, col >= 0);
            // Column-major, with one row per group and one column per block column.
            val[row + int64_t{col} * q] = groupsA->val[e];
          }
        }
        // Back to zero for the next block, touching just the entries that were set.
        for (int32_t k = 0; k < q; ++k) posmap[cols[k]] = 0;
        break;
      }
      default:
        sysenv_assert(sys, kSrc, __LINE__, false);
    }
  }
  // Both buffers are returned before the status is looked at, so a numerical failure leaves
  // nothing behind.
  bufenv_release(kSrc, __LINE__, f->buf, &w);
  bufenv_release(kSrc, __LINE__, f->buf, &posmap);
  if (status != 0) return status;

  // Column scales: duplicates first, then the dense rows.
  int32_t at = 0;
  for (int32_t b = 0; b < dp->numblocks; ++b)
    if (dp->blockkind[b] == IPFAC_DENSE_SINGLE && dp->blockndup[b] > 0)
      dp->densescale[at++] = dp->blockvals[dp->blockvalstart[b]];
  sysenv_assert(sys, kSrc, __LINE__, at == dp->numdup);
  // Must walk the blocks in the same order as the dense numbering. The rows of inactive blocks
  // take a place too, with scale one, to keep the count in step.
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const double *val = dp->blockvals + dp->blockvalstart[b];
    if (dp->blockkind[b] == IPFAC_DENSE_INACTIVE) {
      for (int32_t k = 0; k < dp->blockncols[b]; ++k) dp->densescale[at++] = 1.0;
    } else {
      for (int32_t k = dp->blockndup[b]; k < dp->blockndense[b]; ++k)
        dp->densescale[at++] = val[k];
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, at == dp->numdup + dp->densedim);
  // A duplicate a_j = rho a_r folds into its representative: afterwards
  // s_r^2 = d_r + sum rho^2 d_j.
  for (int32_t k = 0; k < dp->numdup; ++k) {
    double &sj = dp->densescale[k];
    double &sr = dp->densescale[dp->duptarget[k]];
    // With rho = 2, s_j = 2 and s_r = 3, t is 4/3 and the common factor 5/3, so s_r becomes 5, the
    // root of 9 + 4 x 4. If several duplicates share a representative, each one sees the scale
    // left by the one before.
    const double t = dp->dupscale[k] * sj / sr;
    dp->dupt[k] = t;
    // Taken before both scales change; the solve needs the ratio as it was at this fold.
    dp->dupsratio[k] = sj / sr;
    const double g = std::sqrt(t * t + 1.0);
    sj *= g;
    sr *= g;
  }
  if (dp->densedim > 0 && dp->schur) dp->schur->ops.zerofactor(dp->schur);

  // Border diagonal and its order: entries that are not positive first.
  const int32_t I = dp->densedim, nv = dp->numdensevars;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const int32_t kind = dp->blockkind[b], q = dp->blockncols[b];
    const int32_t s = dp->blockidxstart[b] + dp->blockndense[b];
    const double *val = dp->blockvals + dp->blockvalstart[b];
    if (kind == IPFAC_DENSE_GROUP) dp->borderdiag[dp->idxvar[s]] = -val[q];
    if (kind == IPFAC_DENSE_TERM || kind == IPFAC_DENSE_TWOGROUPS) {
      // With the sign turned, these are the diagonal entries of the pair's matrix C after its
      // first pivot step, a and b - c^2 / a.
      dp->borderdiag[dp->idxvar[s]] = -val[q];
      dp->borderdiag[dp->idxvar[s + 1]] = -val[q + 2];
    }
  }
  for (int32_t v = 0; v < nv; ++v) dp->denseperm[v] = v;
  // Sorts the border only, starting at position I; the dense rows must keep their places. The
  // stable sort leaves equal entries in block order.
  std::stable_sort(dp->denseperm + I, dp->denseperm + nv, [dp](int32_t x, int32_t y) {
    return dp->borderdiag[x] < dp->borderdiag[y];
  });
  for (int32_t p = 0; p < nv; ++p) dp->denseinv[dp->denseperm[p]] = p;
  dp->numnonpos = 0;
  // For diagonal entries 4, -1, 2 the order becomes -1, 2, 4 and the count is 1. It marks where
  // the factorization of the border changes sign.
  while (dp->numnonpos < dp->borderdim && !(dp->borderdiag[dp->denseperm[I + dp->numnonpos]] > 0.0))
    ++dp->numnonpos;
  return 0;
}

namespace {

// One chunk of K = dotA' dotA over the sparser rows of dotA: the columns
// (positions) [lo, hi) of the lower triangle, accumulated row by row so that
// every thread count adds in the same order.
struct densekctx {
  ipfac_densepart *dp;
  int32_t m;
};

void dense_kchunk(int32_t c, void *user) {
  const auto *cx = static_cast<const densekctx *>(user);
  ipfac_densepart *dp = cx->dp;
  // 64 bits, because pa * k below can exceed the 32-bit range.
  const int64_t k = dp->numdensevars;
  const int32_t lo = dp->chunkstart[c], hi = dp->chunkstart[c + 1];
  double *K = dp->K;
  for (int32_t p = 0; p < cx->m; ++p) {
    // The same test as in dense_kproduct, so each row of dotA is added either here or through a
    // panel and not twice.
    if (paneled(k, dp->dotacount[p])) continue;
    const int64_t s = dp->dotastart[p], e = s + dp->dotacount[p];
    for (int64_t a = s; a < e; ++a) {
      const int32_t pa = dp->denseinv[dp->dotasub[a]];
      // Each chunk owns whole columns of K, so no two chunks write the same entry.
      if (pa < lo || pa >= hi) continue;
      const double va = dp->dotaval[a];
      if (va == 0.0) continue;
      for (int64_t b = s; b < e; ++b) {
        const int32_t pb = dp->denseinv[dp->dotasub[b]];
        // Positions are compared and not places in the row: the border is sorted, so ascending
        // variables need not have ascending positions.
        if (pb >= pa) K[pb + pa * k] += va * dp->dotaval[b];
      }
    }
  }
}

int32_t dense_mres(sysenv *sys, int32_t st);

// K = dotA' dotA into the lower triangle of K. The rows of dotA that hold
// at least a quarter of the dense variables (of 32 or more) are gathered,
// kDensePanelRows at a time, into a dense panel (rows by positions) whose product goes
// through the parallel rank-k update; the sparser rows add their pairs
// directly, by column chunks in parallel. Every step has a fixed order and
// split, so every thread count sums alike.
int32_t dense_kproduct(ipfac *f, double *K) {
  ipfac_densepart *dp = f->densepart;
  mathenv *menv = f->menv;
  const int32_t m = f->m, nv = dp->numdensevars;
  const int64_t k = nv, R = kDensePanelRows;
  // Shares kwork with the products for the inactive blocks, which start only when this function is
  // done.
  double *P = dp->kwork;
  int32_t rows = 0, status = 0;
  densekctx kc{dp, m};
  if (k < kDensePanelMinVars) {  // no panels: every row by pairs
    cotton_for32(f->cotton, f->numthreads > 1 ? 1 : 0, 0, dp->numchunks, 1, dense_kchunk, &kc);
    return 0;
  }
  auto flush = [&] {
    // Nothing gathered or an earlier failure: the first bad status is kept and no further product
    // is started.
    if (rows == 0 || status != 0) return;
    int32_t st = 0;
    menv->ops.psyrk(menv, f->cotton, f->numthreads, MATHENV_COLMAJOR, MATHENV_LOWER,
                    MATHENV_TRANS, nv, rows, 1.0, P, static_cast<int32_t>(R), 1.0, K, nv, &st);
    status = dense_mres(f->sys, st);
    // The next rows have other patterns and write just their own entries, so leftovers would count
    // as values.
    std::fill(P, P + R * k, 0.0);
    rows = 0;
  };
  std::fill(P, P + R * k, 0.0);
  bool sparse = false;
  for (int32_t p = 0; p < m && status == 0; ++p) {
    const int32_t cnt = dp->dotacount[p];
    if (cnt == 0) continue;
    // Only noted here; all sparser rows are added together after the last panel.
    if (!paneled(k, cnt)) {
      sparse = true;
      continue;
    }
    const int64_t s = dp->dotastart[p];
    for (int32_t e = 0; e < cnt; ++e)
      P[rows + dp->denseinv[dp->dotasub[s + e]] * R] = dp->dotaval[s + e];
    // With 300 gathered rows there are products over 128, 128 and 44 rows, the last one from the
    // call after the loop.
    if (++rows == R) flush();
  }
  flush();
  if (status == 0 && sparse) {
    cotton_for32(f->cotton, f->numthreads > 1 ? 1 : 0, 0, dp->numchunks, 1, dense_kchunk, &kc);
  }
  return status;
}

int32_t dense_mres(sysenv *sys, int32_t st) {
  // Statuses 1 and 3 are handed to the caller; any other nonzero result is unexpected and stops
  // the program. The variant dense_sr below lets 2 through as well.
  if (st == 1 || st == 3) return st;
  if (st != 0) sysenv_fatal(sys, kSrc, __LINE__, "mres: %d\n", st);
  return 0;
}

int32_t dense_sr(sysenv *sys, int32_t st) {
  if (st >= 1 && st <= 3) return st;
  if (st != 0) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", st);
  return 0;
}

// Symmetric access to the lower triangle of a column-major matrix.
inline double &dense_lower(double *B, int64_t ld, int32_t i, int32_t j) {
  return i >= j ? B[i + j * ld] : B[j + i * ld];
}

}  // namespace

void ipfacnextgen2_denseloadu(ipfac *f, const spmat *colstore) {
  ipfac_densepart *dp = f->densepart;
  // Needed since the loop adds, and since the pattern also has places that only the forward solve
  // will fill.
  std::fill(dp->dotaval, dp->dotaval + dp->dotannz, 0.0);
  for (int32_t p = 0; p < f->m; ++p) {
    const int64_t s = dp->dotastart[p];
    // The map from variable to place is not reset between rows. Stale entries do no harm because
    // each held variable was found in its row's pattern during set-up.
    for (int32_t e = 0; e < dp->dotacount[p]; ++e) dp->varmark[dp->dotasub[s + e]] = e;
    for (int64_t h = dp->heldstart[p]; h < dp->heldstart[p + 1]; ++h)
      dp->dotaval[s + dp->varmark[dp->heldvar[h]]] +=
          dp->idxval[dp->heldreal[h]] * colstore->val[dp->heldentry[h]];
  }
}

// Forms and factors the dense system from the data of ipfacnextgen2_densedata and the sparse
// factor, which must both be up to date. Returns 0, or the status of the first step that failed.
int32_t ipfacnextgen2_denselowrank(ipfac *f, const spmat *colstore) {
  sysenv *sys = f->sys;
  mathenv *menv = f->menv;
  ipfac_densepart *dp = f->densepart;
  if (!dp || dp->numdensevars == 0) return 0;
  const int32_t nv = dp->numdensevars, I = dp->densedim, J = dp->borderdim;
  const int64_t k = nv;
  double t30 = 0.0, t = 0.0;
  ipfac_timerstart(f, &t30);

  // dotA = L^-1 U on the predicted pattern.
  if (!dp->dotaloaded && dp->dotannz > 0) {
    ipfac_timerstart(f, &t);
    // Skipped when dotaloaded says that dotaval already holds the solved values. Otherwise U is
    // loaded into the pattern and the solve below overwrites it in place.
    ipfacnextgen2_denseloadu(f, colstore);
    const int32_t st = f->chol->ops.solvesparsepull(f->chol, f->cotton, f->numthreads, 0, 0, nv,
                                                     dp->dotacount, dp->dotastart, dp->dotasub,
                                                     dp->dotaval, dp->dotagrpstart,
                                                     dp->dotagrpdesc);
    ipfac_timerstop(f, 31, &t);  // "  dense dota"
    if (st == 1) return 1;
    if (st != 0) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", st);
  }

  // K = dotA' dotA in position order, both triangles.
  ipfac_timerstart(f, &t);
  double *K = dp->K;
  std::fill(K, K + k * k, 0.0);
  const int32_t kst = dense_kproduct(f, K);
  if (kst != 0) {
    ipfac_timerstop(f, 35, &t);
    ipfac_timerstop(f, 30, &t30);
    return kst;
  }
  double t44 = 0.0;
  ipfac_timerstart(f, &t44);
  // The two-sided product with B and the scaling below work on the full square.
  for (int64_t j = 0; j < k; ++j)
    for (int64_t i = j + 1; i < k; ++i) K[j + i * k] = K[i + j * k];
  ipfac_timerstop(f, 44, &t44);  // "      setup"
  ipfac_timerstop(f, 35, &t);  // "  dota^T * dota"

  // Kind-7 blocks: K := B~ K B~' with B on the block's diagonal.
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    if (dp->blockkind[b] != IPFAC_DENSE_INACTIVE) continue;
    const int32_t q = dp->blockncols[b], o = dp->blockrowstart[b];
    const double *B = dp->blockvals + dp->blockvalstart[b];
    // Each one-sided product goes to kwork first and is then copied back, since its input lies in
    // K itself.
    double *tmp = dp->kwork;
    int32_t st = 0;
    menv->ops.gemm(menv, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_NOTRANS, q, nv, q, 1.0, B, q,
                   K + o, nv, 0.0, tmp, q, &st);
    if (st == 0)
      for (int64_t c = 0; c < k; ++c)
        for (int32_t i = 0; i < q; ++i) K[o + i + c * k] = tmp[i + c * q];
    if (st == 0)
      menv->ops.gemm(menv, MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, nv, q, q, 1.0,
                     K + int64_t{o} * k, nv, B, q, 0.0, tmp, nv, &st);
    if (st == 0)
      for (int32_t c = 0; c < q; ++c)
        for (int64_t i = 0; i < k; ++i) K[i + (o + c) * k] = tmp[i + c * k];
    const int32_t r = dense_mres(sys, st);
    if (r != 0) return r;
  }

  // "    final": the dense rows as I + S K S into the Schur factor's panels
  // ("      dotl"), then the coupling C (dense rows x border) and the border
  // B = -K on the border. The scaling and the unit diagonal touch only the
  // dense rows and columns of K, which the coupling and border do not read.
  double t43 = 0.0, t45 = 0.0;
  ipfac_timerstart(f, &t43);
  // The scales of the duplicates come first in the array and have no row in K.
  const double *srow = dp->densescale + dp->numdup;
  int32_t status = 0;
  if (I > 0) {
    ipfac_timerstart(f, &t45);
    for (int32_t c = 0; c < I; ++c)
      for (int32_t r = 0; r < I; ++r) K[r + c * k] *= srow[r] * srow[c];
    for (int32_t r = 0; r < I; ++r) K[r + r * k] += 1.0;
    spchol *S = dp->schur;
    // Panels are added to what the factor holds, so it must be empty first.
    S->ops.zerofactor(S);
    int32_t npan = 0, *width = nullptr, *rows = nullptr, *subs = nullptr;
    int64_t *substart = nullptr;
    S->ops.getfactor(S, nullptr, &npan, &width, &rows, nullptr, &substart, &subs, nullptr,
                     nullptr);
    for (int32_t p = 0; p < npan && status == 0; ++p) {
      // The factor keeps the natural order, so a panel's first index is also its row and column in
      // K, and the panel starts on the diagonal.
      const int32_t c0 = subs[substart[p]];
      status = dense_sr(sys, S->ops.adddensetopanel(S, p, 1, 1.0, K + c0 + c0 * k, nv));
    }
    ipfac_timerstop(f, 45, &t45);  // "      dotl"
  }
  double *C = dp->coupling, *Bd = dp->border;
  // Row I + c and column r lie in the lower triangle of K, where the scaling above has not
  // written.
  for (int32_t c = 0; c < J; ++c)
    for (int32_t r = 0; r < I; ++r) C[r + int64_t{c} * I] = K[(I + c) + int64_t{r} * k];
  for (int32_t c = 0; c < J; ++c)
    for (int32_t r = c; r < J; ++r) Bd[r + int64_t{c} * J] = -K[(I + r) + (I + c) * k];
  ipfac_timerstop(f, 43, &t43);  // "    final"
  if (status != 0) {
    ipfac_timerstop(f, 30, &t30);
    return status;
  }

  ipfac_timerstart(f, &t);
  double t48 = 0.0;
  ipfac_timerstart(f, &t48);
  // Dense members of a group or term side enter through their own rows.
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const int32_t kind = dp->blockkind[b];
    if (kind != IPFAC_DENSE_GROUP && kind != IPFAC_DENSE_TERM && kind != IPFAC_DENSE_TWOGROUPS)
      continue;
    const int32_t nd = dp->blockndense[b], s0 = dp->blockidxstart[b] + nd;
    const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
    const double *val = dp->blockvals + dp->blockvalstart[b];
    for (int32_t s = s0; s < dp->blockidxstart[b + 1]; ++s) {
      // The border is addressed by its sorted place, not by its variable number.
      const int32_t bt = dp->denseinv[dp->idxvar[s]] - I;
      const int32_t st = dp->idxstart[s] + dp->idxcnt[2 * s];
      for (int32_t e = 0; e < dp->idxcnt[2 * s + 1]; ++e) {
        const int32_t j = dp->idxcols[st + e];
        // A linear search suffices: the dense columns are the first nd of the block.
        int32_t place = 0;
        while (place < nd && cols[place] != j) ++place;
        sysenv_assert(sys, kSrc, __LINE__, place < nd);
        const double qj = val[place];
        // With qj the root of d_j, this subtracts g_j / d_j. It has to come before the row scaling
        // below, which then turns it into g_j / qj.
        C[dp->blockrowstart[b] + place + int64_t{bt} * I] -= dp->idxval[st + e] / (qj * qj);
      }
    }
  }
  // The coupling's rows scaled like the dense rows.
  for (int32_t c = 0; c < J; ++c)
    for (int32_t r = 0; r < I; ++r) C[r + int64_t{c} * I] *= srow[r];

  if (I > 0) {
    spchol *S = dp->schur;
    status = dense_sr(sys, S->ops.factor(S, f->cotton, nullptr, nullptr));
    // Replaces C by L^-1 C. The product below adds C'C to the border, and the solve uses C in this
    // form too.
    if (status == 0 && J > 0)
      status = dense_sr(sys, S->ops.solvelmulti(S, f->cotton, f->numthreads, 1, 0, J, C, I));
    if (status == 0 && J > 0) {
      int32_t st = 0;
      menv->ops.psyrk(menv, f->cotton, f->numthreads, MATHENV_COLMAJOR, MATHENV_LOWER,
                      MATHENV_TRANS, J, I, 1.0, C, I, 1.0, Bd, J, &st);
      status = dense_mres(sys, st);
    }
  }

  // Block data on the border.
  for (int32_t b = 0; b < dp->numblocks && status == 0 && J > 0; ++b) {
    const int32_t kind = dp->blockkind[b], q = dp->blockncols[b];
    const int32_t s = dp->blockidxstart[b] + dp->blockndense[b];
    const double *val = dp->blockvals + dp->blockvalstart[b];
    if (kind == IPFAC_DENSE_GROUP) {
      const int32_t bt = dp->denseinv[dp->idxvar[s]] - I;
      // The sum is minus the inverse weight and the share of the dense members. The share of the
      // plain columns, included in the first number, is cancelled by the second.
      Bd[bt + int64_t{bt} * J] += val[q] + val[q + 1];
    } else if (kind == IPFAC_DENSE_TERM || kind == IPFAC_DENSE_TWOGROUPS) {
      const int32_t b1 = dp->denseinv[dp->idxvar[s]] - I;
      const int32_t b2 = dp->denseinv[dp->idxvar[s + 1]] - I;
      // The plain columns' sums go in before the pair is turned, the two pivots after it: the turn
      // makes -C diagonal, so its part can be added as val[q] and val[q + 2].
      dense_lower(Bd, J, b1, b1) += val[q + 6];
      dense_lower(Bd, J, b2, b1) += val[q + 7];
      dense_lower(Bd, J, b2, b2) += val[q + 8];
      const double l = val[q + 1];
      // Saved because the lines below overwrite these entries while still needing the old ones.
      const double o11 = dense_lower(Bd, J, b1, b1), o21 = dense_lower(Bd, J, b2, b1);
      const double o22 = dense_lower(Bd, J, b2, b2);
      for (int32_t c = 0; c < J; ++c)
        if (c != b1 && c != b2) dense_lower(Bd, J, b2, c) -= l * dense_lower(Bd, J, b1, c);
      dense_lower(Bd, J, b2, b1) = o21 - l * o11;
      // For old entries 1, 2, 5 and l = 0.5 the new ones are 2 - 0.5 = 1.5 off the diagonal and 5
      // - 2 + 0.25 = 3.25 on it. ipfac_denseturnpairs applies the same turn to vectors.
      dense_lower(Bd, J, b2, b2) = o22 - 2.0 * l * o21 + l * l * o11;
      dense_lower(Bd, J, b1, b1) += val[q];
      dense_lower(Bd, J, b2, b2) += val[q + 2];
    }
  }

  // Quasi-definite border: Cholesky of the leading block, then of the
  // negated Schur complement of the trailing one.
  const int32_t p = dp->numnonpos;
  // The first numnonpos places had a diagonal that was not positive and the border carries the
  // opposite sign, so this block is expected to be positive definite. If it is not, the failure
  // comes back as status.
  if (status == 0 && p > 0) {
    int32_t st = 0;
    menv->ops.ppotrf(menv, f->cotton, f->numthreads, MATHENV_LOWER, p, Bd, J, &st);
    status = dense_mres(sys, st);
  }
  if (status == 0 && p < J) {
    // The trailing block gets L21 = B21 L11^-T and then loses L21 L21', as in any blocked Cholesky
    // step.
    const int32_t r = J - p;
    double *B21 = Bd + p, *B22 = Bd + p + int64_t{p} * J;
    int32_t st = 0;
    if (p > 0) {
      menv->ops.ptrsm(menv, f->cotton, f->numthreads, MATHENV_COLMAJOR, MATHENV_RIGHT,
                      MATHENV_LOWER, MATHENV_TRANS, MATHENV_NONUNIT, r, p, 1.0, Bd, J, B21, J,
                      &st);
      if (st == 2 || st > 3) sysenv_fatal(sys, kSrc, __LINE__, "mres: %d\n", st);
      status = dense_mres(sys, st);
      if (status == 0) {
        menv->ops.psyrk(menv, f->cotton, f->numthreads, MATHENV_COLMAJOR, MATHENV_LOWER,
                        MATHENV_NOTRANS, r, p, -1.0, B21, J, 1.0, B22, J, &st);
        status = dense_mres(sys, st);
      }
    }
    if (status == 0) {
      // What is left is expected to be negative definite. Its negative is factored, and the conic
      // solve makes up for that by changing the sign of these entries between its two sweeps.
      for (int32_t c = 0; c < r; ++c)
        for (int32_t i = c; i < r; ++i) B22[i + int64_t{c} * J] = -B22[i + int64_t{c} * J];
      menv->ops.ppotrf(menv, f->cotton, f->numthreads, MATHENV_LOWER, r, B22, J, &st);
      status = dense_mres(sys, st);
    }
  }
  ipfac_timerstop(f, 48, &t48);  // "    factor"
  ipfac_timerstop(f, 46, &t);    // "  dotL"
  ipfac_timerstop(f, 30, &t30);  // "Factor dense (low rank)"
  return status;
}

// ---------------------------------------------------------------------------
// Conic solve.

namespace {

}  // namespace

// True for the kinds that carry group or term vectors. Single dense columns and inactive blocks
// answer false and are handled apart.
bool ipfac_denselowrank(int32_t kind) { return kind >= 1 && kind <= 5 && kind != 4; }

// Place in a dense-part vector of the border index s (its sorted place).
int32_t ipfac_denseborderplace(const ipfac *f, const ipfac_densepart *dp, int32_t s) {
  const int32_t v = dp->idxvar[s];
  // Duplicates and decoupled entries have variable -1 and no place in the border, so they must not
  // come here.
  sysenv_assert(f->sys, kSrc, __LINE__, v >= dp->densedim && v < dp->numdensevars);
  return dp->numdup + dp->denseinv[v];
}

// Sum over the columns that index s holds itself of real x x[column].
double ipfac_denseheldsum(const ipfac_densepart *dp, int32_t s, const double *x) {
  const int32_t st = dp->idxstart[s];
  double sum = 0.0;
  for (int32_t e = 0; e < dp->idxcnt[2 * s]; ++e) sum += dp->idxval[st + e] * x[dp->idxcols[st + e]];
  return sum;
}

// Duplicates: each pair turned onto its representative (forward) or back.
void ipfac_denseturndups(const ipfac *f, const ipfac_densepart *dp, double *D, bool forward) {
  sysenv *sys = f->sys;
  auto turn = [&](int32_t b, int32_t q) {
    // The number in duptarget counts the duplicates too, so it is directly the place of the
    // representative in D.
    const int32_t d = dp->dupstart[b], rho = dp->duptarget[d];
    const double tau = dp->dupt[d], sig = dp->dupsratio[d], den = 1.0 + tau * tau;
    const double e = D[q], fv = D[rho];
    if (forward) {
      // With rho = 2, s_j = 2 and s_r = 3 before the fold, sig = 2/3, tau = 4/3 and den = 25/9, so
      // the pair (5, 1) becomes (1.08, 1.96). The way back applies the transposed matrix.
      D[q] = (e - fv * tau / sig) / den;
      D[rho] = (sig * tau * e + fv) / den;
    } else {
      D[q] = (sig * tau * fv + e) / den;
      D[rho] = (fv - e * tau / sig) / den;
    }
  };
  auto check = [&](int32_t kind, int32_t b) {
    if (ipfac_denselowrank(kind)) sysenv_assert(sys, kSrc, __LINE__, dp->blockndup[b] == 0);
    else sysenv_assert(sys, kSrc, __LINE__, kind == IPFAC_DENSE_SINGLE || kind == IPFAC_DENSE_INACTIVE);
  };
  if (forward) {
    int32_t q = 0;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      check(dp->blockkind[b], b);
      if (dp->blockkind[b] == IPFAC_DENSE_SINGLE && dp->blockndup[b]) turn(b, q++);
    }
    sysenv_assert(sys, kSrc, __LINE__, q == dp->numdup);
  } else {
    // Backward in reverse order: several duplicates may share one representative, so the last turn
    // has to be undone first.
    int32_t q = dp->numdup;
    for (int32_t b = dp->numblocks - 1; b >= 0; --b) {
      check(dp->blockkind[b], b);
      if (dp->blockkind[b] == IPFAC_DENSE_SINGLE && dp->blockndup[b]) turn(b, --q);
    }
    sysenv_assert(sys, kSrc, __LINE__, q == 0);
  }
}

// Column scales of the duplicates and the single dense columns. Forward: the
// single columns take off their dotA' y (E); back: the solution is scaled and
// recorded in E for the product with dotA.
void ipfac_densescale(const ipfac *f, const ipfac_densepart *dp, double *D, double *E, bool back) {
  sysenv *sys = f->sys;
  const int32_t nd0 = dp->numdup;
  int32_t p = nd0, q = 0;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const int32_t kind = dp->blockkind[b];
    if (ipfac_denselowrank(kind)) {
      // These blocks scale their own dense columns in conic_lowrank; just the cursor moves on.
      p += dp->blockndense[b];
    } else if (kind == IPFAC_DENSE_SINGLE) {
      if (dp->blockndup[b]) {
        D[q] *= dp->densescale[q];
        ++q;
      } else {
        if (back) {
          D[p] *= dp->densescale[p];
          // Recorded while D still holds the folded value. The representative's column of U stands
          // for its duplicates too, so the product with dotA needs this value and not the one
          // after unfolding.
          E[p - nd0] = D[p];
        } else {
          // E is subtracted here and not when D is gathered, so turning the duplicates works on w
          // alone.
          D[p] = (D[p] - E[p - nd0]) * dp->densescale[p];
        }
        ++p;
      }
    } else if (kind == IPFAC_DENSE_INACTIVE) {
      p += dp->blockncols[b];
    } else {
      sysenv_assert(sys, kSrc, __LINE__, false);
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, q == nd0 && p == nd0 + dp->densedim);
}

// Kinds 3 and 5 hold their pair of border entries transformed by [1 0; -l 1].
void ipfac_denseturnpairs(const ipfac *f, const ipfac_densepart *dp, double *D, bool forward) {
  sysenv *sys = f->sys;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const int32_t kind = dp->blockkind[b];
    sysenv_assert(sys, kSrc, __LINE__, kind >= 1 && kind <= 7 && kind != 4);
    if (kind != IPFAC_DENSE_TERM && kind != IPFAC_DENSE_TWOGROUPS) continue;
    const int32_t s1 = dp->blockidxstart[b] + dp->blockndense[b];
    // Sorting can separate the two entries of a pair or swap their order, so both places are
    // looked up.
    const int32_t p1 = ipfac_denseborderplace(f, dp, s1), p2 = ipfac_denseborderplace(f, dp, s1 + 1);
    sysenv_assert(sys, kSrc, __LINE__, p1 != p2);
    const double l = dp->blockvals[dp->blockvalstart[b] + dp->blockncols[b] + 1];
    // The way back is the transpose: the first entry is corrected by the second.
    if (forward) D[p2] -= l * D[p1];
    else D[p1] -= l * D[p2];
  }
}

namespace {

// Temporary vectors of one solve from the first pool, released together.
class conicbufs {
 public:
  explicit conicbufs(bufenv *pool) : pool_(pool) {}
  ~conicbufs() {
    for (int32_t i = 0; i < count_; ++i) bufenv_releasebuf(kSrc, __LINE__, pool_, &held_[i]);
  }
  conicbufs(const conicbufs &) = delete;
  conicbufs &operator=(const conicbufs &) = delete;
  double *get(int64_t n) {
    void *p = bufenv_getbuf(kSrc, __LINE__, pool_, sizeof(double) * std::max<int64_t>(n, 1));
    // Only requests that succeeded are recorded. There are eight places, of which the conic solve
    // uses at most five.
    if (p) held_[count_++] = p;
    return static_cast<double *>(p);
  }

 private:
  bufenv *pool_;
  void *held_[8] = {};
  int32_t count_ = 0;
};

}  // namespace

// Computes out = dotA' y, with y in the factor's row order and out by variable number. Each row
// scatters its share, because dotA is stored by rows.
int32_t ipfac_densedotaty(ipfac *f, int32_t, const spmat *, const double *y, double *out) {
  const ipfac_densepart *dp = f->densepart;
  double t = 0.0;
  ipfac_timerstart(f, &t);
  const int32_t nv = dp->numdensevars;
  std::fill(out, out + nv, 0.0);
  // dotA is kept by row positions: one pass over its rows.
  for (int32_t p = 0; p < f->m && nv > 0; ++p) {
    const double yp = y[p];
    // A zero entry adds nothing, so its row need not be read.
    if (yp == 0.0) continue;
    const int64_t s = dp->dotastart[p], e = s + dp->dotacount[p];
    for (int64_t a = s; a < e; ++a) out[dp->dotasub[a]] += dp->dotaval[a] * yp;
  }
  ipfac_timerstop(f, 124, &t);  // "Sparse solve dotA'*y"
  return 0;
}

// Subtracts: y := y - dotA x, with the same orders as ipfac_densedotaty.
int32_t ipfac_densedotax(ipfac *f, const spmat *, int32_t, const double *x, double *y) {
  const ipfac_densepart *dp = f->densepart;
  double t = 0.0;
  ipfac_timerstart(f, &t);
  for (int32_t p = 0; p < f->m && dp->numdensevars > 0; ++p) {
    const int64_t s = dp->dotastart[p], e = s + dp->dotacount[p];
    double sum = 0.0;
    for (int64_t a = s; a < e; ++a) sum += dp->dotaval[a] * x[dp->dotasub[a]];
    y[p] -= sum;
  }
  ipfac_timerstop(f, 123, &t);  // "Sparse solve dotA*x"
  return 0;
}

namespace {

// The dense low-rank correction of the conic solve on the forward-solved y
// (position order). w: the inverse-scaled x piece; D, E, z: work of
// densesize, densesize and numcols doubles. On return y holds the corrected
// right-hand side of the backward solve and D the dense-part solution by
// dense number.
int32_t conic_lowrank(ipfac *f, int32_t nthreads, const spmat *colstore, const double *w,
                      double *y, double *D, double *E, double *z) {
  sysenv *sys = f->sys;
  ipfac_densepart *dp = f->densepart;
  sysenv_assert(sys, kSrc, __LINE__, f->cotton != nullptr);
  const int32_t nd0 = dp->numdup, I = dp->densedim, J = dp->borderdim;
  // Layout of D: duplicates, dense rows, border in sorted order, decoupled entries.
  const int32_t first = nd0 + I + J;  // first decoupled entry
  int32_t st = ipfac_densedotaty(f, nthreads, colstore, y, E);
  if (st != 0) return st;
  std::fill(D, D + dp->densesize, 0.0);

  auto blk = [&](int32_t b, int32_t &kind, int32_t &q, int32_t &nd, const int32_t *&cols,
                 const double *&val) {
    kind = dp->blockkind[b];
    q = dp->blockncols[b];
    nd = dp->blockndense[b];
    cols = dp->blockcols + dp->blockcolstart[b];
    val = dp->blockvals + dp->blockvalstart[b];
  };
  auto nodup = [&](int32_t b) { sysenv_assert(sys, kSrc, __LINE__, dp->blockndup[b] == 0); };

  // Gather the right-hand side of the dense part.
  {
    // One cursor for each part that is filled in block order. Border entries are placed through
    // ipfac_denseborderplace instead, since they are sorted.
    int32_t p = nd0, qd = 0, r = first;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      int32_t kind, q, nd;
      const int32_t *cols;
      const double *val;
      blk(b, kind, q, nd, cols, val);
      const int32_t s0 = dp->blockidxstart[b], dim = dp->blockdim[b];
      if (kind == IPFAC_DENSE_DECOUPLED) {
        nodup(b);
        D[r++] += ipfac_denseheldsum(dp, s0 + nd, w);
      } else if (kind == IPFAC_DENSE_GROUP || kind == IPFAC_DENSE_TERM ||
                 kind == IPFAC_DENSE_TWOGROUPS) {
        nodup(b);
        sysenv_assert(sys, kSrc, __LINE__, kind == IPFAC_DENSE_GROUP || dim == nd + 2);
        // Right-hand side of a dense row: w less dotA' y, scaled by the root of d.
        for (int32_t k = 0; k < nd; ++k, ++p) D[p] = (w[cols[k]] - E[p - nd0]) * val[k];
        for (int32_t s = s0 + nd; s < s0 + dim; ++s)
          D[ipfac_denseborderplace(f, dp, s)] += ipfac_denseheldsum(dp, s, w) - E[dp->idxvar[s]];
      } else if (kind == IPFAC_DENSE_SINGLE) {
        // Taken without scale and without E; ipfac_densescale supplies both after the duplicates
        // have been turned.
        if (dp->blockndup[b]) D[qd++] += w[cols[0]];
        else D[p++] += w[cols[0]];
      } else if (kind == IPFAC_DENSE_INACTIVE) {
        // Collected in z first because the matrix B of the block is then applied to it, matching
        // the product B K B' in the factor step.
        for (int32_t k = 0; k < q; ++k) z[k] = w[cols[k]] - E[p + k - nd0];
        for (int32_t k = 0; k < q; ++k)
          for (int32_t i = 0; i < q; ++i) D[p + i] += val[i + int64_t{k} * q] * z[k];
        p += q;
      } else {
        sysenv_assert(sys, kSrc, __LINE__, false);
      }
    }
  }

  // Must precede the scaling, whose factors for the representatives already contain their
  // duplicates.
  ipfac_denseturndups(f, dp, D, true);

  ipfac_densescale(f, dp, D, E, false);

  spchol *S = dp->schur;
  if (I > 0) {
    st = dense_sr(sys, S->ops.solvel(S, f->cotton, nthreads, D + nd0));
    if (st != 0) return st;
  }

  if (J + dp->numdecoupled == 0) {
    // Without a border the sign change is all that remains between the two sweeps.
    for (int32_t i = 0; i < nd0 + I; ++i) D[i] = -D[i];
  } else {
    double *bv = D + nd0 + I;
    const double *C = dp->coupling, *L = dp->border;
    const int32_t h = dp->numnonpos;
    const int64_t ld = J;
    for (int32_t c = 0; c < J && I > 0; ++c) {
      double sum = 0.0;
      for (int32_t r = 0; r < I; ++r) sum += C[r + int64_t{c} * I] * D[nd0 + r];
      // Eliminates the dense rows from the border. This comes before the pairs are turned, because
      // the coupling is stored for the pairs as they were.
      bv[c] -= sum;
    }
    ipfac_denseturnpairs(f, dp, D, true);
    // Forward solve with the quasi-definite border factor.
    for (int32_t j = 0; j < h; ++j) {
      bv[j] /= L[j + j * ld];
      for (int32_t i = j + 1; i < J; ++i) bv[i] -= L[i + j * ld] * bv[j];
    }
    for (int32_t j = h; j < J; ++j) {
      bv[j] /= L[j + j * ld];
      for (int32_t i = j + 1; i < J; ++i) bv[i] -= L[i + j * ld] * bv[j];
    }
    {
      int32_t r = first;
      for (int32_t b = 0; b < dp->numblocks && dp->numdecoupled > 0; ++b) {
        if (dp->blockkind[b] != IPFAC_DENSE_DECOUPLED) continue;
        const double *val = dp->blockvals + dp->blockvalstart[b];
        const int32_t q = dp->blockncols[b];
        // A decoupled group has no dense members, so the sum is minus the inverse weight: with
        // weight 0.5 the entry is divided by -2.
        D[r++] /= val[q] + val[q + 1];
      }
      sysenv_assert(sys, kSrc, __LINE__, dp->numdecoupled == 0 || r == dp->densesize);
    }
    // Backward: the trailing part is negated (its factor is of -Z22).
    for (int32_t i = h; i < J; ++i) bv[i] = -bv[i];
    // The upward sweep runs over the whole border; the blocks with and without the sign change
    // differ only in the negation above.
    for (int32_t j = J - 1; j >= 0; --j) {
      for (int32_t i = j + 1; i < J; ++i) bv[j] -= L[i + j * ld] * bv[i];
      bv[j] /= L[j + j * ld];
    }
    // Turned back before the coupling is used again, the reverse of the order on the way down.
    ipfac_denseturnpairs(f, dp, D, false);
    for (int32_t r = 0; r < I && J > 0; ++r) {
      double sum = 0.0;
      for (int32_t c = 0; c < J; ++c) sum += C[r + int64_t{c} * I] * bv[c];
      D[nd0 + r] += sum;
    }
    // The stored border is the negated one, so its solution already has the turned sign. Here the
    // duplicates and dense rows are given the same sign.
    for (int32_t i = 0; i < nd0 + I; ++i) D[i] = -D[i];
  }

  if (I > 0) {
    st = dense_sr(sys, S->ops.solvelt(S, f->cotton, nthreads, D + nd0));
    if (st != 0) return st;
  }
  // Fills E for the single columns before the duplicates are unfolded in the next line.
  ipfac_densescale(f, dp, D, E, true);
  ipfac_denseturndups(f, dp, D, false);

  // Coefficients of the dense variables for the product with dotA.
  {
    int32_t p = nd0;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      int32_t kind, q, nd;
      const int32_t *cols;
      const double *val;
      blk(b, kind, q, nd, cols, val);
      (void)cols;
      if (ipfac_denselowrank(kind)) {
        nodup(b);
        for (int32_t k = 0; k < nd; ++k, ++p) {
          D[p] *= val[k];
          E[p - nd0] = D[p];
        }
        if (kind != IPFAC_DENSE_DECOUPLED)
          for (int32_t s = dp->blockidxstart[b] + nd; s < dp->blockidxstart[b + 1]; ++s)
            E[dp->idxvar[s]] = D[ipfac_denseborderplace(f, dp, s)];
      } else if (kind == IPFAC_DENSE_SINGLE) {
        if (!dp->blockndup[b]) ++p;
      } else if (kind == IPFAC_DENSE_INACTIVE) {
        for (int32_t k = 0; k < q; ++k) {
          double sum = 0.0;
          for (int32_t i = 0; i < q; ++i) sum += val[i + int64_t{k} * q] * D[p + i];
          // The transposed B maps the block's solution to the coefficients of its columns in dotA.
          E[p - nd0 + k] = sum;
        }
        p += q;
      } else {
        sysenv_assert(sys, kSrc, __LINE__, false);
      }
    }
  }
  st = ipfac_densedotax(f, colstore, nthreads, E, y);
  if (st != 0) return st;
  // Dense order and border back to the order of the dense variables.
  const int32_t nv = dp->numdensevars;
  std::copy(D + nd0, D + nd0 + nv, E);
  // Undoes the sorting of the border, so the caller can read an entry as D[numdup + idxvar[s]].
  for (int32_t k = 0; k < nv; ++k) D[nd0 + dp->denseperm[k]] = E[k];
  return 0;
}

}  // namespace

namespace {

// out[i] = a[i] - b[i] (b null: a[i]) for i < len, in pieces of at least
// 16,384 places on nthreads threads of the factor's pool (each place
// written by one piece).
void barpass(const ipfac *f, int32_t nthreads, int64_t len, const double *a, const double *b,
             double *out) {
  struct rec {
    const double *a, *b;
    double *out;
    int64_t len, pl;
  };
  constexpr int64_t kPiece = 16384;
  // At most 64 pieces: a length of 2,000,000 would call for 123, is cut to 64, and each piece then
  // gets 31250 places.
  const int64_t np = std::min<int64_t>(64, (len + kPiece - 1) / kPiece);
  if (nthreads < 2 || !f->cotton || np < 2) {
    for (int64_t i = 0; i < len; ++i) out[i] = b ? a[i] - b[i] : a[i];
    return;
  }
  const rec r{a, b, out, len, (len + np - 1) / np};
  cotton_parallelrange_i64(
      f->cotton, 0, np, 1, mathenvcpu_splitlevels(f->cotton, nthreads) + 1,
      [](int64_t lo, int64_t hi, void *user) {
        const auto *q = static_cast<const rec *>(user);
        // Place i of the output depends on place i of the inputs only, so out may be the same
        // array as a or b. The upper end is clipped because the pieces are rounded up.
        for (int64_t i = lo * q->pl, e = std::min(q->len, hi * q->pl); i < e; ++i)
          q->out[i] = q->b ? q->a[i] - q->b[i] : q->a[i];
      },
      const_cast<rec *>(&r));
}

}  // namespace

// Solves one conic system with the factors made before. The results go to xout, barout and yout.
// The input x is read again at the very end, so xout must not share its memory.
int32_t ipfac_solveconic(ipfac *f, int32_t nthreads, const spmat *colstore, const spmat *rowstore,
                         kosm *barrows, void *handle, ipfac_scalefn scalefunc,
                         ipfac_barscalefn barfunc, int32_t k, double **xin, double **barin,
                         double **yin, double **xout, double **barout, double **yout,
                         int64_t *slicepos, int64_t slicesize, double *slicebuf) {
  sysenv *sys = f->sys;
  double t2 = 0.0;
  ipfac_timerstart(f, &t2);
  if (k < 1) {
    ipfac_timerstop(f, 2, &t2);  // "Solve"
    return 0;
  }
  // The argument lists allow several right-hand sides, but the code handles just the first.
  sysenv_assert(sys, kSrc, __LINE__, k == 1);
  const int32_t m = f->m, n = f->numcols;
  ipfac_densepart *dp = f->densepart;
  int64_t barlen = 0;
  for (int32_t i = 0; i < f->numbarrows; ++i) barlen += kosm_packedsize(barrows->rowdim[i]);
  conicbufs bufs(f->buf);
  double *w = nullptr, *D = nullptr, *E = nullptr, *z = nullptr;
  // The right-hand side is permuted into this buffer, because both sweeps of the sparse factor run
  // in its own row order.
  double *yw = bufs.get(m);
  if (dp) {
    D = bufs.get(dp->densesize);
    w = bufs.get(n);
    E = bufs.get(std::max(dp->densesize, dp->numdensevars));
    z = bufs.get(n);
  }
  if (!yw || (dp && (!D || !w || !E || !z))) {
    ipfac_timerstop(f, 2, &t2);
    return 1;
  }
  const double *x0 = xin[0];
  double *xo = xout[0], *yo = yout[0];
  // Every later way out goes through here, so the solve timer is stopped on failure too.
  auto done = [&](int32_t st) {
    ipfac_timerstop(f, 2, &t2);
    return st;
  };

  // Right-hand side of the normal equations: y + A F' x.
  std::copy(x0, x0 + n, xo);
  scalefunc(handle, 1, 1, 1, xout);
  if (m > 0) std::copy(yin[0], yin[0] + m, yo);
  if (n > 0) {
    std::copy(x0, x0 + n, xo);
    if (!dp) {
      scalefunc(handle, 0, 0, 1, xout);
    } else {
      // The block columns enter through the dense part: W F^-1 x.
      std::copy(x0, x0 + n, w);
      scalefunc(handle, 1, 1, 1, &w);
      scalefunc(handle, 0, 0, 1, xout);
      for (int32_t b = 0; b < dp->numblocks; ++b) {
        const int32_t kind = dp->blockkind[b], q = dp->blockncols[b], nd = dp->blockndense[b];
        const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
        const double *val = dp->blockvals + dp->blockvalstart[b];
        if (ipfac_denselowrank(kind)) {
          sysenv_assert(sys, kSrc, __LINE__, dp->blockndup[b] == 0);
          // Dense columns are not in the sparse matrix. They are zeroed so that the product with A
          // leaves them out, and they enter through w in conic_lowrank instead.
          for (int32_t c = 0; c < nd; ++c) xo[cols[c]] = 0.0;
          // Plain block columns are scaled by d alone, the square of the stored root; the group or
          // term part follows through the border.
          for (int32_t c = nd; c < q; ++c) xo[cols[c]] = val[c] * val[c] * w[cols[c]];
        } else if (kind == IPFAC_DENSE_SINGLE) {
          xo[cols[0]] = 0.0;
        } else if (kind == IPFAC_DENSE_INACTIVE) {
          for (int32_t c = 0; c < q; ++c) xo[cols[c]] = 0.0;
        } else {
          sysenv_assert(sys, kSrc, __LINE__, false);
        }
      }
    }
  }
  if (f->numbarrows > 0) {
    barpass(f, nthreads, barlen, barin[0], nullptr, barout[0]);
    barfunc(handle, 0, 1, barout, slicepos, slicesize, slicebuf);
  }
  if (n > 0) {
    double t = 0.0;
    ipfac_timerstart(f, &t);
    // With beta = 1 the product is added to the copy of the input y made above.
    ipfac_mulax(f, rowstore, 1, xout, yout, 1.0, 1.0);
    ipfac_timerstop(f, 121, &t);  // "Sparse solve A*x"
  }
  if (f->numbarrows > 0) kosm_multrans(barrows, yo, barout[0], 1.0, 1.0);

  // Forward solve in the factor's order.
  for (int32_t i = 0; i < m; ++i) yw[i] = yo[f->perm[i]];
  double t = 0.0;
  ipfac_timerstart(f, &t);
  int32_t st = dense_sr(sys, f->chol->ops.solvel(f->chol, f->cotton, nthreads, yw));
  ipfac_timerstop(f, 129, &t);  // "Sparse solve L"
  if (st != 0) return done(st);
  if (dp) {
    // Runs between the two sweeps of the sparse factor, since dotA = L^-1 U belongs to the
    // half-solved vector. It corrects yw in place and leaves the dense solution in D.
    st = conic_lowrank(f, nthreads, colstore, w, yw, D, E, z);
    if (st != 0) return done(st);
  }
  ipfac_timerstart(f, &t);
  st = dense_sr(sys, f->chol->ops.solvelt(f->chol, f->cotton, nthreads, yw));
  ipfac_timerstop(f, 131, &t);  // "Sparse solve L^T"
  if (st != 0) return done(st);
  for (int32_t i = 0; i < m; ++i) yo[f->perm[i]] = yw[i];

  // x = F A' y - x.
  if (n > 0) {
    ipfac_timerstart(f, &t);
    // With beta = 0 the old content of xo is replaced. The strides are not used for a single
    // vector.
    ipfac_mulaty(f, colstore, 1, yo, 0, xo, 0, 1.0, 0.0);
    ipfac_timerstop(f, 122, &t);  // "Sparse solve A'*y"
    if (!dp) {
      scalefunc(handle, 0, 1, 1, xout);
      for (int32_t j = 0; j < n; ++j) xo[j] -= x0[j];
    } else {
      for (int32_t j = 0; j < n; ++j) xo[j] -= w[j];
      // The unscaled difference is kept in w for the block columns, whose scaling is not the one
      // that the next call applies to xo.
      std::copy(xo, xo + n, w);
      scalefunc(handle, 0, 1, 1, xout);
      // On the block columns: F^-T of W (A'y - F^-1 x), the dense entries from D.
      const int32_t nd0 = dp->numdup, first = nd0 + dp->densedim + dp->borderdim;
      int32_t p = nd0, qd = 0, r = first;
      for (int32_t b = 0; b < dp->numblocks; ++b) {
        const int32_t kind = dp->blockkind[b], q = dp->blockncols[b], nd = dp->blockndense[b];
        const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
        const double *val = dp->blockvals + dp->blockvalstart[b];
        if (ipfac_denselowrank(kind)) {
          for (int32_t c = nd; c < q; ++c) w[cols[c]] *= val[c] * val[c];
          for (int32_t s = dp->blockidxstart[b] + nd; s < dp->blockidxstart[b + 1]; ++s) {
            // Decoupled entries lie at the end of D in block order; the others are read by
            // variable number, after conic_lowrank has undone the sorting.
            const double ds = kind == IPFAC_DENSE_DECOUPLED ? D[r++] : D[nd0 + dp->idxvar[s]];
            const int32_t s1 = dp->idxstart[s];
            for (int32_t e = 0; e < dp->idxcnt[2 * s]; ++e)
              w[dp->idxcols[s1 + e]] += ds * dp->idxval[s1 + e];
          }
          // The dense solution replaces the values from A'y, which hold for the columns of the
          // sparse part only.
          for (int32_t c = 0; c < nd; ++c) w[cols[c]] = D[p + c];
          p += nd;
        } else if (kind == IPFAC_DENSE_SINGLE) {
          w[cols[0]] = dp->blockndup[b] ? D[qd++] : D[p++];
        } else if (kind == IPFAC_DENSE_INACTIVE) {
          // The columns of inactive blocks skip the scaling through w and are copied from D in the
          // second loop.
          p += q;
        } else {
          sysenv_assert(sys, kSrc, __LINE__, false);
        }
      }
      scalefunc(handle, 1, 0, 1, &w);
      // The second walk over the blocks starts the cursors anew; it must step them exactly as the
      // first one did.
      p = nd0;
      qd = 0;
      for (int32_t b = 0; b < dp->numblocks; ++b) {
        const int32_t kind = dp->blockkind[b], q = dp->blockncols[b];
        const int32_t *cols = dp->blockcols + dp->blockcolstart[b];
        if (ipfac_denselowrank(kind)) {
          // Overwrites what the general scaling above produced for these columns.
          for (int32_t c = 0; c < q; ++c) xo[cols[c]] = w[cols[c]];
          p += dp->blockndense[b];
        } else if (kind == IPFAC_DENSE_SINGLE) {
          xo[cols[0]] = w[cols[0]];
          if (dp->blockndup[b]) ++qd;
          else ++p;
        } else {
          for (int32_t c = 0; c < q; ++c) xo[cols[c]] = D[p + c];
          p += q;
        }
      }
      // Both cursors must end on the totals of the set-up, otherwise values were read from the
      // wrong places.
      sysenv_assert(sys, kSrc, __LINE__, qd == nd0 && p == nd0 + dp->densedim);
    }
  }
  if (f->numbarrows > 0) {
    kosm_mulpar(barrows, f->cotton, nthreads, barout[0], yo, 0.0, 1.0);
    barfunc(handle, 1, 1, barout, slicepos, slicesize, slicebuf);
    // The output is also the first input, which barpass allows because each place depends on
    // itself alone.
    barpass(f, nthreads, barlen, barout[0], barin[0], barout[0]);
  }
  return done(0);
}
