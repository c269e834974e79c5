// Affine conic constraints: appends and redefinitions with their checks, the
// shared pools and their compaction (with the duals of the interior
// solution), and the views of F, g and barF over the ACC rows.
#include "api/kovraacc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovraacc_test {

// Checks affine conic constraints through the task API and the kovraacc queries for capacity,
// offsets and the identity test. SetUp gives each test four AFEs and four domains, and the tests
// refer to these by literal index. The two readers fetch an ACC's dimension, then its AFE list or
// b, so a test can compare whole vectors after an append or redefinition. Steps within a test
// build on each other: ACC indices, pool offsets and stored duals depend on the calls that came
// before.
class Acc : public conictask::TaskFixture {
 protected:
  // Four AFEs; domains: 0 quadratic cone of 3, 1 R+ of 2, 2 R of 4, 3 R of 0.
  void SetUp() override {
    conictask::TaskFixture::SetUp();
    ASSERT_EQ(KVR_appendafes(task, 4), KVR_RES_OK);
    // The order of these four appends fixes the domain indices 0 to 3 that the tests use as
    // literals, so a further domain belongs after them.
    ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrplusdomain(task, 2, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrdomain(task, 4, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendrdomain(task, 0, nullptr), KVR_RES_OK);
  }
  // Sizes the buffer from the ACC's current dimension, so it stays right after a redefinition; an
  // ACC of dimension 0 gives an empty list.
  std::vector<int64_t> afes(int64_t i) {
    int64_t n = 0;
    KVR_getaccn(task, i, &n);
    std::vector<int64_t> a(n);
    EXPECT_EQ(KVR_getaccafeidxlist(task, i, a.data()), KVR_RES_OK);
    return a;
  }
  std::vector<double> bvec(int64_t i) {
    int64_t n = 0;
    KVR_getaccn(task, i, &n);
    std::vector<double> b(n);
    EXPECT_EQ(KVR_getaccb(task, i, b.data()), KVR_RES_OK);
    return b;
  }
};

TEST_F(Acc, AppendsCheckDomainsAfesAndB) {
  const int64_t a[] = {0, 1, 1, 2, 3}, doms[] = {0, 1}, far[] = {1, 4};
  const double b[] = {1, 2, 3, 4, 5}, nanb[] = {1, NAN, 3};
  ASSERT_EQ(KVR_appendacc(task, 0, 3, a, nullptr), KVR_RES_OK);  // an AFE twice is fine
  EXPECT_EQ(afes(0), (std::vector<int64_t>{0, 1, 1}));
  EXPECT_EQ(bvec(0), (std::vector<double>(3, 0.0)));

  struct Case {
    const char *what;
    KVRrescode_enum got, code;
  } cases[] = {
      {"dimension sum", KVR_appendaccs(task, 2, doms, 4, a, b), KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH},
      {"domain", KVR_appendacc(task, 4, 0, a, nullptr), KVR_RES_ERR_DOMAIN_INVALID_INDEX},
      {"afe", KVR_appendacc(task, 1, 2, a + 3, nullptr), KVR_RES_OK},
      {"afe out of range", KVR_appendacc(task, 1, 2, far, b), KVR_RES_ERR_AFE_INVALID_INDEX},
      {"nan b", KVR_appendacc(task, 0, 3, a, nanb), KVR_RES_ERR_INVALID_B},
      {"negative", KVR_appendaccs(task, -1, doms, 0, a, b), KVR_RES_ERR_NEGATIVE_APPEND},
      {"run without afes", KVR_appendaccseq(task, 3, 0, 4, nullptr), KVR_RES_ERR_AFE_INVALID_INDEX},
      {"run past the end", KVR_appendaccseq(task, 0, 3, 2, nullptr), KVR_RES_ERR_AFE_INVALID_INDEX},
  };
  // The calls already ran, in order, while the array was initialised; this loop only compares
  // their codes. A row added to the table therefore changes the task for everything below it.
  for (const Case &c : cases) EXPECT_EQ(c.got, c.code) << c.what;
  // Domains 0 and 1 have dimensions 3 and 2, together 5, against the 4 AFEs passed.
  EXPECT_TRUE(rep.said("is 4 and the total dimension of the domain(s) is 5"));
  int64_t num = 0;
  KVR_getnumacc(task, &num);
  // Only the first append and the "afe" row succeeded, so ACC 1 holds AFEs 2 and 3 and a rejected
  // call leaves no ACC behind.
  EXPECT_EQ(num, 2);

  // Runs of consecutive AFEs split among the ACCs in order.
  const int64_t d11[] = {1, 1}, d13[] = {1, 3};
  // Two domains of dimension 2 need 4 AFEs, but the run has 2.
  ASSERT_EQ(KVR_appendaccsseq(task, 2, d11, 2, 0, b), KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH);
  // Dimensions 2 and 0 use up the run of 2 starting at AFE 2: ACC 2 takes both entries and ACC 3
  // is empty.
  ASSERT_EQ(KVR_appendaccsseq(task, 2, d13, 2, 2, b), KVR_RES_OK);
  EXPECT_EQ(afes(2), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(bvec(2), (std::vector<double>{1, 2}));
  EXPECT_TRUE(afes(3).empty());

  // b of one ACC or one entry of it.
  EXPECT_EQ(KVR_putaccb(task, 0, 2, b), KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH);
  ASSERT_EQ(KVR_putaccb(task, 0, 3, b), KVR_RES_OK);
  // Entries of a 3-dimensional ACC run from 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(KVR_putaccbj(task, 0, 3, 1.0), KVR_RES_ERR_ACC_INVALID_ENTRY_INDEX);
  EXPECT_EQ(KVR_putaccbj(task, 0, 1, HUGE_VAL), KVR_RES_ERR_INVALID_B);
  EXPECT_TRUE(rep.said("b in position 1"));
  ASSERT_EQ(KVR_putaccbj(task, 0, 1, -7.0), KVR_RES_OK);
  EXPECT_EQ(bvec(0), (std::vector<double>{1, -7, 3}));
  // A null b resets the vector to zeros, and the length 99 is not held against the dimension.
  ASSERT_EQ(KVR_putaccb(task, 0, 99, nullptr), KVR_RES_OK);
  EXPECT_EQ(bvec(0), (std::vector<double>(3, 0.0)));
}

TEST_F(Acc, CapacityAndPoolsGrowAndStayCompact) {
  std::vector<int64_t> caps;
  for (int k = 0; k < 4; ++k) {
    // The start k % 3 keeps each run of two within the four AFEs: the ACCs cover (0,1), (1,2),
    // (2,3) and (0,1), 8 pool entries in all.
    ASSERT_EQ(KVR_appendaccseq(task, 1, 2, k % 3, nullptr), KVR_RES_OK);
    caps.push_back(kovraacc_getmaxnumacc(task));
  }
  EXPECT_EQ(caps, (std::vector<int64_t>{1, 2, 4, 4}));
  const int64_t ten[10] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  ASSERT_EQ(KVR_appendaccs(task, 10, ten, 0, nullptr, nullptr), KVR_RES_OK);
  // Doubling 4 would give 8, short of the 14 ACCs now present, so the capacity goes straight to
  // 14. The ten new ACCs have dimension 0 and add no pool entries.
  EXPECT_EQ(kovraacc_getmaxnumacc(task), 14);
  EXPECT_EQ(KVR_putmaxnumacc(task, 13), KVR_RES_ERR_ARGUMENT_IS_TOO_SMALL);

  // The duals of the interior solution follow the ACCs when the pools move.
  const double y[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 1, y), KVR_RES_OK);
  // ACC 3 gets 3 and 4, distinct from the 1 and 2 of ACC 1, so a mixed-up segment would show.
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 3, y + 2), KVR_RES_OK);

  // Redefining with a smaller domain keeps the segment (the full pools grow
  // first and are compacted in ACC order); a larger one moves it to the end.
  int64_t off1 = kovraacc_getoffset(task, 1);
  const int64_t a0[] = {0}, a4[] = {3, 2, 1, 0};
  int64_t r1 = 0;
  ASSERT_EQ(KVR_appendrdomain(task, 1, &r1), KVR_RES_OK);
  ASSERT_EQ(KVR_putacc(task, 1, r1, 1, a0, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovraacc_getoffset(task, 1), off1);
  ASSERT_EQ(KVR_putacc(task, 2, 2, 4, a4, nullptr), KVR_RES_OK);
  EXPECT_EQ(kovraacc_getpoolcapacity(task), 16);
  std::vector<int64_t> offsets;
  for (int64_t i = 0; i < 4; ++i) offsets.push_back(kovraacc_getoffset(task, i));
  // Each ACC had two entries, at 0, 2, 4 and 6. ACC 2 now needs four and moves to 8..11, while ACC
  // 3 stays at 6 and the old place of ACC 2 is not closed up.
  EXPECT_EQ(offsets, (std::vector<int64_t>{0, 2, 8, 6}));
  EXPECT_EQ(afes(0), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(afes(1), (std::vector<int64_t>{0}));
  EXPECT_EQ(afes(2), (std::vector<int64_t>{3, 2, 1, 0}));
  EXPECT_EQ(afes(3), (std::vector<int64_t>{0, 1}));
  double d1 = 0, d3[2] = {};
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 1, &d1), KVR_RES_OK);
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 3, d3), KVR_RES_OK);
  // ACC 1 now has dimension 1, so one value is read: the first of its former two.
  EXPECT_EQ(d1, 1.0);
  EXPECT_EQ(d3[0], 3.0);
  EXPECT_EQ(d3[1], 4.0);
}

TEST_F(Acc, ViewsFollowTheAccRows) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  const int32_t j0[] = {0, 2}, j2[] = {1};
  const double v0[] = {1.0, 2.0}, v2[] = {3.0};
  ASSERT_EQ(KVR_putafefrow(task, 0, 2, j0, v0), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefrow(task, 2, 1, j2, v2), KVR_RES_OK);
  const int64_t ga[] = {0, 1, 2};
  const double gv[] = {10, 11, 12};
  ASSERT_EQ(KVR_putafeglist(task, 3, ga, gv), KVR_RES_OK);
  int64_t r1 = 0, r2 = 0;
  ASSERT_EQ(KVR_appendrdomain(task, 1, &r1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrdomain(task, 2, &r2), KVR_RES_OK);

  // ACC 0 over AFEs (2, 0), ACC 1 over (2): rows 0, 1, 2 are AFEs 2, 0, 2.
  const int64_t a[] = {2, 0, 2}, doms[] = {r2, r1};
  ASSERT_EQ(KVR_appendaccs(task, 2, doms, 3, a, nullptr), KVR_RES_OK);
  EXPECT_FALSE(kovraacc_isidentity(task));
  int64_t nnz = 0;
  ASSERT_EQ(KVR_getaccfnumnz(task, &nnz), KVR_RES_OK);
  // AFE 2 has one nonzero and is used by two rows, AFE 0 has two: 1 + 2 + 1 = 4. This must hold
  // before the buffers of 4 below are filled.
  ASSERT_EQ(nnz, 4);
  std::vector<int64_t> rows(4);
  std::vector<int32_t> cols(4);
  std::vector<double> vals(4), g(3);
  ASSERT_EQ(KVR_getaccftrip(task, rows.data(), cols.data(), vals.data()), KVR_RES_OK);
  EXPECT_EQ(rows, (std::vector<int64_t>{0, 1, 1, 2}));
  EXPECT_EQ(cols, (std::vector<int32_t>{1, 0, 2, 1}));
  EXPECT_EQ(vals, (std::vector<double>{3, 1, 2, 3}));
  ASSERT_EQ(KVR_getaccgvector(task, g.data()), KVR_RES_OK);
  // AFE 1 is in no ACC, so its g of 11 does not appear.
  EXPECT_EQ(g, (std::vector<double>{12, 10, 12}));

  // A task whose ACC rows are its AFEs in order reads F through the shortcut.
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(t, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(t, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putafefrow(t, 0, 2, j0, v0), KVR_RES_OK);
  // r2 and r1 are overwritten with indices of the new task; those from the first task do not apply
  // here.
  ASSERT_EQ(KVR_appendrdomain(t, 2, &r2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrdomain(t, 1, &r1), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(t, r2, 2, 0, nullptr), KVR_RES_OK);
  // With AFEs 0 and 1 in the first ACC and 2 in the second, row i is AFE i.
  ASSERT_EQ(KVR_appendaccseq(t, r1, 1, 2, nullptr), KVR_RES_OK);
  EXPECT_TRUE(kovraacc_isidentity(t));
  ASSERT_EQ(KVR_getaccfnumnz(t, &nnz), KVR_RES_OK);
  EXPECT_EQ(nnz, 2);
  ASSERT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

}  // namespace kovraacc_test
