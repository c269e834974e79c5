/* Environments and tasks made and deleted through the shared library: both
   deletion orders, garbage collection, the NULL (default) environment, and
   eight threads at once. Run under AddressSanitizer, a double teardown or a
   leaked environment fails the program. */
#include "kovra.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static int failures = 0;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

enum { NTHREADS = 8, ROUNDS = 40 };

static void tasks_before_env(void) {
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK && env != NULL);
  CHECK(KVR_maketask(env, 10, 20, &task) == KVR_RES_OK && task != NULL);
  CHECK(KVR_deletetask(&task) == KVR_RES_OK && task == NULL);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK && env == NULL);
}

static void env_before_tasks(void) {
  kvrenv_t env = NULL;
  kvrtask_t t1 = NULL, t2 = NULL;
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &t1) == KVR_RES_OK);
  /* Refused while a task lives; the environment stays usable. */
  CHECK(KVR_deleteenv(&env) == KVR_RES_ERR_LIVING_TASKS && env != NULL);
  CHECK(KVR_makeemptytask(env, &t2) == KVR_RES_OK);
  CHECK(KVR_deletetask(&t1) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&env) == KVR_RES_ERR_LIVING_TASKS);
  CHECK(KVR_deletetask(&t2) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK && env == NULL);
}

static void garbage_collected(void) {
  kvrenv_t env = NULL;
  kvrtask_t t1 = NULL, t2 = NULL;
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_enablegarcolenv(env) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &t1) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &t2) == KVR_RES_OK);
  /* Accepted, but only marked: the last task deletion frees it. */
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
  CHECK(KVR_deletetask(&t1) == KVR_RES_OK);
  CHECK(KVR_deletetask(&t2) == KVR_RES_OK);

  /* Without living tasks garbage collection changes nothing. */
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_enablegarcolenv(env) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK && env == NULL);
}

static void default_env(void) {
  kvrtask_t task = NULL;
  kvrenv_t owner = NULL, copy;
  CHECK(KVR_maketask(NULL, 0, 0, &task) == KVR_RES_OK && task != NULL);
  CHECK(KVR_getenv(task, &owner) == KVR_RES_OK && owner != NULL);
  copy = owner;
  /* The default environment is never deleted by the host. */
  CHECK(KVR_deleteenv(&copy) == KVR_RES_OK && copy == owner);
  CHECK(KVR_enablegarcolenv(NULL) == KVR_RES_OK);
  CHECK(KVR_deletetask(&task) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&copy) == KVR_RES_OK && copy == owner);
  CHECK(KVR_deletetask(&task) == KVR_RES_OK); /* a NULL handle is no error */
}

/* ---- eight threads ---- */

struct shared {
  kvrenv_t env;
  kvrtask_t tasks[NTHREADS];
  pthread_barrier_t start;
  int index[NTHREADS];
};
static struct shared sh;

/* Each thread: tasks on its own environment, on the default environment and
   on a shared environment, made and deleted in a loop. */
static void *churn(void *arg) {
  int i;
  (void)arg;
  for (i = 0; i < 20; ++i) {
    kvrenv_t env = NULL;
    kvrtask_t own = NULL, def = NULL, shared = NULL;
    CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
    CHECK(KVR_maketask(env, 5, 5, &own) == KVR_RES_OK);
    CHECK(KVR_maketask(NULL, 5, 5, &def) == KVR_RES_OK);
    CHECK(KVR_maketask(sh.env, 5, 5, &shared) == KVR_RES_OK);
    if (i % 2) { /* both deletion orders */
      CHECK(KVR_deleteenv(&env) == KVR_RES_ERR_LIVING_TASKS);
      CHECK(KVR_deletetask(&own) == KVR_RES_OK);
      CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
    } else {
      CHECK(KVR_deletetask(&own) == KVR_RES_OK);
      CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
    }
    CHECK(KVR_deletetask(&def) == KVR_RES_OK);
    CHECK(KVR_deletetask(&shared) == KVR_RES_OK);
  }
  return NULL;
}

/* Each thread deletes one task of a delete-pending environment at the same
   moment: exactly one of the deletions may free the environment. */
static void *delete_one(void *arg) {
  int k = *(int *)arg;
  pthread_barrier_wait(&sh.start);
  CHECK(KVR_deletetask(&sh.tasks[k]) == KVR_RES_OK);
  return NULL;
}

static void run_threads(void *(*fn)(void *)) {
  pthread_t th[NTHREADS];
  int k;
  for (k = 0; k < NTHREADS; ++k) {
    sh.index[k] = k;
    CHECK(pthread_create(&th[k], NULL, fn, &sh.index[k]) == 0);
  }
  for (k = 0; k < NTHREADS; ++k) pthread_join(th[k], NULL);
}

static void threaded(void) {
  int round, k;
  CHECK(KVR_makeenv(&sh.env, NULL) == KVR_RES_OK);
  run_threads(churn);
  CHECK(KVR_deleteenv(&sh.env) == KVR_RES_OK && sh.env == NULL);

  pthread_barrier_init(&sh.start, NULL, NTHREADS);
  for (round = 0; round < ROUNDS; ++round) {
    CHECK(KVR_makeenv(&sh.env, NULL) == KVR_RES_OK);
    CHECK(KVR_enablegarcolenv(sh.env) == KVR_RES_OK);
    for (k = 0; k < NTHREADS; ++k) CHECK(KVR_makeemptytask(sh.env, &sh.tasks[k]) == KVR_RES_OK);
    CHECK(KVR_deleteenv(&sh.env) == KVR_RES_OK);
    run_threads(delete_one);
  }
  pthread_barrier_destroy(&sh.start);
}

int main(void) {
  tasks_before_env();
  env_before_tasks();
  garbage_collected();
  default_env();
  threaded();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return EXIT_FAILURE;
  }
  printf("lifecycle: all checks passed\n");
  return EXIT_SUCCESS;
}
