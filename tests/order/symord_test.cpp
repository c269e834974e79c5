/*
 * Checks the ordering object, the symbolic tools, transposes and renumberings, normal-equations
 * patterns, summaries and dump files against results worked out independently. Random patterns are
 * compared with dense models built in the tests, while small cases use lists written out by hand;
 * the generators have fixed seeds, so each run sees the same patterns. The fixture gives every
 * test its own context and pool and gathers printed text in a string, and the death tests send
 * that text to stderr instead. Functions that need scratch space take the first index they may
 * use, the total length and the array, and several tests pass a nonzero first index or an exact
 * length to hold them to that range.
 */
#include "order/symord.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "patterns.h"

namespace symord_test {

using ordertest::Pattern;

// Collects everything printed through the context.
void collect(void *user, const char *text) { static_cast<std::string *>(user)->append(text); }

// Fixture shared by all tests here. The context gets the address of out_ at set-up, so printed
// text can be compared after a call; a test that prints more than once clears out_ in between,
// because collect only appends.
class Symord : public testing::Test {
 protected:
  void SetUp() override {
    sys_ = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    sysenv_setmsgcallback(sys_, 0, &out_, collect);
    pool_ = bufenv_create(sys_, 64, 0);
  }
  void TearDown() override {
    // The pool was created from the context, so it goes first, while sys_ is still valid.
    bufenv_destroy(&pool_);
    sysenv_destroy(&sys_);
  }
  // Returns a path inside a directory newly made by this call, so two calls with the same name
  // give different paths. If no directory can be made, the path falls back to /tmp itself.
  std::string tmppath(const char *name) {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a string literal. The result points into this local array and is copied into dirs_
    // before the function returns.
    char dir[] = "/tmp/symordXXXXXX";
    const char *d = mkdtemp(dir);
    dirs_.push_back(d ? d : "/tmp");
    return dirs_.back() + "/" + name;
  }
  sysenv *sys_ = nullptr;
  bufenv *pool_ = nullptr;
  std::string out_;
  std::vector<std::string> dirs_;
};

// Follows one object through its life: loading by counts, adding edges singly and by list,
// reloading by lists, an empty load, and freeing.
TEST_F(Symord, ObjectLoadsCountsListsAndEdges) {
  symord *o = symord_create(sys_, pool_, 3, 10);
  ASSERT_NE(o, nullptr);
  const int32_t count[] = {2, 0, 1};
  symord_loadcounts(o, 3, count);
  // Each list gets one place more than its count, for the node itself: counts {2, 0, 1} become
  // sizes {3, 1, 2}, the starts are their running sums 0, 3, 4, and the first free place is 6.
  EXPECT_EQ(std::vector<int32_t>(o->isze, o->isze + 3), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(std::vector<int64_t>(o->ifir, o->ifir + 3), (std::vector<int64_t>{0, 3, 4}));
  EXPECT_EQ(o->ffree, 6);
  EXPECT_EQ(o->nnz, 6);
  // The nodes are chained in index order, with the node count 3 as the end mark in both
  // directions: node 0 has no predecessor and node 2 no successor.
  EXPECT_EQ(std::vector<int32_t>(o->prev, o->prev + 3), (std::vector<int32_t>{3, 0, 1}));
  EXPECT_EQ(std::vector<int32_t>(o->next, o->next + 3), (std::vector<int32_t>{1, 2, 3}));
  symord_addedge(o, 0, 2);
  symord_addedge(o, 1, 1);  // a self edge adds nothing
  EXPECT_EQ(o->iuse[0], 1);
  EXPECT_EQ(o->iuse[1], 0);
  // An edge is stored at both ends: adding (0, 2) also writes 0 as the first entry of node 2's
  // list.
  EXPECT_EQ(o->adj[o->ifir[2]], 0);
  const int32_t list[] = {1};
  symord_addlist(o, 0, 1, list);
  // An empty list changes nothing, so the use count of node 0 below is 2: one entry from the edge
  // to node 2 and one from the list holding node 1.
  symord_addlist(o, 0, 0, list);
  EXPECT_EQ(o->iuse[0], 2);
  EXPECT_EQ(o->adj[o->ifir[0] + 1], 1);
  // Adding by list writes the reverse entry as well. Node 1 was loaded with count 0, so this entry
  // takes the single place its list has.
  EXPECT_EQ(o->adj[o->ifir[1]], 0);
  EXPECT_EQ(symord_getworksize(o), 66u);

  // A load by lists copies them; a load of 0 nodes only resets the statistics.
  const int32_t lc[] = {1, 2, 1};
  // The path 0 - 1 - 2 with both directions given: node 1 starts at 1 and has two entries, which
  // are 0 and 2.
  const int64_t ls[] = {0, 1, 3};
  const int32_t li[] = {1, 0, 2, 1};
  o->stats.words[3] = 9;
  symord_loadlists(o, 3, lc, ls, li);
  EXPECT_EQ(std::vector<int32_t>(o->adj + o->ifir[1], o->adj + o->ifir[1] + 2),
            (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(o->iuse[1], 2);
  // A nonzero value is planted so that the reset by the empty load shows. The node count is still
  // 3 afterwards, so that load leaves the graph in place.
  o->stats.words[3] = 9;
  symord_loadcounts(o, 0, lc);
  EXPECT_EQ(o->stats.words[3], 0);
  EXPECT_EQ(symord_getnumnodes(o), 3);
  symord_free(&o);
  EXPECT_EQ(o, nullptr);
  // symord_free has set the pointer to null, and freeing it a second time must be harmless.
  symord_free(&o);

  symord *empty = symord_create(sys_, pool_, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(symord_getworksize(empty), 1u);
  symord_free(&empty);
}

// Words and timers are copied, while the target's counters keep their own values: b still has 11
// although a holds 3.
TEST_F(Symord, CopystatsKeepsTheCounters) {
  symord_stats a, b;
  symord_initstats(sys_, &a);
  symord_initstats(sys_, &b);
  a.words[5] = 7;
  a.timers[26] = 1.5;
  a.counters[26] = 3;
  b.counters[26] = 11;
  symord_copystats(sys_, &a, &b);
  EXPECT_EQ(b.words[5], 7);
  EXPECT_EQ(b.timers[26], 1.5);
  EXPECT_EQ(b.counters[26], 11);
  symord_options opt;
  // Filling the structure with a nonzero byte makes a field that symord_clearresult leaves alone
  // visible. The OR of the four fields is 0 only if each of them is 0.
  std::memset(&opt, 0x5a, sizeof opt);
  symord_clearresult(&opt);
  EXPECT_EQ(opt.scorevariant | opt.nodensedetect | opt.timinglevel | opt.reserved0, 0);
}

// Fatal reports go to stderr, where death tests read them.
void tostderr(void *, const char *text) { std::fputs(text, stderr); }

// EXPECT_DEATH matches its pattern against what the dying child process writes to stderr, so the
// messages must go there and not into out_.
class SymordDeathTest : public Symord {
 protected:
  // The base set-up runs first because sys_ exists only after it.
  void SetUp() override {
    Symord::SetUp();
    sysenv_setmsgcallback(sys_, 0, nullptr, tostderr);
  }
};

// The object is made for 2 nodes and 1 entry. With one place per node for the node itself that is
// room for 3, but counts {1, 1} need 2 + 2 = 4, and the report must show both numbers as "4 3".
TEST_F(SymordDeathTest, OverfullLoadsAreFatal) {
  symord *o = symord_create(sys_, pool_, 2, 1);
  const int32_t count[] = {1, 1};
  const int64_t start[] = {0, 1};
  const int32_t index[] = {1, 0};
  EXPECT_DEATH(symord_loadcounts(o, 2, count), "Assertion failed at src/order/symord");
  EXPECT_DEATH(symord_loadlists(o, 2, count, start, index), "4 3");
  // Three nodes are asked of an object made for two.
  EXPECT_DEATH(symord_loadcounts(o, 3, count), "Assertion failed at src/order/symord");
  // The fatal calls ran in child processes, so the object is unchanged here and is freed as usual.
  symord_free(&o);
}

// Elimination tree, postorder, column and row counts, and the totals checked
// against a dense symbolic factorization on random patterns.
TEST_F(Symord, SymbolicToolsMatchDenseElimination) {
  std::mt19937 rng(2604);
  for (int round = 0; round < 30; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 40);
    const Pattern p = ordertest::randompattern(n, static_cast<int32_t>(rng() % (3 * n + 1)), rng);
    const auto l = ordertest::denselower(p);
    // The value n, one past the last node, marks a root, so every expected parent starts as n.
    std::vector<int32_t> parent(n), expcc(n, 0), exprc(n, 0), expparent(n, n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j + 1; i < n; ++i)
        if (l[i][j]) {
          // Counts leave out the diagonal. Since i rises, the first nonzero met below the diagonal
          // of column j is its parent, and later ones don't replace it.
          ++expcc[j];
          ++exprc[i];
          if (expparent[j] == n) expparent[j] = i;
        }
    // Row form from a full pattern with the diagonal, column form upper only:
    // the ignored halves must be skipped.
    const auto full = p.lists(true);
    const auto col = p.lists(false, Pattern::kUpper);
    // Sized for the largest user below, which needs 1 + 7n, and filled with -1 so that a write
    // ahead of the permitted range can be seen.
    std::vector<int32_t> work(8 * n + 3, -1);
    // The tree may use only work[3] up to work[3 + n - 1]: the arguments are the first index and
    // the total length, not the amount available.
    symord_etree(sys_, n, full.cnt.data(), full.ptr.data(), full.idx.data(), parent.data(), 3,
                 3 + n, work.data());
    EXPECT_EQ(parent, expparent) << "round " << round;
    // The AND of the three entries is -1 only if every one is still -1, so nothing was written
    // before index 3.
    EXPECT_EQ(work[0] & work[1] & work[2], -1);

    std::vector<int32_t> post(n), cc(n), rc(n);
    symord_postorder(sys_, n, parent.data(), post.data(), 0, 3 * n, work.data());
    EXPECT_TRUE(ordertest::ispermutation(post, 0, n));
    std::vector<int32_t> at(n);
    // Inverts the postorder: at[j] is the place of node j. Each child must come before its parent,
    // and roots, whose parent is n, have nothing to compare with.
    for (int32_t k = 0; k < n; ++k) at[post[k]] = k;
    for (int32_t j = 0; j < n; ++j)
      if (parent[j] != n) {
        EXPECT_LT(at[j], at[parent[j]]);
      }

    // Column counts are taken from the full pattern and row counts, further on, from the upper
    // half by columns; both reuse the tree and postorder just computed, so an error there shows up
    // here too.
    symord_colcounts(sys_, n, full.cnt.data(), full.ptr.data(), full.idx.data(), parent.data(),
                     post.data(), cc.data(), 0, 4 * n, work.data());
    EXPECT_EQ(cc, expcc) << "round " << round;
    symord_rowcounts(sys_, n, col.cnt.data(), col.ptr.data(), col.idx.data(), parent.data(),
                     post.data(), rc.data(), 0, 5 * n, work.data());
    EXPECT_EQ(rc, exprc) << "round " << round;

    // Starts at -1, which no count can equal, so a result that was not written is noticed.
    int64_t nnzl = -1, expnnz = 0;
    double expflops = 0;
    for (int32_t j = 0; j < n; ++j) {
      expnnz += expcc[j];
      // A column with c entries below the diagonal costs c(c + 1). For a dense 3 x 3 pattern the
      // counts 2, 1, 0 give 6 + 2 + 0 = 8, the total that SymbolicEdgeCases expects.
      expflops += static_cast<double>(expcc[j]) * (expcc[j] + 1);
    }
    workcount flops;
    const auto row = p.lists(false, Pattern::kLower);
    symord_symbolic(sys_, n, col.cnt.data(), col.ptr.data(), col.idx.data(), row.cnt.data(),
                    row.ptr.data(), row.idx.data(), nullptr, &nnzl, &flops, 1, 1 + 7 * n,
                    work.data());
    EXPECT_EQ(nnzl, expnnz);
    EXPECT_EQ(workcount_todouble(&flops), expflops);

    // Counts of the pattern renumbered by a random permutation.
    std::vector<int32_t> newpos(n);
    // newpos[i] is the new place of node i. The expected count comes from eliminating the
    // renumbered pattern densely, so the library must apply the map in the same direction as
    // Pattern::permuted.
    for (int32_t i = 0; i < n; ++i) newpos[i] = i;
    std::shuffle(newpos.begin(), newpos.end(), rng);
    const auto lp = ordertest::denselower(p.permuted(newpos));
    int64_t permnnz = 0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j + 1; i < n; ++i) permnnz += lp[i][j];
    std::vector<int32_t> fparent(n);
    ASSERT_EQ(
        symord_factorcounts(sys_, n, full.cnt.data(), full.ptr.data(), full.idx.data(),
                            newpos.data(), fparent.data(), &nnzl, &flops, 0, 7 * n, work.data()),
        0);
    EXPECT_EQ(nnzl, permnnz) << "round " << round;
  }
}

// Small patterns with results that can be worked out by hand, including the extremes of a full and
// an empty factor.
TEST_F(Symord, SymbolicEdgeCases) {
  // Dense 3 x 3.
  Pattern dense(3);
  dense.edge(0, 1), dense.edge(0, 2), dense.edge(1, 2);
  auto full = dense.lists(true);
  std::vector<int32_t> work(64), parent(3), post(3), cc(3);
  int64_t nnzl = 0;
  workcount flops;
  ASSERT_EQ(symord_factorcounts(sys_, 3, full.cnt.data(), full.ptr.data(), full.idx.data(),
                                std::vector<int32_t>{0, 1, 2}.data(), parent.data(), &nnzl, &flops,
                                0, 64, work.data()),
            0);
  // Each node's parent is the next one, and node 2 has the value 3, the node count, because it is
  // the root.
  EXPECT_EQ(parent, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(nnzl, 3);
  EXPECT_EQ(workcount_todouble(&flops), 8.0);
  int32_t roots = 0, height = 0;
  symord_treestats(sys_, 3, parent.data(), &roots, &height, 0, 9, work.data());
  EXPECT_EQ(roots, 1);
  // Height counts nodes and not edges, so a chain of three has height 3 and a lone node has height
  // 1.
  EXPECT_EQ(height, 3);
  // A chain is its own postorder: no post array gives the same counts.
  symord_colcounts(sys_, 3, full.cnt.data(), full.ptr.data(), full.idx.data(), parent.data(),
                   nullptr, cc.data(), 0, 12, work.data());
  EXPECT_EQ(cc, (std::vector<int32_t>{2, 1, 0}));

  // Diagonal only: every node a root of height 1, nothing in L.
  Pattern diag(4);
  full = diag.lists(true);
  // The array held three nodes and must have room for four before the next call writes it.
  parent.assign(4, 0);
  ASSERT_EQ(symord_factorcounts(sys_, 4, full.cnt.data(), full.ptr.data(), full.idx.data(),
                                std::vector<int32_t>{3, 2, 1, 0}.data(), parent.data(), &nnzl,
                                &flops, 0, 64, work.data()),
            0);
  EXPECT_EQ(nnzl, 0);
  EXPECT_EQ(workcount_todouble(&flops), 0.0);
  symord_treestats(sys_, 4, parent.data(), &roots, &height, 0, 12, work.data());
  EXPECT_EQ(roots, 4);
  EXPECT_EQ(height, 1);

  // Two disjoint edges: two components, two roots of height 2.
  Pattern two(4);
  two.edge(0, 1), two.edge(2, 3);
  full = two.lists(true);
  std::vector<int32_t> comp(4);
  ASSERT_EQ(symord_components(sys_, pool_, 4, full.cnt.data(), full.ptr.data(), full.idx.data(),
                              comp.data()),
            0);
  // Components are numbered from 0, and nodes joined by an edge share a number.
  EXPECT_EQ(comp, (std::vector<int32_t>{0, 0, 1, 1}));
  symord_etree(sys_, 4, full.cnt.data(), full.ptr.data(), full.idx.data(), parent.data(), 0, 4,
               work.data());
  symord_treestats(sys_, 4, parent.data(), &roots, &height, 0, 12, work.data());
  EXPECT_EQ(roots, 2);
  EXPECT_EQ(height, 2);
}

TEST_F(SymordDeathTest, SymbolicRejectsShortWorkAndOddPatterns) {
  // The work demand is 7 per node, 21 for three nodes. Supplying 20 must be refused by the length
  // passed, even though the array itself has 64 entries.
  Pattern p(3);
  p.edge(0, 2);
  auto full = p.lists(true);
  std::vector<int32_t> work(64), parent(3);
  int64_t nnzl;
  workcount flops;
  EXPECT_DEATH(
      symord_symbolic(sys_, 3, full.cnt.data(), full.ptr.data(), full.idx.data(), full.cnt.data(),
                      full.ptr.data(), full.idx.data(), nullptr, &nnzl, &flops, 0, 20, work.data()),
      "Space. demand: 21 supply: 20");
  const int32_t cnt[] = {2, 0, 1};  // 0-2 stored one way only
  const int64_t start[] = {0, 2, 2};
  const int32_t index[] = {0, 2, 2};
  // The pair (0, 2) appears in list 0 but not in list 2. The counts expect a full pattern, with
  // each pair in both lists, and must stop on this one.
  EXPECT_DEATH(symord_factorcounts(sys_, 3, cnt, start, index, std::vector<int32_t>{0, 1, 2}.data(),
                                   parent.data(), &nnzl, &flops, 0, 64, work.data()),
               "Assertion failed at src/order/symord");
}

TEST_F(Symord, TransposeAndRenumber) {
  // Transposing twice gives back sorted lists; entries of an output list come
  // in source-list order.
  std::mt19937 rng(7);
  const int32_t n = 9, m = 6;
  std::vector<int32_t> cnt(n), idx;
  std::vector<int64_t> ptr(n);
  for (int32_t i = 0; i < n; ++i) {
    ptr[i] = static_cast<int64_t>(idx.size());
    // Targets are tried in rising order, so every list is sorted. The round trip needs this, since
    // a transpose always yields lists in source order and could not restore an unsorted one.
    for (int32_t t = 0; t < m; ++t)
      if (rng() % 3 == 0) idx.push_back(t);
    cnt[i] = static_cast<int32_t>(idx.size() - ptr[i]);
  }
  std::vector<int32_t> tc(m), ti(idx.size()), bc(n), bi(idx.size());
  std::vector<int64_t> ts(m), bs(n);
  // Fills counts, starts and entries of the transposed lists: output list t names each source list
  // that contains t. The output size m comes before the input size n, and the reverse call swaps
  // them.
  symord_countentries(sys_, m, n, cnt.data(), ptr.data(), idx.data(), tc.data(), ts.data(),
                      ti.data());
  symord_transposelists(sys_, n, m, tc.data(), ts.data(), ti.data(), bc.data(), bs.data(),
                        bi.data());
  EXPECT_EQ(bc, cnt);
  EXPECT_EQ(bs, ptr);
  EXPECT_EQ(bi, idx);
  // Through a map that reverses the entries.
  std::vector<int32_t> map(m), mc(m), mi(idx.size());
  std::vector<int64_t> ms(m);
  // With m = 6, entry 0 goes to list 5, 1 to 4 and so on, so mapped list t must equal plain list 5
  // - t, in the same order.
  for (int32_t t = 0; t < m; ++t) map[t] = m - 1 - t;
  symord_transposemapped(sys_, m, n, cnt.data(), ptr.data(), idx.data(), map.data(), mc.data(),
                         ms.data(), mi.data());
  for (int32_t t = 0; t < m; ++t) {
    EXPECT_EQ(mc[t], tc[m - 1 - t]);
    EXPECT_TRUE(
        std::equal(mi.begin() + ms[t], mi.begin() + ms[t] + mc[t], ti.begin() + ts[m - 1 - t]));
  }

  // Symmetric renumbering: {0: [0, 1], 1: [1]} with newpos {1, 0}.
  const int32_t c2[] = {2, 1};
  // List 0 occupies places 5 and 6 and list 1 place 0. The -1 entries between them belong to no
  // list, so one in the output would mean a wrong start was followed.
  const int64_t s2[] = {5, 0};  // list 1 stored first: the output is packed all the same
  const int32_t i2[] = {1, -1, -1, -1, -1, 0, 1};
  int32_t oc[2], oi[3];
  int64_t os[2];
  // Node 0 becomes 1 and node 1 becomes 0. List 0 is read first: its diagonal goes to column 1 as
  // row 1, and its pair (0, 1) to column 0 as row 1. List 1 then adds the diagonal of column 0.
  // Column 0 is therefore {1, 0}, in the order of reading and not sorted.
  symord_permutelower(sys_, 2, c2, s2, i2, std::vector<int32_t>{1, 0}.data(), oc, os, oi);
  EXPECT_EQ(std::vector<int32_t>(oc, oc + 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(std::vector<int64_t>(os, os + 2), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(std::vector<int32_t>(oi, oi + 3), (std::vector<int32_t>{1, 0, 1}));
  // The identity returns the same lists, packed into the caller's output.
  symord_permutelower(sys_, 2, c2, s2, i2, std::vector<int32_t>{0, 1}.data(), oc, os, oi);
  EXPECT_EQ(std::vector<int32_t>(oc, oc + 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(std::vector<int64_t>(os, os + 2), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(std::vector<int32_t>(oi, oi + 3), (std::vector<int32_t>{0, 1, 1}));

  // A full pattern renumbered into the lower triangle by columns and by rows.
  const Pattern p = ordertest::randompattern(12, 30, rng);
  const auto full = p.lists(true);
  std::vector<int32_t> newpos(12);
  // 5 and 12 have no common factor, so i * 5 mod 12 takes each value from 0 to 11 once and is a
  // valid permutation.
  for (int32_t i = 0; i < 12; ++i) newpos[i] = (i * 5) % 12;
  const Pattern q = p.permuted(newpos);
  // The outputs need as many places as the full input, since every input entry gives one output
  // entry: a pair is written twice into the same triangle, once from each of its lists.
  std::vector<int32_t> lc(12), li(full.idx.size()), uc(12), ui(full.idx.size());
  std::vector<int64_t> ls(12), us(12);
  symord_permutelower(sys_, 12, full.cnt.data(), full.ptr.data(), full.idx.data(), newpos.data(),
                      lc.data(), ls.data(), li.data());
  symord_permuteupper(sys_, 12, full.cnt.data(), full.ptr.data(), full.idx.data(), newpos.data(),
                      uc.data(), us.data(), ui.data());
  for (int32_t k = 0; k < 12; ++k) {
    // Multisets ignore the order within a list but keep repeats, which a set would hide; here each
    // off-diagonal entry must occur exactly twice.
    std::multiset<int32_t> lower(li.begin() + ls[k], li.begin() + ls[k] + lc[k]);
    std::multiset<int32_t> upper(ui.begin() + us[k], ui.begin() + us[k] + uc[k]);
    // The diagonal once, every off-diagonal pair from both of its lists.
    std::multiset<int32_t> explower{k}, expupper{k};
    for (int32_t j : q.adj[k]) {
      if (j > k) explower.insert({j, j});
      if (j < k) expupper.insert({j, j});
    }
    EXPECT_EQ(lower, explower) << k;
    EXPECT_EQ(upper, expupper) << k;
  }

  // The lower triangle packed.
  const auto low = p.lists(true, Pattern::kLower);
  std::vector<int32_t> pc(12), pi(low.idx.size());
  std::vector<int64_t> ps(12);
  symord_packtriangle(sys_, 12, low.cnt.data(), low.ptr.data(), low.idx.data(), pc.data(),
                      ps.data(), pi.data());
  // The input lists already lie end to end, so packing must reproduce both the entries and the
  // starts.
  EXPECT_EQ(pi, low.idx);
  EXPECT_EQ(ps, low.ptr);
}

// Normal-equations patterns against the product formed densely.
struct Factor {
  // The same matrix held twice: counts, starts and row indices by column (cc, cs, ci), and counts,
  // starts and column indices by row (rc, rs, ri).
  std::vector<int32_t> cc, rc, ci, ri;
  std::vector<int64_t> cs, rs;
  // The view only borrows the arrays, so the Factor must outlive it and its vectors must not
  // change meanwhile.
  symord_factor view() const {
    return {cc.data(), cs.data(), ci.data(), rc.data(), rs.data(), ri.data()};
  }
};

Factor makefactor(const std::vector<std::vector<char>> &dense, int32_t rows, int32_t cols) {
  Factor f;
  for (int32_t c = 0; c < cols; ++c) {
    // The start is recorded before the column's entries are appended, so the count is the growth
    // since then, and an empty column gets count 0 with a valid start.
    f.cs.push_back(static_cast<int64_t>(f.ci.size()));
    for (int32_t r = 0; r < rows; ++r)
      if (dense[r][c]) f.ci.push_back(r);
    f.cc.push_back(static_cast<int32_t>(f.ci.size() - f.cs.back()));
  }
  for (int32_t r = 0; r < rows; ++r) {
    f.rs.push_back(static_cast<int64_t>(f.ri.size()));
    for (int32_t c = 0; c < cols; ++c)
      if (dense[r][c]) f.ri.push_back(c);
    f.rc.push_back(static_cast<int32_t>(f.ri.size() - f.rs.back()));
  }
  // An all-zero matrix gets one dummy entry in each index array so that data() points at real
  // storage. The counts stay 0, so the dummy belongs to no list.
  if (f.ci.empty()) f.ci.push_back(0), f.ri.push_back(0);
  return f;
}

// The reference is the part of A A' + B C' + C B' strictly below the diagonal, as a pattern
// without cancellation. Counts are checked first, and the pattern is then built from those counts.
TEST_F(Symord, NormalEquationsPatternMatchesTheProduct) {
  std::mt19937 rng(99);
  for (int round = 0; round < 24; ++round) {
    const int32_t n = 1 + static_cast<int32_t>(rng() % 15);
    const int32_t m1 = 1 + static_cast<int32_t>(rng() % 12);
    // Every third round has no B and C columns, which covers the pure A A' case.
    const int32_t m2 = round % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 5);
    auto fill = [&](int32_t cols, int percent) {
      std::vector<std::vector<char>> d(n, std::vector<char>(cols, 0));
      for (auto &row : d)
        for (auto &x : row) x = static_cast<int>(rng() % 100) < percent;
      return d;
    };
    auto a = fill(m1, 20), b = fill(m2, 15), c = fill(m2, 15);
    if (round % 4 == 1) {  // a column holding every row from some point on
      const int32_t col = static_cast<int32_t>(rng() % m1), from = static_cast<int32_t>(rng() % n);
      for (int32_t r = 0; r < n; ++r) a[r][col] = r >= from;
    }
    const Factor fa = makefactor(a, n, m1), fb = makefactor(b, n, m2), fc = makefactor(c, n, m2);
    std::vector<std::vector<char>> m(n, std::vector<char>(n, 0));
    for (int32_t r = 0; r < n; ++r)
      for (int32_t v = 0; v < r; ++v) {
        // Rows r and v are coupled when some column of A has an entry in both.
        for (int32_t k = 0; k < m1; ++k) m[r][v] |= a[r][k] && a[v][k];
        for (int32_t k = 0; k < m2; ++k) m[r][v] |= (b[r][k] && c[v][k]) || (c[r][k] && b[v][k]);
      }
    std::vector<int32_t> colnz(n), rownz(n), expcol(n, 0), exprow(n, 0);
    for (int32_t r = 0; r < n; ++r)
      for (int32_t v = 0; v < r; ++v)
        if (m[r][v]) ++expcol[v], ++exprow[r];
    const symord_factor va = fa.view(), vb = fb.view(), vc = fc.view();
    // Exactly the space needed after the two entries skipped by the first index 2, so the length
    // check has no slack.
    std::vector<int32_t> work(2 + m1 + 2 * n + 2 * m2);
    symord_normalcounts(sys_, n, m1, m2, &va, &vb, &vc, nullptr, rownz.data(), colnz.data(), 2,
                        static_cast<int64_t>(work.size()), work.data());
    EXPECT_EQ(colnz, expcol) << "round " << round;
    EXPECT_EQ(rownz, exprow) << "round " << round;
    int64_t total = 0;
    for (int32_t x : expcol) total += x;
    std::vector<int64_t> start(n);
    // One extra entry keeps the array non-empty when the product has no off-diagonal entries.
    std::vector<int32_t> index(total + 1, -1);
    symord_normalpattern(sys_, n, m1, m2, &va, &vb, &vc, nullptr, colnz.data(), start.data(),
                         index.data(), 2, static_cast<int64_t>(work.size()), work.data());
    for (int32_t v = 0; v < n; ++v) {
      // Comparing sets leaves the order within a column open. Repeats would still be noticed:
      // colnz[v] equals the number of expected rows, so a repeated row would leave the set one
      // short.
      std::set<int32_t> got(index.begin() + start[v], index.begin() + start[v] + colnz[v]), want;
      for (int32_t r = v + 1; r < n; ++r)
        if (m[r][v]) want.insert(r);
      EXPECT_EQ(got, want) << "round " << round << " column " << v;
    }

    // A A' alone (diagonal included) counted through a map of the rows.
    std::vector<int32_t> map(n), mapped(3, 0), expmapped(3, 0);
    for (auto &x : map) x = static_cast<int32_t>(rng() % 3);
    for (int32_t r = 0; r < n; ++r)
      for (int32_t v = 0; v <= r; ++v) {
        bool nz = false;
        for (int32_t k = 0; k < m1; ++k) nz |= a[r][k] && a[v][k];
        // An entry (r, v) is charged to the smaller of the two mapped rows: with map[r] = 2 and
        // map[v] = 0 it adds to slot 0. Here v may equal r, so the diagonal counts as well.
        if (nz) ++expmapped[std::min(map[r], map[v])];
      }
    std::vector<int64_t> colend(m1);
    // The end is exclusive, start plus count, and the mapped and supernode functions take the ends
    // ahead of the starts.
    for (int32_t j = 0; j < m1; ++j) colend[j] = fa.cs[j] + fa.cc[j];
    std::vector<int32_t> mwork(2 * m1 + 2 * n);
    symord_normalcountsmapped(sys_, n, m1, colend.data(), fa.cs.data(), fa.ci.data(), map.data(),
                              mapped.data(), 0, static_cast<int64_t>(mwork.size()), mwork.data());
    EXPECT_EQ(mapped, expmapped) << "round " << round;
  }
}

// Each case lists the expected supernode sizes, row counts and row starts.
TEST_F(Symord, NormalSupernodesNestAndSplit) {
  struct Case {
    const char *what;
    int32_t n, unit, limit;
    std::vector<std::vector<int32_t>> cols;  // rows of each column of A
    std::vector<int32_t> sizes, counts;
    // Pieces cut from one supernode share its row list. In the split case sizes 4, 4, 2 leave 10,
    // 6 and 2 rows, and the starts 0, 4, 8 move by the piece's size inside the same ten rows.
    // Without nesting, the lists follow one another, as in 0, 2, 3 for counts 2, 1, 1.
    std::vector<int64_t> starts;
  };
  const std::vector<Case> cases = {
      {"identity", 3, 1, 8, {{0}, {1}, {2}}, {1, 1, 1}, {1, 1, 1}, {0, 1, 2}},
      {"one full column, split",
       10,
       2,
       4,
       {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {4, 4, 2},
       {10, 6, 2},
       {0, 4, 8}},
      {"nested block, dense tail", 6, 1, 100, {{0, 1, 2}, {3, 4, 5}}, {3, 3}, {3, 3}, {0, 3}},
      {"no nesting", 3, 1, 8, {{0, 2}, {1}}, {1, 1, 1}, {2, 1, 1}, {0, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t m1 = static_cast<int32_t>(c.cols.size());
    std::vector<int64_t> cs, ce;
    std::vector<int32_t> ar;
    for (const auto &col : c.cols) {
      cs.push_back(static_cast<int64_t>(ar.size()));
      ar.insert(ar.end(), col.begin(), col.end());
      ce.push_back(static_cast<int64_t>(ar.size()));
    }
    std::vector<int32_t> sizes(c.n), counts(c.n), rows(c.n * c.n), work(4 * c.n + 2 * m1);
    std::vector<int64_t> starts(c.n);
    int32_t ns = -1;
    symord_normalsupernodes(sys_, c.unit, c.limit, c.n, m1, ce.data(), cs.data(), ar.data(), &ns,
                            sizes.data(), counts.data(), starts.data(), rows.data(), 0,
                            static_cast<int64_t>(work.size()), work.data());
    // A hard stop, because the ranges compared below are cut to ns entries.
    ASSERT_EQ(ns, static_cast<int32_t>(c.sizes.size()));
    EXPECT_EQ(std::vector<int32_t>(sizes.begin(), sizes.begin() + ns), c.sizes);
    EXPECT_EQ(std::vector<int32_t>(counts.begin(), counts.begin() + ns), c.counts);
    EXPECT_EQ(std::vector<int64_t>(starts.begin(), starts.begin() + ns), c.starts);
  }
}

TEST_F(SymordDeathTest, NormalPatternCheckStopsOnAWrongCount) {
  // A = identity plus row 1 full: column 0 holds row 1 only.
  std::vector<std::vector<char>> a = {{1, 0, 0}, {1, 1, 1}, {0, 0, 1}};
  const Factor fa = makefactor(a, 3, 3);
  const symord_factor va = fa.view();
  std::vector<int32_t> colnz(3), work(16), index(8);
  symord_normalcounts(sys_, 3, 3, 0, &va, nullptr, nullptr, nullptr, nullptr, colnz.data(), 0, 16,
                      work.data());
  // Column 0 of A couples rows 0 and 1, and column 2 couples rows 1 and 2, so columns 0 and 1 of
  // the product each have one entry below the diagonal.
  EXPECT_EQ(colnz, (std::vector<int32_t>{1, 1, 0}));
  // An extra part adds (2, 0) to column 0.
  const int32_t ec[] = {1, 0, 0};
  const int64_t es[] = {0, 1, 1};
  const int32_t ei[] = {2};
  const symord_extra e{ec, es, ei};
  std::vector<int64_t> start = {0, 2, 3};
  colnz = {2, 1, 0};
  symord_normalpatterncheck(sys_, 3, 3, 0, &va, nullptr, nullptr, &e, colnz.data(), start.data(),
                            index.data(), 0, 16, work.data());
  // Column 0 lists the extra entry 2 before the product's entry 1; column 1 follows at start 2
  // with row 2.
  EXPECT_EQ(std::vector<int32_t>(index.begin(), index.begin() + 3),
            (std::vector<int32_t>{2, 1, 2}));
  // Claims one entry for column 0, where the product and the extra part together produce two. The
  // message names the column, the number found and the number claimed.
  colnz = {1, 1, 0};
  EXPECT_DEATH(symord_normalpatterncheck(sys_, 3, 3, 0, &va, nullptr, nullptr, &e, colnz.data(),
                                         start.data(), index.data(), 0, 16, work.data()),
               "i: 0 num: 2 nzi: 1");
}

TEST_F(Symord, SummariesAndLabels) {
  char buf[32];
  // An index outside the table gives a placeholder with the number instead of an out-of-range
  // read.
  symord_phaselabel(27, sizeof buf, buf);
  EXPECT_STREQ(buf, "**NA** (27)");
  symord_statlabel(-1, sizeof buf, buf);
  EXPECT_STREQ(buf, "**NA** (-1)");
  // The size includes the terminating zero, so 4 leaves room for three characters of the label.
  symord_phaselabel(1, 4, buf);
  EXPECT_STREQ(buf, "Piv");
  symord_stats st;
  symord_initstats(sys_, &st);
  symord_statsummary(sys_, &st);
  // Entries that are zero are left out, so fresh statistics print the two headings alone.
  EXPECT_EQ(out_, "Integer summary\n\nTime summary\n");
  out_.clear();
  st.words[9] = 4;
  st.counters[19] = 2;
  // The time is printed with its counter in brackets, so both are set at the same index.
  st.timers[19] = 0.5;
  symord_statsummary(sys_, &st);
  EXPECT_EQ(out_,
            "Integer summary\n# multiple eli          : 4\n\nTime summary\n"
            "  mass. eli             : 5.00e-01 (2)\n");
  symord *o = symord_create(sys_, pool_, 1, 0);
  out_.clear();
  symord_ordersummary(o);
  // One heading and 27 phase lines. Unlike the summary above, this one prints phases with zero
  // time as well, slot 0 included.
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 28);
  EXPECT_EQ(out_.substr(0, 60), "Order summary\n**NA** (0)               : 0.00e+00\nPivot     ");
  symord_free(&o);
}

std::string readall(const std::string &path) {
  std::string s;
  FILE *f = std::fopen(path.c_str(), "rb");
  // A file that can't be opened reads as empty, so the caller's comparison fails instead of the
  // test crashing.
  if (!f) return s;
  char b[4096];
  size_t k;
  while ((k = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, k);
  std::fclose(f);
  return s;
}

std::string readgz(const std::string &path) {
  std::string s;
  gzFile g = gzopen(path.c_str(), "rb");
  if (!g) return s;
  char b[4096];
  // Signed, because gzread returns -1 on an error; the loop ends on that as well as on 0 at the
  // end of the file.
  int k;
  while ((k = gzread(g, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(k));
  gzclose(g);
  return s;
}

TEST_F(Symord, MatlabAndEdgeDumps) {
  // Node 0 has five entries (a line break after four), node 1 one.
  symord *o = symord_create(sys_, pool_, 6, 20);
  const int32_t count[] = {5, 1, 1, 1, 1, 1};
  symord_loadcounts(o, 6, count);
  for (int32_t j = 1; j < 6; ++j) symord_addedge(o, 0, j);
  const std::string path = tmppath("m.m");
  ASSERT_EQ(symord_dumpmatlab(o, path.c_str(), "A"), 0);
  // Indices count from 1 and each edge appears in both directions without the diagonal: five
  // entries for node 0 and one for each other node make ten. The three arrays are rows, columns
  // and ones, each broken after four values.
  EXPECT_EQ(readall(path),
            "A = sparse([2,3,4,5, ...\n6,1,1,1, ...\n1,1],[1,1,1,1, ...\n1,2,3,4, ...\n5,6],"
            "[1,1,1,1, ...\n1,1,1,1, ...\n1,1],6,6);\n");
  EXPECT_NE(out_.find("Writing: " + path + "\nDumping now.\n"), std::string::npos);
  // Nodes without edges.
  symord_loadcounts(o, 2, count);
  // The load reserved room for entries but no edge was added, so the dump must go by the entries
  // in use and print empty arrays.
  ASSERT_EQ(symord_dumpmatlab(o, path.c_str(), "B"), 0);
  EXPECT_EQ(readall(path), "B = sparse([],...\n[],...\n[],2,2);\n");
  symord_free(&o);

  // Edges once each, larger index first.
  Pattern p(4);
  p.edge(0, 1), p.edge(0, 3), p.edge(2, 3);
  const auto full = p.lists(true);
  const std::string epath = tmppath("e.gz");
  ASSERT_EQ(
      symord_dumpedges(sys_, epath.c_str(), 4, full.cnt.data(), full.ptr.data(), full.idx.data()),
      0);
  // The node count, the edge count, then one pair per line counted from 0. The diagonal entries
  // present in the input are neither counted nor written.
  EXPECT_EQ(readgz(epath), "4\n3\n1 0\n3 0\n3 2\n");
}

TEST_F(Symord, BinaryDumpRoundTripAndDamagedFiles) {
  std::mt19937 rng(3);
  const Pattern p = ordertest::randompattern(50, 120, rng);
  const auto full = p.lists(true);
  std::vector<int32_t> weight(50);
  for (int32_t i = 0; i < 50; ++i) weight[i] = 1 + i % 3;
  const std::string path = tmppath("d.zst");
  ASSERT_EQ(symord_dumpbinary(sys_, path.c_str(), 50, full.cnt.data(), full.ptr.data(),
                              full.idx.data(), weight.data()),
            0);
  int32_t n = -1, *cnt = nullptr, *idx = nullptr, *w = nullptr;
  int64_t *start = nullptr;
  ASSERT_EQ(symord_readdump(sys_, path.c_str(), &n, &cnt, &start, &idx, &w), 0);
  ASSERT_EQ(n, 50);
  EXPECT_EQ(std::vector<int32_t>(cnt, cnt + 50), full.cnt);
  EXPECT_EQ(std::vector<int64_t>(start, start + 50), full.ptr);
  EXPECT_EQ(std::vector<int32_t>(idx, idx + full.idx.size()), full.idx);
  EXPECT_EQ(std::vector<int32_t>(w, w + 50), weight);
  // The reader hands over four arrays allocated through the context, and the caller must release
  // each with sysenv_free.
  for (void *x : {static_cast<void *>(cnt), static_cast<void *>(start), static_cast<void *>(idx),
                  static_cast<void *>(w)})
    sysenv_free(sys_, "test", __LINE__, x);

  // Damaged dumps: a huge n, a negative count, a count past the end, a
  // truncated list. Each is refused with nothing handed out.
  auto writedump = [&](const std::vector<int32_t> &words) {
    // Every call writes into a directory of its own, so no damaged file replaces an earlier one.
    const std::string bad = tmppath("bad.zst");
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys_, bad.c_str(), 0, 0, 1, 0, SYSFILE_ZSTD, 3, &f, &status);
    EXPECT_EQ(status, 0);
    sysfile_write(f, words.data(), sizeof(int32_t), words.size(), &status);
    EXPECT_EQ(sysfile_close(&f), 0);
    return bad;
  };
  const std::vector<std::vector<int32_t>> damaged = {
      {0x7fffffff, 1, 2},    {-3}, {2, 1, 1, -1, 1, 0}, {2, 1, 1, 1, 0x40000000, 0},
      {2, 1, 1, 2, 1, 0, 1},
  };
  for (const auto &words : damaged) {
    const std::string bad = writedump(words);
    // Set to -1 so that the 0 stored by a refused read is visible. In the first round the pointers
    // still hold addresses already freed, so the null checks show that the reader clears them
    // itself.
    n = -1;
    EXPECT_NE(symord_readdump(sys_, bad.c_str(), &n, &cnt, &start, &idx, &w), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cnt, nullptr);
    EXPECT_EQ(idx, nullptr);
    EXPECT_EQ(w, nullptr);
  }
  // A missing file, and a link planted at the dump's path, are refused.
  EXPECT_NE(symord_readdump(sys_, (path + ".none").c_str(), &n, &cnt, &start, &idx, &w), 0);
  const std::string target = tmppath("target"), link = tmppath("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(symord_dumpbinary(sys_, link.c_str(), 50, full.cnt.data(), full.ptr.data(),
                              full.idx.data(), weight.data()),
            0);
  EXPECT_NE(
      symord_dumpedges(sys_, link.c_str(), 50, full.cnt.data(), full.ptr.data(), full.idx.data()),
      0);
  // The link's target was never created, so its absence now shows that neither dump wrote through
  // the link.
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

}  // namespace symord_test
