/* A short solve as its own process, for timing the process start-up:
 *
 *   bench_startuphost [file] [optimizer] [threads]
 *
 * It makes an environment and a task, reads the file (relaxed MPS), optimizes
 * with the optimizer given by its KVR_OPTIMIZER_ name (default: free) and
 * exits 0 when the solve returned KVR_RES_OK. With the file "-" it only makes
 * and deletes the environment: the cost of loading the library. */
#include "kovra.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "examples/data/afiro.mps";
  const char *optimizer = argc > 2 ? argv[2] : "KVR_OPTIMIZER_FREE";
  const char *threads = argc > 3 ? argv[3] : NULL;
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;
  KVRrescode_enum r = KVR_makeenv(&env, NULL);
  if (r == KVR_RES_OK && strcmp(file, "-") != 0) {
    r = KVR_maketask(env, 0, 0, &task);
    if (r == KVR_RES_OK) r = KVR_putintparam(task, KVR_IPAR_READ_MPS_FORMAT, KVR_MPS_FORMAT_RELAXED);
    if (r == KVR_RES_OK) r = KVR_putparam(task, "KVR_IPAR_OPTIMIZER", optimizer);
    if (r == KVR_RES_OK && threads) r = KVR_putparam(task, "KVR_IPAR_NUM_THREADS", threads);
    if (r == KVR_RES_OK) r = KVR_readdata(task, file);
    if (r == KVR_RES_OK) r = KVR_optimize(task);
    KVR_deletetask(&task);
  }
  KVR_deleteenv(&env);
  if (r != KVR_RES_OK) fprintf(stderr, "startuphost: response %d\n", (int)r);
  return r == KVR_RES_OK ? 0 : 1;
}
