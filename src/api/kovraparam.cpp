/*
 * Keeps a task's integer, double and string parameters in three arrays indexed by parameter
 * number, and checks new values against names, defaults and limits that the environment holds once
 * for its tasks. The environment block is filled first from the static tables; KVR_setdefaults
 * then copies its defaults into a task, and both steps must come before a value is read or set. A
 * setter by index checks the index, then the limits, and stores last, so a refused value leaves
 * the old one in place. Access by name turns the name into an index and goes on through the
 * function by index. String values are heap copies owned by the task, while numbers lie directly
 * in the arrays.
 */
#include "api/kovraparam.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "api/kovra.h"
#include "api/rescode.h"
#include "cpub/cstr.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/api/kovraparam";
// The copies KVR_setdefaults makes carry the task module's tag.
static const char *const kTaskSrc = "src/api/kovra";

namespace {

// Checks an index against the count of its type; out of range is reported.
KVRrescode_enum checkindex(kvrtaskt *task, int32_t index, int32_t count, const char *word,
                           int32_t line) {
  // The caller passes its own __LINE__, so the report points to the public function that was given
  // the index and not to this helper.
  if (index >= 0 && index < count) return KVR_RES_OK;
  return rescode_report_err_param_index(kSrc, line, task, index, word);
}

// The limits a check kind enforces: kind 1 tests only the maximum, kind 3
// nothing, kind 0 only the minimum, the others both.
template <typename T>
int32_t limitfailure(int32_t kind, T value, T lo, T hi) {
  // The sign tells the side: -1 is below the minimum, 1 above the maximum, 0 accepted. Both limits
  // are inclusive. With limits 0 and 10, the value -5 gives -1 under a minimum check but 0 under a
  // maximum check. A NaN fails both comparisons and so comes out as accepted, which is why the
  // callers for doubles test for it themselves.
  if (kind == PARAMTABLE_CHECK_NONE) return 0;
  if (kind != PARAMTABLE_CHECK_MAX && value < lo) return -1;
  if (kind != PARAMTABLE_CHECK_MIN && value > hi) return 1;
  return 0;
}

// An empty slot reads as "", so callers need no null test. The pointer is the task's own storage
// and ends its life when the parameter is next replaced or freed.
const char *storedstr(const kvrtaskt *task, int32_t index) {
  const char *s = task->params.strval[index];
  return s ? s : "";
}

// The name lookup of one type: the full prefix is compared exactly and the
// rest searched as it is; after the short prefix the rest is searched in upper
// case (letters a to z only; at most 1024 characters are kept). Any other name
// is not found. Gives the index or the type's count.
int32_t lookupname(int32_t type, const char *name) {
  // The count doubles as the "not found" answer: it is one past the last valid index, so
  // checkindex refuses it if a caller passes it on unchecked.
  const int32_t count = paramtable_count(type);
  if (!name) return count;
  const char *full = paramtable_prefix(type);
  const char *shortp = type == KVR_PAR_INT_TYPE   ? "iparam."
                       : type == KVR_PAR_DOU_TYPE ? "dparam."
                                                  : "sparam.";
  int32_t i = -1;
  const size_t nfull = std::strlen(full), nshort = std::strlen(shortp);
  // Only the text after the prefix is searched. "iparam.optimizer" is looked up as "OPTIMIZER",
  // whereas lower case after the full prefix stays lower case and has to match as written.
  if (std::strncmp(name, full, nfull) == 0) {
    i = paramtable_find(type, name + nfull);
  } else if (std::strncmp(name, shortp, nshort) == 0) {
    char buf[KVR_MAX_STR_LEN + 1];
    const char *p = name + nshort;
    int32_t n = 0;
    // The letters are mapped by hand because toupper follows the C locale, and a name must resolve
    // the same way in every host program.
    for (; p[n] && n < KVR_MAX_STR_LEN; ++n)
      buf[n] = p[n] >= 'a' && p[n] <= 'z' ? static_cast<char>(p[n] - 'a' + 'A') : p[n];
    buf[n] = '\0';
    i = paramtable_find(type, buf);
  }
  return i < 0 ? count : i;
}

// The stored form of a value given to KVR_putstrparam: a value that begins
// with a double quote loses its quotes (\" becomes a double quote, text after
// the closing quote is dropped); any other value is copied as it is.
char *storedcopy(kvrtaskt *task, const char *value) {
  // NULL and the empty string are both stored as an allocated "", so a null result from this
  // function means just one thing to the caller: the allocation failed.
  if (!value || !*value) return sysenv_strdup(task->sys, kSrc, __LINE__, "");
  if (value[0] != '"') return sysenv_strdup(task->sys, kSrc, __LINE__, value);
  const size_t n = std::strlen(value);  // the unquoted text and its NUL fit in n bytes
  // Dropping the opening quote frees one byte, which the terminator takes, so n bytes are enough
  // even when the closing quote is missing. A value that is a lone quote has n = 1 and becomes "".
  char *copy = static_cast<char *>(sysenv_calloc(task->sys, kSrc, __LINE__, n, 1));
  if (!copy) return nullptr;
  size_t k = 0;
  for (const char *p = value + 1; *p && *p != '"'; ++p) {
    // Stepping over the backslash puts the quote itself under p, so it is stored here instead of
    // ending the loop. The six characters "a\"b" become the three characters a"b. A backslash
    // before anything else is kept.
    if (p[0] == '\\' && p[1] == '"') ++p;
    copy[k++] = *p;
  }
  copy[k] = '\0';
  return copy;
}

}  // namespace

// ---- Environment block and task values ----

KVRrescode_enum kovraparam_initenv(kvrenvt *env) {
  // Everything that tasks later check against is read from this block and not from the static
  // tables, so it must be complete before the first task takes its defaults.
  parammeta &m = env->params;
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) {
    const paramtable_int &p = paramtable_ints[i];
    // snprintf cuts a name at KOVRAPARAM_NAMELEN - 1 characters and terminates it;
    // KVR_getparamname relies on that bound when it copies a name out.
    std::snprintf(m.intname[i], KOVRAPARAM_NAMELEN, "KVR_IPAR_%s", p.name);
    m.intdefault[i] = p.def;
    m.intcheck[i] = p.check;
    m.intmin[i] = p.minimum;
    m.intmax[i] = p.maximum;
  }
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) {
    const paramtable_dou &p = paramtable_dous[i];
    std::snprintf(m.douname[i], KOVRAPARAM_NAMELEN, "KVR_DPAR_%s", p.name);
    m.doudefault[i] = p.def;
    m.doucheck[i] = p.check;
    m.doumin[i] = p.minimum;
    m.doumax[i] = p.maximum;
  }
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    std::snprintf(m.strname[i], KOVRAPARAM_NAMELEN, "KVR_SPAR_%s", paramtable_strs[i].name);
    m.strdefault[i] = kovrasys_strdup(env, paramtable_strs[i].def);
    // The loop goes on after a failed copy, so that every slot ends up either allocated or null
    // and kovraparam_freeenv can walk the whole array after a partial failure.
    if (!m.strdefault[i]) r = KVR_RES_ERR_SPACE;
  }
  return r;
}

void kovraparam_freeenv(kvrenvt *env) {
  for (auto &s : env->params.strdefault) {
    sysenv_free(env->sys, kSrc, __LINE__, s);
    s = nullptr;
  }
}

// Once the slots are cleared, storedstr reads them as "" instead of following a released pointer.
void kovraparam_freetask(kvrtaskt *task) {
  for (auto &s : task->params.strval) {
    sysenv_free(task->sys, kSrc, __LINE__, s);
    s = nullptr;
  }
}

KVRrescode_enum KVR_setdefaults(kvrtask_t task) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const parammeta &m = task->env->params;
  // The byte counts come from the environment's arrays, so the task's arrays must keep the same
  // element type and length; a change to one side has to be made on the other.
  std::memcpy(task->params.intval, m.intdefault, sizeof m.intdefault);
  std::memcpy(task->params.douval, m.doudefault, sizeof m.doudefault);
  KVRrescode_enum r = KVR_RES_OK;
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    char *&s = task->params.strval[i];
    // The old text can go first here because the new one comes from the environment, not from this
    // slot. KVR_putstrparam cannot use this order.
    sysenv_free(task->sys, kTaskSrc, __LINE__, s);
    s = sysenv_strdup(task->sys, kTaskSrc, __LINE__, m.strdefault[i] ? m.strdefault[i] : "");
    // When a copy fails, this string reads as empty from now on, the strings after it keep their
    // earlier values, and the numbers have already been reset.
    if (!s) {
      r = rescode_report_err_space(kSrc, __LINE__, task);
      break;
    }
  }
  // The break above leaves only the loop, so the mark is cleared on failure too. Code that sets
  // the mark has to do so after restoring the defaults, or it is lost.
  task->relaxmark = 0;
  return r;
}

// ---- Library access ----

int32_t kovraparam_getintvalue(const kvrtaskt *task, int32_t index) {
  // There is no index check or report here, unlike in KVR_getintparam: the caller must pass an
  // index from 0 to KOVRAPARAM_NUMINT - 1.
  return task->params.intval[index];
}

double kovraparam_getdouvalue(const kvrtaskt *task, int32_t index) {
  return task->params.douval[index];
}

// Hands out the task's own text, never null. A caller that needs it beyond the next change of the
// parameter must copy it.
const char *kovraparam_getstrvalue(const kvrtaskt *task, int32_t index) {
  return storedstr(task, index);
}

// Stores the text exactly as given, without the unquoting of KVR_putstrparam, and expects a valid
// index. The copy is made before the old value is freed, so text may point to the stored value
// itself, and a failed copy changes nothing.
KVRrescode_enum kovraparam_putstrvalue(kvrtaskt *task, int32_t index, const char *text) {
  char *copy = sysenv_strdup(task->sys, kSrc, __LINE__, text ? text : "");
  if (!copy) return rescode_report_err_space(kSrc, __LINE__, task);
  sysenv_free(task->sys, kSrc, __LINE__, task->params.strval[index]);
  task->params.strval[index] = copy;
  return KVR_RES_OK;
}

// Answers 1 if KVR_putintparam would accept the value under the limits and 0 if not, without
// storing or reporting anything, so a caller can test a value quietly.
int32_t kovraparam_checkintvalue(kvrtaskt *task, int32_t index, int32_t value) {
  sysenv_assert(task->sys, kSrc, __LINE__, index >= 0 && index < KOVRAPARAM_NUMINT);
  const parammeta &m = task->env->params;
  return limitfailure(m.intcheck[index], value, m.intmin[index], m.intmax[index]) == 0;
}

int32_t kovraparam_checkdouvalue(kvrtaskt *task, int32_t index, double value) {
  sysenv_assert(task->sys, kSrc, __LINE__, index >= 0 && index < KOVRAPARAM_NUMDOU);
  // Without this test a NaN would pass, since limitfailure finds it neither below the minimum nor
  // above the maximum.
  if (std::isnan(value)) return 0;
  const parammeta &m = task->env->params;
  return limitfailure(m.doucheck[index], value, m.doumin[index], m.doumax[index]) == 0;
}

// Numbers go through the public setters and are therefore checked against the limits of the
// destination's environment. The copy stops at the first failure; values copied up to then stay in
// dst, so the result can be a mixture.
KVRrescode_enum kovraparam_copyparams(kvrtaskt *dst, kvrtaskt *src) {
  for (int32_t i = 0; i < KOVRAPARAM_NUMINT; ++i) {
    const KVRrescode_enum r = KVR_putintparam(dst, i, src->params.intval[i]);
    if (r != KVR_RES_OK) return r;
  }
  for (int32_t i = 0; i < KOVRAPARAM_NUMDOU; ++i) {
    const KVRrescode_enum r = KVR_putdouparam(dst, i, src->params.douval[i]);
    if (r != KVR_RES_OK) return r;
  }
  // Stored strings are already unquoted: copy them as they are.
  for (int32_t i = 0; i < KOVRAPARAM_NUMSTR; ++i) {
    const KVRrescode_enum r = kovraparam_putstrvalue(dst, i, storedstr(src, i));
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

void kovraparam_warnmodifiedtols(kvrtaskt *task) {
  // A fixed selection: a changed parameter that is not listed here gives no warning, so a new
  // tolerance has to be added by hand.
  static const int32_t kTols[] = {
      KVR_DPAR_INTPNT_TOL_REL_GAP,   KVR_DPAR_INTPNT_TOL_STEP_SIZE,
      KVR_DPAR_INTPNT_TOL_REL_STEP,  KVR_DPAR_INTPNT_TOL_PFEAS,
      KVR_DPAR_INTPNT_TOL_DFEAS,     KVR_DPAR_INTPNT_TOL_MU_RED,
      KVR_DPAR_INTPNT_TOL_INFEAS,    KVR_DPAR_INTPNT_CO_TOL_REL_GAP,
      KVR_DPAR_INTPNT_CO_TOL_PFEAS,  KVR_DPAR_INTPNT_CO_TOL_DFEAS,
      KVR_DPAR_INTPNT_CO_TOL_MU_RED, KVR_DPAR_INTPNT_CO_TOL_NEAR_REL,
      KVR_DPAR_INTPNT_CO_TOL_INFEAS, KVR_DPAR_INTPNT_QO_TOL_REL_GAP,
      KVR_DPAR_INTPNT_QO_TOL_PFEAS,  KVR_DPAR_INTPNT_QO_TOL_DFEAS,
      KVR_DPAR_INTPNT_QO_TOL_MU_RED, KVR_DPAR_INTPNT_QO_TOL_NEAR_REL,
      KVR_DPAR_INTPNT_QO_TOL_INFEAS,
  };
  const parammeta &m = task->env->params;
  for (const int32_t i : kTols) {
    const double v = task->params.douval[i], d = m.doudefault[i];
    // An untouched parameter holds a bitwise copy of the default, so exact equality is the right
    // test: 1e-8 against 1.0001e-8 is reported. The NaN tests are needed because a NaN compares
    // unequal even to itself.
    if (std::isnan(v) || std::isnan(d) || v == d) continue;
    rescode_report_wrn_modified_double_parameter(kSrc, __LINE__, task, m.douname[i], v, d);
  }
}

// ---- Setters and getters by index ----

KVRrescode_enum KVR_putintparam(kvrtask_t task, int32_t param, int32_t parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMINT, "int", __LINE__);
  if (r != KVR_RES_OK) return r;
  int32_t &cur = task->params.intval[param];
  // Writing back the current value succeeds before any limit is looked at.
  if (parvalue == cur) return KVR_RES_OK;
  const parammeta &m = task->env->params;
  const int32_t fail = limitfailure(m.intcheck[param], parvalue, m.intmin[param], m.intmax[param]);
  if (fail != 0) {
    // The longest text is "-2147483648", 11 characters and a terminator, so nothing is cut off.
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(parvalue));
    return fail < 0
               ? rescode_report_err_param_is_too_small(kSrc, __LINE__, task, text, m.intname[param])
               : rescode_report_err_param_is_too_large(kSrc, __LINE__, task, text,
                                                       m.intname[param]);
  }
  cur = parvalue;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putdouparam(kvrtask_t task, int32_t param, double parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMDOU, "double", __LINE__);
  if (r != KVR_RES_OK) return r;
  double &cur = task->params.douval[param];
  // A NaN is unequal to everything, so it cannot leave through this shortcut and reaches the test
  // below.
  if (parvalue == cur) return KVR_RES_OK;
  // A NaN meets no limit and would poison every comparison with the value.
  if (std::isnan(parvalue))
    return rescode_report_err_nan_in_double_data(kSrc, __LINE__, task, "parvalue");
  const parammeta &m = task->env->params;
  const int32_t fail = limitfailure(m.doucheck[param], parvalue, m.doumin[param], m.doumax[param]);
  if (fail != 0) {
    char text[64];
    // %g keeps six significant digits: 0.123456789 is reported as 0.123457. Only the message is
    // rounded, as the value is refused anyway.
    std::snprintf(text, sizeof text, "%g", parvalue);
    return fail < 0
               ? rescode_report_err_param_is_too_small(kSrc, __LINE__, task, text, m.douname[param])
               : rescode_report_err_param_is_too_large(kSrc, __LINE__, task, text,
                                                       m.douname[param]);
  }
  cur = parvalue;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_putstrparam(kvrtask_t task, int32_t param, const char *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMSTR, "string", __LINE__);
  if (r != KVR_RES_OK) return r;
  // Lengths travel as int32 (KVR_getstrparam, KVR_getstrparamlen): a value
  // whose length and terminator do not fit is refused, shown by its start.
  if (parvalue && std::strlen(parvalue) >= static_cast<size_t>(INT32_MAX)) {
    // At most 32 characters of the value, three dots and the terminator are written, 36 bytes in
    // all.
    char shown[48];
    std::snprintf(shown, sizeof shown, "%.32s...", parvalue);
    return rescode_report_err_param_value_str(kSrc, __LINE__, task, shown,
                                              task->env->params.strname[param]);
  }
  // The copy is made before the old value goes: the new value may be the
  // stored one, and a failed copy leaves the parameter as it was.
  char *copy = storedcopy(task, parvalue);
  if (!copy) return rescode_report_err_space(kSrc, __LINE__, task);
  sysenv_free(task->sys, kSrc, __LINE__, task->params.strval[param]);
  task->params.strval[param] = copy;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getintparam(kvrtask_t task, int32_t param, int32_t *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMINT, "int", __LINE__);
  if (r != KVR_RES_OK) return r;
  // The index is checked first, so a call with both a bad index and a null pointer reports the
  // index.
  if (!parvalue) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "parvalue");
  *parvalue = task->params.intval[param];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getdouparam(kvrtask_t task, int32_t param, double *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMDOU, "double", __LINE__);
  if (r != KVR_RES_OK) return r;
  if (!parvalue) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "parvalue");
  *parvalue = task->params.douval[param];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getstrparam(kvrtask_t task, int32_t param, int32_t maxlen, int32_t *len,
                                char *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMSTR, "string", __LINE__);
  if (r != KVR_RES_OK) return r;
  const char *value = storedstr(task, param);
  const int32_t length = sysenv_strlen(task->sys, value);
  // The full length is stored even when the text will not fit, and also when parvalue is null. A
  // caller can therefore ask for the length first and come back with a buffer of length + 1.
  if (len) *len = length;
  if (!parvalue) return KVR_RES_OK;
  // maxlen counts the terminator: a value of 3 characters needs maxlen 4, and with 3 the warning
  // is returned. It does not end the call; the bounded copy still follows.
  if (length >= maxlen) r = rescode_report_wrn_spar_max_len(kSrc, __LINE__, task);
  // With maxlen below 1 the buffer is not touched at all, not even terminated, so it must not be
  // read as a string afterwards.
  if (maxlen >= 1) cstr_copybounded(static_cast<size_t>(maxlen), parvalue, value);
  return r;
}

// The length leaves out the terminator, so a buffer for KVR_getstrparam needs one more. A null len
// is accepted and only the index is checked.
KVRrescode_enum KVR_getstrparamlen(kvrtask_t task, int32_t param, int32_t *len) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMSTR, "string", __LINE__);
  if (r != KVR_RES_OK) return r;
  if (len) *len = sysenv_strlen(task->sys, storedstr(task, param));
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getstrparamal(kvrtask_t task, int32_t param, int32_t numaddchr, char **value) {
  // Cleared before any check, so the caller finds null after every failure that follows.
  if (value) *value = nullptr;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkindex(task, param, KOVRAPARAM_NUMSTR, "str", __LINE__);
  if (r != KVR_RES_OK) return r;
  if (!value) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "value");
  const char *s = storedstr(task, param);
  // A negative numaddchr asks for no extra room; the value always fits.
  const size_t size = std::strlen(s) + static_cast<size_t>(numaddchr > 0 ? numaddchr : 0) + 1;
  // For "abc" and numaddchr 5 this asks for 3 + 5 + 1 = 9 bytes. The block comes from the task's
  // allocator and passes to the caller, who must release it through the same allocator.
  char *copy = static_cast<char *>(sysenv_calloc(task->sys, kSrc, __LINE__, size, 1));
  if (!copy) return rescode_report_err_space(kSrc, __LINE__, task);
  cstr_copybounded(size, copy, s);
  *value = copy;
  return KVR_RES_OK;
}

// ---- By name ----

KVRrescode_enum KVR_isintparname(kvrtask_t task, const char *parname, int32_t *param) {
  // An unknown or null name is no error here: the call succeeds and *param becomes
  // KOVRAPARAM_NUMINT. Callers must test that value, not the return code.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!param) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "param");
  *param = lookupname(KVR_PAR_INT_TYPE, parname);
  return KVR_RES_OK;
}

// Follows the same rule as KVR_isintparname; an unknown name gives KOVRAPARAM_NUMDOU.
KVRrescode_enum KVR_isdouparname(kvrtask_t task, const char *parname, int32_t *param) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!param) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "param");
  *param = lookupname(KVR_PAR_DOU_TYPE, parname);
  return KVR_RES_OK;
}

// An unknown name gives KOVRAPARAM_NUMSTR, again with KVR_RES_OK.
KVRrescode_enum KVR_isstrparname(kvrtask_t task, const char *parname, int32_t *param) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!param) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "param");
  *param = lookupname(KVR_PAR_STR_TYPE, parname);
  return KVR_RES_OK;
}

// The name goes into the report as a value; a NULL name reads as empty.
static const char *reportedname(const char *name) { return name ? name : ""; }

KVRrescode_enum KVR_putnaintparam(kvrtask_t task, const char *paramname, int32_t parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const int32_t i = lookupname(KVR_PAR_INT_TYPE, paramname);
  // Caught before the call by index, because only here is the name still at hand for the report;
  // KVR_putintparam could show no more than an index out of range.
  if (i == KOVRAPARAM_NUMINT)
    return rescode_report_err_param_name_int(kSrc, __LINE__, task, reportedname(paramname));
  return KVR_putintparam(task, i, parvalue);
}

KVRrescode_enum KVR_putnadouparam(kvrtask_t task, const char *paramname, double parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const int32_t i = lookupname(KVR_PAR_DOU_TYPE, paramname);
  if (i == KOVRAPARAM_NUMDOU)
    return rescode_report_err_param_name_dou(kSrc, __LINE__, task, reportedname(paramname));
  return KVR_putdouparam(task, i, parvalue);
}

KVRrescode_enum KVR_putnastrparam(kvrtask_t task, const char *paramname, const char *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const int32_t i = lookupname(KVR_PAR_STR_TYPE, paramname);
  if (i == KOVRAPARAM_NUMSTR)
    return rescode_report_err_param_name_str(kSrc, __LINE__, task, reportedname(paramname));
  // The value is unquoted and length-checked there, so setting by name and by index store the same
  // text.
  return KVR_putstrparam(task, i, parvalue);
}

KVRrescode_enum KVR_getnaintparam(kvrtask_t task, const char *paramname, int32_t *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const int32_t i = lookupname(KVR_PAR_INT_TYPE, paramname);
  if (i == KOVRAPARAM_NUMINT)
    return rescode_report_err_param_name_int(kSrc, __LINE__, task, reportedname(paramname));
  return KVR_getintparam(task, i, parvalue);
}

// The getters below hand an unknown name to their by-index twin, which
// reports the out-of-range index.
KVRrescode_enum KVR_getnadouparam(kvrtask_t task, const char *paramname, double *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_getdouparam(task, lookupname(KVR_PAR_DOU_TYPE, paramname), parvalue);
}

KVRrescode_enum KVR_getnastrparam(kvrtask_t task, const char *paramname, int32_t maxlen,
                                  int32_t *len, char *parvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_getstrparam(task, lookupname(KVR_PAR_STR_TYPE, paramname), maxlen, len, parvalue);
}

KVRrescode_enum KVR_getnastrparamal(kvrtask_t task, const char *paramname, int32_t numaddchr,
                                    char **value) {
  // Repeated here because a null task returns before KVR_getstrparamal gets to clear the pointer.
  if (value) *value = nullptr;
  if (!task) return KVR_RES_ERR_NULL_TASK;
  return KVR_getstrparamal(task, lookupname(KVR_PAR_STR_TYPE, paramname), numaddchr, value);
}

KVRrescode_enum KVR_whichparam(kvrtask_t task, const char *parname, int32_t *partype,
                               int32_t *param) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!partype) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "partype");
  if (!param) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "param");
  static const KVRpar_enum kOrder[] = {KVR_PAR_DOU_TYPE, KVR_PAR_INT_TYPE, KVR_PAR_STR_TYPE};
  // The types are tried in turn and the first hit wins. A short prefix belongs to one type, so
  // "iparam." names fall through the double search and are found in the second round.
  for (const KVRpar_enum type : kOrder) {
    const int32_t i = lookupname(type, parname);
    if (i < paramtable_count(type)) {
      *partype = type;
      *param = i;
      return KVR_RES_OK;
    }
  }
  *partype = KVR_PAR_INVALID_TYPE;
  *param = KOVRAPARAM_NUMSTR;
  // A name that matches no type also returns KVR_RES_OK; the caller recognises it by
  // KVR_PAR_INVALID_TYPE in *partype.
  return KVR_RES_OK;
}

// ---- Names and counts ----

KVRrescode_enum KVR_getparamname(kvrtask_t task, int32_t partype, int32_t param,
                                 char *parname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const parammeta &m = task->env->params;
  // Set only after the index has passed its check; the return on r below keeps a null name from
  // reaching the copy.
  const char *name = nullptr;
  KVRrescode_enum r = KVR_RES_OK;
  switch (partype) {
    case KVR_PAR_STR_TYPE:
      r = checkindex(task, param, KOVRAPARAM_NUMSTR, "string", __LINE__);
      if (r == KVR_RES_OK) name = m.strname[param];
      break;
    case KVR_PAR_INT_TYPE:
      r = checkindex(task, param, KOVRAPARAM_NUMINT, "integer", __LINE__);
      if (r == KVR_RES_OK) name = m.intname[param];
      break;
    case KVR_PAR_DOU_TYPE:
      r = checkindex(task, param, KOVRAPARAM_NUMDOU, "double", __LINE__);
      if (r == KVR_RES_OK) name = m.douname[param];
      break;
    default:
      return rescode_report_err_param_type(kSrc, __LINE__, task, partype);
  }
  if (r != KVR_RES_OK) return r;
  if (!parname) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "parname");
  // The function is not told the buffer's size. KOVRAPARAM_NAMELEN bytes are enough for any name,
  // because kovraparam_initenv builds names within that bound.
  std::memcpy(parname, name, std::strlen(name) + 1);
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getparammax(kvrtask_t task, int32_t partype, int32_t *parammax) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!parammax) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "parammax");
  *parammax = -1;
  const int32_t n = paramtable_count(partype);
  // A negative count marks an unknown type, and *parammax is then left at the -1 set above. On
  // success it holds the count, so valid indices end at *parammax - 1.
  if (n < 0)
    return rescode_report_err_param_type(kSrc, __LINE__, task, partype);
  *parammax = n;
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnumparam(kvrtask_t task, int32_t partype, int32_t *numparam) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (!numparam) return rescode_report_err_null_pointer(kSrc, __LINE__, task, "numparam");
  const int32_t n = paramtable_count(partype);
  // Unlike KVR_getparammax, an unknown type leaves the caller's *numparam unchanged, so it must
  // not be read after an error.
  if (n < 0)
    return rescode_report_err_param_type(kSrc, __LINE__, task, partype);
  *numparam = n;
  return KVR_RES_OK;
}
