// Disjunctive constraints: definitions with their consistency checks, slices,
// segments that stay or move, and the pools that are compacted on growth.
#include "api/kovradjc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovradjc_test {

// Defines disjunctive constraints over a fixed set of AFEs and domains and reads them back through
// the getters. A definition is a set of flat lists: each term takes its number of domains from the
// domain list, and each domain takes as many AFEs, with their b values, as its dimension. The
// tests write with KVR_putdjc or KVR_putdjcslice and compare what lists() returns. The second test
// also watches the segment starts in task->data.djcs, to tell a redefinition in place from one
// that moves.
class Djc : public conictask::TaskFixture {
 protected:
  // Three AFEs; domains 0 R+ (1), 1 R- (1), 2 zero (2).
  void SetUp() override {
    conictask::TaskFixture::SetUp();
    ASSERT_EQ(KVR_appendafes(task, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrplusdomain(task, 1, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrminusdomain(task, 1, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrzerodomain(task, 2, nullptr), KVR_RES_OK);
  }
  // One DJC: domains d, AFEs a, term sizes t counted in domains, and b with one value per AFE. In
  // a valid DJC the sizes in t add up to the length of d, and the dimensions of those domains add
  // up to the length of a.
  struct Lists {
    std::vector<int64_t> d, a, t;
    std::vector<double> b;
    bool operator==(const Lists &o) const { return d == o.d && a == o.a && t == o.t && b == o.b; }
  };
  // The list getters take a pointer but no length, so the counts are fetched first and the vectors
  // sized from them. The checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  Lists lists(int64_t i) {
    int64_t nd = 0, na = 0, nt = 0;
    EXPECT_EQ(KVR_getdjcnumdomain(task, i, &nd), KVR_RES_OK);
    EXPECT_EQ(KVR_getdjcnumafe(task, i, &na), KVR_RES_OK);
    EXPECT_EQ(KVR_getdjcnumterm(task, i, &nt), KVR_RES_OK);
    Lists l{std::vector<int64_t>(nd), std::vector<int64_t>(na), std::vector<int64_t>(nt),
            std::vector<double>(na)};
    EXPECT_EQ(KVR_getdjcdomainidxlist(task, i, l.d.data()), KVR_RES_OK);
    EXPECT_EQ(KVR_getdjcafeidxlist(task, i, l.a.data()), KVR_RES_OK);
    EXPECT_EQ(KVR_getdjctermsizelist(task, i, l.t.data()), KVR_RES_OK);
    EXPECT_EQ(KVR_getdjcb(task, i, l.b.data()), KVR_RES_OK);
    return l;
  }
};

TEST_F(Djc, DefinitionsAreCheckedAsAWhole) {
  std::vector<int64_t> caps;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(KVR_appenddjcs(task, 1), KVR_RES_OK);
    caps.push_back(kovradjc_getmaxnumdjc(task));
  }
  // Capacity doubles when it is full, so the third DJC leaves one place spare.
  EXPECT_EQ(caps, (std::vector<int64_t>{1, 2, 4}));
  EXPECT_EQ(lists(2), (Lists{}));  // a new DJC is empty

  // R+ on AFE 0, or R- on AFE 0 and zero on AFEs 1 and 2.
  const int64_t d[] = {0, 1, 2}, a[] = {0, 0, 1, 2}, t[] = {1, 2}, t11[] = {1, 1}, tneg[] = {3, -1};
  // One AFE short: domains 0, 1 and 2 have dimensions 1 + 1 + 2 = 4.
  const int64_t a3[] = {0, 1, 2};
  const double b[] = {1, 2, 3, 4}, bnan[] = {1, NAN, 3, 4};
  // The calls run while the table is being filled, in row order, so every refusal has happened
  // before the first code is compared. The sizes {3, -1} add up to 2 and not 3, yet the negative
  // size is what gets reported, ahead of the mismatch.
  struct Case {
    const char *what;
    KVRrescode_enum got, code;
  } cases[] = {
      {"term sizes", KVR_putdjc(task, 0, 3, d, 4, a, b, 2, t11), KVR_RES_ERR_DJC_DOMAIN_TERMSIZE_MISMATCH},
      {"afes", KVR_putdjc(task, 0, 3, d, 3, a3, b, 2, t), KVR_RES_ERR_DJC_AFE_DOMAIN_MISMATCH},
      {"negative size", KVR_putdjc(task, 0, 3, d, 4, a, b, 2, tneg), KVR_RES_ERR_DJC_INVALID_TERM_SIZE},
      {"nan b", KVR_putdjc(task, 0, 3, d, 4, a, bnan, 2, t), KVR_RES_ERR_INVALID_B},
      {"djc index", KVR_putdjc(task, 3, 3, d, 4, a, b, 2, t), KVR_RES_ERR_DJC_INVALID_INDEX},
      {"negative count", KVR_putdjc(task, 0, 0, d, 0, a, b, -1, t), KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.code) << c.what;
  EXPECT_TRUE(rep.said("number of domains is 3 and the sum of the term sizes is 2"));
  EXPECT_TRUE(rep.said("number of affine expressions is 3 and the total dimension of the domain(s) is 4"));
  // No refusal may leave part of a definition behind.
  EXPECT_EQ(lists(0), (Lists{}));

  ASSERT_EQ(KVR_putdjc(task, 0, 3, d, 4, a, b, 2, t), KVR_RES_OK);
  EXPECT_EQ(lists(0), (Lists{{0, 1, 2}, {0, 0, 1, 2}, {1, 2}, {1, 2, 3, 4}}));

  // Slices: the terms per DJC must add up to the terms given.
  const int64_t per[] = {1, 2, 1}, t3[] = {1, 1, 1};
  // The terms per DJC add up to 1 + 2 + 1 = 4, but only 3 term sizes are given.
  EXPECT_EQ(KVR_putdjcslice(task, 0, 3, 3, d, 4, a, b, 3, t3, per),
            KVR_RES_ERR_DJC_TOTAL_NUM_TERMS_MISMATCH);
  EXPECT_TRUE(rep.said("total number of terms is 3 but 4 were expected"));
  EXPECT_EQ(KVR_putdjcslice(task, 0, 4, 0, d, 0, a, b, 0, t, per), KVR_RES_ERR_DJC_INVALID_INDEX);
  // DJC 1 gets R+ on AFE 2; DJC 2 gets R- on AFE 1, or R+ on AFE 0.
  const int64_t sd[] = {0, 1, 0}, sa[] = {2, 1, 0}, st[] = {1, 1, 1}, sper[] = {1, 2};
  // The counts {1, 2} give the first term to DJC 1 and the next two to DJC 2. A null b is stored
  // as zeros.
  ASSERT_EQ(KVR_putdjcslice(task, 1, 3, 3, sd, 3, sa, nullptr, 3, st, sper), KVR_RES_OK);
  EXPECT_EQ(lists(1), (Lists{{0}, {2}, {1}, {0}}));
  EXPECT_EQ(lists(2), (Lists{{1, 0}, {1, 0}, {1, 1}, {0, 0}}));
  EXPECT_EQ(lists(0).b, (std::vector<double>{1, 2, 3, 4}));
  int64_t tot[3] = {};
  KVR_getdjcnumdomaintot(task, &tot[0]);
  KVR_getdjcnumafetot(task, &tot[1]);
  KVR_getdjcnumtermtot(task, &tot[2]);
  // Sums over DJCs 0, 1 and 2: domains 3 + 1 + 2, AFEs 4 + 1 + 2, terms 2 + 1 + 2.
  EXPECT_EQ(std::vector<int64_t>(tot, tot + 3), (std::vector<int64_t>{6, 7, 5}));
}

TEST_F(Djc, RedefinitionsKeepOrMoveSegments) {
  ASSERT_EQ(KVR_appenddjcs(task, 5), KVR_RES_OK);
  // Five at once give a capacity of exactly 5, not the next power of two.
  EXPECT_EQ(kovradjc_getmaxnumdjc(task), 5);
  const int64_t d[] = {2, 0}, a[] = {1, 2, 0}, t[] = {2};
  const double b[] = {1, 2, 3};
  ASSERT_EQ(KVR_putdjc(task, 0, 2, d, 3, a, b, 1, t), KVR_RES_OK);
  ASSERT_EQ(KVR_putdjc(task, 1, 2, d, 3, a, b, 1, t), KVR_RES_OK);
  const djcstore &s = task->data.djcs;
  // The AFE segment start of DJC i is read at entry 2 * i.
  int64_t start0 = s.afeseg[0], start1 = s.afeseg[2];

  // Fewer AFEs: DJC 0 stays where it was.
  const int64_t d1[] = {1}, a1[] = {2}, t1[] = {1};
  ASSERT_EQ(KVR_putdjc(task, 0, 1, d1, 1, a1, b, 1, t1), KVR_RES_OK);
  EXPECT_EQ(s.afeseg[0], start0);
  // More AFEs: DJC 1 moves to a fresh segment at the end of the pools.
  const int64_t d4[] = {2, 2, 0, 1}, a4[] = {0, 1, 1, 2, 0, 0}, t4[] = {2, 2};
  // The dimensions 2 + 2 + 1 + 1 need 6 places, where DJC 1 had 3.
  const double b4[] = {6, 5, 4, 3, 2, 1};
  ASSERT_EQ(KVR_putdjc(task, 1, 4, d4, 6, a4, b4, 2, t4), KVR_RES_OK);
  EXPECT_GT(s.afeseg[2], start1);
  EXPECT_EQ(lists(0), (Lists{{1}, {2}, {1}, {1}}));
  EXPECT_EQ(lists(1), (Lists{{2, 2, 0, 1}, {0, 1, 1, 2, 0, 0}, {2, 2}, {6, 5, 4, 3, 2, 1}}));

  // All DJCs at once, in index order.
  std::vector<int64_t> dd(5), aa(7), tt(3), nt(5);
  std::vector<double> bb(7);
  // The buffers are sized for the sums over all five DJCs: 1 + 4 domains, 1 + 6 AFEs and 1 + 2
  // terms. The last list has one term count per DJC, 0 for the empty ones. Places given up by the
  // shrink and the move do not show in the output.
  ASSERT_EQ(KVR_getdjcs(task, dd.data(), aa.data(), bb.data(), tt.data(), nt.data()), KVR_RES_OK);
  EXPECT_EQ(aa, (std::vector<int64_t>{2, 0, 1, 1, 2, 0, 0}));
  EXPECT_EQ(nt, (std::vector<int64_t>{1, 2, 0, 0, 0}));
}

}  // namespace kovradjc_test
