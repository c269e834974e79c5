// Replays every fuzz target's seeds and the crashes found so far: each input
// must be read (or refused) without a fault under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzreaders.h"

namespace replay_test {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const std::string &reader, const char *kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(KOVRA_FUZZ_DIR) / reader / kind;
  if (fs::is_directory(dir))
    for (const auto &e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, SeedsAndRegressionsOfEveryReader) {
  for (const fuzzreader &r : kFuzzReaders) {
    const auto seeds = inputs(r.name, "seeds");
    EXPECT_FALSE(seeds.empty()) << r.name;
    auto all = seeds;
    const auto regressions = inputs(r.name, "regressions");
    all.insert(all.end(), regressions.begin(), regressions.end());
    for (const fs::path &p : all) {
      std::ifstream in(p, std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      SCOPED_TRACE(p.string());
      EXPECT_EQ(r.run(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    }
  }
}

}  // namespace replay_test
