// Rescaling of interchangeable columns and their groups.
#include "simplex/usimplexdup.h"

#include <algorithm>
#include <cmath>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"

// Turns proportional columns into exact copies and lists the copies as groups. usimplex_dupchains
// links parallel vectors through next, the number of vectors marking the end of a chain, so chains
// over columns end with n. usimplex_scalecols takes these chains, changes A, bounds, cost and
// solution together, and logs each column with its factor. usimplex_dupvecgroups then collects the
// copies, relying on the scaling being done, and usimplex_unscalecols replays the log backwards.
// At and the LU are derived from A, so both scaling routines refresh or invalidate them after a
// change.
static const char *const kSrc = "src/simplex/usimplexdup";

namespace {

int32_t collen(const spmat *A, int32_t j) { return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]); }

// The single entry of column j when it is the only one and not tiny.
bool singleton(const spmat *A, int32_t j, double *a, int32_t *row) {
  if (collen(A, j) != 1) return false;
  *a = A->val[A->ptrb[j]];
  if (row) *row = A->sub[A->ptrb[j]];
  return std::fabs(*a) > 1e-10;
}

// FX ends in the fatal default. usimplex_scalecols never passes such a column, since it skips FX
// before recording.
int32_t flipkey(sysenv *sys, int32_t bk) {
  switch (bk) {
    case SIMPLEX_BK_LO: return SIMPLEX_BK_UP;
    case SIMPLEX_BK_UP: return SIMPLEX_BK_LO;
    case SIMPLEX_BK_FR:
    case SIMPLEX_BK_RA: return bk;
    default: sysenv_fatal(sys, kSrc, __LINE__, "Bound key error: %d", bk);
  }
}

// Only the two bound statuses have a side; basic, superbasic and the rest stay as they are.
int32_t flipstatus(int32_t sk) {
  if (sk == SIMPLEX_SK_LO) return SIMPLEX_SK_UP;
  if (sk == SIMPLEX_SK_UP) return SIMPLEX_SK_LO;
  return sk;
}

// Variable j in units of x / h: bounds, cost and (hot) solution.
void rescale(sysenv *sys, bool hot, int32_t j, double h, double *cx, int32_t *bkx, double *blx,
             double *bux, int32_t *skx, double *xx, double *slx, double *sux, bool *basic) {
  sysenv_assert(sys, kSrc, __LINE__, bkx[j] >= 0 && bkx[j] <= SIMPLEX_BK_RA);
  // The new variable is x / h, so that (column * h) * (x / h) keeps the row activity and (cost *
  // h) * (x / h) the objective. With h = -0.5, bounds [0, 4] become 0 and -8, which the swap below
  // orders as [-8, 0]. Only bounds that the key has are divided.
  if (simplex_haslower(bkx[j])) blx[j] /= h;
  if (simplex_hasupper(bkx[j])) bux[j] /= h;
  cx[j] *= h;
  if (h < 0.0) {
    std::swap(blx[j], bux[j]);
    bkx[j] = flipkey(sys, bkx[j]);
  }
  if (!hot) return;
  if (skx[j] == SIMPLEX_SK_BS) {
    xx[j] /= h;
    *basic = true;
  } else if (h < 0.0 && skx[j] == SIMPLEX_SK_UP) {
    // The bounds are already swapped here, so x is set to the exact new bound instead of a rounded
    // quotient. In the example above, x = 4 at its upper bound becomes -8 at the lower one.
    skx[j] = SIMPLEX_SK_LO, xx[j] = blx[j];
  } else if (h < 0.0 && skx[j] == SIMPLEX_SK_LO) {
    skx[j] = SIMPLEX_SK_UP, xx[j] = bux[j];
  } else {
    xx[j] /= h;
  }
  // The reduced cost scales by h; with h < 0 the two sides change places,
  // so that the bound duals stay nonnegative.
  slx[j] *= h, sux[j] *= h;
  if (h < 0.0) {
    const double l = slx[j];
    slx[j] = -sux[j], sux[j] = -l;
  }
}

void transpose(sysenv *sys, spmat *A, spmat *At) {
  if (!At) return;
  // The address passed is that of the local parameter, so the caller's own At pointer keeps its
  // value.
  sysenv_assert(sys, kSrc, __LINE__, spmat_transpose(A, nullptr, 0, 1, &At) != 0);
}

}  // namespace

void usimplex_dupchains(sysenv *sys, int32_t nidx, int32_t nvec, spmat *V, const spmat *W,
                        const int32_t *keys, double tol, int32_t *count, int32_t *heads,
                        int32_t *next, int64_t iworksize1, int32_t *iwork1, int64_t iworksize2,
                        int32_t *iwork2, int64_t dworksize, double *dwork) {
  const uint64_t nv = static_cast<uint64_t>(nvec), ni = static_cast<uint64_t>(nidx);
  sysenv_checkspace(sys, kSrc, __LINE__, 3 * nv, static_cast<uint64_t>(iworksize1));
  sysenv_checkspace(sys, kSrc, __LINE__, nv + 2 * ni, static_cast<uint64_t>(iworksize2));
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * nv, static_cast<uint64_t>(dworksize));
  // iwork2 is split into the candidate list (nvec), the flags of the indices to compare (nidx) and
  // a second index array (nidx).
  int32_t *list = iwork2, *flags = iwork2 + nvec, *heads0 = iwork2 + nvec + nidx;
  *count = 0;
  // Vectors out of index order are rebuilt from W, which keeps them sorted.
  bool unsorted = false;
  for (int32_t v = 0; v < nvec; ++v) {
    iwork1[v] = 0;
    // Equal neighbours count as out of order too, so a repeated index also marks the vector.
    // iwork1 serves as the mark array here, as scratch for the class search next, and as the sort
    // buffer last.
    for (int64_t e = V->ptrb[v] + 1; e < V->ptre[v]; ++e)
      if (V->sub[e] <= V->sub[e - 1]) iwork1[v] = 1;
    unsorted = unsorted || iwork1[v];
  }
  if (unsorted) {
    sysenv_assert(sys, kSrc, __LINE__, W != nullptr);
    spmat_refillmarked(V, iwork1, W);
  }
  int32_t ncand = 0;
  for (int32_t v = 0; v < nvec; ++v) list[ncand++] = v, next[v] = nvec;
  for (int32_t i = 0; i < nidx; ++i) {
    flags[i] = keys ? keys[i] != SIMPLEX_BK_FR : 1;
    heads0[i] = 0;
  }
  if (ncand == 0) return;
  spmat_parallelclasses(V, flags, &ncand, list, next, iworksize1, tol, iwork1, nidx, heads0,
                        dworksize, dwork);
  // Each chain in increasing index order, the chains by their first member.
  for (int32_t c = 0; c < ncand; ++c) {
    // A vector that is alone in its class has no successor and is dropped.
    if (next[list[c]] == nvec) continue;
    int32_t len = 0;
    for (int32_t v = list[c]; v != nvec; v = next[v]) iwork1[len++] = v;
    std::sort(iwork1, iwork1 + len);
    // A chain 7, 2, 5 is relinked as 2, 5, 7 with next[7] = nvec, and 2 becomes its head.
    // usimplex_scalecols uses the head as the model for the others, so the lowest index plays that
    // part.
    for (int32_t t = 0; t < len; ++t) next[iwork1[t]] = t + 1 < len ? iwork1[t + 1] : nvec;
    heads[(*count)++] = iwork1[0];
  }
  std::sort(heads, heads + *count);
}

void usimplex_dupvecinit(usimplex_dupvec *dupvec) {
  if (!dupvec) return;
  *dupvec = usimplex_dupvec{0, 0, nullptr, nullptr, nullptr, nullptr};
}

void usimplex_dupvecfree(sysenv *sys, usimplex_dupvec *dupvec) {
  if (!dupvec) return;
  for (int32_t **a : {&dupvec->members, &dupvec->gstart, &dupvec->gend, &dupvec->groupof}) {
    // Only the pointers are cleared; total and ngroups keep their last values.
    sysenv_free(sys, kSrc, __LINE__, *a);
    *a = nullptr;
  }
}

int32_t usimplex_scalecols(sysenv *sys, const simplex_param *param, int32_t m, int32_t n,
                           spmat *A, spmat *At, double *cx, int32_t *bkx, double *blx,
                           double *bux, int32_t *skx, double *xx, double *slx, double *sux, lu *o,
                           int32_t *nscaled, int32_t *scaledidx, double *scalefac,
                           int32_t nchains, const int32_t *heads, const int32_t *next) {
  (void)m;
  const bool hot = param->hotstart != 0;
  bool basic = false;
  int32_t count = 0;
  // Takes the factor by which the column was multiplied. A column is logged in the first loop if
  // it has one entry and in the second if it has more, so n log entries suffice when chains share
  // no member.
  auto record = [&](int32_t j, double h) {
    rescale(sys, hot, j, h, cx, bkx, blx, bux, skx, xx, slx, sux, &basic);
    scaledidx[count] = j, scalefac[count] = h, ++count;
  };
  for (int32_t j = 0; j < n; ++j) {
    double a = 0.0;
    if (bkx[j] == SIMPLEX_BK_FX || !singleton(A, j, &a, nullptr)) continue;
    const double h = -1.0 / a;
    if (h == 1.0) continue;
    // Stored directly, because a * h could miss -1 by a rounding error and the copies must match
    // exactly. An entry of 2 gives h = -0.5.
    A->val[A->ptrb[j]] = -1.0;
    record(j, h);
  }
  for (int32_t c = 0; c < nchains; ++c) {
    const int32_t head = heads[c];
    int32_t free = 0;
    for (int32_t j = head; j != n; j = next[j]) free += bkx[j] != SIMPLEX_BK_FX;
    // Fewer than two columns that are not FX leave nothing to merge, so the chain keeps its scale.
    if (free < 2) continue;
    const int64_t hb = A->ptrb[head];
    for (int32_t j = next[head]; j != n; j = next[j]) {
      // Single entries were brought to -1 by the first loop, or left alone as tiny, and must not
      // be scaled again.
      if (bkx[j] == SIMPLEX_BK_FX || collen(A, j) == 1) continue;
      // The ratio at the first common row with both entries nonzero.
      double C = 1.0;
      // Members can differ in length, since usimplex_dupchains may ignore some rows. Head entries
      // 2, 4 against -1, -2 in the same rows give C = -2. If no position matches, C stays 1 and
      // the column is left alone.
      const int32_t len = std::min(collen(A, head), collen(A, j));
      const int64_t jb = A->ptrb[j];
      for (int32_t t = 0; t < len; ++t) {
        if (A->sub[hb + t] == A->sub[jb + t] && A->val[hb + t] != 0.0 && A->val[jb + t] != 0.0) {
          C = A->val[hb + t] / A->val[jb + t];
          break;
        }
      }
      sysenv_assert(sys, kSrc, __LINE__, C != 0.0);
      if (C == 1.0) continue;
      for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) A->val[e] *= C;
      record(j, C);
    }
  }
  if (count > 0) {
    // The factors belong to the old basis matrix. Without a starting basis, basic stays false and
    // the LU is not touched.
    if (basic && o) ludat_invalidate(o);
    transpose(sys, A, At);
  }
  *nscaled = count;
  return count;
}

void usimplex_unscalecols(sysenv *sys, int32_t m, int32_t n, spmat *A, spmat *At, double *cx,
                          int32_t *bkx, double *blx, double *bux, int32_t *skx, double *xx,
                          double *slx, double *sux, lu *o, int32_t nscaled,
                          const int32_t *scaledidx, const double *scalefac) {
  (void)m, (void)n;
  bool changed = false, basic = false;
  // Last first, so that a column recorded twice comes back exactly.
  for (int32_t t = nscaled - 1; t >= 0; --t) {
    const int32_t j = scaledidx[t];
    const double h = scalefac[t];
    if (h == 1.0) continue;
    changed = true;
    for (int64_t e = A->ptrb[j]; e < A->ptre[j]; ++e) A->val[e] /= h;
    sysenv_assert(sys, kSrc, __LINE__, bkx[j] >= 0 && bkx[j] <= SIMPLEX_BK_RA);
    // The key is still the scaled one here and matches the slots being multiplied; swap and flip
    // must come afterwards. With h = -0.5, [-8, 0] turns into 4 and 0, then [0, 4], and x = -8 at
    // the lower bound returns to 4 at the upper.
    if (simplex_haslower(bkx[j])) blx[j] *= h;
    if (simplex_hasupper(bkx[j])) bux[j] *= h;
    cx[j] /= h;
    xx[j] *= h;
    slx[j] /= h, sux[j] /= h;
    if (skx[j] == SIMPLEX_SK_BS) basic = true;
    if (h < 0.0) {
      std::swap(blx[j], bux[j]);
      const double l = slx[j];
      slx[j] = -sux[j], sux[j] = -l;
      bkx[j] = flipkey(sys, bkx[j]);
      skx[j] = flipstatus(skx[j]);
    }
  }
  if (changed) {
    if (basic && o) ludat_invalidate(o);
    transpose(sys, A, At);
  }
}

int32_t usimplex_dupvecgroups(sysenv *sys, int32_t *resp, usimplex_dupvec *dupvec, int32_t m,
                              int32_t n, const spmat *A, const spmat *At, const int32_t *bkc,
                              const int32_t *bkx, int32_t nchains, const int32_t *heads,
                              const int32_t *next) {
  // On this return the record is left as it was, so it should have been initialised before.
  if (*resp != 0 || nchains <= 0 || !dupvec) return 0;
  const size_t N = static_cast<size_t>(m) + static_cast<size_t>(n);
  // The old pointers are overwritten without being freed, so a filled record has to go through
  // usimplex_dupvecfree first. The grouping below reads groupof before writing it and relies on
  // zeroed memory.
  dupvec->members = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  dupvec->groupof = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, N);
  // Each group takes at least one variable that is in no other group, so n groups is the limit.
  dupvec->gstart = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  dupvec->gend = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  dupvec->total = dupvec->ngroups = 0;
  if (!dupvec->members || !dupvec->groupof || !dupvec->gstart || !dupvec->gend) {
    usimplex_dupvecfree(sys, dupvec);
    *resp = SIMPLEX_NOMEM;
    return 0;
  }
  int32_t *groupof = dupvec->groupof, *members = dupvec->members;
  int32_t g = 0, pos = 0;
  // Works on the group between open and close; g moves on only in close. With m = 3, row 1 and
  // variables 0 and 4 as the first group give members 1, 3, 7, groupof 1 for each, gstart 0 and
  // gend 3.
  auto add = [&](int32_t idx) {
    groupof[idx] = g + 1;
    members[pos++] = idx;
  };
  auto open = [&]() { dupvec->gstart[g] = pos; };
  auto close = [&]() { dupvec->gend[g++] = pos; };
  // A row's logical with every singleton column of the row.
  for (int32_t j = 0; j < n; ++j) {
    double a = 0.0;
    int32_t i = 0;
    if (groupof[m + j] || bkx[j] == SIMPLEX_BK_FX || !singleton(A, j, &a, &i)) continue;
    if (bkc[i] == SIMPLEX_BK_FX) continue;
    open();
    add(i);
    if (At) {
      for (int64_t e = At->ptrb[i]; e < At->ptre[i]; ++e) {
        const int32_t k = At->sub[e];
        double b = 0.0;
        if (bkx[k] != SIMPLEX_BK_FX && !groupof[m + k] && singleton(A, k, &b, nullptr))
          add(m + k);
      }
    } else {
      add(m + j);
    }
    close();
  }
  // Chains untouched so far with two or more non-fixed members.
  for (int32_t c = 0; c < nchains; ++c) {
    const int32_t head = heads[c];
    if (head == n) continue;
    int32_t free = 0;
    bool touched = false;
    for (int32_t j = head; j != n; j = next[j]) {
      touched = touched || groupof[m + j] != 0;
      free += bkx[j] != SIMPLEX_BK_FX;
    }
    // An item may belong to one group only, so a chain already merged with a logical is passed
    // over. Singletons of an FX row were skipped above and can still form a group here, without
    // the logical.
    if (touched || free < 2) continue;
    open();
    for (int32_t j = head; j != n; j = next[j])
      if (bkx[j] != SIMPLEX_BK_FX) add(m + j);
    close();
  }
  dupvec->ngroups = g;
  dupvec->total = pos;
  return pos;
}
