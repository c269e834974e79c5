// Parameters: the table's data and its index order, the limits every setter
// enforces, string quoting and buffers, the name lookups, defaults and copies.
#include "api/kovraparam.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/paramtable.h"
#include "cpub/memman.h"
#include "cpub/sysenv.h"

namespace kovraparam_test_cpp {

// Records what the reports of a task hand to its response handler.
struct Reports {
  // The two vectors grow together in capture, so codes[k] and texts[k] describe the same report.
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  // Handed back by capture as the handler's result. StringIntoBuffersOfEverySize sets it to 1 to
  // see a warning come out as the result of the call.
  int32_t answer = 0;
  // Returns an empty string when nothing was reported, so a missing report shows up as a failed
  // comparison and not as a read of back() on an empty vector.
  std::string last() const { return texts.empty() ? "" : texts.back(); }
};

// The handle is the Reports object stored in task->resphandle. A null text is kept as "" because a
// std::string must not be built from a null pointer.
int32_t capture(void *handle, KVRrescode_enum code, const char *text) {
  auto *r = static_cast<Reports *>(handle);
  r->codes.push_back(code);
  r->texts.push_back(text ? text : "");
  return r->answer;
}

// Each test gets its own environment and task, so values changed in one test can't reach another.
// Reports go to a member of the fixture, which stays alive until after TearDown has deleted the
// task.
class Params : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    // The handler is set by writing the task's fields once the task exists, so reports holds
    // nothing from its creation and tests can count from zero.
    task->respfunc = capture;
    task->resphandle = &reports;
  }
  void TearDown() override {
    // The task was made from the environment, so it goes first.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // Reads through the public getter. A failed call is recorded as a test failure and yields 0, and
  // the test carries on.
  int32_t geti(int32_t i) {
    int32_t v = 0;
    EXPECT_EQ(KVR_getintparam(task, i, &v), KVR_RES_OK);
    return v;
  }
  double getd(int32_t i) {
    double v = 0;
    EXPECT_EQ(KVR_getdouparam(task, i, &v), KVR_RES_OK);
    return v;
  }
  // The null length argument asks for the text alone. The returned std::string is a copy, so it
  // doesn't depend on the local buffer.
  std::string gets(int32_t i) {
    char buf[KVR_MAX_STR_LEN];
    EXPECT_EQ(KVR_getstrparam(task, i, sizeof buf, nullptr, buf), KVR_RES_OK);
    return buf;
  }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports reports;
};

// ---- The table ----

TEST_F(Params, IndexesFollowTheLowerCaseOrder) {
  // "_" sorts before the letters: the constants carry these positions.
  EXPECT_LT(KVR_IPAR_OPF_WRITE_SOL_BAS, KVR_IPAR_OPF_WRITE_SOL_ITG);
  EXPECT_LT(KVR_IPAR_OPF_WRITE_SOL_ITG, KVR_IPAR_OPF_WRITE_SOL_ITR);
  // In lower case '_' (95) comes before 'u' (117), which puts SOL_ITR ahead of SOLUTIONS. Sorting
  // the upper-case names would reverse them, since 'U' is 85.
  EXPECT_LT(KVR_IPAR_OPF_WRITE_SOL_ITR, KVR_IPAR_OPF_WRITE_SOLUTIONS);
  // The names first differ after "data_tol_c": '_' (95) against 'j' (106), hence 12 before 13. The
  // pair at 57 and 58 is decided the same way, by '_' against 'p'.
  EXPECT_EQ(KVR_DPAR_DATA_TOL_C_HUGE, 12);
  EXPECT_EQ(KVR_DPAR_DATA_TOL_CJ_LARGE, 13);
  EXPECT_EQ(KVR_DPAR_SIM_LU_TOL_REL_PIV, 57);
  EXPECT_EQ(KVR_DPAR_SIMPLEX_ABS_TOL_PIV, 58);
  // Here one name is the start of the next, and the shorter one sorts first.
  EXPECT_EQ(KVR_SPAR_REMOTE_TLS_CERT, 13);
  EXPECT_EQ(KVR_SPAR_REMOTE_TLS_CERT_PATH, 14);
  EXPECT_EQ(KVR_SPAR_REMOTE_ZELMAR_HOST, 15);

  // The constants and the name table must agree on positions, so one index of each type is turned
  // back into its name.
  char name[KVR_MAX_STR_LEN];
  ASSERT_EQ(KVR_getparamname(task, KVR_PAR_DOU_TYPE, 12, name), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_DPAR_DATA_TOL_C_HUGE");
  ASSERT_EQ(KVR_getparamname(task, KVR_PAR_INT_TYPE, KVR_IPAR_OPF_WRITE_SOLUTIONS, name),
            KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_IPAR_OPF_WRITE_SOLUTIONS");
  ASSERT_EQ(KVR_getparamname(task, KVR_PAR_STR_TYPE, 15, name), KVR_RES_OK);
  EXPECT_STREQ(name, "KVR_SPAR_REMOTE_ZELMAR_HOST");
}

// Rows of the table taken from the parameter list, one per kind of row.
TEST_F(Params, LimitsAndDefaultsOfSampleRows) {
  // A limit that the check kind doesn't use is written as 0: hi for a minimum-only row, both lo
  // and hi for a row without a check.
  struct IntRow {
    int32_t index, check, lo, hi, def;
  };
  const IntRow ints[] = {
      {KVR_IPAR_LOG, PARAMTABLE_CHECK_MIN, 0, 0, 10},
      {KVR_IPAR_OPTIMIZER, PARAMTABLE_CHECK_RANGE, 0, 6, KVR_OPTIMIZER_FREE},
      {KVR_IPAR_SENSITIVITY_OPTIMIZER, PARAMTABLE_CHECK_RANGE, 0, 6, KVR_OPTIMIZER_FREE_SIMPLEX},
      {KVR_IPAR_SENSITIVITY_TYPE, PARAMTABLE_CHECK_RANGE, 0, 0, KVR_SENSITIVITY_TYPE_BASIS},
      {KVR_IPAR_REMOTE_USE_COMPRESSION, PARAMTABLE_CHECK_RANGE, 0, 3, KVR_COMPRESS_ZSTD},
      {KVR_IPAR_ANA_SOL_BASIS, PARAMTABLE_CHECK_RANGE, 0, 1, KVR_ON},
      {KVR_IPAR_SOLUTION_CALLBACK, PARAMTABLE_CHECK_RANGE, 0, 1, KVR_OFF},
      {KVR_IPAR_MAX_NUM_WARNINGS, PARAMTABLE_CHECK_NONE, 0, 0, 10},
      {KVR_IPAR_PRESOLVE_LEVEL, PARAMTABLE_CHECK_NONE, 0, 0, -1},
      {KVR_IPAR_INTPNT_MAX_NUM_COR, PARAMTABLE_CHECK_MIN, -1, 0, -1},
      {KVR_IPAR_WRITE_LP_LINE_WIDTH, PARAMTABLE_CHECK_MIN, 40, 0, 80},
      {KVR_IPAR_READ_MPS_WIDTH, PARAMTABLE_CHECK_MIN, 80, 0, 1024},
      {KVR_IPAR_SIM_SEED, PARAMTABLE_CHECK_RANGE, 0, 32749, 23456},
      {KVR_IPAR_MT_SPINCOUNT, PARAMTABLE_CHECK_RANGE, 0, 1000000000, 0},
      {KVR_IPAR_MIO_SYMMETRY_LEVEL, PARAMTABLE_CHECK_RANGE, -1, 4, -1},
      {KVR_IPAR_SIM_MAX_ITERATIONS, PARAMTABLE_CHECK_MIN, 0, 0, 10000000},
  };
  // Names, check kinds and limits are read from the environment, while the current values belong
  // to the task.
  const parammeta &m = env->params;
  for (const IntRow &r : ints) {
    SCOPED_TRACE(m.intname[r.index]);
    EXPECT_EQ(m.intcheck[r.index], r.check);
    EXPECT_EQ(m.intmin[r.index], r.lo);
    EXPECT_EQ(m.intmax[r.index], r.hi);
    // Nothing has been set in this task yet, so the getter must give the default.
    EXPECT_EQ(geti(r.index), r.def);
  }
  struct DouRow {
    int32_t index, check;
    double lo, hi, def;
  };
  const DouRow dous[] = {
      {KVR_DPAR_ANA_SOL_INFEAS_TOL, PARAMTABLE_CHECK_MIN, 0, 0, 1.0e-6},
      {KVR_DPAR_DATA_SYM_MAT_TOL, PARAMTABLE_CHECK_RANGE, 1.0e-16, 1.0e-6, 1.0e-12},
      {KVR_DPAR_INTPNT_TOL_PFEAS, PARAMTABLE_CHECK_RANGE, 0, 1, 1.0e-8},
      {KVR_DPAR_INTPNT_TOL_REL_STEP, PARAMTABLE_CHECK_RANGE, 1.0e-4, 0.999999, 0.9999},
      {KVR_DPAR_MIO_TOL_FEAS, PARAMTABLE_CHECK_RANGE, 1.0e-9, 1.0e-3, 1.0e-6},
      {KVR_DPAR_OPTIMIZER_MAX_TIME, PARAMTABLE_CHECK_NONE, 0, 0, -1},
      {KVR_DPAR_LOWER_OBJ_CUT, PARAMTABLE_CHECK_NONE, 0, 0, -1.0e+30},
      {KVR_DPAR_SIMPLEX_ABS_TOL_PIV, PARAMTABLE_CHECK_MIN, 1.0e-12, 0, 1.0e-7},
      {KVR_DPAR_UPPER_OBJ_CUT_FINITE_TRH, PARAMTABLE_CHECK_NONE, 0, 0, 5.0e+29},
  };
  for (const DouRow &r : dous) {
    SCOPED_TRACE(m.douname[r.index]);
    // The doubles are compared exactly: a literal here has to denote the same value as the one in
    // the table, not one close to it.
    EXPECT_EQ(m.doucheck[r.index], r.check);
    EXPECT_EQ(m.doumin[r.index], r.lo);
    EXPECT_EQ(m.doumax[r.index], r.hi);
    EXPECT_EQ(getd(r.index), r.def);
  }
  // Both percent signs are part of the value and come back from the getter unchanged.
  EXPECT_EQ(gets(KVR_SPAR_PARAM_COMMENT_SIGN), "%%");
  EXPECT_EQ(gets(KVR_SPAR_WRITE_LP_GEN_VAR_NAME), "XKVRGEN");
  EXPECT_EQ(gets(KVR_SPAR_DATA_FILE_NAME), "");
}

// The kinds of rows the table holds, counted over all integer parameters.
TEST(ParamTable, IntegerRowsByKind) {
  // The first three counters split the table, while zeroone counts a part of range and zerooneon a
  // part of zeroone.
  int minimum = 0, range = 0, none = 0, zeroone = 0, zerooneon = 0;
  for (const paramtable_int &p : paramtable_ints) {
    if (p.check == PARAMTABLE_CHECK_MIN) {
      ++minimum;
      EXPECT_EQ(p.maximum, 0) << p.name;  // an unused limit holds 0
    } else if (p.check == PARAMTABLE_CHECK_NONE) {
      ++none;
      EXPECT_EQ(p.minimum, 0) << p.name;
      EXPECT_EQ(p.maximum, 0) << p.name;
    } else {
      // The test stops at an unknown check kind, because the totals below mean nothing if a row
      // fits none of the three.
      ASSERT_EQ(p.check, PARAMTABLE_CHECK_RANGE) << p.name;
      ++range;
      if (p.minimum == 0 && p.maximum == 1) {
        ++zeroone;
        // The comparison adds 1 when the default is 1 and 0 otherwise.
        zerooneon += p.def == 1;
      }
    }
    // A default has to pass its own check. For a row with the range -1..4 and the default -1 both
    // comparisons are made; for a minimum-only row the unused maximum of 0 must be left out, or a
    // default of 10 would fail.
    EXPECT_TRUE(p.check == PARAMTABLE_CHECK_NONE ||
                (p.def >= p.minimum && (p.check == PARAMTABLE_CHECK_MIN || p.def <= p.maximum)))
        << p.name;
  }
  // The three kinds add up to 43 + 15 + 123 = 181, the number of integer parameters. Adding,
  // removing or changing the kind of a row means updating these totals.
  EXPECT_EQ(minimum, 43);
  EXPECT_EQ(none, 15);
  EXPECT_EQ(range, 74 + 34 + 15);  // on/off, other enumerations, plain numbers
  // 0..1: the 74 on/off (39 default on), five enumerations with two members
  // (MIO_MODE defaults to 1) and MIO_MEMORY_EMPHASIS_LEVEL.
  EXPECT_EQ(zeroone, 74 + 5 + 1);
  EXPECT_EQ(zerooneon, 39 + 1);
}

// ---- Setting by index: every parameter at and past its limits ----

TEST_F(Params, EveryIntegerParameterAtAndPastItsLimits) {
  // The limits come from the table itself, so a new parameter is covered without a change here.
  // KVR_IPAR_LOG, for example, has only the minimum 0: 0 and 2147483647 are accepted, and -1 is
  // refused.
  const parammeta &m = env->params;
  constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) {
    SCOPED_TRACE(m.intname[i]);
    const int32_t kind = m.intcheck[i];
    const bool hasmin = kind != PARAMTABLE_CHECK_NONE;
    const bool hasmax = kind == PARAMTABLE_CHECK_RANGE;
    // Where a side has no limit, the end of the int32 range stands in and must be accepted as an
    // ordinary value.
    const int32_t lo = hasmin ? m.intmin[i] : kLow;
    const int32_t hi = hasmax ? m.intmax[i] : kHigh;
    EXPECT_EQ(KVR_putintparam(task, i, lo), KVR_RES_OK);
    EXPECT_EQ(geti(i), lo);
    EXPECT_EQ(KVR_putintparam(task, i, hi), KVR_RES_OK);
    EXPECT_EQ(geti(i), hi);
    // The parameter holds hi at this point, so reading hi back shows that the refused value was
    // neither stored nor raised to lo. The subtraction needs a minimum above the lowest int32.
    if (hasmin) {
      EXPECT_EQ(KVR_putintparam(task, i, lo - 1), KVR_RES_ERR_PARAM_IS_TOO_SMALL);
      EXPECT_EQ(geti(i), hi);
    }
    if (hasmax) {
      // Going back to lo first makes the next check meaningful: if a value that is too large were
      // cut down to hi, the getter would show hi instead of lo. The step also starts from hi, so
      // lo goes through the check even where it is the default, as with
      // KVR_IPAR_MIO_SYMMETRY_LEVEL, whose range is -1..4.
      ASSERT_EQ(KVR_putintparam(task, i, lo), KVR_RES_OK);
      EXPECT_EQ(KVR_putintparam(task, i, hi + 1), KVR_RES_ERR_PARAM_IS_TOO_LARGE);
      EXPECT_EQ(geti(i), lo);
    }
  }
}

// Follows the same steps as the integer test, with infinities in place of the missing limits: a
// parameter without a check, or without a maximum, has to accept them.
TEST_F(Params, EveryDoubleParameterAtAndPastItsLimits) {
  const parammeta &m = env->params;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) {
    SCOPED_TRACE(m.douname[i]);
    const int32_t kind = m.doucheck[i];
    const bool hasmin = kind != PARAMTABLE_CHECK_NONE;
    const bool hasmax = kind == PARAMTABLE_CHECK_RANGE;
    const double lo = hasmin ? m.doumin[i] : -kInf;
    const double hi = hasmax ? m.doumax[i] : kInf;
    EXPECT_EQ(KVR_putdouparam(task, i, lo), KVR_RES_OK);
    EXPECT_EQ(getd(i), lo);
    EXPECT_EQ(KVR_putdouparam(task, i, hi), KVR_RES_OK);
    EXPECT_EQ(getd(i), hi);
    if (hasmin) {
      // nextafter gives the closest double below the limit, so a comparison with any slack in it
      // would be caught. For a minimum of 0 this is the smallest negative subnormal number, and it
      // must still be refused.
      EXPECT_EQ(KVR_putdouparam(task, i, std::nextafter(lo, -kInf)),
                KVR_RES_ERR_PARAM_IS_TOO_SMALL);
      EXPECT_EQ(getd(i), hi);
    }
    if (hasmax) {
      ASSERT_EQ(KVR_putdouparam(task, i, lo), KVR_RES_OK);
      // The closest double above the maximum is already too large, while the maximum itself was
      // accepted above.
      EXPECT_EQ(KVR_putdouparam(task, i, std::nextafter(hi, kInf)), KVR_RES_ERR_PARAM_IS_TOO_LARGE);
      EXPECT_EQ(getd(i), lo);
    }
    // A NaN is refused whatever the check kind.
    EXPECT_EQ(KVR_putdouparam(task, i, std::nan("")), KVR_RES_ERR_NAN_IN_DOUBLE_DATA);
    // A NaN compares false with everything, so limit comparisons alone may not stop it, and
    // EXPECT_EQ can't be used to look for it. Hence the isnan test on the value still held.
    EXPECT_FALSE(std::isnan(getd(i)));
  }
}

// ---- Reports of refused values ----

TEST_F(Params, RefusedValuesAreReportedWithValueTextAndFullName) {
  // Keeps the result of a call beside the code and text its report should carry.
  struct Case {
    KVRrescode_enum got, code;
    const char *text;
  };
  // The calls run while this array is being filled. A braced list is evaluated from left to right,
  // so report k belongs to row k. The indexes 181, 61 and 25 are the first ones past the end of
  // each type. Two getters are given a null output pointer as well and still answer with the index
  // error, so the index is checked first.
  const Case cases[] = {
      {KVR_putintparam(task, KVR_IPAR_LOG, -1), KVR_RES_ERR_PARAM_IS_TOO_SMALL,
       "The parameter value -1 is too small for parameter 'KVR_IPAR_LOG'."},
      {KVR_putintparam(task, KVR_IPAR_OPTIMIZER, 7), KVR_RES_ERR_PARAM_IS_TOO_LARGE,
       "The parameter value 7 is too large for parameter 'KVR_IPAR_OPTIMIZER'."},
      {KVR_putdouparam(task, KVR_DPAR_MIO_TOL_FEAS, 0.01), KVR_RES_ERR_PARAM_IS_TOO_LARGE,
       "The parameter value 0.01 is too large for parameter 'KVR_DPAR_MIO_TOL_FEAS'."},
      {KVR_putintparam(task, 181, 0), KVR_RES_ERR_PARAM_INDEX,
       "The parameter index 181 is invalid for a parameter of type int."},
      {KVR_getintparam(task, -1, nullptr), KVR_RES_ERR_PARAM_INDEX,
       "The parameter index -1 is invalid for a parameter of type int."},
      {KVR_putdouparam(task, 61, 0), KVR_RES_ERR_PARAM_INDEX,
       "The parameter index 61 is invalid for a parameter of type double."},
      {KVR_putstrparam(task, 25, "x"), KVR_RES_ERR_PARAM_INDEX,
       "The parameter index 25 is invalid for a parameter of type string."},
      {KVR_getstrparamlen(task, -2, nullptr), KVR_RES_ERR_PARAM_INDEX,
       "The parameter index -2 is invalid for a parameter of type string."},
  };
  // Each refused call must report exactly once. The test stops here on a mismatch, since the loop
  // below uses k on both lists.
  ASSERT_EQ(reports.texts.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].text);
    EXPECT_EQ(cases[k].got, cases[k].code);
    EXPECT_EQ(reports.codes[k], cases[k].code);
    EXPECT_EQ(reports.texts[k], cases[k].text);
  }
  // The refused calls left the defaults in place.
  EXPECT_EQ(geti(KVR_IPAR_LOG), 10);
  EXPECT_EQ(geti(KVR_IPAR_OPTIMIZER), KVR_OPTIMIZER_FREE);
  EXPECT_EQ(getd(KVR_DPAR_MIO_TOL_FEAS), 1.0e-6);
}

TEST_F(Params, UnchangedValueSkipsTheCheck) {
  // Only the boundary values pass; a value already held returns at once.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_MAX_NUM_WARNINGS, -5), KVR_RES_OK);
  // This parameter has no limits, so a negative count is stored as given.
  EXPECT_EQ(geti(KVR_IPAR_MAX_NUM_WARNINGS), -5);
  // These two are the upper ends of their ranges, 0..6 and 1.0e-9..1.0e-3.
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, 6), KVR_RES_OK);
  EXPECT_EQ(KVR_putdouparam(task, KVR_DPAR_MIO_TOL_FEAS, 1.0e-3), KVR_RES_OK);
  // A value stored behind the setters' back is accepted again unchecked.
  task->params.intval[KVR_IPAR_LOG] = -3;
  // KVR_IPAR_LOG has the minimum 0, so -3 would be refused if the value were checked. It passes
  // because the setter compares it with the held value first.
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, -3), KVR_RES_OK);
  EXPECT_TRUE(reports.codes.empty());
}

// The names contain printf conversions. They must appear in the report letter for letter: used as
// a format, %s or %n would reach for arguments that don't exist.
TEST_F(Params, OutsideTextIsReportedAsAValue) {
  const char *name = "iparam.%s%n%d";
  EXPECT_EQ(KVR_putnaintparam(task, name, 1), KVR_RES_ERR_PARAM_NAME_INT);
  EXPECT_EQ(reports.last(), "The parameter name 'iparam.%s%n%d' is invalid for an int parameter.");
  EXPECT_EQ(KVR_putnadouparam(task, "KVR_DPAR_%x", 1), KVR_RES_ERR_PARAM_NAME_DOU);
  EXPECT_EQ(reports.last(), "The parameter name 'KVR_DPAR_%x' is invalid for a double parameter.");
  EXPECT_EQ(KVR_putnastrparam(task, "nope", "v"), KVR_RES_ERR_PARAM_NAME_STR);
  EXPECT_EQ(reports.last(), "The parameter name 'nope' is invalid for a string parameter.");
  // The output pointer is null here, yet the answer is the name error: the name is resolved before
  // the pointer matters.
  EXPECT_EQ(KVR_getnaintparam(task, "KVR_IPAR_log", nullptr), KVR_RES_ERR_PARAM_NAME_INT);
  EXPECT_EQ(reports.last(), "The parameter name 'KVR_IPAR_log' is invalid for an int parameter.");
}

// ---- String values ----

TEST_F(Params, StringValuesLoseTheirQuotesOnce) {
  struct Case {
    const char *in, *stored;
  };
  // In the first row the setter sees "a\"b"c. The opening quote is dropped, \" becomes a plain
  // quote, and the next bare quote ends the value, which leaves a"b.
  const Case cases[] = {
      {"\"a\\\"b\"c", "a\"b"},  // quoted, escaped quote kept, tail dropped
      {"\"abc", "abc"},         // no closing quote
      {"x\"y", "x\"y"},         // not leading: as it is
      {"\"a\\b\"", "a\\b"},     // another backslash is copied
      {"\"", ""},
      {"", ""},
      {nullptr, ""},
      {"plain value", "plain value"},
  };
  // All rows go into the same parameter, so an empty or null input has to replace the text left by
  // an earlier row.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in ? c.in : "(null)");
    ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, c.in), KVR_RES_OK);
    EXPECT_EQ(gets(KVR_SPAR_STAT_NAME), c.stored);
  }
  // The stored text itself may be given back to the setter.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_KEY, "self"), KVR_RES_OK);
  // The argument points into the value being replaced. The setter must finish copying before it
  // releases the old text, or it would read freed memory.
  EXPECT_EQ(
      KVR_putstrparam(task, KVR_SPAR_STAT_KEY, kovraparam_getstrvalue(task, KVR_SPAR_STAT_KEY)),
      KVR_RES_OK);
  EXPECT_EQ(gets(KVR_SPAR_STAT_KEY), "self");
}

TEST_F(Params, StringIntoBuffersOfEverySize) {
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "abcdef"), KVR_RES_OK);
  reports.answer = 1;  // a reported warning becomes the call's result
  struct Case {
    int32_t maxlen;
    const char *buffer;
    KVRrescode_enum result;
  };
  // maxlen counts the terminator: six characters need 7 bytes, 6 bytes leave room for "abcde", and
  // 1 byte holds only the terminator. With 0 there is no room even for that, so the buffer isn't
  // written at all.
  const Case cases[] = {
      {4, "abc", KVR_RES_WRN_SPAR_MAX_LEN},
      {6, "abcde", KVR_RES_WRN_SPAR_MAX_LEN},
      {7, "abcdef", KVR_RES_OK},
      {1, "", KVR_RES_WRN_SPAR_MAX_LEN},
      {0, "untouched", KVR_RES_WRN_SPAR_MAX_LEN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.maxlen);
    char buf[16] = "untouched";
    int32_t len = -1;
    EXPECT_EQ(KVR_getstrparam(task, KVR_SPAR_STAT_NAME, c.maxlen, &len, buf), c.result);
    // The length is that of the whole value, also when the text was cut, so a caller can use it to
    // size a second attempt.
    EXPECT_EQ(len, 6);
    EXPECT_STREQ(buf, c.buffer);
  }
  // Without a buffer only the length is given, and nothing is warned about.
  const size_t warned = reports.codes.size();
  int32_t len = -1;
  EXPECT_EQ(KVR_getstrparam(task, KVR_SPAR_STAT_NAME, 0, &len, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_getnastrparam(task, "sparam.stat_name", 0, &len, nullptr), KVR_RES_OK);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(KVR_getstrparamlen(task, KVR_SPAR_STAT_NAME, &len), KVR_RES_OK);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(reports.codes.size(), warned);
}

// Lengths are reported as int32: a value of 2^31 - 1 bytes or more is refused
// on the way in, and the parameter keeps its value.
TEST_F(Params, StringTooLongForItsLengthIsRefused) {
  std::string huge;
  try {
    // Too little memory says nothing about the setter, so the test is skipped instead of failing.
    huge.assign(static_cast<size_t>(INT32_MAX), 'a');
  } catch (const std::bad_alloc &) {
    GTEST_SKIP() << "no room for a 2 GiB text";
  }
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "kept"), KVR_RES_OK);
  EXPECT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, huge.c_str()),
            KVR_RES_ERR_PARAM_VALUE_STR);
  // clear keeps the capacity; shrink_to_fit asks for the memory to be given back before the test
  // goes on.
  huge.clear();
  huge.shrink_to_fit();
  int32_t len = -1;
  EXPECT_EQ(KVR_getstrparamlen(task, KVR_SPAR_STAT_NAME, &len), KVR_RES_OK);
  EXPECT_EQ(len, 4);
  // The report shows only the first 32 characters of the refused text, followed by dots.
  EXPECT_EQ(reports.last(), "The parameter value string '" + std::string(32, 'a') +
                                "...' for parameter KVR_SPAR_STAT_NAME is incorrect.");
}

TEST_F(Params, AllocatedCopyHasRoomForExtraBytes) {
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "abcdef"), KVR_RES_OK);
  // Starts as a pointer that is neither null nor usable, so the checks below show that the call
  // itself wrote the argument.
  char *copy = reinterpret_cast<char *>(1);
  ASSERT_EQ(KVR_getstrparamal(task, KVR_SPAR_STAT_NAME, 10, &copy), KVR_RES_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abcdef");
  // Six characters, the terminator and 10 extra bytes make 17, with indexes 0 to 16. From index 6
  // on they must all be zero.
  for (int k = 6; k < 17; ++k) EXPECT_EQ(copy[k], '\0') << k;  // all 17 bytes are ours
  // The copy belongs to the caller and goes back through the allocator of the task.
  sysenv_free(task->sys, "test", __LINE__, copy);

  copy = reinterpret_cast<char *>(1);
  ASSERT_EQ(KVR_getnastrparamal(task, "KVR_SPAR_STAT_NAME", 0, &copy), KVR_RES_OK);
  EXPECT_STREQ(copy, "abcdef");
  sysenv_free(task->sys, "test", __LINE__, copy);

  // An unknown name ends in the index report of the type word "str".
  copy = reinterpret_cast<char *>(1);
  // An unknown name resolves to 25, one past the last string parameter, and that index is then
  // refused. The output is cleared even though the call fails.
  EXPECT_EQ(KVR_getnastrparamal(task, "sparam.none", 0, &copy), KVR_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(reports.last(), "The parameter index 25 is invalid for a parameter of type str.");
}

// ---- Names ----

// Every parameter is found by its full name and by the short form in lower
// case, and the lookup ignores the byte order of the lookup tables.
TEST_F(Params, EveryNameRoundTrips) {
  // Ties each type to its short prefix and its lookup function, so one loop serves all three.
  struct Type {
    KVRpar_enum type;
    const char *shortprefix;
    KVRrescode_enum (*is)(kvrtask_t, const char *, int32_t *);
  };
  const Type types[] = {{KVR_PAR_INT_TYPE, "iparam.", KVR_isintparname},
                        {KVR_PAR_DOU_TYPE, "dparam.", KVR_isdouparname},
                        {KVR_PAR_STR_TYPE, "sparam.", KVR_isstrparname}};
  for (const Type &t : types) {
    int32_t n = 0;
    ASSERT_EQ(KVR_getnumparam(task, t.type, &n), KVR_RES_OK);
    for (int32_t i = 0; i < n; ++i) {
      char full[KVR_MAX_STR_LEN];
      ASSERT_EQ(KVR_getparamname(task, t.type, i, full), KVR_RES_OK);
      SCOPED_TRACE(full);
      EXPECT_LE(std::strlen(full), 48u);
      // The full prefixes, such as KVR_IPAR_, are all 9 characters long. KVR_IPAR_LOG thus becomes
      // iparam.LOG and, after the loop below, iparam.log.
      std::string lower = std::string(t.shortprefix) + (full + 9);
      // tolower is defined only for EOF and values that fit an unsigned char, hence the inner
      // cast.
      for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      int32_t a = -1, b = -1, c = -1;
      int32_t type = KVR_PAR_INVALID_TYPE;
      EXPECT_EQ(t.is(task, full, &a), KVR_RES_OK);
      EXPECT_EQ(t.is(task, lower.c_str(), &b), KVR_RES_OK);
      // No type is given here, so the function must work out both the type and the index from the
      // prefix.
      EXPECT_EQ(KVR_whichparam(task, lower.c_str(), &type, &c), KVR_RES_OK);
      EXPECT_EQ(a, i);
      EXPECT_EQ(b, i);
      EXPECT_EQ(c, i);
      EXPECT_EQ(type, t.type);
    }
  }
}

TEST_F(Params, NamesOutsideTheTwoFormsAreNotFound) {
  struct Case {
    const char *name;
    int32_t index;
  };
  // 181 is the number of integer parameters and therefore never a valid index; it means "not
  // found". In the short form the prefix must be in lower case, while the rest may be in any case.
  const Case cases[] = {
      {"KVR_IPAR_NUM_THREADS", KVR_IPAR_NUM_THREADS},
      {"iparam.num_threads", KVR_IPAR_NUM_THREADS},
      {"iparam.Num_Threads", KVR_IPAR_NUM_THREADS},
      {"iparam.NUM_THREADS", KVR_IPAR_NUM_THREADS},
      {"KVR_IPAR_num_threads", 181},  // the full form is exact
      {"IPARAM.num_threads", 181},
      {"NUM_THREADS", 181},
      {"KVR_IPAR_", 181},
      {"iparam.", 181},
      {"KVR_DPAR_OPTIMIZER_MAX_TIME", 181},
      {"", 181},
      {nullptr, 181},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    int32_t i = -1;
    // An unknown, empty or null name is not an error: the call succeeds, and only the index tells
    // the caller that nothing was found.
    EXPECT_EQ(KVR_isintparname(task, c.name, &i), KVR_RES_OK);
    EXPECT_EQ(i, c.index);
  }
  // A short form longer than the lookup buffer is cut, not overrun.
  const std::string longname = "dparam." + std::string(5000, 'x');
  int32_t i = -1;
  EXPECT_EQ(KVR_isdouparname(task, longname.c_str(), &i), KVR_RES_OK);
  // The double table has its own "not found" index, 61.
  EXPECT_EQ(i, 61);
}

TEST_F(Params, WhichParamTriesDoubleThenIntegerThenString) {
  struct Case {
    const char *name;
    KVRpar_enum type;
    int32_t index;
  };
  // When all three lookups fail, the index is 25 because the string lookup runs last. A real name
  // under the wrong prefix, as in iparam.mio_tol_feas, counts as unknown.
  const Case cases[] = {
      {"dparam.mio_tol_feas", KVR_PAR_DOU_TYPE, KVR_DPAR_MIO_TOL_FEAS},
      {"KVR_IPAR_LOG", KVR_PAR_INT_TYPE, KVR_IPAR_LOG},
      {"sparam.remote_zelmar_host", KVR_PAR_STR_TYPE, KVR_SPAR_REMOTE_ZELMAR_HOST},
      {"iparam.mio_tol_feas", KVR_PAR_INVALID_TYPE, 25},
      {"unknown", KVR_PAR_INVALID_TYPE, 25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a valid type, so the invalid type in the last rows must have been written by the
    // call.
    int32_t type = KVR_PAR_STR_TYPE;
    int32_t i = -1;
    EXPECT_EQ(KVR_whichparam(task, c.name, &type, &i), KVR_RES_OK);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(i, c.index);
  }
}

TEST_F(Params, ByNameSettersAndGetters) {
  EXPECT_EQ(KVR_putnaintparam(task, "iparam.log", 3), KVR_RES_OK);
  EXPECT_EQ(KVR_putnadouparam(task, "KVR_DPAR_OPTIMIZER_MAX_TIME", 2.5), KVR_RES_OK);
  // The quotes are removed here just as in the setter by index.
  EXPECT_EQ(KVR_putnastrparam(task, "sparam.stat_key", "\"k\""), KVR_RES_OK);
  int32_t iv = 0;
  double dv = 0;
  char buf[16];
  EXPECT_EQ(KVR_getnaintparam(task, "KVR_IPAR_LOG", &iv), KVR_RES_OK);
  EXPECT_EQ(iv, 3);
  EXPECT_EQ(KVR_getnadouparam(task, "dparam.optimizer_max_time", &dv), KVR_RES_OK);
  EXPECT_EQ(dv, 2.5);
  EXPECT_EQ(KVR_getnastrparam(task, "KVR_SPAR_STAT_KEY", sizeof buf, nullptr, buf), KVR_RES_OK);
  EXPECT_STREQ(buf, "k");
  // By-name setters check like their twins.
  EXPECT_EQ(KVR_putnaintparam(task, "iparam.log", -1), KVR_RES_ERR_PARAM_IS_TOO_SMALL);
  // An unknown double name ends in the index report with 61.
  EXPECT_EQ(KVR_getnadouparam(task, "dparam.none", &dv), KVR_RES_ERR_PARAM_INDEX);
  // This getter passes the "not found" index on to the getter by index, as the string one below
  // does. The integer getter and the by-name setters answer with a name error instead.
  EXPECT_EQ(reports.last(), "The parameter index 61 is invalid for a parameter of type double.");
  EXPECT_EQ(KVR_getnastrparam(task, "none", sizeof buf, nullptr, buf), KVR_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(reports.last(), "The parameter index 25 is invalid for a parameter of type string.");
}

TEST_F(Params, NamesAndCountsByType) {
  int32_t n = 0;
  // Both count functions give the number of parameters, so valid indexes run from 0 to n - 1.
  EXPECT_EQ(KVR_getparammax(task, KVR_PAR_INT_TYPE, &n), KVR_RES_OK);
  EXPECT_EQ(n, 181);
  EXPECT_EQ(KVR_getnumparam(task, KVR_PAR_DOU_TYPE, &n), KVR_RES_OK);
  EXPECT_EQ(n, 61);
  EXPECT_EQ(KVR_getparammax(task, KVR_PAR_STR_TYPE, &n), KVR_RES_OK);
  EXPECT_EQ(n, 25);

  const int32_t bad = 7;
  // The two functions differ on an unknown type: KVR_getnumparam leaves the output at 5, while
  // KVR_getparammax overwrites it with -1.
  n = 5;
  EXPECT_EQ(KVR_getnumparam(task, bad, &n), KVR_RES_ERR_PARAM_TYPE);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(KVR_getparammax(task, bad, &n), KVR_RES_ERR_PARAM_TYPE);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(reports.last(), "The parameter type 7 is invalid.");

  char name[KVR_MAX_STR_LEN] = "";
  EXPECT_EQ(KVR_getparamname(task, KVR_PAR_INVALID_TYPE, 0, name), KVR_RES_ERR_PARAM_TYPE);
  EXPECT_EQ(KVR_getparamname(task, KVR_PAR_INT_TYPE, 181, name), KVR_RES_ERR_PARAM_INDEX);
  // The type word is "integer" in this report, where the getters and setters by index write "int".
  EXPECT_EQ(reports.last(), "The parameter index 181 is invalid for a parameter of type integer.");
  // Neither failed call wrote to the buffer.
  EXPECT_STREQ(name, "");
}

TEST(ParamsNullTask, EveryOperationAnswersNullTask) {
  kvrtask_t t = nullptr;
  int32_t i = 0;
  double d = 0;
  char buf[8];
  // Points at buf so that it isn't null beforehand; otherwise the last check of this test would
  // prove nothing.
  char *copy = buf;
  int32_t type;
  const KVRrescode_enum results[] = {
      KVR_putintparam(t, 0, 0),
      KVR_putdouparam(t, 0, 0),
      KVR_putstrparam(t, 0, ""),
      KVR_getintparam(t, 0, &i),
      KVR_getdouparam(t, 0, &d),
      KVR_getstrparam(t, 0, 8, &i, buf),
      KVR_getstrparamlen(t, 0, &i),
      KVR_getstrparamal(t, 0, 0, &copy),
      KVR_putnaintparam(t, "iparam.log", 0),
      KVR_putnadouparam(t, "dparam.mio_max_time", 0),
      KVR_putnastrparam(t, "sparam.stat_key", ""),
      KVR_getnaintparam(t, "iparam.log", &i),
      KVR_getnadouparam(t, "dparam.mio_max_time", &d),
      KVR_getnastrparam(t, "sparam.stat_key", 8, &i, buf),
      KVR_getnastrparamal(t, "sparam.stat_key", 0, &copy),
      KVR_isintparname(t, "iparam.log", &i),
      KVR_isdouparname(t, "dparam.mio_max_time", &i),
      KVR_isstrparname(t, "sparam.stat_key", &i),
      KVR_whichparam(t, "iparam.log", &type, &i),
      KVR_getparamname(t, KVR_PAR_INT_TYPE, 0, buf),
      KVR_getparammax(t, KVR_PAR_INT_TYPE, &i),
      KVR_getnumparam(t, KVR_PAR_INT_TYPE, &i),
      KVR_setdefaults(t),
  };
  for (const KVRrescode_enum r : results) EXPECT_EQ(r, KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(copy, nullptr);  // the copy's out argument is cleared first
}

TEST_F(Params, NullOutArgumentsAreRefused) {
  // The index and the names in these calls are valid, which leaves the null pointer as the only
  // reason to refuse. With a bad index the index error would come first.
  EXPECT_EQ(KVR_getintparam(task, 0, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_getdouparam(task, 0, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_getstrparamal(task, 0, 0, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_isintparname(task, "iparam.log", nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_whichparam(task, "iparam.log", nullptr, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_getparamname(task, KVR_PAR_INT_TYPE, 0, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_getnumparam(task, KVR_PAR_INT_TYPE, nullptr), KVR_RES_ERR_NULL_POINTER);
}

// ---- Defaults, copies, internal checks ----

TEST_F(Params, SetDefaultsRestoresEveryValueWithFreshStrings) {
  // Written straight into the array, because the setters would refuse 12345 for many parameters,
  // such as those with the range 0..1.
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) task->params.intval[i] = 12345;
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) task->params.douval[i] = 0.125;
  // Strings go through the setter, which copies the text and releases the old one; writing a
  // literal into strval would bypass that ownership.
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i)
    ASSERT_EQ(KVR_putstrparam(task, i, "changed"), KVR_RES_OK);
  task->relaxmark = 1;
  ASSERT_EQ(KVR_setdefaults(task), KVR_RES_OK);
  const parammeta &m = env->params;
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i)
    EXPECT_EQ(geti(i), paramtable_ints[i].def) << m.intname[i];
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i)
    EXPECT_EQ(getd(i), paramtable_dous[i].def) << m.douname[i];
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    EXPECT_EQ(gets(i), paramtable_strs[i].def) << m.strname[i];
    // The text is equal but the pointer must differ: a task holds its own copy and doesn't share
    // the default kept in the environment.
    EXPECT_NE(task->params.strval[i], m.strdefault[i]);
  }
  EXPECT_EQ(task->relaxmark, 0);
}

TEST_F(Params, CopyTakesStoredStringsAsTheyAre) {
  kvrtask_t dst = nullptr;
  ASSERT_EQ(KVR_maketask(env, 0, 0, &dst), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_MIO_TOL_FEAS, 1.0e-4), KVR_RES_OK);
  // Stored as "q" with its quotes: a second unquoting would give q.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "\"\\\"q\\\"\""), KVR_RES_OK);
  ASSERT_EQ(gets(KVR_SPAR_STAT_NAME), "\"q\"");
  // The destination comes first.
  EXPECT_EQ(kovraparam_copyparams(dst, task), KVR_RES_OK);
  EXPECT_EQ(kovraparam_getintvalue(dst, KVR_IPAR_LOG), 4);
  EXPECT_EQ(kovraparam_getdouvalue(dst, KVR_DPAR_MIO_TOL_FEAS), 1.0e-4);
  EXPECT_STREQ(kovraparam_getstrvalue(dst, KVR_SPAR_STAT_NAME), "\"q\"");
  EXPECT_STREQ(kovraparam_getstrvalue(dst, KVR_SPAR_PARAM_COMMENT_SIGN), "%%");
  // Both tasks must own their text, or deleting one would take the value away from the other.
  EXPECT_NE(dst->params.strval[KVR_SPAR_STAT_NAME], task->params.strval[KVR_SPAR_STAT_NAME]);
  // The fixture doesn't know this task, so it is deleted here, before TearDown removes the
  // environment.
  KVR_deletetask(&dst);
}

// Out of memory: a refused string copy keeps the old value; KVR_setdefaults
// stops at the failing string but has reset the numbers and the mark.
TEST(ParamsNoMemory, FailedCopies) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  // The test makes its own environment instead of using the fixture, because it needs the memory
  // manager whose allocation limit it changes below.
  ASSERT_EQ(KVR_makeenvdebug(&env, -1, ""), KVR_RES_OK);
  ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
  Reports reports;
  task->respfunc = capture;
  task->resphandle = &reports;
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "old"), KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_LOG, 3), KVR_RES_OK);
  task->relaxmark = 1;

  memman *mm = task->sys->memman;
  mm->maxallocs = static_cast<int64_t>(mm->table->serial);  // every further allocation fails
  EXPECT_EQ(KVR_putstrparam(task, KVR_SPAR_STAT_NAME, "\"new\""), KVR_RES_ERR_SPACE);
  // The old text survives because the new copy is made before the old one is released.
  EXPECT_STREQ(kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME), "old");
  char *copy = reinterpret_cast<char *>(1);
  EXPECT_EQ(KVR_getstrparamal(task, KVR_SPAR_STAT_NAME, 0, &copy), KVR_RES_ERR_SPACE);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(KVR_setdefaults(task), KVR_RES_ERR_SPACE);
  // The numbers need no allocation and are reset before the strings, so 3 is back at 10 although
  // the call failed.
  EXPECT_EQ(kovraparam_getintvalue(task, KVR_IPAR_LOG), 10);
  EXPECT_EQ(task->relaxmark, 0);
  EXPECT_STREQ(kovraparam_getstrvalue(task, 0), "");  // holds none, reads as empty
  EXPECT_STREQ(kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME), "old");  // not reached
  // One report for each of the three failed calls: the setter, the allocating getter and
  // KVR_setdefaults.
  ASSERT_EQ(reports.codes.size(), 3u);

  // Lifts the limit. The next call must complete the reset from the half-finished state, including
  // the string at index 0 that holds nothing.
  mm->maxallocs = -1;
  EXPECT_EQ(KVR_setdefaults(task), KVR_RES_OK);
  EXPECT_STREQ(kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME), "");
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
}

TEST_F(Params, InternalChecksMatchTheSetters) {
  // These checks answer 1 for an acceptable value and 0 for a refused one. They neither store nor
  // report anything, as the empty list at the end confirms.
  EXPECT_EQ(kovraparam_checkintvalue(task, KVR_IPAR_LOG, 0), 1);
  EXPECT_EQ(kovraparam_checkintvalue(task, KVR_IPAR_LOG, -1), 0);
  EXPECT_EQ(kovraparam_checkintvalue(task, KVR_IPAR_OPTIMIZER, 7), 0);
  EXPECT_EQ(kovraparam_checkintvalue(task, KVR_IPAR_MAX_NUM_WARNINGS, -100), 1);
  EXPECT_EQ(kovraparam_checkdouvalue(task, KVR_DPAR_MIO_TOL_FEAS, 1.0e-3), 1);
  EXPECT_EQ(kovraparam_checkdouvalue(task, KVR_DPAR_MIO_TOL_FEAS, 2.0e-3), 0);
  // This parameter has no limits, and NaN is refused all the same.
  EXPECT_EQ(kovraparam_checkdouvalue(task, KVR_DPAR_OPTIMIZER_MAX_TIME, std::nan("")), 0);
  EXPECT_TRUE(reports.codes.empty());
}

TEST_F(Params, ModifiedTolerancesAreWarnedAbout) {
  // With every tolerance at its default there is nothing to warn about.
  kovraparam_warnmodifiedtols(task);
  EXPECT_TRUE(reports.codes.empty());
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_INTPNT_TOL_PFEAS, 1.0e-6), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_INTPNT_QO_TOL_INFEAS, 1.0e-9), KVR_RES_OK);
  ASSERT_EQ(KVR_putdouparam(task, KVR_DPAR_MIO_TOL_FEAS, 1.0e-4), KVR_RES_OK);  // not listed
  kovraparam_warnmodifiedtols(task);
  // One warning for each changed tolerance on the function's list. They don't come in index order:
  // "intpnt_qo" sorts before "intpnt_tol", yet it is reported second.
  ASSERT_EQ(reports.codes.size(), 2u);
  EXPECT_EQ(reports.codes[0], KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER);
  EXPECT_NE(reports.texts[0].find("KVR_DPAR_INTPNT_TOL_PFEAS"), std::string::npos);
  EXPECT_NE(reports.texts[1].find("KVR_DPAR_INTPNT_QO_TOL_INFEAS"), std::string::npos);
}

}  // namespace kovraparam_test_cpp
