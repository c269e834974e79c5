/*
 * Adds signed outer products of sparse column tails, and symmetric products of column pairs, into
 * the row-major panels of the factor. spchol_assemblepanel walks one panel's item list, using a
 * dense vector for a single column and a row-to-position map for a wider panel.
 * spchol_assemblegroups walks descriptors whose products may touch many panels, and
 * spchol_assembledense and spchol_panelupdate add the product of a dense block. Larger products
 * follow one path: tails are copied into pool buffers, a kernel forms the lower triangle, and the
 * result is added at the positions the symbolic analysis fixed. Column rows and panel subscripts
 * must be increasing.
 */
#include "math/spcholasm.h"

#include <algorithm>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "math/mathenv.h"
#include "math/spchol.h"
#include "math/spcholpush.h"

static const char *const kSrc = "src/math/spcholasm";

namespace {

// At least one element is asked for, so a null result means that no buffer was to be had and not
// that n was 0. Callers clear or fill what they read and do not count on the content.
template <typename T>
T *spcholasm_getbuf(spchol *obj, int64_t n) {
  return static_cast<T *>(bufenv_getbuf(kSrc, __LINE__, obj->workpool,
                                        static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

// Accepts null, so that a failure path can hand back a set of buffers of which just some were
// obtained.
template <typename T>
void spcholasm_release(spchol *obj, T *&p) {
  if (p) bufenv_release(kSrc, __LINE__, obj->workpool, &p);
}

// One bit per column; a null array makes every column positive. Column 37 is bit 5 of word 1.
inline bool spcholasm_positive(const uint32_t *signs, int32_t j) {
  return !signs || ((signs[j >> 5] >> (j & 31)) & 1u) != 0;
}

// The panel as the assembly sees it.
struct spcholasm_panel {
  // Entry (i, j) is L[i * w + j], with i a position in sub and j a local column. The row list
  // starts with the panel's own columns, so c = sub[0] is the first column and the positions 0 to
  // w - 1 are c to c + w - 1.
  int32_t w, d, c;
  const int32_t *sub;
  double *L;  // row-major, row stride w
};

spcholasm_panel spcholasm_view(const spchol *obj, int32_t P) {
  spcholasm_panel p;
  p.w = obj->width[P];
  p.d = obj->rows[P];
  p.sub = obj->subs + obj->substart[P];
  p.c = p.sub[0];
  p.L = obj->values + obj->valstart[P];
  return p;
}

// x[row_b] += alpha x_b over a tail (a dense image of a width-1 panel).
void spcholasm_axpytail(int32_t len, double alpha, const int32_t *rows, const double *vals,
                        double *x) {
  if (len < 1) return;
  // Rows increase strictly, so first and last being len - 1 apart means that there is no gap, as
  // with 4, 5, 6. A plain loop over the range then gives the same result as the indexed one.
  if (rows[len - 1] == rows[0] + len - 1) {
    double *y = x + rows[0];
    for (int32_t b = 0; b < len; ++b) y[b] += alpha * vals[b];
  } else {
    for (int32_t b = 0; b < len; ++b) x[rows[b]] += alpha * vals[b];
  }
}

// A tail whose first row is a column of a wider panel: s x_a x_b at
// (t_b, t_a) for the own-column entries a.
void spcholasm_tail(const spcholasm_panel &p, const int32_t *pm, double s, int32_t q,
                    const int32_t *rows, const double *x) {
  const int32_t w = p.w;
  const int32_t a0 = rows[0] - p.c;
  if (rows[q - 1] == rows[0] + q - 1) {
    // In a gapless tail the panel positions are consecutive too, starting at the local column a0,
    // so pm is not needed. With c = 10, w = 4 and rows 12, 13, 14, both a0 and m0 are 2: the last
    // entry lands in panel row 4, columns 2 and 3.
    const int32_t m0 = std::min(w - a0, q);
    for (int32_t b = 0; b < q; ++b) {
      double *lr = p.L + int64_t{a0 + b} * w + a0;
      const double sb = s * x[b];
      const int32_t top = std::min(b + 1, m0);
      for (int32_t a = 0; a < top; ++a) lr[a] += sb * x[a];
    }
    return;
  }
  int32_t m0 = 0;
  while (m0 < q && rows[m0] < p.c + w) ++m0;
  for (int32_t b = 0; b < q; ++b) {
    double *lr = p.L + int64_t{pm[rows[b]]} * w;
    const double sb = s * x[b];
    const int32_t top = std::min(b + 1, m0);
    for (int32_t a = 0; a < top; ++a) lr[rows[a] - p.c] += sb * x[a];
  }
}

// T (D x Y, row-major, stride Y) added into the panel at (ps[i], ps[j]).
void spcholasm_addtarget(const spcholasm_panel &p, const int32_t *ps, int32_t D, int32_t Y,
                         const double *T) {
  const int32_t w = p.w;
  // ps increases, so this test means that the own columns are adjacent and one offset serves a
  // whole row. Reading ps[Y - 1] needs Y >= 1, which spcholasm_pattern asserts.
  if (ps[Y - 1] == ps[0] + Y - 1) {
    for (int32_t i = 0; i < D; ++i) {
      double *lr = p.L + int64_t{ps[i]} * w + ps[0];
      const double *tr = T + int64_t{i} * Y;
      const int32_t top = std::min(i + 1, Y);
      for (int32_t j = 0; j < top; ++j) lr[j] += tr[j];
    }
    return;
  }
  for (int32_t i = 0; i < D; ++i) {
    double *lr = p.L + int64_t{ps[i]} * w;
    const double *tr = T + int64_t{i} * Y;
    const int32_t top = std::min(i + 1, Y);
    for (int32_t j = 0; j < top; ++j) lr[ps[j]] += tr[j];
  }
}

// Positions of the pattern rows R in the panel; the number of leading rows
// that are its own columns.
int32_t spcholasm_pattern(spchol *obj, const spcholasm_panel &p, const int32_t *pm, int32_t D,
                          const int32_t *R, int32_t *ps) {
  // R must be a subset of the panel's rows, since pm is set for no others. R increases, so own
  // columns come first: with w = 3 and positions 1, 2, 5, 8 the answer is 2. A pattern that
  // touches no own column is an error.
  for (int32_t i = 0; i < D; ++i) ps[i] = pm[R[i]];
  int32_t Y = 0;
  while (Y < D && ps[Y] < p.w) ++Y;
  sysenv_assert(obj->sys, kSrc, __LINE__, Y >= 1 && Y <= p.w && ps[Y - 1] < p.w);
  return Y;
}

// Sparse columns: the entries of column j are the count[j] elements of row and val from start[j]
// on. A tail is the part from an offset o to the end, or equally the last h entries.
struct spcholasm_source {
  const uint32_t *signs;
  const int32_t *count;
  const int64_t *start;
  const int32_t *row;
  const double *val;
};

// Pairs of sparse columns u and v, and triples of three words each: the pair k, then the offsets
// into u and into v where the tails begin.
struct spcholasm_rank2 {
  int32_t ntriples;
  const int32_t *triples;
  const int32_t *ucount;
  const int64_t *ustart;
  const int32_t *urow;
  const double *uval;
  const int32_t *vcount;
  const int64_t *vstart;
  const int32_t *vrow;
  const double *vval;
};

// Width-1 panel: scatter, add, gather.
int32_t spcholasm_column(spchol *obj, int32_t P, const int32_t *items, const spcholasm_source &src,
                         const spcholasm_rank2 &r2) {
  sysenv *sys = obj->sys;
  const spcholasm_panel p = spcholasm_view(obj, P);
  double *x = spcholasm_getbuf<double>(obj, obj->n);
  if (!x) return 1;
  // x is indexed by matrix row, but just the panel's rows are loaded and later gathered, so the
  // buffer is not cleared. The tails must stay within those rows, because a sum formed elsewhere
  // in x would not reach the panel.
  mathenv_sctr32(p.d, p.L, p.sub, x);
  const int32_t nitems = items[0];
  const int32_t *it = items + 1;
  for (int32_t item = 0; item < nitems; ++item) {
    const int32_t kind = *it++;
    const int32_t q = *it++;
    if (kind == 0) {
      for (int32_t e = 0; e < q; ++e) {
        const int32_t j = *it++, o = *it++;
        // Kind 0 lists a column and an offset for each tail. A panel of one column needs only the
        // first column of the outer product, which is the first tail entry times the whole tail.
        const int64_t b0 = src.start[j] + o;
        const double s = spcholasm_positive(src.signs, j) ? 1.0 : -1.0;
        spcholasm_axpytail(src.count[j] - o, s * src.val[b0], src.row + b0, src.val + b0, x);
      }
    } else {
      sysenv_assert(sys, kSrc, __LINE__, kind == 1);
      const int32_t h = *it++;
      for (int32_t e = 0; e < q; ++e) {
        const int32_t j = *it++;
        const int64_t b0 = src.start[j] + src.count[j] - h;
        const double s = spcholasm_positive(src.signs, j) ? 1.0 : -1.0;
        spcholasm_axpytail(h, s * src.val[b0], src.row + b0, src.val + b0, x);
      }
    }
  }
  for (int32_t t = 0; t < r2.ntriples; ++t) {
    const int32_t k = r2.triples[3 * t], ou = r2.triples[3 * t + 1], ov = r2.triples[3 * t + 2];
    sysenv_assert(sys, kSrc, __LINE__, ou < r2.ucount[k] && ov < r2.vcount[k]);
    const int64_t bu = r2.ustart[k] + ou, bv = r2.vstart[k] + ov;
    sysenv_assert(sys, kSrc, __LINE__, r2.urow[bu] >= p.c && r2.vrow[bv] >= p.c);
    // This adds v's entry times u, and the next test u's entry times v. When both tails start at
    // this column the diagonal receives the product twice, as u v^T + v u^T requires: entries 2
    // and 3 add 12.
    if (r2.vrow[bv] == p.c)
      spcholasm_axpytail(r2.ucount[k] - ou, r2.vval[bv], r2.urow + bu, r2.uval + bu, x);
    if (r2.urow[bu] == p.c)
      spcholasm_axpytail(r2.vcount[k] - ov, r2.uval[bu], r2.vrow + bv, r2.vval + bv, x);
  }
  mathenv_gthr32(p.d, x, p.L, p.sub);
  spcholasm_release(obj, x);
  return 0;
}

// Copies the last h values of the columns of one sign into the columns of a
// row-major block W (row stride ld): positive ones from the left, negative
// ones from the right. Returns the numbers of each sign.
void spcholasm_loadstair(const spcholasm_source &src, int32_t ncols, const int32_t *cols, int32_t h,
                         double *W, int32_t ld, int32_t *npos, int32_t *nneg) {
  int32_t lo = 0, hi = ncols - 1;
  for (int32_t e = 0; e < ncols; ++e) {
    const int32_t j = cols[e];
    // Filling from the right reverses the order of the negative columns, which does not matter,
    // since the sum of their outer products is the same in any order up to rounding.
    const int32_t at = spcholasm_positive(src.signs, j) ? lo++ : hi--;
    mathenv_copy32(h, src.val + src.start[j] + src.count[j] - h, 1, W + at, ld);
  }
  *npos = lo;
  *nneg = ncols - lo;
}

// A staircase item; it points at the word after the item.
const int32_t *spcholasm_staircase(spchol *obj, cottont *pool, int32_t nthreads, int32_t P,
                                   const spcholasm_panel &p, const int32_t *pm, int32_t *ps,
                                   const spcholasm_source &src, const int32_t *it,
                                   int32_t *status) {
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const int32_t z = *it++;
  // it stands at the first step's width, so it[1] is that step's height and it[2] its first
  // column. That height is the depth of the whole item and that column's last D rows are its
  // pattern, so the tallest step must come first.
  const int32_t D = it[1];
  const int32_t j0 = it[2];
  const int32_t *R = src.row + src.start[j0] + src.count[j0] - D;
  const int32_t Y = spcholasm_pattern(obj, p, pm, D, R, ps);
  double *T = spcholasm_getbuf<double>(obj, int64_t{D} * Y);
  if (!T) spchol_failstatus(status, 1);
  if (T) mathenv_zero(int64_t{D} * Y, T, 1);
  for (int32_t t = 0; t < z; ++t) {
    const int32_t wt = *it++, dt = *it++;
    const int32_t *cols = it;
    // The word pointer moves on before the status is looked at, so that the caller gets the start
    // of the next item even after a failure.
    it += wt;
    if (spchol_readstatus(status) != 0) continue;
    const int32_t g = mathenv_ld(me, wt);
    double *W = spcholasm_getbuf<double>(obj, int64_t{dt} * g);
    if (!W) {
      spchol_failstatus(status, 1);
      continue;
    }
    for (int32_t e = 0; e < wt; ++e)
      if (src.count[cols[e]] < dt)
        sysenv_fatal(sys, kSrc, __LINE__, "panel: %d j: %d dstaircase: %d anzc: %d\n", P, cols[e],
                     dt, src.count[cols[e]]);
    int32_t npos = 0, nneg = 0;
    spcholasm_loadstair(src, wt, cols, dt, W, g, &npos, &nneg);
    // A step's rows are the last dt of the pattern, so its block begins on the diagonal at o. With
    // D = 5 and dt = 3 it starts at T[2 * Y + 2] and covers Y - 2 columns. o has to be below Y, or
    // the step would reach no column of the panel.
    const int32_t o = D - dt;
    if (o < 0)
      sysenv_fatal(sys, kSrc, __LINE__,
                   "n: %d panel: %d numstaircases: %d staircase: %d offset: %d ddelta: %d >= "
                   "dstaircase: %d wstaircase: %d",
                   obj->n, P, z, t, o, D, dt, wt);
    sysenv_assert(sys, kSrc, __LINE__, o < Y);
    double *To = T + int64_t{o} * Y + o;
    spchol_pushsyrk(1.0, obj, pool, nthreads, 0, npos, dt, Y - o, W, g, To, Y, status);
    spchol_pushsyrk(-1.0, obj, pool, nthreads, 0, nneg, dt, Y - o, W + npos, g, To, Y, status);
    spcholasm_release(obj, W);
  }
  if (T && spchol_readstatus(status) == 0) spcholasm_addtarget(p, ps, D, Y, T);
  spcholasm_release(obj, T);
  return it;
}

// A dense tail group item (h rows shared by q columns).
const int32_t *spcholasm_tailgroup(spchol *obj, cottont *pool, int32_t nthreads,
                                   const spcholasm_panel &p, const int32_t *pm, int32_t *ps,
                                   const spcholasm_source &src, const int32_t *it,
                                   int32_t *status) {
  mathenv *me = obj->math;
  const int32_t q = *it++, h = *it++;
  const int32_t *cols = it;
  it += q;
  sysenv_assert(obj->sys, kSrc, __LINE__, h > 0);
  const int32_t j0 = cols[0];
  const int32_t *R = src.row + src.start[j0] + src.count[j0] - h;
  const int32_t Y = spcholasm_pattern(obj, p, pm, h, R, ps);
  int32_t npos = 0;
  for (int32_t e = 0; e < q; ++e) npos += spcholasm_positive(src.signs, cols[e]) ? 1 : 0;
  const int32_t nneg = q - npos;
  // One buffer serves both signs in turn, so it is sized for the larger class.
  const int32_t gw = mathenv_ld(me, std::max(npos, nneg));
  double *W = spcholasm_getbuf<double>(obj, int64_t{h} * gw);
  double *T = spcholasm_getbuf<double>(obj, int64_t{h} * Y);
  if (!W || !T) {
    spchol_failstatus(status, 1);
    spcholasm_release(obj, W);
    spcholasm_release(obj, T);
    return it;
  }
  mathenv_zero(int64_t{h} * Y, T, 1);
  for (int32_t sign = 0; sign < 2; ++sign) {
    const int32_t ncls = sign == 0 ? npos : nneg;
    if (ncls == 0) continue;
    const int32_t ld = mathenv_ld(me, ncls);
    int32_t at = 0;
    for (int32_t e = 0; e < q; ++e) {
      const int32_t j = cols[e];
      if (spcholasm_positive(src.signs, j) != (sign == 0)) continue;
      mathenv_copy32(h, src.val + src.start[j] + src.count[j] - h, 1, W + at++, ld);
    }
    spchol_pushsyrk(sign == 0 ? 1.0 : -1.0, obj, pool, nthreads, 0, ncls, h, Y, W, ld, T, Y,
                    status);
  }
  if (spchol_readstatus(status) == 0) spcholasm_addtarget(p, ps, h, Y, T);
  spcholasm_release(obj, W);
  spcholasm_release(obj, T);
  return it;
}

// u v^T + v u^T of one triple into a wider panel: for each own-column entry
// of one tail, the other tail's rows from that column on.
void spcholasm_triple(const spcholasm_panel &p, const int32_t *pm, int32_t q1, const int32_t *r1,
                      const double *x1, int32_t q2, const int32_t *r2, const double *x2) {
  // b only moves forward, because c grows with a and r2 increases. Starting at the first row not
  // smaller than c keeps the sum in the lower triangle. spcholasm_wide calls this twice with the
  // tails exchanged to get both products.
  int32_t b = 0;
  for (int32_t a = 0; a < q1 && r1[a] < p.c + p.w; ++a) {
    const int32_t c = r1[a];
    while (b < q2 && r2[b] < c) ++b;
    const double xa = x1[a];
    for (int32_t e = b; e < q2; ++e) p.L[int64_t{pm[r2[e]]} * p.w + (c - p.c)] += x2[e] * xa;
  }
}

int32_t spcholasm_wide(spchol *obj, cottont *pool, int32_t nthreads, int32_t P,
                       const int32_t *items, const spcholasm_source &src,
                       const spcholasm_rank2 &r2) {
  sysenv *sys = obj->sys;
  const spcholasm_panel p = spcholasm_view(obj, P);
  int32_t *pm = spcholasm_getbuf<int32_t>(obj, obj->n);
  int32_t *ps = spcholasm_getbuf<int32_t>(obj, obj->n);
  if (!pm || !ps) {
    spcholasm_release(obj, pm);
    spcholasm_release(obj, ps);
    return 1;
  }
  int32_t status = 0;
  // Only the panel's rows get a position; other entries of pm stay undefined, so lookups are
  // allowed just for rows this panel has.
  for (int32_t i = 0; i < p.d; ++i) pm[p.sub[i]] = i;
  const int32_t nitems = items[0];
  const int32_t *it = items + 1;
  // Each handler returns the start of the next item, which is how the loop moves through items of
  // different length. A failure ends the loop; what earlier items added stays in the panel.
  for (int32_t item = 0; item < nitems && spchol_readstatus(&status) == 0; ++item) {
    const int32_t kind = *it++;
    if (kind == 2) {
      it = spcholasm_staircase(obj, pool, nthreads, P, p, pm, ps, src, it, &status);
    } else if (kind == 1) {
      it = spcholasm_tailgroup(obj, pool, nthreads, p, pm, ps, src, it, &status);
    } else {
      sysenv_assert(sys, kSrc, __LINE__, kind == 0);
      const int32_t q = *it++;
      for (int32_t e = 0; e < q; ++e) {
        const int32_t j = *it++, o = *it++;
        if (spchol_readstatus(&status) != 0) continue;
        const int64_t b0 = src.start[j] + o;
        const double s = spcholasm_positive(src.signs, j) ? 1.0 : -1.0;
        spcholasm_tail(p, pm, s, src.count[j] - o, src.row + b0, src.val + b0);
      }
    }
  }
  if (spchol_readstatus(&status) == 0) {
    for (int32_t t = 0; t < r2.ntriples; ++t) {
      const int32_t k = r2.triples[3 * t], ou = r2.triples[3 * t + 1], ov = r2.triples[3 * t + 2];
      sysenv_assert(sys, kSrc, __LINE__, ou < r2.ucount[k] && ov < r2.vcount[k]);
      const int64_t bu = r2.ustart[k] + ou, bv = r2.vstart[k] + ov;
      const int32_t qu = r2.ucount[k] - ou, qv = r2.vcount[k] - ov;
      spcholasm_triple(p, pm, qv, r2.vrow + bv, r2.vval + bv, qu, r2.urow + bu, r2.uval + bu);
      spcholasm_triple(p, pm, qu, r2.urow + bu, r2.uval + bu, qv, r2.vrow + bv, r2.vval + bv);
    }
  }
  spcholasm_release(obj, pm);
  spcholasm_release(obj, ps);
  return spchol_readstatus(&status);
}

// Runs of consecutive list entries whose columns lie in one panel.
int32_t spcholasm_runend(const spchol *obj, int32_t m, const int32_t *rows, int32_t o) {
  const int32_t P = obj->colpanel[rows[o]];
  int32_t e = o + 1;
  while (e < m && obj->colpanel[rows[e]] == P) ++e;
  return e;
}

}  // namespace

int32_t spchol_assemblepanel(spchol *obj, cottont *pool, int32_t nthreads, int32_t P, int32_t,
                             const int32_t *items, const uint32_t *signs, const int32_t *count,
                             const int64_t *start, const int32_t *row, const double *val, int32_t,
                             int32_t ntriples, const int32_t *triples, const int32_t *ucount,
                             const int64_t *ustart, const int32_t *urow, const double *uval,
                             const int32_t *vcount, const int64_t *vstart, const int32_t *vrow,
                             const double *vval) {
  if ((!items || items[0] == 0) && ntriples <= 0) return 0;
  static const int32_t kNoItems[1] = {0};
  // With triples but a null item list, a list of length zero takes its place, because both
  // routines read items[0] unconditionally.
  if (!items) items = kNoItems;
  const spcholasm_source src{signs, count, start, row, val};
  const spcholasm_rank2 r2{
      std::max(ntriples, 0), triples, ucount, ustart, urow, uval, vcount, vstart, vrow, vval};
  if (obj->width[P] == 1) return spcholasm_column(obj, P, items, src, r2);
  return spcholasm_wide(obj, pool, nthreads, P, items, src, r2);
}

int32_t spchol_panelupdate(spchol *obj, cottont *pool, int32_t nthreads, int32_t P,
                           const int32_t *posmap, int32_t colmajor, double alpha, int32_t m,
                           int32_t k, const int32_t *rows, const double *W, int32_t ldw) {
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  sysenv_assert(sys, kSrc, __LINE__, alpha == 1.0);
  if (colmajor == 0) sysenv_fatal(sys, kSrc, __LINE__, "Row major is not implemented\n");
  const spcholasm_panel p = spcholasm_view(obj, P);
  const int32_t w = p.w;
  const int32_t lim = std::min(w, m);
  // t counts the leading rows that are own columns of P, at most w of them; only these columns of
  // W W^T belong to the panel. For t = 0 there is nothing to add and the call returns 0.
  int32_t t = 0;
  while (t < lim && posmap[rows[t]] < w) ++t;
  auto pos = [&](int32_t x) { return x - p.c < w && x >= p.c ? x - p.c : posmap[x]; };
  // One column of W needs no buffer: entry a times entry b goes straight to its place, from the
  // diagonal down.
  if (k == 1) {
    for (int32_t a = 0; a < t; ++a) {
      const int32_t ca = rows[a] - p.c;
      for (int32_t b = a; b < m; ++b) p.L[int64_t{pos(rows[b])} * w + ca] += W[a] * W[b];
    }
    return 0;
  }
  if (t >= 2) {
    const int32_t g = mathenv_ld(me, m);
    double *T = spcholasm_getbuf<double>(obj, int64_t{g} * t);
    if (!T) return 1;
    mathenv_zeromatrix(me, m, t, T, g);
    int32_t flag = 0;
    mathenv_clearflag(me, nullptr, &flag);
    // Forms the m by t trapezoid of the product in column-major T, where entry (b, a) is T[a * g +
    // b]; the loops below carry it over into the panel's row-major order.
    me->ops.psyrktrap(me, pool, nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, m, k, t,
                      1.0, W, ldw, 1.0, T, g, &flag);
    for (int32_t a = 0; a < t; ++a) {
      const int32_t ca = posmap[rows[a]];
      for (int32_t b = a; b < m; ++b)
        p.L[int64_t{posmap[rows[b]]} * w + ca] += T[int64_t{a} * g + b];
    }
    spcholasm_release(obj, T);
    return 0;
  }
  if (t == 1) {
    const int32_t p0 = posmap[rows[0]];
    for (int32_t l = 0; l < k; ++l) {
      const double *Wl = W + int64_t{l} * ldw;
      p.L[int64_t{p0} * w + p0] += Wl[0] * Wl[0];
      for (int32_t b = 1; b < m; ++b) p.L[int64_t{posmap[rows[b]]} * w + p0] += Wl[b] * Wl[0];
    }
  }
  return 0;
}

namespace {

// The first position from q on (below d) whose subscript is at least x:
// doubling steps, then halving, so that a walk over a long panel's subscripts
// costs the logarithm of each gap instead of the gap.
int32_t spcholasm_seek(const int32_t *sub, int32_t q, int32_t d, int32_t x) {
  if (q >= d || sub[q] >= x) return q;
  // On leaving the loop sub[lo + step] is at least x or lies past the end, so the answer is in lo
  // + 1 to hi. For 1, 3, 5, 7, 9, 11, 13 with q = 0 and x = 10, lo goes 0, 1, 3 and the search
  // over positions 4 to 6 gives 5.
  int32_t lo = q, step = 1;  // sub[lo] < x
  while (lo + step < d && sub[lo + step] < x) {
    lo += step;
    step *= 2;
  }
  const int32_t hi = std::min(d, lo + step);
  return static_cast<int32_t>(std::lower_bound(sub + lo + 1, sub + hi, x) - sub);
}

}  // namespace

int32_t spchol_assembledense(spchol *obj, cottont *pool, int32_t nthreads, int32_t colmajor,
                             int32_t m, int32_t d, double alpha, int32_t f, const int32_t *rows,
                             const double *W, int32_t ldw) {
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  int32_t status = 0;
  // In the column-major case the first f of the d columns enter with alpha and the rest with
  // -alpha, so the caller has to group the columns by sign.
  sysenv_assert(sys, kSrc, __LINE__, d >= f);
  double t0 = 0;
  spchol_timerstart(obj, 1, &t0);
  const int32_t g = mathenv_ld(me, m);
  if (colmajor) {
    // Merge store: the list and each panel's subscripts walked together.
    double *C = spcholasm_getbuf<double>(obj, int64_t{m} * g);
    int32_t *qpos = spcholasm_getbuf<int32_t>(obj, m);
    int32_t *lpos = spcholasm_getbuf<int32_t>(obj, m);
    if (!C || !qpos || !lpos) {
      status = 1;
    } else {
      mathenv_zeromatrix(me, m, m, C, g);
      int32_t flag = 0;
      mathenv_clearflag(me, nullptr, &flag);
      if (f > 0)
        me->ops.psyrk(me, pool, nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, m, f,
                      alpha, W, ldw, 1.0, C, g, &flag);
      if (d - f > 0)
        me->ops.psyrk(me, pool, nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, m,
                      d - f, -alpha, W + int64_t{f} * ldw, ldw, 1.0, C, g, &flag);
      // 4 reports a kernel that raised the flag, 1 a missing buffer; in either case nothing has
      // been added to the panels.
      if (mathenv_readflag(me, &flag) != 0) status = 4;
      for (int32_t o = 0; status == 0 && o < m;) {
        const int32_t e = spcholasm_runend(obj, m, rows, o);
        const spcholasm_panel p = spcholasm_view(obj, obj->colpanel[rows[o]]);
        // Records which list rows the panel contains: qpos is the place in the panel, lpos the
        // place in the list. The walk starts at the local column of rows[o], and a list row absent
        // from the panel is passed over.
        int32_t nrec = 0;
        for (int32_t b = o, q = rows[o] - p.c; b < m && q < p.d; ++b) {
          q = spcholasm_seek(p.sub, q, p.d, rows[b]);
          if (q < p.d && p.sub[q] == rows[b]) {
            qpos[nrec] = q;
            lpos[nrec++] = b;
          }
        }
        for (int32_t a = o; a < e; ++a) {
          const int32_t ca = rows[a] - p.c;
          const double *Ca = C + int64_t{a} * g;
          // The rows o to e - 1 are own columns and so all present, which makes record a - o the
          // row a itself. Starting there skips entries above the diagonal: for o = 2 and a = 4 the
          // first record used is 2.
          for (int32_t r = a - o; r < nrec; ++r) p.L[int64_t{qpos[r]} * p.w + ca] += Ca[lpos[r]];
        }
        o = e;
      }
    }
    spcholasm_release(obj, C);
    spcholasm_release(obj, qpos);
    spcholasm_release(obj, lpos);
    return status;
  }
  // Position-map store of a row-major block.
  sysenv_assert(sys, kSrc, __LINE__, m > 0 && d > 0 && f == d);
  double *C = spcholasm_getbuf<double>(obj, int64_t{m} * g);
  int32_t *map = spcholasm_getbuf<int32_t>(obj, obj->n);
  if (!C || !map) {
    status = 1;
  } else {
    mathenv_zero(int64_t{m} * g, C, 1);
    int32_t flag = 0;
    mathenv_clearflag(me, nullptr, &flag);
    me->ops.psyrk(me, pool, nthreads, MATHENV_ROWMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, m, d, alpha,
                  W, ldw, 1.0, C, g, &flag);
    if (mathenv_readflag(me, &flag) != 0) status = 4;
    spchol_timerstop(obj, 1, 42, &t0);
    spchol_timerstart(obj, 1, &t0);
    if (status == 0) {
      const int32_t n = obj->n;
      // n stands for a row not in the panel. The list's rows get it first, then the panel's
      // positions overwrite those it has, and the panel's rows go back to n before the next run.
      // Only list rows are looked up, so the remaining entries need no value.
      for (int32_t i = 0; i < m; ++i) map[rows[i]] = n;
      for (int32_t o = 0; o < m;) {
        const int32_t e = spcholasm_runend(obj, m, rows, o);
        const spcholasm_panel p = spcholasm_view(obj, obj->colpanel[rows[o]]);
        for (int32_t i = 0; i < p.d; ++i) map[p.sub[i]] = i;
        for (int32_t a = o; a < e; ++a) {
          const int32_t ca = map[rows[a]];
          for (int32_t b = a; b < m; ++b) {
            const int32_t q = map[rows[b]];
            if (q != n) p.L[int64_t{q} * p.w + ca] += C[int64_t{b} * g + a];
          }
        }
        for (int32_t i = 0; i < p.d; ++i) map[p.sub[i]] = n;
        o = e;
      }
      spchol_timerstop(obj, 1, 43, &t0);
    }
  }
  spcholasm_release(obj, C);
  spcholasm_release(obj, map);
  return status;
}

namespace {

// Adds the dense vector x (one value per column) to the diagonal of L.
void spcholasm_adddiag(spchol *obj, const double *x) {
  // x is indexed by matrix column, so D carries the number of columns in earlier panels. In a
  // panel of width 3 the diagonal entries are at 0, 4 and 8.
  int32_t D = 0;
  for (int32_t P = 0; P < obj->npanels; ++P) {
    const int32_t w = obj->width[P];
    double *L = obj->values + obj->valstart[P];
    for (int32_t c = 0; c < w; ++c) L[int64_t{c} * w + c] += x[D + c];
    D += w;
  }
  sysenv_assert(obj->sys, kSrc, __LINE__, D == obj->n);
}

struct spcholasm_groupctx {
  spchol *obj;
  cottont *pool;
  int32_t nthreads;
  int32_t ncols;
  spcholasm_source src;
  int32_t *flag;  // shared by the dense kernels of the call
};

// Staircases (kind 2: whole tails; kind 3: partial tails from o).
int32_t spcholasm_groupstair(const spcholasm_groupctx &cx, const int32_t *gd, bool partial) {
  spchol *obj = cx.obj;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const spcholasm_source &src = cx.src;
  // gd[1] is the number of steps, and from gd[2] on each step has its width, its height and its
  // columns, with an offset after each column if partial. The first step's height gd[3] sets the
  // size D, and later ones may not exceed it.
  const int32_t z = gd[1];
  const int32_t D = gd[3];
  const int32_t j0 = gd[4];
  sysenv_assert(sys, kSrc, __LINE__, D <= src.count[j0]);
  const int32_t *R = src.row + src.start[j0] + src.count[j0] - D;
  const int32_t step = partial ? 2 : 1;
  int32_t wmax = 0;
  for (int32_t t = 0, at = 2; t < z; ++t) {
    wmax = std::max(wmax, gd[at]);
    at += 2 + step * gd[at];
  }
  const int32_t gD = mathenv_ld(me, D);
  double *W = spcholasm_getbuf<double>(obj, int64_t{gD} * wmax);
  double *T = spcholasm_getbuf<double>(obj, int64_t{D} * gD);
  if (!W || !T) {
    spcholasm_release(obj, W);
    spcholasm_release(obj, T);
    return 1;
  }
  mathenv_zeromatrix(me, D, D, T, gD);
  for (int32_t t = 0, at = 2; t < z; ++t) {
    const int32_t wt = gd[at], dt = gd[at + 1];
    const int32_t *cols = gd + at + 2;
    at += 2 + step * wt;
    const int32_t gt = mathenv_ld(me, dt);
    sysenv_assert(sys, kSrc, __LINE__, dt <= D && dt <= gt && gt <= gD && wt <= wmax);
    int32_t lo = 0, hi = wt - 1;
    for (int32_t e = 0; e < wt; ++e) {
      const int32_t j = cols[step * e];
      sysenv_assert(sys, kSrc, __LINE__, j >= 0 && j < cx.ncols);
      const bool pos = spcholasm_positive(src.signs, j);
      double *Wc = W + int64_t{pos ? lo++ : hi--} * gt;
      if (partial) {
        const int32_t o = cols[step * e + 1];
        // A partial column with fewer than dt entries is aligned to the bottom and padded with
        // zeros on top: dt = 5 and k = 3 give two zeros and then three values. Its rows are
        // thereby taken to be the last k of the pattern.
        const int32_t k = src.count[j] - o;
        sysenv_assert(sys, kSrc, __LINE__, k >= 0 && k <= dt);
        mathenv_zero(dt - k, Wc, 1);
        mathenv_copy32(k, src.val + src.start[j] + o, 1, Wc + (dt - k), 1);
      } else {
        sysenv_assert(sys, kSrc, __LINE__, src.count[j] >= dt);
        mathenv_copy32(dt, src.val + src.start[j] + src.count[j] - dt, 1, Wc, 1);
      }
    }
    const int32_t npos = lo, nneg = wt - lo;
    double *Tt = T + int64_t{D - dt} * gD + (D - dt);
    if (npos == 1)
      me->ops.syr(me, MATHENV_COLMAJOR, MATHENV_LOWER, dt, 1.0, W, 1, Tt, gD);
    else if (npos >= 2)
      me->ops.psyrk(me, cx.pool, cx.nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, dt,
                    npos, 1.0, W, gt, 1.0, Tt, gD, cx.flag);
    if (nneg >= 1)
      me->ops.psyrk(me, cx.pool, cx.nthreads, MATHENV_COLMAJOR, MATHENV_LOWER, MATHENV_NOTRANS, dt,
                    nneg, -1.0, W + int64_t{npos} * gt, gt, 1.0, Tt, gD, cx.flag);
  }
  int32_t status = 0;
  // The steps are summed in T and stored once at the end, and only if no kernel raised the flag.
  if (mathenv_readflag(me, cx.flag) != 0)
    status = 4;
  else
    spchol_pushstore(obj, D, R, T, gD);
  spcholasm_release(obj, W);
  spcholasm_release(obj, T);
  return status;
}

int32_t spcholasm_group(const spcholasm_groupctx &cx, const int32_t *gd) {
  spchol *obj = cx.obj;
  sysenv *sys = obj->sys;
  mathenv *me = obj->math;
  const spcholasm_source &src = cx.src;
  const int32_t kind = gd[0];
  switch (kind) {
    case 1: {
      // Kind 1 has q columns with the same last h rows. Each sign is handed over in a call of its
      // own with f equal to d, so the sign travels in alpha, and W is refilled in between.
      const int32_t q = gd[1], h = gd[2];
      const int32_t *cols = gd + 3;
      const int32_t j0 = cols[0];
      sysenv_assert(sys, kSrc, __LINE__, h <= src.count[j0]);
      const int32_t *R = src.row + src.start[j0] + src.count[j0] - h;
      int32_t npos = 0;
      for (int32_t e = 0; e < q; ++e) npos += spcholasm_positive(src.signs, cols[e]) ? 1 : 0;
      const int32_t nneg = q - npos;
      const int32_t g = mathenv_ld(me, h);
      double *W = spcholasm_getbuf<double>(obj, int64_t{g} * std::max(npos, nneg));
      if (!W) return 1;
      int32_t status = 0;
      for (int32_t sign = 0; sign < 2 && status == 0; ++sign) {
        const int32_t ncls = sign == 0 ? npos : nneg;
        if (ncls == 0) continue;
        int32_t at = 0;
        for (int32_t e = 0; e < q; ++e) {
          const int32_t j = cols[e];
          if (spcholasm_positive(src.signs, j) != (sign == 0)) continue;
          mathenv_copy32(h, src.val + src.start[j] + src.count[j] - h, 1, W + int64_t{at++} * g, 1);
        }
        status = spchol_assembledense(obj, cx.pool, cx.nthreads, 1, h, ncls, sign == 0 ? 1.0 : -1.0,
                                      ncls, R, W, g);
      }
      spcholasm_release(obj, W);
      return status;
    }
    case 2:
      return spcholasm_groupstair(cx, gd, false);
    case 3:
      return spcholasm_groupstair(cx, gd, true);
    case 4: {
      // Kind 4 carries its own row list R of h rows, followed by q pairs of column and offset. A
      // tail may cover just part of R: map turns a row into its place there, and what the tail
      // lacks stays zero. Positive columns are packed first, so lo is the f of a single call.
      const int32_t q = gd[1], h = gd[2];
      const int32_t *R = gd + 3;
      const int32_t *pairs = R + h;
      const int32_t g = mathenv_ld(me, h);
      double *W = spcholasm_getbuf<double>(obj, int64_t{g} * q);
      int32_t *map = spcholasm_getbuf<int32_t>(obj, obj->n);
      if (!W || !map) {
        spcholasm_release(obj, W);
        spcholasm_release(obj, map);
        return 1;
      }
      for (int32_t i = 0; i < h; ++i) map[R[i]] = i;
      mathenv_zeromatrix(me, h, q, W, g);
      int32_t lo = 0, hi = q - 1;
      for (int32_t e = 0; e < q; ++e) {
        const int32_t j = pairs[2 * e], o = pairs[2 * e + 1];
        double *Wc = W + int64_t{spcholasm_positive(src.signs, j) ? lo++ : hi--} * g;
        for (int64_t b = src.start[j] + o; b < src.start[j] + src.count[j]; ++b)
          Wc[map[src.row[b]]] = src.val[b];
      }
      const int32_t status =
          spchol_assembledense(obj, cx.pool, cx.nthreads, 1, h, q, 1.0, lo, R, W, g);
      spcholasm_release(obj, W);
      spcholasm_release(obj, map);
      return status;
    }
    case 5:
    case 6: {
      const int32_t q = gd[1];
      const int32_t *pairs = gd + (kind == 5 ? 2 : 3);
      double *x = spcholasm_getbuf<double>(obj, obj->n);
      if (!x) return 1;
      mathenv_zero(obj->n, x, 1);
      // Each leading pair names a column and an offset; the signed square of that one entry is
      // collected in x under its row, for the diagonal.
      for (int32_t e = 0; e < q; ++e) {
        const int32_t j = pairs[2 * e], o = pairs[2 * e + 1];
        const int64_t b = src.start[j] + o;
        const double s = spcholasm_positive(src.signs, j) ? 1.0 : -1.0;
        x[src.row[b]] += s * src.val[b] * src.val[b];
      }
      if (kind == 6) {
        const int32_t z = gd[2];
        // Kind 6 goes on with z blocks: a panel, a record count, then records of column, offset
        // and panel row, with a local column as fourth word if the panel is wider than one.
        const int32_t *rec = pairs + 2 * q;
        for (int32_t k = 0; k < z; ++k) {
          const int32_t P = rec[0], e = rec[1];
          rec += 2;
          const spcholasm_panel p = spcholasm_view(obj, P);
          const int32_t stride = p.w == 1 ? 3 : 4;
          double usum = 0.0;
          for (int32_t i = 0; i < e; ++i, rec += stride) {
            const int32_t j = rec[0], o = rec[1], r = rec[2];
            const int32_t c = p.w == 1 ? 0 : rec[3];
            // u and v are neighbouring entries of one column. With u = 2, v = 3 and a positive
            // sign, 9 goes to the diagonal of v's row, 6 to the entry where the two meet and 4 to
            // the diagonal of u's column.
            const double u = src.val[src.start[j] + o], v = src.val[src.start[j] + o + 1];
            const double s = spcholasm_positive(src.signs, j) ? 1.0 : -1.0;
            x[p.sub[r]] += s * v * v;
            p.L[int64_t{r} * p.w + c] += s * u * v;
            if (p.w == 1)
              usum += s * u * u;
            else
              x[p.sub[c]] += s * u * u;
          }
          if (p.w == 1) x[p.sub[0]] += usum;
        }
      }
      // Diagonal terms may belong to any panel, so they wait in x and are added in one pass over
      // the factor.
      spcholasm_adddiag(obj, x);
      spcholasm_release(obj, x);
      return 0;
    }
    default:
      sysenv_assert(sys, kSrc, __LINE__, 0);
      return 0;
  }
}

}  // namespace

int32_t spchol_assemblegroups(spchol *obj, cottont *pool, int32_t nthreads, int32_t ncols,
                              int32_t ngroups, const int64_t *groupstart, const int32_t *desc,
                              const uint32_t *signs, const int32_t *count, const int64_t *start,
                              const int32_t *row, const double *val) {
  int32_t flag = 0;
  mathenv_clearflag(obj->math, nullptr, &flag);
  if (ngroups < 1) return 0;
  const spcholasm_groupctx cx{obj, pool, nthreads, ncols, {signs, count, start, row, val}, &flag};
  // Groups are handled in order and the first failure ends the call; what earlier groups added
  // stays in the factor.
  for (int32_t g = 0; g < ngroups; ++g) {
    const int32_t status = spcholasm_group(cx, desc + groupstart[g]);
    if (status != 0) return status;
  }
  return 0;
}
