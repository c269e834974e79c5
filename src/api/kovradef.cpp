/*
 * Answers questions about response codes from a table built at compile time out of the list in
 * rescode.h. The description and template lookups go through one bisecting search, which relies on
 * the ordering asserted next to the table, while the response class is taken from the numeric
 * range without the table. The rest checks arguments and translates small integers: optimizer
 * results and store statuses into response codes, status keys to and from text, and optimizer
 * types into names. No function here keeps state between calls, so they can be called in any
 * order.
 */
#include "api/kovradef.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "api/kovradat.h"
#include "api/kovrasys.h"
#include "api/rescode.h"
#include "cpub/cstr.h"

static const char *const kSrc = "src/api/kovradef";

namespace {

// One row per entry of the list in rescode.h; the name is spelled from the
// constant and the value letters come from the report's types.
#define CODE(member, value, desc, msgtemplate, ...) \
  {value, #value, kovradef_letters<__VA_ARGS__>::text, desc, msgtemplate},
// A code added to the list gets its row here without an edit. It must stand at the place its value
// demands, since the rows keep the order of the list.
constexpr kovradef_code kCodes[] = {RESCODE_MEMBERS(CODE)};
#undef CODE

// The comparison is strict, so a repeated value fails as well as a decreasing one: 0, 5, 5 stops
// at i = 2. With duplicates, a bisection could return just the first of the rows.
constexpr bool isordered() {
  for (size_t i = 1; i < std::size(kCodes); ++i)
    if (kCodes[i - 1].value >= kCodes[i].value) return false;
  return true;
}

// Ties the count written in the header to the list. The search below uses that count as the end of
// the table, so both must change together.
static_assert(std::size(kCodes) == kovradef_numcodes);
static_assert(isordered(), "the lookups bisect the table by value");

}  // namespace

const kovradef_code *kovradef_codetable() { return kCodes; }

const kovradef_code *kovradef_findcode(int32_t code) {
  const kovradef_code *end = kCodes + kovradef_numcodes;
  // The bisection yields the first row whose value is not below the code, which need not be a
  // match. With values 1, 5, 9, looking up 6 lands on 9 and gives NULL through the equality test;
  // looking up 10 lands on the end, which must be ruled out before at is read.
  const kovradef_code *at = std::lower_bound(
      kCodes, end, code, [](const kovradef_code &c, int32_t v) { return c.value < v; });
  return at != end && at->value == code ? at : nullptr;
}

KVRresponse_enum kovradef_responseclass(int32_t code) {
  // Compared unsigned, so a negative value falls among the termination codes.
  const uint32_t u = static_cast<uint32_t>(code);
  // The bounds are exclusive: 999 is a warning, 1000 an error, 99999 still an error and 100000 a
  // termination. A value of -1 becomes 4294967295 and takes the last return.
  if (u == 0) return KVR_RESPONSE_OK;
  if (u < 1000) return KVR_RESPONSE_WRN;
  if (u < 100000) return KVR_RESPONSE_ERR;
  return KVR_RESPONSE_TRM;
}

KVRrescode_enum kovradef_msgtemplate(int32_t code, char *buf) {
  if (buf != nullptr) {
    const kovradef_code *c = kovradef_findcode(code);
    cstr_copybounded(KVR_MAX_STR_LEN, buf,
                     c != nullptr ? c->msgtemplate : "No message for this code.");
  }
  return KVR_RES_OK;
}

// Either output may be NULL. No size is passed, so a buffer that is given must hold
// KVR_MAX_STR_LEN bytes. An unknown code still returns KVR_RES_OK; the caller can recognize it by
// the empty symname.
KVRrescode_enum KVR_getcodedesc(KVRrescode_enum code, char *symname, char *str) {
  const kovradef_code *c = kovradef_findcode(code);
  if (c != nullptr) {
    if (str != nullptr) cstr_copybounded(KVR_MAX_STR_LEN, str, c->desc);
    if (symname != nullptr) cstr_copybounded(KVR_MAX_STR_LEN, symname, c->name);
  } else {
    if (str != nullptr)
      cstr_snprintf(KVR_MAX_STR_LEN, str, "No description for the code %d is available.",
                    static_cast<int>(code));
    if (symname != nullptr) symname[0] = '\0';
  }
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getresponseclass(KVRrescode_enum r, int32_t *rc) {
  // A NULL output is skipped: the call has no failure to report it with.
  if (rc != nullptr) *rc = kovradef_responseclass(r);
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- argument checks

KVRrescode_enum kovradef_checktask(const kvrtaskt *task) {
  return task ? KVR_RES_OK : KVR_RES_ERR_NULL_TASK;
}

KVRrescode_enum kovradef_checkindex(const char *, int32_t, kvrtaskt *task, const char *argname,
                                    int32_t kind, int32_t index) {
  // Valid indices are 0 to limit - 1. For a task with no elements of the kind the limit is 0, so
  // even index 0 is reported as too large.
  int32_t limit = 0;
  switch (kind) {
    case KVR_PI_VAR: limit = kovradat_getnumvar(task); break;
    case KVR_PI_CON: limit = kovradat_getnumcon(task); break;
    case KVR_PI_CONE: limit = kovradat_getnumcone(task); break;
    default: return rescode_report_err_pro_item(kSrc, __LINE__, task, kind);
  }
  if (index < 0) return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, index, argname);
  if (index >= limit)
    return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, index, argname);
  return KVR_RES_OK;
}

KVRrescode_enum kovradef_checkindexlist(kvrtaskt *task, const char *argname, int32_t lower,
                                        int32_t upper, int32_t count, const int32_t *index) {
  // A count of zero or less passes without reading index, which may then be NULL. For bounds [0,
  // 3) and the list 0, 3, -1, the report names 3 and the -1 is not reached.
  for (int32_t k = 0; k < count; ++k) {
    if (index[k] < lower)
      return rescode_report_err_index_is_too_small(kSrc, __LINE__, task, index[k], argname);
    if (index[k] >= upper)
      return rescode_report_err_index_is_too_large(kSrc, __LINE__, task, index[k], argname);
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovradef_optrescode(const char *, int32_t, kvrtaskt *, int32_t result) {
  constexpr KVRrescode_enum U = KVR_RES_ERR_UNKNOWN;
  // The position in the array is the internal result, so the order of the rows matters. Several
  // results share a code, such as 20 and 21, or 12, 23 and 36, so the result cannot be recovered
  // from the code. The size 37 and the bound 36 below belong together.
  static constexpr KVRrescode_enum kMap[37] = {
      KVR_RES_OK,                     // 0
      KVR_RES_ERR_SPACE,              // 1
      U,                              // 2
      U,                              // 3
      KVR_RES_TRM_MAX_ITERATIONS,     // 4
      KVR_RES_TRM_MAX_TIME,           // 5
      KVR_RES_TRM_USER_CALLBACK,      // 6
      U,                              // 7
      KVR_RES_TRM_STALL,              // 8
      KVR_RES_TRM_NUMERICAL_PROBLEM,  // 9
      KVR_RES_ERR_FACTOR,             // 10
      U,                              // 11
      KVR_RES_ERR_INTERNAL,           // 12
      U,                              // 13
      U,                              // 14
      KVR_RES_TRM_OBJECTIVE_RANGE,    // 15
      U,                              // 16
      U,                              // 17
      KVR_RES_ERR_INV_PROBLEM,        // 18
      U,                              // 19
      KVR_RES_ERR_BASIS,              // 20
      KVR_RES_ERR_BASIS,              // 21
      U,                              // 22
      KVR_RES_ERR_INTERNAL,           // 23
      KVR_RES_ERR_POSTSOLVE,          // 24
      KVR_RES_ERR_NONCONVEX,          // 25
      KVR_RES_ERR_BASIS_SINGULAR,     // 26
      KVR_RES_TRM_MAX_NUM_SETBACKS,   // 27
      U,                              // 28
      KVR_RES_ERR_LU_MAX_NUM_TRIES,   // 29
      U,                              // 30
      KVR_RES_ERR_UNB_STEP_SIZE,      // 31
      U,                              // 32
      KVR_RES_TRM_INTERNAL_STOP,      // 33
      U,                              // 34
      U,                              // 35
      KVR_RES_ERR_INTERNAL,           // 36
  };
  if (result < 0 || result > 36) return U;
  return kMap[result];
}

KVRrescode_enum kovradef_symmatrescode(const char *, int32_t, kvrtaskt *task, int32_t status) {
  if (status == 0) return KVR_RES_OK;
  if (status == 3) return KVR_RES_ERR_SPACE;
  // The caller validated its arguments, so the store cannot refuse them. If
  // the host's exit function returns from the fatal path, the call fails.
  kovrasys_taskassert(task, kSrc, __LINE__, 0);
  return KVR_RES_ERR_INTERNAL;
}

namespace {
// The position of a text is its status key, for both directions of the conversion. kNumSk must
// equal the number of texts, as it bounds the indexing and the search.
constexpr const char *kSkText[] = {"UN", "BS", "SB", "LL", "UL", "EQ", "**"};
constexpr int32_t kNumSk = 7;
constexpr const char *kOptimizerName[] = {"conic",        "dual simplex",   "free",
                                          "free simplex", "interior-point", "mixed integer",
                                          "primal simplex"};
}  // namespace

KVRrescode_enum kovradef_sktostr(kvrtaskt *task, int32_t sk, char *str) {
  // The unsigned comparison rejects negative keys too: -1 becomes 4294967295, which is not below
  // 7.
  if (static_cast<uint32_t>(sk) >= static_cast<uint32_t>(kNumSk)) {
    if (str) str[0] = '\0';
    return rescode_report_err_inv_sk(kSrc, __LINE__, task, sk);
  }
  if (str) cstr_copybounded(3, str, kSkText[sk]);
  return KVR_RES_OK;
}

KVRrescode_enum kovradef_strtosk(kvrtaskt *, const char *str, int32_t *sk) {
  // A NULL text skips the loop and ends like an unknown one. "LL" matches at k = 3. The failure
  // value kNumSk is one past the last key, so kovradef_sktostr refuses it if it is passed on.
  for (int32_t k = 0; str && k < kNumSk; ++k) {
    if (std::strcmp(str, kSkText[k]) == 0) {
      if (sk) *sk = k;
      return KVR_RES_OK;
    }
  }
  if (sk) *sk = kNumSk;
  return KVR_RES_ERR_INV_SK_STR;
}

KVRrescode_enum kovradef_optimizername(int32_t optimizer, int32_t size, char *buffer) {
  // A negative size has to leave here, because the cast to size_t below would turn it into a huge
  // bound.
  if (size <= 0 || !buffer) return KVR_RES_OK;
  const char *name = optimizer >= 0 && optimizer < static_cast<int32_t>(std::size(kOptimizerName))
                         ? kOptimizerName[optimizer]
                         : "unknown";
  cstr_copybounded(static_cast<size_t>(size), buffer, name);
  return KVR_RES_OK;
}

// These six add one and know no last item, so the loop that steps with them must test for its own
// end.
int32_t kovradef_nextdouinf(int32_t item) { return item + 1; }
int32_t kovradef_nextintinf(int32_t item) { return item + 1; }
int32_t kovradef_nextlintinf(int32_t item) { return item + 1; }
int32_t kovradef_nextdoustat(int32_t item) { return item + 1; }
int32_t kovradef_nextintstat(int32_t item) { return item + 1; }
int32_t kovradef_nextlintstat(int32_t item) { return item + 1; }
