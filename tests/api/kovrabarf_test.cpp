// Semidefinite terms of affine expressions: entries, rows and block triplets,
// their checks, the order rows keep, and the block-triplet view.
#include "api/kovrabarf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "conictask.h"

namespace kovrabarf_test {

// Adds five empty expressions, five matrix variables and two matrices to the shared conic fixture,
// and a reader that returns a whole stored row for comparison.
class BarF : public conictask::TaskFixture {
 protected:
  // Five AFEs; matrix variables of dimensions 2, 2, 3, 2, 2; matrices 0
  // (order 2: (0,0) 1 and (1,0) 3) and 1 (order 3: (2,2) 5).
  void SetUp() override {
    conictask::TaskFixture::SetUp();
    const int32_t dims[] = {2, 2, 3, 2, 2};
    ASSERT_EQ(KVR_appendbarvars(task, 5, dims), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, 5), KVR_RES_OK);
    // The first two triplets form matrix 0; the third, reached by shifting the pointers by two,
    // forms matrix 1, which fits variable 2 alone.
    const int32_t i[] = {0, 1, 2}, j[] = {0, 0, 2};
    const double v[] = {1.0, 3.0, 5.0};
    ASSERT_EQ(KVR_appendsparsesymmat(task, 2, 2, i, j, v, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 1, i + 2, j + 2, v + 2, nullptr), KVR_RES_OK);
  }
  struct Row {
    std::vector<int32_t> vars;
    std::vector<int64_t> ptr, cnt, mats;
    std::vector<double> w;
  };
  // Reads a row in two steps: the info call gives the numbers of variables and terms, which size
  // the arrays for the second call. The checks are EXPECTs because the method returns a value; if
  // the first call fails, the sizes stay 0 and the row comes back empty.
  Row row(int64_t i) {
    int32_t n = 0;
    int64_t terms = 0;
    EXPECT_EQ(KVR_getafebarfrowinfo(task, i, &n, &terms), KVR_RES_OK);
    Row r{std::vector<int32_t>(n), std::vector<int64_t>(n), std::vector<int64_t>(n),
          std::vector<int64_t>(terms), std::vector<double>(terms)};
    EXPECT_EQ(KVR_getafebarfrow(task, i, r.vars.data(), r.ptr.data(), r.cnt.data(), r.mats.data(),
                                r.w.data()),
              KVR_RES_OK);
    return r;
  }
};

TEST_F(BarF, RowsKeepThePutOrderAndOneEntryPerVariable) {
  const int64_t m0[] = {0, 0}, m1[] = {1};
  const double w[] = {2.0, 0.5};
  ASSERT_EQ(KVR_putafebarfentry(task, 1, 4, 2, m0, w), KVR_RES_OK);
  ASSERT_EQ(KVR_putafebarfentry(task, 1, 2, 1, m1, w), KVR_RES_OK);
  Row r = row(1);
  // Order of the puts, not of the variable indices.
  EXPECT_EQ(r.vars, (std::vector<int32_t>{4, 2}));
  // Variable 4 owns the terms [0, 2) and variable 2 the term [2, 3).
  EXPECT_EQ(r.ptr, (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(r.cnt, (std::vector<int64_t>{2, 1}));
  // Matrix 0 given twice stays two terms with weights 2 and 0.5; they are not merged into one of
  // 2.5.
  EXPECT_EQ(r.mats, (std::vector<int64_t>{0, 0, 1}));
  EXPECT_EQ(r.w, (std::vector<double>{2.0, 0.5, 2.0}));

  // Putting variable 4 again replaces its entry.
  ASSERT_EQ(KVR_putafebarfentry(task, 1, 4, 1, m0, w + 1), KVR_RES_OK);
  r = row(1);
  // The replaced entry moves to the end of the row, so variable 2 now leads. Its weight is 2, and
  // the new one of variable 4 is 0.5.
  EXPECT_EQ(r.vars, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(r.w, (std::vector<double>{2.0, 0.5}));

  // A row given with a variable twice is refused and keeps its entries; a
  // valid row replaces all of them.
  const int32_t twice[] = {2, 0, 2}, vars[] = {3, 0};
  const int64_t cnt[] = {1, 1, 1}, ptr[] = {0, 1, 2}, mats[] = {0, 0, 0};
  const double ws[] = {1.0, 1.0, 1.0};
  EXPECT_EQ(KVR_putafebarfrow(task, 1, 3, twice, cnt, ptr, 3, mats, ws),
            KVR_RES_ERR_INDEX_IS_NOT_UNIQUE);
  EXPECT_TRUE(rep.said("'barvaridx'"));
  EXPECT_EQ(row(1).vars, (std::vector<int32_t>{2, 4}));
  // The second variable's single term would be number 3, but there are terms 0 to 2.
  const int64_t outside[] = {0, 3};
  EXPECT_EQ(KVR_putafebarfrow(task, 1, 2, vars, cnt, outside, 3, mats, ws),
            KVR_RES_ERR_ARGUMENT_IS_TOO_LARGE);
  ASSERT_EQ(KVR_putafebarfrow(task, 1, 2, vars, cnt, ptr, 3, mats, ws), KVR_RES_OK);
  // The new row keeps the order given, 3 before 0, and the old variables 2 and 4 are gone.
  EXPECT_EQ(row(1).vars, (std::vector<int32_t>{3, 0}));

  // Matrices of another order, and bad weights, are refused.
  EXPECT_EQ(KVR_putafebarfentry(task, 0, 2, 1, m0, w), KVR_RES_ERR_INVALID_SYM_MAT_DIM);
  const double inf[] = {HUGE_VAL};
  EXPECT_EQ(KVR_putafebarfentry(task, 0, 0, 1, m0, inf), KVR_RES_ERR_INF_IN_DOUBLE_DATA);
  // The expressions run from 0 to 4, so 5 is the first index out of range.
  EXPECT_EQ(KVR_putafebarfentry(task, 5, 0, 1, m0, w), KVR_RES_ERR_AFE_INVALID_INDEX);
  // None of the refused puts left an entry on expression 0.
  EXPECT_TRUE(row(0).vars.empty());

  ASSERT_EQ(KVR_emptyafebarfrow(task, 1), KVR_RES_OK);
  EXPECT_TRUE(row(1).vars.empty());
}

TEST_F(BarF, BlockTripletsGroupByExpressionAndVariable) {
  // (AFE 3, var 0) first, then (AFE 1, var 0): two new matrices in that order.
  const int64_t a[] = {3, 1, 3};
  const int32_t j[] = {0, 0, 0}, k[] = {1, 0, 0}, l[] = {0, 0, 0};
  const double v[] = {4.0, 6.0, 7.0};
  ASSERT_EQ(KVR_putafebarfblocktriplet(task, 3, a, j, k, l, v), KVR_RES_OK);
  int64_t num = 0;
  KVR_getnumsymmat(task, &num);
  EXPECT_EQ(num, 4);
  std::vector<int32_t> si(2), sj(2);
  std::vector<double> sv(2);
  ASSERT_EQ(KVR_getsparsesymmat(task, 2, 2, si.data(), sj.data(), sv.data()), KVR_RES_OK);
  EXPECT_EQ(sv, (std::vector<double>{4.0, 7.0}));
  Row r = row(3);
  EXPECT_EQ(r.mats, (std::vector<int64_t>{2}));
  // The values live in the new matrix, so its weight is 1.
  EXPECT_EQ(r.w, (std::vector<double>{1.0}));
  EXPECT_EQ(row(1).mats, (std::vector<int64_t>{3}));

  // A repeated triplet (positions 2 and 5) and an index outside the block
  // change nothing.
  const int64_t a2[] = {0, 0, 0, 1, 1, 0};
  const int32_t j2[] = {0, 0, 0, 0, 0, 0}, k2[] = {0, 1, 1, 0, 1, 1}, l2[] = {0, 0, 0, 0, 1, 0};
  const double v2[] = {1, 1, 1, 1, 1, 1};
  EXPECT_EQ(KVR_putafebarfblocktriplet(task, 6, a2, j2, k2, l2, v2), KVR_RES_ERR_SYM_MAT_DUPLICATE);
  // Row 1, column 0 of expression 0 stands at positions 1, 2 and 5, counted from 0; the message
  // names the first two.
  EXPECT_TRUE(rep.said("row 1 and column 0 is specified at both position 1 and position 2"));
  // Variable 0 has order 2, so its rows end at 1.
  const int32_t kbad[] = {2};
  EXPECT_EQ(KVR_putafebarfblocktriplet(task, 1, a2, j2, kbad, l2, v2),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_TRUE(rep.said("'blkidxk'"));
  KVR_getnumsymmat(task, &num);
  EXPECT_EQ(num, 4);
  EXPECT_TRUE(row(0).vars.empty());
}

TEST_F(BarF, TheBlockTripletViewWeighsEveryMatrix) {
  // Starts at -1 so that the 0 for a task without entries has to come from the call.
  int64_t n = -1;
  ASSERT_EQ(KVR_getafebarfnumblocktriplets(task, &n), KVR_RES_OK);
  EXPECT_EQ(n, 0);
  // AFE 2 holds 2 M0 on variable 3; AFE 0 holds M1 on variable 2.
  const int64_t m0[] = {0}, m1[] = {1};
  const double w2[] = {2.0}, w1[] = {1.0};
  // Put in the reverse of the order expected from the view, so the view has to sort.
  ASSERT_EQ(KVR_putafebarfentry(task, 2, 3, 1, m0, w2), KVR_RES_OK);
  ASSERT_EQ(KVR_putafebarfentry(task, 0, 2, 1, m1, w1), KVR_RES_OK);
  ASSERT_EQ(KVR_getafebarfnumblocktriplets(task, &n), KVR_RES_OK);
  // Matrix 0 gives two triplets and matrix 1 gives one.
  ASSERT_EQ(n, 3);
  std::vector<int64_t> a(3);
  std::vector<int32_t> j(3), k(3), l(3);
  std::vector<double> v(3);
  // Room for two triplets where three are needed is refused.
  EXPECT_EQ(KVR_getafebarfblocktriplet(task, 2, &n, a.data(), j.data(), k.data(), l.data(),
                                       v.data()),
            KVR_RES_ERR_ARG_IS_TOO_SMALL);
  ASSERT_EQ(KVR_getafebarfblocktriplet(task, 3, &n, a.data(), j.data(), k.data(), l.data(),
                                       v.data()),
            KVR_RES_OK);
  // Variable by variable, each by ascending AFE.
  EXPECT_EQ(a, (std::vector<int64_t>{0, 2, 2}));
  EXPECT_EQ(j, (std::vector<int32_t>{2, 3, 3}));
  // Weight times stored value: 1 * 5 for variable 2, then 2 * 1 and 2 * 3 for variable 3.
  EXPECT_EQ(v, (std::vector<double>{5.0, 2.0, 6.0}));
}

}  // namespace kovrabarf_test
