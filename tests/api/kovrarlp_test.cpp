// LP reader: the format's edge cases read through KVR_readlpstring, and the
// positions of syntax errors.
#include "api/kovrarlp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "allocfail.h"
#include "api/kovrarptf.h"
#include "conictask.h"
#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"
#include "lptask.h"

namespace kovrarlp_test {

// Texts are read one after another into the fixture's one task, and dumps are compared whole, so a
// name, bound or integer mark left over from an earlier read would show up as a difference in a
// later row.
class LpRead : public conictask::TaskFixture {
 protected:
  KVRrescode_enum read(const std::string &text) {
    // Messages of the previous read are dropped first: the tests look at rep.texts.back(), which
    // must come from this read.
    rep.clear();
    return KVR_readlpstring(task, text.c_str());
  }
  std::string dump() { return lptask::dump(task); }
};

// Text to the canonical dump of what it reads as.
TEST_F(LpRead, EdgeCases) {
  // In the dump a term is coefficient*variable index, and bk is the bound key: 0 lower, 1 upper, 2
  // fixed, 3 free, 4 range. Quadratic entries belong to a form with a factor 1/2 in front and list
  // the lower triangle. So x^2 alone is q(0,0)=2, while [ x*y ]/2 is q(1,0)=0.5, since the
  // mirrored entry supplies the other half.
  struct Case {
    // A binary section cuts bounds down to 0..1 instead of replacing them: the lower side becomes
    // the larger of the old one and 0, the upper the smaller of the old one and 1. So x = 3 ends
    // as lo 3 up 1; such an empty range is kept and the read still succeeds. A variable that a
    // general section has already made integer is not cut: general x binary x leaves it without an
    // upper side.
    const char *text, *expect;
  } cases[] = {
      {"MAXIMIZE x end", "max 1*0\nx[0] bk0 lo 0\n"},
      {"Max x end", "max 1*0\nx[0] bk0 lo 0\n"},
      {"maximum x end", "max 1*0\nx[0] bk0 lo 0\n"},
      {"min\n x\nst\n c: x >= 1\nend", "min 1*0\nc: 1*0 bk0 lo 1\nx[0] bk0 lo 0\n"},
      {"min x ST c: x >= 1 end", "min 1*0\nc: 1*0 bk0 lo 1\nx[0] bk0 lo 0\n"},
      {"min x s.t. c: x >= 1 end", "min 1*0\nc: 1*0 bk0 lo 1\nx[0] bk0 lo 0\n"},
      {"min x subject to c: x >= 1 end", "min 1*0\nc: 1*0 bk0 lo 1\nx[0] bk0 lo 0\n"},
      {"min x SUBJ TO\nc: x >= 1 end", "min 1*0\nc: 1*0 bk0 lo 1\nx[0] bk0 lo 0\n"},
      // no blanks
      {"min st x+y<=3 end", "min\n: 1*0 1*1 bk1 up 3\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      // numbers glued to names
      {"min 2x + x2 + 2e1y end", "min 2*0 1*1 20*2\nx[0] bk0 lo 0\nx2[1] bk0 lo 0\ny[2] bk0 lo 0\n"},
      // x + 0 y + z: y exists, two coefficients
      {"min x + 0 y + z end",
       "min 1*0 1*2\nx[0] bk0 lo 0\ny[1] bk0 lo 0\nz[2] bk0 lo 0\n"},
      // signs combine; constants move to the right
      {"min - x + - 3 st c: x - 5 <= 3 end",
       "min -1*0 + -3\nc: 1*0 bk1 up 8\nx[0] bk0 lo 0\n"},
      // x + y - x keeps x with 0
      {"min st c: x + y - x >= 1 end", "min\nc: 1*1 bk0 lo 1\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      // a constant alone
      {"min st c: 3 >= 1 end", "min\nc: bk0 lo -2\n"},
      // quadratic blocks with and without /2
      {"min [x^2] end", "min q(0,0)=2\nx[0] bk0 lo 0\n"},
      {"min [2 x^2]/2 end", "min q(0,0)=2\nx[0] bk0 lo 0\n"},
      {"min [ x*y ]/2 end", "min q(1,0)=0.5\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      {"min [ x*y + y*x ]/2 end", "min q(1,0)=1\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      {"min - [ x*x - 3 y^2 ] end", "min q(0,0)=-2 q(1,1)=6\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      {"min [] end", "min\n"},
      {"min st q: x + [x^2 + x*y ]/2 <= 1 end",
       "min\nq: 1*0 q(0,0)=1 q(1,0)=0.5 bk1 up 1\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      // range labels and infinite right-hand sides
      {"min st r:: 1 <= x + y <= 4 end",
       "min\nr: 1*0 1*1 bk4 lo 1 up 4\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      {"min st r:: 5 >= x >= 2 end", "min\nr: 1*0 bk4 lo 2 up 5\nx[0] bk0 lo 0\n"},
      {"min st r:: -1 <= x <= inf end", "min\nr: 1*0 bk0 lo -1\nx[0] bk0 lo 0\n"},
      {"min st r:: 5 >= x >= -infinity end", "min\nr: 1*0 bk1 up 5\nx[0] bk0 lo 0\n"},
      {"min st c: x <= +inf end", "min\nc: 1*0 bk3\nx[0] bk0 lo 0\n"},
      // the rest of the line is read: two constraints on one line
      {"min st a: x >= 1 b: y <= 2\nend",
       "min\na: 1*0 bk0 lo 1\nb: 1*1 bk1 up 2\nx[0] bk0 lo 0\ny[1] bk0 lo 0\n"},
      // bound forms
      {"min x + y + z + w + v + u bounds x free y <= 4 z >= -2 w = 3 -1 <= v <= 1 "
       "5 >= u >= -inf end",
       "min 1*0 1*1 1*2 1*3 1*4 1*5\nx[0] bk3\ny[1] bk4 lo 0 up 4\nz[2] bk0 lo -2\n"
       "w[3] bk2 lo 3\nv[4] bk4 lo -1 up 1\nu[5] bk1 up 5\n"},
      {"min x bounds -inf <= x <= inf end", "min 1*0\nx[0] bk3\n"},
      {"min x bounds x FREE end", "min 1*0\nx[0] bk3\n"},
      // a variable first named in the bounds takes its bounds there
      {"min x bounds y <= 5 end", "min 1*0\nx[0] bk0 lo 0\ny[1] bk4 lo 0 up 5\n"},
      // v <= x alone sets the lower side
      {"min x bounds 2 <= x end", "min 1*0\nx[0] bk0 lo 2\n"},
      // integer sections
      {"min x + y st c: x + y >= 1 general x integers y end",
       "min 1*0 1*1\nc: 1*0 1*1 bk0 lo 1\nx[0] bk0 lo 0 int\ny[1] bk4 lo 0 up 1 int\n"},
      {"min x general x binary x end", "min 1*0\nx[0] bk0 lo 0 int\n"},
      {"min x binaries x general x end", "min 1*0\nx[0] bk4 lo 0 up 1 int\n"},
      {"min x bounds x = 3 bin x end", "min 1*0\nx[0] bk4 lo 3 up 1 int\n"},
      {"min x bounds x <= -2 bin x end", "min 1*0\nx[0] bk4 lo 0 up -2 int\n"},
      {"min x gen y end", "min 1*0\nx[0] bk0 lo 0\ny[1] bk2 lo 0 int\n"},
      // keywords as quoted names, comments
      {"min \"end\" + \"bin\" \\ comment\n + \"inf\" end",
       "min 1*0 1*1 1*2\nend[0] bk0 lo 0\nbin[1] bk0 lo 0\ninf[2] bk0 lo 0\n"},
      {"max \"my obj\": x end", "max 1*0\nx[0] bk0 lo 0\n"},
      {"max end", "max\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    if (read(c.text) != KVR_RES_OK) {
      // A failed read is recorded and the row left, as its dump has nothing to be compared with;
      // the later rows still run. The emptiness check is needed because back() on an empty vector
      // is undefined.
      ADD_FAILURE() << (rep.texts.empty() ? "" : rep.texts.back());
      continue;
    }
    EXPECT_EQ(dump(), c.expect);
  }
}

TEST_F(LpRead, ObjectiveName) {
  ASSERT_EQ(read("max \"my obj\": x end"), KVR_RES_OK);
  char name[64];
  ASSERT_EQ(KVR_getobjname(task, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "my obj");
  // The second text has no label and must bring the name back to obj, so the name from the first
  // read does not survive in the task.
  ASSERT_EQ(read("max x end"), KVR_RES_OK);
  ASSERT_EQ(KVR_getobjname(task, sizeof name, name), KVR_RES_OK);
  EXPECT_STREQ(name, "obj");
}

// Failures: code and the line:column of the message.
TEST_F(LpRead, Errors) {
  struct Case {
    const char *text;
    KVRrescode_enum code;
    // Line and column count from 0. In min - - x the position is the second minus, column 6; for
    // c: x >= +inf it is the relation, column 12, not the inf after it. A text that just stops is
    // reported one past its last character, so min x gives 0:5. Errors about the missing end carry
    // the line alone.
    const char *where;
  } cases[] = {
      {"", KVR_RES_ERR_LP_FILE_FORMAT, "0:0."},
      {"maximise x end", KVR_RES_ERR_LP_FILE_FORMAT, "0:0."},
      {"min - - x end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
      {"min\nx\n) end", KVR_RES_ERR_LP_FILE_FORMAT, "2:0."},
      {"min 2e\nx end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
      {"min 2ex end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
      {"min 2e+ end", KVR_RES_ERR_LP_FILE_FORMAT, "0:7."},
      {"min x", KVR_RES_ERR_LP_FILE_FORMAT, "0:5."},
      {"min x subject  to c: x >= 1 end", KVR_RES_ERR_READ_LP_MISSING_END_TAG, "0."},
      {"min x subject\tto c: x >= 1 end", KVR_RES_ERR_READ_LP_MISSING_END_TAG, "0."},
      {"min [x*y]/2 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:"},
      {"min [x^3] end", KVR_RES_ERR_LP_FILE_FORMAT, "0:7."},
      {"min [x^2]/4 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:10."},
      {"min [x ] end", KVR_RES_ERR_LP_FILE_FORMAT, "0:7."},
      {"min [2] end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
      {"min [x^2] + [y^2] end", KVR_RES_ERR_LP_FILE_FORMAT, "0:12."},
      {"min st c: x end", KVR_RES_ERR_LP_FILE_FORMAT, "0:12."},
      {"min st c: x >= end", KVR_RES_ERR_LP_FILE_FORMAT, "0:15."},
      {"min st c: x >= +inf end", KVR_RES_ERR_LP_FILE_FORMAT, "0:12."},
      {"min st c: x = inf end", KVR_RES_ERR_LP_FILE_FORMAT, "0:12."},
      {"min st r:: 1 <= x >= 2 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:18."},
      {"min st r:: x <= 2 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:11."},
      {"min st r:: 1 <= x <= -inf end", KVR_RES_ERR_LP_FILE_FORMAT, "0:18."},
      // the rest of the line is read, not skipped: x after 2 is reported
      {"min st c1: x + y >= 2 x\nend", KVR_RES_ERR_LP_FILE_FORMAT, "1:0."},
      {"min x bounds x <= 4 x free end", KVR_RES_ERR_LP_FILE_FORMAT, "0:22."},
      {"min x bounds x <= 4 x <= 5 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:22."},
      {"min x bounds 1 <= x >= 0 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:20."},
      {"min x bounds 1 <= x = 0 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:20."},
      {"min x bounds x = inf end", KVR_RES_ERR_LP_FILE_FORMAT, "0:17."},
      {"min x bounds 1 x end", KVR_RES_ERR_LP_FILE_FORMAT, "0:15."},
      {"min x general x general y end", KVR_RES_ERR_LP_FILE_FORMAT, "0:16."},
      {"min x general x\nbounds x <= 1 end", KVR_RES_ERR_READ_LP_MISSING_END_TAG, "line: 1."},
      {"min x bounds x <= 1", KVR_RES_ERR_LP_FILE_FORMAT, "0:19."},
      {"min x ; end", KVR_RES_ERR_READ_LP_MISSING_END_TAG, "0."},
      {"min x \x01 end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
      {"min x \xff end", KVR_RES_ERR_LP_FILE_FORMAT, "0:6."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.code);
    ASSERT_FALSE(rep.texts.empty());
    const std::string &t = rep.texts.back();
    if (c.code == KVR_RES_ERR_LP_FILE_FORMAT) {
      EXPECT_EQ(t.rfind("Syntax error in an LP file at: ", 0), 0u) << t;
    }
    // The full stop in where closes the number, so 0:6. is not satisfied by 0:61. The row with 0:
    // leaves the column open.
    EXPECT_NE(t.find(c.where), std::string::npos) << t;
  }
  // These two calls bypass read(), which builds a std::string and so cannot pass a null text, and
  // which uses the fixture's task.
  EXPECT_EQ(KVR_readlpstring(task, nullptr), KVR_RES_ERR_LP_FILE_FORMAT);
  EXPECT_EQ(KVR_readlpstring(nullptr, "min end"), KVR_RES_ERR_NULL_TASK);
}

// x = v -> constraint: a disjunction, on one line too; the variable must be binary.
TEST_F(LpRead, Indicators) {
  // The indicator becomes a choice: either x = 0, or x = 1 together with y + 2 z <= 3. That is two
  // terms with three conditions in all, with constants 0, 1 and 3, built on two affine
  // expressions: index 0 for y + 2 z and index 1 for x. Just c2 is left as an ordinary constraint.
  // The two texts differ only in the line break before the arrow.
  for (const char *text : {"min st c: x = 1 -> y + 2 z <= 3 c2: y >= 1 bin x end",
                           "min st c: x = 1\n -> y + 2 z <= 3\nc2: y >= 1 bin x end"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(read(text), KVR_RES_OK) << (rep.texts.empty() ? "" : rep.texts.back());
    int32_t m = 0;
    int64_t ndjc = 0, numafe = 0;
    KVR_getnumcon(task, &m);
    KVR_getnumdjc(task, &ndjc);
    KVR_getnumafe(task, &numafe);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(ndjc, 1);
    EXPECT_EQ(numafe, 2);
    int64_t numterms = 0, numdom = 0;
    KVR_getdjcnumterm(task, 0, &numterms);
    KVR_getdjcnumdomain(task, 0, &numdom);
    EXPECT_EQ(numterms, 2);
    EXPECT_EQ(numdom, 3);
    double b[3];
    int64_t afes[3], sizes[2];
    ASSERT_EQ(KVR_getdjcb(task, 0, b), KVR_RES_OK);
    ASSERT_EQ(KVR_getdjcafeidxlist(task, 0, afes), KVR_RES_OK);
    ASSERT_EQ(KVR_getdjctermsizelist(task, 0, sizes), KVR_RES_OK);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(b[2], 3.0);
    EXPECT_EQ(afes[0], 1);
    EXPECT_EQ(afes[2], 0);
    EXPECT_EQ(sizes[1], 2);
  }
  EXPECT_EQ(read("min st c: x = 1 -> y <= 3 end"), KVR_RES_ERR_LP_INDICATOR_VAR);
  EXPECT_TRUE(rep.said("The indicator variable 'x' (0) was not declared binary."));
  // The left side of the arrow takes a bare variable: a coefficient of 2 and the value 2 are
  // syntax errors. So are the quadratic body and the right-hand side of -3 in the rows after them.
  EXPECT_EQ(read("min st c: 2 x = 1 -> y <= 3 bin x end"), KVR_RES_ERR_LP_FILE_FORMAT);
  EXPECT_EQ(read("min st c: x = 2 -> y <= 3 bin x end"), KVR_RES_ERR_LP_FILE_FORMAT);
  EXPECT_EQ(read("min st c: x = 1 -> [y^2] <= 3 bin x end"), KVR_RES_ERR_LP_FILE_FORMAT);
  EXPECT_EQ(read("min st c: x = 1 -> y <= -3 bin x end"), KVR_RES_ERR_LP_FILE_FORMAT);
}

// Damaged texts (bytes changed, cut short) fail with a code or read; the
// sanitizers watch for anything worse.
TEST_F(LpRead, DamagedTexts) {
  // The base text mixes a quadratic objective, a range, an indicator, a quoted name and three
  // closing sections, so that edits land in many parts of the grammar. It has to read as it
  // stands, or the failures below would not come from the damage.
  const std::string base =
      "maximize\n obj: 3 x + 2e1 y - [ x^2 + 2 x * y ]/2 + 4\nsubject to\n"
      " c1: x + y <= 4\n r:: -2 <= x - y <= 5\n ind: b = 1 -> x + y >= 1\n"
      " \"q c\": [ y ^ 2 ] <= 9\nbounds\n x free\n -3 <= y <= inf\n b <= 1\n"
      "general\n y\nbinary\n b\nend\n";
  ASSERT_EQ(read(base), KVR_RES_OK) << rep.texts.back();
  const char alphabet[] = "+-*^/[]:=<>. \n\\\"0123456789exinfbd";
  // The fixed seed gives the same 400 texts on each run, so a failure can be repeated. The product
  // wraps modulo 2^32, which is defined for unsigned values. rnd takes a remainder by n, so n must
  // not be 0; four edits of at most five characters cannot empty the base text.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int k = 0; k < 400; ++k) {
    std::string text = base;
    const int edits = 1 + rnd(4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rnd(static_cast<uint32_t>(text.size()));
      if (rnd(4) == 0)
        text.erase(at, 1 + rnd(5));
      else
        text[at] = alphabet[rnd(sizeof alphabet - 1)];
    }
    if (rnd(8) == 0) text.resize(rnd(static_cast<uint32_t>(text.size())));
    // An edit may leave a valid text, so no particular code is expected; the test asks that a
    // failure comes with a message.
    const KVRrescode_enum r = read(text);
    if (r != KVR_RES_OK) {
      EXPECT_FALSE(rep.texts.empty()) << text;
    }
  }
}

// Only the given length is read; the count tells how far the number went.
// A read whose allocations fail answers out of space, never unknown.
TEST(LpReadAllocations, EveryFailureAnswersSpace) {
  allocfail_sweep([](kvrenv_t env) {
    // r keeps the first failure: the read is skipped when the task could not be made.
    // KVR_deletetask runs on both paths, so a run gives back its task before its code goes to the
    // sweep.
    kvrtask_t task = nullptr;
    KVRrescode_enum r = KVR_makeemptytask(env, &task);
    if (r == KVR_RES_OK)
      r = KVR_readlpstring(task,
                           "minimize obj: 2 x + [ x ^ 2 ] / 2\nsubject to\n c1: x + y >= 1\n"
                           " c2: x - 3 y <= 4\nbounds\n y <= 8\ngeneral\n y\nend\n");
    KVR_deletetask(&task);
    return r;
  });
}

TEST(LpNumber, ParseDouble) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  dtoaenv *conv = dtoaenv_create(sys);
  ASSERT_NE(conv, nullptr);
  // The 300 ones are about 1.11e299 and the exponent brings them back to 1.11, so digits and
  // exponent must be weighed together; the count is 300 + 5 = 305. 1e400 is too large for a double
  // and gives infinity, still with its full count of 5.
  struct Case {
    std::string token;
    uint64_t len;
    double value;
    uint64_t count;
  } cases[] = {
      {"0.1", 3, 0.1, 3},
      {"1e400", 5, INFINITY, 5},
      {"12abc", 5, 12.0, 2},
      {"", 0, 0.0, 0},
      {"2.5e1999", 5, 25.0, 5},  // not NUL-terminated after its length
      {".", 1, 0.0, 0},
      {std::string(300, '1') + "e-299", 305, 1.1111111111111111, 305},
  };
  for (const Case &c : cases) {
    // v starts at -1 so that the rows with a count of 0 also show that 0.0 was stored.
    double v = -1;
    EXPECT_EQ(ptf::parsedouble(conv, c.len, c.token.data(), &v), c.count) << c.token;
    EXPECT_EQ(v, c.value) << c.token;
  }
  dtoaenv_destroy(&conv);
  sysenv_destroy(&sys);
}

}  // namespace kovrarlp_test
