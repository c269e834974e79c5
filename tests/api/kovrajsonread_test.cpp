// Reading JSON solution documents: the tokenizer's grammar, limits, errors
// and positions; bit-exact round trips of all three solutions through
// KVR_writejsonsol and KVR_readjsonsol (plain, compressed, pretty); and
// malformed documents, which must store nothing.
#include "api/kovrarjson.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasol.h"
#include "api/kovrawjson.h"
#include "cpub/stream.h"

#include "pythonjson.h"
#include "solsnapshot.h"

namespace kovrajsonread_test {

// A reader over a text.
struct source {
  // handle points into text, and the stream reads through handle, so text has to be set first and
  // the object must stay where it is: a copy or a move would leave the stream with pointers into
  // the old object. The length is passed on its own, so the input may hold any bytes.
  source(kvrtask_t task, std::string input) : text(std::move(input)) {
    handle = {text.data(), 0, text.size()};
    s = stream_create(task->sys, 4096, &handle, kovrarjson_stringreadfunc, nullptr);
    // Line and column both start at 1, so an error at the very first byte is reported as 1:1.
    r = {1, 1, s};
  }
  // The destructor body runs before the members are destroyed, so text and handle still exist
  // while the stream is taken down.
  ~source() { stream_destroy(s); }
  std::string text;
  jsonstring handle;
  stream *s;
  jsonreader r;
};

// Which solutions are defined, with their statuses, keys and values as raw
// bytes.
std::string snapshot(kvrtask_t task) { return solsnapshot::solutions(task, true, false); }

using solsnapshot::builddata;

// Returns just the message; the code and the length are dropped. The buffer starts as zeros, so it
// is a valid empty string even if nothing is written to it.
std::string lastmessage(kvrtask_t task) {
  KVRrescode_enum code = KVR_RES_OK;
  char text[1100] = {0};
  int32_t len = 0;
  KVR_getlasterror(task, &code, sizeof text, &len, text);
  return text;
}

// Gives each test its own environment and empty task, so the last error and the stored solutions
// do not carry over from one test to the next.
class JsonReading : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    // The task was made in the environment and goes first.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

// ---------------------------------------------------------------- tokenizer

TEST_F(JsonReading, Strings) {
  const struct {
    const char *input;
    KVRrescode_enum code;
    std::string bytes;
  } cases[] = {
      {"\"a\\nb\"", KVR_RES_OK, "a\nb"},
      {" \"\\\"\\\\\\/\\b\\f\\r\\t\"", KVR_RES_OK, "\"\\/\b\f\r\t"},
      {"\"\\u00e9\\u0041\\u20AC\"", KVR_RES_OK, "\xc3\xa9" "A\xe2\x82\xac"},
      {"\"\\ud83d\\ude00\"", KVR_RES_OK, "\xf0\x9f\x98\x80"},
      {"\"\xc3\xa9\x01\"", KVR_RES_OK, "\xc3\xa9\x01"},
      {"\"\\ud800x\"", KVR_RES_ERR_JSON_STRING, ""},
      {"\"\\ud800\\u0041\"", KVR_RES_ERR_JSON_STRING, ""},
      {"\"\\u00g0\"", KVR_RES_ERR_JSON_STRING, ""},
      {"\"\xa9\"", KVR_RES_ERR_JSON_STRING, ""},
      {"\"\\q\"", KVR_RES_ERR_JSON_STRING, ""},
      {"\"abc", KVR_RES_ERR_JSON_STRING, ""},
      {"abc", KVR_RES_ERR_JSON_SYNTAX, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    // Reading moves the position forward, so each case needs a reader of its own.
    source in(task, c.input);
    jarray<char> out(task->sys);
    EXPECT_EQ(kovrarjson_readstring(task, &in.r, out), c.code);
    if (c.code == KVR_RES_OK) {
      EXPECT_EQ(std::string(out.data, out.size), c.bytes);
    }
  }
  // Skipping applies the same grammar but fails with the syntax error.
  source bad(task, "\"\\q\"");
  EXPECT_EQ(kovrarjson_skipstring(task, &bad.r), KVR_RES_ERR_JSON_SYNTAX);
}

TEST_F(JsonReading, Keys) {
  // The buffer of 64 has room for 63 characters and the terminating zero, so these two keys lie on
  // either side of the limit.
  const std::string k63(63, 'k'), k64(64, 'k');
  char key[64];
  {
    // The colon belongs to reading a key, and white space may stand before it.
    source in(task, "\"" + k63 + "\" :1");
    ASSERT_EQ(kovrarjson_readkey(task, &in.r, key), KVR_RES_OK);
    EXPECT_EQ(std::string(key), k63);
  }
  {
    source in(task, "\"" + k64 + "\":1");
    EXPECT_EQ(kovrarjson_readkey(task, &in.r, key), KVR_RES_ERR_JSON_FORMAT);
    // The opening quote is in column 1 and the characters of the key start in column 2, so the
    // 64th, the first that does not fit, is in column 65.
    EXPECT_EQ(lastmessage(task), "Error in JSON Task file at 1:65.");
  }
  {
    source in(task, "\"\"\n:");
    // An empty key is valid, and a line feed counts as white space before the colon.
    ASSERT_EQ(kovrarjson_readkey(task, &in.r, key), KVR_RES_OK);
    EXPECT_EQ(std::string(key), "");
  }
  // Keys are stricter than string values: escapes and bytes beyond ASCII are refused, and so are a
  // missing colon, a missing opening quote and a missing end quote. All of them give the format
  // error, not the string error.
  for (const char *bad : {"\"\" x", "\"a\\b\":", "\"\xc3\xa9\":", "a:", "\"abc"}) {
    source in(task, bad);
    EXPECT_EQ(kovrarjson_readkey(task, &in.r, key), KVR_RES_ERR_JSON_FORMAT) << bad;
  }
}

TEST_F(JsonReading, Integers) {
  // The values lie on both sides of each limit. 21474836470 is the 32-bit maximum with one more
  // digit, so the range check has to hold for an added digit too, not just for a larger last one.
  // A sign before zero and a plus sign are syntax errors for integers. Where both codes are
  // errors, the value is not looked at.
  const struct {
    const char *input;
    KVRrescode_enum code32, code64;
    int64_t value;
  } cases[] = {
      {"2147483647", KVR_RES_OK, KVR_RES_OK, 2147483647},
      {"-2147483648", KVR_RES_OK, KVR_RES_OK, INT64_C(-2147483648)},
      {"2147483648", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_OK, 2147483648},
      {"-2147483649", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_OK, INT64_C(-2147483649)},
      {"21474836470", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_OK, INT64_C(21474836470)},
      {"9223372036854775807", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_OK, INT64_MAX},
      {"-9223372036854775808", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_OK, INT64_MIN},
      {"9223372036854775808", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_ERR_JSON_NUMBER_OVERFLOW,
       0},
      {"-9223372036854775809", KVR_RES_ERR_JSON_NUMBER_OVERFLOW, KVR_RES_ERR_JSON_NUMBER_OVERFLOW,
       0},
      {"-0", KVR_RES_ERR_JSON_SYNTAX, KVR_RES_ERR_JSON_SYNTAX, 0},
      {"+1", KVR_RES_ERR_JSON_SYNTAX, KVR_RES_ERR_JSON_SYNTAX, 0},
      {" 0", KVR_RES_OK, KVR_RES_OK, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    // Two readers over the same text, since the 32-bit read uses up the input that the 64-bit read
    // needs.
    source a(task, c.input), b(task, c.input);
    // No case expects -7, so a successful read that stores nothing is noticed.
    int32_t v32 = -7;
    int64_t v64 = -7;
    EXPECT_EQ(kovrarjson_readint32(task, &a.r, &v32), c.code32);
    EXPECT_EQ(kovrarjson_readint64(task, &b.r, &v64), c.code64);
    if (c.code32 == KVR_RES_OK) {
      EXPECT_EQ(v32, c.value);
    }
    if (c.code64 == KVR_RES_OK) {
      EXPECT_EQ(v64, c.value);
    }
  }
  // Arrays take their numbers from the buffer whole: the same limits.
  {
    source ok(task, "[2147483647,-2147483648, 0 ,7]"), over(task, "[1,2147483648]");
    jarray<int32_t> out(task->sys);
    // The blanks around the 0 show that white space is allowed on both sides of a number within an
    // array.
    ASSERT_EQ(kovrarjson_readint32array(task, &ok.r, out), KVR_RES_OK);
    EXPECT_EQ(std::vector<int32_t>(out.data, out.data + out.size),
              (std::vector<int32_t>{INT32_MAX, INT32_MIN, 0, 7}));
    EXPECT_EQ(kovrarjson_readint32array(task, &over.r, out), KVR_RES_ERR_JSON_NUMBER_OVERFLOW);
    source wide(task, "[9223372036854775807,-9223372036854775808]");
    jarray<int64_t> out64(task->sys);
    ASSERT_EQ(kovrarjson_readint64array(task, &wide.r, out64), KVR_RES_OK);
    EXPECT_EQ(out64.data[0], INT64_MAX);
    EXPECT_EQ(out64.data[1], INT64_MIN);
  }
  // A leading zero is the whole number; the separator test then fails.
  source in(task, "[007]");
  jarray<int32_t> out(task->sys);
  EXPECT_EQ(kovrarjson_readint32array(task, &in.r, out), KVR_RES_ERR_JSON_SYNTAX);
  // The numbers read before an error stay in the array: the first 0 is stored, then the next 0 is
  // neither a comma nor a bracket. Callers must go by the code, not by the size.
  ASSERT_EQ(out.size, 1);
  EXPECT_EQ(out.data[0], 0);
}

TEST_F(JsonReading, Doubles) {
  const double inf = std::numeric_limits<double>::infinity();
  // Exponents beyond the range give an infinity, not an error, while the integer readers report an
  // overflow. A number needs digits before and after its point and after its e. Bare words are
  // refused, but the strings "inf" and "-inf" are taken, in exactly this spelling.
  const struct {
    const char *input;
    KVRrescode_enum code;
    double value;
  } cases[] = {
      {"0.1", KVR_RES_OK, 0.1},         {"-1.5E+3", KVR_RES_OK, -1500.0},
      {"4.9e-324", KVR_RES_OK, 4.9e-324}, {"1e999", KVR_RES_OK, inf},
      {"-1e999", KVR_RES_OK, -inf},     {"1.", KVR_RES_ERR_JSON_SYNTAX, 0},
      {"1e", KVR_RES_ERR_JSON_SYNTAX, 0}, {".5", KVR_RES_ERR_JSON_SYNTAX, 0},
      {"+1", KVR_RES_ERR_JSON_SYNTAX, 0}, {"nan", KVR_RES_ERR_JSON_SYNTAX, 0},
      {"Infinity", KVR_RES_ERR_JSON_SYNTAX, 0},
      // The writers' strings for the values without a JSON number.
      {" \"inf\"", KVR_RES_OK, inf}, {"\"-inf\"", KVR_RES_OK, -inf},
      {"\"Inf\"", KVR_RES_ERR_JSON_SYNTAX, 0}, {"\"1\"", KVR_RES_ERR_JSON_SYNTAX, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    source in(task, c.input);
    jarray<char> scratch(task->sys);
    double v = 0;
    EXPECT_EQ(kovrarjson_readdouble(task, &in.r, scratch, &v), c.code);
    if (c.code == KVR_RES_OK) {
      EXPECT_EQ(v, c.value);
    }
  }
  {
    // Within an array the numbers are taken from the buffer whole; the
    // values beyond the range of doubles and the smallest ones alike.
    source in(task,
              "[1e999, -1e999,4.9e-324,1e-400,-0,0.1,2.5E+3 ,123456789012345678901234567890]");
    jarray<char> scratch(task->sys);
    jarray<double> out(task->sys);
    ASSERT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_OK);
    // 1e-400 is too small even for a subnormal and becomes 0.0, and the number of 30 digits is
    // rounded to the nearest double. -0 keeps its sign, which an integer may not even have.
    const std::vector<double> want{inf,  -inf, 4.9e-324, 0.0,
                                   -0.0, 0.1,  2500.0,   1.2345678901234568e29};
    ASSERT_EQ(out.size, static_cast<int64_t>(want.size()));
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(out.data[k], want[k]) << k;
      // 0.0 and -0.0 compare equal, so the sign needs its own check.
      EXPECT_EQ(std::signbit(out.data[k]), std::signbit(want[k])) << k;
    }
  }
  {
    source in(task, "[\"nan\",1]");
    jarray<char> scratch(task->sys);
    jarray<double> out(task->sys);
    ASSERT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_OK);
    ASSERT_EQ(out.size, 2);
    // A NaN is unequal to itself, so it cannot stand in the tables above that compare with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(out.data[0]));
  }
  source zero(task, "-0");
  jarray<char> scratch(task->sys);
  double v = 0;
  ASSERT_EQ(kovrarjson_readdouble(task, &zero.r, scratch, &v), KVR_RES_OK);
  EXPECT_TRUE(v == 0.0 && std::signbit(v));
}

// What the emitter writes reads back to the same bits: random bit patterns
// (shortest texts of 17 digits and every exponent) and short decimals (the
// quick conversion), in arrays long enough to cross the stream's buffer.
TEST_F(JsonReading, WrittenDoublesReadBackBitExact) {
  std::vector<double> values;
  // A fixed seed makes the values the same on each run of one build. It must not be zero: shifts
  // and exclusive ors would then give zero for ever.
  uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  // A pass adds one or two values, so the list ends with 20000 or 20001 of them.
  while (values.size() < 20000) {
    const uint64_t bits = next();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    // Random bits can also spell an infinity or a NaN, which have no JSON number; those are
    // dropped.
    if (std::isfinite(v)) values.push_back(v);
    // A whole number from -1000000 to 1000000 divided by a power of ten from 1 to 10^11: 123456
    // and 10^3 give 123.456.
    values.push_back(static_cast<double>(static_cast<int64_t>(next() % 2000001) - 1000000) /
                     std::pow(10.0, static_cast<double>(next() % 12)));
  }
  std::string text;
  {
    // The text is not looked at until this block has ended and the emitter, the buffer and the
    // target have been destroyed, in that order.
    KVR::IO::Writer target(task->sys, &text,
                           [](void *h, const void *d, size_t n) -> size_t {
                             static_cast<std::string *>(h)->append(static_cast<const char *>(d), n);
                             return n;
                           },
                           nullptr, nullptr);
    KVR::IO::BufferedWriter buffered(&target, 32768);
    KVR::json::Emitter e(task, &buffered, false);
    e.writearray(values.data(), values.size());
  }
  source in(task, text);
  jarray<char> scratch(task->sys);
  jarray<double> out(task->sys);
  ASSERT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_OK);
  ASSERT_EQ(out.size, static_cast<int64_t>(values.size()));
  // Comparing bytes is stricter than ==, which would let a lost sign of zero pass.
  EXPECT_EQ(std::memcmp(out.data, values.data(), values.size() * sizeof(double)), 0);
}

TEST_F(JsonReading, Arrays) {
  jarray<char> scratch(task->sys);
  {
    source in(task, " [ ] ");
    jarray<double> out(task->sys);
    EXPECT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_OK);
    EXPECT_EQ(out.size, 0);
  }
  // In turn: a comma with nothing after it, one with nothing before it, a missing comma, no
  // opening bracket and no closing bracket.
  for (const char *bad : {"[1,]", "[,1]", "[1 2]", "1", "[1"}) {
    source in(task, bad);
    jarray<double> out(task->sys);
    EXPECT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_ERR_JSON_SYNTAX)
        << bad;
  }
  {
    source in(task, "[[1],[],[2,3]]");
    jarrays<double> out(task->sys);
    ASSERT_EQ(kovrarjson_readdoublearrays(task, &in.r, scratch, out), KVR_RES_OK);
    // An empty inner array still counts as a row, of length 0.
    ASSERT_EQ(out.count(), 3);
    EXPECT_EQ(out.length(0), 1);
    EXPECT_EQ(out.length(1), 0);
    EXPECT_EQ(out.length(2), 2);
    EXPECT_EQ(out.row(2)[1], 3.0);
  }
  {
    source in(task, "[[1],[2,x]]");
    jarrays<int64_t> out(task->sys);
    EXPECT_EQ(kovrarjson_readint64arrays(task, &in.r, out), KVR_RES_ERR_JSON_SYNTAX);
    // Unlike a flat array, which keeps what it has read, an array of arrays is left without rows
    // after an error, although the row [1] was complete.
    EXPECT_EQ(out.count(), 0);
  }
  {
    source in(task, "[\"a\",\"\",\"b\\u0063\"]");
    jnames names(task->sys);
    ASSERT_EQ(kovrarjson_readnames(task, &in.r, names), KVR_RES_OK);
    // Three names need four offsets: the last one marks the end of the bytes, so the end of each
    // name is known from the next offset.
    ASSERT_EQ(names.offsets.size, 4);
    EXPECT_EQ(std::string(names.bytes.data + names.offsets.data[2]), "bc");
    EXPECT_EQ(names.offsets.data[3], names.bytes.size);
  }
  // Missing brackets of words and names are format errors.
  const jword table[] = {{"a", 1}, {"b", 2}, {nullptr, 0}};
  for (const char *bad : {"\"a\"", "[\"a\" \"b\"]", "[\"c\"]"}) {
    source in(task, bad);
    jarray<int32_t> out(task->sys);
    // The last case is well formed, but "c" is not in the table; an unknown word is a format error
    // too.
    EXPECT_EQ(kovrarjson_readwords(task, &in.r, table, scratch, out), KVR_RES_ERR_JSON_FORMAT)
        << bad;
    EXPECT_EQ(out.size, 0);
  }
}

TEST_F(JsonReading, SkippingValues) {
  // Skipping counts brackets without matching their kinds, so "[1}" passes, while a bracket inside
  // a string does not count. Words such as true are passed over within brackets but refused as the
  // value itself. Numbers and strings are still checked in full. After "-1.5e-3" the comma simply
  // ends the number.
  const struct {
    const char *input;
    KVRrescode_enum code;
  } cases[] = {
      {"-1.5e-3,", KVR_RES_OK},
      {"[true,{\"a\":null},\"]\"]", KVR_RES_OK},
      {"[1}", KVR_RES_OK},
      {"\"s\"", KVR_RES_OK},
      {"true", KVR_RES_ERR_JSON_SYNTAX},
      {"null", KVR_RES_ERR_JSON_SYNTAX},
      {"[1,[2]", KVR_RES_ERR_JSON_SYNTAX},
      {"[\"\\x\"]", KVR_RES_ERR_JSON_SYNTAX},
      {"1.e5", KVR_RES_ERR_JSON_SYNTAX},
      {"-", KVR_RES_ERR_JSON_SYNTAX},
  };
  for (const auto &c : cases) {
    source in(task, c.input);
    EXPECT_EQ(kovrarjson_skipvalue(task, &in.r), c.code) << c.input;
  }
}

TEST_F(JsonReading, ErrorPositionsCountLinesAtLineFeeds) {
  source in(task, "[1,\n\r 2,\"a\nb\",\n  x]");
  jarray<char> scratch(task->sys);
  jarray<double> out(task->sys);
  // The string is not a number: the error stands at its quote.
  EXPECT_EQ(kovrarjson_readdoublearray(task, &in.r, scratch, out), KVR_RES_ERR_JSON_SYNTAX);
  // The carriage return takes a column but starts no line: after the line feed come the return, a
  // blank, the 2 and a comma, which puts the quote in column 5.
  EXPECT_EQ(lastmessage(task), "Syntax error at 2:5.");
  source later(task, "[\"a\nb\",\n\r  x]");
  jnames names(task->sys);
  EXPECT_EQ(kovrarjson_readnames(task, &later.r, names), KVR_RES_ERR_JSON_SYNTAX);
  EXPECT_EQ(lastmessage(task), "Syntax error at 3:4.");
}

// ---------------------------------------------------------------- documents

// Distinct values everywhere (negative zero, a subnormal, the bound that
// stands for infinity, the extremes, the infinities and a NaN among them) and
// every status.
void buildsolutions(kvrtask_t task) {
  double v = 0.1;
  auto vals = [&](int n) {
    std::vector<double> out(n);
    // v is shared by all the arrays and grows with every value, so an array stored in the wrong
    // place or for the wrong solution shows up in the comparison.
    for (double &x : out) x = (v += 1.0 / 3.0);
    return out;
  };
  // The lengths follow the data of builddata: two constraints, three variables and one cone.
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_SUPBAS}, skx[] = {KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX},
                skn[] = {KVR_SK_INF};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    std::vector<double> xc = vals(2), xx = vals(3), y = vals(2), slc = vals(2), suc = vals(2),
                        slx = vals(3), sux = vals(3), snx = vals(3);
    xx[0] = -0.0;
    xx[1] = -1e30;
    xc[1] = 4.9e-324;
    y[0] = std::numeric_limits<double>::max();
    slc[1] = 1e-310;
    suc[0] = std::numeric_limits<double>::infinity();
    sux[2] = -std::numeric_limits<double>::infinity();
    snx[1] = std::numeric_limits<double>::quiet_NaN();
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_GE(KVR_putsolution(task, w, skc, skx, skn, xc.data(), xx.data(), y.data(), slc.data(),
                              suc.data(), slx.data(), sux.data(), snx.data()),
              KVR_RES_OK);
  }
  // These lengths must agree with the task too: affine conic constraints of 2 and 1 entries, and
  // matrix variables of 3 and 1 stored entries. They are put into the interior solution alone.
  const std::vector<double> doty0 = vals(2), doty1 = vals(1), barx0 = vals(3), bars0 = vals(3),
                            barx1 = vals(1), bars1 = vals(1);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, doty0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 1, doty1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 1, barx1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 1, bars1.data()), KVR_RES_OK);
  // Statuses are set last: a put resets the solution status.
  const int32_t sta[3][2] = {
      {KVR_PRO_STA_PRIM_AND_DUAL_FEAS, KVR_SOL_STA_OPTIMAL},
      {KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED, KVR_SOL_STA_DUAL_ILLPOSED_CER},
      {KVR_PRO_STA_ILL_POSED, KVR_SOL_STA_INTEGER_OPTIMAL}};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    // The rows of sta are picked by the value of the solution type itself, so the rows must stand
    // in the order of these values, and the values must be 0, 1 and 2.
    kovrasol_putprosta(task, w, sta[w][0]);
    kovrasol_putsolsta(task, w, sta[w][1]);
  }
}

// Adds a second task with the same data as the first, so that a document written from task fits
// target, and a directory of its own for the files of each test.
class JsonSolutionDocuments : public JsonReading {
 protected:
  void SetUp() override {
    // The base class makes the environment that the second task needs, so it has to run first.
    JsonReading::SetUp();
    ASSERT_EQ(KVR_makeemptytask(env, &target), KVR_RES_OK);
    builddata(task);
    builddata(target);
    std::string tmpl = testing::TempDir() + "kovrajsonrXXXXXX";
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer;
    // dir takes the finished name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // target lives in the environment that the base class deletes at the end, so it goes before
    // that call.
    KVR_deletetask(&target);
    // The quotes keep a temporary path with blanks in one piece for the shell.
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    JsonReading::TearDown();
  }
  // Reads a document straight from memory, without a file or decompression. The solution reader
  // takes the stream and not the reader in r, and the source lives until it returns.
  KVRrescode_enum read(kvrtask_t t, const std::string &text) {
    source in(t, text);
    return kovrarjson_readsolution(t, in.s);
  }
  kvrtask_t target = nullptr;
  std::string dir;
};

TEST_F(JsonSolutionDocuments, RoundTripsBitExact) {
  buildsolutions(task);
  const std::string want = snapshot(task);
  for (const char *name : {"s.jtask", "s.jtask.gz", "s.jtask.zst", "pretty.jtask"}) {
    SCOPED_TRACE(name);
    const std::string p = dir + "/" + name;
    const bool pretty = std::strcmp(name, "pretty.jtask") == 0;
    // Set on every pass, since the task keeps the parameter: 0 for the first three names and 1 for
    // the pretty one.
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_JSON_INDENTATION, pretty), KVR_RES_OK);
    ASSERT_EQ(KVR_writejsonsol(task, p.c_str()), KVR_RES_OK);
    kvrtask_t back = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
    // The dimensions must be there before reading, since the document is checked against them and
    // does not bring them along.
    builddata(back);
    EXPECT_EQ(KVR_readjsonsol(back, p.c_str()), KVR_RES_OK);
    // The snapshots hold raw bytes; a plain true or false keeps them out of the failure message.
    EXPECT_TRUE(snapshot(back) == want);
    KVR_deletetask(&back);
  }
  // The infinities and the NaN among the values leave valid JSON.
  pythonjson::expectloads({dir + "/s.jtask", dir + "/pretty.jtask"});
}

TEST_F(JsonSolutionDocuments, OnlyTheTypesInTheDocumentChange) {
  buildsolutions(target);
  const double xx[] = {1, 2, 3};
  // task has no solution but this one, so the document that it writes holds the basic type alone.
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_BAS, xx), KVR_RES_OK);
  kovrasol_putsolsta(task, KVR_SOL_BAS, KVR_SOL_STA_PRIM_FEAS);
  // With its basic solution gone, target must get a new one from the document, while its interior
  // and integer solutions have to stay.
  ASSERT_EQ(KVR_deletesolution(target, KVR_SOL_BAS), KVR_RES_OK);
  const std::string p = dir + "/basic.jtask";
  ASSERT_EQ(KVR_writejsonsol(task, p.c_str()), KVR_RES_OK);

  // The expected state: the target's own interior and integer solutions and
  // the written basic one.
  kvrtask_t expected = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &expected), KVR_RES_OK);
  builddata(expected);
  buildsolutions(expected);
  ASSERT_EQ(KVR_deletesolution(expected, KVR_SOL_BAS), KVR_RES_OK);
  // The same two calls as for the written task, so that the items that were never set also have
  // equal bytes in the two snapshots.
  ASSERT_EQ(KVR_putxx(expected, KVR_SOL_BAS, xx), KVR_RES_OK);
  kovrasol_putsolsta(expected, KVR_SOL_BAS, KVR_SOL_STA_PRIM_FEAS);
  EXPECT_EQ(KVR_readjsonsol(target, p.c_str()), KVR_RES_OK);
  EXPECT_EQ(snapshot(target), snapshot(expected));
  KVR_deletetask(&expected);
}

TEST_F(JsonSolutionDocuments, WhatIsRead) {
  // Words beginning with near_ read as unknown; members other than the
  // solutions are passed over, problem data included.
  ASSERT_EQ(read(target,
                 "{\"$schema\":\"x\",\"Task/INFO\":{\"numvar\":[1,{]}},\"Task/name\":\"\\u00e9\","
                 "\"Task/data\":{\"var\":{\"bk\":[\"fx\"]}},\"Task/parameters\":{},"
                 "\"Task/solutions\":{\"integer\":{\"solsta\":\"near_optimal\","
                 "\"prosta\":\"near_prim_feas\",\"xx\":[1,2,3]},"
                 "\"integer\":{\"prosta\":\"prim_feas\",\"solsta\":\"near_integer_optimal\","
                 "\"xx\":[4,5,6e0],\"xx\":[7,8,9]}},\"Task/information\":{\"int32\":{}}} trailing"),
            KVR_RES_OK);
  int32_t numvar = 0, def = 0, prosta = -1, solsta = -1;
  ASSERT_EQ(KVR_getnumvar(target, &numvar), KVR_RES_OK);
  // The sizes and bounds in the document are ignored, and so is the text after its last brace.
  // "Task/INFO" even holds mismatched brackets: three open and three close, which is enough for
  // skipping to find its end.
  EXPECT_EQ(numvar, 3);
  ASSERT_EQ(KVR_solutiondef(target, KVR_SOL_ITG, &def), KVR_RES_OK);
  ASSERT_TRUE(def);
  std::vector<double> xx(3);
  ASSERT_EQ(KVR_getxx(target, KVR_SOL_ITG, xx.data()), KVR_RES_OK);
  // The last one wins twice: the second "integer" member replaces the first, and within it the
  // second "xx" replaces [4,5,6].
  EXPECT_EQ(xx, (std::vector<double>{7, 8, 9}));
  ASSERT_EQ(KVR_getsolsta(target, KVR_SOL_ITG, &solsta), KVR_RES_OK);
  ASSERT_EQ(KVR_getprosta(target, KVR_SOL_ITG, &prosta), KVR_RES_OK);
  // "near_integer_optimal" has become unknown, while "prim_feas" beside it is kept; the near_
  // words of the first "integer" member leave no trace.
  EXPECT_EQ(solsta, KVR_SOL_STA_UNKNOWN);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_FEAS);

  // Statuses alone define a solution; an empty member list stores nothing.
  ASSERT_EQ(read(target, "{\"Task/solutions\":{\"basic\":{\"prosta\":\"dual_feas\","
                         "\"solsta\":\"dual_feas\"}}}"),
            KVR_RES_OK);
  ASSERT_EQ(KVR_solutiondef(target, KVR_SOL_BAS, &def), KVR_RES_OK);
  EXPECT_TRUE(def);
  ASSERT_EQ(KVR_getsolsta(target, KVR_SOL_BAS, &solsta), KVR_RES_OK);
  EXPECT_EQ(solsta, KVR_SOL_STA_DUAL_FEAS);
  // Both documents below are accepted and change nothing. An object without any member, as in the
  // next test, is a format error instead.
  const std::string before = snapshot(target);
  EXPECT_EQ(read(target, "{\"Task/solutions\":{}}"), KVR_RES_OK);
  EXPECT_EQ(read(target, "{\"Task/name\":\"n\"}"), KVR_RES_OK);
  EXPECT_TRUE(snapshot(target) == before);
}

TEST_F(JsonSolutionDocuments, MalformedDocumentsStoreNothing) {
  buildsolutions(target);
  const std::string before = snapshot(target);
  const std::string head = "{\"Task/solutions\":{";
  // Leaves three braces open, those of the interior solution, of the solutions and of the
  // document, so that a case can add one member and close them with "}}}".
  const std::string itr = head + "\"interior\":{\"prosta\":\"unknown\",\"solsta\":\"optimal\"";
  // As a rule, broken numbers and brackets give the syntax error, unknown names and words the
  // format error, an absent status the missing data error, and a wrong length or an item that the
  // solution type does not have the data error. A missing comma depends on the place: a format
  // error between the members of the document, a syntax error further in. Where message is null,
  // only the code is compared.
  const struct {
    std::string text;
    KVRrescode_enum code;
    const char *message;
  } cases[] = {
      {"", KVR_RES_ERR_JSON_FORMAT, "Error in JSON Task file at 1:1."},
      {"{}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {"[]", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {"{\"Task/name\":\"x\" \"a\":1}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {"{\"Task/name\":\"x\"", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {"{\"Task/data\":true}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {"{\"Task/INFO\":1}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {"{\"Task/solutions\":[]}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {head + "\"primal\":{}}}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {head + "\"basic\":{} \"integer\":{}}}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {itr + ",\"xx\":[1,2", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {itr + ",\"xx\":[1.,2,3]}}}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {itr + ",\"xx\":[nan,2,3]}}}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {itr + ",\"xx\":\"1\"}}}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {itr + ",\"skx\":\"bas\"}}}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {itr + ",\"skx\":[\"bas\",\"BAS\",\"low\"]}}}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {itr + ",\"foo\":[]}}}", KVR_RES_ERR_JSON_FORMAT, nullptr},
      {itr + " \"xx\":[]}}}", KVR_RES_ERR_JSON_SYNTAX, nullptr},
      {head + "\"interior\":{\"prosta\":\"unknown\",\"solsta\":\"OPTIMAL\"}}}",
       KVR_RES_ERR_JSON_FORMAT, nullptr},
      {head + "\"interior\":{\"solsta\":\"optimal\",\"xx\":[1,2,3]}}}",
       KVR_RES_ERR_JSON_MISSING_DATA,
       "The data item 'prosta' is missing in the section 'solutions[interior]'."},
      {head + "\"basic\":{\"prosta\":\"unknown\"}}}", KVR_RES_ERR_JSON_MISSING_DATA, nullptr},
      {itr + ",\"xx\":[1,2,3,4]}}}", KVR_RES_ERR_JSON_DATA,
       "Inconsistent data in a JSON Task file: solutions[interior][xx]."},
      {itr + ",\"skn\":[]}}}", KVR_RES_ERR_JSON_DATA, nullptr},
      {itr + ",\"doty\":[[1,2]]}}}", KVR_RES_ERR_JSON_DATA, nullptr},
      {itr + ",\"barx\":[[1,2],[3]]}}}", KVR_RES_ERR_JSON_DATA,
       "Inconsistent data in a JSON Task file: solutions[interior][barx]."},
      {itr + ",\"bars\":[[1,2,3]]}}}", KVR_RES_ERR_JSON_DATA, nullptr},
      {head + "\"basic\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"skn\":[\"bas\"]}}}",
       KVR_RES_ERR_JSON_DATA,
       "Inconsistent data in a JSON Task file: solutions[basic][skn]."},
      {head + "\"integer\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"y\":[1,2]}}}",
       KVR_RES_ERR_JSON_DATA,
       "Inconsistent data in a JSON Task file: solutions[integer][y]."},
      {head + "\"integer\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"barx\":[[1,2,3],[]]}}}",
       KVR_RES_ERR_JSON_DATA,
       "Inconsistent data in a JSON Task file: solutions[integer][barx]."},
      // A valid basic solution ahead of a bad interior one is not stored either.
      {head + "\"basic\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"xx\":[1,2,3]},"
                 "\"interior\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"xc\":[1]}}}",
       KVR_RES_ERR_JSON_DATA, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // All the cases share one target. That works because none of them may change it, so the
    // snapshot taken at the start stays the right one.
    EXPECT_EQ(read(target, c.text), c.code);
    if (c.message) {
      EXPECT_EQ(lastmessage(target), c.message);
    }
    EXPECT_TRUE(snapshot(target) == before);
  }
}

TEST_F(JsonSolutionDocuments, ShortAccDualFoundWhileStoring) {
  // The ACC duals are compared with the dimensions only when they are stored:
  // what was stored before stays.
  EXPECT_EQ(read(target,
                 "{\"Task/solutions\":{\"interior\":{\"prosta\":\"unknown\",\"solsta\":\"unknown\","
                 "\"xx\":[4,5,6],\"doty\":[[1],[2]]},\"basic\":{\"prosta\":\"unknown\","
                 "\"solsta\":\"optimal\",\"xx\":[1,2,3]}}}"),
            KVR_RES_ERR_JSON_DATA);
  // The first row of "doty" has one entry where two are needed. The number of rows is right, so
  // the early check passes, while a single row, as in the test above, is refused before anything
  // is stored.
  std::vector<double> xx(3);
  ASSERT_EQ(KVR_getxx(target, KVR_SOL_BAS, xx.data()), KVR_RES_OK);
  // The basic solution stands after the faulty interior one in the document and is stored all the
  // same.
  EXPECT_EQ(xx, (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(KVR_getxx(target, KVR_SOL_ITR, xx.data()), KVR_RES_OK);
  EXPECT_EQ(xx, (std::vector<double>{4, 5, 6}));
}

TEST_F(JsonSolutionDocuments, Files) {
  const std::string missing = dir + "/none.jtask";
  EXPECT_EQ(KVR_readjsonsol(target, missing.c_str()), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_readjsonsol(nullptr, missing.c_str()), KVR_RES_ERR_NULL_TASK);
  // A null name is an error here; there is no parameter to fall back on as there is for
  // KVR_readdata.
  EXPECT_EQ(KVR_readjsonsol(target, nullptr), KVR_RES_ERR_INVALID_FILE_NAME);
  const std::string bad = dir + "/bad.jtask";
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before it is read.
  std::ofstream(bad) << "{\"Task/solutions\":{\"basic\":{\"prosta\":1}}}";
  EXPECT_EQ(KVR_readjsonsol(target, bad.c_str()), KVR_RES_ERR_JSON_SYNTAX);
  // The 1 stands where the string of a status should begin: the key "prosta" fills columns 29 to
  // 36, and the colon is in column 37.
  EXPECT_EQ(lastmessage(target), "Syntax error at 1:38.");
}

}  // namespace kovrajsonread_test
