/*
 * Tests a buffered character reader, look-ahead cursors on top of it, and growable text tokens
 * with their pool. Bytes flow from a string through read callbacks into a chain of chunks; the
 * reader consumes them, while a cursor runs ahead on the same chain until its position is
 * committed to the reader. The string source counts its read calls, which lets a test prove that
 * moving over buffered chunks fetches nothing again. Objects are destroyed in reverse order of
 * creation, with the environment last.
 */
#include "cpub/ioutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cpub/sysenv.h"

namespace ioutils_test_cpp {

// Input from a string, counting the read calls.
struct Input {
  std::string data;
  size_t pos = 0;
  int reads = 0;
  // Hands out at most what is left, so the last call may return less than n and a call at the end
  // returns 0.
  static uint64_t read(void *h, void *buf, uint64_t n) {
    auto *in = static_cast<Input *>(h);
    ++in->reads;
    uint64_t take = std::min<uint64_t>(n, in->data.size() - in->pos);
    std::memcpy(buf, in->data.data() + in->pos, take);
    in->pos += take;
    return take;
  }
  static int32_t ateof(void *h) {
    auto *in = static_cast<Input *>(h);
    return in->pos >= in->data.size();
  }
};

// The step of 7 visits every letter once in 26 bytes, and i / 26 shifts the next row by one, so
// the text repeats only after 676 bytes. A misplaced chunk therefore shows up as a mismatch. The
// output holds lowercase letters only.
std::string pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    // The callbacks get the address of the fixture's own Input, so a test can set its data and
    // watch its counter while the reader runs.
    cb = ioutils_cbcreate(sys, &in, Input::read, nullptr, Input::ateof);
    ASSERT_NE(cb, nullptr);
  }
  void TearDown() override {
    // The cursor goes before the reader whose chunks it walks, and the callbacks go after the
    // reader that uses them. In tests that open no cursor, cur is still null here.
    ioutils_curdestroy(cur);
    ioutils_rddestroy(rd);
    ioutils_cbdestroy(cb);
    sysenv_destroy(&sys);
  }
  void open(const std::string &text) {
    // The data must be in place before the reader is created, since the reader already knows at
    // creation whether the input is empty: EmptyInput finds eof set before it reads anything.
    in.data = text;
    rd = ioutils_rdcreate(sys, cb);
    ASSERT_NE(rd, nullptr);
  }
  int32_t count() {
    int32_t c;
    ioutils_rdpos(rd, &c, nullptr);
    return c;
  }
  int32_t line() {
    int32_t l;
    ioutils_rdpos(rd, nullptr, &l);
    return l;
  }
  sysenv *sys = nullptr;
  Input in;
  ioutils_callbacks *cb = nullptr;
  ioutils_reader *rd = nullptr;
  ioutils_cursor *cur = nullptr;
};

TEST_F(Reader, EmptyInput) {
  open("");
  EXPECT_EQ(rd->eof, 1);
  EXPECT_EQ(ioutils_rdgetc(rd), -1);
  EXPECT_EQ(ioutils_rdpeekc(rd), -1);
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(ioutils_rdcolumn(rd, nullptr), 1);
  EXPECT_EQ(ioutils_rdcreate(sys, nullptr), nullptr);
}

TEST_F(Reader, CountsLinesAndColumns) {
  open("a\nb\xFF");
  EXPECT_EQ(ioutils_rdgetc(rd), 'a');
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(ioutils_rdcolumn(rd, nullptr), 2);
  EXPECT_EQ(ioutils_rdgetc(rd), '\n');
  EXPECT_EQ(ioutils_rdpeekc(rd), 'b');
  EXPECT_EQ(ioutils_rdgetc(rd), 'b');
  EXPECT_EQ(line(), 2);
  EXPECT_EQ(ioutils_rdcolumn(rd, nullptr), 2);
  // Bytes come back as 0 to 255, so 0xFF is 255 and cannot be mistaken for the -1 that marks the
  // end.
  EXPECT_EQ(ioutils_rdgetc(rd), 0xFF);
  EXPECT_EQ(ioutils_rdgetc(rd), -1);
  EXPECT_EQ(count(), 4);
  // Pushing back a newline takes the line from 2 to 1, sets the column to 1 and clears eof,
  // although the source itself is exhausted.
  ASSERT_EQ(ioutils_rdungetc(rd, '\n'), 0);
  EXPECT_EQ(line(), 1);
  EXPECT_EQ(ioutils_rdcolumn(rd, nullptr), 1);
  EXPECT_EQ(rd->eof, 0);
  EXPECT_EQ(ioutils_rdgetc(rd), '\n');
}

TEST_F(Reader, ReadsAcrossChunksAndPushesBack) {
  std::string text = pattern(40000);
  open(text);
  std::string got;
  for (int c; (c = ioutils_rdgetc(rd)) >= 0;) got += static_cast<char>(c);
  EXPECT_EQ(got, text);
  EXPECT_EQ(count(), 40000);

  // 20,000 bytes pushed back one by one come out in reverse order, across two
  // push-back chunks.
  std::string back = pattern(20000);
  for (char c : back) ASSERT_EQ(ioutils_rdungetc(rd, static_cast<unsigned char>(c)), 0);
  std::string again;
  for (int c; (c = ioutils_rdgetc(rd)) >= 0;) again += static_cast<char>(c);
  EXPECT_EQ(again, std::string(back.rbegin(), back.rend()));

  // A string is pushed back so that it reads forwards again, unlike the single bytes above. The
  // match only looks: 'x' is still the next character afterwards.
  ASSERT_EQ(ioutils_rdungets(rd, "xyz"), 0);
  EXPECT_EQ(ioutils_rdmatch(rd, "xyz"), 1);
  EXPECT_EQ(ioutils_rdgetc(rd), 'x');
  EXPECT_EQ(ioutils_rdungets(rd, ""), 0);
}

TEST_F(Reader, MatchAcrossTheChunkEndKeepsEveryByte) {
  std::string text = pattern(IOUTILS_CHUNKSIZE + 100);
  open(text);
  ioutils_rdskip(rd, IOUTILS_CHUNKSIZE - 3);
  EXPECT_EQ(count(), 0);  // skipping leaves the counters alone
  // These 10 bytes straddle the boundary: 3 end the first chunk and 7 start the next.
  std::string ahead = text.substr(IOUTILS_CHUNKSIZE - 3, 10);
  EXPECT_EQ(ioutils_rdmatch(rd, ahead.c_str()), 1);
  // The pattern has no '!', so the comparison fails only at its eleventh byte, after looking into
  // the second chunk. The loop below proves that neither outcome consumed anything.
  EXPECT_EQ(ioutils_rdmatch(rd, (ahead + "!").c_str()), 0);
  EXPECT_EQ(ioutils_rdmatch(rd, ""), 1);
  std::string rest;
  for (int c; (c = ioutils_rdgetc(rd)) >= 0;) rest += static_cast<char>(c);
  EXPECT_EQ(rest, text.substr(IOUTILS_CHUNKSIZE - 3));
  EXPECT_EQ(ioutils_rdmatch(rd, "a"), 0);  // end of input: no match
}

TEST_F(Reader, CursorLooksAheadAndCommits) {
  std::string text = pattern(50000);
  open(text);
  EXPECT_EQ(ioutils_rdgetc(rd), text[0]);
  cur = ioutils_curcreate(sys, rd);
  ASSERT_NE(cur, nullptr);
  // The reader has consumed text[0], so the cursor starts at index 1 and ends with a count of
  // 40001.
  for (int i = 1; i <= 40000; ++i) ASSERT_EQ(ioutils_curgetc(cur), text[i]);
  // The chain grew by two chunks behind the reader's.
  int chunks = 0;
  for (ioutils_chunk *c = rd->chunk; c; c = ioutils_chunknext(c)) ++chunks;
  EXPECT_EQ(chunks, 3);
  int reads = in.reads;

  ioutils_curback(cur, 5);
  int32_t ccount;
  ioutils_curpos(cur, &ccount, nullptr);
  EXPECT_EQ(ccount, 40001 - 5);
  // Backing up 5 from 40001 makes index 39996 the next one read; that read moves the cursor to
  // 39997, the base for the next step back.
  EXPECT_EQ(ioutils_curgetc(cur), text[39996]);
  ioutils_curback(cur, 30000);  // crosses back over two chunk boundaries
  EXPECT_EQ(ioutils_curgetc(cur), text[39997 - 30000]);
  int32_t at;
  // The position is tested before the read, so the cursor stops at exactly 40001 and never asks
  // for a byte beyond it. The commit below relies on that position.
  do {
    ioutils_curpos(cur, &at, nullptr);
  } while (at < 40001 && ioutils_curgetc(cur) >= 0);
  EXPECT_EQ(in.reads, reads);  // moving over read chunks reads nothing

  ioutils_rdcommit(rd, cur);
  EXPECT_EQ(count(), 40001);
  EXPECT_EQ(ioutils_chunkisfirst(rd->chunk), 1);  // the chunks before the cursor's are freed
  EXPECT_EQ(ioutils_rdgetc(rd), text[40001]);
  EXPECT_EQ(in.reads, reads);  // the reader reuses what the cursor read

  // The reader has since moved to 40002, one past the committed cursor. The oversized step is
  // clamped to the reader's position, which is where a fresh cursor starts.
  ioutils_curback(cur, 1000000);  // more than it is ahead: back to the reader
  ioutils_cursor *other = ioutils_curcreate(sys, rd);
  EXPECT_EQ(ioutils_curequal(cur, other), 1);
  EXPECT_EQ(ioutils_curgetc(other), text[40002]);
  ioutils_curcopy(cur, other);
  EXPECT_EQ(ioutils_curequal(cur, other), 1);
  ioutils_curdestroy(other);
  EXPECT_EQ(ioutils_curreset(cur), 0);

  while (ioutils_curgetc(cur) >= 0) {
  }
  EXPECT_EQ(cur->eof, 1);
  EXPECT_EQ(ioutils_curgetc(cur), -1);
}

class Token : public ::testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    tok = ioutils_tokcreate(sys);
    ASSERT_NE(tok, nullptr);
  }
  void TearDown() override {
    ioutils_tokdestroy(tok);
    sysenv_destroy(&sys);
  }
  // A failed ASSERT in this helper returns from the helper only; the calling test carries on.
  void set(const char *text) {
    ioutils_tokclear(tok);
    ASSERT_EQ(ioutils_tokappend(tok, text), 0);
  }
  sysenv *sys = nullptr;
  ioutils_token *tok = nullptr;
};

TEST_F(Token, EditsAndText) {
  set("  12 ");
  ioutils_toktrim(tok);
  EXPECT_EQ(ioutils_toklen(tok), 2u);
  EXPECT_STREQ(ioutils_toktext(tok), "12");
  // The code array stays zero-terminated after trimming, as it does after the pop below.
  EXPECT_EQ(tok->codes[2], 0);
  set("MiXeD");
  ioutils_tokupper(tok);
  EXPECT_STREQ(ioutils_toktext(tok), "MIXED");
  ioutils_toklower(tok);
  EXPECT_STREQ(ioutils_toktext(tok), "mixed");
  EXPECT_EQ(ioutils_tokpop(tok), 'd');
  EXPECT_EQ(tok->codes[4], 0);
  set("");
  EXPECT_EQ(ioutils_tokpop(tok), -1);
  set("   ");
  ioutils_toktrim(tok);
  EXPECT_EQ(ioutils_toklen(tok), 0u);
  // Growing past the initial capacity and past the text buffer.
  std::string longer(1500, 'x');
  set(longer.c_str());
  EXPECT_GE(tok->capacity, 1500u);
  EXPECT_EQ(std::string(ioutils_toktext(tok)), longer);
}

TEST_F(Token, Numbers) {
  // A number needs no digits here: empty text, blanks and a lone sign pass. Blanks around the
  // number are accepted, but a blank between digits is not.
  const struct {
    const char *text;
    int32_t isint;
  } ints[] = {{"+12  ", 1}, {"12a", 0}, {"", 1}, {"  ", 1}, {"-", 1}, {" -7", 1}, {"1 2", 0}};
  for (const auto &c : ints) {
    set(c.text);
    EXPECT_EQ(ioutils_tokisint(tok), c.isint) << c.text;
  }
  int32_t i;
  int64_t l;
  set("  -42x");
  // Leading blanks are skipped and conversion stops at the first non-digit, so the trailing x does
  // no harm.
  EXPECT_EQ(ioutils_toktoint(tok, &i), 0);
  EXPECT_EQ(i, -42);
  set("9000000000");
  ioutils_toktolong(tok, &l);
  EXPECT_EQ(l, 9000000000);

  // An infinity spelled "-INF" or " Inf" is reported as its sign, -1.0 or 1.0, with the flag set.
  // "+inf" yields the floating-point INFINITY with the flag at 0, and text that is no number
  // yields 0.0 while the call still returns 1.
  const struct {
    const char *text;
    double value;
    int32_t isinf;
  } dbl[] = {{"-INF", -1.0, 1}, {" Inf", 1.0, 1}, {"+inf", INFINITY, 0},
             {" 2.5e3", 2500.0, 0}, {"0.1", 0.1, 0}, {"x", 0.0, 0}};
  for (const auto &c : dbl) {
    set(c.text);
    double v;
    // Starts at a value no row expects, so a call that leaves the flag unwritten fails.
    int32_t inf = -1;
    EXPECT_EQ(ioutils_toktodouble(tok, &v, &inf), 1);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(inf, c.isinf) << c.text;
  }
}

TEST(TokenPool, ReusesReleasedBuffers) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ioutils_tokenpool *pool = ioutils_poolcreate(sys);
  ASSERT_NE(pool, nullptr);
  ioutils_token *t[11];
  for (auto &p : t) ASSERT_EQ(ioutils_poolacquire(pool, &p), 0);
  EXPECT_EQ(pool->capacity, 20u);
  ioutils_token *last = t[10];
  // Leaves content in the token before its release, so the checks below show that a reused buffer
  // comes back empty and terminated.
  ioutils_tokpush(last, 'q');
  ioutils_poolrelease(pool, &t[10]);
  EXPECT_EQ(t[10], nullptr);
  ioutils_token *again;
  ASSERT_EQ(ioutils_poolacquire(pool, &again), 0);
  EXPECT_EQ(again, last);
  EXPECT_EQ(ioutils_toklen(again), 0u);
  EXPECT_EQ(again->codes[0], 0);
  ioutils_pooldestroy(pool);
  sysenv_destroy(&sys);
}

}  // namespace ioutils_test_cpp
