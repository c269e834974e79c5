/*
 * Runs the dual phase: starting from a basis and the interior duals, it brings the reduced costs
 * of basic variables to zero by dual steps and basis exchanges. purifdua_optimize sets up yout, d
 * and the place order, then treats rows that no basic column touches, long lists block by block,
 * and the rest in one final loop. A step changes yout and d together so that A'y + d stays the
 * same. A block is the leading places of iinv, with inew as its inverse; the LU may hold just one
 * block, so the full factor is restored at the end.
 */
#include "basic/purifdua.h"

#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pivot/basord.h"
#include "pivot/pivlpext.h"
#include "basic/purifcle.h"
#include "basic/purifext.h"
#include "cpub/ivector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/luupd.h"
#include "optimize/optdat.h"
#include "order/blkord.h"

namespace {

const char *const kSrc = "src/basic/purifdua";

// Blocks of at least this many null rows go through the crash; pure
// artificial blocks of at least kDecompRows are split into components;
// lists of more than kListMax dual superbasics are worked block by block.
constexpr int32_t kNullRows = 98;
constexpr int32_t kDecompRows = 99;
constexpr int32_t kListMax = 1000;

double now() {
  double t = 0.0;
  sysenv_gettime(nullptr, &t);
  return t;
}

// resp carries an error or a stop request, prosta a proven infeasibility. Either one ends the
// phase, and the stages test for both before they go on.
inline bool stopped(const purifdua_ctx *x) { return x->info->resp != 0 || x->info->prosta != 0; }

// Swaps two places and repairs inew, so that inew[iinv[k]] == k holds again. The basis header is
// indexed by position, not by place, and is not touched.
void swapplaces(const purifdua_ctx *x, int32_t a, int32_t b) {
  std::swap(x->iinv[a], x->iinv[b]);
  x->inew[x->iinv[a]] = a;
  x->inew[x->iinv[b]] = b;
}

// "label: value" lines of the block steps.
void labelstr(sysenv *sys, const char *label, const char *value) {
  sysenv_printf(sys, "%*s: %*s", -10, label, 0, value);
}
void labelint(sysenv *sys, const char *label, int32_t value) {
  sysenv_printf(sys, "%*s: %*d", -10, label, -10, value);
}
void labelline(sysenv *sys, const char *label, int32_t dim, const char *second, int32_t v) {
  labelstr(sys, label, "");
  labelint(sys, "dim(B)", dim);
  labelint(sys, second, v);
  sysenv_printf(sys, "\n");
}

// Aligns the unit columns of the first nz places.
void alignblock(const purifdua_ctx *x, int32_t nz) {
  // A unit column whose row lies past the block would be swapped with an entry outside it;
  // purifdua_blockreduce refuses a smaller block in which that could happen.
  purifcle_alignunitcols(x->sys, nz, x->iinv, x->basis);
}

// The primal-infeasible outcome on the row of (vt, j): statuses and
// certificate fields set, y and d cleared for the caller's ray.
void infeasible(const purifdua_ctx *x, const purif_bas &b, double sgn) {
  // Clears yout and d completely, so callers write their ray after this call and not before it.
  // The nonzero prosta then ends the loops and skips the final factorization and check.
  purif_info *info = x->info;
  info->prosta = KVR_PRO_STA_PRIM_INFEAS;
  info->solsta = KVR_SOL_STA_PRIM_INFEAS_CER;
  info->certflag = 1;
  info->certkind = b.vt;
  info->certindex = b.j;
  info->certdir = sgn;
  std::fill(x->yout, x->yout + x->m, 0.0);
  std::fill(x->d, x->d + x->n, 0.0);
}

}  // namespace

// Recomputes the reduced costs from y instead of reading d, and stores the dual objective and the
// violations in info. Under the primal infeasible status y is judged as a ray with zero costs,
// otherwise as a dual solution. A violation no larger than tols is neither counted nor summed.
// dwork holds the n reduced costs.
void prf_duainflp(sysenv *sys, const purif_param *param, int32_t m, int32_t n, const double *c,
                  double cfix, const spmat *, const spmat *acol, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const purif_bas *basis, const int32_t *,
                  const int32_t *oskx, const double *y, purif_info *info, int64_t rsize,
                  double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, rsize >= n);
  double *w = dwork;
  const auto lo = [&](int32_t j) { return blx ? blx[j] : 0.0; };
  const auto up = [&](int32_t j) { return bux ? bux[j] : 0.0; };
  int32_t num = 0;
  double vmax = 0.0, vsum = 0.0, obj = 0.0, bmax = 0.0, bsum = 0.0, cbmax = 0.0, cbsum = 0.0;
  const auto viol = [&](double v) {
    if (v > param->tols) {
      ++num;
      vsum += v;
      vmax = std::max(vmax, v);
    }
  };
  if (info->prosta == KVR_PRO_STA_PRIM_INFEAS) {
    // y is a Farkas ray.
    for (int32_t j = 0; j < n; ++j) w[j] = -spmat_dotvec(acol, j, y);
    cbmax = cbsum = 1.0;
    for (int32_t i = 0; i < m; ++i) {
      // A ray component takes the row bound on the side of its sign: with bounds 3 and 5, y = 2
      // adds 6 and y = -2 adds -10.
      const double l = blc ? blc[i] : 0.0, u = buc ? buc[i] : 0.0;
      obj += y[i] >= 0.0 ? y[i] * l : y[i] * u;
    }
    for (int32_t j = 0; j < n; ++j) {
      const double t = w[j];
      const int32_t bk = bkx[j];
      switch (oskx[j]) {
        // A basic column may have either sign here as long as the matching bound exists. For t =
        // 2, a lower bound of 3 adds 6 to the objective, while a column without a lower bound
        // gives a violation of 2.
        case KVR_SK_BAS:
          if (t <= 0.0 && purif_hasupper(bk))
            obj += t * up(j);
          else if (t >= 0.0 && purif_haslower(bk))
            obj += t * lo(j);
          if (t > 0.0 && !purif_haslower(bk))
            viol(t);
          else if (t < 0.0 && !purif_hasupper(bk))
            viol(-t);
          break;
        case KVR_SK_SUPBAS: viol(std::fabs(t)); break;
        case KVR_SK_LOW: viol(std::max(-t, 0.0)); obj += t * lo(j); break;
        case KVR_SK_UPR: viol(std::max(t, 0.0)); obj += t * up(j); break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable status");
      }
    }
  } else {
    for (int32_t j = 0; j < n; ++j) w[j] = c[j] - spmat_dotvec(acol, j, y);
    for (int32_t k = 0; k < m; ++k) {
      const purif_bas &b = basis[k];
      double res = 0.0;
      // This residual has to vanish in a basic dual solution: |y| on the row of a unit column, the
      // reduced cost of a basic column. It goes to dubmax and dubsum, apart from the sign
      // violations counted below.
      if (b.vt == PURIF_VT_ART || b.vt == PURIF_VT_ROW) {
        res = std::fabs(y[b.j]);
      } else if (b.vt == PURIF_VT_COL) {
        res = std::fabs(w[b.j]);
        cbmax = std::max(cbmax, std::fabs(c[b.j]));
        cbsum += std::fabs(c[b.j]);
      } else {
        sysenv_fatal(sys, kSrc, __LINE__, "Unknown vt: %d", b.vt);
      }
      bmax = std::max(bmax, res);
      bsum += res;
    }
    for (int32_t j = 0; j < n; ++j) {
      const double t = w[j];
      const int32_t bk = bkx[j], k = oskx[j];
      switch (k) {
        // An unsettled column is judged by the bounds it has: t = -0.5 on a column with only a
        // lower bound is a violation of 0.5, with an upper bound it adds t times that bound to the
        // objective.
        case KVR_SK_UNK:
          if (t >= 0.0 && !purif_haslower(bk))
            viol(t);
          else if (t < 0.0 && !purif_hasupper(bk))
            viol(-t);
          if (t < 0.0 && purif_hasupper(bk))
            obj += t * up(j);
          else if (t >= 0.0 && purif_haslower(bk))
            obj += t * lo(j);
          break;
        case KVR_SK_BAS: break;
        case KVR_SK_SUPBAS: viol(std::fabs(t)); break;
        case KVR_SK_LOW: viol(std::max(-t, 0.0)); obj += t * lo(j); break;
        case KVR_SK_UPR: viol(std::max(t, 0.0)); obj += t * up(j); break;
        case KVR_SK_FIX: sysenv_assert(sys, kSrc, __LINE__, bk == KVR_BK_FX); break;
        default: sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable status oskx[%d]: %d", j, k);
      }
    }
    // Without bkc the rows count as equalities, and without blc their right-hand sides count as 0.
    for (int32_t i = 0; i < m; ++i)
      if (!bkc || bkc[i] == KVR_BK_FX) obj += y[i] * (blc ? blc[i] : 0.0);
    obj += cfix;
  }
  double ymax = 0.0, ysum = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    ymax = std::max(ymax, std::fabs(y[i]));
    ysum += std::fabs(y[i]);
  }
  if (param->loglevel > 0) {
    sysenv_printf(sys, "prf_duainflp. max(dbi): %e sum(dbi): %e Feasi: %e  ||y||: %e", vmax, vsum,
                  bmax, ymax);
    sysenv_printf(sys, "  dobj:  %e wobj: %e\n", obj, param->wobj);
  }
  info->duobj = obj * param->wobj;
  info->dunum = num;
  info->dumax = vmax;
  info->dusum = vsum;
  info->dubmax = bmax;
  info->dubsum = bsum;
  info->dunormy = ysum;
  info->ducbmax = cbmax;
  info->ducbsum = cbsum;
}

// Reduced cost of the variable at position p. An artificial has cost 0 and column +e_j, which
// leaves -y_j. A column that lay strictly inside its bounds reports 0 whatever d holds, so
// purifdua_scan does not list it.
double purifdua_dualvalue(const purifdua_ctx *x, int32_t p) {
  const purif_bas &b = x->basis[p];
  if (b.vt == PURIF_VT_COL) return x->iskx[b.j] == KVR_SK_SUPBAS ? 0.0 : x->d[b.j];
  if (b.vt == PURIF_VT_ART) return -x->yout[b.j];
  sysenv_fatal(x->sys, kSrc, __LINE__, "Row variable in the basis at %d", p);
}

// Writes positions, not places, and returns their number; list needs room for nz entries. For nz
// >= m the positions are visited in natural order and iinv is not read. A value of exactly tols is
// not listed.
int32_t purifdua_scan(const purifdua_ctx *x, int32_t nz, int32_t *list) {
  int32_t cnt = 0;
  for (int32_t k = 0; k < nz; ++k) {
    const int32_t p = nz >= x->m ? k : x->iinv[k];
    if (std::fabs(purifdua_dualvalue(x, p)) > x->param->tols) list[cnt++] = p;
  }
  return cnt;
}

// Removes the error that many steps leave in y. With res the residual of the basic equations,
// solving B'z = res and adding z makes a_j'y + d_j = c_j hold again for basic columns and y_i = 0
// for rows of basic artificials. The factor must cover the whole basis, with place k equal to
// position k. The solve is skipped while the largest residual is within tols.
void purifdua_correctduals(double tols, sysenv *sys, int32_t m, const spmat *acol, const double *c,
                           const purif_bas *basis, const double *d, double *y, lu *o,
                           int64_t rsize, double *dwork) {
  if (rsize < 2 * static_cast<int64_t>(m)) sysenv_fatal(sys, kSrc, __LINE__, "Work space (real)");
  sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
  double *res = dwork, *z = dwork + m;
  double rmax = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    const purif_bas &b = basis[k];
    double v = 0.0;
    if (b.vt == PURIF_VT_COL) {
      v = c[b.j] - (spmat_dotvec(acol, b.j, y) + d[b.j]);
      if (std::fabs(v) > 1e-6)
        sysenv_printf(sys, "before j: %6d res[%d]: %e sxb: %e\n", b.j, k, v, d[b.j]);
    } else {
      v = -y[b.j];
    }
    res[k] = v;
    rmax = std::max(rmax, std::fabs(v));
  }
  if (rmax > tols) {
    lubslv_btrandense(o, res, z);
    for (int32_t i = 0; i < m; ++i) {
      y[i] += z[i];
      z[i] = 0.0;
    }
  }
  std::fill(res, res + m, 0.0);
}

// ---- Crash on the null block ----

int32_t purifdua_crashratio(double delta, double t, const purifdua_ctx *x, const int32_t *colcnt,
                            int64_t len, const double *val, const int32_t *idx, int32_t vt,
                            int32_t j, int32_t *evt, int32_t *ej, double *step) {
  // A step theta lowers the row's dual by theta and adds theta * a to d[j]. P holds the column
  // that first blocks a positive step, Q the one that first blocks a negative step; ratios are
  // kept as magnitudes, and j == n means that nothing blocks. A return of 0 means that the
  // residual demands a direction without a blocking column.
  const int32_t n = x->n;
  const double tols = x->param->tols, tolapiv = x->param->tolapiv;
  struct Cand {
    int32_t j;
    double ratio;
    int32_t tie;
  };
  Cand P{n, 0.0, 0}, Q{n, 0.0, 0};
  const auto supbas = [&](int32_t jj) {
    // A column that has to keep reduced cost zero blocks both directions at once, with ratio 0.
    // The first such column stays, since no later one can block earlier.
    if (P.j == n || P.ratio != 0.0) P = {jj, 0.0, colcnt[jj]};
    if (Q.j == n || Q.ratio != 0.0) Q = {jj, 0.0, colcnt[jj]};
  };
  for (int64_t e = 0; e < len; ++e) {
    const int32_t jj = idx[e];
    const double a0 = val[e];
    const int32_t key = x->oskx[jj];
    if (key == KVR_SK_BAS || key == KVR_SK_FIX || std::fabs(a0) <= tolapiv) continue;
    if (x->iskx[jj] == KVR_SK_SUPBAS && std::fabs(x->d[jj]) <= tols) {
      supbas(jj);
      continue;
    }
    if (key == KVR_SK_LOW || key == KVR_SK_UPR) {
      // An UPR column is mirrored so that it can be treated like a LOW one. With d = 3 and a = 2,
      // a negative step may go as far as 1.5, where d reaches 0. Negative values of dj are cut to
      // 0 so that no ratio comes out negative.
      double dj = x->d[jj], a = a0;
      if (key == KVR_SK_UPR) dj = -dj, a = -a;
      dj = std::max(dj, 0.0);
      if (a > 0.0) {
        // v is this column's reduced cost at the current limit. With the limit at 2, d = 3 and a =
        // 2 give v = -1, so the limit shrinks to 1.5. If v lies within tols the column ties, and
        // only the larger block count is noted.
        const double v = dj - a * Q.ratio;
        if (Q.j == n || v < -tols)
          Q = {jj, dj / a, colcnt[jj]};
        else if (v <= tols)
          Q.tie = std::max(Q.tie, colcnt[jj]);
      } else if (a < 0.0) {
        const double v = dj + a * P.ratio;
        if (P.j == n || v < -tols)
          P = {jj, -dj / a, colcnt[jj]};
        else if (v <= tols)
          P.tie = std::max(P.tie, colcnt[jj]);
      }
    } else if (key == KVR_SK_SUPBAS) {
      supbas(jj);
    }
  }
  // The step that takes yout[i] to zero: delta is -yout[i], and the caller subtracts theta =
  // -delta from it. The artificial stays basic.
  const auto itself = [&] {
    *evt = PURIF_VT_ART;
    *ej = j;
    *step = -delta;
    return 1;
  };
  const auto takep = [&] {
    *evt = PURIF_VT_COL;
    *ej = P.j;
    *step = P.ratio;
    return 1;
  };
  const auto takeq = [&] {
    *evt = PURIF_VT_COL;
    *ej = Q.j;
    *step = -Q.ratio;
    return 1;
  };
  // Without a residual both directions are allowed, and the side with the lower tie count is
  // taken, Q when they are equal.
  if (t == 0.0 || std::fabs(t) <= x->param->tolx) {
    if (vt != PURIF_VT_ART) {
      x->info->resp = 9;
      return 1;
    }
    if (P.j == n && Q.j == n) return itself();
    if (Q.j == n) return takep();
    if (P.j == n) return takeq();
    return P.tie < Q.tie ? takep() : takeq();
  }
  if (vt != PURIF_VT_ART) {
    x->info->resp = 9;
    return 1;
  }
  // The sign of the residual fixes the direction: P serves t > 0 and Q serves t < 0. The 0 makes
  // purifdua_crash report the row as infeasible.
  if (t > 0.0) return P.j != n ? takep() : 0;
  return Q.j != n ? takeq() : 0;
}

// Two passes over the null rows. The first moves one row dual at a time until something blocks and
// leaves the basis alone; the second puts columns with zero reduced cost into the basis without a
// dual step. The caller must have brought the null rows to the front and put artificials on their
// own rows. Places are exchanged only among the first nz, and no LU factor is used.
void purifdua_crash(const purifdua_ctx *x, int32_t nz, int64_t isize, int32_t *iwork) {
  sysenv *sys = x->sys;
  const int32_t m = x->m, n = x->n;
  const purif_param *param = x->param;
  const double tols = param->tols;
  if (isize < 3 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m) + 1)
    sysenv_fatal(sys, kSrc, __LINE__, "Work space (integer)");
  int32_t *rowcnt = iwork, *colcnt = rowcnt + m, *stack = colcnt + n, *heads = stack + n;
  int32_t *next = heads + n + 1;
  const spmat *arow = x->arow, *acol = x->acol;
  purif_bas *basis = x->basis;
  int32_t *iinv = x->iinv, *inew = x->inew, *oskx = x->oskx;
  double *d = x->d, *yout = x->yout;
  purif_info *info = x->info;

  // Rows that a basic column of the block touches leave it.
  purifext_basisrowcounts(sys, m, acol, basis, nz, iinv, inew, rowcnt);
  int32_t nzb = nz;
  for (int32_t k = 0; k < nzb;) {
    const int32_t p = iinv[k];
    const purif_bas b = basis[p];
    if (b.vt == PURIF_VT_ROW)
      sysenv_fatal(sys, kSrc, __LINE__, "Constraint variable in the basis on %d", p);
    if (b.vt == PURIF_VT_ART) {
      if (b.j != p) sysenv_fatal(sys, kSrc, __LINE__, "Artificial variable is not basis on iits row");
      // A count above 1 means that a basic column shares the row with its artificial. The row goes
      // behind the shrunken block, and k stays because another row has taken its place.
      if (rowcnt[b.j] > 1) {
        swapplaces(x, k, --nzb);
        continue;
      }
    }
    ++k;
  }
  const auto rowsout = [&] {
    // The bucket heads cover the counts 0 to n, so n + 1 marks a row outside the block.
    // purifcle_rowcounts then overwrites the value for the block's own rows.
    for (int32_t i = 0; i < m; ++i) rowcnt[i] = n + 1;
    purifcle_rowcounts(m, arow, oskx, nzb, iinv, rowcnt);
    for (int32_t j = 0; j < n; ++j)
      colcnt[j] = oskx[j] == KVR_SK_BAS || oskx[j] == KVR_SK_FIX
                      ? 0
                      : purifcle_countinblock(acol, j, nzb, inew);
    ivector_buildbuckets(m, n, rowcnt, heads, next);
  };
  // Takes row i out of the column counts. A count reaches 1 only once on its way down, so a column
  // is stacked at most once and n entries suffice. top may be null when push is false.
  const auto decrow = [&](int32_t i, int32_t *top, bool push) {
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      const int32_t j = arow->sub[e];
      if (oskx[j] == KVR_SK_BAS || oskx[j] == KVR_SK_FIX || colcnt[j] <= 0) continue;
      if (--colcnt[j] == 1 && push && std::fabs(d[j]) <= tols) stack[(*top)++] = j;
    }
  };
  const auto leave = [&](int32_t i) { swapplaces(x, inew[i], --nzb); };

  // First pass: one-row dual steps, rows with most free entries first.
  rowsout();
  // The buckets are built once, so a row is visited by the count it had at the start, even while
  // colcnt falls.
  for (int32_t cnt = n; cnt >= 0 && info->resp == 0 && info->prosta == 0; --cnt) {
    while (heads[cnt] != m && info->resp == 0 && info->prosta == 0) {
      const int32_t i = heads[cnt];
      heads[cnt] = next[i];
      if (inew[i] >= nzb || iinv[inew[i]] != i) sysenv_fatal(sys, kSrc, __LINE__, "Index error");
      const purif_bas b = basis[i];
      double t = 0.0;
      // In mode 2 the row's residual r decides the direction of the step; in the other modes t
      // stays 0 and either direction may be taken.
      if (param->mode == 2) {
        sysenv_assert(sys, kSrc, __LINE__, b.vt == PURIF_VT_ART);
        t = -x->r[i];
      }
      const int64_t p0 = arow->ptrb[i], len = arow->ptre[i] - p0;
      int32_t evt = 0, ej = 0;
      double theta = 0.0;
      const int32_t ok = purifdua_crashratio(-yout[i], t, x, colcnt, len, arow->val + p0,
                                             arow->sub + p0, b.vt, b.j, &evt, &ej, &theta);
      if (info->resp != 0 || info->prosta != 0) break;
      if (!ok) {
        if (param->loglevel != 0) sysenv_printf(sys, "Problem is primal infeasible\n");
        // The ray is a single row: y = sgn on row i and d = -sgn times the row's entries, with the
        // sign opposite to that of t.
        const double sgn = t > 0.0 ? -1.0 : 1.0;
        infeasible(x, b, sgn);
        yout[i] = sgn;
        for (int64_t e = p0; e < p0 + len; ++e) d[arow->sub[e]] = -sgn * arow->val[e];
        break;
      }
      yout[i] -= theta;
      // The row counts as settled when its artificial ended at zero, or when a column with no
      // other counted row in the block reached zero. Its entries then leave the counts, so that
      // rows visited later can find singletons of their own.
      bool single = evt == PURIF_VT_ROW || evt == PURIF_VT_ART;
      for (int64_t e = p0; e < p0 + len; ++e) {
        const int32_t j = arow->sub[e];
        d[j] += theta * arow->val[e];
        if (!single && oskx[j] != KVR_SK_FIX && std::fabs(d[j]) <= tols && colcnt[j] == 1)
          single = true;
      }
      if (single) decrow(i, nullptr, false);
    }
  }
  // Second pass: column singletons with a zero reduced cost replace the
  // artificials of their rows; without one, the row with most free entries
  // leaves the block.
  int32_t ncrash = 0;
  if (info->resp == 0 && info->prosta == 0) {
    // The first pass lowered colcnt only as a guide. Counts and buckets are built afresh before
    // columns enter the basis.
    rowsout();
    int32_t top = 0;
    for (int32_t j = 0; j < n; ++j)
      if (colcnt[j] == 1 && std::fabs(d[j]) <= tols) stack[top++] = j;
    int32_t cur = n;
    for (;;) {
      while (top > 0) {
        const int32_t j = stack[--top];
        // A stacked column may have lost its last block row since it was pushed; such stale
        // entries are skipped.
        if (colcnt[j] != 1 || oskx[j] == KVR_SK_BAS) continue;
        int32_t i = -1;
        for (int64_t e = acol->ptrb[j]; e < acol->ptre[j]; ++e)
          if (inew[acol->sub[e]] < nzb) {
            i = acol->sub[e];
            break;
          }
        if (i < 0) {
          for (int32_t k = 0; k < m; ++k)
            if (inew[iinv[k]] != k) sysenv_fatal(sys, kSrc, __LINE__, "iinv");
          sysenv_fatal(sys, kSrc, __LINE__, "j: %d skx: %d nzj: %d", j, oskx[j], colcnt[j]);
        }
        sysenv_assert(sys, kSrc, __LINE__, basis[i].vt == PURIF_VT_ART);
        // The column has no other entry among the rows still in the block, so the columns chosen
        // here form a triangular matrix, and a later choice cannot undo an earlier one.
        basis[i] = {PURIF_VT_COL, j};
        oskx[j] = KVR_SK_BAS;
        if (x->xb) x->xb[i] = x->xx[j];
        ++ncrash;
        leave(i);
        decrow(i, &top, true);
      }
      int32_t found = -1;
      // cur only falls and is kept between searches. On success the loop is left before --cur, so
      // the rest of that bucket is seen next time. Bucket 0, rows without free entries, is not
      // searched.
      for (; cur > 0 && found < 0; --cur) {
        while (heads[cur] != m) {
          const int32_t i = heads[cur];
          heads[cur] = next[i];
          if (inew[i] < nzb) {
            found = i;
            break;
          }
        }
        if (found >= 0) break;
      }
      if (found < 0) break;
      // This row keeps its artificial. Taking it out lowers the counts of its columns, which can
      // create new singletons for the rows that remain.
      leave(found);
      decrow(found, &top, true);
    }
  }
  if (param->loglevel > 3) {
    labelstr(sys, "Crash", "");
    labelint(sys, "dim(B)", nz);
    labelint(sys, "ncrash", ncrash);
    sysenv_printf(sys, "\n");
  }
}

// ---- Pivoting loop ----

void purifdua_preparerows(const purifdua_ctx *x, int32_t nz, int32_t count, const int32_t *list,
                          int32_t *rowstart, double *rownorm) {
  // Reorders the entries inside the block's rows so that basic columns not on the list come first,
  // and records how many there are. purifdua_pivotloop starts behind them: they stay basic, so
  // their part of alpha is not needed. Listed columns stay in the scanned part because they may
  // leave the basis and need their reduced cost updated. sub and val move together, so the matrix
  // itself is unchanged.
  sysenv_assert(x->sys, kSrc, __LINE__, x->msize >= x->n);
  int32_t *mark = x->marker;
  const purif_bas *basis = x->basis;
  for (int32_t k = 0; k < nz; ++k) {
    const purif_bas &b = basis[x->iinv[k]];
    if (b.vt == PURIF_VT_COL) mark[b.j] = 1;
  }
  for (int32_t t = 0; t < count; ++t) {
    const purif_bas &b = basis[list[t]];
    if (b.vt == PURIF_VT_COL) mark[b.j] = 0;
  }
  spmat *arow = x->arow;
  for (int32_t k = 0; k < nz; ++k) {
    const int32_t i = x->iinv[k];
    int64_t front = arow->ptrb[i];
    double norm = 0.0;
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      // A row with columns 4, 7, 9 of which only 9 is marked becomes 9, 7, 4 with rowstart 1, and
      // the norm covers 7 and 4.
      if (mark[arow->sub[e]]) {
        std::swap(arow->sub[e], arow->sub[front]);
        std::swap(arow->val[e], arow->val[front]);
        ++front;
      } else {
        norm = std::max(norm, std::fabs(arow->val[e]));
      }
    }
    rowstart[i] = static_cast<int32_t>(front - arow->ptrb[i]);
    rownorm[i] = norm;
  }
  // marker is shared with the other steps, which expect it to be zero when they start.
  for (int32_t k = 0; k < nz; ++k) {
    const purif_bas &b = basis[x->iinv[k]];
    if (b.vt == PURIF_VT_COL) mark[b.j] = 0;
  }
}

// Chooses the step theta for one leaving variable, where delta is its reduced cost and t the
// residual seen along rho. As in the crash, P limits positive steps and Q negative ones, but among
// near ties the larger |alpha| wins, because it becomes the pivot of the exchange. The answer is
// the leaving variable itself, if its own step is taken, or the column that enters in its place.
// amax serves only the caller's messages.
int32_t purifdua_ratiotest(double delta, double t, const purifdua_ctx *x, int32_t na,
                           const double *alpha, const int32_t *apat, int32_t lvt, int32_t lj,
                           int32_t *evt, int32_t *ej, double *step, double *amax) {
  sysenv *sys = x->sys;
  const int32_t n = x->n;
  const double tols = x->param->tols, tolapiv = x->param->tolapiv;
  struct Cand {
    int32_t j;
    double ratio, mag;
  };
  Cand P{n, 0.0, 0.0}, Q{n, 0.0, 0.0};
  *amax = 0.0;
  for (int32_t s = 0; s < na; ++s) {
    const int32_t j = apat[s];
    const int32_t key = x->oskx[j];
    if (key == KVR_SK_BAS || key == KVR_SK_FIX) continue;
    const double a0 = alpha[j];
    *amax = std::max(*amax, std::fabs(a0));
    if (std::fabs(a0) <= tolapiv) continue;
    if (x->iskx[j] == KVR_SK_SUPBAS) {
      // Its reduced cost must stay zero.
      if (P.j == n || std::fabs(a0 * P.ratio) > tols || std::fabs(a0) > P.mag)
        P = {j, 0.0, std::fabs(a0)};
      if (Q.j == n || std::fabs(a0 * Q.ratio) > tols || std::fabs(a0) > Q.mag)
        Q = {j, 0.0, std::fabs(a0)};
    } else if (key == KVR_SK_LOW || key == KVR_SK_UPR) {
      double dj = x->d[j], a = a0;
      if (key == KVR_SK_UPR) dj = -dj, a = -a;
      if (a > 0.0) {
        // At a limit of 2, d = 6 with a = 3 gives v = 0, a tie: this column takes over from one
        // with a = 1, but the limit stays 2.
        const double v = dj - a * Q.ratio;
        if (Q.j == n || v < -tols)
          Q = {j, std::max(dj / a, 0.0), a};
        else if (v <= tols && a > Q.mag)
          Q.j = j, Q.mag = a;
      } else if (a < 0.0) {
        const double v = dj + a * P.ratio;
        if (P.j == n || v < -tols)
          P = {j, std::max(-dj / a, 0.0), -a};
        else if (v <= tols && -a > P.mag)
          P.j = j, P.mag = -a;
      }
    } else if (key == KVR_SK_SUPBAS) {
      if (P.j == n || a0 * P.ratio > tols || std::fabs(a0) > P.mag) P = {j, 0.0, std::fabs(a0)};
      if (Q.j == n || a0 * Q.ratio < -tols || std::fabs(a0) > Q.mag) Q = {j, 0.0, std::fabs(a0)};
    }
  }
  const auto itself = [&](double st) {
    *evt = lvt;
    *ej = lj;
    *step = st;
    return 1;
  };
  const auto takep = [&] {
    *evt = PURIF_VT_COL;
    *ej = P.j;
    *step = P.ratio;
    return 1;
  };
  const auto takeq = [&] {
    *evt = PURIF_VT_COL;
    *ej = Q.j;
    *step = -Q.ratio;
    return 1;
  };
  const bool hasp = P.j != n, hasq = Q.j != n;
  if (lvt == PURIF_VT_ROW) sysenv_fatal(sys, kSrc, __LINE__, "Rows is not allowed");
  if (lvt == PURIF_VT_COL) {
    const int32_t ik = x->iskx[lj];
    if (ik == KVR_SK_BAS || ik == KVR_SK_SUPBAS)
      sysenv_fatal(sys, kSrc, __LINE__, "iskx[%d]: %d btdy: %e", lj, ik, t);
  }
  if (t == 0.0) {
    if (!hasp && !hasq) return itself(-delta);
    if (lvt == PURIF_VT_COL) {
      // A leaving column returns to its input bound, so its reduced cost must keep the sign that
      // bound allows. For UPR with delta = -2, a limit P of 3 permits the full step 2, while a
      // limit of 1.5 lets the blocking column enter and leaves -0.5. LOW is the mirror image. A
      // FIX column may end with either sign, so the side with the larger pivot is taken.
      const int32_t ik = x->iskx[lj];
      if (ik == KVR_SK_UPR) return !hasp || P.ratio + delta >= -tols ? itself(-delta) : takep();
      if (ik == KVR_SK_LOW) return !hasq || delta - Q.ratio <= tols ? itself(-delta) : takeq();
      sysenv_assert(sys, kSrc, __LINE__, ik == KVR_SK_FIX);
      return hasq && (!hasp || P.mag < Q.mag) ? takeq() : takep();
    }
    // An artificial is preferably exchanged for a column: a pivot above 100 * tolapiv is taken at
    // once unless the step is huge. Otherwise the artificial stays basic if its own step -delta
    // lies between 0 and the candidate's step.
    const bool usep = !hasq || (hasp && Q.mag <= P.mag);
    const double st = usep ? P.ratio : -Q.ratio, mag = usep ? P.mag : Q.mag;
    if (mag > 100.0 * tolapiv && std::fabs(st) * tolapiv < tols) return usep ? takep() : takeq();
    if ((st >= 0.0 && delta <= 0.0 && st + delta >= 0.0) ||
        (st < 0.0 && delta >= 0.0 && st + delta <= 0.0))
      return itself(-delta);
    return usep ? takep() : takeq();
  }
  // A step that the mode-2 residual needs; no candidate means no column
  // can absorb it. A candidate that is none blocks nothing.
  const double inf = std::numeric_limits<double>::infinity();
  // Here the residual forces the direction. A column whose input bound fits that direction may
  // settle itself, with a step cut to the limit and not below 0.
  if (t > 0.0) {
    if (lvt == PURIF_VT_COL && x->iskx[lj] == KVR_SK_UPR && (!hasp || P.ratio + delta >= -tols))
      return itself(std::max(0.0, std::min(-delta, hasp ? P.ratio : inf)));
    return hasp ? takep() : 0;
  }
  if (lvt == PURIF_VT_COL && x->iskx[lj] == KVR_SK_LOW && (!hasq || delta - Q.ratio <= tols))
    return itself(-std::max(0.0, std::min(delta, hasq ? Q.ratio : inf)));
  return hasq ? takeq() : 0;
}

// With m = 100 and n = 200 this gives 1902 integers, 800 of them before the LU's scratch, and 800
// doubles, 500 of them before the LU's. purifdua_pivotloop repeats these offsets, so both have to
// change together.
void purifdua_loopworksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize) {
  const int64_t mm = m;
  // Row starts, the patterns of rho, the entering column and alpha; the LU's
  // marker (3m), then its scratch for solves, updates and refactoring.
  *isize = 6 * mm + n + std::max<int64_t>(11 * mm + 2, 4 * mm);
  // Row norms, alpha, rho, the entering column, the LU's doubles.
  *dsize = 3 * mm + n + 3 * mm;
}

namespace {

// Factors the first size places with artificials (displaced columns leave
// with their input keys), passing the duals; the run's response.
int32_t factorblock(const purifdua_ctx *x, int32_t size, int64_t isize, int32_t *iwork,
                    int64_t dsize, double *dwork) {
  // The new factor covers places 0 to size - 1 and replaces what the LU object held, so the full
  // basis has to be factored again after the blocks are done.
  int32_t wi = 0, wr = 0;
  lufac_worksize(size, size, &wi, &wr);
  const int64_t di = std::min<int64_t>(wi, isize), dd = std::min<int64_t>(wr, dsize);
  int32_t nart = 0;
  const int32_t r = pivlpext_refactor(x->sys, x->param->loglevel > 1, size, size, x->n, x->iinv,
                                      x->inew, x->acol, x->basis, nullptr, x->oskx, nullptr, x->xx,
                                      x->xb, x->yout, 1, x->o, &nart, di, iwork, dd, dwork);
  purif_printlunorms(x->sys, x->param, 10, x->o);
  if (nart > 0) purifcle_restorekeys(x->m, x->n, nullptr, x->iskx, nullptr, x->oskx);
  // The pivot loop adds into alpha and expects rho and the column work to be zero, so the doubles
  // used by the factorization are cleared.
  std::fill(dwork, dwork + dd, 0.0);
  return r;
}

}  // namespace

// Works off the listed basic variables with nonzero dual value, from the end of the list to its
// start. An entry takes a transposed solve for rho, a pass over the rows of rho for alpha and a
// ratio test; then the duals move and, if a column enters, the LU, the header and the keys follow.
// The factor must cover the first nz places in the order of iinv, dwork must be zero, and list
// must hold positions of that block.
void purifdua_pivotloop(double factor, const purifdua_ctx *x, int32_t nz, int32_t nsb,
                        int32_t *list, int64_t isize, int32_t *iwork, int64_t dsize,
                        double *dwork) {
  sysenv *sys = x->sys;
  const int32_t m = x->m, n = x->n;
  const purif_param *param = x->param;
  purif_info *info = x->info;
  int64_t wi = 0, wd = 0;
  purifdua_loopworksize(m, n, &wi, &wd);
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wi), static_cast<uint64_t>(isize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(n), static_cast<uint64_t>(x->msize));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wd), static_cast<uint64_t>(dsize));
  if (nsb == 0) return;
  const int64_t mm = m;
  int32_t *rowstart = iwork, *rpat = iwork + mm, *epat = iwork + 2 * mm, *apat = iwork + 3 * mm;
  int32_t *lumark = apat + n, *luiw = lumark + 3 * mm;
  const int64_t luisize = isize - (6 * mm + n);
  double *rownorm = dwork, *alpha = dwork + mm, *rho = alpha + n, *ecol = rho + mm;
  double *ludw = ecol + mm;
  const int64_t ludsize = dsize - (3 * mm + n);
  int32_t *mark = x->marker;
  purif_bas *basis = x->basis;
  const int32_t *iinv = x->iinv, *inew = x->inew;
  const spmat *arow = x->arow, *acol = x->acol;
  double *d = x->d, *yout = x->yout;
  lu *o = x->o;

  // The solves' marker must start clear; a factorization run in the same
  // work before the loop leaves it dirty.
  std::fill(lumark, lumark + 3 * mm, 0);
  purifdua_preparerows(x, nz, nsb, list, rowstart, rownorm);
  // Artificials to the front: the list is worked from its end.
  for (int32_t a = 0, e = nsb; a < e;) {
    // Columns end up at the back and are therefore worked before the artificials.
    if (basis[list[a]].vt == PURIF_VT_ART)
      ++a;
    else
      std::swap(list[a], list[--e]);
  }
  // The callers pass the factor 100, so with a tolapiv of 1e-9 a pivot has to exceed 1e-7.
  const double thr = factor * param->tolapiv, tols = param->tols;
  int32_t small = 0;
  int32_t k = nsb;
  while (k > 0 && info->resp == 0 && info->prosta == 0) {
    const int32_t p = list[k - 1];
    const purif_bas b = basis[p];
    if (b.vt != PURIF_VT_COL && b.vt != PURIF_VT_ART) sysenv_fatal(sys, kSrc, __LINE__, "Row");
    // A column inside its bounds in the interior point is never worked.
    const double delta = purifdua_dualvalue(x, p);
    // An earlier step may already have brought this value below tols, as the list is not rescanned
    // in between.
    if (std::fabs(delta) < tols) {
      --k;
      continue;
    }
    ++info->duiter;
    int32_t cbresp = 0;
    // The answer is only noted here and applied at the end of the iteration, so a stop request
    // cannot leave header, factor and duals out of step.
    if (x->cb && param->logfreq != 0 && info->duiter % param->logfreq == 0)
      cbresp = x->cb(x->cbdata, PURIF_EV_DUALITER, info);
    // rho = B^-T e at p's place.
    const int32_t pl = inew[p];
    // The LU works in places and the header in positions, so p is mapped through inew. ecol is
    // zeroed again after the solve, because the entering column is scattered into the same array
    // later.
    ecol[pl] = 1.0;
    epat[0] = pl;
    int32_t nrho = 0;
    const int32_t bres = lubslv_btransparse(o, 1, ecol, epat, &nrho, rho, 0.0, 0.0, rpat, lumark,
                                            luisize, luiw, ludsize, ludw);
    sysenv_assert(sys, kSrc, __LINE__, bres == 0);
    for (int32_t s = 0; s < nrho; ++s) lumark[rpat[s]] = 0;
    ecol[pl] = 0.0;
    double t = 0.0;
    if (param->mode == 2) {
      // t is minus rho times the residual, the same sign as in the crash. Noise within tolx
      // becomes an exact 0, the value the ratio test compares with.
      for (int32_t s = 0; s < nrho; ++s) t -= rho[rpat[s]] * x->r[iinv[rpat[s]]];
      if (std::fabs(t) <= param->tolx) t = 0.0;
    }
    // alpha = rho' A over the rows of rho, past each row's start.
    int32_t na = 0;
    // A single entry in rho means a single matrix row, whose columns are distinct, so alpha can be
    // assigned directly and no marks are needed.
    if (nrho == 1) {
      const double rk = rho[rpat[0]];
      const int32_t i = iinv[rpat[0]];
      for (int64_t e = arow->ptrb[i] + rowstart[i]; e < arow->ptre[i]; ++e) {
        const int32_t j = arow->sub[e];
        alpha[j] = rk == 1.0 ? arow->val[e] : rk * arow->val[e];
        apat[na++] = j;
      }
    } else {
      for (int32_t s = 0; s < nrho; ++s) {
        const double rk = rho[rpat[s]];
        const int32_t i = iinv[rpat[s]];
        // No scanned entry of this row can add more than 1e-12 to alpha, so the row is skipped.
        if (std::max(rownorm[i], 1.0) * std::fabs(rk) <= 1e-12) continue;
        for (int64_t e = arow->ptrb[i] + rowstart[i]; e < arow->ptre[i]; ++e) {
          const int32_t j = arow->sub[e];
          // The mark notes a column's first appearance, so apat lists it once even if its
          // contributions cancel to 0.
          if (!mark[j]) {
            mark[j] = 1;
            apat[na++] = j;
          }
          alpha[j] += rk * arow->val[e];
        }
      }
      for (int32_t s = 0; s < na; ++s) mark[apat[s]] = 0;
    }
    const auto clear = [&] {
      for (int32_t s = 0; s < nrho; ++s) rho[rpat[s]] = 0.0;
      for (int32_t s = 0; s < na; ++s) alpha[apat[s]] = 0.0;
    };
    int32_t evt = 0, ej = 0;
    double theta = 0.0, amax = 0.0;
    const int32_t ok = purifdua_ratiotest(delta, t, x, na, alpha, apat, b.vt, b.j, &evt, &ej,
                                          &theta, &amax);
    if (!ok) {
      if (param->loglevel != 0) sysenv_printf(sys, "Primal infeasible bdy: %e\n", t);
      // The ray is rho with the sign opposite to t, and alpha already gives the matching d = -A'y.
      // rho and alpha are cleared only after both have been read.
      const double sgn = t > 0.0 ? -1.0 : 1.0;
      infeasible(x, b, sgn);
      for (int32_t s = 0; s < nrho; ++s) yout[iinv[rpat[s]]] = sgn * rho[rpat[s]];
      for (int32_t s = 0; s < na; ++s) d[apat[s]] = -sgn * alpha[apat[s]];
      clear();
      break;
    }
    int32_t lresp = 0;
    bool update = true;
    // The leaving variable's own step was chosen: only yout and d move, and the basis stays as it
    // is.
    if (evt == b.vt && ej == b.j) {
      ++info->dumoves;
      --k;
    } else if (std::fabs(alpha[ej]) <= thr) {
      // The pivot is too small to use. The entry is passed over, and neither the basis nor the
      // duals change.
      --k;
      update = false;
    } else {
      const double aq = alpha[ej];
      if (evt == PURIF_VT_ART)
        sysenv_fatal(sys, kSrc, __LINE__, "Incoming is an artificial variable");
      sysenv_assert(sys, kSrc, __LINE__, x->msize >= m);
      int32_t ne = 0;
      for (int64_t e = acol->ptrb[ej]; e < acol->ptre[ej]; ++e) {
        const int32_t q = inew[acol->sub[e]];
        // The factor knows only the block's rows, so entries at places from nz on are left out.
        if (q >= nz) continue;
        ecol[q] = acol->val[e];
        epat[ne++] = q;
      }
      const int32_t code = luupd_replacecol(o, pl, pl, ne, ecol, epat, static_cast<int32_t>(4 * mm),
                                            luiw, static_cast<int32_t>(3 * mm), lumark,
                                            static_cast<int32_t>(2 * mm), ludw);
      for (int32_t s = 0; s < ne; ++s) ecol[epat[s]] = 0.0;
      if (code == 13) {
        // The update was refused and the factor still holds the old basis:
        // the header, the keys and the duals stay for this entry.
        ++small;
        lresp = ludat_isfactored(o) ? 0 : 13;
        update = false;
        --k;
      } else if (code == 23 || code == 14) {
        // k is not lowered, so the same entry is tried again once the basis has been refactored.
        lresp = 14;
        update = false;
        if (param->debug != 0) sysenv_printf(sys, "Refactor at %d\n", k);
      } else {
        lresp = code;
        --k;
      }
      if (param->loglevel != 0 && lresp != 0 && lresp != 14) {
        sysenv_printf(sys, "Could not perform LU update. Bypassing it. lresp: %d\n", lresp);
        sysenv_printf(sys, "aij         : %-12.6e\n", aq);
        sysenv_printf(sys, "||a_i:||_inf: %-12.6e\n", amax);
      }
      if (lresp != 0) update = false;
      if (update) {
        if (param->loglevel != 0 && std::fabs(aq) <= 1e-6) {
          sysenv_printf(sys, "Small pivot (potentially)\n");
          sysenv_printf(sys, "aij         : %-12.6e\n", aq);
          sysenv_printf(sys, "||a_i:||_inf: %-12.6e\n", amax);
          sysenv_printf(sys, "alpha       : %-12.6e\n", theta);
        }
        // The leaving column goes to the bound it had in the interior point, key and value
        // together. An artificial simply drops out of the header.
        if (b.vt == PURIF_VT_COL) {
          const int32_t ik = x->iskx[b.j];
          x->oskx[b.j] = ik;
          if (ik == KVR_SK_FIX || ik == KVR_SK_LOW)
            x->xx[b.j] = x->blx[b.j];
          else if (ik == KVR_SK_UPR)
            x->xx[b.j] = x->bux[b.j];
          else if (param->mode == 2)
            sysenv_fatal(sys, kSrc, __LINE__, "Unexpected status key");
        } else if (b.vt != PURIF_VT_ART) {
          sysenv_fatal(sys, kSrc, __LINE__, "Unknown variable type");
        }
        basis[p] = {PURIF_VT_COL, ej};
        x->oskx[ej] = KVR_SK_BAS;
        if (x->xb) x->xb[p] = x->xx[ej];
      }
    }
    // Keeps A'y + d unchanged: yout falls by theta * rho while d rises by theta * rho'A. If the
    // exchange was not carried out this is skipped too, since header and duals belong together.
    if (update && theta != 0.0) {
      for (int32_t s = 0; s < nrho; ++s) yout[iinv[rpat[s]]] -= theta * rho[rpat[s]];
      for (int32_t s = 0; s < na; ++s) d[apat[s]] += theta * alpha[apat[s]];
    }
    clear();
    int32_t refactored = 0, nart = 0;
    // Ten refused updates since the last refactorization switch the LU's pivot mode and force a
    // new factor.
    if (lresp == 0 && small >= 10) {
      ludat_setpivotmode(o, 2);
      lresp = 14;
    }
    if (lresp != 0) {
      info->resp = pivlpext_handlelresp(sys, param->loglevel > 1, nz, nz, n, iinv, inew, acol,
                                        basis, nullptr, x->oskx, nullptr, x->xx, x->xb, yout, 1,
                                        o, lresp, &refactored, &nart, luisize, luiw, ludsize, ludw);
      if (nart > 0) {
        if (param->loglevel != 0)
          sysenv_printf(sys, "Number of artificial variables insert during factorization: %d\n",
                        nart);
        purifcle_restorekeys(m, n, nullptr, x->iskx, nullptr, x->oskx);
      }
      purifext_printlustats(sys, param, o, 6);
      std::fill(ludw, ludw + ludsize, 0.0);
      if (refactored) {
        // The factorization may have replaced columns by artificials, so the split of the rows
        // into skipped and scanned entries is redone for the k entries still listed.
        purifdua_preparerows(x, nz, k, list, rowstart, rownorm);
        small = 0;
      }
    }
    if (cbresp != 0 && info->resp == 0) info->resp = cbresp;
  }
  // Sets the norms back to zero, as was done for rho and alpha, because the next block uses the
  // same doubles.
  for (int32_t q = 0; q < nz; ++q) rownorm[iinv[q]] = 0.0;
}

// ---- Block triangularization and decomposition ----

void purifdua_blockanalysis(const purifdua_ctx *x, int32_t nz, int32_t *ltri1, int32_t *ltri2,
                            int64_t isize, int32_t *iwork) {
  // Orders the block into a lower triangular lead of ltri1 places, a middle part and an upper
  // triangular tail of ltri2 places, by peeling off rows and then columns that have one open entry
  // left. purifdua_triangularize uses the result to cut the work into leading blocks. If the
  // structure turns out singular, both sizes are 0 and the old place order returns, but header
  // entries that were exchanged stay exchanged.
  sysenv *sys = x->sys;
  const int32_t m = x->m, n = x->n;
  if (isize < 3 * static_cast<int64_t>(m) + n) sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  int32_t *saved = iwork, *nnzi = saved + m, *stk = nnzi + m, *invj = stk + m;
  int32_t *iinv = x->iinv, *inew = x->inew, *oskx = x->oskx;
  purif_bas *basis = x->basis;
  const spmat *arow = x->arow, *acol = x->acol;
  std::copy(iinv, iinv + nz, saved);
  alignblock(x, nz);
  // invj gives the place of a basic column, and nz for a column that is not in the block.
  // placeswap and possswap keep it current.
  std::fill(invj, invj + n, nz);
  for (int32_t k = 0; k < nz; ++k)
    if (basis[iinv[k]].vt == PURIF_VT_COL) invj[basis[iinv[k]].j] = k;
  // Two stacks in one array: artificials from the front, the rest from the back.
  int32_t na = 0, no = 0;
  // A row or column is pushed at most once per phase, so no more than m entries wait and the two
  // stacks cannot run into each other. Artificials are popped first.
  const auto push = [&](int32_t v, bool art) {
    if (art)
      stk[na++] = v;
    else
      stk[m - 1 - no++] = v;
  };
  const auto pop = [&](bool *art) {
    *art = na > 0;
    return na > 0 ? stk[--na] : stk[m - no--];
  };
  // Peeling needs two kinds of exchange: possswap moves the pivot column to the position of its
  // pivot row, and placeswap then moves that row to its final place.
  const auto placeswap = [&](int32_t a, int32_t b) {
    swapplaces(x, a, b);
    for (int32_t pl : {a, b}) {
      const purif_bas &e = basis[iinv[pl]];
      if (e.vt == PURIF_VT_COL) invj[e.j] = pl;
    }
  };
  const auto possswap = [&](int32_t p, int32_t q) {
    purifcle_swapbasis(p, q, basis);
    for (int32_t pos : {p, q})
      if (basis[pos].vt == PURIF_VT_COL) invj[basis[pos].j] = inew[pos];
  };
  bool fail = false;
  int32_t l1 = 0, l2 = 0;
  // Row singletons: lower-triangular leading part.
  purifext_basisrowcounts(sys, m, acol, basis, nz, iinv, inew, nnzi);
  for (int32_t k = 0; k < nz; ++k) {
    const int32_t i = iinv[k];
    if (nnzi[i] == 1) push(i, basis[i].vt == PURIF_VT_ART);
  }
  // If row 0 holds only column a and row 1 holds a and b, row 0 is placed first. Removing a lowers
  // the count of row 1 from 2 to 1, which puts it on the stack, and l1 ends at 2.
  while ((na > 0 || no > 0) && !fail) {
    bool art = false;
    const int32_t i = pop(&art);
    // A waiting row whose count has meanwhile fallen to 0 has no column left to pivot on, so the
    // block is singular in structure.
    if (inew[i] < l1 || inew[i] >= nz || nnzi[i] != 1) {
      fail = true;
      break;
    }
    // The one column of row i not yet placed (an artificial is its own).
    int32_t jcol = -1;
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i] && jcol < 0; ++e) {
      const int32_t j = arow->sub[e];
      if (oskx[j] == KVR_SK_BAS && invj[j] >= l1 && invj[j] < nz) jcol = j;
    }
    if (basis[i].vt == PURIF_VT_COL || jcol >= 0) {
      if (jcol < 0) sysenv_fatal(sys, kSrc, __LINE__, "Singular(1)");
      const int32_t kj = invj[jcol];
      const purif_bas &bj = basis[iinv[kj]];
      if (bj.vt != PURIF_VT_COL || bj.j != jcol) sysenv_fatal(sys, kSrc, __LINE__, "invj error(1)");
      for (int64_t e = acol->ptrb[jcol]; e < acol->ptre[jcol]; ++e) {
        const int32_t r = acol->sub[e];
        if (r == i || inew[r] < l1 || inew[r] >= nz) continue;
        if (--nnzi[r] == 1) push(r, basis[r].vt == PURIF_VT_ART);
      }
      if (basis[i].vt != PURIF_VT_COL) {
        fail = true;  // row i is held by a unit column and a column at once
        break;
      }
      possswap(i, iinv[kj]);
    }
    placeswap(inew[i], l1);
    if (iinv[l1] != i) sysenv_fatal(sys, kSrc, __LINE__, "iinv not as expected");
    ++l1;
  }
  na = no = 0;
  // Column singletons: upper-triangular trailing part (counts by place).
  if (!fail && l1 < nz) {
    for (int32_t k = l1; k < nz; ++k) {
      nnzi[k] = 0;
      const purif_bas &b = basis[iinv[k]];
      if (b.vt == PURIF_VT_COL) {
        // Rows placed in the lead have no entries in the columns after them, so counting over the
        // whole block gives the entries in the rows still open.
        nnzi[k] = purifcle_countinblock(acol, b.j, nz, inew);
        if (nnzi[k] == 1) push(b.j, false);
        if (nnzi[k] == 0) fail = true;
      } else {
        push(iinv[k], true);
      }
    }
    while ((na > 0 || no > 0) && !fail) {
      bool art = false;
      const int32_t v = pop(&art);
      int32_t i = -1, j = -1;
      if (!art) {
        j = v;
        const int32_t kj = invj[j];
        if (kj < l1 || kj >= nz - l2) {
          sysenv_printf(sys, "\nltri1=%d  pos=%d  numconc=%d ltri2=%d", l1, kj, nz, l2);
          sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
        }
        const purif_bas &bj = basis[iinv[kj]];
        if (bj.vt != PURIF_VT_COL) sysenv_fatal(sys, kSrc, __LINE__, "art");
        if (bj.j != j) sysenv_fatal(sys, kSrc, __LINE__, "invj error(3)");
        if (nnzi[kj] != 1)
          sysenv_fatal(sys, kSrc, __LINE__, "Not a singleton. j: %d nnzi[%d]: %d", j, kj, nnzi[kj]);
        for (int64_t e = acol->ptrb[j]; e < acol->ptre[j] && i < 0; ++e)
          if (inew[acol->sub[e]] < nz - l2 && inew[acol->sub[e]] >= l1) i = acol->sub[e];
        if (i < 0) sysenv_fatal(sys, kSrc, __LINE__, "No singleton found");
        if (iinv[inew[i]] != i) sysenv_fatal(sys, kSrc, __LINE__, "iinv[k]!=i");
        const int32_t ki = inew[i];
        if (basis[i].vt != PURIF_VT_COL) {
          fail = true;  // the row's own unit column is basic as well
          break;
        }
        // The counts are kept by place in this phase, so they move along with the header entries.
        std::swap(nnzi[ki], nnzi[kj]);
        possswap(i, iinv[kj]);
      } else {
        i = v;
        if (basis[i].vt != PURIF_VT_ART)
          sysenv_fatal(sys, kSrc, __LINE__, "Not an artificial variable at row i: %d", i);
        if (basis[i].j != i) sysenv_fatal(sys, kSrc, __LINE__, "basis err");
      }
      // Row i leaves, so the open columns with an entry in it lose one. Column j reaches 0 as
      // expected; if another column does so too, it has no pivot row left and the block is
      // singular.
      for (int64_t e = arow->ptrb[i]; e < arow->ptre[i] && !fail; ++e) {
        const int32_t jt = arow->sub[e];
        if (oskx[jt] != KVR_SK_BAS) continue;
        const int32_t kt = invj[jt];
        if (kt < l1 || kt >= nz - l2) continue;
        const purif_bas &bt = basis[iinv[kt]];
        if (bt.vt != PURIF_VT_COL || bt.j != jt)
          sysenv_fatal(sys, kSrc, __LINE__,
                       "invj error. jtemp: %d k: %d basis[k].vt: %d basis[k].j: %d nz: %d\n", jt,
                       kt, bt.vt, bt.j, nz);
        const int32_t c = --nnzi[kt];
        if (c == 1) push(jt, false);
        if (c == 0 && jt != j) fail = true;
      }
      if (fail) break;
      if (iinv[inew[i]] != i) sysenv_fatal(sys, kSrc, __LINE__, "Not i as expected");
      ++l2;
      // The tail grows towards the front: with nz = 10 the first row peeled takes place 9 and the
      // next one place 8.
      const int32_t a = inew[i], b = nz - l2;
      std::swap(nnzi[a], nnzi[b]);
      placeswap(a, b);
      if (iinv[nz - l2] != i) sysenv_fatal(sys, kSrc, __LINE__, "iinv err (2)");
    }
  }
  if (!fail) {
    *ltri1 = l1;
    *ltri2 = l2;
    return;
  }
  *ltri1 = *ltri2 = 0;
  // With both sizes 0 the caller treats the whole block as the middle part.
  std::copy(saved, saved + nz, iinv);
  for (int32_t k = 0; k < nz; ++k) inew[iinv[k]] = k;
  if (x->param->loglevel != 0) sysenv_printf(sys, "Singular basis\n");
}

// basord_reduce reorders the places and returns how many the block can lose at its end. The
// smaller size is accepted only if the artificials inside it have their rows inside as well. With
// 10 places and c = 4, an artificial at place 2 whose row is at place 7 keeps the size at 10. The
// new place order remains in either case.
void purifdua_blockreduce(const purifdua_ctx *x, int32_t *nrowc, int32_t nsb, int32_t *list,
                          int64_t isize, int32_t *iwork) {
  sysenv *sys = x->sys;
  const bool log = x->param->loglevel > 3;
  if (log) labelline(sys, "Blk. red.", *nrowc, "|sbas|", nsb);
  const int32_t c = basord_reduce(sys, x->m, x->n, *nrowc, x->inew, x->iinv, nsb, list, x->arow,
                                  x->acol, x->basis, isize, iwork, x->msize, x->marker);
  const int32_t red = *nrowc - c;
  bool accept = red <= 0;
  if (!accept) {
    accept = true;
    for (int32_t k = 0; k < red && accept; ++k) {
      const purif_bas &b = x->basis[x->iinv[k]];
      if (b.vt == PURIF_VT_ART && x->inew[b.j] >= red) accept = false;
    }
  }
  if (accept) *nrowc = red;
  if (log) {
    labelstr(sys, "", "");
    labelint(sys, "dim(B11)", c);
    labelint(sys, "dim(B)", *nrowc);
    sysenv_printf(sys, "\n");
  }
}

// Replaces artificials by columns whose only entry in the block is in the artificial's row.
// Bringing such a column's reduced cost to zero takes a step of |d / a|, and the shortest is
// chosen: 0.6 / 2 = 0.3 beats 0.5 / 1. The duals do not move and the LU is not updated, so a
// factorization has to follow.
void purifdua_insertsingletons(const purifdua_ctx *x, int32_t nrowc, int64_t isize,
                               int32_t *iwork) {
  sysenv *sys = x->sys;
  const int32_t n = x->n;
  sysenv_assert(sys, kSrc, __LINE__, isize >= n);
  int32_t *cnt = iwork;
  const spmat *arow = x->arow;
  std::fill(cnt, cnt + n, 0);
  for (int32_t k = 0; k < nrowc; ++k) {
    const int32_t i = x->iinv[k];
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) ++cnt[arow->sub[e]];
  }
  int32_t count = 0;
  for (int32_t k = 0; k < nrowc; ++k) {
    const int32_t p = x->iinv[k];
    const purif_bas b = x->basis[p];
    if (b.vt != PURIF_VT_ART) continue;
    const int32_t i = b.j;
    sysenv_assert(sys, kSrc, __LINE__, x->inew[i] < nrowc);
    int32_t best = -1;
    double bestr = 0.0;
    for (int64_t e = arow->ptrb[i]; e < arow->ptre[i]; ++e) {
      const int32_t j = arow->sub[e];
      const double a = arow->val[e];
      // Entries below 0.001 are refused as pivots. A count of 1 belongs to a single row, so two
      // artificials cannot choose the same column.
      if (cnt[j] != 1 || x->oskx[j] == KVR_SK_FIX || std::fabs(a) < 0.001) continue;
      const double rt = std::fabs(x->d[j] / a);
      if (best < 0 || rt < bestr) best = j, bestr = rt;
    }
    if (best < 0) continue;
    ++count;
    if (x->oskx[best] == KVR_SK_BAS) {
      x->info->resp = 26;
      break;
    }
    x->basis[p] = {PURIF_VT_COL, best};
    x->oskx[best] = KVR_SK_BAS;
    if (x->xb) x->xb[p] = x->xx[best];
  }
  if (x->param->loglevel > 3) {
    labelstr(sys, "Ins sing.", "");
    labelint(sys, "num sing.", count);
    sysenv_printf(sys, "\n");
  }
}

// Splits the block into components and factors and pivots them one after the other, so the LU need
// only be as large as the component at hand. Rows are grouped through the free nonbasic columns
// and the block's own basic columns; a nonbasic FIX column cannot enter the basis and is left out
// of the set. marker serves as the label array and goes back to zero before the loops run.
void purifdua_decompose(const purifdua_ctx *x, int32_t nrowc, int32_t nsb, int32_t *list,
                        int64_t isize, int32_t *iwork, int64_t dsize, double *dwork) {
  sysenv *sys = x->sys;
  const int32_t m = x->m, n = x->n;
  const purif_param *param = x->param;
  const int64_t mm = m;
  const int64_t own = 2 * static_cast<int64_t>(n) + 4 * mm;
  if (isize < own || x->msize < n) sysenv_fatal(sys, kSrc, __LINE__, "Work space");
  int32_t *cset = iwork, *rcount = cset + n, *ccount = rcount + mm, *order = ccount + mm;
  int32_t *lmark = order + mm, *spare = lmark + mm;
  int32_t *rest = iwork + own;
  const int64_t restsize = isize - own;
  (void)spare;
  int32_t *iinv = x->iinv, *inew = x->inew, *label = x->marker, *oskx = x->oskx;
  purif_bas *basis = x->basis;
  if (param->loglevel > 3)
    sysenv_printf(sys, "%*s %*s: %*d %*s: %*d\n", -10, "Decomp.", -10, "dim(B)", -10, nrowc, -10,
                  "num. piv.", -10, nsb);
  int32_t csze = 0;
  for (int32_t j = 0; j < n; ++j)
    if (oskx[j] != KVR_SK_BAS && oskx[j] != KVR_SK_FIX) cset[csze++] = j;
  for (int32_t k = 0; k < nrowc; ++k) {
    const purif_bas &b = basis[iinv[k]];
    if (b.vt == PURIF_VT_COL) cset[csze++] = b.j;
  }
  // The labels start as distinct positive numbers; 0 means that a column is not in the set.
  for (int32_t t = 0; t < csze; ++t) label[cset[t]] = n - t;
  const int32_t nb = blkord_components(sys, n, x->arow, x->acol, nrowc, iinv, inew, csze, cset,
                                       label, rcount, ccount);
  for (int32_t t = 0; t < csze; ++t) label[cset[t]] = 0;
  int32_t maxdim = 0;
  for (int32_t b = 0; b < nb; ++b) maxdim = std::max(maxdim, rcount[b]);
  if (param->loglevel > 3)
    sysenv_printf(sys, "%*s %*s: %*d %*s: %*d\n", -10, "Blk. ana.", -10, "num. blks", -10, nb, -10,
                  "max dim.", -10, maxdim);
  // Marks of the listed positions travel with their basis entries.
  for (int32_t k = 0; k < nrowc; ++k) lmark[iinv[k]] = 0;
  for (int32_t t = 0; t < nsb; ++t) lmark[list[t]] = 1;
  // The list is about variables, so a variable's mark and its xb value travel with its header
  // entry. alignblock would move the header alone and leave both behind.
  const auto swapentries = [&](int32_t p, int32_t q) {
    purifcle_swapbasis(p, q, basis);
    std::swap(lmark[p], lmark[q]);
    if (x->xb) std::swap(x->xb[p], x->xb[q]);
  };
  for (int32_t k = 0; k < nrowc; ++k) {
    const int32_t p = iinv[k];
    for (;;) {
      const purif_bas b = basis[p];
      if (b.vt == PURIF_VT_COL || b.j == p) break;
      swapentries(p, b.j);
    }
  }
  // runloop permutes iinv, so the rows of a component are read from this copy.
  std::copy(iinv, iinv + nrowc, order);
  // Each block column moves to a column place of the component its rows
  // belong to (label: 1 + position while unassigned).
  for (int32_t k = 0; k < nrowc; ++k) {
    const purif_bas &b = basis[iinv[k]];
    if (b.vt == PURIF_VT_COL) label[b.j] = iinv[k] + 1;
  }
  bool fail = false;
  int32_t end = nrowc;
  // Walking back from the end gives the start of a component: sizes 3, 2 and 4 in a block of 9
  // start at 5, then 3, then 0 when taken from the last.
  for (int32_t b = nb - 1; b >= 0 && !fail; --b) {
    const int32_t start = end - rcount[b];
    int32_t cp = start;
    for (int32_t k = start; k < end && !fail; ++k) {
      const int32_t i = order[k];
      for (int64_t e = x->arow->ptrb[i]; e < x->arow->ptre[i]; ++e) {
        const int32_t j = x->arow->sub[e];
        // Without a label the column is either not basic in the block or has already been given
        // its place.
        if (label[j] == 0) continue;
        while (cp < end && basis[order[cp]].vt != PURIF_VT_COL) ++cp;
        // The component holds more basic columns than column places, so it cannot be factored by
        // itself and the split is given up.
        if (cp >= end) {
          fail = true;
          break;
        }
        const int32_t from = label[j] - 1, to = order[cp];
        label[j] = 0;
        if (from != to) {
          // The column that held the target moves to the old position. Its label is updated, so
          // its own turn later starts from the right position.
          const int32_t other = basis[to].j;
          swapentries(from, to);
          if (label[other] != 0) label[other] = from + 1;
        }
        ++cp;
      }
    }
    end = start;
  }
  for (int32_t k = 0; k < nrowc; ++k) {
    const purif_bas &b = basis[iinv[k]];
    if (b.vt == PURIF_VT_COL) label[b.j] = 0;
  }
  const auto runloop = [&](int32_t dim, int32_t first) {
    if (dim <= 0) return;
    int32_t cnt = 0;
    for (int32_t k = first; k < first + dim; ++k)
      if (lmark[order[k]]) list[cnt++] = order[k];
    // Brings the component's rows to places 0 to dim - 1, where the factorization and the loop
    // expect their block. The swaps stay within the first nrowc places.
    for (int32_t t = 0; t < dim; ++t) {
      const int32_t r = order[first + t];
      if (iinv[t] != r) swapplaces(x, t, inew[r]);
    }
    for (int32_t t = 0; t < dim; ++t) {
      const purif_bas &b = basis[iinv[t]];
      if (b.vt != PURIF_VT_COL && b.j != iinv[t])
        sysenv_fatal(sys, kSrc, __LINE__, "Artificial off its row at %d", iinv[t]);
    }
    x->info->resp = factorblock(x, dim, restsize, rest, dsize, dwork);
    if (x->info->resp != 0 || x->info->prosta != 0) return;
    if (param->loglevel > 4) labelline(sys, "Sub pro.", dim, "num piv.", cnt);
    purifdua_pivotloop(100.0, x, dim, cnt, list, restsize, rest, dsize, dwork);
  };
  if (fail) {
    // One factor and one loop for the whole block.
    runloop(nrowc, 0);
  } else {
    end = nrowc;
    // The test between components ends the work as soon as one of them fails or proves
    // infeasibility.
    for (int32_t b = nb - 1; b >= 0 && !stopped(x); --b) {
      const int32_t start = end - rcount[b];
      runloop(rcount[b], start);
      end = start;
    }
  }
  for (int32_t k = 0; k < nrowc; ++k) lmark[iinv[k]] = 0;
}

// Collects positions with nonzero dual value place by place, and works a leading block whenever
// more than kListMax are waiting. In the triangular parts a leading block may end at any place;
// the middle part offers no such cut, so its entries only accumulate. With finish the remaining
// list is worked on the whole block; without it the list is handed back through nsb.
void purifdua_triangularize(const purifdua_ctx *x, int32_t finish, int32_t nz, int32_t *nsb,
                            int32_t *list, int64_t isize, int32_t *iwork, int64_t dsize,
                            double *dwork) {
  sysenv *sys = x->sys;
  const bool log = x->param->loglevel > 3;
  const double t0 = now();
  if (log) sysenv_printf(sys, "--- BEGIN %s\n", "Dual triangularize");
  int32_t l1 = 0, l2 = 0;
  purifdua_blockanalysis(x, nz, &l1, &l2, isize, iwork);
  if (log) {
    labelstr(sys, "Blkana.", "");
    labelint(sys, "dim(B11)", l1);
    labelint(sys, "dim(B22)", nz - l1 - l2);
    labelint(sys, "dim(B33)", l2);
    sysenv_printf(sys, "\n");
  }
  const auto segment = [&](int32_t dim, const char *label, bool always) {
    if (log) labelline(sys, label, dim, "|sbas|", *nsb);
    // A list as long as the block leaves nothing to reduce, so both steps are skipped unless
    // always is set.
    if (always || *nsb != dim) {
      purifdua_blockreduce(x, &dim, *nsb, list, isize, iwork);
      purifdua_insertsingletons(x, dim, isize, iwork);
    }
    if (!stopped(x)) purifdua_decompose(x, dim, *nsb, list, isize, iwork, dsize, dwork);
    *nsb = 0;
  };
  const auto add = [&](int32_t k) {
    const int32_t p = x->iinv[k];
    if (x->basis[p].vt == PURIF_VT_ROW) sysenv_fatal(sys, kSrc, __LINE__, "Row variable");
    if (std::fabs(purifdua_dualvalue(x, p)) > x->param->tols) list[(*nsb)++] = p;
  };
  *nsb = 0;
  // If entry 1001 turns up at k = 1500, the leading block of 1501 places is worked and the list
  // starts empty again at place 1501.
  for (int32_t k = 0; k < l1 && !stopped(x); ++k) {
    add(k);
    if (*nsb > kListMax) segment(k + 1, "Subpro.", false);
  }
  for (int32_t k = l1; k < nz - l2 && !stopped(x); ++k) add(k);
  for (int32_t k = nz - l2; k < nz && !stopped(x); ++k) {
    add(k);
    if (*nsb > kListMax) segment(k + 1, "Blkred.", false);
  }
  if (finish && !stopped(x) && *nsb != 0) segment(nz, "Blkred.", true);
  if (log) {
    const double el = now() - t0;
    sysenv_printf(sys, "--- END %s [%.2f]\n", "Dual triangularize", el);
  }
}

// ---- The phase ----

void purifdua_worksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize) {
  // With m = 100 and n = 200 the integers are 300 for the first area, 300 for iinv, inew and the
  // list, 200 for marker, 2702 for the steps and 2 more, together 3504. The doubles are 200 for d,
  // 100 for r, 800 for the loop and 1 more, together 1101.
  const int64_t mm = m;
  int64_t li = 0, ld = 0;
  purifdua_loopworksize(m, n, &li, &ld);
  const int64_t nn = std::max<int64_t>(3 * mm, n);
  // The steps: the crash, the decomposition's own lists before the loop's.
  const int64_t steps = std::max<int64_t>(3 * static_cast<int64_t>(n) + 2 * mm + 1,
                                          2 * static_cast<int64_t>(n) + 4 * mm + li);
  *isize = nn + 3 * mm + std::max<int64_t>(mm, n) + std::max<int64_t>(steps, 6 * mm) + 2;
  *dsize = static_cast<int64_t>(n) + mm + ld + 1;
}

// Entry of the phase. It copies the interior duals, builds the places and reduced costs, and runs
// the null block, the long list and the final problem; a stage scans the duals again because the
// one before has moved them. basis, oskx, xx, xb and yout receive the result. If the run ends
// without a response or problem status, the LU holds the whole basis in position order. Row keys
// must be absent.
void purifdua_optimize(sysenv *sys, const purif_param *param, int32_t finalcheck, int32_t m,
                       int32_t n, const double *c, double cfix, spmat *arow, const spmat *acol,
                       const int32_t *bkc, const double *blc, const double *buc,
                       const int32_t *bkx, const double *blx, const double *bux,
                       const int32_t *iskc, const int32_t *iskx, const double *y,
                       const double *slc, const double *suc, const double *slx, const double *sux,
                       purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                       double *xb, double *yout, lu *o, purif_info *info, void *cbdata,
                       purif_callback cb, int64_t isize, int32_t *iwork, int64_t rsize,
                       double *dwork) {
  (void)slc, (void)suc, (void)xc;
  const int32_t loglevel = param->loglevel;
  const int64_t mm = m;
  info->dutstart = now();
  sysenv_printbegin(sys, "Dual", 1, loglevel);
  // After a nonzero answer no pivots are made, but the totals, xb and the end event are still
  // taken care of.
  info->resp = cb ? cb(cbdata, PURIF_EV_DUALSTART, info) : 0;
  sysenv_assert(sys, kSrc, __LINE__, iskc == nullptr && oskc == nullptr);
  int32_t lui = 0, lum = 0, lud = 0;
  luupd_worksize(m, m, &lui, &lum, &lud);
  const int64_t nn = std::max<int64_t>(lum, n);
  sysenv_assert(sys, kSrc, __LINE__, nn + 3 * mm <= isize);
  sysenv_assert(sys, kSrc, __LINE__, 4 * mm + 2 * static_cast<int64_t>(n) <= rsize);
  std::fill(iwork, iwork + nn, 0);
  int32_t *iinv = iwork + nn, *inew = iinv + mm, *sbas = inew + mm;
  int32_t *marker = sbas + mm;
  const int64_t msize = std::max<int64_t>(mm, n);
  sysenv_assert(sys, kSrc, __LINE__, nn + 3 * mm + msize <= isize);
  std::fill(marker, marker + msize, 0);
  int32_t *rest = marker + msize;
  const int64_t restsize = isize - (nn + 3 * mm + msize);
  for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
  double *d = dwork, *r = dwork + n;
  double *drest = r + mm;
  const int64_t drestsize = rsize - n - mm;
  std::fill(r, r + mm, 0.0);
  std::fill(drest, drest + drestsize, 0.0);
  if (yout != y) std::copy(y, y + m, yout);
  // Reduced costs from the interior bound duals.
  for (int32_t j = 0; j < n; ++j) {
    // The sign of d is made to fit the key: LOW takes slx cut at 0, UPR the negative of sux cut at
    // 0, so sux = 0.3 gives d = -0.3. A FIX column may have either sign, and a column inside its
    // bounds starts at 0.
    switch (iskx[j]) {
      case KVR_SK_FIX:
        if (bkx[j] != KVR_BK_FX) sysenv_fatal(sys, kSrc, __LINE__, "%s", "");
        d[j] = slx[j] - sux[j];
        xx[j] = blx[j];
        break;
      case KVR_SK_UPR: d[j] = -std::max(sux[j], 0.0); break;
      case KVR_SK_LOW: d[j] = std::max(slx[j], 0.0); break;
      default: d[j] = 0.0; break;
    }
  }
  if (param->mode == 2) {
    // The primal values follow the keys alone.
    for (int32_t i = 0; i < m; ++i) {
      sysenv_assert(sys, kSrc, __LINE__, !bkc || bkc[i] == KVR_BK_FX);
      // r starts as the right-hand side; the column loop below subtracts A xx from it, so it ends
      // as the row residual.
      r[i] = blc ? blc[i] : 0.0;
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t bk = bkx[j];
      // A superbasic column is moved to a bound, the lower one if it exists. A free column gets
      // the value 0 and keeps its key.
      if (oskx[j] == KVR_SK_SUPBAS) {
        if (bk == KVR_BK_LO || bk == KVR_BK_FX || bk == KVR_BK_RA) {
          oskx[j] = KVR_SK_LOW;
          xx[j] = blx[j];
        } else if (bk == KVR_BK_UP) {
          oskx[j] = KVR_SK_UPR;
          xx[j] = bux[j];
        } else {
          xx[j] = 0.0;
        }
      } else if (oskx[j] == KVR_SK_BAS) {
        // Basic columns are put at a bound as well, so r is the residual before any basic value
        // has been solved for. purifdua_pivotloop derives its forced directions from it.
        switch (iskx[j]) {
          case KVR_SK_SUPBAS:
            xx[j] = bk == KVR_BK_UP ? bux[j] : bk == KVR_BK_FR ? 0.0 : blx[j];
            break;
          case KVR_SK_LOW:
          case KVR_SK_FIX: xx[j] = blx[j]; break;
          case KVR_SK_UPR: xx[j] = bux[j]; break;
          default: break;
        }
      }
      if (xx[j] != 0.0) spmat_axpyvec(acol, j, r, -xx[j]);
    }
  }
  purifdua_ctx x{sys, param, m, n, arow, acol, bkx, blx, bux, r, iskx, basis, oskx, xx, xb,
                 yout, d, o, info, cbdata, cb, iinv, inew, msize, marker};
  const auto banner = [&](const char *name, bool end, double t0) {
    if (loglevel < 3) return;
    if (!end) {
      sysenv_printbegin(sys, name, 2, loglevel);
    } else {
      const double el = now() - t0;
      sysenv_printend(sys, name, 2, loglevel, &el);
    }
  };
  // Rows covered only by their artificial.
  int32_t *cnt = rest;
  sysenv_assert(sys, kSrc, __LINE__, restsize >= mm);
  purifext_basisrowcounts(sys, m, acol, basis, m, iinv, inew, cnt);
  // A basic artificial has counted its own row once. With that taken off, 0 is left exactly for
  // the rows that no basic column touches.
  for (int32_t k = 0; k < m; ++k)
    if (basis[k].vt == PURIF_VT_ART) --cnt[basis[k].j];
  int32_t nz = 0;
  for (int32_t i = 0; i < m; ++i)
    if (cnt[i] == 0) ++nz;
  int32_t nsb = 0;
  bool changed = false;
  if (nz >= kNullRows) {
    const double t0 = now();
    banner("Null block", false, t0);
    // Gathers these rows at the front: if rows 2 and 5 have count 0, they take places 0 and 1.
    for (int32_t i = 0, k = 0; i < m; ++i)
      if (cnt[i] == 0) swapplaces(&x, k++, inew[i]);
    std::fill(cnt, cnt + mm, 0);
    // The crash requires artificials on their own rows. The exchange partner can lie outside the
    // null block, so the alignment runs over all m positions.
    alignblock(&x, m);
    purifdua_crash(&x, nz, restsize, rest);
    if (!stopped(&x)) {
      nsb = purifdua_scan(&x, nz, sbas);
      purifdua_blockreduce(&x, &nz, nsb, sbas, restsize, rest);
      const int32_t kept = nz;
      alignblock(&x, nz);
      // The pure-artificial part: rows no basic column of the block touches.
      purifext_basisrowcounts(sys, m, acol, basis, nz, iinv, inew, cnt);
      for (int32_t k = 0; k < nz; ++k)
        if (basis[iinv[k]].vt == PURIF_VT_ART) --cnt[basis[iinv[k]].j];
      // Moves the rows that have only their artificial to the front and the others behind npa. No
      // basic column of the block links these rows, only columns that could still enter, so they
      // are tried as components first.
      int32_t npa = nz;
      for (int32_t k = 0; k < npa;) {
        const int32_t p = iinv[k];
        if (cnt[p] == 0 && basis[p].vt == PURIF_VT_ART)
          ++k;
        else
          swapplaces(&x, k, --npa);
      }
      for (int32_t k = 0; k < kept; ++k) cnt[iinv[k]] = 0;
      if (npa >= kDecompRows && !stopped(&x)) {
        nsb = purifdua_scan(&x, npa, sbas);
        purifdua_decompose(&x, npa, nsb, sbas, restsize, rest, drestsize, drest);
      }
      nz = kept;
      if (!stopped(&x)) {
        // Duals and basis have changed, so the list is scanned again; the scan after the reduction
        // is needed because places and size have changed as well.
        nsb = purifdua_scan(&x, nz, sbas);
        purifdua_blockreduce(&x, &nz, nsb, sbas, restsize, rest);
        nsb = purifdua_scan(&x, nz, sbas);
        purifdua_triangularize(&x, 1, nz, &nsb, sbas, restsize, rest, drestsize, drest);
      }
    }
    changed = true;
    banner("Null block", true, t0);
  } else {
    std::fill(cnt, cnt + mm, 0);
  }
  if (info->resp == 0 && info->prosta == 0) {
    nz = m;
    nsb = purifdua_scan(&x, m, sbas);
    if (nsb > kListMax) {
      purifdua_blockreduce(&x, &nz, nsb, sbas, restsize, rest);
      purifdua_triangularize(&x, 0, nz, &nsb, sbas, restsize, rest, drestsize, drest);
      // The pass above left the basis split into blocks, so the final problem starts from the full
      // size again.
      nz = m;
      changed = true;
    }
  }
  if (info->resp == 0 && info->prosta == 0) {
    const double t0 = now();
    banner("Final problem", false, t0);
    if (loglevel >= 3) {
      labelstr(sys, "Blkred.", "");
      labelint(sys, "dim(B)", nz);
      labelint(sys, "|sbas|", nsb);
      sysenv_printf(sys, "\n");
    }
    // changed means that the factor no longer matches the header. If it stays false and the block
    // is the whole basis, the existing factor goes into the loop without refactoring.
    changed = changed || !ludat_isfactored(o);
    if (nsb > kListMax) {
      purifdua_blockreduce(&x, &nz, nsb, sbas, restsize, rest);
      purifdua_insertsingletons(&x, nz, restsize, rest);
      changed = true;
    }
    if (nz <= 0) nsb = 0;  // nothing the listed variables need
    if (info->resp == 0 && info->prosta == 0 && nz > 0 && (nz < m || changed)) {
      // For the whole basis the natural order is restored, so that place and position agree.
      if (nz == m)
        for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
      alignblock(&x, nz);
      info->resp = factorblock(&x, nz, restsize, rest, drestsize, drest);
      // The factorization may have put artificials into the basis, so the earlier list no longer
      // holds.
      if (info->resp == 0) nsb = purifdua_scan(&x, nz, sbas);
    }
    if (info->resp == 0 && info->prosta == 0 && nsb > 0)
      purifdua_pivotloop(100.0, &x, nz, nsb, sbas, restsize, rest, drestsize, drest);
    banner("Final problem", true, t0);
  }
  if (info->resp == 0 && info->prosta == 0) {
    bool identity = true;
    for (int32_t i = 0; i < m && identity; ++i) identity = iinv[i] == i;
    // The LU may hold a single block or another place order. purifdua_correctduals reads it by
    // position, so anything but a full factor in natural order is rebuilt first.
    changed = changed || !ludat_isfactored(o) || nz < m || !identity;
    for (int32_t i = 0; i < m; ++i) iinv[i] = inew[i] = i;
    if (changed) {
      int32_t wi = 0, wr = 0, nart = 0;
      lufac_worksize(m, m, &wi, &wr);
      info->resp = pivlpext_refactor(sys, loglevel > 1, m, m, n, nullptr, nullptr, acol, basis,
                                     nullptr, oskx, nullptr, xx, xb, nullptr, 0, o, &nart,
                                     std::min<int64_t>(wi, restsize), rest,
                                     std::min<int64_t>(wr, drestsize), drest);
      purif_printlunorms(sys, param, 10, o);
      if (nart > 0) purifcle_restorekeys(m, n, nullptr, iskx, nullptr, oskx);
      std::fill(drest, drest + std::min<int64_t>(wr, drestsize), 0.0);
    }
  }
  if (info->resp == 0 && info->prosta == 0 && finalcheck) {
    // Steps can leave small values on columns that were inside their bounds. They are reset to
    // exactly 0, and the correction then fits yout to these reduced costs.
    for (int32_t j = 0; j < n; ++j)
      if (iskx[j] == KVR_SK_BAS || iskx[j] == KVR_SK_SUPBAS) d[j] = 0.0;
    purifdua_correctduals(param->tols, sys, m, acol, c, basis, d, yout, o, drestsize, drest);
    prf_duainflp(sys, param, m, n, c, cfix, arow, acol, bkc, blc, buc, bkx, blx, bux, basis,
                 nullptr, oskx, yout, info, drestsize, drest);
  }
  info->duitertot += info->duiter;
  info->dumovestot += info->dumoves;
  // Header entries were exchanged on the way without their xb values, so xb is filled from the
  // final header, with 0 for an artificial.
  if (xb)
    for (int32_t k = 0; k < m; ++k) xb[k] = basis[k].vt == PURIF_VT_COL ? xx[basis[k].j] : 0.0;
  if (loglevel >= 3) {
    char text[OPTDAT_RESTEXTLEN + 16], name[OPTDAT_PROSTANAMELEN + 16];
    sysenv_printf(sys, "%-14s: %-s\n", "Solver Status", optdat_restext(info->resp, text));
    optdat_prostaname(info->prosta, name);
    sysenv_printf(sys, "%-14s: %-s\n", "Problem Status", name);
  }
  purifext_printlustats(sys, param, o, 2);
  sysenv_printend(sys, "Dual", 1, loglevel, nullptr);
  info->dutend = now();
  if (cb) {
    // The end event is sent after a failure as well, but its answer counts only when no response
    // is set yet.
    const int32_t a = cb(cbdata, PURIF_EV_DUALEND, info);
    if (info->resp == 0) info->resp = a;
  }
}
