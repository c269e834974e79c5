#include "homo/ipfac.h"

#include <algorithm>

#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfacnextgen2.h"

namespace {

const char *const kSrc = "src/homo/ipfac";

// Bounds of c runs over n vectors holding about t entries each.
void splitruns(const spmat *store, int32_t n, int64_t t, int32_t c, int32_t *bounds) {
  int32_t open = 1;
  int64_t sum = 0;
  bounds[0] = 0;
  for (int32_t j = 0; j < n && open < c; ++j) {
    sum += store->ptre[j] - store->ptrb[j];
    if (sum >= t) {
      bounds[open++] = j + 1;
      sum = 0;
    }
  }
  for (int32_t k = open; k <= c; ++k) bounds[k] = n;
}

}  // namespace

ipfac *ipfac_create(sysenv *sys, cottont *cotton, bufenv *pool1, bufenv *pool2,
                    mathenv *math, int32_t numthreads, int32_t m, int32_t numcols,
                    int32_t numbarrows, int32_t numgroups, int32_t numterms, int32_t islp) {
  sysenv_assert(sys, kSrc, __LINE__, cotton && pool1 && pool2 && math);
  sysenv_assert(sys, kSrc, __LINE__,
                m >= 0 && numcols >= 0 && numbarrows >= 0 && numgroups >= 0 && numterms >= 0);
  auto *f = sysenv_callocn<ipfac>(sys, kSrc, __LINE__, 1);
  if (!f) return nullptr;
  f->sys = sys;
  f->buf = pool1;
  f->buf2 = pool2;
  f->menv = math;
  f->cotton = cotton;
  f->numthreads = numthreads;
  f->m = m;
  f->numcols = numcols;
  f->numbarrows = numbarrows;
  f->numgroups = numgroups;
  f->numterms = numterms;
  f->islp = islp;
  f->densecolout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numcols, 1));
  f->densegroupout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numgroups, 1));
  f->densetermout = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, std::max(numterms, 1));
  if (!f->densecolout || !f->densegroupout || !f->densetermout) {
    ipfac_free(&f);
    return nullptr;
  }
  f->iparam[5] = 1;
  f->dparam[0] = 1e-12;
  f->dparam[1] = 1e-13;
  f->dparam[4] = 1e-4;
  for (double &t : f->time) sysenv_resettimer(sys, &t);
  f->ops.mulax = ipfac_mulax;
  f->ops.mulaty = ipfac_mulaty;
  return f;
}

void ipfac_free(ipfac **pf) {
  ipfac *f = *pf;
  if (!f) return;
  sysenv *sys = f->sys;
  sysenv_free(sys, kSrc, __LINE__, f->densecolout);
  sysenv_free(sys, kSrc, __LINE__, f->densegroupout);
  sysenv_free(sys, kSrc, __LINE__, f->densetermout);
  sysenv_free(sys, kSrc, __LINE__, f->chunkrow);
  sysenv_free(sys, kSrc, __LINE__, f->chunkcol);
  sysenv_free(sys, kSrc, __LINE__, f);
  *pf = nullptr;
}

void ipfac_putiparam(ipfac *f, int32_t k, int32_t value) { f->iparam[k] = value; }

int32_t ipfac_splitchunks(ipfac *f, const spmat *colstore, const spmat *rowstore) {
  sysenv *sys = f->sys;
  const int64_t t = std::max<int64_t>({f->m, 262144, f->numcols});
  const int64_t nnz = f->numcols > 0 ? spmat_getnnz(colstore) : 0;
  const auto c = static_cast<int32_t>(std::max<int64_t>(1, (nnz + t - 1) / t));
  sysenv_free(sys, kSrc, __LINE__, f->chunkcol);
  sysenv_free(sys, kSrc, __LINE__, f->chunkrow);
  f->numchunks = 0;
  f->chunkcol = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(c) + 1);
  f->chunkrow = sysenv_allocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(c) + 1);
  if (!f->chunkcol || !f->chunkrow) return 1;
  f->numchunks = c;
  splitruns(colstore, f->numcols, t, c, f->chunkcol);
  splitruns(rowstore, f->m, t, c, f->chunkrow);
  sysenv_assert(sys, kSrc, __LINE__, f->chunkcol[c] == f->numcols && f->chunkrow[c] == f->m);
  return 0;
}
