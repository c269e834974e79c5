// The binary archive: exact bytes of small archives, reading in the other
// byte order, streamed values, and the state and format errors.
#include "cpub/baio.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "iostreams.h"

namespace baio_test {

using namespace KVR;
using baio::Reader;
using baio::Writer;
using iotest::PieceReader;
using iotest::StringWriter;

class BaioTest : public testing::Test {
 protected:
  void SetUp() override { sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { sysenv_destroy(&sys); }
  // Builds the string byte by byte because expected archives contain zeros, at which a string made
  // from a plain literal would end.
  static std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
  }
  sysenv *sys = nullptr;
};

TEST_F(BaioTest, FixturesMatchByteForByte) {
  // The end mark has the shape of an entry whose name and format are both empty.
  const std::string magic = "KVRB", end = bytes({0, 0});
  {
    // With no entry and no close(), the destructor alone completes the archive.
    StringWriter out(sys);
    { Writer w(&out); }
    EXPECT_EQ(out.text, magic + end);
  }
  StringWriter out(sys);
  {
    Writer w(&out);
    // Three scalars follow one another with no length before them, since the format already fixes
    // their size.
    w.beginentry("version", "III");
    for (uint32_t v : {10u, 1u, 2u}) w.writescalar(v);
    w.beginentry("a", "[B[d[B");
    std::vector<uint8_t> eight(8, 7);
    std::vector<double> four(4, 0.0);
    std::string s300(300, 's');
    w.write(eight.data(), 8);
    w.write(four.data(), 4);
    w.writestring(s300);
    w.beginentry("s", "[I");
    // Opens a value whose size is not given in advance. The two writes split the second integer, 5
    // + 7 = 12 bytes, yet the expected bytes hold them as one chunk of 12 closed by a zero length.
    w.beginvalue();
    uint32_t three[3] = {1, 2, 3};
    w.writebytes(three, 5);
    w.writebytes(reinterpret_cast<char *>(three) + 5, 7);
    w.close();
  }
  // An array carries its length in bytes ahead of the data. Eight fits in one byte; 300 becomes
  // 0x21 0x2C, where the low five bits of the first byte give 1 * 256 and the second adds 44. Four
  // doubles give 32, written as 0x20 0x20.
  std::string expect = magic + bytes({7}) + "version" + bytes({3}) + "III" +
                       bytes({10, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}) + bytes({1}) + "a" + bytes({6}) +
                       "[B[d[B" + bytes({0x08}) + std::string(8, 7) + bytes({0x20, 0x20}) +
                       std::string(32, 0) + bytes({0x21, 0x2C}) + std::string(300, 's') + bytes({1}) +
                       "s" + bytes({2}) + "[I" + bytes({0xE0, 0, 12, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0}) +
                       end;
  EXPECT_EQ(out.text, expect);

  PieceReader src(out.text, 5, sys);
  IO::BufferedReader br(&src, 16);
  Reader r(&br);
  EXPECT_EQ(r.nextentry(), "III");
  EXPECT_EQ(r.nextentry(), "III");  // nothing read yet: the same entry
  EXPECT_EQ(r.name(), "version");
  for (uint32_t want : {10u, 1u, 2u}) {
    EXPECT_EQ(r.nextvalue(), 6);
    uint32_t v = 0;
    EXPECT_EQ(r.readvalues(&v, 1), 1u);
    EXPECT_EQ(v, want);
  }
  // Zero means that the entry has no further values; nextentry must then be called to move on.
  EXPECT_EQ(r.nextvalue(), 0);
  EXPECT_EQ(r.nextentry(), "[B[d[B");
  EXPECT_EQ(r.nextvalue(), 256 + 2);
  EXPECT_EQ(r.valueremaining(), 8u);
  std::string text;
  r.readvaluetostring(text);
  EXPECT_EQ(text, std::string(8, 7));
  EXPECT_EQ(r.nextvalue(), 256 + 10);
  double d[4];
  EXPECT_EQ(r.readvalues(d, 4), 4u);
  EXPECT_EQ(r.nextvalue(), 256 + 2);
  text.clear();
  r.readvaluetostring(text);
  EXPECT_EQ(text, std::string(300, 's'));
  EXPECT_EQ(r.nextentry(), "[I");
  EXPECT_EQ(r.nextvalue(), 256 + 6);
  uint32_t got[4];
  // Asking for more than is left is allowed: the count returned is 3, and the fourth slot must not
  // be used.
  EXPECT_EQ(r.readvalues(got, 4), 3u);
  EXPECT_EQ(got[2], 3u);
  EXPECT_EQ(r.nextentry(), "");
  EXPECT_EQ(r.state, baio::State::End);
}

// Written on a big-endian machine: every element comes back in native order.
TEST_F(BaioTest, ReadsTheOtherByteOrder) {
  // The magic is spelled backwards, which is how the reader learns that elements need swapping.
  // The chunk lengths 5 and 3 together make the 8 bytes of one int64_t.
  std::string be = std::string("BRVK") + bytes({2}) + "be" + bytes({8}) + "hIdf[H[l" +
                   bytes({0xFF, 0xFE, 1, 2, 3, 4, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x40, 0x20, 0, 0}) +
                   bytes({4, 1, 2, 3, 4}) +
                   bytes({0xE0, 0, 5, 0, 0, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0}) + bytes({0, 0});
  PieceReader src(be, 3, sys);
  IO::BufferedReader br(&src, 4);
  Reader r(&br);
  EXPECT_TRUE(r.swapped());
  r.nextentry();
  int16_t h;
  uint32_t i;
  double d;
  float f;
  uint16_t hs[2];
  int64_t l[2];
  r.nextvalue();
  r.readvalues(&h, 1);
  r.nextvalue();
  r.readvalues(&i, 1);
  r.nextvalue();
  r.readvalues(&d, 1);
  r.nextvalue();
  r.readvalues(&f, 1);
  r.nextvalue();
  // The length 4 counts bytes, so it yields two 16-bit elements.
  EXPECT_EQ(r.readvalues(hs, 2), 2u);
  r.nextvalue();
  EXPECT_EQ(r.readvalues(l, 2), 1u);  // one element across two chunks
  // The bytes FF FE read high byte first give 0xFFFE, which is -2; taken low byte first they would
  // give -257.
  EXPECT_EQ(h, -2);
  EXPECT_EQ(i, 0x01020304u);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(hs[0], 0x0102);
  EXPECT_EQ(hs[1], 0x0304);
  EXPECT_EQ(l[0], 0x102);
  EXPECT_EQ(r.nextvalue(), 0);
  EXPECT_EQ(r.nextentry(), "");
}

TEST_F(BaioTest, LargeStreamedValuesRoundTrip) {
  std::vector<uint32_t> v(100000);
  std::iota(v.begin(), v.end(), 7u);
  StringWriter out(sys);
  {
    Writer w(&out);
    w.beginentry("big", "[I[d");
    w.beginvalue();
    auto *p = reinterpret_cast<const char *>(v.data());
    // Pieces grow as 1, 4, 13, 40 and so on, wrapping by the modulus, so writes end at positions
    // unrelated to element boundaries. The added 1 keeps a piece from being zero, which would
    // stall the loop, and std::min trims the last one.
    for (size_t at = 0, piece = 1; at < v.size() * 4; at += piece, piece = piece * 3 % 70001 + 1)
      w.valuewriter().writeall(p + at, std::min(piece, v.size() * 4 - at));
    std::vector<double> dv(70000, 0.25);
    // Starting the next value also finishes the streamed one; no explicit call ends it.
    w.write(dv.data(), dv.size());
    w.close();
  }
  PieceReader src(out.text, 4099, sys);
  IO::BufferedReader br(&src, 32768);
  Reader r(&br);
  r.nextentry();
  r.nextvalue();
  std::vector<uint32_t> back;
  // 777 does not divide 100000, so the loop must insert n elements and not the whole buffer; a
  // count of zero ends it.
  uint32_t buf[777];
  while (uint64_t n = r.readvalues(buf, 777)) back.insert(back.end(), buf, buf + n);
  EXPECT_EQ(back, v);
  r.nextvalue();
  // One slot more than was written, to show that reading stops at the end of the value.
  std::vector<double> dv(70001);
  EXPECT_EQ(r.readvalues(dv.data(), dv.size()), 70000u);
  EXPECT_EQ(dv[69999], 0.25);
}

TEST_F(BaioTest, StateAndFormatErrors) {
  {
    StringWriter out(sys);
    Writer w(&out);
    // The name length is stored in one byte, so 256 characters cannot be represented.
    EXPECT_THROW(w.beginentry(std::string(256, 'n'), "I"), baio::EntryFormatError);
    EXPECT_THROW(w.beginentry("x", "Iq"), baio::FormatError);
    // The two refused calls must leave the writer able to begin a proper entry.
    w.beginentry("x", "I");
    EXPECT_THROW(w.beginarray(2), baio::StateError);  // a scalar holds one
  }
  StringWriter out(sys);
  {
    Writer w(&out);
    w.beginentry("y", "[H");
    // Three H elements promise 6 bytes but 4 are written, so moving on to another entry is
    // refused.
    w.beginarray(3);
    w.writebytes("abcd", 4);
    EXPECT_THROW(w.beginentry("z", ""), baio::IncompleteWriteError);
  }
  EXPECT_TRUE(out.failed);  // the unfinished archive is not passed off as complete

  StringWriter odd(sys);
  {
    Writer w(&odd);
    w.beginentry("s", "[I");
    w.beginvalue();
    w.writebytes("abcde", 5);
    // Five bytes are not a whole number of 4-byte elements. The size of a streamed value is not
    // known until it ends, so the error comes from close().
    EXPECT_THROW(w.close(), baio::DataLengthError);
  }

  // Each archive breaks one rule, and the label is printed if no error is raised: a wrong magic, 3
  // bytes for 4-byte elements, a scalar cut after 2 bytes, a missing end mark, and a declared
  // length far above the limit set below.
  struct Bad {
    std::string data;
    const char *what;
  } bad[] = {
      {"KVRX", "magic"},
      {"KVRB" + bytes({1}) + "e" + bytes({2}) + "[I" + bytes({3, 1, 2, 3}), "length"},
      {"KVRB" + bytes({1}) + "e" + bytes({1}) + "I" + bytes({1, 2}), "short"},
      {"KVRB" + bytes({1}) + "e" + bytes({1}) + "I" + bytes({1, 2, 3, 4}), "no end"},
      {"KVRB" + bytes({1}) + "e" + bytes({2}) + "[B" + bytes({0xDF, 1, 2, 3, 4, 5, 6}), "huge"},
  };
  for (const Bad &b : bad) {
    PieceReader src(b.data, 2, sys);
    IO::BufferedReader br(&src, 8);
    // The reader is constructed inside the checked block so that an error raised by its
    // constructor counts as well. The loops drain the archive, since some faults do not show until
    // the data or the end is reached.
    EXPECT_THROW(
        {
          Reader r(&br);
          r.maxlength = 1 << 20;
          while (!r.nextentry().empty())
            while (r.nextvalue()) {
              std::string sink;
              char buf[64];
              while (r.read(buf, sizeof buf)) sink.append(buf, 1);
            }
        },
        IO::Error)
        << b.what;
  }

  // A value not read to its end cannot be passed over.
  std::string data = "KVRB" + bytes({1}) + "e" + bytes({2}) + "II" + bytes({1, 0, 0, 0, 2, 0, 0, 0, 0, 0});
  PieceReader src(data, 100, sys);
  IO::BufferedReader br(&src, 64);
  Reader r(&br);
  r.nextentry();
  r.nextvalue();
  // The first scalar has been opened but its four bytes are still unread, unlike in the fixture
  // test, where each one is read before the next is opened.
  EXPECT_THROW(r.nextvalue(), baio::StateError);
}

}  // namespace baio_test
