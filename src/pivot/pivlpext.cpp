/*
 * Builds an LU factor of a basis or of a block of it, repairs the basis when the factor is rank
 * deficient, and provides the computations that go with such a factor. Factoring enters the
 * columns and retries with larger storage when room runs out; refactoring runs on top of that and
 * swaps artificials in for dependent columns, changing the basis, status keys and values together.
 * The handler for update codes ends in the same refactorization. Dual refinement and basic values
 * each do one correction step through the finished factor, so they need one that matches the
 * current basis. Positions index basis and xb, while b.j names the row or column held there.
 */
#include "pivot/pivlpext.h"

#include <kovra.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "lu/lubslv.h"
#include "lu/ludat.h"
#include "lu/lufac.h"
#include "lu/lufslv.h"

namespace {

const char *const kSrc = "src/pivot/pivlpext";


// The entries of the basis that enter a block of dimension n.
int64_t blockentries(int32_t nbas, int32_t n, const int32_t *colmap, const int32_t *rowmap,
                     const spmat *acol, int32_t withart, const purif_bas *basis) {
  // Without rowmap the column lengths are enough; with it each subscript has to be tested against
  // the block. The count serves to size the factor's storage.
  int64_t c = 0;
  for (int32_t k = 0; k < std::min(nbas, n); ++k) {
    const purif_bas &b = basis[colmap ? colmap[k] : k];
    if (b.vt == PURIF_VT_COL) {
      if (!rowmap) {
        c += acol->ptre[b.j] - acol->ptrb[b.j];
      } else {
        for (int64_t p = acol->ptrb[b.j]; p < acol->ptre[b.j]; ++p)
          if (rowmap[acol->sub[p]] < n) ++c;
      }
    } else if (b.vt == PURIF_VT_ROW || withart) {
      if (!rowmap || rowmap[b.j] < n) ++c;
    }
  }
  return c;
}

int32_t input(sysenv *sys, int32_t nbas, int32_t n, const int32_t *colmap, const int32_t *rowmap,
              const spmat *acol, int32_t withart, const purif_bas *basis, lu *o) {
  // Stops at the first nonzero code and hands it back, so a failed input leaves the factor partly
  // filled and must be started again from the beginning.
  int32_t r = lufac_begininput(o);
  // The block has n columns: positions past them belong to the rest of the
  // basis and must not reach the factor.
  const int32_t cols = std::min(nbas, n);
  for (int32_t k = 0; k < cols && r == 0; ++k) {
    const purif_bas &b = basis[colmap ? colmap[k] : k];
    if (b.vt == PURIF_VT_COL) {
      const int64_t p = acol->ptrb[b.j];
      const int32_t len = static_cast<int32_t>(acol->ptre[b.j] - p);
      r = rowmap ? lufac_addcolmapped(o, k, len, acol->val + p, acol->sub + p, n, rowmap)
                 : lufac_addcol(o, k, len, acol->val + p, acol->sub + p);
    } else if (b.vt == PURIF_VT_ROW || (b.vt == PURIF_VT_ART && withart)) {
      // Signs follow the model A x - xc + art = 0: a row variable enters as -1 and an artificial
      // as +1. A unit whose mapped row lies outside the block leaves column k empty.
      const int32_t row = rowmap ? rowmap[b.j] : b.j;
      if (row < n) r = lufac_addentry(o, row, k, b.vt == PURIF_VT_ROW ? -1.0 : 1.0);
    } else if (b.vt != PURIF_VT_ART) {
      sysenv_fatal(sys, kSrc, __LINE__, "Unknown vt: %d", b.vt);
    }
  }
  return r;
}

}  // namespace

int32_t pivlpext_factorbasis(sysenv *sys, int32_t nbas, int32_t n, const int32_t *colmap,
                             const int32_t *rowmap, const spmat *acol, int32_t withart,
                             const purif_bas *basis, lu *o, int64_t isize, int32_t *iwork,
                             int64_t dsize, double *dwork) {
  // Each attempt enters the whole basis anew before factoring. Storage grows first if the factor
  // reports a lack of space, the previous attempt ran short or there is no storage yet.
  int32_t r = ludat_setncol(o, n);
  if (r == 0) r = ludat_setnrow(o, n);
  if (r != 0) return r;
  bool short_of_room = false;
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    if (ludat_getoutofspace(o) || short_of_room || o->wsze <= 0) {
      const int64_t c = blockentries(nbas, n, colmap, rowmap, acol, withart, basis);
      // Doubling wsze makes each retry ask for more than before. With nbas = 100, wsze = 1000 and
      // c = 900 the request is max(500, 2000, 2700, 16) = 2700; from wsze = 2700 it would be 5400.
      // The sum is done in 64 bits, and a request beyond int32_t returns 9, which the
      // refactorization reports as out of memory.
      const int64_t cap = std::max({5 * static_cast<int64_t>(nbas), 2 * static_cast<int64_t>(o->wsze),
                                    3 * c, static_cast<int64_t>(16)});
      if (cap > INT32_MAX) return 9;
      r = ludat_resizestorage(o, static_cast<int32_t>(cap));
      if (r != 0) return r;
    }
    short_of_room = false;
    r = input(sys, nbas, n, colmap, rowmap, acol, withart, basis, o);
    if (r == 16) sysenv_fatal(sys, kSrc, __LINE__, "An index error occurred ");
    // Running short while entering columns is handled like running short while factoring: grow and
    // start over.
    if (r == 12) {
      short_of_room = true;
      continue;
    }
    if (r != 0) return r;
    if (attempt == 1) lufac_estimatecapacity(o);
    r = lufac_factor(o, isize, iwork, dsize, dwork);
    if (r == 12 || r == 21) {
      short_of_room = true;
      continue;
    }
    return r;
  }
  // Reached when the eighth attempt also ran short; the caller gets that last code.
  return r;
}

int32_t pivlpext_insertartificials(sysenv *sys, int32_t log, lu *o, int32_t nbas, int32_t n,
                                   int32_t ncol, const int32_t *colmap, purif_bas *basis,
                                   int32_t cleary, int32_t *oskc, int32_t *oskx, double *xc,
                                   double *xx, double *xb, double *y, int64_t isize,
                                   int32_t *iwork) {
  (void)nbas;
  // The factor must be the one just computed from this basis with the same colmap, since the
  // dropped columns are translated back to positions through it.
  sysenv_checkspace(sys, kSrc, __LINE__, 2 * static_cast<uint64_t>(n), static_cast<uint64_t>(isize));
  int32_t *marks = iwork;
  // A factor that is not complete after the call yields 0 and leaves the basis as it was; the
  // refactorization then sees the unfinished factor and tries again.
  if (lufac_dropcols(o, marks, 1.0) != 0 || !ludat_isfactored(o)) {
    sysenv_assert(sys, kSrc, __LINE__, !ludat_isfactored(o));
    return 0;
  }
  int32_t count = 0;
  for (int32_t d = 0; d < n; ++d) {
    // marks[d] is the LU row that column d's artificial takes, and n, which is no valid row, means
    // the column stays. With n = 4 and marks = {4, 2, 4, 4}, only column 1 is replaced, by the
    // artificial of LU row 2.
    if (marks[d] == n) continue;
    const int32_t pos = colmap ? colmap[d] : d;
    const int32_t row = colmap ? colmap[marks[d]] : marks[d];
    purif_bas &b = basis[pos];
    // The leaving variable's value must be saved before xb[pos] is zeroed below. oskc and xc may
    // be NULL, but oskx and xx are written without a test and must exist whenever a column can
    // leave.
    if (b.vt == PURIF_VT_ROW) {
      if (log) sysenv_printf(sys, "Removing xc[%d] from the basis\n", b.j);
      if (oskc) oskc[b.j] = KVR_SK_SUPBAS;
      if (xc) xc[b.j] = xb[pos];
    } else if (b.vt == PURIF_VT_COL) {
      sysenv_assert(sys, kSrc, __LINE__, b.j < ncol);
      if (log) {
        if (colmap)
          sysenv_printf(sys, "Removing xx[%d] from the basis (%d). iinv defined.\n", b.j, pos);
        else
          sysenv_printf(sys, "Removing xx[%d] from the basis\n", b.j);
      }
      oskx[b.j] = KVR_SK_SUPBAS;
      xx[b.j] = xb[pos];
    } else if (b.j == row) {
      if (colmap)
        sysenv_fatal(sys, kSrc, __LINE__,
                     "Replacing an artificial variable with an artificial variable. %d", row);
      sysenv_printf(sys, "\n2. i=%d  j=%d", row, b.j);
      sysenv_fatal(sys, kSrc, __LINE__, "Replacing an artificial variable");
    }
    b.vt = PURIF_VT_ART;
    b.j = row;
    xb[pos] = 0.0;
    if (cleary && y) y[row] = 0.0;
    ++count;
  }
  return count;
}

int32_t pivlpext_refactor(sysenv *sys, int32_t log, int32_t nbas, int32_t n, int32_t ncol,
                          const int32_t *colmap, const int32_t *rowmap, const spmat *acol,
                          purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc, double *xx,
                          double *xb, double *y, int32_t cleary, lu *o, int32_t *nart,
                          int64_t isize, int32_t *iwork, int64_t dsize, double *dwork) {
  *nart = 0;
  // One try is the normal case. The first factor left incomplete raises maxtry to 2, and a second
  // one gives result 10. Artificials inserted in the first try are part of the basis for the
  // second, which is why they are entered with withart = 1 and why nart adds up.
  int32_t result = 0, maxtry = 1;
  for (int32_t t = 0; t < maxtry; ++t) {
    const int32_t lresp = pivlpext_factorbasis(sys, nbas, n, colmap, rowmap, acol, 1, basis, o,
                                               isize, iwork, dsize, dwork);
    switch (lresp) {
      case 0: {
        int32_t rank = n;
        lufac_getrank(o, &rank);
        // The rank test comes before the final check, because inserting artificials is what
        // completes a deficient factor.
        if (rank < n) {
          const int32_t c = pivlpext_insertartificials(sys, log, o, nbas, n, ncol, colmap, basis,
                                                       cleary, oskc, oskx, xc, xx, xb, y, isize,
                                                       iwork);
          *nart += c;
          if (log && c > 0) sysenv_printf(sys, "Inserted %d artificials into the basis.\n", c);
        }
        if (ludat_isfactored(o)) return 0;
        sysenv_printf(sys, "Not factored. try: %d maxtry: %d resp: %d inwsze: %d\n", t, maxtry,
                      result, ludat_getoutofspace(o));
        if (t == 0)
          maxtry = 2;
        else
          result = 10;
        break;
      }
      // LU codes become the results of the header here: 9 is out of memory, 12 lack of room after
      // the retries, 19 an abort.
      case 9: return 1;
      case 12: return 10;
      case 19: return 6;
      case 10: sysenv_fatal(sys, kSrc, __LINE__, "isize too small. isize: %lu",
                            static_cast<unsigned long>(isize));
      default: sysenv_fatal(sys, kSrc, __LINE__, "lu_resp: %d", lresp);
    }
  }
  return result;
}

int32_t pivlpext_handlelresp(sysenv *sys, int32_t log, int32_t nbas, int32_t n, int32_t ncol,
                             const int32_t *colmap, const int32_t *rowmap, const spmat *acol,
                             purif_bas *basis, int32_t *oskc, int32_t *oskx, double *xc,
                             double *xx, double *xb, double *y, int32_t cleary, lu *o,
                             int32_t lresp, int32_t *refactored, int32_t *nart, int64_t isize,
                             int32_t *iwork, int64_t dsize, double *dwork) {
  *refactored = 0;
  *nart = 0;
  switch (lresp) {
    case 0: return 0;
    case 12:
    case 21: {
      // With wsze = 1000 and nbas = 100 the new size is 2500. If it does not fit an int32_t or the
      // resize fails, 1 is returned with refactored still 0; otherwise control falls into the
      // refactorization.
      const int64_t cap = 2 * static_cast<int64_t>(o->wsze) + 5 * static_cast<int64_t>(nbas);
      if (cap > INT32_MAX || ludat_resizestorage(o, static_cast<int32_t>(cap)) != 0) return 1;
      [[fallthrough]];
    }
    case 13:
    case 14:
    case 23:
      *refactored = 1;
      // refactored is already 1 here, so it says that a refactorization was tried, not that it
      // succeeded. The caller has to look at nart as well, since the basis may have changed.
      return pivlpext_refactor(sys, log, nbas, n, ncol, colmap, rowmap, acol, basis, oskc, oskx,
                               xc, xx, xb, y, cleary, o, nart, isize, iwork, dsize, dwork);
    default: sysenv_fatal(sys, kSrc, __LINE__, "lresp: %d", lresp);
  }
}

void pivlpext_refineduals(sysenv *sys, int32_t m, const spmat *acol, const double *c,
                          const double *costc, double *y, double tol, const purif_bas *basis,
                          lu *o, int64_t dsize, double *dwork) {
  if (dsize < 2 * static_cast<int64_t>(m)) sysenv_fatal(sys, kSrc, __LINE__, "Work space (real)");
  sysenv_assert(sys, kSrc, __LINE__, ludat_isfactored(o));
  // r holds the reduced costs of the basic variables, which are zero for exact duals. A row
  // variable has column -e_j, so its reduced cost is costc + y: cost 2 and y = -1.5 give 0.5.
  // Artificials cost nothing and give -y.
  double *r = dwork, *d = dwork + m;
  double rmax = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    const purif_bas &b = basis[k];
    double v = 0.0;
    if (b.vt == PURIF_VT_ROW)
      v = y[b.j] + (costc ? costc[b.j] : 0.0);
    else if (b.vt == PURIF_VT_COL)
      v = c[b.j] - spmat_dotvec(acol, b.j, y);
    else
      v = -y[b.j];
    r[k] = v;
    rmax = std::max(rmax, std::fabs(v));
  }
  // A single correction is made and the result is not tested again. When the residual is within
  // tol, y is left untouched.
  if (rmax > tol) {
    lubslv_btrandense(o, r, d);
    for (int32_t i = 0; i < m; ++i) {
      y[i] += d[i];
      d[i] = 0.0;
    }
  }
  std::fill(r, r + m, 0.0);
}

void pivlpext_computebasicvalues(sysenv *sys, int32_t m, const spmat *acol, const double *rhs,
                                 purif_bas *basis, double *xc, double *xx, double *xb, lu *o,
                                 int64_t dsize, double *dwork) {
  if (dsize < 2 * static_cast<int64_t>(m)) sysenv_fatal(sys, kSrc, __LINE__, "Work space (real)");
  for (int32_t k = 0; k < m; ++k)
    if (basis[k].vt == PURIF_VT_ROW && basis[k].j >= m)
      sysenv_fatal(sys, kSrc, __LINE__, "Row index %d out of range", basis[k].j);
  // The residual below reads basic variables through xc and xx, so the current xb has to be stored
  // there first.
  pivlpext_copybasicvalues(m, basis, xc, xx, xb);
  double *w = dwork, *d = dwork + m;
  // w becomes xc - A xx - art, and solving with the basis gives the correction to xb. With one
  // row, a basic column of coefficient 2, xc = 4 and xb = 1.5, w is 4 - 3 = 1, the correction is
  // 0.5 and xb becomes 2.
  for (int32_t i = 0; i < m; ++i) w[i] = xc ? xc[i] : rhs ? rhs[i] : 0.0;
  const int32_t n = acol->nvec;
  for (int32_t j = 0; j < n; ++j)
    if (xx[j] != 0.0) spmat_axpyvec(acol, j, w, -xx[j]);
  // Artificials have no slot in xc or xx, so their share is taken from xb directly.
  for (int32_t k = 0; k < m; ++k)
    if (basis[k].vt == PURIF_VT_ART) w[basis[k].j] -= xb[k];
  if (lufslv_ftrandense(o, w, d) != 0) sysenv_fatal(sys, kSrc, __LINE__, "Forward solve failed");
  for (int32_t k = 0; k < m; ++k) {
    xb[k] += d[k];
    d[k] = 0.0;
  }
  std::fill(w, w + m, 0.0);
  // Stores the corrected values, so that xc and xx agree with xb on return.
  pivlpext_copybasicvalues(m, basis, xc, xx, xb);
}

void pivlpext_copybasicvalues(int32_t m, const purif_bas *basis, double *xc, double *xx,
                              const double *xb) {
  // Artificial positions are skipped, and so are row variables when xc is NULL.
  for (int32_t k = 0; k < m; ++k) {
    if (basis[k].vt == PURIF_VT_ROW) {
      if (xc) xc[basis[k].j] = xb[k];
    } else if (basis[k].vt == PURIF_VT_COL) {
      xx[basis[k].j] = xb[k];
    }
  }
}

double pivlpext_dualobj(int32_t m, int32_t n, const int32_t *bkc, const double *blc,
                        const double *buc, const int32_t *bkx, double cf, const double *blx,
                        const double *bux, const int32_t *oskc, const int32_t *oskx,
                        const double *y, const double *d) {
  double v = cf;
  for (int32_t i = 0; i < m; ++i) {
    // A missing bound array counts as zero. Without bkc the rows are taken as equalities, where
    // the lower bound serves as the right-hand side; rows with neither key add nothing.
    const double l = blc ? blc[i] : 0.0, u = buc ? buc[i] : 0.0;
    if (!bkc || bkc[i] == KVR_BK_FX)
      v += l * y[i];
    else if (oskc && oskc[i] == KVR_SK_LOW)
      v += l * y[i];
    else if (oskc && oskc[i] == KVR_SK_UPR)
      v += u * y[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    const double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
    const double s = d[j];
    switch (oskx[j]) {
      case KVR_SK_LOW: v += l * s; break;
      case KVR_SK_UPR: v += u * s; break;
      // With no known side the sign of the reduced cost picks the bound: d = -2 with upper bound 3
      // adds -6. If that bound does not exist, the column adds nothing. Basic and superbasic
      // columns fall to the default.
      case KVR_SK_UNK:
        if (s < 0.0 && purif_hasupper(bkx[j]))
          v += u * s;
        else if (s >= 0.0 && purif_haslower(bkx[j]))
          v += l * s;
        break;
      default: break;
    }
  }
  return v;
}

// Values kept by position, such as xb, do not follow the exchange.
void pivlpext_swapbasis(int32_t a, int32_t b, purif_bas *basis) { std::swap(basis[a], basis[b]); }

int32_t pivlpext_writebasis(const char *path, int32_t nbas, int32_t n, const int32_t *colmap,
                            const int32_t *rowmap, const spmat *acol, const purif_bas *basis) {
#ifdef NDEBUG
  (void)path, (void)nbas, (void)n, (void)colmap, (void)rowmap, (void)acol, (void)basis;
  return 1;
#else
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return 1;
  FILE *f = fdopen(fd, "w");
  if (!f) {
    // No stream took over the descriptor, so it has to be closed here.
    close(fd);
    return 1;
  }
  const auto inblock = [&](int32_t row) { return !rowmap || rowmap[row] < n; };
  const auto lurow = [&](int32_t row) { return rowmap ? rowmap[row] : row; };
  // The count stands ahead of the entries in the output, hence two passes; both must apply the
  // same inblock test or the header would not match the lines.
  int64_t count = 0;
  for (int32_t k = 0; k < nbas; ++k) {
    const purif_bas &b = basis[colmap ? colmap[k] : k];
    if (b.vt == PURIF_VT_COL) {
      for (int64_t p = acol->ptrb[b.j]; p < acol->ptre[b.j]; ++p) count += inblock(acol->sub[p]);
    } else {
      count += inblock(b.j);
    }
  }
  std::fprintf(f, "%d\n%ld\n", n, static_cast<long>(count));
  const char *format = colmap ? "%-5d %-5d " : "%d %d ";
  for (int32_t k = 0; k < nbas; ++k) {
    const purif_bas &b = basis[colmap ? colmap[k] : k];
    if (b.vt == PURIF_VT_COL) {
      for (int64_t p = acol->ptrb[b.j]; p < acol->ptre[b.j]; ++p) {
        if (!inblock(acol->sub[p])) continue;
        std::fprintf(f, format, lurow(acol->sub[p]), k);
        std::fprintf(f, "%24.10e\n", acol->val[p]);
      }
    } else if (inblock(b.j)) {
      std::fprintf(f, format, lurow(b.j), k);
      std::fprintf(f, "%s\n", b.vt == PURIF_VT_ART ? "1.0" : "-1.0");
    }
  }
  // Closing flushes buffered lines, so a failure at this point is reported as 1.
  return std::fclose(f) == 0 ? 0 : 1;
#endif
}
