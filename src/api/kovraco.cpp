/*
 * Computes activities, objectives and semidefinite violations for stored task solutions, and
 * solves the task through the conic optimizer. The solving path runs from kovraco_optimize to
 * kovraco_buildproblem, which rewrites the task as a minimization over rows, columns, conic blocks
 * and bar variables held in one record. The optimizer works on that record and reports through
 * kovraco_intpntcb; mapsolution then walks the blocks in the order they were built and copies the
 * answer back. A maximization is solved with negated costs, so duals and objective values change
 * sign on the way out. The record owns its arrays and has to be released by kovraco_freeproblem,
 * after a failed build as well.
 */
#include "api/kovraco.h"

#include <algorithm>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrasol.h"
#include "api/rescode.h"
#include "cpub/hyposm.h"
#include "cpub/sossm.h"
#include "optimize/optconic.h"
#include "api/kovracone.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovralog.h"
#include "api/kovraparam.h"
#include "api/kovraqterm.h"
#include "api/kovrasys.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/kosm.h"
#include "optimize/afcoco.h"

#include <cmath>
#include <climits>
#include <vector>

static const char *const kSrc = "src/api/kovraco";

namespace {

// Fixed and ranged keys answer true here and in hasupper, so their rows and columns contribute a
// lower and an upper term to the dual objective, while a free key contributes neither.
bool haslower(int32_t bk) { return bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA; }
bool hasupper(int32_t bk) { return bk == KVR_BK_UP || bk == KVR_BK_FX || bk == KVR_BK_RA; }

// Shared worker of the primal and dual violation queries. For a solution other than the interior
// one it answers OK and leaves viol as the caller passed it, so callers must have set viol
// beforehand.
KVRrescode_enum barviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list, double *viol,
                        bool dual) {
  if (w != KVR_SOL_ITR) return KVR_RES_OK;
  // The resize comes before the array pointers are read, so that no pointer taken earlier is used
  // after it.
  if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
    return rescode_report_err_space(kSrc, __LINE__, task);
  // Duals are stored with the sign of the task's own objective. Under maximization they are
  // multiplied by -1 to get the sign of the minimization form before the violation is measured;
  // primal blocks keep their sign.
  const double scale = dual && task->data.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  const double *packed = dual ? task->sols.bars[w] : task->sols.barx[w];
  const int32_t r = optconic_barvarviol(task->sys, task->buf0, task->math, task->data.barvardim,
                                        packed, n, scale, list, viol);
  if (r == 0) return KVR_RES_OK;
  if (r == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  return kovradef_optrescode(kSrc, __LINE__, task, r);
}

// Visits every used position of a semidefinite coefficient store (barC or
// barA) with the terms of its latest entry: fn(row, col, nterms, ids,
// weights) returns a code, and the first failure stops the visit.
template <typename F>
KVRrescode_enum foreachentry(kvrtaskt *task, hyposm *h, F fn) {
  // A store that was never created and one without nonzeros both count as zero, so fn is not
  // called and the visit succeeds.
  if (!h || hyposm_getnumnz(h) == 0) return KVR_RES_OK;
  const int64_t nnz = hyposm_getnumnz(h);
  // The integer workspace grows with the larger dimension and with the nonzeros: a store of 3
  // rows, 2 columns and 4 nonzeros gives 2*3 + 5*4 = 26 entries.
  const int64_t wsize = 2 * static_cast<int64_t>(std::max(h->numrow, h->numcol)) + 5 * nnz;
  const int64_t maxterms = std::max<int64_t>(hyposm_getmaxterms(h), 1);
  kovradat_arrays b(task);
  int32_t *rows = b.get<int32_t>(nnz), *cols = b.get<int32_t>(nnz), *w = b.get<int32_t>(wsize);
  int64_t *ids = b.get<int64_t>(nnz), *tids = b.get<int64_t>(maxterms);
  double *tw = b.get<double>(maxterms);
  if (!b.ok()) return rescode_report_err_space(kSrc, __LINE__, task);
  int64_t count = 0;
  hyposm_sortedindex(h, &count, rows, cols, ids, 0, wsize, w);
  for (int64_t k = 0; k < count; ++k) {
    int64_t nterms = 0;
    // The term buffers are sized once for the longest entry and refilled for each position, so fn
    // must use tids and tw during its call and not keep the pointers.
    hyposm_getentry(h, ids[k], nullptr, nullptr, &nterms, tids, tw);
    const KVRrescode_enum r = fn(rows[k], cols[k], nterms, tids, tw);
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

// sum_t w_t <M_t, X> for the terms of one entry and the packed block X.
KVRrescode_enum termsdot(kvrtaskt *task, int64_t nterms, const int64_t *ids, const double *w,
                         const double *x, double *out) {
  // The sum is built in a local and written to out at the end; when a term fails, out keeps its
  // former value.
  double sum = 0.0;
  for (int64_t t = 0; t < nterms; ++t) {
    double v = 0.0;
    const KVRrescode_enum r = kovradef_symmatrescode(
        kSrc, __LINE__, task, sossm_dotpacked(task->data.symmat, ids[t], x, &v));
    if (r != KVR_RES_OK) return r;
    sum += w[t] * v;
  }
  *out = sum;
  return KVR_RES_OK;
}

// X += a sum_t w_t M_t for the packed block X.
KVRrescode_enum termsadd(kvrtaskt *task, int64_t nterms, const int64_t *ids, const double *w,
                         double a, double *x) {
  // Terms are added one at a time, so a failure at a later term leaves the earlier ones in x.
  // Callers have to treat the block as unusable once a code other than OK comes back.
  for (int64_t t = 0; t < nterms; ++t) {
    const KVRrescode_enum r = kovradef_symmatrescode(
        kSrc, __LINE__, task, sossm_addtopacked(task->data.symmat, ids[t], x, a * w[t]));
    if (r != KVR_RES_OK) return r;
  }
  return KVR_RES_OK;
}

}  // namespace

// Fills whichever outputs are not null: xcout gets A x plus the semidefinite terms, yout a copy of
// y, rcout scale*c - A'y, and barwork scale*barC - sum_i y_i barA_i; for the interior solution the
// last two also lose the ACC adjoint. barwork needs room for the packed length of the task's bar
// variables. A failure part way leaves the outputs partly accumulated.
KVRrescode_enum kovraco_activity(kvrtaskt *task, int32_t w, double *xcout, void *, double *yout,
                                 double *rcout, double scale, double *barwork) {
  kovrasys_taskassert(task, kSrc, __LINE__, kovrasol_isdefined(task, w));
  const taskdata &d = task->data;
  const bool duals = w != KVR_SOL_ITG;
  // The integer solution is treated as having no duals. For it yout and barwork are left untouched
  // and rcout ends as scale*c alone.
  const double *xx = task->sols.xx[w], *y = duals ? task->sols.y[w] : nullptr;
  if (xcout) std::fill(xcout, xcout + d.numcon, 0.0);
  if (yout && duals) std::copy(y, y + d.numcon, yout);
  if (rcout)
    for (int32_t j = 0; j < d.numvar; ++j) rcout[j] = scale * d.c[j];
  KVRrescode_enum r = KVR_RES_OK;
  const bool itr = w == KVR_SOL_ITR;
  if (barwork && duals) {
    // scale barC - sum_i y_i barA_i, block by block.
    std::fill(barwork, barwork + kovradat_getbarvarlentot(task), 0.0);
    r = foreachentry(task, d.barc, [&](int32_t, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      return termsadd(task, nt, ids, wt, scale, barwork + kovradat_getbarvaroffset(task, j));
    });
    if (r == KVR_RES_OK)
      r = foreachentry(task, d.bara, [&](int32_t i, int32_t j, int64_t nt, const int64_t *ids,
                                         const double *wt) {
        return termsadd(task, nt, ids, wt, -y[i], barwork + kovradat_getbarvaroffset(task, j));
      });
  }
  // Only the interior solution carries bar variables, so for the others the activity is A x alone.
  // The packed array is resized before barx is read.
  if (r == KVR_RES_OK && xcout && itr && d.numbarvar > 0) {
    if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
      return rescode_report_err_space(kSrc, __LINE__, task);
    // The semidefinite terms <barA_ij, barX_j> of the activities.
    const double *barx = task->sols.barx[w];
    r = foreachentry(task, d.bara, [&](int32_t i, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      double v = 0.0;
      const KVRrescode_enum e =
          termsdot(task, nt, ids, wt, barx + kovradat_getbarvaroffset(task, j), &v);
      xcout[i] += v;
      return e;
    });
  }
  if (r == KVR_RES_OK && itr && (rcout || barwork)) {
    // Minus the adjoint of the ACC rows applied to the ACC duals.
    for (int64_t a = 0; a < kovraacc_getnumacc(task) && r == KVR_RES_OK; ++a)
      r = kovraacc_addadjoint(task, a, kovrasol_getaccdoty(task, w, a), rcout, barwork, -1.0);
  }
  // Columns of A are needed for the activity and for A'y. When neither is wanted, the function
  // ends before borrowing them.
  if (r != KVR_RES_OK || d.numvar < 1 || (!xcout && !(rcout && duals))) return r;
  int64_t room = 0, spare = 0, *ptrb = nullptr, *ptre = nullptr;
  int32_t *sub = nullptr;
  double *val = nullptr;
  // The columns are on loan and go back through kovraa_returncols below. The loop in between has
  // no exit, and one added there would have to return the loan first.
  r = kovraa_lendcols(task, d.numvar, 0, &room, &spare, &ptrb, &ptre, &sub, &val);
  if (r != KVR_RES_OK || !ptrb) return r;
  for (int32_t j = 0; j < d.numvar; ++j) {
    double aty = 0.0;
    // One sweep over a column serves both products: it scatters x_j into the row activities and
    // gathers A_j'y. With entries 2 in row 0 and 3 in row 4, x_j = 10 adds 20 and 30, and y = (1,
    // ., ., ., 2) gives aty = 2 + 6 = 8.
    for (int64_t p = ptrb[j]; p < ptre[j]; ++p) {
      if (xcout) xcout[sub[p]] += val[p] * xx[j];
      if (duals) aty += val[p] * y[sub[p]];
    }
    if (rcout && duals) rcout[j] -= aty;
  }
  return kovraa_returncols(kSrc, __LINE__, task, 0, ptrb, ptre, sub, val);
}

// Sums the weighted constant, c'x and, for the interior solution, <barC, barX>. The task's own
// costs are used, so no objective sign is applied. The value is written even when the semidefinite
// part fails, hence the code must be checked before pobj is used.
KVRrescode_enum kovraco_primalobj(kvrtaskt *task, int32_t w, double *pobj) {
  const taskdata &d = task->data;
  const double *xx = task->sols.xx[w];
  double v = kovrasol_getcfixfactor(task, w) * d.cfix;
  for (int32_t j = 0; j < d.numvar; ++j) v += d.c[j] * xx[j];
  KVRrescode_enum r = KVR_RES_OK;
  if (w == KVR_SOL_ITR && d.numbarvar > 0) {
    if (!kovrasol_resizebar(task, kovradat_getbarvarlentot(task)))
      return rescode_report_err_space(kSrc, __LINE__, task);
    const double *barx = task->sols.barx[w];
    r = foreachentry(task, d.barc, [&](int32_t, int32_t j, int64_t nt, const int64_t *ids,
                                       const double *wt) {
      double t = 0.0;
      const KVRrescode_enum e =
          termsdot(task, nt, ids, wt, barx + kovradat_getbarvaroffset(task, j), &t);
      v += t;
      return e;
    });
  }
  *pobj = v;
  return r;
}

// The bound duals are read without a check, so w has to be a solution that stores them. Cone duals
// and bar duals add nothing, because cones have no right-hand side.
KVRrescode_enum kovraco_dualobj(kvrtaskt *task, int32_t w, double *dobj) {
  const taskdata &d = task->data;
  const solblock &s = task->sols;
  double v = kovrasol_getcfixfactor(task, w) * d.cfix;
  for (int32_t i = 0; i < d.numcon; ++i) {
    // A side without a bound is skipped, so whatever number its bound array holds cannot enter the
    // sum. A ranged row 2 <= a'x <= 5 with slc = 1 and suc = 0.5 adds 1*2 - 0.5*5 = -0.5.
    if (haslower(d.bkc[i])) v += s.slc[w][i] * d.blc[i];
    if (hasupper(d.bkc[i])) v -= s.suc[w][i] * d.buc[i];
  }
  for (int32_t j = 0; j < d.numvar; ++j) {
    if (haslower(d.bkx[j])) v += s.slx[w][j] * d.blx[j];
    if (hasupper(d.bkx[j])) v -= s.sux[w][j] * d.bux[j];
  }
  if (w == KVR_SOL_ITR) {
    // The ACC terms doty'(b - g).
    for (int64_t a = 0; a < kovraacc_getnumacc(task); ++a) {
      const double *y = kovrasol_getaccdoty(task, w, a), *b = kovraacc_getb(task, a);
      for (int64_t k = 0, n = kovraacc_getdim(task, a); k < n; ++k) v += y[k] * b[k];
      // With the rows meaning F x + g - b in the domain, the constant g moves to the right-hand
      // side with a minus sign. For y = 2, b = 3 and g = 1 the two steps add 6 and take away 2,
      // giving 2*(3 - 1) = 4.
      v -= kovraacc_gdot(task, a, y);
    }
  }
  *dobj = v;
  return KVR_RES_OK;
}

KVRrescode_enum kovraco_barvarpviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list,
                                    double *viol) {
  return barviol(task, w, n, list, viol, false);
}

KVRrescode_enum kovraco_barvardviol(kvrtaskt *task, int32_t w, int32_t n, const int32_t *list,
                                    double *viol) {
  return barviol(task, w, n, list, viol, true);
}

// Adds value*barC to the packed blocks in bars, which must already hold valid numbers and be as
// long as all bar variables of the task together.
KVRrescode_enum kovraco_addbarcdual(kvrtaskt *task, double *bars, double value) {
  return foreachentry(task, task->data.barc, [&](int32_t, int32_t j, int64_t nt,
                                                 const int64_t *ids, const double *wt) {
    return termsadd(task, nt, ids, wt, value, bars + kovradat_getbarvaroffset(task, j));
  });
}

// Computes v += x*barS over the packed length. Nothing is reported when the solution has no such
// array or the resize fails: v is then simply unchanged.
void kovraco_barsaxpy(kvrtaskt *task, int32_t w, double *v, double x) {
  const int64_t n = kovradat_getbarvarlentot(task);
  if (!task->sols.bars[w] || !kovrasol_resizebar(task, n)) return;
  const double *bars = task->sols.bars[w];
  for (int64_t k = 0; k < n; ++k) v[k] += x * bars[k];
}

// ---------------------------------------------------------------- the conic problem

namespace {

const double kInvRoot2 = 0.7071067811865476;

// The bound 11 is also the last index of the domkind table in accrows. Widening this range without
// extending that table would read past its end.
bool isconicdomain(int32_t t) { return t >= KVR_DOMAIN_QUADRATIC_CONE && t <= 11; }

// One entry of a semidefinite coefficient: bar variable j, linear row i, the
// lower-triangle position (k, l) and the value.
struct barentry {
  // For barC the row i is 0, since its block matrix has a single column.
  int32_t j, i, k, l;
  double v;
};

// Builds a block matrix of numbar rows (bar variables of order dims[j]) and
// numcol columns from the entries, sorted here by (j, i).
kosm *barblocks(kvrtaskt *task, int32_t numbar, const int32_t *dims, int32_t numcol,
                std::vector<barentry> &e) {
  // The grouping below depends on this order: entries of one (j, i) pair must be adjacent and bar
  // variables must ascend. The order of positions inside one pair is not fixed by the sort.
  std::sort(e.begin(), e.end(), [](const barentry &a, const barentry &b) {
    return a.j != b.j ? a.j < b.j : a.i < b.i;
  });
  // Counts distinct (j, i) pairs to size the matrix. Entries with pairs (0,1), (0,1), (0,3), (2,1)
  // make three blocks.
  int64_t blocks = 0;
  for (size_t p = 0; p < e.size(); ++p)
    if (p == 0 || e[p].j != e[p - 1].j || e[p].i != e[p - 1].i) ++blocks;
  kosm *a = kosm_create(task->sys, task->math, numcol, numbar, blocks + 1,
                        static_cast<int64_t>(e.size()) + 1, 0, 0);
  if (!a) return nullptr;
  kosm_addcols(a, numcol);
  std::vector<int32_t> ri, ci;
  std::vector<double> vv;
  size_t p = 0;
  // A row is opened and closed for each bar variable, also when it has no entries, so that row j
  // of the block matrix remains bar variable j.
  for (int32_t j = 0; j < numbar; ++j) {
    kosm_beginrow(a, dims[j]);
    while (p < e.size() && e[p].j == j) {
      const int32_t i = e[p].i;
      ri.clear();
      ci.clear();
      vv.clear();
      for (; p < e.size() && e[p].j == j && e[p].i == i; ++p) {
        ri.push_back(e[p].k);
        ci.push_back(e[p].l);
        vv.push_back(e[p].v);
      }
      kosm_appendblock(a, i, static_cast<int64_t>(ri.size()), ri.data(), ci.data(), vv.data());
    }
    kosm_endrow(a);
  }
  return a;
}

// Gives n zeroed elements plus one, so a zero count still yields a real pointer and null can only
// mean failure. On failure ok is cleared and stays cleared, which lets a caller allocate a batch
// and test once.
template <typename T>
T *zalloc(kvrtaskt *task, int64_t n, bool &ok) {
  T *p = sysenv_callocn<T>(task->sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 0)) + 1);
  if (!p) ok = false;
  return p;
}

}  // namespace

// Room for b entries, a more, and a third of b as growth space. For a = 10 and b = 90 this is 90 +
// 10 + 30 = 130; the division drops fractions, so b = 2 gets no growth space.
int64_t kovraco_poolcapacity(int32_t a, int64_t b) { return b + a + b / 3; }

// Works on a partly built record too, since kovraco_buildproblem clears the record before it
// allocates. At the end the record is cleared again, so it holds no pointer to released memory. An
// array added to the record must be added to this list as well.
void kovraco_freeproblem(kvrtaskt *task, kovraco_problem *p) {
  sysenv *sys = task->sys;
  // The optimizer reads the two offset arrays only: they are const in its record.
  void *blocks[] = {p->c,   p->ptrb, p->ptre, p->sub,  p->val, p->bkc,  p->bkx,    p->blc,
                    p->buc, p->blx,  p->bux,  p->bardim, p->skc, p->skx, p->skn,
                    const_cast<int64_t *>(p->sknptr), const_cast<int64_t *>(p->dotyptr),
                    p->xc,  p->xx,   p->y,    p->doty, p->slc, p->suc, p->slx, p->sux,
                    p->barx, p->bars};
  for (void *b : blocks) sysenv_free(sys, kSrc, __LINE__, b);
  if (p->barc) kosm_free(&p->barc);
  if (p->bara) kosm_free(&p->bara);
  if (p->cones) afcoco_free(&p->cones);
  *p = kovraco_problem{};
}

namespace {

// The phases of kovraco_buildproblem, in the order it runs them, over the
// task and the record; each answers the first failing code.
struct conicbuild {
  kvrtaskt *task;
  kovraco_problem *p;
  const taskdata &d;
  // Applied to the costs, the constant and barC, so the optimizer always minimizes. mapsolution
  // applies the same sign to the duals.
  double s;  // the objective sign: -1 maximizing
  int32_t numcon, numvar;
  int64_t m = 0, n = 0;  // rows and columns of the problem
  int64_t numblock = 0, nummem = 0, numnewbar = 0;
  int64_t numacc = 0;
  std::vector<int64_t> accdom{}, accn{};
  std::vector<int32_t> acctype{};
  int32_t numbar = 0;
  bool ok = true;  // no allocation has failed
  // Scratch for one row of F, sized in pool and used again in accrows, which therefore cannot run
  // before it.
  std::vector<int32_t> fidx{};
  std::vector<double> fval{};
  // Filled by pool and read by accrows and barcoefficients, so the expressions are fetched once
  // per constraint.
  std::vector<std::vector<int64_t>> afelist{};  // per ACC: its affine expressions
  int32_t row = 0, block = 0;                 // next row, next conic block
  int64_t col = 0, mempos = 0;                // next column, next block member
  std::vector<int32_t> accrow{};              // per ACC: its first row
  std::vector<int32_t> accbar{};              // per ACC: its bar variable, or -1
  int64_t *sknptr = nullptr, *dotyptr = nullptr;  // the record's, to fill

  // Appends to column j at its moving end ptre[j] without a bounds check. Room exists only because
  // pool counted the entries beforehand: a new call of put in a phase needs a matching increment
  // of colcount, or the entry lands in the next column.
  void put(int64_t j, int32_t i, double v) {
    p->sub[p->ptre[j]] = i;
    p->val[p->ptre[j]++] = v;
  }
  // Records where the next block's dual members start. Blocks of length 3 and 4 get offsets 0 and
  // 3 and leave mempos at 7. It must be called in the same order as the cones are appended,
  // because mapsolution finds a block by its position.
  void addblock(int64_t len) {
    sknptr[block] = block;
    dotyptr[block] = mempos;
    mempos += len;
    ++block;
  }
  // Scales the exponents to sum to one: {2, 6} becomes {0.25, 0.75}. The sum must be nonzero.
  KVRrescode_enum powerpar(const double *alpha, int64_t k, afcoco_par **par) {
    double sum = 0.0;
    for (int64_t t = 0; t < k; ++t) sum += alpha[t];
    std::vector<double> w(static_cast<size_t>(k));
    for (int64_t t = 0; t < k; ++t) w[t] = alpha[t] / sum;
    *par = afcoco_newpar(p->cones, k, w.data());
    return *par ? KVR_RES_OK : rescode_report_err_space(kSrc, __LINE__, task);
  }

  // Sizes.
  KVRrescode_enum sizes() {
    KVRrescode_enum r = KVR_RES_OK;
    m = numcon;
    n = numvar;
    // A zero cone turns into one row per member and takes no conic block. Other cones become
    // blocks over the task's existing variables, so they add neither rows nor columns.
    for (int32_t k = 0; k < d.numcone; ++k) {
      const int32_t len = d.coneend[k] - d.conebeg[k];
      if (d.conetype[k] == KVR_CT_ZERO) {
        m += len;
      } else {
        ++numblock;
        nummem += len;
      }
    }
    if ((r = KVR_getnumacc(task, &numacc)) != KVR_RES_OK) return r;
    accdom.assign(static_cast<size_t>(numacc), 0);
    accn.assign(static_cast<size_t>(numacc), 0);
    acctype.assign(static_cast<size_t>(numacc), 0);
    for (int64_t a = 0; a < numacc; ++a) {
      if ((r = KVR_getaccdomain(task, a, &accdom[a])) != KVR_RES_OK) return r;
      if ((r = KVR_getaccn(task, a, &accn[a])) != KVR_RES_OK) return r;
      if ((r = KVR_getdomaintype(task, accdom[a], &acctype[a])) != KVR_RES_OK) return r;
      // Each ACC element costs one row. A conic domain also needs a slack column per element and
      // one block, a semidefinite domain one more bar variable. With 2 constraints, 4 variables
      // and one quadratic ACC of dimension 3 the problem has m = 5, n = 7, one block and 3
      // members.
      m += accn[a];
      if (isconicdomain(acctype[a])) {
        n += accn[a];
        ++numblock;
        nummem += accn[a];
      } else if (acctype[a] == KVR_DOMAIN_SVEC_PSD_CONE) {
        ++numnewbar;
      }
    }
    // Everything must be counted in int32.
    if (m + n > INT32_MAX || numblock > INT32_MAX || d.numbarvar + numnewbar > INT32_MAX)
      return rescode_report_err_space(kSrc, __LINE__, task);
    // The narrowing casts come after the range check above; row and column indices in the later
    // phases are int32 and rely on it too.
    numbar = d.numbarvar + static_cast<int32_t>(numnewbar);
    p->numcon = static_cast<int32_t>(m);
    p->numvar = static_cast<int32_t>(n);
    p->numbarvar = numbar;
    p->numblock = static_cast<int32_t>(numblock);
    p->nummem = nummem;
    p->cfix = s * d.cfix;
    return KVR_RES_OK;
  }

  // Arrays.
  KVRrescode_enum allocate() {
    // The zero fill is used later: zero-cone rows keep bounds 0, slack columns keep cost 0, and
    // the solution arrays start at zero. The pointers go straight into the record, so
    // kovraco_freeproblem can release whatever was obtained before a failure.
    p->ptrb = zalloc<int64_t>(task, n, ok);
    p->ptre = zalloc<int64_t>(task, n, ok);
    p->c = zalloc<double>(task, n, ok);
    p->bkc = zalloc<int32_t>(task, m, ok);
    p->blc = zalloc<double>(task, m, ok);
    p->buc = zalloc<double>(task, m, ok);
    p->bkx = zalloc<int32_t>(task, n, ok);
    p->blx = zalloc<double>(task, n, ok);
    p->bux = zalloc<double>(task, n, ok);
    p->bardim = zalloc<int32_t>(task, numbar, ok);
    p->skc = zalloc<int32_t>(task, m, ok);
    p->skx = zalloc<int32_t>(task, n, ok);
    p->skn = zalloc<int32_t>(task, numblock, ok);
    p->sknptr = sknptr = zalloc<int64_t>(task, numblock, ok);
    p->dotyptr = dotyptr = zalloc<int64_t>(task, numblock, ok);
    p->xc = zalloc<double>(task, m, ok);
    p->y = zalloc<double>(task, m, ok);
    p->slc = zalloc<double>(task, m, ok);
    p->suc = zalloc<double>(task, m, ok);
    p->xx = zalloc<double>(task, n, ok);
    p->slx = zalloc<double>(task, n, ok);
    p->sux = zalloc<double>(task, n, ok);
    p->doty = zalloc<double>(task, nummem, ok);
    if (ok) p->cones = afcoco_create(task->sys, task->math, n, numblock, nummem);
    if (!ok || !p->cones) return rescode_report_err_space(kSrc, __LINE__, task);
    return KVR_RES_OK;
  }

  // A's column counts and its pool.
  KVRrescode_enum pool() {
    KVRrescode_enum r = KVR_RES_OK;
    fidx.assign(static_cast<size_t>(numvar) + 1, 0);
    fval.assign(static_cast<size_t>(numvar) + 1, 0.0);
    // First pass of a two-pass fill: count what every column will receive from A, zero cones, F
    // rows and slacks, then lay the columns out back to back.
    std::vector<int64_t> colcount(static_cast<size_t>(n), 0);
    afelist.resize(static_cast<size_t>(numacc));
    for (int32_t j = 0; j < numvar; ++j) {
      int32_t nz = 0;
      if ((r = KVR_getacolnumnz(task, j, &nz)) != KVR_RES_OK) return r;
      colcount[j] = nz;
    }
    for (int32_t k = 0; k < d.numcone; ++k)
      if (d.conetype[k] == KVR_CT_ZERO)
        for (int32_t q = d.conebeg[k]; q < d.coneend[k]; ++q) ++colcount[d.conemembers[q]];
    for (int64_t a = 0; a < numacc; ++a) {
      afelist[a].resize(static_cast<size_t>(accn[a]));
      if ((r = KVR_getaccafeidxlist(task, a, afelist[a].data())) != KVR_RES_OK) return r;
      for (int64_t e : afelist[a]) {
        int32_t nz = 0;
        if ((r = KVR_getafefrow(task, e, &nz, fidx.data(), nullptr)) != KVR_RES_OK) return r;
        // Counted once per appearance, so an affine expression used in two ACCs adds its entries
        // twice, just as accrows will write them twice.
        for (int32_t t = 0; t < nz; ++t) ++colcount[fidx[t]];
      }
    }
    // Columns past the task's variables are ACC slacks, each with its single -1.
    for (int64_t j = numvar; j < n; ++j) colcount[j] = 1;
    int64_t nnz = 0;
    for (int64_t j = 0; j < n; ++j) {
      // Both offsets start equal, which marks the column as empty until put moves ptre. Counts 2,
      // 0, 3 give starts 0, 2, 2 and nnz = 5.
      p->ptrb[j] = p->ptre[j] = nnz;
      nnz += colcount[j];
    }
    // The pool ends with m unused slots beyond the counted entries. With nnz = 5 and m = 4 it has
    // 9 slots, of which poolfree reports 4.
    p->poolsize = nnz + m;
    p->poolfree = m;
    p->sub = zalloc<int32_t>(task, p->poolsize, ok);
    p->val = zalloc<double>(task, p->poolsize, ok);
    if (!ok) return rescode_report_err_space(kSrc, __LINE__, task);
    return KVR_RES_OK;
  }

  // The task's columns, costs and bounds.
  KVRrescode_enum taskcolumns() {
    KVRrescode_enum r = KVR_RES_OK;
    // A column of A has at most one entry per constraint, so this room fits any of them; the extra
    // element keeps the buffers nonempty when there are no constraints.
    std::vector<int32_t> csub(static_cast<size_t>(numcon) + 1);
    std::vector<double> cval(static_cast<size_t>(numcon) + 1);
    for (int32_t j = 0; j < numvar; ++j) {
      int32_t nz = 0;
      if ((r = KVR_getacol(task, j, &nz, csub.data(), cval.data())) != KVR_RES_OK) return r;
      for (int32_t t = 0; t < nz; ++t) put(j, csub[t], cval[t]);
      p->c[j] = s * d.c[j];
      p->bkx[j] = d.bkx[j];
      p->blx[j] = d.blx[j];
      p->bux[j] = d.bux[j];
    }
    // Bounds are copied for the task's own rows only. The rows after them get theirs in oldcones
    // and accrows.
    for (int32_t i = 0; i < numcon; ++i) {
      p->bkc[i] = d.bkc[i];
      p->blc[i] = d.blc[i];
      p->buc[i] = d.buc[i];
    }
    return KVR_RES_OK;
  }

  // Old-style cones.
  KVRrescode_enum oldcones() {
    KVRrescode_enum r = KVR_RES_OK;
    // New rows start behind the constraints and slack columns behind the variables. accrows
    // carries on from where these cursors stand, so oldcones has to run first.
    row = numcon;
    col = numvar;
    // Indexed by the task's cone type. Zero cones leave the loop before the lookup and need no
    // entry.
    static const uint32_t ctkind[] = {AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_PEXP,
                                      AFCOCO_TYPE_DEXP, AFCOCO_TYPE_PPOW,  AFCOCO_TYPE_DPOW};
    for (int32_t k = 0; k < d.numcone; ++k) {
      const int32_t b = d.conebeg[k], len = d.coneend[k] - b, t = d.conetype[k];
      if (t == KVR_CT_ZERO) {
        for (int32_t q = 0; q < len; ++q, ++row) {
          // The row says x = 0 for one member: coefficient 1, fixed, with both bounds left at the
          // zero they were allocated with.
          put(d.conemembers[b + q], row, 1.0);
          p->bkc[row] = KVR_BK_FX;
        }
        continue;
      }
      afcoco_par *par = nullptr;
      if (t == KVR_CT_PPOW || t == KVR_CT_DPOW) {
        // The stored parameter is the first exponent and the second completes it to one: 0.3 gives
        // {0.3, 0.7}.
        const double alpha[] = {d.conepar[k], 1.0 - d.conepar[k]};
        if ((r = powerpar(alpha, 2, &par)) != KVR_RES_OK) return r;
      }
      afcoco_append32(p->cones, static_cast<int32_t>(ctkind[t]), len, par, d.conemembers + b);
      addblock(len);
    }
    return KVR_RES_OK;
  }

  // ACC rows.
  KVRrescode_enum accrows() {
    KVRrescode_enum r = KVR_RES_OK;
    std::vector<double> bvec;
    std::vector<std::vector<int32_t>> afeofrow(static_cast<size_t>(numacc));
    accrow.assign(static_cast<size_t>(numacc), 0);
    for (int64_t a = 0; a < numacc; ++a) {
      const int64_t k = accn[a];
      const int32_t t = acctype[a];
      bvec.assign(static_cast<size_t>(k) + 1, 0.0);
      if ((r = KVR_getaccb(task, a, bvec.data())) != KVR_RES_OK) return r;
      // barcoefficients needs the first row of each ACC later to place the semidefinite terms.
      accrow[a] = row;
      for (int64_t q = 0; q < k; ++q) {
        const int32_t i = row + static_cast<int32_t>(q);
        int32_t nz = 0;
        double g = 0.0;
        if ((r = KVR_getafefrow(task, afelist[a][q], &nz, fidx.data(), fval.data())) != KVR_RES_OK)
          return r;
        if ((r = KVR_getafeg(task, afelist[a][q], &g)) != KVR_RES_OK) return r;
        for (int32_t e = 0; e < nz; ++e) put(fidx[e], i, fval[e]);
        // The constraint F x + g - b in the domain becomes a bound on F x alone, so the constant
        // moves to the right. With b = 3 and g = 1 the row is bounded by 2.
        const double rhs = bvec[q] - g;
        switch (t) {
          // An unrestricted element keeps its row, only without bounds, so that rows and ACC
          // elements still match one to one when the solution is read back.
          case KVR_DOMAIN_R: p->bkc[i] = KVR_BK_FR; break;
          case KVR_DOMAIN_RPLUS:
            p->bkc[i] = KVR_BK_LO;
            p->blc[i] = rhs;
            break;
          case KVR_DOMAIN_RMINUS:
            p->bkc[i] = KVR_BK_UP;
            p->buc[i] = rhs;
            break;
          default:
            p->bkc[i] = KVR_BK_FX;
            p->blc[i] = p->buc[i] = rhs;
            break;
        }
        // The fixed row F x - z = b - g defines the slack z = F x + g - b, and the cone is put on
        // z. With b = 3, g = 1 and F x = 5 the row is fixed at 2 and z = 3. The slack itself is
        // free, as the cone alone restricts it.
        if (isconicdomain(t)) {
          put(col + q, i, -1.0);
          p->bkx[col + q] = KVR_BK_FR;
        }
      }
      if (isconicdomain(t)) {
        // Indexed by domain type. The leading zeros stand for the linear domains, which
        // isconicdomain keeps away from this lookup.
        static const uint32_t domkind[] = {0, 0, 0, 0, AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD,
                                           AFCOCO_TYPE_PEXP, AFCOCO_TYPE_DEXP, AFCOCO_TYPE_PPOW,
                                           AFCOCO_TYPE_DPOW, AFCOCO_TYPE_PGM, AFCOCO_TYPE_DGM};
        afcoco_par *par = nullptr;
        if (t == KVR_DOMAIN_PRIMAL_POWER_CONE || t == KVR_DOMAIN_DUAL_POWER_CONE) {
          int64_t pn = 0, nleft = 0;
          if ((r = KVR_getpowerdomaininfo(task, accdom[a], &pn, &nleft)) != KVR_RES_OK) return r;
          std::vector<double> alpha(static_cast<size_t>(nleft) + 1);
          if ((r = KVR_getpowerdomainalpha(task, accdom[a], alpha.data())) != KVR_RES_OK) return r;
          if ((r = powerpar(alpha.data(), nleft, &par)) != KVR_RES_OK) return r;
        }
        // The members are the k slack columns from col onward, consecutive and in element order,
        // so a range is enough. col moves on only after the cone and its block are recorded.
        afcoco_appendrange(p->cones, static_cast<int32_t>(domkind[t]), k, par, col);
        addblock(k);
        col += k;
      }
      row += static_cast<int32_t>(k);
    }
    kovrasys_taskassert(task, kSrc, __LINE__, row == m && col == n);
    return KVR_RES_OK;
  }

  // Bar dimensions.
  KVRrescode_enum bardims() {
    for (int32_t j = 0; j < d.numbarvar; ++j) p->bardim[j] = d.barvardim[j];
    int32_t nb = d.numbarvar;
    accbar.assign(static_cast<size_t>(numacc), -1);
    for (int64_t a = 0; a < numacc; ++a) {
      if (acctype[a] != KVR_DOMAIN_SVEC_PSD_CONE) continue;
      // Inverts the length n = dim*(dim + 1)/2 of a packed triangle: 8n + 1 is then the square of
      // 2*dim + 1. For n = 6 the root is 7 and dim = 3. A length such as 5 gives 41, which is no
      // square, and the assertion fails.
      const int64_t rt = static_cast<int64_t>(std::llround(std::sqrt(8.0 * accn[a] + 1)));
      kovrasys_taskassert(task, kSrc, __LINE__, rt > 0 && rt % 2 == 1 && rt * rt == 8 * accn[a] + 1);
      // The new bar variables follow the task's own, so the task's blocks stay a prefix of the
      // packed arrays. mapsolution relies on this when it copies only that prefix.
      accbar[a] = nb;
      p->bardim[nb++] = static_cast<int32_t>((rt - 1) / 2);
    }
    kovrasys_taskassert(task, kSrc, __LINE__, nb == numbar);
    for (int32_t j = 0; j < numbar; ++j) p->barlen += kosm_packedsize(p->bardim[j]);
    p->barx = zalloc<double>(task, p->barlen, ok);
    p->bars = zalloc<double>(task, p->barlen, ok);
    if (!ok) return rescode_report_err_space(kSrc, __LINE__, task);
    return KVR_RES_OK;
  }

  // Semidefinite coefficients.
  KVRrescode_enum barcoefficients() {
    KVRrescode_enum r = KVR_RES_OK;
    // Without bar variables both block matrices stay null in the record.
    if (numbar > 0) {
      std::vector<barentry> ce, ae;
      int64_t num = 0;
      if ((r = KVR_getnumbarcblocktriplets(task, &num)) != KVR_RES_OK) return r;
      std::vector<int32_t> tj(num + 1), tk(num + 1), tl(num + 1);
      std::vector<double> tv(num + 1);
      if ((r = KVR_getbarcblocktriplet(task, num, &num, tj.data(), tk.data(), tl.data(),
                                       tv.data())) != KVR_RES_OK)
        return r;
      for (int64_t t = 0; t < num; ++t) ce.push_back({tj[t], 0, tk[t], tl[t], tv[t]});
      if ((r = KVR_getnumbarablocktriplets(task, &num)) != KVR_RES_OK) return r;
      std::vector<int32_t> ti(num + 1);
      tj.resize(num + 1);
      tk.resize(num + 1);
      tl.resize(num + 1);
      tv.resize(num + 1);
      if ((r = KVR_getbarablocktriplet(task, num, &num, ti.data(), tj.data(), tk.data(), tl.data(),
                                       tv.data())) != KVR_RES_OK)
        return r;
      for (int64_t t = 0; t < num; ++t) ae.push_back({tj[t], ti[t], tk[t], tl[t], tv[t]});
      if ((r = KVR_getafebarfnumblocktriplets(task, &num)) != KVR_RES_OK) return r;
      if (num > 0 && numacc > 0) {
        std::vector<int64_t> ta(num + 1);
        tj.resize(num + 1);
        tk.resize(num + 1);
        tl.resize(num + 1);
        tv.resize(num + 1);
        if ((r = KVR_getafebarfblocktriplet(task, num, &num, ta.data(), tj.data(), tk.data(),
                                            tl.data(), tv.data())) != KVR_RES_OK)
          return r;
        // The rows each affine expression appears in.
        std::vector<std::pair<int64_t, int32_t>> rowsof;
        // An affine expression can stand in several ACC elements. Sorted pairs (expression, row)
        // let each coefficient be copied to all its rows: expression 7 in rows 12 and 20 gives two
        // entries per triplet, and an expression in no ACC gives none.
        for (int64_t a = 0; a < numacc; ++a)
          for (int64_t q = 0; q < accn[a]; ++q)
            rowsof.push_back({afelist[a][q], accrow[a] + static_cast<int32_t>(q)});
        std::sort(rowsof.begin(), rowsof.end());
        // INT32_MIN is below any row, so the search lands on the first pair with this expression.
        for (int64_t t = 0; t < num; ++t) {
          auto lo = std::lower_bound(rowsof.begin(), rowsof.end(),
                                     std::pair<int64_t, int32_t>{ta[t], INT32_MIN});
          for (; lo != rowsof.end() && lo->first == ta[t]; ++lo)
            ae.push_back({tj[t], lo->second, tk[t], tl[t], tv[t]});
        }
      }
      for (int64_t a = 0; a < numacc; ++a) {
        if (accbar[a] < 0) continue;
        const int32_t dim = p->bardim[accbar[a]];
        int32_t q = 0;
        // Ties element q to position (rr, cc), walking the lower triangle column by column: for
        // dim 3 that is (0,0), (1,0), (2,0), (1,1), (2,1), (2,2). The off-diagonal value counts
        // for both triangles, so -1/sqrt(2) twice gives -sqrt(2)*X, the scaling of the vectorized
        // cone. The minus sign plays the same part as the -1 of a conic slack.
        for (int32_t cc = 0; cc < dim; ++cc)
          for (int32_t rr = cc; rr < dim; ++rr, ++q)
            ae.push_back({accbar[a], accrow[a] + q, rr, cc, rr == cc ? -1.0 : -kInvRoot2});
      }
      p->barc = barblocks(task, numbar, p->bardim, 1, ce);
      p->bara = barblocks(task, numbar, p->bardim, p->numcon, ae);
      if (!p->barc || !p->bara) return rescode_report_err_space(kSrc, __LINE__, task);
      // barC is negated for a maximization in step with the linear costs; barA and the rows keep
      // their sign.
      if (s < 0) kosm_scale(p->barc, s);
    }
    return KVR_RES_OK;
  }

};

}  // namespace

// Clears the record first, so it must not still own arrays. After a failure the record is partly
// filled and the caller has to pass it to kovraco_freeproblem.
KVRrescode_enum kovraco_buildproblem(kvrtaskt *task, kovraco_problem *p) {
  *p = kovraco_problem{};
  const taskdata &d = task->data;
  // The braces set the first six fields by position. Reordering the fields of conicbuild changes
  // what these values mean.
  conicbuild cb{task, p, d, d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0, d.numcon,
                d.numvar};
  KVRrescode_enum r = KVR_RES_OK;
  // The phases depend on their order: sizes gives the counts for the arrays, pool lays out the
  // columns that the next three phases fill, and barcoefficients needs the rows from accrows and
  // the bar numbers from bardims. The first failure stops the chain.
  if ((r = cb.sizes()) != KVR_RES_OK || (r = cb.allocate()) != KVR_RES_OK ||
      (r = cb.pool()) != KVR_RES_OK || (r = cb.taskcolumns()) != KVR_RES_OK ||
      (r = cb.oldcones()) != KVR_RES_OK || (r = cb.accrows()) != KVR_RES_OK ||
      (r = cb.bardims()) != KVR_RES_OK || (r = cb.barcoefficients()) != KVR_RES_OK)
    return r;
  // Blocks and members were counted in sizes and appended separately. A mismatch would make
  // mapsolution read duals at wrong offsets, so it stops the task.
  if (cb.block != cb.numblock)
    kovrasys_stoptask(task, kSrc, __LINE__, "statusacc_p: %ld != %ld\n",
                      static_cast<long>(cb.block), static_cast<long>(cb.numblock));
  if (cb.mempos != cb.nummem)
    kovrasys_stoptask(task, kSrc, __LINE__, "doty_p: %ld != %ld\n", static_cast<long>(cb.mempos),
                      static_cast<long>(cb.nummem));
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- the conic path

namespace {

// Where the conic optimizer's measures go among the task's private
// statistics: slot <- entry of the information record. The record's int32
// counters hold the sizes of the problem the interior point solved and the
// factor object's counts; its work counters the factor's flops and the
// flop model of an iteration; its time values and nanosecond clocks the
// factor's and the loop's timers.
struct slotmap {
  int32_t slot, from;
};
// The second number indexes istat directly and must lie inside that array. Entries 27 and 36 are
// not listed because kovraco_putintpntinfo stores them as public items.
const slotmap kIntSlots[] = {
    {KVR_IINF_PRIVATE_INTPNT_NUMCON, 1},
    {KVR_IINF_PRIVATE_INTPNT_NUMVAR, 2},
    {KVR_IINF_PRIVATE_INTPNT_NUMBARVAR, 3},
    {KVR_IINF_PRIVATE_INTPNT_NUMBLO, 4},
    {KVR_IINF_PRIVATE_INTPNT_NUMBFX, 7},
    {KVR_IINF_PRIVATE_INTPNT_NUMCONE, 8},
    {KVR_IINF_PRIVATE_INTPNT_NUMCONEVAR, 9},
    {KVR_IINF_PRIVATE_INTPNT_NUMBNDCONE, 10},
    {KVR_IINF_PRIVATE_INTPNT_NUMQCONES, 11},
    {KVR_IINF_PRIVATE_INTPNT_NUMRQCONES, 12},
    {KVR_IINF_PRIVATE_INTPNT_NUMPEXPCONES, 13},
    {KVR_IINF_PRIVATE_INTPNT_NUMPPOWCONES, 14},
    {KVR_IINF_PRIVATE_INTPNT_MINCONEDIM, 15},
    {KVR_IINF_PRIVATE_INTPNT_MAXCONEDIM, 16},
    {KVR_IINF_PRIVATE_INTPNT_MAXBARVARDIM, 17},
    {KVR_IINF_PRIVATE_INTPNT_GP_ORDER_EMPLOYED, 19},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_DUP, 20},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_BLK, 21},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_MIN_BLK_DIM, 22},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_MAX_BLK_DIM, 23},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_SCHUR_NUM_SINGULAR, 24},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_DIM, 25},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_L_DIM, 26},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM_DENSE_A, 28},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM_DENSE_A_DUP, 29},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM_DENSE_W, 30},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_ORDER_ML_L_NUM_DENSE, 31},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_ORDER_ML_L_MAX_HEIGHT, 33},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_ORDER_GP_L_MAX_HEIGHT, 35},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM, 37},
    {KVR_IINF_PRIVATE_INTPNT_FACTOR_NUM_SOLVE, 38},
    {KVR_IINF_PRIVATE_INTPNT_NUM_REF_STEPS, 39},
};
// Entry 9 is stored as a public item by kovraco_putintpntinfo and so does not appear here.
const slotmap kWorkSlots[] = {
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_FLOPS, 1},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_HAT_SCHUR_FLOPS, 2},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SCHUR_FLOPS, 3},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_FLOPS, 4},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PULL_FLOPS, 5},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PUSH_FLOPS, 6},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_FLOPS, 8},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_FLOPS, 10},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_UPDATE_LAST_FLOPS, 11},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_FACTOR_LAST_FLOPS, 12},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_L_FLOPS, 14},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTA_FLOPS, 15},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTATDOTA_FLOPS, 16},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTL11_FACTOR_FLOPS, 17},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTL21_FACTOR_FLOPS, 18},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTL22_FACTOR_FLOPS, 19},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_FLOPS, 21},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_ML_ORDER_SPARSE_L_FLOPS, 22},
    {KVR_DINF_PRIVATE_INTPNT_ITER_NON_CORRECTOR_FLOPS, 24},
    {KVR_DINF_PRIVATE_INTPNT_ITER_ONE_CORRECTOR_FLOPS, 25},
};
// Entry 9 is the public ordering time, written outside this table.
const slotmap kTimeSlots[] = {
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_TIME, 1},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_TIME, 2},
    {KVR_DINF_PRIVATE_INTPNT_INIT_ITER_TIME, 3},
    {KVR_DINF_PRIVATE_INTPNT_INIT_SEARCH_TIME, 4},
    {KVR_DINF_PRIVATE_INTPNT_FORM_SEARCH_TIME, 5},
    {KVR_DINF_PRIVATE_INTPNT_UPDATE_TIME, 6},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_DETECT_DENSE_TIME, 8},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_ML_ORDER_TIME, 10},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SETUP_GP_ORDER_TIME, 11},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SCHUR_TIME, 13},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_TIME, 14},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PULL_TIME, 15},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_HAT_SCHUR_PUSH_TIME, 16},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_TIME, 17},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_DE_TAB_TIME, 18},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_SP_TAB_TIME, 19},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_TIME, 20},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_UPDATE_LAST_TIME, 21},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_SPARSE_L_FACTOR_LAST_TIME, 22},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_L_TIME, 23},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_TIME, 24},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTA_TIME, 25},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTATDOTA_TIME, 27},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_DENSE_DOTL_FACTOR_TIME, 29},
    {KVR_DINF_PRIVATE_INTPNT_SOLVE_TIME, 30},
    {KVR_DINF_PRIVATE_INTPNT_SOLVE_SPARSE_L_TIME, 31},
    {KVR_DINF_PRIVATE_INTPNT_SOLVE_DENSE_L_TIME, 32},
    {KVR_DINF_PRIVATE_INTPNT_ITER_REF_TIME, 35},
    {KVR_DINF_PRIVATE_INTPNT_PURIFY_TIME, 36},
};
// Clocks k of the parallel semidefinite steps (nanoseconds).
const slotmap kClockSlots[] = {
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_TIME, 2},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_SPARSE_TIME, 4},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_SPARSE_SYR2K_TIME, 5},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_SPARSE_DOT_TIME, 6},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_DENSE_TIME, 7},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_DENSE_SYR2K_TIME, 8},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_UPDATE_DENSE_DOT_TIME, 9},
    {KVR_DINF_PRIVATE_INTPNT_FACTOR_BAR_SCHUR_PUSH_TIME, 10},
};

}  // namespace

// Copies the whole record each time, so repeated calls during a run overwrite earlier values.
// Without a start time the elapsed time is put as 0.
void kovraco_putintpntinfo(kvrtaskt *task, const optconic_info *info, const double *start) {
  const double s = task->data.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  double now = 0.0;
  sysenv_gettime(task->sys, &now);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_TIME, start ? now - *start : 0.0);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_SOLVE_DUAL, info->solvedual);
  kovrainfo_putdinf(task, KVR_DINF_PRESOLVE_TOTAL_PRIMAL_PERTURBATION, 0.0);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_FACTOR_DIM_DENSE, info->istat[27]);
  kovrainfo_putliinf(task, KVR_LIINF_INTPNT_FACTOR_NUM_NZ, info->lstat[4]);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_FACTOR_NUM_FLOPS, workcount_todouble(&info->work[9]));
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_ORDER_TIME, info->time[9]);
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_ITER, info->istat[36]);
  // The optimizer worked on the negated objective of a maximization. A task maximum of 7 is solved
  // as -7 and becomes 7 again here.
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_PRIMAL_OBJ, s * info->dstat[1]);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_DUAL_OBJ, s * info->dstat[2]);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_PRIMAL_FEAS, info->dstat[3]);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_DUAL_FEAS, info->dstat[4]);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_OPT_STATUS, info->dstat[6]);
  kovrainfo_putiinf(task, KVR_IINF_PURIFY_PRIMAL_SUCCESS, info->istat[42]);
  kovrainfo_putiinf(task, KVR_IINF_PURIFY_DUAL_SUCCESS, info->istat[43]);
  // Private statistics: the record's identification, then its measures by meaning.
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_VERSION_MAJOR, 10);
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_VERSION_MINOR, 0);
  kovrainfo_putistat(task, KVR_IINF_PRIVATE_VERSION_REVISION, 46);
  for (const auto &e : kIntSlots) kovrainfo_putistat(task, e.slot, info->istat[e.from]);
  kovrainfo_putlstat(task, KVR_LIINF_PRIVATE_INTPNT_FACTOR_GP_ORDER_SAVED_NZS, info->lstat[5]);
  // The same counter was put above as the public nonzero count.
  kovrainfo_putlstat(task, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_AFTER, info->lstat[4]);
  kovrainfo_putlstat(task, KVR_LIINF_PRIVATE_INTPNT_FACTOR_NUM_NZ_BEFORE, info->lstat[3]);
  kovrainfo_putlstat(task, KVR_LIINF_PRIVATE_INTPNT_LENBARVAR, info->lstat[1]);
  for (const auto &e : kWorkSlots)
    kovrainfo_putdstat(task, e.slot, workcount_todouble(&info->work[e.from]));
  for (const auto &e : kTimeSlots) kovrainfo_putdstat(task, e.slot, info->time[e.from]);
  // Clock values lie 9 places further on in lstat, so from = 2 reads lstat[11]. They are scaled
  // from nanoseconds to seconds: 2500000000 becomes 2.5.
  for (const auto &e : kClockSlots)
    kovrainfo_putdstat(task, e.slot, 1e-9 * static_cast<double>(info->lstat[9 + e.from]));
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_INTPNT_GFEAS, info->dstat[5]);
  kovrainfo_putdstat(task, KVR_DINF_PRIVATE_INTPNT_MU, info->dstat[7]);
}

// Called by the optimizer with the context kovraco_optimize made on its stack, so the handle is
// valid only during that call. The progress function's answer goes back to the optimizer
// unchanged.
int32_t kovraco_intpntcb(void *handle, int32_t event, optconic_info *info) {
  auto *ctx = static_cast<kovraco_cbctx *>(handle);
  kvrtaskt *task = ctx->task;
  switch (event) {
    case 30:
    case 33:
    case 34:
    case 36:
      if (info) kovralog_putpresolvestats(task, &info->presolve);
      kovraco_putintpntinfo(task, info, ctx->start);
      return kovralog_optimizerprogress(task, event, nullptr);
    case KOVRALOG_EV_CONIC:
    case KOVRALOG_EV_END_CONIC:
    case 86: {
      kovraco_putintpntinfo(task, info, ctx->start);
      double now = 0.0;
      sysenv_gettime(task->sys, &now);
      return kovralog_optimizerprogress(task, event, &now);
    }
    // Other events pass through without refreshing the task's information items.
    default: return kovralog_optimizerprogress(task, event, nullptr);
  }
}

namespace {

int32_t ip(const kvrtaskt *t, int32_t k) { return kovraparam_getintvalue(t, k); }
double dp(const kvrtaskt *t, int32_t k) { return kovraparam_getdouvalue(t, k); }

void fillparam(kvrtaskt *task, optconic_param *p) {
  // Defaults go in first, so fields not set below keep the optimizer's own values.
  optconic_defaultparam(p);
  p->maxiter = ip(task, KVR_IPAR_INTPNT_MAX_ITERATIONS);
  p->reserved1 = 0;
  p->numthreads = kovrasys_threadslots(task);
  p->timinglevel = ip(task, KVR_IPAR_TIMING_LEVEL);
  const int32_t form = ip(task, KVR_IPAR_INTPNT_SOLVE_FORM);
  // A task with bar variables gets 1, the primal form, whatever the parameter says. Otherwise dual
  // gives -1, primal 1, and the remaining choice 0, which leaves the decision to the optimizer.
  p->solveform = task->data.numbarvar > 0 ? 1
                 : form == KVR_SOLVE_DUAL ? -1
                 : form == KVR_SOLVE_PRIMAL ? 1
                                            : 0;
  static const int32_t order[] = {0, 1, 5, 2, 3, 4};
  const int32_t om = ip(task, KVR_IPAR_INTPNT_ORDER_METHOD);
  // The task and the optimizer number the orderings differently: methods 2, 3, 4 and 5 become 5,
  // 2, 3 and 4, and 1 stays. A value outside 1 to 5 falls back to 0.
  p->ordermethod = om >= 1 && om <= 5 ? order[om] : 0;
  p->gpnumseeds = ip(task, KVR_IPAR_INTPNT_ORDER_GP_NUM_SEEDS);
  p->offcoltrh = ip(task, KVR_IPAR_INTPNT_OFF_COL_TRH);
  p->scaling = ip(task, KVR_IPAR_INTPNT_SCALING) == KVR_SCALING_NONE ? 0 : 1;
  p->tolnearrel = dp(task, KVR_DPAR_INTPNT_CO_TOL_NEAR_REL);
  p->tolpfeas = dp(task, KVR_DPAR_INTPNT_CO_TOL_PFEAS);
  p->toldfeas = dp(task, KVR_DPAR_INTPNT_CO_TOL_DFEAS);
  p->tolrelgap = dp(task, KVR_DPAR_INTPNT_CO_TOL_REL_GAP);
  p->tolmured = dp(task, KVR_DPAR_INTPNT_CO_TOL_MU_RED);
  p->tolinfeas = dp(task, KVR_DPAR_INTPNT_CO_TOL_INFEAS);
  p->tolpath = dp(task, KVR_DPAR_INTPNT_TOL_PATH);
  p->tolstepsize = dp(task, KVR_DPAR_INTPNT_TOL_STEP_SIZE);
  // Guess and satisfy-bounds starts mean nothing to the conic optimizer: the free start.
  p->freestart = ip(task, KVR_IPAR_INTPNT_STARTING_POINT) == KVR_STARTING_POINT_CONSTANT ? 0 : 1;
  p->psafe = dp(task, KVR_DPAR_INTPNT_TOL_PSAFE);
  p->dsafe = dp(task, KVR_DPAR_INTPNT_TOL_DSAFE);
  p->steprel = dp(task, KVR_DPAR_INTPNT_TOL_REL_STEP);
  p->diffstep = ip(task, KVR_IPAR_INTPNT_DIFF_STEP);
  p->maxnumcor = ip(task, KVR_IPAR_INTPNT_MAX_NUM_COR);
  // The optimizer's numbering starts one higher, so parameter value 0 is passed as 1.
  p->purify = ip(task, KVR_IPAR_INTPNT_PURIFY) + 1;
  p->presolveloglevel = 0;
  p->presolveuse = ip(task, KVR_IPAR_PRESOLVE_USE);
  p->lindepuse = ip(task, KVR_IPAR_PRESOLVE_LINDEP_USE);
  p->lindepabsworktrh = ip(task, KVR_IPAR_PRESOLVE_LINDEP_ABS_WORK_TRH);
  p->lindeprelworktrh = ip(task, KVR_IPAR_PRESOLVE_LINDEP_REL_WORK_TRH);
  p->elimmaxnumtries = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_NUM_TRIES);
  p->elimmaxfill = ip(task, KVR_IPAR_PRESOLVE_ELIMINATOR_MAX_FILL);
  p->presolvemaxnumpass = ip(task, KVR_IPAR_PRESOLVE_MAX_NUM_PASS);
  p->presolvemaxnumreductions = ip(task, KVR_IPAR_PRESOLVE_MAX_NUM_REDUCTIONS);
  p->presolvetolx = dp(task, KVR_DPAR_PRESOLVE_TOL_X);
  p->presolvetolpert = dp(task, KVR_DPAR_PRESOLVE_TOL_PRIMAL_INFEAS_PERTURBATION);
  p->presolvetols = dp(task, KVR_DPAR_PRESOLVE_TOL_S);
  // This tolerance is the truncation level stored with the task's matrix, not a solver parameter.
  p->presolvetolaij = task->data.atrunctol;
  p->presolvetolabslindep = dp(task, KVR_DPAR_PRESOLVE_TOL_ABS_LINDEP);
  p->presolvetolrellindep = dp(task, KVR_DPAR_PRESOLVE_TOL_REL_LINDEP);
}


// The optimizer's solution of the built problem into the task's interior
// solution, duals carrying the objective sign.
KVRrescode_enum mapsolution(kvrtaskt *task, const kovraco_problem *p, int32_t prosta,
                            int32_t solsta) {
  const taskdata &d = task->data;
  const int32_t w = KVR_SOL_ITR;
  const double s = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  solblock &sol = task->sols;
  kovrasol_putprosta(task, w, kovrasys_checkprosta(prosta));
  kovrasol_putsolsta(task, w, kovrasys_checksolsta(solsta));
  // Only the task's own variables are copied; the slack columns behind them are dropped. Primal
  // values keep their sign and duals take s.
  for (int32_t j = 0; j < d.numvar; ++j) {
    sol.skx[w][j] = p->skx[j];
    sol.xx[w][j] = p->xx[j];
    sol.slx[w][j] = s * p->slx[j];
    sol.sux[w][j] = s * p->sux[j];
    // Cleared for each variable first, because the cone loop below writes only the members of
    // cones.
    sol.snx[w][j] = 0.0;
  }
  for (int32_t i = 0; i < d.numcon; ++i) {
    sol.skc[w][i] = p->skc[i];
    sol.xc[w][i] = p->xc[i];
    sol.y[w][i] = s * p->y[i];
    sol.slc[w][i] = s * p->slc[i];
    sol.suc[w][i] = s * p->suc[i];
  }
  // From here row and block must advance exactly as in oldcones and accrows: zero cones and every
  // ACC use up rows, conic cones and ACCs use up a block. A change of order there needs the same
  // change here.
  int64_t row = d.numcon;
  int32_t block = 0;
  for (int32_t k = 0; k < d.numcone; ++k) {
    const int32_t b = d.conebeg[k], len = d.coneend[k] - b;
    if (d.conetype[k] == KVR_CT_ZERO) {
      // A zero cone was built as plain rows, so its cone duals are the row duals.
      for (int32_t q = 0; q < len; ++q) sol.snx[w][d.conemembers[b + q]] = s * p->y[row + q];
      row += len;
      continue;
    }
    if (sol.skn[w]) sol.skn[w][k] = KVR_SK_UNK;
    const double *dual = p->doty + p->dotyptr[block++];
    for (int32_t q = 0; q < len; ++q) sol.snx[w][d.conemembers[b + q]] = s * dual[q];
  }
  for (int64_t a = 0; a < kovraacc_getnumacc(task); ++a) {
    const int64_t n = kovraacc_getdim(task, a);
    double *doty = kovrasol_getaccdoty(task, w, a);
    int32_t t = 0;
    const KVRrescode_enum r = KVR_getdomaintype(task, kovraacc_getdomidx(task, a), &t);
    if (r != KVR_RES_OK) return r;
    const double *src = nullptr;
    // Linear and semidefinite domains take their duals from the rows. The other domains have a
    // block, and their duals sit in its member array. The row cursor moves on in both cases, since
    // a conic ACC has its rows too.
    if (t <= KVR_DOMAIN_RMINUS || t == KVR_DOMAIN_SVEC_PSD_CONE)
      src = p->y + row;
    else
      src = p->doty + p->dotyptr[block++];
    for (int64_t q = 0; q < n; ++q) doty[q] = s * src[q];
    row += n;
  }
  kovrasys_taskassert(task, kSrc, __LINE__, row == p->numcon);
  const int64_t t = kovradat_getbarvarlentot(task);
  if (t > 0) {
    if (!kovrasol_resizebar(task, t)) return rescode_report_err_space(kSrc, __LINE__, task);
    // Covers the task's bar variables only. Those added for semidefinite ACCs lie behind them in
    // the packed arrays and are not copied.
    for (int64_t q = 0; q < t; ++q) {
      sol.barx[w][q] = p->barx[q];
      sol.bars[w][q] = s * p->bars[q];
    }
  }
  return KVR_RES_OK;
}

}  // namespace

void kovraco_fillparam(kvrtaskt *task, optconic_param *param) { fillparam(task, param); }

KVRrescode_enum kovraco_optimize(kvrtaskt *task) {
  optconic_info info{};
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  const taskdata &d = task->data;
  const int32_t opt = ip(task, KVR_IPAR_OPTIMIZER);
  if (opt != KVR_OPTIMIZER_CONIC && opt != KVR_OPTIMIZER_FREE)
    return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, opt);
  // This path takes linear and conic tasks. Quadratic terms are refused here, with a separate code
  // when the task has cones as well.
  if (!kovradat_islinear(task) && (kovradat_getnumqobjnz(task) > 0 || kovradat_hasqcon(task))) {
    if (kovradat_isconic(task)) return rescode_report_err_mixed_conic_and_nl(kSrc, __LINE__, task);
    return rescode_report_err_inv_optimizer(kSrc, __LINE__, task, 0);
  }
  // Happens before the solve, so the basic and integer solutions are gone even if the run then
  // fails.
  if (ip(task, KVR_IPAR_REMOVE_UNUSED_SOLUTIONS) != 0) {
    kovrasol_delete(task, KVR_SOL_BAS);
    kovrasol_delete(task, KVR_SOL_ITG);
  }
  int32_t counts[KOVRACONE_TYPES];
  kovradat_countconetypes(task, counts);
  // A request for the dual form cannot be met with bar variables or zero cones. It is reported as
  // a warning, and the run ends here only if reporting returns a code other than OK.
  if (ip(task, KVR_IPAR_INTPNT_SOLVE_FORM) == KVR_SOLVE_DUAL &&
      (d.numbarvar > 0 || counts[KVR_CT_ZERO] > 0)) {
    const KVRrescode_enum w = rescode_report_wrn_no_dualizer(kSrc, __LINE__, task);
    if (w != KVR_RES_OK) return w;
  }
  auto *pool = static_cast<cottont *>(kovrasys_getusrdata(task));
  // A task without a thread pool counts as one thread.
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_NUM_THREADS, pool ? cotton_getnumthreads(pool) : 1);

  kovraco_problem prob{};
  KVRrescode_enum r = kovraco_buildproblem(task, &prob);
  if (r == KVR_RES_OK) {
    optconic_param param{};
    fillparam(task, &param);
    const char *statname = kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME);
    optconic_env env{task->sys, pool, task->buf0, task->buf1, task->math, statname ? statname : ""};
    kovraco_cbctx ctx{task, nullptr, &start};
    // The record goes in both as the problem and as the place for the solution, so mapsolution can
    // read statuses, values and duals from it afterwards.
    const int32_t code =
        optconic_optimize(&env, &param, &prob, 0, &prob, nullptr, &info, &ctx, kovraco_intpntcb);
    r = code == 0 ? KVR_RES_OK : kovradef_optrescode(kSrc, __LINE__, task, code);
    // A stalled run whose solution was still accepted as optimal gets an extra log message with
    // the relaxation factor and the reached measures; the stall code is returned all the same.
    if (r == KVR_RES_TRM_STALL && prob.solsta == KVR_SOL_STA_OPTIMAL)
      kovralog_relaxedoptimal(task, param.tolnearrel, info.dstat[3], info.dstat[4], info.dstat[1],
                              info.dstat[2]);
    // Runs whatever code the optimizer gave, so a stopped run also leaves its statuses and last
    // values in the task. An optimizer code takes precedence over a failure of the copy.
    const KVRrescode_enum m = mapsolution(task, &prob, prob.prosta, prob.solsta);
    if (r == KVR_RES_OK) r = m;
  }
  // Reached after a failed build as well as after a solve. A return placed between the build and
  // this line would leak the record's arrays.
  kovraco_freeproblem(task, &prob);
  return r;
}
