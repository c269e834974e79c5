/*
 * Checks the spmat sparse store, which keeps a matrix as vectors of index and value entries lying
 * in one pool, against plain std::map models. A test usually draws or lists a matrix as Vecs, lays
 * it out through the fixture with shuffled slots, calls an spmat operation, reads the store back
 * into maps and compares exactly. The fixture owns the environments and the stores handed to it,
 * and frees the stores before the environments they allocate from. Failure paths run on a sysenv
 * with a counted number of allocations, and fatal checks run as death tests that match stderr.
 */
#include "cpub/spmat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "math/mathenv.h"
#include "misc/sort.h"

namespace spmat_test_cpp {

// A matrix by vectors: Vecs[i] maps index -> value of vector i.
using Vec = std::map<int32_t, double>;
using Vecs = std::vector<Vec>;

// Message callback for the death tests: EXPECT_EXIT matches its pattern against the child's
// stderr, so the text has to land there.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }
// Message callback that appends to the std::string passed as user; that string must outlive the
// callback's registration.
void tostring(void *user, const char *text) { *static_cast<std::string *>(user) += text; }

// A sysenv that can make exactly `extra` more allocations.
sysenv *limitedsys(int64_t extra) {
  auto limited = [](int64_t limit) {
    return sysenv_create(1, 10, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  sysenv *probe = limited(100);
  int64_t spare = 0;
  std::vector<void *> blocks;
  for (void *p; (p = sysenv_alloc(probe, "t", __LINE__, 1, 8)) != nullptr; ++spare)
    blocks.push_back(p);
  // The blocks go back before the probe is destroyed. Their number is already held in spare, so
  // freeing them does not alter the measurement.
  for (void *p : blocks) sysenv_free(probe, "t", __LINE__, p);
  sysenv_destroy(&probe);
  return limited(100 - spare + extra);
}

// Fixture shared by the store tests and, through ClassesTest, by the classification tests. A store
// placed in owned is freed in TearDown; a test that frees a store by hand must keep it out of
// owned, because owned holds its own copy of the pointer.
class SpmatTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    ASSERT_NE(menv, nullptr);
  }
  void TearDown() override {
    // Stores go first, then menv, buf and sys in the reverse order of their creation, since each
    // was made from the ones after it. An entry may be nullptr when a call under test returned no
    // store; spmat_free accepts that.
    for (spmat *&s : owned) spmat_free(&s);
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }

  // A store holding v, entries of each vector in a shuffled order, vectors
  // placed in the pool in a shuffled order with dead space between them.
  spmat *make(const Vecs &v, int32_t vlen, int64_t slack = 0, uint32_t seed = 1) {
    // The store is created with room for n vectors of vlen indices, but its nvec and vlen are set
    // by hand below, before entries are placed.
    const int32_t n = static_cast<int32_t>(v.size());
    int64_t nnz = 0;
    for (const Vec &x : v) nnz += static_cast<int64_t>(x.size());
    spmat *sp = spmat_create(sys, menv, n, vlen);
    owned.push_back(sp);
    sp->nvec = n;
    sp->vlen = vlen;
    // Room for the worst layout: a non-empty vector uses at most one abandoned slot plus its len
    // slots, so nnz + n slots would do, and 2 * nnz + n covers that. slack adds free space for
    // tests that grow vectors afterwards.
    EXPECT_EQ(spmat_allocpool("t", __LINE__, sp, 2 * nnz + slack + n), 1);
    // A fixed seed makes the layout repeatable, so a failure shows up again on the next run with
    // the same arguments.
    std::mt19937 rng(seed);
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    // Visiting the vectors in shuffled order makes pool order differ from vector order, which
    // catches operations that take one for the other.
    for (int32_t i : order) {
      std::vector<std::pair<int32_t, double>> e(v[i].begin(), v[i].end());
      std::shuffle(e.begin(), e.end(), rng);
      const int32_t len = static_cast<int32_t>(e.size());
      if (len > 0 && rng() % 2) {  // a short first slot that then moves: dead space
        EXPECT_EQ(spmat_resizevec(sp, i, 1), 1);
      }
      EXPECT_EQ(spmat_resizevec(sp, i, len), 1);
      // resizevec only provides the slots, so the entries are written through ptrb[i]. That start
      // must be read after the last resize, as the vector may have moved.
      for (int32_t k = 0; k < len; ++k) {
        sp->sub[sp->ptrb[i] + k] = e[k].first;
        sp->val[sp->ptrb[i] + k] = e[k].second;
      }
    }
    spmat_check("t", __LINE__, sp);
    return sp;
  }

  // Registers a store that an spmat call returned and passes it through, so it can wrap the call
  // itself. It runs before the caller's ASSERT_NE, so nullptr can end up in owned.
  spmat *own(spmat *sp) {
    owned.push_back(sp);
    return sp;
  }

  // Reads the store back as maps, which forget the stored order: comparing two results tests
  // content only, and indices() is there for tests about order. A map would also silently merge a
  // repeated index, hence the count check before each insertion.
  static Vecs vecs(const spmat *sp) {
    Vecs v(sp->nvec);
    for (int32_t i = 0; i < sp->nvec; ++i)
      for (int64_t s = sp->ptrb[i]; s < sp->ptre[i]; ++s) {
        EXPECT_EQ(v[i].count(sp->sub[s]), 0u) << "duplicate index";
        v[i][sp->sub[s]] = sp->val[s];
      }
    return v;
  }

  // True when the indices inside each vector strictly increase. The comparison is >=, so a
  // repeated index also counts as unsorted; vectors with fewer than two entries pass.
  static bool sorted(const spmat *sp) {
    for (int32_t i = 0; i < sp->nvec; ++i)
      for (int64_t s = sp->ptrb[i] + 1; s < sp->ptre[i]; ++s)
        if (sp->sub[s - 1] >= sp->sub[s]) return false;
    return true;
  }

  // The indices of vector i in stored order, copied out so that they can be compared after the
  // store has been moved or rebuilt.
  static std::vector<int32_t> indices(const spmat *sp, int32_t i) {
    return std::vector<int32_t>(sp->sub + sp->ptrb[i], sp->sub + sp->ptre[i]);
  }

  // Model of the transpose: entry k of vector i becomes entry i of vector k. vlen is needed
  // because indices without entries must still give empty vectors, which v alone does not reveal.
  static Vecs transposed(const Vecs &v, int32_t vlen) {
    Vecs t(vlen);
    for (size_t i = 0; i < v.size(); ++i)
      for (auto [k, x] : v[i]) t[k][static_cast<int32_t>(i)] = x;
    return t;
  }

  // Random matrix with values that are small multiples of 1/4, so that sums
  // and products are exact in any order.
  static Vecs random(int32_t nvec, int32_t vlen, double density, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Vecs v(nvec);
    // rng() % 15 gives 0 to 14, so values run from -1.625 to 1.875 in steps of 0.25 and are never
    // 0. Tests lean on that: a lookup that yields 0.0 for an absent entry cannot pass for a real
    // one. The cast to int comes before the subtraction, which would wrap around in unsigned
    // arithmetic.
    for (int32_t i = 0; i < nvec; ++i)
      for (int32_t k = 0; k < vlen; ++k)
        if (u(rng) < density) v[i][k] = (static_cast<int>(rng() % 15) - 7 + 0.5) / 4.0;
    return v;
  }

  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
  std::vector<spmat *> owned;
};

// ---------------------------------------------------------------- pool

TEST_F(SpmatTest, ResizeVecGrowsAtTheTailAndRefusesWithoutRoom) {
  spmat *sp = make({{{1, 1.0}, {3, 3.0}}, {{0, 5.0}}}, 4);
  // Exactly the room the test needs: the two vectors packed plus 4 free slots.
  int32_t iw[2];
  int64_t lw[4];
  // Compaction removes the dead slots make() may have left, so ffree becomes 3, the number of
  // entries, whatever the shuffle did. The work arrays hold nvec and 2 * nvec elements.
  spmat_compact(sp, iw, lw);
  // The bound becomes 3 + 4 = 7, which fits in the pool of 2 * 3 + 2 = 8 slots that make()
  // allocated.
  ASSERT_EQ(spmat_setmaxsze(sp, sp->ffree + 4), 1);
  const int64_t b0 = sp->ptrb[0];

  EXPECT_EQ(spmat_resizevec(sp, 0, 2), 1);  // same length: nothing moves
  EXPECT_EQ(sp->ptrb[0], b0);
  EXPECT_EQ(spmat_resizevec(sp, 1, 0), 1);  // empties in place
  EXPECT_EQ(sp->ptre[1], sp->ptrb[1]);

  const std::vector<int32_t> before = indices(sp, 0);
  // Vector 1 has just been emptied, so nnz is 2 here while ffree is still 3: emptying a vector
  // does not return its slot to the tail.
  const int64_t nnz = spmat_getnnz(sp), ffree = sp->ffree;
  EXPECT_EQ(spmat_resizevec(sp, 0, 4), 1);  // moves, fills the pool exactly
  EXPECT_EQ(sp->ffree, ffree + 4);
  EXPECT_EQ(spmat_getfree(sp), 0);
  // Only the first two indices are compared. The two slots gained by growing from 2 to 4 hold no
  // defined entries yet, though they already count in nnz.
  EXPECT_EQ(std::vector<int32_t>(sp->sub + sp->ptrb[0], sp->sub + sp->ptrb[0] + 2), before);
  EXPECT_EQ(spmat_getnnz(sp), nnz + 2);

  const int64_t pb = sp->ptrb[1], pe = sp->ptre[1];
  EXPECT_EQ(spmat_resizevec(sp, 1, 1), 0);  // one slot too many: nothing changes
  EXPECT_EQ(sp->ptrb[1], pb);
  EXPECT_EQ(sp->ptre[1], pe);
  EXPECT_EQ(sp->ffree, ffree + 4);

  EXPECT_EQ(spmat_shrinkvec(sp, 0, 3), 1);
  // Vector 0 now has 3 entries, so asking shrinkvec for 4 would be growth, and it answers 0.
  EXPECT_EQ(spmat_shrinkvec(sp, 0, 4), 0);
}

TEST_F(SpmatTest, CompactPacksInPoolOrderAndKeepsEntries) {
  const Vecs v = random(7, 9, 0.5, 3);
  spmat *sp = make(v, 9, 10, 5);
  // Put the last vector lowest in the pool: it must come out first.
  spmat *rev = own(spmat_create(sys, menv, 3, 4));
  rev->nvec = 3;
  rev->vlen = 4;
  ASSERT_EQ(spmat_allocpool("t", __LINE__, rev, 20), 1);
  // Filled from vector 2 down to 0. With one dead slot each, the vectors start at slots 1, 4 and 7
  // and the tail is at 9; packed in that pool order they start at 0, 2 and 4 with the tail at 6.
  for (int32_t i : {2, 1, 0}) {
    ASSERT_EQ(spmat_resizevec(rev, i, 1), 1);
    ASSERT_EQ(spmat_resizevec(rev, i, 2), 1);  // moves, leaving a dead slot
    rev->sub[rev->ptrb[i]] = i;
    rev->sub[rev->ptrb[i] + 1] = 3;
    rev->val[rev->ptrb[i]] = rev->val[rev->ptrb[i] + 1] = i + 0.5;
  }
  // Sized for the larger store of 7 vectors, with 7 and 2 * 7 elements, and used for the 3 vectors
  // of rev as well.
  int32_t iw[7];
  int64_t lw[14];
  spmat_compact(rev, iw, lw);
  EXPECT_EQ(rev->ptrb[2], 0);
  EXPECT_EQ(rev->ptrb[1], 2);
  EXPECT_EQ(rev->ptrb[0], 4);
  EXPECT_EQ(rev->ffree, 6);
  EXPECT_EQ(indices(rev, 0), (std::vector<int32_t>{0, 3}));

  // Taken before compaction so that the stored order can be compared afterwards; vecs() alone
  // would not notice entries changing places within a vector.
  const std::vector<int32_t> first = indices(sp, 4);
  spmat_compact(sp, iw, lw);
  EXPECT_EQ(vecs(sp), v);
  EXPECT_EQ(sp->ffree, spmat_getnnz(sp));
  EXPECT_EQ(indices(sp, 4), first);  // entry order kept

  // With no vectors left, nothing in the pool is referenced, and compaction has to bring the tail
  // back to 0.
  spmat_setnvec(sp, 0);
  spmat_compact(sp, iw, lw);
  EXPECT_EQ(sp->ffree, 0);
}

TEST_F(SpmatTest, CompactWithCallbackRewritesEachVector) {
  // Vectors laid out in vector order; the callback drops negative entries.
  const Vecs v = {{{0, 1.0}, {1, -2.0}, {2, 3.0}}, {}, {{1, -1.0}}, {{0, 4.0}, {2, -5.0}}};
  spmat *sp = spmat_create(sys, menv, 4, 3);
  own(sp);
  sp->nvec = 4;
  sp->vlen = 3;
  ASSERT_EQ(spmat_allocpool("t", __LINE__, sp, 16), 1);
  // Laid out in vector order (an empty vector sits where the next one starts).
  const int64_t ends[4] = {3, 3, 4, 6};
  const int32_t sub[6] = {0, 1, 2, 1, 0, 2};
  const double val[6] = {1.0, -2.0, 3.0, -1.0, 4.0, -5.0};
  spmat_loadends(sp, ends, sub, val);
  EXPECT_EQ(vecs(sp), v);
  // The callback edits one vector in place and reports its new length through len. The write
  // position n never passes the read position k, so no entry is overwritten before it is read.
  auto dropneg = [](void *ctx, int32_t i, int32_t *len, int32_t *sub, double *val) {
    static_cast<std::vector<int32_t> *>(ctx)->push_back(i);
    int32_t n = 0;
    for (int32_t k = 0; k < *len; ++k)
      if (val[k] > 0) sub[n] = sub[k], val[n++] = val[k];
    *len = n;
  };
  std::vector<int32_t> seen;
  int32_t iw[4];
  int64_t lw[8];
  spmat_compactcb(sp, &seen, dropneg, iw, lw);
  // Vector 1 is empty and is still visited, so a callback has to cope with *len == 0.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(vecs(sp), (Vecs{{{0, 1.0}, {2, 3.0}}, {}, {}, {{0, 4.0}}}));
  // Vectors 0 and 3 keep 2 and 1 entries and the others none, so the tail is at 3. Vector 3 starts
  // at 2, right behind vector 0: the space given up by the callback is closed in the same pass.
  EXPECT_EQ(sp->ffree, 3);
  EXPECT_EQ(sp->ptrb[3], 2);
}

TEST_F(SpmatTest, SizesPoolBoundsAndAttachedPools) {
  spmat *sp = make({{{0, 1.0}}, {{1, 2.0}}, {{2, 3.0}}, {}, {}}, 3);
  // Lowering nvec leaves the slot arrays at their capacity of 5, so elements 3 and 4 can still be
  // written. Raising nvec again must reset those references to 0, otherwise the returning vectors
  // would point at arbitrary slots.
  spmat_setnvec(sp, 3);
  sp->ptrb[3] = sp->ptre[3] = 7;  // stale references beyond nvec
  spmat_setnvec(sp, 5);
  EXPECT_EQ(sp->ptrb[3], 0);
  EXPECT_EQ(sp->ptre[4], 0);

  const int64_t ffree = sp->ffree, size = sp->poolsize;
  // The accepted bounds run from ffree to poolsize, both included. A bound below ffree would cut
  // off slots in use, and one above poolsize would promise slots that do not exist. The refused
  // calls leave the last accepted bound in place.
  EXPECT_EQ(spmat_setmaxsze(sp, ffree), 1);
  EXPECT_EQ(spmat_setmaxsze(sp, size), 1);
  EXPECT_EQ(spmat_setmaxsze(sp, ffree - 1), 0);
  EXPECT_EQ(spmat_setmaxsze(sp, size + 1), 0);
  EXPECT_EQ(sp->maxsze, size);

  // A caller pool with 1-based positions.
  int32_t sub[4] = {0, 2, 1, 0};
  double val[4] = {1, 2, 3, 4};
  // Positions count from 1 here, so 1 to 3 and 3 to 5 mean slots 0 to 2 and 2 to 4. Only positions
  // are shifted: the indices in sub stay 0-based, as the expected maps show.
  const int64_t b[2] = {1, 3}, e[2] = {3, 5};
  spmat_setpool(sp, 2, 3, 1, 0, 4, b, e, sub, val);
  // ownpool 0 marks the arrays as the caller's. It matters here because sub and val are locals
  // that are gone by the time TearDown frees sp.
  EXPECT_EQ(sp->ownpool, 0);
  EXPECT_EQ(sp->ffree, 4);
  EXPECT_EQ(vecs(sp), (Vecs{{{0, 1.0}, {2, 2.0}}, {{1, 3.0}, {0, 4.0}}}));
  spmat_setpool(sp, 0, 3, 0, 0, 4, nullptr, nullptr, sub, val);
  EXPECT_EQ(sp->ffree, 0);

  // loadends from compressed arrays.
  spmat *ld = own(spmat_create(sys, menv, 3, 3));
  ld->nvec = 3;
  ld->vlen = 3;
  ASSERT_EQ(spmat_allocpool("t", __LINE__, ld, 4), 1);
  const int64_t ends[3] = {2, 2, 4};
  spmat_loadends(ld, ends, sub, val);
  EXPECT_EQ(vecs(ld), (Vecs{{{0, 1.0}, {2, 2.0}}, {}, {{1, 3.0}, {0, 4.0}}}));
  EXPECT_EQ(ld->ffree, 4);
  // Arrays holding more entries than the pool stop the process instead of
  // writing past the pool.
  const int64_t toolong[3] = {2, 2, 5};
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        spmat_loadends(ld, toolong, sub, val);
      },
      testing::ExitedWithCode(255), "Assertion failed at src/cpub/spmat");
}

TEST_F(SpmatTest, WrappedStoreLeavesCallerArraysAlone) {
  int64_t b[2] = {0, 2}, e[2] = {2, 3};
  int32_t sub[3] = {1, 0, 2};
  double val[3] = {1, 2, 3};
  spmat *sp = spmat_createwrap(sys, menv, 2, 3, 2, 3, 0, 3, b, e, sub, val);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->ffree, 3);
  EXPECT_EQ(vecs(sp), (Vecs{{{1, 1.0}, {0, 2.0}}, {{2, 3.0}}}));
  // The wrapped arrays are on the stack, so freeing the store may release only what the store
  // itself allocated. The checks below see that the contents were not touched either.
  spmat_free(&sp);
  EXPECT_EQ(sp, nullptr);
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(sub[2], 2);
  EXPECT_EQ(val[0], 1.0);
  spmat_free(&sp);  // NULL is accepted
}

TEST_F(SpmatTest, CloneCopiesPackedAndFailsCleanlyWhenThePoolIsTooSmall) {
  const Vecs v = random(6, 8, 0.4, 7);
  spmat *sp = make(v, 8, 5);
  const int64_t nnz = spmat_getnnz(sp);
  // nnz slots are exactly enough because a clone carries no dead space over; one slot fewer makes
  // the clone return nullptr, which is tested further down.
  spmat *cp = own(spmat_clone(sp, nnz));
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(vecs(cp), v);
  EXPECT_EQ(cp->ffree, nnz);
  EXPECT_EQ(indices(cp, 2), indices(sp, 2));
  // Packed in vector order whatever the source's layout; an empty vector
  // sits at slot 0.
  int64_t at = 0;
  for (int32_t i = 0; i < cp->nvec; ++i) {
    const int64_t len = sp->ptre[i] - sp->ptrb[i];
    EXPECT_EQ(cp->ptrb[i], len > 0 ? at : 0) << i;
    EXPECT_EQ(cp->ptre[i] - cp->ptrb[i], len) << i;
    EXPECT_EQ(indices(cp, i), indices(sp, i)) << i;
    at += len;
  }
  ASSERT_GT(nnz, 0);
  EXPECT_EQ(spmat_clone(sp, nnz - 1), nullptr);
  // Vectors back to back in the source, with an empty one among them.
  int64_t b[3] = {0, 2, 2}, e[3] = {2, 2, 3};
  int32_t sub[3] = {1, 0, 2};
  double val[3] = {1, 2, 3};
  spmat *w = spmat_createwrap(sys, menv, 3, 3, 3, 3, 0, 3, b, e, sub, val);
  ASSERT_NE(w, nullptr);
  // The empty vector 1 sits at slot 2 in the source, but the clone must put it at 0 and still
  // place vector 2 at 2. The pool of 5 is larger than needed, and ffree still counts only the 3
  // copied entries.
  spmat *wc = own(spmat_clone(w, 5));
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(vecs(wc), vecs(w));
  EXPECT_EQ(wc->ptrb[1], 0);
  EXPECT_EQ(wc->ptre[1], 0);
  EXPECT_EQ(wc->ptrb[2], 2);
  EXPECT_EQ(wc->ffree, 3);
  // w refers to local arrays and is not in owned, so it is released here; the clone has its own
  // copy of the entries and stays for TearDown.
  spmat_free(&w);
}

TEST_F(SpmatTest, FailedPoolAllocationLeavesAnEmptyFreeableStore) {
  // Room for the record and the two slot arrays only.
  sysenv *tight = limitedsys(3);
  spmat *sp = spmat_create(tight, menv, 4, 4);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(spmat_allocpool("t", __LINE__, sp, 100), 0);
  EXPECT_EQ(sp->poolsize, 0);
  EXPECT_EQ(sp->maxsze, 0);
  EXPECT_EQ(sp->ffree, 0);
  sp->nvec = 1;
  // poolsize and maxsze are 0 after the failure, so growth is refused through the normal return
  // value and nothing is written.
  EXPECT_EQ(spmat_resizevec(sp, 0, 1), 0);  // no room anywhere
  spmat_free(&sp);
  EXPECT_EQ(sp, nullptr);
  // Freeing the first store does not give its allocations back to the limit, so a new store cannot
  // be created either.
  EXPECT_EQ(spmat_create(tight, menv, 4, 4), nullptr);  // no record either
  sysenv_destroy(&tight);
}

TEST_F(SpmatTest, ExtractKeepsVectorOrderAndDropsUnmappedIndices) {
  spmat *sp = make({{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}, {{2, 4.0}, {3, 5.0}}}, 4);
  // Any map value at or beyond the kept count drops the vector or index, so 9 works for both maps.
  // Vector 1 goes; index 0 becomes 1, index 2 becomes 0, and indices 1 and 3 go. Vector 0 thus
  // turns from {0, 2} into {1, 0}.
  const int32_t vecmap[3] = {0, 9, 1}, idxmap[4] = {1, 9, 0, 9};
  spmat *ex = own(spmat_extract(sp, 3, 2, vecmap, idxmap, 5));
  ASSERT_NE(ex, nullptr);
  // Three vectors were asked for and only two are mapped, so the third exists but is empty. The
  // last argument of the extraction, 5, is the free room left behind the copied entries.
  EXPECT_EQ(ex->nvec, 3);
  EXPECT_EQ(vecs(ex), (Vecs{{{1, 1.0}, {0, 2.0}}, {{0, 4.0}}, {}}));
  EXPECT_EQ(spmat_getfree(ex), 5);

  const int32_t none[3] = {9, 9, 9};
  spmat *empty = own(spmat_extract(sp, 1, 2, none, idxmap, 0));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(spmat_getnnz(empty), 0);
}

// subcopy places each kept vector at its mapped position.
TEST_F(SpmatTest, SubcopyPlacesVectorsAtTheirMap) {
  spmat *sp = make({{{0, 1.0}, {2, 2.0}}, {{1, 3.0}}, {{2, 4.0}, {3, 5.0}}}, 4);
  // The map sends source vector 2 to position 0 and source vector 0 to position 1, so the copy's
  // order differs from the source's.
  const int32_t vecmap[3] = {1, 9, 0}, idxmap[4] = {1, 9, 0, 9};
  spmat *cp = own(spmat_subcopy(sp, 2, 2, vecmap, idxmap, 0));
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->vlen, 2);
  EXPECT_EQ(vecs(cp), (Vecs{{{0, 4.0}}, {{1, 1.0}, {0, 2.0}}}));
}

TEST_F(SpmatTest, PermuteAndSwapMoveSlotReferencesOnly) {
  const Vecs v = {{{0, 1.0}}, {{1, 2.0}}, {{2, 3.0}}};
  spmat *sp = make(v, 3);
  // perm[i] is the new position of vector i: vector 0 goes to 2, vector 1 to 0 and vector 2 to 1,
  // which gives v[1], v[2], v[0]. The swap of positions 0 and 2 then yields v[0], v[2], v[1].
  const int32_t perm[3] = {2, 0, 1};
  int64_t work[3];
  spmat_permutevecs(sp, perm, 3, work);
  EXPECT_EQ(vecs(sp), (Vecs{v[1], v[2], v[0]}));
  spmat_swapvecs(sp, 0, 2);
  EXPECT_EQ(vecs(sp), (Vecs{v[0], v[2], v[1]}));
}

TEST_F(SpmatTest, CheckStopsOnARepeatedIndex) {
  spmat *sp = make({{{0, 1.0}}, {{7, 1.0}, {3, 2.0}}}, 8);
  // Vector 1 gets index 7 twice. The index itself is valid for vlen 8, so only the repetition can
  // stop the check.
  sp->sub[sp->ptrb[1]] = sp->sub[sp->ptrb[1] + 1] = 7;
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        spmat_check("here", 42, sp);
      },
      testing::ExitedWithCode(255), "i: 1\n: 7 7\n");
  // The repetition is removed and index 8 put in its place, one past the largest valid index, 7.
  // The child of the next death test starts from this state.
  sp->sub[sp->ptrb[1] + 1] = 8;
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        spmat_check("here", 42, sp);
      },
      testing::ExitedWithCode(255), "2423: i: 1 sub: 8 vlen: 8");
}

// ---------------------------------------------------------------- transposes

TEST_F(SpmatTest, DoubleTransposeSortsAndOrderedTransposeRenumbers) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Vecs v = random(23, 17, 0.3, seed);
    spmat *a = make(v, 17, 0, seed);
    spmat *at = nullptr, *back = nullptr;
    // make() stored the entries shuffled, and a transpose comes out sorted whatever the order of
    // its input. Transposing twice is therefore also a way to sort a store, and later tests use it
    // so.
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    EXPECT_TRUE(sorted(at));
    EXPECT_EQ(vecs(at), transposed(v, 17));
    EXPECT_EQ(at->ffree, spmat_getnnz(a));
    ASSERT_EQ(spmat_transpose(at, nullptr, 0, 0, &back), 1);
    own(back);
    EXPECT_TRUE(sorted(back));
    EXPECT_EQ(vecs(back), v);

    // Identity order with renumbering equals the plain transpose.
    std::vector<int32_t> order(23);
    std::iota(order.begin(), order.end(), 0);
    spmat *t1 = nullptr;
    ASSERT_EQ(spmat_transpose(a, order.data(), 1, 0, &t1), 1);
    own(t1);
    for (int32_t k = 0; k < 17; ++k) EXPECT_EQ(indices(t1, k), indices(at, k));

    // Reversed order: renumber 1 gives the transpose of the reversed matrix,
    // renumber 0 lists the original numbers in the order's sequence.
    std::reverse(order.begin(), order.end());
    spmat *t2 = nullptr, *t3 = nullptr;
    ASSERT_EQ(spmat_transpose(a, order.data(), 1, 0, &t2), 1);
    ASSERT_EQ(spmat_transpose(a, order.data(), 0, 0, &t3), 1);
    own(t2);
    own(t3);
    // With the order reversed, original vector 22 comes first. Renumber 1 calls it 0, which equals
    // transposing the matrix with its vectors reversed; renumber 0 keeps calling it 22, so each
    // target vector lists falling numbers.
    Vecs rv(v.rbegin(), v.rend());
    EXPECT_EQ(vecs(t2), transposed(rv, 17));
    EXPECT_EQ(vecs(t3), transposed(v, 17));
    for (int32_t k = 0; k < 17; ++k) {
      std::vector<int32_t> idx = indices(t3, k);
      EXPECT_TRUE(std::is_sorted(idx.rbegin(), idx.rend()));
    }

    // keep 1 rebuilds into the existing layout after a value change.
    int32_t full = 0;
    while (a->ptre[full] == a->ptrb[full]) ++full;
    a->val[a->ptrb[full]] += 1.0;
    Vecs changed = vecs(a);
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 1, &at), 1);
    EXPECT_EQ(vecs(at), transposed(changed, 17));
  }
}

TEST_F(SpmatTest, TransposeEdgeShapes) {
  // vlen 0: no target vectors, ffree at poolstart.
  spmat *a = make({{}, {}}, 0);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  own(at);
  EXPECT_EQ(at->nvec, 0);
  EXPECT_EQ(at->ffree, at->poolstart);

  // A caller-chosen layout puts the target vectors in that pool order.
  const Vecs v = random(5, 4, 0.8, 11);
  spmat *b = make(v, 4);
  // Lists the target vectors in pool order: 3 is placed first, then 1, 0 and 2. The checks below
  // follow the chain, each vector starting where the one placed before it ends.
  const int32_t lay[4] = {3, 1, 0, 2};
  spmat *bt = nullptr;
  ASSERT_EQ(spmat_transposelayout(b, nullptr, lay, 0, &bt), 1);
  own(bt);
  EXPECT_EQ(vecs(bt), transposed(v, 4));
  EXPECT_EQ(bt->ptrb[3], 0);
  EXPECT_EQ(bt->ptrb[1], bt->ptre[3]);
  EXPECT_EQ(bt->ptrb[0], bt->ptre[1]);
  EXPECT_EQ(bt->ptrb[2], bt->ptre[0]);

  // keep 1 on a target whose shape is swapped stops.
  spmat *c = make(random(3, 2, 1.0, 1), 2);
  // c has 3 vectors of length 2, so its transpose needs 2 vectors of length 3. This target is 3 by
  // 2 like c itself, and reusing its layout has to stop on the comparison of 3 with 2.
  spmat *wrong = make(random(3, 2, 1.0, 2), 2);
  EXPECT_EXIT(
      {
        sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
        spmat_transpose(c, nullptr, 0, 1, &wrong);
      },
      testing::ExitedWithCode(255), "spmat_getnvec\\(a\\)!=spmat_getvlen\\(at\\)");
}

TEST_F(SpmatTest, RebuildsReportAFailedAllocation) {
  // A store whose sysenv can make nothing after the store itself.
  sysenv *tight = limitedsys(4);
  spmat *a = spmat_create(tight, menv, 2, 2);
  ASSERT_NE(a, nullptr);
  a->nvec = a->vlen = 2;
  ASSERT_EQ(spmat_allocpool("t", __LINE__, a, 2), 1);
  ASSERT_EQ(spmat_resizevec(a, 0, 1), 1);
  a->sub[a->ptrb[0]] = 1;
  a->val[a->ptrb[0]] = 1.0;

  spmat *at = nullptr;
  EXPECT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 0);
  EXPECT_EQ(at, nullptr);
  spmat *b = make({{{0, 2.0}}, {}}, 2);
  // c starts out as b rather than nullptr, so the check shows that a failed call really writes
  // nullptr to its output. b itself still belongs to the fixture.
  spmat *c = b;
  spmat_sumpattern(a, nullptr, b, &c);
  EXPECT_EQ(c, nullptr);
  spmat_free(&a);
  sysenv_destroy(&tight);
}

// ---------------------------------------------------------------- products

// y = beta y + alpha op(A) x on the dense matrix.
static std::vector<double> denseproduct(const Vecs &v, int32_t vlen, int32_t trans,
                                        const std::vector<double> &x, std::vector<double> y,
                                        double alpha, double beta) {
  // beta 0 assigns 0.0 instead of multiplying, because 0 * NaN is NaN and y may come in unset.
  for (double &t : y) t = beta == 0.0 ? 0.0 : beta * t;
  for (size_t i = 0; i < v.size(); ++i)
    for (auto [k, a] : v[i]) {
      if (trans)
        y[i] += alpha * a * x[k];
      else
        y[k] += alpha * a * x[i];
    }
  (void)vlen;
  return y;
}

TEST_F(SpmatTest, GemvMatchesDenseOnEveryBranch) {
  struct Case {
    int32_t nvec, vlen, trans;
    bool hasa, hasat;
    double alpha, beta;
  };
  // Wide (more columns than rows) and tall shapes, each store alone or both.
  const Case cases[] = {
      {9, 5, 0, true, true, 1.0, 0.0},   {9, 5, 0, true, false, -1.0, 1.0},
      {5, 9, 0, true, true, 2.0, 0.5},   {5, 9, 0, false, true, 1.0, -2.0},
      {5, 9, 0, true, false, 0.5, 0.0},  {9, 5, 1, true, true, -1.0, 0.0},
      {5, 9, 1, false, true, 1.0, 1.0},  {5, 9, 1, true, false, 0.25, 3.0},
      {0, 4, 1, true, true, 1.0, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.nvec << "x" << c.vlen << " trans " << c.trans);
    const Vecs v = random(c.nvec, c.vlen, 0.4, 17 + c.nvec + c.trans);
    spmat *a = make(v, c.vlen);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    const int32_t nx = c.trans ? c.vlen : c.nvec, ny = c.trans ? c.nvec : c.vlen;
    // y is filled with NaN and gets real numbers only when beta is not 0. A kernel that reads y
    // with beta 0 would carry the NaN into its result and fail the comparison.
    std::vector<double> x(nx), y(ny, std::nan(""));
    for (int32_t i = 0; i < nx; ++i) x[i] = (i % 5) - 2.0;
    if (c.beta != 0.0)
      for (int32_t i = 0; i < ny; ++i) y[i] = i + 0.5;
    const std::vector<double> want = denseproduct(v, c.vlen, c.trans, x, y, c.alpha, c.beta);
    // The transpose is built for each case, and a or at is withheld by passing nullptr. That
    // forces the product through the store that is given. The comparison below can be exact
    // because matrix values, x, alpha and beta are all short binary fractions.
    spmat_gemv(c.trans, c.hasa ? a : nullptr, c.hasat ? at : nullptr, x.data(), y.data(),
               c.alpha, c.beta);
    EXPECT_EQ(y, want);
  }
}

TEST_F(SpmatTest, GemvMultiMatchesDenseForEachRightHandSide) {
  const Vecs v = random(7, 6, 0.5, 23);
  spmat *a = make(v, 6);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  own(at);
  for (int32_t k : {1, 2, 3}) {
    for (int32_t trans : {0, 1}) {
      for (bool factors : {false, true}) {
        for (bool withat : {false, true}) {
          const int32_t nx = trans ? 6 : 7, ny = trans ? 7 : 6;
          std::vector<std::vector<double>> xs(k, std::vector<double>(nx)),
              ys(k, std::vector<double>(ny)), want(k);
          std::vector<double> alphas(k), betas(k);
          std::vector<const double *> xp(k);
          std::vector<double *> yp(k);
          for (int32_t r = 0; r < k; ++r) {
            for (int32_t i = 0; i < nx; ++i) xs[r][i] = (i + r) % 4 - 1.5;
            for (int32_t i = 0; i < ny; ++i) ys[r][i] = i - r;
            // With factors, alpha is -1, 0 and 1 and beta 0, 0.5 and 1 for the first three
            // right-hand sides, so the special values meet within one call. Without factors both
            // are 1, which is what passing nullptr for the arrays must mean.
            alphas[r] = factors ? r - 1.0 : 1.0;
            betas[r] = factors ? 0.5 * r : 1.0;
            want[r] = denseproduct(v, 6, trans, xs[r], ys[r], alphas[r], betas[r]);
            // xs and ys are not resized after this point, so the pointers stay valid through the
            // call, which updates ys in place.
            xp[r] = xs[r].data();
            yp[r] = ys[r].data();
          }
          spmat_gemvmulti(trans, k, factors ? alphas.data() : nullptr, a, withat ? at : nullptr,
                          xp.data(), factors ? betas.data() : nullptr, yp.data());
          for (int32_t r = 0; r < k; ++r) EXPECT_EQ(ys[r], want[r]) << k << trans << factors;
        }
      }
    }
  }
}

TEST_F(SpmatTest, PerVectorKernelsAndCounts) {
  spmat *sp = make({{{2, -3.0}, {0, 1.0}}, {}, {{1, 2.0}, {2, 4.0}}}, 3);
  const double x[3] = {1.0, 10.0, 100.0};
  // Vector 0 has -3 at index 2 and 1 at index 0, so the dot product is -3 * 100 + 1 * 1 = -299.
  EXPECT_EQ(spmat_dotvec(sp, 0, x), -299.0);
  EXPECT_EQ(spmat_vecmaxabs(sp, 0), 3.0);
  EXPECT_EQ(spmat_vecmaxabs(sp, 1), 0.0);
  EXPECT_EQ(spmat_vecasum(sp, 0), 4.0);
  EXPECT_EQ(spmat_vecsumsq(sp, 2), 20.0);
  EXPECT_EQ(spmat_maxabs(sp), 4.0);

  double w[3] = {7.0, 8.0, 9.0};
  spmat_gathervec(sp, 2, w);  // takes w[1] and w[2] and zeroes them
  EXPECT_EQ(vecs(sp)[2], (Vec{{1, 8.0}, {2, 9.0}}));
  EXPECT_EQ(w[1], 0.0);
  EXPECT_EQ(w[2], 0.0);
  EXPECT_EQ(w[0], 7.0);

  double y[3] = {0, 0, 0};
  // Adds twice vector 0, which gives y[0] = 2 and y[2] = -6. After the sign change the vector
  // holds -1 and 3, and scattervec must overwrite y with them; adding would have left 1 and -3.
  spmat_axpyvec(sp, 0, y, 2.0);
  EXPECT_EQ(y[2], -6.0);
  spmat_scalevec(sp, 0, -1.0);
  spmat_scattervec(sp, 0, y);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_EQ(y[2], 3.0);

  int32_t counts[3];
  // Flag 1 counts entries per index: index 2 occurs in vectors 0 and 2, so it gets 2. Flag 0
  // counts entries per vector, giving 2, 0 and 2. Both arrays have 3 elements here because nvec
  // equals vlen.
  spmat_countentries(1, sp, counts);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{1, 1, 2}));
  spmat_countentries(0, sp, counts);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{2, 0, 2}));

  spmat_setnvec(sp, 0);
  EXPECT_EQ(spmat_maxabs(sp), 0.0);
}

// ---------------------------------------------------------------- restructuring

// Random removal maps: kept vectors and indices renumbered in increasing order.
static int32_t keepmap(int32_t n, uint32_t seed, std::vector<int32_t> &map,
                       std::vector<int32_t> &back) {
  std::mt19937 rng(seed);
  map.assign(n, 0);
  back.clear();
  for (int32_t i = 0; i < n; ++i) {
    if (rng() % 3 == 0) {
      // Placeholder for a removed element: the final value depends on the kept count, known only
      // after the loop. n + 1 cannot be confused with a kept number, since those are below n.
      map[i] = n + 1;
    } else {
      map[i] = static_cast<int32_t>(back.size());
      back.push_back(i);
    }
  }
  const int32_t kept = static_cast<int32_t>(back.size());
  for (int32_t &m : map)
    if (m > n) m = kept + static_cast<int32_t>(rng() % 3);  // any value >= kept removes
  return kept;
}

// The part of v that survives the maps, renumbered.
static Vecs kept(const Vecs &v, int32_t nkeep, int32_t vkeep, const std::vector<int32_t> &vecmap,
                 const std::vector<int32_t> &idxmap) {
  Vecs r(nkeep);
  for (size_t i = 0; i < v.size(); ++i)
    if (vecmap[i] < nkeep)
      for (auto [k, x] : v[i])
        if (idxmap[k] < vkeep) r[vecmap[i]][idxmap[k]] = x;
  return r;
}

TEST_F(SpmatTest, SplitOffAndRejoinRestoreEveryEntry) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const int32_t nv = 19, vl = 13;
    const Vecs v = random(nv, vl, 0.35, seed);
    spmat *a = make(v, vl, 8, seed);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    std::vector<int32_t> vecmap, vecback, idxmap, idxback;
    // The two maps use different seeds so that vectors and indices are removed independently. Some
    // entries then go with their vector, others only because of their index.
    const int32_t nkeep = keepmap(nv, seed * 7, vecmap, vecback);
    const int32_t vkeep = keepmap(vl, seed * 11, idxmap, idxback);
    const int64_t maxsze = a->maxsze;

    spmat_splitrec *rec = nullptr;
    ASSERT_EQ(spmat_splitoff(a, at, nkeep, vkeep, vecmap.data(), idxmap.data(), &rec), 1);
    ASSERT_NE(rec, nullptr);
    const Vecs red = kept(v, nkeep, vkeep, vecmap, idxmap);
    EXPECT_EQ(vecs(a), red);
    EXPECT_TRUE(sorted(a));
    EXPECT_EQ(vecs(at), transposed(red, vkeep));
    // The bound drops by the number of removed entries: they are parked in a's own pool beyond the
    // new maxsze, so ordinary growth cannot reach them.
    EXPECT_EQ(a->maxsze, maxsze - rec->total);
    spmat_check("t", __LINE__, a);

    // Growth up to the lowered bound leaves the parked entries alone.
    if (nkeep > 0 && spmat_getfree(a) > 0) {
      const int32_t len = static_cast<int32_t>(a->ptre[0] - a->ptrb[0]);
      // Growing vector 0 to as many entries as there are free slots makes it move and fill the
      // free area up to the bound. The slots beyond its real length get junk, so an overlap with
      // the parked entries would show after the rejoin.
      const int32_t grown = static_cast<int32_t>(spmat_getfree(a));
      if (grown > len) {
        ASSERT_EQ(spmat_resizevec(a, 0, grown), 1);
        for (int64_t s = a->ptrb[0] + len; s < a->ptre[0]; ++s) a->sub[s] = -1, a->val[s] = 1e300;
        ASSERT_EQ(spmat_shrinkvec(a, 0, len), 1);
        EXPECT_EQ(vecs(a), red);
      }
    }

    // The rejoin takes the inverse maps, from new numbers to old ones, and works although vector 0
    // may have moved since the split. It consumes the record, sets rec to nullptr and raises
    // maxsze to its former value.
    ASSERT_EQ(spmat_rejoin(a, at, vecback.data(), idxback.data(), &rec), 1);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(vecs(a), v);
    EXPECT_TRUE(sorted(a));
    EXPECT_EQ(vecs(at), transposed(v, vl));
    EXPECT_EQ(a->maxsze, maxsze);
  }
}

TEST_F(SpmatTest, SplitOffKeepingAllOrNothing) {
  const Vecs v = random(6, 5, 0.5, 9);
  spmat *a = make(v, 5);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  own(at);
  std::vector<int32_t> id6(6), id5(5);
  std::iota(id6.begin(), id6.end(), 0);
  std::iota(id5.begin(), id5.end(), 0);
  const int64_t maxsze = a->maxsze;
  spmat_splitrec *rec = nullptr;
  ASSERT_EQ(spmat_splitoff(a, at, 6, 5, id6.data(), id5.data(), &rec), 1);
  EXPECT_EQ(rec->total, 0);
  EXPECT_EQ(a->maxsze, maxsze);
  ASSERT_EQ(spmat_rejoin(a, at, id6.data(), id5.data(), &rec), 1);
  EXPECT_EQ(vecs(a), v);

  // With nkeep 0 any map value means removal, so the whole store is parked and the tail returns to
  // 0. The index map is still the identity: an entry goes as soon as its vector goes.
  const std::vector<int32_t> gone6(6, 6);
  ASSERT_EQ(spmat_splitoff(a, at, 0, 5, gone6.data(), id5.data(), &rec), 1);
  EXPECT_EQ(a->ffree, 0);
  int64_t nnz = 0;
  for (const Vec &x : v) nnz += static_cast<int64_t>(x.size());
  EXPECT_EQ(rec->total, nnz);
  ASSERT_EQ(spmat_rejoin(a, at, id6.data(), id5.data(), &rec), 1);
  EXPECT_EQ(vecs(a), v);
  EXPECT_EQ(spmat_rejoin(a, at, id6.data(), id5.data(), &rec), 1);  // NULL record: nothing
}

TEST_F(SpmatTest, CompressAndPermTransposeRestoreEveryEntry) {
  for (uint32_t seed : {5u, 6u, 7u}) {
    const int32_t nv = 17, vl = 21;
    const Vecs v = random(nv, vl, 0.3, seed);
    spmat *a = make(v, vl, 0, seed);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    std::vector<int32_t> vecmap, vecback, idxmap, idxback;
    const int32_t nkeep = keepmap(nv, seed, vecmap, vecback);
    const int32_t vkeep = keepmap(vl, seed + 100, idxmap, idxback);

    // The removed entries come back as nrem triplets of vector, index and value, in arrays
    // allocated from the sysenv passed first. The caller releases them with sysenv_free, as done
    // at the end of the round.
    int64_t nrem = -1;
    int32_t *rv = nullptr, *ri = nullptr;
    double *rx = nullptr;
    ASSERT_EQ(spmat_compress(sys, a, at, nkeep, vkeep, vecmap.data(), idxmap.data(), &nrem, &rv,
                             &ri, &rx),
              1);
    const Vecs red = kept(v, nkeep, vkeep, vecmap, idxmap);
    EXPECT_EQ(vecs(a), red);
    EXPECT_EQ(vecs(at), transposed(red, vkeep));
    int64_t keptnnz = 0;
    for (const Vec &x : red) keptnnz += static_cast<int64_t>(x.size());
    int64_t nnz = 0;
    for (const Vec &x : v) nnz += static_cast<int64_t>(x.size());
    // Kept and removed entries must add up to the original count, so an entry lost or reported
    // twice shows up here before the rebuild is tried.
    EXPECT_EQ(nrem + keptnnz, nnz);
    for (int64_t t = 1; t < nrem; ++t) EXPECT_LE(rv[t - 1], rv[t]);  // vector order

    // Rebuilds both stores from the reduced a, the inverse maps and the triplets. The original
    // sizes nv and vl are passed in because vecback and idxback cover only the kept vectors and
    // indices.
    ASSERT_EQ(spmat_permtranspose(a, at, nv, vl, vecback.data(), idxback.data(), nrem, rv, ri,
                                  rx),
              1);
    EXPECT_EQ(vecs(a), v);
    EXPECT_EQ(vecs(at), transposed(v, vl));
    sysenv_free(sys, "t", __LINE__, rv);
    sysenv_free(sys, "t", __LINE__, ri);
    sysenv_free(sys, "t", __LINE__, rx);
  }
}

TEST_F(SpmatTest, CompressInPlaceAndUncompressRestoreEveryEntry) {
  for (uint32_t seed : {8u, 9u, 10u}) {
    const int32_t nv = 15, vl = 18;
    const Vecs v = random(nv, vl, 0.4, seed);
    spmat *a = make(v, vl, 0, seed);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    std::vector<int32_t> vecmap, vecback, idxmap, idxback;
    const int32_t nkeep = keepmap(nv, seed, vecmap, vecback);
    const int32_t vkeep = keepmap(vl, seed + 50, idxmap, idxback);

    // sab and sae save the slot references of a, satb and sate those of at. The triplets in rv, ri
    // and rx are a report of what was removed.
    int64_t *sab, *sae, *satb, *sate, nrem;
    int32_t *rv, *ri;
    double *rx;
    ASSERT_EQ(spmat_compressinplace(sys, a, at, nkeep, vkeep, vecmap.data(), idxmap.data(), &sab,
                                    &sae, &satb, &sate, &nrem, &rv, &ri, &rx),
              1);
    const Vecs red = kept(v, nkeep, vkeep, vecmap, idxmap);
    EXPECT_EQ(vecs(a), red);
    EXPECT_EQ(vecs(at), transposed(red, vkeep));
    std::map<std::pair<int32_t, int32_t>, double> removed;
    for (int64_t t = 0; t < nrem; ++t) removed[{rv[t], ri[t]}] = rx[t];
    for (int32_t i = 0; i < nv; ++i)
      for (auto [k, x] : v[i])
        if (vecmap[i] >= nkeep || idxmap[k] >= vkeep) {
          EXPECT_EQ(removed[std::make_pair(i, k)], x);
        }
    // Looking up an absent pair in the loop above would insert it with value 0.0. That fails the
    // value check, as no entry of v is 0, and enlarges the map. Equal sizes also rule out a
    // triplet reported twice.
    EXPECT_EQ(static_cast<size_t>(nrem), removed.size());

    // The call gets the saved slot references but no triplets, so the removed entries must still
    // lie in the pools. The pools therefore have to stay as the compression left them until this
    // call.
    spmat_uncompressinplace(a, at, nv, vl, vecback.data(), idxback.data(), sab, sae, satb, sate);
    EXPECT_EQ(vecs(a), v);
    EXPECT_EQ(vecs(at), transposed(v, vl));
    for (void *p : {(void *)sab, (void *)sae, (void *)satb, (void *)sate, (void *)rv, (void *)ri,
                    (void *)rx})
      sysenv_free(sys, "t", __LINE__, p);
  }
}

// Every index kept: only whole vectors go, and the kept ones keep their
// entries in stored order (renumbered when the index map is not the identity).
TEST_F(SpmatTest, CompressInPlaceWithEveryIndexKeptOnlyDropsWholeVectors) {
  for (bool identity : {true, false}) {
    const int32_t nv = 12, vl = 9;
    const Vecs v = random(nv, vl, 0.5, 21);
    spmat *a = make(v, vl, 0, 21);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    own(at);
    std::vector<int32_t> vecmap, vecback, idxmap(vl), idxback(vl);
    const int32_t nkeep = keepmap(nv, 22, vecmap, vecback);
    // The non-identity map reverses the indices, k to 8 - k. No index is removed in either round,
    // but in the second one each kept index must be rewritten.
    for (int32_t k = 0; k < vl; ++k) idxmap[k] = identity ? k : vl - 1 - k;
    for (int32_t k = 0; k < vl; ++k) idxback[idxmap[k]] = k;
    std::vector<std::vector<int32_t>> order(nv);
    // Stored order before the call. make() shuffled it, so a kept vector that came back sorted by
    // index would not match.
    for (int32_t i = 0; i < nv; ++i) order[i] = indices(a, i);

    int64_t *sab, *sae, *satb, *sate, nrem;
    int32_t *rv, *ri;
    double *rx;
    ASSERT_EQ(spmat_compressinplace(sys, a, at, nkeep, vl, vecmap.data(), idxmap.data(), &sab,
                                    &sae, &satb, &sate, &nrem, &rv, &ri, &rx),
              1);
    int64_t whole = 0;
    for (int32_t i = 0; i < nv; ++i) {
      if (vecmap[i] >= nkeep) {
        whole += static_cast<int64_t>(v[i].size());
        continue;
      }
      std::vector<int32_t> want = order[i];
      for (int32_t &k : want) k = idxmap[k];
      EXPECT_EQ(indices(a, vecmap[i]), want) << i;
    }
    EXPECT_EQ(nrem, whole);
    for (int64_t t = 0; t < nrem; ++t) EXPECT_GE(vecmap[rv[t]], nkeep);
    EXPECT_EQ(vecs(at), transposed(kept(v, nkeep, vl, vecmap, idxmap), vl));

    spmat_uncompressinplace(a, at, nv, vl, vecback.data(), idxback.data(), sab, sae, satb, sate);
    EXPECT_EQ(vecs(a), v);
    EXPECT_EQ(vecs(at), transposed(v, vl));
    for (void *p : {(void *)sab, (void *)sae, (void *)satb, (void *)sate, (void *)rv, (void *)ri,
                    (void *)rx})
      sysenv_free(sys, "t", __LINE__, p);
  }
}

TEST_F(SpmatTest, CompressInPlaceReportsAMissingSaveArrayEvenWithNothingRemoved) {
  // One allocation is allowed, so at most one of the four save arrays can be obtained and the call
  // has to fail, although the identity maps remove nothing.
  sysenv *tight = limitedsys(1);
  ASSERT_NE(tight, nullptr);

  const Vecs v = random(4, 3, 0.7, 1);
  spmat *a = make(v, 3);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  own(at);
  const int32_t id4[4] = {0, 1, 2, 3}, id3[3] = {0, 1, 2};
  int64_t *sab, *sae, *satb, *sate, nrem;
  int32_t *rv, *ri;
  double *rx;
  EXPECT_EQ(spmat_compressinplace(tight, a, at, 4, 3, id4, id3, &sab, &sae, &satb, &sate, &nrem,
                                  &rv, &ri, &rx),
            0);
  EXPECT_EQ(nrem, 0);
  // The four save outputs are declared without a value, so this loop relies on the failed call
  // having set each of them to a block or to nullptr. The stores a and at must be unchanged, since
  // there is nothing to restore them from.
  for (void *p : {(void *)sab, (void *)sae, (void *)satb, (void *)sate})
    sysenv_free(tight, "t", __LINE__, p);
  EXPECT_EQ(vecs(a), v);  // untouched
  sysenv_destroy(&tight);
}

TEST_F(SpmatTest, SumPatternAndValuesGiveAPlusBTransposed) {
  for (bool withat : {false, true}) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      const int32_t na = 11, va = 8;
      const Vecs av = random(na, va, 0.3, seed);
      // b has the shape of a's transpose, 8 vectors of length 11, so that its transpose can be
      // added to a.
      const Vecs bv = random(va, na, 0.3, seed + 40);
      spmat *a = make(av, va, 0, seed);
      spmat *b = make(bv, na, 0, seed + 1);
      spmat *at = nullptr;
      if (withat) {
        ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
        own(at);
      }
      spmat *c = nullptr;
      // Called for the pattern, while the values of c are computed later by spmat_sumvalues. The
      // call also leaves a and b sorted, although make() stored them shuffled.
      spmat_sumpattern(a, at, b, &c);
      ASSERT_NE(c, nullptr);
      own(c);
      EXPECT_TRUE(sorted(a));
      EXPECT_TRUE(sorted(b));
      EXPECT_TRUE(sorted(c));
      // Entry i of vector g in b adds to entry g of vector i. The += also creates an entry when a
      // has none there, and keeps one whose sum is 0, so want holds the union of both patterns.
      Vecs want = av;
      for (int32_t g = 0; g < va; ++g)
        for (auto [i, x] : bv[g]) want[i][g] += x;
      Vecs pattern = vecs(c);
      ASSERT_EQ(pattern.size(), want.size());
      for (int32_t i = 0; i < na; ++i) {
        std::vector<int32_t> got, exp;
        for (auto [k, x] : pattern[i]) got.push_back(k);
        for (auto [k, x] : want[i]) exp.push_back(k);
        EXPECT_EQ(got, exp);
      }
      // The integer work space has na + 2 * va elements. dwork has one element per index, must be
      // zero on entry and is left zero, so it could serve the next call without being cleared.
      std::vector<int32_t> iwork(na + 2 * va);
      std::vector<double> dwork(va, 0.0);
      spmat_sumvalues(a, nullptr, b, c, static_cast<int64_t>(iwork.size()), iwork.data(), va,
                      dwork.data());
      EXPECT_EQ(vecs(c), want);
      EXPECT_EQ(dwork, std::vector<double>(va, 0.0));
    }
  }
}

TEST_F(SpmatTest, RefillFromTransposeRestoresChangedVectors) {
  const Vecs v = random(6, 7, 0.5, 4);
  spmat *a = make(v, 7);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  own(at);
  // Scramble vectors 1 and 4 of a, then refill them.
  for (int32_t i : {1, 4}) a->ptre[i] = a->ptrb[i];
  int32_t mark[6] = {0, 1, 0, 0, 1, 0};
  spmat_refillmarked(a, mark, at);
  EXPECT_EQ(vecs(a), v);
  EXPECT_TRUE(std::is_sorted(a->sub + a->ptrb[4], a->sub + a->ptre[4]));
  const int32_t list[1] = {1};
  int32_t mark1[6] = {0, 1, 0, 0, 0, 0};
  // The vector keeps its full length this time and only a value is changed. The refill must
  // therefore rewrite it from its start rather than append to it. The vector is named both in the
  // list and in the marks.
  a->val[a->ptrb[1]] = 99.0;
  spmat_refilllisted(a, at, 1, list, mark1);
  EXPECT_EQ(vecs(a), v);

  // The work array starts with a non-zero filler, which shows that checkpair sets it up by itself
  // and leaves it at zero.
  int32_t work[6] = {5, 5, 5, 5, 5, 5};
  spmat_checkpair(a, at, 6, work);
  EXPECT_EQ(std::vector<int32_t>(work, work + 6), std::vector<int32_t>(6, 0));
}

// ---------------------------------------------------------------- text output

TEST_F(SpmatTest, ConsoleAndFileOutput) {
  spmat *sp = make({{{0, 1.5}}, {{2, -2.0}}}, 3);
  std::string out;
  sysenv_setmsgcallback(sys, 0, &out, tostring);
  // The printed form has 1-based positions with the index as row and the vector as column: vector
  // 1, index 2 becomes A(3,2), and the size reads vlen by nvec, 3 by 2. printvec and the triplet
  // file use 0-based numbers instead.
  spmat_printsparse("A", sp);
  EXPECT_EQ(out,
            "A = sparse(3,2);\nA(1,1) = 1.50000000000000e+00;\nA(3,2) = -2.00000000000000e+00;\n");
  out.clear();
  spmat_printvec("v", sp, 1);
  EXPECT_EQ(out, "v[1] nz: 1: -2.000000e+00[2]\n");
  out.clear();
  const double x[3] = {1, 2, 3};
  spmat_printdotterms("v", sp, 1, x);
  EXPECT_EQ(out, "v[1]'x:\n -2.000000e+00[2]*3.000000e+00\n");
  // out is a local string and sys lives until TearDown, so the callback is removed before the
  // string goes away.
  sysenv_setmsgcallback(sys, 0, nullptr, nullptr);

  // Per process: parallel test runs on one machine share the temporary folder.
  const std::string path = testing::TempDir() + "spmat_triplets_" + std::to_string(getpid()) + ".txt";
  spmat_writetriplets(sp, path.c_str());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "0 0   1.5000000000000000e+00\n1 2  -2.0000000000000000e+00\n");
  std::remove(path.c_str());
}

TEST_F(SpmatTest, WriteSparseListsFourElementsPerLine) {
  spmat *sp = make({{{0, 1.0}, {1, 2.0}, {2, 3.0}}, {{0, 4.0}, {1, 5.0}, {2, 6.0}}}, 3);
  // Put each vector's entries in index order so the expected text is fixed.
  spmat *at = nullptr, *back = nullptr;
  ASSERT_EQ(spmat_transpose(sp, nullptr, 0, 0, &at), 1);
  ASSERT_EQ(spmat_transpose(own(at), nullptr, 0, 0, &back), 1);
  own(back);
  const std::string path = testing::TempDir() + "spmat_sparse_" + std::to_string(getpid()) + ".m";
  for (int32_t trans : {0, 1}) {
    sysfile *file = nullptr;
    int32_t status = 0;
    sysfile_open(sys, path.c_str(), 1, 0, 1, 0, 0, 0, &file, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(spmat_writesparse(back, trans, file, "M"), 1);
    // The file is closed before it is read, so that buffered text has reached it.
    sysfile_close(&file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Positions are 1-based. Without trans the first list holds the indices and the second the
    // vectors; trans swaps the two lists and the final sizes, while the values keep their order.
    // The break comes after the fourth of six elements.
    const char *rows = trans ? "[1,1,1,2, ...\n2,2]," : "[1,2,3,1, ...\n2,3],";
    const char *cols = trans ? "[1,2,3,1, ...\n2,3]," : "[1,1,1,2, ...\n2,2],";
    EXPECT_EQ(text.str(), std::string("M = sparse(") + rows + cols +
                              "[1.0000000000000000e+00,2.0000000000000000e+00,"
                              "3.0000000000000000e+00,4.0000000000000000e+00, ...\n"
                              "5.0000000000000000e+00,6.0000000000000000e+00]," +
                              (trans ? "2,3)" : "3,2)") + ";\n");
  }
  spmat *empty = make({{}}, 2);
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(sys, path.c_str(), 1, 0, 1, 0, 0, 0, &file, &status);
  EXPECT_EQ(spmat_writesparse(empty, 0, file, "E"), 1);
  sysfile_close(&file);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "E = sparse([],[],[],2,1);\n");
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- classes

// The classes as sorted sets of vectors, read through the head links.
static std::vector<std::vector<int32_t>> classes(int32_t n, int32_t count, const int32_t *list,
                                                 const int32_t *P) {
  std::vector<std::vector<int32_t>> r;
  for (int32_t c = 0; c < count; ++c) {
    std::vector<int32_t> m;
    for (int32_t e = list[c]; e != n; e = P[e]) m.push_back(e);
    std::sort(m.begin(), m.end());
    r.push_back(m);
  }
  std::sort(r.begin(), r.end());
  return r;
}

// Adds drivers for the classification calls. They size the work arrays, bring the entries into
// index order where wanted, and turn the linked result into plain sets.
class ClassesTest : public SpmatTest {
 protected:
  // Runs either classification on every vector of sp (or the given start set).
  std::vector<std::vector<int32_t>> run(spmat *sp, const int32_t *mask, bool parallel,
                                        double tol = 1e-15, std::vector<int32_t> start = {},
                                        bool sortfirst = true) {
    const int32_t n = sp->nvec, m = sp->vlen;
    if (sortfirst) {  // the classes compare index sequences: give them in index order
      spmat *t = nullptr;
      EXPECT_EQ(spmat_transpose(sp, nullptr, 0, 0, &t), 1);
      // keep 1 writes the double transpose into the existing layout of sp, so the caller's store
      // itself ends up sorted and no new one is made.
      spmat_transpose(own(t), nullptr, 0, 1, &sp);
    }
    if (start.empty()) {
      start.resize(n);
      std::iota(start.begin(), start.end(), 0);
    }
    std::vector<int32_t> list(n, -1), P(n, -1), q(3 * n), L(m, 0);
    std::vector<double> dwork(2 * n);
    // On entry list holds the vectors to classify and count their number; on return the same two
    // hold the class heads and the number of classes.
    std::copy(start.begin(), start.end(), list.begin());
    int32_t count = static_cast<int32_t>(start.size());
    if (parallel)
      spmat_parallelclasses(sp, mask, &count, list.data(), P.data(), 3 * n, tol, q.data(), m,
                            L.data(), 2 * n, dwork.data());
    else
      spmat_patternclasses(sp, mask, &count, list.data(), P.data(), 2 * n, q.data(), m, L.data());
    // L holds one element per index, must be zero on entry and is handed back zero.
    EXPECT_EQ(L, std::vector<int32_t>(m, 0)) << "index lists must be left clean";
    if (parallel) {  // classes of one vector come first
      // P[head] == n marks a class of one. A class with a second member must not be followed by a
      // class of one, so a caller can skip the singles at the front.
      for (int32_t c = 1; c < count; ++c) EXPECT_FALSE(P[list[c - 1]] != n && P[list[c]] == n);
    }
    return classes(n, count, list.data(), P.data());
  }
  // The cheap test for classes of one, on every vector of sp in index order.
  int32_t has(spmat *sp, const int32_t *mask, double tol) {
    spmat *t = nullptr;
    EXPECT_EQ(spmat_transpose(sp, nullptr, 0, 0, &t), 1);
    spmat_transpose(own(t), nullptr, 0, 1, &sp);
    const int32_t n = sp->nvec;
    std::vector<int32_t> list(n), P(n, -1), q(3 * n);
    std::vector<double> dwork(2 * n);
    std::iota(list.begin(), list.end(), 0);
    return spmat_hasparallel(sp, mask, n, list.data(), P.data(), 3 * n, tol, q.data(),
                             dwork.data());
  }
  using Classes = std::vector<std::vector<int32_t>>;
};

TEST_F(ClassesTest, PatternClassesGroupEqualIndexSequences) {
  spmat *sp = make({{{1, 1.0}, {4, 1.0}}, {{1, 2.0}, {4, 3.0}}, {{1, 1.0}, {5, 1.0}}}, 6);
  // The values of the first two vectors differ, but only indices count here. The third shares its
  // length and first index with them and is set apart by 5 against 4.
  EXPECT_EQ(run(sp, nullptr, false), (Classes{{0, 1}, {2}}));
  EXPECT_EQ(run(sp, nullptr, false, 0, {2}), (Classes{{2}}));

  // A vector whose indices are all masked joins the vectors without entries.
  spmat *mk = make({{{2, 1.0}}, {}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}}, 3);
  // A zero in the mask hides an index. Vectors 0 and 3 lose their only entry and join the empty
  // vector 1, while vector 2 keeps index 0.
  const int32_t mask[3] = {1, 0, 0};
  EXPECT_EQ(run(mk, mask, false), (Classes{{0, 1, 3}, {2}}));
}

TEST_F(ClassesTest, PatternClassesMatchBruteForceOnRandomPatterns) {
  // The masks have their own generator, so drawing them does not change the sequence of patterns.
  std::mt19937 rng(5), mrng(9);
  for (int round = 0; round < 20; ++round) {
    // Few distinct patterns so that classes are large; index order matters.
    const int32_t n = 30, m = 6;
    std::vector<std::vector<int32_t>> pats;
    for (int p = 0; p < 5; ++p) {
      std::vector<int32_t> idx;
      for (int32_t k = 0; k < m; ++k)
        if (rng() % 2) idx.push_back(k);
      pats.push_back(idx);
    }
    pats.push_back({3, 1});  // same set as a sorted pattern maybe, other order
    pats.push_back({1, 3});
    Vecs v(n);
    std::vector<std::vector<int32_t>> seq(n);
    // The store is filled by hand because make() would shuffle the entries, and their order is
    // what is tested. A pattern has at most m entries, so n * m slots suffice.
    spmat *sp = own(spmat_create(sys, menv, n, m));
    sp->nvec = n;
    sp->vlen = m;
    ASSERT_EQ(spmat_allocpool("t", __LINE__, sp, n * m), 1);
    for (int32_t i = 0; i < n; ++i) {
      seq[i] = pats[rng() % pats.size()];
      ASSERT_EQ(spmat_resizevec(sp, i, static_cast<int32_t>(seq[i].size())), 1);
      for (size_t k = 0; k < seq[i].size(); ++k) {
        sp->sub[sp->ptrb[i] + k] = seq[i][k];
        sp->val[sp->ptrb[i] + k] = 1.0;
      }
    }
    std::map<std::vector<int32_t>, std::vector<int32_t>> groups;
    for (int32_t i = 0; i < n; ++i) groups[seq[i]].push_back(i);
    Classes want;
    for (auto &[key, members] : groups) want.push_back(members);
    // The map yields the groups by pattern, whereas classes() orders them by members, so the
    // expected list is sorted the same way. Members were added in rising order and need no
    // sorting.
    std::sort(want.begin(), want.end());
    // No sorting beforehand, so {3, 1} and {1, 3} must end up in different classes.
    EXPECT_EQ(run(sp, nullptr, false, 0.0, {}, false), want);
    // With masked indices the classes are those of the kept subsequences.
    std::vector<int32_t> mk(m);
    for (int32_t &x : mk) x = mrng() % 3 != 0;
    std::map<std::vector<int32_t>, std::vector<int32_t>> kept;
    for (int32_t i = 0; i < n; ++i) {
      std::vector<int32_t> key;
      for (int32_t k : seq[i])
        if (mk[k]) key.push_back(k);
      // Masking can merge classes: with index 1 hidden, {3, 1} and {1, 3} both reduce to {3}.
      kept[key].push_back(i);
    }
    Classes wantmasked;
    for (auto &[key, members] : kept) wantmasked.push_back(members);
    std::sort(wantmasked.begin(), wantmasked.end());
    EXPECT_EQ(run(sp, mk.data(), false, 0.0, {}, false), wantmasked) << "round " << round;
  }
}

TEST_F(ClassesTest, ParallelClassesSplitByNormalisedValues) {
  spmat *sp = make({{{0, 1.0}, {1, 2.0}}, {{0, -2.0}, {1, -4.0}}, {{0, 1.0}, {1, 2.5}},
                    {{2, 3.0}}, {{0, 3.0}, {1, 6.0}}},
                   3);
  // Vectors are compared after division by their entry of largest magnitude, sign included. {1,
  // 2}, {-2, -4} and {3, 6} all become {0.5, 1}, while {1, 2.5} becomes {0.4, 1}. The difference
  // of 0.1 splits at the default tolerance and is accepted at 0.3.
  EXPECT_EQ(run(sp, nullptr, true), (Classes{{0, 1, 4}, {2}, {3}}));
  EXPECT_EQ(run(sp, nullptr, true, 0.3), (Classes{{0, 1, 2, 4}, {3}}));

  // All-zero vectors: a finite scale, grouped with each other only.
  spmat *z = make({{{0, 0.0}, {1, 0.0}}, {{0, 0.0}, {1, 0.0}}, {{0, 1.0}, {1, 0.0}},
                   {{0, 0.0}, {1, 0.0}}},
                  2);
  EXPECT_EQ(run(z, nullptr, true), (Classes{{0, 1, 3}, {2}}));

  // Masked entries play no part in the scale or the comparison.
  spmat *mk = make({{{0, 1.0}, {1, 100.0}, {2, 2.0}}, {{0, 2.0}, {1, -7.0}, {2, 4.0}}}, 3);
  const int32_t mask[3] = {1, 0, 1};
  // With index 1 hidden both vectors normalise to {0.5, 1}. Without the mask the entries 100 and
  // -7 set the scales, and index 0 gives 0.01 against about -0.29.
  EXPECT_EQ(run(mk, mask, true), (Classes{{0, 1}}));
  EXPECT_EQ(run(mk, nullptr, true), (Classes{{0}, {1}}));
}

// Callers take a class's members in their linked order, so a pair must come
// out in the order sorting its keys position by position leaves it in, ties
// included (the sort exchanges two equal keys).
TEST_F(ClassesTest, ParallelPairsKeepTheSortedKeyOrder) {
  struct Case {
    std::vector<double> a, b;
    double tol;
  };
  const Case cases[] = {
      {{1, 1, 1}, {2, 2, 2}, 1e-15},            // parallel: ties at every position
      {{1, 2}, {2, 4}, 1e-15},                  // an even number of ties
      {{-1, 3, 1}, {1, -3, -1}, 1e-15},         // opposite signs normalise alike
      {{1, 1 + 1e-12}, {1, 1}, 1e-9},           // unequal keys within the tolerance
      {{1, 1, 1 + 1e-12}, {1, 1, 1}, 1e-9},
      {{2, 1, 1}, {2, 1, 1 + 1e-12}, 1e-9},
      {{1, 2}, {1, 3}, 1e-9},                   // split
  };
  for (const Case &c : cases) {
    const int32_t len = static_cast<int32_t>(c.a.size());
    Vecs v(2);
    for (int32_t k = 0; k < len; ++k) v[0][k] = c.a[k], v[1][k] = c.b[k];
    spmat *sp = make(v, len);
    spmat *t = nullptr;  // entries in index order
    ASSERT_EQ(spmat_transpose(sp, nullptr, 0, 0, &t), 1);
    spmat_transpose(own(t), nullptr, 0, 1, &sp);
    std::vector<int32_t> list{0, 1}, P(2), q(6), L(len, 0);
    std::vector<double> dwork(4);
    int32_t count = 2;
    // Run only to learn the order in which the pattern classes link the two vectors, which is the
    // starting order of the reference below.
    spmat_patternclasses(sp, nullptr, &count, list.data(), P.data(), 4, q.data(), len, L.data());
    ASSERT_EQ(count, 1);
    // The reference: sort_f64 on the normalised keys, one position at a time.
    int32_t members[2] = {list[0], P[list[0]]};
    auto scaleof = [&](int32_t e) {
      double vmax = 0;
      for (const auto &[k, x] : v[e])
        if (std::fabs(x) > std::fabs(vmax)) vmax = x;
      return 1.0 / vmax;
    };
    bool split = false;
    for (int32_t k = 0; k < len && !split; ++k) {
      double keys[2] = {scaleof(members[0]) * v[members[0]][k],
                        scaleof(members[1]) * v[members[1]][k]};
      int32_t ws[8];
      // Sorts the two keys and carries members along. Equal keys change places, so three ties
      // leave the pair reversed and two ties leave it as it was. The order reached at one position
      // is the input of the next.
      sort_f64(sys, 2, keys, members, 0, 8, ws);
      split = std::fabs(keys[0] - keys[1]) > c.tol;
    }
    // list, count and L are input as well as output, so they are set back before the second
    // classification.
    list = {0, 1};
    count = 2;
    std::fill(L.begin(), L.end(), 0);
    spmat_parallelclasses(sp, nullptr, &count, list.data(), P.data(), 6, c.tol, q.data(), len,
                          L.data(), 4, dwork.data());
    if (split) {
      EXPECT_EQ(count, 2);
      continue;
    }
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], members[0]) << c.a.back();
    EXPECT_EQ(P[members[0]], members[1]);
    // The second member ends the chain with n, which is 2 here.
    EXPECT_EQ(P[members[1]], 2);
  }
}

// The duplicate passes skip the partition when the test answers 0, so it
// must answer 1 whenever some class has two vectors.
TEST_F(ClassesTest, HasParallelAnswersOneForEveryClassOfTwo) {
  struct Case {
    Vecs v;
    bool masked;  // index 1 masked out
    double tol;
    int32_t want;
  };
  const Case cases[] = {
      {{{{0, 1.0}, {2, 2.0}}, {{0, 1.0}, {2, 3.0}}}, false, 1e-15, 0},    // same pattern, apart
      {{{{0, 1.0}, {2, 2.0}}, {{0, -2.0}, {2, -4.0}}}, false, 1e-15, 1},  // parallel
      {{{{0, 1.0}, {2, 1 + 1e-12}}, {{0, 1.0}, {2, 1.0}}}, false, 1e-9, 1},  // within tol
      {{{{0, 1.0}, {2, 2.0}}, {{0, 1.0}, {1, 2.0}}}, false, 1e-15, 0},    // other patterns
      {{{{0, 1.0}, {1, 100.0}, {2, 2.0}}, {{0, 2.0}, {1, -7.0}, {2, 4.0}}}, true, 1e-15, 1},
      {{{{0, 1.0}, {1, 100.0}, {2, 2.0}}, {{0, 2.0}, {1, -7.0}, {2, 4.0}}}, false, 1e-15, 0},
      {{{{1, 1.0}}, {}, {{0, 1.0}}}, true, 1e-15, 1},  // two without kept entries
      {{{{1, 1.0}}, {{0, 1.0}}}, true, 1e-15, 0},      // one
  };
  const int32_t mask[3] = {1, 0, 1};
  for (const Case &c : cases) {
    spmat *sp = make(c.v, 3);
    EXPECT_EQ(has(sp, c.masked ? mask : nullptr, c.tol), c.want) << c.v[0].size();
  }

  // Random problems with few patterns and few values: whenever the
  // partition has a class of two or more, the test answers 1.
  std::mt19937 rng(11);
  int32_t zeros = 0;
  for (int round = 0; round < 300; ++round) {
    const int32_t n = 4 + rng() % 20, m = 5;
    const double vals[] = {1.0, -1.0, 2.0, 0.5, 3.0, 1.0 + 1e-13};
    Vecs v(n);
    for (int32_t e = 0; e < n; ++e)
      for (int32_t i = 0; i < m; ++i)
        if (rng() % 3 == 0) v[e][i] = vals[rng() % 6];
    std::vector<int32_t> mk(m);
    for (int32_t &x : mk) x = rng() % 4 != 0;
    // Odd rounds use the mask and rounds divisible by 3 the wider tolerance, so each combination
    // occurs. The value 1 + 1e-13 counts as 1 under 1e-9 but not under 1e-15, which makes the
    // tolerance matter.
    const int32_t *mask2 = round % 2 ? mk.data() : nullptr;
    const double tol = round % 3 ? 1e-15 : 1e-9;
    spmat *sp = make(v, m);
    const Classes got = run(sp, mask2, true, tol);
    const bool paired = std::any_of(got.begin(), got.end(), [](auto &c) { return c.size() > 1; });
    const int32_t answer = has(sp, mask2, tol);
    // Only one direction is required: the cheap test may answer 1 without a real pair, which costs
    // a needless partition, but a 0 with a pair present would lose a duplicate.
    if (paired) {
      EXPECT_EQ(answer, 1) << "round " << round;
    }
    zeros += answer == 0;
  }
  // An implementation that answers 1 each time would satisfy the check above, so more than 30 of
  // the 300 rounds must give 0.
  EXPECT_GT(zeros, 30);  // and it does find problems without such classes
}

}  // namespace spmat_test_cpp
