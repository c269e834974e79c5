#include "homo/intpntconewton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "cpub/cotton.h"
#include "cpub/sossm.h"
#include "cpub/sysenv.h"
#include "homo/intpntco.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"

namespace {

const char *const kSrc = "src/homo/intpntconewton";
const double kH = 0.7071067811865475;  // turn of a rotated head pair

double *carve(intpntco_work *w, int64_t *pos, double *buf, int64_t n) {
  double *p = nullptr;
  w->menv->ops.slice(w->menv, kSrc, __LINE__, pos, 0, buf, n, &p);
  return p;
}

// Largest absolute entry; a NaN entry makes it NaN.
double infnorm(int64_t n, const double *x) {
  double v = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(x[i]);
    if (!(a <= v)) v = a;
    if (std::isnan(v)) return v;
  }
  return v;
}

double dot(int64_t n, const double *a, const double *b) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

void turn(double *v) {
  const double a = v[0], b = v[1];
  v[0] = (a + b) * kH;
  v[1] = (a - b) * kH;
}

int32_t loglevel(const intpntco_work *w) { return std::max(w->param->loglevel, 0); }

// Inner product of two packed blocks of order n (off-diagonal entries twice).
// The blocks of a direction or of a right-hand side, in reduced-system order.
struct dirblocks {
  double *x, *xbar, *z, *fx, *y;
};

// g'u over the blocks: x plainly, the packed part with its off-diagonal
// entries twice, then z, fx and y.
double taudot(const intpntco_work *w, const double *gx, const double *gz, const double *gfx,
              const double *gy, const double *ux, const double *uxbar, const double *uz,
              const double *ufx, const double *uy) {
  return dot(w->numvar, gx, ux) + intpntco_packeddot(w, gx + w->numvar, uxbar) +
         dot(intpntco_nbz(w), gz, uz) + dot(w->numfxli, gfx, ufx) + dot(w->numcon, gy, uy);
}

// Residual blocks with their five norms.
struct resblocks {
  double *pres, *presz, *presfx, *dres;
  double gres;
  double nrm[5];
  double measure;
};

void resnorms(const intpntco_work *w, resblocks *r) {
  r->nrm[0] = infnorm(w->numcon, r->pres);
  r->nrm[1] = infnorm(intpntco_nbz(w), r->presz);
  r->nrm[2] = infnorm(w->numfxli, r->presfx);
  r->nrm[3] = intpntco_parinfnorm(w, w->numvar + w->sdpvarlen, r->dres);
  r->nrm[4] = std::fabs(r->gres);
  double m = 0.0;
  for (double v : r->nrm)
    if (std::isnan(v) || v > m) {
      m = v;
      if (std::isnan(m)) break;
    }
  r->measure = m;
}

void printstep(intpntco_work *w, int32_t k, const resblocks &r, const double *ratio) {
  sysenv_printf(w->sys,
                "%-10s: %d  %-7s: %-8.2e  %-7s: %-8.2e  %-7s: %-8.2e  %-7s: %-8.2e  %-7s: %-8.2e",
                "Itref step", k, "pres", r.nrm[0], "presz", r.nrm[1], "presfx", r.nrm[2], "dres",
                r.nrm[3], "gres", r.nrm[4]);
  if (ratio)
    sysenv_printf(w->sys, "  %-10s: %-8.2e\n", "Red. ratio", *ratio);
  else
    sysenv_printf(w->sys, "\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// The operator K.

void intpntco_newtonresidual(double dtau, intpntco_work *work, const intpntco_scaling *sc,
                             const double *dx, const double *dxbar, const double *dz,
                             const double *dy, const double *dfx, const double *rx,
                             const double *rz, const double *rfx, const double *ry,
                             const double *rtau, double *pres, double *presz, double *presfx,
                             double *dres, double *gres, uint8_t withrhs, int64_t *slicepos,
                             double *slicebuf, uint8_t skipbar, const double *abar,
                             double cextra) {
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work), nd = n + work->sdpvarlen, pos0 = *slicepos;
  const bool sdp = work->numsdpblock > 0;
  const double t = dtau / sc->tauscale;
  const double *D = sc->zscale;
  double *w = carve(work, slicepos, slicebuf, nz);
  double *xh = dres, *Xh = dres + n;
  // Which blocks of X^ hold the objective's entries; the others take its
  // product from the scaled objective.
  uint8_t *cexact = nullptr;
  const bool given = sdp && abar;
  if (sdp && sc->sdpcscaled && !given)
    cexact = reinterpret_cast<uint8_t *>(carve(work, slicepos, slicebuf, work->numsdpblock));
  // x^ = W^-1 dx on the cone members, X^ = R dxbar R' where the data read it.
  intpntco_byranges(work, nd,
                    [&](int64_t lo, int64_t hi) { std::fill(dres + lo, dres + hi, 0.0); });
  mathenv_copy(n, dx, 1, xh, 1);
  intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, xh + kl, 1);
  intpntco_3dconescale(work, sc->cone3dmi, xh + kl, 0);
  if (sdp && !given)
    intpntco_sdpscaleon(work, sc->sdpscalemat, dxbar, Xh, work->sdpa, work->sdpc, cexact,
                        slicepos, slicebuf);
  // Primal rows.
  for (int32_t i = 0; i < nf; ++i) presfx[i] = -work->bfx[i] * t + xh[work->fxidx[i]];
  intpntco_amul(work, pres, xh, 0.0, 1.0);
  if (given) {
    for (int32_t i = 0; i < m; ++i) pres[i] = abar[i] + pres[i];
  } else if (sdp) {
    double start = 0.0;
    intpntco_timerstart(work, &start);
    kosm_multrans(work->sdpa, pres, Xh, 1.0, 1.0);
    intpntco_timerstop(work, INTPNT_TIMER_SDPAX, nullptr, &start);
  }
  for (int32_t i = 0; i < m; ++i) pres[i] -= work->b[i] * t;
  for (int64_t i = 0; i < nz; ++i) {
    w[i] = D[i] * dz[i];
    presz[i] = -work->bz[i] * t;
  }
  intpntco_mapvars(work, presz, xh, 0, 1.0);
  for (int64_t i = 0; i < nz; ++i) presz[i] = D[i] * presz[i] + dz[i];
  // Tau row.
  double g =
      dot(n, work->c, xh) - dot(m, work->b, dy) - dot(nz, work->bz, w) - dot(nf, work->bfx, dfx);
  if (sdp && work->sdpc) {
    // C . (R dxbar R') = (R'C R) . dxbar on the blocks that left C out.
    const kosm *C = work->sdpc;
    if (given) g = cextra + g;
    for (int32_t k = 0; k < work->numsdpblock; ++k) {
      const int64_t pk = work->sdppackstart[k];
      if (!given && (!cexact || cexact[k])) {
        for (int32_t b = 0; b < C->rowcount[k]; ++b)
          g = kosm_blockdot(C, work->menv, k, b, Xh + pk) * 1.0 + g;
      } else {
        g = intpntco_packedblockdot(work, work->sdpdim[k], sc->sdpcscaled + pk, dxbar + pk) + g;
      }
    }
  }
  *gres = g / sc->tauscale - dtau;
  // Dual rows of the scalar variables.
  for (int32_t j = 0; j < n; ++j) dres[j] = work->c[j] * t;
  intpntco_mapvars(work, w, dres, 1, -1.0);
  for (int32_t i = 0; i < nf; ++i) dres[work->fxidx[i]] -= dfx[i];
  intpntco_atmul(work, dres, dy, 1.0, -1.0);
  intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, dres + kl, 1);
  intpntco_3dconescale(work, sc->cone3dmi, dres + kl, 1);
  for (int32_t j = kl; j < n; ++j) dres[j] += dx[j];
  // Dual rows of the semidefinite blocks.
  if (!skipbar) {
    if (sdp) {
      double start = 0.0;
      intpntco_timerstart(work, &start);
      kosm_mulpar(work->sdpa, work->pool, work->numthreads, Xh, dy, 0.0, -1.0);
      intpntco_timerstop(work, INTPNT_TIMER_SDPATY, nullptr, &start);
      intpntco_sdpscaleplusc(work, sc->sdpscalemat, Xh, &t, 1.0, sc->sdpcscaled, Xh, slicepos,
                             slicebuf);
    }
    intpntco_byranges(work, work->sdpvarlen, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) Xh[j] += dxbar[j];
    });
  }
  if (withrhs) {
    intpntco_byranges(work, skipbar ? n : nd, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) dres[j] -= rx[j];
    });
    for (int64_t i = 0; i < nz; ++i) presz[i] -= rz[i];
    for (int32_t i = 0; i < nf; ++i) presfx[i] -= rfx[i];
    for (int32_t i = 0; i < m; ++i) pres[i] -= ry[i];
    *gres -= *rtau;
  }
  *slicepos = pos0;
}

// ---------------------------------------------------------------------------
// Scaling operators of the reduced system.

void intpntco_fixedconescale(const uint32_t *cs, const intpntco_scaling *sc, double *v, int32_t k,
                             int32_t forward, int32_t order) {
  const int64_t p = cs[k], len = cs[k + 1] - cs[k], r = cs[k] - cs[0];
  const double *u = sc->fixvec1 + r, *w = sc->fixvec2 + r, *D = sc->xdiag + p;
  double *x = v + p;
  // A NaN coefficient counts as non-zero.
  auto nz = [](double a) { return !(a == 0.0); };
  auto rank1 = [&](const double *q, double a) {  // x += a (q'x) q
    const double s = a * dot(len, q, x);
    for (int64_t j = 0; j < len; ++j) x[j] += s * q[j];
  };
  auto diag = [&](bool mul) {
    for (int64_t j = 0; j < len; ++j) x[j] = mul ? x[j] * D[j] : x[j] / D[j];
  };
  const double al = sc->fixcoef[2 * k], be = sc->fixcoef[2 * k + 1];
  const double ali = sc->fixinvcoef[2 * k], bei = sc->fixinvcoef[2 * k + 1];
  if (forward && order) {
    diag(true);
    if (nz(al)) rank1(u, -al);
    if (nz(be)) rank1(w, -be);
  } else if (forward) {
    if (nz(be)) rank1(w, -be);
    if (nz(al)) rank1(u, -al);
    diag(true);
  } else if (order) {
    if (nz(bei)) rank1(w, bei);
    if (nz(ali)) rank1(u, ali);
    diag(false);
  } else {
    diag(false);
    if (nz(ali)) rank1(u, ali);
    if (nz(bei)) rank1(w, bei);
  }
}

void intpntco_redscale(intpntco_work *work, const intpntco_scaling *sc, const double *diag,
                       double *v, int32_t forward, int32_t order) {
  const bool f = (forward & 0xff) != 0;
  const int32_t kl = intpntco_ks(work);
  for (int32_t j = 0; j < kl; ++j) v[j] = f ? v[j] * diag[j] : v[j] / diag[j];
  if (work->numcone < 1) return;
  const uint32_t *cs = work->conestart;
  const int32_t Q = work->conecounts[1], R = work->conecounts[2];
  const int32_t QF = work->conesplit[1], RF = work->conesplit[2];
  // The first-group cones carry the plain scaling, whose forward form in the
  // reduced system is W^-1 (so that F'F = W^-2 as the normal equations hold).
  auto plain = [&](int32_t k, bool rotated) {
    double *x = v + cs[k];
    const auto len = static_cast<int32_t>(cs[k + 1] - cs[k]);
    if (rotated && len > 1) turn(x);
    intpntco_qconescaleone(sc->qconepoint + (cs[k] - cs[0]), x, len, f ? 1 : 0, sc->qconefactor[k]);
    if (rotated && len > 1) turn(x);
  };
  for (int32_t k = 0; k < QF; ++k) plain(k, false);
  for (int32_t k = QF; k < Q; ++k) intpntco_fixedconescale(cs, sc, v, k, f, order);
  for (int32_t k = Q; k < Q + RF; ++k) plain(k, true);
  for (int32_t k = Q + RF; k < Q + R; ++k) intpntco_fixedconescale(cs, sc, v, k, f, order);
  intpntco_3dconescale(work, f ? sc->cone3dredfactor : sc->cone3dredinvfactor, v + kl, order);
}

void intpntco_fixedscale(intpntco_work *work, const intpntco_scaling *sc, double *v, int32_t form) {
  const int32_t kl = intpntco_ks(work);
  for (int32_t j = 0; j < kl; ++j) v[j] *= sc->xdiag[j];
  if (work->numcone < 1) return;
  const uint32_t *cs = work->conestart;
  const int32_t Q = work->conecounts[1], R = work->conecounts[2];
  const int32_t T = work->conecounts[3] + work->conecounts[4];
  auto W = [&](int32_t k, bool rotated) {  // the cone's forward scaling
    double *x = v + cs[k];
    const auto len = static_cast<int32_t>(cs[k + 1] - cs[k]);
    if (rotated && len > 1) turn(x);
    intpntco_qconescaleone(sc->qconepoint + (cs[k] - cs[0]), x, len, 0, sc->qconefactor[k]);
    if (rotated && len > 1) turn(x);
  };
  for (int32_t k = work->conesplit[1]; k < Q; ++k) {
    if (form) W(k, false);
    intpntco_fixedconescale(cs, sc, v, k, 1, form ? 1 : 0);
    if (!form) W(k, false);
  }
  for (int32_t k = Q + work->conesplit[2]; k < Q + R; ++k) {
    if (form) W(k, true);
    intpntco_fixedconescale(cs, sc, v, k, 1, form ? 1 : 0);
    if (!form) W(k, true);
  }
  for (int32_t k = Q + R; k < Q + R + T; ++k) {
    if (work->conefixflags[2 * k] + work->conenlo[2 * k] + work->conenup[2 * k] +
            work->conenra[2 * k] ==
        0)
      continue;
    const int64_t i = 9 * static_cast<int64_t>(k - Q - R);
    double *x = v + cs[k];
    if (form) {
      intpntco_apply3dfactor(sc->cone3dm + i, x, 1);
      intpntco_apply3dfactor(sc->cone3dredfactor + i, x, 1);
    } else {
      intpntco_apply3dfactor(sc->cone3dredfactor + i, x, 0);
      intpntco_apply3dfactor(sc->cone3dm + i, x, 0);
    }
  }
}

void intpntco_matveccb(void *user, int32_t flag, int32_t flag2, int32_t count, double **vectors) {
  const auto *rec = static_cast<const intpntco_cbrec *>(user);
  for (int32_t i = 0; i < count; ++i)
    intpntco_redscale(rec->work, rec->scaling, rec->diag, vectors[i], flag == 0 ? 1 : 0,
                      flag2 != 0 ? 1 : 0);
}

void intpntco_applyscalecb(void *user, int32_t transpose, int32_t count, double **vectors,
                           int64_t *slicepos, int64_t, double *slicebuf) {
  const auto *rec = static_cast<const intpntco_cbrec *>(user);
  intpntco_work *w = rec->work;
  // A refinement correction's packed right-hand side is zero (its dual rows
  // cancel by construction): its image is zero too, without the products.
  auto zero = [&](const double *v) {
    // NaN counts as non-zero; most vectors fail at their first entry.
    return (w->sdpvarlen < 1 || v[0] == 0.0) &&
           intpntco_parall(w, w->sdpvarlen, [&](int64_t j) { return v[j] == 0.0; });
  };
  // The tau column's packed right-hand side R'C R/theta: with G = R R' kept,
  // its forward image is G C G/theta, sparse sums where C is sparse.
  intpntco_scaling *sc = rec->scaling;
  const bool gtau = sc->barwkept && sc->barw && w->sdpc && sc->sdpcscaled && intpntco_largesdp(w);
  auto taurhs = [&](const double *v) {
    return gtau && intpntco_parall(w, w->sdpvarlen, [&](int64_t j) {
             return v[j] == sc->sdpcscaled[j] / sc->tauscale;
           });
  };
  for (int32_t i = 0; i < count; ++i) {
    if (transpose && rec->skipback) {
      double *v = vectors[i];
      intpntco_byranges(w, w->sdpvarlen,
                        [&](int64_t lo, int64_t hi) { std::fill(v + lo, v + hi, 0.0); });
      continue;
    }
    if (zero(vectors[i])) {
      if (!transpose && rec->fwdimage) mathenv_zero(w->numcon, rec->fwdimage, 1);
      continue;
    }
    if (transpose) {
      intpntco_sdpscale(w, rec->scaling->sdpscalemat, vectors[i], vectors[i], 1, slicepos,
                        slicebuf);
    } else {
      const bool tau = taurhs(vectors[i]);
      if (!tau || intpntco_gcongruence(w, sc->barw, nullptr, 1.0 / sc->tauscale, nullptr,
                                       slicepos, slicebuf, vectors[i]) != 0)
        intpntco_sdpscaleon(w, sc->sdpscalemat, vectors[i], vectors[i], w->sdpa, nullptr,
                            nullptr, slicepos, slicebuf);
      if (rec->fwdimage) kosm_multrans(w->sdpa, rec->fwdimage, vectors[i], 0.0, 1.0);
      // The tau column's image stays after G for the pass's Newton solves.
      if (tau) {
        kosm_multrans(w->sdpa, sc->barw + w->sdpvarlen, vectors[i], 0.0, 1.0);
        sc->barwkept = 2;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Constraint rows of G S G with a sparse S.

namespace {

// Lower-triangle entry (i >= j) of a block, one double's room.
struct gentry {
  int32_t i, j;
};

gentry gat(const double *list, int64_t q) {
  gentry e;
  std::memcpy(&e, list + q, sizeof e);
  return e;
}

// Rows per piece of the diagonal sums.
constexpr int64_t kDiagTile = 32;

// The sums of one block for a share of its pattern entries: column by
// column of the middle's entries, G's columns unpacked into two vectors,
// each entry's sum in the middle's order whatever the shares.
struct gsumrec {
  const double *G;         // the block's packed G
  const double *out, *in;  // entries written (A's pattern), entries of S
  const double *sv;        // S at the entries of in
  int64_t nout, nin, n;
  int32_t shares;
  double *cols;            // 2 n per share
  double *acc;             // nout sums
};

// Column k of G (order n) from its packed lower triangle.
void gcolumn(const double *G, int64_t n, int64_t k, double *v) {
  for (int64_t r = 0, q = k; r < k; q += n - r - 1, ++r) v[r] = G[q];
  const double *g = G + sossm_packedpos(n, k, k);
  for (int64_t r = k; r < n; ++r) v[r] = g[r - k];
}

// The terms of the middle's entries [e0, e1) added to the sums [lo, hi)
// of acc, in the middle's order: one or two columns of G (into ga, gb) per
// middle entry.
void gsumsrange(const gsumrec *p, int64_t e0, int64_t e1, int64_t lo, int64_t hi, double *ga,
                double *gb, double *acc) {
  const int64_t n = p->n;
  int64_t colb = -1;
  for (int64_t e = e0; e < e1; ++e) {
    const double s = p->sv[e];
    if (s == 0.0) continue;
    const gentry t = gat(p->in, e);
    if (t.j != colb) gcolumn(p->G, n, colb = t.j, gb);
    if (t.i == t.j) {
      for (int64_t q = lo; q < hi; ++q) {
        const gentry o = gat(p->out, q);
        acc[q] = s * (gb[o.i] * gb[o.j]) + acc[q];
      }
    } else {
      gcolumn(p->G, n, t.i, ga);
      for (int64_t q = lo; q < hi; ++q) {
        const gentry o = gat(p->out, q);
        acc[q] = s * (gb[o.i] * ga[o.j] + ga[o.i] * gb[o.j]) + acc[q];
      }
    }
  }
}

// By the middle's entries, for fewer of them than pattern entries, each
// share of the threads its own share of the sums.
void gsums(int32_t c, void *user) {
  const auto *p = static_cast<const gsumrec *>(user);
  const int64_t lo = p->nout * c / p->shares, hi = p->nout * (c + 1) / p->shares;
  double *ga = p->cols + 2 * p->n * c;
  for (int64_t q = lo; q < hi; ++q) p->acc[q] = 0.0;
  gsumsrange(p, 0, p->nin, lo, hi, ga, ga + p->n, p->acc);
}

// With threads, large sums of that kind are split by the middle's entries
// instead: shares of the sums would each unpack every column the middle
// reads, which costs them about as much as their sums. Each piece sums all
// pattern entries over its run of the middle, and the pieces' sums are
// added in their order. The pieces follow the sizes alone, so the bits are
// the same at every thread count above one (one thread keeps the single
// running sums).
constexpr int64_t kSplitPairs = int64_t{1} << 18;  // pairs of entries per piece, about
constexpr int32_t kSplitMax = 32;                  // pieces at most
constexpr int64_t kSplitRoom = int64_t{1} << 18;   // doubles of the pieces' sums at most

int32_t gsplitpieces(int64_t nin, int64_t nout) {
  const int64_t p = std::min({nin * nout / kSplitPairs, int64_t{kSplitMax},
                              kSplitRoom / std::max<int64_t>(nout, 1), nin});
  return static_cast<int32_t>(std::max<int64_t>(p, 1));
}

struct gsplitrec {
  const gsumrec *p;
  int32_t pieces;
  double *sums;  // nout per piece
  double *cols;  // 2 n per piece
};

void gsplitpiece(int32_t c, void *user) {
  const auto *r = static_cast<const gsplitrec *>(user);
  const gsumrec *p = r->p;
  double *acc = r->sums + p->nout * c, *ga = r->cols + 2 * p->n * c;
  std::fill(acc, acc + p->nout, 0.0);
  gsumsrange(p, p->nin * c / r->pieces, p->nin * (c + 1) / r->pieces, 0, p->nout, ga, ga + p->n,
             acc);
}

// By the pattern entries, for fewer of them than middle entries: the same
// sums (each in the middle's order, the same products), one or two columns
// of G per pattern entry.
void gsumsbyentry(int32_t c, void *user) {
  const auto *p = static_cast<const gsumrec *>(user);
  const int64_t n = p->n, lo = p->nout * c / p->shares, hi = p->nout * (c + 1) / p->shares;
  double *gi = p->cols + 2 * n * c, *gj = gi + n;
  int64_t colj = -1;
  for (int64_t q = lo; q < hi; ++q) {
    const gentry o = gat(p->out, q);
    if (o.i == o.j && q + 1 < hi && gat(p->out, q + 1).i == gat(p->out, q + 1).j) {
      // Two diagonal entries (the max-cut constraints) share the middle's
      // loads, and their two running sums overlap; each sums as below.
      const int64_t r2 = gat(p->out, q + 1).j;
      if (o.j != colj) gcolumn(p->G, n, colj = o.j, gj);
      gcolumn(p->G, n, r2, gi);
      double v = 0.0, u = 0.0;
      for (int64_t e = 0; e < p->nin; ++e) {
        const double s = p->sv[e];
        if (s == 0.0) continue;
        const gentry t = gat(p->in, e);
        if (t.i == t.j) {
          v = s * (gj[t.j] * gj[t.j]) + v;
          u = s * (gi[t.j] * gi[t.j]) + u;
        } else {
          v = s * (gj[t.j] * gj[t.i] + gj[t.i] * gj[t.j]) + v;
          u = s * (gi[t.j] * gi[t.i] + gi[t.i] * gi[t.j]) + u;
        }
      }
      p->acc[q] = v;
      p->acc[++q] = u;
      continue;
    }
    if (o.j != colj) gcolumn(p->G, n, colj = o.j, gj);
    const double *vi = gj;
    if (o.i != o.j) {
      gcolumn(p->G, n, o.i, gi);
      vi = gi;
    }
    double v = 0.0;
    for (int64_t e = 0; e < p->nin; ++e) {
      const double s = p->sv[e];
      if (s == 0.0) continue;
      const gentry t = gat(p->in, e);
      if (t.i == t.j)
        v = s * (vi[t.j] * gj[t.j]) + v;
      else
        v = s * (vi[t.j] * gj[t.i] + vi[t.i] * gj[t.j]) + v;
    }
    p->acc[q] = v;
  }
}

// Whether the entries written and those of S all lie on the diagonal (the
// max-cut problems' constraints).
bool diagonal(const gsumrec &p) {
  for (int64_t q = 0; q < p.nout; ++q)
    if (gat(p.out, q).i != gat(p.out, q).j) return false;
  for (int64_t e = 0; e < p.nin; ++e)
    if (gat(p.in, e).i != gat(p.in, e).j) return false;
  return true;
}

// Diagonal entries and a diagonal S: (G S G)_rr is the sum of s_k G_rk^2 over
// k, in the order of k (as gsums sums), the terms of a zero s_k left out.
struct gdiagrec {
  const double *G, *s;
  double *v;
  int64_t n;
};

// v_r for the rows of tiles [lo, hi): each v_r has its own terms in its own
// order, so the split does not change the result.
void gdiagrows(int64_t lo, int64_t hi, void *user) {
  const auto *p = static_cast<const gdiagrec *>(user);
  const int64_t n = p->n, r0 = lo * kDiagTile, r1 = std::min(hi * kDiagTile, n);
  const double *s = p->s;
  double *v = p->v;
  auto col = [&](int64_t k) { return p->G + sossm_packedpos(n, k, k) - k; };  // [r]: G_rk, r >= k
  for (int64_t r = r0; r < r1; ++r) v[r] = 0.0;
  // k below r1: G_rk from column k for the rows r >= k, from column r (row
  // k) for the rows r < k.
  for (int64_t k = 0; k < r1; ++k) {
    const double sk = s[k];
    if (sk == 0.0) continue;
    const double *g = col(k);
    for (int64_t r = r0; r < std::min(k, r1); ++r) {
      const double x = col(r)[k];
      v[r] = sk * (x * x) + v[r];
    }
    for (int64_t r = std::max(r0, k); r < r1; ++r) v[r] = sk * (g[r] * g[r]) + v[r];
  }
  // k from r1 on: column r's rows k.
  for (int64_t r = r0; r < r1; ++r) {
    const double *g = col(r);
    double a = v[r];
    for (int64_t k = r1; k < n; ++k)
      if (s[k] != 0.0) a = s[k] * (g[k] * g[k]) + a;
    v[r] = a;
  }
}

void gdiagsums(const intpntco_work *work, const gsumrec &p) {
  const int64_t n = p.n;
  double *s = p.cols, *v = s + n;
  std::fill(s, s + 2 * n, 0.0);
  for (int64_t e = 0; e < p.nin; ++e) s[gat(p.in, e).i] = p.sv[e];
  gdiagrec rec{p.G, s, v, n};
  const int64_t tiles = (n + kDiagTile - 1) / kDiagTile;
  if (work->numthreads >= 2 && work->pool && tiles >= 4)
    cotton_parallelrange_i64(work->pool, 0, tiles, 1,
                             mathenvcpu_splitlevels(work->pool, work->numthreads) + 1, gdiagrows,
                             &rec);
  else
    gdiagrows(0, tiles, &rec);
  for (int64_t q = 0; q < p.nout; ++q) p.acc[q] = v[gat(p.out, q).i];
}

// A pair of sums over the sparse middle costs a few dependent loads; a
// congruence, n^3 flops at the dense kernels' rate. The sparse route is
// taken while its pairs times this stay below the blocks' n^3. Each call
// on that route saves about one congruence (those of the reduced solves and
// of the refinement's residuals), so the limit is near the break-even of
// one: a max-cut graph of 10 edges per node takes it at order 250 (SDPLIB's
// mcp250-4), not at order 124 (mcp124-4), where the congruences are cheap.
constexpr int64_t kPairCost = 16;

// The marks of the entries the sums write (A's) and of their middle's.
bool gout(double m) { return m == 1.0 || m == 3.0; }
bool gin(double m, bool withy) { return m >= 2.0 || (withy && m == 1.0); }

// The pattern the sums work on, as codes 4 q + bits of packed place q
// (bit 1: A reads it, bit 2: C has it), sorted and each place once: what
// mark (sdpvarlen doubles) holds after the scan. The entries A reads are
// those the sums write (nout); those of their middle are C's, and A's with
// y (nin). Whether the sums cost less than a congruence of every block.
struct gpattern {
  const double *codes;
  int64_t len;
  int64_t nout, nin;
  bool ok;
};

// Listed from the matrices' own entries when they are few against the
// blocks' packed size (max-cut: a sort of a few thousand entries instead of
// passes over every packed place, twice per Newton solve), else by a scan
// of every packed place: the same list either way.
gpattern gmarks(const intpntco_work *work, bool withy, const kosm *c, double *mark) {
  const int32_t nb = work->numsdpblock;
  const kosm *a = work->sdpa;
  const int64_t sl = work->sdpvarlen;
  auto entries = [&](const kosm *k, auto visit) {
    for (int32_t b = 0; b < nb; ++b)
      for (int64_t r = k->rowstart[b], e = r + k->rowcount[b]; r < e; ++r)
        for (int64_t q = k->blockstart[r], qe = q + k->blockcount[r]; q < qe; ++q)
          visit(work->sdppackstart[b] + k->pos[q]);
  };
  int64_t total = 0;
  for (const kosm *k : {a, c})
    if (k)
      for (int32_t b = 0; b < nb; ++b)
        for (int64_t r = k->rowstart[b], e = r + k->rowcount[b]; r < e; ++r)
          total += k->blockcount[r];
  gpattern g{mark, 0, 0, 0, false};
  if (total <= sl / 8) {
    int64_t len = 0;
    entries(a, [&](int64_t q) { mark[len++] = static_cast<double>(4 * q + 1); });
    if (c) entries(c, [&](int64_t q) { mark[len++] = static_cast<double>(4 * q + 2); });
    std::sort(mark, mark + len);
    int64_t out = 0;
    for (int64_t e = 0; e < len;) {
      const auto q = static_cast<int64_t>(mark[e]) / 4;
      int64_t bits = 0;
      for (; e < len && static_cast<int64_t>(mark[e]) / 4 == q; ++e)
        bits |= static_cast<int64_t>(mark[e]) % 4;
      mark[out++] = static_cast<double>(4 * q + bits);
    }
    g.len = out;
  } else {
    intpntco_parzero(work, sl, mark);
    auto marks = [&](const kosm *k, double bit) {
      entries(k, [&](int64_t q) {
        double &x = mark[q];
        if (x != bit && x != 3.0) x += bit;
      });
    };
    marks(a, 1.0);
    if (c) marks(c, 2.0);
    // Compacted in place: the list never passes the place it reads.
    int64_t out = 0;
    for (int64_t q = 0; q < sl; ++q)
      if (mark[q] != 0.0) mark[out++] = static_cast<double>(4 * q) + mark[q];
    g.len = out;
  }
  int64_t pairs = 0, cube = 0;
  for (int64_t e = 0, b = 0; b < nb; ++b) {
    const int64_t n = work->sdpdim[b], end = work->sdppackstart[b] + n * (n + 1) / 2;
    int64_t no = 0, ni = 0;
    for (; e < g.len && static_cast<int64_t>(mark[e]) / 4 < end; ++e) {
      const double m = static_cast<double>(static_cast<int64_t>(mark[e]) % 4);
      no += gout(m);
      ni += gin(m, withy);
    }
    cube += n * n * n;
    pairs += no * ni;
    g.nout += no;
    g.nin += ni;
  }
  g.ok = pairs <= cube / kPairCost;
  return g;
}

uint8_t &gsumsmemo(intpntco_work *work, bool withy, bool withc) {
  return work->gsumsmemo[2 * (withy ? 1 : 0) + (withc ? 1 : 0)];
}

// Whether intpntco_gcongruence takes the sums for a middle with A'y (withy)
// and with C (withc).
bool gsumsok(intpntco_work *work, bool withy, bool withc, int64_t *slicepos, double *slicebuf) {
  if (work->numsdpblock < 1 || !work->sdpa) return false;
  uint8_t &memo = gsumsmemo(work, withy, withc && work->sdpc);
  if (memo == 0) {
    const int64_t pos0 = *slicepos;
    double *mark = carve(work, slicepos, slicebuf, work->sdpvarlen);
    memo = gmarks(work, withy, withc ? work->sdpc : nullptr, mark).ok ? 1 : 2;
    *slicepos = pos0;
  }
  return memo == 1;
}

}  // namespace

int32_t intpntco_gcongruence(intpntco_work *work, const double *G, const double *y, double t,
                             double *out, int64_t *slicepos, double *slicebuf, double *packed) {
  const int32_t nb = work->numsdpblock;
  const kosm *a = work->sdpa, *c = t != 0.0 ? work->sdpc : nullptr;
  if (nb < 1 || !a) return -1;
  uint8_t &memo = gsumsmemo(work, y != nullptr, c != nullptr);
  if (memo == 2) return -1;
  const int64_t sl = work->sdpvarlen, pos0 = *slicepos;
  double *S = carve(work, slicepos, slicebuf, sl);
  double *mark = carve(work, slicepos, slicebuf, sl);
  const gpattern pat = gmarks(work, y != nullptr, c, mark);
  memo = pat.ok ? 1 : 2;
  if (!pat.ok) {
    *slicepos = pos0;
    return -1;
  }
  const int64_t nout = pat.nout, nin = pat.nin;
  const int64_t maxn = intpntco_maxsdpdim(work);
  const int32_t shares = std::max(work->numthreads, 1);
  double *outl = carve(work, slicepos, slicebuf, nout);
  double *inl = carve(work, slicepos, slicebuf, nin);
  double *sv = carve(work, slicepos, slicebuf, nin);
  double *acc = carve(work, slicepos, slicebuf, nout);
  double *cols = carve(work, slicepos, slicebuf, 2 * maxn * shares);
  // S = A'y + t C.
  if (y)
    kosm_mulpar(a, work->pool, work->numthreads, S, y, 0.0, 1.0);
  else
    intpntco_parzero(work, sl, S);
  if (c) kosm_mulpar(c, work->pool, work->numthreads, S, &t, 1.0, 1.0);
  // Each block's results take the place of its part of S, which only its
  // own list read.
  double *const res = packed ? packed : S;
  int64_t qo = 0, qi = 0;
  for (int64_t e = 0, b = 0; b < nb; ++b) {
    const int64_t n = work->sdpdim[b], pk = work->sdppackstart[b], end = pk + n * (n + 1) / 2;
    const int64_t o0 = qo, i0 = qi;
    for (int64_t j = 0; e < pat.len && static_cast<int64_t>(pat.codes[e]) / 4 < end; ++e) {
      const auto code = static_cast<int64_t>(pat.codes[e]);
      const int64_t q = code / 4 - pk;
      while (sossm_packedpos(n, n - 1, j) < q) ++j;  // q's column
      const double m = static_cast<double>(code % 4);
      const gentry en{static_cast<int32_t>(j + q - sossm_packedpos(n, j, j)),
                      static_cast<int32_t>(j)};
      if (gout(m)) std::memcpy(outl + qo++, &en, sizeof en);
      if (gin(m, y != nullptr)) {
        std::memcpy(inl + qi, &en, sizeof en);
        sv[qi++] = S[pk + q];
      }
    }
    const int64_t cnt = qo - o0;
    if (cnt == 0) continue;
    // Shares of the pattern entries for the threads when there is enough.
    const int32_t nt = (qi - i0) * cnt >= (int64_t{1} << 16) ? std::min<int64_t>(shares, cnt) : 1;
    gsumrec rec{G + pk, outl + o0, inl + i0, sv + i0, cnt, qi - i0, n, nt, cols, acc};
    const bool split = work->numthreads > 1 && work->pool && cnt >= qi - i0;
    const int32_t np = split ? gsplitpieces(qi - i0, cnt) : 1;
    if (diagonal(rec)) {
      gdiagsums(work, rec);
    } else if (np > 1) {
      const int64_t pos1 = *slicepos;
      double *sums = carve(work, slicepos, slicebuf, np * cnt);
      gsplitrec sp{&rec, np, sums, carve(work, slicepos, slicebuf, 2 * n * np)};
      cotton_for32(work->pool, work->numthreads > 1, 0, np, 1, gsplitpiece, &sp);
      std::copy(sums, sums + cnt, acc);
      for (int32_t k = 1; k < np; ++k)
        for (int64_t q = 0; q < cnt; ++q) acc[q] += sums[cnt * k + q];
      *slicepos = pos1;
    } else {
      cotton_for32(work->pool, nt > 1, 0, nt, 1, cnt < qi - i0 ? gsumsbyentry : gsums, &rec);
    }
    double *V = res + pk;
    if (packed) intpntco_parzero(work, n * (n + 1) / 2, V);
    for (int64_t q = 0; q < cnt; ++q) {
      const gentry o = gat(outl + o0, q);
      V[sossm_packedpos(n, o.i, o.j)] = acc[q];
    }
  }
  if (!packed) kosm_multrans(a, out, S, 0.0, 1.0);
  *slicepos = pos0;
  return 0;
}

// ---------------------------------------------------------------------------
// The reduced solve.

namespace {

// The reduced solve; with rxneg (rx itself, writable) the packed part of rx
// is negated in place for the factor object's right-hand side instead of
// copied, and negated back before the return (the same bits both ways).
int32_t solvereduced(intpntco_work *work, intpntco_scaling *sc, double *outx, double *outxbar,
                     double *outz, double *outfx, double *outy, const double *rx,
                     double *rxneg, const double *rz, const double *rfx, const double *ry,
                     int64_t *slicepos, double *slicebuf, double *fwd = nullptr,
                     bool skipback = false) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = intpntco_nbz(work), pos0 = *slicepos;
  const double *D = sc->zscale;
  double *t = carve(work, slicepos, slicebuf, n);
  double *T = rxneg ? rxneg + n : carve(work, slicepos, slicebuf, work->sdpvarlen);
  double *v = carve(work, slicepos, slicebuf, m);
  double *t2 = carve(work, slicepos, slicebuf, n);
  double *w = carve(work, slicepos, slicebuf, nz);
  // The bound rows eliminated: t = -E'(D r_z).
  mathenv_zero(n, t, 1);
  for (int64_t i = 0; i < nz; ++i) w[i] = D[i] * rz[i];
  intpntco_mapvars(work, w, t, 1, -1.0);
  // T and rx may be one vector: each piece reads only the places it writes.
  auto negate = [&](const double *from) {
    intpntco_byranges(work, work->sdpvarlen, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) T[j] = -from[j];
    });
  };
  negate(rx + n);
  auto restore = [&] {
    if (rxneg) negate(T);
  };
  // The fixed cone members eliminated: their rows of W'W (M M' for the
  // three-dimensional cones) times the fixed values move to the right.
  if (work->numcone > 0) {
    const uint32_t *cs = work->conestart;
    const int32_t Q = work->conecounts[1], R = work->conecounts[2];
    const int32_t T3 = work->conecounts[3] + work->conecounts[4];
    const uint32_t base = cs[0];
    const double *wb = sc->qconepoint;
    auto nonzero = [](double a) { return !(a == 0.0); };  // NaN counts as non-zero
    for (int32_t k = work->conesplit[1]; k < Q; ++k) {
      const int32_t first = work->conefixflags[2 * k], last = work->conefixflags[2 * k + 1];
      if (!first && !last) continue;
      const double e2 = sc->qconefactor[k] * sc->qconefactor[k];
      const double *r = rfx + work->conefxstart[k];
      const int64_t p0 = cs[k], pe = cs[k + 1] - 1;
      double s = 0.0;
      if (first) {
        t[p0] = -e2 * *r++;
        s = t[p0] * wb[p0 - base];
      }
      if (last) {
        t[pe] = -e2 * *r;
        s += t[pe] * wb[pe - base];
      }
      if (nonzero(s))
        for (int64_t j = p0 + (first ? 1 : 0); j <= pe - (last ? 1 : 0); ++j)
          t[j] += -2.0 * s * wb[j - base];
    }
    for (int32_t k = Q + work->conesplit[2]; k < Q + R; ++k) {
      const int32_t first = work->conefixflags[2 * k], last = work->conefixflags[2 * k + 1];
      if (!first && !last) continue;
      const double e2 = sc->qconefactor[k] * sc->qconefactor[k];
      const double *r = rfx + work->conefxstart[k];
      const int64_t p0 = cs[k], pe = cs[k + 1] - 1;
      const double w0 = wb[p0 - base], w1 = wb[p0 + 1 - base];
      double o = 0.0;
      if (first) {
        const double f = -e2 * *r++;
        t[p0] = f;
        t[p0 + 1] += f;
        o = (w0 + w1) * f * kH;
      }
      if (last) {
        t[pe] = -e2 * *r;
        o += t[pe] * wb[pe - base];
      }
      if (nonzero(o)) {
        const double o2 = 2.0 * o;
        if (!first) t[p0] += -(w0 + w1) * o2 * kH;
        t[p0 + 1] += -(w0 - w1) * o2 * kH;
        for (int64_t j = p0 + 2; j <= pe - (last ? 1 : 0); ++j) t[j] += -o2 * wb[j - base];
      }
    }
    for (int32_t k = Q + R; k < Q + R + T3; ++k) {
      const int32_t nfix = work->conefixflags[2 * k];
      if (nfix <= 0) continue;
      const double *M = sc->cone3dm + 9 * static_cast<int64_t>(k - Q - R);
      const int32_t *pos = work->conefxpos + work->conefxposstart[k];
      const double *r = rfx + work->conefxstart[k];
      double s[3] = {0.0, 0.0, 0.0};
      for (int32_t f = 0; f < nfix; ++f) s[pos[f] - cs[k]] = r[f];
      intpntco_apply3dfactor(M, s, 0);  // M' s
      intpntco_apply3dfactor(M, s, 1);  // M M' s
      for (int32_t f = 0; f < nfix; ++f) s[pos[f] - cs[k]] = -r[f];
      for (int32_t i = 0; i < 3; ++i) t[cs[k] + i] += s[i];
    }
  }
  // Scaled right-hand side of the factor object's system.
  intpntco_redscale(work, sc, sc->xdiag, t, 1, 1);
  mathenv_copy(n, rx, 1, t2, 1);
  intpntco_fixedscale(work, sc, t2, 1);
  for (int32_t i = 0; i < nf; ++i) t2[work->fxidx[i]] = 0.0;
  for (int32_t j = 0; j < n; ++j) t[j] -= t2[j];
  mathenv_copy(m, ry, 1, v, 1);
  const double *diag = sc->xdiag;
  if (sc->usexdiagfact) {
    for (int32_t j = 0; j < kl; ++j) t[j] *= sc->xdiagfact[j] / sc->xdiag[j];
    diag = sc->xdiagfact;
  }
  ipfac *f = work->factor;
  sysenv_assert(work->sys, kSrc, __LINE__, f && f->ops.solveconic);
  intpntco_cbrec rec{work, sc, diag, fwd, skipback ? uint8_t{1} : uint8_t{0}};
  const int32_t st = f->ops.solveconic(f, work->numthreads, work->acol, work->arow, work->sdpa,
                                       &rec, intpntco_matveccb, intpntco_applyscalecb, 1, &t, &T,
                                       &v, &outx, &outxbar, &outy, slicepos, 0, slicebuf);
  restore();
  if (st == 0) {
    if (sc->usexdiagfact)
      for (int32_t j = 0; j < kl; ++j) outx[j] *= sc->xdiagfact[j] / sc->xdiag[j];
    intpntco_fixedscale(work, sc, outx, 0);
    // x^ = W^-1 dx gives the bound block.
    mathenv_copy(n, outx, 1, t, 1);
    intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, t + kl, 1);
    intpntco_3dconescale(work, sc->cone3dmi, t + kl, 0);
    mathenv_zero(nz, outz, 1);
    intpntco_mapvars(work, outz, t, 0, -1.0);
    for (int64_t i = 0; i < nz; ++i) outz[i] = D[i] * outz[i] + rz[i];
    // W'(dx - r_x) on the cone members gives the multipliers of the fixed ones.
    for (int32_t j = kl; j < n; ++j) t[j] = outx[j] - rx[j];
    for (int32_t j = 0; j < kl; ++j) t[j] = outx[j];
    intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, t + kl, 0);
    intpntco_3dconescale(work, sc->cone3dm, t + kl, 1);
    for (int32_t i = 0; i < nf; ++i) outfx[i] = t[work->fxidx[i]];
  }
  *slicepos = pos0;
  intpntco_timerstop(work, INTPNT_TIMER_REDSOLVE, nullptr, &start);
  return st;
}

}  // namespace

namespace {

// Whether gbar, a packed part, is the tau column's -R'C R/theta bit for bit
// (zero without C).
bool istaugbar(const intpntco_work *work, const double *gbar, const double *cbar, double theta) {
  return intpntco_parall(work, work->sdpvarlen, [&](int64_t j) {
    return gbar[j] == (cbar ? -cbar[j] / theta : 0.0);
  });
}

// Whether the Newton solves can leave the transposed congruences of their
// reduced solves out and form one for the direction: large blocks with the
// scaled objective and W^-1 W^-T kept, a tau column of the loop's form
// (packed part -R'C R/theta, bit for bit; zero without C), and sparse sums
// for the constraint rows of A'y and of C.
// taug, when given, is istaugbar's answer for gbar, already known.
bool backlater(intpntco_work *work, const intpntco_scaling *sc, const double *gbar,
               int64_t *slicepos, double *slicebuf, const bool *taug = nullptr) {
  const int64_t sl = work->sdpvarlen;
  const double *cbar = work->sdpc ? sc->sdpcscaled : nullptr;
  if (sl < 1 || !intpntco_largesdp(work) || (work->sdpc && !cbar) || !sc->barwkept || !sc->barw)
    return false;
  if (!(taug ? *taug : istaugbar(work, gbar, cbar, sc->tauscale))) return false;
  return gsumsok(work, true, false, slicepos, slicebuf) &&
         (!cbar || sc->barwkept == 2 || gsumsok(work, false, true, slicepos, slicebuf));
}

}  // namespace

namespace {

// intpntco_solvereduced, with istaugbar's answer for rx's packed part when
// known (taug).
int32_t solvereducedtau(intpntco_work *work, intpntco_scaling *sc, double *outx, double *outxbar,
                        double *outz, double *outfx, double *outy, const double *rx,
                        const double *rz, const double *rfx, const double *ry, int64_t *slicepos,
                        double *slicebuf, const bool *taug) {
  const bool tau = outxbar == sc->taucol[1];
  const bool skip = tau && backlater(work, sc, rx + work->numvar, slicepos, slicebuf, taug);
  const int32_t st = solvereduced(work, sc, outx, outxbar, outz, outfx, outy, rx, nullptr, rz, rfx,
                                  ry, slicepos, slicebuf, nullptr, skip);
  if (tau) sc->taucolbar = skip && st == 0 ? 1 : 0;
  return st;
}

}  // namespace

int32_t intpntco_solvereduced(intpntco_work *work, intpntco_scaling *sc, double *outx,
                              double *outxbar, double *outz, double *outfx, double *outy,
                              const double *rx, const double *rz, const double *rfx,
                              const double *ry, int64_t *slicepos, double *slicebuf) {
  return solvereducedtau(work, sc, outx, outxbar, outz, outfx, outy, rx, rz, rfx, ry, slicepos,
                         slicebuf, nullptr);
}

// ---------------------------------------------------------------------------
// The Newton solve with refinement.

int32_t intpntco_refinelimit(const intpntco_work *work) {
  // Near the end of a run on a problem without a strictly feasible point the
  // normal equations are so ill-conditioned that the corrections gain slowly,
  // for a few dozen steps. A direction that misses its own right-hand side by
  // more than the residual it is to reduce is refused by the update, and the
  // run loses iterations to regularization increases or stalls; the steps go
  // on while they gain (the stop rules in intpntco_solvenewton).
  return work->conecounts[3] + work->conecounts[4] > 0 ? 100 : INTPNTCO_REFINE_LIMIT;
}

namespace {

int64_t dirlength(const intpntco_work *w) {
  return int64_t{w->numvar} + w->sdpvarlen + intpntco_nbz(w) + w->numfxli + w->numcon;
}

}  // namespace

int32_t intpntco_refinekeep(const intpntco_work *work) {
  // A direction and its residual per kept pair: up to 16 pairs within about
  // 2^24 doubles, more only while they fit in 2^22.
  const int64_t pair = std::max<int64_t>(2 * dirlength(work), 1);
  const int64_t k = std::max(std::min<int64_t>((int64_t{1} << 24) / pair, 16),
                             (int64_t{1} << 22) / pair);
  return static_cast<int32_t>(std::clamp<int64_t>(k, 2, INTPNTCO_REFINE_KEEP));
}

int64_t intpntco_refinescratch(const intpntco_work *work) {
  // Two residuals and a trial direction, then the kept pairs; four
  // constraint-row vectors and the sparse congruences' slices (two packed
  // parts, lists and sums of at most four, two columns per thread); 64
  // doubles of alignment per slice at most.
  const int64_t len = dirlength(work), pairs = intpntco_refinekeep(work);
  const int64_t cols = work->numsdpblock > 0 && work->sdpvecstart
                           ? 2 * work->sdpvecstart[work->numsdpblock] * std::max(work->numthreads, 1)
                           : 0;
  // The split sums' room (on large blocks: smaller ones hold too few pairs
  // for a split).
  const int64_t maxn = intpntco_maxsdpdim(work);
  const int64_t split = intpntco_largesdp(work) ? std::min(kSplitRoom, kSplitMax * work->sdpvarlen) +
                                                      2 * maxn * kSplitMax
                                                : 0;
  return 3 * len + pairs * 2 * len + 4 * int64_t{work->numcon} + 6 * work->sdpvarlen + cols +
         split + 64 * (26 + 9 * pairs);
}

namespace {
// The residual, relative to the largest right-hand side entry, below which
// a Newton direction is not refined further.
constexpr double kRefineEnough = 1e-12;
// Smallest block order of intpntco_largesdp. From about this order (qap6's
// 37 up) the congruences of the residuals outweigh the rest of a refinement
// step; the smaller blocks (hinf, truss, control1-3) keep the full operator.
constexpr uint32_t kLargeOrder = 32;
// Smallest block order whose refinement always takes the short stop rule
// below; smaller large blocks take it while their factor is shifted.
constexpr uint32_t kShortOrder = 200;
// A refinement step on large blocks that cuts the residual by this factor
// or more is the last one.
constexpr double kStrongGain = 0.1;
}  // namespace

bool intpntco_largesdp(const intpntco_work *work) {
  for (int32_t k = 0; k < work->numsdpblock; ++k)
    if (work->sdpdim[k] >= kLargeOrder) return true;
  return false;
}

int32_t intpntco_solvenewton(intpntco_work *work, intpntco_scaling *sc, double *dx, double *dxbar,
                             double *dz, double *dfx, double *dy, double *dtau, const double *gx,
                             const double *gz, const double *gfx, const double *gy,
                             const double *rx, const double *rz, const double *rfx,
                             const double *ry, const double *rtau, uint8_t recompute,
                             uint8_t refine, int64_t *slicepos, double *slicebuf,
                             double *spare) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const int32_t n = work->numvar, m = work->numcon, nf = work->numfxli;
  const int64_t nz = intpntco_nbz(work), sl = work->sdpvarlen, nd = n + sl, pos0 = *slicepos;
  double *const *p = sc->taucol;
  int32_t st = 0;
  auto finish = [&](int32_t code) {
    *slicepos = pos0;
    intpntco_timerstop(work, INTPNT_TIMER_NEWTON, nullptr, &start);
    return code;
  };
  const int32_t level = loglevel(work);
  // Every direction here is a combination of reduced solves, and a reduced
  // solve of a right-hand side meets its packed dual rows by construction:
  // its xbar is R'(barA'y)R plus their right-hand side. So those rows of the
  // residual follow from the right-hand sides by linearity (the tau column's
  // p from g, its tau term from R'C R), which saves the full congruence the
  // operator would apply to each residual. That matters on large blocks
  // only; with smaller ones the operator computes the rows, whose rounding
  // steers the refinement on ill-posed problems. With the objective's
  // blocks but without their scaled form the operator computes them too.
  const bool large = sl > 0 && intpntco_largesdp(work);
  const bool bookbar = large && (!work->sdpc || sc->sdpcscaled);
  const double *gbar = gx + n, *cbar = work->sdpc ? sc->sdpcscaled : nullptr;
  const double theta = sc->tauscale;
  // The same holds for the constraint rows of the packed part: with xbar =
  // R'(A'y)R - T for the solve's packed right-hand side T, R xbar R' is
  // G (A'y) G - R T R' with G = R R' as the loop keeps it, so A(R xbar R')
  // needs no congruence where A'y is sparse; the solve reports A(R T R').
  // The tau column's g is -R'C R/theta, whose R g R' is -G C G/theta.
  // Whether gbar is the tau column's usual packed part (a pass of divisions
  // over it), asked at most once: gx and the scaled objective stay as they
  // are through the solve. The tau column's solve and the later test below
  // take the answer when it is known.
  const bool taugknown = bookbar && (refine || level > 1) && sc->barwkept && sc->barw;
  const bool taug = taugknown && istaugbar(work, gbar, cbar, theta);
  bool viag = taug;
  double *fwdu = viag ? carve(work, slicepos, slicebuf, m) : nullptr;
  if (recompute) {
    st = solvereducedtau(work, sc, p[0], p[1], p[2], p[3], p[4], gx, gz, gfx, gy, slicepos,
                         slicebuf, taugknown ? &taug : nullptr);
    if (st) return finish(st);
  }
  // With the tau column's packed part left at its right-hand side, every
  // reduced solve here leaves out its transposed congruence R'(A'y)R: by
  // linearity the direction's packed part is its right-hand-side terms
  // (kept in xbar as the steps combine them) plus R'(A'dy)R, one congruence
  // at the end. Meanwhile g'xbar and the tau row's C product take that term
  // from A(G C G): (R'C R).(R'(A'y)R) = y'A(G C G).
  bool later =
      sc->taucolbar && backlater(work, sc, gbar, slicepos, slicebuf, taugknown ? &taug : nullptr);
  // A(G C G)/theta for the tau terms (the tau column's solve left it after
  // G when it ran in this pass).
  const double *ac = nullptr;
  if (later || viag) {
    if (sc->barwkept == 2) {
      ac = sc->barw + sl;
    } else {
      double *v = carve(work, slicepos, slicebuf, m);
      ac = v;
      if (!cbar)
        mathenv_zero(m, v, 1);
      else if (intpntco_gcongruence(work, sc->barw, nullptr, 1.0 / theta, v, slicepos,
                                    slicebuf) != 0)
        later = viag = false;
    }
  }
  // xbar += R'(A'y)R, the term a solve left out, formed in v (sdpvarlen,
  // spent).
  auto addterm = [&](double *v, const double *y, double *xbar) {
    kosm_mulpar(work->sdpa, work->pool, work->numthreads, v, y, 0.0, 1.0);
    intpntco_sdpscale(work, sc->sdpscalemat, v, v, 1, slicepos, slicebuf);
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) xbar[j] += v[j];
    });
  };
  // Otherwise the tau column gets its term now.
  if (!later && sc->taucolbar) {
    const int64_t pos1 = *slicepos;
    addterm(carve(work, slicepos, slicebuf, sl), p[4], p[1]);
    *slicepos = pos1;
    sc->taucolbar = 0;
  }
  // g'(the left-out term of a solve with constraint part y).
  auto gback = [&](const double *y) { return later ? -dot(m, y, ac) : 0.0; };
  st = solvereduced(work, sc, dx, dxbar, dz, dfx, dy, rx, nullptr, rz, rfx, ry, slicepos,
                    slicebuf, fwdu, later);
  if (st) return finish(st);
  // The tau step: g'(u + dtau p) + dtau = -rtau.
  const double den =
      1.0 + (taudot(work, gx, gz, gfx, gy, p[0], p[1], p[2], p[3], p[4]) + gback(p[4]));
  // In exact arithmetic 1 + g'p is at least 1, but near the end of a run p
  // comes from a badly conditioned solve and the sum may lose its sign; the
  // refinement against the full operator corrects the tau step. Only a
  // value that cannot divide is a breakdown.
  if (!(std::isfinite(den) && den != 0.0)) return finish(INTPNTCO_STA_NEWTON);
  double dt = -(*rtau + (taudot(work, gx, gz, gfx, gy, dx, dxbar, dz, dfx, dy) + gback(dy))) / den;
  *dtau = dt;
  auto addp = [&](const dirblocks &d, double a) {
    for (int32_t j = 0; j < n; ++j) d.x[j] += a * p[0][j];
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) d.xbar[j] += a * p[1][j];
    });
    for (int64_t i = 0; i < nz; ++i) d.z[i] += a * p[2][i];
    for (int32_t i = 0; i < nf; ++i) d.fx[i] += a * p[3][i];
    for (int32_t i = 0; i < m; ++i) d.y[i] += a * p[4][i];
  };
  const dirblocks d{dx, dxbar, dz, dfx, dy};
  addp(d, dt);
  // The left-out term of the direction, formed in v (sdpvarlen, spent).
  auto addback = [&](double *v) {
    if (later) addterm(v, d.y, d.xbar);
  };
  if (!refine && level <= 1) {
    if (later) addback(carve(work, slicepos, slicebuf, sl));
    return finish(0);
  }
  double tref = 0.0;
  intpntco_timerstart(work, &tref);
  auto newres = [&](resblocks *r) {
    r->pres = carve(work, slicepos, slicebuf, m);
    r->presz = carve(work, slicepos, slicebuf, nz);
    r->presfx = carve(work, slicepos, slicebuf, nf);
    r->dres = carve(work, slicepos, slicebuf, nd);
  };
  auto newdir = [&](dirblocks *e) {
    e->x = carve(work, slicepos, slicebuf, n);
    e->xbar = carve(work, slicepos, slicebuf, sl);
    e->z = carve(work, slicepos, slicebuf, nz);
    e->fx = carve(work, slicepos, slicebuf, nf);
    e->y = carve(work, slicepos, slicebuf, m);
  };
  resblocks ra{}, rb{};
  newres(&ra);
  newres(&rb);
  // The trial direction's packed part takes the caller's spare when given.
  dirblocks c{};
  if (spare) {
    c.x = carve(work, slicepos, slicebuf, n);
    c.xbar = spare;
    c.z = carve(work, slicepos, slicebuf, nz);
    c.fx = carve(work, slicepos, slicebuf, nf);
    c.y = carve(work, slicepos, slicebuf, m);
  } else {
    newdir(&c);
  }
  resblocks *cur = &ra, *img = &rb;
  // Room for the images of the steps.
  double *ab = nullptr, *fwdp = nullptr;
  if (viag) {
    ab = carve(work, slicepos, slicebuf, m);
    fwdp = carve(work, slicepos, slicebuf, m);
  }
  // out := base + t (g + R'C R / theta) on the packed part (base may be null).
  auto taubar = [&](double *out, const double *base, double t) {
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j)
        out[j] = (base ? base[j] : 0.0) + t * (gbar[j] + (cbar ? cbar[j] / theta : 0.0));
    });
  };
  // fwd: A(R T R') of the solve that gave e (with et times the tau column).
  auto residual = [&](const dirblocks &e, double et, resblocks *r, bool withrhs,
                      const double *fwd) {
    const double *abar = nullptr;
    if (viag && fwd &&
        intpntco_gcongruence(work, sc->barw, e.y, 0.0, ab, slicepos, slicebuf) == 0) {
      for (int32_t i = 0; i < m; ++i) ab[i] = (ab[i] - et * ac[i]) - fwd[i];
      abar = ab;
    }
    // The left-out term's C product (the sums were checked for this pattern).
    sysenv_assert(work->sys, kSrc, __LINE__, !later || abar);
    intpntco_newtonresidual(et, work, sc, e.x, e.xbar, e.z, e.y, e.fx, rx, rz, rfx, ry, rtau,
                            r->pres, r->presz, r->presfx, r->dres, &r->gres, withrhs ? 1 : 0,
                            slicepos, slicebuf, bookbar ? 1 : 0, abar,
                            later ? theta * dot(m, e.y, ac) : 0.0);
  };
  residual(d, dt, cur, true, fwdu);
  if (bookbar) taubar(cur->dres + n, nullptr, dt);  // r's own rows cancel
  resnorms(work, cur);
  if (level > 1) printstep(work, 0, *cur, nullptr);
  const int32_t limit = intpntco_refinelimit(work);
  // The corrections and their images under K kept for the minimal-residual
  // steps (restarted when full); their slices are carved when needed.
  const int32_t keep = std::min(limit, intpntco_refinekeep(work));
  dirblocks corr[INTPNTCO_REFINE_KEEP];
  resblocks image[INTPNTCO_REFINE_KEEP];
  double corrt[INTPNTCO_REFINE_KEEP];
  int32_t carved = 0, nkept = 0;
  auto bdot = [&](const resblocks &a, const resblocks &b) {
    return dot(m, a.pres, b.pres) + dot(nz, a.presz, b.presz) + dot(nf, a.presfx, b.presfx) +
           intpntco_pardot(work, nd, a.dres, b.dres) + a.gres * b.gres;
  };
  // e += a f on the direction blocks (tau apart).
  auto daxpy = [&](const dirblocks &e, const dirblocks &f, double a) {
    for (int32_t j = 0; j < n; ++j) e.x[j] += a * f.x[j];
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) e.xbar[j] += a * f.xbar[j];
    });
    for (int64_t i = 0; i < nz; ++i) e.z[i] += a * f.z[i];
    for (int32_t i = 0; i < nf; ++i) e.fx[i] += a * f.fx[i];
    for (int32_t i = 0; i < m; ++i) e.y[i] += a * f.y[i];
  };
  auto raxpy = [&](resblocks *e, const resblocks &f, double a) {
    for (int32_t i = 0; i < m; ++i) e->pres[i] += a * f.pres[i];
    for (int64_t i = 0; i < nz; ++i) e->presz[i] += a * f.presz[i];
    for (int32_t i = 0; i < nf; ++i) e->presfx[i] += a * f.presfx[i];
    intpntco_byranges(work, nd, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) e->dres[j] += a * f.dres[j];
    });
    e->gres += a * f.gres;
  };
  const double nrm0 = std::sqrt(bdot(*cur, *cur));
  // With semidefinite blocks each step costs a solve and two rounds of
  // dense products with the blocks' scalings; a direction that already meets
  // its right-hand side to a tiny fraction is then left as it is. (Cones
  // whose corrections gain slowly keep the full refinement.)
  // fmax's rule (a NaN loses to a number), inline.
  auto big = [](double acc, double a) { return a > acc || std::isnan(acc) ? a : acc; };
  double rhs = std::fabs(*rtau);
  rhs = intpntco_parabsfmax(work, nd, rx, rhs);
  for (int64_t i = 0; i < nz; ++i) rhs = big(rhs, std::fabs(rz[i]));
  for (int32_t i = 0; i < nf; ++i) rhs = big(rhs, std::fabs(rfx[i]));
  for (int32_t i = 0; i < m; ++i) rhs = big(rhs, std::fabs(ry[i]));
  const double enough = work->numsdpblock > 0 && work->conecounts[3] + work->conecounts[4] == 0
                           ? kRefineEnough * rhs
                           : -1.0;
  if (cur->measure <= enough) refine = 0;
  // Largest entry of a direction's blocks and its tau step; without the
  // packed part while its term is left out (it follows dy there).
  auto dirmax = [&](const dirblocks &e, double et) {
    double v = std::fabs(et);
    for (double a : {infnorm(n, e.x), later ? 0.0 : intpntco_parinfnorm(work, sl, e.xbar),
                     infnorm(nz, e.z), infnorm(nf, e.fx), infnorm(m, e.y)})
      v = big(v, a);
    return v;
  };
  const uint32_t order = intpntco_maxsdpdim(work);
  const double belowround =
      large && enough >= 0.0 ? order * std::numeric_limits<double>::epsilon() / 2.0 : 0.0;
  // A shifted factor (a regularized or boosted pivot) leaves the components
  // the shift covers to the steps, which then gain a few percent each; the
  // trial residuals, which follow from the images here, show no rounding
  // floor to end them at, so such steps would run to the limit (qap9 from
  // its fifteenth iteration on). With an exact factor the weak steps below
  // order 200 go on: they lead to the late drops the near-singular Schur
  // complements of the gpp problems need (ending at the first weak step
  // there costs 5-11 iterations).
  const bool shortstop =
      large && enough >= 0.0 &&
      (order >= kShortOrder || sc->regabs > 0.0 || ipfac_getstatint(work->factor, 18) > 0);
  for (int32_t k = 0; refine && k < limit;) {
    ++work->stats->istat[40];
    if (nkept == keep) nkept = 0;  // restart
    if (nkept == carved) {
      newdir(&corr[carved]);
      newres(&image[carved]);
      ++carved;
    }
    const dirblocks &p = corr[nkept];
    resblocks *q = &image[nkept];
    // The correction solves K p = r for the current residual r.
    // (The residual's packed part stands in for the solve's negated copy.)
    st = solvereduced(work, sc, p.x, p.xbar, p.z, p.fx, p.y, cur->dres, cur->dres, cur->presz,
                      cur->presfx, cur->pres, slicepos, slicebuf, fwdp, later);
    if (st) break;
    double pt =
        -(cur->gres + (taudot(work, gx, gz, gfx, gy, p.x, p.xbar, p.z, p.fx, p.y) + gback(p.y))) /
        den;
    addp(p, pt);
    // On large blocks a correction below the rounding of the congruences
    // that apply the direction (the block order times the unit roundoff,
    // relative to the direction) cannot move the iterate: its round of
    // products is saved.
    if (belowround > 0.0 && dirmax(p, pt) <= belowround * dirmax(d, dt)) break;
    residual(p, pt, q, false, fwdp);
    if (bookbar) taubar(q->dres + n, cur->dres + n, pt);
    // Orthogonal to the images of the earlier corrections: the step then
    // minimises the residual over all of them, not only along the last one
    // (the solve with a regularized factor leaves a few slow components
    // that a plain repeated correction reduces by a constant rate only).
    for (int32_t j = 0; j < nkept; ++j) {
      const double b = bdot(*q, image[j]);
      raxpy(q, image[j], -b);
      daxpy(p, corr[j], -b);
      pt -= b * corrt[j];
    }
    const double qq = std::sqrt(bdot(*q, *q));
    if (!(qq > 0.0 && std::isfinite(qq))) break;
    raxpy(q, *q, 1.0 / qq - 1.0);  // q := q / |q|
    daxpy(p, p, 1.0 / qq - 1.0);
    pt /= qq;
    corrt[nkept] = pt;
    // The step along p that minimises |r + a K p|.
    const double a = -bdot(*cur, *q);
    for (int32_t j = 0; j < n; ++j) c.x[j] = d.x[j] + a * p.x[j];
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      for (int64_t j = lo; j < hi; ++j) c.xbar[j] = d.xbar[j] + a * p.xbar[j];
    });
    for (int64_t i = 0; i < nz; ++i) c.z[i] = d.z[i] + a * p.z[i];
    for (int32_t i = 0; i < nf; ++i) c.fx[i] = d.fx[i] + a * p.fx[i];
    for (int32_t i = 0; i < m; ++i) c.y[i] = d.y[i] + a * p.y[i];
    const double ct = dt + a * pt;
    if (bookbar) {
      // K is linear: the trial's residual is r + a K p, the two residuals
      // at hand, which saves the trial its round of products. The two
      // differ by the rounding of those products, below what the stop
      // rules tell apart on large blocks.
      for (int32_t i = 0; i < m; ++i) img->pres[i] = cur->pres[i] + a * q->pres[i];
      for (int64_t i = 0; i < nz; ++i) img->presz[i] = cur->presz[i] + a * q->presz[i];
      for (int32_t i = 0; i < nf; ++i) img->presfx[i] = cur->presfx[i] + a * q->presfx[i];
      intpntco_byranges(work, nd, [&](int64_t lo, int64_t hi) {
        for (int64_t j = lo; j < hi; ++j) img->dres[j] = cur->dres[j] + a * q->dres[j];
      });
      img->gres = cur->gres + a * q->gres;
    } else {
      residual(c, ct, img, true, nullptr);
    }
    resnorms(work, img);
    const double ratio = img->measure / cur->measure;
    if (level > 1) printstep(work, k + 1, *img, &ratio);
    // Judged by the Euclidean norm the steps minimise. A step that does not
    // lower it ends the refinement (the rounding floor). A regularized
    // factor leaves a few slow components: the steps then stall for as many
    // steps as there are such components before the residual drops at once,
    // so weak steps go on, until the residual has fallen a millionfold;
    // from there a weak step means the floor is near. On large blocks,
    // where each step costs two congruences, the refinement goes on only
    // while a step gains between twofold and tenfold: a step that cuts the
    // residual tenfold leaves it at the rounding floor of the products, and
    // one that does not halve it shows the floor reached (the steps after
    // either lose or gain a few percent); so also on smaller large blocks
    // with a shifted factor (above).
    const double nrm = std::sqrt(bdot(*img, *img));
    const double gain = nrm / std::sqrt(bdot(*cur, *cur));
    if (!(gain < 1.0)) break;
    const bool stop = (nrm <= 1e-6 * nrm0 && !(gain < 0.5)) || img->measure <= enough ||
                      (shortstop && (gain <= kStrongGain || !(gain < 0.5)));
    mathenv_copy(n, c.x, 1, d.x, 1);
    intpntco_byranges(work, sl, [&](int64_t lo, int64_t hi) {
      std::copy(c.xbar + lo, c.xbar + hi, d.xbar + lo);
    });
    mathenv_copy(nz, c.z, 1, d.z, 1);
    mathenv_copy(nf, c.fx, 1, d.fx, 1);
    mathenv_copy(m, c.y, 1, d.y, 1);
    dt = ct;
    *dtau = dt;
    std::swap(cur, img);
    ++nkept;
    ++k;
    if (stop) break;
  }
  intpntco_timerstop(work, INTPNT_TIMER_ITREF, nullptr, &tref);
  if (st == 0) addback(c.xbar);  // the trial is spent
  return finish(st);
}
