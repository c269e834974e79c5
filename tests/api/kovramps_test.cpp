// The MPS reader: the fixtures of the three dialects and their compressed
// copies, the meaning of each section, and malformed files.
#include "api/kovramps.h"

#include <gtest/gtest.h>

#include <string>

#include "mpstest.h"

namespace kovramps_test {

using mpstest::Bounds;
using mpstest::Cone;
using mpstest::Problem;
using mpstest::Task;

constexpr double inf = 1e30;

// The problem of tests/data/mps/fixture_*.mps.
Problem fixtureproblem() {
  Problem p;
  p.sense = KVR_OBJECTIVE_SENSE_MAXIMIZE;
  p.cfix = 3.5;
  // X1 X8 X2 X3 X4 X5 X6 X7 X9 X10
  p.c = {1, -2, 2, -1, 1.5, 0, 0, 0, 0, 0};
  // LIM1 LIM2 MYEQN R4 RNG
  p.cons = {{KVR_BK_UP, -inf, 4}, {KVR_BK_RA, 1, 3.5}, {KVR_BK_RA, 5, 7},
            {KVR_BK_FX, 2, 2},    {KVR_BK_RA, 5, 8}};
  p.vars = {{KVR_BK_RA, 0, 4},  {KVR_BK_RA, 0, 1},     {KVR_BK_UP, -inf, 1}, {KVR_BK_LO, -1, inf},
            {KVR_BK_FX, 2, 2},  {KVR_BK_RA, 0, -5},    {KVR_BK_FR, -inf, inf},
            {KVR_BK_RA, 0, 1},  {KVR_BK_RA, 2, 7},     {KVR_BK_LO, -2, inf}};
  p.types = {1, 1, 0, 0, 0, 0, 0, 1, 1, 0};
  p.a = {{0, 0, 1},   {0, 1, 0.25}, {0, 2, 1},  {0, 6, 1e-3}, {1, 0, 1},  {1, 4, 0.75},
         {2, 2, -1},  {2, 3, 1},    {3, 3, 2.5}, {3, 7, -1},  {4, 4, 1},  {4, 5, 2},
         {4, 8, 0.5}};
  p.qobj = {{0, 0, 2}, {2, 0, 1}};
  p.qcon = {{{0, 0, 1}, {3, 2, 0.5}}, {{2, 2, 4}, {3, 2, 2}}, {}, {}, {}};
  p.cones = {{KVR_CT_QUAD, 0, {6, 2, 3}}, {KVR_CT_PPOW, 0.3, {4, 5, 9}}};
  return p;
}

TEST(MpsReader, FixturesOfEveryDialectAndCompression) {
  const struct {
    const char *file;
    int32_t dialect;
    const char *row4, *var10;
  } cases[] = {
      {"fixture_strict.mps", KVR_MPS_FORMAT_STRICT, "R 4", "X10"},
      {"fixture_relaxed.mps", KVR_MPS_FORMAT_RELAXED, "R 4", "X10"},
      {"fixture_free.mps", KVR_MPS_FORMAT_FREE, "ROW_NUMBER_4", "A_LONG_VARIABLE_NAME"},
  };
  const Problem expected = fixtureproblem();
  for (const auto &c : cases)
    for (const char *suffix : {"", ".gz", ".zst"}) {
      Task t;
      KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, c.dialect);
      const std::string path = mpstest::fixturepath(std::string("mps/") + c.file + suffix);
      ASSERT_EQ(KVR_readdata(t.task, path.c_str()), KVR_RES_OK) << path << t.lastreport() << t.log;
      const Problem p = mpstest::snapshot(t.task);
      EXPECT_TRUE(p == expected) << path;
      EXPECT_EQ(p.connames, (std::vector<std::string>{"LIM1", "LIM2", "MYEQN", c.row4, "RNG"}));
      EXPECT_EQ(p.varnames.back(), c.var10);
      EXPECT_EQ(p.conenames, (std::vector<std::string>{"K1", "K2"}));
      EXPECT_EQ(p.objname, "COST");
      EXPECT_EQ(p.taskname, "FIXTURE");
      int32_t numintvar = 0;
      KVR_getintinf(t.task, KVR_IINF_RD_NUMINTVAR, &numintvar);
      EXPECT_EQ(numintvar, 4);
    }
}

}  // namespace kovramps_test
