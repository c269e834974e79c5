// Fail every allocation in turn.
//
// allocfail_sweep(body) runs body(env) once for each allocation limit 0, 1,
// 2, ...: env is a debug environment made by KVR_makeenvdebug with that limit,
// and each task made in it may make as many allocations as the limit still
// allowed when the task was made. So run k fails the k-th allocation of the
// environment, of a task's creation, of the set-up, or of the entry point
// under test; the sweep stops at the first run that succeeds.
//
// body makes what it needs in env, calls the entry point and returns the first
// response code that is not KVR_RES_OK (or KVR_RES_OK); it deletes every task
// it made, also after a failure. The sweep checks that every failed run
// answered KVR_RES_ERR_SPACE and that the environment then deletes cleanly (no
// living task, no leaked block). What a failed call must leave unchanged is
// for body to check. The result counts the failed runs.
//
//   TEST(KovraTask, EveryAllocationFailureOfMaketaskIsClean) {
//     allocfail_sweep([](kvrenv_t env) {
//       kvrtask_t task = nullptr;
//       KVRrescode_enum r = KVR_maketask(env, 10, 10, &task);
//       if (r != KVR_RES_OK) EXPECT_EQ(task, nullptr);
//       KVR_deletetask(&task);
//       return r;
//     });
//   }
#ifndef KOVRA_TESTS_SUPPORT_ALLOCFAIL_H
#define KOVRA_TESTS_SUPPORT_ALLOCFAIL_H

#include <gtest/gtest.h>
#include <kovra.h>

#include <cstdint>

template <typename Body>
int64_t allocfail_sweep(Body body, int64_t maxruns = 100000) {
  int64_t failed = 0;
  for (int64_t limit = 0; limit < maxruns; ++limit) {
    SCOPED_TRACE(testing::Message() << "allocation limit " << limit);
    kvrenv_t env = nullptr;
    KVRrescode_enum r = KVR_makeenvdebug(&env, limit, "");
    if (r == KVR_RES_OK) {
      r = body(env);
      EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
    } else {
      EXPECT_EQ(env, nullptr);
    }
    if (r == KVR_RES_OK) return failed;
    EXPECT_EQ(r, KVR_RES_ERR_SPACE);
    if (testing::Test::HasFailure()) return failed;
    ++failed;
  }
  ADD_FAILURE() << "no run succeeded within " << maxruns << " allocations";
  return failed;
}

#endif  // KOVRA_TESTS_SUPPORT_ALLOCFAIL_H
