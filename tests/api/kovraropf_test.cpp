// OPF reader: the tokens of small texts, the fixture through the getters, the
// merges of the commit, bounds, cones, solutions and parameters, every error
// class with its message and the empty task it leaves, and the other read
// paths.
#include "api/kovraropf.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"
#include "lptask.h"
#include "textfiles.h"

namespace kovraropf_test {

// Binary mode hands the reader the bytes exactly as stored. A file that cannot be opened gives an
// empty string, which the reader accepts as an empty task, so such a failure shows up in the later
// comparisons and not in the return code of the read.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string datapath(const char *name) { return std::string(KOVRA_TEST_DATA) + "/opf/" + name; }

class OpfRead : public conictask::TaskFixture {
 protected:
  // Reports are cleared before each call, so lastmessage() and the size of rep.codes describe this
  // read alone. Tests that call the library directly and then look at the reports must clear rep
  // themselves.
  KVRrescode_enum read(const std::string &text) {
    rep.clear();
    return KVR_readopfstring(task, text.c_str());
  }
  // Gives an empty string when nothing was reported, so it can be streamed into any assertion,
  // including one after a read that failed without a message.
  std::string lastmessage() const { return rep.texts.empty() ? "" : rep.texts.back(); }
  // The layout the tests compare: linear terms print as value*variable index, quadratic terms as
  // q(row,column) in the lower triangle, and bounds as a key number with its values. In the
  // expected texts bk0 goes with a lower bound, bk1 an upper, bk2 a fixed value, bk3 none and bk4
  // both.
  std::string dump() { return lptask::dump(task); }
  // Starting from -1, which is no possible count, keeps a getter that writes nothing from looking
  // like an empty task in the checks for 0.
  int32_t numvar() {
    int32_t n = -1;
    KVR_getnumvar(task, &n);
    return n;
  }
  int32_t numcon() {
    int32_t n = -1;
    KVR_getnumcon(task, &n);
    return n;
  }
  // Sized from the task as it is now, so call it after the read it is meant to check. The return
  // code is not looked at: entries the getter does not write stay 0.
  std::vector<double> xx(int32_t which) {
    std::vector<double> v(static_cast<size_t>(numvar()));
    KVR_getxx(task, which, v.data());
    return v;
  }
  std::vector<int32_t> skx(int32_t which) {
    std::vector<int32_t> v(static_cast<size_t>(numvar()));
    KVR_getskx(task, which, v.data());
    return v;
  }
};

// ---------------------------------------------------------------- tokens

// Every token of text in markup mode, as "Kind:text", or the error class and
// position that ended it.
std::string tokens(kvrtask_t task, const std::string &text, OpfLexer::Mode mode = OpfLexer::Mode::Markup) {
  // Builds the lexer on the same string source and buffered reader that
  // CountsBeyondTheTaskComeFirst uses, so the tokens can be checked without the grammar and
  // without changing the problem in the task.
  KVR::IO::StringReader source(text, task->sys);
  KVR::IO::BufferedReader buffered(&source, 32768);
  OpfLexer lex(&buffered, task->sys);
  std::string out;
  try {
    // Leaves in one of two ways: the End token breaks out, or one of the three lexer exceptions
    // ends it. Tokens gathered before an exception stay in out, so a case also fixes how far the
    // lexer got.
    for (;;) {
      const OpfToken t = lex.next(mode);
      if (!out.empty()) out += ' ';
      out += OpfLexer::kindname(static_cast<int32_t>(t.kind));
      // Breaks before the colon and the text are added, which is why the end shows as a bare "EOF"
      // in the expected strings.
      if (t.kind == OpfTokenKind::End) break;
      out += ':' + std::string(t.text);
    }
  } catch (const KVR::opf::SyntaxError &e) {
    out += std::string(out.empty() ? "" : " ") + "syntax@" + std::to_string(e.line) + ':' + std::to_string(e.column);
  } catch (const KVR::opf::EOFError &) {
    out += std::string(out.empty() ? "" : " ") + "eof";
  } catch (const KVR::opf::MismatchedTagError &e) {
    out += std::string(out.empty() ? "" : " ") + "mismatched@" + std::to_string(e.line) + ':' + std::to_string(e.column);
  }
  return out;
}

TEST_F(OpfRead, TokensOfMarkup) {
  // Lines and columns count from 1. A malformed number is reported at its own start: "x 1e" gives
  // 1:3. A character that starts no token is reported at the token before it: in "ab", newline,
  // then a non-ASCII letter, the position is 1:1, that of "ab". A quoted string's position is just
  // after its opening quote, hence 1:2 in the case that ends in "$".
  const struct {
    const char *text, *expect;
  } cases[] = {
      {"x<3", "Word:x LTEQ:< Integer:3 EOF"},
      {"x >= 3 = 4", "Word:x GTEQ:>= Integer:3 EQ:= Integer:4 EOF"},
      {"1. .5 2e3 1.5E-3 12 . -3", "Float:1. Float:.5 Float:2e3 Float:1.5E-3 Integer:12 DOT:. MINUS:- Integer:3 EOF"},
      {"x.1 a@{b}_2", "Word:x Float:.1 Word:a@{b}_2 EOF"},
      {"'a\\tb' \"q\\\"\"", "QString:a\tb QString:q\" EOF"},
      {"( ) * / ^ , : ;", "PARLEFT:( PARRIGHT:) MULTIPLY:* DIVIDE:/ HAT:^ COMMA:, COLON:: SEMICOLON:; EOF"},
      {"x # a comment", "Word:x EOF"},
      {"[Objective Max 'n'] [/OBJECTIVE]", "ScopeOpen:objective Word:Max QString:n BRACKETRIGHT:] ScopeClose:objective EOF"},
      {"[con][/con junk]", "ScopeOpen:con BRACKETRIGHT:] ScopeCloseParam:con Word:junk BRACKETRIGHT:] EOF"},
      {"[comment] [b] 'x [/comment]' \xff [/b] [/comment] y", "Word:y EOF"},
      // Errors and where they are.
      {"x 1e", "Word:x syntax@1:3"},
      {"1e+ 2", "syntax@1:1"},
      {"ab\n\xc3\xa9", "Word:ab syntax@1:1"},
      {"'\xc3\xa9' $", "QString:\xc3\xa9 syntax@1:2"},
      {"'open", "eof"},
      {"[cone ppow 0.5]", "ScopeOpen:cone Word:ppow syntax@1:12"},
      {"[constraints] [/bounds]", "ScopeOpen:constraints BRACKETRIGHT:] mismatched@1:17"},
      {"[/x]", "mismatched@1:3"},
      {"[comment] [b] [/comment]", "mismatched@1:17"},
      {"[comment] ' [/comment]", "syntax@1:10"},
      {"\xef\xbb\xbf[objective]", "syntax@1:1"},
  };
  for (const auto &c : cases) EXPECT_EQ(tokens(task, c.text), c.expect) << c.text;
}

// In text mode quotes and "#" are plain characters, while backslash escapes, tags and comments
// still count. Blanks belong to the text, so "abc [x] " shows two spaces after "abc": its own and
// the separator that tokens() adds. A skipped comment splits the text around it into two tokens.
TEST_F(OpfRead, TokensOfText) {
  using M = OpfLexer::Mode;
  EXPECT_EQ(tokens(task, "abc [x] ", M::Text), "Text:abc  ScopeOpen:x BRACKETRIGHT:] Text:  EOF");
  EXPECT_EQ(tokens(task, "a '[x]' \\n\\[ # b", M::Text), "Text:a '[x]' \n[ # b EOF");
  EXPECT_EQ(tokens(task, "a [comment] b [/comment]c", M::Text), "Text:a  Text:c EOF");
}

// ---------------------------------------------------------------- the fixture

TEST_F(OpfRead, FixtureThroughTheGetters) {
  ASSERT_EQ(read(slurp(datapath("fixture.opf"))), KVR_RES_OK) << lastmessage();
  // Q merged over x*y and y*x and doubled on the diagonal; a row's repeated
  // entries summed; the constant moved into the bound; "*" bounds the
  // variables known then.
  EXPECT_EQ(dump(),
            "max 3*0 2*1 -1*2 + 7 q(0,0)=2 q(1,0)=1\n"
            "c1: 2*0 1*1 bk4 lo 2 up 5\n"
            "c2: 1*2 bk0 lo -2\n"
            ": 1*1 bk2 lo 1\n"
            "x[0] bk4 lo 0 up 10\n"
            "y[1] bk1 up 5 int\n"
            "z[2] bk3\n"
            "a[3] bk3\n"
            "b[4] bk3\n"
            "c[5] bk3\n");
  char name[64] = "";
  KVR_gettaskname(task, sizeof name, name);
  EXPECT_STREQ(name, "fixture");
  KVR_getobjname(task, sizeof name, name);
  EXPECT_STREQ(name, "profit");
  // The type starts at -1 so that it must be written by the getter. The member array has to be
  // large enough for the whole cone, since the getter is given no size for it.
  int32_t ct = -1, nummem = 0, mem[8];
  double par = 0;
  ASSERT_EQ(KVR_getcone(task, 0, &ct, &par, &nummem, mem), KVR_RES_OK);
  EXPECT_EQ(ct, KVR_CT_PPOW);
  EXPECT_EQ(par, 0.25);
  // Members come back as task indices in the order of the cone: 3, 4 and 5 are a, b and c in the
  // dump above.
  EXPECT_EQ(std::vector<int32_t>(mem, mem + nummem), (std::vector<int32_t>{3, 4, 5}));
  KVR_getconename(task, 0, sizeof name, name);
  EXPECT_STREQ(name, "pc");

  int32_t ival = 0;
  double dval = 0;
  KVR_getintparam(task, KVR_IPAR_LOG, &ival);
  EXPECT_EQ(ival, 7);
  KVR_getintparam(task, KVR_IPAR_OPF_WRITE_HEADER, &ival);
  EXPECT_EQ(ival, KVR_OFF);
  KVR_getdouparam(task, KVR_DPAR_INTPNT_TOL_PFEAS, &dval);
  EXPECT_EQ(dval, 1e-6);

  // Both forms of entry; the statuses stay with the solution.
  EXPECT_EQ(skx(KVR_SOL_ITR), (std::vector<int32_t>{KVR_SK_LOW, 0, 0, KVR_SK_BAS, 0, 0}));
  EXPECT_EQ(xx(KVR_SOL_ITR), (std::vector<double>{0, 0, 0, 1, 0, 0}));
  std::vector<double> v(6);
  KVR_getslx(task, KVR_SOL_ITR, v.data());
  EXPECT_EQ(v[0], 1.5);
  KVR_getsnx(task, KVR_SOL_ITR, v.data());
  EXPECT_EQ(v[3], 0.25);
  double y[3], xc[3];
  int32_t skc[3];
  KVR_gety(task, KVR_SOL_ITR, y);
  KVR_getxc(task, KVR_SOL_ITR, xc);
  KVR_getskc(task, KVR_SOL_ITR, skc);
  EXPECT_EQ(y[0], -2);
  EXPECT_EQ(xc[0], 5);
  EXPECT_EQ(skc[0], KVR_SK_UPR);
  int32_t solsta = -1;
  KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(xx(KVR_SOL_ITG), (std::vector<double>{0, 1, 0, 0, 0, 0}));
  // Starts at 1 so that the expected 0 can only come from the call: the fixture must leave the
  // basic solution undefined while the other two are loaded.
  int32_t basdef = 1;
  KVR_solutiondef(task, KVR_SOL_BAS, &basdef);
  EXPECT_EQ(basdef, 0);
}

TEST_F(OpfRead, BasicSolutionOfAConicProblemLoadsWhole) {
  ASSERT_EQ(read(slurp(datapath("solutions.opf"))), KVR_RES_OK) << lastmessage();
  // "inf" is a status key; the basic solution keeps no conic duals.
  EXPECT_EQ(skx(KVR_SOL_BAS), (std::vector<int32_t>{KVR_SK_INF, KVR_SK_SUPBAS}));
  EXPECT_EQ(xx(KVR_SOL_BAS), (std::vector<double>{1, 2}));
  double y = 0;
  KVR_gety(task, KVR_SOL_BAS, &y);
  EXPECT_EQ(y, 1.5);
  // Both statuses start at a value that is not expected, so each must be written by its getter.
  // The two are separate: one describes the solution, the other the problem.
  int32_t solsta = -1, prosta = -1;
  KVR_getsolsta(task, KVR_SOL_BAS, &solsta);
  KVR_getprosta(task, KVR_SOL_BAS, &prosta);
  EXPECT_EQ(solsta, KVR_SOL_STA_PRIM_FEAS);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_FEAS);
  std::vector<double> snx(2);
  ASSERT_EQ(KVR_getsnx(task, KVR_SOL_ITR, snx.data()), KVR_RES_OK);
  EXPECT_EQ(snx, (std::vector<double>{0, -0.5}));
  EXPECT_EQ(skx(KVR_SOL_ITR), (std::vector<int32_t>{KVR_SK_UNK, KVR_SK_BAS}));
}

// ---------------------------------------------------------------- sections

TEST_F(OpfRead, MergesOfTheCommit) {
  // Constraint Q as the objective's: pairs merged in either order, squares
  // doubled; rows merged in order of first occurrence.
  ASSERT_EQ(read("[objective min] y + x [/objective]\n"
                 "[constraints] [con] x*y + y*x + 2 x*y + x^2 - x^2 + y^2 + y - y + x <= 1 [/con]\n"
                 "[con] 2 (x - y) - (x + y) - 2 >= 0 [/con] [/constraints]"),
            KVR_RES_OK)
      << lastmessage();
  // The objective names y first, so y is 0 and x is 1. In the first row 1 + 1 + 2 gives 4 for the
  // pair x, y, and y^2 doubles to 2; x^2 - x^2 and y - y cancel and leave no entry. In the second,
  // x gets 2 - 1 = 1 and y gets -2 - 1 = -3, and the constant -2 moves over to make the lower
  // bound 2.
  EXPECT_EQ(dump(),
            "min 1*0 1*1\n"
            ": 1*1 q(0,0)=2 q(1,0)=4 bk1 up 1\n"
            ": 1*1 -3*0 bk0 lo 2\n"
            "y[0] bk3\n"
            "x[1] bk3\n");
}

TEST_F(OpfRead, VariablesSectionOrdersTheTask) {
  // Listed later, in another order, with a repeat: the task follows the list
  // and each variable keeps its own data.
  ASSERT_EQ(read("[objective min] a + 2 b + 3 c [/objective]\n"
                 "[constraints] [con r] a - c >= 1 [/con] [/constraints]\n"
                 "[bounds] b <= 4 [cone quad] c, a [/cone] [/bounds] [integer] b [/integer]\n"
                 "[variables] c c a [/variables]"),
            KVR_RES_OK)
      << lastmessage();
  // First use would give a, b, c the indices 0, 1, 2. The list makes them 1, 2, 0: the second c in
  // it changes nothing, and b, which is not listed, comes after the listed ones. The bound and the
  // integer mark move along with b.
  EXPECT_EQ(dump(),
            "min 3*0 1*1 2*2\n"
            "r: 1*1 -1*0 bk0 lo 1\n"
            "c[0] bk3\n"
            "a[1] bk3\n"
            "b[2] bk1 up 4 int\n");
  int32_t ct = 0, nummem = 0, mem[2];
  double par = 0;
  KVR_getcone(task, 0, &ct, &par, &nummem, mem);
  // The cone was written as "c, a" and must be renumbered too; under the order of first use it
  // would have been 2, 0.
  EXPECT_EQ(std::vector<int32_t>(mem, mem + nummem), (std::vector<int32_t>{0, 1}));
}

TEST_F(OpfRead, BoundStatements) {
  // Separate statements on one variable add up or replace each other: "x >= 0 x <= 3" gives a
  // range, and a later "free" removes an earlier bound. An infinite value is accepted only where
  // it leaves its side open. "*" reaches the variables seen so far, so a y named after it stays
  // free.
  const struct {
    const char *body, *expect;
  } cases[] = {
      {"[b] 0 <= x <= 10 [/b]", "x[0] bk4 lo 0 up 10\n"},
      {"x >= 0 x <= 3", "x[0] bk4 lo 0 up 3\n"},
      {"x, y <= 4", "x[0] bk1 up 4\ny[1] bk1 up 4\n"},
      {"-inf <= x <= 5", "x[0] bk1 up 5\n"},
      {"inf >= x >= -2", "x[0] bk0 lo -2\n"},
      {"3 = x", "x[0] bk2 lo 3\n"},
      {"x = -1.5", "x[0] bk2 lo -1.5\n"},
      {"x >= 1 x free", "x[0] bk3\n"},
      {"x 0 <= * <= 1 y", "x[0] bk4 lo 0 up 1\ny[1] bk3\n"},
      {"b >= 1 cone <= 2", "b[0] bk0 lo 1\ncone[1] bk1 up 2\n"},
      {"x >= 2 x <= -inf", ""},  // refused below
  };
  for (const auto &c : cases) {
    const std::string text = std::string("[bounds] ") + c.body + " [/bounds]";
    if (!*c.expect) continue;
    ASSERT_EQ(read(text), KVR_RES_OK) << text << ": " << lastmessage();
    const std::string d = dump();
    // The first line of the dump is the objective, which these texts do not have; cutting it off
    // leaves just the variable lines to compare.
    EXPECT_EQ(d.substr(d.find('\n') + 1), c.expect) << text;
  }
  // Within one statement each side may be set once: "3 = x" already fixes both, so "<= 4" after it
  // is a duplicate, and "0 <= x >= 1" gives two lower bounds. The unclosed [b] is caught when
  // [/bounds] arrives in place of [/b].
  const struct {
    const char *body;
    KVRrescode_enum code;
  } bad[] = {
      {"inf <= x", KVR_RES_ERR_OPF_SYNTAX},      {"-inf >= x", KVR_RES_ERR_OPF_SYNTAX},
      {"x >= inf", KVR_RES_ERR_OPF_SYNTAX},      {"x <= -inf", KVR_RES_ERR_OPF_SYNTAX},
      {"x = inf", KVR_RES_ERR_OPF_SYNTAX},       {"0 <= x free", KVR_RES_ERR_OPF_SYNTAX},
      {"-x >= 0", KVR_RES_ERR_OPF_SYNTAX},       {"2 x", KVR_RES_ERR_OPF_SYNTAX},
      {"x >= y", KVR_RES_ERR_OPF_SYNTAX},        {"[b x] 1 [/b]", KVR_RES_ERR_OPF_SYNTAX},
      {"[b] x >= 1", KVR_RES_ERR_OPF_MISMATCHED_TAG},    {"3 = x <= 4", KVR_RES_ERR_OPF_DUPLICATE_BOUND},
      {"0 <= x >= 1", KVR_RES_ERR_OPF_DUPLICATE_BOUND},
  };
  for (const auto &c : bad) {
    const std::string text = std::string("[bounds] ") + c.body + " [/bounds]";
    EXPECT_EQ(read(text), c.code) << text;
    // Statements are not put into the task one by one as they are parsed: after an error in the
    // text no variable is left, even one that had been parsed before the error.
    EXPECT_EQ(numvar(), 0) << text;
  }
}

TEST_F(OpfRead, Cones) {
  // The power cone's exponent is in quotes because the lexer refuses a bare number inside a start
  // tag. A parameter on the end tag, as in [/cone x], is accepted and has no effect on the cone.
  ASSERT_EQ(read("[bounds] [cone quad c1] x, y, z [/cone] [cone dpow '0.25x'] u, v, w [/cone]\n"
                 "[cone zero] q [/cone x] [/bounds]"),
            KVR_RES_OK)
      << lastmessage();
  int32_t ct = -1, nummem = 0, mem[4];
  double par = -1;
  char name[16] = "?";
  KVR_getcone(task, 0, &ct, &par, &nummem, mem);
  KVR_getconename(task, 0, sizeof name, name);
  EXPECT_EQ(ct, KVR_CT_QUAD);
  // A quadratic cone has no exponent; par began at -1, so the 0 was written by the getter.
  EXPECT_EQ(par, 0);
  EXPECT_EQ(nummem, 3);
  EXPECT_STREQ(name, "c1");
  KVR_getcone(task, 1, &ct, &par, &nummem, mem);
  KVR_getconename(task, 1, sizeof name, name);
  EXPECT_EQ(ct, KVR_CT_DPOW);
  EXPECT_EQ(par, 0.25);  // the leading number of the item
  // The buffer still held "c1" from the first cone, so this shows that the getter writes an empty
  // name for a cone without one. The item after dpow was taken as the exponent and not as a name.
  EXPECT_STREQ(name, "");
  KVR_getcone(task, 2, &ct, &par, &nummem, mem);
  EXPECT_EQ(ct, KVR_CT_ZERO);

  // Errors about the tag itself are found once the tag has been read and are placed at the token
  // after it: with "[bounds] " in front, the x after "[cone ppow] " is at column 22. A repeated
  // member is placed at the member, here the second x at column 51. Cone types are case-sensitive,
  // so "Quad" is refused.
  const struct {
    const char *body;
    KVRrescode_enum code;
    const char *message;
  } bad[] = {
      {"[cone ppow] x [/cone]", KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM,
       "Invalid number of parameters in start-tag in OPF at : 1:22."},
      {"[cone] x [/cone]", KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM, ""},
      {"[cone Quad] x [/cone]", KVR_RES_ERR_OPF_INVALID_CONE_TYPE, "Invalid cone type in OPF at : 1:22."},
      {"[cone quad] x, y [/cone] [cone rquad] z, x [/cone]", KVR_RES_ERR_OPF_DUPLICATE_CONE_ENTRY,
       "Variable already member of a cone OPF at : 1:51."},
      {"[cone quad] x, x [/cone]", KVR_RES_ERR_OPF_DUPLICATE_CONE_ENTRY, ""},
      {"[cone ppow 'a'] x [/cone]", KVR_RES_ERR_OPF_SYNTAX, ""},
      {"[cone t=quad] x [/cone]", KVR_RES_ERR_OPF_SYNTAX, ""},
      {"[cone quad] x [/b]", KVR_RES_ERR_OPF_MISMATCHED_TAG, ""},
  };
  for (const auto &c : bad) {
    const std::string text = std::string("[bounds] ") + c.body + " [/bounds]";
    EXPECT_EQ(read(text), c.code) << text;
    // An empty message in the table means that just the code is checked.
    if (*c.message) {
      EXPECT_EQ(lastmessage(), c.message) << text;
    }
    EXPECT_EQ(numvar(), 0);
  }
}

TEST_F(OpfRead, SolutionEntries) {
  // Defines c and x ahead of the solutions, since a constraint entry may only name a constraint
  // that is already defined.
  const std::string head = "[constraints] [con c] x >= 0 [/con] [/constraints] [solutions] ";
  // Keyword and positional forms of one entry give the same values.
  for (const char *entry : {"[var x] sk=LOW lvl=0 sl=1.5 [/var]", "[var x] Low 0 1.5 0 0 [/var]"}) {
    ASSERT_EQ(read(head + "[solution ITR status=OPTIMAL] " + entry + " [/solution] [/solutions]"),
              KVR_RES_OK)
        << entry << ": " << lastmessage();
    double slx = 0;
    KVR_getslx(task, KVR_SOL_ITR, &slx);
    EXPECT_EQ(skx(KVR_SOL_ITR)[0], KVR_SK_LOW);
    EXPECT_EQ(slx, 1.5);
  }
  // A positional entry must be complete: five items for basic and interior solutions, just status
  // and level for an integer one, where further numbers are refused as duals. The keyword form may
  // leave items out, takes negative values such as lvl=-1, and is accepted with sl even in an
  // integer solution. The key sn does not exist for constraints.
  const struct {
    const char *sol;
    KVRrescode_enum code;
  } cases[] = {
      {"[solution integer] [var x] low 1 [/var] [/solution]", KVR_RES_OK},
      {"[solution Integer] [var x] sk=low lvl=1 sl=2 [/var] [/solution]", KVR_RES_OK},
      {"[solution BASIC] [var x] sk=fix lvl=-1 [/var] [con c] upr 1 2 3 4 [/con] [/solution]", KVR_RES_OK},
      {"[solution interior] [var x] low 0 1.5 [/var] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution interior] [var x] low -1 0 0 0 [/var] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution integer] [var x] low 1 0 0 0 [/var] [/solution]", KVR_RES_ERR_OPF_DUAL_INTEGER_SOLUTION},
      {"[solution interior] [var x] SK=low [/var] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution interior] [var x] sk=bad [/var] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution interior] [var x] sk low [/var] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution interior] [con c] sn=1 [/con] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution interior] [var x] sk=low [/con] [/solution]", KVR_RES_ERR_OPF_MISMATCHED_TAG},
      {"[solution other] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
      {"[solution] [/solution]", KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM},
      {"[solution interior] [var x y] low 1 [/var] [/solution]", KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM},
      // A constraint that no [constraints] section defined before.
      {"[solution interior] [con d] low 1 0 0 0 [/con] [/solution]", KVR_RES_ERR_OPF_SYNTAX},
  };
  for (const auto &c : cases) {
    const std::string text = head + c.sol + " [/solutions]";
    EXPECT_EQ(read(text), c.code) << c.sol << ": " << lastmessage();
    // Accepted rows leave x in the task, so the check for an empty task applies to the refused
    // ones alone.
    if (c.code != KVR_RES_OK) {
      EXPECT_EQ(numvar(), 0);
    }
  }
  EXPECT_EQ(read("[solutions x] [/solutions]"), KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM);
}

TEST_F(OpfRead, SolutionsBeforeConstraintsAreRefused) {
  EXPECT_EQ(read("[solutions] [solution basic] [con c1] bas 1 0 0 0 [/con] [/solution] [/solutions]\n"
                 "[constraints] [con c1] x >= 1 [/con] [con c2] x <= 2 [/con] [/constraints]"),
            KVR_RES_ERR_OPF_SYNTAX);
  // Column 35 is the name c1 inside [con c1]. The reader stops at that name and does not wait to
  // see whether a later section defines it.
  EXPECT_EQ(lastmessage(), "Syntax error in an OPF file at : 1:35.");
  EXPECT_EQ(numcon(), 0);
}

TEST_F(OpfRead, VendorParameters) {
  // The body of another vendor's section is skipped whole, whatever it holds. In the reader's own
  // section, whose name ignores case, the host parameter in each of its three spellings and
  // KVR_IPAR_LOG_LOCAL_INFO are passed over without a report, and an unknown subsection is skipped
  // as well.
  const std::string text =
      "[vendor other] [x] 1 2 3 [/x] anything [/vendor]\n"
      "[vendor KOVRA] [parameters]\n"
      "  [p KVR_DPAR_INTPNT_TOL_PFEAS] 2e-7 [/p]\n"
      "  [p KVR_IPAR_LOG] +3 [/p]\n"
      "  [p KVR_SPAR_REMOTE_ZELMAR_HOST] 'evil:30080' [/p]\n"
      "  [p kvr_spar_remote_zelmar_host] 'evil:30080' [/p]\n"
      "  [p 'sparam.remote_zelmar_host'] 'evil:30080' [/p]\n"
      "  [p KVR_IPAR_LOG_LOCAL_INFO] KVR_OFF [/p]\n"
      "  [p KVR_IPAR_NO_SUCH] 1 [/p]\n"
      "  [p KVR_IPAR_LOG_FILE] x [/p]\n"
      "[/parameters] [other] [/other] [/vendor]";
  // Taken before the read so that the test need not assume a default: the file must leave this
  // parameter as it was.
  int32_t local = -1;
  KVR_getintparam(task, KVR_IPAR_LOG_LOCAL_INFO, &local);
  ASSERT_EQ(read(text), KVR_RES_OK) << lastmessage();
  double d = 0;
  int32_t i = 0, l2 = -1;
  KVR_getdouparam(task, KVR_DPAR_INTPNT_TOL_PFEAS, &d);
  KVR_getintparam(task, KVR_IPAR_LOG, &i);
  KVR_getintparam(task, KVR_IPAR_LOG_LOCAL_INFO, &l2);
  EXPECT_EQ(d, 2e-7);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(l2, local);
  char host[64] = "?";
  KVR_getstrparam(task, KVR_SPAR_REMOTE_ZELMAR_HOST, sizeof host, nullptr, host);
  EXPECT_STREQ(host, "");
  // The unknown name and the bad value are reported; the read goes on.
  ASSERT_EQ(rep.codes.size(), 2u);
  EXPECT_EQ(rep.codes[0], KVR_RES_ERR_PARAM_NAME);
  EXPECT_EQ(rep.codes[1], KVR_RES_ERR_PARAM_VALUE_STR);

  // Malformed entries differ from unknown names and bad values: a missing vendor name, a missing
  // parameter name or a sign without a number ends the read with a syntax error.
  EXPECT_EQ(read("[vendor] [/vendor]"), KVR_RES_ERR_OPF_SYNTAX);
  EXPECT_EQ(read("[vendor kovra] [parameters] [p] 1 [/p] [/parameters] [/vendor]"), KVR_RES_ERR_OPF_SYNTAX);
  EXPECT_EQ(read("[vendor kovra] [parameters] [p KVR_IPAR_LOG] - [/p] [/parameters] [/vendor]"),
            KVR_RES_ERR_OPF_SYNTAX);
}

TEST_F(OpfRead, ProblemNameAndSkippedSections) {
  // Quotes around the name are not part of it: two reads give one name.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(read("[problemname] \"my \\\"model\\\"\" [/problemname]"), KVR_RES_OK) << lastmessage();
    char name[64] = "";
    KVR_gettaskname(task, sizeof name, name);
    EXPECT_STREQ(name, "my \"model\"");
  }
  ASSERT_EQ(read("[problemname]  my model [/problemname]"), KVR_RES_OK);
  char name[64] = "";
  KVR_gettaskname(task, sizeof name, name);
  // Without quotes the name is the text between the tags as it stands, blanks at both ends
  // included.
  EXPECT_STREQ(name, "  my model ");
  ASSERT_EQ(read("[problemname][/problemname]"), KVR_RES_OK);
  KVR_gettaskname(task, sizeof name, name);
  // An empty section must give an empty name and not keep the one from the read before.
  EXPECT_STREQ(name, "");
  // Skipped sections with any balanced body; mixed-case tags.
  ASSERT_EQ(read("[hints x=y] [hint a] 1 $ 2 [/hint] [/hints]\n"
                 "[branchpriorities] [x] ' [/branchpriorities] ' [/x] [/branchpriorities]\n"
                 "[OBJECTIVE Minimize] x [/Objective]"),
            KVR_RES_OK)
      << lastmessage();
  EXPECT_EQ(numvar(), 1);
  EXPECT_EQ(read("[hints] [x] [/hints]"), KVR_RES_ERR_OPF_MISMATCHED_TAG);
  // Text that ends inside a skipped section is a syntax error, whereas an unfinished expression in
  // the objective is reported as a premature end of file.
  EXPECT_EQ(read("[hints] open"), KVR_RES_ERR_OPF_SYNTAX);
}

// ---------------------------------------------------------------- failures

TEST_F(OpfRead, EveryErrorClassWithItsMessage) {
  const struct {
    const char *text;
    KVRrescode_enum code;
    const char *message;
  } cases[] = {
      {"[objective min]\n  x $ y [/objective]", KVR_RES_ERR_OPF_SYNTAX, "Syntax error in an OPF file at : 2:3."},
      {"[objective min] 'open", KVR_RES_ERR_OPF_PREMATURE_EOF, "Premature end of file in an OPF file."},
      {"[objective min] (x + y", KVR_RES_ERR_OPF_PREMATURE_EOF, "Premature end of file in an OPF file."},
      {"[constraints] [/bounds]", KVR_RES_ERR_OPF_MISMATCHED_TAG, "Mismatched end-tag in an OPF file at : 1:17."},
      {"[bounds] 1 <= x >= 0 [/bounds]", KVR_RES_ERR_OPF_DUPLICATE_BOUND,
       "Either upper or lower bound already specified at : 1:17."},
      {"[constraints] [con a] x >= 1 [/con]\n[con a] x <= 2 [/con] [/constraints]",
       KVR_RES_ERR_OPF_DUPLICATE_CONSTRAINT_NAME, "Constraint name re-defined in OPF at : 2:9."},
      {"[bounds] [cone circle] x [/cone] [/bounds]", KVR_RES_ERR_OPF_INVALID_CONE_TYPE,
       "Invalid cone type in OPF at : 1:24."},
      {"[solutions] [solution itr a b c] [/solution] [/solutions]", KVR_RES_ERR_OPF_INCORRECT_TAG_PARAM,
       "Invalid number of parameters in start-tag in OPF at : 1:36."},
      {"x\n  [foo]", KVR_RES_ERR_OPF_INVALID_TAG, "Invalid start-tag in OPF at : 2:4."},
      {"[bounds] [cone quad] x [/cone] [cone quad] x [/cone] [/bounds]", KVR_RES_ERR_OPF_DUPLICATE_CONE_ENTRY,
       "Variable already member of a cone OPF at : 1:44."},
      {"[solutions] [solution int] [var x] low 1 2 [/var] [/solution] [/solutions]",
       KVR_RES_ERR_OPF_DUAL_INTEGER_SOLUTION, "Dual solution values are not allowed in OPF file at : 1:42."},
  };
  for (const auto &c : cases) {
    KVR_appendvars(task, 2);  // emptied by the read, whatever it finds
    EXPECT_EQ(read(c.text), c.code) << c.text;
    EXPECT_EQ(lastmessage(), c.message) << c.text;
    // A failed read reports once; a second message from an outer level would break this.
    EXPECT_EQ(rep.codes.size(), 1u) << c.text;
    EXPECT_EQ(numvar(), 0) << c.text;
  }
}

TEST_F(OpfRead, ExpressionsAndSections) {
  // A coefficient stands directly before its variable, so "2 * x" is refused, and the only
  // exponent accepted here is the integer 2, not 2.0. Names in [integer] are separated by blanks
  // and not by commas. The last row must stay last, as the check after the loop looks at the task
  // it leaves.
  const struct {
    const char *text;
    KVRrescode_enum code;
  } cases[] = {
      {"[objective min] 2 * x [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min] x ^ 3 [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min] x ^ 2.0 [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min] x y [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min] (x + y)) [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min] x <= 1 [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective] x [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective best] x [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[objective min a b] x [/objective]", KVR_RES_ERR_OPF_SYNTAX},
      {"[constraints] [con] 2 <= x + y >= 1 [/con] [/constraints]", KVR_RES_ERR_OPF_SYNTAX},
      {"[constraints] [con] x <= 1 [/con] [/cons]", KVR_RES_ERR_OPF_MISMATCHED_TAG},
      {"[constraints] [con a b] x [/con] [/constraints]", KVR_RES_ERR_OPF_SYNTAX},
      {"[constraints x] [/constraints]", KVR_RES_ERR_OPF_SYNTAX},
      {"[integer] x 'y z' [/integer]", KVR_RES_OK},
      {"[integer] x, y [/integer]", KVR_RES_ERR_OPF_SYNTAX},
      {"[constraints] [con] -2 (x - y) + 3 <= 5 [/con x] [/constraints]", KVR_RES_OK},
  };
  for (const auto &c : cases) EXPECT_EQ(read(c.text), c.code) << c.text << ": " << lastmessage();
  // The last one: the sign scales the group, the constant moves to the bound.
  EXPECT_EQ(dump(), "min\n: -2*0 2*1 bk1 up 2\nx[0] bk3\ny[1] bk3\n");
}

TEST_F(OpfRead, EmptyTextsAndTheNullTask) {
  EXPECT_EQ(KVR_readopfstring(nullptr, ""), KVR_RES_ERR_NULL_TASK);
  // Calls the library directly because read() takes a std::string, which cannot be built from a
  // null pointer. Null counts as an empty text, and words outside any section are ignored.
  for (const char *text : {static_cast<const char *>(nullptr), "", "Model 1 2 3\n[comment] x [/comment]"}) {
    // Filled again on each pass with a variable, a name and the other sense, so that each of the
    // three is seen to be reset even by a text that defines nothing.
    KVR_appendvars(task, 1);
    KVR_puttaskname(task, "old");
    KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    ASSERT_EQ(KVR_readopfstring(task, text), KVR_RES_OK);
    EXPECT_EQ(dump(), "min\n");
    char name[8] = "?";
    KVR_gettaskname(task, sizeof name, name);
    EXPECT_STREQ(name, "");
  }
}

TEST_F(OpfRead, TaskCallFailureReturnsItsCode) {
  // A bound that overflows to infinity is the task's to refuse; what the
  // commit put before stays.
  rep.clear();
  // The lexer accepts 1e400 as a number, so the text passes the grammar, unlike "x >= inf", which
  // is a syntax error. The refusal comes from the task while the parsed problem is being stored.
  const KVRrescode_enum r = KVR_readopfstring(task, "[bounds] x >= 1e400 [/bounds]");
  EXPECT_EQ(r, KVR_RES_ERR_LOWER_BOUND_IS_A_NAN);
  ASSERT_EQ(rep.codes.size(), 1u);
  EXPECT_EQ(rep.codes[0], r);
  // The variable was added before its bound was refused and is not taken back, in contrast to
  // errors found while parsing, which leave the task empty.
  EXPECT_EQ(numvar(), 1);
}

TEST_F(OpfRead, CountsBeyondTheTaskComeFirst) {
  // Each text has three items of its kind against a limit of 3, so reaching the limit is already
  // too many. Quadratic terms are counted as written: x^2 three times would merge into one entry
  // but still counts as three.
  const struct {
    const char *text, *what;
  } cases[] = {
      {"[bounds] x, y, z >= 0 [/bounds]", "variables"},
      {"[constraints] [con] x >= 0 [/con] [con] x >= 0 [/con] [con] x >= 0 [/con] [/constraints]", "constraints"},
      {"[objective min] x^2 + x^2 + x^2 [/objective]", "quadratic objective nonzeros"},
      {"[constraints] [con] x^2 + x^2 + x^2 <= 1 [/con] [/constraints]", "quadratic constraint nonzeros"},
  };
  for (const auto &c : cases) {
    rep.clear();
    const std::string text = c.text;
    KVR::IO::StringReader source(text, task->sys);
    KVR::IO::BufferedReader buffered(&source, 32768);
    KVRrescode_enum code = KVR_RES_OK;
    try {
      // Goes below the public call because this one takes the limit as an argument, which lets
      // three items stand in for a huge file. It throws the code, so the test has to catch it.
      kovraropf_readsections(task, &buffered, 3);
    } catch (KVRrescode_enum e) {
      code = e;
    }
    EXPECT_EQ(code, KVR_RES_ERR_OPF_TOO_LARGE);
    EXPECT_EQ(lastmessage(), std::string("The problem contains too many ") + c.what + " to load correctly.");
    // The limit is checked before anything is put into the task, so not even the first variables
    // are there.
    EXPECT_EQ(numvar(), 0);
  }
}

// ---------------------------------------------------------------- other read paths

TEST_F(OpfRead, ReadDataAndHostFunctionsReadTheFixture) {
  const std::string text = slurp(datapath("fixture.opf"));
  ASSERT_EQ(read(text), KVR_RES_OK);
  // One string holds both views of the task from the plain string read; every other path below
  // must reproduce it exactly.
  const std::string expect = dump() + conictask::snapshot(task);

  const textfiles::Copies copies("kovraropf_test", ".opf", text);
  for (const std::string &f : copies.files) {
    SCOPED_TRACE(f);
    ASSERT_EQ(KVR_readdata(task, f.c_str()), KVR_RES_OK) << lastmessage();
    EXPECT_EQ(dump() + conictask::snapshot(task), expect);
  }

  // Such small pieces split tags, names and numbers across calls, so tokens must be joined
  // correctly over the borders.
  textfiles::Memory m(text, 7);  // a few bytes a call
  ASSERT_EQ(KVR_readdatacb(task, textfiles::Memory::read, &m, KVR_DATA_FORMAT_OP, KVR_COMPRESS_NONE, ""),
            KVR_RES_OK);
  EXPECT_EQ(dump() + conictask::snapshot(task), expect);

  const std::string bad = "[objective min]\n x + $ [/objective]";
  // Replaced by a fresh source, since the one before has been read to its end.
  m = textfiles::Memory(bad, 7);
  rep.clear();
  EXPECT_EQ(KVR_readdatacb(task, textfiles::Memory::read, &m, KVR_DATA_FORMAT_OP, KVR_COMPRESS_NONE, ""),
            KVR_RES_ERR_OPF_SYNTAX);
  EXPECT_EQ(lastmessage(), "Syntax error in an OPF file at : 2:4.");
  EXPECT_EQ(numvar(), 0);
}

}  // namespace kovraropf_test
