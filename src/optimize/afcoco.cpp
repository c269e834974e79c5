/*
 * Keeps the items in parallel arrays indexed by item number, with each item's index list as a
 * slice of one shared pool. The three append functions go through appendslot, which takes the next
 * slot and the next stretch of pool from the counters num and poolfree; appending never enlarges
 * anything, so afcoco_grow has to run first when room is short. Copying replays the appends into a
 * new collection of equal capacity. The sys and mathenv pointers are kept for later allocation and
 * release, so both must outlive the collection.
 */
#include "optimize/afcoco.h"

#include <algorithm>

#include "cpub/bitvec.h"
#include "cpub/sysenv.h"
#include "math/mathenv.h"
#include "misc/depri.h"

static const char *const kSrc = "src/optimize/afcoco";

namespace {

// Types 10 and 11 are the ones whose par slot may own a record; freeing and copying both branch on
// this.
bool haspar(uint32_t type) { return type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW; }

// The item arrays of one capacity; all or none.
struct ItemArrays {
  int64_t *n = nullptr, *offset = nullptr;
  uint32_t *type = nullptr, *active = nullptr;
  afcoco_par **par = nullptr;

  // A false return can leave some arrays allocated, so the caller must then call release. Capacity
  // 0 succeeds with every pointer null.
  bool make(sysenv *sys, int64_t cap) {
    if (cap == 0) return true;
    n = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
    type = sysenv_allocn<uint32_t>(sys, kSrc, __LINE__, cap);
    active = sysenv_callocn<uint32_t>(sys, kSrc, __LINE__, bitvec_words(cap));
    offset = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, cap);
    par = sysenv_callocn<afcoco_par *>(sys, kSrc, __LINE__, cap);
    return n && type && active && offset && par;
  }
  void release(sysenv *sys) {
    sysenv_free(sys, kSrc, __LINE__, n);
    sysenv_free(sys, kSrc, __LINE__, type);
    sysenv_free(sys, kSrc, __LINE__, active);
    sysenv_free(sys, kSrc, __LINE__, offset);
    sysenv_free(sys, kSrc, __LINE__, par);
    *this = ItemArrays{};
  }
};

// Fills slot num; the list is written by the caller at the returned position.
int64_t *appendslot(afcoco *acc, uint32_t type, int64_t n, afcoco_par *par) {
  sysenv *sys = acc->sys;
  sysenv_assert(sys, kSrc, __LINE__, type < AFCOCO_NUMTYPES);
  sysenv_assert(sys, kSrc, __LINE__, n >= afcoco_mindim(type));
  sysenv_assert(sys, kSrc, __LINE__, acc->num < acc->maxnum);
  sysenv_assert(sys, kSrc, __LINE__, acc->poolfree >= n);
  const int64_t k = acc->num;
  acc->type[k] = type;
  acc->n[k] = n;
  acc->par[k] = par;
  bitvec_setbit(acc->active, k);
  // The used length of the pool is the next free position, so it is read before poolfree drops.
  // With poolcap 10 and poolfree 6 the list starts at 4, and n = 3 leaves poolfree at 3.
  acc->offset[k] = acc->poolcap - acc->poolfree;
  acc->poolfree -= n;
  acc->num += 1;
  return acc->pool + acc->offset[k];
}

}  // namespace

int64_t afcoco_mindim(uint32_t type) {
  // Indexed by type number, so the entries must stay in enum order: type 7 gives 2, type 8 gives
  // 3. Types 12 and 13 need 2 because their weight 1/(n-1) is undefined at n = 1.
  static const int64_t mindim[AFCOCO_NUMTYPES] = {0, 0, 0, 0, 0, 0, 0, 2, 3, 3, 1, 1, 2, 2};
  return type < AFCOCO_NUMTYPES ? mindim[type] : 0;
}

afcoco *afcoco_create(sysenv *sys, mathenv *menv, int64_t numvar, int64_t maxnum,
                      int64_t poolcap) {
  sysenv_assert(sys, kSrc, __LINE__, maxnum >= 0 && poolcap >= 0);
  auto *acc = sysenv_callocn<afcoco>(sys, kSrc, __LINE__, 1);
  if (!acc) return nullptr;
  acc->sys = sys;
  acc->mathenv = menv;
  acc->numvar = numvar;
  ItemArrays items;
  int64_t *pool = poolcap > 0 ? sysenv_allocn<int64_t>(sys, kSrc, __LINE__, poolcap) : nullptr;
  // Nothing is attached to acc yet, so a failure here releases the pieces one by one instead of
  // going through afcoco_free.
  if (!items.make(sys, maxnum) || (poolcap > 0 && !pool)) {
    items.release(sys);
    sysenv_free(sys, kSrc, __LINE__, pool);
    sysenv_free(sys, kSrc, __LINE__, acc);
    return nullptr;
  }
  acc->maxnum = maxnum;
  acc->n = items.n;
  acc->type = items.type;
  acc->active = items.active;
  acc->offset = items.offset;
  acc->par = items.par;
  acc->pool = pool;
  acc->poolcap = acc->poolfree = poolcap;
  return acc;
}

void afcoco_free(afcoco **pacc) {
  if (!pacc || !*pacc) return;
  afcoco *acc = *pacc;
  sysenv *sys = acc->sys;
  for (int64_t k = 0; k < acc->num; ++k) {
    // appendslot stores par as given, so a record passed with any type other than 10 or 11 is
    // fatal here.
    if (haspar(acc->type[k]))
      afcoco_freepar(acc, &acc->par[k]);
    else
      sysenv_assert(sys, kSrc, __LINE__, acc->par[k] == nullptr);
  }
  // Initialised by position: the order must match the member declarations, and swapping two
  // pointers of the same type would still compile.
  ItemArrays items{acc->n, acc->offset, acc->type, acc->active, acc->par};
  items.release(sys);
  sysenv_free(sys, kSrc, __LINE__, acc->pool);
  sysenv_free(sys, kSrc, __LINE__, acc);
  *pacc = nullptr;
}

// Null values give zero exponents, which afcoco_setpar can fill later. With n = 0 the record
// exists but val stays null.
afcoco_par *afcoco_newpar(afcoco *acc, int64_t n, const double *values) {
  sysenv *sys = acc->sys;
  sysenv_assert(sys, kSrc, __LINE__, n >= 0);
  auto *par = sysenv_callocn<afcoco_par>(sys, kSrc, __LINE__, 1);
  if (!par) return nullptr;
  par->n = n;
  if (n > 0) {
    par->val = mathenv_allocdbl(acc->mathenv, kSrc, __LINE__, n);
    if (!par->val) {
      sysenv_free(sys, kSrc, __LINE__, par);
      return nullptr;
    }
    if (values)
      std::copy_n(values, n, par->val);
    else
      std::fill_n(par->val, n, 0.0);
  }
  return par;
}

void afcoco_freepar(afcoco *acc, afcoco_par **par) {
  if (!par || !*par) return;
  mathenv_freedbl(acc->mathenv, kSrc, __LINE__, &(*par)->val);
  sysenv_free(acc->sys, kSrc, __LINE__, *par);
  *par = nullptr;
}

// Reads par->n values; the length is fixed when the record is made.
void afcoco_setpar(afcoco *, afcoco_par *par, const double *values) {
  if (par->n > 0) std::copy_n(values, par->n, par->val);
}

void afcoco_append(afcoco *acc, uint32_t type, int64_t n, afcoco_par *par, const int64_t *idx) {
  int64_t *dst = appendslot(acc, type, n, par);
  if (n > 0) std::copy_n(idx, n, dst);
}

void afcoco_append32(afcoco *acc, int32_t type, int32_t n, afcoco_par *par, const int32_t *idx) {
  // A negative type turns into a huge unsigned number and fails the range assertion in appendslot.
  int64_t *dst = appendslot(acc, static_cast<uint32_t>(type), n, par);
  for (int32_t t = 0; t < n; ++t) dst[t] = idx[t];
}

void afcoco_appendrange(afcoco *acc, int32_t type, int64_t n, afcoco_par *par, int64_t first) {
  sysenv_assert(acc->sys, kSrc, __LINE__, n > 0);
  int64_t *dst = appendslot(acc, static_cast<uint32_t>(type), n, par);
  for (int64_t t = 0; t < n; ++t) dst[t] = first + t;
}

// The pointer goes stale when afcoco_grow replaces the pool.
int64_t *afcoco_getidx(afcoco *acc, int64_t k) { return acc->pool + acc->offset[k]; }

int32_t afcoco_isactive(const afcoco *acc, int64_t k) {
  sysenv_assert(acc->sys, kSrc, __LINE__, k < acc->num);
  return bitvec_test(acc->active, k);
}

void afcoco_deactivate(afcoco *acc, int64_t k) {
  sysenv *sys = acc->sys;
  sysenv_assert(sys, kSrc, __LINE__, k < acc->num);
  // Switching off an item twice is fatal. Its slot and index list stay in place.
  sysenv_assert(sys, kSrc, __LINE__, k >= 0 && bitvec_test(acc->active, k));
  bitvec_clearbit(acc->active, k);
}

int32_t afcoco_grow(afcoco *acc, int64_t a, int64_t b) {
  sysenv *sys = acc->sys;
  if (acc->num + a > acc->maxnum) {
    // At least doubles, and always fits a more items because num never exceeds maxnum: capacity 4
    // with a = 2 becomes 8, with a = 10 it becomes 14.
    const int64_t cap = acc->maxnum + std::max(acc->maxnum, a);
    ItemArrays items;
    if (!items.make(sys, cap)) {
      items.release(sys);
      return 0;
    }
    const int64_t num = acc->num;
    std::copy_n(acc->n, num, items.n);
    std::copy_n(acc->offset, num, items.offset);
    std::copy_n(acc->par, num, items.par);
    std::copy_n(acc->type, num, items.type);
    bitvec_copy(num, acc->active, items.active);
    ItemArrays old{acc->n, acc->offset, acc->type, acc->active, acc->par};
    old.release(sys);
    acc->n = items.n;
    acc->offset = items.offset;
    acc->type = items.type;
    acc->active = items.active;
    acc->par = items.par;
    acc->maxnum = cap;
  }
  // If the pool allocation below fails, item arrays enlarged above are kept; they are already
  // consistent with maxnum.
  if (acc->poolfree >= b) return 1;
  const int64_t cap = acc->poolcap + std::max(acc->poolcap, b);
  int64_t *pool = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, cap);
  if (!pool) return 0;
  // The lists are packed from 0: one copy keeps every offset.
  std::copy_n(acc->pool, acc->poolcap - acc->poolfree, pool);
  sysenv_free(sys, kSrc, __LINE__, acc->pool);
  acc->pool = pool;
  // Uses the old poolcap, so it must precede the next assignment. With poolcap 10, poolfree 2 and
  // b = 5, the new capacity is 20 and poolfree 12; the used length stays 8.
  acc->poolfree += cap - acc->poolcap;
  acc->poolcap = cap;
  return 1;
}

afcoco *afcoco_copy(const afcoco *src) {
  afcoco *acc = afcoco_create(src->sys, src->mathenv, src->numvar, src->maxnum, src->poolcap);
  if (!acc) return nullptr;
  for (int64_t k = 0; k < src->num; ++k) {
    afcoco_par *par = nullptr;
    if (haspar(src->type[k]) && src->par[k]) {
      par = afcoco_newpar(acc, src->par[k]->n, src->par[k]->val);
      if (!par) {
        afcoco_free(&acc);
        return nullptr;
      }
    }
    // Equal capacities mean no growth is needed, and appending in item order reproduces each
    // offset. The new item owns par from here on, so a later failure frees it through afcoco_free.
    afcoco_append(acc, src->type[k], src->n[k], par, src->pool + src->offset[k]);
    // Appending sets the active bit, so inactive items are switched off again afterwards.
    if (!bitvec_test(src->active, k)) afcoco_deactivate(acc, k);
  }
  return acc;
}

void afcoco_print(afcoco *acc) {
  sysenv *sys = acc->sys;
  sysenv_printf(sys, "AFCOCO. num: %ld\n", static_cast<long>(acc->num));
  for (int64_t k = 0; k < acc->num; ++k) {
    sysenv_printf(sys, "Type: %d n: %ld Is active: %d\n", static_cast<int>(acc->type[k]),
                  static_cast<long>(acc->n[k]), bitvec_test(acc->active, k));
    depri_printvec_i64(sys, "", acc->n[k], afcoco_getidx(acc, k));
  }
}
