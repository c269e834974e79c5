/*
 * Exercises the buffered sysfile streams end to end: plain, gzip and zstd files, caller-supplied
 * read and write functions, and adaptors over reader and writer objects. The fixture supplies an
 * environment and a scratch directory, and its writefile and readfile helpers push data through
 * open, write or read, and close. The slurp and spit helpers touch the same files through the
 * standard library, so on-disk bytes are checked independently of the code under test. A status
 * variable is threaded through the calls: it must be zero before an open, a nonzero value ends a
 * sequence, and tests clear it before going on after an expected failure.
 */
#include "cpub/sysfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpub/gio.h"
#include "cpub/sysenv.h"
#include "cpub/syszstd.h"

namespace sysfile_test_cpp {

class SysfileTest : public testing::Test {
 protected:
  // Fatal assertions stop the setup at the first failure, so the test body runs only with a live
  // environment and an existing directory.
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    // A writable array is needed because mkdtemp replaces the X characters in place; the finished
    // name is then copied into dir.
    char tmpl[] = "/tmp/kovra_sysfile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The quotes keep the directory a single shell word. Files go first, then the environment that
    // the streams were opened with.
    std::system(("rm -rf '" + dir + "'").c_str());
    sysenv_destroy(&sys);
  }
  // An empty name yields the directory itself with a trailing slash, which the open-failure cases
  // use to try opening a directory.
  std::string path(const std::string &name) const { return dir + "/" + name; }

  // Opens for writing, writes data in pieces of `piece` bytes, closes.
  int32_t writefile(const std::string &p, int32_t kind, const std::vector<uint8_t> &data,
                    size_t piece, int32_t append = 0, int32_t level = 6) {
    // The write flag is the negation of append, so exactly one of the two modes is requested. With
    // append 0 an existing file is replaced.
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys, p.c_str(), 0, 0, !append, append, kind, level, &f, &status);
    if (status) return status;
    // The last piece is shortened to what is left: 10 bytes in pieces of 4 go out as 4, 4 and 2.
    // Piece must be above zero or the loop would not advance. Empty data skips the loop, leaving
    // just open and close.
    for (size_t at = 0; at < data.size() && !status; at += piece)
      sysfile_write(f, data.data() + at, 1, std::min(piece, data.size() - at), &status);
    // The close runs even after a failed write, to release the stream. Its own result matters
    // because buffered bytes may reach the file only now; the earlier write error wins when both
    // fail.
    int32_t closed = sysfile_close(&f);
    return status ? status : closed;
  }

  // Reads the whole file in pieces; gives the final status (4 at a clean end).
  int32_t readfile(const std::string &p, int32_t kind, std::vector<uint8_t> &out,
                   size_t piece) {
    // Cleared first so that a caller can reuse one vector across reads, and so that a failed open
    // leaves it empty.
    out.clear();
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys, p.c_str(), 0, 1, 0, 0, kind, 0, &f, &status);
    if (status) return status;
    std::vector<uint8_t> chunk(piece);
    while (!status) {
      // A single call can deliver bytes and set the end status together, so the bytes are appended
      // before the loop looks at status. Breaking out first would lose the tail of the file.
      uint64_t got = sysfile_read(f, chunk.data(), piece, &status);
      out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    sysfile_close(&f);
    return status;
  }

  // Created in SetUp and passed to the opens; it has to outlive the streams a test opens.
  sysenv *sys = nullptr;
  std::string dir;
};

// Mildly compressible bytes so that the codecs do real work.
std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  // The fixed seed makes the output repeatable, so two calls with the same n give equal bytes and
  // failures can be reproduced.
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps, which is well defined here. Positions 0, 7, 14 and so on take the
    // top byte of x; the others follow a 13-letter cycle, so index 1 is 'b' and index 15 is 'c'.
    x = x * 1103515245u + 12345u;
    v[i] = (i % 7 == 0) ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>('a' + i % 13);
  }
  return v;
}

// Reads raw bytes without any decompression. A file that cannot be opened comes back as an empty
// vector, so callers compare contents or size instead of expecting an error.
std::vector<uint8_t> slurp(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. With n of 0 it still creates an empty file, which the empty
// gzip case depends on.
void spit(const std::string &p, const void *data, size_t n) {
  std::ofstream out(p, std::ios::binary);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(n));
}

// Shows the kind numbering used throughout: 1 is gzip, 2 is zstd, and 0 is plain.
const char *ext(int32_t kind) { return kind == 1 ? ".gz" : kind == 2 ? ".zst" : ".bin"; }

TEST_F(SysfileTest, RoundTripOfFiveMiBInSmallAndLargePieces) {
  const auto data = sample(5u << 20);
  for (int32_t kind : {0, 1, 2}) {
    // One-byte pieces stress the buffering path, while 3 MiB pieces split the 5 MiB sample into a
    // write of 3 MiB and one of 2 MiB.
    for (size_t piece : {size_t{1}, size_t{3} << 20}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " piece " + std::to_string(piece));
      std::string p = path("rt" + std::to_string(piece) + ext(kind));
      ASSERT_EQ(writefile(p, kind, data, piece), 0);
      std::vector<uint8_t> back;
      // The odd 17 bytes keep read requests off round boundaries. Two full reads of 2097169 bytes
      // leave 1048542, so the third comes up short and carries the end status.
      EXPECT_EQ(readfile(p, kind, back, piece == 1 ? 1 : (2u << 20) + 17), SYSFILE_EOF);
      EXPECT_TRUE(back == data);
    }
  }
}

TEST_F(SysfileTest, CompressedFilesInteroperateWithTheCommandLineTools) {
  const auto data = sample(1u << 20);
  // Both directions are checked: the tool must decode what writefile produced, and readfile must
  // decode what the tool produced.
  struct Case {
    int32_t kind;
    const char *decode;  // our file -> plain
    const char *encode;  // plain -> tool's file
  } cases[] = {{1, "gzip -dc", "gzip -c"}, {2, "zstd -q -dc", "zstd -q -c"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decode);
    std::string ours = path(std::string("ours") + ext(c.kind));
    ASSERT_EQ(writefile(ours, c.kind, data, 4096), 0);
    std::string plain = path("plain");
    // The shell's exit status is that of the decoder, so a missing tool fails here as well as a
    // rejected file.
    ASSERT_EQ(std::system((std::string(c.decode) + " '" + ours + "' > '" + plain + "'").c_str()), 0);
    EXPECT_TRUE(slurp(plain) == data);

    // The plain file is rewritten from the sample so that the second direction does not depend on
    // what the decoder left there.
    spit(plain, data.data(), data.size());
    std::string theirs = path(std::string("theirs") + ext(c.kind));
    ASSERT_EQ(std::system((std::string(c.encode) + " '" + plain + "' > '" + theirs + "'").c_str()), 0);
    std::vector<uint8_t> back;
    EXPECT_EQ(readfile(theirs, c.kind, back, 1000), SYSFILE_EOF);
    EXPECT_TRUE(back == data);
  }
}

TEST_F(SysfileTest, TruncatedOrCorruptCompressedInputIsAReadError) {
  const auto data = sample(300000);
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    std::string whole = path(std::string("whole") + ext(kind));
    ASSERT_EQ(writefile(whole, kind, data, 1 << 16), 0);
    auto bytes = slurp(whole);
    std::string cut = path(std::string("cut") + ext(kind));
    // Half a compressed file may still decode to some bytes, so the test wants fewer bytes than
    // the original together with a read error, never a clean end.
    spit(cut, bytes.data(), bytes.size() / 2);
    std::vector<uint8_t> back;
    EXPECT_EQ(readfile(cut, kind, back, 4096), SYSFILE_READ);
    EXPECT_LT(back.size(), data.size());

    // XOR with a nonzero value is sure to change a byte, whatever it held. The damage goes into
    // the in-memory copy after the cut file was written, so the two cases stay separate.
    bytes[bytes.size() / 2] ^= 0x5A;
    bytes[bytes.size() / 2 + 1] ^= 0xA5;
    std::string bad = path(std::string("bad") + ext(kind));
    spit(bad, bytes.data(), bytes.size());
    EXPECT_EQ(readfile(bad, kind, back, 4096), SYSFILE_READ);
  }
}

// A .gz file is read as gzip or not at all: no pass-through of bytes that are
// not gzip, nothing ignored after the last member, members read in a row.
TEST_F(SysfileTest, GzipInputMustBeGzipThroughout) {
  const auto data = sample(70000);
  ASSERT_EQ(writefile(path("one.gz"), 1, data, data.size()), 0);
  const auto member = slurp(path("one.gz"));
  // Takes the first vector by value, so extending it leaves the caller's member untouched for the
  // following cases.
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto damaged = member;
  // Inverting the first byte breaks the gzip magic number while the rest of the member stays
  // valid.
  damaged[0] ^= 0xFF;
  const std::string text = "plain text, not compressed\n";
  // Failing cases leave content empty because it is compared just on a clean end. A reader may
  // hand out the good member's bytes before it meets the bad ones, so the partial output is not
  // pinned down.
  const struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t status;
    std::vector<uint8_t> content;  // expected at a clean end
  } cases[] = {
      {"one member", member, SYSFILE_EOF, data},
      {"two members", join(member, member), SYSFILE_EOF, join(data, data)},
      {"plain text", std::vector<uint8_t>(text.begin(), text.end()), SYSFILE_READ, {}},
      {"empty file", {}, SYSFILE_READ, {}},
      {"damaged header", damaged, SYSFILE_READ, {}},
      {"bytes after the last member", join(member, {'j', 'u', 'n', 'k'}), SYSFILE_READ, {}},
      {"zero bytes after the last member", join(member, std::vector<uint8_t>(512, 0)),
       SYSFILE_READ, {}},
      {"one magic byte after the last member", join(member, {0x1F}), SYSFILE_READ, {}},
      {"a member cut after its header", join(member, {0x1F, 0x8B, 8, 0}), SYSFILE_READ, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("case.gz");
    spit(p, c.bytes.data(), c.bytes.size());
    // The small size meets the fault after many reads; the large one exceeds even the 140000 bytes
    // of two members, so data and final status come from one call.
    for (size_t piece : {size_t{1000}, size_t{3} << 20}) {
      std::vector<uint8_t> back;
      EXPECT_EQ(readfile(p, 1, back, piece), c.status) << piece;
      if (c.status == SYSFILE_EOF) {
        EXPECT_TRUE(back == c.content) << piece;
      }
    }
  }
  // Rewinding starts over at the first member.
  spit(path("two.gz"), cases[1].bytes.data(), cases[1].bytes.size());
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_open(sys, path("two.gz").c_str(), 0, 1, 0, 0, 1, 0, &f, &status);
  ASSERT_EQ(status, 0);
  std::vector<uint8_t> head(100);
  ASSERT_EQ(sysfile_read(f, head.data(), head.size(), &status), head.size());
  EXPECT_EQ(sysfile_rewind(f), 0);
  // One byte more than the two members hold, so that the same call returns all 140000 bytes and
  // also reports the end.
  std::vector<uint8_t> all(2 * data.size() + 1);
  EXPECT_EQ(sysfile_read(f, all.data(), all.size(), &status), 2 * data.size());
  EXPECT_EQ(status, SYSFILE_EOF);
  all.resize(2 * data.size());
  EXPECT_TRUE(all == cases[1].content);
  sysfile_close(&f);
}

TEST_F(SysfileTest, WritingToAFullDiskFails) {
  // The device accepts an open but fails writes for lack of space. Systems without it skip the
  // test instead of failing.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (int32_t kind : {0, 1, 2}) {
    // Ten bytes can sit in a buffer until close, while 3 MiB may fail during the write itself. The
    // status from writefile covers both paths.
    for (size_t n : {size_t{10}, size_t{3} << 20}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " bytes " + std::to_string(n));
      EXPECT_EQ(writefile("/dev/full", kind, sample(n), n, 0, 1), SYSFILE_WRITE);
    }
    // An explicit flush reports the failure too.
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys, "/dev/full", 0, 0, 1, 0, kind, 6, &f, &status);
    ASSERT_EQ(status, 0);
    // Success here means that the text was accepted into the buffer; the device is first reached
    // by the flush below.
    EXPECT_EQ(sysfile_puts(f, "hello\n"), 0);
    EXPECT_EQ(sysfile_flush(f), SYSFILE_WRITE);  // the flush reaches the file
    sysfile_close(&f);
  }
}

TEST_F(SysfileTest, OpenFailuresGiveTheirStatus) {
  spit(path("exists"), "x", 1);
  struct Case {
    const char *name;
    const char *file;  // relative to the test directory, or null
    int32_t read, write;
    int32_t status;
  } cases[] = {
      {"missing file", "nothere", 1, 0, SYSFILE_OPEN},
      {"directory for reading", "", 1, 0, SYSFILE_OPEN},
      {"directory for writing", "", 0, 1, SYSFILE_OPEN},
      {"read and write", "exists", 1, 1, SYSFILE_OPEN},
      {"neither", "exists", 0, 0, SYSFILE_OPEN},
      {"null path", nullptr, 1, 0, SYSFILE_OPEN},
      {"invalid UTF-8", "bad\xff", 0, 1, SYSFILE_BADNAME},
  };
  for (const Case &c : cases) {
    // The same failures must give the same status for plain and compressed kinds, so a codec
    // cannot turn an open error into something else.
    for (int32_t kind : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(kind));
      sysfile *f = reinterpret_cast<sysfile *>(&sys);  // must be reset to null
      int32_t status = 0;
      // The string lives until the open returns, which keeps the c_str pointer valid. A null file
      // is passed on as a null pointer, not as an empty path.
      std::string p = c.file ? path(c.file) : "";
      sysfile_open(sys, c.file ? p.c_str() : nullptr, 0, c.read, c.write, 0, kind, 6, &f,
                   &status);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(f, nullptr);
    }
  }
  // A set status makes open do nothing.
  sysfile *f = nullptr;
  // The file exists and the arguments are valid, so the preset status is the sole reason for no
  // stream to appear.
  int32_t status = SYSFILE_EOF;
  sysfile_open(sys, path("exists").c_str(), 0, 1, 0, 0, 0, 0, &f, &status);
  EXPECT_EQ(status, SYSFILE_EOF);
  EXPECT_EQ(f, nullptr);
}

TEST_F(SysfileTest, NonAsciiNamesOpenInTheCLocaleWithCloseOnExec) {
  // The escapes are the UTF-8 forms of U+00E8 and U+20AC, the same code points that the wide array
  // below spells out.
  std::string p = path("mod\xc3\xa8le-\xe2\x82\xac.txt");
  std::vector<uint8_t> data = {'h', 'i'};
  ASSERT_EQ(writefile(p, 0, data, 2), 0);
  EXPECT_TRUE(slurp(p) == data);

  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_open(sys, p.c_str(), 0, 1, 0, 0, 0, 0, &f, &status);
  ASSERT_EQ(status, 0);
  // Reaches through the stream to the underlying FILE to get its descriptor. This ties the test to
  // plain files keeping a FILE pointer in buf->handle.
  int fd = fileno(static_cast<FILE *>(f->buf->handle));
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  sysfile_close(&f);

  // The wide-character entry opens the same file.
  const uint32_t wide[] = {'m', 'o', 'd', 0xE8, 'l', 'e', '-', 0x20AC, '.', 't', 'x', 't', 0};
  std::vector<uint32_t> full;
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a huge code
  // point. The widened bytes are right for the ASCII directory name.
  for (char c : dir + "/") full.push_back(static_cast<unsigned char>(c));
  full.insert(full.end(), std::begin(wide), std::end(wide));
  sysfile_openw(sys, full.data(), 0, 1, 0, 0, 0, 0, &f, &status);
  ASSERT_EQ(status, 0);
  char buf[8];
  EXPECT_EQ(sysfile_read(f, buf, 8, &status), 2u);
  sysfile_close(&f);
}

TEST_F(SysfileTest, CreateTruncatesWithMode0600AndAppendKeeps) {
  std::string p = path("app");
  ASSERT_EQ(writefile(p, 0, {'o', 'l', 'd'}, 3), 0);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, leaving permissions: read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One-byte pieces with append set must all land after "old", giving "oldnew"; the next write
  // without append leaves just "x".
  ASSERT_EQ(writefile(p, 0, {'n', 'e', 'w'}, 1, 1), 0);
  EXPECT_EQ(slurp(p), (std::vector<uint8_t>{'o', 'l', 'd', 'n', 'e', 'w'}));
  ASSERT_EQ(writefile(p, 0, {'x'}, 1), 0);
  EXPECT_EQ(slurp(p), std::vector<uint8_t>{'x'});

  // Appending to a zstd file adds a frame; both read back as one stream.
  std::string z = path("app.zst");
  ASSERT_EQ(writefile(z, 2, {'a', 'b'}, 2), 0);
  ASSERT_EQ(writefile(z, 2, {'c'}, 1, 1), 0);
  std::vector<uint8_t> back;
  EXPECT_EQ(readfile(z, 2, back, 10), SYSFILE_EOF);
  EXPECT_EQ(back, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(SysfileTest, GzipLevelIsClampedToZeroThroughNine) {
  const auto data = sample(200000);
  struct Case {
    int32_t asked, meant;
  } cases[] = {{12, 9}, {-1, 0}};
  // Clamping is observed through output: level 12 must give the same bytes as 9, and -1 the same
  // as 0. This needs compressed output that does not vary with file name or time.
  for (const Case &c : cases) {
    ASSERT_EQ(writefile(path("a.gz"), 1, data, data.size(), 0, c.asked), 0);
    ASSERT_EQ(writefile(path("b.gz"), 1, data, data.size(), 0, c.meant), 0);
    EXPECT_TRUE(slurp(path("a.gz")) == slurp(path("b.gz"))) << c.asked;
  }
}

// Records the size of each write call, so tests can see when the buffer goes out and not merely
// what arrives.
struct CountingSink {
  std::vector<uint64_t> calls;
  uint64_t limit = UINT64_MAX;  // total bytes taken before failing
  uint64_t total = 0;
};
uint64_t countingwrite(void *h, const void *, uint64_t n) {
  auto *s = static_cast<CountingSink *>(h);
  s->calls.push_back(n);
  // The total never passes the limit, so the subtraction cannot wrap. With a limit of 5, a call
  // for 8 bytes takes 5 and a later call takes 0.
  uint64_t take = std::min(n, s->limit - s->total);
  s->total += take;
  return take;
}

TEST_F(SysfileTest, BufferGoesOutWhenFullAndLargeRemaindersBypassIt) {
  CountingSink sink;
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_openwriterfn(sys, countingwrite, &sink, 0, &f, &status);
  ASSERT_EQ(status, 0);
  std::vector<uint8_t> big(SYSFILE_BUFSIZE);
  sysfile_write(f, big.data(), 1, 10, &status);
  EXPECT_TRUE(sink.calls.empty());
  // Ten bytes are already held, so the first SYSFILE_BUFSIZE - 10 of these fill the buffer and it
  // goes out whole. The 10 left over follow in a second call before the write returns.
  sysfile_write(f, big.data(), 1, big.size(), &status);
  EXPECT_EQ(sink.calls, (std::vector<uint64_t>{SYSFILE_BUFSIZE, 10}));
  EXPECT_EQ(sysfile_close(&f), 0);

  // A write function that takes fewer bytes fails the write, and the flush.
  CountingSink shortsink;
  shortsink.limit = 5;
  sysfile_openwriterfn(sys, countingwrite, &shortsink, 0, &f, &status);
  // The eight bytes fit in the buffer, so this succeeds; the flush then offers them to a sink that
  // takes 5. The close still reports the failure, yet releases the stream and nulls the pointer.
  EXPECT_EQ(sysfile_puts(f, "abcdefgh"), 0);
  EXPECT_EQ(sysfile_flush(f), SYSFILE_WRITE);
  EXPECT_EQ(sysfile_close(&f), SYSFILE_WRITE);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(sysfile_close(&f), 0);  // already null
}

TEST_F(SysfileTest, TextWritersProduceExactBytes) {
  std::string p = path("text");
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_open(sys, p.c_str(), 1, 0, 1, 0, 0, 0, &f, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(sysfile_puts(f, "a\nb\n\nc"), 0);
  EXPECT_EQ(sysfile_putc(f, '!'), 0);
  // The count limits the output to "x" and a line feed, leaving "yz" unwritten.
  EXPECT_EQ(sysfile_writetext(f, 2, "x\nyz"), 0);
  EXPECT_EQ(sysfile_printf(f, "[%d|%s]", 42, "q\nr"), 0);
  sysfile_writestr(f, "s", &status);
  // An explicit length lets the zero byte through, where a string-based writer would stop at it.
  sysfile_writebytes(f, 2, "\0t", &status);
  sysfile_puts_e(f, "", &status);
  EXPECT_EQ(status, 0);
  // printf output is cut at 2047 characters.
  std::string longtext(3000, 'L');
  EXPECT_EQ(sysfile_printf(f, "%s", longtext.c_str()), 0);
  ASSERT_EQ(sysfile_close(&f), 0);
  // The zero byte is appended as a character because a string built from a literal would end
  // there. Of the 3000 letters, 2047 remain.
  std::string expect = std::string("a\nb\n\nc!x\n[42|q\nr]s") + '\0' + 't' + std::string(2047, 'L');
  auto got = slurp(p);
  EXPECT_EQ(std::string(got.begin(), got.end()), expect);
}

// Writes text to a plain file and opens it for reading.
sysfile *textfile(SysfileTest *, sysenv *sys, const std::string &p, const std::string &text) {
  spit(p, text.data(), text.size());
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_open(sys, p.c_str(), 1, 1, 0, 0, 0, 0, &f, &status);
  return f;
}

TEST_F(SysfileTest, ReadLineSplitsCutsAndStripsLineEnds) {
  // The limit n counts the terminator, so 5 returns "abcd" and the next call "ef". A carriage
  // return is removed before a line feed or at the end of input, but kept inside a line.
  struct Case {
    const char *input;
    uint64_t n;
    std::vector<std::string> lines;  // then status 4 with an empty line
  } cases[] = {
      {"abcdef\n", 5, {"abcd", "ef"}},
      {"x=1\r\n", 64, {"x=1"}},
      {"a\rb\r", 64, {"a\rb"}},
      {"one\ntwo", 64, {"one", "two"}},
      {"\n\n", 64, {"", ""}},
      {"", 64, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    sysfile *f = textfile(this, sys, path("lines"), c.input);
    ASSERT_NE(f, nullptr);
    char buf[64];
    // Starts at a wrong value so that the empty input case proves the length is really set to 0.
    uint64_t len = 99;
    int32_t status = 0;
    for (const std::string &line : c.lines) {
      sysfile_readline(f, c.n, &len, buf, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(std::string(buf), line);
      EXPECT_EQ(len, line.size());
    }
    // A last line without a line feed still comes back with status 0; the end is reported by this
    // extra call.
    sysfile_readline(f, c.n, &len, buf, &status);
    EXPECT_EQ(status, SYSFILE_EOF);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(len, 0u);
    sysfile_close(&f);
  }
}

// A negative count is how a read function signals failure, as opposed to 0 for the end of data.
int64_t failingread(void *, void *, uint64_t) { return -1; }
// The handle is the counter itself, so a test can tell how often the stream closed it.
int32_t countclose(void *h) {
  ++*static_cast<int *>(h);
  return 0;
}

// Bytes handed out at most `piece` at a time, so that lines straddle refills.
struct Pieces {
  std::string text;
  size_t at = 0, piece = 1;
  static int64_t read(void *h, void *buffer, uint64_t n) {
    auto *p = static_cast<Pieces *>(h);
    // The smallest of the request, the piece size and the remaining text. It becomes 0 once the
    // text is used up, which ends the stream, and at never passes the end.
    const size_t k = std::min<size_t>({n, p->piece, p->text.size() - p->at});
    std::memcpy(buffer, p->text.data() + p->at, k);
    p->at += k;
    return static_cast<int64_t>(k);
  }
};

// The lines of text as sysfile_readline or sysfile_viewline gives them, with
// the status after each; a view's line is scribbled over (and its slack
// read) before the next call, as its user may.
std::vector<std::string> lines(sysenv *sys, const std::string &text, size_t piece, uint64_t n,
                               bool view) {
  Pieces src{text, 0, piece};
  sysfile *f = nullptr;
  int32_t status = 0;
  sysfile_openreaderfn(sys, Pieces::read, &src, 0, &f, &status);
  std::vector<std::string> out;
  // One byte larger than the limit given to readline, which gets n itself.
  std::vector<char> buf(n + 1);
  // The cap ends the loop if calls keep returning without a status: 36 calls for the seven bytes
  // of "one\ntwo". Both modes stop at the same count, so their results remain comparable.
  while (out.size() < 4 * text.size() + 8) {
    uint64_t len = 99;
    // The loop breaks on a nonzero status, so this can be nonzero just in the first round, after a
    // failed open. One call is then recorded before leaving.
    const int32_t before = status;
    if (view) {
      char *line = sysfile_viewline(f, n, &len, &status);
      if (line) {
        EXPECT_EQ(line[len], '\0');
        out.push_back(line);
        // The volatile read cannot be optimised away, so it really touches the last slack byte
        // behind the line.
        volatile char last = line[len + SYSFILE_SLACK - 1];
        (void)last;
        // Overwrites the line and its terminator. For a cut line the terminator stands where the
        // next unread byte was, so the stream must restore that byte itself and not rely on the
        // memory.
        std::memset(line, '#', len + 1);
      } else {
        EXPECT_EQ(len, 0u);
        out.push_back("");
      }
    } else {
      sysfile_readline(f, n, &len, buf.data(), &status);
      out.push_back(buf.data());
    }
    // Joining status to text, as in "abcd|0", makes one vector comparison cover both, and tells an
    // empty line from the end.
    out.back() += "|" + std::to_string(status);
    if (status || before) break;
  }
  sysfile_close(&f);
  return out;
}

TEST_F(SysfileTest, LinesInPlaceMatchCopiedLines) {
  // Line ends of every kind, cut lines whose rest starts with a line end or
  // a carriage return, a last line without a line feed, lines longer than
  // the buffer's refills, and a text larger than the buffer.
  std::string big;
  // Line lengths run from 0 to 149, so the limit of 120 cuts some of them, and every fifth line
  // ends in a carriage return and line feed.
  for (int k = 0; big.size() < SYSFILE_BUFSIZE + 300000; ++k)
    big += std::string(static_cast<size_t>(k * 37 % 150), static_cast<char>('a' + k % 26)) +
           (k % 5 == 0 ? "\r\n" : "\n");
  const struct {
    std::string text;
    uint64_t n;
  } cases[] = {
      {"abcdef\n", 5},          {"abcd\nef\n", 5},    {"abc\r\nx\r", 4},
      {"x=1\r\n\n\ny", 64},      {"a\rb\r", 64},       {"", 8},
      {"one\ntwo", 2},           {"one\ntwo", 1},       {big, 120},
      {big + "tail", 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " n=" + std::to_string(c.n));
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      // The big texts skip one-byte pieces, which would cost a callback for each of their bytes.
      if (piece == 1 && c.text.size() > 100) continue;
      const auto copied = lines(sys, c.text, piece, c.n, false);
      EXPECT_EQ(lines(sys, c.text, piece, c.n, true), copied) << "piece " << piece;
    }
  }
}

TEST_F(SysfileTest, CutLineInPlaceKeepsItsRestForOtherReads) {
  sysfile *f = textfile(this, sys, path("cut"), "abcdefgh\nij");
  ASSERT_NE(f, nullptr);
  uint64_t len = 0;
  int32_t status = 0;
  // The terminator for "abc" lands on the place of 'd', so that byte is held aside until the next
  // access.
  EXPECT_STREQ(sysfile_viewline(f, 4, &len, &status), "abc");
  char rest[8] = {};
  EXPECT_EQ(sysfile_read(f, rest, 3, &status), 3u);  // the held byte is back
  EXPECT_EQ(std::string(rest, 3), "def");
  EXPECT_STREQ(sysfile_viewline(f, 64, &len, &status), "gh");
  EXPECT_STREQ(sysfile_viewline(f, 64, &len, &status), "ij");
  EXPECT_EQ(sysfile_viewline(f, 64, &len, &status), nullptr);
  EXPECT_EQ(status, SYSFILE_EOF);
  sysfile_close(&f);

  CountingSink sink;
  // Cleared because the end status from the previous stream would otherwise carry into this one.
  status = 0;
  sysfile_openwriterfn(sys, countingwrite, &sink, 0, &f, &status);
  EXPECT_EQ(sysfile_viewline(f, 16, &len, &status), nullptr);
  EXPECT_EQ(status, SYSFILE_NOREADFN);
  sysfile_close(&f);

  int closes = 0;
  // No reset is needed before this constructor, since it overwrites status itself.
  sysfile_createfromfuncs(sys, &closes, failingread, countclose, &f, &status);
  EXPECT_EQ(sysfile_viewline(f, 16, &len, &status), nullptr);
  EXPECT_EQ(status, SYSFILE_READ);
  sysfile_close(&f);
}

// The window shows the unread bytes (a cut line's held byte back in place),
// marks taken bytes read for every later read, and reads nothing itself.
TEST_F(SysfileTest, WindowShowsAndTakesTheBufferedBytes) {
  sysfile *f = textfile(this, sys, path("window"), "abcdefgh\nij\nkl");
  ASSERT_NE(f, nullptr);
  uint64_t len = 0, avail = 99;
  int32_t status = 0;
  EXPECT_NE(sysfile_window(f, 0, &avail), nullptr);
  EXPECT_EQ(avail, 0u);  // nothing read yet
  EXPECT_STREQ(sysfile_viewline(f, 4, &len, &status), "abc");
  char *w = sysfile_window(f, 0, &avail);
  EXPECT_EQ(std::string(w, avail), "defgh\nij\nkl");
  // Takes the six bytes "defgh\n" and returns the view after them. The next viewline therefore
  // starts at "ij".
  w = sysfile_window(f, 6, &avail);
  EXPECT_EQ(std::string(w, avail), "ij\nkl");
  EXPECT_EQ(w[avail], '\0');  // the slack after the data
  EXPECT_STREQ(sysfile_viewline(f, 64, &len, &status), "ij");
  char rest[4] = {};
  // Skips 'k', so the read for 3 bytes finds just 'l' and reports the end along with it.
  sysfile_window(f, 1, &avail);
  EXPECT_EQ(sysfile_read(f, rest, 3, &status), 1u);
  EXPECT_EQ(std::string(rest), "l");
  EXPECT_EQ(status, SYSFILE_EOF);
  sysfile_close(&f);

  CountingSink sink;
  status = 0;
  sysfile_openwriterfn(sys, countingwrite, &sink, 0, &f, &status);
  sysfile_window(f, 0, &avail);
  EXPECT_EQ(avail, 0u);
  sysfile_close(&f);
}

TEST_F(SysfileTest, GetLineReadExactAndRewind) {
  sysfile *f = textfile(this, sys, path("g"), "ab\r\ncd\nef");
  ASSERT_NE(f, nullptr);
  char buf[16];
  int32_t status = 0;
  // Room is kept for a line feed and a terminator, so a size of 2 holds no text and consumes
  // nothing. The 16-byte call below still gets the first line, with its carriage return dropped.
  sysfile_getline(f, 2, buf, &status);  // a line feed alone, nothing read
  EXPECT_STREQ(buf, "\n");
  sysfile_getline(f, 1, buf, &status);
  EXPECT_STREQ(buf, "");
  sysfile_getline(f, 16, buf, &status);
  EXPECT_STREQ(buf, "ab\n");
  sysfile_getline(f, 16, buf, &status);
  EXPECT_STREQ(buf, "cd\n");
  char two[2];
  sysfile_readexact(f, two, 1, 2, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(two, 2), "ef");
  // An exact read treats running out of data as an error, so callers need not tell a short read
  // from the end.
  sysfile_readexact(f, two, 1, 1, &status);
  EXPECT_EQ(status, SYSFILE_READ);  // not 4
  EXPECT_EQ(sysfile_rewind(f), 0);
  status = 0;
  sysfile_readexact(f, two, 2, 1, &status);
  EXPECT_EQ(std::string(two, 2), "ab");
  sysfile_close(&f);

  CountingSink sink;
  sysfile_openwriterfn(sys, countingwrite, &sink, 0, &f, &status);
  EXPECT_EQ(sysfile_rewind(f), SYSFILE_NOREWIND);
  uint64_t len;
  sysfile_readline(f, 16, &len, buf, &status);
  EXPECT_EQ(status, SYSFILE_NOREADFN);
  sysfile_close(&f);
}

TEST_F(SysfileTest, CompressedReadersRewindAndStayAtTheEnd) {
  const auto data = sample(400000);
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    std::string p = path(std::string("rw") + ext(kind));
    ASSERT_EQ(writefile(p, kind, data, data.size()), 0);
    sysfile *f = nullptr;
    int32_t status = 0;
    sysfile_open(sys, p.c_str(), 0, 1, 0, 0, kind, 0, &f, &status);
    ASSERT_EQ(status, 0);
    // Ten spare bytes make the first read come up short, so the end shows at once. The later read
    // for exactly data.size() bytes returns status 0, as nothing was missing.
    std::vector<uint8_t> back(data.size() + 10);
    EXPECT_EQ(sysfile_read(f, back.data(), back.size(), &status), data.size());
    EXPECT_EQ(status, SYSFILE_EOF);
    status = 0;
    // With status cleared, a read past the end must report the end again and not start decoding
    // afresh.
    EXPECT_EQ(sysfile_read(f, back.data(), 10, &status), 0u);
    EXPECT_EQ(status, SYSFILE_EOF);
    EXPECT_EQ(sysfile_rewind(f), 0);
    status = 0;
    EXPECT_EQ(sysfile_read(f, back.data(), data.size(), &status), data.size());
    EXPECT_EQ(status, 0);
    back.resize(data.size());
    EXPECT_TRUE(back == data);
    sysfile_close(&f);
  }
}

TEST_F(SysfileTest, EmptyZstdFileIsAValidFrame) {
  std::string empty = path("empty.zst");
  // No write happens with empty data, so the frame has to be produced by the close alone.
  ASSERT_EQ(writefile(empty, 2, {}, 1), 0);
  EXPECT_GT(slurp(empty).size(), 0u);
  EXPECT_EQ(std::system(("zstd -q -t '" + empty + "'").c_str()), 0);
  std::vector<uint8_t> back;
  EXPECT_EQ(readfile(empty, 2, back, 10), SYSFILE_EOF);
  EXPECT_TRUE(back.empty());
}

// In-memory source for the reader adaptor. It leaves eof and bytecount alone, so the values
// checked in the test come from outside rawread.
struct VectorReader : KVR::IO::AbstractReader {
  VectorReader() : KVR::IO::AbstractReader(nullptr) {}
  void dispose() override {}
  std::string text;
  size_t at = 0;
  bool throwing = false;
  uint64_t rawread(void *buffer, uint64_t n) override {
    // Thrown before any state changes, to show how an exception travels through the stream.
    if (throwing) throw std::runtime_error("boom");
    uint64_t k = std::min<uint64_t>(n, text.size() - at);
    std::memcpy(buffer, text.data() + at, k);
    at += k;
    return k;
  }
};

struct VectorWriter : KVR::IO::AbstractWriter {
  VectorWriter() : KVR::IO::AbstractWriter(nullptr) {}
  void dispose() override {}
  std::string text;
  bool refuse = false;
  int flushes = 0;
  uint64_t rawwrite(const void *data, uint64_t n) override {
    // Taking 0 bytes stands for a refused write, which the stream must turn into a write error.
    if (refuse) return 0;
    text.append(static_cast<const char *>(data), n);
    return n;
  }
  void rawflush() override { ++flushes; }
};

TEST_F(SysfileTest, StreamReaderAndWriterAdaptors) {
  VectorReader r;
  r.text = "first\nsecond\n";
  sysfile *f = nullptr;
  ASSERT_EQ(sysfile_fromreader(sys, &r, &f), 0);
  char buf[32];
  uint64_t len;
  int32_t status = 0;
  sysfile_readline(f, 32, &len, buf, &status);
  EXPECT_STREQ(buf, "first");
  sysfile_readline(f, 32, &len, buf, &status);
  sysfile_readline(f, 32, &len, buf, &status);
  EXPECT_EQ(status, SYSFILE_EOF);
  EXPECT_TRUE(r.eof);
  EXPECT_EQ(r.bytecount, r.text.size());
  EXPECT_EQ(sysfile_rewind(f), SYSFILE_NOREWIND);
  sysfile_close(&f);

  VectorReader t;
  t.throwing = true;
  ASSERT_EQ(sysfile_fromreader(sys, &t, &f), 0);
  status = 0;
  // The exception passes through sysfile_read to the caller, while the reader is still marked as
  // ended. The stream stays open and needs its own close.
  EXPECT_THROW(sysfile_read(f, buf, 4, &status), std::runtime_error);
  EXPECT_TRUE(t.eof);
  sysfile_close(&f);

  VectorWriter w;
  ASSERT_EQ(sysfile_fromwriter(sys, &w, &f), 0);
  EXPECT_EQ(sysfile_puts(f, "hello\n"), 0);
  EXPECT_EQ(sysfile_flush(f), 0);
  EXPECT_EQ(w.text, "hello\n");
  EXPECT_EQ(w.flushes, 1);
  EXPECT_EQ(w.bytecount, 6u);
  w.refuse = true;
  // Still succeeds because the text is merely buffered; the refusal surfaces when the close sends
  // it out.
  EXPECT_EQ(sysfile_puts(f, "more"), 0);
  EXPECT_EQ(sysfile_close(&f), SYSFILE_WRITE);
  EXPECT_TRUE(w.failed);
  EXPECT_FALSE(w.closed);  // the writer stays its owner's
}

TEST_F(SysfileTest, CallerFunctionsAndReadFailures) {
  // Doubles as the handle passed to both functions, so it must outlive the stream; the count of 1
  // shows that a read failure does not prevent the close call.
  int closes = 0;
  sysfile *f = nullptr;
  int32_t status = 77;  // overwritten by this constructor
  sysfile_createfromfuncs(sys, &closes, failingread, countclose, &f, &status);
  ASSERT_EQ(status, 0);
  char buf[4];
  EXPECT_EQ(sysfile_read(f, buf, 4, &status), 0u);
  EXPECT_EQ(status, SYSFILE_READ);
  sysfile_close(&f);
  EXPECT_EQ(closes, 1);
}

}  // namespace sysfile_test_cpp
