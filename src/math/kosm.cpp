#include "math/kosm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpub/bitvec.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/sysfile.h"
#include "math/mathenv.h"
#include "math/mathenvcpu.h"
#include "misc/depri.h"

static const char *const kSrc = "src/math/kosm";

#define KOSM_ASSERT(a, cond) sysenv_assert((a)->sys, kSrc, __LINE__, (cond))

// Doubles the rows' dense copies of a matrix may take in all: four per
// entry, and 1 MiB for small matrices whose copies are padded to strips.
static int64_t densebudget(int64_t maxnnz) { return 4 * maxnnz + (int64_t{1} << 17); }

kosm *kosm_create(sysenv *sys, mathenv *math, int32_t maxnumcol, int32_t maxnumrow,
                  int64_t maxnumblocks, int64_t maxnnz, int64_t, int64_t) {
  sysenv_assert(sys, kSrc, __LINE__,
                maxnumcol >= 0 && maxnumrow >= 0 && maxnumblocks >= 0 && maxnnz >= 0);
  kosm *a = sysenv_callocn<kosm>(sys, kSrc, __LINE__, 1);
  if (!a) return nullptr;
  a->sys = sys;
  a->math = math;
  a->maxnumcol = maxnumcol;
  a->maxnumrow = maxnumrow;
  a->maxnumblocks = maxnumblocks;
  a->maxnnz = maxnnz;
  a->densespare = densebudget(maxnnz);
  const size_t nr = static_cast<size_t>(maxnumrow), nb = static_cast<size_t>(maxnumblocks),
               nz = static_cast<size_t>(maxnnz);
  int ok = 1;
  if (nz) {
    a->pos = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nz);
    a->val = sysenv_callocn<double>(sys, kSrc, __LINE__, nz);
    ok = ok && a->pos && a->val;
  }
  if (nr) {
    a->rowstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nr);
    a->rowcount = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nr);
    a->rowdim = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nr);
    a->rowoffdiag = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nr);
    a->dense = sysenv_callocn<kosmdense>(sys, kSrc, __LINE__, nr);
    ok = ok && a->rowstart && a->rowcount && a->rowdim && a->rowoffdiag && a->dense;
  }
  if (nb) {
    a->blockcol = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, nb);
    a->blockstart = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nb);
    a->blockcount = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, nb);
    ok = ok && a->blockcol && a->blockstart && a->blockcount;
  }
  if (!ok) kosm_free(&a);
  return a;
}

static void densedrop(kosm *a, int32_t i);
static void densebuild(kosm *a, int32_t i);
static void densefill(kosm *a, int32_t i);

void kosm_free(kosm **a) {
  if (!a || !*a) return;
  kosm *k = *a;
  sysenv *sys = k->sys;
  if (k->dense)
    for (int32_t i = 0; i < k->maxnumrow; ++i) densedrop(k, i);
  sysenv_free(sys, kSrc, __LINE__, k->dense);
  sysenv_free(sys, kSrc, __LINE__, k->pos);
  sysenv_free(sys, kSrc, __LINE__, k->val);
  sysenv_free(sys, kSrc, __LINE__, k->rowstart);
  sysenv_free(sys, kSrc, __LINE__, k->rowcount);
  sysenv_free(sys, kSrc, __LINE__, k->rowdim);
  sysenv_free(sys, kSrc, __LINE__, k->rowoffdiag);
  sysenv_free(sys, kSrc, __LINE__, k->blockcol);
  sysenv_free(sys, kSrc, __LINE__, k->blockstart);
  sysenv_free(sys, kSrc, __LINE__, k->blockcount);
  sysenv_free(sys, kSrc, __LINE__, k);
  *a = nullptr;
}

void kosm_addcols(kosm *a, int32_t n) {
  KOSM_ASSERT(a, n >= 0 && static_cast<int64_t>(a->numcol) + n <= a->maxnumcol);
  a->numcol += n;
}

void kosm_beginrow(kosm *a, int32_t dim) {
  KOSM_ASSERT(a, a->numrow < a->maxnumrow && dim >= 0);
  a->rowstart[a->numrow] = a->numblocks;
  a->rowcount[a->numrow] = 0;
  a->rowdim[a->numrow] = dim;
  a->rowoffdiag[a->numrow] = 0;
}

void kosm_appendblock(kosm *a, int32_t col, int64_t n, const int32_t *subi, const int32_t *subj,
                      const double *values) {
  const int32_t i = a->numrow;
  KOSM_ASSERT(a, a->numblocks < a->maxnumblocks && col >= 0 && col < a->numcol && n >= 0 &&
                     a->nnz + n <= a->maxnnz && i < a->maxnumrow &&
                     a->rowstart[i] + a->rowcount[i] == a->numblocks);
  const int64_t b = a->numblocks++;
  ++a->rowcount[i];
  a->blockstart[b] = a->nnz;
  a->blockcount[b] = n;
  a->blockcol[b] = col;
  const int64_t dim = a->rowdim[i];
  for (int64_t t = 0; t < n; ++t) {
    const int64_t r = subi[t], c = subj[t];
    a->pos[a->nnz + t] = c * dim + r - c * (c + 1) / 2;
    a->val[a->nnz + t] = r == c ? values[t] : 2.0 * values[t];
    a->rowoffdiag[i] += r != c;
  }
  a->nnz += n;
}

void kosm_endrow(kosm *a) {
  KOSM_ASSERT(a, a->numrow < a->maxnumrow);
  densebuild(a, a->numrow);
  ++a->numrow;
}

int32_t kosm_getnumcol(const kosm *a) { return a->numcol; }
int32_t kosm_getnumrow(const kosm *a) { return a->numrow; }
int64_t kosm_getnumblocks(const kosm *a) { return a->numblocks; }
int64_t kosm_getnnz(const kosm *a) { return a->nnz; }
int32_t kosm_getrowdim(const kosm *a, int32_t i) {
  KOSM_ASSERT(a, i >= 0 && i < a->numrow);
  return a->rowdim[i];
}
int32_t kosm_getmaxrowdim(const kosm *a) {
  int32_t d = 0;
  for (int32_t i = 0; i < a->numrow; ++i)
    if (a->rowdim[i] > d) d = a->rowdim[i];
  return d;
}
int32_t kosm_getrownumblocks(const kosm *a, int32_t i) {
  KOSM_ASSERT(a, i >= 0 && i < a->numrow);
  return a->rowcount[i];
}
int32_t *kosm_getrowcounts(const kosm *a) { return a->rowcount; }
int64_t *kosm_getrowstarts(const kosm *a) { return a->rowstart; }
int32_t *kosm_getblockcols(const kosm *a) { return a->blockcol; }
int64_t *kosm_getblockstarts(const kosm *a) { return a->blockstart; }
int64_t *kosm_getblockcounts(const kosm *a) { return a->blockcount; }

// Block index of block k of row i, checked.
static int64_t blockof(const kosm *a, int32_t i, int32_t k) {
  KOSM_ASSERT(a, i >= 0 && i < a->numrow && k >= 0 && k < a->rowcount[i]);
  return a->rowstart[i] + k;
}

void kosm_decodepos(int32_t dim, int64_t p, int32_t *r, int32_t *c) {
  int64_t start = 0, col = 0;
  while (col < dim && p >= start + (dim - col)) start += dim - col, ++col;
  *c = static_cast<int32_t>(col);
  *r = static_cast<int32_t>(p - start + col);
}

void kosm_getblock(const kosm *a, int32_t i, int32_t k, int32_t *col, int64_t *count) {
  const int64_t b = blockof(a, i, k);
  *col = a->blockcol[b];
  *count = a->blockcount[b];
}

int32_t kosm_getblockdata(const kosm *a, int32_t i, int32_t k, int32_t *rows, int32_t *cols,
                          double *values) {
  const int64_t b = blockof(a, i, k);
  const int32_t dim = a->rowdim[i];
  for (int64_t t = 0; t < a->blockcount[b]; ++t) {
    const int64_t q = a->blockstart[b] + t;
    int32_t r, c;
    kosm_decodepos(dim, a->pos[q], &r, &c);
    rows[t] = r;
    cols[t] = c;
    if (values) values[t] = r == c ? a->val[q] : 0.5 * a->val[q];
  }
  return dim;
}

// ---------------------------------------------------------------- dense rows
//
// A row of small order whose blocks hold values at most of the places any of
// them touches also keeps those values as a dense array over the places.
// kosm_mul then adds whole strips of places per block and kosm_multrans
// forms the dots of a strip of blocks at once, with no index per entry and
// no call per block (the interior point's refinement makes these products
// tens of times an iteration on such rows).
//
// A place a block leaves out adds a zero product, which leaves a sum as it
// was unless the sum is a negative zero or the factor is not finite. So the
// dense loops keep the sparse loops' order and bits when no block holds a
// place twice, the places go in an order that holds every block's entries
// in their own order (for the dots; without one the dots stay sparse), the
// multipliers y_j alpha (kosm_mul) or the entries of X (kosm_multrans) are
// finite and no start value of kosm_mul is a negative zero (the dots start
// at +0); a call that fails a check takes the sparse loops.

namespace {

// Rows take a dense copy up to this packed size (the pool's passes start
// above it, so a dense row runs the same code at every thread count), while
// blocks x places stays within kDenseRatio times the entries and kDenseCap:
// rows a quarter full ran slower by their copies than by their entries (the
// copy's traffic), rows nearly full twice as fast.
constexpr int64_t kDenseMaxPacked = 16384;
constexpr int64_t kDenseRatio = 2;
constexpr int64_t kDenseCap = int64_t{1} << 18;
constexpr int64_t kStrip = 16;

const bool kAvx2 = sysenv_hasavx2();

int64_t roundstrip(int64_t n) { return (n + kStrip - 1) / kStrip * kStrip; }

// Four lanes of doubles (two SSE2 halves without AVX); every lane rounds as
// the scalar operation would.
typedef double lanes4 __attribute__((vector_size(32)));

// Unaligned loads and stores (by reference: a vector by value would change
// with the target's calling convention).
[[gnu::always_inline]] inline void load4(lanes4 &v, const double *p) {
  std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void store4(double *p, const lanes4 &v) {
  std::memcpy(p, &v, sizeof v);
}

// x[places] += sum_k (y_{col k} alpha) byblock[k], a strip of places at a
// time, each place taking the blocks in order (a zero multiplier is left
// out, as the sparse loop leaves it).
[[gnu::always_inline]] inline void denseaddbody(const kosmdense &d, int64_t nb, const int32_t *cols,
                                                const double *y, double alpha, double *x) {
  for (int64_t u0 = 0; u0 < d.numplace; u0 += kStrip) {
    const int64_t w = std::min<int64_t>(kStrip, d.numplace - u0);
    const int64_t *pl = d.places + u0;
    double t[kStrip];
    for (int64_t r = 0; r < kStrip; ++r) t[r] = r < w ? x[pl[r]] : 0.0;
    lanes4 a0, a1, a2, a3, b0, b1, b2, b3;
    load4(a0, t), load4(a1, t + 4), load4(a2, t + 8), load4(a3, t + 12);
    const double *v = d.byblock + u0;
    for (int64_t k = 0; k < nb; ++k, v += d.placestride) {
      const double s = y[cols[k]] * alpha;
      if (s == 0.0) continue;
      const lanes4 sv = {s, s, s, s};
      load4(b0, v), load4(b1, v + 4), load4(b2, v + 8), load4(b3, v + 12);
      a0 = a0 + b0 * sv;
      a1 = a1 + b1 * sv;
      a2 = a2 + b2 * sv;
      a3 = a3 + b3 * sv;
    }
    store4(t, a0), store4(t + 4, a1), store4(t + 8, a2), store4(t + 12, a3);
    for (int64_t r = 0; r < w; ++r) x[pl[r]] = t[r];
  }
}

[[gnu::target("avx2")]] void denseaddavx2(const kosmdense &d, int64_t nb, const int32_t *cols,
                                          const double *y, double alpha, double *x) {
  denseaddbody(d, nb, cols, y, alpha, x);
}

void denseaddplain(const kosmdense &d, int64_t nb, const int32_t *cols, const double *y,
                   double alpha, double *x) {
  denseaddbody(d, nb, cols, y, alpha, x);
}

// y_{col k} = <block k, X> alpha + y_{col k} for a strip of blocks at a
// time, each dot summing over the places in order from +0; the updates go
// in block order.
[[gnu::always_inline]] inline void densedotbody(const kosmdense &d, int64_t nb, const int32_t *cols,
                                                const double *x, double alpha, double *y) {
  for (int64_t k0 = 0; k0 < nb; k0 += kStrip) {
    lanes4 a0 = {}, a1 = {}, a2 = {}, a3 = {}, b0, b1, b2, b3;
    const double *v = d.byplace + k0;
    for (int64_t u = 0; u < d.numplace; ++u, v += d.blockstride) {
      const double xu = x[d.places[u]];
      const lanes4 xv = {xu, xu, xu, xu};
      load4(b0, v), load4(b1, v + 4), load4(b2, v + 8), load4(b3, v + 12);
      a0 = a0 + b0 * xv;
      a1 = a1 + b1 * xv;
      a2 = a2 + b2 * xv;
      a3 = a3 + b3 * xv;
    }
    double t[kStrip];
    store4(t, a0), store4(t + 4, a1), store4(t + 8, a2), store4(t + 12, a3);
    const int64_t w = std::min<int64_t>(kStrip, nb - k0);
    for (int64_t r = 0; r < w; ++r) y[cols[k0 + r]] = t[r] * alpha + y[cols[k0 + r]];
  }
}

[[gnu::target("avx2")]] void densedotavx2(const kosmdense &d, int64_t nb, const int32_t *cols,
                                          const double *x, double alpha, double *y) {
  densedotbody(d, nb, cols, x, alpha, y);
}

void densedotplain(const kosmdense &d, int64_t nb, const int32_t *cols, const double *x,
                   double alpha, double *y) {
  densedotbody(d, nb, cols, x, alpha, y);
}

// Row i's X_i += alpha sum_j y_j block(i, j) by its dense copy; false (X_i
// untouched) when the copy could round differently from the entries.
bool denseadd(const kosm *a, int32_t i, double *x, const double *y, double alpha) {
  const kosmdense &d = a->dense[i];
  if (d.numplace == 0) return false;
  const int64_t nb = a->rowcount[i];
  const int32_t *cols = a->blockcol + a->rowstart[i];
  for (int64_t k = 0; k < nb; ++k)
    if (!std::isfinite(y[cols[k]] * alpha)) return false;
  for (int64_t u = 0; u < d.numplace; ++u) {
    const double v = x[d.places[u]];
    if (v == 0.0 && std::signbit(v)) return false;
  }
  (kAvx2 ? denseaddavx2 : denseaddplain)(d, nb, cols, y, alpha, x);
  return true;
}

// Row i's dots by its dense copy (alpha times each added to its y); false
// (y untouched) when they could round differently from the entries'.
bool densedot(const kosm *a, int32_t i, const double *x, double alpha, double *y) {
  const kosmdense &d = a->dense[i];
  if (d.numplace == 0 || !d.byplace) return false;
  for (int64_t u = 0; u < d.numplace; ++u)
    if (!std::isfinite(x[d.places[u]])) return false;
  (kAvx2 ? densedotavx2 : densedotplain)(d, a->rowcount[i], a->blockcol + a->rowstart[i], x,
                                         alpha, y);
  return true;
}

}  // namespace

static void densedrop(kosm *a, int32_t i) {
  kosmdense &d = a->dense[i];
  sysenv_free(a->sys, kSrc, __LINE__, d.buf);
  a->densespare += d.len;
  d = kosmdense{};
}

// The values of row i into its dense copy (after a build or a scaling).
static void densefill(kosm *a, int32_t i) {
  kosmdense &d = a->dense[i];
  if (d.numplace == 0) return;
  const int64_t nb = a->rowcount[i];
  std::fill(d.byblock, d.byblock + nb * d.placestride, 0.0);
  if (d.byplace) std::fill(d.byplace, d.byplace + int64_t{d.numplace} * d.blockstride, 0.0);
  int64_t t = 0;
  for (int64_t k = 0; k < nb; ++k) {
    const int64_t b = a->rowstart[i] + k;
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q, ++t) {
      const int64_t u = d.where[t];
      d.byblock[k * d.placestride + u] = a->val[q];
      if (d.byplace) d.byplace[u * d.blockstride + k] = a->val[q];
    }
  }
}

// Row i's dense copy, when the row is small and its blocks fill enough of
// their places; none when memory runs short (the products stay sparse).
// The places go in an order that holds every block's entries in their own
// order, so that the dense dots sum as the sparse ones; without such an
// order (two blocks list two places both ways) the dots stay sparse.
static void densebuild(kosm *a, int32_t i) {
  densedrop(a, i);
  const int64_t nb = a->rowcount[i];
  if (nb < 1 || kosm_packedsize(a->rowdim[i]) > kDenseMaxPacked) return;
  int64_t nnz = 0, most = 0;
  for (int64_t b = a->rowstart[i], e = b + nb; b < e; ++b) {
    nnz += a->blockcount[b];
    most = std::max(most, a->blockcount[b]);
  }
  // The places are at least the longest block's.
  if (nnz == 0 || nb * most > kDenseRatio * nnz || nb * most > kDenseCap) return;
  sysenv *sys = a->sys;
  const auto n = static_cast<size_t>(nnz);
  // sorted: the places by position; id: each entry's place among them.
  int64_t *sorted = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, n);
  int64_t *id = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, n);
  int64_t *seen = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, n);
  int64_t *next = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, 2 * n + 1);
  int64_t *order = sysenv_callocn<int64_t>(sys, kSrc, __LINE__, 2 * n);
  auto done = [&] {
    for (int64_t *p : {sorted, id, seen, next, order}) sysenv_free(sys, kSrc, __LINE__, p);
  };
  if (!sorted || !id || !seen || !next || !order) return done();
  int64_t t = 0;
  for (int64_t b = a->rowstart[i], e = b + nb; b < e; ++b)
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q)
      sorted[t++] = a->pos[q];
  std::sort(sorted, sorted + nnz);
  const int64_t np = std::unique(sorted, sorted + nnz) - sorted;
  if (nb * np > kDenseRatio * nnz || nb * np > kDenseCap) return done();
  // A block holding a place twice adds two products there: sparse.
  t = 0;
  for (int64_t b = a->rowstart[i], e = b + nb; b < e; ++b)
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q, ++t) {
      id[t] = std::lower_bound(sorted, sorted + np, a->pos[q]) - sorted;
      if (seen[id[t]] == b + 1) return done();
      seen[id[t]] = b + 1;
    }
  // The order: each block's consecutive places as edges (listed by their
  // first place in next), taken place by place once nothing precedes them.
  int64_t *start = next, *edge = next + np + 1, *indeg = seen, *ready = order + n;
  std::fill(start, start + np + 1, 0);
  std::fill(indeg, indeg + np, 0);
  auto edges = [&](auto &&f) {
    int64_t t0 = 0;
    for (int64_t b = a->rowstart[i], e = b + nb; b < e; ++b) {
      for (int64_t k = 1; k < a->blockcount[b]; ++k) f(id[t0 + k - 1], id[t0 + k]);
      t0 += a->blockcount[b];
    }
  };
  edges([&](int64_t u, int64_t v) { ++start[u + 1], ++indeg[v]; });
  for (int64_t u = 0; u < np; ++u) start[u + 1] += start[u];
  edges([&](int64_t u, int64_t v) { edge[start[u]++] = v; });
  for (int64_t u = np; u > 0; --u) start[u] = start[u - 1];
  start[0] = 0;
  // ready: a heap of the places nothing precedes any more, smallest first.
  int64_t nready = 0, nord = 0;
  const auto later = [](int64_t u, int64_t v) { return u > v; };
  for (int64_t u = 0; u < np; ++u)
    if (indeg[u] == 0) ready[nready++] = u;
  while (nready > 0) {
    std::pop_heap(ready, ready + nready--, later);
    const int64_t u = ready[nready];
    order[nord++] = u;
    for (int64_t e = start[u]; e < start[u + 1]; ++e)
      if (--indeg[edge[e]] == 0) {
        ready[nready++] = edge[e];
        std::push_heap(ready, ready + nready, later);
      }
  }
  const bool ordered = nord == np;
  if (!ordered)
    for (int64_t u = 0; u < np; ++u) order[u] = u;
  // rank (in seen): each place's number in the order.
  int64_t *rank = seen;
  for (int64_t u = 0; u < np; ++u) rank[order[u]] = u;
  const int64_t ps = roundstrip(np), bs = ordered ? roundstrip(nb) : 0;
  const int64_t len = nb * ps + np * bs + np + (nnz + 1) / 2;
  if (len > a->densespare) return done();
  kosmdense &d = a->dense[i];
  d.buf = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(len));
  if (d.buf) {
    d.len = len;
    a->densespare -= len;
    d.numplace = static_cast<int32_t>(np);
    d.placestride = static_cast<int32_t>(ps);
    d.blockstride = static_cast<int32_t>(bs);
    d.byblock = d.buf;
    d.byplace = bs ? d.buf + nb * ps : nullptr;
    d.places = reinterpret_cast<int64_t *>(d.buf + nb * ps + np * bs);
    d.where = reinterpret_cast<int32_t *>(d.buf + nb * ps + np * bs + np);
    for (int64_t u = 0; u < np; ++u) d.places[u] = sorted[order[u]];
    for (t = 0; t < nnz; ++t) d.where[t] = static_cast<int32_t>(rank[id[t]]);
    densefill(a, i);
  }
  done();
}

// ---------------------------------------------------------------- products

namespace {

// One block's dot: a running sum over its entries in order, from +0.
inline double blockdot(const kosm *a, int64_t b, const double *x) {
  const int64_t *pos = a->pos + a->blockstart[b];
  const double *val = a->val + a->blockstart[b];
  double d = 0.0;
  for (int64_t t = 0, n = a->blockcount[b]; t < n; ++t) d = d + val[t] * x[pos[t]];
  return d;
}

// The dots of blocks [b, e) of one row, alpha times each added to its y in
// block order. Four blocks go in step, each its own running sum over its
// entries in order (the sums of a block are one chain of dependent
// additions; four of them overlap).
void sparsedots(const kosm *a, int64_t b, int64_t e, const double *x, double alpha, double *y) {
  for (; b + 4 <= e; b += 4) {
    const int64_t *p[4];
    const double *v[4];
    int64_t n[4];
    for (int32_t r = 0; r < 4; ++r) {
      p[r] = a->pos + a->blockstart[b + r];
      v[r] = a->val + a->blockstart[b + r];
      n[r] = a->blockcount[b + r];
    }
    const int64_t m = std::min(std::min(n[0], n[1]), std::min(n[2], n[3]));
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int64_t t = 0; t < m; ++t) {
      s0 = s0 + v[0][t] * x[p[0][t]];
      s1 = s1 + v[1][t] * x[p[1][t]];
      s2 = s2 + v[2][t] * x[p[2][t]];
      s3 = s3 + v[3][t] * x[p[3][t]];
    }
    for (int64_t t = m; t < n[0]; ++t) s0 = s0 + v[0][t] * x[p[0][t]];
    for (int64_t t = m; t < n[1]; ++t) s1 = s1 + v[1][t] * x[p[1][t]];
    for (int64_t t = m; t < n[2]; ++t) s2 = s2 + v[2][t] * x[p[2][t]];
    for (int64_t t = m; t < n[3]; ++t) s3 = s3 + v[3][t] * x[p[3][t]];
    const double s[4] = {s0, s1, s2, s3};
    for (int32_t r = 0; r < 4; ++r) {
      const int32_t c = a->blockcol[b + r];
      y[c] = s[r] * alpha + y[c];
    }
  }
  for (; b < e; ++b) y[a->blockcol[b]] = blockdot(a, b, x) * alpha + y[a->blockcol[b]];
}

}  // namespace

void kosm_multrans(const kosm *a, double *y, const double *x, double beta, double alpha) {
  mathenv_scal32(a->numcol, y, 1, beta);
  for (int32_t i = 0; i < a->numrow; ++i) {
    if (!densedot(a, i, x, alpha, y))
      sparsedots(a, a->rowstart[i], a->rowstart[i] + a->rowcount[i], x, alpha, y);
    x += kosm_packedsize(a->rowdim[i]);
  }
}

// Multiplies the off-diagonal elements of a packed matrix by f.
static void scaleoffdiag(int32_t dim, double *x, double f) {
  for (int64_t c = 0, start = 0; c < dim; start += dim - c, ++c)
    for (int64_t t = 1; t < dim - c; ++t) x[start + t] *= f;
}

namespace {

// X_i += alpha sum_j y_j block(i, j), the off-diagonal values doubled.
void addblocks(const kosm *a, int32_t i, double *x, const double *y, double alpha) {
  if (denseadd(a, i, x, y, alpha)) return;
  for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b) {
    const double s = y[a->blockcol[b]] * alpha;
    if (s == 0.0) continue;
    const int64_t *pos = a->pos + a->blockstart[b];
    const double *val = a->val + a->blockstart[b];
    for (int64_t t = 0, n = a->blockcount[b]; t < n; ++t) x[pos[t]] += s * val[t];
  }
}

// Row i of kosm_mul into its packed block x.
void mulrow(const kosm *a, int32_t i, double *x, const double *y, double beta, double alpha) {
  const int32_t dim = a->rowdim[i];
  // The off-diagonal entries of X_i are doubled while the doubled values
  // are added, then halved back. A row with entries on the diagonal only
  // adds nothing there, and doubling and halving give each entry back
  // (beta X_i, or zero): its two passes are left out.
  const bool offdiag = a->rowoffdiag[i] > 0;
  if (beta == 0.0 || std::isnan(beta)) {
    mathenv_zero(kosm_packedsize(dim), x, 1);
  } else {
    mathenv_scal(kosm_packedsize(dim), x, 1, beta);
    if (offdiag) scaleoffdiag(dim, x, 2.0);
  }
  addblocks(a, i, x, y, alpha);
  if (offdiag) scaleoffdiag(dim, x, 0.5);
}

// The passes over a row's packed block in pieces of at least kPieceLen
// places on the pool (each place written by one piece).
constexpr int64_t kPieceLen = 16384;
constexpr int32_t kMaxPieces = 64;

struct passrec {
  double *x;
  int64_t dim, n, pl;
  int32_t zero;         // zero the places; else scale them by beta
  double beta, offdiag;  // offdiag: factor of the off-diagonal places (1: none)
};

void passrange(int64_t lo, int64_t hi, void *user) {
  const auto *r = static_cast<const passrec *>(user);
  for (int64_t p = lo; p < hi; ++p) {
    const int64_t q0 = p * r->pl, q1 = std::min(r->n, q0 + r->pl);
    double *x = r->x;
    if (r->zero) {
      std::fill(x + q0, x + q1, 0.0);
      continue;
    }
    if (r->beta != 1.0)
      for (int64_t q = q0; q < q1; ++q) x[q] *= r->beta;
    if (r->offdiag == 1.0) continue;
    kosm_packedwalk(
        r->dim, q0, q1, [](int64_t) {},
        [&](int64_t b, int64_t e) {
          for (int64_t q = b; q < e; ++q) x[q] *= r->offdiag;
        });
  }
}

// One pass over the packed block x of order dim: zero it, or scale it by
// beta and its off-diagonal places by offdiag, the same values as the plain
// passes.
void rowpass(cottont *pool, int32_t nthreads, int32_t dim, double *x, int32_t zero, double beta,
             double offdiag) {
  const int64_t n = kosm_packedsize(dim);
  const auto np =
      static_cast<int32_t>(std::min<int64_t>(kMaxPieces, (n + kPieceLen - 1) / kPieceLen));
  const passrec r{x, dim, n, (n + np - 1) / np, zero, beta, offdiag};
  cotton_parallelrange_i64(pool, 0, np, 1, mathenvcpu_splitlevels(pool, nthreads) + 1, passrange,
                           const_cast<passrec *>(&r));
}

}  // namespace

void kosm_mulpar(const kosm *a, cottont *pool, int32_t nthreads, double *x, const double *y,
                 double beta, double alpha) {
  for (int32_t i = 0; i < a->numrow; ++i) {
    const int32_t dim = a->rowdim[i];
    const int64_t n = kosm_packedsize(dim);
    if (!pool || nthreads < 2 || n <= kPieceLen) {
      mulrow(a, i, x, y, beta, alpha);
      x += n;
      continue;
    }
    const bool offdiag = a->rowoffdiag[i] > 0;
    if (beta == 0.0 || std::isnan(beta))
      rowpass(pool, nthreads, dim, x, 1, 0.0, 1.0);
    else if (beta != 1.0 || offdiag)
      rowpass(pool, nthreads, dim, x, 0, beta, offdiag ? 2.0 : 1.0);
    addblocks(a, i, x, y, alpha);
    if (offdiag) rowpass(pool, nthreads, dim, x, 0, 1.0, 0.5);
    x += n;
  }
}

void kosm_mul(const kosm *a, double *x, const double *y, double beta, double alpha) {
  for (int32_t i = 0; i < a->numrow; ++i) {
    mulrow(a, i, x, y, beta, alpha);
    x += kosm_packedsize(a->rowdim[i]);
  }
}

double kosm_blockdot(const kosm *a, mathenv *, int32_t i, int32_t k, const double *x) {
  const int64_t b = blockof(a, i, k);
  const int64_t s = a->blockstart[b];
  return mathenv_doti(a->blockcount[b], a->val + s, a->pos + s, x);
}

void kosm_scale(kosm *a, double alpha) {
  if (!a) return;
  for (int64_t b = 0; b < a->numblocks; ++b)
    mathenv_scal(a->blockcount[b], a->val + a->blockstart[b], 1, alpha);
  for (int32_t i = 0; i < a->numrow; ++i) densefill(a, i);
}

void kosm_scalecols(kosm *a, const double *s) {
  if (!a) return;
  for (int64_t b = 0; b < a->numblocks; ++b)
    mathenv_scal(a->blockcount[b], a->val + a->blockstart[b], 1, s[a->blockcol[b]]);
  for (int32_t i = 0; i < a->numrow; ++i) densefill(a, i);
}

void kosm_scalerow(kosm *a, int32_t i, const double *s) {
  if (!a) return;
  KOSM_ASSERT(a, i >= 0 && i < a->numrow);
  const int32_t dim = a->rowdim[i];
  for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b)
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
      int32_t r, c;
      kosm_decodepos(dim, a->pos[q], &r, &c);
      a->val[q] = s[c] * s[r] * a->val[q];
    }
  densefill(a, i);
}

// Absolute value of an entry as given.
static double givenabs(const kosm *a, int32_t dim, int64_t q) {
  int32_t r, c;
  kosm_decodepos(dim, a->pos[q], &r, &c);
  return std::fabs(r == c ? a->val[q] : 0.5 * a->val[q]);
}

double kosm_colmaxabs(const kosm *a, int32_t col) {
  KOSM_ASSERT(a, col >= 0 && col < a->numcol);
  double m = 0.0;
  for (int32_t i = 0; i < a->numrow; ++i)
    for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b) {
      if (a->blockcol[b] != col) continue;
      for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
        const double v = givenabs(a, a->rowdim[i], q);
        if (v > m) m = v;
      }
    }
  return m;
}

void kosm_colabsrange(const kosm *a, double *minabs, double *maxabs) {
  if (!a) return;
  mathenv_fill(a->numcol, minabs, 1, -1.0);
  mathenv_zero(a->numcol, maxabs, 1);
  for (int32_t i = 0; i < a->numrow; ++i)
    for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b) {
      const int32_t j = a->blockcol[b];
      for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
        const double v = givenabs(a, a->rowdim[i], q);
        if (minabs[j] == -1.0 || v < minabs[j]) minabs[j] = v;
        if (v > maxabs[j]) maxabs[j] = v;
      }
    }
}

void kosm_rowdiagmax(const kosm *a, int32_t i, int32_t *count, int32_t *list, double *d,
                     uint32_t *bits) {
  *count = 0;
  if (!a) return;
  KOSM_ASSERT(a, i >= 0 && i < a->numrow);
  const int32_t dim = a->rowdim[i];
  mathenv_fill(dim, d, 1, 1.0);
  auto touch = [&](int32_t x) {
    if (!bitvec_test(bits, x)) bitvec_setbit(bits, x), list[(*count)++] = x;
  };
  for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b)
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
      int32_t r, c;
      kosm_decodepos(dim, a->pos[q], &r, &c);
      touch(r);
      touch(c);
      if (r == c && std::fabs(a->val[q]) > d[c]) d[c] = std::fabs(a->val[q]);
    }
  bitvec_clearidx_i32(*count, bits, list);
}

int32_t kosm_rowuntouched(const kosm *a, int32_t i, int64_t workpos, int64_t worksize,
                          int32_t *work) {
  if (!a) return 0;
  KOSM_ASSERT(a, i >= 0 && i < a->numrow);
  const int32_t dim = a->rowdim[i];
  KOSM_ASSERT(a, workpos >= 0 && workpos + 2 * static_cast<int64_t>(dim) <= worksize);
  int32_t *list = work + workpos, *mark = list + dim;
  for (int32_t t = 0; t < dim; ++t) mark[t] = 0;
  int32_t n = 0;
  for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b)
    for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
      int32_t r, c;
      kosm_decodepos(dim, a->pos[q], &r, &c);
      KOSM_ASSERT(a, r >= c);
      if (!mark[r]) mark[r] = 1, list[n++] = r;
      if (!mark[c]) mark[c] = 1, list[n++] = c;
    }
  KOSM_ASSERT(a, dim - n >= 0);
  return dim - n;
}

// ---------------------------------------------------------------- structure utilities

void kosm_markpattern(const kosm *a, int32_t i, int32_t k, int32_t *counts, int64_t *n,
                      int32_t *rows, int32_t *cols) {
  const int64_t b = blockof(a, i, k);
  KOSM_ASSERT(a, n != nullptr || (rows != nullptr && cols != nullptr));
  const int32_t dim = a->rowdim[i];
  for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
    const int64_t p = a->pos[q];
    if (counts[p] == 0) {
      if (rows && cols) {
        int32_t r, c;
        kosm_decodepos(dim, p, &r, &c);
        rows[*n] = r;
        cols[*n] = c;
      }
      ++*n;
    }
    ++counts[p];
  }
}

void kosm_unmarkpattern(const kosm *a, int32_t i, int32_t k, int32_t *counts) {
  const int64_t b = blockof(a, i, k);
  for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) counts[a->pos[q]] = 0;
}

int32_t kosm_colindex(const kosm *a, int64_t *colptr, int32_t *counts, int32_t *rowof,
                      int64_t *starts, int64_t *lens) {
  for (int64_t b = 0; b < a->numblocks; ++b) ++counts[a->blockcol[b]];
  int64_t s = 0;
  for (int32_t j = 0; j < a->numcol; ++j) {
    colptr[j] = s;
    s += counts[j];
    counts[j] = 0;
  }
  for (int32_t i = 0; i < a->numrow; ++i)
    for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b) {
      const int32_t j = a->blockcol[b];
      const int64_t t = colptr[j] + counts[j]++;
      rowof[t] = i;
      starts[t] = a->blockstart[b];
      lens[t] = a->blockcount[b];
    }
  return 1;
}

void kosm_reorderblocks(kosm *a, const int64_t *colptr, const int32_t *counts,
                        const int32_t *rowof, const int64_t *starts, const int64_t *lens,
                        int32_t renumber, const int32_t *order) {
  for (int32_t i = 0; i < a->numrow; ++i) a->rowcount[i] = 0;
  for (int32_t k = 0; k < a->numcol; ++k) {
    const int32_t j = order[k];
    KOSM_ASSERT(a, j >= 0 && j < a->numcol);
    for (int64_t s = colptr[j], e = s + counts[j]; s < e; ++s) {
      const int32_t r = rowof[s];
      const int64_t b = a->rowstart[r] + a->rowcount[r]++;
      a->blockcol[b] = renumber ? k : j;
      a->blockstart[b] = starts[s];
      a->blockcount[b] = lens[s];
    }
  }
  for (int32_t i = 0; i < a->numrow; ++i) densebuild(a, i);
}

void kosm_getblockcolumns(const kosm *a, int32_t i, int32_t k, const int32_t *perm, int32_t *col,
                          int32_t *dim, int32_t *count, int32_t *list, int64_t *colptr,
                          int32_t *counts, int32_t *rowidx, double *values, int64_t workpos,
                          int64_t worksize, int32_t *mark) {
  const int64_t b = blockof(a, i, k);
  *count = 0;
  *col = a->blockcol[b];
  *dim = a->rowdim[i];
  const int32_t d = *dim;
  sysenv_checkspace(a->sys, kSrc, __LINE__, static_cast<uint64_t>(d > 0 ? d : 0),
                    static_cast<uint64_t>(worksize - workpos));
  if (d <= 0) return;
  KOSM_ASSERT(a, !perm || values);
  int32_t *m = mark + workpos;
  auto keyrow = [&](int64_t q, int32_t *key, int32_t *row) {
    int32_t r, c;
    kosm_decodepos(d, a->pos[q], &r, &c);
    if (perm) {
      const int32_t pr = perm[r], pc = perm[c];
      *key = pr < pc ? pr : pc;
      *row = pr < pc ? pc : pr;
    } else {
      *key = c;
      *row = r;
    }
  };
  const int64_t s0 = a->blockstart[b], s1 = s0 + a->blockcount[b];
  for (int64_t q = s0; q < s1; ++q) {
    int32_t key, row;
    keyrow(q, &key, &row);
    if (m[key] == 0) {
      m[key] = ++*count;
      list[*count - 1] = key;
      counts[*count - 1] = 1;
    } else {
      ++counts[m[key] - 1];
    }
  }
  int64_t s = 0;
  for (int32_t g = 0; g < *count; ++g) {
    colptr[g] = s;
    s += counts[g];
    counts[g] = 0;
  }
  for (int64_t q = s0; q < s1; ++q) {
    int32_t key, row;
    keyrow(q, &key, &row);
    const int32_t g = m[key] - 1;
    if (!perm && !values) KOSM_ASSERT(a, g < *count);
    const int64_t slot = colptr[g] + counts[g]++;
    rowidx[slot] = row;
    if (values) values[slot] = a->val[q];
  }
  for (int32_t g = 0; g < *count; ++g) m[list[g]] = 0;
}

void kosm_getblockcsc(const kosm *a, int32_t i, int32_t k, int32_t *col, int32_t *dim,
                      int64_t *colptr, int32_t *counts, int32_t *rowidx, double *values) {
  const int64_t b = blockof(a, i, k);
  *col = a->blockcol[b];
  *dim = a->rowdim[i];
  const int32_t d = *dim;
  if (d <= 0) return;
  for (int32_t c = 0; c < d; ++c) counts[c] = 0;
  const int64_t s0 = a->blockstart[b], s1 = s0 + a->blockcount[b];
  for (int64_t q = s0; q < s1; ++q) {
    int32_t r, c;
    kosm_decodepos(d, a->pos[q], &r, &c);
    ++counts[c];
  }
  int64_t s = 0;
  for (int32_t c = 0; c < d; ++c) {
    colptr[c] = s;
    s += counts[c];
    counts[c] = 0;
  }
  for (int64_t q = s0; q < s1; ++q) {
    int32_t r, c;
    kosm_decodepos(d, a->pos[q], &r, &c);
    const int64_t slot = colptr[c] + counts[c]++;
    rowidx[slot] = r;
    if (values) values[slot] = a->val[q];
  }
}

void kosm_listblockcols(const kosm *a, int32_t i, int32_t k, int32_t *col, int32_t *count,
                        int32_t *list, int64_t workpos, int64_t worksize, int32_t *mark) {
  const int64_t b = blockof(a, i, k);
  const int32_t d = a->rowdim[i];
  sysenv_checkspace(a->sys, kSrc, __LINE__, static_cast<uint64_t>(d > 0 ? d : 0),
                    static_cast<uint64_t>(worksize - workpos));
  *col = a->blockcol[b];
  *count = 0;
  int32_t *m = mark + workpos;
  for (int64_t q = a->blockstart[b], qe = q + a->blockcount[b]; q < qe; ++q) {
    int32_t r, c;
    kosm_decodepos(d, a->pos[q], &r, &c);
    if (!m[c]) m[c] = 1, list[(*count)++] = c;
  }
  for (int32_t t = 0; t < *count; ++t) m[list[t]] = 0;
}

// ---------------------------------------------------------------- dumps

void kosm_print(const kosm *a, const char *name) {
  sysenv_printf(a->sys, "%s numrow: %d numcol: %d\n", name, a->numcol, a->numrow);
  for (int32_t i = 0; i < a->numrow; ++i)
    for (int64_t b = a->rowstart[i], e = b + a->rowcount[i]; b < e; ++b) {
      sysenv_printf(a->sys, "[row=%d,col=%d]\n", a->blockcol[b], i);
      depri_printvec_i64(a->sys, nullptr, a->blockcount[b], a->pos + a->blockstart[b]);
      depri_printvec_f64(a->sys, nullptr, a->blockcount[b], a->val + a->blockstart[b]);
    }
}

// One index list of a MATLAB block: per entry its first index, and the second
// where the entry is off-diagonal.
static int32_t writeindices(sysfile *f, int64_t n, const int32_t *x, const int32_t *y) {
  int32_t st = 0;
  for (int64_t t = 0; t < n && !st; ++t) {
    const int32_t u = x[t] + 1, v = y[t] + 1;
    const bool off = x[t] != y[t];
    if (t + 1 < n) {
      st = sysfile_printf(f, "%d,", u);
      if (!st && off) st = sysfile_printf(f, "%d,", v);
      if (!st) st = sysfile_printf(f, "... \n");
    } else if (off) {
      st = sysfile_printf(f, "%d,", u);
      if (!st) st = sysfile_printf(f, "%d", v);
    } else {
      st = sysfile_printf(f, "%d", u);
    }
  }
  return st;
}

int32_t kosm_writematlab(const kosm *a, sysfile *file, const char *name) {
  sysenv *sys = a->sys;
  int32_t st = sysfile_printf(file, "clear %s\n", name);
  if (!st) st = sysfile_printf(file, "%s.e = cell(%d,%d);\n", name, a->numcol, a->numrow);
  for (int32_t i = 0; i < a->numrow && !st; ++i)
    for (int32_t k = 0; k < a->rowcount[i] && !st; ++k) {
      const int64_t b = a->rowstart[i] + k;
      const int64_t n = a->blockcount[b];
      int32_t *r = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
      int32_t *c = sysenv_callocn<int32_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
      double *v = sysenv_callocn<double>(sys, kSrc, __LINE__, static_cast<size_t>(n));
      if (n > 0 && (!r || !c || !v)) {
        st = SYSFILE_NOMEM;
      } else {
        kosm_getblockdata(a, i, k, r, c, v);
        st = sysfile_printf(file, "%s.e(%d,%d) = {sparse(...\n", name, a->blockcol[b] + 1, i + 1);
        if (!st) st = sysfile_printf(file, "[");
        if (n == 0) {
          if (!st) st = sysfile_printf(file, "], ... \n[");
          if (!st) st = sysfile_printf(file, "], ...\n[");
        } else {
          if (!st) st = writeindices(file, n, r, c);
          if (!st) st = sysfile_printf(file, "], ... \n[");
          if (!st) st = writeindices(file, n, c, r);
          if (!st) st = sysfile_printf(file, "], ...\n[");
          for (int64_t t = 0; t < n && !st; ++t) {
            const bool off = r[t] != c[t];
            if (t + 1 < n) {
              st = sysfile_printf(file, "%e,", v[t]);
              if (!st && off) st = sysfile_printf(file, "%e,", v[t]);
              if (!st) st = sysfile_printf(file, "... \n");
            } else if (off) {
              st = sysfile_printf(file, "%e,", v[t]);
              if (!st) st = sysfile_printf(file, "%e", v[t]);
            } else {
              st = sysfile_printf(file, "%e", v[t]);
            }
          }
        }
        if (!st) st = sysfile_printf(file, "], ...\n");
        if (!st) st = sysfile_printf(file, "%d,%d)}", a->rowdim[i], a->rowdim[i]);
        if (!st) st = sysfile_printf(file, ";\n");
      }
      sysenv_free(sys, kSrc, __LINE__, r);
      sysenv_free(sys, kSrc, __LINE__, c);
      sysenv_free(sys, kSrc, __LINE__, v);
    }
  return st == 0;
}

int32_t kosm_writebinary(const kosm *a, sysfile *file) {
  int32_t st = 0;
  auto put = [&](const void *data, uint64_t size, int64_t count) {
    if (count > 0) sysfile_write(file, data, size, static_cast<uint64_t>(count), &st);
  };
  put(&a->numcol, 4, 1);
  put(&a->numrow, 4, 1);
  put(&a->numblocks, 8, 1);
  put(a->rowstart, 8, a->numrow);
  put(a->rowcount, 4, a->numrow);
  put(a->blockcol, 4, a->numblocks);
  put(a->blockstart, 8, a->numblocks);
  put(a->blockcount, 8, a->numblocks);
  put(&a->nnz, 8, 1);
  put(a->pos, 8, a->nnz);
  put(a->val, 8, a->nnz);
  put(a->rowdim, 4, a->numrow);
  return st == 0;
}
