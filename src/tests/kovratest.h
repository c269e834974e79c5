// Built-in self tests of the library, run on an environment; findings go to a
// report file.
#ifndef KOVRA_TESTS_KOVRATEST_H
#define KOVRA_TESTS_KOVRATEST_H

#include <kovra.h>

// Round trips of one 1-byte and one 3-byte character through the UTF-8 and
// wide-character conversions; one line per failed check, then "end".
// KVR_RES_ERR_INTERNAL_TEST_FAILED when the report file cannot be opened, else
// 0 (failed checks show only in the file).
KVRrescode_enum kovratest_conversions(kvrenv_t env, int32_t argc, const char **argv,
                                      const char *reportfile);

#endif  // KOVRA_TESTS_KOVRATEST_H
