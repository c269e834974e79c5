// Solution files in binary form: the format and compression a name selects,
// and the refusals of the entry points.
#include "api/kovrasolio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api/kovra.h"

namespace kovrasolio_test {

TEST(SolutionFileNames, FormatAndCompression) {
  struct Case {
    const char *name;
    int32_t format, compress;
  } cases[] = {
      {"a.sol", KVR_SOL_FORMAT_B, KVR_COMPRESS_NONE},
      {"noext", KVR_SOL_FORMAT_B, KVR_COMPRESS_NONE},
      {"a.task", KVR_SOL_FORMAT_TASK, KVR_COMPRESS_NONE},
      {"a.task.gz", KVR_SOL_FORMAT_TASK, KVR_COMPRESS_GZIP},
      {"a.jtask.zst", KVR_SOL_FORMAT_JSON_TASK, KVR_COMPRESS_ZSTD},
      {"a.TASK", KVR_SOL_FORMAT_B, KVR_COMPRESS_NONE},
      {"a.zst", KVR_SOL_FORMAT_B, KVR_COMPRESS_ZSTD},
      {"gz", KVR_SOL_FORMAT_B, KVR_COMPRESS_NONE},
      // The last '.' anywhere in the name counts, in a directory too.
      {"dir.task/file", KVR_SOL_FORMAT_B, KVR_COMPRESS_NONE},
      {"dir.task/file.gz", KVR_SOL_FORMAT_B, KVR_COMPRESS_GZIP},
  };
  for (const Case &c : cases) {
    int32_t format = -1, compress = -1;
    kovrasolio_formatfromname(c.name, &format, &compress);
    EXPECT_EQ(format, c.format) << c.name;
    EXPECT_EQ(compress, c.compress) << c.name;
  }
}

TEST(SolutionFileNames, EntryPoints) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  // A missing file is a file that cannot be opened.
  EXPECT_EQ(KVR_readsolutionfile(task, "/nonexistent/kovra/x.sol"), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_readsolutionfile(task, nullptr), KVR_RES_ERR_INVALID_FILE_NAME);
  // The JSON form goes through the JSON solution writer and reader; an
  // empty document is refused.
  const std::string p = testing::TempDir() + "kovrasolio.jtask.gz";
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  const double xx[2] = {1.5, -0.25};
  ASSERT_EQ(KVR_putxx(task, KVR_SOL_ITR, xx), KVR_RES_OK);
  ASSERT_EQ(KVR_writesolutionfile(task, p.c_str()), KVR_RES_OK);
  kvrtask_t back = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(back, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_readsolutionfile(back, p.c_str()), KVR_RES_OK);
  double got[2] = {0, 0};
  ASSERT_EQ(KVR_getxx(back, KVR_SOL_ITR, got), KVR_RES_OK);
  EXPECT_EQ(got[0], 1.5);
  EXPECT_EQ(got[1], -0.25);
  KVR_deletetask(&back);
  std::remove(p.c_str());
  const std::string empty = testing::TempDir() + "kovrasolio.jtask";
  std::FILE *f = std::fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_NE(KVR_readsolutionfile(task, empty.c_str()), KVR_RES_OK);
  std::remove(empty.c_str());
  EXPECT_EQ(KVR_readsolutionfile(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_writesolutionfile(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

}  // namespace kovrasolio_test
