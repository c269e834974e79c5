/*
 * Turns a task with quadratic terms into conic form, solves that form and writes the result back
 * as the task's interior solution. Each quadratic term is factored as Q = F'F by a sparse
 * Cholesky; the form then gains a row and a column y per row of F and one cone holding y together
 * with a bound column t. The arrays, the objective scale omega and the cone bookkeeping live in
 * one kovraqo_conic, which is built first, then read by the solver, the callback and the mapping
 * back, and freed last. The same form, unscaled, can also be written out as a separate conic task.
 */
#include "api/kovraqo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/kovra.h"
#include "api/kovraa.h"
#include "api/kovraco.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovrainfo.h"
#include "api/kovrainput.h"
#include "api/kovralog.h"
#include "api/kovranam.h"
#include "api/kovraparam.h"
#include "api/kovraqopol.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/kovravartype.h"
#include "api/rescode.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "misc/sort.h"
#include "optimize/afcoco.h"

static const char *const kSrc = "src/api/kovraqo";

// ---------------------------------------------------------------- factors

namespace {

// Takes the pointer by reference and clears it, so a second release of the same member does
// nothing.
template <typename T>
void release(sysenv *sys, T *&p) {
  if (p) sysenv_free(sys, kSrc, __LINE__, p);
  p = nullptr;
}

// Asks for one element more than n, so a length of 0 still requests a block and a null result can
// be read as out of memory.
template <typename T>
T *zeroed(sysenv *sys, int64_t n) {
  return sysenv_callocn<T>(sys, kSrc, __LINE__, static_cast<size_t>(std::max<int64_t>(n, 0)) + 1);
}

}  // namespace

// n and maxnnz become the limits that kovraqo_factorq asserts on each call. colidx and val stay
// unallocated until kovraqo_growfactor learns how many entries a factor needs. On failure all that
// was built is released and *out stays null.
KVRrescode_enum kovraqo_makefactor(kvrtaskt *task, int32_t n, int64_t maxnnz, qofactor **out) {
  *out = nullptr;
  sysenv *sys = task->sys;
  auto *f = zeroed<qofactor>(sys, 0);
  if (!f) return rescode_report_err_space(kSrc, __LINE__, task);
  f->task = task;
  f->pool = static_cast<cottont *>(kovrasys_getusrdata(task));
  f->n = n;
  f->maxnnz = maxnnz;
  int32_t failed = 0;
  f->chol = spchol_create(sys, f->pool, task->buf0, task->buf1, task->math, 1, std::max(n, 1), 0,
                          nullptr, &failed);
  f->pivvar = zeroed<int32_t>(sys, n);
  f->rowptr = zeroed<int64_t>(sys, int64_t{n} + 1);
  f->local = zeroed<int32_t>(sys, n);
  // -1 marks a variable as absent from the current term. kovraqo_factorq relies on finding the
  // whole array in this state and restores it before it returns.
  if (f->local) std::fill(f->local, f->local + n, -1);
  if (failed || !f->chol || !f->pivvar || !f->rowptr || !f->local) {
    kovraqo_freefactor(task, &f);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  *out = f;
  return KVR_RES_OK;
}

// Accepts a half-built record, which is how the failure path of kovraqo_makefactor uses it, and an
// empty cell. The caller's pointer is cleared.
void kovraqo_freefactor(kvrtaskt *task, qofactor **cell) {
  qofactor *f = *cell;
  if (!f) return;
  sysenv *sys = task->sys;
  if (f->chol) spchol_free(&f->chol);
  release(sys, f->pivvar);
  release(sys, f->rowptr);
  release(sys, f->local);
  release(sys, f->colidx);
  // val was allocated from the math environment and has to go back there, unlike the other arrays,
  // which belong to sysenv.
  if (f->val) mathenv_freedbl(task->math, kSrc, __LINE__, &f->val);
  sysenv_free(sys, kSrc, __LINE__, f);
  *cell = nullptr;
}

// Each output may be null when the caller doesn't want it. The pointers are borrowed from f: the
// next factorization overwrites the arrays and may free colidx and val.
void kovraqo_getfactor(const qofactor *f, int32_t *rank, const int32_t **pivvar,
                       const int64_t **rowptr, const int32_t **colidx, const double **val) {
  if (rank) *rank = f->rank;
  if (pivvar) *pivvar = f->pivvar;
  if (rowptr) *rowptr = f->rowptr;
  if (colidx) *colidx = f->colidx;
  if (val) *val = f->val;
}

// Grows without keeping contents: the old arrays are freed before the new ones are requested, so
// the call belongs before a factor is written, not during it. cap counts the entries that both
// arrays can hold.
KVRrescode_enum kovraqo_growfactor(kvrtaskt *task, qofactor *f, int64_t needed) {
  if (f->cap >= needed) return KVR_RES_OK;
  release(task->sys, f->colidx);
  if (f->val) mathenv_freedbl(task->math, kSrc, __LINE__, &f->val);
  // Cleared before allocating, so that after a failure the record reads as empty and a later call
  // allocates again.
  f->cap = 0;
  f->colidx = sysenv_allocn<int32_t>(task->sys, kSrc, __LINE__, static_cast<size_t>(needed));
  f->val = mathenv_allocdbl(task->math, kSrc, __LINE__, needed);
  if (!f->colidx || !f->val) {
    release(task->sys, f->colidx);
    if (f->val) mathenv_freedbl(task->math, kSrc, __LINE__, &f->val);
    return rescode_report_err_space(kSrc, __LINE__, task);
  }
  f->cap = needed;
  return KVR_RES_OK;
}

// A two-pass counting sort of symmetric triplets into columns of the lower triangle, after
// renumbering through map. count is first a histogram, then the fill cursor, and ends as the
// column lengths. With m = 3, an identity map and triplets (2,0), (1,1), (2,1), count ends as
// {1,2,0}, colptr as {0,1,3} and rowidx as {2,1,2}. Entries keep triplet order within a column,
// and duplicates aren't merged.
void kovraqo_tocolumns(int64_t nnz, const int32_t *subi, const int32_t *subj, const double *val,
                       int32_t m, const int32_t *map, int32_t *count, int64_t *colptr,
                       int32_t *rowidx, double *colval) {
  std::fill(count, count + m, 0);
  for (int64_t t = 0; t < nnz; ++t) ++count[std::min(map[subi[t]], map[subj[t]])];
  int64_t at = 0;
  for (int32_t c = 0; c < m; ++c) {
    colptr[c] = at;
    at += count[c];
    count[c] = 0;
  }
  for (int64_t t = 0; t < nnz; ++t) {
    const int32_t a = map[subi[t]], b = map[subj[t]];
    const int32_t c = std::min(a, b);
    // The post-increment both picks the slot and rebuilds count[c], which the loop above had reset
    // to zero.
    const int64_t slot = colptr[c] + count[c]++;
    rowidx[slot] = std::max(a, b);
    colval[slot] = val[t];
  }
}

namespace {

// A diagonal Q: one row per triplet, in triplet order.
KVRrescode_enum factordiagonal(qofactor *f, int64_t nnz, const int32_t *subi, const double *val,
                               double pivtol, int32_t *ok, double *maxpert) {
  KVRrescode_enum r = kovraqo_growfactor(f->task, f, nnz);
  if (r != KVR_RES_OK) return r;
  *ok = 1;
  f->rowptr[0] = 0;
  for (int64_t k = 0; k < nnz; ++k) {
    const double q = val[k];
    // The tolerance is relative for large entries and absolute below 1. With pivtol 1e-10, q =
    // -1e-12 passes and is treated as zero, while q = -1 ends the call with ok = 0 and rank 0;
    // that is an answer about Q, not an error code.
    if (q < -std::max(std::fabs(q), 1.0) * pivtol) {
      *ok = 0;
      f->rank = 0;
      *maxpert = 0.0;
      return KVR_RES_OK;
    }
    // The amount that lifts a slightly negative entry to zero. A zero entry still gets its own
    // row, with value 0, so rank equals nnz here.
    const double d = q > 0.0 ? 0.0 : -q;
    *maxpert = std::max(*maxpert, d);
    f->pivvar[k] = subi[k];
    f->colidx[k] = subi[k];
    f->val[k] = std::sqrt(q + d);
    f->rowptr[k + 1] = k + 1;
  }
  f->rank = static_cast<int32_t>(nnz);
  return KVR_RES_OK;
}

// Temporaries of one general factorization.
struct generalwork {
  std::vector<int32_t> vars;  // local index -> task variable
  // fcount, fstart and findex hold the full symmetric pattern. lcount, lstart and lindex are used
  // twice, first for the permuted pattern given to the analysis and then for the rows of values
  // that are loaded. perm maps a position to a local index and invp is its inverse.
  std::vector<int32_t> fcount, lcount, perm, invp, width, rows, toend, taskpanel, taskparent;
  std::vector<int64_t> fstart, lstart, work64;
  std::vector<int32_t> findex, lindex, work;
  std::vector<double> lval, scale, pert;
};

}  // namespace

// Computes F with Q = F'F, one row of F per pivot, in task variable numbers. Each off-diagonal
// triplet stands for both triangles. The return code reports failures such as lack of memory; a Q
// that isn't positive semidefinite returns KVR_RES_OK with ok = 0 and rank 0, so callers must test
// both. A new call overwrites the factor of the previous one.
KVRrescode_enum kovraqo_factorq(qofactor *f, int32_t n, int64_t nnz, const int32_t *subi,
                                const int32_t *subj, const double *val, double pivtol,
                                double droptol, int32_t *ok, double *maxpert) {
  kvrtaskt *task = f->task;
  *ok = 0;
  *maxpert = 0.0;
  f->rank = 0;
  if (n < 1) return KVR_RES_OK;
  kovrasys_taskassert(task, kSrc, __LINE__, f->pool != nullptr);
  // pivvar, rowptr and local were sized from f->n, so a larger n would write past them.
  kovrasys_taskassert(task, kSrc, __LINE__, n <= f->n && nnz <= f->maxnnz);
  // A purely diagonal Q needs no ordering or symbolic work. An empty Q counts as diagonal too and
  // gives ok = 1 with rank 0.
  bool diagonal = true;
  for (int64_t t = 0; t < nnz && diagonal; ++t) diagonal = subi[t] == subj[t];
  if (diagonal) return factordiagonal(f, nnz, subi, val, pivtol, ok, maxpert);

  generalwork w;
  // Local indices: per triplet its smaller variable first, then the larger.
  // The map is the record's, all -1 between calls, so that a term costs its
  // own size and not the task's.
  int32_t *local = f->local;
  // Resets the marks on every return path, errors included. It refers to w.vars rather than
  // copying it, so variables added later are covered, and w must be declared before the guard in
  // order to outlive it.
  struct unmark {
    int32_t *local;
    const std::vector<int32_t> &vars;
    ~unmark() {
      for (int32_t v : vars) local[v] = -1;
    }
  } guard{local, w.vars};
  for (int64_t t = 0; t < nnz; ++t) {
    // Numbers variables in order of first appearance: triplets (7,3) and (7,7) give local[3] = 0,
    // local[7] = 1 and vars = {3,7}.
    const int32_t a = std::min(subi[t], subj[t]), b = std::max(subi[t], subj[t]);
    for (int32_t v : {a, b})
      if (local[v] < 0) {
        local[v] = static_cast<int32_t>(w.vars.size());
        w.vars.push_back(v);
      }
  }
  const int32_t m = static_cast<int32_t>(w.vars.size());
  if (m > f->n) kovrasys_stoptask(task, kSrc, __LINE__, "numrow: %d maxnumvar: %d", m, f->n);
  const int64_t m64 = m;

  // Both triangles of the off-diagonal pattern, each column listing itself.
  int64_t off = 0;
  // Counts start at 1 for the diagonal position, which goes into the pattern even when Q has no
  // triplet there.
  w.fcount.assign(static_cast<size_t>(m), 1);
  for (int64_t t = 0; t < nnz; ++t)
    if (subi[t] != subj[t]) {
      ++w.fcount[local[subi[t]]];
      ++w.fcount[local[subj[t]]];
      ++off;
    }
  w.fstart.assign(static_cast<size_t>(m), 0);
  int64_t total = 0;
  // Turns counts into start offsets and resets them, since fcount serves as the fill cursor in the
  // next two loops and ends with the column lengths again.
  for (int32_t c = 0; c < m; ++c) {
    w.fstart[c] = total;
    total += w.fcount[c];
    w.fcount[c] = 0;
  }
  w.findex.assign(static_cast<size_t>(total), 0);
  for (int32_t c = 0; c < m; ++c) w.findex[w.fstart[c] + w.fcount[c]++] = c;
  for (int64_t t = 0; t < nnz; ++t)
    if (subi[t] != subj[t]) {
      const int32_t a = local[subi[t]], b = local[subj[t]];
      w.findex[w.fstart[a] + w.fcount[a]++] = b;
      w.findex[w.fstart[b] + w.fcount[b]++] = a;
    }
  for (int32_t c = 0; c < m; ++c)
    std::sort(w.findex.begin() + w.fstart[c], w.findex.begin() + w.fstart[c] + w.fcount[c]);

  // Fill-reducing order, supernodes and symbolic analysis.
  spchol *obj = f->chol;
  w.perm.assign(static_cast<size_t>(m), 0);
  w.width.assign(static_cast<size_t>(m), 0);
  w.rows.assign(static_cast<size_t>(m), 0);
  w.toend.assign(static_cast<size_t>(m), 0);
  w.taskpanel.assign(static_cast<size_t>(m) + 1, 0);
  w.taskparent.assign(static_cast<size_t>(m), 0);
  // This length is both allocated and handed to the ordering as the size of its workspace, so the
  // two have to change together. For m = 2 and total = 4 it is 44 + 6 + 8 = 58. The 2 * m64 of
  // work64 is paired in the same way.
  const int64_t wsize = std::max(22 * m64, total) + 3 * m64 + 2 * total;
  w.work.assign(static_cast<size_t>(wsize), 0);
  w.work64.assign(static_cast<size_t>(2 * m64), 0);
  int32_t npanels = 0, ntask = 0;
  int32_t rc = obj->ops.order(obj, f->pool, 3, 0, m, nullptr, w.fcount.data(), w.fstart.data(),
                              w.findex.data(), w.perm.data(), &npanels, w.width.data(),
                              w.rows.data(), w.toend.data(), &ntask, w.taskpanel.data(),
                              w.taskparent.data(), 0, wsize, w.work.data(), 0, 2 * m64,
                              w.work64.data());
  // From the ordering, the analysis and the factorization alike, 1 is taken as out of memory. Any
  // other nonzero code not handled before the assertion stops there.
  if (rc == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  kovrasys_taskassert(task, kSrc, __LINE__, rc == 0);
  w.invp.assign(static_cast<size_t>(m), 0);
  for (int32_t k = 0; k < m; ++k) w.invp[w.perm[k]] = k;
  w.lcount.assign(static_cast<size_t>(m), 0);
  w.lstart.assign(static_cast<size_t>(m), 0);
  // An off-diagonal triplet appears in both of its columns in the full pattern, but passes the p >
  // k test below in just one of them, so off entries are enough.
  w.lindex.assign(static_cast<size_t>(off) + 1, 0);
  int64_t at = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t j = w.perm[k];
    w.lstart[k] = at;
    // Walks the original column of pivot k and keeps the positions eliminated later, which is the
    // strict lower triangle in the new order.
    for (int64_t q = w.fstart[j]; q < w.fstart[j] + w.fcount[j]; ++q) {
      const int32_t p = w.invp[w.findex[q]];
      if (p > k) w.lindex[at++] = p;
    }
    w.lcount[k] = static_cast<int32_t>(at - w.lstart[k]);
  }
  rc = obj->ops.analyze(obj, m, w.lcount.data(), w.lstart.data(), w.lindex.data(), npanels,
                        w.width.data(), w.rows.data(), w.toend.data(), ntask, w.taskpanel.data(),
                        w.taskparent.data());
  if (rc == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  kovrasys_taskassert(task, kSrc, __LINE__, rc == 0);

  // Diagonal scaling: entries above 1 in magnitude come to 1, so that the
  // pivot test stays relative.
  w.scale.assign(static_cast<size_t>(m), 1.0);
  // A diagonal of 100 gets scale 10 and becomes 1, while a diagonal of 0.25 keeps scale 1 and
  // isn't blown up.
  for (int64_t t = 0; t < nnz; ++t)
    if (subi[t] == subj[t])
      w.scale[local[subi[t]]] = std::max(std::sqrt(std::fabs(val[t])), 1.0);
  // Rows of the permuted lower triangle: row max(p, q), column min(p, q).
  std::fill(w.lcount.begin(), w.lcount.end(), 0);
  for (int64_t t = 0; t < nnz; ++t)
    ++w.lcount[std::max(w.invp[local[subi[t]]], w.invp[local[subj[t]]])];
  at = 0;
  for (int32_t k = 0; k < m; ++k) {
    w.lstart[k] = at;
    at += w.lcount[k];
    w.lcount[k] = 0;
  }
  w.lindex.assign(static_cast<size_t>(nnz) + 1, 0);
  w.lval.assign(static_cast<size_t>(nnz) + 1, 0.0);
  for (int64_t t = 0; t < nnz; ++t) {
    // Dividing by both scales keeps the matrix symmetric: an entry of 20 between variables with
    // scales 10 and 2 is loaded as 1. The scales are indexed by local number, the slots by pivot
    // position.
    const int32_t a = local[subi[t]], b = local[subj[t]];
    const int32_t p = w.invp[a], q = w.invp[b];
    const int32_t c = std::max(p, q);
    const int64_t slot = w.lstart[c] + w.lcount[c]++;
    w.lindex[slot] = std::min(p, q);
    w.lval[slot] = val[t] / (w.scale[a] * w.scale[b]);
  }
  if (obj->ops.loadmatrix(obj, 0, w.lcount.data(), w.lstart.data(), w.lindex.data(),
                          w.lval.data()) != 0)
    return rescode_report_err_space(kSrc, __LINE__, task);
  // Set on each call because the Cholesky object is reused from term to term.
  obj->ops.putdouparam(obj, SPCHOL_DPAR_RELTOL, pivtol);
  w.pert.assign(static_cast<size_t>(m), 0.0);
  int32_t raised = 0;
  rc = obj->ops.factor(obj, f->pool, &raised, w.pert.data());
  // Leaves ok = 0, rank = 0 and maxpert = 0 as set on entry.
  if (rc == 3) return KVR_RES_OK;  // not positive semidefinite
  if (rc == 1) return rescode_report_err_space(kSrc, __LINE__, task);
  kovrasys_taskassert(task, kSrc, __LINE__, rc == 0);
  double mp = 0.0;
  // Perturbations were added to the scaled diagonal, so each is multiplied by the square of its
  // scale to be in units of Q: scale 10 with a shift of 1e-8 reports 1e-6.
  if (raised > 0)
    for (int32_t k = 0; k < m; ++k) {
      const double s = w.scale[w.perm[k]];
      mp = std::max(mp, s * s * w.pert[k]);
    }

  // F: column c of L, scaled back, is the next row.
  int32_t fn = 0, np = 0;
  int32_t *width = nullptr, *rows = nullptr, *subs = nullptr;
  int64_t *substart = nullptr, *valstart = nullptr;
  double *values = nullptr;
  obj->ops.getfactor(obj, &fn, &np, &width, &rows, nullptr, &substart, &subs, &valstart, &values);
  kovrasys_taskassert(task, kSrc, __LINE__, fn == m);
  // Counts each panel as a full rectangle, an upper bound that includes the unused part above the
  // diagonal. A panel 2 wide with 3 rows counts 6, while at most 3 + 2 = 5 entries are stored.
  int64_t need = 0;
  for (int32_t P = 0; P < np; ++P) need += int64_t{width[P]} * rows[P];
  KVRrescode_enum r = kovraqo_growfactor(task, f, std::max<int64_t>(need, 1));
  if (r != KVR_RES_OK) return r;
  int32_t row = 0;
  int64_t e = 0;
  f->rowptr[0] = 0;
  // The columns of a panel share one row list, whose first pw entries are the pivots, and values
  // lie row by row with stride pw. For pw = 2 and d = 3, column 1 is read from L[3] and L[5].
  for (int32_t P = 0; P < np; ++P) {
    const int32_t pw = width[P], d = rows[P];
    const int32_t *sub = subs + substart[P];
    const double *L = values + valstart[P];
    for (int32_t c = 0; c < pw; ++c) {
      f->pivvar[row] = w.vars[w.perm[sub[c]]];
      // Starting at the diagonal puts the pivot first in its row of F, unless the drop test
      // removes it. Readers therefore compare the first colidx with pivvar before they treat it as
      // a pivot.
      for (int32_t q = c; q < d; ++q) {
        const int32_t a = w.perm[sub[q]];
        // The scaled matrix is L L', so Q = (S L)(S L)' and each row of F is a column of S L.
        const double v = L[int64_t{q} * pw + c] * w.scale[a];
        if (std::fabs(v) > droptol) {
          f->colidx[e] = w.vars[a];
          f->val[e++] = v;
        }
      }
      f->rowptr[++row] = e;
    }
  }
  kovrasys_taskassert(task, kSrc, __LINE__, row == m);
  // Pivots that were raised count as well, so the rank is the number of variables in Q and not its
  // numerical rank.
  f->rank = m;
  *ok = 1;
  *maxpert = mp;
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- conic form

namespace {

int32_t ip(const kvrtaskt *t, int32_t k) { return kovraparam_getintvalue(t, k); }
double dp(const kvrtaskt *t, int32_t k) { return kovraparam_getdouvalue(t, k); }

// The factor of one converted term, kept until the arrays are sized.
struct qterm {
  int32_t j;      // 0 the objective, i + 1 constraint i
  int32_t czero;  // objective without a linear part (norm form)
  int32_t r;      // rows of F
  std::vector<int32_t> pivvar;
  std::vector<int64_t> rowptr;
  std::vector<int32_t> colidx;
  std::vector<double> val;
};

// A null name becomes an empty string, so the error reports below always get a string.
const char *conname(kvrtaskt *task, int32_t i) {
  const char *s = kovranam_getconname(task, i);
  return s ? s : "";
}

// Reads, checks and factors the terms.
struct termpass {
  // run visits the objective first and the constraints after it in index order, and stores a term
  // just for those with quadratic entries. buildform numbers rows, columns and cones in that
  // stored order, and filltask counts on it.
  kvrtaskt *task;
  kovraqo_conic *q;
  int32_t scaleobj, normobj;
  double shrink;  // extra factor on the objective scale
  // run returns early on errors without freeing this; the caller, makeform, frees it after run in
  // every case.
  qofactor *f = nullptr;
  std::vector<qterm> terms{};
  // An upper bound per column, as buildform may drop further entries after scaling. It decides how
  // much room each column leaves for F.
  std::vector<int64_t> fcount{};  // F entries per task variable
  double maxpert = 0.0, worst = 0.0;

  KVRrescode_enum run(int64_t largest) {
    const taskdata &d = task->data;
    const int32_t n = d.numvar, m = d.numcon;
    KVRrescode_enum r = kovraqo_makefactor(task, n, largest, &f);
    if (r != KVR_RES_OK) return r;
    std::vector<int32_t> si(static_cast<size_t>(largest)), sj(static_cast<size_t>(largest));
    std::vector<double> v(static_cast<size_t>(largest));
    fcount.assign(static_cast<size_t>(n), 0);
    const double pivtol = dp(task, KVR_DPAR_SEMIDEFINITE_TOL_APPROX);
    const double droptol = kovraa_gettruncatetol(task);
    double normc = 0.0;
    for (int32_t k = 0; k < n; ++k) normc = std::max(normc, std::fabs(d.c[k]));
    // Without quadratic constraints the loop covers the objective alone.
    const int32_t last = kovradat_hasqcon(task) ? m : 0;
    for (int32_t j = 0; j <= last; ++j) {
      int64_t num = 0;
      bool negate = false;
      if (j == 0) {
        // Maximizing is handled as minimizing the negated objective, so what must be positive
        // semidefinite is -Q.
        negate = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE;
        if ((r = KVR_getqobj64(task, largest, &num, si.data(), sj.data(), v.data())) !=
            KVR_RES_OK)
          return r;
      } else {
        const int32_t i = j - 1, bk = d.bkc[i];
        // A free row restricts nothing, so its Q needn't be convex and isn't factored. mapback
        // computes its activity directly.
        if (bk == KVR_BK_FR) continue;
        if ((r = KVR_getqconk64(task, i, largest, &num, si.data(), sj.data(), v.data())) !=
            KVR_RES_OK)
          return r;
        // A quadratic row can be written as one cone only when it has a single finite bound.
        // Equality and ranged rows are rejected just when they have quadratic entries; linear ones
        // pass.
        if (num > 0 && bk == KVR_BK_FX)
          return rescode_report_err_nonlinear_equality(kSrc, __LINE__, task, conname(task, i), i);
        if (num > 0 && bk == KVR_BK_RA)
          return rescode_report_err_nonlinear_ranged(kSrc, __LINE__, task, conname(task, i), i);
        // A row bounded below is treated as its negation bounded above, so its Q has to be
        // negative semidefinite.
        negate = bk == KVR_BK_LO;
      }
      if (num == 0) continue;
      double normq = 0.0;
      for (int64_t t = 0; t < num; ++t) {
        if (negate) v[t] = -v[t];
        normq = std::max(normq, std::fabs(v[t]));
      }
      int32_t ok = 0;
      double pert = 0.0;
      r = kovraqo_factorq(f, n, num, si.data(), sj.data(), v.data(), pivtol, droptol, &ok, &pert);
      if (r != KVR_RES_OK) return r;
      if (!ok) {
        if (j == 0)
          return negate ? rescode_report_err_obj_q_not_nsd(kSrc, __LINE__, task)
                        : rescode_report_err_obj_q_not_psd(kSrc, __LINE__, task);
        const int32_t i = j - 1;
        return d.bkc[i] == KVR_BK_UP
                   ? rescode_report_err_con_q_not_psd(kSrc, __LINE__, task, conname(task, i), i)
                   : rescode_report_err_con_q_not_nsd(kSrc, __LINE__, task, conname(task, i), i);
      }
      // Copied out, because f holds a single factor and the next term overwrites it.
      qterm t{j, 0, f->rank, {}, {}, {}, {}};
      t.pivvar.assign(f->pivvar, f->pivvar + f->rank);
      t.rowptr.assign(f->rowptr, f->rowptr + f->rank + 1);
      const int64_t ne = f->rowptr[f->rank];
      t.colidx.assign(f->colidx, f->colidx + ne);
      t.val.assign(f->val, f->val + ne);
      // The ratio of the largest to the smallest pivot within this term; pivots 10, 2 and 5 give
      // 5. Rows whose pivot was dropped are skipped, since their first entry belongs to another
      // variable.
      double dmax = 0.0, dmin = 0.0;
      bool any = false;
      for (int32_t k = 0; k < t.r; ++k) {
        if (t.rowptr[k] == t.rowptr[k + 1] || t.colidx[t.rowptr[k]] != t.pivvar[k]) continue;
        const double g = std::fabs(t.val[t.rowptr[k]]);
        dmax = any ? std::max(dmax, g) : g;
        dmin = any ? std::min(dmin, g) : g;
        any = true;
      }
      if (any && dmin > 0.0) worst = std::max(worst, dmax / dmin);
      maxpert = std::max(maxpert, pert);
      for (int32_t c : t.colidx) ++fcount[c];
      // With no linear part, minimizing the norm of Fx has the same minimizers as minimizing half
      // its square, and the norm form needs no scaling. Otherwise omega shrinks with the smaller
      // of the two coefficient sizes: normc = 9, normq = 99 and shrink = 1 take omega from 1 to
      // 0.1.
      if (j == 0 && normobj) {
        t.czero = 1;
        for (int32_t k = 0; k < n && t.czero; ++k) t.czero = d.c[k] == 0.0;
        if (!t.czero && scaleobj) q->omega = q->omega / (std::min(normc, normq) + 1.0) * shrink;
      }
      terms.push_back(std::move(t));
    }
    return KVR_RES_OK;
  }
};

// Sizes, arrays and the fill of the form from the stored terms.
KVRrescode_enum buildform(kvrtaskt *task, kovraqo_conic *q, const termpass &tp) {
  const taskdata &d = task->data;
  sysenv *sys = task->sys;
  const int32_t n = d.numvar, m = d.numcon;
  const double sigma = d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  // A term of rank r adds r rows and r + 2 columns: the fixed s, then t, then y. The norm form has
  // no s and adds r + 1. With n = 3, m = 2, a norm objective of rank 3 and a constraint term of
  // rank 2, the form has 2 + 5 = 7 rows and 3 + 4 + 4 = 11 columns.
  int64_t R = 0, E = 0, members = 0;
  for (const qterm &t : tp.terms) {
    R += t.r;
    E += t.j == 0 && t.czero ? t.r + 1 : t.r + 2;
  }
  members = E;
  // Checked in 64 bits before the casts below, as the form indexes its rows and columns with
  // 32-bit integers.
  if (int64_t{m} + R > INT32_MAX || int64_t{n} + E > INT32_MAX)
    return rescode_report_err_space(kSrc, __LINE__, task);
  const int32_t mm = static_cast<int32_t>(m + R), nn = static_cast<int32_t>(n + E);
  const int32_t K = static_cast<int32_t>(tp.terms.size());
  std::vector<int32_t> acnt(static_cast<size_t>(n) + 1, 0);
  // Counts the entries of the task's matrix and of F, but not the single entries in the t and y
  // columns. The assertion at the end of the fill confirms that the pool held everything.
  int64_t N = 0;
  for (int32_t j = 0; j < n; ++j) {
    KVRrescode_enum r = KVR_getacolnumnz(task, j, &acnt[j]);
    if (r != KVR_RES_OK) return r;
    N += acnt[j] + (tp.fcount.empty() ? 0 : tp.fcount[j]);
  }
  bool ok = true;
  // Records a failure and carries on, so one test after the whole list is enough. Each pointer
  // lands in q at once, which lets kovraqo_freeconic clean up a partly allocated form.
  auto get = [&](auto *&p, int64_t len) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(p)>>;
    p = zeroed<T>(sys, len);
    if (!p) ok = false;
  };
  q->numcon = mm;
  q->numvar = nn;
  q->numbarvar = 0;
  q->cfix = 0.0;
  q->numcone = K;
  q->poolsize = kovraco_poolcapacity(mm, N) + 1;
  q->poolfree = 0;
  get(q->c, nn);
  get(q->ptrb, nn);
  get(q->ptre, nn);
  get(q->sub, q->poolsize);
  get(q->val, q->poolsize);
  get(q->bkc, mm);
  get(q->blc, mm);
  get(q->buc, mm);
  get(q->bkx, nn);
  get(q->blx, nn);
  get(q->bux, nn);
  get(q->bardim, 0);
  get(q->termcone, int64_t{m} + 1);
  get(q->rowstart, m);
  get(q->rowcount, m);
  get(q->skc, mm);
  get(q->skx, nn);
  get(q->skn, K);
  get(q->sknptr0, K);
  get(q->dotyptr0, K);
  get(q->xc, mm);
  get(q->xx, nn);
  get(q->y, mm);
  get(q->doty, nn);
  get(q->slc, mm);
  get(q->suc, mm);
  get(q->slx, nn);
  get(q->sux, nn);
  get(q->barx, 0);
  get(q->bars, 0);
  // These are aliases of the owned arrays; kovraqo_freeconic frees only the blocks behind sknptr0
  // and dotyptr0.
  q->sknptr = q->sknptr0;
  q->dotyptr = q->dotyptr0;
  if (ok) q->cones = afcoco_create(sys, task->math, nn, K, members);
  if (!ok || !q->cones) return rescode_report_err_space(kSrc, __LINE__, task);

  // The task's columns, with room after each for its F entries.
  const double omega = q->omega;
  int64_t pos = 0;
  std::vector<int32_t> csub(static_cast<size_t>(m) + 1);
  std::vector<double> cval(static_cast<size_t>(m) + 1);
  for (int32_t j = 0; j < n; ++j) {
    int32_t nz = 0;
    KVRrescode_enum r = KVR_getacol(task, j, &nz, csub.data(), cval.data());
    if (r != KVR_RES_OK) return r;
    // ptrb and ptre delimit the used part of a column and the gap after it waits for F. A first
    // column with 2 matrix entries and fcount 1 gets ptrb = 0 and ptre = 2, and the next column
    // starts at 3.
    q->ptrb[j] = pos;
    for (int32_t t = 0; t < nz; ++t) {
      q->sub[pos] = csub[t];
      q->val[pos++] = cval[t];
    }
    q->ptre[j] = pos;
    pos += tp.fcount.empty() ? 0 : tp.fcount[j];
    // The form always minimizes: sigma flips a maximization and omega scales it. mapback and
    // kovraqo_putintpntinfo undo both.
    q->c[j] = sigma * omega * d.c[j];
    q->bkx[j] = d.bkx[j];
    q->blx[j] = d.blx[j];
    q->bux[j] = d.bux[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    q->bkc[i] = d.bkc[i];
    q->blc[i] = d.blc[i];
    q->buc[i] = d.buc[i];
  }
  // The constant is kept here while q->cfix stays 0, so the solver's objective values lack it
  // until kovraqo_putintpntinfo adds it.
  q->cfixq = sigma * omega * d.cfix;

  const double tol = kovraa_gettruncatetol(task);
  int32_t row = m, var = n, cone = 0;
  int64_t dualpos = 0;
  // Opens an empty column at the end of the pool. All new columns share pos, so a column's entries
  // must be stored and its ptre advanced before the next one is opened.
  auto newcol = [&](int32_t bk, double bound) {
    q->ptrb[var] = q->ptre[var] = pos;
    q->bkx[var] = bk;
    q->blx[var] = q->bux[var] = bound;
    return var++;
  };
  for (const qterm &t : tp.terms) {
    const bool obj = t.j == 0;
    const bool norm = obj && t.czero;
    const int32_t i = t.j - 1;
    // F enters squared, so it takes the root of the scale: omega = 0.25 multiplies F by 0.5 and
    // the quadratic term by 0.25.
    const double w = obj ? std::sqrt(std::fabs(omega)) : 1.0;
    const int32_t first = var;
    // With s fixed at 1 the rotated cone 2 s t >= ||y||^2 reads t >= 0.5 ||y||^2. The order s, t,
    // y matters, because mapback and filltask find these columns by position in the cone.
    if (!norm) newcol(KVR_BK_FX, 1.0);
    const int32_t tcol = newcol(KVR_BK_FR, 0.0);
    if (obj) {
      q->c[tcol] = 1.0;
    } else {
      // The row becomes a'x + t = u for an upper bound and a'x - t = l for a lower one, so t takes
      // the place of the quadratic part.
      q->sub[pos] = i;
      q->val[pos++] = d.bkc[i] == KVR_BK_UP ? 1.0 : -1.0;
      q->ptre[tcol] = pos;
    }
    for (int32_t k = 0; k < t.r; ++k) {
      for (int64_t e = t.rowptr[k]; e < t.rowptr[k + 1]; ++e) {
        const double v = t.val[e] * w;
        if (std::fabs(v) <= tol) continue;
        const int32_t c = t.colidx[e];
        // Fills the gap reserved behind the column's matrix entries. Each stored F entry was
        // counted once in fcount, so it cannot run into the next column.
        q->sub[q->ptre[c]] = row + k;
        q->val[q->ptre[c]++] = v;
      }
      // Together with the zero bounds, the -1 makes the new row read Fx - y = 0.
      const int32_t y = newcol(KVR_BK_FR, 0.0);
      q->sub[pos] = row + k;
      q->val[pos++] = -1.0;
      q->ptre[y] = pos;
      q->bkc[row + k] = KVR_BK_FX;
      q->blc[row + k] = q->buc[row + k] = 0.0;
    }
    // Stored one-based so that 0 can mean no cone. Index 0 is the objective and i + 1 is
    // constraint i.
    q->termcone[t.j] = cone + 1;
    if (!obj) {
      q->rowstart[i] = row;
      q->rowcount[i] = t.r;
      // The inequality is now carried by t and the cone, so the row itself is fixed at its former
      // bound.
      const double bound = d.bkc[i] == KVR_BK_UP ? d.buc[i] : d.blc[i];
      q->bkc[i] = KVR_BK_FX;
      q->blc[i] = q->buc[i] = bound;
    }
    if (norm) q->normobj = 1;
    afcoco_appendrange(q->cones, norm ? AFCOCO_TYPE_QUAD : AFCOCO_TYPE_RQUAD, var - first,
                       nullptr, first);
    q->sknptr0[cone] = cone;
    q->dotyptr0[cone] = dualpos;
    dualpos += var - first;
    ++cone;
    row += t.r;
  }
  kovrasys_taskassert(task, kSrc, __LINE__, row == mm && var == nn && pos <= q->poolsize);
  return KVR_RES_OK;
}

}  // namespace

// Works on a form at any stage of building. An array added to buildform must be listed here as
// well, since the struct is overwritten once the listed blocks are gone.
void kovraqo_freeconic(kvrtaskt *task, kovraqo_conic *q) {
  sysenv *sys = task->sys;
  void *blocks[] = {q->c,        q->ptrb,     q->ptre,     q->sub,      q->val,     q->bkc,
                    q->blc,      q->buc,      q->bkx,      q->blx,      q->bux,     q->bardim,
                    q->termcone, q->rowstart, q->rowcount, q->skc,      q->skx,     q->skn,
                    q->sknptr0,  q->dotyptr0, q->xc,       q->xx,       q->y,       q->doty,
                    q->slc,      q->suc,      q->slx,      q->sux,      q->barx,    q->bars};
  for (void *b : blocks)
    if (b) sysenv_free(sys, kSrc, __LINE__, b);
  if (q->cones) afcoco_free(&q->cones);
  *q = kovraqo_conic{};
  // omega is a divisor when results are scaled back, so an empty form holds 1 and not 0.
  q->omega = 1.0;
}

namespace {

// Overwrites q without freeing it, so it must hold no arrays on entry. After a failure q may be
// partly built and still has to go through kovraqo_freeconic.
KVRrescode_enum makeform(kvrtaskt *task, int32_t slots, kovraqo_conic *q, int32_t scaleobj,
                         int32_t normobj, double shrink) {
  *q = kovraqo_conic{};
  q->omega = 1.0;
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_MAX_PERTURBATION, 0.0);
  kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_WORST_CHOLESKY_DIAG_SCALING, 1.0);
  kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_WORST_CHOLESKY_COLUMN_SCALING, 0.0);

  kovraco_fillparam(task, &q->param);
  q->param.numthreads = slots;
  // These replace the values just set by kovraco_fillparam with the quadratic optimizer's own
  // tolerances.
  q->param.tolnearrel = dp(task, KVR_DPAR_INTPNT_QO_TOL_NEAR_REL);
  q->param.tolpfeas = dp(task, KVR_DPAR_INTPNT_QO_TOL_PFEAS);
  q->param.toldfeas = dp(task, KVR_DPAR_INTPNT_QO_TOL_DFEAS);
  q->param.tolrelgap = dp(task, KVR_DPAR_INTPNT_QO_TOL_REL_GAP);
  q->param.tolmured = dp(task, KVR_DPAR_INTPNT_QO_TOL_MU_RED);
  q->param.tolinfeas = dp(task, KVR_DPAR_INTPNT_QO_TOL_INFEAS);

  const taskdata &d = task->data;
  KVRrescode_enum r = KVR_RES_OK;
  // One triplet buffer and one factor record serve all terms, so both are sized by the largest.
  int64_t largest = 0;
  r = KVR_getnumqobjnz64(task, &largest);
  if (r == KVR_RES_OK && kovradat_hasqcon(task))
    for (int32_t i = 0; i < d.numcon && r == KVR_RES_OK; ++i) {
      int64_t nz = 0;
      r = KVR_getnumqconknz64(task, i, &nz);
      largest = std::max(largest, nz);
    }
  termpass tp{task, q, scaleobj, normobj, shrink};
  // Without any quadratic nonzero the form is the linear problem itself, so
  // that a caller always gets arrays to work on.
  if (r == KVR_RES_OK && largest > 0) {
    r = tp.run(largest);
    kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_MAX_PERTURBATION, tp.maxpert);
    kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_WORST_CHOLESKY_DIAG_SCALING, tp.worst);
    kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_WORST_CHOLESKY_COLUMN_SCALING, 1.0);
    kovraqo_freefactor(task, &tp.f);
  }
  // Runs after the terms are read, because only then are omega, the ranks and the column counts
  // final.
  if (r == KVR_RES_OK) r = buildform(task, q, tp);
  double now = 0.0;
  sysenv_gettime(task->sys, &now);
  kovrainfo_putdinf(task, KVR_DINF_QCQO_REFORMULATE_TIME, now - start);
  return r;
}

}  // namespace

// The end event is sent even when building fails, and the building error takes precedence over the
// response of that event. slots becomes the solver's thread count.
KVRrescode_enum kovraqo_makeconic(kvrtaskt *task, int32_t slots, kovraqo_conic *q,
                                  int32_t scaleobj, int32_t normobj) {
  kovralog_callbackevent(task, KVR_CALLBACK_BEGIN_QCQO_REFORMULATE);
  const KVRrescode_enum r = makeform(task, slots, q, scaleobj, normobj, 1.0);
  const KVRrescode_enum e = kovralog_callbackevent(task, KVR_CALLBACK_END_QCQO_REFORMULATE);
  return r != KVR_RES_OK ? r : e;
}

// ---------------------------------------------------------------- optimize

void kovraqo_putintpntinfo(double omega, double cfixq, kvrtaskt *task, int32_t normobj,
                           const optconic_info *info, const double *start) {
  // Called first so that the two objective items set below are the ones that remain.
  kovraco_putintpntinfo(task, info, start);
  const int32_t sense = task->data.objsense;
  kovrasys_taskassert(task, kSrc, __LINE__,
                      sense == KVR_OBJECTIVE_SENSE_MINIMIZE ||
                          sense == KVR_OBJECTIVE_SENSE_MAXIMIZE);
  const double s = sense == KVR_OBJECTIVE_SENSE_MAXIMIZE ? -1.0 : 1.0;
  double p = info->dstat[1], d = info->dstat[2];
  // In the norm form the solver sees ||y|| while the task's term is half its square: a value of 4
  // means 8.
  if (normobj) {
    p = 0.5 * p * p;
    d = 0.5 * d * d;
  }
  // cfixq already contains the sign and omega, so it is undone together with the objective.
  // Maximizing with constant 2 and omega = 0.5 gives cfixq = -1; p = -3 then reports -(-1 - 3) /
  // 0.5 = 8.
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_PRIMAL_OBJ, s * (cfixq + p) / omega);
  kovrainfo_putdinf(task, KVR_DINF_INTPNT_DUAL_OBJ, s * (cfixq + d) / omega);
}

// Renames the conic solver's events to those of the interior-point optimizer and returns the
// progress call's answer to the solver. Information items are written before progress is reported,
// so a user callback reads values of the current point.
int32_t kovraqo_intpntcb(void *handle, int32_t event, optconic_info *info) {
  auto *ctx = static_cast<kovraqo_cbctx *>(handle);
  kvrtaskt *task = ctx->task;
  auto put = [&] {
    if (info) kovraqo_putintpntinfo(ctx->omega, ctx->cfixq, task, ctx->normobj, info, ctx->start);
  };
  auto timed = [&](int32_t code) {
    put();
    double now = 0.0;
    sysenv_gettime(task->sys, &now);
    return kovralog_optimizerprogress(task, code, &now);
  };
  switch (event) {
    case KOVRALOG_EV_BEGIN_CONIC:
      return kovralog_optimizerprogress(task, KOVRALOG_EV_BEGIN_INTPNT, nullptr);
    case KOVRALOG_EV_CONIC: return timed(KOVRALOG_EV_INTPNT);
    case KOVRALOG_EV_END_CONIC: return timed(KOVRALOG_EV_END_INTPNT);
    case 86: return timed(86);
    case KOVRALOG_EV_END_ELIMINATOR:
    case KOVRALOG_EV_END_LINDEP:
    case KOVRALOG_EV_UPDATE_PRESOLVE:
    case KOVRALOG_EV_END_PRESOLVE:
      if (info) kovralog_putpresolvestats(task, &info->presolve);
      put();
      return kovralog_optimizerprogress(task, event, nullptr);
    default: return kovralog_optimizerprogress(task, event, nullptr);
  }
}

namespace {

// Gives x'Qx without the factor 0.5, which the caller applies. A triplet off the diagonal stands
// for two entries: (0,0) = 2 and (1,0) = 3 at x = (1,2) give 2 + 2*3*2*1 = 14.
double quadform(int64_t nnz, const int32_t *si, const int32_t *sj, const double *v,
                const double *x) {
  double s = 0.0;
  for (int64_t t = 0; t < nnz; ++t)
    s += si[t] == sj[t] ? v[t] * x[si[t]] * x[si[t]] : 2.0 * v[t] * x[si[t]] * x[sj[t]];
  return s;
}

// The x part of a primal infeasibility certificate, recomputed from the
// duals of the quadratic rows: x = -H^-1 sum F_i'y_i, H = sum -y_i Q_i.
KVRrescode_enum repaircertificate(kvrtaskt *task, kovraqo_conic *q) {
  const taskdata &d = task->data;
  const int32_t n = d.numvar, m = d.numcon;
  int64_t N = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (q->y[i] == 0.0) continue;
    int64_t nz = 0;
    KVRrescode_enum r = KVR_getnumqconknz64(task, i, &nz);
    if (r != KVR_RES_OK) return r;
    N += nz;
  }
  // Without quadratic rows in the certificate there is no H to solve with, and x = 0 serves.
  if (m == 0 || N == 0) {
    std::fill(q->xx, q->xx + q->numvar, 0.0);
    return KVR_RES_OK;
  }
  std::vector<int32_t> si(static_cast<size_t>(N)), sj(static_cast<size_t>(N));
  // w is indexed by rows of the form and holds duals only at F rows. The entries of the original
  // rows stay 0, so multiplying by whole columns below picks out F'y alone.
  std::vector<double> v(static_cast<size_t>(N)), w(static_cast<size_t>(q->numcon), 0.0);
  int64_t at = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (q->y[i] == 0.0) continue;
    int64_t nz = 0;
    KVRrescode_enum r =
        KVR_getqconk64(task, i, N - at, &nz, si.data() + at, sj.data() + at, v.data() + at);
    if (r != KVR_RES_OK) return r;
    // An upper-bounded row has y at or below 0 and a positive semidefinite Q, a lower-bounded one
    // the reverse signs, so each -y_i Q_i adds a positive semidefinite part to H.
    for (int64_t t = at; t < at + nz; ++t) v[t] *= -q->y[i];
    at += nz;
    if (q->termcone[i + 1])
      for (int32_t k = q->rowstart[i]; k < q->rowstart[i] + q->rowcount[i]; ++k) w[k] = q->y[k];
  }
  // Sum the triplets of equal positions, sorted by (column, row).
  std::vector<int64_t> order(static_cast<size_t>(N));
  for (int64_t t = 0; t < N; ++t) order[t] = t;
  // Sorts indices and leaves the triplets in place. Merging matters because the diagonal path of
  // kovraqo_factorq writes a row per triplet: two rows sharing their variables could otherwise
  // give more rows than there are variables.
  std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    return sj[a] != sj[b] ? sj[a] < sj[b] : si[a] < si[b];
  });
  std::vector<int32_t> hi, hj;
  std::vector<double> hv;
  for (int64_t t : order) {
    if (!hi.empty() && hi.back() == si[t] && hj.back() == sj[t]) {
      hv.back() += v[t];
    } else {
      hi.push_back(si[t]);
      hj.push_back(sj[t]);
      hv.push_back(v[t]);
    }
  }
  qofactor *f = nullptr;
  KVRrescode_enum r = kovraqo_makefactor(task, n, static_cast<int64_t>(hv.size()), &f);
  if (r != KVR_RES_OK) return r;
  int32_t ok = 0;
  double pert = 0.0;
  r = kovraqo_factorq(f, n, static_cast<int64_t>(hv.size()), hi.data(), hj.data(), hv.data(),
                      1e-12, 1e-14, &ok, &pert);
  // Reached when the weighted sum fails the semidefinite test; x is then left as the solver
  // returned it and the error goes to mapback.
  if (r == KVR_RES_OK && !ok) r = rescode_report_err_final_solution(kSrc, __LINE__, task);
  if (r == KVR_RES_OK) {
    double *x = q->xx;
    for (int32_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (int64_t p = q->ptrb[j]; p < q->ptre[j]; ++p) s += q->val[p] * w[q->sub[p]];
      x[j] = s;
    }
    const int32_t rank = f->rank;
    // Returns 0 when the pivot was dropped from its row, and the solves then skip the division.
    // tail matches it and starts at the row's first entry in that case.
    auto pivot = [&](int32_t k) {
      const int64_t b = f->rowptr[k];
      return b < f->rowptr[k + 1] && f->colidx[b] == f->pivvar[k] ? f->val[b] : 0.0;
    };
    auto tail = [&](int32_t k) {
      const int64_t b = f->rowptr[k];
      return b < f->rowptr[k + 1] && f->colidx[b] == f->pivvar[k] ? b + 1 : b;
    };
    // Solves H x = F'y in place, first with F' in pivot order and then with F in reverse. For rows
    // (2,1) and (0,1) of F and right side (2,2), the first pass gives (1,1) and the second (0,1),
    // which the last loop negates to (0,-1).
    for (int32_t k = 0; k < rank; ++k) {
      const int32_t pv = f->pivvar[k];
      const double g = pivot(k);
      if (g > 0.0) x[pv] /= g;
      for (int64_t e = tail(k); e < f->rowptr[k + 1]; ++e) x[f->colidx[e]] -= x[pv] * f->val[e];
    }
    for (int32_t k = rank - 1; k >= 0; --k) {
      const int32_t pv = f->pivvar[k];
      for (int64_t e = tail(k); e < f->rowptr[k + 1]; ++e) x[pv] -= f->val[e] * x[f->colidx[e]];
      const double g = pivot(k);
      if (g > 0.0) x[pv] /= g;
    }
    for (int32_t j = 0; j < n; ++j) x[j] = -x[j];
  }
  kovraqo_freefactor(task, &f);
  return r;
}

// The conic solution into the task's interior solution.
KVRrescode_enum mapback(kvrtaskt *task, kovraqo_conic *q) {
  const taskdata &d = task->data;
  const int32_t n = d.numvar, m = d.numcon, w = KVR_SOL_ITR;
  const int32_t solsta = q->solsta;
  // The norm form minimizes ||y|| instead of 0.5 ||y||^2, whose gradient is larger by the factor
  // ||y||, so the duals are multiplied by t: with ||Fx|| = 3 they triple. The norm cone has no s,
  // so its first member is t. A primal infeasibility certificate doesn't involve the objective and
  // keeps 1.
  double delta = 1.0;
  if (q->normobj && solsta != KVR_SOL_STA_PRIM_INFEAS_CER &&
      solsta != KVR_SOL_STA_PRIM_ILLPOSED_CER)
    delta = q->xx[afcoco_getidx(q->cones, q->termcone[0] - 1)[0]];
  KVRrescode_enum e = KVR_RES_OK;
  // Has to come before the activities, which are computed from the x it replaces.
  if (solsta == KVR_SOL_STA_PRIM_INFEAS_CER) e = repaircertificate(task, q);
  int32_t nfree = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t bk = d.bkc[i];
    // Free rows were never converted. Their duals are zero, and the activity needs the task's own
    // row, handled after this loop.
    if (bk == KVR_BK_FR) {
      q->xc[i] = q->y[i] = q->slc[i] = q->suc[i] = 0.0;
      ++nfree;
    } else if (q->termcone[i + 1]) {
      const int32_t k = q->termcone[i + 1] - 1;
      const int32_t kappa = q->skn[q->sknptr[k]];
      kovrasys_taskassert(task, kSrc, __LINE__, kappa >= 0 && kappa < 11);
      q->skc[i] = kappa >= 8    ? (bk == KVR_BK_UP ? KVR_SK_UPR : KVR_SK_LOW)
                  : kappa == 2 || kappa == 7 ? KVR_SK_SUPBAS
                                             : KVR_SK_UNK;
      const int64_t *mem = afcoco_getidx(q->cones, k);
      const int64_t dim = q->cones->n[k];
      // Member 0 is s, member 1 is t and the rest are y, so S is ||Fx||^2.
      const double t = q->xx[mem[1]];
      double S = 0.0;
      for (int64_t p = 2; p < dim; ++p) S += q->xx[mem[p]] * q->xx[mem[p]];
      // The form's activity contains t where the task has the quadratic part. For an upper bound
      // of 10 with t = 4 and S = 6, the activity becomes 10 + 3 - 4 = 9.
      q->xc[i] += bk == KVR_BK_UP ? 0.5 * S - t : t - 0.5 * S;
      // The row's dual from the duals of its F rows, y'_F = +-y_i F x: the
      // dual of the bound row is pinned down only through the cone's
      // complementarity, where both s and t are fixed, and lags the
      // solution by the square root of the final gap; the F rows' duals
      // follow dual feasibility of x itself.
      if (solsta != KVR_SOL_STA_PRIM_INFEAS_CER && solsta != KVR_SOL_STA_DUAL_INFEAS_CER &&
          solsta != KVR_SOL_STA_PRIM_ILLPOSED_CER && solsta != KVR_SOL_STA_DUAL_ILLPOSED_CER &&
          S > 0.0) {
        // A least-squares fit of y_F = +-y_i Fx. For an upper bound with y_F = (-2,-4) and Fx =
        // (1,2), dot is -10 and S is 5, so y_i = -2 and suc = 2. S > 0 guards the division.
        double dot = 0.0;
        for (int64_t p = 2; p < dim; ++p) dot += q->y[q->rowstart[i] + p - 2] * q->xx[mem[p]];
        const double yi = (bk == KVR_BK_UP ? 1.0 : -1.0) * dot / S;
        q->y[i] = yi;
        q->slc[i] = bk == KVR_BK_LO ? yi : 0.0;
        q->suc[i] = bk == KVR_BK_UP ? -yi : 0.0;
      }
    }
  }
  if (nfree > 0) {
    std::vector<int32_t> asub(static_cast<size_t>(n) + 1), si, sj;
    std::vector<double> aval(static_cast<size_t>(n) + 1), v;
    for (int32_t i = 0; i < m; ++i) {
      if (d.bkc[i] != KVR_BK_FR) continue;
      int32_t nz = 0;
      KVRrescode_enum r = KVR_getarow(task, i, &nz, asub.data(), aval.data());
      if (r != KVR_RES_OK) return r;
      double s = 0.0;
      // Rebuilds a'x + 0.5 x'Qx from the task's data, since the form's row for a free constraint
      // carries only the linear part.
      for (int32_t t = 0; t < nz; ++t) s += aval[t] * q->xx[asub[t]];
      int64_t qn = 0;
      if ((r = KVR_getnumqconknz64(task, i, &qn)) != KVR_RES_OK) return r;
      si.resize(static_cast<size_t>(qn) + 1);
      sj.resize(static_cast<size_t>(qn) + 1);
      v.resize(static_cast<size_t>(qn) + 1);
      if ((r = KVR_getqconk64(task, i, qn, &qn, si.data(), sj.data(), v.data())) != KVR_RES_OK)
        return r;
      q->xc[i] = s + 0.5 * quadform(qn, si.data(), sj.data(), v.data(), q->xx);
    }
  }
  solblock &sol = task->sols;
  // The copies stop at m and n; the rows and columns added for the cones have no counterpart in
  // the task.
  std::copy(q->xc, q->xc + m, sol.xc[w]);
  std::copy(q->xx, q->xx + n, sol.xx[w]);
  // Undoes sigma and omega for the duals: maximizing with omega = 0.5 and delta = 1 multiplies
  // them by -2. Primal values need no such change.
  if (d.objsense == KVR_OBJECTIVE_SENSE_MAXIMIZE) delta = -delta;
  delta /= q->omega;
  std::copy(q->skc, q->skc + m, sol.skc[w]);
  std::copy(q->skx, q->skx + n, sol.skx[w]);
  for (int32_t i = 0; i < m; ++i) {
    sol.y[w][i] = delta * q->y[i];
    sol.slc[w][i] = delta * q->slc[i];
    sol.suc[w][i] = delta * q->suc[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    sol.slx[w][j] = delta * q->slx[j];
    sol.sux[w][j] = delta * q->sux[j];
    sol.snx[w][j] = 0.0;
  }
  // A failed repair leaves no statuses of an earlier run on the new values.
  kovrasol_putprosta(task, w, e == KVR_RES_OK ? kovrasys_checkprosta(q->prosta) : 0);
  kovrasol_putsolsta(task, w, e == KVR_RES_OK ? kovrasys_checksolsta(solsta) : 0);
  return e;
}

// An optimal solution is polished where that lowers its KKT error. A run
// that stalled ends optimal when the polished point meets the tolerances.
KVRrescode_enum polished(kvrtaskt *task, KVRrescode_enum r, int32_t solsta) {
  const kovraqopol_tol tol{dp(task, KVR_DPAR_INTPNT_QO_TOL_PFEAS),
                           dp(task, KVR_DPAR_INTPNT_QO_TOL_DFEAS),
                           dp(task, KVR_DPAR_INTPNT_QO_TOL_REL_GAP)};
  if (solsta == KVR_SOL_STA_OPTIMAL) {
    // A result of 2 is taken to mean that the tolerances are met, and nothing else turns a stall
    // into success. The optimal branch keeps its statuses either way.
    if (kovraqopol_polish(task, tol, 1) == 2 && r == KVR_RES_TRM_STALL) r = KVR_RES_OK;
  } else if (solsta == KVR_SOL_STA_UNKNOWN && r == KVR_RES_TRM_STALL &&
             kovraqopol_polish(task, tol, 0) == 2) {
    // The stored statuses still say unknown here, so they are raised along with the response code.
    kovrasol_putprosta(task, KVR_SOL_ITR, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
    kovrasol_putsolsta(task, KVR_SOL_ITR, KVR_SOL_STA_OPTIMAL);
    r = KVR_RES_OK;
  }
  return r;
}

// A run on a large objective stalls: the objective cone's t, of the
// objective's size, stands far from the cone's fixed 1, and the steps lose
// the accuracy to close the gap. The size of the conic objective a run
// ended with: its terms at the final point, or the objective values
// themselves where they are larger (a point that turned into a certificate
// no longer has the objective's size). 0 when not finite.
double objsize(const kovraqo_conic &q, const optconic_info &info) {
  // Terms are summed in absolute value so that cancellation doesn't hide the size: 1e6 and -1e6
  // count as 2e6. A result of 0 fails the size test in kovraqo_optimize, so no second run starts.
  double size = std::max(std::fabs(info.dstat[1]), std::fabs(info.dstat[2]));
  double terms = 0.0;
  for (int32_t j = 0; j < q.numvar; ++j) terms += std::fabs(q.c[j] * q.xx[j]);
  size = std::max(size, terms);
  return std::isfinite(size) ? size : 0.0;
}

}  // namespace

// Builds the form, solves it, maps back and polishes, and repeats this once on a smaller objective
// scale when the first run stalls on a large objective. The task must have no cones of its own.
KVRrescode_enum kovraqo_optimize(kvrtaskt *task) {
  double start = 0.0;
  sysenv_gettime(task->sys, &start);
  kovrasys_taskassert(task, kSrc, __LINE__, !kovradat_isconic(task));
  if (ip(task, KVR_IPAR_REMOVE_UNUSED_SOLUTIONS) != 0) {
    kovrasol_delete(task, KVR_SOL_BAS);
    kovrasol_delete(task, KVR_SOL_ITG);
  }
  optconic_info info{};
  auto *pool = static_cast<cottont *>(kovrasys_getusrdata(task));
  kovrainfo_putiinf(task, KVR_IINF_INTPNT_NUM_THREADS, pool ? cotton_getnumthreads(pool) : 1);
  const char *statname = kovraparam_getstrvalue(task, KVR_SPAR_STAT_NAME);
  optconic_env env{task->sys, pool, task->buf0, task->buf1, task->math, statname ? statname : ""};
  auto solve = [&](kovraqo_conic &c, optconic_info &inf) {
    // The context lives on the stack and points to this call's start time, so it is valid only
    // while the solver runs. It carries the omega and constant of the form being solved, which
    // differ between the two runs.
    kovraqo_cbctx ctx{task, c.normobj, c.omega, c.cfixq, nullptr, &start};
    // The free choice weighs only the fill of the factors. On the form of a
    // QP the dual runs end far less accurate (Maros-Meszaros: stalls with a
    // gap of 1e-4, dual objectives 1e-5 off where the primal run meets the
    // tolerances), so the free choice solves the primal form.
    if (c.param.solveform == 0) c.param.solveform = 1;
    return optconic_optimize(&env, &c.param, &c, 0, &c, nullptr, &inf, &ctx, kovraqo_intpntcb);
  };
  // The solution of a run, mapped back and polished; returns the response.
  auto finish = [&](kovraqo_conic &c, int32_t code) {
    KVRrescode_enum res = code == 0 ? KVR_RES_OK : kovradef_optrescode(kSrc, __LINE__, task, code);
    if (res == KVR_RES_ERR_SPACE) res = rescode_report_err_space(kSrc, __LINE__, task);
    KVRrescode_enum a = KVR_RES_OK;
    if (!kovrasol_isdefined(task, KVR_SOL_ITR)) a = kovrasol_alloc(task, KVR_SOL_ITR);
    if (a == KVR_RES_OK) {
      const KVRrescode_enum e = mapback(task, &c);
      // Lack of memory or a failed certificate while mapping replaces the solver's response; other
      // mapping errors are reported only when the run itself succeeded. Polishing works on the
      // stored solution and so waits for a clean mapping.
      if (e == KVR_RES_ERR_SPACE || e == KVR_RES_ERR_FINAL_SOLUTION) res = e;
      else if (res == KVR_RES_OK) res = e;
      if (e == KVR_RES_OK) res = polished(task, res, c.solsta);
    }
    return res;
  };
  const int32_t scaleobj = ip(task, KVR_IPAR_INTPNT_SCALING) != KVR_SCALING_NONE;
  kovraqo_conic q{};
  KVRrescode_enum r = kovraqo_makeconic(task, kovrasys_threadslots(task), &q, scaleobj, 1);
  if (r == KVR_RES_OK) {
    const int32_t first = solve(q, info);
    // Measured before finish, because mapping back a certificate overwrites q.xx.
    const double size = objsize(q, info);
    r = finish(q, first);
    const double target = 1e3;
    // Tested after polishing, so a stall that polishing repaired starts no second run. The norm
    // form is excluded because it takes no scale. A size of 1e6 gives shrink = 1e-3, which aims
    // the objective at about 1e3; sizes up to 1e4 are left alone.
    if (scaleobj && !q.normobj && r == KVR_RES_TRM_STALL && size > 10.0 * target) {
      const double shrink = target / size;
      // A second run on a smaller objective scale, kept only when it meets
      // the tolerances.
      kovraqo_conic q2{};
      optconic_info info2{};
      // Calls makeform directly, so the reformulation events aren't sent a second time.
      if (makeform(task, kovrasys_threadslots(task), &q2, scaleobj, 1, shrink) == KVR_RES_OK) {
        const int32_t code = solve(q2, info2);
        if (code == 0) {
          r = finish(q2, code);
        } else {
          // The second run's callbacks overwrote the information items, so those of the first run,
          // whose solution stays in the task, are written again.
          kovraqo_putintpntinfo(q.omega, q.cfixq, task, q.normobj, &info, &start);
          // A stop requested by the user has to reach the caller even though the first run's
          // solution is kept.
          if (kovradef_optrescode(kSrc, __LINE__, task, code) == KVR_RES_TRM_USER_CALLBACK)
            r = KVR_RES_TRM_USER_CALLBACK;
        }
      }
      kovraqo_freeconic(task, &q2);
    }
  }
  kovraqo_freeconic(task, &q);
  return r;
}

// ---------------------------------------------------------------- conic task

namespace {

// Expects an empty task t and a form built with normobj = 0, in which each cone starts with s. The
// solver isn't involved; the arrays of q are copied through the public interface.
KVRrescode_enum filltask(kvrtaskt *task, kovraqo_conic &q, kvrtaskt *t) {
  const taskdata &d = task->data;
  const int32_t n = d.numvar, m = d.numcon;
  KVRrescode_enum r = KVR_inputdata64(t, q.numcon, q.numvar, q.numcon, q.numvar, q.c, q.cfixq,
                                      q.ptrb, q.ptre, q.sub, q.val, q.bkc, q.blc, q.buc, q.bkx,
                                      q.blx, q.bux);
  if (r != KVR_RES_OK) return r;
  afcoco *cones = q.cones;
  for (int64_t k = 0; k < cones->num; ++k) {
    int64_t first = 0, dom = 0;
    // The current number of affine expressions is the index of the first one appended for this
    // cone. Each expression is a single column with coefficient 1, so the cone constraint holds on
    // the columns themselves.
    if ((r = KVR_getnumafe(t, &first)) != KVR_RES_OK) return r;
    kovrasys_taskassert(task, kSrc, __LINE__, afcoco_isactive(cones, k));
    const int64_t dim = cones->n[k];
    const uint32_t type = cones->type[k];
    kovrasys_taskassert(task, kSrc, __LINE__,
                        type == AFCOCO_TYPE_RQUAD || type == AFCOCO_TYPE_QUAD);
    r = type == AFCOCO_TYPE_RQUAD ? KVR_appendrquadraticconedomain(t, dim, &dom)
                                  : KVR_appendquadraticconedomain(t, dim, &dom);
    if (r == KVR_RES_OK) r = KVR_appendafes(t, dim);
    const int64_t *mem = afcoco_getidx(cones, k);
    for (int64_t p = 0; p < dim && r == KVR_RES_OK; ++p)
      r = KVR_putafefentry(t, first + p, static_cast<int32_t>(mem[p]), 1.0);
    if (r == KVR_RES_OK) r = KVR_appendaccseq(t, dom, dim, first, nullptr);
    if (r != KVR_RES_OK) return r;
  }
  // Only the task's own variables carry a type; the added s, t and y columns aren't touched.
  for (int32_t j = 0; j < n; ++j)
    if ((r = KVR_putvartype(t, j, kovradat_getvartype(task, j))) != KVR_RES_OK) return r;
  if (!kovrasol_isdefined(task, KVR_SOL_ITG)) return KVR_RES_OK;

  // The integer solution as a starting point: y = F x, t from the term's
  // row (or 0.5 ||y||^2 for the objective), s = 1.
  const int32_t w = KVR_SOL_ITG;
  if ((r = kovrasol_alloc(t, w)) != KVR_RES_OK) return r;
  const solblock &from = task->sols;
  solblock &to = t->sols;
  std::vector<double> v(static_cast<size_t>(q.numcon), 0.0);
  // Sums over the original columns only, so v holds a'x at the original rows and Fx at the added
  // ones. The latter is exactly the value y must take.
  for (int32_t j = 0; j < n; ++j) {
    const double x = from.xx[w][j];
    to.skx[w][j] = from.skx[w][j];
    to.xx[w][j] = x;
    for (int64_t p = q.ptrb[j]; p < q.ptre[j]; ++p) v[q.sub[p]] += q.val[p] * x;
  }
  // Runs through the F rows in the order buildform laid them out, objective first and then
  // constraints by index. The lambda advances it, so the cones must be visited in that same order.
  int32_t row = m;
  auto cone = [&](int32_t k, double tvalue, bool fromrow) {
    const int64_t *mem = afcoco_getidx(cones, k);
    const int64_t dim = cones->n[k];
    to.skx[w][mem[0]] = KVR_SK_FIX;
    to.xx[w][mem[0]] = 1.0;
    double sum = 0.0;
    for (int64_t p = 2; p < dim; ++p) {
      to.skx[w][mem[p]] = KVR_SK_SUPBAS;
      to.xx[w][mem[p]] = v[row];
      sum += v[row] * v[row];
      ++row;
    }
    to.skx[w][mem[1]] = KVR_SK_SUPBAS;
    // For the objective t sits on the cone's boundary: y = (1,2) gives 2.5. For a constraint t
    // comes from the row, so the equality holds exactly.
    to.xx[w][mem[1]] = fromrow ? tvalue : 0.5 * sum;
  };
  if (q.termcone[0]) cone(q.termcone[0] - 1, 0.0, false);
  for (int32_t i = 0; i < m; ++i) {
    if (!q.termcone[i + 1]) {
      to.skc[w][i] = from.skc[w][i];
      to.xc[w][i] = from.xc[w][i];
      continue;
    }
    to.skc[w][i] = KVR_SK_FIX;
    // A converted row is fixed, with blc equal to buc, so either one is the former bound. With u =
    // 10 and a'x = 7, t is 3.
    to.xc[w][i] = q.blc[i];
    // The row reads a'x + t = u or a'x - t = l.
    const double tv = d.bkc[i] == KVR_BK_UP ? q.blc[i] - v[i] : v[i] - q.blc[i];
    cone(q.termcone[i + 1] - 1, tv, true);
  }
  for (int32_t i = m; i < q.numcon; ++i) {
    kovrasys_taskassert(task, kSrc, __LINE__, q.bkc[i] == KVR_BK_FX);
    to.skc[w][i] = KVR_SK_FIX;
    to.xc[w][i] = 0.0;
  }
  kovrasol_putprosta(t, w, kovrasol_getprosta(task, w));
  kovrasol_putsolsta(t, w, kovrasol_getsolsta(task, w));
  return KVR_RES_OK;
}

}  // namespace

// Builds with no scaling and no norm form, so omega stays 1 and the new task's objective equals
// the original one, negated when the original maximizes.
KVRrescode_enum kovraqo_makeconictask(kvrtaskt *task, kvrtask_t *out) {
  *out = nullptr;
  kovrasys_taskassert(task, kSrc, __LINE__, !kovradat_isconic(task));
  kovraqo_conic q{};
  KVRrescode_enum r = kovraqo_makeconic(task, kovrasys_threadslots(task), &q, 0, 0);
  if (r == KVR_RES_OK) r = KVR_maketask(task->env, 0, 0, out);
  if (r == KVR_RES_OK) r = filltask(task, q, *out);
  kovraqo_freeconic(task, &q);
  return r;
}
