/*
 * Finishes an identified basis with the classic simplex. purifcle_clean copies the bounds, derives
 * bound duals from y, turns the basis header into integer codes, runs the caller's simplex on them
 * and turns the outcome back into header, xb and statuses. While the simplex runs, its events
 * arrive in purifcle_simplexcb, which writes counts, objectives and times into the shared
 * purif_info before the user's callback sees them. The other functions are small operations on
 * basis headers, status keys and the LU tolerance that keep no state of their own.
 */
#include "basic/purifcle.h"

#include <kovra.h>

#include <algorithm>
#include <cstring>

#include "basic/purifext.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "lu/ludat.h"

namespace {

const char *const kSrc = "src/basic/purifcle";

double now(sysenv *sys) {
  double t = 0.0;
  sysenv_gettime(sys, &t);
  return t;
}

int32_t event(purif_info *info, void *cbdata, purif_callback cb, int32_t code) {
  return cb ? cb(cbdata, code, info) : 0;
}

}  // namespace

// Integers: skc, codes and bkc2 take m each and bkx2 takes n. Doubles: six row arrays of m and
// four column arrays of n. The offsets in purifcle_clean must stay within these totals.
void purif_cleanworksize(int32_t m, int32_t n, int64_t *isize, int64_t *dsize) {
  *isize = 3 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  *dsize = 7 * static_cast<int64_t>(m) + 5 * static_cast<int64_t>(n);
}

// A nonzero answer to the start event, an iteration limit of 0 or an absent simplex leaves the
// basis header as it came; the end event is sent in these cases too. Otherwise basis, oskx, xx, xb
// and y are updated in place. The row bounds must be present and the input row keys absent, since
// rows are treated as equalities.
void purifcle_clean(double cf, sysenv *sys, const purif_context *ctx, const purif_param *param,
                    int32_t m, int32_t n, const double *c, spmat *arow, spmat *acol,
                    const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                    const double *blx, const double *bux, const int32_t *iskc,
                    const int32_t *iskx, purif_bas *basis, int32_t *oskc, int32_t *oskx,
                    double *xx, double *xb, double *y, lu **luptr, purif_info *info, void *cbdata,
                    purif_callback cb, int64_t isize, int32_t *iwork, int64_t dsize,
                    double *dwork) {
  (void)iskx;
  (void)oskc;
  const int32_t loglevel = param->loglevel;
  info->cltstart = now(sys);
  info->resp = event(info, cbdata, cb, PURIF_EV_CLEANSTART);
  if (info->resp == 0) {
    sysenv_printbegin(sys, "Purification clean", 1, loglevel);
    int64_t wi = 0, wd = 0;
    purif_cleanworksize(m, n, &wi, &wd);
    sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wi), static_cast<uint64_t>(isize));
    sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(wd), static_cast<uint64_t>(dsize));
    lu *o = *luptr;
    sysenv_assert(sys, kSrc, __LINE__, o && ludat_getnrow(o) == m);
    sysenv_assert(sys, kSrc, __LINE__, blc && buc && bkc && !iskc);

    // The problem copy the simplex starts from.
    int32_t *skc = iwork, *codes = iwork + m, *bkc2 = iwork + 2 * m, *bkx2 = iwork + 3 * m;
    double *cc = dwork, *blc2 = dwork + m, *buc2 = dwork + 2 * m, *xc = dwork + 3 * m;
    double *slc = dwork + 4 * m, *suc = dwork + 5 * m;
    double *blx2 = dwork + 6 * m, *bux2 = blx2 + n, *slx = bux2 + n, *sux = slx + n;
    std::fill(cc, cc + m, 0.0);
    std::copy(bkc, bkc + m, bkc2);
    std::copy(blc, blc + m, blc2);
    std::copy(buc, buc + m, buc2);
    // An equality row has its activity at the lower bound, so xc starts there and the row keys
    // start as FIX.
    std::copy(blc, blc + m, xc);
    std::fill(skc, skc + m, static_cast<int32_t>(KVR_SK_FIX));
    for (int32_t i = 0; i < m; ++i) {
      // Splits y into two nonnegative parts with slc - suc = y: y[i] = -2 gives slc 0 and suc 2.
      slc[i] = std::max(0.0, y[i]);
      suc[i] = std::max(0.0, -y[i]);
    }
    std::copy(bkx, bkx + n, bkx2);
    std::copy(blx, blx + n, blx2);
    std::copy(bux, bux + n, bux2);
    for (int32_t j = 0; j < n; ++j) {
      if (bkx[j] == KVR_BK_FX) xx[j] = blx[j];
      const double d = c[j] - spmat_dotvec(acol, j, y);
      // For the keys named here slx - sux equals d. A column at a bound puts the whole of d on
      // that bound's dual, whatever its sign: d = -0.5 gives slx = -0.5 for LOW, but slx = 0 and
      // sux = 0.5 for FIX.
      switch (oskx[j]) {
        case KVR_SK_BAS:
        case KVR_SK_SUPBAS:
        case KVR_SK_FIX:
          slx[j] = std::max(0.0, d);
          sux[j] = std::max(0.0, -d);
          break;
        case KVR_SK_LOW: slx[j] = d, sux[j] = 0.0; break;
        case KVR_SK_UPR: slx[j] = 0.0, sux[j] = -d; break;
        default: slx[j] = sux[j] = 0.0; break;
      }
    }
    if (loglevel != 0) {
      sysenv_printf(sys, "Checking solution\n");
      sysenv_printf(sys, "solution check not available\n");
    }
    if (param->maxiter > 0 && ctx && ctx->simplex) {
      int32_t *spare = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(m) + 1);
      double *xbs = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(m) + 1);
      if (!spare || !xbs) {
        info->resp = 1;
      } else {
        purif_simplexcall call{};
        call.maxiter = param->maxiter;
        call.logfreq = param->logfreq;
        call.tolx = param->tolx;
        call.tols = param->tols;
        call.tolpiv = param->tolapiv;
        const int32_t co = param->cleanoptimizer;
        call.optchoice = co == 1 || co == 2 || co == 3 ? co : 0;
        bool artificial = false;
        for (int32_t k = 0; k < m; ++k) {
          // With m = 5, column 2 becomes code 7 and the artificial of row 3 becomes code 3, the
          // same code its row variable would have.
          if (basis[k].vt == PURIF_VT_COL) {
            codes[k] = m + basis[k].j;
          } else {
            codes[k] = basis[k].j;
            if (basis[k].vt == PURIF_VT_ART) {
              skc[basis[k].j] = KVR_SK_BAS;
              artificial = true;
            }
          }
        }
        // The column of an artificial is +e_j and that of a row variable is -e_j, but the code
        // keeps only the row. A factor built with the artificial differs in that sign, so it is
        // invalidated before the simplex receives it.
        if (artificial) ludat_invalidate(o);
        if (loglevel != 0) {
          sysenv_printf(sys, "%s(%d): Checking solution second time\n", kSrc, __LINE__);
          sysenv_printf(sys, "solution check not available\n");
          purifext_printlustats(sys, param, o, 0);
        }
        purifcle_cbdata data{0, 0.0, param, info, cbdata, cb};
        call.m = m;
        call.n = n;
        call.cf = cf;
        call.cc = cc;
        call.c = c;
        call.acol = acol;
        call.arow = arow;
        call.bkc = bkc2;
        call.blc = blc2;
        call.buc = buc2;
        call.bkx = bkx2;
        call.blx = blx2;
        call.bux = bux2;
        call.basis = codes;
        call.xb = xbs;
        call.o = o;
        call.skc = skc;
        call.skx = oskx;
        call.xc = xc;
        call.xx = xx;
        call.y = y;
        call.slc = slc;
        call.suc = suc;
        call.slx = slx;
        call.sux = sux;
        call.cbdata = &data;
        call.progress = purifcle_simplexcb;
        ctx->simplex(ctx->simplexctx, &call);
        // A row code comes back as an artificial with value 0, even where a row variable stood
        // before.
        for (int32_t k = 0; k < m; ++k) {
          const int32_t code = codes[k];
          if (code < m) {
            basis[k] = {PURIF_VT_ART, code};
            xb[k] = 0.0;
          } else {
            basis[k] = {PURIF_VT_COL, code - m};
            xb[k] = xx[code - m];
          }
        }
        info->resp = call.resp;
        info->prosta = call.prosta;
        info->solsta = call.solsta;
        // The progress events have already stored counts here, so the larger of those and the
        // final ones is kept.
        info->cliterp = std::max(info->cliterp, call.stats.primaliter);
        info->cldegp = std::max(info->cldegp, call.stats.primaldegiter);
        info->cliterd = std::max(info->cliterd, call.stats.dualiter);
        info->cldegd = std::max(info->cldegd, call.stats.dualdegiter);
      }
      sysenv_free(sys, kSrc, __LINE__, spare);
      sysenv_free(sys, kSrc, __LINE__, xbs);
      *luptr = o;
      // The stages rely on arow and acol having equal contents, so the row copy is rebuilt from
      // the columns after the simplex has had both.
      if (arow) spmat_transpose(acol, nullptr, 0, 1, &arow);
    }
  }
  info->cltend = now(sys);
  const int32_t r = event(info, cbdata, cb, PURIF_EV_CLEANEND);
  // An earlier response takes precedence over the answer to the end event.
  if (info->resp == 0) info->resp = r;
  sysenv_printend(sys, "Purification clean", 1, loglevel, nullptr);
}

// Runs inside the simplex, so a nonzero answer of the user's callback travels back as the request
// to stop. An event outside the six handled ones goes on as CLEANOTHER with both ran flags 0. With
// st null the event is still forwarded, and the statistics in the record stay as they were.
int32_t purifcle_simplexcb(void *data, int32_t ev, const purif_simplexstats *st) {
  auto *d = static_cast<purifcle_cbdata *>(data);
  purif_info *info = d->info;
  info->clpran = info->cldran = 0;
  int32_t code = PURIF_EV_CLEANOTHER;
  const double w = d->param->wobj;
  double t = 0.0;
  auto primal = [&]() {
    if (d->flag == 0 && st) {
      info->cliterp = st->primaliter;
      info->cldegp = st->primaldegiter;
      info->clpran = 1;
      info->clpobj = st->primalobj * w;
      info->clpval = st->primalval;
    }
  };
  auto dual = [&]() {
    if (d->flag == 0 && st) {
      info->cliterd = st->dualiter;
      info->cldegd = st->dualdegiter;
      info->cldran = 1;
      info->cldobj = st->dualobj * w;
      info->cldval = d->dualshift + st->dualval;
    }
  };
  if (d->flag == 0) {
    switch (ev) {
      case 39:
        // Start and end get the same reading, so the duration shows as 0 until the end event
        // arrives.
        sysenv_gettime(nullptr, &t);
        info->clptstart = info->clptend = t;
        code = PURIF_EV_CLEANPRIMALSTART;
        break;
      case 42: primal(); code = PURIF_EV_CLEANPRIMALITER; break;
      case 44:
        sysenv_gettime(nullptr, &t);
        info->clptend = t;
        primal();
        code = PURIF_EV_CLEANPRIMALEND;
        break;
      case 45:
        sysenv_gettime(nullptr, &t);
        info->cldtstart = info->cldtend = t;
        code = PURIF_EV_CLEANDUALSTART;
        break;
      case 48: dual(); code = PURIF_EV_CLEANDUALITER; break;
      case 50:
        sysenv_gettime(nullptr, &t);
        info->cldtend = t;
        dual();
        code = PURIF_EV_CLEANDUALEND;
        break;
      default: break;
    }
  }
  return d->cb ? d->cb(d->cbdata, code, info) : 0;
}

// Used after a factorization has put artificials into the basis: a displaced column that was LOW
// in the interior point goes from SUPBAS back to LOW, while one that was SUPBAS there keeps that
// key.
void purifcle_restorekeys(int32_t, int32_t n, const int32_t *, const int32_t *iskx, int32_t *,
                          int32_t *oskx) {
  for (int32_t j = 0; j < n; ++j)
    if (oskx[j] == KVR_SK_SUPBAS && iskx[j] != KVR_SK_BAS && iskx[j] != KVR_SK_SUPBAS)
      oskx[j] = iskx[j];
}

// inew maps a row to its place, so the block is the rows at places 0 to nrowc - 1, and a new place
// order can change the count.
int32_t purifcle_countinblock(const spmat *acol, int32_t j, int32_t nrowc, const int32_t *inew) {
  int32_t c = 0;
  for (int64_t p = acol->ptrb[j]; p < acol->ptre[j]; ++p)
    if (inew[acol->sub[p]] < nrowc) ++c;
  return c;
}

// A swap puts one unit column on its own row for good, so the inner loop ends; a second unit
// column of the same row would swap forever and is fatal instead. Artificials of rows 2 and 0 at
// positions 0 and 2 need one swap. Only header entries move, not xb or marks kept by position.
void purifcle_alignunitcols(sysenv *sys, int32_t count, const int32_t *list, purif_bas *basis) {
  for (int32_t t = 0; t < count; ++t) {
    const int32_t k = list[t];
    for (;;) {
      const purif_bas b = basis[k];
      if (b.vt == PURIF_VT_COL || b.j == k) break;
      const purif_bas &o = basis[b.j];
      if (o.vt != PURIF_VT_COL && o.j == b.j) sysenv_fatal(sys, kSrc, __LINE__, "Singular basis");
      std::swap(basis[k], basis[b.j]);
    }
  }
}

void purifcle_swapbasis(int32_t a, int32_t b, purif_bas *basis) { std::swap(basis[a], basis[b]); }

// counts is indexed by row, not by list place, and rows outside the list keep their old value.
// With count >= m the list is not read.
void purifcle_rowcounts(int32_t m, const spmat *arow, const int32_t *oskx, int32_t count,
                        const int32_t *rows, int32_t *counts) {
  const bool all = count >= m;
  const int32_t k = all ? m : count;
  for (int32_t t = 0; t < k; ++t) {
    const int32_t i = all ? t : rows[t];
    int32_t c = 0;
    for (int64_t p = arow->ptrb[i]; p < arow->ptre[i]; ++p)
      if (oskx[arow->sub[p]] != KVR_SK_FIX) ++c;
    counts[i] = c;
  }
}

// A tolerance of 0.01 goes to 0.1, 0.3 to 0.6 and 0.5 to 0.9.
void purifcle_raiserelpivtol(lu *o) {
  const double t = ludat_gettol(o, LU_TOL_RELPIV);
  if (t < 0.9) ludat_settol(o, LU_TOL_RELPIV, std::min(0.9, std::max(0.1, 2.0 * t)));
}
