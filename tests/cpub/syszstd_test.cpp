#include "cpub/syszstd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace syszstd_test_cpp {

struct SyszstdTest : testing::Test {
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    char tmpl[] = "/tmp/kovra_syszstd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    sysenv_destroy(&sys);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::vector<uint8_t> writezst(const std::string &p, const std::vector<uint8_t> &data,
                                int32_t level) {
    syszstd *z = syszstd_open(sys, std::fopen(p.c_str(), "wb"), level, 0);
    EXPECT_NE(z, nullptr);
    EXPECT_EQ(syszstd_rewind(z), -1);  // not a read stream
    EXPECT_EQ(syszstd_write(z, data.data(), data.size()), data.size());
    EXPECT_EQ(syszstd_flush(z), 0);
    EXPECT_EQ(syszstd_close(z), 0);
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  sysenv *sys = nullptr;
  std::string dir;
};

TEST_F(SyszstdTest, LevelZeroIsRaisedToOne) {
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * i) >> 3);
  // Level 0 would be zstd's default (3) if passed on.
  EXPECT_TRUE(writezst(path("a"), data, 0) == writezst(path("b"), data, 1));
  EXPECT_TRUE(writezst(path("a"), data, -7) == writezst(path("b"), data, 1));
  EXPECT_FALSE(writezst(path("a"), data, 0) == writezst(path("b"), data, 3));
}

TEST_F(SyszstdTest, SmallReadsDeliverEverythingTheDecoderHolds) {
  // Highly compressible: the whole file arrives in one read of the file,
  // and most decoded bytes are still inside the decoder at its end.
  std::vector<uint8_t> data(3u << 20, 'z');
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>(i >> 12);
  std::string p = path("zeros.zst");
  auto bytes = writezst(p, data, 3);
  EXPECT_LT(bytes.size(), 200000u);
  syszstd *z = syszstd_open(sys, std::fopen(p.c_str(), "rb"), 3, 1);
  ASSERT_NE(z, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint8_t> back, piece(1000);
    int64_t got;
    while ((got = syszstd_read(z, piece.data(), piece.size())) > 0)
      back.insert(back.end(), piece.begin(), piece.begin() + got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(back == data) << "pass " << pass;
    EXPECT_EQ(syszstd_read(z, piece.data(), 1), 0);  // stays at the end
    EXPECT_EQ(syszstd_rewind(z), 0);
  }
  EXPECT_EQ(syszstd_close(z), 0);
  EXPECT_EQ(syszstd_close(nullptr), 0);
}

TEST_F(SyszstdTest, FileErrorsFailTheStream) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::vector<uint8_t> data(1u << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  syszstd *z = syszstd_open(sys, std::fopen("/dev/full", "wb"), 3, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_LT(syszstd_write(z, data.data(), data.size()), data.size());
  EXPECT_EQ(syszstd_write(z, data.data(), 10), 0u);  // failed for good
  EXPECT_EQ(syszstd_flush(z), -1);
  EXPECT_EQ(syszstd_close(z), -1);

  // A small write only fails when the frame is ended and the file closed.
  z = syszstd_open(sys, std::fopen("/dev/full", "wb"), 3, 0);
  EXPECT_EQ(syszstd_write(z, "abc", 3), 3u);
  EXPECT_EQ(syszstd_close(z), -1);
}

TEST(Conprint, SectionsAndLabels) {
  testing::internal::CaptureStdout();
  conprint_begin(nullptr, "stats");
  conprint_labelint(nullptr, -10, "iters", -10, 42);
  conprint_newline(nullptr);
  conprint_labeldbl(nullptr, 6, "gap", 10, 2, 0.00125);
  conprint_newline(nullptr);
  conprint_int(nullptr, "n=", 4, 7);
  conprint_text(nullptr, 3, "x");
  conprint_str(nullptr, "|");
  conprint_labelstr(nullptr, 3, "a", -3, "b");
  conprint_labelstr2(nullptr, "k", 2, "v");
  EXPECT_EQ(conprint_fprintf(nullptr, "<%d>", 5), 3);
  conprint_end(nullptr, "stats");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--- BEGIN stats\n"
            "iters     : 42        \n"
            "   gap:   1.25e-03\n"
            "n=   7  x|  a: b  k:  v<5>--- END stats\n");
}

}  // namespace syszstd_test_cpp
