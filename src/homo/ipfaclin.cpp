/*
 * Solves linear systems with the factored normal equations and supplies the matrix products this
 * needs. ipfac_factor records the problem data in the factor object, and the solves read it from
 * there. A solve scales the right-hand side into y, runs forward through the sparse factor and the
 * dense part, eliminates tau, substitutes back, removes the diagonal shifts, optionally refines,
 * and assembles the result. ipfac_shiftprepare has to run on the finished factor before shifts can
 * be removed; its own solves stop short of that step. Work vectors come from the buffer pool, and
 * a nonzero status ends the solve.
 */
#include "homo/ipfaclin.h"

#include <algorithm>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfacnextgen2.h"
#include "homo/ipfacrefine.h"
#include "math/spchol.h"

namespace {

const char *const kSrc = "src/homo/ipfaclin";

using blockview = ipfaclin_block;

blockview blockof(const ipfac_densepart *dp, int32_t b) { return ipfaclin_blockof(dp, b); }
void zeroblockcols(const ipfac_densepart *dp, double *v) { ipfaclin_zeroblockcols(dp, v); }
void putbacknondense(const ipfac_densepart *dp, double *v, const double *src) {
  ipfaclin_putbacknondense(dp, v, src);
}
void tailscale(const ipfac_densepart *dp, double *v, int32_t power) {
  ipfaclin_tailscale(dp, v, power);
}
double dot(const double *x, const double *y, int64_t n) { return ipfaclin_dot(x, y, n); }
double nrm2(const double *x, int64_t n) { return ipfaclin_nrm2(x, n); }
double sqr(double v) { return v * v; }
using workbufs = ipfaclin_bufs;

// y = beta y, with beta = 0 clearing whatever y held.
void scaleby(double *y, int64_t n, double beta) {
  if (beta == 1.0) return;
  // Filled rather than multiplied, because zero times a NaN or an infinity left in y would be NaN.
  if (beta == 0.0) std::fill(y, y + n, 0.0);
  else
    for (int64_t i = 0; i < n; ++i) y[i] *= beta;
}

// Statuses 1 to 3 of the sparse Cholesky's solves are passed on; others are fatal.
int32_t srstatus(sysenv *sys, int32_t st) {
  if (st >= 1 && st <= 3) return st;
  if (st != 0) sysenv_fatal(sys, kSrc, __LINE__, "sr: %d\n", st);
  return 0;
}

// Border of one dense-part column after the forward solve of the dense rows:
// minus the coupling, the pair turns, and the forward solve with the
// quasi-definite border factor.
void borderforward(const ipfac *f, const ipfac_densepart *dp, double *D) {
  // A dense vector holds numdup duplicate entries, then densedim dense rows, then borderdim border
  // rows, then one entry per decoupled block. The other dense routines here index by the same
  // layout.
  const int32_t nd0 = dp->numdup, I = dp->densedim, J = dp->borderdim;
  double *bv = D + nd0 + I;
  const double *C = dp->coupling, *L = dp->border;
  for (int32_t c = 0; c < J && I > 0; ++c) {
    double sum = 0.0;
    for (int32_t r = 0; r < I; ++r) sum += C[r + int64_t{c} * I] * D[nd0 + r];
    bv[c] -= sum;
  }
  ipfac_denseturnpairs(f, dp, D, true);
  // Column-oriented solve with a diagonal that is not 1. For L = [2 0; 1 3] and bv = (4, 11) the
  // first step gives 2, the second (11 - 2) / 3 = 3. The signs of the quasi-definite factor are
  // not applied here but in denseback.
  for (int32_t j = 0; j < J; ++j) {
    bv[j] /= L[j + int64_t{j} * J];
    for (int32_t i = j + 1; i < J; ++i) bv[i] -= L[i + int64_t{j} * J] * bv[j];
  }
}

// Backward half of the dense correction on the forward-solved dense piece D
// with the tau step st = scaltau tau: border and dense rows solved back,
// y -= dotA E, and D left by dense number. E: work of densesize doubles.
int32_t denseback(ipfac *f, ipfac_densepart *dp, double *D, double *E, double st, double *y) {
  sysenv *sys = f->sys;
  const int32_t nd0 = dp->numdup, I = dp->densedim, J = dp->borderdim, h = dp->numnonpos;
  const int32_t nv = dp->numdensevars, I0 = nd0 + I;
  const int64_t ds = dp->densesize;
  const double *d1 = f->taud + ds, *d2 = f->taud + 2 * ds;
  double *bv = D + I0;
  if (J + dp->numdecoupled > 0) {
    // The tau terms go in before the sign change. Border rows from h on are then negated, as the
    // dense rows are further down; the first h keep their sign. ipfac_tausolve splits its sum at
    // the same place.
    for (int64_t i = I0; i < ds; ++i) D[i] += -st * d1[i] + st * d2[i];
    for (int32_t i = h; i < J; ++i) bv[i] = -bv[i];
  }
  if (dp->numdecoupled > 0) {
    // Decoupled entries lie behind the border in block order, so r advances only on such blocks
    // and must end at densesize.
    int32_t r = I0 + J;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const blockview B = blockof(dp, b);
      sysenv_assert(sys, kSrc, __LINE__, B.kind >= 1 && B.kind <= 7 && B.kind != 4);
      if (B.kind == IPFAC_DENSE_DECOUPLED) D[r++] /= B.val[B.q] + B.val[B.q + 1];
    }
    sysenv_assert(sys, kSrc, __LINE__, r == ds);
  }
  const double *L = dp->border, *C = dp->coupling;
  // Solve with the transposed border factor. It runs from the last row up, since row j needs the
  // finished values below it.
  for (int32_t j = J - 1; j >= 0; --j) {
    for (int32_t i = j + 1; i < J; ++i) bv[j] -= L[i + int64_t{j} * J] * bv[i];
    bv[j] /= L[j + int64_t{j} * J];
  }
  // Mirror image of borderforward: there the order is coupling, pair turns, factor; here it is
  // factor, pair turns, coupling.
  if (J > 0) ipfac_denseturnpairs(f, dp, D, false);
  for (int32_t r = 0; r < I && J > 0; ++r) {
    double sum = 0.0;
    for (int32_t c = 0; c < J; ++c) sum += C[r + int64_t{c} * I] * bv[c];
    // Added with a plus because the negation that follows covers this term as well.
    D[nd0 + r] += sum;
  }
  // Includes the duplicate entries, which are not part of the Schur solve below.
  for (int32_t i = 0; i < I0; ++i) D[i] = -D[i] + st * (d1[i] - d2[i]);
  if (I > 0) {
    spchol *S = dp->schur;
    const int32_t r = srstatus(sys, S->ops.solvelt(S, f->cotton, f->numthreads, D + nd0));
    if (r != 0) return r;
  }
  std::fill(E, E + nv, 0.0);
  // Scaling first and the duplicate turns second, the reverse of the order in ipfac_densesolve.
  ipfac_densescale(f, dp, D, E, true);
  ipfac_denseturndups(f, dp, D, false);
  // Coefficients of the dense variables for the product with dotA.
  int32_t p = nd0;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const blockview B = blockof(dp, b);
    if (ipfac_denselowrank(B.kind)) {
      sysenv_assert(sys, kSrc, __LINE__, B.ndup == 0);
      // The forward pass multiplied these entries by the same values; the product of the two
      // passes is thus symmetric. p has to step through the dense rows in block order, including
      // single blocks that set no coefficient here.
      for (int32_t k = 0; k < B.nd; ++k, ++p) {
        D[p] *= B.val[k];
        E[p - nd0] = D[p];
      }
      if (B.kind != IPFAC_DENSE_DECOUPLED)
        for (int32_t s = B.s0 + B.nd; s < B.s0 + B.dim; ++s)
          E[dp->idxvar[s]] = D[ipfac_denseborderplace(f, dp, s)];
    } else if (B.kind == IPFAC_DENSE_SINGLE) {
      if (!B.ndup) ++p;
    } else {
      sysenv_assert(sys, kSrc, __LINE__, false);
    }
  }
  const int32_t r = ipfac_densedotax(f, f->taucolstore, f->numthreads, E, y);
  if (r != 0) return r;
  // E has served its purpose as coefficients and now holds a copy for the permutation, which
  // cannot be done in place entry by entry. With denseperm = (2, 0, 1) the values (a, b, c) end up
  // as (b, c, a).
  std::copy(D + nd0, D + nd0 + nv, E);
  for (int32_t k = 0; k < nv; ++k) D[nd0 + dp->denseperm[k]] = E[k];
  return 0;
}

// One chunk of rows of Y = beta Y + alpha A X, A by rows. With k = 2 or 3 the
// columns of X are interleaved (xs[j k + c]).
struct mulactx {
  const spmat *rows;
  // Chunk c covers rows bounds[c] up to but not including bounds[c + 1].
  const int32_t *bounds;
  const double *x;
  // Distance between columns of x; not read when x is interleaved.
  int64_t ldx;
  int32_t k;
  int32_t interleaved;
  double *y;
  int64_t ldy;
  double alpha, beta;
};

// A chunk scales and updates only its own rows of Y, so chunks can run at the same time without
// locks and beta is applied once per row.
void mulachunk(int32_t c, void *user) {
  const auto *p = static_cast<const mulactx *>(user);
  const int32_t lo = p->bounds[c], hi = p->bounds[c + 1], k = p->k;
  const int64_t *ptrb = p->rows->ptrb, *ptre = p->rows->ptre;
  const int32_t *sub = p->rows->sub;
  const double *val = p->rows->val;
  for (int32_t col = 0; col < k; ++col) scaleby(p->y + col * p->ldy + lo, hi - lo, p->beta);
  if (p->interleaved) {
    for (int32_t r = lo; r < hi; ++r) {
      // Three sums are enough because ipfac_mula interleaves only for k = 2 or 3.
      double s[3] = {0.0, 0.0, 0.0};
      for (int64_t e = ptrb[r]; e < ptre[r]; ++e) {
        // For k = 2, column index 5 finds its two values side by side at 10 and 11, so one pass
        // over the row serves all columns.
        const double *xj = p->x + int64_t{sub[e]} * k;
        for (int32_t col = 0; col < k; ++col) s[col] += val[e] * xj[col];
      }
      for (int32_t col = 0; col < k; ++col) p->y[col * p->ldy + r] += p->alpha * s[col];
    }
    return;
  }
  for (int32_t col = 0; col < k; ++col) {
    const double *x = p->x + col * p->ldx;
    double *y = p->y + col * p->ldy;
    for (int32_t r = lo; r < hi; ++r) {
      double s = 0.0;
      for (int64_t e = ptrb[r]; e < ptre[r]; ++e) s += val[e] * x[sub[e]];
      y[r] += p->alpha * s;
    }
  }
}

}  // namespace

// Gives back whatever was obtained when the owner leaves scope, which is why the early returns in
// the solves need no clean-up of their own.
ipfaclin_bufs::~ipfaclin_bufs() {
  for (int32_t i = 0; i < count_; ++i) bufenv_releasebuf(kSrc, __LINE__, pool_, &held_[i]);
}

// At most eight buffers per owner; a ninth request yields null just like an exhausted pool, and
// callers turn null into status 1. The length is raised to at least 1, so n = 0 is a valid
// request.
double *ipfaclin_bufs::get(int64_t n) {
  if (count_ == 8) return nullptr;
  void *p = bufenv_getbuf(kSrc, __LINE__, pool_, sizeof(double) * std::max<int64_t>(n, 1));
  if (p) held_[count_++] = p;
  return static_cast<double *>(p);
}

// The view points into dp and copies no columns or values. Several neighbouring members are plain
// integers, so a change of order here would compile and silently mix them up.
ipfaclin_block ipfaclin_blockof(const ipfac_densepart *dp, int32_t b) {
  return {dp->blockkind[b],     dp->blockncols[b],
          dp->blockndense[b],   dp->blockndup[b],
          dp->blockdim[b],      dp->blockidxstart[b],
          dp->blockcols + dp->blockcolstart[b], dp->blockvals + dp->blockvalstart[b]};
}

// The columns of the blocks lie end to end, so one range from the first block's start to the last
// block's end covers them all.
void ipfaclin_zeroblockcols(const ipfac_densepart *dp, double *v) {
  for (int32_t i = dp->blockcolstart[0]; i < dp->blockcolstart[dp->numblocks]; ++i)
    v[dp->blockcols[i]] = 0.0;
}

// Used between clearing the block columns and ipfaclin_tailscale: columns at positions nd to q of
// an active block return with their values from src, while dense columns and inactive blocks stay
// zero.
void ipfaclin_putbacknondense(const ipfac_densepart *dp, double *v, const double *src) {
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const ipfaclin_block B = ipfaclin_blockof(dp, b);
    if (B.kind == IPFAC_DENSE_INACTIVE) continue;
    for (int32_t k = B.nd; k < B.q; ++k) v[B.cols[k]] = src[B.cols[k]];
  }
}

void ipfaclin_tailscale(const ipfac_densepart *dp, double *v, int32_t power) {
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const ipfaclin_block B = ipfaclin_blockof(dp, b);
    if (B.kind == IPFAC_DENSE_INACTIVE) continue;  // its values are a matrix
    // Starts at ndup, so dense columns are scaled too. Callers that must keep those out clear them
    // beforehand or overwrite them afterwards.
    for (int32_t k = B.ndup; k < B.q; ++k) {
      const double s = B.val[k];
      double &e = v[B.cols[k]];
      switch (power) {
        case 1: e *= s; break;
        case 2: e *= s * s; break;
        case -1: e /= s; break;
        // Any power other than 1, 2 and -1 means -2. Two divisions avoid forming s * s, which for
        // s = 1e-200 would underflow to zero.
        default: e = e / s / s; break;
      }
    }
  }
}

double ipfaclin_dot(const double *x, const double *y, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

double ipfaclin_nrm2(const double *x, int64_t n) {
  double s = 0.0;
  for (int64_t i = 0; i < n; ++i) s += x[i] * x[i];
  return std::sqrt(s);
}

// Zero without a dense part, so callers can fill, copy and sum over this length without a test of
// their own.
int64_t ipfac_densesize(const ipfac *f) { return f->densepart ? f->densepart->densesize : 0; }

int32_t ipfac_factor(ipfac *f, int32_t taulpflag, const double *d, const spm32 *groupsA,
                     const double *groupw, const void *, int32_t, int32_t, void *tauhandle,
                     ipfac_taufn taufunc, ipfac_taufn taubarfunc, double betatau,
                     double taukeep, double scaltau, const spmat *colstore,
                     const spmat *rowstore, const void *, const double *wtau, const void *,
                     int32_t tauspcount, const int32_t *tauspidx, const double *tauspval,
                     const double *ytau, int32_t withtau, double *tauextra, int32_t taukind,
                     double *tauc, double *tausec, double *taub, double *tauk, double *xextra,
                     void *last) {
  // These are pointers, not copies. The later products and back substitutions read them through f,
  // so the arrays have to outlive every solve with this factor.
  f->taulpflag = taulpflag;
  f->taudiag = d;
  f->taugroups = groupsA;
  f->taugroupw = groupw;
  f->tauhandle = tauhandle;
  f->taufunc = taufunc;
  f->taubarfunc = taubarfunc;
  f->betatau = betatau;
  f->taukeep = taukeep;
  f->scaltau = scaltau;
  f->taucolstore = colstore;
  f->taurowstore = rowstore;
  f->wtau = wtau;
  f->tauspcount = tauspcount;
  f->tauspidx = tauspidx;
  f->tauspval = tauspval;
  f->ytau = ytau;
  (void)last;  // not read by the factorization
  sysenv_assert(f->sys, kSrc, __LINE__, f->ops.numfactor != nullptr);
  return f->ops.numfactor(f, d, groupsA, groupw, nullptr, nullptr, betatau, nullptr, colstore,
                          rowstore, nullptr, withtau, tauextra, taukind, tauc, tausec, taub,
                          tauk, xextra);
}

// Forms Y = beta Y + alpha A X for k columns. Status 1 means that no buffer was available, and Y
// is then unchanged. For k <= 0 nothing happens, not even the scaling by beta.
int32_t ipfac_mula(ipfac *f, const spmat *colstore, const spmat *rowstore, int32_t k,
                   const double *X, int64_t ldx, double alpha, double beta, double *Y,
                   int64_t ldy) {
  if (k <= 0) return 0;
  double t = 0.0;
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) sysenv_gettime(f->sys, &t);
  const int32_t m = f->m, n = f->numcols;
  const bool interleave = k == 2 || k == 3;
  int32_t status = 0;
  workbufs bufs(f->buf);
  // By rows, chunk by chunk, whenever the rows are stored, also on one
  // thread: the products by columns sum in another order, and the result
  // must not depend on the thread count.
  const bool chunked = rowstore && f->numchunks > 0 && f->chunkrow;
  if (chunked) {
    double *xs = nullptr;
    if (interleave) {
      xs = bufs.get(int64_t{k} * n);
      if (!xs) status = 1;
      for (int32_t j = 0; xs && j < n; ++j)
        for (int32_t c = 0; c < k; ++c) xs[int64_t{j} * k + c] = X[c * ldx + j];
    }
    if (status == 0) {
      mulactx cx{rowstore, f->chunkrow, interleave ? xs : X, ldx, k, interleave ? 1 : 0,
                 Y, ldy, alpha, beta};
      cotton_for32(f->cotton, f->numthreads > 1, 0, f->numchunks, 1, mulachunk, &cx);
    }
  } else {
    const bool bycol = colstore != nullptr;
    const spmat *a = bycol ? colstore : rowstore;
    sysenv_assert(f->sys, kSrc, __LINE__, a != nullptr || (m == 0 || n == 0));
    const int32_t nvec = bycol ? n : m;
    if (interleave) {
      // Collects the product row by row with the k values together, so each matrix entry is read
      // once. Y is scaled only after the buffer is at hand and the product is complete.
      double *s = bufs.get(int64_t{k} * m);
      if (!s) {
        status = 1;
      } else {
        std::fill(s, s + int64_t{k} * m, 0.0);
        for (int32_t v = 0; v < nvec; ++v)
          for (int64_t e = a->ptrb[v]; e < a->ptre[v]; ++e) {
            // One loop serves both storages: v is the column and sub the row by columns, the other
            // way round by rows.
            const int32_t r = bycol ? a->sub[e] : v, j = bycol ? v : a->sub[e];
            const double av = alpha * a->val[e];
            for (int32_t c = 0; c < k; ++c) s[int64_t{r} * k + c] += av * X[c * ldx + j];
          }
        for (int32_t c = 0; c < k; ++c) {
          double *y = Y + c * ldy;
          scaleby(y, m, beta);
          for (int32_t r = 0; r < m; ++r) y[r] += s[int64_t{r} * k + c];
        }
      }
    } else {
      for (int32_t c = 0; c < k; ++c) {
        const double *x = X + c * ldx;
        double *y = Y + c * ldy;
        scaleby(y, m, beta);
        for (int32_t v = 0; v < nvec; ++v) {
          if (bycol) {
            const double xj = alpha * x[v];
            // Columns with a zero coefficient are passed over without reading their entries.
            if (xj == 0.0) continue;
            for (int64_t e = a->ptrb[v]; e < a->ptre[v]; ++e) y[a->sub[e]] += xj * a->val[e];
          } else {
            double sum = 0.0;
            for (int64_t e = a->ptrb[v]; e < a->ptre[v]; ++e) sum += a->val[e] * x[a->sub[e]];
            y[v] += alpha * sum;
          }
        }
      }
    }
  }
  if (f->iparam[IPFAC_IPAR_TIMING] > 0)
    sysenv_addelapsed(f->sys, &f->time[IPFAC_TIMER_AX], nullptr, &t);
  // Counts columns rather than calls: a product with k = 3 adds 3.
  f->ncalls[IPFAC_TIMER_AX] += k;
  return status;
}

// Builds the dense part of a right-hand side from alpha x. A null x is allowed and gives zeros,
// and without a dense part out is not touched.
void ipfac_densegather(ipfac *f, double alpha, const double *x, double *out) {
  sysenv *sys = f->sys;
  const ipfac_densepart *dp = f->densepart;
  if (!dp) return;
  std::fill(out, out + dp->densesize, 0.0);
  // Two cursors: q fills the duplicate slots from 0, p the others from numdup on. With numdup = 2,
  // single blocks that are duplicate, plain, duplicate go to slots 0, 2, 1.
  int32_t p = dp->numdup, q = 0;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const blockview B = blockof(dp, b);
    switch (B.kind) {
      case IPFAC_DENSE_TERM:
      case IPFAC_DENSE_TWOGROUPS:
        sysenv_assert(sys, kSrc, __LINE__, B.ndup == 0 && B.dim == B.nd + 2);
        for (int32_t k = 0; k < B.nd; ++k, ++p) out[p] = x ? alpha * x[B.cols[k]] : 0.0;
        for (int32_t s = B.s0 + B.nd; s < B.s0 + B.dim; ++s)
          out[ipfac_denseborderplace(f, dp, s)] = x ? alpha * ipfac_denseheldsum(dp, s, x) : 0.0;
        break;
      case IPFAC_DENSE_SINGLE:
        if (B.ndup) out[q++] += x ? alpha * x[B.cols[0]] : 0.0;
        else out[p++] += x ? alpha * x[B.cols[0]] : 0.0;
        break;
      case IPFAC_DENSE_INACTIVE:
        // The entries stay zero, but their places must be skipped or later blocks would shift.
        p += B.q;
        break;
      default:  // decoupled and single-group blocks do not enter the linear solve
        sysenv_assert(sys, kSrc, __LINE__, false);
    }
  }
}

// Writes the dense columns of x and leaves its other entries alone. Values are assigned, not
// added, and border entries are not read because they belong to no column.
void ipfac_densescatter(ipfac *f, double alpha, const double *dense, double *x) {
  sysenv *sys = f->sys;
  const ipfac_densepart *dp = f->densepart;
  if (!dp) return;
  int32_t p = dp->numdup, q = 0;
  for (int32_t b = 0; b < dp->numblocks; ++b) {
    const blockview B = blockof(dp, b);
    if (B.kind == IPFAC_DENSE_TERM || B.kind == IPFAC_DENSE_TWOGROUPS) {
      for (int32_t k = B.ndup; k < B.nd; ++k) x[B.cols[k]] = alpha * dense[p++];
    } else if (B.kind == IPFAC_DENSE_SINGLE) {
      x[B.cols[0]] = alpha * (B.ndup ? dense[q++] : dense[p++]);
    } else {
      sysenv_assert(sys, kSrc, __LINE__, false);
    }
  }
}

// Forward solve of the dense part for k columns, after the sparse forward solve has been applied
// to Y. Y is only read; D receives the result. A failure after the first stage may leave D partly
// transformed.
int32_t ipfac_densesolve(ipfac *f, int32_t nthreads, const spmat *colstore, int32_t k, double *D,
                         int64_t ldd, double *Y, int64_t ldy) {
  sysenv *sys = f->sys;
  ipfac_densepart *dp = f->densepart;
  if (!dp || k <= 0) return 0;
  sysenv_assert(sys, kSrc, __LINE__, ldd >= dp->densesize && f->cotton != nullptr);
  const int32_t nd0 = dp->numdup, I = dp->densedim, J = dp->borderdim;
  workbufs bufs(f->buf);
  // W uses the same column distance as D. It first holds the products with Y and then serves as
  // the work vector of ipfac_densescale.
  double *W = bufs.get(int64_t{k} * ldd);
  if (!W) return 1;
  for (int32_t c = 0; c < k; ++c) {
    const int32_t st = ipfac_densedotaty(f, nthreads, colstore, Y + c * ldy, W + c * ldd);
    if (st != 0) return st;
  }
  for (int32_t c = 0; c < k; ++c) {
    double *d = D + c * ldd;
    double *E = W + c * ldd;
    // Dense columns of the low-rank kinds and their further indices.
    int32_t p = nd0;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const blockview B = blockof(dp, b);
      if (ipfac_denselowrank(B.kind)) {
        sysenv_assert(sys, kSrc, __LINE__, B.ndup == 0);
        sysenv_assert(sys, kSrc, __LINE__,
                      (B.kind != IPFAC_DENSE_TERM && B.kind != IPFAC_DENSE_TWOGROUPS) ||
                          B.dim == B.nd + 2);
        // Dense rows take the coupling off and are scaled; the border rows below lose the coupling
        // unscaled.
        for (int32_t j = 0; j < B.nd; ++j, ++p) d[p] = (d[p] - E[p - nd0]) * B.val[j];
        if (B.kind != IPFAC_DENSE_DECOUPLED)
          for (int32_t s = B.s0 + B.nd; s < B.s0 + B.dim; ++s)
            d[ipfac_denseborderplace(f, dp, s)] -= E[dp->idxvar[s]];
      } else if (B.kind == IPFAC_DENSE_SINGLE) {
        if (!B.ndup) ++p;
      } else {
        sysenv_assert(sys, kSrc, __LINE__, false);
      }
    }
    ipfac_denseturndups(f, dp, d, true);
    ipfac_densescale(f, dp, d, E, false);
  }
  spchol *S = dp->schur;
  // The border step reads the solved dense rows, so this loop has to finish first.
  for (int32_t c = 0; c < k && I > 0; ++c) {
    const int32_t st = srstatus(sys, S->ops.solvel(S, f->cotton, nthreads, D + c * ldd + nd0));
    if (st != 0) return st;
  }
  if (J + dp->numdecoupled > 0)
    for (int32_t c = 0; c < k; ++c) borderforward(f, dp, D + c * ldd);
  return 0;
}

// Eliminates tau from the forward-solved vectors; *tau comes in as its right-hand side. Division
// by diagtau is split: with *tau = 5, s = 1, *tauextra = 2, scaltau = 0.5 and diagtau = 2 the
// result is (4 + 2) * 0.5 / 2 = 1.5, and backsolveshifted divides by 2 once more to get 0.75. A
// diagtau that is not positive gives 0.
void ipfac_tausolve(ipfac *f, const double *x, const double *sec, const double *y,
                    const double *dense, const double *tauextra, double *tau) {
  sysenv *sys = f->sys;
  sysenv_assert(sys, kSrc, __LINE__, tauextra != nullptr);
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked;
  // tauy, taux and taud hold vectors end to end with lengths m, n and densesize; the ones at
  // offsets of one and two lengths enter here and again in the back substitution.
  double s = dot(f->tauy + m, y, m) + dot(f->tauy + 2 * int64_t{m}, y, m) -
             dot(f->taux + n, x, n);
  if (bp > 0) s -= dot(f->tauw + bp, sec, bp);
  if (f->tauspcount != 0) s -= dot(f->taux + 2 * int64_t{n}, x, n);
  const ipfac_densepart *dp = f->densepart;
  if (dp) {
    const int64_t ds = dp->densesize;
    const double *d1 = f->taud + ds, *d2 = f->taud + 2 * ds;
    const int32_t I0 = dp->numdup + dp->densedim, J = dp->borderdim, h = dp->numnonpos;
    // The signs follow denseback: the first h border rows count the opposite way from the dense
    // rows and the remaining border rows.
    for (int32_t i = 0; i < I0; ++i) s -= (d1[i] + d2[i]) * dense[i];
    for (int32_t i = I0; i < I0 + h; ++i) s += (d1[i] + d2[i]) * dense[i];
    for (int32_t i = I0 + h; i < I0 + J; ++i) s -= (d1[i] + d2[i]) * dense[i];
    int32_t r = I0 + J;
    for (int32_t b = 0; b < dp->numblocks; ++b) {
      const blockview B = blockof(dp, b);
      sysenv_assert(sys, kSrc, __LINE__, B.kind >= 1 && B.kind <= 7 && B.kind != 4);
      if (B.kind != IPFAC_DENSE_DECOUPLED) continue;
      // Uses the same divisor by which denseback divides this row.
      s += (d1[r] + d2[r]) * dense[r] / (B.val[B.q] + B.val[B.q + 1]);
      ++r;
    }
    sysenv_assert(sys, kSrc, __LINE__, r - I0 == J + dp->numdecoupled);
  }
  *tau = f->diagtau > 0.0 ? ((*tau - s) + *tauextra) * f->scaltau / f->diagtau : 0.0;
}

// Back substitution through the factors as they stand (shifts included).
static int32_t backsolveshifted(ipfac *f, double *x, double *y, double *dense, double *tau,
                                double *xextra, double *secextra) {
  sysenv *sys = f->sys;
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked;
  sysenv_assert(sys, kSrc, __LINE__, f->cotton != nullptr);
  sysenv_assert(sys, kSrc, __LINE__, (n == 0 || xextra) && (bp == 0 || secextra));
  const double sc = f->scaltau;
  *tau = f->diagtau > 0.0 ? *tau / f->diagtau : 0.0;
  // tau must be final here, since every part below subtracts its share through st.
  const double st = sc * *tau;
  ipfac_densepart *dp = f->densepart;
  workbufs bufs(f->buf);
  if (dp) {
    // denseback uses E both for densesize entries and for one value per dense variable, hence the
    // larger of the two.
    double *E = bufs.get(std::max<int64_t>(dp->densesize, dp->numdensevars));
    if (!E) return 1;
    // The dense part goes first, because it takes its product out of y before the sparse back
    // solve uses y.
    const int32_t r = denseback(f, dp, dense, E, st, y);
    if (r != 0) return r;
  }
  const double *ty1 = f->tauy + m, *ty2 = f->tauy + 2 * int64_t{m};
  for (int32_t i = 0; i < m; ++i) y[i] += -st * ty1[i] + st * ty2[i];
  int32_t status = srstatus(sys, f->chol->ops.solvelt(f->chol, f->cotton, f->numthreads, y));
  if (status != 0) return status;
  double *w = bufs.get(std::max<int64_t>({bp, n, m}));
  if (!w) return 1;
  // Undoes the permutation of ipfaclin_forward, which set y[i] from w[perm[i]]; y is in row order
  // from here on.
  std::copy(y, y + m, w);
  for (int32_t i = 0; i < m; ++i) y[f->perm[i]] = w[i];
  if (n > 0) {
    const double *tx1 = f->taux + n, *tx2 = f->taux + 2 * int64_t{n};
    for (int32_t j = 0; j < n; ++j) x[j] = -x[j];
    ipfac_mulaty(f, f->taucolstore, 1, y, 0, xextra, 0, 1.0, 0.0);
    // The unscaled product has to survive in xextra, which still needs it after w has been scaled.
    std::copy(xextra, xextra + n, w);
    if (dp) {
      zeroblockcols(dp, w);
      f->taufunc(f->tauhandle, 1, 0, 0, w);
      putbacknondense(dp, w, xextra);
      tailscale(dp, w, 1);
    } else {
      f->taufunc(f->tauhandle, 1, 0, 0, w);
    }
    for (int32_t j = 0; j < n; ++j) x[j] += w[j] + st * tx1[j];
    if (f->tauspcount > 0)
      for (int32_t j = 0; j < n; ++j) x[j] -= st * tx2[j];
    // Comes after the copy into w above, because it overwrites the product.
    for (int32_t j = 0; j < n; ++j) xextra[j] = -xextra[j] + st * f->wtau[j];
    if (dp) {
      // Group and term indices reach their member columns through the first
      // lists; the dense columns are set by the assembly.
      zeroblockcols(dp, w);
      int32_t p = dp->numdup;
      for (int32_t b = 0; b < dp->numblocks; ++b) {
        const blockview B = blockof(dp, b);
        if (B.kind == IPFAC_DENSE_TERM || B.kind == IPFAC_DENSE_TWOGROUPS) {
          sysenv_assert(sys, kSrc, __LINE__, B.ndup == 0);
          for (int32_t s = B.s0 + B.nd; s < B.s0 + B.dim; ++s) {
            const double ds = dense[dp->numdup + dp->idxvar[s]];
            const int32_t s1 = dp->idxstart[s];
            // Only the first list of index s is walked, with its length in idxcnt[2 * s]. A column
            // in both lists of a block sums its contributions.
            for (int32_t e = 0; e < dp->idxcnt[2 * s]; ++e)
              w[dp->idxcols[s1 + e]] += ds * dp->idxval[s1 + e];
          }
          p += B.nd;
        } else if (B.kind == IPFAC_DENSE_SINGLE) {
          p += B.nd - B.ndup;
        } else if (B.kind == IPFAC_DENSE_INACTIVE) {
          p += B.q;
        } else {
          sysenv_assert(sys, kSrc, __LINE__, false);
        }
      }
      // The blocks together must account for all dense rows; a mismatch means that block data and
      // dense layout disagree.
      sysenv_assert(sys, kSrc, __LINE__, p == dp->numdup + dp->densedim);
      tailscale(dp, w, -1);
      for (int32_t b = 0; b < dp->numblocks; ++b) {
        const blockview B = blockof(dp, b);
        for (int32_t j = B.ndup; j < B.q; ++j) x[B.cols[j]] += w[B.cols[j]];
      }
    }
  }
  sysenv_assert(sys, kSrc, __LINE__, f->numbarrows == 0);
  return 0;
}

// Turns the solved pieces into the final x, sec, y and tau. Outputs may be the inputs themselves,
// as each copy is skipped in that case.
int32_t ipfac_solveassemble(ipfac *f, const double *x, const double *sec, const double *y,
                            const double *dense, double tau, int32_t taukind, double *xout,
                            double *secout, double *yout, double *tauout) {
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked;
  const ipfac_densepart *dp = f->densepart;
  // The work vector comes first so that a failure leaves the outputs as they were.
  workbufs bufs(f->buf);
  double *w = nullptr;
  if (dp && n > 0) {
    w = bufs.get(n);
    if (!w) return 1;
  }
  if (xout != x) std::copy(x, x + n, xout);
  if (bp > 0 && secout != sec) std::copy(sec, sec + bp, secout);
  if (yout != y) std::copy(y, y + m, yout);
  *tauout = tau;
  if (n == 0) return 0;
  if (!dp) {
    if (f->taulpflag == 0) {
      // With taulpflag 0 and a nonzero taukind, x is passed on unscaled.
      if (taukind == 0) f->taufunc(f->tauhandle, 0, 0, 1, xout);
    } else {
      f->taufunc(f->tauhandle, 1, 0, 1, xout);
      if (taukind != 0) f->taufunc(f->tauhandle, 0, 1, 1, xout);
    }
    return 0;
  }
  std::copy(xout, xout + n, w);
  zeroblockcols(dp, w);
  f->taufunc(f->tauhandle, 1, 0, 0, w);
  putbacknondense(dp, w, xout);
  tailscale(dp, w, 1);
  // Has to follow the scaling: ipfaclin_tailscale also runs over the dense columns, whose values
  // come from dense and must not be scaled again.
  ipfac_densescatter(f, 1.0, dense, w);
  std::copy(w, w + n, xout);
  if (taukind != 0) f->taufunc(f->tauhandle, 0, 0, 1, xout);
  return 0;
}

// Leaves the once-scaled x in x, uses the twice-scaled one in w to add A w to y, and gathers the
// dense columns separately. With a dense part x must not be xin itself, because the block columns
// of x are cleared and then read back from xin. w needs n entries.
int32_t ipfaclin_normalrhs(ipfac *f, const double *xin, double *x, double *y, double *dense,
                           double *w) {
  const int32_t n = f->numcols;
  const ipfac_densepart *dp = f->densepart;
  if (x != xin) std::copy(xin, xin + n, x);
  if (dp) zeroblockcols(dp, x);
  f->taufunc(f->tauhandle, 1, 0, 0, x);
  // Copied before the block columns return to x, so that w gets them straight from xin with the
  // squared scale.
  std::copy(x, x + n, w);
  f->taufunc(f->tauhandle, 1, 0, 1, w);
  if (dp) {
    putbacknondense(dp, w, xin);
    tailscale(dp, w, 2);
    putbacknondense(dp, x, xin);
    tailscale(dp, x, 1);
    ipfac_densegather(f, 1.0, xin, dense);
  }
  return ipfac_mula(f, f->taucolstore, f->taurowstore, 1, w, n, 1.0, 1.0, y, f->m);
}

// Replaces y by the forward-solved vector in factor order and carries the result into dense. w
// needs m entries.
int32_t ipfaclin_forward(ipfac *f, double *y, double *dense, double *w) {
  const int32_t m = f->m;
  std::copy(y, y + m, w);
  for (int32_t i = 0; i < m; ++i) y[i] = w[f->perm[i]];
  const int32_t st =
      srstatus(f->sys, f->chol->ops.solvel(f->chol, f->cotton, f->numthreads, y));
  if (st != 0) return st;
  return ipfac_densesolve(f, f->numthreads, f->taucolstore, 1, dense, ipfac_densesize(f), y, m);
}

// Runs a solve on copies of x and y up to the back substitution, without removing shifts or
// assembling the result. That is what lets ipfac_shiftprepare call it before the correction
// exists.
int32_t ipfaclin_rawsolve(ipfac *f, const double *tauextra, const double *xin, const double *yin,
                          double tauin, double *x, double *sec, double *y, double *dense,
                          double *t, double *xextra, double *w) {
  const int32_t m = f->m, n = f->numcols;
  const int64_t ds = ipfac_densesize(f);
  std::copy(xin, xin + n, x);
  std::copy(yin, yin + m, y);
  std::fill(dense, dense + ds, 0.0);
  int32_t status = 0;
  if (n >= 1) status = ipfaclin_normalrhs(f, xin, x, y, dense, w);
  if (status == 0) status = ipfaclin_forward(f, y, dense, w);
  if (status != 0) return status;
  *t = tauin;
  ipfac_tausolve(f, x, sec, y, dense, tauextra, t);
  return backsolveshifted(f, x, y, dense, t, xextra, sec);
}

// Solves the shifted system once per shifted row with a unit right-hand side and factors the small
// matrix that links these solutions. shiftcorrect needs both the stored columns and this
// factorization.
int32_t ipfac_shiftprepare(ipfac *f) {
  const int32_t k = f->shiftrows;
  if (k <= 0) return 0;
  const int32_t m = f->m, n = f->numcols;
  const int64_t ds = ipfac_densesize(f), ld = f->shiftld;
  workbufs bufs(f->buf);
  double *xin = bufs.get(n), *yin = bufs.get(m), *sec = bufs.get(f->barpacked);
  double *w = bufs.get(std::max<int64_t>({f->barpacked, n, m}));
  if (!xin || !yin || !sec || !w) return 1;
  std::fill(xin, xin + n, 0.0);
  std::fill(yin, yin + m, 0.0);
  const double zero = 0.0;
  for (int32_t c = 0; c < k; ++c) {
    // A stored column holds x, y, dense, t and xextra in this order, so shiftld must be at least
    // 2n + m + densesize + 1.
    double *z = f->shiftz + c * ld;
    yin[f->shiftrow[c]] = 1.0;
    const int32_t st = ipfaclin_rawsolve(f, &zero, xin, yin, 0.0, z, sec, z + n, z + n + m,
                                         z + n + m + ds, z + n + m + ds + 1, w);
    // Reset at once, before the status test, so that the next unit vector has a single nonzero.
    yin[f->shiftrow[c]] = 0.0;
    if (st != 0) return st;
  }
  // G = diag(1 / shift) - Z[rows], scaled by the roots of the shifts to
  // I - S Z[rows] S, factored with complete pivoting. G is singular where the
  // unshifted system is: pivots below kDrop end the factorization, and in
  // those last directions the shift stays.
  const double kDrop = 1e-12;
  double *G = f->shiftg;
  int32_t *pr = f->shiftpiv, *pc = f->shiftpiv + f->shiftcap;
  // For one shift of 4 and a solution entry of 0.2, G = 1 - 4 * 0.2 = 0.2. An entry of 0.25 gives
  // 0: the shift is then all that holds the system up.
  for (int32_t c = 0; c < k; ++c)
    for (int32_t r = 0; r < k; ++r)
      G[r + int64_t{c} * k] =
          (r == c ? 1.0 : 0.0) - std::sqrt(f->shiftval[r] * f->shiftval[c]) *
                                     f->shiftz[c * ld + n + f->shiftrow[r]];
  for (int32_t j = 0; j < k; ++j) pr[j] = pc[j] = j;
  int32_t rank = 0;
  for (int32_t j = 0; j < k; ++j) {
    int32_t bi = j, bj = j;
    double best = -1.0;
    for (int32_t c = j; c < k; ++c)
      for (int32_t r = j; r < k; ++r)
        if (std::fabs(G[r + int64_t{c} * k]) > best) {
          best = std::fabs(G[r + int64_t{c} * k]);
          bi = r;
          bj = c;
        }
    if (!std::isfinite(best)) return 3;
    // best is the largest entry of the whole remaining block, so no later step could find a larger
    // pivot there and the elimination can stop.
    if (best < kDrop) break;
    if (bi != j) {
      // Swaps full rows, multipliers of earlier steps included, so that pr alone describes the row
      // order of the finished factor.
      for (int32_t c = 0; c < k; ++c) std::swap(G[j + int64_t{c} * k], G[bi + int64_t{c} * k]);
      std::swap(pr[j], pr[bi]);
    }
    if (bj != j) {
      for (int32_t r = 0; r < k; ++r) std::swap(G[r + int64_t{j} * k], G[r + int64_t{bj} * k]);
      std::swap(pc[j], pc[bj]);
    }
    const double piv = G[j + int64_t{j} * k];
    // The multipliers replace the eliminated entries: below the diagonal G holds a unit lower
    // factor, on and above it the upper one.
    for (int32_t r = j + 1; r < k; ++r) G[r + int64_t{j} * k] /= piv;
    for (int32_t c = j + 1; c < k; ++c) {
      const double g = G[j + int64_t{c} * k];
      if (g != 0.0)
        for (int32_t r = j + 1; r < k; ++r) G[r + int64_t{c} * k] -= G[r + int64_t{j} * k] * g;
    }
    ++rank;
  }
  f->shiftrank = rank;
  return 0;
}

// Takes the shifts out of a solution of the shifted system: from the
// shifted rows of y the correction's weights, then their columns added to
// x, y, dense, t and xextra. Nothing without shifts.
static void shiftcorrect(ipfac *f, double *x, double *y, double *dense, double *t,
                         double *xextra) {
  const int32_t k = f->shiftrows, rank = f->shiftrank;
  if (k <= 0 || rank <= 0) return;
  const int32_t m = f->m, n = f->numcols;
  const int64_t ds = ipfac_densesize(f), ld = f->shiftld;
  const int32_t *pr = f->shiftpiv, *pc = f->shiftpiv + f->shiftcap;
  // Fixed arrays, so shiftrows must not exceed IPFAC_SHIFTCAP.
  double b[IPFAC_SHIFTCAP], c[IPFAC_SHIFTCAP];
  // Right-hand side in pivot order. Continuing with shift 4, G = 0.2 and a shifted y of 3: b = 2 *
  // 3 = 6, divided by G 30, weight 2 * 30 = 60, and y becomes 3 + 60 * 0.2 = 15, the solution
  // without the shift.
  for (int32_t r = 0; r < k; ++r) b[r] = std::sqrt(f->shiftval[pr[r]]) * y[f->shiftrow[pr[r]]];
  const double *G = f->shiftg;
  for (int32_t j = 0; j < rank; ++j)
    for (int32_t r = j + 1; r < rank; ++r) b[r] -= G[r + int64_t{j} * k] * b[j];
  for (int32_t j = rank - 1; j >= 0; --j) {
    for (int32_t r = j + 1; r < rank; ++r) b[j] -= G[j + int64_t{r} * k] * b[r];
    b[j] /= G[j + int64_t{j} * k];
  }
  // Directions beyond the rank keep weight zero, which leaves their shift in place.
  for (int32_t j = 0; j < k; ++j) c[j] = 0.0;
  for (int32_t j = 0; j < rank; ++j) c[pc[j]] = std::sqrt(f->shiftval[pc[j]]) * b[j];
  for (int32_t j = 0; j < k; ++j) {
    const double a = c[j];
    if (a == 0.0) continue;
    const double *z = f->shiftz + j * ld;
    for (int32_t i = 0; i < n; ++i) x[i] += a * z[i];
    for (int32_t i = 0; i < m; ++i) y[i] += a * z[n + i];
    for (int64_t i = 0; i < ds; ++i) dense[i] += a * z[n + m + i];
    *t += a * z[n + m + ds];
    if (xextra)
      for (int32_t i = 0; i < n; ++i) xextra[i] += a * z[n + m + ds + 1 + i];
  }
}

// The back substitution to use for ordinary solves: the shifts are taken out as well, and only if
// the substitution succeeded.
int32_t ipfac_backsolve(ipfac *f, double *x, double *y, double *dense, double *tau,
                        double *xextra, double *secextra) {
  const int32_t status = backsolveshifted(f, x, y, dense, tau, xextra, secextra);
  if (status == 0) shiftcorrect(f, x, y, dense, tau, xextra);
  return status;
}

// Solves in place: xin, secin, yin and tauin are read as the right-hand side and receive the
// solution when every step has succeeded.
int32_t ipfac_solve(ipfac *f, const double *tauextra, int32_t taukind, double *xin,
                    double *secin, double *yin, double *tauin, double *xextra,
                    double *secextra) {
  sysenv *sys = f->sys;
  const int64_t start = nsclock_now();
  sysenv_assert(sys, kSrc, __LINE__, tauextra != nullptr);
  const int32_t m = f->m, n = f->numcols;
  const int64_t bp = f->barpacked, ds = ipfac_densesize(f);
  int32_t status = 0;
  {
    // The inner scope returns the buffers before the time is taken.
    workbufs bufs(f->buf);
    double *x = bufs.get(n), *sec = bufs.get(bp), *y = bufs.get(m), *dense = bufs.get(ds);
    double *w = bufs.get(std::max<int64_t>({bp, n, m}));
    if (!x || !sec || !y || !dense || !w) status = 1;
    double t = *tauin;
    if (status == 0) {
      std::copy(xin, xin + n, x);
      if (bp > 0) std::copy(secin, secin + bp, sec);
      std::copy(yin, yin + m, y);
      std::fill(dense, dense + ds, 0.0);
      // Right-hand side of the normal equations: y + A F2 F1 x.
      if (n >= 1) status = ipfaclin_normalrhs(f, xin, x, y, dense, w);
      if (f->numbarrows > 0) {
        if (f->taubarfunc) f->taubarfunc(f->tauhandle, 1, 0, 0, sec);
        sysenv_assert(sys, kSrc, __LINE__, false);  // no semidefinite rows in the linear solve
      }
    }
    if (status == 0) status = ipfaclin_forward(f, y, dense, w);
    if (status == 0) {
      ipfac_tausolve(f, x, sec, y, dense, tauextra, &t);
      if (f->iparam[IPFAC_IPAR_MAXREFINE] < 1) {
        status = ipfac_backsolve(f, x, y, dense, &t, xextra, secextra);
      } else {
        // The norm belongs to the forward-solved right-hand side and has to be taken now, as the
        // back substitution overwrites all four parts.
        const double f0 = std::sqrt(t * t + sqr(nrm2(dense, ds)) + sqr(nrm2(y, m)) +
                                    sqr(nrm2(x, n)));
        status = ipfac_backsolve(f, x, y, dense, &t, xextra, secextra);
        if (status == 0)
          status = ipfac_refine(f, f0, xin, secin, yin, tauin, tauextra, x, sec, y, dense, &t,
                                xextra);
      }
    }
    if (status == 0)
      status = ipfac_solveassemble(f, x, sec, y, dense, t, taukind, xin, secin, yin, tauin);
  }
  if (f->iparam[IPFAC_IPAR_TIMING] > 0) {
    // Atomic updates let solves that run at the same time share these counters.
    nsclock_atomicaccum(&f->ptime[25], start);
    nsclock_atomicadd(&f->pcount[25], 1);
  }
  return status;
}
