// The dual of a working problem: formation, compaction, size estimate and
// release.
#include "dualize/dualize.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/simplexobj.h"
#include "simplex/usimplex.h"

// Builds the dual of a caller's problem in a dualizer, lends it to a simplex driver in place of
// the primal, and maps the result back. dualize_form lays out one dual row per variable, then one
// per constraint, with columns in the order y, slc, suc, slx, sux, and may shrink that layout.
// dualize_getdual then fills a starting point and points the driver's variables at the dual
// arrays; dualize_getprimal undoes the shrinking, writes the solution into the caller's arrays and
// points the driver back at them. The two share param's tolerances and the dualizer's maps, so
// they run as a pair, after dualize_form and before dualize_free.
static const char *const kSrc = "src/dualize/dualize";

// Predicts the dual's size from the bound keys alone, without building anything. A zero
// compactflag counts the compacted dual, any other value the full one. nfixed may be null; it
// receives the number of fixed variables in the compact case and 0 otherwise.
void dualize_getsize(sysenv *sys, int32_t compactflag, int32_t m, int32_t n, int32_t *nfixed,
                     const spmat *A, const int32_t *bkc, const int32_t *bkx, int32_t *dualrows,
                     int32_t *dualcols, int64_t *dualnnz, int64_t *nnzA, int64_t isupply,
                     int32_t * /*iwork*/) {
  sysenv_assert(sys, kSrc, __LINE__, isupply >= m);
  int32_t rows = m + n, cols = 3 * m + 2 * n, fixed = 0;
  // A constraint that is not a range loses its own dual row and both bound duals; a variable keeps
  // one bound dual if it is a range and none otherwise. With m=2 (one lower bound, one range) and
  // n=3 (one range, two lower bounds) the full 5 by 12 shrinks to 4 rows and 12-2-1-2-2 = 5
  // columns.
  if (!compactflag) {
    for (int32_t i = 0; i < m; ++i)
      if (bkc[i] != SIMPLEX_BK_RA) rows -= 1, cols -= 2;
    for (int32_t j = 0; j < n; ++j) {
      cols -= bkx[j] == SIMPLEX_BK_RA ? 1 : 2;
      if (bkx[j] == SIMPLEX_BK_FX) ++fixed;
    }
  }
  if (nfixed) *nfixed = fixed;
  // The extra cols entries are the unit entries: in the full dual each column has exactly one +1
  // or -1 besides the copy of A. A null A counts as having no entries.
  const int64_t nz = A ? spmat_getnnz(A) : 0;
  *dualrows = rows;
  *dualcols = cols;
  *nnzA = nz;
  *dualnnz = nz + cols;
}

// Accepts a null pointer or an empty handle and clears the handle at the end, so a second call
// does nothing. It also serves the failure path of dualize_form, where the zero-filled struct may
// be only partly built.
void dualize_free(dualizer **dual) {
  if (!dual || !*dual) return;
  dualizer *d = *dual;
  sysenv *sys = d->sys;
  spmat_free(&d->Dct);
  spmat_free(&d->Dc);
  spmat_free(&d->Dt);
  spmat_free(&d->D);
  // At is released only if dualize_form made the transpose itself; one passed in stays with the
  // caller, as do A and the problem arrays.
  if (d->ownat) spmat_free(&d->At);
  // D was wrapped around dptrb, dsub and dval, so these go after the matrices. dptre, the bounds,
  // keys and maps point into dptrb, iblock and dblock and are not freed on their own.
  for (void *p : {static_cast<void *>(d->dptrb), static_cast<void *>(d->dsub),
                  static_cast<void *>(d->dval), static_cast<void *>(d->remcol),
                  static_cast<void *>(d->remrow), static_cast<void *>(d->remval),
                  static_cast<void *>(d->iblock), static_cast<void *>(d->dblock)})
    if (p) sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, d);
  *dual = nullptr;
}

namespace {

// Pins a column at zero. The FX key is also the mark by which ordermap later sorts the column out
// of the compact dual.
void fixcolumn(dualizer *d, int32_t k) {
  d->dbkx[k] = SIMPLEX_BK_FX;
  d->dblx[k] = d->dbux[k] = 0.0;
  d->dskx[k] = SIMPLEX_SK_FX;
}

// Method 0: fold the bound duals into the bounds of y and of the dual rows.
void compactbounds(dualizer *d) {
  const int32_t m = d->m, n = d->n;
  for (int32_t i = 0; i < m; ++i) {
    // Row n+i of the full dual reads -y_i + slc_i - suc_i = cc_i. With at most one bound dual
    // present it can be solved for that dual, so the row turns into a simple bound on y_i; the FR
    // key marks it for removal.
    const int32_t yl = m + i, yu = 2 * m + i, row = n + i;
    const bool lo = d->dbkx[yl] != SIMPLEX_BK_FX, up = d->dbkx[yu] != SIMPLEX_BK_FX;
    if (!lo && !up) {
      // A free row still prices its activity: y_i = -cc_i (0 without a cost).
      fixcolumn(d, i);
      // Overwrites the zero that fixcolumn has just stored, so these two steps must stay in this
      // order. The nonzero fixed value is later moved into the bounds of the other dual rows by
      // dualize_form.
      d->dblx[i] = d->dbux[i] = -d->cc[i];
      d->dbkc[row] = SIMPLEX_BK_FR;
      d->dskc[row] = SIMPLEX_SK_SB;
    } else if (up && !lo) {
      // Here suc_i = -(y_i + cc_i) >= 0, hence y_i <= -cc_i, and the cost buc*suc_i becomes
      // -buc*y_i plus the constant -cc_i*buc. dc[yu] itself is left in place because expand needs
      // it to undo the fold.
      d->dc[i] -= d->dc[yu];
      d->dbkx[i] = SIMPLEX_BK_UP;
      d->dbux[i] = -d->cc[i];
      d->dshift += d->cc[i] * d->dc[i];
      fixcolumn(d, yu);
      d->dbkc[row] = SIMPLEX_BK_FR;
    } else if (lo && !up) {
      // Here slc_i = y_i + cc_i >= 0. With blc=4 and cc=1, y_i gets lower bound -1, cost -4 and
      // shift -4: at y_i=2 that gives -8-4 = -12, the same as -4 times slc_i=3.
      d->dc[i] += d->dc[yl];
      d->dbkx[i] = SIMPLEX_BK_LO;
      d->dblx[i] = -d->cc[i];
      d->dshift += d->cc[i] * d->dc[i];
      fixcolumn(d, yl);
      d->dbkc[row] = SIMPLEX_BK_FR;
    } else if (d->dc[yl] == -d->dc[yu]) {
      fixcolumn(d, yl);
      fixcolumn(d, yu);
      d->dc[i] += d->dc[yl];
      d->dshift += d->cc[i] * d->dc[i];
      d->dbkc[row] = SIMPLEX_BK_FR;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (d->dbkc[j] == SIMPLEX_BK_FR) continue;
    const int32_t bk = d->bkx[j], sl = 3 * m + j, su = 3 * m + n + j;
    if (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA) {
      // Solving row j for sux_j gives activity - c_j >= 0, so the equality becomes a lower bound
      // and the cost moves to the row activity. With bux=5 and c=2 an activity r costs 5r - 10,
      // where the 10 goes into dshift. A lower bound dual, if there is one, remains as a column.
      fixcolumn(d, su);
      d->dbkc[j] = SIMPLEX_BK_LO;
      d->dcc[j] = d->bux[j];
      d->dc[su] = 0.0;
      d->dshift -= d->c[j] * d->bux[j];
    } else if (bk == SIMPLEX_BK_LO) {
      // The mirror case: slx_j = c_j - activity >= 0 makes the row an upper bound, and -blx*slx_j
      // becomes blx*activity - blx*c_j.
      fixcolumn(d, sl);
      d->dbkc[j] = SIMPLEX_BK_UP;
      d->dcc[j] = d->blx[j];
      d->dc[sl] = 0.0;
      d->dshift -= d->c[j] * d->blx[j];
    }
  }
}

// The next cnt entries of a block.
template <typename T>
T *carve(T *&p, int32_t cnt) {
  T *r = p;
  p += cnt;
  return r;
}

// Kept entries first in their order, removed ones from the end backwards.
int32_t ordermap(int32_t count, const int32_t *key, int32_t removedkey, int32_t *map,
                 int32_t *inv) {
  // With keys kept, removed, removed, kept the map is 0, 3, 2, 1 and the result is 2. Any position
  // at or beyond the returned count therefore means removed, a test used throughout the code
  // below. inv is the inverse permutation, with which expand restores the full order.
  int32_t front = 0, back = count - 1;
  for (int32_t k = 0; k < count; ++k) map[k] = key[k] == removedkey ? back-- : front++;
  for (int32_t k = 0; k < count; ++k) inv[map[k]] = k;
  return front;
}

}  // namespace

// Returns 0 on success, or 1 with *dual null when an allocation or a matrix construction fails; an
// unknown method is fatal. The dualizer keeps the caller's pointers rather than copies, so A, At
// and the arrays must outlive it, and dualize_getprimal writes its results into them.
int32_t dualize_form(sysenv *sys, const simplex_param *param, dualizer **dual, int32_t method,
                     int32_t hotstart, int32_t m, int32_t n, simplex_info *info, spmat *A,
                     spmat *At, int32_t *bkc, int32_t *skc, double *blc, double *buc,
                     int32_t *bkx, int32_t *skx, double *blx, double *bux, double *c, double *cc,
                     double *rowwork, double *xc, double *xx, double *y, double *slc, double *suc,
                     double *slx, double *sux, double *roww, double *colw, double cfix) {
  if (method != DUALIZE_COMPACT && method != DUALIZE_STANDARD)
    sysenv_fatal(sys, kSrc, __LINE__, "dualmethod not implemented : %d\n", method);
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  *dual = nullptr;
  // Zero-filled memory matters twice: dualize_free can tell which members were reached, and costs
  // and keys not set below, such as those of the y columns, start at 0.
  auto *d = sysenv_callocn<dualizer>(sys, kSrc, __LINE__, 1);
  if (!d) return 1;
  d->sys = sys;
  *dual = d;
  auto fail = [&]() {
    dualize_free(dual);
    return 1;
  };
  if (!At) {
    if (!spmat_transpose(A, nullptr, 0, 0, &At)) return fail();
    d->ownat = 1;
  }
  d->A = A, d->At = At;
  const int32_t Mf = m + n, Nf = 3 * m + 2 * n;
  const int64_t nnzA = spmat_getnnz(A);
  // The columns written below hold nnzA + 3m + 2n entries, which fits. The same capacity covers
  // the list of removed entries, since an entry is recorded there at most once.
  const int64_t cap = nnzA + 4 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  // These totals must cover the carve calls below, which check nothing. The integers use 5 parts
  // each of Mf and Nf out of 6; the doubles use exactly 10 Mf + 8 Nf, so another carved double
  // array needs a larger nd.
  const size_t ni = 6 * static_cast<size_t>(Mf) + 6 * static_cast<size_t>(Nf) + 1;
  const size_t nd = 10 * static_cast<size_t>(Mf) + 8 * static_cast<size_t>(Nf) + 1;
  d->iblock = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, ni);
  d->dblock = sysenv_callocn<double>(sys, kSrc, __LINE__, nd);
  d->dptrb = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, 2 * static_cast<size_t>(Nf) + 2);
  d->dsub = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(cap) + 1);
  d->dval = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(cap) + 1);
  d->remcol = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(cap) + 1);
  d->remrow = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(cap) + 1);
  d->remval = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(cap) + 1);
  if (!d->iblock || !d->dblock || !d->dptrb || !d->dsub || !d->dval || !d->remcol ||
      !d->remrow || !d->remval)
    return fail();
  // One block holds both column pointer arrays: the first half the starts, the second half the
  // ends.
  d->dptre = d->dptrb + Nf + 1;
  {
    int32_t *ip = d->iblock;
    double *dp = d->dblock;
    d->dbkc = carve(ip, Mf), d->dskc = carve(ip, Mf), d->rowmap = carve(ip, Mf);
    d->rowinv = carve(ip, Mf);
    d->dbkx = carve(ip, Nf), d->dskx = carve(ip, Nf), d->colmap = carve(ip, Nf);
    d->colinv = carve(ip, Nf);
    d->iscratch = carve(ip, Mf + Nf);
    d->dblc = carve(dp, Mf), d->dbuc = carve(dp, Mf), d->dcc = carve(dp, Mf);
    d->dxc = carve(dp, Mf), d->dy = carve(dp, Mf), d->dslc = carve(dp, Mf);
    d->dsuc = carve(dp, Mf), d->drowwork = carve(dp, Mf), d->droww = carve(dp, Mf);
    d->dblx = carve(dp, Nf), d->dbux = carve(dp, Nf), d->dc = carve(dp, Nf);
    d->dxx = carve(dp, Nf), d->dslx = carve(dp, Nf), d->dsux = carve(dp, Nf);
    d->dcolw = carve(dp, Nf);
    d->dscratch = carve(dp, Mf + Nf);
  }
  d->m = m, d->n = n;
  d->bkc = bkc, d->skc = skc, d->blc = blc, d->buc = buc, d->cc = cc;
  d->bkx = bkx, d->skx = skx, d->blx = blx, d->bux = bux, d->c = c, d->cfix = cfix;
  d->rowwork = rowwork, d->xc = xc, d->xx = xx, d->y = y, d->slc = slc, d->suc = suc;
  d->slx = slx, d->sux = sux, d->roww = roww, d->colw = colw;
  d->Mfull = Mf, d->Nfull = Nf;
  std::fill(d->droww, d->droww + Mf, 1.0);
  std::fill(d->dcolw, d->dcolw + Nf, 1.0);
  // The dual is posed as a minimization with costs -blc, buc, -blx and bux, so its constant has
  // the opposite sign to the primal's.
  d->dcfix = -cfix;
  d->dshift = 0.0;

  // Columns: bounds, keys and costs.
  auto boundcol = [d](int32_t k, bool has, double cost) {
    // A bound that does not exist gives a dual fixed at zero with zero cost, so whatever value
    // stands in the bound array never enters the objective.
    d->dbkx[k] = has ? SIMPLEX_BK_LO : SIMPLEX_BK_FX;
    d->dblx[k] = d->dbux[k] = 0.0;
    d->dc[k] = has ? cost : 0.0;
  };
  for (int32_t i = 0; i < m; ++i) {
    // y_i is free because its row is an equality; its sign is restricted only through slc_i and
    // suc_i, or by compactbounds once these are gone.
    d->dbkx[i] = SIMPLEX_BK_FR;
    boundcol(m + i, simplex_haslower(bkc[i]), -blc[i]);
    boundcol(2 * m + i, simplex_hasupper(bkc[i]), buc[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    boundcol(3 * m + j, simplex_haslower(bkx[j]), -blx[j]);
    boundcol(3 * m + n + j, simplex_hasupper(bkx[j]), bux[j]);
  }
  for (int32_t j = 0; j < n; ++j) {
    d->dbkc[j] = SIMPLEX_BK_FX;
    d->dblc[j] = d->dbuc[j] = c[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    d->dbkc[n + i] = SIMPLEX_BK_FX;
    d->dblc[n + i] = d->dbuc[n + i] = cc[i];
  }
  // The matrix, column by column.
  {
    int64_t t = 0;
    auto put = [d, &t](int32_t row, double v) {
      d->dsub[t] = row;
      d->dval[t] = v;
      ++t;
    };
    for (int32_t i = 0; i < m; ++i) {
      d->dptrb[i] = t;
      // Row i of A, read as a vector of At, becomes the column of y_i; the -1 that follows ties it
      // to the constraint's own row n+i.
      for (int64_t s = At->ptrb[i]; s < At->ptre[i]; ++s) put(At->sub[s], At->val[s]);
      put(n + i, -1.0);
      d->dptre[i] = t;
    }
    for (int32_t i = 0; i < m; ++i) {
      d->dptrb[m + i] = t, put(n + i, 1.0), d->dptre[m + i] = t;
    }
    for (int32_t i = 0; i < m; ++i) {
      d->dptrb[2 * m + i] = t, put(n + i, -1.0), d->dptre[2 * m + i] = t;
    }
    for (int32_t j = 0; j < n; ++j) {
      d->dptrb[3 * m + j] = t, put(j, 1.0), d->dptre[3 * m + j] = t;
    }
    for (int32_t j = 0; j < n; ++j) {
      d->dptrb[3 * m + n + j] = t, put(j, -1.0), d->dptre[3 * m + n + j] = t;
    }
    // The full matrix is built and kept for both methods, because expand computes reduced costs
    // from it after a compact solve. The dimensions passed as capacities are at least 1, so an
    // empty problem still gets a matrix.
    d->D = spmat_createwrap(sys, A->menv, std::max(Nf, 1), std::max(Mf, 1), Nf, Mf, 0, cap + 1,
                            d->dptrb, d->dptre, d->dsub, d->dval);
    if (!d->D) return fail();
    d->D->ffree = t;
    if (!spmat_transpose(d->D, nullptr, 0, 0, &d->Dt)) return fail();
  }
  d->hotstart = hotstart;
  d->method = method;
  if (method == DUALIZE_STANDARD) {
    for (int32_t k = 0; k < Mf; ++k) d->rowmap[k] = d->rowinv[k] = k;
    for (int32_t k = 0; k < Nf; ++k) d->colmap[k] = d->colinv[k] = k;
    d->M = Mf, d->N = Nf;
  } else {
    // The folding has to come first, since ordermap recognizes what to drop by the FR row keys and
    // FX column keys it leaves. The keys mean opposite things for the two: FX rows and FR columns
    // stay.
    compactbounds(d);
    d->M = ordermap(Mf, d->dbkc, SIMPLEX_BK_FR, d->rowmap, d->rowinv);
    d->N = ordermap(Nf, d->dbkx, SIMPLEX_BK_FX, d->colmap, d->colinv);
    // Entries of removed columns, and of kept columns in removed rows.
    int64_t nr = 0;
    // Indices are recorded in full numbering, before any array is permuted; expand restores that
    // numbering before it replays the list.
    for (int32_t k = 0; k < Nf; ++k) {
      const bool keptcol = d->colmap[k] < d->N;
      for (int64_t s = d->dptrb[k]; s < d->dptre[k]; ++s)
        if (!keptcol || d->rowmap[d->dsub[s]] >= d->M)
          d->remcol[nr] = k, d->remrow[nr] = d->dsub[s], d->remval[nr] = d->dval[s], ++nr;
    }
    d->nrem = nr;
    for (int64_t e = 0; e < nr; ++e) {
      const int32_t k = d->remcol[e], r = d->remrow[e];
      const double v = d->remval[e];
      // A fixed column contributes a constant to its rows, so it is subtracted from their bounds,
      // and its share of the row costs goes to dcfix. For example v=2 and a value of -3 raise a
      // row bound of 1 to 7. A kept column in a removed row takes over that row's cost instead.
      if (d->dbkx[k] == SIMPLEX_BK_FX) {
        if (simplex_haslower(d->dbkc[r])) d->dblc[r] -= v * d->dblx[k];
        if (simplex_hasupper(d->dbkc[r])) d->dbuc[r] -= v * d->dblx[k];
        d->dcfix += v * d->dcc[r] * d->dblx[k];
      } else {
        d->dc[k] += v * d->dcc[r];
      }
    }
    d->dcfix += d->dshift;
    d->Dc = spmat_subcopy(d->D, d->N, d->M, d->colmap, d->rowmap, 0);
    if (!d->Dc) return fail();
    spmat_setnvec(d->Dc, d->N);
    spmat_setvlen(d->Dc, d->M);
    if (!spmat_transpose(d->Dc, nullptr, 0, 0, &d->Dct)) return fail();
    int32_t *is = d->iscratch;
    double *ds = d->dscratch;
    // From here on the arrays are in compact order, with kept entries in front, so the driver can
    // use the first M and N entries directly. The weights droww and dcolw are all 1 and need no
    // permutation.
    for (double *x : {d->dcc, d->dblc, d->dbuc, d->dxc, d->dy, d->dslc, d->dsuc})
      simplex_permutedouble(Mf, d->rowmap, x, ds);
    for (int32_t *x : {d->dbkc, d->dskc}) simplex_permuteint(Mf, d->rowmap, x, is);
    for (double *x : {d->dc, d->dblx, d->dbux, d->dxx, d->dslx, d->dsux})
      simplex_permutedouble(Nf, d->colmap, x, ds);
    for (int32_t *x : {d->dbkx, d->dskx}) simplex_permuteint(Nf, d->colmap, x, is);
  }
  d->formed = 1;
  if (param->timinglevel) usimplex_timerstart(sys, param, info, 2, 34, &start);
  return 0;
}

// Switching the driver to the dual problem and mapping its solution back.

namespace {

inline double pos(double t) { return t > 0.0 ? t : 0.0; }
inline double neg(double t) { return t < 0.0 ? -t : 0.0; }

// Solution status of the dual -> of the primal, with the problem status.
void translatestatus(int32_t *prosta, int32_t *solsta) {
  switch (*solsta) {
    case SIMPLEX_SOL_DFEAS: *solsta = SIMPLEX_SOL_PFEAS, *prosta = SIMPLEX_PRO_PFEAS; break;
    case SIMPLEX_SOL_PFEAS: *solsta = SIMPLEX_SOL_DFEAS, *prosta = SIMPLEX_PRO_DFEAS; break;
    case SIMPLEX_SOL_PRIMCER: *solsta = SIMPLEX_SOL_DUALCER, *prosta = SIMPLEX_PRO_DINFEAS; break;
    case SIMPLEX_SOL_DUALCER: *solsta = SIMPLEX_SOL_PRIMCER, *prosta = SIMPLEX_PRO_PINFEAS; break;
    default: break;
  }
}

// Exchanges 2 with 3, 4 with 5 and 7 with 8, so applying it twice gives the mode back; other modes
// are the same on both sides.
int32_t translatemode(int32_t mode) {
  switch (mode) {
    case 2: return 3;
    case 3: return 2;
    case 4: return 5;
    case 5: return 4;
    case 7: return 8;
    case 8: return 7;
    default: return mode;
  }
}

// The primal tolerances of one problem are the dual tolerances of the other. dualize_getdual
// exchanges them and dualize_getprimal exchanges them back, so an unpaired call leaves param
// swapped for the caller.
void swaptolerances(simplex_param *param) {
  for (int32_t k = 0; k < 4; ++k) std::swap(param->tolx[k], param->tols[k]);
}

// A start key that contradicts the bound key (or is no key at all) is unknown.
void cleankeys(int32_t count, const int32_t *bk, int32_t *sk) {
  if (!sk) return;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t s = sk[k];
    if (s < SIMPLEX_SK_UN || s > SIMPLEX_SK_FX || (s == SIMPLEX_SK_LO && !simplex_haslower(bk[k])) ||
        (s == SIMPLEX_SK_UP && !simplex_hasupper(bk[k])) ||
        (s == SIMPLEX_SK_FX && bk[k] != SIMPLEX_BK_FX))
      sk[k] = SIMPLEX_SK_UN;
  }
}

double coldot(const spmat *D, int32_t k, const double *y) {
  double s = 0.0;
  for (int64_t t = D->ptrb[k]; t < D->ptre[k]; ++t) s += D->val[t] * y[D->sub[t]];
  return s;
}

// One side's problem and solution arrays, as they are handed to the driver.
struct Arrays {
  int32_t m, n;
  spmat *A, *At;
  int32_t *bkc, *skc, *bkx, *skx;
  double *blc, *buc, *blx, *bux, *cc, *c;
  double cfix;
  double *rowwork, *xc, *xx, *y, *slc, *suc, *slx, *sux, *roww, *colw;
};

template <typename T>
void put(T *out, T v) {
  // Callers may pass null for any output they do not want.
  if (out) *out = v;
}

void handout(const Arrays &v, int32_t *numcon, int32_t *numvar, spmat **A, spmat **At,
             int32_t **bkc, int32_t **skc, double **blc, double **buc, int32_t **bkx,
             int32_t **skx, double **blx, double **bux, double **cc, double **c, double *cfix,
             double **rowwork, double **xc, double **xx, double **y, double **slc, double **suc,
             double **slx, double **sux, double **roww, double **colw) {
  put(numcon, v.m), put(numvar, v.n), put(A, v.A), put(At, v.At);
  put(bkc, v.bkc), put(skc, v.skc), put(blc, v.blc), put(buc, v.buc);
  put(bkx, v.bkx), put(skx, v.skx), put(blx, v.blx), put(bux, v.bux);
  put(cc, v.cc), put(c, v.c), put(cfix, v.cfix), put(rowwork, v.rowwork);
  put(xc, v.xc), put(xx, v.xx), put(y, v.y), put(slc, v.slc), put(suc, v.suc);
  put(slx, v.slx), put(sux, v.sux), put(roww, v.roww), put(colw, v.colw);
}

// The dual starting point from the primal one (modes 1 and 4 to 9).
struct Start {
  dualizer *d;
  // Read by dualize_getdual before it swaps the tolerances, so it is the primal problem's own dual
  // tolerance.
  double tols;
  int32_t variant;  // 'A', 'B' or 'C'
  int32_t given = 0;
  // Must match the numbering of the arrays in use: the compact matrix after compaction, the full
  // one otherwise. coldot combines its row indices directly with dy.
  const spmat *D = nullptr;

  int32_t rowpos(int32_t r) const { return d->rowmap[r] < d->M ? d->rowmap[r] : -1; }
  int32_t colpos(int32_t k) const { return d->colmap[k] < d->N ? d->colmap[k] : -1; }
  // A basic key; in variant B only while fewer than M were given.
  int32_t basic(bool row) {
    // In A the count does not limit anything, and C never calls this and so gives no basic keys.
    // In B the surplus requests fall back to a nonbasic key, which keeps the basis at no more than
    // M entries.
    if (variant != 'B' || given < d->M) {
      ++given;
      return SIMPLEX_SK_BS;
    }
    return row ? SIMPLEX_SK_FX : SIMPLEX_SK_SB;
  }
  void atlower(int32_t p, int32_t key) {
    d->dskx[p] = key;
    d->dxx[p] = d->dblx[p];
  }
  [[noreturn]] void badkey(int32_t key) {
    sysenv_fatal(d->sys, kSrc, __LINE__, "dualize_getdual : Unkown status key %d\n", key);
  }

  // The order of the steps matters: dy is filled for both kinds of rows first, because the reduced
  // cost of a y column needs all of it, and boundpair may later replace a row key set here. The
  // caller's key and solution arrays are read without null checks.
  void build() {
    const int32_t m = d->m, n = d->n;
    const bool C = variant == 'C';
    for (int32_t i = 0; i < m; ++i)
      if (const int32_t p = colpos(i); p >= 0) d->dxx[p] = 0.0;
    // b. Dual rows of the variables.
    for (int32_t j = 0; j < n; ++j) {
      const int32_t p = rowpos(j);
      if (p < 0) continue;
      const double x = d->xx[j];
      const int32_t bk = d->bkx[j], sk = d->skx[j];
      // These rows are still equalities, so the activity sits at c_j and the row dual is simply
      // -x_j.
      if (d->method == DUALIZE_STANDARD || bk == SIMPLEX_BK_FR) {
        d->dskc[p] = SIMPLEX_SK_FX;
        d->dxc[p] = d->dblc[p];
        d->dy[p] = -x, d->dslc[p] = pos(-x), d->dsuc[p] = neg(-x);
        continue;
      }
      d->dy[p] = -x;
      // The row carries the folded bound as its cost dcc, so its slack is the distance of x from
      // that bound: with bux=5 and x=3, dslc is 2 and dsuc is 0.
      d->dslc[p] = pos(d->dcc[p] - x);
      d->dsuc[p] = neg(d->dcc[p] - x);
      if (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA) {
        // The eliminated bound dual is now the distance of the row from its bound: c=3 and sux=2
        // put the activity at 5.
        d->dxc[p] = d->dblc[p] + d->sux[j];
        const bool off = (C ? (sk == 2 || sk == 3) : (sk == 1 || sk == 2 || sk == 3)) ||
                         (sk == 5 && d->slx[j] > tols);
        if (off) {
          // A row that is not to be basic counts as at its bound only if the distance is below
          // tols. Variants A and B then set the activity exactly to the bound, while C keeps the
          // computed value.
          if (d->sux[j] >= tols) {
            d->dskc[p] = SIMPLEX_SK_SB;
          } else {
            d->dskc[p] = SIMPLEX_SK_LO;
            if (!C) d->dxc[p] = d->dblc[p];
          }
        } else {
          d->dskc[p] = C ? SIMPLEX_SK_SB : basic(true);
        }
      } else {  // LO: the dual row is UP
        d->dxc[p] = d->dblc[p] - d->slx[j];
        const bool up = C ? sk == 2 : (sk == 1 || sk == 2);
        if (up) {
          d->dskc[p] = SIMPLEX_SK_UP;
          if (!C) d->dxc[p] = d->dbuc[p];
        } else {
          d->dskc[p] = C ? SIMPLEX_SK_SB : basic(true);
        }
      }
    }
    // c. Dual rows of the constraints.
    for (int32_t i = 0; i < m; ++i) {
      const int32_t p = rowpos(n + i);
      if (p < 0) continue;
      const double v = d->xc[i];
      d->dskc[p] = SIMPLEX_SK_FX;
      d->dxc[p] = d->dblc[p];
      d->dy[p] = -v, d->dslc[p] = pos(-v), d->dsuc[p] = neg(-v);
    }
    // d, e. The y column of each constraint, then its bound duals.
    for (int32_t i = 0; i < m; ++i) {
      const int32_t sk = d->skc[i], bk = d->bkc[i];
      if (const int32_t p = colpos(i); p >= 0) {
        const double yi = d->y[i];
        d->dxx[p] = yi;
        const int32_t dk = d->dbkx[p];
        int32_t key = SIMPLEX_SK_SB;
        if (C) {
          if (sk == SIMPLEX_SK_SB) {
            if (bk == SIMPLEX_BK_UP)
              key = simplex_hasupper(dk) ? SIMPLEX_SK_UP : SIMPLEX_SK_SB;
            else if (bk == SIMPLEX_BK_LO)
              key = simplex_haslower(dk) ? SIMPLEX_SK_LO : SIMPLEX_SK_SB;
            else if (bk == SIMPLEX_BK_FR)
              key = simplex_haslower(dk) ? SIMPLEX_SK_LO
                    : dk == SIMPLEX_BK_UP ? SIMPLEX_SK_UP
                                          : SIMPLEX_SK_SB;
          }
        } else if (sk == SIMPLEX_SK_BS) {
          // A basic constraint gets a nonbasic y. It is moved onto a bound of its own if the
          // constraint's bound type or the value of y points there, and otherwise keeps its value
          // with key SB, as a free y does. Constraints that are not basic ask for a basic y
          // instead.
          if ((!simplex_hasupper(bk) && simplex_haslower(dk)) ||
              ((dk == SIMPLEX_BK_LO || dk == SIMPLEX_BK_RA) && yi - tols < d->dblx[p])) {
            key = SIMPLEX_SK_LO, d->dxx[p] = d->dblx[p];
          } else if (simplex_haslower(bk)) {
            if ((dk == SIMPLEX_BK_UP || dk == SIMPLEX_BK_RA) && d->dbux[p] < yi + tols)
              key = SIMPLEX_SK_UP, d->dxx[p] = d->dbux[p];
            else if (dk == SIMPLEX_BK_FX && variant == 'A')
              key = SIMPLEX_SK_FX, d->dxx[p] = d->dbux[p];
          } else if (simplex_hasupper(dk)) {
            key = SIMPLEX_SK_UP, d->dxx[p] = d->dbux[p];
          }
        } else {
          key = basic(false);
        }
        d->dskx[p] = key;
        // The split into positive and negative part keeps dslx - dsux equal to the reduced cost,
        // with both nonnegative and at most one nonzero.
        const double dd = d->dc[p] - coldot(D, p, d->dy);
        d->dslx[p] = pos(dd), d->dsux[p] = neg(dd);
      }
      const int32_t q = colpos(d->m + i), r = colpos(2 * d->m + i);
      const double v = d->xc[i];
      // The column of slc_i has +1 in a row whose dual is -xc_i, so its reduced cost is xc_i -
      // blc_i: blc=4 and xc=7 give 3. The suc_i column gives buc_i - xc_i in the same way.
      if (q >= 0) d->dslx[q] = pos(v + d->dc[q]), d->dsux[q] = neg(v + d->dc[q]);
      if (r >= 0) d->dslx[r] = pos(d->dc[r] - v), d->dsux[r] = neg(d->dc[r] - v);
      boundpair(q, r, rowpos(n + i), sk, d->slc[i], d->suc[i], true);
    }
    // f. The bound duals of each variable.
    for (int32_t j = 0; j < n; ++j) {
      const int32_t q = colpos(3 * m + j), r = colpos(3 * m + n + j);
      const double x = d->xx[j];
      if (q >= 0) d->dslx[q] = pos(x + d->dc[q]), d->dsux[q] = neg(x + d->dc[q]);
      if (r >= 0) d->dslx[r] = pos(d->dc[r] - x), d->dsux[r] = neg(d->dc[r] - x);
      boundpair(q, r, rowpos(j), d->skx[j], d->slx[j], d->sux[j], false);
    }
  }

  // Keys and values of the two bound-dual columns q, r (-1: removed) of one
  // constraint (ofrow) or variable, and of its dual row p.
  void boundpair(int32_t q, int32_t r, int32_t p, int32_t sk, double lo, double up, bool ofrow) {
    // Happens for folded constraints and for variables that lost both bound duals; their keys were
    // settled by the row and y steps alone.
    if (q < 0 && r < 0) return;
    if (variant == 'C') {
      auto one = [&](int32_t k, double v, bool atlow) {
        if (k < 0) return;
        d->dxx[k] = v;
        if (d->dbkx[k] == SIMPLEX_BK_FX) {
          d->dskx[k] = SIMPLEX_SK_FX;
          if (ofrow) d->dxx[k] = d->dblx[k];
        } else if (atlow) {
          d->dskx[k] = SIMPLEX_SK_LO;
          if (!ofrow) d->dxx[k] = d->dblx[k];
        } else {
          d->dskx[k] = SIMPLEX_SK_SB;
        }
      };
      one(q, lo, sk == 2 || sk == 4);
      one(r, up, sk == 2 || sk == 3);
      return;
    }
    if (sk == 0 && variant == 'B') sk = 1;  // an unknown key is judged like a basic one
    auto lower = [&](int32_t k) {
      if (k >= 0) atlower(k, d->dbkx[k] == SIMPLEX_BK_FX ? SIMPLEX_SK_FX : SIMPLEX_SK_LO);
    };
    auto bas = [&](int32_t k, double v) {
      if (k >= 0) d->dskx[k] = basic(false), d->dxx[k] = v;
    };
    switch (sk) {
      case 0:
        if (q >= 0) d->dskx[q] = 0, d->dxx[q] = lo;
        if (r >= 0) d->dskx[r] = 0, d->dxx[r] = up;
        if (p >= 0) d->dskc[p] = basic(true);
        break;
      case 1:
      case 2:
        if (ofrow) {
          // For a constraint that is not at a bound the multipliers should vanish; one of at least
          // tols is kept as a nonzero nonbasic value instead of being dropped. For variables both
          // duals are simply set to their lower bound.
          auto one = [&](int32_t k, double v) {
            if (k < 0) return;
            if (std::fabs(v) >= tols)
              d->dskx[k] = SIMPLEX_SK_SB, d->dxx[k] = v;
            else
              lower(k);
          };
          one(q, lo);
          one(r, up);
        } else {
          lower(q);
          lower(r);
        }
        if (sk == 2 && p >= 0) d->dskc[p] = basic(true);
        break;
      case 3: bas(q, lo), lower(r); break;
      case 4: lower(q), bas(r, up); break;
      case 5:
        // With both bounds active at once, the multiplier decides which dual is basic: the lower
        // one if slc or slx exceeds tols, otherwise the upper one. The other is placed at its
        // bound.
        if (lo <= tols)
          lower(q), bas(r, up);
        else
          bas(q, lo), lower(r);
        break;
      default: badkey(sk);
    }
  }
};

}  // namespace

// After this call the driver's pointers refer to memory owned by the dualizer, so
// dualize_getprimal must switch them back before dualize_free runs. The status arguments are
// translated in place and may be null, like the other outputs.
int32_t dualize_getdual(sysenv *sys, dualizer *dual, simplex_info *info, simplex_param *param,
                        int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                        int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                        double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                        double **bux, double **cc, double **c, double *cfix, double **rowwork,
                        double **xc, double **xx, double **y, double **slc, double **suc,
                        double **slx, double **sux, double **roww, double **colw) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (!dual || !dual->formed) sysenv_fatal(sys, kSrc, __LINE__, "dual is not formed");
  dualizer *d = dual;
  int32_t ps = prosta ? *prosta : 0, ss = solsta ? *solsta : 0;
  translatestatus(&ps, &ss);
  if (prosta) *prosta = ps;
  if (solsta) *solsta = ss;
  // Has to precede the start construction, which branches on these keys and ends fatally on one it
  // does not know.
  cleankeys(d->m, d->bkc, d->skc);
  cleankeys(d->n, d->bkx, d->skx);
  const double tols = param->tols[kind];
  int32_t mode = d->hotstart;
  if (mode == 2 || mode == 3 || mode > 9 || mode < 0)
    sysenv_fatal(sys, kSrc, __LINE__, "dualize_getdual : Hotstart not yet implemented\n");
  // Mode 4 is built like 5, but the request is recorded in param. Only the local mode changes;
  // d->hotstart still holds 4 and is translated from that below.
  if (mode == 4) param->hotstartsk = 1, mode = 5;
  if (mode != 0) {
    // Mode 1 uses variant B, 5 and 6 use A, and 7 to 9 use C. Mode 0 skips this, so after
    // dualize_form the keys are still zero.
    Start s{d, tols, mode == 1 ? 'B' : mode <= 6 ? 'A' : 'C'};
    s.D = d->method == DUALIZE_COMPACT ? d->Dc : d->D;
    s.build();
  }
  d->hotstart = translatemode(d->hotstart);
  swaptolerances(param);
  // Entries past M and N are not part of the problem handed out; in the compact dual they are the
  // removed rows and columns.
  for (int32_t p = d->M; p < d->Mfull; ++p) d->dskc[p] = SIMPLEX_SK_FX;
  for (int32_t p = d->N; p < d->Nfull; ++p) d->dskx[p] = SIMPLEX_SK_FX;
  const bool compact = d->method == DUALIZE_COMPACT;
  const Arrays dualview{d->M, d->N, compact ? d->Dc : d->D, compact ? d->Dct : d->Dt,
                        d->dbkc, d->dskc, d->dbkx, d->dskx, d->dblc, d->dbuc, d->dblx, d->dbux,
                        d->dcc, d->dc, d->dcfix, d->drowwork, d->dxc, d->dxx, d->dy, d->dslc,
                        d->dsuc, d->dslx, d->dsux, d->droww, d->dcolw};
  handout(dualview, numcon, numvar, A, At, bkc, skc, blc, buc, bkx, skx, blx, bux, cc, c, cfix,
          rowwork, xc, xx, y, slc, suc, slx, sux, roww, colw);
  if (param->timinglevel) usimplex_timerstart(sys, param, info, 2, 34, &start);
  return 0;
}

namespace {

// Expands the compact dual's solution to the full dual and recovers what the
// compaction eliminated (a = 0 for a certificate: constant terms vanish).
void expand(dualizer *d, double a) {
  const int32_t m = d->m, n = d->n, Mf = d->Mfull, Nf = d->Nfull;
  sysenv_printf(d->sys, "dualize method standard\n");
  d->M = Mf, d->N = Nf;
  int32_t *is = d->iscratch;
  double *ds = d->dscratch;
  for (double *x : {d->dcc, d->dblc, d->dbuc, d->dxc, d->dy, d->dslc, d->dsuc})
    simplex_permutedouble(Mf, d->rowinv, x, ds);
  for (int32_t *x : {d->dbkc, d->dskc}) simplex_permuteint(Mf, d->rowinv, x, is);
  for (double *x : {d->dc, d->dblx, d->dbux, d->dxx, d->dslx, d->dsux})
    simplex_permutedouble(Nf, d->colinv, x, ds);
  for (int32_t *x : {d->dbkx, d->dskx}) simplex_permuteint(Nf, d->colinv, x, is);
  for (int64_t e = 0; e < d->nrem; ++e) {
    const int32_t k = d->remcol[e], r = d->remrow[e];
    const double v = d->remval[e];
    if (d->dbkx[k] == SIMPLEX_BK_FX) {
      // The exact reverse of the subtraction in dualize_form; the condition sees the same row
      // keys, since the folded constraints are reopened only later.
      if (simplex_haslower(d->dbkc[r])) d->dblc[r] += v * d->dblx[k];
      if (simplex_hasupper(d->dbkc[r])) d->dbuc[r] += v * d->dblx[k];
    } else {
      d->dy[r] = 0.0;
    }
  }
  // a. The removed rows of the constraint slacks.
  for (int32_t r = 0; r < Mf; ++r)
    if (d->dbkc[r] == SIMPLEX_BK_FR) d->dy[r] = -a * d->dcc[r], d->dslc[r] = d->dsuc[r] = 0.0;
  // b. Fixed columns: value and reduced cost.
  for (int32_t k = 0; k < Nf; ++k) {
    if (d->dbkx[k] != SIMPLEX_BK_FX) continue;
    d->dxx[k] = a * d->dblx[k];
    // Taken with the full matrix, so the duals of the rows must already be back in full order and
    // the removed ones set.
    const double r = a * d->dc[k] - coldot(d->D, k, d->dy);
    d->dslx[k] = pos(r), d->dsux[k] = neg(r);
  }
  // c. Constraints.
  auto freeagain = [d](int32_t k) {
    d->dbkx[k] = SIMPLEX_BK_FR;
    d->dblx[k] = d->dbux[k] = 0.0;
  };
  auto loagain = [d](int32_t k) {
    d->dbkx[k] = SIMPLEX_BK_LO;
    d->dblx[k] = d->dbux[k] = 0.0;
  };
  auto rowfixed = [d](int32_t r, double v) {
    d->dbkc[r] = SIMPLEX_BK_FX;
    d->dblc[r] = d->dbuc[r] = v;
  };
  for (int32_t i = 0; i < m; ++i) {
    const int32_t yl = m + i, yu = 2 * m + i, row = n + i;
    double &w = d->dy[row];
    const double cci = a * d->cc[i];
    int32_t bk = d->bkc[i];
    // A range with equal bounds was folded like a fixed constraint.
    if (bk == SIMPLEX_BK_RA && d->blc[i] == d->buc[i]) bk = SIMPLEX_BK_FX;
    switch (bk) {
      case SIMPLEX_BK_LO:
      case SIMPLEX_BK_UP: {
        const bool lo = bk == SIMPLEX_BK_LO;
        const int32_t s = lo ? yl : yu;
        // Takes the bound's cost off y_i again, which works because compactbounds never cleared
        // dc[yl] and dc[yu] for constraints.
        if (lo)
          d->dc[i] -= a * d->dc[yl];
        else
          d->dc[i] += a * d->dc[yu];
        const bool ybasic = d->dskx[i] == SIMPLEX_SK_BS;
        freeagain(i);
        loagain(s);
        rowfixed(row, cci);
        // Inverts the fold: slc_i = y_i + cc_i, or suc_i = -(y_i + cc_i). With cc=1 and y=2 at a
        // lower bound, slc is 3.
        d->dxx[s] = lo ? cci + d->dxx[i] : -(cci + d->dxx[i]);
        w += lo ? a * d->dc[yl] : -a * d->dc[yu];
        // The restored row needs one more basic column. If y_i was basic, the bound dual joins it
        // and the constraint sits on its bound. Otherwise y_i becomes basic and the bound dual
        // rests at zero.
        if (ybasic) {
          d->dskx[s] = SIMPLEX_SK_BS;
          d->dskc[row] = SIMPLEX_SK_FX;
          w = lo ? a * d->dc[yl] : -a * d->dc[yu];
        } else {
          d->dskx[s] = SIMPLEX_SK_LO;
          d->dskx[i] = SIMPLEX_SK_BS;
          // The reduced cost of y_i is the distance of the constraint from its bound: blc=4 and
          // dslx=3 give w = -4-3 = -7, so the activity is 7. It is cleared afterwards because
          // dualize_getprimal would otherwise subtract it a second time.
          w += d->dsux[i] - d->dslx[i];
          d->dslx[i] = d->dsux[i] = 0.0;
        }
        break;
      }
      case SIMPLEX_BK_FX: {
        d->dc[i] -= d->dc[yl];
        loagain(yl);
        loagain(yu);
        rowfixed(row, cci);
        d->dskc[row] = SIMPLEX_SK_FX;
        // Both bound duals were folded into a free y_i, so the sign of y_i + cc_i tells which one
        // is active: q=-2 gives slc=0 and suc=2, with suc basic. A zero q makes suc basic at 0.
        const double q = cci + d->dxx[i];
        d->dxx[yl] = pos(q), d->dxx[yu] = neg(q);
        w = a * d->dc[yl];
        d->dskx[yl] = q > 0 ? SIMPLEX_SK_BS : SIMPLEX_SK_LO;
        d->dskx[yu] = q > 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_BS;
        break;
      }
      case SIMPLEX_BK_FR:
        // The activity of a free constraint is not set here: it is still in the reduced cost of
        // y_i, which dualize_getprimal moves to the row.
        freeagain(i);
        d->dskx[i] = SIMPLEX_SK_BS;
        break;
      default: break;
    }
  }
  // d. Variables: the removed bound dual comes back as the slack of its row.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t bk = d->bkx[j];
    if (bk == SIMPLEX_BK_FR) continue;
    const bool up = bk != SIMPLEX_BK_LO;
    const int32_t s = up ? 3 * m + n + j : 3 * m + j;
    loagain(s);
    // Key, activity and bounds of the row are read before rowfixed turns it back into an equality.
    // With c=2 and an activity of 5 at an upper bound, sux is 3, and it takes over a BS or SB key
    // from the row.
    const int32_t rk = d->dskc[j];
    d->dskx[s] = rk == SIMPLEX_SK_BS || rk == SIMPLEX_SK_SB ? rk : SIMPLEX_SK_LO;
    d->dxx[s] = up ? d->dxc[j] - a * d->dblc[j] : a * d->dbuc[j] - d->dxc[j];
    const double cj = up ? d->dblc[j] : d->dbuc[j];
    rowfixed(j, cj);
    d->dskc[j] = SIMPLEX_SK_FX;
    d->dcc[j] = 0.0;
  }
}

// Key of a primal entry from its dual partners (lower and upper bound dual
// columns and its dual row); *count counts the basic keys given.
struct Keys {
  dualizer *d;
  double a, tolx;
  int32_t m;
  int32_t count = 0;
  int32_t cleanup = 0;
  bool resp0 = true;

  int32_t key(int32_t bk, bool lbasic, bool ubasic, bool rbasic, double lb, double ub, double *v,
              bool freerow) {
    // Complementarity: an entry without a basic partner in the dual is basic in the primal. The
    // count is shared by constraints and variables and stops at m, so later candidates get a
    // nonbasic key from their value.
    if (!lbasic && !ubasic && !rbasic && count < m) {
      ++count;
      return SIMPLEX_SK_BS;
    }
    int32_t k = SIMPLEX_SK_SB;
    auto lowertest = [&]() {
      // Snaps to the bound from any distance outside it, but only within tolx from inside. With
      // lb=4 and tolx=1e-6, both 3 and 4.0000005 become 4, while 5 stays and yields SB.
      if (std::fabs(*v - lb) < tolx || *v < lb) {
        *v = lb;
        return true;
      }
      return false;
    };
    auto uppertest = [&]() {
      if (std::fabs(*v - ub) < tolx || *v > ub) {
        *v = ub;
        return true;
      }
      return false;
    };
    auto lowside = [&]() {
      if (*v > lb && std::fabs(*v - lb) > tolx) return SIMPLEX_SK_SB;
      *v = lb;
      return SIMPLEX_SK_LO;
    };
    auto upside = [&]() {
      if (*v < ub && std::fabs(ub - *v) > tolx) return SIMPLEX_SK_SB;
      *v = ub;
      return SIMPLEX_SK_UP;
    };
    switch (bk) {
      case SIMPLEX_BK_LO:
        k = lbasic ? lowside() : lowertest() ? SIMPLEX_SK_LO : SIMPLEX_SK_SB;
        break;
      case SIMPLEX_BK_UP:
        k = ubasic ? upside() : uppertest() ? SIMPLEX_SK_UP : SIMPLEX_SK_SB;
        break;
      case SIMPLEX_BK_RA:
        // A basic bound dual names the side to test, so the other bound is not considered; without
        // one the lower bound is tried before the upper.
        if (lbasic)
          k = lowside();
        else if (ubasic)
          k = upside();
        else
          k = lowertest() ? SIMPLEX_SK_LO : uppertest() ? SIMPLEX_SK_UP : SIMPLEX_SK_SB;
        break;
      case SIMPLEX_BK_FX:
        k = SIMPLEX_SK_FX, *v = ub;
        break;
      default: k = SIMPLEX_SK_SB; break;
    }
    // A nonbasic value off its bounds asks for cleanup, but not for a certificate, not when
    // info->resp was nonzero, and not for a free constraint whose activity is zero within tolx.
    if (k == SIMPLEX_SK_SB && resp0 && a > 0.0 && !(freerow && std::fabs(*v) <= tolx))
      cleanup = 7;
    return k;
  }
};

}  // namespace

int32_t dualize_getprimal(sysenv *sys, dualizer *dual, simplex_param *param, simplex_info *info,
                          int32_t kind, int32_t *prosta, int32_t *solsta, int32_t *numcon,
                          int32_t *numvar, spmat **A, spmat **At, int32_t **bkc, int32_t **skc,
                          double **blc, double **buc, int32_t **bkx, int32_t **skx, double **blx,
                          double **bux, double **cc, double **c, double *cfix, double **rowwork,
                          double **xc, double **xx, double **y, double **slc, double **suc,
                          double **slx, double **sux, double **roww, double **colw) {
  double start = 0.0;
  if (param->timinglevel) sysenv_gettime(sys, &start);
  if (!dual || !dual->formed)
    sysenv_fatal(sys, kSrc, __LINE__, "dualize_getprimal : dual is not formed");
  dualizer *d = dual;
  d->cleanup = 0;
  const int32_t m = d->m, n = d->n;
  const int32_t ss0 = solsta ? *solsta : 0;
  // A certificate is a direction, not a point, so bounds and costs are multiplied by 0 wherever
  // they enter as constants; other solutions use 1.
  const double a = ss0 == SIMPLEX_SOL_PRIMCER || ss0 == SIMPLEX_SOL_DUALCER ? 0.0 : 1.0;
  // Read before the exchange at the end, so these are still the tolerances in the dual's order.
  const double tolx = param->tolx[kind], tols = param->tols[kind];
  const bool valid = info->solvalid != 0;
  // Without a valid solution the compact arrays stay as they are, and the loop below has to find
  // its positions through the maps.
  if (d->method == DUALIZE_COMPACT && valid) expand(d, a);
  // Positions are those of the full dual unless a compact one stays unexpanded.
  const bool full = d->method == DUALIZE_STANDARD || valid;
  // A reduced cost left on y_i belongs to the constraint's activity.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = full ? i : d->colmap[i];
    if (k >= d->N) continue;
    // The column of y_i has -1 in row n+i, so lowering that row's dual by r brings the reduced
    // cost to zero. This also gives a free constraint its activity: r = 7 makes dy -7 and xc 7.
    const double r = d->dslx[k] - d->dsux[k];
    if (std::fabs(r) > tols) {
      const int32_t row = full ? n + i : d->rowmap[n + i];
      if (row < d->M) d->dy[row] -= r;
      d->dslx[k] = d->dsux[k] = 0.0;
    }
  }
  int32_t ps = prosta ? *prosta : 0, ss = ss0;
  if (valid) {
    // The full dual is in place here (method 1, or expanded).
    std::fill(d->skc, d->skc + m, 0);
    std::fill(d->skx, d->skx + n, 0);
    // Makes the free y_i basic by exchanging it with the first basic one among its row, slc_i and
    // suc_i. This comes before the keys are derived, because they depend on which partners are
    // still basic.
    for (int32_t i = 0; i < m; ++i) {
      if (d->dskx[i] == SIMPLEX_SK_BS) continue;
      const int32_t row = n + i, yl = m + i, yu = 2 * m + i;
      auto demote = [&](int32_t k) {
        d->dskx[k] =
            std::fabs(d->dxx[k] - a * d->dblx[k]) >= tols ? SIMPLEX_SK_SB : SIMPLEX_SK_LO;
      };
      if (d->dskc[row] == SIMPLEX_SK_BS)
        d->dskc[row] = SIMPLEX_SK_FX;
      else if (d->dskx[yl] == SIMPLEX_SK_BS)
        demote(yl);
      else if (d->dskx[yu] == SIMPLEX_SK_BS)
        demote(yu);
      d->dskx[i] = SIMPLEX_SK_BS;
    }
    Keys keys{d, a, tolx, m};
    keys.resp0 = info->resp == 0;
    // Constraints go first and so have the first claim on the m basic keys. The bounds are scaled
    // by a, so a certificate is tested against zero bounds, and key may move xc and xx onto a
    // bound after they are copied.
    for (int32_t i = 0; i < m; ++i) {
      const int32_t row = n + i, yl = m + i, yu = 2 * m + i;
      d->xc[i] = -d->dy[row];
      d->y[i] = d->dxx[i];
      d->slc[i] = d->dxx[yl];
      d->suc[i] = d->dxx[yu];
      d->skc[i] = keys.key(d->bkc[i], d->dskx[yl] == SIMPLEX_SK_BS, d->dskx[yu] == SIMPLEX_SK_BS,
                           d->dskc[row] == SIMPLEX_SK_BS, a * d->blc[i], a * d->buc[i], &d->xc[i],
                           d->bkc[i] == SIMPLEX_BK_FR);
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t xl = 3 * m + j, xu = 3 * m + n + j;
      d->xx[j] = -d->dy[j];
      d->slx[j] = d->dxx[xl];
      d->sux[j] = d->dxx[xu];
      d->skx[j] = keys.key(d->bkx[j], d->dskx[xl] == SIMPLEX_SK_BS, d->dskx[xu] == SIMPLEX_SK_BS,
                           d->dskc[j] == SIMPLEX_SK_BS, a * d->blx[j], a * d->bux[j], &d->xx[j],
                           false);
    }
    d->cleanup = keys.cleanup;
    translatestatus(&ps, &ss);
  } else {
    // Nothing was written to the caller's solution arrays in this case, so the statuses are reset
    // to 0 instead of being translated.
    ps = ss = 0;
  }
  if (prosta) *prosta = ps;
  if (solsta) *solsta = ss;
  swaptolerances(param);
  // Hands back the pointers saved by dualize_form, so the driver no longer refers to the
  // dualizer's own arrays, except for an At that dualize_form created, which is valid only until
  // dualize_free.
  const Arrays primalview{m, n, d->A, d->At, d->bkc, d->skc, d->bkx, d->skx, d->blc, d->buc,
                          d->blx, d->bux, d->cc, d->c, d->cfix, d->rowwork, d->xc, d->xx, d->y,
                          d->slc, d->suc, d->slx, d->sux, d->roww, d->colw};
  handout(primalview, numcon, numvar, A, At, bkc, skc, blc, buc, bkx, skx, blx, bux, cc, c, cfix,
          rowwork, xc, xx, y, slc, suc, slx, sux, roww, colw);
  if (param->timinglevel) usimplex_timerstart(sys, param, info, 2, 33, &start);
  return 0;
}
