// Test environment of the presolve and reformulation tests: a system context
// whose memory manager tracks the bytes in use (checked to return to its
// baseline), two buffer pools and a dense-math table. Messages printed through
// the system context are kept in `printed` and echoed to stderr so that death
// tests can match them.
#ifndef KOVRA_TESTS_SUPPORT_PRESOLVE_ENV_H
#define KOVRA_TESTS_SUPPORT_PRESOLVE_ENV_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

namespace prtest {

struct Env {
  // alloclimit: the memory manager fails every allocation after that many
  // (negative: no limit).
  explicit Env(int64_t alloclimit = -1) : limited(alloclimit >= 0) {
    sys = sysenv_create(1, 1, alloclimit, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!sys) return;
    sysenv_setmsgcallback(sys, 0, &printed, [](void *user, const char *text) {
      *static_cast<std::string *>(user) += text;
      std::fputs(text, stderr);
    });
    sysenv_getmemusage(sys, &baseline, &peak);
    buf = bufenv_create(sys, 64, 0);
    buf2 = bufenv_create(sys, 64, 0);
    menv = buf && buf2 ? mathenv_create(sys, buf) : nullptr;
    ok = menv != nullptr;
  }
  ~Env() {
    if (!sys) return;
    mathenv_destroy(&menv);
    bufenv_destroy(&buf);
    bufenv_destroy(&buf2);
    uint64_t now = 0;
    sysenv_getmemusage(sys, &now, &peak);
    EXPECT_EQ(now, baseline) << "bytes left allocated";
    sysenv_destroy(&sys);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  bufenv *buf2 = nullptr;
  mathenv *menv = nullptr;
  std::string printed;
  uint64_t baseline = 0, peak = 0;
  bool ok = false;
  bool limited;  // allocations may fail on purpose
};

}  // namespace prtest

#endif  // KOVRA_TESTS_SUPPORT_PRESOLVE_ENV_H
