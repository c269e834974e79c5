// Sparse triangular solves shared by the forward and backward solves of the
// LU: a unit-triangular solve by columns (L, and L transposed through the L
// rows), a solve with separate diagonal by columns (U) and its transposed
// form by rows (U transposed).
//
// A right-hand side comes as a count, a dense value array of full length
// (zero outside the pattern) and a pattern list; the result goes to another
// dense array with its own list. The column and row solves first find the
// reach of the pattern by depth-first search; when the lengths of what they
// visit reach a quarter of the dimension the search is abandoned and a plain
// sweep over every pivot is done instead, which gives the same values (the
// pattern then comes in sweep order instead of topological order).
//
// Work is reported as symbolic (search) and numeric amounts; the solves of
// the LU add them to their statistics tasks. The marker is all zero on
// entry to every routine here.
#ifndef KOVRA_LU_LUGSLV_H
#define KOVRA_LU_LUGSLV_H

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

struct sysenv;
struct lu;

// A triangular factor by nodes: node p has the entries start[p] ..
// start[p] + len[p] - 1 of val (values) and idx (indices). nnz, the entry
// count when known (else 0), only picks how the numeric loops step (see
// lugslv_nodeform); filled, when known (else 0), bounds the nodes that hold
// entries, and the rule then counts only those. For the U solves by order array, the nodes in the
// first nempty places of the order have no entries (their plain sweep then
// skips the scatter), and ordpos, when given, is the live place of each
// row: a place t holding row i with ordpos[i] != t was left by a row that
// moved on (null: every place is live).
struct lugslv_factor {
  const int32_t *start, *len;
  const double *val;
  const int32_t *idx;
  int64_t nnz = 0;
  int32_t filled = 0, nempty = 0;
  const int32_t *ordpos = nullptr;
  // The U solves by order array, when given: room for |diag[i]| tol, the
  // keep threshold of the solve's tolerance, for every node i, filled by the
  // first plain sweep that needs it when *throk is 0 (then set to 1).
  double *thr = nullptr;
  int32_t *throk = nullptr;
};

// j through an empty asm, so that the compiler derives nothing from it: a
// sweep then computes what a node needs from its index after the node's
// tests, rather than before them on every node.
inline intptr_t lugslv_unseen(intptr_t j) {
  __asm__("" : "+r"(j));
  return j;
}

// Zeroes a marker of n ints: by 32-byte stores where the processor has
// them (as fast as the library's fill, in far fewer instructions than the
// string store it takes for a long marker), else by the library's fill.
void lugslv_zero(int32_t n, int32_t *mark);

// Clears the marker (n ints, zero off the list) on the cnt places of list:
// place by place for a short list, else the whole marker, which is cheaper
// once the list holds an eighth of the places.
inline void lugslv_clearmarks(int32_t n, int32_t *__restrict mark, const int32_t *__restrict list,
                              int32_t cnt) {
  if (static_cast<int64_t>(cnt) * 8 < n) {
    for (int32_t t = 0; t < cnt; ++t) mark[list[t]] = 0;
    return;
  }
  lugslv_zero(n, mark);
}

// How the numeric loops over a factor step through a node's entries: one
// at a time, two at a time after an odd first one, or four at a time (two
// to a register) where the node has as many. The longer steps pay a test on
// every node, so they are taken by the average: nodes of 4 entries or more
// take pairs, of 8 or more the fours.
enum { LUGSLV_SINGLE = 0, LUGSLV_PAIRS = 1, LUGSLV_WIDE = 2 };
inline int lugslv_nodeform(int64_t nnz, int32_t n) {
  if (nnz >= 8 * static_cast<int64_t>(n)) return LUGSLV_WIDE;
  return nnz >= 4 * static_cast<int64_t>(n) ? LUGSLV_PAIRS : LUGSLV_SINGLE;
}

// Calls fn with the form as a constant (std::integral_constant<int, form>).
template <typename Fn>
inline auto lugslv_byform(int form, Fn fn) {
  if (form == LUGSLV_WIDE) return fn(std::integral_constant<int, LUGSLV_WIDE>{});
  if (form == LUGSLV_PAIRS) return fn(std::integral_constant<int, LUGSLV_PAIRS>{});
  return fn(std::integral_constant<int, LUGSLV_SINGLE>{});
}

// w[idx[k]] += val[k] x (kAdd) or w[idx[k]] -= val[k] x for k in [b, e),
// in the form kForm. The products and sums are the same rounded operations
// in every form, and a node's indices are distinct, so the values are the
// same bits.
template <bool kAdd, int kForm>
inline void lugslv_scatter(double *__restrict w, const int32_t *__restrict idx,
                           const double *__restrict val, int32_t b, int32_t e, double x) {
  // w - v x is w + v (-x) in every bit (a subtraction adds the negated
  // operand, and a product's sign is the sign rule's): one add with a memory
  // operand. The index runs from b - e up to 0, so its step sets the loop's
  // exit flag.
  const double m = kAdd ? x : -x;
  const int32_t *ip = idx + e;
  const double *vp = val + e;
  intptr_t k = static_cast<intptr_t>(b) - e;
  if (kForm == LUGSLV_PAIRS) {
    if (k & 1) {
      w[ip[k]] += vp[k] * m;
      ++k;
    }
    // A test against 0 rather than below it keeps the compiler from
    // counting the steps in a register of its own.
    for (; k != 0; k += 2) {
      w[ip[k]] += vp[k] * m;
      w[ip[k + 1]] += vp[k + 1] * m;
    }
    return;
  }
  if (kForm == LUGSLV_SINGLE) {
    // (The adding form keeps the plain loop: on the short columns of L the
    // setup above costs more than it saves.)
    if (kAdd)
      for (int32_t i = b; i < e; ++i) w[idx[i]] += val[i] * x;
    else
      for (; k < 0; ++k) w[ip[k]] += vp[k] * m;
    return;
  }
  const __m128d xx = _mm_set1_pd(x);
  auto one = [&](intptr_t i) {
    if (kAdd)
      w[ip[i]] += vp[i] * x;
    else
      w[ip[i]] -= vp[i] * x;
  };
  auto two = [&](intptr_t i) {
    const __m128d p = _mm_mul_pd(_mm_loadu_pd(vp + i), xx);
    double *w0 = w + ip[i], *w1 = w + ip[i + 1];
    const __m128d a = _mm_loadh_pd(_mm_load_sd(w0), w1);
    const __m128d r = kAdd ? _mm_add_pd(a, p) : _mm_sub_pd(a, p);
    _mm_storel_pd(w0, r);
    _mm_storeh_pd(w1, r);
  };
  // The odd entry and the odd pair first, so the fours run up to 0 with no
  // remainder to work out after them (k and -k agree in their low two bits
  // once k is even).
  if (k & 1) {
    one(k);
    ++k;
  }
  if (k & 2) {
    two(k);
    k += 2;
  }
  for (; k != 0; k += 4) {
    two(k);
    two(k + 2);
  }
}

// wa[idx[k]] += val[k] xa and wb[idx[k]] += val[k] xb for k in [b, e), the
// two sums of an entry in the two halves of one register: the same rounded
// products and sums as two plain loops. wa and wb are distinct.
inline void lugslv_scatterpair(double *__restrict wa, double *__restrict wb,
                               const int32_t *__restrict idx, const double *__restrict val,
                               int32_t b, int32_t e, double xa, double xb) {
  const __m128d x = _mm_set_pd(xb, xa);
  const int32_t *ip = idx + e;
  const double *vp = val + e;
  // wb's place as an offset from wa's: one address a step serves both.
  const intptr_t d = wb - wa;
  for (intptr_t k = static_cast<intptr_t>(b) - e; k != 0; ++k) {
    double *const pa = wa + ip[k];
    const __m128d p = _mm_mul_pd(_mm_set1_pd(vp[k]), x);
    const __m128d s = _mm_add_pd(_mm_loadh_pd(_mm_load_sd(pa), pa + d), p);
    _mm_storel_pd(pa, s);
    _mm_storeh_pd(pa + d, s);
  }
}

// Work and seconds of the two phases of one solve (times only when timing).
struct lugslv_stats {
  uint64_t symwork = 0, numwork = 0;
  double symtime = 0.0, numtime = 0.0;
};

// Unit-triangular solve: column p holds entries (r, v) meaning w[r] += v w[p]
// once w[p] is final. seq lists the n pivots in order (forward: first to
// last; backward: last to first for the plain sweep). nfactor is the number
// of entries of the factor: with 0 the input only moves to the output. Values
// not above tol in magnitude are dropped. win is consumed (zero on return);
// xout must be zero wherever the solve can reach; outidx (n ints) is also the
// search stack and topo (n ints) takes the topological order.
// lugslv_lsolve leaves the marker at 1 exactly on the result; the two clear
// variants leave it zero (the second applies only its second tolerance).
void lugslv_lsolve(sysenv *sys, int32_t timing, int32_t n, int32_t forward, const int32_t *seq,
                   int32_t nfactor, double tol, const lugslv_factor &f, int32_t nin, double *win,
                   const int32_t *inidx, int32_t *nout, double *xout, int32_t *outidx,
                   int32_t *mark, lugslv_stats *st, int32_t *topo);
void lugslv_lsolveclear(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                        const int32_t *seq, int32_t nfactor, double tol, const lugslv_factor &f,
                        int32_t nin, double *win, const int32_t *inidx, int32_t *nout,
                        double *xout, int32_t *outidx, int32_t *mark, lugslv_stats *st,
                        int32_t *topo);
void lugslv_lsolveclear2(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                         const int32_t *seq, int32_t nfactor, double tol1, double tol2,
                         const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                         int32_t *nout, double *xout, int32_t *outidx, int32_t *mark,
                         lugslv_stats *st, int32_t *topo);

// lugslv_lsolve in place: w holds the right-hand side on the pattern inidx
// (and zero wherever else the solve can reach) and takes the result, with
// its pattern in outidx (distinct from inidx). The marker is zero on entry;
// on return it is 1 exactly on the result with markresult, else zero.
void lugslv_lsolveinplace(sysenv *sys, int32_t timing, int32_t n, int32_t forward,
                          const int32_t *seq, int32_t nfactor, double tol,
                          const lugslv_factor &f, int32_t nin, double *w, const int32_t *inidx,
                          int32_t *nout, int32_t *outidx, int32_t *mark, lugslv_stats *st,
                          int32_t *topo, bool markresult);

// One of two solves run together, in place: its array w (the right-hand
// side in, the result out), input pattern inidx, result (nout, outidx),
// stats and topological space, as the arguments of lugslv_lsolveinplace.
struct lugslv_side {
  int32_t nin;
  double *w;
  const int32_t *inidx;
  int32_t *nout;
  int32_t *outidx;
  lugslv_stats *st;
  int32_t *topo;
};
// lugslv_lsolveinplace for a, then for b (markresult off), with the same
// factor and one marker, but when both searches are abandoned the two plain
// sweeps are one walk over seq: every value, pattern, marker and work amount
// is as from the two calls. No times are taken (st's times are zero); the w
// of a and b are distinct.
void lugslv_lsolveclearpair(int32_t n, int32_t forward, const int32_t *seq, int32_t nfactor,
                            double tol, const lugslv_factor &f, lugslv_side *a, lugslv_side *b,
                            int32_t *mark);

// Solve with separate diagonal by columns: node i (a pivot row) has the
// entries of column colof[i], rows r meaning w[r] -= val x once x of node i
// is known; the plain sweep walks the order list backwards from last through
// back[] (n ends it). The result goes to xout[colof[i]], its pattern to
// outidx (column indices; also the search stack, n ints). A value is kept
// when |v| > |diag[i]| tol. The result is not marked; the marker is zero on
// return.
void lugslv_usolve(sysenv *sys, int32_t timing, int32_t n, int32_t last, const int32_t *back,
                   const int32_t *colof, double tol, const double *diag, const lugslv_factor &f,
                   int32_t nin, double *win, const int32_t *inidx, int32_t *nout, double *xout,
                   int32_t *outidx, lugslv_stats *st, int64_t lent, int32_t *topo, int64_t lenm,
                   int32_t *mark);
// The same with the updates gathered in acc (zero on entry and return): a
// value d = w - acc is kept when |d| > |w| tol1 (no cancellation) and
// |d| > |diag| tol2; the plain sweep tests tol2 only.
void lugslv_usolvedrop(sysenv *sys, int32_t timing, int32_t n, int32_t last, const int32_t *back,
                       const int32_t *colof, double tol1, double tol2, const double *diag,
                       const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                       int32_t *nout, double *xout, int32_t *outidx, lugslv_stats *st,
                       int64_t lent, int32_t *topo, int64_t lenm, int32_t *mark, int64_t lenacc,
                       double *acc);

// The two U solves with the pivot order given as an array instead of the
// list: place t holds its row at ord[2t] and the column pivoted in it at
// ord[2t+1] (read at a live place only). The plain sweep visits places
// nord-1 .. 0, passing over the places left by rows that moved on (see
// lugslv_factor::ordpos). The caller has checked the work arrays' lengths.
void lugslv_usolveorder(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord, int32_t nord,
                        const int32_t *colof, double tol, const double *diag,
                        const lugslv_factor &f, int32_t nin, double *win, const int32_t *inidx,
                        int32_t *nout, double *xout, int32_t *outidx, lugslv_stats *st,
                        int32_t *topo, int32_t *mark);
void lugslv_usolvedroporder(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord,
                            int32_t nord, const int32_t *colof, double tol1, double tol2,
                            const double *diag, const lugslv_factor &f, int32_t nin, double *win,
                            const int32_t *inidx, int32_t *nout, double *xout, int32_t *outidx,
                            lugslv_stats *st, int32_t *topo, int32_t *mark, double *acc);

// lugslv_usolveorder for two right-hand sides at once (side k: nin[k],
// win[k], inidx[k] in, nout[k], xout[k], outidx[k], st[k] out), each with
// the result and the work of its own solve. When both searches give up, one
// sweep serves both through pair (2n doubles at a 16-byte boundary, zero on
// entry and return), which holds the two sides' values of a row side by
// side; it pays where both results are dense.
void lugslv_usolveorderpair(sysenv *sys, int32_t timing, int32_t n, const int32_t *ord,
                            int32_t nord, const int32_t *colof, double tol, const double *diag,
                            const lugslv_factor &f, const int32_t *nin, double *const *win,
                            const int32_t *const *inidx, int32_t *nout, double *const *xout,
                            int32_t *const *outidx, lugslv_stats *st, int32_t *topo,
                            int32_t *mark, double *pair);

// Transposed solve by rows: node c (a column) has the entries of row
// rowof[c], columns j meaning c[j] -= u z once z of row rowof[c] is known.
// The search always runs to the end. The result goes to y[rowof[c]], its
// pattern (rows) to outidx, which is also the search stack; topo takes the
// order. A value is kept when |v| > |diag[r]| tol. The marker is zero on
// return.
void lugslv_utsolve(sysenv *sys, int32_t timing, int32_t n, const int32_t *rowof, double tol,
                    const double *diag, const lugslv_factor &f, int32_t nin, double *cin,
                    const int32_t *inidx, int32_t *nout, double *y, int32_t *outidx,
                    lugslv_stats *st, int32_t *topo, int32_t *mark);

// Adds one call and the work of each phase to its task of the LU's
// statistics and, with total >= 0, one call and both amounts to that task;
// the phase times when timing is on.
void lugslv_countstats(lu *o, int32_t symtask, int32_t numtask, int32_t total,
                       const lugslv_stats &st);

// Debugging prints of U row i and U column j of a factor.
void lugslv_printrow(lu *o, int32_t i);
void lugslv_printcol(lu *o, int32_t j);

#endif  // KOVRA_LU_LUGSLV_H
