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

// One archive entry as the tests edit it: the full member path and the raw content bytes. A vector
// of these keeps the archive order and may hold the same name twice, which the damage tests rely
// on.
struct Member {
  std::string name, data;
};

// An in-memory sink for the archive writers. It appends to a string the caller owns, so that
// string has to outlive the writer, and dispose has nothing to release.
class StringWriter : public KVR::IO::AbstractWriter {
 public:
  StringWriter(sysenv *env, std::string *out) : AbstractWriter(env), out(out) {}
  // Returns the full count, so a write through this class never comes up short; short writes are
  // tested with a callback in FileEntries.
  uint64_t rawwrite(const void *data, uint64_t n) override {
    out->append(static_cast<const char *>(data), n);
    return n;
  }
  void dispose() override {}
  std::string *out;
};

// Unpacks a plain tar into a list. The name and size are taken from the header before the content
// is read, and the string is given its full size first because readexact fills it in place.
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

// The inverse of members(): packs the list again with fresh tar headers, so only names and
// contents survive the trip. kovrawtask_addtext is used for binary members as well, since it is
// handed the bytes as they stand. A name changed or a string made longer by a test therefore gives
// a well-formed tar with a wrong task inside.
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

// Returns an empty string when the file cannot be opened, so a failure shows up in the caller's
// comparison and not here.
std::string readbytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes through the stream path straight to memory. The result is a plain tar, which members()
// can unpack without a decompression step.
std::string writetask(kvrtask_t task) {
  std::string out;
  StringWriter w(task->sys, &out);
  kovrawtask_writetask(task, w);
  return out;
}

// Reads from memory through the stream entry. The default flags clear the task's data and apply
// the parameter members, which a full comparison with the source needs.
KVRrescode_enum readtask(kvrtask_t task, const std::string &bytes,
                         int32_t flags = kovrartask_cleardata | kovrartask_applyparams) {
  KVR::IO::StringReader source(bytes, task->sys);
  return kovrartask_readtaskstream(task, flags, source);
}

// A matrix header as the layout gives it.
struct Header {
  char magic[4];
  // These are bytes 4 to 7 of the member. header() skips byte 5, so reserved stays zero whatever
  // the data holds.
  uint8_t kind, reserved, elt, code;
  // The first three are 8 bytes each in the member. extra is 8 bytes wide for code 11 and 4 bytes
  // otherwise, and is widened here so callers need not care.
  int64_t d0, d1, count, extra;
};

// Picks each field from its fixed offset: magic at 0, the single bytes at 4, 6 and 7, and the
// numbers at 8, 16, 24 and 32. data must hold the whole 40-byte header in native byte order.
Header header(const std::string &data) {
  Header h{};
  std::memcpy(h.magic, data.data(), 4);
  h.kind = static_cast<uint8_t>(data[4]);
  h.elt = static_cast<uint8_t>(data[6]);
  h.code = static_cast<uint8_t>(data[7]);
  std::memcpy(&h.d0, data.data() + 8, 8);
  std::memcpy(&h.d1, data.data() + 16, 8);
  std::memcpy(&h.count, data.data() + 24, 8);
  // For codes other than 11 only bytes 32 to 35 carry the number. Going through an int32_t keeps
  // its sign and leaves bytes 36 to 39 out of it.
  if (h.code == 11) {
    std::memcpy(&h.extra, data.data() + 32, 8);
  } else {
    int32_t e = 0;
    std::memcpy(&e, data.data() + 32, 4);
    h.extra = e;
  }
  return h;
}

// Copies n elements that start at byte offset at. The copy matters because arrays are packed
// without padding: the values of A in the sorting test start at byte 100, which is no multiple of
// 8.
template <typename T>
std::vector<T> values(const std::string &data, size_t at, size_t n) {
  std::vector<T> v(n);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (n) std::memcpy(v.data(), data.data() + at, n * sizeof(T));
  return v;
}

// Tells members with text content from those with a matrix header, judging by the last path
// component. Without a slash, rfind gives npos, npos + 1 wraps to 0 and the whole name is
// compared. A new text member has to be added here, or byteswapped() would treat its text as a
// header.
bool istext(const std::string &name) {
  const std::string tail = name.substr(name.rfind('/') + 1);
  return name == "Task/INFO" || tail == "name" || tail == "status" || tail == "iparam" ||
         tail == "dparam";
}

// Reverses the bytes inside each of n adjacent items of the given size; the order of the items
// stays the same.
void reverse(char *p, size_t size, size_t n) {
  for (size_t k = 0; k < n; ++k, p += size) std::reverse(p, p + size);
}

// Every matrix member in the other byte order: the header's numbers and each
// array by the width its storage kind gives it.
std::vector<Member> byteswapped(std::vector<Member> ms) {
  for (Member &m : ms) {
    if (istext(m.name)) continue;
    // The header has to be decoded before anything is reversed, since its kind, code and counts
    // steer the rest of the loop and are only readable in native order.
    const Header h = header(m.data);
    // Bytes per element by storage kind: 1 gives one byte, 3 gives four, 0 means the member has no
    // value array, and the remaining kinds take eight.
    const size_t elt = h.elt == 1 ? 1 : h.elt == 3 ? 4 : h.elt == 0 ? 0 : 8;
    char *p = m.data.data();
    reverse(p, 4, 1);
    // d0, d1 and count lie next to each other at bytes 8, 16 and 24.
    reverse(p + 8, 8, 3);
    h.code == 11 ? reverse(p + 32, 8, 1) : reverse(p + 32, 4, 1);
    p += 40;
    // Handles one array and moves p past it, so calls have to follow the order in the member.
    // One-byte elements need no reversal but still advance p.
    auto arr = [&](size_t size, int64_t n) {
      if (size > 1) reverse(p, size, static_cast<size_t>(n));
      p += size * static_cast<size_t>(n);
    };
    // The kind decides which arrays follow the header. Kinds 0 and 8 hold values only, kind 2
    // holds pairs of 4-byte indices, kind 3 holds such pairs and then values, and kinds 4 and 12
    // hold compressed lists.
    switch (h.kind) {
      case 0:
      case 8: arr(elt, h.count); break;
      case 2: arr(4, 2 * h.count); break;
      case 3: arr(4, 2 * h.count), arr(elt, h.count); break;
      case 4:
      case 12: {
        // The code sets the index widths: 3 makes all three arrays 4 bytes wide, 4 makes them all
        // 8, and 11 has an 8-byte list with 4-byte counts and minor indices. For A with code 3, 24
        // columns and 10 entries, that is 24 * (4 + 4) + 10 * (4 + 8) = 312 bytes after the
        // header.
        const size_t list = h.code == 3 ? 4 : 8, counts = h.code == 4 ? 8 : 4,
                     minor = h.code == 4 ? 8 : 4;
        arr(list, h.extra), arr(counts, h.extra), arr(minor, h.count), arr(elt, h.count);
        break;
      }
      default: ADD_FAILURE() << m.name;
    }
    // The arrays must end exactly where the member ends. A wrong width or count above would leave
    // p short of the end or past it.
    EXPECT_EQ(p, m.data.data() + m.data.size()) << m.name;
  }
  return ms;
}

// Gives each test its own environment, a source task filled by taskimage::build and an empty
// temporary directory. Tasks made with fresh() belong to the fixture, so tests must not delete
// them.
class TaskFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    source = fresh();
    taskimage::build(source);
    // mkdtemp replaces the trailing X characters in place, so it needs this writable string, and
    // dir takes the finished name afterwards.
    std::string tmpl = testing::TempDir() + "kovrataskfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // Tasks go before the environment they were made in. source came from fresh(), so it is in
    // this list too and needs no call of its own.
    for (kvrtask_t t : made) KVR_deletetask(&t);
    KVR_deleteenv(&env);
    fs::remove_all(dir);
  }
  // Makes an empty task and registers it for TearDown. EXPECT is used because ASSERT returns
  // without a value and so does not compile in a function that returns a handle.
  kvrtask_t fresh() {
    kvrtask_t t = nullptr;
    EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    made.push_back(t);
    return t;
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  kvrenv_t env = nullptr;
  kvrtask_t source = nullptr;
  // Owns every task handed out by fresh(), source first.
  std::vector<kvrtask_t> made;
  std::string dir;
};

// ---------------------------------------------------------------- round trips

TEST_F(TaskFile, FixtureThroughEveryPath) {
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    SCOPED_TRACE(testing::Message() << "KVR_writetask, compression " << compress);
    ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, compress), KVR_RES_OK);
    // Described after the parameter is set, because the parameters travel in the file and are part
    // of what is compared.
    const taskimage::sections want = taskimage::describe(source);
    const std::string name = path("fixture" + std::to_string(compress) +
                                  (compress == KVR_COMPRESS_GZIP   ? ".task.gz"
                                   : compress == KVR_COMPRESS_ZSTD ? ".task.zst"
                                                                   : ".task"));
    ASSERT_EQ(KVR_writetask(source, name.c_str()), KVR_RES_OK);
    const std::string magic = readbytes(name).substr(0, 4);
    // The first bytes show which format was really written. The gzip string needs its explicit
    // length because it ends in a zero byte; an uncompressed tar starts with the name of its first
    // member, which begins with Task.
    EXPECT_EQ(magic, compress == KVR_COMPRESS_GZIP   ? std::string("\x1f\x8b\x08\x00", 4)
                     : compress == KVR_COMPRESS_ZSTD ? std::string("\x28\xb5\x2f\xfd")
                                                     : std::string("Task"));
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readtask(t, name.c_str()), KVR_RES_OK);
    taskimage::expectsame(want, taskimage::describe(t));
  }
  // KVR_writetask compresses by the parameter alone; KVR_writedata by the name.
  ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, 9), KVR_RES_OK);
  // One description serves both loops below, as the parameter stays at 9 through both of them.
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
    // The callback has to convert to a plain function pointer and so captures nothing; the target
    // string comes in through the handle. Returning n says that every byte was taken.
    ASSERT_EQ(KVR_writedatahandle(
                  source,
                  [](void *h, const void *data, size_t n) -> size_t {
                    static_cast<std::string *>(h)->append(static_cast<const char *>(data), n);
                    return n;
                  },
                  &bytes, KVR_DATA_FORMAT_TASK, compress),
              KVR_RES_OK);
    // The read position has to persist between callback calls, so it travels with the string
    // through the handle.
    struct cursor {
      const std::string *bytes;
      size_t at;
    } c{&bytes, 0};
    kvrtask_t t = fresh();
    ASSERT_EQ(KVR_readdatacb(
                  t,
                  [](void *h, void *buffer, size_t n) -> size_t {
                    auto *c = static_cast<cursor *>(h);
                    // Clips the request to what is left. Once at reaches the size, n becomes 0 and
                    // the callback reports the end of the input.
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


// ---------------------------------------------------------------- layout

Member &find(std::vector<Member> &ms, const std::string &name) {
  // Returns a reference to the first match, so assigning through it edits the vector. The
  // reference is no longer valid once the vector is inserted into.
  for (Member &m : ms)
    if (m.name == name) return m;
  ADD_FAILURE() << "no member " << name;
  // Gives the function something to return after a failure has been recorded, so the test can go
  // on. It is static because the reference outlives the call.
  static Member none;
  return none;
}

// Each matrix member is a 40-byte header plus its arrays, so the sizes can be checked by hand.
// With 24 variables, c takes 40 + 24 * 8 = 232 bytes and var/bound 40 + 24 * 16 = 424; with 5
// constraints, con/boundkey takes 40 + 5 = 45. A change to taskimage::build that alters a
// dimension has to be carried into this table.
TEST_F(TaskFile, MemberOrderSizesAndTexts) {
  const std::string bytes = writetask(source);
  // Member order and sizes; -1 for a text member.
  const std::vector<std::pair<std::string, int64_t>> want = {
      {"Task/INFO", -1},
      {"Task/data/MatrixStore/nnz", 64}, {"Task/data/MatrixStore/type", 52},
      {"Task/data/MatrixStore/dim", 52}, {"Task/data/MatrixStore/sub", 88},
      {"Task/data/MatrixStore/val", 88},
      {"Task/data/A", 40 + 8 * 24 + 12 * 10}, {"Task/data/c", 232}, {"Task/data/cfix", 48},
      {"Task/data/Qobj", 88},
      {"Task/data/Q/nnz", 56}, {"Task/data/Q/subk", 48}, {"Task/data/Q/sub", 80},
      {"Task/data/Q/val", 80},
      {"Task/data/var/name", -1}, {"Task/data/var/boundkey", 64}, {"Task/data/var/bound", 424},
      {"Task/data/con/name", -1}, {"Task/data/con/boundkey", 45}, {"Task/data/con/bound", 120},
      {"Task/data/intvar", 44},
      {"Task/data/qcone/name", -1}, {"Task/data/qcone/conetype", 47},
      {"Task/data/qcone/conepar", 96}, {"Task/data/qcone/sub", 40 + 8 * 7 + 4 * 20},
      {"Task/data/barvar/dim", 48}, {"Task/data/barvar/name", -1},
      {"Task/data/bara/sparsity", 56}, {"Task/data/bara/alpha", 40 + 16 * (2 + 3)},
      {"Task/data/barc/sparsity", 48}, {"Task/data/barc/alpha", 40 + 16 * (1 + 2)},
      {"Task/data/F", 40 + 12 * (40 + 7)}, {"Task/data/g", 360},
      {"Task/data/barf/numterms", 40 + 12 * (2 + 3)}, {"Task/data/barf/termidx", 72},
      {"Task/data/barf/termweight", 72},
      {"Task/data/domain/types", 53}, {"Task/data/domain/i64data", 40 + 8 * 13},
      {"Task/data/domain/doubledata", 72}, {"Task/data/domain/name", -1},
      {"Task/data/djc/numterm", 56}, {"Task/data/djc/termsizelist", 72},
      {"Task/data/djc/domlist", 80}, {"Task/data/djc/afeidxlist", 112}, {"Task/data/djc/b", 112},
      {"Task/data/djc/name", -1},
      {"Task/data/acc/domains", 80}, {"Task/data/acc/afeidxlist", 152},
      {"Task/data/acc/b", 152}, {"Task/data/acc/name", -1},
  };
  std::vector<std::pair<std::string, int64_t>> got;
  {
    KVR::IO::StringReader in(bytes, source->sys);
    KVR::tarfile::TarReader tar(&in);
    while (const KVR::tarfile::Header *h = tar.nextentry(true)) {
      EXPECT_EQ(h->mode, 0600u);
      EXPECT_EQ(h->uid, 1001u);
      EXPECT_EQ(h->gid, 1001u);
      EXPECT_EQ(h->uname, "kovra");
      EXPECT_EQ(h->gname, "kovra");
      const std::string name(h->name);
      // Solution members are left out of the table; their content is covered by the round trips.
      if (name.rfind("Task/solution/", 0) == 0) continue;
      // Text members get -1 as in the table, since their content is compared in full or in part
      // further down.
      got.push_back({name, istext(name) ? -1 : h->size});
    }
  }
  // Stops the test before size() - 2 could wrap around on a nearly empty list.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].first, "Task/parameter/iparam");
  EXPECT_EQ(got.back().first, "Task/parameter/dparam");
  // The table ends with the last data member, so the two parameter members just checked are cut
  // off before the comparison.
  got.resize(got.size() - 2);
  EXPECT_EQ(got, want);

  std::vector<Member> ms = members(source->sys, bytes);
  // Compared as a whole, so the order of the keys, the escapes in the names and the number format
  // of the tolerance are all pinned.
  EXPECT_EQ(find(ms, "Task/INFO").data,
            "kovraver=10.0.0.46\n"
            "taskname=fix\\\\ture\\t\\xc3\\xa9\n"
            "numvar=24\nnumcon=5\nnumcone=7\nnumbarvar=2\nnumanz=10\nnumqnz=0\nnumafe=40\n"
            "numfnz=7\nnumdomain=13\nnumdjc=2\nnumacc=5\nnumsymmat=3\n"
            "atruncatetol=1.000000e-12\nobjsense=MAX\nobjname=profit \\\\ loss\n");
  // One line per variable in index order, with an empty line for an unnamed one: 6 lines, 17 empty
  // ones and "last" make 24. Backslashes, tabs, line feeds and non-ASCII bytes are escaped, so a
  // name can never spread over two lines.
  EXPECT_EQ(find(ms, "Task/data/var/name").data,
            "x\\\\0\ntab\\there\n\n\n\ncaf\\xc3\\xa9\n" + std::string(17, '\n') + "last\n");
  EXPECT_EQ(find(ms, "Task/data/con/name").data, "c0\n\n\n\nline\\nbreak\n");
  // The expected text is kept in the test data, so anything that changes this member's text needs
  // that file updated with it.
  EXPECT_EQ(find(ms, "Task/parameter/dparam").data,
            readbytes(std::string(KOVRA_TEST_DATA) + "/taskfile/fixture.dparam"));
  const std::string &ipar = find(ms, "Task/parameter/iparam").data;
  // Every integer parameter is written, one per line, not just those that were changed.
  EXPECT_EQ(std::count(ipar.begin(), ipar.end(), '\n'), KOVRAPARAM_NUMINT);
  // The line feed in front ties the match to the start of a line, so the tail of a longer
  // parameter name cannot satisfy it.
  for (const char *line : {"\nNUM_THREADS=3\n", "\nOPTIMIZER=OPTIMIZER_DUAL_SIMPLEX\n",
                           "\nPRESOLVE_USE=PRESOLVE_MODE_OFF\n", "\nWRITE_GENERIC_NAMES=OFF\n"})
    EXPECT_NE(ipar.find(line), std::string::npos) << line;
}

// Column order whatever the order of the store, and within a column the order
// in which the task lists its triplets.
TEST_F(TaskFile, AIsSortedByColumnsStably) {
  kvrtask_t t = fresh();
  ASSERT_EQ(KVR_appendvars(t, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(t, 3), KVR_RES_OK);
  // Rows are entered in the order 2, 0, 1 with columns out of order. Each value spells its place
  // as row.column: 2.3 sits in row 2, column 3.
  const int32_t r2[] = {3, 0, 1}, r0[] = {1, 3}, r1[] = {3, 1};
  const double v2[] = {2.3, 2.0, 2.1}, v0[] = {0.1, 0.3}, v1[] = {1.3, 1.1};
  ASSERT_EQ(KVR_putarow(t, 2, 3, r2, v2), KVR_RES_OK);
  ASSERT_EQ(KVR_putarow(t, 0, 2, r0, v0), KVR_RES_OK);
  ASSERT_EQ(KVR_putarow(t, 1, 2, r1, v1), KVR_RES_OK);
  std::vector<int32_t> ti(7), tj(7);
  std::vector<double> tv(7);
  ASSERT_EQ(KVR_getatrip(t, 7, ti.data(), tj.data(), tv.data()), KVR_RES_OK);
  // If the store already listed the triplets by column, the test would pass without the writer
  // sorting anything, so that case is reported.
  ASSERT_FALSE(std::is_sorted(tj.begin(), tj.end())) << "the store lists A by columns already";
  // The expected member: a stable sort of the task's triplets by column.
  std::vector<size_t> order(7);
  for (size_t k = 0; k < 7; ++k) order[k] = k;
  // The sort has to be stable: entries of one column keep the order in which KVR_getatrip listed
  // them, which is the order the writer must produce.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tj[a] < tj[b]; });
  std::vector<int32_t> rows;
  std::vector<double> vals;
  for (size_t k : order) rows.push_back(ti[k]), vals.push_back(tv[k]);

  std::vector<Member> ms = members(t->sys, writetask(t));
  const std::string &a = find(ms, "Task/data/A").data;
  const Header h = header(a);
  EXPECT_EQ(std::string(h.magic, 4), "KVRM");
  EXPECT_EQ(h.kind, 4);
  EXPECT_EQ(h.elt, 9);
  EXPECT_EQ(h.code, 3);
  // d0 is the number of rows, d1 the number of columns, count the number of entries and extra the
  // length of the column list.
  EXPECT_EQ(h.d0, 3);
  EXPECT_EQ(h.d1, 4);
  EXPECT_EQ(h.count, 7);
  EXPECT_EQ(h.extra, 4);
  EXPECT_EQ(values<int32_t>(a, 40, 4), (std::vector<int32_t>{0, 1, 2, 3}));
  // Column 0 has one entry, columns 1 and 3 have three each, and the empty column 2 is still
  // listed with a count of 0. Offsets follow from the array sizes: 40 + 4 * 4 = 56, 56 + 4 * 4 =
  // 72, 72 + 7 * 4 = 100 and 100 + 7 * 8 = 156, the full size.
  EXPECT_EQ(values<int32_t>(a, 56, 4), (std::vector<int32_t>{1, 3, 0, 3}));
  EXPECT_EQ(values<int32_t>(a, 72, 7), rows);
  EXPECT_EQ(values<double>(a, 100, 7), vals);
  EXPECT_EQ(a.size(), 156u);
}

// AFEs, domains and ACCs without a variable or constraint keep their data.
TEST_F(TaskFile, ConicConstraintsWithoutVariables) {
  kvrtask_t t = fresh();
  ASSERT_EQ(KVR_appendafes(t, 3), KVR_RES_OK);
  const int64_t ga[] = {0, 1, 2};
  const double gv[] = {1.0, 0.5, -0.5};
  ASSERT_EQ(KVR_putafeglist(t, 3, ga, gv), KVR_RES_OK);
  int64_t quad = 0, plus = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(t, 2, &quad), KVR_RES_OK);
  ASSERT_EQ(KVR_appendrplusdomain(t, 1, &plus), KVR_RES_OK);
  // This constraint passes a null b, while the next one passes values, so both ways of giving b go
  // through the round trip.
  ASSERT_EQ(KVR_appendaccseq(t, quad, 2, 0, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_appendaccseq(t, plus, 1, 2, gv), KVR_RES_OK);
  ASSERT_EQ(KVR_putaccname(t, 1, "nonneg"), KVR_RES_OK);
  ASSERT_EQ(KVR_putdomainname(t, quad, "soc"), KVR_RES_OK);
  const std::string bytes = writetask(t);
  std::vector<std::string> names;
  for (const Member &m : members(t->sys, bytes)) names.push_back(m.name);
  // The full list is compared, which also proves that empty groups write no member: there is no A,
  // c, var, con or barvar here.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Task/INFO", "Task/data/g", "Task/data/domain/types",
                       "Task/data/domain/i64data", "Task/data/domain/name",
                       "Task/data/acc/domains", "Task/data/acc/afeidxlist", "Task/data/acc/b",
                       "Task/data/acc/name", "Task/parameter/iparam", "Task/parameter/dparam"}));
  kvrtask_t back = fresh();
  ASSERT_EQ(readtask(back, bytes), KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(t), taskimage::describe(back));
}

// ---------------------------------------------------------------- public problems

// Reads name into a fresh task, writes it, reads that back and compares.
void roundtrip(kvrenv_t env, const std::string &file, int32_t mpsformat = KVR_MPS_FORMAT_FREE) {
  SCOPED_TRACE(file);
  kvrtask_t t = nullptr, back = nullptr;
  // EXPECT rather than ASSERT, so a failure does not return early and skip the two deletes at the
  // end.
  EXPECT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
  EXPECT_EQ(KVR_makeemptytask(env, &back), KVR_RES_OK);
  // Has to be set before the read, as it tells the reader how to take the MPS files. The CBF files
  // use the default argument.
  EXPECT_EQ(KVR_putintparam(t, KVR_IPAR_READ_MPS_FORMAT, mpsformat), KVR_RES_OK);
  if (KVR_readdata(t, file.c_str()) == KVR_RES_OK) {
    const std::string bytes = writetask(t);
    EXPECT_EQ(readtask(back, bytes), KVR_RES_OK);
    taskimage::expectsame(taskimage::describe(t), taskimage::describe(back));
    // Written again, the archive differs at most in its time stamps.
    EXPECT_EQ(writetask(back).size(), bytes.size());
  } else {
    ADD_FAILURE() << "not read";
  }
  KVR_deletetask(&t);
  KVR_deletetask(&back);
}

TEST(TaskFilePublic, RoundTrips) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  const std::string data = KOVRA_TEST_DATA;
  int cbf = 0;
  for (const auto &entry : fs::directory_iterator(data + "/cbf")) {
    if (entry.path().extension() != ".cbf") continue;
    roundtrip(env, entry.path().string());
    ++cbf;
  }
  // Guards against a loop that ran over too few files and so tested little. Adding a .cbf file to
  // the directory means raising this number.
  EXPECT_EQ(cbf, 9);
  // This set is read in the relaxed MPS format, the one below in the free format that roundtrip()
  // takes by default.
  for (const char *name : {"afiro", "adlittle", "agg", "bandm", "blend", "boeing2", "bore3d",
                           "capri", "e226", "scfxm1"})
    roundtrip(env, data + "/netlib/" + name + ".mps.gz", KVR_MPS_FORMAT_RELAXED);
  for (const char *name : {"ej", "flugpl", "gr4x6", "markshare_4_0", "p2m2p1m1p0n100"})
    roundtrip(env, data + "/miplib/" + name + ".mps.gz");
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
}

// ---------------------------------------------------------------- byte order and damage

TEST_F(TaskFile, ByteReversedArchiveReadsTheSame) {
  const std::vector<Member> native = members(source->sys, writetask(source));
  const std::vector<Member> swapped = byteswapped(native);
  // Confirms that the swap took place before relying on it: KVRM reads backwards as MRVK. The cast
  // is there only because find() takes a non-const vector; nothing is changed through it.
  EXPECT_EQ(find(const_cast<std::vector<Member> &>(swapped), "Task/data/A").data.substr(0, 4),
            "MRVK");
  kvrtask_t t = fresh();
  // The tar headers are written normally by archive(); just the matrix members are reversed, and
  // the text members stay as they are.
  ASSERT_EQ(readtask(t, archive(source->sys, swapped)), KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(source), taskimage::describe(t));
}

TEST_F(TaskFile, DamagedArchives) {
  const std::string good = writetask(source);
  const std::vector<Member> ms = members(source->sys, good);
  // Works on a copy, so each case starts from the undamaged members and differs from them in one
  // place. In the once-only case, index 8 is the slot right behind c, which is at index 7.
  auto edit = [&](const std::function<void(std::vector<Member> &)> &change) {
    std::vector<Member> copy = ms;
    change(copy);
    return archive(source->sys, copy);
  };
  const struct {
    const char *what;
    std::string bytes;
    // Both paths are held to the same code except for input that is no tar archive, where
    // KVR_readtask reports an unknown error.
    KVRrescode_enum stream, file;  // from the stream path and from KVR_readtask
  } cases[] = {
      {"bad magic", edit([](auto &m) { find(m, "Task/data/c").data[0] = 'k'; }),
       KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      {"misnamed required member",
       edit([](auto &m) { find(m, "Task/data/var/bound").name = "Task/data/var/bounds"; }),
       KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      {"once-only group twice",
       edit([](auto &m) { m.insert(m.begin() + 8, find(m, "Task/data/c")); }),
       KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      {"unknown data member",
       edit([](auto &m) { find(m, "Task/data/intvar").name = "Task/data/intvars"; }),
       KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      {"first member not INFO", edit([](auto &m) { m[0].name = "Task/META"; }),
       KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      // A cut archive is a damaged task file, not an unknown failure.
      {"truncated", good.substr(0, 4000), KVR_RES_ERR_TASK_INVALID, KVR_RES_ERR_TASK_INVALID},
      {"empty", "", KVR_RES_ERR_TASK_INCOMPATIBLE, KVR_RES_ERR_TASK_INCOMPATIBLE},
      {"not a tar archive", std::string(2048, 'x'), KVR_RES_ERR_TASK_INVALID,
       KVR_RES_ERR_UNKNOWN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kvrtask_t t = fresh();
    // The same task is used for both reads, so the second one also shows that a failed read leaves
    // a task that can be read into again.
    EXPECT_EQ(readtask(t, c.bytes), c.stream);
    const std::string file = path("damaged.task");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before KVR_readtask opens it.
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(KVR_readtask(t, file.c_str()), c.file);
  }
}

// Archives a writer may not produce but the reader takes.
TEST_F(TaskFile, ArchiveVariants) {
  const std::vector<Member> ms = members(source->sys, writetask(source));
  auto edit = [&](const std::function<void(std::vector<Member> &)> &change) {
    std::vector<Member> copy = ms;
    change(copy);
    return archive(source->sys, copy);
  };
  // The source sets NUM_THREADS to 3, so a 3 in the target shows that the parameter members were
  // applied.
  auto threads = [](kvrtask_t t) {
    int32_t n = 0;
    KVR_getintparam(t, KVR_IPAR_NUM_THREADS, &n);
    return n;
  };
  // A "Task/META" right after INFO is passed over.
  kvrtask_t t = fresh();
  // The position matters: the same name in place of INFO is refused in DamagedArchives.
  EXPECT_EQ(readtask(t, edit([](auto &m) { m.insert(m.begin() + 1, Member{"Task/META", "x"}); })),
            KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(source), taskimage::describe(t));
  // Another family after the data ends the read; what follows is not applied.
  t = fresh();
  // The foreign member goes in front of the first solution member, so the solutions and the
  // parameters both come after the point where reading stops.
  EXPECT_EQ(readtask(t, edit([](auto &m) {
              auto at = std::find_if(m.begin(), m.end(), [](const Member &x) {
                return x.name.rfind("Task/solution/", 0) == 0;
              });
              m.insert(at, Member{"Task/notes", "hello"});
            })),
            KVR_RES_OK);
  // Starts at 1 so that the 0 checked below must have come from the call.
  int32_t defined = 1;
  KVR_solutiondef(t, KVR_SOL_ITR, &defined);
  EXPECT_EQ(defined, 0);
  EXPECT_NE(threads(t), 3);
  // Unknown and string parameter members are read and dropped.
  t = fresh();
  // The first insert lands before iparam, the second between iparam and dparam. A length of 3000
  // is no multiple of the 512-byte tar block, so dropping the member also has to cover its
  // padding, or dparam would not be found.
  EXPECT_EQ(readtask(t, edit([](auto &m) {
              m.insert(m.end() - 2, Member{"Task/parameter/sparam", "DATA_FILE_NAME=x\n"});
              m.insert(m.end() - 1, Member{"Task/parameter/future", std::string(3000, '?')});
            })),
            KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(source), taskimage::describe(t));
}

// ---------------------------------------------------------------- crafted counts

// The archive: INFO lines, then members; each member a (name, header,
// arrays) of raw bytes.
std::string header40(uint8_t kind, uint8_t elt, uint8_t code, int64_t d0, int64_t d1,
                     int64_t count, int64_t extra) {
  // Builds what header() takes apart, at the same offsets, with the reserved byte and unused tail
  // left zero. No consistency is checked, so a case can claim any count it likes.
  std::string h(40, '\0');
  std::memcpy(h.data(), "KVRM", 4);
  h[4] = static_cast<char>(kind);
  h[6] = static_cast<char>(elt);
  h[7] = static_cast<char>(code);
  std::memcpy(h.data() + 8, &d0, 8);
  std::memcpy(h.data() + 16, &d1, 8);
  std::memcpy(h.data() + 24, &count, 8);
  // For codes other than 11 just 4 bytes of extra are stored, so the value has to fit in 32 bits
  // there.
  std::memcpy(h.data() + 32, &extra, code == 11 ? 8 : 4);
  return h;
}

std::string info(int64_t numvar, int64_t numcon, int64_t numanz, int64_t numafe,
                 int64_t numdomain) {
  // Ends with a line feed so that callers can append further lines, such as numfnz=1, directly.
  return "numvar=" + std::to_string(numvar) + "\nnumcon=" + std::to_string(numcon) +
         "\nnumanz=" + std::to_string(numanz) + "\nnumafe=" + std::to_string(numafe) +
         "\nnumdomain=" + std::to_string(numdomain) + "\nobjsense=MIN\n";
}

TEST(TaskFileCounts, CraftedCountsAreRefusedWithinTheInput) {
  const std::string dir = testing::TempDir() + "kovrataskfilecounts";
  fs::create_directories(dir);
  kvrenv_t env = nullptr;
  // A debug environment counts every block.
  ASSERT_EQ(KVR_makeenv(&env, (dir + "/mem").c_str()), KVR_RES_OK);
  kvrtask_t model = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &model), KVR_RES_OK);
  ASSERT_EQ(KVR_appendvars(model, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(model, 2), KVR_RES_OK);
  const int32_t sub[] = {0, 1}, cols[] = {0, 2};
  const double val[] = {1.0, 2.0};
  ASSERT_EQ(KVR_putaijlist(model, 2, sub, cols, val), KVR_RES_OK);
  std::vector<Member> real = members(model->sys, writetask(model));

  // 2^40 elements of 8 bytes would be 8 TB, far beyond any allocation that could go unnoticed by
  // the memory check below.
  const int64_t huge = int64_t{1} << 40;
  std::vector<Member> counts = real;
  std::string &a = find(counts, "Task/data/A").data;
  a[56] += 1;  // the first column's count
  // A member whose tar header announces 2^37 doubles, in an archive that ends
  // after 1 KB of them.
  std::string cut;
  {
    StringWriter w(model->sys, &cut);
    KVR::tarfile::TarWriter tar(&w);
    for (const Member &m : std::vector<Member>{{"Task/INFO", info(0, 0, 0, 0, 1)},
                                               {"Task/data/domain/types",
                                                header40(8, 1, 4, 1, 1, 1, 0) + "R"}})
      kovrawtask_addtext(tar, m.name, m.data);
    const int64_t n = int64_t{1} << 37;
    // Writes a header that announces n * 8 = 2^40 bytes of content. The fields in braces are in
    // the order of header40's arguments, and count agrees with the announced size, so the lie
    // shows only when the content runs out.
    kovrawtask_beginmatrix(tar, "Task/data/domain/i64data", {8, 4, 4, 1, n, n, 0},
                           static_cast<uint64_t>(n) * 8);
    tar.write(std::string(1024, '\1').data(), 1024);
  }
  // A case gives either members to pack or, with ms empty, finished bytes. In the matrix variable
  // case, the dimension 2000 would need 2000 * 2001 / 2 = 2001000 doubles for one triangle, about
  // 16 MB, from an archive of a few KB.
  const struct {
    const char *what;
    std::vector<Member> ms;
    std::string bytes = {};
    KVRrescode_enum code = KVR_RES_ERR_TASK_INVALID;
  } cases[] = {
      {"a header claiming 2^40 elements",
       {{"Task/INFO", info(0, 0, 0, 0, 1)},
        {"Task/data/domain/types", header40(8, 1, 4, 1, 1, 1, 0) + "R"},
        {"Task/data/domain/i64data", header40(8, 4, 4, 1, huge, huge, 0) + std::string(8, '\1')}}},
      {"an F member claiming 2^40 rows",
       {{"Task/INFO", info(1, 0, 0, 1, 0) + "numfnz=1\n"},
        {"Task/data/F", header40(12, 9, 11, 1, 1, 1, huge) + std::string(24, '\0')}}},
      {"numvar 2e9 in a 3 KB archive",
       {{"Task/INFO", info(2000000000, 0, 0, 0, 0)},
        {"Task/data/c", header40(8, 9, 3, 1, 2000000000, 2000000000, 0)}}},
      {"numvar 2e9 backed by nothing", {{"Task/INFO", info(2000000000, 0, 0, 0, 0)}}},
      {"numafe 1e12 backed by nothing", {{"Task/INFO", info(0, 0, 0, 1000000000000, 0)}}},
      {"column counts not adding up to numanz", counts},
      {"an interior solution without the values of its 2000 x 2000 matrix variable",
       {{"Task/INFO", info(0, 0, 0, 0, 0) + "numbarvar=1\n"},
        {"Task/data/barvar/dim", header40(8, 3, 3, 1, 1, 1, 0) + std::string("\xd0\x07\0\0", 4)},
        {"Task/solution/interior/status", "prosta=UNKNOWN\nsolsta=UNKNOWN\n"}}},
      {"a member cut short of its 2^37 values", {}, cut, KVR_RES_ERR_TASK_INVALID},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    kvrtask_t t = nullptr;
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    const std::string bytes = c.ms.empty() ? c.bytes : archive(t->sys, c.ms);
    uint64_t before = 0, peak = 0;
    // Taken after the task is made and the archive is packed, so the difference to the later peak
    // is what the read itself added.
    ASSERT_EQ(KVR_getmemusagetask(t, &before, &peak), KVR_RES_OK);
    EXPECT_EQ(readtask(t, bytes), c.code);
    uint64_t now = 0;
    ASSERT_EQ(KVR_getmemusagetask(t, &now, &peak), KVR_RES_OK);
    // The bound grows with the input: a 3 KB archive may raise the peak by 12 KB + 64 KB = 76 KB.
    // Reserving even one 8-byte number for each of 2e9 variables would take 16 GB, so a reader
    // that trusts a count before seeing its data fails here.
    EXPECT_LE(peak - before, 4 * bytes.size() + (64 << 10)) << bytes.size();
    KVR_deletetask(&t);
  }
  KVR_deletetask(&model);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------- parameters, statuses, locale

TEST_F(TaskFile, ParameterMembers) {
  std::vector<Member> ms = members(source->sys, writetask(source));
  std::string &ipar = find(ms, "Task/parameter/iparam").data;
  // The unknown name and the value that is no number must each cause a warning and no error.
  // NUM_THREADS keeps the 3 from the valid line earlier in the member.
  ipar += "LOG_LOCAL_INFO=OFF\nNO_SUCH_PARAMETER=3\nNUM_THREADS=many\n";
  // The blanks around the equals sign have to be ignored for 1.5 to be read.
  find(ms, "Task/parameter/dparam").data += "MIO_MAX_TIME  =  1.5\n";
  std::string warnings;
  kvrtask_t t = fresh();
  ASSERT_EQ(KVR_linkfunctotaskstream(t, KVR_STREAM_WRN, &warnings,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  ASSERT_EQ(readtask(t, archive(source->sys, ms)), KVR_RES_OK);
  int32_t local = 0, threads = 0;
  double miotime = 0;
  KVR_getintparam(t, KVR_IPAR_LOG_LOCAL_INFO, &local);
  KVR_getintparam(t, KVR_IPAR_NUM_THREADS, &threads);
  KVR_getdouparam(t, KVR_DPAR_MIO_MAX_TIME, &miotime);
  EXPECT_EQ(local, 1);
  EXPECT_EQ(threads, 3);
  EXPECT_EQ(miotime, 1.5);
  EXPECT_NE(warnings.find("NO_SUCH_PARAMETER"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("'many'"), std::string::npos) << warnings;

  // Without the last line feed the member is refused.
  ipar.pop_back();
  // ipar refers into ms, so the cut reaches this archive, whose tar size shrinks with it: the
  // member is intact as a tar entry and wrong only as text.
  EXPECT_EQ(readtask(fresh(), archive(source->sys, ms)), KVR_RES_ERR_TASK_INVALID);

  // KVR_readdata leaves the parameters alone when asked to.
  const std::string file = path("params.task");
  ASSERT_EQ(KVR_writedata(source, file.c_str()), KVR_RES_OK);
  kvrtask_t keep = fresh();
  // Set on the task that reads, before it reads; the file itself still holds the parameters.
  ASSERT_EQ(KVR_putintparam(keep, KVR_IPAR_READ_TASK_IGNORE_PARAM, KVR_ON), KVR_RES_OK);
  ASSERT_EQ(KVR_readdata(keep, file.c_str()), KVR_RES_OK);
  KVR_getintparam(keep, KVR_IPAR_NUM_THREADS, &threads);
  EXPECT_NE(threads, 3);
  // Shows that the data was read, so the differing thread count is not simply the result of a read
  // that did nothing.
  int32_t numvar = 0;
  KVR_getnumvar(keep, &numvar);
  EXPECT_EQ(numvar, 24);
}

// A comma-decimal locale must not change what INFO's tolerance reads as: read
// as 1, it would drop every entry of A below 1.
TEST_F(TaskFile, InfoDecimalsIgnoreTheLocale) {
  // Written before the locale changes, so the archive surely holds decimal points and only the
  // reader is under test.
  const std::string bytes = writetask(source);
  // Copied into a string, because a later setlocale call may overwrite the buffer it returns.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    const std::string locales = testing::TempDir() + "kovralocale";
    // Builds the locale in the temporary directory where the system has none installed; LOCPATH
    // then makes the C library look there. If that fails too, the test is skipped.
    const std::string cmd = "mkdir -p " + locales + " && localedef -i de_DE -f UTF-8 " + locales +
                            "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma";
  }
  kvrtask_t t = fresh();
  const KVRrescode_enum r = readtask(t, bytes);
  // The locale is restored before the result is asserted, since a failing ASSERT returns at once
  // and would leave the comma locale to the tests that follow.
  std::setlocale(LC_NUMERIC, old.c_str());
  ASSERT_EQ(r, KVR_RES_OK);
  taskimage::expectsame(taskimage::describe(source), taskimage::describe(t));
}

// ---------------------------------------------------------------- file entries

TEST_F(TaskFile, FileEntries) {
  std::string errors;
  ASSERT_EQ(KVR_linkfunctotaskstream(source, KVR_STREAM_ERR, &errors,
                                     [](void *h, const char *s) {
                                       *static_cast<std::string *>(h) += s;
                                     }),
            KVR_RES_OK);
  const std::string missing = dir + "/nodir/x.task";
  EXPECT_EQ(KVR_writetask(source, missing.c_str()), KVR_RES_ERR_FILE_OPEN);
  // The message has to name the file, so the user can tell which path failed.
  EXPECT_NE(errors.find("'" + missing + "'"), std::string::npos) << errors;
  EXPECT_EQ(KVR_readtask(source, missing.c_str()), KVR_RES_ERR_FILE_OPEN);
  for (int32_t compress : {KVR_COMPRESS_NONE, KVR_COMPRESS_GZIP, KVR_COMPRESS_ZSTD}) {
    SCOPED_TRACE(compress);
    // Cleared in each round, so the name found below comes from this write and not from an earlier
    // one.
    errors.clear();
    ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, compress), KVR_RES_OK);
    // On Linux this device opens normally and fails every write with a full-disk error. Buffered
    // or compressed output may not reach it until the final flush, so errors at that point have to
    // be reported as well.
    EXPECT_EQ(KVR_writetask(source, "/dev/full"), KVR_RES_ERR_FILE_WRITE);
    EXPECT_NE(errors.find("'/dev/full'"), std::string::npos) << errors;
  }
  // A host function that stops taking bytes.
  size_t room = 3000;
  // The callback takes 3000 bytes in all and then returns less than it was offered, finally 0. The
  // writer has to treat such a short count as a failed write.
  EXPECT_EQ(KVR_writedatahandle(
                source,
                [](void *h, const void *, size_t n) -> size_t {
                  size_t &left = *static_cast<size_t *>(h);
                  n = std::min(n, left);
                  left -= n;
                  return n;
                },
                &room, KVR_DATA_FORMAT_TASK, KVR_COMPRESS_NONE),
            KVR_RES_ERR_FILE_WRITE) << errors;

  // The compression of KVR_readtask comes from the last extension of the last
  // path component only.
  ASSERT_EQ(KVR_putintparam(source, KVR_IPAR_WRITE_COMPRESSION, KVR_COMPRESS_NONE), KVR_RES_OK);
  fs::create_directories(dir + "/d.gz");
  // The first name has .gz only in its directory and the second has it in capitals, and neither
  // may be taken for gzip. Both files are written uncompressed, so a reader that tried to unpack
  // them would fail.
  for (const char *name : {"d.gz/plain.task", "plain.task.GZ"}) {
    ASSERT_EQ(KVR_writetask(source, path(name).c_str()), KVR_RES_OK) << name;
    EXPECT_EQ(KVR_readtask(fresh(), path(name).c_str()), KVR_RES_OK) << name;
  }
  EXPECT_EQ(KVR_readtask(nullptr, "x.task"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_writetask(nullptr, "x.task"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_readtask(source, nullptr), KVR_RES_ERR_INVALID_FILE_NAME);
  EXPECT_EQ(KVR_writetask(source, ""), KVR_RES_ERR_INVALID_FILE_NAME);
}

}  // namespace kovrataskfile_test
