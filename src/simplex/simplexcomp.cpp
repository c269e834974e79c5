// Compression of the simplex problem.
#include "simplex/simplexcomp.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "simplex/bsimplex.h"
#include "simplex/simplex.h"

static const char *const kSrc = "src/simplex/simplexcomp";

void simplex_freecompress(sysenv *sys, simplex_comp **record) {
  if (!record || !*record) return;
  simplex_comp *r = *record;
  for (void *p : {static_cast<void *>(r->rowmap), static_cast<void *>(r->colmap),
                  static_cast<void *>(r->savedcol), static_cast<void *>(r->savedrow),
                  static_cast<void *>(r->savedval), static_cast<void *>(r->boundrows),
                  static_cast<void *>(r->savedblc), static_cast<void *>(r->savedbuc),
                  static_cast<void *>(r->rowback), static_cast<void *>(r->colback),
                  static_cast<void *>(r->iscratch), static_cast<void *>(r->dscratch),
                  static_cast<void *>(r->costcols), static_cast<void *>(r->cx0),
                  static_cast<void *>(r->cxfolded)})
    if (p) sysenv_free(sys, kSrc, __LINE__, p);
  sysenv_free(sys, kSrc, __LINE__, r);
  *record = nullptr;
}

namespace {

// zero: the array is read before it is written (marks); every other one is
// filled before use.
template <typename T>
T *array(sysenv *sys, int64_t n, bool *failed, bool zero = false) {
  const size_t k = static_cast<size_t>(std::max<int64_t>(n, 1));
  T *p = zero ? sysenv_callocn<T>(sys, kSrc, __LINE__, k) : sysenv_allocn<T>(sys, kSrc, __LINE__, k);
  if (!p) *failed = true;
  return p;
}

// Calls fn(row, column, value) for every removed entry: from the saved
// triplets in in-place mode, from the unchanged matrix in copy mode.
template <typename Fn>
void eachremoved(const simplex_comp *r, const spmat *A, Fn fn) {
  if (r->copymode && r->numcon == r->numcon0) {
    // Every row kept: only the removed columns hold removed entries.
    for (int32_t j = 0; j < r->numvar0; ++j)
      if (r->colmap[j] >= r->numvar)
        for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s) fn(A->sub[s], j, A->val[s]);
  } else if (r->copymode) {
    for (int32_t j = 0; j < r->numvar0; ++j) {
      const bool col = r->colmap[j] >= r->numvar;
      for (int64_t s = A->ptrb[j]; s < A->ptre[j]; ++s)
        if (col || r->rowmap[A->sub[s]] >= r->numcon) fn(A->sub[s], j, A->val[s]);
    }
  } else {
    for (int64_t t = 0; t < r->nsaved; ++t) fn(r->savedrow[t], r->savedcol[t], r->savedval[t]);
  }
}

// a[map[i]] = a[i] (forward) or a[i] = a[map[i]] (back), in place. map
// sends the kept items, in order, to [0, nk) and the rest to [nk, n); back
// is its inverse and from the first kept place that moves (map is the
// identity before it). A kept item only moves down, so the forward pass
// fills [from, nk) upwards and the back pass empties it downwards; the
// items of [nk, n) wait in tmp.
template <typename T>
void permute(int32_t n, int32_t nk, int32_t from, const int32_t *back, T *a, T *tmp, bool fwd) {
  if (fwd) {
    for (int32_t p = nk; p < n; ++p) tmp[p - nk] = a[back[p]];
    for (int32_t k = from; k < nk; ++k) a[k] = a[back[k]];
    std::copy(tmp, tmp + (n - nk), a + nk);
  } else {
    std::copy(a + nk, a + n, tmp);
    for (int32_t k = nk - 1; k >= from; --k) a[back[k]] = a[k];
    for (int32_t p = nk; p < n; ++p) a[back[p]] = tmp[p - nk];
  }
}

// The first place of [0, nk) whose item moves.
int32_t firstmoved(int32_t nk, const int32_t *back) {
  int32_t k = 0;
  while (k < nk && back[k] == k) ++k;
  return k;
}

struct Arrays {
  double *cc, *cx;
  int32_t *bkc, *bkx, *skc, *skx;
  double *blc, *buc, *blx, *bux, *xc, *xx, *y, *slc, *suc, *slx, *sux;
};

// rowback and colback hold the inverse maps.
void permuteall(simplex_comp *r, const Arrays &a, bool back) {
  const int32_t m = r->numcon0, n = r->numvar0, mk = r->numcon, nk = r->numvar;
  const int32_t *rb = r->rowback, *cb = r->colback;
  const int32_t fr = firstmoved(mk, rb), fc = firstmoved(nk, cb);
  int32_t *it = r->iscratch;
  double *dt = r->dscratch;
  for (int32_t *v : {a.bkc, a.skc}) permute(m, mk, fr, rb, v, it, !back);
  for (double *v : {a.cc, a.blc, a.buc, a.xc, a.y, a.slc, a.suc}) permute(m, mk, fr, rb, v, dt, !back);
  for (int32_t *v : {a.bkx, a.skx}) permute(n, nk, fc, cb, v, it, !back);
  for (double *v : {a.cx, a.blx, a.bux, a.xx, a.slx, a.sux}) permute(n, nk, fc, cb, v, dt, !back);
}

// Kept items take 0, 1, ... in order; removed ones the positions from the
// end downwards. Returns the kept count.
template <typename Keep>
int32_t makemap(int32_t n, int32_t *map, Keep keep) {
  int32_t k = 0, last = n - 1;
  for (int32_t i = 0; i < n; ++i) map[i] = keep(i) ? k++ : last--;
  return k;
}

// Rebuilds At in the full numbering from the kept part of A and the saved
// entries, and A from At. The columns are visited in order, so At's rows come
// out sorted by column and A's columns by row, both laid out back to back:
// the pair a transpose there and back gives, with one transpose less. The
// saved entries are listed column by column.
void restorematrices(sysenv *sys, const simplex_comp *r, spmat *A, spmat *At) {
  const int32_t m = r->numcon0, n = r->numvar0, nk = r->numvar;
  const int32_t *rowback = r->rowback;
  spmat_setnvec(At, m);
  spmat_setvlen(At, n);
  int64_t *end = At->ptre;
  std::fill(end, end + m, 0);
  for (int32_t k = 0; k < nk; ++k)
    for (int64_t s = A->ptrb[k]; s < A->ptre[k]; ++s) end[rowback[A->sub[s]]]++;
  for (int64_t t = 0; t < r->nsaved; ++t) end[r->savedrow[t]]++;
  int64_t c = At->poolstart;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = end[i];
    At->ptrb[i] = end[i] = c;
    c += len;
  }
  At->ffree = c;
  sysenv_assert(sys, kSrc, __LINE__, c <= At->maxsze);
  int32_t *sub = At->sub;
  double *val = At->val;
  int64_t t = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = r->colmap[j];
    if (k < nk) {
      for (int64_t s = A->ptrb[k]; s < A->ptre[k]; ++s) {
        const int64_t d = end[rowback[A->sub[s]]]++;
        sub[d] = j;
        val[d] = A->val[s];
      }
    }
    for (; t < r->nsaved && r->savedcol[t] == j; ++t) {
      const int64_t d = end[r->savedrow[t]]++;
      sub[d] = j;
      val[d] = r->savedval[t];
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, t == r->nsaved);
  spmat_setnvec(A, n);
  spmat_setvlen(A, m);
  spmat_transpose(At, nullptr, 0, 0, &A);
}

// The removed items' activities and duals from the saved entries, summed
// in the order the rebuilt matrices would give: a removed row's entries by
// column (the order of the list), a removed column's by row. xx holds the
// fixed values and y the removed rows' duals on entry to the second part,
// so the two parts run where the rebuilt rows and columns are read.
void removedrows(const simplex_comp *r, const double *xx, double *xc) {
  const int32_t m = r->numcon0, mk = r->numcon;
  double *sum = r->dscratch;
  for (int32_t i = 0; i < m; ++i)
    if (r->rowmap[i] >= mk) sum[i] = 0.0;
  for (int64_t t = 0; t < r->nsaved; ++t) {
    const int32_t i = r->savedrow[t];
    if (r->rowmap[i] >= mk) sum[i] = sum[i] + r->savedval[t] * xx[r->savedcol[t]];
  }
  for (int32_t i = 0; i < m; ++i)
    if (r->rowmap[i] >= mk) xc[i] = sum[i];
}

// y'a_j over removed column j's saved entries [b, e), by increasing row.
double removedcoldot(const simplex_comp *r, int64_t b, int64_t e, const double *y) {
  const int32_t *row = r->savedrow;
  bool sorted = true;
  for (int64_t t = b + 1; t < e && sorted; ++t) sorted = row[t - 1] < row[t];
  double s = 0.0;
  if (sorted) {
    for (int64_t t = b; t < e; ++t) s = s + r->savedval[t] * y[row[t]];
    return s;
  }
  // A column holds each row once, so an insertion sort of its positions
  // gives the one row order.
  int32_t *ord = r->iscratch;
  const int32_t len = static_cast<int32_t>(e - b);
  for (int32_t k = 0; k < len; ++k) {
    int32_t q = k;
    for (; q > 0 && row[b + ord[q - 1]] > row[b + k]; --q) ord[q] = ord[q - 1];
    ord[q] = k;
  }
  for (int32_t k = 0; k < len; ++k) s = s + r->savedval[b + ord[k]] * y[row[b + ord[k]]];
  return s;
}

}  // namespace

int32_t simplex_compress(sysenv *sys, const simplex_param *param, const void *, int32_t *numcon,
                         int32_t *numvar, bsimplex **basisobj, int32_t allfixed, int32_t dropfree,
                         double *cc, double *cx, double *cfix, spmat *A, spmat *At, spmat **Aout,
                         spmat **Atout, int32_t *bkc, double *blc, double *buc, int32_t *bkx,
                         double *blx, double *bux, int32_t *skc, int32_t *skx, double *xc,
                         double *xx, double *y, double *slc, double *suc, double *slx,
                         double *sux, simplex_comp **record) {
  *record = nullptr;
  const int32_t m = *numcon, n = *numvar;
  const bool copy = Aout != nullptr && Atout != nullptr;
  // Every array of the record first: A and At are touched only when the
  // rest cannot fail any more.
  auto *r = sysenv_callocn<simplex_comp>(sys, kSrc, __LINE__, 1);
  if (!r) return 1;
  bool failed = false;
  r->numcon0 = m;
  r->numvar0 = n;
  r->copymode = copy;
  r->rowmap = array<int32_t>(sys, m, &failed);
  r->colmap = array<int32_t>(sys, n, &failed);
  r->rowback = array<int32_t>(sys, m, &failed, true);
  r->colback = array<int32_t>(sys, n, &failed, true);
  r->iscratch = array<int32_t>(sys, std::max(m, n), &failed);
  r->dscratch = array<double>(sys, std::max(m, n), &failed);
  if (failed) {
    simplex_freecompress(sys, &r);
    return 1;
  }
  const int32_t mk = makemap(m, r->rowmap, [&](int32_t i) { return !(dropfree && bkc[i] == SIMPLEX_BK_FR); });
  const int32_t nk = makemap(n, r->colmap, [&](int32_t j) {
    if (bkx[j] != SIMPLEX_BK_FX) return true;
    return !allfixed && param->hotstart && skx[j] == SIMPLEX_SK_BS;
  });
  r->numcon = mk;
  r->numvar = nk;
  if (!copy && mk == m && nk == n) {
    simplex_freecompress(sys, &r);
    return 0;
  }
  // The rows whose bounds change and the columns whose costs change, in one
  // pass over A; the inverse maps (zero still) hold the marks.
  int32_t *rowmark = r->rowback, *colmark = r->colback;
  r->copymode = 1;  // read the entries from A while it is unchanged
  eachremoved(r, A, [&](int32_t i, int32_t j, double) {
    if (!rowmark[i]) rowmark[i] = 1, r->nboundrows++;
    if (r->colmap[j] < nk && !colmark[j]) colmark[j] = 1, r->ncostcols++;
  });
  r->copymode = copy;
  r->boundrows = array<int32_t>(sys, r->nboundrows, &failed);
  r->savedblc = array<double>(sys, r->nboundrows, &failed);
  r->savedbuc = array<double>(sys, r->nboundrows, &failed);
  r->costcols = array<int32_t>(sys, r->ncostcols, &failed);
  r->cx0 = array<double>(sys, r->ncostcols, &failed);
  r->cxfolded = array<double>(sys, r->ncostcols, &failed);
  if (failed) {
    simplex_freecompress(sys, &r);
    return 1;
  }
  for (int32_t i = 0, k = 0; i < m; ++i)
    if (rowmark[i]) r->boundrows[k++] = i;
  for (int32_t j = 0, k = 0; j < n; ++j)
    if (colmark[j]) r->costcols[k++] = j;
  if (copy) {
    *Aout = spmat_subcopy(A, nk, mk, r->colmap, r->rowmap, 0);
    *Atout = *Aout ? spmat_subcopy(At, mk, nk, r->rowmap, r->colmap, 0) : nullptr;
    if (!*Atout) {
      spmat_free(Aout);
      simplex_freecompress(sys, &r);
      return 1;
    }
  } else {
    int64_t *sab = nullptr, *sae = nullptr, *satb = nullptr, *sate = nullptr;
    const int32_t ok = spmat_compressinplace(sys, A, At, nk, mk, r->colmap, r->rowmap, &sab, &sae,
                                             &satb, &sate, &r->nsaved, &r->savedcol,
                                             &r->savedrow, &r->savedval);
    // The uncompression rebuilds both matrices, so the layouts are not kept.
    for (int64_t *p : {sab, sae, satb, sate})
      if (p) sysenv_free(sys, kSrc, __LINE__, p);
    if (!ok) {
      simplex_freecompress(sys, &r);
      return 1;
    }
  }
  // Folding.
  r->cfix0 = *cfix;
  for (int32_t k = 0; k < r->nboundrows; ++k) {
    r->savedblc[k] = blc[r->boundrows[k]];
    r->savedbuc[k] = buc[r->boundrows[k]];
  }
  for (int32_t k = 0; k < r->ncostcols; ++k) r->cx0[k] = cx[r->costcols[k]];
  double constant = 0.0;
  eachremoved(r, A, [&](int32_t i, int32_t j, double a) {
    if (r->colmap[j] >= nk) {
      const double x = blx[j];
      if (bkc[i] != SIMPLEX_BK_FR) {
        if (simplex_haslower(bkc[i])) blc[i] -= a * x;
        if (simplex_hasupper(bkc[i])) buc[i] -= a * x;
      }
      if (param->hotstart) xc[i] -= a * x;
      constant += a * x * cc[i];
    } else {
      cx[j] += a * cc[i];
    }
  });
  double fixed = 0.0;
  for (int32_t j = 0; j < n; ++j)
    if (r->colmap[j] >= nk) fixed += cx[j] * blx[j];
  *cfix += constant + fixed;
  r->cfixfolded = *cfix;
  for (int32_t k = 0; k < r->ncostcols; ++k) r->cxfolded[k] = cx[r->costcols[k]];
  const Arrays arr{cc, cx, bkc, bkx, skc, skx, blc, buc, blx, bux, xc, xx, y, slc, suc, slx, sux};
  for (int32_t i = 0; i < m; ++i) r->rowback[r->rowmap[i]] = i;
  for (int32_t j = 0; j < n; ++j) r->colback[r->colmap[j]] = j;
  permuteall(r, arr, false);
  if (basisobj && *basisobj) {
    sysenv_assert(sys, kSrc, __LINE__, mk >= 0 && nk >= 0);
    bsimplex_remapbasis(*basisobj, mk, n, nk, r->rowmap, r->colmap);
  }
  *numcon = mk;
  *numvar = nk;
  *record = r;
  return 0;
}

void simplex_uncompress(sysenv *sys, const void *, simplex_info *, int32_t keepvalues,
                        int32_t keepcosts, int32_t, int32_t, double *cc, double *cx, double *cfix,
                        spmat *A, spmat *At, spmat **Aout, spmat **Atout, int32_t *bkc,
                        double *blc, double *buc, int32_t *bkx, double *blx, double *bux,
                        int32_t, int32_t solsta, int32_t *skc, int32_t *skx, double *xc,
                        double *xx, double *y, double *slc, double *suc, double *slx,
                        double *sux, bsimplex **basisobj, const void *, int32_t *numcon,
                        int32_t *numvar, simplex_comp **record) {
  if (!record || !*record) return;
  simplex_comp *r = *record;
  const int32_t m = r->numcon0, n = r->numvar0, mk = r->numcon, nk = r->numvar;
  const Arrays arr{cc, cx, bkc, bkx, skc, skx, blc, buc, blx, bux, xc, xx, y, slc, suc, slx, sux};
  permuteall(r, arr, true);
  if (basisobj && *basisobj) bsimplex_remapbasis(*basisobj, m, nk, n, r->rowback, r->colback);
  const bool cfixsame = *cfix == r->cfixfolded;
  bool *costsame = reinterpret_cast<bool *>(r->iscratch);
  bool allsame = true;
  for (int32_t k = 0; k < r->ncostcols; ++k) {
    costsame[k] = cx[r->costcols[k]] == r->cxfolded[k];
    allsame = allsame && costsame[k];
  }
  const double v = solsta == SIMPLEX_SOL_PRIMCER || solsta == SIMPLEX_SOL_DUALCER ? 0.0 : 1.0;
  const double vv = keepvalues ? 1.0 : v, vc = keepcosts ? 1.0 : v;
  // One pass over the removed entries: the activities always; the constant
  // and the costs only where they changed since (the rest comes back from
  // the record). The bounds of every row touched come back from the record.
  eachremoved(r, A, [&](int32_t i, int32_t j, double a) {
    if (r->colmap[j] >= nk) {
      xc[i] += a * blx[j] * vv;
      if (!cfixsame) *cfix -= a * cc[i] * blx[j];
    } else if (!allsame) {
      cx[j] -= a * cc[i];
    }
  });
  for (int32_t k = 0; k < r->nboundrows; ++k) {
    blc[r->boundrows[k]] = r->savedblc[k];
    buc[r->boundrows[k]] = r->savedbuc[k];
  }
  if (cfixsame) {
    *cfix = r->cfix0;
  } else {
    for (int32_t j = 0; j < n; ++j)
      if (r->colmap[j] >= nk) *cfix -= cx[j] * blx[j];
  }
  for (int32_t k = 0; k < r->ncostcols; ++k)
    if (costsame[k]) cx[r->costcols[k]] = r->cx0[k];
  const bool rebuild = !r->copymode && !r->dropmatrices;
  if (!r->copymode) {
    if (r->key != 0) sysenv_fatal(sys, kSrc, __LINE__, "simplex_uncompress key error\n");
    if (rebuild) restorematrices(sys, r, A, At);
  }
  *numcon = m;
  *numvar = n;
  for (int32_t k = 0; k < r->nboundrows; ++k) {
    const int32_t i = r->boundrows[k];
    if (skc[i] == SIMPLEX_SK_LO || skc[i] == SIMPLEX_SK_FX) xc[i] = blc[i] * vv;
    else if (skc[i] == SIMPLEX_SK_UP) xc[i] = buc[i] * vv;
  }
  // Fixed values first, so that the activities of the free rows include them.
  for (int32_t j = 0; j < n; ++j)
    if (r->colmap[j] >= nk) xx[j] = blx[j] * vv;
  const bool fromsaved = !r->copymode && !rebuild;
  if (fromsaved) removedrows(r, xx, xc);
  for (int32_t i = 0; i < m; ++i) {
    if (r->rowmap[i] < mk) continue;
    skc[i] = SIMPLEX_SK_BS;
    if (!fromsaved) xc[i] = spmat_dotvec(At, i, xx);
    y[i] = -cc[i] * vc;
    slc[i] = suc[i] = 0.0;
  }
  // The saved entries are listed column by column: [b, t) are column j's.
  int64_t t = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = t;
    if (fromsaved)
      while (t < r->nsaved && r->savedcol[t] == j) ++t;
    if (r->colmap[j] < nk) continue;
    skx[j] = SIMPLEX_SK_FX;
    const double dot = fromsaved ? removedcoldot(r, b, t, y) : spmat_dotvec(A, j, y);
    const double d = cx[j] * vc - dot;
    slx[j] = std::max(d, 0.0);
    sux[j] = std::max(-d, 0.0);
  }
  if (r->copymode) {
    if (Aout) spmat_free(Aout);
    if (Atout) spmat_free(Atout);
  }
  simplex_freecompress(sys, record);
}
