// Binary solution files: the entry layout, bit-exact round trips of all three
// solutions (plain, gzip, zstd, through both pairs of entry points), files of
// other dimensions or versions, malformed blocks, and damaged files, which
// must leave the task as it was.
#include "api/kovrabtf.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovrainfo.h"
#include "cpub/baio.h"
#include "cpub/fdio.h"

#include "solsnapshot.h"

namespace kovrabtf_test {

// Reads in binary mode and by stream buffer, so zero bytes and line ends come through unchanged. A
// file that cannot be opened gives an empty string and no error, so a caller notices it by its own
// comparison.
std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates first, so a shorter damaged copy leaves no tail of the longer one written before under
// the same name. The stream is flushed and closed on return, before the library opens the file.
void writebytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Everything a solution file carries back, as raw bytes: which solutions
// are defined, their keys and values, and the information items.
std::string snapshot(kvrtask_t task) {
  // Comparing bytes tells -0.0 from 0.0, which == on doubles would not. Equal snapshots stand both
  // for a faithful round trip and for a task that a refused file left untouched.
  return solsnapshot::solutions(task, false, false) + solsnapshot::information(task);
}

using solsnapshot::builddata;

// Distinct values everywhere (a negative zero and a denormal among them),
// every status key, names and information items.
void buildsolutions(kvrtask_t task) {
  // A failing ASSERT returns from this function alone; the caller goes on with a partly filled
  // task.
  ASSERT_EQ(KVR_puttaskname(task, "btf"), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjname(task, "obj"), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarname(task, 1, "x1"), KVR_RES_OK);
  ASSERT_EQ(KVR_putconname(task, 0, "c0"), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarvarname(task, 1, "S"), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccname(task, 0, "K"), KVR_RES_OK);
  // v is captured by reference and runs on from call to call: 0.4333, 0.7667, 1.1 and so on. Two
  // arrays therefore hold different numbers, and a reader that swaps or shifts arrays changes the
  // snapshot.
  double v = 0.1;
  auto vals = [&](int n) {
    std::vector<double> out(n);
    for (double &x : out) x = (v += 1.0 / 3.0);
    return out;
  };
  // One key per item of builddata's task: two constraints, three variables and one cone. The same
  // keys go into the three solutions; their values differ.
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_SUPBAS}, skx[] = {KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX},
                skn[] = {KVR_SK_INF};
  for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG}) {
    std::vector<double> xc = vals(2), xx = vals(3), y = vals(2), slc = vals(2), suc = vals(2),
                        slx = vals(3), sux = vals(3), snx = vals(3);
    xx[0] = -0.0;
    // The smallest positive double: it is lost if a value passes through a float or is flushed to
    // zero on the way.
    xc[1] = 4.9e-324;
    ASSERT_GE(KVR_putsolution(task, w, skc, skx, skn, xc.data(), xx.data(), y.data(), slc.data(),
                              suc.data(), slx.data(), sux.data(), snx.data()),
              KVR_RES_OK);
  }
  // The lengths follow the data: affine conic constraints of dimension 2 and 1, and semidefinite
  // variables held as triangles of 3 and 1 values (a symmetric matrix of order 2 has 2*3/2 = 3).
  const std::vector<double> doty0 = vals(2), doty1 = vals(1), barx0 = vals(3), bars0 = vals(3),
                            barx1 = vals(1), bars1 = vals(1);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 0, doty0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccdoty(task, KVR_SOL_ITR, 1, doty1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 0, barx0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 0, bars0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarxj(task, KVR_SOL_ITR, 1, barx1.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_putbarsj(task, KVR_SOL_ITR, 1, bars1.data()), KVR_RES_OK);
  // Items of the three value types. 1e-300 would underflow in a float and 1234567890123 does not
  // fit in 32 bits, so a value stored too narrowly shows up in the snapshot.
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_PRIMAL_OBJ, -2.75);
  kovrainfo_putdinf(task, KVR_DINF_WRITE_DATA_TIME, 1e-300);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_ITER, 17);
  kovrainfo_putliinf(task, KVR_LIINF_SIMPLEX_ITER, 1234567890123LL);
}

// Holds two tasks with the same data: source has the full solutions and is what the tests write
// out, target has none and is what most tests read into. What target shows after a read thus comes
// from the file or was put there by the test itself. File names are handed out by path(), which
// also lists them for removal.
class BinarySolutionFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &source), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &target), KVR_RES_OK);
    // The data comes before the solutions because the solution arrays are sized by the task's
    // dimensions. target gets the data alone, so files written from source match its counts.
    builddata(source);
    buildsolutions(source);
    builddata(target);
    // mkdtemp overwrites the six X in place, so it needs a writable string of our own; dir is set
    // after that, once the final name is known.
    std::string tmpl = testing::TempDir() + "kovrabtfXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    KVR_deletetask(&source);
    KVR_deletetask(&target);
    KVR_deleteenv(&env);
    // rmdir removes an empty directory only, so a test file must be named through path() to be
    // cleaned up. A name listed twice is harmless: the second unlink fails and its result is
    // ignored.
    for (const auto &f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  // Records the name and returns a copy; it creates nothing. Calling it again with the same name
  // gives the same path, which is how tests come back to an earlier file.
  std::string path(const std::string &name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // Reads with the trace captured; the code and the trace.
  std::pair<KVRrescode_enum, std::string> read(kvrtask_t task, const std::string &p,
                                               int32_t compress = KVR_COMPRESS_NONE) {
    // googletest allows one capture of standard output at a time, so this helper must not be
    // called while a test holds a capture of its own.
    testing::internal::CaptureStdout();
    const KVRrescode_enum rc = KVR_readbsolution(task, p.c_str(), compress);
    return {rc, testing::internal::GetCapturedStdout()};
  }
  // A file of the library's version (minor and revision shifted by the
  // arguments) and the given counts, then what body adds.
  void craft(const std::string &p, std::function<void(KVR::baio::Writer &)> body,
             uint64_t numvar = 3, uint64_t numcon = 2, int32_t dminor = 0, int32_t drev = 0) {
    // The version is asked of the library, so crafted files stay acceptable when it changes. The
    // default counts equal those of target; a caller alters one to get a mismatch.
    int32_t major = 0, minor = 0, rev = 0;
    ASSERT_EQ(KVR_getversion(&major, &minor, &rev), KVR_RES_OK);
    KVR::IO::FileWriter file(target->sys, p.c_str(), false);
    {
      // The inner block ends the writer's life before the file beneath it is closed.
      KVR::baio::Writer a(&file);
      a.beginentry("KVRSOLN", "[B");
      a.writestring("Written by hand\n");
      a.beginentry("version", "III");
      for (int32_t x : {major, minor + dminor, rev + drev}) a.writescalar(static_cast<uint32_t>(x));
      const char *names[] = {"numvar", "numbarvar", "numcon", "numcone"};
      const uint64_t counts[] = {numvar, 2, numcon, 1};
      for (int k = 0; k < 4; ++k) {
        // These four counts are 32-bit, while numacc below is 64-bit; the cast picks the overload
        // of writescalar that fits the signature.
        a.beginentry(names[k], "I");
        a.writescalar(static_cast<uint32_t>(counts[k]));
      }
      a.beginentry("numacc", "L");
      a.writescalar(uint64_t{2});
      // The body adds its entries after the header, so an empty body gives a complete file that
      // holds no solutions.
      body(a);
      a.close();
    }
    file.close();
  }
  kvrenv_t env = nullptr;
  kvrtask_t source = nullptr, target = nullptr;
  std::string dir;
  std::vector<std::string> files;
};

// Walks the file with the low-level reader and compares names and signatures in order, so an entry
// that is added, moved or retyped in the writer must be changed here as well.
TEST_F(BinarySolutionFiles, EntryLayout) {
  // The integer solution has no duals and an empty ACC dual array; only the
  // interior solution has semidefinite values.
  const std::string p = path("layout.sol");
  // The file is opened below without a decompressing layer, so the test relies on
  // KVR_COMPRESS_FREE giving plain bytes for a name ending in .sol.
  ASSERT_EQ(KVR_writebsolution(source, p.c_str(), KVR_COMPRESS_FREE), KVR_RES_OK);
  KVR::IO::FileReader file(target->sys, p.c_str());
  KVR::IO::BufferedReader buffered(&file, 4096);
  KVR::baio::Reader a(&buffered);
  std::vector<std::string> entries;
  // Starts at a value the check below refuses, so 0 shows both that the entry was met and that its
  // array is empty.
  uint64_t itgaccdual = 99;
  for (;;) {
    a.nextentry();
    // The end is known only after nextentry() has been tried; name and signature are read after
    // this check.
    if (a.ended) break;
    entries.push_back(std::string(a.name()) + " " + std::string(a.signature()));
    const bool itgacc = a.name() == "sol/integer/acc/dual";
    while (a.nextvalue()) {
      // Taken before the loop below drains the value, since reading uses up what remains.
      if (itgacc) itgaccdual = a.valueremaining();
      char buf[4096];
      while (a.read(buf, sizeof buf)) {
      }
    }
  }
  EXPECT_EQ(itgaccdual, 0u);
  // Nine header entries, then the three solution blocks of 13, 11 and 8 entries, then ten for
  // names and information items: 51 in all.
  std::vector<std::string> expected = {"KVRSOLN [B",  "version III",       "numvar I",
                                       "numbarvar I", "numcon I",          "numcone I",
                                       "numacc L",    "barvar/pattern [L", "acc/pattern [L"};
  for (const char *b : {"sol/interior", "sol/basic", "sol/integer"}) {
    const std::string s = b;
    const bool itg = s == "sol/integer", itr = s == "sol/interior";
    // The interior block is the longest, the basic one lacks the two barvar entries, and the
    // integer one also lacks dobj and the dual arrays of variables and constraints. Cone keys and
    // acc/dual stand in each block, even where they have no values.
    expected.push_back(s + " [B[B");
    expected.push_back(s + "/pobj d");
    if (!itg) expected.push_back(s + "/dobj d");
    expected.push_back(s + "/var/sta [B");
    expected.push_back(s + "/var/primal [d");
    if (!itg) expected.push_back(s + "/var/dual [d[d[d");
    if (itr) expected.push_back(s + "/barvar/primal [d");
    if (itr) expected.push_back(s + "/barvar/dual [d");
    expected.push_back(s + "/con/sta [B");
    expected.push_back(s + "/con/primal [d");
    if (!itg) expected.push_back(s + "/con/dual [d[d[d");
    expected.push_back(s + "/cone/sta [B");
    expected.push_back(s + "/acc/dual [d");
  }
  for (const char *e : {"name/var [I[B", "name/barvar [I[B", "name/con [I[B", "name/cone [I[B",
                        "name/acc [I[B", "name/problem [B", "name/objective [B", "inf/f64 [B[B[d",
                        "inf/i32 [B[B[i", "inf/i64 [B[B[l"})
    expected.push_back(e);
  EXPECT_EQ(entries, expected);
}

TEST_F(BinarySolutionFiles, RoundTripsBitExact) {
  // Taken once, before the first write, so the six files are compared with the source as it was at
  // the start.
  const std::string want = snapshot(source);
  struct Case {
    const char *name;
    int32_t compress;  // -1: through the solution-file entry points, by name
  };
  // The first three cases name the compression to both calls; the last three leave it to the file
  // name's ending.
  const Case cases[] = {{"a.sol", KVR_COMPRESS_NONE},
                        {"b.sol", KVR_COMPRESS_GZIP},
                        {"c.sol", KVR_COMPRESS_ZSTD},
                        {"d.sol", -1},
                        {"e.sol.gz", -1},
                        {"f.sol.zst", -1}};
  for (const Case &c : cases) {
    const std::string p = path(c.name);
    kvrtask_t t = nullptr;
    // A fresh task for each case, so a value left by an earlier read cannot hide one that this
    // file lost.
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    builddata(t);
    testing::internal::CaptureStdout();
    if (c.compress < 0) {
      EXPECT_EQ(KVR_writesolutionfile(source, p.c_str()), KVR_RES_OK) << c.name;
      EXPECT_EQ(KVR_readsolutionfile(t, p.c_str()), KVR_RES_OK) << c.name;
    } else {
      EXPECT_EQ(KVR_writebsolution(source, p.c_str(), c.compress), KVR_RES_OK) << c.name;
      EXPECT_EQ(KVR_readbsolution(t, p.c_str(), c.compress), KVR_RES_OK) << c.name;
    }
    testing::internal::GetCapturedStdout();
    // EXPECT_TRUE on the comparison keeps a failure to the file's name instead of printing two
    // long binary strings.
    EXPECT_TRUE(snapshot(t) == want) << c.name;
    KVR_deletetask(&t);
  }
  // Compressed files are compressed, and read back only as such.
  const std::string plain = readbytes(path("a.sol")), gz = readbytes(path("b.sol")),
                    zst = readbytes(path("c.sol"));
  // The leading bytes are the format's own mark, the gzip magic and the zstd frame magic. None of
  // them contains a zero byte, so the string literals compare in full.
  EXPECT_EQ(plain.substr(0, 4), "KVRB");
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(zst.substr(0, 4), "\x28\xb5\x2f\xfd");
  // Reading with KVR_COMPRESS_NONE does not detect the gzip layer: the compressed bytes are taken
  // as they are and refused as an invalid file.
  EXPECT_EQ(read(target, path("b.sol"), KVR_COMPRESS_NONE).first, KVR_RES_ERR_TASK_INVALID);
}

TEST_F(BinarySolutionFiles, EmptyTask) {
  // No items, no solutions: every array is empty, and the file still reads.
  kvrtask_t empty = nullptr, back = nullptr;
  // Neither task gets builddata, so the counts are zero and reading has to cope with arrays of
  // length zero inside a compressed stream.
  ASSERT_EQ(KVR_makeemptytask(env, &empty), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
  const std::string p = path("empty.sol");
  EXPECT_EQ(KVR_writebsolution(empty, p.c_str(), KVR_COMPRESS_ZSTD), KVR_RES_OK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(KVR_readbsolution(back, p.c_str(), KVR_COMPRESS_ZSTD), KVR_RES_OK);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(snapshot(back) == snapshot(empty));
  KVR_deletetask(&empty);
  KVR_deletetask(&back);
}

TEST_F(BinarySolutionFiles, StatusesStoredOnRequest) {
  // The statuses are set directly, after the values, so that the file carries something other than
  // unknown for the basic solution.
  kovrasol_putprosta(source, KVR_SOL_BAS, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  kovrasol_putsolsta(source, KVR_SOL_BAS, KVR_SOL_STA_OPTIMAL);
  const std::string p = path("status.sol");
  ASSERT_EQ(KVR_writebsolution(source, p.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
  // The internal reader is called because KVR_readbsolution has no argument for storing statuses.
  // The file is opened anew for each pass, as the first pass has consumed its reader.
  for (bool store : {false, true}) {
    KVR::IO::FileReader file(target->sys, p.c_str());
    KVR::IO::BufferedReader buffered(&file, 32768);
    testing::internal::CaptureStdout();
    kovrabtf_readsolution(target, &buffered, store);
    testing::internal::GetCapturedStdout();
    int32_t prosta = -1, solsta = -1;
    ASSERT_EQ(KVR_getprosta(target, KVR_SOL_BAS, &prosta), KVR_RES_OK);
    ASSERT_EQ(KVR_getsolsta(target, KVR_SOL_BAS, &solsta), KVR_RES_OK);
    EXPECT_EQ(prosta, store ? KVR_PRO_STA_PRIM_AND_DUAL_FEAS : KVR_PRO_STA_UNKNOWN);
    EXPECT_EQ(solsta, store ? KVR_SOL_STA_OPTIMAL : KVR_SOL_STA_UNKNOWN);
  }
}

// The trace of the checks reaches the task's log with the read debugging on,
// and the host's standard output never.
TEST_F(BinarySolutionFiles, TraceOfTheChecks) {
  const std::string p = path("trace.sol");
  ASSERT_EQ(KVR_writebsolution(source, p.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
  std::string log;
  // The lambda captures nothing, so it converts to a plain function pointer; the string reaches it
  // through the handle.
  ASSERT_EQ(KVR_linkfunctotaskstream(target, KVR_STREAM_LOG, &log,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  // The first read runs with debugging off and must leave no trace in the log. The log is not
  // cleared afterwards, so the lines counted below come from the second read.
  auto [quiet, out] = read(target, p);
  ASSERT_EQ(quiet, KVR_RES_OK);
  EXPECT_EQ(out, "");
  EXPECT_EQ(log.find("ENTER"), std::string::npos);
  ASSERT_EQ(KVR_putintparam(target, KVR_IPAR_READ_DEBUG, KVR_ON), KVR_RES_OK);
  auto [rc, stdoutput] = read(target, p);
  ASSERT_EQ(rc, KVR_RES_OK);
  EXPECT_EQ(stdoutput, "");
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("ENTER", 0) == 0 || l.rfind("LEAVE", 0) == 0 || l.find(" == ") != std::string::npos)
      lines.push_back(l);
  // One ENTER, one version line, five counts in the order of the file's header, and one LEAVE: 1 +
  // 1 + 5 + 1 = 8. Other log text was dropped by the filter above.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "ENTER KVR::btf::readsolution()");
  int32_t major = 0, minor = 0, rev = 0;
  KVR_getversion(&major, &minor, &rev);
  const std::string v =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(rev);
  EXPECT_NE(lines[1].find(": " + v + " == " + v), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(": numvar   : 3 == 3"), std::string::npos) << lines[2];
  EXPECT_NE(lines[4].find(": numcon   : 2 == 2"), std::string::npos) << lines[4];
  EXPECT_NE(lines[6].find(": numacc   : 2 == 2"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7], "LEAVE KVR::btf::readsolution()");
}

TEST_F(BinarySolutionFiles, OtherDimensionsOrVersionRefused) {
  const std::string p = path("dims.sol");
  ASSERT_EQ(KVR_writebsolution(source, p.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
  // A task with one constraint more, holding a solution of its own.
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &other), KVR_RES_OK);
  builddata(other, 0, 1);
  const double xx[] = {7, 8, 9};
  ASSERT_EQ(KVR_putxx(other, KVR_SOL_ITG, xx), KVR_RES_OK);
  // Taken after the task got its own solution, so a refused read that cleared or replaced it would
  // be noticed.
  const std::string before = snapshot(other);
  std::string trace;
  ASSERT_EQ(KVR_linkfunctotaskstream(other, KVR_STREAM_LOG, &trace,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  ASSERT_EQ(KVR_putintparam(other, KVR_IPAR_READ_DEBUG, KVR_ON), KVR_RES_OK);
  const KVRrescode_enum rc = read(other, p).first;
  EXPECT_EQ(rc, KVR_RES_ERR_TASK_INVALID);
  // The left number is the reading task's and the right one the file's: 3 constraints here against
  // 2 in the file.
  EXPECT_NE(trace.find("numcon   : 3 == 2"), std::string::npos);
  EXPECT_NE(trace.find("numacc   : 2 == 2"), std::string::npos);  // all five printed
  // The closing line is there after a refusal too, so the trace stays paired.
  EXPECT_NE(trace.find("LEAVE"), std::string::npos);
  EXPECT_TRUE(snapshot(other) == before);
  KVR_deletetask(&other);

  // Another revision is accepted, another minor number is not.
  const std::string rev = path("rev.sol"), minor = path("minor.sol");
  // The last four arguments are the counts of variables and constraints and the shifts of minor
  // and revision: this file is one revision ahead, the next one minor number ahead.
  craft(
      rev, [](KVR::baio::Writer &) {}, 3, 2, 0, 1);
  craft(
      minor, [](KVR::baio::Writer &) {}, 3, 2, 1, 0);
  ASSERT_EQ(KVR_putxx(target, KVR_SOL_ITG, xx), KVR_RES_OK);
  const std::string withsol = snapshot(target);
  // The refused file comes first, while target still holds its solution; the accepted one below
  // removes it.
  EXPECT_EQ(read(target, minor).first, KVR_RES_ERR_TASK_INCOMPATIBLE);
  EXPECT_TRUE(snapshot(target) == withsol);
  // A file without blocks takes the solutions away and keeps the items.
  kovrainfo_putiinf(target, KVR_IINF_INTPNT_ITER, 5);
  EXPECT_EQ(read(target, rev).first, KVR_RES_OK);
  int32_t def = 1;
  // def starts at 1, so a call that left it unwritten would fail the check.
  KVR_solutiondef(target, KVR_SOL_ITG, &def);
  EXPECT_EQ(def, 0);
  EXPECT_EQ(kovrainfo_getiinf(target, KVR_IINF_INTPNT_ITER), 5);
}

TEST_F(BinarySolutionFiles, MalformedBlocks) {
  // What a block carries, variable status keys by character (every unknown
  // character, '?' included, is an unknown key).
  auto block = [](const char *varsta) {
    // Builds the smallest basic solution that is accepted: two statuses and one key per variable.
    // The pointer is kept until craft runs the body, so pass a string that lives that long, such
    // as a literal.
    return [varsta](KVR::baio::Writer &a) {
      a.beginentry("sol/basic", "[B[B");
      a.writestring("PRIM_FEAS");
      a.writestring("PRIM_FEAS");
      a.beginentry("sol/basic/var/sta", "[B");
      a.writestring(varsta);
    };
  };
  struct Case {
    const char *name;
    std::function<void(KVR::baio::Writer &)> body;
    KVRrescode_enum rc;
  };
  const std::vector<Case> cases = {
      {"keys", block("?bz"), KVR_RES_OK},
      {"short keys", block("bb"), KVR_RES_ERR_TASK_INVALID},
      {"long keys", block("bbbb"), KVR_RES_ERR_TASK_INVALID},
      {"no var/sta",
       [](KVR::baio::Writer &a) {
         // Statuses alone are not enough: a block without the variables' keys is refused.
         a.beginentry("sol/basic", "[B[B");
         a.writestring("UNKNOWN");
         a.writestring("UNKNOWN");
       },
       KVR_RES_ERR_TASK_INVALID},
      {"unknown status",
       [](KVR::baio::Writer &a) {
         a.beginentry("sol/basic", "[B[B");
         a.writestring("UNKNOWN");
         // Unlike an unknown key character, an unknown status name makes the file invalid.
         a.writestring("SUPER");
         a.beginentry("sol/basic/var/sta", "[B");
         a.writestring("bbb");
       },
       KVR_RES_ERR_TASK_INVALID},
      {"pobj of another signature",
       [](KVR::baio::Writer &a) {
         a.beginentry("sol/basic", "[B[B");
         a.writestring("UNKNOWN");
         a.writestring("UNKNOWN");
         const double v[] = {1.0};
         // The same single number, but as an array where the writer puts a scalar d; the signature
         // is what gets it refused.
         a.beginentry("sol/basic/pobj", "[d");
         a.write(v, 1);
         a.beginentry("sol/basic/var/sta", "[B");
         a.writestring("bbb");
       },
       KVR_RES_ERR_TASK_INVALID},
      {"short primal",
       [block](KVR::baio::Writer &a) {
         // Starts with the accepted block, so the two values given for three variables are the one
         // thing wrong.
         block("bbb")(a);
         const double v[] = {1.0, 2.0};
         a.beginentry("sol/basic/var/primal", "[d");
         a.write(v, 2);
       },
       KVR_RES_ERR_TASK_INVALID},
      {"pattern of other dimensions",
       [](KVR::baio::Writer &a) {
         // The task's triangles have 3 and 1 values, so the second number does not match.
         const uint64_t pattern[] = {3, 3};
         a.beginentry("barvar/pattern", "[L");
         a.write(pattern, 2);
       },
       KVR_RES_ERR_TASK_INVALID},
  };
  // An interior solution no crafted file contains: refused files must keep it, and the accepted
  // one, which has a basic block only, must remove it.
  const double xx[] = {7, 8, 9};
  ASSERT_EQ(KVR_putxx(target, KVR_SOL_ITR, xx), KVR_RES_OK);
  const std::string before = snapshot(target);
  for (const Case &c : cases) {
    // The index in the file name comes from the address of c, so the loop has to take the cases by
    // reference. The first file is m0.sol.
    const std::string p = path(std::string("m") + std::to_string(&c - cases.data()) + ".sol");
    craft(p, c.body);
    kvrtask_t t = nullptr;
    // Each case works on a clone, since the accepted first case would otherwise take away the
    // solution the later ones are compared with.
    ASSERT_EQ(KVR_clonetask(target, &t), KVR_RES_OK);
    EXPECT_EQ(read(t, p).first, c.rc) << c.name;
    if (c.rc != KVR_RES_OK) {
      EXPECT_TRUE(snapshot(t) == before) << c.name;
    } else {
      std::vector<int32_t> skx(3, -1);
      EXPECT_EQ(KVR_getskx(t, KVR_SOL_BAS, skx.data()), KVR_RES_OK);
      // From "?bz": the b is a basic key, the other two characters are unknown ones.
      EXPECT_EQ(skx, (std::vector<int32_t>{KVR_SK_UNK, KVR_SK_BAS, KVR_SK_UNK}));
      int32_t def = 1;
      KVR_solutiondef(t, KVR_SOL_ITR, &def);
      EXPECT_EQ(def, 0);  // the file's solutions replace the task's
    }
    KVR_deletetask(&t);
  }
}

TEST_F(BinarySolutionFiles, PatternsInsideBlocksAndItemsBeforeNames) {
  // The other arrangement of the same content: each block with its own
  // patterns, the information items ahead of the names, unknown item names
  // and unknown entries passed over.
  const std::string p = path("inblock.sol");
  craft(p, [](KVR::baio::Writer &a) {
    const double x3[] = {1, 2, 3}, bar[] = {4, 5, 6, 7}, doty[] = {8, 9, 10};
    // The patterns give the length of each piece: 3 and 1 cut bar into {4, 5, 6} and {7}, while 2
    // and 1 cut doty into {8, 9} and {10}.
    const uint64_t barpattern[] = {3, 1}, accpattern[] = {2, 1};
    a.beginentry("sol/interior", "[B[B");
    a.writestring("PRIM_FEAS");
    a.writestring("PRIM_FEAS");
    a.beginentry("sol/interior/var/sta", "[B");
    a.writestring("bbb");
    a.beginentry("sol/interior/var/primal", "[d");
    a.write(x3, 3);
    a.beginentry("sol/interior/barvar/pattern", "[L");
    a.write(barpattern, 2);
    a.beginentry("sol/interior/barvar/primal", "[d");
    a.write(bar, 4);
    a.beginentry("sol/interior/acc/pattern", "[L");
    a.write(accpattern, 2);
    a.beginentry("sol/interior/acc/dual", "[d");
    a.write(doty, 3);
    // The names are joined without separators and cut by these lengths: 11 characters give
    // INTPNT_TIME with 2.5, the next 4 give NONE, which is no item, so its 1.0 is dropped.
    const uint8_t lengths[] = {11, 4};
    const double values[] = {2.5, 1.0};
    a.beginentry("inf/f64", "[B[B[d");
    a.write(lengths, 2);
    a.writestring("INTPNT_TIMENONE");
    a.write(values, 2);
    a.beginentry("name/problem", "[B");
    a.writestring("p");
    // An entry unknown to the reader, with two values of different types, so it has to be stepped
    // over by its signature.
    a.beginentry("later", "iI");
    a.writescalar(int32_t{1});
    a.writescalar(uint32_t{2});
  });
  auto [rc, trace] = read(target, p);
  ASSERT_EQ(rc, KVR_RES_OK);
  double barx1 = 0, t = 0;
  std::vector<double> doty(3), barx0(3);
  ASSERT_EQ(KVR_getbarxj(target, KVR_SOL_ITR, 0, barx0.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getbarxj(target, KVR_SOL_ITR, 1, &barx1), KVR_RES_OK);
  ASSERT_EQ(KVR_getaccdotys(target, KVR_SOL_ITR, doty.data()), KVR_RES_OK);
  ASSERT_EQ(KVR_getdouinf(target, KVR_DINF_INTPNT_TIME, &t), KVR_RES_OK);
  EXPECT_EQ(barx0, (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(barx1, 7);
  EXPECT_EQ(doty, (std::vector<double>{8, 9, 10}));
  EXPECT_EQ(t, 2.5);
}

TEST_F(BinarySolutionFiles, DamagedFilesLeaveTheTaskAlone) {
  const std::string good = path("good.sol"), gz = path("good.sol.gz"), bad = path("bad.sol");
  ASSERT_EQ(KVR_writebsolution(source, good.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
  ASSERT_EQ(KVR_writebsolution(source, gz.c_str(), KVR_COMPRESS_GZIP), KVR_RES_OK);
  const std::string bytes = readbytes(good), gzbytes = readbytes(gz);
  const double xx[] = {7, 8, 9};
  // target gets a solution and an item that differ from the file's, so even a partial read would
  // alter its snapshot.
  ASSERT_EQ(KVR_putxx(target, KVR_SOL_ITG, xx), KVR_RES_OK);
  kovrainfo_putiinf(target, KVR_IINF_INTPNT_ITER, 5);
  const std::string before = snapshot(target);
  testing::internal::CaptureStdout();  // the traces of all reads
  // Truncations of the plain file (every length through the header, counts
  // and patterns, then a spread), and a few of the compressed one.
  for (size_t n = 0; n < bytes.size(); n += n < 200 ? 1 : 53) {
    // n takes the values 0 to 200 one by one, then 253, 306 and so on. It stays below the full
    // size, because the whole file would be read successfully.
    writebytes(bad, bytes.substr(0, n));
    // target is reused without cloning because each of these reads must fail and change nothing.
    // ASSERT stops at the first breach, after which the later comparisons would mean little.
    ASSERT_NE(KVR_readbsolution(target, bad.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK) << n;
    ASSERT_TRUE(snapshot(target) == before) << n;
  }
  // Nothing at all, the 10 bytes of gzip's fixed header, half the stream, and one byte short. The
  // last case cuts into the length field that ends the stream, so it must fail although the
  // compressed data is complete.
  for (size_t n : {size_t{0}, size_t{10}, gzbytes.size() / 2, gzbytes.size() - 1}) {
    writebytes(bad, gzbytes.substr(0, n));
    ASSERT_NE(KVR_readbsolution(target, bad.c_str(), KVR_COMPRESS_GZIP), KVR_RES_OK) << n;
    ASSERT_TRUE(snapshot(target) == before) << n;
  }
  // Bit flips: refused without a trace in the task, or read whole.
  for (size_t i = 0; i < bytes.size(); i += 41) {
    std::string flipped = bytes;
    // As 41 leaves remainder 1 when divided by 8, the flipped bit moves up one place per step: bit
    // 0 at byte 0, bit 1 at byte 41, bit 2 at byte 82.
    flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
    writebytes(bad, flipped);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_clonetask(target, &t), KVR_RES_OK);
    const std::string mine = snapshot(t);
    // Success is allowed, since a flip inside a stored number still gives a well-formed file. That
    // is also why the read goes into a clone.
    if (KVR_readbsolution(t, bad.c_str(), KVR_COMPRESS_NONE) != KVR_RES_OK) {
      EXPECT_TRUE(snapshot(t) == mine) << i;
    }
    KVR_deletetask(&t);
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(BinarySolutionFiles, WriteFailuresAreReported) {
  // On Linux, writes to /dev/full fail as if the disk were full. Buffered data may meet that error
  // only when it is flushed at the end, and it must still reach the return code with each
  // compression.
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD})
    EXPECT_EQ(KVR_writebsolution(source, "/dev/full", compress), KVR_RES_ERR_UNKNOWN) << compress;
  // The directory does not exist, so opening fails, and that has a code of its own, distinct from
  // a failed write.
  EXPECT_EQ(KVR_writesolutionfile(source, "/nonexistent/kovra/x.sol"), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_readbsolution(target, "/nonexistent/kovra/x.sol", 0), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_writebsolution(nullptr, "x", 0), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_readbsolution(nullptr, "x", 0), KVR_RES_ERR_NULL_TASK);
}

}  // namespace kovrabtf_test
