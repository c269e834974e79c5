// Response codes of the interface: one table holding, for every code, its value,
// symbolic name, description, message template and the values its report takes;
// with the lookups over it. None of them needs an environment or a task.
#ifndef KOVRA_API_KOVRADEF_H
#define KOVRA_API_KOVRADEF_H

#include <cstdint>

#include <kovra.h>

struct kovradef_code {
  KVRrescode_enum value;
  const char *name;         // "KVR_RES_..."
  const char *args;         // values of the report, see below
  const char *desc;         // one sentence, returned by KVR_getcodedesc
  const char *msgtemplate;  // text of the report, in the library's printf dialect
};

// `args` lists the values a code's report takes after (file, line, task), one
// letter per value in template order: i int32, l int64, u uint64, s string,
// d double. The integers of a brace conversion such as "%{wjp}e" are constants
// of the report itself and are not listed.
template <class T>
struct kovradef_letter;  // only the five value types have a letter
template <> struct kovradef_letter<int32_t> { static constexpr char v = 'i'; };
template <> struct kovradef_letter<int64_t> { static constexpr char v = 'l'; };
template <> struct kovradef_letter<uint64_t> { static constexpr char v = 'u'; };
template <> struct kovradef_letter<const char *> { static constexpr char v = 's'; };
template <> struct kovradef_letter<double> { static constexpr char v = 'd'; };
// The `args` text of a report's value types.
template <class... A>
struct kovradef_letters {
  static constexpr char text[] = {kovradef_letter<A>::v..., '\0'};
};

constexpr int32_t kovradef_numcodes = 504;

// The whole table, in increasing order of value (kovradef_numcodes entries).
const kovradef_code *kovradef_codetable();

// The entry of a code, or NULL when the value is no code.
const kovradef_code *kovradef_findcode(int32_t code);

// The class of a value, by its range alone (the value taken as unsigned).
KVRresponse_enum kovradef_responseclass(int32_t code);

// Copies the template of a code into buf (KVR_MAX_STR_LEN bytes, always
// terminated), or "No message for this code." for a value that is no code.
// A NULL buffer is left alone. Always KVR_RES_OK.
KVRrescode_enum kovradef_msgtemplate(int32_t code, char *buf);

// ---------------------------------------------------------------- argument checks

struct kvrtaskt;

// KVR_RES_ERR_NULL_TASK for a NULL task, without a report; else KVR_RES_OK.
KVRrescode_enum kovradef_checktask(const kvrtaskt *task);
// Checks a 32-bit index against the task's count of kind (KVR_PI_VAR, KVR_PI_CON,
// KVR_PI_CONE): kind, then sign, then limit; reports the first failure.
KVRrescode_enum kovradef_checkindex(const char *file, int32_t line, kvrtaskt *task,
                                    const char *argname, int32_t kind, int32_t index);
// Checks the first count elements against [lower, upper) in order and reports
// the first one outside: too small below lower, too large from upper on.
KVRrescode_enum kovradef_checkindexlist(kvrtaskt *task, const char *argname, int32_t lower,
                                        int32_t upper, int32_t count, const int32_t *index);
// Response code of an optimizer core's internal result (0 to 36); no report.
KVRrescode_enum kovradef_optrescode(const char *file, int32_t line, kvrtaskt *task,
                                    int32_t result);
// Response code of a symmetric-matrix store status: 0 OK, 3 out of memory (no
// report); any other status breaks the caller's validation and is fatal.
KVRrescode_enum kovradef_symmatrescode(const char *file, int32_t line, kvrtaskt *task,
                                       int32_t status);
// Two-letter text of a status key into a buffer of 3 bytes; a key outside 0..6
// leaves "" and is reported as KVR_RES_ERR_INV_SK.
KVRrescode_enum kovradef_sktostr(kvrtaskt *task, int32_t sk, char *str);
// The status key of a two-letter text (whole, case-sensitive); 7 and
// KVR_RES_ERR_INV_SK_STR, without a report, for any other text.
KVRrescode_enum kovradef_strtosk(kvrtaskt *task, const char *str, int32_t *sk);
// Display name of an optimizer type ("unknown" outside 0..6), at most size - 1
// characters and a NUL; size 0 writes nothing.
KVRrescode_enum kovradef_optimizername(int32_t optimizer, int32_t size, char *buffer);

// Successors over the information items and private statistics, for loops
// that step through an enumeration.
int32_t kovradef_nextdouinf(int32_t item);
int32_t kovradef_nextintinf(int32_t item);
int32_t kovradef_nextlintinf(int32_t item);
int32_t kovradef_nextdoustat(int32_t item);
int32_t kovradef_nextintstat(int32_t item);
int32_t kovradef_nextlintstat(int32_t item);

#endif  // KOVRA_API_KOVRADEF_H
