#include "homo/ipfacnum.h"

#include <algorithm>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/workcount.h"
#include "homo/ipfacbarschur.h"
#include "homo/ipfaclin.h"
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

// Rows one factorization may shift.
int32_t ipfacnum_shiftlimit(const ipfac *f) {
  return std::clamp(f->iparam[IPFAC_IPAR_SHIFTLIMIT], 0, static_cast<int32_t>(IPFAC_SHIFTCAP));
}

// Rows of the assembled sparse part of a linear model whose diagonal is
// below 1e-12 of the dense columns' share of the row (the squares of U's
// entries there, before the factorization turns U into dotA), and the
// positions that a first factorization boosted (f->shiftforced). Leaving the
// dense columns out leaves such rows all but singular, and the low-rank
// correction through a factor with tiny pivots there loses the dense
// members' steps; a shift of 1e-6 of the row's share and diagonal keeps the
// factor sound, and the solves take it out again. u2: work of m doubles.
// With shift false only counts the weak rows; else shifts them and the
// forced ones (none when there are more than the cap, or the record cannot
// be had) and returns their number.
int32_t ipfacnum_weakrows(ipfac *f, double *u2, bool shift) {
  const double kWeak = 1e-12, kShift = 1e-6;
  sysenv *sys = f->sys;
  const ipfac_densepart *dp = f->densepart;
  const int32_t m = f->m;
  for (int32_t p = 0; p < m; ++p) {
    double sum = 0.0;
    const double *v = dp->dotaval + dp->dotastart[p];
    for (int32_t e = 0; e < dp->dotacount[p]; ++e) sum += v[e] * v[e];
    u2[p] = sum;
  }
  // Forced positions carry -1 - share.
  if (shift)
    for (int32_t i = 0; i < f->numforced; ++i) {
      double &u = u2[f->shiftforced[i]];
      u = -1.0 - u;
    }
  auto weak = [&](int32_t at, double diag) {
    return u2[at] < 0.0 || (u2[at] > 0.0 && diag < kWeak * u2[at]);
  };
  int32_t np = 0, *width = nullptr;
  int64_t *valstart = nullptr;
  double *values = nullptr;
  f->chol->ops.getfactor(f->chol, nullptr, &np, &width, nullptr, nullptr, nullptr, nullptr,
                         &valstart, &values);
  // Each pivot of the factor in order: fn(position, its diagonal).
  auto eachpivot = [&](auto fn) {
    int32_t at = 0;
    for (int32_t j = 0; j < np; ++j) {
      const int32_t w = width[j];
      double *L = values + valstart[j];
      for (int32_t c = 0; c < w; ++c, ++at) fn(at, L[int64_t{c} * w + c]);
    }
  };
  int32_t count = 0;
  eachpivot([&](int32_t at, double &diag) { count += weak(at, diag) ? 1 : 0; });
  if (!shift) return count;
  const int64_t ld = 2 * int64_t{f->numcols} + m + ipfac_densesize(f) + 1;
  const auto cap = static_cast<int32_t>(
      std::min<int64_t>(ipfacnum_shiftlimit(f), (int64_t{1} << 24) / ld));
  if (count == 0 || count > cap) return 0;
  // The record holds IPFAC_SHIFTBASE rows, or as many as a factorization
  // under a raised limit needs.
  if (!f->shiftz || f->shiftcap < count) {
    const int32_t size = std::min(cap, std::max(count, static_cast<int32_t>(IPFAC_SHIFTBASE)));
    ipfacnum_freeshifts(f);
    f->shiftrow = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, size);
    f->shiftval = sysenv_callocn<double>(sys, kSrc, __LINE__, size);
    f->shiftg = sysenv_callocn<double>(sys, kSrc, __LINE__, int64_t{size} * size);
    f->shiftpiv = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, 2 * size);
    f->shiftz = sysenv_callocn<double>(sys, kSrc, __LINE__, ld * size);
    if (!f->shiftrow || !f->shiftval || !f->shiftg || !f->shiftpiv || !f->shiftz) {
      ipfacnum_freeshifts(f);
      return 0;
    }
    f->shiftld = ld;
    f->shiftcap = size;
  }
  int32_t shifted = 0;
  eachpivot([&](int32_t at, double &diag) {
    if (!weak(at, diag)) return;
    const double share = u2[at] < 0.0 ? -1.0 - u2[at] : u2[at];
    double v = kShift * (share + std::max(diag, 0.0));
    if (!(v > 0.0)) v = kShift;
    f->shiftrow[shifted] = f->perm[at];
    f->shiftval[shifted] = v;
    diag += v;
    ++shifted;
  });
  return shifted;
}

// "Factor sparse L": the numeric factorization of the assembled M, carrying
// the tau columns of the linear model (k of them) and, when the set-up built
// their row entries, the dense columns U as right-hand sides, so that the
// same run yields L^-1 of each. Stores the boost count in istat[18]. A first
// pass (first true) of a linear model that boosts pivots while weak rows are
// present records the boosted positions and returns -1 for a second pass,
// which shifts them with the weak rows.
int32_t ipfacnum_sparse(ipfac *f, int32_t withtau, const spmat *colstore, bool first) {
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
      f->shiftrows = 0;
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
        int32_t weak = 0;
        if (f->islp && !f->noshift) {
          weak = ipfacnum_weakrows(f, work, !first);
          if (!first) f->shiftrows = weak;
        }
        ipfac_timerstop(f, 32, &t32);  // "  dota load"
        workcount work32;
        workcount_copy(&work32, &f->flops[32]);
        st = c->ops.factorsolve(c, f->cotton, &boosts, work, 0, 0, dp->numdensevars,
                                dp->dotacount, dp->dotastart, dp->dotasub, dp->dotaval, &work32,
                                dp->dotagrpstart, dp->dotagrpdesc, 1, 0, k, k, taucols, m);
        dp->dotaloaded = st == 0 ? 1 : 0;
        const bool shiftable = first && weak > 0 && boosts > 0 && (st == 0 || st == 3);
        if (shiftable && weak + boosts > ipfacnum_shiftlimit(f) && weak + boosts <= IPFAC_SHIFTCAP)
          f->shiftwanted = weak + boosts;
        if (shiftable && weak + boosts <= ipfacnum_shiftlimit(f)) {
          if (!f->shiftforced)
            f->shiftforced = sysenv_callocn<int32_t>(f->sys, kSrc, __LINE__, IPFAC_SHIFTCAP);
          if (f->shiftforced) {
            int32_t nf = 0;
            for (int32_t i = 0; i < m && nf < IPFAC_SHIFTCAP; ++i)
              if (work[i] != 0.0) f->shiftforced[nf++] = i;
            f->numforced = nf;
            st = -1;
          }
        }
      }
      bufenv_release(kSrc, __LINE__, f->buf, &work);
      result = st == -1 ? -1 : ipfacnum_cholstatus(f->sys, st);
    }
  }
  f->istat[18] = boosts;
  ipfac_timerstop(f, 26, &t26);  // "Factor sparse L"
  return result;
}

}  // namespace

void ipfacnum_freeshifts(ipfac *f) {
  sysenv *sys = f->sys;
  sysenv_free(sys, kSrc, __LINE__, f->shiftrow);
  sysenv_free(sys, kSrc, __LINE__, f->shiftval);
  sysenv_free(sys, kSrc, __LINE__, f->shiftg);
  sysenv_free(sys, kSrc, __LINE__, f->shiftpiv);
  sysenv_free(sys, kSrc, __LINE__, f->shiftz);
  f->shiftrow = f->shiftpiv = nullptr;
  f->shiftval = f->shiftg = f->shiftz = nullptr;
  f->shiftcap = 0;
}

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

  // Passes of the work: a second one when the first asks for it (-1), with
  // shifted rows; a last one without any shift when a pass with shifts fails
  // after its sparse factor.
  f->numforced = 0;
  f->shiftrows = 0;
  f->shiftwanted = 0;
  f->noshift = 0;
  const int32_t result0 = result;
  for (int32_t pass = 0; pass < 3; ++pass) {
    if (pass > 0) {
      f->chol->ops.zerofactor(f->chol);
      result = result0;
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
    if (result == 0) result = ipfacnum_sparse(f, withtau, colstore, pass == 0);
    if (result == -1) {
      ipfac_taurelease(f, &run);
      continue;
    }
    if (result == 0 && f->densepart && f->densepart->numdensevars > 0)
      result = ipfacnextgen2_denselowrank(f, colstore);
    if (result == 0 && tau)
      result = ipfac_taufinish(f, &run, colstore, rowstore, barrows, tauextra, taukind, tauc,
                               tausec, taub, tauk, xextra);
    ipfac_taurelease(f, &run);
    if ((result == 2 || result == 3) && f->shiftrows > 0) {
      f->noshift = 1;
      f->shiftrows = 0;
      pass = 1;
      continue;
    }
    break;
  }
  f->noshift = 0;
  f->numforced = 0;

  ipfac_timerstop(f, 1, &t1);  // "Factor"
  const int32_t answer = ipfac_event(f, 13);
  if (result == 0) result = answer;
  return result;
}
