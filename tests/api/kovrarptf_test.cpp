// PTF reader: the parsed record of small documents, the message and position
// of every syntax error, the end-of-read checks, a fixture with every
// construct read through KVR_readptfstring and checked through the getters,
// the failures and what they leave, the other read paths, and the limits on
// what a text can make the reader allocate.
#include "api/kovrarptf.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocfail.h"
#include "api/kovra.h"
#include "conictask.h"
#include "cpub/dtoaenv.h"
#include "lptask.h"
#include "textfiles.h"

namespace kovrarptf_test {

// The binary mode keeps carriage returns as they are in the file. A path that cannot be opened
// gives an empty string, which the reader then refuses as a syntax error at 1:1, so a missing
// fixture shows up as a failed read.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fixturepath() { return std::string(KOVRA_TEST_DATA) + "/ptf/fixture.ptf"; }

// The task and the report collector rep come from TaskFixture. Tests go through read() so that
// lastmessage() speaks of the latest read; a test that calls the KVR functions directly clears rep
// itself where it looks at the messages.
class PtfRead : public conictask::TaskFixture {
 protected:
  // The reports are cleared first, so the codes and texts in rep afterwards belong to this one
  // read. The text is passed as a C string and so ends at its first null character.
  KVRrescode_enum read(const std::string &text) {
    rep.clear();
    return KVR_readptfstring(task, text.c_str());
  }
  // An empty string means that nothing was reported, which keeps the streamed failure output
  // usable after a read that failed without a message.
  std::string lastmessage() const { return rep.texts.empty() ? "" : rep.texts.back(); }
  std::string dump() { return lptask::dump(task); }
};

// ---------------------------------------------------------------- the parse layer

// Runs the section reader alone on text: the record, or the error.
struct Parsed {
  // The whole parse runs in the constructor, so a test makes a Parsed and looks at its fields. The
  // member initializers run before this body: pd is built on the task's allocator and the flags
  // are false before the first character is read.
  explicit Parsed(kvrtask_t task, const std::string &text) : pd(task->sys) {
    KVR::IO::StringReader source(text, task->sys);
    KVR::IO::BufferedReader buffered(&source, 32768);
    dtoaenv *conv = dtoaenv_create(task->sys);
    ptf::Lexer lex(&buffered, conv);
    try {
      ptf_read_sections(task, lex, pd);
    } catch (const ptf::syntax_error &e) {
      // The flag failed stands for syntax errors alone; an undefined or inconsistent item sets its
      // own flag below. The error is copied because the caught object ends with its handler, and
      // for the same reason the item names are copied into strings.
      error = e;
      failed = true;
    } catch (const ptf::undefined_problem_item_error &e) {
      undefined = true;
      item = e.name.c_str();
      kind = e.kind;
    } catch (const ptf::inconsistent_item_error &e) {
      inconsistent = true;
      item = e.name.c_str();
    }
    // All three handlers fall through to this line, so the conversion environment is released
    // after a clean parse and after each expected error alike.
    dtoaenv_destroy(&conv);
  }
  ptf::ProblemData pd;
  ptf::syntax_error error{};
  bool failed = false, undefined = false, inconsistent = false;
  std::string item, kind;
};

// Checks the record before anything is loaded into the task: first the values that stand for an
// empty document, then a conic item, a disjunction and variable blocks in one text.
TEST_F(PtfRead, RecordOfConstraintsAndVariables) {
  {
    Parsed p(task, "Task\n");
    ASSERT_FALSE(p.failed);
    EXPECT_EQ(p.pd.expressions.size(), 0);
    EXPECT_EQ(p.pd.constraints.num_items(), 0);
    EXPECT_EQ(p.pd.variables.num_blocks(), 0);
    // Index -1 says that the text gave no objective; otherwise this is the index of an expression
    // in pd.expressions.
    EXPECT_EQ(p.pd.objective, -1);
  }
  {
    Parsed p(task,
             "Task\nConstraints\n  k [QUAD(3)]\n    + x\n    + y\n    + z\n"
             "  [OR]\n    [AND]\n      [0;1] + x\n      [QUAD(1)] + y\n    [1] + z\n"
             "Variables\n  x\n  y\n  z\n  X [PSD(3)]\n  q [QUAD(4)]\n");
    ASSERT_FALSE(p.failed) << p.error.line << ':' << p.error.column;
    const KVR::ptf::ConstraintData &c = p.pd.constraints;
    ASSERT_EQ(c.num_items(), 2);
    EXPECT_EQ(c.item_kind(0), KVR::ptf::ConstraintData::CONIC);
    EXPECT_EQ(c.item_name(0), -1);
    EXPECT_EQ(c.block_domain(0), 256);
    EXPECT_EQ(c.row_end(0) - c.row_begin(0), 3);
    // Expressions are numbered in the order of reading, so the first three rows of the text own
    // expressions 0, 1 and 2.
    for (int64_t r = 0; r < 3; ++r) EXPECT_EQ(c.row_expression(r), r);
    // The disjunction: terms [0, 2] of the item, blocks [0, 2, 3] of the terms.
    EXPECT_EQ(c.item_kind(1), KVR::ptf::ConstraintData::DISJUNCTION);
    EXPECT_EQ(c.term_end(1) - c.term_begin(1), 2);
    // Term and block indices run through the whole record and do not restart at each item. The
    // position is therefore taken from term_begin(1), and the blocks are counted as differences of
    // begin and end.
    const int64_t t0 = c.term_begin(1);
    EXPECT_EQ(c.block_end(t0) - c.block_begin(t0), 2);
    EXPECT_EQ(c.block_end(t0 + 1) - c.block_begin(t0 + 1), 1);
    const KVR::ptf::VariableData &v = p.pd.variables;
    ASSERT_EQ(v.num_blocks(), 5);
    // A matrix variable without member lines stores no member.
    EXPECT_EQ(v.block_domain(3), 263);
    EXPECT_EQ(v.block_dimension(3), 3);
    EXPECT_EQ(v.atom_count(3), 0);
    // The members follow from the dimension even where none is stored: PSD(3) has 3*4/2 = 6
    // entries in its triangle. The block q has four members but no member lines either, so the
    // three atoms counted below are x, y and z.
    EXPECT_EQ(v.members(3), 6);
    EXPECT_EQ(v.members(4), 4);
    EXPECT_EQ(v.num_atoms(), 3);
  }
  // The weight of a dual power cone is not checked; a primal one is.
  EXPECT_FALSE(Parsed(task, "Task\nVariables\n  x [DPOW(3, 1.5)]\n").failed);
  // The text 1e400 overflows to infinity in the conversion and is still a well-formed number. The
  // refusal therefore comes from the check of the cone parameter, as it does for PPOW(3,1.5) in
  // the table of messages.
  EXPECT_TRUE(Parsed(task, "Task\nVariables\n  x [PPOW(3, 1e400)]\n").failed);
}

// The text has two Objective sections to show that the later one decides: both expressions stay in
// the record, but the objective index, the sense and the name are those of the second.
TEST_F(PtfRead, RecordOfExpressions) {
  Parsed p(task,
           "Task\nObjective\n  Maximize + 2 x - x + 2.5 + < 2 M1 - M2 + 3 M3 ; X >\n"
           "Objective o\n    Minimize - < 2 M1 - M2 ; X > + X[1] + X[2,1]\n"
           "SymmetricMatrixes\n  M1 SYMMAT(2) (1,0,1)\n  M2 SYMMAT(2)\n"
           "SymmetricMatrixes\n  M3 SYMMAT(2) ( 0 ,1 ,-2.5 )\n"
           "Variables\n  x\n  X [PSD(2)]\n");
  ASSERT_FALSE(p.failed) << p.error.line << ':' << p.error.column;
  const KVR::ptf::ExpressionData &e = p.pd.expressions;
  ASSERT_EQ(e.size(), 2);
  EXPECT_EQ(p.pd.objective, 1);
  EXPECT_EQ(p.pd.minimize, 1);
  EXPECT_EQ(std::string(p.pd.objname.c_str()), "o");
  // + 2 x - x: two terms on one variable, not combined here.
  EXPECT_EQ(e.linear_end(0) - e.linear_begin(0), 2);
  EXPECT_EQ(e.linear_coef(0), 2.0);
  EXPECT_EQ(e.linear_coef(1), -1.0);
  EXPECT_EQ(e.linear_var(0), e.linear_var(1));
  EXPECT_EQ(e.constant_of(0), 2.5);
  std::vector<double> w;
  // The loop runs from the first inner product of expression 0 to the last of expression 1, which
  // works because the inner products of successive expressions lie next to each other. The minus
  // before the second product is multiplied into its weights: - < 2 M1 - M2 ; X > gives -2 and 1.
  for (int64_t t = e.inner_begin(0); t < e.inner_end(1); ++t)
    for (int64_t k = e.weight_begin(t); k < e.weight_end(t); ++k) w.push_back(e.weight_value(k));
  EXPECT_EQ(w, (std::vector<double>{2, -1, 3, -2, 1}));
  // One index gives column -1.
  EXPECT_EQ(e.element_row(0), 1);
  EXPECT_EQ(e.element_col(0), -1);
  // The second element term is X[2,1], whose column is given. The value -1 above thus separates a
  // single index from a pair, and column 0 remains a real column.
  EXPECT_EQ(e.element_col(1), 1);
  // Matrices numbered across sections; entries in the lower triangle.
  EXPECT_EQ(p.pd.matrixnames.value_at(p.pd.matrixnames.index_of("M3", "").index), 2);
  // M1 has one entry and M2 has none, so entry 1 is the first of M3. It was written as (0,1,-2.5)
  // and is stored with row and column exchanged.
  EXPECT_EQ(p.pd.matrices.rows()[1], 1);
  EXPECT_EQ(p.pd.matrices.cols()[1], 0);
}

// Each text breaks one rule of the syntax. The position is part of what is tested, because the
// public message contains the position and not the wording checked here.
TEST_F(PtfRead, EveryMessageAtItsPosition) {
  struct Case {
    const char *text, *message;
    // Both count from 1, and the column is where the reader stood when the check failed. In "
    // Minimize x" that is the x itself, column 12. A cone size is checked after the closing
    // parenthesis, so QUAD(0) reports column 13. A block that ends too early is reported at the
    // start of the line that ends it.
    int32_t line, column;
  } cases[] = {
      {"Task\n3", "Expected keyword", 2, 1},
      {"Task\nConstraints\n  'a\n' [0;1]\n", "Invalid quoted name", 3, 5},
      {"Task\nConstraints\n  'a\\xg'", "Invalid quoted name", 3, 7},
      {"Task\nVariables\n  x$ [0;1]\n", "Invalid name", 3, 4},
      {"Task\nVariables\n  x@ [0;1]\n", "Invalid name id", 3, 5},
      {"Task\nVariables\n  x [;a]\n", "Invalid float format", 3, 7},
      {"Task\nObjective\n  Minimize + X[a]\n", "Expected an integer", 3, 16},
      {"Task\nObjective\n  Minimize x\n", "Expected sign", 3, 12},
      {"Task\nObjective\n  Minimize + X[1;\n", "Expected ']'", 3, 17},
      {"Task\nVariables\n  x [QUAD(0)]\n", "Invalid cone size", 3, 13},
      {"Task\nVariables\n  x [RQUAD(1)]\n", "Invalid cone size", 3, 14},
      {"Task\nVariables\n  x [PPOW(3,1.5)]\n", "Invalid cone parameter", 3, 16},
      {"Task\nVariables\n  x [PPOW(2;0.5,0.5)]\n", "Invalid cone parameter list", 3, 21},
      {"Task\nVariables\n  x [0:1]\n", "Invalid bound definition", 3, 7},
      {"Task\nVariables\n  x [QUAD(3) ]\n", "Invalid bound definition", 3, 13},
      {"Task\nConstraints\n  [SVECPSD(4)]\n", "Invalid variable domain dimension", 3, 15},
      {"Task\nConstraints\n  [PSD(2)]\n", "Invalid domain for constraints", 3, 11},
      {"Task\nConstraints\n  [OR]\n    [OR]\n", "OR section is not allowed here", 4, 9},
      {"Task\nConstraints\n  [AND]\n", "AND section is not allowed here", 3, 8},
      {"Task\nConstraints\n  a [0;1] + x\n  a [0;1] + x\n", "Duplicate constraint block name", 4, 11},
      {"Task\nConstraints\n  [OR] +\n", "Expected a list of disjunction clauses", 3, 8},
      {"Task\nConstraints\n  [OR]\n    [AND] x\n", "Expected a list of affine constraints", 4, 11},
      {"Task\nConstraints\n  [ZERO(0)] + x\n", "Expected empty constraint", 3, 13},
      {"Task\nConstraints\n  [QUAD(2)]\n    r + x\n", "Expected a constraint row", 4, 7},
      {"Task\nConstraints\n  [QUAD(2)]\n    r: + x\n    r: + x\n", "Duplicate constraint name", 5, 7},
      {"Task\nConstraints\n  [QUAD(2)]\n    + x\n    + y\n      + z\n   + w\n", "Invalid indentation", 7, 4},
      {"Task\nConstraints\n  [QUAD(2)]\n    + x\n", "Incorrect number of rows in constraint block", 5, 1},
      {"Task\nConstraints\n  [QUAD(2)]\n", "Empty constraint block", 4, 1},
      {"Task\nConstraints\n  [QUAD(2)] + x\n", "Expected constraint of size 1", 3, 13},
      {"Task\nConstraints\n  [0;1] + x ; + y\n", "Invalid expression", 3, 15},
      {"Task\nVariables\n  x [OR]\n", "Invalid variable domain", 3, 9},
      {"Task\nVariables\n  x\n  x [0;1]\n", "Duplicate variable block name", 4, 10},
      {"Task\nVariables\n  q [QUAD(1)]\n    x\n  x\n", "Duplicate variable name", 5, 4},
      {"Task\nVariables\n  x", "Invalid variable entry", 3, 4},
      {"Task\nVariables\n  q [QUAD(1)] x\n", "Expected subsection", 3, 15},
      {"Task\nVariables\n  q [QUAD(1)]\n    a\n    b\n", "Too many variables in block", 6, 1},
      {"Task\nVariables\n  q [QUAD(2)]\n    a\n", "Too few variables in block", 5, 1},
      {"Task\nVariables\n  q [QUAD(1)]\n    a\n      b\n", "Expected section end", 5, 7},
      {"Task\nSymmetricMatrixes\n  M SYMMAT(1)\n  M SYMMAT(1)\n", "Duplicate matrix name", 4, 4},
      {"Task\nSymmetricMatrixes\n  M SYMMETRIC(1)\n", "Unknown matrix type", 3, 14},
      {"Task\nSymmetricMatrixes\n  M SYMMAT(1)\n (0,0,1)\n", "Invalid end of section", 4, 2},
      {"Task\nSolutions\n  Solution primal\n", "Unexpected subsection", 3, 18},
      {"Task\nSolutions\n  Solution basic\n  x\n", "Unexpected section end", 4, 3},
      {"Task\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
       "    ProblemStatus unknown unknown\n    Objective 0 0\n    Variables\n    Variables\n",
       "Duplicate section", 8, 14},
      {"Task\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
       "    ProblemStatus unknown unknown\n    Objective 0 0\n    Xs\n",
       "Unexpected section", 7, 5},
      {"Task\nVariables\n  x\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
       "    ProblemStatus unknown unknown\n    Objective 0 0\n    Variables\n      x [lower]\n",
       "Expected valid status key", 10, 10},
      {"Task\nVariables\n  x\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
       "    ProblemStatus unknown unknown\n    Objective 0 0\n    Variables\n      x [at_low]\n",
       "", 10, 16},
  };
  for (const Case &c : cases) {
    Parsed p(task, c.text);
    SCOPED_TRACE(c.text);
    // The assertion ends the test at the first text that parses, since the message and position
    // below would then be those of an empty error.
    ASSERT_TRUE(p.failed);
    EXPECT_STREQ(p.error.message, c.message);
    EXPECT_EQ(p.error.line, c.line);
    EXPECT_EQ(p.error.column, c.column);
  }
}

// These texts are correct in syntax and fail when the names are resolved after the last section. A
// name and its id count together: x@2 is not defined by x, and x is not defined by y@1.
TEST_F(PtfRead, FinalizeFindsUndefinedAndInconsistentItems) {
  struct Case {
    const char *text;
    // A true value expects an undefined item and false an inconsistent one. For the latter,
    // QUAD(3) has three members and PSD(2) has 2*3/2 = 3, so two solution lines do not fit either
    // block; and k[3] lies past the members 0 to 2.
    bool undefined;
    const char *kind, *name;
  } cases[] = {
      {"Task\nObjective\n  Minimize + x@2\nVariables\n  x\n  y@1\n", true, "variable", "x@2"},
      {"Task\nObjective\n  Minimize + x\nVariables\n  y@1\n", true, "variable", "x"},
      {"Task\nObjective\n  Minimize + Q[0]\n", true, "variable block", "Q"},
      {"Task\nObjective\n  Minimize + < M ; X >\nVariables\n  X [PSD(2)]\n", true, "matrix", "M"},
      {"Task\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
       "    ProblemStatus unknown unknown\n    Objective 0 0\n    Constraints\n      c [basic]\n",
       true, "constraint block", "c"},
      {"Task\nVariables\n  k [QUAD(3)]\nSolutions\n  Solution interior\n"
       "    SolutionStatus unknown unknown\n    ProblemStatus unknown unknown\n    Objective 0 0\n"
       "    Variables\n      k\n        [basic]\n        [basic]\n",
       false, nullptr, "k"},
      {"Task\nVariables\n  X [PSD(2)]\nSolutions\n  Solution interior\n"
       "    SolutionStatus unknown unknown\n    ProblemStatus unknown unknown\n    Objective 0 0\n"
       "    Variables\n      X\n        [basic]\n        [basic]\n",
       false, nullptr, "X"},
      // An index term past its block's members selects nothing.
      {"Task\nObjective\n  Minimize + k[3]\nVariables\n  k [QUAD(3)]\n  x\n", false, nullptr, "k"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(task, c.text);
    EXPECT_EQ(p.undefined, c.undefined);
    // Together with the line above this demands that exactly one of the two errors was raised for
    // each text, so a text that parses without an error fails here.
    EXPECT_EQ(p.inconsistent, !c.undefined);
    EXPECT_EQ(p.item, c.name);
    // The kind is part of the undefined error alone; the inconsistent cases have a null pointer
    // here, which must not be compared with a string.
    if (c.kind) {
      EXPECT_EQ(p.kind, c.kind);
    }
  }
}

// Tests the number readers on a bare system environment, without a task. The conversion takes a
// length, so the text needs no terminator at the end of the number, and it returns how many
// characters it used.
TEST(PtfNumbers, ConversionAndCounts) {
  sysenv *sys = sysenv_create(0, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  dtoaenv *conv = dtoaenv_create(sys);
  double v = 0;
  EXPECT_EQ(ptf::parsedouble(conv, 5, "1e400", &v), 5u);
  EXPECT_TRUE(std::isinf(v) && v > 0);
  // The conversion stops at the first character that cannot continue the number and reports 2. It
  // is up to the caller to decide whether the rest may follow.
  EXPECT_EQ(ptf::parsedouble(conv, 5, "12abc", &v), 2u);
  EXPECT_EQ(v, 12.0);
  // The count reader at the 64-bit limit.
  for (const char *text : {"9223372036854775807", "9223372036854775808"}) {
    KVR::IO::StringReader source(text, sys);
    KVR::IO::BufferedReader buffered(&source, 64);
    ptf::Lexer lex(&buffered, conv);
    bool failed = false;
    int64_t n = 0;
    try {
      // The limit is the largest value of the type, so the reader has to notice the overflow while
      // it gathers the digits; a comparison after the last digit would already see a wrapped
      // value.
      n = ptf::ptf_read_count(lex, INT64_MAX, __LINE__);
    } catch (const ptf::syntax_error &) {
      failed = true;
    }
    // The two texts have 19 digits and differ in the last one, at index 18. The one ending in 7 is
    // the largest 64-bit integer and must be read; the one ending in 8 is one more and must fail.
    EXPECT_EQ(failed, text[18] == '8') << text;
    if (!failed) {
      EXPECT_EQ(n, INT64_MAX);
    }
  }
  // The conversion environment was created from sys, so it is destroyed first, while sys still
  // exists.
  dtoaenv_destroy(&conv);
  sysenv_destroy(&sys);
}

// Numbers of every length and exponent read as the full conversion gives them.
TEST_F(PtfRead, NumbersReadAsTheirNearestDouble) {
  // A fixed start value makes the run repeatable, so a number that fails can be examined again. It
  // must not be zero: the shifts and exclusive ors below would then give zero forever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&](uint64_t n) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state % n;
  };
  std::vector<std::string> tokens;
  std::string text = "Task\nSolutions\n  Solution basic\n    SolutionStatus unknown unknown\n"
                     "    ProblemStatus unknown unknown\n    Objective 0 0\n    Variables",
              vars = "Variables\n";
  for (int k = 0; k < 3000; ++k) {
    std::string t;
    // A leading point is the placeholder of a solution value: none here.
    const uint64_t digits = 1 + next(22), point = 1 + next(digits + 1);
    for (uint64_t d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      // The first digit may be zero only when the point follows it directly. Numbers such as 0.47
      // are produced and numbers such as 047 are not.
      t += static_cast<char>('0' + (d == 0 && point > 1 ? 1 + next(9) : next(10)));
    }
    if (point == digits) t += '.';
    if (next(2)) t += "e" + std::string(next(2) ? "-" : "") + std::to_string(next(40));
    tokens.push_back(t);
    text += "\n      x" + std::to_string(k) + " [basic] " + t;
    vars += "  x" + std::to_string(k) + "\n";
  }
  // The solution comes before the Variables section, which works because names are resolved at the
  // end of the read. The added line break is needed since each solution line begins with one and
  // the last has none after it.
  ASSERT_EQ(read(text + "\n" + vars), KVR_RES_OK) << lastmessage();
  std::vector<double> c(tokens.size());
  KVR_getxx(task, KVR_SOL_BAS, c.data());
  dtoaenv *conv = dtoaenv_create(task->sys);
  for (size_t k = 0; k < tokens.size(); ++k) {
    double v = 0;
    ptf::parsedouble(conv, tokens[k].size(), tokens[k].data(), &v);
    // The variables are declared in the order of the tokens, so value k belongs to token k. The
    // comparison is exact: a result one unit away in the last place is an error.
    EXPECT_EQ(c[k], v) << tokens[k];
  }
  dtoaenv_destroy(&conv);
}

// ---------------------------------------------------------------- the fixture

TEST_F(PtfRead, FixtureThroughTheGetters) {
  ASSERT_EQ(read(slurp(fixturepath())), KVR_RES_OK) << lastmessage();
  // The start values cannot pass the checks below. A getter that fails without writing its output
  // is noticed in this way, although the return codes are not tested.
  int32_t numvar = 0, numcon = 0, numbarvar = 0, sense = -1;
  KVR_getnumvar(task, &numvar);
  KVR_getnumcon(task, &numcon);
  KVR_getnumbarvar(task, &numbarvar);
  KVR_getobjsense(task, &sense);
  EXPECT_EQ(numvar, 9);
  EXPECT_EQ(numcon, 4);
  EXPECT_EQ(numbarvar, 1);
  EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  char text[64] = "";
  KVR_gettaskname(task, sizeof text, text);
  EXPECT_STREQ(text, "fixture");
  KVR_getobjname(task, sizeof text, text);
  EXPECT_STREQ(text, "obj");

  // Bounds, names and types of the variables.
  const char *names[] = {"x", "y", "z", "w", "q1", "q2", "q3", "", ""};
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_RA, KVR_BK_FR, KVR_BK_FX, KVR_BK_LO,
                          KVR_BK_FR, KVR_BK_RA, KVR_BK_FR, KVR_BK_FR};
  const double lo[] = {0, -1, 0, 5, 0, 0, -2, 0, 0}, up[] = {0, 1, 0, 5, 0, 0, 2, 0, 0};
  for (int32_t j = 0; j < numvar; ++j) {
    int32_t bk = -1, type = -1;
    double bl = 0, bu = 0;
    KVR_getvarbound(task, j, &bk, &bl, &bu);
    KVR_getvartype(task, j, &type);
    EXPECT_EQ(lptask::varname(task, j), names[j]) << j;
    EXPECT_EQ(bk, keys[j]) << j;
    // A bound is compared only where the key gives it a meaning. For a free variable or the open
    // side of a one-sided bound the stored number is left unchecked, and the zeros in lo and up
    // are fillers.
    if (bk == KVR_BK_LO || bk == KVR_BK_RA || bk == KVR_BK_FX) {
      EXPECT_EQ(bl, lo[j]) << j;
    }
    if (bk == KVR_BK_UP || bk == KVR_BK_RA || bk == KVR_BK_FX) {
      EXPECT_EQ(bu, up[j]) << j;
    }
    EXPECT_EQ(type, j == 0 || j == 3 ? KVR_VAR_TYPE_INT : KVR_VAR_TYPE_CONT) << j;
  }
  int32_t dim = 0;
  KVR_getdimbarvarj(task, 0, &dim);
  EXPECT_EQ(dim, 2);
  KVR_getbarvarname(task, 0, sizeof text, text);
  EXPECT_STREQ(text, "X");

  // Objective and rows: duplicates summed, the constant moved into the bounds.
  EXPECT_EQ(dump(),
            "max 1*0 3*1 + 1.5\n"
            "c1: 2*0 1*1 bk4 lo -5 up -4\n"
            "c2: 2*1 -1*2 1*6 bk1 up 4\n"
            "c3: 1*3 bk2 lo 2\n"
            "b1: bk0 lo 0\n"
            "x[0] bk0 lo 0 int\ny[1] bk4 lo -1 up 1\nz[2] bk3\nw[3] bk2 lo 5 int\n"
            "q1[4] bk0 lo 0\nq2[5] bk3\nq3[6] bk4 lo -2 up 2\n[7] bk3\n[8] bk3\n");

  // Symmetric matrices: the file's two, then the one-entry matrix of 4 X[1,0].
  int64_t nsym = 0;
  KVR_getnumsymmat(task, &nsym);
  ASSERT_EQ(nsym, 3);
  int32_t si[2], sj[2];
  double sv[2];
  KVR_getsparsesymmat(task, 0, 2, si, sj, sv);
  EXPECT_EQ(si[1], 1); EXPECT_EQ(sj[1], 0); EXPECT_EQ(sv[1], 0.5);
  // The coefficient 4 of the element term goes into the entry of its own matrix. That is why the
  // term has weight 1 in the objective below, while the two terms of the inner product keep 2 and
  // -1 as weights.
  KVR_getsparsesymmat(task, 2, 1, si, sj, sv);
  EXPECT_EQ(si[0], 1); EXPECT_EQ(sj[0], 0); EXPECT_EQ(sv[0], 4.0);
  // The objective's bar terms: the element term, then the inner product.
  int64_t num = 0;
  int32_t j = -1;
  int64_t sub[3];
  double weights[3];
  KVR_getbarcidx(task, 0, 3, &j, &num, sub, weights);
  ASSERT_EQ(num, 3);
  // The element term comes first in the list although its matrix was added last and has number 2.
  EXPECT_EQ(std::vector<int64_t>(sub, sub + 3), (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(std::vector<double>(weights, weights + 3), (std::vector<double>{1, 2, -1}));
  int64_t nbara = 0;
  KVR_getnumbaranz(task, &nbara);
  EXPECT_EQ(nbara, 1);

  // ACCs: k and p over the constraint rows, then q and u over their members.
  int64_t numacc = 0, numafe = 0;
  KVR_getnumacc(task, &numacc);
  KVR_getnumafe(task, &numafe);
  ASSERT_EQ(numacc, 4);
  // The 14 affine expressions are handed out in this order: 0 to 2 for k, 3 to 5 for p, 6 to 8 for
  // the disjunction, 9 to 11 for q, and 12 and 13 for u. The gap from 3 to 9 in accfirst leaves
  // room for p and the disjunction.
  EXPECT_EQ(numafe, 14);
  const char *accnames[] = {"k", "p", "q", "u"};
  const int32_t acctypes[] = {KVR_DOMAIN_QUADRATIC_CONE, KVR_DOMAIN_PRIMAL_POWER_CONE,
                              KVR_DOMAIN_RQUADRATIC_CONE, KVR_DOMAIN_QUADRATIC_CONE};
  const int64_t accfirst[] = {0, 3, 9, 12};
  for (int64_t a = 0; a < numacc; ++a) {
    int64_t dom = 0, n = 0, afes[3];
    int32_t type = -1;
    KVR_getaccdomain(task, a, &dom);
    KVR_getdomaintype(task, dom, &type);
    KVR_getaccn(task, a, &n);
    KVR_getaccafeidxlist(task, a, afes);
    KVR_getaccname(task, a, sizeof text, text);
    EXPECT_STREQ(text, accnames[a]);
    EXPECT_EQ(type, acctypes[a]) << a;
    EXPECT_EQ(afes[0], accfirst[a]) << a;
    EXPECT_EQ(n, a == 3 ? 2 : 3) << a;
  }
  double alpha[2];
  int64_t pdom = 0;
  KVR_getaccdomain(task, 1, &pdom);
  KVR_getpowerdomainalpha(task, pdom, alpha);
  EXPECT_EQ(alpha[0], 0.25); EXPECT_EQ(alpha[1], 0.75);
  // Row 0 of k: x plus 1; the rows of q: one member each.
  double g = 0;
  KVR_getafeg(task, 0, &g);
  EXPECT_EQ(g, 1.0);
  for (int64_t r = 9; r < 14; ++r) {
    int32_t nz = 0, var = -1;
    double val = 0;
    KVR_getafefrow(task, r, &nz, &var, &val);
    // Rows 9 to 13 select variables 4 to 8 one by one with coefficient 1. A conic variable block
    // is thus loaded as ordinary variables plus a constraint on them.
    EXPECT_EQ(nz, 1); EXPECT_EQ(var, 4 + (r - 9)); EXPECT_EQ(val, 1.0);
  }

  // The disjunction: R+ for [1;+inf], R+ and R- on one row for [0;2], R- for [-inf;-1].
  int64_t numdjc = 0;
  KVR_getnumdjc(task, &numdjc);
  ASSERT_EQ(numdjc, 1);
  int64_t doms[4], afes[4], sizes[2];
  double b[4];
  KVR_getdjcdomainidxlist(task, 0, doms);
  KVR_getdjcafeidxlist(task, 0, afes);
  KVR_getdjcb(task, 0, b);
  KVR_getdjctermsizelist(task, 0, sizes);
  // Expression 7 appears twice because a range needs two one-sided domains. The range [0;2]
  // becomes a nonnegative part with b = 0 and a nonpositive part with b = 2.
  EXPECT_EQ(std::vector<int64_t>(afes, afes + 4), (std::vector<int64_t>{6, 7, 7, 8}));
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{1, 0, 2, -1}));
  // The first term joins [1;+inf], which takes one domain, with [0;2], which takes two, and so has
  // size 3. The second term is the single [-inf;-1].
  EXPECT_EQ(std::vector<int64_t>(sizes, sizes + 2), (std::vector<int64_t>{3, 1}));
  const int32_t djctypes[] = {KVR_DOMAIN_RPLUS, KVR_DOMAIN_RPLUS, KVR_DOMAIN_RMINUS, KVR_DOMAIN_RMINUS};
  for (int k = 0; k < 4; ++k) {
    int32_t type = -1;
    KVR_getdomaintype(task, doms[k], &type);
    EXPECT_EQ(type, djctypes[k]) << k;
  }
  KVR_getdjcname(task, 0, sizeof text, text);
  EXPECT_STREQ(text, "d");

  // The basic solution.
  int32_t solsta = -1, prosta = -1;
  KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  KVR_getprosta(task, KVR_SOL_BAS, &prosta);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  std::vector<int32_t> skx(numvar), skc(numcon);
  std::vector<double> xx(numvar), slx(numvar), sux(numvar), xc(numcon);
  KVR_getskx(task, KVR_SOL_BAS, skx.data());
  KVR_getxx(task, KVR_SOL_BAS, xx.data());
  KVR_getslx(task, KVR_SOL_BAS, slx.data());
  KVR_getsux(task, KVR_SOL_BAS, sux.data());
  KVR_getskc(task, KVR_SOL_BAS, skc.data());
  KVR_getxc(task, KVR_SOL_BAS, xc.data());
  EXPECT_EQ(skx, (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_BAS, 0, 0, KVR_SK_SUPBAS, KVR_SK_BAS,
                                       KVR_SK_UPR, 0, 0}));
  EXPECT_EQ(xx, (std::vector<double>{0, 0.5, 0, 0, 1, 2, 2, 0, 0}));
  EXPECT_EQ(slx[0], 1.5);
  EXPECT_EQ(sux[6], -1.0);
  EXPECT_EQ(skc, (std::vector<int32_t>{KVR_SK_FIX, 0, 0, 0}));
  EXPECT_EQ(xc[0], 1.0);

  // The interior solution: its own values, the matrix variable and conic duals.
  KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
  KVR_getprosta(task, KVR_SOL_ITR, &prosta);
  EXPECT_EQ(solsta, KVR_SOL_STA_PRIM_FEAS);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_FEAS);
  KVR_getskx(task, KVR_SOL_ITR, skx.data());
  KVR_getxx(task, KVR_SOL_ITR, xx.data());
  EXPECT_EQ(skx, (std::vector<int32_t>{0, 0, KVR_SK_INF, 0, KVR_SK_BAS, KVR_SK_BAS, KVR_SK_BAS, 0, 0}));
  EXPECT_EQ(xx, (std::vector<double>{0, 0, 3, 0, 1, 2, 3, 0, 0}));
  // A symmetric matrix of dimension 2 is returned as its triangle, which has 2*3/2 = 3 entries.
  double barx[3], bars[3], doty[3];
  KVR_getbarxj(task, KVR_SOL_ITR, 0, barx);
  KVR_getbarsj(task, KVR_SOL_ITR, 0, bars);
  EXPECT_EQ(std::vector<double>(barx, barx + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(bars, bars + 3), (std::vector<double>{0.1, 0.2, 0.3}));
  KVR_getaccdoty(task, KVR_SOL_ITR, 0, doty);
  EXPECT_EQ(std::vector<double>(doty, doty + 3), (std::vector<double>{4, 5, 6}));
  // The index is that of the conic constraint, not of the variable block: number 2 is q. Duals of
  // a cone written as constraint and of one written as variable are read in the same way.
  KVR_getaccdoty(task, KVR_SOL_ITR, 2, doty);
  EXPECT_EQ(std::vector<double>(doty, doty + 3), (std::vector<double>{7, 8, 9}));
  std::vector<double> slc(numcon), suc(numcon);
  KVR_getskc(task, KVR_SOL_ITR, skc.data());
  KVR_getxc(task, KVR_SOL_ITR, xc.data());
  KVR_getsuc(task, KVR_SOL_ITR, suc.data());
  EXPECT_EQ(skc[1], KVR_SK_UPR);
  EXPECT_EQ(xc[1], 4.0);
  EXPECT_EQ(suc[1], -2.0);
  // The start value 1 makes the check fail if the call leaves the output alone. The text gives no
  // integer solution, and the two others must not create one.
  int32_t defined = 1;
  KVR_solutiondef(task, KVR_SOL_ITG, &defined);
  EXPECT_EQ(defined, 0);
}

// ---------------------------------------------------------------- edge cases

TEST_F(PtfRead, EdgeCasesOfTheFormatAndTheLoad) {
  struct Case {
    // In the dump a row term is coefficient*variable. For + 2 x + 3 y - x + 3 + x the sum for x is
    // 2 - 1 + 1 = 2 and the constant is 3. A row constant changes sides: x + 5 in [0;1] gives -5
    // and -4, and x - 1 + x = 2 gives 2x = 3. In the quoted name \x41 becomes A and \q adds
    // nothing.
    const char *text, *expect;
  } cases[] = {
      {"Task\n", "min\n"},
      {"Task 'a b'\r\n", "min\n"},
      // Duplicates summed; a number before a sign is a constant.
      {"Task\nObjective\n  Maximize + 2 x + 3 y - x + 3 + x\nVariables\n  x\n  y\n",
       "max 2*0 3*1 + 3\nx[0] bk3\ny[1] bk3\n"},
      // The expression goes on over deeper lines; a comment ends a line.
      {"Task\nObjective\n  Minimize + x # note\n    - 2\n\n    y\nVariables\n  x\n  y\n",
       "min 1*0 -2*1\nx[0] bk3\ny[1] bk3\n"},
      // The constant of a linear row moves into its bounds.
      {"Task\nConstraints\n  c1 [0;1] + x + 5\nVariables\n  x\n",
       "min\nc1: 1*0 bk4 lo -5 up -4\nx[0] bk3\n"},
      {"Task\nConstraints\n  c [2] + x - 1 + x\n  [ 1;2 ] + x\n  [+inf;5] + x\n  [-inf;inf] + x\n"
       "  [] + x\n  [;3]\nVariables\n  x\n",
       "min\nc: 2*0 bk2 lo 3\n: 1*0 bk4 lo 1 up 2\n: 1*0 bk1 up 5\n: 1*0 bk3\n: 1*0 bk3\n"
       ": bk1 up 3\nx[0] bk3\n"},
      // Names resolve at the end: Integers and Constraints before Variables.
      {"Task\nIntegers\n  x\nConstraints\n  [0;+inf] + x\nVariables\n  x [0;+inf]\n",
       "min\n: 1*0 bk0 lo 0\nx[0] bk0 lo 0 int\n"},
      // x, x@2 and @2 are three variables; the task sees the name parts.
      {"Task\nObjective\n  Minimize + x + x@2 + 2 @2\nVariables\n  x\n  x@2\n  @2\n",
       "min 1*0 1*1 2*2\nx[0] bk3\nx[1] bk3\n[2] bk3\n"},
      // Escapes of quoted names.
      {"Task\nVariables\n  'a\\x41\\'#\\q'\n", "min\naA'#[0] bk3\n"},
      // An index term on a conic block selects its member.
      {"Task\nObjective\n  Minimize + 2 k[1]\nVariables\n  k [QUAD(2)]\n    a\n    b\n",
       "min 2*1\na[0] bk3\nb[1] bk3\n"},
      // An unknown section with a body is skipped.
      {"Task\nKOVRA\n  Parameters\n    x = 1\nVariables\n  x\n", "min\nx[0] bk3\n"},
      // A disjunction holds no linear row.
      {"Task\nConstraints\n  [OR]\n    [1;+inf] + x\n    [-inf;-1] + x\nVariables\n  x\n",
       "min\nx[0] bk3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(read(c.text), KVR_RES_OK) << lastmessage();
    EXPECT_EQ(dump(), c.expect);
  }
}

TEST_F(PtfRead, EdgeCasesOfSolutionsAndMatrixVariables) {
  ASSERT_EQ(read("Task\nObjective\n  Minimize + 3 X[1,0] + b\n"
                 "Variables\n  X [PSD(2)]\n    a\n    b\n    c\n"
                 "Solutions\n  Solution integer\n    SolutionStatus optimal unknown\n"
                 "    ProblemStatus feasible unknown\n    Objective 7 .\n"
                 "    Variables\n      X\n        a [basic] .5\n        [basic]\n        [basic] 1\n"),
            KVR_RES_OK)
      << lastmessage();
  // A linear term on the member b is the entry (1, 0); the solution of an
  // integer solution keeps no matrix values.
  int64_t nsym = 0;
  KVR_getnumsymmat(task, &nsym);
  // Each of the two terms gets a matrix of its own, although both refer to the same entry. The
  // linear term + b comes first with value 1 and X[1,0] second with value 3, the reverse of their
  // order in the text.
  ASSERT_EQ(nsym, 2);
  int32_t i = -1, j = -1;
  double v = 0;
  KVR_getsparsesymmat(task, 0, 1, &i, &j, &v);
  EXPECT_EQ(i, 1); EXPECT_EQ(j, 0); EXPECT_EQ(v, 1.0);
  KVR_getsparsesymmat(task, 1, 1, &i, &j, &v);
  EXPECT_EQ(i, 1); EXPECT_EQ(j, 0); EXPECT_EQ(v, 3.0);
  int32_t solsta = -1;
  EXPECT_EQ(KVR_getsolsta(task, KVR_SOL_ITG, &solsta), KVR_RES_OK) << lastmessage();
  EXPECT_EQ(solsta, KVR_SOL_STA_INTEGER_OPTIMAL);

  // A basic solution with entries for some variables leaves the others
  // unknown; a kind given twice keeps the entries of both and the later
  // statuses; the interior solution inherits nothing; a word pair the writer
  // never writes is an unknown status; ".5" is a placeholder and a 5.
  ASSERT_EQ(read("Task\nVariables\n  x\n  y\n  z\nSolutions\n  Solution basic\n"
                 "    SolutionStatus optimal feasible\n    ProblemStatus unknown unknown\n"
                 "    Objective 0 0\n    Variables\n      y [basic] .5 1\n"
                 "  Solution interior\n    SolutionStatus optimal feasible\n"
                 "    ProblemStatus unknown unknown\n    Objective 0 0\n"
                 "  Solution basic\n    SolutionStatus optimal optimal\n"
                 "    ProblemStatus feasible feasible\n    Objective 0 0\n"
                 "    Variables\n      x [at_lower] 1.5 2\n"),
            KVR_RES_OK)
      << lastmessage();
  // The line "y [basic] .5 1" is split into a point, 5 and 1: no value for the activity, 5 for the
  // lower dual and 1 for the upper. Variable x has its entry in the second basic section, and z
  // has none in either.
  int32_t skx[3], prosta = -1;
  double xx[3], slx[3], sux[3];
  KVR_getskx(task, KVR_SOL_BAS, skx);
  KVR_getxx(task, KVR_SOL_BAS, xx);
  KVR_getslx(task, KVR_SOL_BAS, slx);
  KVR_getsux(task, KVR_SOL_BAS, sux);
  EXPECT_EQ(std::vector<int32_t>(skx, skx + 3), (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_BAS, KVR_SK_UNK}));
  EXPECT_EQ(std::vector<double>(xx, xx + 3), (std::vector<double>{1.5, 0, 0}));
  EXPECT_EQ(slx[1], 5.0);
  EXPECT_EQ(sux[1], 1.0);
  KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  KVR_getprosta(task, KVR_SOL_BAS, &prosta);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
  // The pair "optimal feasible" was also given in the first basic section, but there the later
  // "optimal optimal" replaced it. Here nothing follows, so the status stays unknown.
  EXPECT_EQ(solsta, KVR_SOL_STA_UNKNOWN);
  KVR_getxx(task, KVR_SOL_ITR, xx);
  // The basic solution has 1.5 for x, so a zero here shows that the two solutions are kept apart.
  EXPECT_EQ(xx[0], 0.0);
  EXPECT_EQ(xx[1], 0.0);
}

// Sections with an unknown name are passed over with a note in the log, whether they have a body
// or not, and the read succeeds.
TEST_F(PtfRead, UnknownSectionIsLoggedOnce) {
  std::string log;
  KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log,
                           [](void *h, const char *text) { *static_cast<std::string *>(h) += text; });
  ASSERT_EQ(read("Task\nExtra\nVariables\n  x\nOther\n  body\n"), KVR_RES_OK);
  EXPECT_NE(log.find("Skip unknown section: Extra\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Skip unknown section: Other\n"), std::string::npos) << log;
  // The search starts just behind the first mention of Extra, so it finds a match only if the
  // whole message was written a second time.
  EXPECT_EQ(log.find("Skip unknown section: Extra", log.find("Extra") + 1), std::string::npos);
}

// ---------------------------------------------------------------- failures

TEST_F(PtfRead, FailuresAreReportedAndLeaveTheTaskEmpty) {
  const std::string inconsistent =
      "Task\nVariables\n  k [QUAD(3)]\n    a\n    b\n    c\nSolutions\n  Solution interior\n"
      "    SolutionStatus unknown unknown\n    ProblemStatus unknown unknown\n    Objective 0 0\n"
      "    Variables\n      k\n        [basic]\n        [basic]\n";
  struct Case {
    std::string text;
    KVRrescode_enum code;
    const char *message;
  } cases[] = {
      {"", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 1:1."},
      {" Task\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 1:1."},
      {"Task", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 1:5."},
      {"Task\nVariables\n  $x\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 3:3."},
      {"Task\nConstraints\n  [1 ;2] + x\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 3:5."},
      {"Task\nVariables\n  x [QUAD (3)]\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 3:10."},
      {"Task\nObjective\n  Minimize + 3 ;\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 3:16."},
      {"Task\nObjective\n  Minimize + x [3]\nVariables\n  x\n", KVR_RES_ERR_PTF_FORMAT,
       "Syntax error in an PTF file: 3:16."},
      {"Task\nVariables\n  x\n\r\n", KVR_RES_ERR_PTF_FORMAT, "Syntax error in an PTF file: 4:1."},
      {"Task\nObjective\n  Minimize + z@1\n", KVR_RES_ERR_PTF_UNDEFINED_ITEM,
       "Undefined symbol 'z@1' referenced in PTF file."},
      {inconsistent, KVR_RES_ERR_PTF_INCONSISTENCY, "Inconsistent size of 'k' in PTF file."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The task gets two variables before each read. An empty dump afterwards therefore proves that
    // the failed read removed them, and not that the task was empty all along.
    ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
    EXPECT_EQ(read(c.text), c.code);
    // Comparing the whole list demands one report per failure: neither silence nor a second report
    // from an outer layer.
    EXPECT_EQ(rep.codes, std::vector<KVRrescode_enum>{c.code});
    EXPECT_EQ(lastmessage(), c.message);
    EXPECT_EQ(dump(), "min\n");
  }
  rep.clear();
  // A null text is answered like an empty one, with an error at the first position. A null task
  // has no place for a report, so the return code alone is checked.
  EXPECT_EQ(KVR_readptfstring(task, nullptr), KVR_RES_ERR_PTF_FORMAT);
  EXPECT_EQ(lastmessage(), "Syntax error in an PTF file: 1:1.");
  EXPECT_EQ(KVR_readptfstring(nullptr, "Task\n"), KVR_RES_ERR_NULL_TASK);
}

// The text is correct and its names resolve, so the failure comes while the task is being filled.
// By then the variables are in place and they stay, in contrast to a syntax error, which leaves
// the task empty.
TEST_F(PtfRead, FailedTaskCallKeepsWhatWasLoaded) {
  // An element term above the diagonal: the task refuses its matrix.
  const KVRrescode_enum r =
      read("Task\nObjective\n  Minimize + X[0,1]\nVariables\n  x\n  X [PSD(2)]\n");
  EXPECT_NE(r, KVR_RES_OK);
  ASSERT_EQ(rep.codes.size(), 1u);
  // The code itself is left open, but the reported one must be the one returned, so the caller and
  // the response function learn the same thing.
  EXPECT_EQ(rep.codes[0], r);
  int32_t numvar = 0, numbarvar = 0;
  KVR_getnumvar(task, &numvar);
  KVR_getnumbarvar(task, &numbarvar);
  EXPECT_EQ(numvar, 1);
  EXPECT_EQ(numbarvar, 1);
}

// ---------------------------------------------------------------- limits

TEST(PtfLimits, DeclaredSizesCostNoMemory) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenvdebug(&env, -1, ""), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  conictask::Reports rep;
  KVR_putresponsefunc(task, conictask::Reports::fn, &rep);
  struct Case {
    const char *text;
    KVRrescode_enum code;
  } cases[] = {
      {"Task\nVariables\n  x [QUAD(2000000000)]\n", KVR_RES_ERR_PTF_FORMAT},
      {"Task\nVariables\n  x [QUAD(2000000000)]", KVR_RES_ERR_PTF_FORMAT},
      {"Task\nVariables\n  x [PPOW(2147483647, 0.5)]\n", KVR_RES_ERR_PTF_FORMAT},
      {"Task\nVariables\n  x [QUAD(2147483648)]\n", KVR_RES_ERR_PTF_FORMAT},
      {"Task\nVariables\n  X [PSD(65536)]\n", KVR_RES_ERR_PTF_FORMAT},
      {"Task\nObjective\n  Minimize + X[2147483648,0]\n", KVR_RES_ERR_PTF_FORMAT},
      // A matrix variable costs the reader nothing per entry.
      {"Task\nVariables\n  X [PSD(65535)]\n", KVR_RES_OK},
      {"Task\nVariables\n  x [QUAD(1000)]\n", KVR_RES_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t before = 0, peak = 0;
    sysenv_getmemusage(task->sys, &before, &peak);
    // The recorded peak is set back to the current use, since a higher peak from an earlier case
    // would be counted against this one. The difference below is then the additional memory of
    // this read, with one mebibyte as the bound.
    task->sys->memman->maxbytes = before;
    EXPECT_EQ(KVR_readptfstring(task, c.text), c.code);
    sysenv_getmemusage(task->sys, nullptr, &peak);
    EXPECT_LT(peak - before, uint64_t{1} << 20);
  }
  // The task was created in the environment and has to go before it.
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

TEST_F(PtfRead, NothingGoesToStandardOutput) {
  // The capture lasts until GetCapturedStdout is called. The reads in between use EXPECT and not
  // ASSERT, so a wrong code does not leave the test with the output still captured.
  testing::internal::CaptureStdout();
  EXPECT_EQ(read("Task\nVariables\n  'a\n'\n"), KVR_RES_ERR_PTF_FORMAT);
  EXPECT_EQ(read("Task\nVariables\n  'a\r'\n"), KVR_RES_ERR_PTF_FORMAT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PtfRead, NoObjectiveMinimizes) {
  // The sense is set to the opposite first. Without this the check could pass on the default of a
  // new task, even if the read left the sense alone.
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  ASSERT_EQ(read("Task"
                 "\n"),
            KVR_RES_OK);
  int32_t sense = -1;
  KVR_getobjsense(task, &sense);
  EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MINIMIZE);
}

// Every allocation of a read of the fixture failed in turn: KVR_RES_ERR_SPACE,
// and nothing leaks.
TEST(PtfAllocation, EveryFailureAnswersSpace) {
  // The file is read before the sweep starts, so the sweep covers the creation of the task and the
  // read, and the text is the same in each round.
  const std::string text = slurp(fixturepath());
  allocfail_sweep([&](kvrenv_t env) {
    kvrtask_t task = nullptr;
    KVRrescode_enum r = KVR_makeemptytask(env, &task);
    // The creation of the task can be the allocation that fails. There is then no task to read
    // into or delete, and the code goes straight back to the sweep.
    if (r != KVR_RES_OK) return r;
    conictask::Reports rep;
    KVR_putresponsefunc(task, conictask::Reports::fn, &rep);
    r = KVR_readptfstring(task, text.c_str());
    // The task is deleted after a failed read as well, so that memory still in use at the end is a
    // leak. The code of the read is kept in r for the answer.
    KVR_deletetask(&task);
    return r;
  });
}

// ---------------------------------------------------------------- other read paths

TEST_F(PtfRead, ReadDataAndHostFunctionsReadTheFixture) {
  const std::string text = slurp(fixturepath());
  ASSERT_EQ(read(text), KVR_RES_OK);
  // The dump covers the linear part, the snapshot is added for the rest, and the two strings
  // together are compared after each later read.
  const std::string expect = dump() + conictask::snapshot(task);

  const textfiles::Copies copies("kovrarptf_test", ".ptf", text);
  for (const std::string &f : copies.files) {
    SCOPED_TRACE(f);
    ASSERT_EQ(KVR_readdata(task, f.c_str()), KVR_RES_OK) << lastmessage();
    EXPECT_EQ(dump() + conictask::snapshot(task), expect);
  }

  textfiles::Memory m(text);
  ASSERT_EQ(KVR_readdatacb(task, textfiles::Memory::read, &m, KVR_DATA_FORMAT_PTF, KVR_COMPRESS_NONE, ""),
            KVR_RES_OK);
  EXPECT_EQ(dump() + conictask::snapshot(task), expect);

  // A syntax error is reported alike through the dispatcher.
  const std::string bad = "Task\nVariables\n  $x\n";
  // The first callback read has used up the old source, so a new one is put in its place under the
  // same handle.
  m = textfiles::Memory(bad);
  rep.clear();
  EXPECT_EQ(KVR_readdatacb(task, textfiles::Memory::read, &m, KVR_DATA_FORMAT_PTF, KVR_COMPRESS_NONE, ""),
            KVR_RES_ERR_PTF_FORMAT);
  EXPECT_EQ(lastmessage(), "Syntax error in an PTF file: 3:3.");
  int32_t numvar = -1, numbarvar = -1;
  KVR_getnumvar(task, &numvar);
  KVR_getnumbarvar(task, &numbarvar);
  // The task held the nine variables and the matrix variable of the fixture before this call. Zero
  // for both shows that a syntax error empties the task on this path as well.
  EXPECT_EQ(numvar, 0);
  EXPECT_EQ(numbarvar, 0);
}

}  // namespace kovrarptf_test
