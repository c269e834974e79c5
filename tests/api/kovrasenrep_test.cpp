// The sensitivity report: the grammar of the sensitivity file, the
// report's layout on a stream and in a result file, and the refusals.
#include <gtest/gtest.h>
#include <kovra.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovrasenrep.h"
#include "api/kovrasol.h"
#include "wyndortask.h"

namespace kovrasenrep_test {

// Tests the report in two steps: the parser that turns a sensitivity file's text into lists of
// items, and the report call that analyses such items and writes tables to a stream or a result
// file. The fixture gathers three task streams in separate strings, so parse errors, progress
// messages and the report can be checked apart. Expected tables are compared byte for byte,
// padding included. Temporary files share a prefix made for the process and are removed by the
// tests that write them.
constexpr double kInf = 1e30;

// Holds one environment and task per test, with the stream texts as members, so the strings
// outlive the task whose callbacks append to them.
class Report : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // Three streams, three strings: the parser's errors are looked up in log, the file notices in
    // msg, and the tables in rep, since the tests ask for the report on the warning stream.
    KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, collect);
    KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect);
    KVR_linkfunctotaskstream(task, KVR_STREAM_WRN, &rep, collect);
    // A path prefix, not a directory: the process id keeps test processes that run side by side
    // from sharing files.
    dir = testing::TempDir() + "kovrasenrep_" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
    KVR_deleteenv(&env);
  }
  // The handle is the string given when the stream was linked; text arrives in pieces and is
  // appended.
  static void KVR_CALL collect(void *handle, const char *text) {
    *static_cast<std::string *>(handle) += text;
  }
  // Rows with the keys LO, RA, FX, LO; five free-standing variables.
  void keyedtask() {
    // The bound keys matter because they decide which marks a row accepts. Rows 2 and 3 stay
    // unnamed, and the space in "c 1" forces a quoted name in the file.
    KVR_appendcons(task, 4);
    KVR_appendvars(task, 5);
    KVR_putconbound(task, 0, KVR_BK_LO, 1, kInf);
    KVR_putconbound(task, 1, KVR_BK_RA, 1, 4);
    KVR_putconbound(task, 2, KVR_BK_FX, 2, 2);
    KVR_putconbound(task, 3, KVR_BK_LO, 0, kInf);
    KVR_putconname(task, 0, "c 1");
    KVR_putconname(task, 1, "c2");
  }
  // Wyndor with a name that needs escaping.
  void wyndor() {
    wyndortask::build(task);
    KVR_putvarname(task, 1, "x\t2");
  }
  // Writes the bytes unchanged, so carriage returns and control characters reach the reader. The
  // temporary stream is closed at the end of its statement, before the path is returned.
  std::string write(const std::string &name, const std::string &text) {
    const std::string path = dir + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Returns the whole file as bytes; a file that cannot be opened gives an empty string, which no
  // expected table equals.
  static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  std::string log, msg, rep, dir;  // rep: the report's stream
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Pairs each row index with its mark, so that one comparison checks both lists and their order.
Pairs bounds(const kovrasenrep_items &it) {
  Pairs p;
  for (size_t k = 0; k < it.subi.size(); ++k) p.emplace_back(it.subi[k], it.marki[k]);
  return p;
}

// Runs the parser alone on small texts and compares its code, the items gathered and the error
// text.
TEST_F(Report, Grammar) {
  keyedtask();
  struct Case {
    const char *text;
    KVRrescode_enum code;
    // Expected (row, mark) pairs, with 0 for a lower and 1 for an upper bound. A fixed row gives a
    // single pair with mark 2, even for LU.
    Pairs cons;
    std::vector<int32_t> obj;
    const char *message;  // part of the error's text
  };
  // Items keep the order of first mention and repeats are dropped, also across sections: "4 4 2-4"
  // gives 4, 2, 3. A mark the row has no bound for adds nothing, as U on row 3. LU gives the upper
  // bound first. Items read before an error stay in the list: "L 2-9" keeps rows 2 and 3 and then
  // fails at index 4.
  const Case cases[] = {
      {"BOUNDS CONSTRAINTS\n LU 0-2\n", KVR_RES_OK, {{0, 0}, {1, 1}, {1, 0}, {2, 2}}, {}, ""},
      {"* a comment\nBOUNDS CONSTRAINTS * heads\n U 3\n\n L 'c 1' \"c2\"\n", KVR_RES_OK,
       {{0, 0}, {1, 0}}, {}, ""},
      {"BOUNDS CONSTRAINTS\n UL 1 1 * again\nBOUNDS CONSTRAINTS\n LU 1\n", KVR_RES_OK,
       {{1, 1}, {1, 0}}, {}, ""},
      {"OBJECTIVE VARIABLES\n 4 4 2-4\n", KVR_RES_OK, {}, {4, 2, 3}, ""},
      {"BOUNDS CONSTRAINTS\nLU 0-2\n", KVR_RES_ERR_SEN_FORMAT, {}, {},
       "line 2: \n Whitespace or new section expected."},
      {"BOUNDS CONSTRAINTS\n\tLU 0\n", KVR_RES_ERR_SEN_FORMAT, {}, {},
       "line 2: \n Whitespace or new section expected."},
      {"BOUNDS CONSTRAINTS\n \tLU 0\n", KVR_RES_ERR_SEN_FORMAT, {}, {},
       "line 2: \n Mark (L/U/LU) expected."},
      {"BOUNDS CONSTRAINTS\n L 0\n L 5-3\n", KVR_RES_ERR_SEN_INDEX_INVALID, {{0, 0}}, {},
       "range 5 to 3 on line 3"},
      {"BOUNDS CONSTRAINTS\n L 2-9\n", KVR_RES_ERR_SEN_INDEX_RANGE, {{2, 2}, {3, 0}}, {},
       "index 4 on line 2"},
      {"BOUNDS CONSTRAINTS\n L 0 - [a-z]\n", KVR_RES_ERR_SEN_FORMAT, {}, {},
       "Regular expression not allowed"},
      {"BOUNDS CONSTRAINTS\n L x\n", KVR_RES_ERR_SEN_FORMAT, {}, {}, "\nIndex expected."},
      {"BOUNDS CONSTRAINTS\n L 'c 1\n", KVR_RES_ERR_SEN_FORMAT, {}, {}, "Parse error in string."},
      {"BOUNDS CONSTRAINTS\n L 'nope'\n", KVR_RES_ERR_SEN_UNDEF_NAME, {}, {}, "'nope' on line 2"},
      {"BOUNDS CONSTRAINTS\n L 'a\x01very long name'\n", KVR_RES_ERR_SEN_UNDEF_NAME, {}, {},
       "'a\\x01very long name'"},
  };
  for (const Case &c : cases) {
    // A fresh list and an empty log for each text, so items and messages of an earlier case cannot
    // satisfy this one.
    kovrasenrep_items it;
    log.clear();
    const std::string text = c.text;
    EXPECT_EQ(kovrasenrep_parse(task, text.c_str(), text.size(), &it), c.code) << c.text;
    EXPECT_EQ(bounds(it), c.cons) << c.text;
    EXPECT_EQ(it.obj, c.obj) << c.text;
    // An empty message matches any log, so the successful cases check nothing here.
    EXPECT_NE(log.find(c.message), std::string::npos) << c.text << "\n" << log;
  }
}

// The whole report for the three rows, two variables and two costs. The name column is as wide as
// the longest escaped name, four characters here. The objective table has no bound column but
// keeps its width, so the range columns line up.
const char *const kAll =
    "BOUNDS CONSTRAINTS\n"
    "INDEX    NAME  BOUND    LEFTRANGE        RIGHTRANGE       LEFTSHADOW       RIGHTSHADOW     \n"
    "0              UP       -2.000000e+00    +inf             0.000000e+00     0.000000e+00    \n"
    "1              UP       -6.000000e+00    6.000000e+00     -1.500000e+00    -1.500000e+00   \n"
    "2              UP       -6.000000e+00    6.000000e+00     -1.000000e+00    -1.000000e+00   \n"
    "BOUNDS VARIABLES\n"
    "INDEX    NAME  BOUND    LEFTRANGE        RIGHTRANGE       LEFTSHADOW       RIGHTSHADOW     \n"
    "0              LO       -inf             2.000000e+00     0.000000e+00     0.000000e+00    \n"
    "1        x\\t2  LO       -inf             6.000000e+00     0.000000e+00     0.000000e+00    \n"
    "\n"
    "OBJECTIVE VARIABLES\n"
    "INDEX    NAME           LEFTRANGE        RIGHTRANGE       LEFTSHADOW       RIGHTSHADOW     \n"
    "0                       -3.000000e+00    4.500000e+00     2.000000e+00     2.000000e+00    \n"
    "1        x\\t2           -3.000000e+00    +inf             6.000000e+00     6.000000e+00    \n";

// Covers the report without a sensitivity file: nothing requested, all items to the stream, all
// items to a file, and a result name that is a symbolic link.
TEST_F(Report, EveryItemToStreamOrFile) {
  wyndor();
  // Nothing asked for: nothing done.
  ASSERT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(rep, "");
  ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_SENSITIVITY_ALL, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(rep, kAll);
  EXPECT_NE(msg.find("Writing sensitivity result file - \n"), std::string::npos);
  // With a result file the tables go there only.
  rep.clear();
  msg.clear();
  const std::string path = dir + "result.txt";
  // Clears a leftover from an earlier run, so the text read below comes from this call.
  std::remove(path.c_str());
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_RES_FILE_NAME, path.c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_OK);
  EXPECT_EQ(slurp(path), kAll);
  EXPECT_EQ(rep, "");
  // The tables must not be repeated on the message stream either; it gets the notice naming the
  // file.
  EXPECT_EQ(msg.find("BOUNDS"), std::string::npos);
  EXPECT_NE(msg.find("Writing sensitivity result file - " + path + "\n"), std::string::npos);
  // A symbolic link is not followed to the file written.
  const std::string link = dir + "link.txt";
  std::remove(link.c_str());
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_RES_FILE_NAME, link.c_str()), KVR_RES_OK);
  // The link points to the result just written; the call must refuse to open it instead of writing
  // through it.
  EXPECT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(slurp(path), kAll);
  std::remove(link.c_str());
  std::remove(path.c_str());
}

// Drives the report from a file that names one row and one variable, then tries three files it
// must refuse.
TEST_F(Report, SensitivityFile) {
  wyndor();
  // Line ends with carriage returns are accepted, and the quoted name holds a real tab, as the
  // variable's name does.
  const std::string items =
      write("items.txt", "BOUNDS CONSTRAINTS\r\n U 1\r\nOBJECTIVE VARIABLES\r\n 'x\t2'\r\n");
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_FILE_NAME, items.c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_OK);
  // The requested items alone appear, under their headings. Unlike the report of all items, no
  // blank line stands before the objective table.
  EXPECT_EQ(rep,
            "BOUNDS CONSTRAINTS\n"
            "INDEX    NAME  BOUND    LEFTRANGE        RIGHTRANGE       LEFTSHADOW       "
            "RIGHTSHADOW     \n"
            "1              UP       -6.000000e+00    6.000000e+00     -1.500000e+00    "
            "-1.500000e+00   \n"
            "OBJECTIVE VARIABLES\n"
            "INDEX    NAME           LEFTRANGE        RIGHTRANGE       LEFTSHADOW       "
            "RIGHTSHADOW     \n"
            "1        x\\t2           -3.000000e+00    +inf             6.000000e+00     "
            "6.000000e+00    \n");
  // Refusals: a missing file, one over 64 MiB, a parse error.
  rep.clear();
  // This name is never created, so opening fails; the oversized file below opens but is refused on
  // reading, with a different code.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_FILE_NAME, (dir + "none").c_str()),
            KVR_RES_OK);
  EXPECT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_ERR_FILE_OPEN);
  const std::string big = write("big.txt", "");
  // Extends the empty file to 67108865 bytes, one more than 64 MiB, without writing that much
  // data.
  ASSERT_EQ(truncate(big.c_str(), (64 << 20) + 1), 0);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_FILE_NAME, big.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_ERR_FILE_READ);
  const std::string bad = write("bad.txt", "BOUNDS CONSTRAINTS\n L 7\n");
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_SENSITIVITY_FILE_NAME, bad.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_sensitivityreport(task, KVR_STREAM_WRN), KVR_RES_ERR_SEN_INDEX_RANGE);
  // None of the refused files may leave a partial table on the stream.
  EXPECT_EQ(rep, "");
  for (const char *f : {"items.txt", "big.txt", "bad.txt"}) std::remove((dir + f).c_str());
}

// The file names come only from the host: a parameter file does not set them.
TEST_F(Report, ParameterFileDoesNotNameTheFiles) {
  const std::string par = write("p.par",
                                "BEGIN KOVRA\n"
                                "KVR_SPAR_SENSITIVITY_FILE_NAME /tmp/items\n"
                                "KVR_SPAR_SENSITIVITY_RES_FILE_NAME /tmp/out\n"
                                "KVR_IPAR_SENSITIVITY_ALL KVR_ON\n"
                                "END KOVRA\n");
  KVR_readparamfile(task, par.c_str());
  // Reads both names back after the file has been processed; neither may have taken the path given
  // there.
  for (int32_t p : {KVR_SPAR_SENSITIVITY_FILE_NAME, KVR_SPAR_SENSITIVITY_RES_FILE_NAME}) {
    // Starts as "x", so the getter has to write the value for the check to hold.
    char value[64] = "x";
    int32_t len = 0;
    ASSERT_EQ(KVR_getstrparam(task, p, sizeof value, &len, value), KVR_RES_OK);
    EXPECT_STREQ(value, "");
  }
  int32_t all = 0;
  KVR_getintparam(task, KVR_IPAR_SENSITIVITY_ALL, &all);
  // The switch stands after the two names in the file and is still applied, so reading went on
  // past them.
  EXPECT_EQ(all, 1);
  std::remove(par.c_str());
}

}  // namespace kovrasenrep_test
