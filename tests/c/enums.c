/* A C host uses the enumerations and looks up response codes through the shared library. */
#include "kovra.h"

#include <stdio.h>
#include <string.h>

/* Two lookups, code to name and text and code to class, are checked against fixed values without
   making an environment or a task. Failures are counted, not fatal, and decide the exit status. */
static int failures = 0;

static void expect(int ok, const char *what) {
  if (!ok) {
    printf("failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char name[KVR_MAX_STR_LEN];
  char desc[KVR_MAX_STR_LEN];
  int32_t cls = KVR_RESPONSE_UNK;
  KVRrescode_enum r;

  r = KVR_getcodedesc(KVR_RES_ERR_SPACE, name, desc);
  expect(r == KVR_RES_OK, "KVR_getcodedesc answers OK");
  expect(strcmp(name, "KVR_RES_ERR_SPACE") == 0, "symbolic name");
  expect(strcmp(desc, "Out of space.") == 0, "description");

  r = KVR_getcodedesc((KVRrescode_enum)1, name, desc);
  /* An unknown value is no error: the name comes back empty and the text quotes the number. */
  expect(r == KVR_RES_OK && name[0] == '\0', "no name for a value that is no code");
  expect(strcmp(desc, "No description for the code 1 is available.") == 0, "unknown description");

  r = KVR_getresponseclass(KVR_RES_TRM_MAX_TIME, &cls);
  expect(r == KVR_RES_OK && cls == KVR_RESPONSE_TRM, "termination class");
  /* The result is not checked, but cls still holds the termination class, so a call that wrote
     nothing would fail the comparison. */
  KVR_getresponseclass(KVR_RES_WRN_LARGE_BOUND, &cls);
  expect(cls == KVR_RESPONSE_WRN, "warning class");
  KVR_getresponseclass(KVR_RES_ERR_NO_DOTY, &cls);
  expect(cls == KVR_RESPONSE_ERR, "error class");

  expect(KVR_OPTIMIZER_FREE == 2 && KVR_ON == 1 && KVR_SK_INF == 6, "enumeration values");
  expect(KVR_IPAR_WRITE_XML_MODE == 180 && KVR_CALLBACK_WRITE_OPF == 92, "last members");

  if (failures == 0) printf("response codes and enumerations: ok\n");
  return failures == 0 ? 0 : 1;
}
