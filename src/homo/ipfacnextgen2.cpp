#include "homo/ipfacnextgen2.h"

#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfac.h"
#include "math/mathenv.h"

namespace {

const char *const kSrc = "src/homo/ipfacnextgen2";

// One chunk of y = beta y + alpha store x: the vectors bounds[c] .. bounds[c+1]-1.
struct chunkprod {
  const spmat *store;
  const int32_t *bounds;
  const double *x;
  double *y;
  double alpha, beta;
};

void chunkbody(int32_t c, void *user) {
  const auto *p = static_cast<const chunkprod *>(user);
  const int32_t lo = p->bounds[c], hi = p->bounds[c + 1];
  mathenv_scal(hi - lo, p->y + lo, 1, p->beta);
  const int64_t *ptrb = p->store->ptrb, *ptre = p->store->ptre;
  const int32_t *sub = p->store->sub;
  const double *val = p->store->val;
  const double *x = p->x;
  for (int32_t r = lo; r < hi; ++r) {
    double s = 0.0;
    for (int64_t e = ptrb[r]; e < ptre[r]; ++e) s += val[e] * x[sub[e]];
    p->y[r] += p->alpha * s;
  }
}

void chunkedproduct(ipfac *f, const spmat *store, const int32_t *bounds, const double *x,
                    double *y, double alpha, double beta) {
  chunkprod p{store, bounds, x, y, alpha, beta};
  cotton_for32(f->cotton, f->numthreads > 1, 0, f->numchunks, 1, chunkbody, &p);
}

}  // namespace

int32_t ipfac_mulax(ipfac *f, const spmat *store, int32_t k, const double *const *xs,
                    double *const *ys, double alpha, double beta) {
  sysenv_assert(f->sys, kSrc, __LINE__, f->chunkrow != nullptr);
  double start = 0.0;
  if (f->iparam[2] > 0) sysenv_gettime(f->sys, &start);
  for (int32_t i = 0; i < k; ++i) chunkedproduct(f, store, f->chunkrow, xs[i], ys[i], alpha, beta);
  if (f->iparam[2] > 0) sysenv_addelapsed(f->sys, &f->time[IPFAC_TIMER_AX], nullptr, &start);
  ++f->ncalls[IPFAC_TIMER_AX];
  return 0;
}

int32_t ipfac_mulaty(ipfac *f, const spmat *store, int32_t k, const double *x, int64_t ldx,
                     double *y, int64_t ldy, double alpha, double beta) {
  sysenv_assert(f->sys, kSrc, __LINE__, f->chunkcol != nullptr);
  double start = 0.0;
  if (f->iparam[2] > 0) sysenv_gettime(f->sys, &start);
  for (int32_t i = 0; i < k; ++i)
    chunkedproduct(f, store, f->chunkcol, x + i * ldx, y + i * ldy, alpha, beta);
  if (f->iparam[2] > 0) sysenv_addelapsed(f->sys, &f->time[IPFAC_TIMER_ATY], nullptr, &start);
  f->ncalls[IPFAC_TIMER_ATY] += k;
  return 0;
}
