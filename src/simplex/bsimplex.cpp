// The simplex basis object: list, factor, stored columns and weights.
#include "simplex/bsimplex.h"

#include <algorithm>
#include <cmath>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/lucond.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplex/simplex.h"
#include "simplex/usimplexfac.h"

static const char *const kSrc = "src/simplex/bsimplex";

namespace {

// Column j of A as its length and arrays; no entries for j outside A.
inline int32_t column(const spmat *A, int32_t j, const int32_t **sub, const double **val) {
  if (j < 0 || j >= A->nvec) return 0;
  const int64_t b = A->ptrb[j];
  *sub = A->sub + b;
  *val = A->val + b;
  return static_cast<int32_t>(A->ptre[j] - b);
}

inline bool isbasic(int32_t e, int32_t m, int32_t numvar, const int32_t *skc, const int32_t *skx) {
  if (e < 0) return false;
  if (e < m) return skc[e] == SIMPLEX_SK_BS;
  if (e < m + numvar) return skx[e - m] == SIMPLEX_SK_BS;
  return false;
}

// The list step: compares the list with the keys and, when bnumcon is
// given, rebuilds it when they differ or finds the surplus basic keys when
// they agree. True when the list changed.
bool basisfromkeys(bsimplex *o, int32_t m, int32_t numvar, int32_t fixextra, int32_t *skc,
                   int32_t *skx, int32_t *bnumcon, int32_t *iwork, int32_t *r) {
  if (bnumcon) *bnumcon = 0;
  if (m < 1 || !skc || (numvar > 0 && !skx)) return false;
  bool same = o->basisdim == m;
  for (int32_t i = 0; same && i < m; ++i) same = isbasic(o->basis[i], m, numvar, skc, skx);
  if (!bnumcon) return !same;
  // A basic key that the list has no room for (or, for an unchanged list,
  // that it does not hold) is a surplus key.
  auto surplus = [&](int32_t *key) {
    if (fixextra)
      *key = SIMPLEX_SK_SB;
    else
      *r = SIMPLEX_SURPLUS;
  };
  if (same) {
    *bnumcon = o->basisdim;
    // The surplus keys number the basic keys less the distinct entries of
    // the list (all of which are basic); only when there are some is every
    // key looked up in the marked list.
    int32_t distinct = 0, basic = 0;
    for (int32_t i = 0; i < m; ++i) iwork[o->basis[i]] = 0;
    for (int32_t i = 0; i < m; ++i) {
      if (iwork[o->basis[i]]) continue;
      iwork[o->basis[i]] = 1;
      ++distinct;
    }
    for (int32_t i = 0; i < m; ++i) iwork[o->basis[i]] = 0;
    for (int32_t i = 0; i < m; ++i) basic += skc[i] == SIMPLEX_SK_BS;
    for (int32_t j = 0; j < numvar; ++j) basic += skx[j] == SIMPLEX_SK_BS;
    if (basic == distinct) return false;
    const int32_t total = m + numvar;
    ivector_fill(total, 0, iwork);
    for (int32_t i = 0; i < m; ++i) iwork[o->basis[i]] = 1;
    for (int32_t i = 0; i < m && *r == 0; ++i)
      if (skc[i] == SIMPLEX_SK_BS && !iwork[i]) surplus(&skc[i]);
    for (int32_t j = 0; j < numvar && *r == 0; ++j)
      if (skx[j] == SIMPLEX_SK_BS && !iwork[m + j]) surplus(&skx[j]);
    ivector_fill(total, 0, iwork);
    return false;
  }
  // The list of m constraints holds m entries; a key past them is surplus
  // even when the object has room for more.
  const int32_t room = std::min(m, o->maxdim);
  int32_t placed = 0;
  for (int32_t i = 0; i < m && *r == 0; ++i)
    if (skc[i] == SIMPLEX_SK_BS) {
      if (placed < room)
        o->basis[placed++] = i;
      else
        surplus(&skc[i]);
    }
  for (int32_t j = 0; j < numvar && *r == 0; ++j)
    if (skx[j] == SIMPLEX_SK_BS) {
      if (placed < room)
        o->basis[placed++] = m + j;
      else
        surplus(&skx[j]);
    }
  o->basisdim = std::min(placed, m);
  *bnumcon = placed;
  ludat_invalidate(o->factor);
  return true;
}

// Does the stored column of position i equal column j of A, entry for
// entry with exactly equal values? The entries are compared in place when
// they stand in the order they were stored, else as sets of (row, value)
// through a scatter by row into dwork, with the rows marked in iwork (both
// zero again on return; iwork's first m entries are cleared before the
// first use).
bool samecolumn(const bsimplex *o, int32_t i, const spmat *A, int32_t j, int32_t m,
                int32_t *iwork, double *dwork, bool *marksclear) {
  const int32_t b = o->colptr[i], len = o->colptr[i + 1] - b;
  const int32_t *sub = nullptr;
  const double *val = nullptr;
  if (column(A, j, &sub, &val) != len) return false;
  const int32_t *ssub = o->colsub + b;
  const double *sval = o->colval + b;
  bool inorder = true;
  for (int32_t p = 0; inorder && p < len; ++p) inorder = ssub[p] == sub[p] && sval[p] == val[p];
  if (inorder) return true;
  for (int32_t p = 0; p < len; ++p)
    if (ssub[p] < 0 || ssub[p] >= m) return false;
  if (!*marksclear) {
    ivector_fill(m, 0, iwork);
    *marksclear = true;
  }
  for (int32_t p = 0; p < len; ++p) {
    dwork[ssub[p]] = sval[p];
    iwork[ssub[p]] = 1;
  }
  bool same = true;
  for (int32_t p = 0; same && p < len; ++p) {
    const int32_t row = sub[p];
    same = row >= 0 && row < m && iwork[row] && dwork[row] == val[p];
  }
  for (int32_t p = 0; p < len; ++p) {
    dwork[ssub[p]] = 0.0;
    iwork[ssub[p]] = 0;
  }
  return same;
}

// Does the stored factor still belong to the list of m entries and to A?
// When not, the LU is invalidated and, with lu_verify >= 2, the list is
// refactored (its result into *r unless *r already holds a failure).
// Answers 1 when the stored factor was good.
int32_t verifyfactor(int32_t deblev, bsimplex *o, int32_t m, int32_t numvar, const spmat *A,
                     int32_t lu_verify, int64_t isupply, int32_t *iwork, int64_t dsupply,
                     double *dwork, int32_t *r) {
  sysenv *sys = o->sys;
  if (deblev) sysenv_printf(sys, "%s(%d): lu_verify: %d deblev: %d\n", kSrc, __LINE__, lu_verify,
                            deblev);
  if (!o->factor || lu_verify <= 0) return 0;
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m), static_cast<uint64_t>(isupply));
  sysenv_checkspace(sys, kSrc, __LINE__, static_cast<uint64_t>(m), static_cast<uint64_t>(dsupply));
  bool ok = ludat_isfactored(o->factor);
  if (deblev) sysenv_printf(sys, "First LU check: %d numcon: %d\n", ok ? 1 : 0, m);
  if (ok) {
    bool marksclear = false;
    for (int32_t i = 0; ok && i < m; ++i) {
      const int32_t e = o->basis[i];
      if (e < m) continue;
      ok = e < m + numvar && samecolumn(o, i, A, e - m, m, iwork, dwork, &marksclear);
    }
    if (deblev) sysenv_printf(sys, "Second LU check: %d lu_verify: %d\n", ok ? 1 : 0, lu_verify);
  }
  if (ok) return 1;
  ludat_invalidate(o->factor);
  if (lu_verify < 2) return 0;
  // A surplus-key failure stands: the caller's keys still hold it.
  if (*r != 0) return 0;
  int32_t code = usimplex_factor(sys, m, numvar, A, o->basis, o->factor, 0, nullptr, 0, nullptr);
  int32_t rank = 0;
  if (m > 0) lufac_getrank(o->factor, &rank);
  if (deblev) sysenv_printf(sys, "done. r: %d rank: %d (numcon: %d)\n", code, rank, m);
  if (code != 0 || rank != o->basisdim) {
    ludat_invalidate(o->factor);
    // A memory shortage stays one; every other failure means a singular basis.
    *r = code == SIMPLEX_NOMEM ? SIMPLEX_NOMEM : SIMPLEX_SINGULAR;
  } else {
    *r = bsimplex_updatebasis(deblev, o, m, A, 1);
  }
  return 0;
}

}  // namespace

bsimplex *bsimplex_create(sysenv *sys, const simplex_param *param, int32_t m) {
  sysenv_assert(sys, kSrc, __LINE__, m >= 0);
  bsimplex *o = sysenv_callocn<bsimplex>(sys, kSrc, __LINE__, 1);
  if (!o) return nullptr;
  o->sys = sys;
  o->maxdim = m;
  o->weightskind = 2;
  const size_t n = static_cast<size_t>(m);
  bool ok = true;
  if (m > 0) {
    o->basis = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n);
    o->weights = sysenv_callocn<double>(sys, kSrc, __LINE__, n);
    ok = o->basis && o->weights;
  }
  o->colptr = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, n + 1);
  ok = ok && o->colptr && ludat_create(sys, m, m, &o->factor) == 0;
  if (!ok) {
    bsimplex_free(&o);
    return nullptr;
  }
  ludat_settol(o->factor, LU_TOL_RELPIV, param->tolabspiv);
  if (param->timinglevel) ludat_settiming(o->factor, 1);
  return o;
}

void bsimplex_free(bsimplex **object) {
  if (!object || !*object) return;
  bsimplex *o = *object;
  sysenv *sys = o->sys;
  sysenv_free(sys, kSrc, __LINE__, o->basis);
  sysenv_free(sys, kSrc, __LINE__, o->colptr);
  sysenv_free(sys, kSrc, __LINE__, o->colsub);
  sysenv_free(sys, kSrc, __LINE__, o->colval);
  sysenv_free(sys, kSrc, __LINE__, o->weights);
  ludat_free(&o->factor);
  sysenv_free(sys, kSrc, __LINE__, o);
  *object = nullptr;
}

int32_t bsimplex_getbasisdim(const bsimplex *object) { return object->basisdim; }
int32_t *bsimplex_getbasis(bsimplex *object) { return object->basis; }
lu *bsimplex_getlu(bsimplex *object) { return object->factor; }

int32_t bsimplex_factorbasis(int32_t deblev, int32_t lutiming, bsimplex *o, int32_t lu_verify,
                             int32_t fixextra, int32_t newdim, int32_t numcon, int32_t numvar,
                             const spmat *A, int32_t *skc, int32_t *skx, int32_t *bnumcon,
                             int32_t **basis, lu **luout, int64_t isupply, int32_t *iwork,
                             int64_t dsupply, double *dwork) {
  sysenv *sys = o->sys;
  sysenv_checkspace(sys, kSrc, __LINE__,
                    static_cast<uint64_t>(numcon) + static_cast<uint64_t>(numvar),
                    static_cast<uint64_t>(isupply));
  int32_t r = 0;
  bool keep = o->weightsvalid != 0, rowsadded = false;

  // Growth: every new array is made before any old one is let go, so that a
  // shortage leaves the object as it was.
  if (o->maxdim < numcon) {
    const int32_t dim = std::max(newdim, numcon);
    const size_t nd = static_cast<size_t>(dim);
    double *weights = sysenv_callocn<double>(sys, kSrc, __LINE__, nd);
    int32_t *list = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nd);
    int32_t *colptr = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nd + 1);
    lu *fresh = nullptr;
    if (weights && list && colptr && ludat_create(sys, dim, dim, &fresh) == 0) {
      sysenv_assert(sys, kSrc, __LINE__,
                    ludat_setncol(fresh, numcon) == 0 && ludat_setnrow(fresh, numcon) == 0);
      ludat_settiming(fresh, lutiming);
      // The object's pivot threshold carries over to the larger factor.
      ludat_settol(fresh, LU_TOL_RELPIV, ludat_gettol(o->factor, LU_TOL_RELPIV));
    } else {
      sysenv_free(sys, kSrc, __LINE__, weights);
      sysenv_free(sys, kSrc, __LINE__, list);
      sysenv_free(sys, kSrc, __LINE__, colptr);
      ludat_free(&fresh);
      return SIMPLEX_NOMEM;
    }
    if (o->weightsvalid) {
      rvector_copy(o->basisdim, o->weights, weights);
      rvector_fill(dim - o->basisdim, weights + o->basisdim, 1.0);
    }
    ivector_copy(o->basisdim, o->basis, list);
    sysenv_free(sys, kSrc, __LINE__, o->weights);
    sysenv_free(sys, kSrc, __LINE__, o->basis);
    sysenv_free(sys, kSrc, __LINE__, o->colptr);
    ludat_free(&o->factor);
    o->weights = weights;
    o->basis = list;
    o->colptr = colptr;
    o->factor = fresh;
    o->maxdim = dim;
  }

  // A size change: the weights survive only rows added as basic logicals to
  // a list that agrees with the keys and whose factor verifies.
  if (o->basisdim != numcon) {
    if (o->weightsvalid && o->basisdim < numcon) {
      if (deblev) sysenv_printf(sys, "Basis dim is larger: %d numcon: %d\n", o->basisdim, numcon);
      rowsadded = true;
      const int32_t old = o->basisdim;
      bool ok = true;
      for (int32_t i = old; ok && skc && i < numcon; ++i) ok = skc[i] == SIMPLEX_SK_BS;
      // Without keys to compare with, the list counts as agreeing.
      const bool keys = skc && (numvar == 0 || skx);
      for (int32_t i = 0; ok && keys && i < old; ++i)
        ok = isbasic(o->basis[i], old, numvar, skc, skx);
      int32_t unused = 0;
      keep = ok && verifyfactor(deblev, o, old, numvar, A, 1, isupply, iwork, dsupply, dwork,
                                &unused) == 1;
    } else {
      keep = false;
    }
    if (ludat_setncol(o->factor, numcon) != 0 || ludat_setnrow(o->factor, numcon) != 0)
      return SIMPLEX_LUFAIL;
    o->basisdim = 0;
  }

  const bool changed = basisfromkeys(o, numcon, numvar, fixextra, skc, skx, bnumcon, iwork, &r);
  const int32_t luisok =
      verifyfactor(deblev, o, numcon, numvar, A, lu_verify, isupply, iwork, dsupply, dwork, &r);
  if (deblev) sysenv_printf(sys, "luisok : %d ", luisok);
  if (basis) *basis = o->basis;
  if (luout) *luout = o->factor;
  if (deblev) {
    sysenv_printf(sys, "r: %d numcon: %d", r, numcon);
    if (bnumcon) sysenv_printf(sys, " bnumcon: %d", *bnumcon);
    sysenv_printf(sys, "\n");
  }
  if (!keep || (!rowsadded && changed)) o->weightsvalid = 0;
  return r;
}

int32_t bsimplex_updatebasis(int32_t deblev, bsimplex *o, int32_t m, const spmat *A,
                             int32_t luisok) {
  sysenv_assert(nullptr, kSrc, __LINE__, o != nullptr);
  sysenv *sys = o->sys;
  sysenv_assert(sys, kSrc, __LINE__, o->maxdim >= m);
  if (deblev) sysenv_printf(sys, "%s(%d): Update basis luisok: %d\n", kSrc, __LINE__, luisok);
  o->basisdim = m;
  if (!luisok || !o->colptr) {
    sysenv_assert(sys, kSrc, __LINE__, o->factor != nullptr);
    if (!luisok) ludat_invalidate(o->factor);
    return 0;
  }
  int64_t need = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t *sub = nullptr;
    const double *val = nullptr;
    if (o->basis[i] >= m) need += column(A, o->basis[i] - m, &sub, &val);
  }
  if (need > o->colcap) {
    sysenv_free(sys, kSrc, __LINE__, o->colsub);
    sysenv_free(sys, kSrc, __LINE__, o->colval);
    o->colsub = nullptr;
    o->colval = nullptr;
    o->colcap = 0;
    const int64_t cap = need + need / 5 + 1;
    if (cap <= INT32_MAX) {
      // Not zeroed: only the stored ranges below are ever read.
      o->colsub = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(cap));
      o->colval = sysenv_allocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(cap));
    }
    if (!o->colsub || !o->colval) {
      sysenv_free(sys, kSrc, __LINE__, o->colsub);
      sysenv_free(sys, kSrc, __LINE__, o->colval);
      o->colsub = nullptr;
      o->colval = nullptr;
      // No position may point into the freed columns.
      ivector_fill(o->maxdim + 1, 0, o->colptr);
      return SIMPLEX_NOMEM;
    }
    o->colcap = static_cast<int32_t>(cap);
  }
  o->colptr[0] = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t *sub = nullptr;
    const double *val = nullptr;
    const int32_t len = o->basis[i] >= m ? column(A, o->basis[i] - m, &sub, &val) : 0;
    ivector_copy(len, sub, o->colsub + o->colptr[i]);
    rvector_copy(len, val, o->colval + o->colptr[i]);
    o->colptr[i + 1] = o->colptr[i] + len;
  }
  return 0;
}

int32_t bsimplex_remapbasis(bsimplex *o, int32_t m, int32_t nvar, int32_t marker,
                            const int32_t *rowmap, const int32_t *colmap) {
  if (o->basisdim != m) {
    o->basisdim = 0;
    return 0;
  }
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = o->basis[k];
    int32_t to = m + marker;
    if (e >= 0 && e < m) {
      if (rowmap[e] >= 0 && rowmap[e] < m) to = rowmap[e];
    } else if (e >= m && e < m + nvar) {
      if (colmap[e - m] >= 0) to = m + colmap[e - m];
    }
    o->basis[k] = to;
  }
  return 0;
}

void bsimplex_saveweights(bsimplex *o, int32_t kind, int32_t m, const double *roww,
                          const double *colw) {
  if (!o) return;
  o->weightsvalid = 1;
  o->weightskind = kind;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t e = o->basis[i];
    o->weights[i] = e < m ? roww[e] : colw[e - m];
  }
}

int32_t bsimplex_restoreweights(sysenv *sys, bsimplex *o, int32_t m, int32_t nvar, double *roww,
                                double *colw) {
  if (!o) return 0;
  if (!o->weightsvalid) {
    bsimplex_dropweights(o);
    return 0;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t e = o->basis[i];
    if (e < m) {
      roww[e] = o->weights[i];
    } else {
      sysenv_assert(sys, kSrc, __LINE__, e < m + nvar);
      colw[e - m] = o->weights[i];
    }
  }
  return 1;
}

void bsimplex_dropweights(bsimplex *o) {
  if (o) o->weightsvalid = 0;
}

int32_t bsimplex_normest(sysenv *sys, int32_t m, const spmat *A, const int32_t *basis,
                         double *est, double *y, int64_t worksize, double *work) {
  if (m == 0) {
    *est = 0.0;
    return 0;
  }
  sysenv_assert(sys, kSrc, __LINE__, worksize >= 2 * static_cast<int64_t>(m));
  double *x = work, *z = work + m;
  rvector_zero(m, z);
  rvector_fill(m, x, 1.0 / m);
  double prev = 0.0, e = 0.0;
  for (int32_t t = 0;;) {
    // y = B x
    rvector_zero(m, y);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t b = basis[i];
      if (b < m)
        y[b] -= x[i];
      else if (b - m < A->nvec)
        spmat_axpyvec(A, b - m, y, x[i]);
    }
    e = rvector_asum(m, y);
    bool changed = false;
    for (int32_t i = 0; i < m; ++i) {
      const double s = y[i] > 0.0 ? 1.0 : (y[i] < 0.0 ? -1.0 : 0.0);
      if (s != z[i]) changed = true;
      z[i] = s;
    }
    if (e <= prev || !changed) break;
    // x = B' z
    for (int32_t i = 0; i < m; ++i) {
      const int32_t b = basis[i];
      x[i] = b < m ? -z[b] : (b - m < A->nvec ? spmat_dotvec(A, b - m, z) : 0.0);
    }
    int32_t j = 0;
    for (int32_t i = 1; i < m; ++i)
      if (std::fabs(x[i]) > std::fabs(x[j])) j = i;
    if (!(std::fabs(x[j]) > e || t == 0)) break;
    rvector_zero(m, x);
    x[j] = 1.0;
    ++t;
    prev = e;
    if (t == 5) break;
  }
  *est = e;
  return 0;
}

int32_t bsimplex_invnormest(lu *o, double *est, double *x, int64_t worksize, double *work) {
  *est = -1.0;
  if (ludat_getnrow(o) == 0 && ludat_getncol(o) == 0) {
    *est = 1.0;
    return 0;
  }
  const int32_t code = lucond_estimate(o, est, x, worksize, work);
  if (code == 18) return SIMPLEX_CONDOVERFLOW;
  sysenv_assert(o->sys, kSrc, __LINE__, code == 0);
  return 0;
}

int32_t bsimplex_condest(sysenv *sys, lu *o, int32_t m, const int32_t *basis, const spmat *A,
                         double *normB, double *normBinv, int64_t worksize, double *work) {
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * static_cast<uint64_t>(m),
                    static_cast<uint64_t>(worksize));
  const int32_t r = bsimplex_invnormest(o, normBinv, work, worksize - m, work + m);
  if (r != 0) return r;
  return bsimplex_normest(sys, m, A, basis, normB, work, worksize - m, work + m);
}
