/*
 * Pins the status names, the printed lines and the bound tests to exact strings and numbers,
 * mostly through tables of cases. Names are written into a caller's buffer, while printed lines go
 * through the system environment and are read back from its captured text. Codes outside the known
 * range are included, because each helper has its own fallback for them.
 */
#include "optimize/optdat.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include "presolve/env.h"

namespace optdat_test {

TEST(OptdatTexts, NamesAndResultTexts) {
  char text[OPTDAT_RESTEXTLEN];
  const struct {
    int32_t bk;
    const char *name;
  } keys[] = {{KVR_BK_LO, "LO"}, {KVR_BK_UP, "UP"}, {KVR_BK_FX, "FX"},
              {KVR_BK_FR, "FR"}, {KVR_BK_RA, "RA"}, {7, "UN"}, {-1, "UN"}};
  for (const auto &k : keys) {
    optdat_bkname(k.bk, text);
    EXPECT_STREQ(text, k.name);
  }
  // An unknown problem status keeps its number in the text. The smallest int is written as a
  // subtraction because its magnitude does not fit an int literal.
  const struct {
    int32_t prosta;
    const char *name;
  } statuses[] = {{0, "UNKNOWN"}, {4, "PINFEAS"}, {6, "PDINFE"}, {7, "ILLPOSED"},
                  {9, "UNKNOWN STATUS(9)"}, {-2147483647 - 1, "UNKNOWN STATUS(-2147483648)"}};
  for (const auto &s : statuses) {
    optdat_prostaname(s.prosta, text);
    EXPECT_STREQ(text, s.name);
  }
  // Unlike problem statuses, solution statuses without a name, such as 4 and 7, all read UNDEFINED
  // with no number.
  const struct {
    int32_t solsta;
    const char *name;
  } solstas[] = {{0, "UNKNOWN"}, {1, "OPTIMAL"}, {3, "DUAFEAS"}, {4, "UNDEFINED"},
                 {5, "PRIINFEASCER"}, {6, "DUAINFEASCER"}, {7, "UNDEFINED"}};
  for (const auto &s : solstas) {
    optdat_solstaname(s.solsta, text);
    EXPECT_STREQ(text, s.name);
  }
  // The last entry is the fallback for key 7, one past the known keys.
  const char *sknames[] = {"UN", "BS", "SB", "LO", "UP", "FX", "IF", "@@"};
  for (int32_t sk = 0; sk < 8; ++sk) {
    optdat_skname(sk, text);
    EXPECT_STREQ(text, sknames[sk]);
  }
  ASSERT_EQ(optdat_numsknames(), 7);
  // The table is a separate set of names: key 5 is ZF here but FX from optdat_skname.
  EXPECT_STREQ(optdat_sknametable()[5], "ZF");
  EXPECT_STREQ(optdat_restext(0, text), "NORMAL [0]");
  EXPECT_STREQ(optdat_restext(7, text), "UNKNOWN ERROR [7]");
  EXPECT_STREQ(optdat_restext(15, text), "OPTIMAL OBJECTIVE VALUE IS OUTSIDE ITS RANGE [15]");
  EXPECT_STREQ(optdat_restext(33, text), "STOPPED BY USER CALLBACK [33]");
}

TEST(OptdatTexts, BoundLine) {
  prtest::Env env;
  optdat_printbound(env.sys, "xx", 3, KVR_BK_FR, 1.5, -1e30, 1e30);
  optdat_printbound(env.sys, "xc", 12, KVR_BK_RA, 0, -2, 4);
  optdat_printbound(env.sys, "xc", 0, 7, 0, 1, 2);
  // Blanks before the line end are field padding and part of the format. An unknown key prints
  // NONE for both bounds, even though 1 and 2 were passed.
  EXPECT_EQ(env.printed,
            "xx      : 3      bk: FR bl: NONE           x: 1.500000e+00   bu: NONE           \n"
            "xc      : 12     bk: RA bl: -2.000000e+00  x: 0.000000e+00   bu: 4.000000e+00   \n"
            "xc      : 0      bk: UN bl: NONE           x: 0.000000e+00   bu: NONE           \n");
}

TEST(OptdatTexts, StatusLines) {
  prtest::Env env;
  optdat_printstatus(env.sys, "sx", 4, KVR_SK_LOW, 1, -2);
  optdat_printstatus3(env.sys, "sc", 0, 9, 0, 0, 0.5);
  EXPECT_EQ(env.printed,
            "sx      : 4      sk: LO sl: 1.000000e+00                     su: -2.000000e+00  \n"
            "sc      : 0      sk: @@ sl: 0.000000e+00                     su: 0.000000e+00   "
            "sn: 5.000000e-01   \n");
}

TEST(OptdatTexts, BoundViolations) {
  // Only the bounds the key uses count: LO at 5 with lower 3 gives 0 although the unused upper is
  // 0. An unknown key gives 0 as well.
  const struct {
    int32_t bk;
    double x, bl, bu, want;
  } cases[] = {{KVR_BK_UP, 5, 0, 3, 2},  {KVR_BK_LO, 5, 3, 0, 0},   {KVR_BK_LO, 1, 3, 0, 2},
               {KVR_BK_FR, 9, 0, 0, 0},  {KVR_BK_FX, 4, 2, 2, 2},   {KVR_BK_RA, -1, 0, 3, 1},
               {KVR_BK_RA, 2, 0, 3, 0},  {7, 9, 0, 0, 0}};
  for (const auto &c : cases) EXPECT_EQ(optdat_boundviol(c.bk, c.x, c.bl, c.bu), c.want) << c.bk;
}

TEST(OptdatTexts, BoundChecks) {
  const double tol = 0.125;  // exact in binary, so the edges are sharp
  // A violation equal to the tolerance still passes: FX at 1.125 against 1 is accepted, 1.25 is
  // not. An unknown key is refused here, although its violation counts as 0.
  const struct {
    int32_t bk;
    double x, bl, bu;
    int32_t want;
  } cases[] = {{KVR_BK_FX, 1 + tol, 1, 1, 1},     {KVR_BK_FX, 1 + 2 * tol, 1, 1, 0},
               {KVR_BK_LO, -tol, 0, 0, 1},        {KVR_BK_LO, -2 * tol, 0, 0, 0},
               {KVR_BK_UP, 3 + tol, 0, 3, 1},     {KVR_BK_UP, 4, 0, 3, 0},
               {KVR_BK_RA, 5, 0, 3, 0},           {KVR_BK_RA, -tol, 0, 3, 1},
               {KVR_BK_FR, 1e30, 0, 0, 1},        {9, 0, 0, 0, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(optdat_isboundok(c.bk, c.x, c.bl, c.bu, tol), c.want) << c.bk << " " << c.x;
}

}  // namespace optdat_test
