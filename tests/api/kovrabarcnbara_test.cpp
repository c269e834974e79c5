// Semidefinite coefficients barC and barA: entries as weighted sums of
// symmetric matrices, the latest entry of a position counting, the checks of
// the put forms, row replacement and the block-triplet forms both ways.
#include "api/kovrabarcnbara.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"

namespace kovrabarcnbara_test {

// Adds a small set of symmetric matrices to the shared conic fixture. The tests name matrices by
// the order of the appends here, 0 to 2, and matrices made later continue from 3.
class BarCoef : public conictask::TaskFixture {
 protected:
  // Two constraints, matrix variables of dimensions 2 and 3; matrices 0 and
  // 1 (dimension 2) both hold (1, 0), matrix 2 has dimension 3.
  void SetUp() override {
    // The appends below need the task, so the base set-up has to run first.
    conictask::TaskFixture::SetUp();
    const int32_t dims[] = {2, 3};
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    ASSERT_EQ(KVR_appendbarvars(task, 2, dims), KVR_RES_OK);
    // The appends read one triplet at a time from these arrays, the second by shifting the
    // pointers by one. The entries lie in the lower triangle, row 1 and column 0.
    const int32_t i[] = {1, 1, 0}, j[] = {0, 0, 0};
    const double v[] = {1.0, 1.0, 1.0};
    ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 1, i, j, v, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 1, i + 1, j + 1, v + 1, nullptr), KVR_RES_OK);
    // Same entry but order 3, so this matrix fits variable 1 and is refused on variable 0.
    ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 1, i, j, v, nullptr), KVR_RES_OK);
  }
};

TEST_F(BarCoef, TheLatestEntryOfAPositionCounts) {
  const int64_t m0[] = {0}, m01[] = {0, 1};
  const double w1[] = {1.0}, w23[] = {2.0, 3.0};
  ASSERT_EQ(KVR_putbarcj(task, 0, 1, m0, w1), KVR_RES_OK);
  // Replaces the entry for variable 0 and adds nothing to it: the count stays 1 and the triplet
  // below is 2 + 3 = 5, where a sum with the first put would give 6.
  ASSERT_EQ(KVR_putbarcj(task, 0, 2, m01, w23), KVR_RES_OK);
  int64_t nz = 0, num = 0, idx[2] = {-1, -1};
  ASSERT_EQ(KVR_getnumbarcnz(task, &nz), KVR_RES_OK);
  EXPECT_EQ(nz, 1);
  ASSERT_EQ(KVR_getbarcsparsity(task, 2, &num, idx), KVR_RES_OK);
  EXPECT_EQ(num, 1);
  // The index names a stored entry and is no position among the live ones: the replaced entry had
  // index 0, the one that counts has 1. The entry reader takes this index.
  EXPECT_EQ(idx[0], 1);
  // No room for the one index: the call is refused and the count is set to 0.
  EXPECT_EQ(KVR_getbarcsparsity(task, 0, &num, idx), KVR_RES_ERR_ARG_IS_TOO_SMALL);
  EXPECT_EQ(num, 0);

  // The entry reader writes j and the count even when maxnum is too small.
  int32_t j = -1;
  int64_t sub[2];
  double w[2];
  // Entry 1 has two matrices but there is room for one. The count of 2 still comes back, so a
  // caller can learn the size needed.
  EXPECT_EQ(KVR_getbarcidx(task, 1, 1, &j, &num, sub, w), KVR_RES_ERR_INVALID_MAX_NUM);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(num, 2);
  // Two entries were ever stored, with indices 0 and 1, so 2 is the first index out of range.
  EXPECT_EQ(KVR_getbarcidx(task, 2, 9, &j, &num, sub, w), KVR_RES_ERR_INVALID_IDX);

  // Weights 2 and 3 on two matrices holding (1, 0): one block triplet of
  // value 5, and room for that one triplet suffices.
  int64_t ntrip = 0;
  ASSERT_EQ(KVR_getnumbarcblocktriplets(task, &ntrip), KVR_RES_OK);
  EXPECT_EQ(ntrip, 1);
  int32_t tj = -1, tk = -1, tl = -1;
  double tv = 0.0;
  ASSERT_EQ(KVR_getbarcblocktriplet(task, 1, &num, &tj, &tk, &tl, &tv), KVR_RES_OK);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(tj, 0);
  EXPECT_EQ(tk, 1);
  EXPECT_EQ(tl, 0);
  // Exact comparison is fine, since 2 * 1 + 3 * 1 has no rounding in a double.
  EXPECT_EQ(tv, 5.0);
  EXPECT_EQ(KVR_getbarcblocktriplet(task, 0, &num, &tj, &tk, &tl, &tv),
            KVR_RES_ERR_ARG_IS_TOO_SMALL);
}

TEST_F(BarCoef, PutsCheckTheirArgumentsFirst) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Matrix 3 is one past the last appended one; matrix 2 exists but has order 3.
  const int64_t m0[] = {0}, m2[] = {2}, bad[] = {3};
  const double wnan[] = {nan}, winf[] = {HUGE_VAL}, w1[] = {1.0};
  // The puts run while the array is being filled, from top to bottom, so all of them are over
  // before the loop compares a code.
  struct Case {
    const char *what;
    KVRrescode_enum got, code;
  } cases[] = {
      {"barC nan weight", KVR_putbarcj(task, 0, 1, m0, wnan), KVR_RES_ERR_NAN_IN_DOUBLE_DATA},
      {"barA nan weight", KVR_putbaraij(task, 1, 0, 1, m0, wnan), KVR_RES_ERR_NAN_IN_DOUBLE_DATA},
      {"barA infinite weight", KVR_putbaraij(task, 1, 0, 1, m0, winf),
       KVR_RES_ERR_INF_IN_DOUBLE_DATA},
      {"dimension", KVR_putbaraij(task, 0, 0, 1, m2, w1), KVR_RES_ERR_INVALID_SYM_MAT_DIM},
      {"matrix index", KVR_putbarcj(task, 1, 1, bad, w1), KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {"variable", KVR_putbarcj(task, 2, 1, m0, w1), KVR_RES_ERR_INDEX_IS_TOO_LARGE},
      {"constraint", KVR_putbaraij(task, -1, 0, 1, m0, w1), KVR_RES_ERR_INDEX_IS_TOO_SMALL},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.code) << c.what;
  // The messages name the argument at fault, here the weights and the variable index.
  EXPECT_TRUE(rep.said("'alpha'"));
  EXPECT_TRUE(rep.said("'barvaridx'"));
  // Starts at -1 so that the 0 has to come from the call. None of the refused puts left an entry
  // behind.
  int64_t nz = -1;
  KVR_getnumbarcnz(task, &nz);
  EXPECT_EQ(nz, 0);
  KVR_getnumbaranz(task, &nz);
  EXPECT_EQ(nz, 0);
}

TEST_F(BarCoef, RowListsReplaceWholeRows) {
  const int64_t m0[] = {0}, m2[] = {2}, m1[] = {1};
  const double w[] = {1.0};
  // Three entries to start with: (0,0), (1,0) and (1,1).
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, m0, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 1, 0, 1, m0, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(task, 1, 1, 1, m2, w), KVR_RES_OK);

  // Row 1 gets one position, row 0 is emptied; a bad matrix on any position
  // leaves both rows as they were.
  const int32_t rows[] = {1, 0}, subj[] = {0};
  const int64_t ptrb[] = {0, 1}, ptre[] = {1, 1}, nummat[] = {1};
  const double wt[] = {4.0};
  // Matrix 2 has order 3 and variable 0 has order 2. The count of 3 afterwards shows that neither
  // row was cleared before the check.
  EXPECT_EQ(KVR_putbararowlist(task, 2, rows, ptrb, ptre, subj, nummat, m2, wt),
            KVR_RES_ERR_INVALID_SYM_MAT_DIM);
  int64_t nz = 0;
  KVR_getnumbaranz(task, &nz);
  EXPECT_EQ(nz, 3);
  // The valid call drops all three old entries, also (1,1), whose variable the new row does not
  // mention, and stores one.
  ASSERT_EQ(KVR_putbararowlist(task, 2, rows, ptrb, ptre, subj, nummat, m1, wt), KVR_RES_OK);
  int64_t num = 0, idx[3];
  ASSERT_EQ(KVR_getbarasparsity(task, 3, &num, idx), KVR_RES_OK);
  // Has to stop the test on failure, since idx[0] is used next.
  ASSERT_EQ(num, 1);
  int32_t i = -1, j = -1;
  int64_t sub = -1;
  double weight = 0;
  ASSERT_EQ(KVR_getbaraidx(task, idx[0], 1, &i, &j, &num, &sub, &weight), KVR_RES_OK);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(weight, 4.0);

  // The list form sets element by element; the first failure keeps those before.
  const int32_t li[] = {0, 0}, lj[] = {1, 0};
  const int64_t ab[] = {0, 1}, ae[] = {1, 2}, mats[] = {2, 2};
  const double lw[] = {1.0, 1.0};
  EXPECT_EQ(KVR_putbaraijlist(task, 2, li, lj, ab, ae, mats, lw), KVR_RES_ERR_INVALID_SYM_MAT_DIM);
  KVR_getnumbaranz(task, &nz);
  EXPECT_EQ(nz, 2);
}

TEST_F(BarCoef, BlockTripletsMakeOneMatrixPerPosition) {
  // Triplets (variable; row, column): (1; 2, 1) = 3, (1; 0, 0) = 1 and (0; 1, 0) = 2. Variable 1
  // comes first and gets a matrix with two entries.
  const int32_t j[] = {1, 1, 0}, k[] = {2, 0, 1}, l[] = {1, 0, 0};
  const double v[] = {3.0, 1.0, 2.0};
  ASSERT_EQ(KVR_putbarcblocktriplet(task, 3, j, k, l, v), KVR_RES_OK);
  // Matrices 3 (variable 1, first to appear) and 4 (variable 0).
  int64_t num = 0;
  KVR_getnumsymmat(task, &num);
  // Three from SetUp and one for each of the two variables.
  EXPECT_EQ(num, 5);
  int32_t dim = 0;
  int64_t nz = 0;
  KVR_getsymmatinfo(task, 3, &dim, &nz, nullptr);
  EXPECT_EQ(dim, 3);
  EXPECT_EQ(nz, 2);

  std::vector<int32_t> oj(3), ok(3), ol(3);
  std::vector<double> ov(3);
  ASSERT_EQ(KVR_getbarcblocktriplet(task, 3, &num, oj.data(), ok.data(), ol.data(), ov.data()),
            KVR_RES_OK);
  // Reading goes by variable, 0 before 1, although the matrices were made in order of appearance.
  // Within variable 1 the given order 3, 1 is kept.
  EXPECT_EQ(oj, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(ov, (std::vector<double>{2.0, 3.0, 1.0}));

  // Only the variables given change.
  const int32_t j1[] = {1}, k1[] = {0}, l1[] = {0};
  const double v1[] = {9.0};
  // Variable 1 trades its two triplets for one with value 9, and variable 0 keeps its 2, hence two
  // triplets in all. The put makes one more matrix, number 5.
  ASSERT_EQ(KVR_putbarcblocktriplet(task, 1, j1, k1, l1, v1), KVR_RES_OK);
  ASSERT_EQ(KVR_getbarcblocktriplet(task, 3, &num, oj.data(), ok.data(), ol.data(), ov.data()),
            KVR_RES_OK);
  EXPECT_EQ(num, 2);
  EXPECT_EQ(ov[0], 2.0);
  EXPECT_EQ(ov[1], 9.0);

  // barA: refused forms store nothing.
  const int32_t i2[] = {0, 0}, j2[] = {0, 0}, k2[] = {0, 0}, l2[] = {0, 0}, u2[] = {1};
  const double v2[] = {1.0, 1.0};
  EXPECT_EQ(KVR_putbarablocktriplet(task, 2, i2, j2, k2, l2, v2), KVR_RES_ERR_SYM_MAT_DUPLICATE);
  EXPECT_EQ(KVR_putbarablocktriplet(task, 1, i2, j2, k2, u2, v2), KVR_RES_ERR_UPPER_TRIANGLE);
  // Variable 0 has order 2, so row 2 is the first one outside.
  const int32_t big[] = {2};
  EXPECT_EQ(KVR_putbarablocktriplet(task, 1, i2, j2, big, l2, v2), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_TRUE(rep.said("'subk[0]'"));
  KVR_getnumsymmat(task, &num);
  // 3 from SetUp, 2 from the first put and 1 from the second: the refused barA puts made no
  // matrix.
  EXPECT_EQ(num, 6);
  int64_t anz = -1;
  KVR_getnumbaranz(task, &anz);
  EXPECT_EQ(anz, 0);
}

TEST_F(BarCoef, ChangesVoidTheSolutionStatuses) {
  const double x[] = {1.0, 2.0};
  ASSERT_EQ(KVR_putxc(task, KVR_SOL_ITR, x), KVR_RES_OK);
  const int64_t m0[] = {0};
  const double w[] = {1.0};
  // Sets both statuses, so that a later put has something to void.
  auto optimal = [this] {
    kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  };
  auto unknown = [this] {
    return kovrasol_getsolsta(task, KVR_SOL_ITR) == KVR_SOL_STA_UNKNOWN &&
           kovrasol_getprosta(task, KVR_SOL_ITR) == KVR_PRO_STA_UNKNOWN;
  };
  optimal();
  ASSERT_EQ(KVR_putbarcj(task, 0, 1, m0, w), KVR_RES_OK);
  EXPECT_TRUE(unknown());
  // Needed again, because the barC put has already reset the statuses and the check after the barA
  // put would pass without it.
  optimal();
  ASSERT_EQ(KVR_putbaraij(task, 0, 0, 1, m0, w), KVR_RES_OK);
  EXPECT_TRUE(unknown());
}

}  // namespace kovrabarcnbara_test
