// Sparse matrix files: the text layout, its gzip form and the binary size.
#include "math/matrixio.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cpub/sysenv.h"

namespace matrixio_test {

// Binary mode keeps the bytes unchanged, so the string's size is the file's size.
std::string readall(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string gunzip(const std::string &path) {
  gzFile g = gzopen(path.c_str(), "rb");
  std::string out;
  char buf[4096];
  // gzread gives 0 at the end and a negative value on error; both stop the loop.
  for (int k; g && (k = gzread(g, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(k));
  if (g) gzclose(g);
  return out;
}

TEST(Matrixio, LowerTriangleOfThree) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  char tmpl[] = "/tmp/matrixioXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Column j owns counts[j] entries from starts[j] on: column 1 has entries 3 and 4, in rows 1 and
  // 2.
  const int32_t counts[3] = {3, 2, 1};
  const int64_t starts[3] = {0, 3, 5};
  const int32_t rows[6] = {0, 1, 2, 1, 2, 2};
  const double vals[6] = {1, 0.5, -2, 3, 0.25, 1e-300};
  const std::string text = dir + "/a.txt", gz = dir + "/a.txt.gz", bin = dir + "/a.bin";
  ASSERT_EQ(
      matrixio_writesparsetext(sys, text.c_str(), 0, 3, 3, counts, starts, rows, vals, nullptr), 0);
  const std::string plain = readall(text);
  std::istringstream in(plain);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Three leading lines, then the counts, the row indices and the values, one per line; so
  // lines[8] is rows[2].
  ASSERT_EQ(lines.size(), 3u + 3u + 6u + 6u);
  EXPECT_EQ(lines[3], "3");
  EXPECT_EQ(lines[8], "2");
  // Exact equality demands that the printed digits restore each double, even 1e-300.
  for (int32_t e = 0; e < 6; ++e) EXPECT_EQ(std::strtod(lines[12 + e].c_str(), nullptr), vals[e]);
  ASSERT_EQ(matrixio_writesparsetext(sys, gz.c_str(), 0, 3, 3, counts, starts, rows, vals, nullptr),
            0);
  // Only the path differs between the two calls, so the .gz name selects compression.
  EXPECT_EQ(gunzip(gz), plain);
  ASSERT_EQ(matrixio_writesparsebin(sys, bin.c_str(), 0, 3, 3, counts, starts, rows, vals, 0), 0);
  // 12 + 12 + 72 = 96 bytes.
  EXPECT_EQ(readall(bin).size(), 12u + 4u * 3u + 12u * 6u);
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  sysenv_destroy(&sys);
}

}  // namespace matrixio_test
