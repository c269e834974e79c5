#include "api/rescode.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/kovra.h"
#include "api/kovradef.h"
#include "cpub/stream.h"
#include "cpub/utf8bld.h"

namespace {

constexpr bool iswarning(KVRrescode_enum code) { return code >= 50 && code < 1000; }

// Brace integers of a code, placed ahead of each of its doubles: width,
// alignment and precision, or the letters the template names (in its order).
struct braceset {
  int32_t n;
  int32_t v[3];
};

constexpr braceset bracesof(KVRrescode_enum code) {
  switch (code) {
    case KVR_RES_ERR_HUGE_AIJ:
    case KVR_RES_ERR_HUGE_C:
    case KVR_RES_ERR_HUGE_FIJ:
    case KVR_RES_ERR_SYM_MAT_HUGE:
    case KVR_RES_WRN_LARGE_BOUND:
    case KVR_RES_WRN_LARGE_LO_BOUND:
    case KVR_RES_WRN_LARGE_UP_BOUND:
    case KVR_RES_WRN_LARGE_CON_FX:
    case KVR_RES_WRN_LARGE_CJ:
    case KVR_RES_WRN_LARGE_AIJ:
    case KVR_RES_WRN_LARGE_FIJ:
    case KVR_RES_WRN_SYM_MAT_LARGE: return {3, {8, 2, 1}};
    case KVR_RES_ERR_FIXED_BOUND_VALUES: return {3, {24, 2, 16}};
    case KVR_RES_WRN_MODIFIED_DOUBLE_PARAMETER: return {2, {2, 1, 0}};  // "%{jp}e"
    case KVR_RES_WRN_PRESOLVE_PRIMAL_PERTUBATIONS: return {1, {2, 0, 0}};  // "%{p}e"
    default: return {0, {0, 0, 0}};
  }
}

// One value as it goes to the formatter: a double of a code with brace
// integers carries them ahead of it.
template <KVRrescode_enum C, class T>
auto expand(T v) {
  if constexpr (std::is_same_v<T, double>) {
    constexpr braceset b = bracesof(C);
    if constexpr (b.n == 3)
      return std::make_tuple(b.v[0], b.v[1], b.v[2], v);
    else if constexpr (b.n == 2)
      return std::make_tuple(b.v[0], b.v[1], v);
    else if constexpr (b.n == 1)
      return std::make_tuple(b.v[0], v);
    else
      return std::make_tuple(v);
  } else {
    return std::make_tuple(v);
  }
}

// Formats the code's template with the values into the emptied text builder
// and answers the text. The template is the only format: values are never
// read as one. (The code is an int32_t: va_start on a parameter of an
// enumeration type is undefined.)
const char *format(kvrtaskt *task, int32_t code, ...) {
  utf8bld *b = task->report;
  if (!b) return "";
  char tmpl[KVR_MAX_STR_LEN];
  kovradef_msgtemplate(code, tmpl);
  utf8bld_reset(b);
  va_list args;
  va_start(args, code);
  if (b->printer) stream_vprintf(b->printer, tmpl, args);
  va_end(args);
  if (b->printer) stream_flush(b->stream);
  return utf8bld_getstr(b);
}

// Hands the text to the response handler and answers its answer, or writes
// the line "KOVRA<word> <code>: <text>" to stream `which` (and so to the log
// stream) and answers 0.
int32_t deliver(kvrtaskt *task, KVRrescode_enum code, const char *text, int32_t which,
                const char *word) {
  if (task->respfunc) return task->respfunc(task->resphandle, code, text);
  char prefix[128];
  std::snprintf(prefix, sizeof prefix, " %d: ", static_cast<int>(code));
  const char *parts[] = {"KOVRA", word, prefix, text, "\n"};
  msgstreams_writeparts(&task->streams, which, parts, 5);
  return 0;
}

void emptybuilder(kvrtaskt *task) {
  if (task->report) utf8bld_reset(task->report);
}

// ---------------------------------------------------------------- warning counters

// Counts the warning; true when it is to pass silently.
bool suppressed(kvrtaskt *task, KVRrescode_enum code) {
  int32_t &count = task->warningcount[code];
  if (count < INT32_MAX) count += 1;
  int32_t n = count;
  int32_t cap = kovraparam_getintvalue(task, KVR_IPAR_MAX_NUM_WARNINGS);
  if (cap < 0 || n <= cap) return false;
  if (cap > 0 && n == cap + 1) rescode_warningdisabled(task, code);
  kovrasys_putlasterror(task, KVR_RES_OK, "");
  return true;
}

// ---------------------------------------------------------------- members

template <KVRrescode_enum C, class... A>
KVRrescode_enum member(kvrtaskt *task, A... values) {
  if (!task) return iswarning(C) ? KVR_RES_OK : C;
  if constexpr (iswarning(C))
    if (suppressed(task, C)) return KVR_RES_OK;
  const char *text = std::apply([task](auto... v) { return format(task, C, v...); },
                                std::tuple_cat(expand<C>(values)...));
  if constexpr (iswarning(C) || C == KVR_RES_OK) {
    int32_t answer = deliver(task, C, text, KVR_STREAM_WRN, " warning");
    KVRrescode_enum r = iswarning(C) && answer != 0 ? C : KVR_RES_OK;
    emptybuilder(task);
    return kovrasys_putlasterror(task, r, text);
  } else {
    deliver(task, C, text, KVR_STREAM_ERR, " error");  // an error's fate is not the handler's
    emptybuilder(task);
    return kovrasys_putlasterror(task, C, text);
  }
}

// Value letters of a member's parameter types, for rescode_members.
template <class F>
struct letters;
template <class... A>
struct letters<KVRrescode_enum(const char *, int32_t, kvrtaskt *, A...)> {
  static constexpr const char *text = kovradef_letters<A...>::text;
};

}  // namespace

// Names the values of a member's parameters: v1, v2, ... (at most 8).
#define RC_COUNT(...) RC_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define RC_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define RC_CAT(a, b) RC_CAT_(a, b)
#define RC_CAT_(a, b) a##b
#define RC_PARAMS(...) RC_CAT(RC_PARAMS_, RC_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define RC_PARAMS_0()
#define RC_PARAMS_1(a) , a v1
#define RC_PARAMS_2(a, b) RC_PARAMS_1(a), b v2
#define RC_PARAMS_3(a, b, c) RC_PARAMS_2(a, b), c v3
#define RC_PARAMS_4(a, b, c, d) RC_PARAMS_3(a, b, c), d v4
#define RC_PARAMS_5(a, b, c, d, e) RC_PARAMS_4(a, b, c, d), e v5
#define RC_PARAMS_6(a, b, c, d, e, f) RC_PARAMS_5(a, b, c, d, e), f v6
#define RC_PARAMS_7(a, b, c, d, e, f, g) RC_PARAMS_6(a, b, c, d, e, f), g v7
#define RC_PARAMS_8(a, b, c, d, e, f, g, h) RC_PARAMS_7(a, b, c, d, e, f, g), h v8
#define RC_VALUES(...) RC_CAT(RC_VALUES_, RC_COUNT(__VA_ARGS__))
#define RC_VALUES_0
#define RC_VALUES_1 , v1
#define RC_VALUES_2 RC_VALUES_1, v2
#define RC_VALUES_3 RC_VALUES_2, v3
#define RC_VALUES_4 RC_VALUES_3, v4
#define RC_VALUES_5 RC_VALUES_4, v5
#define RC_VALUES_6 RC_VALUES_5, v6
#define RC_VALUES_7 RC_VALUES_6, v7
#define RC_VALUES_8 RC_VALUES_7, v8

#define RESCODE_DEFINE(name, code, desc, msgtemplate, ...)                                  \
  KVRrescode_enum rescode_report_##name(const char *, int32_t, kvrtaskt *task            \
                                            RC_PARAMS(__VA_ARGS__)) {                      \
    return member<code>(task RC_VALUES(__VA_ARGS__));                                      \
  }
RESCODE_MEMBERS(RESCODE_DEFINE)
#undef RESCODE_DEFINE

void rescode_warningdisabled(kvrtaskt *task, KVRrescode_enum code) {
  if (kovraparam_getintvalue(task, KVR_IPAR_LOG) <= 0) return;
  msgstreams_printftask(task, KVR_STREAM_MSG, "Warning number %i is disabled.\n",
                        static_cast<int32_t>(code));
}

int32_t rescode_warningcount(const kvrtaskt *task, KVRrescode_enum code) {
  if (!task || code < 0 || code >= 1000) return 0;
  return task->warningcount[code];
}

const rescode_memberinfo *rescode_members() {
#define RESCODE_INFO(name, code, ...)                                              \
  {code, #name, letters<decltype(rescode_report_##name)>::text, bracesof(code).n},
  static const rescode_memberinfo table[] = {RESCODE_MEMBERS(RESCODE_INFO)};
#undef RESCODE_INFO
  static_assert(sizeof table / sizeof table[0] == rescode_nummembers);
  return table;
}
