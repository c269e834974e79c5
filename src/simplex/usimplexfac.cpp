// Basis factorization from a basis list, and the factor quality check.
#include "simplex/usimplexfac.h"

#include <algorithm>
#include <cmath>

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "simplex/simplex.h"

// Factors the basis matrix given by a basis list, where an entry e below m stands for the column
// -e_e and an entry from m up to m + n - 1 for column e - m of A. usimplex_factor sizes the
// storage, registers usimplex_colcount and usimplex_colvalues as the source of the columns, and
// repeats with more storage when the LU runs full. simplex_improvelu looks at the finished factors
// and, if they are poor, sets stricter pivoting for a later factorization.
static const char *const kSrc = "src/simplex/usimplexfac";

namespace {

// Rounds of regrowing a full entry storage before giving up with 30.
constexpr int32_t kMaxStorageRounds = 16;

// Entries of column j of A.
inline int32_t collen(const spmat *A, int32_t j) {
  return static_cast<int32_t>(A->ptre[j] - A->ptrb[j]);
}

// Storage sizes are computed in 64 bits but handed to the LU as int32_t.
inline int32_t clampi32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

// Entries of the basis matrix.
int64_t basisnnz(int32_t m, int32_t n, const spmat *A, const int32_t *basis) {
  int64_t nz = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = basis[k];
    if (e < m)
      nz += 1;
    else if (e < m + n)
      nz += collen(A, e - m);
  }
  return nz;
}

// Sizes the entry storage before the factorization; 0 or the resize's code.
int32_t sizestorage(lu *o, int32_t m, int32_t n, const spmat *A, const int32_t *basis) {
  const int64_t cap = ludat_getstoragesize(o);
  int64_t want = cap;
  if (ludat_getoutofspace(o)) {
    // At least doubles the storage. With m = 100 and cap = 300 the result is max(500, 300) + 300 =
    // 800.
    want = std::max<int64_t>(5 * static_cast<int64_t>(m), cap) + cap;
  } else if (ludat_getstatsarea(o)->numgcinput <= 2) {
    const int64_t nz = basisnnz(m, n, A, basis);
    // Three times the basis entries, but at least 3m + 1. With m = 100, 250 entries and cap = 300,
    // d is 750 and so is the new size, as doubling would give only 600.
    const int64_t d = 3 * static_cast<int64_t>(m) < 3 * nz ? 3 * nz : 3 * static_cast<int64_t>(m) + 1;
    if (cap < d) want = std::max(d, 2 * cap);
  } else {
    // Grows by a tenth or by 2m, whichever is more: cap 5000 with m = 100 becomes 5500.
    want = std::max<int64_t>(2 * static_cast<int64_t>(m), cap / 10) + cap;
  }
  if (want == cap) return 0;
  return ludat_resizestorage(o, clampi32(want));
}

}  // namespace

void usimplex_colcount(void *data, int32_t *count) {
  const auto *s = static_cast<const usimplex_colsrc *>(data);
  const int32_t m = s->m, n = s->n;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = s->basis[k];
    if (e < m)
      count[k] = 1;
    else if (e < m + n)
      count[k] = collen(s->A, e - m);
    else
      count[k] = 0;
  }
}

// Has to write exactly as many entries for column k, from start[k] on, as usimplex_colcount
// reported. An entry outside the valid range counts 0 there and writes nothing here.
void usimplex_colvalues(void *data, const int32_t *start, int32_t *rows, double *values) {
  const auto *s = static_cast<const usimplex_colsrc *>(data);
  const int32_t m = s->m, n = s->n;
  const spmat *A = s->A;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t e = s->basis[k];
    const int32_t p = start[k];
    if (e < m) {
      rows[p] = e;
      values[p] = -1.0;
    } else if (e < m + n) {
      const int64_t b = A->ptrb[e - m];
      const int32_t len = collen(A, e - m);
      ivector_copy(len, A->sub + b, rows + p);
      rvector_copy(len, A->val + b, values + p);
    }
  }
}

int32_t usimplex_factor(sysenv *sys, int32_t m, int32_t n, const spmat *A, const int32_t *basis,
                        lu *o, int64_t iworksize, int32_t *iwork, int64_t dworksize,
                        double *dwork) {
  sysenv_assert(sys, kSrc, __LINE__, ludat_setncol(o, m) == 0);
  sysenv_assert(sys, kSrc, __LINE__, ludat_setnrow(o, m) == 0);
  if (m == 0) return SIMPLEX_OK;

  int64_t ineed = 0, dneed = 0;
  lufac_worksize64(m, m, &ineed, &dneed);
  int32_t *ownint = nullptr;
  double *owndbl = nullptr;
  // A buffer that is missing or too short is not an error; a private one replaces it and is freed
  // at the end.
  if (!iwork || iworksize < ineed) {
    ownint = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(ineed));
    iwork = ownint;
  }
  if (!dwork || dworksize < dneed) {
    owndbl = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(dneed));
    dwork = owndbl;
  }
  // Stands when a private buffer could not be allocated, since the whole factorization is then
  // skipped.
  int32_t result = SIMPLEX_NOMEM;
  if (iwork && dwork) {
    // A failed resize gives a nonzero code, which skips the loop and is translated by the switch
    // below.
    int32_t code = sizestorage(o, m, n, A, basis);
    usimplex_colsrc src{m, n, basis, A};
    lufac_sethooks(o, &src, usimplex_colcount, usimplex_colvalues);
    for (int32_t round = 0; code == 0; ++round) {
      // The input starts afresh in each round, so the hooks must stay set until the loop ends.
      code = lufac_begininput(o);
      if (code != 0) break;
      code = lufac_factor(o, ineed, iwork, dneed, dwork);
      if (code == 0 || code == 13 || code == 19 || code == 9) break;
      if (code != 12 && code != 21)
        sysenv_fatal(sys, kSrc, __LINE__, "Unknown return code: lresp: %d", code);
      // Storage full: grow it to the LU's suggestion (doubling it when that
      // would not grow it) and factor again, a bounded number of times.
      const int32_t cap = ludat_getstoragesize(o);
      int32_t want = 0;
      sysenv_assert(sys, kSrc, __LINE__, ludat_suggestcapacity(o, &want) == 0);
      // With cap = 1000 and a suggestion of 900 the new size is 2001. At the int32_t limit no
      // growth is possible, and the break leaves the code at 12 or 21, reported as SIMPLEX_LUFULL.
      if (want <= cap) want = clampi32(2 * static_cast<int64_t>(cap) + 1);
      if (round + 1 >= kMaxStorageRounds || want <= cap) break;
      code = ludat_resizestorage(o, want);
    }
    // src lives on this stack frame, so the LU must not keep a pointer to it after the return.
    lufac_sethooks(o, nullptr, nullptr, nullptr);
    int32_t rank = 0;
    switch (code) {
      case 0:
        lufac_getrank(o, &rank);
        // The LU can finish with code 0 on a basis of deficient rank, so success alone does not
        // mean a usable basis.
        result = rank < m ? SIMPLEX_SINGULAR : SIMPLEX_OK;
        break;
      case 9: result = SIMPLEX_NOMEM; break;
      case 12:
      case 21: result = SIMPLEX_LUFULL; break;
      case 19: result = SIMPLEX_STOPPED; break;
      default: result = SIMPLEX_LUFAIL; break;
    }
  }
  sysenv_free(sys, kSrc, __LINE__, ownint);
  sysenv_free(sys, kSrc, __LINE__, owndbl);
  return result;
}

// Asks for the same m by m sizes as usimplex_factor, so buffers that get 0 here are used there
// without a private allocation. Either output pointer may be null.
int32_t usimplex_luworksize(sysenv *, int32_t m, int64_t iworkhave, int64_t dworkhave,
                            int64_t *iworkneed, int64_t *dworkneed) {
  int64_t ineed = 0, dneed = 0;
  lufac_worksize64(m, m, &ineed, &dneed);
  if (iworkneed) *iworkneed = ineed;
  if (dworkneed) *dworkneed = dneed;
  return ineed > iworkhave || dneed > dworkhave ? 1 : 0;
}

int32_t simplex_improvelu(sysenv *sys, lu *o) {
  if (!ludat_isfactored(o) || ludat_getnumupdates(o) > 0) return 0;
  int32_t lastmode = 0;
  double reltol = 0.0, abstol = 0.0;
  sysenv_assert(sys, kSrc, __LINE__, ludat_getfactorsettings(o, &lastmode, &reltol, &abstol) == 0);
  // The strict mode is both set and already used for these factors, so there is nothing left to
  // tighten.
  if (ludat_getpivotmode(o) == 2 && lastmode == 2) return 0;
  double mindiag = 0.0, maxdiag = 0.0, maxl = 0.0, maxu = 0.0;
  sysenv_assert(sys, kSrc, __LINE__,
                lufac_getnormstatschecked(o, &mindiag, &maxdiag, &maxl, &maxu) == 0);
  // The divisor never drops below 1, so a small mindiag does not inflate the ratios; it is judged
  // by its own limit of 1e-10. With mindiag 1e-3, s is 1 and maxu = 5e8 counts as poor.
  const double s = std::max(mindiag, 1.0);
  const bool poor = maxdiag > 1e12 || mindiag < 1e-10 || maxu > 1e12 || maxu / s > 1e8 ||
                    maxdiag / s > 1e8 || maxl / s > 1e8;
  if (!poor) return 0;
  // Only settings change here; the caller has to factor again after a return of 1 for them to take
  // effect.
  ludat_setpivotmode(o, 2);
  ludat_settol(o, LU_TOL_RELPIV, 0.001);
  return 1;
}
