/* A host builds a task through the shared library: appends grow the
   capacities, matrix variables take packed blocks one after another, names
   are found by name and duplicates refused, a solution goes in and comes
   back out, and a small problem goes in whole and comes back by rows. */
#include "kovra.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

/* Records a failure and carries on, so one run reports several broken checks. The do/while (0)
   wrapper makes it a single statement, which lets it stand as the unbraced body of a for loop. The
   condition is evaluated once, so calls with side effects may sit inside it. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The handle must point to a KVRrescode_enum that outlives the task; main passes the address of
   its own variable. Each call overwrites the previous code, so names reads the latest one. */
static int32_t KVR_CALL quiet(void *handle, KVRrescode_enum code, const char *msg) {
  (void)msg;
  *(KVRrescode_enum *)handle = code;
  return 0;
}

/* Needs a task with no constraints or variables. It leaves five constraints and four variables
   behind, and names and solution depend on those counts. */
static void capacities(kvrtask_t task) {
  /* Capacity after each single append: it doubles when full, so the fourth append still fits in 4
     and the fifth moves to 8. */
  const int32_t expected[] = {1, 2, 4, 4, 8};
  int32_t k, cap = -1, num = -1;
  for (k = 0; k < 5; ++k) {
    CHECK(KVR_appendcons(task, 1) == KVR_RES_OK);
    CHECK(KVR_getmaxnumcon(task, &cap) == KVR_RES_OK && cap == expected[k]);
  }
  CHECK(KVR_appendvars(task, 3) == KVR_RES_OK);
  CHECK(KVR_appendvars(task, 1) == KVR_RES_OK);
  /* The first append of three and the next of one are expected to end at 6, twice 3, and not at
     the exact need of 4. */
  CHECK(KVR_getmaxnumvar(task, &cap) == KVR_RES_OK && cap == 6);
  CHECK(KVR_getnumvar(task, &num) == KVR_RES_OK && num == 4);
  /* Four variables exist, so a limit of 3 would cut one off and must be refused. */
  CHECK(KVR_putmaxnumvar(task, 3) == KVR_RES_ERR_MAXNUMVAR);
}

static void matrixvariables(kvrtask_t task) {
  /* A symmetric block of dimension n packs into n(n+1)/2 values, so 2, 3 and 1 take 3, 6 and 1,
     ten in total. */
  const int32_t dims[] = {2, 3, 1};
  const double b0[] = {1, 2, 3}, b1[] = {4, 5, 6, 7, 8, 9}, b2[] = {10};
  double all[10];
  int64_t len = 0;
  int32_t k;
  CHECK(KVR_appendbarvars(task, 3, dims) == KVR_RES_OK);
  CHECK(KVR_getlenbarvarj(task, 1, &len) == KVR_RES_OK && len == 6);
  /* The blocks go in out of order to show that their place in the slice follows the variable index
     and not the order of the calls. */
  CHECK(KVR_putbarxj(task, KVR_SOL_ITR, 2, b2) == KVR_RES_OK);
  CHECK(KVR_putbarxj(task, KVR_SOL_ITR, 0, b0) == KVR_RES_OK);
  CHECK(KVR_putbarxj(task, KVR_SOL_ITR, 1, b1) == KVR_RES_OK);
  /* Blocks at offsets 0, 3 and 9 of the packed vector. */
  CHECK(KVR_getbarxslice(task, KVR_SOL_ITR, 0, 3, 10, all) == KVR_RES_OK);
  for (k = 0; k < 10; ++k) CHECK(all[k] == k + 1);
}

static void names(kvrtask_t task, KVRrescode_enum *last) {
  int32_t asgn = -1, index = -1;
  char buf[16];
  CHECK(KVR_putconname(task, 4, "budget") == KVR_RES_OK);
  CHECK(KVR_getconnameindex(task, "budget", &asgn, &index) == KVR_RES_OK);
  CHECK(asgn == 1 && index == 4);
  CHECK(KVR_getconnameindex(task, "none", &asgn, &index) == KVR_RES_OK);
  /* A name that is not found is no error: asgn becomes 0 and index is set to 5, which equals the
     number of constraints. */
  CHECK(asgn == 0 && index == 5);
  /* With the index built, a second "budget" is refused. */
  CHECK(KVR_putconname(task, 0, "budget") == KVR_RES_ERR_DUP_NAME);
  CHECK(*last == KVR_RES_ERR_DUP_NAME);
  /* The refused name must leave constraint 0 unnamed. */
  CHECK(KVR_getconname(task, 0, sizeof buf, buf) == KVR_RES_OK && strcmp(buf, "") == 0);
  /* Without one, duplicates are found by the first lookup. */
  CHECK(KVR_putvarname(task, 0, "x") == KVR_RES_OK);
  /* Accepted because no variable name has been looked up yet; the clash surfaces in the lookup
     that follows. */
  CHECK(KVR_putvarname(task, 2, "x") == KVR_RES_OK);
  CHECK(KVR_getvarnameindex(task, "x", &asgn, &index) == KVR_RES_ERR_DUPLICATE_VARIABLE_NAMES);
  /* Renaming one of the two clears the clash, and the next lookup succeeds. */
  CHECK(KVR_putvarname(task, 2, "z") == KVR_RES_OK);
  CHECK(KVR_getvarnameindex(task, "z", &asgn, &index) == KVR_RES_OK && index == 2);
}

static void solution(kvrtask_t task) {
  /* One entry per constraint in skc, xc and y, and one per variable in skx and xx, matching the
     five and four left by capacities. */
  const int32_t skc[] = {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX};
  const int32_t skx[] = {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_BAS, KVR_SK_LOW};
  const double xc[] = {1, 2, 3, 4, 5}, xx[] = {6, 7, 8, 9}, y[] = {-1, -2, -3, -4, -5};
  int32_t keys[5], prosta = -1, solsta = -1;
  double values[5];
  CHECK(KVR_putsolution(task, KVR_SOL_BAS, skc, skx, NULL, xc, xx, y, NULL, NULL, NULL, NULL,
                        NULL) == KVR_RES_OK);
  /* A NULL output skips that part. Here keys receives the constraint keys and values receives xx,
     so the last variable reads back as 9. */
  CHECK(KVR_getsolution(task, KVR_SOL_BAS, &prosta, &solsta, keys, NULL, NULL, NULL, values,
                        NULL, NULL, NULL, NULL, NULL, NULL) == KVR_RES_OK);
  CHECK(prosta == KVR_PRO_STA_UNKNOWN && solsta == KVR_SOL_STA_UNKNOWN);
  CHECK(keys[3] == KVR_SK_UPR && values[3] == 9);
  /* The range is half open: 1 to 3 copies y[1] and y[2] to the start of values. */
  CHECK(KVR_getyslice(task, KVR_SOL_BAS, 1, 3, values) == KVR_RES_OK);
  CHECK(values[0] == -2 && values[1] == -3);
  /* No values were ever put for KVR_SOL_ITG, so reading from it must fail. */
  CHECK(KVR_gety(task, KVR_SOL_ITG, values) == KVR_RES_ERR_UNDEF_SOLUTION);
}

static void problem(kvrtask_t task) {
  /* min x0 + 2 x1, x0 + x1 >= 1, x0 - x1 = 0; A by columns. */
  const double c[] = {1, 2}, aval[] = {1, 1, 1, -1}, blc[] = {1, 0}, buc[] = {1e30, 0};
  const double blx[] = {0, 0}, bux[] = {1e30, 1e30};
  /* Column j occupies positions aptrb[j] up to, but not including, aptre[j]. Column 0 is positions
     0 and 1, column 1 is positions 2 and 3, and asub holds the row of each entry. */
  const int32_t aptrb[] = {0, 2}, aptre[] = {2, 4}, asub[] = {0, 1, 0, 1};
  const int32_t bkc[] = {KVR_BK_LO, KVR_BK_FX}, bkx[] = {KVR_BK_LO, KVR_BK_LO};
  int32_t ptrb[2], ptre[2], sub[4], type = -1;
  double val[4];
  CHECK(KVR_inputdata(task, 2, 2, 2, 2, c, 0.0, aptrb, aptre, asub, aval, bkc, blc, buc, bkx, blx,
                      bux) == KVR_RES_OK);
  CHECK(KVR_getarowslice(task, 0, 2, 4, ptrb, ptre, sub, val) == KVR_RES_OK);
  /* By rows, the last entry is row 1, column 1, with value -1; each row holds two entries, so the
     rows end at 2 and 4. */
  CHECK(ptre[0] == 2 && ptre[1] == 4 && val[3] == -1 && sub[3] == 1);
  /* The type is expected to be KVR_PROBTYPE_LO even though matrixvariables gave this same task
     matrix variables earlier. */
  CHECK(KVR_getprobtype(task, &type) == KVR_RES_OK && type == KVR_PROBTYPE_LO);
}

int main(void) {
  kvrenv_t env = NULL;
  kvrtask_t task = NULL;
  KVRrescode_enum last = KVR_RES_OK;
  CHECK(KVR_makeenv(&env, NULL) == KVR_RES_OK);
  CHECK(KVR_makeemptytask(env, &task) == KVR_RES_OK);
  CHECK(KVR_putresponsefunc(task, quiet, &last) == KVR_RES_OK);
  /* The steps share one task and build on each other: capacities must run first, and names and
     solution need the rows and columns it appends. */
  capacities(task);
  matrixvariables(task);
  names(task, &last);
  solution(task);
  problem(task);
  CHECK(KVR_deletetask(&task) == KVR_RES_OK && task == NULL);
  CHECK(KVR_deleteenv(&env) == KVR_RES_OK);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
