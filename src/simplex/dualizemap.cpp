// Switching the driver to the dual problem and mapping its solution back.
#include "simplex/dualizemap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/simplexobj.h"
#include "simplex/usimplex.h"

// Runs a primal problem through its dual: dualize_getdual turns the primal start into a dual one
// and points the caller at the dual's arrays, and dualize_getprimal later reads the solution back
// and points the caller at the primal arrays. Both share one dualizer and exchange the tolerances
// in the same simplex_param, so the calls belong in pairs, getdual first. In the full dual the
// columns run y, then the lower and upper bound duals of the constraints, then those of the
// variables; the rows run variables first, then constraints. The compact form drops some of these:
// Start finds the survivors through rowmap and colmap, and expand restores the full order before
// Keys derives the primal keys.
static const char *const kSrc = "src/simplex/dualizemap";

namespace {

// With neg, splits a signed number into two nonnegative parts so that t = pos(t) - neg(t): -3
// gives 0 and 3. Reduced costs are stored this way, as a lower and an upper bound dual of which at
// most one is nonzero.
inline double pos(double t) { return t > 0.0 ? t : 0.0; }
inline double neg(double t) { return t < 0.0 ? -t : 0.0; }

// Solution status of the dual -> of the primal, with the problem status.
void translatestatus(int32_t *prosta, int32_t *solsta) {
  // The solution status map is its own inverse, so the same function serves the way to the dual
  // and the way back. A status without a case, such as optimal, leaves both values as they were.
  switch (*solsta) {
    case SIMPLEX_SOL_DFEAS: *solsta = SIMPLEX_SOL_PFEAS, *prosta = SIMPLEX_PRO_PFEAS; break;
    case SIMPLEX_SOL_PFEAS: *solsta = SIMPLEX_SOL_DFEAS, *prosta = SIMPLEX_PRO_DFEAS; break;
    case SIMPLEX_SOL_PRIMCER: *solsta = SIMPLEX_SOL_DUALCER, *prosta = SIMPLEX_PRO_DINFEAS; break;
    case SIMPLEX_SOL_DUALCER: *solsta = SIMPLEX_SOL_PRIMCER, *prosta = SIMPLEX_PRO_PINFEAS; break;
    default: break;
  }
}

int32_t translatemode(int32_t mode) {
  // Swaps the modes in pairs (2 and 3, 4 and 5, 7 and 8), so applying it twice gives the mode
  // back; the remaining modes mean the same on both sides.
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

void swaptolerances(simplex_param *param) {
  // Exchanges the tolerances of all four kinds, not just the current one. A second call undoes the
  // first, which is how getprimal restores what getdual changed.
  for (int32_t k = 0; k < 4; ++k) std::swap(param->tolx[k], param->tols[k]);
}

// A start key that contradicts the bound key (or is no key at all) is unknown.
void cleankeys(int32_t count, const int32_t *bk, int32_t *sk) {
  if (!sk) return;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t s = sk[k];
    // A nonbasic key needs the bound it names: LO on an entry with just an upper bound becomes UN,
    // and so does FX on a range. Basic and superbasic keys make no claim about a bound and pass.
    if (s < SIMPLEX_SK_UN || s > SIMPLEX_SK_FX || (s == SIMPLEX_SK_LO && !simplex_haslower(bk[k])) ||
        (s == SIMPLEX_SK_UP && !simplex_hasupper(bk[k])) ||
        (s == SIMPLEX_SK_FX && bk[k] != SIMPLEX_BK_FX))
      sk[k] = SIMPLEX_SK_UN;
  }
}

double coldot(const spmat *D, int32_t k, const double *y) {
  double s = 0.0;
  // The row indices of D must match the order of y: the compact matrix goes with dy in compact
  // order, the full one with dy after expand has permuted it back.
  for (int64_t t = D->ptrb[k]; t < D->ptre[k]; ++t) s += D->val[t] * y[D->sub[t]];
  return s;
}

// One side's problem and solution arrays, as they are handed to the driver.
struct Arrays {
  // getdual and getprimal fill this struct by position in a brace list. Many neighbours share a
  // type, so a changed field order would still compile and hand out the wrong arrays; change both
  // lists along with it. The pointers are borrowed from the dualizer.
  int32_t m, n;
  spmat *A, *At;
  int32_t *bkc, *skc, *bkx, *skx;
  double *blc, *buc, *blx, *bux, *cc, *c;
  double cfix;
  double *rowwork, *xc, *xx, *y, *slc, *suc, *slx, *sux, *roww, *colw;
};

template <typename T>
void put(T *out, T v) {
  if (out) *out = v;
}

void handout(const Arrays &v, int32_t *numcon, int32_t *numvar, spmat **A, spmat **At,
             int32_t **bkc, int32_t **skc, double **blc, double **buc, int32_t **bkx,
             int32_t **skx, double **blx, double **bux, double **cc, double **c, double *cfix,
             double **rowwork, double **xc, double **xx, double **y, double **slc, double **suc,
             double **slx, double **sux, double **roww, double **colw) {
  // The parameters come in the driver's order, which differs from the field order of Arrays. Each
  // value goes through put, so a null out-pointer is skipped.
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
  double tols;
  int32_t variant;  // 'A', 'B' or 'C'
  // Basic keys given so far, counted in basic() and compared with M in variant B. The order of the
  // loops in build therefore decides which entries get a basic key there: variable rows first,
  // then the constraints' columns, then the variables' bound duals.
  int32_t given = 0;
  const spmat *D = nullptr;

  // Positions from M on belong to rows the compact dual removed; they become -1 here, and the
  // callers skip them. colpos does the same for columns against N.
  int32_t rowpos(int32_t r) const { return d->rowmap[r] < d->M ? d->rowmap[r] : -1; }
  int32_t colpos(int32_t k) const { return d->colmap[k] < d->N ? d->colmap[k] : -1; }
  // A basic key; in variant B only while fewer than M were given.
  int32_t basic(bool row) {
    // With M = 3 the fourth request in variant B no longer gets BS but a nonbasic key: FX for a
    // row, SB for a column. Variant A has no such limit, and variant C does not come here because
    // it gives out no basic keys at all.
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

  void build() {
    const int32_t m = d->m, n = d->n;
    const bool C = variant == 'C';
    for (int32_t i = 0; i < m; ++i)
      if (const int32_t p = colpos(i); p >= 0) d->dxx[p] = 0.0;
    // b. Dual rows of the variables.
    for (int32_t j = 0; j < n; ++j) {
      // The loops over variables and constraints must fill dy before the y columns are handled,
      // because the reduced cost of a y column is computed from dy.
      const int32_t p = rowpos(j);
      if (p < 0) continue;
      const double x = d->xx[j];
      const int32_t bk = d->bkx[j], sk = d->skx[j];
      // Here the dual row is an equation, so its activity sits on the bound. Its multiplier is the
      // negated primal value: x = 4 gives dy = -4, dslc = 0 and dsuc = 4.
      if (d->method == DUALIZE_STANDARD || bk == SIMPLEX_BK_FR) {
        d->dskc[p] = SIMPLEX_SK_FX;
        d->dxc[p] = d->dblc[p];
        d->dy[p] = -x, d->dslc[p] = pos(-x), d->dsuc[p] = neg(-x);
        continue;
      }
      d->dy[p] = -x;
      d->dslc[p] = pos(d->dcc[p] - x);
      d->dsuc[p] = neg(d->dcc[p] - x);
      if (bk == SIMPLEX_BK_UP || bk == SIMPLEX_BK_FX || bk == SIMPLEX_BK_RA) {
        // The upper bound dual of this variable has no column of its own here, so its value shows
        // up as the row's distance above its lower bound: dblc = 5 and sux = 2 give an activity of
        // 7. expand reads it back by the reverse subtraction.
        d->dxc[p] = d->dblc[p] + d->sux[j];
        // Decides whether the dual row is nonbasic. A variable with key 5 counts just when its
        // lower bound dual exceeds the tolerance, since then that dual carries the basic place
        // instead of the row.
        const bool off = (C ? (sk == 2 || sk == 3) : (sk == 1 || sk == 2 || sk == 3)) ||
                         (sk == 5 && d->slx[j] > tols);
        if (off) {
          // A row whose slack is at least tols lies off its bound and can't claim LO, so it is
          // superbasic. Below that, variants A and B also move the activity exactly onto the
          // bound, while C keeps the small difference.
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
          // A basic constraint makes its y column nonbasic, so y is put on a bound of the column
          // where one fits, and the value moves with the key. For example, a column with lower
          // bound 0, yi = 1e-7 and tols = 1e-6 becomes LO with value 0. If no branch applies, it
          // stays superbasic at yi.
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
          // Every constraint key other than basic, the unknown one included, asks for a basic y
          // column.
          key = basic(false);
        }
        d->dskx[p] = key;
        const double dd = d->dc[p] - coldot(D, p, d->dy);
        d->dslx[p] = pos(dd), d->dsux[p] = neg(dd);
      }
      // Positions of the constraint's lower and upper bound duals. Their reduced costs follow
      // directly from the activity, without a matrix product: with dc[q] = -2 and xc = 5 the lower
      // one gets 3.
      const int32_t q = colpos(d->m + i), r = colpos(2 * d->m + i);
      const double v = d->xc[i];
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
    // With both columns removed, the dual row keeps the key the earlier loops gave it.
    if (q < 0 && r < 0) return;
    if (variant == 'C') {
      auto one = [&](int32_t k, double v, bool atlow) {
        if (k < 0) return;
        d->dxx[k] = v;
        // Variant C treats the two kinds of column in opposite ways. A fixed column of a
        // constraint is moved to its bound while that of a variable keeps its value; at a lower
        // key the variable's column is moved and the constraint's keeps its value.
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
        // Neither bound dual becomes basic here. A constraint's dual of at least tols keeps its
        // value as superbasic and a smaller one drops to its bound; a variable's duals drop to the
        // bound whatever their size.
        if (ofrow) {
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
        // Replaces the key set by the earlier loops, so the dual row takes the basic place that
        // neither bound dual took.
        if (sk == 2 && p >= 0) d->dskc[p] = basic(true);
        break;
      case 3: bas(q, lo), lower(r); break;
      case 4: lower(q), bas(r, up); break;
      case 5:
        // At most one of the pair becomes basic, the one that carries the value: lo = 0 and up = 4
        // put q on its bound and make r basic at 4. A removed column is skipped by both helpers.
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
  // Works on local copies, so either status pointer may be null.
  translatestatus(&ps, &ss);
  if (prosta) *prosta = ps;
  if (solsta) *solsta = ss;
  // Must run before the start is built, since build and boundpair choose their cases from these
  // keys.
  cleankeys(d->m, d->bkc, d->skc);
  cleankeys(d->n, d->bkx, d->skx);
  const double tols = param->tols[kind];
  int32_t mode = d->hotstart;
  if (mode == 2 || mode == 3 || mode > 9 || mode < 0)
    sysenv_fatal(sys, kSrc, __LINE__, "dualize_getdual : Hotstart not yet implemented\n");
  // Changes the local mode alone; d->hotstart still holds 4 and is translated to 5 further down.
  if (mode == 4) param->hotstartsk = 1, mode = 5;
  if (mode != 0) {
    // Mode 1 builds variant B, modes 4 to 6 variant A, and 7 to 9 variant C. Mode 0 builds no
    // start. The tolerance was read before the swap, so it is the primal's own.
    Start s{d, tols, mode == 1 ? 'B' : mode <= 6 ? 'A' : 'C'};
    s.D = d->method == DUALIZE_COMPACT ? d->Dc : d->D;
    s.build();
  }
  d->hotstart = translatemode(d->hotstart);
  swaptolerances(param);
  // The entries beyond M and N lie outside the problem the driver sees, but expand permutes the
  // key arrays over their full length, so they need a valid key too.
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
  // From here on M and N are the full sizes, so position tests in getprimal accept the restored
  // entries.
  d->M = Mf, d->N = Nf;
  int32_t *is = d->iscratch;
  double *ds = d->dscratch;
  // Brings the arrays back into the full order before anything is indexed by m + i or n + i.
  for (double *x : {d->dcc, d->dblc, d->dbuc, d->dxc, d->dy, d->dslc, d->dsuc})
    simplex_permutedouble(Mf, d->rowinv, x, ds);
  for (int32_t *x : {d->dbkc, d->dskc}) simplex_permuteint(Mf, d->rowinv, x, is);
  for (double *x : {d->dc, d->dblx, d->dbux, d->dxx, d->dslx, d->dsux})
    simplex_permutedouble(Nf, d->colinv, x, ds);
  for (int32_t *x : {d->dbkx, d->dskx}) simplex_permuteint(Nf, d->colinv, x, is);
  for (int64_t e = 0; e < d->nrem; ++e) {
    const int32_t k = d->remcol[e], r = d->remrow[e];
    const double v = d->remval[e];
    // A fixed column had its share moved into the row bounds, and it is added back here: a
    // coefficient of 2 and a fixed value of 3 add 6. Missing bounds are left alone.
    if (d->dbkx[k] == SIMPLEX_BK_FX) {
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
        if (lo)
          d->dc[i] -= a * d->dc[yl];
        else
          d->dc[i] += a * d->dc[yu];
        // Read before the branches below overwrite the key of y. Either way the restored row
        // brings one more basic entry: if y was basic, the bound dual joins it; if not, y itself
        // becomes basic and the bound dual goes to its lower bound.
        const bool ybasic = d->dskx[i] == SIMPLEX_SK_BS;
        freeagain(i);
        loagain(s);
        rowfixed(row, cci);
        // The restored row ties the bound dual to y: with cci = 1, y = 4 gives a lower dual of 5,
        // and y = -4 gives an upper dual of 3.
        d->dxx[s] = lo ? cci + d->dxx[i] : -(cci + d->dxx[i]);
        w += lo ? a * d->dc[yl] : -a * d->dc[yu];
        if (ybasic) {
          d->dskx[s] = SIMPLEX_SK_BS;
          d->dskc[row] = SIMPLEX_SK_FX;
          w = lo ? a * d->dc[yl] : -a * d->dc[yu];
        } else {
          d->dskx[s] = SIMPLEX_SK_LO;
          d->dskx[i] = SIMPLEX_SK_BS;
          // y is free and basic again, so it may not keep a reduced cost; the amount moves into
          // the multiplier of the row, from which getprimal takes the activity.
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
        const double q = cci + d->dxx[i];
        // Splits the signed sum over the two bound duals and makes exactly one of them basic: q =
        // -2 gives 0 and 2 with the upper one basic, and q = 0 also picks the upper one.
        d->dxx[yl] = pos(q), d->dxx[yu] = neg(q);
        w = a * d->dc[yl];
        d->dskx[yl] = q > 0 ? SIMPLEX_SK_BS : SIMPLEX_SK_LO;
        d->dskx[yu] = q > 0 ? SIMPLEX_SK_LO : SIMPLEX_SK_BS;
        break;
      }
      case SIMPLEX_BK_FR:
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
    // The row's key passes to the restored column and must be read before the row is marked fixed
    // below.
    const int32_t rk = d->dskc[j];
    d->dskx[s] = rk == SIMPLEX_SK_BS || rk == SIMPLEX_SK_SB ? rk : SIMPLEX_SK_LO;
    // The slack of the row is the value of the removed bound dual: an activity of 7 over a bound
    // of 5 gives 2. For a certificate the bound counts as zero.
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
    // An entry is basic when none of its dual partners is. The count runs on from the constraints
    // to the variables and stops at m; past that, an entry gets a nonbasic key from its value.
    if (!lbasic && !ubasic && !rbasic && count < m) {
      ++count;
      return SIMPLEX_SK_BS;
    }
    int32_t k = SIMPLEX_SK_SB;
    // The four helpers also move *v: a value within tolx of the bound, or beyond it, is set to the
    // bound, so key and value agree afterwards. A value farther inside gives a superbasic key.
    auto lowertest = [&]() {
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
      // A basic bound dual names the side. Without one, both bounds are tested, the lower first,
      // so a value close to both becomes LO.
      case SIMPLEX_BK_RA:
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
    // An entry left between its bounds asks for a cleanup, but not after a failed run or for a
    // certificate. A free constraint with a value near zero is exempt.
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
  // A certificate is a direction rather than a point, so bounds and costs are multiplied by 0 and
  // its values are compared with zero.
  const double a = ss0 == SIMPLEX_SOL_PRIMCER || ss0 == SIMPLEX_SOL_DUALCER ? 0.0 : 1.0;
  // Read before the tolerances are swapped back, so these are the values the dual was solved with.
  const double tolx = param->tolx[kind], tols = param->tols[kind];
  const bool valid = info->solvalid != 0;
  if (d->method == DUALIZE_COMPACT && valid) expand(d, a);
  // Positions are those of the full dual unless a compact one stays unexpanded.
  const bool full = d->method == DUALIZE_STANDARD || valid;
  // A reduced cost left on y_i belongs to the constraint's activity.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = full ? i : d->colmap[i];
    if (k >= d->N) continue;
    const double r = d->dslx[k] - d->dsux[k];
    // The activity is later read as -dy[row], so a reduced cost of 0.5 on y raises xc by 0.5.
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
    for (int32_t i = 0; i < m; ++i) {
      // Makes every y basic, taking the basic place from the constraint's row or from one of its
      // two bound duals. Key counting relies on this: with m = 2 and n = 3 the dual has 5 basic
      // entries, y takes 2, and the other 3 mark nonbasic primal entries, which leaves 2 of the 5
      // basic.
      if (d->dskx[i] == SIMPLEX_SK_BS) continue;
      const int32_t row = n + i, yl = m + i, yu = 2 * m + i;
      auto demote = [&](int32_t k) {
        // The column losing its place is superbasic if it lies off its bound by tols or more, else
        // at its lower bound.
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
    for (int32_t i = 0; i < m; ++i) {
      const int32_t row = n + i, yl = m + i, yu = 2 * m + i;
      d->xc[i] = -d->dy[row];
      d->y[i] = d->dxx[i];
      d->slc[i] = d->dxx[yl];
      d->suc[i] = d->dxx[yu];
      // key may move xc onto a bound, so the activity has to be stored before this call. The
      // bounds carry the factor a as well.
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
    // Without a valid solution both statuses are cleared and the primal values and keys are left
    // as they stand; the tolerances and array pointers are still switched back below.
    ps = ss = 0;
  }
  if (prosta) *prosta = ps;
  if (solsta) *solsta = ss;
  swaptolerances(param);
  const Arrays primalview{m, n, d->A, d->At, d->bkc, d->skc, d->bkx, d->skx, d->blc, d->buc,
                          d->blx, d->bux, d->cc, d->c, d->cfix, d->rowwork, d->xc, d->xx, d->y,
                          d->slc, d->suc, d->slx, d->sux, d->roww, d->colw};
  handout(primalview, numcon, numvar, A, At, bkc, skc, blc, buc, bkx, skx, blx, bux, cc, c, cfix,
          rowwork, xc, xx, y, slc, suc, slx, sux, roww, colw);
  if (param->timinglevel) usimplex_timerstart(sys, param, info, 2, 33, &start);
  return 0;
}
