/*
 * Checks, stores, changes and reads the bounds of constraints and variables through one set of
 * helpers, with a var flag choosing the class. The list, slice and constant setters each wrap
 * their arguments in a function that yields entry k, and putbounds checks all entries before it
 * stores the first. Storing turns a side beyond the infinity threshold into a missing side of the
 * key, and the getters go by that key when showing values. A single-side change reads the item,
 * derives a new key and goes back through the list setter. Runs can instead be checked and stored
 * in bulk by two separate calls, the check first.
 */
#include "api/kovrabound.h"

#include <cmath>

#include "api/kovra.h"
#include "api/rescode.h"

static const char *const kSrc = "src/api/kovrabound";

namespace {

constexpr double kInfinity = 1.0e30;  // how an infinite side is shown

// The key decides whether a side exists, whatever number is stored for it. A stored lower value
// under an upper-only key is ignored by the getters.
bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

// Meant for report texts; array access keeps the internal index.
int32_t shown(const kvrtaskt *task, int64_t index) {
  return static_cast<int32_t>(kovrasys_userindex(task, index));
}

// Reports the source line of this helper, so the argument name is what tells the callers apart.
KVRrescode_enum nullarg(kvrtaskt *task, const char *name) {
  return rescode_report_err_null_pointer(kSrc, __LINE__, task, name);
}

// One class of items: constraints or variables.
struct boundclass {
  // The pointers refer to the task's own arrays, so a store through this struct changes the task.
  bool var;
  int32_t *bk;
  double *bl, *bu;
  int32_t count;
};

// count is the number of items in use, which the range checks compare with; it is not the capacity
// of the arrays.
boundclass classof(kvrtaskt *task, bool var) {
  taskdata &d = task->data;
  return var ? boundclass{true, d.bkx, d.blx, d.bux, d.numvar}
             : boundclass{false, d.bkc, d.blc, d.buc, d.numcon};
}

// The two thresholds, read at each call.
struct boundlimits {
  // Beyond inf a side counts as missing; from wrn up to inf it is kept but draws a warning.
  double inf, wrn;
};

boundlimits limitsof(const kvrtaskt *task) {
  return {kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_BOUND_INF),
          kovraparam_getdouvalue(task, KVR_DPAR_DATA_TOL_BOUND_WRN)};
}

// index is the item's place in its class. bl and bu are as the caller gave them and may be
// meaningless for a side the key lacks.
struct boundentry {
  int32_t index, bk;
  double bl, bu;
};

// Key and values of one entry, then its warnings; a warning stops only when
// the response handler says so. name and at: the item's name and shown index.
KVRrescode_enum checkvalues(kvrtaskt *task, bool var, const char *name, int32_t at,
                            const boundentry &e, const boundlimits &l) {
  KVRrescode_enum r = KVR_RES_OK;
  // The cast turns a negative key into a large number, so one comparison covers both ends: -1
  // becomes 4294967295 and is rejected.
  if (static_cast<uint32_t>(e.bk) > KVR_BK_RA)
    return rescode_report_err_inv_bkc(kSrc, __LINE__, task, e.bk, var ? "bkx" : "bkc");
  // Rejects infinities as well as NaN, but just for sides the key has. A NaN upper value beside a
  // lower-only key passes, since storing replaces it.
  if (haslower(e.bk) && !std::isfinite(e.bl))
    return rescode_report_err_lower_bound_is_a_nan(kSrc, __LINE__, task);
  if (hasupper(e.bk) && !std::isfinite(e.bu))
    return rescode_report_err_upper_bound_is_a_nan(kSrc, __LINE__, task);
  const char *word = var ? "variable" : "constraint";
  // A constraint fixed at a large value draws one warning of its own.
  bool fixedcon = !var && e.bk == KVR_BK_FX;
  // With wrn 1e8 and inf 1e16, a lower side of -1e9 warns, while -1e17 passes silently because it
  // will be stored as a missing side. A variable fixed at a large value can draw both the lower
  // and the upper warning.
  if (haslower(e.bk) && !fixedcon && std::fabs(e.bl) >= l.wrn && e.bl >= -l.inf)
    r = rescode_report_wrn_large_lo_bound(kSrc, __LINE__, task, e.bl, word, name, at);
  if (r == KVR_RES_OK && hasupper(e.bk) && !fixedcon && std::fabs(e.bu) >= l.wrn && e.bu <= l.inf)
    r = rescode_report_wrn_large_up_bound(kSrc, __LINE__, task, e.bu, word, name, at);
  if (r == KVR_RES_OK && fixedcon && std::fabs(e.bl) >= l.wrn && e.bl >= -l.inf)
    r = rescode_report_wrn_large_con_fx(kSrc, __LINE__, task, name, at, e.bl);
  if (r != KVR_RES_OK) return r;
  // An exact comparison, reached when no warning stopped the entry.
  if (e.bk == KVR_BK_FX && e.bl != e.bu)
    return rescode_report_err_fixed_bound_values(kSrc, __LINE__, task, e.bl, e.bu);
  return KVR_RES_OK;
}

// The index is checked first, because the name lookup and the later store both depend on it.
KVRrescode_enum checkentry(kvrtaskt *task, bool var, const boundentry &e, const boundlimits &l) {
  KVRrescode_enum r = var ? kovradat_checkvaridx(task, "j", e.index)
                          : kovradat_checkconidx(task, "i", e.index);
  if (r != KVR_RES_OK) return r;
  const char *name = var ? kovranam_getvarname(task, e.index) : kovranam_getconname(task, e.index);
  return checkvalues(task, var, name, shown(task, e.index), e, l);
}

// Stores key and values by the key, then drops the sides beyond the
// infinity threshold from the key (the values stay).
void storeentry(const boundclass &c, const boundentry &e, double inf) {
  // Starts from the given values and overwrites the sides the key lacks, so leftovers from the
  // caller do not reach the arrays. A ranged key keeps both values.
  double lo = e.bl, up = e.bu;
  switch (e.bk) {
    case KVR_BK_LO: up = kInfinity; break;
    case KVR_BK_UP: lo = -kInfinity; break;
    // The values of a fixed entry were checked to be equal; one of them serves for both sides.
    case KVR_BK_FX: up = lo; break;
    case KVR_BK_FR: lo = -kInfinity, up = kInfinity; break;
    default: break;
  }
  int32_t bk = e.bk;
  // With inf 1e16, a ranged entry of -1e20 and 5 gets the upper-only key. The stored lower value
  // stays -1e20, yet the getters show -1e30 for it.
  const bool loinf = lo <= -inf, upinf = up >= inf;
  if (bk == KVR_BK_LO && loinf) bk = KVR_BK_FR;
  if (bk == KVR_BK_UP && upinf) bk = KVR_BK_FR;
  if (bk == KVR_BK_FX || bk == KVR_BK_RA) {
    if (loinf && upinf)
      bk = KVR_BK_FR;
    else if (loinf)
      bk = KVR_BK_UP;
    else if (upinf)
      bk = KVR_BK_LO;
  }
  c.bk[e.index] = bk;
  c.bl[e.index] = lo;
  c.bu[e.index] = up;
}

// The setters' core: every entry is checked, then all are stored with the
// status rule of their class.
template <class Entry>
KVRrescode_enum putbounds(kvrtaskt *task, bool var, int32_t num, Entry entry) {
  // Limits are read once, so the check and the store of one call use the same thresholds.
  const boundlimits l = limitsof(task);
  // Storing waits until the whole batch has passed, so a fault in the last entry leaves every
  // bound as it was.
  for (int32_t k = 0; k < num; ++k) {
    KVRrescode_enum r = checkentry(task, var, entry(k), l);
    if (r != KVR_RES_OK) return r;
  }
  const boundclass c = classof(task, var);
  // entry(k) is called a second time here, so it must yield the same values as in the check. When
  // an index occurs twice, the later entry wins.
  for (int32_t k = 0; k < num; ++k) {
    const boundentry e = entry(k);
    // The old key and values are saved before the store overwrites them, because the status rule
    // for constraints needs them.
    const int32_t oldkey = c.bk[e.index];
    const double oldlo = c.bl[e.index], oldup = c.bu[e.index];
    storeentry(c, e, l.inf);
    if (!var) kovrasol_conboundchanged(task, e.index, oldkey, oldlo, oldup);
  }
  // Variables need one notice for the whole batch, where constraints are handled one at a time.
  if (var) kovrasol_primalchanged(task);
  return KVR_RES_OK;
}

KVRrescode_enum putlist(kvrtaskt *task, bool var, int32_t num, const int32_t *sub,
                        const int32_t *bk, const double *bl, const double *bu) {
  // Without a task there is nothing to report through, so the code is returned silently.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  if (num < 0) return kovradat_checkcount(task, num, "num");
  // An empty list needs no arrays, so this comes ahead of the null tests. For variables it still
  // gives the solution notice that a filled list would give.
  if (num < 1) {
    if (var) kovrasol_primalchanged(task);
    return KVR_RES_OK;
  }
  if (!sub) return nullarg(task, "sub");
  if (!bk) return nullarg(task, var ? "bkx" : "bkc");
  if (!bl) return nullarg(task, var ? "blx" : "blc");
  if (!bu) return nullarg(task, var ? "bux" : "buc");
  return putbounds(task, var, num, [&](int32_t k) {
    return boundentry{sub[k], bk[k], bl[k], bu[k]};
  });
}

// Tests the outer ends alone: with 10 items, first 5 and last 3 pass as an empty range, which the
// callers deal with.
KVRrescode_enum checkrange(kvrtaskt *task, bool var, int32_t first, int32_t last) {
  if (first < 0) return rescode_report_err_first(kSrc, __LINE__, task, first);
  if (last > classof(task, var).count) return rescode_report_err_last(kSrc, __LINE__, task, last);
  return KVR_RES_OK;
}

KVRrescode_enum putslice(kvrtaskt *task, bool var, int32_t first, int32_t last,
                         const int32_t *bk, const double *bl, const double *bu) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrange(task, var, first, last);
  // An empty range returns before the null tests and, unlike an empty variable list, sends no
  // solution notice.
  if (r != KVR_RES_OK || first >= last) return r;
  if (!bk) return nullarg(task, var ? "bkx" : "bkc");
  if (!bl) return nullarg(task, var ? "blx" : "blc");
  if (!bu) return nullarg(task, var ? "bux" : "buc");
  // The arrays are relative to the slice: with first 4 and last 7, bk[0] goes to item 4 and bk[2]
  // to item 6.
  return putbounds(task, var, last - first, [&](int32_t k) {
    return boundentry{first + k, bk[k], bl[k], bu[k]};
  });
}

KVRrescode_enum putsliceconst(kvrtaskt *task, bool var, int32_t first, int32_t last, int32_t bk,
                              double bl, double bu) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrange(task, var, first, last);
  if (r != KVR_RES_OK || first >= last) return r;
  // The same key and values are yielded for every item, so a value that warns does so once per
  // item.
  return putbounds(task, var, last - first,
                   [&](int32_t k) { return boundentry{first + k, bk, bl, bu}; });
}

KVRrescode_enum putlistconst(kvrtaskt *task, bool var, int32_t num, const int32_t *sub,
                             int32_t bk, double bl, double bu) {
  // With num below 1 a missing task is accepted here, which differs from putlist.
  if (!task) return num < 1 ? KVR_RES_OK : KVR_RES_ERR_NULL_TASK;
  if (num < 1) return kovradat_checkcount(task, num, "num");
  if (!sub) return nullarg(task, "sub");
  return putbounds(task, var, num, [&](int32_t k) { return boundentry{sub[k], bk, bl, bu}; });
}

// One item as the getters show it.
void readentry(kvrtaskt *task, bool var, int32_t index, int32_t *bk, double *bl, double *bu) {
  // Each output may be NULL. Missing sides read as -1e30 or 1e30 whatever the arrays hold, so
  // these results can differ from the raw values.
  const boundclass c = classof(task, var);
  const int32_t key = c.bk[index];
  if (bk) *bk = key;
  if (bl) *bl = haslower(key) ? c.bl[index] : -kInfinity;
  if (bu) *bu = hasupper(key) ? c.bu[index] : kInfinity;
}

KVRrescode_enum getone(kvrtaskt *task, bool var, int32_t index, int32_t *bk, double *bl,
                       double *bu) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  const char *name = var ? "j" : "i";
  // Both ends are tested before the read, since readentry indexes the arrays without a check.
  if (index < 0) return rescode_report_err_arg_is_too_small(kSrc, __LINE__, task, index, name);
  if (index >= classof(task, var).count)
    return rescode_report_err_arg_is_too_large(kSrc, __LINE__, task, index, name);
  readentry(task, var, index, bk, bl, bu);
  return KVR_RES_OK;
}

KVRrescode_enum getslice(kvrtaskt *task, bool var, int32_t first, int32_t last, int32_t *bk,
                         double *bl, double *bu) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum r = checkrange(task, var, first, last);
  if (r != KVR_RES_OK) return r;
  // An empty range writes nothing and succeeds. The outputs are relative to first, and an offset
  // is added just to those that were given.
  for (int32_t k = first; k < last; ++k)
    readentry(task, var, k, bk ? bk + (k - first) : nullptr, bl ? bl + (k - first) : nullptr,
              bu ? bu + (k - first) : nullptr);
  return KVR_RES_OK;
}

// One side made finite at value, or infinite; the key follows the table
// below, and the result is stored through the list setter.
KVRrescode_enum changeside(kvrtaskt *task, bool var, int32_t index, int32_t lower,
                           int32_t finite, double value) {
  if (!task) return KVR_RES_ERR_NULL_TASK;
  // The index has to be valid before the item is read and its key used to index the tables.
  KVRrescode_enum r = var ? kovradat_checkvaridx(task, "j", index)
                          : kovradat_checkconidx(task, "i", index);
  if (r != KVR_RES_OK) return r;
  const boundlimits l = limitsof(task);
  // A value beyond the threshold counts as infinite even with finite set: with inf 1e16, a lower
  // value of -1e17 removes the lower side.
  const bool fin = finite != 0 && (lower ? value > -l.inf : value < l.inf);
  int32_t key = 0;
  double lo = 0.0, up = 0.0;
  // Reads the item as the getters show it, so a missing side enters as -1e30 or 1e30 and a fixed
  // item with both sides equal.
  readentry(task, var, index, &key, &lo, &up);
  KVRrescode_enum warned = KVR_RES_OK;
  if (fin && std::fabs(value) >= l.wrn) {
    const char *word = var ? "variable" : "constraint";
    const char *name = var ? kovranam_getvarname(task, index) : kovranam_getconname(task, index);
    warned = lower ? rescode_report_wrn_large_lo_bound(kSrc, __LINE__, task, value, word, name,
                                                       shown(task, index))
                   : rescode_report_wrn_large_up_bound(kSrc, __LINE__, task, value, word, name,
                                                       shown(task, index));
  }
  // New key by current key (LO, UP, FX, FR, RA) and by the side and its kind.
  static const int32_t lowerfinite[] = {KVR_BK_LO, KVR_BK_RA, KVR_BK_RA, KVR_BK_LO, KVR_BK_RA};
  // A fixed item at 3 whose lower side is removed becomes upper-only at 3. Given a finite lower
  // value of 1 instead, it becomes ranged from 1 to 3.
  static const int32_t lowerinf[] = {KVR_BK_FR, KVR_BK_UP, KVR_BK_UP, KVR_BK_FR, KVR_BK_UP};
  static const int32_t upperfinite[] = {KVR_BK_RA, KVR_BK_UP, KVR_BK_RA, KVR_BK_UP, KVR_BK_RA};
  static const int32_t upperinf[] = {KVR_BK_LO, KVR_BK_FR, KVR_BK_LO, KVR_BK_FR, KVR_BK_LO};
  const bool had = lower ? haslower(key) : hasupper(key);
  const double current = lower ? lo : up;
  // Setting a side to the value it already has skips the store, and with it the solution notices.
  // A ranged item with equal sides is let through, so that it can become fixed below.
  if (fin && had && value == current && !(key == KVR_BK_RA && lo == up)) return warned;
  int32_t bk = lower ? (fin ? lowerfinite : lowerinf)[key] : (fin ? upperfinite : upperinf)[key];
  // The opposite side keeps the value that was read.
  if (lower)
    lo = fin ? value : -kInfinity;
  else
    up = fin ? value : kInfinity;
  // Moving the lower side of a range from 1 to 3 up to 3 makes it a fixed item.
  if (bk == KVR_BK_RA && lo == up) bk = KVR_BK_FX;
  // Going through putlist repeats the checks, applies the infinity threshold and triggers the
  // status rule of the class.
  return putlist(task, var, 1, &index, &bk, &lo, &up);
}

}  // namespace

// ---------------------------------------------------------------- internal

int32_t *kovradat_getbkc(kvrtaskt *task) { return task->data.bkc; }
// These getters hand out the raw arrays. A number there counts only if the key has that side, and
// writing through the pointer bypasses the checks, the key adjustment and the solution notices of
// the setters.
double *kovradat_getblc(kvrtaskt *task) { return task->data.blc; }
double *kovradat_getbuc(kvrtaskt *task) { return task->data.buc; }
int32_t *kovradat_getbkx(kvrtaskt *task) { return task->data.bkx; }
double *kovradat_getblx(kvrtaskt *task) { return task->data.blx; }
double *kovradat_getbux(kvrtaskt *task) { return task->data.bux; }

// Stores entries exactly as given, with no check of task, indices, keys or values and no infinity
// threshold. The caller must pass valid indices and keys that already agree with their values.
KVRrescode_enum kovradat_putvarboundlistfast(kvrtaskt *task, int32_t n, const int32_t *sub,
                                             const int32_t *bk, const double *bl,
                                             const double *bu) {
  taskdata &d = task->data;
  for (int32_t k = 0; k < n; ++k) {
    d.bkx[sub[k]] = bk[k];
    d.blx[sub[k]] = bl[k];
    d.bux[sub[k]] = bu[k];
  }
  // Takes the place of the setters' notice: problem and solution status become unknown for every
  // solution type, even when n is 0.
  for (int32_t w = 0; w < KOVRASOL_TYPES; ++w) {
    kovrasol_putprosta(task, w, KVR_PRO_STA_UNKNOWN);
    kovrasol_putsolsta(task, w, KVR_SOL_STA_UNKNOWN);
  }
  return KVR_RES_OK;
}

// Checks without storing. origin is added to the position for the index shown in reports, and
// entries are reported with an empty name.
KVRrescode_enum kovrabound_checkrun(kvrtaskt *task, int32_t var, int32_t num, int64_t origin,
                                    const int32_t *bk, const double *bl, const double *bu) {
  const boundlimits l = limitsof(task);
  // A run of entries that draw no report, the common case, is seen in one
  // lean pass: a valid key, its finite sides below the warning threshold
  // (NaN fails the test), a fixed key with equal sides. From the first
  // other entry on, the checks go entry by entry and report the first fault.
  constexpr uint32_t lower = (1u << KVR_BK_LO) | (1u << KVR_BK_FX) | (1u << KVR_BK_RA);
  constexpr uint32_t upper = (1u << KVR_BK_UP) | (1u << KVR_BK_FX) | (1u << KVR_BK_RA);
  int32_t plain = 0;
  for (; plain < num; ++plain) {
    const uint32_t key = static_cast<uint32_t>(bk[plain]);
    // Must come before the shift, which is undefined for a count of 32 or more.
    if (key > KVR_BK_RA) break;
    const uint32_t bit = 1u << key;
    if ((bit & lower) && !(std::fabs(bl[plain]) < l.wrn)) break;
    if ((bit & upper) && !(std::fabs(bu[plain]) < l.wrn)) break;
    if (key == KVR_BK_FX && bl[plain] != bu[plain]) break;
  }
  // Entries before plain are known to draw no report and are skipped. If entry 3 of 5 has an
  // invalid key, checking resumes at 3 and reports it. An entry that left the lean pass may still
  // be accepted here, and the loop then goes on.
  for (int32_t k = plain; k < num; ++k) {
    const KVRrescode_enum r = checkvalues(task, var != 0, "", static_cast<int32_t>(k + origin),
                                          {k, bk[k], bl[k], bu[k]}, l);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// storeentry for a run of checked entries, without a branch on the key: the
// sides the key has, as given (a fixed key's upper side is its lower one),
// the others infinite; the key then names the sides within the threshold.
void kovrabound_storerun(kvrtaskt *task, int32_t var, int32_t num, const int32_t *bk,
                         const double *bl, const double *bu) {
  // The run fills items 0 to num - 1 of the class. Keys are not checked again, so
  // kovrabound_checkrun has to have accepted them, and no solution status is touched.
  const boundclass c = classof(task, var != 0);
  const double inf = limitsof(task).inf;
  constexpr uint32_t lower = (1u << KVR_BK_LO) | (1u << KVR_BK_FX) | (1u << KVR_BK_RA);
  constexpr uint32_t upper = (1u << KVR_BK_UP) | (1u << KVR_BK_FX) | (1u << KVR_BK_RA);
  for (int32_t k = 0; k < num; ++k) {
    const int32_t key = bk[k];
    const uint32_t bit = 1u << key;
    const double lo = (bit & lower) ? bl[k] : -kInfinity;
    // A fixed key takes lo, which makes both sides equal by construction.
    const double up = key == KVR_BK_FX ? lo : (bit & upper) ? bu[k] : kInfinity;
    // With inf 1e16, a range of -1e20 to 4 gives haslo false and hasup true, hence the upper-only
    // key, while -1e20 stays in the array.
    const bool haslo = (bit & lower) && lo > -inf, hasup = (bit & upper) && up < inf;
    // Fixed survives only if both sides are within the threshold; otherwise the key names the side
    // that is left.
    const int32_t both = key == KVR_BK_FX ? KVR_BK_FX : KVR_BK_RA;
    c.bk[k] = haslo ? (hasup ? both : KVR_BK_LO) : (hasup ? KVR_BK_UP : KVR_BK_FR);
    c.bl[k] = lo;
    c.bu[k] = up;
  }
}

// ---------------------------------------------------------------- exported

KVRrescode_enum KVR_putconboundlist(kvrtask_t task, int32_t num, const int32_t *sub,
                                    const int32_t *bkc, const double *blc, const double *buc) {
  return putlist(task, false, num, sub, bkc, blc, buc);
}

KVRrescode_enum KVR_putvarboundlist(kvrtask_t task, int32_t num, const int32_t *sub,
                                    const int32_t *bkx, const double *blx, const double *bux) {
  return putlist(task, true, num, sub, bkx, blx, bux);
}

KVRrescode_enum KVR_putconbound(kvrtask_t task, int32_t i, int32_t bkc, double blc, double buc) {
  // One item is a list of length 1, with the by-value arguments serving as the arrays, so single
  // and list setters share their checks.
  return putlist(task, false, 1, &i, &bkc, &blc, &buc);
}

KVRrescode_enum KVR_putvarbound(kvrtask_t task, int32_t j, int32_t bkx, double blx, double bux) {
  return putlist(task, true, 1, &j, &bkx, &blx, &bux);
}

KVRrescode_enum KVR_putconboundslice(kvrtask_t task, int32_t first, int32_t last,
                                     const int32_t *bkc, const double *blc, const double *buc) {
  return putslice(task, false, first, last, bkc, blc, buc);
}

KVRrescode_enum KVR_putvarboundslice(kvrtask_t task, int32_t first, int32_t last,
                                     const int32_t *bkx, const double *blx, const double *bux) {
  return putslice(task, true, first, last, bkx, blx, bux);
}

KVRrescode_enum KVR_putconboundsliceconst(kvrtask_t task, int32_t first, int32_t last,
                                          int32_t bkc, double blc, double buc) {
  // last is exclusive, here as in the other slice calls.
  return putsliceconst(task, false, first, last, bkc, blc, buc);
}

KVRrescode_enum KVR_putvarboundsliceconst(kvrtask_t task, int32_t first, int32_t last,
                                          int32_t bkx, double blx, double bux) {
  return putsliceconst(task, true, first, last, bkx, blx, bux);
}

KVRrescode_enum KVR_putconboundlistconst(kvrtask_t task, int32_t num, const int32_t *sub,
                                         int32_t bkc, double blc, double buc) {
  return putlistconst(task, false, num, sub, bkc, blc, buc);
}

KVRrescode_enum KVR_putvarboundlistconst(kvrtask_t task, int32_t num, const int32_t *sub,
                                         int32_t bkx, double blx, double bux) {
  return putlistconst(task, true, num, sub, bkx, blx, bux);
}

KVRrescode_enum KVR_chgconbound(kvrtask_t task, int32_t i, int32_t lower, int32_t finite,
                                double value) {
  // A nonzero lower picks the lower side, zero the upper one. With finite 0 the value is ignored
  // and the side is removed.
  return changeside(task, false, i, lower, finite, value);
}

KVRrescode_enum KVR_chgvarbound(kvrtask_t task, int32_t j, int32_t lower, int32_t finite,
                                double value) {
  return changeside(task, true, j, lower, finite, value);
}

KVRrescode_enum KVR_getconbound(kvrtask_t task, int32_t i, int32_t *bk, double *bl, double *bu) {
  // Outputs the caller does not need may be NULL.
  return getone(task, false, i, bk, bl, bu);
}

KVRrescode_enum KVR_getvarbound(kvrtask_t task, int32_t i, int32_t *bk, double *bl, double *bu) {
  return getone(task, true, i, bk, bl, bu);
}

KVRrescode_enum KVR_getconboundslice(kvrtask_t task, int32_t first, int32_t last, int32_t *bk,
                                     double *bl, double *bu) {
  return getslice(task, false, first, last, bk, bl, bu);
}

KVRrescode_enum KVR_getvarboundslice(kvrtask_t task, int32_t first, int32_t last, int32_t *bk,
                                     double *bl, double *bu) {
  // Each given array needs room for last - first entries, and entry 0 belongs to variable first.
  return getslice(task, true, first, last, bk, bl, bu);
}
