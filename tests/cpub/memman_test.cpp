#include "cpub/memman.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpub/sysenv.h"

#include "leakok.h"

namespace memman_test_cpp {

memman *make(int32_t debuglevel, int64_t limit = -1) {
  return memman_create("t", 1, 1, debuglevel, limit, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void collect(void *user, const char *text) {
  static_cast<std::vector<std::string> *>(user)->push_back(text);
}
void to_stderr(void *, const char *text) { std::fputs(text, stderr); }

// A registry manager whose reports (fatal ones included) reach stderr.
memman *make_loud() {
  memman *mm = make(10);
  memman_setlogfunc(mm, to_stderr, nullptr);
  memman_setloglevel(mm, 0, 1);
  return mm;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &t : v) s += t;
  return s;
}

TEST(Memman, RegistryCountsBytesAndReusesEntries) {
  memman *mm = make(10);
  uint64_t cur0, max0;
  memman_getusage(mm, &cur0, &max0);
  EXPECT_EQ(cur0, 0u);
  void *p = memman_alloc("t", 1, mm, 10, 1);
  ASSERT_NE(p, nullptr);
  uint64_t cur1, max1;
  memman_getusage(mm, &cur1, &max1);
  EXPECT_EQ(cur1, 10u + 96u);  // request + head + guard
  EXPECT_EQ(max1, cur1);
  memman_free("t", 2, mm, p);
  uint64_t cur2, max2;
  memman_getusage(mm, &cur2, &max2);
  EXPECT_EQ(cur2, 0u);
  EXPECT_EQ(max2, max1);

  void *q = memman_alloc("t", 3, mm, 20, 1);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(mm->table->count, 1);  // the freed entry was taken again
  EXPECT_EQ(mm->table->entries[0].serial, 1u);
  EXPECT_EQ(mm->table->entries[0].line, 3);
  EXPECT_STREQ(mm->table->entries[0].file, "t");
  memman_free("t", 4, mm, q);
  EXPECT_EQ(memman_delete("t", 5, &mm), 0);
  EXPECT_EQ(mm, nullptr);
}

TEST(Memman, AlignedRegistryBlocksAndGrowth) {
  memman *mm = make(10);
  // Past the first 1024 entries, with mixed alignments and releases between.
  std::vector<unsigned char *> blocks;
  for (int i = 0; i < 3000; ++i) {
    size_t a = size_t{1} << (i % 9);
    size_t n = 1 + i % 37;
    auto *p = static_cast<unsigned char *>(memman_allocaligned("t", i, mm, n, 1, a));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << i;
    std::memset(p, 0xab, n);
    blocks.push_back(p);
    if (i % 3 == 0) {
      memman_freealigned("t", i, mm, blocks[i / 2]);
      blocks[i / 2] = nullptr;
    }
  }
  EXPECT_GE(mm->table->capacity, 2048);
  for (auto *p : blocks) memman_free("t", 0, mm, p);
  uint64_t cur, peak;
  memman_getusage(mm, &cur, &peak);
  EXPECT_EQ(cur, 0u);
  EXPECT_GT(peak, 0u);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

TEST(Memman, ReallocMovesTheRegistration) {
  memman *mm = make(10);
  auto *p = static_cast<unsigned char *>(memman_calloc("t", 1, mm, 16, 1));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 0);
  std::memset(p, 3, 16);
  p = static_cast<unsigned char *>(memman_realloc("t", 2, mm, p, 100000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 3);
  uint64_t cur, peak;
  memman_getusage(mm, &cur, &peak);
  EXPECT_EQ(cur, 100000u + 96u);
  EXPECT_EQ(mm->table->entries[0].line, 1);  // keeps the allocation's tag
  std::memset(p, 4, 100000);
  EXPECT_EQ(memman_realloc("t", 3, mm, p, size_t{1} << 62), nullptr);  // stays valid
  memman_free("t", 4, mm, p);                                          // guard still intact
  EXPECT_EQ(memman_realloc("t", 5, mm, nullptr, 0), nullptr);
  EXPECT_EQ(memman_delete("t", 6, &mm), 0);
}

TEST(Memman, AllocationLimitCountsAllocationsMade) {
  memman *mm = make(10, 3);
  for (int i = 0; i < 3; ++i) {
    void *p = memman_alloc("t", i, mm, 8, 1);
    ASSERT_NE(p, nullptr);
    memman_free("t", i, mm, p);
  }
  EXPECT_EQ(memman_alloc("t", 9, mm, 8, 1), nullptr);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

TEST(Memman, ReportsReachLogFunctionByLevel) {
  memman *mm = make(10);
  std::vector<std::string> got;
  memman_setlogfunc(mm, collect, &got);
  memman_setloglevel(mm, 0, 6);
  EXPECT_EQ(mm->table->level2, 0);
  void *a = memman_alloc("src/k/one", 11, mm, 10, 1);
  EXPECT_EQ(memman_alloc("src/k/huge", 12, mm, size_t{1} << 62, 1), nullptr);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("Alloc      #0 ", 0), 0u) << got[0];
  EXPECT_NE(got[0].find("of size 0:0:0:106 "), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("in file 'src/k/one(11)'.\n"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("888: Out of space while trying to allocate a block of size "),
            std::string::npos);
  EXPECT_NE(got[1].find("in file 'src/k/huge(12)'"), std::string::npos);

  void *b = memman_alloc("src/k/two", 22, mm, 1, 1);
  void *c = memman_alloc("src/k/three", 33, mm, 1, 1);
  memman_free("t", 0, mm, b);
  got.clear();
  memman_setloglevel(mm, 0, 1);  // only the leak report
  leakok(a);
  leakok(c);
  EXPECT_EQ(memman_delete("t", 0, &mm), 2);
  std::string report = joined(got);
  EXPECT_EQ(report.find("Deleting mem manager"), std::string::npos);
  size_t left = report.find("Checking leaks\n**** ALLOCATED  BLOCKS LEFT\n#0 at 0x");
  ASSERT_NE(left, std::string::npos) << report;
  size_t one = report.find("is allocated (leaking). Allocated at src/k/one(11).\n#2 at 0x");
  size_t three = report.find("is allocated (leaking). Allocated at src/k/three(33).\n");
  EXPECT_NE(one, std::string::npos) << report;
  EXPECT_NE(three, std::string::npos) << report;
  EXPECT_NE(report.find("Maximum allocated: 0:0:0:"), std::string::npos);
  EXPECT_NE(report.find("Done checking leaks\n"), std::string::npos);
  (void)a;
  (void)c;
}

TEST(Memman, LogFile) {
  memman *mm = make(10);
  std::string path = testing::TempDir() + "memman_log.txt";
  memman_openlog(mm, path.c_str(), "hdr");
  EXPECT_STREQ(mm->logname, path.c_str());
  void *p = memman_alloc("src/f", 7, mm, 4, 1);
  memman_logtext(mm, "note\n");
  memman_free("t", 0, mm, p);
  memman_closelog(mm);
  EXPECT_STREQ(mm->logname, "");
  memman_logtext(mm, "ignored\n");
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  EXPECT_EQ(text.rfind("Header: hdr\n\nFile opened: ", 0), 0u) << text;
  EXPECT_NE(text.find("in file 'src/f(7)'.\nnote\n\nFile closed: "), std::string::npos) << text;
  EXPECT_EQ(text.find("ignored"), std::string::npos);
  std::remove(path.c_str());
  memman_openlog(mm, "/nonexistent-dir/x.log", "h");  // no log, no harm
  EXPECT_EQ(mm->logfile, nullptr);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

TEST(Memman, DirectModeRecordsNothing) {
  memman *mm = make(0);
  void *p = memman_alloc("t", 1, mm, 100, 1);
  void *q = memman_allocaligned("t", 1, mm, 100, 1, 256);
  ASSERT_TRUE(p && q);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 256, 0u);
  uint64_t cur = 1, peak = 1;
  memman_getusage(mm, &cur, &peak);
  EXPECT_EQ(cur, 0u);
  EXPECT_EQ(peak, 0u);
  EXPECT_EQ(memman_realloc("t", 2, mm, p, 0), nullptr);  // releases, not a tiny block
  memman_freealigned("t", 3, mm, q);
  char *s = memman_strdup("t", 4, mm, nullptr);
  EXPECT_STREQ(s, "");
  memman_free("t", 5, mm, s);
  void *leak = memman_alloc("t", 6, mm, 8, 1);
  EXPECT_EQ(memman_delete("t", 7, &mm), 0);  // nothing counted
  memman_heapfree(leak);
  EXPECT_EQ(memman_delete("t", 8, &mm), 0);  // NULL is fine
}

// Blocks large enough to ask for huge pages: whole, zeroed when asked for,
// aligned as asked, their contents kept (the advice changes nothing else).
TEST(Memman, LargeDirectBlocks) {
  memman *mm = make(0);
  const size_t n = MEMMAN_HUGEBLOCK + (size_t{5} << 20) + 12345;
  auto *p = static_cast<unsigned char *>(memman_alloc("t", 1, mm, n, 1));
  auto *z = static_cast<unsigned char *>(memman_calloc("t", 2, mm, n, 1));
  auto *q = static_cast<unsigned char *>(memman_allocblock("t", 3, mm, n / 8, 8, 4096, 1));
  ASSERT_TRUE(p && z && q);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 4096, 0u);
  size_t nonzero = 0;
  for (size_t k = 0; k < n; ++k) nonzero += z[k] != 0;
  for (size_t k = 0; k < n / 8 * 8; ++k) nonzero += q[k] != 0;
  EXPECT_EQ(nonzero, 0u);
  for (size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(k * 7);
  size_t changed = 0;
  for (size_t k = 0; k < n; ++k) changed += p[k] != static_cast<unsigned char>(k * 7);
  EXPECT_EQ(changed, 0u);
  memman_free("t", 4, mm, p);
  memman_free("t", 5, mm, z);
  memman_freealigned("t", 6, mm, q);
  EXPECT_EQ(memman_delete("t", 7, &mm), 0);
}

size_t physical() {
  return static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Resident bytes of this process.
size_t resident() {
  std::ifstream in("/proc/self/statm");
  size_t total = 0, rss = 0;
  in >> total >> rss;
  return rss * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// No single request beyond the machine's memory reaches the heap, in either
// mode and through every call; a refused reallocation keeps the block.
TEST(Memman, RequestsBeyondPhysicalMemoryRefusedAtOnce) {
  const size_t n = physical() + 4096;
  for (int32_t level : {0, 10}) {
    SCOPED_TRACE(level);
    memman *mm = make(level);
    EXPECT_EQ(memman_alloc("t", 1, mm, n, 1), nullptr);
    EXPECT_EQ(memman_calloc("t", 2, mm, n / 8 + 1, 8), nullptr);
    EXPECT_EQ(memman_allocaligned("t", 3, mm, n, 1, 64), nullptr);
    EXPECT_EQ(memman_allocblock("t", 4, mm, n, 1, 4096, 1), nullptr);
    auto *p = static_cast<char *>(memman_alloc("t", 5, mm, 16, 1));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "kept", 5);
    EXPECT_EQ(memman_realloc("t", 6, mm, p, n), nullptr);
    EXPECT_STREQ(p, "kept");
    memman_free("t", 7, mm, p);
    EXPECT_EQ(memman_delete("t", 8, &mm), 0);
  }
}

// A large zeroed block reads as zeros but takes no memory until written,
// aligned or not and in both modes, also where the heap hands back memory
// it used before.
TEST(Memman, LargeZeroedBlocksTakeNoMemoryUntilWritten) {
  const size_t n = (size_t{256} << 20) + 777;
  for (int32_t level : {0, 10}) {
    for (size_t alignment : {size_t{1}, size_t{64}}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " alignment " << alignment);
      memman *mm = make(level);
      auto *used = static_cast<unsigned char *>(memman_allocblock("t", 1, mm, n, 1, alignment, 0));
      ASSERT_NE(used, nullptr);
      std::memset(used, 0xab, n);
      memman_freealigned("t", 2, mm, used);
      const size_t before = resident();
      auto *z = static_cast<unsigned char *>(memman_allocblock("t", 3, mm, n, 1, alignment, 1));
      ASSERT_NE(z, nullptr);
      EXPECT_LT(resident(), before + (size_t{64} << 20));
      size_t nonzero = 0;
      for (size_t k = 0; k < n; k += 997) nonzero += z[k] != 0;
      for (size_t k = 0; k < 8192; ++k) nonzero += (z[k] != 0) + (z[n - 1 - k] != 0);
      EXPECT_EQ(nonzero, 0u);
      memman_freealigned("t", 4, mm, z);
      EXPECT_EQ(memman_delete("t", 5, &mm), 0);
    }
  }
}

// The VmFlags of the mapping that holds addr, space-padded ("" when none).
std::string vmflags(const void *addr) {
  std::ifstream in("/proc/self/smaps");
  const auto a = reinterpret_cast<uintptr_t>(addr);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (inside) return line.substr(8) + " ";
      continue;
    }
    std::istringstream head(line);
    unsigned long long b = 0, e = 0;
    char dash = 0;
    if (head >> std::hex >> b >> dash >> e && dash == '-') inside = b <= a && a < e;
  }
  return "";
}

int huge_probe = 0;  // a mapped address whose VmFlags tell whether the kernel shows them

bool systemhugepages() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(in, modes) && modes.find("[never]") == std::string::npos;
}

// The huge-page checks below, in a process whose first manager they make:
// 0 when all hold, else 1 with the failures on stderr.
int hugepagechecks() {
  int bad = 0;
  auto expect = [&](bool ok, const char *what, const void *at) {
    if (!ok) std::fprintf(stderr, "%s at %p:%s\n", what, at, vmflags(at).c_str()), bad = 1;
  };
  memman *mm = make(0);
  void *small = memman_heapmalloc(64);
  expect(vmflags(small).find(" hg ") != std::string::npos, "no huge pages", small);
  const uintptr_t huge = uintptr_t{1} << 21;
  for (size_t n : {(size_t{1} << 20) + 4097, (size_t{3} << 20) + 123, MEMMAN_HUGEBLOCK - 8}) {
    auto *p = static_cast<unsigned char *>(memman_heapmalloc(n));
    const auto a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t b = (a + huge - 1) & ~(huge - 1), e = (a + n) & ~(huge - 1);
    for (uintptr_t at : {a, a + 4096, b - 1, e, a + n - 1}) {
      if (at >= b && at < e) continue;  // inside a whole 2 MiB page
      expect(vmflags(reinterpret_cast<void *>(at)).find(" nh ") == std::string::npos,
             "small pages beyond the whole 2 MiB pages", reinterpret_cast<void *>(at));
    }
    if (e > b)
      expect(vmflags(reinterpret_cast<void *>(b)).find(" nh ") != std::string::npos,
             "no small pages inside", reinterpret_cast<void *>(b));
    memman_heapfree(p);
  }
  // Turned off (a semidefinite solve) and on again, the first mapping follows.
  memman_heaphugepages(0);
  expect(vmflags(small).find(" hg ") == std::string::npos, "huge pages while off", small);
  memman_heaphugepages(1);
  expect(vmflags(small).find(" hg ") != std::string::npos, "no huge pages when on again", small);
  memman_heapfree(small);
  memman_delete("t", 1, &mm);
  return bad;
}

// With huge pages on, the heap's blocks lie in memory advised for them, also
// memory the heap mapped before the first manager existed (this program's
// own allocations start the heap), and that memory follows the setting;
// blocks from a megabyte up take small pages only on the 2 MiB pages they
// cover whole, so the memory beside them keeps huge pages. In a fresh
// process, where the heap's first mapping holds the blocks (this one's heap
// also holds memory that ended threads left to it).
TEST(Memman, HugePageAdviceOnTheHeapAndAroundMidSizeBlocks) {
#ifdef KOVRA_LIBC_HEAP
  GTEST_SKIP() << "the C library's heap";
#endif
  if (!systemhugepages() || vmflags(&huge_probe).empty())
    GTEST_SKIP() << "no transparent huge pages";
  EXPECT_EXIT(std::exit(hugepagechecks()), testing::ExitedWithCode(0), "");
}

// Zeroed blocks from a megabyte to the huge-block size take the zero-page
// route of the heap calls: they read as zeros also where the heap hands back
// memory just written, and the partial pages at both ends are cleared.
TEST(Memman, MidSizeZeroedBlocksReadAsZeros) {
  memman *mm = make(0);
  for (size_t n : {(size_t{1} << 20) - 1, size_t{1} << 20, (size_t{1} << 20) + 4097,
                   (size_t{3} << 20) + 123, MEMMAN_HUGEBLOCK - 8}) {
    SCOPED_TRACE(n);
    for (int32_t route = 0; route < 2; ++route) {
      auto *used = static_cast<unsigned char *>(memman_alloc("t", 1, mm, n, 1));
      ASSERT_NE(used, nullptr);
      std::memset(used, 0xab, n);
      memman_free("t", 2, mm, used);
      auto *z = static_cast<unsigned char *>(route == 0 ? memman_calloc("t", 3, mm, n, 1)
                                                        : memman_heapcalloc(n, 1));
      ASSERT_NE(z, nullptr);
      size_t nonzero = 0;
      for (size_t k = 0; k < n; ++k) nonzero += z[k] != 0;
      EXPECT_EQ(nonzero, 0u);
      if (route == 0)
        memman_free("t", 4, mm, z);
      else
        memman_heapfree(z);
    }
  }
  EXPECT_EQ(memman_delete("t", 5, &mm), 0);
}

TEST(Memman, ThreadsShareOneRegistry) {
  memman *mm = make(10);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([mm, t] {
      std::vector<void *> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(memman_alloc("t", t, mm, 1 + i % 50, 1));
        if (i % 2) {
          memman_free("t", t, mm, mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void *p : mine) memman_free("t", t, mm, p);
    });
  }
  for (auto &th : threads) th.join();
  uint64_t cur, peak;
  memman_getusage(mm, &cur, &peak);
  EXPECT_EQ(cur, 0u);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

// ---------------------------------------------------------------- fatal paths (exit -99)

TEST(MemmanDeath, InvalidBlocks) {
  memman *mm = make_loud();
  int64_t fake[4] = {0, 12345, 0, 0};
  EXPECT_EXIT(memman_free("src/g", 3, mm, &fake[2]), testing::ExitedWithCode(157),
              "Fatal error in file 'src/g\\(3\\)'\nMessage\\(\\): Invalid block to deallocate: "
              "0x[0-9a-f]+.\n");
  void *p = memman_alloc("t", 1, mm, 8, 1);
  memman_free("t", 2, mm, p);
  EXPECT_EXIT(memman_free("src/g", 4, mm, p), testing::ExitedWithCode(157),
              "Invalid block to deallocate");
  // A second release of p after its entry went to another block is refused
  // too, and does not release that block.
  void *other = memman_alloc("t", 1, mm, 1000, 1);
  ASSERT_NE(other, p);
  EXPECT_EXIT(memman_free("src/g", 4, mm, p), testing::ExitedWithCode(157),
              "Invalid block to deallocate");
  memman_free("t", 2, mm, other);
  EXPECT_EXIT(memman_realloc("src/g", 5, mm, &fake[2], 10), testing::ExitedWithCode(157),
              "Block at adr. 0x[0-9a-f]+ is not allocated.");
  void *a = memman_allocaligned("t", 6, mm, 10, 1, 64);
  EXPECT_EXIT(memman_realloc("src/g", 7, mm, a, 100), testing::ExitedWithCode(157),
              "Message\\(\\): 1261: Reallocate alignment: 64");
  memman_freealigned("t", 8, mm, a);
  memman_setlogfunc(mm, nullptr, nullptr);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

TEST(MemmanDeath, GuardViolationNamesPositionAndBytes) {
  memman *mm = make_loud();
  auto *p = static_cast<unsigned char *>(memman_alloc("t", 1, mm, 10, 1));
  p[10] = 'x';  // first guard byte
  EXPECT_EXIT(
      memman_free("src/h", 9, mm, p), testing::ExitedWithCode(157),
      "\\*\\*\\* Block end guard violation. #0 at 0x[0-9a-f]+. pos: 0 expected: 32 got 120");
  EXPECT_EXIT(memman_realloc("src/h", 10, mm, p, 5), testing::ExitedWithCode(157),
              "Fatal error in file 'src/h\\(10\\)'\nMessage\\(\\): \\*\\*\\* Block end guard");
  p[10] = 32;
  auto *q = static_cast<unsigned char *>(memman_allocaligned("t", 1, mm, 10, 1, 64));
  // Alignment 64 leaves spare bytes before the guard; the last guard byte is 63.
  unsigned char *last = reinterpret_cast<unsigned char *>(mm->table->entries[1].raw) +
                        mm->table->entries[1].rawsize - 1;
  *last = 0;
  EXPECT_EXIT(memman_freealigned("src/h", 11, mm, q), testing::ExitedWithCode(157),
              "pos: 31 expected: 63 got 0");
  *last = 63;
  memman_free("t", 2, mm, p);
  memman_freealigned("t", 3, mm, q);
  memman_setlogfunc(mm, nullptr, nullptr);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

// A fatal handler that allocates through the manager that is failing: the
// registry lock must not be held while it runs.
void allocating_handler(void *user, const char *, int32_t, const char *text, int32_t code) {
  auto *mm = static_cast<memman *>(user);
  void *p = memman_alloc("handler", 1, mm, 64, 1);
  std::fprintf(stderr, "handler allocated %s, code %d, text %s", p ? "ok" : "null", code, text);
}

TEST(MemmanDeath, FatalHandlerMayAllocate) {
  memman *mm = make(10);
  memman_setfatalhandler(mm, allocating_handler, mm);
  auto *p = static_cast<unsigned char *>(memman_alloc("t", 1, mm, 10, 1));
  p[10] = 0;
  EXPECT_EXIT(memman_free("src/i", 1, mm, p), testing::ExitedWithCode(157),
              "handler allocated ok, code -1, text Message\\(\\): \\*\\*\\* Block end guard");
  p[10] = 32;
  memman_free("t", 2, mm, p);
  EXPECT_EQ(memman_delete("t", 0, &mm), 0);
}

TEST(MemmanDeath, WithoutManagerTheReportGoesToStdout) {
  // stdout is sent to stderr, where the death test looks.
  EXPECT_EXIT((dup2(2, 1), memman_fatal("src/z", 5, nullptr, "boom")), testing::ExitedWithCode(157),
              "Fatal error in file 'src/z\\(5\\)'\nMessage\\(\\): boom\n");
  EXPECT_EXIT((dup2(2, 1), sysenv_fatal(nullptr, "src/y", 6, "code %d", 7)),
              testing::ExitedWithCode(255),
              "\n\nFatal error\nFile : src/y\nLine : 6\nMsg. : code 7\n");
}

}  // namespace memman_test_cpp
