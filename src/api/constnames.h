// Symbolic names of every enumerated constant of the interface, both ways, the
// list of all public constants, and the setting of parameters from a name and
// a value text (by the host's KVR_putparam and by the file readers).
//
// A member is written "KVR_" + group prefix + member name: KVR_SOL_STA_OPTIMAL is
// the member OPTIMAL of the group "SOL_STA_"; the on/off and limits groups have
// an empty prefix (KVR_ON, KVR_MAX_STR_LEN). All tables are constant.
#ifndef KOVRA_API_CONSTNAMES_H
#define KOVRA_API_CONSTNAMES_H

#include <kovra.h>

#include <cstdint>

struct kvrtaskt;
struct dtoaenv;

// One entry per enumeration, by short name. Response codes and the limits group
// have translations of their own below.
// clang-format off
#define CONSTNAMES_ENUMS(X)                                                                   \
  X(response) X(probtype) X(prosta) X(solsta) X(sk) X(sol) X(solitem) X(bk) X(ct) X(domain)   \
  X(var) X(objectivesense) X(mark) X(pi) X(symmattype) X(nametype) X(uplo) X(transpose)       \
  X(onoff) X(optimizer) X(bi) X(intpnthotstart) X(purify) X(startingpoint) X(ordermethod)     \
  X(scaling) X(scalingmethod) X(solve) X(simdegen) X(simreformulation) X(simexploitdupvec)    \
  X(simhotstart) X(simselection) X(presolvemode) X(checkconvexity) X(branchdir) X(miomode)    \
  X(mionodeselection) X(mioqcqoreformulationmethod) X(miodatapermutationmethod)               \
  X(miocontsol) X(sensitivitytype) X(compress) X(mpsformat) X(writexmlmode) X(dataformat)     \
  X(solformat) X(iomode) X(stream) X(lang) X(par) X(inf) X(callback) X(dinfitem) X(iinfitem) \
  X(liinfitem) X(dparam) X(iparam) X(sparam) X(iinfprivate) X(liinfprivate) X(dinfprivate)
// clang-format on

// For each enumeration e:
//   constnames_<e>tostr(v): the member name of value v without "KVR_" and the
//     group prefix ("OPTIMAL"), or NULL when v names no member.
//   constnames_strto<e>(text, &v): 1 and v written when text is a full name
//     ("KVR_SOL_STA_OPTIMAL"), compared whole and case-sensitively; else 0 and v
//     left alone.
//   constnames_strto<e>bare(text, &v): the same for the member name alone.
#define CONSTNAMES_DECLARE(e)                                    \
  const char *constnames_##e##tostr(int32_t value);              \
  int32_t constnames_strto##e(const char *text, int32_t *value); \
  int32_t constnames_strto##e##bare(const char *text, int32_t *value);
CONSTNAMES_ENUMS(CONSTNAMES_DECLARE)
#undef CONSTNAMES_DECLARE

// Response codes: names such as "ERR_SPACE", full names "KVR_RES_ERR_SPACE".
const char *constnames_rescodetostr(int32_t value);
int32_t constnames_strtorescode(const char *text, int32_t *value);
int32_t constnames_strtorescodebare(const char *text, int32_t *value);
// The limits group (KVR_MAX_STR_LEN) is read by name only.
int32_t constnames_strtolimits(const char *text, int32_t *value);
int32_t constnames_strtolimitsbare(const char *text, int32_t *value);

// The list of all public constants: its length and the longest full name.
constexpr int32_t constnames_numsymcon = 1311;
constexpr int32_t constnames_maxsymconlen = 60;
// Full name and value of list entry i (0 <= i < constnames_numsymcon).
const char *constnames_symconname(int32_t i);
int32_t constnames_symconvalue(int32_t i);

// Integer parameters that take symbolic values: the group prefix of the
// parameter's enumeration ("OPTIMIZER_", "" for on/off), or NULL for a plain
// number or an index out of range.
const char *constnames_iparamprefix(int32_t index);

// For the task-file writers: the name of integer parameter `index` without
// "KVR_IPAR_" and, for a symbolic parameter, the enumeration's prefix without
// "KVR_" and the name of the member `value` after it; outputs not given are
// NULL. Result 1 for a plain-number parameter or a known member, else 0 (the
// name is still set for a valid index).
int32_t constnames_iparamsymbol(int32_t index, int32_t value, const char **name,
                                const char **prefix, const char **symbol);

// ---- Parameters from text ----

// Sets one parameter from a file entry: the name must be "KVR_IPAR_",
// "KVR_DPAR_" or "KVR_SPAR_" + the exact name; numbers are read up to the first
// character that does not belong to them, a symbolic parameter takes only full
// names of its own enumeration. String parameters go through
// constnames_putfilestrparam. Failures are reported on the task.
KVRrescode_enum constnames_putprefixedparam(kvrtaskt *task, const char *name, const char *value);

// Sets a string parameter on behalf of a file reader. A file from elsewhere
// must not redirect the task to a remote server, change the trust of the
// remote client or name the files the library writes, so those parameters
// (constnames_isprotectedstrparam) are refused with the warning
// KVR_RES_WRN_PARAM_STR_VALUE and keep their value; the result is then that of
// the warning report. Every other string parameter is set by KVR_putstrparam.
KVRrescode_enum constnames_putfilestrparam(kvrtaskt *task, int32_t index, const char *value);
// 1 for the string parameters that only the host itself may set.
int32_t constnames_isprotectedstrparam(int32_t index);

// Parsing without setting, for the task-file readers. The name is the bare
// parameter name ("NUM_THREADS"). found is 1 exactly when the name is a
// parameter of that type (index then holds its index); valid is 1 exactly when
// the value text was accepted and lies within the parameter's limits (the
// value output then holds the value to set). Numbers are read up to the first
// character that does not belong to them; integers out of the 32-bit range are
// not valid. Symbolic values are read in the file form of the parameter's own
// enumeration ("OPTIMIZER_FREE", "ON"); doubles also as "[" + up to 16 hex
// digits of the bit pattern + "]" (text after the bracket is ignored). Decimals
// are read by the caller's dtoa, independently of the process locale.
void constnames_parseintparam(const char *name, const char *value, int32_t *index, int32_t *ivalue,
                              int32_t *found, int32_t *valid);
void constnames_parsedouparam(dtoaenv *dtoa, const char *name, const char *value, int32_t *index,
                              double *dvalue, int32_t *found, int32_t *valid);
// A string value found this way is set with constnames_putfilestrparam.
void constnames_findstrparam(const char *name, int32_t *index, int32_t *found);

// Sets an integer parameter from "KVR_IPAR_" + name and an integer literal or,
// for a symbolic parameter, a full name of its enumeration.
KVRrescode_enum constnames_putintparamfullname(kvrtaskt *task, const char *name, const char *value);
// 1 and value written when the whole text is an integer literal within the
// 32-bit range: optional sign, then "0x" + hex digits, "0" + octal digits or
// decimal digits; the empty text, a lone sign, "0" and "0x" read as 0.
// Otherwise 0 and value left alone.
int32_t constnames_parseinteger(const char *text, int32_t *value);

#endif  // KOVRA_API_CONSTNAMES_H
