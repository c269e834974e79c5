// File streams over descriptors and the ostream adaptor.
#include "cpub/fdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "iostreams.h"

namespace fdio_test {

using namespace KVR::IO;

// The tests work on real files: SetUp makes an environment and a temporary directory for the
// running test, path() builds names inside it, and slurp() reads a file back without using the
// streams under test.
class FdioTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/kovra_fdio_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir + "'").c_str());
    sysenv_destroy(&sys);
  }
  std::string path(const char *name) const { return dir + "/" + name; }
  static std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  sysenv *sys = nullptr;
  std::string dir;
};

TEST_F(FdioTest, OpenFailuresBecomeCodes) {
  EXPECT_THROW(FileReader(sys, path("missing").c_str()), FileOpenError);
  int32_t error = -1;
  EXPECT_EQ(fdio_newfilereader(sys, &error, path("missing").c_str(), 0), nullptr);
  EXPECT_EQ(error, 2);
  // The missing parent directory makes this open fail, even for a stream that creates its own
  // file.
  EXPECT_EQ(fdio_newfilewriter(sys, &error, path("no/such/dir").c_str(), 0, 0), nullptr);
  EXPECT_EQ(error, 2);
}

TEST_F(FdioTest, WritesTruncateOrAppendWithOwnerOnlyBits) {
  std::string p = path("f");
  int32_t error = -1;
  FileWriter *w = fdio_newfilewriter(sys, &error, p.c_str(), 0, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(w->writestring("0123456789"));
  w->close();
  gio_disposewriter(w);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  {
    FileWriter a(sys, p.c_str(), true);
    a.writestring("ab");
    a.close();
  }
  EXPECT_EQ(slurp(p), "0123456789ab");
  {
    FileWriter t(sys, p.c_str(), false);
    t.writestring("x");
  }  // destroyed unclosed: the descriptor is still closed
  EXPECT_EQ(slurp(p), "x");

  FileReader r(sys, p.c_str());
  char buf[4];
  // One byte is left in the file, so a request for 4 ends short and sets eof.
  EXPECT_EQ(r.readfully(buf, 4), 1u);
  EXPECT_TRUE(r.eof);
}

TEST_F(FdioTest, ReadAndWriteErrorsAreNotEndOfData) {
  FileReader dirreader(sys, dir.c_str());  // read(2) on a directory fails
  char buf[4];
  EXPECT_THROW(dirreader.read(buf, 4), InputError);

  // /dev/full opens normally but refuses writes for lack of space. The loss shows first as a count
  // of 0 and the failed flag, and close() then throws.
  FileWriter full(sys, "/dev/full", false);
  EXPECT_EQ(full.writeall("abc", 3), 0u);
  EXPECT_TRUE(full.failed);
  EXPECT_THROW(full.close(), OutputError);
  EXPECT_LT(full.fd, 0);  // the failed writer released its descriptor
}

TEST_F(FdioTest, OstreamCountsPendingBytes) {
  iotest::StringWriter target;
  {
    KVR::IO::ostream os(&target);
    EXPECT_EQ(os.bytecount(), 0u);
    os << "hello";
    EXPECT_EQ(os.bytecount(), 5u);
    os.flush();
    EXPECT_EQ(target.bytecount, 0u);  // the standard flush passes nothing on
    // With the 5 bytes of hello this makes 70000: 65536 reach the target at once, and 4464 wait in
    // the adaptor until its destructor hands them on.
    os << std::string(70000 - 5, 'x');
    EXPECT_EQ(os.bytecount(), 70000u);
    EXPECT_EQ(target.bytecount, 65536u);
  }
  EXPECT_EQ(target.text.size(), 70000u);

  iotest::StringWriter refusing;
  refusing.limit = 10;
  KVR::IO::ostream bad(&refusing);
  bad << std::string(70000, 'y');
  EXPECT_TRUE(bad.bad());
  EXPECT_FALSE(bad.finish());
}

}  // namespace fdio_test
