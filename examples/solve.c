/* Example host program: the shape of every Kovra host.
 *
 *   solve [problem-file]
 *
 * It makes an environment and a task, sends the task's log to standard output,
 * reads the problem file (MPS, LP or CBF), prints its size and the read
 * summary, optimizes it and prints the solution summary. Where the library
 * cannot solve a problem yet, the response says so and the program goes on to
 * the summary of what the task holds. */
#include "kovra.h"

#include <stdio.h>

/* Everything the task writes to its log stream arrives here, line by line. */
static void KVR_CALL printstr(void *handle, const char *str) {
  (void)handle;
  fputs(str, stdout);
}

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "examples/data/afiro.mps";
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;

  KVRrescode_enum r = KVR_makeenv(&env, NULL);
  if (r == KVR_RES_OK) r = KVR_maketask(env, 0, 0, &task);
  if (r == KVR_RES_OK) r = KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, NULL, printstr);

  if (r == KVR_RES_OK) {
    int32_t major = 0, minor = 0, revision = 0, threads = 0;
    KVR_getversion(&major, &minor, &revision);
    KVR_echotask(task, KVR_STREAM_MSG, "Kovra %d.%d.%d\n", (int)major, (int)minor, (int)revision);

    /* Parameters are set by name with a value text, and read back by index. */
    r = KVR_putparam(task, "KVR_IPAR_NUM_THREADS", "2");
    if (r == KVR_RES_OK) r = KVR_getintparam(task, KVR_IPAR_NUM_THREADS, &threads);
    if (r == KVR_RES_OK)
      KVR_echotask(task, KVR_STREAM_MSG, "Threads to use: %d\n", (int)threads);

    /* A refused value is reported on the task's error stream and changes nothing. */
    KVR_putparam(task, "KVR_IPAR_NUM_THREADS", "many");
  }

  if (r == KVR_RES_OK) {
    /* The format and the compression follow from the name (.mps, .mps.gz, ...). */
    r = KVR_readdata(task, file);
  }

  if (r == KVR_RES_OK) {
    int32_t numcon = 0, numvar = 0, numcone = 0, numintvar = 0;
    int64_t numanz = 0;
    KVR_getnumcon(task, &numcon);
    KVR_getnumvar(task, &numvar);
    KVR_getnumcone(task, &numcone);
    KVR_getnumintvar(task, &numintvar);
    KVR_getnumanz64(task, &numanz);
    KVR_echotask(task, KVR_STREAM_MSG,
                 "Problem %s: %d constraints, %d variables (%d integer), %d cones, %lld nonzeros\n",
                 file, (int)numcon, (int)numvar, (int)numintvar, (int)numcone, (long long)numanz);
    /* What the read put into the task: sizes, problem type and reading time. */
    r = KVR_readsummary(task, KVR_STREAM_MSG);
    if (r == KVR_RES_OK) {
      /* A run that stops early (a time or iteration limit, the callback)
         returns 0 and says why in trm; anything else comes back as r. */
      KVRrescode_enum trm = KVR_RES_OK;
      char symname[KVR_MAX_STR_LEN], desc[KVR_MAX_STR_LEN];
      KVRrescode_enum opt = KVR_optimizetrm(task, &trm);
      KVR_getcodedesc(opt != KVR_RES_OK ? opt : trm, symname, desc);
      KVR_echotask(task, KVR_STREAM_MSG, "Optimize: %d (%s) %s\n",
                   (int)(opt != KVR_RES_OK ? opt : trm), symname, desc);
      /* Statuses, objective values and violations of each solution. */
      r = KVR_solutionsummary(task, KVR_STREAM_MSG);
    }
  }

  if (r != KVR_RES_OK) {
    char symname[KVR_MAX_STR_LEN], desc[KVR_MAX_STR_LEN];
    KVR_getcodedesc(r, symname, desc);
    fprintf(stderr, "Error %d (%s): %s\n", (int)r, symname, desc);
  }

  /* Tasks go first: an environment is not deleted while tasks live on it. */
  KVR_deletetask(&task);
  KVR_deleteenv(&env);
  return r == KVR_RES_OK ? 0 : 1;
}
