/* A host builds conic data through the shared library: a quadratic cone
   over affine expressions with a semidefinite term, a disjunction, and a
   semidefinite objective, and reads it back; then clones the task and
   removes items from the clone. */
#include "kovra.h"

#include <stdio.h>

/* main walks one task through a fixed order of calls, and later steps use what earlier ones
   produced: the matrix index, the expression rows, the domain indices. A failed CHECK prints,
   counts in failures and goes on, so one early failure can bring on others further down. Response
   codes also reach the local variable last through quiet. The exit status is 1 once a check has
   failed. */
static int failures = 0;

/* The condition is evaluated exactly once, so calls that change the task can stand inside it. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The handle must point to a KVRrescode_enum that outlives its registration with the task; here
   that is last in main. */
static int32_t KVR_CALL quiet(void *handle, KVRrescode_enum code, const char *msg) {
  (void)msg;
  *(KVRrescode_enum *)handle = code;
  return 0;
}

int main(void) {
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;
  KVRrescode_enum last = KVR_RES_OK;
  /* subi, subj and ones give the entries (0,0) and (1,1) with value 1, a 2 x 2 identity. fvar and
     fval give the row x0 - x1. */
  const int32_t dim = 2, subi[] = {0, 1}, subj[] = {0, 1}, fvar[] = {0, 1};
  const double ones[] = {1.0, 1.0}, fval[] = {1.0, -1.0}, b[] = {0.0, 0.0, 1.0};
  const int64_t afes[] = {0, 1, 2}, terms[] = {1, 1}, doms[2] = {0, 0};
  int64_t sym = -1, quad = -1, plus = -1, minus = -1, n = 0, got[3] = {0, 0, 0};
  int64_t djcdoms[2];
  double bout[3] = {0, 0, 0}, w = 1.0;
  int32_t type = -1;

  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &task) == KVR_RES_OK);
  CHECK(KVR_putresponsefunc(task, quiet, &last) == KVR_RES_OK);
  CHECK(KVR_appendvars(task, 2) == KVR_RES_OK);
  CHECK(KVR_appendbarvars(task, 1, &dim) == KVR_RES_OK);
  CHECK(KVR_appendsparsesymmat(task, 2, 2, subi, subj, ones, &sym) == KVR_RES_OK && sym == 0);
  CHECK(KVR_putbarcj(task, 0, 1, &sym, &w) == KVR_RES_OK);

  /* t >= |(x0 - x1, <I, X>)| with t = 1 from b. */
  CHECK(KVR_appendafes(task, 3) == KVR_RES_OK);
  /* Row 1 becomes x0 - x1 and row 2, by the next call, <I, X>; row 0 gets no entries. */
  CHECK(KVR_putafefrow(task, 1, 2, fvar, fval) == KVR_RES_OK);
  CHECK(KVR_putafebarfentry(task, 2, 0, 1, &sym, &w) == KVR_RES_OK);
  CHECK(KVR_appendquadraticconedomain(task, 3, &quad) == KVR_RES_OK);
  CHECK(KVR_appendacc(task, quad, 3, afes, b) == KVR_RES_OK);
  /* The last entry is the only nonzero one in b, and bout starts at zero, so a read that wrote
     nothing would fail here. */
  CHECK(KVR_getaccb(task, 0, bout) == KVR_RES_OK && bout[2] == 1.0);
  CHECK(KVR_getdomaintype(task, quad, &type) == KVR_RES_OK && type == KVR_DOMAIN_QUADRATIC_CONE);

  /* x0 - x1 >= 0 or x0 - x1 <= 0 (a trivial disjunction). */
  CHECK(KVR_appendrplusdomain(task, 1, &plus) == KVR_RES_OK);
  CHECK(KVR_appendrminusdomain(task, 1, &minus) == KVR_RES_OK);
  djcdoms[0] = plus;
  djcdoms[1] = minus;
  CHECK(KVR_appenddjcs(task, 1) == KVR_RES_OK);
  /* afes + 1 passes expressions 1 and 2, one for each one-dimensional domain, and terms {1, 1}
     makes each domain a term of its own. */
  CHECK(KVR_putdjc(task, 0, 2, djcdoms, 2, afes + 1, NULL, 2, terms) == KVR_RES_OK);
  CHECK(KVR_getdjcnumafe(task, 0, &n) == KVR_RES_OK && n == 2);
  CHECK(KVR_getdjcafeidxlist(task, 0, got) == KVR_RES_OK && got[0] == 1 && got[1] == 2);

  /* Refusals reach the response handler. */
  CHECK(KVR_appendacc(task, quad, 2, afes, NULL) == KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH);
  CHECK(last == KVR_RES_ERR_ACC_AFE_DOMAIN_MISMATCH);
  /* Two domains need more than the single expression given, so the sizes cannot match. */
  CHECK(KVR_putdjc(task, 0, 2, doms, 1, afes, NULL, 2, terms) == KVR_RES_ERR_DJC_AFE_DOMAIN_MISMATCH);
  /* Still one: the refused append above added no cone. */
  CHECK(KVR_getnumacc(task, &n) == KVR_RES_OK && n == 1);

  /* A clone answers as the source; removing from it leaves the source alone. */
  {
    kvrtask_t clone = NULL;
    int32_t num = -1, first = 0, fj[2] = {-1, -1};
    double fv[2] = {0.0, 0.0};
    CHECK(KVR_clonetask(task, &clone) == KVR_RES_OK && clone != NULL);
    CHECK(KVR_getaccb(clone, 0, bout) == KVR_RES_OK && bout[2] == 1.0);
    CHECK(KVR_removevars(clone, 1, &first) == KVR_RES_OK);
    CHECK(KVR_getnumvar(clone, &num) == KVR_RES_OK && num == 1);
    /* With x0 gone, x1 moves down to index 0, so the row x0 - x1 keeps one entry: index 0,
       coefficient -1. */
    CHECK(KVR_getafefrow(clone, 1, &num, fj, fv) == KVR_RES_OK && num == 1 && fj[0] == 0 &&
          fv[0] == -1.0);
    CHECK(KVR_removebarvars(clone, 1, &first) == KVR_RES_OK);
    CHECK(KVR_getnumbarvar(clone, &num) == KVR_RES_OK && num == 0);
    CHECK(KVR_getnumvar(task, &num) == KVR_RES_OK && num == 2);
    CHECK(KVR_getafefrow(task, 1, &num, fj, fv) == KVR_RES_OK && num == 2);
    /* Source and destination are the same handle here; the call must leave task intact, because it
       is deleted through that handle below. */
    CHECK(KVR_clonetask(task, &task) == KVR_RES_ERR_IDENTICAL_TASKS);
    CHECK(KVR_deletetask(&clone) == KVR_RES_OK);
  }

  CHECK(KVR_deletetask(&task) == KVR_RES_OK && task == NULL);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
