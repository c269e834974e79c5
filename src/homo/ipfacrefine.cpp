/*
 * Improves a computed solution in place by repeated correction. Each round saves the current
 * iterate, lets residual() overwrite the solution arrays with what the system still leaves
 * unsatisfied, and sends that through the forward, tau and back solves to obtain a correction. The
 * correction is added to the saved iterate only when the norm of its forward solution has fallen;
 * otherwise the iterate is put back. The same x, sec, y, dense and t arrays thus hold solution,
 * residual and correction in turn, so the order of the steps matters.
 */
#include "homo/ipfacrefine.h"

#include <algorithm>
#include <cmath>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfaclin.h"
#include "homo/ipfacnextgen2.h"

namespace {

const char *const kSrc = "src/homo/ipfacrefine";

// Residual (rhs - K sol) of the saved solution X, S, Y, D, T with its extra
// vector xe, written into x, sec, y, dense and t in the form the forward
// phase takes (y: the normal-equation right-hand side). w: scratch of
// max(numcols, m) doubles.
int32_t residual(ipfac *f, const double *xin, const double *secin, const double *yin,
                 const double *tauin, const double *X, const double *Y, const double *D,
                 double T, const double *xe, double *x, double *sec, double *y, double *dense,
                 double *t, double *w) {
  sysenv *sys = f->sys;
  sysenv_assert(sys, kSrc, __LINE__, f->cotton != nullptr);
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked, ds = ipfac_densesize(f);
  const ipfac_densepart *dp = f->densepart;
  const double sc = f->scaltau;
  std::copy(xin, xin + n, x);
  if (bp > 0) std::copy(secin, secin + bp, sec);
  std::copy(yin, yin + m, y);
  std::fill(dense, dense + ds, 0.0);
  *t = *tauin;
  // Reads w at the moment of the call, so it has to run after w is scaled and before w is reused
  // for the difference x - X.
  auto tauterms = [&] {
    *t += ipfaclin_dot(f->wtau, w, n);
    for (int32_t k = 0; k < f->tauspcount; ++k) *t += f->tauspval[k] * w[f->tauspidx[k]];
  };
  // Takes the column share of T out of x at the sparse tau positions. With sc = 2, T = 3 and a
  // value of 0.5, that entry drops by 3.
  auto sparseterm = [&] {
    for (int32_t k = 0; k < f->tauspcount; ++k) x[f->tauspidx[k]] -= sc * T * f->tauspval[k];
  };
  int32_t status = 0;
  if (n >= 1 && !dp) {
    std::copy(X, X + n, w);
    f->taufunc(f->tauhandle, 1, 0, 1, w);
    tauterms();
    std::copy(w, w + n, x);
    f->taufunc(f->tauhandle, 0, 1, 1, x);
    f->taufunc(f->tauhandle, 0, 1, 0, x);
    for (int32_t j = 0; j < n; ++j) x[j] += xe[j];
    sparseterm();
    for (int32_t j = 0; j < n; ++j) x[j] += xin[j];
    f->taufunc(f->tauhandle, 1, 0, 0, x);
    // From here w is no longer the scaled X but the change x - X, which the product with the
    // matrix at the end adds into y.
    for (int32_t j = 0; j < n; ++j) w[j] = x[j] - X[j];
    f->taufunc(f->tauhandle, 1, 0, 1, w);
  } else if (n >= 1) {
    // The x of the system on every column: the dense columns from D.
    std::copy(X, X + n, w);
    ipfaclin_zeroblockcols(dp, w);
    f->taufunc(f->tauhandle, 1, 0, 0, w);
    ipfaclin_putbacknondense(dp, w, X);
    ipfaclin_tailscale(dp, w, 1);
    ipfac_densescatter(f, 1.0, D, w);
    tauterms();
    std::copy(w, w + n, x);
    ipfaclin_zeroblockcols(dp, x);
    f->taufunc(f->tauhandle, 0, 1, 1, x);
    f->taufunc(f->tauhandle, 0, 1, 0, x);
    ipfaclin_putbacknondense(dp, x, w);
    ipfaclin_tailscale(dp, x, -2);
    for (int32_t j = 0; j < n; ++j) x[j] += xe[j];
    sparseterm();
    for (int32_t j = 0; j < n; ++j) x[j] += xin[j];
    ipfaclin_zeroblockcols(dp, w);
    // D holds the numdup duplicate entries first and the others after them, so q walks the front
    // and p starts behind it. With numdup = 2, the first single block with a duplicate reads D[0]
    // and the first one without reads D[2].
    int32_t p = dp->numdup, q = 0;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const ipfaclin_block B = ipfaclin_blockof(dp, b);
      if (B.kind == IPFAC_DENSE_TERM || B.kind == IPFAC_DENSE_TWOGROUPS) {
        // The loop over this block's dense columns advances only p; a duplicate here would leave q
        // out of step for the single blocks that follow.
        sysenv_assert(sys, kSrc, __LINE__, B.ndup == 0);
        for (int32_t s = B.s0 + B.nd; s < B.s0 + B.dim; ++s) {
          const double ds_ = D[dp->numdup + dp->idxvar[s]];
          // Two counts are kept for each s, at 2s and 2s + 1, and their entries lie back to back
          // from s1, so one loop over the sum covers both.
          const int32_t s1 = dp->idxstart[s], c = dp->idxcnt[2 * s] + dp->idxcnt[2 * s + 1];
          for (int32_t e = 0; e < c; ++e) w[dp->idxcols[s1 + e]] += ds_ * dp->idxval[s1 + e];
        }
        // The block's dense columns, as a single dense column takes its own.
        for (int32_t k = 0; k < B.nd; ++k, ++p) x[B.cols[k]] += D[p] / (B.val[k] * B.val[k]);
      } else if (B.kind == IPFAC_DENSE_SINGLE) {
        const double v0 = B.val[0];
        // With D = 6 and v0 = 2 the column gains 6 / 4 = 1.5.
        x[B.cols[0]] += (B.ndup ? D[q++] : D[p++]) / (v0 * v0);
      } else {
        sysenv_assert(sys, kSrc, __LINE__, false);
      }
    }
    ipfaclin_tailscale(dp, w, -2);
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const ipfaclin_block B = ipfaclin_blockof(dp, b);
      // Starts at ndup, so the duplicate columns at the front of a block keep their x unchanged.
      for (int32_t k = B.ndup; k < B.q; ++k) x[B.cols[k]] -= w[B.cols[k]];
    }
    ipfac_densegather(f, 1.0, x, dense);
    // x is copied before its block columns are cleared, because w is the source for putting
    // entries back after the scaling.
    std::copy(x, x + n, w);
    ipfaclin_zeroblockcols(dp, x);
    f->taufunc(f->tauhandle, 1, 0, 0, x);
    ipfaclin_putbacknondense(dp, x, w);
    ipfaclin_tailscale(dp, x, 1);
    for (int32_t j = 0; j < n; ++j) w[j] = x[j] - X[j];
    ipfaclin_zeroblockcols(dp, w);
    f->taufunc(f->tauhandle, 1, 0, 1, w);
    ipfaclin_putbacknondense(dp, w, x);
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const ipfaclin_block B = ipfaclin_blockof(dp, b);
      if (B.kind == IPFAC_DENSE_INACTIVE) continue;
      for (int32_t k = B.ndup; k < B.q; ++k) {
        const int32_t j = B.cols[k];
        // w[j] holds the entry of x here, so this forms the scaled difference: x = 5, X = 3 and a
        // value of 0.5 give 1. It must precede the scatter, which takes D off the finished w.
        w[j] = (w[j] - X[j]) * B.val[k];
      }
    }
    ipfac_densescatter(f, -1.0, D, w);
    sysenv_assert(sys, kSrc, __LINE__, f->taurowstore != nullptr);
  }
  if (f->numbarrows > 0) {
    if (f->taubarfunc) f->taubarfunc(f->tauhandle, 1, 0, 0, sec);
    sysenv_assert(sys, kSrc, __LINE__, false);  // no semidefinite rows in the linear solve
  }
  // y still equals yin at this point; the tau share is added from the saved T, since t is already
  // being accumulated as a residual.
  for (int32_t i = 0; i < m; ++i) y[i] += T * sc * f->ytau[i];
  if (n >= 1) status = ipfac_mula(f, f->taucolstore, f->taurowstore, 1, w, n, 1.0, 1.0, y, m);
  if (f->iparam[IPFAC_IPAR_PRINTLEVEL] > 0)
    sysenv_printf(sys, "Refine ||rry||: %e\n", ipfaclin_nrm2(y, m));
  *t -= ipfaclin_dot(f->ytau, Y, m);
  *t = ((-1.0 - f->betatau * f->betatau * sc * sc) * T) / sc + *t;
  return status;
}

}  // namespace

// Returns 0 at once when the iteration limit is below 1, 1 when the work buffers cannot be had,
// and otherwise the status of the last residual or solve.
int32_t ipfac_refine(ipfac *f, double f0, const double *xin, const double *secin,
                     const double *yin, const double *tauin, const double *tauextra, double *x,
                     double *sec, double *y, double *dense, double *t, double *xextra) {
  const int32_t maxit = f->iparam[IPFAC_IPAR_MAXREFINE];
  if (maxit < 1) return 0;
  sysenv *sys = f->sys;
  const bool print = f->iparam[IPFAC_IPAR_PRINTLEVEL] > 0;
  double start = 0.0;
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) sysenv_gettime(sys, &start);
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked, ds = ipfac_densesize(f);
  int32_t status = 0;
  {
    ipfaclin_bufs bufs(f->buf);
    // The saved solution X, S, Y, D, T, then the extra vectors of a correction.
    double *area = bufs.get(2 * (n + bp) + ds + m + 1);
    double *w = bufs.get(std::max<int64_t>({bp, n, m}));
    if (!area || !w) status = 1;
    // SE also ends the area: with n = 3, bp = 0, m = 4 and ds = 2 the offsets are S 3, Y 3, D 7, T
    // 9, XE 10 and SE 13, which is the full length of 13.
    double *X = area, *S = X + n, *Y = S + bp, *D = Y + m, *T = D + ds, *XE = T + 1,
           *SE = XE + n;
    if (status == 0) {
      if (print)
        sysenv_printf(sys,
                      "Refine %3s ||f||_2: %.1e ||rry||_2: %.1e ||rrx||_2: %.1e ||rrdotx||_2: "
                      "%.1e rrtau: %.1e (scaltau: %.1e)\n",
                      "", f0, ipfaclin_nrm2(yin, m), ipfaclin_nrm2(xin, n), 0.0,
                      std::fabs(*tauin * f->scaltau), f->scaltau);
      const double eps = 1e-10 * f0;
      double prev = f0;
      for (int32_t it = 0; it < maxit; ++it) {
        // The copies are needed because residual() reads the iterate while writing its result over
        // the caller's arrays.
        std::copy(x, x + n, X);
        if (bp > 0) std::copy(sec, sec + bp, S);
        std::copy(y, y + m, Y);
        std::copy(dense, dense + ds, D);
        *T = *t;
        status = residual(f, xin, secin, yin, tauin, X, Y, D, *T, xextra, x, sec, y, dense, t, w);
        if (status == 0) status = ipfaclin_forward(f, y, dense, w);
        if (status != 0) break;
        ipfac_tausolve(f, x, sec, y, dense, tauextra, t);
        // Norms are taken before the back solve gets these arrays, so progress is judged on the
        // forward solution.
        const double dx = ipfaclin_nrm2(x, n), dy = ipfaclin_nrm2(y, m);
        const double dd = ipfaclin_nrm2(dense, ds), dt = *t;
        if (f->iparam[IPFAC_IPAR_PRINTLEVEL] > 1)
          sysenv_printf(sys, "nrmdx: %e nrmdy: %e nrmddotx: %e nrmdtau: %e\n", dx, dy, dd,
                        std::fabs(dt));
        status = ipfac_backsolve(f, x, y, dense, t, XE, SE);
        if (status != 0) break;
        const double nf = std::sqrt(dt * dt + dd * dd + dy * dy + dx * dx);
        if (print) sysenv_printf(sys, "Refine %3d ||f||_2: %.1e Max it: %d\n", it, nf, maxit);
        // prev starts at f0, so the first correction must already be smaller than that; f0 = 0
        // restores at once. xextra needs no restoring, as XE has not been added yet.
        if (nf >= prev) {
          std::copy(X, X + n, x);
          if (bp > 0) std::copy(S, S + bp, sec);
          std::copy(Y, Y + m, y);
          std::copy(D, D + ds, dense);
          *t = *T;
          if (print)
            sysenv_printf(sys,
                          "Restore because norm of forward solution is increasing and "
                          "terminate.\n");
          break;
        }
        for (int32_t j = 0; j < n; ++j) x[j] += X[j];
        for (int64_t j = 0; j < bp; ++j) sec[j] += S[j];
        for (int32_t i = 0; i < m; ++i) y[i] += Y[i];
        for (int64_t i = 0; i < ds; ++i) dense[i] += D[i];
        *t += *T;
        for (int32_t j = 0; j < n; ++j) xextra[j] += XE[j];
        if (nf <= eps) {
          if (print) sysenv_printf(sys, "Termination is reached.\n");
          break;
        }
        // The correction is already added when this test stops the loop. After prev = 0.5, a norm
        // of 0.48 is accepted but exceeds 0.45, so no further round follows.
        if (nf > 0.9 * prev) {
          if (print) sysenv_printf(sys, "Terminate due to lack of sufficient improvement\n");
          break;
        }
        prev = nf;
      }
      if (status == 0 && print)
        sysenv_printf(sys, "||x||: %10.1e ||y||: %10.1e ||dotx||: %10.1e ||tau||: %10.1e\n",
                      ipfaclin_nrm2(x, n), ipfaclin_nrm2(y, m), ipfaclin_nrm2(dense, ds),
                      std::fabs(*t));
    }
  }
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) sysenv_addelapsed(sys, &f->time[136], nullptr, &start);
  ++f->ncalls[136];  // "Solve refine"
  return status;
}
