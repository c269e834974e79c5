// Parameters: the environment's block of names, check kinds, limits and
// defaults, the task's current values, and access to them. The exported
// setters and getters (KVR_putintparam, KVR_getnastrparam, ...) are declared in
// kovra.h; this header holds the records and the library's own access.
#ifndef KOVRA_API_KOVRAPARAM_H
#define KOVRA_API_KOVRAPARAM_H

#include <kovra.h>

#include <cstdint>

#include "api/paramtable.h"

struct kvrenvt;
struct kvrtaskt;

enum {
  KOVRAPARAM_NUMINT = PARAMTABLE_NUMINT,
  KOVRAPARAM_NUMDOU = PARAMTABLE_NUMDOU,
  KOVRAPARAM_NUMSTR = PARAMTABLE_NUMSTR,
  KOVRAPARAM_NAMELEN = 128,
};

// The environment's parameter block, written while the environment is built
// and read-only afterwards. Names are full names ("KVR_IPAR_LOG").
struct parammeta {
  char douname[KOVRAPARAM_NUMDOU][KOVRAPARAM_NAMELEN];
  char intname[KOVRAPARAM_NUMINT][KOVRAPARAM_NAMELEN];
  char strname[KOVRAPARAM_NUMSTR][KOVRAPARAM_NAMELEN];
  int32_t intdefault[KOVRAPARAM_NUMINT];
  int32_t intcheck[KOVRAPARAM_NUMINT];
  int32_t intmin[KOVRAPARAM_NUMINT];
  int32_t intmax[KOVRAPARAM_NUMINT];
  double doudefault[KOVRAPARAM_NUMDOU];
  int32_t doucheck[KOVRAPARAM_NUMDOU];
  double doumin[KOVRAPARAM_NUMDOU];
  double doumax[KOVRAPARAM_NUMDOU];
  char *strdefault[KOVRAPARAM_NUMSTR];  // owned by the environment
};

// A task's current values.
struct paramstore {
  int32_t intval[KOVRAPARAM_NUMINT];
  double douval[KOVRAPARAM_NUMDOU];
  char *strval[KOVRAPARAM_NUMSTR];  // owned by the task; NULL (after no memory) reads as ""
};

// Fills the block of a new (zeroed) environment. KVR_RES_OK, or
// KVR_RES_ERR_SPACE when a string default could not be duplicated (all are
// attempted; nothing is reported, there is no task).
KVRrescode_enum kovraparam_initenv(kvrenvt *env);
// Frees the environment's string defaults and clears them.
void kovraparam_freeenv(kvrenvt *env);
// Frees the task's string values and clears them.
void kovraparam_freetask(kvrtaskt *task);

// Fast getters: one array read, no checks. The library reads its parameters
// through them, by symbolic constant.
int32_t kovraparam_getintvalue(const kvrtaskt *task, int32_t index);
double kovraparam_getdouvalue(const kvrtaskt *task, int32_t index);
// The stored string, or "" when none is held.
const char *kovraparam_getstrvalue(const kvrtaskt *task, int32_t index);

// Replaces string value index by a copy of text taken as it is (NULL: ""),
// without the unquoting of KVR_putstrparam. Out of memory is reported on the
// task; the old value then stays.
KVRrescode_enum kovraparam_putstrvalue(kvrtaskt *task, int32_t index, const char *text);

// 1 when the value passes the parameter's check kind and limits, else 0; a NaN
// never passes. Nothing is reported or set; an index out of range is an
// internal fault.
int32_t kovraparam_checkintvalue(kvrtaskt *task, int32_t index, int32_t value);
int32_t kovraparam_checkdouvalue(kvrtaskt *task, int32_t index, double value);

// Copies every parameter value of src into dst (KVR_clonetask): integers and
// doubles through the setters, strings as they are stored. Stops at the first
// failure and returns its code.
KVRrescode_enum kovraparam_copyparams(kvrtaskt *dst, kvrtaskt *src);

// Warns (KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER) about each interior-point
// tolerance whose value differs from its default.
void kovraparam_warnmodifiedtols(kvrtaskt *task);

#endif  // KOVRA_API_KOVRAPARAM_H
