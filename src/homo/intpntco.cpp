#include "homo/intpntco.h"

#include <lapacke.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "cpub/cotton.h"
#include "cpub/spmat.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfac.h"
#include "math/eig.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "math/pgemm.h"
#include "math/smallblas.h"
#include "math/trtrmm.h"

namespace {

const char *const kSrc = "src/homo/intpntco";
const double kH = 0.7071067811865475;   // turn of a rotated head pair
const double kSqrt2 = 1.4142135623730951;
// Weight of the residuals' share of the gap on semidefinite problems.
const double kSdpShare = 0.01;

bool timing(const intpntco_work *w) { return w->param && w->param->timinglevel > 0; }

void partimerstop(intpntco_work *w, int32_t k, const double *start) {
  intpntco_partimerstop(w, k, start);
}

int32_t readstatus(intpntco_work *w) {
  return w->menv->ops.atomicget(w->menv, &w->parstatus);
}

// Threads of the dense kernels on a block of order n: small blocks run them
// serially, the loop over the blocks being what spreads the work.
int32_t kthreads(const intpntco_work *w, int32_t n) { return n < 64 ? 1 : w->numthreads; }

int32_t ks(const intpntco_work *w) { return intpntco_ks(w); }

int64_t nbz(const intpntco_work *w) { return intpntco_nbz(w); }

// Largest absolute entry; unlike a plain maximum a NaN entry makes it NaN, so
// that a broken iterate can never pass the termination test.
double infnorm(int64_t n, const double *x) {
  double v = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    const double a = std::fabs(x[i]);
    if (!(a <= v)) v = a;  // NaN stays once seen
    if (std::isnan(v)) return v;
  }
  return v;
}

double maxnan(double a, double b) { return std::isnan(a) || a > b ? a : b; }

// ---------------------------------------------------------------------------
// Quadratic and rotated quadratic cones.

// One cone of dimension n (a constant in the fast paths): z := W z or W^-1 z.
template <bool Rot, bool Inv>
inline void qcone(const double *w, double *z, int32_t n, double eta) {
  double u0 = z[0];
  double u1 = n > 1 ? z[1] : 0.0;
  if (Rot && n > 1) {
    const double a = z[0], b = z[1];
    u0 = (a + b) * kH;
    u1 = (a - b) * kH;
  }
  const double w0 = w[0];
  double d = 0.0;
  if (n > 1) d = w[1] * u1;
  for (int32_t j = 2; j < n; ++j) d += w[j] * z[j];
  const double s = Inv ? u0 - d / (w0 + 1.0) : u0 + d / (w0 + 1.0);
  const double r = Inv ? 1.0 / eta : eta;
  const double y0 = ((w0 + 1.0) * s - u0) * r;
  if (n < 2) {
    z[0] = y0;
    return;
  }
  const double y1 = (Inv ? u1 - s * w[1] : u1 + s * w[1]) * r;
  for (int32_t j = 2; j < n; ++j) z[j] = (Inv ? z[j] - s * w[j] : z[j] + s * w[j]) * r;
  if (Rot) {
    z[0] = (y0 + y1) * kH;
    z[1] = (y0 - y1) * kH;
  } else {
    z[0] = y0;
    z[1] = y1;
  }
}

template <bool Rot, bool Inv>
void qrange(sysenv *sys, const uint32_t *conestart, const double *eta, const double *wbar,
            double *z, int32_t first, int32_t last, const int32_t *counts) {
  sysenv_assert(sys, kSrc, __LINE__, counts[0] == 0 && counts[1] == 0);
  sysenv_assert(sys, kSrc, __LINE__,
                last >= first + counts[0] + counts[1] + counts[2] + counts[3] + counts[4]);
  if (first >= last) return;
  const uint32_t base = conestart[0];
  int64_t p = conestart[first] - base;
  int32_t k = first;
  // Runs of dimension-2 and dimension-3 cones lie back to back.
  for (int32_t i = 0; i < counts[2]; ++i, ++k, p += 2) qcone<Rot, Inv>(wbar + p, z + p, 2, eta[k]);
  for (int32_t i = 0; i < counts[3]; ++i, ++k, p += 3) qcone<Rot, Inv>(wbar + p, z + p, 3, eta[k]);
  for (; k < last; ++k) {
    p = conestart[k] - base;
    qcone<Rot, Inv>(wbar + p, z + p, static_cast<int32_t>(conestart[k + 1] - conestart[k]), eta[k]);
  }
}

// ---------------------------------------------------------------------------
// Exponential and power cones.

// y = L x with L lower triangular by rows.
void lmul(const double *L, const double *x, double *y) {
  y[0] = L[0] * x[0];
  y[1] = L[3] * x[0] + L[4] * x[1];
  y[2] = L[6] * x[0] + L[7] * x[1] + L[8] * x[2];
}

// y = L^-1 x by forward substitution.
void lsolve(const double *L, const double *x, double *y) {
  y[0] = x[0] / L[0];
  y[1] = (x[1] - L[3] * y[0]) / L[4];
  y[2] = (x[2] - L[6] * y[0] - L[7] * y[1]) / L[8];
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// M = L', MI = L'^-1 (upper triangular), both by rows.
void hessianform(const double *L, double *M, double *MI) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[3 * i + j] = L[3 * j + i];
  // Inverse of the lower L, then transposed.
  double Li[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  Li[0] = 1.0 / L[0];
  Li[4] = 1.0 / L[4];
  Li[8] = 1.0 / L[8];
  Li[3] = -L[3] * Li[0] / L[4];
  Li[7] = -L[7] * Li[4] / L[8];
  Li[6] = -(L[6] * Li[0] + L[7] * Li[3]) / L[8];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) MI[3 * i + j] = Li[3 * j + i];
}

// The update form of both cones (steps U1 to U6) with the direction e.
int32_t updateform(const double *x, const double *s, double t, double E, const double *e,
                   const intpntco_3dscratch *scr, double *M, double *MI) {
  const double *L = scr->L;
  double u[3], uh[3], v[3], n[3], z[3];
  lmul(L, x, u);
  lmul(L, scr->xs, uh);
  const double uu = dot3(u, u), uuh = dot3(u, uh);
  if (!(uu > 0.0) || !(uuh > 0.0)) return INTPNTCO_STA_SCALING;
  for (int i = 0; i < 3; ++i) v[i] = uh[i] - uuh / uu * u[i];
  const double vv = dot3(v, v);
  if (!(vv > 0.0)) return INTPNTCO_STA_SCALING;
  const double ue = dot3(u, e) / uu, ve = dot3(v, e) / vv;
  for (int i = 0; i < 3; ++i) n[i] = e[i] - ue * u[i] - ve * v[i];
  const double nn = dot3(n, n);
  if (nn == 0.0 || std::isnan(nn) || E < 0.0) return INTPNTCO_STA_SCALING;
  const double nrm = std::sqrt(nn);
  for (double &ni : n) ni /= nrm;
  lsolve(L, n, z);
  const double se = std::sqrt(E), st = std::sqrt(t);
  if (se == 0.0) return INTPNTCO_STA_SCALING;
  double col2[3];
  for (int i = 0; i < 3; ++i) {
    col2[i] = 0.0;
    for (int j = i; j < 3; ++j) col2[i] += L[3 * j + i] * n[j];  // (L' n)_i
  }
  const double sz = dot3(s, z) / t, dz = dot3(scr->ds, z) / E;
  for (int i = 0; i < 3; ++i) {
    M[3 * i + 0] = s[i] / st;
    M[3 * i + 1] = scr->ds[i] / se;
    M[3 * i + 2] = col2[i];
    MI[0 + i] = x[i] / st;
    MI[3 + i] = scr->dx[i] / se;
    MI[6 + i] = z[i] - sz * x[i] - dz * scr->dx[i];
  }
  return 0;
}

// phi of the power shadow point and its derivative at l.
struct powphi {
  double a, q, c0, c1;
  void eval(double l, double *phi, double *dphi) const {
    const double f0 = c0 - l, f1 = c1 - l;
    const double J = std::pow(f0, 2.0 * (1.0 - a)) * std::pow(f1, 2.0 * a) * q;
    const double K = -2.0 * a * J / f1 - 2.0 * (1.0 - a) * J / f0 - 2.0 * l;
    const double D = J - l * l;
    *phi = (1.0 - a) / f1 - K / D + a / f0;
    if (dphi) {
      const double dJ = K + 2.0 * l;
      const double dK = -2.0 * a * (dJ / f1 + J / (f1 * f1)) -
                        2.0 * (1.0 - a) * (dJ / f0 + J / (f0 * f0)) - 2.0;
      *dphi = (1.0 - a) / (f1 * f1) + a / (f0 * f0) - dK / D + K * K / (D * D);
    }
  }
};

// ---------------------------------------------------------------------------
// Semidefinite blocks.

// Full storage of order n back into its packed lower triangle (by columns).
void pack(int32_t n, const double *A, double *p) {
  int64_t q = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i, ++q) p[q] = A[i + static_cast<int64_t>(j) * n];
}

// Element-wise loops over the n^2 entries of a large block run by tiles of
// columns on the task's threads. Each entry is written by one body, so the
// result does not depend on how the columns are split.
const int32_t kParColumns = 256;
const int64_t kColumnTile = 16;

struct columnrec {
  void (*call)(const void *f, int32_t j0, int32_t j1);
  const void *f;
  int64_t n;
};

void columntiles(int64_t lo, int64_t hi, void *user) {
  const auto *r = static_cast<const columnrec *>(user);
  r->call(r->f, static_cast<int32_t>(lo * kColumnTile),
          static_cast<int32_t>(std::min(hi * kColumnTile, r->n)));
}

// Whether a block of order n has its element-wise loops split over the
// task's threads.
bool splitscolumns(const intpntco_work *w, int32_t n) {
  return n >= kParColumns && w->numthreads >= 2 && w->pool;
}

// f(j0, j1) over the columns [0, n), split when the block is large.
template <class F>
void bycolumns(const intpntco_work *w, int32_t n, const F &f) {
  if (!splitscolumns(w, n)) {
    f(0, n);
    return;
  }
  columnrec r{[](const void *g, int32_t j0, int32_t j1) { (*static_cast<const F *>(g))(j0, j1); },
              &f, n};
  cotton_parallelrange_i64(w->pool, 0, (n + kColumnTile - 1) / kColumnTile, 1,
                           mathenvcpu_splitlevels(w->pool, w->numthreads) + 1, columntiles, &r);
}

// Offset of column j in a packed lower triangle of order n.
int64_t packedcol(int64_t n, int64_t j) { return j * n - j * (j - 1) / 2; }

// The packed lower triangle (by columns) of order n into full storage (both
// triangles when full is set, else the lower one only), back, and the lower
// triangle mirrored into the upper.
void unpackpar(const intpntco_work *w, int32_t n, const double *p, double *A, bool full) {
  bycolumns(w, n, [&](int32_t j0, int32_t j1) {
    const int64_t n64 = n;
    for (int64_t j = j0; j < j1; ++j) {
      const double *pj = p + packedcol(n64, j) - j;
      std::copy(pj + j, pj + n64, A + j + j * n64);
      if (full)
        for (int64_t i = j + 1; i < n64; ++i) A[j + i * n64] = pj[i];
    }
  });
}

void packpar(const intpntco_work *w, int32_t n, const double *A, double *p) {
  bycolumns(w, n, [&](int32_t j0, int32_t j1) {
    const int64_t n64 = n;
    for (int64_t j = j0; j < j1; ++j)
      std::copy(A + j + j * n64, A + (j + 1) * n64, p + packedcol(n64, j));
  });
}

void mirrorlowerpar(const intpntco_work *w, int32_t n, double *A) {
  bycolumns(w, n, [&](int32_t j0, int32_t j1) {
    for (int32_t j = j0; j < j1; ++j)
      for (int32_t i = j + 1; i < n; ++i)
        A[j + static_cast<int64_t>(i) * n] = A[i + static_cast<int64_t>(j) * n];
  });
}

// Order-3 congruence straight from the six packed entries.
void congruence3(const double *R, const double *xp, double *yp, int32_t transpose) {
  const double X[9] = {xp[0], xp[1], xp[2], xp[1], xp[3], xp[4], xp[2], xp[4], xp[5]};
  double Rt[9];  // the factor applied on the left, column-major
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Rt[i + 3 * j] = transpose ? R[j + 3 * i] : R[i + 3 * j];
  double T[9];  // T = Rt X
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      T[i + 3 * j] = Rt[i] * X[3 * j] + Rt[i + 3] * X[1 + 3 * j] + Rt[i + 6] * X[2 + 3 * j];
  int q = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = j; i < 3; ++i, ++q)  // Y(i, j) = sum_l T(i, l) Rt(j, l)
      yp[q] = T[i] * Rt[j] + T[i + 3] * Rt[j + 3] + T[i + 6] * Rt[j + 6];
}

// Blocks up to this order skip the dense kernel table: their per-call cost
// (and the back end's shared buffers) outweighs the work.
const int32_t kSmall = 8;
// Blocks from this order on decompose the block update's product of factors
// by divide and conquer, after trying the eigen-decomposition of L_X' S L_X.
// The QR iteration took a quarter of an iteration on gpp124 (order 124) and
// an eighth on qap9 (order 82); from order 32 on these routes cost less.
const int32_t kDivideSvd = 32;
// Below this order those decompositions run serially: their threaded forms
// give the serial result only to rounding, and the smaller blocks keep the
// same bits at every thread count.
const int32_t kThreadedEig = 128;
// From this order a block's product of its two Cholesky factors is formed as
// a product of triangles (2n^3/3 flops) rather than as a triangular multiply
// of a full copy (n^3); smaller blocks keep their rounding.
const int32_t kTriangles = 200;
// The eigen-decomposition of L_X' S L_X is trusted while its eigenvalues
// (the squares of the scaled point's) spread by at most this factor: the
// smallest then keeps a relative rounding of about 1e-10.
const double kEigSpread = 1e-6;

// Threads of a block's eigen or singular value decomposition.
int32_t eigthreads(const intpntco_work *w, int32_t n) {
  return n < kThreadedEig ? 1 : kthreads(w, n);
}

// Column-major loops on small blocks; L is the lower triangle of its array.
// Cholesky in place; false when a pivot is not positive.
bool smallchol(int32_t n, double *A) {
  for (int32_t j = 0; j < n; ++j) {
    double d = A[j + j * n];
    for (int32_t k = 0; k < j; ++k) d -= A[j + k * n] * A[j + k * n];
    if (!(d > 0.0)) return false;
    d = std::sqrt(d);
    A[j + j * n] = d;
    for (int32_t i = j + 1; i < n; ++i) {
      double t = A[i + j * n];
      for (int32_t k = 0; k < j; ++k) t -= A[i + k * n] * A[j + k * n];
      A[i + j * n] = t / d;
    }
  }
  return true;
}

// B := L' B (left, transposed), B L (right) or L B (left).
void smalltrmm(int32_t n, int32_t side, int32_t trans, const double *L, double *B) {
  if (side == MATHENV_RIGHT) {
    // Column j from the columns k >= j, each entry summing over k in order.
    for (int32_t j = 0; j < n; ++j) {
      double t[kSmall] = {};
      for (int32_t k = j; k < n; ++k) {
        const double l = L[k + j * n];
        for (int32_t i = 0; i < n; ++i) t[i] += B[i + k * n] * l;
      }
      std::copy(t, t + n, B + j * n);
    }
  } else if (trans == MATHENV_TRANS) {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        double t = 0.0;
        for (int32_t k = i; k < n; ++k) t += L[k + i * n] * B[k + j * n];
        B[i + j * n] = t;
      }
  } else {
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = n - 1; i >= 0; --i) {
        double t = 0.0;
        for (int32_t k = 0; k <= i; ++k) t += L[i + k * n] * B[k + j * n];
        B[i + j * n] = t;
      }
  }
}

// B := B L^-1.
void smalltrsmright(int32_t n, const double *L, double *B) {
  for (int32_t j = n - 1; j >= 0; --j)
    for (int32_t i = 0; i < n; ++i) {
      double t = B[i + j * n];
      for (int32_t k = j + 1; k < n; ++k) t -= B[i + k * n] * L[k + j * n];
      B[i + j * n] = t / L[j + j * n];
    }
}

// C := op(Y) R' (transpose 0: Y R', else Y' R).
void smallgemm(int32_t n, int32_t transpose, const double *Y, const double *R, double *C) {
  // Each entry sums over k in order; the plain form runs a column at a time.
  for (int32_t j = 0; j < n; ++j) {
    if (transpose) {
      for (int32_t i = 0; i < n; ++i) {
        double t = 0.0;
        for (int32_t k = 0; k < n; ++k) t += Y[k + i * n] * R[k + j * n];
        C[i + j * n] = t;
      }
      continue;
    }
    double t[kSmall] = {};
    for (int32_t k = 0; k < n; ++k) {
      const double r = R[j + k * n];
      for (int32_t i = 0; i < n; ++i) t[i] += Y[i + k * n] * r;
    }
    std::copy(t, t + n, C + j * n);
  }
}

// Lower triangle of C := A A'.
void smallsyrk(int32_t n, const double *A, double *C) {
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      double t = 0.0;
      for (int32_t k = 0; k < n; ++k) t += A[i + k * n] * A[j + k * n];
      C[i + j * n] = t;
    }
}

// A congruence of a sparse X (the scaled residuals and right-hand sides:
// A'y - tau C with sparse data) costs one product with R over the non-zeros
// and the lower triangle of one dense product, about n^3 instead of 3 n^3.
// Taken when X (lower triangle in X, order n) has at most sparselimit(n)
// non-zeros below or on the diagonal; false otherwise (X as it was, Y used
// as scratch).
// The non-zeros are listed in Y first; X then holds the product with R.
// The product over the non-zeros costs about n cycles per non-zero and the
// dense route's extra 2 n^3 flops about n^3/6, so from order kSparseOrder
// the limit is n^2/kSparseDivLarge, half the break-even (max-cut graphs of
// 10 to 20 edges per node stay sparse). Smaller blocks keep n^2/kSparseDiv:
// their dense products are cheap, and the ill-posed problems built of them
// (SDPLIB's hinf) are steered by the rounding of these residuals.
const int64_t kSparseDiv = 40, kSparseDivLarge = 12, kSparseOrder = 32;

int64_t sparselimit(int64_t n) {
  return n * n / (n >= kSparseOrder ? kSparseDivLarge : kSparseDiv);
}

struct nzentry {
  double v;
  int32_t i, j;  // row >= column
};

struct sparserec {
  const double *list;  // nzentry records, two doubles each
  int64_t cnt, n;
  const double *R;
  double *P;  // the product with R
  // Scratch of sparsecols past the list (n^2 - 2 cnt doubles, at least
  // 2 n^2/3): a piece [lo, hi) of at least 8 columns, or the first, takes
  // 4 n doubles from lo n/2 on, clear of every other piece's.
  double *slots;
};

nzentry nzat(const double *list, int64_t k) {
  nzentry e;
  std::memcpy(&e, list + 2 * k, sizeof e);
  return e;
}

// Rows [lo, hi) of U = R X: column j of U sums columns of R.
void sparserows(int64_t lo, int64_t hi, void *user) {
  const auto *p = static_cast<const sparserec *>(user);
  const int64_t n = p->n, len = hi - lo;
  for (int64_t k = 0; k < p->cnt; ++k) {
    const nzentry e = nzat(p->list, k);
    const double *ri = p->R + e.i * n + lo, *rj = p->R + e.j * n + lo;
    double *ui = p->P + e.i * n + lo, *uj = p->P + e.j * n + lo;
    for (int64_t r = 0; r < len; ++r) uj[r] += e.v * ri[r];
    if (e.i != e.j)
      for (int64_t r = 0; r < len; ++r) ui[r] += e.v * rj[r];
  }
}

// Columns [lo, hi) of V = X R, four at a time, each cleared just before its
// sums (while it is in cache). The four columns of R are interleaved by rows
// in the piece's slot and the four sums in V's own columns, so that a
// non-zero reads and updates four adjacent values; the sums then go into
// their columns through the slot. Each value sums the list in its order.
void sparsecols(int64_t lo, int64_t hi, void *user) {
  const auto *p = static_cast<const sparserec *>(user);
  const int64_t n = p->n;
  double *const t = p->slots + lo * n / 2;
  int64_t c = lo;
  // A narrower piece than the splits make goes one column at a time.
  for (; c + 4 <= hi && (lo == 0 || hi - lo >= 8); c += 4) {
    const double *r = p->R + c * n;
    double *v = p->P + c * n;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < 4; ++k) t[4 * i + k] = r[i + k * n];
    std::fill(v, v + 4 * n, 0.0);
    // Row j's four sums stay in registers while the entries of column j
    // run (the list goes by columns): only those entries add to them.
    int64_t j = -1;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    auto flush = [&] {
      if (j < 0) return;
      double *vj = v + 4 * j;
      vj[0] = s0, vj[1] = s1, vj[2] = s2, vj[3] = s3;
    };
    for (int64_t k = 0; k < p->cnt; ++k) {
      const nzentry e = nzat(p->list, k);
      if (e.j != j) {
        flush();
        j = e.j;
        const double *vj = v + 4 * j;
        s0 = vj[0], s1 = vj[1], s2 = vj[2], s3 = vj[3];
      }
      const double *rj = t + 4 * e.j;
      const double a0 = e.v * rj[0], a1 = e.v * rj[1], a2 = e.v * rj[2], a3 = e.v * rj[3];
      if (e.i == e.j) {
        s0 += a0, s1 += a1, s2 += a2, s3 += a3;
        continue;
      }
      double *vi = v + 4 * e.i;
      vi[0] += a0;
      vi[1] += a1;
      vi[2] += a2;
      vi[3] += a3;
      const double *ri = t + 4 * e.i;
      s0 += e.v * ri[0];
      s1 += e.v * ri[1];
      s2 += e.v * ri[2];
      s3 += e.v * ri[3];
    }
    flush();
    std::copy(v, v + 4 * n, t);
    for (int64_t i = 0; i < n; ++i)
      for (int64_t k = 0; k < 4; ++k) v[i + k * n] = t[4 * i + k];
  }
  for (; c < hi; ++c) {
    const double *r = p->R + c * n;
    double *v = p->P + c * n;
    std::fill(v, v + n, 0.0);
    for (int64_t k = 0; k < p->cnt; ++k) {
      const nzentry e = nzat(p->list, k);
      v[e.i] += e.v * r[e.j];
      if (e.i != e.j) v[e.j] += e.v * r[e.i];
    }
  }
}

// The product part of the sparse congruence, with the cnt non-zeros listed
// in Y: X takes the product with R, Y the result.
void sparseproduct(intpntco_work *work, const double *R, double *X, double *Y, int32_t n,
                   int32_t transpose, int64_t cnt, int32_t *status) {
  const int64_t n64 = n;
  mathenv *env = work->menv;
  const int32_t nt = kthreads(work, n);
  if (!transpose)  // the columns' sums clear their own columns
    bycolumns(work, n, [&](int32_t j0, int32_t j1) {
      std::fill(X + j0 * n64, X + j1 * n64, 0.0);
    });
  sparserec rec{Y, cnt, n64, R, X, Y + 2 * cnt};
  // Each entry of the product sums the list in its order, whatever the split.
  const cotton_rangebody64 body = transpose ? sparsecols : sparserows;
  if (nt > 1)
    cotton_parallelrange_i64(work->pool, 0, n64, 16, mathenvcpu_splitlevels(work->pool, nt), body,
                             &rec);
  else
    body(0, n64, &rec);
  // transpose = 0: Y = lower(U R'); else Y = lower(V' R).
  pgemm_pgemmt(env, work->pool, nt, transpose ? MATHENV_TRANS : MATHENV_NOTRANS,
               transpose ? MATHENV_NOTRANS : MATHENV_TRANS, n, n, 1.0, X, n, R, n, 0.0, Y, n,
               status);
}

// The sparse congruence of a block given by its packed triangle xp (order
// n, not split over threads): one pass lists its non-zeros in Y, in the
// order a full copy's scan would, and gives up past the limit (X and Y then
// scratch).
bool sparsefrompacked(intpntco_work *work, const double *R, const double *xp, double *X,
                      double *Y, int32_t n, int32_t transpose, int32_t *status) {
  const int64_t n64 = n, limit = sparselimit(n64);
  int64_t cnt = 0;
  for (int64_t j = 0, q = 0; j < n64; ++j)
    for (int64_t i = j; i < n64; ++i, ++q) {
      const double v = xp[q];
      if (v == 0.0) continue;  // NaN counts as non-zero
      if (cnt == limit) return false;
      const nzentry e{v, static_cast<int32_t>(i), static_cast<int32_t>(j)};
      std::memcpy(Y + 2 * cnt++, &e, sizeof e);
    }
  sparseproduct(work, R, X, Y, n, transpose, cnt, status);
  return true;
}

// u := R'1 (column sums of R, order n), eight columns side by side so that
// their sums overlap; each sums its column in order.
void colsums(int64_t n, const double *R, double *u) {
  int64_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const double *r = R + j * n;
    double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int64_t i = 0; i < n; ++i)
      for (int64_t c = 0; c < 8; ++c) s[c] += r[i + c * n];
    std::copy(s, s + 8, u + j);
  }
  for (; j < n; ++j) {
    const double *r = R + j * n;
    double t = 0.0;
    for (int64_t i = 0; i < n; ++i) t += r[i];
    u[j] = t;
  }
}

// A block that is sparse but for one value on all its other places, c 11'
// plus a sparse S (A'y with a constraint of all ones, such as the graph
// partition problems' balance row, besides sparse ones), takes the sparse
// congruence of S and adds c v v', v = R'1 (R 1 for the forward form):
// about n^3 instead of 3 n^3. at(i, j) reads entry i >= j; c is the entry
// (1, 0). From order kSparseOrder, when S has at most sparselimit(n)
// non-zeros; false otherwise (X and Y then scratch).
template <class At>
bool shiftedsparse(intpntco_work *work, const double *R, const At &at, double *X, double *Y,
                   int32_t n, int32_t transpose, int32_t *status) {
  const int64_t n64 = n, limit = sparselimit(n64);
  if (n64 < kSparseOrder) return false;
  const double c = at(1, 0);
  if (c == 0.0 || !std::isfinite(c)) return false;
  int64_t cnt = 0;
  for (int64_t j = 0; j < n64; ++j)
    for (int64_t i = j; i < n64; ++i) {
      const double v = at(i, j);
      if (v == c) continue;  // NaN counts as a non-zero
      if (cnt == limit) return false;
      const nzentry e{v - c, static_cast<int32_t>(i), static_cast<int32_t>(j)};
      std::memcpy(Y + 2 * cnt++, &e, sizeof e);
    }
  sparseproduct(work, R, X, Y, n, transpose, cnt, status);
  // X is spent: v in its first column.
  double *v = X;
  if (transpose) {
    colsums(n64, R, v);
  } else {
    std::fill(v, v + n64, 0.0);
    for (int64_t j = 0; j < n64; ++j) {
      const double *r = R + j * n64;
      for (int64_t i = 0; i < n64; ++i) v[i] += r[i];
    }
  }
  bycolumns(work, n, [&](int32_t j0, int32_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      const double cv = c * v[j];
      for (int64_t i = j; i < n64; ++i) Y[i + j * n64] += cv * v[i];
    }
  });
  return true;
}

bool sparsecongruence(intpntco_work *work, const double *R, double *X, double *Y, int32_t n,
                      int32_t transpose, int32_t *status) {
  const int64_t n64 = n, nn = n64 * n64, limit = sparselimit(n64);
  static_assert(sizeof(nzentry) == 2 * sizeof(double));
  // The non-zeros of columns [j0, j1) listed in Y from place q on.
  auto listcols = [&](int64_t j0, int64_t j1, int64_t q) {
    for (int64_t j = j0; j < j1; ++j)
      for (int64_t i = j; i < n64; ++i) {
        const double v = X[i + j * n64];
        if (v == 0.0) continue;
        const nzentry e{v, static_cast<int32_t>(i), static_cast<int32_t>(j)};
        std::memcpy(Y + 2 * q++, &e, sizeof e);
      }
  };
  int64_t cnt = 0;
  auto shifted = [&] {
    return shiftedsparse(
        work, R, [&](int64_t i, int64_t j) { return X[i + j * n64]; }, X, Y, n, transpose, status);
  };
  if (!splitscolumns(work, n)) {
    for (int64_t j = 0; j < n64; ++j)
      for (int64_t i = j; i < n64; ++i)
        if (X[i + j * n64] != 0.0 && ++cnt > limit) return shifted();  // NaN counts as non-zero
    listcols(0, n64, 0);
  } else {
    // The non-zeros of column tile t are counted into counts[t], at the end
    // of Y past the longest list, then replaced by the tile's first place in
    // the list, and the tiles list theirs side by side in column order.
    const int64_t tiles = (n64 + kColumnTile - 1) / kColumnTile;
    double *counts = Y + nn - tiles;
    bycolumns(work, n, [&](int32_t j0, int32_t j1) {
      for (int64_t t0 = j0; t0 < j1; t0 += kColumnTile) {
        int64_t c = 0;
        for (int64_t j = t0; j < std::min<int64_t>(j1, t0 + kColumnTile); ++j)
          for (int64_t i = j; i < n64; ++i) c += X[i + j * n64] != 0.0;
        counts[t0 / kColumnTile] = static_cast<double>(c);
      }
    });
    for (int64_t t = 0; t < tiles; ++t) {
      const auto c = static_cast<int64_t>(counts[t]);
      counts[t] = static_cast<double>(cnt);
      cnt += c;
    }
    if (cnt > limit) return shifted();
    bycolumns(work, n, [&](int32_t j0, int32_t j1) {
      listcols(j0, j1, static_cast<int64_t>(counts[j0 / kColumnTile]));
    });
  }
  sparseproduct(work, R, X, Y, n, transpose, cnt, status);
  return true;
}

}  // namespace

int32_t intpntco_conebase(const intpntco_work *work) {
  const int32_t kl = ks(work);
  sysenv_assert(work->sys, kSrc, __LINE__,
                work->numcone < 1 || work->conestart[0] == static_cast<uint32_t>(kl));
  return kl;
}

namespace {

// Whether a long loop's reduction takes the pieces' sums (the task has
// threads to run them on) rather than one running sum.
bool piecesums(const intpntco_work *w, int64_t len) {
  return w->numthreads > 1 && w->pool && intpntco_numpieces(len) > 1;
}

// The packed inner product of one block of order n by pieces: s plus the
// pieces' sums in order.
double packedpieces(const intpntco_work *work, int64_t n, const double *a, const double *b,
                    double s) {
  const int64_t len = n * (n + 1) / 2;
  double part[INTPNTCO_MAXPIECES];
  intpntco_bypieces(work, len, [&](int32_t p, int64_t lo, int64_t hi) {
    double t = 0.0;
    kosm_packedwalk(
        n, lo, hi, [&](int64_t q) { t += a[q] * b[q]; },
        [&](int64_t q0, int64_t q1) {
          for (int64_t q = q0; q < q1; ++q) t += 2.0 * a[q] * b[q];
        });
    part[p] = t;
  });
  for (int32_t p = 0; p < intpntco_numpieces(len); ++p) s += part[p];
  return s;
}

// The running sum of one block's packed inner product, from s.
double packedrun(int64_t n, const double *a, const double *b, double s) {
  int64_t q = 0;
  for (int64_t j = 0; j < n; ++j) {
    s += a[q] * b[q];
    ++q;
    for (int64_t i = j + 1; i < n; ++i, ++q) s += 2.0 * a[q] * b[q];
  }
  return s;
}

}  // namespace

double intpntco_packeddot(const intpntco_work *work, const double *a, const double *b) {
  double s = 0.0;
  for (int32_t k = 0; k < work->numsdpblock; ++k) {
    const int64_t n = work->sdpdim[k], q0 = work->sdppackstart[k];
    s = piecesums(work, n * (n + 1) / 2) ? packedpieces(work, n, a + q0, b + q0, s)
                                         : packedrun(n, a + q0, b + q0, s);
  }
  return s;
}

double intpntco_packedblockdot(const intpntco_work *work, int64_t n, const double *a,
                               const double *b) {
  return piecesums(work, n * (n + 1) / 2) ? packedpieces(work, n, a, b, 0.0)
                                          : packedrun(n, a, b, 0.0);
}

namespace {

// From this length a'b keeps four interleaved sums: one chain of dependent
// additions holds the loop to an addition's latency per entry. Shorter
// products (small problems) keep the plain running sum and their bits.
constexpr int64_t kLongDot = 1024;

// a'b over [lo, hi) in four interleaved sums: the small kernels' dot
// product, in runs that its 32-bit length holds (one run in practice).
double dot4(const double *a, const double *b, int64_t lo, int64_t hi) {
  constexpr int64_t kRun = INT32_MAX;
  double s = 0.0;
  for (int64_t k = lo; k < hi; k += kRun)
    s += smallblas_dot(static_cast<int32_t>(std::min(hi - k, kRun)), a + k, 1, b + k, 1);
  return s;
}

}  // namespace

double intpntco_pardot(const intpntco_work *work, int64_t n, const double *a, const double *b) {
  double s = 0.0;
  if (piecesums(work, n)) {
    double part[INTPNTCO_MAXPIECES];
    intpntco_bypieces(work, n,
                      [&](int32_t p, int64_t lo, int64_t hi) { part[p] = dot4(a, b, lo, hi); });
    for (int32_t p = 0; p < intpntco_numpieces(n); ++p) s += part[p];
    return s;
  }
  if (n >= kLongDot) return dot4(a, b, 0, n);
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// ---------------------------------------------------------------------------
// Long vector loops in pieces.

namespace {

int64_t piecelen(int64_t len, int32_t np) { return (len + np - 1) / np; }

struct piecerec {
  intpntco_piecefn call;
  const void *f;
  int64_t len, pl;
};

void piecerange(int64_t lo, int64_t hi, void *user) {
  const auto *r = static_cast<const piecerec *>(user);
  for (int64_t p = lo; p < hi; ++p)
    r->call(r->f, static_cast<int32_t>(p), p * r->pl, std::min((p + 1) * r->pl, r->len));
}

}  // namespace

int32_t intpntco_numpieces(int64_t len) {
  if (len <= INTPNTCO_PIECELEN) return 1;
  return static_cast<int32_t>(
      std::min<int64_t>(INTPNTCO_MAXPIECES, (len + INTPNTCO_PIECELEN - 1) / INTPNTCO_PIECELEN));
}

void intpntco_runpieces(const intpntco_work *work, int64_t len, intpntco_piecefn call,
                        const void *f) {
  if (len <= 0) return;
  const int32_t np = intpntco_numpieces(len);
  const piecerec r{call, f, len, piecelen(len, np)};
  if (np >= 2 && work->numthreads >= 2 && work->pool)
    cotton_parallelrange_i64(work->pool, 0, np, 1,
                             mathenvcpu_splitlevels(work->pool, work->numthreads) + 1, piecerange,
                             const_cast<piecerec *>(&r));
  else
    piecerange(0, np, const_cast<piecerec *>(&r));
}

namespace {

// Largest |x_i| of [lo, hi) in four running maxima (the order does not
// matter to a maximum), below zero when every entry is NaN; *nan tells
// whether one was.
double piecemax(const double *x, int64_t lo, int64_t hi, bool *nan) {
  double m[4] = {-1.0, -1.0, -1.0, -1.0};
  bool seen = false;
  int64_t i = lo;
  for (; i + 4 <= hi; i += 4)
    for (int k = 0; k < 4; ++k) {
      const double a = std::fabs(x[i + k]);
      m[k] = m[k] < a ? a : m[k];  // a NaN never wins
      seen = seen || std::isnan(a);
    }
  for (; i < hi; ++i) {
    const double a = std::fabs(x[i]);
    m[0] = m[0] < a ? a : m[0];
    seen = seen || std::isnan(a);
  }
  *nan = seen;
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

}  // namespace

double intpntco_parinfnorm(const intpntco_work *work, int64_t n, const double *x) {
  double part[INTPNTCO_MAXPIECES];
  intpntco_bypieces(work, n, [&](int32_t p, int64_t lo, int64_t hi) {
    bool nan = false;
    const double v = piecemax(x, lo, hi, &nan);
    // With a NaN the plain loop's value (the first NaN met).
    part[p] = nan ? infnorm(hi - lo, x + lo) : std::max(v, 0.0);
  });
  return infnorm(n > 0 ? intpntco_numpieces(n) : 0, part);
}

double intpntco_parabsfmax(const intpntco_work *work, int64_t n, const double *x, double acc) {
  double part[INTPNTCO_MAXPIECES];
  intpntco_bypieces(work, n, [&](int32_t p, int64_t lo, int64_t hi) {
    bool nan = false;
    const double v = piecemax(x, lo, hi, &nan);
    part[p] = v < 0.0 ? NAN : v;  // every entry NaN: the piece has no number
  });
  for (int32_t p = 0; n > 0 && p < intpntco_numpieces(n); ++p)
    acc = part[p] > acc || std::isnan(acc) ? part[p] : acc;
  return acc;
}

// ---------------------------------------------------------------------------
// Timers.

void intpntco_timerstart(const intpntco_work *work, double *start) {
  if (timing(work)) sysenv_gettime(work->sys, start);
}

void intpntco_partimerstop(intpntco_work *work, int32_t k, const double *start) {
  if (!timing(work)) return;
  double now = 0.0;
  sysenv_gettime(work->sys, &now);
  std::atomic_ref<double>(work->stats->time[k]).fetch_add(now - *start);
  std::atomic_ref<int32_t>(work->stats->ncalls[k]).fetch_add(1);
}

void intpntco_timerstop(intpntco_work *work, int32_t k, const double *now, const double *start) {
  if (!timing(work)) return;
  sysenv_addelapsed(work->sys, &work->stats->time[k], now, start);
  ++work->stats->ncalls[k];
}

// ---------------------------------------------------------------------------
// Quadratic and rotated quadratic cones.

void intpntco_qconefwdscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                            const double *wbar, double *z, int32_t first, int32_t last,
                            const int32_t *counts) {
  qrange<false, false>(sys, conestart, eta, wbar, z, first, last, counts);
}

void intpntco_qconeinvscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                            const double *wbar, double *z, int32_t first, int32_t last,
                            const int32_t *counts) {
  qrange<false, true>(sys, conestart, eta, wbar, z, first, last, counts);
}

void intpntco_rqconefwdscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                             const double *wbar, double *z, int32_t first, int32_t last,
                             const int32_t *counts) {
  qrange<true, false>(sys, conestart, eta, wbar, z, first, last, counts);
}

void intpntco_rqconeinvscale(sysenv *sys, const uint32_t *conestart, const double *eta,
                             const double *wbar, double *z, int32_t first, int32_t last,
                             const int32_t *counts) {
  qrange<true, true>(sys, conestart, eta, wbar, z, first, last, counts);
}

void intpntco_qconescale(intpntco_work *work, const double *eta, const double *wbar, double *z,
                         int32_t inverse) {
  if (work->numcone < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const int32_t Q = work->conecounts[1], R = work->conecounts[2];
  const int32_t QF = work->conesplit[1], RF = work->conesplit[2];
  const auto &h = work->qscalehist;
  sysenv *sys = work->sys;
  const uint32_t *cs = work->conestart;
  if (inverse) {
    intpntco_qconeinvscale(sys, cs, eta, wbar, z, 0, QF, h[0][0]);
    intpntco_qconeinvscale(sys, cs, eta, wbar, z, QF, Q, h[1][0]);
    intpntco_rqconeinvscale(sys, cs, eta, wbar, z, Q, Q + RF, h[0][1]);
    intpntco_rqconeinvscale(sys, cs, eta, wbar, z, Q + RF, Q + R, h[1][1]);
  } else {
    intpntco_qconefwdscale(sys, cs, eta, wbar, z, 0, QF, h[0][0]);
    intpntco_qconefwdscale(sys, cs, eta, wbar, z, QF, Q, h[1][0]);
    intpntco_rqconefwdscale(sys, cs, eta, wbar, z, Q, Q + RF, h[0][1]);
    intpntco_rqconefwdscale(sys, cs, eta, wbar, z, Q + RF, Q + R, h[1][1]);
  }
  intpntco_timerstop(work, INTPNT_TIMER_CONESCALE, nullptr, &start);
}

void intpntco_qconescaleone(const double *wbar, double *z, int32_t n, int32_t inverse,
                            double eta) {
  if (inverse)
    qcone<false, true>(wbar, z, n, eta);
  else
    qcone<false, false>(wbar, z, n, eta);
}

void intpntco_coneaxpy(const int32_t *conecounts, const uint32_t *conestart, const double *z,
                       double *y, double a) {
  const int32_t Q = conecounts[1], R = conecounts[2], T = conecounts[3] + conecounts[4];
  const uint32_t base = conestart[0];
  for (int64_t j = 0; j < conestart[Q] - base; ++j) y[j] += a * z[j];
  for (int32_t k = Q; k < Q + R; ++k) {
    const int64_t p = conestart[k] - base, e = conestart[k + 1] - base;
    if (e - p >= 2) {
      y[p] += a * (z[p] + z[p + 1]) / kSqrt2;
      y[p + 1] += a * (z[p] - z[p + 1]) / kSqrt2;
    }
    for (int64_t j = p + 2; j < e; ++j) y[j] += a * z[j];
  }
  for (int64_t j = conestart[Q + R] - base; j < conestart[Q + R + T] - base; ++j) y[j] += a * z[j];
}

// ---------------------------------------------------------------------------
// Exponential and power cones.

double intpntco_wrightomega(double z) {
  double w;
  if (z >= 1.0 && z <= 4.141592653589793) {
    const double l = z - 1.0, l2 = l * l;
    w = 1.0 + l / 2.0 + l2 / 16.0 - l2 * l / 192.0 - l2 * l2 / 3072.0 + l2 * l2 * l / 61440.0;
  } else {
    const double g = std::log(z);
    w = z - g + g / z - g / (z * z) + (1.0 - g) * g / (z * z * z);
  }
  // Two steps of Fritsch's iteration, the second with the estimated residual.
  double q = z - w - std::log(w);
  double u = w + 1.0;
  double m = (u + 2.0 * q / 3.0) * u;
  w *= 1.0 + (q / u) * (m - q / 2.0) / (m - q);
  u = w + 1.0;
  const double u2 = u * u;
  q = q * q * q * q * (2.0 * w * w - 8.0 * w - 1.0) / (72.0 * u2 * u2 * u2);
  m = (u + 2.0 * q / 3.0) * u;
  w *= 1.0 + (q / u) * (m - q / 2.0) / (m - q);
  return w;
}

void intpntco_expdualgrad(intpntco_3dscratch *scr, double s0, double s1, double s2, double r) {
  const double p0 = s0 * r, p1 = s1 * r, p2 = s2 * r;
  const double z = 2.0 - p1 / p2 + std::log(-p0 / p2);
  double w = intpntco_wrightomega(z);
  if (w == 1.0) w = 0.999999999999999;
  scr->xs[0] = -w / (p0 * (1.0 - w));
  scr->xs[1] = 1.0 / (p2 * (1.0 - w));
  scr->xs[2] = (3.0 - p1 / p2 - 2.0 * w) / (p2 * (1.0 - w));
}

int32_t intpntco_powdualgrad(intpntco_3dscratch *scr, double a, double s0, double s1, double s2,
                             double r) {
  const double p0 = s0 * r, p1 = s1 * r, p2 = s2 * r;
  if (p2 == 0.0) {
    scr->xs[0] = (1.0 + a) / p0;
    scr->xs[1] = (2.0 - a) / p1;
    scr->xs[2] = 0.0;
    return 0;
  }
  const double k = std::fabs(p2) * std::pow(a / p0, a) * std::pow((1.0 - a) / p1, 1.0 - a);
  const powphi f{a, k * k, a / (1.0 - a) + 2.0, 1.0 / a + 1.0};
  double lo = -3.0 * k / (1.0 - k), hi = 0.0, l = lo / 2.0, phi = 0.0, dphi = 0.0;
  for (int i = 0; i < 5; ++i) {
    f.eval(l, &phi, nullptr);
    if (phi > 0.0)
      hi = l;
    else
      lo = l;
    l = (lo + hi) / 2.0;
  }
  double prev = 1.0;
  bool settled = false;
  for (int i = 0; i < 10 && !settled; ++i) {
    f.eval(l, &phi, &dphi);
    const double step = -phi / dphi;
    const double dec = std::max(-step * phi, 0.0);
    l += step;
    settled = dec > prev || dec < 1e-16;
    prev = dec;
  }
  if (!settled || !std::isfinite(l)) return INTPNTCO_STA_SCALING;
  scr->xs[0] = (1.0 + a - a * l) / p0;
  scr->xs[1] = (2.0 - a - (1.0 - a) * l) / p1;
  scr->xs[2] = l / p2;
  return 0;
}

int32_t intpntco_expscaling(const double *x, const double *s, double *M, double *MI,
                            intpntco_3dscratch *scr, double *value) {
  const double t = dot3(s, x), mu = t / 3.0, r = 1.0 / mu;
  *value = 0.0;
  if (!(t > 0.0)) return INTPNTCO_STA_SCALING;
  intpntco_expdualgrad(scr, s[0], s[1], s[2], r);
  {
    const double h0 = x[0] * r, h1 = x[1] * r, h2 = x[2] * r;
    const double lg = std::log(h0 / h1), o = lg - h2 / h1;
    scr->ss[0] = (o + 1.0) / (o * h0);
    scr->ss[1] = (2.0 * lg - 1.0 - h2 / h1) / (o * h1);
    scr->ss[2] = -1.0 / (o * h1);
  }
  {
    const double sm = std::sqrt(mu);
    const double u0 = x[0] / sm, u1 = x[1] / sm, u2 = x[2] / sm;
    const double lg = std::log(u0 / u1), o = lg - u2 / u1, A = o + 1.0;
    double *L = scr->L;
    L[0] = std::sqrt((2.0 + o) / A) / u0;
    L[1] = L[2] = L[5] = 0.0;
    L[3] = -1.0 / (std::sqrt(o * A) * u0);
    L[4] = std::sqrt(A / o) / u1;
    L[6] = -1.0 / (o * u0);
    L[7] = (1.0 - lg) / (o * u1);
    L[8] = 1.0 / (o * u1);
  }
  for (int i = 0; i < 3; ++i) {
    scr->dx[i] = x[i] - scr->xs[i];
    scr->ds[i] = s[i] - scr->ss[i];
  }
  const double E = dot3(scr->ds, scr->dx);
  *value = E / mu;
  if (E / mu < 1e-10) {
    hessianform(scr->L, M, MI);
    return 0;
  }
  const double e[3] = {1.0, 0.0, 0.0};
  return updateform(x, s, t, E, e, scr, M, MI);
}

int32_t intpntco_powscaling(const double *x, const double *s, double *M, double *MI,
                            intpntco_3dscratch *scr, double a, double *value) {
  const double t = dot3(s, x), mu = t / 3.0, r = 1.0 / mu;
  *value = 0.0;
  if (!(t > 0.0)) return INTPNTCO_STA_SCALING;
  if (intpntco_powdualgrad(scr, a, s[0], s[1], s[2], r) != 0) return INTPNTCO_STA_SCALING;
  {
    const double h0 = x[0] * r, h1 = x[1] * r, h2 = x[2] * r;
    const double g = std::pow(h0, a) * std::pow(h1, 1.0 - a), P = g * g, m = P - h2 * h2;
    scr->ss[0] = 2.0 * a * P / (h0 * m) + (1.0 - a) / h0;
    scr->ss[1] = 2.0 * (1.0 - a) * P / (h1 * m) + a / h1;
    scr->ss[2] = -2.0 * h2 / m;
  }
  {
    const double sm = std::sqrt(mu);
    const double u0 = x[0] / sm, u1 = x[1] / sm, u2 = x[2] / sm;
    const double g = std::pow(u0, a) * std::pow(u1, 1.0 - a), P = g * g, w = u2 * u2;
    const double A = P - w, B = A * A, C = std::sqrt(A), D = std::sqrt(4.0 * w / B + 2.0 / A);
    const double E1 = -4.0 * P * w / (w + P);
    const double F1 = (1.0 - a) * (1.0 - a) * E1 + (2.0 - a) * P - a * w;
    const double G1 = (1.0 - a) * a * E1 / std::sqrt(F1);
    double *L = scr->L;
    L[1] = L[2] = L[5] = 0.0;
    L[8] = D;
    L[6] = u2 * (-4.0 * P / B) * a / (u0 * D);
    L[7] = u2 * (-4.0 * P / B) * (1.0 - a) / (u1 * D);
    L[4] = std::sqrt(F1) / (C * u1);
    L[3] = G1 / (C * u0);
    L[0] = std::sqrt((1.0 + a) * P + (a - 1.0) * w + a * a * E1 - G1 * G1) / (C * u0);
  }
  for (int i = 0; i < 3; ++i) {
    scr->dx[i] = x[i] - scr->xs[i];
    scr->ds[i] = s[i] - scr->ss[i];
  }
  const double E = dot3(scr->ds, scr->dx);
  *value = E / mu;
  if (std::isnan(E) || E < -1e-16) return INTPNTCO_STA_SCALING;
  if (std::fabs(E) / mu < 1e-10) {
    hessianform(scr->L, M, MI);
    return 0;
  }
  const double e[3] = {1.0, 1.0, 1.0};
  return updateform(x, s, t, E, e, scr, M, MI);
}

void intpntco_apply3dfactor(const double *G, double *v, int32_t rowwise) {
  double y[3];
  for (int i = 0; i < 3; ++i)
    y[i] = rowwise ? G[3 * i] * v[0] + G[3 * i + 1] * v[1] + G[3 * i + 2] * v[2]
                   : G[i] * v[0] + G[3 + i] * v[1] + G[6 + i] * v[2];
  v[0] = y[0];
  v[1] = y[1];
  v[2] = y[2];
}

void intpntco_3dconescale(intpntco_work *work, const double *factors, double *v,
                          int32_t rowwise) {
  const int32_t first = work->conecounts[1] + work->conecounts[2];
  const int32_t n3 = work->conecounts[3] + work->conecounts[4];
  if (n3 < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  const uint32_t *cs = work->conestart;
  for (int32_t i = 0; i < n3; ++i)
    intpntco_apply3dfactor(factors + 9 * static_cast<int64_t>(i), v + (cs[first + i] - cs[0]),
                           rowwise);
  intpntco_timerstop(work, INTPNT_TIMER_CONESCALE, nullptr, &start);
}

// ---------------------------------------------------------------------------
// Semidefinite blocks.

int64_t intpntco_eigworksize(int32_t n) {
  if (n < 2) return 2;
  const int64_t m = n;
  const int64_t eig = (1 + 6 * m + 2 * m * m) + (3 + 5 * m);
  return n >= kDivideSvd ? std::max(eig, eig_rightsvdwork(n)) : eig;
}

double *intpntco_freeeigwork(intpntco_work *work, int64_t *slicepos, double *slicebuf) {
  const int64_t len = work->sdpeigstart[work->numsdpblock];
  const auto at = reinterpret_cast<uintptr_t>(work->sdpeigwork);
  const auto lo = reinterpret_cast<uintptr_t>(slicebuf);
  const auto hi = lo + sizeof(double) * static_cast<uint64_t>(*slicepos);
  if (work->sdpeigwork && (at + sizeof(double) * static_cast<uint64_t>(len) <= lo || at >= hi))
    return work->sdpeigwork;
  double *p = nullptr;
  work->menv->ops.slice(work->menv, kSrc, __LINE__, slicepos, 0, slicebuf, len, &p);
  return p;
}

uint32_t intpntco_maxsdpdim(const intpntco_work *w) {
  uint32_t n = 0;
  for (int32_t k = 0; k < w->numsdpblock; ++k) n = std::max(n, w->sdpdim[k]);
  return n;
}

void intpntco_sdpstarts(int32_t numsdpblock, const uint32_t *sdpdim, int64_t *vecstart,
                        int64_t *packstart, int64_t *fullstart, int64_t *eigstart) {
  vecstart[0] = packstart[0] = fullstart[0] = eigstart[0] = 0;
  for (int32_t k = 0; k < numsdpblock; ++k) {
    const int64_t n = sdpdim[k];
    vecstart[k + 1] = vecstart[k] + n;
    packstart[k + 1] = packstart[k] + n * (n + 1) / 2;
    fullstart[k + 1] = fullstart[k] + n * n;
    eigstart[k + 1] = eigstart[k] + intpntco_eigworksize(static_cast<int32_t>(n));
  }
}

void intpntco_sdpeig(intpntco_work *work, int32_t k, int32_t n, const double *A, double *V,
                     double *w, int32_t *status) {
  if (n < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  if (n == 3 && eig_sym3(MATHENV_LOWER, A, 3, w, V)) {
    for (int i = 1; i < 3; ++i)
      for (int j = i; j > 0 && w[j] < w[j - 1]; --j) {
        std::swap(w[j], w[j - 1]);
        for (int r = 0; r < 3; ++r) std::swap(V[r + 3 * j], V[r + 3 * (j - 1)]);
      }
  } else if (n >= kDivideSvd) {
    // A's lower triangle into the workspace's first n^2 doubles, which the
    // reduction overwrites.
    const int64_t m = n;
    double *ws = work->sdpeigwork + work->sdpeigstart[k];
    sysenv_assert(work->sys, kSrc, __LINE__,
                  work->sdpeigwork && work->sdpeigstart[k + 1] - work->sdpeigstart[k] >=
                                          m * m + eig_symeigwork(n));
    bycolumns(work, n, [&](int32_t j0, int32_t j1) {
      for (int64_t j = j0; j < j1; ++j) std::copy(A + j * m + j, A + (j + 1) * m, ws + j * m + j);
    });
    if (eig_symeig(work->menv, n, ws, w, V, ws + m * m, work->pool, eigthreads(work, n), 0.0) !=
        0)
      mathenv_failstatus(status, MATHENV_ERR_EIG);
  } else {
    // The block's own workspace: reals first, then the integers.
    const int64_t m = n;
    const int64_t lwork = n < 2 ? 1 : 1 + 6 * m + 2 * m * m;
    const int64_t liwork = n < 2 ? 1 : 3 + 5 * m;
    double *ws = work->sdpeigwork + work->sdpeigstart[k];
    sysenv_assert(work->sys, kSrc, __LINE__,
                  work->sdpeigwork && work->sdpeigstart[k + 1] - work->sdpeigstart[k] >=
                                          intpntco_eigworksize(n));
    auto *iwork = reinterpret_cast<lapack_int *>(ws + lwork);
    for (int64_t j = 0; j < m; ++j)
      for (int64_t i = j; i < m; ++i) V[i + j * m] = A[i + j * m];
    const lapack_int info =
        LAPACKE_dsyevd_work(LAPACK_COL_MAJOR, 'V', 'L', n, V, n, w, ws,
                            static_cast<lapack_int>(lwork), iwork,
                            static_cast<lapack_int>(liwork));
    if (info != 0) mathenv_failstatus(status, MATHENV_ERR_EIG);
  }
  partimerstop(work, INTPNT_TIMER_EIG, &start);
}

namespace {

// Columns [i0, i1) of the lower triangle of Y = X + X' (order n), four
// columns at a time: X's row segment past their diagonal is read once.
void symmetrize(int64_t n, const double *X, double *Y, int64_t i0, int64_t i1) {
  int64_t i = i0;
  for (; i + 4 <= i1; i += 4) {
    const double *x0 = X + i * n, *x1 = x0 + n, *x2 = x1 + n, *x3 = x2 + n;
    double *y0 = Y + i * n, *y1 = y0 + n, *y2 = y1 + n, *y3 = y2 + n;
    // The corner where the four columns meet their diagonals.
    for (int64_t j = i; j < i + 4; ++j)
      for (int64_t r = i; r <= j; ++r) Y[j + r * n] = X[j + r * n] + X[r + j * n];
    for (int64_t j = i + 4; j < n; ++j) {
      const double *row = X + i + j * n;
      y0[j] = x0[j] + row[0];
      y1[j] = x1[j] + row[1];
      y2[j] = x2[j] + row[2];
      y3[j] = x3[j] + row[3];
    }
  }
  for (; i < i1; ++i)
    for (int64_t j = i; j < n; ++j) Y[j + i * n] = X[j + i * n] + X[i + j * n];
}

// The congruence by the triangle and the full product.
void densecongruence(intpntco_work *work, const double *R, double *X, double *Y, int32_t n,
                     int32_t transpose, int32_t *status) {
  mathenv *env = work->menv;
  const int64_t nn = static_cast<int64_t>(n) * n;
  for (int64_t j = 0; j < nn; j += n + 1) X[j] *= 0.5;
  bycolumns(work, n, [&](int32_t j0, int32_t j1) {
    std::copy(R + static_cast<int64_t>(j0) * n, R + static_cast<int64_t>(j1) * n,
              Y + static_cast<int64_t>(j0) * n);
  });
  if (n <= kSmall) {
    smalltrmm(n, transpose ? MATHENV_LEFT : MATHENV_RIGHT, transpose ? MATHENV_TRANS : MATHENV_NOTRANS,
              X, Y);
    smallgemm(n, transpose, Y, R, X);
  } else if (transpose)
    env->ops.ptrmm(env, work->pool, kthreads(work, n), MATHENV_COLMAJOR, MATHENV_LEFT, MATHENV_LOWER,
                   MATHENV_TRANS, MATHENV_NONUNIT, n, n, 1.0, X, n, Y, n, status);
  else
    env->ops.ptrmm(env, work->pool, kthreads(work, n), MATHENV_COLMAJOR, MATHENV_RIGHT,
                   MATHENV_LOWER, MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, X, n, Y, n, status);
  if (n > kSmall)
    env->ops.pgemm(env, work->pool, kthreads(work, n), MATHENV_COLMAJOR,
                   transpose ? MATHENV_TRANS : MATHENV_NOTRANS,
                   transpose ? MATHENV_NOTRANS : MATHENV_TRANS, n, n, n, 1.0, Y, n, R, n, 0.0, X,
                   n, status);
  bycolumns(work, n, [&](int32_t i0, int32_t i1) { symmetrize(n, X, Y, i0, i1); });
}

}  // namespace

void intpntco_sdpcongruence(intpntco_work *work, const double *R, double *X, double *Y, int32_t n,
                            int32_t transpose, int32_t *status) {
  if (n < 1) return;
  if (n > kSmall && sparsecongruence(work, R, X, Y, n, transpose, status)) return;
  densecongruence(work, R, X, Y, n, transpose, status);
}

void intpntco_parbody_scale(int32_t k, void *rec) {
  auto *p = static_cast<intpntco_scalerec *>(rec);
  intpntco_work *w = p->work;
  const auto n = static_cast<int32_t>(w->sdpdim[k]);
  const int64_t off = w->sdpfullstart[k] - w->sdpfullstart[0];
  const double *R = p->R + w->sdpfullstart[k];
  double *X = p->X + off, *Y = p->Y + off;
  if (p->xp && n > 0) {
    // The block comes packed: an order-3 block keeps its six entries, a
    // sparse one is listed from its triangle without the full copy.
    const double *xk = p->xp + w->sdppackstart[k];
    if (n == 3) {
      std::copy(xk, xk + 6, X);
    } else if (n > kSmall && !splitscolumns(w, n)) {
      if (sparsefrompacked(w, R, xk, X, Y, n, p->transpose, p->status)) return;
      auto at = [&](int64_t i, int64_t j) { return xk[packedcol(n, j) + (i - j)]; };
      if (shiftedsparse(w, R, at, X, Y, n, p->transpose, p->status)) return;
      unpackpar(w, n, xk, X, false);
      densecongruence(w, R, X, Y, n, p->transpose, p->status);
      return;
    } else {
      unpackpar(w, n, xk, X, false);
    }
  }
  if (n == 3)
    congruence3(R, X, Y, p->transpose);
  else
    intpntco_sdpcongruence(w, R, X, Y, n, p->transpose, p->status);
}

namespace {

// A block whose data read few of its entries (at most kPatternRow n and
// n^2/kPatternDiv) gets only those entries of a forward congruence: one
// triangular product and a dot pair per entry, about n^3 instead of 3 n^3.
// Beyond a few entries per row the dots cost more than the product saves.
const int64_t kPatternRow = 4, kPatternDiv = 10;

// Mark values of the positions in the pattern list.
const double kMarkA = 1.0, kMarkC = 2.0;

struct patentry {
  int32_t i, j;  // row >= column
};

patentry patat(const double *list, int64_t q) {
  patentry e;
  std::memcpy(&e, list + q, sizeof e);
  return e;
}

// Marks with v the packed positions of row i of a not marked yet, but for
// those of block skip (none: -1); the count of new marks, or limit + 1 as
// soon as it exceeds limit.
int64_t markrow(const kosm *a, int32_t i, double *mark, double v, int64_t limit,
                int64_t skip = -1) {
  int64_t cnt = 0;
  for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b)
    for (int64_t s = a->blockstart[b], se = s + (b == skip ? 0 : a->blockcount[b]); s < se; ++s) {
      double &m = mark[a->pos[s]];
      if (m == 0.0) {
        m = v;
        if (++cnt > limit) return cnt;
      }
    }
  return cnt;
}

// Room for the pattern list and its values of a block of order n: only a
// block above kSmall has one, of at most its limit of entries.
int64_t patlistlen(int64_t n) {
  if (n <= kSmall) return 0;
  return 2 * std::min(kPatternRow * n, n * n / kPatternDiv);
}

// A constraint block with one value on all its off-diagonal places (s 11'
// plus a diagonal: gpp's balance row 11', qap's 11' - I) reads every place,
// so that a block holding it besides sparse ones would take the full
// product. Its product is u'X u s + the diagonal's with u = R'1 (1'R X R'1
// = u'X u): the pattern takes the block's diagonal only, and the value
// s (u'X u - 1'Y 1), 1'Y 1 over the places the pattern gives, goes into one
// off-diagonal place that nothing else reads (the block's 2s times half
// the difference), so that every product with a and c is right.
struct splitblock {
  double uxu;  // u'X u
  double at;   // the packed place of the correction in the block, -1: none
};

// The first block of row k of a (order n) with at least n(n-1)/2 entries,
// -1 when none: a block of all the places but a few, which no pattern can
// hold unless it has one value off the diagonal.
int64_t fullblock(const kosm *a, int32_t k, int64_t n) {
  const int64_t off = n * (n - 1) / 2;
  for (int64_t b = a->rowstart[k], e = b + a->rowcount[k]; b < e && off > 0; ++b)
    if (a->blockcount[b] >= off) return b;
  return -1;
}

// Blocks whose one-value answer the work record keeps.
constexpr int32_t kOneValueMemo = 8;

// Whether block b (order n) has one finite non-zero value on all its
// n(n-1)/2 off-diagonal places. The places' columns are followed as the
// entries come and found again from the root of the packed offsets after a
// step back (a block listed row by row steps back at every row: the run
// asks once per block, see onevaluememo).
bool onevalueoff(const kosm *a, int64_t b, int64_t n) {
  const int64_t off = n * (n - 1) / 2;
  const auto col = [n](int64_t c) { return c * n - c * (c - 1) / 2; };
  int64_t cnt = 0, c = 0, start = 0, next = n;  // column c holds [start, next)
  double v = 0.0;
  for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
    const int64_t p = a->pos[q];
    if (p < start) {
      const double h = static_cast<double>(n) + 0.5;
      c = std::clamp<int64_t>(
          static_cast<int64_t>(h - std::sqrt(std::max(h * h - 2.0 * static_cast<double>(p), 0.0))),
          0, n - 1);
      while (c > 0 && col(c) > p) --c;
      start = col(c);
      next = col(c + 1);
    }
    while (p >= next && c + 1 < n) {
      ++c;
      start = next;
      next = col(c + 1);
    }
    if (p == start) continue;  // the diagonal
    if (cnt++ == 0) v = a->val[q];
    if (!(a->val[q] == v)) return false;
  }
  return cnt == off && v != 0.0 && std::isfinite(v);
}

struct patrec {
  intpntco_work *work;
  const double *R;
  // X and Z full-storage areas (block offsets as sdpfullstart), Y the lists
  // (block offsets in listoff): a full product lands in Z, a pattern's list
  // and values in Y.
  double *X, *Y, *Z;
  const int64_t *listoff;
  const kosm *a, *c;
  uint8_t *cexact;         // null: c's positions must be exact
  int64_t *count;          // per block: pattern size, or -1 for a full block
  int32_t *status;
  splitblock *split;       // per block
};

struct entryrec {
  mathenv *env;
  const double *list, *V, *Z;
  double *out;
  int64_t n;
};

// Entries [lo, hi) of the list: (V'R' + R V)_ij from the columns of V = L'R'
// and Z = R'.
void patentries(int64_t lo, int64_t hi, void *user) {
  const auto *p = static_cast<const entryrec *>(user);
  const int64_t n = p->n;
  const auto n32 = static_cast<int32_t>(n);
  auto dot = p->env->ops.dot;
  for (int64_t q = lo; q < hi; ++q) {
    const patentry e = patat(p->list, q);
    const double d = dot(n32, p->V + e.i * n, 1, p->Z + e.j * n, 1);
    p->out[q] = d + (e.i == e.j ? d : dot(n32, p->V + e.j * n, 1, p->Z + e.i * n, 1));
  }
}

const int64_t kTile = 32;

struct transrec {
  const double *R;
  double *V, *Z;
  int64_t n;
};

// Column tiles [lo, hi) of V := Z', Z := R'.
void transtiles(int64_t lo, int64_t hi, void *user) {
  const auto *p = static_cast<const transrec *>(user);
  const int64_t n = p->n;
  for (int64_t j0 = lo * kTile; j0 < std::min(hi * kTile, n); j0 += kTile)
    for (int64_t i0 = 0; i0 < n; i0 += kTile)
      for (int64_t j = j0; j < std::min(j0 + kTile, n); ++j)
        for (int64_t i = i0; i < std::min(i0 + kTile, n); ++i) {
          p->V[j + i * n] = p->Z[i + j * n];
          p->Z[i + j * n] = p->R[j + i * n];
        }
}

void parbody_pattern(int32_t k, void *rec) {
  auto *p = static_cast<patrec *>(rec);
  intpntco_work *w = p->work;
  const auto n = static_cast<int32_t>(w->sdpdim[k]);
  const int64_t off = w->sdpfullstart[k] - w->sdpfullstart[0];
  const double *R = p->R + w->sdpfullstart[k];
  double *X = p->X + off, *Y = p->Y + p->listoff[k];
  double *Z = p->Z + off;
  p->count[k] = -1;
  p->split[k] = splitblock{0.0, -1.0};
  if (p->cexact) p->cexact[k] = 1;
  if (n < 1) return;
  if (n == 3) {
    congruence3(R, X, Z, 0);
    return;
  }
  const int64_t n64 = n;
  const int64_t limit = std::min(kPatternRow * n64, n64 * n64 / kPatternDiv);
  bool withc = p->c != nullptr, sparse = n > kSmall;
  // The marks go in Z, idle until it takes R below (a full product writes
  // all it reads of Z).
  double *mark = Z;
  int64_t splitb = -1;
  if (sparse) {
    bycolumns(w, n, [&](int32_t j0, int32_t j1) {
      std::fill(mark + packedcol(n, j0), mark + packedcol(n, j1), 0.0);
    });
    // The other blocks first: they decide whether the pattern can hold the
    // block at all before its values are looked at.
    if (n >= kSparseOrder) splitb = fullblock(p->a, k, n64);
    int64_t na = markrow(p->a, k, mark, kMarkA, limit, splitb);
    if (splitb >= 0 && na <= limit) {
      // The run's data keep their answer; other data (tests) ask each time.
      const bool memo = p->a == w->sdpa && k < kOneValueMemo;
      uint8_t known = memo ? w->onevaluememo[k] : 0;
      if (known == 0) known = onevalueoff(p->a, splitb, n64) ? 1 : 2;
      if (memo) w->onevaluememo[k] = known;
      if (known == 2) na = limit + 1;
    }
    // The split block's diagonal.
    for (int64_t j = 0; splitb >= 0 && j < n64 && na <= limit; ++j) {
      double &m = mark[packedcol(n64, j)];
      if (m == 0.0) m = kMarkA, ++na;
    }
    const int64_t nc = withc && na <= limit ? markrow(p->c, k, mark, kMarkC, limit - na) : 0;
    if (na + nc > limit) {
      if (na <= limit && p->cexact) {
        withc = false;
        p->cexact[k] = 0;
      } else {
        sparse = false;
      }
    }
  }
  // The split block's correction goes into the first place nothing marked.
  int64_t free = -1;
  for (int64_t j = 0; sparse && splitb >= 0 && j < n64 && free < 0; ++j)
    for (int64_t i = j + 1; i < n64; ++i)
      if (mark[packedcol(n64, j) + (i - j)] == 0.0) {
        free = packedcol(n64, j) + (i - j);
        break;
      }
  if (sparse && splitb >= 0 && free < 0) sparse = false;
  if (!sparse) {
    intpntco_sdpcongruence(w, R, X, Z, n, 0, p->status);
    return;
  }
  if (free >= 0) {
    // u'X u from the lower triangle, u = R'1 in Z's tail past the marks.
    double *u = Z + n64 * (n64 + 1) / 2;
    colsums(n64, R, u);
    double uxu = 0.0;
    for (int64_t j = 0; j < n64; ++j) {
      const double *xj = X + j * n64;
      const double t =
          j + 1 < n64 ? smallblas_dot(static_cast<int32_t>(n64 - j - 1), xj + j + 1, 1, u + j + 1, 1)
                      : 0.0;
      uxu += u[j] * (xj[j] * u[j] + 2.0 * t);
    }
    p->split[k] = splitblock{uxu, static_cast<double>(free)};
  }
  // The list of the marked positions (at most limit of them), by columns.
  const auto listed = [&](double m) { return m == kMarkA || (withc && m == kMarkC); };
  const auto listcols = [&](int32_t j0, int32_t j1, int64_t at) {
    for (int32_t j = j0; j < j1; ++j) {
      const double *mj = mark + packedcol(n64, j) - j;
      for (int32_t i = j; i < n; ++i)
        if (listed(mj[i])) {
          const patentry e{i, j};
          std::memcpy(Y + at++, &e, sizeof e);
        }
    }
  };
  int64_t cnt = 0;
  if (!splitscolumns(w, n)) {
    for (int64_t q = 0; q < n64 * (n64 + 1) / 2; ++q) cnt += listed(mark[q]);
    listcols(0, n, 0);
  } else {
    // Each column tile counts its marks into Z's tail past u, then lists
    // them from its first place in the list: the same list as one pass.
    const int64_t tiles = (n64 + kColumnTile - 1) / kColumnTile;
    double *counts = Z + n64 * (n64 + 1) / 2 + n64;
    bycolumns(w, n, [&](int32_t j0, int32_t j1) {
      for (int64_t t0 = j0; t0 < j1; t0 += kColumnTile) {
        const int64_t q0 = packedcol(n64, t0);
        const int64_t q1 = packedcol(n64, std::min<int64_t>(j1, t0 + kColumnTile));
        int64_t c = 0;
        for (int64_t q = q0; q < q1; ++q) c += listed(mark[q]);
        counts[t0 / kColumnTile] = static_cast<double>(c);
      }
    });
    for (int64_t t = 0; t < tiles; ++t) {
      const auto c = static_cast<int64_t>(counts[t]);
      counts[t] = static_cast<double>(cnt);
      cnt += c;
    }
    bycolumns(w, n, [&](int32_t j0, int32_t j1) {
      for (int32_t t0 = j0; t0 < j1; t0 += static_cast<int32_t>(kColumnTile))
        listcols(t0, std::min<int32_t>(j1, t0 + static_cast<int32_t>(kColumnTile)),
                 static_cast<int64_t>(counts[t0 / kColumnTile]));
    });
  }
  p->count[k] = cnt;
  // V' = R L with L the lower triangle of X, diagonal halved; Z = R'. V
  // takes X's place once L is spent, and the values follow the list in Y
  // (at most n^2/kPatternDiv entries each).
  double *V = X;
  for (int64_t j = 0; j < n64; j += 1) X[j * (n64 + 1)] *= 0.5;
  bycolumns(w, n, [&](int32_t j0, int32_t j1) {
    std::copy(R + j0 * n64, R + j1 * n64, Z + j0 * n64);
  });
  mathenv *env = w->menv;
  const int32_t nt = kthreads(w, n);
  env->ops.ptrmm(env, w->pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                 MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, X, n, Z, n, nullptr);
  // V = (R L)', Z = R', in tiles that stay in cache (each entry moves once,
  // so the split does not matter).
  transrec tr{R, V, Z, n64};
  if (nt > 1)
    cotton_parallelrange_i64(w->pool, 0, (n64 + kTile - 1) / kTile, 1,
                             mathenvcpu_splitlevels(w->pool, nt), transtiles, &tr);
  else
    transtiles(0, (n64 + kTile - 1) / kTile, &tr);
  // Each value sums in a fixed order whatever the split.
  entryrec er{env, Y, V, Z, Y + cnt, n64};
  if (nt > 1)
    cotton_parallelrange_i64(w->pool, 0, cnt, 64, mathenvcpu_splitlevels(w->pool, nt), patentries,
                             &er);
  else
    patentries(0, cnt, &er);
}

}  // namespace

namespace {

// Every packed block of x into its full column-major square in Xa (an
// order-3 block's six values are copied as they stand: its kernels read
// them packed).
void unpackblocks(const intpntco_work *work, const double *x, double *Xa) {
  for (int32_t k = 0; k < work->numsdpblock; ++k) {
    const auto n = static_cast<int32_t>(work->sdpdim[k]);
    const double *xk = x + work->sdppackstart[k];
    double *Xk = Xa + (work->sdpfullstart[k] - work->sdpfullstart[0]);
    if (n == 3)
      std::copy(xk, xk + 6, Xk);
    else
      unpackpar(work, n, xk, Xk, false);
  }
}

// Block k's full square Yk back into its packed place in y.
void packblock(const intpntco_work *work, int32_t k, const double *Yk, double *y) {
  const auto n = static_cast<int32_t>(work->sdpdim[k]);
  double *yk = y + work->sdppackstart[k];
  if (n == 3)
    std::copy(Yk, Yk + 6, yk);
  else
    packpar(work, n, Yk, yk);
}

}  // namespace

void intpntco_sdpscaleon(intpntco_work *work, const double *R, const double *x, double *y,
                         const kosm *a, const kosm *c, uint8_t *cexact, int64_t *slicepos,
                         double *slicebuf) {
  const int32_t nb = work->numsdpblock;
  if (nb < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  mathenv *env = work->menv;
  const int64_t len = work->sdpfullstart[nb] - work->sdpfullstart[0];
  const int64_t pos0 = *slicepos;
  double *Xa = nullptr, *Ya = nullptr, *Za = nullptr, *cnt = nullptr;
  static_assert(sizeof(splitblock) == 2 * sizeof(double));
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, 4 * int64_t{nb}, &cnt);
  auto *count = reinterpret_cast<int64_t *>(cnt), *listoff = count + nb;
  auto *split = reinterpret_cast<splitblock *>(cnt + 2 * nb);
  int64_t lists = 0;
  for (int32_t k = 0; k < nb; ++k) {
    listoff[k] = lists;
    lists += patlistlen(work->sdpdim[k]);
  }
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, len, &Xa);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, lists, &Ya);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, len, &Za);
  unpackblocks(work, x, Xa);
  patrec rec{work, R, Xa, Ya, Za, listoff, a, c, cexact, count, &work->parstatus, split};
  cotton_for32(work->pool, work->numthreads > 1, 0, nb, 1, parbody_pattern, &rec);
  for (int32_t k = 0; k < nb; ++k) {
    const auto n = static_cast<int32_t>(work->sdpdim[k]);
    const int64_t off = work->sdpfullstart[k] - work->sdpfullstart[0];
    double *yk = y + work->sdppackstart[k];
    const double *Yk = Ya + listoff[k];
    if (count[k] >= 0) {
      // The entries listed in Y, their values after the list.
      const int64_t n64 = n;
      bycolumns(work, n, [&](int32_t j0, int32_t j1) {
        std::fill(yk + packedcol(n, j0), yk + packedcol(n, j1), 0.0);
      });
      for (int64_t q = 0; q < count[k]; ++q) {
        const patentry e = patat(Yk, q);
        yk[packedcol(n64, e.j) + (e.i - e.j)] = Yk[count[k] + q];
      }
      if (split[k].at >= 0.0) {
        // 1'Y 1 over the places given, in a fixed order: the diagonal once,
        // the rest twice, in four interleaved sums.
        double d = 0.0, t[4] = {0.0, 0.0, 0.0, 0.0};
        for (int64_t j = 0; j < n64; ++j) {
          const double *yj = yk + packedcol(n64, j);
          d += yj[0];
          const int64_t len = n64 - j - 1;
          int64_t i = 0;
          for (; i + 4 <= len; i += 4)
            for (int64_t r = 0; r < 4; ++r) t[r] += yj[1 + i + r];
          for (; i < len; ++i) t[0] += yj[1 + i];
        }
        const double sum = d + 2.0 * ((t[0] + t[1]) + (t[2] + t[3]));
        yk[static_cast<int64_t>(split[k].at)] = 0.5 * (split[k].uxu - sum);
      }
    } else {
      packblock(work, k, Za + off, y);
    }
  }
  *slicepos = pos0;
  intpntco_timerstop(work, INTPNT_TIMER_SDPSCALE, nullptr, &start);
}

namespace {

// Whether intpntco_sdpscaleplusc takes block k's C part from the scaled
// objective: X alone (x) is sparse enough for the sparse congruence and
// X + tC (xc) is not.
bool splitsc(const intpntco_work *work, int32_t k, const double *x, const double *xc) {
  const int64_t n = work->sdpdim[k], pk = work->sdppackstart[k], packed = n * (n + 1) / 2;
  const int64_t limit = sparselimit(n);
  if (!work->sdpc || n <= kSmall || work->sdpc->rowcount[k] == 0) return false;
  // Non-zeros, counted up to just above the limit (a NaN counts as non-zero).
  auto over = [&](const double *v) {
    int64_t part[INTPNTCO_MAXPIECES];
    intpntco_bypieces(work, packed, [&](int32_t p, int64_t lo, int64_t hi) {
      int64_t c = 0;
      for (int64_t q = lo; q < hi && c <= limit; ++q) c += v[pk + q] != 0.0 ? 1 : 0;
      part[p] = c;
    });
    int64_t c = 0;
    for (int32_t p = 0; p < intpntco_numpieces(packed); ++p) c += part[p];
    return c > limit;
  };
  return !over(x) && over(xc);
}

}  // namespace

void intpntco_sdpscaleplusc(intpntco_work *work, const double *R, const double *x,
                            const double *cy, double calpha, const double *cscaled, double *y,
                            int64_t *slicepos, double *slicebuf) {
  const int32_t nb = work->numsdpblock;
  if (nb < 1) return;
  mathenv *env = work->menv;
  const int64_t len = work->sdpvarlen, pos0 = *slicepos;
  double *Xc = nullptr, *split = nullptr;
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, len, &Xc);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nb, &split);
  intpntco_byranges(work, len,
                    [&](int64_t lo, int64_t hi) { std::copy(x + lo, x + hi, Xc + lo); });
  if (work->sdpc) kosm_mulpar(work->sdpc, work->pool, work->numthreads, Xc, cy, 1.0, calpha);
  for (int32_t k = 0; k < nb; ++k) {
    split[k] = cscaled && splitsc(work, k, x, Xc) ? 1.0 : 0.0;
    if (split[k] == 0.0) continue;
    const int64_t n = work->sdpdim[k], pk = work->sdppackstart[k], packed = n * (n + 1) / 2;
    std::copy(x + pk, x + pk + packed, Xc + pk);
  }
  intpntco_sdpscale(work, R, Xc, y, 1, slicepos, slicebuf);
  const double coef = cy[0] * calpha;
  for (int32_t k = 0; k < nb; ++k) {
    if (split[k] == 0.0) continue;
    const int64_t n = work->sdpdim[k], pk = work->sdppackstart[k], packed = n * (n + 1) / 2;
    intpntco_byranges(work, packed, [&](int64_t lo, int64_t hi) {
      for (int64_t q = lo; q < hi; ++q) y[pk + q] += coef * cscaled[pk + q];
    });
  }
  *slicepos = pos0;
}

void intpntco_sdpscale(intpntco_work *work, const double *R, const double *x, double *y,
                       int32_t transpose, int64_t *slicepos, double *slicebuf, double *square) {
  const int32_t nb = work->numsdpblock;
  if (nb < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  mathenv *env = work->menv;
  const int64_t len = work->sdpfullstart[nb] - work->sdpfullstart[0];
  const int64_t pos0 = *slicepos;
  double *Xa = square, *Ya = nullptr;
  if (!Xa) env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, len, &Xa);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, len, &Ya);
  // Each block body takes its block from x (y is written after them all).
  intpntco_scalerec rec{work, R, Xa, Ya, transpose, &work->parstatus, x};
  cotton_for32(work->pool, work->numthreads > 1, 0, nb, 1, intpntco_parbody_scale, &rec);
  for (int32_t k = 0; k < nb; ++k)
    packblock(work, k, Ya + (work->sdpfullstart[k] - work->sdpfullstart[0]), y);
  *slicepos = pos0;
  intpntco_timerstop(work, INTPNT_TIMER_SDPSCALE, nullptr, &start);
}

void intpntco_parbody_scale2(int32_t k, void *rec) {
  auto *p = static_cast<intpntco_projrec *>(rec);
  intpntco_work *w = p->work;
  mathenv *env = w->menv;
  const auto n = static_cast<int32_t>(w->sdpdim[k]);
  if (n < 1) return;
  double *A = p->A + w->sdpfullstart[k], *B = p->B + w->sdpfullstart[k];
  double *lam = p->lambda + w->sdpvecstart[k];
  double *xk = p->x + w->sdppackstart[k];
  int32_t st = 0;
  unpackpar(w, n, xk, A, true);
  intpntco_sdpeig(w, k, n, A, B, lam, &st);
  if (st != 0) {
    mathenv_failstatus(p->status, st);
    return;
  }
  for (int32_t j = 0; j < n; ++j)
    mathenv_scal(n, B + static_cast<int64_t>(j) * n, 1, std::sqrt(std::max(lam[j], 0.0)));
  env->ops.psyrk(env, w->pool, kthreads(w, n), MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS,
                 n, n, 1.0, B, n, 0.0, A, n, p->status);
  packpar(w, n, A, xk);
}

int32_t intpntco_sdpproject(intpntco_work *work, double *x, double *A, double *B, double *lambda) {
  if (work->numsdpblock < 1) return 0;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  intpntco_projrec rec{work, x, A, B, lambda, &work->parstatus};
  cotton_for32(work->pool, work->numthreads > 1, 0, work->numsdpblock, 1, intpntco_parbody_scale2,
               &rec);
  const int32_t st = readstatus(work);
  intpntco_timerstop(work, INTPNT_TIMER_SDPPROJECT, nullptr, &start);
  return st == 0 || st == 1 ? st : INTPNTCO_STA_PARALLEL;
}

namespace {

// One semidefinite block's update: its places in the work arrays, and the
// steps on them.
struct blockupdate {
  intpntco_work *w;
  intpntco_blockrec *p;
  int32_t k;
  mathenv *env;
  cottont *pool;
  int32_t *status;
  int32_t n, nt;
  int64_t pk, fk, vk, nn;
  double *T1, *T2, *T3, *W, *Wi, *lam;
  bool small;

  blockupdate(intpntco_work *work, intpntco_blockrec *rec, int32_t block)
      : w(work), p(rec), k(block), env(rec->menv), pool(work->pool), status(rec->status),
        n(static_cast<int32_t>(work->sdpdim[block])), nt(kthreads(work, n)),
        pk(work->sdppackstart[block]), fk(work->sdpfullstart[block]),
        vk(work->sdpvecstart[block]), nn(static_cast<int64_t>(n) * n), T1(rec->T1 + fk),
        T2(rec->T2 + fk), T3(rec->T3 + fk), W(rec->Wf ? rec->Wf + fk : nullptr),
        Wi(rec->Winvf + fk), lam(rec->lambda + vk), small(n <= kSmall) {}

  // B := op(L_X) B or B L_X, L_X in T1.
  void trmm(int32_t side, int32_t trans, double *B) const {
    if (small)
      smalltrmm(n, side, trans, T1, B);
    else
      env->ops.ptrmm(env, pool, nt, MATHENV_COLMAJOR, side, MATHENV_LOWER, trans, MATHENV_NONUNIT,
                     n, n, 1.0, T1, n, B, n, status);
  }

  // T := its lower Cholesky factor; a matrix that is not positive definite
  // fails the status.
  void cholesky(double *T) const {
    if (!small)
      env->ops.ppotrf(env, pool, nt, MATHENV_LOWER, n, T, n, status);
    else if (!smallchol(n, T))
      mathenv_failstatus(status, MATHENV_ERR_NOTPD);
  }

  // S from its packed triangle into T3, and its Cholesky factor there.
  void packeddual() const {
    // The triangle product reads the lower triangle alone.
    unpackpar(w, n, p->Sp + pk, T3, n < kTriangles);
    cholesky(T3);
  }

  // X and S, their Cholesky factors and the product of the factors; then,
  // unless the record asks for the first stage only, the rest.
  void factors() {
    auto atpoint = [&](const double *d, double *T) {  // diag(lambda) + alpha d, lower triangle
      bycolumns(w, n, [&](int32_t j0, int32_t j1) {
        for (int32_t j = j0; j < j1; ++j) {
          const double *dj = d + pk + packedcol(n, j) - j;
          for (int32_t i = j; i < n; ++i)
            T[i + static_cast<int64_t>(j) * n] = p->alpha * dj[i] + (i == j ? lam[j] : 0.0);
        }
      });
    };
    // 1. X, and its Cholesky factor L_X.
    if (p->fromxs) {
      unpackpar(w, n, p->Xp + pk, T1, true);
    } else if (n >= kTriangles) {
      // X = W^-1 M W^-T with M = diag(lambda) + alpha dX, as F F' for F =
      // W^-1 L_M: a Cholesky factor of M, a triangular multiply and a
      // symmetric rank-n update (2.3n^3 flops against a congruence's 3n^3).
      // M is positive definite exactly when X is.
      atpoint(p->dXs, T2);
      cholesky(T2);
      if (readstatus(w) == 0) {
        bycolumns(w, n, [&](int32_t j0, int32_t j1) {
          std::copy(Wi + static_cast<int64_t>(j0) * n, Wi + static_cast<int64_t>(j1) * n,
                    T3 + static_cast<int64_t>(j0) * n);
        });
        env->ops.ptrmm(env, pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER,
                       MATHENV_NOTRANS, MATHENV_NONUNIT, n, n, 1.0, T2, n, T3, n, status);
        env->ops.psyrk(env, pool, nt, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n, n, 1.0,
                       T3, n, 0.0, T1, n, status);
        packpar(w, n, T1, p->Xp + pk);
      }
    } else {
      atpoint(p->dXs, T2);
      intpntco_sdpcongruence(w, Wi, T2, T1, n, 0, status);
      packpar(w, n, T1, p->Xp + pk);
    }
    // 3. S. When it comes packed, its unpacking and Cholesky factor need
    // nothing of X's: both factors run side by side (each cut by the order
    // alone, so the split of the threads leaves the bits as they are).
    const bool packed = p->fromxs || p->dualgiven;
    if (readstatus(w) == 0 && packed && !small && nt > 1) {
      blockupdate bx = *this, bs = *this;
      bx.nt = nt - nt / 2;
      bs.nt = nt / 2;
      const cotton_invokefn fns[2] = {
          [](void *b) {
            auto *x = static_cast<blockupdate *>(b);
            x->cholesky(x->T1);
          },
          [](void *b) { static_cast<blockupdate *>(b)->packeddual(); }};
      void *const args[2] = {&bx, &bs};
      cotton_invoke32(pool, 2, fns, args);
    } else {
      if (readstatus(w) == 0) cholesky(T1);
      if (readstatus(w) == 0 && packed) packeddual();
    }
    if (readstatus(w) == 0 && !packed) {
      sysenv_assert(w->sys, kSrc, __LINE__, W != nullptr);
      atpoint(p->dSs, T2);
      intpntco_sdpcongruence(w, W, T2, T3, n, 1, status);
      packpar(w, n, T3, p->Sp + pk);
      mirrorlowerpar(w, n, T3);
      if (readstatus(w) == 0) cholesky(T3);
    }
    // 4. L_S' L_X = U D^(1/2) Q': its singular values are the eigenvalues of
    // the scaled point and Q holds the eigenvectors of L_X' S L_X. Working on
    // the factors rather than on L_X' S L_X keeps the small eigenvalues
    // accurate when X and S differ in scale by many orders.
    if (readstatus(w) == 0 && n >= kTriangles) {
      trtrmm_ltl(env, pool, nt, n, T3, n, T1, n, T2, n);
    } else if (readstatus(w) == 0) {
      bycolumns(w, n, [&](int32_t j0, int32_t j1) {
        for (int32_t j = j0; j < j1; ++j)
          for (int32_t i = 0; i < n; ++i)
            T2[i + static_cast<int64_t>(j) * n] =
                i <= j ? T3[j + static_cast<int64_t>(i) * n] : 0.0;
      });
      trmm(MATHENV_RIGHT, MATHENV_NOTRANS, T2);
    }
    if (p->stage == 1) {
      // The sum of the squared singular values, for a gap test before the
      // decomposition (by pieces on the task's threads when it has them).
      if (readstatus(w) == 0) {
        double f = 0.0;
        if (nt > 1 && piecesums(w, nn))
          f = intpntco_pardot(w, nn, T2, T2);
        else
          for (int64_t q = 0; q < nn; ++q) f += T2[q] * T2[q];
        T3[0] = f;  // L_S is spent
      }
    } else if (readstatus(w) == 0) {
      rest();
    }
  }

  // The block update from the product of the factors in T2 (L_X in T1) on:
  // the singular value decomposition, W, W^-1 and W^-1 W^-T. W^-1 is written
  // once T2 is spent and W once T3 is, so they may be T2 and T3.
  void rest() {
    // Large blocks first try the eigen-decomposition of T2' T2 = L_X' S L_X
    // (about half the work of the singular value decomposition). It squares
    // the spread of the eigenvalues, so a block whose scaled point spreads
    // them by more than kEigSpread falls back to the singular values.
    if (n >= kDivideSvd && readstatus(w) == 0 && symmetricroute()) return;
    // The singular values go to lambda, in decreasing order until reversed.
    if (readstatus(w) == 0 && n == 1) {
      lam[0] = std::fabs(T2[0]);
      T3[0] = 1.0;
    } else if (readstatus(w) == 0) {
      double t = 0.0;
      intpntco_timerstart(w, &t);
      const int64_t lwork = n >= kDivideSvd
                                ? eig_rightsvdwork(n)
                                : 1 + 6 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(n) * n;
      double *ws = w->sdpeigwork + w->sdpeigstart[k];
      sysenv_assert(w->sys, kSrc, __LINE__,
                    w->sdpeigwork && w->sdpeigstart[k + 1] - w->sdpeigstart[k] >= lwork);
      // Large blocks take divide and conquer on the bidiagonal (several times
      // faster there); smaller ones keep the QR iteration.
      const int32_t info =
          n >= kDivideSvd
              ? eig_rightsvd(env, n, T2, lam, T3, ws, pool, eigthreads(w, n))
              : static_cast<int32_t>(LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'N', 'A', n, n, T2, n,
                                                         lam, nullptr, 1, T3, n, ws,
                                                         static_cast<lapack_int>(lwork)));
      partimerstop(w, INTPNT_TIMER_EIG, &t);
      if (info != 0) mathenv_failstatus(status, MATHENV_ERR_EIG);
    }
    if (readstatus(w) != 0) return;
    // 6. A zero singular value leaves no scaling.
    for (int32_t j = 0; j < n; ++j)
      if (!(lam[j] > 0.0)) {
        mathenv_failstatus(status, MATHENV_ERR_NOTPD);
        return;
      }
    // Increasing order, as the eigenvalue routines give them.
    std::reverse(lam, lam + n);
    takevectors(nullptr);
    scalings();
  }

  // Q into W^-1, from the rows of VT in T3 (reversed, to the increasing
  // order; Z null) or from the eigenvectors, Z's columns. The sign of a singular or
  // eigen vector is arbitrary and may follow rounding: it is fixed (largest
  // entry positive) so that the scaling is the same at every thread count.
  void takevectors(const double *Z) {
    const bool fromsvd = Z == nullptr;
    bycolumns(w, n, [&](int32_t j0, int32_t j1) {
      for (int32_t j = j0; j < j1; ++j) {
        double *q = Wi + static_cast<int64_t>(j) * n;
        if (fromsvd)
          for (int32_t i = 0; i < n; ++i) q[i] = T3[(n - 1 - j) + static_cast<int64_t>(i) * n];
        else
          std::copy(Z + static_cast<int64_t>(j) * n, Z + static_cast<int64_t>(j + 1) * n, q);
        // The first entry of largest magnitude, NaNs passed over (a NaN
        // first entry stays the pick, as no magnitude exceeds it): the
        // largest magnitude in four running maxima, then its first place.
        int32_t big = 0;
        const double q0 = std::fabs(q[0]);
        if (!std::isnan(q0)) {
          double t[4] = {q0, q0, q0, q0};
          int32_t i = 1;
          for (; i + 4 <= n; i += 4)
            for (int r = 0; r < 4; ++r) {
              const double a = std::fabs(q[i + r]);
              t[r] = a > t[r] ? a : t[r];
            }
          for (; i < n; ++i) {
            const double a = std::fabs(q[i]);
            t[0] = a > t[0] ? a : t[0];
          }
          const double top = std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
          while (std::fabs(q[big]) != top) ++big;
        }
        if (q[big] < 0.0)
          for (int32_t i = 0; i < n; ++i) q[i] = -q[i];
      }
    });
  }

  // The eigen-decomposition route: true when it produced the scaling (or
  // failed for good), false when the block needs the singular values.
  // T2 is left intact for them.
  bool symmetricroute() {
    double t = 0.0;
    intpntco_timerstart(w, &t);
    env->ops.psyrk(env, pool, nt, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_TRANS, n, n, 1.0, T2, n,
                   0.0, T3, n, status);
    if (readstatus(w) != 0) return true;
    // The vectors land in the workspace's first n^2 doubles.
    const int64_t nn64 = static_cast<int64_t>(n) * n;
    double *ws = w->sdpeigwork + w->sdpeigstart[k];
    sysenv_assert(w->sys, kSrc, __LINE__,
                  w->sdpeigwork &&
                      w->sdpeigstart[k + 1] - w->sdpeigstart[k] >= nn64 + eig_symeigwork(n));
    // Ascending: lam[0] is the smallest. A spread past kEigSpread (or a
    // rounding-negative value) takes the singular values instead.
    const int32_t info =
        eig_symeig(env, n, T3, lam, ws, ws + nn64, pool, eigthreads(w, n), kEigSpread);
    partimerstop(w, INTPNT_TIMER_EIG, &t);
    if (info != 0) return false;
    for (int32_t j = 0; j < n; ++j) lam[j] = std::sqrt(lam[j]);
    takevectors(ws);
    scalings();
    return true;
  }

  // From lambda (increasing, positive) and Q in W^-1 (L_X in T1): W, W^-1
  // and W^-1 W^-T. A record without a place for W (its S steps come from
  // the dual rows) leaves it out.
  void scalings() {
    if (W) forward();
    // W^-1 = L_X Q D^(-1/4).
    if (readstatus(w) == 0) {
      trmm(MATHENV_LEFT, MATHENV_NOTRANS, Wi);
      bycolumns(w, n, [&](int32_t j0, int32_t j1) {
        for (int32_t j = j0; j < j1; ++j)
          mathenv_scal(n, Wi + static_cast<int64_t>(j) * n, 1, 1.0 / std::sqrt(lam[j]));
      });
    }
    // 8. W^-1 W^-T (L_X is spent), unless the record has no place for it.
    if (p->WWp) wwt();
  }

  // W = D^(1/4) Q' L_X^-1, from Q in W^-1.
  void forward() {
    if (n < kParColumns) {
      env->ops.getrans(env, MATHENV_COLMAJOR, n, n, Wi, n, W, n);
    } else {
      bycolumns(w, n, [&](int32_t j0, int32_t j1) {
        for (int64_t i0 = 0; i0 < n; i0 += kColumnTile)
          for (int64_t j = j0; j < j1; ++j)
            for (int64_t i = i0; i < std::min<int64_t>(n, i0 + kColumnTile); ++i)
              W[j + i * n] = Wi[i + j * n];
      });
    }
    if (small)
      smalltrsmright(n, T1, W);
    else
      env->ops.ptrsm(env, pool, nt, MATHENV_COLMAJOR, MATHENV_RIGHT, MATHENV_LOWER, MATHENV_NOTRANS,
                     MATHENV_NONUNIT, n, n, 1.0, T1, n, W, n, status);
    bycolumns(w, n, [&](int32_t j0, int32_t j1) {  // by rows of W
      for (int32_t j = j0; j < j1; ++j) mathenv_scal(n, W + j, n, std::sqrt(lam[j]));
    });
  }

  // W^-1 W^-T, packed, through T1. A record whose packed output is T1
  // itself leaves it full there, for the caller to pack in place once every
  // block is done (intpntco_sdppackinplace).
  void wwt() {
    if (readstatus(w) != 0) return;
    if (small)
      smallsyrk(n, Wi, T1);
    else
      env->ops.psyrk(env, pool, nt, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n, n, 1.0, Wi,
                     n, 0.0, T1, n, status);
    if (p->WWp != p->T1) packpar(w, n, T1, p->WWp + pk);
  }
};

}  // namespace

void intpntco_parbody_block(int32_t k, void *rec) {
  auto *p = static_cast<intpntco_blockrec *>(rec);
  intpntco_work *w = p->work;
  if (w->sdpdim[k] < 1) return;
  double start = 0.0;
  intpntco_timerstart(w, &start);
  blockupdate b(w, p, k);
  if (p->stage == 3)
    b.wwt();
  else if (p->stage != 2)
    b.factors();
  else if (readstatus(w) == 0)
    b.rest();
  partimerstop(w, INTPNT_TIMER_SDPUPDATE, &start);
}

void intpntco_sdppackinplace(const intpntco_work *work, double *T) {
  // Block k's packed triangle starts at or before its full square and ends
  // within it, and every entry moves to a lower place: in block order,
  // nothing is overwritten before it is read.
  for (int32_t k = 0; k < work->numsdpblock; ++k)
    pack(static_cast<int32_t>(work->sdpdim[k]), T + work->sdpfullstart[k],
         T + work->sdppackstart[k]);
}

double intpntco_sdpentrybound(const intpntco_work *w, const double *R, const double *V,
                              const double *hint, const double *lambda, double *sums) {
  int32_t bk = -1;
  int64_t bi = 0, bj = 0;
  double best = -1.0, vmax = 0.0, rmax = 0.0, nmax = 1.0;
  // The scans by pieces on the task's threads. A non-finite entry anywhere
  // gives 0; the largest magnitudes do not depend on the order; each piece
  // keeps its first largest hint, and the pieces taken in order with the
  // same strict test give the first largest one, as one loop finds it.
  struct part {
    double m, best;
    int64_t i, j;
    bool bad;
  } pt[INTPNTCO_MAXPIECES];
  for (int32_t k = 0; k < w->numsdpblock; ++k) {
    const int64_t n = w->sdpdim[k], pk = w->sdppackstart[k], fk = w->sdpfullstart[k];
    nmax = std::max(nmax, static_cast<double>(n));
    intpntco_bypieces(w, n * n, [&](int32_t p, int64_t lo, int64_t hi) {
      double m = 0.0;
      bool bad = false;
      for (int64_t q = fk + lo; q < fk + hi; ++q) {
        bad |= !std::isfinite(R[q]);
        m = std::max(m, std::fabs(R[q]));
      }
      pt[p] = {m, 0.0, 0, 0, bad};
    });
    for (int32_t p = 0; n > 0 && p < intpntco_numpieces(n * n); ++p) {
      if (pt[p].bad) return 0.0;
      rmax = std::max(rmax, pt[p].m);
    }
    const double *lam = lambda + w->sdpvecstart[k];
    auto col = [n](int64_t j) { return j * n - j * (j - 1) / 2; };
    intpntco_bypieces(w, n * (n + 1) / 2, [&](int32_t p, int64_t lo, int64_t hi) {
      int64_t a = 0, b = n;  // the column holding lo: col(a) <= lo < col(b)
      while (b - a > 1) {
        const int64_t c = (a + b) / 2;
        (col(c) <= lo ? a : b) = c;
      }
      part r{0.0, -1.0, 0, 0, false};
      for (int64_t j = a, i = j + (lo - col(a)), q = lo; q < hi; ++q) {
        const double x = V[pk + q];
        r.bad |= !std::isfinite(x);
        r.m = std::max(r.m, std::fabs(x));
        const double h = std::fabs(hint[pk + q] + (i == j ? lam[j] : 0.0));
        if (h > r.best) r.best = h, r.i = i, r.j = j;
        if (++i == n) i = ++j;
      }
      pt[p] = r;
    });
    for (int32_t p = 0; n > 0 && p < intpntco_numpieces(n * (n + 1) / 2); ++p) {
      if (pt[p].bad) return 0.0;
      vmax = std::max(vmax, pt[p].m);
      if (pt[p].best > best) {
        best = pt[p].best;
        bk = k;
        bi = pt[p].i;
        bj = pt[p].j;
      }
    }
  }
  if (bk < 0 || !(vmax * rmax * rmax * nmax * nmax < 1e290)) return 0.0;
  // (R' V R)_ij as the sum over the lower triangle of V(a, c) (r_i(a) r_j(c)
  // + r_i(c) r_j(a)), off the diagonal, by columns; b bounds its terms.
  const int64_t n = w->sdpdim[bk];
  const double *ri = R + w->sdpfullstart[bk] + bi * n, *rj = R + w->sdpfullstart[bk] + bj * n;
  const double *v0 = V + w->sdppackstart[bk];
  // Column c's sums; those of the columns add in their order.
  auto column = [&](int64_t c, double *sc, double *tc) {
    const double *v = v0 + c * n - c * (c - 1) / 2;
    double s = v[0] * (ri[c] * rj[c]), t = std::fabs(s);
    for (int64_t a = c + 1; a < n; ++a) {
      const double x = v[a - c], p = ri[a] * rj[c] + ri[c] * rj[a];
      s += x * p;
      t += std::fabs(x) * (std::fabs(ri[a] * rj[c]) + std::fabs(ri[c] * rj[a]));
    }
    *sc = s;
    *tc = t;
  };
  double e = 0.0, b = 0.0;
  if (sums && w->numthreads > 1) {
    bycolumns(w, static_cast<int32_t>(n), [&](int32_t j0, int32_t j1) {
      for (int64_t c = j0; c < j1; ++c) column(c, sums + c, sums + n + c);
    });
    for (int64_t c = 0; c < n; ++c) {
      e += sums[c];
      b += sums[n + c];
    }
  } else {
    for (int64_t c = 0; c < n; ++c) {
      double s = 0.0, t = 0.0;
      column(c, &s, &t);
      e += s;
      b += t;
    }
  }
  // This sum and the congruence's own (a triangular and a full product)
  // err by at most about 2n units of b each.
  const double err = (8.0 * static_cast<double>(n) + 16.0) * 0x1p-53 * b;
  return std::max(0.0, std::fabs(e) - err);
}

int32_t intpntco_sdpformww(intpntco_work *work, double *winv, double *T) {
  if (work->numsdpblock < 1) return 0;
  // Only W^-1 and T are read or written; the other arrays stand in for
  // places the block's record forms but this stage never touches.
  intpntco_blockrec rec{work, work->menv, 0.0, nullptr, nullptr, T, T, T, winv, winv,
                        T,    T,          T,   T,       0,       &work->parstatus, 0, 3};
  cotton_for32(work->pool, work->numthreads > 1, 0, work->numsdpblock, 1, intpntco_parbody_block,
               &rec);
  const int32_t st = work->menv->ops.atomictake(work->menv, &work->parstatus);
  if (st == 0) intpntco_sdppackinplace(work, T);
  return st;
}

double intpntco_sdpstagedgap(const intpntco_work *work, const intpntco_blockrec *rec) {
  double g = 0.0;
  for (int32_t k = 0; k < work->numsdpblock; ++k)
    if (work->sdpdim[k] > 0) g += rec->T3[work->sdpfullstart[k]];
  return g;
}


int32_t intpntco_sdpjordan(intpntco_work *work, const double *X, const double *Y, double *out,
                           int32_t n, int64_t *slicepos, double *slicebuf) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  mathenv *env = work->menv;
  const int64_t nn = static_cast<int64_t>(n) * n, pos0 = *slicepos;
  double *P = nullptr, *Q = nullptr, *C = nullptr;
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nn, &P);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nn, &Q);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nn, &C);
  unpackpar(work, n, X, P, true);
  unpackpar(work, n, Y, Q, true);
  env->ops.pgemm(env, work->pool, kthreads(work, n), MATHENV_COLMAJOR, MATHENV_NOTRANS,
                 MATHENV_NOTRANS, n, n, n, 0.5, P, n, Q, n, 0.0, C, n, &work->parstatus);
  bycolumns(work, n, [&](int32_t j0, int32_t j1) {
    for (int64_t j = j0; j < j1; ++j) {
      double *oj = out + packedcol(n, j) - j;
      for (int64_t i = j; i < n; ++i) oj[i] = C[i + j * n] + C[j + i * n];
    }
  });
  *slicepos = pos0;
  intpntco_timerstop(work, INTPNT_TIMER_SDPJORDAN, nullptr, &start);
  const int32_t st = readstatus(work);
  return st == 0 || st == 1 ? st : INTPNTCO_STA_PARALLEL;
}

void intpntco_parbody_block2(int32_t k, void *rec) {
  auto *p = static_cast<intpntco_block2rec *>(rec);
  intpntco_work *w = p->work;
  mathenv *env = w->menv;
  const auto n = static_cast<int32_t>(w->sdpdim[k]);
  const int64_t fk = w->sdpfullstart[k];
  double *A = p->A + fk, *V = p->V + fk, *V2 = p->V2 + fk, *q = p->lambda + w->sdpvecstart[k];
  double *xk = p->x + w->sdppackstart[k];
  if (n > 0) {
    int32_t st = 0;
    unpackpar(w, n, xk, A, true);
    intpntco_sdpeig(w, k, n, A, V, q, &st);
    if (st != 0) {
      mathenv_failstatus(p->status, st);
      return;
    }
    mathenv_copy(static_cast<int64_t>(n) * n, V, 1, V2, 1);
    for (int32_t j = 0; j < n; ++j) {
      q[j] = (p->lo - std::min(q[j], p->lo)) + (p->hi - std::max(q[j], p->hi));
      mathenv_scal(n, V + static_cast<int64_t>(j) * n, 1, q[j]);
    }
  }
  env->ops.pgemm(env, w->pool, kthreads(w, n), MATHENV_COLMAJOR, MATHENV_NOTRANS, MATHENV_TRANS, n,
                 n, n, 1.0, V, std::max(n, 1), V2, std::max(n, 1), 0.0, A, std::max(n, 1),
                 p->status);
  packpar(w, n, A, xk);
}

// ---------------------------------------------------------------------------
// Bounds.

void intpntco_mapvars(intpntco_work *work, double *z, double *x, int32_t tovars, double a) {
  if (a == 0.0) return;
  // One visit: variable j with bound entry p and coefficient sign.
  auto visit = [&](int64_t j, int64_t p, double sign) {
    if (tovars)
      x[j] += sign * a * z[p];
    else
      z[p] += sign * a * x[j];
  };
  const int32_t nl = work->numloli;
  for (int32_t i = 0; i < nl; ++i) visit(i, i, -1.0);
  for (int32_t k = 0; k < work->numrali; ++k) {
    visit(nl + k, nl + 2 * static_cast<int64_t>(k), -1.0);
    visit(nl + k, nl + 2 * static_cast<int64_t>(k) + 1, 1.0);
  }
  if (work->numcone < 1) return;
  const int32_t Q = work->conecounts[1], R = work->conecounts[2];
  const int32_t T = work->conecounts[3] + work->conecounts[4];
  const uint32_t *cs = work->conestart;
  for (int32_t k = work->conesplit[1]; k < Q + R; ++k) {
    int64_t p = work->conebndstart[k];
    auto segment = [&](int64_t j, int32_t nlo, int32_t nra) {
      for (int32_t i = 0; i < nlo; ++i, ++j) visit(j, p++, -1.0);
      for (int32_t i = 0; i < nra; ++i, ++j, p += 2) {
        visit(j, p, -1.0);
        visit(j, p + 1, 1.0);
      }
    };
    segment(cs[k] + work->conefixflags[2 * k], work->conenlo[2 * k], work->conenra[2 * k]);
    segment(cs[k] + (k < Q ? 1 : 2), work->conenlo[2 * k + 1], work->conenra[2 * k + 1]);
  }
  for (int32_t k = Q + R; k < Q + R + T; ++k) {
    sysenv_assert(work->sys, kSrc, __LINE__,
                  work->conenra[2 * k + 1] == 0 && work->conenlo[2 * k + 1] == 0 &&
                      work->conenup[2 * k + 1] == 0);
    const int32_t *m = work->conefxpos + work->conefxposstart[k] + work->conefixflags[2 * k];
    int64_t p = work->conebndstart[k];
    for (int32_t i = 0; i < work->conenra[2 * k]; ++i, p += 2) {
      visit(*m, p, -1.0);
      visit(*m++, p + 1, 1.0);
    }
    for (int32_t i = 0; i < work->conenlo[2 * k]; ++i) visit(*m++, p++, -1.0);
    for (int32_t i = 0; i < work->conenup[2 * k]; ++i) visit(*m++, p++, 1.0);
  }
}

void intpntco_pushintocones(intpntco_work *work, double *x, double *xs) {
  const int32_t kl = ks(work);
  for (int32_t i = 0; i < kl; ++i) x[i] = x[i] > 0.0 ? x[i] : 0.0;
  const int64_t ns = static_cast<int64_t>(work->numrali) + work->numloco + work->numupco +
                     2 * static_cast<int64_t>(work->numraco);
  for (int64_t i = 0; i < ns; ++i) xs[i] = xs[i] > 0.0 ? xs[i] : 0.0;
  if (work->numcone < 1) return;
  mathenv *env = work->menv;
  const int32_t Q = work->conecounts[1], R = work->conecounts[2];
  const uint32_t *cs = work->conestart;
  for (int32_t k = 0; k < Q; ++k) {
    double *h = x + cs[k];
    const double t = env->ops.nrm2(static_cast<int32_t>(cs[k + 1] - cs[k]) - 1, h + 1, 1);
    if (t > h[0] || std::isnan(h[0])) h[0] = t;
  }
  for (int32_t k = Q; k < Q + R; ++k) {
    double *h = x + cs[k];
    const double g = env->ops.sumsq(static_cast<int32_t>(cs[k + 1] - cs[k]) - 2, h + 2, 1);
    const double r = std::sqrt((h[0] - h[1]) * (h[0] - h[1]) / 2.0 + g) - (h[0] + h[1]) / kSqrt2;
    const double d = std::max(r, 0.0) / kSqrt2;
    h[0] += d;
    h[1] += d;
  }
}

// ---------------------------------------------------------------------------
// Products with A and residuals.

void intpntco_amul(intpntco_work *work, double *y, const double *x, double alpha, double beta) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  if (work->numvar < 1) {
    mathenv_scal(work->numcon, y, 1, alpha);
  } else {
    ipfac *f = work->factor;
    const int32_t r = f->ops.mulax(f, work->arow, 1, &x, &y, beta, alpha);
    sysenv_assert(work->sys, kSrc, __LINE__, r == 0);
  }
  intpntco_timerstop(work, INTPNT_TIMER_AX, nullptr, &start);
}

void intpntco_atmul(intpntco_work *work, double *y, const double *x, double alpha, double beta) {
  if (work->numvar < 1) return;
  double start = 0.0;
  intpntco_timerstart(work, &start);
  ipfac *f = work->factor;
  f->ops.mulaty(f, work->acol, 1, x, 0, y, 0, beta, alpha);
  intpntco_timerstop(work, INTPNT_TIMER_ATY, nullptr, &start);
}

namespace {

// The primal residual rows (constraint rows into rp, m entries; bound-slack
// and fixed rows in slices), their largest magnitude without and with the
// right-hand side times tau.
void primalrows(intpntco_work *work, const double *ax, const double *x, const double *bndslack,
                double tau, double *rp, double *pfeasinf, double *pfeas, int64_t *slicepos,
                double *slicebuf, const double *y = nullptr, const double *z = nullptr,
                const double *w = nullptr, double *share = nullptr) {
  mathenv *env = work->menv;
  const int32_t m = work->numcon, nf = work->numfxli;
  const int64_t nz = nbz(work), pos0 = *slicepos;
  double *rz = nullptr, *rf = nullptr;
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nz, &rz);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nf, &rf);
  mathenv_copy(m, ax, 1, rp, 1);
  mathenv_copy(nz, bndslack, 1, rz, 1);
  intpntco_mapvars(work, rz, const_cast<double *>(x), 0, 1.0);
  for (int32_t j = 0; j < nf; ++j) rf[j] = x[work->fxidx[j]];
  *pfeasinf = maxnan(maxnan(infnorm(m, rp), infnorm(nz, rz)), infnorm(nf, rf));
  env->ops.axpy64(m, -tau, work->b, 1, rp, 1);
  env->ops.axpy64(nz, -tau, work->bz, 1, rz, 1);
  env->ops.axpy64(nf, -tau, work->bfx, 1, rf, 1);
  *pfeas = maxnan(maxnan(infnorm(m, rp), infnorm(nz, rz)), infnorm(nf, rf));
  if (share)
    *share = std::fabs(env->ops.dot64(m, y, 1, rp, 1)) + std::fabs(env->ops.dot64(nz, z, 1, rz, 1)) +
             std::fabs(env->ops.dot64(nf, w, 1, rf, 1));
  *slicepos = pos0;
}

// The residual norms; the scaled ones (dfeassc, zfeassc, gfeassc) only when
// scaled is set, NaN otherwise.
void residualnorms(intpntco_work *work, intpntco_scaling *sc, const double *x, const double *xbar,
                   const double *s,
                   const double *sbar, const double *bndslack, const double *y, const double *z,
                   const double *zs, const double *w, double tau, double kappa, double cx,
                   double by, bool scaled, int64_t *slicepos, double *slicebuf,
                   double *square = nullptr) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  mathenv *env = work->menv;
  const int32_t m = work->numcon, n = work->numvar, nf = work->numfxli;
  const int32_t kl = intpntco_conebase(work);
  const int64_t nz = nbz(work), nd = n + work->sdpvarlen, pos0 = *slicepos;
  double *rp = nullptr, *rd = nullptr, *rzd = nullptr;
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, m, &rp);
  double pshare = 0.0;
  primalrows(work, sc->ax, x, bndslack, tau, rp, &sc->pfeasinf, &sc->pfeas, slicepos, slicebuf, y,
             z, w, &pshare);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nd, &rd);
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, nz, &rzd);
  // Dual rows.
  auto dualrows = [&]() {  // rd = A'y + B z + P'w on the variables
    mathenv_copy(n, sc->aty, 1, rd, 1);
    intpntco_mapvars(work, const_cast<double *>(z), rd, 1, 1.0);
    for (int32_t j = 0; j < nf; ++j) rd[work->fxidx[j]] += w[j];
  };
  dualrows();
  for (int32_t k = 0; k < n - kl; ++k) rd[kl + k] += s[k];
  intpntco_byranges(work, work->sdpvarlen, [&](int64_t lo, int64_t hi) {
    for (int64_t j = lo; j < hi; ++j) rd[n + j] = sc->atybar[j] + sbar[j];
  });
  for (int64_t i = 0; i < nz; ++i) rzd[i] = z[i] + zs[i];
  sc->zfeas = infnorm(nz, rzd);
  sc->dfeasinf = maxnan(intpntco_parinfnorm(work, nd, rd), sc->zfeas);
  env->ops.axpy64(n, -tau, work->c, 1, rd, 1);
  if (work->numsdpblock > 0) {
    const double mt = -tau;
    kosm_mulpar(work->sdpc, work->pool, work->numthreads, rd + n, &mt, 1.0, 1.0);
  }
  sc->dfeas = intpntco_parinfnorm(work, nd, rd);
  double dshare = env->ops.dot64(n, x, 1, rd, 1);
  if (work->numsdpblock > 0) dshare += intpntco_packeddot(work, xbar, rd + n);
  sc->gapres = pshare + std::fabs(dshare) + std::fabs(env->ops.dot64(nz, bndslack, 1, rzd, 1));
  // Semidefinite problems count it at a hundredth, so that their objectives
  // are good to about 100 times the gap tolerance: at full weight the
  // ill-posed ones (SDPLIB's hinf family, no strictly feasible primal point)
  // cannot bring their residuals that low while the gap alone is met, and
  // without it a point whose residuals, weighted by multipliers in the
  // thousands, move both objectives by 1e-6 passes (SDPLIB's arch0).
  if (work->numsdpblock > 0) sc->gapres *= kSdpShare;
  sc->gfeas = std::fabs(by - cx - kappa);
  const double rp2 = env->ops.dot64(m, rp, 1, rp, 1);
  if (!scaled) {
    sc->dfeassc = sc->zfeassc = sc->gfeassc = NAN;
    sc->gapresnorm = NAN;
    *slicepos = pos0;
    intpntco_timerstop(work, INTPNT_TIMER_RESNORMS, nullptr, &start);
    return;
  }
  // The dual residual in the scaling of the iterate.
  dualrows();
  env->ops.axpy64(n, -tau, work->c, 1, rd, 1);
  if (work->numcone > 0) {
    intpntco_qconescale(work, sc->qconefactor, sc->qconepoint, rd + kl, 1);
    intpntco_3dconescale(work, sc->cone3dmi, rd + kl, 1);
    intpntco_coneaxpy(work->conecounts, work->conestart, sc->conelambda, rd + kl, 1.0);
  }
  if (work->numsdpblock > 0) {
    double *rb = rd + n;
    const double mt = -tau;
    intpntco_parcopy(work, work->sdpvarlen, sc->atybar, rb);
    kosm_mulpar(work->sdpc, work->pool, work->numthreads, rb, &mt, 1.0, 1.0);
    // Kept for the affine right-hand side when it is the same product to
    // the bit, that is when intpntco_sdpscaleplusc would take no block's C
    // part from the scaled objective.
    bool keep = sc->sdpdualsc != nullptr;
    for (int32_t k = 0; keep && k < work->numsdpblock; ++k)
      keep = !(sc->sdpcscaled && splitsc(work, k, sc->atybar, rb));
    intpntco_sdpscale(work, sc->sdpscalemat, rb, rb, 1, slicepos, slicebuf, square);
    sc->sdpdualok = keep ? 1 : 0;
    sc->sdpdualtau = tau;
    if (keep) intpntco_parcopy(work, work->sdpvarlen, rb, sc->sdpdualsc);
    for (int32_t k = 0; k < work->numsdpblock; ++k) {
      const int64_t nk = work->sdpdim[k];
      double *blk = rb + work->sdppackstart[k];
      for (int64_t j = 0; j < nk; ++j) blk[packedcol(nk, j)] += sc->sdplambda[work->sdpvecstart[k] + j];
    }
  }
  sc->dfeassc = intpntco_parinfnorm(work, nd, rd);
  double zsc = 0.0;
  for (int64_t i = 0; i < nz; ++i) zsc = maxnan(zsc, std::fabs(z[i] / sc->zscale[i] + sc->bndlambda[i]));
  sc->zfeassc = zsc;
  const double g = (by - cx) / sc->tauscale - sc->tklambda;
  sc->gfeassc = std::fabs(g);
  sc->gapresnorm = 0.01 * std::sqrt(rp2 + g * g * sc->tauscale * sc->tauscale);
  *slicepos = pos0;
  intpntco_timerstop(work, INTPNT_TIMER_RESNORMS, nullptr, &start);
}

void evalresiduals(intpntco_work *work, intpntco_scaling *sc, bool scaled, int64_t *slicepos,
                   double *slicebuf) {
  double start = 0.0, t = 0.0;
  intpntco_timerstart(work, &start);
  mathenv *env = work->menv;
  const int32_t n = work->numvar, m = work->numcon, kl = ks(work);
  const int64_t nz = nbz(work);
  const bool sdp = work->numsdpblock > 0;
  double cx = env->ops.dot64(n, work->c, 1, work->xpoint, 1);
  if (sdp) kosm_multrans(work->sdpc, &cx, work->xbar, 1.0, 1.0);
  double by = env->ops.dot64(m, work->b, 1, work->ydual, 1);
  by += env->ops.dot64(work->numfxli, work->bfx, 1, work->fxdual, 1);
  by += env->ops.dot64(nz, work->bz, 1, work->bnddual, 1);
  sc->cx = cx;
  sc->by = by;
  intpntco_amul(work, sc->ax, work->xpoint, 0.0, 1.0);
  if (sdp) {
    intpntco_timerstart(work, &t);
    kosm_multrans(work->sdpa, sc->ax, work->xbar, 1.0, 1.0);
    intpntco_timerstop(work, INTPNT_TIMER_SDPAX, nullptr, &t);
  }
  intpntco_atmul(work, sc->aty, work->ydual, 0.0, 1.0);
  if (sdp) {
    intpntco_timerstart(work, &t);
    kosm_mulpar(work->sdpa, work->pool, work->numthreads, sc->atybar, work->ydual, 0.0, 1.0);
    intpntco_timerstop(work, INTPNT_TIMER_SDPATY, nullptr, &t);
  }
  residualnorms(work, sc, work->xpoint, work->xbar, work->sconepoint, work->sbar, work->bndslack,
                work->ydual, work->bnddual, work->bndslackdual, work->fxdual, work->tkweight,
                work->kappa, cx, by, scaled, slicepos, slicebuf);
  const int64_t nv = work->numsdpblock > 0 ? work->sdpvecstart[work->numsdpblock] : 0;
  sc->cgap = sc->tklambda * sc->tklambda + env->ops.sumsq64(n - kl, sc->conelambda, 1) +
             env->ops.sumsq64(nv, sc->sdplambda, 1) + env->ops.sumsq64(nz, sc->bndlambda, 1);
  intpntco_timerstop(work, INTPNT_TIMER_EVALRES, nullptr, &start);
}

}  // namespace

void intpntco_residualnorms(intpntco_work *work, intpntco_scaling *sc, const double *x,
                            const double *xbar, const double *s, const double *sbar, const double *bndslack,
                            const double *y, const double *z, const double *zs, const double *w,
                            double tau, double kappa, double cx, double by, int64_t *slicepos,
                            double *slicebuf, double *square) {
  residualnorms(work, sc, x, xbar, s, sbar, bndslack, y, z, zs, w, tau, kappa, cx, by, true, slicepos,
                slicebuf, square);
}

void intpntco_evalresiduals(intpntco_work *work, intpntco_scaling *sc, int64_t *slicepos,
                            double *slicebuf) {
  evalresiduals(work, sc, true, slicepos, slicebuf);
}

double intpntco_primalresidual(intpntco_work *work, const double *ax, const double *x,
                               const double *bndslack, double tau, int64_t *slicepos,
                               double *slicebuf) {
  mathenv *env = work->menv;
  const int64_t pos0 = *slicepos;
  double *rp = nullptr, inf = 0.0, res = 0.0;
  env->ops.slice(env, kSrc, __LINE__, slicepos, 0, slicebuf, work->numcon, &rp);
  primalrows(work, ax, x, bndslack, tau, rp, &inf, &res, slicepos, slicebuf);
  *slicepos = pos0;
  return res;
}

void intpntco_trialresiduals(intpntco_work *work, intpntco_scaling *sc, int64_t *slicepos,
                             double *slicebuf) {
  evalresiduals(work, sc, false, slicepos, slicebuf);
}

double intpntco_gapdir(const intpntco_work *work, const intpntco_scaling *sc, const double *dxp,
                       const double *dXp, const double *dsc, const double *dSd, double dtau,
                       double dkappa, const double *dzp, const double *dzd) {
  const int32_t kl = ks(work), f = work->numvar - kl;
  double t1 = 0.0, t2 = 0.0, t3 = 0.0;
  for (int32_t i = 0; i < f; ++i) t1 += sc->conelambda[i] * dsc[i];
  for (int32_t i = 0; i < f; ++i) t1 += sc->conelambda[i] * dxp[kl + i];
  for (int32_t k = 0; k < work->numsdpblock; ++k) {
    const int64_t nk = work->sdpdim[k], pk = work->sdppackstart[k];
    const double *lam = sc->sdplambda + work->sdpvecstart[k];
    for (int64_t j = 0; j < nk; ++j) {
      const int64_t d = pk + packedcol(nk, j);
      t2 += lam[j] * (dXp[d] + dSd[d]);
    }
  }
  const int64_t nz = nbz(work);
  for (int64_t i = 0; i < nz; ++i) t3 += sc->bndlambda[i] * (dzp[i] + dzd[i]);
  return dtau * sc->tklambda + dkappa * sc->tklambda + t1 + t2 + t3;
}

// ---------------------------------------------------------------------------
// Termination.

void intpntco_termstatus(const intpnt_param *param, int32_t *prosta, int32_t *solsta, double pnrm,
                         double dnrm, double invnrmb, double invnrmc, double invnrmz, double cx,
                         double by, double pfeas, double dfeas, double zfeas, double pfeasinf,
                         double dfeasinf, double gapres, double tau, double near) {
  *prosta = 0;
  *solsta = 0;
  // A NaN measure means a broken iterate: no decision.
  for (double v : {cx, by, pfeas, dfeas, zfeas, pfeasinf, dfeasinf, tau})
    if (std::isnan(v)) return;
  // Gaps, rays and point sizes in the problem's own units; the residual
  // ratios below compare scaled residuals with the scaled data's norms.
  const double ps = param->primalscale > 0.0 ? param->primalscale : 1.0;
  const double ds = param->dualscale > 0.0 ? param->dualscale : 1.0;
  cx *= ps * ds;
  by *= ps * ds;
  gapres *= ps * ds;
  pfeasinf *= ps;
  dfeasinf *= ds;
  pnrm *= ps;
  dnrm *= ds;
  const double P = param->tolpfeas, D = param->toldfeas, G = param->tolrelgap;
  const double I = param->tolinfeas;
  double w;
  if (tau <= 0.0) {
    w = 1e30;
  } else {
    const double tp = (1.0 / invnrmb + 1.0) * P * tau;
    w = tp < pfeas && P > 0.0 ? pfeas / tp : 1.0;
    if (D > 0.0) {
      const double rd = dfeas / ((1.0 / invnrmc + 1.0) * D * tau);
      if (rd > w) w = rd;
      const double rz = zfeas / ((1.0 / invnrmz + 1.0) * D * tau);
      if (rz > w) w = rz;
    }
    // The gap counts with the residuals' share of it: a point whose gap is
    // closed while its residuals, weighted by the other side's multipliers,
    // are not has objectives that are both off.
    const double cxt = cx / tau, byt = by / tau;
    const double share = std::isnan(gapres) ? 0.0 : gapres / (tau * tau);
    const double relgap = (std::fabs(cxt - byt) + share) /
                          (std::min(std::fabs(cxt), std::fabs(byt)) + 1.0);
    if (relgap > w * G) w = relgap / G;
  }
  double Rp = 1e30, Rd = 1e30;
  if (by > 0.0) Rp = I > 0.0 && dfeasinf > I * by ? dfeasinf / (I * by) : 1.0;
  if (cx < 0.0) Rd = I > 0.0 && pfeasinf > I * std::fabs(cx) ? pfeasinf / (I * std::fabs(cx)) : 1.0;
  auto mn = [](double a, double b) { return std::fmin(a, b); };
  auto set = [&](int32_t p, int32_t s) {
    *prosta = p;
    *solsta = s;
  };
  if (mn(mn(Rp, Rd), 1.0) >= w) return set(1, 1);
  if (mn(mn(Rd, w), 1.0) >= Rp) return set(4, 5);
  if (mn(mn(Rp, w), 1.0) >= Rd) return set(5, 6);
  if (mn(0.01 * mn(Rp, Rd), near) >= w) return set(1, 1);
  const double S = std::fmax(std::fmax(pfeasinf, dfeasinf), std::fmax(std::fabs(by), std::fabs(cx)));
  const double J = std::fmax(pnrm, dnrm), K = std::fmax(J, 1.0);
  const double N = S > K * I && J > 1e-12 ? S / (K * I) : 1.0;
  if (mn(mn(N, 0.01 * mn(Rd, w)), near) >= Rp) return set(4, 5);
  if (mn(mn(N, 0.01 * mn(Rp, w)), near) >= Rd) return set(5, 6);
  if (K * I * near > S && J > 1e-10) return set(7, dnrm > pnrm ? 7 : 8);
}

void intpntco_testterm(intpntco_work *work, const intpntco_scaling *sc, double near) {
  double start = 0.0;
  intpntco_timerstart(work, &start);
  intpntco_termstatus(work->param, &work->termprosta, &work->termsolsta, sc->pnrm, sc->dnrm,
                      sc->invnrmb, sc->invnrmc, sc->invnrmz, sc->cx, sc->by, sc->pfeas, sc->dfeas,
                      sc->zfeas, sc->pfeasinf, sc->dfeasinf, sc->gapres, work->tkweight, near);
  intpntco_timerstop(work, INTPNT_TIMER_TERM, nullptr, &start);
}
