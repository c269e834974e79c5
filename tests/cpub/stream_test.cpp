/*
 * Tests buffered byte streams that sit on a caller's read or write function, along with the
 * growing memory buffer and the code point printer built around them. Sink and Source play the two
 * functions: they take or deliver limited amounts per call and record what happened, so the tests
 * can see when a stream really calls out. Writers hold bytes until the buffer is full, flushed or
 * destroyed, and readers refill on demand. The fixture owns both objects and passes their
 * addresses as stream handles, so each test destroys its streams before the fixture ends.
 */
#include "cpub/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpub/sysenv.h"

namespace stream_test_cpp {

// A write function that records every call, consumes at most `limit` bytes per
// call (0: all), and fails (consumes nothing) once `failafter` calls were made.
struct Sink {
  std::string data;
  std::vector<std::string> calls;
  uint64_t limit = 0;
  int failafter = -1;
  static uint64_t write(void *h, const void *buf, uint64_t n) {
    auto *s = static_cast<Sink *>(h);
    // The refused call is recorded too, as an empty string, so the size of calls counts attempts
    // and not just successes.
    if (s->failafter >= 0 && static_cast<int>(s->calls.size()) >= s->failafter) {
      s->calls.emplace_back();
      return 0;
    }
    uint64_t take = s->limit && n > s->limit ? s->limit : n;
    s->calls.emplace_back(static_cast<const char *>(buf), take);
    s->data.append(static_cast<const char *>(buf), take);
    return take;
  }
};

// A read function over a string, delivering at most `chunk` bytes per call.
struct Source {
  std::string data;
  size_t pos = 0;
  uint64_t chunk = 1 << 20;
  int calls = 0;
  static uint64_t read(void *h, void *buf, uint64_t n) {
    auto *s = static_cast<Source *>(h);
    ++s->calls;
    // At the end of the data the third term is 0, and a return of 0 is how the stream learns that
    // the input is over.
    uint64_t take = std::min<uint64_t>({n, s->chunk, s->data.size() - s->pos});
    std::memcpy(buf, s->data.data() + s->pos, take);
    s->pos += take;
    return take;
  }
};

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  stream *writer(uint64_t size) { return stream_create(sys, size, &sink, nullptr, Sink::write); }
  stream *reader(const std::string &text, uint64_t size) {
    // The text is stored in the fixture because the stream reads through &src long after this
    // call. Position and call count are not reset, so a test can make one reader.
    src.data = text;
    return stream_create(sys, size, &src, Source::read, nullptr);
  }
  sysenv *sys = nullptr;
  Sink sink;
  Source src;
};

TEST_F(Stream, CreateNeedsExactlyOneFunction) {
  // Both functions, neither function, and a buffer size of 0 are each refused with a null stream.
  EXPECT_EQ(stream_create(sys, 16, nullptr, Source::read, Sink::write), nullptr);
  EXPECT_EQ(stream_create(sys, 16, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(stream_create(sys, 0, &sink, nullptr, Sink::write), nullptr);
  stream *w = writer(4);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(stream_iswriter(w), 1);
  EXPECT_EQ(stream_isreader(w), 0);
  stream_destroy(w);
  stream_destroy(nullptr);
}

TEST_F(Stream, PartialWritesKeepOrder) {
  sink.limit = 1;
  stream *w = writer(4);
  ASSERT_EQ(stream_write(w, "abc", 3), 3u);
  EXPECT_TRUE(sink.calls.empty());  // still buffered
  // Together with the buffered "abc" this exceeds the 4-byte buffer. The sink takes one byte per
  // call, so the stream has to repeat the call and keep the unsent rest in order.
  EXPECT_EQ(stream_write(w, "0123456789", 10), 10u);
  EXPECT_EQ(sink.data, "abc0123456789");
  EXPECT_EQ(stream_count(w), 13u);
  // putc on a full buffer sends only what the function takes; the rest stays first.
  sink.limit = 2;
  // Four characters fill the buffer. The '!' then needs room: one call takes "wx", and "yz!"
  // remains for the flushes.
  for (char c : std::string("wxyz")) ASSERT_EQ(stream_putc(w, c), 0);
  ASSERT_EQ(stream_putc(w, '!'), 0);
  EXPECT_EQ(sink.data, "abc0123456789wx");
  ASSERT_EQ(stream_flush(w), 0);
  ASSERT_EQ(stream_flush(w), 0);
  EXPECT_EQ(sink.data, "abc0123456789wxyz!");
  stream_destroy(w);
}

TEST_F(Stream, WriteErrorIsSticky) {
  // Two calls succeed, and both are used up by the first write. The four bytes after it just fill
  // the buffer, so the failure shows at the next putc.
  sink.failafter = 2;
  stream *w = writer(4);
  ASSERT_EQ(stream_write(w, "abcdef", 6), 6u);  // buffer sent whole, then "ef" direct
  EXPECT_EQ(sink.data, "abcdef");
  ASSERT_EQ(stream_write(w, "ghij", 4), 4u);  // buffered
  EXPECT_EQ(stream_putc(w, 'k'), -1);         // the flush fails
  size_t calls = sink.calls.size();
  EXPECT_EQ(stream_flush(w), -1);
  EXPECT_EQ(stream_write(w, "x", 1), 0u);
  EXPECT_EQ(stream_putc(w, 'y'), -1);
  EXPECT_EQ(sink.calls.size(), calls);  // no further calls
  stream_destroy(w);                     // no last write either
  EXPECT_EQ(sink.calls.size(), calls);
}

TEST_F(Stream, DestroyFlushesOnce) {
  stream *w = writer(64);
  // Four bytes in a 64-byte buffer cause no call, so the single recorded call comes from
  // stream_destroy.
  stream_puts(w, "tail");
  stream_destroy(w);
  EXPECT_EQ(sink.data, "tail");
  EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(Stream, GetcDeliversHighBytesAndEndOfInput) {
  // Bytes come back as unsigned values, so 0xFF reads as 255 and stays distinct from the -1 that
  // marks the end.
  stream *r = reader(std::string("\xE9\xFF" "a", 3), 2);
  EXPECT_EQ(stream_peekc(r), 0xE9);
  EXPECT_EQ(stream_getc(r), 0xE9);
  EXPECT_EQ(stream_getc(r), 0xFF);
  EXPECT_EQ(stream_getc(r), 'a');
  EXPECT_EQ(stream_peekc(r), -1);
  EXPECT_EQ(stream_getc(r), -1);
  // Three bytes and one getc at the end make 4; the two peeks add nothing.
  EXPECT_EQ(stream_count(r), 4u);  // the end counts too
  stream_destroy(r);
}

TEST_F(Stream, GetsSplitsLines) {
  // The 3-byte buffer is shorter than either line, so both are pieced together over several
  // refills.
  stream *r = reader(std::string("abcdefg\nxy\xFFz"), 3);
  char line[16];
  // The size includes the terminator: 5 gives four characters, and the rest of the line waits for
  // the next call.
  EXPECT_EQ(stream_gets(r, line, 5), 4u);
  EXPECT_STREQ(line, "abcd");
  EXPECT_EQ(stream_gets(r, line, sizeof line), 4u);
  EXPECT_STREQ(line, "efg\n");
  // Size 1 has room for the terminator alone. Nothing is consumed, as the next call still starts
  // at "xy".
  EXPECT_EQ(stream_gets(r, line, 1), 0u);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(stream_gets(r, line, sizeof line), 4u);  // 0xFF is a byte like any other
  EXPECT_STREQ(line, "xy\xFFz");
  EXPECT_EQ(stream_gets(r, line, sizeof line), 0u);
  stream_destroy(r);
}

TEST_F(Stream, BlockReadsAndSkips) {
  src.chunk = 4;
  stream *r = reader("0123456789abcdef", 4);
  char buf[16] = {};
  EXPECT_EQ(stream_getc(r), '0');  // buffer now holds "123"
  EXPECT_EQ(stream_read(r, buf, 6), 6u);  // "123" buffered + one direct read of 3
  EXPECT_EQ(std::string(buf, 6), "123456");
  EXPECT_EQ(stream_skip(r, 2), 2u);
  // The source hands over at most 4 bytes per call, so five bytes need more than one;
  // stream_readfull keeps reading until it has them.
  EXPECT_EQ(stream_readfull(r, buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "9abcd");
  EXPECT_EQ(stream_skip(r, 10), 2u);  // only "ef" left
  // The count covers skipped bytes as well as delivered ones, here all 16.
  EXPECT_EQ(stream_count(r), 1u + 6 + 2 + 5 + 2);
  // The call count is taken after the input has run out, and a read of 0 bytes must not ask the
  // source again.
  int before = src.calls;
  EXPECT_EQ(stream_read(r, buf, 0), 0u);
  EXPECT_EQ(src.calls, before);
  stream_destroy(r);
  stream *none = nullptr;
  EXPECT_EQ(stream_skip(none, 3), 0u);
}

TEST_F(Stream, CopyAllAndCopyN) {
  stream *r = reader("hello, world", 5);
  stream *w = writer(4);
  EXPECT_EQ(stream_getc(r), 'h');  // "ello" buffered
  EXPECT_EQ(stream_copyn(r, w, 2), 2u);
  EXPECT_EQ(stream_getc(r), 'l');  // the rest of the buffer stays for reading
  EXPECT_EQ(stream_copyn(r, w, 4), 4u);  // "o" buffered, then ", w" read
  EXPECT_EQ(stream_copyall(r, w), 4u);
  stream_flush(w);
  // The pieces are "el", "o, w" and "orld". The 'h' and the second 'l' are missing because
  // stream_getc took them.
  EXPECT_EQ(sink.data, "elo, world");
  stream_destroy(r);
  stream_destroy(w);
}

TEST_F(Stream, MemoryBufferGrowth) {
  // A requested size of 0 gives the smallest buffer seen here, 256 bytes.
  stream_membuf *mb = stream_membufcreate(sys, 0);
  ASSERT_NE(mb, nullptr);
  EXPECT_EQ(mb->capacity, 256u);
  std::string text(256, 'q');
  EXPECT_EQ(stream_membufsink(mb, text.data(), text.size()), 256u);
  // 256 bytes and the terminator need 257, one more than there is, so the buffer grows. The reset
  // below empties the text but keeps this memory.
  EXPECT_EQ(mb->capacity, 513u);
  EXPECT_EQ(std::string(stream_membufstr(mb)), text);
  EXPECT_EQ(stream_membuflen(mb), 256u);
  stream_membufreset(mb);
  EXPECT_STREQ(stream_membufstr(mb), "");
  EXPECT_EQ(mb->capacity, 513u);
  // A request that cannot be met leaves the buffer as it was.
  stream_membufwrite(mb, UINT64_MAX - 4);
  // Adding more than 4 to the requested length would wrap around to a small number, so a bare sum
  // could pass for a size that fits.
  EXPECT_EQ(mb->capacity, 513u);
  stream_membufdestroy(mb);
  EXPECT_EQ(stream_membufstr(nullptr), nullptr);
  EXPECT_EQ(stream_membuflen(nullptr), 0u);
  stream_membufdestroy(nullptr);
}

TEST_F(Stream, PrinterOutput) {
  stream *w = writer(64);
  stream_printer *p = stream_printercreate(sys, w);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(stream_printersetlineflush(p, 5), 1u);
  EXPECT_EQ(stream_printerputcode(p, 0xE9), 0);
  EXPECT_EQ(stream_printerputcode(p, 0x20AC), 0);
  // This is far above the Unicode limit of 0x10FFFF, yet it is written in the older six-byte form
  // of UTF-8.
  EXPECT_EQ(stream_printerputcode(p, 0x7FFFFFFF), 0);
  EXPECT_EQ(stream_printerputs(p, "a\nb"), 0);
  // Line flushing sends through the newline; 'b' waits.
  EXPECT_EQ(sink.data, "\xC3\xA9\xE2\x82\xAC\xFD\xBF\xBF\xBF\xBF\xBF" "a\n");
  // The count is in bytes, not code points: 2 + 3 + 6 for the three codes and 3 for the string,
  // including the 'b' still waiting.
  EXPECT_EQ(stream_printercount(p), 14u);
  stream_printerdestroy(p);
  stream_destroy(w);
  EXPECT_EQ(sink.data.back(), 'b');
}

}  // namespace stream_test_cpp
