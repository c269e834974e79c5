// Format and compression chosen by file name.
#include "api/kovraio.h"

#include <gtest/gtest.h>

namespace kovraio_test {

TEST(KovraioTest, FormatFromName) {
  struct Case {
    const char *name;
    int32_t format, compress;
  } cases[] = {
      {"afiro", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
      {"data.d/afiro", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
      {"afiro.LP", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
      {"afiro.lp", KVR_DATA_FORMAT_LP, KVR_COMPRESS_NONE},
      {"a.b/afiro.opf", KVR_DATA_FORMAT_OP, KVR_COMPRESS_NONE},
      {"afiro.fmps", KVR_DATA_FORMAT_FREE_MPS, KVR_COMPRESS_NONE},
      {"afiro.task", KVR_DATA_FORMAT_TASK, KVR_COMPRESS_NONE},
      {"afiro.ptf", KVR_DATA_FORMAT_PTF, KVR_COMPRESS_NONE},
      {"afiro.cbf.gz", KVR_DATA_FORMAT_CB, KVR_COMPRESS_GZIP},
      {"afiro.jtask.zst", KVR_DATA_FORMAT_JSON_TASK, KVR_COMPRESS_ZSTD},
      {"afiro.mps.gz", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_GZIP},
      {"afiro.gz.gz", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_GZIP},
      {"afiro.lp.zst", KVR_DATA_FORMAT_LP, KVR_COMPRESS_ZSTD},
      {"afiro.zst", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_ZSTD},
      {"afiro.task.bak", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
      {"dir.gz/afiro", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
      {"", KVR_DATA_FORMAT_MPS, KVR_COMPRESS_NONE},
  };
  for (const Case &c : cases) {
    int32_t format = -1, compress = -1;
    kovraio_formatfromname(c.name, &format, &compress);
    EXPECT_EQ(format, c.format) << c.name;
    EXPECT_EQ(compress, c.compress) << c.name;
    EXPECT_EQ(kovraio_compressfromname(c.name), c.compress) << c.name;
  }
}

}  // namespace kovraio_test
