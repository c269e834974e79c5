/*
 * Tests a buffer pool that hands out aligned blocks in power-of-two size classes and keeps
 * returned ones for reuse. The fixture builds a registry-mode environment and a 64-byte-aligned
 * pool on it for the test, then tears both down in reverse order, so a block the pool fails to
 * free makes the test fail. A thread's hash picks the shard it takes from and gives back to, which
 * is why several tests start extra threads and compare shard numbers. Buffers have to be returned
 * before TearDown, also on the path that skips.
 */
#include "cpub/bufenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cpub/sysenv.h"
#include "cpub/threading.h"

namespace bufenv_test_cpp {

class Bufenv : public testing::Test {
 protected:
  void SetUp() override {
    // Registry mode: every block is guarded and a leak shows at teardown.
    sys = sysenv_create(1, 10, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    pool = bufenv_create(sys, 64, 0);
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override {
    // The pool goes first because its blocks belong to sys; sysenv_destroy then returns 0 only if
    // nothing is left.
    bufenv_destroy(&pool);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(sysenv_destroy(&sys), 0) << "blocks leaked";
  }
  sysenv *sys = nullptr;
  bufenv *pool = nullptr;
};

bool aligned64(const void *p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

// The header lies inside the block and the user part ends within it.
void expect_placement(void *buffer, size_t n) {
  // The header sits directly before the user bytes, so stepping back one header finds it, and
  // h->raw leads on to the start of the block.
  auto *h = static_cast<bufenv_header *>(buffer) - 1;
  auto *raw = static_cast<unsigned char *>(h->raw);
  auto *user = static_cast<unsigned char *>(buffer);
  EXPECT_GE(reinterpret_cast<unsigned char *>(h), raw);
  EXPECT_LE(user + n, raw + (size_t{1} << h->sizeclass));
  EXPECT_GT(user, raw + sizeof(bufenv_header));  // strictly above the header
}

// The cases fit the smallest k with n + alignment + 24 <= 2^k. For alignment 64, n = 40 needs
// exactly 128 bytes and gets class 7, while 41 needs 129 and gets class 8. A sum that no 64-bit
// power of two can hold gives -1.
TEST(BufenvSizes, SizeClasses) {
  const struct {
    uint64_t alignment;
    size_t n;
    int32_t k;
  } cases[] = {
      {64, 1, 7},     {64, 40, 7},    {64, 41, 8},        {64, 1000, 11},
      {64, 1024, 11}, {64, 4000, 12}, {64, 4009, 13},     {1, 1, 5},
      {1, 7, 5},      {1, 8, 6},      {64, SIZE_MAX, -1}, {64, size_t{1} << 63, -1},
  };
  for (auto &c : cases) EXPECT_EQ(bufenv_sizeclass(c.alignment, c.n), c.k) << c.n;
}

TEST_F(Bufenv, ZeroLengthGivesInlineBytes) {
  // A zero-length request is served from bytes inside the pool record, so no block is allocated
  // and the release only nulls the pointer.
  void *p = bufenv_getbuf("t", 1, pool, 0);
  EXPECT_EQ(p, pool->inlinebytes);
  bufenv_releasebuf("t", 2, pool, &p);
  EXPECT_EQ(p, nullptr);
  void *none = nullptr;
  bufenv_releasebuf("t", 3, pool, &none);
  for (auto &ready : pool->ready) ASSERT_EQ(ready.load(), 0);  // no shard set up
}

// A shard is set up by the first thread that hashes to it, once; the pool's
// destruction releases the blocks of the shards set up (TearDown checks for
// leaks).
TEST_F(Bufenv, ShardsAreSetUpOnFirstUse) {
  // Counts shards whose state is 2, the value of a finished setup; 0 means untouched.
  auto setup = [&] {
    int n = 0;
    for (auto &ready : pool->ready) n += ready.load() == 2;
    return n;
  };
  const uint64_t mine = threading_threadhash() % BUFENV_SHARDS;
  EXPECT_EQ(setup(), 0);
  void *a = bufenv_getbuf("t", 1, pool, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool->ready[mine].load(), 2);
  EXPECT_EQ(setup(), 1);
  bufenv_releasebuf("t", 2, pool, &a);
  // Same thread, same shard: the second take finds it ready, and the count stays at 1.
  void *b = bufenv_getbuf("t", 3, pool, 10);
  EXPECT_EQ(setup(), 1);
  uint64_t other = 0;
  std::thread([&] {
    other = threading_threadhash() % BUFENV_SHARDS;
    void *c = bufenv_getbuf("t", 4, pool, 10);
    bufenv_releasebuf("t", 5, pool, &c);
  }).join();
  // The new thread may hash to this thread's shard, in which case no second one is set up.
  EXPECT_EQ(setup(), other == mine ? 1 : 2);
  bufenv_releasebuf("t", 6, pool, &b);
}

TEST_F(Bufenv, GivenBackBufferIsHandedOutAgain) {
  auto *a = static_cast<char *>(bufenv_getbuf("t", 1, pool, 100));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(aligned64(a));
  expect_placement(a, 100);
  std::strcpy(a, "old contents");
  void *p = a;
  bufenv_releasebuf("t", 2, pool, &p);
  EXPECT_EQ(p, nullptr);
  // 100 + 88 and 120 + 88 both round up to 256, so the two requests share class 8 and the larger
  // one can reuse the smaller one's block.
  auto *b = static_cast<char *>(bufenv_getbuf("t", 3, pool, 120));  // same class (8)
  EXPECT_EQ(b, a);
  // Reuse leaves the user bytes as they were, so callers must not expect cleared memory from a
  // recycled buffer.
  EXPECT_STREQ(b, "old contents");
  auto *c = static_cast<char *>(bufenv_getbuf("t", 4, pool, 100));  // list now empty
  EXPECT_NE(c, a);
  bufenv_release("t", 5, pool, &b);
  bufenv_release("t", 6, pool, &c);
  EXPECT_EQ(b, nullptr);
}

TEST_F(Bufenv, ZeroingPoolZeroesFreshBlocksOnly) {
  bufenv *zp = bufenv_create(sys, 64, 1);
  ASSERT_NE(zp, nullptr);
  auto *a = static_cast<unsigned char *>(bufenv_getbuf("t", 1, zp, 500));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(a[i], 0) << i;
  EXPECT_EQ((reinterpret_cast<bufenv_header *>(a) - 1)->zeroflag, 1);
  std::memset(a, 0xee, 500);
  bufenv_release("t", 2, zp, &a);
  auto *b = static_cast<unsigned char *>(bufenv_getbuf("t", 3, zp, 500));
  EXPECT_EQ(b[0], 0xee);  // recycled: not cleared
  bufenv_release("t", 4, zp, &b);
  // This second pool draws on the fixture's sys, so it has to be gone before TearDown counts the
  // blocks.
  bufenv_destroy(&zp);
}

TEST_F(Bufenv, BufferFollowsTheThreadThatGaveItBack) {
  uint64_t hashes[2];
  std::thread([&] { hashes[0] = threading_threadhash(); }).join();
  hashes[1] = threading_threadhash();
  // The hash must stay the same for the life of a thread, or a buffer given back could not be
  // found again by its giver.
  EXPECT_EQ(threading_threadhash(), hashes[1]);

  void *mine = nullptr, *theirs = nullptr;
  uint64_t other = 0;
  std::thread([&] {
    other = threading_threadhash() % BUFENV_SHARDS;
    theirs = bufenv_getbuf("t", 1, pool, 64);
  }).join();
  // With a common shard the test could not tell the giver's list from the taker's. The buffer is
  // still returned first, because TearDown runs after a skip too.
  if (other == threading_threadhash() % BUFENV_SHARDS) {
    bufenv_releasebuf("t", 2, pool, &theirs);
    GTEST_SKIP() << "threads share a shard";
  }
  void *taken = theirs;
  bufenv_releasebuf("t", 2, pool, &theirs);  // given back here, not on the taker's shard
  mine = bufenv_getbuf("t", 3, pool, 64);
  EXPECT_EQ(mine, taken);
  void *again = nullptr;
  std::thread([&] {
    again = bufenv_getbuf("t", 4, pool, 64);
    EXPECT_TRUE(aligned64(again));
  }).join();
  EXPECT_NE(again, mine);
  bufenv_releasebuf("t", 5, pool, &mine);
  bufenv_releasebuf("t", 6, pool, &again);
}

TEST_F(Bufenv, EightThreadsTakeAndGiveBack) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t, &bad] {
      void *held[4] = {};
      for (int i = 0; i < 100000; ++i) {
        // The unsigned product wraps, which scatters the sizes over 1 to 3000 in a repeatable way.
        // Thread 3 starts with n = 1 + 3 % 3000 = 4.
        size_t n = 1 + (i * 2654435761u + t) % 3000;
        int slot = i % 4;
        auto *p = static_cast<unsigned char *>(bufenv_getbuf("t", t, pool, n));
        if (!p || !aligned64(p))
          ++bad[t];
        else
          p[0] = p[n - 1] = static_cast<unsigned char>(t);  // ends are writable
        // The slot's former buffer goes back only after the new one is taken, so a thread holds up
        // to five at once and reuse is mixed with fresh blocks. In the first four rounds the slot
        // is null, which the release accepts.
        bufenv_releasebuf("t", t, pool, &held[slot]);
        held[slot] = p;
      }
      for (auto &h : held) bufenv_releasebuf("t", t, pool, &h);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << t;
  // TearDown: destroying the pool releases every block (guards checked), no leak.
}

TEST_F(Bufenv, ExhaustionGivesNullAndThePoolStaysUsable) {
  // By the size rule 2^62 bytes still have a class, 63, so here the allocation itself has to fail;
  // SIZE_MAX - 10 plus the overhead fits no class.
  EXPECT_EQ(bufenv_getbuf("t", 1, pool, size_t{1} << 62), nullptr);
  EXPECT_EQ(bufenv_getbuf("t", 2, pool, SIZE_MAX - 10), nullptr);
  void *p = bufenv_getbuf("t", 3, pool, 10);
  EXPECT_NE(p, nullptr);
  bufenv_releasebuf("t", 4, pool, &p);

  // An allocation limit of 5: the sysenv and the pool take 4, one fresh block
  // is left; after that only recycled buffers can be handed out.
  sysenv *tight = sysenv_create(1, 10, 5, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tight, nullptr);
  bufenv *small = bufenv_create(tight, 64, 0);
  ASSERT_NE(small, nullptr);
  void *q = bufenv_getbuf("t", 5, small, 10);
  ASSERT_NE(q, nullptr);
  // The fifth allocation went to q, so a sixth is refused. Once q is given back, the same request
  // succeeds without allocating.
  EXPECT_EQ(bufenv_getbuf("t", 6, small, 10), nullptr);
  void *keep = q;
  bufenv_releasebuf("t", 7, small, &q);
  q = bufenv_getbuf("t", 8, small, 10);
  EXPECT_EQ(q, keep);
  bufenv_releasebuf("t", 9, small, &q);
  bufenv_destroy(&small);
  EXPECT_EQ(sysenv_destroy(&tight), 0);

  // A limit of 3 leaves no room for the shard array: creation fails cleanly.
  tight = sysenv_create(1, 10, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tight, nullptr);
  EXPECT_EQ(bufenv_create(tight, 64, 0), nullptr);
  EXPECT_EQ(sysenv_destroy(&tight), 0);
}

}  // namespace bufenv_test_cpp
