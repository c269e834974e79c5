// Reader and writer roots, simple adaptors, buffered streams, the bridges to
// byte streams and URL splitting.
#include "cpub/gio.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cpub/stream.h"
#include "iostreams.h"

namespace gio_test {

using iotest::PieceReader;
using iotest::StringWriter;
using namespace KVR::IO;

// The readers and writers under test share the fixture's environment and mostly sit on two
// helpers: PieceReader, which limits the bytes given per read, and StringWriter, which records
// text, calls, flushes and closes.
class GioTest : public testing::Test {
 protected:
  void SetUp() override { sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

TEST_F(GioTest, GuardedReadKeepsEndSticky) {
  PieceReader r("abc", 2, sys);
  char buf[8];
  // A request for zero bytes returns 0 without having met the end, so eof has to stay unset.
  EXPECT_EQ(r.read(buf, 0), 0u);
  EXPECT_FALSE(r.eof);
  EXPECT_EQ(r.readfully(buf, 8), 3u);
  EXPECT_TRUE(r.eof);
  int calls = r.calls;
  EXPECT_EQ(r.read(buf, 8), 0u);
  EXPECT_EQ(r.calls, calls);  // ended: rawread not called again
  EXPECT_EQ(r.bytecount, 3u);

  PieceReader failing("abcdef", 4, sys);
  failing.failat = 4;
  // The 4 bytes before the failure are delivered first; the error comes with the next read and
  // also ends the reader.
  EXPECT_EQ(failing.read(buf, 8), 4u);
  EXPECT_THROW(failing.read(buf, 8), InputError);
  EXPECT_TRUE(failing.eof);

  std::string s;
  PieceReader t(std::string(3000, 'x'), 700, sys);
  // Three pieces of 700 make 2100, so the fourth has to be limited to 400 to stop at 2500.
  EXPECT_EQ(t.readtostring(s, 2500), 2500u);
  EXPECT_EQ(s.size(), 2500u);

  StringReader empty(std::string_view(), sys);
  EXPECT_EQ(empty.read(buf, 1), 0u);
  EXPECT_TRUE(empty.eof);
}

TEST_F(GioTest, GuardedWriteAndClose) {
  StringWriter w(sys, 3);
  EXPECT_EQ(w.writeall("0123456789", 10), 10u);
  // Ten bytes in pieces of at most 3 take the calls 3 + 3 + 3 + 1.
  EXPECT_EQ(w.calls, 4);
  EXPECT_TRUE(w.writestring(""));
  EXPECT_EQ(w.calls, 4);
  w.close();
  w.close();
  EXPECT_EQ(w.flushes, 1);
  EXPECT_EQ(w.closes, 1);
  EXPECT_EQ(w.write("x", 1), 0u);  // closed

  // A writer that failed reports it on close, after releasing its target.
  StringWriter f(sys);
  f.limit = 2;
  EXPECT_EQ(f.writeall("abc", 3), 2u);
  EXPECT_TRUE(f.failed);
  EXPECT_THROW(f.close(), OutputError);
  EXPECT_EQ(f.closes, 1);
  // After a failure the flush is skipped, while the close of the target still runs.
  EXPECT_EQ(f.flushes, 0);

  StringWriter t(sys);
  t.throwing = true;
  // The target's own exception type passes through unchanged, and the writer is marked as failed
  // on the way.
  EXPECT_THROW(t.write("a", 1), std::runtime_error);
  EXPECT_TRUE(t.failed);
}

// The handle given to the callbacks is the log itself, so a log has to outlive the writer made
// over it.
struct CallbackLog {
  std::string text;
  int flushes = 0, closes = 0;
  static size_t write(void *h, const void *d, size_t n) {
    static_cast<CallbackLog *>(h)->text.append(static_cast<const char *>(d), n);
    return n;
  }
  static void flush(void *h) { ++static_cast<CallbackLog *>(h)->flushes; }
  static void close(void *h) { ++static_cast<CallbackLog *>(h)->closes; }
};

TEST_F(GioTest, CallbackWriterClosesOnce) {
  CallbackLog log;
  // Close comes before flush in this argument list. The two share a signature, so the compiler
  // does not notice a swap.
  AbstractWriter *w = gio_newwriter(sys, &log, CallbackLog::write, CallbackLog::close, CallbackLog::flush);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->writestring("hi"));
  w->close();
  gio_disposewriter(w);
  EXPECT_EQ(log.text, "hi");
  EXPECT_EQ(log.flushes, 1);
  EXPECT_EQ(log.closes, 1);

  CallbackLog unclosed;
  w = gio_newwriter(sys, &unclosed, CallbackLog::write, CallbackLog::close, CallbackLog::flush);
  gio_disposewriter(w);  // the destructor flushes and closes
  EXPECT_EQ(unclosed.flushes, 1);
  EXPECT_EQ(unclosed.closes, 1);
}

TEST_F(GioTest, FixedSizeLimiters) {
  PieceReader src("0123456789", 100, sys);
  FixedSizeReader five(&src, 5, false);
  char buf[16];
  EXPECT_EQ(five.readfully(buf, 16), 5u);
  EXPECT_TRUE(five.eof);
  EXPECT_EQ(src.read(buf, 16), 5u);  // the source keeps the rest

  PieceReader src2("0123456789", 100, sys);
  // The strict flag is a number here, and 7 has to count as true just as 1 would.
  AbstractReader *strict = gio_newfixedsizereader(&src2, 5, 7);
  ASSERT_NE(strict, nullptr);
  EXPECT_TRUE(static_cast<FixedSizeReader *>(strict)->strict);
  EXPECT_EQ(strict->read(buf, 3), 3u);
  // Two of the 5 bytes are still unread, so the strict close throws. The reader stays usable: once
  // those two are read, the second close succeeds.
  EXPECT_THROW(strict->close(), IncompleteIOError);
  EXPECT_EQ(strict->readfully(buf, 2), 2u);
  strict->close();
  gio_disposereader(strict);

  StringWriter target(sys);
  FixedSizeWriter w(&target, 4, true);
  EXPECT_EQ(w.writeall("abcdef", 6), 4u);  // no more than announced
  EXPECT_TRUE(w.failed);

  StringWriter target2(sys);
  {
    // The block makes the destructor run on a writer whose close has already thrown with 2 of 4
    // bytes written.
    FixedSizeWriter shortw(&target2, 4, true);
    shortw.writeall("ab", 2);
    EXPECT_THROW(shortw.close(), IncompleteIOError);
  }
  StringWriter target3(sys);
  { FixedSizeWriter abandoned(&target3, 4, true); }
  EXPECT_TRUE(target3.failed);  // its data is incomplete
}

TEST_F(GioTest, BufferedReaderElementsLinesAndBytes) {
  // Elements of 8 bytes from a source that gives 3 bytes per read.
  PieceReader slow(std::string(24, 'a'), 3, sys);
  BufferedReader br(&slow, 64);
  uint64_t v[3];
  // Three reads of 3 bytes give 9, enough for one element, and the ninth byte stays buffered.
  // readelements may stop there, while readfully goes on until it has both remaining elements.
  EXPECT_EQ(br.readelements(v, 8, 3), 1u);
  EXPECT_EQ(br.readfully(v, 8, 0), 0u);
  EXPECT_EQ(br.readfully(v, 8, 2), 2u);

  PieceReader twelve(std::string(12, 'b'), 100, sys);
  BufferedReader b12(&twelve, 64);
  EXPECT_EQ(b12.readelements(v, 8, 3), 1u);
  // The 4 bytes left over cannot fill an element of 8, so the answer is 0 elements and the end.
  EXPECT_EQ(b12.readelements(v, 8, 3), 0u);
  EXPECT_TRUE(b12.eof);

  std::string text = "ab\n\xc3\xa9\nxy";
  PieceReader lines(text, 2, sys);
  // Pieces of 2 bytes split the two-byte character between reads, and the text is longer than the
  // buffer, so lines have to be put together across refills.
  BufferedReader bl(&lines, 4);
  std::string s;
  EXPECT_EQ(bl.readline(s, 100), 3u);
  EXPECT_EQ(s, "ab\n");
  s.clear();
  EXPECT_EQ(bl.readline(s, 100), 3u);
  EXPECT_EQ(s, "\xc3\xa9\n");
  s.clear();
  EXPECT_EQ(bl.readline(s, 100), 2u);
  EXPECT_EQ(s, "xy");
  EXPECT_EQ(bl.readline(s, 100), 0u);

  PieceReader lines2("hello\nworld", 100, sys);
  BufferedReader bc(&lines2, 8);
  char line[8];
  // The limit counts characters without the closing zero, so an array of 8 allows a limit of 7 at
  // most.
  EXPECT_EQ(bc.readline(line, 3), 3u);
  EXPECT_STREQ(line, "hel");
  EXPECT_EQ(bc.readline(line, 7), 3u);
  EXPECT_STREQ(line, "lo\n");

  PieceReader bytes(std::string("\xff\x01", 2), 1, sys);
  BufferedReader bg(&bytes, 16);
  // The byte 0xff has to come back as 255 to stay apart from the -1 that marks the end. Peeking
  // does not add to consumed.
  EXPECT_EQ(bg.peekc(), 255);
  EXPECT_EQ(bg.getc(), 255);
  EXPECT_EQ(bg.getc(), 1);
  EXPECT_EQ(bg.getc(), -1);
  EXPECT_EQ(bg.consumed, 2u);

  PieceReader failing("abcdefgh", 4, sys);
  failing.failat = 4;
  BufferedReader bf(&failing, 4);
  EXPECT_EQ(bf.readelements(v, 4, 1), 1u);
  EXPECT_THROW(bf.readelements(v, 4, 1), InputError);
}

// Any mix of buffer size, source piece size, element size and request size
// delivers the source's bytes in order, as whole elements only.
TEST_F(GioTest, BufferedReaderDeliversEveryWholeElement) {
  // The fixed seed repeats the same data and requests on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  std::string data(3000, '\0');
  for (char &c : data) c = static_cast<char>(rng());
  // A capacity of 3 is smaller than an element of 4 or 8 bytes; such elements still have to arrive
  // whole.
  for (uint64_t capacity : {3u, 8u, 64u, 1000u})
    for (uint64_t piece : {1u, 5u, 700u})
      for (uint64_t size : {1u, 4u, 8u}) {
        PieceReader src(data, piece, sys);
        BufferedReader br(&src, capacity);
        std::string got;
        std::vector<char> buf(2000);
        while (!br.eof) {
          // The request stays within buf: with elements of 8 bytes it is 1 to 250, at most 2000
          // bytes.
          uint64_t want = 1 + rng() % (buf.size() / size);
          uint64_t n = rng() % 2 ? br.readelements(buf.data(), size, want)
                                 : br.readfully(buf.data(), size, want);
          ASSERT_LE(n, want);
          got.append(buf.data(), n * size);
        }
        uint64_t whole = data.size() / size * size;
        ASSERT_EQ(got, data.substr(0, whole)) << capacity << " " << piece << " " << size;
        EXPECT_EQ(br.consumed, whole);
      }
}

TEST_F(GioTest, BufferedWriterPassesLargeWritesThrough) {
  StringWriter target(sys);
  {
    BufferedWriter bw(&target, 4);
    bw.writeall("A", 1);
    // The buffer holds A and takes 012, which makes the first write. 3456 is a full buffer's worth
    // and makes the second, and 789 stays pending.
    EXPECT_EQ(bw.writeall("0123456789", 10), 10u);
    EXPECT_EQ(target.calls, 2);
    EXPECT_EQ(target.text, "A012" "3456");
    EXPECT_EQ(bw.pending, 3u);
  }
  EXPECT_EQ(target.text, "A0123456789");  // the destructor writes the rest

  StringWriter t2(sys);
  BufferedWriter closing(&t2, 64);
  closing.writestring("abc");
  closing.close();  // closing writes the pending bytes
  EXPECT_EQ(t2.text, "abc");
  EXPECT_FALSE(t2.closed);  // the target stays open

  StringWriter refusing(sys);
  refusing.limit = 2;
  BufferedWriter bad(&refusing, 64);
  bad.writestring("abcdef");
  EXPECT_THROW(bad.close(), OutputError);

  // Characters after a failed flush stay inside the buffer and the loss is
  // reported by the next flush.
  StringWriter full(sys);
  full.limit = 0;
  BufferedWriter small(&full, 4);
  // The buffer has room for 4, so the other 60 characters must be dropped and not stored past its
  // end.
  for (int k = 0; k < 64; ++k) small.put('x');
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.pending, 4u);
  EXPECT_THROW(small.flush(), OutputError);

  StringWriter t3(sys);
  BufferedWriter fmtw(&t3, 5);
  // Seven characters go through a buffer of 5, so the iterator has to cause a write in the middle
  // of formatting.
  fmt::format_to(BufferedWriterIterator(&fmtw), "{}-{:.2f}", 42, 1.5);
  fmtw.close();
  EXPECT_EQ(t3.text, "42-1.50");
  EXPECT_EQ(fmtw.bytecount, 7u);
}

TEST_F(GioTest, StreamBridges) {
  StringWriter target(sys);
  target.throwing = true;
  stream *s = gio_streamfromwriter(&target);
  // The 3 bytes are only buffered at this point, so the write succeeds and the target's exception
  // first arises in the flush.
  EXPECT_EQ(stream_write(s, "abc", 3), 3u);
  EXPECT_NE(stream_flush(s), 0);  // a write error, no exception
  EXPECT_TRUE(target.failed);
  stream_destroy(s);

  PieceReader src("line one\nline two\n", 5, sys);
  stream *r = gio_streamfromreader(&src);
  char line[32];
  // The line has 9 bytes and the source gives 5 at a time, so it spans two reads.
  EXPECT_EQ(stream_gets(r, line, sizeof line), 9u);
  EXPECT_STREQ(line, "line one\n");
  stream_destroy(r);

  // And back: a reader over a stream.
  PieceReader src2("xyz", 5, sys);
  stream *r2 = gio_streamfromreader(&src2);
  AbstractReader *over = gio_newstreambufferreader(sys, r2);
  char buf[8];
  EXPECT_EQ(over->readfully(buf, 8), 3u);
  // Disposing of the reader leaves the stream beneath it alive; the test destroys that stream
  // itself, afterwards.
  gio_disposereader(over);
  stream_destroy(r2);
}

TEST_F(GioTest, SplitsUrls) {
  // A part that is absent is expected as an empty text, the path comes without its leading slash,
  // and a colon with no digits after it gives an empty port.
  struct Case {
    const char *url, *scheme, *host, *port, *path;
  } cases[] = {
      {"https://solve.example.org:30080/api/v1", "https", "solve.example.org", "30080", "api/v1"},
      {"localhost", "", "localhost", "", ""},
      {"a.b.c/x", "", "a.b.c", "", "x"},
      {"host:8080", "", "host", "8080", ""},
      {"http://host:/p", "http", "host", "", "p"},
  };
  for (const Case &c : cases) {
    URI u(sys, c.url);
    EXPECT_EQ(u.scheme(), c.scheme) << c.url;
    EXPECT_EQ(u.host(), c.host) << c.url;
    EXPECT_EQ(u.port(), c.port) << c.url;
    EXPECT_EQ(u.path(), c.path) << c.url;
    // Splitting fills in the port as text only; the number stays at -1 even for 30080.
    EXPECT_EQ(u.portnumber, -1);
  }
}

}  // namespace gio_test
