// The shared pieces of the task archives: escaped names both ways, name
// lists, member-name tests, the matrix-header check with byte swapping, and
// the "Task/INFO" member written and read in both reader modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovrartask.h"
#include "api/kovrawtask.h"
#include "cpub/gio.h"
#include "cpub/tarfile.h"

namespace kovratask_test {

// Collects what a tar writer produces in a string, so the tests can build and read archives
// without files. The string belongs to the caller and must outlive the writer, which leaves
// dispose nothing to release.
class StringWriter : public KVR::IO::AbstractWriter {
 public:
  StringWriter(sysenv *env, std::string *out) : AbstractWriter(env), out(out) {}
  uint64_t rawwrite(const void *data, uint64_t n) override {
    out->append(static_cast<const char *>(data), n);
    // Reports the whole block as written; there are no partial writes to handle.
    return n;
  }
  void dispose() override {}
  std::string *out;
};

// An archive of (name, bytes) members.
std::string archive(sysenv *env, const std::vector<std::pair<std::string, std::string>> &members) {
  // The inner scope destroys the tar writer before the string is returned, so nothing is still to
  // be written at that point. Members keep the order of the list, and an empty list gives an
  // archive without members, which InfoNamesAndMembers uses.
  std::string out;
  StringWriter w(env, &out);
  {
    KVR::tarfile::TarWriter tar(&w);
    for (const auto &[name, data] : members) kovrawtask_addtext(tar, name, data);
    tar.close();
  }
  return out;
}

// Outcome of a reader call: the response code raised, or one of these.
constexpr int kHeaderError = -1, kNumberError = -2, kIOError = -3;

// Turns the exceptions of the reader functions into one number, so a table can list the expected
// result of a case whether it is a response code or an exception type. The three named constants
// are negative to stay apart from the codes. An exception of another type passes through and fails
// the test.
template <typename F>
int outcome(F f) {
  try {
    f();
  } catch (KVRrescode_enum code) {
    return code;
  } catch (const KVR::task::MatrixHeaderError &) {
    return kHeaderError;
  } catch (const KVR::task::NumberConvError &) {
    return kNumberError;
  } catch (const KVR::IO::Error &) {
    return kIOError;
  }
  return KVR_RES_OK;
}

// Supplies a new environment and an empty task per test. The task also lends its system context,
// task->sys, to the string allocators, readers and writers used here.
class TaskArchive : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  std::string name(kvrtask_t t) {
    // The "?" shows through if the getter leaves the buffer alone, so a failed call is not
    // mistaken for an empty name.
    char buf[256] = "?";
    KVR_gettaskname(t, sizeof buf, buf);
    return buf;
  }
  std::string objname(kvrtask_t t) {
    char buf[256] = "?";
    KVR_getobjname(t, sizeof buf, buf);
    return buf;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

// The first table is checked in both directions. Backslash, tab, carriage return and line feed get
// short escapes, while other bytes below 0x20 and the bytes of the UTF-8 letter become \x with two
// lower-case hex digits. 0x7f passes through as it is.
TEST_F(TaskArchive, EscapedNamesBothWays) {
  struct Case {
    std::string raw, escaped;
  } cases[] = {
      {"plain name", "plain name"},
      {"a\\b", "a\\\\b"},
      {"tab\there", "tab\\there"},
      {"cr\rlf\n", "cr\\rlf\\n"},
      {"\xc3\xa9", "\\xc3\\xa9"},
      {"\x01\x1f\x7f", "\\x01\\x1f\x7f"},
      {"", ""},
  };
  for (const Case &c : cases) {
    KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
    // The function appends, so each case starts with an empty string.
    kovrawtask_appendescaped(text, c.raw.c_str());
    EXPECT_EQ(std::string(text), c.escaped) << c.raw;
    KVR::IO::envstring back{KVR::IO::envallocator<char>(task->sys)};
    kovrartask_unescapename(c.escaped, back);
    EXPECT_EQ(std::string(back), c.raw) << c.escaped;
  }
  // Forms the writer never makes.
  struct Decode {
    // Damaged escapes are decoded, not refused. \xzz takes both characters and yields a zero byte,
    // which is why the expected string is built with an explicit length of 2. An \x with fewer
    // than two characters left is dropped, a single backslash at the end stays, and an unknown
    // letter stands for itself, so \q gives q and \X41 gives X41.
    std::string escaped, raw;
  } decodes[] = {
      {"\\x41", "A"},       {"\\xzz!", std::string("\0!", 2)}, {"\\x4", ""}, {"ab\\x", "ab"},
      {"end\\", "end\\"},   {"\\q\\\"", "q\""},                {"\\X41", "X41"},
  };
  for (const Decode &d : decodes) {
    KVR::IO::envstring back{KVR::IO::envallocator<char>(task->sys)};
    kovrartask_unescapename(d.escaped, back);
    EXPECT_EQ(std::string(back), d.raw) << d.escaped;
  }
  KVR::IO::envstring text{KVR::IO::envallocator<char>(task->sys)};
  // A null name adds nothing, the same as an empty one.
  kovrawtask_appendescaped(text, nullptr);
  EXPECT_TRUE(text.empty());
}

TEST_F(TaskArchive, NameLists) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  auto varname = [&](int32_t j) {
    char buf[64] = "?";
    KVR_getvarname(task, j, sizeof buf, buf);
    return std::string(buf);
  };
  // Three lines and a count of 2 name two items.
  const std::string three = "a\\tb\nsecond\nthird\n";
  // The count limits how many lines are used: "third" is present in the text, yet variable 2 keeps
  // its empty name.
  kovrartask_putvarnames(static_cast<int64_t>(three.size()), three.data(), 2, task);
  EXPECT_EQ(varname(0), "a\tb");
  EXPECT_EQ(varname(1), "second");
  EXPECT_EQ(varname(2), "");
  // A last name without a line feed is no name.
  const std::string open = "x\n\nunended";
  // The empty second line is a name too and replaces "second" set by the call above. The unended
  // third is skipped without an error, even though the count says 3.
  kovrartask_putvarnames(static_cast<int64_t>(open.size()), open.data(), 3, task);
  EXPECT_EQ(varname(0), "x");
  EXPECT_EQ(varname(1), "");
  EXPECT_EQ(varname(2), "");
  // More names than items: the setter's refusal is raised.
  const std::string many = "p\nq\nr\ns\n";
  // Four names for three variables: index 3 does not exist, and the error code comes out as an
  // exception, which outcome turns into a value.
  EXPECT_EQ(outcome([&] {
              kovrartask_putvarnames(static_cast<int64_t>(many.size()), many.data(), 4, task);
            }),
            KVR_RES_ERR_INDEX_IS_TOO_LARGE);
}

// Without exact, the components must match as whole path parts: "Task/data/A/x" is accepted below
// "Task/data/A", while "Task/database" is not accepted for "Task/data", because the next character
// after the match must be a slash or the end.
TEST_F(TaskArchive, MemberNames) {
  struct Case {
    const char *name;
    bool exact;
    std::vector<std::string_view> components;
    bool match;
  } cases[] = {
      {"Task/data/A", true, {"Task", "data", "A"}, true},
      {"Task/data/A/x", true, {"Task", "data", "A"}, false},
      {"Task/data/A/x", false, {"Task", "data", "A"}, true},
      {"Task/data", false, {"Task", "data"}, true},
      {"Task/database", false, {"Task", "data"}, false},
      {"Task/dat", false, {"Task", "data"}, false},
      {"Task", false, {"Task", "data"}, false},
      {"Task/solution/interior/barx/0", false, {"Task", "solution", "interior", "barx"}, true},
      {"Tasks/data", false, {"Task", "data"}, false},
  };
  for (const Case &c : cases) {
    bool got = false;
    // The function takes its components as a braced list, whose length is fixed when compiled, so
    // each length is spelled out.
    switch (c.components.size()) {
      case 2:
        got = kovrartask_matchpath(c.name, c.exact, {c.components[0], c.components[1]});
        break;
      case 3:
        got = kovrartask_matchpath(c.name, c.exact,
                                   {c.components[0], c.components[1], c.components[2]});
        break;
      // Reached with four components. A new case with another number needs a branch of its own, as
      // this one reads indexes 0 to 3.
      default:
        got = kovrartask_matchpath(
            c.name, c.exact,
            {c.components[0], c.components[1], c.components[2], c.components[3]});
    }
    EXPECT_EQ(got, c.match) << c.name << (c.exact ? " exact" : " prefix");
  }
}

// One matrix member: header then bytes, built by hand so that the other
// byte order can be written too.
std::string matrixmember(bool reversed, int32_t magic, uint8_t kind, uint8_t elt, uint8_t code,
                         int64_t d0, int64_t d1, int64_t count, int64_t extra,
                         const std::vector<int32_t> &values) {
  // Reverses one number at a time, the way a machine of the other byte order would have stored it.
  // The single-byte fields go past it, since they have no order.
  auto put = [&](std::string &s, const void *p, size_t n) {
    std::string b(static_cast<const char *>(p), n);
    if (reversed) std::reverse(b.begin(), b.end());
    s += b;
  };
  std::string s;
  // The fields add up to 40 bytes: 4 for the magic, 4 single bytes, three 8-byte numbers and 8 for
  // extra.
  put(s, &magic, 4);
  s += static_cast<char>(kind);
  s += '\0';
  s += static_cast<char>(elt);
  s += static_cast<char>(code);
  put(s, &d0, 8);
  put(s, &d1, 8);
  put(s, &count, 8);
  // Code 11 stores extra in 64 bits. The others use 32 bits and four zero bytes, so the values
  // start at offset 40 in both layouts.
  if (code == 11) {
    put(s, &extra, 8);
  } else {
    const int32_t e = static_cast<int32_t>(extra);
    put(s, &e, 4);
    s.append(4, '\0');
  }
  for (int32_t v : values) put(s, &v, 4);
  return s;
}

TEST_F(TaskArchive, MatrixHeaders) {
  // Reversal leaves -1 unchanged, but 7 would read as 0x07000000 and 1 << 20 as 4096, so a missing
  // swap is caught.
  const std::vector<int32_t> values = {7, -1, 1 << 20};
  struct Case {
    const char *what;
    bool reversed;
    int32_t magic;
    uint8_t code;
    // In the 64-bit case this is 1 << 40, which would be lost if extra were read or swapped as 32
    // bits.
    int64_t extra;
    int32_t wantcode;
    // The shape the reader asks for; -1 accepts whatever the header holds. The written member has
    // d0 = 1 and d1 = 3 throughout.
    int64_t want0, want1;
    int result;
  } cases[] = {
      {"native", false, kovrawtask_magic, 3, 5, 3, 1, 3, KVR_RES_OK},
      {"byte-reversed", true, kovrawtask_magic, 3, 5, 3, 1, 3, KVR_RES_OK},
      {"reversed, 64-bit extra", true, kovrawtask_magic, 11, int64_t{1} << 40, 11, 1, 3,
       KVR_RES_OK},
      {"bad magic", false, 0x4d52564c, 3, 0, 3, 1, 3, kHeaderError},
      {"other code", false, kovrawtask_magic, 4, 0, 3, 1, 3, kHeaderError},
      {"any code", false, kovrawtask_magic, 4, 0, kovrartask_anycode, 1, 3, KVR_RES_OK},
      {"other d1", false, kovrawtask_magic, 3, 0, 3, 1, 4, kHeaderError},
      {"any d0 and d1", false, kovrawtask_magic, 3, 0, 3, -1, -1, KVR_RES_OK},
  };
  for (const Case &c : cases) {
    const std::string bytes = archive(
        task->sys, {{"Task/data/x", matrixmember(c.reversed, c.magic, 8, 3, c.code, 1, 3, 3,
                                                 c.extra, values)}});
    KVR::IO::StringReader source(bytes, task->sys);
    KVR::tarfile::TarReader tar(&source);
    // The reader has to be moved onto the member before its bytes can be read.
    ASSERT_NE(tar.nextentry(), nullptr);
    kovrartask_header h;
    std::vector<int32_t> got(3);
    // The header call must come first: it fills h, including the swapped flag, and readarray gets
    // h to put the values into native order. The arguments 8 and 3 repeat the kind and element
    // type written above; 4 is the size of one value and the last 3 their count.
    const int r = outcome([&] {
      kovrartask_readmatrixheader(tar, h, 8, 3, c.wantcode, c.want0, c.want1);
      kovrartask_readarray(tar, h, got.data(), 4, 3);
    });
    EXPECT_EQ(r, c.result) << c.what;
    // After a refused header the fields of h and the array carry no meaning, so they are not
    // compared.
    if (r != KVR_RES_OK) continue;
    EXPECT_EQ(h.swapped, c.reversed) << c.what;
    EXPECT_EQ(h.d0, 1) << c.what;
    EXPECT_EQ(h.d1, 3) << c.what;
    EXPECT_EQ(h.count, 3) << c.what;
    EXPECT_EQ(h.extra, c.extra) << c.what;
    EXPECT_EQ(got, values) << c.what;
  }
}

TEST_F(TaskArchive, InfoWritten) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putaij(task, 0, 1, 2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendafes(task, 4), KVR_RES_OK);
  // The name holds a backslash, a tab and two bytes above 0x7f, so the expected text below shows
  // that the member is written through the escaping.
  ASSERT_EQ(KVR_puttaskname(task, "a\\b\t\xc3\xa9"), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjname(task, "cost"), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  ASSERT_EQ(KVR_putatruncatetol(task, 1e-9), KVR_RES_OK);
  std::string bytes;
  StringWriter w(task->sys, &bytes);
  {
    KVR::tarfile::TarWriter tar(&w);
    kovrawtask_writeinfo(task, tar);
    tar.close();
  }
  KVR::IO::StringReader source(bytes, task->sys);
  KVR::tarfile::TarReader tar(&source);
  const KVR::tarfile::Header *h = tar.nextentry();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->name, "Task/INFO");
  EXPECT_EQ(h->mode, 0600u);
  EXPECT_EQ(h->uid, 1001u);
  EXPECT_EQ(h->gname, "kovra");
  // The member's size sets how much is read, so the comparison covers its text to the last byte.
  std::string text(static_cast<size_t>(h->size), '\0');
  tar.readexact(text.data(), text.size());
  int32_t major = 0, minor = 0, rev = 0;
  KVR_getversion(&major, &minor, &rev);
  EXPECT_EQ(text, "kovraver=" + std::to_string(major) + "." + std::to_string(minor) + ".0." +
                      std::to_string(rev) +
                      "\ntaskname=a\\\\b\\t\\xc3\\xa9\nnumvar=2\nnumcon=1\nnumcone=0\n"
                      "numbarvar=0\nnumanz=1\nnumqnz=0\nnumafe=4\nnumfnz=0\nnumdomain=0\n"
                      "numdjc=0\nnumacc=0\nnumsymmat=0\natruncatetol=1.000000e-09\n"
                      "objsense=MAX\nobjname=cost\n");
  EXPECT_EQ(tar.nextentry(), nullptr);

  // Read back in both modes: the whole-task mode also names the task.
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &other), KVR_RES_OK);
  // The order matters, because both passes read into the same task. The first must leave the names
  // empty; if the whole-task pass ran first, its names would still be there.
  for (bool wholetask : {false, true}) {
    // A new source and reader per pass, since the previous pair has already read past the member.
    KVR::IO::StringReader again(bytes, task->sys);
    KVR::tarfile::TarReader t(&again);
    t.nextentry();
    kovrartask_info info;
    ASSERT_EQ(outcome([&] { kovrartask_readinfo(other, t, wholetask, !wholetask, info); }),
              KVR_RES_OK);
    EXPECT_EQ(info.numvar, 2);
    EXPECT_EQ(info.numcon, 1);
    EXPECT_EQ(info.numanz, 1);
    EXPECT_EQ(info.numafe, 4);
    // Exact equality holds because the written "1.000000e-09" parses to the same double as 1e-9.
    EXPECT_EQ(info.atruncatetol, 1e-9);
    EXPECT_TRUE(info.hastol);
    EXPECT_EQ(info.objsense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    EXPECT_EQ(name(other), wholetask ? "a\\b\t\xc3\xa9" : "");
    EXPECT_EQ(objname(other), wholetask ? "cost" : "");
  }
  KVR_deletetask(&other);
}

TEST_F(TaskArchive, InfoRead) {
  // The smallest text accepted in result mode. Whole-task mode refuses it and accepts it once
  // numanz and objsense are added.
  const std::string base = "numvar=3\nnumcon=2\n";
  struct Case {
    // Numbers are read leniently at the end and strictly at the start: "12abc" gives 12, but a
    // leading blank, a lone minus or an empty value is refused. 12345678901 exceeds the int32_t
    // range, so the field keeps its 77 while the key still counts as present. Lines need a line
    // feed and an equals sign, unknown keys are skipped, and a repeated key takes its last value.
    const char *what;
    std::string text;
    bool wholetask;
    int result;
    int32_t numvar;    // when read
    int64_t numanz;    // when read
  } cases[] = {
      {"minimal, result mode", base, false, KVR_RES_OK, 3, 0},
      {"minimal, whole task", base, true, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"whole task", base + "numanz=4\nobjsense=MIN\n", true, KVR_RES_OK, 3, 4},
      {"trailing letters", "numvar=12abc\nnumcon=2\n", false, KVR_RES_OK, 12, 0},
      {"negative", base + "numanz=-5\n", false, KVR_RES_OK, 3, -5},
      {"leading blank", "numvar= 12\nnumcon=2\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"empty value", "numvar=\nnumcon=2\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"lone minus", "numvar=-\nnumcon=2\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"out of range keeps the preset", "numvar=12345678901\nnumcon=2\n", false, KVR_RES_OK, 77,
       0},
      {"later line wins", base + "numvar=9\n", false, KVR_RES_OK, 9, 0},
      {"keys are case-sensitive", "NUMVAR=3\nnumcon=2\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"unknown and empty keys ignored", base + "kovraver=99\nfoo=bar\n=x\n", false, KVR_RES_OK,
       3, 0},
      {"last line without line feed", "numvar=3\nnumcon=2", false, KVR_RES_ERR_TASK_INVALID, 0,
       0},
      {"empty line", "numvar=3\n\nnumcon=2\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"line without =", base + "numacc\n", false, KVR_RES_ERR_TASK_INVALID, 0, 0},
      {"version", base + "version=10.0.0.46\n", false, KVR_RES_OK, 3, 0},
      {"version with letters after", base + "version=1.2.3.4beta\n", false, KVR_RES_OK, 3, 0},
      {"version of three numbers", base + "version=1.2.3\n", false, KVR_RES_ERR_TASK_INVALID, 0,
       0},
      {"objsense UNDEFINED", base + "objsense=UNDEFINED\n", false, KVR_RES_ERR_TASK_INVALID, 0,
       0},
      {"tolerance of letters", base + "atruncatetol=abc\n", false, KVR_RES_ERR_TASK_INVALID, 0,
       0},
      {"a carriage return belongs to the key", "numvar=3\nnumcon\r=2\n", false,
       KVR_RES_ERR_TASK_INVALID, 0, 0},
  };
  for (const Case &c : cases) {
    const std::string bytes = archive(task->sys, {{"Task/INFO", c.text}});
    KVR::IO::StringReader source(bytes, task->sys);
    KVR::tarfile::TarReader tar(&source);
    tar.nextentry();
    kovrartask_info info;
    // The preset makes an untouched field recognisable; it is the 77 expected in the out-of-range
    // case.
    info.numvar = 77;
    const int r = outcome([&] { kovrartask_readinfo(task, tar, c.wholetask, !c.wholetask, info); });
    EXPECT_EQ(r, c.result) << c.what;
    // The expected numbers in the table apply to successful reads alone; refused cases list zeros
    // as placeholders.
    if (r != KVR_RES_OK) continue;
    EXPECT_EQ(info.numvar, c.numvar) << c.what;
    EXPECT_EQ(info.numanz, c.numanz) << c.what;
    // The one case with a tolerance line is refused, so a successful read here must leave the flag
    // unset.
    EXPECT_FALSE(info.hastol) << c.what;
  }
}

TEST_F(TaskArchive, InfoNamesAndMembers) {
  // A malformed line anywhere stops the read before any name is set.
  const std::string bad = "taskname=first\nnumvar=1\nnumcon=1\nnumanz=0\nobjsense=MIN\nbroken\n";
  // The empty objname is accepted, and the escaped backslash in taskname must come back as a
  // single one.
  const std::string good =
      "taskname=back\\\\slash\nobjname=\nnumvar=1\nnumcon=1\nnumanz=0\nobjsense=MAX\n"
      "atruncatetol=1e-9\n";
  // A member of another name and an archive with no member give different codes, task invalid and
  // task incompatible, so a caller can tell the two apart.
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> members;
    int result;
    const char *taskname;
  } cases[] = {
      {"malformed", {{"Task/INFO", bad}}, KVR_RES_ERR_TASK_INVALID, ""},
      {"names", {{"Task/INFO", good}}, KVR_RES_OK, "back\\slash"},
      {"other member", {{"Task/META", good}}, KVR_RES_ERR_TASK_INVALID, ""},
      {"no member", {}, KVR_RES_ERR_TASK_INCOMPATIBLE, ""},
  };
  for (const Case &c : cases) {
    kvrtask_t t = nullptr;
    // A new task per case keeps a name or error from an earlier case out of the checks below. The
    // shared task supplies just the system context for the archive.
    ASSERT_EQ(KVR_makeemptytask(env, &t), KVR_RES_OK);
    const std::string bytes = archive(task->sys, c.members);
    KVR::IO::StringReader source(bytes, task->sys);
    KVR::tarfile::TarReader tar(&source);
    // The result is not checked on purpose of the last case: with no member there is no entry, and
    // readinfo itself must report that.
    tar.nextentry();
    kovrartask_info info;
    EXPECT_EQ(outcome([&] { kovrartask_readinfo(t, tar, true, false, info); }), c.result)
        << c.what;
    EXPECT_EQ(name(t), c.taskname) << c.what;
    if (c.result == KVR_RES_OK) {
      EXPECT_TRUE(info.hastol);
      EXPECT_EQ(info.atruncatetol, 1e-9);
      EXPECT_EQ(info.objsense, KVR_OBJECTIVE_SENSE_MAXIMIZE);
    }
    // The code thrown must also be in the last-error record of the task being read into, and a
    // successful read must leave that record at KVR_RES_OK.
    KVRrescode_enum last = KVR_RES_OK;
    KVR_getlasterror(t, &last, 0, nullptr, nullptr);
    EXPECT_EQ(last, c.result) << c.what;  // reported where found
    KVR_deletetask(&t);
  }
}

}  // namespace kovratask_test
