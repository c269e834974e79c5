// The dual of a working problem: formation, compaction, size estimate and
// release.
#include "simplex/dualize.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "simplex/simplex.h"
#include "simplex/simplexobj.h"
#include "simplex/usimplex.h"

// Builds the dual as a minimisation with the objective's sign reversed. Its columns are the row
// duals y, the duals of the lower and upper row bounds, then those of the lower and upper variable
// bounds; its rows are the n variables followed by the m rows. dualize_form always lays out this
// full problem first. The compact method then folds bound duals into bounds and row costs, numbers
// what is kept through maps, and cuts Dc out of D. The dualizer borrows the caller's arrays and
// owns its own, which dualize_free releases, also after a failure midway.
static const char *const kSrc = "src/simplex/dualize";

// The size is judged from the bound keys alone, without forming anything. A zero compactflag
// counts the compacted problem, any other value the full one, for which nfixed is reported as 0.
void dualize_getsize(sysenv *sys, int32_t compactflag, int32_t m, int32_t n, int32_t *nfixed,
                     const spmat *A, const int32_t *bkc, const int32_t *bkx, int32_t *dualrows,
                     int32_t *dualcols, int64_t *dualnnz, int64_t *nnzA, int64_t isupply,
                     int32_t * /*iwork*/) {
  sysenv_assert(sys, kSrc, __LINE__, isupply >= m);
  int32_t rows = m + n, cols = 3 * m + 2 * n, fixed = 0;
  if (!compactflag) {
    // A row that is not ranged loses its dual row and both its bound duals, leaving y_i. With m =
    // 2, n = 3, one ranged row and three variables with only a lower bound, 5 rows and 12 columns
    // shrink to 4 rows and 4 columns.
    for (int32_t i = 0; i < m; ++i)
      if (bkc[i] != SIMPLEX_BK_RA) rows -= 1, cols -= 2;
    for (int32_t j = 0; j < n; ++j) {
      cols -= bkx[j] == SIMPLEX_BK_RA ? 1 : 2;
      if (bkx[j] == SIMPLEX_BK_FX) ++fixed;
    }
  }
  if (nfixed) *nfixed = fixed;
  const int64_t nz = A ? spmat_getnnz(A) : 0;
  *dualrows = rows;
  *dualcols = cols;
  *nnzA = nz;
  *dualnnz = nz + cols;
}

void dualize_free(dualizer **dual) {
  if (!dual || !*dual) return;
  dualizer *d = *dual;
  // The environment must be read out first, since it is still needed to release d itself.
  sysenv *sys = d->sys;
  // D is a wrapper around dptrb, dsub and dval, so the matrices go before the arrays.
  spmat_free(&d->Dct);
  spmat_free(&d->Dc);
  spmat_free(&d->Dt);
  spmat_free(&d->D);
  // At is released only if dualize_form made the transpose itself; a transpose passed in stays
  // with the caller.
  if (d->ownat) spmat_free(&d->At);
  for (void *p : {static_cast<void *>(d->dptrb), static_cast<void *>(d->dsub),
                  static_cast<void *>(d->dval), static_cast<void *>(d->remcol),
                  static_cast<void *>(d->remrow), static_cast<void *>(d->remval),
                  static_cast<void *>(d->iblock), static_cast<void *>(d->dblock)})
    if (p) sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, d);
  *dual = nullptr;
}

namespace {

// The fixed key is also the mark by which ordermap later drops the column from the compact
// problem.
void fixcolumn(dualizer *d, int32_t k) {
  d->dbkx[k] = SIMPLEX_BK_FX;
  d->dblx[k] = d->dbux[k] = 0.0;
  d->dskx[k] = SIMPLEX_SK_FX;
}

// Method 0: fold the bound duals into the bounds of y and of the dual rows.
void compactbounds(dualizer *d) {
  const int32_t m = d->m, n = d->n;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t yl = m + i, yu = 2 * m + i, row = n + i;
    // boundcol has fixed the dual of each bound the primal row lacks, so these keys tell which
    // sides exist.
    const bool lo = d->dbkx[yl] != SIMPLEX_BK_FX, up = d->dbkx[yu] != SIMPLEX_BK_FX;
    if (!lo && !up) {
      // A free row still prices its activity: y_i = -cc_i (0 without a cost).
      fixcolumn(d, i);
      // This must follow fixcolumn, which sets the value to zero. A nonzero value is carried into
      // the dual rows when the removed entries are processed in dualize_form.
      d->dblx[i] = d->dbux[i] = -d->cc[i];
      d->dbkc[row] = SIMPLEX_BK_FR;
      d->dskc[row] = SIMPLEX_SK_SB;
    } else if (up && !lo) {
      // Dual row n+i reads -y - su = cc, so su = -cc - y is replaced and su >= 0 becomes y <= -cc.
      // With cc = 1 and an upper bound of 4, the cost 4 su turns into -4 y - 4: dc[i] is -4, the
      // bound on y is -1 and the shift is -4.
      d->dc[i] -= d->dc[yu];
      d->dbkx[i] = SIMPLEX_BK_UP;
      d->dbux[i] = -d->cc[i];
      d->dshift += d->cc[i] * d->dc[i];
      fixcolumn(d, yu);
      d->dbkc[row] = SIMPLEX_BK_FR;
    } else if (lo && !up) {
      // The mirrored case: sl = cc + y, so sl >= 0 becomes y >= -cc. The shift below uses dc[i]
      // after this addition, so the order matters.
      d->dc[i] += d->dc[yl];
      d->dbkx[i] = SIMPLEX_BK_LO;
      d->dblx[i] = -d->cc[i];
      d->dshift += d->cc[i] * d->dc[i];
      fixcolumn(d, yl);
      d->dbkc[row] = SIMPLEX_BK_FR;
    } else if (d->dc[yl] == -d->dc[yu]) {
      // Equal bounds make the cost depend only on sl - su = cc + y, which may have either sign, so
      // y stays free. A truly ranged row matches no branch and keeps its dual row and all three
      // columns.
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
      // Here su is the surplus of dual row j over c_j, so the row becomes an inequality and the
      // cost of su becomes a row cost plus a constant. For bounds [1, 5] and c_j = 2 the row must
      // be at least 2, its cost is 5, the shift falls by 10, and sl stays a column with cost -1.
      fixcolumn(d, su);
      d->dbkc[j] = SIMPLEX_BK_LO;
      d->dcc[j] = d->bux[j];
      d->dc[su] = 0.0;
      d->dshift -= d->c[j] * d->bux[j];
    } else if (bk == SIMPLEX_BK_LO) {
      // With only a lower bound, sl is the slack below c_j, so the row gets an upper limit
      // instead. A free variable enters neither branch and its row stays an equality.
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
  int32_t front = 0, back = count - 1;
  // map leads from old to new positions and inv back. With entries 0 and 2 of four removed, map is
  // 3, 0, 2, 1 and the return value, the number kept, is 2.
  for (int32_t k = 0; k < count; ++k) map[k] = key[k] == removedkey ? back-- : front++;
  for (int32_t k = 0; k < count; ++k) inv[map[k]] = k;
  return front;
}

}  // namespace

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
  auto *d = sysenv_callocn<dualizer>(sys, kSrc, __LINE__, 1);
  if (!d) return 1;
  d->sys = sys;
  *dual = d;
  // *dual is already set and the structure started zeroed, so a partly built dualizer can be
  // released here; the caller then finds a null pointer and the result 1.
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
  // The full matrix needs nnzA + 3m + 2n entries: A once, a -1 for each y and one entry for each
  // bound dual.
  const int64_t cap = nnzA + 4 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  // These factors must cover the carving below, scratch included: a further array of length Mf or
  // Nf needs its factor raised, as carve does not check the end of the block.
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
  // Column starts and ends share one allocation, with the ends after Nf + 1 places.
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
  // The problem data are kept as pointers, not copied, so they must outlive the dualizer.
  d->bkc = bkc, d->skc = skc, d->blc = blc, d->buc = buc, d->cc = cc;
  d->bkx = bkx, d->skx = skx, d->blx = blx, d->bux = bux, d->c = c, d->cfix = cfix;
  d->rowwork = rowwork, d->xc = xc, d->xx = xx, d->y = y, d->slc = slc, d->suc = suc;
  d->slx = slx, d->sux = sux, d->roww = roww, d->colw = colw;
  d->Mfull = Mf, d->Nfull = Nf;
  std::fill(d->droww, d->droww + Mf, 1.0);
  std::fill(d->dcolw, d->dcolw + Nf, 1.0);
  d->dcfix = -cfix;
  d->dshift = 0.0;

  // Columns: bounds, keys and costs.
  auto boundcol = [d](int32_t k, bool has, double cost) {
    d->dbkx[k] = has ? SIMPLEX_BK_LO : SIMPLEX_BK_FX;
    d->dblx[k] = d->dbux[k] = 0.0;
    // A missing side gets cost zero, so whatever its bound array holds never reaches the
    // objective.
    d->dc[k] = has ? cost : 0.0;
  };
  for (int32_t i = 0; i < m; ++i) {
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
      // Row i of A, read from the transpose, becomes column y_i; its subscripts are primal
      // variables and thus dual rows below n.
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
    d->D = spmat_createwrap(sys, A->menv, std::max(Nf, 1), std::max(Mf, 1), Nf, Mf, 0, cap + 1,
                            d->dptrb, d->dptre, d->dsub, d->dval);
    if (!d->D) return fail();
    // The entries were written straight into the arrays, so the wrapper is told here where the
    // used part ends.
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
    // The folding has to come before the maps, because it sets the free row keys and fixed column
    // keys that ordermap treats as removed.
    compactbounds(d);
    d->M = ordermap(Mf, d->dbkc, SIMPLEX_BK_FR, d->rowmap, d->rowinv);
    d->N = ordermap(Nf, d->dbkx, SIMPLEX_BK_FX, d->colmap, d->colinv);
    // Entries of removed columns, and of kept columns in removed rows.
    int64_t nr = 0;
    // These entries are stored in full numbering, which D keeps as well, while the vectors are
    // reordered further down.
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
      // A removed column still acts through its fixed value. Take y_i = -2 from a free row with
      // cost 2, an entry 3 in variable j, c_j = 5 and a lower bound of 1: the limit of dual row j
      // moves from 5 to 11 and dcfix changes by -6.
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
    // The vectors follow the same maps as Dc, and only now, since the loops above index them by
    // full numbers. The weights are all one and need no reordering.
    for (double *x : {d->dcc, d->dblc, d->dbuc, d->dxc, d->dy, d->dslc, d->dsuc})
      simplex_permutedouble(Mf, d->rowmap, x, ds);
    for (int32_t *x : {d->dbkc, d->dskc}) simplex_permuteint(Mf, d->rowmap, x, is);
    for (double *x : {d->dc, d->dblx, d->dbux, d->dxx, d->dslx, d->dsux})
      simplex_permutedouble(Nf, d->colmap, x, ds);
    for (int32_t *x : {d->dbkx, d->dskx}) simplex_permuteint(Nf, d->colmap, x, is);
  }
  // Set only once everything is in place, so a dualizer that failed midway never carries it.
  d->formed = 1;
  if (param->timinglevel) usimplex_timerstart(sys, param, info, 2, 34, &start);
  return 0;
}
