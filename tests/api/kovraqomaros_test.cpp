// Convex QPs of the Maros-Meszaros set read with KVR_readdata and solved by
// KVR_optimize under the free optimizer choice on one thread: each ends
// optimal with its primal objective within 1e-6 of the reference optimum
// (relative, at least absolute), but for the cases listed below. `make
// check` solves the ten files of tests/data/maros; `make check-all` every
// file of the shared folder ($KOVRA_MAROS, or beside the project) against
// the optima of its README.
#include <gtest/gtest.h>
#include <kovra.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkall.h"

namespace kovraqomaros_test {

// The interior point stalls before its tolerances on these (a relative gap
// of 1e-8 to 1e-4 left, too far for the polish on the active set); the run
// ends with KVR_RES_TRM_STALL.
const std::vector<std::string> kStalls = {"qcapri",   "qetamacr", "qforplan", "qgfrdxpn", "qpcboei1",
                                          "qpcstair", "qscfxm1",  "qscfxm2",  "qseba",    "qstair"};
// Not convex: refused.
const std::map<std::string, KVRrescode_enum> kRefused = {{"values", KVR_RES_ERR_OBJ_Q_NOT_PSD}};

struct Problem {
  std::string name, file;
  double optimum;
};

// The rows "| name.qps.gz | ... | optimum |" of a README.
std::vector<Problem> readme(const std::string &dir) {
  std::vector<Problem> out;
  std::ifstream in(dir + "/README.md");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0 || line.find(".qps.gz") == std::string::npos) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '|')) cells.push_back(c);
    if (cells.size() < 8) continue;
    std::string file = cells[1];
    file.erase(0, file.find_first_not_of(' '));
    file.erase(file.find_last_not_of(' ') + 1);
    Problem p{file.substr(0, file.find('.')), dir + "/" + file, std::stod(cells[7])};
    if (access(p.file.c_str(), R_OK) == 0) out.push_back(p);
  }
  return out;
}

std::vector<Problem> problems() {
  if (!checkall()) return readme(std::string(KOVRA_TEST_DATA) + "/maros");
  std::string dir;
  if (const char *d = std::getenv("KOVRA_MAROS")) dir = d;
  if (dir.empty()) dir = std::string(KOVRA_TEST_DATA) + "/../../../shared/data/maros";
  return readme(dir);
}

TEST(Maros, OptimalToTheReference) {
  const std::vector<Problem> set = problems();
  if (set.empty()) GTEST_SKIP() << "no Maros-Meszaros folder (set KOVRA_MAROS)";
  if (!checkall()) {
    ASSERT_EQ(set.size(), 10u);
  }
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  for (const Problem &p : set) {
    SCOPED_TRACE(p.name);
    kvrtask_t task = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED), KVR_RES_OK);
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_NUM_THREADS, 1), KVR_RES_OK);
    ASSERT_EQ(KVR_readdata(task, p.file.c_str()), KVR_RES_OK);
    const KVRrescode_enum r = KVR_optimize(task);
    int32_t solsta = -1;
    double pobj = 0;
    KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    KVR_deletetask(&task);
    if (kRefused.count(p.name)) {
      EXPECT_EQ(r, kRefused.at(p.name));
      continue;
    }
    if (std::count(kStalls.begin(), kStalls.end(), p.name)) {
      EXPECT_TRUE(r == KVR_RES_OK || r == KVR_RES_TRM_STALL) << r;
      continue;
    }
    EXPECT_EQ(r, KVR_RES_OK);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    EXPECT_LE(std::fabs(pobj - p.optimum), 1e-6 * std::max(1.0, std::fabs(p.optimum)))
        << pobj << " against " << p.optimum;
  }
  KVR_deleteenv(&env);
}

}  // namespace kovraqomaros_test
