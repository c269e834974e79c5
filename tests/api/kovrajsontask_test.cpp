// JSON task documents: the exact text of a small task in both forms, whole
// tasks through .jtask files (plain, gzip, zstd) and KVR_readjsonstring bit
// for bit, public problems, the consistency checks with their codes and
// sections, the reader's grammar, what a failed read leaves, parameters,
// crafted counts and lost bytes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrasol.h"
#include "api/kovrawjson.h"

#include "pythonjson.h"
#include "taskimage.h"

namespace kovrajsontask_test {

namespace fs = std::filesystem;

// Write callback for KVR::IO::Writer: handle is the std::string that collects the document.
// Returning n tells the writer that every byte was taken; a smaller count means lost bytes, which
// takehalf below uses to provoke a write error.
size_t appendbytes(void *handle, const void *data, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(data), n);
  return n;
}

// Writes the task straight through kovrawjson_writetask, without a file or compression. The
// indentation is a parameter of the task, so the call changes the task, and the last choice stays
// in force for later writes of it.
std::string document(kvrtask_t task, bool pretty = false) {
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_JSON_INDENTATION, pretty ? KVR_ON : KVR_OFF),
            KVR_RES_OK);
  std::string text;
  // The writer holds the address of text, so text is declared first and outlives it.
  KVR::IO::Writer target(task->sys, &text, appendbytes, nullptr, nullptr);
  kovrawjson_writetask(task, &target);
  return text;
}

// Binary mode keeps the bytes as they are, which the comparisons of exact text need. A file that
// cannot be opened gives an empty string, so a missing golden file shows up as a difference.
std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns only the text of the task's last error; its code and length are dropped, since the
// callers check the code from the failing call itself. The zeroed buffer makes the result an empty
// string if nothing is written to it.
std::string lastmessage(kvrtask_t task) {
  KVRrescode_enum code = KVR_RES_OK;
  char text[1100] = {0};
  int32_t len = 0;
  KVR_getlasterror(task, &code, sizeof text, &len, text);
  return text;
}

// Every file of dir loads with Python's json module.
void expectpythonloads(const std::string &dir) {
  std::vector<std::string> files;
  // Lists one level only, in whatever order the file system gives, so dir must hold nothing but
  // documents. That is why the tests collect them in a docs subdirectory, apart from the .jtask
  // files.
  for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
  pythonjson::expectloads(files);
}

// Gives each test its own environment, a new temporary directory and a list of the tasks it made.
// Tasks from fresh() belong to the fixture: a test may use them to its end but must not delete
// them, because TearDown does.
class JsonTask : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    // mkdtemp replaces the six X in place, hence the mutable string. dir is set only once the
    // directory exists; if a step before that fails, dir stays empty and TearDown has no directory
    // to remove.
    std::string tmpl = testing::TempDir() + "kovrajsontaskXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // Tasks go before the environment they were made in.
    for (kvrtask_t t : made) KVR_deletetask(&t);
    KVR_deleteenv(&env);
    fs::remove_all(dir);
  }
  // Uses EXPECT because the fatal ASSERT macros return without a value and so cannot stand in a
  // function that returns a handle.
  kvrtask_t fresh() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    made.push_back(t);
    return t;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // Keeps a document for the check with Python's json module.
  void keep(const std::string &name, const std::string &text) {
    // The directory is made on first use, and calling this again for an existing directory does no
    // harm. A second document with the same name replaces the first.
    fs::create_directories(dir + "/docs");
    std::ofstream(dir + "/docs/" + name, std::ios::binary) << text;
  }

  kvrenv_t env = nullptr;
  std::vector<kvrtask_t> made;
  std::string dir;
};

// On failure this returns from the function it stands in, so it fits only functions and lambdas
// that return void. A failure inside a helper such as buildsmall ends the helper, while the
// calling test goes on.
#define OK(call) ASSERT_EQ((call), KVR_RES_OK)

// A task with every section once or twice, small enough to read in full:
// rows of lists on later lines, an unnamed and a quoted name, integer and
// free variables, ±inf and NaN in a solution.
void buildsmall(kvrtask_t t) {
  OK(KVR_appendvars(t, 3));
  OK(KVR_appendcons(t, 2));
  // The keys and the arrays below go together by position: x0 >= 0, -1 <= x1 <= 2.5, x2 free, then
  // row 0 <= 4 and row 1 = 3. The value 1e30 or -1e30 fills a side that the key leaves open.
  const int32_t vk[] = {KVR_BK_LO, KVR_BK_RA, KVR_BK_FR}, ck[] = {KVR_BK_UP, KVR_BK_FX};
  const double vl[] = {0, -1, -1e30}, vu[] = {1e30, 2.5, 1e30}, cl[] = {-1e30, 3}, cu[] = {4, 3};
  OK(KVR_putvarboundslice(t, 0, 3, vk, vl, vu));
  OK(KVR_putconboundslice(t, 0, 2, ck, cl, cu));
  OK(KVR_putvartype(t, 1, KVR_VAR_TYPE_INT));
  // The quotes have to be escaped in JSON, and the last two bytes are the UTF-8 form of one
  // accented letter. The golden files fix how these and the slash are written.
  OK(KVR_puttaskname(t, "small \"one\"/\xc3\xa9"));
  OK(KVR_putvarname(t, 0, "x"));
  // Three characters: c, a backslash and the digit 0. It is not a terminating zero, and the
  // backslash needs an escape in the document.
  OK(KVR_putconname(t, 0, "c\\0"));
  OK(KVR_putobjname(t, "obj"));
  OK(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE));
  OK(KVR_putcj(t, 1, 1.5));
  OK(KVR_putcfix(t, 0.25));
  // Quadratic terms name the lower triangle, row index not below column index: (0,0) = 2 and (1,0)
  // = -1. The case with subi 0 and subj 1 in ChecksNameTheirSection shows that the upper triangle
  // is refused on reading.
  const int32_t qi[] = {0, 1}, qj[] = {0, 0};
  const double qv[] = {2, -1};
  OK(KVR_putqobj(t, 2, qi, qj, qv));
  // A count of 1 takes just the first triple of the same arrays, so row 1 gets (0,0) = 2 and not
  // the -1.
  OK(KVR_putqconk(t, 1, 1, qi, qj, qv));
  // Entries (0,0) = 1, (1,1) = -2 and (0,1) = 0.5, deliberately not sorted by row: row 0 gets its
  // second entry after row 1 has its first.
  const int32_t ai[] = {0, 1, 0}, aj[] = {0, 1, 1};
  const double av[] = {1, -2, 0.5};
  OK(KVR_putaijlist(t, 3, ai, aj, av));
  // The members of the first cone are variables 1 and 0, in that order. In a quadratic cone the
  // first member plays a different part from the rest, so a writer or reader that sorted them
  // would change the problem.
  const int32_t mem0[] = {1, 0}, mem1[] = {2};
  OK(KVR_appendcone(t, KVR_CT_QUAD, 0, 2, mem0));
  OK(KVR_appendcone(t, KVR_CT_ZERO, 0, 1, mem1));

  const int32_t dims[] = {2, 1};
  OK(KVR_appendbarvars(t, 2, dims));
  OK(KVR_putbarvarname(t, 0, "X"));
  // The stored matrices are known by the indices that come back in m0 and m1, and the calls below
  // refer to them by these. A matrix must match the dimension of the matrix variable it is used
  // with: m0 is 2 by 2 for X, m1 is 1 by 1 for the second one.
  int64_t m0 = 0, m1 = 0;
  const int32_t s0i[] = {0, 1}, s0j[] = {0, 0}, s1[] = {0};
  const double s0v[] = {1, 0.5}, s1v[] = {3};
  OK(KVR_appendsparsesymmat(t, 2, 2, s0i, s0j, s0v, &m0));
  OK(KVR_appendsparsesymmat(t, 1, 1, s1, s1, s1v, &m1));
  // Weights scale the stored matrix: m1 holds 3, so with weight 0.5 the second matrix variable
  // gets the coefficient 1.5.
  const double w1[] = {1}, w2[] = {0.5};
  OK(KVR_putbarcj(t, 0, 1, &m0, w1));
  OK(KVR_putbarcj(t, 1, 1, &m1, w2));
  OK(KVR_putbaraij(t, 0, 0, 1, &m0, w1));
  OK(KVR_putbaraij(t, 1, 1, 1, &m1, w2));

  OK(KVR_appendafes(t, 4));
  // F gets one entry in AFE 0 and one in AFE 2. AFE 1 has only matrix terms and AFE 3 only the
  // constant 2.5, so the document has to cope with rows of F that are empty.
  const int64_t fa[] = {0, 2};
  const int32_t fj[] = {0, 1};
  const double fv[] = {1, -1};
  OK(KVR_putafefentrylist(t, 2, fa, fj, fv));
  const int64_t ga[] = {3};
  const double gv[] = {2.5};
  OK(KVR_putafeglist(t, 1, ga, gv));
  OK(KVR_putafebarfentry(t, 1, 0, 1, &m0, w1));
  OK(KVR_putafebarfentry(t, 1, 1, 1, &m1, w2));
  // The constraints below use the indices returned here, not literal numbers, so the domains can
  // be reordered without touching the calls that use them. The golden text would still change.
  int64_t pexp = 0, ppow = 0, rzero = 0, rplus = 0;
  const double alpha[] = {0.25, 0.75};
  OK(KVR_appendprimalexpconedomain(t, &pexp));
  OK(KVR_appendprimalpowerconedomain(t, 3, 2, alpha, &ppow));
  OK(KVR_appendrzerodomain(t, 1, &rzero));
  OK(KVR_appendrplusdomain(t, 1, &rplus));
  OK(KVR_putdomainname(t, ppow, "p"));
  // The number of AFEs equals the dimension of the domain: one for rzero, three for the
  // exponential cone. The first constraint has a b of its own, the second passes none.
  const int64_t acc0[] = {3}, acc1[] = {0, 1, 2};
  const double b0[] = {2.5};
  OK(KVR_appendacc(t, rzero, 1, acc0, b0));
  OK(KVR_appendacc(t, pexp, 3, acc1, nullptr));
  OK(KVR_putaccname(t, 0, "a"));
  OK(KVR_appenddjcs(t, 1));
  // The list ts splits the domains into terms: sizes 1 and 1 make two terms with one domain each,
  // 1 + 1 being the two entries of dd. Each domain has dimension 1, so two AFEs and two values of
  // b are needed.
  const int64_t dd[] = {rzero, rplus}, da[] = {0, 1}, ts[] = {1, 1};
  const double db[] = {0, -1};
  OK(KVR_putdjc(t, 0, 2, dd, 2, da, db, 2, ts));

  // JSON numbers have no form for infinities or NaN, so the golden text also fixes how the writer
  // spells them.
  const double inf = std::numeric_limits<double>::infinity();
  const double xx[] = {inf, -inf, std::nan("")};
  OK(KVR_putxx(t, KVR_SOL_ITR, xx));
  // No optimizer runs here, so the statuses are put directly through the library's internal
  // functions. The integer solution below gets values but no status from this function.
  kovrasol_putprosta(t, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(t, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  const double xi[] = {1, 2, 0};
  OK(KVR_putxx(t, KVR_SOL_ITG, xi));
  // One plain integer, one integer parameter with a named value and one double, to cover the
  // different ways a parameter value can appear.
  OK(KVR_putintparam(t, KVR_IPAR_NUM_THREADS, 2));
  OK(KVR_putintparam(t, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS));
  OK(KVR_putdouparam(t, KVR_DPAR_OPTIMIZER_MAX_TIME, 60.5));
}

// ---------------------------------------------------------------- exact text

TEST_F(JsonTask, GoldenDocuments) {
  kvrtask_t t = fresh();
  buildsmall(t);
  const std::string data = std::string(KOVRA_TEST_DATA) + "/jsontask/";
  // The two calls run in this order, and each sets the indentation it needs before writing, so the
  // second is not affected by the first.
  const std::string compact = document(t), pretty = document(t, true);
  EXPECT_EQ(compact, readbytes(data + "small.jtask"));
  EXPECT_EQ(pretty, readbytes(data + "small_pretty.jtask"));
  keep("compact", compact);
  keep("pretty", pretty);
  // Comparing bytes proves only that the text has not changed; loading it with a second parser
  // also shows that it is JSON that others can read.
  expectpythonloads(dir + "/docs");
}

// ---------------------------------------------------------------- round trips

// Writes t through KVR_writedata as <stem>.jtask, .jtask.gz and .jtask.zst
// and reads each into a fresh task, which must equal t under the getters;
// the plain document written again from what was read is the same text.
void roundtrip(kvrenv_t env, kvrtask_t t, const std::string &dir, const std::string &stem) {
  SCOPED_TRACE(stem);
  // Taken before the first write, so all three files are compared with the same picture of the
  // task.
  const taskimage::sections want = taskimage::describe(t);
  std::string first;
  // The extension alone tells KVR_writedata and KVR_readdata the format and the compression. The
  // plain file must come first: its text is the one kept in first and compared below.
  for (const char *ext : {".jtask", ".jtask.gz", ".jtask.zst"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir + "/" + stem + ext;
    ASSERT_EQ(KVR_writedata(t, name.c_str()), KVR_RES_OK);
    kvrtask_t back = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
    EXPECT_EQ(KVR_readdata(back, name.c_str()), KVR_RES_OK);
    taskimage::expectsame(want, taskimage::describe(back));
    // True only in the first round, for .jtask. That file is left in dir on purpose, since the
    // callers read it again or move it; the compressed ones are removed as soon as they are read.
    if (first.empty()) {
      first = readbytes(name);
      const std::string again = dir + "/again.jtask";
      EXPECT_EQ(KVR_writedata(back, again.c_str()), KVR_RES_OK);
      // Compares with == inside EXPECT_TRUE so that a difference does not print two whole
      // documents.
      EXPECT_TRUE(readbytes(again) == first) << "a second write differs";
      fs::remove(again);
    } else {
      fs::remove(name);
    }
    // This task is made here and not by fresh(), so the fixture does not know it and it has to be
    // deleted here.
    KVR_deletetask(&back);
  }
}

TEST_F(JsonTask, FixtureThroughFilesAndText) {
  kvrtask_t source = fresh();
  // The shared task image, larger than buildsmall. Its content is checked through the getters and
  // not against a stored text.
  taskimage::build(source);
  roundtrip(env, source, dir, "fixture");
  // The same document as text; pretty or compact makes no difference.
  for (bool pretty : {false, true}) {
    // Both forms go through KVR_readjsonstring into a new task each, so nothing from the first
    // read can hide a gap in the second.
    const std::string text = document(source, pretty);
    keep(pretty ? "fixture_pretty" : "fixture", text);
    kvrtask_t back = fresh();
    ASSERT_EQ(KVR_readjsonstring(back, text.c_str()), KVR_RES_OK);
    taskimage::expectsame(taskimage::describe(source), taskimage::describe(back));
  }
  int32_t numvar = 0;
  // Reads the plain file that roundtrip left behind. The information item below reports the number
  // of variables of the last read, and 24 is what the shared image has.
  kvrtask_t back = fresh();
  ASSERT_EQ(KVR_readdata(back, path("fixture.jtask").c_str()), KVR_RES_OK);
  KVR_getintinf(back, KVR_IINF_RD_NUMVAR, &numvar);
  EXPECT_EQ(numvar, 24);
  expectpythonloads(dir + "/docs");
}

TEST_F(JsonTask, PublicProblems) {
  const std::string data = KOVRA_TEST_DATA;
  // Path and MPS dialect of each problem. The dialect is set for the .cbf files as well, where the
  // pair simply needs a value.
  std::vector<std::pair<std::string, int32_t>> files;
  for (const auto &entry : fs::directory_iterator(data + "/cbf"))
    if (entry.path().extension() == ".cbf")
      files.push_back({entry.path().string(), KVR_MPS_FORMAT_FREE});
  // A fixed count makes the test fail when the directory is empty or a file is lost, where the
  // loop would otherwise pass with less to check.
  ASSERT_EQ(files.size(), 9u);
  for (const char *name : {"afiro", "adlittle", "agg", "bandm", "blend", "boeing2", "bore3d",
                           "capri", "e226", "scfxm1"})
    files.push_back({data + "/netlib/" + name + ".mps.gz", KVR_MPS_FORMAT_RELAXED});
  for (const char *name : {"hs21", "hs35", "hs51", "hs118", "genhs28", "qafiro", "lotschd",
                           "qadlittl", "cvxqp1_s", "zecevic2"})
    files.push_back({data + "/maros/" + name + ".qps.gz", KVR_MPS_FORMAT_RELAXED});
  for (const char *name : {"ej", "flugpl", "gr4x6", "markshare_4_0", "p2m2p1m1p0n100"})
    files.push_back({data + "/miplib/" + name + ".mps.gz", KVR_MPS_FORMAT_FREE});
  for (const auto &[file, dialect] : files) {
    kvrtask_t t = fresh();
    // Has to come before the read, which takes the dialect from the task.
    OK(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, dialect));
    ASSERT_EQ(KVR_readdata(t, file.c_str()), KVR_RES_OK) << file;
    // Keeps the source's own extensions, so afiro.mps.gz becomes afiro.mps.gz.jtask and files from
    // different collections do not collide.
    const std::string stem = fs::path(file).filename().string();
    roundtrip(env, t, dir, stem);
    fs::create_directories(dir + "/docs");
    // Moves the plain document that roundtrip kept into docs, so that one run of Python after the
    // loop checks all of them.
    fs::rename(path(stem + ".jtask"), dir + "/docs/" + stem);
  }
  expectpythonloads(dir + "/docs");
}

// ---------------------------------------------------------------- consistency checks

// A document of one "Task/data" object.
std::string withdata(const std::string &sections) {
  // The argument is the inside of the object: members joined by commas, with none at the end. The
  // text of kBase ends in a comma, so something must always follow it.
  return "{\"Task/data\":{" + sections + "}}";
}

// Sizes for the checks: 3 variables, 2 constraints, 2 matrix variables,
// 2 stored matrices, 4 AFEs and 2 domains.
const char *const kBase =
    "\"var\":{\"bk\":[\"lo\",\"lo\",\"fr\"],\"bl\":[0,0,0],\"bu\":[1,1,1]},"
    "\"con\":{\"bk\":[\"up\",\"up\"],\"bl\":[0,0],\"bu\":[1,1]},"
    "\"barvar\":{\"dim\":[2,1]},"
    "\"MatrixStore\":[[2,[0],[0],[1]],[1,[0],[0],[2]]],"
    "\"AFE\":{\"numafe\":4},"
    "\"domains\":{\"type\":[[\"r\",2],[\"rzero\",1]]},";

// Breaks one thing per document and expects the code and the exact message. Many cases use the
// first index out of range for kBase: variable 3, constraint 2, AFE 4, matrix variable 2 or stored
// matrix 2. In barc, bara and barf the weights come before the matrix indices, so [0,[1],[2]] asks
// for matrix 2 with weight 1.
TEST_F(JsonTask, ChecksNameTheirSection) {
  const struct {
    bool base;  // after the sizes above
    std::string data;
    const char *entry;    // a missing entry, or null for inconsistent data
    // The section as the message spells it, which is not always the JSON path: a wrong "name" list
    // of var is reported as var[names], and wrong "members" of qcone as qcone[subj].
    const char *section;
  } cases[] = {
      {false, R"("var":{"bk":["lo","up"],"bl":[0],"bu":[1,2]})", nullptr, "var[bl]"},
      {false, R"("var":{"bk":["lo"],"bl":[0],"bu":[1,2]})", nullptr, "var[bu]"},
      {false, R"("var":{"bk":["lo"],"bu":[1]})", "bl", "var"},
      {false, R"("var":{"bk":["lo"],"bl":[1]})", "bu", "var"},
      {false, R"("var":{"bk":["lo"],"bl":[0],"bu":[1],"type":["int","cont"]})", nullptr,
       "var[type]"},
      {false, R"("var":{"bk":["lo"],"bl":[0],"bu":[1],"name":[]})", nullptr, "var[names]"},
      {false, R"("var":{"bu":[0]})", "bk", "var"},
      {false, R"("con":{"bl":[0]})", "bk", "con"},
      {false, R"("con":{"bk":["fr"],"bl":[],"bu":[1]})", nullptr, "con[bl]"},
      {false, R"("con":{"bk":["fr"],"bl":[0],"bu":[1],"name":["a","b"]})", nullptr, "con[names]"},
      {false, R"("barvar":{"name":["X"]})", "dim", "barvar"},
      {false, R"("barvar":{"dim":[1],"name":["X","Y"]})", nullptr, "barvar[names]"},
      {true, R"("objective":{"c":{"subj":[0]}})", "c", "objective"},
      {true, R"("objective":{"c":{"val":[1]}})", "c", "objective"},
      {true, R"("objective":{"c":{"subj":[0,1],"val":[1]}})", nullptr, "objective[c][val]"},
      {true, R"("objective":{"c":{"subj":[3],"val":[1]}})", nullptr, "objective[c][subj]"},
      {true, R"("objective":{"Q":{"subj":[0],"val":[1]}})", "subi", "objective[Q]"},
      {true, R"("objective":{"Q":{"subi":[0],"val":[1]}})", "subj", "objective[Q]"},
      {true, R"("objective":{"Q":{"subi":[0],"subj":[0]}})", "val", "objective[Q]"},
      {true, R"("objective":{"Q":{"subi":[0],"subj":[1],"val":[1]}})", nullptr, "objective[Q]"},
      {true, R"("objective":{"Q":{"subi":[1,3],"subj":[0,0],"val":[1,1]}})", nullptr,
       "objective[Q]"},
      {true, R"("objective":{"barc":[[0,[1],[2]]]})", nullptr, "objective[barc]"},
      {true, R"("objective":{"barc":[[2,[1],[0]]]})", nullptr, "objective[barc]"},
      {true, R"("A":{"subi":[2],"subj":[0],"val":[1]})", nullptr, "A[subi]"},
      {true, R"("A":{"subi":[0],"subj":[-1],"val":[1]})", nullptr, "A[subj]"},
      {true, R"("A":{"subi":[0,1],"subj":[0,1],"val":[1]})", nullptr, "A[subi]"},
      {true, R"("A":{"subi":[0],"subj":[0,1],"val":[1]})", nullptr, "A[subj]"},
      {true, R"("A":{"subi":[0],"val":[1]})", "subj", "A"},
      {true, R"("A":{"subi":[0],"subj":[0]})", "val", "A"},
      {true, R"("A":{"val":[1]})", "subi", "A"},
      {true, R"("AFE":{"g":{"subi":[4],"val":[1]}})", nullptr, "g[subi]"},
      {true, R"("AFE":{"g":{"subi":[0,1],"val":[1]}})", nullptr, "g[subi]"},
      {true, R"("AFE":{"g":{"subi":[0]}})", "val", "g"},
      {true, R"("AFE":{"g":{"val":[0]}})", "subi", "g"},
      {true, R"("AFE":{"F":{"subi":[4],"subj":[0],"val":[1]}})", nullptr, "F[subi]"},
      {true, R"("AFE":{"F":{"subi":[0],"subj":[3],"val":[1]}})", nullptr, "F[subj]"},
      {true, R"("AFE":{"F":{"subi":[0],"val":[1]}})", "subj", "F"},
      {true, R"("AFE":{"F":{"subi":[0],"subj":[0]}})", "val", "F"},
      {true, R"("AFE":{"F":{"subj":[0]}})", "subi", "F"},
      {true, R"("AFE":{"barf":[[4,0,[1],[0]]]})", nullptr, "barf[subi]"},
      {true, R"("AFE":{"barf":[[0,2,[1],[0]]]})", nullptr, "barf[subj]"},
      {true, R"("AFE":{"barf":[[0,0,[1,1],[0,2]]]})", nullptr, "barf[midx]"},
      // No data backs numafe beyond the AFEs referenced: it may pass them by
      // no more than the document has bytes.
      {true, R"("AFE":{"numafe":1000000000000})", nullptr, "AFE"},
      {true, R"("domains":{"name":["a"]})", nullptr, "domains[name]"},
      {true, R"("ACC":{"domain":[0]})", "afeidx", "ACC"},
      {true, R"("ACC":{"domain":[0],"afeidx":[]})", nullptr, "ACC[afeidx]"},
      {true, R"("ACC":{"domain":[0],"afeidx":[[0,1]],"b":[[1]]})", nullptr, "ACC[b]"},
      {true, R"("ACC":{"domain":[0],"afeidx":[[0,1]],"b":[]})", nullptr, "ACC[b]"},
      {true, R"("ACC":{"domain":[0],"afeidx":[[0,1]],"name":[]})", nullptr, "ACC[name]"},
      {true, R"("ACC":{"b":[[1]]})", "domain", "ACC"},
      {true, R"("DJC":{"domain":[[1]],"afeidx":[[0]]})", "termsize", "DJC"},
      {true, R"("DJC":{"domain":[[1]],"termsize":[[1]]})", "afeidx", "DJC"},
      {true, R"("DJC":{"domain":[[1]],"termsize":[[1]],"afeidx":[]})", nullptr, "DJC[afeidx]"},
      {true, R"("DJC":{"domain":[],"termsize":[[1]],"afeidx":[[0]]})", nullptr, "DJC[domain]"},
      {true, R"("DJC":{"domain":[[1]],"termsize":[[1]],"afeidx":[[0]],"b":[[]]})", nullptr,
       "DJC[b]"},
      {true, R"("DJC":{"domain":[[1]],"termsize":[[1]],"afeidx":[[0]],"name":[]})", nullptr,
       "DJC[name]"},
      {true, R"("DJC":{"termsize":[[1]]})", "domain", "DJC"},
      {true, R"("DJC":{"afeidx":[[0]]})", "termsize", "DJC"},
      {true, R"("Q":[[2,[0],[0],[1]]])", nullptr, "Q"},
      {true, R"("Q":[[0,[0,1,0],[0,0,1],[1,1,1]]])", nullptr, "Q"},
      {true, R"("bara":[[2,0,[1],[0]]])", nullptr, "bara"},
      {true, R"("bara":[[0,2,[1],[0]]])", nullptr, "bara"},
      {true, R"("bara":[[0,0,[1],[2]]])", nullptr, "bara"},
      {true, R"("qcone":{"type":["quad"],"par":[0],"members":[[0,1,3]]})", nullptr, "qcone[subj]"},
      {true, R"("qcone":{"type":["quad"],"par":[0]})", "subj", "qcone"},
      {true, R"("qcone":{"type":["quad"],"members":[[0]]})", "par", "qcone"},
      {true, R"("qcone":{"name":["k"],"par":[0],"members":[[0]]})", "type", "qcone"},
      {true, R"("qcone":{"members":[[0]]})", "type", "qcone"},
      {true, R"("qcone":{"type":["quad"],"par":[0,1],"members":[[0]]})", nullptr, "qcone[par]"},
      {true, R"("qcone":{"name":[],"type":["quad"],"par":[0],"members":[[0]]})", nullptr,
       "qcone[names]"},
      // One member list for two cones.
      {true, R"("qcone":{"type":["quad","zero"],"par":[0,0],"members":[[0,1]]})", nullptr,
       "qcone[subj]"},
  };
  // One task serves all cases, so each refused read must also leave it fit for the next one.
  kvrtask_t t = fresh();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.data);
    const std::string doc = withdata((c.base ? kBase : "") + c.data);
    // The entry field picks both the code and the wording below: a name means that the member is
    // absent, null means that it is there but does not fit the rest.
    const KVRrescode_enum want =
        c.entry ? KVR_RES_ERR_JSON_MISSING_DATA : KVR_RES_ERR_JSON_DATA;
    EXPECT_EQ(KVR_readjsonstring(t, doc.c_str()), want);
    EXPECT_EQ(lastmessage(t), c.entry ? "The data item '" + std::string(c.entry) +
                                            "' is missing in the section '" + c.section + "'."
                                      : "Inconsistent data in a JSON Task file: " +
                                            std::string(c.section) + ".");
  }
  // The solutions are checked against the sizes of the document.
  const std::string doc = "{\"Task/data\":{" + std::string(kBase) +
                          "\"objective\":{}},\"Task/solutions\":{\"interior\":{"
                          "\"prosta\":\"unknown\",\"solsta\":\"unknown\",\"xx\":[1,2]}}}";
  // The solution has two values of xx, but kBase has three variables.
  EXPECT_EQ(KVR_readjsonstring(t, doc.c_str()), KVR_RES_ERR_JSON_DATA);
  EXPECT_EQ(lastmessage(t), "Inconsistent data in a JSON Task file: solutions[interior][xx].");
  // The sizes of the base and references to all of them are consistent.
  const std::string good = withdata(
      std::string(kBase) +
      R"("objective":{"c":{"subj":[2],"val":[1]},"Q":{"subi":[2],"subj":[0],"val":[1]},)"
      R"("barc":[[1,[1],[1]]]},"A":{"subi":[1],"subj":[2],"val":[1]},)"
      R"("ACC":{"domain":[0],"afeidx":[[0,3]],"b":[[1,2]]},)"
      R"("DJC":{"domain":[[1]],"termsize":[[1]],"afeidx":[[2]]},)"
      R"("Q":[[1,[2],[2],[1]]],"bara":[[1,1,[1],[1]]],)"
      R"("qcone":{"type":["quad"],"par":[0],"members":[[0,1]]})");
  // Counterpart of the cases above, mostly with the last valid index: variable 2, constraint 1,
  // AFE 3, stored matrix 1. It shows that the refusals come from the one wrong item and not from
  // kBase or from limits that are one too low.
  EXPECT_EQ(KVR_readjsonstring(t, good.c_str()), KVR_RES_OK) << lastmessage(t);
  // The declared number, which is also what the highest reference, AFE 3, needs.
  int64_t numafe = 0;
  KVR_getnumafe(t, &numafe);
  EXPECT_EQ(numafe, 4);
}

// ---------------------------------------------------------------- the reader's grammar

TEST_F(JsonTask, WhatTheReaderTakes) {
  const struct {
    std::string doc;
    KVRrescode_enum code;
  } cases[] = {
      {"{}", KVR_RES_ERR_JSON_FORMAT},
      {" [", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/data\":{}}", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/data\":[]}", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/parameters\":{}}", KVR_RES_OK},
      {withdata("\"var\":{}"), KVR_RES_OK},
      {"{\"$schema\":\"https://x/y\",\"Task/INFO\":[1,{\"a\":true}],\"Task/name\":\"n\"}",
       KVR_RES_OK},
      {"{\"Task/INFO\":3}", KVR_RES_ERR_JSON_SYNTAX},
      {"{\"other\":true}", KVR_RES_ERR_JSON_SYNTAX},
      {"{\"other\":{\"deep\":[true,null}}}", KVR_RES_OK},
      {"{\"Task/name\":\"n\" \"x\":1}", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/name\":\"n\"} trailing {", KVR_RES_OK},
      {withdata("\"var\":{\"names\":[]}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"con\":{\"type\":[]}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"AFE\":{\"F2\":{}}"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"objective\":{\"c\":{\"subi\":[]}}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"AFE\":{\"g\":{\"subj\":[]}}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"Variables\":[1,2],\"var\":{}"), KVR_RES_OK},
      {withdata("\"var\":{\"bk\":[\"LO\"]}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"var\":{\"bk\":\"lo\"}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"var\":{\"bl\":0}"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"var\":{} \"con\":{}"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"objective\":{\"sense\":\"minimize\"}"), KVR_RES_ERR_JSON_DATA},
      {withdata("\"barvar\":{\"dim\":[1]},\"MatrixStore\":[[1,[0],[0],[1]]],"
                "\"objective\":{\"barc\":[[0,[1,2],[0,0,0]]]}"),
       KVR_RES_ERR_JSON_DATA},
      {withdata("\"MatrixStore\":[[1,[0],[0,0],[1]]]"), KVR_RES_ERR_JSON_DATA},
      {withdata("\"Q\":[3]"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"bara\":[3]"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"bara\":{}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"bara\":[[0 0]]"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"bara\":[]"), KVR_RES_OK},
      {withdata("\"domains\":{\"type\":[[\"pexp\"]]}"), KVR_RES_OK},
      {withdata("\"domains\":{\"type\":[[\"pexp\",3]]}"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"domains\":{\"type\":[[\"ppow\",3,[0.5,0.5]]]}"), KVR_RES_OK},
      {withdata("\"domains\":{\"type\":[[\"ppow\",3]]}"), KVR_RES_ERR_JSON_SYNTAX},
      {withdata("\"domains\":{\"type\":[[\"cone\",3]]}"), KVR_RES_ERR_JSON_FORMAT},
      {withdata("\"qcone\":{\"members\":[1]}"), KVR_RES_ERR_JSON_SYNTAX},
      {"{\"Task/parameters\":{\"iparam\":{\"NUM_THREADS\":1.5}}}", KVR_RES_ERR_JSON_SYNTAX},
      {"{\"Task/parameters\":{\"iparam\":{\"NUM_\\u0054HREADS\":2}}}", KVR_RES_OK},
      {"{\"Task/parameters\":{\"iparam\":{\"NUM_THREADS\" 2}}}", KVR_RES_ERR_JSON_SYNTAX},
      {"{\"Task/parameters\":{\"xparam\":{}}}", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/parameters\":[]}", KVR_RES_ERR_JSON_FORMAT},
      {"{\"Task/solutions\":{\"primal\":{}}}", KVR_RES_ERR_JSON_FORMAT},
  };
  kvrtask_t t = fresh();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.doc);
    // The message is printed only when the code differs, to show where the reader stopped.
    EXPECT_EQ(KVR_readjsonstring(t, c.doc.c_str()), c.code) << lastmessage(t);
  }
  // The errors stand where they were found.
  EXPECT_EQ(KVR_readjsonstring(t, "{\n\"Task/data\":{\n  \"var\":{\"bk\":[\"lo\" \"up\"]}}}"),
            KVR_RES_ERR_JSON_FORMAT);
  // Line and column count from 1. On the third line two spaces, "var":{"bk":[ and "lo" with the
  // space after it fill columns 1 to 20, so column 21 is the quote that opens "up", where a comma
  // or bracket was due.
  EXPECT_EQ(lastmessage(t), "Error in JSON Task file at 3:21.");
  EXPECT_EQ(KVR_readjsonstring(t, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_readjsonstring(nullptr, "{}"), KVR_RES_ERR_NULL_TASK);
}

TEST_F(JsonTask, MemberOrderAndRepeatedMembers) {
  kvrtask_t a = fresh(), b = fresh();
  const std::string name = "\"Task/name\":\"ordered\"";
  const std::string data =
      "\"Task/data\":{\"var\":{\"bk\":[\"lo\"],\"bl\":[1],\"bu\":[2]},"
      "\"objective\":{\"sense\":\"max\",\"cfix\":3}}";
  // The same two members in both orders must give equal tasks, so the reader may not depend on
  // seeing the name before the data.
  ASSERT_EQ(KVR_readjsonstring(a, ("{" + name + "," + data + "}").c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_readjsonstring(b, ("{" + data + "," + name + "}").c_str()), KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(a), taskimage::describe(b));
  // A later occurrence replaces a section member by member.
  ASSERT_EQ(KVR_readjsonstring(
                a, "{\"Task/data\":{\"var\":{\"bk\":[\"lo\",\"lo\"],\"bl\":[1,1],\"bu\":[2,2]}},"
                   "\"Task/data\":{\"var\":{\"bl\":[3,4],\"bu\":[5,6]}}}"),
            KVR_RES_OK);
  // The second "var" has no "bk". The read succeeds only because the keys of the first one remain;
  // had the whole section been replaced, "bk" would be missing, which is an error. The lower
  // bounds are the later ones, 3 and 4.
  double bl[2] = {0, 0};
  ASSERT_EQ(KVR_getvarboundslice(a, 0, 2, nullptr, bl, nullptr), KVR_RES_OK);
  EXPECT_EQ(bl[1], 4.0);
  // Without "sense" the sense stays; "cfix" absent is 0.
  ASSERT_EQ(KVR_readjsonstring(b, "{\"Task/name\":\"only\"}"), KVR_RES_OK);
  // The starting values of -1 are none of the expected results, so a getter that wrote nothing
  // would be noticed. Task b still had the sense max, cfix 3 and one variable from the read above.
  int32_t sense = -1, numvar = -1;
  double cfix = -1;
  KVR_getobjsense(b, &sense);
  KVR_getcfix(b, &cfix);
  KVR_getnumvar(b, &numvar);
  EXPECT_EQ(sense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
  EXPECT_EQ(cfix, 0.0);
  EXPECT_EQ(numvar, 0);
}

// ---------------------------------------------------------------- failed reads

TEST_F(JsonTask, AFailedReadLeavesAnEmptyProblem) {
  kvrtask_t t = fresh();
  // Fills the task again before each refused read. Without old content, an empty task afterwards
  // would prove nothing.
  auto prepare = [&] {
    taskimage::build(t);
    OK(KVR_puttaskname(t, "old"));
  };
  // The name is the only thing that differs between the two stages of failure, so it is passed in;
  // everything else must be gone, apart from the parameters.
  auto expectempty = [&](const char *name) {
    int32_t numvar = 0, numcon = 0, defined = 0;
    int64_t numafe = 0;
    KVR_getnumvar(t, &numvar);
    KVR_getnumcon(t, &numcon);
    KVR_getnumafe(t, &numafe);
    // None of the counts can be negative, so a sum of 0 means that each is 0.
    EXPECT_EQ(numvar + numcon + numafe, 0);
    for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
      KVR_solutiondef(t, w, &defined);
      EXPECT_FALSE(defined) << w;
    }
    char text[64] = {0};
    KVR_gettaskname(t, sizeof text, text);
    EXPECT_STREQ(text, name);
    // The second document asks for 7 threads but is refused by the checks, so finding 3 also shows
    // that parameters of a refused document are not applied.
    int32_t threads = 0;
    KVR_getintparam(t, KVR_IPAR_NUM_THREADS, &threads);
    EXPECT_EQ(threads, 3);  // the parameters stay
  };
  // Refused while reading: the commit never ran.
  prepare();
  EXPECT_EQ(KVR_readjsonstring(t, "{\"Task/name\":\"new\",\"Task/data\":{\"var\":{]}}"),
            KVR_RES_ERR_JSON_FORMAT);
  expectempty("old");
  // Refused by the checks: the name is set first.
  prepare();
  EXPECT_EQ(KVR_readjsonstring(
                t, "{\"Task/name\":\"new\",\"Task/data\":{\"var\":{\"bk\":[\"lo\"],\"bl\":[0]}},"
                   "\"Task/parameters\":{\"iparam\":{\"NUM_THREADS\":7}}}"),
            KVR_RES_ERR_JSON_MISSING_DATA);
  expectempty("new");
  // Refused by a task function: what was built before it stays.
  EXPECT_EQ(KVR_readjsonstring(t, withdata("\"var\":{\"bk\":[\"lo\"],\"bl\":[0],\"bu\":[1]},"
                                           "\"objective\":{\"cfix\":\"inf\"}")
                                      .c_str()),
            KVR_RES_ERR_INVALID_CFIX);
  // The document passes the checks, as "inf" is a valid spelling of a number, and then the setter
  // for cfix refuses the value. By then the variable was appended, hence 1 and not 0.
  int32_t numvar = 0;
  KVR_getnumvar(t, &numvar);
  EXPECT_EQ(numvar, 1);
}

// ---------------------------------------------------------------- parameters

int32_t ipar(kvrtask_t t, int32_t k) {
  int32_t v = 0;
  KVR_getintparam(t, k, &v);
  return v;
}

TEST_F(JsonTask, Parameters) {
  // Mixes valid entries with unknown names, a value string that does not exist, a parameter that
  // files may not set and the largest 32-bit integer.
  const std::string doc =
      "{\"Task/"
      "parameters\":{\"iparam\":{\"NUM_THREADS\":3,\"OPTIMIZER\":\"OPTIMIZER_DUAL_SIMPLEX\","
      "\"LOG_LOCAL_INFO\":\"OFF\",\"LOG\":0,\"NO_SUCH\":1,\"PRESOLVE_USE\":\"MAYBE\","
      "\"PRESOLVE_MAX_NUM_PASS\":2147483647},"
      "\"dparam\":{\"OPTIMIZER_MAX_TIME\":12.5,\"NO_SUCH_D\":1},"
      "\"sparam\":{\"PARAM_COMMENT_SIGN\":\"#!\",\"NO_SUCH_S\":\"x\"}}}";
  kvrtask_t t = fresh();
  std::string warnings;
  // Collects the warnings by appending, because one read gives several. The lambda captures
  // nothing, which lets it serve as a plain function pointer; the string arrives through the
  // handle.
  OK(KVR_linkfunctotaskstream(t, KVR_STREAM_WRN, &warnings,
                              [](void *h, const char *text) {
                                *static_cast<std::string *>(h) += text;
                              }));
  // The value before the read, to compare with afterwards; the test thus does not depend on what
  // the default is.
  char sign[16] = {0};
  KVR_getstrparam(t, KVR_SPAR_PARAM_COMMENT_SIGN, sizeof sign, nullptr, sign);
  // Unknown names and the bad value string only give warnings, and the read still succeeds.
  ASSERT_EQ(KVR_readjsonstring(t, doc.c_str()), KVR_RES_OK);
  EXPECT_EQ(ipar(t, KVR_IPAR_NUM_THREADS), 3);
  EXPECT_EQ(ipar(t, KVR_IPAR_OPTIMIZER), KVR_OPTIMIZER_DUAL_SIMPLEX);
  EXPECT_EQ(ipar(t, KVR_IPAR_LOG_LOCAL_INFO), KVR_ON);  // never set from a file
  EXPECT_EQ(ipar(t, KVR_IPAR_PRESOLVE_MAX_NUM_PASS), 2147483647);
  double maxtime = 0;
  KVR_getdouparam(t, KVR_DPAR_OPTIMIZER_MAX_TIME, &maxtime);
  EXPECT_EQ(maxtime, 12.5);
  char after[16] = {0};
  KVR_getstrparam(t, KVR_SPAR_PARAM_COMMENT_SIGN, sizeof after, nullptr, after);
  EXPECT_STREQ(after, sign);  // string parameters are not set
  for (const char *w :
       {"'NO_SUCH' is not recognized as an integer parameter",
        "warning 515: The parameter value string 'MAYBE' for parameter PRESOLVE_USE",
        "'NO_SUCH_D' is not recognized as a double parameter",
        "'NO_SUCH_S' is not recognized as a string parameter"})
    EXPECT_NE(warnings.find(w), std::string::npos) << w << "\n" << warnings;
  // The known string parameter is passed over silently; only the unknown one gave a warning.
  EXPECT_EQ(warnings.find("PARAM_COMMENT_SIGN"), std::string::npos);

  // A response handler that stops at the warning ends the read with it.
  kvrtask_t stop = fresh();
  // A nonzero return asks the library to stop. The warning that was harmless above then becomes
  // the result of the read.
  OK(KVR_putresponsefunc(stop, [](void *, KVRrescode_enum, const char *) -> int32_t { return 1; },
                         nullptr));
  EXPECT_EQ(KVR_readjsonstring(stop, "{\"Task/parameters\":{\"iparam\":{\"NO_SUCH\":1}}}"),
            KVR_RES_WRN_PARAM_NAME_INT);
  // A value out of range ends it with the setter's code.
  EXPECT_NE(KVR_readjsonstring(t, "{\"Task/parameters\":{\"iparam\":{\"NUM_THREADS\":-5}}}"),
            KVR_RES_OK);

  // Through KVR_readdata the file's parameters are applied unless the task
  // says to ignore them.
  kvrtask_t source = fresh();
  OK(KVR_putintparam(source, KVR_IPAR_NUM_THREADS, 5));
  OK(KVR_putintparam(source, KVR_IPAR_LOG_LOCAL_INFO, KVR_OFF));
  OK(KVR_writedata(source, path("p.jtask").c_str()));
  pythonjson::expectloads({path("p.jtask")});
  // Both settings read the same file, into a new task each.
  for (int32_t ignore : {KVR_OFF, KVR_ON}) {
    kvrtask_t back = fresh();
    // Set on the reading task before the read; it is not taken from the file.
    OK(KVR_putintparam(back, KVR_IPAR_READ_TASK_IGNORE_PARAM, ignore));
    OK(KVR_readdata(back, path("p.jtask").c_str()));
    // With the parameters ignored the expected value is that of a newly made task, so the test
    // names no default.
    EXPECT_EQ(ipar(back, KVR_IPAR_NUM_THREADS), ignore ? ipar(fresh(), KVR_IPAR_NUM_THREADS) : 5);
    // Stays on in both rounds, although the source task had it off when the file was written.
    EXPECT_EQ(ipar(back, KVR_IPAR_LOG_LOCAL_INFO), KVR_ON);
  }
}

// ---------------------------------------------------------------- crafted counts, lost bytes

TEST(JsonTaskCounts, ACraftedNumberOfAfesTakesNoMemory) {
  // Stands outside the fixture because it needs an environment made with a file name, which the
  // fixture's SetUp does not pass.
  const std::string dir = testing::TempDir() + "kovrajsontaskcounts";
  fs::create_directories(dir);
  kvrenv_t env = nullptr;
  // A debug environment counts every block.
  ASSERT_EQ(KVR_makeenv(&env, (dir + "/mem").c_str()), KVR_RES_OK);
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  // The first peak is overwritten by the second call; what counts is how far the later peak lies
  // above the usage before the read.
  uint64_t before = 0, peak = 0, now = 0;
  ASSERT_EQ(KVR_getmemusagetask(t, &before, &peak), KVR_RES_OK);
  const char *doc = "{\"Task/data\":{\"AFE\":{\"numafe\":1000000000000}}}";
  // The document is 46 bytes long and refers to no AFE, far too little for a count of 10 to the
  // power 12. The count has to be refused before anything is allocated for it.
  EXPECT_EQ(KVR_readjsonstring(t, doc), KVR_RES_ERR_JSON_DATA);
  ASSERT_EQ(KVR_getmemusagetask(t, &now, &peak), KVR_RES_OK);
  // The limit of 1 MiB leaves room for the reader's own buffers but not for storage that grows
  // with the count.
  EXPECT_LT(peak - before, 1u << 20);
  // As many AFEs as the document has bytes beyond the last one referenced
  // are taken.
  const std::string ok =
      "{\"Task/data\":{\"AFE\":{\"numafe\":50,\"g\":{\"subi\":[9],\"val\":[1]}}}}";
  // AFE 9 is referenced, which accounts for 10 of the 50. The other 40 are within the 62 bytes of
  // the document, so the count is accepted.
  ASSERT_EQ(KVR_readjsonstring(t, ok.c_str()), KVR_RES_OK);
  KVR_deletetask(&t);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  fs::remove_all(dir);
}

// A host function that takes half of what it is offered, then nothing.
size_t takehalf(void *handle, const void *, size_t n) {
  auto *calls = static_cast<int *>(handle);
  // The counter tells the calls apart: the first takes n / 2, each later one 0. A writer that
  // offers the rest again gets no further and has to report the loss instead of repeating the call
  // without end.
  return ++*calls == 1 ? n / 2 : 0;
}

TEST_F(JsonTask, LostBytesAreAWriteError) {
  kvrtask_t t = fresh();
  taskimage::build(t);
  int calls = 0;
  // With a host function there is no file name to go by, so format and compression are passed
  // explicitly.
  EXPECT_EQ(KVR_writedatahandle(t, takehalf, &calls, KVR_DATA_FORMAT_JSON_TASK, KVR_COMPRESS_NONE),
            KVR_RES_ERR_FILE_WRITE);
  // On Linux every write to this device fails as if the disk were full. Where it does not exist or
  // cannot be written, this half is left out.
  if (access("/dev/full", W_OK) == 0) {
    // The link gives the device a name ending in .jtask, from which the format is chosen. The
    // message names the path that was passed, not the target of the link, and TearDown removes
    // only the link.
    fs::create_symlink("/dev/full", path("full.jtask"));
    EXPECT_EQ(KVR_writedata(t, path("full.jtask").c_str()), KVR_RES_ERR_FILE_WRITE);
    EXPECT_EQ(lastmessage(t),
              "An error occurred while writing to file '" + path("full.jtask") + "'.");
  }
}

}  // namespace kovrajsontask_test
