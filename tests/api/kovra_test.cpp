// Environment and task lifecycle: construction, task ids and counters,
// failure paths, debug logs and the task's starting state.
#include "api/kovra.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "allocfail.h"
#include "cpub/sysenv.h"

namespace kovra_test_cpp {

// Deletes its environment on leaving scope, also when a failed ASSERT returns early from the test.
// The result of that deletion is dropped, so a test deletes its tasks before the guard runs: an
// ordinary environment with living tasks refuses to go. A test that deletes g.env itself leaves
// the handle null for the guard.
struct EnvGuard {
  kvrenv_t env = nullptr;
  ~EnvGuard() { KVR_deleteenv(&env); }
};

// mkdtemp replaces the six X characters in place, so the template must be a writable string, and
// that same string then holds the real path. The caller removes the folder, which has to be empty
// by then.
std::string makeTempDir() {
  std::string tmpl = testing::TempDir() + "kovralifeXXXXXX";
  char *dir = mkdtemp(tmpl.data());
  EXPECT_NE(dir, nullptr);
  return tmpl;
}

// A file that cannot be opened reads as an empty string, so a comparison with "keep" fails for a
// lost file as well as for a truncated one.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(KovraLifecycle, TaskIdsCountUpAndFailedCreationConsumesOne) {
  EnvGuard g;
  ASSERT_EQ(KVR_makeenv(&g.env, nullptr), KVR_RES_OK);
  // bad starts out non-null so that the null check after the failed creation proves the call wrote
  // to it.
  kvrtask_t a = nullptr, b = nullptr, bad = reinterpret_cast<kvrtask_t>(&g), c = nullptr;
  ASSERT_EQ(KVR_makeemptytask(g.env, &a), KVR_RES_OK);
  ASSERT_EQ(KVR_makeemptytask(g.env, &b), KVR_RES_OK);
  // A negative capacity fails in the last steps: the half-made task is deleted.
  EXPECT_EQ(KVR_maketask(g.env, -1, 0, &bad), KVR_RES_ERR_MAXNUMCON);
  EXPECT_EQ(bad, nullptr);
  ASSERT_EQ(KVR_makeemptytask(g.env, &c), KVR_RES_OK);
  EXPECT_EQ(a->taskid, 0u);
  EXPECT_EQ(b->taskid, 1u);
  // The ids run 0 and 1 for a and b, the failed creation uses up 2, and c gets 3.
  EXPECT_EQ(c->taskid, 3u);
  // Three tasks are alive here; the failed one must not shift the difference of the two counters.
  EXPECT_EQ(g.env->tasksmade - g.env->tasksdeleted, 3u);
  EXPECT_EQ(KVR_deletetask(&a), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&b), KVR_RES_OK);
  // With c still alive the deletion is refused and the handle stays valid, since the same handle
  // deletes the environment two lines below.
  EXPECT_EQ(KVR_deleteenv(&g.env), KVR_RES_ERR_LIVING_TASKS);
  EXPECT_EQ(KVR_deletetask(&c), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&g.env), KVR_RES_OK);
  EXPECT_EQ(g.env, nullptr);
}

// Every allocation of an environment's and then a task's construction fails
// in turn: each failure answers KVR_RES_ERR_SPACE, leaves the out argument
// NULL and frees what was built.
TEST(KovraLifecycle, CreationFailsCleanlyAtEveryAllocation) {
  // taskfailures counts the failures inside KVR_maketask, where an environment already exists. The
  // sweep's total less this number is therefore what failed while the environment was being built,
  // and both shares must exceed 5 to show that the sweep reached both constructions.
  int64_t taskfailures = 0;
  int64_t failures = allocfail_sweep([&](kvrenv_t env) {
    // Seeded with a non-null value, so that a failure path which forgets to clear the out argument
    // is noticed.
    kvrtask_t task = reinterpret_cast<kvrtask_t>(env);
    KVRrescode_enum r = KVR_maketask(env, 10, 20, &task);
    if (r != KVR_RES_OK) {
      EXPECT_EQ(task, nullptr);
      ++taskfailures;
    }
    KVR_deletetask(&task);
    return r;
  });
  EXPECT_GT(taskfailures, 5);
  EXPECT_GT(failures - taskfailures, 5);
}

TEST(KovraLifecycle, NewTaskStartsFromTheEnvironmentDefaults) {
  EnvGuard g;
  ASSERT_EQ(KVR_makeenv(&g.env, nullptr), KVR_RES_OK);
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_maketask(g.env, 7, 11, &t), KVR_RES_OK);
  EXPECT_EQ(t->env, g.env);
  EXPECT_EQ(t->sys2, t->sys);
  EXPECT_EQ(t->outputflag, 1);
  EXPECT_EQ(t->data.maxnumcon, 7);
  EXPECT_EQ(t->data.maxnumvar, 11);
  EXPECT_EQ(t->data.numcon, 0);
  EXPECT_EQ(t->data.atrunctol, 1e-12);
  EXPECT_STREQ(kovranam_gettaskname(t), "");
  EXPECT_EQ(t->lastcode, 0);
  EXPECT_EQ(t->lastmsgcap, 1025u);
  EXPECT_EQ(t->lastmsglen, 0u);
  EXPECT_EQ(kovraparam_getintvalue(t, KVR_IPAR_LOG), 10);
  EXPECT_STREQ(kovraparam_getstrvalue(t, KVR_SPAR_REMOTE_ZELMAR_HOST), "");
  // The task takes the processor and platform of its environment.
  EXPECT_EQ(t->sys->info.cpucode, g.env->sys->info.cpucode);

  // A changed value goes back to the default, as a fresh copy.
  ASSERT_EQ(KVR_putzelmarhost(t, "solver.example:30080"), KVR_RES_OK);
  EXPECT_STREQ(kovraparam_getstrvalue(t, KVR_SPAR_REMOTE_ZELMAR_HOST), "solver.example:30080");
  // Written straight into the parameter array, so only KVR_setdefaults can bring back the 10.
  t->params.intval[KVR_IPAR_LOG] = 3;
  ASSERT_EQ(KVR_setdefaults(t), KVR_RES_OK);
  EXPECT_EQ(kovraparam_getintvalue(t, KVR_IPAR_LOG), 10);
  EXPECT_STREQ(kovraparam_getstrvalue(t, KVR_SPAR_REMOTE_ZELMAR_HOST), "");
  // Compares pointers, not text: the task must hold its own copy of the default string instead of
  // sharing the environment's storage.
  EXPECT_NE(t->params.strval[0], g.env->params.strdefault[0]);

  // A null host and an empty one both clear the setting; "x" is put first so that the clearing is
  // visible.
  for (const char *host : {static_cast<const char *>(nullptr), ""}) {
    ASSERT_EQ(KVR_putzelmarhost(t, "x"), KVR_RES_OK);
    ASSERT_EQ(KVR_putzelmarhost(t, host), KVR_RES_OK);
    EXPECT_STREQ(kovraparam_getstrvalue(t, KVR_SPAR_REMOTE_ZELMAR_HOST), "");
  }
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

TEST(KovraLifecycle, NullEnvironmentIsTheDefaultEnvironment) {
  kvrenvt *def = kovraenv_getdefaultenv();
  ASSERT_NE(def, nullptr);
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_maketask(nullptr, 0, 0, &t), KVR_RES_OK);
  kvrenv_t owner = nullptr;
  EXPECT_EQ(KVR_getenv(t, &owner), KVR_RES_OK);
  EXPECT_EQ(owner, def);
  kvrenv_t handle = def;
  // Deleting the default environment answers OK but does nothing: the handle keeps its value and
  // the environment goes on serving the task. Enabling garbage collection on it is likewise
  // accepted without setting the flag.
  EXPECT_EQ(KVR_deleteenv(&handle), KVR_RES_OK);
  EXPECT_EQ(handle, def);
  EXPECT_EQ(KVR_enablegarcolenv(nullptr), KVR_RES_OK);
  EXPECT_EQ(def->garcol, 0);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  EXPECT_EQ(kovraenv_getdefaultenv(), def);
}

TEST(KovraLifecycle, GarbageCollectedEnvironmentGoesWithItsLastTask) {
  // No EnvGuard here: the last task deletion frees the environment, and a guard would then delete
  // it a second time.
  kvrenv_t env = nullptr;
  ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
  ASSERT_EQ(KVR_enablegarcolenv(env), KVR_RES_OK);
  kvrtask_t a = nullptr, b = nullptr;
  ASSERT_EQ(KVR_makeemptytask(env, &a), KVR_RES_OK);
  ASSERT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
  // Unlike an ordinary deletion, this one succeeds with a task alive and leaves the handle set,
  // which is why env can still be read.
  EXPECT_EQ(env->deletepending, 1);
  // Still usable while pending.
  ASSERT_EQ(KVR_makeemptytask(env, &b), KVR_RES_OK);
  EXPECT_EQ(KVR_deletetask(&a), KVR_RES_OK);
  EXPECT_EQ(KVR_echoenv(env, KVR_STREAM_LOG, "still here\n"), KVR_RES_OK);
  // The last deletion frees the environment; the leak checker sees it if not.
  EXPECT_EQ(KVR_deletetask(&b), KVR_RES_OK);
}

TEST(KovraLifecycle, ThreadCountAndCallbacks) {
  EnvGuard g;
  ASSERT_EQ(KVR_makeenv(&g.env, nullptr), KVR_RES_OK);
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(g.env, &t), KVR_RES_OK);
  int32_t n = 0;
  ASSERT_EQ(KVR_getmionumthreads(t, &n), KVR_RES_OK);
  EXPECT_EQ(n, kovraenv_getnumthreads(g.env));
  EXPECT_GT(n, 0);
  t->params.intval[KVR_IPAR_NUM_THREADS] = -3;
  ASSERT_EQ(KVR_getmionumthreads(t, &n), KVR_RES_OK);
  // The parameter comes back as stored, negative values included; only the default setting is
  // answered with the environment's thread count.
  EXPECT_EQ(n, -3);

  auto cb = [](kvrtask_t, void *, int32_t, const double *, const int32_t *,
               const int64_t *) -> int32_t { return 0; };
  int handle = 0;
  ASSERT_EQ(KVR_putcallbackfunc(t, cb, &handle), KVR_RES_OK);
  KVRcallbackfunc f = nullptr;
  void *h = nullptr;
  ASSERT_EQ(KVR_getcallbackfunc(t, &f, &h), KVR_RES_OK);
  EXPECT_EQ(f, static_cast<KVRcallbackfunc>(cb));
  EXPECT_EQ(h, &handle);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
}

TEST(KovraLifecycle, NullTaskIsRefusedWithoutCrash) {
  int32_t n = 0;
  KVRcallbackfunc f = nullptr;
  void *h = nullptr;
  kvrenv_t env = nullptr;
  EXPECT_EQ(KVR_putcallbackfunc(nullptr, nullptr, nullptr), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getcallbackfunc(nullptr, &f, &h), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_putzelmarhost(nullptr, "h"), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getmionumthreads(nullptr, &n), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_getenv(nullptr, &env), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_setdefaults(nullptr), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_resizetask(nullptr, 0, 0, 0, 0, 0), KVR_RES_ERR_NULL_TASK);
  EXPECT_EQ(KVR_puttaskname(nullptr, "x"), KVR_RES_ERR_NULL_TASK);
  // A null environment is valid here, so it is the null out pointer that is refused.
  EXPECT_EQ(KVR_maketask(nullptr, 0, 0, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_makeenv(nullptr, nullptr), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_makeenvdebug(nullptr, -1, ""), KVR_RES_ERR_NULL_POINTER);
  EXPECT_EQ(KVR_deletetask(nullptr), KVR_RES_OK);
}

TEST(KovraLifecycle, DebugFileNamesTheMemoryLogs) {
  std::string dir = makeTempDir();
  std::string base = dir + "/dbg";
  EnvGuard g;
  ASSERT_EQ(KVR_makeenv(&g.env, base.c_str()), KVR_RES_OK);
  EXPECT_EQ(sysenv_getdebuglevel(g.env->sys), 10);
  kvrtask_t t = nullptr;
  ASSERT_EQ(KVR_makeemptytask(g.env, &t), KVR_RES_OK);
  EXPECT_EQ(sysenv_getdebuglevel(t->sys), 10);
  EXPECT_EQ(KVR_deletetask(&t), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&g.env), KVR_RES_OK);

  for (const char *suffix : {".env.txt", ".0.task.txt"}) {
    std::string path = base + suffix;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits; the log must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(readFile(path).rfind("Header: KOVRA memory", 0), 0u) << path;
    ::unlink(path.c_str());
  }

  // An empty name keeps the debug level but opens no file.
  ASSERT_EQ(KVR_makeenv(&g.env, ""), KVR_RES_OK);
  EXPECT_EQ(sysenv_getdebuglevel(g.env->sys), 10);
  ::rmdir(dir.c_str());
}

// A log name longer than the memory log's room is refused, never cut: the cut
// name would be another file, which the log would truncate.
TEST(KovraLifecycle, DebugLogNameThatDoesNotFitIsRefused) {
  std::string dir = makeTempDir();
  // Nested folders bring the path near the limit with short components.
  std::string deep = dir;
  std::vector<std::string> made;
  // Each level adds 201 characters: from a 20-character folder, nine levels give 1829, and the
  // environment case then needs a last component of 2045 - 1829 - 1 = 215.
  while (deep.size() < 1700) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    made.push_back(deep);
  }
  // The environment log name comes to 2045 + 8 = 2053 characters. In the task case the environment
  // log still fits with 2038 + 8 = 2046, while the task log reaches 2038 + 11 = 2049, so only the
  // task creation fails.
  const struct Case {
    const char *what;
    size_t namelength;  // of the debug file name
    const char *suffix; // of the log name that does not fit
  } cases[] = {
      {"environment log", 2045, ".env.txt"},
      {"task log", 2038, ".0.task.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string base = deep + "/" + std::string(c.namelength - deep.size() - 1, 'x');
    std::string full = base + c.suffix;
    ASSERT_GE(full.size(), 2048u);
    std::string cut = full.substr(0, 2047);  // what a cut name would open
    { std::ofstream(cut) << "keep"; }
    kvrenv_t env = nullptr;
    kvrtask_t task = nullptr;
    KVRrescode_enum r = KVR_makeenv(&env, base.c_str());
    if (std::string(c.suffix) == ".env.txt") {
      EXPECT_EQ(r, KVR_RES_ERR_FILE_OPEN);
      EXPECT_EQ(env, nullptr);
    } else {
      ASSERT_EQ(r, KVR_RES_OK);
      EXPECT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_ERR_FILE_OPEN);
      EXPECT_EQ(task, nullptr);
      // Succeeds only if the refused task is not counted as living.
      EXPECT_EQ(KVR_deleteenv(&env), KVR_RES_OK);
      ::unlink((base + ".env.txt").c_str());
    }
    EXPECT_EQ(readFile(cut), "keep");
    ::unlink(cut.c_str());
  }
  // Innermost folder first, because rmdir removes only empty ones.
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
  ::rmdir(dir.c_str());
}

TEST(KovraLifecycle, DebugLogDoesNotFollowALink) {
  std::string dir = makeTempDir();
  std::string target = dir + "/target";
  { std::ofstream(target) << "keep"; }
  std::string base = dir + "/dbg";
  // The link sits at the exact name the environment log would take. Creation must still succeed,
  // and the target must keep its content.
  ASSERT_EQ(::symlink(target.c_str(), (base + ".env.txt").c_str()), 0);
  EnvGuard g;
  ASSERT_EQ(KVR_makeenv(&g.env, base.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_deleteenv(&g.env), KVR_RES_OK);
  EXPECT_EQ(readFile(target), "keep");
  ::unlink((base + ".env.txt").c_str());
  ::unlink(target.c_str());
  ::rmdir(dir.c_str());
}

// A fatal error in a task's system context prints the task block on the
// task's error stream and ends the process with status -1.
TEST(KovraLifecycleDeathTest, FatalErrorInATaskEndsTheProcess) {
  auto run = []() {
    kvrtask_t t = nullptr;
    // Status 1 cannot be mistaken for the expected 255, so a failed setup fails the test.
    if (KVR_maketask(nullptr, 0, 0, &t) != KVR_RES_OK) std::exit(1);
    // EXPECT_EXIT matches its pattern against stderr, so the task's error stream is routed there.
    KVR_linkfunctotaskstream(t, KVR_STREAM_ERR, nullptr,
                             [](void *, const char *text) { std::fputs(text, stderr); });
    sysenv_fatal(t->sys, "src/api/somewhere", 77, "broken %s", "invariant");
  };
  // An exit status keeps only its low eight bits, so -1 is seen as 255. The (.|\n)* lets the
  // pattern span the lines between the heading and the line number.
  EXPECT_EXIT(run(), testing::ExitedWithCode(255),
              "KOVRA fatal error \\(stoptask\\)(.|\n)*Line    : 77\n"
              "Msg\\.    : broken invariant\n");
}

}  // namespace kovra_test_cpp
