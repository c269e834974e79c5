// The tau border of the linear model. Its columns are, with S1 and S2 the
// (1, 0, 0) and (1, 0, 1) forms of the model's operator: x-column 0 = S1 tauc
// (the tau right-hand side, with withtau), 1 = -S1 wtau and 2 = -S1 e (e the
// sparse vector); y-column c = (its right-hand side) + A S2 (x-column c)
// through A, so that after the appended columns of the sparse factorization
// it holds L^-1 of it. The dense-part coordinates of the sources follow the
// same way through the dense correction.
#include "homo/ipfactau.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "homo/ipfaclin.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfacrefine.h"

namespace {

const char *const kSrc = "src/homo/ipfactau";

double *takebuf(ipfac *f, int64_t n) {
  return static_cast<double *>(
      bufenv_getbuf(kSrc, __LINE__, f->buf, sizeof(double) * std::max<int64_t>(n, 1)));
}

// Squared norm of the dense-column entries (duplicates and dense order) and
// the signed border sum of one forward-solved dense-part column.
void densenorms(ipfac *f, const double *d, double *nrm, double *border) {
  const ipfac_densepart *dp = f->densepart;
  *nrm = 0.0;
  *border = 0.0;
  if (!dp) return;
  const int32_t I0 = dp->numdup + dp->densedim, J = dp->borderdim, h = dp->numnonpos;
  *nrm = ipfaclin_nrm2(d, I0);
  for (int32_t i = I0; i < I0 + h; ++i) *border += d[i] * d[i];
  for (int32_t i = I0 + h; i < I0 + J; ++i) *border -= d[i] * d[i];
  int32_t r = I0 + J;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const ipfaclin_block B = ipfaclin_blockof(dp, b);
    sysenv_assert(f->sys, kSrc, __LINE__, B.kind >= 1 && B.kind <= 7 && B.kind != 4);
    if (B.kind != IPFAC_DENSE_DECOUPLED) continue;
    *border += d[r] * d[r] / (B.val[B.q] + B.val[B.q + 1]);
    ++r;
  }
  sysenv_assert(f->sys, kSrc, __LINE__, r == I0 + J + dp->numdecoupled);
}

// F of the tau pivot (see ipfac_taufinish) from the cost column v in place
// of wtau: its x-column, forward-solved y-column and dense coordinates built
// as a solve builds its right-hand side. 0, or the status of a failure.
int32_t pivotterm(ipfac *f, const double *v, double *F) {
  const int32_t n = f->numcols, m = f->m;
  const int64_t ds = ipfac_densesize(f);
  double *src = takebuf(f, n), *x = takebuf(f, n), *w = takebuf(f, std::max(n, m));
  double *y = takebuf(f, m), *dense = takebuf(f, ds);
  double *held[] = {src, x, w, y, dense};
  int32_t st = 0;
  for (double *p : held)
    if (!p) st = 1;
  if (st == 0) {
    for (int32_t j = 0; j < n; ++j) src[j] = -v[j];
    std::fill(y, y + m, 0.0);
    std::fill(dense, dense + std::max<int64_t>(ds, 1), 0.0);
    st = ipfaclin_normalrhs(f, src, x, y, dense, w);
    if (st == 0) st = ipfaclin_forward(f, y, dense, w);
  }
  if (st == 0) {
    const double nx = ipfaclin_nrm2(x, n), ny = ipfaclin_nrm2(y, m);
    double nd = 0.0, border = 0.0;
    densenorms(f, dense, &nd, &border);
    *F = ny * ny - (nx * nx + nd * nd) + border;
  }
  for (double *&p : held)
    if (p) bufenv_release(kSrc, __LINE__, f->buf, &p);
  return st;
}

}  // namespace

int32_t ipfac_tauprepare(ipfac *f, int32_t withtau, const spmat *colstore,
                         const spmat *rowstore, const double *tauc, const double *tausec,
                         const double *taub, const double *tauk, ipfac_taurun *run) {
  sysenv *sys = f->sys;
  run->withtau = withtau;
  if (!f->islp && !withtau) return 0;
  sysenv_assert(sys, kSrc, __LINE__, f->numbarrows == 0 && f->islp);
  const int32_t n = f->numcols, m = f->m;
  const int64_t bp = f->barpacked, ds = ipfac_densesize(f);
  const ipfac_densepart *dp = f->densepart;
  if (withtau) {
    run->x = takebuf(f, n);
    run->sec = takebuf(f, bp);
    run->y = takebuf(f, m);
    if (!run->x || !run->sec || !run->y) return 1;
    std::copy(tauc, tauc + n, run->x);
    if (bp > 0) std::copy(tausec, tausec + bp, run->sec);
    std::copy(taub, taub + m, run->y);
    run->t = *tauk;
  }
  run->cols = takebuf(f, 4 * int64_t{n});
  double *perm = takebuf(f, std::max(n, m));
  if (!run->cols || !perm) {
    if (perm) bufenv_release(kSrc, __LINE__, f->buf, &perm);
    return 1;
  }
  double *taux = f->taux, *tauy = f->tauy, *cols = run->cols;
  const bool sparse = f->tauspcount >= 1;
  // x-columns and the sources they come from.
  const int64_t nn = n, mm = m;
  auto xcol = [&](int32_t c) { return taux + c * nn; };
  if (withtau) {
    std::copy(tauc, tauc + n, xcol(0));
    std::copy(taub, taub + m, tauy);
  }
  for (int32_t j = 0; j < n; ++j) xcol(1)[j] = -f->wtau[j];
  std::fill(xcol(2), xcol(2) + n, 0.0);
  for (int32_t k = 0; sparse && k < f->tauspcount; ++k) xcol(2)[f->tauspidx[k]] = -f->tauspval[k];
  double *negsparse = cols + 3 * nn;
  std::copy(xcol(2), xcol(2) + n, negsparse);
  std::fill(tauy + mm, tauy + 2 * mm, 0.0);
  std::copy(f->ytau, f->ytau + m, tauy + 2 * mm);
  const int32_t c0 = withtau ? 0 : 1, c1 = sparse ? 3 : 2;
  std::fill(cols, cols + 3 * nn, 0.0);
  double *src1 = perm;  // -wtau, the source of column 1
  for (int32_t c = c0; c < c1 && n > 0; ++c) {
    double *col = cols + c * nn;
    if (dp) {
      if (c == 1)
        for (int32_t j = 0; j < n; ++j) src1[j] = -f->wtau[j];
      ipfaclin_zeroblockcols(dp, xcol(c));
    }
    f->taufunc(f->tauhandle, 1, 0, 0, xcol(c));
    std::copy(xcol(c), xcol(c) + n, col);
    f->taufunc(f->tauhandle, 1, 0, 1, col);
    if (dp) {
      // The non-dense block columns take the source scaled by the block
      // values: once in the x-column (as a solve forms its x piece), twice
      // in the column that goes through A.
      const double *src = c == 0 ? tauc : c == 1 ? src1 : negsparse;
      ipfaclin_putbacknondense(dp, col, src);
      ipfaclin_tailscale(dp, col, 2);
      ipfaclin_putbacknondense(dp, xcol(c), src);
      ipfaclin_tailscale(dp, xcol(c), 1);
    }
  }
  if (withtau) std::copy(xcol(0), xcol(0) + n, run->x);  // the x piece of the tau solve
  double t29 = 0.0;
  ipfac_timerstart(f, &t29);
  if (dp) {
    if (withtau) ipfac_densegather(f, 1.0, tauc, f->taud);
    ipfac_densegather(f, -1.0, f->wtau, f->taud + ds);
    ipfac_densegather(f, 1.0, sparse ? negsparse : nullptr, f->taud + 2 * ds);
  }
  const int32_t status =
      ipfac_mula(f, colstore, rowstore, c1 - c0, cols + c0 * nn, nn, 1.0, 1.0, tauy + c0 * mm, mm);
  ipfac_timerstop(f, 29, &t29);  // "Factor Ax"
  if (status == 0)
    for (int32_t c = 0; c < 3; ++c) {
      double *y = tauy + c * mm;
      std::copy(y, y + m, perm);
      for (int32_t i = 0; i < m; ++i) y[i] = perm[f->perm[i]];
    }
  bufenv_release(kSrc, __LINE__, f->buf, &perm);
  return status;
}

const double *ipfac_taucolumns(const ipfac *f, int32_t k) {
  return f->tauy + (3 - k) * int64_t{f->m};
}

int32_t ipfac_taufinish(ipfac *f, ipfac_taurun *run, const spmat *colstore, const spmat *,
                        kosm *, double *tauextra, int32_t taukind, double *tauc, double *tausec,
                        double *taub, double *tauk, double *xextra) {
  sysenv *sys = f->sys;
  const int32_t withtau = run->withtau;
  if (!f->islp && !withtau) return 0;
  const int32_t n = f->numcols, m = f->m;
  const int64_t ds = ipfac_densesize(f), mm = m, nn = n;
  if (f->densepart) {
    const int32_t k = withtau ? 3 : 2;
    const int32_t st = ipfac_densesolve(f, f->numthreads, colstore, k, f->taud + (3 - k) * ds,
                                        ds, f->tauy + (3 - k) * mm, mm);
    if (st != 0) return st;
  }

  // The tau pivot from the solved columns 1 (f) and 2 (g).
  const double nrmf1 = ipfaclin_nrm2(f->taux + nn, n), nrmf2 = 0.0;
  const double nrmf3 = ipfaclin_nrm2(f->tauy + mm, m);
  double nrmf4 = 0.0, f5 = 0.0, nrmg4 = 0.0, g5 = 0.0;
  densenorms(f, f->taud + ds, &nrmf4, &f5);
  densenorms(f, f->taud + 2 * ds, &nrmg4, &g5);
  double g1 = 0.0;
  for (int32_t k = 0; k < f->tauspcount; ++k) {
    const double v = f->taux[2 * nn + f->tauspidx[k]];
    g1 += v * v;
  }
  const double nrmg1 = std::sqrt(g1), nrmg3 = ipfaclin_nrm2(f->tauy + 2 * mm, m);
  double F = nrmf3 * nrmf3 - (nrmf1 * nrmf1 + nrmf2 * nrmf2 + nrmf4 * nrmf4) + f5;
  const double sc = f->scaltau, beta = f->betatau;
  // betatau^2 - |g1|^2 of the sparse vector's entries: both grow without
  // bound where the linear model's upper-bound weights do, and their
  // difference drowns in rounding. A caller that knows the difference
  // (taukeep > 0: its root) gives it; entries on dense columns are not in g1
  // and stay on its side.
  double betag1 = beta * beta - g1;
  if (f->taukeep > 0.0) {
    betag1 = f->taukeep * f->taukeep;
    for (int32_t k = 0; k < f->tauspcount; ++k) {
      const int32_t j = f->tauspidx[k];
      if (f->taux[2 * nn + j] == 0.0) betag1 += f->taudiag[j] * f->tauspval[k] * f->tauspval[k];
    }
  }
  const double G = nrmg3 * nrmg3 - nrmg4 * nrmg4 + g5;
  // F is minus a squared norm (of the part of D^(1/2) wtau outside the
  // range of D^(1/2) A'). Where it comes out positive, or the pivot not
  // positive, the two norms it is the difference of have drowned it in
  // rounding: then it is taken from the caller's column of the same pivot
  // and smaller norms.
  if (f->wtaupivot && n > 0 && (F > 0.0 || (betag1 + G - F) * sc * sc + 1.0 <= 1e-12)) {
    const int32_t st = pivotterm(f, f->wtaupivot, &F);
    if (st != 0) return st;
  }
  const bool print = f->iparam[IPFAC_IPAR_PRINTLEVEL] >= 2;
  auto normlines = [&] {
    sysenv_printf(sys,
                  "nrmf1: %18.12e nrmf2: %18.12e nrmf3: %18.12e nrmf4: %18.12e f5df5: %18.12e\n",
                  nrmf1, nrmf2, nrmf3, nrmf4, f5);
    sysenv_printf(sys,
                  "nrmg1: %18.12e nrmg2: %18.12e nrmg3: %18.12e nrmg4: %18.12e g5dg5: %18.12e\n",
                  nrmg1, 0.0, nrmg3, nrmg4, g5);
  };
  if (print) {
    normlines();
    sysenv_printf(sys, "scaltau: %e betatau: %e\n", sc, beta);
  }
  const double t = (betag1 + G - F) * sc * sc + 1.0;
  if (t > 1e-12) {
    f->diagtau = std::sqrt(t);
  } else {
    f->diagtau = -1.0;
    if (print) {
      normlines();
      sysenv_printf(sys,
                    "Negative diagtau: %.1e=1.0-(%.1e)+(%.1e) scaltau: %.1e ratio: %24.16e \n",
                    t, F * sc * sc, (betag1 + G) * sc * sc, sc, nrmf3 / nrmf1);
    }
    // A pivot that is not positive leaves no usable tau solve.
    return 3;
  }
  if (f->shiftrows > 0) {
    const int32_t st = ipfac_shiftprepare(f);
    if (st != 0) return st;
  }
  if (!withtau) return 0;

  // The tau solve, from the forward-solved right-hand side of column 0.
  double *x = run->x, *sec = run->sec, *y = run->y, *dense = f->taud;
  double tt = run->t;
  std::copy(f->tauy, f->tauy + m, y);
  ipfac_tausolve(f, x, sec, y, dense, tauextra, &tt);
  int32_t status = 0;
  if (f->iparam[IPFAC_IPAR_MAXREFINE] < 1) {
    status = ipfac_backsolve(f, x, y, dense, &tt, xextra, nullptr);
  } else {
    const double nx = ipfaclin_nrm2(x, n), ny = ipfaclin_nrm2(y, m);
    const double nd = ipfaclin_nrm2(dense, ds);
    const double f0 = std::sqrt(nx * nx + ny * ny + nd * nd + tt * tt);
    status = ipfac_backsolve(f, x, y, dense, &tt, xextra, nullptr);
    if (status == 0)
      status = ipfac_refine(f, f0, tauc, tausec, taub, tauk, tauextra, x, sec, y, dense, &tt,
                            xextra);
  }
  if (status == 0)
    status = ipfac_solveassemble(f, x, sec, y, dense, tt, taukind, tauc, tausec, taub, tauk);
  return status;
}

void ipfac_taurelease(ipfac *f, ipfac_taurun *run) {
  double **held[] = {&run->x, &run->sec, &run->y, &run->cols};
  for (double **p : held)
    if (*p) bufenv_release(kSrc, __LINE__, f->buf, p);
}
