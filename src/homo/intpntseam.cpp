/*
 * Connects the generic interior-point driver to the conic solver and its factor object through a
 * table of callbacks sharing one run record. Attaching the work record comes first, since set-up,
 * loop and release all reach the solver state through it. Set-up creates and configures the
 * factorization, the loop runs the solve and hands back status and tau, and release restores the
 * column order and frees what set-up took. Factor statistics are copied to the caller after
 * set-up, after the solve and before relayed events.
 */
#include "homo/intpntseam.h"

#include <algorithm>

#include "cpub/sysenv.h"
#include "cpub/workcount.h"
#include "homo/canonical.h"
#include "homo/intpntco.h"
#include "homo/intpntcofin.h"
#include "homo/intpntcoloop.h"
#include "homo/ipfac.h"
#include "math/spm32.h"

namespace {
const char *const kSrc = "src/homo/intpntseam";
}  // namespace

// Null unless hooks are installed; each use also tests the single member it calls, so a partly
// filled table works.
const intpntseam_testhooks *intpntseam_hooks = nullptr;

// Translates the factor object's statistic numbering into the caller's through {to, from} tables:
// the pair {18, 2} stores istat[2] in st->istat[18]. Slots not named here keep their values, and
// repeated calls overwrite rather than add, so refreshing at each event counts nothing twice.
void intpnt_copyfacstats(intpnt_stats *st, const workcount *flops, const int32_t *istat,
                         const int64_t *lstat, const double *time, const int32_t *ncalls,
                         const int64_t *ptime) {
  struct pair {
    int32_t to, from;
  };
  static const pair kInt[] = {{18, 2},  {19, 3},  {20, 4},  {21, 5},  {22, 12}, {23, 1},
                              {24, 6},  {25, 13}, {26, 14}, {27, 15}, {28, 16}, {29, 7},
                              {31, 8},  {32, 10}, {34, 9},  {35, 11}};
  static const pair kLong[] = {{2, 11}, {3, 12}, {4, 4}};
  static const pair kWork[] = {{1, 1},   {2, 4},   {3, 2},   {4, 5},   {5, 6},   {6, 7},
                               {7, 8},   {8, 12},  {9, 16},  {10, 18}, {11, 19}, {12, 20},
                               {13, 21}, {14, 24}, {15, 22}, {16, 23}, {17, 25}, {18, 28},
                               {19, 29}, {20, 30}, {21, 31}, {22, 36}, {23, 38}};
  static const pair kTime[] = {{4, 58},  {8, 87},  {9, 91},  {10, 92}, {11, 96}, {12, 97},
                               {25, 3},  {26, 4},  {27, 11}, {28, 9},  {29, 16}, {30, 21},
                               {31, 22}, {32, 26}, {33, 27}, {34, 28}, {35, 52}, {36, 30},
                               {37, 31}, {38, 33}, {39, 35}, {41, 48}, {44, 50}, {45, 2},
                               {46, 129}, {47, 132}};
  static const pair kTicks[] = {{1, 1},  {2, 2},   {4, 7},   {5, 12},
                                {6, 13}, {7, 14}, {8, 19}, {9, 20}, {10, 24}};
  for (const pair &p : kInt) st->istat[p.to] = istat[p.from];
  st->istat[37] = ncalls[1];
  st->istat[38] = ncalls[2];
  for (const pair &p : kLong) st->lstat[p.to] = lstat[p.from];
  for (const pair &p : kWork) workcount_copy(&st->work[p.to], &flops[p.from]);
  for (const pair &p : kTime) st->time[p.to] = time[p.from];
  st->ncalls[26] = ncalls[4];
  for (const pair &p : kTicks) st->ticks[p.to] = ptime[p.from];
}

namespace {

// The factor object's events reach the caller through the entry's relay,
// with the statistics refreshed first.
void factorevent(void *handle, int32_t event, const workcount *flops, const int32_t *istat,
                 const int64_t *lstat, const double *time, const int32_t *ncalls,
                 const int64_t *ptime, const int64_t *, int32_t *answer) {
  auto *rec = static_cast<intpnt_evrec *>(handle);
  // Without a callback nobody reads the numbers mid-run, so the copy is skipped; set-up and loop
  // make their own copies at the end.
  if (rec->cbfunc) intpnt_copyfacstats(rec->stats, flops, istat, lstat, time, ncalls, ptime);
  intpnt_eventcb(rec, event, answer);
}

void copystats(intpntseam_run *r) {
  ipfac *f = r->factor;
  intpnt_copyfacstats(r->stats, f->flops, f->istat, f->lstat, f->time, f->ncalls, f->ptime);
}

void attach(void *h, intpntco_work *w) {
  auto *r = static_cast<intpntseam_run *>(h);
  r->work = w;
  w->pool = r->env.pool;
}

// Whether every column lists its rows in increasing order.
bool columnssorted(const canonical *can, int32_t *longest) {
  bool sorted = true;
  *longest = 0;
  for (int32_t j = 0; j < can->numcol; ++j) {
    const int32_t nz = can->acolnz[j];
    const int32_t *ri = can->arowidx + can->acolbeg[j];
    *longest = std::max(*longest, nz);
    // The scan goes on after the first unsorted column because longest must cover all of them; it
    // sizes the sorting buffers. Equal neighbouring rows count as sorted.
    if (sorted && !std::is_sorted(ri, ri + nz)) sorted = false;
  }
  return sorted;
}

// Returns 0, 1 when an allocation or the dump name fails, 3 when the factor object lacks a needed
// operation, or the code of its own set-up. Early returns free nothing here: whatever was obtained
// is already in the run record, where release finds it.
int32_t setup(void *h, canonical *can, const intpnt_param *param, intpnt_evrec *rec) {
  auto *r = static_cast<intpntseam_run *>(h);
  intpntco_work *w = r->work;
  sysenv *sys = w->sys;
  r->can = can;
  r->stats = rec->stats;
  // The set-up lists A's rows in the factor order; the caller's own order is
  // put back afterwards when it was the natural one.
  int32_t longest = 0;
  r->sorted = columnssorted(can, &longest) ? 1 : 0;
  if (r->sorted) {
    // Twice the longest column, because sortcolumns keeps a permutation and the reordered rows
    // side by side; the extra one keeps the request above zero for an empty matrix.
    r->sortidx = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, 2 * static_cast<size_t>(longest) + 1);
    r->sortval = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(longest) + 1);
    if (!r->sortidx || !r->sortval) return 1;
  }
  // Scratch of the start's measures: the residual vectors and two full
  // semidefinite blocks of room, with alignment to spare.
  const int64_t nz = intpntco_nbz(w);
  const int64_t full = w->numsdpblock > 0 ? w->sdpfullstart[w->numsdpblock] : 0;
  // The int64_t operand widens the sum before it can overflow 32 bits. For numcon 10, nz 5,
  // numfxli 2, numvar 20, sdpvarlen 6 and full 9 this is 2 * 48 + 18 + 256 = 370 doubles.
  r->slicesize = 2 * (int64_t{w->numcon} + 2 * nz + w->numfxli + w->numvar + w->sdpvarlen) +
                 2 * full + 256;
  r->slice = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(r->slicesize));
  if (!r->slice) return 1;

  const intpnt_lowrank *lr = w->lowrank;
  // Absent low-rank data counts as zero groups and terms, and the set-up call below then receives
  // null pointers for it.
  const int32_t ngroups = lr && lr->lrv ? lr->lrv->ncol : 0;
  const int32_t nterms = lr && lr->lrv2 ? lr->lrv2->ncol : 0;
  r->factor = ipfac_create(sys, r->env.pool, r->env.buf, r->env.buf2, w->menv, param->numthreads,
                           w->numcon, w->numvar, w->numsdpblock, ngroups, nterms, 0);
  if (!r->factor) return 1;
  ipfac *f = r->factor;
  w->factor = f;
  if (r->env.dumpname && *r->env.dumpname && ipfac_setdumpname(f, r->env.dumpname) != 0) return 1;
  ipfac_putiparam(f, IPFAC_IPAR_DENSEDETECT, param->offcoltrh != 0 ? 1 : 0);
  ipfac_putiparam(f, IPFAC_IPAR_DUMPFINAL, 0);
  ipfac_putiparam(f, IPFAC_IPAR_TIMING, 0);
  ipfac_setcallback(f, rec, factorevent);
  ipfac_putiparam(f, IPFAC_IPAR_GPSEEDS, param->gpnumseeds);
  ipfac_putiparam(f, IPFAC_IPAR_TIMING, param->timinglevel);
  // Ordering methods outside 1 to 5 fall back to 0.
  ipfac_setintopt(f, param->ordermethod >= 1 && param->ordermethod <= 5 ? param->ordermethod : 0);
  if (intpntseam_hooks && intpntseam_hooks->created)
    intpntseam_hooks->created(intpntseam_hooks->handle, f, w);
  // A factor object without its factorization or solve cannot run the loop:
  // a failed set-up, never a call through an empty slot.
  if (!f->ops.setup || !f->ops.numfactor || !f->ops.solveconic) return 3;
  const int32_t code =
      f->ops.setup(f, lr ? lr->active : nullptr, nullptr, lr ? lr->groupkeep : nullptr,
                   lr ? lr->lrv : nullptr, lr ? lr->lrv2 : nullptr, lr ? lr->lrw2 : nullptr,
                   w->acol, w->arow, w->sdpa, w->sdpc, nullptr);
  // Copied before the code is looked at, so a failed set-up still reports its statistics.
  copystats(r);
  return code;
}

void measured(intpntco_work *w, intpntco_scaling *sc) {
  if (intpntseam_hooks && intpntseam_hooks->measured)
    intpntseam_hooks->measured(intpntseam_hooks->handle, w, sc);
}

void measures(void *h, intpntco_work *w, intpntco_scaling *sc) {
  auto *r = static_cast<intpntseam_run *>(h);
  int64_t pos = 0;
  intpntco_evalresiduals(w, sc, &pos, r->slice);
  measured(w, sc);
  // The start's measures are the scratch's only use: its full blocks need
  // not stay resident through the iterations.
  sysenv_free(w->sys, kSrc, __LINE__, r->slice);
  // Nulled so that release does not free the same block again; the scratch therefore serves a
  // single call per set-up.
  r->slice = nullptr;
}

void checkterm(void *, intpntco_work *w, intpntco_scaling *sc, double v) {
  // The hook runs before the termination test, so it sees the measures as the test will receive
  // them.
  measured(w, sc);
  intpntco_testterm(w, sc, v);
}

// The completion of the iterate into a solution or a certificate; a failed
// semidefinite projection ends the run with its code.
void trycert(void *, intpntco_work *w, intpntco_scaling *sc, int32_t mode, double v) {
  const int32_t st = intpntco_finalsolution(w, sc, mode, v);
  // An earlier stop code is kept; a projection failure is recorded only when none was set.
  if (st != 0 && w->stopcode == 0) w->stopcode = st;
}

int32_t loop(void *h, canonical *can, intpnt_param *, intpnt_stats *, intpnt_callbackfn cbfunc,
             void *cbhandle, double *tau) {
  auto *r = static_cast<intpntseam_run *>(h);
  intpntco_work *w = r->work;
  ipfac *f = r->factor;
  w->hook = cbfunc;
  w->hookhandle = cbhandle;
  // Status keys of the accepted iterates go straight to the caller; every
  // bound starts active.
  w->skx = can->slotsta;
  w->skc = can->numcone > 0 ? can->conesta : nullptr;
  std::fill(can->slotsta, can->slotsta + conic_numslot(can), 3);
  intpntco_solvehooks hooks{};
  hooks.loop = intpntco_loophooks{r, checkterm, trycert, nullptr};
  // Both work estimates are read once, before the solve starts, from the counts the factor object
  // holds after set-up.
  hooks.factorflops = workcount_todouble(&f->flops[2]);
  hooks.solveflops = workcount_todouble(&f->flops[3]);
  hooks.measures = measures;
  hooks.iterate = 1;
  int32_t ncorr = 0;
  const int32_t code = intpntco_solve(w, &hooks, &ncorr);
  // The copy precedes the finished hook and is made whatever code the solve returned.
  copystats(r);
  if (intpntseam_hooks && intpntseam_hooks->finished)
    intpntseam_hooks->finished(intpntseam_hooks->handle, f, w);
  can->prosta = w->termprosta;
  can->solsta = w->termsolsta;
  *tau = w->tkweight;
  return code;
}

// Rows of every column in increasing order again, values with them.
void sortcolumns(canonical *can, int32_t *idx, double *val) {
  // Sorts through a permutation so that rows and values move together: rows {4, 1, 3} give perm
  // {1, 2, 0}, then rows {1, 3, 4} with their values in the same order. Columns still in order are
  // skipped.
  for (int32_t j = 0; j < can->numcol; ++j) {
    const int32_t nz = can->acolnz[j];
    int32_t *ri = can->arowidx + can->acolbeg[j];
    if (std::is_sorted(ri, ri + nz)) continue;
    double *rv = can->aval + can->acolbeg[j];
    int32_t *perm = idx, *rows = idx + nz;
    for (int32_t k = 0; k < nz; ++k) perm[k] = k;
    std::sort(perm, perm + nz, [&](int32_t a, int32_t b) { return ri[a] < ri[b]; });
    for (int32_t k = 0; k < nz; ++k) {
      rows[k] = ri[perm[k]];
      val[k] = rv[perm[k]];
    }
    std::copy(rows, rows + nz, ri);
    std::copy(val, val + nz, rv);
  }
}

void release(void *h) {
  auto *r = static_cast<intpntseam_run *>(h);
  sysenv *sys = r->work->sys;
  // A factor object exists only after both sorting buffers were obtained, so testing it also
  // guards their use. This must come before they are freed below.
  if (r->sorted && r->factor && r->can) sortcolumns(r->can, r->sortidx, r->sortval);
  // Cleared before the object is freed, so the work record is not left with a dangling pointer; a
  // different factor stored there is left alone.
  if (r->work->factor == r->factor) r->work->factor = nullptr;
  ipfac_free(&r->factor);
  sysenv_free(sys, kSrc, __LINE__, r->slice);
  sysenv_free(sys, kSrc, __LINE__, r->sortidx);
  sysenv_free(sys, kSrc, __LINE__, r->sortval);
  r->slice = nullptr;
  r->sortidx = nullptr;
  r->sortval = nullptr;
}

}  // namespace

// The environment is copied, but the returned table points at run, which must therefore outlive
// every call made through it.
intpnt_seam intpntseam_make(intpntseam_run *run, const intpntseam_env *env) {
  *run = intpntseam_run{};
  run->env = *env;
  return intpnt_seam{run, setup, loop, release, attach};
}

int32_t intpntseam_solve(const intpntseam_env *env, canonical *can, intpnt_param *param,
                         intpnt_stats *stats, intpnt_callbackfn cbfunc, void *cbhandle) {
  // Lives on the stack for the whole solve, which is as long as the seam's handle is needed.
  intpntseam_run run;
  const intpnt_seam seam = intpntseam_make(&run, env);
  return intpnt_solve(can, param, stats, cbfunc, cbhandle, &seam);
}
