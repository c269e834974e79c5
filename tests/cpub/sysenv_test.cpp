/*
 * Tests the environment object that the library passes around: allocation with optional block
 * checking, message and fatal error output, system information, number conversions, strings,
 * environment variables and text encodings. sysenv_create fills the object, the other calls take
 * it as an argument, and sysenv_destroy releases it, clears the pointer and returns nonzero when
 * checked blocks are left. The allocation tests run at debug levels 0 and 10, since callers must
 * see the same results at both. Fatal conditions end the process, so they run as death tests with
 * a message callback that writes to stderr.
 */
#include "cpub/sysenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpub/sysinfo.h"

#include "leakok.h"

namespace sysenv_test_cpp {

// The null arguments select the libc allocation functions with a null handle.
sysenv *make(int32_t debuglevel, int32_t numthreads = 1, int64_t limit = -1) {
  return sysenv_create(1, debuglevel, limit, numthreads, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
}

// Collects what reaches a message slot.
void collect(void *user, const char *text) {
  // The text is copied into a std::string, so the list does not depend on how long the message
  // buffer lives.
  static_cast<std::vector<std::string> *>(user)->push_back(text);
}
void to_stderr(void *, const char *text) { std::fputs(text, stderr); }

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool aligned(const void *p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

// The allocation contract holds alike with memory debugging off and on.
class SysenvAlloc : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    sys = make(GetParam());
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { EXPECT_EQ(sysenv_destroy(&sys), 0) << "leak"; }
  sysenv *sys = nullptr;
};

TEST_P(SysenvAlloc, ZeroAndOverflowingRequestsGiveNull) {
  EXPECT_EQ(sysenv_alloc(sys, "t", 1, 0, 8), nullptr);
  EXPECT_EQ(sysenv_alloc(sys, "t", 1, 8, 0), nullptr);
  EXPECT_EQ(sysenv_calloc(sys, "t", 1, 0, 8), nullptr);
  // The byte count would pass the 64-bit range. In the calloc call below, 2^33 * 2^33 = 2^66 would
  // even wrap to exactly 0 and look like a tiny request.
  EXPECT_EQ(sysenv_alloc(sys, "t", 1, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(sysenv_calloc(sys, "t", 1, size_t{1} << 33, size_t{1} << 33), nullptr);
  // The size itself fits, but rounding it up by an alignment of 64 would wrap.
  EXPECT_EQ(sysenv_allocaligned(sys, "t", 1, SIZE_MAX - 10, 64), nullptr);
  EXPECT_EQ(sysenv_allocaligned(sys, "t", 1, 100, size_t{1} << 63), nullptr);
  // Here the product fits in size_t, so the request has to be refused for its sheer size or for
  // what is added to it.
  EXPECT_EQ(sysenv_alloc(sys, "t", 1, SIZE_MAX - 50, 1), nullptr);
  EXPECT_EQ(sysenv_realloc(sys, "t", 1, nullptr, SIZE_MAX - 50), nullptr);
  sysenv_free(sys, "t", 1, nullptr);
}

TEST_P(SysenvAlloc, CallocZeroesAndReallocKeepsContents) {
  auto *z = static_cast<unsigned char *>(sysenv_calloc(sys, "t", 1, 100, 3));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0) << i;
  std::memset(z, 7, 300);
  // Growing must carry over the 300 old bytes. Shrinking further down must keep the first 10.
  z = static_cast<unsigned char *>(sysenv_realloc(sys, "t", 2, z, 5000));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 7) << i;
  std::memset(z, 9, 5000);
  z = static_cast<unsigned char *>(sysenv_realloc(sys, "t", 3, z, 10));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(z[i], 9) << i;
  // A failed reallocation leaves the block valid.
  EXPECT_EQ(sysenv_realloc(sys, "t", 4, z, size_t{1} << 62), nullptr);
  // The failed call's result was not assigned to z, so the old pointer is still held and the old
  // contents can be read.
  EXPECT_EQ(z[9], 9);
  // Size 0 frees the block and returns null, so this null is no failure and z must not be freed
  // again.
  EXPECT_EQ(sysenv_realloc(sys, "t", 5, z, 0), nullptr);  // releases

  void *p = sysenv_realloc(sys, "t", 6, nullptr, 24);  // NULL block allocates
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 24);
  sysenv_free(sys, "t", 7, p);
}

TEST_P(SysenvAlloc, AlignedStickyAndCarvedBlocks) {
  for (size_t a : {8, 64, 4096}) {
    void *p = sysenv_allocaligned(sys, "t", 1, 100, a);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned(p, a)) << a;
    std::memset(p, 1, 100);
    // Aligned blocks go back through sysenv_freealigned, not through sysenv_free.
    sysenv_freealigned(sys, "t", 2, p);
  }

  int32_t error = 0;
  void *s = sysenv_allocsticky(sys, "t", 3, 16, &error);
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(error, 0);
  // A failure sets the flag, and while it is set further requests are refused, even small ones. A
  // caller can thus make several requests and test the flag once at the end.
  EXPECT_EQ(sysenv_allocsticky(sys, "t", 4, size_t{1} << 62, &error), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(sysenv_allocsticky(sys, "t", 5, 16, &error), nullptr);  // flag already set
  sysenv_free(sys, "t", 6, s);
  error = 0;
  // A request for nothing gives null but leaves the flag at 0, so the flag and not the pointer
  // tells failure apart.
  EXPECT_EQ(sysenv_allocsticky(sys, "t", 7, 0, &error), nullptr);
  EXPECT_EQ(error, 0);

  // Room for 10 doubles starting at a boundary of 8 doubles (64 bytes).
  void *raw = nullptr, *al = nullptr;
  // The boundary is given in elements: 8 doubles of 8 bytes make 64 bytes. The data starts at al,
  // but raw is the pointer to free.
  sysenv_alignedblocks(sys, "t", 8, 10, sizeof(double), 8, &raw, &al);
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(aligned(al, 64));
  EXPECT_GT(al, raw);
  std::memset(al, 0, 10 * sizeof(double));
  sysenv_free(sys, "t", 9, raw);
}

INSTANTIATE_TEST_SUITE_P(DebugLevels, SysenvAlloc, testing::Values(0, 10));

TEST(Sysenv, LeakReportAtDebugLevel10) {
  sysenv *sys = make(10);
  ASSERT_NE(sys, nullptr);
  std::string log = testing::TempDir() + "sysenv_leaks.log";
  EXPECT_EQ(sysenv_openmemlog(sys, log.c_str(), "leak test"), 0);
  void *a = sysenv_alloc(sys, "src/x/first", 11, 10, 1);
  void *b = sysenv_calloc(sys, "src/x/second", 22, 3, 8);
  void *c = sysenv_alloc(sys, "src/x/third", 33, 5, 1);
  ASSERT_TRUE(a && b && c);
  uint64_t cur = 0, peak = 0;
  // Usage is read with all three blocks alive and again after one is freed. The current figure
  // must fall while the peak stays.
  sysenv_getmemusage(sys, &cur, &peak);
  sysenv_free(sys, "t", 1, c);
  uint64_t after = 0, peak2 = 0;
  sysenv_getmemusage(sys, &after, &peak2);
  EXPECT_LT(after, cur);
  EXPECT_EQ(peak2, peak);

  leakok(a);
  leakok(b);
  // Blocks a and b are still allocated, so the result is nonzero; the sysenv is released and its
  // pointer cleared all the same.
  EXPECT_EQ(sysenv_destroy(&sys), 8);
  EXPECT_EQ(sys, nullptr);
  std::string text = slurp(log);
  EXPECT_NE(text.find("Header: leak test"), std::string::npos);
  EXPECT_NE(text.find("Alloc"), std::string::npos);
  // The searches below start at this heading, so lines logged earlier, while the blocks were being
  // allocated, cannot affect them.
  size_t left = text.find("**** ALLOCATED  BLOCKS LEFT\n");
  ASSERT_NE(left, std::string::npos) << text;
  size_t first = text.find("is allocated (leaking). Allocated at src/x/first(11).", left);
  size_t second = text.find("is allocated (leaking). Allocated at src/x/second(22).", left);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  // Blocks left over are listed in the order in which they were allocated.
  EXPECT_LT(first, second);
  EXPECT_EQ(text.find("src/x/third(33)", left), std::string::npos);
  EXPECT_NE(text.find("Done checking leaks"), std::string::npos);
  std::remove(log.c_str());
}

TEST(Sysenv, CreationFillsTheSystemInformation) {
  // A thread count of -1 leaves the choice to sysenv_create, which takes the number of cores, or
  // the number of logical processors if the cores could not be counted.
  sysenv *sys = make(0, -1);
  ASSERT_NE(sys, nullptr);
  int32_t logical = 0, cores = 0, packages = 0;
  cpu_countcores(sys, &logical, &cores, &packages, 0);
  EXPECT_EQ(sysenv_getnumthreads(sys), cores ? cores : logical);
  EXPECT_GE(sysenv_getnumthreads(sys), 1);
  EXPECT_EQ(sys->sysinfovalid, 1);
  EXPECT_EQ(sys->mode, 1);
  EXPECT_EQ(sys->option, 1);

  char name[16];
  EXPECT_EQ(sysenv_getplatformname(sys, name), 1);
  EXPECT_STREQ(name, "Linux/64-X86");
  sysenv_sysinfo *info = nullptr;
  EXPECT_EQ(sysenv_getsysinfo(sys, &info), 1);
  // The pointer leads into the sysenv itself and is no copy, so it must not be used after
  // sysenv_destroy.
  ASSERT_EQ(info, &sys->info);
  EXPECT_EQ(info->pathsep, ':');
  EXPECT_STREQ(info->libpathvar, "LD_LIBRARY_PATH");
  EXPECT_STREQ(info->sharedlibsuffix, ".so");

  // Missing allocation functions: the libc defaults with a NULL handle.
  EXPECT_EQ(sysenv_getmalloc(sys), &sysenv_libcmalloc);
  EXPECT_EQ(sysenv_getfree(sys), &sysenv_libcfree);
  EXPECT_EQ(sysenv_getallochandle(sys), nullptr);
  EXPECT_EQ(sysenv_getdebuglevel(sys), 0);

  // A task's sysenv: explicit thread count, functions and handle carried on,
  // system information copied.
  int handle = 0;
  sysenv *task =
      sysenv_createnolimit(1, 0, 3, &handle, sysenv_getmalloc(sys), sysenv_getcalloc(sys),
                           sysenv_getrealloc(sys), sysenv_getfree(sys));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(sysenv_getnumthreads(task), 3);
  EXPECT_EQ(sysenv_getallochandle(task), &handle);
  // The platform is changed in the source first, so the name read from the task below can only
  // come from the copy.
  sys->info.platform = 4;
  EXPECT_EQ(sysenv_copysysinfo(sys, task), 0);
  // Copying the system information also replaces the task's own thread count of 3.
  EXPECT_EQ(sysenv_getnumthreads(task), sysenv_getnumthreads(sys));
  EXPECT_EQ(sysenv_getplatformname(task, name), 1);
  EXPECT_STREQ(name, "Windows/32-X86");
  // A platform number without a name of its own reads as "generic".
  task->info.platform = 17;
  sysenv_getplatformname(task, name);
  EXPECT_STREQ(name, "generic");
  // With the flag cleared both getters return 0, and sysenv_getsysinfo also sets the caller's
  // pointer to null, so no old address is left in it.
  task->sysinfovalid = 0;
  EXPECT_EQ(sysenv_getplatformname(task, name), 0);
  EXPECT_EQ(sysenv_getsysinfo(task, &info), 0);
  EXPECT_EQ(info, nullptr);

  // The value does not fit in 32 bits, so a narrower field on the way would show.
  sysenv_setspincount(task, 123456789012LL);
  EXPECT_EQ(sysenv_getspincount(task), 123456789012LL);
  EXPECT_EQ(sysenv_getnumthreads(nullptr), -1);
  EXPECT_EQ(sysenv_destroy(&task), 0);
  EXPECT_EQ(sysenv_destroy(&sys), 0);
  EXPECT_EQ(sysenv_destroy(&sys), 0);  // NULL is fine
}

TEST(Sysenv, ProcessorCodes) {
  // Four processor numbers have codes of their own; the others listed here, including the
  // neighbours 12 and 103, fall back to 10.
  const int32_t cases[][2] = {{9, 110}, {10, 100}, {11, 120}, {104, 1000},
                              {0, 10},  {12, 10},  {103, 10}, {1, 10}};
  for (auto [procid, code] : cases) EXPECT_EQ(sysenv_cpucode(procid), code) << procid;
  sysenv *sys = make(0);
  sysenv_cpurecord cpu{};
  sysenv_detectcpu(0, &cpu);
  // The code stored at creation must agree with a fresh detection passed through the same mapping.
  EXPECT_EQ(sys->info.cpucode, sysenv_cpucode(cpu.procid));
  sysenv_destroy(&sys);
}

TEST(Sysenv, LibcDefaultAllocators) {
  EXPECT_EQ(sysenv_libcmalloc(nullptr, 0), nullptr);
  // The sizes so close to SIZE_MAX leave no room for extra bytes, such as those needed to reach
  // the 32-byte alignment checked below.
  EXPECT_EQ(sysenv_libcmalloc(nullptr, SIZE_MAX - 20), nullptr);
  EXPECT_EQ(sysenv_libccalloc(nullptr, 0, 4), nullptr);
  EXPECT_EQ(sysenv_libccalloc(nullptr, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(sysenv_libcrealloc(nullptr, nullptr, SIZE_MAX - 39), nullptr);

  auto *p = static_cast<unsigned char *>(sysenv_libccalloc(nullptr, 10, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned(p, 32));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  std::memset(p, 5, 100);
  // The alignment and the first 100 bytes must survive a move to a much larger block.
  p = static_cast<unsigned char *>(sysenv_libcrealloc(nullptr, p, 100000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 5);
  std::memset(p, 6, 100000);
  EXPECT_EQ(sysenv_libcrealloc(nullptr, p, 0), nullptr);  // releases

  void *q = sysenv_libcrealloc(nullptr, nullptr, 7);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(aligned(q, 32));
  std::memset(q, 1, 7);
  sysenv_libcfree(nullptr, q);
  sysenv_libcfree(nullptr, nullptr);
}

TEST(Sysenv, MessagesReachTheSlots) {
  sysenv *sys = make(0);
  std::vector<std::string> got, other;
  sysenv_printf(sys, "nobody listens");            // no slot: nothing happens
  sysenv_setmsgcallback(sys, 1, &other, collect);  // nonzero flag: ignored
  sysenv_setmsgcallback(sys, 0, &got, collect);
  sysenv_printf(sys, "a %d", 1);
  // A message of 2000 characters arrives cut to 1047, as the expected list shows.
  std::string longtext(2000, 'x');
  sysenv_printf(sys, "%s", longtext.c_str());
  // A message appears when its level is below the limit: 1 against 2 prints, 2 against 2 does not.
  // The printend and printlevel calls follow the same rule.
  sysenv_printbegin(sys, "phase", 1, 2);
  sysenv_printbegin(sys, "quiet", 2, 2);
  double secs = 1.234;
  sysenv_printend(sys, "phase", 0, 1, &secs);
  // Without a time the brackets stay empty; with 1.234 they show two decimals.
  sysenv_printend(sys, "phase", 0, 1, nullptr);
  sysenv_printend(sys, "quiet", 3, 1, &secs);
  sysenv_printlevel(sys, 0, 1, "lvl %s", "yes");
  sysenv_printlevel(sys, 1, 1, "lvl %s", "no");
  sysenv_removemsgcallback(sys, 1, collect);  // nonzero flag: ignored
  sysenv_printf(sys, "still");
  sysenv_removemsgcallback(sys, 0, collect);
  sysenv_printf(sys, "gone");

  const std::vector<std::string> want = {"a 1",
                                         std::string(1047, 'x'),
                                         "--- BEGIN phase\n",
                                         "--- END phase [1.23]\n",
                                         "--- END phase []\n",
                                         "lvl yes",
                                         "still"};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(other.empty());

  char buf[8];
  // As in the C library, the result is the length the full text would have, so 10 against a buffer
  // of 8 tells the caller that it was cut to 7 characters and the terminator.
  EXPECT_EQ(sysenv_snprintf(sys, sizeof buf, buf, "%s", "abcdefghij"), 10);
  EXPECT_STREQ(buf, "abcdefg");
  sysenv_destroy(&sys);
}

TEST(Sysenv, Conversions) {
  sysenv *sys = make(0);
  const int64_t fits[] = {0, -1, INT32_MAX, INT32_MIN};
  for (int64_t v : fits) {
    EXPECT_EQ(sysenv_i64toi32("t", 1, sys, v), v);
    EXPECT_EQ(sysenv_fitsi32(sys, v), 1);
  }
  // The last value, 2^32 - 1, has all of its low 32 bits set and would turn into -1 if cut, so the
  // test for fitting has to look at the full 64 bits.
  const int64_t wide[] = {int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, (int64_t{1} << 32) - 1};
  for (int64_t v : wide) EXPECT_EQ(sysenv_fitsi32(sys, v), 0) << v;
  EXPECT_EQ(sysenv_ptrdifftoi32(sys, -5), -5);
  EXPECT_EQ(sysenv_i32toi64(sys, -7), -7);
  // Up to 2^53 a double holds each integer exactly; beyond that, neighbouring integers start to
  // share a value.
  EXPECT_EQ(sysenv_i64todbl(sys, int64_t{1} << 53), 9007199254740992.0);
  sysenv_destroy(&sys);
}

TEST(Sysenv, StringsAndEnvironment) {
  sysenv *sys = make(10);
  // A null source gives an allocated empty string, which the caller has to free like any other.
  char *s = sysenv_strdup(sys, "t", 1, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  sysenv_free(sys, "t", 1, s);
  s = sysenv_strndup(sys, "t", 2, "abcdef", 3);
  EXPECT_STREQ(s, "abc");
  sysenv_free(sys, "t", 2, s);
  // The count is an upper bound: copying stops at the terminator, so the 30 does not read past
  // "ab".
  s = sysenv_strndup(sys, "t", 2, "ab", 30);
  EXPECT_STREQ(s, "ab");
  sysenv_free(sys, "t", 2, s);

  struct {
    const char *a, *b, *c, *want;
  } cats[] = {{nullptr, "ab", nullptr, "ab"},
              {nullptr, nullptr, nullptr, ""},
              {"x", "yz", nullptr, "xyz"},
              {"a", nullptr, "c", "ac"}};
  for (auto &k : cats) {
    char *r = nullptr;
    // Rows without a third part go to the two-part function. Null parts count as empty, and even
    // two nulls give an allocated "".
    int32_t rc = k.c ? sysenv_strcat3(sys, &r, k.a, k.b, k.c) : sysenv_strcat2(sys, &r, k.a, k.b);
    EXPECT_EQ(rc, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, k.want);
    sysenv_free(sys, "t", 3, r);
  }
  EXPECT_EQ(sysenv_strlen(sys, nullptr), 0);
  EXPECT_EQ(sysenv_strlen(sys, "four"), 4);

  // The pointer starts out neither null nor valid, so the null seen after the failed lookup must
  // have been written by sysenv_getenv.
  char *v = reinterpret_cast<char *>(1);
  unsetenv("KOVRA_TEST_UNSET_VARIABLE");
  EXPECT_EQ(sysenv_getenv(sys, "KOVRA_TEST_UNSET_VARIABLE", &v), 14);
  EXPECT_EQ(v, nullptr);
  setenv("KOVRA_TEST_EMPTY_VARIABLE", "", 1);
  // Set but empty differs from unset: the result is 0 instead of 14, and the caller gets an
  // allocated empty string to free.
  EXPECT_EQ(sysenv_getenv(sys, "KOVRA_TEST_EMPTY_VARIABLE", &v), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "");
  sysenv_free(sys, "t", 4, v);
  setenv("KOVRA_TEST_EMPTY_VARIABLE", "value 1", 1);
  EXPECT_EQ(sysenv_getenv(sys, "KOVRA_TEST_EMPTY_VARIABLE", &v), 0);
  EXPECT_STREQ(v, "value 1");
  sysenv_free(sys, "t", 4, v);

  char lib[16];
  sysenv_libname("kovra", 1, 2, sizeof lib, lib);
  // These 15 characters and the terminator fill the 16 bytes, so the rest of the version is
  // dropped.
  EXPECT_STREQ(lib, "libkovra64.so.1");  // cut to the buffer
  EXPECT_EQ(sysenv_destroy(&sys), 0);
}

TEST(Sysenv, Addresses) {
  // Ranges with ends included: [10, 15] and [15, 20] meet; [10, 14] does not.
  EXPECT_EQ(sysenv_rangesoverlap(5, 10, 5, 15), 1);
  // Each range is given as length, then start: 4 from 10 ends at 14, just short of 15.
  EXPECT_EQ(sysenv_rangesoverlap(4, 10, 5, 15), 0);
  EXPECT_EQ(sysenv_rangesoverlap(5, 15, 4, 10), 0);
  // Length 0 still covers its start, so 12 lies within 5 to 15.
  EXPECT_EQ(sysenv_rangesoverlap(0, 12, 10, 5), 1);

  sysenv *sys = make(0);
  alignas(8) int32_t work[16] = {};
  // The array is aligned to 8, so this start is certain to be 4 bytes off and the first slot needs
  // a gap.
  int32_t *base = work + 1;  // 4 modulo 8
  int64_t used = 0;
  // Sizes here are in int32_t units and each 8-byte item takes two. One unit of gap and two for
  // the item bring used from 0 to 3; the second call adds two items without a gap, 3 + 4 = 7.
  void *slot = sysenv_carveaddr(sys, 1, &used, 15, base);
  EXPECT_EQ(slot, static_cast<void *>(base + 1));
  EXPECT_EQ(used, 3);
  slot = sysenv_carveaddr(sys, 2, &used, 15, base);  // base + 12 bytes is 0 mod 8: no gap
  EXPECT_EQ(slot, static_cast<void *>(base + 3));
  EXPECT_EQ(used, 7);
  int32_t arr[4] = {};
  EXPECT_EQ(sysenv_i32at(sys, arr, 3), &arr[3]);
  sysenv_destroy(&sys);
}

// ---------------------------------------------------------------- fatal paths

void noisy_handler(void *user, const char *path, int32_t line, const char *text, int32_t code) {
  // The handler prints all of its arguments and returns. It does not end the process, so the
  // sysenv's own message and the exit still follow.
  std::fprintf(stderr, "handler(%s) %s:%d [%s] code %d\n", static_cast<const char *>(user), path,
               line, text, code);
}

sysenv *make_loud(int32_t debuglevel) {
  sysenv *sys = make(debuglevel);
  sysenv_setmsgcallback(sys, 0, nullptr, to_stderr);
  return sys;
}

TEST(SysenvDeath, AssertionPrintsThroughHandlerAndCallbacks) {
  sysenv *sys = make_loud(0);
  // A nonzero condition passes, and so does a demand equal to the supply; neither call may end the
  // test.
  sysenv_assert(sys, "src/a/b", 42, 1);
  sysenv_checkspace(sys, "src/a/b", 43, 5, 5);
  static char tag[] = "h";
  sysenv_setfatalhandler(sys, tag, noisy_handler);
  EXPECT_EXIT(sysenv_assert(sys, "src/a/b", 42, 0), testing::ExitedWithCode(255),
              "handler\\(h\\) src/a/b:42 \\[Assertion failed at src/a/b\\(42\\)\\.\\] code -1\n"
              "\n\nFatal error\nFile : src/a/b\nLine : 42\nMsg. : Assertion failed at "
              "src/a/b\\(42\\)\\.\n");
  sysenv_destroy(&sys);
}

TEST(SysenvDeath, FatalConditions) {
  sysenv *sys = make_loud(0);
  // A demand one above the supply is already fatal.
  EXPECT_EXIT(sysenv_checkspace(sys, "src/c", 7, 6, 5), testing::ExitedWithCode(255),
              "Msg. :  src/c\\(7\\): Space. demand: 6 supply: 5.");
  // Passing the sysenv to its own sysenv_free is caught; sysenv_destroy is the call that releases
  // it.
  EXPECT_EXIT(sysenv_free(sys, "src/d", 9, sys), testing::ExitedWithCode(255),
              "File : src/d\nLine : 9\nMsg. : Trying to free the sysenv. sys: 0x[0-9a-f]+ == "
              "buffer: 0x[0-9a-f]+");
  EXPECT_EXIT(sysenv_i64toi32("src/e", 3, sys, int64_t{1} << 31), testing::ExitedWithCode(255),
              "File : src/e\nLine : 3\nMsg. : integer64 to integer32 conversion");
  // The pattern asks for at least 1000 characters and so does not pin down where the 3000 are cut.
  EXPECT_EXIT(sysenv_fatal(sys, "p", 1, "%s", std::string(3000, 'y').c_str()),
              testing::ExitedWithCode(255), "Msg. : y{1000}");
  // Without its handler record the sysenv ends silently.
  sysenv_fatalhandler *keep = sys->fatalhandler;
  // The record is taken out for one death test and put back below, so that sysenv_destroy finds
  // the object as it was created.
  sys->fatalhandler = nullptr;
  EXPECT_EXIT(sysenv_fatal(sys, "p", 1, "quiet"), testing::ExitedWithCode(255), "^$");
  sys->fatalhandler = keep;
  sysenv_destroy(&sys);
}

TEST(SysenvDeath, EndGuardCatchesOneByteOverrun) {
  sysenv *sys = make_loud(10);
  auto *p = static_cast<unsigned char *>(sysenv_alloc(sys, "src/o/over", 5, 10, 1));
  ASSERT_NE(p, nullptr);
  // The block has 10 bytes, so index 10 is the first one after it and lands in the end guard. The
  // report names offset 0 in the guard, the expected value 32 and the 120 found there, which is
  // 'x'.
  p[10] = 'x';
  EXPECT_EXIT(sysenv_free(sys, "src/o/free", 6, p), testing::ExitedWithCode(255),
              "File : src/o/free\nLine : 6\nMsg. : Message\\(\\): \\*\\*\\* Block end guard "
              "violation. #[0-9]+ at 0x[0-9a-f]+. pos: 0 expected: 32 got 120");
  // The child process stopped at the free, so in the parent the block is still allocated and must
  // be freed once more.
  p[10] = 32;  // repaired: the block can be released
  sysenv_free(sys, "t", 7, p);
  EXPECT_EQ(sysenv_destroy(&sys), 0);
}

TEST(Sysenv, Utf8AndWideConversions) {
  sysenv *sys = make(0);
  const char *text = "a\xc3\xa9\xe2\x82\xac";  // a, e-acute, euro sign
  int64_t length = -1, position = -1;
  // A size of 0 with no buffer just counts, which lets a caller learn the length before
  // allocating.
  EXPECT_EQ(sysenv_utf8towide(sys, 0, &length, nullptr, &position, text), 0);  // count only
  EXPECT_EQ(length, 3);
  uint32_t wide[8];
  // The array is filled with nonzero values, so the 0 expected after the third character must come
  // from the conversion.
  std::memset(wide, 0xff, sizeof wide);
  EXPECT_EQ(sysenv_utf8towide(sys, 8, &length, wide, &position, text), 0);
  EXPECT_EQ(length, 3);
  // The position counts input units consumed: 1 + 2 + 3 = 6 bytes here, and 3 code points in the
  // opposite direction below.
  EXPECT_EQ(position, 6);
  const uint32_t want[] = {0x61, 0xe9, 0x20ac, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(wide[i], want[i]) << i;
  // The size includes the terminator, so 2 holds one character. Cutting the text short is no
  // error.
  EXPECT_EQ(sysenv_utf8towide(sys, 2, &length, wide, &position, text), 0);  // room for 1 + 0
  EXPECT_EQ(length, 1);
  EXPECT_EQ(wide[1], 0u);
  // 0xC3 announces a two-byte sequence, but '(' cannot continue one, so the result is 12 and not
  // 0.
  EXPECT_EQ(sysenv_utf8towide(sys, 8, &length, wide, &position, "x\xc3("), 12);  // cut sequence

  char utf8[16];
  EXPECT_EQ(sysenv_widetoutf8(sys, sizeof utf8, &length, utf8, &position, want), 0);
  EXPECT_STREQ(utf8, text);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(position, 3);
  const uint32_t negative[] = {0x41, 0xffffffffu, 0};
  // 0xFFFFFFFF is no code point and is refused with the same 12.
  EXPECT_EQ(sysenv_widetoutf8(sys, sizeof utf8, &length, utf8, &position, negative), 12);
  utf8[0] = 'z';
  // With size 0 the needed length of 6 is still reported, while the buffer stays untouched
  // although a pointer is given.
  EXPECT_EQ(sysenv_widetoutf8(sys, 0, &length, utf8, &position, want), 0);  // nothing written
  EXPECT_EQ(utf8[0], 'z');
  EXPECT_EQ(length, 6);
  sysenv_destroy(&sys);
}

}  // namespace sysenv_test_cpp
