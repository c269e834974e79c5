/*
 * Builds and releases the factor object, holds its options and statistics, and cuts A into chunks
 * for the parallel products. Creation fills a zeroed record and installs the operation table,
 * through which callers then reach set-up, factorization, solves and products implemented
 * elsewhere. Those operations report back through the shared arrays of counters and timers, which
 * the event callback is handed directly and which the getters and the printed summary read.
 * Options and the callback belong between creation and the first operation, and the release ends
 * the life of every array the record owns.
 */
#include "homo/ipfac.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/spsymp.h"
#include "homo/ipfaclin.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfacnum.h"
#include "homo/ipfacsetup.h"
#include "math/spaat.h"
#include "math/spchol.h"

namespace {

// Handed with __LINE__ to the allocation and assertion calls, to tell them where a request came
// from.
const char *const kSrc = "src/homo/ipfac";

// Bounds of c runs over n vectors holding about t entries each.
void splitruns(const spmat *store, int32_t n, int64_t t, int32_t c, int32_t *bounds) {
  // The next bound to write. Bound 0 is fixed at 0, and the scan stops at c because the last bound
  // is n whatever the counts are.
  int32_t open = 1;
  int64_t sum = 0;
  bounds[0] = 0;
  for (int32_t j = 0; j < n && open < c; ++j) {
    sum += store->ptre[j] - store->ptrb[j];
    // A run closes after the vector that brings it to t entries, so a vector is never cut and a
    // run may exceed t. With five vectors of 3 entries, t = 5 and c = 3, the sums reach 6 after
    // vectors 1 and 3, which gives the bounds 0, 2, 4, 5.
    if (sum >= t) {
      bounds[open++] = j + 1;
      sum = 0;
    }
  }
  // Bounds that were not reached become n, so surplus runs are empty: one vector of 20 entries
  // with t = 5 and c = 4 gives 0, 1, 1, 1, 1. This also covers n = 0, where all bounds are 0.
  for (int32_t k = open; k <= c; ++k) bounds[k] = n;
}

// The position in the list is the timer number, so an entry may not be inserted or dropped without
// renumbering: IPFAC_TIMER_AX and IPFAC_TIMER_ATY name the last two, and the rate table of the
// summary uses fixed positions too. A null entry prints as its number.
const char *const kTimerNames[IPFAC_NUMTIMERS] = {
    nullptr, "Factor", "Solve", "Schur", "hat Schur", ".hat Schur ext A", ".hat Schur sp.",
    "hat Schur pc", "hat Schur AW", "hat Schur pull", "hat Schur push build", "hat Schur push",
    "hat Schur push sub den", "hat Schur push sub den mul", "hat Schur push sub den store",
    "hat Schur push sub spa", "bar Schur", "  ipattern", "  dpattern", "  bar Schur H",
    "  bar Schur Z", "  bar Schur de. tab", "  bar Schur sp. tab", "  bar Schur upd.",
    "  bar Schur pattern", "  bar Schur store", "Factor sparse L", ". update last",
    ". factor last", "Factor Ax", "Factor dense (low rank)", "  dense dota", "  dota load",
    nullptr, nullptr, "  dota^T * dota", "    pull", "    push", "      sparse nearly dense",
    "      sparse dense", "        load", "        syrk", "    push dense", "    final",
    "      setup", "      dotl", "  dotL", "dotL init", "    factor", "hatLd init",
    "hatLd factor", "Factor dense W", "Factor dense L", "Factor tau part", "Factor tau A mul.",
    "Factor tau dense", "Factor tau part solve", "Factor tau part BV", "Setup", ".Symbolic AW",
    " Setup factor", "   init", ".. analyze", ".. setup", "   Schur", "   sym. schur",
    "    A trans", "   estimate cost", "   dense", "  finalize", "..Factor setup ana. dup.",
    "..Factor setup init.", "Setup hat Schur", "  permute", "  ext A", ".. transpose",
    "..Factor setup hat Schur PC", "...Factor setup hat Schur PC extract",
    "...Factor setup hat Schur PC sym. syrk", "...Factor setup hat Schur PC make syrk",
    "...Factor setup hat Schur PC num syrk", "...Factor setup hat Schur PC num store",
    "  raw (spaat)", "...Factor setup hat Schur PC finalize", "Setup sparse L",
    ". analyze (spchol)", ". setup (spchol)", "Factor setup dense det.",
    "...Factor setup dense det. DC", "...Factor setup dense det. CG",
    "...Factor setup dense det. GP", "..Factor setup order", "... ML ord.",
    ".... ml ord. only. ", ".... ml ord. eva.", nullptr, "... GP ord.", nullptr, nullptr,
    "Setup BV", "..Factor setup finalize", "Setup symbolic schur", "  preorder",
    "  to col major", "  pre transpose", "  symbolic nzs", "  symbolic sparsity", "  transpose",
    "Dense setup", ".Dense setup data struc.", "Setup dotA", ". B init", ". B", ". B perm",
    ". solve symbolic", ". transpose", ". analyze solve", ". in A", "Setup dotA'*dotA",
    "Sparse solve W", "Sparse solve *", "Sparse solve A*x", "Sparse solve A'*y",
    "Sparse solve dotA*x", "Sparse solve dotA'*y", "Sparse solve dotL solves",
    "Sparse solve dotL' solves", "Sparse solve pre", "Sparse solve post", "Sparse solve L",
    "Sparse solve * D", "Sparse solve L^T", "Dense solve * L", "Dense solve * L^T",
    "Dense solve * BV", "Dense solve * BV'", "Solve refine", "barW*barX ",
    "[barA;barC]*barW*barX ", nullptr, nullptr, "AX", "ATY"};

// Indexed like istat; null entries are labelled by their index in parentheses.
const char *const kIstatNames[IPFAC_NUMISTAT] = {
    nullptr, "Factor sparse dimension", "Schur num. dup", "Schur num. blks", "Schur min blk dim",
    "Schur max blk dim", "L  dim", "# ml L dense", "ml L height", "GP L height", "GP tried",
    "GP employed", "Schur# singular", "Factor dense dimension", "Num dense columns from A",
    "Num dup. dense columns from A", "Num dense columns from W", nullptr,
    "#diag boosts in the last fac."};

const char *const kLstatNames[IPFAC_NUMLSTAT] = {
    nullptr, "Schur nz", "ML sparse L nz", "GP sparse L nz", "GP saved L nz", "Sparse L nz",
    nullptr, nullptr, "dotA nz before", "dotA nz after", "hatL^d nz", "Factor nz before",
    "Factor nz after", nullptr};

// Indexed like flops. The rate table in ipfac_printsummary refers to positions 23, 25, 26 and 27.
const char *const kFlopsNames[IPFAC_NUMFLOPS] = {
    nullptr, nullptr, "Factor flops", "Solve flops", "Setup hat Schur flops", "Schur flops",
    "hat Schur flops", "hat Schur pull flops", "hat Schur push flops", "hat Schur push den flops",
    "hat Schur push spa flops", "hat Schur dup flops", "hat Schur dup. sav. flops",
    "hat Schur aw flops", "hat Schur au flops", "hat Schur av flops", "bar Schur flops",
    "Factor tau flops", "Sparse L flops", ". update last super flops",
    ". factor last super flops", ". external", "Factor dense total", "  dota flops",
    "  dotL flops", ".dota'*dota flops", ".. pull flops", ".. push flops", "dotL init. flops",
    "    dotL11 factor flops", "    dotL21 factor flops", "    dotL22 factor flops",
    "dotA flops", "dotA multiply flops", "  dotA'*dotA flops", "solve udate dense",
    "ML sparse L flops", "GP dense L flops", nullptr};

// Indexed like ptime and pcount, which share one label per step.
const char *const kPtimeNames[IPFAC_NUMPTIME] = {
    nullptr, "bar schur", "  update", "    expand W", "    singletons", "    init E pattern",
    "    update E pattern", "    sparse", "      compressed E", "      WBARAIJWT",
    "        hatF", "        hatG", "        syr2k", "      dot", "    dense",
    "      compressed E", "      WBARAIJWT", "      hatF", "        hatG", "        syr2k",
    "      dot", "    permute", "    allocate", "    free", "  push", nullptr, nullptr, nullptr};

// Label of a statistic: its name, or its index in parentheses.
void statlabel(const char *name, int32_t k, char *buf) {
  // The buffer must hold 128 characters; a longer name would be cut there, still with its
  // terminator.
  if (name)
    std::snprintf(buf, 128, "%s", name);
  else
    std::snprintf(buf, 128, "(%d)", k);
}

// Smallest c with 10^c >= v, 0 below 2.
int32_t decdigits(int64_t v) {
  // Example: 1000 gives 3, since p runs 1, 10, 100, 1000, while 1001 needs one more step and gives
  // 4.
  if (v < 2) return 0;
  int32_t c = 0;
  int64_t p = 1;
  while (p < v) {
    ++c;
    // Stops before p * 10 can overflow. For v above 10^18 the count has by then reached 19, which
    // is right because 10^19 exceeds every int64_t.
    if (p > INT64_MAX / 10) break;
    p *= 10;
  }
  return c;
}

// Frees the arrays but not the record, which is embedded in the factor object; clearing it leaves
// no pointer to freed memory behind.
void freepattern(sysenv *sys, ipfac_termpattern *p) {
  sysenv_free(sys, kSrc, __LINE__, p->cnt);
  sysenv_free(sys, kSrc, __LINE__, p->start);
  sysenv_free(sys, kSrc, __LINE__, p->rows);
  sysenv_free(sys, kSrc, __LINE__, p->rowcnt);
  sysenv_free(sys, kSrc, __LINE__, p->rowstart);
  sysenv_free(sys, kSrc, __LINE__, p->rowidx);
  *p = ipfac_termpattern{};
}

}  // namespace

ipfac *ipfac_create(sysenv *sys, cottont *cotton, bufenv *pool1, bufenv *pool2,
                    mathenv *math, int32_t numthreads, int32_t m, int32_t numcols,
                    int32_t numbarrows, int32_t numgroups, int32_t numterms, int32_t islp) {
  sysenv_assert(sys, kSrc, __LINE__, cotton && pool1 && pool2 && math);
  sysenv_assert(sys, kSrc, __LINE__,
                m >= 0 && numcols >= 0 && numbarrows >= 0 && numgroups >= 0 && numterms >= 0);
  // The zeroed record matters: options not set below stay 0, and a release after a partly failed
  // creation finds null pointers instead of garbage.
  auto *f = sysenv_callocn<ipfac>(sys, kSrc, __LINE__, 1);
  if (!f) return nullptr;
  // Set before the next allocation, because ipfac_free takes the environment from the object.
  f->sys = sys;
  f->buf = pool1;
  f->buf2 = pool2;
  f->menv = math;
  f->cotton = cotton;
  f->numthreads = numthreads;
  f->serialflops = 0.0;
  f->m = m;
  f->numcols = numcols;
  f->numbarrows = numbarrows;
  f->numgroups = numgroups;
  f->numterms = numterms;
  f->islp = islp;
  // At least one element is requested, so that an empty problem does not ask for zero bytes and a
  // null result can be read as out of memory.
  f->densecolout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numcols, 1));
  f->densegroupout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numgroups, 1));
  f->densetermout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numterms, 1));
  if (!f->densecolout || !f->densegroupout || !f->densetermout) {
    ipfac_free(&f);
    return nullptr;
  }
  pthread_mutex_init(&f->cblock, nullptr);
  // Slot 5 is IPFAC_IPAR_DENSEDETECT, so dense-column detection is on unless the caller turns it
  // off.
  f->iparam[5] = 1;
  f->iparam[IPFAC_IPAR_SHIFTLIMIT] = IPFAC_SHIFTBASE;
  // The other tolerances stay 0, among them IPFAC_DPAR_NEGBAND, which keeps the pivot rule strict.
  f->dparam[0] = 1e-12;
  f->dparam[1] = 1e-13;
  f->dparam[4] = 1e-4;
  for (double &t : f->time) sysenv_resettimer(sys, &t);
  for (workcount &w : f->flops) workcount_init(&w);
  // Callers go through these slots and not the functions themselves, so an entry can be replaced
  // on one object after creation without touching others.
  f->ops.setup = ipfacnextgen2_setup;
  f->ops.numfactor = ipfac_numfactor;
  f->ops.mulax = ipfac_mulax;
  f->ops.mulaty = ipfac_mulaty;
  f->ops.solveconic = ipfac_solveconic;
  f->ops.factor = ipfac_factor;
  f->ops.solve = ipfac_solve;
  f->ops.mula = ipfac_mula;
  return f;
}

// The arrays lent by the caller for the tau border (taudiag, wtau, ytau and the like) are not
// released here, nor are the pools, the thread pool or the math environment.
void ipfac_free(ipfac **pf) {
  ipfac *f = *pf;
  if (!f) return;
  // Kept in a local because the record itself is the last thing freed through it.
  sysenv *sys = f->sys;
  sysenv_free(sys, kSrc, __LINE__, f->dumpname);
  sysenv_free(sys, kSrc, __LINE__, f->dumpdir);
  sysenv_free(sys, kSrc, __LINE__, f->perm);
  sysenv_free(sys, kSrc, __LINE__, f->iperm);
  ipfacnum_freeshifts(f);
  sysenv_free(sys, kSrc, __LINE__, f->shiftforced);
  if (f->chol) spchol_free(&f->chol);
  spsymp_destroy(&f->pattern);
  freepattern(sys, &f->grp);
  freepattern(sys, &f->tu);
  freepattern(sys, &f->tv);
  sysenv_free(sys, kSrc, __LINE__, f->densecolout);
  sysenv_free(sys, kSrc, __LINE__, f->densegroupout);
  sysenv_free(sys, kSrc, __LINE__, f->densetermout);
  ipfacnextgen2_freedense(sys, &f->densepart);
  sysenv_free(sys, kSrc, __LINE__, f->awcnt);
  sysenv_free(sys, kSrc, __LINE__, f->awstart);
  sysenv_free(sys, kSrc, __LINE__, f->awrows);
  sysenv_free(sys, kSrc, __LINE__, f->dupparent);
  spaat_free(&f->aat);
  // The bar Schur arrays the object owns. barptr1 and barptr2 are left out because they belong to
  // the numeric phase. A new owned array of this group has to be added here or it leaks.
  void *bar[] = {f->barwork32,      f->barwork64,    f->barworkblk,     f->barblkstart,
                 f->barblkorder,    f->barnitems,    f->baritemoff,     f->baritembound,
                 f->barsinglestart, f->barsinglerow, f->barsinglecol,   f->barsingleval,
                 f->barsparsestart, f->barunionpos,  f->barunionrow,    f->barunioncol,
                 f->barschedrow};
  for (void *p : bar) sysenv_free(sys, kSrc, __LINE__, p);
  for (double *p : {f->taux, f->tauw, f->tauy, f->taud}) sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, f->chunkrow);
  sysenv_free(sys, kSrc, __LINE__, f->chunkcol);
  // No thread may still be inside ipfac_event at this point, since destroying a locked mutex is
  // undefined.
  pthread_mutex_destroy(&f->cblock);
  sysenv_free(sys, kSrc, __LINE__, f);
  *pf = nullptr;
}

// The index is used as given here and in the accessors below, so k must lie within the matching
// IPFAC_NUM... size.
void ipfac_putiparam(ipfac *f, int32_t k, int32_t value) { f->iparam[k] = value; }
void ipfac_putdparam(ipfac *f, int32_t k, double value) { f->dparam[k] = value; }
double ipfac_getdparam(const ipfac *f, int32_t k) { return f->dparam[k]; }
void ipfac_setintopt(ipfac *f, int32_t value) { f->orderopt = value; }

// Replaces an owned string by a copy. The old string is freed first, so text must not point into
// it; after a failed allocation the slot is null, not the old value.
static int32_t setstring(sysenv *sys, char **slot, const char *text) {
  sysenv_free(sys, kSrc, __LINE__, *slot);
  *slot = nullptr;
  if (!text) return 0;
  const size_t n = std::strlen(text) + 1;
  *slot = sysenv_allocn<char>(sys, kSrc, __LINE__, n);
  if (!*slot) return 1;
  std::memcpy(*slot, text, n);
  return 0;
}

int32_t ipfac_setdumpname(ipfac *f, const char *name) {
  return setstring(f->sys, &f->dumpname, name);
}

int32_t ipfac_setdumpdir(ipfac *f, const char *dir) { return setstring(f->sys, &f->dumpdir, dir); }

// Stored without taking cblock, so it must be set before worker threads can raise events.
void ipfac_setcallback(ipfac *f, void *handle, ipfac_eventfn func) {
  f->cbhandle = handle;
  f->cbfunc = func;
}

// The callback sees the live arrays, not a snapshot. It runs with cblock held, and the mutex is
// not recursive, so it must not raise another event on the same object.
int32_t ipfac_event(ipfac *f, int32_t event) {
  if (!f->cbfunc) return 0;
  // Starts at 0 so that a callback which leaves the answer alone lets the operation go on.
  int32_t answer = 0;
  pthread_mutex_lock(&f->cblock);
  f->cbfunc(f->cbhandle, event, f->flops, f->istat, f->lstat, f->time, f->ncalls, f->ptime,
            f->pcount, &answer);
  pthread_mutex_unlock(&f->cblock);
  return answer;
}

int32_t ipfac_getstatint(const ipfac *f, int32_t k) { return f->istat[k]; }
void ipfac_setstatint(ipfac *f, int32_t k, int32_t v) { f->istat[k] = v; }
int64_t ipfac_getstatlong(const ipfac *f, int32_t k) { return f->lstat[k]; }
void ipfac_setstatlong(ipfac *f, int32_t k, int64_t v) { f->lstat[k] = v; }
// Points into the object, so the result dies with it and later work shows through it.
workcount *ipfac_getflops(ipfac *f, int32_t k) { return &f->flops[k]; }
void ipfac_setflops(ipfac *f, int32_t k, const workcount *src) { workcount_copy(&f->flops[k], src); }
double *ipfac_gettime(ipfac *f, int32_t k) { return &f->time[k]; }
void ipfac_settime(ipfac *f, int32_t k, const double *src) {
  sysenv_copytime(f->sys, &f->time[k], src);
}
int32_t ipfac_getncalls(const ipfac *f, int32_t k) { return f->ncalls[k]; }
int64_t ipfac_getptime(const ipfac *f, int32_t k) { return nsclock_load(&f->ptime[k]); }
int64_t ipfac_getpcount(const ipfac *f, int32_t k) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return f->pcount[k];
}
workcount *ipfac_getflopsarray(ipfac *f) { return f->flops; }
int32_t *ipfac_getistatarray(ipfac *f) { return f->istat; }
int64_t *ipfac_getlstatarray(ipfac *f) { return f->lstat; }
double *ipfac_gettimearray(ipfac *f) { return f->time; }
int32_t *ipfac_getncallsarray(ipfac *f) { return f->ncalls; }

// Each destination must have room for the full array, for example IPFAC_NUMTIMERS entries for time
// and ncalls. The copy takes no lock, so during a parallel step the time and count of one entry
// may come from different moments.
void ipfac_getstats(ipfac *f, workcount *flops, int32_t *istat, int64_t *lstat, double *time,
                    int32_t *ncalls, int64_t *ptime, int64_t *pcount) {
  for (int32_t k = 0; k < IPFAC_NUMFLOPS; ++k) workcount_copy(&flops[k], &f->flops[k]);
  // sizeof is taken of the member array, which gives its full size; the parameter is only a
  // pointer.
  std::memcpy(istat, f->istat, sizeof f->istat);
  std::memcpy(lstat, f->lstat, sizeof f->lstat);
  for (int32_t k = 0; k < IPFAC_NUMTIMERS; ++k) sysenv_copytime(f->sys, &time[k], &f->time[k]);
  std::memcpy(ncalls, f->ncalls, sizeof f->ncalls);
  for (int32_t k = 0; k < IPFAC_NUMPTIME; ++k) {
    ptime[k] = ipfac_getptime(f, k);
    pcount[k] = ipfac_getpcount(f, k);
  }
}

// Entry 0, unnamed entries and numbers out of range all yield the number: 31 gives its name, 33
// gives "33".
void ipfac_timername(int32_t k, char *buffer) {
  const char *name = k >= 1 && k < IPFAC_NUMTIMERS ? kTimerNames[k] : nullptr;
  if (name)
    std::snprintf(buffer, 128, "%s", name);
  else
    std::snprintf(buffer, 128, "%d", k);
}

void ipfac_printsummary(ipfac *f) {
  sysenv *sys = f->sys;
  char label[128];
  sysenv_printf(sys, "\nInterior-point factor summary.\n");
  sysenv_printf(sys, "\n* iinf summary.\n");
  for (int32_t k = 0; k < IPFAC_NUMISTAT; ++k)
    if (f->istat[k] > 0) {
      statlabel(kIstatNames[k], k, label);
      sysenv_printf(sys, "%-45s: %d\n", label, f->istat[k]);
    }
  sysenv_printf(sys, "\n* linf summary.\n");
  for (int32_t k = 0; k < IPFAC_NUMLSTAT; ++k) {
    const int64_t v = f->lstat[k];
    if (v == 0) continue;
    statlabel(kLstatNames[k], k, label);
    // The logarithm is rounded up, so 1500 shows 4. Negative values get none, as decdigits would
    // report 0 for them.
    if (v >= 0)
      sysenv_printf(sys, "%-45s: %-12ld log10()=%d\n", label, static_cast<long>(v), decdigits(v));
    else
      sysenv_printf(sys, "%-45s: %-12ld\n", label, static_cast<long>(v));
  }
  sysenv_printf(sys, "\n* biinf summary.\n");
  for (int32_t k = 0; k < IPFAC_NUMFLOPS; ++k) {
    const double v = workcount_todouble(&f->flops[k]);
    if (v == 0.0) continue;
    statlabel(kFlopsNames[k], k, label);
    sysenv_printf(sys, "%-45s: %-12.3e\n", label, v);
  }
  sysenv_printf(sys, "\n* ptinf summary.\n");
  for (int32_t k = 1; k < IPFAC_NUMPTIME; ++k) {
    const int64_t t = ipfac_getptime(f, k), c = ipfac_getpcount(f, k);
    // The count decides, not the time, so a step that ran too briefly to measure is still listed.
    if (c <= 0) continue;
    if (kPtimeNames[k])
      std::snprintf(label, sizeof label, "%s", kPtimeNames[k]);
    else
      std::snprintf(label, sizeof label, "%d", k);
    sysenv_printf(sys, "%-45s: %-12.3f  (%ld)\n", label, nsclock_toseconds(t), static_cast<long>(c));
  }
  sysenv_printf(sys, "\n* tinf summary.\n");
  for (int32_t k = 1; k < IPFAC_NUMTIMERS; ++k) {
    // ipfac_timerstop counts calls even with timing off, so a timer can be listed with no time
    // added.
    if (f->ncalls[k] <= 0) continue;
    ipfac_timername(k, label);
    sysenv_printf(sys, "%-45s: %-12.3f  (%d)\n", label, sysenv_timeseconds(sys, &f->time[k]),
                  f->ncalls[k]);
  }
  sysenv_printf(sys, "\n* Giga Flops per second summary.\n");
  // Pairs of timer and work counter: 31 "dense dota" goes with 23 "dota flops", and so on. Both
  // numbers are positions in the name tables above.
  static const int32_t rates[4][2] = {{31, 23}, {35, 25}, {36, 26}, {37, 27}};
  for (const auto &r : rates) {
    const int32_t calls = f->ncalls[r[0]];
    if (calls <= 0) continue;
    // The counter is taken as the work of one call. With 2e9 operations, 3 calls and 1.5 seconds
    // the rate printed is 6e9 * 1e-9 / 1.5 = 4.
    const double work = workcount_todouble(&f->flops[r[1]]) * calls;
    const double secs = sysenv_timeseconds(sys, &f->time[r[0]]);
    ipfac_timername(r[0], label);
    // The time is 0 when timing was off or too coarse; the test avoids the division, and without
    // work nothing is printed.
    if (secs > 0.0)
      sysenv_printf(sys, "%-45s: %-12.2e (Gflops)\n", label, work * 1e-9 / secs);
    else if (work > 0.0)
      sysenv_printf(sys, "%-45s: Inf (Gflops)\n", label);
  }
}

// With timing off *start is left unset, and ipfac_timerstop does not read it. The timing option
// must therefore not change between the two calls.
void ipfac_timerstart(const ipfac *f, double *start) {
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) sysenv_gettime(f->sys, start);
}

void ipfac_timerstop(ipfac *f, int32_t k, const double *start) {
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) sysenv_addelapsed(f->sys, &f->time[k], nullptr, start);
  // A plain increment, so stops on one object must not run at the same time.
  ++f->ncalls[k];
}

int32_t ipfac_splitchunks(ipfac *f, const spmat *colstore, const spmat *rowstore) {
  sysenv *sys = f->sys;
  // The floor of 262144 keeps small problems in one chunk and the divisor below positive. With m =
  // 1000, numcols = 500000 and 1200000 entries, t is 500000 and c is 3.
  const int64_t t = std::max<int64_t>({f->m, 262144, f->numcols});
  // Without columns the store is not asked for its count, and the result is a single empty column
  // chunk.
  const int64_t nnz = f->numcols > 0 ? spmat_getnnz(colstore) : 0;
  const auto c = static_cast<int32_t>(std::max<int64_t>(1, (nnz + t - 1) / t));
  sysenv_free(sys, kSrc, __LINE__, f->chunkcol);
  sysenv_free(sys, kSrc, __LINE__, f->chunkrow);
  // Cleared before the allocations, so a failure never leaves a count that promises bounds.
  // Whichever array was obtained stays owned and goes with the next call or the release.
  f->numchunks = 0;
  f->chunkcol = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(c) + 1);
  f->chunkrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(c) + 1);
  if (!f->chunkcol || !f->chunkrow) return 1;
  f->numchunks = c;
  // Both splits use the same c, since numchunks is the one count for columns and rows; where the
  // entries run out early, the last chunks are empty.
  splitruns(colstore, f->numcols, t, c, f->chunkcol);
  splitruns(rowstore, f->m, t, c, f->chunkrow);
  sysenv_assert(sys, kSrc, __LINE__, f->chunkcol[c] == f->numcols && f->chunkrow[c] == f->m);
  return 0;
}
