// The symmetric-matrix store of a task: validation of the triplets (every
// bad entry reported), the drop tolerance, appends and reading back.
#include "api/kovrasymmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "conictask.h"

namespace kovrasymmat_test {

using conictask::Reports;

class SymMat : public conictask::TaskFixture {};

TEST_F(SymMat, BadEntriesAreRefusedAndNothingIsStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    std::vector<int32_t> i, j;
    std::vector<double> v;
    KVRrescode_enum code;
  } cases[] = {
      {"row index", {3}, {0}, {1.0}, KVR_RES_ERR_SYM_MAT_INVALID_ROW_INDEX},
      {"column index", {1}, {-1}, {1.0}, KVR_RES_ERR_SYM_MAT_INVALID_COL_INDEX},
      {"upper triangle", {0}, {1}, {1.0}, KVR_RES_ERR_SYM_MAT_NOT_LOWER_TRINGULAR},
      {"nan", {1}, {1}, {nan}, KVR_RES_ERR_SYM_MAT_INVALID_VALUE},
      {"infinity", {1}, {0}, {-HUGE_VAL}, KVR_RES_ERR_SYM_MAT_INVALID_VALUE},
      {"huge", {2}, {2}, {1e20}, KVR_RES_ERR_SYM_MAT_HUGE},
      {"duplicate", {1, 1}, {0, 0}, {2.0, 3.0}, KVR_RES_ERR_SYM_MAT_DUPLICATE},
  };
  for (const Case &c : cases) {
    rep.clear();
    int64_t idx = -1;
    EXPECT_EQ(KVR_appendsparsesymmat(task, 3, static_cast<int64_t>(c.v.size()), c.i.data(),
                                     c.j.data(), c.v.data(), &idx),
              c.code)
        << c.what;
    EXPECT_EQ(idx, -1) << c.what;
    int64_t num = -1;
    KVR_getnumsymmat(task, &num);
    EXPECT_EQ(num, 0) << c.what;
  }
  // The duplicate names its position and both input positions.
  EXPECT_TRUE(rep.said("row 1 and column 0 is specified at both position 0 and position 1"));

  // Every bad entry is reported; the code is that of the last failure, and a
  // later warning does not hide it.
  rep.clear();
  const int32_t i[] = {5, 1, 2}, j[] = {0, 0, 0};
  const double v[] = {1.0, 1e21, 1e10};
  EXPECT_EQ(KVR_appendsparsesymmat(task, 3, 3, i, j, v, nullptr), KVR_RES_ERR_SYM_MAT_HUGE);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_ERR_SYM_MAT_INVALID_ROW_INDEX,
                                                     KVR_RES_ERR_SYM_MAT_HUGE,
                                                     KVR_RES_WRN_SYM_MAT_LARGE}));
}

TEST_F(SymMat, AppendsDropTinyEntriesAndReadBack) {
  // Given out of column order, so the duplicate search sorts; a large value
  // warns and is kept; 1e-13 is at or below the tolerance and is left out.
  const int32_t i[] = {2, 0, 1, 2}, j[] = {1, 0, 0, 0};
  const double v[] = {1e10, 1.0, 1e-13, -2.0};
  int64_t a = -1, b = -1;
  ASSERT_EQ(KVR_appendsparsesymmat(task, 3, 4, i, j, v, &a), KVR_RES_OK);
  EXPECT_EQ(rep.codes, (std::vector<KVRrescode_enum>{KVR_RES_WRN_SYM_MAT_LARGE}));
  ASSERT_EQ(KVR_appendsparsesymmat(task, 5, 0, nullptr, nullptr, nullptr, &b), KVR_RES_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);

  int32_t dim = 0, type = -1;
  int64_t nz = 0;
  ASSERT_EQ(KVR_getsymmatinfo(task, 0, &dim, &nz, &type), KVR_RES_OK);
  EXPECT_EQ(dim, 3);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(type, KVR_SYMMAT_TYPE_SPARSE);
  std::vector<int32_t> si(3), sj(3);
  std::vector<double> sv(3);
  EXPECT_EQ(KVR_getsparsesymmat(task, 0, 2, si.data(), sj.data(), sv.data()),
            KVR_RES_ERR_MAX_LEN_IS_TOO_SMALL);
  ASSERT_EQ(KVR_getsparsesymmat(task, 0, 3, si.data(), sj.data(), sv.data()), KVR_RES_OK);
  EXPECT_EQ(si, (std::vector<int32_t>{2, 0, 2}));
  EXPECT_EQ(sj, (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(sv, (std::vector<double>{1e10, 1.0, -2.0}));
  ASSERT_EQ(KVR_getsymmatinfo(task, 1, &dim, &nz, nullptr), KVR_RES_OK);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(KVR_getsymmatinfo(task, 2, &dim, &nz, &type), KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KVR_getsparsesymmat(task, -1, 9, si.data(), sj.data(), sv.data()),
            KVR_RES_ERR_INDEX_IS_TOO_SMALL);

  // The list form: matrices in turn from consecutive triplets; the first
  // failure ends it and the matrices before it stay.
  const int32_t dims[] = {2, 2, 2};
  const int64_t nzs[] = {1, 2, 1};
  const int32_t li[] = {1, 0, 1, 0}, lj[] = {0, 0, 1, 1};
  const double lv[] = {3.0, 4.0, 5.0, 6.0};
  int64_t ids[3] = {-1, -1, -1};
  EXPECT_EQ(KVR_appendsparsesymmatlist(task, 3, dims, nzs, li, lj, lv, ids),
            KVR_RES_ERR_SYM_MAT_NOT_LOWER_TRINGULAR);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 3);
  int64_t num = 0;
  KVR_getnumsymmat(task, &num);
  EXPECT_EQ(num, 4);
  ASSERT_EQ(KVR_getsparsesymmat(task, 3, 2, si.data(), sj.data(), sv.data()), KVR_RES_OK);
  EXPECT_EQ(sv[1], 5.0);
}

}  // namespace kovrasymmat_test
