// The statistics report, the print of L and L written to a file.
#include "math/spcholsummary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "spcholtest.h"

namespace spcholsummary_test {

using spcholtest::Dense;
using spcholtest::Pattern;

// Reads the whole file as raw bytes, so the length of the result is the size on disk; the binary
// size check below depends on that. A file that cannot be opened gives an empty string rather than
// an error.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SpcholSummary : public spcholtest::SpcholTest {
 protected:
  void SetUp() override {
    SpcholTest::SetUp();
    char tmpl[] = "/tmp/spcholsummaryXXXXXX";
    // mkdtemp overwrites the X's of its argument, so the template has to be a writable array. The
    // string copies the name before that array goes out of scope.
    dir_ = mkdtemp(tmpl);
  }
  // The base frees its objects and environments first, then the directory goes with all that the
  // test left in it. A symbolic link inside is removed as a link, without touching its target.
  void TearDown() override {
    SpcholTest::TearDown();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

TEST_F(SpcholSummary, ReportListsTheItemsThatWereSet) {
  int32_t failed = -1;
  // Dimension 0, and neither order nor analyze is called, so the report shows an object straight
  // after creation.
  spchol *obj = spchol_create(sys_, threads_, pool_, zpool_, math_, 1, 0, 0, nullptr, &failed);
  ASSERT_NE(obj, nullptr);
  objects_.push_back(obj);
  printed_.clear();
  obj->ops.summary(obj);
  // The liinf and biinf items appear even at zero, while the iinf and tinf sections have just
  // their headings, because nothing in them counts as set yet.
  const std::string empty =
      "\n*spchol summary.\n\n* iinf summary.\n\n* liinf summary.\n"
      "A nz                                         : 0\n"
      "L nz                                         : 0\n"
      "\n* biinf summary.\n"
      "Factor flops                                 : 0.00e+00    \n"
      "Update of last super flops                   : 0.00e+00    \n"
      "Potrf of last super flops                    : 0.00e+00    \n"
      "Solve flops                                  : 0.00e+00    \n"
      "Solve forward parallel flops                 : 0.00e+00    \n"
      "Factor flops total                           : 0.00e+00    \n"
      "\n* tinf summary.\n";
  EXPECT_EQ(printed_, empty);

  // Items without a name print their number; a timer counts once called,
  // also with no time.
  obj->iinf[SPCHOL_II_DIMENSION] = 7;
  obj->iinf[26] = 3;
  // The value -1 marks an integer item as not set, so its line has to be absent from the report.
  obj->iinf[SPCHOL_II_MAXDEGREE] = -1;
  obj->tinfcount[23] = 1;
  obj->tinfcount[SPCHOL_T_ANALYZE] = 2;
  printed_.clear();
  obj->ops.summary(obj);
  EXPECT_NE(printed_.find("Dimension                                    : 7           \n"),
            std::string::npos);
  EXPECT_NE(printed_.find("26                                           : 3           \n"),
            std::string::npos);
  EXPECT_EQ(printed_.find("Max degree"), std::string::npos);
  EXPECT_NE(printed_.find("23                                           : 0.000        (1)\n"),
            std::string::npos);
  EXPECT_NE(printed_.find("Analyze                                      : 0.000        (2)\n"),
            std::string::npos);
}

TEST_F(SpcholSummary, PrintAndWriteL) {
  Pattern p(3);
  p.edge(0, 2);
  std::vector<int32_t> perm;
  spchol *obj = analysed(p, 1, 0, 1, 1, &perm);
  ASSERT_NE(obj, nullptr);
  // Positive definite, with one entry off the diagonal. In the given order L has the diagonal 2,
  // 3, 2 and the entry 2/2 = 1 at row 2, column 0, which makes four nonzeros.
  const Dense a = {{4, 0, 2}, {0, 9, 0}, {2, 0, 5}};
  ASSERT_EQ(loaddense(obj, spcholtest::spcholtest_permuted(a, perm)), 0);
  std::vector<double> W = {1, 1, 1};
  ASSERT_EQ(
      obj->ops.factorsolve(obj, threads_, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 1, W.data(), 3),
      0);
  printed_.clear();
  obj->ops.printl(obj);
  EXPECT_EQ(printed_.rfind("L. numpanels: ", 0), 0u);
  EXPECT_NE(printed_.find(" nc: 1\n"), std::string::npos);
  // Every column from its diagonal down, then its right-hand-side row.
  EXPECT_NE(printed_.find("\n0,0: "), std::string::npos);
  // Row index 3 is one past the last row of the matrix, so an entry tagged [3] belongs to the
  // right-hand side. It has to close its line before the one that starts with 2.
  EXPECT_NE(printed_.find("[3]\n2,"), std::string::npos);

  // Text: origin, rows, columns, counts, rows, values.
  const std::string text = dir_ + "/l.txt";
  ASSERT_EQ(obj->ops.writel(obj, 1, 0, text.c_str()), 0);
  std::istringstream in(slurp(text));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  ASSERT_EQ(lines.size(), 6u + 4u + 4u);  // three diagonal entries and one below
  EXPECT_EQ(lines[0], "0");
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines[2], "3");
  EXPECT_EQ(std::stoi(lines[3]) + std::stoi(lines[4]) + std::stoi(lines[5]), 4);
  EXPECT_EQ(std::stod(lines[10]), obj->values[obj->valstart[0]]);
  // Binary, zeros included: the full lower part of every panel.
  const std::string bin = dir_ + "/l.bin";
  ASSERT_EQ(obj->ops.writel(obj, 0, 1, bin.c_str()), 0);
  int64_t nz = 0;
  for (int32_t k = 0; k < obj->npanels; ++k)
    for (int32_t c = 0; c < obj->width[k]; ++c) nz += obj->rows[k] - c;
  // Three 4-byte header integers, three 4-byte counts, then 4 bytes of row index and 8 of value
  // per entry. Column c of a panel contributes rows - c entries, so a panel of width 2 with 3 rows
  // would give 3 + 2 = 5.
  EXPECT_EQ(static_cast<int64_t>(slurp(bin).size()), 12 + 4 * 3 + 12 * nz);

  // A link at the path is not followed, and a file that cannot be made is
  // a failure.
  const std::string target = dir_ + "/target", link = dir_ + "/link";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_NE(obj->ops.writel(obj, 1, 0, link.c_str()), 0);
  // The return value alone would not show whether the target had been truncated before the call
  // failed.
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_NE(obj->ops.writel(obj, 1, 1, (dir_ + "/no/such/dir").c_str()), 0);
}

}  // namespace spcholsummary_test
