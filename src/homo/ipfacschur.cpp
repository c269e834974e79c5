/*
 * Computes the values of the scaled columns and term sides, whose patterns the set-up laid out in
 * factor positions, and passes them to the planned product. ipfac_hatschur folds duplicate weights
 * first, then fills aw, uval and vval, and last calls spaat_compute, which hands its work to
 * hatpanel, hatdense or hatblock; these add it to f->chol and translate the status. Values follow
 * the entry order of awrows and the term rows, so pattern and value walks must agree. The
 * accumulator acc serves both the term and the group step and is reset entry by entry as it is
 * read.
 */
#include "homo/ipfacschur.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "cpub/bitvec.h"
#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "homo/ipfac.h"
#include "homo/ipfacnextgen2.h"
#include "math/mathenv.h"
#include "math/spaat.h"
#include "math/spchol.h"
#include "math/spcholasm.h"
#include "math/spm32.h"

namespace {

const char *const kSrc = "src/homo/ipfacschur";

// Sparse-factor statuses as the factor object reports them: 2 (a kernel
// failed) becomes 3 and 4 becomes 2; anything else is an internal error.
int32_t cholstatus(ipfac *f, int32_t r) {
  switch (r) {
    case 0:
    case 1:
      return r;
    case 2:
      return 3;
    case 4:
      return 2;
    default:
      sysenv_fatal(f->sys, kSrc, __LINE__, "spcholr: %d", r);
  }
}

// Pull work of one panel: the block's command region is the panel's item list.
int32_t hatpanel(void *user, cottont *pool, int32_t nthreads, int32_t block, int32_t,
                 const int32_t *region, void *aux, const int32_t *nzs, const int64_t *ptr,
                 const int32_t *sub, const double *val, int32_t, int32_t ntriplets,
                 const int32_t *triplets, void *ucnt, void *ustart, void *urow, void *uval,
                 void *vcnt, void *vstart, void *vrow, void *vval) {
  auto *f = static_cast<ipfac *>(user);
  return cholstatus(
      f, spchol_assemblepanel(f->chol, pool, nthreads, block, 0, region,
                              static_cast<const uint32_t *>(aux), nzs, ptr, sub, val, 0,
                              ntriplets, triplets, static_cast<const int32_t *>(ucnt),
                              static_cast<const int64_t *>(ustart),
                              static_cast<const int32_t *>(urow), static_cast<const double *>(uval),
                              static_cast<const int32_t *>(vcnt),
                              static_cast<const int64_t *>(vstart),
                              static_cast<const int32_t *>(vrow),
                              static_cast<const double *>(vval)));
}

// The nearly dense remainder: the push commands are column-group descriptors.
int32_t hatdense(void *user, cottont *pool, int32_t nthreads, int32_t n, int32_t npush,
                 const int64_t *pushoff, const int32_t *cmd, const uint32_t *colmask,
                 const int32_t *nzs, const int64_t *ptr, const int32_t *sub, const double *val) {
  auto *f = static_cast<ipfac *>(user);
  return cholstatus(f, spchol_assemblegroups(f->chol, pool, nthreads, n, npush, pushoff, cmd,
                                             colmask, nzs, ptr, sub, val));
}

// One dense block of the serial push.
int32_t hatblock(void *user, cottont *pool, int32_t nthreads, int32_t kind, int32_t rows,
                 int32_t cols, int32_t counted, const int32_t *rowidx, const double *panel,
                 int32_t ld, double weight) {
  auto *f = static_cast<ipfac *>(user);
  return cholstatus(f, spchol_assembledense(f->chol, pool, nthreads, kind, rows, cols, weight,
                                            counted, rowidx, panel, ld));
}

struct scalecontext {
  const ipfac *f;
  const spmat *colstore;
  const double *w;
  double *store;
};

void scalecolumn(int32_t j, void *user) {
  const auto *c = static_cast<const scalecontext *>(user);
  const ipfac *f = c->f;
  // The set-up leaves a zero count for dense, inactive and duplicate columns, so they are skipped
  // here and their part of the store stays unwritten. For the rest, awrows was filled by walking
  // colstore in this same entry order, which is why e can index both v and out.
  if (f->awcnt[j] <= 0) return;
  const double s = std::sqrt(c->w[j]);
  const double *v = c->colstore->val + c->colstore->ptrb[j];
  double *out = c->store + f->awstart[j];
  for (int32_t e = 0; e < f->awcnt[j]; ++e) out[e] = v[e] * s;
}

template <typename T>
T *take(bufenv *pool, int64_t n) {
  // A request for zero elements is raised to one, so a null result can be read as lack of space
  // and not as an empty array.
  return static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, pool, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}

}  // namespace

void ipfac_termproduct(ipfac *f, int32_t count, const spm32 *terms, const spmat *colstore,
                       const int32_t *cnt, const int64_t *start, const int32_t *pos,
                       double *store, double *acc) {
  for (int32_t i = 0; i < count; ++i) {
    if (cnt[i] <= 0) continue;
    for (int64_t e = terms->ptr[i]; e < terms->ptr[i] + terms->nzs[i]; ++e) {
      const int32_t j = terms->sub[e];
      if (!f->densecolout[j]) spmat_axpyvec(colstore, j, acc, terms->val[e]);
    }
    for (int32_t k = 0; k < cnt[i]; ++k) {
      // The lists hold factor positions while acc is indexed by row, hence the step through perm.
      // Reading and clearing in one sweep avoids wiping m entries per term, but leaves acc zero
      // only because the list covers the rows the axpys touched.
      const int32_t r = f->perm[pos[start[i] + k]];
      store[start[i] + k] = acc[r];
      acc[r] = 0.0;
    }
  }
}

int32_t ipfac_hatschur(ipfac *f, const double *d, const spm32 *groupsA, const double *groupw,
                       const spm32 *termsU, const spm32 *termsV, const spmat *colstore) {
  double t4 = 0.0;
  ipfac_timerstart(f, &t4);
  const int32_t m = f->m, n = f->numcols;
  const int32_t ng = groupsA ? f->numgroups : 0;
  // Terms take part only when both sides and their patterns exist; with nterm 0 the count arrays
  // go to the product as null and uval and vval shrink to one element.
  const int32_t nterm = termsU && termsV && f->tu.cnt ? f->numterms : 0;
  auto total = [](int32_t k, const int32_t *cnt) {
    int64_t s = 0;
    for (int32_t i = 0; i < k; ++i) s += cnt[i];
    return s;
  };
  const int64_t nu = nterm ? total(nterm, f->tu.cnt) : 0;
  const int64_t nv = nterm ? total(nterm, f->tv.cnt) : 0;
  double *w = take<double>(f->buf, n);
  double *aw = take<double>(f->buf, f->awnnz);
  double *uval = take<double>(f->buf, nu);
  double *vval = take<double>(f->buf, nv);
  uint32_t *signs = take<uint32_t>(f->buf, bitvec_words(f->awncol));
  double *acc = nullptr;
  int32_t *mark = nullptr;
  int32_t result = 0;
  // Captures the pointers by reference, so a call at any exit releases whatever has been taken so
  // far, including mark and acc, which are taken later. acc belongs to buf2 and the others to buf,
  // hence the separate call.
  auto release = [&]() {
    for (void *p : {static_cast<void *>(w), static_cast<void *>(aw), static_cast<void *>(uval),
                    static_cast<void *>(vval), static_cast<void *>(signs),
                    static_cast<void *>(mark)})
      if (p) bufenv_releasebuf(kSrc, __LINE__, f->buf, &p);
    if (acc) bufenv_release(kSrc, __LINE__, f->buf2, &acc);
  };
  if (!w || !aw || !uval || !vval || !signs) {
    release();
    return 1;
  }
  {
    double t8 = 0.0;
    ipfac_timerstart(f, &t8);
    if (m > 0 && nterm > 0) {
      acc = take<double>(f->buf2, m);
      if (acc) {
        ipfac_termproduct(f, nterm, termsU, colstore, f->tu.cnt, f->tu.start, f->tu.rows, uval, acc);
        ipfac_termproduct(f, nterm, termsV, colstore, f->tv.cnt, f->tv.start, f->tv.rows, vval, acc);
      }
    }
    ipfac_timerstop(f, 8, &t8);
    if (m > 0 && nterm > 0 && !acc) {
      release();
      return 1;
    }
  }
  mathenv_copy(n, d, 1, w, 1);
  // A duplicate's weight moves to its representative: a_j = rho a_r.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = f->dupparent ? f->dupparent[j] : n;
    if (r == n) continue;
    const double rho = colstore->val[colstore->ptrb[j]] / colstore->val[colstore->ptrb[r]];
    // Since a_j = rho a_r, w_j a_j a_j' equals rho^2 w_j a_r a_r'. With a_r = (1, 2), a_j = (3,
    // 6), w_r = 2 and w_j = 0.5, rho is 3 and w_r becomes 6.5. A representative has no parent of
    // its own, so one pass in any order is enough. It must precede scalecolumn, which reads w.
    w[r] += rho * rho * w[j];
  }
  bitvec_setall(f->awncol, signs);
  scalecontext sc{f, colstore, w, aw};
  cotton_for32(f->cotton, f->numthreads > 1, 0, n, 1, scalecolumn, &sc);
  int32_t negative = 0;
  {
    double t5 = 0.0;
    ipfac_timerstart(f, &t5);
    if (ng >= 1 && n >= 1) {
      if (!acc) acc = take<double>(f->buf2, m);
      mark = take<int32_t>(f->buf, n);
      if (!acc || !mark) result = 1;
      // The plain columns of the dense blocks (kinds 1 to 5) stay out of the
      // group columns.
      if (result == 0) {
        std::fill(mark, mark + n, 1);
        const ipfac_densepart *dp = f->densepart;
        for (int32_t b = 0; dp && b < dp->numblocks; ++b) {
          const int32_t kind = dp->blockkind[b];
          // Columns in blocks of these two kinds keep their mark of 1 and so still enter the group
          // columns below.
          if (kind == IPFAC_DENSE_SINGLE || kind == IPFAC_DENSE_INACTIVE) continue;
          sysenv_assert(f->sys, kSrc, __LINE__, kind >= 1 && kind <= 5);
          for (int32_t q = 0; q < dp->blockncols[b]; ++q)
            mark[dp->blockcols[dp->blockcolstart[b] + q]] = 0;
        }
      }
      for (int32_t k = 0; result == 0 && k < ng; ++k) {
        const int32_t c = n + k;
        if (f->awcnt[c] <= 0) continue;
        if (groupw[k] < 0.0) {
          ++negative;
          bitvec_clearbit(signs, c);
        }
        // The square root takes the size of the weight and the cleared bit its sign: weight -4
        // scales the column by 2, and the product then subtracts 4 times its outer product.
        const double s = std::sqrt(std::fabs(groupw[k]));
        for (int64_t e = groupsA->ptr[k]; e < groupsA->ptr[k] + groupsA->nzs[k]; ++e)
          if (mark[groupsA->sub[e]]) spmat_axpyvec(colstore, groupsA->sub[e], acc, groupsA->val[e]);
        for (int32_t q = 0; q < f->awcnt[c]; ++q) {
          const int32_t r = f->perm[f->awrows[f->awstart[c] + q]];
          aw[f->awstart[c] + q] = acc[r] * s;
          acc[r] = 0.0;
        }
      }
    }
    ipfac_timerstop(f, 5, &t5);
  }
  if (result == 0 && m > 0) {
    double t6 = 0.0;
    ipfac_timerstart(f, &t6);
    // The sign bits are passed only when some group weight was negative. Status 1 is reported to
    // the caller as out of space; another nonzero status ends the run.
    const int32_t r = spaat_compute(
        f->aat, f->cotton, f->numthreads, negative ? signs : nullptr, negative ? signs : nullptr,
        f->awcnt, f->awstart, f->awrows, aw, nterm ? f->tu.cnt : nullptr, f->tu.start,
        f->tu.rows, uval, nterm ? f->tv.cnt : nullptr, f->tv.start, f->tv.rows, vval, f,
        hatpanel, hatdense, hatblock);
    ipfac_timerstop(f, 6, &t6);
    if (r == 1)
      result = 1;
    else if (r != 0)
      sysenv_fatal(f->sys, kSrc, __LINE__, "spaar_rese: %d\n", r);
  }
  release();
  ipfac_timerstop(f, 4, &t4);
  return result;
}
