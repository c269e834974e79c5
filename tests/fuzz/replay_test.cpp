// Every seed of the file-reader fuzz targets and every input that once made
// one fail runs through its target again: a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzinputs.h"

namespace replay_test {

namespace fs = std::filesystem;

// Gathers the regular files of the target's two folders, seeds first. A missing folder is skipped,
// so a target without regressions still works. Names starting with a dot are left out, and the
// order within a folder is whatever the file system gives.
std::vector<fs::path> inputs(const std::string &target) {
  const fs::path root = fs::path(KOVRA_TEST_DATA) / ".." / "fuzz" / target;
  std::vector<fs::path> files;
  for (const char *kind : {"seeds", "regressions"})
    if (fs::is_directory(root / kind))
      for (const auto &entry : fs::directory_iterator(root / kind))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          files.push_back(entry.path());
  return files;
}

// Must return void, since ASSERT_FALSE leaves the function by a plain return. An empty list fails,
// so a wrong path or target name cannot pass as a test that had nothing to run.
void replay(const std::string &target, int (*run)(const uint8_t *, size_t)) {
  const std::vector<fs::path> files = inputs(target);
  ASSERT_FALSE(files.empty()) << "no seeds for " << target;
  for (const fs::path &p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A nonzero answer is reported with the path traced above and the loop goes on to the next
    // file; a crash ends the whole test program.
    EXPECT_EQ(run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
  }
}

TEST(FuzzReplay, ParameterFiles) { replay("paramfile", kovrafuzz_paramfile); }
TEST(FuzzReplay, TextSolutionFiles) { replay("solfile", kovrafuzz_solfile); }
TEST(FuzzReplay, MpsFiles) { replay("mps", kovrafuzz_mps); }
TEST(FuzzReplay, CbfFiles) { replay("cbf", kovrafuzz_cbf); }
TEST(FuzzReplay, LpFiles) { replay("lp", kovrafuzz_lp); }
TEST(FuzzReplay, BinarySolutionFiles) { replay("bsol", kovrafuzz_bsol); }
TEST(FuzzReplay, SolverResultArchives) { replay("solverresult", kovrafuzz_solverresult); }
TEST(FuzzReplay, JsonSolutionFiles) { replay("jsonsol", kovrafuzz_jsonsol); }
TEST(FuzzReplay, TaskFiles) { replay("task", kovrafuzz_task); }
TEST(FuzzReplay, JsonTaskDocuments) { replay("jtask", kovrafuzz_jtask); }
TEST(FuzzReplay, HttpAnswers) { replay("http", kovrafuzz_http); }
TEST(FuzzReplay, PtfFiles) { replay("ptf", kovrafuzz_ptf); }

}  // namespace replay_test
