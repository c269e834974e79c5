#include "homo/ipfacnum.h"

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/workcount.h"
#include "homo/ipfacbarschur.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfacschur.h"
#include "homo/ipfactau.h"
#include "math/spchol.h"

namespace {

const char *const kSrc = "src/homo/ipfacnum";

// Statuses 1 to 3 of the sparse Cholesky are the caller's to handle; any
// other failure is an internal one.
int32_t ipfacnum_cholstatus(sysenv *sys, int32_t st) {
  if (st != 0 && (st < 1 || st > 3)) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", st);
  return st;
}

// "Factor sparse L": the numeric factorization of the assembled M, carrying
// the tau columns of the linear model (k of them) and, when the set-up built
// their row entries, the dense columns U as right-hand sides, so that the
// same run yields L^-1 of each. Stores the boost count in istat[18].
int32_t ipfacnum_sparse(ipfac *f, int32_t withtau, const spmat *colstore) {
  double t26 = 0.0;
  ipfac_timerstart(f, &t26);
  spchol *c = f->chol;
  const int32_t m = f->m;
  int32_t boosts = 0, result = 0;
  // An empty system has no factor to compute (nor an analysis to run on).
  if (m > 0) {
    double *work = static_cast<double *>(
        bufenv_getbuf(kSrc, __LINE__, f->buf, sizeof(double) * static_cast<size_t>(m)));
    if (!work) {
      result = 1;
    } else {
      c->ops.putdouparam(c, 0, f->dparam[1]);
      c->ops.putdouparam(c, 1, f->dparam[2]);
      c->ops.putdouparam(c, 2, f->dparam[3]);
      c->ops.putdouparam(c, SPCHOL_DPAR_NEGBAND, f->dparam[IPFAC_DPAR_NEGBAND]);
      const int32_t k = withtau + 2 * f->islp;
      double *taucols = nullptr;
      if (k > 0) {
        // The factorization overwrites the tau columns with L^-1 of them.
        taucols = const_cast<double *>(ipfac_taucolumns(f, k));
        sysenv_assert(f->sys, kSrc, __LINE__, taucols != nullptr);
      }
      ipfac_densepart *dp = f->densepart;
      int32_t st = 0;
      if (!dp || dp->notbuilt) {
        if (dp) dp->dotaloaded = 0;
        if (k == 0)
          st = c->ops.factor(c, f->cotton, &boosts, work);
        else
          st = c->ops.factorsolve(c, f->cotton, &boosts, work, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, k, k,
                                  taucols, m);
      } else {
        double t32 = 0.0;
        ipfac_timerstart(f, &t32);
        ipfacnextgen2_denseloadu(f, colstore);
        ipfac_timerstop(f, 32, &t32);  // "  dota load"
        workcount work32;
        workcount_copy(&work32, &f->flops[32]);
        st = c->ops.factorsolve(c, f->cotton, &boosts, work, 0, 0, dp->numdensevars,
                                dp->dotacount, dp->dotastart, dp->dotasub, dp->dotaval, &work32,
                                dp->dotagrpstart, dp->dotagrpdesc, 1, 0, k, k, taucols, m);
        dp->dotaloaded = st == 0 ? 1 : 0;
      }
      bufenv_release(kSrc, __LINE__, f->buf, &work);
      result = ipfacnum_cholstatus(f->sys, st);
    }
  }
  f->istat[18] = boosts;
  ipfac_timerstop(f, 26, &t26);  // "Factor sparse L"
  return result;
}

}  // namespace

int32_t ipfac_numfactor(ipfac *f, const double *d, const spm32 *groupsA, const double *groupw,
                        const spm32 *termsU, const spm32 *termsV, double reserved,
                        const double *barw, const spmat *colstore, const spmat *rowstore,
                        kosm *barrows, int32_t withtau, double *tauextra, int32_t taukind,
                        double *tauc, double *tausec, double *taub, double *tauk,
                        double *xextra) {
  (void)reserved;
  sysenv *sys = f->sys;
  const int32_t m = f->m;
  double t1 = 0.0;
  ipfac_timerstart(f, &t1);
  int32_t result = ipfac_event(f, 11);

  if (m > 0) {
    const int32_t mode = f->iparam[IPFAC_IPAR_FACMODE];
    sysenv_assert(sys, kSrc, __LINE__, mode == 0 || mode == 1);
    spchol *c = f->chol;
    c->ops.putintparam(c, SPCHOL_IPAR_PIVOT, mode == 1 ? 2 : 1);
    c->ops.zerofactor(c);
  }

  // "Schur": the sparse sources, then the semidefinite rows.
  {
    double t3 = 0.0;
    ipfac_timerstart(f, &t3);
    if (result == 0 && m > 0)
      result = ipfac_hatschur(f, d, groupsA, groupw, termsU, termsV, colstore);
    if (result == 0 && m > 0 && f->numbarrows > 0) result = ipfac_barschur(f, barw, barrows);
    ipfac_timerstop(f, 3, &t3);  // "Schur"
  }

  const bool tau = f->islp != 0 || withtau != 0;
  ipfac_taurun run{};
  if (result == 0 && f->densepart)
    result = ipfacnextgen2_densedata(f, d, groupsA, groupw, termsU, termsV);
  if (result == 0 && tau)
    result = ipfac_tauprepare(f, withtau, colstore, rowstore, tauc, tausec, taub, tauk, &run);
  if (result == 0) result = ipfacnum_sparse(f, withtau, colstore);
  if (result == 0 && f->densepart && f->densepart->numdensevars > 0)
    result = ipfacnextgen2_denselowrank(f, colstore);
  if (result == 0 && tau)
    result = ipfac_taufinish(f, &run, colstore, rowstore, barrows, tauextra, taukind, tauc,
                             tausec, taub, tauk, xextra);
  ipfac_taurelease(f, &run);

  ipfac_timerstop(f, 1, &t1);  // "Factor"
  const int32_t answer = ipfac_event(f, 13);
  if (result == 0) result = answer;
  return result;
}
