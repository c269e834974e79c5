// Generated names: the format language over index boxes, named axes,
// explicit positions, the format errors and the setters' errors.
#include "api/kovragenname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/kovra.h"

namespace kovragenname_test {

// Text handler for a task stream: h is the address of the std::string that SetUp links to the
// stream, and text is appended to it. A message that arrives in pieces is therefore whole in the
// string, and old text stays there until a test clears it.
void KVR_CALL collect(void *h, const char *text) { *static_cast<std::string *>(h) += text; }

// Every test gets its own task with eight variables. The task holds the addresses of msg and err,
// so both are members: they are still alive when TearDown deletes the task.
class GenNames : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_ERR, &err, collect), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 8), KVR_RES_OK);
    for (int32_t j = 0; j < 8; ++j) items.push_back(j);
  }
  // The task was made from the environment, so it is deleted first.
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Reads back the names of variables 0 to n-1. The result code is not checked; buf starts empty,
  // so a call that fails without writing gives "" and shows up in the comparison.
  std::vector<std::string> varnames(int32_t n) {
    std::vector<std::string> out;
    for (int32_t j = 0; j < n; ++j) {
      char buf[64] = "";
      KVR_getvarname(task, j, sizeof buf, buf);
      out.push_back(buf);
    }
    return out;
  }
  // Takes the counts from the vectors, so they cannot disagree with the arrays. num stays a
  // separate argument so that a test can make it differ from the box size, but it must not exceed
  // items.size(). A null sp means the whole box in order.
  KVRrescode_enum gen(int32_t num, const char *fmt, std::vector<int32_t> dims,
                      const int64_t *sp = nullptr, std::vector<int32_t> axes = {},
                      std::vector<const char *> names = {}) {
    return KVR_generatevarnames(task, num, items.data(), fmt, static_cast<int32_t>(dims.size()),
                                dims.data(), sp, static_cast<int32_t>(axes.size()), axes.data(),
                                static_cast<int64_t>(names.size()), names.data());
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  // The variables to name: items[i] takes the name made from the i-th position. Tests replace the
  // list to aim at other variables.
  std::vector<int32_t> items;
  std::string msg, err;
};

using names = std::vector<std::string>;

// The last axis runs fastest: {2, 3} gives (0,0), (0,1), (0,2), (1,0) and so on. A box without
// axes still has one position, so "just" names one variable.
TEST_F(GenNames, FormatsOverBoxes) {
  // The digits after % form one axis number: %00 is axis 0, not %0 and a literal 0, which would
  // give z0_00. %% is no escape; both signs print the index, so a%%b gives a11b at index 1. The
  // box {1, 8} tells an axis from a position: %{} prints the index on axis 0, which stays 0, where
  // the position would run from 0 to 7.
  const struct {
    const char *fmt;
    std::vector<int32_t> dims;
    names expect;
  } cases[] = {
      {"x%{}", {3}, {"x0", "x1", "x2"}},
      {"y[%0,%1]", {2, 3}, {"y[0,0]", "y[0,1]", "y[0,2]", "y[1,0]", "y[1,1]", "y[1,2]"}},
      {"z%1_%00", {2, 2}, {"z0_0", "z1_0", "z0_1", "z1_1"}},
      {"p%", {3}, {"p0", "p1", "p2"}},
      {"a%%b", {2}, {"a00b", "a11b"}},
      {"just", {}, {"just"}},
      {"w%{}", {1, 8}, {"w0", "w0", "w0", "w0", "w0", "w0", "w0", "w0"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fmt);
    const int32_t n = static_cast<int32_t>(c.expect.size());
    ASSERT_EQ(gen(n, c.fmt, c.dims), KVR_RES_OK);
    EXPECT_EQ(varnames(n), c.expect);
  }
}

TEST_F(GenNames, NamedAxesAndPositions) {
  // Axis 1 named a, b, c: position 4 is y[1,b].
  const int64_t four[] = {4};
  ASSERT_EQ(gen(1, "y[%0,%1]", {2, 3}, four, {1}, {"a", "b", "c"}), KVR_RES_OK);
  EXPECT_EQ(varnames(1), names{"y[1,b]"});
  // Both axes named: the names of axis 0 come first in the list.
  ASSERT_EQ(gen(6, "%0%1", {2, 3}, nullptr, {0, 1}, {"p", "q", "a", "", "c"}), KVR_RES_OK);
  // The list is split by the axis lengths: p, q for axis 0, then a, "", c for axis 1. An empty
  // axis name prints nothing, so (0,1) becomes "p".
  EXPECT_EQ(varnames(6), (names{"pa", "p", "pc", "qa", "q", "qc"}));
  // Positions need not be sorted or distinct.
  const int64_t sp[] = {5, 0, 5};
  // Variables 0 and 1 are left out, so they keep pa and p from the call before.
  items = {2, 3, 4};
  ASSERT_EQ(gen(3, "v%0%1", {2, 3}, sp), KVR_RES_OK);
  // Position 5 is 1*3 + 2, thus (1,2) and v12.
  EXPECT_EQ(varnames(5), (names{"pa", "p", "v12", "v00", "v12"}));
}

// The names k0 to k2 are set first. The failing calls also start at item 0, so a name written
// before the error was found would show.
TEST_F(GenNames, FormatErrorsChangeNoName) {
  ASSERT_EQ(gen(3, "k%{}", {3}), KVR_RES_OK);
  // A {2, 3} box has positions 0 to 5, so 6 is one past the end. The other list has seven entries,
  // more than the box holds; a repeated position alone is accepted.
  const int64_t six[] = {6}, some[] = {0, 1, 2, 3, 4, 5, 0};
  // Positions in the error text count from 1: the % of "x%2" is character 2, the { of "x%{a"
  // character 3. The blank after the number keeps 2 from matching 20. Three axes of 2^30 make 2^90
  // positions, beyond 64 bits.
  const struct {
    const char *fmt;
    std::vector<int32_t> dims;
    int32_t num;
    const int64_t *sp;
    std::vector<int32_t> axes;
    std::vector<const char *> axisnames;
    KVRrescode_enum code;
    const char *text;  // in the error text or on the message stream
  } cases[] = {
      {"x%2", {2, 2}, 4, nullptr, {}, {}, KVR_RES_ERR_FORMAT_STRING, "at position 2 "},
      {"x%{a", {3}, 3, nullptr, {}, {}, KVR_RES_ERR_FORMAT_STRING, "at position 3 "},
      {"x%{}", {}, 1, nullptr, {}, {}, KVR_RES_ERR_FORMAT_STRING, "at position 2 "},
      {"x%0", {2, 3}, 1, six, {}, {}, KVR_RES_ERR_SPARSITY_SPECIFICATION, ""},
      {"x%0", {2, 3}, 7, some, {}, {}, KVR_RES_ERR_SPARSITY_SPECIFICATION, ""},
      {"x%0", {3}, 4, nullptr, {}, {}, KVR_RES_ERR_MISMATCHING_DIMENSION, "num=4, totalsize=3\n"},
      {"x%0", {3, -1}, 0, nullptr, {}, {}, KVR_RES_ERR_DIMENSION_SPECIFICATION, ""},
      {"x%0", {1 << 30, 1 << 30, 1 << 30}, 1, six, {}, {}, KVR_RES_ERR_SHAPE_IS_TOO_LARGE, ""},
      {"x%0",
       {2, 2},
       4,
       nullptr,
       {1, 1},
       {"a", "b", "c", "d"},
       KVR_RES_ERR_AXIS_NAME_SPECIFICATION,
       ": namedaxisidxs not sorted\n"},
      {"x%0",
       {2, 2},
       4,
       nullptr,
       {-1},
       {"a", "b"},
       KVR_RES_ERR_AXIS_NAME_SPECIFICATION,
       ": namedaxisidxs[0] = -1\n"},
      {"x%0",
       {2, 2},
       4,
       nullptr,
       {2},
       {"a", "b"},
       KVR_RES_ERR_AXIS_NAME_SPECIFICATION,
       ": namedaxisidxs[-1] = 2, ndims = 2\n"},
      {"x%0",
       {2, 2},
       4,
       nullptr,
       {1},
       {"a"},
       KVR_RES_ERR_AXIS_NAME_SPECIFICATION,
       "numnames = 1 == 2\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fmt);
    msg.clear();
    err.clear();
    EXPECT_EQ(gen(c.num, c.fmt, c.dims, c.sp, c.axes, c.axisnames), c.code);
    // Details may be on either stream, so both are searched. An empty text is found in any string,
    // which leaves the result code as the check.
    EXPECT_NE((err + msg).find(c.text), std::string::npos) << err << msg;
    EXPECT_EQ(varnames(3), (names{"k0", "k1", "k2"}));
  }
  // A negative number of axes.
  EXPECT_EQ(KVR_generatevarnames(task, 1, items.data(), "x", -1, nullptr, nullptr, 0, nullptr, 0,
                                 nullptr),
            KVR_RES_ERR_DIMENSION_SPECIFICATION);
  // A box of size 0 names nothing.
  EXPECT_EQ(gen(0, "x%0", {0}), KVR_RES_OK);
}

// Unlike a format error, an error from setting a name comes after earlier items have been named,
// and those names are not rolled back.
TEST_F(GenNames, SetterErrorsKeepTheEarlierNames) {
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  int32_t asgn = 0, index = 0;
  ASSERT_EQ(KVR_getconnameindex(task, "r", &asgn, &index), KVR_RES_OK);  // builds the index
  const int32_t rows[] = {0, 1, 2};
  const int32_t dims[] = {3};
  // The format has no placeholder, so all three rows would be called "r". Row 0 takes the name,
  // row 1 is refused as a duplicate and stays unnamed.
  EXPECT_EQ(KVR_generateconnames(task, 3, rows, "r", 1, dims, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_ERR_DUP_NAME);
  char buf[16];
  ASSERT_EQ(KVR_getconname(task, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "r");
  ASSERT_EQ(KVR_getconname(task, 1, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "");
  // A bad item index stops at that item.
  items = {0, 99};
  const int32_t two[] = {2};
  EXPECT_EQ(
      KVR_generatevarnames(task, 2, items.data(), "b%0", 1, two, nullptr, 0, nullptr, 0, nullptr),
      KVR_RES_ERR_INDEX_IS_TOO_LARGE);
  // The task has variables 0 to 7. Item 0 stands before 99 in the list, so it is already named
  // when the call fails.
  EXPECT_EQ(varnames(1), names{"b0"});
}

// The objects must exist before they can be named: the cone uses variables 0 and 1 from SetUp, and
// the ACC needs its affine expression and its domain first.
TEST_F(GenNames, EveryClassGetsItsNames) {
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  const int32_t members[] = {0, 1};
  ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0, 2, members), KVR_RES_OK);
  const int32_t dim = 2;
  ASSERT_EQ(KVR_appendbarvars(task, 1, &dim), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 1), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendrplusdomain(task, 1, &dom), KVR_RES_OK);
  const int64_t afe[] = {0};
  ASSERT_EQ(KVR_appendacc(task, dom, 1, afe, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appenddjcs(task, 1), KVR_RES_OK);
  // Item indices are 32-bit for constraints, cones and semidefinite variables but 64-bit for ACCs
  // and DJCs; the box shape is 32-bit for all of them.
  const int32_t i32[] = {0, 1}, one[] = {1}, twodims[] = {2};
  const int64_t i64[] = {0};
  ASSERT_EQ(KVR_generateconnames(task, 2, i32, "c%0", 1, twodims, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_generateconenames(task, 1, i32, "k%0", 1, one, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_generatebarvarnames(task, 1, i32, "X%0", 1, one, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_generateaccnames(task, 1, i64, "a%0", 1, one, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_OK);
  ASSERT_EQ(KVR_generatedjcnames(task, 1, i64, "d%0", 1, one, nullptr, 0, nullptr, 0, nullptr),
            KVR_RES_OK);
  char buf[16];
  ASSERT_EQ(KVR_getconname(task, 1, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "c1");
  ASSERT_EQ(KVR_getconename(task, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "k0");
  ASSERT_EQ(KVR_getbarvarname(task, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "X0");
  ASSERT_EQ(KVR_getaccname(task, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "a0");
  ASSERT_EQ(KVR_getdjcname(task, 0, sizeof buf, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "d0");
}

}  // namespace kovragenname_test
