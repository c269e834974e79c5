/* A host optimizes through the shared library: KVR_optimizetrm splits the
   termination codes off, a refused optimizer comes back as an error with the
   task unchanged, and the progress callback sees the optimizer's begin and
   end. */
#include "kovra.h"

#include <stdio.h>

/* One small task is set up so that its optimization must be refused, and the refusal is then
   observed in every way it is reported: the return value, the termination code, the response
   handler, the callback and an information item. The handlers write into last and ev, both locals
   of main, so the checks after the call read what happened during it. */
static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static int32_t KVR_CALL quiet(void *handle, KVRrescode_enum code, const char *msg) {
  (void)msg;
  *(KVRrescode_enum *)handle = code;
  return 0;
}

/* begin and end hold the place of the latest such event in a common count, not how often it
   occurred. */
struct events {
  int begin, end, count;
};

static int32_t KVR_CALL progress(kvrtask_t task, void *handle, int32_t caller,
                                 const double *douinf, const int32_t *intinf,
                                 const int64_t *lintinf) {
  struct events *e = (struct events *)handle;
  (void)task, (void)douinf, (void)intinf, (void)lintinf;
  /* Sharing the counter records order: begin then end gives 1 and 2, while a second begin would
     overwrite the 1 with 3. */
  if (caller == KVR_CALLBACK_BEGIN_OPTIMIZER) e->begin = ++e->count;
  if (caller == KVR_CALLBACK_END_OPTIMIZER) e->end = ++e->count;
  return 0;
}

int main(void) {
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;
  KVRrescode_enum last = KVR_RES_OK, trm = KVR_RES_TRM_STALL;
  struct events ev = {0, 0, 0};
  int32_t response = 0, numvar = 0;

  CHECK(KVR_optimizetrm(NULL, &trm) == KVR_RES_ERR_NULL_TASK);
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &task) == KVR_RES_OK);
  CHECK(KVR_putresponsefunc(task, quiet, &last) == KVR_RES_OK);
  CHECK(KVR_putcallbackfunc(task, progress, &ev) == KVR_RES_OK);
  CHECK(KVR_appendvars(task, 2) == KVR_RES_OK);
  CHECK(KVR_putcj(task, 0, 1.0) == KVR_RES_OK);
  /* This integer variable is what makes the interior-point choice below unacceptable. */
  CHECK(KVR_putvartype(task, 1, KVR_VAR_TYPE_INT) == KVR_RES_OK);

  /* Integer variables with the interior point: refused, no termination code. */
  CHECK(KVR_putintparam(task, KVR_IPAR_OPTIMIZER, KVR_OPTIMIZER_INTPNT) == KVR_RES_OK);
  /* Set again because the call on the NULL task was given trm too; starting from a value other
     than OK shows that the refused call resets it. */
  trm = KVR_RES_TRM_STALL;
  CHECK(KVR_optimizetrm(task, &trm) == KVR_RES_ERR_INV_OPTIMIZER);
  CHECK(trm == KVR_RES_OK);
  CHECK(last == KVR_RES_ERR_INV_OPTIMIZER);
  /* Checked before the second optimize call, which reports to the same ev. */
  CHECK(ev.begin == 1 && ev.end == 2);
  CHECK(KVR_getintinf(task, KVR_IINF_OPTIMIZE_RESPONSE, &response) == KVR_RES_OK);
  CHECK(response == KVR_RES_ERR_INV_OPTIMIZER);
  CHECK(KVR_getnumvar(task, &numvar) == KVR_RES_OK && numvar == 2);
  /* The termination code may be left out. */
  CHECK(KVR_optimizetrm(task, NULL) == KVR_RES_ERR_INV_OPTIMIZER);

  CHECK(KVR_deletetask(&task) == KVR_RES_OK);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
  if (failures == 0) printf("optimize: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
