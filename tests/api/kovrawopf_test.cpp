// OPF writer: exact text of small tasks, a task with everything the format
// holds written with solutions and parameters and read back, the data sets
// round-tripped, the refused items, and the names that must not change what
// the reader does.
#include "api/kovrawopf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/kovra.h"
#include "api/kovrasol.h"
#include "conictask.h"
#include "ptfimage.h"

namespace kovrawopf_test {

// Write callback that collects the output in the std::string passed as handle. Returning n tells
// the writer that all bytes were taken; a smaller count is a failed write, as the last test shows
// with 0.
size_t KVR_CALL append(void *handle, const void *src, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(src), n);
  return n;
}

// ASSERT_EQ leaves only the function it stands in, so a failure in here marks the test as failed
// but the caller runs on. Steps that must not be followed by others after a failure use ASSERT_EQ
// in the test body instead.
void ok(KVRrescode_enum r) { ASSERT_EQ(r, KVR_RES_OK); }

// Adds writing to a string and reading back to the base fixture, which supplies env and task.
// Tests compare a task with its reread copy or the text with an expected one.
class OpfWrite : public conictask::TaskFixture {
 protected:
  // Returns whatever reached the callback even when an error code is wanted, so that tests can
  // look at the output of a refused or stopped write. EXPECT is used because ASSERT cannot stand
  // in a function that returns a value.
  std::string text(kvrtask_t t, KVRrescode_enum want = KVR_RES_OK) {
    std::string out;
    EXPECT_EQ(KVR_writedatahandle(t, append, &out, KVR_DATA_FORMAT_OP, KVR_COMPRESS_NONE), want);
    return out;
  }
  // The caller owns the returned task and has to pass it to KVR_deletetask. A failed read prints
  // the whole text that was refused.
  kvrtask_t reread(const std::string &opf) {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    EXPECT_EQ(KVR_readopfstring(t, opf.c_str()), KVR_RES_OK) << opf;
    return t;
  }
  // The text without the banner's date and time.
  static std::string undated(const std::string &s) {
    // Two writes of one task can fall into different seconds, so texts are compared only without
    // these two lines; the rest of the banner stays.
    return std::regex_replace(s, std::regex("   (Date|Time) [0-9:-]+\n"), "");
  }
};

TEST_F(OpfWrite, ExactTextOfSmallTasks) {
  int32_t a = 0, b = 0, c = 0;
  KVR_getversion(&a, &b, &c);
  const std::string banner = fmt::format("[comment]\n   Written by KOVRA version {}.{}.{}\n", a, b, c);
  // An empty task still gets the header, the hints and an objective section, but no sections for
  // variables, constraints or bounds.
  EXPECT_EQ(undated(text(task)), banner +
                                     "[/comment]\n\n"
                                     "[hints]\n"
                                     "  [hint NUMVAR] 0 [/hint]\n"
                                     "  [hint NUMCON] 0 [/hint]\n"
                                     "  [hint NUMANZ] 0 [/hint]\n"
                                     "  [hint NUMQNZ] 0 [/hint]\n"
                                     "  [hint NUMCONE] 0 [/hint]\n"
                                     "[/hints]\n\n"
                                     "[objective minimize][/objective]\n");
  // Rows of every bound key, bounds, a power cone, a quadratic objective.
  ok(KVR_appendvars(task, 3));
  ok(KVR_appendcons(task, 5));
  const char *vn[] = {"a", "b", "c"};
  for (int32_t j = 0; j < 3; ++j) ok(KVR_putvarname(task, j, vn[j]));
  const char *cn[] = {"lo", "up", "ra", "fx", "fr"};
  // The keys stand in the same order as the names in cn, so each row is named after its own bound
  // key.
  const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_RA, KVR_BK_FX, KVR_BK_FR};
  const int32_t sub[] = {0, 1};
  const double one[] = {1.0, -1.0};
  for (int32_t i = 0; i < 5; ++i) {
    ok(KVR_putconname(task, i, cn[i]));
    // Every row gets both numbers, though only ra needs two different ones. The expected text
    // shows that lo prints -1 alone, up prints 2.5 alone and fr prints neither; fx is given 2.5 on
    // both sides.
    ok(KVR_putconbound(task, i, keys[i], keys[i] == KVR_BK_FX ? 2.5 : -1.0, 2.5));
    ok(KVR_putarow(task, i, 2, sub, one));
  }
  ok(KVR_putvarbound(task, 0, KVR_BK_LO, 0.5, 0.0));
  ok(KVR_putvarbound(task, 1, KVR_BK_FR, 0.0, 0.0));
  ok(KVR_putvarbound(task, 2, KVR_BK_RA, 0.0, 1e-5));
  ok(KVR_appendcone(task, KVR_CT_PPOW, 0.25, 3, std::vector<int32_t>{0, 1, 2}.data()));
  ok(KVR_putconename(task, 0, "p"));
  // The objective matrix is given by its lower triangle: 2 at (0,0) and 0.5 at (1,0). The second
  // entry stands for two equal positions, so inside the 0.5 ( ) it is doubled to 1, and the
  // coefficient 1 is not printed: "b * a".
  const int32_t qi[] = {0, 1}, qj[] = {0, 0};
  const double qv[] = {2.0, 0.5};
  ok(KVR_putqobj(task, 2, qi, qj, qv));
  ok(KVR_putcj(task, 1, -1.0));
  ok(KVR_putcfix(task, -2.0));
  ok(KVR_putvartype(task, 2, KVR_VAR_TYPE_INT));
  // Switched off only now, because the first comparison above needs both blocks. Without them the
  // text starts at the variables and holds no date, so it can be compared whole.
  ok(KVR_putintparam(task, KVR_IPAR_OPF_WRITE_HINTS, KVR_OFF));
  ok(KVR_putintparam(task, KVR_IPAR_OPF_WRITE_HEADER, KVR_OFF));
  EXPECT_EQ(text(task), "[variables disallow_new_variables]\n  a b c\n[/variables]\n\n"
                        "[objective minimize]\n"
                        "    - b + 0.5 (2 a ^ 2 + b * a ) - 2\n"
                        "[/objective]\n"
                        "[constraints]\n"
                        "  [con lo] -1 <= a - b [/con]\n"
                        "  [con up] a - b <= 2.5 [/con]\n"
                        "  [con ra] -1 <= a - b <= 2.5 [/con]\n"
                        "  [con fx] a - b = 2.5 [/con]\n"
                        "  [con fr] a - b [/con]\n"
                        "[/constraints]\n\n"
                        "[bounds]\n"
                        "  [b] 0.5 <= a [/b]\n"
                        "  [b] b free [/b]\n"
                        "  [b] 0 <= c <= 1e-05 [/b]\n"
                        "  [cone ppow '0.25' p] a,b,c [/cone]\n"
                        "[/bounds]\n\n"
                        "[integer]c\n[/integer]\n\n");
}

TEST_F(OpfWrite, NamesGetLettersQuotesAndEscapes) {
  // With a letter the result is the letter, the index 3 passed below and, unless the name is
  // empty, an underscore and the name. The letter does not spare "1x" its quotes. A tab, a quote
  // and a backslash each get a backslash in front, "Free" shows that keywords are matched in any
  // case, and bare = false quotes even a plain name.
  struct Case {
    const char *name;
    bool bare;
    const char *letter, *written;
  } cases[] = {
      {"flow", true, "", "flow"},         {"flow", true, "x", "x3_flow"},
      {"", true, "x", "x3"},              {"a b", true, "", "\"a b\""},
      {"a-b", true, "", "\"a-b\""},       {"1x", true, "x", "\"x3_1x\""},
      {"t\tq\"\\", true, "", "\"t\\\tq\\\"\\\\\""}, {"inf", true, "", "\"inf\""},
      {"Free", true, "", "\"Free\""},     {"name", false, "", "\"name\""},
  };
  for (const Case &c : cases) {
    std::string out;
    kovrawopf_encodename(out, c.name, c.bare, 3, c.letter);
    EXPECT_EQ(out, c.written) << c.name;
  }

  // An empty name gives every item of its class a letter; other classes keep
  // their names. Names the reader would take for keywords come back.
  ok(KVR_appendvars(task, 3));
  ok(KVR_appendcons(task, 1));
  // Variable 2 stays unnamed, and that is why the names of 0 and 1 get the letter x and their
  // index in the first text.
  ok(KVR_putvarname(task, 0, "inf"));
  ok(KVR_putvarname(task, 1, "free"));
  ok(KVR_putconname(task, 0, "row"));
  ok(KVR_putaij(task, 0, 0, 1.0));
  ok(KVR_putvarbound(task, 0, KVR_BK_LO, 1.0, 0.0));
  std::string got = text(task);
  EXPECT_NE(got.find("  [b] 1 <= x0_inf [/b]\n"), std::string::npos) << got;
  EXPECT_NE(got.find("  [con row] x0_inf [/con]\n"), std::string::npos) << got;
  // Once the last variable has a name the prefixes go, and inf has to be protected by quotes
  // instead. The read back waits for this point, since a copy with x0_inf could not equal the
  // task.
  ok(KVR_putvarname(task, 2, "z"));
  got = text(task);
  EXPECT_NE(got.find("  [b] 1 <= \"inf\" [/b]\n"), std::string::npos) << got;
  kvrtask_t back = reread(got);
  EXPECT_EQ(ptfimage::image(back), ptfimage::image(task));
  KVR_deletetask(&back);

  // An objective name cannot open a section of its own.
  ok(KVR_putobjname(task, "x'] [vendor kovra] [parameters] [p KVR_IPAR_NUM_THREADS] 3 [/p]"));
  ok(KVR_puttaskname(task, "t\"n"));
  back = reread(text(task));
  char name[128];
  ok(KVR_getobjname(back, sizeof name, name));
  EXPECT_STREQ(name, "x'] [vendor kovra] [parameters] [p KVR_IPAR_NUM_THREADS] 3 [/p]");
  ok(KVR_gettaskname(back, sizeof name, name));
  EXPECT_STREQ(name, "t\"n");
  // Starts at -1 so that a getter that fails cannot pass for the expected 0, the value of a
  // parameter nobody set. A 3 would mean that the text in the objective name had been read as a
  // parameter section.
  int32_t threads = -1;
  ok(KVR_getintparam(back, KVR_IPAR_NUM_THREADS, &threads));
  EXPECT_EQ(threads, 0);
  KVR_deletetask(&back);
}

// Linear and quadratic objective and rows, the seven cone types, integers and
// three solutions.
void buildall(kvrtask_t t) {
  ok(KVR_puttaskname(t, "all"));
  ok(KVR_putobjname(t, "cost"));
  // Seven cones of three members take v0 to v20, and v21 stays outside them. Variables and rows
  // are appended first because everything below refers to them by index.
  ok(KVR_appendvars(t, 22));
  ok(KVR_appendcons(t, 3));
  for (int32_t j = 0; j < 22; ++j) {
    ok(KVR_putvarname(t, j, fmt::format("v{}", j).c_str()));
    // Every third variable is free and the numbers passed with it do not count; the others run
    // from -1 - j to 2 + j/8, so v4 lies between -5 and 2.5.
    ok(KVR_putvarbound(t, j, j % 3 == 0 ? KVR_BK_FR : KVR_BK_RA, -1.0 - j, 2.0 + j / 8.0));
    // Products such as 0.1 * 3 are not the nearest double to their short decimal, so they come
    // back bit for bit only if the writer prints enough digits. The upper bound 1/3 of r1 does the
    // same for bounds.
    ok(KVR_putcj(t, j, j % 2 ? 0.1 * j : -1.0));
  }
  for (int32_t i = 0; i < 3; ++i) ok(KVR_putconname(t, i, fmt::format("r{}", i).c_str()));
  ok(KVR_putconbound(t, 0, KVR_BK_UP, 0.0, 4.0));
  ok(KVR_putconbound(t, 1, KVR_BK_RA, -2.0, 1.0 / 3.0));
  ok(KVR_putconbound(t, 2, KVR_BK_FX, 1.5, 1.5));
  // Each variable enters exactly one row, chosen by j % 3, so r0 holds v0, v3 and so on up to v21.
  for (int32_t j = 0; j < 22; ++j) ok(KVR_putaij(t, j % 3, j, 1.0 + j * 0.125));
  // Triplets of the lower triangle, with row index not below column index. The objective uses all
  // three, the quadratic part of r0 only the first two.
  const int32_t qi[] = {0, 4, 21}, qj[] = {0, 1, 21};
  const double qv[] = {2.0, -0.5, 1e-3};
  ok(KVR_putqobj(t, 3, qi, qj, qv));
  ok(KVR_putqconk(t, 0, 2, qi, qj, qv));
  ok(KVR_putcfix(t, 7.25));
  const int32_t types[] = {KVR_CT_QUAD, KVR_CT_RQUAD, KVR_CT_PEXP, KVR_CT_DEXP,
                           KVR_CT_PPOW, KVR_CT_DPOW,  KVR_CT_ZERO};
  for (int k = 0; k < 7; ++k) {
    // Cone k covers the variables 3k to 3k + 2, so no two share a member. Only the two power
    // cones, k = 4 and 5, get a parameter other than zero.
    ok(KVR_appendconeseq(t, types[k], k >= 4 && k < 6 ? 0.375 : 0.0, 3, 3 * k));
    ok(KVR_putconename(t, k, fmt::format("k{}", k).c_str()));
  }
  ok(KVR_putvartype(t, 21, KVR_VAR_TYPE_INT));
  ok(KVR_putvartype(t, 20, KVR_VAR_TYPE_INT));
  std::vector<int32_t> skx(22, KVR_SK_SUPBAS), skc = {KVR_SK_BAS, KVR_SK_UPR, KVR_SK_FIX};
  std::vector<double> xx(22), slx(22), sux(22), snx(22), xc = {1, -0.5, 1.5}, y = {0.25, -1, 2},
                                                         slc = {0, 0, 2}, suc = {0.25, 1, 0};
  for (int32_t j = 0; j < 22; ++j) {
    // The patterns all meet at v0, where j = 0 gives xx = 1, slx = 0.5, sux = 1e-9 and snx =
    // -0.75. The test below looks for exactly this line in the text.
    xx[j] = 1.0 / (j + 1);
    slx[j] = j % 4 ? 0.0 : 0.5;
    sux[j] = j % 5 ? 0.0 : 1e-9;
    snx[j] = j % 2 ? 0.0 : -0.75;
  }
  for (int32_t s : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    const bool itg = s == KVR_SOL_ITG;
    // A null pointer stands for an item the solution lacks: the integer solution passes no duals,
    // and snx goes only with the interior one.
    ok(KVR_putsolution(t, s, skc.data(), skx.data(), nullptr, xc.data(), xx.data(),
                       itg ? nullptr : y.data(), itg ? nullptr : slc.data(),
                       itg ? nullptr : suc.data(), itg ? nullptr : slx.data(),
                       itg ? nullptr : sux.data(), s == KVR_SOL_ITR ? snx.data() : nullptr));
    // KVR_putsolution takes no solution status, so it is set on its own; the writer prints it in
    // the head of the solution section.
    kovrasol_putsolsta(t, s, itg ? KVR_SOL_STA_INTEGER_OPTIMAL : KVR_SOL_STA_OPTIMAL);
  }
  // Writing the parameters puts these settings into the file too. A task read from it therefore
  // writes solutions and parameters itself, which the text comparison in the test below relies on.
  ok(KVR_putintparam(t, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
  ok(KVR_putintparam(t, KVR_IPAR_OPF_WRITE_PARAMETERS, KVR_ON));
  ok(KVR_putintparam(t, KVR_IPAR_LOG_CUT_SECOND_OPT, 2));
  ok(KVR_putdouparam(t, KVR_DPAR_INTPNT_TOL_PFEAS, 3e-9));
}

// The problem, and the solution items the format carries (no problem status).
std::string opfimage(kvrtask_t t) {
  std::string s = ptfimage::image(t, false);
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    int32_t def = 0, sta = 0, n = 0, m = 0;
    KVR_solutiondef(t, w, &def);
    // An undefined solution adds nothing to the image, so one that is lost on the way still shows
    // as a missing "sol" line.
    if (!def) continue;
    KVR_getsolsta(t, w, &sta);
    KVR_getnumvar(t, &n);
    KVR_getnumcon(t, &m);
    std::vector<int32_t> skx(n), skc(m);
    std::vector<double> xx(n), xc(m), y(m), slx(n), sux(n), snx(n);
    KVR_getskx(t, w, skx.data());
    KVR_getskc(t, w, skc.data());
    KVR_getxx(t, w, xx.data());
    KVR_getxc(t, w, xc.data());
    s += fmt::format("sol {} sta {} skx {} skc {}\n", w, sta, fmt::join(skx, ","), fmt::join(skc, ","));
    std::vector<double> all = xx;
    all.insert(all.end(), xc.begin(), xc.end());
    // Duals are asked for under the same conditions as buildall stores them: none for the integer
    // solution, and snx for the interior one only.
    if (w != KVR_SOL_ITG) {
      KVR_gety(t, w, y.data());
      KVR_getslx(t, w, slx.data());
      KVR_getsux(t, w, sux.data());
      all.insert(all.end(), y.begin(), y.end());
      all.insert(all.end(), slx.begin(), slx.end());
      all.insert(all.end(), sux.begin(), sux.end());
    }
    if (w == KVR_SOL_ITR) {
      KVR_getsnx(t, w, snx.data());
      all.insert(all.end(), snx.begin(), snx.end());
    }
    // Values go in through ptfimage::bits and not as rounded decimals, which could make two
    // different doubles look equal.
    for (double v : all) s += ptfimage::bits(v) + ' ';
    s += '\n';
  }
  return s;
}

TEST_F(OpfWrite, EveryConstructRoundTripsWithSolutionsAndParameters) {
  buildall(task);
  const std::string first = text(task);
  kvrtask_t back = reread(first);
  // Parameters are no part of this image, so the two that buildall changed are checked one by one
  // below.
  EXPECT_EQ(opfimage(back), opfimage(task));
  int32_t cut = 0;
  double tol = 0;
  ok(KVR_getintparam(back, KVR_IPAR_LOG_CUT_SECOND_OPT, &cut));
  ok(KVR_getdouparam(back, KVR_DPAR_INTPNT_TOL_PFEAS, &tol));
  EXPECT_EQ(cut, 2);
  EXPECT_EQ(tol, 3e-9);
  // The second text must equal the first without any setting on back, which shows that the
  // parameters came through as well as the model.
  EXPECT_EQ(undated(text(back)), undated(first));
  KVR_deletetask(&back);
  // buildall never sets this parameter, so the section lists unchanged ones too, here with a
  // symbolic value in place of a number.
  EXPECT_NE(first.find("    [p KVR_IPAR_OPF_WRITE_HEADER] KVR_ON [/p]\n"), std::string::npos);
  // Integer solutions have no duals; only the interior one has conic duals.
  EXPECT_NE(first.find("    [var v0] sk=SUPBAS lvl=1 sl=0.5 su=1e-09 sn=-0.75 [/var]\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("  [solution integer status=INTEGER_OPTIMAL]\n    # Variable solution\n"
                       "    [var v0] sk=SUPBAS lvl=1 [/var]\n"),
            std::string::npos);
  EXPECT_NE(first.find("    [con r0] sk=BAS lvl=1  y=0.25 sl=0 su=0.25 [/con]\n"), std::string::npos);
  EXPECT_NE(first.find("    [p KVR_IPAR_LOG_CUT_SECOND_OPT] 2 [/p]\n"), std::string::npos);

  // The path's ending alone selects the format and the gzip compression, for writing as well as
  // for reading. The process id in the name keeps parallel runs apart.
  for (const char *suffix : {".opf", ".opf.gz"}) {
    const std::string path = fmt::format("/tmp/kovrawopf_test_{}{}", static_cast<long>(getpid()), suffix);
    ASSERT_EQ(KVR_writedata(task, path.c_str()), KVR_RES_OK);
    kvrtask_t t = nullptr;
    ok(KVR_makeemptytask(env, &t));
    ASSERT_EQ(KVR_readdata(t, path.c_str()), KVR_RES_OK);
    EXPECT_EQ(opfimage(t), opfimage(task)) << suffix;
    KVR_deletetask(&t);
    std::remove(path.c_str());
  }
}

TEST_F(OpfWrite, NonFiniteSolutionValuesAndRowsWithoutVariables) {
  // The task has no variables yet, so both rows are bounds around an empty expression, and the
  // reader must still accept them and keep their bounds.
  ok(KVR_appendcons(task, 2));
  ok(KVR_putconname(task, 0, "a"));
  ok(KVR_putconname(task, 1, "b"));
  ok(KVR_putconbound(task, 0, KVR_BK_RA, -1.0, 2.0));
  ok(KVR_putconbound(task, 1, KVR_BK_FX, 3.0, 3.0));
  std::string got = text(task);
  kvrtask_t back = reread(got);
  EXPECT_EQ(ptfimage::image(back), ptfimage::image(task)) << got;
  KVR_deletetask(&back);

  ok(KVR_putintparam(task, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
  // With solutions switched on but none defined, the section is written empty and not left out.
  EXPECT_NE(text(task).find("[solutions]\n[/solutions]\n"), std::string::npos);
  ok(KVR_appendvars(task, 3));
  const double inf = std::numeric_limits<double>::infinity();
  // The same three values serve as primal values and as lower bound duals, so both kinds of item
  // are tested with them.
  const double xx[] = {inf, -inf, std::nan("")};
  ok(KVR_putsolution(task, KVR_SOL_BAS, nullptr, nullptr, nullptr, nullptr, xx, nullptr, nullptr,
                     nullptr, xx, nullptr, nullptr));
  ok(KVR_putintparam(task, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
  got = text(task);
  back = reread(got);
  std::vector<double> x(3), s(3);
  ok(KVR_getxx(back, KVR_SOL_BAS, x.data()));
  ok(KVR_getslx(back, KVR_SOL_BAS, s.data()));
  EXPECT_EQ(x[0], inf);
  EXPECT_EQ(x[1], -inf);
  // NaN is unequal even to itself, so it cannot be checked with EXPECT_EQ like the infinities.
  EXPECT_TRUE(std::isnan(x[2]));
  EXPECT_EQ(s[1], -inf);
  KVR_deletetask(&back);
}

TEST_F(OpfWrite, IncompatibleItemsAreRefusedOrLeftOut) {
  ok(KVR_appendvars(task, 2));
  ok(KVR_putvarname(task, 0, "x"));
  ok(KVR_putvarname(task, 1, "y"));
  struct Case {
    const char *what;
    KVRrescode_enum code;
  } cases[] = {{"bar", KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT},
               {"djc", KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_DISJUNCTIVE_CONSTRAINTS},
               {"acc", KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_AFFINE_CONIC_CONSTRAINTS}};
  for (const Case &c : cases) {
    kvrtask_t t = nullptr;
    // Each case works on its own clone. The original never gets the refused item and so is the
    // expected result once such items are left out.
    ok(KVR_clonetask(task, &t));
    const std::string what = c.what;
    if (what == "bar") {
      const int32_t d = 2;
      ok(KVR_appendbarvars(t, 1, &d));
    } else if (what == "djc") {
      ok(KVR_appenddjcs(t, 1));
    } else {
      int64_t dom = 0;
      // The constraint refers to a domain and to affine expressions by index, so both are appended
      // first. One expression matches the domain's dimension of 1.
      ok(KVR_appendrplusdomain(t, 1, &dom));
      ok(KVR_appendafes(t, 1));
      ok(KVR_appendaccseq(t, dom, 1, 0, nullptr));
    }
    // Besides the error code, the empty text shows that the refusal comes before the first byte is
    // handed to the callback.
    EXPECT_EQ(text(t, c.code), "") << what;
    // From here on the item is dropped instead of refused, and the copy must match the task that
    // never had it.
    ok(KVR_putintparam(t, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, KVR_ON));
    kvrtask_t back = reread(text(t));
    EXPECT_EQ(ptfimage::image(back), ptfimage::image(task)) << what;
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
}

TEST_F(OpfWrite, DataSetsRoundTrip) {
  const std::string data = KOVRA_TEST_DATA;
  const std::vector<std::string> files = {
      "maros/cvxqp1_s.qps.gz", "maros/genhs28.qps.gz",  "maros/hs118.qps.gz",
      "maros/hs21.qps.gz",     "maros/hs35.qps.gz",     "maros/hs51.qps.gz",
      "maros/lotschd.qps.gz",  "maros/qadlittl.qps.gz", "maros/qafiro.qps.gz",
      "maros/zecevic2.qps.gz", "netlib/afiro.mps.gz",   "netlib/adlittle.mps.gz",
      "netlib/blend.mps.gz",   "netlib/sc50a.mps.gz",   "netlib/sc105.mps.gz",
      "netlib/kb2.mps.gz",     "netlib/recipe.mps.gz",  "netlib/boeing2.mps.gz",
      "netlib/israel.mps.gz",  "netlib/brandy.mps.gz",  "miplib/ej.mps.gz",
      "miplib/flugpl.mps.gz",  "miplib/gr4x6.mps.gz",   "miplib/markshare_4_0.mps.gz",
      "miplib/p2m2p1m1p0n100.mps.gz"};
  for (const std::string &f : files) {
    kvrtask_t t = nullptr;
    ok(KVR_makeemptytask(env, &t));
    // rfind from position 0 tests for a prefix: everything outside miplib is read in the relaxed
    // dialect, while the miplib files keep the task's default.
    if (f.rfind("miplib/", 0) != 0)
      ok(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED));
    ASSERT_EQ(KVR_readdata(t, (data + "/" + f).c_str()), KVR_RES_OK) << f;
    const std::string written = text(t);
    kvrtask_t back = reread(written);
    EXPECT_EQ(ptfimage::image(back, false, true), ptfimage::image(t, false, true)) << f;
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
  // Every CBF task holds ACCs or bar variables: refused.
  for (const char *f : {"example_cbf_dual.cbf", "example_cbf_mix.cbf", "example_soc_sdp.cbf",
                        "example_small_cbf.cbf"}) {
    kvrtask_t t = nullptr;
    ok(KVR_makeemptytask(env, &t));
    ASSERT_EQ(KVR_readdata(t, (data + "/cbf/" + f).c_str()), KVR_RES_OK) << f;
    int32_t nb = 0;
    ok(KVR_getnumbarvar(t, &nb));
    // A task may hold both kinds of item. Bar variables decide the expected code as soon as there
    // is one; the code for affine conic constraints is due only when there are none. The returned
    // text is not used.
    text(t, nb ? KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT
               : KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_AFFINE_CONIC_CONSTRAINTS);
    KVR_deletetask(&t);
  }
}

TEST_F(OpfWrite, ReaderSamplesRoundTrip) {
  const std::string data = KOVRA_TEST_DATA;
  for (const std::string f : {"/../fuzz/opf/seeds/fixture.opf", "/../fuzz/opf/seeds/solutions.opf"}) {
    std::ifstream in(data + f, std::ios::binary);
    const std::string sample((std::istreambuf_iterator<char>(in)), {});
    kvrtask_t t = reread(sample);
    // The setting steers the task that writes, so each of the three tasks in this chain gets it
    // before its own text is made.
    ok(KVR_putintparam(t, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
    // Unnamed rows take generated names on the first write; from then on the
    // task and its text stay the same.
    kvrtask_t back = reread(text(t));
    ok(KVR_putintparam(back, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
    const std::string written = text(back);
    // The comparison is between the second and the third task, not with the sample, as names
    // generated in the first write would make that one differ.
    kvrtask_t again = reread(written);
    ok(KVR_putintparam(again, KVR_IPAR_OPF_WRITE_SOLUTIONS, KVR_ON));
    EXPECT_EQ(opfimage(again), opfimage(back)) << f << '\n' << written;
    EXPECT_EQ(undated(text(again)), undated(written)) << f;
    KVR_deletetask(&again);
    KVR_deletetask(&back);
    KVR_deletetask(&t);
  }
}

// A progress callback that stops the write at the third row.
TEST_F(OpfWrite, ProgressCallbackStopsTheWrite) {
  ok(KVR_appendvars(task, 1));
  ok(KVR_appendcons(task, 4));
  for (int32_t i = 0; i < 4; ++i) ok(KVR_putaij(task, i, 0, 1.0 + i));
  // Handle of the callback: it counts the rows announced so far. It lives on the stack of the
  // test, which outlasts the write below.
  struct Count {
    int rows = 0;
    static int32_t KVR_CALL fn(kvrtask_t, void *h, int32_t code, const double *, const int32_t *,
                               const int64_t *) {
      auto *c = static_cast<Count *>(h);
      // Other callback codes return 0 and are not counted, because && stops before the increment.
      // The third row makes the result 1, which ends the write.
      return code == KVR_CALLBACK_WRITE_OPF && ++c->rows == 3;  // raised before each row
    }
  } count;
  ok(KVR_putcallbackfunc(task, Count::fn, &count));
  // The text is kept although the write was ended early. Rows are named from zero, so the third
  // one is c2 and must be absent, while c1 with its coefficient 1 + 1 = 2 is already there.
  const std::string got = text(task, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_NE(got.find("[con c1] 2 x0 [/con]\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("[con c2]"), std::string::npos) << got;
}

TEST_F(OpfWrite, LostBytesAreAFailedWrite) {
  ok(KVR_appendvars(task, 1));
  // This Linux device can be opened like a file, but every write to it fails for lack of space.
  // Systems without it skip the test.
  std::FILE *full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  const auto tofull = [](void *h, const void *src, size_t n) -> size_t {
    auto *f = static_cast<std::FILE *>(h);
    // fwrite alone would only fill the stdio buffer and report success. The flush forces the bytes
    // to the device, and its error becomes a count of 0, which the writer must turn into
    // KVR_RES_ERR_FILE_WRITE.
    return std::fwrite(src, 1, n, f) == n && !std::fflush(f) ? n : 0;
  };
  EXPECT_EQ(KVR_writedatahandle(task, tofull, full, KVR_DATA_FORMAT_OP, KVR_COMPRESS_NONE),
            KVR_RES_ERR_FILE_WRITE);
  std::fclose(full);
}

}  // namespace kovrawopf_test
