// The MPS line reader: significant lines and their numbers, trimming, the
// fixed columns of both fixed forms, free tokens, and section headers.
#include "api/readmps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpub/dtoaenv.h"
#include "cpub/sysenv.h"

namespace readmps_test {

// Lines handed out one by one.
struct Lines {
  std::vector<std::string> lines;
  size_t next = 0;
  static int32_t source(void *h, int64_t capacity, int64_t *length, char *buffer) {
    auto *l = static_cast<Lines *>(h);
    if (l->next == l->lines.size()) return 1;
    const std::string &s = l->lines[l->next++];
    const size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int64_t>(n);
    return 0;
  }
  // The same in place: each line in storage of its own, exactly as long as
  // the reader may use (ASan sees any read past it), its slack not zeros.
  std::vector<std::vector<char>> held;
  static int32_t view(void *h, int64_t capacity, int64_t *length, char **line) {
    auto *l = static_cast<Lines *>(h);
    if (l->next == l->lines.size()) return 1;
    const std::string &s = l->lines[l->next++];
    const size_t n = std::min(s.size(), static_cast<size_t>(capacity - 1));
    std::vector<char> &at = l->held.emplace_back(n + 1 + READMPS_SLACK, 'J');
    std::memcpy(at.data(), s.data(), n);
    at[n] = '\0';
    *line = at.data();
    *length = static_cast<int64_t>(n);
    return 0;
  }
  // Or all lines in one text, each but the last ended by a line feed: shown
  // as windows (their slack not zeros), and line by line where the reader
  // asks, a line cut at the capacity going on as the next.
  std::vector<char> text;
  size_t at = 0;
  void join() {
    for (size_t k = 0; k < lines.size(); ++k) {
      text.insert(text.end(), lines[k].begin(), lines[k].end());
      if (k + 1 < lines.size()) text.push_back('\n');
    }
    text.insert(text.end(), READMPS_SLACK, 'J');
  }
  size_t size() const { return text.size() - READMPS_SLACK; }
  static void window(void *h, int64_t taken, char **begin, int64_t *avail) {
    auto *l = static_cast<Lines *>(h);
    l->at += static_cast<size_t>(taken);
    *begin = l->text.data() + l->at;
    *avail = static_cast<int64_t>(l->size() - l->at);
  }
  static int32_t textview(void *h, int64_t capacity, int64_t *length, char **line) {
    auto *l = static_cast<Lines *>(h);
    if (l->at == l->size()) return 1;
    const char *from = l->text.data() + l->at;
    const size_t rest = l->size() - l->at;
    const void *nl = std::memchr(from, '\n', rest);
    const size_t whole = nl ? static_cast<size_t>(static_cast<const char *>(nl) - from) : rest;
    const size_t n = std::min(whole, static_cast<size_t>(capacity - 1));
    std::vector<char> &at = l->held.emplace_back(n + 1 + READMPS_SLACK, 'J');
    std::memcpy(at.data(), from, n);
    at[n] = '\0';
    l->at += n + (n == whole && nl ? 1 : 0);
    *line = at.data();
    *length = static_cast<int64_t>(n);
    return 0;
  }
};

// How lines reach the reader.
enum Mode { kCopied, kInPlace, kWindow };

// Every case runs with lines copied into the reader, with lines in place,
// and with lines cut by the reader from windows of the text.
class LineReader : public testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    dtoa = dtoaenv_create(sys);
    ASSERT_NE(dtoa, nullptr);
  }
  void TearDown() override {
    readmps_free(&rec);
    dtoaenv_destroy(&dtoa);
    sysenv_destroy(&sys);
  }
  void open(int32_t form, std::vector<std::string> lines, int32_t debug = 0) {
    readmps_free(&rec);
    src = Lines{std::move(lines), 0, {}, {}, 0};
    rec = readmps_create(sys, dtoa, form, 80, debug, &src, Lines::source);
    ASSERT_NE(rec, nullptr);
    if (GetParam() == kInPlace) readmps_setview(rec, Lines::view);
    if (GetParam() == kWindow) {
      src.join();
      readmps_setview(rec, Lines::textview);
      readmps_setwindow(rec, Lines::window);
    }
  }
  // Splits the next line of section code.
  int32_t split(int32_t code) {
    EXPECT_EQ(readmps_nextline(rec), READMPS_OK);
    return readmps_readfields(rec, code, &f1, &f2, &f3, &f4, &f5, &f6);
  }
  sysenv *sys = nullptr;
  dtoaenv *dtoa = nullptr;
  readmps *rec = nullptr;
  Lines src;
  const char *f1 = nullptr, *f2 = nullptr, *f3 = nullptr, *f5 = nullptr;
  double f4 = 0, f6 = 0;
};

TEST_P(LineReader, SkipsEmptyAndCommentLinesButCountsThem) {
  open(READMPS_FREE, {"", "* comment", "ROWS   ", "    ", ""}, 1);
  EXPECT_EQ(readmps_nextline(rec), READMPS_OK);
  EXPECT_EQ(readmps_linenumber(rec), 3);
  EXPECT_STREQ(rec->line, "ROWS ");  // one trailing blank stays
  EXPECT_STREQ(readmps_debugline(rec), "ROWS   ");
  EXPECT_EQ(readmps_nextline(rec), READMPS_OK);
  EXPECT_STREQ(rec->line, " ");  // blanks only: a data line
  EXPECT_EQ(readmps_nextline(rec), READMPS_EOF);
}

TEST_P(LineReader, FixedColumns) {
  const struct {
    int32_t form, code;
    const char *line;
    int32_t result;
    const char *f1, *f2, *f3;
    double f4;
    const char *f5;
    double f6;
  } cases[] = {
      {0, READMPS_ROWS, " N  COST", 0, "N", "COST", "", 0, "", 0},
      {0, READMPS_ROWS, " N COST", READMPS_FIELD1, "", "", "", 0, "", 0},
      {0, READMPS_ROWS, " L  ABCDEFGHI", 0, "L", "ABCDEFGHI", "", 0, "", 0},
      {0, READMPS_ROWS, " L  ABCDEFGHIJ", READMPS_FIELD2, "", "", "", 0, "", 0},
      {0, READMPS_COLUMNS, "    X         R                 1.5    S                 -2",
       0, "", "X", "R", 1.5, "S", -2},
      {0, READMPS_COLUMNS, "    MARKER    'MARKER'                 'INTORG'", 0, "", "MARKER",
       "'MARKER'", 0, "'INTORG'", 0},
      {0, READMPS_RHS, "    RHS       R", READMPS_FIELD4, "", "", "", 0, "", 0},
      {0, READMPS_BOUNDS, " FR BND       X", 0, "FR", "BND", "X", 0, "", 0},
      {0, READMPS_BOUNDS, " UP BND       X", READMPS_FIELD4, "", "", "", 0, "", 0},
      {0, READMPS_COLUMNS, "    X         R                 1.000001", READMPS_FIELD4, "", "",
       "", 0, "", 0},
      {1, READMPS_COLUMNS, "    X         R                 1.000001", 0, "", "X", "R",
       1.000001, "", 0},
      {0, READMPS_COLUMNS, "    X         R                    .", 0, "", "X", "R", 0, "", 0},
      {0, READMPS_COLUMNS, "    X         R                  1x", READMPS_FIELD4, "", "", "", 0,
       "", 0},
      {0, READMPS_COLUMNS, "    X\tY     R                 1", READMPS_TAB2, "", "", "", 0, "", 0},
      {0, READMPS_COLUMNS, "    X         R\tS              1", READMPS_TAB3, "", "", "", 0, "", 0},
      {0, READMPS_COLUMNS, "    X         R                 1    S", READMPS_FIELD5, "", "", "",
       0, "", 0},
      {0, READMPS_COLUMNS, "NAME", READMPS_HEADER, "", "", "", 0, "", 0},
  };
  for (const auto &c : cases) {
    open(c.form, {c.line});
    const int32_t r = split(c.code);
    EXPECT_EQ(r, c.result) << c.line;
    if (r != 0 || c.result != 0) continue;
    EXPECT_STREQ(f1, c.f1) << c.line;
    EXPECT_STREQ(f2, c.f2) << c.line;
    EXPECT_STREQ(f3, c.f3) << c.line;
    EXPECT_EQ(f4, c.f4) << c.line;
    EXPECT_STREQ(f5, c.f5) << c.line;
    EXPECT_EQ(f6, c.f6) << c.line;
  }
}

TEST_P(LineReader, FreeTokens) {
  open(READMPS_FREE, {" X\tR  1e3 S -.5 extra", " UP BND X 4", " M 'MARKER' 'INTEND'",
                      " X R", " X R one", " K\tZ"});
  EXPECT_EQ(split(READMPS_COLUMNS), 0);
  EXPECT_STREQ(f2, "X");
  EXPECT_STREQ(f3, "R");
  EXPECT_EQ(f4, 1000);
  EXPECT_STREQ(f5, "S");
  EXPECT_EQ(f6, -0.5);
  EXPECT_EQ(split(READMPS_BOUNDS), 0);
  EXPECT_STREQ(f1, "UP");
  EXPECT_STREQ(f3, "X");
  EXPECT_EQ(split(READMPS_COLUMNS), 0);
  EXPECT_STREQ(f5, "'INTEND'");
  EXPECT_EQ(split(READMPS_COLUMNS), 0);  // no value: 0, never a fault
  EXPECT_EQ(f4, 0);
  EXPECT_EQ(split(READMPS_COLUMNS), READMPS_FIELD4);
  EXPECT_EQ(split(READMPS_CSECTION), READMPS_FIELD3);
  // Long names and long runs of blanks and tabs.
  open(READMPS_FREE, {" LONG_COLUMN_NAME_X1234 \t \t        \t    ROW_NAME_SEVENTEEN 123456789.125\t\t\tS"});
  EXPECT_EQ(split(READMPS_COLUMNS), 0);
  EXPECT_STREQ(f2, "LONG_COLUMN_NAME_X1234");
  EXPECT_STREQ(f3, "ROW_NAME_SEVENTEEN");
  EXPECT_EQ(f4, 123456789.125);
  EXPECT_STREQ(f5, "S");
}

// Free-form lines of random tokens between random runs of blanks and tabs,
// some shorter and some longer than the 64 bytes whose masks find tokens:
// every line splits into the tokens it was made of.
TEST_P(LineReader, FreeTokensOfLinesAroundSixtyFourBytes) {
  uint64_t seed = 12345;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  auto gap = [&] {
    std::string g;
    for (uint64_t k = 1 + next(6); k > 0; --k) g += next(3) ? ' ' : '\t';
    return g;
  };
  auto word = [&](uint64_t n) {
    std::string w;
    for (; n > 0; --n) w += static_cast<char>('A' + next(26));
    return w;
  };
  for (int32_t trial = 0; trial < 300; ++trial) {
    const std::string name = word(1 + next(14)), row = word(1 + next(14)),
                      other = word(1 + next(14));
    const std::string value = std::to_string(next(100000)) + "." + std::to_string(next(1000)),
                      second = "-" + std::to_string(next(1000));
    std::string line = " " + gap() + name + gap() + row + gap() + value;  // data: a blank first
    const bool five = next(2) != 0;
    if (five) line += gap() + other + gap() + second;
    // Trailing blanks and tabs, sometimes enough to cross 64 bytes.
    for (uint64_t k = next(3) ? 0 : next(40); k > 0; --k) line += next(4) ? ' ' : '\t';
    open(READMPS_FREE, {line});
    ASSERT_EQ(split(READMPS_COLUMNS), 0) << line;
    EXPECT_STREQ(f2, name.c_str()) << line;
    EXPECT_STREQ(f3, row.c_str()) << line;
    EXPECT_EQ(f4, std::strtod(value.c_str(), nullptr)) << line;
    EXPECT_STREQ(f5, five ? other.c_str() : "") << line;
    EXPECT_EQ(f6, five ? std::strtod(second.c_str(), nullptr) : 0.0) << line;
  }
}

// Numbers are read to the correctly rounded double, whichever way they are
// parsed: the short decimal way near its limits (2^53, 19 digits, 10^22),
// and the general way past them.
TEST_P(LineReader, NumbersRoundCorrectly) {
  const char *texts[] = {"1",          "-0.",        ".5e-3",      "5.",
                         "-.5",        "1E5",        "1e+5",       "0.1",
                         "1e22",       "1e23",       "1e-22",      "3e-23",
                         "9007199254740992", "9007199254740993", "1234567890123456789",
                         "12345678901234567891", "0.30000000000000004441",
                         "2.2250738585072014e-308", "1.7976931348623157e308", "0e999",
                         "-0",         "0000000000.5", "12.",       "4503599627370497.5",
                         "0.1234567890123456789", "1.000000000000000000", "0.0000000000000000000001"};
  for (const char *text : texts) {
    const double expected = std::strtod(text, nullptr);
    open(READMPS_FREE, {std::string(" X R ") + text});
    ASSERT_EQ(split(READMPS_COLUMNS), 0) << text;
    EXPECT_EQ(std::memcmp(&f4, &expected, sizeof f4), 0) << text << " " << f4;
    const std::string fixed = std::string("    X         R         ") + text;
    if (fixed.size() > 36) continue;  // wider than field 4
    open(READMPS_STRICT, {fixed});
    ASSERT_EQ(split(READMPS_COLUMNS), 0) << text;
    EXPECT_EQ(std::memcmp(&f4, &expected, sizeof f4), 0) << text << " " << f4;
  }
}

// Texts that begin like numbers but are none are faults in both forms.
TEST_P(LineReader, NumberFaults) {
  for (const char *text : {"1.5.5", "1-", "--1", "1e", "12x", ".e5", "+"}) {
    open(READMPS_FREE, {std::string(" X R ") + text});
    EXPECT_EQ(split(READMPS_COLUMNS), READMPS_FIELD4) << text;
    open(READMPS_RELAXED, {std::string("    X         R         ") + text});
    EXPECT_EQ(split(READMPS_COLUMNS), READMPS_FIELD4) << text;
  }
}

TEST_P(LineReader, SectionHeaders) {
  const struct {
    int32_t form;
    const char *line;
    int32_t result, code;
    const char *name;
    double number;
    const char *type;
  } cases[] = {
      {0, "RHSVECTOR", 0, READMPS_RHS, "", 0, ""},
      {0, "QSECTION      ROW1", 0, READMPS_QSECTION, "ROW1", 0, ""},
      {0, "QSECTION ROW1", READMPS_FIELD3, -1, "", 0, ""},
      {0, "CSECTION      K1                 0.5   PPOW", 0, READMPS_CSECTION, "K1", 0.5, "PPOW"},
      {2, "CSECTION K1 0.5 PPOW", 0, READMPS_CSECTION, "K1", 0.5, "PPOW"},
      {2, "CSECTION K1 half PPOW", READMPS_FIELD4, -1, "", 0, ""},
      {2, "QCMATRIX\tROW", 0, READMPS_QCMATRIX, "ROW", 0, ""},
      {2, "BOGUS", READMPS_FIELD2, -1, "", 0, ""},
  };
  for (const auto &c : cases) {
    open(c.form, {c.line});
    ASSERT_EQ(readmps_nextline(rec), READMPS_OK);
    int32_t code = -1;
    const char *name = nullptr, *type = nullptr;
    double number = -1;
    EXPECT_EQ(readmps_readsection(rec, &code, &name, &number, &type), c.result) << c.line;
    if (c.result) continue;
    EXPECT_EQ(code, c.code) << c.line;
    EXPECT_STREQ(name, c.name) << c.line;
    EXPECT_EQ(number, c.number) << c.line;
    EXPECT_STREQ(type, c.type) << c.line;
  }
  open(0, {"NAME   a task  ", "ROWS"});
  char buf[32];
  ASSERT_EQ(readmps_nextline(rec), READMPS_OK);
  EXPECT_EQ(readmps_readname(rec, sizeof buf, buf), READMPS_OK);
  EXPECT_STREQ(buf, "a task");
  ASSERT_EQ(readmps_nextline(rec), READMPS_OK);
  EXPECT_EQ(readmps_readname(rec, sizeof buf, buf), READMPS_NOTNAME);
}

// At the end of the input the current line is empty, not the last one.
TEST_P(LineReader, NoLineAfterTheEnd) {
  open(READMPS_STRICT, {" N  COST"});
  ASSERT_EQ(readmps_nextline(rec), READMPS_OK);
  EXPECT_EQ(readmps_nextline(rec), READMPS_EOF);
  EXPECT_STREQ(rec->line, "");
  EXPECT_EQ(readmps_readfields(rec, READMPS_ROWS, &f1, &f2, &f3, &f4, &f5, &f6), READMPS_HEADER);
}

INSTANTIATE_TEST_SUITE_P(CopiedInPlaceAndCut, LineReader,
                         testing::Values(kCopied, kInPlace, kWindow));

}  // namespace readmps_test
