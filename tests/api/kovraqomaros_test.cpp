// Convex QPs of the Maros-Meszaros set read with KVR_readdata and solved by
// KVR_optimize under the free optimizer choice on one thread: each ends
// optimal with its primal and dual objectives within 1e-6 of the reference
// optimum (relative, at least absolute), but for the refusal below. `make
// check` solves the twelve files of tests/data/maros (dualc1: the dual
// objective once 6e-6 off; qscfxm1: a large objective that once stalled);
// `make check-all` every file of the shared folder ($KOVRA_MAROS, or beside
// the project) against the optima of its README.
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
    ASSERT_EQ(set.size(), 12u);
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
    double pobj = 0, dobj = 0;
    KVR_getsolsta(task, KVR_SOL_ITR, &solsta);
    KVR_getprimalobj(task, KVR_SOL_ITR, &pobj);
    KVR_getdualobj(task, KVR_SOL_ITR, &dobj);
    KVR_deletetask(&task);
    if (kRefused.count(p.name)) {
      EXPECT_EQ(r, kRefused.at(p.name));
      continue;
    }
    EXPECT_EQ(r, KVR_RES_OK);
    EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
    const double tol = 1e-6 * std::max(1.0, std::fabs(p.optimum));
    EXPECT_LE(std::fabs(pobj - p.optimum), tol) << pobj << " against " << p.optimum;
    EXPECT_LE(std::fabs(dobj - p.optimum), tol) << "dual " << dobj << " against " << p.optimum;
  }
  KVR_deleteenv(&env);
}

}  // namespace kovraqomaros_test
