// Response codes of the interface: one table holding, for every code, its value,
// symbolic name, description, message template and the values its report takes;
// with the lookups over it. None of them needs an environment or a task.
#ifndef KOVRA_API_KOVRADEF_H
#define KOVRA_API_KOVRADEF_H

#include <cstdint>

#include "kovra.h"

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

#endif  // KOVRA_API_KOVRADEF_H
