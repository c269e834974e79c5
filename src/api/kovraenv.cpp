/*
 * Holds one process-wide default environment, created at library load and torn down at unload,
 * together with the teardown that it shares with user environments. kovraenv_defaultenv puts it in
 * place of a NULL handle, and KVR_deleteenv leaves it alone. Teardown proceeds only when as many
 * tasks have been deleted as made, which is decided under mutex 0.
 */
#include "api/kovraenv.h"

#include "api/kovra.h"
#include "api/kovrasys.h"
#include "cpub/bufenv.h"
#include "cpub/connpool.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"

static const char *const kSrc = "src/api/kovraenv";

// The process-wide environment behind every NULL environment argument. It is
// made and deleted by the library's load and unload hooks only.
static kvrenvt *gDefaultEnv = nullptr;

kvrenvt *kovraenv_getdefaultenv() { return gDefaultEnv; }

KVRrescode_enum kovraenv_defaultenv(kvrenvt **env) {
  if (!*env) *env = gDefaultEnv;
  return *env ? KVR_RES_OK : KVR_RES_ERR_NULL_ENV;
}

void kovraenv_makedefaultenv() {
  kvrenvt *env = nullptr;
  // If creation fails the default stays NULL, and kovraenv_defaultenv then answers a NULL argument
  // with KVR_RES_ERR_NULL_ENV.
  if (kovra_makeenv(&env, -1, nullptr) == KVR_RES_OK) gDefaultEnv = env;
}

void kovraenv_deletedefaultenv() {
  kvrenvt *env = gDefaultEnv;
  // With tasks still living on it nothing is freed, and the handle stays.
  if (kovraenv_delete(&env) == KVR_RES_OK && !env) gDefaultEnv = nullptr;
}

__attribute__((constructor)) static void kovraenv_load() { kovraenv_makedefaultenv(); }
__attribute__((destructor)) static void kovraenv_unload() { kovraenv_deletedefaultenv(); }

int32_t kovraenv_getnumthreads(const kvrenvt *env) {
  return env ? sysenv_getnumthreads(env->sys) : -1;
}

KVRrescode_enum kovraenv_lockmutex(kvrenvt *env, int32_t which) {
  return pthread_mutex_lock(&env->mutexes[which]) != 0 ? KVR_RES_ERR_THREAD_MUTEX_LOCK
                                                       : KVR_RES_OK;
}

KVRrescode_enum kovraenv_unlockmutex(kvrenvt *env, int32_t which) {
  return pthread_mutex_unlock(&env->mutexes[which]) != 0 ? KVR_RES_ERR_THREAD_MUTEX_UNLOCK
                                                         : KVR_RES_OK;
}

int32_t kovraenv_assert(kvrenvt *env, const char *file, int32_t line, int32_t condition) {
  if (condition) return 0;
  return kovrasys_stopenv(env, file, line, "%s", "Assertion failed");
}

KVRrescode_enum kovraenv_getlanguage(const kvrenvt *, int32_t *language) {
  *language = 0;
  return KVR_RES_OK;
}

KVRrescode_enum kovraenv_delete(kvrenvt **penv) {
  kvrenvt *env = *penv;
  if (!env) return KVR_RES_OK;

  KVRrescode_enum r = kovraenv_lockmutex(env, 0);
  if (r != KVR_RES_OK) return r;
  if (env->tasksdeleted < env->tasksmade) {
    if (env->garcol) {
      // Success here does not mean that the environment is gone: *penv keeps its value, whereas a
      // finished teardown sets it to NULL.
      env->deletepending = 1;
      r = KVR_RES_OK;
    } else {
      r = KVR_RES_ERR_LIVING_TASKS;
    }
    KVRrescode_enum u = kovraenv_unlockmutex(env, 0);
    return r != KVR_RES_OK ? r : u;
  }
  // Unlocked before the teardown, because the loop further down destroys this mutex too, and POSIX
  // leaves destroying a locked mutex undefined.
  kovraenv_unlockmutex(env, 0);

  kovraparam_freeenv(env);
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i) msgstreams_flushenv(env, i);
  for (int32_t i = 0; i < MSGSTREAMS_COUNT; ++i)
    KVR_linkfiletoenvstream(env, i, nullptr, 0);

  // Copied out because env itself is freed through sys, which has to outlive it and is destroyed
  // last.
  sysenv *sys = env->sys;
  connpool_free(&env->pool);
  mathenv_destroy(&env->math);
  bufenv_destroy(&env->buf0);
  bufenv_destroy(&env->buf1);
  sysenv_free(sys, kSrc, __LINE__, env->debugfile);
  env->debugfile = nullptr;
  msgstreams_destroy(&env->streams);
  for (auto &m : env->mutexes) pthread_mutex_destroy(&m);
  sysenv_free(sys, kSrc, __LINE__, env);
  *penv = nullptr;
  return sysenv_destroy(&sys) != 0 ? KVR_RES_ERR_SPACE_LEAKING : KVR_RES_OK;
}

KVRrescode_enum KVR_deleteenv(kvrenv_t *env) {
  if (!env || !*env) return KVR_RES_OK;
  if (*env == gDefaultEnv) return KVR_RES_OK;
  return kovraenv_delete(env);
}

KVRrescode_enum KVR_enablegarcolenv(kvrenv_t env) {
  // A NULL or default environment is ignored, still with KVR_RES_OK.
  if (env && env != gDefaultEnv) env->garcol = 1;
  return KVR_RES_OK;
}
