#include "homo/ipfacbarschur.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "cpub/bufenv.h"
#include "cpub/cotton.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "homo/ipfac.h"
#include "math/kosm.h"
#include "math/mathenv.h"
#include "math/spchol.h"

namespace {

const char *const kSrc = "src/homo/ipfacbarschur";

// Clocks of the phase (ptime / pcount slots).
enum { kClockAll = 1, kClockBlock = 2, kClockExpand = 3, kClockSingle = 4, kClockSparse = 7,
       kClockSparseDot = 13, kClockDense = 14, kClockDenseDot = 20, kClockPush = 24 };

inline int64_t lowpos(int64_t a, int64_t b) {  // row-major lower triangle, a >= b
  return a * (a + 1) / 2 + b;
}

template <typename T>
T *take(bufenv *pool, int64_t n) {
  return static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, pool, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}
template <typename T>
void give(bufenv *pool, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, pool, &p);
  p = nullptr;
}

struct parclock {
  ipfac *f;
  int32_t k;
  int64_t start;
  parclock(ipfac *ff, int32_t kk) : f(ff), k(kk), start(ff->iparam[2] > 0 ? nsclock_now() : 0) {}
  ~parclock() {
    if (f->iparam[2] <= 0) return;
    nsclock_atomicaccum(&f->ptime[k], start);
    std::atomic_ref<int64_t>(f->pcount[k]).fetch_add(1);
  }
};

// Where the entries of a row's Schur block go: into the packed block R (row
// major lower triangle over the row's blocks), or, with R null, added
// straight into the factor's storage at the places of the blocks' factor
// positions. Each pair of blocks of a row meets one entry of the factor
// once, so the sums there are those a push of the finished block makes.
struct sink {
  double *R = nullptr;
  const int64_t *posof = nullptr;  // factor position of each block of the row
  const int32_t *width = nullptr, *nrows = nullptr, *colpanel = nullptr, *subs = nullptr;
  const int64_t *substart = nullptr, *valstart = nullptr;
  double *values = nullptr;
  void put(int32_t a, int32_t b, double v) const {
    if (R) {
      R[lowpos(std::max(a, b), std::min(a, b))] = v;
      return;
    }
    const int64_t x = posof[a], y = posof[b];
    const auto pr = static_cast<int32_t>(std::max(x, y)), pc = static_cast<int32_t>(std::min(x, y));
    const int32_t P = colpanel[pc];
    const int32_t *sub = subs + substart[P], len = nrows[P];
    // A panel whose rows run on without a gap is found by arithmetic.
    const int64_t t = sub[len - 1] - sub[0] == len - 1
                          ? pr - sub[0]
                          : std::lower_bound(sub + (pc - sub[0]), sub + len, pr) - sub;
    values[valstart[P] + t * width[P] - sub[0] + pc] += v;
  }
};

// The entries (a, b) of one row a of a row's Schur block for many b. On the
// factor, the entries with pos(b) <= pos(a) lie in row pos(a) of the panels
// they meet, so that row's place in a panel is found once per panel met;
// the others lie in column pos(a), in one panel whose layout is read once.
// Every entry gets the same single addition as through sink::put.
struct rowcursor {
  const sink *s = nullptr;
  int32_t a = 0;
  int64_t x = 0;
  int32_t rowpanel = -1;
  double *row = nullptr;  // row x of panel rowpanel, indexed by the factor column
  const int32_t *csub = nullptr;  // column x's panel
  int32_t clen = 0;
  bool crun = false;
  double *cbase = nullptr;
  int64_t cwidth = 0;
  rowcursor() = default;
  rowcursor(const sink &out, int32_t aa) { start(out, aa); }
  void start(const sink &out, int32_t aa) {
    s = &out;
    a = aa;
    x = s->R ? 0 : s->posof[a];
    rowpanel = -1;
    cbase = nullptr;
  }
  void put(int32_t b, double v) {
    if (s->R) {
      s->R[lowpos(std::max(a, b), std::min(a, b))] = v;
      return;
    }
    const int64_t y = s->posof[b];
    if (y <= x) {
      const int32_t P = s->colpanel[y];
      if (P != rowpanel) {
        rowpanel = P;
        const int32_t *sub = s->subs + s->substart[P], len = s->nrows[P];
        const int64_t t = sub[len - 1] - sub[0] == len - 1
                              ? x - sub[0]
                              : std::lower_bound(sub + (y - sub[0]), sub + len, x) - sub;
        row = s->values + s->valstart[P] + t * s->width[P] - sub[0];
      }
      row[y] += v;
      return;
    }
    if (!cbase) {
      const int32_t P = s->colpanel[x];
      csub = s->subs + s->substart[P];
      clen = s->nrows[P];
      crun = csub[clen - 1] - csub[0] == clen - 1;
      cwidth = s->width[P];
      cbase = s->values + s->valstart[P] - csub[0] + x;
    }
    const int64_t t = crun ? y - csub[0] : std::lower_bound(csub + (x - csub[0]), csub + clen, y) - csub;
    cbase[t * cwidth] += v;
  }
};

// One semidefinite row while its items run.
struct rowwork {
  ipfac *f;
  const kosm *a;
  int32_t j, n, c, nsparse;
  const int32_t *order;  // sorted block order
  const double *W;       // n x n, full
  const sink *out;
  const int32_t *bound;  // row ranges of the pieces that run as tasks
  std::atomic<int32_t> status{0};
};

// From this many distinct columns a sparse row's entries sum in four
// interleaved parts, and from this order a dense block of one value off the
// diagonal takes its low-rank form; smaller blocks keep the plain order of
// the sums, whose rounding the small problems' iterations follow.
constexpr int32_t kSumsFrom = 32;

// Rows whose F_k are held together, interleaved (entry (pos, b) at pos*B + b),
// so that one pass over A_l's entries gives <A_l, F_k> for all of them; only
// for blocks small enough that B packed triangles stay modest.
constexpr int32_t kBatch = 4;
constexpr int64_t kBatchMaxPacked = int64_t{1} << 17;

// <A_l, F> for the packed F read with stride B, the sum taken entry by entry
// in stored order (as the plain sparse dot does).
double stridedot(int64_t e, const double *val, const int64_t *pos, const double *F, int32_t B) {
  double sum = 0.0;
  for (int64_t i = 0; i < e; ++i) sum = sum + val[i] * F[pos[i] * B];
  return sum;
}

// The same for kBatch interleaved triangles at once, one sum per triangle.
void batchdot(int64_t e, const double *val, const int64_t *pos, const double *F, double *out) {
  static_assert(kBatch == 4);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  for (int64_t i = 0; i < e; ++i) {
    const double v = val[i], *x = F + pos[i] * kBatch;
    s0 = s0 + v * x[0];
    s1 = s1 + v * x[1];
    s2 = s2 + v * x[2];
    s3 = s3 + v * x[3];
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

// Entries of block l of row j as (row, column, value as given), as
// kosm_getblockdata gives them; each column is found on from the last one
// or the one before (a block's entries mostly come column by column, or row
// by row: one column on or back each time), else by bisection.
void blockdata(const kosm *a, int32_t j, int32_t l, int32_t *er, int32_t *ec, double *ev) {
  const int64_t b = a->rowstart[j] + l, dim = a->rowdim[j];
  const int64_t *pos = a->pos + a->blockstart[b];
  const double *val = a->val + a->blockstart[b];
  auto colstart = [dim](int64_t c) { return c * dim - c * (c - 1) / 2; };
  int64_t col = 0, start = 0;
  for (int64_t t = 0; t < a->blockcount[b]; ++t) {
    const int64_t p = pos[t];
    if (p < start && p >= start - (dim - col + 1)) {
      start -= dim - col + 1;  // one column back
      --col;
    } else if (p < start) {
      int64_t lo = 0, hi = col;  // colstart(lo) <= p < colstart(hi)
      while (hi - lo > 1) {
        const int64_t m = (lo + hi) / 2;
        (colstart(m) <= p ? lo : hi) = m;
      }
      col = lo;
      start = colstart(lo);
    }
    while (col < dim && p >= start + (dim - col)) start += dim - col, ++col;
    const auto r = static_cast<int32_t>(p - start + col), c = static_cast<int32_t>(col);
    er[t] = r;
    ec[t] = c;
    ev[t] = r == c ? val[t] : 0.5 * val[t];
  }
}

// A block whose off-diagonal entries hold one value c on every pair of an
// index set S is c 1_S 1_S' + D with D diagonal (the all-ones constraint,
// 11' - I, 11' on a part of the block). Returns the number of non-zeros of
// D, with D in dg and mark[t] = -2 on S (the caller puts back -1), or -1
// for any other block and when D has |S| - 1 non-zeros or more (mark left
// all -1). idx (n) and seen (a bit per off-diagonal entry) are scratch.
int32_t onevalue(int64_t e, const int32_t *er, const int32_t *ec, const double *ev, int32_t n,
                 int32_t *mark, int32_t *idx, uint8_t *seen, double *dg, double *c) {
  int64_t noff = 0;
  for (int64_t x = 0; x < e; ++x) {
    if (er[x] == ec[x]) continue;
    if (noff > 0 && ev[x] != *c) return -1;
    *c = ev[x];
    ++noff;
  }
  if (noff == 0) return -1;
  int64_t ns = 0;
  for (int64_t x = 0; x < e; ++x)
    if (er[x] != ec[x])
      for (int32_t t : {er[x], ec[x]})
        if (mark[t] != -2) mark[t] = -2, ++ns;
  auto fail = [&]() {
    for (int64_t x = 0; x < e; ++x) mark[er[x]] = mark[ec[x]] = -1;
    return -1;
  };
  if (noff != ns * (ns - 1) / 2) return fail();
  // As many entries as pairs in S: all pairs when none repeats.
  for (int32_t t = 0, i = 0; t < n; ++t)
    if (mark[t] == -2) idx[t] = i++;
  std::fill(seen, seen + (noff + 7) / 8, uint8_t{0});
  for (int64_t x = 0; x < e; ++x) {
    if (er[x] == ec[x]) continue;
    const int64_t i = std::max(idx[er[x]], idx[ec[x]]), k = std::min(idx[er[x]], idx[ec[x]]);
    const int64_t bit = i * (i - 1) / 2 + k;
    const auto m = static_cast<uint8_t>(1u << (bit & 7));
    if (seen[bit >> 3] & m) return fail();
    seen[bit >> 3] |= m;
  }
  for (int32_t t = 0; t < n; ++t) dg[t] = mark[t] == -2 ? -*c : 0.0;
  for (int64_t x = 0; x < e; ++x)
    if (er[x] == ec[x]) dg[er[x]] += ev[x];
  int32_t nd = 0;
  for (int32_t t = 0; t < n; ++t) nd += dg[t] != 0.0;
  // Worth it only with fewer columns than S alone would take.
  if (nd + 1 >= ns) return fail();
  return nd;
}

// Rows [lo, hi) of the sorted order: F_k = W A_k W, then <A_l, F_k>, l <= k.
// G holds the columns of W A_k on the block's distinct columns E_k and H the
// columns of W on E_k, so that F_k = 1/2 (G H' + H G'). Sparse rows form F_k
// only on the union pattern of rows 0..k (all that the inner products read),
// from G and H held by rows so that each entry reads two pairs of adjacent
// runs; dense rows form it whole with one rank-2k update. A dense block of
// one value off the diagonal on all pairs of a set S, c 1_S 1_S' + D, takes
// G = [c u, D's columns of W scaled], H = [u, those columns of W] with
// u = W 1_S: one column more than D has non-zeros instead of one per column.
int32_t rows(rowwork &rw, int32_t lo, int32_t hi) {
  ipfac *f = rw.f;
  mathenv *env = f->menv;
  const int32_t n = rw.n;
  const bool anysparse = lo < rw.nsparse, anydense = hi > rw.nsparse;
  int64_t maxe = 0;
  for (int32_t k = lo; k < hi; ++k) {
    int32_t con;
    int64_t e;
    kosm_getblock(rw.a, rw.j, rw.order[k], &con, &e);
    maxe = std::max(maxe, e);
  }
  // A block of e entries has at most 2e distinct columns.
  const int64_t ncmax = std::min<int64_t>(n, 2 * maxe), nw = n * ncmax;
  const int64_t P = kosm_packedsize(n);
  const int32_t B = P <= kBatchMaxPacked ? kBatch : 1;
  double *F = take<double>(f->buf, P * B);
  double *G = take<double>(f->buf, nw);
  double *Gr = anysparse ? take<double>(f->buf, nw) : nullptr;
  double *Hr = anysparse ? take<double>(f->buf, nw) : nullptr;
  double *H = anydense ? take<double>(f->buf, nw) : nullptr;
  double *Fd = anydense ? take<double>(f->buf, static_cast<int64_t>(n) * n) : nullptr;
  double *dg = anydense ? take<double>(f->buf, n) : nullptr;
  uint8_t *seen = anydense ? take<uint8_t>(f->buf, maxe / 8 + 1) : nullptr;
  int32_t *cols = take<int32_t>(f->buf, n);
  int32_t *slot = take<int32_t>(f->buf, n);
  int32_t *er = take<int32_t>(f->buf, maxe), *ec = take<int32_t>(f->buf, maxe);
  double *ev = take<double>(f->buf, maxe);
  int32_t r = 0;
  if (!F || !G || !cols || !slot || !er || !ec || !ev || (anysparse && (!Gr || !Hr)) ||
      (anydense && (!H || !Fd || !dg || !seen)))
    r = 1;
  if (r == 0) std::fill(slot, slot + n, -1);
  const double *W = rw.W;
  const int64_t ubase = f->barsparsestart[rw.j];
  // The stored entries of block l of the row (off-diagonal values doubled).
  const kosm *a = rw.a;
  auto entries = [&](int32_t l, const double **val, const int64_t **pos) {
    const int64_t b = a->rowstart[rw.j] + rw.order[l];
    *val = a->val + a->blockstart[b];
    *pos = a->pos + a->blockstart[b];
    return a->blockcount[b];
  };
  auto axpy = [&](double v, const double *w, double *g) {
    if (n >= 32) {
      env->ops.axpy(n, v, w, 1, g, 1);
    } else {
      for (int32_t i = 0; i < n; ++i) g[i] += v * w[i];
    }
  };
  for (int32_t k0 = lo; r == 0 && k0 < hi; k0 += B) {
    const int32_t nb = std::min(B, hi - k0);
    for (int32_t b = 0; b < nb; ++b) {
      const int32_t k = k0 + b;
      const bool sparse = k < rw.nsparse;
      parclock ck(f, sparse ? kClockSparse : kClockDense);
      int32_t con;
      int64_t e;
      kosm_getblock(rw.a, rw.j, rw.order[k], &con, &e);
      blockdata(rw.a, rw.j, rw.order[k], er, ec, ev);
      int32_t nc = 0;
      double c = 0.0;
      const int32_t nd =
          sparse || n < kSumsFrom ? -1 : onevalue(e, er, ec, ev, n, slot, cols, seen, dg, &c);
      // A sparse diagonal block with a column per entry, from kSumsFrom on,
      // has G(:, t) = d_t W(:, c_t): its rows are written straight from W's
      // rows below (the values G's axpys onto zeros give).
      bool diagonal = sparse;
      for (int64_t x = 0; x < e && diagonal; ++x) diagonal = er[x] == ec[x];
      bool direct = diagonal && e >= kSumsFrom;
      for (int64_t x = 0; x < e && direct; ++x) {
        direct = slot[er[x]] < 0;
        slot[er[x]] = 0;
      }
      if (diagonal && e >= kSumsFrom)
        for (int64_t x = 0; x < e; ++x) slot[er[x]] = -1;
      if (direct) {
        nc = static_cast<int32_t>(e);
        std::copy_n(er, e, cols);
      } else if (nd >= 0) {
        // u = W 1_S into H's first column (each u_i a sum over row i of W
        // on S in four interleaved parts), c u into G's; then the non-zeros
        // of D, in index order.
        int32_t ns = 0;
        for (int32_t t = 0; t < n; ++t)
          if (slot[t] == -2) cols[ns++] = t, slot[t] = -1;
        double *u = H;
        for (int32_t i = 0; i < n; ++i) {
          const double *w = W + static_cast<int64_t>(i) * n;
          double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
          int32_t x = 0;
          for (; x + 4 <= ns; x += 4) {
            s0 += w[cols[x]];
            s1 += w[cols[x + 1]];
            s2 += w[cols[x + 2]];
            s3 += w[cols[x + 3]];
          }
          for (; x < ns; ++x) s0 += w[cols[x]];
          u[i] = (s0 + s1) + (s2 + s3);
        }
        for (int32_t i = 0; i < n; ++i) G[i] = c * u[i];
        nc = 1;
        for (int32_t t = 0; t < n; ++t)
          if (dg[t] != 0.0) {
            const double *w = W + static_cast<int64_t>(t) * n;
            double *g = G + static_cast<int64_t>(nc) * n;
            for (int32_t i = 0; i < n; ++i) g[i] = dg[t] * w[i];
            std::copy_n(w, n, H + static_cast<int64_t>(nc) * n);
            ++nc;
          }
      } else {
        // G: an entry v at (p, q) adds v W(:, p) to column q and, off the
        // diagonal, v W(:, q) to column p (W is symmetric: columns are rows).
        auto column = [&](int32_t t) {
          if (slot[t] < 0) {
            slot[t] = nc;
            cols[nc] = t;
            std::fill(G + static_cast<int64_t>(nc) * n, G + static_cast<int64_t>(nc + 1) * n, 0.0);
            ++nc;
          }
          return G + static_cast<int64_t>(slot[t]) * n;
        };
        for (int64_t x = 0; x < e; ++x) {
          axpy(ev[x], W + static_cast<int64_t>(er[x]) * n, column(ec[x]));
          if (er[x] != ec[x]) axpy(ev[x], W + static_cast<int64_t>(ec[x]) * n, column(er[x]));
        }
        for (int32_t t = 0; t < nc; ++t) slot[cols[t]] = -1;
        if (!sparse)
          for (int32_t t = 0; t < nc; ++t)
            std::copy_n(W + static_cast<int64_t>(cols[t]) * n, n, H + static_cast<int64_t>(t) * n);
      }
      if (sparse) {
        // Row p of G and of H (H(p, t) = W(p, c_t)), then
        // F(p, q) = 1/2 sum_t (G(p, t) H(q, t) + H(p, t) G(q, t)), the sum
        // in four interleaved parts from kSumsFrom columns on.
        if (direct) {
          for (int32_t p = 0; p < n; ++p) {
            const double *w = W + static_cast<int64_t>(p) * n;
            double *g = Gr + static_cast<int64_t>(p) * nc, *h = Hr + static_cast<int64_t>(p) * nc;
            for (int32_t t = 0; t < nc; ++t) {
              h[t] = w[cols[t]];
              g[t] = ev[t] * w[cols[t]];
            }
          }
        } else {
          for (int32_t t = 0; t < nc; ++t) {
            const double *g = G + static_cast<int64_t>(t) * n;
            for (int32_t p = 0; p < n; ++p) Gr[static_cast<int64_t>(p) * nc + t] = g[p];
          }
          for (int32_t p = 0; p < n; ++p) {
            const double *w = W + static_cast<int64_t>(p) * n;
            double *h = Hr + static_cast<int64_t>(p) * nc;
            for (int32_t t = 0; t < nc; ++t) h[t] = w[cols[t]];
          }
        }
        // A diagonal block has G(:, t) = d_t H(:, t): both terms of an entry
        // are the same product, taken once.
        const int64_t u0 = f->barunionpos[ubase], u1 = f->barunionpos[ubase + k + 1];
        auto store = [&](int32_t p, int32_t q, double v) {
          const int64_t q64 = q, at = q64 * n + p - q64 * (q64 + 1) / 2;
          F[at * B + b] = v;
        };
        if (nc == 1 || nc == 2) {
          for (int64_t u = u0; u < u1; ++u) {
            const int32_t p = f->barunionrow[u], q = f->barunioncol[u];
            const double *gp = Gr + static_cast<int64_t>(p) * nc, *hp = Hr + static_cast<int64_t>(p) * nc;
            const double *gq = Gr + static_cast<int64_t>(q) * nc, *hq = Hr + static_cast<int64_t>(q) * nc;
            double v = 0.0 + (gp[0] * hq[0] + hp[0] * gq[0]);
            if (nc == 2) v += gp[1] * hq[1] + hp[1] * gq[1];
            store(p, q, 0.5 * v);
          }
        } else if (diagonal && nc >= kSumsFrom) {
          for (int64_t u = u0; u < u1; ++u) {
            const int32_t p = f->barunionrow[u], q = f->barunioncol[u];
            const double *gp = Gr + static_cast<int64_t>(p) * nc, *hq = Hr + static_cast<int64_t>(q) * nc;
            double v0 = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
            int32_t t = 0;
            for (; t + 4 <= nc; t += 4) {
              v0 += gp[t] * hq[t];
              v1 += gp[t + 1] * hq[t + 1];
              v2 += gp[t + 2] * hq[t + 2];
              v3 += gp[t + 3] * hq[t + 3];
            }
            for (; t < nc; ++t) v0 += gp[t] * hq[t];
            store(p, q, (v0 + v1) + (v2 + v3));
          }
        } else {
          for (int64_t u = u0; u < u1; ++u) {
            const int32_t p = f->barunionrow[u], q = f->barunioncol[u];
            const int64_t rp = static_cast<int64_t>(p) * nc, rq = static_cast<int64_t>(q) * nc;
            const double *gp = Gr + rp, *hp = Hr + rp, *gq = Gr + rq, *hq = Hr + rq;
            double v0 = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
            int32_t t = 0;
            for (; nc >= kSumsFrom && t + 4 <= nc; t += 4) {
              v0 += gp[t] * hq[t] + hp[t] * gq[t];
              v1 += gp[t + 1] * hq[t + 1] + hp[t + 1] * gq[t + 1];
              v2 += gp[t + 2] * hq[t + 2] + hp[t + 2] * gq[t + 2];
              v3 += gp[t + 3] * hq[t + 3] + hp[t + 3] * gq[t + 3];
            }
            for (; t < nc; ++t) v0 += gp[t] * hq[t] + hp[t] * gq[t];
            store(p, q, 0.5 * (nc < kSumsFrom ? v0 : (v0 + v1) + (v2 + v3)));
          }
        }
      } else {
        int32_t kst = 0;
        if (nc > 0)
          env->ops.syr2k(env, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, n, nc, 0.5, G, n, H,
                         n, 0.0, Fd, n, &kst);
        sysenv_assert(f->sys, kSrc, __LINE__, kst <= 1);
        // The lower triangle, column by column, is the packed F.
        double *to = F + b;
        for (int32_t q = 0; q < n; ++q) {
          const double *from = Fd + static_cast<int64_t>(q) * n;
          for (int32_t p = q; p < n; ++p, to += B) *to = nc > 0 ? from[p] : 0.0;
        }
      }
    }
    // Inner products: blocks l <= k0 meet every row of the batch; the later
    // rows of a batch also meet the blocks l in (k0, k].
    {
      parclock cd(f, k0 < rw.nsparse ? kClockSparseDot : kClockDenseDot);
      rowcursor cur[kBatch];
      for (int32_t b = 0; b < nb; ++b) cur[b].start(*rw.out, rw.order[k0 + b]);
      const double *val;
      const int64_t *pos;
      for (int32_t l = 0; l <= k0; ++l) {
        const int64_t e = entries(l, &val, &pos);
        if (nb == kBatch) {
          double out[kBatch];
          batchdot(e, val, pos, F, out);
          for (int32_t b = 0; b < nb; ++b) cur[b].put(rw.order[l], out[b]);
        } else {
          for (int32_t b = 0; b < nb; ++b) cur[b].put(rw.order[l], stridedot(e, val, pos, F + b, B));
        }
      }
      for (int32_t b = 1; b < nb; ++b)
        for (int32_t l = k0 + 1; l <= k0 + b; ++l) {
          const int64_t e = entries(l, &val, &pos);
          cur[b].put(rw.order[l], stridedot(e, val, pos, F + b, B));
        }
    }
  }
  give(f->buf, F);
  give(f->buf, G);
  give(f->buf, Gr);
  give(f->buf, Hr);
  give(f->buf, H);
  give(f->buf, Fd);
  give(f->buf, dg);
  give(f->buf, seen);
  give(f->buf, cols);
  give(f->buf, slot);
  give(f->buf, er);
  give(f->buf, ec);
  give(f->buf, ev);
  return r;
}

void itembody(int32_t t, void *user) {
  auto *rw = static_cast<rowwork *>(user);
  const int32_t lo = rw->bound[t], hi = rw->bound[t + 1];
  sysenv_assert(rw->f->sys, kSrc, __LINE__, lo >= 0 && lo <= hi && hi <= rw->c);
  if (lo == hi) return;
  if (rows(*rw, lo, hi) != 0) {
    int32_t zero = 0;
    rw->status.compare_exchange_strong(zero, 1);
  }
}

struct parcontext {
  ipfac *f;
  const double *barw;
  const int64_t *woff;
  const kosm *a;
  const int64_t *resoff;
  double *results;
  std::atomic<int32_t> status{0};
};

void parblock(int32_t i, void *user) {
  auto *pc = static_cast<parcontext *>(user);
  if (pc->status.load() != 0) return;
  const int32_t r = ipfac_barblock(pc->f, pc->barw, pc->woff, pc->a, pc->f->barschedrow[i],
                                   pc->results + pc->resoff[i - pc->f->barsched[1]]);
  if (r != 0) {
    int32_t zero = 0;
    pc->status.compare_exchange_strong(zero, r);
  }
}

}  // namespace

namespace {

// From this many singleton pairs on a row's singletons run in bands.
constexpr int64_t kSinglesPar = int64_t{1} << 16;

// rows(i0, i1) over [0, s) in bands of about equal parts of the lower
// triangle (row i holds i + 1 entries), on the task's threads.
template <class F>
void bybands(ipfac *f, int32_t s, const F &rows) {
  struct band {
    const F *rows;
    int32_t s, nb;
  };
  const band b{&rows, s, std::min(s, 4 * f->numthreads)};
  cotton_for32(
      f->cotton, 1, 0, b.nb, 1,
      [](int32_t t, void *user) {
        const auto *d = static_cast<const band *>(user);
        auto edge = [d](int32_t u) {
          const double part = std::sqrt(static_cast<double>(u) / d->nb);
          return static_cast<int32_t>(std::lround(d->s * part));
        };
        (*d->rows)(edge(t), edge(t + 1));
      },
      const_cast<band *>(&b));
}

// A row's blocks after its singletons may run in pieces on the task's
// threads: up to this many, none estimated below kPieceCost.
constexpr int32_t kMaxPieces = 256;
constexpr int64_t kPieceCost = int64_t{1} << 20;

// Cuts blocks [s, c) of the row into pieces of about equal estimated cost
// (cut[0..n], n returned; 0 when the row is too cheap to share). The
// setup's items follow a model that holds a row of many small blocks in
// one item, yet each block's dots grow with its place in the order, and
// so do the puts; this estimate counts them. A block's values depend only
// on W and the block, so no cut changes them.
int32_t cutrow(const rowwork &rw, int32_t s, int32_t nthreads, int32_t *cut) {
  const ipfac *f = rw.f;
  const int64_t n = rw.n, ubase = f->barsparsestart[rw.j];
  const auto cost = [&](int32_t k, int64_t e, int64_t upto) {
    const int64_t nc = std::min<int64_t>(n, 2 * e);
    int64_t form = 4 * n * e + 2 * n * nc;
    if (k < rw.nsparse)
      form += 4 * nc * (f->barunionpos[ubase + k + 1] - f->barunionpos[ubase]);
    else
      form += 2 * n * n * nc + n * n;
    return form + 2 * upto + 8 * (int64_t{k} + 1);
  };
  // Two passes over the blocks: the total, then the cuts.
  double total = 0.0;
  int32_t np = 0, m = 0, passed = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    double sum = 0.0;
    int64_t upto = 0;
    for (int32_t k = 0; k < rw.c; ++k) {
      int32_t con;
      int64_t e;
      kosm_getblock(rw.a, rw.j, rw.order[k], &con, &e);
      upto += e;
      if (k < s) continue;
      sum += static_cast<double>(cost(k, e, upto));
      if (pass == 0) continue;
      // A piece ends after the block where the sum passes i / np of the total.
      const int32_t before = passed;
      while (passed < np - 1 && sum * np >= total * (passed + 1)) ++passed;
      if (passed > before && k + 1 < rw.c) cut[++m] = k + 1;
    }
    if (pass == 0) {
      total = sum;
      np = static_cast<int32_t>(std::min<double>({kMaxPieces, 8.0 * nthreads, 1.0 * (rw.c - s),
                                                  total / kPieceCost}));
      if (np < 2) return 0;
      cut[0] = s;
    }
  }
  cut[++m] = rw.c;
  return m;
}

int32_t formrow(ipfac *f, const double *barw, const int64_t *woff, const kosm *a, int32_t j,
                const sink &out) {
  parclock ck(f, kClockBlock);
  const int32_t n = kosm_getrowdim(a, j);
  const int32_t c = kosm_getrownumblocks(a, j);
  const int32_t *order = f->barblkorder + f->barblkstart[j];
  const int64_t s0 = f->barsinglestart[j];
  const auto s = static_cast<int32_t>(f->barsinglestart[j + 1] - s0);
  const double *w = barw + woff[j];
  // Only the blocks that are not singletons read the full square; the
  // entries go straight to their places in the output.
  double *W = s < c ? take<double>(f->buf, static_cast<int64_t>(n) * n) : nullptr;
  if (s < c && !W) return 1;
  if (W) {
    parclock ce(f, kClockExpand);
    for (int32_t q = 0; q < n; ++q)
      for (int32_t p = q; p < n; ++p) {
        const double v = w[static_cast<int64_t>(q) * n + p - static_cast<int64_t>(q) * (q + 1) / 2];
        W[static_cast<int64_t>(p) * n + q] = W[static_cast<int64_t>(q) * n + p] = v;
      }
  }
  std::atomic<int32_t> failed{0};
  {
    // A singleton (J, K, L) stands for L (e_J e_K' + e_K e_J') off the
    // diagonal and L e_J e_J' on it.
    parclock cs(f, kClockSingle);
    auto Wat = [&](int32_t x, int32_t y) {  // from the packed lower triangle
      const int64_t p = std::max(x, y), q = std::min(x, y);
      return w[q * n + p - q * (q + 1) / 2];
    };
    // Row i's values first, by the row's case, then out through one cursor
    // (its place in the factor's panels found once per panel).
    const int32_t *sr = f->barsinglerow + s0, *sc = f->barsinglecol + s0;
    const double *sv = f->barsingleval + s0;
    auto pairs = [&](int32_t i0, int32_t i1) {
      double *v = take<double>(f->buf, i1);
      if (!v) {
        int32_t zero = 0;
        failed.compare_exchange_strong(zero, 1);
        return;
      }
      for (int32_t i = i0; i < i1; ++i) {
        const int32_t J = sr[i], K = sc[i];
        const double L = sv[i];
        if (W) {
          const double *wJ = W + static_cast<int64_t>(J) * n, *wK = W + static_cast<int64_t>(K) * n;
          if (J == K) {
            for (int32_t k = 0; k <= i; ++k) {
              const int32_t p = sr[k], q = sc[k];
              v[k] = p == q ? L * sv[k] * wJ[p] * wJ[p] : 2.0 * L * sv[k] * wJ[p] * wJ[q];
            }
          } else {
            for (int32_t k = 0; k <= i; ++k) {
              const int32_t p = sr[k], q = sc[k];
              v[k] = p == q ? 2.0 * L * sv[k] * wJ[p] * wK[p]
                            : 2.0 * L * sv[k] * (wK[p] * wJ[q] + wJ[p] * wK[q]);
            }
          }
        } else {
          for (int32_t k = 0; k <= i; ++k) {
            const int32_t p = sr[k], q = sc[k];
            const double C = sv[k];
            if (J == K && p == q)
              v[k] = L * C * Wat(J, p) * Wat(J, p);
            else if (J == K)
              v[k] = 2.0 * L * C * Wat(J, p) * Wat(J, q);
            else if (p == q)
              v[k] = 2.0 * L * C * Wat(J, p) * Wat(K, p);
            else
              v[k] = 2.0 * L * C * (Wat(K, p) * Wat(J, q) + Wat(J, p) * Wat(K, q));
          }
        }
        rowcursor cur(out, order[i]);
        for (int32_t k = 0; k <= i; ++k) cur.put(order[k], v[k]);
      }
      give(f->buf, v);
    };
    // Every pair has an entry of its own, so bands of the triangle's rows
    // may run on the task's threads with the same values as in one pass
    // (a row of many single-entry constraints makes tens of thousands).
    const int64_t npairs = static_cast<int64_t>(s) * (s + 1) / 2;
    if (f->numthreads > 1 && npairs >= kSinglesPar)
      bybands(f, s, pairs);
    else if (s > 0)
      pairs(0, s);
  }
  int32_t status = failed.load();
  if (s < c && status == 0) {
    rowwork rw;
    rw.f = f;
    rw.a = a;
    rw.j = j;
    rw.n = n;
    rw.c = c;
    rw.nsparse = static_cast<int32_t>(f->barsparsestart[j + 1] - f->barsparsestart[j]);
    rw.order = order;
    rw.W = W;
    rw.out = &out;
    const int32_t nitems = f->barnitems[j];
    sysenv_assert(f->sys, kSrc, __LINE__, nitems >= 2);
    int32_t cut[kMaxPieces + 1];
    const int32_t npieces = f->numthreads > 1 ? cutrow(rw, s, f->numthreads, cut) : 0;
    if (npieces > nitems - 1) {
      rw.bound = cut;
      cotton_for32(f->cotton, 1, 0, npieces, 1, itembody, &rw);
    } else {
      rw.bound = f->baritembound + f->baritemoff[j];
      cotton_for32(f->cotton, f->numthreads > 1, 1, nitems, 1, itembody, &rw);
    }
    status = rw.status.load();
  }
  give(f->buf, W);
  return status;
}

// Factor position of block k of semidefinite row j.
int64_t blockposition(const ipfac *f, const kosm *a, int32_t j, int32_t k) {
  int32_t con;
  int64_t e;
  kosm_getblock(a, j, k, &con, &e);
  return f->iperm[con];
}

// A sink onto the factor's storage, with the factor positions posof.
sink factorsink(ipfac *f, const int64_t *posof) {
  int32_t *width, *nrows, *colpanel, *subs;
  int64_t *substart, *valstart;
  double *values;
  spchol_getfactor(f->chol, nullptr, nullptr, &width, &nrows, &colpanel, &substart, &subs,
                   &valstart, &values);
  return sink{nullptr, posof, width, nrows, colpanel, subs, substart, valstart, values};
}

// The sink that adds row j's entries straight into the factor, in the
// row's slice of the set-up's work array; false when two blocks of the row
// share a factor position (their sum is then left to a push).
bool directsink(ipfac *f, const kosm *a, int32_t j, sink *out) {
  const int32_t c = kosm_getrownumblocks(a, j);
  int64_t *at = f->barworkblk + f->barblkstart[j];
  for (int32_t k = 0; k < c; ++k) at[k] = blockposition(f, a, j, k);
  std::sort(at, at + c);
  if (std::adjacent_find(at, at + c) != at + c) return false;
  for (int32_t k = 0; k < c; ++k) at[k] = blockposition(f, a, j, k);
  *out = factorsink(f, at);
  return true;
}

}  // namespace

int32_t ipfac_barblock(ipfac *f, const double *barw, const int64_t *woff, const kosm *a,
                       int32_t j, double *out) {
  sink s;
  s.R = out;
  return formrow(f, barw, woff, a, j, s);
}

void ipfac_barpush(ipfac *f, const kosm *a, int32_t j, const double *block) {
  parclock ck(f, kClockPush);
  const sink fs = factorsink(f, nullptr);
  const int32_t *width = fs.width, *nrows = fs.nrows, *colpanel = fs.colpanel, *subs = fs.subs;
  const int64_t *substart = fs.substart, *valstart = fs.valstart;
  double *values = fs.values;
  const int32_t c = kosm_getrownumblocks(a, j);
  // The block's rows in factor order (position above, block index below, in
  // the row's slice of the set-up's work array). The set-up reorders the
  // rows' blocks into factor order, so the sort normally finds nothing to do.
  int64_t *at = f->barworkblk + f->barblkstart[j];
  for (int32_t k = 0; k < c; ++k) at[k] = (blockposition(f, a, j, k) << 32) | k;
  if (!std::is_sorted(at, at + c)) std::sort(at, at + c);
  const auto position = [&](int32_t x) { return static_cast<int32_t>(at[x] >> 32); };
  const auto index = [&](int32_t x) { return static_cast<int32_t>(at[x] & 0xffffffff); };
  // Row by row: a panel stores its rows one after another, so the entries of
  // one row that fall into one panel are adjacent there; the row's place in
  // a panel is looked up once per panel it meets.
  for (int32_t x = 0; x < c; ++x) {
    const int32_t pr = position(x), kx = index(x);
    int32_t P = -1;
    double *row = nullptr;
    for (int32_t y = 0; y <= x; ++y) {
      const int32_t pc = position(y), ky = index(y);
      if (colpanel[pc] != P) {
        P = colpanel[pc];
        const int32_t *sub = subs + substart[P];
        const int32_t *t = std::lower_bound(sub + (pc - sub[0]), sub + nrows[P], pr);
        sysenv_assert(f->sys, kSrc, __LINE__, t != sub + nrows[P] && *t == pr);
        row = values + valstart[P] + static_cast<int64_t>(t - sub) * width[P] - sub[0];
      }
      row[pc] += block[lowpos(std::max(kx, ky), std::min(kx, ky))];
    }
  }
}

int32_t ipfac_barschur(ipfac *f, const double *barw, const kosm *a) {
  double t16 = 0.0;
  ipfac_timerstart(f, &t16);
  parclock ck(f, kClockAll);
  const int32_t nr = f->numbarrows;
  sysenv_assert(f->sys, kSrc, __LINE__, f->barnsched == 2 && f->barschedrow != nullptr);
  int64_t *woff = take<int64_t>(f->buf, nr + 1);
  int32_t status = woff ? 0 : 1;
  if (woff) {
    woff[0] = 0;
    for (int32_t j = 0; j < nr; ++j) woff[j + 1] = woff[j] + kosm_packedsize(kosm_getrowdim(a, j));
  }
  // The rows run one per task are formed first and held; then every row is
  // added in row order, the others formed as they come. Rows share Schur
  // entries, and which rows run as tasks follows the thread count: the order
  // of the sums must not.
  int32_t r0 = f->barsched[0], r1 = f->barsched[1], r2 = f->barsched[2];
  // A single row shares its entries with no other: whichever class it is
  // in, it adds them straight into the factor, without a held copy of its
  // block (on a problem with one block and many constraints the block is
  // as large as the factor).
  sink direct;
  if (status == 0 && nr == 1 && directsink(f, a, 0, &direct)) {
    status = formrow(f, barw, woff, a, 0, direct);
    r0 = r1 = r2 = 0;
  }
  int64_t *resoff = nullptr;
  double *results = nullptr;
  if (status == 0 && r1 < r2) {
    resoff = take<int64_t>(f->buf, r2 - r1 + 1);
    if (resoff) {
      resoff[0] = 0;
      for (int32_t i = r1; i < r2; ++i)
        resoff[i - r1 + 1] = resoff[i - r1] + kosm_packedsize(kosm_getrownumblocks(a, f->barschedrow[i]));
      results = take<double>(f->buf, resoff[r2 - r1]);
    }
    if (!resoff || !results) {
      status = 1;
    } else {
      parcontext pc;
      pc.f = f;
      pc.barw = barw;
      pc.woff = woff;
      pc.a = a;
      pc.resoff = resoff;
      pc.results = results;
      cotton_for32(f->cotton, f->numthreads > 1, r1, r2, 1, parblock, &pc);
      status = pc.status.load();
    }
  }
  // Both lists hold their rows in increasing order: merge them.
  for (int32_t is = r0, ip = r1; status == 0 && (is < r1 || ip < r2);) {
    const bool held = is == r1 || (ip < r2 && f->barschedrow[ip] < f->barschedrow[is]);
    if (held) {
      ipfac_barpush(f, a, f->barschedrow[ip], results + resoff[ip - r1]);
      ++ip;
      continue;
    }
    const int32_t j = f->barschedrow[is++];
    // A row formed here adds its entries straight into the factor: its
    // block (c(c+1)/2 values) needs no buffer of its own.
    if (directsink(f, a, j, &direct)) {
      status = formrow(f, barw, woff, a, j, direct);
      continue;
    }
    double *out = take<double>(f->buf, kosm_packedsize(kosm_getrownumblocks(a, j)));
    status = out ? ipfac_barblock(f, barw, woff, a, j, out) : 1;
    if (status == 0) ipfac_barpush(f, a, j, out);
    give(f->buf, out);
  }
  give(f->buf, resoff);
  give(f->buf, results);
  give(f->buf, woff);
  ipfac_timerstop(f, 16, &t16);
  return status;
}
