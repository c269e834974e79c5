// PTF writer: exact text of small tasks, a task with every construct the
// format holds written and read back through every path, the data sets
// round-tripped, and the failures (refused problems, a full disk).
#include "api/kovrawptf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/kovra.h"
#include "api/kovrasol.h"
#include "conictask.h"
#include "ptfimage.h"

namespace kovrawptf_test {

// Stream callback for KVR_writedatahandle: the handle is the std::string that collects the bytes.
// The data is appended by length, not up to a terminator, and returning n tells the writer that
// the whole block was taken. A smaller count is how a failed write is reported, as the last test
// of the file does.
size_t KVR_CALL append(void *handle, const void *src, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(src), n);
  return n;
}

// Binary mode keeps line ends and raw bytes as they are on disk. There is no check that the file
// opened: a wrong path gives an empty string, so the error first shows in whatever parses the
// text.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id keeps test programs running side by side apart. The suffix has to come last,
// because the library picks format and compression from the end of the file name.
std::string tmpname(const std::string &suffix) {
  return fmt::format("/tmp/kovrawptf_test_{}{}", static_cast<long>(getpid()), suffix);
}

// Adds the write and read-back helpers to the shared fixture, which provides env and task. A round
// trip is text() followed by reread(). Tasks made by reread() belong to the test, while the
// fixture's own task is not deleted here.
class PtfWrite : public conictask::TaskFixture {
 protected:
  // Writes uncompressed into memory, so that results can be compared as strings. The check is
  // EXPECT and not ASSERT because gtest's ASSERT macros need a function returning void; after a
  // failure the caller gets whatever had arrived.
  std::string text(kvrtask_t t, int32_t format = KVR_DATA_FORMAT_PTF) {
    std::string out;
    EXPECT_EQ(KVR_writedatahandle(t, append, &out, format, KVR_COMPRESS_NONE), KVR_RES_OK);
    return out;
  }
  // The task as written, read back into a fresh task.
  kvrtask_t reread(const std::string &ptf) {
    // The caller owns the returned task and must pass it to KVR_deletetask. The PTF text is
    // streamed into the failure message, so a parse error shows the input that caused it.
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    EXPECT_EQ(KVR_readptfstring(t, ptf.c_str()), KVR_RES_OK) << ptf;
    return t;
  }
  // Asks the library for its version at run time, so the exact-text comparison does not have to be
  // edited when the number changes.
  std::string banner() {
    int32_t a = 0, b = 0, c = 0;
    KVR_getversion(&a, &b, &c);
    return fmt::format("    # Written by KOVRA v{}.{}.{}\n", a, b, c);
  }
};

// Shorthand for setup calls. An ASSERT only leaves the function it stands in, here ok() itself, so
// a failed call is recorded but the calling test goes on. Where continuing makes no sense, such as
// after a failed file read, the tests use ASSERT_EQ directly.
void ok(KVRrescode_enum r) { ASSERT_EQ(r, KVR_RES_OK); }

// Variables, constraints of every bound kind, a PSD variable with barC and
// barA, ACCs of all 13 domain types on rows with F, barF and g, a DJC with a
// "+ 0" row, an integer variable, names needing quotes, and two solutions.
void buildall(kvrtask_t t) {
  ok(KVR_puttaskname(t, "the task"));
  ok(KVR_putobjname(t, "cost"));
  ok(KVR_appendvars(t, 4));
  ok(KVR_appendcons(t, 3));
  ok(KVR_putvarname(t, 0, "x"));
  ok(KVR_putvarname(t, 1, "a b"));
  // A quote, a backslash and a two-byte UTF-8 character in one name, so that quoting and both
  // kinds of escape are needed together.
  ok(KVR_putvarname(t, 2, "it's\\\xc3\xa9"));
  ok(KVR_putvarbound(t, 0, KVR_BK_LO, 0.0, 0.0));
  ok(KVR_putvarbound(t, 1, KVR_BK_FR, 0.0, 0.0));
  ok(KVR_putvarbound(t, 2, KVR_BK_UP, 0.0, 1e30));
  ok(KVR_putvarbound(t, 3, KVR_BK_RA, -1.5, 1e-7));
  ok(KVR_putvartype(t, 3, KVR_VAR_TYPE_INT));
  // Constraint 1 stays without a name and is written by its index, while the tab in the name of
  // constraint 2 needs quotes and an escape.
  ok(KVR_putconname(t, 0, "r1"));
  ok(KVR_putconname(t, 2, "fix\t"));
  ok(KVR_putconbound(t, 0, KVR_BK_RA, 1.0, 4.0));
  ok(KVR_putconbound(t, 1, KVR_BK_FR, 0.0, 0.0));
  ok(KVR_putconbound(t, 2, KVR_BK_FX, 0.1, 0.1));
  const int32_t r0[] = {0, 1}, r2[] = {3, 0};
  const double v0[] = {1.0, 3.0}, v2[] = {-1.0, 2.5};
  ok(KVR_putarow(t, 0, 2, r0, v0));
  ok(KVR_putaij(t, 1, 2, -1.0));
  ok(KVR_putarow(t, 2, 2, r2, v2));
  // One third has no finite decimal form, so the number of digits written decides whether the same
  // double is read back.
  const double c[] = {1.0, -2.5, 0.0, 1.0 / 3.0};
  ok(KVR_putcslice(t, 0, 4, c));
  ok(KVR_putcfix(t, 10.0));
  ok(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE));

  const int32_t dim = 2;
  ok(KVR_appendbarvars(t, 1, &dim));
  ok(KVR_putbarvarname(t, 0, "X"));
  // Lower triangle only: (0,0) = 1 and (1,0) = 0.5. The entry (1,1) is not given and so is zero.
  // This one matrix serves barC, barA and barF with different weights.
  const int32_t si[] = {0, 1}, sj[] = {0, 0};
  const double sv[] = {1.0, 0.5};
  int64_t mat = 0;
  ok(KVR_appendsparsesymmat(t, 2, 2, si, sj, sv, &mat));
  const double one = 1.0, minus2 = -2.0;
  ok(KVR_putbarcj(t, 0, 1, &mat, &minus2));
  ok(KVR_putbaraij(t, 0, 0, 1, &mat, &one));

  // Domains and their sizes, in type order; AFE rows one after another.
  int64_t d[13];
  conictask::appendalldomains(t, d);
  // These sizes must match the domains that appendalldomains stores in d, in the same order. They
  // add up to 2 + 3 * 1 + 9 * 3 = 32 rows, one less than the number of AFE rows appended: the
  // extra row 32 stays empty for the disjunction below.
  const int64_t sizes[] = {2, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  ok(KVR_appendafes(t, 33));
  // Each row gets one F entry, cycling through the four variables, and rows not divisible by 3
  // also get a constant. Row 0 becomes "+ x" and row 1 becomes "+ 1.25 'a b' - 0.5", which the
  // round-trip test looks for literally.
  for (int64_t r = 0; r < 32; ++r) {
    ok(KVR_putafefentry(t, r, static_cast<int32_t>(r % 4), 1.0 + 0.25 * static_cast<double>(r)));
    if (r % 3) ok(KVR_putafeg(t, r, -0.5 * static_cast<double>(r)));
  }
  const int64_t m0 = 0;
  const double w15 = 1.5;
  // Row 4 is the single row of ACC 3, so that constraint mixes a linear entry, a constant and a
  // matrix term.
  ok(KVR_putafebarfentry(t, 4, 0, 1, &m0, &w15));
  int64_t at = 0;
  // Each ACC takes the next sizes[k] rows: ACC 0 has rows 0 and 1, ACC 4 has rows 5 to 7. The odd
  // ones get a nonzero b, so both the plain and the shifted form occur.
  for (int k = 0; k < 13; ++k) {
    std::vector<double> b(static_cast<size_t>(sizes[k]), k % 2 ? 0.125 : 0.0);
    ok(KVR_appendaccseq(t, d[k], sizes[k], at, b.data()));
    at += sizes[k];
  }
  ok(KVR_putaccname(t, 4, "q cone"));
  // A DJC: [zero(1) on the empty row 32] or ([R+ on row 1] and [R- on row 2]).
  ok(KVR_appenddjcs(t, 1));
  // The entries of terms count the domains in each alternative: the first uses one, the second the
  // next two. All three domains have size one, so da supplies exactly one AFE row for each.
  const int64_t dd[] = {d[1], d[2], d[3]}, da[] = {32, 1, 2}, terms[] = {1, 2};
  const double db[] = {0.0, 0.5, 0.0};
  ok(KVR_putdjc(t, 0, 3, dd, 3, da, db, 2, terms));
  ok(KVR_putdjcname(t, 0, "either"));

  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_LOW, KVR_SK_FIX};
  const int32_t skx[] = {KVR_SK_LOW, KVR_SK_BAS, KVR_SK_UPR, KVR_SK_SUPBAS};
  // 1e-300 and 1/7 stretch the number formatting at both ends, in exponent and in digits.
  const double xc[] = {1.0, -0.25, 0.1}, xx[] = {0.0, 1e-300, -7.5, 1.0 / 7.0};
  const double y[] = {0.5, 0.0, -2.0}, slc[] = {0.0, 0.0, 0.0}, suc[] = {0.5, 0.0, 2.0};
  const double slx[] = {1.5, 0.0, 0.0, 0.0}, sux[] = {0.0, 0.0, 3.0, 0.0};
  // The statuses are set separately after the values. They matter to the writer, which leaves out
  // the side of a solution that its status does not define.
  for (int32_t s : {KVR_SOL_BAS, KVR_SOL_ITR}) {
    ok(KVR_putsolution(t, s, skc, skx, nullptr, xc, xx, y, slc, suc, slx, sux, nullptr));
    kovrasol_putsolsta(t, s, KVR_SOL_STA_OPTIMAL);
    kovrasol_putprosta(t, s, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  }
  // Three values stand for the lower triangle of the 2 x 2 matrix: (0,0), (1,0), (1,1). The first
  // pair, 1 and 0.5, is the line the round-trip test expects under X.
  const double barx[] = {1.0, 0.25, 2.0}, bars[] = {0.5, -0.125, 0.75};
  ok(KVR_putbarxj(t, KVR_SOL_ITR, 0, barx));
  ok(KVR_putbarsj(t, KVR_SOL_ITR, 0, bars));
  for (int64_t a = 0; a < 13; ++a) {
    // Every ACC gets its own value, 0.25 * a, so duals that end up at the wrong constraint change
    // the image.
    std::vector<double> doty(static_cast<size_t>(sizes[a]), 0.25 * static_cast<double>(a));
    ok(KVR_putaccdoty(t, KVR_SOL_ITR, a, doty.data()));
  }
}

// The empty task pins the complete header with its counts. The second half then compares only from
// the objective on, so each layout rule is spelled out once.
TEST_F(PtfWrite, ExactTextOfSmallTasks) {
  // The empty task.
  EXPECT_EQ(text(task), "Task\n" + banner() +
                            "    # problemtype: Linear Problem\n"
                            "    # number of linear variables: 0\n"
                            "    # number of linear constraints: 0\n"
                            "    # number of  old-style cones: 0\n"
                            "    # number of positive semidefinite variables: 0\n"
                            "    # number of positive semidefinite matrixes: 0\n"
                            "    # number of affine conic constraints: 0\n"
                            "    # number of disjunctive constraints: 0\n"
                            "    # number of old-style A nonzeros: 0\n"
                            "Objective\n"
                            "    Minimize + 0\n"
                            "Constraints\n"
                            "Variables\n");
  // Unnamed items, a ranged row, bounds, numbers, an integer and a matrix.
  ok(KVR_appendvars(task, 3));
  ok(KVR_appendcons(task, 3));
  // Only this row gets a bound. The other two keep the state in which they were appended, free,
  // which is written as empty brackets.
  ok(KVR_putconbound(task, 2, KVR_BK_RA, 1.0, 4.0));
  const int32_t sub[] = {0, 1};
  const double val[] = {1.0, 3.0};
  ok(KVR_putarow(task, 2, 2, sub, val));
  ok(KVR_putvarbound(task, 0, KVR_BK_FX, 2.0, 2.0));
  // The two bounds show both number styles: 1e-5 is written as 1e-05, while 1e15 is written out in
  // full as 1000000000000000. The unused side of each one-sided bound is written as an infinity.
  ok(KVR_putvarbound(task, 1, KVR_BK_LO, 1e-5, 0.0));
  ok(KVR_putvarbound(task, 2, KVR_BK_UP, 0.0, 1e15));
  ok(KVR_putvartype(task, 1, KVR_VAR_TYPE_INT));
  ok(KVR_putvartype(task, 2, KVR_VAR_TYPE_INT));
  ok(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE));
  ok(KVR_putcfix(task, -3.0));
  const int32_t si[] = {0, 1}, sj[] = {0, 0};
  const double sv[] = {1.0, 0.5};
  int64_t m = 0;
  // Nothing refers to this matrix, yet it must be written: the section lists the stored matrices,
  // not just those in use.
  ok(KVR_appendsparsesymmat(task, 2, 2, si, sj, sv, &m));
  const std::string got = text(task);
  const size_t obj = got.find("Objective\n");
  ASSERT_NE(obj, std::string::npos);
  EXPECT_EQ(got.substr(obj), "Objective\n"
                             "    Maximize - 3\n"
                             "Constraints\n"
                             "    @c0 []\n"
                             "    @c1 []\n"
                             "    @c2 [1;4] + @x0 + 3 @x1\n"
                             "Variables\n"
                             "    @x0[2]\n"
                             "    @x1[1e-05;+inf]\n"
                             "    @x2[-inf;1000000000000000]\n"
                             "SymmetricMatrixes\n"
                             "    M0 SYMMAT(2) (0,0,1) (1,0,0.5)\n"
                             "Integers\n"
                             "    @x1 @x2\n");
}

TEST_F(PtfWrite, NamesAreEncodedAndDuplicatesMarked) {
  // Written plain are names that start with a letter or underscore and go on with letters, digits
  // or marks such as . - | and !. A leading digit, a blank, a quote, a control character or a byte
  // outside ASCII forces quotes. An empty name falls back to the item letter and index, here @x7.
  struct Case {
    const char *name, *written;
  } cases[] = {{"x1", "x1"},         {"_a", "_a"},           {"a.b-c|d!", "a.b-c|d!"},
               {"1x", "'1x'"},       {"a b", "'a b'"},        {"it's", "'it\\'s'"},
               {"\xc3\xa9", "'\\xc3\\xa9'"}, {"t\tn\nr\rb\b\\", "'t\\tn\\nr\\rb\\b\\\\'"},
               {"", "@x7"}};
  for (const Case &c : cases) {
    std::string out;
    kovrawptf_encodename(out, c.name, "x", 7, false);
    EXPECT_EQ(out, c.written) << c.name;
  }
  std::string out;
  // With the last argument true the index mark follows the closing quote, so the mark can be told
  // from an @ that belongs to the name.
  kovrawptf_encodename(out, "a b", "c", 2, true);
  EXPECT_EQ(out, "'a b'@c2");

  // Two variables named a are marked; a constraint named a is not; a cone
  // sharing a variable's name is marked with it.
  ok(KVR_appendvars(task, 4));
  ok(KVR_appendcons(task, 1));
  ok(KVR_putvarname(task, 1, "a"));
  ok(KVR_putvarname(task, 3, "a"));
  ok(KVR_putvarname(task, 0, "k"));
  ok(KVR_putconname(task, 0, "a"));
  ok(KVR_putaij(task, 0, 3, 2.0));
  const int32_t mem[] = {0, 2};
  ok(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 2, mem));
  ok(KVR_putconename(task, 0, "k"));
  const std::string got = text(task);
  EXPECT_NE(got.find("    a [] + 2 a@x3\n"), std::string::npos) << got;
  EXPECT_NE(got.find("    a@x1[0]\n    a@x3[0]\n"), std::string::npos) << got;
  EXPECT_NE(got.find("    k@k0 [QUAD(2)]\n        k@x0 [0]\n        @x2 [0]\n"),
            std::string::npos)
      << got;
  // The reader numbers variables as they are defined; the names come back.
  kvrtask_t back = reread(got);
  // A multiset, because the order of the variables may change while both copies of a must survive;
  // a plain set would hide the loss of one.
  std::multiset<std::string> names;
  for (int32_t j = 0; j < 4; ++j) {
    char name[16];
    ok(KVR_getvarname(back, j, sizeof name, name));
    names.insert(name);
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"", "a", "a", "k"}));
  // The cone comes back as an ACC of its name.
  char cone[16] = "";
  ok(KVR_getaccname(back, 0, sizeof cone, cone));
  EXPECT_STREQ(cone, "k");
  KVR_deletetask(&back);

  // Generic names: the names are all left out.
  ok(KVR_puttaskname(task, "t"));
  ok(KVR_putintparam(task, KVR_IPAR_WRITE_GENERIC_NAMES, KVR_ON));
  const std::string generic = text(task);
  EXPECT_EQ(generic.substr(0, 5), "Task\n");
  EXPECT_NE(generic.find("    @c0 [] + 2 @x3\n"), std::string::npos) << generic;
}

TEST_F(PtfWrite, LongRowsWrapAtEightyColumns) {
  ok(KVR_appendvars(task, 40));
  ok(KVR_appendcons(task, 1));
  std::vector<int32_t> sub(40);
  std::vector<double> val(40, 2.0);
  for (int32_t j = 0; j < 40; ++j) sub[j] = j;
  ok(KVR_putarow(task, 0, 40, sub.data(), val.data()));
  ok(KVR_putconname(task, 0, std::string(80, 'r').c_str()));
  const std::string got = text(task);
  const size_t at = got.find("    " + std::string(80, 'r') + " []\n         + 2 @x0");
  ASSERT_NE(at, std::string::npos) << got;
  // Every line of the row ends at the first piece after column 80, and its
  // continuation lines start with sixteen blanks.
  const size_t end = got.find("Variables");
  // Skips the opening line, whose length is set by the name. The loop stops at the capitalised
  // section title; the header comments spell variables in lower case and so do not match.
  size_t line = got.find('\n', at) + 1;
  int continuations = 0;
  while (line < end) {
    const size_t next = got.find('\n', line);
    const std::string l = got.substr(line, next - line);
    // A line that has just reached column 80 may still take one more piece. The longest, " + 2
    // @x39", has nine characters, which gives 89.
    EXPECT_LT(l.size(), 90u) << l;
    // The first line of terms has its own indentation and is exempt, so the sixteen blanks are
    // checked from the second line on.
    if (continuations++) {
      EXPECT_EQ(l.substr(0, 17), std::string(16, ' ') + "+") << l;
    }
    line = next + 1;
  }
  EXPECT_GT(continuations, 2);
}

TEST_F(PtfWrite, EveryConstructRoundTripsThroughEveryPath) {
  buildall(task);
  const std::string want = ptfimage::image(task);
  const std::string first = text(task);
  EXPECT_NE(first.find("Task 'the task'\n"), std::string::npos);
  EXPECT_NE(first.find("    either [OR]\n        [ZERO(1)]\n             + 0\n"), std::string::npos)
      << first;
  // ACC rows are numbered after the ordinary constraints. With three constraints, ACC 0 owns @ac3
  // and @ac4, ACCs 1 to 3 own one row each up to @ac7, and 'q cone' begins at @ac8.
  for (const char *piece :
       {"    @C0 [FREE(2)]\n        @ac3: + x\n        @ac4: + 1.25 'a b' - 0.5\n", "    @C8 [PPOW(3;2,6)]\n",
        "    X [PSD(2)]\n", "    Solution basic\n        SolutionStatus optimal optimal\n",
        "            x [at_lower] 0 1.5 0\n", "            X\n                [unknown] 1 0.5\n",
        "            'q cone'\n                @ac8  [unknown] ", "Integers\n    @x3\n"})
    EXPECT_NE(first.find(piece), std::string::npos) << piece << first;
  kvrtask_t back = reread(first);
  EXPECT_EQ(ptfimage::image(back), want);
  // Writing is deterministic, and what was read back writes itself again (the
  // reader numbers AFE rows and orders row terms its own way).
  EXPECT_EQ(text(task), first);
  const std::string second = text(back);
  kvrtask_t again = reread(second);
  EXPECT_EQ(text(again), second);
  KVR_deletetask(&again);
  KVR_deletetask(&back);

  // The file name alone selects format and compression here, for the writer and for the reader; no
  // format parameter is set.
  for (const char *suffix : {".ptf", ".ptf.gz", ".ptf.zst"}) {
    const std::string path = tmpname(suffix);
    ASSERT_EQ(KVR_writedata(task, path.c_str()), KVR_RES_OK) << suffix;
    kvrtask_t t = nullptr;
    ok(KVR_makeemptytask(env, &t));
    ASSERT_EQ(KVR_readdata(t, path.c_str()), KVR_RES_OK) << suffix;
    EXPECT_EQ(ptfimage::image(t), want) << suffix;
    KVR_deletetask(&t);
    std::remove(path.c_str());
  }

  // The parameter section: written on request and skipped by the reader.
  ok(KVR_putintparam(task, KVR_IPAR_PTF_WRITE_PARAMETERS, KVR_ON));
  ok(KVR_putintparam(task, KVR_IPAR_LOG_CUT_SECOND_OPT, 2));
  const std::string withpar = text(task);
  const size_t par = withpar.find("KOVRA\n    Parameters\n");
  ASSERT_NE(par, std::string::npos);
  // Everything before the section must equal the text written without it, so the parameters are
  // purely an addition at the end.
  EXPECT_EQ(withpar.substr(0, par), first);
  EXPECT_NE(withpar.find("        KVR_IPAR_WRITE_GENERIC_NAMES = KVR_OFF\n"), std::string::npos)
      << withpar.substr(par, 3000);
  EXPECT_NE(withpar.find("        KVR_IPAR_LOG_CUT_SECOND_OPT = 2\n"), std::string::npos);
  EXPECT_NE(withpar.find("        KVR_DPAR_"), std::string::npos);
  back = reread(withpar);
  EXPECT_EQ(ptfimage::image(back), want);
  KVR_deletetask(&back);
}

TEST_F(PtfWrite, SolutionsWithCertificatesAndNonFiniteValues) {
  ok(KVR_appendvars(task, 3));
  ok(KVR_appendcons(task, 1));
  ok(KVR_putaij(task, 0, 0, 1.0));
  const double inf = std::numeric_limits<double>::infinity();
  const double xx[] = {inf, -inf, std::nan("")};
  const int32_t skx[] = {KVR_SK_LOW, KVR_SK_LOW, KVR_SK_LOW};
  // The same array serves as primal values and as upper bound duals. The lower bound duals are not
  // given and come out as 0, hence "inf 0 inf" for the first variable.
  ok(KVR_putsolution(task, KVR_SOL_ITR, nullptr, skx, nullptr, nullptr, xx, nullptr, nullptr,
                     nullptr, nullptr, xx, nullptr));
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  const std::string got = text(task);
  EXPECT_NE(got.find("            @x0 [at_lower] inf 0 inf\n"), std::string::npos) << got;
  EXPECT_NE(got.find("            @x2 [at_lower] nan 0 nan\n"), std::string::npos) << got;
  kvrtask_t back = reread(got);
  std::vector<double> x(3), s(3);
  ok(KVR_getxx(back, KVR_SOL_ITR, x.data()));
  ok(KVR_getsux(back, KVR_SOL_ITR, s.data()));
  EXPECT_EQ(x[0], inf);
  EXPECT_EQ(x[1], -inf);
  // NaN is unequal even to itself, so it needs isnan where the infinities can be compared
  // directly.
  EXPECT_TRUE(std::isnan(x[2]));
  EXPECT_EQ(s[1], -inf);
  KVR_deletetask(&back);

  // A primal certificate has no primal values; an integer solution no duals.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_PRIM_INFEAS_CER);
  const double zeros[] = {0, 0, 0};
  ok(KVR_putsolution(task, KVR_SOL_ITG, nullptr, skx, nullptr, nullptr, zeros, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr));
  kovrasol_putsolsta(task, KVR_SOL_ITG, KVR_SOL_STA_INTEGER_OPTIMAL);
  const std::string certs = text(task);
  EXPECT_NE(certs.find("    Solution interior\n        SolutionStatus notdefined infeas_cert\n"),
            std::string::npos)
      << certs;
  EXPECT_NE(certs.find("            @x0 [at_lower] . 0 inf\n"), std::string::npos) << certs;
  EXPECT_NE(certs.find("        SolutionStatus optimal unknown\n"), std::string::npos);
  EXPECT_NE(certs.find("        Objective 0 .\n"), std::string::npos) << certs;
  EXPECT_NE(certs.find("            @x0 [at_lower] 0 . .\n"), std::string::npos) << certs;
  // The file holds a pair of words, one for the primal and one for the dual side. The reader has
  // to turn "notdefined infeas_cert" and "optimal unknown" back into the single status codes.
  back = reread(certs);
  int32_t sta = 0;
  ok(KVR_getsolsta(back, KVR_SOL_ITR, &sta));
  EXPECT_EQ(sta, KVR_SOL_STA_PRIM_INFEAS_CER);
  ok(KVR_getsolsta(back, KVR_SOL_ITG, &sta));
  EXPECT_EQ(sta, KVR_SOL_STA_INTEGER_OPTIMAL);
  KVR_deletetask(&back);
}

TEST_F(PtfWrite, OldStyleConesComeBackAsTheSameProblem) {
  // One cone of each type on its own variables, a linear objective and one
  // row that ties them, so the problem is bounded.
  const int32_t types[] = {KVR_CT_QUAD, KVR_CT_RQUAD, KVR_CT_PEXP, KVR_CT_DEXP,
                           KVR_CT_PPOW, KVR_CT_DPOW,  KVR_CT_ZERO};
  ok(KVR_appendvars(task, 21));
  ok(KVR_appendcons(task, 1));
  for (int32_t j = 0; j < 21; ++j) {
    ok(KVR_putvarbound(task, j, KVR_BK_RA, -10.0, 10.0));
    // The first member of each cone costs 1, the others 0.1 * (j % 5), so j = 1 costs 0.1 and j =
    // 5 nothing.
    ok(KVR_putcj(task, j, j % 3 == 0 ? 1.0 : 0.1 * (j % 5)));
    ok(KVR_putaij(task, 0, j, 1.0));
  }
  ok(KVR_putconbound(task, 0, KVR_BK_FX, 3.0, 3.0));
  // Cone k takes variables 3k to 3k + 2, so the seven cones use the 21 variables without overlap.
  // The comparison relies on the numeric order of the cone type codes to hand out the parameter
  // 0.3.
  for (int k = 0; k < 7; ++k)
    ok(KVR_appendconeseq(task, types[k], types[k] >= KVR_CT_PPOW ? 0.3 : 0.0, 3, 3 * k));
  ok(KVR_putconename(task, 2, "pexp"));
  // Written before anything is optimized, so the text carries no solution. It is not compared with
  // the later texts, because the cones come back as ACCs and are written differently from then on.
  const std::string first = text(task);
  kvrtask_t back = reread(first);
  const std::string second = text(back);
  kvrtask_t again = reread(second);
  // Cuts out the part from the constraints to the solutions. If the text has no solutions, find
  // returns npos, the length becomes huge and substr takes everything to the end.
  const auto sections = [](const std::string &s) {
    return s.substr(s.find("Constraints\n"), s.find("Solutions") - s.find("Constraints\n"));
  };
  EXPECT_EQ(sections(text(again)), sections(second));
  KVRrescode_enum trm;
  ok(KVR_optimizetrm(task, &trm));
  ok(KVR_optimizetrm(back, &trm));
  double a = 0, b = 0;
  ok(KVR_getprimalobj(task, KVR_SOL_ITR, &a));
  ok(KVR_getprimalobj(back, KVR_SOL_ITR, &b));
  // The interior-point optimum of two formulations of one problem.
  EXPECT_NEAR(a, b, 1e-7 * std::max(1.0, std::fabs(a)));
  KVR_deletetask(&back);
  KVR_deletetask(&again);
}

TEST_F(PtfWrite, DataSetsRoundTrip) {
  const std::string data = KOVRA_TEST_DATA;
  std::vector<std::string> files = {
      "cbf/example_cbf_dual.cbf",  "cbf/example_cbf_mix.cbf",     "cbf/example_cbf_primal.cbf",
      "cbf/example_diagzeroimpl.cbf", "cbf/example_multaggr.cbf", "cbf/example_small_L+.cbf",
      "cbf/example_small_L-.cbf",  "cbf/example_small_cbf.cbf",   "cbf/example_soc_sdp.cbf",
      "netlib/afiro.mps.gz",       "netlib/adlittle.mps.gz",      "netlib/blend.mps.gz",
      "netlib/sc50a.mps.gz",       "netlib/sc105.mps.gz",         "netlib/kb2.mps.gz",
      "netlib/recipe.mps.gz",      "netlib/boeing2.mps.gz",       "netlib/israel.mps.gz",
      "netlib/brandy.mps.gz",      "miplib/ej.mps.gz",            "miplib/flugpl.mps.gz",
      "miplib/gr4x6.mps.gz",       "miplib/markshare_4_0.mps.gz", "miplib/p2m2p1m1p0n100.mps.gz"};
  for (const std::string &f : files) {
    kvrtask_t t = nullptr;
    ok(KVR_makeemptytask(env, &t));
    // rfind with position 0 is a starts-with test. The relaxed MPS format has to be chosen before
    // the file is read.
    if (f.rfind("netlib/", 0) == 0)
      ok(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED));
    ASSERT_EQ(KVR_readdata(t, (data + "/" + f).c_str()), KVR_RES_OK) << f;
    const std::string written = text(t);
    kvrtask_t back = reread(written);
    EXPECT_EQ(ptfimage::image(back, false), ptfimage::image(t, false)) << f;
    // Stricter than the test with every construct: here the task read back must reproduce the
    // first text exactly, not just a text that is stable from the second write on.
    EXPECT_EQ(text(back), written) << f;
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
}

TEST_F(PtfWrite, ReaderSamplesRoundTrip) {
  const std::string data = KOVRA_TEST_DATA;
  for (const std::string f : {"/ptf/fixture.ptf", "/../fuzz/ptf/seeds/disjunction.ptf",
                              "/../fuzz/ptf/seeds/fixture.ptf", "/../fuzz/ptf/seeds/quoted.ptf",
                              "/../fuzz/ptf/seeds/solutions.ptf"}) {
    // The first write settles what the format does not keep (values of a
    // certificate's undefined side, shared AFE rows); from then on the task
    // and its text stay the same.
    kvrtask_t t = reread(slurp(data + f));
    // Three generations: t from the sample, back from the text of t, again from the text of back.
    // Comparisons start at back.
    kvrtask_t back = reread(text(t));
    const std::string written = text(back);
    kvrtask_t again = reread(written);
    EXPECT_EQ(ptfimage::image(again), ptfimage::image(back)) << f << '\n' << written;
    EXPECT_EQ(text(again), written) << f;
    KVR_deletetask(&again);
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
}

TEST_F(PtfWrite, RefusedAndFailedWrites) {
  ok(KVR_appendvars(task, 1));
  // Quadratic terms are refused before a byte is written.
  const int32_t q[] = {0};
  const double qv[] = {1.0};
  ok(KVR_putqobj(task, 1, q, q, qv));
  std::string out;
  EXPECT_EQ(KVR_writedatahandle(task, append, &out, KVR_DATA_FORMAT_PTF, KVR_COMPRESS_NONE),
            KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_QUADRATIC_TERMS);
  EXPECT_EQ(out, "");
  // A count of zero replaces the quadratic objective with nothing, so the refusal above cannot be
  // the reason for the failure below.
  ok(KVR_putqobj(task, 0, q, q, qv));
  // Lost bytes are a failed write.
  std::FILE *full = std::fopen("/dev/full", "w");
  if (full) {
    const auto tofull = [](void *h, const void *src, size_t n) -> size_t {
      // The flush is essential: fwrite may only fill the stdio buffer and report success, and the
      // full device is not noticed until the buffer is written out. Returning 0 passes the failure
      // on to the library.
      return std::fwrite(src, 1, n, static_cast<std::FILE *>(h)) == n && !std::fflush(static_cast<std::FILE *>(h)) ? n : 0;
    };
    EXPECT_EQ(KVR_writedatahandle(task, tofull, full, KVR_DATA_FORMAT_PTF, KVR_COMPRESS_NONE),
              KVR_RES_ERR_FILE_WRITE);
    std::fclose(full);
  }
}

}  // namespace kovrawptf_test
