// CBF reader: what files become in a task, and the codes of malformed files.
#include "api/kovracbf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"
#include "cpub/gio.h"
#include "cpub/zio.h"

namespace kovracbf_test {

using conictask::TaskFixture;

// Each test feeds CBF text through read() into the fixture's task, then queries that task through
// the public API. Tests that need a clean start delete the task and make a new one, which also
// drops whatever was attached to the old one.
class CbfReadTest : public TaskFixture {
 protected:
  // Wraps the text in an in-memory stream that borrows the task's sys and returns the reader's
  // code unchanged, so callers can expect failures as well as KVR_RES_OK.
  KVRrescode_enum read(const std::string &text) {
    KVR::IO::StringReader in(text, task->sys);
    return kovracbf_readstream(task, &in);
  }
  // Grows with each message that collect() receives. A test that wants the output of a single read
  // has to clear it first.
  std::string msg;
  // Static, so it can serve as a plain callback. The handle h must be the address of a
  // std::string, and appending lets a search match text that arrived over several calls.
  static void KVR_CALL collect(void *h, const char *s) { *static_cast<std::string *>(h) += s; }
  int64_t numafe() {
    int64_t n = 0;
    KVR_getnumafe(task, &n);
    return n;
  }
  // Asks for the entry count first, because both arrays must be sized before the row is fetched.
  // The old content of idx is replaced, and idx[k] belongs to the k-th returned value.
  std::vector<double> frow(int64_t afe, std::vector<int32_t> *idx) {
    int32_t nz = 0;
    KVR_getafefrownumnz(task, afe, &nz);
    idx->resize(nz);
    std::vector<double> v(nz);
    KVR_getafefrow(task, afe, &nz, idx->data(), v.data());
    return v;
  }
};

TEST_F(CbfReadTest, MalformedFilesGiveTheirCodes) {
  // A valid version section, so that a case fails in the section under test. The first five cases
  // leave it out because they test the version section or an empty file.
  const std::string head = "VER\n3\n";
  // Each text breaks one rule. For example, "POWCONES 2 3" announces two cones with three
  // parameters in total, but the cones have two each, and 4 > 3 gives POWER_CONE_IS_TOO_LONG.
  // Likewise "@1:POW" after a single cone is out of range, since indices start at 0.
  struct Case {
    std::string text;
    KVRrescode_enum code;
  } cases[] = {
      {"", KVR_RES_ERR_END_OF_FILE},
      {" VER\n3\n", KVR_RES_ERR_CBF_NO_VERSION_SPECIFIED},
      {"VER 3\n", KVR_RES_ERR_CBF_NO_VERSION_SPECIFIED},
      {"VER\n", KVR_RES_ERR_END_OF_FILE},
      {"VER\nx\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "VAR\n2 1\n", KVR_RES_ERR_END_OF_FILE},
      {head + "VAR\n2 1 0\nF 2\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2\t1\nF 2\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n1\n #x\n1 1\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2\n", KVR_RES_ERR_CBF_TOO_FEW_VARIABLES},
      {head + "VAR\n2 1\nF 3\n", KVR_RES_ERR_CBF_TOO_MANY_VARIABLES},
      {head + "VAR\n2 1\nX 2\n", KVR_RES_ERR_CBF_INVALID_VAR_TYPE},
      {head + "CON\n2 1\nX 2\n", KVR_RES_ERR_CBF_INVALID_CON_TYPE},
      {head + "CON\n2 1\nL+ 3\n", KVR_RES_ERR_CBF_TOO_MANY_CONSTRAINTS},
      {head + "CON\n3 1\nL+ 2\n", KVR_RES_ERR_CBF_TOO_FEW_CONSTRAINTS},
      {head + "VAR\n1 1\nQR 1\n", KVR_RES_ERR_CBF_INVALID_DOMAIN_DIMENSION},
      {head + "VAR\n1 1\nF 0\n", KVR_RES_ERR_CBF_INVALID_DOMAIN_DIMENSION},
      {head + "VAR\n2 1\nEXP 2\n", KVR_RES_ERR_CBF_INVALID_EXP_DIMENSION},
      {head + "VAR\n1 1\nF 1\nVAR\n1 1\nF 1\n", KVR_RES_ERR_CBF_DUPLICATE_VAR},
      {head + "CON\n0\nCON\n0\n", KVR_RES_ERR_CBF_DUPLICATE_CON},
      {head + "OBJSENSE\nMIN\nOBJSENSE\nMIN\n", KVR_RES_ERR_CBF_DUPLICATE_OBJ},
      {head + "OBJSENSE\nmin\n", KVR_RES_ERR_CBF_OBJ_SENSE},
      {head + "INT\n0\n", KVR_RES_ERR_CBF_NO_VARIABLES},
      {head + "VAR\n1 1\nF 1\nINT\n2\n0\n0\n", KVR_RES_ERR_CBF_TOO_MANY_INTS},
      {head + "VAR\n1 1\nF 1\nINT\n-1\n", KVR_RES_ERR_CBF_TOO_FEW_INTS},
      {head + "VAR\n1 1\nF 1\nINT\n1\n1\n", KVR_RES_ERR_CBF_INVALID_INT_INDEX},
      {head + "VAR\n1 1\nF 1\nINT\n0\nINT\n0\n", KVR_RES_ERR_CBF_DUPLICATE_INT},
      {head + "PSDVAR\n1\n0\n", KVR_RES_ERR_CBF_INVALID_PSDVAR_DIMENSION},
      {head + "PSDVAR\n-1\n", KVR_RES_ERR_CBF_TOO_FEW_PSDVAR},
      {head + "PSDVAR\n0\nPSDVAR\n0\n", KVR_RES_ERR_CBF_DUPLICATE_PSDVAR},
      {head + "PSDCON\n-1\n", KVR_RES_ERR_CBF_INVALID_NUM_PSDCON},
      {head + "PSDCON\n1\n0\n", KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_PSDCON},
      {head + "PSDCON\n0\nPSDCON\n0\n", KVR_RES_ERR_CBF_DUPLICATE_PSDCON},
      {head + "POWCONES\n0 1\n", KVR_RES_ERR_CBF_INVALID_NUMBER_OF_CONES},
      {head + "POWCONES\n1 0\n", KVR_RES_ERR_CBF_INVALID_DIMENSION_OF_CONES},
      {head + "POWCONES\n2 3\n2\n1\n1\n2\n1\n1\n", KVR_RES_ERR_CBF_POWER_CONE_IS_TOO_LONG},
      {head + "POWCONES\n1 1\n1\n-1\n", KVR_RES_ERR_CBF_INVALID_POWER},
      {head + "POWCONES\n1 1\n1\n1\nPOWCONES\n1 1\n1\n1\n", KVR_RES_ERR_CBF_DUPLICATE_POW_CONES},
      {head + "POW*CONES\n1 1\n1\n1\nPOW*CONES\n", KVR_RES_ERR_CBF_DUPLICATE_POW_STAR_CONES},
      {head + "OBJSENSE\nMIN\nPOWCONES\n1 1\n1\n1\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "POWCONES\n1 1\n1\n1\nVAR\n3 1\n@1:POW 3\n", KVR_RES_ERR_CBF_INVALID_POWER_CONE_INDEX},
      {head + "POWCONES\n1 2\n2\n1\n1\nVAR\n1 1\n@0:POW 1\n", KVR_RES_ERR_CBF_POWER_CONE_MISMATCH},
      {head + "VAR\n3 1\n@0:POW* 3\n", KVR_RES_ERR_CBF_INVALID_POWER_STAR_CONE_INDEX},
      {head + "POW*CONES\n1 2\n2\n1\n1\nVAR\n1 1\n@0:POW* 1\n",
       KVR_RES_ERR_CBF_POWER_STAR_CONE_MISMATCH},
      {head + "VAR\n3 1\n@0:PAW 3\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "VAR\n3 1\n@x:POW 3\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n2\n0 1\n0 2\n", KVR_RES_ERR_CBF_DUPLICATE_OBJACOORD},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n1\n2 1\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n1\n1 inf\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n1\n1 1e999\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n2 1\nF 2\nOBJACOORD\n2\n1 1\n", KVR_RES_ERR_END_OF_FILE},
      {head + "VAR\n2 1\nF 2\nCON\n1 1\nL+ 1\nACOORD\n2\n0 1 1\n0 1 2\n",
       KVR_RES_ERR_CBF_DUPLICATE_ACOORD},
      // Repeats count across sections too.
      {head + "VAR\n2 1\nF 2\nCON\n1 1\nL+ 1\nACOORD\n1\n0 1 1\nBCOORD\n1\n0 1\nACOORD\n1\n0 1 2\n",
       KVR_RES_ERR_CBF_DUPLICATE_ACOORD},
      {head + "CON\n2 1\nL+ 2\nBCOORD\n2\n1 1\n1 2\n", KVR_RES_ERR_CBF_DUPLICATE_BCOORD},
      {head + "CON\n2 1\nL+ 2\nBCOORD\n0\n", KVR_RES_ERR_CBF_PARSE},
      // Rows beyond the constraints would reach the variables' cones.
      {head + "VAR\n3 1\nQ 3\nCON\n1 1\nL+ 1\nACOORD\n1\n1 0 1\n", KVR_RES_ERR_CBF_PARSE},
      {head + "VAR\n3 1\nQ 3\nCON\n1 1\nL+ 1\nBCOORD\n1\n1 1\n", KVR_RES_ERR_CBF_PARSE},
      {head + "PSDCON\n1\n2\nHCOORD\n1\n1 0 0 0 1\n", KVR_RES_ERR_CBF_INVALID_PSDCON_INDEX},
      {head + "VAR\n1 1\nF 1\nPSDCON\n1\n2\nHCOORD\n1\n0 1 0 0 1\n",
       KVR_RES_ERR_CBF_INVALID_PSDCON_VARIABLE_INDEX},
      {head + "VAR\n1 1\nF 1\nPSDCON\n1\n2\nHCOORD\n1\n0 0 2 0 1\n",
       KVR_RES_ERR_CBF_INVALID_PSDCON_BLOCK_INDEX},
      // An entry and its mirror are one entry.
      {head + "VAR\n1 1\nF 1\nPSDCON\n1\n2\nHCOORD\n2\n0 0 1 0 1\n0 0 0 1 1\n",
       KVR_RES_ERR_CBF_INVALID_PSDCON_BLOCK_INDEX},
      {head + "PSDCON\n1\n2\nDCOORD\n1\n0 0 1 1\nDCOORD\n1\n0 1 0 1\n",
       KVR_RES_ERR_CBF_INVALID_PSDCON_BLOCK_INDEX},
      {head + "PSDCON\n1\n2\nDCOORD\n2\n0 0 0 1\n", KVR_RES_ERR_END_OF_FILE},
      {head + "CHANGE\n", KVR_RES_ERR_CBF_UNSUPPORTED_CHANGE},
      {head + "FCORD\n", KVR_RES_ERR_CBF_UNSUPPORTED},
      {head + "ACOORD\n0\nVAR\n1 1\nF 1\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "NOSUCH\n", KVR_RES_ERR_CBF_SYNTAX},
      {head + "OBJBCOORD\n\n", KVR_RES_ERR_END_OF_FILE},
      {head + "OBJBCOORD\nabc\n", KVR_RES_ERR_CBF_PARSE},
      // A line longer than 511 characters is cut into pieces.
      {head + "VAR\n1 1\nF" + std::string(600, ' ') + "1\n", KVR_RES_ERR_CBF_INVALID_DOMAIN_DIMENSION},
  };
  for (const Case &c : cases) {
    // A new task for each case keeps variables and constraints of an earlier text from affecting
    // the next one.
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    // The response function belongs to the task, so it must be set again after each replacement.
    // The rep object outlives the tasks and is therefore cleared separately.
    KVR_putresponsefunc(task, conictask::Reports::fn, &rep);
    rep.clear();
    EXPECT_EQ(read(c.text), c.code) << c.text;
    // Must be an ASSERT, since the next line indexes codes[0]. A failure here ends the whole test,
    // so later cases do not run.
    ASSERT_EQ(rep.codes.size(), 1u) << c.text;  // reported once
    EXPECT_EQ(rep.codes[0], c.code) << c.text;
  }
}

TEST_F(CbfReadTest, ValidFormsOfTheGrammar) {
  // Accepted forms: a negative version, comment and blank lines before VER, blanks after the
  // numbers, CR LF line ends, a last line without a newline, and sections with a count of zero.
  for (const char *text : {"VER\n3\n", "VER\n-7\n", "# note\n\nVER\n1\n",
                           "VER\n4\nVAR\n2 1   \nF 2\r\n", "VER\r\n3\r\nOBJSENSE\nMAX",
                           "VER\n3\nCON\n0\nVAR\n0\nOBJACOORD\n0\nACOORD\n0\n"}) {
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    EXPECT_EQ(read(text), KVR_RES_OK) << text;
  }
  int32_t sense = -1;
  KVR_getobjsense(task, &sense);
}

TEST_F(CbfReadTest, VariableConesBecomeBoundsOrConicConstraints) {
  // L+ 2 covers variables 0..1, Q 3 covers 2..4 and L- 1 covers 5. The INT section then lists one
  // index, 5.
  ASSERT_EQ(read("VER\n3\nVAR\n6 3\nL+ 2\nQ 3\nL- 1\nINT\n1\n5\n"), KVR_RES_OK);
  int32_t numvar = 0, bk = -1, type = -1;
  double bl = 1, bu = 1;
  KVR_getnumvar(task, &numvar);
  EXPECT_EQ(numvar, 6);
  KVR_getvarbound(task, 1, &bk, &bl, &bu);
  EXPECT_EQ(bk, KVR_BK_LO);
  EXPECT_EQ(bl, 0.0);
  // Variable 3 lies in the quadratic cone, so its bounds stay free and the restriction sits in the
  // ACC checked below.
  KVR_getvarbound(task, 3, &bk, &bl, &bu);
  EXPECT_EQ(bk, KVR_BK_FR);
  KVR_getvarbound(task, 5, &bk, &bl, &bu);
  EXPECT_EQ(bk, KVR_BK_UP);
  EXPECT_EQ(bu, 0.0);
  KVR_getvartype(task, 5, &type);
  EXPECT_EQ(type, KVR_VAR_TYPE_INT);
  // Three domains, one ACC: AFE rows 0..2 are the variables 2..4.
  int64_t numdom = 0, numacc = 0, dom = -1;
  KVR_getnumdomain(task, &numdom);
  KVR_getnumacc(task, &numacc);
  EXPECT_EQ(numdom, 3);
  ASSERT_EQ(numacc, 1);
  KVR_getaccdomain(task, 0, &dom);
  // Domains are numbered in file order, L+ 0, Q 1, L- 2, so the ACC must refer to 1 although it is
  // the first ACC.
  EXPECT_EQ(dom, 1);
  ASSERT_EQ(numafe(), 3);
  std::vector<int32_t> idx;
  for (int64_t r = 0; r < 3; ++r) {
    std::vector<double> v = frow(r, &idx);
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(idx[0], 2 + r);
    EXPECT_EQ(v[0], 1.0);
  }
}

TEST_F(CbfReadTest, CoordinatesOfRowsAndPsdConstraints) {
  // Two ACOORD sections add up; HCOORD folds (0,1) onto (1,0) with sqrt(2).
  const char *text =
      "VER\n3\nVAR\n3 1\nF 3\nCON\n2 1\nL= 2\nPSDCON\n1\n2\n"
      "ACOORD\n1\n1 2 5\nBCOORD\n1\n1 -1.5\nACOORD\n2\n0 0 1\n1 0 2\n"
      "HCOORD\n2\n0 2 1 0 1.0\n0 1 1 1 3\nDCOORD\n1\n0 0 1 2\n"
      "OBJACOORD\n1\n1 4\nOBJBCOORD\n7 trailing text\n";
  ASSERT_EQ(read(text), KVR_RES_OK);
  // Rows 0..1 come from the two L= constraints. The 2x2 PSD constraint adds its lower triangle,
  // 2*3/2 = 3 rows: (0,0), (1,0), (1,1) as rows 2..4.
  ASSERT_EQ(numafe(), 5);
  std::vector<int32_t> idx;
  std::vector<double> v = frow(1, &idx);
  ASSERT_EQ(idx.size(), 2u);
  // Row 1 gets variable 2 from the first ACOORD section and variable 0 from the second. The sum
  // accepts either order of the entries.
  EXPECT_EQ(idx[0] + idx[1], 2);  // variables 2 and 0
  double g = 0;
  KVR_getafeg(task, 1, &g);
  EXPECT_EQ(g, -1.5);
  v = frow(2 + 1, &idx);  // element (1,0) of the PSD constraint
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0], 2);
  // HCOORD gives 1.0 for (1,0), and the off-diagonal scaling turns it into sqrt(2). The comparison
  // is exact, so the reader's constant must be this very double.
  EXPECT_EQ(v[0], 1.4142135623730951);
  v = frow(2 + 2, &idx);  // element (1,1)
  ASSERT_EQ(idx.size(), 1u);
  // Diagonal elements are not scaled: the 3 from HCOORD arrives as it is.
  EXPECT_EQ(v[0], 3.0);
  // DCOORD names the element (0,1) with value 2. It is folded onto (1,0), which is row 2 + 1 = 3,
  // and scaled like the coefficients.
  KVR_getafeg(task, 3, &g);
  EXPECT_EQ(g, 2 * 1.4142135623730951);
  double c[3], cfix = 0;
  KVR_getcslice(task, 0, 3, c);
  KVR_getcfix(task, &cfix);
  EXPECT_EQ(c[1], 4.0);
  // Only the leading number of the OBJBCOORD line counts; the words after it are ignored.
  EXPECT_EQ(cfix, 7.0);
}

TEST_F(CbfReadTest, ErrorsEchoTheirLine) {
  KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect);
  EXPECT_EQ(read("VER\n3\nVAR\n2 1\nF x\n"), KVR_RES_ERR_CBF_PARSE);
  // "F x" is the fifth line of the text, counted from 1. The position is left open by the test.
  EXPECT_NE(msg.find("Error (line=5,pos="), std::string::npos) << msg;
  EXPECT_NE(msg.find("Source line is not available.\n"), std::string::npos) << msg;
  KVR_deletetask(&task);
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  msg.clear();
  KVR_linkfunctotaskstream(task, KVR_STREAM_MSG, &msg, collect);
  // With this parameter set the message carries the source line itself; the run above, without it,
  // reports the line as not available.
  KVR_putintparam(task, KVR_IPAR_READ_DEBUG, 1);
  EXPECT_EQ(read("VER\n3\nVAR\n2 1\nF x\n"), KVR_RES_ERR_CBF_PARSE);
  EXPECT_NE(msg.find("\nF x\n"), std::string::npos) << msg;
  // Counts are named as the message reads: given first, then expected.
  rep.clear();
  KVR_putresponsefunc(task, conictask::Reports::fn, &rep);
  // The VAR header lacks its domain count, which is taken as no domains: 0 variables are given
  // where 2 were announced.
  EXPECT_EQ(read("VER\n3\nVAR\n2\n"), KVR_RES_ERR_CBF_TOO_FEW_VARIABLES);
  EXPECT_TRUE(rep.said("0 are given and 2 are expected")) << rep.texts.back();
}

TEST_F(CbfReadTest, SampleFilesRead) {
  for (const char *name : {"example_cbf_mix.cbf", "example_soc_sdp.cbf"}) {
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    std::ifstream in(std::string(KOVRA_TEST_DATA) + "/cbf/" + name);
    std::stringstream s;
    s << in.rdbuf();
    // If the sample file cannot be opened, s stays empty and the read returns an end-of-file code,
    // so a missing file fails here under its name.
    EXPECT_EQ(read(s.str()), KVR_RES_OK) << name;
    int32_t numvar = 0, numbarvar = 0;
    KVR_getnumvar(task, &numvar);
    KVR_getnumbarvar(task, &numbarvar);
    // The sum is tested because a model may have only PSD variables and no scalar ones.
    EXPECT_GT(numvar + numbarvar, 0) << name;
  }
}

// A damaged or cut compressed stream is a read failure, not a shorter file.
TEST_F(CbfReadTest, DamagedCompressedInputIsAnError) {
  std::string text = "VER\n3\nVAR\n3 1\nF 3\nOBJACOORD\n3\n0 1\n1 2\n2 3\n";
  // The model is complete before the padding. If a broken stream simply ended within these comment
  // lines, the text would still parse as a valid file, so the error has to come from the stream.
  for (int i = 0; i < 2000; ++i) text += "# padding line that makes the stream long enough\n";
  // A gzip member through the library's own writer.
  struct sink : KVR::IO::AbstractWriter {
    explicit sink(sysenv *e) : AbstractWriter(e) {}
    // Returning n reports the whole block as written. Appending joins the blocks of several calls
    // into one gzip member.
    uint64_t rawwrite(const void *d, uint64_t n) override {
      out.append(static_cast<const char *>(d), n);
      return n;
    }
    void dispose() override {}
    std::string out;
  } s(task->sys);
  {
    KVR::IO::GZipWriter z(&s, 6);
    z.writeall(text.data(), text.size());
    // The end of the compressed data and the gzip trailer are written only when the stream is
    // finished, so s.out is complete only after this call.
    z.close();
  }
  // The first pass keeps the full length and damages one byte; the second leaves the bytes intact
  // but drops the latter half.
  for (size_t cut : {s.out.size(), s.out.size() / 2}) {
    std::string bytes = s.out.substr(0, cut);
    if (cut == s.out.size()) bytes[bytes.size() / 2] ^= 0x55;  // corrupt the middle
    // The gzip reader is given the address of raw, so raw is declared first and destroyed last.
    KVR::IO::StringReader raw(bytes, task->sys);
    KVR::IO::GZipReader z(&raw);
    rep.clear();
    // The code must be the read failure, not the end-of-file or parse code that the shortened text
    // might otherwise give.
    EXPECT_EQ(kovracbf_readstream(task, &z, "x.cbf.gz"), KVR_RES_ERR_FILE_READ) << cut;
  }
}

}  // namespace kovracbf_test
