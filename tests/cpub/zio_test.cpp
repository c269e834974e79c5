// gzip and zstd streams: full chains over files, checked by the command-line
// tools, and the reading of damaged, truncated and concatenated data.
#include "cpub/zio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "cpub/fdio.h"
#include "iostreams.h"

namespace zio_test {

using namespace KVR::IO;

// Runs both codecs through one fixture: the test parameter picks gzip or zstd, and the two factory
// helpers return the matching stream behind a common base type, so each test body is written once.
// Data goes out through codec, buffer and file, and comes back through the mirrored chain, whose
// exceptions reach the test. Each test gets its own sysenv and scratch directory. Closing starts
// at the codec, because its last bytes still have to pass through the buffer to the file. The
// final test stands outside the fixture and covers gzip level errors and zlib input.
enum Codec { Gzip, Zstd };

class ZioTest : public testing::TestWithParam<Codec> {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    char tmpl[] = "/tmp/kovra_zio_XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    sysenv_destroy(&sys);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
  static std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void spill(const std::string &p, const std::string &data) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader or tool opens it.
    std::ofstream(p, std::ios::binary) << data;
  }
  AbstractWriter *compressor(AbstractWriter *target, int level) {
    return GetParam() == Gzip ? zio_newgzipwriter(target, level) : zio_newzstdwriter(target, level);
  }
  AbstractReader *decompressor(AbstractReader *source) {
    return GetParam() == Gzip ? zio_newgzipreader(source) : zio_newzstdreader(source);
  }
  std::string ext() const { return GetParam() == Gzip ? ".gz" : ".zst"; }
  std::string tool() const { return GetParam() == Gzip ? "gzip" : "zstd -q"; }

  // File -> 1 MiB buffer -> codec, written in uneven pieces, closed
  // outermost first.
  void writechain(const std::string &p, const std::string &data) {
    int32_t error;
    FileWriter *f = fdio_newfilewriter(sys, &error, p.c_str(), 0, 0);
    ASSERT_NE(f, nullptr);
    BufferedWriter *b = gio_newbufferedwriter(f, 1 << 20);
    AbstractWriter *z = compressor(b, 3);
    ASSERT_NE(z, nullptr);
    // Piece sizes run 1, 7, 49, 343, 2401, 16807, 17646 and so on. 100003 is prime, so the
    // remainder cannot become 0 and stall the loop. Empty data skips the loop, leaving close to
    // produce the whole stream.
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 7 % 100003)
      ASSERT_EQ(z->writeall(data.data() + at, std::min(piece, data.size() - at)),
                std::min(piece, data.size() - at));
    z->close();
    b->close();
    f->close();
    gio_disposewriter(z);
    gio_disposewriter(b);
    gio_disposewriter(f);
  }

  // The mirrored chain; the bytes read, or the exception raised.
  std::string readchain(const std::string &p) {
    int32_t error;
    FileReader *f = fdio_newfilereader(sys, &error, p.c_str(), 0);
    BufferedReader *b = gio_newbufferedreader(f, 1 << 20);
    AbstractReader *z = decompressor(b);
    std::string out;
    try {
      z->readtostring(out, UINT64_MAX);
    } catch (...) {
      // The streams are freed before the rethrow, and the bare throw keeps the exception's type
      // for EXPECT_THROW.
      gio_disposereader(z);
      gio_disposereader(b);
      gio_disposereader(f);
      throw;
    }
    gio_disposereader(z);
    gio_disposereader(b);
    gio_disposereader(f);
    return out;
  }

  static std::string sample(size_t n) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(11);
    std::string s(n, '\0');
    // About seven bytes in eight come from the letters a to l and the rest are arbitrary, so the
    // data compresses, but only to a little over half its size.
    for (char &c : s) c = rng() % 8 ? static_cast<char>('a' + rng() % 12) : static_cast<char>(rng());
    return s;
  }

  sysenv *sys = nullptr;
  std::string dir;
};

TEST_P(ZioTest, ChainRoundTripsAndToolsAgree) {
  // 3 MiB of this data stays above 1 MiB even when packed, so the file buffer has to empty itself
  // mid-stream.
  std::string data = sample(3 << 20);
  std::string p = path("data" + ext());
  writechain(p, data);
  EXPECT_EQ(std::system((tool() + " -t '" + p + "'").c_str()), 0);
  EXPECT_EQ(readchain(p), data);

  // The tool's own output reads back too.
  std::string plain = path("plain"), packed = plain + ext();
  spill(plain, data.substr(0, 100000));
  ASSERT_EQ(std::system((tool() + " -k '" + plain + "'").c_str()), 0);
  EXPECT_EQ(readchain(packed), data.substr(0, 100000));

  // Empty input is empty data; a closed empty stream is valid.
  spill(path("none"), "");
  EXPECT_EQ(readchain(path("none")), "");
  writechain(path("empty" + ext()), "");
  EXPECT_EQ(std::system((tool() + " -t '" + path("empty" + ext()) + "'").c_str()), 0);
  EXPECT_EQ(readchain(path("empty" + ext())), "");
}

TEST_P(ZioTest, DamagedDataIsAnError) {
  std::string data = sample(300000);
  std::string p = path("d" + ext());
  writechain(p, data);
  std::string packed = slurp(p);
  // Each cut is the number of bytes removed from the end. For gzip, 1 and 5 land inside the 8-byte
  // trailer; the last one leaves just the first 20 bytes.
  for (size_t cut : {size_t{1}, size_t{5}, packed.size() / 2, packed.size() - 20}) {
    spill(path("t"), packed.substr(0, packed.size() - cut));
    EXPECT_THROW(readchain(path("t")), CorruptDataError) << "cut " << cut;
  }
  std::string flipped = packed;
  flipped[flipped.size() / 2] ^= 0x5a;
  flipped[flipped.size() / 2 + 7] ^= 0x33;
  spill(path("c"), flipped);
  EXPECT_THROW(readchain(path("c")), CorruptDataError);
  spill(path("g"), packed + "garbage");
  EXPECT_THROW(readchain(path("g")), CorruptDataError);
}

TEST_P(ZioTest, ConcatenatedMembersAreAllRead) {
  writechain(path("a"), "first part\n");
  writechain(path("b"), "second part\n");
  spill(path("ab"), slurp(path("a")) + slurp(path("b")));
  EXPECT_EQ(readchain(path("ab")), "first part\nsecond part\n");
}

TEST_P(ZioTest, FullDeviceFailsAtTheLatestOnClose) {
  // /dev/full opens normally but fails every write for lack of space.
  FileWriter f(sys, "/dev/full", false);
  BufferedWriter b(&f, 1 << 20);
  AbstractWriter *z = compressor(&b, 3);
  std::string data = sample(1000);
  z->writeall(data.data(), data.size());  // stays in the buffers
  bool raised = false;
  // Every stream is closed even if an earlier close threw, since the error may surface at any of
  // them.
  for (AbstractWriter *w : {z, static_cast<AbstractWriter *>(&b), static_cast<AbstractWriter *>(&f)}) {
    try {
      w->close();
    } catch (const OutputError &) {
      raised = true;
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(f.failed);
  // Disposed by hand while b and f, which are locals, still exist beneath it.
  gio_disposewriter(z);
}

TEST_P(ZioTest, ClosedThenDisposedWritesOneTrailer) {
  iotest::StringWriter target(sys);
  AbstractWriter *z = compressor(&target, GetParam() == Gzip ? 9 : 0);  // 0 is clamped to 1
  ASSERT_NE(z, nullptr);
  z->writestring("payload");
  z->close();
  size_t size = target.text.size();
  gio_disposewriter(z);
  EXPECT_EQ(target.text.size(), size);
  iotest::PieceReader src(target.text, 3, sys);
  AbstractReader *r = decompressor(&src);
  std::string out;
  r->readtostring(out, 100);
  EXPECT_EQ(out, "payload");
  gio_disposereader(r);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ZioTest, testing::Values(Gzip, Zstd));

TEST(ZioSetup, InvalidGzipLevelAndRawZlib) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  iotest::StringWriter target(sys);
  try {
    GZipWriter w(&target, 12);
    ADD_FAILURE() << "level 12 accepted";
  } catch (const GZipError &e) {
    EXPECT_EQ(e.code, Z_STREAM_ERROR);
  }
  // The factory turns the constructor's exception into a null result.
  EXPECT_EQ(zio_newgzipwriter(&target, 12), nullptr);

  // A zlib (not gzip) stream decodes as well.
  unsigned char packed[64];
  // On input n is the capacity of packed, on return the compressed length.
  uLongf n = sizeof packed;
  ASSERT_EQ(compress(packed, &n, reinterpret_cast<const Bytef *>("zlib data"), 9), Z_OK);
  iotest::PieceReader src(std::string(reinterpret_cast<char *>(packed), n), 4, sys);
  GZipReader r(&src);
  std::string out;
  r.readtostring(out, 100);
  EXPECT_EQ(out, "zlib data");
  sysenv_destroy(&sys);
}

}  // namespace zio_test
