// Binary task files: a fixture with every part of a task through every write
// and read path, the member layout, public problems, byte-reversed archives,
// damaged archives and crafted counts, parameters, and the file entries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/kovra.h"
#include "api/kovrartask.h"
#include "api/kovrawtask.h"
#include "cpub/gio.h"
#include "cpub/tarfile.h"
#include "cpub/zio.h"

#include "taskimage.h"

namespace kovrataskfile_test {

namespace fs = std::filesystem;

struct Member {
  std::string name, data;
};

class StringWriter : public KVR::IO::AbstractWriter {
 public:
  StringWriter(sysenv *env, std::string *out) : AbstractWriter(env), out(out) {}
  uint64_t rawwrite(const void *data, uint64_t n) override {
    out->append(static_cast<const char *>(data), n);
    return n;
  }
  void dispose() override {}
  std::string *out;
};

std::vector<Member> members(sysenv *env, const std::string &bytes) {
  KVR::IO::StringReader source(bytes, env);
  KVR::tarfile::TarReader tar(&source);
  std::vector<Member> out;
  while (const KVR::tarfile::Header *h = tar.nextentry()) {
    Member m{std::string(h->name), std::string(static_cast<size_t>(h->size), '\0')};
    tar.readexact(m.data.data(), m.data.size());
    out.push_back(std::move(m));
  }
  return out;
}

std::string archive(sysenv *env, const std::vector<Member> &ms) {
  std::string out;
  StringWriter w(env, &out);
  {
    KVR::tarfile::TarWriter tar(&w);
    for (const Member &m : ms) kovrawtask_addtext(tar, m.name, m.data);
    tar.close();
  }
  return out;
}

std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string writetask(kvrtask_t task) {
  std::string out;
  StringWriter w(task->sys, &out);
  kovrawtask_writetask(task, w);
  return out;
}

KVRrescode_enum readtask(kvrtask_t task, const std::string &bytes,
                         int32_t flags = kovrartask_cleardata | kovrartask_applyparams) {
  KVR::IO::StringReader source(bytes, task->sys);
  return kovrartask_readtaskstream(task, flags, source);
}

// A matrix header as the layout gives it.
struct Header {
  char magic[4];
  uint8_t kind, reserved, elt, code;
  int64_t d0, d1, count, extra;
};

Header header(const std::string &data) {
  Header h{};
  std::memcpy(h.magic, data.data(), 4);
  h.kind = static_cast<uint8_t>(data[4]);
  h.elt = static_cast<uint8_t>(data[6]);
  h.code = static_cast<uint8_t>(data[7]);
  std::memcpy(&h.d0, data.data() + 8, 8);
  std::memcpy(&h.d1, data.data() + 16, 8);
  std::memcpy(&h.count, data.data() + 24, 8);
  if (h.code == 11) {
    std::memcpy(&h.extra, data.data() + 32, 8);
  } else {
    int32_t e = 0;
    std::memcpy(&e, data.data() + 32, 4);
    h.extra = e;
  }
  return h;
}

template <typename T>
std::vector<T> values(const std::string &data, size_t at, size_t n) {
  std::vector<T> v(n);
  if (n) std::memcpy(v.data(), data.data() + at, n * sizeof(T));
  return v;
}

bool istext(const std::string &name) {
  const std::string tail = name.substr(name.rfind('/') + 1);
  return name == "Task/INFO" || tail == "name" || tail == "status" || tail == "iparam" ||
         tail == "dparam";
}

void reverse(char *p, size_t size, size_t n) {
  for (size_t k = 0; k < n; ++k, p += size) std::reverse(p, p + size);
}

// Every matrix member in the other byte order: the header's numbers and each
// array by the width its storage kind gives it.
std::vector<Member> byteswapped(std::vector<Member> ms) {
  for (Member &m : ms) {
    if (istext(m.name)) continue;
    const Header h = header(m.data);
    const size_t elt = h.elt == 1 ? 1 : h.elt == 3 ? 4 : h.elt == 0 ? 0 : 8;
    char *p = m.data.data();
    reverse(p, 4, 1);
    reverse(p + 8, 8, 3);
    h.code == 11 ? reverse(p + 32, 8, 1) : reverse(p + 32, 4, 1);
    p += 40;
    auto arr = [&](size_t size, int64_t n) {
      if (size > 1) reverse(p, size, static_cast<size_t>(n));
      p += size * static_cast<size_t>(n);
    };
    switch (h.kind) {
      case 0:
      case 8: arr(elt, h.count); break;
      case 2: arr(4, 2 * h.count); break;
      case 3: arr(4, 2 * h.count), arr(elt, h.count); break;
      case 4:
      case 12: {
        const size_t list = h.code == 3 ? 4 : 8, counts = h.code == 4 ? 8 : 4,
                     minor = h.code == 4 ? 8 : 4;
        arr(list, h.extra), arr(counts, h.extra), arr(minor, h.count), arr(elt, h.count);
        break;
      }
      default: ADD_FAILURE() << m.name;
    }
    EXPECT_EQ(p, m.data.data() + m.data.size()) << m.name;
  }
  return ms;
}

class TaskFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    source = fresh();
    taskimage::build(source);
    std::string tmpl = testing::TempDir() + "kovrataskfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (kvrtask_t t : made) KVR_deletetask(&t);
    KVR_deleteenv(&env);
    fs::remove_all(dir);
  }
  kvrtask_t fresh() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    made.push_back(t);
    return t;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  kvrenv_t env = nullptr;
  kvrtask_t source = nullptr;
  std::vector<kvrtask_t> made;
  std::string dir;
};

// ---------------------------------------------------------------- round trips

TEST_F(TaskFile, FixtureThroughEveryPath) {
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    SCOPED_TRACE(testing::Message() << "KVR_writetask, compression " << compress);
    ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, compress), KVR_RES_OK);
    const taskimage::sections want = taskimage::describe(source);
    const std::string name = path("fixture" + std::to_string(compress) +
                                  (compress == KVR_COMPRESS_GZIP   ? ".task.gz"
                                   : compress == KVR_COMPRESS_ZSTD ? ".task.zst"
                                                                   : ".task"));
    ASSERT_EQ(KVR_writetask(source, name.c_str()), KVR_RES_OK);
    const std::string magic = readbytes(name).substr(0, 4);
    EXPECT_EQ(magic, compress == KVR_COMPRESS_GZIP   ? std::string("\x1f\x8b\x08\x00", 4)
                     : compress == KVR_COMPRESS_ZSTD ? std::string("\x28\xb5\x2f\xfd")
                                                     : std::string("Task"));
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readtask(t, name.c_str()), KVR_RES_OK);
    taskimage::expectsame(want, taskimage::describe(t));
  }
  // KVR_writetask compresses by the parameter alone; KVR_writedata by the name.
  ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, 9), KVR_RES_OK);
  const taskimage::sections with9 = taskimage::describe(source);
  for (const char *name : {"data.task", "data.task.gz", "data.task.zst"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(KVR_writedata(source, path(name).c_str()), KVR_RES_OK);
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readdata(t, path(name).c_str()), KVR_RES_OK);
    taskimage::expectsame(with9, taskimage::describe(t));
    int32_t numvar = 0;
    KVR_getintinf(t, KVR_IINF_RD_NUMVAR, &numvar);
    EXPECT_EQ(numvar, 24);
  }
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    SCOPED_TRACE(testing::Message() << "callbacks, compression " << compress);
    std::string bytes;
    ASSERT_EQ(KVR_writedatahandle(
                  source,
                  [](void *h, const void *data, size_t n) -> size_t {
                    static_cast<std::string *>(h)->append(static_cast<const char *>(data), n);
                    return n;
                  },
                  &bytes, KVR_DATA_FORMAT_TASK, compress),
              KVR_RES_OK);
    struct cursor {
      const std::string *bytes;
      size_t at;
    } c{&bytes, 0};
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readdatacb(
                  t,
                  [](void *h, void *buffer, size_t n) -> size_t {
                    auto *c = static_cast<cursor *>(h);
                    n = std::min(n, c->bytes->size() - c->at);
                    std::memcpy(buffer, c->bytes->data() + c->at, n);
                    c->at += n;
                    return n;
                  },
                  &c, KVR_DATA_FORMAT_TASK, compress, "cb.task"),
              KVR_RES_OK);
    taskimage::expectsame(with9, taskimage::describe(t));
  }
}

}  // namespace kovrataskfile_test
