// Format and compression chosen by file name; reading and writing problem
// files through names, host functions and compressed streams.
#include "api/kovraio.h"

#include <gtest/gtest.h>

namespace kovraio_test {

// Pins how a name is taken apart: one compression suffix is removed first, then the extension of
// what remains picks the format, with MPS for anything unknown. For "afiro.lp.zst" that gives zstd
// and then LP; for "afiro.gz.gz" the second ".gz" is no format, so the result is MPS with gzip.
// Matching is case-sensitive ("afiro.LP" is MPS), and dots in directory names do not count.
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
    // The function that returns the compression alone must agree with the combined one for the
    // same name.
    EXPECT_EQ(kovraio_compressfromname(c.name), c.compress) << c.name;
  }
}

}  // namespace kovraio_test

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "mpstest.h"

namespace kovraio_test {

using mpstest::Task;

// Three constraints and five variables. The matrix has seven entries (two for X1, one for X2, two
// for X3, one for X4 and one for X5); the two OBJ coefficients are not among them.
const std::string kSmall =
    "NAME SMALL\nROWS\n N OBJ\n L A\n G B\n E C\nCOLUMNS\n X1 OBJ 1 A 1\n X1 B 2\n"
    " X2 A 1\n X3 B 1 C 1\n X4 C 3\n X5 OBJ 2 A 4\nRHS\n R A 4 C 1\nENDATA\n";

// Binary mode keeps compressed bytes unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id keeps test programs that run at the same time apart. Within one process the same
// suffix gives the same path, so tests remove their file when done.
std::string tempname(const std::string &suffix) {
  return testing::TempDir() + "kovraio_test_" + std::to_string(::getpid()) + suffix;
}

TEST(KovraioRead, NamesFormatsAndStreams) {
  Task t;
  // A null name means the name in KVR_SPAR_DATA_FILE_NAME. It has not been set on this task yet,
  // so opening fails; once it is set below, the same call succeeds.
  EXPECT_EQ(KVR_readdata(t.task, nullptr), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(KVR_readdata(t.task, "/nonexistent/file.mps"), KVR_RES_ERR_FILE_OPEN);
  EXPECT_EQ(t.lastreport(), "An error occurred while opening file '/nonexistent/file.mps'.");
  const std::string gz = mpstest::fixturepath("mps/fixture_free.mps.gz");
  KVR_putstrparam(t.task, KVR_SPAR_DATA_FILE_NAME, gz.c_str());
  EXPECT_EQ(KVR_readdata(t.task, nullptr), KVR_RES_OK);
  // The same bytes under a name without ".gz" reach the MPS reader as they are.
  const std::string copy = tempname(".mps");
  {
    std::ofstream out(copy, std::ios::binary);
    out << slurp(gz);
  }
  EXPECT_NE(KVR_readdata(t.task, copy.c_str()), KVR_RES_OK);
  // An explicit compression overrides what the name says, so the bytes refused just above are now
  // unpacked and read.
  EXPECT_EQ(KVR_readdataformat(t.task, copy.c_str(), KVR_DATA_FORMAT_MPS, KVR_COMPRESS_GZIP),
            KVR_RES_OK);
  // A cut compressed file fails in the reader, without a crash.
  {
    std::ofstream out(copy, std::ios::binary);
    std::string bytes = slurp(gz);
    out << bytes.substr(0, bytes.size() / 2);
  }
  // The format still comes from the ".mps" in the name while the compression is given. Half of the
  // gzip stream unpacks to a text that breaks off, which the MPS reader reports as its own error.
  EXPECT_EQ(KVR_readdataformat(t.task, copy.c_str(), KVR_DATA_FORMAT_EXTENSION, KVR_COMPRESS_GZIP),
            KVR_RES_ERR_MPS_FILE);
  std::remove(copy.c_str());
  // An MPS text read as OPF is text outside every section: an empty problem.
  EXPECT_EQ(KVR_readdataformat(t.task, gz.c_str(), KVR_DATA_FORMAT_OP, KVR_COMPRESS_FREE),
            KVR_RES_OK);
  // Starting from -1 shows that the zero was really delivered by the call.
  int32_t numvar = -1;
  KVR_getnumvar(t.task, &numvar);
  EXPECT_EQ(numvar, 0);
}

TEST(KovraioRead, SizesAndTheReadInformation) {
  Task t;
  // One byte per call of the host's read function.
  ASSERT_EQ(t.read(kSmall, KVR_MPS_FORMAT_FREE, 1), KVR_RES_OK) << t.lastreport();
  int32_t numcon = 0, numvar = 0;
  int64_t numanz = 0;
  // These sizes are the ones recorded by the read itself, not counts taken from the task
  // afterwards.
  KVR_getintinf(t.task, KVR_IINF_RD_NUMCON, &numcon);
  KVR_getintinf(t.task, KVR_IINF_RD_NUMVAR, &numvar);
  KVR_getlintinf(t.task, KVR_LIINF_RD_NUMANZ, &numanz);
  EXPECT_EQ(numcon, 3);
  EXPECT_EQ(numvar, 5);
  EXPECT_EQ(numanz, 7);
  EXPECT_NE(t.log.find("Reading started."), std::string::npos);
  EXPECT_NE(t.log.find("Reading terminated. Time: "), std::string::npos);
}

TEST(KovraioRead, BeginReadCallbackStopsTheReadAndKeepsTheTask) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  // The callback is installed only after this first read, so the events counted below belong to
  // the second read alone.
  const mpstest::Problem before = mpstest::snapshot(t.task);
  int32_t events = 0;
  KVR_putcallbackfunc(
      t.task,
      [](kvrtask_t, void *h, int32_t code, const double *, const int32_t *, const int64_t *) {
        ++*static_cast<int32_t *>(h);
        // A nonzero return stops the read at its beginning. The end event is still delivered and
        // answered with 0, which makes two events in all.
        return code == KVR_CALLBACK_BEGIN_READ ? 1 : 0;
      },
      &events);
  // A valid problem of another shape: had the stopped read replaced anything, the snapshots would
  // differ.
  const std::string other = "ROWS\n N Z\nCOLUMNS\n Y Z 1\nENDATA\n";
  EXPECT_EQ(t.read(other), KVR_RES_TRM_USER_CALLBACK);
  EXPECT_TRUE(mpstest::snapshot(t.task) == before);
  EXPECT_EQ(events, 2);  // begin and end
}

TEST(KovraioWrite, CompressedFilesRoundTrip) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  const mpstest::Problem p = mpstest::snapshot(t.task);
  for (const char *suffix : {".mps", ".mps.gz", ".mps.zst", ".fmps"}) {
    const std::string name = tempname(suffix);
    KVR_putintparam(t.task, KVR_IPAR_WRITE_MPS_FORMAT, KVR_MPS_FORMAT_STRICT);
    ASSERT_EQ(KVR_writedata(t.task, name.c_str()), KVR_RES_OK) << suffix;
    // A fresh task, so that an equal problem can only have come from the file.
    Task back;
    ASSERT_EQ(KVR_readdata(back.task, name.c_str()), KVR_RES_OK) << suffix << back.lastreport();
    EXPECT_TRUE(mpstest::snapshot(back.task) == p) << suffix;
    // Compressed files begin with the header of their own format, so the plain text check applies
    // to the other two suffixes.
    if (std::string(suffix) != ".mps.gz" && std::string(suffix) != ".mps.zst") {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      EXPECT_EQ(slurp(name).rfind("NAME", 0), 0u);
    }
    std::remove(name.c_str());
  }
}

// LP files go through the same entry points and come back as they were.
TEST(KovraioWrite, LpFilesRoundTrip) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  const mpstest::Problem p = mpstest::snapshot(t.task);
  for (const char *suffix : {".lp", ".lp.gz", ".lp.zst"}) {
    const std::string name = tempname(suffix);
    ASSERT_EQ(KVR_writedata(t.task, name.c_str()), KVR_RES_OK) << suffix << t.lastreport();
    Task back;
    ASSERT_EQ(KVR_readdata(back.task, name.c_str()), KVR_RES_OK) << suffix << back.lastreport();
    EXPECT_TRUE(mpstest::snapshot(back.task) == p) << suffix;
    std::remove(name.c_str());
  }
}

// CBF goes through the same entry points: the variables and objective come back.
TEST(KovraioWrite, ConicBenchmarkFilesRoundTrip) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  const mpstest::Problem p = mpstest::snapshot(t.task);
  for (const char *suffix : {".cbf", ".cbf.gz"}) {
    const std::string name = tempname(suffix);
    ASSERT_EQ(KVR_writedata(t.task, name.c_str()), KVR_RES_OK) << suffix << t.lastreport();
    // Both sides must agree: the plain file starts with "VER", and the one named ".gz" must not,
    // which proves that it was compressed.
    EXPECT_EQ(slurp(name).find("VER") == 0, std::string(suffix) == ".cbf") << suffix;
    Task back;
    ASSERT_EQ(KVR_readdata(back.task, name.c_str()), KVR_RES_OK) << suffix << back.lastreport();
    // Constraints are left out of the comparison; just the objective, the number of variables and
    // the sense have to survive.
    const mpstest::Problem q = mpstest::snapshot(back.task);
    EXPECT_EQ(q.c, p.c) << suffix;
    EXPECT_EQ(q.vars.size(), p.vars.size()) << suffix;
    EXPECT_EQ(q.sense, p.sense) << suffix;
    std::remove(name.c_str());
  }
}

// Accepts limit bytes in all, then nothing.
struct Sink {
  // data never grows beyond limit, so the subtraction in write cannot wrap around.
  size_t limit;
  std::string data;
  static size_t KVR_CALL write(void *h, const void *p, size_t n) {
    auto *s = static_cast<Sink *>(h);
    // With limit 10 and 8 bytes held, a request for 5 takes 2 and returns 2; later requests return
    // 0. The short count is the only sign of the loss that the caller gets.
    n = std::min(n, s->limit - s->data.size());
    s->data.append(static_cast<const char *>(p), n);
    return n;
  }
};

TEST(KovraioWrite, LostBytesAreAWriteError) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  EXPECT_EQ(KVR_writedata(t.task, ""), KVR_RES_ERR_FILE_OPEN);
  // A full disk.
  if (FILE *f = std::fopen("/dev/full", "w")) {
    // The device is opened just to see whether it exists; where it does not, this part is skipped.
    // Opening it succeeds and writing fails, hence a write error and not an open error.
    std::fclose(f);
    EXPECT_EQ(KVR_writedata(t.task, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
  }
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    // A sink without a practical limit measures the full length of the output for this
    // compression.
    Sink all{SIZE_MAX, {}};
    ASSERT_EQ(KVR_writedatahandle(t.task, Sink::write, &all, KVR_DATA_FORMAT_MPS, compress),
              KVR_RES_OK);
    // Everything but the last byte (for compressed output: of the trailer).
    Sink cut{all.data.size() - 1, {}};
    // The last byte may leave the writer only when it is flushed or the compressor is finished, so
    // a failure at that late point must be reported as well.
    EXPECT_EQ(KVR_writedatahandle(t.task, Sink::write, &cut, KVR_DATA_FORMAT_MPS, compress),
              KVR_RES_ERR_FILE_WRITE)
        << compress;
  }
}

TEST(KovraioWrite, IncompatibleItemsAndFormats) {
  Task t;
  ASSERT_EQ(t.read(kSmall), KVR_RES_OK);
  const int32_t dim = 2;
  ASSERT_EQ(KVR_appendbarvars(t.task, 1, &dim), KVR_RES_OK);
  std::string out;
  EXPECT_EQ(KVR_writedatahandle(t.task, mpstest::appendto, &out, KVR_DATA_FORMAT_LP, 0),
            KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT);
  EXPECT_EQ(KVR_writedatahandle(t.task, mpstest::appendto, &out, KVR_DATA_FORMAT_MPS, 0),
            KVR_RES_ERR_INVALID_FILE_FORMAT_FOR_SYM_MAT);
  // The refusal comes before the first byte is written, so the host's output stays untouched.
  EXPECT_TRUE(out.empty());
  KVR_putintparam(t.task, KVR_IPAR_WRITE_IGNORE_INCOMPATIBLE_ITEMS, KVR_ON);
  // The two refusals above left reports; without clearing them the check for a silent write would
  // fail.
  t.reports.clear();
  EXPECT_EQ(KVR_writedatahandle(t.task, mpstest::appendto, &out, KVR_DATA_FORMAT_MPS, 0),
            KVR_RES_OK);
  EXPECT_TRUE(t.reports.empty()) << t.lastreport();
  // The format is to be taken from a file name, but output through a function has none.
  EXPECT_EQ(KVR_writedatahandle(t.task, mpstest::appendto, &out, KVR_DATA_FORMAT_EXTENSION, 0),
            KVR_RES_ERR_INVALID_FORMAT_TYPE);
  EXPECT_EQ(t.lastreport(), "0 is an invalid format type.");
}

}  // namespace kovraio_test
