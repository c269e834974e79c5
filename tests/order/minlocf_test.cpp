/*
 * Runs the minimum local fill orderings on small graphs and checks the results against an
 * independent symbolic factorization. A test builds a Pattern, loads it into a symord object,
 * orders it with one of the minlocf entry points, and then tests that the result is a permutation.
 * Where an ordering also returns a count of factor entries, that count must equal the one
 * symord_factorcounts derives from the permutation. Other tests pin down dense-node deferral,
 * class order, allocation failure and fatal caller errors. The random cases use fixed seeds, so a
 * failing case comes back on the next run.
 */
#include "order/minlocf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/memman.h"
#include "cpub/sysenv.h"
#include "order/symord.h"
#include "patterns.h"

namespace minlocf_test {

using ordertest::Pattern;

// Sends library messages to stderr, where CaptureStderr and EXPECT_DEATH look for the texts these
// tests match.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// Owns one environment per test. The helpers create and free their own symord objects inside it,
// except load, whose result the caller must free before TearDown destroys the environment.
class Minlocf : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
  void TearDown() override { sysenv_destroy(&sys_); }

  // An object loaded edge by edge, the way the callers build it, with room
  // for twice the entries beyond the lists.
  symord *load(const Pattern &p, int32_t otype = 0) {
    std::vector<int32_t> cnt(p.n);
    int64_t total = 0;
    // Counts are full degrees, so an edge adds two to total. For star(10) the hub has 9 and the
    // nine leaves 1 each: total is 18 and the object is created with 36.
    for (int32_t i = 0; i < p.n; ++i) total += cnt[i] = static_cast<int32_t>(p.adj[i].size());
    symord *o = symord_create(sys_, nullptr, p.n, 2 * total);
    EXPECT_NE(o, nullptr);
    symord_loadcounts(o, p.n, cnt.data());
    // The adjacency sets hold an edge at both ends; the j < i test passes it to symord_addedge
    // once.
    for (int32_t i = 0; i < p.n; ++i)
      for (int32_t j : p.adj[i])
        if (j < i) symord_addedge(o, i, j);
    symord_setordertype(o, otype);
    return o;
  }
  // Reference count of the factor entries for a given order. The entries of perm are used as
  // indices, so perm must be a permutation of 0 .. n-1 before this is called.
  int64_t factornnz(const Pattern &p, const std::vector<int32_t> &perm) {
    const auto l = p.lists(true);
    std::vector<int32_t> newpos(p.n), work(7 * static_cast<size_t>(p.n) + 1);
    // perm maps position to node and symord_factorcounts gets the inverse: perm = {2, 0, 1} gives
    // newpos = {1, 2, 0}.
    for (int32_t k = 0; k < p.n; ++k) newpos[perm[k]] = k;
    int64_t nnzl = -1;
    workcount flops;
    EXPECT_EQ(symord_factorcounts(sys_, p.n, l.cnt.data(), l.ptr.data(), l.idx.data(),
                                  newpos.data(), nullptr, &nnzl, &flops, 0,
                                  static_cast<int64_t>(work.size()), work.data()),
              0);
    return nnzl;
  }
  std::vector<int32_t> order(const Pattern &p, int32_t otype, int64_t *nnz) {
    symord *o = load(p, otype);
    // The -1 fill makes a position the ordering left unwritten fail the permutation check. The
    // work array has 17 entries per node, the amount minlocf_order demands.
    std::vector<int32_t> perm(p.n, -1), work(17 * static_cast<size_t>(p.n));
    *nnz = 0;
    minlocf_order(o, nullptr, perm.data(), nnz, nullptr, static_cast<int64_t>(work.size()),
                  work.data());
    symord_free(&o);
    return perm;
  }
  // Runs the class-constrained ordering with a work offset of 3, so the offset handling is
  // exercised along with the order itself.
  std::vector<int32_t> priority(const Pattern &p, const std::vector<int32_t> &cls, int64_t *nnz,
                                int32_t otype = 0) {
    symord *o = load(p, otype);
    // The length passed on covers the whole array, including the three entries before the offset;
    // the usable part is then just minlocf_worksize.
    const int64_t k = minlocf_worksize(o) + 3;
    std::vector<int32_t> perm(p.n, -1), work(static_cast<size_t>(k), 77);
    workcount flops;
    *nnz = -1;
    minlocf_priority(o, cls.data(), perm.data(), nnz, &flops, 3, k, work.data());
    EXPECT_EQ(work[0] + work[1] + work[2], 3 * 77);  // the part before offset is left alone
    symord_free(&o);
    return perm;
  }
  sysenv *sys_ = nullptr;
};

// Random patterns and grids: the order is a permutation, and the factor
// entries counted on the quotient graph are exactly those of the order.
TEST_F(Minlocf, CountsMatchTheSymbolicFactorOfTheOrder) {
  std::mt19937 rng(27);
  std::vector<Pattern> cases = {ordertest::grid2d(12), ordertest::grid3d(6), ordertest::star(40),
                                Pattern(5)};
  for (int32_t t = 0; t < 40; ++t) {
    // n runs from 2 to 121. The edge number is an upper bound, since Pattern::edge drops
    // self-loops and its sets absorb duplicates.
    const int32_t n = 2 + static_cast<int32_t>(rng() % 120);
    cases.push_back(ordertest::randompattern(n, static_cast<int32_t>(rng() % (4 * n)), rng));
  }
  for (const Pattern &p : cases)
    for (int32_t otype : {0, 1}) {
      int64_t nnz;
      const auto perm = order(p, otype, &nnz);
      // An assertion that ends the test, because factornnz would index out of bounds with a bad
      // perm.
      ASSERT_TRUE(ordertest::ispermutation(perm, 0, p.n));
      EXPECT_EQ(nnz, factornnz(p, perm)) << "n " << p.n << " type " << otype;
    }
}

TEST_F(Minlocf, NoEdgesGivesTheReverseOrder) {
  int64_t nnz;
  EXPECT_EQ(order(Pattern(4), 0, &nnz), (std::vector<int32_t>{3, 2, 1, 0}));
  // A count of 0 for four nodes shows that diagonal entries are not included.
  EXPECT_EQ(nnz, 0);
  EXPECT_TRUE(order(Pattern(0), 0, &nnz).empty());
}

// Nodes 0 and 1 are adjacent with identical closed neighbourhoods: one
// supervariable, placed consecutively (lists loaded with the diagonal sorted in).
TEST_F(Minlocf, IndistinguishableNodesArePlacedTogether) {
  Pattern p(6);
  p.edge(0, 1);
  for (int32_t v : {2, 3}) {
    p.edge(0, v);
    p.edge(1, v);
  }
  // The tail 3-4-5 sets node 3 apart from node 2; without it both would have just 0 and 1 as
  // neighbours.
  p.edge(3, 4);
  p.edge(4, 5);
  const auto l = p.lists(true);
  symord *o = symord_create(sys_, nullptr, p.n, 2 * static_cast<int64_t>(l.idx.size()));
  symord_loadlists(o, p.n, l.cnt.data(), l.ptr.data(), l.idx.data());
  std::vector<int32_t> perm(p.n), work(17 * p.n);
  int64_t nnz = 0;
  minlocf_order(o, nullptr, perm.data(), &nnz, nullptr, static_cast<int64_t>(work.size()),
                work.data());
  symord_free(&o);
  // Position of a node in the order, found by linear search.
  const auto at = [&](int32_t v) { return std::find(perm.begin(), perm.end(), v) - perm.begin(); };
  EXPECT_EQ(std::abs(at(0) - at(1)), 1);
  EXPECT_EQ(nnz, factornnz(p, perm));
}

TEST_F(Minlocf, DenseNodesAreDeferred) {
  for (int32_t n : {10, 1000}) {
    symord *o = load(ordertest::star(n));
    std::vector<int32_t> perm(n), work(symord_getworksize(o));
    minlocf_dense(o, perm.data(), 0, static_cast<int64_t>(work.size()), work.data());
    EXPECT_TRUE(ordertest::ispermutation(perm, 0, n));
    // 999 x 1000 >= 1998 + 40 x 1000 x 10, but 90 < 18 + 40 x 10 x 4.
    EXPECT_EQ(symord_getstat(o, SYMORD_STAT_DENSEWEIGHT), n == 1000 ? 1 : 0);
    // Only the large star defers its hub, node 0, which must then come last. In the small one the
    // hub is ordered like the other nodes, so its place is not checked.
    if (n == 1000) {
      EXPECT_EQ(perm.back(), 0);
    }
    symord_free(&o);
  }
  // Switched off: nothing is deferred.
  symord *o = load(ordertest::star(1000));
  // Must be set between loading and ordering. The same star gave a dense weight of 1 above, so the
  // 0 below is due to this switch.
  o->options.nodensedetect = 1;
  std::vector<int32_t> perm(1000), work(symord_getworksize(o));
  minlocf_dense(o, perm.data(), 0, static_cast<int64_t>(work.size()), work.data());
  EXPECT_EQ(symord_getstat(o, SYMORD_STAT_DENSEWEIGHT), 0);
  symord_free(&o);
}

// The variants without callers: the work bound, dense deferral with its own
// arrays (from the owner's pool or the heap), and dense nodes as a last class.
TEST_F(Minlocf, DenseVariantsAgreeWithTheDeferral) {
  symord *empty = load(Pattern(0));
  // The bound is 23 per node, but 1 rather than 0 for an empty graph.
  EXPECT_EQ(minlocf_maxworksize(empty), 1);
  symord_free(&empty);
  std::mt19937 rng(9);
  std::vector<Pattern> cases = {ordertest::star(10), ordertest::star(1000), ordertest::grid2d(9)};
  for (int32_t t = 0; t < 8; ++t) {
    const int32_t n = 2 + static_cast<int32_t>(rng() % 80);
    cases.push_back(ordertest::randompattern(n, static_cast<int32_t>(rng() % (3 * n)), rng));
  }
  for (const Pattern &p : cases) {
    SCOPED_TRACE(p.n);
    // The node count identifies the large star: the grid has 81 nodes, the random patterns at most
    // 81 and the other star 10.
    const bool star = p.n == 1000;
    symord *o = load(p);
    EXPECT_EQ(minlocf_maxworksize(o), 23 * static_cast<int64_t>(p.n));
    std::vector<int32_t> perm(p.n), work(17 * static_cast<size_t>(p.n) + 5);
    symord_setprintlevel(o, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(minlocf_densealloc(o, nullptr, perm.data(), 5, static_cast<int64_t>(work.size()),
                                 work.data()),
              0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ordertest::ispermutation(perm, 0, p.n));
    // The blank after the digit keeps "1" from also matching 10 or 1000.
    EXPECT_NE(log.find(star ? "Preordered  : 1 " : "Preordered  : 0 "), std::string::npos) << log;
    EXPECT_NE(log.find("Max deg."), std::string::npos);
    if (star) {
      EXPECT_EQ(perm.back(), 0);
    }
    symord_free(&o);

    // A freshly loaded object, so the second variant starts from the original graph and not from
    // what the first run left.
    o = load(p);
    std::vector<int32_t> dperm(p.n, -1), dwork(23 * static_cast<size_t>(p.n) + 1);
    // Differs from the -1 that factornnz starts with, so two counts that were never written could
    // not compare equal.
    int64_t nnz = -5;
    workcount flops;
    minlocf_deferdense(o, dperm.data(), &nnz, &flops, static_cast<int64_t>(dwork.size()),
                       dwork.data());
    ASSERT_TRUE(ordertest::ispermutation(dperm, 0, p.n));
    EXPECT_EQ(nnz, factornnz(p, dperm));
    if (star) {
      EXPECT_EQ(dperm.back(), 0);
    }
    symord_free(&o);
  }
}

// With an owner's pool the arrays come from it; a failed allocation answers
// 1 with its message and leaves perm alone.
TEST_F(Minlocf, DenseAllocFromThePoolAndOutOfSpace) {
  // A separate environment, because the test changes the allocation limit of its memory manager.
  sysenv *sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  sysenv_setmsgcallback(sys, 0, nullptr, tostderr);
  bufenv *pool = bufenv_create(sys, 64, 0);
  const Pattern p = ordertest::star(1000);
  std::vector<int32_t> cnt(p.n);
  int64_t total = 0;
  for (int32_t i = 0; i < p.n; ++i) total += cnt[i] = static_cast<int32_t>(p.adj[i].size());
  // The failing run first: a released buffer stays in the pool for the next.
  for (bool fail : {true, false}) {
    symord *o = symord_create(sys, pool, p.n, 2 * total);
    symord_loadcounts(o, p.n, cnt.data());
    for (int32_t i = 0; i < p.n; ++i)
      for (int32_t j : p.adj[i])
        if (j < i) symord_addedge(o, i, j);
    std::vector<int32_t> perm(p.n, -1), work(17 * static_cast<size_t>(p.n));
    // Set only after the object is loaded, so that building it is unaffected. With the limit at
    // the current serial, the next allocation is the one refused.
    if (fail) sys->memman->maxallocs = static_cast<int64_t>(sys->memman->table->serial);
    testing::internal::CaptureStderr();
    const int32_t r = minlocf_densealloc(o, nullptr, perm.data(), 0,
                                         static_cast<int64_t>(work.size()), work.data());
    const std::string log = testing::internal::GetCapturedStderr();
    // Lifts the limit again; the second pass has to allocate its own object and arrays.
    sys->memman->maxallocs = -1;
    if (fail) {
      EXPECT_EQ(r, 1);
      // Two searches instead of one, so the text between the parentheses is not fixed by the test.
      EXPECT_NE(log.find("src/order/minlocf("), std::string::npos) << log;
      EXPECT_NE(log.find("): Out of space"), std::string::npos) << log;
      EXPECT_EQ(perm[0], -1);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(perm.back(), 0);
    }
    symord_free(&o);
  }
  // The pool goes after the objects that used it and before the environment it was created in.
  bufenv_destroy(&pool);
  sysenv_destroy(&sys);
}

// Classes are eliminated in order, merged supervariables included, and the
// returned count is that of the factor of the order.
TEST_F(Minlocf, PriorityRespectsClassesAndCountsTheFactor) {
  std::mt19937 rng(4);
  std::vector<Pattern> cases = {ordertest::grid2d(15), ordertest::grid3d(5)};
  for (int32_t t = 0; t < 40; ++t) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 100);
    cases.push_back(ordertest::randompattern(n, static_cast<int32_t>(rng() % (3 * n + 1)), rng));
  }
  for (const Pattern &p : cases)
    for (int32_t nclass : {1, 2, 5}) {
      std::vector<int32_t> cls(p.n);
      // Classes must lie in 0 .. n-1, hence the cap by p.n: with one node and nclass 5 the only
      // class drawn is 0.
      for (auto &c : cls) c = static_cast<int32_t>(rng() % std::min(nclass, p.n));
      int64_t nnz;
      const auto perm = priority(p, cls, &nnz, nclass == 5 ? 1 : 0);
      ASSERT_TRUE(ordertest::ispermutation(perm, 0, p.n));
      // Classes may repeat along the order but never decrease.
      for (int32_t k = 1; k < p.n; ++k) ASSERT_LE(cls[perm[k - 1]], cls[perm[k]]);
      EXPECT_EQ(nnz, factornnz(p, perm)) << "n " << p.n << " classes " << nclass;
    }
}

// The sparse LU's road: object, counts, edges, priority ordering, free.
TEST_F(Minlocf, PriorityOnAnLuPattern) {
  Pattern p(6);
  for (auto [i, j] : {std::pair{0, 3}, {1, 3}, {2, 4}, {3, 5}, {4, 5}, {0, 1}}) p.edge(i, j);
  // 0 and 1 have identical neighbourhoods but different classes: not merged.
  const std::vector<int32_t> cls = {0, 1, 0, 1, 0, 2};
  int64_t nnz;
  const auto perm = priority(p, cls, &nnz);
  // Classes are not negative, so a sum of 0 means the first three nodes are exactly those of class
  // 0: nodes 0, 2 and 4.
  EXPECT_EQ(cls[perm[0]] + cls[perm[1]] + cls[perm[2]], 0);
  EXPECT_EQ(perm[5], 5);
  EXPECT_EQ(nnz, factornnz(p, perm));
  EXPECT_TRUE(priority(Pattern(0), {}, &nnz).empty());
  // The helper presets the count to -1, so this 0 was stored by the call even though there are no
  // nodes.
  EXPECT_EQ(nnz, 0);
}

TEST_F(Minlocf, CallerErrorsAreFatal) {
  Pattern p = ordertest::grid2d(3);
  int64_t nnz;
  EXPECT_DEATH(order(p, 2, &nnz), "Invalid ordering type: 2");
  std::vector<int32_t> cls(9, 0);
  // The grid has nine nodes, so 9 is the first value past the upper end; the -1 below tests the
  // lower end.
  cls[4] = 9;  // outside 0 .. n-1
  EXPECT_DEATH(priority(p, cls, &nnz), "Assertion failed");
  cls[4] = -1;
  EXPECT_DEATH(priority(p, cls, &nnz), "Assertion failed");
  symord *o = load(p);
  std::vector<int32_t> perm(9), work(16 * 9);
  // Nine nodes demand 17 x 9 = 153 entries and get 16 x 9 = 144. The death happens in a child
  // process, so o is still valid here and has to be freed.
  EXPECT_DEATH(minlocf_order(o, nullptr, perm.data(), nullptr, nullptr, 16 * 9, work.data()),
               "Space. demand: 153 supply: 144");
  symord_free(&o);
}

}  // namespace minlocf_test
