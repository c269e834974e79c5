// Settings and statistics of the conic interior point, the relay of the
// factor object's events, the flop model that picks the number of multiple
// correctors, the power-of-two problem scaling and the entry.
#include "homo/intpnt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/canonical.h"
#include "homo/intpntco.h"
#include "math/mathenv.h"
#include "math/kosm.h"
#include "math/mathext.h"
#include "math/spm32.h"

namespace {
const char *const kSrc = "src/homo/intpnt";
}  // namespace

void intpnt_defaultparam(intpnt_param *p) {
  p->maxiter = 200;
  p->loglevel = 0;
  p->reserved = 0;
  p->numthreads = 1;
  p->ordermethod = 0;
  p->gpnumseeds = 0;
  p->tolzero = 1e-13;
  p->offcoltrh = 30;
  p->scaling = 1;
  p->tolnearrel = 100.0;
  p->tolpfeas = 1e-10;
  p->toldfeas = 1e-10;
  p->tolaux = 1e-10;
  p->tolrelgap = 1e-8;
  p->tolmured = 1e-8;
  p->tolinfeas = 1e-8;
  p->tolpath = 1e-8;
  p->tolstepsize = 1e-10;
  p->tolaux2 = 10.0;
  p->exploitprimal = 0;
  p->exploitdual = 0;
  p->startpoint = 2;
  p->startprimal = 1.0;
  p->startdual = 1.0;
  p->tolaux3 = 10.0;
  p->tolaux4 = 0.1;
  p->tolaux5 = 0.25;
  p->tolrelstep = 0.9999;
  p->tolaux6 = 0.9999;
  p->auxint = 1;
  p->maxnumcor = -1;
  p->tolaux7 = 0.1;
  p->tolaux8 = p->tolaux9 = p->tolaux10 = 100.0;
  p->objscale = 1.0;
  p->primalscale = p->dualscale = 1.0;
  p->timinglevel = 0;
}

void intpnt_initstats(intpnt_stats *s) {
  std::memset(s->istat, 0, sizeof s->istat);
  std::memset(s->lstat, 0, sizeof s->lstat);
  std::memset(s->dstat, 0, sizeof s->dstat);
  for (workcount &w : s->work) workcount_init(&w);
  for (int32_t k = 0; k < INTPNT_NUMTIMERS; ++k) {
    s->ncalls[k] = 0;
    sysenv_resettimer(nullptr, &s->time[k]);
  }
  std::memset(s->ticks, 0, sizeof s->ticks);
  std::memset(s->tickcount, 0, sizeof s->tickcount);
}

void intpnt_stats_copywork(const intpnt_stats *s, uint32_t k, workcount *dest) {
  workcount_copy(dest, &s->work[k]);
}

void intpnt_stats_settime(sysenv *sys, intpnt_stats *s, uint32_t k, const double *source) {
  sysenv_copytime(sys, &s->time[k], source);
}

namespace {

struct slotname_entry {
  uint32_t slot;
  const char *name;
};

const slotname_entry kIntNames[] = {{1, "# con"},
                                    {2, "# var"},
                                    {40, "# iter ref. steps"},
                                    {42, "# mul. cor. computed"},
                                    {43, "# mul. cor. employed"}};

const slotname_entry kTimerNames[] = {
    {1, "Start"},          {2, "Scaling"},
    {3, "Setup W"},        {4, "Factor setup"},
    {5, "Solver"},         {6, "Unscaling"},
    {7, "Total"},          {9, "Order"},
    {11, "Order GP"},      {14, "Solver loging"},
    {15, "Solver init. iter."}, {16, "Solver init. scaling"},
    {17, "Check termination"},  {18, "Solver factor"},
    {19, "Solver init. dir."},  {20, "Solver aff. step size"},
    {21, "Solver init. cor."},  {22, "Solver Search dir."},
    {23, "Solver update sol."}, {25, "Schur"},
    {26, "hat Schur"},     {27, "Schur push"},
    {28, "Schur pull"},    {29, "bar Schur"},
    {32, "Sparse L factor"}, {33, ". update last"},
    {34, ". factor last"}, {35, "Factor dense L factor"},
    {45, "Solve"},         {48, "EVD"},
    {49, "SVD"},           {50, "A*x"},
    {51, "barA*barx"},     {52, "y*A"},
    {53, "y*barA"},        {54, "Multiply W"},
    {55, "BARW"},          {56, "Step to boundary"},
    {57, "Solve skew symmetric"}, {58, "Solve augmented sys."},
    {59, "Validated update"},     {60, "Update NT Scaling"},
    {61, "SDP OPROD"},     {62, "BARPROJ"},
    {63, "Compute feas"},  {64, "Update feas"},
    {65, "Iterative refinement"}, {66, "mul. cor."}};

template <size_t N>
void writename(const slotname_entry (&table)[N], uint32_t k, size_t size, char *buffer) {
  for (const slotname_entry &e : table) {
    if (e.slot == k) {
      std::snprintf(buffer, size, "%s", e.name);
      return;
    }
  }
  std::snprintf(buffer, size, "%d", static_cast<int>(k));
}

}  // namespace

void intpnt_stats_slotname(uint32_t k, size_t size, char *buffer) {
  writename(kIntNames, k, size, buffer);
}

void intpnt_stats_timername(uint32_t k, size_t size, char *buffer) {
  writename(kTimerNames, k, size, buffer);
}

int32_t intpnt_eventcode(uint32_t event) {
  static const int32_t kMap[] = {85, 86, 65, 2, 68, 69, 2, 72, 73, 2, 76};
  return event <= 10 ? kMap[event] : 2;
}

void intpnt_eventcb(intpnt_evrec *rec, int32_t event, int32_t *answer) {
  *answer = 0;
  if (!rec->cbfunc) return;
  const int32_t code = intpnt_eventcode(static_cast<uint32_t>(event));
  const int32_t r = rec->cbfunc(rec->cbhandle, code, rec->stats);
  if (r != 0) {
    if (rec->answer == 0) rec->answer = r;
    *answer = 2;
  }
}

void intpnt_flopestimate(double F, double S, int64_t N, int64_t C, int64_t m, int64_t n, int64_t k,
                         int64_t r, int64_t q, int64_t B, intpnt_flops *o) {
  const int64_t D = 6 * C + 7 * k + m - q + 5 * n + B + 45 * r + 10 * q;
  const int64_t I1 = r + 3 * k;
  const int64_t I2 = 4 * r + 4 * C + 3 * k;
  const double I3 = static_cast<double>(-q + 2 * r + 3 * C + 5 * B + 7 * n + 3 * m + 13 * k +
                                        11 * r + 2 * D) +
                    2.0 * S;
  const double I4 = static_cast<double>(D + 3 * n + 6 * k + 2 * m + 6 * r + 2 * B + 3 * C + 5 * r +
                                        8 * k + m + 5 * n + 7 * r + 6 * B - 2 * q) +
                    S;
  const int64_t I5 = (8 * k + 21 * r) + 4 * B + (4 * C + 3 * k);
  const int64_t J = 76 * r + 2 * m + 2 * q + 19 * k + 6 * C;
  const double U = std::trunc(static_cast<double>(J) + static_cast<double>(C) / 3.0 +
                              static_cast<double>(4 * C + 3 * C + 4 * N +
                                                  (6 * C + 4 * B + 12 * r + 4 * m + 12 * k + 6 * n) +
                                                  n + m + k));
  o->factor = F;
  o->initscaling = static_cast<double>(I1);
  o->initcorrector = static_cast<double>(I2);
  o->initsearch = I3;
  o->computesearch = I4;
  o->stepsize = static_cast<double>(I5);
  o->update = U;
  o->total = F + o->initscaling + o->initcorrector + I3 + I4 + U + 2.0 * o->stepsize;
  o->multcorr = I4 + o->initcorrector + o->stepsize;
}

int32_t intpnt_autocorr(const intpnt_flops *f) {
  const double M = f->multcorr, T = f->total;
  if (10.0 * M < 0.25 * T) return 10;
  if (3.0 * M < 0.2 * T) return 3;
  if (M < 0.15 * T) return 1;
  return 0;
}

int32_t intpnt_numcorr(int32_t maxnumcor, int32_t num3dcones, int32_t autocount) {
  if (num3dcones > 0) return 0;
  return maxnumcor >= 0 ? maxnumcor : autocount;
}

// ---------------------------------------------------------------------------
// Problem scaling.

namespace {

// 2^k for the power of two that mathext_ilog2 gives for a positive value.
double pow2of(sysenv *sys, double v) { return mathext_ipow2(mathext_ilog2(sys, v)); }

int32_t numlin(const canonical *can) { return can->numlin1 + can->numlin2; }

// Bound slots of linear column j: the first and how many (1 or 2).
int32_t linslot(const canonical *can, int32_t j, int32_t *count) {
  if (j < can->numlin1) {
    *count = 1;
    return j;
  }
  *count = 2;
  return can->numlin1 + 2 * (j - can->numlin1);
}

}  // namespace

int64_t intpnt_barscalesize(const canonical *can, int64_t *iwork) {
  int64_t total = 0, maxdim = 0;
  for (int32_t k = 0; k < can->numbar; ++k) {
    total += can->bardim[k];
    maxdim = std::max<int64_t>(maxdim, can->bardim[k]);
  }
  if (iwork) *iwork = maxdim + maxdim / 32 + 1;
  return 2 * total;
}

int32_t intpnt_scale(sysenv *sys, canonical *can, double *rowscale, double *colscale,
                     double *barscale, int32_t *ibarwork) {
  const int32_t m = can->numrow, nlin = numlin(can);
  const bool bar = can->numbar > 0;
  for (int32_t i = 0; i < m; ++i) rowscale[i] = 1.0;
  for (int32_t j = 0; j < nlin; ++j) colscale[j] = 1.0;
  // Row quantities: the largest magnitude over the columns that take part
  // and the row's semidefinite blocks. A lone entry of a linear column
  // without cost says nothing about the row.
  double *rq = rowscale;
  for (int32_t i = 0; i < m; ++i) rq[i] = bar && can->bara ? kosm_colmaxabs(can->bara, i) : 0.0;
  const int32_t lonelimit = can->numlin1 + 2 * can->numlin2;
  for (int32_t j = 0; j < can->numcol; ++j) {
    const int32_t nz = can->acolnz[j];
    if (nz == 0) continue;
    if (nz == 1 && j < lonelimit && can->c[j] == 0.0) continue;
    const int64_t beg = can->acolbeg[j];
    for (int64_t p = beg; p < beg + nz; ++p) {
      const double a = std::fabs(can->aval[p]);
      if (a > rq[can->arowidx[p]]) rq[can->arowidx[p]] = a;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    double r = 1.0;
    if (rq[i] != 0.0) {
      r = pow2of(sys, rq[i]);
      if (r < 1e-16) r = 1.0;
    }
    rowscale[i] = r;
    can->b[i] /= r;
  }
  for (int32_t j = 0; j < can->numcol; ++j) {
    const int64_t beg = can->acolbeg[j];
    for (int64_t p = beg; p < beg + can->acolnz[j]; ++p) can->aval[p] /= rowscale[can->arowidx[p]];
  }
  // Linear columns by their largest entry after the row scaling.
  for (int32_t j = 0; j < nlin; ++j) {
    const int64_t beg = can->acolbeg[j];
    double M = 0.0;
    for (int64_t p = beg; p < beg + can->acolnz[j]; ++p) M = std::fmax(M, std::fabs(can->aval[p]));
    if (M > 0.0) colscale[j] = pow2of(sys, M);
    const double s = colscale[j];
    for (int64_t p = beg; p < beg + can->acolnz[j]; ++p) can->aval[p] /= s;
    can->c[j] /= s;
    int32_t cnt = 0;
    const int32_t slot = linslot(can, j, &cnt);
    for (int32_t t = 0; t < cnt; ++t) can->bnd[slot + t] *= s;
  }
  if (!bar) return 1;
  // Semidefinite blocks: rows as A's rows, then each variable's matrix
  // indices by d_i = 2^k near 1/sqrt of its largest diagonal magnitude (at
  // least 1) over the constraint blocks, as the congruence D X D.
  if (can->bara) {
    // The blocks' columns are A's rows: divided by the row factors, whose
    // reciprocals (powers of two) stand in rowscale for the moment.
    for (int32_t i = 0; i < m; ++i) rowscale[i] = 1.0 / rowscale[i];
    kosm_scalecols(can->bara, rowscale);
    for (int32_t i = 0; i < m; ++i) rowscale[i] = 1.0 / rowscale[i];
  }
  int64_t maxdim = 0;
  for (int32_t k = 0; k < can->numbar; ++k) maxdim = std::max<int64_t>(maxdim, can->bardim[k]);
  int32_t *list = ibarwork;
  auto *bits = reinterpret_cast<uint32_t *>(ibarwork + maxdim);
  for (int64_t t = maxdim; t < maxdim + maxdim / 32 + 1; ++t) ibarwork[t] = 0;
  double *d = barscale;
  for (int32_t k = 0; k < can->numbar; ++k) {
    const int32_t n = can->bardim[k];
    int32_t count = 0;
    if (can->bara) {
      kosm_rowdiagmax(can->bara, k, &count, list, d, bits);
    } else {
      for (int32_t i = 0; i < n; ++i) d[i] = 1.0;
    }
    for (int32_t i = 0; i < n; ++i) d[i] = pow2of(sys, 1.0 / std::sqrt(d[i]));
    kosm_scalerow(can->bara, k, d);
    kosm_scalerow(can->barc, k, d);
    d += n;
  }
  return 1;
}

void intpnt_unscale(canonical *can, const double *rowscale, const double *colscale,
                    double *barscale, int32_t withsol) {
  const int32_t nlin = numlin(can);
  for (int32_t j = 0; j < nlin; ++j) {
    const double s = colscale[j];
    can->c[j] *= s;
    const int64_t beg = can->acolbeg[j];
    for (int64_t p = beg; p < beg + can->acolnz[j]; ++p) can->aval[p] *= s;
    int32_t cnt = 0;
    const int32_t slot = linslot(can, j, &cnt);
    for (int32_t t = 0; t < cnt; ++t) {
      can->bnd[slot + t] /= s;
      if (withsol) {
        can->slotprimal[slot + t] /= s;
        can->slotdual[slot + t] *= s;
        can->slotdual2[slot + t] *= s;
      }
    }
    if (withsol) can->x[j] /= s;
  }
  for (int32_t i = 0; i < can->numrow; ++i) {
    can->b[i] *= rowscale[i];
    if (withsol) can->y[i] /= rowscale[i];
  }
  for (int32_t j = 0; j < can->numcol; ++j) {
    const int64_t beg = can->acolbeg[j];
    for (int64_t p = beg; p < beg + can->acolnz[j]; ++p) can->aval[p] *= rowscale[can->arowidx[p]];
  }
  if (can->numbar < 1) return;
  kosm_scalecols(can->bara, rowscale);
  const double *d = barscale;
  double *inv = barscale + intpnt_barscalesize(can, nullptr) / 2;
  int64_t pk = 0;
  for (int32_t k = 0; k < can->numbar; ++k) {
    const int32_t n = can->bardim[k];
    for (int32_t i = 0; i < n; ++i) inv[i] = 1.0 / d[i];
    kosm_scalerow(can->bara, k, inv);
    kosm_scalerow(can->barc, k, inv);
    if (withsol)
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = c; r < n; ++r, ++pk) {
          const double f = d[r] * d[c];
          if (can->barx) can->barx[pk] *= f;
          if (can->bars) can->bars[pk] /= f;
        }
    d += n;
  }
}

// ---------------------------------------------------------------------------
// The main loop's work record on a canonical problem.

namespace {

// Counts of a cone range in the form the range kernels take: the leading
// run of dimension-2 cones, the run of dimension-3 cones after it, and the
// rest.
void runcounts(const int32_t *beg, int32_t first, int32_t last, int32_t *counts) {
  for (int32_t d = 0; d < 5; ++d) counts[d] = 0;
  int32_t k = first;
  while (k < last && beg[k + 1] - beg[k] == 2) ++counts[2], ++k;
  while (k < last && beg[k + 1] - beg[k] == 3) ++counts[3], ++k;
  counts[4] = last - k;
}

}  // namespace

int32_t intpnt_fillwork(canonical *can, intpnt_param *param, intpnt_stats *stats,
                        intpntco_work *w, intpnt_workstore *st) {
  sysenv *sys = can->sys;
  *st = intpnt_workstore{};
  *w = intpntco_work{};
  w->sys = sys;
  w->menv = can->mathenv;
  w->numthreads = param->numthreads;
  w->numcon = can->numrow;
  w->numvar = can->numcol;
  w->numcone = can->numcone;
  w->numsdpblock = can->numbar;
  w->numloli = can->numlin1;
  w->numrali = can->numlin2;
  w->numloco = can->numconelo;
  w->numupco = can->numconeup;
  w->numraco = can->numconebox;
  w->numfxli = can->numconefix;
  w->sdpvarlen = conic_barpacked(can);
  const int32_t ncone = can->numcone;
  if (ncone > 0) {
    for (int32_t t = 1; t <= 4; ++t) w->conecounts[t] = can->kindnum[t];
    w->conesplit[1] = can->kindrownum[CONIC_KIND_QUAD];
    w->conesplit[2] = can->kindrownum[CONIC_KIND_RQUAD];
    const int32_t Q = w->conecounts[1], R = w->conecounts[2];
    runcounts(can->conebeg, 0, w->conesplit[1], w->qscalehist[0][0]);
    runcounts(can->conebeg, w->conesplit[1], Q, w->qscalehist[1][0]);
    runcounts(can->conebeg, Q, Q + w->conesplit[2], w->qscalehist[0][1]);
    runcounts(can->conebeg, Q + w->conesplit[2], Q + R, w->qscalehist[1][1]);
    w->conenlo = can->conelo;
    w->conenup = can->coneup;
    w->conenra = can->conebox;
    w->conebndstart = can->coneslot;
    w->conefixflags = can->conefix;
    w->conefxstart = can->conefixbeg;
    w->conefxposstart = can->conelistbeg;
    w->conefxpos = can->conelist;
    w->conepowparam = can->conepar;
  }
  w->c = can->c;
  w->b = can->b;
  w->bz = can->bnd;
  w->bfx = can->fixval;
  w->fxidx = can->fixcol;
  w->cfix = can->cfix;
  w->sdpa = can->bara;
  w->sdpc = can->barc;
  w->xpoint = can->x;
  w->xbar = can->barx;
  w->bndslack = can->slotprimal;
  w->bnddual = can->slotdual;
  w->bndslackdual = can->slotdual2;
  w->ydual = can->y;
  w->fxdual = can->fixdual;
  w->sconepoint = can->conedual;
  w->sbar = can->bars;
  w->param = param;
  w->stats = stats;

  // The layout the loop's routines rely on: the plain quadratic and rotated
  // cones carry no bounds, the other ones no upper-only members, and a fixed
  // member is a constant outside A and the bound slots.
  const int32_t Q = w->conecounts[1], R = w->conecounts[2];
  for (int32_t k = 0; k < Q + R; ++k) {
    const bool plain = k < w->conesplit[1] || (k >= Q && k < Q + w->conesplit[2]);
    const int32_t bounded = can->conelo[2 * k] + can->conelo[2 * k + 1] + can->conebox[2 * k] +
                            can->conebox[2 * k + 1];
    sysenv_assert(sys, kSrc, __LINE__,
                  can->coneup[2 * k] + can->coneup[2 * k + 1] == 0 && (!plain || bounded == 0) &&
                      (!plain || can->conefix[2 * k] + can->conefix[2 * k + 1] == 0));
  }
  for (int32_t i = 0; i < can->numconefix; ++i) {
    const int32_t j = can->fixcol[i];
    sysenv_assert(sys, kSrc, __LINE__,
                  j >= numlin(can) && j < can->numcol && can->acolnz[j] == 0);
  }

  // Unsigned cone starts and the semidefinite start arrays.
  const int32_t nb = can->numbar;
  st->conestart = sysenv_allocn<uint32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ncone) + 1);
  st->sdpdim = sysenv_allocn<uint32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nb) + 1);
  st->sdpstarts = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, 4 * (static_cast<size_t>(nb) + 1));
  st->acolend = sysenv_allocn<int64_t>(sys, kSrc, __LINE__, static_cast<size_t>(can->numcol) + 1);
  if (!st->conestart || !st->sdpdim || !st->sdpstarts || !st->acolend) return 1;
  st->conestart[0] = static_cast<uint32_t>(numlin(can));
  for (int32_t k = 0; k <= ncone && ncone > 0; ++k)
    st->conestart[k] = static_cast<uint32_t>(can->conebeg[k]);
  for (int32_t k = 0; k < nb; ++k) st->sdpdim[k] = static_cast<uint32_t>(can->bardim[k]);
  int64_t *vs = st->sdpstarts, *ps = vs + nb + 1, *fs = ps + nb + 1, *es = fs + nb + 1;
  intpntco_sdpstarts(nb, st->sdpdim, vs, ps, fs, es);
  w->conestart = st->conestart;
  w->sdpdim = st->sdpdim;
  w->sdpvecstart = vs;
  w->sdppackstart = ps;
  w->sdpfullstart = fs;
  w->sdpeigstart = es;
  w->sdpeigwork = nullptr;  // the main loop's

  // A by columns over the problem's own arrays (a scaling of them is seen),
  // and by rows as a copy.
  int64_t top = 0;
  for (int32_t j = 0; j < can->numcol; ++j) {
    st->acolend[j] = can->acolbeg[j] + can->acolnz[j];
    top = std::max(top, st->acolend[j]);
  }
  const int32_t mv = std::max(can->numcol, 1), ml = std::max(can->numrow, 1);
  st->acol = spmat_createwrap(sys, can->mathenv, mv, ml, can->numcol, can->numrow, 0,
                              std::max<int64_t>(top, 1), can->acolbeg, st->acolend, can->arowidx,
                              can->aval);
  if (!st->acol) return 1;
  w->acol = st->acol;
  if (intpnt_refreshrows(st) != 0) return 1;
  w->arow = st->arow;
  return 0;
}

int32_t intpnt_refreshrows(intpnt_workstore *st) {
  return spmat_transpose(st->acol, nullptr, 0, st->arow ? 1 : 0, &st->arow) ? 0 : 1;
}

void intpnt_freework(sysenv *sys, intpnt_workstore *st) {
  spmat_free(&st->arow);
  spmat_free(&st->acol);
  sysenv_free(sys, kSrc, __LINE__, st->conestart);
  sysenv_free(sys, kSrc, __LINE__, st->sdpdim);
  sysenv_free(sys, kSrc, __LINE__, st->sdpstarts);
  sysenv_free(sys, kSrc, __LINE__, st->acolend);
  *st = intpnt_workstore{};
}

// ---------------------------------------------------------------------------
// Structure of the cones' low-rank scaling.

namespace {

// The rows of every column in cone order; with lr null only counted.
struct lowrankwalk {
  const intpntco_work *w;
  intpnt_lowrank *lr;
  int32_t ncol = 0, ncol2 = 0;
  int64_t nnz = 0, nnz2 = 0;

  void column(int32_t first, int32_t last, bool keep) {  // rows first..last-1
    if (lr) {
      spm32 *a = lr->lrv;
      a->ptr[ncol] = nnz;
      a->nzs[ncol] = last - first;
      for (int32_t j = first; j < last; ++j) a->sub[nnz + (j - first)] = j;
      lr->groupkeep[ncol] = keep ? 1 : 0;
    }
    ++ncol;
    nnz += last - first;
  }
  void pairs(int32_t r0, int32_t r1) {  // a column of two rows
    if (lr) {
      spm32 *a = lr->lrv;
      a->ptr[ncol] = nnz;
      a->nzs[ncol] = 2;
      a->sub[nnz] = r0;
      a->sub[nnz + 1] = r1;
      lr->groupkeep[ncol] = 0;
    }
    ++ncol;
    nnz += 2;
  }
  void term(int32_t first, int32_t last, int32_t weightrow) {
    if (lr) {
      lr->lrv2->ptr[ncol2] = nnz2;
      lr->lrv2->nzs[ncol2] = last - first;
      for (int32_t j = first; j < last; ++j) lr->lrv2->sub[nnz2 + (j - first)] = j;
      lr->lrw2->ptr[ncol2] = ncol2;
      lr->lrw2->nzs[ncol2] = 1;
      lr->lrw2->sub[ncol2] = weightrow;
    }
    ++ncol2;
    nnz2 += last - first;
  }

  void run() {
    const int32_t Q = w->conecounts[1], R = w->conecounts[2];
    const int32_t T = w->conecounts[3] + w->conecounts[4];
    const uint32_t *cs = w->conestart;
    for (int32_t k = 0; k < Q + R + T; ++k) {
      const auto s = static_cast<int32_t>(cs[k]), e = static_cast<int32_t>(cs[k + 1]);
      const int32_t d = e - s;
      const int32_t e1 = w->conefixflags[2 * k], e2 = w->conefixflags[2 * k + 1];
      const bool bounded = w->conenlo[2 * k] + w->conenlo[2 * k + 1] + w->conenra[2 * k] +
                               w->conenra[2 * k + 1] !=
                           0;
      if (k < Q + R) {
        const bool rot = k >= Q;
        const bool plain = rot ? k - Q < w->conesplit[2] : k < w->conesplit[1];
        if (lr && d <= 4) (plain ? lr->hist1 : lr->hist2)[d + (rot ? 10 : 5)] += 1;
        if (plain) {
          column(s, e, false);
          if (rot)
            pairs(s, s + 1);
          else
            column(s, s + 1, false);
        } else if (!(bounded || e1 != 0 || e2 != 0)) {
          sysenv_assert(w->sys, kSrc, __LINE__, 0);  // cones past the plain ones are special
        } else if (!rot && e1 != 0) {
          column(s + 1, e - e2, false);
        } else if (rot && e1 == 1 && e2 == 0 && !bounded) {
          term(s + 1, e, s + 1);
        } else {
          // Both columns over the members in the rank-one part.
          const int32_t first = rot && e1 != 0 ? s + 1 : s;
          column(first, e - e2, false);
          column(first, e - e2, false);
        }
        continue;
      }
      // Exponential and power cones: a column per member, the fixed ones
      // alone, the others over every member that is not fixed.
      bool fixed[3] = {false, false, false};
      const int32_t *pos = w->conefxpos + w->conefxposstart[k];
      for (int32_t f = 0; f < e1; ++f) fixed[pos[f] - s] = true;
      for (int32_t l = 0; l < 3; ++l) {
        if (fixed[l]) {
          column(s + l, s + l + 1, true);
          continue;
        }
        if (lr) {
          spm32 *a = lr->lrv;
          a->ptr[ncol] = nnz;
          int32_t n = 0;
          for (int32_t i = 0; i < 3; ++i)
            if (!fixed[i]) a->sub[nnz + n++] = s + i;
          a->nzs[ncol] = n;
          lr->groupkeep[ncol] = 1;
        }
        ++ncol;
        nnz += 3 - e1;
      }
      if (lr)
        for (int32_t i = s; i < e; ++i) lr->active[i] = 0;
    }
  }
};

}  // namespace

int32_t intpnt_lowrank_setup(const intpntco_work *w, intpnt_lowrank *lr) {
  *lr = intpnt_lowrank{};
  if (w->numcone < 1) return 0;
  // The loop takes three-member exponential and power cones only.
  for (int32_t k = w->conecounts[1] + w->conecounts[2]; k < w->numcone; ++k)
    if (w->conestart[k + 1] - w->conestart[k] != 3 || w->conefixflags[2 * k + 1] != 0) return 2;
  lowrankwalk count{w, nullptr};
  count.run();
  sysenv *sys = w->sys;
  const int32_t n = w->numvar;
  lr->active = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n) + 1);
  lr->groupkeep = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(count.ncol) + 1);
  lr->lrw = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(count.ncol) + 1);
  lr->lrv = spm32_create(sys, w->menv, count.ncol, n, count.nnz);
  lr->lrv2 = spm32_create(sys, w->menv, count.ncol2, n, count.nnz2);
  lr->lrw2 = spm32_create(sys, w->menv, count.ncol2, n, count.ncol2);
  if (!lr->active || !lr->groupkeep || !lr->lrw || !lr->lrv || !lr->lrv2 || !lr->lrw2) return 1;
  for (int32_t j = 0; j < n; ++j) lr->active[j] = 1;
  lowrankwalk fill{w, lr};
  fill.run();
  sysenv_assert(sys, kSrc, __LINE__,
                fill.ncol == count.ncol && fill.nnz == count.nnz && fill.ncol2 == count.ncol2 &&
                    fill.nnz2 == count.nnz2);
  return 0;
}

void intpnt_lowrank_free(sysenv *sys, intpnt_lowrank *lr) {
  spm32_free(&lr->lrv);
  spm32_free(&lr->lrv2);
  spm32_free(&lr->lrw2);
  sysenv_free(sys, kSrc, __LINE__, lr->lrw);
  sysenv_free(sys, kSrc, __LINE__, lr->active);
  sysenv_free(sys, kSrc, __LINE__, lr->groupkeep);
  *lr = intpnt_lowrank{};
}

// ---------------------------------------------------------------------------
// Entry.

namespace {

void sizestats(const canonical *can, intpnt_stats *st) {
  const int32_t nlin = numlin(can);
  st->istat[1] = can->numrow;
  st->istat[2] = can->numcol;
  st->istat[3] = can->numbar;
  st->istat[4] = can->numlin1;
  st->istat[5] = nlin;
  st->istat[7] = can->numconefix;
  st->istat[8] = can->numcone;
  st->istat[9] = can->numcol - nlin;
  st->istat[10] = can->numconelo + can->numconebox;
  for (int32_t t = 1; t <= 4; ++t) st->istat[10 + t] = can->numcone > 0 ? can->kindnum[t] : 0;
  int32_t maxdim = 0;
  for (int32_t k = 0; k < can->numbar; ++k) maxdim = std::max(maxdim, can->bardim[k]);
  st->istat[17] = maxdim;
  st->lstat[1] = conic_barpacked(can);
}

template <typename T>
void zero(T *v, int64_t n) {
  if (v && n > 0) std::memset(v, 0, static_cast<size_t>(n) * sizeof(T));
}

void scalesolution(canonical *can, double t) {
  const int64_t nslot = conic_numslot(can), barnnz = conic_barpacked(can);
  const int64_t ncone = can->numcol - numlin(can);
  auto mul = [t](double *v, int64_t n) {
    if (v)
      for (int64_t i = 0; i < n; ++i) v[i] *= t;
  };
  mul(can->x, can->numcol);
  mul(can->barx, barnnz);
  mul(can->slotprimal, nslot);
  mul(can->y, can->numrow);
  mul(can->slotdual, nslot);
  mul(can->fixdual, can->numconefix);
  mul(can->conedual, ncone);
  mul(can->bars, barnnz);
  mul(can->slotdual2, nslot);
}

// Largest magnitude of a vector (0 for none).
double normmax(const double *v, int64_t n) {
  double r = 0.0;
  for (int64_t i = 0; v && i < n; ++i) r = std::fmax(r, std::fabs(v[i]));
  return r;
}

// Factors of the primal data (b, the bounds and the fixed values: beta) and
// of the objective (c and barC: gamma), powers of two near their largest
// magnitudes when those pass 10. A right-hand side or an objective of a large
// scale (the dual of a problem with large right-hand sides has a large
// objective) leaves the homogeneous model's starting residuals far apart,
// and the iterates then drift towards tau = 0 where the step stalls.
void normfactors(sysenv *sys, const canonical *can, double *beta, double *gamma) {
  // Semidefinite problems keep their scale: on the ill-posed ones of SDPLIB
  // (no strictly feasible primal point) the end game depends on it.
  *beta = *gamma = 1.0;
  if (can->numbar > 0) return;
  double nb = std::fmax(normmax(can->b, can->numrow), normmax(can->fixval, can->numconefix));
  double nc = normmax(can->c, can->numcol);
  if (can->barc) nc = std::fmax(nc, kosm_colmaxabs(can->barc, 0));
  // Small scales stay: the gain is in the far ones.
  *beta = nb > 1e1 ? pow2of(sys, nb) : 1.0;
  *gamma = nc > 1e1 ? pow2of(sys, nc) : 1.0;
}

// Divides (inverse false) or multiplies back the data by the factors; with
// withsol the solution goes to the callers' scale as well.
void normalize(canonical *can, double beta, double gamma, bool inverse, bool withsol) {
  const int64_t nslot = conic_numslot(can), barnnz = conic_barpacked(can);
  const int64_t ncone = can->numcol - numlin(can);
  auto mul = [](double *v, int64_t n, double t) {
    for (int64_t i = 0; v && i < n; ++i) v[i] *= t;
  };
  const double pb = inverse ? beta : 1.0 / beta, pc = inverse ? gamma : 1.0 / gamma;
  mul(can->b, can->numrow, pb);
  mul(can->bnd, nslot, pb);
  mul(can->fixval, can->numconefix, pb);
  mul(can->c, can->numcol, pc);
  if (can->barc) kosm_scale(can->barc, pc);
  can->cfix *= pb * pc;
  if (!withsol) return;
  mul(can->x, can->numcol, beta);
  mul(can->barx, barnnz, beta);
  mul(can->slotprimal, nslot, beta);
  mul(can->y, can->numrow, gamma);
  mul(can->slotdual, nslot, gamma);
  mul(can->fixdual, can->numconefix, gamma);
  mul(can->conedual, ncone, gamma);
  mul(can->bars, barnnz, gamma);
  mul(can->slotdual2, nslot, gamma);
}

}  // namespace

int32_t intpnt_solve(canonical *can, intpnt_param *param, intpnt_stats *stats,
                     intpnt_callbackfn cbfunc, void *cbhandle, const intpnt_seam *seam) {
  sysenv *sys = can->sys;
  double start = 0.0;
  sysenv_gettime(sys, &start);
  intpnt_initstats(stats);
  auto finish = [&](int32_t code) {
    stats->rescode = code;
    sysenv_addelapsed(sys, &stats->time[7], nullptr, &start);
    stats->ncalls[7] += 1;
    return code;
  };
  if (can->numrow == 0 && can->numcol == 0 && can->numcone == 0 && can->numbar == 0) {
    can->prosta = 1;
    can->solsta = 1;
    return finish(0);
  }
  int32_t numcones = 0;
  if (can->numcone > 0)
    for (int32_t t = 1; t <= 4; ++t) numcones += can->kindnum[t];
  if (can->numcone != numcones)
    sysenv_fatal(sys, kSrc, __LINE__, "numcone: %d != numcones: %d", can->numcone, numcones);
  can->prosta = 0;
  can->solsta = 0;
  zero(can->x, can->numcol);
  zero(can->y, can->numrow);
  zero(can->slotsta, conic_numslot(can));
  zero(can->conesta, can->numcone);
  intpnt_initstats(stats);
  sizestats(can, stats);

  const int32_t nlin = numlin(can);
  double *rowscale = sysenv_allocn<double>(sys, kSrc, __LINE__, can->numrow + 1);
  double *colscale = sysenv_allocn<double>(sys, kSrc, __LINE__, nlin + 1);
  int64_t nibar = 0;
  const int64_t nbar = intpnt_barscalesize(can, &nibar);
  double *barscale = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(nbar) + 1);
  int32_t *ibar = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(nibar) + 1);
  auto freescales = [&]() {
    sysenv_free(sys, kSrc, __LINE__, rowscale);
    sysenv_free(sys, kSrc, __LINE__, colscale);
    sysenv_free(sys, kSrc, __LINE__, barscale);
    sysenv_free(sys, kSrc, __LINE__, ibar);
  };
  if (!rowscale || !colscale || !barscale || !ibar) {
    freescales();
    return finish(1);
  }
  int32_t scaled = 0;
  if (param->scaling) {
    double t0 = 0.0;
    if (param->timinglevel >= 2) sysenv_gettime(sys, &t0);
    scaled = intpnt_scale(sys, can, rowscale, colscale, barscale, ibar);
    if (param->timinglevel >= 2) {
      sysenv_addelapsed(sys, &stats->time[2], nullptr, &t0);
      stats->ncalls[2] += 1;
    }
  }

  // The primal data and the objective at unit scale; the reported
  // objectives stay in the caller's units.
  double beta = 1.0, gamma = 1.0;
  if (param->scaling) normfactors(sys, can, &beta, &gamma);
  const bool normed = beta != 1.0 || gamma != 1.0;
  const double objscale = param->objscale;
  if (normed) {
    normalize(can, beta, gamma, false, false);
    param->objscale = objscale * beta * gamma;
    param->primalscale = beta;
    param->dualscale = gamma;
  }

  // The loop's record over the scaled problem.
  intpntco_work work{};
  intpnt_workstore store{};
  int32_t code = intpnt_fillwork(can, param, stats, &work, &store);
  intpnt_lowrank lowrank{};
  if (code == 0) {
    double t0 = 0.0;
    if (param->timinglevel >= 1) sysenv_gettime(sys, &t0);
    code = intpnt_lowrank_setup(&work, &lowrank);
    if (code == 2) code = 12;
    work.lowrank = &lowrank;
    if (param->timinglevel >= 1) {
      sysenv_addelapsed(sys, &stats->time[3], nullptr, &t0);
      stats->ncalls[3] += 1;
    }
  }
  intpnt_evrec evrec{cbhandle, cbfunc, 0, stats};
  bool setupcalled = false;
  if (code == 0) {
    setupcalled = true;
    if (seam->attach) seam->attach(seam->handle, &work);
    code = seam->setup(seam->handle, can, param, &evrec);
    if (code == 2)
      code = 6;
    else if (code != 0 && code != 1)
      code = 12;
    if (evrec.answer != 0) code = evrec.answer;
  }
  bool ransolve = false;
  if (code == 0) {
    double tau = 1.0;
    const int32_t rc = seam->loop(seam->handle, can, param, stats, cbfunc, cbhandle, &tau);
    code = evrec.answer != 0 ? evrec.answer : rc;
    const bool certificate = can->prosta >= 4 && can->prosta <= 7;
    scalesolution(can, certificate ? 1.0 : 1.0 / tau);
    ransolve = true;
  }
  // The caller's data goes back to its own scale on every way out.
  if (normed) {
    normalize(can, beta, gamma, true, ransolve);
    param->objscale = objscale;
    param->primalscale = param->dualscale = 1.0;
  }
  if (scaled) {
    double t0 = 0.0;
    if (param->timinglevel >= 2) sysenv_gettime(sys, &t0);
    intpnt_unscale(can, rowscale, colscale, barscale, ransolve ? 1 : 0);
    if (param->timinglevel >= 2) {
      sysenv_addelapsed(sys, &stats->time[6], nullptr, &t0);
      stats->ncalls[6] = 1;
    }
  }
  if (setupcalled && seam->release) seam->release(seam->handle);
  intpnt_lowrank_free(sys, &lowrank);
  intpnt_freework(sys, &store);
  freescales();
  return finish(code);
}
