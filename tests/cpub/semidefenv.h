// Fixture of the semidefinite store tests: a system context whose memory
// manager counts the bytes in use, two buffer pools, and a check at the end
// that every byte the test allocated was given back.
#ifndef KOVRA_TESTS_CPUB_SEMIDEFENV_H
#define KOVRA_TESTS_CPUB_SEMIDEFENV_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"

class SemidefEnv : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 1, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
    sysenv_getmemusage(sys, &baseline, &peak);
    buf = bufenv_create(sys, 64, 0);
    bitbuf = bufenv_create(sys, 64, 1);
    ASSERT_NE(buf, nullptr);
    ASSERT_NE(bitbuf, nullptr);
  }
  void TearDown() override {
    bufenv_destroy(&buf);
    bufenv_destroy(&bitbuf);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }
  // Messages of the system context go to `printed`, and to stderr so that
  // death tests can match them.
  void capture() {
    sysenv_setmsgcallback(sys, 0, &printed, [](void *user, const char *text) {
      *static_cast<std::string *>(user) += text;
      std::fputs(text, stderr);
    });
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  bufenv *bitbuf = nullptr;
  uint64_t baseline = 0, peak = 0;
  std::string printed;
};

// A system context whose memory manager fails every allocation after the
// first `limit` ones, with its two buffer pools. ok is false when the set-up
// itself ran out; the destructor checks that no byte is left allocated.
struct FaultEnv {
  explicit FaultEnv(int64_t limit) {
    sys = sysenv_create(1, 1, limit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!sys) return;
    sysenv_getmemusage(sys, &baseline, &peak);
    buf = bufenv_create(sys, 64, 0);
    bitbuf = bufenv_create(sys, 64, 1);
    ok = buf && bitbuf;
  }
  ~FaultEnv() {
    if (!sys) return;
    bufenv_destroy(&buf);
    bufenv_destroy(&bitbuf);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  bufenv *bitbuf = nullptr;
  uint64_t baseline = 0, peak = 0;
  bool ok = false;
};

#endif  // KOVRA_TESTS_CPUB_SEMIDEFENV_H
