// LP writer: the exact lines of a small task, the checks, the names it will
// not write as they stand, and random tasks read back by the LP reader.
#include "api/kovrawlp.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conictask.h"
#include "cpub/gio.h"
#include "lptask.h"

namespace kovrawlp_test {

// Collects the bytes; with limit set, refuses everything past limit bytes.
class StringSink : public KVR::IO::AbstractWriter {
 public:
  // This sink is built without a system environment, unlike the one in the CBF tests.
  StringSink() : AbstractWriter(nullptr) {}
  uint64_t rawwrite(const void *data, uint64_t n) override {
    // A chunk that would pass the limit is refused whole, so text may stop short of limit.
    if (text.size() + n > limit) return 0;
    text.append(static_cast<const char *>(data), n);
    return n;
  }
  void dispose() override {}
  std::string text;
  uint64_t limit = UINT64_MAX;
};

class LpWrite : public conictask::TaskFixture {
 protected:
  KVRrescode_enum write(kvrtask_t t, std::string &text, int32_t generic = 0) {
    StringSink sink;
    KVRrescode_enum r = kovrawlp_write(t, generic, &sink);
    // The text is handed back on failure too, replacing what the caller had. That lets a test see
    // that a refused task produced no output.
    text = sink.text;
    return r;
  }
  // The text after the banner line.
  static std::string body(const std::string &text) {
    // The banner holds a version, so only its fixed beginning is checked and the rest of the line
    // is dropped. Expected texts then do not depend on the version.
    EXPECT_EQ(text.rfind("\\ Created by KOVRA version ", 0), 0u);
    return text.substr(text.find('\n') + 1);
  }
  // Names are given from index 0, so the task must have no variables when this is called.
  void named(int32_t n) {
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j)
      ASSERT_EQ(KVR_putvarname(task, j, ("v" + std::to_string(j)).c_str()), KVR_RES_OK);
  }
};

TEST_F(LpWrite, ExampleLines) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 3), KVR_RES_OK);
  const char *vn[] = {"x", "y", "z"}, *cn[] = {"c1", "c2", "c3"};
  for (int k = 0; k < 3; ++k) {
    KVR_putvarname(task, k, vn[k]);
    KVR_putconname(task, k, cn[k]);
  }
  KVR_putobjname(task, "profit");
  KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  KVR_putcj(task, 0, 3);
  KVR_putcj(task, 2, -1);
  KVR_putcfix(task, -5);
  // The lower triangle of Q has (0,0) = 2 and (1,0) = 1. Inside the bracket that is halved, the
  // off-diagonal entry counts for both (1,0) and (0,1), so it appears as 2 y * x while the
  // diagonal stays 2 x ^ 2. Variable y has no cost but is still listed, as 0 y.
  const int32_t qi[] = {0, 1}, qj[] = {0, 0};
  const double qv[] = {2, 1};
  ASSERT_EQ(KVR_putqobj(task, 2, qi, qj, qv), KVR_RES_OK);
  const int32_t r0[] = {0, 1}, r1[] = {0, 2}, r2[] = {1, 2};
  const double v0[] = {1, 2}, v1[] = {1, -1}, v2[] = {4, 1};
  KVR_putarow(task, 0, 2, r0, v0);
  KVR_putarow(task, 1, 2, r1, v1);
  KVR_putarow(task, 2, 2, r2, v2);
  KVR_putconbound(task, 0, KVR_BK_UP, -INFINITY, 10);
  KVR_putconbound(task, 1, KVR_BK_LO, 1, INFINITY);
  KVR_putconbound(task, 2, KVR_BK_FX, 4, 4);
  KVR_putvarbound(task, 0, KVR_BK_LO, 0, INFINITY);
  KVR_putvarbound(task, 1, KVR_BK_UP, -INFINITY, 5);
  KVR_putvarbound(task, 2, KVR_BK_RA, 0, 3);
  KVR_putvartype(task, 2, KVR_VAR_TYPE_INT);
  std::string text;
  ASSERT_EQ(write(task, text), KVR_RES_OK);
  EXPECT_EQ(body(text),
            "maximize\n"
            " profit:  + 3 x + 0 y - z + [ + 2 x ^ 2 + 2 y * x ]/2 - 5\n"
            "subject to\n"
            " c1:  + x + 2 y <= 10\n"
            " c2:  + x - z >= 1\n"
            " c3:  + 4 y + z = 4\n"
            "bounds\n"
            " 0 <= x <= +infinity\n"
            " -infinity <= y <= 5\n"
            " 0 <= z <= 3\n"
            "general\n"
            "  z\n"
            "end\n");
  // and back
  kvrtask_t back = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
  EXPECT_EQ(KVR_readlpstring(back, text.c_str()), KVR_RES_OK);
  EXPECT_EQ(lptask::dump(back), lptask::dump(task));
  KVR_deletetask(&back);
}

// Without an objective name the label is left out, and without constraints there is no "subject
// to" section. A fixed variable is written as a range with equal ends, and coefficients of 1 or -1
// as a bare sign.
TEST_F(LpWrite, SmallForms) {
  named(2);
  KVR_putvarbound(task, 0, KVR_BK_FX, 2, 2);
  KVR_putvarbound(task, 1, KVR_BK_FR, -INFINITY, INFINITY);
  KVR_putcj(task, 0, -1);
  KVR_putcj(task, 1, 0.5);
  std::string text;
  ASSERT_EQ(write(task, text), KVR_RES_OK);
  EXPECT_EQ(body(text), "minimize\n  - v0 + 0.5 v1\nbounds\n 2 <= v0 <= 2\n v1 free\nend\n");
  ASSERT_EQ(KVR_putcj(task, 1, 1e-7), KVR_RES_OK);
  ASSERT_EQ(write(task, text), KVR_RES_OK);
  EXPECT_NE(text.find(" + 1e-07 v1"), std::string::npos) << text;
}

// A row without terms (none, or zeros only) has a zero term on the first
// variable, which other LP readers take and this one reads back as the empty row.
TEST_F(LpWrite, EmptyRowsGetAZeroTerm) {
  named(2);
  ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_UP, -INFINITY, 0.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_LO, 1.0, INFINITY), KVR_RES_OK);
  // Row 0 never receives an entry, while row 1 is given an explicit zero. Both must come out as 0
  // v0 with their own bound.
  ASSERT_EQ(KVR_putaij(task, 1, 1, 0.0), KVR_RES_OK);
  std::string text;
  ASSERT_EQ(write(task, text), KVR_RES_OK);
  EXPECT_NE(text.find("  0 v0 <= 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  0 v0 >= 1\n"), std::string::npos) << text;
  kvrtask_t back = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
  ASSERT_EQ(KVR_readlpstring(back, text.c_str()), KVR_RES_OK);
  // The counts start at -1 so that a 0 below can only have come from the getter.
  int32_t numcon = 0, nz0 = -1, nz1 = -1;
  KVR_getnumcon(back, &numcon);
  KVR_getarownumnz(back, 0, &nz0);
  KVR_getarownumnz(back, 1, &nz1);
  EXPECT_EQ(numcon, 2);
  EXPECT_EQ(nz0, 0);
  EXPECT_EQ(nz1, 0);
  KVR_deletetask(&back);
}

TEST_F(LpWrite, Checks) {
  std::string text;
  EXPECT_EQ(write(task, text), KVR_RES_ERR_LP_EMPTY);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  KVR_putconbound(task, 0, KVR_BK_LO, 0, INFINITY);
  // A constraint alone is not enough: the missing variable is what fails. The opposite case,
  // variables without constraints, is written normally in SmallForms.
  EXPECT_EQ(write(task, text), KVR_RES_ERR_LP_EMPTY);
  EXPECT_TRUE(rep.said("A problem with no variables or constraints cannot be written to a LP "
                       "formatted file."));
  named(1);
  KVR_putconbound(task, 0, KVR_BK_RA, 0, 1);
  // The parameter is on for the next two checks to show that it does not cover ranged and free
  // constraints; they are refused regardless, and before any byte is written.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, 1), KVR_RES_OK);
  EXPECT_EQ(write(task, text), KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_RANGED_CONSTRAINTS);
  EXPECT_TRUE(text.empty());
  KVR_putconbound(task, 0, KVR_BK_FR, -INFINITY, INFINITY);
  EXPECT_EQ(write(task, text), KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_FREE_CONSTRAINTS);
  // An ordinary bound again, so that the disjunctive constraint is the one thing left that the
  // format cannot hold.
  KVR_putconbound(task, 0, KVR_BK_LO, 0, INFINITY);
  ASSERT_EQ(KVR_appenddjcs(task, 1), KVR_RES_OK);
  EXPECT_EQ(write(task, text), KVR_RES_OK);  // left out when asked
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, 0), KVR_RES_OK);
  EXPECT_EQ(write(task, text), KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_DISJUNCTIVE_CONSTRAINTS);
}

// Names the reader would not read back as the same name make the writer use
// generated names; the file then reads back.
TEST_F(LpWrite, NamesThatDoNotReadBack) {
  for (const char *bad : {"", "max", "End", ")x", "/x", "\"x", "x y", "a[1]", "subject", "2x",
                          "x:y", "inf"}) {
    SCOPED_TRACE(bad);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    KVR_putresponsefunc(t, conictask::Reports::fn, &rep);
    KVR_appendvars(t, 2);
    KVR_appendcons(t, 1);
    // A valid name next to the bad one. It is replaced as well, since the text is expected to hold
    // x0 and x1: one unusable name switches all variables to generic names.
    KVR_putvarname(t, 0, "ok");
    KVR_putvarname(t, 1, bad);
    KVR_putconname(t, 0, bad);
    const int32_t sub[] = {0, 1};
    const double val[] = {1, 1};
    KVR_putarow(t, 0, 2, sub, val);
    KVR_putconbound(t, 0, KVR_BK_UP, -INFINITY, 1);
    rep.clear();
    std::string text;
    ASSERT_EQ(write(t, text), KVR_RES_OK);
    EXPECT_NE(text.find(" + x0 + x1"), std::string::npos) << text;
    EXPECT_NE(text.find(" con0: "), std::string::npos) << text;
    // One warning for the variables, even though the constraint carries the same bad name.
    EXPECT_TRUE(std::count(rep.codes.begin(), rep.codes.end(),
                           KVR_RES_WRN_WRITE_LP_INVALID_VAR_NAMES) == 1);
    kvrtask_t back = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
    EXPECT_EQ(KVR_readlpstring(back, text.c_str()), KVR_RES_OK) << text;
    // The task read back is named x0, x1 and con0, so its names differ from those of t, and dump
    // is called with false where the other tests keep its default.
    EXPECT_EQ(lptask::dump(back, false), lptask::dump(t, false));
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
  named(2);
  // Both names are valid on their own; it is the duplicate that forces generic names, with a
  // message giving both indices.
  KVR_putvarname(task, 1, "v0");
  std::string text;
  ASSERT_EQ(write(task, text), KVR_RES_OK);
  EXPECT_TRUE(rep.said("Variable 0 and 1 have the same name ('v0'): Writing generic variable names."));
  EXPECT_NE(text.find(" + 0 x0 + 0 x1"), std::string::npos) << text;
  // an objective name that is no plain name is quoted
  KVR_putobjname(task, "my obj");
  ASSERT_EQ(write(task, text, 0), KVR_RES_OK);
  EXPECT_NE(text.find(" \"my obj\": "), std::string::npos) << text;
  // With generic set, the same objective name is replaced by obj instead of being quoted, and the
  // reason is reported.
  ASSERT_EQ(write(task, text, 1), KVR_RES_OK);
  EXPECT_TRUE(rep.said("Generic names are used because a name is not valid."));
  EXPECT_NE(text.find(" obj: "), std::string::npos) << text;
}

TEST_F(LpWrite, WriteFailureIsReported) {
  named(3);
  StringSink sink;
  // The fixed part of the banner is already longer than 10 bytes, so the write must fail however
  // the output is cut into chunks.
  sink.limit = 10;
  EXPECT_EQ(kovrawlp_write(task, 0, &sink), KVR_RES_ERR_WRITING_FILE);
}

// Random LP, QP and MIP tasks: written at widths 40 and 80 and read back to
// the same problem; no line is longer than the width plus one term.
TEST_F(LpWrite, RandomRoundTrips) {
  std::mt19937 rng(7);
  // Gives 0 to n - 1, so n must be positive.
  auto pick = [&](int n) { return static_cast<int32_t>(rng() % n); };
  auto value = [&]() {
    // No value is zero, so every stored term has to survive the trip. The list mixes units, whose
    // digit is omitted, with very small, very large and inexact decimals.
    static const double vals[] = {1, -1, 0.5, -2.25, 3, 1e-7, 123456.789, 1e15, -0.1};
    return vals[pick(9)];
  };
  // The remainder of round by 3 picks the kind: 0 is linear, 1 adds quadratic terms, 2 adds
  // integer variables. That makes eight tasks of each.
  for (int round = 0; round < 24; ++round) {
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    // There is at least one variable because the writer refuses a task without any; having no
    // constraints is allowed.
    const int32_t n = 1 + pick(30), m = pick(12);
    KVR_appendvars(t, n);
    KVR_appendcons(t, m);
    KVR_putobjsense(t, pick(2));
    KVR_putobjname(t, pick(2) ? "cost" : "");
    for (int32_t j = 0; j < n; ++j) {
      KVR_putvarname(t, j, ("x_" + std::to_string(j) + (pick(2) ? ".a" : "")).c_str());
      if (pick(2)) KVR_putcj(t, j, value());
      const int32_t bk = pick(5);
      double lo = -std::fabs(value()), up = std::fabs(value());
      if (bk == KVR_BK_FX) up = lo;
      KVR_putvarbound(t, j, bk, lo, up);
      if (round % 3 == 2 && pick(3) == 0) KVR_putvartype(t, j, KVR_VAR_TYPE_INT);
    }
    if (pick(2)) KVR_putcfix(t, value());
    for (int32_t i = 0; i < m; ++i) {
      KVR_putconname(t, i, ("r" + std::to_string(i)).c_str());
      std::vector<int32_t> sub;
      std::vector<double> val;
      for (int32_t j = 0; j < n; ++j)
        if (pick(3) == 0) sub.push_back(j), val.push_back(value());
      KVR_putarow(t, i, static_cast<int32_t>(sub.size()), sub.data(), val.data());
      // Ranged and free rows are kept out, as the writer would refuse the whole task.
      const int32_t bk = pick(3);  // LO, UP or FX
      const double b = value();
      KVR_putconbound(t, i, bk == 0 ? KVR_BK_LO : bk == 1 ? KVR_BK_UP : KVR_BK_FX, b, b);
      if (round % 3 == 1 && pick(2)) {
        // Drawing c from 0 to a keeps the entry in the lower triangle, as the double loop for the
        // objective does.
        const int32_t a = pick(n), c = pick(a + 1);
        const double qv = value();
        KVR_putqconk(t, i, 1, &a, &c, &qv);
      }
    }
    if (round % 3 == 1) {
      // Each of the n(n+1)/2 positions is taken with chance 1/n, which leaves about (n+1)/2 terms:
      // some 15 for n = 30.
      std::vector<int32_t> qi, qj;
      std::vector<double> qv;
      for (int32_t a = 0; a < n; ++a)
        for (int32_t c = 0; c <= a; ++c)
          if (pick(n) == 0) qi.push_back(a), qj.push_back(c), qv.push_back(value());
      KVR_putqobj(t, static_cast<int32_t>(qv.size()), qi.data(), qj.data(), qv.data());
    }
    // Only the width changes between the two writes, so where the lines are broken must not affect
    // what is read back.
    for (int32_t width : {40, 80}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " width " << width);
      KVR_putintparam(t, KVR_IPAR_WRITE_LP_LINE_WIDTH, width);
      std::string text;
      ASSERT_EQ(write(t, text), KVR_RES_OK);
      kvrtask_t back = nullptr;
      ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
      ASSERT_EQ(KVR_readlpstring(back, text.c_str()), KVR_RES_OK) << text;
      EXPECT_EQ(lptask::dump(back), lptask::dump(t)) << text;
      KVR_deletetask(&back);
      std::istringstream lines(text);
      std::string line;
      // The allowance of 40 is for the one term that may run past the width, giving limits of 80
      // and 120 bytes.
      while (std::getline(lines, line))
        EXPECT_LE(line.size(), static_cast<size_t>(width) + 40) << line;
    }
    KVR_deletetask(&t);
  }
}

}  // namespace kovrawlp_test
