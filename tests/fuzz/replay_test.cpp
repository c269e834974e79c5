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

class FuzzReplay : public testing::TestWithParam<kovrafuzz_target> {};

TEST_P(FuzzReplay, SeedsAndRegressions) {
  const std::vector<fs::path> files = inputs(GetParam().name);
  ASSERT_FALSE(files.empty()) << "no seeds for " << GetParam().name;
  for (const fs::path &p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, testing::ValuesIn(kovrafuzz_targets),
                         [](const testing::TestParamInfo<kovrafuzz_target> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace replay_test
