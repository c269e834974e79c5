/*
 * Sets up and tears down the factorization object and holds its small operations; the ordering,
 * analysis, factor and solve routines enter only as function pointers in the object's table.
 * spchol_create allocates the arrays sized by maxn, fills the table and sets defaults, and
 * spchol_free undoes that along with whatever analysis attached. The operations here that touch L
 * share one addressing rule: colpanel gives a column's panel, substart and valstart give where its
 * subscripts and values begin, and values lie row after row with stride width. They therefore need
 * an analysed structure first.
 */
#include "math/spchol.h"

#include <algorithm>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/md5.h"
#include "cpub/sysatomic.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathenv.h"
#include "math/spcholasm.h"
#include "math/spcholfactor.h"
#include "math/spcholsparse.h"
#include "math/spcholsummary.h"
#include "math/spcholtrisolve.h"

static const char *const kSrc = "src/math/spchol";

namespace {

// Takes the pointer by reference so the owner's field becomes null too; releasing the same field
// again then does nothing.
template <typename T>
void freearray(sysenv *sys, T *&p) {
  if (p) sysenv_free(sys, kSrc, __LINE__, p);
  p = nullptr;
}

}  // namespace

// Pass the same level here and to spchol_timerstop. If start saw too high a level and zeroed t0
// while stop passed its test, the elapsed time would be counted from zero. With timing at 1, a
// level 1 pair accumulates and a level 2 pair leaves tinf and tinfcount untouched.
void spchol_timerstart(spchol *obj, int32_t level, double *t0) {
  if (obj->iparam[SPCHOL_IPAR_TIMING] >= level)
    sysenv_gettime(obj->sys, t0);
  else
    sysenv_resettimer(obj->sys, t0);
}

void spchol_timerstop(spchol *obj, int32_t level, int32_t item, double *t0) {
  if (obj->iparam[SPCHOL_IPAR_TIMING] < level) return;
  sysenv_addelapsed(obj->sys, &obj->tinf[item], nullptr, t0);
  ++obj->tinfcount[item];
}

spchol *spchol_create(sysenv *sys, cottont *, bufenv *workpool, bufenv *bitpool, mathenv *math,
                      int32_t numthreads, int32_t maxn, int32_t maxnc, void *, int32_t *failed) {
  *failed = 1;
  sysenv_assert(sys, kSrc, __LINE__, workpool != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, bitpool != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, math != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, maxn >= 0 && maxnc >= 0);
  // Right-hand-side rows are numbered after the matrix rows, so the largest subscript must still
  // fit int32; the sum is formed in 64 bits so that the test itself cannot overflow.
  sysenv_assert(sys, kSrc, __LINE__, int64_t{maxn} + maxnc <= INT32_MAX);
  auto *obj = static_cast<spchol *>(sysenv_alloc(sys, kSrc, __LINE__, 1, sizeof(spchol)));
  if (!obj) return nullptr;
  // Zeroing makes every pointer null, which is what lets spchol_free run on a partly built object.
  // It also leaves symbolic null, the state meaning "not analysed".
  std::memset(static_cast<void *>(obj), 0, sizeof *obj);
  obj->sys = sys;
  obj->workpool = workpool;
  obj->bitpool = bitpool;
  obj->math = math;
  obj->numthreads = numthreads;
  obj->maxn = maxn;
  obj->maxnc = maxnc;
  const size_t un = static_cast<size_t>(maxn);
  // With maxn 0 the five arrays stay null and creation still succeeds; the check after the table
  // is skipped for the same reason.
  if (maxn > 0) {
    obj->width = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    obj->rows = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    obj->colpanel = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, un);
    obj->substart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, un);
    obj->valstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, un);
  }
  // Must be set before the allocation check below, because spchol_free calls through this pointer
  // without testing it.
  obj->release = spchol_freesymbolic;
  spchol_ops &t = obj->ops;
  t.setcallback = spchol_setcallback;
  t.putintparam = spchol_putintparam;
  t.getintparam = spchol_getintparam;
  t.putdouparam = spchol_putdouparam;
  t.getdouparam = spchol_getdouparam;
  t.order = spchol_order;
  t.analyze = spchol_analyze;
  t.zerofactor = spchol_zerofactor;
  t.getmaxpanelsize = spchol_getmaxpanelsize;
  t.getfactor = spchol_getfactor;
  t.adddensetopanel = spchol_adddensetopanel;
  t.addcolumn = spchol_addcolumn;
  t.panelupdate = spchol_panelupdate;
  t.assemblepanel = spchol_assemblepanel;
  t.assembledense = spchol_assembledense;
  t.assemblegroups = spchol_assemblegroups;
  t.reach = spchol_reach;
  t.loadmatrix = spchol_loadmatrix;
  t.factor = spchol_factor;
  t.factorsolve = spchol_factorsolve;
  t.getbiinf = spchol_getbiinf;
  t.getiinf = spchol_getiinf;
  t.getliinf = spchol_getliinf;
  t.gettinf = spchol_gettinf;
  t.gettinfcount = spchol_gettinfcount;
  t.getnsclock = spchol_getnsclock;
  t.getnsclockcount = spchol_getnsclockcount;
  t.unsupported = spchol_unsupported;
  t.solvel = spchol_solvel;
  t.solvelt = spchol_solvelt;
  t.solvelmulti = spchol_solvelmulti;
  t.solvelsparse = spchol_solvelsparse;
  t.solvesparsedirect = spchol_solvesparsedirect;
  t.symbolicsparse = spchol_symbolicsparse;
  t.analyzesparse = spchol_analyzesparse;
  t.solvesparsepull = spchol_solvesparsepull;
  t.hashfactor = spchol_hashfactor;
  t.printl = spchol_printl;
  t.writel = spchol_writel;
  t.summary = spchol_summary;
  if (maxn > 0 && !(obj->width && obj->rows && obj->colpanel && obj->substart && obj->valstart)) {
    // Clears only the local pointer; *failed keeps the 1 stored on entry.
    spchol_free(&obj);
    return nullptr;
  }
  obj->iparam[0] = 0;
  // Timing 0 turns off every timer whose level is 1 or more until the caller raises it through
  // putintparam.
  obj->iparam[SPCHOL_IPAR_TIMING] = 0;
  obj->iparam[SPCHOL_IPAR_PIVOT] = 1;
  obj->dparam[SPCHOL_DPAR_RELTOL] = 1e-12;
  obj->dparam[SPCHOL_DPAR_ABSFLOOR] = 0.0;
  obj->dparam[SPCHOL_DPAR_SCALE] = 0.0;
  obj->dparam[SPCHOL_DPAR_NEGBAND] = 0.0;
  for (workcount &w : obj->biinf) workcount_init(&w);
  for (int32_t k = 0; k < SPCHOL_NTINF; ++k) {
    sysenv_resettimer(sys, &obj->tinf[k]);
    obj->tinfcount[k] = 0;
  }
  for (int32_t k = 0; k < SPCHOL_NNSCLOCK; ++k) {
    nsclock_reset(&obj->nsclock[k]);
    obj->nsclockcount[k] = 0;
  }
  *failed = 0;
  return obj;
}

// The pools, the math table and sys are borrowed from the caller and outlive the object, so they
// are not released here.
void spchol_free(spchol **pobj) {
  spchol *obj = *pobj;
  if (!obj) return;
  sysenv *sys = obj->sys;
  // Runs first, while obj and its sys field are still readable.
  obj->release(obj);
  freearray(sys, obj->width);
  freearray(sys, obj->rows);
  freearray(sys, obj->colpanel);
  freearray(sys, obj->substart);
  freearray(sys, obj->valstart);
  freearray(sys, obj->subs);
  // The allocation is valblock; values is only an aligned address inside it and must not be freed.
  freearray(sys, obj->valblock);
  sysenv_free(sys, kSrc, __LINE__, obj);
  *pobj = nullptr;
}

// Returns the object to the unanalysed state; with nothing attached it does nothing. The width,
// rows, subs and value arrays belong to the object itself and stay.
void spchol_freesymbolic(spchol *obj) {
  spchol_symbolic *s = obj->symbolic;
  if (!s) return;
  sysenv *sys = obj->sys;
  freearray(sys, s->pullstart);
  freearray(sys, s->pull);
  freearray(sys, s->groupsize);
  freearray(sys, s->groupsizelast);
  if (s->childcounter) sysatomic_destroy(&s->childcounter);
  freearray(sys, s->superparent);
  freearray(sys, s->supernchild);
  freearray(sys, s->superchildstart);
  freearray(sys, s->superchild);
  freearray(sys, s->superleaf);
  freearray(sys, s->leafgroupstart);
  freearray(sys, s->leafgroup);
  freearray(sys, s->taskpanel);
  freearray(sys, s->taskparent);
  freearray(sys, s->taskchildstart);
  freearray(sys, s->taskchild);
  freearray(sys, s->leaftask);
  freearray(sys, s->localsubstart);
  freearray(sys, s->localsub);
  freearray(sys, s->segstart);
  freearray(sys, s->trailmapstart);
  freearray(sys, s->trailmap);
  // The record goes last, since the array pointers are read from it, and needs the aligned
  // release, unlike the arrays it holds.
  sysenv_freealigned(sys, kSrc, __LINE__, s);
  obj->symbolic = nullptr;
}

void spchol_setcallback(spchol *obj, void *handle, spchol_progressfn fn) {
  obj->cbhandle = handle;
  obj->cbfunc = fn;
}
// The caller keeps i inside the array: 0 to 2 for iparam, below SPCHOL_NDPAR for dparam.
void spchol_putintparam(spchol *obj, int32_t i, int32_t value) { obj->iparam[i] = value; }
int32_t spchol_getintparam(spchol *obj, int32_t i) { return obj->iparam[i]; }
void spchol_putdouparam(spchol *obj, int32_t i, double value) { obj->dparam[i] = value; }
double spchol_getdouparam(spchol *obj, int32_t i) { return obj->dparam[i]; }

// Resetting nc also drops the right-hand-side rows from what spchol_hashfactor covers. Without a
// symbolic record there is no layout to clear.
void spchol_zerofactor(spchol *obj) {
  obj->nc = 0;
  if (obj->symbolic && obj->symbolic->valslots > 0)
    mathenv_zero(obj->symbolic->valslots, obj->values, 1);
}

void spchol_getmaxpanelsize(spchol *obj, int64_t *out) {
  *out = obj->symbolic ? obj->symbolic->maxpanelsize : 0;
}

// The arrays handed out remain the object's storage: the caller must not free them, and they end
// with spchol_free.
void spchol_getfactor(spchol *obj, int32_t *n, int32_t *npanels, int32_t **width, int32_t **rows,
                      int32_t **colpanel, int64_t **substart, int32_t **subs,
                      int64_t **valstart, double **values) {
  if (n) *n = obj->n;
  if (npanels) *npanels = obj->npanels;
  if (width) *width = obj->width;
  if (rows) *rows = obj->rows;
  if (colpanel) *colpanel = obj->colpanel;
  if (substart) *substart = obj->substart;
  if (subs) *subs = obj->subs;
  if (valstart) *valstart = obj->valstart;
  if (values) *values = obj->values;
}

int32_t spchol_adddensetopanel(spchol *obj, int32_t k, int32_t columnmajor, double alpha,
                               const double *source, int32_t ldsource) {
  mathenv *m = obj->math;
  const int32_t w = obj->width[k];
  const int32_t d = obj->rows[k];
  double *L = obj->values + obj->valstart[k];
  int32_t flag = 0;
  // The flag is cleared before the kernel and read after it, so the result reflects this addition
  // alone; any nonzero reading becomes 4.
  mathenv_clearflag(m, nullptr, &flag);
  m->ops.trapadd(m, d, w, columnmajor ? MATHENV_COLMAJOR : MATHENV_ROWMAJOR, MATHENV_ROWMAJOR,
                 alpha, source, ldsource, L, w, &flag);
  return mathenv_readflag(m, &flag) != 0 ? 4 : 0;
}

void spchol_addcolumn(spchol *obj, int32_t j, double *x) {
  const int32_t k = obj->colpanel[j];
  const int32_t w = obj->width[k];
  const int32_t d = obj->rows[k];
  const int32_t *sub = obj->subs + obj->substart[k];
  double *L = obj->values + obj->valstart[k];
  // A panel's first w subscripts are its own consecutive columns, so subtraction gives the column
  // position, which is also the row of the diagonal. For a panel with w = 2 and rows 4, 5, 9,
  // column 5 has c = 1: x[5] goes to L[3] and x[9] to L[5].
  const int32_t c = j - sub[0];
  for (int32_t r = c; r < d; ++r) {
    L[int64_t{r} * w + c] += x[sub[r]];
    x[sub[r]] = 0.0;
  }
}

int32_t spchol_reach(spchol *obj, int32_t k, const int32_t *idx, int64_t *flops, int32_t *count,
                     int32_t *list, uint32_t *bits) {
  const int32_t n = obj->n;
  int32_t cnt = 0;
  for (int32_t i = 0; i < k; ++i) {
    int32_t e = idx[i];
    // A marked column already has the later columns of its panel and its whole path upward listed,
    // so the walk can stop there; this keeps the list free of duplicates.
    while (!bitvec_test(bits, e)) {
      bitvec_setbit(bits, e);
      list[cnt++] = e;
      if (e == n - 1) break;
      const int32_t p = obj->colpanel[e];
      const int32_t *sub = obj->subs + obj->substart[p];
      const int32_t q0 = sub[0];
      const int32_t w = obj->width[p];
      for (int32_t c = e + 1; c < q0 + w; ++c)
        if (!bitvec_test(bits, c)) {
          bitvec_setbit(bits, c);
          list[cnt++] = c;
        }
      // Without rows below the diagonal block the panel is a root. Otherwise the first such row is
      // the next column reached. Take n = 8, a panel of columns 2 and 3 with rows 2, 3, 7, and idx
      // = 3, 2: the list becomes 3, 7, 2, so it is not sorted.
      if (obj->rows[p] <= w) break;
      e = sub[w];
    }
  }
  int64_t f = 0;
  // Adds each column's length from the diagonal down and clears its mark. Only listed bits are
  // touched, so the cost follows the list and not n. In the example above the lengths are 2, 1 and
  // 3, giving *flops = 12.
  for (int32_t i = 0; i < cnt; ++i) {
    const int32_t e = list[i];
    const int32_t p = obj->colpanel[e];
    f += obj->rows[p] - (e - obj->subs[obj->substart[p]]);
    bitvec_clearbit(bits, e);
  }
  *flops = 2 * f;
  *count = cnt;
  return 0;
}

// The getters returning an address expose the live counter, so callers can update it in place; the
// others return a copy of the value.
workcount *spchol_getbiinf(spchol *obj, int32_t i) { return &obj->biinf[i]; }
int32_t spchol_getiinf(spchol *obj, int32_t i) { return obj->iinf[i]; }
int64_t spchol_getliinf(spchol *obj, int32_t i) { return obj->liinf[i]; }
double *spchol_gettinf(spchol *obj, int32_t i) { return &obj->tinf[i]; }
int64_t spchol_gettinfcount(spchol *obj, int32_t i) { return obj->tinfcount[i]; }
int64_t *spchol_getnsclock(spchol *obj, int32_t i) { return &obj->nsclock[i]; }
int64_t spchol_getnsclockcount(spchol *obj, int32_t i) { return obj->nsclockcount[i]; }

int32_t spchol_unsupported(spchol *obj) {
  sysenv_assert(obj->sys, kSrc, __LINE__, 0);
  return 0;
}

// Hashes the bytes of each double, so 0.0 and -0.0 give different digests.
void spchol_hashfactor(spchol *obj, int32_t *out) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (int32_t k = 0; k < obj->npanels; ++k) {
    const int32_t w = obj->width[k];
    const int32_t last = obj->rows[k] + obj->nc;
    const double *L = obj->values + obj->valstart[k];
    for (int32_t c = 0; c < w; ++c)
      for (int32_t r = c; r < last; ++r) md5_update(&ctx, &L[int64_t{r} * w + c], 8);
  }
  uint8_t digest[16];
  md5_final(&ctx, digest);
  for (int32_t i = 0; i < 15; ++i) out[i] = digest[i];
}
