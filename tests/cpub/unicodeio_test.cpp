/*
 * These tests cover conversion between UTF-8 and 32-bit code points in three shapes: whole
 * strings, a buffered stream over read and write callbacks, and cursors that step through a string
 * one item at a time. One table of strict and refused byte forms feeds both the string and the
 * stream tests, so the two must agree on what is valid. They differ in how they report bad input:
 * string conversion writes a dot and counts it, a cursor returns -2, and a stream stops in an
 * error state until it is recovered.
 */
#include "cpub/unicodeio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpub/ioutils.h"
#include "cpub/sysenv.h"

namespace unicodeio_test_cpp {

// The length functions look only at ranges and accept five and six byte forms, so a nonzero length
// does not mean that the decoder will take the sequence.
TEST(UnicodeLengths, LeadBytesAndCodePoints) {
  const struct {
    unsigned char b;
    int32_t len;
  } seq[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
             {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6},
             {0xFE, 0}, {0xFF, 0}};
  for (const auto &c : seq) EXPECT_EQ(unicodeio_seqlen(c.b), c.len) << int(c.b);
  // Both refused values, 0x10000000 and -1, have bit 28 set. INT32_MIN and 0x6FFFFFFF have it
  // clear and therefore get a length.
  const struct {
    int32_t c;
    int32_t len;
  } enc[] = {{0, 1},        {0x7F, 1},       {0x80, 2},         {0x7FF, 2},
             {0x800, 3},    {0xFFFF, 3},     {0x10000, 4},      {0x1FFFFF, 4},
             {0x200000, 5}, {0x3FFFFFF, 5},  {0x4000000, 6},    {0x10000000, 0},
             {-1, 0},       {INT32_MIN, 1},  {0x6FFFFFFF, 6}};
  for (const auto &c : enc) EXPECT_EQ(unicodeio_enclen(c.c), c.len) << c.c;
  EXPECT_EQ(unicodeio_isseq("a"), 1);
  EXPECT_EQ(unicodeio_isseq("\xE2\x82\xAC"), 1);
  EXPECT_EQ(unicodeio_isseq("\xE2\x82"), 0);
  EXPECT_EQ(unicodeio_isseq("\xE2\x41\xAC"), 0);
  EXPECT_EQ(unicodeio_isseq("\x80"), 0);
}

std::vector<int32_t> decode(const std::string &s, uint64_t *consumed, uint64_t *invalid) {
  // No input byte yields more than one code, so size + 1 leaves room for the terminator. The
  // filler -7 makes a missing terminator visible in the check below.
  std::vector<int32_t> out(s.size() + 1, -7);
  uint64_t n = unicodeio_utf8toutf32(s.c_str(), out.data(), consumed, out.size(), invalid);
  EXPECT_EQ(out[n], 0);
  out.resize(n);
  return out;
}

TEST(UnicodeStrings, Utf8ToCodePoints) {
  // Some literals are split in two because a hex escape swallows every hex digit that follows it:
  // "\x80a" would be read as one escape.
  const struct {
    const char *text;
    std::vector<int32_t> codes;
    uint64_t consumed, invalid;
  } cases[] = {
      {"caf\xC3\xA9", {'c', 'a', 'f', 0xE9}, 5, 0},
      {"\x80" "a", {'a'}, 2, 1},                           // stray continuation: skipped
      {"\xC3\x41" "b", {'.', 'b'}, 3, 1},                  // cut: the A goes with it
      {"x\xC3", {'x', '.'}, 2, 1},                         // cut by the end: NUL unconsumed
      {"\xE2\x82", {'.'}, 2, 1},
      {"\xFF\xBF\xBF\xBF\xBF\xBF", {'.'}, 6, 1},           // 0xFE/0xFF lead six bytes here
  };
  for (const auto &c : cases) {
    uint64_t consumed = 0, invalid = 0;
    EXPECT_EQ(decode(c.text, &consumed, &invalid), c.codes) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(invalid, c.invalid) << c.text;
  }
  int32_t small[4];
  // The capacity counts the terminator, so 4 entries hold three codes and a 0.
  EXPECT_EQ(unicodeio_utf8toutf32("abcdef", small, nullptr, 4, nullptr), 3u);
  EXPECT_EQ(small[2], 'c');
  EXPECT_EQ(small[3], 0);
  // A null output asks only for the count: four letters and one two-byte form make 5. With a real
  // buffer, capacity 0 gives 0 instead.
  EXPECT_EQ(unicodeio_utf8toutf32("abcd\xC3\xA9", nullptr, nullptr, 0, nullptr), 5u);
  small[0] = 9;
  EXPECT_EQ(unicodeio_utf8toutf32("abc", small, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(small[0], 9);  // capacity 0 stores nothing
}

// Strict UTF-8: the bounds of every length, and the forms that are refused.
// Each form is walked by the length its lead byte announces.
struct StrictForm {
  const char *seq;
  int32_t code;  // -1: refused
};
// Each sequence must be exactly as long as its lead byte announces, because the tests expect one
// code or one error per entry. The pairs sit on either side of a limit: E0 A0 80 is 0x800, the
// smallest value that needs three bytes, while E0 9F BF would be 0x7FF, which fits in two.
const StrictForm kStrictForms[] = {
    {"\xC2\x80", 0x80},          {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},      {"\xED\x9F\xBF", 0xD7FF},
    {"\xEE\x80\x80", 0xE000},     {"\xEF\xBF\xBF", 0xFFFF},
    {"\xF0\x90\x80\x80", 0x10000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    {"\xC0\x80", -1},            {"\xC1\xBF", -1},            // overlong two-byte forms
    {"\xE0\x80\xAF", -1},        {"\xE0\x9F\xBF", -1},        // overlong three-byte forms
    {"\xF0\x8F\xBF\xBF", -1},                                // overlong four-byte form
    {"\xED\xA0\x80", -1},        {"\xED\xBF\xBF", -1},        // surrogates
    {"\xF4\x90\x80\x80", -1},    {"\xF7\xBF\xBF\xBF", -1},    // above U+10FFFF
    {"\xF8\x88\x80\x80\x80", -1}, {"\xFD\xBF\xBF\xBF\xBF\xBF", -1},  // five and six bytes
};

TEST(UnicodeStrings, OnlyStrictFormsDecode) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (const StrictForm &f : kStrictForms) {
    SCOPED_TRACE(testing::PrintToString(std::string(f.seq)));
    const std::string text = std::string("<") + f.seq + ">";
    uint64_t consumed = 0, invalid = 0;
    // The brackets on both sides show that a refused form is replaced as a whole and that decoding
    // picks up right behind it.
    std::vector<int32_t> want = {'<', f.code < 0 ? '.' : f.code, '>'};
    EXPECT_EQ(decode(text, &consumed, &invalid), want);
    EXPECT_EQ(consumed, text.size());
    EXPECT_EQ(invalid, f.code < 0 ? 1u : 0u);
    EXPECT_EQ(unicodeio_isseq(f.seq), f.code < 0 ? 0 : 1);

    unicodeio_decoder *dec = unicodeio_deccreate(sys, text.c_str());
    EXPECT_EQ(unicodeio_decnext(dec), '<');
    // The cursor reports a refused form as -2, which cannot be mistaken for a code point or for
    // the 0 at the end of the text.
    EXPECT_EQ(unicodeio_decnext(dec), f.code < 0 ? -2 : f.code);
    EXPECT_EQ(unicodeio_decnext(dec), '>');
    unicodeio_decdestroy(dec);

    // File names go through the same decoder: a refused form is a bad name.
    int64_t length = 0, position = 0;
    EXPECT_EQ(sysenv_utf8towide(sys, 0, &length, nullptr, &position, text.c_str()) != 0,
              f.code < 0);
  }
  sysenv_destroy(&sys);
}

TEST(UnicodeStrings, CodePointsToUtf8) {
  const int32_t cafe[] = {'c', 'a', 'f', 0xE9, 0};
  char out[16];
  uint64_t consumed, invalid;
  EXPECT_EQ(unicodeio_utf32toutf8(cafe, out, &consumed, sizeof out, &invalid), 5u);
  EXPECT_STREQ(out, "caf\xC3\xA9");
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(invalid, 0u);
  const int32_t mixed[] = {-1, 0x20AC, 0x7FFFFFFF, 0};
  // The ten bytes are a dot for -1, three for the euro sign and six for 0x7FFFFFFF. The last shows
  // that this direction also writes values above U+10FFFF, which the strict decoder would refuse.
  EXPECT_EQ(unicodeio_utf32toutf8(mixed, out, &consumed, sizeof out, &invalid), 10u);
  EXPECT_STREQ(out, ".\xE2\x82\xAC\xFD\xBF\xBF\xBF\xBF\xBF");
  EXPECT_EQ(invalid, 1u);
  EXPECT_EQ(unicodeio_utf32toutf8(mixed, nullptr, nullptr, 0, nullptr), 10u);
  // Room: a single byte must end before capacity - 1, a longer form before capacity - 2.
  const int32_t e[] = {0xE9, 'x', 0};
  // With capacity 3 the two bytes and the terminator would just fit, yet nothing is stored.
  // Capacity 4 takes the whole text of three bytes.
  EXPECT_EQ(unicodeio_utf32toutf8(e, out, &consumed, 3, nullptr), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(unicodeio_utf32toutf8(e, out, &consumed, 4, nullptr), 3u);
  EXPECT_STREQ(out, "\xC3\xA9x");
  EXPECT_EQ(unicodeio_utf32toutf8(e, out, &consumed, 1, nullptr), 0u);  // only the NUL fits
  EXPECT_STREQ(out, "");
}

// Input from a string in reads of at most `chunk` bytes; output into a string,
// taking at most `limit` bytes per call.
struct Io {
  std::string in;
  size_t pos = 0;
  uint64_t chunk = 1 << 20;
  bool lieaboutend = false;  // claims more input while delivering nothing
  std::string out;
  uint64_t limit = UINT64_MAX;
  static uint64_t read(void *h, void *buf, uint64_t n) {
    auto *io = static_cast<Io *>(h);
    // The smallest of the three limits wins, so at the end of the input the callback delivers 0
    // bytes.
    uint64_t take = std::min<uint64_t>({n, io->chunk, io->in.size() - io->pos});
    std::memcpy(buf, io->in.data() + io->pos, take);
    io->pos += take;
    return take;
  }
  static uint64_t write(void *h, const void *data, uint64_t n) {
    auto *io = static_cast<Io *>(h);
    // A count smaller than n is how a failing device is imitated; the stream turns it into an I/O
    // error.
    uint64_t take = std::min(n, io->limit);
    io->out.append(static_cast<const char *>(data), take);
    return take;
  }
  static int32_t ateof(void *h) {
    auto *io = static_cast<Io *>(h);
    return !io->lieaboutend && io->pos >= io->in.size();
  }
};

class UnicodeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    // The callbacks get the address of io, so a test may assign a fresh Io to it between streams
    // without creating the callbacks anew.
    cb = ioutils_cbcreate(sys, &io, Io::read, Io::write, Io::ateof);
    st = unicodeio_create(sys, cb);
    ASSERT_NE(st, nullptr);
  }
  void TearDown() override {
    // The stream goes first, since it was created on top of the callbacks, and the environment
    // that both came from goes last.
    unicodeio_destroy(st);
    ioutils_cbdestroy(cb);
    sysenv_destroy(&sys);
  }
  std::vector<int32_t> readall(uint64_t step = 1000) {
    std::vector<int32_t> all;
    std::vector<int32_t> buf(step);
    for (;;) {
      uint64_t n = unicodeio_read(st, buf.data(), step);
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
      // A short read means the end of the input or an error, and the caller tells them apart by
      // st->state. When the text length is a multiple of step, one more read returning 0 ends the
      // loop.
      if (n < step) break;
    }
    return all;
  }
  sysenv *sys = nullptr;
  Io io;
  ioutils_callbacks *cb = nullptr;
  unicodeio_stream *st = nullptr;
};

TEST_F(UnicodeStream, SequencesAcrossBufferBoundaries) {
  // The euro sign straddles the end of the first 4096-byte buffer.
  io.in = std::string(4095, 'a') + "\xE2\x82\xAC" + "z" + "\xC3\xA9";
  std::vector<int32_t> got = readall();
  ASSERT_EQ(got.size(), 4098u);
  EXPECT_EQ(got[4094], 'a');
  EXPECT_EQ(got[4095], 0x20AC);
  EXPECT_EQ(got[4096], 'z');
  EXPECT_EQ(got[4097], 0xE9);
  EXPECT_EQ(st->state, UTF8STATE_EOF);
  EXPECT_EQ(unicodeio_ateof(st), 1);
  EXPECT_STREQ(unicodeio_statename(st), "UTF8STATE_EOF");
}

TEST_F(UnicodeStream, EveryFormSplitAtEveryPointOfTheBuffer) {
  // Strict forms decode and refused forms stop the stream, wherever a read
  // ends inside them; after recovery reading goes on behind the form.
  for (const StrictForm &form : kStrictForms) {
    const std::string seq = form.seq;
    SCOPED_TRACE(testing::PrintToString(seq));
    for (size_t split = 1; split < seq.size(); ++split) {
      // The stream keeps buffered bytes and a state, so every case needs a new one. Destroying the
      // old one first avoids a leak, and TearDown frees the last.
      unicodeio_destroy(st);
      io = Io();
      // Exactly split bytes of the form end up in the first buffer and the rest in the second.
      // With split 1 a three-byte form has its lead byte last in the buffer.
      io.in = std::string(UNICODEIO_BUFSIZE - split, 'a') + seq + "z";
      st = unicodeio_create(sys, cb);
      std::vector<int32_t> got = readall();
      if (form.code >= 0) {
        // The letters before the form are followed by two more codes, the form itself and the z.
        ASSERT_EQ(got.size(), UNICODEIO_BUFSIZE - split + 2) << split;
        EXPECT_EQ(got[UNICODEIO_BUFSIZE - split], form.code) << split;
        EXPECT_EQ(got.back(), 'z');
      } else {
        EXPECT_EQ(got.size(), UNICODEIO_BUFSIZE - split) << split;
        EXPECT_EQ(st->state, UTF8STATE_ERR_UTF8) << split;
        EXPECT_EQ(unicodeio_recover(st), UTF8STATE_OK);
        EXPECT_EQ(readall(), std::vector<int32_t>{'z'});
      }
      EXPECT_EQ(st->state, UTF8STATE_EOF);

      // The same form cut short by the end of the input.
      unicodeio_destroy(st);
      io = Io();
      // The input ends exactly at the buffer's end, inside the form. Even a form that would be
      // refused when complete must then report a premature end, not a bad sequence.
      io.in = std::string(UNICODEIO_BUFSIZE - split, 'a') + seq.substr(0, split);
      st = unicodeio_create(sys, cb);
      EXPECT_EQ(readall().size(), UNICODEIO_BUFSIZE - split);
      EXPECT_EQ(st->state, UTF8STATE_ERR_PREMATURE_END) << split;
    }
  }
}

TEST_F(UnicodeStream, OneByteReads) {
  // Every sequence now needs several refills. Reading in steps of 2 also splits the three codes
  // over two calls, so decoding must resume between them.
  io.chunk = 1;
  io.in = "\xF0\x9F\x98\x80-\xC3\xA9";
  std::vector<int32_t> want = {0x1F600, '-', 0xE9};
  EXPECT_EQ(readall(2), want);
  EXPECT_EQ(utf8reader_getstate(st), UTF8STATE_EOF);
}

TEST_F(UnicodeStream, InvalidInputAndRecovery) {
  // The before codes arrive ahead of the error, and the after codes follow recovery. In the second
  // case the A that cut the sequence short is kept, unlike in the string conversion, where it is
  // lost with its lead byte. A run of stray continuation bytes is skipped in one recovery.
  const struct {
    std::string in;
    std::vector<int32_t> before;
    int32_t state, recovered;
    std::vector<int32_t> after;
  } cases[] = {
      {"a\x80\x80" "b", {'a'}, UTF8STATE_ERR_UTF8, UTF8STATE_OK, {'b'}},
      {"a\xC3" "Ab", {'a'}, UTF8STATE_ERR_UTF8, UTF8STATE_OK, {'A', 'b'}},
      {"\xFE" "x", {}, UTF8STATE_ERR_UTF8, UTF8STATE_OK, {'x'}},
      {"ab\xE2\x82", {'a', 'b'}, UTF8STATE_ERR_PREMATURE_END, UTF8STATE_EOF, {}},
      {"a\x80", {'a'}, UTF8STATE_ERR_UTF8, UTF8STATE_EOF, {}},
      {std::string(4095, 'a') + "\xE2" "A", std::vector<int32_t>(4095, 'a'), UTF8STATE_ERR_UTF8,
       UTF8STATE_OK, {'A'}},
      {std::string(4095, 'a') + "\xBF" "A", std::vector<int32_t>(4095, 'a'), UTF8STATE_ERR_UTF8,
       UTF8STATE_OK, {'A'}},
  };
  for (const auto &c : cases) {
    unicodeio_destroy(st);
    io = Io();
    io.in = c.in;
    st = unicodeio_create(sys, cb);
    EXPECT_EQ(readall(), c.before);
    EXPECT_EQ(st->state, c.state);
    EXPECT_EQ(unicodeio_read(st, nullptr, 5), 0u);  // nothing happens in an error state
    EXPECT_EQ(unicodeio_recover(st), c.recovered);
    if (c.recovered == UTF8STATE_OK) {
      EXPECT_EQ(readall(), c.after);
      EXPECT_EQ(st->state, UTF8STATE_EOF);
    }
  }
}

TEST_F(UnicodeStream, ReadThatDeliversNothingBeforeTheEnd) {
  io.in = "";
  // The end callback denies the end while reads deliver nothing. The stream must give up with an
  // error here, as waiting for more data would never finish.
  io.lieaboutend = true;
  int32_t c;
  EXPECT_EQ(unicodeio_read(st, &c, 1), 0u);
  EXPECT_EQ(st->state, UTF8STATE_ERR_PREMATURE_END);
  EXPECT_STREQ(unicodeio_statename(st), "UTF8STATE_ERR_PREMATURE_END");
}

TEST_F(UnicodeStream, Writing) {
  std::vector<int32_t> text;
  std::string expect;
  // Three thousand three-byte codes and one letter make 9001 bytes, so the output runs well past
  // 4096 bytes.
  for (int i = 0; i < 3000; ++i) {
    text.push_back(0x20AC);
    expect += "\xE2\x82\xAC";
  }
  text.push_back(INT32_MIN + 'A');  // negative, bit 28 clear: written as its low byte
  expect += 'A';
  EXPECT_EQ(unicodeio_write(st, text.data(), text.size()), text.size());
  EXPECT_EQ(io.out, expect);

  io.out.clear();
  const int32_t bad[] = {'a', 'b', 0x10000000, 'c'};
  // The count covers the codes before the illegal one, and those two have already reached the
  // output.
  EXPECT_EQ(unicodeio_write(st, bad, 4), 2u);
  EXPECT_EQ(io.out, "ab");
  EXPECT_EQ(st->state, UTF8STATE_ERR_ILLEGAL_UNICODE);
  // The error is sticky: even a valid code is refused until the stream is recovered.
  EXPECT_EQ(unicodeio_write(st, bad + 3, 1), 0u);
  EXPECT_EQ(unicodeio_recover(st), UTF8STATE_OK);
  EXPECT_EQ(unicodeio_write(st, bad + 3, 1), 1u);
  EXPECT_EQ(io.out, "abc");

  io.limit = 1;
  EXPECT_EQ(unicodeio_write(st, bad, 2), 0u);
  EXPECT_EQ(st->state, UTF8STATE_ERR_IO);
  // An I/O error, unlike a bad code, survives recovery.
  EXPECT_EQ(unicodeio_recover(st), UTF8STATE_ERR_IO);
}

TEST(UnicodeCursor, DecoderAndEncoder) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  unicodeio_decoder *dec = unicodeio_deccreate(sys, "\xE2\x82\xAC" "\x80" "a\xC3" "b\xC3");
  ASSERT_NE(dec, nullptr);
  // The second C3 takes the b with it, so the two give a single -2, and the last C3 is cut by the
  // end of the text. After that the cursor keeps returning 0.
  const int32_t want[] = {0x20AC, -2, 'a', -2, -2, 0, 0};
  for (int32_t w : want) EXPECT_EQ(unicodeio_decnext(dec), w);
  unicodeio_decreset(dec);
  EXPECT_EQ(unicodeio_decnext(dec), 0x20AC);
  unicodeio_decdestroy(dec);

  const int32_t items[] = {0xE9, 0x10000000, 'z', 0x20AC, 0};
  unicodeio_encoder *enc = unicodeio_enccreate(sys, items);
  ASSERT_NE(enc, nullptr);
  // Bytes come back as signed values: C3 is 195 - 256 = -61. The error mark -2 would be byte FE,
  // which no encoded form contains.
  const int32_t bytes[] = {-61, -87, -2, 'z', -30, -126, -84, 0, 0};  // C3 A9, E2 82 AC
  for (int32_t b : bytes) EXPECT_EQ(unicodeio_encnext(enc), b);
  unicodeio_encreset(enc);
  EXPECT_EQ(unicodeio_encnext(enc), -61);
  unicodeio_encdestroy(enc);
  sysenv_destroy(&sys);
}

}  // namespace unicodeio_test_cpp
