// The text solution reader: files written by the writer read back for every
// solution type, and the reader's rules on hand-made files.
#include "api/kovrarsol.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasol.h"

namespace kovrarsol_test {

// One entry per callback, with codes[k] and texts[k] describing the same report, so tests can
// check both the order and the wording.
struct Reports {
  std::vector<KVRrescode_enum> codes;
  std::vector<std::string> texts;
  // A static member, because the library takes a plain function pointer; h is the Reports address
  // registered next to it. The text is copied into a std::string, so it need not outlive the call.
  static int32_t KVR_CALL fn(void *h, KVRrescode_enum code, const char *text) {
    auto *self = static_cast<Reports *>(h);
    self->codes.push_back(code);
    self->texts.push_back(text);
    return 0;
  }
};

// Everything a text file carries of a solution.
struct Values {
  std::vector<int32_t> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
  // The comparison is exact for doubles and includes the vector lengths, so the test values must
  // survive the trip through text without rounding.
  bool operator==(const Values &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when an EXPECT_EQ on Values
// fails, so it has to stay in the namespace of Values.
void PrintTo(const Values &v, std::ostream *os) {
  auto put = [os](const char *name, const auto &a) {
    *os << name << ":";
    for (auto x : a) *os << " " << x;
    *os << "; ";
  };
  put("skc", v.skc), put("skx", v.skx), put("xc", v.xc), put("xx", v.xx), put("y", v.y);
  put("slc", v.slc), put("suc", v.suc), put("slx", v.slx), put("sux", v.sux), put("snx", v.snx);
}

// Each test gets its own environment, task and temporary directory. The helpers share the task,
// and the task's reports gather in rep.
class SolutionReader : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The task keeps the address of rep, so tests clear rep by assigning to it, and TearDown
    // deletes the task while rep still exists.
    ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
    // mkdtemp overwrites the X characters in place, so this must be a writable array, and dir is
    // taken from it only after the call.
    char tmpl[] = "/tmp/kovrarsolXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The task goes before the environment it was made from.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
    // rmdir removes only an empty directory, so the files go first. A name handed out twice, such
    // as in.sol, is listed twice; its second unlink fails and the result is ignored.
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  // Hands out a name in the test's directory and records it for TearDown. A file created there
  // without this call would make the rmdir fail.
  std::string path(const std::string &name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // numcon constraints and three variables in a quadratic cone, all named,
  // with bounds of every kind.
  void problem(int32_t numcon) {
    // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
    ASSERT_EQ(KVR_appendcons(task, numcon), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
    // Constraint i takes key i % 5, so five constraints cover all the kinds and two cover just LO
    // and UP.
    const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
    for (int32_t i = 0; i < numcon; ++i) {
      // A fixed bound needs equal ends, so constraint 2 gets 1 to 1 where the others are given -1
      // to 1.
      const double lo = keys[i % 5] == KVR_BK_FX ? 1.0 : -1.0;
      ASSERT_EQ(KVR_putconbound(task, i, keys[i % 5], lo, 1.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putconname(task, i, ("c" + std::to_string(i)).c_str()), KVR_RES_OK);
    }
    for (int32_t j = 0; j < 3; ++j) {
      // The offset of 3 makes x0 free, x1 ranged and x2 bounded below.
      const double lo = keys[(j + 3) % 5] == KVR_BK_FX ? 2.0 : -2.0;
      ASSERT_EQ(KVR_putvarbound(task, j, keys[(j + 3) % 5], lo, 2.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putvarname(task, j, ("x" + std::to_string(j)).c_str()), KVR_RES_OK);
    }
    const int32_t members[] = {0, 1, 2};
    ASSERT_EQ(KVR_appendcone(task, KVR_CT_QUAD, 0.0, 3, members), KVR_RES_OK);
  }
  // Values with short decimals, which the file's 14 digits carry exactly.
  void putvalues(int32_t whichsol, int32_t seed) {
    int32_t numcon = 0;
    ASSERT_EQ(KVR_getnumcon(task, &numcon), KVR_RES_OK);
    Values v;
    const int32_t keys[] = {KVR_SK_BAS, KVR_SK_SUPBAS, KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX};
    for (int32_t i = 0; i < numcon; ++i) {
      // The seed rotates the status keys and shifts xc and xx, while the duals do not depend on
      // it. With seed 1, c0 gets SUPBAS and 0.25; with seed 3, UPR and 0.75. Seeds that differ by
      // a multiple of 5 give the same keys.
      v.skc.push_back(keys[(i + seed) % 5]);
      v.xc.push_back(0.25 * (i + seed));
      v.slc.push_back(1.5 + i);
      // For i = 0 this is -0.0, which compares equal to 0.0, so the sign need not survive the
      // file.
      v.suc.push_back(-0.125 * i);
      // The reader computes y as slc minus suc, so any other y here would not read back equal. For
      // i = 2 it is 3.5 + 0.25 = 3.75.
      v.y.push_back(v.slc.back() - v.suc.back());
    }
    for (int32_t j = 0; j < 3; ++j) {
      v.skx.push_back(keys[(j + seed + 2) % 5]);
      v.xx.push_back(-0.5 * (j + seed));
      v.slx.push_back(2.75 * j);
      v.sux.push_back(0.5);
      v.snx.push_back(1e-3 * (j + 1));
    }
    ASSERT_EQ(KVR_putsolution(task, whichsol, v.skc.data(), v.skx.data(), nullptr, v.xc.data(),
                              v.xx.data(), v.y.data(), v.slc.data(), v.suc.data(), v.slx.data(),
                              v.sux.data(), v.snx.data()),
              KVR_RES_OK);
  }
  Values getvalues(int32_t whichsol) {
    int32_t numcon = 0;
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
    EXPECT_EQ(KVR_getnumcon(task, &numcon), KVR_RES_OK);
    Values v;
    // The library writes through raw pointers, so each vector must have its full length before the
    // call.
    v.skc.resize(numcon);
    v.xc.resize(numcon);
    v.y.resize(numcon);
    v.slc.resize(numcon);
    v.suc.resize(numcon);
    for (auto *a : {&v.xx, &v.slx, &v.sux, &v.snx}) a->resize(3);
    v.skx.resize(3);
    // The cone's status key is fetched into a local and dropped, since Values has no place for it.
    std::vector<int32_t> skn(3);
    EXPECT_EQ(KVR_getsolution(task, whichsol, nullptr, nullptr, v.skc.data(), v.skx.data(),
                              skn.data(), v.xc.data(), v.xx.data(), v.y.data(), v.slc.data(),
                              v.suc.data(), v.slx.data(), v.sux.data(), v.snx.data()),
              KVR_RES_OK);
    return v;
  }
  KVRrescode_enum readtext(int32_t whichsol, const std::string &text) {
    const std::string p = path("in.sol");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the read. Opening it also truncates what an earlier call left in in.sol.
    std::ofstream(p) << text;
    return KVR_readsolution(task, whichsol, p.c_str());
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports rep;
  std::string dir;
  std::vector<std::string> files;
};

// The file written for each solution type reads back into the same values
// (the ones the type keeps); with and without constraints, with and without
// a matrix variable's table after the variables.
TEST_F(SolutionReader, WrittenFilesReadBack) {
  for (int32_t numcon : {0, 5}) {
    for (bool barvar : {false, true}) {
      SCOPED_TRACE(std::to_string(numcon) + (barvar ? " with a matrix variable" : ""));
      // Each combination starts from an empty task, because problem() appends to what is there.
      // The new task needs the callback registered again; rep itself is kept, so the check at the
      // end covers all combinations.
      ASSERT_EQ(KVR_putresponsefunc(task, nullptr, nullptr), KVR_RES_OK);
      ASSERT_EQ(KVR_deletetask(&task), KVR_RES_OK);
      ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
      ASSERT_EQ(KVR_putresponsefunc(task, Reports::fn, &rep), KVR_RES_OK);
      problem(numcon);
      if (barvar) {
        const int32_t dims[] = {2};
        ASSERT_EQ(KVR_appendbarvars(task, 1, dims), KVR_RES_OK);
        ASSERT_EQ(KVR_putbarvarname(task, 0, "B"), KVR_RES_OK);
      }
      for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
        putvalues(w, w + 1);
        // The expected values are fetched from the task, not taken from what was put, because a
        // solution type may keep only part of them.
        const Values want = getvalues(w);
        const std::string p = path("rt" + std::to_string(w) + ".sol");
        ASSERT_EQ(KVR_writesolution(task, w, p.c_str()), KVR_RES_OK)
            << w << (rep.texts.empty() ? "" : rep.texts.back());
        // Other values are put over the solution before the read, so a read that changed nothing
        // would fail: xx[0] moves from -0.5 * (w + 1) to -0.5 * (w + 3).
        putvalues(w, w + 3);
        ASSERT_EQ(KVR_readsolution(task, w, p.c_str()), KVR_RES_OK)
            << w << (rep.texts.empty() ? "" : rep.texts.back());
        EXPECT_EQ(getvalues(w), want) << w;
      }
    }
  }
  // The basic solution's basis-size warnings only.
  for (size_t k = 0; k < rep.codes.size(); ++k)
    EXPECT_TRUE(rep.codes[k] == KVR_RES_WRN_TOO_FEW_BASIS_VARS ||
                rep.codes[k] == KVR_RES_WRN_TOO_MANY_BASIS_VARS)
        << rep.texts[k];
}

TEST_F(SolutionReader, LineRules) {
  problem(2);
  // Gives the objective the name used in the line "0 obj BS 99", so that line is recognised and
  // not taken for an unknown constraint.
  ASSERT_EQ(KVR_putobjname(task, "obj"), KVR_RES_OK);
  // Header lines are skipped, comment and blank lines too, the objective's
  // line is skipped, missing numbers are 0, y is the difference of the duals.
  ASSERT_EQ(readtext(KVR_SOL_ITR,
                     "NAME : x\nCONSTRAINTS ignored words\nINDEX NAME ...\n"
                     "* comment\n\n   \n"
                     "0 obj BS 99\n"
                     "0 c0 BS 1.5 NONE NONE 2 0.5\n"
                     "1 c1 LL\n"
                     "VARIABLES\nINDEX NAME ...\n"
                     "0 x0 UL 3 NONE 2 0 4 0.25\n"),
            KVR_RES_OK);
  // Skipped lines and missing numbers are no cause for a warning.
  EXPECT_TRUE(rep.codes.empty());
  Values v = getvalues(KVR_SOL_ITR);
  EXPECT_EQ(v.skc, (std::vector<int32_t>{KVR_SK_BAS, KVR_SK_LOW}));
  EXPECT_EQ(v.xc, (std::vector<double>{1.5, 0}));
  // The c0 line has activity 1.5, two bounds, then duals 2 and 0.5, so y is 2 - 0.5 = 1.5. The c1
  // line stops after its key and gets zeros.
  EXPECT_EQ(v.y, (std::vector<double>{1.5, 0}));
  EXPECT_EQ(v.skx[0], KVR_SK_UPR);
  EXPECT_EQ(v.xx[0], 3.0);
  // The fields after UL are 3, the bounds NONE and 2, the duals 0 and 4, and the cone dual 0.25.
  EXPECT_EQ(v.sux[0], 4.0);
  EXPECT_EQ(v.snx[0], 0.25);
  // x1 has no line in the file, so its key becomes unknown.
  EXPECT_EQ(v.skx[1], KVR_SK_UNK);

  // Items without a line get zeros.
  putvalues(KVR_SOL_ITR, 1);
  // The line after each section word is passed over as a column heading whatever it says. The
  // values put before were nonzero, so the zeros checked next come from the read.
  ASSERT_EQ(readtext(KVR_SOL_ITR, "CONSTRAINTS\nhead\nVARIABLES\nhead\n"), KVR_RES_OK);
  EXPECT_EQ(getvalues(KVR_SOL_ITR).xx, (std::vector<double>{0, 0, 0}));
  // An undefined solution is defined by the read.
  ASSERT_EQ(readtext(KVR_SOL_ITG, "CONSTRAINTS\nhead\nVARIABLES\nhead\n1 x1 SB 7\n"),
            KVR_RES_OK);
  EXPECT_EQ(getvalues(KVR_SOL_ITG).xx, (std::vector<double>{0, 7, 0}));

  // Names of a fixed width may hold blanks.
  ASSERT_EQ(KVR_putvarname(task, 2, "long name1"), KVR_RES_OK);
  // "long name1" is exactly 10 characters. The blanks between the index and the name are not
  // counted in the width.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SOL_READ_NAME_WIDTH, 10), KVR_RES_OK);
  ASSERT_EQ(readtext(KVR_SOL_BAS, "CONSTRAINTS\nhead\nVARIABLES\nhead\n2   long name1 BS 2.5\n"),
            KVR_RES_OK);
  EXPECT_EQ(getvalues(KVR_SOL_BAS).xx[2], 2.5);
}

TEST_F(SolutionReader, Refusals) {
  problem(2);
  // reports lists the exact codes in order, and a null lasttext leaves the wording unchecked.
  struct Case {
    const char *text;
    int32_t namewidth;
    KVRrescode_enum code;
    std::vector<KVRrescode_enum> reports;
    const char *lasttext;
  } cases[] = {
      {"CONSTRAINTS\nh\n0 c0 UN 1\n", -1, KVR_RES_ERR_INV_SK_STR, {KVR_RES_ERR_INV_SK_STR},
       "'UN' is an invalid status key string."},
      {"CONSTRAINTS\nh\n0 c0 ** 1\n", -1, KVR_RES_ERR_INV_SK_STR, {KVR_RES_ERR_INV_SK_STR},
       nullptr},
      {"CONSTRAINTS\nh\n0 c0 XY 1\n", -1, KVR_RES_ERR_INV_SK_STR, {KVR_RES_ERR_INV_SK_STR},
       "'XY' is an invalid status key string."},
      // A used field that is no number makes the line ignored; counted per section.
      {"CONSTRAINTS\nh\n0 c0 BS one\nVARIABLES\nh\n0 x0 BS abc\n1 x1 BS 1 2 3 4 x\n", -1,
       KVR_RES_OK,
       {KVR_RES_WRN_SOL_FILE_IGNORED_CON, KVR_RES_WRN_SOL_FILE_IGNORED_VAR},
       "2 line(s) in the variable section of the solution file were ignored."},
      {"CONSTRAINTS\nh\nVARIABLES\nh\n0 zz BS 1\n", -1, KVR_RES_OK,
       {KVR_RES_WRN_UNDEF_SOL_FILE_NAME, KVR_RES_WRN_SOL_FILE_IGNORED_VAR},
       "1 line(s) in the variable section of the solution file were ignored."},
      // Names of width 0 are empty: the lookup refuses them.
      {"CONSTRAINTS\nh\nVARIABLES\nh\n0 x0 BS 1\n", 0, KVR_RES_ERR_BLANK_NAME,
       {KVR_RES_ERR_BLANK_NAME}, nullptr},
  };
  // In the case with ignored lines, x0 fails on its activity abc and x1 on its upper dual x, which
  // gives the count of 2; the one bad constraint line is reported separately.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SOL_READ_NAME_WIDTH, c.namewidth), KVR_RES_OK);
    // Cleared so that the comparison sees the reports of this read alone.
    rep = Reports{};
    EXPECT_EQ(readtext(KVR_SOL_BAS, c.text), c.code);
    EXPECT_EQ(rep.codes, c.reports);
    // A failed EXPECT on the codes does not stop the test, so the empty check keeps back() off an
    // empty vector.
    if (c.lasttext && !rep.texts.empty()) {
      EXPECT_EQ(rep.texts.back(), c.lasttext);
    }
  }
  rep = Reports{};
  // The last case left the width at 0, which would turn the name into an empty one; -1 goes back
  // to names ended by a blank.
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SOL_READ_NAME_WIDTH, -1), KVR_RES_OK);
  EXPECT_EQ(readtext(KVR_SOL_BAS, "CONSTRAINTS\nh\nVARIABLES\nh\n0 zz BS 1\n"), KVR_RES_OK);
  // The undefined name is reported before the ignored-line count, which is the text the loop
  // compared.
  EXPECT_EQ(rep.texts.at(0), "The variable name 'zz' in the solution file is undefined.");

  // Built without path(), since no such file is ever created and nothing needs removing.
  EXPECT_EQ(KVR_readsolution(task, KVR_SOL_ITR, (dir + "/missing.sol").c_str()),
            KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_readsolution(task, KVR_SOL_ITR, nullptr), KVR_RES_ERR_FILE_OPEN);
  // An invalid solution type or a null task decides the code, whatever the file name.
  EXPECT_EQ(KVR_readsolution(task, 5, "x"), KVR_RES_ERR_INVALID_WHICHSOL);
  EXPECT_EQ(KVR_readsolution(nullptr, 0, "x"), KVR_RES_ERR_NULL_TASK);
}

// A damaged or cut file gets its code and leaves the solution as it was: a
// number that is not finite, a file without its tables (a header alone, or
// gzip bytes, which the reader takes as text), a last line cut short.
TEST_F(SolutionReader, DamagedFilesLeaveTheSolution) {
  problem(2);
  putvalues(KVR_SOL_ITR, 1);
  const std::string p = path("whole.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  std::ifstream in(p);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut inside the last line's fields (they are padded with blanks).
  const size_t lastline = whole.rfind('\n', whole.size() - 2) + 1;
  // The search started before the final newline, so lastline is where the last row begins. Keeping
  // 40 characters of it drops its later fields and its newline.
  const std::string cut = whole.substr(0, lastline + 40);
  const std::string header = whole.substr(0, whole.find("CONSTRAINTS"));
  std::string nan = whole, big = whole;
  // Starting at VARIABLES skips the constraint rows. The first match is the upper dual of x0: its
  // activity is -0.5, where a minus sign stands in place of the leading blank.
  const size_t at = whole.find(" 0.5 ", whole.find("VARIABLES"));
  // Without a match, replace() would throw on npos.
  ASSERT_NE(at, std::string::npos);
  nan.replace(at, 5, " nan ");
  // 1e400 is beyond the range of a double, about 1.8e308, so it is no finite number although it is
  // well formed.
  big.replace(at, 5, " 1e400 ");
  const std::string gz = path("whole.sol.gz");
  // Needs gzip and head on the machine; -c leaves the original file in place.
  ASSERT_EQ(std::system(("gzip -c " + p + " | head -c 100 > " + gz).c_str()), 0);
  std::ifstream gin(gz, std::ios::binary);
  const std::string gzbytes((std::istreambuf_iterator<char>(gin)), std::istreambuf_iterator<char>());
  const struct {
    // A short label for the trace, since the text may be a whole file or binary bytes.
    const char *what;
    std::string text;
    KVRrescode_enum code;
  } cases[] = {{"nan", nan, KVR_RES_ERR_SOL_FILE_INVALID_NUMBER},
               {"1e400", big, KVR_RES_ERR_SOL_FILE_INVALID_NUMBER},
               {"header only", header, KVR_RES_ERR_END_OF_FILE},
               {"cut", cut, KVR_RES_ERR_END_OF_FILE},
               {"cut gzip", gzbytes, KVR_RES_ERR_END_OF_FILE}};
  // The task now holds seed 2 while the damaged files carry seed 1, so a partly stored read would
  // show: xx[0] is -1 here and -0.5 in the file.
  putvalues(KVR_SOL_ITR, 2);
  // Values holds no solution status, so it is set here and checked separately after each failed
  // read.
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_PRIM_FEAS);
  const Values before = getvalues(KVR_SOL_ITR);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readtext(KVR_SOL_ITR, c.text), c.code);
    EXPECT_EQ(getvalues(KVR_SOL_ITR), before);
    int32_t solsta = -1;
    KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
    EXPECT_EQ(solsta, KVR_SOL_STA_PRIM_FEAS);
  }
  // Nor does a failed read define a solution.
  EXPECT_EQ(readtext(KVR_SOL_ITG, header), KVR_RES_ERR_END_OF_FILE);
  // Starts at 1 so that the 0 expected below has to come from the call.
  int32_t defined = 1;
  ASSERT_EQ(KVR_solutiondef(task, KVR_SOL_ITG, &defined), KVR_RES_OK);
  EXPECT_EQ(defined, 0);
}

// The statuses the writer writes come back, and a task without names reads
// back the generic names its file was written with.
TEST_F(SolutionReader, RoundTripKeepsStatusesAndUnnamedItems) {
  problem(2);
  // problem() named every item; empty names take that back.
  for (int32_t i = 0; i < 2; ++i) ASSERT_EQ(KVR_putconname(task, i, ""), KVR_RES_OK);
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(KVR_putvarname(task, j, ""), KVR_RES_OK);
  putvalues(KVR_SOL_ITR, 1);
  kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  const Values want = getvalues(KVR_SOL_ITR);
  const std::string p = path("unnamed.sol");
  ASSERT_EQ(KVR_writesolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  // With the solution deleted, the values and both statuses checked below can come only from the
  // file.
  ASSERT_EQ(KVR_deletesolution(task, KVR_SOL_ITR), KVR_RES_OK);
  ASSERT_EQ(KVR_readsolution(task, KVR_SOL_ITR, p.c_str()), KVR_RES_OK);
  EXPECT_EQ(getvalues(KVR_SOL_ITR), want);
  int32_t prosta = -1, solsta = -1;
  KVR_getprosta(task, KVR_SOL_ITR, &prosta);
  KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
  EXPECT_EQ(prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
}

}  // namespace kovrarsol_test
