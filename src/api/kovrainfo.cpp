/*
 * Keeps the integer, 64-bit and double items stored in a task's info member and gives two ways to
 * reach them. The kovrainfo_ accessors take a raw slot and treat a bad one as a fatal fault of the
 * task, while the exported KVR_ getters treat a bad index, name or type as a caller's mistake and
 * answer with an error code. Both work directly on the same arrays, so a getter sees whatever the
 * accessors stored last. The istat, lstat and dstat arrays are reached here only through the
 * accessors; the exported calls cover iinf, liinf and dinf.
 */
#include "api/kovrainfo.h"

#include <cstdio>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrainfo";

// Turns each name of a list into +1, so a list of three names becomes 0 +1 +1 +1 = 3. The leading
// 0 keeps the expression valid even for an empty list.
#define KOVRAINFO_COUNT(name) +1
static_assert(0 KOVRAINFO_ISTATS(KOVRAINFO_COUNT) == KOVRAINFO_NUMISTAT);
static_assert(0 KOVRAINFO_LSTATS(KOVRAINFO_COUNT) == KOVRAINFO_NUMLSTAT);
static_assert(0 KOVRAINFO_DSTATS(KOVRAINFO_COUNT) == KOVRAINFO_NUMDSTAT);
#undef KOVRAINFO_COUNT
// The named items must sit in the last slot of their arrays. Adding an item that shifts one of
// them without changing the matching count stops the build here, before an index could run past
// its array.
static_assert(KVR_IINF_STO_NUM_A_REALLOC == KOVRAINFO_NUMIINF - 1);
static_assert(KVR_LIINF_SIMPLEX_ITER == KOVRAINFO_NUMLIINF - 1);
static_assert(KVR_DINF_WRITE_DATA_TIME == KOVRAINFO_NUMDINF - 1);

// The result points into the task itself, so it is valid only as long as the task and must not be
// freed.
infostore *kovrainfo_store(kvrtaskt *task) { return &task->info; }

// ---------------------------------------------------------------- accessors

namespace {

// A slot below n, else the fatal path of the task (which may return when the
// host installed an exit function; the caller then leaves the arrays alone).
bool inrange(kvrtaskt *task, int32_t slot, int32_t n, int32_t line) {
  // The unsigned compare covers both ends at once: slot -1 becomes 4294967295, which is not below
  // any n, so no separate test for negative slots is needed.
  const bool ok = static_cast<uint32_t>(slot) < static_cast<uint32_t>(n);
  // The line comes from the caller, so the report points at the accessor that got the bad slot and
  // not at this helper.
  if (!ok) kovrasys_taskassert(task, kSrc, line, 0);
  return ok;
}

}  // namespace

// Answers 0 for a bad slot when the fatal path returns, which a caller cannot tell from a stored
// 0.
int32_t kovrainfo_getiinf(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMIINF, __LINE__) ? task->info.iinf[slot] : 0;
}

// A bad slot leaves every item unchanged if the fatal path returns.
void kovrainfo_putiinf(kvrtaskt *task, int32_t slot, int32_t value) {
  if (inrange(task, slot, KOVRAINFO_NUMIINF, __LINE__)) task->info.iinf[slot] = value;
}

// The sum is taken unsigned because signed overflow is undefined: 2147483647 plus 1 is stored as
// -2147483648. A negative value subtracts.
void kovrainfo_addiinf(kvrtaskt *task, int32_t slot, int32_t value) {
  // Counts wrap rather than overflow: the items are statistics, not invariants.
  if (inrange(task, slot, KOVRAINFO_NUMIINF, __LINE__))
    task->info.iinf[slot] = static_cast<int32_t>(static_cast<uint32_t>(task->info.iinf[slot]) +
                                                 static_cast<uint32_t>(value));
}

int64_t kovrainfo_getliinf(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMLIINF, __LINE__) ? task->info.liinf[slot] : 0;
}

void kovrainfo_putliinf(kvrtaskt *task, int32_t slot, int64_t value) {
  if (inrange(task, slot, KOVRAINFO_NUMLIINF, __LINE__)) task->info.liinf[slot] = value;
}

double kovrainfo_getdinf(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMDINF, __LINE__) ? task->info.dinf[slot] : 0.0;
}

void kovrainfo_putdinf(kvrtaskt *task, int32_t slot, double value) {
  if (inrange(task, slot, KOVRAINFO_NUMDINF, __LINE__)) task->info.dinf[slot] = value;
}

// Nothing filters the value: a NaN added once stays in the item through later additions until a
// put replaces it.
void kovrainfo_adddinf(kvrtaskt *task, int32_t slot, double value) {
  if (inrange(task, slot, KOVRAINFO_NUMDINF, __LINE__)) task->info.dinf[slot] += value;
}

int32_t kovrainfo_getistat(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMISTAT, __LINE__) ? task->info.istat[slot] : 0;
}

void kovrainfo_putistat(kvrtaskt *task, int32_t slot, int32_t value) {
  if (inrange(task, slot, KOVRAINFO_NUMISTAT, __LINE__)) task->info.istat[slot] = value;
}

int64_t kovrainfo_getlstat(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMLSTAT, __LINE__) ? task->info.lstat[slot] : 0;
}

void kovrainfo_putlstat(kvrtaskt *task, int32_t slot, int64_t value) {
  // The test is written out here because inrange would report without the slot number. The store
  // returns early, so the report below is reached only for a bad slot.
  if (static_cast<uint32_t>(slot) < static_cast<uint32_t>(KOVRAINFO_NUMLSTAT)) {
    task->info.lstat[slot] = value;
    return;
  }
  // This one names the bad slot instead of the generic text.
  kovrasys_stoptask(task, kSrc, __LINE__, "%d", static_cast<int>(slot));
}

double kovrainfo_getdstat(kvrtaskt *task, int32_t slot) {
  return inrange(task, slot, KOVRAINFO_NUMDSTAT, __LINE__) ? task->info.dstat[slot] : 0.0;
}

void kovrainfo_putdstat(kvrtaskt *task, int32_t slot, double value) {
  if (inrange(task, slot, KOVRAINFO_NUMDSTAT, __LINE__)) task->info.dstat[slot] = value;
}

// ---------------------------------------------------------------- exported getters

// A NULL name or output is refused like any other bad argument, before anything else.
#define KOVRAINFO_NONNULL(task, arg) \
  if (!(arg)) return rescode_report_err_null_pointer(kSrc, __LINE__, task, #arg)

// The task is tested first because every later report needs one; a null task therefore gets a bare
// code with no report. On any error the output keeps its old value.
KVRrescode_enum KVR_getdouinf(kvrtask_t task, KVRdinfitem_enum whichdinf, double *dvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, dvalue);
  // The enum is copied to a plain integer because a C caller can pass any number. The unsigned
  // test that follows then refuses negative values too.
  const int32_t item = whichdinf;
  if (static_cast<uint32_t>(item) >= KOVRAINFO_NUMDINF)
    return rescode_report_err_inf_dou_index(kSrc, __LINE__, task, item);
  *dvalue = task->info.dinf[item];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getintinf(kvrtask_t task, KVRiinfitem_enum whichiinf, int32_t *ivalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, ivalue);
  const int32_t item = whichiinf;
  if (static_cast<uint32_t>(item) >= KOVRAINFO_NUMIINF)
    return rescode_report_err_inf_int_index(kSrc, __LINE__, task, item);
  *ivalue = task->info.iinf[item];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getlintinf(kvrtask_t task, KVRliinfitem_enum whichliinf, int64_t *ivalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, ivalue);
  const int32_t item = whichliinf;
  if (static_cast<uint32_t>(item) >= KOVRAINFO_NUMLIINF)
    return rescode_report_err_inf_lint_index(kSrc, __LINE__, task, item);
  *ivalue = task->info.liinf[item];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnadouinf(kvrtask_t task, const char *infitemname, double *dvalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, infitemname);
  KOVRAINFO_NONNULL(task, dvalue);
  int32_t item = 0;
  // The lookup supplies the array index itself, and no range test follows, so the index it gives
  // for a known name must lie within dinf.
  if (!constnames_strtodinfitem(infitemname, &item))
    return rescode_report_err_inf_dou_name(kSrc, __LINE__, task, infitemname);
  *dvalue = task->info.dinf[item];
  return KVR_RES_OK;
}

KVRrescode_enum KVR_getnaintinf(kvrtask_t task, const char *infitemname, int32_t *ivalue) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, infitemname);
  KOVRAINFO_NONNULL(task, ivalue);
  int32_t item = 0;
  if (!constnames_strtoiinfitem(infitemname, &item))
    return rescode_report_err_inf_int_name(kSrc, __LINE__, task, infitemname);
  *ivalue = task->info.iinf[item];
  return KVR_RES_OK;
}

// The three classes are numbered separately, each from 0, so the index found means something only
// together with the same inftype. An unknown name or type leaves the output untouched.
KVRrescode_enum KVR_getinfindex(kvrtask_t task, int32_t inftype, const char *infname,
                                int32_t *infindex) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, infname);
  KOVRAINFO_NONNULL(task, infindex);
  int32_t item = 0;
  switch (inftype) {
    case KVR_INF_LINT_TYPE:
      if (!constnames_strtoliinfitem(infname, &item))
        return rescode_report_err_inf_lint_name(kSrc, __LINE__, task, infname);
      break;
    case KVR_INF_INT_TYPE:
      if (!constnames_strtoiinfitem(infname, &item))
        return rescode_report_err_inf_int_name(kSrc, __LINE__, task, infname);
      break;
    case KVR_INF_DOU_TYPE:
      if (!constnames_strtodinfitem(infname, &item))
        return rescode_report_err_inf_dou_name(kSrc, __LINE__, task, infname);
      break;
    default:
      return rescode_report_err_inf_type(kSrc, __LINE__, task, inftype);
  }
  *infindex = item;
  return KVR_RES_OK;
}

// The caller's buffer must hold KVR_MAX_STR_LEN characters, since the write is bounded by that and
// not by the buffer's real size. The bound includes the ending zero.
KVRrescode_enum KVR_getinfname(kvrtask_t task, int32_t inftype, int32_t whichinf,
                               char *infname) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, infname);
  const char *prefix = nullptr, *name = nullptr;
  switch (inftype) {
    case KVR_INF_LINT_TYPE:
      // The index is tested before the name lookup, so the lookup sees only items that exist.
      if (static_cast<uint32_t>(whichinf) >= KOVRAINFO_NUMLIINF)
        return rescode_report_err_inf_lint_index(kSrc, __LINE__, task, whichinf);
      prefix = "KVR_LIINF_";
      name = constnames_liinfitemtostr(whichinf);
      break;
    case KVR_INF_INT_TYPE:
      if (static_cast<uint32_t>(whichinf) >= KOVRAINFO_NUMIINF)
        return rescode_report_err_inf_int_index(kSrc, __LINE__, task, whichinf);
      prefix = "KVR_IINF_";
      name = constnames_iinfitemtostr(whichinf);
      break;
    case KVR_INF_DOU_TYPE:
      if (static_cast<uint32_t>(whichinf) >= KOVRAINFO_NUMDINF)
        return rescode_report_err_inf_dou_index(kSrc, __LINE__, task, whichinf);
      prefix = "KVR_DINF_";
      name = constnames_dinfitemtostr(whichinf);
      break;
    default:
      return rescode_report_err_inf_type(kSrc, __LINE__, task, inftype);
  }
  // Every item in range has a name; the copy is bounded all the same.
  std::snprintf(infname, KVR_MAX_STR_LEN, "%s%s", prefix, name ? name : "");
  return KVR_RES_OK;
}

// Gives the number of items in a class, so valid indices run from 0 to one less than the result.
KVRrescode_enum KVR_getinfmax(kvrtask_t task, int32_t inftype, int32_t *infmax) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KOVRAINFO_NONNULL(task, infmax);
  switch (inftype) {
    case KVR_INF_DOU_TYPE:
      *infmax = KOVRAINFO_NUMDINF;
      return KVR_RES_OK;
    case KVR_INF_INT_TYPE:
      *infmax = KOVRAINFO_NUMIINF;
      return KVR_RES_OK;
    case KVR_INF_LINT_TYPE:
      *infmax = KOVRAINFO_NUMLIINF;
      return KVR_RES_OK;
    // Unlike the other getters, this one writes its output on an unknown type too: with 0 stored,
    // a loop up to the result runs no steps even if the code is ignored.
    default:
      *infmax = 0;
      return rescode_report_err_inf_type(kSrc, __LINE__, task, inftype);
  }
}
