// The MPS writer: netlib problems read to their sizes and written and read
// back bit for bit in every dialect, the layout rules and the name rules.
#include "api/kovrawmps.h"

#include <gtest/gtest.h>

#include <string>

#include "mpstest.h"

namespace kovrawmps_test {

using mpstest::Problem;
using mpstest::Task;

struct Netlib {
  const char *name;
  int32_t rows, cols, nonzeros;
};

// netlib's sizes: rows and nonzeros count the objective row.
constexpr Netlib kNetlib[] = {
    {"afiro", 28, 32, 88},        {"sc50b", 51, 48, 119},       {"sc50a", 51, 48, 131},
    {"sc105", 106, 103, 281},     {"kb2", 44, 41, 291},         {"adlittle", 57, 97, 465},
    {"stocfor1", 118, 111, 474},  {"blend", 75, 83, 521},       {"sc205", 206, 203, 552},
    {"scagr7", 130, 140, 553},    {"share2b", 97, 79, 730},     {"recipe", 92, 180, 752},
    {"vtpbase", 199, 203, 914},   {"lotfi", 154, 308, 1086},    {"share1b", 118, 225, 1182},
    {"boeing2", 167, 143, 1339},  {"bore3d", 234, 315, 1525},   {"scorpion", 389, 358, 1708},
    {"capri", 272, 353, 1786},    {"scagr25", 472, 500, 2029},  {"sctap1", 301, 480, 2052},
    {"brandy", 221, 249, 2150},   {"israel", 175, 142, 2358},   {"etamacro", 401, 688, 2489},
    {"agg", 489, 163, 2541},      {"scfxm1", 331, 457, 2612},   {"grow7", 141, 301, 2633},
    {"bandm", 306, 472, 2659},    {"finnis", 498, 614, 2714},   {"e226", 224, 282, 2767},
};

TEST(MpsWriter, NetlibReadsToItsSizesAndRoundTripsInEveryDialect) {
  for (const Netlib &n : kNetlib) {
    Task t;
    KVR_putintparam(t.task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_STRICT);
    const std::string path = mpstest::fixturepath(std::string("netlib/") + n.name + ".mps.gz");
    ASSERT_EQ(KVR_readdata(t.task, path.c_str()), KVR_RES_OK) << n.name << t.lastreport();
    const Problem p = mpstest::snapshot(t.task);
    int64_t cnz = std::count_if(p.c.begin(), p.c.end(), [](double v) { return v != 0; });
    EXPECT_EQ(static_cast<int32_t>(p.cons.size()), n.rows - 1) << n.name;
    EXPECT_EQ(static_cast<int32_t>(p.vars.size()), n.cols) << n.name;
    EXPECT_EQ(static_cast<int64_t>(p.a.size()) + cnz, n.nonzeros) << n.name;
    int32_t rdnumcon = 0;
    KVR_getintinf(t.task, KVR_IINF_RD_NUMCON, &rdnumcon);
    EXPECT_EQ(rdnumcon, n.rows - 1);
    // One layout serves the strict, relaxed and free dialects. Numbers are
    // written in full precision, which can overrun the strict dialect's
    // twelve columns: those files are read back in the relaxed dialect.
    const std::string fixed = t.write(KVR_MPS_FORMAT_STRICT);
    EXPECT_EQ(t.write(KVR_MPS_FORMAT_RELAXED), fixed);
    EXPECT_EQ(t.write(KVR_MPS_FORMAT_FREE), fixed);
    for (int32_t dialect : {KVR_MPS_FORMAT_RELAXED, KVR_MPS_FORMAT_FREE, KVR_MPS_FORMAT_CPLEX}) {
      const std::string text = dialect == KVR_MPS_FORMAT_CPLEX ? t.write(dialect) : fixed;
      Task back;
      ASSERT_EQ(back.read(text, dialect), KVR_RES_OK) << n.name << dialect << back.lastreport();
      const Problem q = mpstest::snapshot(back.task);
      EXPECT_TRUE(q == p) << n.name << " dialect " << dialect;
      EXPECT_TRUE(q.samenames(p)) << n.name << " dialect " << dialect;
    }
  }
}

}  // namespace kovrawmps_test
