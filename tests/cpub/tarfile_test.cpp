// Tar archives: layout of headers and padding, base-256 sizes, reading to
// the end in its accepted forms, skipping, and truncated or malformed input.
#include "cpub/tarfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "iostreams.h"

namespace tarfile_test {

using namespace KVR::tarfile;
using iotest::PieceReader;
using iotest::StringWriter;

class TarTest : public testing::Test {
 protected:
  void SetUp() override { sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { sysenv_destroy(&sys); }

  // An archive of members (name, size) with data bytes 'a' + index.
  std::string archive(std::initializer_list<std::pair<std::string, int64_t>> members) {
    StringWriter out(sys);
    {
      TarWriter w(&out);
      char c = 'a';
      for (const auto &[name, size] : members) {
        w.addentry(name, 0600, 1001, 1001, "kovra", "kovra", size);
        std::string data(static_cast<size_t>(size), c++);
        w.write(data.data(), data.size());
      }
      w.close();
    }
    EXPECT_FALSE(out.failed);
    return out.text;
  }
  sysenv *sys = nullptr;
};

TEST_F(TarTest, LayoutOfMembersAndPadding) {
  EXPECT_EQ(archive({}), std::string(1024, '\0'));
  std::string name120(120, 'n');
  std::string tar = archive({{"empty", 0}, {"odd", 513}, {name120, 3}});
  ASSERT_EQ(tar.size(), 512u + (512 + 513 + 511) + (512 + 3 + 509) + 1024);
  EXPECT_EQ(tar.substr(257, 8), std::string("ustar 00"));
  EXPECT_EQ(tar.substr(124, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(tar.substr(100, 8), std::string("0000600\0", 8));
  EXPECT_EQ(tar.substr(265, 6), std::string("kovra\0", 6));

  // The checksum: signed byte sum with the field taken as spaces.
  std::string h = tar.substr(0, 512);
  h.replace(148, 8, 8, ' ');
  long sum = 0;
  for (char c : h) sum += static_cast<signed char>(c);
  EXPECT_EQ(std::strtol(tar.substr(148, 7).c_str(), nullptr, 8), sum);

  PieceReader src(tar, 100, sys);
  TarReader r(&src);
  const Header *e = r.nextentry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, "empty");
  EXPECT_EQ(e->size, 0);
  EXPECT_EQ(e->uid, 1001u);
  EXPECT_EQ(e->typeflag, '0');
  e = r.nextentry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size, 513);
  std::string data(513, '\0');
  r.readexact(data.data(), 513);
  EXPECT_EQ(data, std::string(513, 'b'));
  e = r.nextentry();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, name120.substr(0, 100));
  EXPECT_EQ(e->mode, 0600u);
  EXPECT_THROW(r.nextentry(), TarStateError);  // its data is unread
  EXPECT_EQ(r.nextentry(true), nullptr);        // skipped; then the end
  EXPECT_EQ(r.nextentry(), nullptr);
}

TEST_F(TarTest, SystemTarListsTheArchive) {
  std::string tar = archive({{"one.txt", 5}, {"two.bin", 700}});
  std::string p = "/tmp/kovra_tar_test_" + std::to_string(getpid()) + ".tar";
  std::ofstream(p, std::ios::binary) << tar;
  EXPECT_EQ(std::system(("tar -tf '" + p + "' > /dev/null").c_str()), 0);
  std::remove(p.c_str());
}

TEST_F(TarTest, LargeSizesUseBase256) {
  struct Case {
    int64_t size;
    std::string field;
  } cases[] = {
      {536870911, std::string("03777777777\0", 12)},
      {600000000, std::string("\x80\0\0\0\0\0\0\0\x23\xC3\x46\0", 12)},
  };
  for (const Case &c : cases) {
    StringWriter out(sys);
    {
      TarWriter w(&out);
      w.addentry("big", 0600, 0, 0, "", "", c.size);
      w.write("xyz", 3);
    }  // abandoned short of its size
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.text.substr(124, 12), c.field);

    // The header claims more than the source holds: an error, not an end.
    PieceReader src(out.text, 4096, sys);
    TarReader r(&src);
    const Header *e = r.nextentry();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, c.size);
    char buf[8];
    EXPECT_EQ(r.read(buf, 8), 3u);  // "xyz"
    std::string sink(1 << 16, '\0');
    EXPECT_THROW(while (r.read(sink.data(), sink.size())) {}, TarPrematureEOFError);
  }
}

TEST_F(TarTest, EndsAndDamagedArchives) {
  std::string tar = archive({{"m", 10}});
  std::string body = tar.substr(0, 1024);  // header, data, padding
  struct Case {
    std::string data;
    bool ok;
  } cases[] = {
      {body, true},                                  // no zero blocks
      {body + std::string(512, '\0'), true},         // one zero block
      {body + std::string(300, '\0'), false},        // a cut block
      {body + std::string(512, '\0') + "x", false},  // a cut trailer
      {body.substr(0, 600), false},                  // data cut short
      {body.substr(0, 300), false},                  // header cut short
  };
  for (const Case &c : cases) {
    PieceReader src(c.data, 77, sys);
    TarReader r(&src);
    auto readall = [&] {
      while (const Header *e = r.nextentry()) {
        std::string d(static_cast<size_t>(e->size), '\0');
        r.readexact(d.data(), d.size());
      }
    };
    if (c.ok)
      EXPECT_NO_THROW(readall()) << c.data.size();
    else
      EXPECT_ANY_THROW(readall()) << c.data.size();
  }

  std::string nulmagic = tar;
  nulmagic[262] = '\0';  // "ustar" and a zero byte: not our header
  PieceReader src(nulmagic, 512, sys);
  TarReader r(&src);
  EXPECT_THROW(r.nextentry(), TarFormatError);
  EXPECT_THROW(r.nextentry(), TarFormatError);

  std::string badmode = tar;
  badmode[101] = '9';
  PieceReader src2(badmode, 512, sys);
  TarReader r2(&src2);
  EXPECT_THROW(r2.nextentry(), TarFormatError);
}

}  // namespace tarfile_test
