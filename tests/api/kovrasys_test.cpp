// System services: versions, the last-error record, status mappings, the
// UTF-8 and wide-character conversions with their self test, the memory
// interface, thread slots, and the fatal paths with the host's exit function.
#include "api/kovrasys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/kovra.h"
#include "api/kovraalc.h"
#include "api/kovradef.h"
#include "api/kovraenv.h"
#include "cpub/sysenv.h"
#include "tests/kovratest.h"

namespace kovrasys_test_cpp {

// Each test gets an instance of its own with a new environment and an empty task, so a parameter
// or last-error record changed by one test cannot reach the next. The environment is made with a
// null debug file name; the memory test below depends on that when it expects usage counts to be
// refused.
class Sys : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies use env and task
    // without checking them again.
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    // The task was made from the environment, so it goes first. Both calls take the address of the
    // handle.
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

// The first component that differs from 10.0.46 decides. For 9.99.99 the lower major settles it,
// however large the other two are, and for 10.-1.100 the minor -1 is below 0 before revision 100
// can count. A request above the library's version gives OLDER_DLL, one below it NEWER_DLL.
TEST(Versions, CheckVersionComparesMajorMinorRevisionInOrder) {
  struct Case {
    int32_t major, minor, revision;
    KVRrescode_enum expected;
  } cases[] = {
      {10, 0, 46, KVR_RES_OK},
      {10, 1, 0, KVR_RES_ERR_OLDER_DLL},
      {10, 0, 47, KVR_RES_ERR_OLDER_DLL},
      {9, 99, 99, KVR_RES_ERR_NEWER_DLL},
      {10, 0, 45, KVR_RES_ERR_NEWER_DLL},
      {10, -1, 100, KVR_RES_ERR_NEWER_DLL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KVR_checkversion(nullptr, c.major, c.minor, c.revision), c.expected)
        << c.major << "." << c.minor << "." << c.revision;

  // The starting values all differ from 10, 0 and 46, so each output has to be written for the sum
  // to come out: 10 * 10000 + 0 * 100 + 46 = 100046.
  int32_t major = 0, minor = 1, revision = 0;
  EXPECT_EQ(KVR_getversion(&major, &minor, &revision), KVR_RES_OK);
  EXPECT_EQ(major * 10000 + minor * 100 + revision, 100046);
  EXPECT_EQ(KVR_getversion(nullptr, nullptr, nullptr), KVR_RES_OK);
  // The state starts as "x" so that the empty string expected below must come from the call.
  char state[KVR_MAX_STR_LEN] = "x", date[KVR_MAX_STR_LEN] = "";
  EXPECT_EQ(KVR_getbuildinfo(state, date), KVR_RES_OK);
  EXPECT_STREQ(state, "");
  // The build's own date and time, month and day without leading zeros.
  EXPECT_THAT(date, testing::MatchesRegex("20[0-9][0-9]-[1-9][0-2]?-[1-9][0-9]? "
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"));
  // This fixed text would satisfy the pattern above, so it has to be excluded on its own.
  EXPECT_STRNE(date, "2023-5-23 17:33:21");
}

// The limit is inclusive and one-sided: 1e30 itself counts as infinite, 9.99e29 does not, and
// -1e30 gives 0 although its magnitude is the same. NaN gives 0 as well.
TEST(Versions, IsInfinity) {
  EXPECT_EQ(KVR_isinfinity(1e30), 1);
  EXPECT_EQ(KVR_isinfinity(HUGE_VAL), 1);
  EXPECT_EQ(KVR_isinfinity(9.99e29), 0);
  EXPECT_EQ(KVR_isinfinity(-1e30), 0);
  EXPECT_EQ(KVR_isinfinity(NAN), 0);
}

TEST_F(Sys, LastErrorKeepsAtMost1024BytesAndCopiesWithinTheBuffer) {
  std::string text(3000, 'a');
  // Index 1023 is the last byte that fits into the 1024 kept. The different letter there makes a
  // cut that is one byte too early visible, which a run of equal letters would show by length
  // alone.
  text[1023] = 'b';
  EXPECT_EQ(kovrasys_putlasterror(task, KVR_RES_ERR_INTERNAL, text.c_str()),
            KVR_RES_ERR_INTERNAL);
  KVRrescode_enum code = KVR_RES_OK;
  std::vector<char> buf(4000, 'z');
  int32_t len = 0;
  ASSERT_EQ(KVR_getlasterror(task, &code, 4000, &len, buf.data()), KVR_RES_OK);
  EXPECT_EQ(code, KVR_RES_ERR_INTERNAL);
  // The reported length includes the terminator: 1024 bytes kept plus one.
  EXPECT_EQ(len, 1025);
  EXPECT_EQ(std::string(buf.data()), text.substr(0, 1024));

  char small[10];
  int64_t len64 = 0;
  // A buffer of 10 receives nine letters and the terminator, while the length still describes the
  // whole stored message, 1025. A caller can thus tell that the text was cut and how large a
  // buffer it needs. The pointer for the code may be null.
  ASSERT_EQ(KVR_getlasterror64(task, nullptr, 10, &len64, small), KVR_RES_OK);
  EXPECT_STREQ(small, "aaaaaaaaa");
  EXPECT_EQ(len64, 1025);
  char untouched[4] = "xyz";
  // With size 0 not even a terminator is stored, so the buffer may hold other data.
  ASSERT_EQ(KVR_getlasterror(task, nullptr, 0, nullptr, untouched), KVR_RES_OK);
  EXPECT_STREQ(untouched, "xyz");

  // Recording KVR_RES_OK clears the record and drops the text passed with it. The length then is
  // 0, not 1, which tells "no message" apart from a stored message whose terminator is counted.
  kovrasys_putlasterror(task, KVR_RES_OK, "ignored");
  ASSERT_EQ(KVR_getlasterror(task, &code, 4000, &len, buf.data()), KVR_RES_OK);
  EXPECT_EQ(code, KVR_RES_OK);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf.data(), "");
}

// Functions that return a response code answer with KVR_RES_ERR_NULL_TASK. The allocators have no
// code to return and give a null pointer instead, and the two free functions return nothing, so
// for them the test is that the calls come back.
TEST(NullTask, TaskFunctionsRefuseANullTask) {
  KVRrescode_enum code = KVR_RES_OK;
  char msg[8];
  int32_t len = 0;
  int64_t len64 = 0;
  uint64_t use = 1, peak = 1;
  EXPECT_EQ(KVR_getlasterror(nullptr, &code, 8, &len, msg), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getlasterror64(nullptr, &code, 8, &len64, msg), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_putresponsefunc(nullptr, nullptr, nullptr), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_checkmemtask(nullptr, "f", 1), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getmemusagetask(nullptr, &use, &peak), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_calloctask(nullptr, 4, 4), nullptr);
  EXPECT_EQ(KVR_callocdbgtask(nullptr, 4, 4, "f", 1), nullptr);
  KVR_freetask(nullptr, nullptr);
  KVR_freedbgtask(nullptr, nullptr, "f", 1);
}

// The mapping is total: 10 and -1 give the same internal error as 6 and 7, so a status outside the
// specific entries still turns into an error and not into success.
TEST(StatusMappings, PlatformStatuses) {
  const std::pair<int32_t, KVRrescode_enum> cases[] = {
      {0, KVR_RES_OK},
      {1, KVR_RES_ERR_SPACE},
      {2, KVR_RES_ERR_FILE_OPEN},
      {3, KVR_RES_ERR_FILE_READ},
      {4, KVR_RES_ERR_END_OF_FILE},
      {5, KVR_RES_ERR_FILE_WRITE},
      {6, KVR_RES_ERR_INTERNAL},
      {7, KVR_RES_ERR_INTERNAL},
      {8, KVR_RES_ERR_SPACE_LEAKING},
      {9, KVR_RES_ERR_INVALID_FILE_NAME},
      {10, KVR_RES_ERR_INTERNAL},
      {-1, KVR_RES_ERR_INTERNAL},
  };
  for (auto [status, code] : cases) EXPECT_EQ(kovrasys_sysrescode(status), code) << status;
}

TEST_F(Sys, StoreStatusesAreReportedWithTheirCodes) {
  const std::pair<int32_t, KVRrescode_enum> cases[] = {
      {0, KVR_RES_OK},
      {1, KVR_RES_ERR_INTERNAL},
      {2, KVR_RES_ERR_INTERNAL},
      {3, KVR_RES_ERR_INTERNAL},
      {6, KVR_RES_ERR_SPACE},
      {7, KVR_RES_ERR_NEGATIVE_SURPLUS},
      {4, KVR_RES_ERR_UNKNOWN},
      {-3, KVR_RES_ERR_UNKNOWN},
  };
  for (auto [status, code] : cases) {
    // Clearing the record first ties the code read back below to this pass. Without it, the error
    // of the previous status could stand in for a record that was not written.
    kovrasys_putlasterror(task, KVR_RES_OK, "");
    EXPECT_EQ(kovrasys_storerescode("f", 1, task, status), code) << status;
    KVRrescode_enum last = KVR_RES_OK;
    // Size 0 with null pointers asks for the code alone.
    KVR_getlasterror(task, &last, 0, nullptr, nullptr);
    EXPECT_EQ(last, code) << status;
  }
  char msg[256];
  // Statuses 1, 2 and 3 share KVR_RES_ERR_INTERNAL, so the message is what tells them apart for a
  // user. This checks the text for status 2.
  kovrasys_storerescode("f", 1, task, 2);
  KVR_getlasterror(task, nullptr, sizeof msg, nullptr, msg);
  EXPECT_NE(std::strstr(msg, "append too many cols"), nullptr) << msg;
}

TEST_F(Sys, NarrowingAndSolutionTypeChecks) {
  int32_t out = 5;
  // 2^31 = 2147483648 is one more than INT32_MAX, so it is refused and the output keeps its 5. The
  // lower end is not symmetric: -2^31 is INT32_MIN and fits, and the value one below it is refused
  // again.
  EXPECT_EQ(kovrasys_toint32(task, "f", 1, &out, int64_t{1} << 31),
            KVR_RES_ERR_INT64_TO_INT32_CAST);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(kovrasys_toint32(task, "f", 1, &out, -(int64_t{1} << 31)), KVR_RES_OK);
  EXPECT_EQ(out, INT32_MIN);
  EXPECT_EQ(kovrasys_toint32(task, "f", 1, &out, -(int64_t{1} << 31) - 1),
            KVR_RES_ERR_INT64_TO_INT32_CAST);

  for (int32_t w : {0, 1, 2}) EXPECT_EQ(kovrasys_checkwhichsol(task, w), KVR_RES_OK);
  for (int32_t w : {3, -1}) EXPECT_EQ(kovrasys_checkwhichsol(task, w), KVR_RES_ERR_INVALID_WHICHSOL);

  // Error codes fill the range 1000 to 9998, both ends included; 999 and 9999 lie just outside.
  EXPECT_EQ(kovrasys_iserrorcode(999), 0);
  EXPECT_EQ(kovrasys_iserrorcode(1000), 1);
  EXPECT_EQ(kovrasys_iserrorcode(9998), 1);
  EXPECT_EQ(kovrasys_iserrorcode(9999), 0);
  // These checks hand back the status itself when it is known and 0 when it is not, so 7 stays 7
  // while 8 becomes 0. For solution statuses 9 is still known.
  EXPECT_EQ(kovrasys_checkprosta(8), 0);
  EXPECT_EQ(kovrasys_checkprosta(7), 7);
  EXPECT_EQ(kovrasys_checksolsta(9), 9);
  EXPECT_EQ(kovrasys_checksolsta(-2), 0);
}

TEST_F(Sys, ThreadSlots) {
  // The count depends on the machine, so the expected slots for 0 and -4 are worked out from the
  // task's own system context and not written as numbers.
  const int32_t systhreads = sysenv_getnumthreads(kovrasys_tasksysenv(task));
  // An explicit count of 1 needs one slot, 3 gives 2 * 3 = 6, and zero or a negative count falls
  // back to the system's threads, again doubled.
  const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {3, 6}, {0, 2 * systhreads},
                                               {-4, 2 * systhreads}};
  for (auto [n, slots] : cases) {
    // The value goes straight into the parameter array, so no setter stands between the test and a
    // negative count.
    task->params.intval[KVR_IPAR_NUM_THREADS] = n;
    EXPECT_EQ(kovrasys_threadslots(task), slots) << n;
  }
}

TEST_F(Sys, ThreadPoolOfTheEnvironment) {
  cottont *pool = nullptr;
  ASSERT_EQ(kovrasys_makethreadpool(env, 0, &pool), KVR_RES_OK);
  ASSERT_NE(pool, nullptr);
  // The function takes the address of the pointer and clears it, which leaves the caller no
  // dangling pool.
  kovrasys_freethreadpool(&pool);
  EXPECT_EQ(pool, nullptr);
}

// ---------------------------------------------------------------- conversions

struct Decoded {
  // The characters found before the terminator, widened to int32_t so that they compare directly
  // with the numbers in the case table.
  std::vector<int32_t> chars;
  // Here len counts characters written and conv counts input bytes consumed; neither includes a
  // terminator.
  size_t len, conv;
  KVRrescode_enum r;
};

// The buffer is filled with 'z' and read up to size places. If the call leaves out the terminator,
// the filler letters end up in chars and the comparison fails, instead of the loop running past
// the end.
Decoded decode(const char *in, size_t size) {
  std::vector<wchar_t> out(size + 2, L'z');
  Decoded d{};
  d.r = KVR_utf8towchar(size, &d.len, &d.conv, out.data(), in);
  for (size_t k = 0; k < size; ++k) {
    if (out[k] == 0) break;
    d.chars.push_back(out[k]);
  }
  return d;
}

// A bad sequence is replaced and reported but does not stop the conversion: after the lone 0x80
// the 'b' is still decoded and conv reaches 2. The output must therefore be right even in cases
// that return an error. In the first case conv is 1 byte for "A" plus 3 for U+732B, so 4.
TEST(Conversions, DecodingUtf8) {
  struct Case {
    const char *in;
    // Counted in wide characters and including the place for the terminator, so 3 leaves room for
    // two characters of "abcd".
    size_t size;
    std::vector<int32_t> chars;
    size_t conv;
    KVRrescode_enum r;
  } cases[] = {
      {"A\xE7\x8C\xAB", 10, {65, 0x732B}, 4, KVR_RES_OK},
      {"\xC3\x41", 10, {'.'}, 2, KVR_RES_ERR_INVALID_UTF8},  // broken pair consumes both
      {"\x80" "b", 10, {'b'}, 2, KVR_RES_ERR_INVALID_UTF8},  // lone continuation yields nothing
      {"\xE7\x8C", 10, {'.'}, 2, KVR_RES_ERR_INVALID_UTF8},  // cut by the end, NUL stays
      {"abcd", 3, {'a', 'b'}, 2, KVR_RES_OK},                // last place holds the terminator
      // Only strict UTF-8: overlong forms, surrogates, values above U+10FFFF and
      // five- and six-byte forms are refused.
      {"\xE0\x80\xAF", 10, {'.'}, 3, KVR_RES_ERR_INVALID_UTF8},  // not "/"
      {"\xC0\x80", 10, {'.'}, 2, KVR_RES_ERR_INVALID_UTF8},      // not a NUL
      {"\xED\xA0\x80", 10, {'.'}, 3, KVR_RES_ERR_INVALID_UTF8},
      {"\xF4\x90\x80\x80", 10, {'.'}, 4, KVR_RES_ERR_INVALID_UTF8},
      {"\xF8\x88\x80\x80\x80", 10, {'.'}, 5, KVR_RES_ERR_INVALID_UTF8},
      {"\xFC\x84\x80\x80\x80\x80", 10, {'.'}, 6, KVR_RES_ERR_INVALID_UTF8},
      {"\xF4\x8F\xBF\xBF", 10, {0x10FFFF}, 4, KVR_RES_OK},
  };
  for (const Case &c : cases) {
    Decoded d = decode(c.in, c.size);
    EXPECT_EQ(d.chars, c.chars) << c.in;
    EXPECT_EQ(d.len, c.chars.size()) << c.in;
    EXPECT_EQ(d.conv, c.conv) << c.in;
    EXPECT_EQ(d.r, c.r) << c.in;
  }
  size_t len = 0, conv = 0;
  // The literal is split because a hex escape takes in all hex digits that follow; "\xABa" would
  // be read as one escape.
  EXPECT_EQ(KVR_utf8towchar(0, &len, &conv, nullptr, "\xE7\x8C\xAB" "a"), KVR_RES_OK);
  EXPECT_EQ(len, 2u);  // counting only
}

// Units swap against decoding: size and len count bytes, conv counts wide characters. A character
// whose bytes do not fit is left out whole, so a size of 4 gives "a" with conv 1 and no part of
// U+732B. The values 0x1F600 and -1 need a wchar_t that is signed and 32 bits wide.
TEST(Conversions, EncodingWideCharacters) {
  struct Case {
    std::vector<wchar_t> in;
    size_t size;
    std::string out;
    size_t conv;
    KVRrescode_enum r;
  } cases[] = {
      {{0x800}, 10, "\xE0\xA0\x80", 1, KVR_RES_OK},
      {{0x1F600}, 10, "\xF0\x9F\x98\x80", 1, KVR_RES_OK},
      {{-1}, 10, ".", 1, KVR_RES_ERR_INVALID_WCHAR},
      {{'a', 0x732B}, 4, "a", 1, KVR_RES_OK},  // a + 3 bytes would leave no spare byte
      {{'a', 0x732B}, 6, "a\xE7\x8C\xAB", 2, KVR_RES_OK},
      {{'a', 'b', 'c'}, 3, "ab", 2, KVR_RES_OK},
  };
  for (Case &c : cases) {
    // The conversion gets no input length and stops at a zero, so the terminator must be added
    // before data() is taken.
    c.in.push_back(0);
    // Filler letters make a missing terminator show up as extra characters in the comparison
    // below.
    std::vector<char> out(c.size + 4, 'x');
    size_t len = 0, conv = 0;
    EXPECT_EQ(KVR_wchartoutf8(c.size, &len, &conv, out.data(), c.in.data()), c.r) << c.out;
    EXPECT_EQ(std::string(out.data()), c.out);
    EXPECT_EQ(len, c.out.size()) << c.out;
    EXPECT_EQ(conv, c.conv) << c.out;
  }
}

TEST(Conversions, OutputSizeZeroWritesNothing) {
  char bytes[4] = "xyz";
  wchar_t wide[4] = {L'q', L'q', 0, 0};
  const wchar_t in[] = {L'a', 0x732B, 0};
  // Both counters start at 9, so the zeros expected below must have been stored by the call.
  size_t len = 9, conv = 9;
  EXPECT_EQ(KVR_wchartoutf8(0, &len, &conv, bytes, in), KVR_RES_OK);
  EXPECT_STREQ(bytes, "xyz");
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(conv, 0u);
  // Compare the counting call in DecodingUtf8, which also passes size 0 but a null output and gets
  // the character count. With a real buffer of size 0 the count is 0, so it is the null pointer
  // that asks for counting.
  EXPECT_EQ(KVR_utf8towchar(0, &len, &conv, wide, "ab"), KVR_RES_OK);
  EXPECT_EQ(wide[0], L'q');
  EXPECT_EQ(len, 0u);
}

TEST(Conversions, SelfTestWritesOnlyEndWhenAllChecksPass) {
  // A writable array is needed, since mkstemp replaces the X's in place.
  char path[] = "/tmp/kovraselftestXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on; the self test is given the path, not the descriptor.
  close(fd);
  EXPECT_EQ(kovratest_conversions(nullptr, 0, nullptr, path), KVR_RES_OK);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "end");
  unlink(path);
  // The directory does not exist, so no report can be created there, and that must fail the self
  // test even though the conversions themselves are fine.
  EXPECT_EQ(kovratest_conversions(nullptr, 0, nullptr, "/nonexistent-dir/x/report"),
            KVR_RES_ERR_INTERNAL_TEST_FAILED);
}

// ---------------------------------------------------------------- memory

TEST_F(Sys, MemoryUsageNeedsADebugEnvironment) {
  // Both start at 5 to show that the refusal still sets the outputs to zero.
  uint64_t use = 5, peak = 5;
  EXPECT_EQ(KVR_getmemusagetask(task, &use, &peak), KVR_RES_ERR_SPACE_NO_INFO);
  EXPECT_EQ(use, 0u);
  EXPECT_EQ(peak, 0u);

  auto *block = static_cast<int32_t *>(KVR_calloctask(task, 16, sizeof(int32_t)));
  ASSERT_NE(block, nullptr);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(block[k], 0);
  // Growing may move the block, so the result replaces the old pointer, which must not be used or
  // freed afterwards.
  block = static_cast<int32_t *>(kovraalc_reallocdbgtask(task, block, 64 * sizeof(int32_t), "f", 1));
  ASSERT_NE(block, nullptr);
  KVR_freetask(task, block);
  EXPECT_EQ(KVR_calloctask(task, SIZE_MAX / 2, 4), nullptr);  // count * size overflows
  void *e = KVR_callocenv(nullptr, 3, 8);  // the global default environment
  EXPECT_NE(e, nullptr);
  // The block goes back through the same null environment that handed it out.
  KVR_freeenv(nullptr, e);
  EXPECT_EQ(KVR_checkmemenv(env, "f", 1), KVR_RES_OK);
  EXPECT_EQ(KVR_checkmemtask(task, "f", 1), KVR_RES_OK);
}

// Passing a debug file name to KVR_makeenv is what turns counting on; with a null name the test
// above gets KVR_RES_ERR_SPACE_NO_INFO.
TEST(Memory, DebugEnvironmentCountsTaskBytes) {
  char dir[] = "/tmp/kovramemXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string dbg = std::string(dir) + "/dbg";
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, dbg.c_str()), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  uint64_t before = 0, peak = 0;
  ASSERT_EQ(KVR_getmemusagetask(task, &before, &peak), KVR_RES_OK);
  void *block = KVR_callocdbgtask(task, 1, 100000, "host.c", 7);
  uint64_t during = 0;
  ASSERT_EQ(KVR_getmemusagetask(task, &during, &peak), KVR_RES_OK);
  // The baseline is subtracted because the task may already hold memory of its own. The bound is a
  // lower one, which leaves room for bookkeeping around the 100000 bytes.
  EXPECT_GE(during - before, 100000u);
  KVR_freedbgtask(task, block, "host.c", 8);
  uint64_t after = 0;
  ASSERT_EQ(KVR_getmemusagetask(task, &after, &peak), KVR_RES_OK);
  // Freeing must give back exactly what the allocation added, overhead included.
  EXPECT_EQ(after, before);
  // The peak survives the free: it may not drop below the usage seen while the block was held.
  EXPECT_GE(peak, during);
  EXPECT_EQ(KVR_deletetask(&task), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  // The directory goes last, once the environment that was given the file in it has been deleted.
  std::system((std::string("rm -rf ") + dir).c_str());
}

// ---------------------------------------------------------------- fatal paths

struct ExitRecord {
  // Counts the calls, so a test can tell a report made once from one made twice or not at all.
  int calls = 0;
  std::string file, msg;
  int32_t line = 0;
  // A static member, since the library calls it through a plain function pointer. The handle
  // registered with it must be the address of a record that outlives the registration.
  static int32_t KVR_CALL returning(void *h, const char *file, int32_t line, const char *msg) {
    auto *r = static_cast<ExitRecord *>(h);
    r->calls += 1;
    // A null file name is allowed in a report, but building a std::string from null is undefined,
    // so a marker text takes its place.
    r->file = file ? file : "(null)";
    r->line = line;
    r->msg = msg;
    return 0;
  }
};

// The statement of a death test runs in a child process, so an ExitRecord filled there would be
// lost to the parent. Printing to stderr lets EXPECT_EXIT match the report.
int32_t KVR_CALL returningloud(void *, const char *file, int32_t, const char *msg) {
  std::fprintf(stderr, "host exit returns: %s %s\n", file, msg);
  std::fflush(stderr);
  return 0;
}

// Ends the process with status 3 and the message on stderr.
int32_t KVR_CALL exiting(void *h, const char *file, int32_t line, const char *msg) {
  std::fprintf(stderr, "host exit [%s] %s:%d %s\n", static_cast<const char *>(h), file, line,
               msg);
  std::fflush(stderr);
  // Status 3 differs from the 255 seen when the library ends the process itself, so the tests can
  // tell who did it. _Exit skips destructors and exit handlers in the child.
  std::_Exit(3);
}

TEST(Fatal, PutExitFuncNeedsAnEnvironment) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  EXPECT_EQ(KVR_putexitfunc(env, ExitRecord::returning, nullptr), KVR_RES_OK);
  // A null function is accepted too, in place of the one registered before.
  EXPECT_EQ(KVR_putexitfunc(env, nullptr, nullptr), KVR_RES_OK);
  KVR_deleteenv(&env);
}

TEST(Fatal, EnvironmentAssertionGoesOnlyToTheEnvironmentBlock) {
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ExitRecord rec;
  ASSERT_EQ(KVR_putexitfunc(env, ExitRecord::returning, &rec), KVR_RES_OK);
  // The last argument is the condition. Non-zero means it holds: the result is 0 and the host
  // function is not called.
  EXPECT_EQ(kovraenv_assert(env, "src/api/caller", 5, 1), 0);
  EXPECT_EQ(rec.calls, 0);

  // The report goes to standard output, so it is captured around the failing assertion. The host
  // function returns, which is why control comes back here.
  testing::internal::CaptureStdout();
  kovraenv_assert(env, "src/api/caller", 6, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.file, "src/api/caller");
  EXPECT_EQ(rec.line, 6);
  EXPECT_EQ(rec.msg, "Assertion failed");
  EXPECT_EQ(out.find("stoptask"), std::string::npos) << out;
  EXPECT_NE(out.find("KOVRA fatal error stopenv\n"), std::string::npos) << out;

  int32_t lang = -1;
  // After a report whose exit function returned, the environment must still answer calls.
  EXPECT_EQ(kovraenv_getlanguage(env, &lang), KVR_RES_OK);
  EXPECT_EQ(lang, 0);
  KVR_deleteenv(&env);
}

TEST(FatalDeathTest, AssertionEndsTheProcessThroughTheHostsExitFunction) {
  // The handle registered with the exit function comes back as its first argument, which is where
  // "[h1]" in the output is from. The brackets are escaped because the expected text is a regular
  // expression.
  EXPECT_EXIT(
      {
        kvrenv_t env = nullptr;
        kvrtask_t task = nullptr;
        KVR_makeenv(&env, nullptr);
        KVR_makeemptytask(env, &task);
        static char tag[] = "h1";
        KVR_putexitfunc(env, exiting, tag);
        kovrasys_taskassert(task, "src/api/caller", 42, 0);
      },
      testing::ExitedWithCode(3), "host exit \\[h1\\] src/api/caller:42 Assertion failed");
}

TEST(FatalDeathTest, WithoutExitFunctionTheProcessEnds) {
  // The empty pattern matches whatever is printed; the exit status alone is checked.
  EXPECT_EXIT(
      {
        kvrenv_t env = nullptr;
        kvrtask_t task = nullptr;
        KVR_makeenv(&env, nullptr);
        KVR_makeemptytask(env, &task);
        kovrasys_taskassert(task, "src/api/caller", 42, 0);
      },
      testing::ExitedWithCode(255), "");
}

TEST(FatalDeathTest, SystemContextFatalEndsEvenWhenTheExitFunctionReturns) {
  // In contrast to the assertion and stop functions, which come back when the host function
  // returns, sysenv_fatal must not. The printed line proves that the host was asked first, with
  // the format already filled in, and 255 that the process ended all the same.
  EXPECT_EXIT(
      {
        kvrenv_t env = nullptr;
        kvrtask_t task = nullptr;
        KVR_makeenv(&env, nullptr);
        KVR_makeemptytask(env, &task);
        KVR_putexitfunc(env, returningloud, nullptr);
        sysenv_fatal(kovrasys_tasksysenv(task), "src/cpub/somewhere", 9, "broken %s", "store");
      },
      testing::ExitedWithCode(255), "host exit returns: src/cpub/somewhere broken store");
}

TEST(Fatal, ReturningExitFunctionGetsTheMessageAfterBothBlocks) {
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  ExitRecord rec;
  ASSERT_EQ(KVR_putexitfunc(env, ExitRecord::returning, &rec), KVR_RES_OK);

  testing::internal::CaptureStdout();
  // The percent sign belongs to the argument, not the format, so it must reach the host and the
  // report unchanged. Formatting the finished message a second time would spoil it.
  kovrasys_stoptask(task, nullptr, 17, "%s", "100% broken");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.file, "(null)");
  EXPECT_EQ(rec.line, 17);
  EXPECT_EQ(rec.msg, "100% broken");
  size_t task_block = out.find("KOVRA fatal error stoptask\n");
  size_t env_block = out.find("KOVRA fatal error stopenv\n");
  ASSERT_NE(task_block, std::string::npos) << out;
  ASSERT_NE(env_block, std::string::npos) << out;
  // The task's block has to come before the environment's.
  EXPECT_LT(task_block, env_block);
  // The two blocks print a null file name differently, one as "(NULL)" and one as nothing, and
  // both forms are expected.
  EXPECT_NE(out.find("File    : (NULL)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("File    : \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Msg     : 100% broken\n"), std::string::npos) << out;

  // A broken invariant behind a response code fails the call when the exit
  // function returns, instead of going on as success.
  testing::internal::CaptureStdout();
  EXPECT_EQ(kovradef_symmatrescode("f", 1, task, 1), KVR_RES_ERR_INTERNAL);
  // The text is not needed, but the capture has to be ended before another one can start.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rec.calls, 2);
  EXPECT_EQ(rec.msg, "Assertion failed");

  KVR_deletetask(&task);
  KVR_deleteenv(&env);
}

}  // namespace kovrasys_test_cpp
