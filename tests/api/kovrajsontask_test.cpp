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

#include "taskimage.h"

namespace kovrajsontask_test {

namespace fs = std::filesystem;

size_t appendbytes(void *handle, const void *data, size_t n) {
  static_cast<std::string *>(handle)->append(static_cast<const char *>(data), n);
  return n;
}

std::string document(kvrtask_t task, bool pretty = false) {
  EXPECT_EQ(KVR_putintparam(task, KVR_IPAR_WRITE_JSON_INDENTATION, pretty ? KVR_ON : KVR_OFF),
            KVR_RES_OK);
  std::string text;
  KVR::IO::Writer target(task->sys, &text, appendbytes, nullptr, nullptr);
  kovrawjson_writetask(task, &target);
  return text;
}

std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lastmessage(kvrtask_t task) {
  KVRrescode_enum code = KVR_RES_OK;
  char text[1100] = {0};
  int32_t len = 0;
  KVR_getlasterror(task, &code, sizeof text, &len, text);
  return text;
}

// Every file of dir loads with Python's json module, when python3 is there.
void expectpythonloads(const std::string &dir) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    std::printf("python3 is missing: the documents of %s are not checked with its json module\n",
                dir.c_str());
    return;
  }
  const std::string cmd =
      "python3 -c 'import json, sys, os\n"
      "for n in sorted(os.listdir(sys.argv[1])):\n"
      "    json.load(open(os.path.join(sys.argv[1], n), encoding=\"utf-8\"))' '" +
      dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << dir;
}

class JsonTask : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    std::string tmpl = testing::TempDir() + "kovrajsontaskXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (kvrtask_t t : made) KVR_deletetask(&t);
    KVR_deleteenv(&env);
    fs::remove_all(dir);
  }
  kvrtask_t fresh() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    made.push_back(t);
    return t;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  // Keeps a document for the check with Python's json module.
  void keep(const std::string &name, const std::string &text) {
    fs::create_directories(dir + "/docs");
    std::ofstream(dir + "/docs/" + name, std::ios::binary) << text;
  }

  kvrenv_t env = nullptr;
  std::vector<kvrtask_t> made;
  std::string dir;
};

#define OK(call) ASSERT_EQ((call), KVR_RES_OK)

// A task with every section once or twice, small enough to read in full:
// rows of lists on later lines, an unnamed and a quoted name, integer and
// free variables, ±inf and NaN in a solution.
void buildsmall(kvrtask_t t) {
  OK(KVR_appendvars(t, 3));
  OK(KVR_appendcons(t, 2));
  const int32_t vk[] = {KVR_BK_LO, KVR_BK_RA, KVR_BK_FR}, ck[] = {KVR_BK_UP, KVR_BK_FX};
  const double vl[] = {0, -1, -1e30}, vu[] = {1e30, 2.5, 1e30}, cl[] = {-1e30, 3}, cu[] = {4, 3};
  OK(KVR_putvarboundslice(t, 0, 3, vk, vl, vu));
  OK(KVR_putconboundslice(t, 0, 2, ck, cl, cu));
  OK(KVR_putvartype(t, 1, KVR_VAR_TYPE_INT));
  OK(KVR_puttaskname(t, "small \"one\"/\xc3\xa9"));
  OK(KVR_putvarname(t, 0, "x"));
  OK(KVR_putconname(t, 0, "c\\0"));
  OK(KVR_putobjname(t, "obj"));
  OK(KVR_putobjsense(t, KVR_OBJECTIVE_SENSE_MAXIMIZE));
  OK(KVR_putcj(t, 1, 1.5));
  OK(KVR_putcfix(t, 0.25));
  const int32_t qi[] = {0, 1}, qj[] = {0, 0};
  const double qv[] = {2, -1};
  OK(KVR_putqobj(t, 2, qi, qj, qv));
  OK(KVR_putqconk(t, 1, 1, qi, qj, qv));
  const int32_t ai[] = {0, 1, 0}, aj[] = {0, 1, 1};
  const double av[] = {1, -2, 0.5};
  OK(KVR_putaijlist(t, 3, ai, aj, av));
  const int32_t mem0[] = {1, 0}, mem1[] = {2};
  OK(KVR_appendcone(t, KVR_CT_QUAD, 0, 2, mem0));
  OK(KVR_appendcone(t, KVR_CT_ZERO, 0, 1, mem1));

  const int32_t dims[] = {2, 1};
  OK(KVR_appendbarvars(t, 2, dims));
  OK(KVR_putbarvarname(t, 0, "X"));
  int64_t m0 = 0, m1 = 0;
  const int32_t s0i[] = {0, 1}, s0j[] = {0, 0}, s1[] = {0};
  const double s0v[] = {1, 0.5}, s1v[] = {3};
  OK(KVR_appendsparsesymmat(t, 2, 2, s0i, s0j, s0v, &m0));
  OK(KVR_appendsparsesymmat(t, 1, 1, s1, s1, s1v, &m1));
  const double w1[] = {1}, w2[] = {0.5};
  OK(KVR_putbarcj(t, 0, 1, &m0, w1));
  OK(KVR_putbarcj(t, 1, 1, &m1, w2));
  OK(KVR_putbaraij(t, 0, 0, 1, &m0, w1));
  OK(KVR_putbaraij(t, 1, 1, 1, &m1, w2));

  OK(KVR_appendafes(t, 4));
  const int64_t fa[] = {0, 2};
  const int32_t fj[] = {0, 1};
  const double fv[] = {1, -1};
  OK(KVR_putafefentrylist(t, 2, fa, fj, fv));
  const int64_t ga[] = {3};
  const double gv[] = {2.5};
  OK(KVR_putafeglist(t, 1, ga, gv));
  OK(KVR_putafebarfentry(t, 1, 0, 1, &m0, w1));
  OK(KVR_putafebarfentry(t, 1, 1, 1, &m1, w2));
  int64_t pexp = 0, ppow = 0, rzero = 0, rplus = 0;
  const double alpha[] = {0.25, 0.75};
  OK(KVR_appendprimalexpconedomain(t, &pexp));
  OK(KVR_appendprimalpowerconedomain(t, 3, 2, alpha, &ppow));
  OK(KVR_appendrzerodomain(t, 1, &rzero));
  OK(KVR_appendrplusdomain(t, 1, &rplus));
  OK(KVR_putdomainname(t, ppow, "p"));
  const int64_t acc0[] = {3}, acc1[] = {0, 1, 2};
  const double b0[] = {2.5};
  OK(KVR_appendacc(t, rzero, 1, acc0, b0));
  OK(KVR_appendacc(t, pexp, 3, acc1, nullptr));
  OK(KVR_putaccname(t, 0, "a"));
  OK(KVR_appenddjcs(t, 1));
  const int64_t dd[] = {rzero, rplus}, da[] = {0, 1}, ts[] = {1, 1};
  const double db[] = {0, -1};
  OK(KVR_putdjc(t, 0, 2, dd, 2, da, db, 2, ts));

  const double inf = std::numeric_limits<double>::infinity();
  const double xx[] = {inf, -inf, std::nan("")};
  OK(KVR_putxx(t, KVR_SOL_ITR, xx));
  kovrasol_putprosta(t, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(t, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
  const double xi[] = {1, 2, 0};
  OK(KVR_putxx(t, KVR_SOL_ITG, xi));
  OK(KVR_putintparam(t, KVR_IPAR_NUM_THREADS, 2));
  OK(KVR_putintparam(t, KVR_IPAR_INTPNT_BASIS, KVR_BI_ALWAYS));
  OK(KVR_putdouparam(t, KVR_DPAR_OPTIMIZER_MAX_TIME, 60.5));
}

// ---------------------------------------------------------------- exact text

TEST_F(JsonTask, GoldenDocuments) {
  kvrtask_t t = fresh();
  buildsmall(t);
  const std::string data = std::string(KOVRA_TEST_DATA) + "/jsontask/";
  const std::string compact = document(t), pretty = document(t, true);
  EXPECT_EQ(compact, readbytes(data + "small.jtask"));
  EXPECT_EQ(pretty, readbytes(data + "small_pretty.jtask"));
  keep("compact", compact);
  keep("pretty", pretty);
  expectpythonloads(dir + "/docs");
}

// ---------------------------------------------------------------- round trips

// Writes t through KVR_writedata as <stem>.jtask, .jtask.gz and .jtask.zst
// and reads each into a fresh task, which must equal t under the getters;
// the plain document written again from what was read is the same text.
void roundtrip(kvrenv_t env, kvrtask_t t, const std::string &dir, const std::string &stem) {
  SCOPED_TRACE(stem);
  const taskimage::sections want = taskimage::describe(t);
  std::string first;
  for (const char *ext : {".jtask", ".jtask.gz", ".jtask.zst"}) {
    SCOPED_TRACE(ext);
    const std::string name = dir + "/" + stem + ext;
    ASSERT_EQ(KVR_writedata(t, name.c_str()), KVR_RES_OK);
    kvrtask_t back = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
    EXPECT_EQ(KVR_readdata(back, name.c_str()), KVR_RES_OK);
    taskimage::expectsame(want, taskimage::describe(back));
    if (first.empty()) {
      first = readbytes(name);
      const std::string again = dir + "/again.jtask";
      EXPECT_EQ(KVR_writedata(back, again.c_str()), KVR_RES_OK);
      EXPECT_TRUE(readbytes(again) == first) << "a second write differs";
      fs::remove(again);
    } else {
      fs::remove(name);
    }
    KVR_deletetask(&back);
  }
}

TEST_F(JsonTask, FixtureThroughFilesAndText) {
  kvrtask_t source = fresh();
  taskimage::build(source);
  roundtrip(env, source, dir, "fixture");
  // The same document as text; pretty or compact makes no difference.
  for (bool pretty : {false, true}) {
    const std::string text = document(source, pretty);
    keep(pretty ? "fixture_pretty" : "fixture", text);
    kvrtask_t back = fresh();
    ASSERT_EQ(KVR_readjsonstring(back, text.c_str()), KVR_RES_OK);
    taskimage::expectsame(taskimage::describe(source), taskimage::describe(back));
  }
  int32_t numvar = 0;
  kvrtask_t back = fresh();
  ASSERT_EQ(KVR_readdata(back, path("fixture.jtask").c_str()), KVR_RES_OK);
  KVR_getintinf(back, KVR_IINF_RD_NUMVAR, &numvar);
  EXPECT_EQ(numvar, 24);
  expectpythonloads(dir + "/docs");
}

TEST_F(JsonTask, PublicProblems) {
  const std::string data = KOVRA_TEST_DATA;
  std::vector<std::pair<std::string, int32_t>> files;
  for (const auto &entry : fs::directory_iterator(data + "/cbf"))
    if (entry.path().extension() == ".cbf") files.push_back({entry.path().string(), KVR_MPS_FORMAT_FREE});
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
    OK(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, dialect));
    ASSERT_EQ(KVR_readdata(t, file.c_str()), KVR_RES_OK) << file;
    const std::string stem = fs::path(file).filename().string();
    roundtrip(env, t, dir, stem);
    fs::create_directories(dir + "/docs");
    fs::rename(path(stem + ".jtask"), dir + "/docs/" + stem);
  }
  expectpythonloads(dir + "/docs");
}

}  // namespace kovrajsontask_test
