// The constant table of all parameters: per type, in index order, the name
// without its prefix, the check kind with its limits and the default; and the
// lookup of a name without prefix.
//
// Within a type, a parameter's index is the position of its name among the
// names of that type sorted with letters compared in lower case, so that "_"
// comes before every letter; the KVR_IPAR_, KVR_DPAR_ and KVR_SPAR_ constants
// have these values.
#ifndef KOVRA_API_PARAMTABLE_H
#define KOVRA_API_PARAMTABLE_H

#include <kovra.h>

#include <cstdint>

enum {
  PARAMTABLE_NUMINT = 181,
  PARAMTABLE_NUMDOU = 61,
  PARAMTABLE_NUMSTR = 25,
  PARAMTABLE_MAXFULLNAME = 48,  // longest full name, without its NUL
};

// Check kinds: which limits a new value must meet. A limit the kind does not
// use holds 0.
enum {
  PARAMTABLE_CHECK_MIN = 0,    // value >= minimum
  PARAMTABLE_CHECK_MAX = 1,    // value <= maximum
  PARAMTABLE_CHECK_BOTH = 2,   // minimum <= value <= maximum
  PARAMTABLE_CHECK_NONE = 3,   // anything
  PARAMTABLE_CHECK_RANGE = 4,  // minimum <= value <= maximum (the kind the table uses)
};

struct paramtable_int {
  const char *name;  // without "KVR_IPAR_"
  int32_t check;
  int32_t minimum;
  int32_t maximum;
  int32_t def;
};

struct paramtable_dou {
  const char *name;  // without "KVR_DPAR_"
  int32_t check;
  double minimum;
  double maximum;
  double def;
};

struct paramtable_str {
  const char *name;  // without "KVR_SPAR_"
  const char *def;
};

// The tables in index order.
extern const paramtable_int paramtable_ints[PARAMTABLE_NUMINT];
extern const paramtable_dou paramtable_dous[PARAMTABLE_NUMDOU];
extern const paramtable_str paramtable_strs[PARAMTABLE_NUMSTR];

// "KVR_IPAR_", "KVR_DPAR_", "KVR_SPAR_" for the types KVR_PAR_INT_TYPE,
// KVR_PAR_DOU_TYPE, KVR_PAR_STR_TYPE; NULL for any other type.
const char *paramtable_prefix(int32_t type);
// The number of parameters of a type, or -1 for no type.
int32_t paramtable_count(int32_t type);

// Index of the parameter of the type whose name without prefix is name,
// compared byte for byte (case matters); -1 when there is none.
int32_t paramtable_find(int32_t type, const char *name);

#endif  // KOVRA_API_PARAMTABLE_H
