// The LU object: creation, pools, settings, accessors and work statistics.
#include "lu/ludat.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "cpub/cstr.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "misc/prque.h"

// Owns the LU record and everything hung on it: one block of index arrays sized by the row and
// column limits, six entry pools sized apart by the storage calls, and two sets of work
// statistics. Creation makes no pools, so a capacity has to be set before entries can be stored. A
// change of dimension or pool size marks the factor invalid, and the solves and setting queries
// then refuse it until it is ready again. Calls that can fail return 0 on success, 2 for a
// dimension over its limit, 9 for lack of memory and 15 without a ready factor.
static const char *const kSrc = "src/lu/ludat";

namespace {

// Indexed by task number, so the order must follow the task constants. The longest names have 20
// characters, which with the terminator fill the 21 that ludat_gettaskname passes as its bound.
const char *const kTaskNames[LU_NTASKS] = {
    "Factor input",         "Setup init/input",  "Setup init. arr.",  "Setup transpose",
    "Setup col trian.",     "Setup row trian.",  "Setup col trian. end", "Setup U",
    "Setup L",              "Factor build col",  "Factor pivot",      "Factor search",
    "Factor finalize",      "Update init. sym.", "Update U",          "Update of p",
    "Dense L fw",           "Sparse l fw",       "Dense l bw",        "Sparse l bw",
    "Dense U fw",           "Sparse U fw",       "Dense U bw",        "Sparse U bw",
    "Transpose",            "Setup fir. col. tri.", "Building columns", "Factor setup",
    "Factor resize",        "Final bld.col.",    "Finalize L",        "Factor",
    "Factor move row",      "Factor move col",   "Update numerical",  "Update move row",
    "Update move col",      "Update L core ntri.", "Update U core ntri.", "Update U non tri.",
    "",                     "Update",            "Sparse L fw sym",   "Sparse L fw num",
    "Sparse L updates fw",  "Sparse U fw sym",   "Sparse U fw num",   "Sparse L bw sym",
    "Sparse L bw num",      "Sparse L updates bw", "Sparse U bw sym", "Sparse U bw num",
    "Sparse clean uperm",
};

void resetset(lustatset *s) {
  for (int32_t t = 0; t < LU_NTASKS; ++t) {
    s->count[t] = 0;
    s->pending[t] = 0;
    s->carry[t] = 0;
    s->time[t] = 0.0;
  }
}

// The work of a task, carry * 2^64 + pending.
void taskwork(const lustatset &s, int32_t task, workcount *out) {
  workcount_setu64(out, s.carry[task]);
  if (s.carry[task] != 0) {
    workcount half;
    // 2^64 does not fit in a uint64_t, so the carry is multiplied by 2^32 twice. A carry of 1 with
    // 5 pending gives 2^64 + 5.
    workcount_setu64(&half, uint64_t{1} << 32);
    workcount_mul(out, &half);
    workcount_mul(out, &half);
  }
  workcount_addu64(out, s.pending[task]);
}

// Clears the pool pointers but not wsze, which the callers set to 0 themselves.
void freepools(lu *o) {
  sysenv *sys = o->sys;
  sysenv_free(sys, kSrc, __LINE__, o->valr);
  sysenv_free(sys, kSrc, __LINE__, o->subj);
  sysenv_free(sys, kSrc, __LINE__, o->posc);
  sysenv_free(sys, kSrc, __LINE__, o->valc);
  sysenv_free(sys, kSrc, __LINE__, o->subi);
  sysenv_free(sys, kSrc, __LINE__, o->posr);
  o->valr = o->valc = nullptr;
  o->subj = o->posc = o->subi = o->posr = nullptr;
}

// Also runs when ludat_create fails halfway, so the block or a queue may be missing. The other
// array pointers still point into the freed block afterwards, which is why both callers free the
// record next.
void freearrays(lu *o) {
  sysenv *sys = o->sys;
  freepools(o);
  // udiag heads the one block that holds every array of the record.
  sysenv_free(sys, kSrc, __LINE__, o->udiag);
  o->udiag = o->uthr = nullptr;
  prque_destroy(&o->rowqueue);
  prque_destroy(&o->colqueue);
}

void setdefaults(lu *o) {
  o->droptol = 1e-13;
  o->abspivtol = 1e-8;
  o->relpivtol = 0.01;
  o->tol3 = 1e-6;
  o->tol4 = 1e-14;
  o->tol5 = 1e-14;
  o->tol6 = 1e-12;
  o->pivotmode = 1;
  o->searchlimit = 5;
  o->refactorlimit = 0;
}

}  // namespace

int32_t ludat_create(sysenv *sys, int32_t maxnrow, int32_t maxncol, lu **out) {
  sysenv_assert(sys, kSrc, __LINE__, maxnrow >= 0 && maxncol >= 0 && maxncol >= maxnrow);
  *out = nullptr;
  lu *o = sysenv_callocn<lu>(sys, kSrc, __LINE__, 1);
  if (!o) return 9;
  o->sys = sys;
  o->maxnrow = maxnrow;
  o->maxncol = maxncol;
  o->mlu = 2 * maxnrow;
  const size_t nr = static_cast<size_t>(maxnrow), nc = static_cast<size_t>(maxncol);
  // One block for the arrays: udiag, then the int arrays that start at zero,
  // then those written before they are read (the etas' starts and rows, the
  // U order array), left as they come so that a fresh process touches only
  // the places the factor uses.
  int32_t **const zeroed[] = {&o->lseq,  &o->lseqpos, &o->lfirr, &o->luser,  &o->lfirc,
                              &o->lusec, &o->uperm,   &o->upermf, &o->upermb, &o->uordpos,
                              &o->ufirr, &o->uszer,   &o->uuser, &o->rowseq, &o->q};
  int32_t **const zeroedc[] = {&o->ufirc, &o->uszec, &o->uusec, &o->invq};
  const size_t nzero = std::size(zeroed) * nr + std::size(zeroedc) * nc;
  // Beyond the zeroed arrays come lupdbeg, lupdrow and uord. With 2 rows and 3 columns, 15 row
  // arrays and 4 column arrays make nzero 30 + 12 = 42; the further 5, 4 and 8 make nints 59, and
  // the block is 6 + 30 = 36 doubles.
  const size_t nints = nzero + (2 * nr + 1) + 2 * nr + 4 * nr;
  // nints ints after 3 nr doubles (udiag, then the two threshold arrays,
  // written before they are read), counted in doubles.
  o->udiag = sysenv_allocn<double>(sys, kSrc, __LINE__, 3 * nr + (nints + 1) / 2);
  bool ok = o->udiag != nullptr;
  if (ok) {
    o->uthr = o->udiag + nr;
    // The ints follow the doubles, so both kinds are aligned without padding.
    int32_t *p = reinterpret_cast<int32_t *>(o->udiag + 3 * nr);
    std::memset(o->udiag, 0, sizeof(double) * nr);
    std::memset(p, 0, sizeof(int32_t) * nzero);
    // The two lists must be carved first, because only the first nzero ints were cleared. Each
    // exchange hands out the current place and moves p past the array; an array of length zero
    // gets null instead of the address of its neighbour.
    for (int32_t **a : zeroed) *a = nr > 0 ? std::exchange(p, p + nr) : nullptr;
    for (int32_t **a : zeroedc) *a = nc > 0 ? std::exchange(p, p + nc) : nullptr;
    // One entry more than lupdrow, since eta j lies between lupdbeg[j + 1] and lupdbeg[j]. It
    // therefore exists even with a row limit of 0.
    o->lupdbeg = std::exchange(p, p + 2 * nr + 1);
    o->lupdrow = nr > 0 ? std::exchange(p, p + 2 * nr) : nullptr;
    o->uord = nr > 0 ? std::exchange(p, p + 4 * nr) : nullptr;
  }
  if (ok) o->rowqueue = prque_createshell(sys);
  if (ok) o->colqueue = prque_createshell(sys);
  if (!ok || !o->rowqueue || !o->colqueue) {
    freearrays(o);
    sysenv_free(sys, kSrc, __LINE__, o);
    return 9;
  }
  resetset(&o->cur);
  resetset(&o->cum);
  setdefaults(o);
  o->upermdirty = 1;
  for (int32_t k = 0; k < 33; ++k) o->ufreer[k] = o->ufreec[k] = 0;
  workcount_init(&o->maxwork);
  lutotal_reset(&o->updwork);
  lutotal_reset(&o->facwork);
  *out = o;
  return 0;
}

// Accepts null or a pointer to null, and clears the caller's pointer, so a second call does
// nothing.
void ludat_free(lu **object) {
  if (!object || !*object) return;
  lu *o = *object;
  sysenv *sys = o->sys;
  freearrays(o);
  sysenv_free(sys, kSrc, __LINE__, o);
  *object = nullptr;
}

// The old pools are freed before the new ones are requested, so nothing is carried over and the
// two never exist together. On failure there are no pools and wsze is 0.
int32_t ludat_resizestorage(lu *o, int32_t capacity) {
  // Comes before the size check, so the factor is dropped even when the capacity stays the same
  // and the pools are kept.
  o->factormode = LU_INVALID;
  if (capacity == o->wsze) return 0;
  o->outofspace = 0;
  freepools(o);
  o->wsze = 0;
  if (capacity <= 0) return 0;
  sysenv *sys = o->sys;
  const size_t n = static_cast<size_t>(capacity);
  // Not zeroed: every place is written before it is read (input and fill
  // entries within the slot counts, free-slot links when a slot is freed).
  o->valr = sysenv_allocn<double>(sys, kSrc, __LINE__, n);
  // Each request is made only if the one before it succeeded, so a posr that is not null proves
  // that all six pools exist.
  o->subj = o->valr ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, n) : nullptr;
  o->posc = o->subj ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, n) : nullptr;
  o->valc = o->posc ? sysenv_allocn<double>(sys, kSrc, __LINE__, n) : nullptr;
  o->subi = o->valc ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, n) : nullptr;
  o->posr = o->subi ? sysenv_allocn<int32_t>(sys, kSrc, __LINE__, n) : nullptr;
  if (!o->posr) {
    freepools(o);
    return 9;
  }
  o->wsze = capacity;
  // Empty pools: L fills them from the end downwards and U from 0 upwards.
  o->lbeg = o->lfacbeg = capacity;
  o->uendr = o->uendc = 0;
  return 0;
}

// Remembers only the size, not the entries: after ludat_restorestorage the matrix must be factored
// anew. A second release before the restore would record 0.
void ludat_releasestorage(lu *o) {
  o->savedwsze = o->wsze;
  freepools(o);
  o->wsze = 0;
  o->factormode = LU_INVALID;
}

int32_t ludat_restorestorage(lu *o) { return ludat_resizestorage(o, o->savedwsze); }

// The size asked for is 2n but at least 100, so n = 30 gives 100 and n = 200 gives 400. It is
// formed in 64 bits and cut to INT32_MAX. Pools that already suffice are left alone, together with
// the factor in them.
int32_t ludat_ensurecapacity(lu *o, int32_t n, int32_t factor) {
  const int64_t target = std::max<int64_t>(100, 2 * static_cast<int64_t>(n));
  if (static_cast<int64_t>(o->wsze) >= target * factor) return 0;
  return ludat_resizestorage(o, static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX)));
}

// With 1000 rows and wsze 4000 the base is max(5000, 8000) + 1 = 8001. If both drop flags are set,
// with nzl 400 and nzu 1000, another 400 and 1250 make it 9651. Nothing is resized here.
int32_t ludat_suggestcapacity(lu *o, int32_t *capacity) {
  int64_t c = std::max<int64_t>(5 * static_cast<int64_t>(o->nrow), 2 * static_cast<int64_t>(o->wsze)) + 1;
  if (o->droplwhilefactor) c += o->nzl;
  if (o->dropuwhilefactor) c += o->nzu + o->nzu / 4;
  *capacity = static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
  return 0;
}

int32_t ludat_getstoragesize(const lu *o) { return o->wsze; }
int32_t ludat_getoutofspace(const lu *o) { return o->outofspace; }

int32_t ludat_setnrow(lu *o, int32_t n) {
  // Too large a count is refused before anything changes, so the old dimension and factor survive.
  if (n > o->maxnrow) return 2;
  sysenv_assert(o->sys, kSrc, __LINE__, n >= 0);
  if (n != o->nrow) {
    o->nrow = n;
    o->factormode = LU_INVALID;
    // Cleared here but not in ludat_setncol, as rowseq is one of the arrays sized by rows.
    o->rowseqvalid = 0;
  }
  return 0;
}

int32_t ludat_setncol(lu *o, int32_t n) {
  if (n > o->maxncol) return 2;
  sysenv_assert(o->sys, kSrc, __LINE__, n >= 0);
  if (n != o->ncol) {
    o->ncol = n;
    o->factormode = LU_INVALID;
  }
  return 0;
}

int32_t ludat_getnrow(const lu *o) { return o->nrow; }
int32_t ludat_getncol(const lu *o) { return o->ncol; }
int32_t ludat_getmaxnrow(const lu *o) { return o->maxnrow; }
int32_t ludat_getmaxncol(const lu *o) { return o->maxncol; }
bool ludat_isfactored(const lu *o) { return o && o->factormode == LU_READY; }
void ludat_invalidate(lu *o) { o->factormode = LU_INVALID; }

int32_t ludat_settol(lu *o, int32_t index, double value) {
  switch (index) {
    case LU_TOL_DROP: o->droptol = value; break;
    case LU_TOL_ABSPIV: o->abspivtol = value; break;
    // The one tolerance that is clamped, to the range 1e-4 to 0.9999: 0 is stored as 1e-4 and 2 as
    // 0.9999.
    case LU_TOL_RELPIV: o->relpivtol = std::min(0.9999, std::max(1e-4, value)); break;
    case LU_TOL_3: o->tol3 = value; break;
    case LU_TOL_REPLACE: o->tol4 = value; break;
    case LU_TOL_SOLVEREL: o->tol5 = value; break;
    case LU_TOL_SOLVEABS: o->tol6 = value; break;
    default: sysenv_fatal(o->sys, kSrc, __LINE__, "ltol: %d", index);
  }
  return 0;
}

double ludat_gettol(lu *o, int32_t index) {
  switch (index) {
    case LU_TOL_ABSPIV: return o->abspivtol;
    case LU_TOL_RELPIV: return o->relpivtol;
    case LU_TOL_3: return o->tol3;
    case LU_TOL_REPLACE: return o->tol4;
    // The drop tolerance and the two solve tolerances can be set but have no case here, so asking
    // for them is fatal.
    default: sysenv_fatal(o->sys, kSrc, __LINE__, "%s", "");
  }
}

// The pivot mode, search limit and refactor limit also return to their defaults, because
// setdefaults covers them; the two solve tolerances are kept.
void ludat_resettols(lu *o) {
  if (!o) return;
  const double t5 = o->tol5, t6 = o->tol6;
  setdefaults(o);
  o->tol5 = t5;
  o->tol6 = t6;
}

void ludat_setpivotmode(lu *o, int32_t mode) { o->pivotmode = mode; }
int32_t ludat_getpivotmode(const lu *o) { return o->pivotmode; }

void ludat_setrefactorlimit(lu *o, int32_t which, int32_t n) {
  if (which != 1) sysenv_fatal(o->sys, kSrc, __LINE__, "Unknown treshold");
  o->refactorlimit = std::max(0, n);
}

void ludat_getrefactorlimit(lu *o, int32_t which, int32_t *n) {
  if (which != 1) sysenv_fatal(o->sys, kSrc, __LINE__, "Unknown treshold");
  *n = o->refactorlimit;
}

void ludat_setdroplsetting(lu *o, int32_t flag) { o->droplsetting = flag; }
void ludat_setdropusetting(lu *o, int32_t flag) { o->dropusetting = flag; }

void ludat_setworklimit(lu *o, const workcount *limit) {
  if (limit) {
    o->worklimiton = 1;
    workcount_copy(&o->maxwork, limit);
  } else {
    // Null turns the limit off through the flag alone; maxwork keeps its previous value.
    o->worklimiton = 0;
  }
}

void ludat_settiming(lu *o, int32_t flag) { o->timing = flag != 0; }

void ludat_setprogresscb(lu *o, void *data, lu_progressfn callback) {
  o->progressdata = data;
  o->progresscb = callback;
}

// Reports the last* fields, which the setters above do not touch, so a setting changed since then
// does not show. Any of the three pointers may be null.
int32_t ludat_getfactorsettings(const lu *o, int32_t *mode, double *relpivtol, double *abspivtol) {
  if (o->factormode != LU_READY) return 15;
  if (mode) *mode = o->lastpivotmode;
  if (relpivtol) *relpivtol = o->lastrelpivtol;
  if (abspivtol) *abspivtol = o->lastabspivtol;
  return 0;
}

int32_t ludat_getnumupdates(const lu *o) { return o->numupd; }

void ludat_getupdatestats(const lu *o, int32_t *lsize, int32_t *usize) {
  *lsize = o->wsze - o->lfacbeg;
  // Summed in 64 bits over the rows in use. The diagonal is held apart in udiag and is not
  // counted.
  int64_t s = 0;
  for (int32_t i = 0; i < o->nrow; ++i) s += o->uuser[i];
  *usize = static_cast<int32_t>(s);
}

lustats *ludat_getstatsarea(lu *o) { return &o->stats; }

namespace {
// Nonzero picks the set that runs on since creation, zero the one that lustats_resetcurrent
// clears.
const lustatset &setof(const lu *o, int32_t cumulative) { return cumulative ? o->cum : o->cur; }
void checktask(const lu *o, int32_t task) {
  sysenv_assert(o->sys, kSrc, __LINE__, task >= 0 && task < LU_NTASKS);
}
}  // namespace

void ludat_getworkcount(const lu *o, int32_t task, int32_t cumulative, workcount *out) {
  checktask(o, task);
  taskwork(setof(o, cumulative), task, out);
}

uint64_t ludat_gettaskcount(const lu *o, int32_t task, int32_t cumulative) {
  checktask(o, task);
  return setof(o, cumulative).count[task];
}

void ludat_gettasktime(const lu *o, int32_t task, int32_t cumulative, double *seconds) {
  checktask(o, task);
  *seconds = setof(o, cumulative).time[task];
}

// Adds up every task, including those nested in others: the sparse backward solve with L charges
// its eta work to a task of its own and again within the whole.
void ludat_gettotalwork(const lu *o, int32_t cumulative, workcount *out) {
  workcount_init(out);
  const lustatset &s = setof(o, cumulative);
  for (int32_t t = 0; t < LU_NTASKS; ++t) {
    workcount w;
    taskwork(s, t, &w);
    workcount_add(out, &w);
  }
}

void ludat_gettaskname(const lu *, int32_t task, char *buffer) {
  // A task out of range yields an empty name here, while the other getters assert.
  cstr_copybounded(21, buffer, task >= 0 && task < LU_NTASKS ? kTaskNames[task] : "");
}

void lustats_addtime(lu *o, int32_t task, const double *start, const double *end) {
  double d = 0.0;
  sysenv_elapsed(o->sys, &d, end, start);
  lustats_addseconds(o, task, d);
}

// Times go into both sets at once, so clearing the current one loses nothing from the cumulative
// one.
void lustats_addseconds(lu *o, int32_t task, double seconds) {
  o->cur.time[task] += seconds;
  o->cum.time[task] += seconds;
}

// Leaves cum and updwork as they are.
void lustats_resetcurrent(lu *o) {
  resetset(&o->cur);
  lutotal_reset(&o->facwork);
}

void lustats_gettime(lu *o, double *t) { sysenv_gettime(o->sys, t); }
